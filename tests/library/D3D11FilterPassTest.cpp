// The graph filters and blends on the Direct3D 11 back end, on the whole
// library started headless (a real device over the process's one GL
// context): which texture each pass reads and writes, the work render
// targets and their sizes, the gather of a pieced source, the copy-back,
// the loading of the filter shaders and the choice of the RGBA-mix shader.
//
// Most cases draw with a test archive in place of the built-in filter
// archive, so that they depend on no filter program but the RGBA mix: its
// blur and SSAO members copy the source (selectors R, G, B, A), its
// "Invert.pso" swaps red and blue (B, G, R, A), and it has no "Mono.pso".
// A pass that copies reproduces the source bytes exactly, so every expected
// pixel is the source pixel or its red-blue swap.
//
// The pass rules the tables follow, by hand: a pass writes a work target
// when the destination is the source or not drawable (slot 1), or when work
// targets are in use and the pass index and count are both even or both
// odd (slot 0); otherwise it writes the destination. The blur runs 2 passes
// and SSAO 3 with work targets, everything else 1 without, unless the output
// moves. A work target's sides are the source texture's raised to powers of
// two; a gathered source takes the other slot and the graph's own size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/MdGraphicsD3D11Filter.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11RunSupport.h"
#include "FilterPassTestSupport.h"
#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using namespace filter_pass_test;

Rgba Swapped(const Rgba& p) { return Rgba{p.b, p.g, p.r, p.a}; }

int NextPowerOfTwo(int value) {
  int size = 1;
  while (size < value) size *= 2;
  return size;
}
int Log2(int powerOfTwo) {
  int log = 0;
  while ((1 << log) < powerOfTwo) ++log;
  return log;
}

// One filter pass as the front end saw it.
struct PassRecord {
  int index, sourceIn, sourceOut, target;
};
std::vector<PassRecord> g_passes;

int RecordingDrawPass(GraphFilterContext* context, int* sourceHandle, int* targetHandle) {
  PassRecord record{context->passIndex, *sourceHandle, 0, 0};
  const int result = PrepareFilterPassD3D11(context, sourceHandle, targetHandle);
  record.sourceOut = *sourceHandle;
  record.target = *targetHandle;
  g_passes.push_back(record);
  return result;
}

std::vector<std::uint8_t> MixProgram(int red, int green, int blue, int alpha) {
  return filter_pass_test::PixelProgram("FilterRgbaMix", {"GENERIC=0", "RED=" + std::to_string(red),
                                                          "GREEN=" + std::to_string(green),
                                                          "BLUE=" + std::to_string(blue),
                                                          "ALPHA=" + std::to_string(alpha), "PMA=0"});
}

class D3D11FilterPassTest : public filter_pass_test::FilterPassTest<d3d11_run::D3D11RunTest> {
 protected:
  void SetUp() override {
    FilterPassTest::SetUp();
    g_passes.clear();
    Offer();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(GraphicsSystem.shadersReady, 1);
    Direct3D11BackEnd.filterDrawPass = RecordingDrawPass;
  }
  void TearDown() override {
    GraphCreateSettings.maxTileSize = 0;
    FilterPassTest::TearDown();
  }

  // Puts the test archive in place of the built-in one.
  void UseTestArchive() {
    const std::vector<std::uint8_t> copy = MixProgram(0, 1, 2, 3);
    filter_pass_test::ArchiveMembers members;
    for (const char* name : {"Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "SSAO.pso",
                             "SSAO_Blur.pso", "SSAO_MIX.pso"}) {
      members.emplace_back(name, copy);
    }
    members.emplace_back("Invert.pso", MixProgram(2, 1, 0, 3));
    UseArchive(members, &D3D11FilterSeam.ShaderArchive);
  }

  // The source texture's size, raised to powers of two.
  static void WorkSizeOf(int source, int* width, int* height) {
    const GraphRecord* record = LookupGraphRecord(source, 0);
    ASSERT_NE(record, nullptr);
    *width = NextPowerOfTwo(record->source->tiles[0].textureWidth);
    *height = NextPowerOfTwo(record->source->tiles[0].textureHeight);
  }
  static int WorkEntry(int width, int height, int slot) {
    return FilterWorkTextureCacheD3D11.Handles[0][Log2(width)][Log2(height)][slot];
  }

