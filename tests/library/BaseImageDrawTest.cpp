// Base-image drawing and resampling (clears, fills, circles, premultiplied
// alpha, mirroring, the half-size copy) and the image module's start, end and
// lookup tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "MdBaseImage.h"
#include "MdBaseImageDraw.h"
#include "MdBaseImageLoad.h"
#include "MdBaseImageModule.h"
#include "MdMemory.h"
#include "MemImgTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using memimg_test::ScopedBaseImage;

// Row y starts y * pitch bytes in, so padding at the end of a row is skipped, not treated as
// pixels.
std::uint8_t* Row(BASEIMAGE& image, int y) { return static_cast<std::uint8_t*>(image.pixels) + y * image.pitch; }
// memcpy reads the 4 bytes at any offset regardless of alignment; the value is in host byte order.
std::uint32_t Get32(BASEIMAGE& image, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, Row(image, y) + x * 4, 4);
  return v;
}
void Set32(BASEIMAGE& image, int x, int y, std::uint32_t v) { std::memcpy(Row(image, y) + x * 4, &v, 4); }
std::uint16_t Get16(BASEIMAGE& image, int x, int y) {
  std::uint16_t v;
  std::memcpy(&v, Row(image, y) + x * 2, 2);
  return v;
}
// Fills pitch times height bytes, padding included, so a test can tell bytes a call wrote from
// bytes it left.
void FillBytes(BASEIMAGE& image, std::uint8_t value) {
  std::memset(image.pixels, value, static_cast<std::size_t>(image.pitch) * image.height);
}

// ---- clear and fill ------------------------------------------------------------------

TEST(BaseImageClear, ClipsToTheImageAndKeepsRowPadding) {
  ScopedBaseImage img;
  // Five 3-byte pixels take 15 bytes, leaving one padding byte per row up to the pitch of 16.
  ASSERT_EQ(CreateRGB8BaseImage(5, 3, &img.image), 0);
  ASSERT_EQ(img.image.pitch, 16);
  FillBytes(img.image, 0xAB);
  // x = -5 with width 1000 clips to all five columns of row 1.
  EXPECT_EQ(ClearBaseImageRect(&img.image, -5, 1, 1000, 1), 0);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 16; ++i) {
      const bool cleared = y == 1 && i < 15;  // the padding byte after the row stays
      EXPECT_EQ(Row(img.image, y)[i], cleared ? 0 : 0xAB) << y << "," << i;
    }

  ScopedBaseImage wide;
  ASSERT_EQ(CreateXRGB8BaseImage(100, 2, &wide.image), 0);
  FillBytes(wide.image, 0xAB);
  // The same clip on a 400-byte row clears every pixel of row 0 and nothing of row 1.
  EXPECT_EQ(ClearBaseImageRect(&wide.image, -5, 0, 1000, 1), 0);
  for (int x = 0; x < 100; ++x) {
    EXPECT_EQ(Get32(wide.image, x, 0), 0u);
    EXPECT_EQ(Get32(wide.image, x, 1), 0xABABABABu);
  }
}

TEST(BaseImageClear, RefusalsAndEmptyClips) {
  ScopedBaseImage img;
  ASSERT_EQ(CreateXRGB8BaseImage(5, 2, &img.image), 0);
  FillBytes(img.image, 0x11);
  // Rectangles starting at x = 5 or y = 2 lie past the edge, and zero or negative sizes are
  // refused with -1. A rectangle of valid size that clips to nothing returns 0.
  struct Case { int x, y, w, h, result; } cases[] = {
      {5, 0, 1, 1, -1}, {0, 2, 1, 1, -1}, {0, 0, 0, 1, -1}, {0, 0, 1, 0, -1}, {0, 0, -3, 1, -1},
      {-10, 0, 5, 1, 0},  // clipped to nothing: accepted, nothing cleared
      {0, -4, 2, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClearBaseImageRect(&img.image, c.x, c.y, c.w, c.h), c.result) << c.x << "," << c.y;
    // FillBaseImageRect follows the same rules as the clear.
    EXPECT_EQ(FillBaseImageRect(&img.image, c.x, c.y, c.w, c.h, 1, 2, 3, 4), c.result) << c.x << "," << c.y;
  }
  // Every byte still holds 0x11, so no case wrote anything.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Get32(img.image, x, y), 0x11111111u);
}

