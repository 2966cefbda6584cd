// GetModuleFileName and the game folder. The program plays the game whose
// folder it finds: a copy kept inside a game's folder (next to its "Data"
// folder or "Data.*" archive) plays that game wherever it is started from;
// otherwise the game is the one in the folder the player was started in.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PlatformPath.h"
#include "Win32Module.h"

namespace {

std::string HostWorkingFolder() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// The working folder at launch, taken before anything can change it (and on
// first use, should another initialiser ask first).
const std::string& LaunchFolder() {
  static const std::string* folder = new std::string(HostWorkingFolder());
  return *folder;
}
const bool g_launchFolderTaken = (LaunchFolder(), true);

std::string ExecutableFolder() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<std::size_t>(length));
      return Platform::HostParentFolder(path);
    }
    if (buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// A "Data" folder or a "Data.<extension>" file, in any case.
bool HoldsGameData(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    const std::u16string name = Platform::FoldCase(Platform::Utf8ToUtf16(entry->d_name));
    const bool dataFolder = name == u"data";
    const bool dataArchive = name.size() > 5 && name.compare(0, 5, u"data.") == 0;
    if (!dataFolder && !dataArchive) continue;
    struct stat st {};
    const std::string path = (folder == "/" ? "" : folder) + "/" + entry->d_name;
    if (stat(path.c_str(), &st) != 0) continue;
    if ((dataFolder && S_ISDIR(st.st_mode)) || (dataArchive && S_ISREG(st.st_mode))) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

struct GameFolderState {
  std::mutex lock;
  bool overridden = false;
  std::u16string overrideFolder;
  std::once_flag detectOnce;
  std::u16string detected;
};

GameFolderState& GameFolder() {
  static GameFolderState* state = new GameFolderState;
  return *state;
}

std::u16string WithoutFinalSeparator(std::u16string folder) {
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  return folder;
}

std::u16string ExecutablePath() {
  std::u16string folder = Platform::GetGameFolder();
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder + u"Game.exe";
}

// What Windows reports for the modules that stand for system libraries.
std::u16string ModulePath(HMODULE module) {
  if (module == nullptr || module == GetModuleHandleW(nullptr)) return ExecutablePath();
  std::u16string path = u"C:\\Windows\\System32\\";
  for (const char* name = module->name; *name != 0; ++name) path += static_cast<char16_t>(*name);
  return path;
}

}  // namespace

namespace Platform {

void SetGameFolder(LPCWSTR windowsPath) {
  GameFolderState& state = GameFolder();
  std::u16string folder;
  if (windowsPath != nullptr) {
    NormalizedPath normalized;
    DWORD error = 0;
    folder = NormalizePath(windowsPath, &normalized, &error) ? normalized.text : std::u16string(windowsPath);
  }
  std::lock_guard<std::mutex> guard(state.lock);
  state.overridden = windowsPath != nullptr;
  state.overrideFolder = WithoutFinalSeparator(folder);
}

std::u16string GetGameFolder() {
  GameFolderState& state = GameFolder();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.overridden) return state.overrideFolder;
  }
  std::call_once(state.detectOnce, [&] {
    const std::string executable = ExecutableFolder();
    const std::string& folder = !executable.empty() && HoldsGameData(executable) ? executable : LaunchFolder();
    state.detected = WithoutFinalSeparator(FromHostPath(folder));
  });
  return state.detected;
}

}  // namespace Platform

// The path, truncated to size - 1 characters when the buffer is too small
// (then the result is `size` and the error ERROR_INSUFFICIENT_BUFFER).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  const std::u16string path = ModulePath(module);
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(buffer, path.data(), (size - 1) * sizeof(WCHAR));
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  const std::string path = Platform::WideToAnsi(ModulePath(module));
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(buffer, path.data(), size - 1);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}