  static bool IsShader(int handle) { return handle >= 0 && LookupShaderRecord(handle, 0) != nullptr; }
};

// ---- passes ---------------------------------------------------------------------

TEST_F(D3D11FilterPassTest, EachPassWritesTheDestinationOrAWorkTargetByTheRules) {
  const int source = MakePattern(16, 12);
  const int target = MakeTarget(16, 12, {0, 0, 0, 0});
  const int inPlace = MakeTarget(16, 12, {0, 0, 0, 0});
  const int plain = MakePattern(16, 12);
  const int wide = MakePattern(1000, 3);
  const int single = MakePattern(1, 1);
  ASSERT_EQ(LookupGraphRecord(wide, 0)->source->tiles[0].textureWidth, 1000);
  ASSERT_EQ(LookupGraphRecord(wide, 0)->source->tiles[0].textureHeight, 3);

  struct Case {
    const char* name;
    int blendFlag, type, source, dest, destX;
    int passCount, useWork;
    const char* targets;  // per pass: D the destination, 0 / 1 a work slot
    int workWidth, workHeight;  // 0: the source texture's, raised
  };
  const Case cases[] = {
      {"blur into a target", 0, GRAPH_FILTER_GAUSS, source, target, 0, 2, 1, "0D", 0, 0},
      {"SSAO into a target", 0, GRAPH_FILTER_SSAO, source, target, 0, 3, 1, "D0D", 0, 0},
      {"one pass into a target", 0, GRAPH_FILTER_MONO, source, target, 0, 1, 0, "D", 0, 0},
      {"blend into a target", 1, GRAPH_BLEND_NORMAL, source, target, 0, 1, 0, "D", 0, 0},
      {"one pass onto the screen", 0, GRAPH_FILTER_MONO, source, GRAPH_FILTER_SCREEN, 0, 1, 0, "D", 0, 0},
      {"moved output into a target", 0, GRAPH_FILTER_MONO, source, target, 4, 1, 1, "D", 0, 0},
      {"one pass in place", 0, GRAPH_FILTER_MONO, inPlace, inPlace, 0, 1, 0, "1", 0, 0},
      {"one pass into a plain graph", 0, GRAPH_FILTER_MONO, source, plain, 0, 1, 0, "1", 0, 0},
      {"blur in place", 0, GRAPH_FILTER_GAUSS, inPlace, inPlace, 0, 2, 1, "01", 0, 0},
      {"SSAO in place", 0, GRAPH_FILTER_SSAO, inPlace, inPlace, 0, 3, 1, "101", 0, 0},
      {"1000 x 3 in place", 0, GRAPH_FILTER_MONO, wide, wide, 0, 1, 0, "1", 1024, 4},
      {"1 x 1 in place", 0, GRAPH_FILTER_MONO, single, single, 0, 1, 0, "1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphFilterContext context = Context(c.blendFlag, c.type, c.source, c.dest, 8, 8, c.destX);
    ASSERT_EQ(SetupFilterPassesD3D11(&context, nullptr), 0);
    EXPECT_EQ(context.passCount, c.passCount);
    EXPECT_EQ(context.workTargetFlag, c.useWork);
    int width = c.workWidth, height = c.workHeight;
    if (width == 0) {
      ASSERT_NO_FATAL_FAILURE(WorkSizeOf(c.source, &width, &height));
    }
    int previous = c.source;
    for (int pass = 0; pass < context.passCount; ++pass) {
      context.passIndex = pass;
      context.sourceHandle = c.source;
      context.targetHandle = c.dest;
      int reads = previous, writes = c.dest;
      ASSERT_EQ(PrepareFilterPassD3D11(&context, &reads, &writes), 0) << pass;
      EXPECT_EQ(reads, previous) << pass;
      const char expected = c.targets[pass];
      if (expected == 'D') {
        EXPECT_EQ(writes, c.dest) << pass;
      } else {
        EXPECT_EQ(writes, WorkEntry(width, height, expected - '0')) << pass;
        int w = 0, h = 0;
        ASSERT_EQ(QueryGraphSize(writes, &w, &h), 0) << pass;
        EXPECT_EQ(w, width) << pass;
        EXPECT_EQ(h, height) << pass;
        EXPECT_EQ(LookupGraphRecord(writes, 0)->source->format.drawable, 1) << pass;
      }
      previous = writes;
    }
    EXPECT_EQ(std::string(c.targets).size(), static_cast<std::size_t>(context.passCount));
  }
  // A source that is no graph is refused.
  GraphFilterContext bad = Context(0, GRAPH_FILTER_MONO, 12345, target, 8, 8);
  int reads = 12345, writes = target;
  EXPECT_EQ(PrepareFilterPassD3D11(&bad, &reads, &writes), -1);
}

// The blur of a 16 x 12 source into a target at the same place: pass 0
// into work slot 0, whose rows 12..15 repeat the source's row 11 for the
// vertical pass; pass 1 into the target, so the copy-back has nothing to do.
TEST_F(D3D11FilterPassTest, ABlurIntoATargetGoesThroughOneWorkTargetAndLandsInPlace) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(16, 12);
  const int target = MakeTarget(16, 12, {0, 0, 0, 0});
  int width = 0, height = 0;
  ASSERT_NO_FATAL_FAILURE(WorkSizeOf(source, &width, &height));
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_GAUSS, 8, 100), 0);
  ASSERT_EQ(g_passes.size(), 2u);
  const int work = WorkEntry(width, height, 0);
  EXPECT_EQ(g_passes[0].target, work);
  EXPECT_EQ(g_passes[1].sourceIn, work);
  EXPECT_EQ(g_passes[1].target, target);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 0}, std::pair{7, 6}, std::pair{0, 11}, std::pair{15, 11}}) {
    EXPECT_EQ(At(target, x, y), Pattern(x, y)) << x << ", " << y;
  }
  ASSERT_EQ(height, 16);
  for (const int x : {0, 9, 15}) EXPECT_EQ(At(work, x, 15), Pattern(x, 11)) << x;
}

