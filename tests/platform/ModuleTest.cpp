// Modules as tables: LoadLibrary by name, GetProcAddress by exact name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Win32.h"

namespace MD_FILE_LOCAL {

// Each name must resolve to one of the two built-in module tables or to nothing. Matching ignores
// case, allows the extension to be left off or cut to a trailing dot, and drops a leading folder,
// but refuses another extension, a prefix of the name, a doubled extension and the empty name.
TEST(ModuleTest, LoadLibraryMatchesNamesOfOurModules) {
  struct Case {
    const char* name;
    const PlatformModule* expected;
  };
  const Case cases[] = {
      {"kernel32.dll", &g_Kernel32Module},
      {"KERNEL32", &g_Kernel32Module},
      {"Kernel32.dll", &g_Kernel32Module},
      {"kernel32.DLL", &g_Kernel32Module},
      {"kernel32.", &g_Kernel32Module},
      {"C:\\Windows\\System32\\kernel32.dll", &g_Kernel32Module},
      {"winmm.dll", &g_WinmmModule},
      {"WINMM", &g_WinmmModule},
      {"nosuchmodule.dll", nullptr},
      {"NoSuchModule", nullptr},
      {"kernel32.exe", nullptr},
      {"kernel", nullptr},
      {"kernel32.dll.dll", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // Cleared before each case, so that the ERROR_MOD_NOT_FOUND checked on failure can only have
    // been set by this load.
    SetLastError(0);
    HMODULE module = LoadLibraryA(c.name);
    EXPECT_EQ(module, c.expected) << c.name;
    // A successful load takes a reference, and freeing it at once leaves each module's count as it
    // was for the next case.
    if (module != nullptr) {
      EXPECT_TRUE(FreeLibrary(module));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << c.name;
    }
  }
  // The wide entry point matches by the same rules. A name with non-ASCII characters finds no
  // module, and a null name returns null.
  HMODULE wide = LoadLibraryW(u"KERNEL32.dll");
  EXPECT_EQ(wide, &g_Kernel32Module);
  FreeLibrary(wide);
  EXPECT_EQ(LoadLibraryW(u"カーネル32.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(ModuleTest, GetProcAddressFindsExactlyTheExportedNames) {
  HMODULE kernel32 = LoadLibraryA("kernel32.dll");
  HMODULE winmm = LoadLibraryA("winmm.dll");
  ASSERT_NE(kernel32, nullptr);
  ASSERT_NE(winmm, nullptr);

  // Each lookup must give the platform's own function, compared with it through PlatformProc, so a
  // caller reaches the same code as a direct call.
  EXPECT_EQ(GetProcAddress(kernel32, "CreateThread"), PlatformProc(&CreateThread));
  EXPECT_EQ(GetProcAddress(kernel32, "WaitForSingleObject"), PlatformProc(&WaitForSingleObject));
  EXPECT_EQ(GetProcAddress(winmm, "timeSetEvent"), PlatformProc(&timeSetEvent));

  // Names are exact and case-sensitive; each module has its own functions.
  for (const char* absent : {"createthread", "CreateThreadA", "CreateThrea", "", "timeGetTime"}) {
    // Cleared per name so that ERROR_PROC_NOT_FOUND is known to come from this lookup. The names
    // are, in order: other case, an added suffix, one letter short, empty, and an export of winmm
    // rather than kernel32.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(kernel32, absent), nullptr) << absent;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
  // A real export asked of the wrong module, a null handle, an address that is no module table,
  // and a small integer in place of a name pointer all return null.
  EXPECT_EQ(GetProcAddress(winmm, "CreateThread"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "CreateThread"), nullptr);
  int notAModule = 0;
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "CreateThread"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel32, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(5))), nullptr);

  FreeLibrary(winmm);
  FreeLibrary(kernel32);
}

// The library looks up these kernel32 names; all that the layer provides
// must be found, and the rest must be missing (the library then takes its
// own way).
TEST(ModuleTest, TheLibrarysKernel32TableResolves) {
  // Both lists are checked against the kernel32 table. Any name added to or removed from the table
  // must be moved between them, or one of the two loops below fails.
  const char* const provided[] = {
      "GetModuleHandleA", "GetModuleHandleW", "CreateEventA", "SetEvent", "ResetEvent", "CreateThread",
      "SetThreadPriority", "GetThreadPriority", "ExitThread", "GetExitCodeThread", "GetCurrentThread",
      "GetCurrentThreadId", "SuspendThread", "ResumeThread", "WaitForSingleObject", "WaitForMultipleObjects",
      "GetProcessHeap", "HeapAlloc", "HeapFree", "VirtualAlloc", "VirtualFree", "VirtualQuery", "GlobalAlloc",
      "GlobalFree", "GlobalLock", "GlobalUnlock", "GlobalSize", "CreateSemaphoreA", "ReleaseSemaphore",
      "GetSystemInfo", "lstrlenA", "lstrlenW", "lstrcmpA", "lstrcmpW", "lstrcpyA", "lstrcpyW", "lstrcpynA",
      "lstrcpynW", "GetTickCount", "QueryPerformanceCounter", "QueryPerformanceFrequency", "CloseHandle",
      "GetTempPathA", "GetTempPathW", "GetTempFileNameA", "GetTempFileNameW", "CreateFileA", "CreateFileW",
      "DeleteFileA", "DeleteFileW", "GetFileSize", "WriteFile", "ReadFile", "SetFilePointer", "FindFirstFileA",
      "FindFirstFileW", "FindNextFileA", "FindNextFileW", "FindClose", "SetCurrentDirectoryA",
      "SetCurrentDirectoryW", "GetCurrentDirectoryA", "GetCurrentDirectoryW", "Sleep", "InitializeCriticalSection",
      "DeleteCriticalSection", "EnterCriticalSection", "LeaveCriticalSection", "ExitProcess", "GetOEMCP",
      "OutputDebugStringA", "OutputDebugStringW", "GlobalMemoryStatus", "MulDiv", "GetLocalTime",
      "FileTimeToLocalFileTime", "FileTimeToSystemTime", "GetLastError", "MultiByteToWideChar",
      "VerifyVersionInfoW", "VerSetConditionMask", "GetVersionExA", "GetVersionExW",
      // called by the engine directly
      "GetLocaleInfoA", "GlobalMemoryStatusEx", "LoadLibraryW", "GetProcAddress", "WideCharToMultiByte",
  };
  const char* const missing[] = {
      "VerifyVersionInfoA", "LoadResource", "FindResourceA", "FindResourceW", "LockResource", "SizeofResource",
      "GetSystemPowerStatus",
  };
  // The handle is the table's own address, and the test frees nothing afterwards.
  HMODULE kernel32 = GetModuleHandleA("Kernel32.dll");
  ASSERT_EQ(kernel32, &g_Kernel32Module);
  for (const char* name : provided) EXPECT_NE(GetProcAddress(kernel32, name), nullptr) << name;
  for (const char* name : missing) EXPECT_EQ(GetProcAddress(kernel32, name), nullptr) << name;
}

TEST(ModuleTest, ExportTablesHaveUniqueNamesAndRealFunctions) {
  std::size_t count = 0;
  // count must reach at least 2, since kernel32 and winmm both exist.
  const PlatformModule* const* modules = Platform::AllModules(&count);
  ASSERT_GE(count, 2u);
  std::set<std::string> moduleNames;
  for (std::size_t m = 0; m < count; ++m) {
    const PlatformModule* module = modules[m];
    // Module names must be distinct, export names distinct within a module, and no function null.
    EXPECT_TRUE(moduleNames.insert(module->name).second) << module->name;
    std::set<std::string> names;
    for (std::size_t i = 0; i < module->exportCount; ++i) {
      EXPECT_TRUE(names.insert(module->exports[i].name).second) << module->name << ": " << module->exports[i].name;
      EXPECT_NE(module->exports[i].function, nullptr) << module->exports[i].name;
      // GetProcAddress must return exactly entry i's function. With a duplicated name, the lookup
      // would find the same entry for both, and the check would fail for one of them. The
      // const_cast is needed because HMODULE is not a pointer to const.
      EXPECT_EQ(GetProcAddress(const_cast<HMODULE>(module), module->exports[i].name), module->exports[i].function);
    }
  }
}

TEST(ModuleTest, FreeLibraryCountsReferences) {
  // Two names of one module give one handle holding two references. Each free succeeds, and a
  // third fails with ERROR_INVALID_HANDLE.
  HMODULE first = LoadLibraryA("winmm.dll");
  HMODULE second = LoadLibraryA("WINMM");
  ASSERT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(second));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FreeLibrary(nullptr));
  // The module itself stays usable: it is part of the program.
  EXPECT_NE(GetProcAddress(first, "timeGetTime"), nullptr);
}

TEST(ModuleTest, ModuleHandles) {
  // A null name stands for the program itself: the same handle from either character width and
  // from Platform::ExecutableModule. It is not a library table and exports none of kernel32's
  // names.
  HMODULE executable = GetModuleHandleA(nullptr);
  ASSERT_NE(executable, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), executable);
  EXPECT_EQ(executable, Platform::ExecutableModule());
  EXPECT_NE(executable, &g_Kernel32Module);
  EXPECT_EQ(GetProcAddress(executable, "CreateThread"), nullptr);

  // Names are matched as LoadLibrary matches them, ignoring case and with an optional extension.
  // An unknown name returns null and sets ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleHandleA("KERNEL32.DLL"), &g_Kernel32Module);
  EXPECT_EQ(GetModuleHandleW(u"winmm"), &g_WinmmModule);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("nosuchmodule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
