// Divided graphs from an image file held in memory: a 4 x 4 sheet of PNG cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "ImageTestSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using DivGraphMemTest = graph_test::GraphFileTest;

// A 16 x 12 RGB PNG whose pixel (x, y) is red 8 x, green 8 y, blue 7, the sheet
// pattern of the graph tests.
image_test::Bytes SheetPng(int width, int height) {
  image_test::PngDesc desc;
  desc.width = static_cast<std::uint32_t>(width);
  desc.height = static_cast<std::uint32_t>(height);
  desc.colorType = 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      desc.samples.insert(desc.samples.end(), {std::uint16_t(8 * x), std::uint16_t(8 * y), std::uint16_t(7)});
    }
  }
  return image_test::EncodePng(desc);
}

TEST_F(DivGraphMemTest, SheetInMemoryGivesSixteenCellsRowByRow) {
  const image_test::Bytes png = SheetPng(16, 12);
  std::vector<int> handles(16, 12345);
  ASSERT_EQ(MakeDivGraphsFromMemImage(png.data(), static_cast<int>(png.size()), 16, 4, 4, 4, 3, handles.data(),
                                      nullptr, 0, 1, 0),
            0);
  EXPECT_EQ(CountGraphHandles(), 16);   // no base graph left
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    GraphRecord* cell = GetGraphRecord(handles[i]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->width, 4);
    EXPECT_EQ(cell->height, 3);
    // Cell i stands at column i % 4, row i / 4: its corners are those pixels of the sheet.
    const int left = (i % 4) * 4;
    const int top = (i / 4) * 3;
    EXPECT_EQ(graph_test::GraphPixel(handles[i], 0, 0), graph_test::SheetPixel(left, top));
    EXPECT_EQ(graph_test::GraphPixel(handles[i], 3, 2), graph_test::SheetPixel(left + 3, top + 2));
  }
  // The cells keep the memory image as their reload source.
  ASSERT_NE(GetGraphRecord(handles[0])->reloadSource, nullptr);
  EXPECT_EQ(GetGraphRecord(handles[0])->reloadSource->memorySize, static_cast<int>(png.size()));
}

TEST_F(DivGraphMemTest, CellsOnePixelTooWideFailAtTheLastColumn) {
  // Cells 5 wide: columns start at 0, 5, 10 (ending at 5, 10, 15, inside 16) and 15,
  // whose cell would end at 20.
  const image_test::Bytes png = SheetPng(16, 12);
  std::vector<int> handles(16, 12345);
  EXPECT_EQ(MakeDivGraphsFromMemImage(png.data(), static_cast<int>(png.size()), 16, 4, 4, 5, 3, handles.data(),
                                      nullptr, 0, 1, 0),
            -1);
  EXPECT_EQ(CountGraphHandles(), 0);
  for (int h : handles) EXPECT_EQ(h, -1);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in "
                     "CreateDivGraphFromGraphImage"),
            std::string::npos)
      << log;
}

TEST_F(DivGraphMemTest, MemoryThatIsNoImageFailsAndLeavesNothing) {
  const image_test::Bytes junk(64, 0x5A);
  std::vector<int> handles(4, 12345);
  EXPECT_EQ(MakeDivGraphsFromMemImage(junk.data(), static_cast<int>(junk.size()), 4, 2, 2, 1, 1, handles.data(),
                                      nullptr, 0, 1, 0),
            -1);
  EXPECT_EQ(CountGraphHandles(), 0);
  std::vector<int> none(1, 0);
  EXPECT_EQ(MakeDivGraphsFromMemImage(nullptr, 0, 1, 1, 1, 1, 1, none.data(), nullptr, 0, 1, 0), -1);
  EXPECT_EQ(CountGraphHandles(), 0);
}

}  // namespace
