// The untextured shapes and the vertex lists of the Direct3D 11 back end, on
// the whole library started headless (a real device over the process's one
// GL context), against the software renderer where both can draw.
//
// Worked by hand:
// - A filled circle of radius 10: its midpoint walk (d = 3 - 2r = -17, then
//   -11, -1, 13 after the steps x = 0, 1, 2) reaches the top row at x = 3,
//   so that row spans x - 3 .. x + 3: 7 pixels, and the row above is empty.
// - A filled circle covers each row from y - r to y + r once: radius 499
//   gives 999 rows, two vertices each, 1998 vertices, one chunk of at most
//   2000; radius 500 gives 1001 rows, 2002 vertices, two chunks. An
//   outline takes one vertex per point: 2000 points are one chunk, 2001 two.
// - White under black at alpha 128 is 255 x (255 - 128) / 255 = 127 (the
//   device may round to 128); a row blended twice would be near 63.
// - A line's vertices lie on pixel centres (+0.5); an axis-parallel one
//   moves both ends a tenth back against its direction.
// - A filled triangle's winding: c = (x2 - x1)(y3 - y1) - (x3 - x1)(y2 - y1);
//   cull mode 1 keeps (p1, p2, p3) for c > 0, else (p1, p3, p2); cull mode
//   2 the other way; cull mode 0 always keeps it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11RunSupport.h"
#include "ImageTestSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "PlatformPresent.h"
#include "ShapeSceneSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using graphics_run::Frame;

// One vertex of the untextured batch: x, y, z, rhw, colour.
struct BatchVertex {
  float x, y, z, rhw;
  std::uint32_t color;
};

class D3D11ShapeTest : public d3d11_run::D3D11RunTest {
 protected:
  void Start(bool direct3D11, const Platform::GraphicsProfile& profile = {}) {
    if (direct3D11) {
      Offer(profile);
    } else {
      Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    }
    ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, direct3D11 ? 2 : 0) << ReadLog();
  }

  Frame Present() {
    const std::size_t before = frames_.size();
    EXPECT_EQ(PresentBackBuffer(), 0);
    EXPECT_EQ(frames_.size(), before + 1);
    return frames_.empty() ? Frame{} : frames_.back();
  }

  static std::uint32_t Code(int red, int green, int blue) { return MakeScreenColorCode(red, green, blue); }

  // The last `count` vertices the batch holds.
  static std::vector<BatchVertex> PendingVertices(int count) {
    std::vector<BatchVertex> out(static_cast<std::size_t>(count));
    const VertexBatchD3D11& b = VertexBatch;
    if (b.MappedBase == nullptr || b.VertexCount < count) return {};
    std::memcpy(out.data(), b.MappedBase + static_cast<std::size_t>(b.VertexCount - count) * sizeof(BatchVertex),
                out.size() * sizeof(BatchVertex));
    return out;
  }
};

TEST_F(D3D11ShapeTest, ShapesCoverTheSoftwarePixelsExactlyOrButForAOnePixelEdgeBand) {
  Start(false);
  if (HasFatalFailure()) return;
  const shape_scene::Scene scene = shape_scene::DrawScene(Code);
  const Frame software = Present();
  ASSERT_EQ(ShutdownLibrary(), 0);

  frames_.clear();
  Start(true);
  if (HasFatalFailure()) return;
  shape_scene::DrawScene(Code);
  const Frame device = Present();
  ASSERT_EQ(device.width, software.width);
  ASSERT_EQ(device.height, software.height);

  const shape_scene::Mismatches m = shape_scene::CompareScene(software, device, scene);
  EXPECT_EQ(m.exact, 0);
  EXPECT_EQ(m.band, 0);
  // Something of every kind was drawn: the comparison is not of two blanks.
  EXPECT_EQ(device.At(30, 20), 0xFF0000u);
  EXPECT_EQ(device.At(150, 25), 0xFFFF00u);
  EXPECT_EQ(device.At(50, 110), 0xC86432u);
  EXPECT_EQ(device.At(400, 230), 0x0080FFu);
}

