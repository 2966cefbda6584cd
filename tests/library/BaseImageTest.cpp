// Pixel formats, base images, colour codes and single-pixel access.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "MdBaseImage.h"
#include "MdMemory.h"

namespace MD_FILE_LOCAL {

using MdLib::BASEIMAGE;
using MdLib::ColorFormat;

// One row per fixed-format builder with every value that builder should write. The widths and
// shifts arrays run red, green, blue, alpha, the same order the test gathers them in before
// comparing. The one-byte formats expect a maxPaletteIndex of 255, and all other rows expect 0.
struct FixedFormatCase {
  const char* name;
  int (*build)(ColorFormat*);
  int bytesPerPixel, colorBits;
  std::uint32_t red, green, blue, alpha, unused;
  int widths[4], shifts[4], unusedShift, unusedWidth, maxPaletteIndex;
};

// Adapts the two-argument PAL8 builder to the one-argument pointer type the table holds. A second
// argument of 1 gives an alpha mask of 0xFF000000 and a palette alpha of 255. With 0 the top byte
// becomes the unused field instead, and the palette alpha is 0.
int BuildPAL8Alpha(ColorFormat* f) { return MdLib::SetupColorFormatPAL8(f, 1); }
int BuildPAL8NoAlpha(ColorFormat* f) { return MdLib::SetupColorFormatPAL8(f, 0); }

// Where a row has no alpha mask but its pixel is wider than its colour bits, the spare bits turn
// up as unusedMask with their own shift and width. For example, X1R5G5B5 leaves bit 15 (shift 15,
// width 1), and XRGB8 leaves the top byte (shift 24, width 8). RGB8 has no spare bits, because 24
// colour bits fill its 3 bytes exactly.
const FixedFormatCase kFixedFormats[] = {
    {"ARGB8", MdLib::SetupColorFormatARGB8, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0,
     {8, 8, 8, 8}, {16, 8, 0, 24}, 0, 0, 0},
    {"ABGR8", MdLib::SetupColorFormatABGR8, 4, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0,
     {8, 8, 8, 8}, {0, 8, 16, 24}, 0, 0, 0},
    {"XRGB8", MdLib::SetupColorFormatXRGB8, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000,
     {8, 8, 8, 0}, {16, 8, 0, 0}, 24, 8, 0},
    {"RGB8", MdLib::SetupColorFormatRGB8, 3, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, {8, 8, 8, 0}, {16, 8, 0, 0}, 0, 0, 0},
    {"BGR8", MdLib::SetupColorFormatBGR8, 3, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, 0, {8, 8, 8, 0}, {0, 8, 16, 0}, 0, 0, 0},
    {"R5G6B5", MdLib::SetupColorFormatR5G6B5, 2, 16, 0xF800, 0x07E0, 0x001F, 0, 0, {5, 6, 5, 0}, {11, 5, 0, 0}, 0, 0, 0},
    {"X1R5G5B5", MdLib::SetupColorFormatX1R5G5B5, 2, 16, 0x7C00, 0x03E0, 0x001F, 0, 0x8000, {5, 5, 5, 0},
     {10, 5, 0, 0}, 15, 1, 0},
    {"Palette", MdLib::SetupColorFormatPalette, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000,
     {8, 8, 8, 0}, {16, 8, 0, 0}, 24, 8, 255},
    {"Gray", MdLib::SetupColorFormatGray, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000, {8, 8, 8, 0},
     {16, 8, 0, 0}, 24, 8, 255},
    {"PAL8 alpha", BuildPAL8Alpha, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, {8, 8, 8, 8},
     {16, 8, 0, 24}, 0, 0, 255},
    {"PAL8", BuildPAL8NoAlpha, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000, {8, 8, 8, 0},
     {16, 8, 0, 0}, 24, 8, 255},
};

TEST(BaseImageFormat, FixedBuildersWriteEveryFieldAheadOfThePalette) {
  for (const FixedFormatCase& c : kFixedFormats) {
    SCOPED_TRACE(c.name);
    ColorFormat f;
    // Every byte starts as 0xCD, so any field a builder skips keeps that fill and fails its
    // comparison.
    std::memset(&f, 0xCD, sizeof(f));
    EXPECT_EQ(c.build(&f), 0);
    // Every fixed builder must zero the kind and the three channel-form fields, whatever they held
    // before.
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.channelCount, 0);
    EXPECT_EQ(f.channelBits, 0);
    EXPECT_EQ(f.floatFlag, 0);
    EXPECT_EQ(f.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(f.colorBits, c.colorBits);
    EXPECT_EQ(f.redMask, c.red);
    EXPECT_EQ(f.greenMask, c.green);
    EXPECT_EQ(f.blueMask, c.blue);
    EXPECT_EQ(f.alphaMask, c.alpha);
    EXPECT_EQ(f.unusedMask, c.unused);
    const int widths[4] = {f.redWidth, f.greenWidth, f.blueWidth, f.alphaWidth};
    const int shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(widths[i], c.widths[i]) << "channel " << i;
      EXPECT_EQ(shifts[i], c.shifts[i]) << "channel " << i;
    }
    EXPECT_EQ(f.unusedShift, c.unusedShift);
    EXPECT_EQ(f.unusedWidth, c.unusedWidth);
    EXPECT_EQ(f.maxPaletteIndex, c.maxPaletteIndex);
    // The comparison with 0 makes rfind a prefix test, so both "PAL8" and "PAL8 alpha" match. Gray
    // and the PAL8 variants fill in a palette.
    const bool ownsPalette = std::string(c.name) == "Gray" || std::string(c.name).rfind("PAL8", 0) == 0;
    if (!ownsPalette) {
      // The palette is left as it was.
      EXPECT_EQ(f.palette[0].blue, 0xCD);
      EXPECT_EQ(f.palette[255].alpha, 0xCD);
    }
  }
}

