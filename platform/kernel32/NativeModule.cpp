// Native modules: a Windows module name that stands for a native shared
// library the user supplies. The program only ever asks for the Live2D Cubism
// core ("Live2DCubismCore.dll"), whose Linux build is "libLive2DCubismCore.so".
//
// Where it is looked for decides what code runs in the player: the game
// folder first (a game ships its core beside its data), then the system's
// own library search by plain name (LD_LIBRARY_PATH, the program's run path,
// the loader cache, the system folders). The working folder is never
// searched, and the requested folder is ignored: scripts can place files in
// the game's own folders, but their download and copy commands refuse names
// of loadable code.
//
// The loader itself takes an empty entry of LD_LIBRARY_PATH (a leading,
// trailing or doubled colon), and any relative one, from the working folder.
// When its list holds such an entry the search is our own: the list's
// absolute folders in its order, then the paths the loader cache gives for
// the name, each opened by its full path.
#include "NativeModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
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

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The library in the game folder (any case), or empty when it is not there.
std::string GameFolderCopy(const NativeModuleName& kind) {
  const std::u16string folder = Platform::GetGameFolder();
  if (folder.empty()) return {};
  std::u16string path = folder;
  if (path.back() != u'\\') path += u'\\';
  path += Platform::Utf8ToUtf16(kind.hostFile);
  const std::string host = Platform::ToHostPath(reinterpret_cast<const WCHAR*>(path.c_str()));
  if (host.empty() || !IsRegularFile(host)) return {};
  return host;
}

// The folders the loader searches for a plain name, in its order, as it read
// them at start: LD_LIBRARY_PATH (an empty entry stands there as "."), the
// program's run path and the system folders; the loader cache is not among
// them. False when the loader does not tell.
bool LoaderFolders(std::vector<std::string>* folders) {
  void* self = dlopen(nullptr, RTLD_NOW);
  if (self == nullptr) return false;
  Dl_serinfo size {};
  bool told = dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo);
  if (told) {
    std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(static_cast<Dl_serinfo*>(std::malloc(size.dls_size)),
                                                            &std::free);
    told = info != nullptr;
    if (told) {
      info->dls_size = size.dls_size;
      info->dls_cnt = size.dls_cnt;
      told = dlinfo(self, RTLD_DI_SERINFO, info.get()) == 0;
    }
    for (unsigned int i = 0; told && i < info->dls_cnt; ++i) {
      const char* name = info->dls_serpath[i].dls_name;
      folders->push_back(name != nullptr ? name : "");
    }
  }
  dlclose(self);
  return told;
}

void* OpenByPath(const std::string& path) {
  if (!IsRegularFile(path)) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The system's search without the working folder.
void* OpenFromSystem(const NativeModuleName& kind) {
  std::vector<std::string> folders;
  const bool told = LoaderFolders(&folders);
  const auto relative = [](const std::string& folder) { return folder.empty() || folder.front() != '/'; };
  if (told && std::none_of(folders.begin(), folders.end(), relative)) {
    // A plain name (no '/'): the loader's own search, which cannot reach the
    // working folder.
    return dlopen(kind.hostFile, RTLD_NOW | RTLD_LOCAL);
  }
  for (const std::string& folder : folders) {
    if (relative(folder)) continue;
    if (void* library = OpenByPath(folder + "/" + kind.hostFile)) return library;
  }
  std::ifstream cacheFile("/etc/ld.so.cache", std::ios::binary);
  const std::string cache((std::istreambuf_iterator<char>(cacheFile)), std::istreambuf_iterator<char>());
  for (const std::string& path : Platform::LoaderCachePaths(cache, kind.hostFile)) {
    if (void* library = OpenByPath(path)) return library;
  }
  return nullptr;
}

}  // namespace

namespace Platform {

std::vector<std::string> LoaderCachePaths(std::string_view image, const char* name) {
  // glibc's cache format: a 48-byte header, "glibc-ld.so.cache" "1.1", the
  // entry count (offset 20) and more; then 24-byte entries of flags, name
  // offset, path offset, OS version and hardware capabilities, the offsets
  // counted from the header's start (little-endian on this machine, as the
  // loader writes it).
  constexpr std::string_view kMagic = "glibc-ld.so.cache1.1";
  constexpr std::size_t kHeaderSize = 48;
  constexpr std::size_t kEntrySize = 24;
  std::vector<std::string> paths;
  if (image.size() < kHeaderSize || image.substr(0, kMagic.size()) != kMagic) return paths;
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.data() + at, sizeof value);
    return value;
  };
  // A NUL-terminated text inside the image; absent when it runs off the end.
  const auto text = [&](std::uint32_t at, std::string_view* out) {
    if (at >= image.size()) return false;
    const std::size_t end = image.find('\0', at);
    if (end == std::string_view::npos) return false;
    *out = image.substr(at, end - at);
    return true;
  };
  const std::uint32_t count = word(20);
  if (count > (image.size() - kHeaderSize) / kEntrySize) return paths;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    std::string_view key, value;
    if (!text(word(entry + 4), &key) || !text(word(entry + 8), &value)) continue;
    if (key == name && !value.empty() && value.front() == '/') paths.emplace_back(value);
  }
  return paths;
}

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
    library = OpenFromSystem(*kind);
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
