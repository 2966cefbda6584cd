// Rectangle conversion between pixel formats and base-image copies.
//
// The pair matrix checks every pair of the fixed formats against a small model
// written here from the conversion rules: channels are read by mask, widened
// exactly (v x (2^to - 1) / (2^from - 1)) or, for the pairs with a kernel of
// their own that widen, by shifting; narrowed by dropping low bits; alpha comes
// from the source or is full; palette destinations take the index or the
// nearest entry.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "MdBaseImage.h"
#include "MdMemory.h"

namespace MD_FILE_LOCAL {

using MdLib::BASEIMAGE;
using MdLib::BaseImageRect;
using MdLib::ColorFormat;

// ---- Test images -------------------------------------------------------------

// A base image owning its pixels, filled with a guard byte so that writes
// outside the converted area show.
struct Image {
  // Filled by CreateBaseImageWithFormat in the constructor and released by DisposeBaseImage in the
  // destructor. Copying is deleted because two copies would dispose the same pixels twice.
  BASEIMAGE b{};
  // The guard byte 0xA5 covers pitch x height bytes, row padding included. This is what lets
  // EveryPairOfTheFixedFormats check that padding stays untouched.
  Image(const ColorFormat& f, int w, int h) {
    EXPECT_EQ(MdLib::CreateBaseImageWithFormat(w, h, &f, &b), 0);
    std::memset(b.pixels, 0xA5, Bytes());
  }
  ~Image() { MdLib::DisposeBaseImage(&b); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  // The whole buffer's size. The pitch may be larger than width x bytesPerPixel.
  std::size_t Bytes() const { return static_cast<std::size_t>(b.pitch) * b.height; }
  // Address of pixel (x, y): y whole rows of pitch bytes, then x pixels of bytesPerPixel bytes.
  // There is no bounds check.
  std::uint8_t* At(int x, int y) {
    return static_cast<std::uint8_t*>(b.pixels) + y * b.pitch + x * b.format.bytesPerPixel;
  }
  // Copies bytesPerPixel bytes into the low-address bytes of a zeroed word. On a little-endian
  // host, bytes beyond the pixel's size therefore read as 0: an RGB8 guard pixel reads 0xA5A5A5,
  // and a 1-byte pixel reads as its index.
  std::uint32_t Get(int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, At(x, y), b.format.bytesPerPixel);
    return v;
  }
  // Writes only the low-order bytesPerPixel bytes of v (on a little-endian host). Neighbouring
  // pixels are left as they were.
  void Set(int x, int y, std::uint32_t v) { std::memcpy(At(x, y), &v, b.format.bytesPerPixel); }
};

// Converts source into dest at destination point (x, y). By default it converts the whole source
// with no key, no alpha image and no flags. An alpha image passes its pixels, pitch and format;
// without one, null, 0 and null are passed. Returns the converter's result: 0 for a conversion, -1
// for a refused rectangle or pair, and the highest index written for a palette index copy.
int Convert(Image& dest, Image& source, int x = 0, int y = 0, const BaseImageRect* rect = nullptr, int key = 0,
            std::uint32_t keyColor = 0, Image* alpha = nullptr, int alphaOnly = 0, int redAsAlpha = 0,
            int remap = 0) {
  // Rectangles are left, top, right, bottom, with right and bottom exclusive, as
  // RectangleAndDestinationPoint shows. This one covers the whole source.
  const BaseImageRect whole{0, 0, source.b.width, source.b.height};
  return MdLib::ConvertPixelFormatBlt(dest.b.pixels, dest.b.pitch, &dest.b.format, source.b.pixels, source.b.pitch,
                                      &source.b.format, alpha != nullptr ? alpha->b.pixels : nullptr,
                                      alpha != nullptr ? alpha->b.pitch : 0,
                                      alpha != nullptr ? &alpha->b.format : nullptr, x, y,
                                      rect != nullptr ? rect : &whole, key, keyColor, alphaOnly, redAsAlpha, remap);
}

// A format described by its pixel size in bits and its four channel masks, in red, green, blue,
// alpha order.
ColorFormat Masks(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  ColorFormat f;
  MdLib::SetupColorFormatFromMasks(&f, bits, r, g, b, a);
  return f;
}

// A format of count channels with bits each, float when isFloat is nonzero. The masks stay 0, and
// the trailing arguments carry the layout.
ColorFormat Channels(int count, int bits, int isFloat) {
  ColorFormat f;
  MdLib::SetupColorFormatFromMasks(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
  return f;
}

// Zeroes the format first, so that fields the setup function leaves alone are 0. The setup's
// return value is ignored.
ColorFormat Fixed(int (*build)(ColorFormat*)) {
  ColorFormat f;
  std::memset(&f, 0, sizeof(f));
  build(&f);
  return f;
}

// ---- The model -------------------------------------------------------------

struct FormatModel {
  // Selects the setup function in BuildModelFormat and the special-cased pairs in ModelPixel, so
  // it must match those strings exactly.
  const char* name;
  // Bytes per pixel, used to find where a row's padding begins.
  int bytes;
  bool palette;
  std::uint32_t mask[4];  // red, green, blue, alpha (of a palette entry for palette formats)
  // Bits the converter may fill as it likes. They are cleared from the destination before
  // comparing.
  std::uint32_t unused;
};

// Position of the mask's lowest set bit. An empty mask gives 0 rather than countr_zero's 32, so
// shifts by it stay defined.
int ShiftOf(std::uint32_t m) { return m == 0 ? 0 : std::countr_zero(m); }
int WidthOf(std::uint32_t m) { return std::popcount(m); }

// Rescales a channel of `from` bits to `to` bits. Narrowing drops low bits; widening multiplies by
// the full-scale ratio in 64 bits and truncates. Example: 5-bit 16 to 8 bits is 16 x 255 / 31 =
// 131 (131.6 truncated), and back to 5 bits 131 >> 3 = 16.
std::uint32_t Exact(std::uint32_t v, int from, int to) {
  if (from == to) return v;
  if (to < from) return v >> (from - to);
  return static_cast<std::uint32_t>(std::uint64_t{v} * ((1u << to) - 1) / ((1u << from) - 1));
}

// Packs an entry into the layout of the palette models' masks: blue in bits 0-7, green 8-15, red
// 16-23, alpha 24-31. A palette source pixel then goes through the same mask extraction as a
// direct colour.
std::uint32_t EntryValue(const ColorFormat& f, int i) {
  const auto& e = f.palette[i];
  return e.blue | e.green << 8 | e.red << 16 | static_cast<std::uint32_t>(e.alpha) << 24;
}

// Index of the entry with the smallest squared RGB distance. Alpha is ignored, and because the
// comparison is a strict <, the lowest index wins a tie.
int Nearest(const ColorFormat& f, int r, int g, int b) {
  int best = 0, bestD = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const auto& e = f.palette[i];
    const int d = (e.red - r) * (e.red - r) + (e.green - g) * (e.green - g) + (e.blue - b) * (e.blue - b);
    if (d < bestD) bestD = d, best = i;
  }
  return best;
}

// Expected destination value of one source pixel value, unused bits cleared.
std::uint32_t ModelPixel(const FormatModel& sm, const ColorFormat& sf, const FormatModel& dm, const ColorFormat& df,
                         std::uint32_t raw) {
  // A palette source is modelled through its entry's colour, not its index.
  const std::uint32_t value = sm.palette ? EntryValue(sf, static_cast<int>(raw)) : raw;
  std::uint32_t ch[4];
  int sw[4];
  // Each channel is shifted down to bit 0 and its width recorded. Absent channels give value 0 and
  // width 0.
  for (int c = 0; c < 4; ++c) {
    ch[c] = (value & sm.mask[c]) >> ShiftOf(sm.mask[c]);
    sw[c] = WidthOf(sm.mask[c]);
  }
  // For a palette destination, a palette source copies its index whatever the palettes hold (the
  // matrix passes remap 0). A colour source is widened exactly to 8 bits per channel and matched
  // against the destination palette.
  if (dm.palette) {
    if (sm.palette) return raw;  // indices copied
    int c8[3];
    for (int c = 0; c < 3; ++c) c8[c] = static_cast<int>(Exact(ch[c], sw[c], 8));
    return static_cast<std::uint32_t>(Nearest(df, c8[0], c8[1], c8[2]));
  }
  // Pairs are named source>destination, for example R5G6B5>XRGB8.
  const std::string pair = std::string(sm.name) + ">" + dm.name;
  // These five pairs widen by shifting left and leave the low bits zero, so 5-bit 31 becomes 0xF8,
  // not 0xFF. Every other pair widens exactly, and all pairs narrow by dropping bits.
  const bool shiftWiden = pair == "R5G6B5>XRGB8" || pair == "R5G6B5>ABGR8" || pair == "R5G6B5>RGB8" ||
                          pair == "X1R5G5B5>ARGB8" || pair == "X1R5G5B5>ABGR8";
  std::uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const int dw = WidthOf(dm.mask[c]);
    std::uint32_t v = shiftWiden && dw > sw[c] ? ch[c] << (dw - sw[c]) : Exact(ch[c], sw[c], dw);
    // In this pair, green going from 5 to 6 bits replicates its lowest bit. g = 1 gives 3 where
    // exact widening gives 63 / 31 = 2; g = 31 gives 63 either way.
    if (pair == "X1R5G5B5>R5G6B5" && c == 1) v = (ch[1] << 1) | (ch[1] & 1);
    out |= v << ShiftOf(dm.mask[c]);
  }
  // A destination alpha takes the source alpha rescaled exactly, or all ones when the source has
  // none (1 for one bit, 255 for eight). Only PAL8 alpha among the palette models has an alpha
  // mask, so the other palettes' entry alpha bytes never reach the result.
  const int daw = WidthOf(dm.mask[3]);
  if (daw != 0) {
    const std::uint32_t a = sw[3] != 0 ? Exact(ch[3], sw[3], daw) : (1u << daw) - 1;
    out |= a << ShiftOf(dm.mask[3]);
  }
  return out;
}

