// Pixel reads of the draw target, the hardware question, and the built-in
// graphs made on first use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GraphTestSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Adds a 640 × 480 XRGB8 memory image installed as the software screen; the pixel-read, size and
// copy tests below write into it directly through screen_.
class GraphQueryTest : public graph_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    BuildSoftDrawTables();
    ASSERT_EQ(CreateMemImg(&screen_, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
    SetSoftwareScreenImages(&screen_, nullptr);
    ASSERT_EQ(InitializeDrawSettings(), 0);
  }
  void TearDown() override {
    GraphFixture::TearDown();
    GraphHandleServices.releaseGraphFromDrawState = nullptr;
    // The screen images are uninstalled before the memory image is released, so no installed
    // pointer is left on freed pixels; the draw settings then go back to their defaults for the
    // next test.
    SetSoftwareScreenImages(nullptr, nullptr);
    DrawSettings = DrawSettingsInfo{};
    ReleaseMemImg(&screen_);
  }
  MEMIMG screen_{};
};

TEST_F(GraphQueryTest, ReadsTheTargetsPixelInsideItsSizeOnly) {
  const std::uint32_t value = 0x00123456;
  // The value goes straight into the last pixel, (639, 479), at 479 rows of pitch plus 639 × 4
  // bytes; one step past either edge reads -1.
  std::memcpy(screen_.pixels + 479 * screen_.block->pitch + 639 * 4, &value, 4);
  EXPECT_EQ(ReadDrawTargetPixel(639, 479), 0x123456);
  EXPECT_EQ(ReadDrawTargetPixel(640, 0), -1);
  EXPECT_EQ(ReadDrawTargetPixel(0, -1), -1);

  const int graph = MakeBlankGraph(4, 4, 0);
  ASSERT_NE(graph, -1);
  ASSERT_EQ(FillGraph(graph, 1, 2, 3, 255, nullptr), 0);
  // Once the 4 × 4 graph is the target, reads follow its size, so x 4 fails although the screen is
  // wider.
  ASSERT_EQ(ChangeDrawTarget(graph), 0);
  EXPECT_EQ(ReadDrawTargetPixel(3, 3) & 0xFFFFFF, 0x010203);
  EXPECT_EQ(ReadDrawTargetPixel(4, 0), -1);
}

TEST_F(GraphQueryTest, HardwareQuestionBeforeAndAfterStartUp) {
  // Before start-up the answer is the inverse of HardwareForbiddenFlag; after it, with no back end
  // drawing, it is 0. The flag and the start-up state are put back at the end.
  const int saved = HardwareForbiddenFlag;
  LibrarySystem.initialised = 0;
  HardwareForbiddenFlag = 0;
  EXPECT_EQ(IsHardwareRenderingActive(), 1);
  HardwareForbiddenFlag = 1;
  EXPECT_EQ(IsHardwareRenderingActive(), 0);
  HardwareForbiddenFlag = 0;
  LibrarySystem.initialised = 1;
  EXPECT_EQ(IsHardwareRenderingActive(), 0);   // no back end draws
  LibrarySystem.initialised = 0;
  HardwareForbiddenFlag = saved;
}

TEST_F(GraphQueryTest, FullScreenModeAndHalfPixelQuestions) {
  const int savedWindowed = MainWindow.windowed;
  const int savedMode = GraphicsSystem.resolutionModeEffective;
  struct Case {
    int windowed, mode, expected;
  };
  // Windowed answers 0 for modes 0 and 2; full screen answers 0 for mode 0 and 1 for modes 1 and
  // 3.
  for (const Case c : {Case{1, 0, 0}, Case{1, 2, 0}, Case{0, 0, 0}, Case{0, 1, 1}, Case{0, 3, 1}}) {
    MainWindow.windowed = c.windowed;
    GraphicsSystem.resolutionModeEffective = c.mode;
    EXPECT_EQ(IsFullScreenResolutionModeActive(), c.expected) << c.windowed << " " << c.mode;
  }
  MainWindow.windowed = savedWindowed;
  GraphicsSystem.resolutionModeEffective = savedMode;

  EXPECT_EQ(GetNoHalfPixelOffsetFlag(), 0);   // software: no back end says otherwise
  // The answer reads this device caps field, which is reset to 0 for later tests.
  GraphicsDeviceCaps.noHalfPixelOffset = 1;
  EXPECT_EQ(GetNoHalfPixelOffsetFlag(), 1);
  GraphicsDeviceCaps.noHalfPixelOffset = 0;
}

