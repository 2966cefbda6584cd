// Device contexts of windows and the paint cycle. Painting ends the paint due
// on a window; what is drawn into the device context comes with the
// presenting layer.
#include "DeviceContext.h"
#include "UserState.h"
#include "Win32Kernel.h"

using namespace Platform::User;

HDC GetDC(HWND handle) {
  if (handle != nullptr) {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!FindWindowLocked(state, handle)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  return Platform::Gdi::CreateDisplayDC(handle);
}

int ReleaseDC(HWND, HDC dc) { return Platform::Gdi::ReleaseDisplayDC(dc) ? 1 : 0; }

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  if (paint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RECT client{};
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<Window> window = FindWindowLocked(state, handle);
    if (!window || window->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    window->paintDue = false;
    client = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  }
  *paint = PAINTSTRUCT{};
  paint->hdc = Platform::Gdi::CreateDisplayDC(handle);
  paint->fErase = TRUE;   // nothing has erased the background
  paint->rcPaint = client;
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint != nullptr) Platform::Gdi::ReleaseDisplayDC(paint->hdc);
  return TRUE;
}
