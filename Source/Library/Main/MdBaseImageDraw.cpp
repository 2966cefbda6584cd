// In-place drawing and resampling of BASEIMAGE pixels.
#include "MdBaseImageDraw.h"

#include <algorithm>
#include <cstring>

#include "MdBaseImageModule.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

// Offsets are 64-bit so that y * pitch cannot overflow int on large images.
inline std::uint8_t* PixelAt(const BASEIMAGE* image, std::int64_t x, std::int64_t y, int bytesPerPixel) {
  return static_cast<std::uint8_t*>(image->pixels) + y * image->pitch + x * bytesPerPixel;
}

// Stores the low bytesPerPixel bytes (1 to 4) of value, little-endian.
inline void StorePixel(std::uint8_t* p, std::uint32_t value, int bytesPerPixel) {
  for (int i = 0; i < bytesPerPixel; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The inverse of StorePixel: bytes read little-endian into the low bytes.
inline std::uint32_t LoadPixel(const std::uint8_t* p, int bytesPerPixel) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytesPerPixel; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return value;
}

// The clip shared by the clear and the fill: false when the request is
// refused. An empty result after clipping is accepted (width or height 0).
bool ClipImageRect(const BASEIMAGE* image, int x, int y, int width, int height, std::int64_t* left,
                   std::int64_t* top, std::int64_t* right, std::int64_t* bottom) {
  if (image->pixels == nullptr) return false;
  // These cases are refusals. A rectangle that only misses on the negative side passes and clips
  // to empty: x = -5 with width 3 gives left 0 and right -2.
  if (x >= image->width || width <= 0 || y >= image->height || height <= 0) return false;
  *left = std::max<std::int64_t>(x, 0);
  *top = std::max<std::int64_t>(y, 0);
  *right = std::min<std::int64_t>(static_cast<std::int64_t>(x) + width, image->width);
  *bottom = std::min<std::int64_t>(static_cast<std::int64_t>(y) + height, image->height);
  return true;
}

// Fills [left, right) x [top, bottom) with the pixel value (1 to 4 bytes).
void FillPixels(BASEIMAGE* image, std::int64_t left, std::int64_t top, std::int64_t right,
                std::int64_t bottom, std::uint32_t value, int bytesPerPixel) {
  // An empty rectangle writes nothing.
  if (right <= left || bottom <= top) return;
  for (std::int64_t y = top; y < bottom; ++y) {
    std::uint8_t* p = PixelAt(image, left, y, bytesPerPixel);
    if (bytesPerPixel == 1) {
      // One-byte pixels take a whole row at once with memset.
      std::memset(p, static_cast<int>(value & 0xFF), static_cast<std::size_t>(right - left));
      continue;
    }
    for (std::int64_t x = left; x < right; ++x, p += bytesPerPixel) StorePixel(p, value, bytesPerPixel);
  }
}

// The value a fill writes: a 1-byte pixel is the red argument (an index).
std::uint32_t FillValue(const BASEIMAGE* image, int red, int green, int blue, int alpha) {
  // For example, red 300 stores 300 & 0xFF = 44 as the index.
  if (image->format.bytesPerPixel == 1) return static_cast<std::uint32_t>(red) & 0xFF;
  return MakeFormatColorCode(&image->format, red, green, blue, alpha);
}

// Compressed kinds count as having alpha. Channel formats count when they have four channels; mask
// formats count when the alpha mask is set.
bool HasAlpha(const ColorFormat& format) {
  if (format.kind != COLOR_FORMAT_KIND_NORMAL) return true;
  if (format.channelCount != 0) return format.channelCount == 4;
  return format.alphaMask != 0;
}

// Only A8R8G8B8 with no unused bits passes, the layout whose fourth byte the premultiply loop
// reads as alpha.
bool IsExactARGB8(const ColorFormat& format) {
  return format.kind == COLOR_FORMAT_KIND_NORMAL && format.channelCount == 0 &&
         format.floatFlag == 0 && format.colorBits == 32 && format.bytesPerPixel == 4 &&
         format.unusedMask == 0 && format.alphaMask == 0xFF000000u && format.redMask == 0x00FF0000u &&
         format.greenMask == 0x0000FF00u && format.blueMask == 0x000000FFu;
}

// Lowest set bit of a non-zero mask.
int MaskShift(std::uint32_t mask) {
  int shift = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

// Zeroes the bytes of every pixel in the clipped rectangle whatever the format kind. Returns -1
// when the request is refused and 0 otherwise, including when the clip is empty.
int ClearBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height) {
  std::int64_t left, top, right, bottom;
  if (image == nullptr || !ClipImageRect(image, x, y, width, height, &left, &top, &right, &bottom)) return -1;
  if (right <= left || bottom <= top) return 0;
  const int bytesPerPixel = image->format.bytesPerPixel;
  const std::size_t span = static_cast<std::size_t>((right - left) * bytesPerPixel);
  for (std::int64_t row = top; row < bottom; ++row) std::memset(PixelAt(image, left, row, bytesPerPixel), 0, span);
  return 0;
}

// Returns 0 even when nothing is drawn because of a null image or an unsupported format.
int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha) {
  if (image == nullptr || image->pixels == nullptr) return 0;
  const int bytesPerPixel = image->format.bytesPerPixel;
  if (bytesPerPixel < 1 || bytesPerPixel > 4 || image->format.kind != COLOR_FORMAT_KIND_NORMAL) return 0;
  FillPixels(image, 0, 0, image->width, image->height, FillValue(image, red, green, blue, alpha),
             bytesPerPixel);
  return 0;
}

int FillBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha) {
  std::int64_t left, top, right, bottom;
  if (image == nullptr || !ClipImageRect(image, x, y, width, height, &left, &top, &right, &bottom)) return -1;
  const int bytesPerPixel = image->format.bytesPerPixel;
  // A refusal by ClipImageRect gives -1, but an unsupported format gives 0 with nothing drawn.
  if (bytesPerPixel < 1 || bytesPerPixel > 4 || image->format.kind != COLOR_FORMAT_KIND_NORMAL) return 0;
  FillPixels(image, left, top, right, bottom, FillValue(image, red, green, blue, alpha), bytesPerPixel);
  return 0;
}

// The circle is drawn with the integer midpoint method: x walks out from 0 while y steps down from
// the radius as the decision value d says. Pixels off the image are skipped one by one. A filled
// circle draws whole row spans instead of the eight symmetric points.
int DrawBaseImageCircle(BASEIMAGE* image, int centerX, int centerY, int radius, int red, int green,
                        int blue, int alpha, int fillFlag) {
  if (image == nullptr || image->pixels == nullptr) return 0;
  const int bytesPerPixel = image->format.bytesPerPixel;
  if (bytesPerPixel < 1 || bytesPerPixel > 4 || image->format.kind != COLOR_FORMAT_KIND_NORMAL) return 0;
  const std::uint32_t color = MakeFormatColorCode(&image->format, red, green, blue, alpha);
  const std::int64_t width = image->width;
  const std::int64_t height = image->height;
  const std::int64_t cx = centerX;
  const std::int64_t cy = centerY;

  auto plot = [&](std::int64_t px, std::int64_t py) {
    if (px < 0 || py < 0 || px >= width || py >= height) return;
    StorePixel(PixelAt(image, px, py, bytesPerPixel), color, bytesPerPixel);
  };

  // One flag per image row, so a row reached twice keeps the first span drawn. At x = 0 the rows
  // cy + 0 and cy - 0 are the same row, for example.
  std::uint8_t* rowDone = nullptr;
  auto span = [&](std::int64_t row, std::int64_t from, std::int64_t to) {
    if (row < 0 || row >= height || rowDone[row]) return;
    rowDone[row] = 1;
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, width - 1);
    if (to >= from) FillPixels(image, from, row, to + 1, row + 1, color, bytesPerPixel);
  };

  if (fillFlag) {
    rowDone = static_cast<std::uint8_t*>(
        MD_ALLOC_ZEROED(static_cast<std::size_t>(height > 0 ? height : 0)));
    if (rowDone == nullptr) return -1;
  }

  std::int64_t x = 0;
  std::int64_t y = radius;
  // Worked example for radius 2. At (0, 2), d = -1; since d is negative, d becomes 5 and x becomes
  // 1. At (1, 2), d is not negative, so d becomes 5 + 4 * (1 - 2) + 10 = 11 and y becomes 1. Then
  // x becomes 2 and the loop ends.
  std::int64_t d = 3 - 2 * static_cast<std::int64_t>(radius);
  while (y >= x) {
    if (fillFlag) {
      span(cy + x, cx - y, cx + y);
      span(cy - x, cx - y, cx + y);
      // The rows cy ± y are filled only on the step before y shrinks, when x is widest for that y.
      if (d >= 0) {
        span(cy + y, cx - x, cx + x);
        span(cy - y, cx - x, cx + x);
      }
    } else {
      plot(cx + x, cy + y);
      plot(cx - x, cy + y);
      plot(cx + x, cy - y);
      plot(cx - x, cy - y);
      plot(cx + y, cy + x);
      plot(cx - y, cy + x);
      plot(cx + y, cy - x);
      plot(cx - y, cy - x);
    }
    if (d >= 0) {
      d += 4 * (x - y) + 10;
      --y;
    } else {
      d += 4 * x + 6;
    }
    ++x;
  }

  FreeMemoryBlock(rowDone);
  return 0;
}

