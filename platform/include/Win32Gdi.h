// gdi32: the device contexts of the screen and of windows, with the display
// capabilities the library reads from them, and the stock brushes that the
// window code paints with. Drawing into device contexts comes with the
// presenting layer.
#pragma once

#include "Win32Types.h"

using HDC = struct HDC__*;
using HGDIOBJ = void*;
using HBRUSH = struct HBRUSH__*;
using COLORREF = DWORD;   // 0x00BBGGRR

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}

// ---- device capabilities (of display 0, for every device context of ours) ----
constexpr int HORZRES = 8;       // display width in pixels
constexpr int VERTRES = 10;      // display height in pixels
constexpr int BITSPIXEL = 12;    // 32
constexpr int PLANES = 14;       // 1
constexpr int LOGPIXELSX = 88;   // the display's DPI, 96 when unknown
constexpr int LOGPIXELSY = 90;
constexpr int VREFRESH = 116;    // refresh rate in Hz
// Any other index gives 0.
int GetDeviceCaps(HDC dc, int index);

// ---- stock objects ----
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
// The brushes above; null for any other stock object (pens, fonts and
// palettes arrive with the drawing layer).
HGDIOBJ GetStockObject(int index);
