// The display list over SDL's displays: monitors, display devices and their
// modes, each display's DPI ("shcore.dll"), and the exclusive full-screen
// mode that ChangeDisplaySettings gives the foreground window.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <string>

#include "SdlVideo.h"
#include "UserState.h"
#include "Win32Kernel.h"
#include "Win32Module.h"
#include "Win32Ole.h"
#include "Win32Platform.h"

using namespace Platform::User;

namespace {

// Display index plus one, so display 0 gets handle 1 and no display's handle is null;
// DisplayOfMonitor undoes the offset (display 2 gives handle 3, and handle 3 gives display 2).
HMONITOR MonitorHandle(int display) {
  return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(display) + 1);
}

// The display a monitor handle stands for, or -1.
int DisplayOfMonitor(HMONITOR monitor) {
  const auto value = reinterpret_cast<std::uintptr_t>(monitor);
  // Null and any value above the display count are rejected; with two displays, handle 2 gives
  // display 1 and handle 3 gives -1.
  if (value == 0 || value > static_cast<std::uintptr_t>(DisplayCount())) return -1;
  return static_cast<int>(value - 1);
}

// Truncates to units - 1 and always writes the terminator, so units must be at least 1; a 40-unit
// name copied into 32 units keeps 31 units plus the terminator.
void CopyName(WCHAR* out, std::size_t units, const std::u16string& name) {
  const std::size_t count = std::min(name.size(), units - 1);
  std::copy_n(name.data(), count, out);
  out[count] = 0;
}

std::u16string DeviceName(int display) {
  // Numbering starts at one: display 0 is named \\.\DISPLAY1, which is what DisplayFromDeviceName
  // must read back.
  return u"\\\\.\\DISPLAY" + Platform::Utf8ToUtf16(std::to_string(display + 1));
}

// SDL gives width and height, RECT gives edges: {x 10, y 20, w 100, h 50} becomes {10, 20, 110,
// 70}.
RECT ToRect(const SDL_Rect& rect) { return RECT{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

int BitsOf(Uint32 format) {
  const int bytes = SDL_BYTESPERPIXEL(format);
  // A format whose size per pixel SDL reports as zero is given 32 bits; otherwise 4 bytes gives 32
  // and 2 bytes gives 16.
  return bytes > 0 ? bytes * 8 : 32;
}

template <typename Char>
void FillMode(DEVMODE_T<Char>* out, const SDL_DisplayMode& mode) {
  // The caller's dmSize and dmDriverExtra survive the reset below; a dmSize of 0 is replaced by
  // the structure's own size.
  const WORD size = out->dmSize;
  const WORD extra = out->dmDriverExtra;
  *out = DEVMODE_T<Char>{};
  out->dmSize = size != 0 ? size : static_cast<WORD>(sizeof(DEVMODE_T<Char>));
  out->dmDriverExtra = extra;
  out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  out->dmBitsPerPel = static_cast<DWORD>(BitsOf(mode.format));
  out->dmPelsWidth = static_cast<DWORD>(mode.w);
  out->dmPelsHeight = static_cast<DWORD>(mode.h);
  // SDL reports 0 for an unknown refresh rate, which is given out as 60.
  out->dmDisplayFrequency = static_cast<DWORD>(mode.refresh_rate > 0 ? mode.refresh_rate : 60);
}

// The window whose exclusive mode ChangeDisplaySettings last set, and where
// it stood before.
std::mutex g_modeLock;
HWND g_exclusiveWindow = nullptr;
// Saved only when a window first enters exclusive mode, so changing modes while already exclusive
// keeps the original windowed place; it is meaningful only while g_exclusiveWindow is set.
SDL_Rect g_windowedPlace{};

// Where the exclusive window goes back to: its size and place.
void RestoreWindowedPlaceLocked() {
  if (g_exclusiveWindow == nullptr) return;
  if (SDL_Window* sdl = SdlWindowOf(g_exclusiveWindow)) {
    // Full screen is left before the size and place are applied, so they act on the windowed
    // window.
    SDL_SetWindowFullscreen(sdl, 0);
    SDL_SetWindowDisplayMode(sdl, nullptr);
    SDL_SetWindowSize(sdl, g_windowedPlace.w, g_windowedPlace.h);
    SDL_SetWindowPosition(sdl, g_windowedPlace.x, g_windowedPlace.y);
  }
  // Cleared even when the SDL window no longer exists, so a vanished window is never left
  // recorded.
  g_exclusiveWindow = nullptr;
}

// The display mode of `display` that matches each field given (0: any).
bool FindMode(int display, DWORD width, DWORD height, DWORD bits, DWORD frequency, SDL_DisplayMode* found) {
  // Modes are tried in SDL's order and the first match wins; for example, with only width and
  // height given, the first listed of several refresh rates is taken.
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode candidate{};
    if (SDL_GetDisplayMode(display, i, &candidate) != 0) continue;
    if (width != 0 && static_cast<DWORD>(candidate.w) != width) continue;
    if (height != 0 && static_cast<DWORD>(candidate.h) != height) continue;
    if (bits != 0 && static_cast<DWORD>(BitsOf(candidate.format)) != bits) continue;
    if (frequency != 0 && static_cast<DWORD>(candidate.refresh_rate) != frequency) continue;
    *found = candidate;
    return true;
  }
  return false;
}

// Gives the window the display mode on the display, full screen.
LONG EnterModeLocked(HWND window, int display, const SDL_DisplayMode& mode) {
  SDL_Window* sdl = window != nullptr ? SdlWindowOf(window) : nullptr;
  if (sdl == nullptr) return DISP_CHANGE_FAILED;
  SDL_DisplayMode candidate = mode;
  // The mode is set on the window before full screen is asked for, so SDL_WINDOW_FULLSCREEN
  // switches to this mode.
  if (SDL_SetWindowDisplayMode(sdl, &candidate) != 0) return DISP_CHANGE_FAILED;
  // Full screen is a request to the window manager; on an X server without
  // one the window would keep its size while SDL takes it for the mode's,
  // and the frame would be cut to the window's corner. So the window is
  // first moved and sized onto the display itself, which any server does.
  if (g_exclusiveWindow != nullptr && g_exclusiveWindow != window) RestoreWindowedPlaceLocked();
  const bool wasExclusive = g_exclusiveWindow == window;
  if (!wasExclusive) {
    SDL_GetWindowPosition(sdl, &g_windowedPlace.x, &g_windowedPlace.y);
    SDL_GetWindowSize(sdl, &g_windowedPlace.w, &g_windowedPlace.h);
  }
  SDL_Rect bounds{};
  GetDisplayBounds(display, &bounds);
  // Leaves full screen so the move and resize below act on a windowed window.
  SDL_SetWindowFullscreen(sdl, 0);
  SDL_SetWindowPosition(sdl, bounds.x, bounds.y);
  SDL_SetWindowSize(sdl, candidate.w, candidate.h);
  // On failure the window goes back to its saved place; a window that was exclusive before is no
  // longer full screen, so the record is cleared.
  if (SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) != 0) {
    SDL_SetWindowSize(sdl, g_windowedPlace.w, g_windowedPlace.h);
    SDL_SetWindowPosition(sdl, g_windowedPlace.x, g_windowedPlace.y);
    if (wasExclusive) g_exclusiveWindow = nullptr;
    return DISP_CHANGE_FAILED;
  }
  g_exclusiveWindow = window;
  return DISP_CHANGE_SUCCESSFUL;
}

