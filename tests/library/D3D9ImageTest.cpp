// The Direct3D 9 back end's image drawing, run on the layer: graphs drawn
// 1:1, stretched, onto four corners, turned and from a caller's quads, read
// back from the render target and compared with the rules worked out by hand
// and with the software path's picture of the same draws.
//
// Every texel of the test graphs differs from its neighbours, so that what
// is read back shows where each texel went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9Image.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kBackground = 0x203040;

using Picture = std::function<std::uint32_t(int, int)>;

// Nine clearly different colours on a 3 x 3 graph, one per texel.
std::uint32_t NineColours(int x, int y) {
  static const std::uint32_t colours[9] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF,
                                           0x00FFFF, 0xFFFFFF, 0x808000, 0x008080};
  return colours[y * 3 + x];
}
// Every texel of a graph up to 32 x 32 different: red steps with x, green
// with y.
std::uint32_t Ramp(int x, int y) {
  return static_cast<std::uint32_t>(8 * x + 4) << 16 | static_cast<std::uint32_t>(8 * y + 4) << 8 | 0x60u;
}

[[maybe_unused]] int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

using image_test::Region;

class D3D9ImageTest : public d3d9_run::D3D9RunTest {
 protected:
  void TearDown() override {
    D3D9ImageOptions = D3D9ImageOptionsInfo{};
    D3D9RunTest::TearDown();
  }

  // On the Direct3D 9 back end or, with d3d9 false, on the software path,
  // at 640 x 480 x 32 with the draw area the whole screen, nearest
  // sampling and the background filled.
  void Start(bool d3d9) {
    if (d3d9) {
      Offer(Platform::Direct3D9Profile{});
    } else {
      Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    }
    d3d9_ = d3d9;
    ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, d3d9 ? 1 : 0);
    ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
    ASSERT_EQ(ChangeDrawMode(0), 0);
    ASSERT_EQ(ChangeBlendMode(0, 255), 0);
    ASSERT_EQ(ChangeDrawBright(255, 255, 255), 0);
    Fill(0, 0, 640, 480, kBackground);
  }

  void Stop() { EXPECT_EQ(ShutdownLibrary(), 0); }

  static void Fill(int left, int top, int right, int bottom, std::uint32_t colour) {
    ASSERT_EQ(RenderFilledBox(left, top, right, bottom, GetColor3(colour)), 0);
  }
  static std::uint32_t GetColor3(std::uint32_t rgb) {
    return MakeScreenColorCode(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                               static_cast<int>(rgb & 0xFF));
  }

  // A graph of width x height showing `picture`; on the device each of its
  // tiles has its texture.
  int MakeGraph(int width, int height, const Picture& picture) {
    BASEIMAGE image{};
    EXPECT_EQ(CreateRGB8BaseImage(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = picture(x, y);
        SetBaseImagePixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                          static_cast<int>(c & 0xFF), 255);
      }
    }
    const int handle = MakeGraphFromBaseImage(&image, nullptr, 0, nullptr);
    DisposeBaseImage(&image);
    EXPECT_GE(handle, 0);
    if (handle < 0 || !d3d9_) return handle;
    GraphRecord* graph = LookupGraphRecord(handle, 0);
    EXPECT_NE(graph, nullptr);
    if (graph == nullptr || graph->source == nullptr) return -1;
    for (int t = 0; t < graph->source->tileCount; ++t) {
      const GraphTextureRecordD3D9* record = GraphTextureOfTileD3D9(&graph->source->tiles[t]);
      EXPECT_TRUE(record != nullptr && record->Texture != nullptr) << "tile " << t;
    }
    return handle;
  }

  Region Read(int left, int top, int right, int bottom) const {
    Region region{left, top, right, bottom, {}};
    if (d3d9_) {
      FlushVertexBatchD3D9(0);
      const d3d9_run::Readback target = d3d9_run::ReadTarget();
      EXPECT_GE(target.width, right);
      EXPECT_GE(target.height, bottom);
      if (target.width < right || target.height < bottom) return region;
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) region.pixels.push_back(target.At(x, y));
      }
      return region;
    }
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        region.pixels.push_back(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu);
      }
    }
    return region;
  }

  static GraphRecord* Record(int handle) { return LookupGraphRecord(handle, 0); }
  static int Calls() { return GraphicsSystem.drawCallCount; }

  bool d3d9_ = false;
};

// ---- the software path's picture --------------------------------------------------

struct Scene {
  Region clipped, stretched, turned, tiled, single, fast, fastTurn;
};

