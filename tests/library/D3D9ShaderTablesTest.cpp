// The Direct3D 9 back end's light-combination numbers, use indexes, model
// shader slots and vertex declaration layouts: pure arithmetic, no device.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "MdGraphicsScreen.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

class D3D9ShaderTablesTest : public testing::Test {
 protected:
  void SetUp() override {
    tables_ = std::make_unique<LightCombinationTablesD3D9>();
    ASSERT_EQ(BuildLightCombinationTablesD3D9(tables_.get()), 0);
  }
  std::unique_ptr<LightCombinationTablesD3D9> tables_;
};

// Numbers by a second route: count the non-increasing keys in ascending key
// order (the first class is the most significant digit, so counting the
// first class outermost visits them in that order).
TEST_F(D3D9ShaderTablesTest, LightTablesNumberNonIncreasingKeysInOrder) {
  const LightCombinationTablesD3D9& t = *tables_;
  EXPECT_EQ(t.SixCount, 84);
  EXPECT_EQ(t.ThreeCount, 20);
  EXPECT_EQ(t.KindCount, 10);
  const auto check = [](int digits, int radix, const std::int16_t* numbers, int* seen) {
    int next = 0, keys = 1;
    for (int i = 0; i < digits; ++i) keys *= radix;
    for (int key = 0; key < keys; ++key) {
      bool nonIncreasing = true;
      int previous = radix;
      for (int p = keys / radix; p >= 1; p /= radix) {
        const int d = key / p % radix;
        if (d > previous) nonIncreasing = false;
        previous = d;
      }
      EXPECT_EQ(numbers[key], nonIncreasing ? next : 0) << key;
      if (nonIncreasing) ++next;
    }
    *seen = next;
  };
  int seen = 0;
  check(6, 4, t.SixNumber, &seen);
  EXPECT_EQ(seen, 84);
  check(3, 4, t.ThreeNumber, &seen);
  EXPECT_EQ(seen, 20);
  check(3, 3, t.KindNumber, &seen);
  EXPECT_EQ(seen, 10);

  // By hand: (3,1,0) comes after (0,0,0), the three keys of first class 1,
  // the six of first class 2, and (3,0,0): number 11.
  EXPECT_EQ(t.ThreeNumber[3 * 16 + 1 * 4 + 0], 11);
  EXPECT_EQ(t.Three[11][0], 3);
  EXPECT_EQ(t.Three[11][1], 1);
  EXPECT_EQ(t.Three[11][2], 0);
  EXPECT_EQ(t.ThreeNumber[1 * 16 + 3 * 4 + 0], 0);  // increasing: no number
  EXPECT_EQ(t.SixNumber[4095], 83);
  // Kind 2 is written as class 3.
  EXPECT_EQ(t.KindNumber[26], 9);
  EXPECT_EQ(t.Kind[9][0], 3);
  EXPECT_EQ(t.Kind[5][0], 3);  // kinds (2,1,0)
  EXPECT_EQ(t.Kind[5][1], 1);
}