// A filter whose destination is its source draws into work slot 1 and is
// copied back. Once every graph is deleted, the cache entry is empty and
// the next call makes a new work target.
TEST_F(D3D11FilterPassTest, AFilterInPlaceIsCopiedBackAndWorkTargetsAreMadeAgainAfterTheGraphsGo) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  int graph = MakeTarget(16, 12, {30, 60, 90, 200});
  int width = 0, height = 0;
  ASSERT_NO_FATAL_FAILURE(WorkSizeOf(graph, &width, &height));
  ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
  const int first = WorkEntry(width, height, 1);
  ASSERT_EQ(g_passes.size(), 1u);
  EXPECT_EQ(g_passes[0].target, first);
  EXPECT_EQ(At(graph, 0, 0), (Rgba{90, 60, 30, 200}));
  EXPECT_EQ(At(graph, 15, 11), (Rgba{90, 60, 30, 200}));

  ASSERT_EQ(ReleaseAllGraphs(), 0);
  EXPECT_EQ(WorkEntry(width, height, 1), -1);
  EXPECT_EQ(IsValidGraphHandle(first), 0);

  g_passes.clear();
  graph = MakeTarget(16, 12, {1, 2, 3, 4});
  ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
  const int second = WorkEntry(width, height, 1);
  EXPECT_NE(second, first);
  EXPECT_EQ(IsValidGraphHandle(second), 1);
  ASSERT_EQ(g_passes.size(), 1u);
  EXPECT_EQ(g_passes[0].target, second);
  EXPECT_EQ(At(graph, 8, 8), (Rgba{3, 2, 1, 4}));
}

// Both sources are first drawn whole into work slot 0 (the pass itself
// writes the target), which the pass then reads; the test archive's
// inversion swaps red and blue.
TEST_F(D3D11FilterPassTest, APiecedOrOffsetSourceIsGatheredFirst) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  ExpectTiledAndCutSourcesToBeGathered(
      Swapped, [] { g_passes.clear(); },
      [](int source, int width, int height, int target) {
        ASSERT_EQ(g_passes.size(), 1u);
        EXPECT_EQ(g_passes[0].sourceIn, source);
        EXPECT_EQ(g_passes[0].sourceOut, WorkEntry(NextPowerOfTwo(width), NextPowerOfTwo(height), 0));
        EXPECT_EQ(g_passes[0].target, target);
      });
}