template <typename Char>
LONG ChangeDisplaySettingsOf(DEVMODE_T<Char>* mode) {
  // Fails before taking the lock when there is no video.
  if (!UseVideo()) return DISP_CHANGE_FAILED;
  std::lock_guard<std::mutex> guard(g_modeLock);
  // A null mode means going back to the desktop; this succeeds even when no window was exclusive.
  if (mode == nullptr) {
    // Back to the desktop: the window leaves its exclusive mode.
    RestoreWindowedPlaceLocked();
    return DISP_CHANGE_SUCCESSFUL;
  }
  HWND window = nullptr;
  {
    // The state lock is held only to read the target window. The lock order is the mode lock, then
    // the state lock.
    UserState& state = State();
    std::lock_guard<std::mutex> stateGuard(state.lock);
    window = state.foreground != nullptr ? state.foreground : state.active;
  }
  if (window == nullptr || SdlWindowOf(window) == nullptr) return DISP_CHANGE_FAILED;
  const int display = DisplayOfWindow(window);
  SDL_DisplayMode found{};
  const DWORD fields = mode->dmFields;
  // Only fields flagged in dmFields constrain the search; with only DM_PELSWIDTH and DM_PELSHEIGHT
  // set, 800 by 600 matches at any depth or frequency.
  if (!FindMode(display, (fields & DM_PELSWIDTH) != 0 ? mode->dmPelsWidth : 0,
                (fields & DM_PELSHEIGHT) != 0 ? mode->dmPelsHeight : 0,
                (fields & DM_BITSPERPEL) != 0 ? mode->dmBitsPerPel : 0,
                (fields & DM_DISPLAYFREQUENCY) != 0 ? mode->dmDisplayFrequency : 0, &found)) {
    return DISP_CHANGE_BADMODE;
  }
  return EnterModeLocked(window, display, found);
}

}  // namespace

HMONITOR__* Platform::User::MonitorOfDisplay(int display) {
  // Out-of-range displays yield null rather than a handle that DisplayOfMonitor would reject.
  if (display < 0 || display >= DisplayCount()) return nullptr;
  return MonitorHandle(display);
}

LONG Platform::User::EnterExclusiveMode(HWND window, int display, int width, int height) {
  // Sizes of zero or below are rejected before the lock is taken.
  if (!UseVideo() || width <= 0 || height <= 0) return DISP_CHANGE_BADMODE;
  std::lock_guard<std::mutex> guard(g_modeLock);
  if (window == nullptr || SdlWindowOf(window) == nullptr) return DISP_CHANGE_FAILED;
  // A negative display means the window's current display.
  if (display < 0) display = DisplayOfWindow(window);
  if (display >= DisplayCount()) return DISP_CHANGE_BADMODE;
  SDL_DisplayMode found{};
  if (!FindMode(display, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, &found)) {
    return DISP_CHANGE_BADMODE;
  }
  return EnterModeLocked(window, display, found);
}

