// Memory images: set-up in every format, pitches, sub-images sharing the
// pixel block, release, fills, copies from base images with palettes, colour
// keys and alpha, run-length line data and the premultiplied copy; and the
// software draw state's lookup tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MdBaseImage.h"
#include "MdMemImg.h"
#include "MdMemory.h"
#include "MemImgTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using memimg_test::Read16;
using memimg_test::Read32;
using memimg_test::ScopedBaseImage;
using memimg_test::ScopedMemImg;

// Stores a 32-bit pixel at byte y x pitch + x x 4 through memcpy. It assumes 4 bytes per pixel.
void Write32(BASEIMAGE& image, int x, int y, std::uint32_t v) {
  std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
}
// Copies the first `bytes` bytes of the block's line data. The caller gives the length it expects.
// Each byte is a kind (0x00 skip, 0x40 draw, 0x80 part alpha) ORed with run length - 1, and 0xC0
// ends a row.
std::vector<std::uint8_t> RunLength(const MEMIMG& image, std::size_t bytes) {
  return std::vector<std::uint8_t>(image.block->runLengthData, image.block->runLengthData + bytes);
}


// ---- set-up -----------------------------------------------------------------

struct PitchCase {
  // A pitch of -1 lets SetupMemImg choose, and expectedShift is -1 where no shift applies.
  int colorType, width, pitch;
  int expectedPitch, expectedShift;
};