// Returns 0 without change when the format has no alpha and -1 on failure. It decompresses,
// converts to ARGB8 when needed, then replaces each colour byte through the alpha table row.
// BuildBaseImageTables runs first so that AlphaMulRow has tables to return.
int PremultiplyBaseImageAlpha(BASEIMAGE* image) {
  if (image == nullptr) return -1;
  if (!HasAlpha(image->format)) return 0;
  if (image->pixels == nullptr) return -1;
  if (image->format.kind != COLOR_FORMAT_KIND_NORMAL && DecompressBaseImage(image, 1) != 0) return -1;

  if (!IsExactARGB8(image->format)) {
    BASEIMAGE converted;
    std::memset(&converted, 0, sizeof(converted));
    if (CreateARGB8BaseImage(image->width, image->height, &converted) != 0) {
      FreeMemoryBlock(converted.pixels);
      return -1;
    }
    if (CopyBaseImageRect(0, 0, image->width, image->height, 0, 0, image, &converted) != 0) {
      FreeMemoryBlock(converted.pixels);
      return -1;
    }
    FreeMemoryBlock(image->pixels);
    *image = converted;
  }

  BuildBaseImageTables();
  for (int y = 0; y < image->height; ++y) {
    std::uint8_t* p = PixelAt(image, 0, y, 4);
    for (int x = 0; x < image->width; ++x, p += 4) {
      // In little-endian ARGB8, bytes 0 to 2 are blue, green and red, and byte 3 is alpha.
      const std::uint8_t* row = AlphaMulRow(p[3]);
      p[0] = row[p[0]];
      p[1] = row[p[1]];
      p[2] = row[p[2]];
    }
  }
  return 0;
}

// Returns -1 for an empty or pixel-less image, and 0 with nothing changed for an unsupported
// format.
int FlipBaseImageX(BASEIMAGE* image) {
  if (image == nullptr || image->width <= 0 || image->height <= 0 || image->pixels == nullptr) return -1;
  const int bytesPerPixel = image->format.bytesPerPixel;
  if (bytesPerPixel < 1 || bytesPerPixel > 4 || image->format.kind != COLOR_FORMAT_KIND_NORMAL) return 0;
  for (int y = 0; y < image->height; ++y) {
    std::uint8_t* left = PixelAt(image, 0, y, bytesPerPixel);
    std::uint8_t* right = PixelAt(image, image->width - 1, y, bytesPerPixel);
    // The pixels are swapped from both ends inwards, so the middle pixel of an odd width stays
    // put.
    for (; left < right; left += bytesPerPixel, right -= bytesPerPixel) {
      std::swap_ranges(left, left + bytesPerPixel, right);
    }
  }
  return 0;
}

// The return codes differ from FlipBaseImageX: a compressed kind gives -1, and missing pixels or a
// zero width give 0.
int FlipBaseImageY(BASEIMAGE* image) {
  if (image == nullptr || image->format.kind != COLOR_FORMAT_KIND_NORMAL) return -1;
  const int bytesPerPixel = image->format.bytesPerPixel;
  if (bytesPerPixel < 1 || bytesPerPixel > 4 || image->pixels == nullptr || image->width <= 0) return 0;
  const std::size_t rowBytes = static_cast<std::size_t>(image->width) * bytesPerPixel;
  // height / 2 pairs are swapped. A height of 5 swaps rows 0 and 4 and rows 1 and 3, and row 2
  // stays.
  for (int i = 0; i < image->height / 2; ++i) {
    std::uint8_t* upper = PixelAt(image, 0, i, bytesPerPixel);
    std::uint8_t* lower = PixelAt(image, 0, image->height - 1 - i, bytesPerPixel);
    std::swap_ranges(upper, upper + rowBytes, lower);
  }
  return 0;
}

