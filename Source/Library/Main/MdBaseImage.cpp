// Pixel formats, base images, colour codes and single-pixel access.
#include "MdBaseImage.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "MdBaseImagePixelBytes.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

// Lowest set bit and the run of set bits from there; 0 and 0 for a zero mask.
void MaskShiftWidth(std::uint32_t mask, std::uint8_t* shift, std::uint8_t* width) {
  // A zero mask has no set bit, so without this return the first scan below would never stop.
  if (mask == 0) {
    *shift = 0;
    *width = 0;
    return;
  }
  int s = 0;
  while (((mask >> s) & 1u) == 0) ++s;
  // Only the run of set bits that starts at the lowest set bit is counted. For example, 0x07E0
  // gives shift 5 and width 6. The s + w < 32 test stops the scan before it shifts by 32 when the
  // mask reaches bit 31, as with 0xFF000000 (shift 24, width 8).
  int w = 0;
  while (s + w < 32 && ((mask >> (s + w)) & 1u) != 0) ++w;
  *shift = static_cast<std::uint8_t>(s);
  *width = static_cast<std::uint8_t>(w);
}

// Writes every field of a plain mask-form format ahead of the palette.
void SetupMaskFields(ColorFormat* format, int bytesPerPixel, int colorBits, std::uint32_t redMask,
                     std::uint32_t greenMask, std::uint32_t blueMask, std::uint32_t alphaMask,
                     std::uint32_t unusedMask, int maxPaletteIndex) {
  // Each mask-form field is written and the channel-form fields are zeroed. The palette is never
  // touched, so a caller that needs one fills it afterwards.
  format->kind = COLOR_FORMAT_KIND_NORMAL;
  format->channelCount = 0;
  format->channelBits = 0;
  format->floatFlag = 0;
  format->bytesPerPixel = static_cast<std::uint8_t>(bytesPerPixel);
  format->colorBits = static_cast<std::uint8_t>(colorBits);
  format->redMask = redMask;
  format->greenMask = greenMask;
  format->blueMask = blueMask;
  format->alphaMask = alphaMask;
  format->unusedMask = unusedMask;
  MaskShiftWidth(redMask, &format->redShift, &format->redWidth);
  MaskShiftWidth(greenMask, &format->greenShift, &format->greenWidth);
  MaskShiftWidth(blueMask, &format->blueShift, &format->blueWidth);
  MaskShiftWidth(alphaMask, &format->alphaShift, &format->alphaWidth);
  MaskShiftWidth(unusedMask, &format->unusedShift, &format->unusedWidth);
  format->maxPaletteIndex = maxPaletteIndex;
}

// Rows are padded to whole 4-byte words (the size bound is kMaxBaseImageBytes).
std::int64_t PitchFor(std::int64_t width, int bytesPerPixel) {
  // For example, width 5 at 3 bytes a pixel gives 15 + 3 = 18, masked down to a pitch of 16. Width
  // 3 at 4 bytes stays at 12.
  return (width * bytesPerPixel + 3) & ~static_cast<std::int64_t>(3);
}

// Bytes of one level's blocks for a block kind, 0 for other kinds.
int BlockBytes(int kind) {
  // DXT1 blocks take 8 bytes. Every kind from DXT2 through BC7_SRGB takes 16.
  if (kind == COLOR_FORMAT_KIND_DXT1) return 8;
  if (kind >= COLOR_FORMAT_KIND_DXT2 && kind <= COLOR_FORMAT_KIND_BC7_SRGB) return 16;
  return 0;
}