TEST(MemImgSetup, PitchAndPitchShift) {
  // From these cases: with pitch -1, the row bytes are rounded up to 16. k is the smallest power
  // with 2^k >= row bytes, and the shift is k only where 2^k equals the pitch. For example, 10 x 4
  // = 40 gives k = 6 and pitch 48, so the shift is -1. A given pitch of 64 over 40 bytes gives
  // shift 6.
  const PitchCase cases[] = {
      {1, 10, -1, 48, -1},  // 40 bytes rounded to 48; 2^6 = 64 is not 48
      {1, 16, -1, 64, 6},
      {1, 2, -1, 16, -1},   // 8 bytes rounded to 16; 2^3 = 8 is not 16
      {0, 8, -1, 16, 4},
      {2, 1, -1, 16, -1},   // 1 byte: k = 0, 2^0 is not 16
      {1, 10, 64, 64, 6},
      {1, 10, 40, 40, -1},
      {0, 3, 7, 7, -1},     // an odd pitch is taken as given
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.colorType << " width " << c.width << " pitch " << c.pitch);
    ScopedMemImg m;
    ASSERT_EQ(SetupMemImg(&m.image, c.width, 3, c.pitch, 0, c.colorType, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(m.image.block->pitch, c.expectedPitch);
    EXPECT_EQ(m.image.block->pitchShift, c.expectedShift);
  }
}

struct FormatCase {
  // palette and alpha are the requested flags, and bytesPerPixel through alphaMask are the format
  // expected back.
  int colorType, palette, alpha;
  int bytesPerPixel, colorBits;
  std::uint32_t red, green, blue, alphaMask;
  int usePalette, hasAlpha;  // after the flags are forced
};

TEST(MemImgSetup, EveryFormat) {
  // From the cases: type 0 is 16-bit 5-6-5, or 4 bytes with alpha in bits 16 to 23. Type 1 is
  // 32-bit with alpha in the top byte. Types 2 and 3 are single 8- and 16-bit channels. A palette
  // forces 1 byte per pixel.
  const FormatCase cases[] = {
      {0, 0, 0, 2, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0},
      {0, 0, 1, 4, 32, 0xF800, 0x07E0, 0x001F, 0x00FF0000, 0, 1},
      {0, 1, 0, 1, 8, 0xF800, 0x07E0, 0x001F, 0, 1, 0},
      {0, 1, 1, 1, 8, 0xF800, 0x07E0, 0x001F, 0, 1, 0},  // a palette image gets no alpha
      {1, 0, 0, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0},
      {1, 0, 1, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 1},
      {1, 1, 0, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 1, 0},
      {2, 1, 1, 1, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},    // single channels ignore both flags
      {3, 1, 1, 2, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.colorType << " palette " << c.palette << " alpha " << c.alpha);
    ScopedMemImg m;
    ASSERT_EQ(SetupMemImg(&m.image, 5, 4, -1, 0, c.colorType, c.palette, c.alpha, 1, nullptr), 0);
    const MemImgPixelBlock* b = m.image.block;
    ASSERT_NE(b->colorFormat, nullptr);
    EXPECT_EQ(b->colorFormat->bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(b->colorFormat->colorBits, c.colorBits);
    EXPECT_EQ(b->colorFormat->redMask, c.red);
    EXPECT_EQ(b->colorFormat->greenMask, c.green);
    EXPECT_EQ(b->colorFormat->blueMask, c.blue);
    EXPECT_EQ(b->colorFormat->alphaMask, c.alphaMask);
    EXPECT_EQ(b->usePalette, c.usePalette);
    EXPECT_EQ(b->hasAlpha, c.hasAlpha);
    EXPECT_EQ(b->colorFormat, GetMemImgColorFormat(c.colorType, b->hasAlpha, b->usePalette));
    // The pitch is the row rounded up to 16 bytes. For example, type 1 at width 5 has 20 bytes and
    // gets 32.
    EXPECT_EQ(b->pitch, (5 * c.bytesPerPixel + 15) / 16 * 16);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(b->useColorKey, 1);
    EXPECT_EQ(m.image.magic, MEMIMG_MAGIC);
    EXPECT_EQ(m.image.pixels, b->pixelMemory);
    // Extra buffers: a premultiplied copy with alpha, line data unless type 2.
    EXPECT_EQ(b->premulPixels != nullptr, c.hasAlpha == 1);
    EXPECT_EQ(m.image.premulPixels, b->premulPixels);
    EXPECT_EQ(b->runLengthData != nullptr, c.colorType != 2);
    if (c.usePalette) {
      ASSERT_NE(b->palette, nullptr);
      // The palette takes 2048 zeroed bytes, and its second half starts at byte 1024.
      EXPECT_EQ(b->paletteSecondHalf, static_cast<std::uint8_t*>(b->palette) + 1024);
      const auto* p = static_cast<const std::uint8_t*>(b->palette);
      EXPECT_EQ(std::count(p, p + 2048, 0), 2048);
    } else {
      EXPECT_EQ(b->palette, nullptr);
      EXPECT_EQ(b->paletteSecondHalf, nullptr);
    }
  }
  // The 16-bit format with alpha keeps bits 24-31 unused.
  EXPECT_EQ(GetMemImgColorFormat(0, 1, 0)->unusedMask, 0xFF000000u);
  EXPECT_EQ(GetMemImgColorFormat(4, 0, 0), nullptr);
  EXPECT_EQ(GetMemImgColorFormat(-1, 0, 0), nullptr);
}

// Each refusal must leave no magic, no block and no memory block behind. This is checked by the
// count returning to where it began.
TEST(MemImgSetup, RefusalsLeaveNoMagicAndNoMemory) {
  const int blocksBefore = GetMemoryBlockCount();
  struct Bad {
    int width, height, pitch, colorType;
  } cases[] = {
      {4, 4, -1, 4},    // unknown colour type
      {4, 4, -1, -2},
      {-1, 4, -1, 1},   // negative size
      {4, -1, -1, 1},
      {10, 4, 39, 1},   // pitch below the row size (40 bytes)
      {4, 4, -2, 1},
      {0x20000000, 0x20000000, -1, 1},  // beyond any buffer the library makes
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pitch " << c.pitch << " type " << c.colorType);
    MEMIMG image{};
    EXPECT_EQ(SetupMemImg(&image, c.width, c.height, c.pitch, 0, c.colorType, 0, 0, 1, nullptr), -1);
    EXPECT_NE(image.magic, MEMIMG_MAGIC);
    EXPECT_EQ(image.block, nullptr);
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocksBefore);
}

// A record that is already set up is refused, and the first block keeps its 4 x 4 type 1 state.
TEST(MemImgSetup, SecondSetupIsRefused) {
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 4, 4, -1, 0, 1, 0, 0, 0, nullptr), 0);
  MemImgPixelBlock* block = m.image.block;
  EXPECT_EQ(SetupMemImg(&m.image, 8, 8, -1, 0, 0, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(m.image.block, block);
  EXPECT_EQ(block->width, 4);
  EXPECT_EQ(block->colorType, 1);
}

// Clearing the magic makes SetupMemImg set the same block up again. The count ends at only 4
// blocks over the start, so the 4 x 4 buffers were freed.
TEST(MemImgSetup, AReusedBlockGetsBuffersOfItsNewSize) {
  const int blocksBefore = GetMemoryBlockCount();
  MEMIMG image{};
  ASSERT_EQ(SetupMemImg(&image, 4, 4, -1, 0, 1, 0, 1, 1, nullptr), 0);
  MemImgPixelBlock* block = image.block;
  image.magic = 0;  // a record whose block is set up again in place
  ASSERT_EQ(SetupMemImg(&image, 8, 8, -1, 0, 1, 0, 1, 1, nullptr), 0);
  EXPECT_EQ(image.block, block);
  EXPECT_EQ(GetMemoryBlockCount(), blocksBefore + 4);  // nothing of the first set-up left behind
  const std::size_t bytes = static_cast<std::size_t>(block->pitch) * 8;
  // These writes touch the last byte of each buffer as sized for 8 x 8. Line data is written at 13
  // bytes per row, so a buffer still sized for 4 x 4 would overrun.
  image.pixels[bytes - 1] = 1;
  image.premulPixels[bytes - 1] = 1;
  block->runLengthData[13 * 8 - 1] = 1;
  EXPECT_EQ(ReleaseMemImg(&image), 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocksBefore);
}

TEST(MemImgSetup, ExternalPixelsStayTheCallers) {
  std::vector<std::uint8_t> memory(64 * 4, 0x5A);
  const int blocksBefore = GetMemoryBlockCount();
  MEMIMG image{};
  // The pitch is 64 and the colour key 0x1234. Only the block record is allocated; the caller's
  // vector stays the pixel memory and is neither freed nor overwritten on release.
  ASSERT_EQ(SetupMemImg(&image, 16, 4, 64, 0x1234, 1, 0, 0, 0, memory.data()), 0);
  EXPECT_EQ(image.pixels, memory.data());
  EXPECT_EQ(image.block->externalPixels, 1);
  EXPECT_EQ(image.block->colorKey, 0x1234u);
  EXPECT_EQ(GetMemoryBlockCount(), blocksBefore + 1);  // only the block record
  EXPECT_EQ(ReleaseMemImg(&image), 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocksBefore);
  EXPECT_EQ(memory[0], 0x5A);
}

// CreateMemImg takes its colour type from the global default and turns off the key, palette,
// alpha, line data and premultiplied copy. The default is set back to 0 afterwards so later tests
// see it unchanged.
TEST(MemImgSetup, CreateTakesTheDefaultColorType) {
  for (int type : {0, 1}) {
    SetMemImgDefaultColorType(type);
    ScopedMemImg m;
    std::memset(&m.image, 0xCD, sizeof(m.image));  // CreateMemImg clears the record first
    ASSERT_EQ(CreateMemImg(&m.image, 3, 2, -1), 0);
    EXPECT_EQ(m.image.block->colorType, type);
    EXPECT_EQ(m.image.block->colorKey, 0u);
    EXPECT_EQ(m.image.block->usePalette, 0);
    EXPECT_EQ(m.image.block->hasAlpha, 0);
    EXPECT_EQ(m.image.block->runLengthData, nullptr);
    EXPECT_EQ(m.image.block->premulPixels, nullptr);
  }
  SetMemImgDefaultColorType(0);
}

// ---- views and release -----------------------------------------------------------

TEST(MemImgViews, SubImageSharesTheBlockUntilTheLastRelease) {
  const int blocksBefore = GetMemoryBlockCount();
  MEMIMG whole{};
  ASSERT_EQ(SetupMemImg(&whole, 8, 6, -1, 0, 0, 0, 1, 1, nullptr), 0);  // 4 bytes per pixel, premultiplied copy
  const int blocksWithImage = GetMemoryBlockCount();
  EXPECT_EQ(blocksWithImage, blocksBefore + 4);  // block, pixels, premultiplied copy, line data

  MEMIMG view{};
  // The view shares the block and takes a reference, and its pointers are offset by x x 4 + y x
  // pitch into both pixel buffers.
  ASSERT_EQ(CreateSubMemImg(&view, &whole, 5, 2, 3, 4), 0);  // x + width equals the width
  EXPECT_EQ(view.block, whole.block);
  EXPECT_EQ(whole.block->refCount, 2);
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.height, 4);
  EXPECT_EQ(view.pixels, whole.pixels + 5 * 4 + 2 * whole.block->pitch);
  EXPECT_EQ(view.premulPixels, whole.premulPixels + 5 * 4 + 2 * whole.block->pitch);

  // A view of a view is offset from the view.
  MEMIMG inner{};
  ASSERT_EQ(CreateSubMemImg(&inner, &view, 1, 1, 2, 3), 0);
  // The view starts at (5, 2), so (1, 1) inside it is (6, 3) in the block.
  EXPECT_EQ(inner.pixels, whole.pixels + 6 * 4 + 3 * whole.block->pitch);
  EXPECT_EQ(whole.block->refCount, 3);

  // Releasing the original clears its record but only drops the count to 2. The buffers live on
  // for the two views.
  EXPECT_EQ(ReleaseMemImg(&whole), 0);
  EXPECT_EQ(whole.block, nullptr);
  EXPECT_EQ(whole.magic, 0u);
  EXPECT_EQ(view.block->refCount, 2);
  EXPECT_EQ(GetMemoryBlockCount(), blocksWithImage);
  view.pixels[0] = 1;  // still owned by the block (AddressSanitizer would object otherwise)

  EXPECT_EQ(ReleaseMemImg(&inner), 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocksWithImage);
  EXPECT_EQ(ReleaseMemImg(&view), 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocksBefore);
  // A released view is left alone.
  EXPECT_EQ(ReleaseMemImg(&view), -1);
  EXPECT_EQ(IsMemImgValid(&view), 0);
}

TEST(MemImgViews, RectanglesOutsideTheSourceAreRefused) {
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 8, 6, -1, 0, 1, 0, 0, 0, nullptr), 0);
  // Negative origins and sizes are refused, as are edges past the source (7 + 2 > 8, 5 + 2 > 6). 1
  // + 0x7FFFFFFF also fails, since it would overflow int.
  const int bad[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {7, 0, 2, 2}, {0, 5, 2, 2},
                        {0, 0, -1, 2}, {0, 0, 2, -3}, {1, 0, 0x7FFFFFFF, 1}};
  for (const auto& r : bad) {
    MEMIMG view{};
    EXPECT_EQ(CreateSubMemImg(&view, &m.image, r[0], r[1], r[2], r[3]), -1);
    EXPECT_NE(view.magic, MEMIMG_MAGIC);
  }
  // The count stays 1, so no refused view took a reference.
  EXPECT_EQ(m.image.block->refCount, 1);
  MEMIMG notSetUp{};
  MEMIMG view{};
  EXPECT_EQ(CreateSubMemImg(&view, &notSetUp, 0, 0, 0, 0), -1);
}