TEST(BaseImageFill, WritesTheFormatsColorCode) {
  {
    ScopedBaseImage img;  // palette: the red argument is the index
    ASSERT_EQ(CreatePAL8BaseImage(6, 3, &img.image, 0), 0);
    FillBytes(img.image, 0);
    // The 10 x 10 rectangle at (4, 1) clips to columns 4 and 5 of rows 1 and 2.
    EXPECT_EQ(FillBaseImageRect(&img.image, 4, 1, 10, 10, 17, 200, 100, 50), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(Row(img.image, y)[x], (x >= 4 && y >= 1) ? 17 : 0);
  }
  {
    ScopedBaseImage img;  // 3-byte pixels, blue first
    ASSERT_EQ(CreateRGB8BaseImage(3, 2, &img.image), 0);
    FillBytes(img.image, 0);
    // Each 3-byte pixel is written blue, green, red, and the tenth byte of the row, which is
    // padding, stays 0.
    EXPECT_EQ(FillBaseImage(&img.image, 0x12, 0x34, 0x56, 0), 0);
    for (int y = 0; y < 2; ++y) {
      const std::uint8_t expected[] = {0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 0};
      EXPECT_EQ(std::memcmp(Row(img.image, y), expected, 10), 0);
    }
  }
  {
    ColorFormat format{};
    SetupColorFormatR5G6B5(&format);
    ScopedBaseImage img;
    ASSERT_EQ(CreateBaseImageWithFormat(3, 2, &format, &img.image), 0);
    // 255 becomes 31 in the top five bits (0xF800) and 128 becomes 32 in the six green bits (32 <<
    // 5 = 0x400), together 0xFC00.
    EXPECT_EQ(FillBaseImage(&img.image, 255, 128, 0, 0), 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(Get16(img.image, x, y), 0xFC00);
  }
  {
    ScopedBaseImage img;
    ASSERT_EQ(CreateARGB8BaseImage(2, 2, &img.image), 0);
    EXPECT_EQ(FillBaseImage(&img.image, 0x12, 0x34, 0x56, 0x80), 0);
    // The alpha argument lands in the top byte.
    EXPECT_EQ(Get32(img.image, 1, 1), 0x80123456u);
    ScopedBaseImage x;
    ASSERT_EQ(CreateXRGB8BaseImage(2, 2, &x.image), 0);
    EXPECT_EQ(FillBaseImage(&x.image, 0x12, 0x34, 0x56, 0x80), 0);
    EXPECT_EQ(Get32(x.image, 0, 0), 0xFF123456u);  // unused bits set
  }
}

// ---- circles ---------------------------------------------------------------------------

using PointSet = std::set<std::pair<int, int>>;

// Collects every nonzero 32-bit pixel so a drawing can be compared as a set of coordinates.
PointSet SetPixels(BASEIMAGE& image) {
  PointSet set;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (Get32(image, x, y) != 0) set.insert({x, y});
  return set;
}

// Each tuple is (row, first column, last column), both ends included.
PointSet Spans(std::initializer_list<std::tuple<int, int, int>> rows) {
  PointSet set;
  for (const auto& [y, from, to] : rows)
    for (int x = from; x <= to; ++x) set.insert({x, y});
  return set;
}

TEST(BaseImageCircle, MidpointOutlineAndFill) {
  ScopedBaseImage img;
  ASSERT_EQ(CreateXRGB8BaseImage(7, 7, &img.image), 0);

  // Radius 2: steps (x 0, y 2, d -1) and (x 1, y 2, d 5), then y drops below x.
  FillBytes(img.image, 0);
  // The last argument 0 draws the outline: the two octant points mirrored eight ways. (0, 2) gives
  // only four distinct points, so there are 12 in all.
  EXPECT_EQ(DrawBaseImageCircle(&img.image, 3, 3, 2, 255, 255, 255, 255, 0), 0);
  EXPECT_EQ(SetPixels(img.image), (PointSet{{3, 1}, {3, 5}, {1, 3}, {5, 3}, {2, 1}, {4, 1}, {2, 5},
                                            {4, 5}, {1, 2}, {5, 2}, {1, 4}, {5, 4}}));
  EXPECT_EQ(Get32(img.image, 3, 1), 0xFFFFFFFFu);

  FillBytes(img.image, 0);
  // With 1 the circle is filled; the colour arguments run red, green, blue, alpha, giving
  // 0xFFFF0000.
  EXPECT_EQ(DrawBaseImageCircle(&img.image, 3, 3, 2, 255, 0, 0, 255, 1), 0);
  EXPECT_EQ(SetPixels(img.image), Spans({{3, 1, 5}, {2, 1, 5}, {4, 1, 5}, {1, 2, 4}, {5, 2, 4}}));
  EXPECT_EQ(Get32(img.image, 3, 3), 0xFFFF0000u);

  // A centre outside the image: only the visible part.
  FillBytes(img.image, 0);
  // With the centre at x = -1, columns below 0 are dropped and each row keeps its part from column
  // 0.
  EXPECT_EQ(DrawBaseImageCircle(&img.image, -1, 3, 2, 255, 0, 0, 255, 1), 0);
  EXPECT_EQ(SetPixels(img.image), Spans({{3, 0, 1}, {2, 0, 1}, {4, 0, 1}, {1, 0, 0}, {5, 0, 0}}));
  FillBytes(img.image, 0);
  // A circle entirely above the image and one whose outline stays right of column 6 both return 0
  // and change nothing.
  EXPECT_EQ(DrawBaseImageCircle(&img.image, 3, -50, 2, 255, 0, 0, 255, 1), 0);
  EXPECT_EQ(DrawBaseImageCircle(&img.image, 100000, 3, 99990, 255, 0, 0, 255, 0), 0);
  EXPECT_TRUE(SetPixels(img.image).empty());
}

TEST(BaseImageCircle, RadiusEight) {
  // Worked through the decision steps: (x, y, d) = (0, 8, -13), (1, 8, -7),
  // (2, 8, 3), (3, 7, -11), (4, 7, 7), (5, 6, 5), then y = 5 < x = 6.
  ScopedBaseImage img;
  ASSERT_EQ(CreateXRGB8BaseImage(17, 17, &img.image), 0);
  FillBytes(img.image, 0);
  EXPECT_EQ(DrawBaseImageCircle(&img.image, 8, 8, 8, 255, 255, 255, 255, 0), 0);
  PointSet outline;
  const int octant[][2] = {{0, 8}, {1, 8}, {2, 8}, {3, 7}, {4, 7}, {5, 6}};
  for (const auto& p : octant)
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) {
        outline.insert({8 + sx * p[0], 8 + sy * p[1]});
        outline.insert({8 + sx * p[1], 8 + sy * p[0]});
      }
  // Six points times eight mirrors is 48, but (0, 8) coincides with its own sign flips and yields
  // 4 instead of 8, so 44.
  EXPECT_EQ(outline.size(), 44u);
  EXPECT_EQ(SetPixels(img.image), outline);

  // Filled: rows 8 +- x take half-width y at every step, rows 8 +- y take
  // half-width x at the steps with d >= 0; each row keeps its first span.
  FillBytes(img.image, 0);
  EXPECT_EQ(DrawBaseImageCircle(&img.image, 8, 8, 8, 255, 255, 255, 255, 1), 0);
  // For example, step (4, 7, 7) has d >= 0 and gives rows 1 and 15 half-width 4, while step (3, 7,
  // -11) gives rows 5 and 11 half-width 7.
  const int half[] = {2, 4, 5, 6, 7, 7, 8, 8, 8, 8, 8, 7, 7, 6, 5, 4, 2};
  PointSet disc;
  for (int row = 0; row < 17; ++row)
    for (int x = 8 - half[row]; x <= 8 + half[row]; ++x) disc.insert({x, row});
  EXPECT_EQ(SetPixels(img.image), disc);
}

// Radius 0 sets only the centre, in both outline and filled mode.
TEST(BaseImageCircle, RadiusZeroSetsOnePixel) {
  for (int fill : {0, 1}) {
    ScopedBaseImage img;
    ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &img.image), 0);
    FillBytes(img.image, 0);
    EXPECT_EQ(DrawBaseImageCircle(&img.image, 5, 5, 0, 1, 2, 3, 255, fill), 0);
    EXPECT_EQ(SetPixels(img.image), (PointSet{{5, 5}}));
  }
}

