// Starting SDL video, and display 0's figures for the metrics and the
// device capabilities.
//
// The display libraries under SDL print their own complaints on stderr while
// SDL probes for a display (the Wayland client library says when no runtime
// folder is set, before SDL goes on to the next driver); the player's stderr
// is for what the user can act on, so they are silenced before SDL loads them.
#include "SdlVideo.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "PlatformPresent.h"
#include "UserState.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"

namespace Platform::User {

namespace {

struct VideoStart {
  std::once_flag once;
  std::atomic<bool> started{false};
  std::atomic<DWORD> thread{0};
};

VideoStart& Video() {
  static VideoStart* video = new VideoStart;
  return *video;
}

// The Wayland client library's log handler: (format, arguments).
void IgnoreWaylandMessage(const char*, va_list) {}

// Loads the library as SDL does (the same object, so the handler set here is
// the one SDL's calls reach) and keeps it loaded, so that SDL unloading its
// own reference when it gives up on Wayland does not take the handler with it.
void QuietDisplayLibraries() {
  if (void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL)) {
    using SetHandler = void (*)(void (*)(const char*, va_list));
    auto set = reinterpret_cast<SetHandler>(dlsym(wayland, "wl_log_set_handler_client"));
    if (set != nullptr) set(&IgnoreWaylandMessage);
  }
}

}  // namespace

bool EnsureVideo() {
  VideoStart& video = Video();
  std::call_once(video.once, [&video] {
    QuietDisplayLibraries();
    // The screen saver stays the desktop's business until the program asks
    // for it to be kept away (SystemParametersInfoW).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Closing the last window is a close request like any other; SDL_QUIT
    // stays for requests to end the whole program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "SDL video could not start: %s\n", SDL_GetError());
      return;
    }
    video.thread = GetCurrentThreadId();
    video.started = true;
  });
  return video.started;
}

bool IsVideoThread() {
  VideoStart& video = Video();
  return video.started && video.thread == GetCurrentThreadId();
}

bool UseVideo() {
  if (Video().started) return true;
  const bool mainThread = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  return mainThread && EnsureVideo();
}

}  // namespace Platform::User

namespace {

bool IsSet(const char* variable) {
  const char* value = SDL_getenv(variable);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

bool Platform::NoDisplayFound() {
  if (IsSet("SDL_VIDEODRIVER")) return false;
  // Nothing names a display: known without starting SDL, whose attempts would
  // only add their own complaints. (A Wayland session may leave its display
  // to the default name.)
  const char* session = SDL_getenv("XDG_SESSION_TYPE");
  const bool waylandSession = session != nullptr && std::strcmp(session, "wayland") == 0;
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !waylandSession) return true;
  if (!User::UseVideo()) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

namespace Platform::User {

SDL_Window* SdlWindowOf(HWND window) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> found = FindWindowLocked(state, window);
  return found ? found->sdl : nullptr;
}

bool GetDisplayMetrics(DisplayMetrics* metrics) { return GetDisplayMetricsOf(0, metrics); }

int DisplayCount() {
  if (!UseVideo()) return 0;
  const int count = SDL_GetNumVideoDisplays();
  return count > 0 ? count : 0;
}

bool GetDisplayBounds(int display, SDL_Rect* bounds) {
  *bounds = SDL_Rect{};
  if (display < 0 || display >= DisplayCount()) return false;
  return SDL_GetDisplayBounds(display, bounds) == 0;
}

int DesktopBitsPerPixel(int display) {
  SDL_DisplayMode mode{};
  if (display < 0 || display >= DisplayCount() || SDL_GetDesktopDisplayMode(display, &mode) != 0) return 32;
  const int bytes = SDL_BYTESPERPIXEL(mode.format);
  return bytes > 0 ? bytes * 8 : 32;
}

bool WindowsTakeGl() {
  if (Platform::GetForceNoGl()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  return std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

int DisplayOfWindow(HWND window) {
  SDL_Window* sdl = window != nullptr ? SdlWindowOf(window) : nullptr;
  if (sdl == nullptr) return 0;
  const int display = SDL_GetWindowDisplayIndex(sdl);
  return display >= 0 ? display : 0;
}

int DisplayFromDeviceName(const WCHAR* name) {
  static constexpr char16_t kPrefix[] = u"\\\\.\\DISPLAY";
  if (name == nullptr) return -1;
  int at = 0;
  for (; kPrefix[at] != 0; ++at) {
    if (name[at] != kPrefix[at]) return -1;
  }
  int number = 0;
  int digits = 0;
  for (; name[at] >= u'0' && name[at] <= u'9' && digits < 4; ++at, ++digits) number = number * 10 + (name[at] - u'0');
  if (digits == 0 || name[at] != 0 || number < 1 || number > DisplayCount()) return -1;
  return number - 1;
}

bool GetDisplayMetricsOf(int display, DisplayMetrics* metrics) {
  *metrics = DisplayMetrics{};
  if (display < 0 || display >= DisplayCount()) return false;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
  metrics->width = mode.w;
  metrics->height = mode.h;
  metrics->refreshRate = mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  if (SDL_GetDisplayUsableBounds(display, &metrics->workArea) != 0 || metrics->workArea.w <= 0 ||
      metrics->workArea.h <= 0) {
    SDL_Rect bounds{};
    metrics->workArea = SDL_GetDisplayBounds(display, &bounds) == 0 ? bounds : SDL_Rect{0, 0, mode.w, mode.h};
  }
  float diagonal = 0;
  float horizontal = 0;
  float vertical = 0;
  if (SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) == 0 && horizontal > 0 && vertical > 0) {
    metrics->dpiX = static_cast<int>(std::lround(horizontal));
    metrics->dpiY = static_cast<int>(std::lround(vertical));
  }
  return true;
}

}  // namespace Platform::User
