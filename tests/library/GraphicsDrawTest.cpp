// The drawing calls of the front end on the software path: a scene drawn
// through them must equal the renderer calls they amount to made by hand on
// a second screen, and the geometry, protected rectangles, draw-area
// handling and argument checks follow the rules worked out below by hand.
// Device-only behaviour (corner order, the subtraction emulation, vertex
// colour modulation) is watched through a recording back-end table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "ImageTestSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"
#include "MdSystem.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using image_test::Bytes;
using image_test::PngDesc;

std::uint32_t PixelAt(const MEMIMG& image, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * 4, 4);
  return value & 0xFFFFFFu;
}

void FillPattern(MEMIMG& image, std::uint32_t seed) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t v = ((x * 7 + seed) & 0xFF) << 16 | ((y * 5 + seed) & 0xFF) << 8 | ((x + y) * 3 & 0xFF);
      std::memcpy(image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * 4, &v, 4);
    }
  }
}

// What the recording back end saw.
struct Recorded {
  std::string call;
  float xy[8];
  int blendMode;
  std::uint32_t color;
  int box[4];
  std::vector<ScreenVertex> vertices;
};
std::vector<Recorded> g_calls;

int RecordQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GraphRecord*,
               GraphRecord*, int, int) {
  Recorded r{"quad", {x1, y1, x2, y2, x3, y3, x4, y4}, DrawSettings.blendMode, 0, {}, {}};
  g_calls.push_back(r);
  return 0;
}
int RecordUnscaled(int x, int y, float, float, GraphRecord*, GraphRecord*, int, int) {
  Recorded r{"graph", {static_cast<float>(x), static_cast<float>(y)}, DrawSettings.blendMode, 0, {}, {}};
  g_calls.push_back(r);
  return 0;
}
int RecordBox(int left, int top, int right, int bottom, std::uint32_t color) {
  Recorded r{"box", {}, DrawSettings.blendMode, color, {left, top, right, bottom}, {}};
  g_calls.push_back(r);
  return 0;
}
int RecordPrimitive(const ScreenVertex* v, int count, int, GraphRecord*, int, int, int, int, int) {
  Recorded r{"primitive", {}, DrawSettings.blendMode, 0, {}, std::vector<ScreenVertex>(v, v + count)};
  g_calls.push_back(r);
  return 0;
}

class GraphicsDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    BuildSoftDrawTables();
    env_.Enter();
    LibrarySystem.initialised = 1;
    ASSERT_EQ(CreateMemImg(&screen_, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
    ASSERT_EQ(CreateMemImg(&reference_, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
    SetSoftwareScreenImages(&screen_, nullptr);
    GraphicsStateServices = GraphicsStateHooks{};
    ASSERT_EQ(InitializeDrawSettings(), 0);

    // A generated 64 x 64 RGB PNG, loaded like any picture.
    png_.width = 64;
    png_.height = 64;
    png_.colorType = 2;
    image_test::FillSamples(png_, 77);
    for (std::uint16_t& sample : png_.samples) sample = static_cast<std::uint16_t>(sample | 1);  // never the key
    const Bytes file = image_test::EncodePng(png_);
    GraphLoadParam param;
    InitGraphLoadParam(&param);
    graph_ = MakeGraphFromMemWithParamEx(&param, 0, -1, file.data(), static_cast<int>(file.size()), nullptr, 0, 1,
                                         0, 0);
    ASSERT_GT(graph_, 0);
    graphImage_ = GetGraphMemImg(GetGraphRecord(graph_));
    ASSERT_NE(graphImage_, nullptr);
    ResetScreens();
  }

  void TearDown() override {
    Direct3D9BackEnd = GraphicsBackEndHooks{};
    GraphicsApiType = 0;
    GraphicsDeviceCaps = GraphicsDeviceCapsInfo{};
    g_calls.clear();
    if (maskOpened_) TerminateMaskManager();
    GraphicsStateServices = GraphicsStateHooks{};
    env_.Leave();
    GraphHandleServices.releaseGraphFromDrawState = nullptr;
    SetSoftwareScreenImages(nullptr, nullptr);
    DrawSettings = DrawSettingsInfo{};
    SoftBlendGraphImage = nullptr;
    LibrarySystem.initialised = 0;
    ReleaseMemImg(&screen_);
    ReleaseMemImg(&reference_);
  }

  void ResetScreens() {
    FillPattern(screen_, 9);
    FillPattern(reference_, 9);
  }

  // Equal screens, or the first pixel that differs.
  testing::AssertionResult ScreensEqual() const {
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t a = PixelAt(screen_, x, y);
        const std::uint32_t b = PixelAt(reference_, x, y);
        if (a != b) return testing::AssertionFailure() << "(" << x << ", " << y << "): " << std::hex << a << " vs " << b;
      }
    }
    return testing::AssertionSuccess();
  }

  // The PNG's own colour at (x, y) as an XRGB pixel.
  std::uint32_t Source(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 3;
    return static_cast<std::uint32_t>(png_.samples[at]) << 16 | static_cast<std::uint32_t>(png_.samples[at + 1]) << 8 |
           png_.samples[at + 2];
  }

  // Draws of texture graphs go to the recording back end. The graph only
  // claims to be one: nothing reads its (absent) textures.
  void UseRecordingDevice() {
    GraphicsApiType = 1;
    Direct3D9BackEnd.drawGraphQuad = RecordQuad;
    Direct3D9BackEnd.drawGraphUnscaled = RecordUnscaled;
    Direct3D9BackEnd.drawBoxFilled = RecordBox;
    Direct3D9BackEnd.drawPrimitive2D = RecordPrimitive;
    GetGraphRecord(graph_)->source->format.isTexture = 1;
  }
  void LeaveRecordingDevice() { GetGraphRecord(graph_)->source->format.isTexture = 0; }

  void OpenMask() {
    maskOpened_ = true;
    ASSERT_EQ(InitializeMaskManager(), 0);
    ASSERT_EQ(OpenMaskScreen(), 0);
  }

  graph_test::GraphEnvironment env_;
  MEMIMG screen_{};
  MEMIMG reference_{};
  PngDesc png_;
  int graph_ = -1;
  MEMIMG* graphImage_ = nullptr;
  bool maskOpened_ = false;
};