TEST(BaseImageCircle, FilledCircleCoversEveryRowOnce) {
  // A larger filled circle: every row within the radius holds exactly one
  // contiguous span, symmetric about the centre, widest in the middle row.
  ScopedBaseImage img;
  ASSERT_EQ(CreateXRGB8BaseImage(41, 41, &img.image), 0);
  FillBytes(img.image, 0);
  EXPECT_EQ(DrawBaseImageCircle(&img.image, 20, 20, 15, 9, 9, 9, 255, 1), 0);
  int previous = -1;
  for (int y = 5; y <= 20; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < 41; ++x)
      if (Get32(img.image, x, y) != 0) {
        if (first < 0) first = x;
        last = x;
        ++count;
      }
    ASSERT_GT(count, 0) << y;
    EXPECT_EQ(count, last - first + 1) << y;
    // first + last = 40 makes each span symmetric about column 20.
    EXPECT_EQ(first + last, 40) << y;
    // Spans never narrow from the top row toward the centre.
    EXPECT_GE(count, previous) << y;
    previous = count;
    // Row y matches row 40 - y byte for byte, so the lower half mirrors the upper.
    EXPECT_EQ(std::memcmp(Row(img.image, y), Row(img.image, 40 - y), 41 * 4), 0) << y;
  }
  // The centre row is 2 * 15 + 1 = 31 pixels wide.
  EXPECT_EQ(previous, 31);
  // Row 4 is 16 rows from the centre, past the radius, and stays empty.
  for (int x = 0; x < 41; ++x) EXPECT_EQ(Get32(img.image, x, 4), 0u);
}