void Platform::User::LeaveExclusiveMode(HWND window) {
  std::lock_guard<std::mutex> guard(g_modeLock);
  // A window that does not hold exclusive mode is left alone.
  if (window != nullptr && g_exclusiveWindow == window) RestoreWindowedPlaceLocked();
}

bool Platform::User::IsInExclusiveMode(HWND window) {
  std::lock_guard<std::mutex> guard(g_modeLock);
  return window != nullptr && g_exclusiveWindow == window;
}

// The flags argument is ignored; both character widths share one template.
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD) { return ChangeDisplaySettingsOf(mode); }
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) { return ChangeDisplaySettingsOf(mode); }

BOOL EnumDisplayMonitors(HDC dc, const RECT*, MONITORENUMPROC proc, LPARAM data) {
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int count = DisplayCount();
  // With no displays the callback is never called and the result is FALSE.
  if (count == 0) return FALSE;
  for (int display = 0; display < count; ++display) {
    SDL_Rect bounds{};
    GetDisplayBounds(display, &bounds);
    RECT rect = ToRect(bounds);
    // A callback that returns FALSE stops the loop, and the call still returns TRUE.
    if (!proc(MonitorHandle(display), dc, &rect, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  const int display = DisplayOfMonitor(monitor);
  if (info == nullptr || display < 0 ||
      (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SDL_Rect bounds{};
  GetDisplayBounds(display, &bounds);
  DisplayMetrics metrics;
  GetDisplayMetricsOf(display, &metrics);
  info->rcMonitor = ToRect(bounds);
  info->rcWork = ToRect(metrics.workArea);
  // Display 0 is always the primary monitor.
  info->dwFlags = display == 0 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    CopyName(static_cast<MONITORINFOEXW*>(info)->szDevice, 32, DeviceName(display));
  }
  return TRUE;
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  if (DisplayCount() == 0) return nullptr;
  if (window == nullptr || SdlWindowOf(window) == nullptr) {
    // An unknown window falls back to display 0 unless the caller asked for null.
    return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
  }
  return MonitorHandle(DisplayOfWindow(window));
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* info, DWORD) {
  // A cb smaller than the structure is rejected; the caller's cb is kept across the reset below.
  if (info == nullptr || info->cb < sizeof(DISPLAY_DEVICEW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Monitors of an adapter are not listed.
  if (device != nullptr || index >= static_cast<DWORD>(DisplayCount())) return FALSE;
  const int display = static_cast<int>(index);
  const DWORD size = info->cb;
  *info = DISPLAY_DEVICEW{};
  info->cb = size;
  CopyName(info->DeviceName, 32, DeviceName(display));
  const char* name = SDL_GetDisplayName(display);
  // A fixed name is used when SDL gives none.
  CopyName(info->DeviceString, 128, Platform::Utf8ToUtf16(name != nullptr ? name : "SDL display"));
  info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (display == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
  return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD index, DEVMODEW* mode) {
  if (mode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null device name means display 0.
  const int display = device == nullptr ? 0 : DisplayFromDeviceName(device);
  if (display < 0 || display >= DisplayCount()) return FALSE;
  SDL_DisplayMode found{};
  // ENUM_CURRENT_SETTINGS reports the desktop mode. Other indices walk SDL's mode list, and the
  // first index past its end returns FALSE, which ends a caller's enumeration loop; std::max keeps
  // a negative (failed) count from becoming a huge DWORD.
  if (index == ENUM_CURRENT_SETTINGS) {
    if (SDL_GetDesktopDisplayMode(display, &found) != 0) return FALSE;
  } else if (index >= static_cast<DWORD>(std::max(0, SDL_GetNumDisplayModes(display))) ||
             SDL_GetDisplayMode(display, static_cast<int>(index), &found) != 0) {
    return FALSE;
  }
  FillMode(mode, found);
  return TRUE;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, int, UINT* dpiX, UINT* dpiY) {
  const int display = DisplayOfMonitor(monitor);
  // Invalid handles and null outputs give E_INVALIDARG; the DPI type argument is ignored, and a
  // display with no known DPI reports 96.
  if (display < 0 || dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  DisplayMetrics metrics;
  GetDisplayMetricsOf(display, &metrics);
  *dpiX = static_cast<UINT>(metrics.dpiX > 0 ? metrics.dpiX : 96);
  *dpiY = static_cast<UINT>(metrics.dpiY > 0 ? metrics.dpiY : 96);
  return S_OK;
}

namespace {

// The only function the shcore.dll module below exports.
const PlatformExport kShcoreExports[] = {
    {"GetDpiForMonitor", PlatformProc(&GetDpiForMonitor)},
};

}  // namespace

const PlatformModule g_ShcoreModule = {"shcore.dll", kShcoreExports, std::size(kShcoreExports)};