// The same draws through the front end on both paths: a graph cut by the
// left edge of the draw area, a stretch, a right-angle turn at a whole
// centre, and a graph of two tiles 1:1 and stretched. The two tiles also
// draw turned exactly as the same graph in one tile does (the software
// turns graphs of even sides about another point, a pixel over). The fast
// turn, doubled at angle 0, matches as well; turned a quarter about
// (190, 14) it puts the 8 x 4 graph's centre at (189.5, 13.5): texel (gx,
// gy), centred at (gx - 3.5, gy - 1.5) from there, lands on pixel (191 -
// gy, 10 + gx).
TEST_F(D3D9ImageTest, TheSceneMatchesTheSoftwarePath) {
  auto run = [&](bool d3d9) {
    Scene scene;
    Start(d3d9);
    if (HasFatalFailure()) return scene;
    const int ramp = MakeGraph(8, 4, Ramp);
    const int nine = MakeGraph(3, 3, NineColours);
    EXPECT_GE(ramp, 0);
    EXPECT_GE(nine, 0);
    EXPECT_EQ(ChangeDrawArea(20, 0, 640, 480), 0);
    EXPECT_EQ(RenderGraph(17, 10, ramp, 0), 0);
    EXPECT_EQ(ChangeDrawArea(0, 0, 640, 480), 0);
    EXPECT_EQ(RenderGraphStretched(40, 10, 56, 18, ramp, 0), 0);
    EXPECT_EQ(RenderGraphRotatedF(70.0f, 14.0f, 1.0, kPi / 2.0, nine, 0, 0, 0), 0);
    // Two 4 x 4 tiles.
    const int savedMax = GraphTextureCaps.maxTextureSize;
    GraphTextureCaps.maxTextureSize = 4;
    const int halves = MakeGraph(8, 4, Ramp);
    GraphTextureCaps.maxTextureSize = savedMax;
    EXPECT_GE(halves, 0);
    if (d3d9) {
      EXPECT_EQ(Record(halves)->tileInfoCount, 2);
    }
    EXPECT_EQ(RenderGraph(110, 10, halves, 0), 0);
    EXPECT_EQ(RenderGraphStretched(130, 10, 146, 18, halves, 0), 0);
    EXPECT_EQ(RenderGraphRotatedF(160.0f, 14.0f, 1.0, kPi / 2.0, halves, 0, 0, 0), 0);
    EXPECT_EQ(RenderGraphRotatedFastF(190.0f, 14.0f, 1.0f, static_cast<float>(kPi / 2.0), ramp, 0, 0, 0), 0);
    EXPECT_EQ(RenderGraphRotatedFastF(230.0f, 14.0f, 2.0f, 0.0f, ramp, 0, 0, 0), 0);
    scene.fast = Read(220, 4, 240, 24);
    scene.fastTurn = Read(185, 8, 195, 20);
    scene.clipped = Read(16, 8, 30, 16);
    scene.stretched = Read(38, 8, 58, 20);
    scene.turned = Read(66, 10, 75, 19);
    EXPECT_EQ(RenderGraph(110, 110, ramp, 0), 0);
    EXPECT_EQ(RenderGraphStretched(130, 110, 146, 118, ramp, 0), 0);
    EXPECT_EQ(RenderGraphRotatedF(160.0f, 114.0f, 1.0, kPi / 2.0, ramp, 0, 0, 0), 0);
    scene.tiled = Read(108, 4, 168, 20);
    scene.single = Read(108, 104, 168, 120);
    Stop();
    return scene;
  };
  const Scene soft = run(false);
  ASSERT_FALSE(HasFatalFailure());
  const Scene hard = run(true);
  ASSERT_FALSE(HasFatalFailure());

  // The tiled region is compared left of its turned part (x 150 on).
  for (const auto& [name, s, h, right] : std::vector<std::tuple<const char*, const Region*, const Region*, int>>{
           {"clipped", &soft.clipped, &hard.clipped, soft.clipped.right},
           {"stretched", &soft.stretched, &hard.stretched, soft.stretched.right},
           {"turned", &soft.turned, &hard.turned, soft.turned.right},
           {"tiled", &soft.tiled, &hard.tiled, 150},
           {"fast", &soft.fast, &hard.fast, soft.fast.right}}) {
    ASSERT_EQ(s->pixels.size(), h->pixels.size()) << name;
    for (int y = s->top; y < s->bottom; ++y) {
      for (int x = s->left; x < right; ++x) {
        EXPECT_EQ(s->At(x, y), h->At(x, y)) << name << " at " << x << ", " << y << std::hex << ": software "
                                            << s->At(x, y) << ", device " << h->At(x, y);
      }
    }
  }
  for (int y = hard.fastTurn.top; y < hard.fastTurn.bottom; ++y) {
    for (int x = hard.fastTurn.left; x < hard.fastTurn.right; ++x) {
      const int gx = y - 10, gy = 191 - x;
      const bool inside = gx >= 0 && gx < 8 && gy >= 0 && gy < 4;
      EXPECT_EQ(hard.fastTurn.At(x, y), inside ? Ramp(gx, gy) : kBackground) << x << ", " << y;
    }
  }
  ASSERT_EQ(hard.single.pixels.size(), hard.tiled.pixels.size());
  for (int y = hard.tiled.top; y < hard.tiled.bottom; ++y) {
    for (int x = hard.tiled.left; x < hard.tiled.right; ++x) {
      EXPECT_EQ(hard.tiled.At(x, y), hard.single.At(x, y + 100)) << "two tiles against one at " << x << ", " << y;
    }
  }
  // The part of the graph right of the area's edge kept its place: column 3
  // of the graph on column 20 of the screen.
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(hard.clipped.At(19, 10 + j), kBackground) << j;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hard.clipped.At(20 + i, 10 + j), Ramp(3 + i, j)) << i << ", " << j;
  }
}