TEST_F(GraphicsDrawTest, SceneEqualsTheRendererCallsMadeByHand) {
  const MEMIMG* img = graphImage_;
  MEMIMG* ref = &reference_;

  // Modes 0, 1 at 128 and 2 at (10, 10), (100, 10), (200, 10).
  const int modes[3][3] = {{0, 255, 10}, {1, 128, 100}, {2, 255, 200}};
  for (const auto& m : modes) {
    ChangeBlendMode(m[0], m[1]);
    EXPECT_EQ(RenderGraph(m[2], 10, graph_, 1), 0);
    SoftDrawImage(ref, img, m[2], 10, 1, nullptr);
  }
  ChangeBlendMode(0, 255);
  // Stretched and mirrored left to right.
  EXPECT_EQ(RenderGraphStretched(400, 10, 300, 138, graph_, 1), 0);
  const BaseImageRect mirrored{400, 10, 300, 138};
  SoftDrawScaledImage(ref, img, &mirrored, 1, nullptr);
  // Rotated about its centre.
  EXPECT_EQ(RenderGraphRotatedF(320.5f, 240.7f, 1.5, 0.7, graph_, 1, 0, 0), 0);
  SoftDrawRotatedImage(ref, img, 320, 240, 0.7f, 1.5f, 1.5f, 1, 0, 0, nullptr);
  // A quad: corners around the figure; the renderer gets 1, 2, 4, 3.
  EXPECT_EQ(RenderGraphQuadF(450, 200, 600, 220, 590, 330, 440, 300, graph_, 1), 0);
  const SoftTriVertex first[3] = {{450, 200, 0, 0}, {600, 220, 64, 0}, {440, 300, 0, 64}};
  const SoftTriVertex second[3] = {{600, 220, 64, 0}, {440, 300, 0, 64}, {590, 330, 64, 64}};
  SoftDrawTriangle(ref, img, first, 1, nullptr, 0);
  SoftDrawTriangle(ref, img, second, 1, nullptr, 0);
  // Tiled over (10, 300)-(110, 350): n = trunc(111.8 / 64 + 2) = 3 tiles per
  // row, the first at (50 + 10 - 96, 25 + 300 - 96) = (-36, 229).
  EXPECT_EQ(RenderGraphTiled(10, 300, 110, 350, 0, 0, 1.0, 0.0, graph_, 1), 0);
  const BaseImageRect tileArea{10, 300, 110, 350};
  SetSoftDrawClipRect(&tileArea);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) SoftDrawImage(ref, img, -36 + col * 64, 229 + row * 64, 1, nullptr);
  }
  const BaseImageRect whole{0, 0, 640, 480};
  SetSoftDrawClipRect(&whole);
  // A masked draw with every mask byte set changes nothing.
  OpenMask();
  ASSERT_EQ(PaintMaskScreen(1), 0);
  EXPECT_EQ(RenderGraph(500, 380, graph_, 1), 0);
  ASSERT_EQ(SetMaskScreenUseFlag(0), 0);

  EXPECT_TRUE(ScreensEqual());
  // Some pixels by hand: a copy, the tiles, and the mirrored columns.
  EXPECT_EQ(PixelAt(screen_, 11, 12), Source(1, 2));
  EXPECT_EQ(PixelAt(screen_, 10, 300), Source(46, 7));
  EXPECT_EQ(PixelAt(screen_, 109, 349), Source((109 + 36) % 64, (349 - 229) % 64));
  EXPECT_EQ(PixelAt(screen_, 399, 10), Source(0, 0));
  // Mode 1 at 128 over the pattern: (d * 128 + s * 128) >> 8 per channel.
  const std::uint32_t before = ((100 * 7 + 9) & 0xFF) << 16 | ((10 * 5 + 9) & 0xFF) << 8 | ((100 + 10) * 3 & 0xFF);
  const std::uint32_t s = Source(0, 0);
  std::uint32_t blended = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    blended |= (((before >> shift & 0xFF) * 128 + (s >> shift & 0xFF) * 128) >> 8) << shift;
  }
  EXPECT_EQ(PixelAt(screen_, 100, 10), blended);
}

