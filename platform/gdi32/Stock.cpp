// The stock brushes: each handle is a fixed record of the brush's colour.
#include <iterator>

#include "Bitmap.h"
#include "Win32Gdi.h"

namespace {

struct StockBrush {
  COLORREF color;
  bool hollow;   // NULL_BRUSH paints nothing
};

const StockBrush kStockBrushes[] = {
    {RGB(255, 255, 255), false},   // WHITE_BRUSH
    {RGB(192, 192, 192), false},   // LTGRAY_BRUSH
    {RGB(128, 128, 128), false},   // GRAY_BRUSH
    {RGB(64, 64, 64), false},      // DKGRAY_BRUSH
    {RGB(0, 0, 0), false},         // BLACK_BRUSH
    {RGB(0, 0, 0), true},          // NULL_BRUSH
};

}  // namespace

namespace Platform::Gdi {

bool StockBrushColor(HGDIOBJ object, COLORREF* color, bool* hollow) {
  for (const StockBrush& brush : kStockBrushes) {
    if (object == &brush) {
      *color = brush.color;
      *hollow = brush.hollow;
      return true;
    }
  }
  return false;
}

}  // namespace Platform::Gdi

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kStockBrushes))) return nullptr;
  return const_cast<StockBrush*>(&kStockBrushes[index]);
}