// The caller must have set image->format first, because the kind and bytesPerPixel are read from
// it. The size fields are reset before any check, so a failed call still leaves a defined header
// with null pixels.
int CreateBaseImageCore(int width, int height, BASEIMAGE* image, const char* file, int line) {
  image->width = width;
  image->height = height;
  image->pitch = 0;
  image->pixels = nullptr;
  image->mipCount = 0;
  image->cubeFaceCount = 0;
  if (width < 0 || height < 0) return -1;
  std::int64_t bytes;
  const int blockBytes = BlockBytes(image->format.kind);
  // Any non-plain kind outside the block range gets blockBytes 0 and fails here.
  if (image->format.kind != COLOR_FORMAT_KIND_NORMAL) {
    // A block image is held as whole 4 x 4 blocks; it has no row pitch.
    if (blockBytes == 0) return -1;
    // For example, a DXT1 image of 5 x 3 needs 2 x 1 blocks, which is 16 bytes.
    bytes = ((static_cast<std::int64_t>(width) + 3) / 4) * ((static_cast<std::int64_t>(height) + 3) / 4) *
            blockBytes;
  } else {
    const std::int64_t pitch = PitchFor(width, image->format.bytesPerPixel);
    // The pitch is checked before it is narrowed to 32 bits. The total is checked again after it
    // is multiplied by the height. Both are held in 64 bits so the products cannot wrap.
    if (pitch > kMaxBaseImageBytes) return -1;
    image->pitch = static_cast<std::int32_t>(pitch);
    bytes = pitch * height;
  }
  if (bytes > kMaxBaseImageBytes) return -1;
  // The allocator is given this file and the line of the calling builder.
  image->pixels = AllocMemoryBlock(static_cast<std::size_t>(bytes), file, line);
  return image->pixels != nullptr ? 0 : -1;
}

// The screen's colour-code mode, set by the graphics system.
int g_screenHardwareActive = 0;
// The 32-bit software screen is assumed until SetScreenColorCodeMode runs.
int g_screenBitDepth = 32;

void ScreenFormat(ColorFormat* format) {
  // The software screen's formats: colour type 0 (16 bits) or 1 (32 bits),
  // without alpha and palette.
  if (g_screenBitDepth == 16) {
    // In the 32-bit case the top byte belongs to no mask, so it can become the format's unused
    // mask. MakeScreenColorCode then adds that mask to every code.
    SetupColorFormatFromMasks(format, 16, 0xF800, 0x07E0, 0x001F, 0);
  } else {
    SetupColorFormatFromMasks(format, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  }
}

// 8-bit channel value placed at the top of a channel of the given width.
std::uint32_t NarrowFrom8(int value, int width) {
  // The input is cut to its low 8 bits first, so 256 becomes 0. For example, 200 at width 5 gives
  // 200 >> 3 = 25, and at width 10 it gives 200 << 2 = 800.
  const std::uint32_t v = static_cast<std::uint32_t>(value) & 255u;
  if (width <= 8) return v >> (8 - width);
  return v << (width - 8);
}

// The value is scaled by 255 over PixelLowBits(width). A zero width, as for a format without
// alpha, returns 0. The product is taken in 64 bits so wide channels cannot overflow.
int ScaleTo255(std::uint32_t value, int width) {
  if (width <= 0) return 0;
  return static_cast<int>(static_cast<std::uint64_t>(value) * 255u / PixelLowBits(width));
}

// Float to int truncation that stays defined for any float.
int TruncateToInt(float f) {
  // A NaN is the only value that compares unequal to itself. Values beyond the int range are
  // clamped before the cast, because converting them directly is undefined. 2147483647.0f rounds
  // up to 2^31, so the >= test catches every float that does not fit.
  if (!(f == f)) return 0;
  if (f >= 2147483647.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(f);
}

// Decompresses a block image in place before single-pixel access and checks
// the coordinates; the pixel's address, or null.
std::uint8_t* PixelAddress(BASEIMAGE* image, int x, int y) {
  if (image == nullptr) return nullptr;
  // freeFlag 1 replaces the compressed data with ARGB8 pixels. The image's format and pitch have
  // therefore changed by the time the address is computed.
  if (image->format.kind != COLOR_FORMAT_KIND_NORMAL && DecompressBaseImage(image, 1) < 0) {
    return nullptr;
  }
  // The unsigned casts turn a negative coordinate into a huge value, so one comparison rejects
  // both sides of the range: x = -1 becomes 0xFFFFFFFF, which is at least the width.
  if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(image->width) ||
      static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(image->height) || image->pixels == nullptr) {
    return nullptr;
  }
  // The offsets are widened to pointer size before multiplying, so y * pitch is not formed in int.
  return static_cast<std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch +
         static_cast<std::ptrdiff_t>(x) * image->format.bytesPerPixel;
}

}  // namespace

