// The graph filters and blends on the Direct3D 9 back end, on the whole
// library started headless: the pass and work-target set-up, the work
// targets and their keys, the draw state kept around a filter call, the
// user-shader state and constants a body leaves behind, the filters without
// a body here, the loading of the filter programs and the resolve of a
// multisampled destination.
//
// Most cases draw with a test archive in place of the built-in filter
// archive, so that they depend on no filter program written for this back
// end: "Invert.pso" is the colour inversion both back ends read the same way
// (no constants), the other members copy texture 0 unchanged, and it has no
// "Mono.pso".
//
// The set-up rules the tables follow, by hand: a blend runs 1 pass; the
// blur and the relative hue, saturation and brightness filter (types 5 and
// 23) 2, the hue-lock form of the latter 1, every other filter 1; work
// targets are always in use; without programmable shaders every call runs 1
// pass straight into the destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Filter.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "FilterPassTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterPass.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using namespace filter_pass_test;

Rgba Inverted(const Rgba& p) { return Rgba{255 - p.r, 255 - p.g, 255 - p.b, p.a}; }
// A second pattern for blend graphs.
Rgba BlendPattern(int x, int y) { return Rgba{200 - 5 * x, 100 + 3 * y, 50 + 2 * x + 2 * y, 250 - x}; }

// One call of the pixel-shader float setter: its first register and count.
struct ConstantWrite {
  UINT first, count;
  float c0[4];
};
std::vector<ConstantWrite> g_pixelWrites;
HRESULT (*g_forwardPixelF)(UINT, const float*, UINT) = nullptr;
HRESULT RecordingPixelF(UINT first, const float* values, UINT count) {
  ConstantWrite w{first, count, {}};
  if (first == 0 && count > 0) {
    for (int i = 0; i < 4; ++i) w.c0[i] = values[i];
  }
  g_pixelWrites.push_back(w);
  return g_forwardPixelF != nullptr ? g_forwardPixelF(first, values, count) : D3D_OK;
}

class D3D9FilterPassTest : public filter_pass_test::FilterPassTest<d3d9_run::D3D9RunTest> {
 protected:
  void SetUp() override {
    FilterPassTest::SetUp();
    // The user bindings outlive the library: a texture slot bound here
    // would hand a later test a handle of a graph long gone.
    savedBindings_ = UserShaders;
    ASSERT_NO_FATAL_FAILURE(StartWithShaders());
    g_pixelWrites.clear();
  }
  void TearDown() override {
    UserShaders = savedBindings_;
    GraphCreateSettings.msCount = 0;
    GraphCreateSettings.maxTileSize = 0;
    if (g_forwardPixelF != nullptr) ShaderConstantDeviceD3D9Hooks.setPixelF = g_forwardPixelF;
    g_forwardPixelF = nullptr;
    FilterPassTest::TearDown();
  }

  // Puts the test archive in place of the built-in one.
  void UseTestArchive() {
    filter_pass_test::ArchiveMembers members;
    const std::vector<std::uint8_t> copy = PixelProgram("SimpleTransferPixelShader", {});
    for (const char* name : {"Level.pso", "Y2uv2ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Gauss_08Pixel_PS.pso"}) {
      members.emplace_back(name, copy);
    }
    const std::vector<std::uint8_t> invert = PixelProgram("FilterInvert", {"PMA=0"});
    for (const char* name : {"Invert.pso", "Hsb_RGB_TO_HSB.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_HLOCK.pso"}) {
      members.emplace_back(name, invert);
    }
    // The normal blend's member takes every channel from the blend graph.
    members.emplace_back("BasBF_Normal.pso", PixelProgram("FilterRgbaMix", {"GENERIC=0", "RED=4", "GREEN=5", "BLUE=6",
                                                                            "ALPHA=7", "PMA=0"}));
    UseArchive(members, &D3D9FilterSeam.ShaderArchive);
  }