// ---- cut by the draw area ---------------------------------------------------------

// An 8 x 4 graph partly left of the draw area's left edge, 1:1 and doubled,
// nearest and filtered: the vertices are cut at the edge on the CPU (the
// 1:1 quad at the area's edge, the stretch half a pixel before it, as its
// pixel centres lie there) with the texture coordinate moved by the same
// distance in texels, so each visible pixel shows the texel it showed
// uncut and nothing lands left of the edge.
TEST_F(D3D9ImageTest, AGraphPartlyLeftOfTheDrawAreaDrawsOnlyItsVisiblePartInPlace) {
  struct Case {
    int areaLeft, x, scale, drawMode;
    float firstX, firstU;  // the top-left vertex after the cut
  };
  // 1:1 at x = -3: the quad starts at -3.5, is cut to 0 (3.5 pixels), u =
  // 3.5 / 8. At x = 17 with the edge at 20 the same. Doubled from x = -6:
  // the quad starts at -6.5, is cut to -0.5 (6 pixels), u = 6 / (8 x 2).
  const Case cases[] = {
      {0, -3, 1, 0, 0.0f, 0.4375f},
      {20, 17, 1, 1, 20.0f, 0.4375f},
      {0, -6, 2, 0, -0.5f, 0.375f},
  };
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int ramp = MakeGraph(8, 4, Ramp);
  ASSERT_GE(ramp, 0);
  ASSERT_EQ(Record(ramp)->tileInfo[0].tile->textureWidth, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "area left " << c.areaLeft << ", x " << c.x << ", scale " << c.scale);
    Fill(0, 0, 640, 480, kBackground);
    ASSERT_EQ(ChangeDrawMode(c.drawMode), 0);
    ASSERT_EQ(ChangeDrawArea(c.areaLeft, 0, 640, 480), 0);
    FlushVertexBatchD3D9(0);
    if (c.scale == 1) {
      ASSERT_EQ(RenderGraph(c.x, 10, ramp, 0), 0);
    } else {
      ASSERT_EQ(RenderGraphStretched(c.x, 10, c.x + 8 * c.scale, 10 + 4 * c.scale, ramp, 0), 0);
    }
    ASSERT_EQ(VertexBatchD3D9.VertexCount, 6);
    const auto* v = reinterpret_cast<const VertexTex2DD3D9*>(VertexBatchD3D9.Buffers[1]);
    EXPECT_FLOAT_EQ(v[0].x, c.firstX);
    EXPECT_FLOAT_EQ(v[0].u, c.firstU);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    const Region r = Read(c.areaLeft - 2, 8, c.x + 8 * c.scale + 2, 12 + 4 * c.scale);
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const int gx = (x - c.x) / c.scale, gy = (y - 10) / c.scale;
        const bool inside = x >= c.areaLeft && x >= c.x && gx < 8 && y >= 10 && gy < 4;
        EXPECT_EQ(r.At(x, y), inside ? Ramp(gx, gy) : kBackground) << x << ", " << y;
      }
    }
  }
  ASSERT_EQ(ChangeDrawArea(0, 0, 640, 480), 0);
  Stop();
}

// ---- four corners -----------------------------------------------------------------