// ---- Formats -------------------------------------------------------------

int SetupColorFormatFromMasks(ColorFormat* format, int colorBits, std::uint32_t redMask,
                              std::uint32_t greenMask, std::uint32_t blueMask,
                              std::uint32_t alphaMask, int channelCount, int channelBits,
                              int floatFlag) {
  // Clearing the whole record leaves kind 0 (plain pixels), a zeroed palette and maxPaletteIndex 0
  // for both forms.
  std::memset(format, 0, sizeof(*format));
  // Channel form is chosen only when both the count and the bit size are nonzero, and then the
  // masks stay zero. For example, 4 channels of 16 bits give 8 bytes a pixel.
  if (channelCount != 0 && channelBits != 0) {
    format->channelCount = static_cast<std::uint8_t>(channelCount);
    format->channelBits = static_cast<std::uint8_t>(channelBits);
    format->floatFlag = static_cast<std::uint8_t>(floatFlag);
    format->bytesPerPixel = static_cast<std::uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  format->colorBits = static_cast<std::uint8_t>(colorBits);
  format->bytesPerPixel = static_cast<std::uint8_t>(colorBits / 8);
  format->redMask = redMask;
  format->greenMask = greenMask;
  format->blueMask = blueMask;
  format->alphaMask = alphaMask;
  // The unused mask is every bit of PixelLowBits(colorBits) that none of the four channel masks
  // claims.
  format->unusedMask = PixelLowBits(colorBits) & ~(redMask | greenMask | blueMask | alphaMask);
  MaskShiftWidth(redMask, &format->redShift, &format->redWidth);
  MaskShiftWidth(greenMask, &format->greenShift, &format->greenWidth);
  MaskShiftWidth(blueMask, &format->blueShift, &format->blueWidth);
  MaskShiftWidth(alphaMask, &format->alphaShift, &format->alphaWidth);
  MaskShiftWidth(format->unusedMask, &format->unusedShift, &format->unusedWidth);
  return 0;
}

// For example, R5G6B5 has widths 5 + 6 + 5 = 16, equal to colorBits, so its unused mask becomes 0.
// The unused shift and width are left as they were.
int FixColorFormatUnusedMask(ColorFormat* format) {
  const int used = format->redWidth + format->greenWidth + format->blueWidth + format->alphaWidth;
  if (used == format->colorBits) {
    format->unusedMask = 0;
  } else {
    format->unusedMask = PixelLowBits(format->colorBits) &
                         ~(format->redMask | format->greenMask | format->blueMask | format->alphaMask);
  }
  return 0;
}

int SetupColorFormatARGB8(ColorFormat* format) {
  SetupMaskFields(format, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0);
  return 0;
}

int SetupColorFormatABGR8(ColorFormat* format) {
  SetupMaskFields(format, 4, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0);
  return 0;
}

int SetupColorFormatXRGB8(ColorFormat* format) {
  // The top byte is declared unused, not alpha. MakeFormatColorCode adds the unused mask, so every
  // XRGB8 code it makes carries 0xFF000000.
  SetupMaskFields(format, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000, 0);
  return 0;
}

int SetupColorFormatRGB8(ColorFormat* format) {
  SetupMaskFields(format, 3, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0);
  return 0;
}

int SetupColorFormatBGR8(ColorFormat* format) {
  SetupMaskFields(format, 3, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, 0, 0);
  return 0;
}

int SetupColorFormatR5G6B5(ColorFormat* format) {
  SetupMaskFields(format, 2, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0);
  return 0;
}

int SetupColorFormatX1R5G5B5(ColorFormat* format) {
  // Bit 15 is the unused bit, so codes made for this format always have 0x8000 set.
  SetupMaskFields(format, 2, 16, 0x7C00, 0x03E0, 0x001F, 0, 0x8000, 0);
  return 0;
}

int SetupColorFormatPalette(ColorFormat* format) {
  // This format has one byte a pixel and maxPaletteIndex 255. The masks describe a palette entry
  // read as 0xAARRGGBB, not the index byte itself.
  SetupMaskFields(format, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000, 255);
  return 0;
}

int SetupColorFormatGray(ColorFormat* format) {
  // Entry i becomes grey i with alpha 0.
  SetupColorFormatPalette(format);
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(i);
    format->palette[i] = ColorPaletteEntry{v, v, v, 0};
  }
  return 0;
}