TEST_F(D3D11ShapeTest, LinesAndTrianglesReachTheBatchWithTheirOffsetsAndWinding) {
  Start(true);
  if (HasFatalFailure()) return;
  const std::uint32_t red = Code(255, 0, 0);
  struct LineCase {
    int x1, y1, x2, y2;
    float ax, ay, bx, by;
  };
  const LineCase lines[] = {
      {10, 10, 10, 20, 10.5f, 10.4f, 10.5f, 20.4f},
      {10, 20, 10, 10, 10.5f, 20.6f, 10.5f, 10.6f},
      {10, 10, 20, 10, 10.4f, 10.5f, 20.4f, 10.5f},
      {20, 10, 10, 10, 20.6f, 10.5f, 10.6f, 10.5f},
      {1, 2, 5, 9, 1.5f, 2.5f, 5.5f, 9.5f},
  };
  for (const LineCase& c : lines) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    ASSERT_EQ(FlushDrawBatch(), 0);
    ASSERT_EQ(RenderLine(c.x1, c.y1, c.x2, c.y2, red, 1), 0);
    ASSERT_EQ(VertexBatch.VertexCount, 2);
    const std::vector<BatchVertex> v = PendingVertices(2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].x, c.ax);
    EXPECT_FLOAT_EQ(v[0].y, c.ay);
    EXPECT_FLOAT_EQ(v[1].x, c.bx);
    EXPECT_FLOAT_EQ(v[1].y, c.by);
    EXPECT_EQ(v[0].rhw, 1.0f);
    // Draw bright white, blend mode 0: the colour as it is, alpha 255, in
    // the B, G, R, A order of this device.
    EXPECT_EQ(v[0].color, 0xFFFF0000u);
    EXPECT_EQ(v[1].color, 0xFFFF0000u);
  }
  ASSERT_EQ(FlushDrawBatch(), 0);
  EXPECT_EQ(RenderLine(30, 30, 30, 30, red, 1), 0);
  EXPECT_EQ(VertexBatch.VertexCount, 0);

  struct TriangleCase {
    int cull;
    int x2, y2, x3, y3;
    bool swapped;
  };
  const TriangleCase triangles[] = {
      {0, 10, 0, 0, 10, false}, {1, 10, 0, 0, 10, false}, {2, 10, 0, 0, 10, true},
      {0, 0, 10, 10, 0, false}, {1, 0, 10, 10, 0, true},  {2, 0, 10, 10, 0, false},
  };
  const int savedCull = DrawSettings.cullMode;
  for (const TriangleCase& c : triangles) {
    SCOPED_TRACE(testing::Message() << "cull " << c.cull << " p2 " << c.x2 << "," << c.y2);
    DrawSettings.cullMode = c.cull;
    ASSERT_EQ(FlushDrawBatch(), 0);
    ASSERT_EQ(RenderTriangle(100, 100, 100 + c.x2, 100 + c.y2, 100 + c.x3, 100 + c.y3, red, 1), 0);
    const std::vector<BatchVertex> v = PendingVertices(3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].x, 100.0f);
    EXPECT_EQ(v[0].y, 100.0f);
    EXPECT_EQ(v[1].x, static_cast<float>(100 + (c.swapped ? c.x3 : c.x2)));
    EXPECT_EQ(v[1].y, static_cast<float>(100 + (c.swapped ? c.y3 : c.y2)));
    EXPECT_EQ(v[2].x, static_cast<float>(100 + (c.swapped ? c.x2 : c.x3)));
    EXPECT_EQ(v[2].y, static_cast<float>(100 + (c.swapped ? c.y2 : c.y3)));
  }
  DrawSettings.cullMode = savedCull;
}

