// Draw state on the software path: start values, the setters' clamps and
// unchanged-value shortcuts, the blend graph, the draw area and the draw
// target with the 3-D view it resets. Runs against a 640 x 480 32-bit screen
// image and the real graph handles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "MdBase.h"
#include "MdGraphics.h"
#include "MdGraphicsRing.h"
#include "MdGraphicsState.h"
#include "MdMemImg.h"
#include "MdWindow.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Counters bumped by the two hooks that SetUp installs; SetUp zeroes them so each test counts only
// the flushes and flips its own calls cause.
int g_flushCount = 0;
int g_flipCount = 0;

// Installed as the pending-model-draw flush hook; it only counts and returns 0.
int CountFlush() {
  ++g_flushCount;
  return 0;
}

// Installed as the screen-flip hook; the draw-target tests read the count to see which target
// changes show the front screen.
int CountFlip() {
  ++g_flipCount;
  return 0;
}

// Each test gets freshly built draw tables, graph handles, a 640 x 480 XRGB8 screen image and
// default draw settings, and TearDown puts every global back.
class GraphicsStateTest : public testing::Test {
 protected:
  // The order matters: the tables and handles exist before the screen image is attached and the
  // settings are initialised. The hooks are emptied before InitializeDrawSettings, so its own work
  // calls no counter. The counting hooks are set only afterwards, and the counters are zeroed
  // last.
  void SetUp() override {
    BuildSoftDrawTables();
    ResetGraphCreateSettings();
    ASSERT_EQ(InitializeGraphHandles(), 0);
    ASSERT_EQ(CreateMemImg(&screen_, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
    SetSoftwareScreenImages(&screen_, nullptr);
    GraphicsStateServices = GraphicsStateHooks{};
    ASSERT_EQ(InitializeDrawSettings(), 0);
    GraphicsStateServices.flushPendingModelDraw = CountFlush;
    GraphicsStateServices.screenFlip = CountFlip;
    g_flushCount = 0;
    g_flipCount = 0;
  }

  // This undoes SetUp. The hooks are emptied first, so terminating the handles reaches no counter.
  // The settings struct and blend image pointer are reset, so the next test sees defaults, and the
  // screen image is detached before it is released.
  void TearDown() override {
    GraphicsStateServices = GraphicsStateHooks{};
    TerminateGraphHandles();
    GraphHandleServices.releaseGraphFromDrawState = nullptr;
    SetSoftwareScreenImages(nullptr, nullptr);
    DrawSettings = DrawSettingsInfo{};
    SoftBlendGraphImage = nullptr;
    ReleaseMemImg(&screen_);
    ResetGraphCreateSettings();
  }

  // A memory-image graph made with the given creation settings.
  static int MakeGraph(int width, int height, int alpha = 0, int blendGraph = 0) {
    // These are global creation settings, so they are reset straight after use and later graphs in
    // the same test are plain.
    GraphCreateSettings.alpha = alpha;
    GraphCreateSettings.blendGraph = blendGraph;
    const int handle = MakeBlankGraph(width, height, 0);
    ResetGraphCreateSettings();
    return handle;
  }

  MEMIMG screen_{};
};

// The stored draw area and the software clip rectangle must always agree. Right and bottom are
// left plus width and top plus height, e.g. (0, 0, 640, 480) for the whole screen.
void ExpectArea(int left, int top, int right, int bottom) {
  const DrawArea& a = DrawSettings.drawArea;
  EXPECT_EQ(a.left, left);
  EXPECT_EQ(a.top, top);
  EXPECT_EQ(a.right, right);
  EXPECT_EQ(a.bottom, bottom);
  const BaseImageRect& clip = SoftDrawState.clipRect;
  EXPECT_EQ(clip.left, left);
  EXPECT_EQ(clip.top, top);
  EXPECT_EQ(clip.right, right);
  EXPECT_EQ(clip.bottom, bottom);
}

// This checks each default that SetUp's InitializeDrawSettings writes, in the settings, the
// software state and the transforms.
TEST_F(GraphicsStateTest, InitializeGivesTheStartValues) {
  const DrawSettingsInfo& s = DrawSettings;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s.addressU[i], 3);
    EXPECT_EQ(s.addressV[i], 3);
    EXPECT_EQ(s.addressW[i], 3);
  }
  EXPECT_EQ(s.blendGraph, -1);
  EXPECT_EQ(s.blendMode, 0);
  EXPECT_EQ(s.alphaTestMode, -1);
  EXPECT_EQ(s.drawMode, 0);
  EXPECT_EQ(s.maxAnisotropy, 1);
  EXPECT_EQ(s.fillMode, 3);
  EXPECT_EQ(s.zCompare2D, 4);
  EXPECT_EQ(s.zCompare3D, 4);
  EXPECT_FLOAT_EQ(s.z2D, 0.2f);
  EXPECT_EQ(s.fogMode, 3);
  EXPECT_EQ(s.fogColor, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(s.fogEnd, 1500.0f);
  EXPECT_EQ(s.drawBright, 0xFFFFFFu);
  EXPECT_EQ(SoftDrawState.bright, 0xFFFFFFu);
  EXPECT_EQ(s.stateChanged, 1);
  EXPECT_EQ(GraphCreateSettings.keyAlpha, 1);

  // The target starts as screen code -4 with the screen image's size, so the area and clip cover
  // the whole 640 x 480 image.
  EXPECT_EQ(s.targetSlots[0].handle, -4);
  EXPECT_EQ(s.targetWidth, 640);
  EXPECT_EQ(s.targetHeight, 480);
  ExpectArea(0, 0, 640, 480);
  EXPECT_EQ(s.drawingSuspended, 0);
  EXPECT_EQ(GetSoftwareDrawTargetImage(), &screen_);

  // No light table yet: no default light.
  const DrawTransformsInfo& t = DrawTransforms;
  EXPECT_EQ(t.defaultLight, -1);
  // Creating a light also fails with -1 while there is no light table.
  EXPECT_EQ(CreateDirectionalLightHandle(Vec3F{1.0f, -1.0f, 1.0f}), -1);
  EXPECT_EQ(t.projectionMode, 0);
  EXPECT_DOUBLE_EQ(t.projectionNear, 10.0);
  EXPECT_DOUBLE_EQ(t.projectionFar, 10000.0);
  EXPECT_DOUBLE_EQ(t.fieldOfView, 1.0471975803375244);
  // All four matrices start as identity, and 1 and 0 are exact, so plain equality is used.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double one = r == c ? 1.0 : 0.0;
      EXPECT_EQ(t.world.m[r][c], one);
      EXPECT_EQ(t.view.m[r][c], one);
      EXPECT_EQ(t.projection.m[r][c], one);
      EXPECT_EQ(s.areaViewport.m[r][c], one);
    }
  }
  EXPECT_FLOAT_EQ(t.materialDiffuse[0], 0.8f);
  EXPECT_FLOAT_EQ(t.materialPower, 20.0f);
}

