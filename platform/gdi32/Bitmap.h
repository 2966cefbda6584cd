// Device-independent bitmaps as the drawing code sees them: a validated view
// of a BITMAPINFO and its pixels (a caller's DIB or a DIB section), rows read
// as XRGB8 and pixels written back in the DIB's own format.
#pragma once

#include <cstdint>

#include "Win32Gdi.h"

namespace Platform::Gdi {

struct DibView {
  int width = 0;
  int height = 0;              // rows, always positive
  bool topDown = false;
  int bitCount = 0;            // 1, 4, 8, 16, 24, 32
  DWORD masks[3] = {};         // red, green, blue (16 and 32 bits)
  RGBQUAD palette[256] = {};   // 1, 4 and 8 bits
  int paletteCount = 0;
  std::uint8_t* bits = nullptr;
  std::int64_t stride = 0;     // bytes per stored row, a multiple of 4
  // Stored rows present in `bits`: scans firstScan .. firstScan + scanCount - 1
  // (storage order: the bottom row first in a bottom-up DIB).
  int firstScan = 0;
  int scanCount = 0;
};

// Largest side accepted for a DIB (keeps every size computation in range).
constexpr int kDibSideMax = 1 << 15;

// Fills the view from a header with DIB_RGB_COLORS colours; false for an
// unsupported or hostile header (compression other than BI_RGB/BI_BITFIELDS,
// BI_BITFIELDS outside 16 and 32 bits, a zero or oversized side).
bool DescribeDib(const BITMAPINFO* info, const void* bits, DibView* view);
// The view of a DIB section; false when the handle is not one.
bool FindDibSection(HGDIOBJ bitmap, DibView* view);
// The brush's colour; false for an object that is not a brush. hollow: paints nothing.
bool BrushColor(HGDIOBJ brush, COLORREF* color, bool* hollow);
// The same for the stock brushes only (Stock.cpp).
bool StockBrushColor(HGDIOBJ brush, COLORREF* color, bool* hollow);

// The stored row of the top-down row index, or null when it is not present.
const std::uint8_t* DibRow(const DibView& view, int row);
// count pixels of a top-down row from x as XRGB8 (x and count inside the row).
void ReadDibRow(const DibView& view, const std::uint8_t* row, int x, int count, std::uint32_t* out);
// Writes one XRGB8 pixel (narrowed, or the nearest palette entry).
void WriteDibPixel(const DibView& view, int x, int y, std::uint32_t xrgb);
// A channel of `width` bits widened to 8 by bit replication (31 -> 255, 16 -> 132).
std::uint32_t WidenChannel(std::uint32_t value, int width);

}  // namespace Platform::Gdi
