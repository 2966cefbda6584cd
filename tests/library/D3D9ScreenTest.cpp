// The Direct3D 9 back end's presentation, vertical-blank wait and device
// loss on a started library (headless, "d3d9.dll" offered through the test
// seam, the display's refresh clock stepped at 50 Hz: one tick is 20000 us).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AsyncJobTestSupport.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdASyncLoad.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdThreadWin.h"
#include "MdWindow.h"
#include "Win32Kernel.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

class D3D9ScreenTest : public d3d9_run::D3D9RunTest {
 protected:
  void Start() {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_NE(D3D9Start.BackBuffer, nullptr);
  }
};

TEST_F(D3D9ScreenTest, PresentShowsTheBackBufferAndTheSubBackBufferThroughIt) {
  Start();
  // The start's flip made the sub back buffer (the window needs it): the
  // plain present is shown without it first.
  ReleaseSubBackBufferD3D9();
  ASSERT_EQ(SetCachedRenderTargetD3D9(D3D9Start.BackBuffer, 0), 0);
  ASSERT_EQ(Direct3DDevice9ColorFill(D3D9Start.BackBuffer, nullptr, D3DCOLOR_ARGB(255, 200, 10, 20)), D3D_OK);
  const std::size_t before = frames_.size();
  ASSERT_EQ(PresentScreenD3D9(), 0);
  ASSERT_EQ(frames_.size(), before + 1);
  EXPECT_EQ(frames_.back().At(0, 0), 0xC80A14u);
  EXPECT_EQ(frames_.back().At(639, 479), 0xC80A14u);

  // With a sub back buffer the frame is its content, copied at present.
  ASSERT_EQ(CreateSubBackBufferD3D9(), 0);
  ASSERT_NE(SubBackBufferD3D9.Surface, nullptr);
  ASSERT_EQ(Direct3DDevice9ColorFill(SubBackBufferD3D9.Surface, nullptr, D3DCOLOR_ARGB(255, 0, 90, 0)), D3D_OK);
  ASSERT_EQ(PresentScreenD3D9(), 0);
  EXPECT_EQ(frames_.back().At(320, 240), 0x005A00u);

  // A flip source rectangle wholly outside the 640 x 480 screen: -1, no present.
  GraphicsSystem.flipSourceRectSet = 1;
  const std::int32_t outside[4] = {700, 500, 800, 600};
  std::copy(outside, outside + 4, GraphicsSystem.flipSourceRect);
  const std::size_t shown = frames_.size();
  EXPECT_EQ(PresentScreenD3D9(), -1);
  EXPECT_EQ(frames_.size(), shown);
  GraphicsSystem.flipSourceRectSet = 0;
}

// The full-screen copy draws the sub back buffer's texture as it is, whatever
// stages and depth states the drawing left, and gives those back.
TEST_F(D3D9ScreenTest, TheFullScreenCopyDrawsTheSubBackBufferAndPutsTheStatesBack) {
  Start();
  ASSERT_EQ(CreateSubBackBufferD3D9(), 0);
  const SubBackBufferD3D9Info& sub = SubBackBufferD3D9;
  ASSERT_NE(sub.Texture, nullptr);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], sub.Surface);
  ASSERT_EQ(Direct3DDevice9ColorFill(sub.Surface, nullptr, D3DCOLOR_ARGB(255, 30, 60, 90)), D3D_OK);
  ASSERT_EQ(Direct3DDevice9ColorFill(D3D9Start.BackBuffer, nullptr, D3DCOLOR_ARGB(255, 0, 0, 0)), D3D_OK);
  // Depth on, and a second stage that would black the copy out.
  ASSERT_EQ(SetCachedZEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedZWriteEnableD3D9(1), 0);
  D3D9BlendDescription tint;
  std::memset(&tint, 0xFF, sizeof tint);
  tint.textureFactor = 0;
  tint.stageCount = 2;
  tint.stages[0] = D3D9StageRecord{nullptr, 0, 0, D3DTA_DIFFUSE, -1, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, -1,
                                   D3DTOP_SELECTARG1};
  tint.stages[1] = D3D9StageRecord{nullptr, 0, 0, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR,
                                   D3DTOP_MODULATE};
  ASSERT_EQ(SetCustomBlendStagesD3D9(&tint, 0, 0, 0), 0);
  // The whole 640 x 480 screen onto the whole back buffer.
  GraphicsSystemState& g = GraphicsSystem;
  g.resolutionModeEffective = 2;  // the destination below stays as set
  g.destLeft = 0, g.destTop = 0, g.destRight = 640, g.destBottom = 480;
  ASSERT_EQ(CopySubBackBufferD3D9(RECT{0, 0, 640, 480}), 0);
  const d3d9_run::Readback back = d3d9_run::ReadSurface(D3D9Start.BackBuffer);
  ASSERT_EQ(back.width, 640);
  EXPECT_EQ(back.At(0, 0), 0x1E3C5Au);
  EXPECT_EQ(back.At(320, 240), 0x1E3C5Au);
  EXPECT_EQ(back.At(639, 479), 0x1E3C5Au);
  // Drawing goes on into the sub back buffer with depth as before, and the
  // device holds what the cache says.
  EXPECT_EQ(D3D9State.renderTargetSurface[0], sub.Surface);
  EXPECT_EQ(D3D9State.zEnable, 1);
  EXPECT_EQ(D3D9State.zWriteEnable, 1);
  DWORD value = 0;
  ASSERT_EQ(D3D9Interfaces.Device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(D3D9Interfaces.Device->GetRenderState(D3DRS_ZWRITEENABLE, &value), D3D_OK);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(D3D9Interfaces.Device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(D3D9State.stages[1].colorOp));
}