// ---- premultiplied alpha --------------------------------------------------------------------

TEST(BaseImagePremultiply, ARGB8InPlace) {
  ScopedBaseImage img;
  ASSERT_EQ(CreateARGB8BaseImage(3, 1, &img.image), 0);
  Set32(img.image, 0, 0, 0x80FF8040);
  Set32(img.image, 1, 0, 0x00FFFFFF);
  Set32(img.image, 2, 0, 0xFF123456);
  void* pixels = img.image.pixels;
  EXPECT_EQ(PremultiplyBaseImageAlpha(&img.image), 0);
  // The buffer is the same, so ARGB8 is premultiplied in place.
  EXPECT_EQ(img.image.pixels, pixels);
  EXPECT_EQ(Get32(img.image, 0, 0), 0x80804020u);  // 255, 128, 64 at alpha 128: 128, 64, 32
  // Alpha 0 clears the colour bits too, while alpha 255 leaves the pixel unchanged.
  EXPECT_EQ(Get32(img.image, 1, 0), 0x00000000u);
  EXPECT_EQ(Get32(img.image, 2, 0), 0xFF123456u);
}

TEST(BaseImagePremultiply, OtherFormatsBecomeARGB8) {
  ScopedBaseImage img;
  ColorFormat abgr{};
  SetupColorFormatABGR8(&abgr);
  ASSERT_EQ(CreateBaseImageWithFormat(2, 1, &abgr, &img.image), 0);
  Set32(img.image, 0, 0, 0x804080FF);  // alpha 128, blue 64, green 128, red 255
  Set32(img.image, 1, 0, 0xFF000000);
  // The image is first converted to ARGB8, so the result matches the ARGB8 test's 0x80804020.
  EXPECT_EQ(PremultiplyBaseImageAlpha(&img.image), 0);
  EXPECT_EQ(img.image.format.redMask, 0x00FF0000u);
  EXPECT_EQ(img.image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(img.image.width, 2);
  EXPECT_EQ(Get32(img.image, 0, 0), 0x80804020u);
  EXPECT_EQ(Get32(img.image, 1, 0), 0xFF000000u);

  // Without alpha nothing changes.
  ScopedBaseImage x;
  ASSERT_EQ(CreateXRGB8BaseImage(1, 1, &x.image), 0);
  Set32(x.image, 0, 0, 0x00FF8040);
  // An image without an alpha mask keeps its format and pixels, its unused byte still 0.
  EXPECT_EQ(PremultiplyBaseImageAlpha(&x.image), 0);
  EXPECT_EQ(x.image.format.unusedMask, 0xFF000000u);
  EXPECT_EQ(Get32(x.image, 0, 0), 0x00FF8040u);
}

TEST(BaseImagePremultiply, BlockImagesAreExpandedFirst) {
  // One DXT1 block with c0 = c1 = red: index 0 is red, index 3 red with alpha 0.
  ScopedBaseImage img;
  img.image.format.kind = COLOR_FORMAT_KIND_DXT1;
  img.image.format.colorBits = 4;
  img.image.width = 4;
  img.image.height = 4;
  img.image.pixels = MD_ALLOC(8);
  const std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0x03, 0x00, 0x00, 0x00};
  std::memcpy(img.image.pixels, block, 8);
  // The block is decoded into 4-byte pixels before premultiplying. Pixel (0, 0) has alpha 0 and
  // comes out all zero, while the others stay opaque red.
  EXPECT_EQ(PremultiplyBaseImageAlpha(&img.image), 0);
  EXPECT_EQ(img.image.format.kind, COLOR_FORMAT_KIND_NORMAL);
  EXPECT_EQ(img.image.format.bytesPerPixel, 4);
  EXPECT_EQ(Get32(img.image, 0, 0), 0x00000000u);
  EXPECT_EQ(Get32(img.image, 1, 0), 0xFFFF0000u);
  EXPECT_EQ(Get32(img.image, 3, 3), 0xFFFF0000u);
}

