// Pixel formats and software bitmaps: the ColorFormat record that every image
// path describes its pixels with, the BASEIMAGE that holds a bitmap, their
// builders, colour codes and single-pixel access, block decompression and the
// rectangle converter between any two formats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MdLib {

// ColorFormat::kind: plain pixels, or 4 x 4 pixel blocks.
constexpr std::uint8_t COLOR_FORMAT_KIND_NORMAL = 0;
constexpr std::uint8_t COLOR_FORMAT_KIND_DXT1 = 1;      // 8 bytes a block
constexpr std::uint8_t COLOR_FORMAT_KIND_DXT2 = 2;      // 16 bytes a block from here on
constexpr std::uint8_t COLOR_FORMAT_KIND_DXT3 = 3;
constexpr std::uint8_t COLOR_FORMAT_KIND_DXT4 = 4;
constexpr std::uint8_t COLOR_FORMAT_KIND_DXT5 = 5;
constexpr std::uint8_t COLOR_FORMAT_KIND_BC7 = 6;
constexpr std::uint8_t COLOR_FORMAT_KIND_BC7_SRGB = 7;

// One palette entry; read as a 32-bit little-endian value it is 0xAARRGGBB.
struct ColorPaletteEntry {
  std::uint8_t blue;
  std::uint8_t green;
  std::uint8_t red;
  std::uint8_t alpha;
};

// Pixel format. Mask form (channelCount 0): a pixel is a little-endian integer
// of bytesPerPixel bytes and channel c is (pixel & cMask) >> cShift, cWidth
// bits wide; with one byte per pixel the pixel is a palette index and the
// masks describe a palette entry read as 0xAARRGGBB. Channel form
// (channelCount 1..4): that many equal channels of channelBits bits in the
// order R, G, B, A, floating point when floatFlag is 1 (16: half, 32: single).
struct ColorFormat {
  std::uint8_t kind;           // COLOR_FORMAT_KIND_*
  std::uint8_t channelCount;   // 0 = mask form
  std::uint8_t channelBits;    // 8, 16 or 32 in channel form
  std::uint8_t floatFlag;
  std::uint8_t bytesPerPixel;  // 0 for block kinds
  std::uint8_t colorBits;      // bits of a mask-form pixel; 4 (DXT1) or 8 for block kinds
  std::uint8_t unusedShift;
  std::uint8_t unusedWidth;
  std::uint8_t redWidth;
  std::uint8_t greenWidth;
  std::uint8_t blueWidth;
  std::uint8_t alphaWidth;
  std::uint8_t redShift;
  std::uint8_t greenShift;
  std::uint8_t blueShift;
  std::uint8_t alphaShift;
  std::uint32_t redMask;
  std::uint32_t greenMask;
  std::uint32_t blueMask;
  std::uint32_t alphaMask;
  std::uint32_t unusedMask;
  std::int32_t maxPaletteIndex;  // 255 in the 8-bit palette formats, 0 otherwise
  ColorPaletteEntry palette[256];
};

// A software bitmap. pixels is owned by the image, never by a sub-image view.
struct BASEIMAGE {
  ColorFormat format;
  std::int32_t width;
  std::int32_t height;
  std::int32_t pitch;          // bytes from one row to the next
  void* pixels;
  std::int32_t mipCount;       // 0 or 1: one level; n >= 2: n levels one after another
  std::int32_t cubeFaceCount;  // 0: plain image; 6: cube map, faces one after another
};

// A rectangle of pixels, right and bottom exclusive (laid out as a Windows RECT).
struct BaseImageRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// Four float channels of a colour.
struct ColorF {
  float red;
  float green;
  float blue;
  float alpha;
};

// ---- Formats -------------------------------------------------------------

int SetupColorFormatFromMasks(ColorFormat* format, int colorBits, std::uint32_t redMask,
                              std::uint32_t greenMask, std::uint32_t blueMask,
                              std::uint32_t alphaMask, int channelCount = 0, int channelBits = 0,
                              int floatFlag = 0);
int FixColorFormatUnusedMask(ColorFormat* format);

// A device format's pixels as the CPU sees them, as SetupColorFormatFromMasks
// takes them.
template <typename Format>
struct DeviceColorLayout {
  Format format;
  int bits;
  std::uint32_t red, green, blue, alpha;
  int channels, channelBits, floating;
};

// The ColorFormat of each device format of a table, built once.
template <typename Format, std::size_t N>
class DeviceColorFormats {
 public:
  explicit DeviceColorFormats(const DeviceColorLayout<Format> (&layouts)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      const DeviceColorLayout<Format>& l = layouts[i];
      formats_[i] = l.format;
      SetupColorFormatFromMasks(&described_[i], l.bits, l.red, l.green, l.blue, l.alpha, l.channels, l.channelBits,
                                l.floating);
    }
  }
  // Null for a format the table does not hold.
  const ColorFormat* Find(Format format) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (formats_[i] == format) return &described_[i];
    }
    return nullptr;
  }

 private:
  Format formats_[N]{};
  ColorFormat described_[N]{};
};
// The fixed builders write every field ahead of the palette and leave the
// palette alone, except SetupColorFormatGray and SetupColorFormatPAL8.
int SetupColorFormatARGB8(ColorFormat* format);
int SetupColorFormatABGR8(ColorFormat* format);
int SetupColorFormatXRGB8(ColorFormat* format);
int SetupColorFormatRGB8(ColorFormat* format);
int SetupColorFormatBGR8(ColorFormat* format);
int SetupColorFormatR5G6B5(ColorFormat* format);
int SetupColorFormatX1R5G5B5(ColorFormat* format);
int SetupColorFormatPalette(ColorFormat* format);
int SetupColorFormatGray(ColorFormat* format);
int SetupColorFormatPAL8(ColorFormat* format, int alphaFlag);

