// Native modules: a Windows module name that stands for a native shared
// library the user supplies. The program only ever asks for the Live2D Cubism
// core ("Live2DCubismCore.dll"), whose Linux build is "libLive2DCubismCore.so".
//
// Where it is looked for decides what code runs in the player: the game
// folder first (a game ships its core beside its data), then the system's
// own library search by plain name (LD_LIBRARY_PATH, the loader cache, the
// system folders). The working folder is never searched, and the requested
// folder is ignored: scripts can place files in the game's own folders, but
// their download and copy commands refuse names of loadable code.
#include "NativeModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

#include "Win32Kernel.h"
#include "Win32Module.h"
#include "Win32Platform.h"

namespace {

struct NativeModuleName {
  const char* windowsName;  // normalised: lower case, no ".dll"
  const char* hostFile;
};

const NativeModuleName kNativeModules[] = {
    {"live2dcubismcore", "libLive2DCubismCore.so"},
};

// A loaded library. The PlatformModule part is what callers hold as HMODULE;
// its export table is empty because lookups go to dlsym.
struct NativeModule : PlatformModule {
  const NativeModuleName* kind = nullptr;
  void* library = nullptr;
  long references = 0;
};

struct NativeModules {
  std::mutex lock;
  std::vector<NativeModule*> loaded;
};

NativeModules& State() {
  static NativeModules* state = new NativeModules;
  return *state;
}

const NativeModuleName* FindKind(const std::string& name) {
  for (const NativeModuleName& kind : kNativeModules) {
    if (name == kind.windowsName) return &kind;
  }
  return nullptr;
}

// Call with the lock held.
NativeModule* FindLoaded(const NativeModuleName* kind) {
  for (NativeModule* module : State().loaded) {
    if (module->kind == kind) return module;
  }
  return nullptr;
}

NativeModule* FindLoaded(HMODULE handle) {
  for (NativeModule* module : State().loaded) {
    if (module == handle) return module;
  }
  return nullptr;
}

// The library in the game folder (any case), or empty when it is not there.
std::string GameFolderCopy(const NativeModuleName& kind) {
  const std::u16string folder = Platform::GetGameFolder();
  if (folder.empty()) return {};
  std::u16string path = folder;
  if (path.back() != u'\\') path += u'\\';
  path += Platform::Utf8ToUtf16(kind.hostFile);
  const std::string host = Platform::ToHostPath(reinterpret_cast<const WCHAR*>(path.c_str()));
  struct stat info {};
  if (host.empty() || stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return host;
}

}  // namespace

namespace Platform {

bool IsNativeModuleName(const std::string& normalisedName) { return FindKind(normalisedName) != nullptr; }

HMODULE LoadNativeModule(const std::string& normalisedName) {
  const NativeModuleName* kind = FindKind(normalisedName);
  if (kind == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  NativeModules& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (NativeModule* module = FindLoaded(kind)) {
    ++module->references;
    return module;
  }
  void* library = nullptr;
  const std::string local = GameFolderCopy(*kind);
  if (!local.empty()) {
    // A copy in the game folder is the one the game brings: when it does not
    // load, the load fails rather than taking another from the system.
    library = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
  } else {
    // A plain name (no '/'): the system's library search only.
    library = dlopen(kind->hostFile, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  NativeModule* module = new NativeModule;
  module->name = kind->hostFile;
  module->exports = nullptr;
  module->exportCount = 0;
  module->kind = kind;
  module->library = library;
  module->references = 1;
  state.loaded.push_back(module);
  return module;
}

HMODULE FindLoadedNativeModule(const std::string& normalisedName) {
  const NativeModuleName* kind = FindKind(normalisedName);
  if (kind == nullptr) return nullptr;
  NativeModules& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return FindLoaded(kind);
}

bool IsNativeModule(HMODULE module) {
  NativeModules& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return FindLoaded(module) != nullptr;
}

FARPROC GetNativeProcAddress(HMODULE handle, const char* name) {
  NativeModules& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  NativeModule* module = FindLoaded(handle);
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = dlsym(module->library, name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeNativeModule(HMODULE handle) {
  NativeModules& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  NativeModule* module = FindLoaded(handle);
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--module->references > 0) return TRUE;
  dlclose(module->library);
  std::erase(state.loaded, module);
  delete module;
  return TRUE;
}

}  // namespace Platform