// Corners that make an axis-aligned rectangle draw exactly as the filtered
// stretch onto it: with bilinear sampling every pixel of the 5 x 3 graph
// spread over 32 x 16 (blended colours) equals the stretch's.
TEST_F(D3D9ImageTest, FourCornersOnAnAxisAlignedRectangleDrawAsTheFilteredStretch) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int graph = MakeGraph(5, 3, Ramp);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(ChangeDrawMode(1), 0);
  GraphRecord* g = Record(graph);
  ASSERT_EQ(DrawGraphQuadFloatD3D9(100, 100, 132, 100, 100, 116, 132, 116, g, nullptr, 0, 0), 0);
  ASSERT_EQ(DrawGraphStretchedD3D9(200, 100, 232, 116, 200.0f, 100.0f, 232.0f, 116.0f, g, nullptr, 0, 1), 0);
  const Region quad = Read(98, 98, 134, 118);
  const Region stretch = Read(198, 98, 234, 118);
  int blended = 0;
  for (int y = quad.top; y < quad.bottom; ++y) {
    for (int x = quad.left; x < quad.right; ++x) {
      EXPECT_EQ(quad.At(x, y), stretch.At(x + 100, y)) << x << ", " << y;
      bool texel = quad.At(x, y) == kBackground;
      for (int t = 0; t < 15 && !texel; ++t) texel = quad.At(x, y) == Ramp(t % 5, t / 5);
      if (!texel) ++blended;
    }
  }
  EXPECT_GT(blended, 0) << "the sampling was not filtered";
  EXPECT_EQ(quad.At(99, 100), kBackground);
  EXPECT_EQ(quad.At(100, 99), kBackground);
  EXPECT_NE(quad.At(100, 100), kBackground);
  EXPECT_NE(quad.At(131, 115), kBackground);
  EXPECT_EQ(quad.At(132, 115), kBackground);
  EXPECT_EQ(quad.At(131, 116), kBackground);
  Stop();
}

// A 2 x 1 graph, red | blue, on four corners, in one texture and in two
// tiles of one texel each (each tile then goes where the quad's bilinear
// map sends its corners: the left one onto the quad's left half). The
// symmetric trapezoid is drawn at once as grids of 7 x 7 cells (one draw
// call per tile, nothing left in the batch): the texture follows the
// bilinear map, so u = 1/2 lies on x = 200 on every row. Two triangles would
// bend that line to x = 220 at y = 150 (the middle of the top edge and of
// the diagonal's far half). The parallelogram is one quad per tile in the
// batch (a second tile's texture sends the first one's out), the
// sixteenth-texel inset on its coordinates, its u = 1/2 on the line from
// (200, 255) to (190, 355).
TEST_F(D3D9ImageTest, ATrapezoidIsDrawnAsAGridAndAParallelogramAsOneQuad) {
  struct Case {
    int maxTextureSize;
    int trapezoidCalls, parallelogramCalls;
    float lastX, lastY, lastLeftU, lastRightU;  // the last tile's top-left vertex and its right u
  };
  const Case cases[] = {
      {0, 1, 0, 100.0f, 250.0f, 0.03125f, 0.96875f},
      {1, 2, 1, 200.0f, 255.0f, 0.0625f, 0.9375f},
  };
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "largest texture " << c.maxTextureSize);
    const int savedMax = GraphTextureCaps.maxTextureSize;
    if (c.maxTextureSize > 0) GraphTextureCaps.maxTextureSize = c.maxTextureSize;
    const int graph = MakeGraph(2, 1, [](int x, int) { return x == 0 ? 0xFF0000u : 0x0000FFu; });
    GraphTextureCaps.maxTextureSize = savedMax;
    ASSERT_GE(graph, 0);
    GraphRecord* g = Record(graph);
    ASSERT_EQ(g->tileInfoCount, c.maxTextureSize > 0 ? 2 : 1);
    Fill(0, 0, 640, 480, kBackground);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);

    const int before = Calls();
    ASSERT_EQ(DrawGraphQuadD3D9(100, 100, 300, 100, 140, 200, 260, 200, g, nullptr, 0, 0), 0);
    EXPECT_EQ(Calls(), before + c.trapezoidCalls);
    EXPECT_EQ(VertexBatchD3D9.VertexCount, 0);

    const int parallelogramBefore = Calls();
    ASSERT_EQ(DrawGraphQuadD3D9(100, 250, 300, 260, 90, 350, 290, 360, g, nullptr, 0, 0), 0);
    EXPECT_EQ(Calls(), parallelogramBefore + c.parallelogramCalls);
    ASSERT_EQ(VertexBatchD3D9.VertexCount, 6);
    const auto* v = reinterpret_cast<const VertexTex2DD3D9*>(VertexBatchD3D9.Buffers[1]);
    EXPECT_FLOAT_EQ(v[0].x, c.lastX);
    EXPECT_FLOAT_EQ(v[0].y, c.lastY);
    EXPECT_FLOAT_EQ(v[0].u, c.lastLeftU);
    EXPECT_FLOAT_EQ(v[1].u, c.lastRightU);
    EXPECT_FLOAT_EQ(v[3].x, 290.0f);
    EXPECT_FLOAT_EQ(v[3].y, 360.0f);

    const Region r = Read(80, 95, 320, 365);
    for (const int y : {110, 150, 190}) {
      EXPECT_EQ(r.At(199, y), 0xFF0000u) << y;
      EXPECT_EQ(r.At(201, y), 0x0000FFu) << y;
      EXPECT_EQ(r.At(210, y), 0x0000FFu) << y;
    }
    EXPECT_EQ(r.At(193, 305), 0xFF0000u);
    EXPECT_EQ(r.At(197, 305), 0x0000FFu);
    EXPECT_EQ(r.At(101, 101), 0xFF0000u);
    EXPECT_EQ(r.At(99, 101), kBackground);
  }
  Stop();
}