TEST_F(GraphicsStateTest, BlendModeClampsAndShortcuts) {
  // A parameter of 300 is clamped to 255 and copied into the software state, and a new mode marks
  // the device state changed.
  ASSERT_EQ(ChangeBlendMode(1, 300), 0);
  int mode = -1;
  int param = -1;
  QueryBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 255);
  EXPECT_EQ(SoftDrawState.blendMode, 1);
  EXPECT_EQ(SoftDrawState.blendParam, 255);
  EXPECT_EQ(DrawSettings.stateChanged, 1);

  // The flag is cleared and 7 is planted in the software state. A call with the current mode and
  // stored parameter must not forward, so the 7 surviving proves the unchanged-value shortcut.
  DrawSettings.stateChanged = 0;
  SoftDrawState.blendParam = 7;  // would be overwritten by a forward
  ChangeBlendMode(1, 255);
  EXPECT_EQ(SoftDrawState.blendParam, 7);

  // A new parameter alone forwards but does not mark the device state.
  ChangeBlendMode(1, 100);
  EXPECT_EQ(DrawSettings.stateChanged, 0);
  EXPECT_EQ(SoftDrawState.blendParam, 100);
  // -40 is clamped to 0, and changing the mode from 1 to 2 sets the flag again.
  ChangeBlendMode(2, -40);
  EXPECT_EQ(DrawSettings.blendParam, 0);
  EXPECT_EQ(DrawSettings.stateChanged, 1);
  // Null out-pointers are accepted.
  QueryBlendMode(nullptr, nullptr);
}