// ---- fills and copies ------------------------------------------------------------

TEST(MemImgFill, ClipsToTheView) {
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 4, 3, -1, 0, 0, 0, 0, 0, nullptr), 0);
  // A null rectangle fills the whole view.
  FillMemImgRect(&m.image, nullptr, 0x1111);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Read16(m.image, x, y), 0x1111);

  const BaseImageRect outside = {4, 0, 9, 3};
  FillMemImgRect(&m.image, &outside, 0x2222);
  const BaseImageRect inverted = {3, 2, 1, 3};
  // A rectangle wholly right of the image or inverted (right < left) changes nothing.
  FillMemImgRect(&m.image, &inverted, 0x2222);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Read16(m.image, x, y), 0x1111);

  const BaseImageRect corner = {-5, 2, 2, 100};
  // This is clipped to x 0 to 2 and y 2 to 3, so only two pixels of the bottom row change.
  FillMemImgRect(&m.image, &corner, 0xABCD);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Read16(m.image, x, y), (y == 2 && x < 2) ? 0xABCD : 0x1111) << x << "," << y;
}

TEST(MemImgFill, FourBytePixelsOfASubView) {
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 4, 4, -1, 0, 0, 0, 1, 0, nullptr), 0);  // R5G6B5 with alpha: 4 bytes
  FillMemImgRect(&m.image, nullptr, 0);
  ScopedMemImg view;
  ASSERT_EQ(CreateSubMemImg(&view.image, &m.image, 1, 1, 2, 2), 0);
  // Filling the 2 x 2 view writes through the shared block at (1, 1) to (2, 2). Every other pixel
  // stays 0.
  FillMemImgRect(&view.image, nullptr, 0x00FFF800);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(Read32(m.image, x, y), (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 0x00FFF800u : 0u);
}