// Eleven formats, each tried as both source and destination: 121 pairs. Masks apply to the pixel
// read little-endian. For the four palette models they apply to the entry's EntryValue, not to the
// 1-byte index.
const FormatModel kModels[] = {
    {"ARGB8", 4, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0},
    {"ABGR8", 4, false, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, 0},
    {"XRGB8", 4, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0xFF000000},
    {"RGB8", 3, false, {0xFF0000, 0x00FF00, 0x0000FF, 0}, 0},
    {"BGR8", 3, false, {0x0000FF, 0x00FF00, 0xFF0000, 0}, 0},
    {"R5G6B5", 2, false, {0xF800, 0x07E0, 0x001F, 0}, 0},
    {"X1R5G5B5", 2, false, {0x7C00, 0x03E0, 0x001F, 0}, 0x8000},
    {"Palette", 1, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0},
    {"Gray", 1, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0},
    {"PAL8 alpha", 1, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0},
    {"PAL8", 1, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0},
};

// Builds the library format for a model, chosen by name. Palette gets its entries filled here, and
// the two PAL8 names share SetupColorFormatPAL8 with an alpha flag.
ColorFormat BuildModelFormat(const FormatModel& m) {
  const std::string n = m.name;
  if (n == "ARGB8") return Fixed(MdLib::SetupColorFormatARGB8);
  if (n == "ABGR8") return Fixed(MdLib::SetupColorFormatABGR8);
  if (n == "XRGB8") return Fixed(MdLib::SetupColorFormatXRGB8);
  if (n == "RGB8") return Fixed(MdLib::SetupColorFormatRGB8);
  if (n == "BGR8") return Fixed(MdLib::SetupColorFormatBGR8);
  if (n == "R5G6B5") return Fixed(MdLib::SetupColorFormatR5G6B5);
  if (n == "X1R5G5B5") return Fixed(MdLib::SetupColorFormatX1R5G5B5);
  if (n == "Gray") return Fixed(MdLib::SetupColorFormatGray);
  ColorFormat f;
  if (n == "Palette") {
    f = Fixed(MdLib::SetupColorFormatPalette);
    // Entry alpha bytes are set although the format has no alpha.
    for (int i = 0; i < 256; ++i) {
      // Entry i gets blue i, green 255 - i, red i x 7 truncated to a byte, and alpha i.
      f.palette[i] = MdLib::ColorPaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                              static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i)};
    }
    return f;
  }
  // PAL8 alpha gives its entries an alpha channel, which is mask[3] in its model; PAL8 has none.
  MdLib::SetupColorFormatPAL8(&f, n == "PAL8 alpha" ? 1 : 0);
  return f;
}

// Source pixels of the 3 x 2 test image: colours (r, g, b, a) stored by
// dropping low bits, or palette indices.
const std::uint8_t kColours[6][4] = {{255, 255, 255, 255}, {0, 0, 0, 0},        {0x84, 0x42, 0x21, 0x80},
                                     {0x12, 0xED, 0x7F, 0x01}, {0xF8, 0x08, 0xFC, 0xFE}, {0x40, 0x80, 0xC0, 0x7F}};
// Indices for palette sources. 255 is the highest of them, and a palette-to-palette copy in the
// matrix returns it.
const std::uint32_t kIndices[6] = {0, 255, 17, 0x40, 200, 0xC7};