  // Counts the device's pixel-shader float writes from now on.
  static void RecordPixelConstants() {
    g_forwardPixelF = ShaderConstantDeviceD3D9Hooks.setPixelF;
    ShaderConstantDeviceD3D9Hooks.setPixelF = RecordingPixelF;
    g_pixelWrites.clear();
  }

  UserShaderBindings savedBindings_{};
};

// ---- the set-up --------------------------------------------------------------------

TEST_F(D3D9FilterPassTest, TheSetUpCountsPassesByTypeAndAlwaysUsesWorkTargets) {
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {0, 0, 0, 0});
  struct Case {
    const char* name;
    int blendFlag, type, hueForm;
    int passCount;
  };
  const Case cases[] = {
      {"normal blend", 1, GRAPH_BLEND_NORMAL, 0, 1},
      {"premultiplied RGBA mix", 1, 18, 0, 1},
      {"monochrome", 0, GRAPH_FILTER_MONO, 0, 1},
      {"blur", 0, GRAPH_FILTER_GAUSS, 0, 2},
      {"relative hue, saturation, brightness", 0, GRAPH_FILTER_HSB, 0, 2},
      {"the same, premultiplied", 0, 23, 0, 2},
      {"hue lock", 0, GRAPH_FILTER_HSB, 1, 1},
      {"hue lock, premultiplied", 0, 23, 1, 1},
      {"gradient map", 0, GRAPH_FILTER_GRADIENT_MAP, 0, 1},
      {"SSAO", 0, GRAPH_FILTER_SSAO, 0, 1},
  };
  for (const bool shaders : {true, false}) {
    GraphicsSystem.shadersReady = shaders ? 1 : 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shaders ? "" : " without shaders"));
      GraphFilterContext context = Context(c.blendFlag, c.type, source, target, 8, 8);
      GraphFilterParams params{};
      params.hsbHueType = c.hueForm;
      params.gradientGraph = -1;
      ASSERT_EQ(SetupFilterPassesD3D9(&context, &params), 0);
      EXPECT_EQ(context.passCount, shaders ? c.passCount : 1);
      EXPECT_EQ(context.workTargetFlag, 1);
      // Every pass writes the destination without shaders; with them the
      // last pass does, as the destination is another drawable graph.
      context.passIndex = context.passCount - 1;
      int reads = source, writes = -1;
      EXPECT_EQ(PrepareFilterPassD3D9(&context, &reads, &writes), 0);
      EXPECT_EQ(writes, target);
      EXPECT_EQ(EndFilterPassesD3D9(), 0);
    }
  }
  GraphicsSystem.shadersReady = 1;
}

// ---- work targets --------------------------------------------------------------------

TEST_F(D3D9FilterPassTest, WorkTargetsAreKeyedBySizeFormatAndSlotAndMadeAgainAfterTheGraphsGo) {
  struct Case {
    const char* name;
    int floatFlag, bits, width, height, slot;
    int expectWidth, expectHeight;
  };
  const Case cases[] = {
      {"1000 x 3", 0, 8, 1000, 3, 0, 1024, 4},
      {"1 x 1", 0, 8, 1, 1, 1, 1, 1},
      {"float, 16-bit channels", 1, 16, 30, 20, 0, 32, 32},
      {"float, 32-bit channels", 1, 32, 30, 20, 0, 32, 32},
  };
  std::vector<int> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int work = PrepareFilterWorkTextureD3D9(c.floatFlag, c.bits, c.width, c.height, c.slot);
    ASSERT_GE(work, 0) << ReadLog();
    int w = 0, h = 0;
    ASSERT_EQ(QueryGraphSize(work, &w, &h), 0);
    EXPECT_EQ(w, c.expectWidth);
    EXPECT_EQ(h, c.expectHeight);
    const GraphFormatDesc& format = LookupGraphRecord(work, 0)->source->format;
    EXPECT_EQ(format.drawable, 1);
    EXPECT_EQ(format.floatFormat, c.floatFlag);
    if (c.floatFlag != 0) {
      EXPECT_EQ(format.channelBits, c.bits);
    }
    // The same request again is the same entry.
    EXPECT_EQ(PrepareFilterWorkTextureD3D9(c.floatFlag, c.bits, c.width, c.height, c.slot), work);
    for (const int other : made) EXPECT_NE(work, other);
    made.push_back(work);
  }
  EXPECT_EQ(PrepareFilterWorkTextureD3D9(0, 8, 0, 4, 0), -1);
  EXPECT_EQ(PrepareFilterWorkTextureD3D9(0, 8, 4, 4, 2), -1);
  EXPECT_EQ(PrepareFilterWorkTextureD3D9(0, 8, (1 << 17) + 1, 4, 0), -1);

  ASSERT_EQ(ReleaseAllGraphs(), 0);
  EXPECT_EQ(FilterWorkTextureCacheD3D9.Handles[0][0][10][2][0], -1);
  const int again = PrepareFilterWorkTextureD3D9(0, 8, 1000, 3, 0);
  EXPECT_EQ(IsValidGraphHandle(again), 1);
  EXPECT_NE(again, made[0]);
}