TEST_F(D3D11ShapeTest, ShapesDrawnFromScratchGoOutInChunksOf2000Vertices) {
  Start(true);
  if (HasFatalFailure()) return;
  GraphSetupParam setup;
  CaptureGraphSetupParam(&setup);
  setup.drawable = 1;
  setup.screenDepthBuffer = 0;
  const int target = CreateEmptyGraphHandle(&setup, 100, 2100, 1, 0, 0, 0, nullptr);
  ASSERT_GT(target, 0);
  ASSERT_EQ(ChangeDrawTarget(target), 0);
  ASSERT_EQ(DrawSettings.drawArea.bottom, 2100);
  // Filled circles about (50, 550): one pair of vertices per row.
  // Outlines of radius 1,100,000 about (1,100,000, 1000), drawn in the area
  // of column 0, rows 0 .. rows - 1: that column is the circle's leftmost,
  // x = cx - r, which the walk keeps while y = r. Before step x the decision
  // is 3 - 2r + 2x^2 + 4x, negative up to x = 1047, so the column holds rows
  // 1000 - 1048 .. 1000 + 1048, one point each (the axis point, then rows
  // cy - x and cy + x per step); every other point has x > 0. The area
  // therefore takes exactly `rows` points, one vertex each.
  constexpr int kRadius = 1100000;
  struct Case {
    const char* what;
    int fill;
    int radius;
    int rows;  // of the outline's area
    int draws;
  };
  for (const Case c : {Case{"filled, 1998 vertices", 1, 499, 0, 1}, Case{"filled, 2002 vertices", 1, 500, 0, 2},
                       Case{"outline, 2000 points", 0, kRadius, 2000, 1},
                       Case{"outline, 2001 points", 0, kRadius, 2001, 2}}) {
    SCOPED_TRACE(c.what);
    if (c.fill != 0) {
      ASSERT_EQ(ChangeDrawArea(0, 0, 100, 2100), 0);
    } else {
      ASSERT_EQ(ChangeDrawArea(0, 0, 1, c.rows), 0);
    }
    ASSERT_EQ(FlushDrawBatch(), 0);
    const int before = GraphicsSystem.drawCallCount;
    const int cx = c.fill != 0 ? 50 : kRadius;
    const int cy = c.fill != 0 ? 550 : 1000;
    ASSERT_EQ(RenderCircle(cx, cy, c.radius, Code(255, 255, 255), c.fill, 1), 0);
    EXPECT_EQ(GraphicsSystem.drawCallCount - before, c.draws);
  }
}

TEST_F(D3D11ShapeTest, TranslucentCirclesAndBoxOutlinesBlendEachPixelOnce) {
  Start(true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(RenderFilledBox(0, 0, 640, 480, Code(255, 255, 255)), 0);
  ASSERT_EQ(ChangeBlendMode(1, 128), 0);
  // The vertex colour follows the blend parameter.
  UpdateDrawDiffuseColorD3D11();
  ASSERT_EQ(RenderCircle(100, 100, 10, Code(0, 0, 0), 1, 1), 0);
  // A box outline's bars meet without overlapping.
  ASSERT_EQ(RenderBoxFrame(200, 200, 220, 215, Code(0, 0, 0)), 0);
  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
  UpdateDrawDiffuseColorD3D11();
  const Frame f = Present();
  ASSERT_EQ(f.width, 640);

  for (int x = 85; x <= 115; ++x) EXPECT_EQ(f.At(x, 89), 0xFFFFFFu) << x;
  for (int x = 97; x <= 103; ++x) EXPECT_NE(f.At(x, 90), 0xFFFFFFu) << x;
  EXPECT_EQ(f.At(96, 90), 0xFFFFFFu);
  EXPECT_EQ(f.At(104, 90), 0xFFFFFFu);
  const std::uint32_t once = f.At(100, 100);
  const int level = static_cast<int>(once & 0xFF);
  EXPECT_GE(level, 127);
  EXPECT_LE(level, 128);
  for (int y = 90; y <= 110; ++y) {
    for (int x = 90; x <= 110; ++x) {
      const std::uint32_t p = f.At(x, y);
      if (p != 0xFFFFFFu) {
        EXPECT_EQ(p, once) << x << "," << y;
      }
    }
  }
  for (int y = 200; y < 215; ++y) {
    for (int x = 200; x < 220; ++x) {
      const bool edge = x == 200 || x == 219 || y == 200 || y == 214;
      EXPECT_EQ(f.At(x, y), edge ? once : 0xFFFFFFu) << x << "," << y;
    }
  }
}

TEST_F(D3D11ShapeTest, RefusedAndEmptyShapesLeaveThePendingBatchAsItWas) {
  Start(true);
  if (HasFatalFailure()) return;
  const std::uint32_t c = Code(10, 20, 30);
  ASSERT_EQ(FlushDrawBatch(), 0);
  ASSERT_EQ(RenderFilledBox(10, 10, 20, 20, c), 0);
  ASSERT_EQ(VertexBatch.VertexCount, 6);
  const int draws = GraphicsSystem.drawCallCount;
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"circle ring of thickness 1", [&] { return DrawCircleRingHw(100, 100, 10, c, 1); }},
      {"oval ring of thickness 1", [&] { return DrawOvalRingHw(100, 100, 10, 5, c, 1); }},
  };
  for (const Case& k : cases) EXPECT_EQ(k.call(), -1) << k.name;
  // A filled box wholly outside the draw area is nothing to draw.
  EXPECT_EQ(DrawBoxFilledHw(700, 10, 800, 20, c), 0);
  EXPECT_EQ(VertexBatch.VertexCount, 6);
  EXPECT_EQ(GraphicsSystem.drawCallCount, draws);
  // An oval with a radius of 0 is refused once the batch went out.
  EXPECT_EQ(DrawOvalFilledHw(100, 100, 0, 5, c, 1), -1);
  EXPECT_EQ(DrawOvalFilledHw(100, 100, 5, 0, c, 0), -1);
  EXPECT_EQ(DrawOvalRingHw(100, 100, 0, 5, c, 4), -1);
  EXPECT_EQ(VertexBatch.VertexCount, 0);
  EXPECT_EQ(GraphicsSystem.drawCallCount, draws + 1);
}