// The blend graph is read in its own pixels, moved by where its first piece
// starts in the texture: a graph cut out at (8, 4) reads the pattern from
// (8, 4) on. A graph without pieces starts at the texture's corner, whatever
// its record's first piece slot holds. The test archive's normal blend
// writes the blend graph's pixel, so the target shows the pixel read.
TEST_F(D3D11FilterPassTest, TheBlendGraphIsReadFromItsFirstPieceOrFromTheCornerWithoutOne) {
  ArchiveMembers members{{"BasBF_Normal.pso", MixProgram(4, 5, 6, 7)}};
  ASSERT_NO_FATAL_FAILURE(UseArchive(members, &D3D11FilterSeam.ShaderArchive));
  const int source = MakeImage(8, 8, [](int, int) { return Rgba{1, 2, 3, 4}; });
  const int whole = MakePattern(32, 16);
  const int cut = DeriveSubGraph(8, 4, 8, 8, whole);
  ASSERT_GE(cut, 0);
  GraphRecord* record = LookupGraphRecord(cut, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->tileInfoCount, 1);
  struct Case {
    const char* name;
    int pieces, offsetX, offsetY;
  };
  for (const Case& c : {Case{"its first piece", 1, 8, 4}, Case{"no piece", 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    const int target = MakeTarget(8, 8, {0, 0, 0, 0});
    record->tileInfoCount = c.pieces;
    GraphFilterContext context = Context(1, GRAPH_BLEND_NORMAL, source, target, 8, 8);
    context.blendGraph = cut;
    EXPECT_EQ(ApplyBlendBasicD3D11(&context, 0), 0);
    record->tileInfoCount = 1;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7, 0}, std::pair{3, 5}, std::pair{7, 7}}) {
      EXPECT_EQ(At(target, x, y), Pattern(x + c.offsetX, y + c.offsetY)) << x << ", " << y;
    }
  }
}

// ---- shader loading --------------------------------------------------------------

TEST_F(D3D11FilterPassTest, AMissingShaderIsLoggedOnEveryCallAndNothingIsDrawnOrCopiedBack) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {1, 2, 3, 4});
  const int inPlace = MakeTarget(8, 8, {5, 6, 7, 8});
  const int blend = MakePattern(8, 8);
  EXPECT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_MONO, 0, 0), -1);
  EXPECT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_MONO, 0, 0), -1);
  EXPECT_EQ(LogCount("フィルター用シェーダーの作成に失敗しました Mono.pso"), 2) << ReadLog();
  EXPECT_EQ(At(target, 3, 3), (Rgba{1, 2, 3, 4}));
  // In place the pass writes a work target; a failed pass is not copied back.
  EXPECT_EQ(ApplyGraphFilter(inPlace, GRAPH_FILTER_MONO, 0, 0), -1);
  EXPECT_EQ(At(inPlace, 3, 3), (Rgba{5, 6, 7, 8}));
  EXPECT_EQ(FilterShaderHandleTable[FILTER_SHADER_MONO], -1);
  // Nor does a failed down-scale in place clear the source around its output.
  EXPECT_EQ(ApplyGraphFilter(inPlace, GRAPH_FILTER_DOWN_SCALE, 2), -1);
  EXPECT_TRUE(LogHas("フィルター用シェーダーの作成に失敗しました DownScaleX2.pso")) << ReadLog();
  EXPECT_EQ(At(inPlace, 6, 6), (Rgba{5, 6, 7, 8}));
  // A mix of one repeated source channel is a name built from the letters.
  EXPECT_EQ(RunGraphFilterV(1, source, blend, target, 255, GRAPH_BLEND_RGBA_MIX, 0, 0, 8, 8, 0, 0, 0, 0, 1, 1, 1, 7),
            -1);
  EXPECT_TRUE(LogHas("RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SGSGSGBA.pso")) << ReadLog();
  EXPECT_EQ(At(target, 3, 3), (Rgba{1, 2, 3, 4}));
}

