// Loading graphs: from files (present, missing, asynchronous), from base
// images with the reverse flag, refills, and divided sheets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "MdASyncLoad.h"
#include "MdBaseImageLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using graph_test::GraphPixel;
using graph_test::Narrow;
using graph_test::Sheet;
constexpr auto Expected = graph_test::SheetPixel;

using GraphLoadTest = graph_test::GraphFileTest;

TEST_F(GraphLoadTest, MissingFileIsLoggedWithItsFullPathAndLeavesNoHandle) {
  const std::u16string path = PathOf("absent.png");
  EXPECT_EQ(LoadGraphFromFileW(path.c_str(), 0, 0, 0), -1);
  EXPECT_EQ(CountGraphHandles(), 0);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("画像ファイル " + Narrow(path) + " がありません"), std::string::npos) << log;
}

TEST_F(GraphLoadTest, FileBecomesAGraphWithItsPixelsAndSource) {
  Sheet sheet(6, 5);
  const std::u16string path = WriteBmp("sheet.bmp", sheet);
  const int handle = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_NE(handle, -1);
  GraphRecord* graph = GetGraphRecord(handle);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->width, 6);
  EXPECT_EQ(graph->height, 5);
  EXPECT_EQ(GraphPixel(handle, 0, 0), Expected(0, 0));
  EXPECT_EQ(GraphPixel(handle, 5, 4), Expected(5, 4));
  ASSERT_NE(graph->reloadSource, nullptr);
  EXPECT_EQ(std::u16string(graph->reloadSource->fileName), path);

  // A refill of another size fails and leaves the graph as it was.
  Sheet other(3, 3);
  const std::u16string otherPath = WriteBmp("other.bmp", other);
  EXPECT_EQ(RefillGraphFromFile(otherPath.c_str(), handle, 0), -1);
  EXPECT_EQ(GetGraphRecord(handle)->width, 6);
  EXPECT_EQ(GraphPixel(handle, 5, 4), Expected(5, 4));
}

TEST_F(GraphLoadTest, NarrowNameLoadsTheSameFile) {
  Sheet sheet(2, 2);
  const std::u16string path = WriteBmp("narrow.bmp", sheet);
  const int handle = LoadGraphFromFile(Narrow(path).c_str(), 0);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(GraphPixel(handle, 1, 1), Expected(1, 1));
}

std::atomic<int> g_release{0};
std::atomic<int> g_holding{0};
void HoldWorker(AsyncLoadJob*) {
  g_holding = 1;
  while (!g_release) SleepMilliseconds(0);
}

TEST_F(GraphLoadTest, AsynchronousLoadReturnsAtOnceAndFirstUseCompletesIt) {
  Sheet sheet(6, 5);
  const std::u16string path = WriteBmp("async.bmp", sheet);
  ASSERT_EQ(InitializeAsyncLoad(GetCallingThreadId()), 0);
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);   // one worker, held below
  g_release = 0;
  g_holding = 0;
  AsyncLoadJob* hold = AllocateAsyncLoadJob(0);
  hold->Function = HoldWorker;
  ASSERT_GE(QueueAsyncLoadJob(hold), 0);
  while (!g_holding) SleepMilliseconds(0);

  LibrarySystem.asyncLoadEnabled = 1;
  const int handle = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(IsHandleAsyncLoading(handle), 1);
  // The first use runs the queued job and waits for it.
  GraphRecord* graph = GetGraphRecord(handle);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(IsHandleAsyncLoading(handle), 0);
  EXPECT_EQ(graph->width, 6);
  EXPECT_EQ(GraphPixel(handle, 5, 4), Expected(5, 4));

  // A blank graph made while loading asynchronously is completed the same way.
  const int blank = MakeBlankGraph(3, 2, 0);
  ASSERT_NE(blank, -1);
  EXPECT_EQ(IsHandleAsyncLoading(blank), 1);
  ASSERT_NE(GetGraphRecord(blank), nullptr);
  EXPECT_NE(GetGraphMemImg(GetGraphRecord(blank)), nullptr);
  EXPECT_EQ(GetGraphRecord(blank)->height, 2);

  // A missing file found by the job leaves no handle either.
  const std::u16string missing = PathOf("absent.bmp");
  const int lost = LoadGraphFromFileW(missing.c_str(), 0, 0, 0);
  ASSERT_NE(lost, -1);
  EXPECT_EQ(GetGraphRecord(lost), nullptr);
  EXPECT_EQ(CountGraphHandles(), 2);

  g_release = 1;
  while (GetAsyncLoadJobCount() > 0) SleepMilliseconds(1);
  TerminateAsyncLoad();
}