TEST(BaseImageFormat, PalettesOfGrayAndThe332Ramp) {
  ColorFormat gray;
  MdLib::SetupColorFormatGray(&gray);
  // The gray palette is an identity ramp, and alpha is left at 0.
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(gray.palette[i].red, i);
    EXPECT_EQ(gray.palette[i].green, i);
    EXPECT_EQ(gray.palette[i].blue, i);
    EXPECT_EQ(gray.palette[i].alpha, 0);
  }
  ColorFormat withAlpha, noAlpha;
  MdLib::SetupColorFormatPAL8(&withAlpha, 1);
  MdLib::SetupColorFormatPAL8(&noAlpha, 0);
  // In the 332 ramp, index bits 0-2 are red, 3-5 are green and 6-7 are blue, each scaled by
  // n*255/max. For example, 0x0B = 0b00001011 gives red 3 → 109, green 1 → 36, blue 0. The index
  // 0x40 has only blue 1, which gives 255/3 = 85.
  struct {
    int index, red, green, blue;
  } ramp[] = {
      {255, 255, 255, 255},
      {0x40, 0, 0, 85},
      {0, 0, 0, 0},
      {0x0B, 3 * 255 / 7, 1 * 255 / 7, 0},  // red 3, green 1
      {0xC7, 255, 0, 255},                  // red 7, green 0, blue 3
  };
  // Both PAL8 variants share the same colours and differ only in alpha: 255 with alpha and 0
  // without it.
  for (const auto& r : ramp) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(withAlpha.palette[r.index].red, r.red);
    EXPECT_EQ(withAlpha.palette[r.index].green, r.green);
    EXPECT_EQ(withAlpha.palette[r.index].blue, r.blue);
    EXPECT_EQ(withAlpha.palette[r.index].alpha, 255);
    EXPECT_EQ(noAlpha.palette[r.index].red, r.red);
    EXPECT_EQ(noAlpha.palette[r.index].alpha, 0);
  }
}