// ---- mirroring -------------------------------------------------------------------------------

TEST(BaseImageFlip, HorizontalReversesEachRow) {
  ScopedBaseImage img;
  ASSERT_EQ(CreateRGB8BaseImage(3, 2, &img.image), 0);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) Row(img.image, y)[i] = static_cast<std::uint8_t>(10 * y + i + 1);
  Row(img.image, 0)[9] = 0xEE;  // padding
  // Whole 3-byte pixels swap places. The byte order within each pixel and the padding byte 0xEE
  // stay as they were.
  EXPECT_EQ(FlipBaseImageX(&img.image), 0);
  const std::uint8_t row0[] = {7, 8, 9, 4, 5, 6, 1, 2, 3, 0xEE};
  const std::uint8_t row1[] = {17, 18, 19, 14, 15, 16, 11, 12, 13};
  EXPECT_EQ(std::memcmp(Row(img.image, 0), row0, 10), 0);
  EXPECT_EQ(std::memcmp(Row(img.image, 1), row1, 9), 0);

  std::uint32_t none[2] = {};
  BASEIMAGE empty{};
  SetupColorFormatXRGB8(&empty.format);
  empty.height = 2;
  empty.pitch = 4;
  empty.pixels = none;
  // Width 0 is refused with -1, and height 0 below is refused as well.
  EXPECT_EQ(FlipBaseImageX(&empty), -1);
  empty.width = 1;
  empty.height = 0;
  EXPECT_EQ(FlipBaseImageX(&empty), -1);
}