// ---- the draw state around a call --------------------------------------------------

// Everything the passes change, read from the front end and the device.
struct DrawState {
  int blendMode, blendParam, drawMode, alphaTestMode, alphaTestRef, fog, lightingOff, depthTest2D;
  IDirect3DSurface9* targets[2];
  IDirect3DSurface9* depth;
  bool operator==(const DrawState& o) const {
    return blendMode == o.blendMode && blendParam == o.blendParam && drawMode == o.drawMode &&
           alphaTestMode == o.alphaTestMode && alphaTestRef == o.alphaTestRef && fog == o.fog &&
           lightingOff == o.lightingOff && depthTest2D == o.depthTest2D && targets[0] == o.targets[0] &&
           targets[1] == o.targets[1] && depth == o.depth;
  }
};
std::ostream& operator<<(std::ostream& out, const DrawState& s) {
  return out << "blend " << s.blendMode << "/" << s.blendParam << " draw " << s.drawMode << " alpha "
             << s.alphaTestMode << "/" << s.alphaTestRef << " fog " << s.fog << " lighting off " << s.lightingOff
             << " depth 2-D " << s.depthTest2D << " targets " << s.targets[0] << ", " << s.targets[1] << " depth "
             << s.depth;
}
DrawState ReadDrawState() {
  const DrawSettingsInfo& d = DrawSettings;
  DrawState s{d.blendMode, d.blendParam, d.drawMode, d.alphaTestMode, d.alphaTestRef, d.fogEnable,
              DrawTransforms.lightingOff, d.zTest2D, {D3D9State.renderTargetSurface[0], D3D9State.renderTargetSurface[1]},
              nullptr};
  IDirect3DSurface9* depth = nullptr;
  if (Direct3DDevice9GetDepthStencilSurface(&depth) == D3D_OK && depth != nullptr) {
    s.depth = depth;
    depth->Release();
  }
  return s;
}