TEST_F(D3D9ScreenTest, AMaximisedWindowCentresThePictureAndPaintsBordersThreeTimes) {
  Start();
  // Maximised without stretching the picture.
  MainWindow.maximised = 1;
  MainWindow.keepClientSize = 1;
  MainWindow.clientRect = RECT{0, 0, 1920, 1080};
  MainWindow.paintHappened = 1;
  // (1920 - 640) / 2 = 640, (1080 - 480) / 2 = 300; four strips around it.
  const int stripsPerPresent[] = {4, 4, 4, 0};
  for (int expected : stripsPerPresent) {
    const int before = PresentD3D9.BorderStripsPainted;
    ASSERT_EQ(PresentScreenD3D9(), 0);
    EXPECT_EQ(PresentD3D9.DestRect.left, 640);
    EXPECT_EQ(PresentD3D9.DestRect.top, 300);
    EXPECT_EQ(PresentD3D9.DestRect.right, 1280);
    EXPECT_EQ(PresentD3D9.DestRect.bottom, 780);
    EXPECT_EQ(PresentD3D9.BorderStripsPainted - before, expected);
  }
  EXPECT_EQ(MainWindow.paintHappened, 0);
  // Not maximised: the picture at the origin, nothing painted.
  MainWindow.maximised = 0;
  MainWindow.paintHappened = 1;
  const int before = PresentD3D9.BorderStripsPainted;
  ASSERT_EQ(PresentScreenD3D9(), 0);
  EXPECT_EQ(PresentD3D9.DestRect.left, 0);
  EXPECT_EQ(PresentD3D9.DestRect.right, 640);
  EXPECT_EQ(PresentD3D9.BorderStripsPainted, before);
}

TEST_F(D3D9ScreenTest, TheVerticalBlankPeriodIsOneTickOfTheSteppedClock) {
  Start();
  EXPECT_EQ(GetVSyncPeriodD3D9(), 20000u);
}

// Each read of the clock lands alternately on the tick and 2 ms after it.
int JitterReads = 0;
std::uint64_t JitteredNow() { return Platform::SteppedRefreshMicroseconds() + ((JitterReads++ % 2) != 0 ? 2000u : 0u); }