// alphaFlag decides whether the top byte of a palette entry is alpha or unused. The palette is a
// 3-3-2 cube: red comes from bits 0-2, green from bits 3-5 and blue from bits 6-7. For example,
// index 77 (binary 01001101) gives red 5 * 255 / 7 = 182, green 36 and blue 85.
int SetupColorFormatPAL8(ColorFormat* format, int alphaFlag) {
  if (alphaFlag != 0) {
    SetupMaskFields(format, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 255);
  } else {
    SetupMaskFields(format, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000, 255);
  }
  for (int i = 0; i < 256; ++i) {
    ColorPaletteEntry& e = format->palette[i];
    e.red = static_cast<std::uint8_t>((i & 7) * 255 / 7);
    e.green = static_cast<std::uint8_t>(((i >> 3) & 7) * 255 / 7);
    e.blue = static_cast<std::uint8_t>(((i >> 6) & 3) * 85);
    e.alpha = static_cast<std::uint8_t>(alphaFlag != 0 ? 255 : 0);
  }
  return 0;
}

// ---- Base images ---------------------------------------------------------

int CreateARGB8BaseImage(int width, int height, BASEIMAGE* image) {
  // The format must be written before CreateBaseImageCore, because the core reads kind and
  // bytesPerPixel from it.
  SetupColorFormatARGB8(&image->format);
  return CreateBaseImageCore(width, height, image, __FILE__, __LINE__);
}

int CreateXRGB8BaseImage(int width, int height, BASEIMAGE* image) {
  SetupColorFormatXRGB8(&image->format);
  return CreateBaseImageCore(width, height, image, __FILE__, __LINE__);
}

int CreateRGB8BaseImage(int width, int height, BASEIMAGE* image) {
  SetupColorFormatRGB8(&image->format);
  return CreateBaseImageCore(width, height, image, __FILE__, __LINE__);
}

int CreatePAL8BaseImage(int width, int height, BASEIMAGE* image, int alphaFlag) {
  SetupColorFormatPAL8(&image->format, alphaFlag);
  return CreateBaseImageCore(width, height, image, __FILE__, __LINE__);
}

int CreateARGBF32BaseImage(int width, int height, BASEIMAGE* image) {
  // Four 32-bit float channels make 16 bytes a pixel. The memset makes the kind plain and the
  // masks zero.
  std::memset(&image->format, 0, sizeof(image->format));
  image->format.channelCount = 4;
  image->format.channelBits = 32;
  image->format.floatFlag = 1;
  image->format.bytesPerPixel = 16;
  return CreateBaseImageCore(width, height, image, __FILE__, __LINE__);
}

int CreateBaseImageWithFormat(int width, int height, const ColorFormat* format, BASEIMAGE* image) {
  // The copy is skipped when the given format is the image's own, because memcpy on overlapping
  // memory is undefined.
  if (&image->format != format) std::memcpy(&image->format, format, sizeof(*format));
  return CreateBaseImageCore(width, height, image, __FILE__, __LINE__);
}

