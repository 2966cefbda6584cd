// Saving rectangles of the draw target and of graphs: BMP, PNG and DDS read back
// with the same pixels, JPEG with the same size, and every refusal (a
// rectangle past the edge, a format without a saver, a bad handle) gives -1
// and writes nothing; a disk that fills up during a save leaves the file that
// was there before, and no cut one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImageDraw.h"
#include "MdGraphics.h"
#include "MdWinAPI.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using graph_test::Narrow;
using graph_test::Sheet;
using graph_test::SheetPixel;
using image_test::OwnedImage;

// An 8 x 6 graph holding the sheet (pixel (x, y): red 8x, green 8y, blue 7),
// made the draw target.
class GraphSaveTest : public graph_test::GraphFileTest {
 protected:
  void SetUp() override {
    GraphFileTest::SetUp();
    savedTarget_ = DrawSettings.targetSlots[0];
    graph_ = MakeBlankGraph(8, 6, 0);
    ASSERT_NE(graph_, -1);
    Sheet sheet(8, 6);
    const BaseImageRect all{0, 0, 8, 6};
    ASSERT_EQ(TransferImageToGraphAt(&sheet.image, nullptr, &all, 0, 0, graph_, 0, nullptr), 0);
    DrawSettings.targetSlots[0].handle = graph_;
    DrawSettings.targetSlots[0].surface = 0;
    DrawSettings.targetSlots[0].mipLevel = 0;
  }
  void TearDown() override {
    DrawSettings.targetSlots[0] = savedTarget_;
    GraphFileTest::TearDown();
  }

  bool Exists(const std::u16string& path) const {
    OwnedImage image;
    return LoadBaseImageOrDIB(path.c_str(), nullptr, 0, 0, 0, 0, 0, image.get(), nullptr, nullptr) == 0;
  }

  // The file read back must hold the sheet's rectangle from (left, top).
  void ExpectSheet(const std::u16string& path, int left, int top, int width, int height) {
    OwnedImage image;
    ASSERT_EQ(LoadBaseImageOrDIB(path.c_str(), nullptr, 0, 0, 0, 0, 0, image.get(), nullptr, nullptr), 0);
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(GetBaseImagePixelARGB(image.get(), x, y) & 0xFFFFFFu, SheetPixel(left + x, top + y))
            << "at " << x << ", " << y;
      }
    }
  }

  RenderTargetSlot savedTarget_{};
  int graph_ = -1;
};

TEST_F(GraphSaveTest, DrawTargetRectanglesReadBackWithTheSamePixels) {
  struct Case {
    const char* file;
    int format;
  };
  const Case cases[] = {{"area.bmp", GRAPH_SAVE_FORMAT_BMP},
                        {"area.png", GRAPH_SAVE_FORMAT_PNG},
                        {"area.dds", GRAPH_SAVE_FORMAT_DDS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::u16string path = PathOf(c.file);
    ASSERT_EQ(SaveDrawTargetRect(1, 2, 4, 5, path.c_str(), c.format, 80, 1, 6), 0);
    ExpectSheet(path, 1, 2, 3, 3);
  }
  // The whole target through the narrow names.
  const std::u16string whole = PathOf("whole.png");
  ASSERT_EQ(SaveScreenAreaToImageFileEx(0, 0, 8, 6, Narrow(whole).c_str(), GRAPH_SAVE_FORMAT_PNG, 80, 1, 9), 0);
  ExpectSheet(whole, 0, 0, 8, 6);
  // JPEG is lossy: its size is what can be checked.
  const std::u16string jpeg = PathOf("shot.jpg");
  ASSERT_EQ(SaveScreenAreaToImageFile(2, 1, 8, 6, Narrow(jpeg).c_str(), 95, 1), 0);
  OwnedImage image;
  ASSERT_EQ(LoadBaseImageOrDIB(jpeg.c_str(), nullptr, 0, 0, 0, 0, 0, image.get(), nullptr, nullptr), 0);
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->height, 5);
}

TEST_F(GraphSaveTest, GraphRectanglesReadBackWithTheSamePixels) {
  // Another graph is the target: the saved one is named by its handle.
  const int other = MakeBlankGraph(2, 2, 0);
  ASSERT_NE(other, -1);
  DrawSettings.targetSlots[0].handle = other;
  const std::u16string bmp = PathOf("graph.bmp");
  ASSERT_EQ(SaveGraphRectToFile(graph_, 5, 0, 8, 6, bmp.c_str(), GRAPH_SAVE_FORMAT_BMP, 0, 0, 0), 0);
  ExpectSheet(bmp, 5, 0, 3, 6);
  const std::u16string png = PathOf("graph.png");
  ASSERT_EQ(SaveGraphToImageFile(graph_, 0, 3, 2, 6, Narrow(png).c_str(), 1), 0);
  ExpectSheet(png, 0, 3, 2, 3);
  const std::u16string ex = PathOf("graph-ex.bmp");
  ASSERT_EQ(SaveGraphToImageFileEx(graph_, 7, 5, 8, 6, Narrow(ex).c_str(), GRAPH_SAVE_FORMAT_BMP, 0, 0, 0), 0);
  ExpectSheet(ex, 7, 5, 1, 1);
}

