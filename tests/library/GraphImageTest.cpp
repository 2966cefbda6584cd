// Pixels into and out of memory-image graphs: transfers (cut at the graph,
// palette keys, block-compressed sizes), fills, rectangle copies and pixel
// locks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GraphTestSupport.h"
#include "MdBaseImageDraw.h"
#include "MdGraphics.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using GraphImageTest = graph_test::GraphFixture;

// Reads 4 bytes per pixel at y × pitch + x × 4, through memcpy so no aligned read is needed, and
// keeps only the low 24 bits so the top byte never affects a comparison.
std::uint32_t Pixel(int handle, int x, int y) {
  const MEMIMG* view = GetGraphMemImg(GetGraphRecord(handle));
  std::uint32_t pixel;
  std::memcpy(&pixel, view->pixels + y * view->block->pitch + x * 4, 4);
  return pixel & 0xFFFFFF;
}

// Disposes of the base image in its destructor, so an ASSERT that ends the test early still frees
// it.
struct Image {
  BASEIMAGE image{};
  ~Image() { DisposeBaseImage(&image); }
};

TEST_F(GraphImageTest, TransferLeavingNothingInsideTheGraphFails) {
  const int handle = MakeBlankGraph(8, 8, 0);
  ASSERT_NE(handle, -1);
  Image img;
  ASSERT_EQ(CreateRGB8BaseImage(4, 4, &img.image), 0);
  FillBaseImage(&img.image, 10, 20, 30, 255);
  const BaseImageRect rect{0, 0, 4, 4};
  // At x 8 the 4 columns would land at 8 to 11 of an 8-wide graph, all outside, so the call fails;
  // at (6, 6) only the image's top-left 2 × 2 lands, at graph pixels 6 and 7.
  EXPECT_EQ(TransferImageToGraphAt(&img.image, nullptr, &rect, 8, 0, handle, 0, nullptr), -1);
  EXPECT_EQ(TransferImageToGraphAt(&img.image, nullptr, &rect, 6, 6, handle, 0, nullptr), 0);
  // The fill 10, 20, 30 reads back as 0x0A141E, while (5, 5) lies outside the placed part.
  EXPECT_EQ(Pixel(handle, 7, 7), 0x0A141Eu);
  EXPECT_EQ(Pixel(handle, 5, 5), 0u);
  EXPECT_EQ(GetGraphRecord(handle)->srcPosX, -6);
  // An empty source rectangle is no error.
  const BaseImageRect empty{2, 2, 2, 4};
  EXPECT_EQ(TransferImageToGraphAt(&img.image, nullptr, &empty, 0, 0, handle, 0, nullptr), 0);
}

TEST_F(GraphImageTest, PaletteKeyIsTheFirstEntryOfTheTransparentColour) {
  GraphCreateSettings.transColor = 0xFF00FF;
  struct Case {
    const char* name;
    int magentaAt;
    std::uint32_t key;
  };
  // The key is expected to be the index of the magenta entry, or 0 when no entry matches.
  const Case cases[] = {{"found at 5", 5, 5}, {"missing gives 0", -1, 0}};
  for (const Case& c : cases) {
    Image img;
    ASSERT_EQ(CreatePAL8BaseImage(4, 4, &img.image, 0), 0);
    std::memset(img.image.pixels, 1, static_cast<std::size_t>(img.image.pitch) * 4);
    // The start-up palette holds magenta at 199 (red 7, blue 3): take it out.
    img.image.format.palette[199] = ColorPaletteEntry{3, 2, 1, 0};
    if (c.magentaAt >= 0) img.image.format.palette[c.magentaAt] = ColorPaletteEntry{255, 0, 255, 0};
    const int handle = MakeGraphFromBaseImage(&img.image, nullptr, 0, nullptr);
    ASSERT_NE(handle, -1) << c.name;
    const MEMIMG* view = GetGraphMemImg(GetGraphRecord(handle));
    ASSERT_EQ(view->block->usePalette, 1) << c.name;
    EXPECT_EQ(view->block->colorKey, c.key) << c.name;
  }
}