int CreateSubBaseImage(const BASEIMAGE* source, int left, int top, int right, int bottom,
                       BASEIMAGE* view) {
  // Mip levels are packed after the top level. A view's pitch and offset could not describe them,
  // so such a source is rejected.
  if (left < 0 || top < 0 || left >= right || top >= bottom || right > source->width ||
      bottom > source->height || source->format.kind != COLOR_FORMAT_KIND_NORMAL ||
      source->mipCount > 1) {
    return -1;
  }
  // The whole header is copied, including the pitch and the pixel pointer, so the view steps
  // through the source's rows. view may be the source itself: the fields read below are not
  // changed before they are used.
  if (view != source) std::memcpy(view, source, sizeof(*view));
  view->width = right - left;
  view->height = bottom - top;
  if (source->pixels != nullptr) {
    // For example, left 2, top 3, 4 bytes a pixel and pitch 40 give an offset of 8 + 120 = 128
    // bytes.
    view->pixels = static_cast<std::uint8_t*>(source->pixels) +
                   static_cast<std::ptrdiff_t>(left) * source->format.bytesPerPixel +
                   static_cast<std::ptrdiff_t>(top) * source->pitch;
  }
  return 0;
}

int DisposeBaseImage(BASEIMAGE* image) {
  if (image->pixels != nullptr) FreeMemoryBlock(image->pixels);
  // The whole header is zeroed, format included, so the pixel pointer is null afterwards and a
  // second call frees nothing.
  std::memset(image, 0, sizeof(*image));
  return 0;
}

