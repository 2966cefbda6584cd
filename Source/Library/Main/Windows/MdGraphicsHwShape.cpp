// The shape arithmetic of the hardware back ends (see the header).
#include "MdGraphicsHwShape.h"

#include <algorithm>

#include "MdGraphicsState.h"

namespace MdLib {

BaseImageRect DrawAreaRectHw() {
  const DrawArea& a = DrawSettings.drawArea;
  return BaseImageRect{a.left, a.top, a.right, a.bottom};
}

std::uint32_t ScaleShapeColorHw(std::uint32_t code, std::uint32_t word, int redShift, int blueShift) {
  int red = 0, green = 0, blue = 0;
  SplitScreenColorCode(code, &red, &green, &blue);
  auto scale = [&](int value, int shift) {
    // For example, a code red of 128 with the word's red channel 0xFF gives 0xFF x 128 / 255 =
    // 128; the product stays within 255 x 255, so it fits.
    const std::uint32_t v = static_cast<std::uint32_t>(std::clamp(value, 0, 255));
    return (((word >> shift) & 0xFFu) * v / 255u) << shift;
  };
  // Bits 24..31 of the word pass through untouched; the two shifts choose which byte is red and
  // which is blue.
  return (word & 0xFF000000u) | scale(red, redShift) | scale(green, 8) | scale(blue, blueShift);
}

void RectTrianglesHw(const BaseImageRect& rect, float offset, float xy[6][2]) {
  const float l = static_cast<float>(rect.left) - offset, t = static_cast<float>(rect.top) - offset;
  const float r = static_cast<float>(rect.right) - offset, b = static_cast<float>(rect.bottom) - offset;
  // The corners TL 0, TR 1, BL 2, BR 3 follow QUAD_ORDER_STANDARD_HW, and the two triangles share
  // the (l, b) to (r, t) diagonal.
  const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, b}, {l, b}, {r, t}};
  for (int i = 0; i < 6; ++i) {
    xy[i][0] = corners[i][0];
    xy[i][1] = corners[i][1];
  }
}

}  // namespace MdLib