TEST_F(D3D9ShaderTablesTest, UseIndexesFollowTheLightsFogAndShadowMaps) {
  struct Case {
    const char* name;
    ShaderUseInputD3D9 in;
    ShaderUseIndexD3D9 want;
  };
  // 1. Lighting on, light 0 directional, light 1 point: three-light number
  //    11 -> 22; kinds (2,1,0) are number 5 -> 10; the six-light key
  //    (3,1,0,0,0,0) follows the 28 keys of first class 0..2 and (3,0,0,0,0,0):
  //    number 29 -> 58.
  // 2. Lighting off, light 3 enabled, linear fog (3), F = 1: all classes 0;
  //    vertex 2 x 20 x (3 + 24) = 1080; kind 2 x 9600 = 19200; fog 3 + 24 = 27;
  //    six 2 x 40320 = 80640; light 3 enabled sets the more-lights flag.
  // 3. Three point lights, fog mode 1, S = 1 (K = 4): three (1,1,1) = 3 ->
  //    2 x (3 + 20 x (1 + 96)) = 3886; kinds (1,1,1) = 3 -> 2 x (3 + 38400) =
  //    76806; fog 1; six (1,1,1,0,0,0) after (0..0), (1,0..0), (1,1,0..0) = 3 -> 6.
  // 4. Fog mode set but fog off: M = 0.
  const Case cases[] = {
      {"directional and point", {1, {3, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, 0, 0, 0, 0}, {22, 10, 0, 58, 0}},
      {"lighting off, fog, shadow map", {0, {3, 3, 3, 1, 0, 0}, {1, 1, 1, 1, 0, 0}, 1, 3, 1, 0}, {1080, 19200, 27, 80640, 1}},
      {"drawing a shadow map", {1, {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, 1, 1, 0, 1}, {3886, 76806, 1, 6, 0}},
      {"fog mode without fog", {1, {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, 0, 3, 0, 1}, {3846, 76806, 0, 6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderUseIndexD3D9 got{};
    ASSERT_EQ(ComputeShaderUseIndexD3D9(*tables_, c.in, &got), 0);
    EXPECT_EQ(got.VertexLighting, c.want.VertexLighting);
    EXPECT_EQ(got.Kind, c.want.Kind);
    EXPECT_EQ(got.Fog, c.want.Fog);
    EXPECT_EQ(got.SixLight, c.want.SixLight);
    EXPECT_EQ(got.MoreLights, c.want.MoreLights);
  }
}

TEST_F(D3D9ShaderTablesTest, BadUseInputIsRefused) {
  const ShaderUseInputD3D9 good{1, {3, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, 0, 0, 0, 0};
  ShaderUseInputD3D9 bad[4] = {good, good, good, good};
  bad[0].LightType[0] = 0;  // enabled light without a type
  bad[1].LightType[0] = 4;
  bad[2].FogVertexMode = 4;
  bad[3].ShadowMapSet = 2;
  const ShaderUseIndexD3D9 untouched{7, 7, 7, 7, 7};
  for (const ShaderUseInputD3D9& in : bad) {
    ShaderUseIndexD3D9 out = untouched;
    EXPECT_EQ(ComputeShaderUseIndexD3D9(*tables_, in, &out), -1);
    EXPECT_EQ(out.VertexLighting, 7);
  }
}

// The refresh reads its input through the hook the state cache fills, and
// recomputes only while the shaders are in use.
TEST(D3D9ShaderUseRefresh, ReadsItsSourceOnlyWhileShadersAreUsable) {
  struct Source {
    static int Lit(ShaderUseInputD3D9* in) {
      // Lighting on: light 0 directional, light 1 point; fog off.
      *in = ShaderUseInputD3D9{1, {3, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, 0, 0, 0, 0};
      return 0;
    }
    static int Broken(ShaderUseInputD3D9*) { return -1; }
  };
  ASSERT_EQ(BuildLightCombinationTablesD3D9(&LightCombinationsD3D9), 0);
  const int savedReady = GraphicsSystem.shadersReady;
  const D3D9ShaderHooks savedHooks = D3D9ShaderServices;
  const ShaderUseIndexD3D9 untouched{7, 7, 7, 7, 7};
  struct Case {
    const char* name;
    int ready;
    int (*source)(ShaderUseInputD3D9*);
    int result;
    int vertexLighting;
  };
  // Classes (3, 1, 0) are three-light number 11: index 2 x 11 = 22.
  const Case cases[] = {
      {"read", 1, Source::Lit, 0, 22},
      {"no source", 1, nullptr, 0, 7},
      {"shaders not usable", 0, Source::Lit, 0, 7},
      {"the source fails", 1, Source::Broken, -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphicsSystem.shadersReady = c.ready;
    D3D9ShaderServices.readShaderUseInput = c.source;
    ShaderUseD3D9 = untouched;
    EXPECT_EQ(RefreshShaderUseIndexD3D9(), c.result);
    EXPECT_EQ(ShaderUseD3D9.VertexLighting, c.vertexLighting);
  }
  ShaderUseD3D9 = ShaderUseIndexD3D9{};
  D3D9ShaderServices = savedHooks;
  GraphicsSystem.shadersReady = savedReady;
}

TEST(D3D9ModelShaderSlots, HandWorkedIndicesSelectTheirSlots) {
  struct Case {
    const char* name;
    char which;  // A, B, C or D
    int index, sm30;
    int table, slot;
  };
  const Case cases[] = {
      {"A 0: family 0 without lights", 'A', 0, 0, ModelShaderVertexUnlit, 0},
      // e 11, g 1, h 2: 2 x (11 + 20 x (1 + 4 x (2 x 2))) = 702
      {"A with lights", 'A', 2 * 11 + 40 * 1 + 320 * 2, 0, ModelShaderVertexLit, 702},
      // with vs 3.0, a6' = 1: 2 x (11 + 20 x (1 + 4 x 2 x (2 + 3 x 2))) = 2622
      {"A with lights, vs 3.0", 'A', 2 * 11 + 40 * 1 + 320 * 2, 1, ModelShaderVertexLit, 2622},
      {"A family 0 without lights, g 3 h 2", 'A', 40 * 3 + 320 * 2, 0, ModelShaderVertexUnlit, 11},
      {"A family 1, h 1", 'A', 3840 + 40 * 3 + 320, 0, ModelShaderVertexFamily1, 1},
      {"A family 2, g 2 h 2", 'A', 7680 + 80 + 640, 0, ModelShaderVertexFamily2, 10},
      {"A past its range", 'A', 11520, 0, -1, 0},
      {"A none", 'A', -1, 0, -1, 0},
      {"B 47", 'B', 47, 0, ModelShaderPerPixelVertex, 47},
      {"B past its range", 'B', 48, 0, -1, 0},
      {"C t 5", 'C', 5 * 230400, 0, ModelShaderPixelSpecial, 5},
      {"C u 2", 'C', 2 * 76800 + 1939, 0, ModelShaderPixelU2, 0},
      // c5 1, c6 2, c7 1: 1 + 2 x (2 + 3) = 11
      {"C u 1 textured", 'C', 76800 + 1920 + 160 + 640 + 960, 0, ModelShaderPixelU1Textured, 11},
      {"C u 1", 'C', 76800 + 160, 0, ModelShaderPixelU1, 0},
      // c5 1, c7 1: 1 + 2 = 3
      {"C unlit textured", 'C', 1920 + 160 + 960, 0, ModelShaderPixelUnlitTextured, 3},
      {"C unlit, y 4", 'C', 4 * 3840, 0, ModelShaderPixelUnlit, 4},
      // c0 1, L 9: 1 + 2 x 9 = 19
      {"C lit textured", 'C', 1 + 18 + 1920, 0, ModelShaderPixelLitTextured, 19},
      // c11' 1: 1 + 2 x (9 + 10 x 192) = 3859
      {"C lit textured, ps 3.0", 'C', 1 + 18 + 1920, 1, ModelShaderPixelLitTextured, 3859},
      // L 3, y 2, c10 1: 2 x (3 + 10 x 4 x (2 + 5)) = 566
      {"C lit", 'C', 6 + 2 * 3840 + 19200, 0, ModelShaderPixelLit, 566},
      // c11' 1: 2 x (3 + 10 x 4 x (2 + 5 x 3)) = 1366
      {"C lit, ps 3.0", 'C', 6 + 2 * 3840 + 19200, 1, ModelShaderPixelLit, 1366},
      {"C past its range", 'C', 9 * 230400, 0, -1, 0},
      // d0 1, n 83, z 4, F 1: 1 + 2 x (83 + 84 x 4 x 9) = 6215
      {"D family 0", 'D', 1 + 166 + 4 * 16128 + 80640, 0, ModelShaderPerPixelPixel, 6215},
      // d0 1, n 5, d7 1: 1 + 2 x (5 + 84 x 48) = 8075
      {"D family 1", 'D', 161280 + 1 + 10 + 8064, 0, ModelShaderPerPixelPixelFull, 8075},
      {"D past its range", 'D', 2 * 161280, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelShaderSlotD3D9 got{};
    switch (c.which) {
      case 'A': got = ModelVertexShaderSlotD3D9(c.index, c.sm30); break;
      case 'B': got = ModelPerPixelVertexShaderSlotD3D9(c.index); break;
      case 'C': got = ModelPixelShaderSlotD3D9(c.index, c.sm30); break;
      default: got = ModelPerPixelPixelShaderSlotD3D9(c.index); break;
    }
    EXPECT_EQ(got.Table, c.table);
    if (c.table >= 0) {
      EXPECT_EQ(got.Slot, c.slot);
    }
  }
}

// Every index of each range lands inside its table, and every slot is
// reached but those the digits can never select: slots 0..2 of the table
// indexed by t (t = 0..2 selects other tables), and the slots of digit e or
// L = 0 in the lit tables (e = 0 and L = 0 select the unlit ones): 3840 / 20,
// 7680 / 10 and 1600 / 10 of them. The sizes and the arithmetic agree.
TEST(D3D9ModelShaderSlots, EveryIndexLandsInsideAndEverySlotIsReached) {
  std::vector<std::vector<char>> reached(ModelShaderTableCountD3D9);
  for (int t = 0; t < ModelShaderTableCountD3D9; ++t)
    reached[t].assign(static_cast<std::size_t>(ModelShaderTableSizeD3D9[t]), 0);
  int outside = 0;
  const auto mark = [&](ModelShaderSlotD3D9 s) {
    if (s.Table < 0 || s.Slot < 0 || s.Slot >= ModelShaderTableSizeD3D9[s.Table]) {
      ++outside;
      return;
    }
    reached[static_cast<std::size_t>(s.Table)][static_cast<std::size_t>(s.Slot)] = 1;
  };
  for (int a = 0; a < ModelVertexIndexLimitD3D9; ++a) mark(ModelVertexShaderSlotD3D9(a, 0));
  for (int b = 0; b < ModelPerPixelVertexIndexLimitD3D9; ++b) mark(ModelPerPixelVertexShaderSlotD3D9(b));
  for (int c = 0; c < ModelPixelIndexLimitD3D9; ++c) mark(ModelPixelShaderSlotD3D9(c, 0));
  for (int d = 0; d < ModelPerPixelPixelIndexLimitD3D9; ++d) mark(ModelPerPixelPixelShaderSlotD3D9(d));
  EXPECT_EQ(outside, 0);
  int unreachable[ModelShaderTableCountD3D9] = {};
  unreachable[ModelShaderPixelSpecial] = 3;
  unreachable[ModelShaderVertexLit] = 192;
  unreachable[ModelShaderPixelLitTextured] = 768;
  unreachable[ModelShaderPixelLit] = 160;
  for (int t = 0; t < ModelShaderTableCountD3D9; ++t) {
    int missed = 0;
    for (char r : reached[static_cast<std::size_t>(t)]) missed += r == 0 ? 1 : 0;
    EXPECT_EQ(missed, unreachable[t]) << "table " << t;
  }
}

TEST(D3D9ModelShaderSlots, SetupAnswersZeroWhileNoShaderHasCode) {
  const std::int32_t savedReady = GraphicsSystem.shadersReady;
  const int savedVs = D3D9Start.VertexShader30, savedPs = D3D9Start.PixelShader30;
  for (int t = 0; t < ModelShaderTableCountD3D9; ++t)
    for (int s = 0; s < ModelShaderTableSizeD3D9[t]; ++s) ASSERT_EQ(ModelShadersD3D9[t][s].Code, nullptr);

  struct Case {
    int a, b, c, d;
  } const samples[] = {{0, -1, -1, -1}, {702, -1, 1939, -1}, {-1, -1, 15360, -1}, {702, 47, 1939, 145319},
                       {4280, 0, 1152000, 169355}, {11520, -1, -1, -1}, {-1, 48, -1, -1}};
  for (int sm30 = 0; sm30 < 2; ++sm30) {
    D3D9Start.VertexShader30 = D3D9Start.PixelShader30 = sm30;
    for (int ready = 0; ready < 2; ++ready) {
      GraphicsSystem.shadersReady = ready;
      for (const Case& c : samples) EXPECT_EQ(SetupModelShaderD3D9(c.a, c.b, c.c, c.d), 0) << c.a << " " << c.c;
      // Nothing asked: nothing to bind, which succeeds only with shaders.
      EXPECT_EQ(SetupModelShaderD3D9(-1, -1, -1, -1), ready);
    }
  }
  GraphicsSystem.shadersReady = savedReady;
  D3D9Start.VertexShader30 = savedVs;
  D3D9Start.PixelShader30 = savedPs;
}

struct Element {
  int usage, usageIndex, type, offset;
  bool operator==(const Element&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Element& e) {
  return o << "{" << e.usage << "," << e.usageIndex << "," << e.type << "," << e.offset << "}";
}

// The list without its end marker, which must be last and well formed.
std::vector<Element> Elements(const D3D9Decl::VertexElement* e, int written) {
  std::vector<Element> out;
  for (int i = 0; i + 1 < written; ++i) {
    EXPECT_EQ(e[i].Stream, 0);
    EXPECT_EQ(e[i].Method, 0);
    out.push_back(Element{e[i].Usage, e[i].UsageIndex, e[i].Type, e[i].Offset});
  }
  EXPECT_EQ(e[written - 1].Stream, 0xFF);
  EXPECT_EQ(e[written - 1].Type, 17);
  return out;
}

// Codes as Direct3D 9 numbers them, written out again here.
constexpr int Pos = 0, Weight = 1, Indices = 2, Normal = 3, Tex = 5, Tangent = 6, Binormal = 7, Color = 10;
constexpr int F2 = 1, F3 = 2, F4 = 3, Colour = 4, UB4 = 5;

TEST(D3D9VertexDeclarations, TableEntriesListTheirElements) {
  D3D9Decl::VertexElement e[VertexDeclarationMaxElementsD3D9];
  int size = 0;
  // [1][2][8]: the tangent-space, eight-bone layout is 96 bytes, then eight
  // FLOAT4 sets: TEXCOORD7 at 96 + 7 x 16 = 208, size 96 + 8 x 16 = 224.
  int written = VertexDeclarationElementsD3D9(1 * 27 + 2 * 9 + 8, e, VertexDeclarationMaxElementsD3D9, &size);
  ASSERT_EQ(written, 19);
  EXPECT_EQ(size, 224);
  std::vector<Element> got = Elements(e, written);
  EXPECT_EQ(got[17], (Element{Tex, 7, F4, 208}));
  std::vector<Element> want = {{Pos, 0, F3, 0},       {Indices, 0, UB4, 12},  {Indices, 1, UB4, 16},
                               {Weight, 0, F4, 20},   {Weight, 1, F4, 36},    {Tangent, 0, F3, 52},
                               {Binormal, 0, F3, 64}, {Normal, 0, F3, 76},    {Color, 0, Colour, 88},
                               {Color, 1, Colour, 92}};
  for (int k = 0; k < 8; ++k) want.push_back({Tex, k, F4, 96 + 16 * k});
  EXPECT_EQ(got, want);

  // [0][1][2]: four bones, two sets.
  written = VertexDeclarationElementsD3D9(0 * 27 + 1 * 9 + 2, e, VertexDeclarationMaxElementsD3D9, &size);
  ASSERT_EQ(written, 9);
  EXPECT_EQ(size, 52 + 32);
  EXPECT_EQ(Elements(e, written), (std::vector<Element>{{Pos, 0, F3, 0},
                                                        {Indices, 0, UB4, 12},
                                                        {Weight, 0, F4, 16},
                                                        {Normal, 0, F3, 32},
                                                        {Color, 0, Colour, 44},
                                                        {Color, 1, Colour, 48},
                                                        {Tex, 0, F4, 52},
                                                        {Tex, 1, F4, 68}}));

  // The sizes without texture sets, in t, s order.
  const int bare[6] = {32, 52, 72, 56, 76, 96};
  for (int ts = 0; ts < 6; ++ts) {
    ASSERT_GT(VertexDeclarationElementsD3D9(ts * 9, e, VertexDeclarationMaxElementsD3D9, &size), 0);
    EXPECT_EQ(size, bare[ts]) << ts;
  }
}

TEST(D3D9VertexDeclarations, FixedDeclarationsListTheirElements) {
  D3D9Decl::VertexElement e[VertexDeclarationMaxElementsD3D9];
  int size = 0;
  // 10: FLOAT4 position, COLOR0 at 16, eight FLOAT2 sets from 20 to 76; 84.
  int written = FixedVertexDeclarationElementsD3D9(10, e, VertexDeclarationMaxElementsD3D9, &size);
  ASSERT_EQ(written, 11);
  EXPECT_EQ(size, 84);
  std::vector<Element> want = {{Pos, 0, F4, 0}, {Color, 0, Colour, 16}};
  for (int k = 0; k < 8; ++k) want.push_back({Tex, k, F2, 20 + 8 * k});
  EXPECT_EQ(Elements(e, written), want);

  written = FixedVertexDeclarationElementsD3D9(9, e, VertexDeclarationMaxElementsD3D9, &size);
  EXPECT_EQ(size, 88);
  EXPECT_EQ(Elements(e, written),
            (std::vector<Element>{{Pos, 0, F3, 0}, {Pos, 1, F4, 12}, {Normal, 0, F3, 28}, {Tangent, 0, F3, 40},
                                  {Binormal, 0, F3, 52}, {Color, 0, Colour, 64}, {Color, 1, Colour, 68},
                                  {Tex, 0, F2, 72}, {Tex, 1, F2, 80}}));

  const int sizes[12] = {28, 20, 28, 40, 40, 16, 24, 48, 88, 84, 48, 88};
  const int same[][2] = {{3, 1}, {5, 4}, {11, 8}, {12, 9}};
  for (int n = 1; n <= 12; ++n) {
    ASSERT_GT(FixedVertexDeclarationElementsD3D9(n, e, VertexDeclarationMaxElementsD3D9, &size), 0);
    EXPECT_EQ(size, sizes[n - 1]) << n;
  }
  for (const auto& p : same) {
    D3D9Decl::VertexElement other[VertexDeclarationMaxElementsD3D9];
    const int a = FixedVertexDeclarationElementsD3D9(p[0], e, VertexDeclarationMaxElementsD3D9, &size);
    const int b = FixedVertexDeclarationElementsD3D9(p[1], other, VertexDeclarationMaxElementsD3D9, &size);
    ASSERT_EQ(a, b);
    EXPECT_EQ(Elements(e, a), Elements(other, b)) << p[0];
  }
}

TEST(D3D9VertexDeclarations, BadRequestsAreRefused) {
  D3D9Decl::VertexElement e[VertexDeclarationMaxElementsD3D9];
  int size = -7;
  EXPECT_EQ(VertexDeclarationElementsD3D9(54, e, VertexDeclarationMaxElementsD3D9, &size), -1);
  EXPECT_EQ(VertexDeclarationElementsD3D9(-1, e, VertexDeclarationMaxElementsD3D9, &size), -1);
  EXPECT_EQ(VertexDeclarationElementsD3D9(53, e, 18, &size), -1);  // 19 needed
  EXPECT_EQ(VertexDeclarationElementsD3D9(0, nullptr, 20, &size), -1);
  EXPECT_EQ(FixedVertexDeclarationElementsD3D9(0, e, VertexDeclarationMaxElementsD3D9, &size), -1);
  EXPECT_EQ(FixedVertexDeclarationElementsD3D9(13, e, VertexDeclarationMaxElementsD3D9, &size), -1);
  EXPECT_EQ(size, -7);
}

}  // namespace
