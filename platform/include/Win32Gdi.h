// gdi32: the device contexts of the screen, of displays, of windows and in
// memory, with the display capabilities the library reads from them, the
// stock and solid brushes, DIB sections, and the DIB blits and fills that
// present the library's software screen (below).
#pragma once

#include "Win32Types.h"

using HDC = struct HDC__*;
using HGDIOBJ = void*;
using HBRUSH = struct HBRUSH__*;
using COLORREF = DWORD;   // 0x00BBGGRR

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}

// ---- device capabilities (of the device context's display: a window's is the one holding it) ----
constexpr int HORZRES = 8;       // display width in pixels
constexpr int VERTRES = 10;      // display height in pixels
constexpr int BITSPIXEL = 12;    // the desktop's bytes per pixel x 8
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

// ---- device-independent bitmaps, memory device contexts and drawing ----
// What the layer provides (platform/gdi32/Bitmap.cpp, Draw.cpp, WindowSurface.cpp):
//  1. DIB sections of 1, 4, 8 (palette), 16, 24 and 32 bits, BI_RGB or
//     BI_BITFIELDS, top-down or bottom-up, with their pixels in memory the
//     caller may write; memory device contexts (CreateCompatibleDC) that a
//     DIB section is selected into.
//  2. SetDIBitsToDevice and StretchDIBits from any such DIB onto a window's
//     device context or onto a memory device context holding a DIB section;
//     SRCCOPY only, DIB_RGB_COLORS only. Scaling is nearest, or smooth onto
//     a window after SetStretchBltMode(HALFTONE).
//  3. Solid and stock brushes, FillRect and Rectangle (the outline is drawn
//     with the default black pen; no other pen exists).
//  4. A window's device context draws into the window's contents (an SDL
//     render target of its client size); releasing the device context
//     presents them. The screen's device context draws nothing.
//  Left out: BitBlt, regions, raster operations other than SRCCOPY, palette
//  (DIB_PAL_COLORS) colour tables, compressed DIBs. Main thread for window
//  device contexts; any thread for memory device contexts.
using HBITMAP = struct HBITMAP__*;

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020u;
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// ---- more device capabilities ----
constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;          // negative: rows top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The colour table (palette DIBs) or the three masks (BI_BITFIELDS) follow
// the header.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

struct LOGBRUSH {
  UINT lbStyle;           // BS_SOLID, BS_NULL
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;

// A DIB section; bits receives its pixels. Null for an unsupported header.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

// The colours and background mode of text output (TextOutW); each returns
// the value before, CLR_INVALID or 0 for a handle that is not a device context.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// A display device context: "DISPLAY" or null device for the whole desktop,
// "\\.\DISPLAYn" for one display (its capabilities); it draws nothing.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* mode);
HBRUSH CreateSolidBrush(COLORREF color);
int SetStretchBltMode(HDC dc, int mode);
// Fills the interior with the selected brush and frames it in black.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Scan lines set, 0 on failure. ySrc counts from the DIB's first stored row
// upwards for bottom-up DIBs (GDI's lower-left origin).
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Scan lines copied, 0 on failure. A negative width or height mirrors.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