// Each output pixel is the truncated channel-by-channel mean of its 2x2 block, or of a pair or a
// single pixel when a side is 1. Returns -1 on a bad argument and 0 otherwise.
int DownsampleHalfBlt(const ColorFormat* format, void* destPixels, int destPitch,
                      const void* sourcePixels, int sourcePitch, int destX, int destY, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight) {
  if (format == nullptr || destPixels == nullptr || sourcePixels == nullptr) return -1;
  // A side of 0 passes and then writes nothing, since the output side is 0.
  auto sideOk = [](int side) { return side == 1 || (side >= 0 && side % 2 == 0); };
  if (!sideOk(sourceWidth) || !sideOk(sourceHeight)) return -1;
  const bool oneByOne = sourceWidth == 1 && sourceHeight == 1;
  // Other depths are accepted only for a 1x1 source, which returns 0 without writing.
  if (format->colorBits != 16 && format->colorBits != 32) return oneByOne ? 0 : -1;
  const int bytesPerPixel = format->colorBits / 8;

  // Each present channel as (mask, shift); bits outside the masks become 0.
  const std::uint32_t masks[4] = {format->redMask, format->greenMask, format->blueMask, format->alphaMask};
  std::uint32_t channelMask[4];
  int channelShift[4];
  int channels = 0;
  // Absent channels are skipped, so channels ends up holding 1 to 4 entries.
  for (std::uint32_t mask : masks) {
    if (mask == 0) continue;
    channelMask[channels] = mask;
    channelShift[channels] = MaskShift(mask);
    ++channels;
  }

  const auto* source = static_cast<const std::uint8_t*>(sourcePixels);
  auto* dest = static_cast<std::uint8_t*>(destPixels);
  auto sourceAt = [&](std::int64_t x, std::int64_t y) {
    return LoadPixel(source + (sourceY + y) * sourcePitch + (sourceX + x) * bytesPerPixel, bytesPerPixel);
  };
  auto destAt = [&](std::int64_t x, std::int64_t y) {
    // The pitch is widened so that the row offset is computed in 64 bits.
    return dest + (destY + y) * static_cast<std::int64_t>(destPitch) + (destX + x) * bytesPerPixel;
  };
  // The average of `count` pixels (1, 2 or 4; shift = log2 count), channel by channel.
  auto average = [&](const std::uint32_t* pixels, int count, int shift) {
    std::uint32_t result = 0;
    for (int c = 0; c < channels; ++c) {
      std::uint32_t sum = 0;
      for (int i = 0; i < count; ++i) sum += (pixels[i] & channelMask[c]) >> channelShift[c];
      // For a 565 green mask of 0x07E0 with shift 5, the greens 63, 63, 0 and 0 sum to 126. Then
      // 126 >> 2 = 31, and 31 << 5 = 0x3E0.
      result |= ((sum >> shift) << channelShift[c]) & channelMask[c];
    }
    return result;
  };

  // A side of 1 stays 1. A 1x4 source gives 1x2, each pixel the average of a vertical pair.
  const int outWidth = sourceWidth == 1 ? 1 : sourceWidth / 2;
  const int outHeight = sourceHeight == 1 ? 1 : sourceHeight / 2;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      std::uint32_t pixels[4];
      std::uint32_t value;
      if (oneByOne) {
        pixels[0] = sourceAt(0, 0);
        value = average(pixels, 1, 0);
      } else if (sourceWidth == 1) {
        pixels[0] = sourceAt(0, 2 * y);
        pixels[1] = sourceAt(0, 2 * y + 1);
        value = average(pixels, 2, 1);
      } else if (sourceHeight == 1) {
        pixels[0] = sourceAt(2 * x, 0);
        pixels[1] = sourceAt(2 * x + 1, 0);
        value = average(pixels, 2, 1);
      } else {
        pixels[0] = sourceAt(2 * x, 2 * y);
        pixels[1] = sourceAt(2 * x + 1, 2 * y);
        pixels[2] = sourceAt(2 * x, 2 * y + 1);
        pixels[3] = sourceAt(2 * x + 1, 2 * y + 1);
        value = average(pixels, 4, 2);
      }
      StorePixel(destAt(x, y), value, bytesPerPixel);
    }
  }
  return 0;
}

}  // namespace MdLib