TEST(BaseImageFlip, VerticalSwapsRowsAroundTheMiddle) {
  ScopedBaseImage img;
  ASSERT_EQ(CreatePAL8BaseImage(2, 3, &img.image, 0), 0);
  for (int y = 0; y < 3; ++y) Row(img.image, y)[0] = Row(img.image, y)[1] = static_cast<std::uint8_t>(y + 1);
  // With an odd height the middle row stays where it is.
  EXPECT_EQ(FlipBaseImageY(&img.image), 0);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(img.image, y)[0], 3 - y);
  EXPECT_EQ(Row(img.image, 1)[1], 2);
  // An even width mirrors about the gap between the middle pixels.
  Row(img.image, 0)[1] = 9;
  EXPECT_EQ(FlipBaseImageX(&img.image), 0);
  EXPECT_EQ(Row(img.image, 0)[0], 9);
  EXPECT_EQ(Row(img.image, 0)[1], 3);

  ScopedBaseImage four;
  ASSERT_EQ(CreateXRGB8BaseImage(1, 4, &four.image), 0);
  for (int y = 0; y < 4; ++y) Set32(four.image, 0, y, static_cast<std::uint32_t>(y));
  // An even height of 4 reverses all four rows.
  EXPECT_EQ(FlipBaseImageY(&four.image), 0);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Get32(four.image, 0, y), static_cast<std::uint32_t>(3 - y));

  BASEIMAGE block{};
  block.format.kind = COLOR_FORMAT_KIND_DXT5;
  block.width = block.height = 4;
  // A block-compressed image is refused with -1.
  EXPECT_EQ(FlipBaseImageY(&block), -1);
}

// ---- half-size copies ---------------------------------------------------------------------------

ColorFormat Format(int (*setup)(ColorFormat*)) {
  ColorFormat format{};
  setup(&format);
  return format;
}