TEST(MemImgCopy, ConvertsAndClipsBetweenMemoryImages) {
  ScopedMemImg src, dst;
  ASSERT_EQ(SetupMemImg(&src.image, 3, 2, -1, 0, 1, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(SetupMemImg(&dst.image, 4, 4, -1, 0, 0, 0, 0, 0, nullptr), 0);
  // The 32-bit red becomes 0xF800 in the 16-bit destination.
  FillMemImgRect(&src.image, nullptr, 0xFFFF0000);  // red
  FillMemImgRect(&dst.image, nullptr, 0);
  // Placed at (2, 3) only 2 x 1 pixels fit.
  EXPECT_GE(CopyMemImgRect(&dst.image, &src.image, nullptr, 2, 3), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Read16(dst.image, x, y), (y == 3 && x >= 2) ? 0xF800 : 0) << x << "," << y;
  // An origin at x = 4, past the 4-wide destination, leaves nothing to copy and returns -1.
  EXPECT_EQ(CopyMemImgRect(&dst.image, &src.image, nullptr, 4, 0), -1);
}

// ---- copies from base images ---------------------------------------------------------

constexpr std::uint32_t kKey = 0xFFFF00FF;  // magenta as an XRGB8 pixel (unused bits set)

TEST(MemImgFromBaseImage, ColorKeyedRunLengthData) {
  ScopedBaseImage src;
  ASSERT_EQ(CreateXRGB8BaseImage(5, 2, &src.image), 0);
  const std::uint32_t a = 0xFF102030, b = 0xFF405060;
  const std::uint32_t rows[2][5] = {{kKey, kKey, a, b, kKey}, {a, a, a, a, a}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) Write32(src.image, x, y, rows[y][x]);

  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 5, 2, -1, kKey, 1, 0, 0, 1, nullptr), 0);
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 5, 2, 0, 0, 1), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Read32(m.image, x, y) & 0xFFFFFF, rows[y][x] & 0xFFFFFF);
  EXPECT_EQ(m.image.block->useColorKey, 1);
  ASSERT_EQ(m.image.block->runLengthValid, 1);
  // Row 0 is key, key, a, b, key: skip 2 (0x01), draw 2 (0x41), skip 1 (0x00), end. Row 1 is five
  // drawn pixels: 0x44, end.
  EXPECT_EQ(RunLength(m.image, 6), (std::vector<std::uint8_t>{0x01, 0x41, 0x00, 0xC0, 0x44, 0xC0}));
  EXPECT_EQ(IsMemImgRunLengthUsable(&m.image), 1);

  // The key flag off: the block has no key, the data still follows the key colour.
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 5, 2, 0, 0, 0), 0);
  EXPECT_EQ(m.image.block->useColorKey, 0);
}

