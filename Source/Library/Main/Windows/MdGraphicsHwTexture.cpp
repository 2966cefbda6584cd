// The mip-level arithmetic of the hardware back ends' uploads (see the header).
#include "MdGraphicsHwTexture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "MdBaseImageDraw.h"

namespace MdLib {

void DownsampleLevelHw(const ColorFormat* format, std::uint8_t* source, std::uint8_t* dest, int pitch, int w, int h,
                       int bufferWidth, int bufferHeight) {
  const int bpp = format->bytesPerPixel;
  // An odd width above 1 is first made even by repeating each row's last pixel one column to the
  // right, which needs a spare column in the buffer (w < bufferWidth). For example, w 5 copies
  // column 4 into column 5 and becomes 6, so the next level is 3 wide. A side of 1 is left as it
  // is.
  if (w > 1 && (w & 1) != 0 && w < bufferWidth) {
    for (int y = 0; y < h; ++y) {
      std::memcpy(source + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(w) * bpp,
                  source + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(w - 1) * bpp,
                  static_cast<std::size_t>(bpp));
    }
    ++w;
  }
  // An odd height is handled the same way: the last row, already widened, is repeated into row h.
  if (h > 1 && (h & 1) != 0 && h < bufferHeight) {
    std::memcpy(source + static_cast<std::ptrdiff_t>(h) * pitch, source + static_cast<std::ptrdiff_t>(h - 1) * pitch,
                static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp));
    ++h;
  }
  // Box averaging is tried only for a masked pixel layout (no channel list) of 16 or 32 bits whose
  // sides are now even or 1. An odd side that had no spare room in the buffer, or a nonzero answer
  // from DownsampleHalfBlt, falls through to point sampling.
  const bool averaged = format->channelCount == 0 && (format->colorBits == 16 || format->colorBits == 32) &&
                        (w == 1 || w % 2 == 0) && (h == 1 || h % 2 == 0);
  if (averaged && DownsampleHalfBlt(format, dest, pitch, source, pitch, 0, 0, 0, 0, w, h) == 0) return;
  // In point sampling, each destination pixel takes the top-left pixel of its 2 x 2 group, and the
  // min clamps keep a side of 1 reading its only row or column.
  const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
  for (int y = 0; y < nh; ++y) {
    const int sy = std::min(h - 1, y * 2);
    for (int x = 0; x < nw; ++x) {
      const int sx = std::min(w - 1, x * 2);
      std::memcpy(dest + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bpp,
                  source + static_cast<std::ptrdiff_t>(sy) * pitch + static_cast<std::ptrdiff_t>(sx) * bpp,
                  static_cast<std::size_t>(bpp));
    }
  }
}

BaseImageRect MipLevelRectHw(const BaseImageRect& rect, int level, int mipWidth, int mipHeight) {
  // Worked: rect {4, 4, 6, 6} at level 2 of a 6 x 6 level 0 (mipWidth 1) shifts to {1, 1, 1, 1},
  // widens to {1, 1, 2, 2}, and is moved back to {0, 0, 1, 1}.
  BaseImageRect r{rect.left >> level, rect.top >> level, rect.right >> level, rect.bottom >> level};
  if (r.right <= r.left) r.right = r.left + 1;
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  if (r.right > mipWidth) {
    r.left -= r.right - mipWidth;
    r.right = mipWidth;
  }
  if (r.bottom > mipHeight) {
    r.top -= r.bottom - mipHeight;
    r.bottom = mipHeight;
  }
  return r;
}

}  // namespace MdLib