TEST_F(GraphImageTest, BlockCompressedImageIsTransferredInWholeBlocks) {
  const int handle = MakeBlankGraph(32, 32, 0);
  ASSERT_NE(handle, -1);
  ASSERT_EQ(FillGraph(handle, 255, 255, 255, 255, nullptr), 0);
  // 30 x 30 in DXT1: 8 x 8 blocks of zeros, every pixel colour 0 (black).
  std::vector<std::uint8_t> blocks(8 * 8 * 8, 0);
  BASEIMAGE dxt{};
  dxt.format.kind = COLOR_FORMAT_KIND_DXT1;
  dxt.format.colorBits = 4;
  dxt.width = 30;
  dxt.height = 30;
  // DXT1 keeps each 4 × 4 block in 8 bytes; 30 pixels round up to 8 blocks, so one row of blocks
  // is 64 bytes.
  dxt.pitch = 8 * 8;
  dxt.pixels = blocks.data();
  const BaseImageRect rect{0, 0, 30, 30};
  ASSERT_EQ(TransferImageToGraph(&rect, 0, 0, handle, &dxt, nullptr, 0, 0, 0, nullptr), 0);
  // (31, 31) lies outside the 30 × 30 rectangle yet turns from white to black, because the last
  // block covers pixels 28 to 31.
  EXPECT_EQ(Pixel(handle, 31, 31), 0u);
  EXPECT_EQ(Pixel(handle, 0, 0), 0u);
  EXPECT_EQ(dxt.pixels, blocks.data());   // the caller's image is untouched
}

TEST_F(GraphImageTest, FillingAPieceFillsOnlyItsRectangle) {
  const int base = MakeBlankGraph(8, 8, 0);
  ASSERT_NE(base, -1);
  const int piece = DeriveSubGraph(4, 0, 4, 4, base);
  ASSERT_NE(piece, -1);
  // The piece covers x 4 to 7, y 0 to 3 of the base; red 300 and green -5 come out as 255 and 0,
  // giving 0xFF0010, and the base's pixels beside the piece stay black.
  ASSERT_EQ(FillGraph(piece, 300, -5, 16, 255, nullptr), 0);
  EXPECT_EQ(Pixel(base, 4, 0), 0xFF0010u);
  EXPECT_EQ(Pixel(base, 7, 3), 0xFF0010u);
  EXPECT_EQ(Pixel(base, 3, 0), 0u);
  EXPECT_EQ(Pixel(base, 4, 4), 0u);
}

TEST_F(GraphImageTest, RectangleCopyBetweenGraphs) {
  const int from = MakeBlankGraph(8, 8, 0);
  const int to = MakeBlankGraph(4, 4, 0);
  ASSERT_NE(from, -1);
  ASSERT_NE(to, -1);
  ASSERT_EQ(FillGraph(from, 1, 2, 3, 255, nullptr), 0);
  // Source (2, 2) to (4, 5) is 2 wide and 3 tall and lands at (1, 1), so only destination pixels
  // (1, 1) to (2, 3) change.
  EXPECT_EQ(CopyGraphRectToGraph(from, 0, 0, 2, 2, 4, 5, 1, 1, to), 0);
  EXPECT_EQ(Pixel(to, 1, 1), 0x010203u);
  EXPECT_EQ(Pixel(to, 2, 3), 0x010203u);
  EXPECT_EQ(Pixel(to, 0, 0), 0u);
  EXPECT_EQ(Pixel(to, 3, 3), 0u);
  EXPECT_EQ(CopyGraphRectToGraph(from, 0, 0, 0, 0, 5, 1, 0, 0, to), -1);   // wider than the destination
  EXPECT_EQ(CopyGraphRectToGraph(from, 0, 0, 4, 0, 4, 1, 0, 0, to), -1);   // empty
  EXPECT_EQ(CopyGraphRectToGraph(from, 0, 0, 6, 0, 9, 1, 0, 0, to), -1);   // past the source
}

