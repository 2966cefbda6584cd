// shell32's program start (see Win32Shell.h). The program is started with posix_spawn
// and an argument vector made by the Windows command-line rules, so a parameter text
// never reaches a shell; a thread of its own collects the ended process, so a program
// that keeps running never leaves one behind.
#include "Win32Shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Win32Kernel.h"
#include "Win32Platform.h"

extern char** environ;

namespace {

HINSTANCE Answer(INT_PTR value) {
  return reinterpret_cast<HINSTANCE>(value);
}

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i] == u'/' ? u'\\' : Lower(a[i]);
    const char16_t y = b[i] == u'/' ? u'\\' : Lower(b[i]);
    if (x != y) return false;
  }
  return true;
}

// The running program's own executable when the file is the module the layer reports.
std::string OwnExecutableFor(std::u16string_view file) {
  WCHAR own[4096];
  const DWORD length = GetModuleFileNameW(nullptr, own, 4096);
  if (length == 0 || length >= 4096 || !SameName(file, std::u16string_view(own, length))) return {};
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

namespace Platform {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    while (i < line.size()) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        argument.append(slashes / 2, u'\\');
        if (slashes % 2 == 1) {
          argument += u'"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      argument.append(slashes, u'\\');
      if (i >= line.size() || (!quoted && IsSpace(line[i]))) break;
      argument += line[i++];
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::u16string QuoteArgument(std::u16string_view argument) {
  bool plain = !argument.empty();
  for (const char16_t c : argument)
    if (IsSpace(c) || c == u'"') plain = false;
  if (plain) return std::u16string(argument);
  std::u16string out = u"\"";
  std::size_t slashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others stay.
    out.append(c == u'"' ? 2 * slashes + 1 : slashes, u'\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, u'\\');
  out += u'"';
  return out;
}

}  // namespace Platform

namespace {

// Starts a program with its argument vector, in folder when not empty; searchPath looks
// the program up in PATH. A thread of its own collects the ended process.
HINSTANCE Spawn(const std::string& program, std::vector<std::string>& arguments, const std::string& folder,
                bool searchPath) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return Answer(SE_ERR_OOM);
  if (!folder.empty() && posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Answer(SE_ERR_OOM);
  }
  pid_t child = 0;
  const int failed = searchPath ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
                                : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return Answer(failed == ENOENT || failed == EACCES ? SE_ERR_FNF : SE_ERR_OOM);
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return Answer(33);
}

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != 0;
}

// A desktop that a document can be shown on: a display server is named and SDL is not
// told to run without one.
bool DisplayExists() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
    return false;
  return Named("DISPLAY") || Named("WAYLAND_DISPLAY");
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  if (operation != nullptr && operation[0] != 0 && !SameName(operation, u"open")) return Answer(SE_ERR_NOASSOC);
  if (file == nullptr || file[0] == 0) return Answer(SE_ERR_FNF);

  std::string program = OwnExecutableFor(file);
  if (program.empty()) program = Platform::ToHostPath(file);
  if (program.empty() || access(program.c_str(), F_OK) != 0) return Answer(SE_ERR_FNF);
  std::string folder;
  if (directory != nullptr && directory[0] != 0) {
    folder = Platform::ToHostPath(directory);
    if (folder.empty()) return Answer(SE_ERR_FNF);
  }

  if (access(program.c_str(), X_OK) != 0) {
    // A document: the desktop's opener shows it, given the file as its one argument.
    if (!DisplayExists()) return Answer(SE_ERR_NOASSOC);
    std::vector<std::string> opener{"xdg-open", program};
    return Spawn("xdg-open", opener, folder, true);
  }

  std::vector<std::string> arguments{program};
  if (parameters != nullptr)
    for (const std::u16string& argument : Platform::SplitCommandLine(parameters))
      arguments.push_back(Platform::Utf16ToUtf8(argument));
  return Spawn(program, arguments, folder, false);
}
