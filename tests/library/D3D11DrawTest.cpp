// Graphs drawn 1:1, stretched, onto four corners and rotated on the
// Direct3D 11 back end, on the whole library started headless (a real
// device over the process's one GL context), against the same scene drawn
// on the software path in the same process.
//
// Expected vertices are worked out by hand from the geometry rules written
// beside each case; expected pixels come from the images the test writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Draw.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11RunSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  int r, g, b;
};

// A 16 x 16 opaque sprite: red and green step with x and y, blue mixes both.
Rgb SpritePixel(int x, int y) { return Rgb{16 * x + 8, 16 * y + 8, (x * 37 + y * 11) % 256}; }
// The same with the default transparent colour, black, on every fifth
// diagonal.
bool IsKeyed(int x, int y) { return (x + y) % 5 == 0; }
// An RGBA sprite: alpha 217 on the left half, 255 on the right, 0 on row 0.
int SpriteAlpha(int x, int y) { return y == 0 ? 0 : (x < 8 ? 217 : 255); }

image_test::PngDesc SpritePng(int kind) {
  image_test::PngDesc png;
  png.width = 16;
  png.height = 16;
  png.colorType = kind == 2 ? 6 : 2;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      Rgb c = SpritePixel(x, y);
      if (kind == 1 && IsKeyed(x, y)) c = Rgb{0, 0, 0};
      if (kind == 3) c = Rgb{255 - 16 * x, 40 + 8 * y, 200};
      png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(c.r), static_cast<std::uint16_t>(c.g),
                                             static_cast<std::uint16_t>(c.b)});
      if (kind == 2) png.samples.push_back(static_cast<std::uint16_t>(SpriteAlpha(x, y)));
    }
  }
  return png;
}

// An RGB image of width x height whose pixel (x, y) is colour(x, y).
template <class ColourFn>
image_test::PngDesc RgbPng(int width, int height, ColourFn colour) {
  image_test::PngDesc png;
  png.width = width;
  png.height = height;
  png.colorType = 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(c.r), static_cast<std::uint16_t>(c.g),
                                             static_cast<std::uint16_t>(c.b)});
    }
  }
  return png;
}

// 32 x 16, red on the left half and blue on the right: which way a turn went
// shows in the colours.
image_test::PngDesc HalvesPng() {
  return RgbPng(32, 16, [](int x, int) { return x < 16 ? Rgb{220, 60, 30} : Rgb{20, 60, 230}; });
}

std::uint32_t Pack(const Rgb& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b);
}

using image_test::Region;

// A rectangle of the draw target read back as 0xRRGGBB, row-major.
Region ReadRegion(int left, int top, int right, int bottom) {
  Region region{left, top, right, bottom, {}};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      region.pixels.push_back(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu);
    }
  }
  return region;
}

// Whether the 16 x 16 square at (left, top) of the draw target shows
// colour(x, y) at each of its pixels (x, y).
template <class ColourFn>
testing::AssertionResult ShowsSprite(int left, int top, ColourFn colour) {
  const Region region = ReadRegion(left, top, left + 16, top + 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (region.At(left + x, top + y) != Pack(colour(x, y))) {
        return testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                           << region.At(left + x, top + y);
      }
    }
  }
  return testing::AssertionSuccess();
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

class D3D11DrawTest : public d3d11_run::D3D11RunTest {
 protected:
  void TearDown() override {
    D3D11DrawOptions = D3D11DrawOptionsInfo{};
    ClearGraphRestoreCallback();
    D3D11RunTest::TearDown();
  }

  // On either path, drawing into the back screen.
  void Start(bool d3d11) {
    D3D11RunTest::Start(d3d11);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  }

  int LoadPng(const char* name, const image_test::PngDesc& png) {
    memory_test::WriteHostFile(folder_ / name, image_test::EncodePng(png));
    const std::u16string path = PathOf(name);
    return LoadGraphFromFileW(reinterpret_cast<const WCHAR*>(path.c_str()), 0, 0, 0);
  }

  // The draw bright and blend mode; the back end's vertex colour follows
  // them through the front end's colour entry where that is plugged.
  static void Colour(int mode, int param, int r, int g, int b) {
    ChangeBlendMode(mode, param);
    ChangeDrawBright(r, g, b);
    if (GraphicsApiType == 2 && Direct3D11BackEnd.applyDrawColorState == nullptr) UpdateDrawDiffuseColorD3D11();
  }