TEST_F(GraphQueryTest, DisplayQueriesReadTheDisplayList) {
  MakeWinApiTablePresent();
  // Freeing the list makes the next query build it again.
  FreeDisplayList();
  // Built from the layer on first use: the dummy driver's one 1024 x 768
  // display of 32 bits.
  EXPECT_EQ(CountDisplays(), 1);
  ASSERT_GE(CountDisplayModes(0), 1);
  DisplayModeEntry entry{-1, -1, -1, -1};
  EXPECT_EQ(QueryDisplayModeEntry(&entry, 0, 0), &entry);
  EXPECT_EQ(entry.width, 1024);
  EXPECT_EQ(entry.height, 768);
  EXPECT_EQ(entry.colorBits, 32);

  // Two displays made by hand: the first with two modes, the second with one.
  DisplayInfo* displays = AllocateDisplayList(2);
  ASSERT_NE(displays, nullptr);
  ASSERT_TRUE(AllocateDisplayModes(&displays[0], 2));
  displays[0].modes[0] = {1920, 1080, 32, 60};
  displays[0].modes[1] = {1280, 1024, 16, 75};
  ASSERT_TRUE(AllocateDisplayModes(&displays[1], 1));
  displays[1].modes[0] = {800, 600, 32, 50};
  // The hand-made list replaces the one built above: two displays now, and a display index past
  // either end gives -1.
  EXPECT_EQ(CountDisplays(), 2);
  EXPECT_EQ(CountDisplayModes(0), 2);
  EXPECT_EQ(CountDisplayModes(1), 1);
  EXPECT_EQ(CountDisplayModes(2), -1);
  EXPECT_EQ(CountDisplayModes(-1), -1);
  struct Case {
    int mode, display;
    DisplayModeEntry expected;
  };
  const Case cases[] = {
      {0, 0, {1920, 1080, 32, 60}}, {1, 0, {1280, 1024, 16, 75}}, {0, 1, {800, 600, 32, 50}},
      {2, 0, {0, 0, 0, 0}},         {1, 1, {0, 0, 0, 0}},          {0, 2, {0, 0, 0, 0}},   // display count
      {-1, 0, {0, 0, 0, 0}},        {0, -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " of " + std::to_string(c.display));
    // Each entry starts at -1, so the zeros expected for an out-of-range mode or display show the
    // query cleared it; the entry pointer comes back either way.
    entry = DisplayModeEntry{-1, -1, -1, -1};
    EXPECT_EQ(QueryDisplayModeEntry(&entry, c.mode, c.display), &entry);
    EXPECT_EQ(entry.width, c.expected.width);
    EXPECT_EQ(entry.height, c.expected.height);
    EXPECT_EQ(entry.colorBits, c.expected.colorBits);
    EXPECT_EQ(entry.refreshRate, c.expected.refreshRate);
  }
  EXPECT_EQ(QueryDisplayModeEntry(nullptr, 0, 0), nullptr);

  // A list that cannot be built (no memory for it) answers -1 and zeros.
  FreeDisplayList();
  const auto savedAlloc = WinAPIData.HeapAllocFunc;
  // With the heap allocator hook cleared the list cannot be built; the hook is then put back and
  // the list freed so later queries build it afresh.
  WinAPIData.HeapAllocFunc = nullptr;
  EXPECT_EQ(CountDisplays(), -1);
  EXPECT_EQ(CountDisplayModes(0), -1);
  entry = DisplayModeEntry{-1, -1, -1, -1};
  QueryDisplayModeEntry(&entry, 0, 0);
  EXPECT_EQ(entry.width, 0);
  EXPECT_EQ(entry.refreshRate, 0);
  WinAPIData.HeapAllocFunc = savedAlloc;
  FreeDisplayList();
}