TEST_F(D3D9FilterPassTest, TheDrawStateIsAsBeforeAfterAFilterAlsoAfterAFailedPass) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {0, 0, 0, 0});
  const int drawTarget = MakeTarget(32, 32, {0, 0, 0, 255});
  const int second = MakeTarget(32, 32, {0, 0, 0, 255});
  // A state that differs from the passes' in every part.
  ASSERT_EQ(ChangeDrawTarget(drawTarget), 0);
  const bool twoTargets = GraphicsDeviceCaps.renderTargetNum > 1;
  if (twoTargets) {
    ASSERT_EQ(AttachRenderTargetSlot(1, second, 0, 0), 0);
  }
  ChangeBlendMode(1, 100);
  ChangeDrawMode(2);
  ChangeAlphaTest(5, 77);
  ChangeFogEnable(1);
  SetLightingEnable(1);
  SetDepthTestFor2D(1);
  FlushDrawBatch();
  const DrawState before = ReadDrawState();
  ASSERT_NE(before.targets[0], nullptr);
  if (twoTargets) {
    ASSERT_NE(before.targets[1], nullptr);
  }

  struct Case {
    const char* name;
    int (*run)(int source, int target);
    int result;
  };
  const Case cases[] = {
      {"a two-pass blur", [](int s, int t) { return ApplyGraphFilterBlt(s, t, GRAPH_FILTER_GAUSS, 8, 100); }, 0},
      {"an inversion", [](int s, int t) { return ApplyGraphFilterBlt(s, t, GRAPH_FILTER_INVERT); }, 0},
      {"a program the archive lacks", [](int s, int t) { return ApplyGraphFilterBlt(s, t, GRAPH_FILTER_MONO, 0, 0); },
       -1},
      {"a pass whose destination went", [](int s, int t) {
         // The frame run by hand: the preparation refuses the deleted
         // destination, and the end still comes.
         GraphFilterContext c = Context(0, GRAPH_FILTER_INVERT, s, t, 8, 8);
         SetupFilterPassesD3D9(&c, nullptr);
         c.targetHandle = 0x7FFFFF;
         int reads = s, writes = -1;
         const int prepared = PrepareFilterPassD3D9(&c, &reads, &writes);
         EndFilterPassesD3D9();
         return prepared;
       }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(source, target), c.result);
    EXPECT_EQ(ReadDrawState(), before);
    EXPECT_EQ(SavedFilterDrawParams.DepthStencil, nullptr);
  }
  // The inversion drew last: the failures after it drew nothing.
  EXPECT_EQ(At(target, 2, 3), Inverted(Pattern(2, 3)));
}

// ---- what a body leaves behind -------------------------------------------------------

TEST_F(D3D9FilterPassTest, ALevelFilterLeavesTheUserTextureSlotsAndShadersAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {0, 0, 0, 0});
  const int first = MakePattern(4, 4);
  const int second = MakePattern(4, 4);
  ASSERT_EQ(BindShaderTextureSlot(0, first), 0);
  ASSERT_EQ(BindShaderTextureSlot(1, second), 0);
  const UserShaderBindings before = UserShaders;
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_LEVEL, 0, 255, 100, 0, 255), 0) << ReadLog();
  EXPECT_EQ(UserShaders.textureSlots[0], first);
  EXPECT_EQ(UserShaders.textureSlots[1], second);
  EXPECT_EQ(UserShaders.pixelShader, before.pixelShader);
  EXPECT_EQ(UserShaders.vertexShader, before.vertexShader);
  // The level program here copies: the curve graph in slot 1 is not read.
  EXPECT_EQ(At(target, 5, 6), Pattern(5, 6));
}

// The plain YUV filter without a UV graph writes no c0 (only the range's
// coefficients from c1 on); its form with the alpha half (its picture's
// right half) writes c0 = (0, 0, half the used width, 0) (the 8 x 8 source
// fills its 8 x 8 texture: 0.5) and hands it back to the base values
// afterwards.
TEST_F(D3D9FilterPassTest, AYuvFilterWritesC0OnlyInTheFormThatNeedsItAndTakesItBackAfterwards) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {0, 0, 0, 0});
  ASSERT_EQ(LookupGraphRecord(source, 0)->source->tiles[0].textureWidth, 8);
  const ShaderConstantAreaD3D9& area1 = ShaderConstantsD3D9.Areas[3][1];
  RecordPixelConstants();
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_YUV_TO_RGB), 0) << ReadLog();
  for (const ConstantWrite& w : g_pixelWrites) EXPECT_NE(w.first, 0u) << "count " << w.count;
  EXPECT_EQ(area1.RunCount, 0);

  g_pixelWrites.clear();
  float base[4];
  std::memcpy(base, ShaderConstantsD3D9.Device[3].Values, sizeof base);
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_YUV_TO_RGB_ALPHA), 0) << ReadLog();
  std::vector<ConstantWrite> c0;
  for (const ConstantWrite& w : g_pixelWrites) {
    if (w.first == 0) c0.push_back(w);
  }
  ASSERT_EQ(c0.size(), 2u);
  EXPECT_EQ(c0[0].c0[0], 0.0f);
  EXPECT_EQ(c0[0].c0[1], 0.0f);
  EXPECT_EQ(c0[0].c0[2], 0.5f);
  EXPECT_EQ(c0[0].c0[3], 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c0[1].c0[i], base[i]) << i;
  EXPECT_EQ(area1.RunCount, 0);
}