  static void Clear(int r, int g, int b) {
    SetBackgroundColor(r, g, b, 255);
    EraseDrawTarget();
  }

  // The sprite and a second 16 x 16 image loaded, the second recorded as the
  // front end's blend-graph entry records a blend graph: its texture with
  // its size, and a crossfade at 128. Call through ASSERT_NO_FATAL_FAILURE.
  void LoadWithBlendGraph(GraphRecord** record, GraphRecord** blendRecord) {
    const int graph = LoadPng("opaque.png", SpritePng(0));
    const int blend = LoadPng("other.png", SpritePng(3));
    ASSERT_GE(graph, 0);
    ASSERT_GE(blend, 0);
    *record = LookupGraphRecord(graph, 0);
    *blendRecord = LookupGraphRecord(blend, 0);
    ASSERT_NE(*record, nullptr);
    ASSERT_NE(*blendRecord, nullptr);
    const GraphTileDrawInfo& blendPiece = GraphTilePieces(*blendRecord)[0];
    GraphTextureD3D11* blendTexture = GraphTextureOfTileD3D11(blendPiece.tile);
    ASSERT_NE(blendTexture, nullptr);
    ASSERT_EQ(blendPiece.tile->textureWidth, 16);
    ASSERT_EQ(SetDrawBlendTextureD3D11(blendTexture->Texture, blendTexture->ShaderView, 16, 16), 0);
    const int ratio = 128;
    ASSERT_EQ(SetDrawBlendGraphParamD3D11(0, &ratio), 0);
  }

  // The vertices the batch holds now, read from its mapped buffer.
  static std::vector<Vertex2DD3D11> BatchVertices() {
    const VertexBatchD3D11& b = VertexBatch;
    const Vertex2DD3D11* at = reinterpret_cast<const Vertex2DD3D11*>(b.MappedBase);
    if (at == nullptr || b.TextureUse != 1) return {};
    return std::vector<Vertex2DD3D11>(at, at + b.VertexCount);
  }
};

// ---- pixel parity with the software path -------------------------------------------

struct Scene {
  Region modes, sprites, rotated;
  std::vector<std::uint32_t> spotReads;
};