TEST(DownsampleHalf, TwoByTwoBlocksAverageTruncated) {
  const ColorFormat xrgb = Format(SetupColorFormatXRGB8);
  const std::uint32_t src[4] = {0xFF010000, 0xFF020000, 0xFF020000, 0xFF020000};
  std::uint32_t dst = 0xDEADBEEF;
  // Arguments run: format, destination, destination pitch, source, source pitch, destination x and
  // y, source x and y, then source width and height. Here a 2 x 2 source gives one pixel.
  EXPECT_EQ(DownsampleHalfBlt(&xrgb, &dst, 4, src, 8, 0, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(dst, 0x00010000u);  // red 7 >> 2; the unused byte becomes 0

  // A width or a height of 3 is refused with -1.
  EXPECT_EQ(DownsampleHalfBlt(&xrgb, &dst, 4, src, 8, 0, 0, 0, 0, 3, 2), -1);
  EXPECT_EQ(DownsampleHalfBlt(&xrgb, &dst, 4, src, 8, 0, 0, 0, 0, 2, 3), -1);
}

TEST(DownsampleHalf, SourceRectangleAndDestinationPosition) {
  const ColorFormat xrgb = Format(SetupColorFormatXRGB8);
  std::vector<std::uint32_t> src(6 * 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) src[y * 6 + x] = static_cast<std::uint32_t>(10 * y + x);
  std::vector<std::uint32_t> dst(4 * 3, 0xEEEEEEEE);
  // Pitches are in bytes: 16 is four destination pixels and 24 six source pixels. The 4 x 2 source
  // at (2, 2) becomes two pixels at (1, 1) and (2, 1), and everything else keeps 0xEEEEEEEE.
  EXPECT_EQ(DownsampleHalfBlt(&xrgb, dst.data(), 16, src.data(), 24, 1, 1, 2, 2, 4, 2), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint32_t expected = 0xEEEEEEEE;
      if (y == 1 && x == 1) expected = (22 + 23 + 32 + 33) >> 2;  // 27
      if (y == 1 && x == 2) expected = (24 + 25 + 34 + 35) >> 2;  // 29
      EXPECT_EQ(dst[y * 4 + x], expected) << x << "," << y;
    }
}

TEST(DownsampleHalf, SingleColumnsRowsAndPixels) {
  const ColorFormat r5g6b5 = Format(SetupColorFormatR5G6B5);
  // Width 1: vertical pairs. Red (31 + 1) >> 1 = 16; green (63 + 1) >> 1 = 32.
  const std::uint16_t column[4] = {0xF800, 0x0800, 0x07E0, 0x0020};
  std::uint16_t out[2] = {};
  EXPECT_EQ(DownsampleHalfBlt(&r5g6b5, out, 2, column, 2, 0, 0, 0, 0, 1, 4), 0);
  EXPECT_EQ(out[0], 16 << 11);
  EXPECT_EQ(out[1], 32 << 5);

  // Height 1: horizontal pairs, alpha included.
  const ColorFormat argb = Format(SetupColorFormatARGB8);
  const std::uint32_t row[4] = {0xFF000010, 0x00000011, 0x80FF0000, 0x81FD0000};
  std::uint32_t pair[2] = {};
  // Each pair averages per channel with truncation: alpha (0xFF + 0) >> 1 = 0x7F and (0x80 + 0x81)
  // >> 1 = 0x80, red (0xFF + 0xFD) >> 1 = 0xFE.
  EXPECT_EQ(DownsampleHalfBlt(&argb, pair, 8, row, 16, 0, 0, 0, 0, 4, 1), 0);
  EXPECT_EQ(pair[0], 0x7F000010u);
  EXPECT_EQ(pair[1], 0x80FE0000u);

  // 1 x 1: the pixel itself.
  std::uint32_t one = 0;
  // Source x = 2 picks row[2], which is copied unchanged.
  EXPECT_EQ(DownsampleHalfBlt(&argb, &one, 4, row, 16, 0, 0, 2, 0, 1, 1), 0);
  EXPECT_EQ(one, 0x80FF0000u);

  // 24-bit pixels: refused, except a 1 x 1 source, which writes nothing.
  const ColorFormat rgb = Format(SetupColorFormatRGB8);
  std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::uint8_t target[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(DownsampleHalfBlt(&rgb, target, 3, bytes, 6, 0, 0, 0, 0, 2, 2), -1);
  EXPECT_EQ(DownsampleHalfBlt(&rgb, target, 3, bytes, 6, 0, 0, 0, 0, 1, 1), 0);
  // The accepted 1 x 1 call leaves the target bytes as they were.
  EXPECT_EQ(target[0], 0xEE);
}

// ---- the image module ----------------------------------------------------------------------

TEST(BaseImageModule, StartAndEnd) {
  // Stops a module left running by an earlier test so the sequence starts from the stopped state.
  if (IsBaseImageModuleStarted()) {
    ASSERT_EQ(TermBaseImageModule(), 0);
  }
  // Ending a module that is not started fails with -1.
  EXPECT_EQ(TermBaseImageModule(), -1);
  // The loader order is saved and restored at the end because starting the module changes it.
  const int order = GetPlatformImageLoaderOrder();
  SetPlatformImageLoaderOrder(0);
  EXPECT_EQ(InitBaseImageModule(), 0);
  EXPECT_EQ(GetPlatformImageLoaderOrder(), 1);  // platform decoders after the built-in loaders
  // A second start while running fails with -1.
  EXPECT_EQ(InitBaseImageModule(), -1);
  EXPECT_EQ(TermBaseImageModule(), 0);
  EXPECT_EQ(TermBaseImageModule(), -1);
  // Ending the module does not reset the order.
  EXPECT_EQ(GetPlatformImageLoaderOrder(), 1);
  SetPlatformImageLoaderOrder(order);
  // The tables outlive the module.
  EXPECT_EQ(AlphaMul(255, 128), 128);
}

TEST(BaseImageModule, Tables) {
  // Fills the clamp, alpha and YUV tables read below.
  BuildBaseImageTables();
  // ByteClampTable is offset by 512, so ByteClamp covers -512 to 767 over 1280 entries.
  EXPECT_EQ(ByteClampTable[0], 0);       // index -512
  EXPECT_EQ(ByteClamp(-512), 0);
  EXPECT_EQ(ByteClamp(-1), 0);
  EXPECT_EQ(ByteClamp(0), 0);
  EXPECT_EQ(ByteClamp(17), 17);
  EXPECT_EQ(ByteClamp(255), 255);
  EXPECT_EQ(ByteClamp(300), 255);
  EXPECT_EQ(ByteClamp(767), 255);
  EXPECT_EQ(ByteClampTable[1279], 255);  // index 767
  // ByteClampRow points at the entry for 0.
  EXPECT_EQ(ByteClampRow()[17], 17);

  EXPECT_EQ(AlphaMul(255, 128), 128);
  // The product is divided by 255 and truncated: 128 * 128 / 255 = 64.25 gives 64.
  EXPECT_EQ(AlphaMul(128, 128), 64);
  EXPECT_EQ(AlphaMul(0, 255), 0);
  EXPECT_EQ(AlphaMul(255, 255), 255);
  EXPECT_EQ(AlphaMulRow(128)[255], 128);

  // The value is scaled by 255 over alpha, truncated and capped at 255. For example, 64 * 255 /
  // 128 = 127.5 gives 127, 200 * 255 / 100 = 510 gives 255, and alpha 0 gives 0.
  EXPECT_EQ(AlphaDiv(64, 128), 127);
  EXPECT_EQ(AlphaDiv(200, 100), 255);
  EXPECT_EQ(AlphaDiv(5, 0), 0);
  EXPECT_EQ(AlphaDiv(255, 255), 255);
  EXPECT_EQ(AlphaDiv(1, 2), 127);
  EXPECT_EQ(AlphaDivRow(100)[50], 127);
  EXPECT_EQ(AlphaDivTable[100][50], 127);  // rows by alpha

  // Each channel sums fixed-point table entries, shifts right by YUV_TO_RGB_SHIFT and clamps to a
  // byte.
  auto channel = [](int sum) { return ByteClamp(sum >> YUV_TO_RGB_SHIFT); };
  auto red = [&](int y, int, int v) {
    return channel(YuvToRgbTables[YUV_TABLE_Y][y] + YuvToRgbTables[YUV_TABLE_V_TO_RED][v]);
  };
  auto green = [&](int y, int u, int v) {
    return channel(YuvToRgbTables[YUV_TABLE_Y][y] + YuvToRgbTables[YUV_TABLE_U_TO_GREEN][u] +
                   YuvToRgbTables[YUV_TABLE_V_TO_GREEN][v]);
  };
  auto blue = [&](int y, int u, int) {
    return channel(YuvToRgbTables[YUV_TABLE_Y][y] + YuvToRgbTables[YUV_TABLE_U_TO_BLUE][u]);
  };
  // Y 16 with neutral chroma 128 is black, since both chroma entries at 128 are zero.
  EXPECT_EQ(red(16, 128, 128), 0);
  EXPECT_EQ(green(16, 128, 128), 0);
  EXPECT_EQ(blue(16, 128, 128), 0);
  // 19070 * 219 = 4176330 shifts to 254, so full-range Y comes out one short of 255 in every
  // channel.
  EXPECT_EQ(red(235, 128, 128), 254);  // 19070 * 219 >> 14
  EXPECT_EQ(green(235, 128, 128), 254);
  EXPECT_EQ(blue(235, 128, 128), 254);
  // Chroma entries are a coefficient times (index - 128) and Y entries a coefficient times (index
  // - 16). Both green coefficients are negative, which is why U_TO_GREEN at 0 is positive.
  EXPECT_EQ(YuvToRgbTables[YUV_TABLE_V_TO_RED][0], 26148 * -128);
  EXPECT_EQ(YuvToRgbTables[YUV_TABLE_U_TO_GREEN][0], 6406 * 128);
  EXPECT_EQ(YuvToRgbTables[YUV_TABLE_V_TO_GREEN][255], 13320 * -127);
  EXPECT_EQ(YuvToRgbTables[YUV_TABLE_U_TO_BLUE][255], 33062 * 127);
  EXPECT_EQ(YuvToRgbTables[YUV_TABLE_Y][0], 19070 * -16);
  // Beyond the range: (4176330 + 26148 * 127) >> 14 = 457 and
  // (0 - 33062 * 128) >> 14 = -259 are clamped.
  EXPECT_EQ(red(235, 128, 255), 255);
  EXPECT_EQ(blue(16, 0, 128), 0);
}

}  // namespace