TEST_F(D3D11FilterPassTest, ShadersAreLoadedAgainAfterAResetAndTheirEntriesFollowTheirHandles) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {0, 0, 0, 0});
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_INVERT), 0);
  const int first = FilterShaderHandleTable[FILTER_SHADER_INVERT];
  EXPECT_TRUE(IsShader(first));
  EXPECT_EQ(FilterShaderHandleTable[FILTER_SHADER_INVERT + 1], -1);  // the premultiplied form was not asked for
  EXPECT_EQ(At(target, 2, 5), Swapped(Pattern(2, 5)));

  ASSERT_EQ(ResetFilterShaderHandles(), 0);
  ASSERT_EQ(FillGraph(target, 0, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_INVERT), 0);
  const int second = FilterShaderHandleTable[FILTER_SHADER_INVERT];
  EXPECT_TRUE(IsShader(second));
  EXPECT_NE(second, first);
  EXPECT_EQ(At(target, 6, 1), Swapped(Pattern(6, 1)));

  ASSERT_EQ(DestroyHandle(second), 0);
  EXPECT_EQ(FilterShaderHandleTable[FILTER_SHADER_INVERT], -1);
}

// ---- bodies ------------------------------------------------------------------------

TEST_F(D3D11FilterPassTest, TheBlurTakesItsShaderByKernelWidthAndSsaoDrawsThreePassesOnly) {
  ASSERT_NO_FATAL_FAILURE(UseTestArchive());
  const int source = MakePattern(8, 8);
  const int target = MakeTarget(8, 8, {9, 9, 9, 9});
  const float weights[16] = {1.0f};
  struct WidthCase {
    int kernel, entry;
  };
  // 12 is no width of a shader: the 8-pixel one takes it.
  for (const WidthCase& c : {WidthCase{12, 0}, WidthCase{8, 0}, WidthCase{16, 1}, WidthCase{32, 2}}) {
    ResetFilterShaderHandles();
    GraphFilterContext context = Context(0, GRAPH_FILTER_GAUSS, source, target, 8, 8);
    EXPECT_EQ(ApplyFilterGaussD3D11(&context, c.kernel, 0.0f, weights), 0) << c.kernel;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(FilterShaderHandleTable[FILTER_SHADER_GAUSS + i] >= 0, i == c.entry) << c.kernel << " " << i;
    }
  }

  ResetFilterShaderHandles();
  ASSERT_EQ(FillGraph(target, 9, 9, 9, 9, nullptr), 0);
  GraphFilterContext context = Context(0, GRAPH_FILTER_SSAO, source, target, 8, 8);
  context.passIndex = 3;
  const float params[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  EXPECT_EQ(ApplyFilterSsaoD3D11(&context, source, params, 0, 0.5f, source), 0);
  EXPECT_EQ(At(target, 4, 4), (Rgba{9, 9, 9, 9}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FilterShaderHandleTable[FILTER_SHADER_SSAO + i], -1) << i;
}

TEST(D3D11FilterKernelTest, TheSsaoKernelCoversTheUpperHemisphereWithGrowingLengths) {
  const float(&kernel)[64][3] = SsaoKernelD3D11();
  for (int i = 0; i < 64; ++i) {
    const double length = std::sqrt(double{kernel[i][0]} * kernel[i][0] + double{kernel[i][1]} * kernel[i][1] +
                                    double{kernel[i][2]} * kernel[i][2]);
    EXPECT_GE(kernel[i][2], 0.0f) << i;
    EXPECT_NEAR(length, 0.1 + 0.9 * (i / 64.0) * (i / 64.0), 1e-5) << i;
  }
}

// ---- the RGBA mix ------------------------------------------------------------------

// Source (10, 60, 110, 160), blend graph (220, 170, 120, 70): an output
// channel with selector k is source channel k (0..3), blend channel k - 4
// (4..7), or 0 (8 and up). Shader entries: precompiled R x 128 + G x 32 +
// B x 8 + A x 2 + premultiplied from 126; generic 84 (+ premultiplied);
// source R, G, B with blend alpha k 86 + (k - 4) x 2; one repeated source
// colour c with blend alpha k 94 + c x 8 + (k - 4) x 2.
TEST_F(D3D11FilterPassTest, TheRgbaMixTakesTheShaderItsSelectorsCallFor) {
  const Rgba sourceColour{10, 60, 110, 160};
  const Rgba blendColour{220, 170, 120, 70};
  const int source = MakeImage(4, 4, [&](int, int) { return sourceColour; });
  const int blend = MakeImage(4, 4, [&](int, int) { return blendColour; });
  const int target = MakeTarget(4, 4, {0, 0, 0, 0});
  const auto pick = [&](int selector) {
    const int s[4] = {sourceColour.r, sourceColour.g, sourceColour.b, sourceColour.a};
    const int b[4] = {blendColour.r, blendColour.g, blendColour.b, blendColour.a};
    return selector < 4 ? s[selector] : selector < 8 ? b[selector - 4] : 0;
  };

  struct Case {
    int select[4];
    int premultiplied;
    int entry;
    const char* name;  // the archive member, empty for a precompiled variant
    int swap;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, 0, 126 + 54, "", 0},
      {{0, 1, 2, 3}, 1, 126 + 55, "", 0},
      {{4, 5, 6, 7}, 0, 126 + 54, "", 1},
      {{8, 1, 2, 3}, 0, 84, "RGBAMix_Base.pso", 0},
      {{2, 1, 0, 7}, 0, 84, "RGBAMix_Base.pso", 0},
      {{3, 3, 3, 4}, 1, 85, "RGBAMix_Base_PMA.pso", 0},
      {{1, 1, 1, 7}, 0, 94 + 8 + 6, "RGBAMix_SGSGSGBA.pso", 0},
      {{5, 5, 5, 0}, 0, 94 + 8 + 0, "RGBAMix_SGSGSGBR.pso", 1},
      {{0, 1, 2, 5}, 0, 86 + 2, "RGBAMix_SRSGSBBG.pso", 0},
      {{4, 5, 6, 2}, 1, 86 + 4 + 1, "RGBAMix_SRSGSBBB_PMA.pso", 1},
  };
  for (const Case& c : cases) {
    const int* s = c.select;
    SCOPED_TRACE(testing::Message() << s[0] << s[1] << s[2] << s[3] << " premultiplied " << c.premultiplied);
    RgbaMixChoice choice;
    ChooseRgbaMixShader(s[0], s[1], s[2], s[3], c.premultiplied, &choice);
    EXPECT_EQ(choice.Entry, c.entry);
    EXPECT_STREQ(choice.Name, c.name);
    EXPECT_EQ(choice.Swap, c.swap);

    ResetFilterShaderHandles();
    ASSERT_EQ(FillGraph(target, 0, 0, 0, 0, nullptr), 0);
    const int type = c.premultiplied ? GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_RGBA_MIX : GRAPH_BLEND_RGBA_MIX;
    ASSERT_EQ(RunGraphFilterV(1, source, blend, target, 255, type, 0, 0, 4, 4, 0, 0, 0, 0, s[0], s[1], s[2], s[3]), 0);
    for (int entry = FILTER_SHADER_RGBA_MIX_BASE; entry < FILTER_SHADER_HANDLE_NUM; ++entry) {
      if (entry == c.entry) {
        EXPECT_TRUE(IsShader(FilterShaderHandleTable[entry])) << entry;
      } else {
        EXPECT_EQ(FilterShaderHandleTable[entry], -1) << entry;
      }
    }
    EXPECT_EQ(At(target, 1, 2), (Rgba{pick(s[0]), pick(s[1]), pick(s[2]), pick(s[3])}));
  }

  // All four channels from the blend graph: drawn with the graphs traded,
  // and the record as it was afterwards.
  ASSERT_EQ(FillGraph(target, 0, 0, 0, 0, nullptr), 0);
  GraphFilterContext context = Context(1, GRAPH_BLEND_RGBA_MIX, source, target, 4, 4);
  context.blendGraph = blend;
  GraphFilterContext before;
  std::memcpy(&before, &context, sizeof context);
  EXPECT_EQ(ApplyBlendRgbaMixD3D11(&context, 4, 5, 6, 7, 0), 0);
  EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
  EXPECT_EQ(At(target, 3, 3), blendColour);
}

}  // namespace