// With a blend graph set, four free corners place each tile by two affine
// maps, one per half of the quad, half a pixel up and left: the 8 x 4
// graph's corners above its diagonal (top-left, top-right, bottom-left) by
// the map of p1, p2, p3, the bottom-right one by that of p2, p3, p4. The
// corners (100, 100), (140, 100), (100, 120), (150, 130) give (99.5, 99.5),
// (139.5, 99.5), (99.5, 119.5) and (149.5, 129.5), turning clockwise on
// screen: the triangles go 1, 2, 3 and 4, 3, 2. Mirrored left to right the
// turn reverses and corners 2 and 3 change places in both.
TEST_F(D3D9ImageTest, WithABlendGraphFourCornersPlaceTheTilesByTwoAffineHalves) {
  struct Case {
    float p[4][2];
    float expected[6][2];
  };
  const Case cases[] = {
      {{{100, 100}, {140, 100}, {100, 120}, {150, 130}},
       {{99.5f, 99.5f}, {139.5f, 99.5f}, {99.5f, 119.5f}, {149.5f, 129.5f}, {99.5f, 119.5f}, {139.5f, 99.5f}}},
      {{{140, 100}, {100, 100}, {140, 120}, {90, 130}},
       {{139.5f, 99.5f}, {139.5f, 119.5f}, {99.5f, 99.5f}, {89.5f, 129.5f}, {99.5f, 99.5f}, {139.5f, 119.5f}}},
  };
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int ramp = MakeGraph(8, 4, Ramp);
  ASSERT_GE(ramp, 0);
  DrawSettings.blendGraph = ramp;
  for (const Case& c : cases) {
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    ASSERT_EQ(DrawGraphQuadD3D9(c.p[0][0], c.p[0][1], c.p[1][0], c.p[1][1], c.p[2][0], c.p[2][1], c.p[3][0],
                                c.p[3][1], Record(ramp), nullptr, 0, 0),
              0);
    ASSERT_EQ(VertexBatchD3D9.VertexCount, 6);
    const auto* v = reinterpret_cast<const VertexTex2DD3D9*>(VertexBatchD3D9.Buffers[1]);
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(v[i].x, c.expected[i][0]) << i;
      EXPECT_FLOAT_EQ(v[i].y, c.expected[i][1]) << i;
      EXPECT_EQ(v[i].color, DrawColorWordD3D9) << i;
    }
  }
  DrawSettings.blendGraph = -1;
  ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  Stop();
}

// ---- turned graphs ----------------------------------------------------------------

// A 3 x 3 graph of nine colours turned by right angles about the point
// (10, 10) with the pixel snap, sampled bilinearly so that an edge half a
// pixel off would blend neighbouring texels. The texel at offset (a, b)
// from the centre texel lands at offset (-b, a) from pixel (10, 10) after a
// quarter turn clockwise, at (-a, -b) after a half turn and at (b, -a) after
// three quarters; every pixel shows one texel's colour and nothing lands
// around the block. A centre off the whole point is drawn at the whole point.
TEST_F(D3D9ImageTest, ARightAngleTurnOfAThreeByThreeGraphWithTheSnapLandsOnWholePixels) {
  struct Case {
    float x, y;
    int quarters;
  };
  const Case cases[] = {{10.0f, 10.0f, 1}, {10.0f, 10.0f, 2}, {10.0f, 10.0f, 3}, {10.25f, 10.4f, 1}};
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int nine = MakeGraph(3, 3, NineColours);
  ASSERT_GE(nine, 0);
  ASSERT_EQ(ChangeDrawMode(1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "centre " << c.x << ", " << c.y << ", quarters " << c.quarters);
    Fill(0, 0, 640, 480, kBackground);
    ASSERT_EQ(DrawGraphRotatedD3D9(10, 10, c.x, c.y, 1.0, c.quarters * kPi / 2.0, Record(nine), nullptr, 0, 0, 0, 1),
              0);
    const Region r = Read(6, 6, 15, 15);
    std::vector<std::uint32_t> expected(r.pixels.size(), kBackground);
    for (int b = -1; b <= 1; ++b) {
      for (int a = -1; a <= 1; ++a) {
        int dx = a, dy = b;
        for (int q = 0; q < c.quarters; ++q) {
          const int turned = -dy;
          dy = dx;
          dx = turned;
        }
        expected[static_cast<std::size_t>(10 + dy - r.top) * 9 + static_cast<std::size_t>(10 + dx - r.left)] =
            NineColours(1 + a, 1 + b);
      }
    }
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        EXPECT_EQ(r.At(x, y), expected[static_cast<std::size_t>(y - r.top) * 9 + static_cast<std::size_t>(x - r.left)])
            << x << ", " << y;
      }
    }
  }
  Stop();
}