TEST_F(GraphicsStateTest, DrawBrightClampsEachChannel) {
  // Each channel is clamped to 0..255 and packed red-high: -5 gives 0x00, 128 gives 0x80 and 999
  // gives 0xFF, so the result is 0x0080FF.
  ChangeDrawBright(-5, 128, 999);
  EXPECT_EQ(DrawSettings.drawBright, 0x0080FFu);
  EXPECT_EQ(SoftDrawState.bright, 0x0080FFu);
  SoftDrawState.bright = 0x123456;  // would be overwritten by a forward
  // The clamped values equal the stored ones, so nothing is forwarded and the planted value stays.
  ChangeDrawBright(0, 128, 255);
  EXPECT_EQ(SoftDrawState.bright, 0x123456u);
}

TEST_F(GraphicsStateTest, AddColorAndAlphaTestAndModes) {
  // The add colour is kept unclamped. Its float copy is each value over 255, so 300 gives about
  // 1.176 and -1 gives a negative value.
  SetAddColorRGB(300, -1, 0);
  int r = 0;
  int g = 0;
  int b = 0;
  GetAddColorRGB(&r, &g, &b);
  EXPECT_EQ(r, 300);
  EXPECT_EQ(g, -1);
  EXPECT_EQ(b, 0);
  EXPECT_FLOAT_EQ(DrawSettings.addColorF[0], 300.0f / 255.0f);
  EXPECT_FLOAT_EQ(DrawSettings.addColorF[1], -1.0f / 255.0f);

  // The mode is stored as given, while the reference is clamped, so 400 becomes 255.
  ChangeAlphaTest(5, 400);
  EXPECT_EQ(DrawSettings.alphaTestMode, 5);
  EXPECT_EQ(DrawSettings.alphaTestRef, 255);

  DrawSettings.stateChanged = 0;
  // Mode 0 is already current, so the flag stays clear, and only the real change to 1 sets it.
  ChangeDrawMode(0);
  EXPECT_EQ(DrawSettings.stateChanged, 0);
  ChangeDrawMode(1);
  EXPECT_EQ(DrawSettings.drawMode, 1);
  EXPECT_EQ(DrawSettings.stateChanged, 1);
}

TEST_F(GraphicsStateTest, FlushingSettersFlushOnlyOnChange) {
  // Both setters flush pending model drawing only before a real change. Passing the current value
  // 0 flushes nothing, and switching each to 1 flushes once apiece.
  ChangeFogEnable(0);
  SetDepthTestFor2D(0);
  EXPECT_EQ(g_flushCount, 0);
  ChangeFogEnable(1);
  SetDepthTestFor2D(1);
  EXPECT_EQ(g_flushCount, 2);
  EXPECT_EQ(DrawSettings.fogEnable, 1);
  EXPECT_EQ(DrawSettings.zTest2D, 1);
}