TEST(MemImgFromBaseImage, LongRowsSplitIntoRunsOf64) {
  ScopedBaseImage src;
  ASSERT_EQ(CreateXRGB8BaseImage(70, 1, &src.image), 0);
  for (int x = 0; x < 70; ++x) Write32(src.image, x, 0, 0xFF123456);
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 70, 1, -1, kKey, 1, 0, 0, 1, nullptr), 0);
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 70, 1, 0, 0, 1), 0);
  // 70 pixels of one kind split into 64 (0x40 | 63 = 0x7F) and 6 (0x45).
  EXPECT_EQ(RunLength(m.image, 3), (std::vector<std::uint8_t>{0x7F, 0x45, 0xC0}));

  // 64 key pixels then 6 others, 16-bit: one full skip run, one draw run.
  for (int x = 0; x < 64; ++x) Write32(src.image, x, 0, 0xFFFF00FF);
  ScopedMemImg m16;
  // Magenta becomes 0xF81F in 16 bits, the key given here. The 64 key pixels give a skip run of
  // 0x3F.
  ASSERT_EQ(SetupMemImg(&m16.image, 70, 1, -1, 0xF81F, 0, 0, 0, 1, nullptr), 0);
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m16.image, 0, 0, 70, 1, 0, 0, 1), 0);
  EXPECT_EQ(Read16(m16.image, 0, 0), 0xF81F);
  EXPECT_EQ(RunLength(m16.image, 3), (std::vector<std::uint8_t>{0x3F, 0x45, 0xC0}));
}

TEST(MemImgFromBaseImage, AlphaRunsAndPremultipliedCopy32) {
  ScopedBaseImage src;
  ASSERT_EQ(CreateARGB8BaseImage(5, 1, &src.image), 0);
  const std::uint32_t px[5] = {0x00FFFFFF, 0xFF000000, 0x80327FC8, 0x80327FC8, 0xFF010203};
  for (int x = 0; x < 5; ++x) Write32(src.image, x, 0, px[x]);
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 5, 1, -1, 0, 1, 0, 1, 1, nullptr), 0);
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 5, 1, 0, 0, 1), 0);
  // The alphas 0, 255, 128, 128 and 255 give skip 1, draw 1, part alpha 2 (0x81), draw 1, end.
  EXPECT_EQ(RunLength(m.image, 5), (std::vector<std::uint8_t>{0x00, 0x40, 0x81, 0x40, 0xC0}));
  ASSERT_EQ(m.image.block->premulValid, 1);
  // B 0xC8, G 0x7F, R 0x32 at alpha 128: channel * 128 >> 8.
  std::uint32_t premul;
  std::memcpy(&premul, m.image.premulPixels + 2 * 4, 4);
  // 0x32 x 128 >> 8 = 0x19, 0x7F x 128 >> 8 = 0x3F and 0xC8 x 128 >> 8 = 0x64, with alpha 0x80
  // kept.
  EXPECT_EQ(premul, 0x80193F64u);
}

// Rows wider than the copy's four- and sixteen-pixel steps: the line data and
// the premultiplied copy against a plain model of both (kind per pixel from
// its alpha, runs cut greedily at 64; channel x alpha >> 8).
TEST(MemImgFromBaseImage, WideRowsOfMixedAlphaMatchAPlainModel) {
  // 83 is wider than one run of 64 and is no multiple of 4 or 16, so the copy's steps end mid-row.
  constexpr int kWidth = 83, kHeight = 4;
  ScopedBaseImage src;
  ASSERT_EQ(CreateARGB8BaseImage(kWidth, kHeight, &src.image), 0);
  // Runs of 1 to 40 pixels of one kind (alpha 0, 255 or between), colours
  // scrambled; the last row is one 83-pixel run of half alpha.
  std::uint32_t x32 = 12345;
  // A fixed linear congruential generator keeps the pixels the same on every run.
  auto next = [&x32]() {
    x32 = x32 * 214013u + 2531011u;
    return (x32 >> 16) & 0x7FFFu;
  };
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    int x = 0;
    while (x < kWidth) {
      const int run = y == kHeight - 1 ? kWidth : 1 + static_cast<int>(next() % 40);
      const std::uint32_t kind = y == kHeight - 1 ? 2 : next() % 3;
      for (int i = 0; i < run && x < kWidth; ++i, ++x) {
        const std::uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : 1 + next() % 254;
        const std::uint32_t colour = (next() << 9 ^ next()) & 0xFFFFFF;
        pixels[static_cast<std::size_t>(y) * kWidth + x] = alpha << 24 | colour;
        Write32(src.image, x, y, alpha << 24 | colour);
      }
    }
  }
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, kWidth, kHeight, -1, 0, 1, 0, 1, 1, nullptr), 0);
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, kWidth, kHeight, 0, 0, 1), 0);

  std::vector<std::uint8_t> expectedRuns;
  for (int y = 0; y < kHeight; ++y) {
    int x = 0;
    auto kindOf = [&](int at) -> std::uint8_t {
      const std::uint32_t alpha = pixels[static_cast<std::size_t>(y) * kWidth + at] >> 24;
      return alpha == 0 ? 0x00 : alpha == 255 ? 0x40 : 0x80;
    };
    while (x < kWidth) {
      int run = 1;
      while (run < 64 && x + run < kWidth && kindOf(x + run) == kindOf(x)) ++run;
      expectedRuns.push_back(static_cast<std::uint8_t>(kindOf(x) | (run - 1)));
      x += run;
    }
    expectedRuns.push_back(0xC0);
  }
  EXPECT_EQ(RunLength(m.image, expectedRuns.size()), expectedRuns);
  // The half-alpha row: a run of 64 then one of 19.
  EXPECT_EQ(std::vector<std::uint8_t>(expectedRuns.end() - 3, expectedRuns.end()),
            (std::vector<std::uint8_t>{0xBF, 0x92, 0xC0}));

  ASSERT_EQ(m.image.block->premulValid, 1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * kWidth + x];
      const std::uint32_t a = p >> 24;
      // Each colour channel is multiplied by alpha and shifted right by 8, and alpha stays in the
      // top byte. For example, 0xFF at alpha 128 gives 0x7F.
      const std::uint32_t expected = a << 24 | ((p >> 16 & 0xFF) * a >> 8) << 16 | ((p >> 8 & 0xFF) * a >> 8) << 8 |
                                     ((p & 0xFF) * a >> 8);
      std::uint32_t premul;
      std::memcpy(&premul, m.image.premulPixels + static_cast<std::ptrdiff_t>(y) * m.image.block->pitch + x * 4, 4);
      ASSERT_EQ(premul, expected) << "at " << x << ", " << y;
    }
  }
}