TEST_F(D3D11DrawTest, TheSceneMatchesTheSoftwarePath) {
  const std::vector<std::pair<int, int>> modes = {{0, 255}, {1, 100}, {2, 255}, {4, 255}, {10, 255}, {11, 255}};
  auto run = [&](bool d3d11) {
    Scene scene;
    Start(d3d11);
    if (HasFatalFailure()) return scene;
    const int opaque = LoadPng("opaque.png", SpritePng(0));
    const int keyed = LoadPng("keyed.png", SpritePng(1));
    const int alpha = LoadPng("alpha.png", SpritePng(2));
    const int other = LoadPng("other.png", SpritePng(3));
    const int halves = LoadPng("halves.png", HalvesPng());
    EXPECT_GE(opaque, 0);
    EXPECT_GE(keyed, 0);
    EXPECT_GE(alpha, 0);
    EXPECT_GE(other, 0);
    EXPECT_GE(halves, 0);
    Clear(60, 90, 120);
    for (std::size_t i = 0; i < modes.size(); ++i) {
      Colour(modes[i].first, modes[i].second, 255, 128, 0);
      EXPECT_EQ(RenderGraph(10 + 24 * static_cast<int>(i), 10, opaque, 0), 0);
    }
    Colour(0, 255, 255, 255, 255);
    EXPECT_EQ(RenderGraph(10, 40, keyed, 1), 0);
    EXPECT_EQ(RenderGraphStretched(40, 40, 72, 72, opaque, 0), 0);
    // Rows 4..11 of the opaque sprite, columns 4..11, into the other sprite at (2, 3).
    EXPECT_EQ(CopyGraphRectToGraph(opaque, 0, 0, 4, 4, 12, 12, 2, 3, other), 0);
    EXPECT_EQ(RenderGraph(80, 40, other, 0), 0);
    Colour(1, 251, 255, 255, 255);
    EXPECT_EQ(RenderGraph(110, 40, alpha, 1), 0);
    Colour(0, 255, 255, 255, 255);
    EXPECT_EQ(RenderGraphRotatedF(200.0f, 60.0f, 1.0, kPi / 6.0, halves, 0, 0, 0), 0);
    FlushVertexBatch(0);
    scene.modes = ReadRegion(8, 8, 8 + 24 * 6, 28);
    scene.sprites = ReadRegion(8, 38, 130, 74);
    scene.rotated = ReadRegion(176, 40, 224, 80);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {45, 50}, {2, 2}}) {
      scene.spotReads.push_back(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)));
    }
    EXPECT_EQ(ShutdownLibrary(), 0);
    return scene;
  };
  const Scene soft = run(false);
  ASSERT_FALSE(HasFatalFailure());
  const Scene hard = run(true);
  ASSERT_FALSE(HasFatalFailure());

  // The software picture is what the rules say: the clear, the opaque
  // sprite at bright (255, 128, 0) in mode 0, the key left out.
  EXPECT_EQ(soft.sprites.At(8, 38), 0x3C5A78u);
  const Rgb p = SpritePixel(3, 5);
  EXPECT_LE(ChannelDistance(soft.modes.At(13, 15), Pack(Rgb{p.r, p.g * 128 / 255, 0})), 1);
  EXPECT_EQ(soft.sprites.At(10, 40), 0x3C5A78u);  // keyed corner (0, 0)

  // Modes: exact in mode 0, within 2 per channel in the others (rounding).
  for (int y = soft.modes.top; y < soft.modes.bottom; ++y) {
    for (int x = soft.modes.left; x < soft.modes.right; ++x) {
      const int mode = (x - 10) >= 0 ? (x - 10) / 24 : 0;
      const int tolerance = mode == 0 ? 0 : 2;
      EXPECT_LE(ChannelDistance(soft.modes.At(x, y), hard.modes.At(x, y)), tolerance)
          << "mode " << modes[static_cast<std::size_t>(std::min(mode, 5))].first << " at " << x << ", " << y
          << std::hex << ": " << soft.modes.At(x, y) << " against " << hard.modes.At(x, y);
    }
  }
  // Keyed sprite, x2 stretch and copy exact; the alpha sprite within 3.
  for (int y = soft.sprites.top; y < soft.sprites.bottom; ++y) {
    for (int x = soft.sprites.left; x < soft.sprites.right; ++x) {
      const int tolerance = x >= 108 ? 3 : 0;
      EXPECT_LE(ChannelDistance(soft.sprites.At(x, y), hard.sprites.At(x, y)), tolerance)
          << x << ", " << y << std::hex << ": " << soft.sprites.At(x, y) << " against " << hard.sprites.At(x, y);
    }
  }
  // The turned image: equal away from its edges (where the software
  // picture changes colour within one pixel).
  int edgeDifferences = 0;
  for (int y = soft.rotated.top + 1; y < soft.rotated.bottom - 1; ++y) {
    for (int x = soft.rotated.left + 1; x < soft.rotated.right - 1; ++x) {
      if (soft.rotated.At(x, y) == hard.rotated.At(x, y)) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) edge = edge || soft.rotated.At(x + dx, y + dy) != soft.rotated.At(x, y);
      }
      EXPECT_TRUE(edge) << "inside the turned image at " << x << ", " << y << std::hex << ": "
                        << soft.rotated.At(x, y) << " against " << hard.rotated.At(x, y);
      ++edgeDifferences;
    }
  }
  // The turn put red above-left of the centre on both paths: (200 - 6, 60 - 3)
  // lies in the left half, (200 + 6, 60 + 3) in the right.
  for (const Scene* scene : {&soft, &hard}) {
    EXPECT_EQ(scene->rotated.At(194, 57), 0xDC3C1Eu);
    EXPECT_EQ(scene->rotated.At(206, 63), 0x143CE6u);
  }
  EXPECT_EQ(soft.spotReads, hard.spotReads);
}

// ---- geometry the batch receives ------------------------------------------------------