// The turn flags mirror the graph about its centre: the mirrored graph
// covers the same nine pixels, texel offset (a, b) from the centre texel
// landing at (-a, b), (a, -b) or (-a, -b); turned a quarter after the
// mirror, (-a, b) goes on to (-b, -a).
TEST_F(D3D9ImageTest, TheTurnFlagsMirrorTheGraphAboutItsCentre) {
  struct Case {
    int turnX, turnY;
    double angle;
  };
  const Case cases[] = {{1, 0, 0.0}, {0, 1, 0.0}, {1, 1, 0.0}, {1, 0, kPi / 2.0}};
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int nine = MakeGraph(3, 3, NineColours);
  ASSERT_GE(nine, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "turn " << c.turnX << ", " << c.turnY << ", angle " << c.angle);
    Fill(0, 0, 640, 480, kBackground);
    ASSERT_EQ(RenderGraphRotatedF(90.0f, 14.0f, 1.0, c.angle, nine, 0, c.turnX, c.turnY), 0);
    const Region r = Read(87, 11, 94, 18);
    std::vector<std::uint32_t> expected(r.pixels.size(), kBackground);
    for (int b = -1; b <= 1; ++b) {
      for (int a = -1; a <= 1; ++a) {
        int dx = c.turnX != 0 ? -a : a;
        int dy = c.turnY != 0 ? -b : b;
        if (c.angle != 0.0) {
          const int turned = -dy;
          dy = dx;
          dx = turned;
        }
        expected[static_cast<std::size_t>(14 + dy - r.top) * 7 + static_cast<std::size_t>(90 + dx - r.left)] =
            NineColours(1 + a, 1 + b);
      }
    }
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        EXPECT_EQ(r.At(x, y), expected[static_cast<std::size_t>(y - r.top) * 7 + static_cast<std::size_t>(x - r.left)])
            << x << ", " << y;
      }
    }
  }
  Stop();
}

// ---- quads from a list ------------------------------------------------------------

// Two quads of a caller's list: the whole graph 1:1 on the pixels from
// (300, 300) (corners on pixel edges, half a pixel before the centres), and
// the graph's right half mirrored onto 4 x 4 pixels from (320, 300).
TEST_F(D3D9ImageTest, AListOfQuadsDrawsEachWithItsOwnCoordinates) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int ramp = MakeGraph(8, 4, Ramp);
  ASSERT_GE(ramp, 0);
  const GraphVertex vertices[8] = {
      {299.5f, 299.5f, 0.0f, 0.0f},  {307.5f, 299.5f, 1.0f, 0.0f},  {299.5f, 303.5f, 0.0f, 1.0f},
      {307.5f, 303.5f, 1.0f, 1.0f},  {319.5f, 299.5f, 1.0f, 0.0f},  {323.5f, 299.5f, 0.5f, 0.0f},
      {319.5f, 303.5f, 1.0f, 1.0f},  {323.5f, 303.5f, 0.5f, 1.0f},
  };
  const GraphVertexQuadList list{2, vertices, ramp, 0};
  ASSERT_EQ(RenderGraphVertexQuads(&list), 0);
  const Region r = Read(298, 298, 326, 306);
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      std::uint32_t expected = kBackground;
      if (y >= 300 && y < 304 && x >= 300 && x < 308) expected = Ramp(x - 300, y - 300);
      if (y >= 300 && y < 304 && x >= 320 && x < 324) expected = Ramp(7 - (x - 320), y - 300);
      EXPECT_EQ(r.At(x, y), expected) << x << ", " << y;
    }
  }
  Stop();
}

// ---- the batch's texture kinds -------------------------------------------------------