TEST_F(GraphicsStateTest, TextureAddressModeBySampler) {
  // W of sampler 5 is preset to 2 to show that the setter leaves W alone.
  DrawSettings.addressW[5] = 2;
  // Sampler 16 and -2 lie outside -1..15. Both return 0 without flushing or storing anything.
  EXPECT_EQ(ChangeTextureAddressMode(1, 2, 16), 0);
  EXPECT_EQ(ChangeTextureAddressMode(1, 2, -2), 0);
  EXPECT_EQ(g_flushCount, 0);
  EXPECT_EQ(DrawSettings.addressU[0], 3);

  // One sampler is changed, so there is one flush and the neighbouring sampler 4 keeps its default
  // of 3.
  ChangeTextureAddressMode(1, 2, 5);
  EXPECT_EQ(g_flushCount, 1);
  EXPECT_EQ(DrawSettings.addressU[5], 1);
  EXPECT_EQ(DrawSettings.addressV[5], 2);
  EXPECT_EQ(DrawSettings.addressU[4], 3);
  ChangeTextureAddressMode(1, 2, 5);
  EXPECT_EQ(g_flushCount, 1);

  // Sampler -1 sets U and V on all 16 samplers with one flush, and repeating it flushes no more.
  ChangeTextureAddressMode(4, 4, -1);
  EXPECT_EQ(g_flushCount, 2);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(DrawSettings.addressU[i], 4);
    EXPECT_EQ(DrawSettings.addressV[i], 4);
  }
  EXPECT_EQ(DrawSettings.addressW[5], 2);  // W is never touched
  ChangeTextureAddressMode(4, 4, -1);
  EXPECT_EQ(g_flushCount, 2);
}

TEST_F(GraphicsStateTest, BlendGraphSelectionAndSizeCheck) {
  // A 32 x 32 graph made with the blend-graph flag.
  const int blend = MakeGraph(32, 32, 0, 1);
  ASSERT_GT(blend, 0);
  const int params[2] = {300, -4};
  // The parameters are clamped: the border 300 becomes 255 and the range -4 becomes 0. The
  // software renderer's blend image becomes the graph's memory image.
  ASSERT_EQ(SetBlendGraphParam(blend, 1, params), 0);
  EXPECT_EQ(DrawSettings.blendGraph, blend);
  EXPECT_EQ(DrawSettings.blendGraphBorder, 255);
  EXPECT_EQ(DrawSettings.blendGraphRange, 0);
  ASSERT_NE(SoftBlendGraphImage, nullptr);
  EXPECT_EQ(SoftBlendGraphImage, GetGraphMemImg(GetGraphRecord(blend)));

  // The renderer reads the blend graph at the drawn graph's positions.
  EXPECT_EQ(ValidateBlendGraphForDraw(64, 64), -1);
  // 64 x 64 and 16 x 40 both exceed the 32 x 32 blend graph in some direction and are refused,
  // while an equal size passes.
  EXPECT_EQ(ValidateBlendGraphForDraw(16, 40), -1);
  EXPECT_EQ(ValidateBlendGraphForDraw(32, 32), 0);

  // Refusals leave the selection in place.
  EXPECT_EQ(SetBlendGraphParam(blend, 3, params), -1);
  EXPECT_EQ(SetBlendGraphParam(blend, -1, params), -1);
  EXPECT_EQ(ChangeBlendGraph(blend + 1, 0, nullptr), -1);
  EXPECT_EQ(DrawSettings.blendGraph, blend);

  // Handle 0 deselects, setting the selection back to -1 and the image to null. With nothing
  // selected, any draw size passes.
  ASSERT_EQ(ChangeBlendGraph(0, 0, nullptr), 0);
  EXPECT_EQ(DrawSettings.blendGraph, -1);
  EXPECT_EQ(SoftBlendGraphImage, nullptr);
  EXPECT_EQ(ValidateBlendGraphForDraw(64, 64), 0);

  // Deleting the selected blend graph deselects it.
  ASSERT_EQ(ChangeBlendGraph(blend, 0, nullptr), 0);
  ASSERT_EQ(DeleteGraph(blend), 0);
  EXPECT_EQ(DrawSettings.blendGraph, -1);
  EXPECT_EQ(SoftBlendGraphImage, nullptr);
}