// A direct colour packs each present channel of kColours by dropping low bits to the mask's width.
// Example: red 0x84 in R5G6B5 is 0x84 >> 3 = 16 at bit 11, and green 0x42 >> 2 = 16 at bit 5.
// Empty masks are skipped, so formats without alpha carry none.
std::uint32_t SourcePixel(const FormatModel& m, int i) {
  if (m.palette) return kIndices[i];
  std::uint32_t v = 0;
  for (int c = 0; c < 4; ++c) {
    if (m.mask[c] == 0) continue;
    v |= (static_cast<std::uint32_t>(kColours[i][c]) >> (8 - WidthOf(m.mask[c]))) << ShiftOf(m.mask[c]);
  }
  return v;
}

// Each pair converts the whole 3 x 2 image and checks it pixel by pixel against ModelPixel.
TEST(PixelConvert, EveryPairOfTheFixedFormats) {
  for (const FormatModel& sm : kModels) {
    for (const FormatModel& dm : kModels) {
      SCOPED_TRACE(std::string(sm.name) + " -> " + dm.name);
      const ColorFormat sf = BuildModelFormat(sm);
      const ColorFormat df = BuildModelFormat(dm);
      Image source(sf, 3, 2);
      Image dest(df, 3, 2);
      // Pixel i sits at (i % 3, i / 3), in row-major order.
      for (int i = 0; i < 6; ++i) source.Set(i % 3, i / 3, SourcePixel(sm, i));
      const int result = Convert(dest, source);
      // 0 for a conversion. For two palette formats it is the highest index copied, which is 255
      // from kIndices.
      EXPECT_EQ(result, sm.palette && dm.palette ? 255 : 0);
      for (int i = 0; i < 6; ++i) {
        const std::uint32_t expected = ModelPixel(sm, sf, dm, df, SourcePixel(sm, i));
        // The destination's unused bits (XRGB8's top byte, X1R5G5B5's top bit) are left out of the
        // comparison.
        EXPECT_EQ(dest.Get(i % 3, i / 3) & ~dm.unused, expected) << "pixel " << i;
      }
      // Row padding stays untouched.
      for (int y = 0; y < 2; ++y) {
        // Bytes from 3 x bytesPerPixel up to the pitch are padding. The loop does nothing when the
        // rows have no padding.
        for (int p = 3 * dm.bytes; p < dest.b.pitch; ++p) {
          EXPECT_EQ(static_cast<std::uint8_t*>(dest.b.pixels)[y * dest.b.pitch + p], 0xA5);
        }
      }
    }
  }
}

TEST(PixelConvert, ShiftWideningAgainstExactWidening) {
  const ColorFormat r5g6b5 = Fixed(MdLib::SetupColorFormatR5G6B5);
  const ColorFormat x1 = Fixed(MdLib::SetupColorFormatX1R5G5B5);
  // R5G6B5 0xFFFF is 31, 63, 31. Shifting gives 31 << 3 = 0xF8 and 63 << 2 = 0xFC, while exact
  // widening gives 0xFF. X1R5G5B5 red 16 shifts to 16 << 3 = 0x80 for ARGB8, but scales to 16 x
  // 255 / 31 = 131 for BGR8, whose red is the low byte.
  struct {
    const char* name;
    const ColorFormat* source;
    std::uint32_t pixel;
    int (*dest)(ColorFormat*);
    std::uint32_t expected;
    std::uint32_t compareMask;
  } cases[] = {
      {"R5G6B5 white to XRGB8 widens by shifting", &r5g6b5, 0xFFFF, MdLib::SetupColorFormatXRGB8, 0x00F8FCF8,
       0x00FFFFFF},
      {"R5G6B5 white to ARGB8 widens exactly", &r5g6b5, 0xFFFF, MdLib::SetupColorFormatARGB8, 0xFFFFFFFF,
       0xFFFFFFFF},
      {"X1R5G5B5 red 16 to ARGB8", &x1, 16u << 10, MdLib::SetupColorFormatARGB8, 0xFF800000, 0xFFFFFFFF},
      {"X1R5G5B5 red 16 to BGR8", &x1, 16u << 10, MdLib::SetupColorFormatBGR8, 131, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image source(*c.source, 1, 1);
    Image dest(Fixed(c.dest), 1, 1);
    source.Set(0, 0, c.pixel);
    ASSERT_EQ(Convert(dest, source), 0);
    // compareMask drops XRGB8's unused top byte and, for BGR8, the fourth byte that Get always
    // reads as 0.
    EXPECT_EQ(dest.Get(0, 0) & c.compareMask, c.expected);
  }
}

// ABGR8 to X1R5G5B5 is a general conversion, and it writes the unused top bit as 1. This is why
// the pair matrix masks unused bits. Blue 0xFF narrows to 0x1F, and the source's alpha has nowhere
// to go.
TEST(PixelConvert, GeneralConversionSetsUnusedBits) {
  Image source(Fixed(MdLib::SetupColorFormatABGR8), 2, 1);
  Image dest(Fixed(MdLib::SetupColorFormatX1R5G5B5), 2, 1);
  source.Set(0, 0, 0);
  source.Set(1, 0, 0x00FF0000);  // blue
  ASSERT_EQ(Convert(dest, source), 0);
  EXPECT_EQ(dest.Get(0, 0), 0x8000u);
  EXPECT_EQ(dest.Get(1, 0), 0x801Fu);
}

TEST(PixelConvert, RectangleAndDestinationPoint) {
  Image source(Fixed(MdLib::SetupColorFormatXRGB8), 4, 3);
  Image dest(Fixed(MdLib::SetupColorFormatRGB8), 5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) source.Set(x, y, static_cast<std::uint32_t>(0x100000 * x + 0x10 * y + 1));
  // Source columns 1-2 and rows 1-2 land at destination x 3-4, y 0-1. Destination (x, y) therefore
  // shows source (x - 2, y + 1).
  const BaseImageRect rect{1, 1, 3, 3};
  ASSERT_EQ(Convert(dest, source, 3, 0, &rect), 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // Outside the copied area, the RGB8 guard reads 0xA5A5A5 through Get.
      if (x >= 3 && y < 2) {
        EXPECT_EQ(dest.Get(x, y), 0x100000u * (x - 2) + 0x10u * (y + 1) + 1);
      } else {
        EXPECT_EQ(dest.Get(x, y), 0xA5A5A5u);
      }
    }
  }
  // Here left == right leaves no width; in the next rectangle top > bottom. Both are refused with
  // -1.
  const BaseImageRect empty{2, 1, 2, 3};
  EXPECT_EQ(Convert(dest, source, 0, 0, &empty), -1);
  const BaseImageRect inverted{2, 2, 3, 1};
  EXPECT_EQ(Convert(dest, source, 0, 0, &inverted), -1);
}