TEST_F(GraphImageTest, LockViewsTheGraphsPixels) {
  const int handle = MakeBlankGraph(8, 8, 0);
  ASSERT_NE(handle, -1);
  BASEIMAGE view{};
  const BaseImageRect rect{1, 2, 3, 5};
  // The view shares the graph's pixels and pitch: rectangle (1, 2) to (3, 5) gives 2 × 3, starting
  // 2 rows and 4 bytes in.
  ASSERT_EQ(LockGraphPixelsForRead(&rect, &view, handle, -1, -1, 0, 0), 0);
  const MEMIMG* image = GetGraphMemImg(GetGraphRecord(handle));
  EXPECT_EQ(view.width, 2);
  EXPECT_EQ(view.height, 3);
  EXPECT_EQ(view.pitch, image->block->pitch);
  EXPECT_EQ(view.pixels, image->pixels + 2 * image->block->pitch + 4);
  EXPECT_EQ(UnlockGraphPixels(), 0);
  const BaseImageRect outside{0, 0, 9, 1};
  // A right edge of 9 passes the 8-wide graph, so this lock fails.
  EXPECT_EQ(LockGraphPixelsForRead(&outside, &view, handle, -1, -1, 0, 0), -1);
}

TEST_F(GraphImageTest, ReversedRefillOfDividedGraphsStartsAtTheRightmostColumn) {
  const int base = MakeBlankGraph(16, 8, 0);
  ASSERT_NE(base, -1);
  std::vector<int> cells;
  // Cell i is the 4 × 4 block at column i % 4 and row i / 4 of the 16 × 8 base.
  for (int i = 0; i < 8; ++i) cells.push_back(DeriveSubGraph((i % 4) * 4, (i / 4) * 4, 4, 4, base));
  Image img;
  ASSERT_EQ(CreateRGB8BaseImage(16, 8, &img.image), 0);
  for (int x = 0; x < 16; ++x) SetBaseImagePixel(&img.image, x, 0, x * 10, 0, 0, 255);
  ASSERT_EQ(TransferImageToDivGraphs(&img.image, nullptr, 8, 4, 2, 0, 4, 4.0f, 4, 4.0f, cells.data(), 1, 0,
                                     nullptr),
            0);
  // With the reverse flag the first cell's source starts at the rightmost column, 12, and the
  // fourth cell's at 0, while rows keep their order.
  EXPECT_EQ(GetGraphRecord(cells[0])->srcPosX, 12);
  EXPECT_EQ(GetGraphRecord(cells[3])->srcPosX, 0);
  EXPECT_EQ(GetGraphRecord(cells[4])->srcPosY, 4);
  // One shared block: the image went in once, as a whole.
  EXPECT_EQ(Pixel(base, 15, 0), 0x960000u);
  // With 9 cells in place of 8 the count exceeds the 4 × 2 grid and the call fails.
  EXPECT_EQ(TransferImageToDivGraphs(&img.image, nullptr, 9, 4, 2, 0, 4, 4.0f, 4, 4.0f, cells.data(), 0, 0,
                                     nullptr),
            -1);
}

// Index 5 returns null, so the table ends at index 4.
TEST(GraphStandardFormatTest, FiveFormatsThenNone) {
  EXPECT_EQ(GetStandardColorFormat(1)->greenMask, 0x07C0u);
  EXPECT_EQ(GetStandardColorFormat(3)->redMask, 0xFFu);
  EXPECT_EQ(GetStandardColorFormat(4)->alphaMask, 0u);
  EXPECT_EQ(GetStandardColorFormat(5), nullptr);
}

}  // namespace