TEST_F(D3D11ShapeTest, WithoutADeviceEveryEntryAnswersMinusOne) {
  const GraphicsBackEndHooks& b = Direct3D11BackEnd;
  ASSERT_NE(b.drawCircleFilled, nullptr);
  ASSERT_NE(b.drawCircleRing, nullptr);
  ASSERT_NE(b.drawOvalFilled, nullptr);
  ASSERT_NE(b.drawOvalRing, nullptr);
  ASSERT_NE(b.drawBoxFilled, nullptr);
  ASSERT_NE(b.drawBoxFrame, nullptr);
  ASSERT_NE(b.drawLine, nullptr);
  ASSERT_NE(b.drawTriangle, nullptr);
  ASSERT_NE(b.drawVertexQuads, nullptr);
  ASSERT_NE(b.drawPrimitive2D, nullptr);
  const ScreenVertex vertex{};
  const GraphVertex quad[4] = {};
  const GraphVertexQuadList list{1, quad, 0, 0};
  EXPECT_EQ(b.drawCircleFilled(10, 10, 5, 0xFFFFFF, 1), -1);
  EXPECT_EQ(b.drawCircleRing(10, 10, 5, 0xFFFFFF, 3), -1);
  EXPECT_EQ(b.drawOvalFilled(10, 10, 5, 3, 0xFFFFFF, 0), -1);
  EXPECT_EQ(b.drawOvalRing(10, 10, 5, 3, 0xFFFFFF, 3), -1);
  EXPECT_EQ(b.drawBoxFilled(0, 0, 10, 10, 0xFFFFFF), -1);
  EXPECT_EQ(b.drawBoxFrame(0, 0, 10, 10, 0xFFFFFF), -1);
  EXPECT_EQ(b.drawLine(0, 0, 10, 10, 0xFFFFFF), -1);
  EXPECT_EQ(b.drawTriangle(0, 0, 10, 0, 0, 10, 0xFFFFFF, 1), -1);
  EXPECT_EQ(b.drawVertexQuads(&list, nullptr, nullptr), -1);
  EXPECT_EQ(b.drawPrimitive2D(&vertex, 1, 1, nullptr, 0, 0, 0, 0, 0), -1);
}