TEST_F(GraphicsDrawTest, EmptyDrawAreaAndStartUpChecksComeInTheirOrder) {
  ChangeDrawArea(30, 30, 30, 200);
  EXPECT_EQ(DrawSettings.drawingSuspended, 1);
  // Calls that check the area first return 0 even for a bad handle ...
  EXPECT_EQ(RenderGraph(0, 0, 12345, 0), 0);
  EXPECT_EQ(RenderGraphF(0, 0, 12345, 0), 0);
  EXPECT_EQ(RenderGraphStretched(0, 0, 5, 5, 12345, 0), 0);
  EXPECT_EQ(RenderGraphStretchedF(0, 0, 5, 5, 12345, 0), 0);
  // ... those that validate first do not.
  EXPECT_EQ(RenderGraphFlipped(0, 0, 12345, 0, 1, 0), -1);
  EXPECT_EQ(RenderGraphPartF(0, 0, 0, 0, 4, 4, 12345, 0, 0, 0), -1);
  EXPECT_EQ(RenderGraphPart(0, 0, 0, 0, 4, 4, 12345, 0, 1, 0), -1);
  EXPECT_EQ(RenderGraphTiled(0, 0, 50, 50, 0, 0, 1, 0, 12345, 0), -1);

  ChangeDrawArea(0, 0, 640, 480);
  LibrarySystem.initialised = 0;
  EXPECT_EQ(RenderGraph(0, 0, graph_, 0), -1);
  EXPECT_EQ(RenderGraphF(0, 0, 12345, 0), -1);  // goes on to the handle check
  EXPECT_EQ(RenderGraphF(0, 0, graph_, 0), 0);
  EXPECT_FALSE(ScreensEqual());
}

TEST_F(GraphicsDrawTest, FloatPositionsTruncateTowardZero) {
  EXPECT_EQ(RenderGraphF(10.9f, -0.5f, graph_, 0), 0);
  SoftDrawImage(&reference_, graphImage_, 10, 0, 0, nullptr);
  EXPECT_TRUE(ScreensEqual());
  EXPECT_EQ(PixelAt(screen_, 10, 0), Source(0, 0));
  // A position that is no number is a refused draw, not a wild one.
  ResetScreens();
  EXPECT_EQ(RenderGraphF(std::nanf(""), 5, graph_, 0), 0);
  EXPECT_EQ(RenderGraphF(3e9f, 5, graph_, 0), 0);
  EXPECT_TRUE(ScreensEqual());
}