// A 3 x 3 graph turned by pi/2 at the whole position (10, 10), scale 1, with
// the pixel snap: both sides odd, so the centre is (9.5, 9.5) and the half
// sides 1.5. The top-left corner (-1.5, -1.5) turns to (1.5, -1.5) + centre =
// (11, 8), the top-right (1.5, -1.5) to (11, 11); the bottom corners mirror
// them through the centre: bottom-right (8, 11), bottom-left (8, 8). Every x
// and y lies on a whole pixel next to an equal one, so all move by -0.5. At
// ten degrees nothing is snapped: the corners are the turned ones.
TEST_F(D3D11DrawTest, ATurnOfARightAngleWithTheSnapMovesEveryCornerHalfAPixel) {
  Start(true);
  const int graph = LoadPng("three.png", RgbPng(3, 3, [](int, int) { return Rgb{100, 100, 100}; }));
  ASSERT_GE(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);

  ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
  ASSERT_EQ(DrawGraphRotatedD3D11(10, 10, 10.0f, 10.0f, 1.0, kPi / 2.0, record, nullptr, 0, 0, 0, 1), 0);
  std::vector<Vertex2DD3D11> v = BatchVertices();
  ASSERT_EQ(v.size(), 6u);
  // Order: top-left, top-right, bottom-left, bottom-right, bottom-left, top-right.
  const float expected[6][2] = {{10.5f, 7.5f}, {10.5f, 10.5f}, {7.5f, 7.5f}, {7.5f, 10.5f}, {7.5f, 7.5f}, {10.5f, 10.5f}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(v[i].x, expected[i][0], 1e-4) << i;
    EXPECT_NEAR(v[i].y, expected[i][1], 1e-4) << i;
  }

  ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
  const double a = 10.0 * kPi / 180.0;
  ASSERT_EQ(DrawGraphRotatedD3D11(10, 10, 10.0f, 10.0f, 1.0, a, record, nullptr, 0, 0, 0, 1), 0);
  v = BatchVertices();
  ASSERT_EQ(v.size(), 6u);
  const double c = std::cos(a), s = std::sin(a);
  EXPECT_NEAR(v[0].x, -1.5 * c + 1.5 * s + 9.5, 1e-4);
  EXPECT_NEAR(v[0].y, -1.5 * c - 1.5 * s + 9.5, 1e-4);
  EXPECT_NEAR(v[1].x, 1.5 * c + 1.5 * s + 9.5, 1e-4);
  EXPECT_NEAR(v[1].y, -1.5 * c + 1.5 * s + 9.5, 1e-4);
}

// A trapezoid goes out at once as an 8 x 8 grid (7 x 7 cells) in one draw
// call; a parallelogram is one quad in the batch. The grid's row 3 lies 3/7
// of the way down both sides: with corners (0, 0), (70, 0), (-14, 70),
// (84, 70) its ends are (-6, 30) and (76, 30), and column 2 is 2/7 of the way
// across: x = -6 + 82 x 2/7 = 17.428571.
TEST_F(D3D11DrawTest, ATrapezoidIsDrawnAsAGridAndAParallelogramAsOneQuad) {
  Start(true);
  const int graph = LoadPng("opaque.png", SpritePng(0));
  ASSERT_GE(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);

  ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
  const int before = GraphicsSystem.drawCallCount;
  // RenderGraphQuadF takes its corners around the quad: TL, TR, BR, BL.
  ASSERT_EQ(RenderGraphQuadF(100, 100, 170, 100, 184, 170, 86, 170, graph, 0), 0);
  EXPECT_EQ(VertexBatch.VertexCount, 0);
  EXPECT_EQ(GraphicsSystem.drawCallCount, before + 1);

  Vertex2DD3D11 grid[D3D11_QUAD_GRID_SIDE * D3D11_QUAD_GRID_SIDE];
  BuildQuadGridD3D11(0, 0, 70, 0, -14, 70, 84, 70, &GraphTilePieces(record)[0], grid);
  EXPECT_NEAR(grid[3 * 8 + 2].x, 17.428571f, 1e-4);
  EXPECT_NEAR(grid[3 * 8 + 2].y, 30.0f, 1e-4);
  EXPECT_NEAR(grid[7].x, 70.0f, 1e-4);
  EXPECT_NEAR(grid[7 * 8].x, -14.0f, 1e-4);
  EXPECT_NEAR(grid[7 * 8].y, 70.0f, 1e-4);

  // The grid shows the image: the pixel under the trapezoid's first row and
  // column is the sprite's (0, 0).
  FlushVertexBatch(0);
  EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(101, 101)) & 0xFFFFFFu, Pack(SpritePixel(0, 0)));

  ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
  const int parallelogramBefore = GraphicsSystem.drawCallCount;
  ASSERT_EQ(RenderGraphQuadF(300, 100, 370, 110, 370, 180, 300, 170, graph, 0), 0);
  EXPECT_EQ(VertexBatch.VertexCount, 6);
  EXPECT_EQ(GraphicsSystem.drawCallCount, parallelogramBefore);
}