TEST(MemImgFromBaseImage, AlphaRunsAndPremultipliedCopy16) {
  ScopedBaseImage src;
  ASSERT_EQ(CreateARGB8BaseImage(3, 1, &src.image), 0);
  Write32(src.image, 0, 0, 0x80FFFFFF);
  Write32(src.image, 1, 0, 0x00FFFFFF);
  Write32(src.image, 2, 0, 0xFFFFFFFF);
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 3, 1, -1, 0, 0, 0, 1, 1, nullptr), 0);
  // The key flag is 0 here, yet the line data is still built from the alphas.
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 3, 1, 0, 0, 0), 0);
  EXPECT_EQ(Read32(m.image, 0, 0) & 0x00FFFFFF, 0x0080FFFFu);  // R5G6B5 white, alpha in byte 2
  // Alphas 128, 0 and 255 give part alpha (0x80), skip (0x00), draw (0x40), end.
  EXPECT_EQ(RunLength(m.image, 4), (std::vector<std::uint8_t>{0x80, 0x00, 0x40, 0xC0}));
  ASSERT_EQ(m.image.block->premulValid, 1);
  // 0xFFFF at alpha 128: blue 0x1F*128 & 0x1F00, red 0xF800*128 & 0xF80000,
  // green 0x7E0*128 & 0x7E000, all >> 8 = 0x7BEF; bytes 2 and 3 as they were.
  std::uint32_t premul;
  std::memcpy(&premul, m.image.premulPixels, 4);
  EXPECT_EQ(premul & 0xFFFF, 0x7BEFu);
  EXPECT_EQ(premul >> 16, Read32(m.image, 0, 0) >> 16);
}

TEST(MemImgFromBaseImage, PaletteImagesConvertTheirPalette) {
  // Indices are copied as they are, and the palette is converted into the image's format.
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    ScopedBaseImage src;
    ASSERT_EQ(CreatePAL8BaseImage(5, 1, &src.image, 0), 0);
    const std::uint8_t idx[5] = {3, 3, 1, 2, 3};
    std::memcpy(src.image.pixels, idx, 5);
    src.image.format.palette[1] = {0x10, 0x20, 0x30, 0xFF};  // blue, green, red, alpha
    src.image.format.palette[2] = {0xFF, 0x00, 0x80, 0x00};

    ScopedMemImg m;
    ASSERT_EQ(SetupMemImg(&m.image, 5, 1, -1, 3, type, 1, 0, 1, nullptr), 0);
    ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 5, 1, 0, 0, 1), 0);
    EXPECT_EQ(std::memcmp(m.image.pixels, idx, 5), 0);
    EXPECT_EQ(m.image.block->paletteCount, 4);
    const auto* pal = static_cast<const std::uint8_t*>(m.image.block->palette);
    const auto* half = static_cast<const std::uint8_t*>(m.image.block->paletteSecondHalf);
    if (type == 1) {
      std::uint32_t e1, e2;
      std::memcpy(&e1, pal + 4, 4);
      std::memcpy(&e2, pal + 8, 4);
      // Source entries are blue, green, red: entry 1 (0x10, 0x20, 0x30) becomes 0x00302010, with
      // alpha dropped. The second half repeats the first 1024 bytes.
      EXPECT_EQ(e1, 0x00302010u);
      EXPECT_EQ(e2, 0x008000FFu);
      EXPECT_EQ(std::memcmp(pal, half, 1024), 0);
    } else {
      std::uint16_t e1, e2;
      std::memcpy(&e1, pal + 2, 2);
      std::memcpy(&e2, pal + 4, 2);
      // 16-bit entries pack red >> 3, green >> 2 and blue >> 3 as 5-6-5. The second half repeats
      // 512 bytes, 256 entries of 2 bytes.
      EXPECT_EQ(e1, (0x30 >> 3) << 11 | (0x20 >> 2) << 5 | 0x10 >> 3);
      EXPECT_EQ(e2, (0x80 >> 3) << 11 | 0 | 0xFF >> 3);
      EXPECT_EQ(std::memcmp(pal, half, 512), 0);
    }
    // The index equal to the key (3) is skipped.
    EXPECT_EQ(RunLength(m.image, 4), (std::vector<std::uint8_t>{0x01, 0x41, 0x00, 0xC0}));
  }
}