TEST_F(GraphicsStateTest, DrawAreaNormalisesClampsAndSuspends) {
  struct Case {
    int in[4];
    int out[4];
    int suspended;
  };
  // The cases test four things in turn. Reversed corners are swapped, and out-of-range edges are
  // clamped to the 640 x 480 target. A zero width is kept but suspends drawing. When left and
  // right both clamp to 640, the width also becomes zero and drawing is suspended.
  const Case cases[] = {
      {{100, 80, 20, 10}, {20, 10, 100, 80}, 0},
      {{-50, -50, 700, 500}, {0, 0, 640, 480}, 0},
      {{30, 30, 30, 200}, {30, 30, 30, 200}, 1},
      {{700, 10, 650, 20}, {640, 10, 640, 20}, 1},
  };
  for (const Case& c : cases) {
    // The left edge differs in every case, so it identifies the failing one.
    SCOPED_TRACE(c.in[0]);
    ASSERT_EQ(ChangeDrawArea(c.in[0], c.in[1], c.in[2], c.in[3]), 0);
    ExpectArea(c.out[0], c.out[1], c.out[2], c.out[3]);
    EXPECT_EQ(DrawSettings.drawingSuspended, c.suspended);
  }
  // An empty area keeps the viewport matrices of the last non-empty one.
  ChangeDrawArea(100, 80, 20, 10);
  const Mat4D& v = DrawSettings.areaViewport;
  EXPECT_DOUBLE_EQ(v.m[0][0], 40.0);   // width 80 / 2
  EXPECT_DOUBLE_EQ(v.m[1][1], -35.0);  // -(height 70 / 2)
  EXPECT_DOUBLE_EQ(v.m[3][0], 60.0);   // centre x 20 + 40
  EXPECT_DOUBLE_EQ(v.m[3][1], 45.0);   // centre y 10 + 35
  // The inverse matrix scales by the reciprocal, 1 / 40.
  EXPECT_DOUBLE_EQ(DrawSettings.areaViewportInverse.m[0][0], 1.0 / 40.0);
  // This area is empty, so the centre x 60 from the previous area remains.
  ChangeDrawArea(30, 30, 30, 200);
  EXPECT_DOUBLE_EQ(DrawSettings.areaViewport.m[3][0], 60.0);
  // Four loop calls plus two more give six flushes, including those for empty areas.
  EXPECT_EQ(g_flushCount, 6);  // every call flushes first
}

TEST_F(GraphicsStateTest, DrawTargetGraphResetsAreaAndCamera) {
  // A 256 x 128 graph.
  const int graph = MakeGraph(256, 128);
  ASSERT_GT(graph, 0);
  // Leaving the front screen for the graph flips it once. The area and clip reset to the whole
  // graph, and the software target becomes the graph's image.
  ASSERT_EQ(ChangeDrawTarget(graph), 0);
  EXPECT_EQ(g_flipCount, 1);  // the front screen was left
  EXPECT_EQ(DrawSettings.targetSlots[0].handle, graph);
  ExpectArea(0, 0, 256, 128);
  EXPECT_EQ(GetSoftwareDrawTargetImage(), GetGraphMemImg(GetGraphRecord(graph)));

  const DrawTransformsInfo& t = DrawTransforms;
  // The camera distance is half the target height, 64, over the given constant. The camera sits at
  // the target centre at minus that distance, looks one unit further along z, has near at a tenth
  // of the distance, and has far at the distance plus 20000.
  const double distance = 64.0 / 0.5773502588;
  EXPECT_DOUBLE_EQ(t.screenCenterX, 128.0);
  EXPECT_DOUBLE_EQ(t.screenCenterY, 64.0);
  EXPECT_DOUBLE_EQ(t.cameraPosition.x, 128.0);
  EXPECT_DOUBLE_EQ(t.cameraPosition.y, 64.0);
  EXPECT_NEAR(t.cameraPosition.z, -distance, 1e-4);
  EXPECT_NEAR(t.cameraTarget.z, -distance + 1.0, 1e-4);
  EXPECT_NEAR(t.projectionNear, distance * 0.1, 1e-4);
  EXPECT_NEAR(t.projectionFar, distance + 20000.0, 1e-2);
  EXPECT_EQ(t.projectionMode, 0);
  // The viewport transform maps the view to the target: centre (128, 64),
  // half sizes 128 and -64.
  EXPECT_DOUBLE_EQ(t.viewport.m[0][0], 128.0);
  EXPECT_DOUBLE_EQ(t.viewport.m[1][1], -64.0);
  EXPECT_DOUBLE_EQ(t.viewport.m[3][0], 128.0);
  EXPECT_DOUBLE_EQ(t.viewport.m[3][1], 64.0);

  // The camera looks straight at the target's centre: it projects there.
  Vec3D centre{};
  ProjectPointHomogeneous(&centre, Vec3D{128.0, 64.0, 0.0});
  EXPECT_NEAR(centre.x, 128.0, 1e-6);
  EXPECT_NEAR(centre.y, 64.0, 1e-6);

  // Leaving a graph (or the back screen) shows nothing.
  ASSERT_EQ(ChangeDrawTarget(-2), 0);
  ASSERT_EQ(ChangeDrawTarget(-4), 0);
  EXPECT_EQ(g_flipCount, 1);
  EXPECT_EQ(GetSoftwareDrawTargetImage(), &screen_);
  ExpectArea(0, 0, 640, 480);
}