TEST_F(GraphLoadTest, ReverseMirrorsTheGraphAndGivesTheCallersImageBack) {
  Sheet sheet(4, 2);
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  const int handle = MakeGraphFromBaseImageWithParam(&param, 0, -1, &sheet.image, nullptr, 0, 1, 0, nullptr);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(GraphPixel(handle, 0, 1), Expected(3, 1));
  EXPECT_EQ(GraphPixel(handle, 3, 0), Expected(0, 0));
  EXPECT_EQ(GetBaseImagePixelARGB(&sheet.image, 0, 0) & 0xFFFFFF, Expected(0, 0));
  ASSERT_NE(GetGraphRecord(handle)->reloadSource, nullptr);
  EXPECT_NE(GetGraphRecord(handle)->reloadSource->image, nullptr);
}

// A load job whose source is a DIB pair: a top-down 32-bit DIB with masks,
// 3 x 2 pixels of the sheet's colours (0x00RRGGBB words, row by row).
TEST_F(GraphLoadTest, DibPairBecomesAGraphMirroredOnRequest) {
  struct Dib {
    BITMAPINFOHEADER header{};
    std::uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    std::uint32_t rows[6];
    Dib() {
      header.biSize = sizeof(BITMAPINFOHEADER);
      header.biWidth = 3;
      header.biHeight = -2;
      header.biPlanes = 1;
      header.biBitCount = 32;
      header.biCompression = BI_BITFIELDS;
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) rows[y * 3 + x] = Expected(x, y);
      }
    }
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(&header); }
  } dib;
  for (int reverse : {0, 1}) {
    SCOPED_TRACE(reverse);
    GraphLoadJob job{};
    InitGraphLoadParam(&job.load);
    job.bitmapInfo = dib.info();
    job.bitmapBits = dib.rows;
    job.reverse = reverse;
    job.divBaseHandle = -1;
    const int handle = StartGraphLoadJob(&job, 0, nullptr);
    ASSERT_NE(handle, -1);
    GraphRecord* graph = GetGraphRecord(handle);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->width, 3);
    EXPECT_EQ(graph->height, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(GraphPixel(handle, x, y), Expected(reverse ? 2 - x : x, y)) << x << ", " << y;
      }
    }
    // The caller's rows are untouched; the graph keeps a copy of the image.
    EXPECT_EQ(dib.rows[0], Expected(0, 0));
    ASSERT_NE(graph->reloadSource, nullptr);
    ASSERT_NE(graph->reloadSource->image, nullptr);
    EXPECT_EQ(graph->reloadSource->image->width, 3);
    EXPECT_EQ(graph->reloadSource->reverse, reverse);
    EXPECT_EQ(DeleteGraph(handle), 0);
  }

  // A pair whose alpha DIB cannot be read loads nothing and leaves no handle.
  Dib unreadable;
  unreadable.header.biCompression = BI_RGB;   // 32 bits without masks
  const int before = CountGraphHandles();
  const int blocks = GetMemoryBlockCount();
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  job.bitmapInfo = dib.info();
  job.bitmapBits = dib.rows;
  job.alphaBitmapInfo = unreadable.info();
  job.alphaBitmapBits = unreadable.rows;
  job.divBaseHandle = -1;
  EXPECT_EQ(StartGraphLoadJob(&job, 0, nullptr), -1);
  EXPECT_EQ(CountGraphHandles(), before);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

TEST_F(GraphLoadTest, BlendGraphFileLoadsAsAnEightBitImage) {
  Sheet sheet(4, 4);
  const std::u16string path = WriteBmp("blend.bmp", sheet);
  const int handle = LoadBlendGraphFile(path.c_str());
  ASSERT_NE(handle, -1);
  const MEMIMG* image = GetGraphMemImg(GetGraphRecord(handle));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->block->colorType, MEMIMG_COLORTYPE_BYTE);
  EXPECT_EQ(GraphCreateSettings.blendGraph, 0);   // the setting is put back
}

