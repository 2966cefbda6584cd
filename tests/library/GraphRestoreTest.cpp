// Graph restore after a device loss: graphs loaded from files, memory and
// base images get their pixels back under the same handles, a divided sheet
// is read once, an installed routine replaces the reload, device-bound graphs
// are deleted, and the restore entries route to the back end in use.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "GraphicsRunSupport.h"
#include "MdBaseImageLoad.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using graph_test::GraphPixel;
using graph_test::Narrow;
using graph_test::Sheet;
constexpr auto Expected = graph_test::SheetPixel;
// What the scribble of a test leaves.
constexpr std::uint32_t kScribble = 0x010203;

// Every pixel of the graph equals the sheet's at the graph's offset.
bool ShowsSheet(int handle, int offsetX, int offsetY) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return false;
  for (int y = 0; y < graph->height; ++y) {
    for (int x = 0; x < graph->width; ++x) {
      if (GraphPixel(handle, x, y) != Expected(offsetX + x, offsetY + y)) return false;
    }
  }
  return true;
}

void Scribble(int handle) { ASSERT_EQ(FillGraph(handle, 1, 2, 3, 255, nullptr), 0); }

// Counts the loads of one restore: a user loader that sees every image read
// and declines it, so the built-in loaders still decode it.
int g_loads = 0;
int CountingLoader(ImageLoaderStream*, BASEIMAGE*) {
  ++g_loads;
  return -1;
}

int g_routineRuns = 0;
int g_asyncDuringRoutine = -1;
void CountingRoutine() {
  ++g_routineRuns;
  g_asyncDuringRoutine = IsAsyncLoadEnabled();
}

class GraphRestoreTest : public graph_test::GraphFileTest {
 protected:
  void SetUp() override {
    GraphFileTest::SetUp();
    ClearGraphRestoreCallback();
    g_loads = 0;
    g_routineRuns = 0;
    g_asyncDuringRoutine = -1;
  }
  void TearDown() override {
    ClearGraphRestoreCallback();
    ClearImageLoadUserLoaders();
    GraphFileTest::TearDown();
  }
  int LoadFromMemory(const std::vector<unsigned char>& bytes) {
    GraphLoadParam param;
    InitGraphLoadParam(&param);
    return MakeGraphFromMemWithParamEx(&param, 0, -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 0,
                                       0, 0);
  }
  int LoadDividedFile(const std::u16string& path, std::vector<int>* cells) {
    GraphLoadJob job{};
    InitGraphLoadParam(&job.load);
    job.fileName = path.c_str();
    job.divCount = 10;
    job.divColumns = 5;
    job.divRows = 2;
    job.cellWidth = 4;
    job.cellWidthF = 4.0f;
    job.cellHeight = 3;
    job.cellHeightF = 3.0f;
    cells->assign(10, -1);
    job.divHandles = cells->data();
    return StartDivGraphLoadJob(&job, 0, nullptr);
  }
};

TEST_F(GraphRestoreTest, LoadedGraphsKeepTheirHandlesAndGetTheirPixelsBack) {
  Sheet sheet(6, 5);
  const std::u16string path = WriteBmp("sheet.bmp", sheet);
  const std::vector<unsigned char> bytes = ReadBack("sheet.bmp");
  ASSERT_FALSE(bytes.empty());

  const int fromFile = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  const int fromMemory = LoadFromMemory(bytes);
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  const int fromImage = MakeGraphFromBaseImageWithParam(&param, 0, -1, &sheet.image, nullptr, 0, 0, 0, nullptr);
  // A cut-out keeps its own offset into the file's image.
  const int cutOut = DeriveSubGraph(2, 1, 3, 3, fromFile);
  const int blank = MakeBlankGraph(4, 4, 0);
  for (int handle : {fromFile, fromMemory, fromImage, cutOut, blank}) ASSERT_NE(handle, -1);
  for (int handle : {fromFile, fromMemory, fromImage, blank}) Scribble(handle);
  ASSERT_EQ(GraphPixel(cutOut, 0, 0), kScribble);
  const int count = CountGraphHandles();
  RestartLog();

  EXPECT_EQ(RestoreAllGraphs(), 0);

  EXPECT_EQ(CountGraphHandles(), count);
  EXPECT_TRUE(ShowsSheet(fromFile, 0, 0));
  EXPECT_TRUE(ShowsSheet(fromMemory, 0, 0));
  EXPECT_TRUE(ShowsSheet(fromImage, 0, 0));
  EXPECT_TRUE(ShowsSheet(cutOut, 2, 1));
  // A graph made blank has no source: it keeps what was drawn into it.
  EXPECT_EQ(GraphPixel(blank, 3, 3), kScribble);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("グラフィックを復帰します"), std::string::npos) << log;
  EXPECT_NE(log.find("グラフィックの復帰が完了しました"), std::string::npos) << log;
}