TEST_F(GraphicsStateTest, DrawTargetRefusalsChangeNothing) {
  // A non-default area is set first, so the test can see that refusals keep it.
  ChangeDrawArea(10, 20, 30, 40);
  const int blendGraph = MakeGraph(64, 64, 0, 1);  // not drawable
  const int alphaGraph = MakeGraph(64, 64, 1);     // software cannot draw into alpha
  const int deleted = MakeGraph(16, 16);
  ASSERT_GT(blendGraph, 0);
  ASSERT_GT(alphaGraph, 0);
  ASSERT_EQ(DeleteGraph(deleted), 0);
  // Blend and alpha graphs, a deleted handle, screen codes -1 and -5, and an unknown handle each
  // return -1. The slot, area and image stay untouched, and nothing flips.
  for (int target : {blendGraph, alphaGraph, deleted, -1, -5, 12345}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(ChangeDrawTarget(target), -1);
    EXPECT_EQ(DrawSettings.targetSlots[0].handle, -4);
    ExpectArea(10, 20, 30, 40);
    EXPECT_EQ(GetSoftwareDrawTargetImage(), &screen_);
  }
  EXPECT_EQ(g_flipCount, 0);
  // The back ends' screen codes are accepted but have no size here.
  EXPECT_EQ(ChangeDrawTarget(-3), 0);
  ExpectArea(10, 20, 30, 40);
  EXPECT_EQ(AttachRenderTargetSlot(1, -2, 0, 0), -1);
}

TEST_F(GraphicsStateTest, DeletingTheDrawTargetGraphFallsBackToTheScreen) {
  const int graph = MakeGraph(32, 32);
  // Deleting the current target graph falls back to screen code -4, its image and its full area.
  ASSERT_EQ(ChangeDrawTarget(graph), 0);
  ASSERT_EQ(DeleteGraph(graph), 0);
  EXPECT_EQ(DrawSettings.targetSlots[0].handle, -4);
  EXPECT_EQ(GetSoftwareDrawTargetImage(), &screen_);
  ExpectArea(0, 0, 640, 480);
}