TEST_F(GraphSaveTest, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
    int format;
  };
  const Case cases[] = {
      {"right one past the width", 0, 0, 9, 6, GRAPH_SAVE_FORMAT_BMP},
      {"bottom one past the height", 0, 0, 8, 7, GRAPH_SAVE_FORMAT_PNG},
      {"left negative", -1, 0, 4, 4, GRAPH_SAVE_FORMAT_BMP},
      {"top negative", 0, -1, 4, 4, GRAPH_SAVE_FORMAT_BMP},
      {"empty width", 3, 0, 3, 4, GRAPH_SAVE_FORMAT_BMP},
      {"empty height", 0, 2, 4, 2, GRAPH_SAVE_FORMAT_BMP},
      {"format 4", 0, 0, 4, 4, 4},
      {"format -1", 0, 0, 4, 4, -1},
      {"DDS past the height", 0, 0, 4, 7, GRAPH_SAVE_FORMAT_DDS},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string target = PathOf(("target" + std::to_string(index) + ".img").c_str());
    const std::u16string graph = PathOf(("graph" + std::to_string(index) + ".img").c_str());
    ++index;
    EXPECT_EQ(SaveDrawTargetRect(c.left, c.top, c.right, c.bottom, target.c_str(), c.format, 80, 1, 6), -1);
    EXPECT_EQ(SaveGraphRectToFile(graph_, c.left, c.top, c.right, c.bottom, graph.c_str(), c.format, 80, 1, 6), -1);
    EXPECT_FALSE(Exists(target));
    EXPECT_FALSE(Exists(graph));
  }
  const std::u16string path = PathOf("nothing.png");
  EXPECT_EQ(SaveGraphRectToFile(graph_ + 1, 0, 0, 1, 1, path.c_str(), GRAPH_SAVE_FORMAT_PNG, 80, 1, 6), -1);
  EXPECT_EQ(SaveGraphRectToFile(-1, 0, 0, 1, 1, path.c_str(), GRAPH_SAVE_FORMAT_PNG, 80, 1, 6), -1);
  EXPECT_EQ(SaveGraphToImageFile(graph_, 0, 0, 1, 1, nullptr, 6), -1);
  EXPECT_FALSE(Exists(path));
}

// A saver that cannot write (the folder does not exist) is reported.
TEST_F(GraphSaveTest, AFailedSaverIsReported) {
  const std::u16string path = PathOf("missing-folder/area.png");
  for (int format : {GRAPH_SAVE_FORMAT_BMP, GRAPH_SAVE_FORMAT_JPEG, GRAPH_SAVE_FORMAT_PNG}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(SaveDrawTargetRect(0, 0, 2, 2, path.c_str(), format, 80, 1, 6), -1);
    EXPECT_EQ(SaveGraphRectToFile(graph_, 0, 0, 2, 2, path.c_str(), format, 80, 1, 6), -1);
  }
}

// A disk with room for `DiskRoom` more bytes, in place of the function
// table's WriteFile: a write that does not fit puts what fits and fails, as a
// full disk does.
std::int64_t DiskRoom = 0;
decltype(WinAPIData.WriteFileFunc) RealWriteFile = nullptr;

BOOL WriteFileOnSmallDisk(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, OVERLAPPED* overlapped) {
  const DWORD fits = DiskRoom < size ? static_cast<DWORD>(DiskRoom) : size;
  DWORD put = 0;
  const BOOL ok = RealWriteFile(file, data, fits, &put, overlapped);
  DiskRoom -= put;
  if (written != nullptr) *written = put;
  return ok && put == size;
}

class SmallDisk {
 public:
  explicit SmallDisk(std::int64_t room) {
    RealWriteFile = WinAPIData.WriteFileFunc;
    DiskRoom = room;
    WinAPIData.WriteFileFunc = WriteFileOnSmallDisk;
  }
  ~SmallDisk() { WinAPIData.WriteFileFunc = RealWriteFile; }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
};

TEST_F(GraphSaveTest, ADiskThatFillsUpLeavesTheOldFileAndNoCutOne) {
  struct Case {
    const char* file;
    int format;
  };
  const Case cases[] = {{"full.bmp", GRAPH_SAVE_FORMAT_BMP},
                        {"full.jpg", GRAPH_SAVE_FORMAT_JPEG},
                        {"full.png", GRAPH_SAVE_FORMAT_PNG},
                        {"full.dds", GRAPH_SAVE_FORMAT_DDS}};
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::u16string path = PathOf(c.file);
    // The whole file's size, from a save with room to spare.
    ASSERT_EQ(SaveGraphRectToFile(graph_, 0, 0, 8, 6, path.c_str(), c.format, 80, 1, 6), 0);
    const std::int64_t size = static_cast<std::int64_t>(ReadBack(c.file).size());
    ASSERT_GT(size, 16);
    for (const std::int64_t room : {std::int64_t{0}, std::int64_t{1}, size / 2, size - 1}) {
      SCOPED_TRACE(room);
      std::filesystem::remove(folder_ / c.file);
      const bool hadOld = room != 1;  // one run without a file to keep
      if (hadOld) memory_test::WriteHostFile(folder_ / c.file, old);
      {
        SmallDisk disk(room);
        EXPECT_EQ(SaveGraphRectToFile(graph_, 0, 0, 8, 6, path.c_str(), c.format, 80, 1, 6), -1);
      }
      if (hadOld) {
        EXPECT_EQ(ReadBack(c.file), old);
      } else {
        EXPECT_FALSE(std::filesystem::exists(folder_ / c.file));
      }
      for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == c.file || name == "Log.txt") << name;
      }
    }
    // Exactly room enough.
    {
      SmallDisk disk(size);
      EXPECT_EQ(SaveGraphRectToFile(graph_, 0, 0, 8, 6, path.c_str(), c.format, 80, 1, 6), 0);
    }
    EXPECT_EQ(static_cast<std::int64_t>(ReadBack(c.file).size()), size);
    if (c.format != GRAPH_SAVE_FORMAT_JPEG) ExpectSheet(path, 0, 0, 8, 6);
    std::filesystem::remove(folder_ / c.file);
  }
}

}  // namespace