// ---- filters without a body here ----------------------------------------------------

TEST_F(D3D9FilterPassTest, SsaoAndFloatColourScaleAnswerZeroAndChangeNothing) {
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {11, 22, 33, 44});
  const int inPlace = MakeTarget(8, 8, {55, 66, 77, 88});
  EXPECT_EQ(Direct3D9BackEnd.filterSsao, nullptr);
  EXPECT_EQ(Direct3D9BackEnd.filterFloatColorScale, nullptr);
  const int drawsBefore = GraphicsSystem.drawCallCount;
  EXPECT_EQ(RunGraphFilterV(0, source, -1, target, 0, GRAPH_FILTER_SSAO, 0, 0, 8, 8, 0, 0, 0, 0, source, 1.0, 1.0,
                            1.0, 1.0, 0, 1.0),
            0);
  EXPECT_EQ(RunGraphFilterV(0, inPlace, -1, inPlace, 0, GRAPH_FILTER_FLOAT_COLOR_SCALE, 0, 0, 8, 8, 0, 0, 0, 0, 2.0,
                            2.0, 2.0, 2.0, 0.0, 0.0, 0.0, 0.0),
            0);
  EXPECT_EQ(RunGraphFilterV(0, inPlace, -1, inPlace, 0, GRAPH_FILTER_SSAO, 0, 0, 8, 8, 0, 0, 0, 0, source, 1.0, 1.0,
                            1.0, 1.0, 0, 1.0),
            0);
  EXPECT_EQ(GraphicsSystem.drawCallCount, drawsBefore);
  EXPECT_EQ(At(target, 4, 4), (Rgba{11, 22, 33, 44}));
  EXPECT_EQ(At(inPlace, 4, 4), (Rgba{55, 66, 77, 88}));
}

// ---- programs ----------------------------------------------------------------------------

TEST_F(D3D9FilterPassTest, AMissingProgramIsLoggedOnEveryCallAndNothingIsDrawn) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {1, 2, 3, 4});
  const int inPlace = MakeTarget(8, 8, {5, 6, 7, 8});
  const int drawsBefore = GraphicsSystem.drawCallCount;
  EXPECT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_MONO, 0, 0), -1);
  EXPECT_EQ(ApplyGraphFilter(inPlace, GRAPH_FILTER_MONO, 0, 0), -1);
  EXPECT_EQ(LogCount("フィルター用シェーダーの作成に失敗しました Mono.pso"), 2) << ReadLog();
  EXPECT_EQ(GraphicsSystem.drawCallCount, drawsBefore);
  EXPECT_EQ(At(target, 3, 3), (Rgba{1, 2, 3, 4}));
  EXPECT_EQ(At(inPlace, 3, 3), (Rgba{5, 6, 7, 8}));
  EXPECT_EQ(FilterShaderHandleTable[FILTER_SHADER_MONO], -1);
  // The user's selection was not touched.
  EXPECT_EQ(UserShaders.pixelShader, 0);
}

// ---- drawn results -------------------------------------------------------------------------