// Refusals: a stretch to no width or height and a turn at scale 0 draw
// nothing and answer -1; so does every draw without a device.
TEST_F(D3D11DrawTest, EmptyStretchesAndScaleZeroAreRefused) {
  Start(true);
  const int graph = LoadPng("opaque.png", SpritePng(0));
  ASSERT_GE(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
  EXPECT_EQ(DrawGraphStretchedD3D11(10, 10, 10, 40, 10.0f, 10.0f, 10.0f, 40.0f, record, nullptr, 0, 1), -1);
  EXPECT_EQ(DrawGraphStretchedD3D11(10, 10, 40, 10, 10.0f, 10.0f, 40.0f, 10.0f, record, nullptr, 0, 1), -1);
  EXPECT_EQ(DrawGraphRotatedD3D11(10, 10, 10.0f, 10.0f, 0.0, 1.0, record, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(DrawGraphRotatedFastD3D11(10, 10, 10.0f, 10.0f, 0.0f, 1.0f, record, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(VertexBatch.VertexCount, 0);
  ASSERT_EQ(ShutdownLibrary(), 0);

  ASSERT_EQ(D3D11Interfaces.Device, nullptr);
  GraphRecord empty{};
  EXPECT_EQ(DrawGraphUnscaledD3D11(0, 0, 0.0f, 0.0f, &empty, nullptr, 0, 1), -1);
  EXPECT_EQ(DrawGraphStretchedD3D11(0, 0, 4, 4, 0.0f, 0.0f, 4.0f, 4.0f, &empty, nullptr, 0, 1), -1);
  EXPECT_EQ(DrawGraphQuadD3D11(0, 0, 4, 0, 0, 4, 4, 4, &empty, nullptr, 0, 0), -1);
  EXPECT_EQ(DrawGraphRotatedD3D11(0, 0, 0.0f, 0.0f, 1.0, 0.5, &empty, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(DrawGraphRotatedFastD3D11(0, 0, 0.0f, 0.0f, 1.0f, 0.5f, &empty, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(DrawQuadrangleD3D11(0, 0, 4, 0, 4, 4, 0, 4, 0xFFFFFFFFu, 1), -1);
}

// A sprite half outside the draw area (100, 100)-(200, 200) draws its right
// half where it belongs: 1:1 at x = 92 the pixel at 100 + i is image column
// 8 + i; stretched x2 from x = 84 the pixel at 100 + 2i is column 8 + i.
// Nothing lands left of the area.
TEST_F(D3D11DrawTest, ClippingAtTheDrawAreaKeepsTexelsInPlace) {
  Start(true);
  const int graph = LoadPng("opaque.png", SpritePng(0));
  ASSERT_GE(graph, 0);
  Clear(0, 0, 0);
  ASSERT_EQ(ChangeDrawArea(100, 100, 200, 200), 0);
  ASSERT_EQ(RenderGraph(92, 120, graph, 0), 0);
  ASSERT_EQ(RenderGraphStretched(84, 150, 116, 182, graph, 0), 0);
  FlushVertexBatch(0);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(99, 120 + row)) & 0xFFFFFFu, 0u) << row;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(100 + i, 120 + row)) & 0xFFFFFFu,
                Pack(SpritePixel(8 + i, row)))
          << "1:1 column " << i << " row " << row;
      EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(100 + 2 * i + 1, 150 + 2 * row)) & 0xFFFFFFu,
                Pack(SpritePixel(8 + i, row)))
          << "x2 column " << i << " row " << row;
    }
  }
}

// A device change drops the device's state; the next draw with the same
// settings (mode 1 at 128, bright 255, 128, 0) looks as before it.
TEST_F(D3D11DrawTest, AfterADeviceChangeTheNextDrawLooksAsBefore) {
  Start(true);
  const int graph = LoadPng("opaque.png", SpritePng(0));
  ASSERT_GE(graph, 0);
  auto draw = [&] {
    Clear(60, 90, 120);
    EXPECT_EQ(RenderGraph(20, 20, graph, 0), 0);
    FlushVertexBatch(0);
    return ReadRegion(18, 18, 38, 38);
  };
  Colour(1, 128, 255, 128, 0);
  const Region before = draw();
  // Half of (8, 8, 0) x bright over the clear: not the clear and not the sprite.
  const Rgb p = SpritePixel(0, 0);
  EXPECT_LE(ChannelDistance(before.At(20, 20), Pack(Rgb{(p.r * 128 + 60 * 127) / 255, (p.g * 128 / 255 * 128 + 90 * 127) / 255,
                                                          (0 * 128 + 120 * 127) / 255})),
            2);
  ASSERT_EQ(RestoreOrChangeGraphicsSetup(1, 640, 480, 32, 0), 0);
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  const Region after = draw();
  EXPECT_EQ(before.pixels, after.pixels);
}

// What restoring the graphs changes on the device is put back from the cache
// afterwards: a restore routine that leaves the device drawing into a 1 x 1
// viewport, set straight on the context where the cache does not see it,
// changes nothing of the next draw, the sprite 1:1 in blend mode 0 at full
// bright.
TEST_F(D3D11DrawTest, WhatTheGraphRestoreLeavesOnTheDeviceIsPutBackFromTheCache) {
  Start(true);
  const int graph = LoadPng("opaque.png", SpritePng(0));
  ASSERT_GE(graph, 0);
  ASSERT_EQ(SetGraphRestoreCallback([] {
              const D3D11_VIEWPORT corner{0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
              D3D11DeviceContextRSSetViewports(1, &corner);
              RestoreGraphsFromSources();
            }),
            0);
  ASSERT_EQ(RestoreGraphicsSystem(), 0);
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  Colour(0, 255, 255, 255, 255);
  Clear(0, 0, 0);
  ASSERT_EQ(RenderGraph(20, 20, graph, 0), 0);
  FlushVertexBatch(0);
  EXPECT_TRUE(ShowsSprite(20, 20, SpritePixel));
}

// A graph deleted once drawn leaves no texture recorded for the next draws:
// a graph loaded after it in the same frame (its texture may well be made
// where the deleted one was) is bound and shows its own pixels. The first
// graph's quad went out before its texture did, so it shows too. Both are
// drawn 1:1 in blend mode 0 at full bright: the pixels are the images'.
TEST_F(D3D11DrawTest, AGraphLoadedAfterADrawnGraphIsDeletedShowsItsOwnPixels) {
  Start(true);
  Colour(0, 255, 255, 255, 255);
  Clear(0, 0, 0);
  const int first = LoadPng("first.png", SpritePng(0));
  ASSERT_GE(first, 0);
  ASSERT_EQ(RenderGraph(20, 20, first, 0), 0);
  ASSERT_EQ(DeleteGraph(first), 0);
  EXPECT_EQ(D3D11DrawSettings.drawTexture, nullptr);
  EXPECT_EQ(D3D11DrawSettings.drawTextureView, nullptr);

  const int second = LoadPng("second.png", SpritePng(3));
  ASSERT_GE(second, 0);
  ASSERT_EQ(RenderGraph(60, 20, second, 0), 0);
  FlushVertexBatch(0);
  EXPECT_TRUE(ShowsSprite(20, 20, SpritePixel));
  EXPECT_TRUE(ShowsSprite(60, 20, [](int x, int y) { return Rgb{255 - 16 * x, 40 + 8 * y, 200}; }));
  DeleteGraph(second);
}

// After each present the back end forces its whole state onto the device
// again and prepares the draw state anew. A quad queued before that goes out
// with the state it was queued under, not dropped; one queued after it draws
// as before. Both are the sprite 1:1 in blend mode 0 at full bright.
TEST_F(D3D11DrawTest, AQuadQueuedBeforeTheStateIsPutBackAfterAPresentStillShows) {
  Start(true);
  Colour(0, 255, 255, 255, 255);
  Clear(0, 0, 0);
  const int graph = LoadPng("opaque.png", SpritePng(0));
  ASSERT_GE(graph, 0);
  ASSERT_EQ(RenderGraph(20, 20, graph, 0), 0);
  ASSERT_EQ(VertexBatch.VertexCount, 6);
  ASSERT_EQ(ReapplyDeviceDrawState(), 0);
  ASSERT_EQ(RenderGraph(60, 20, graph, 0), 0);
  FlushVertexBatch(0);
  EXPECT_TRUE(ShowsSprite(20, 20, SpritePixel));
  EXPECT_TRUE(ShowsSprite(60, 20, SpritePixel));
}

// With a blend texture bound the draw writes VERTEX_BLENDTEX_2D: the blend
// coordinates follow the graph (0 at its left edge, 1 at its right for a
// 16-pixel blend texture) or, in screen mode, the screen (x = 50 gives
// 50 / 16 = 3.125).
TEST_F(D3D11DrawTest, ABlendGraphGivesEachVertexItsBlendCoordinates) {
  Start(true);
  GraphRecord* record = nullptr;
  GraphRecord* blendRecord = nullptr;
  ASSERT_NO_FATAL_FAILURE(LoadWithBlendGraph(&record, &blendRecord));

  struct Case {
    int screenMode;
    float leftU, rightU, topV;
  };
  for (const Case& c : {Case{0, 0.0f, 1.0f, 0.0f}, Case{1, 50.0f / 16.0f, 66.0f / 16.0f, 60.0f / 16.0f}}) {
    SCOPED_TRACE(c.screenMode);
    D3D11DrawOptions.blendPositionMode = c.screenMode;
    ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
    ASSERT_EQ(DrawGraphUnscaledD3D11(50, 60, 50.0f, 60.0f, record, blendRecord, 0, 1), 0);
    ASSERT_EQ(VertexBatch.TextureUse, 2);
    ASSERT_EQ(VertexBatch.VertexCount, 6);
    const VertexBlend2DD3D11* v = reinterpret_cast<const VertexBlend2DD3D11*>(VertexBatch.MappedBase);
    EXPECT_FLOAT_EQ(v[0].x, 50.0f);
    EXPECT_FLOAT_EQ(v[0].blendU, c.leftU);
    EXPECT_FLOAT_EQ(v[0].blendV, c.topV);
    EXPECT_FLOAT_EQ(v[1].blendU, c.rightU);
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
  }
}

// A blend graph deleted once drawn leaves no blend pair recorded: its
// texture and view are forgotten with the view (a graph made later at the
// same addresses would otherwise never be bound as the blend texture), and
// the next draw chooses its shaders again. The front end has no blend graph
// selected that the deletion would deselect first.
TEST_F(D3D11DrawTest, ABlendGraphDeletedOnceDrawnLeavesNoBlendTextureRecorded) {
  Start(true);
  GraphRecord* record = nullptr;
  GraphRecord* blendRecord = nullptr;
  ASSERT_NO_FATAL_FAILURE(LoadWithBlendGraph(&record, &blendRecord));
  ASSERT_EQ(DrawGraphUnscaledD3D11(50, 60, 50.0f, 60.0f, record, blendRecord, 0, 1), 0);
  ASSERT_EQ(VertexBatch.TextureUse, 2);
  ASSERT_EQ(DrawSettings.blendGraph, -1);

  D3D11DrawSettings.drawBlendSettingsChanged = 0;
  ASSERT_EQ(DeleteGraph(blendRecord->header.Handle), 0);
  EXPECT_EQ(D3D11DrawSettings.blendTexture, nullptr);
  EXPECT_EQ(D3D11DrawSettings.blendTextureView, nullptr);
  EXPECT_EQ(D3D11DrawSettings.drawBlendSettingsChanged, 1);
}

// The quadrangle: its colour is the colour code times the draw bright, per
// channel over 255 (red 128 x 255 / 255 = 128, green 64 x 128 / 255 = 32,
// blue 32 x 0 = 0), alpha 255 in blend mode 0. Unfilled it is four separate
// segments (eight vertices of a line list) p1-p2, p2-p3, p3-p4, p4-p1;
// filled, six vertices p1, p2, p4, p3, p4, p2 of a triangle list.
TEST_F(D3D11DrawTest, AQuadrangleIsFourSegmentsOrTwoTrianglesInTheDrawColour) {
  Start(true);
  Colour(0, 255, 255, 128, 0);
  const bool bgra = GraphicsDeviceCaps.vertexColorBGRA != 0;
  const std::uint32_t colour = 0xFF000000u | (bgra ? (128u << 16 | 32u << 8) : (32u << 8 | 128u));
  const float p[4][2] = {{10, 10}, {50, 12}, {48, 40}, {8, 38}};
  struct Case {
    int fill;
    int topology;
    std::vector<int> order;
  };
  for (const Case& c : {Case{0, 2, {0, 1, 1, 2, 2, 3, 3, 0}}, Case{1, 4, {0, 1, 3, 2, 3, 1}}}) {
    SCOPED_TRACE(c.fill);
    ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
    ASSERT_EQ(DrawQuadrangleD3D11(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], 0xFF804020u,
                                  c.fill),
              0);
    ASSERT_EQ(VertexBatch.TextureUse, 0);
    ASSERT_EQ(VertexBatch.Topology, c.topology);
    ASSERT_EQ(VertexBatch.VertexCount, static_cast<int>(c.order.size()));
    const VertexNoTex2DD3D11* v = reinterpret_cast<const VertexNoTex2DD3D11*>(VertexBatch.MappedBase);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(v[i].x, p[c.order[i]][0]) << i;
      EXPECT_EQ(v[i].y, p[c.order[i]][1]) << i;
      EXPECT_EQ(v[i].color, colour) << i;
    }
  }
}