// ---- creation switches ----

// The creation settings as they were, put back whatever the outcome.
struct KeptCreateSettings {
  GraphSetupParam kept = GraphCreateSettings;
  ~KeptCreateSettings() { GraphCreateSettings = kept; }
};

// The alpha-image switch: on, a file's alpha image ("<name>_a.<ext>") gives
// the graph its alpha; off (the engine's start-up turns it off), the alpha
// image is not looked for. A 32-bit memory image takes format code 53, or 54
// with alpha.
TEST_F(GraphLoadTest, TheAlphaImageSwitchDecidesWhetherTheAlphaImageIsLoaded) {
  Sheet colour(4, 4), alpha(4, 4);
  const std::u16string path = WriteBmp("pic.bmp", colour);
  WriteBmp("pic_a.bmp", alpha);
  const KeptCreateSettings keptSettings;
  struct Case {
    int flag;
    int alpha, formatCode;
  };
  for (const Case& c : {Case{1, 1, 54}, Case{0, 0, 53}}) {
    SCOPED_TRACE(c.flag);
    ASSERT_EQ(SetGraphCreateOptionA(c.flag), 0);
    const int handle = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
    ASSERT_NE(handle, -1);
    const GraphSourceBlock* block = GetGraphRecord(handle)->source;
    EXPECT_EQ(block->format.alpha, c.alpha);
    EXPECT_EQ(block->formatCode, c.formatCode);
    // The switch reaches nothing the back end reads.
    EXPECT_EQ(block->format.option1, 0);
    EXPECT_EQ(block->format.option2, 0);
    EXPECT_EQ(DeleteGraph(handle), 0);
  }
}

// The palette switch: on, an 8-bit image with a palette becomes a palette
// graph; off (the software start-up turns it off), it does not.
TEST_F(GraphLoadTest, ThePaletteSwitchDecidesWhetherAPaletteImageMakesAPaletteGraph) {
  BASEIMAGE image{};
  ASSERT_EQ(CreatePAL8BaseImage(4, 4, &image, 0), 0);
  std::memset(image.pixels, 0, static_cast<std::size_t>(image.pitch) * 4);
  const KeptCreateSettings keptSettings;
  struct Case {
    int flag;
    int palette;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.flag);
    ASSERT_EQ(SetGraphCreateOptionB(c.flag), 0);
    const int handle = MakeGraphFromImage(&image);
    if (handle == -1) {
      ADD_FAILURE() << "no graph";
      continue;
    }
    const GraphSourceBlock* block = GetGraphRecord(handle)->source;
    EXPECT_EQ(block->format.paletteImage, c.palette);
    EXPECT_EQ(block->format.option1, 0);
    EXPECT_EQ(block->format.option2, 0);
    EXPECT_EQ(DeleteGraph(handle), 0);
  }
  DisposeBaseImage(&image);
}

// ---- divided graphs ----

struct DivCase {
  int width, height;
  bool ok;
};

int LoadDivided(BASEIMAGE* image, int reverse, std::vector<int>* handles, int async = 0) {
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  job.image = image;
  job.divCount = 16;
  job.divColumns = 4;
  job.divRows = 4;
  job.cellWidth = 4;
  job.cellWidthF = 4.0f;
  job.cellHeight = 3;
  job.cellHeightF = 3.0f;
  job.reverse = reverse;
  handles->assign(16, 12345);
  job.divHandles = handles->data();
  return StartDivGraphLoadJob(&job, async, nullptr);
}