// The size follows the layout that the image loaders write: a block image is
// ((w + 3) / 4) x ((h + 3) / 4) blocks a level with w and h starting at the
// sides rounded up to 4 and halved (never below 1) for each further level; a
// plain image's top level is pitch x height and each further level is packed
// rows of the halved sides. So a copy of that many bytes always holds the
// whole data, also for sides that are not multiples of 4.
std::int64_t GetBaseImageDataSize(const BASEIMAGE* image) {
  const int kind = image->format.kind;
  if (kind > COLOR_FORMAT_KIND_BC7_SRGB) return -1;
  if (image->width < 0 || image->height < 0 || image->pitch < 0) return -1;
  // A mipCount of 0 and a mipCount of 1 both mean a single level.
  const int levels = image->mipCount < 2 ? 1 : image->mipCount;
  std::int64_t total = 0;
  // For example, ARGB8 of 10 x 6 with pitch 40 and mipCount 3 gives 240 + 5 * 3 * 4 + 2 * 1 * 4 =
  // 308 bytes.
  if (kind == COLOR_FORMAT_KIND_NORMAL) {
    total = static_cast<std::int64_t>(image->pitch) * image->height;
    std::int64_t w = image->width;
    std::int64_t h = image->height;
    for (int i = 1; i < levels; ++i) {
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
      total += w * h * image->format.bytesPerPixel;
    }
    return total;
  }
  const int blockBytes = BlockBytes(kind);
  // For example, DXT1 of 10 x 6 with mipCount 3 starts at 12 x 8 and gives 3 * 2 * 8 + 2 * 1 * 8 +
  // 1 * 1 * 8 = 72 bytes.
  std::int64_t w = (static_cast<std::int64_t>(image->width) + 3) & ~static_cast<std::int64_t>(3);
  std::int64_t h = (static_cast<std::int64_t>(image->height) + 3) & ~static_cast<std::int64_t>(3);
  for (int i = 0; i < levels; ++i) {
    total += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image) {
  // Only plain images of one byte a pixel hold palette indices.
  if (image->format.kind != COLOR_FORMAT_KIND_NORMAL || image->format.bytesPerPixel != 1 ||
      image->pixels == nullptr) {
    return -1;
  }
  int highest = 0;
  const std::uint8_t* row = static_cast<const std::uint8_t*>(image->pixels);
  // Rows are stepped by the pitch and only width bytes are read from each, so padding bytes never
  // count.
  for (int y = 0; y < image->height; ++y, row += image->pitch) {
    for (int x = 0; x < image->width; ++x) {
      // No byte can exceed 255, so the scan stops at the first one.
      if (row[x] == 255) return 255;
      if (row[x] > highest) highest = row[x];
    }
  }
  return highest;
}

// ---- Colour codes and pixel access -----------------------------------------

int SetScreenColorCodeMode(int hardwareActive, int bitDepth) {
  g_screenHardwareActive = hardwareActive;
  g_screenBitDepth = bitDepth;
  return 0;
}

std::uint32_t MakeScreenColorCode(int red, int green, int blue) {
  // The inputs are not masked in this case, so each must lie in 0..255 or it spills into the
  // neighbouring channel.
  if (g_screenHardwareActive != 0) {
    return 0xFF000000u | (static_cast<std::uint32_t>(red) << 16) |
           (static_cast<std::uint32_t>(green) << 8) | static_cast<std::uint32_t>(blue);
  }
  ColorFormat f;
  ScreenFormat(&f);
  // For example, at 16 bits, red 255, green 128 and blue 0 give 31 << 11 plus 32 << 5, which is
  // 0xF800 + 0x0400, before the unused mask is added.
  return (NarrowFrom8(blue, f.blueWidth) << f.blueShift) + (NarrowFrom8(green, f.greenWidth) << f.greenShift) +
         (NarrowFrom8(red, f.redWidth) << f.redShift) + f.unusedMask;
}

int SplitScreenColorCode(std::uint32_t code, int* red, int* green, int* blue) {
  if (g_screenHardwareActive != 0) {
    if (red != nullptr) *red = static_cast<int>((code >> 16) & 255);
    if (green != nullptr) *green = static_cast<int>((code >> 8) & 255);
    if (blue != nullptr) *blue = static_cast<int>(code & 255);
    return 0;
  }
  ColorFormat f;
  ScreenFormat(&f);
  // Each field is scaled back to 0..255 with ScaleTo255, so a narrow channel returns to the full
  // range.
  if (red != nullptr) *red = ScaleTo255((code & f.redMask) >> f.redShift, f.redWidth);
  if (green != nullptr) *green = ScaleTo255((code & f.greenMask) >> f.greenShift, f.greenWidth);
  if (blue != nullptr) *blue = ScaleTo255((code & f.blueMask) >> f.blueShift, f.blueWidth);
  return 0;
}

std::uint32_t MakeFormatColorCode(const ColorFormat* format, int red, int green, int blue, int alpha) {
  // Channel form is packed only for 8-bit channels, red in the low byte. For example, 3 channels
  // with r 1, g 2 and b 3 give 0x030201. Every other bit size gives 0.
  if (format->channelCount != 0) {
    if (format->channelBits != 8) return 0;
    const std::uint32_t r = static_cast<std::uint32_t>(red) & 255u;
    const std::uint32_t g = static_cast<std::uint32_t>(green) & 255u;
    const std::uint32_t b = static_cast<std::uint32_t>(blue) & 255u;
    const std::uint32_t a = static_cast<std::uint32_t>(alpha) & 255u;
    switch (format->channelCount) {
      case 1: return r;
      case 2: return r | g << 8;
      case 3: return r | g << 8 | b << 16;
      default: return r | g << 8 | b << 16 | a << 24;
    }
  }
  // Alpha is added only when the format has an alpha channel. The fields do not overlap, so +
  // builds the same value as |.
  if (format->bytesPerPixel > 1) {
    std::uint32_t v = (NarrowFrom8(red, format->redWidth) << format->redShift) +
                      (NarrowFrom8(green, format->greenWidth) << format->greenShift) +
                      (NarrowFrom8(blue, format->blueWidth) << format->blueShift);
    if (format->alphaWidth != 0) v += NarrowFrom8(alpha, format->alphaWidth) << format->alphaShift;
    return v + format->unusedMask;
  }
  // The closest palette entry is picked by squared RGB distance; alpha is ignored. Ties keep the
  // lowest index, and an exact match ends the scan. For example, on the grey palette red 10, green
  // 20, blue 30 picks index 20, at distance 200.
  if (format->bytesPerPixel == 1) {
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < 256; ++i) {
      const ColorPaletteEntry& e = format->palette[i];
      const int db = e.blue - blue;
      const int dg = e.green - green;
      const int dr = e.red - red;
      const int d = db * db + dg * dg + dr * dr;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
        if (d == 0) break;
      }
    }
    return static_cast<std::uint32_t>(best);
  }
  return 0;
}