TEST_F(D3D9ScreenTest, JitterLeavesThePeriodUnmeasuredAndWaitsUse4Milliseconds) {
  Start();
  struct Case {
    const char* name;
    bool jitter;
    std::uint64_t period;
    int sleptBeforeTheBlank;  // whole milliseconds: the period less 3 ms, else 4
  };
  const Case cases[] = {
      {"steady", false, 20000, 17},
      {"jittered by 2 ms", true, VSYNC_PERIOD_NOT_MEASURED, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JitterReads = 0;
    SetVSyncClockD3D9(VSyncClockD3D9{c.jitter ? JitteredNow : d3d9_run::SteppedNow,
                                     d3d9_run::MicrosecondsPerMillisecond, d3d9_run::SteppedSleep});
    MeasureVSyncIntervalDirectDraw7();
    EXPECT_EQ(GetVSyncPeriodD3D9(), c.period);
    // Right after a blank, the next wait sleeps in 1 ms steps to the threshold.
    SetVSyncClockD3D9(VSyncClockD3D9{d3d9_run::SteppedNow, d3d9_run::MicrosecondsPerMillisecond,
                                     d3d9_run::SteppedSleep});
    WaitVSyncDirectDraw7();
    d3d9_run::SleptMilliseconds = 0;
    WaitVSyncDirectDraw7();
    EXPECT_EQ(d3d9_run::SleptMilliseconds, c.sleptBeforeTheBlank);
  }
}

TEST_F(D3D9ScreenTest, TheSoftwareDisplayMakesAndRemakesTheDirectDrawObject) {
  ASSERT_EQ(ToggleHardwareRendering(0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GraphicsApiType, 0);
  EXPECT_NE(GetDirectDrawObject(), nullptr);
  EXPECT_EQ(GetVSyncPeriodD3D9(), 20000u);
  ASSERT_EQ(RestoreGraphicsSystem(), 0);
  EXPECT_NE(GetDirectDrawObject(), nullptr);
  EXPECT_EQ(LogCount("DirectDraw オブジェクトの取得を行います....  成功"), 2) << ReadLog();
}

TEST_F(D3D9ScreenTest, ALostDeviceIsRestoredThroughTheActivationCheck) {
  Platform::Direct3D9Profile profile;
  // The start presents ten times (three while it makes the device, then its
  // flips, which reach the device): the eleventh present is the test's.
  profile.loseAtPresent = 11;
  Offer(profile);
  Start();
  EXPECT_EQ(frames_.size(), 10u);
  EXPECT_EQ(IsDirect3DDevice9Lost(), 0);
  EXPECT_EQ(PresentScreenD3D9(), -1);
  EXPECT_EQ(IsDirect3DDevice9Lost(), 1);
  CheckD3D9DeviceLost();
  ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  EXPECT_EQ(IsDirect3DDevice9Lost(), 0);
  EXPECT_EQ(GraphicsHardwareActive, 1);
  EXPECT_EQ(LogCount("IDirect3DDevice9Ex オブジェクトを取得します.... "), 2) << ReadLog();
  EXPECT_EQ(LogCount("Direct3DDevice9 の解放 2"), 1) << ReadLog();
  EXPECT_EQ(PresentScreenD3D9(), 0);
}

// After a lost device the game's draw state is as the game set it, on the
// front end and on the new device, although re-attaching the draw target
// resets the view: the draw area, the world and view transforms, the
// perspective projection with its parameters, the viewport transform, and a
// second render target. Slot 1 exists on the layer's device (four targets
// at once).
TEST_F(D3D9ScreenTest, ARestoreAfterALossKeepsTheGamesDrawState) {
  Platform::Direct3D9Profile profile;
  profile.loseAtPresent = 11;  // the start presents ten times
  Offer(profile);
  Start();
  ASSERT_GE(GraphicsDeviceCaps.renderTargetNum, 2);
  const int second = MakeRenderTargetGraph(64, 32, 1);
  ASSERT_GE(second, 0);
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  ASSERT_EQ(AttachRenderTargetSlot(1, second, 0, 0), 0);
  ASSERT_EQ(ChangeDrawArea(10, 20, 300, 200), 0);
  Mat4D world{}, view{}, viewport{};
  for (int i = 0; i < 4; ++i) world.m[i][i] = view.m[i][i] = viewport.m[i][i] = 1.0;
  world.m[0][0] = 2.0;
  view.m[3][0] = 5.0;
  view.m[3][1] = 6.0;
  view.m[3][2] = 7.0;
  viewport.m[3][0] = 3.0;
  ASSERT_EQ(SetWorldTransform(&world), 0);
  ASSERT_EQ(SetViewTransform(&view), 0);
  ASSERT_EQ(SetViewportTransform(&viewport), 0);
  ASSERT_EQ(DrawTransforms.projectionMode, 0);  // a perspective projection
  const double fieldOfView = DrawTransforms.fieldOfView;
  const Mat4D projection = DrawTransforms.projection;

  EXPECT_EQ(PresentScreenD3D9(), -1);
  CheckD3D9DeviceLost();
  ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  ASSERT_EQ(LogCount("Direct3DDevice9 の解放 2"), 1) << ReadLog();

  EXPECT_EQ(DrawSettings.targetSlots[0].handle, DRAW_TARGET_BACK);
  const DrawArea& area = DrawSettings.drawArea;
  EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{10, 20, 300, 200}));
  EXPECT_EQ(DrawTransforms.world.m[0][0], 2.0);
  EXPECT_EQ(DrawTransforms.view.m[3][0], 5.0);
  EXPECT_EQ(DrawTransforms.view.m[3][1], 6.0);
  EXPECT_EQ(DrawTransforms.view.m[3][2], 7.0);
  EXPECT_EQ(DrawTransforms.viewport.m[3][0], 3.0);
  EXPECT_EQ(DrawTransforms.projectionMode, 0);
  EXPECT_EQ(DrawTransforms.fieldOfView, fieldOfView);
  EXPECT_EQ(std::memcmp(&DrawTransforms.projection, &projection, sizeof projection), 0);

  // On the device: the world and view transforms, the draw area's viewport,
  // and the second target on the graph's new surface.
  FlushDrawBatch();
  D3DMATRIX deviceWorld{}, deviceView{};
  ASSERT_EQ(D3D9Interfaces.Device->GetTransform(D3DTS_WORLD, &deviceWorld), D3D_OK);
  ASSERT_EQ(D3D9Interfaces.Device->GetTransform(D3DTS_VIEW, &deviceView), D3D_OK);
  EXPECT_EQ(deviceWorld.m[0][0], 2.0f);
  EXPECT_EQ(deviceView.m[3][0], 5.0f);
  EXPECT_EQ(deviceView.m[3][2], 7.0f);
  const D3DVIEWPORT9& v = D3D9State.viewportD3D9;
  EXPECT_EQ((std::vector<DWORD>{v.X, v.Y, v.Width, v.Height}), (std::vector<DWORD>{10, 20, 290, 180}));
  EXPECT_EQ(DrawSettings.targetSlots[1].handle, second);
  const GraphTextureRecordD3D9* tile = GraphTileRecordD3D9(GetGraphRecord(second), 0);
  ASSERT_NE(tile, nullptr);
  ASSERT_NE(tile->Surfaces[0], nullptr);
  EXPECT_EQ(D3D9State.renderTargetSurface[1], tile->Surfaces[0]);
}

