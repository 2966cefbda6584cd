// Metrics of display 0 and the system parameters the library reads and sets.
#include <atomic>
#include <mutex>

#include "SdlVideo.h"
#include "UserState.h"
#include "Win32Kernel.h"

using namespace Platform::User;

namespace {

// Windows' default foreground lock time-out, in milliseconds.
constexpr DWORD kDefaultForegroundLockTimeout = 200000;

std::atomic<DWORD> g_foregroundLockTimeout{kDefaultForegroundLockTimeout};

// Whether this program lets the screen saver run (it does until it says otherwise).
std::atomic<bool> g_screenSaverAllowed{true};

}  // namespace

int GetSystemMetrics(int index) {
  DisplayMetrics display;
  GetDisplayMetrics(&display);
  switch (index) {
    case SM_CXSCREEN: return display.width;
    case SM_CYSCREEN: return display.height;
    // Decorations lie outside the client area, so a maximised client area
    // is the whole work area.
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: return display.workArea.w;
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED: return display.workArea.h;
    case SM_MOUSEPRESENT: return 1;
    default: return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
  switch (action) {
    case SPI_GETWORKAREA: {
      if (pvParam == nullptr) break;
      DisplayMetrics display;
      if (!GetDisplayMetrics(&display)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
      }
      const SDL_Rect& area = display.workArea;
      *static_cast<RECT*>(pvParam) = RECT{area.x, area.y, area.x + area.w, area.y + area.h};
      return TRUE;
    }
    case SPI_GETSCREENSAVEACTIVE:
      if (pvParam == nullptr) break;
      *static_cast<BOOL*>(pvParam) = g_screenSaverAllowed ? TRUE : FALSE;
      return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
      // Only this program's wish: SDL inhibits the screen saver while the
      // program runs, and the inhibition ends with the process.
      if (!UseVideo()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
      }
      if (uiParam != 0) {
        SDL_EnableScreenSaver();
      } else {
        SDL_DisableScreenSaver();
      }
      g_screenSaverAllowed = uiParam != 0;
      return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (pvParam == nullptr) break;
      *static_cast<DWORD*>(pvParam) = g_foregroundLockTimeout;
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      g_foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pvParam));
      return TRUE;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