// An image and then a box, with nothing drawn in between: the image's
// textured vertices go out before the box's untextured ones take the batch,
// and both land where they belong.
TEST_F(D3D9ImageTest, AnUntexturedDrawAfterAnImageTakesTheBatchBack) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int ramp = MakeGraph(8, 4, Ramp);
  ASSERT_GE(ramp, 0);
  ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  const int before = Calls();
  ASSERT_EQ(RenderGraph(10, 10, ramp, 0), 0);
  ASSERT_EQ(RenderGraph(30, 10, ramp, 0), 0);
  EXPECT_EQ(Calls(), before) << "two images of one texture share the batch";
  EXPECT_EQ(VertexBatchD3D9.TextureKind, 1);
  Fill(50, 10, 54, 14, 0x00C000);
  EXPECT_EQ(VertexBatchD3D9.TextureKind, 0);
  EXPECT_EQ(Calls(), before + 1);
  ASSERT_EQ(RenderGraph(60, 10, ramp, 0), 0);
  const Region r = Read(8, 8, 70, 16);
  for (int y = 10; y < 14; ++y) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(r.At(10 + i, y), Ramp(i, y - 10)) << i << ", " << y;
      EXPECT_EQ(r.At(30 + i, y), Ramp(i, y - 10)) << i << ", " << y;
      EXPECT_EQ(r.At(60 + i, y), Ramp(i, y - 10)) << i << ", " << y;
    }
    for (int x = 50; x < 54; ++x) EXPECT_EQ(r.At(x, y), 0x00C000u) << x << ", " << y;
    EXPECT_EQ(r.At(54, y), kBackground);
  }
  Stop();
}

// ---- blend-graph coordinates --------------------------------------------------------

// With a blend texture bound, a draw appends blend-textured vertices whose
// second coordinates say where in the blend graph's 16 x 8 texture each
// corner lies: by the corner's place in the graph (plus the offset), or with
// the screen mode by its place on the screen (less the offset). The 8 x 4
// graph at (50, 60): its corners lie at graph x 0 and 8, screen x 49.5 and
// 57.5 (the half-pixel move), y 0 and 4, screen y 59.5 and 63.5.
TEST_F(D3D9ImageTest, ABlendGraphGivesEachCornerItsBlendCoordinates) {
  struct Case {
    int mode, offsetX, offsetY;
    float left, right, top, bottom;  // expected blend u at the left and right, v at the top and bottom
  };
  const Case cases[] = {
      {0, 0, 0, 0.0f, 0.5f, 0.0f, 0.5f},
      {0, 2, 1, 0.125f, 0.625f, 0.125f, 0.625f},
      {1, 0, 0, 49.5f / 16, 57.5f / 16, 59.5f / 8, 63.5f / 8},
      {1, 2, 1, 47.5f / 16, 55.5f / 16, 58.5f / 8, 62.5f / 8},
  };
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int ramp = MakeGraph(8, 4, Ramp);
  const int blend = MakeGraph(16, 8, [](int x, int) { return static_cast<std::uint32_t>(x * 16) * 0x010101u; });
  ASSERT_GE(ramp, 0);
  ASSERT_GE(blend, 0);
  GraphRecord* blendRecord = Record(blend);
  ASSERT_EQ(blendRecord->tileInfo[0].tile->textureWidth, 16);
  ASSERT_EQ(blendRecord->tileInfo[0].tile->textureHeight, 8);
  const int ratio = 128;
  ASSERT_EQ(SetDrawBlendGraphParamD3D9(0, &ratio), 0);
  auto* blendTexture = static_cast<IDirect3DTexture9*>(GraphTextureOfTileD3D9(blendRecord->tileInfo[0].tile)->Texture);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", offset " << c.offsetX << ", " << c.offsetY);
    D3D9ImageOptions = D3D9ImageOptionsInfo{c.mode, c.offsetX, c.offsetY};
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    ASSERT_EQ(SetDrawBlendTextureD3D9(blendTexture, 16, 8), 0);
    ASSERT_EQ(DrawGraphUnscaledD3D9(50, 60, 50.0f, 60.0f, Record(ramp), blendRecord, 0, 1), 0);
    ASSERT_EQ(VertexBatchD3D9.TextureKind, 2);
    ASSERT_EQ(VertexBatchD3D9.VertexCount, 6);
    const auto* v = reinterpret_cast<const VertexBlend2DD3D9*>(VertexBatchD3D9.Buffers[2]);
    // Top-left, top-right, bottom-left, bottom-right.
    const float expected[4][2] = {{c.left, c.top}, {c.right, c.top}, {c.left, c.bottom}, {c.right, c.bottom}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(v[k].blendU, expected[k][0]) << k;
      EXPECT_FLOAT_EQ(v[k].blendV, expected[k][1]) << k;
    }
    EXPECT_FLOAT_EQ(v[0].x, 49.5f);
    EXPECT_FLOAT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[0].specular, 0xFFFFFFFFu) << "the preset second colour";
  }
  ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  ASSERT_EQ(SetDrawBlendTextureD3D9(nullptr, 0, 0), 0);
  Stop();
}

// ---- refusals ---------------------------------------------------------------------