TEST_F(GraphicsStateTest, FrustumAndUnprojection) {
  // With the 2-D camera of the screen, the screen's corners at depth 0 and 1
  // unproject and project back to themselves.
  ChangeDrawTarget(-2);
  Vec3D world{};
  // The bottom-right corner at depth 1 must unproject and project back to itself within 1e-6.
  UnprojectScreenPoint(&world, Vec3D{640.0, 480.0, 1.0});
  Vec3D screen{};
  ProjectPointHomogeneous(&screen, world);
  EXPECT_NEAR(screen.x, 640.0, 1e-6);
  EXPECT_NEAR(screen.y, 480.0, 1e-6);
  EXPECT_NEAR(screen.z, 1.0, 1e-9);

  // A box around the view centre is inside; one far behind the camera and
  // one far to the left are outside.
  const auto box = [](float x, float y, float z, float h) {
    return std::array<Vec3F, 8>{Vec3F{x - h, y - h, z - h}, Vec3F{x + h, y - h, z - h}, Vec3F{x - h, y + h, z - h},
                                Vec3F{x + h, y + h, z - h}, Vec3F{x - h, y - h, z + h}, Vec3F{x + h, y - h, z + h},
                                Vec3F{x - h, y + h, z + h}, Vec3F{x + h, y + h, z + h}};
  };
  EXPECT_EQ(TestBoxOutsideFrustum(box(320, 240, 0, 10).data()), 0);
  EXPECT_EQ(TestBoxOutsideFrustum(box(320, 240, -5000, 10).data()), 1);
  EXPECT_EQ(TestBoxOutsideFrustum(box(-5000, 240, 0, 10).data()), 1);

  // An empty area zeroes the planes: no box counts as outside.
  ChangeDrawArea(5, 5, 5, 100);
  // This reapplies the unchanged world matrix after the empty area, before the planes are tested.
  SetWorldTransform(&DrawTransforms.world);
  EXPECT_EQ(TestBoxOutsideFrustum(box(-5000, 240, 0, 10).data()), 0);

  // A singular combined matrix cannot be inverted.
  Mat4D zero{};
  // With a zero world matrix the combined matrix is singular, so unprojection writes -1 to all
  // three coordinates.
  SetWorldTransform(&zero);
  UnprojectScreenPoint(&world, Vec3D{1.0, 2.0, 0.5});
  EXPECT_EQ(world.x, -1.0);
  EXPECT_EQ(world.y, -1.0);
  EXPECT_EQ(world.z, -1.0);
}

TEST_F(GraphicsStateTest, ProjectionTransformIsUndoneByATargetChange) {
  Mat4D explicitMatrix;
  SetIdentityMat4D(&explicitMatrix);
  explicitMatrix.m[0][0] = 3.0;
  // An explicit matrix switches the projection to mode 2, and any target change puts back mode 0
  // with the default field of view.
  SetProjectionTransform(&explicitMatrix);
  EXPECT_EQ(DrawTransforms.projectionMode, 2);
  EXPECT_DOUBLE_EQ(DrawTransforms.projection.m[0][0], 3.0);
  ChangeDrawTarget(-2);
  EXPECT_EQ(DrawTransforms.projectionMode, 0);
  EXPECT_DOUBLE_EQ(DrawTransforms.fieldOfView, 1.0471975803375244);
}

TEST_F(GraphicsStateTest, RingTablesFollowTheDrawArea) {
  // The area covers only rows 49..51, because the bottom edge 52 is excluded.
  ChangeDrawArea(0, 49, 640, 52);
  RingSpanTable table;
  // The table has one entry per row up to the area's bottom, 52. Only rows inside the area carry
  // flags, and row 49's outer left, 47, is three left of centre x 50.
  ASSERT_EQ(ComputeCircleRingSpans(50, 50, 3, 1, &table), 0);
  ASSERT_EQ(table.rows.size(), 52u);
  for (int y = 0; y < 52; ++y) {
    EXPECT_EQ(table.rows[static_cast<std::size_t>(y)].flags != 0, y >= 49) << y;
  }
  EXPECT_EQ(table.rows[49].outerLeft, 47);
  // The table is reused: row 51 is one below the ellipse's centre 50, its outer left 20 is centre
  // 30 minus 10, and row 48 stays unflagged.
  ASSERT_EQ(ComputeOvalRingSpans(30, 50, 10, 5, 1, &table), 0);
  EXPECT_EQ(table.rows[51].outerLeft, 20);  // y 1 of the 10 x 5 ellipse
  EXPECT_EQ(table.rows[48].flags, 0);
}

