// Back-end selection, the dispatchers with and without a running back end,
// and the shared rectangle clip.
#include <gtest/gtest.h>

#include <vector>

#include "MdGraphics.h"
#include "MdSystem.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Every start-up attempt in order, with the selector value it ran under.
std::vector<int> g_attempts;
int g_d3d11Result = -1;
int g_d3d9Result = -1;
// Each fake first stage records 100 (Direct3D 11) or 200 (Direct3D 9) plus the selector value it
// ran under, so 102 means the Direct3D 11 stage ran with GraphicsApiType 2 and 201 means the
// Direct3D 9 stage ran under 1.
int FirstStageD3D11() { g_attempts.push_back(100 + GraphicsApiType); return g_d3d11Result; }
int FirstStageD3D9() { g_attempts.push_back(200 + GraphicsApiType); return g_d3d9Result; }

// The codes are 1 create, 2 mode change, 3 release and 4 vsync measure; the order of the pushes
// records the order of the start-up steps.
std::vector<int> g_display;
int ChangeModeFails() { g_display.push_back(2); return -1; }
int CreateDirectDraw() { g_display.push_back(1); return 0; }
int ReleaseDirectDraw() { g_display.push_back(3); return 0; }
int MeasureVSync() { g_display.push_back(4); return 0; }

class GraphDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Runs in SetUp, in TearDown and before each table case, so flags, hook tables and recorders
  // never carry over between tests or cases.
  static void Reset() {
    GraphicsApiType = 0;
    HardwareForbiddenFlag = 0;
    Direct3D11ForbiddenFlag = 0;
    Direct3D9BackEnd = {};
    Direct3D11BackEnd = {};
    SoftwareDisplay = {};
    LibrarySystem.initialised = 0;
    g_attempts.clear();
    g_display.clear();
    g_d3d11Result = -1;
    g_d3d9Result = -1;
  }
  // Only the first stages are installed; every other hook of both back ends stays empty.
  static void InstallFirstStages() {
    Direct3D11BackEnd.initializeFirstStage = FirstStageD3D11;
    Direct3D9BackEnd.initializeFirstStage = FirstStageD3D9;
  }
};

TEST_F(GraphDispatchTest, WithoutBackEndsSoftwareRuns) {
  EXPECT_EQ(SelectAndStartBackEnd(), 0);
  EXPECT_EQ(GraphicsApiType, 0);
}