int SplitFormatColorCodeF(const ColorFormat* format, std::uint32_t pixel, int* red, int* green,
                          int* blue, int* alpha) {
  const std::uint32_t r = (pixel & format->redMask) >> format->redShift;
  const std::uint32_t g = (pixel & format->greenMask) >> format->greenShift;
  const std::uint32_t b = (pixel & format->blueMask) >> format->blueShift;
  const std::uint32_t a = (pixel & format->alphaMask) >> format->alphaShift;
  // With 8-bit red, green and blue the fields are returned raw. Alpha is still scaled unless it is
  // 8 bits wide, and it comes out 0 for a format without alpha.
  if (format->redWidth == 8 && format->greenWidth == 8 && format->blueWidth == 8) {
    if (red != nullptr) *red = static_cast<int>(r);
    if (green != nullptr) *green = static_cast<int>(g);
    if (blue != nullptr) *blue = static_cast<int>(b);
    if (alpha != nullptr) *alpha = format->alphaWidth == 8 ? static_cast<int>(a) : ScaleTo255(a, format->alphaWidth);
    return 0;
  }
  if (red != nullptr) *red = ScaleTo255(r, format->redWidth);
  if (green != nullptr) *green = ScaleTo255(g, format->greenWidth);
  if (blue != nullptr) *blue = ScaleTo255(b, format->blueWidth);
  if (alpha != nullptr) *alpha = ScaleTo255(a, format->alphaWidth);
  return 0;
}

std::uint32_t GetBaseImagePixelARGB(const BASEIMAGE* image, int x, int y) {
  // Every failure returns 0, which cannot be told apart from a pixel that reads as 0.
  if (image == nullptr || image->pixels == nullptr) return 0;
  if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(image->width) ||
      static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(image->height)) {
    return 0;
  }
  const ColorFormat& f = image->format;
  const int bpp = f.bytesPerPixel;
  if (f.kind != COLOR_FORMAT_KIND_NORMAL || bpp < 2 || bpp > 4) return 0;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(image->pixels) +
                          static_cast<std::ptrdiff_t>(y) * image->pitch + static_cast<std::ptrdiff_t>(x) * bpp;
  const std::uint32_t v = ReadPixelBytes(p, bpp);
  // Each channel goes to the top of its byte, widened by shifting.
  auto top = [](std::uint32_t value, int width, int byteTop) -> std::uint32_t {
    if (width <= 0) return 0;
    if (width > 8) return (value >> (width - 8)) << (byteTop - 8);
    return value << (byteTop - width);
  };
  std::uint32_t result = top((v & f.redMask) >> f.redShift, f.redWidth, 24) |
                         top((v & f.greenMask) >> f.greenShift, f.greenWidth, 16) |
                         top((v & f.blueMask) >> f.blueShift, f.blueWidth, 8);
  // When the format has no alpha channel, the alpha byte of the result stays 0.
  if (f.alphaWidth != 0) result |= top((v & f.alphaMask) >> f.alphaShift, f.alphaWidth, 32);
  return result;
}