// With the key on, a source pixel whose colour equals keyColor gets alpha 0 and keeps its colour,
// and other pixels get full alpha. keyColor is written as 0xRRGGBB whatever the source layout:
// BGR8 stores key 0x123456 as 0x563412.
TEST(PixelConvert, ColourKey) {
  ColorFormat palette = Fixed(MdLib::SetupColorFormatPalette);
  std::memset(palette.palette, 0, sizeof(palette.palette));
  palette.palette[5] = {0xFF, 0x00, 0xFF, 0xFF};  // the key colour, with an alpha byte set
  palette.palette[6] = {0x30, 0x20, 0x10, 0x00};
  ColorFormat nearKey = palette;                  // the key colour is absent; entry 6 is nearest
  nearKey.palette[5] = {0x00, 0x00, 0x00, 0x00};
  nearKey.palette[6] = {0xFF, 0x00, 0xFF, 0x00};
  const ColorFormat a4r4g4b4 = Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  const ColorFormat r5g5b5a1 = Masks(16, 0xF800, 0x07C0, 0x003E, 0x0001);
  const ColorFormat a1r5g5b5 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  const ColorFormat rgb8 = Fixed(MdLib::SetupColorFormatRGB8), bgr8 = Fixed(MdLib::SetupColorFormatBGR8);
  const ColorFormat argb8 = Fixed(MdLib::SetupColorFormatARGB8), abgr8 = Fixed(MdLib::SetupColorFormatABGR8);
  const ColorFormat xrgb8 = Fixed(MdLib::SetupColorFormatXRGB8), r5g6b5 = Fixed(MdLib::SetupColorFormatR5G6B5);
  const ColorFormat x1r5g5b5 = Fixed(MdLib::SetupColorFormatX1R5G5B5);
  // RGB8 0xFF00F8 narrows to the same 0x7C1F as the key, but differs at full width, so it keeps
  // alpha 1 (0xFC1F). For 16-bit sources the key is narrowed first: 0xFC03F9 gives red 0xFC >> 3 =
  // 31, green 0x03 >> 2 = 0 and blue 0xF9 >> 3 = 31, which matches 0xF81F but not 0xF81E. In
  // nearKey only entry 6 lies near 0xFA00FA, so index 6 is keyed and black index 5 is not.
  struct {
    const char* name;
    const ColorFormat* source;
    const ColorFormat* dest;
    std::uint32_t key;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> expected;
    std::uint32_t compareMask;
  } cases[] = {
      {"RGB8 to ARGB8", &rgb8, &argb8, 0xFF00FF, {0xFF00FF, 0x123456, 0xFF00FE}, {0x00FF00FF, 0xFF123456, 0xFFFF00FE},
       0xFFFFFFFF},
      {"BGR8 to ABGR8", &bgr8, &abgr8, 0x123456, {0x563412, 0x573412}, {0x00563412, 0xFF573412}, 0xFFFFFFFF},
      {"RGB8 to A1R5G5B5", &rgb8, &a1r5g5b5, 0xFF00FF, {0xFF00FF, 0xFF00F8}, {0x7C1F, 0xFC1F}, 0xFFFF},
      // The key's top bits against 16-bit pixels.
      {"R5G6B5 to A1R5G5B5", &r5g6b5, &a1r5g5b5, 0xFC03F9, {0xF81F, 0xF81E}, {0x7C1F, 0xFC1E}, 0xFFFF},
      {"R5G6B5 to ARGB8", &r5g6b5, &argb8, 0x000000, {0x0000, 0xFFFF}, {0x00000000, 0xFFF8FCF8}, 0xFFFFFFFF},
      {"R5G6B5 to R5G5B5A1", &r5g6b5, &r5g5b5a1, 0xFF00FF, {0xF81F, 0x0001}, {0xF83E, 0x0003}, 0xFFFF},
      // The unused top bit of a pixel is not colour.
      {"X1R5G5B5 to R5G5B5A1", &x1r5g5b5, &r5g5b5a1, 0xFF00FF, {0x7C1F, 0xFC1F, 0x0001}, {0xF83E, 0xF83E, 0x0003},
       0xFFFF},
      {"X1R5G5B5 to ARGB8", &x1r5g5b5, &argb8, 0xFF00FF, {0x7C1F, 0x4210}, {0x00F800F8, 0xFF808080}, 0xFFFFFFFF},
      {"XRGB8 to ABGR8", &xrgb8, &abgr8, 0x102030, {0xAA102030, 0x00102031}, {0x00302010, 0xFF312010}, 0xFFFFFFFF},
      {"XRGB8 to ARGB8", &xrgb8, &argb8, 0x102030, {0x00102030, 0x00102031}, {0x00102030, 0xFF102031}, 0xFFFFFFFF},
      // Palette entries compare their colour; the alpha byte is not colour.
      {"Palette to ARGB8", &palette, &argb8, 0xFF00FF, {5, 6}, {0x00FF00FF, 0xFF102030}, 0xFFFFFFFF},
      {"Palette to A1R5G5B5", &palette, &a1r5g5b5, 0xFF00FF, {5, 6}, {0x7C1F, 0x8000 | (2 << 10) | (4 << 5) | 6},
       0xFFFF},
      // Other pairs: the key becomes the nearest entry of the palette.
      {"Palette to A4R4G4B4", &nearKey, &a4r4g4b4, 0xFA00FA, {6, 5}, {0x0F0F, 0xF000}, 0xFFFF},
      {"R5G6B5 to A4R4G4B4", &r5g6b5, &a4r4g4b4, 0xFF00FF, {0xF81F, 0x0000}, {0x0F0F, 0xF000}, 0xFFFF},
      // No key: the source has alpha, or the destination has none.
      {"ARGB8 to ABGR8", &argb8, &abgr8, 0x123456, {0x40123456}, {0x40563412}, 0xFFFFFFFF},
      {"RGB8 to XRGB8", &rgb8, &xrgb8, 0x123456, {0x123456}, {0x123456}, 0x00FFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.pixels.size());
    Image source(*c.source, n, 1);
    Image dest(*c.dest, n, 1);
    for (int i = 0; i < n; ++i) source.Set(i, 0, c.pixels[i]);
    ASSERT_EQ(Convert(dest, source, 0, 0, nullptr, 1, c.key), 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(dest.Get(i, 0) & c.compareMask, c.expected[i]) << "pixel " << i;
  }
}

// The three RGB8 pixels 0x102030, 0xC08040 and 0x7F0000 feed every case. The colour comes from the
// source, and the alpha from the alpha image or the chosen flag.
TEST(PixelConvert, AlphaImageAlphaOnlyAndRedAsAlpha) {
  const ColorFormat rgb8 = Fixed(MdLib::SetupColorFormatRGB8);
  const ColorFormat argb8 = Fixed(MdLib::SetupColorFormatARGB8);
  Image source(rgb8, 3, 1);
  source.Set(0, 0, 0x102030);
  source.Set(1, 0, 0xC08040);
  source.Set(2, 0, 0x7F0000);

  // An 8-bit alpha image is read through its palette.
  Image gray(Fixed(MdLib::SetupColorFormatGray), 3, 1);
  gray.Set(0, 0, 0);
  gray.Set(1, 0, 0x80);
  gray.Set(2, 0, 0xFF);
  {
    Image dest(argb8, 3, 1);
    ASSERT_EQ(Convert(dest, source, 0, 0, nullptr, 1, 0x102030, &gray), 0);  // the key yields to the alpha image
    EXPECT_EQ(dest.Get(0, 0), 0x00102030u);
    EXPECT_EQ(dest.Get(1, 0), 0x80C08040u);
    EXPECT_EQ(dest.Get(2, 0), 0xFF7F0000u);
  }
  // A 5-bit red channel as alpha widens exactly; to one alpha bit it narrows.
  Image red5(Fixed(MdLib::SetupColorFormatR5G6B5), 3, 1);
  // Red 16, 31 and 15 sit in the top five bits. Pixel 2 also sets every green and blue bit, which
  // the alpha ignores.
  red5.Set(0, 0, 16u << 11);
  red5.Set(1, 0, 31u << 11);
  red5.Set(2, 0, 15u << 11 | 0x07FF);
  {
    Image dest(argb8, 3, 1);
    ASSERT_EQ(Convert(dest, source, 0, 0, nullptr, 0, 0, &red5), 0);
    // Exact widening gives 16 x 255 / 31 = 131, 31 gives 255, and 15 gives 123.
    EXPECT_EQ(dest.Get(0, 0) >> 24, 131u);
    EXPECT_EQ(dest.Get(1, 0) >> 24, 255u);
    EXPECT_EQ(dest.Get(2, 0) >> 24, 15u * 255 / 31);
    Image a1(Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000), 3, 1);
    ASSERT_EQ(Convert(a1, source, 0, 0, nullptr, 0, 0, &red5), 0);
    // Narrowing to one alpha bit keeps the top bit of the 5-bit red: 16 (10000) gives 1 and 15
    // (01111) gives 0.
    EXPECT_EQ(a1.Get(0, 0) >> 15, 1u);
    EXPECT_EQ(a1.Get(2, 0) >> 15, 0u);
  }
  // Alpha only: colour written as 0.
  {
    Image dest(argb8, 3, 1);
    ASSERT_EQ(Convert(dest, source, 0, 0, nullptr, 0, 0, &gray, 1), 0);
    EXPECT_EQ(dest.Get(0, 0), 0x00000000u);
    EXPECT_EQ(dest.Get(1, 0), 0x80000000u);
    EXPECT_EQ(dest.Get(2, 0), 0xFF000000u);
  }
  // Red as alpha, without a width change.
  {
    Image dest(argb8, 3, 1);
    ASSERT_EQ(Convert(dest, source, 0, 0, nullptr, 0, 0, nullptr, 0, 1), 0);
    // Alpha copies the source's red: 0x10 for 0x102030 and 0xC0 for 0xC08040.
    EXPECT_EQ(dest.Get(0, 0), 0x10102030u);
    EXPECT_EQ(dest.Get(1, 0), 0xC0C08040u);
    // An 8-bit format with every mask 0xFF. With alpha only and red as alpha, just the red byte
    // remains.
    Image mask(Masks(8, 0xFF, 0xFF, 0xFF, 0xFF), 3, 1);
    ASSERT_EQ(Convert(mask, source, 0, 0, nullptr, 0, 0, nullptr, 1, 1), 0);
    EXPECT_EQ(mask.Get(0, 0), 0x10u);
    EXPECT_EQ(mask.Get(2, 0), 0x7Fu);
  }
}