TEST_F(GraphicsStateTest, SnapshotRestoresTheSavedState) {
  // This builds a non-default state in the target, area, blend, mode, sampler 7's addressing, the
  // world translation and the projection near plane.
  const int graph = MakeGraph(200, 100);
  ASSERT_EQ(ChangeDrawTarget(graph), 0);
  ChangeDrawArea(10, 20, 150, 90);
  ChangeBlendMode(2, 77);
  ChangeDrawMode(1);
  ChangeTextureAddressMode(1, 2, 7);
  Mat4D world;
  SetIdentityMat4D(&world);
  world.m[3][0] = 5.0;
  SetWorldTransform(&world);
  // Near is written directly, so RebuildProjection is needed to carry it into the projection
  // matrix before the snapshot.
  DrawTransforms.projectionNear = 3.0;
  RebuildProjection();

  DrawSettingsSnapshot snapshot;
  SaveDrawSettings(&snapshot);
  // Copies of the globals taken at save time give the expected matrices and anisotropy.
  const DrawSettingsInfo savedSettings = DrawSettings;
  const DrawTransformsInfo savedTransforms = DrawTransforms;

  // Each saved item is changed, and W of sampler 2 is also changed directly to show that restoring
  // leaves W alone.
  ChangeDrawTarget(-2);
  ChangeBlendMode(0, 0);
  ChangeDrawMode(0);
  ChangeTextureAddressMode(3, 3, -1);
  DrawSettings.addressW[2] = 1;
  ASSERT_EQ(RestoreDrawSettings(&snapshot), 0);

  EXPECT_EQ(DrawSettings.targetSlots[0].handle, graph);
  ExpectArea(10, 20, 150, 90);
  EXPECT_EQ(DrawSettings.blendMode, 2);
  EXPECT_EQ(DrawSettings.blendParam, 77);
  EXPECT_EQ(SoftDrawState.blendParam, 77);
  EXPECT_EQ(DrawSettings.drawMode, 1);
  EXPECT_EQ(DrawSettings.addressU[7], 1);
  EXPECT_EQ(DrawSettings.addressV[7], 2);
  EXPECT_EQ(DrawSettings.addressU[6], 3);
  EXPECT_EQ(DrawSettings.addressW[2], 1);  // W address modes are not restored
  EXPECT_EQ(GetSoftwareDrawTargetImage(), GetGraphMemImg(GetGraphRecord(graph)));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_DOUBLE_EQ(DrawTransforms.world.m[r][c], savedTransforms.world.m[r][c]);
      EXPECT_DOUBLE_EQ(DrawTransforms.view.m[r][c], savedTransforms.view.m[r][c]);
      EXPECT_DOUBLE_EQ(DrawTransforms.projection.m[r][c], savedTransforms.projection.m[r][c]);
      EXPECT_DOUBLE_EQ(DrawTransforms.viewport.m[r][c], savedTransforms.viewport.m[r][c]);
    }
  }
  EXPECT_DOUBLE_EQ(DrawTransforms.projectionNear, 3.0);
  EXPECT_EQ(DrawSettings.maxAnisotropy, savedSettings.maxAnisotropy);
}

TEST_F(GraphicsStateTest, TableSinCos) {
  // The table must be built before TableSinCos reads it.
  InitializeSineTable();
  float s = -1.0f;
  float c = -1.0f;
  // Angle 0 reads entry 0 exactly, giving sine 0 and cosine 1.
  TableSinCos(0.0f, &s, &c);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(c, 1.0f);
  // pi / 2 is entry 16384 of 65536: sine 1, cosine from entry 32768 (0).
  TableSinCos(1.5707963f, &s, &c);
  EXPECT_FLOAT_EQ(s, 1.0f);
  EXPECT_NEAR(c, 0.0f, 1e-6f);
  // A negative angle wraps to the table's top entries.
  TableSinCos(-1.5707963f, &s, &c);
  EXPECT_FLOAT_EQ(s, -1.0f);
  // Beyond +-10 both are computed directly.
  TableSinCos(10.5f, &s, &c);
  // These are compared with the standard library within 1e-6.
  EXPECT_NEAR(s, std::sin(10.5), 1e-6);
  EXPECT_NEAR(c, std::cos(10.5), 1e-6);
}

}  // namespace