int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha) {
  // PixelAddress may decompress a block image in place, so the format read below is the one that
  // results.
  const std::uint8_t* p = PixelAddress(image, x, y);
  if (p == nullptr) return -1;
  const ColorFormat& f = image->format;
  if (f.floatFlag != 0) {
    int* out[4] = {red, green, blue, alpha};
    // At most four channels are read. Outputs beyond channelCount are left unchanged.
    const int count = f.channelCount < 4 ? f.channelCount : 4;
    if (f.channelBits == 16) {
      for (int c = 0; c < count; ++c) {
        std::uint16_t h;
        std::memcpy(&h, p + 2 * c, 2);
        // Float channels are scaled by 255 and truncated, so 1.0 gives 255 and values above 1.0 go
        // past 255.
        if (out[c] != nullptr) *out[c] = TruncateToInt(HalfToFloat(h) * 255.0f);
      }
      return 0;
    }
    if (f.channelBits == 32) {
      for (int c = 0; c < count; ++c) {
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        if (out[c] != nullptr) *out[c] = TruncateToInt(v * 255.0f);
      }
      return 0;
    }
    return -1;
  }
  const int bpp = f.bytesPerPixel;
  if (bpp == 1) {
    // The pixel byte indexes the 256-entry palette, so every byte value is in range.
    const ColorPaletteEntry& e = f.palette[*p];
    if (red != nullptr) *red = e.red;
    if (green != nullptr) *green = e.green;
    if (blue != nullptr) *blue = e.blue;
    if (alpha != nullptr) *alpha = e.alpha;
    return 0;
  }
  if (bpp < 2 || bpp > 4) return -1;
  return SplitFormatColorCodeF(&f, ReadPixelBytes(p, bpp), red, green, blue, alpha);
}

int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha) {
  std::uint8_t* p = PixelAddress(image, x, y);
  if (p == nullptr) return -1;
  const ColorFormat& f = image->format;
  if (f.floatFlag != 0) {
    // The inverse of the read path: 255 becomes 1.0. Values outside 0..255 are stored outside
    // 0.0..1.0.
    const float values[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
    const int count = f.channelCount < 4 ? f.channelCount : 4;
    if (f.channelBits == 16) {
      for (int c = 0; c < count; ++c) {
        const std::uint16_t h = FloatToHalf(values[c]);
        std::memcpy(p + 2 * c, &h, 2);
      }
      return 0;
    }
    if (f.channelBits == 32) {
      for (int c = 0; c < count; ++c) std::memcpy(p + 4 * c, &values[c], 4);
      return 0;
    }
    return -1;
  }
  const int bpp = f.bytesPerPixel;
  if (bpp < 1 || bpp > 4) return -1;
  // For one byte a pixel, MakeFormatColorCode returns the nearest palette index, so the stored
  // byte is an index and not a packed colour.
  WritePixelBytes(p, bpp, MakeFormatColorCode(&f, red, green, blue, alpha));
  return 0;
}

float HalfToFloat(std::uint16_t half) {
  // The exponent is re-biased by 112, the difference between the float bias of 127 and the half
  // bias of 15. For example, 0x3C00 has exponent 15, which becomes 127, giving 1.0.
  if (half == 0) return 0.0f;
  const std::uint32_t bits = (static_cast<std::uint32_t>(half & 0x8000u) << 16) |
                             ((((half >> 10) & 31u) + 112u) << 23) |
                             (static_cast<std::uint32_t>(half & 0x3FFu) << 13);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::uint16_t FloatToHalf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t exponent = (bits >> 23) & 255u;
  // Floats with an exponent field below 112 become 0 with the sign dropped, and larger exponents
  // are capped at 31. The mantissa is cut to 10 bits, not rounded. For example, 1.0f (0x3F800000)
  // has exponent 127, giving 15 and 0x3C00.
  if (bits == 0 || exponent < 112) return 0;
  std::uint32_t e = exponent - 112;
  if (e > 31) e = 31;
  return static_cast<std::uint16_t>(((bits >> 16) & 0x8000u) | (e << 10) | ((bits >> 13) & 0x3FFu));
}

std::uint32_t PackColorARGB(int red, int green, int blue, int alpha) {
  // Alpha is not masked, so it must lie in 0..255 or its high bits are lost in the shift.
  return (static_cast<std::uint32_t>(alpha) << 24) | ((static_cast<std::uint32_t>(red) & 255u) << 16) |
         ((static_cast<std::uint32_t>(green) & 255u) << 8) | (static_cast<std::uint32_t>(blue) & 255u);
}

ColorF* MakeColorF(ColorF* record, float red, float green, float blue, float alpha) {
  record->red = red;
  record->green = green;
  record->blue = blue;
  record->alpha = alpha;
  // The record is returned so the call can be used inside an expression.
  return record;
}

}  // namespace MdLib
