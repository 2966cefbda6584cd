// Modules are tables: LoadLibrary finds a module of the layer by its file
// name, GetProcAddress finds a function in that module's export table. Any
// other module or function is missing, which the callers already handle.
// The one exception is a native library the user supplies (NativeModule.cpp),
// loaded with dlopen and searched with dlsym.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "NativeModule.h"
#include "Win32Kernel.h"
#include "Win32Module.h"

namespace {

// GetProcAddress scans this table in order with a case-sensitive strcmp, so "getlasterror" finds
// nothing, and if a name were listed twice the first entry would win. Each function is stored cast
// to PlatformProc; a kernel32 function not listed here is answered with ERROR_PROC_NOT_FOUND.
const PlatformExport kKernel32Exports[] = {
    {"GetLastError", PlatformProc(&GetLastError)},
    {"SetLastError", PlatformProc(&SetLastError)},
    // handles, threads, synchronisation
    {"CloseHandle", PlatformProc(&CloseHandle)},
    {"CreateThread", PlatformProc(&CreateThread)},
    {"ExitThread", PlatformProc(&ExitThread)},
    {"GetExitCodeThread", PlatformProc(&GetExitCodeThread)},
    {"GetCurrentThread", PlatformProc(&GetCurrentThread)},
    {"GetCurrentThreadId", PlatformProc(&GetCurrentThreadId)},
    {"SuspendThread", PlatformProc(&SuspendThread)},
    {"ResumeThread", PlatformProc(&ResumeThread)},
    {"SetThreadPriority", PlatformProc(&SetThreadPriority)},
    {"GetThreadPriority", PlatformProc(&GetThreadPriority)},
    {"Sleep", PlatformProc(&Sleep)},
    {"CreateEventA", PlatformProc(&CreateEventA)},
    {"CreateEventW", PlatformProc(&CreateEventW)},
    {"SetEvent", PlatformProc(&SetEvent)},
    {"ResetEvent", PlatformProc(&ResetEvent)},
    {"CreateSemaphoreA", PlatformProc(&CreateSemaphoreA)},
    {"ReleaseSemaphore", PlatformProc(&ReleaseSemaphore)},
    {"WaitForSingleObject", PlatformProc(&WaitForSingleObject)},
    {"WaitForMultipleObjects", PlatformProc(&WaitForMultipleObjects)},
    {"CreateWaitableTimerExW", PlatformProc(&CreateWaitableTimerExW)},
    {"SetWaitableTimer", PlatformProc(&SetWaitableTimer)},
    {"InitializeCriticalSection", PlatformProc(&InitializeCriticalSection)},
    {"DeleteCriticalSection", PlatformProc(&DeleteCriticalSection)},
    {"EnterCriticalSection", PlatformProc(&EnterCriticalSection)},
    {"TryEnterCriticalSection", PlatformProc(&TryEnterCriticalSection)},
    {"LeaveCriticalSection", PlatformProc(&LeaveCriticalSection)},
    {"ExitProcess", PlatformProc(&ExitProcess)},
    // time
    {"GetTickCount", PlatformProc(&GetTickCount)},
    {"GetTickCount64", PlatformProc(&GetTickCount64)},
    {"QueryPerformanceCounter", PlatformProc(&QueryPerformanceCounter)},
    {"QueryPerformanceFrequency", PlatformProc(&QueryPerformanceFrequency)},
    {"GetLocalTime", PlatformProc(&GetLocalTime)},
    {"GetSystemTime", PlatformProc(&GetSystemTime)},
    {"FileTimeToLocalFileTime", PlatformProc(&FileTimeToLocalFileTime)},
    {"FileTimeToSystemTime", PlatformProc(&FileTimeToSystemTime)},
    // system information
    {"GetSystemInfo", PlatformProc(&GetSystemInfo)},
    {"GlobalMemoryStatus", PlatformProc(&GlobalMemoryStatus)},
    {"GlobalMemoryStatusEx", PlatformProc(&GlobalMemoryStatusEx)},
    {"MulDiv", PlatformProc(&MulDiv)},
    // version
    {"GetVersionExA", PlatformProc(&GetVersionExA)},
    {"GetVersionExW", PlatformProc(&GetVersionExW)},
    {"VerifyVersionInfoW", PlatformProc(&VerifyVersionInfoW)},
    {"VerSetConditionMask", PlatformProc(&VerSetConditionMask)},
    // memory
    {"VirtualAlloc", PlatformProc(&VirtualAlloc)},
    {"VirtualFree", PlatformProc(&VirtualFree)},
    {"VirtualQuery", PlatformProc(&VirtualQuery)},
    {"GetProcessHeap", PlatformProc(&GetProcessHeap)},
    {"HeapAlloc", PlatformProc(&HeapAlloc)},
    {"HeapFree", PlatformProc(&HeapFree)},
    {"GlobalAlloc", PlatformProc(&GlobalAlloc)},
    {"GlobalFree", PlatformProc(&GlobalFree)},
    {"GlobalLock", PlatformProc(&GlobalLock)},
    {"GlobalUnlock", PlatformProc(&GlobalUnlock)},
    {"GlobalSize", PlatformProc(&GlobalSize)},
    // strings and code pages
    {"lstrlenA", PlatformProc(&lstrlenA)},
    {"lstrlenW", PlatformProc(&lstrlenW)},
    {"lstrcmpA", PlatformProc(&lstrcmpA)},
    {"lstrcmpW", PlatformProc(&lstrcmpW)},
    {"lstrcpyA", PlatformProc(&lstrcpyA)},
    {"lstrcpyW", PlatformProc(&lstrcpyW)},
    {"lstrcpynA", PlatformProc(&lstrcpynA)},
    {"lstrcpynW", PlatformProc(&lstrcpynW)},
    {"MultiByteToWideChar", PlatformProc(&MultiByteToWideChar)},
    {"WideCharToMultiByte", PlatformProc(&WideCharToMultiByte)},
    {"GetACP", PlatformProc(&GetACP)},
    {"GetOEMCP", PlatformProc(&GetOEMCP)},
    {"GetLocaleInfoA", PlatformProc(&GetLocaleInfoA)},
    {"GetLocaleInfoW", PlatformProc(&GetLocaleInfoW)},
    {"OutputDebugStringA", PlatformProc(&OutputDebugStringA)},
    {"OutputDebugStringW", PlatformProc(&OutputDebugStringW)},
    // files and folders
    {"CreateFileA", PlatformProc(&CreateFileA)},
    {"CreateFileW", PlatformProc(&CreateFileW)},
    {"ReadFile", PlatformProc(&ReadFile)},
    {"WriteFile", PlatformProc(&WriteFile)},
    {"SetFilePointer", PlatformProc(&SetFilePointer)},
    {"SetFilePointerEx", PlatformProc(&SetFilePointerEx)},
    {"GetFileSize", PlatformProc(&GetFileSize)},
    {"GetFileSizeEx", PlatformProc(&GetFileSizeEx)},
    {"SetEndOfFile", PlatformProc(&SetEndOfFile)},
    {"FlushFileBuffers", PlatformProc(&FlushFileBuffers)},
    {"GetFileTime", PlatformProc(&GetFileTime)},
    {"DeleteFileA", PlatformProc(&DeleteFileA)},
    {"DeleteFileW", PlatformProc(&DeleteFileW)},
    {"CopyFileA", PlatformProc(&CopyFileA)},
    {"CopyFileW", PlatformProc(&CopyFileW)},
    {"MoveFileA", PlatformProc(&MoveFileA)},
    {"MoveFileW", PlatformProc(&MoveFileW)},
    {"MoveFileExA", PlatformProc(&MoveFileExA)},
    {"MoveFileExW", PlatformProc(&MoveFileExW)},
    {"RemoveDirectoryA", PlatformProc(&RemoveDirectoryA)},
    {"GetFullPathNameA", PlatformProc(&GetFullPathNameA)},
    {"GetDiskFreeSpaceExA", PlatformProc(&GetDiskFreeSpaceExA)},
    {"GetDiskFreeSpaceExW", PlatformProc(&GetDiskFreeSpaceExW)},
    {"CreateDirectoryA", PlatformProc(&CreateDirectoryA)},
    {"CreateDirectoryW", PlatformProc(&CreateDirectoryW)},
    {"RemoveDirectoryW", PlatformProc(&RemoveDirectoryW)},
    {"GetFileAttributesA", PlatformProc(&GetFileAttributesA)},
    {"GetFileAttributesW", PlatformProc(&GetFileAttributesW)},
    {"FindFirstFileA", PlatformProc(&FindFirstFileA)},
    {"FindFirstFileW", PlatformProc(&FindFirstFileW)},
    {"FindNextFileA", PlatformProc(&FindNextFileA)},
    {"FindNextFileW", PlatformProc(&FindNextFileW)},
    {"FindClose", PlatformProc(&FindClose)},
    {"GetCurrentDirectoryA", PlatformProc(&GetCurrentDirectoryA)},
    {"GetCurrentDirectoryW", PlatformProc(&GetCurrentDirectoryW)},
    {"SetCurrentDirectoryA", PlatformProc(&SetCurrentDirectoryA)},
    {"SetCurrentDirectoryW", PlatformProc(&SetCurrentDirectoryW)},
    {"GetTempPathA", PlatformProc(&GetTempPathA)},
    {"GetTempPathW", PlatformProc(&GetTempPathW)},
    {"GetTempFileNameA", PlatformProc(&GetTempFileNameA)},
    {"GetTempFileNameW", PlatformProc(&GetTempFileNameW)},
    {"GetFullPathNameW", PlatformProc(&GetFullPathNameW)},
    // modules
    {"LoadLibraryA", PlatformProc(&LoadLibraryA)},
    {"LoadLibraryW", PlatformProc(&LoadLibraryW)},
    {"FreeLibrary", PlatformProc(&FreeLibrary)},
    {"GetProcAddress", PlatformProc(&GetProcAddress)},
    {"GetModuleHandleA", PlatformProc(&GetModuleHandleA)},
    {"GetModuleHandleW", PlatformProc(&GetModuleHandleW)},
    {"GetModuleFileNameA", PlatformProc(&GetModuleFileNameA)},
    {"GetModuleFileNameW", PlatformProc(&GetModuleFileNameW)},
};

// The record GetModuleHandle(nullptr) returns. It has a null export table and a count of 0, so
// GetProcAddress on it fails with ERROR_PROC_NOT_FOUND. It is not in AllModules, so LoadLibrary
// with its name fails with ERROR_MOD_NOT_FOUND; IsKnownModule accepts it by address.
const PlatformModule kExecutableModule = {"Game.exe", nullptr, 0};

// Reference counts of LoadLibrary/FreeLibrary. The modules themselves are part
// of the program and never go away; the count only tells a FreeLibrary that
// has no matching LoadLibrary.
struct ModuleReferences {
  // Guards both members together, so a module's count and its attached mark are always read and
  // changed as one step.
  std::mutex lock;
  // Per module: LoadLibrary calls minus FreeLibrary calls. The entry stays at 0 after the last
  // free, and FreeLibrary refuses a module that has no entry or a count of 0 or less.
  std::unordered_map<const PlatformModule*, long> counts;
  // Modules whose attach hook succeeded and has not been undone by a detach; a module without an
  // attach hook never enters this set.
  std::unordered_set<const PlatformModule*> attached;
};

ModuleReferences& References() {
  // Created on first use, which C++ makes thread-safe, and never deleted, so no destructor runs on
  // it at exit.
  static ModuleReferences* references = new ModuleReferences;
  return *references;
}

// Lowers ASCII letters only, without the C locale, so bytes of 0x80 and above pass through
// unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The file name without its folder, lower-cased, without a ".dll" extension
// or a trailing '.' (Windows' way of saying "no extension").
std::string NormalisedModuleName(const std::string& name) {
  // Either separator ends the folder: "C:\\Sys/KERNEL32.DLL" gives "kernel32". Only one suffix is
  // removed: "foo.dll." loses its trailing dot and stays "foo.dll".
  const std::size_t slash = name.find_last_of("\\/");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  for (char& c : base) c = AsciiLower(c);
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
  else if (!base.empty() && base.back() == '.') base.pop_back();
  return base;
}

const PlatformModule* FindModule(const std::string& name) {
  const std::string wanted = NormalisedModuleName(name);
  // A name that normalises to nothing, such as ".dll" or a path ending in a slash, matches no
  // module.
  if (wanted.empty()) return nullptr;
  std::size_t count = 0;
  // A linear search in AllModules order; each registered name is normalised again on every lookup,
  // so registered names may use any case or carry ".dll".
  const PlatformModule* const* modules = Platform::AllModules(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (NormalisedModuleName(modules[i]->name) == wanted) return modules[i];
  }
  return nullptr;
}

// The file name of a UTF-16 module path (its folder left out) in ASCII; false
// for anything else (no module of ours has such a name).
bool AsciiName(LPCWSTR name, std::string* out) {
  // The first loop moves `name` past the last separator; the second copies what follows. Only the
  // file-name part is checked for code units of 0x80 and above, so a non-ASCII folder is accepted.
  out->clear();
  for (LPCWSTR at = name; *at != 0; ++at) {
    if (*at == u'\\' || *at == u'/') name = at + 1;
  }
  for (; *name != 0; ++name) {
    if (*name >= 0x80) return false;
    out->push_back(static_cast<char>(*name));
  }
  return true;
}

// Compares the address with every module the layer has. It does not require a LoadLibrary, so any
// table module is known even at a count of 0.
bool IsKnownModule(HMODULE module) {
  if (module == &kExecutableModule) return true;
  if (Platform::IsNativeModule(module)) return true;
  std::size_t count = 0;
  const PlatformModule* const* modules = Platform::AllModules(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (modules[i] == module) return true;
  }
  return false;
}

// Native module names go to the native loader before the table is searched. Their references are
// kept there, not in References().
HMODULE LoadByName(const std::string& name) {
  const std::string wanted = NormalisedModuleName(name);
  if (Platform::IsNativeModuleName(wanted)) return Platform::LoadNativeModule(wanted);
  const PlatformModule* module = FindModule(name);
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ModuleReferences& references = References();
  std::lock_guard<std::mutex> guard(references.lock);
  // A module that starts something of its own is missing when that fails;
  // once started it stays started.
  if (module->attach != nullptr && references.attached.count(module) == 0) {
    // A failed attach records nothing, so the next LoadLibrary calls attach again.
    if (!module->attach()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    references.attached.insert(module);
  }
  // operator[] creates the entry at 0 on a module's first load. Modules without an attach hook are
  // counted too.
  ++references.counts[module];
  // The handle is the address of the module's constant record.
  return const_cast<HMODULE>(module);
}

// Unlike LoadByName, this changes no count and never calls attach.
HMODULE HandleByName(const std::string& name) {
  const std::string wanted = NormalisedModuleName(name);
  if (Platform::IsNativeModuleName(wanted)) {
    HMODULE native = Platform::FindLoadedNativeModule(wanted);
    if (native == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
    return native;
  }
  const PlatformModule* module = FindModule(name);
  // A module without an attach hook is always found, even if never loaded. One with a hook is
  // found only while attached.
  if (module != nullptr && module->attach != nullptr) {
    ModuleReferences& references = References();
    std::lock_guard<std::mutex> guard(references.lock);
    // An attached mark is also removed when the last holder frees the module, so this covers a
    // freed module too.
    if (references.attached.count(module) == 0) module = nullptr;  // never loaded
  }
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return const_cast<HMODULE>(module);
}

}  // namespace

// Needs a name, the table and its size; std::size keeps the count in step with the table.
const PlatformModule g_Kernel32Module = {"kernel32.dll", kKernel32Exports, std::size(kKernel32Exports)};

namespace Platform {

const PlatformModule* const* AllModules(std::size_t* count) {
  // The order of this list is the order FindModule searches it.
  static const PlatformModule* const kModules[] = {
      &g_Kernel32Module,
      &g_WinmmModule,
      &g_XInputModule,
      &g_User32Module,
      &g_Gdi32Module,
      &g_Usp10Module,
      &g_Imm32Module,
      &g_Ole32Module,
      &g_ShcoreModule,
      &g_Msacm32Module,
      &g_MfplatModule,
      &g_MfreadwriteModule,
      &g_PropsysModule,
      &g_DSoundModule,
      &g_GuruGuruSmfModule,
      &g_Ws2_32Module,
      &g_D3D11Module,
      &g_DxgiModule,
      &g_D3D9Module,
  };
  // `count` may be null for a caller that only wants the list.
  if (count != nullptr) *count = std::size(kModules);
  return kModules;
}

const PlatformModule* ExecutableModule() { return &kExecutableModule; }

}  // namespace Platform

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The whole path is passed on; normalisation drops the folder, so every folder finds the same
  // module.
  return LoadByName(name);
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string ascii;
  // A file name with a non-ASCII character cannot match any module, so it fails without a lookup.
  if (!AsciiName(name, &ascii)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadByName(ascii);
}

BOOL FreeLibrary(HMODULE module) {
  // A native module is handled entirely by the native loader, so its count never reaches the map
  // below.
  if (Platform::IsNativeModule(module)) return Platform::FreeNativeModule(module);
  ModuleReferences& references = References();
  std::lock_guard<std::mutex> guard(references.lock);
  auto found = references.counts.find(module);
  // This refuses the executable record and any module never loaded with LoadLibrary, as well as
  // one already freed down to 0.
  if (found == references.counts.end() || found->second <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Freed by its last holder, a module that starts something of its own asks
  // again at its next load (the graphics options may have changed meanwhile),
  // and puts back what its holders left in it.
  if (--found->second == 0) {
    const auto* freed = static_cast<const PlatformModule*>(module);
    if (references.attached.erase(freed) != 0 && freed->detach != nullptr) freed->detach();
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A module only needs to be known, not loaded; a pointer of any other value is refused before
  // its export table is read.
  if (module == nullptr || !IsKnownModule(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Lookups by ordinal (a small number in place of the name) find nothing:
  // our tables have no ordinals.
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // The ordinal check above has already run, so the native lookup gets only real names.
  if (Platform::IsNativeModule(module)) return Platform::GetNativeProcAddress(module, name);
  // Modules with an attach hook answer here even while not attached, because the table is read
  // without checking References().
  for (std::size_t i = 0; i < module->exportCount; ++i) {
    if (std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].function;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  // A null name returns the executable record and leaves the last error unchanged.
  if (name == nullptr) return const_cast<HMODULE>(&kExecutableModule);
  return HandleByName(name);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name == nullptr) return const_cast<HMODULE>(&kExecutableModule);
  std::string ascii;
  // A non-ASCII file name matches no module, so the call fails as an unknown name.
  if (!AsciiName(name, &ascii)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return HandleByName(ascii);
}