// The inversion by hand: each colour byte 255 minus itself, alpha kept.
TEST_F(D3D9FilterPassTest, AnInversionDrawsEachPixelAtItsPlace) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(16, 12);
  struct Case {
    const char* name;
    bool inPlace;
    int x1, y1, x2, y2, destX, destY;
  };
  const Case cases[] = {
      {"whole graph into another", false, 0, 0, 16, 12, 0, 0},
      {"a rectangle moved", false, 2, 3, 10, 9, 5, 1},
      {"in place", true, 0, 0, 16, 12, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int target = MakeTarget(16, 12, {0, 0, 0, 0});
    if (c.inPlace) {
      // The test archive's level program copies the pattern in.
      ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_LEVEL, 0, 255, 100, 0, 255), 0);
      ASSERT_EQ(At(target, 4, 5), Pattern(4, 5));
    }
    const int from = c.inPlace ? target : source;
    ASSERT_EQ(ApplyGraphFilterRectBlt(from, target, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY, GRAPH_FILTER_INVERT), 0)
        << ReadLog();
    for (int y = c.y1; y < c.y2; ++y) {
      for (int x = c.x1; x < c.x2; ++x) {
        ASSERT_EQ(At(target, c.destX + x - c.x1, c.destY + y - c.y1), Inverted(Pattern(x, y))) << x << ", " << y;
      }
    }
    // Outside the output the target keeps its fill.
    if (c.destX > 0) {
      EXPECT_EQ(At(target, 0, 11), (Rgba{0, 0, 0, 0}));
    }
  }
}

// Both sources are first drawn whole into work slot 0, which the pass then
// reads; the result is the inversion of the source pixel at the same place
// of the graph.
TEST_F(D3D9FilterPassTest, APiecedOrOffsetSourceIsGatheredFirst) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  ExpectTiledAndCutSourcesToBeGathered(Inverted, [] {}, [](int, int, int, int) {});
}

// The relative form runs its two members one after the other (here each
// inverts, so the two give the source back); the hue-lock form runs its one
// member once (one inversion).
TEST_F(D3D9FilterPassTest, TheRelativeHueFilterRunsTwoProgramsAndTheHueLockFormOne) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  struct Case {
    const char* name;
    int form;
    bool inverted;
    std::vector<int> entries;  // the handle-table entries made
  };
  const Case cases[] = {
      {"relative", 0, false, {FILTER_SHADER_HSB + 0, FILTER_SHADER_HSB + 2}},
      {"hue lock", 1, true, {FILTER_SHADER_HSB + 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFilterShaderHandles();
    const int target = MakeTarget(8, 8, {0, 0, 0, 0});
    const int drawsBefore = GraphicsSystem.drawCallCount;
    ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_HSB, c.form, 60, 0, 0), 0) << ReadLog();
    EXPECT_EQ(GraphicsSystem.drawCallCount - drawsBefore, static_cast<int>(c.entries.size()));
    int made = 0;
    for (int i = 0; i < 6; ++i) made += FilterShaderHandleTable[FILTER_SHADER_HSB + i] >= 0 ? 1 : 0;
    EXPECT_EQ(made, static_cast<int>(c.entries.size()));
    for (const int entry : c.entries) EXPECT_GE(FilterShaderHandleTable[entry], 0) << entry;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7, 2}, std::pair{3, 7}}) {
      EXPECT_EQ(At(target, x, y), c.inverted ? Inverted(Pattern(x, y)) : Pattern(x, y)) << x << ", " << y;
    }
  }
}

// A blend reads the blend graph through its own corners: each output pixel
// is the blend graph's pixel at the same place, also for a 6 x 5 part of
// the graphs.
TEST_F(D3D9FilterPassTest, ABlendReadsTheBlendGraphAtEachOutputPixel) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  struct Case {
    const char* name;
    int width, height;
  };
  for (const Case& c : {Case{"8 x 8", 8, 8}, Case{"6 x 5", 6, 5}}) {
    SCOPED_TRACE(c.name);
    const int source = MakePattern(c.width, c.height);
    const int blend = MakeImage(c.width, c.height, BlendPattern);
    ASSERT_GE(blend, 0);
    const int target = MakeTarget(8, 8, {0, 0, 0, 0});
    ASSERT_EQ(RunGraphFilterV(1, source, blend, target, 128, GRAPH_BLEND_NORMAL, 0, 0, c.width, c.height, 0, 0, 0, 0),
              0)
        << ReadLog();
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(At(target, x, y), BlendPattern(x, y)) << x << ", " << y;
    }
  }
}