TEST_F(GraphicsDrawTest, PartDrawsTheCutOutAndPutsTheAreaBack) {
  ChangeDrawArea(0, 0, 640, 470);
  const DrawArea before = DrawSettings.drawArea;
  EXPECT_EQ(RenderGraphPart(0, 0, 0, 0, 0, 10, graph_, 0, 0, 0), -1);

  // Columns 16..47, rows 8..27, mirrored left to right, at (100, 50): the
  // whole graph is drawn flipped with its left edge at 100 + 16 + 32 - 64 =
  // 84 and top at 50 - 8, clipped to (100, 50)-(132, 70).
  EXPECT_EQ(RenderGraphPart(100, 50, 16, 8, 32, 20, graph_, 0, 1, 0), 0);
  EXPECT_EQ(PixelAt(screen_, 100, 50), Source(47, 8));
  EXPECT_EQ(PixelAt(screen_, 131, 50), Source(16, 8));
  EXPECT_EQ(PixelAt(screen_, 131, 69), Source(16, 27));
  EXPECT_EQ(PixelAt(screen_, 99, 50), PixelAt(reference_, 99, 50));
  EXPECT_EQ(PixelAt(screen_, 132, 60), PixelAt(reference_, 132, 60));
  EXPECT_EQ(PixelAt(screen_, 110, 70), PixelAt(reference_, 110, 70));
  EXPECT_EQ(PixelAt(screen_, 110, 49), PixelAt(reference_, 110, 49));

  // Upright and upside down.
  EXPECT_EQ(RenderGraphPart(300, 50, 4, 5, 10, 10, graph_, 0, 0, 0), 0);
  EXPECT_EQ(PixelAt(screen_, 300, 50), Source(4, 5));
  EXPECT_EQ(PixelAt(screen_, 309, 59), Source(13, 14));
  EXPECT_EQ(RenderGraphPart(400, 50, 4, 5, 10, 10, graph_, 0, 0, 1), 0);
  EXPECT_EQ(PixelAt(screen_, 400, 50), Source(4, 14));
  EXPECT_EQ(PixelAt(screen_, 409, 59), Source(13, 5));

  EXPECT_EQ(DrawSettings.drawArea.left, before.left);
  EXPECT_EQ(DrawSettings.drawArea.bottom, before.bottom);
  EXPECT_EQ(SoftDrawState.clipRect.bottom, 470);

  // The float form draws the same rectangle through a derived graph and
  // leaves no graph behind.
  const int graphs = CountGraphHandles();
  EXPECT_EQ(RenderGraphPartF(20.7f, 300.2f, 8, 8, 16, 16, graph_, 0, 0, 0), 0);
  EXPECT_EQ(PixelAt(screen_, 20, 300), Source(8, 8));
  EXPECT_EQ(PixelAt(screen_, 35, 315), Source(23, 23));
  EXPECT_EQ(PixelAt(screen_, 36, 315), PixelAt(reference_, 36, 315));
  EXPECT_EQ(CountGraphHandles(), graphs);
  EXPECT_EQ(RenderGraphPartF(20, 300, 0, 0, 0, 16, graph_, 0, 0, 0), -1);  // no rectangle
}

TEST_F(GraphicsDrawTest, BlendImageAndBaseImageDrawsLeaveNothingBehind) {
  GraphCreateSettings.blendGraph = 1;
  const int blend = MakeBlankGraph(64, 64, 0);
  ResetGraphCreateSettings();
  ASSERT_GT(blend, 0);
  EXPECT_EQ(RenderGraphWithBlendImage(10, 10, graph_, 0, blend, 50, 20), 0);
  EXPECT_EQ(DrawSettings.blendGraph, -1);
  EXPECT_EQ(SoftBlendGraphImage, nullptr);

  // A blend graph smaller than the graph refuses the draw before anything is drawn.
  GraphCreateSettings.blendGraph = 1;
  const int small = MakeBlankGraph(32, 32, 0);
  ResetGraphCreateSettings();
  const int none[2] = {0, 0};
  ASSERT_EQ(ChangeBlendGraph(small, 1, none), 0);
  ResetScreens();
  EXPECT_EQ(RenderGraph(10, 10, graph_, 0), -1);
  EXPECT_TRUE(ScreensEqual());
  ASSERT_EQ(ChangeBlendGraph(0, 1, none), 0);

  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 3, &image), 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) SetBaseImagePixel(&image, x, y, 10 * x + 1, 20 * y + 1, 3, 255);
  }
  const int graphs = CountGraphHandles();
  EXPECT_EQ(RenderBaseImageOnce(200, 100, &image), 0);
  EXPECT_EQ(CountGraphHandles(), graphs);
  EXPECT_EQ(PixelAt(screen_, 203, 102), (31u << 16) | (41u << 8) | 3u);
  EXPECT_EQ(PixelAt(screen_, 204, 102), PixelAt(reference_, 204, 102));
  DisposeBaseImage(&image);
}