TEST(MemImgFromBaseImage, PartialCopiesLeaveLineDataInvalid) {
  ScopedBaseImage src;
  ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &src.image), 0);
  std::memset(src.image.pixels, 0xFF, static_cast<std::size_t>(src.image.pitch) * 4);
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 4, 4, -1, kKey, 1, 0, 0, 1, nullptr), 0);
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 4, 4, 0, 0, 1), 0);
  ASSERT_EQ(m.image.block->runLengthValid, 1);

  // A smaller rectangle.
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 2, 4, 0, 0, 1), 0);
  EXPECT_EQ(m.image.block->runLengthValid, 0);

  // The whole of a view that is only part of the block: the data describes
  // block rows, so it cannot be rebuilt from the view.
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 4, 4, 0, 0, 1), 0);
  ASSERT_EQ(m.image.block->runLengthValid, 1);
  ScopedMemImg view;
  ASSERT_EQ(CreateSubMemImg(&view.image, &m.image, 1, 1, 2, 2), 0);
  // Even a view copied whole marks the line data stale, because the view's rows are not whole
  // block rows.
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &view.image, 0, 0, 2, 2, 0, 0, 1), 0);
  EXPECT_EQ(m.image.block->runLengthValid, 0);

  // A whole-block copy makes it valid again, but never usable for the view.
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 4, 4, 0, 0, 1), 0);
  EXPECT_EQ(IsMemImgRunLengthUsable(&m.image), 1);
  // A view never reports usable line data, even when the block's is valid.
  EXPECT_EQ(IsMemImgRunLengthUsable(&view.image), 0);
  // Pixels changed by a fill: the data no longer matches.
  FillMemImgRect(&m.image, nullptr, kKey);
  EXPECT_EQ(m.image.block->runLengthValid, 0);
}

TEST(MemImgFromBaseImage, CopiesAreClippedToBothImages) {
  ScopedBaseImage src;
  ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &src.image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Write32(src.image, x, y, 0xFF000000u | (y * 16 + x));
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 5, 3, -1, 0, 1, 0, 0, 0, nullptr), 0);
  FillMemImgRect(&m.image, nullptr, 0);
  // From (-1, 1) with 4 x 4 to (3, 0): column -1 is dropped and the point
  // moves to (4, 0); the destination then keeps 1 column, the source 3 rows.
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, -1, 1, 4, 4, 3, 0, 1), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Only destination column 4 receives pixels, from source column 0 of rows 1 to 3. Row y
      // therefore holds (y + 1) x 16.
      const std::uint32_t expected = x >= 4 ? static_cast<std::uint32_t>((y + 1) * 16 + (x - 4)) : 0u;
      EXPECT_EQ(Read32(m.image, x, y) & 0xFFFFFF, expected) << x << "," << y;
    }
  // Origins on or past the right edge, at destination x 5 or source x 4, leave nothing to copy and
  // give a negative result.
  EXPECT_LT(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 4, 4, 5, 0, 1), 0);
  EXPECT_LT(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 4, 0, 4, 4, 0, 0, 1), 0);
}

TEST(MemImgFromBaseImage, SingleChannelTakesTheRed) {
  ScopedBaseImage src;
  ASSERT_EQ(CreateXRGB8BaseImage(2, 1, &src.image), 0);
  Write32(src.image, 0, 0, 0xFF12AB34);
  Write32(src.image, 1, 0, 0xFFFE0000);
  ScopedMemImg m;
  ASSERT_EQ(SetupMemImg(&m.image, 2, 1, -1, 0, 2, 0, 0, 1, nullptr), 0);
  ASSERT_GE(CopyBaseImageToMemImg(&src.image, nullptr, &m.image, 0, 0, 2, 1, 0, 0, 1), 0);
  // The single channel keeps the red byte: 0x12 from 0xFF12AB34 and 0xFE from 0xFFFE0000.
  EXPECT_EQ(m.image.pixels[0], 0x12);
  EXPECT_EQ(m.image.pixels[1], 0xFE);
  // Type 2 gets no line data (see EveryFormat), so it never becomes valid.
  EXPECT_EQ(m.image.block->runLengthValid, 0);
}

// ---- software draw state -------------------------------------------------------------

class SoftDrawTables : public testing::Test {
 protected:
  // The tables are built once for the suite, before its first test.
  static void SetUpTestSuite() { BuildSoftDrawTables(); }
};

TEST_F(SoftDrawTables, MixTable) {
  // From these cases, the entry is (s x w + d x (63 - w)) / 63 truncated, for weights 0 to 63. For
  // example, 50 x 10 + 20 x 53 = 1560, and 1560 / 63 = 24.
  struct Case { int w, s, d, expected; } cases[] = {
      {63, 17, 40, 17}, {0, 17, 40, 40}, {63, 63, 0, 63}, {32, 63, 0, 32},
      {1, 1, 0, 0},  // 1 / 63 truncated
      {31, 63, 63, 63}, {10, 50, 20, 24},  // 1560 / 63
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoftDrawState.mixTable[c.w][c.s][c.d], c.expected) << c.w << " " << c.s << " " << c.d;
    EXPECT_EQ(SoftMixPlane(c.w)[c.s][c.d], c.expected);
  }
}

