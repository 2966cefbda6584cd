// The device contexts of the layer: the screen's and those of windows
// (GetDC, BeginPaint). A device context handle stands for a record in one
// table, so a stale or foreign handle is refused instead of followed.
#pragma once

#include "Win32Gdi.h"

namespace Platform::Gdi {

// A device context for drawing into a window (null: the screen).
HDC CreateDisplayDC(HWND window);
// Frees it; false for a handle that is not one of ours.
bool ReleaseDisplayDC(HDC dc);
// True for a live device context of ours.
bool IsDeviceContext(HDC dc);

}  // namespace Platform::Gdi