// A device of feature level 9_3 takes vertex colours in R, G, B, A order.
TEST_F(D3D11ShapeTest, OnADeviceWithoutTheBgraOrderColoursAreRepackedAndTheCallersListStaysAsItWas) {
  Platform::GraphicsProfile profile;
  profile.levelCap = 0x9300;
  const D3D11CreateSettings savedSettings = D3D11CreateSetting;
  D3D11CreateSetting.MinFeatureLevel = 0x9100;
  Start(true, profile);
  D3D11CreateSetting = savedSettings;
  if (HasFatalFailure()) return;
  ASSERT_EQ(GraphicsDeviceCaps.vertexColorBGRA, 0);
  ASSERT_EQ(RenderFilledBox(0, 0, 640, 480, Code(0, 0, 0)), 0);
  ASSERT_EQ(RenderFilledBox(10, 10, 30, 30, Code(255, 0, 0)), 0);

  auto vertex = [](float x, float y) {
    ScreenVertex v{};
    v.x = x;
    v.y = y;
    v.rhw = 1.0f;
    v.red = 255;
    v.green = 64;
    v.blue = 0;
    v.alpha = 255;
    return v;
  };
  // A triangle list and a fan over the square (100, 100)-(140, 140).
  ScreenVertex triangle[3] = {vertex(50, 50), vertex(90, 50), vertex(50, 90)};
  ScreenVertex fan[4] = {vertex(100, 100), vertex(140, 100), vertex(140, 140), vertex(100, 140)};
  ScreenVertex triangleCopy[3], fanCopy[4];
  std::memcpy(triangleCopy, triangle, sizeof(triangle));
  std::memcpy(fanCopy, fan, sizeof(fan));
  ASSERT_EQ(RenderPrimitive2D(triangle, 3, 4, -5, 0), 0);
  ASSERT_EQ(RenderPrimitive2D(fan, 4, 6, -5, 0), 0);
  EXPECT_EQ(std::memcmp(triangle, triangleCopy, sizeof(triangle)), 0);
  EXPECT_EQ(std::memcmp(fan, fanCopy, sizeof(fan)), 0);

  const Frame f = Present();
  ASSERT_EQ(f.width, 640);
  EXPECT_EQ(f.At(20, 20), 0xFF0000u);
  EXPECT_EQ(f.At(55, 55), 0xFF4000u);
  // Both triangles of the fan: below and above its diagonal.
  EXPECT_EQ(f.At(130, 110), 0xFF4000u);
  EXPECT_EQ(f.At(110, 130), 0xFF4000u);
}