TEST_F(GraphicsDrawTest, TiledCoversTheRectangleWithTheGridAndNothingElse) {
  // A 32 x 32 graph over (10, 10)-(110, 60): n = trunc(111.8 / 32 + 2) = 5,
  // the first tile at (50 + 10 - 80, 25 + 10 - 80) = (-20, -45).
  const int part = DeriveSubGraph(0, 0, 32, 32, graph_);
  ASSERT_GT(part, 0);
  ChangeDrawArea(5, 5, 600, 400);
  EXPECT_EQ(RenderGraphTiled(110, 60, 10, 10, 0, 0, 1.0, 0.0, part, 0), 0);
  for (int y = 0; y < 480; y += 1) {
    for (int x = 0; x < 640; x += (y >= 8 && y <= 62) ? 1 : 13) {
      const bool inside = x >= 10 && x < 110 && y >= 10 && y < 60;
      const std::uint32_t want = inside ? Source((x + 20) % 32, (y + 45) % 32) : PixelAt(reference_, x, y);
      ASSERT_EQ(PixelAt(screen_, x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(DrawSettings.drawArea.left, 5);
  EXPECT_EQ(DrawSettings.drawArea.bottom, 400);

  // An offset moves the grid: (7, 3) shifts every tile left and up.
  EXPECT_EQ(RenderGraphTiled(10, 10, 110, 60, 7, 3, 1.0, 0.0, part, 0), 0);
  EXPECT_EQ(PixelAt(screen_, 10, 10), Source((10 + 20 + 7) % 32, (10 + 45 + 3) % 32));

  // Under a pixel nothing is drawn, and a huge rectangle of one-pixel tiles
  // only walks the tiles of the draw area.
  ResetScreens();
  EXPECT_EQ(RenderGraphTiled(10, 10, 110, 60, 0, 0, 0.0, 0.0, part, 0), 0);
  EXPECT_EQ(RenderGraphTiled(10, 10, 110, 60, 0, 0, 0.01, 0.3, part, 0), 0);
  EXPECT_TRUE(ScreensEqual());
  // The rectangle becomes the draw area for the tiles: the caller's area
  // comes back afterwards.
  ChangeDrawArea(100, 100, 140, 130);
  EXPECT_EQ(RenderGraphTiled(-2000000000, -2000000000, 2000000000, 2000000000, 0, 0, 1.0 / 32, 0.3, part, 0), 0);
  EXPECT_FALSE(ScreensEqual());
  EXPECT_EQ(DrawSettings.drawArea.left, 100);
  EXPECT_EQ(DrawSettings.drawArea.bottom, 130);
  DeleteGraph(part);
}

TEST_F(GraphicsDrawTest, RotatedTiledTilesAreSquareCornered) {
  // A 64 x 16 strip at 45 degrees: the row step (64 cos, 64 sin) and the
  // column step (-16 sin, 16 cos) are perpendicular, so every tile the
  // device receives is a rectangle.
  UseRecordingDevice();
  const int strip = DeriveSubGraph(0, 0, 64, 16, graph_);
  GetGraphRecord(strip)->source->format.isTexture = 1;
  EXPECT_EQ(RenderGraphTiled(100, 100, 300, 200, 0, 0, 1.0, std::numbers::pi / 4, strip, 0), 0);
  ASSERT_FALSE(g_calls.empty());
  for (const Recorded& r : g_calls) {
    const double ax = r.xy[2] - r.xy[0], ay = r.xy[3] - r.xy[1];  // TL -> TR
    const double bx = r.xy[4] - r.xy[0], by = r.xy[5] - r.xy[1];  // TL -> BL
    EXPECT_NEAR(ax * bx + ay * by, 0.0, 1e-5 * 64 * 16);
    EXPECT_NEAR(std::hypot(ax, ay), 64.0, 1e-3);
    EXPECT_NEAR(std::hypot(bx, by), 16.0, 1e-3);
  }
  LeaveRecordingDevice();
  GetGraphRecord(strip)->source->format.isTexture = 0;
  DeleteGraph(strip);
}

TEST_F(GraphicsDrawTest, RotatedXYHandsTheTurnedCornersToTheQuadDraw) {
  // 64 x 32 (the graph's upper half) by pi/2 with scales 2 and 1 about (0, 0)
  // at (100, 100): TL (100, 100), TR (100, 228), BR (68, 228), BL (68, 100);
  // the device takes them as TL, TR, BL, BR.
  UseRecordingDevice();
  const int half = DeriveSubGraph(0, 0, 64, 32, graph_);
  GetGraphRecord(half)->source->format.isTexture = 1;
  EXPECT_EQ(RenderGraphRotatedXY(100, 100, 0, 0, 2.0, 1.0, std::numbers::pi / 2, half, 0, 0, 0), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  const float want[8] = {100, 100, 100, 228, 68, 100, 68, 228};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(g_calls[0].xy[i], want[i], 1e-3) << i;

  // Turned left to right, the same frame starts at TR.
  g_calls.clear();
  EXPECT_EQ(RenderGraphRotatedXY(100, 100, 0, 0, 2.0, 1.0, std::numbers::pi / 2, half, 0, 1, 0), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  const float turned[8] = {100, 228, 100, 100, 68, 228, 68, 100};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(g_calls[0].xy[i], turned[i], 1e-3) << i;

  // A device that needs the half-pixel offset gets every corner moved.
  g_calls.clear();
  GraphicsHardwareActive = 1;
  EXPECT_EQ(RenderGraphRotatedXY(100, 100, 0, 0, 2.0, 1.0, std::numbers::pi / 2, half, 0, 0, 0), 0);
  GraphicsHardwareActive = 0;
  ASSERT_EQ(g_calls.size(), 1u);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(g_calls[0].xy[i], want[i] - 0.5f, 1e-3) << i;
  GetGraphRecord(half)->source->format.isTexture = 0;
  LeaveRecordingDevice();
  DeleteGraph(half);
}

TEST_F(GraphicsDrawTest, RotatedXYWithoutTurnOrScaleIsTheFlippedDraw) {
  EXPECT_EQ(RenderGraphRotatedXY(50, 60, 10, 20, 1.0, 1.0, 0.0, graph_, 0, 1, 0), 0);
  EXPECT_EQ(PixelAt(screen_, 40, 40), Source(63, 0));
  SetSoftwareScreenImages(&reference_, nullptr);
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  EXPECT_EQ(RenderGraphFlipped(40, 40, graph_, 0, 1, 0), 0);
  EXPECT_TRUE(ScreensEqual());
}

TEST_F(GraphicsDrawTest, SubtractionIsEmulatedWithWhiteBoxesAroundAModeFiveDraw) {
  UseRecordingDevice();
  ChangeBlendMode(3, 77);
  ChangeDrawBright(10, 20, 30);
  ChangeDrawArea(0, 0, 100, 100);
  EXPECT_EQ(RenderGraph(70, -10, graph_, 0), 0);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].call, "box");
  EXPECT_EQ(g_calls[0].blendMode, 3);
  EXPECT_EQ(g_calls[0].color, MakeScreenColorCode(255, 255, 255));
  // The protected rectangle is the graph's, clamped into the draw area.
  EXPECT_EQ(g_calls[0].box[0], 70);
  EXPECT_EQ(g_calls[0].box[1], 0);
  EXPECT_EQ(g_calls[0].box[2], 100);
  EXPECT_EQ(g_calls[0].box[3], 54);
  EXPECT_EQ(g_calls[1].call, "graph");
  EXPECT_EQ(g_calls[1].blendMode, 5);
  EXPECT_EQ(g_calls[2].call, "box");
  EXPECT_EQ(g_calls[2].blendMode, 3);
  int mode = 0, param = 0;
  QueryBlendMode(&mode, &param);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(param, 77);
  EXPECT_EQ(DrawSettings.drawBright, 0x0A141Eu);

  // A device that subtracts draws the graph alone.
  g_calls.clear();
  GraphicsDeviceCaps.subtractBlend = 1;
  EXPECT_EQ(RenderGraph(70, -10, graph_, 0), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].call, "graph");
  LeaveRecordingDevice();
}

TEST_F(GraphicsDrawTest, PrimitiveColoursAreModulatedByBrightAndParameter) {
  UseRecordingDevice();
  GraphicsHardwareActive = 1;
  ChangeDrawBright(255, 128, 255);
  ChangeBlendMode(1, 128);
  ScreenVertex v[3] = {};
  for (ScreenVertex& p : v) p.blue = p.green = p.red = 200, p.alpha = 255;
  EXPECT_EQ(RenderPrimitive2D(v, 3, 4, -5, 0), 0);
  GraphicsHardwareActive = 0;
  ASSERT_EQ(g_calls.size(), 1u);
  const ScreenVertex& got = g_calls[0].vertices[0];
  EXPECT_EQ(got.blue, 200);
  EXPECT_EQ(got.green, 100);
  EXPECT_EQ(got.red, 200);
  EXPECT_EQ(got.alpha, 128);
  EXPECT_EQ(v[0].green, 200);  // the caller's vertices are left alone
  LeaveRecordingDevice();
}

TEST_F(GraphicsDrawTest, SoftwarePrimitivesDrawSharedColourTrianglesOnly) {
  ScreenVertex v[4] = {};
  const float pos[4][2] = {{10, 10}, {110, 20}, {20, 90}, {120, 100}};
  for (int i = 0; i < 4; ++i) {
    v[i].x = pos[i][0], v[i].y = pos[i][1];
    v[i].red = 200, v[i].green = 100, v[i].blue = 50, v[i].alpha = 255;
    v[i].u = i % 2 == 0 ? 0.0f : 1.0f;
    v[i].v = i < 2 ? 0.0f : 1.0f;
  }
  // A strip of two flat triangles with the shared colour as the bright.
  EXPECT_EQ(RenderPrimitive2D(v, 4, 5, -5, 0), 0);
  SetSoftDrawBright(0xC86432u);
  const SoftTriVertex a[3] = {{10, 10, 0, 0}, {110, 20, 0, 0}, {20, 90, 0, 0}};
  const SoftTriVertex b[3] = {{110, 20, 0, 0}, {20, 90, 0, 0}, {120, 100, 0, 0}};
  SoftDrawTriangle(&reference_, nullptr, a, 0, nullptr, 0xFFFFFF);
  SoftDrawTriangle(&reference_, nullptr, b, 0, nullptr, 0xFFFFFF);
  SetSoftDrawBright(0xFFFFFF);
  EXPECT_TRUE(ScreensEqual());
  EXPECT_EQ(PixelAt(screen_, 40, 40), 0xC86432u);

  // Textured from the graph, u and v scaled by its size.
  EXPECT_EQ(RenderPrimitive2D(v, 3, 4, graph_, 0), 0);
  SetSoftDrawBright(0xC86432u);
  const SoftTriVertex t[3] = {{10, 10, 0, 0}, {110, 20, 64, 0}, {20, 90, 0, 64}};
  SoftDrawTriangle(&reference_, graphImage_, t, 0, nullptr, 0);
  SetSoftDrawBright(0xFFFFFF);
  EXPECT_TRUE(ScreensEqual());

  v[3].red = 1;
  EXPECT_EQ(RenderPrimitive2D(v, 4, 5, -5, 0), -1);   // colours differ
  EXPECT_EQ(RenderPrimitive2D(v, 3, 2, -5, 0), -1);   // a line list
  EXPECT_EQ(RenderPrimitive2D(v, 3, 4, 12345, 0), -1);
  EXPECT_TRUE(ScreensEqual());
}

TEST_F(GraphicsDrawTest, ThickLinesAreQuadranglesOrBoxes) {
  const std::uint32_t c = 0x00336699;
  // Thickness 4 from (0, 0) to (3, 4): corners (1.6, -1.2), (4.6, 2.8),
  // (1.4, 5.2), (-1.6, 1.2), truncated to (1, -1), (4, 2), (1, 5), (-1, 1).
  EXPECT_EQ(RenderLine(0, 0, 3, 4, c, 4), 0);
  const SoftTriVertex a[3] = {{1, -1, 0, 0}, {4, 2, 0, 0}, {-1, 1, 0, 0}};
  const SoftTriVertex b[3] = {{1, 5, 0, 0}, {-1, 1, 0, 0}, {4, 2, 0, 0}};
  SoftDrawTriangle(&reference_, nullptr, a, 0, nullptr, c);
  SoftDrawTriangle(&reference_, nullptr, b, 0, nullptr, c);
  EXPECT_TRUE(ScreensEqual());

  // Thickness 3, vertical: the box (9, 10)-(12, 50).
  EXPECT_EQ(RenderLine(10, 10, 10, 50, c, 3), 0);
  EXPECT_EQ(PixelAt(screen_, 9, 10), c);
  EXPECT_EQ(PixelAt(screen_, 11, 49), c);
  EXPECT_NE(PixelAt(screen_, 12, 30), c);
  EXPECT_NE(PixelAt(screen_, 8, 30), c);
  EXPECT_NE(PixelAt(screen_, 10, 50), c);
  // A point of even thickness has no direction and draws nothing.
  ResetScreens();
  EXPECT_EQ(RenderLine(30, 30, 30, 30, c, 2), 0);
  EXPECT_TRUE(ScreensEqual());
}

TEST_F(GraphicsDrawTest, ShapesFollowTheirArgumentRules) {
  const std::uint32_t c = 0x00FF00FF;
  EXPECT_EQ(RenderCircle(50, 50, -1, c, 1, 1), 0);
  EXPECT_EQ(RenderOval(50, 50, 0, 10, c, 1, 1), 0);
  EXPECT_EQ(RenderCircle(50, 50, 10, c, 1, 0), -1);
  EXPECT_EQ(RenderOval(50, 50, 10, 5, c, 1, -3), -1);
  EXPECT_TRUE(ScreensEqual());

  // Box outline: columns 10..19, rows 10..14 only.
  EXPECT_EQ(RenderRectangle(10, 10, 20, 15, c, 0), 0);
  EXPECT_EQ(PixelAt(screen_, 19, 14), c);
  EXPECT_EQ(PixelAt(screen_, 10, 12), c);
  EXPECT_NE(PixelAt(screen_, 20, 12), c);
  EXPECT_NE(PixelAt(screen_, 15, 15), c);
  EXPECT_NE(PixelAt(screen_, 15, 12), c);

  // Thickness 5 on radius 20: a ring from radius 18 to 22 whatever the fill.
  EXPECT_EQ(RenderCircle(300, 200, 20, c, 1, 5), 0);
  EXPECT_EQ(PixelAt(screen_, 322, 200), c);
  EXPECT_EQ(PixelAt(screen_, 318, 200), c);
  EXPECT_NE(PixelAt(screen_, 300, 200), c);
  EXPECT_NE(PixelAt(screen_, 323, 200), c);
}

TEST_F(GraphicsDrawTest, MaskedShapesAreProtectedWhereverTheyReach) {
  OpenMask();
  ASSERT_EQ(PaintMaskScreen(1), 0);
  // A ring of thickness 6 reaches radius 23, past radius + 1; a triangle
  // with negative corners, a thick circle outline and a graph half outside
  // the area: none may leave a pixel behind.
  ChangeDrawArea(0, 0, 640, 480);
  EXPECT_EQ(RenderCircle(100, 100, 20, 0xFFFFFF, 0, 6), 0);
  EXPECT_EQ(RenderOval(300, 100, 30, 15, 0xFFFFFF, 0, 8), 0);
  EXPECT_EQ(RenderTriangle(-10, -10, 50, -5, -3, 40, 0xFFFFFF, 1), 0);
  EXPECT_EQ(RenderTriangle(100, 200, 150, 220, 110, 260, 0xFFFFFF, 1), 0);
  EXPECT_EQ(RenderGraphQuadF(200, 200, 260, 210, 250, 260, 190, 250, graph_, 0), 0);
  EXPECT_EQ(RenderFilledBox(200, 300, 150, 250, 0xFFFFFF), 0);
  EXPECT_EQ(RenderBoxFrame(60, 300, 20, 260, 0xFFFFFF), 0);
  EXPECT_EQ(RenderGraph(600, 450, graph_, 0), 0);
  EXPECT_EQ(RenderGraphRotatedF(320, 240, 2.0, 0.5, graph_, 0, 0, 0), 0);
  EXPECT_EQ(RenderGraphTiled(400, 300, 500, 400, 0, 0, 0.5, 0.4, graph_, 0), 0);
  EXPECT_TRUE(ScreensEqual());
  ASSERT_EQ(SetMaskScreenUseFlag(0), 0);
}

TEST_F(GraphicsDrawTest, VertexQuadsOfAMemoryGraphAreTwoTexturedTriangles) {
  const GraphVertex quad[4] = {{200, 100, 0, 0}, {300, 110, 0.5f, 0}, {210, 180, 0, 0.5f}, {290, 190, 0.5f, 0.5f}};
  const GraphVertexQuadList list{1, quad, graph_, 0};
  EXPECT_EQ(RenderGraphVertexQuads(&list), 0);
  const SoftTriVertex a[3] = {{200, 100, 0, 0}, {300, 110, 32, 0}, {210, 180, 0, 32}};
  const SoftTriVertex b[3] = {{300, 110, 32, 0}, {210, 180, 0, 32}, {290, 190, 32, 32}};
  SoftDrawTriangle(&reference_, graphImage_, a, 0, nullptr, 0);
  SoftDrawTriangle(&reference_, graphImage_, b, 0, nullptr, 0);
  EXPECT_TRUE(ScreensEqual());
  const GraphVertexQuadList bad{1, quad, 12345, 0};
  EXPECT_EQ(RenderGraphVertexQuads(&bad), -1);
}

}  // namespace