TEST_F(GraphDispatchTest, SelectionOrder) {
  struct Case {
    const char* name;
    int hardwareForbidden, d3d11Forbidden, d3d11Result, d3d9Result;
    std::vector<int> attempts;
    int apiType;
  };
  // A Direct3D 9 result of 5 still counts as started and gives type 1, the same as 0 would.
  const Case cases[] = {
      {"both fail: 11 under 2, then 9 under 1, software", 0, 0, -1, -1, {102, 201}, 0},
      {"11 starts", 0, 0, 0, -1, {102}, 2},
      {"11 fails, 9 starts", 0, 0, -1, 5, {102, 201}, 1},
      {"11 forbidden", 0, 1, 0, 0, {201}, 1},
      {"hardware forbidden", 1, 0, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    Reset();
    InstallFirstStages();
    HardwareForbiddenFlag = c.hardwareForbidden;
    Direct3D11ForbiddenFlag = c.d3d11Forbidden;
    g_d3d11Result = c.d3d11Result;
    g_d3d9Result = c.d3d9Result;
    // Start-up reports 0 even when both hardware stages fail, because software is the fallback.
    EXPECT_EQ(SelectAndStartBackEnd(), 0) << c.name;
    EXPECT_EQ(g_attempts, c.attempts) << c.name;
    EXPECT_EQ(GraphicsApiType, c.apiType) << c.name;
  }
}

TEST_F(GraphDispatchTest, SoftwareStartUpStepsAndModeChangeFailure) {
  SoftwareDisplay.createDirectDrawObject = CreateDirectDraw;
  SoftwareDisplay.releaseDirectDrawObject = ReleaseDirectDraw;
  SoftwareDisplay.measureVSyncInterval = MeasureVSync;
  EXPECT_EQ(SelectAndStartBackEnd(), 0);
  // With no mode-change hook, start-up creates the object and then measures vsync; when the mode
  // change fails, the object is released, the measurement is skipped and -1 is returned.
  EXPECT_EQ(g_display, (std::vector<int>{1, 4}));

  g_display.clear();
  SoftwareDisplay.changeDisplayModeNow = ChangeModeFails;
  EXPECT_EQ(SelectAndStartBackEnd(), -1);
  EXPECT_EQ(g_display, (std::vector<int>{1, 2, 3}));
}

TEST_F(GraphDispatchTest, SettersRefuseAfterInitialisation) {
  EXPECT_EQ(ToggleHardwareRendering(0), 0);
  // The forbidden flag is the inverse of the argument: enabling with 0 sets it to 1.
  EXPECT_EQ(HardwareForbiddenFlag, 1);
  EXPECT_EQ(ConfigureHardwareRendering(1), 0);
  EXPECT_EQ(HardwareForbiddenFlag, 0);
  EXPECT_EQ(SetDirect3D11Allowed(0), 0);
  EXPECT_EQ(Direct3D11ForbiddenFlag, 1);

  // Once initialised, every setter answers -1 and leaves its flag as the earlier calls set it.
  LibrarySystem.initialised = 1;
  EXPECT_EQ(ToggleHardwareRendering(0), -1);
  EXPECT_EQ(ConfigureHardwareRendering(0), -1);
  EXPECT_EQ(SetDirect3D11Allowed(1), -1);
  EXPECT_EQ(HardwareForbiddenFlag, 0);
  EXPECT_EQ(Direct3D11ForbiddenFlag, 1);
}

int g_lineCalls = 0;
// Both fakes return distinctive values (-1 and 40 + flag), so the test can see that the dispatcher
// passes the back end's own result through.
int RecordLine(int, int, int, int, std::uint32_t) { ++g_lineCalls; return -1; }
int FlushReports(int flag) { return 40 + flag; }

TEST_F(GraphDispatchTest, DispatchersForwardOnlyToTheRunningBackEnd) {
  g_lineCalls = 0;
  Direct3D9BackEnd.drawLine = RecordLine;
  Direct3D9BackEnd.flushVertexBatch = FlushReports;

  // No back end runs: nothing is called, success is reported.
  EXPECT_EQ(DrawLineHw(0, 0, 1, 1, 0), 0);
  EXPECT_EQ(FlushVertexBatch(0), 0);
  EXPECT_EQ(g_lineCalls, 0);

  // Type 1 routes calls to Direct3D9BackEnd, where the hooks are installed.
  GraphicsApiType = 1;
  EXPECT_EQ(DrawLineHw(0, 0, 1, 1, 0), -1);
  EXPECT_EQ(FlushVertexBatch(1), 41);
  EXPECT_EQ(g_lineCalls, 1);
  // An operation the back end leaves out answers 0.
  EXPECT_EQ(DrawBoxFrameHw(0, 0, 1, 1, 0), 0);

  // Type 2 routes calls to Direct3D11BackEnd, whose hooks are empty, so the line answers 0 and the
  // counter stays at 1.
  GraphicsApiType = 2;
  EXPECT_EQ(DrawLineHw(0, 0, 1, 1, 0), 0);
  EXPECT_EQ(g_lineCalls, 1);
}

TEST_F(GraphDispatchTest, CompressedFormatCheckLeavesFlagsInSoftware) {
  int first = 7, second = 9;
  // With no back end running, the check answers 0 and leaves both out-values untouched.
  EXPECT_EQ(CheckCompressedFormatMismatchHw(nullptr, 1, &first, 2, &second), 0);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 9);
}

TEST(GraphClipRectTest, ClampsIntoArea) {
  struct Case {
    const char* name;
    BaseImageRect rect, expected;
  };
  const BaseImageRect area{10, 20, 110, 220};
  // With the area 10..110 by 20..220, an edge beyond the area is clamped onto it. A rectangle
  // wholly outside collapses to zero width or height on the nearer edge. An inverted side keeps
  // its first coordinate and moves the second onto it, so 60..40 becomes 60..60, and 100..50
  // becomes 100..100.
  const Case cases[] = {
      {"inside", {15, 25, 50, 60}, {15, 25, 50, 60}},
      {"straddles every edge", {0, 0, 200, 300}, {10, 20, 110, 220}},
      {"wholly left", {-50, 30, -10, 40}, {10, 30, 10, 40}},
      {"wholly below", {20, 300, 30, 350}, {20, 220, 30, 220}},
      {"inverted x becomes empty at its left", {60, 30, 40, 40}, {60, 30, 60, 40}},
      {"inverted y, left of area", {0, 100, 5, 50}, {10, 100, 10, 100}},
  };
  for (const Case& c : cases) {
    BaseImageRect r = c.rect;
    // Clipping answers 0 even when the result is empty.
    EXPECT_EQ(ClipRectToArea(&r, area), 0);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
}

}  // namespace