TEST_F(SoftDrawTables, MultiplyTable) {
  // The entry is a x b / 255 truncated. For example, 128 x 128 = 16384, which gives 64, and 254 x
  // 254 = 64516, which gives 253.
  struct Case { int a, b, expected; } cases[] = {
      {0, 0, 0}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}, {255, 77, 77}, {128, 128, 64}, {1, 254, 0}, {254, 254, 253},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoftDrawState.multiplyTable[c.a][c.b], c.expected) << c.a << " " << c.b;
    EXPECT_EQ(SoftMultiplyRow(c.a)[c.b], c.expected);
  }
}

TEST_F(SoftDrawTables, SignedScaleTableThroughItsCentre) {
  // The entry is a x d / 255 truncated toward zero. For example, 100 x -3 = -300, which gives -1.
  struct Case { int a, d, expected; } cases[] = {
      {255, -255, -255}, {255, 255, 255}, {255, 0, 0}, {255, -1, -1},
      {128, -128, -64},  // -64.25 truncated toward zero, not -65
      {128, 128, 64}, {0, -255, 0}, {0, 255, 0}, {1, -254, 0}, {254, -255, -254}, {100, -3, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoftSignedScaleRow(c.a)[c.d], c.expected) << c.a << " " << c.d;
  }
  // Every row's first entry lies outside the -255..255 range and holds 0.
  for (int a = 0; a < 256; ++a) {
    EXPECT_EQ(SoftDrawState.signedScaleTable[a][0], 0);
    // Each row pointer is the array row plus 256, so d from -255 to 255 indexes it directly, and
    // entry [0] is index -256.
    EXPECT_EQ(SoftSignedScaleRow(a) - 256, SoftDrawState.signedScaleTable[a]);
    EXPECT_EQ(SoftSignedScaleRow(a)[-255], -SoftSignedScaleRow(a)[255]);
  }
}

TEST(SoftDrawStateSetters, BlendGraphTable) {
  // At parameter 0 and range 0, every entry saturates at 255.
  SetSoftBlendGraphParam(0, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(SoftDrawState.blendGraphTable[i], 255) << i;
  // a = 128 * (65536 / 256 + 256) / 256 = 256: entry i = i.
  SetSoftBlendGraphParam(128, 255);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(SoftDrawState.blendGraphTable[i], i) << i;
  // a = 255 * 512 / 256 = 510: entry i = i - 254, clamped.
  SetSoftBlendGraphParam(255, 255);
  EXPECT_EQ(SoftDrawState.blendGraphTable[0], 0);
  EXPECT_EQ(SoftDrawState.blendGraphTable[254], 0);
  EXPECT_EQ(SoftDrawState.blendGraphTable[255], 1);
  // Range 3: r = 4, a = 100 * (16384 + 256) / 256 = 6500; entry i = 64 i + 256 - 6500.
  SetSoftBlendGraphParam(100, 3);
  EXPECT_EQ(SoftDrawState.blendGraphTable[97], 0);   // 6208 + 256 - 6500 < 0
  EXPECT_EQ(SoftDrawState.blendGraphTable[98], 28);  // 6272 + 256 - 6500
  EXPECT_EQ(SoftDrawState.blendGraphTable[101], 220);
  EXPECT_EQ(SoftDrawState.blendGraphTable[102], 255);
  // A range of -1 would divide by zero; it is taken as 0.
  SetSoftBlendGraphParam(0, -1);
  // After a range of -1, entry 0 reads 255 as at range 0 and parameter 0.
  EXPECT_EQ(SoftDrawState.blendGraphTable[0], 255);
}

TEST(SoftDrawStateSetters, StoreTheirValues) {
  const BaseImageRect clip = {1, 2, 300, 200};
  EXPECT_EQ(SetSoftDrawClipRect(&clip), 0);
  EXPECT_EQ(SoftDrawState.clipRect.left, 1);
  EXPECT_EQ(SoftDrawState.clipRect.top, 2);
  EXPECT_EQ(SoftDrawState.clipRect.right, 300);
  EXPECT_EQ(SoftDrawState.clipRect.bottom, 200);
  // Blend mode 4 with parameter 300 is kept unchecked. The mode is set back to (0, 255) at the end
  // because the state is global.
  EXPECT_EQ(SetSoftDrawBlendMode(4, 300), 0);  // stored unchanged
  EXPECT_EQ(SoftDrawState.blendMode, 4);
  EXPECT_EQ(SoftDrawState.blendParam, 300);
  EXPECT_EQ(SetSoftDrawBright(0x00FFFFFF), 0);
  EXPECT_EQ(SoftDrawState.bright, 0x00FFFFFFu);
  SetSoftDrawBlendMode(0, 255);
}

}  // namespace