TEST_F(D3D9ScreenTest, TheDialogBoxModeReachesTheDeviceOnlyWhenOneExists) {
  ASSERT_NE(WindowGraphics.getDialogBoxMode, nullptr);
  EXPECT_EQ(SetD3D9DialogBoxMode(1), 0);
  EXPECT_EQ(WindowGraphics.getDialogBoxMode(), 0);
  Start();
  struct Step {
    int (*call)(int);
    int flag;
    int mode;
  };
  const Step steps[] = {{SetD3D9DialogBoxMode, 1, 1}, {SetGdiCompatibleFlag, 0, 0}, {SetGdiCompatibleFlag, 1, 1},
                        {SetD3D9DialogBoxMode, 0, 0}};
  for (const Step& step : steps) {
    EXPECT_EQ(step.call(step.flag), 0);
    EXPECT_EQ(WindowGraphics.getDialogBoxMode(), step.mode);
  }
  SetGdiCompatibleFlag(0);
}

struct WorkerCreate {
  int async = 1;
  HRESULT created = -2;
  DWORD worker = 0;
};

void CreateTextureOnWorker(AsyncLoadJob* job) {
  WorkerCreate* call = AsyncJobTest::ContextOf<WorkerCreate>(job);
  call->worker = GetCurrentThreadId();
  IDirect3DTexture9* texture = nullptr;
  call->created = Direct3DDevice9CreateTextureASync(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr,
                                                    call->async);
  if (texture != nullptr) ComObjectReleaseASync(texture, call->async);
}

TEST_F(D3D9ScreenTest, AWorkersCreateRunsOnTheMainThreadWithAsyncOne) {
  Start();
  StartAsyncLoadThreads(2);
  // The device answers calls from other threads with D3DERR_INVALIDCALL.
  struct Case {
    int async;
    HRESULT expected;
  };
  for (const Case& c : {Case{1, D3D_OK}, Case{0, D3DERR_INVALIDCALL}}) {
    SCOPED_TRACE(c.async);
    WorkerCreate call;
    call.async = c.async;
    ASSERT_GE(QueueAsyncLoadJob(AsyncJobTest::MakeJob(CreateTextureOnWorker, &call)), 0);
    while (GetAsyncLoadJobCount() > 0) {
      ServeMainThreadRequests();
      SleepMilliseconds(1);
    }
    EXPECT_NE(call.worker, GetCurrentThreadId());
    EXPECT_EQ(call.created, c.expected);
  }
}

}  // namespace