// The turn flags mirror the graph about its centre. A 4 x 2 graph drawn by
// the fast turn at (10, 10), angle 0, scale 2: half sides 2 and 1 scaled to
// 4 and 2, so the top-left vertex is (6, 8); turned on x it is (14, 8), on y
// (6, 12), on both (14, 12).
TEST_F(D3D11DrawTest, TurnFlagsMirrorTheGraphAboutItsCentre) {
  Start(true);
  const int graph = LoadPng("small.png", RgbPng(4, 2, [](int, int) { return Rgb{90, 90, 90}; }));
  ASSERT_GE(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  struct Case {
    int turnX, turnY;
    float x, y;
  };
  for (const Case& c : {Case{0, 0, 6, 8}, Case{1, 0, 14, 8}, Case{0, 1, 6, 12}, Case{1, 1, 14, 12}}) {
    SCOPED_TRACE(testing::Message() << c.turnX << c.turnY);
    ASSERT_EQ(FlushVertexBatchD3D11(-1, 0), 0);
    ASSERT_EQ(DrawGraphRotatedFastD3D11(10, 10, 10.0f, 10.0f, 2.0f, 0.0f, record, nullptr, 0, c.turnX, c.turnY), 0);
    const std::vector<Vertex2DD3D11> v = BatchVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, c.x);
    EXPECT_FLOAT_EQ(v[0].y, c.y);
    // The opposite corner mirrors it through the centre.
    EXPECT_FLOAT_EQ(v[3].x, 20.0f - c.x);
    EXPECT_FLOAT_EQ(v[3].y, 20.0f - c.y);
  }
}