TEST_F(GraphQueryTest, WhiteGraphIsMadeAgainAfterItWasDeleted) {
  const int white = GetWhiteGraph8x8();
  ASSERT_NE(white, -1);
  // The graph is kept: a second call returns the same handle, and only after deletion is a new one
  // made under a different handle.
  EXPECT_EQ(GetWhiteGraph8x8(), white);
  GraphRecord* graph = GetGraphRecord(white);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->width, 8);
  // It is marked device-bound, the kind of graph DeleteDeviceBoundGraphs removes.
  EXPECT_EQ(graph->deviceBound, 1);
  ASSERT_EQ(DeleteGraph(white), 0);
  const int again = GetWhiteGraph8x8();
  ASSERT_NE(again, -1);
  EXPECT_NE(again, white);
  EXPECT_NE(GetGraphRecord(again), nullptr);

  const int noise = GetSsaoNoiseGraph();
  ASSERT_NE(noise, -1);
  EXPECT_EQ(GetGraphRecord(noise)->width, 4);
}

}  // namespace

namespace MD_FILE_LOCAL {

using namespace MdLib;

TEST_F(GraphQueryTest, ScreenSizesAndTheDrawTargetCopy) {
  int w = 0, h = 0, bits = 0;
  // The sizes come from the fixture's 640 × 480 screen, which handle -2 stands for in size queries
  // and as draw target.
  EXPECT_EQ(QueryScreenDimensions(&w, &h, &bits), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(QueryGraphSize(-2, &w, &h), 0);
  EXPECT_EQ(w, 640);
  ASSERT_EQ(ChangeDrawTarget(-2), 0);
  EXPECT_EQ(QueryDrawTarget(), -2);

  const std::uint32_t value = 0x00ABCDEF;
  std::memcpy(screen_.pixels + 10 * screen_.block->pitch + 20 * 4, &value, 4);
  BASEIMAGE out{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &out), 0);
  // The 2 × 2 rectangle from (20, 10) lands at (1, 1) of the 4 × 4 image, so the word written at
  // (20, 10) reads back there.
  EXPECT_EQ(CopyDrawTargetRectToBaseImage(20, 10, 22, 12, &out, 1, 1), 0);
  EXPECT_EQ(GetBaseImagePixelARGB(&out, 1, 1) & 0xFFFFFF, 0xABCDEFu);
  EXPECT_EQ(CopyDrawTargetRectToBaseImage(20, 10, 24, 12, &out, 1, 1), -1);   // does not fit the image
  EXPECT_EQ(CopyDrawTargetRectToBaseImage(20, 10, 20, 12, &out, 0, 0), -1);   // empty
  DisposeBaseImage(&out);
}

TEST_F(GraphQueryTest, CreationSettingsSeenByTheQueries) {
  EXPECT_EQ(GetGraphReleasableFlag(), 1);
  // The releasable flag reads 1 here; transColor 0x102030 splits into red 0x10, green 0x20 and
  // blue 0x30.
  GraphCreateSettings.transColor = 0x102030;
  int r = -1, g = -1, b = -1;
  EXPECT_EQ(GetTransparentKeyColor(&r, &g, &b), 0);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(g, 0x20);
  EXPECT_EQ(b, 0x30);
}

}  // namespace

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Frame-count hook giving ten frames per movie number, so movie 7 gives 70.
int FramesOfMovie(int movie) { return movie * 10; }

TEST_F(GraphQueryTest, MovieQueriesFollowTheAttachedMovie) {
  const int graph = MakeBlankGraph(4, 4, 0);
  ASSERT_NE(graph, -1);
  // A graph with no movie reports 0 frames; graph + 1 and -5 are not graphs here and report -1.
  EXPECT_EQ(QueryGraphMovieFrameCount(graph), 0);
  EXPECT_EQ(QueryGraphMovieFrameCount(graph + 1), -1);
  EXPECT_EQ(QueryGraphMovieFrameTime(-5), -1);
  GraphHandleServices.queryMovieFrameCount = FramesOfMovie;
  GetGraphRecord(graph)->source->movie = 7;
  EXPECT_EQ(QueryGraphMovieFrameCount(graph), 70);
  EXPECT_EQ(GetGraphMoviePlayState(graph), 0);
  // The movie number and the hook are reset so no later test calls the hook.
  GetGraphRecord(graph)->source->movie = -1;
  GraphHandleServices.queryMovieFrameCount = nullptr;
}

}  // namespace
