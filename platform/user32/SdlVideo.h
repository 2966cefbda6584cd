// The layer's link to SDL video, for the other parts of the layer (the
// presenting back ends, the input and text-input layers): starting SDL video
// once, the SDL window behind a window handle, the figures of display 0 and
// the window's IME setting.
#pragma once

#include <SDL.h>

#include "Win32Types.h"

struct HMONITOR__;

namespace Platform::User {

// Starts SDL's video and event subsystems once (SDL_INIT_VIDEO |
// SDL_INIT_EVENTS); the calling thread becomes the one whose message pump
// drains SDL's events. False when SDL video cannot start (then no window can
// be created); the failure is reported once on stderr.
bool EnsureVideo();
// True on the thread that started SDL video.
bool IsVideoThread();
// SDL video for the services that merely use it (metrics, clipboard, message
// boxes, the screen saver): true when it runs already, or when it could be
// started now on the process's main thread. Such a service called first from
// another thread never makes that thread the video thread.
bool UseVideo();
// The SDL window of a window of ours, or null.
SDL_Window* SdlWindowOf(HWND window);

// Display 0 as the metrics report it.
struct DisplayMetrics {
  int width = 0;          // pixels
  int height = 0;
  int refreshRate = 0;    // Hz, 60 when SDL does not know
  SDL_Rect workArea{};    // the usable part of the desktop, in screen coordinates
  int dpiX = 96;          // SDL_GetDisplayDPI, rounded; 96 when unknown
  int dpiY = 96;
};
// False (and zero sizes) when SDL video is not available.
bool GetDisplayMetrics(DisplayMetrics* metrics);

// The display list: SDL's displays in SDL's order, display 0 the primary.
// 0 without SDL video.
int DisplayCount();
// One display's figures; false past the count or without SDL video.
bool GetDisplayMetricsOf(int display, DisplayMetrics* metrics);
// The display's rectangle on the desktop (SDL_GetDisplayBounds).
bool GetDisplayBounds(int display, SDL_Rect* bounds);
// The desktop's bits per pixel as bytes x 8 (SDL calls XRGB "24 bits"); 32
// when unknown.
int DesktopBitsPerPixel(int display);
// The display holding most of the window (its SDL display), 0 when unknown.
int DisplayOfWindow(HWND window);
// The display named "\\.\DISPLAYn" (n from 1), -1 for any other name.
int DisplayFromDeviceName(const WCHAR* name);

// The monitor handle that MonitorFromWindow and EnumDisplayMonitors give for
// the display; null past the display count.
HMONITOR__* MonitorOfDisplay(int display);

// Whether top-level windows are made able to take the layer's GL context
// (SDL_WINDOW_OPENGL): never under the screenless drivers (dummy,
// offscreen), where GL renders without any window, nor while GL is forced off.
// A window whose driver cannot load GL is made without it all the same.
bool WindowsTakeGl();

// The exclusive full-screen mode that ChangeDisplaySettings gives a window,
// for a given window: the display mode of exactly width x height on
// `display` (-1: the window's display), the window moved onto that display.
// Answers a DISP_CHANGE_ code. LeaveExclusiveMode puts the window back where
// it stood, when it is the one in exclusive mode.
LONG EnterExclusiveMode(HWND window, int display, int width, int height);
void LeaveExclusiveMode(HWND window);
// Whether the window is the one in exclusive mode.
bool IsInExclusiveMode(HWND window);

// Whether the desktop's window manager carries out a maximise or a restore of the SDL
// window and reports the place and size it gave (WindowManager.cpp). False on drivers
// without one (dummy, offscreen, KMS) and on an X display that no window manager runs:
// nothing then acts on such a request, and the layer places the window itself.
bool WindowManagerSizesWindows(SDL_Window* sdl);

// Whether the window wants the IME (WINNLSEnableIME; on until switched off).
bool IsImeEnabled(HWND window);

}  // namespace Platform::User
