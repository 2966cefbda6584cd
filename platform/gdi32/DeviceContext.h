// The device contexts of the layer: the screen's and display's (CreateDCW,
// GetDC(null)), those of windows (GetDC, BeginPaint) and memory device
// contexts holding a DIB section. A device context handle stands for a
// record in one table, so a stale or foreign handle is refused instead of
// followed.
#pragma once

#include "Win32Gdi.h"

namespace Platform::Gdi {

struct DeviceContext {
  HWND window = nullptr;        // a window's device context
  bool memory = false;          // a memory device context
  int display = -1;             // CreateDCW of one display; -1 the window's or the primary one
  HBITMAP bitmap = nullptr;     // memory: the selected DIB section, null the stock 1 x 1 bitmap
  HBRUSH brush = nullptr;       // null: the stock white brush
  int stretchMode = BLACKONWHITE;
  bool drew = false;            // a window's: drawn since it was taken, presented on release
  COLORREF textColor = 0;                     // text output: black
  COLORREF backColor = RGB(255, 255, 255);    // and its background box: white
  int backMode = OPAQUE;
};

// A device context for drawing into a window (null: the screen).
HDC CreateDisplayDC(HWND window);
// A device context of one display (index) for its capabilities.
HDC CreateDisplayDCOf(int display);
// A memory device context with the stock bitmap selected.
HDC CreateMemoryDC();
// Frees it, presenting a window's drawing first; false for a handle that is
// not one of ours.
bool ReleaseDisplayDC(HDC dc);
// True for a live device context of ours.
bool IsDeviceContext(HDC dc);
// A copy of the record; false for a handle that is not one of ours.
bool ReadDeviceContext(HDC dc, DeviceContext* out);
// Changes the record under the table's lock; false for a foreign handle.
template <typename F>
bool UpdateDeviceContext(HDC dc, F&& change);
bool UpdateDeviceContextWith(HDC dc, void (*change)(DeviceContext&, void*), void* data);

template <typename F>
bool UpdateDeviceContext(HDC dc, F&& change) {
  return UpdateDeviceContextWith(
      dc, [](DeviceContext& record, void* data) { (*static_cast<F*>(data))(record); }, &change);
}

// ---- drawing objects other than fonts ----
// The public SelectObject, GetObjectW and DeleteObject serve fonts
// (Font.cpp) and hand every other object to these.

// A brush or DIB section (or the stock bitmap) into the device context: the
// object selected before, null when the object is not one of these or the
// selection is refused.
HGDIOBJ SelectDrawingObject(HDC dc, HGDIOBJ object);

// A DIB section (null or the stock bitmap: none) into a device context that
// draws into no window or display: the one selected before (the stock
// bitmap when none was), or null on failure. A bitmap is selected into at
// most one device context at a time.
HBITMAP SelectBitmap(HDC dc, HBITMAP bitmap);
// A brush into any device context: the brush selected before.
HBRUSH SelectBrush(HDC dc, HBRUSH brush);
// The object's description (DIBSECTION / BITMAP of a DIB section, LOGBRUSH
// of a brush): bytes written, the size needed when buffer is null, 0 when
// the size is too small; -1 for an object that is not a bitmap or brush.
int DescribeDrawingObject(HGDIOBJ object, int size, void* buffer);
// 1 deleted (stock objects stay), 0 refused (a bitmap still selected), -1
// not a bitmap or brush.
int DeleteDrawingObject(HGDIOBJ object);
// True for a DIB section or a brush of ours (stock brushes included).
bool IsDrawingObject(HGDIOBJ object);

}  // namespace Platform::Gdi