// A graph held in two textures (tiles of at most 16 pixels): the draws walk
// both tiles, binding each one's texture, and every pixel lands where the
// image has it: 1:1 at (40, 40); stretched x2 to (100, 40); onto the
// parallelogram (200, 40), (232, 40), (210, 56), (242, 56), where row y
// shifts right by y x 10 / 16 (whole pixels on rows 0 and 8).
TEST_F(D3D11DrawTest, AGraphOfTwoTilesIsDrawnTileByTile) {
  Start(true);
  auto colour = [](int x, int y) { return Rgb{x * 8, y * 16, 100}; };
  GraphCreateSettings.maxTileSize = 16;
  const int graph = LoadPng("wide.png", RgbPng(32, 16, colour));
  GraphCreateSettings.maxTileSize = 0;
  ASSERT_GE(graph, 0);
  ASSERT_EQ(LookupGraphRecord(graph, 0)->tileInfoCount, 2);
  Clear(0, 0, 0);
  ASSERT_EQ(RenderGraph(40, 40, graph, 0), 0);
  ASSERT_EQ(RenderGraphStretched(100, 40, 164, 72, graph, 0), 0);
  ASSERT_EQ(RenderGraphQuadF(200, 40, 232, 40, 242, 56, 210, 56, graph, 0), 0);
  FlushVertexBatch(0);
  const Region unscaled = ReadRegion(40, 40, 72, 56);
  const Region stretched = ReadRegion(100, 40, 164, 72);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      EXPECT_EQ(unscaled.At(40 + x, 40 + y), Pack(colour(x, y))) << "1:1 " << x << ", " << y;
      EXPECT_EQ(stretched.At(100 + 2 * x + 1, 40 + 2 * y + 1), Pack(colour(x, y))) << "x2 " << x << ", " << y;
    }
  }
  for (const int y : {0, 8}) {
    const int shift = y * 10 / 16;
    for (const int x : {1, 14, 17, 30}) {
      EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(200 + shift + x, 40 + y)) & 0xFFFFFFu,
                Pack(colour(x, y)))
          << "quad " << x << ", " << y;
    }
  }
}

}  // namespace