TEST(BaseImageFormat, FromMasks) {
  ColorFormat f;
  // Unlike the fixed builders, the mask builder clears the whole record, palette included, before
  // filling it in. That is why the 0xAB fill at palette entry 17 reads back as 0.
  std::memset(&f, 0xAB, sizeof(f));
  // Each width is the mask's bit count, and each shift is its lowest set bit. For example, 0x7C00
  // covers bits 10-14, giving width 5 and shift 10. The byte count is 16 / 8 = 2. The colour bit
  // left uncovered, 0x8000, becomes the unused field.
  EXPECT_EQ(MdLib::SetupColorFormatFromMasks(&f, 16, 0x7C00, 0x03E0, 0x001F, 0), 0);
  EXPECT_EQ(f.kind, 0);
  EXPECT_EQ(f.bytesPerPixel, 2);
  EXPECT_EQ(f.redWidth, 5);
  EXPECT_EQ(f.greenWidth, 5);
  EXPECT_EQ(f.blueWidth, 5);
  EXPECT_EQ(f.alphaWidth, 0);
  EXPECT_EQ(f.redShift, 10);
  EXPECT_EQ(f.greenShift, 5);
  EXPECT_EQ(f.blueShift, 0);
  EXPECT_EQ(f.alphaShift, 0);
  EXPECT_EQ(f.unusedMask, 0x8000u);
  EXPECT_EQ(f.unusedShift, 15);
  EXPECT_EQ(f.unusedWidth, 1);
  EXPECT_EQ(f.palette[17].red, 0);  // the whole record is cleared

  // With 32 colour bits and no alpha, the top byte is the only part not covered, so it becomes the
  // unused field.
  MdLib::SetupColorFormatFromMasks(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_EQ(f.unusedMask, 0xFF000000u);
  EXPECT_EQ(f.unusedShift, 24);
  EXPECT_EQ(f.unusedWidth, 8);

  // In a 10-10-10-2 layout all 32 bits are covered, so no unused mask is left. 0x3FF00000 spans
  // bits 20-29, giving width 10 and shift 20. 0xC0000000 gives width 2 and shift 30.
  MdLib::SetupColorFormatFromMasks(&f, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000);
  EXPECT_EQ(f.redWidth, 10);
  EXPECT_EQ(f.redShift, 20);
  EXPECT_EQ(f.alphaWidth, 2);
  EXPECT_EQ(f.alphaShift, 30);
  EXPECT_EQ(f.unusedMask, 0u);

  // The three trailing arguments select the channel form: 4 channels of 16 bits with the float
  // flag set. The byte count comes out as 4 × 16 / 8 = 8, the masks passed in are dropped, and
  // colorBits stays 0.
  MdLib::SetupColorFormatFromMasks(&f, 0, 0x1, 0x2, 0x4, 0x8, 4, 16, 1);
  EXPECT_EQ(f.channelCount, 4);
  EXPECT_EQ(f.channelBits, 16);
  EXPECT_EQ(f.floatFlag, 1);
  EXPECT_EQ(f.bytesPerPixel, 8);
  EXPECT_EQ(f.redMask, 0u);
  EXPECT_EQ(f.alphaMask, 0u);
  EXPECT_EQ(f.colorBits, 0);
}

TEST(BaseImageFormat, FixUnusedMask) {
  ColorFormat f;
  MdLib::SetupColorFormatX1R5G5B5(&f);
  f.unusedMask = 0;
  // The unused mask is rebuilt from colorBits and the channel masks. X1R5G5B5 regains 0x8000,
  // while ARGB8 covers all 32 bits, so the stray 0x1234 is cleared.
  MdLib::FixColorFormatUnusedMask(&f);
  EXPECT_EQ(f.unusedMask, 0x8000u);
  MdLib::SetupColorFormatARGB8(&f);
  f.unusedMask = 0x1234;
  MdLib::FixColorFormatUnusedMask(&f);
  EXPECT_EQ(f.unusedMask, 0u);
  MdLib::SetupColorFormatXRGB8(&f);
  f.unusedMask = 0;
  f.unusedShift = 3;
  MdLib::FixColorFormatUnusedMask(&f);
  EXPECT_EQ(f.unusedMask, 0xFF000000u);
  // Only the mask is recomputed; the stored unused shift is not recalculated.
  EXPECT_EQ(f.unusedShift, 3);  // left as it was
}

// Each pitch is width × bytes per pixel, rounded up to a multiple of 4. For example, RGB8 gives 3
// × 3 = 9 → 12 and 1 × 3 = 3 → 4, while a width of 4 gives exactly 12. PAL8 width 5 gives 8, and
// ARGBF32 gives 3 × 16 = 48.
TEST(BaseImage, BuildersRoundRowsUpToWholeWords) {
  struct {
    const char* name;
    int width;
    int pitch;
    int bytesPerPixel;
  } cases[] = {{"XRGB8", 3, 12, 4}, {"RGB8", 3, 12, 3}, {"RGB8", 1, 4, 3}, {"RGB8", 4, 12, 3},
               {"PAL8", 5, 8, 1},   {"PAL8", 4, 4, 1},  {"ARGB8", 0, 0, 4}, {"ARGBF32", 3, 48, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(c.width));
    BASEIMAGE image;
    // The record starts filled with 0xEE, so the checks on mipCount and cubeFaceCount show the
    // builders zero them.
    std::memset(&image, 0xEE, sizeof(image));
    const std::string name = c.name;
    int result;
    if (name == "XRGB8") {
      result = MdLib::CreateXRGB8BaseImage(c.width, 3, &image);
    } else if (name == "RGB8") {
      result = MdLib::CreateRGB8BaseImage(c.width, 3, &image);
    } else if (name == "PAL8") {
      result = MdLib::CreatePAL8BaseImage(c.width, 3, &image, 0);
    } else if (name == "ARGB8") {
      result = MdLib::CreateARGB8BaseImage(c.width, 3, &image);
    } else {
      result = MdLib::CreateARGBF32BaseImage(c.width, 3, &image);
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.pitch, c.pitch);
    EXPECT_EQ(image.format.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(image.mipCount, 0);
    EXPECT_EQ(image.cubeFaceCount, 0);
    // Even a zero-width image, with pitch 0, must come back with a non-null pixel block.
    ASSERT_NE(image.pixels, nullptr);
    // Writing pitch × height bytes through the pointer relies on the block covering every row,
    // padding included.
    std::memset(image.pixels, 0x5A, static_cast<std::size_t>(image.pitch) * 3);  // the whole block is ours
    MdLib::DisposeBaseImage(&image);
  }
}

TEST(BaseImage, FloatImageFormat) {
  BASEIMAGE image;
  ASSERT_EQ(MdLib::CreateARGBF32BaseImage(2, 2, &image), 0);
  // The float builder uses the channel form: four 32-bit float channels, no masks, and a cleared
  // palette.
  EXPECT_EQ(image.format.channelCount, 4);
  EXPECT_EQ(image.format.channelBits, 32);
  EXPECT_EQ(image.format.floatFlag, 1);
  EXPECT_EQ(image.format.redMask, 0u);
  EXPECT_EQ(image.format.palette[3].red, 0);
  MdLib::DisposeBaseImage(&image);
}

TEST(BaseImage, BadSizesAreRefused) {
  struct {
    int width, height;
  } cases[] = {{-1, 4}, {4, -1}, {0x20000000, 1}, {40000, 40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    BASEIMAGE image;
    EXPECT_EQ(MdLib::CreateARGB8BaseImage(c.width, c.height, &image), -1);
    // When a size is refused, the call returns -1 with pixels left null, but the format has
    // already been filled in.
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.format.bytesPerPixel, 4);  // the format is set all the same
  }
}

TEST(BaseImage, WithFormatCopiesThePaletteAndHoldsWholeBlocks) {
  ColorFormat f;
  MdLib::SetupColorFormatPalette(&f);
  // The brace order fills blue, green, red, then alpha. That is why entry 200 reads back blue 200
  // and alpha 3.
  for (int i = 0; i < 256; ++i) f.palette[i] = MdLib::ColorPaletteEntry{static_cast<std::uint8_t>(i), 1, 2, 3};
  BASEIMAGE image;
  ASSERT_EQ(MdLib::CreateBaseImageWithFormat(7, 2, &f, &image), 0);
  // A width of 7 one-byte pixels rounds up to a pitch of 8.
  EXPECT_EQ(image.pitch, 8);
  EXPECT_EQ(image.format.palette[200].blue, 200);
  EXPECT_EQ(image.format.palette[200].alpha, 3);
  MdLib::DisposeBaseImage(&image);

  // A block format: 6 x 5 pixels are 2 x 2 blocks of 8 bytes.
  ColorFormat dxt1;
  // The block format starts from ARGB8 with its byte count set to 0, so the size comes from blocks
  // alone. 6 × 5 pixels round up to 2 × 2 blocks, and 4 blocks × 8 bytes = 32.
  MdLib::SetupColorFormatARGB8(&dxt1);
  dxt1.kind = MdLib::COLOR_FORMAT_KIND_DXT1;
  dxt1.bytesPerPixel = 0;
  ASSERT_EQ(MdLib::CreateBaseImageWithFormat(6, 5, &dxt1, &image), 0);
  EXPECT_EQ(MdLib::GetBaseImageDataSize(&image), 32);
  // Zeroing all 32 bytes relies on the block being at least the reported data size.
  std::memset(image.pixels, 0, 32);
  MdLib::DisposeBaseImage(&image);
}

TEST(BaseImage, DisposeClearsTheWholeRecord) {
  BASEIMAGE image;
  ASSERT_EQ(MdLib::CreateXRGB8BaseImage(4, 4, &image), 0);
  // The pixels are the only block the image holds, so disposing must drop the allocator's count by
  // exactly one.
  const int blocks = MdLib::GetMemoryBlockCount();
  EXPECT_EQ(MdLib::DisposeBaseImage(&image), 0);
  EXPECT_EQ(MdLib::GetMemoryBlockCount(), blocks - 1);
  BASEIMAGE zero;
  std::memset(&zero, 0, sizeof(zero));
  // After disposal the whole record must equal an all-zero record, not just its pointer.
  EXPECT_EQ(std::memcmp(&image, &zero, sizeof(image)), 0);
  // A second dispose on the cleared record still returns 0.
  EXPECT_EQ(MdLib::DisposeBaseImage(&image), 0);  // nothing left to free
}

TEST(BaseImage, SubImageViews) {
  BASEIMAGE source;
  ASSERT_EQ(MdLib::CreateRGB8BaseImage(5, 4, &source), 0);
  // The source is zeroed so that later reads see only what the view writes.
  std::memset(source.pixels, 0, static_cast<std::size_t>(source.pitch) * 4);
  struct {
    int left, top, right, bottom, result;
  } cases[] = {
      {1, 1, 5, 4, 0},   {0, 0, 5, 4, 0},   {4, 3, 5, 4, 0},  {2, 0, 2, 4, -1}, {0, 2, 5, 2, -1},
      {3, 0, 2, 4, -1},  {-1, 0, 2, 2, -1}, {0, -1, 2, 2, -1}, {0, 0, 6, 4, -1}, {0, 0, 5, 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + "," + std::to_string(c.right) + "," +
                 std::to_string(c.bottom));
    BASEIMAGE view;
    ASSERT_EQ(MdLib::CreateSubBaseImage(&source, c.left, c.top, c.right, c.bottom, &view), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(view.width, c.right - c.left);
    EXPECT_EQ(view.height, c.bottom - c.top);
    // A view shares the source's pitch and points into its block at top × pitch + left × 3 bytes,
    // so it owns no memory of its own.
    EXPECT_EQ(view.pitch, source.pitch);
    EXPECT_EQ(static_cast<std::uint8_t*>(view.pixels),
              static_cast<std::uint8_t*>(source.pixels) + c.top * source.pitch + c.left * 3);
  }
  // A pixel written through the view lands in the source.
  BASEIMAGE view;
  ASSERT_EQ(MdLib::CreateSubBaseImage(&source, 2, 1, 5, 4, &view), 0);
  // Pixel (1, 2) of a view that starts at (2, 1) is source pixel (3, 3).
  ASSERT_EQ(MdLib::SetBaseImagePixel(&view, 1, 2, 10, 20, 30, 0), 0);
  int r, g, b, a;
  ASSERT_EQ(MdLib::GetBaseImagePixel(&source, 3, 3, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  // The range check uses the view's width of 3, even though the source is wider.
  EXPECT_EQ(MdLib::SetBaseImagePixel(&view, 3, 0, 1, 1, 1, 0), -1);  // outside the view

  // Block images and images with mip levels have no views.
  BASEIMAGE other = source;
  other.mipCount = 2;
  // More than one mip level is refused, while a count of 1 is accepted like 0. A block kind is
  // refused as well.
  EXPECT_EQ(MdLib::CreateSubBaseImage(&other, 0, 0, 1, 1, &view), -1);
  other.mipCount = 1;
  EXPECT_EQ(MdLib::CreateSubBaseImage(&other, 0, 0, 1, 1, &view), 0);
  other.format.kind = MdLib::COLOR_FORMAT_KIND_DXT5;
  EXPECT_EQ(MdLib::CreateSubBaseImage(&other, 0, 0, 1, 1, &view), -1);
  MdLib::DisposeBaseImage(&source);
}

TEST(BaseImage, DataSize) {
  struct {
    const char* name;
    int kind, width, height, pitch, mipCount;
    // The kind numbers in the table follow the case names: 0 plain, 1 DXT1, 3 DXT3, 5 DXT5, 6 BC7.
    // Kind 8 is not one of the handled kinds.
    std::int64_t size;
  } cases[] = {
      {"plain", 0, 3, 5, 12, 0, 60},
      {"plain, one level", 0, 3, 5, 12, 1, 60},
      // Further plain levels are packed rows of the halved sides: 2x2, 1x1.
      {"plain, 3 levels", 0, 4, 4, 16, 3, 64 + 16 + 4},
      {"DXT1 8x8", 1, 8, 8, 0, 0, 32},
      // Sides that are not multiples of 4 still count whole blocks.
      {"DXT1 10x6", 1, 10, 6, 0, 0, 3 * 2 * 8},
      {"DXT1 10x6, 3 levels", 1, 10, 6, 0, 3, (3 * 2 + 2 * 1 + 1 * 1) * 8},
      {"DXT1 1x1", 1, 1, 1, 0, 0, 8},
      {"DXT5 6x6", 5, 6, 6, 0, 0, 4 * 16},
      {"DXT3 4x4, 3 levels", 3, 4, 4, 0, 3, 3 * 16},
      {"BC7 4x8", 6, 4, 8, 0, 0, 2 * 16},
      {"unknown kind", 8, 4, 4, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BASEIMAGE image;
    // The pixels stay null, so the size has to come from the header fields alone.
    std::memset(&image, 0, sizeof(image));
    MdLib::SetupColorFormatARGB8(&image.format);
    image.format.kind = static_cast<std::uint8_t>(c.kind);
    image.width = c.width;
    image.height = c.height;
    image.pitch = c.pitch;
    image.mipCount = c.mipCount;
    EXPECT_EQ(MdLib::GetBaseImageDataSize(&image), c.size);
  }
}

TEST(BaseImage, MaxPaletteIndex) {
  BASEIMAGE image;
  ASSERT_EQ(MdLib::CreatePAL8BaseImage(5, 3, &image, 0), 0);
  std::memset(image.pixels, 0, static_cast<std::size_t>(image.pitch) * 3);
  // The maximum index is found by scanning pixel bytes, not by reading the format.
  EXPECT_EQ(MdLib::GetBaseImageMaxPaletteIndex(&image), 0);
  auto* p = static_cast<std::uint8_t*>(image.pixels);
  p[image.pitch * 2 + 4] = 17;
  p[3] = 9;
  // With width 5 and pitch 8, bytes 5 to 7 of each row are padding. The 200 written there is
  // skipped, so the result is 17.
  p[5] = 200;  // padding of row 0 is not a pixel
  EXPECT_EQ(MdLib::GetBaseImageMaxPaletteIndex(&image), 17);
  p[image.pitch + 1] = 255;
  EXPECT_EQ(MdLib::GetBaseImageMaxPaletteIndex(&image), 255);
  MdLib::DisposeBaseImage(&image);

  ASSERT_EQ(MdLib::CreateRGB8BaseImage(2, 2, &image), 0);
  // For a format that is not a palette format, the call returns -1.
  EXPECT_EQ(MdLib::GetBaseImageMaxPaletteIndex(&image), -1);
  MdLib::DisposeBaseImage(&image);
}

// ---- Colour codes ----------------------------------------------------------

class ScreenColorCodeTest : public ::testing::Test {
 protected:
  // The screen colour mode is process-wide state shared by MakeScreenColorCode and
  // SplitScreenColorCode. TearDown restores mode (0, 32) so later tests are not affected.
  void TearDown() override { MdLib::SetScreenColorCodeMode(0, 32); }
};

TEST_F(ScreenColorCodeTest, SoftwareScreens) {
  MdLib::SetScreenColorCodeMode(0, 16);
  // In 16-bit mode each channel drops its low bits: 255 >> 3 = 31 at shift 11 gives 0xF800, 128 >>
  // 2 = 32 at shift 5 gives 0x400, and the sum is 0xFC00.
  EXPECT_EQ(MdLib::MakeScreenColorCode(255, 128, 0), 0xFC00u);
  int r, g, b;
  MdLib::SplitScreenColorCode(0xFC00, &r, &g, &b);
  EXPECT_EQ(r, 255);
  // Splitting widens by n × 255 / max, so green 32 becomes 129 rather than 128.
  EXPECT_EQ(g, 32 * 255 / 63);
  EXPECT_EQ(b, 0);
  // The channels 8, 4 and 255 keep 1, 1 and 31 after the shifts.
  EXPECT_EQ(MdLib::MakeScreenColorCode(8, 4, 255), (1u << 11) | (1u << 5) | 31u);

  MdLib::SetScreenColorCodeMode(0, 32);
  // In 32-bit mode the code sets the top byte to 0xFF above the three colour bytes.
  EXPECT_EQ(MdLib::MakeScreenColorCode(0x12, 0x34, 0x56), 0xFF123456u);
  MdLib::SplitScreenColorCode(0xFF123456u, &r, &g, &b);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x56);
}

TEST_F(ScreenColorCodeTest, HardwareScreen) {
  MdLib::SetScreenColorCodeMode(1, 16);
  // Mode 1 ignores the 16-bit depth and gives 32-bit ARGB with 0xFF on top.
  EXPECT_EQ(MdLib::MakeScreenColorCode(255, 128, 0), 0xFFFF8000u);
  int r, g, b;
  // Splitting reads the low three bytes, whatever the top byte holds.
  MdLib::SplitScreenColorCode(0x00ABCDEFu, &r, &g, &b);
  EXPECT_EQ(r, 0xAB);
  EXPECT_EQ(g, 0xCD);
  EXPECT_EQ(b, 0xEF);
}

TEST(ColorCode, MakeFormatColorCode) {
  ColorFormat f;
  struct {
    int (*build)(ColorFormat*);
    int r, g, b, a;
    // Each channel is shifted down to its width and up to its shift. Unused bits are set to one.
    // Alpha is dropped where the format has no alpha mask. For example, R5G6B5 (7, 3, 7) comes out
    // as 0, because 7 >> 3 and 3 >> 2 are both 0.
    std::uint32_t code;
  } cases[] = {
      {MdLib::SetupColorFormatARGB8, 0x12, 0x34, 0x56, 0x78, 0x78123456u},
      {MdLib::SetupColorFormatABGR8, 0x12, 0x34, 0x56, 0x78, 0x78563412u},
      {MdLib::SetupColorFormatXRGB8, 0x12, 0x34, 0x56, 0x78, 0xFF123456u},  // unused bits set, no alpha
      {MdLib::SetupColorFormatRGB8, 0x12, 0x34, 0x56, 0x78, 0x123456u},
      {MdLib::SetupColorFormatR5G6B5, 255, 128, 0, 0, 0xFC00u},
      {MdLib::SetupColorFormatR5G6B5, 7, 3, 7, 0, 0u},  // low bits dropped
      {MdLib::SetupColorFormatX1R5G5B5, 255, 0, 8, 0, 0x8000u | 0x7C00u | 1u},
  };
  for (const auto& c : cases) {
    c.build(&f);
    EXPECT_EQ(MdLib::MakeFormatColorCode(&f, c.r, c.g, c.b, c.a), c.code);
  }
  // Channel forms of 8-bit channels.
  for (int count = 1; count <= 4; ++count) {
    // In the channel form, channel n goes to byte n from the low end. 8 × count bits are kept.
    MdLib::SetupColorFormatFromMasks(&f, 0, 0, 0, 0, 0, count, 8, 0);
    const std::uint32_t all = 0x44332211u;
    // Four channels are handled apart from the others, because 1u << 32 would be undefined.
    const std::uint32_t expected = count == 4 ? all : all & ((1u << (8 * count)) - 1);
    EXPECT_EQ(MdLib::MakeFormatColorCode(&f, 0x11, 0x22, 0x33, 0x44), expected) << count;
  }
}

TEST(ColorCode, NearestPaletteEntry) {
  ColorFormat f;
  MdLib::SetupColorFormatPalette(&f);
  for (int i = 0; i < 256; ++i) f.palette[i] = MdLib::ColorPaletteEntry{0, 0, 0, 0};
  // Entries are written blue, green, red, alpha, so {0, 0, 255, 0} is pure red, as noted.
  f.palette[1] = {200, 200, 200, 0};
  f.palette[3] = {0, 0, 255, 0};  // pure red
  f.palette[7] = {0, 0, 255, 0};  // pure red again
  f.palette[9] = {10, 100, 240, 9};
  // A tie keeps the lowest index, so 3 wins over 7.
  EXPECT_EQ(MdLib::MakeFormatColorCode(&f, 255, 0, 0, 0), 3u);    // the first of equals wins
  // Entry 9 is red 240, green 100, blue 10, which is within 10 of each channel of (230, 90, 20).
  // Its alpha of 9 plays no part.
  EXPECT_EQ(MdLib::MakeFormatColorCode(&f, 230, 90, 20, 0), 9u);   // nearest, alpha ignored
  EXPECT_EQ(MdLib::MakeFormatColorCode(&f, 180, 190, 210, 0), 1u);
  // Asking for alpha 255 does not change the choice, so black at index 0 is picked first among the
  // zero entries.
  EXPECT_EQ(MdLib::MakeFormatColorCode(&f, 10, 10, 10, 255), 0u);
}

TEST(ColorCode, SplitFormatColorCode) {
  ColorFormat f;
  struct {
    int (*build)(ColorFormat*);
    std::uint32_t pixel;
    int r, g, b, a;
  } cases[] = {
      {MdLib::SetupColorFormatR5G6B5, 0x07E0, 0, 255, 0, 0},
      {MdLib::SetupColorFormatR5G6B5, 0x8410, 16 * 255 / 31, 32 * 255 / 63, 16 * 255 / 31, 0},
      {MdLib::SetupColorFormatXRGB8, 0xFF102030u, 0x10, 0x20, 0x30, 0},
      {MdLib::SetupColorFormatARGB8, 0x80102030u, 0x10, 0x20, 0x30, 0x80},
      {MdLib::SetupColorFormatABGR8, 0x80102030u, 0x30, 0x20, 0x10, 0x80},
  };
  for (const auto& c : cases) {
    c.build(&f);
    int r = -1, g = -1, b = -1, a = -1;
    EXPECT_EQ(MdLib::SplitFormatColorCodeF(&f, c.pixel, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(a, c.a);
  }
  // An alpha narrower than 8 bits beside 8-bit colour is scaled.
  MdLib::SetupColorFormatFromMasks(&f, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x03000000);
  int a = -1;
  // Null pointers are accepted for the channels the caller does not want.
  MdLib::SplitFormatColorCodeF(&f, 0x02000000, nullptr, nullptr, nullptr, &a);
  // The 2-bit alpha value 2 becomes 2 × 255 / 3 = 170.
  EXPECT_EQ(a, 2 * 255 / 3);
  // A1R5G5B5 alpha bit.
  MdLib::SetupColorFormatFromMasks(&f, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  MdLib::SplitFormatColorCodeF(&f, 0x8000, nullptr, nullptr, nullptr, &a);
  // A one-bit alpha of 1 becomes 255.
  EXPECT_EQ(a, 255);
}

TEST(ColorCode, PixelARGBWidensByShifting) {
  struct {
    int (*build)(ColorFormat*);
    std::uint32_t pixel;
    std::uint32_t argb;
  } cases[] = {
      {MdLib::SetupColorFormatR5G6B5, 0xFFFF, 0x00F8FCF8u},
      {MdLib::SetupColorFormatX1R5G5B5, 0xFFFF, 0x00F8F8F8u},
      {MdLib::SetupColorFormatRGB8, 0x123456, 0x00123456u},
      {MdLib::SetupColorFormatABGR8, 0x80563412u, 0x80123456u},
      {MdLib::SetupColorFormatXRGB8, 0x77123456u, 0x00123456u},
  };
  for (const auto& c : cases) {
    BASEIMAGE image;
    std::memset(&image, 0, sizeof(image));
    c.build(&image.format);
    std::uint8_t pixels[8] = {};
    // The pixel is copied to x = 1, bytesPerPixel bytes into the buffer, taking that many low
    // bytes of the code.
    std::memcpy(pixels + image.format.bytesPerPixel, &c.pixel, image.format.bytesPerPixel);
    image.width = 2;
    image.height = 1;
    image.pitch = 8;
    image.pixels = pixels;
    EXPECT_EQ(MdLib::GetBaseImagePixelARGB(&image, 1, 0), c.argb);
  }
  BASEIMAGE empty;
  std::memset(&empty, 0, sizeof(empty));
  // On an all-zero record with null pixels, the call returns 0 instead of reading memory.
  EXPECT_EQ(MdLib::GetBaseImagePixelARGB(&empty, 0, 0), 0u);
}

TEST(PixelAccess, RangeChecks) {
  BASEIMAGE image;
  ASSERT_EQ(MdLib::CreateARGB8BaseImage(4, 3, &image), 0);
  int r, g, b, a;
  // Valid coordinates are 0 ≤ x < width and 0 ≤ y < height. Every other value makes both calls
  // return -1.
  for (auto [x, y] : {std::pair{4, 0}, std::pair{-1, 0}, std::pair{0, 3}, std::pair{0, -1}}) {
    EXPECT_EQ(MdLib::GetBaseImagePixel(&image, x, y, &r, &g, &b, &a), -1);
    EXPECT_EQ(MdLib::SetBaseImagePixel(&image, x, y, 1, 2, 3, 4), -1);
  }
  EXPECT_EQ(MdLib::SetBaseImagePixel(&image, 3, 2, 1, 2, 3, 4), 0);
  EXPECT_EQ(MdLib::GetBaseImagePixel(&image, 3, 2, &r, &g, &b, &a), 0);
  EXPECT_EQ((std::tuple{r, g, b, a}), (std::tuple{1, 2, 3, 4}));
  MdLib::DisposeBaseImage(&image);
}

TEST(PixelAccess, SetThenGetPerFormat) {
  struct {
    const char* name;
    int (*build)(ColorFormat*);
    int r, g, b, a;        // written
    int er, eg, eb, ea;    // read back
  } cases[] = {
      {"ARGB8", MdLib::SetupColorFormatARGB8, 1, 2, 3, 4, 1, 2, 3, 4},
      {"RGB8", MdLib::SetupColorFormatRGB8, 10, 20, 30, 40, 10, 20, 30, 0},
      // 200 >> 3 = 25 -> 25 * 255 / 31 = 205; 100 >> 2 = 25 -> 25 * 255 / 63 = 101.
      {"R5G6B5", MdLib::SetupColorFormatR5G6B5, 200, 100, 255, 0, 205, 101, 255, 0},
      {"PAL8", [](ColorFormat* f) { return MdLib::SetupColorFormatPAL8(f, 1); }, 250, 5, 80, 0, 255, 0, 85, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ColorFormat f;
    c.build(&f);
    BASEIMAGE image;
    ASSERT_EQ(MdLib::CreateBaseImageWithFormat(3, 2, &f, &image), 0);
    ASSERT_EQ(MdLib::SetBaseImagePixel(&image, 2, 1, c.r, c.g, c.b, c.a), 0);
    int r, g, b, a;
    ASSERT_EQ(MdLib::GetBaseImagePixel(&image, 2, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::tuple{r, g, b, a}), (std::tuple{c.er, c.eg, c.eb, c.ea}));
    MdLib::DisposeBaseImage(&image);
  }
}

TEST(PixelAccess, FloatChannels) {
  BASEIMAGE image;
  ASSERT_EQ(MdLib::CreateARGBF32BaseImage(2, 2, &image), 0);
  // Each channel is stored as value / 255, so 51 → 0.2 and 102 → 0.4. Pixel (1, 1) starts pitch +
  // 16 bytes in, with 16 bytes to a pixel.
  ASSERT_EQ(MdLib::SetBaseImagePixel(&image, 1, 1, 255, 51, 0, 102), 0);
  const float* p = reinterpret_cast<const float*>(static_cast<std::uint8_t*>(image.pixels) + image.pitch + 16);
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  EXPECT_FLOAT_EQ(p[1], 0.2f);
  EXPECT_FLOAT_EQ(p[2], 0.0f);
  EXPECT_FLOAT_EQ(p[3], 0.4f);
  int r, g, b, a;
  ASSERT_EQ(MdLib::GetBaseImagePixel(&image, 1, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(b, 0);
  EXPECT_NEAR(g, 51, 1);  // truncation of 0.2 x 255 in single precision
  MdLib::DisposeBaseImage(&image);

  // Two half-float channels: red and green only; blue and alpha stay unwritten.
  ColorFormat half;
  MdLib::SetupColorFormatFromMasks(&half, 0, 0, 0, 0, 0, 2, 16, 1);
  ASSERT_EQ(MdLib::CreateBaseImageWithFormat(1, 1, &half, &image), 0);
  // Only two half channels exist, so blue and alpha (9, 9) are not stored, and red 255 becomes
  // 1.0, which is 0x3C00.
  ASSERT_EQ(MdLib::SetBaseImagePixel(&image, 0, 0, 255, 0, 9, 9), 0);
  std::uint16_t h[2];
  std::memcpy(h, image.pixels, 4);
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[1], 0);
  // The -7 markers show that the read leaves the missing channels' outputs untouched.
  b = a = -7;
  ASSERT_EQ(MdLib::GetBaseImagePixel(&image, 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(a, -7);
  MdLib::DisposeBaseImage(&image);

  // Float channels of another size are not read.
  ColorFormat odd;
  // The float flag on 8-bit channels is refused by both calls.
  MdLib::SetupColorFormatFromMasks(&odd, 0, 0, 0, 0, 0, 1, 8, 1);
  ASSERT_EQ(MdLib::CreateBaseImageWithFormat(1, 1, &odd, &image), 0);
  EXPECT_EQ(MdLib::GetBaseImagePixel(&image, 0, 0, &r, &g, &b, &a), -1);
  EXPECT_EQ(MdLib::SetBaseImagePixel(&image, 0, 0, 1, 1, 1, 1), -1);
  MdLib::DisposeBaseImage(&image);
}

TEST(PixelAccess, BlockImageIsDecompressedOnAccess) {
  BASEIMAGE image;
  std::memset(&image, 0, sizeof(image));
  MdLib::SetupColorFormatARGB8(&image.format);
  image.format.kind = MdLib::COLOR_FORMAT_KIND_DXT1;
  image.format.bytesPerPixel = 0;
  image.width = 4;
  image.height = 4;
  // c0 = pure green (0x07E0), c1 = black, every index 0.
  const std::uint8_t block[8] = {0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0};
  // The block comes from the library allocator so that DisposeBaseImage can free it.
  image.pixels = MdLib::AllocMemoryBlock(8, __FILE__, __LINE__);
  std::memcpy(image.pixels, block, 8);
  int r, g, b, a;
  ASSERT_EQ(MdLib::GetBaseImagePixel(&image, 3, 3, &r, &g, &b, &a), 0);
  EXPECT_EQ((std::tuple{r, g, b, a}), (std::tuple{0, 255, 0, 255}));
  // The read decompresses the image in place, so the record changes to plain ARGB8 with a pitch of
  // 4 × 4 = 16.
  EXPECT_EQ(image.format.kind, 0);
  EXPECT_EQ(image.pitch, 16);
  MdLib::DisposeBaseImage(&image);
}

TEST(HalfFloat, Conversions) {
  struct {
    std::uint16_t half;
    float value;
  } toFloat[] = {{0x0000, 0.0f}, {0x3C00, 1.0f}, {0xC000, -2.0f}, {0x3555, 0.333251953125f},
                 {0x8000, -1.0f / 32768.0f},  // no signed zero: exponent 0 is taken as it stands
                 {0x7C00, 65536.0f}};         // no infinity either
  // An exponent of 0 still gets the implicit one: 0x8000 gives −2^-15. An exponent of 31 is an
  // ordinary power: 0x7C00 gives 2^16.
  for (const auto& c : toFloat) EXPECT_EQ(MdLib::HalfToFloat(c.half), c.value) << std::hex << c.half;

  EXPECT_EQ(MdLib::FloatToHalf(1.0f), 0x3C00);
  EXPECT_EQ(MdLib::FloatToHalf(-2.0f), 0xC000);
  EXPECT_EQ(MdLib::FloatToHalf(0.0f), 0);
  // A value too small for a half becomes 0, and a value too large sets all exponent bits. Only
  // those bits are checked.
  EXPECT_EQ(MdLib::FloatToHalf(1.0e-6f), 0);
  EXPECT_EQ(MdLib::FloatToHalf(1.0e6f) & 0x7C00, 0x7C00);
  EXPECT_EQ(MdLib::FloatToHalf(1.0f + 1.0f / 4096.0f), 0x3C00);  // low mantissa bits dropped, no rounding
  // Truncating 0.333333 keeps the same 10 mantissa bits as 0x3555.
  EXPECT_EQ(MdLib::FloatToHalf(0.333333f), 0x3555);
}

TEST(ColorCode, PackAndColorF) {
  // Only the low 8 bits of each argument are kept, so the red of 0x112 contributes 0x12.
  EXPECT_EQ(MdLib::PackColorARGB(0x112, 0x34, 0x56, 0x78), 0x78123456u);
  MdLib::ColorF c;
  // MakeColorF returns the pointer it was given.
  EXPECT_EQ(MdLib::MakeColorF(&c, 0.1f, 0.2f, 0.3f, 0.4f), &c);
  EXPECT_EQ(c.red, 0.1f);
  EXPECT_EQ(c.alpha, 0.4f);
}

}  // namespace