// ---- Base images ---------------------------------------------------------

// 0, or -1 when the size is negative or too large, or the pixel memory cannot
// be had (the format and sizes are then set and pixels is null).
int CreateARGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreateXRGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreateRGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreatePAL8BaseImage(int width, int height, BASEIMAGE* image, int alphaFlag);
int CreateARGBF32BaseImage(int width, int height, BASEIMAGE* image);
int CreateBaseImageWithFormat(int width, int height, const ColorFormat* format, BASEIMAGE* image);
// A header viewing [left, right) x [top, bottom) of the source; owns nothing
// and is never disposed. -1 for a bad rectangle, a block-compressed source or
// one with mip levels.
int CreateSubBaseImage(const BASEIMAGE* source, int left, int top, int right, int bottom,
                       BASEIMAGE* view);
int DisposeBaseImage(BASEIMAGE* image);
// Bytes of pixel data of one face with all its mip levels; -1 for an unknown
// kind or an invalid size.
std::int64_t GetBaseImageDataSize(const BASEIMAGE* image);
int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image);

// ---- Colour codes and pixel access -----------------------------------------

// How the screen takes colour codes: 0xFFRRGGBB while a hardware back end
// runs, else the software screen's pixel value (R5G6B5 for bit depth 16,
// XRGB8 otherwise). The graphics system sets it when it starts or changes
// screen mode; until then the software screen of 32 bits is assumed.
int SetScreenColorCodeMode(int hardwareActive, int bitDepth);
std::uint32_t MakeScreenColorCode(int red, int green, int blue);
int SplitScreenColorCode(std::uint32_t code, int* red, int* green, int* blue);
std::uint32_t MakeFormatColorCode(const ColorFormat* format, int red, int green, int blue, int alpha);
int SplitFormatColorCodeF(const ColorFormat* format, std::uint32_t pixel, int* red, int* green,
                          int* blue, int* alpha);
std::uint32_t GetBaseImagePixelARGB(const BASEIMAGE* image, int x, int y);
// A block-compressed image is decompressed in place first.
int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha);
int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha);
float HalfToFloat(std::uint16_t half);
std::uint16_t FloatToHalf(float value);
std::uint32_t PackColorARGB(int red, int green, int blue, int alpha);
ColorF* MakeColorF(ColorF* record, float red, float green, float blue, float alpha);

// ---- Block decompression -------------------------------------------------

// DXT1 to DXT5 into ARGB8 (pitch ((width + 3) / 4) x 16, storage padded to
// whole blocks); 0 for a plain image; -1 for BC7 and unknown kinds or when
// memory fails, nothing changed. freeFlag frees the compressed pixels.
int DecompressBaseImage(BASEIMAGE* image, int freeFlag);

// ---- Conversion ------------------------------------------------------------

// Converts sourceRect of the source to (x, y) of the destination. The caller
// keeps the rectangle inside the source (and the alpha image) and the
// destination area inside the destination. keyColor is 0x00RRGGBB. Returns 0,
// -1, or for an 8-bit index copy the highest index written.
int ConvertPixelFormatBlt(void* destPixels, int destPitch, const ColorFormat* destFormat,
                          const void* sourcePixels, int sourcePitch, const ColorFormat* sourceFormat,
                          const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat,
                          int x, int y, const BaseImageRect* sourceRect, int colorKeyFlag,
                          std::uint32_t keyColor, int alphaOnlyFlag, int redAsAlphaFlag,
                          int paletteRemapFlag);
int CopyBaseImageRect(int sourceX, int sourceY, int width, int height, int x, int y,
                      BASEIMAGE* source, BASEIMAGE* dest);
int CopyBaseImageAt(int x, int y, BASEIMAGE* source, BASEIMAGE* dest);

// ---- YUV movie frames --------------------------------------------------------

// Source layouts, w x h, every plane's rows packed at their width in bytes:
//   NV11  Y plane, then h rows of w / 2 bytes: U, V for every 4 pixels of a row
//   NV12  Y plane, then h / 2 rows of w bytes: U, V for every 2 x 2 pixels
//   YV12  Y plane, then a V and a U plane of h / 2 rows of w / 2 bytes each
//   UYVY, YUY2, YVYU  one plane of 2w-byte rows: U0 Y0 V0 Y1, Y0 U0 Y1 V0, Y0 V0 Y1 U0
// The source must hold the whole layout; it is not measured here.

// Full-range BT.601 into the top-left w x h pixels of a 32-bit XRGB or ARGB
// image (blue, green, red, 255; the image's pitch is honoured). Rows or
// columns too few for a whole chroma unit (2 x 2 block, pixel pair, group of
// four) are left alone. 0, or -1 for a null source, a negative size, or a
// destination that is not 32-bit with blue in the low byte or is smaller than w x h.
int DecodeNV11ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int DecodeNV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int DecodeYV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int DecodeUYVYToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int DecodeYUY2ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int DecodeYVYUToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);

// Luma rows of w bytes into yBuffer and U, V byte pairs (U first) into
// uvBuffer: NV11 and NV12 copy their chroma plane unchanged, YV12 interleaves
// its planes into h / 2 rows of w bytes (the NV12 layout), the packed layouts
// give h rows of w bytes, one pair for every two pixels. The packed layouts
// take whole pixel pairs only, as their conversion does. 0, or -1 for a null
// pointer or a negative size.
int SplitNV11ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer);
int SplitNV12ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer);
int SplitYV12ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer);
int SplitUYVYToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer);
int SplitYUY2ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer);
int SplitYVYUToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer);

}  // namespace MdLib