TEST_F(GraphLoadTest, FourByFourSheetDividesIntoCellsSharingOneImage) {
  Sheet sheet(16, 12);
  std::vector<int> handles;
  ASSERT_EQ(LoadDivided(&sheet.image, 0, &handles), 0);
  EXPECT_EQ(CountGraphHandles(), 16);   // the base graph is gone
  const GraphSourceBlock* block = GetGraphRecord(handles[0])->source;
  EXPECT_EQ(block->refCount, 16);
  for (int i = 0; i < 16; ++i) {
    GraphRecord* cell = GetGraphRecord(handles[i]);
    ASSERT_NE(cell, nullptr) << i;
    EXPECT_EQ(cell->source, block);
    EXPECT_EQ(cell->width, 4);
    EXPECT_EQ(cell->height, 3);
    EXPECT_EQ(GraphPixel(handles[i], 0, 0), Expected((i % 4) * 4, (i / 4) * 3)) << i;
    EXPECT_EQ(cell->reloadSource, GetGraphRecord(handles[0])->reloadSource);
  }
  // Deleting one cell keeps the rest.
  EXPECT_EQ(DeleteGraph(handles[5]), 0);
  EXPECT_EQ(GraphPixel(handles[6], 3, 2), Expected(4 * 2 + 3, 3 + 2));
}

TEST_F(GraphLoadTest, AsynchronousDivisionCompletesOnFirstUseOfACell) {
  Sheet sheet(16, 12);
  ASSERT_EQ(InitializeAsyncLoad(GetCallingThreadId()), 0);
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  g_release = 0;
  g_holding = 0;
  AsyncLoadJob* hold = AllocateAsyncLoadJob(0);
  hold->Function = HoldWorker;
  ASSERT_GE(QueueAsyncLoadJob(hold), 0);
  while (!g_holding) SleepMilliseconds(0);

  std::vector<int> handles;
  ASSERT_EQ(LoadDivided(&sheet.image, 0, &handles, 1), 0);
  EXPECT_EQ(CountGraphHandles(), 17);   // the cells and the base, all pending
  EXPECT_EQ(IsHandleAsyncLoading(handles[15]), 1);
  EXPECT_EQ(GraphPixel(handles[15], 0, 0), Expected(12, 9));
  EXPECT_EQ(CountGraphHandles(), 16);   // the job deleted the base
  EXPECT_EQ(IsHandleAsyncLoading(handles[0]), 0);

  g_release = 1;
  while (GetAsyncLoadJobCount() > 0) SleepMilliseconds(1);
  TerminateAsyncLoad();
}

TEST_F(GraphLoadTest, OnePixelShortFailsAtTheLastColumnAndLeavesNothing) {
  Sheet sheet(15, 12);
  std::vector<int> handles;
  EXPECT_EQ(LoadDivided(&sheet.image, 0, &handles), -1);
  EXPECT_EQ(CountGraphHandles(), 0);
  for (int h : handles) EXPECT_EQ(h, -1);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in "
                     "CreateDivGraphFromGraphImage"),
            std::string::npos)
      << log;
}

TEST_F(GraphLoadTest, MoreCellsThanTheGridFailsAtOnce) {
  Sheet sheet(16, 12);
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  std::vector<int> handles(17, 0);
  job.image = &sheet.image;
  job.divCount = 17;
  job.divColumns = 4;
  job.divRows = 4;
  job.cellWidth = job.cellHeight = 1;
  job.cellWidthF = job.cellHeightF = 1.0f;
  job.divHandles = handles.data();
  EXPECT_EQ(StartDivGraphLoadJob(&job, 0, nullptr), -1);
  EXPECT_EQ(CountGraphHandles(), 0);
}

TEST_F(GraphLoadTest, ReversedSheetKeepsTheCellOrderMirrored) {
  Sheet sheet(16, 12);
  std::vector<int> handles;
  ASSERT_EQ(LoadDivided(&sheet.image, 1, &handles), 0);
  // Cell 1 (second column, first row) shows that cell of the unmirrored
  // sheet, mirrored: its left pixel is the cell's rightmost column, x = 7.
  EXPECT_EQ(GraphPixel(handles[1], 0, 0), Expected(7, 0));
  EXPECT_EQ(GraphPixel(handles[1], 3, 0), Expected(4, 0));
  EXPECT_EQ(GraphPixel(handles[15], 0, 2), Expected(15, 11));
  EXPECT_EQ(GetBaseImagePixelARGB(&sheet.image, 0, 0) & 0xFFFFFF, Expected(0, 0));
}

}  // namespace