TEST_F(D3D11ShapeTest, AQuadListDrawsASingleTileGraphAndRefusesOneOfSeveralTiles) {
  Start(true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(RenderFilledBox(0, 0, 640, 480, Code(0, 0, 0)), 0);

  image_test::PngDesc small;
  small.width = 4;
  small.height = 4;
  small.colorType = 2;
  for (int i = 0; i < 16; ++i) small.samples.insert(small.samples.end(), {40, 160, 220});
  const image_test::Bytes smallFile = image_test::EncodePng(small);
  const int graph = MakeGraphFromMemImage(smallFile.data(), static_cast<int>(smallFile.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  const GraphVertex quad[8] = {{10, 10, 0, 0},   {50, 10, 1, 0},   {10, 50, 0, 1},   {50, 50, 1, 1},
                               {100, 10, 0, 0}, {140, 10, 1, 0}, {100, 50, 0, 1}, {140, 50, 1, 1}};
  const GraphVertexQuadList list{2, quad, graph, 0};
  ASSERT_EQ(RenderGraphVertexQuads(&list), 0);

  // Wider than the widest texture: two tiles.
  image_test::PngDesc wide;
  wide.width = 16400;
  wide.height = 2;
  wide.colorType = 2;
  wide.samples.assign(static_cast<std::size_t>(wide.width) * wide.height * 3, 90);
  const image_test::Bytes wideFile = image_test::EncodePng(wide);
  const int wideGraph = MakeGraphFromMemImage(wideFile.data(), static_cast<int>(wideFile.size()), nullptr, 0, 1, 0);
  ASSERT_GT(wideGraph, 0);
  ASSERT_GE(LookupGraphRecord(wideGraph, 0)->source->tileCount, 2);
  const GraphVertex wideQuad[4] = {{200, 10, 0, 0}, {240, 10, 1, 0}, {200, 50, 0, 1}, {240, 50, 1, 1}};
  const GraphVertexQuadList wideList{1, wideQuad, wideGraph, 0};
  EXPECT_EQ(RenderGraphVertexQuads(&wideList), -1);

  const Frame f = Present();
  ASSERT_EQ(f.width, 640);
  EXPECT_EQ(f.At(30, 30), 0x28A0DCu);
  EXPECT_EQ(f.At(120, 30), 0x28A0DCu);
  EXPECT_EQ(f.At(75, 30), 0x000000u);
  EXPECT_EQ(f.At(220, 30), 0x000000u);
}

// With a blend texture in use the quads carry blend coordinates: each
// corner's place in the blend graph, (corner - blend tile left) / blend
// texture width. A 4 x 4 graph over an 8 x 8 blend graph: corners at 0 and
// 4 give 0 and 0.5, the same for every quad of the list.
TEST_F(D3D11ShapeTest, EveryQuadOfAListTakesTheBlendCoordinatesOfTheGraphsCorners) {
  Start(true);
  if (HasFatalFailure()) return;
  auto solid = [](std::uint32_t side, std::uint16_t value) {
    image_test::PngDesc png;
    png.width = side;
    png.height = side;
    png.colorType = 2;
    png.samples.assign(static_cast<std::size_t>(side) * side * 3, value);
    const image_test::Bytes file = image_test::EncodePng(png);
    return MakeGraphFromMemImage(file.data(), static_cast<int>(file.size()), nullptr, 0, 1, 0);
  };
  const int graph = solid(4, 200);
  const int blend = solid(8, 50);
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  GraphRecord* blendRecord = LookupGraphRecord(blend, 0);
  ASSERT_NE(blendRecord, nullptr);
  ASSERT_EQ(blendRecord->source->tiles[0].textureWidth, 8);
  ASSERT_EQ(blendRecord->source->tiles[0].textureHeight, 8);
  const int ratio[1] = {128};
  ASSERT_EQ(ChangeBlendGraph(blend, 0, ratio), 0);
  // The blend texture as the blend-graph selection records it.
  const GraphTextureD3D11* blendTexture = GraphTextureOfTileD3D11(&blendRecord->source->tiles[0]);
  ASSERT_EQ(SetDrawBlendTextureD3D11(blendTexture->Texture, blendTexture->ShaderView, 8, 8), 0);

  const GraphVertex quads[8] = {{10, 10, 0, 0},   {50, 10, 1, 0},   {10, 50, 0, 1},   {50, 50, 1, 1},
                                {100, 20, 0, 0}, {160, 20, 1, 0}, {100, 90, 0, 1}, {160, 90, 1, 1}};
  const GraphVertexQuadList list{2, quads, graph, 0};
  ASSERT_EQ(FlushDrawBatch(), 0);
  ASSERT_EQ(RenderGraphVertexQuads(&list), 0);
  ASSERT_EQ(VertexBatch.TextureUse, 2);
  ASSERT_EQ(VertexBatch.VertexCount, 12);
  struct BlendVertex {
    float x, y, z, rhw;
    std::uint32_t color, specular;
    float blendU, blendV, u, v;
  };
  static_assert(sizeof(BlendVertex) == 40, "blend-textured vertices are 40 bytes");
  std::vector<BlendVertex> v(12);
  std::memcpy(v.data(), VertexBatch.MappedBase, v.size() * sizeof(BlendVertex));
  // Corners 0, 1, 2, 3, 2, 1 of each quad.
  const int corners[6] = {0, 1, 2, 3, 2, 1};
  const float blendAt[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}};
  for (int q = 0; q < 2; ++q) {
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(testing::Message() << "quad " << q << " vertex " << i);
      const BlendVertex& b = v[static_cast<std::size_t>(q * 6 + i)];
      const GraphVertex& c = quads[q * 4 + corners[i]];
      EXPECT_EQ(b.x, c.x);
      EXPECT_EQ(b.y, c.y);
      EXPECT_EQ(b.u, c.u);
      EXPECT_EQ(b.v, c.v);
      EXPECT_FLOAT_EQ(b.blendU, blendAt[corners[i]][0]);
      EXPECT_FLOAT_EQ(b.blendV, blendAt[corners[i]][1]);
    }
  }
  ASSERT_EQ(FlushDrawBatch(), 0);
  ASSERT_EQ(SetDrawBlendTextureD3D11(nullptr, nullptr, 0, 0), 0);
  ASSERT_EQ(ChangeBlendGraph(-1, 0, nullptr), 0);
}

}  // namespace