TEST_F(GraphRestoreTest, TenCellsOfOneSheetAreRestoredWithOneLoad) {
  Sheet sheet(20, 6);
  const std::u16string path = WriteBmp("cells.bmp", sheet);
  std::vector<int> cells;
  ASSERT_EQ(LoadDividedFile(path, &cells), 0);
  for (int cell : cells) Scribble(cell);
  ASSERT_EQ(AddImageLoadUserLoader(CountingLoader), 0);

  RestoreAllGraphs();

  EXPECT_EQ(g_loads, 1);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(ShowsSheet(cells[i], (i % 5) * 4, (i / 5) * 3)) << i;
}

TEST_F(GraphRestoreTest, AMissingFileIsLoggedAndTheOtherGraphsAreStillRestored) {
  Sheet first(3, 3), second(4, 2);
  const std::u16string gone = WriteBmp("gone.bmp", first);
  const std::u16string kept = WriteBmp("kept.bmp", second);
  const int lost = LoadGraphFromFileW(gone.c_str(), 0, 0, 0);
  const int restored = LoadGraphFromFileW(kept.c_str(), 0, 0, 0);
  ASSERT_NE(lost, -1);
  ASSERT_NE(restored, -1);
  Scribble(lost);
  Scribble(restored);
  ASSERT_TRUE(std::filesystem::remove(folder_ / "gone.bmp"));
  RestartLog();

  EXPECT_EQ(RestoreAllGraphs(), 0);

  EXPECT_TRUE(ShowsSheet(restored, 0, 0));
  EXPECT_EQ(GraphPixel(lost, 1, 1), kScribble);
  EXPECT_NE(GetGraphRecord(lost), nullptr);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("Image File Load Error : " + Narrow(gone)), std::string::npos) << log;
  EXPECT_NE(log.find("グラフィックの復帰が完了しました"), std::string::npos) << log;
}

TEST_F(GraphRestoreTest, AnInstalledRoutineRunsInsteadOfTheReload) {
  Sheet sheet(3, 2);
  const std::u16string path = WriteBmp("own.bmp", sheet);
  const int handle = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_NE(handle, -1);
  Scribble(handle);
  EXPECT_EQ(HasGraphRestoreCallback(), 0);

  ASSERT_EQ(SetGraphRestoreCallback(CountingRoutine), 0);
  EXPECT_EQ(HasGraphRestoreCallback(), 1);
  LibrarySystem.asyncLoadEnabled = 1;
  RestoreAllGraphs();
  EXPECT_EQ(g_routineRuns, 1);
  // Loading runs on the calling thread during the routine, and is back on after it.
  EXPECT_EQ(g_asyncDuringRoutine, 0);
  EXPECT_EQ(LibrarySystem.asyncLoadEnabled, 1);
  EXPECT_EQ(GraphPixel(handle, 2, 1), kScribble);
  LibrarySystem.asyncLoadEnabled = 0;

  // Installing none installs the reload from sources.
  ASSERT_EQ(SetGraphRestoreCallback(nullptr), 0);
  EXPECT_EQ(HasGraphRestoreCallback(), 1);
  RestoreAllGraphs();
  EXPECT_EQ(g_routineRuns, 1);
  EXPECT_TRUE(ShowsSheet(handle, 0, 0));
}

TEST_F(GraphRestoreTest, DeviceBoundGraphsAreDeletedAndTheOthersStay) {
  std::vector<int> graphs;
  for (int i = 0; i < 5; ++i) graphs.push_back(MakeBlankGraph(2, 2, 0));
  const int white = GetWhiteGraph8x8();
  ASSERT_NE(white, -1);
  // Neighbours in the table, and the last one, so that the walk must go on past each deletion.
  for (int i : {1, 2, 4}) ASSERT_EQ(MarkGraphDeviceBound(graphs[i], 1), 0);

  EXPECT_EQ(DeleteDeviceBoundGraphs(), 0);

  EXPECT_EQ(IsValidGraphHandle(graphs[0]), 1);
  EXPECT_EQ(IsValidGraphHandle(graphs[3]), 1);
  for (int i : {1, 2, 4}) EXPECT_EQ(IsValidGraphHandle(graphs[i]), 0) << i;
  EXPECT_EQ(IsValidGraphHandle(white), 0);
  EXPECT_EQ(CountGraphHandles(), 2);
}