// What every draw refuses, with nothing drawn or left in the batch: a graph
// without tiles or without textures, a stretch without width or height, a
// scale of 0, a list for a graph of two tiles; and the grid's own limits.
TEST_F(D3D9ImageTest, DrawsRefuseWhatTheyCannotDraw) {
  VertexTex2DD3D9 grid[4] = {};
  EXPECT_EQ(DrawGridMeshD3D9(grid, 2, 2), 0) << "no device";
  GraphRecord empty{};
  EXPECT_EQ(DrawGraphUnscaledD3D9(0, 0, 0.0f, 0.0f, &empty, nullptr, 0, 1), -1) << "no device";

  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int ramp = MakeGraph(8, 4, Ramp);
  ASSERT_GE(ramp, 0);
  GraphRecord* g = Record(ramp);
  // The same graph as one whose tile has no texture (yet).
  GraphBackEndTexture emptySlots{};
  GraphTextureTile bareTile = *g->tileInfo[0].tile;
  bareTile.texture = &emptySlots;
  GraphRecord bare = *g;
  bare.tileInfo[0].tile = &bareTile;
  GraphRecord* noTexture = &bare;
  GraphRecord twoTiles = *g;
  twoTiles.tileInfoCount = 2;
  twoTiles.tileInfo[1] = twoTiles.tileInfo[0];
  const GraphVertex quad[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 4, 0, 1}, {8, 4, 1, 1}};
  const GraphVertexQuadList list{1, quad, ramp, 0};
  const GraphVertexQuadList noVertices{1, nullptr, ramp, 0};

  FlushVertexBatchD3D9(0);
  const int before = Calls();
  const std::vector<std::pair<const char*, std::function<int()>>> refusals = {
      {"1:1 without tiles", [&] { return DrawGraphUnscaledD3D9(0, 0, 0, 0, &empty, nullptr, 0, 1); }},
      {"1:1 without a graph", [&] { return DrawGraphUnscaledD3D9(0, 0, 0, 0, nullptr, nullptr, 0, 1); }},
      {"1:1 without textures", [&] { return DrawGraphUnscaledD3D9(0, 0, 0, 0, noTexture, nullptr, 0, 1); }},
      {"stretch without width", [&] { return DrawGraphStretchedD3D9(10, 10, 10, 40, 10, 10, 10, 40, g, nullptr, 0, 1); }},
      {"stretch without height", [&] { return DrawGraphStretchedD3D9(10, 10, 40, 10, 10, 10, 40, 10, g, nullptr, 0, 1); }},
      {"four corners without textures", [&] { return DrawGraphQuadD3D9(0, 0, 8, 0, 0, 4, 8, 4, noTexture, nullptr, 0, 0); }},
      {"float corners without tiles", [&] { return DrawGraphQuadFloatD3D9(0, 0, 9, 0, 0, 4, 8, 4, &empty, nullptr, 0, 0); }},
      {"tile without texture", [&] { return DrawTexturedQuadD3D9(0, 0, 8, 0, 0, 4, 8, 4, &noTexture->tileInfo[0], 0); }},
      {"tile missing", [&] { return DrawTexturedQuadD3D9(0, 0, 8, 0, 0, 4, 8, 4, nullptr, 0); }},
      {"turn at scale 0", [&] { return DrawGraphRotatedD3D9(10, 10, 10, 10, 0.0, 1.0, g, nullptr, 0, 0, 0, 0); }},
      {"fast turn at scale 0", [&] { return DrawGraphRotatedFastD3D9(10, 10, 0.0f, 1.0f, g, nullptr, 0, 0, 0); }},
      {"turn without textures", [&] { return DrawGraphRotatedD3D9(10, 10, 10, 10, 1.0, 1.0, noTexture, nullptr, 0, 0, 0, 0); }},
      {"list for two tiles", [&] { return DrawTexturedVerticesD3D9(&list, &twoTiles, nullptr); }},
      {"list without vertices", [&] { return DrawTexturedVerticesD3D9(&noVertices, g, nullptr); }},
      {"no list", [&] { return DrawTexturedVerticesD3D9(nullptr, g, nullptr); }},
      {"grid of one column", [&] { return DrawGridMeshD3D9(grid, 1, 4); }},
      {"grid of one row", [&] { return DrawGridMeshD3D9(grid, 4, 1); }},
      {"grid row pair past one call", [&] { return DrawGridMeshD3D9(grid, 500, 2); }},
      {"grid past 16-bit indices", [&] { return DrawGridMeshD3D9(grid, 300, 300); }},
  };
  for (const auto& [name, draw] : refusals) {
    EXPECT_EQ(draw(), -1) << name;
    EXPECT_EQ(VertexBatchD3D9.VertexCount, 0) << name;
  }
  EXPECT_EQ(Calls(), before);
  Stop();
}

}  // namespace
