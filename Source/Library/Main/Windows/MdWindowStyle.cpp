// How the main window looks and how big it is: the twelve style presets,
// windowed and full-screen mode, the scale factors between screen image and
// client area (with the monitor DPI), user resizing that keeps the screen's
// aspect ratio and the window inside the work area, maximising with the image
// fitted, the requested position, the cursor's visibility and the mapping of
// window points to the image.
//
// Three screen situations recur: windowed; desktop full screen (the window
// covers the display at its resolution, and most window rules apply); and
// exclusive full screen (the display mode is changed and the window is a
// top-most popup, which none of the size rules touch).
#include <algorithm>
#include <cmath>

#include "MdLog.h"
#include "MdMemImgDrawFunction3.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

using namespace WindowDetail;

namespace {

// WS_BORDER together with WS_DLGFRAME is the Win32 caption bit pair, so every style that includes
// kCaption gets a title bar.
constexpr DWORD kCaption = WS_BORDER | WS_DLGFRAME;
// The caption, system menu and minimise box on a popup window; presets 0, 3, 6 and 9 use it for
// windowed mode.
constexpr DWORD kPreset0 = WS_POPUP | kCaption | WS_SYSMENU | WS_MINIMIZEBOX;
// A popup with a system menu but no caption or border bits, so a window with this style has no
// title bar.
constexpr DWORD kPreset1 = WS_POPUP | WS_SYSMENU;
// Like kPreset0 plus a maximise box; presets 7, 8 and 10 use it, and preset 8 also starts
// maximised.
constexpr DWORD kPreset7 = WS_POPUP | kCaption | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Indexed by the style preset number through GetWindowStylePreset. Every row ends with WS_POPUP
// and WS_EX_TOPMOST, so full-screen mode looks the same for every preset, and the rows differ only
// in their first three values. Rows 0, 6 and 9 hold identical values, as do rows 7 and 10.
const WindowStylePreset kStylePresets[MAINWINDOW_STYLE_PRESET_COUNT] = {
    {SW_SHOW, kPreset0, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset1, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset1, 0, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset0, WS_EX_TOOLWINDOW, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset1, WS_EX_TOOLWINDOW, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, WS_POPUP | kCaption | WS_SYSMENU, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset0, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset7, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_MAXIMIZE, kPreset7 | WS_MAXIMIZE, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset0, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, kPreset7, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
    {SW_SHOW, WS_POPUP | kCaption, WS_EX_WINDOWEDGE, WS_POPUP, WS_EX_TOPMOST},
};

// Smallest client width or height, in pixels, that ApplySizingRule lets a drag produce.
constexpr int kMinimumClientSide = 16;
// Scale factors are doubles derived from DPI divisions, so they are compared with this tolerance
// rather than with ==.
constexpr double kFactorTolerance = 1e-7;

int RectWidth(const RECT& rect) { return rect.right - rect.left; }
int RectHeight(const RECT& rect) { return rect.bottom - rect.top; }

bool Near(double a, double b) { return std::fabs(a - b) <= kFactorTolerance; }

// Display 0 of the system: its size from the metrics, colour bits, refresh
// rate and DPI from the screen DC.
void QuerySystemDisplay(WindowDisplayInfo* display) {
  const WinApiTable& api = WinAPIData;
  // Without GetSystemMetrics the display reads as 0 x 0 at the origin.
  const int width = api.GetSystemMetricsFunc != nullptr ? api.GetSystemMetricsFunc(SM_CXSCREEN) : 0;
  const int height = api.GetSystemMetricsFunc != nullptr ? api.GetSystemMetricsFunc(SM_CYSCREEN) : 0;
  display->rect = {0, 0, width, height};
  display->desktopWidth = width;
  display->desktopHeight = height;
  display->windowWidth = width;
  display->windowHeight = height;
  // These are zeroed first, so a missing DC or missing function leaves 0 rather than stale values.
  display->colorBits = 0;
  display->refreshRate = 0;
  display->dpiX = 0;
  display->dpiY = 0;
  if (api.GetDCFunc != nullptr && api.GetDeviceCapsFunc != nullptr) {
    const HDC screen = api.GetDCFunc(nullptr);
    if (screen != nullptr) {
      display->colorBits = api.GetDeviceCapsFunc(screen, BITSPIXEL);
      display->refreshRate = api.GetDeviceCapsFunc(screen, VREFRESH);
      display->dpiX = api.GetDeviceCapsFunc(screen, LOGPIXELSX);
      display->dpiY = api.GetDeviceCapsFunc(screen, LOGPIXELSY);
      if (api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(nullptr, screen);
    }
  }
  // A DPI of 0 or below falls back to 96. The factor divisions by 96 elsewhere then yield 1
  // instead of 0.
  if (display->dpiX <= 0) display->dpiX = 96;
  if (display->dpiY <= 0) display->dpiY = 96;
  display->workArea = {};
  // A failed query leaves an empty rectangle, which WorkAreaOf reads as "not known" and replaces
  // with the whole desktop.
  if (!WinSystemParametersInfo(SPI_GETWORKAREA, 0, &display->workArea, 0)) display->workArea = {};
}

// Where a window may lie on the display: its work area, or all of it when the
// system does not say.
RECT WorkAreaOf(const WindowDisplayInfo& display) {
  // For example, a work area of {0, 0, 1920, 1040} is returned as it is. An empty one yields the
  // desktop size placed at the display's origin.
  if (RectWidth(display.workArea) > 0 && RectHeight(display.workArea) > 0) return display.workArea;
  return {display.rect.left, display.rect.top, display.rect.left + display.desktopWidth,
          display.rect.top + display.desktopHeight};
}

int DisplayCount() {
  // Without the graphics callback, exactly one display is assumed.
  return WindowGraphics.displayCount != nullptr ? WindowGraphics.displayCount() : 1;
}

// Display `index` (negative: the current one); false past the display count.
bool QueryDisplayAt(int index, WindowDisplayInfo* display) {
  // A negative index always passes this check. With two displays, index 2 is refused and index 1
  // goes on.
  if (index >= DisplayCount()) return false;
  // The callback signals success with 0. Any other result falls through to the system query.
  if (WindowGraphics.queryDisplay != nullptr && WindowGraphics.queryDisplay(index < 0 ? -1 : index, display) == 0) {
    return true;
  }
  // The system fallback can only describe display 0, so it answers only for index 0 or a negative
  // index.
  if (index > 0) return false;
  QuerySystemDisplay(display);
  return true;
}

bool ScreenModeChanging() {
  // The mode is treated as not changing when no callback is installed.
  return WindowGraphics.isScreenModeChanging != nullptr && WindowGraphics.isScreenModeChanging() != 0;
}

// The size and style rules apply in windowed mode and in desktop full screen. Exclusive full
// screen is excluded.
bool WindowRules() { return MainWindow.windowed || IsDesktopFullScreen(); }

// Both rectangles are zeroed first, so a missing window or missing API function yields empty
// rectangles. The window rectangle is in screen coordinates; the client rectangle starts at 0, 0.
void ReadRects(RECT* window, RECT* client) {
  *window = {};
  *client = {};
  if (MainWindow.mainWindow == nullptr) return;
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(MainWindow.mainWindow, window);
  if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(MainWindow.mainWindow, client);
}

// Non-positive factors are stored as 1, so the divisions by the factors in the mapping code stay
// defined.
void StoreScaleFactors(double x, double y) {
  MainWindow.scaleX = x > 0.0 ? x : 1.0;
  MainWindow.scaleY = y > 0.0 ? y : 1.0;
}

void PostSetCursor() {
  if (MainWindow.mainWindow == nullptr) return;
  // Posts the same parameters the system sends for a mouse move over the client area: hit test
  // HTCLIENT in the low word, WM_MOUSEMOVE in the high word. The window's handler then picks the
  // cursor again after its visibility changes.
  WinPostMessage(MainWindow.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(MainWindow.mainWindow),
                 static_cast<LPARAM>(HTCLIENT | (WM_MOUSEMOVE << 16)));
}

// Window position with centre 1: centred in the part of the desktop the task
// bar leaves free.
void CentreWindow(const WindowDisplayInfo& display, int width, int height, int* x, int* y) {
  // The four branches below test for a task bar at the top, bottom, left or right. Each branch
  // centres the window in the remaining strip, measured from coordinate 0 rather than from the
  // display's origin.
  const int desktopWidth = display.desktopWidth;
  const int desktopHeight = display.desktopHeight;
  // The task bar is found by its window class name.
  const HWND bar = WinFindWindow(u"Shell_TrayWnd", nullptr);
  RECT barRect = {};
  // With no task bar, the window is centred on the whole display, offset by the display's origin.
  if (bar == nullptr || WinAPIData.GetWindowRectFunc == nullptr || !WinAPIData.GetWindowRectFunc(bar, &barRect)) {
    *x = display.rect.left + (desktopWidth - width) / 2;
    *y = display.rect.top + (desktopHeight - height) / 2;
    return;
  }
  // A bar spanning the full width lies along the top or the bottom; one spanning the full height
  // lies along a side.
  const bool spansWidth = barRect.left <= 0 && barRect.right >= desktopWidth;
  const bool spansHeight = barRect.top <= 0 && barRect.bottom >= desktopHeight;
  // Top bar. For example, a desktop of 1920 x 1080, a bar of {0, 0, 1920, 40} and an 800 x 600
  // window give x = 560 and y = 40 + (1040 - 600) / 2 = 260.
  if (spansWidth && barRect.top <= 0 && !spansHeight) {
    *x = (desktopWidth - width) / 2;
    *y = barRect.bottom + (desktopHeight - barRect.bottom - height) / 2;
  } else if (spansWidth && barRect.bottom >= desktopHeight && barRect.top > 0) {
    *x = (desktopWidth - width) / 2;
    *y = (barRect.top - height) / 2;
  } else if (spansHeight && barRect.left <= 0 && barRect.right < desktopWidth) {
    *x = barRect.right + (desktopWidth - barRect.right - width) / 2;
    *y = (desktopHeight - height) / 2;
  } else if (spansHeight && barRect.right >= desktopWidth && barRect.left > 0) {
    *x = (barRect.left - width) / 2;
    *y = (desktopHeight - height) / 2;
  } else {
    // Any other arrangement: the client area goes to the screen origin.
    *x = -MainWindow.frame.left;
    *y = -MainWindow.frame.top;
  }
}

// Sets the windowed styles from the preset, then works out the client size, the frame, and the
// window's size and position. It then moves the window and nudges it if the client area lies above
// or left of the origin. Its results end up in MainWindow.frame, captionHeight and clientRect.
void ApplyWindowedStyle(int centre, const RECT& windowRect, const RECT& clientRect, int baseWidth,
                        int baseHeight) {
  MainWindowState& w = MainWindow;
  const WinApiTable& api = WinAPIData;
  AddLogTextUTF16(u"ウインドウスタイルをウインドウモード用に変更します... ");

  const WindowStylePreset& preset = GetWindowStylePreset(w.stylePreset);
  DWORD exStyle = preset.windowedExStyle;
  // A layered window is needed whenever a colour key or per-pixel alpha is in use, so
  // WS_EX_LAYERED is added on top of the preset.
  if (w.layeredColorKey || w.layeredPerPixelAlpha) exStyle |= WS_EX_LAYERED;
  DWORD style = preset.windowedStyle;
  // Replacing the style word also replaces the visible bit. Until the window has been shown once,
  // the bit stays clear and the window stays hidden.
  if (w.shownOnce) style |= WS_VISIBLE;
  // WS_THICKFRAME gives the window the sizing border that user resizing needs.
  if (w.userResize) style |= WS_THICKFRAME;
  WinSetWindowLong(w.mainWindow, GWL_EXSTYLE, static_cast<LONG>(exStyle));
  WinSetWindowLong(w.mainWindow, GWL_STYLE, static_cast<LONG>(style));

  WindowDisplayInfo display;
  QueryCurrentDisplay(&display);
  double factorX = 1.0;
  double factorY = 1.0;
  ReadStoredScaleFactors(&factorX, &factorY);
  // "Exact" means the current window size can be trusted as it is. This holds when the factors are
  // 1, or when they equal the DPI scale. For example, at 144 DPI factors of 1.5 count as exact.
  const bool dpiScaled = display.dpiX != 96 || display.dpiY != 96;
  const bool exact = (Near(factorX, 1.0) && Near(factorY, 1.0)) ||
                     (dpiScaled && Near(factorX, display.dpiX / 96.0) && Near(factorY, display.dpiY / 96.0));

  int clientWidth = RectWidth(clientRect);
  int clientHeight = RectHeight(clientRect);
  // Unless the client size is kept, it follows the screen size times the factor. For example, 640
  // x 480 at 1.5 gives 960 x 720.
  if (!w.keepClientSize) {
    clientWidth = TruncateDoubleToInt(baseWidth * factorX);
    clientHeight = TruncateDoubleToInt(baseHeight * factorY);
  }

  RECT adjusted = {0, 0, clientWidth, clientHeight};
  // AdjustWindowRectEx grows the rectangle by the frame this style adds, so its left and top
  // become negative.
  if (api.AdjustWindowRectExFunc != nullptr) api.AdjustWindowRectExFunc(&adjusted, style, FALSE, exStyle);
  StoreFrameOffsets(adjusted, clientWidth, clientHeight);

  int width = RectWidth(windowRect);
  int height = RectHeight(windowRect);
  // After a scale or mode change, or with a factor that is not exact, the window size is rebuilt
  // from the client size and the frame.
  if (w.scaleChanging || w.modeChanging || !exact) {
    width = RectWidth(adjusted);
    height = RectHeight(adjusted);
  } else if (ScreenModeChanging()) {
    int previousWidth = baseWidth;
    int previousHeight = baseHeight;
    if (WindowGraphics.queryPreviousScreenSize != nullptr) {
      WindowGraphics.queryPreviousScreenSize(&previousWidth, &previousHeight);
    }
    width += clientWidth - previousWidth;
    height += clientHeight - previousHeight;
  }

  int x = windowRect.left;
  int y = windowRect.top;
  // Centring runs first so that a requested position, when present, overrides it.
  if (centre) CentreWindow(display, width, height, &x, &y);
  if (w.positionRequested) {
    x = w.requestedX;
    y = w.requestedY;
  }

  if (api.SetWindowPosFunc != nullptr) {
    // The first call clears the top-most state that the full-screen style set, which changing the
    // extended style alone does not do. The second call raises the window to the top of the normal
    // windows.
    api.SetWindowPosFunc(w.mainWindow, HWND_NOTOPMOST, x, y, width, height, 0);
    api.SetWindowPosFunc(w.mainWindow, HWND_TOP, x, y, width, height, 0);
  }
  // The screen rectangle of the client is needed by the shift check below and by later cursor and
  // mapping code.
  ReadClientRectOnScreen();

  // Only an automatically placed window is moved. If its client area starts left of or above the
  // display's origin, the window moves by the negated client coordinate. For example, a client
  // left of -3 moves the window 3 pixels right.
  if (!w.positionRequested) {
    int shiftX = 0;
    int shiftY = 0;
    if (w.clientRect.left < display.rect.left) shiftX = -w.clientRect.left;
    if (w.clientRect.top < display.rect.top) shiftY = -w.clientRect.top;
    if ((shiftX != 0 || shiftY != 0) && api.SetWindowPosFunc != nullptr) {
      api.SetWindowPosFunc(w.mainWindow, nullptr, x + shiftX, y + shiftY, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      ReadClientRectOnScreen();
    }
  }
}

// Sets the preset's full-screen styles and records the client rectangle. It then shows the window
// and places it top-most at the display's origin, at the base size rather than the display size.
void ApplyFullScreenStyle(int baseWidth, int baseHeight) {
  MainWindowState& w = MainWindow;
  const WinApiTable& api = WinAPIData;
  AddLogTextUTF16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
  const WindowStylePreset& preset = GetWindowStylePreset(w.stylePreset);
  WinSetWindowLong(w.mainWindow, GWL_EXSTYLE, static_cast<LONG>(preset.fullScreenExStyle));
  WinSetWindowLong(w.mainWindow, GWL_STYLE, static_cast<LONG>(preset.fullScreenStyle));
  WindowDisplayInfo display;
  QueryCurrentDisplay(&display);
  // The client rectangle is recorded from the display before the window moves, because the window
  // is never read back here.
  SetFullScreenClientRect(display, baseWidth, baseHeight);
  if (api.ShowWindowFunc != nullptr) api.ShowWindowFunc(w.mainWindow, SW_SHOW);
  if (api.UpdateWindowFunc != nullptr) api.UpdateWindowFunc(w.mainWindow);
  if (api.SetWindowPosFunc != nullptr) {
    api.SetWindowPosFunc(w.mainWindow, HWND_TOPMOST, display.rect.left, display.rect.top, baseWidth, baseHeight,
                         SWP_NOREDRAW);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

const WindowStylePreset& WindowDetail::GetWindowStylePreset(int preset) {
  // An index out of range falls back to preset 0; for example, both 12 and -1 give row 0.
  // SelectWindowStyle refuses such indices instead.
  if (preset < 0 || preset >= MAINWINDOW_STYLE_PRESET_COUNT) preset = 0;
  return kStylePresets[preset];
}

int WindowDetail::GetResolutionMode() {
  // Without the callback the mode is 0, which the code here treats as desktop full screen whenever
  // the window is not windowed.
  return WindowGraphics.getEffectiveResolutionMode != nullptr ? WindowGraphics.getEffectiveResolutionMode() : 0;
}

void WindowDetail::QueryCurrentDisplay(WindowDisplayInfo* display) {
  // The API table is made ready before QueryDisplayAt can fall back to the system functions.
  MakeWinApiTablePresent();
  QueryDisplayAt(-1, display);
}

// Non-positive stored factors are repaired to 1 in MainWindow itself, not only in the returned
// copies.
void WindowDetail::ReadStoredScaleFactors(double* x, double* y) {
  if (MainWindow.scaleX <= 0.0) MainWindow.scaleX = 1.0;
  if (MainWindow.scaleY <= 0.0) MainWindow.scaleY = 1.0;
  *x = MainWindow.scaleX;
  *y = MainWindow.scaleY;
}

// Multiplies the stored factors by the DPI scale. For example, factors of 1.0 at 120 DPI become
// 1.25. It does nothing once SetWindowScaleFactor has set the factors, or at 96 DPI.
void WindowDetail::ApplyDpiToScaleFactors(const WindowDisplayInfo& display) {
  if (MainWindow.scaleSet || (display.dpiX == 96 && display.dpiY == 96)) return;
  double x = 1.0;
  double y = 1.0;
  ReadStoredScaleFactors(&x, &y);
  StoreScaleFactors(x * display.dpiX / 96.0, y * display.dpiY / 96.0);
}

// 640 x 480 is the answer when no callback is installed; a callback may overwrite either value.
void WindowDetail::QueryRequestedScreenSize(int* width, int* height) {
  *width = 640;
  *height = 480;
  if (WindowGraphics.queryRequestedScreenSize != nullptr) WindowGraphics.queryRequestedScreenSize(width, height);
}

// Turns the rectangle from AdjustWindowRectEx into frame thicknesses. For example, {-8, -31, 808,
// 608} for an 800 x 600 client gives left 8, top 31, right 8 and bottom 8.
void WindowDetail::StoreFrameOffsets(const RECT& adjusted, int width, int height) {
  MainWindow.frame.left = -adjusted.left;
  MainWindow.frame.top = -adjusted.top;
  MainWindow.frame.right = adjusted.right - width;
  MainWindow.frame.bottom = adjusted.bottom - height;
  // The caption height is the top frame minus the bottom frame: 31 - 8 = 23 in the example. It is
  // clamped at 0.
  MainWindow.captionHeight = MainWindow.frame.top - MainWindow.frame.bottom;
  if (MainWindow.captionHeight < 0) MainWindow.captionHeight = 0;
}

void WindowDetail::SetFullScreenClientRect(const WindowDisplayInfo& display, int baseWidth, int baseHeight) {
  MainWindow.clientRect = display.rect;
  const int mode = GetResolutionMode();
  // In resolution modes 2 and 3 the client rectangle covers only the base size from the display's
  // origin. Other modes cover the whole display.
  if (mode == 2 || mode == 3) {
    MainWindow.clientRect.right = display.rect.left + baseWidth;
    MainWindow.clientRect.bottom = display.rect.top + baseHeight;
  }
}

// Converts both corners of the client rectangle to screen coordinates. Without ClientToScreen, the
// stored rectangle stays at the client origin 0, 0.
void WindowDetail::ReadClientRectOnScreen() {
  MainWindowState& w = MainWindow;
  if (w.mainWindow == nullptr || WinAPIData.GetClientRectFunc == nullptr) return;
  RECT client = {};
  WinAPIData.GetClientRectFunc(w.mainWindow, &client);
  POINT topLeft = {client.left, client.top};
  POINT bottomRight = {client.right, client.bottom};
  if (WinAPIData.ClientToScreenFunc != nullptr) {
    WinAPIData.ClientToScreenFunc(w.mainWindow, &topLeft);
    WinAPIData.ClientToScreenFunc(w.mainWindow, &bottomRight);
  }
  w.clientRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// ShowCursor returns the display counter, and the cursor shows while that counter is 0 or above.
// This raises the counter to 0, trying at most 1025 times. For example, -3 steps through -2 and -1
// to 0. A counter already above 0 is stepped back once, so it ends where it was.
void WindowDetail::RaiseCursorShowCount() {
  if (WinAPIData.ShowCursorFunc == nullptr) return;
  int count = WinAPIData.ShowCursorFunc(TRUE);
  for (int guard = 0; count < 0 && guard < 1024; ++guard) count = WinAPIData.ShowCursorFunc(TRUE);
  if (count > 0) WinAPIData.ShowCursorFunc(FALSE);
}

// Lowers the counter to -1, where the cursor hides. For example, 0 goes to -1 and stops there. A
// counter already below -1 goes one lower and is stepped back up once, so it ends where it was.
void WindowDetail::LowerCursorShowCount() {
  if (WinAPIData.ShowCursorFunc == nullptr) return;
  int count = WinAPIData.ShowCursorFunc(FALSE);
  for (int guard = 0; count >= 0 && guard < 1024; ++guard) count = WinAPIData.ShowCursorFunc(FALSE);
  if (count < -1) WinAPIData.ShowCursorFunc(TRUE);
}

// Exclusive full screen means not windowed with a resolution mode other than 0.
int IsExclusiveFullScreen() { return !MainWindow.windowed && GetResolutionMode() != 0 ? 1 : 0; }

// Desktop full screen means not windowed with resolution mode 0.
int IsDesktopFullScreen() { return !MainWindow.windowed && GetResolutionMode() == 0 ? 1 : 0; }

// ---------------------------------------------------------------------------
// Mode, style, scale, position
// ---------------------------------------------------------------------------

int ChangeWindowMode(int windowed) {
  // Switches between windowed and full screen. Before the window exists it only stores the flag.
  // Afterwards it also applies the style and returns the screen reconfiguration's result.
  MakeWinApiTablePresent();
  AddLogTextUTF16(u"ChangeWindowMode実行 \n");
  windowed = windowed ? 1 : 0;
  // Any non-zero argument counts as windowed, and asking for the current mode returns 0 without
  // doing anything.
  if (windowed == MainWindow.windowed) return 0;
  // Marks the window as shown, so the next windowed style keeps WS_VISIBLE.
  MainWindow.shownOnce = 1;
  if (SetWindowModeFlag(windowed) != 0) return -1;
  if (MainWindow.mainWindow == nullptr) return 0;
  // While modeChanging is set, ApplyWindowedStyle rebuilds the window size from the frame instead
  // of keeping the old one.
  MainWindow.modeChanging = 1;
  RefreshWindowStyle(1);
  const int result = WindowGraphics.reconfigureScreenMode != nullptr
                         ? WindowGraphics.reconfigureScreenMode(-1, -1, -1, 1, -1, 0)
                         : 0;
  MainWindow.modeChanging = 0;
  return result;
}

int SetWindowModeFlag(int windowed) {
  // Only stores and logs the flag; it never fails.
  MainWindow.windowed = windowed ? 1 : 0;
  AddLogTextUTF16(MainWindow.windowed ? u"ウインドウモードフラグが立てられました\n"
                                      : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

int SelectWindowStyle(int preset) {
  MakeWinApiTablePresent();
  // The unsigned cast refuses negative indices and indices at or past the count in one comparison.
  // For example, -1 becomes a huge unsigned value.
  if (static_cast<unsigned int>(preset) >= static_cast<unsigned int>(MAINWINDOW_STYLE_PRESET_COUNT)) return -1;
  MainWindow.stylePreset = preset;
  // In exclusive full screen, the preset is only stored; it takes effect on the next switch.
  if (WindowRules()) RefreshWindowStyle(1);
  if (MainWindow.mainWindow != nullptr) {
    if (WinAPIData.SetWindowPosFunc != nullptr) {
      // SWP_FRAMECHANGED makes the system recompute the non-client area for the newly set styles.
      WinAPIData.SetWindowPosFunc(MainWindow.mainWindow, nullptr, 0, 0, 0, 0,
                                  SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }
    if (WinAPIData.UpdateWindowFunc != nullptr) WinAPIData.UpdateWindowFunc(MainWindow.mainWindow);
  }
  return 0;
}

int SetWindowScaleFactor(double x, double y) {
  MakeWinApiTablePresent();
  // A non-positive y copies x. For example, (2.0, 0) scales both axes by 2.
  if (y <= 0.0) y = x;
  // Unchanged factors return early, without marking the factors as set.
  if (x == MainWindow.scaleX && y == MainWindow.scaleY) return 0;
  // Once set, DPI is no longer folded into the factors by ApplyDpiToScaleFactors. A non-positive x
  // is still stored as 1.
  MainWindow.scaleSet = 1;
  StoreScaleFactors(x, y);
  if (WindowRules() && MainWindow.mainWindow != nullptr) {
    // scaleChanging makes ApplyWindowedStyle rebuild the window size from the new factors.
    MainWindow.scaleChanging = 1;
    RefreshWindowStyle(1);
    MainWindow.scaleChanging = 0;
  }
  return 0;
}

// Reports the factors between the screen image and the client area. Exclusive full screen reports
// 1.
int GetWindowScaleFactor(double* x, double* y) {
  double factorX = 1.0;
  double factorY = 1.0;
  ReadStoredScaleFactors(&factorX, &factorY);
  if (IsExclusiveFullScreen()) {
    factorX = 1.0;
    factorY = 1.0;
  } else if (MainWindow.maximised && !MainWindow.keepClientSize) {
    int screenWidth = 0;
    int screenHeight = 0;
    QueryRequestedScreenSize(&screenWidth, &screenHeight);
    const double fitX = static_cast<double>(RectWidth(MainWindow.maximisedClientRect) - 1) / screenWidth;
    const double fitY = static_cast<double>(RectHeight(MainWindow.maximisedClientRect) - 1) / screenHeight;
    factorX = fitX < fitY ? fitX : fitY;
    factorY = factorX;
  }
  if (x != nullptr) *x = factorX;
  if (y != nullptr) *y = factorY;
  return 0;
}

int AllowWindowResize(int resizable, int stretch) {
  MakeWinApiTablePresent();
  // Only a stretch value of exactly 1 lets the client size follow the scale. Any other value keeps
  // the current client size.
  const int keep = stretch != 1 ? 1 : 0;
  resizable = resizable ? 1 : 0;
  // Arguments that change nothing return early, without touching the style.
  if (resizable == MainWindow.userResize && keep == MainWindow.keepClientSize) return 0;
  MainWindow.userResize = resizable;
  MainWindow.keepClientSize = keep;
  if (WindowRules()) RefreshWindowStyle(1);
  return 0;
}

// Stores a requested top-left corner and applies it at once. ProcessWindowSize clears the request
// afterwards unless the library is starting up or the screen mode is changing.
int SetMainWindowPosition(int x, int y) {
  MakeWinApiTablePresent();
  MainWindow.requestedX = x;
  MainWindow.requestedY = y;
  MainWindow.positionRequested = 1;
  ProcessWindowSize();
  return 0;
}

int ResizeMainWindowClient(int x, int y) {
  const int result = SetMainWindowPosition(x, y);
  // In exclusive full screen, ProcessWindowSize returns before using the request, so it is dropped
  // here rather than applied later.
  if (IsExclusiveFullScreen()) MainWindow.positionRequested = 0;
  return result;
}

int ResetWindowSizeAfterStartup() {
  // Clears a position request that ProcessWindowSize kept because the library was starting up or
  // the screen mode was changing.
  if (MainWindow.sizeResetPostponed) {
    MainWindow.positionRequested = 0;
    MainWindow.sizeResetPostponed = 0;
  }
  return 0;
}

// The base size is the requested screen size. In full screen, the full-screen mode size callback
// may replace it.
int QueryWindowClientBaseSize(int* width, int* height) {
  int w = 640;
  int h = 480;
  QueryRequestedScreenSize(&w, &h);
  if (!MainWindow.windowed && WindowGraphics.queryFullScreenModeSize != nullptr) {
    WindowGraphics.queryFullScreenModeSize(&w, &h);
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

// ---------------------------------------------------------------------------
// Style application and size processing
// ---------------------------------------------------------------------------

int RefreshWindowStyle(int centre) {
  // Applies the style for the current mode and the cursor state. It then activates the window,
  // updates file dropping and reposts WM_SETCURSOR. centre is passed on to ApplyWindowedStyle and
  // is ignored in full screen.
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  if (w.mainWindow == nullptr) return 0;
  RECT windowRect;
  RECT clientRect;
  ReadRects(&windowRect, &clientRect);
  int baseWidth = 0;
  int baseHeight = 0;
  QueryWindowClientBaseSize(&baseWidth, &baseHeight);

  // Full screen always passes 0 here, and ShowMouseCursor stores that 0 as the requested state.
  int cursor = w.cursorRequested;
  if (w.windowed) {
    ApplyWindowedStyle(centre, windowRect, clientRect, baseWidth, baseHeight);
  } else {
    ApplyFullScreenStyle(baseWidth, baseHeight);
    cursor = 0;
  }
  ShowMouseCursor(cursor);
  AddLogTextUTF16(u"完了\n");
  if (WinAPIData.SetActiveWindowFunc != nullptr) WinAPIData.SetActiveWindowFunc(w.mainWindow);
  ApplyFileDropAcceptance();
  PostSetCursor();
  return 0;
}

// Resizes the window so that its client area gets the target size: the display in desktop full
// screen, or base times factor in windowed mode. A requested position or the maximised rectangle
// overrides the result.
int ProcessWindowSize() {
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  // Exclusive full screen is skipped, and a pass already running is not entered again.
  if (w.mainWindow == nullptr || IsExclusiveFullScreen() || w.sizeProcessing) return 0;
  // MoveWindow and the style application below size the window again; the
  // messages that causes must not start this over.
  w.sizeProcessing = 1;

  int targetWidth = 0;
  int targetHeight = 0;
  // Desktop full screen targets the display's full size.
  if (!w.windowed) {
    WindowDisplayInfo display;
    QueryCurrentDisplay(&display);
    targetWidth = RectWidth(display.rect);
    targetHeight = RectHeight(display.rect);
  } else {
    int baseWidth = 0;
    int baseHeight = 0;
    QueryWindowClientBaseSize(&baseWidth, &baseHeight);
    double factorX = 1.0;
    double factorY = 1.0;
    ReadStoredScaleFactors(&factorX, &factorY);
    targetWidth = TruncateDoubleToInt(baseWidth * factorX);
    targetHeight = TruncateDoubleToInt(baseHeight * factorY);
  }

  RECT windowRect;
  RECT clientRect;
  ReadRects(&windowRect, &clientRect);
  // Keeps the stored screen top-left corner and updates only the client's width and height.
  w.clientRect.right = w.clientRect.left + RectWidth(clientRect);
  w.clientRect.bottom = w.clientRect.top + RectHeight(clientRect);

  // With a kept client size, the target can only shrink. For example, a target of 960 x 720 with
  // an 800 x 600 client stays at 800 x 600.
  if (w.keepClientSize) {
    if (targetWidth > RectWidth(clientRect)) targetWidth = RectWidth(clientRect);
    if (targetHeight > RectHeight(clientRect)) targetHeight = RectHeight(clientRect);
  }

  RECT target;
  target.left = windowRect.left;
  target.top = windowRect.top;
  // The target client size plus the current frame. For example, a window of 816 x 639 around an
  // 800 x 600 client and a target of 960 x 720 gives 976 x 759.
  target.right = target.left + targetWidth + RectWidth(windowRect) - RectWidth(clientRect);
  target.bottom = target.top + targetHeight + RectHeight(windowRect) - RectHeight(clientRect);

  // Moves the rectangle to the requested corner while keeping its size.
  if (w.positionRequested) {
    target.right += w.requestedX - target.left;
    target.bottom += w.requestedY - target.top;
    target.left = w.requestedX;
    target.top = w.requestedY;
    // During startup or a screen-mode change, the request stays set so later passes keep the
    // position. ResetWindowSizeAfterStartup clears it afterwards.
    if (LibrarySystem.startingUp || ScreenModeChanging()) {
      w.sizeResetPostponed = 1;
    } else {
      w.positionRequested = 0;
    }
  }
  // A maximised window always gets its recorded rectangle. That rectangle is also remembered for
  // ApplyMaximiseRule's comparison.
  if (w.maximised) {
    target = w.maximisedWindowRect;
    w.lastMaximisedRect = target;
  }

  if (WinAPIData.MoveWindowFunc != nullptr) {
    WinAPIData.MoveWindowFunc(w.mainWindow, target.left, target.top, RectWidth(target), RectHeight(target), TRUE);
  }

  // The first pass after the window became visible applies the style once more, now with
  // WS_VISIBLE.
  if (w.visibleSinceStartup && !w.shownOnce) {
    w.shownOnce = 1;
    RefreshWindowStyle(1);
  }
  w.sizeProcessing = 0;
  return 0;
}

// Marks the window maximised and resizes it. Unless it is returning from minimised, it first
// records the maximised window and client rectangles when they differ from the recorded ones.
int ApplyMaximiseRule(int wasMinimised) {
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  // An already maximised window only gets resized.
  if (w.maximised) return ProcessWindowSize();
  if (!wasMinimised) {
    RECT windowRect;
    RECT clientRect;
    ReadRects(&windowRect, &clientRect);
    ReadClientRectOnScreen();
    // A window maximised again in the same place as before keeps the
    // rectangles recorded then. Where the window manager draws the frame
    // outside the window, a framed and a frameless maximise share three edges
    // and differ only in the client's height: the client area that the
    // picture is fitted into is the new one then.
    const int dx = w.maximisedWindowRect.left - w.lastMaximisedRect.left;
    // dx and dy are the offset between the recorded maximised rectangle and the one
    // ProcessWindowSize last applied. The current window is shifted by that offset before its
    // edges are compared.
    const int dy = w.maximisedWindowRect.top - w.lastMaximisedRect.top;
    const RECT moved = {windowRect.left + dx, windowRect.top + dy, windowRect.right + dx, windowRect.bottom + dy};
    const RECT& previous = w.maximisedWindowRect;
    // Counts how many of the four edges match, from 0 to 4.
    const int equalEdges = (moved.left == previous.left) + (moved.top == previous.top) +
                           (moved.right == previous.right) + (moved.bottom == previous.bottom);
    const bool sameClientSize = RectWidth(w.clientRect) == RectWidth(w.maximisedClientRect) &&
                                RectHeight(w.clientRect) == RectHeight(w.maximisedClientRect);
    if (equalEdges < 3 || !sameClientSize) {
      w.maximisedClientRect = w.clientRect;
      w.maximisedWindowRect = windowRect;
    }
  }
  w.maximised = 1;
  return ProcessWindowSize();
}

// Adjusts a proposed window rectangle during a user drag. edge is the WMSZ handle being dragged.
// With a kept client size, the client is clamped; otherwise the screen's aspect ratio is kept, the
// work area respected, and the resulting factor stored.
int ApplySizingRule(int edge, RECT* proposed) {
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  if (proposed == nullptr || !WindowRules()) return 0;

  RECT windowRect;
  RECT clientRect;
  ReadRects(&windowRect, &clientRect);
  // The frame thickness is taken from the current window, so it is added back to every client size
  // below.
  const int frameWidth = RectWidth(windowRect) - RectWidth(clientRect);
  const int frameHeight = RectHeight(windowRect) - RectHeight(clientRect);
  WindowDisplayInfo display;
  QueryCurrentDisplay(&display);
  // The client may be at most as large as the desktop minus the frame.
  const int maxWidth = display.desktopWidth - frameWidth;
  const int maxHeight = display.desktopHeight - frameHeight;
  int width = RectWidth(*proposed) - frameWidth;
  int height = RectHeight(*proposed) - frameHeight;
  if (width > maxWidth) width = maxWidth;
  if (height > maxHeight) height = maxHeight;

  int screenWidth = 0;
  int screenHeight = 0;
  QueryWindowClientBaseSize(&screenWidth, &screenHeight);
  const WPARAM handle = static_cast<WPARAM>(edge);
  const bool rightHandle = handle == WMSZ_RIGHT || handle == WMSZ_TOPRIGHT || handle == WMSZ_BOTTOMRIGHT;
  const bool bottomHandle = handle == WMSZ_BOTTOM || handle == WMSZ_BOTTOMLEFT || handle == WMSZ_BOTTOMRIGHT;

  // With a kept client size, the client is clamped between 16 pixels and base times factor, and
  // only the dragged side moves. For example, a 640-wide limit and a right-handle drag to 900 sets
  // right to left + 640 + frame. std::max keeps the upper bound at least 16, as std::clamp
  // requires.
  if (w.keepClientSize) {
    double factorX = 1.0;
    double factorY = 1.0;
    ReadStoredScaleFactors(&factorX, &factorY);
    const int limitWidth = TruncateDoubleToInt(screenWidth * factorX);
    const int limitHeight = TruncateDoubleToInt(screenHeight * factorY);
    const int clampedWidth = std::clamp(width, kMinimumClientSide, std::max(limitWidth, kMinimumClientSide));
    const int clampedHeight = std::clamp(height, kMinimumClientSide, std::max(limitHeight, kMinimumClientSide));
    // The rectangle is only touched on an axis that the clamp changed.
    if (clampedWidth != RectWidth(*proposed) - frameWidth) {
      if (rightHandle) {
        proposed->right = proposed->left + clampedWidth + frameWidth;
      } else {
        proposed->left = proposed->right - clampedWidth - frameWidth;
      }
    }
    if (clampedHeight != RectHeight(*proposed) - frameHeight) {
      if (bottomHandle) {
        proposed->bottom = proposed->top + clampedHeight + frameHeight;
      } else {
        proposed->top = proposed->bottom - clampedHeight - frameHeight;
      }
    }
    return 0;
  }

  // The aspect calculation divides by the screen size, so an empty size leaves the proposal alone.
  if (screenWidth <= 0 || screenHeight <= 0) return 0;
  bool widthLeads = true;
  // Top and bottom handles drive the height, and left and right handles the width. A corner
  // follows the axis that grew relatively more. For example, with 640 x 480, a corner drag to 1000
  // x 600 compares 1.5625 with 1.25, so the width leads and the height becomes 1000 * 480 / 640 =
  // 750.
  if (handle == WMSZ_TOP || handle == WMSZ_BOTTOM) {
    widthLeads = false;
  } else if (handle != WMSZ_LEFT && handle != WMSZ_RIGHT) {
    widthLeads = static_cast<double>(width) / screenWidth > static_cast<double>(height) / screenHeight;
  }
  double factor = 1.0;
  if (widthLeads) {
    factor = static_cast<double>(width) / screenWidth;
    height = width * screenHeight / screenWidth;
  } else {
    factor = static_cast<double>(height) / screenHeight;
    width = height * screenWidth / screenHeight;
  }
  // The drag keeps the opposite edges where they are, so the client reaches
  // from them at most to the work area's far edges: where the kept shape would
  // run past one (a user's 1000 x 500 becoming 1000 x 750 below the screen's
  // bottom), both sides shrink until it fits. A window that already sticks out
  // (moved there) keeps its size but grows no further.
  const RECT area = WorkAreaOf(display);
  const bool growsLeft = handle == WMSZ_LEFT || handle == WMSZ_TOPLEFT || handle == WMSZ_BOTTOMLEFT;
  const bool growsUp = handle == WMSZ_TOP || handle == WMSZ_TOPLEFT || handle == WMSZ_TOPRIGHT;
  // Room is measured from the edge that stays fixed to the far edge of the work area, minus the
  // frame.
  const int roomWidth = (growsLeft ? proposed->right - area.left : area.right - proposed->left) - frameWidth;
  const int roomHeight = (growsUp ? proposed->bottom - area.top : area.bottom - proposed->top) - frameHeight;
  // The current client size is a floor for the room, so a window already past the work area is not
  // shrunk.
  const int fitWidth = std::max(roomWidth, RectWidth(clientRect));
  const int fitHeight = std::max(roomHeight, RectHeight(clientRect));
  // A width that is too large shrinks first, and the height follows the aspect ratio. The height
  // check below may then shrink both again.
  if (width > fitWidth) {
    width = fitWidth;
    factor = static_cast<double>(width) / screenWidth;
    height = width * screenHeight / screenWidth;
  }
  if (height > fitHeight) {
    height = fitHeight;
    factor = static_cast<double>(height) / screenHeight;
    width = height * screenWidth / screenHeight;
  }
  // Below 16 pixels, the smaller side is set to 16 and the other follows the ratio. For example,
  // 640 x 480 gives 16 high and 16 * 640 / 480 = 21 wide.
  if (width < kMinimumClientSide || height < kMinimumClientSide) {
    if (height < width) {
      height = kMinimumClientSide;
      width = kMinimumClientSide * screenWidth / screenHeight;
    } else {
      width = kMinimumClientSide;
      height = kMinimumClientSide * screenHeight / screenWidth;
    }
    factor = static_cast<double>(width) / screenWidth;
  }
  // A user resize becomes the new scale, the same for both axes.
  StoreScaleFactors(factor, factor);

  const int windowWidth = width + frameWidth;
  const int windowHeight = height + frameHeight;
  // The edges opposite the dragged handle stay fixed. A pure left drag also sets the bottom from
  // the top, and a pure top drag sets the right from the left.
  switch (handle) {
    case WMSZ_LEFT:
    case WMSZ_BOTTOMLEFT:
      proposed->left = proposed->right - windowWidth;
      proposed->bottom = proposed->top + windowHeight;
      break;
    case WMSZ_TOPLEFT:
      proposed->left = proposed->right - windowWidth;
      proposed->top = proposed->bottom - windowHeight;
      break;
    case WMSZ_TOP:
    case WMSZ_TOPRIGHT:
      proposed->right = proposed->left + windowWidth;
      proposed->top = proposed->bottom - windowHeight;
      break;
    default:   // right, bottom, bottom-right
      proposed->right = proposed->left + windowWidth;
      proposed->bottom = proposed->top + windowHeight;
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Cursor, metrics, mapping
// ---------------------------------------------------------------------------

int ShowMouseCursor(int flag) {
  // Stores and applies the requested cursor visibility. A flag of -1 applies the stored request
  // again. Only a request of exactly 1 shows the cursor.
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  const bool reapply = flag == -1;
  if (!reapply) w.cursorRequested = flag;
  const int show = w.cursorRequested == 1 ? 1 : 0;
  if (reapply || show != w.cursorApplied) {
    // Hiding lowers the counter only in exclusive full screen or while the cursor is over the
    // client area. Otherwise the counter is raised, so the cursor stays visible outside the
    // picture.
    if (!show && (IsExclusiveFullScreen() || IsCursorInClientArea())) {
      LowerCursorShowCount();
    } else {
      RaiseCursorShowCount();
    }
    PostSetCursor();
    // The applied state is remembered, so a repeated request with the same value does nothing.
    w.cursorApplied = show;
  }
  return 0;
}

// Reports the current display. Any output pointer may be null and is then skipped.
int QueryDesktopMetrics(int* desktopWidth, int* desktopHeight, int* colorBits, int* refreshRate, int* originX,
                        int* originY, int* displayWidth, int* displayHeight, int* dpiX, int* dpiY) {
  WindowDisplayInfo display;
  QueryCurrentDisplay(&display);
  if (desktopWidth != nullptr) *desktopWidth = display.desktopWidth;
  if (desktopHeight != nullptr) *desktopHeight = display.desktopHeight;
  if (colorBits != nullptr) *colorBits = display.colorBits;
  if (refreshRate != nullptr) *refreshRate = display.refreshRate;
  if (originX != nullptr) *originX = display.rect.left;
  if (originY != nullptr) *originY = display.rect.top;
  if (displayWidth != nullptr) *displayWidth = RectWidth(display.rect);
  if (displayHeight != nullptr) *displayHeight = RectHeight(display.rect);
  if (dpiX != nullptr) *dpiX = display.dpiX;
  if (dpiY != nullptr) *dpiY = display.dpiY;
  return 0;
}

// display may be -1 for the current display. The function returns -1 past the display count or
// when no query succeeds.
int GetMonitorDpi(int* x, int* y, int display) {
  MakeWinApiTablePresent();
  WindowDisplayInfo info;
  if (!QueryDisplayAt(display, &info)) return -1;
  if (x != nullptr) *x = info.dpiX;
  if (y != nullptr) *y = info.dpiY;
  return 0;
}

// In windowed mode, subtracts the client origin and the toolbar, then divides by the scale factor.
// Full screen uses the graphics mapping, or returns the point unchanged if that mapping is missing
// or fails.
int MapWindowPosToScreenImage(int x, int y, int* xOut, int* yOut) {
  int outX = x;
  int outY = y;
  if (MainWindow.windowed) {
    double pointX = x - MainWindow.clientRect.left;
    double pointY = y - MainWindow.clientRect.top - MeasureToolbarHeight();
    double factorX = 1.0;
    double factorY = 1.0;
    GetWindowScaleFactor(&factorX, &factorY);
    // A maximised, stretching window centres the image, so the margin is subtracted first. With
    // the 1920-wide client and factor 2.117 from GetWindowScaleFactor, the image is about 1354.7
    // wide and the margin about 282.7. A relative x of 1000 then maps to about 338.9 before
    // conversion to int.
    if (MainWindow.maximised && !MainWindow.keepClientSize) {
      int screenWidth = 0;
      int screenHeight = 0;
      QueryRequestedScreenSize(&screenWidth, &screenHeight);
      pointX -= (RectWidth(MainWindow.maximisedClientRect) - screenWidth * factorX) / 2.0;
      pointY -= (RectHeight(MainWindow.maximisedClientRect) - screenHeight * factorY) / 2.0;
    }
    outX = TruncateDoubleToInt(pointX / factorX);
    outY = TruncateDoubleToInt(pointY / factorY);
  } else if (WindowGraphics.mapWindowPosToScreenPos == nullptr ||
             WindowGraphics.mapWindowPosToScreenPos(x, y, &outX, &outY) != 0) {
    outX = x;
    outY = y;
  }
  if (xOut != nullptr) *xOut = outX;
  if (yOut != nullptr) *yOut = outY;
  return 0;
}

// The test is half-open, excluding the right and bottom edges, and the toolbar strip at the top of
// the client counts as outside. Without GetCursorPos, or when it fails, the answer is 0.
int IsCursorInClientArea() {
  MakeWinApiTablePresent();
  if (WinAPIData.GetCursorPosFunc == nullptr) return 0;
  POINT point = {};
  if (!WinAPIData.GetCursorPosFunc(&point)) return 0;
  const RECT& client = MainWindow.clientRect;
  // The toolbar height is added so that clicks on the toolbar are not treated as picture clicks.
  const int top = client.top + MeasureToolbarHeight();
  return point.x >= client.left && point.x < client.right && point.y >= top && point.y < client.bottom ? 1 : 0;
}

int AutoShowMenuInFullScreen() {
  MakeWinApiTablePresent();
  // Applies the stored cursor request again. Outside dialog box mode, it then passes the
  // GDI-compatible flag's current value back through its setter, so the setter runs again for that
  // value.
  ShowMouseCursor(-1);
  const int dialogMode = WindowGraphics.getDialogBoxMode != nullptr ? WindowGraphics.getDialogBoxMode() : 0;
  if (!dialogMode && WindowGraphics.getGdiCompatibleFlag != nullptr && WindowGraphics.setGdiCompatibleFlag != nullptr) {
    WindowGraphics.setGdiCompatibleFlag(WindowGraphics.getGdiCompatibleFlag());
  }
  return 0;
}

}  // namespace MdLib