// ---- routing to the back end ----

struct RestoreCall {
  int runs = 0;
  int args[5] = {};
};
RestoreCall g_backEndRestore;
int RecordBackEndRestore(int change, int width, int height, int bits, int refresh) {
  ++g_backEndRestore.runs;
  const int values[5] = {change, width, height, bits, refresh};
  std::memcpy(g_backEndRestore.args, values, sizeof(values));
  return 0;
}
int g_deviceLost = 0;
int g_scenesEnded = 0;
int DeviceCreated() { return 1; }
int DeviceLost() { return g_deviceLost; }
int EndScene() {
  ++g_scenesEnded;
  return 0;
}
int g_ddrawCreated = 0;
int g_ddrawReleased = 0;
int CreateDDraw() {
  ++g_ddrawCreated;
  return 0;
}
int ReleaseDDraw() {
  ++g_ddrawReleased;
  return 0;
}

class GraphRestoreRoutingTest : public GraphRestoreTest {
 protected:
  void SetUp() override {
    GraphRestoreTest::SetUp();
    savedD3D9_ = Direct3D9BackEnd;
    savedD3D11_ = Direct3D11BackEnd;
    savedRestore9_ = Direct3D9Restore;
    savedRestore11_ = Direct3D11Restore;
    savedSoftware_ = SoftwareDisplay;
    savedWindow_ = WindowGraphics;
    savedSystem_ = GraphicsSystem;
    g_backEndRestore = RestoreCall{};
    g_deviceLost = 0;
    g_scenesEnded = 0;
    g_ddrawCreated = 0;
    g_ddrawReleased = 0;
    SoftwareDisplay = SoftwareDisplayHooks{};
    InstallGraphRestore();
  }
  void TearDown() override {
    GraphicsApiType = 0;
    GraphicsHardwareActive = 0;
    Direct3D9BackEnd = savedD3D9_;
    Direct3D11BackEnd = savedD3D11_;
    Direct3D9Restore = savedRestore9_;
    Direct3D11Restore = savedRestore11_;
    SoftwareDisplay = savedSoftware_;
    WindowGraphics = savedWindow_;
    GraphicsSystem = savedSystem_;
    GraphRestoreTest::TearDown();
  }
  GraphicsBackEndHooks savedD3D9_{}, savedD3D11_{};
  GraphicsRestoreBackEndHooks savedRestore9_{}, savedRestore11_{};
  SoftwareDisplayHooks savedSoftware_{};
  WindowGraphicsHooks savedWindow_{};
  GraphicsSystemState savedSystem_{};
};

TEST_F(GraphRestoreRoutingTest, ActivationRestoresThroughTheRunningBackEndsOwnRestore) {
  GraphicsApiType = 2;
  GraphicsHardwareActive = 1;
  Direct3D11Restore.restoreGraphicsSystem = RecordBackEndRestore;
  WindowGraphics.restoreGraphicsSystem();
  EXPECT_EQ(g_backEndRestore.runs, 1);
  const int expected[5] = {0, -1, -1, -1, -1};
  EXPECT_EQ(std::memcmp(g_backEndRestore.args, expected, sizeof(expected)), 0);
  // The window asks whether a lost screen can be restored at all.
  EXPECT_EQ(WindowGraphics.hasGraphRestoreCallback(), 0);
  SetGraphRestoreCallback(CountingRoutine);
  EXPECT_EQ(WindowGraphics.hasGraphRestoreCallback(), 1);
}

TEST_F(GraphRestoreRoutingTest, WithoutABackEndRestoreTheFrontEndDeletesDeviceBoundGraphsAndRestores) {
  const int bound = MakeBlankGraph(2, 2, 0);
  const int kept = MakeBlankGraph(2, 2, 0);
  ASSERT_EQ(MarkGraphDeviceBound(bound, 1), 0);
  GraphicsApiType = 2;
  GraphicsHardwareActive = 1;
  SetGraphRestoreCallback(CountingRoutine);

  EXPECT_EQ(RestoreGraphicsSystem(), 0);

  EXPECT_EQ(IsValidGraphHandle(bound), 0);
  EXPECT_EQ(IsValidGraphHandle(kept), 1);
  EXPECT_EQ(g_routineRuns, 1);
  // Another mode needs a device of its own: refused, nothing touched.
  EXPECT_EQ(RestoreOrChangeGraphicsSetup(1, 800, 600, 32, 60), -1);
  EXPECT_EQ(g_routineRuns, 1);
  EXPECT_EQ(IsValidGraphHandle(kept), 1);
}