// The built-in programs, pixels worked by hand from the filters' rules:
//   inversion: each colour byte 255 minus itself, alpha kept;
//   monochrome without tint: every colour byte (2404 G + 1224 R + 466 B)
//     >> 12, alpha kept: Pattern(0, 0) = (10, 20, 240) gives 172160 >> 12
//     = 42, Pattern(3, 2) = (31, 38, 219) 231350 >> 12 = 56, Pattern(7, 7)
//     = (59, 83, 191) 360754 >> 12 = 88;
//   the blur of one flat colour: each of its two passes keeps the colour
//     times weights truncated to 16.16 (whose sum falls just short of one)
//     and truncates the result, so every byte ends two below: (90, 140,
//     200, 255) gives (88, 138, 198, 253), also in the last row, whose
//     vertical pass reads the rows below it that repeat it.
// The programs compute in floats; a colour channel may land one off.
TEST_F(D3D9FilterPassTest, TheBuiltInProgramsDrawThePixelsOfTheirRules) {
  ASSERT_EQ(ShaderCodeD3D9.FilterArchiveOpen, 1);
  const int source = MakePattern(8, 8);
  const int flat = MakeTarget(16, 12, {90, 140, 200, 255});
  const auto near = [](const Rgba& got, const Rgba& want) {
    const auto off = [](int a, int b) { return a > b ? a - b : b - a; };
    return off(got.r, want.r) <= 1 && off(got.g, want.g) <= 1 && off(got.b, want.b) <= 1 && got.a == want.a;
  };
  struct Pixel {
    int x, y;
    Rgba want;
  };
  const Rgba p00 = Pattern(0, 0), p32 = Pattern(3, 2), p77 = Pattern(7, 7);
  struct Case {
    const char* name;
    int (*run)(int source, int flat, int target);
    std::vector<Pixel> pixels;
  };
  const Case cases[] = {
      {"inversion", [](int s, int, int t) { return ApplyGraphFilterBlt(s, t, GRAPH_FILTER_INVERT); },
       {{0, 0, Inverted(p00)}, {3, 2, Inverted(p32)}, {7, 7, Inverted(p77)}}},
      {"monochrome", [](int s, int, int t) { return ApplyGraphFilterBlt(s, t, GRAPH_FILTER_MONO, 0, 0); },
       {{0, 0, {42, 42, 42, p00.a}}, {3, 2, {56, 56, 56, p32.a}}, {7, 7, {88, 88, 88, p77.a}}}},
      {"blur of a flat colour", [](int, int f, int t) { return ApplyGraphFilterBlt(f, t, GRAPH_FILTER_GAUSS, 16, 200); },
       {{0, 0, {88, 138, 198, 253}}, {15, 11, {88, 138, 198, 253}}, {7, 5, {88, 138, 198, 253}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int target = MakeTarget(16, 12, {0, 0, 0, 0});
    ASSERT_EQ(c.run(source, flat, target), 0) << ReadLog();
    for (const Pixel& p : c.pixels) {
      const Rgba got = At(target, p.x, p.y);
      EXPECT_TRUE(near(got, p.want)) << p.x << ", " << p.y << ": " << got << " for " << p.want;
    }
  }
}

// The RGBA mix with the built-in programs, by selector (0..3 the source's
// R, G, B, A, 4..7 the blend graph's, 8 none, which gives 0): each output
// channel is the channel its selector names. Selectors all of one graph take
// a precompiled program (the blend graph's by trading the graphs), one
// repeated source colour with the blend graph's alpha a program named from
// the letters, a "none" the generic program.
TEST_F(D3D9FilterPassTest, TheRgbaMixPutsTheNamedChannelIntoEachOutputChannel) {
  ASSERT_EQ(HasPrecompiledRgbaMixD3D9(), 1);
  const int source = MakePattern(8, 8);
  const int blend = MakeImage(8, 8, BlendPattern);
  ASSERT_GE(blend, 0);
  struct Case {
    const char* name;
    int select[4];
  };
  const Case cases[] = {
      {"source, red and blue traded", {2, 1, 0, 3}},
      {"all of the blend graph", {4, 5, 6, 7}},
      {"source red thrice, blend alpha", {0, 0, 0, 7}},
      {"no red", {8, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int target = MakeTarget(8, 8, {0, 0, 0, 0});
    ASSERT_EQ(RunGraphFilterV(1, source, blend, target, 255, GRAPH_BLEND_RGBA_MIX, 0, 0, 8, 8, 0, 0, 0, 0,
                              c.select[0], c.select[1], c.select[2], c.select[3]),
              0)
        << ReadLog();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7, 1}, std::pair{2, 6}}) {
      const Rgba s = Pattern(x, y), b = BlendPattern(x, y);
      const int channels[8] = {s.r, s.g, s.b, s.a, b.r, b.g, b.b, b.a};
      const auto pick = [&](int selector) { return selector >= 0 && selector < 8 ? channels[selector] : 0; };
      const Rgba want{pick(c.select[0]), pick(c.select[1]), pick(c.select[2]), pick(c.select[3])};
      EXPECT_EQ(At(target, x, y), want) << x << ", " << y;
    }
  }
}

// A gradient map whose gradient is the multisampled draw target reads what
// was last drawn into it: a 256 x 1 gradient filled black and then drawn
// over while it is the draw target. Each output pixel is the gradient's
// pixel at the source pixel's luminance (2404 G + 1224 R + 466 B) >> 12:
// Pattern(0, 0) = (10, 20, 240) gives 42, Pattern(7, 3) = (59, 47, 191)
// 66, Pattern(4, 7) = (38, 83, 212) 84; read without the latest drawing
// they would be the black fill.
TEST_F(D3D9FilterPassTest, AGradientMapReadsTheLatestDrawingOfAMultisampledDrawTarget) {
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {0, 0, 0, 0});
  GraphCreateSettings.msCount = 4;
  const int gradient = MakeTarget(256, 1, {0, 0, 0, 255});
  GraphCreateSettings.msCount = 0;
  ASSERT_EQ(IsGraphMultiSampled(gradient), 1);
  ASSERT_EQ(ChangeDrawTarget(gradient), 0);
  ASSERT_EQ(RenderFilledBox(-4, -4, 260, 5, MakeScreenColorCode(10, 200, 30)), 0);
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_GRADIENT_MAP, gradient, 0), 0) << ReadLog();
  struct Pixel {
    int x, y, entry;
  };
  for (const Pixel& p : {Pixel{0, 0, 42}, Pixel{7, 3, 66}, Pixel{4, 7, 84}}) {
    const Rgba got = At(target, p.x, p.y);
    const Rgba entry = At(gradient, p.entry, 0);
    EXPECT_NE((Rgba{entry.r, entry.g, entry.b, 0}), (Rgba{0, 0, 0, 0})) << p.entry;
    EXPECT_EQ(got, entry) << p.x << ", " << p.y;
  }
}

// A multisampled destination: after the pass its texture (what reads of the
// graph sample) already holds the result.
TEST_F(D3D9FilterPassTest, AMultisampledDestinationIsResolvedAfterThePass) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  GraphCreateSettings.msCount = 4;
  const int target = MakeTarget(8, 8, {0, 0, 0, 0});
  GraphCreateSettings.msCount = 0;
  ASSERT_EQ(IsGraphMultiSampled(target), 1);
  const GraphTextureRecordD3D9* record = GraphTileRecordD3D9(LookupGraphRecord(target, 0), 0);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->MultiSampleSurface, nullptr);
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_INVERT), 0) << ReadLog();
  const d3d9_run::Readback texture = d3d9_run::ReadSurface(record->Surfaces[0]);
  ASSERT_EQ(texture.width, 8);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7, 0}, std::pair{3, 5}, std::pair{7, 7}}) {
    const Rgba p = Inverted(Pattern(x, y));
    EXPECT_EQ(texture.At(x, y), static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b)) << x << ", " << y;
  }
}

}  // namespace