// Palette a holds the three colours at 1, 2 and 9. Palette b holds blue at 4, slightly darker red
// and green at 7 and 8, and black everywhere else.
TEST(PixelConvert, PaletteDestinations) {
  ColorFormat a = Fixed(MdLib::SetupColorFormatPalette);
  std::memset(a.palette, 0, sizeof(a.palette));
  a.palette[1] = {0, 0, 255, 0};    // red
  a.palette[2] = {255, 0, 0, 0};    // blue
  a.palette[9] = {0, 255, 0, 0};    // green
  ColorFormat b = a;
  std::memset(b.palette, 0, sizeof(b.palette));
  b.palette[4] = {255, 0, 0, 0};    // blue
  b.palette[7] = {0, 0, 250, 0};    // nearly red
  b.palette[8] = {0, 250, 0, 0};    // nearly green
  Image source(a, 4, 1);
  source.Set(0, 0, 1);
  source.Set(1, 0, 2);
  source.Set(2, 0, 9);
  source.Set(3, 0, 0);
  {
    Image dest(a, 4, 1);  // equal palettes: indices and the highest one
    // remap 1 with equal palettes still copies indices and returns 9, the highest index written.
    EXPECT_EQ(Convert(dest, source, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 1), 9);
    EXPECT_EQ(dest.Get(2, 0), 9u);
  }
  {
    Image dest(b, 4, 1);  // other palette, remapped to the nearest colours
    // Remapping to b's nearest colours returns 0. Black index 0 maps to b's first black entry,
    // which is 0.
    EXPECT_EQ(Convert(dest, source, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(dest.Get(0, 0), 7u);
    EXPECT_EQ(dest.Get(1, 0), 4u);
    EXPECT_EQ(dest.Get(2, 0), 8u);
    EXPECT_EQ(dest.Get(3, 0), 0u);
  }
  {
    Image dest(b, 4, 1);  // other palette without remapping: indices
    // Without remap the indices are copied although the palettes differ.
    EXPECT_EQ(Convert(dest, source, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0), 9);
    EXPECT_EQ(dest.Get(0, 0), 1u);
  }
  {
    // Colour quantised to a grey ramp: (10, 200, 30) is nearest to grey 80.
    Image rgb(Fixed(MdLib::SetupColorFormatRGB8), 2, 1);
    rgb.Set(0, 0, 0x0AC81E);
    rgb.Set(1, 0, 0x0AC81E);
    Image dest(Fixed(MdLib::SetupColorFormatGray), 2, 1);
    EXPECT_EQ(Convert(dest, rgb), 0);
    // The nearest grey k minimises (10 - k)^2 + (200 - k)^2 + (30 - k)^2, which happens at the
    // mean 240 / 3 = 80.
    EXPECT_EQ(dest.Get(0, 0), 80u);
    EXPECT_EQ(dest.Get(1, 0), 80u);
    // A 16-bit source is brought to 8 bits exactly: 5-bit 16 is 131.
    Image r5(Fixed(MdLib::SetupColorFormatR5G6B5), 1, 1);
    r5.Set(0, 0, (16u << 11) | (32u << 5) | 16u);
    EXPECT_EQ(Convert(dest, r5), 0);
    // Green 32 widens to 32 x 255 / 63 = 129 and blue 16 to 131. The mean of 131, 129 and 131 is
    // 130, the nearest grey.
    EXPECT_EQ(dest.Get(0, 0), (131u + 129u + 131u) / 3);
  }
}

// Two pixels share a byte: the even x takes the low nibble and the odd x the high nibble. Starting
// at destination x 2, indices 1 to 5 fill bytes 1 and 2 whole (0x21, 0x43) and the low nibble of
// byte 3.
TEST(PixelConvert, FourBitDestination) {
  // A 4-bit format with no masks. The destination is a plain 4-byte row with pitch 4.
  ColorFormat four = Masks(4, 0, 0, 0, 0);
  std::uint8_t packed[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  Image source(Fixed(MdLib::SetupColorFormatPalette), 5, 1);
  for (int i = 0; i < 5; ++i) source.Set(i, 0, static_cast<std::uint32_t>(i + 1));
  const BaseImageRect rect{0, 0, 5, 1};
  ASSERT_EQ(MdLib::ConvertPixelFormatBlt(packed, 4, &four, source.b.pixels, source.b.pitch, &source.b.format,
                                         nullptr, 0, nullptr, 2, 0, &rect, 0, 0, 0, 0, 0),
            0);
  EXPECT_EQ(packed[0], 0xEE);
  EXPECT_EQ(packed[1], 0x21);
  EXPECT_EQ(packed[2], 0x43);
  EXPECT_EQ(packed[3], 0xE5);  // the last pixel alone keeps its neighbour
  // A start at odd x 1 is refused with -1.
  EXPECT_EQ(MdLib::ConvertPixelFormatBlt(packed, 4, &four, source.b.pixels, source.b.pitch, &source.b.format,
                                         nullptr, 0, nullptr, 1, 0, &rect, 0, 0, 0, 0, 0),
            -1);
  Image rgb(Fixed(MdLib::SetupColorFormatRGB8), 5, 1);
  // An RGB8 source into this format is refused with -1 as well.
  EXPECT_EQ(MdLib::ConvertPixelFormatBlt(packed, 4, &four, rgb.b.pixels, rgb.b.pitch, &rgb.b.format, nullptr, 0,
                                         nullptr, 0, 0, &rect, 0, 0, 0, 0, 0),
            -1);
}

// One 8-bit channel fans out. Into two channels the value fills both bytes (times 0x0101); into
// XRGB8 it fills all four bytes, the unused top byte included.
TEST(PixelConvert, EightBitChannels) {
  Image one(Channels(1, 8, 0), 9, 1);
  for (int i = 0; i < 9; ++i) one.Set(i, 0, static_cast<std::uint32_t>(0x10 + i));
  {
    Image two(Channels(2, 8, 0), 9, 1);
    ASSERT_EQ(Convert(two, one), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(two.Get(i, 0), (0x10u + i) * 0x0101u) << i;
  }
  {
    Image xrgb(Fixed(MdLib::SetupColorFormatXRGB8), 9, 1);
    ASSERT_EQ(Convert(xrgb, one), 0);
    EXPECT_EQ(xrgb.Get(8, 0), 0x18181818u);
  }
  // Two channels into ARGB8 repeat the 16-bit pixel in both halves, so 0x2211 gives 0x22112211.
  // Two channels into two channels are copied as they are.
  Image two(Channels(2, 8, 0), 2, 1);
  two.Set(0, 0, 0x2211);
  two.Set(1, 0, 0x4433);
  {
    Image argb(Fixed(MdLib::SetupColorFormatARGB8), 2, 1);
    ASSERT_EQ(Convert(argb, two), 0);
    EXPECT_EQ(argb.Get(0, 0), 0x22112211u);
    EXPECT_EQ(argb.Get(1, 0), 0x44334433u);
    Image copy(Channels(2, 8, 0), 2, 1);
    ASSERT_EQ(Convert(copy, two), 0);
    EXPECT_EQ(copy.Get(1, 0), 0x4433u);
  }
}

// Each case converts one pixel given as raw bytes and compares raw bytes, so float and 16-bit
// channels are checked exactly.
TEST(PixelConvert, FloatAndSixteenBitChannels) {
  // The object representation of v, in host byte order.
  auto bytesOf = [](const auto& v) {
    std::vector<std::uint8_t> b(sizeof(v));
    std::memcpy(b.data(), &v, sizeof(v));
    return b;
  };
  const ColorFormat argb8 = Fixed(MdLib::SetupColorFormatARGB8);
  const ColorFormat xrgb8 = Fixed(MdLib::SetupColorFormatXRGB8);
  struct Case {
    const char* name;
    ColorFormat source;
    std::vector<std::uint8_t> pixel;
    ColorFormat dest;
    std::vector<std::uint8_t> expected;
  };
  const float r32[1] = {0.5f};
  const float rgba32[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  const std::uint16_t halfRG[2] = {0x3800, 0x3C00};
  const std::uint16_t u16[4] = {0xFFFF, 0x8000, 0x00FF, 0x1234};
  const std::uint16_t u16rgb[3] = {0x0100, 0x0200, 0xFFFF};
  const float one[4] = {1.0f, 0.2f, 0.0f, 128.0f / 255.0f};
  const float xrgbFloats[4] = {16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 1.0f};
  const std::uint16_t halves[4] = {0x0000, 0x3C00, 0x0000, 0x3C00};
  const std::uint16_t wideFromArgb[4] = {0x12 * 257, 0x34 * 257, 0x56 * 257, 0x78 * 257};
  const std::uint16_t wideFromFloat[4] = {32767, 0, 0xFFFF, 0xFFFF};
  const float fromWide[2] = {1.0f, 0.0f};
  const std::uint16_t fromR5G6B5[3] = {65535, 33287, 0};
  const std::uint16_t sameU16[2] = {0xABCD, 0x1234};
  // Floats clamp to 0..1 and scale to 8 bits by truncation: 0.5 gives 0x7F, 2.0 gives 0xFF and
  // -1.0 gives 0. Channels a source lacks come out full. 16 to 8 bits keeps the high byte (0x8000
  // gives 0x80), 8 to 16 bits multiplies by 257 (0x12 gives 0x1212), and 8 bits to float divides
  // by 255. R5G6B5 0xFC00 is red 31, green 32, blue 0, widened exactly to 65535, 32 x 65535 / 63 =
  // 33287 and 0.
  const Case list[] = {
      {"R32 0.5 to ARGB8", Channels(1, 32, 1), bytesOf(r32), argb8, bytesOf(std::uint32_t{0xFF7FFFFF})},
      {"RGBA32 clamped to ARGB8", Channels(4, 32, 1), bytesOf(rgba32), argb8, bytesOf(std::uint32_t{0xFFFF007F})},
      {"RG16F to XRGB8", Channels(2, 16, 1), bytesOf(halfRG), xrgb8, bytesOf(std::uint32_t{0xFF7FFFFF})},
      {"RGBA16 to ARGB8", Channels(4, 16, 0), bytesOf(u16), argb8, bytesOf(std::uint32_t{0x12FF8000})},
      {"RGB16 to ARGB8", Channels(3, 16, 0), bytesOf(u16rgb), argb8, bytesOf(std::uint32_t{0xFF0102FF})},
      {"ARGB8 to RGBA32F", argb8, bytesOf(std::uint32_t{0x80FF3300}), Channels(4, 32, 1), bytesOf(one)},
      {"XRGB8 to RGBA32F", xrgb8, bytesOf(std::uint32_t{0x00102030}), Channels(4, 32, 1), bytesOf(xrgbFloats)},
      {"ARGB8 to RGBA16F", argb8, bytesOf(std::uint32_t{0xFF00FF00}), Channels(4, 16, 1), bytesOf(halves)},
      {"ARGB8 to RGBA16", argb8, bytesOf(std::uint32_t{0x78123456}), Channels(4, 16, 0), bytesOf(wideFromArgb)},
      {"RGBA32F to RGBA16", Channels(4, 32, 1), bytesOf(std::array<float, 4>{0.5f, -1.0f, 2.0f, 1.0f}),
       Channels(4, 16, 0), bytesOf(wideFromFloat)},
      {"RG16 to RG32F", Channels(2, 16, 0), bytesOf(std::array<std::uint16_t, 2>{0xFFFF, 0}), Channels(2, 32, 1),
       bytesOf(fromWide)},
      {"R5G6B5 to RGB16", Fixed(MdLib::SetupColorFormatR5G6B5), bytesOf(std::uint16_t{0xFC00}), Channels(3, 16, 0),
       bytesOf(fromR5G6B5)},
      {"RG16 copied", Channels(2, 16, 0), bytesOf(sameU16), Channels(2, 16, 0), bytesOf(sameU16)},
  };
  for (const Case& c : list) {
    SCOPED_TRACE(c.name);
    Image source(c.source, 1, 1);
    Image dest(c.dest, 1, 1);
    // The byte vectors must match each format's pixel size, or the memcpy and the comparison would
    // cover the wrong bytes.
    ASSERT_EQ(c.pixel.size(), c.source.bytesPerPixel);
    ASSERT_EQ(c.expected.size(), c.dest.bytesPerPixel);
    // Set copies from a 4-byte value, so wider pixels go in through At.
    std::memcpy(source.At(0, 0), c.pixel.data(), c.pixel.size());
    ASSERT_EQ(Convert(dest, source), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(dest.At(0, 0), dest.At(0, 0) + c.expected.size()), c.expected);
  }
}

// Conversions that must give back every value they were given.
TEST(PixelConvert, ExactRoundTrips) {
  struct {
    const char* name;
    ColorFormat first;
    ColorFormat through;
    std::uint32_t compareMask;
  } cases[] = {
      {"ARGB8 through ABGR8", Fixed(MdLib::SetupColorFormatARGB8), Fixed(MdLib::SetupColorFormatABGR8), 0xFFFFFFFF},
      {"RGB8 through XRGB8", Fixed(MdLib::SetupColorFormatRGB8), Fixed(MdLib::SetupColorFormatXRGB8), 0xFFFFFF},
      {"BGR8 through ARGB8", Fixed(MdLib::SetupColorFormatBGR8), Fixed(MdLib::SetupColorFormatARGB8), 0xFFFFFF},
      {"R5G6B5 through XRGB8", Fixed(MdLib::SetupColorFormatR5G6B5), Fixed(MdLib::SetupColorFormatXRGB8), 0xFFFF},
      {"R5G6B5 through ARGB8", Fixed(MdLib::SetupColorFormatR5G6B5), Fixed(MdLib::SetupColorFormatARGB8), 0xFFFF},
      {"X1R5G5B5 through ARGB8", Fixed(MdLib::SetupColorFormatX1R5G5B5), Fixed(MdLib::SetupColorFormatARGB8), 0x7FFF},
      {"X1R5G5B5 through RGB8", Fixed(MdLib::SetupColorFormatX1R5G5B5), Fixed(MdLib::SetupColorFormatRGB8), 0x7FFF},
      {"ARGB8 through RGBA16", Fixed(MdLib::SetupColorFormatARGB8), Channels(4, 16, 0), 0xFFFFFFFF},
      {"ARGB8 through RGBA32F", Fixed(MdLib::SetupColorFormatARGB8), Channels(4, 32, 1), 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Picks the value pattern: 16 for the two 16-bit formats, 32 otherwise.
    const int bits = c.first.colorBits == 16 ? 16 : 32;
    const int count = 256;
    Image source(c.first, count, 1);
    Image middle(c.through, count, 1);
    Image back(c.first, count, 1);
    // Every channel takes every 8-bit value (or every value of 16-bit pixels
    // spread over the row).
    for (int i = 0; i < count; ++i) {
      // 16-bit pixels take i x 257, spread evenly over 0..65535. Wider pixels take i in bytes 1
      // and 3 and 255 - i in bytes 0 and 2, so every 8-bit channel sees each value 0..255 once.
      const std::uint32_t v = bits == 16 ? static_cast<std::uint32_t>(i * 257) & 0xFFFF
                                         : static_cast<std::uint32_t>(i) * 0x01010101u ^ 0x00FF00FFu;
      source.Set(i, 0, v);
    }
    // Out and back again. compareMask keeps only the bits the first format carries, for example
    // 0x7FFF for X1R5G5B5.
    ASSERT_EQ(Convert(middle, source), 0);
    ASSERT_EQ(Convert(back, middle), 0);
    for (int i = 0; i < count; ++i) EXPECT_EQ(back.Get(i, 0) & c.compareMask, source.Get(i, 0) & c.compareMask) << i;
  }
  // Palette through ARGB8 and back to the nearest (the same) entry.
  ColorFormat pal = Fixed(MdLib::SetupColorFormatGray);
  Image source(pal, 256, 1), middle(Fixed(MdLib::SetupColorFormatARGB8), 256, 1), back(pal, 256, 1);
  for (int i = 0; i < 256; ++i) source.Set(i, 0, static_cast<std::uint32_t>(i));
  ASSERT_EQ(Convert(middle, source), 0);
  ASSERT_EQ(Convert(back, middle), 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(back.Get(i, 0), static_cast<std::uint32_t>(i));
}

// ---- Base-image copies ------------------------------------------------------

struct CopyCase {
  const char* name;
  // The source rectangle as x, y, width and height, followed by the destination point.
  int sourceX, sourceY, width, height, x, y;
  // Destination pixel (dx, dy) shows source pixel (dx - offsetX, dy - offsetY)
  // inside [left, right) x [top, bottom).
  int left, top, right, bottom, offsetX, offsetY;
};

// Each case copies between two 10 x 10 XRGB8 images and checks every destination pixel. Source
// pixels encode (y << 8) | x with alpha 0xFF, and the destination starts zeroed rather than
// guarded.
TEST(BaseImageCopy, ClippingOnBothSides) {
  // Negative source y: source rows -4..1 placed at y 1 keep only rows 0 and 1. These land at y 5
  // and 6, so the offset is (1, 5). Negative source x likewise keeps columns 0..2 at destination x
  // 2..4.
  const CopyCase cases[] = {
      {"whole at (5, 5)", 0, 0, 10, 10, 5, 5, 5, 5, 10, 10, 5, 5},
      {"whole at (-3, 0)", 0, 0, 10, 10, -3, 0, 0, 0, 7, 10, -3, 0},
      {"negative source x", -2, 0, 5, 5, 0, 0, 2, 0, 5, 5, 2, 0},
      {"negative source y", 0, -4, 3, 6, 1, 1, 1, 5, 4, 7, 1, 5},
      {"rectangle past the source", 8, 8, 5, 5, 0, 0, 0, 0, 2, 2, -8, -8},
      {"empty", 0, 0, 10, 10, 10, 0, 0, 0, 0, 0, 0, 0},
      {"nothing left", -10, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0},
      {"extreme arguments", INT_MIN, 0, INT_MAX, 10, INT_MAX, 0, 0, 0, 0, 0, 0, 0},
      {"extreme destination", 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN, 0, 0, 0, 0, 0, 0},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image source(Fixed(MdLib::SetupColorFormatXRGB8), 10, 10);
    Image dest(Fixed(MdLib::SetupColorFormatXRGB8), 10, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) source.Set(x, y, static_cast<std::uint32_t>(0xFF000000 | (y << 8) | x));
    std::memset(dest.b.pixels, 0, dest.Bytes());
    // Rectangles clipped to nothing, including those with INT_MIN or INT_MAX arguments, still
    // return 0 and leave the destination zero.
    ASSERT_EQ(MdLib::CopyBaseImageRect(c.sourceX, c.sourceY, c.width, c.height, c.x, c.y, &source.b, &dest.b), 0);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        const std::uint32_t expected =
            inside ? static_cast<std::uint32_t>(0xFF000000 | ((y - c.offsetY) << 8) | (x - c.offsetX)) : 0u;
        ASSERT_EQ(dest.Get(x, y), expected) << x << "," << y;
      }
    }
  }
}

// RGB8 pixels 0x112233 x (i + 1) go into ARGB8 at (1, 1). Pixel 5 is 0x112233 x 6 = 0x66CD32 at
// (3, 2) with full alpha, and (0, 0) keeps the guard.
TEST(BaseImageCopy, ConvertsAndRemapsPalettes) {
  Image source(Fixed(MdLib::SetupColorFormatRGB8), 3, 2);
  for (int i = 0; i < 6; ++i) source.Set(i % 3, i / 3, static_cast<std::uint32_t>(0x112233 * (i + 1)));
  Image dest(Fixed(MdLib::SetupColorFormatARGB8), 4, 3);
  ASSERT_EQ(MdLib::CopyBaseImageAt(1, 1, &source.b, &dest.b), 0);
  EXPECT_EQ(dest.Get(1, 1), 0xFF112233u);
  EXPECT_EQ(dest.Get(3, 2), 0xFF66CD32u);
  EXPECT_EQ(dest.Get(0, 0), 0xA5A5A5A5u);

  // A palette whose entry 3 is red 255, copied into a Gray image, is matched to the nearest grey.
  ColorFormat a = Fixed(MdLib::SetupColorFormatPalette);
  std::memset(a.palette, 0, sizeof(a.palette));
  a.palette[3] = {0, 0, 255, 0};
  Image pa(a, 1, 1);
  pa.Set(0, 0, 3);
  Image gray(Fixed(MdLib::SetupColorFormatGray), 1, 1);
  ASSERT_EQ(MdLib::CopyBaseImageAt(0, 0, &pa.b, &gray.b), 0);
  EXPECT_EQ(gray.Get(0, 0), 85u);  // red 255 is nearest to grey 85
}

// A 3 x 3 DXT1 image is a single 8-byte block allocated through the library. CopyBaseImageAt
// expands the source image itself before copying, which sets its kind back to 0.
TEST(BaseImageCopy, BlockSourceIsExpandedFirst) {
  BASEIMAGE block;
  std::memset(&block, 0, sizeof(block));
  MdLib::SetupColorFormatARGB8(&block.format);
  block.format.kind = MdLib::COLOR_FORMAT_KIND_DXT1;
  block.format.bytesPerPixel = 0;
  block.width = 3;
  block.height = 3;
  const std::uint8_t data[8] = {0x1F, 0x00, 0x00, 0x00, 0, 0, 0, 0};  // blue, every index 0
  block.pixels = MdLib::AllocMemoryBlock(8, __FILE__, __LINE__);
  std::memcpy(block.pixels, data, 8);
  Image dest(Fixed(MdLib::SetupColorFormatXRGB8), 4, 4);
  ASSERT_EQ(MdLib::CopyBaseImageAt(0, 0, &block, &dest.b), 0);
  EXPECT_EQ(block.format.kind, 0);
  // The 3 x 3 result covers (0..2, 0..2). Pixel (3, 3) of the 4 x 4 destination keeps the guard.
  EXPECT_EQ(dest.Get(2, 2), 0xFF0000FFu);
  EXPECT_EQ(dest.Get(3, 3), 0xA5A5A5A5u);
  MdLib::DisposeBaseImage(&block);

  // A BC7 source is refused with -1. Its pixels are a local array, so this image is not disposed.
  BASEIMAGE bc7 = {};
  bc7.format.kind = MdLib::COLOR_FORMAT_KIND_BC7;
  bc7.width = 4;
  bc7.height = 4;
  std::uint8_t raw[16] = {};
  bc7.pixels = raw;
  EXPECT_EQ(MdLib::CopyBaseImageAt(0, 0, &bc7, &dest.b), -1);
}

}  // namespace