TEST_F(GraphRestoreRoutingTest, TheSoftwarePathRemakesOnlyTheDisplayObjects) {
  const int bound = MakeBlankGraph(2, 2, 0);
  ASSERT_EQ(MarkGraphDeviceBound(bound, 1), 0);
  SetGraphRestoreCallback(CountingRoutine);
  SoftwareDisplay.createDirectDrawObject = CreateDDraw;
  SoftwareDisplay.releaseDirectDrawObject = ReleaseDDraw;
  GraphicsSystem.resolutionModeRequested = 2;

  EXPECT_EQ(RestoreGraphicsSystem(), 0);

  EXPECT_EQ(g_ddrawReleased, 1);
  EXPECT_EQ(g_ddrawCreated, 1);
  EXPECT_EQ(GraphicsSystem.resolutionModeEffective, 2);
  // Memory-image graphs lose nothing: no graph is touched.
  EXPECT_EQ(g_routineRuns, 0);
  EXPECT_EQ(IsValidGraphHandle(bound), 1);
}

TEST_F(GraphRestoreRoutingTest, TheLostDeviceCheckRestoresOnlyALostDirect3D9Device) {
  Direct3D9BackEnd.isDeviceCreated = DeviceCreated;
  Direct3D9Restore.restoreGraphicsSystem = RecordBackEndRestore;
  Direct3D9Restore.isDeviceLost = DeviceLost;
  Direct3D9Restore.endOpenScene = EndScene;
  Direct3D11Restore.restoreGraphicsSystem = RecordBackEndRestore;
  struct Case {
    int api;
    int lost;
    int scenesEnded;
    int restores;
  };
  const Case cases[] = {
      {1, 0, 1, 0},  // Direct3D 9, device fine: the scene is ended, nothing restored
      {1, 1, 1, 1},  // Direct3D 9, device lost: restored
      {2, 1, 0, 0},  // Direct3D 11 restores through its own full-screen switch instead
  };
  for (const Case& c : cases) {
    GraphicsApiType = c.api;
    GraphicsHardwareActive = 1;
    g_deviceLost = c.lost;
    g_scenesEnded = 0;
    g_backEndRestore = RestoreCall{};
    WindowGraphics.checkD3D9DeviceLost();
    EXPECT_EQ(g_scenesEnded, c.scenesEnded) << c.api << " " << c.lost;
    EXPECT_EQ(g_backEndRestore.runs, c.restores) << c.api << " " << c.lost;
  }
}

// A mode change on the running software path: the software screen takes the new size.
class GraphRestoreRunTest : public graphics_run::GraphicsRunTest {};

TEST_F(GraphRestoreRunTest, ASoftwareModeChangeRemakesTheScreenImagesAtTheNewSize) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsHardwareActive, 0);

  EXPECT_EQ(RestoreOrChangeGraphicsSetup(1, 320, 200, 32, 0), 0);

  EXPECT_EQ(GraphicsSystem.screenWidth, 320);
  EXPECT_EQ(GraphicsSystem.screenHeight, 200);
  EXPECT_EQ(ScreenMemImg.width, 320);
  EXPECT_EQ(ScreenMemImg.height, 200);
  int width = 0, height = 0;
  EXPECT_EQ(QueryGraphSize(-2, &width, &height), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  // Drawing is measured on the new screen.
  BaseImageRect area{};
  EXPECT_EQ(QueryDrawArea(&area), 0);
  EXPECT_EQ(area.right, 320);
  EXPECT_EQ(area.bottom, 200);
  // A box of the old screen's size stays inside the new one.
  EXPECT_EQ(RenderFilledBox(0, 0, 640, 480, MakeScreenColorCode(255, 255, 255)), 0);
  EXPECT_EQ(ReadDrawTargetPixel(319, 199) & 0xFFFFFF, 0xFFFFFF);
  EXPECT_EQ(ReadDrawTargetPixel(400, 300), -1);

  // A size of no pixels or an unknown depth is refused with the screen left as it is;
  // -1 keeps a value.
  EXPECT_EQ(RestoreOrChangeGraphicsSetup(1, 0, 200, 32, 0), -1);
  EXPECT_EQ(RestoreOrChangeGraphicsSetup(1, 320, 200, 24, 0), -1);
  EXPECT_EQ(ScreenMemImg.width, 320);
  EXPECT_EQ(RestoreOrChangeGraphicsSetup(1, -1, 100, -1, -1), 0);
  EXPECT_EQ(ScreenMemImg.width, 320);
  EXPECT_EQ(ScreenMemImg.height, 100);
  EXPECT_EQ(GraphicsSystem.bitDepth, 32);
}

}  // namespace
