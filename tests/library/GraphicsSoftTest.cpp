// The software draw path: every front-end draw must leave the target exactly
// as the matching renderer call made by hand on a second screen, under
// several draw states (blend mode, bright, draw area, blend graph), plus a
// few pixels worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsRing.h"
#include "MdGraphicsSoft.h"
#include "MdGraphicsState.h"
#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Reads the four bytes at column x of row y, stepping rows by the image's pitch, so it fits only
// 32-bit images such as the XRGB8 screens and graph here; memcpy reads them without casting the
// byte pointer.
std::uint32_t PixelAt(const MEMIMG& image, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * 4, 4);
  return value;
}

void SetPixel(MEMIMG& image, int x, int y, std::uint32_t value) {
  std::memcpy(image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * 4, &value, 4);
}

// Red follows x, green follows y and blue follows x + y, so neighbouring pixels differ and a
// misplaced pixel shows. For example, seed 0 at (1, 0) gives red 7, green 0, blue 3 (0x070003),
// and (0, 0) with seed 0 is all zero.
void FillPattern(MEMIMG& image, std::uint32_t seed) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      SetPixel(image, x, y, ((x * 7 + seed) & 0xFF) << 16 | ((y * 5 + seed) & 0xFF) << 8 | ((x + y) * 3 & 0xFF));
    }
  }
}

// screen_ is the software target that the front-end draws reach; reference_ is the same size and
// type and only receives the renderer calls made by hand, so the two can be compared after each
// draw.
class GraphicsSoftTest : public testing::Test {
 protected:
  void SetUp() override {
    BuildSoftDrawTables();
    // Graph handles registered and a 32-bit screen depth, so that graphs
    // are made as 32-bit images like the screen.
    env_.Enter();
    ASSERT_EQ(CreateMemImg(&screen_, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
    ASSERT_EQ(CreateMemImg(&reference_, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
    // Set before InitializeDrawSettings, so that the draw target it chooses is screen_, as the
    // assertion below checks.
    SetSoftwareScreenImages(&screen_, nullptr);
    GraphicsStateServices = GraphicsStateHooks{};
    ASSERT_EQ(InitializeDrawSettings(), 0);
    ASSERT_EQ(GetSoftwareDrawTargetImage(), &screen_);

    graph_ = MakeBlankGraph(64, 64, 0);
    ASSERT_GT(graph_, 0);
    graphRecord_ = GetGraphRecord(graph_);
    ASSERT_NE(graphRecord_, nullptr);
    graphImage_ = GetGraphMemImg(graphRecord_);
    ASSERT_NE(graphImage_, nullptr);
    ASSERT_EQ(graphImage_->block->colorType, MEMIMG_COLORTYPE_XRGB8);
    // Pixel (0, 0) is black: the transparent colour, so trans matters.
    FillPattern(*graphImage_, 0);

    // The blend-graph create setting is on only for this one MakeBlankGraph and reset at once, so
    // every later graph is made as a plain image again; the assertion below shows a blend graph is
    // one byte per pixel.
    GraphCreateSettings.blendGraph = 1;
    blend_ = MakeBlankGraph(64, 64, 0);
    ResetGraphCreateSettings();
    ASSERT_GT(blend_, 0);
    blendImage_ = GetGraphMemImg(GetGraphRecord(blend_));
    ASSERT_NE(blendImage_, nullptr);
    ASSERT_EQ(blendImage_->block->colorType, MEMIMG_COLORTYPE_BYTE);
    // Values x * 4 + y go past 255 and wrap in the byte cast: (60, 10) is 250, but (63, 10) is 262
    // and stores 6.
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        blendImage_->pixels[static_cast<std::ptrdiff_t>(y) * blendImage_->block->pitch + x] =
            static_cast<std::uint8_t>(x * 4 + y);
      }
    }
  }

  // The screens are detached from the software draw path before their images are released, and the
  // soft blend image pointer, which points into a graph, is cleared as well.
  void TearDown() override {
    GraphicsStateServices = GraphicsStateHooks{};
    env_.Leave();
    GraphHandleServices.releaseGraphFromDrawState = nullptr;
    SetSoftwareScreenImages(nullptr, nullptr);
    DrawSettings = DrawSettingsInfo{};
    SoftBlendGraphImage = nullptr;
    ReleaseMemImg(&screen_);
    ReleaseMemImg(&reference_);
    ResetGraphCreateSettings();
  }

  // Both images get the same pattern, so any difference after a draw comes only from the draws
  // themselves.
  void ResetScreens(std::uint32_t seed) {
    FillPattern(screen_, seed);
    FillPattern(reference_, seed);
  }

  // Colour channels only: the ring reference is written by hand, and the
  // fourth byte of a 32-bit pixel carries no colour.
  bool ScreenColoursEqual() const {
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (((PixelAt(screen_, x, y) ^ PixelAt(reference_, x, y)) & 0xFFFFFFu) != 0) return false;
      }
    }
    return true;
  }

  // Compares all four bytes of each pixel, row by row. Each row is located with screen_'s pitch,
  // which assumes reference_ uses the same pitch; any padding past 640 * 4 bytes is skipped.
  bool ScreensEqual() const {
    for (int y = 0; y < 480; ++y) {
      const auto offset = static_cast<std::ptrdiff_t>(y) * screen_.block->pitch;
      if (std::memcmp(screen_.pixels + offset, reference_.pixels + offset, 640 * 4) != 0) return false;
    }
    return true;
  }

  graph_test::GraphEnvironment env_;
  MEMIMG screen_{};
  MEMIMG reference_{};
  int graph_ = -1;
  int blend_ = -1;
  GraphRecord* graphRecord_ = nullptr;
  MEMIMG* graphImage_ = nullptr;
  MEMIMG* blendImage_ = nullptr;
};

// One draw through the path and the renderer calls it must amount to; the
// direct calls receive the reference screen and the blend image explicitly.
struct DrawCase {
  const char* name;
  // The front-end call; every case expects it to return 0.
  std::function<int(GraphRecord*)> throughPath;
  // Receives the destination, the graph's image and either the blend image or nullptr, in that
  // order.
  std::function<void(MEMIMG*, const MEMIMG*, const MEMIMG*)> direct;
};

// mode and param feed ChangeBlendMode, the three colours feed ChangeDrawBright, area feeds
// ChangeDrawArea, and blendGraph chooses between blend_ and 0 for ChangeBlendGraph.
struct StateCase {
  const char* name;
  int mode, param;
  int red, green, blue;
  DrawArea area;
  bool blendGraph;
};

TEST_F(GraphicsSoftTest, EveryDrawEqualsTheRendererCallByHand) {
  constexpr std::uint32_t kColor = 0x00C08040u;
  const std::vector<DrawCase> draws = {
      {"Graph", [](GraphRecord* g) { return SoftRenderGraph(10, 10, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, const MEMIMG* b) { SoftDrawImage(d, s, 10, 10, 1, b); }},
      {"GraphNoTrans", [](GraphRecord* g) { return SoftRenderGraph(-5, 300, g, 0); },
       [](MEMIMG* d, const MEMIMG* s, const MEMIMG* b) { SoftDrawImage(d, s, -5, 300, 0, b); }},
      {"StretchedMirrored", [](GraphRecord* g) { return SoftRenderGraphStretched(300, 20, 150, 140, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, const MEMIMG* b) {
         const BaseImageRect r{300, 20, 150, 140};
         SoftDrawScaledImage(d, s, &r, 1, b);
       }},
      {"Rotated", [](GraphRecord* g) { return SoftRenderGraphRotated(200.7f, 150.2f, 1.5, 0.6, g, 1, 1, 0); },
       [](MEMIMG* d, const MEMIMG* s, const MEMIMG* b) {
         // The hand call gets the float position truncated (200.7 to 200, 150.2 to 150) and the
         // two double arguments in the other order, with 1.5 given twice.
         SoftDrawRotatedImage(d, s, 200, 150, 0.6f, 1.5f, 1.5f, 1, 1, 0, b);
       }},
      {"RotatedFast", [](GraphRecord* g) { return SoftRenderGraphRotatedFast(-3.9f, 99.5f, 2.0f, -1.0f, g, 0, 0, 1); },
       [](MEMIMG* d, const MEMIMG* s, const MEMIMG* b) {
         // Truncation here runs toward zero, not downward: -3.9 becomes -3 and 99.5 becomes 99.
         SoftDrawRotatedImage(d, s, -3, 99, -1.0f, 2.0f, 2.0f, 0, 0, 1, b);
       }},
      {"QuadF", [](GraphRecord* g) {
         // 10.9 becomes 10, -0.5 becomes 0 and 90.99 becomes 90 in the hand triangles; the quad is
         // split along its top-right to bottom-left diagonal.
         return SoftRenderGraphQuadF(10.9f, -0.5f, 120.2f, 30.0f, 20.0f, 90.99f, 140.0f, 130.0f, g, 1);
       },
       [](MEMIMG* d, const MEMIMG* s, const MEMIMG* b) {
         // Top-left, top-right, bottom-left, bottom-right get the texel
         // corners (0, 0), (64, 0), (0, 64), (64, 64).
         const SoftTriVertex first[3] = {{10, 0, 0, 0}, {120, 30, 64, 0}, {20, 90, 0, 64}};
         const SoftTriVertex second[3] = {{120, 30, 64, 0}, {20, 90, 0, 64}, {140, 130, 64, 64}};
         SoftDrawTriangle(d, s, first, 1, b, 0);
         SoftDrawTriangle(d, s, second, 1, b, 0);
       }},
      {"FilledBox", [](GraphRecord*) { return SoftRenderFilledBox(400, 300, 350, 260, kColor); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG*) {
         const BaseImageRect r{400, 300, 350, 260};
         SoftFillBox(d, &r, kColor);
       }},
      {"BoxFrame", [](GraphRecord*) { return SoftRenderBoxFrame(30, 200, 90, 260, kColor); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG*) {
         // The box's right and bottom are exclusive (90 to 89, 260 to 259), and the four lines
         // close the frame back at (30, 200).
         const SoftLineRecord lines[4] = {{30, 200, 89, 200, kColor, 0},
                                          {89, 200, 89, 259, kColor, 0},
                                          {89, 259, 30, 259, kColor, 0},
                                          {30, 259, 30, 200, kColor, 0}};
         SoftDrawLineList(d, lines, 4);
       }},
      {"Line", [](GraphRecord*) { return SoftRenderLine(5, 470, 600, 3, kColor); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG*) { SoftDrawLine(d, 5, 470, 600, 3, kColor); }},
      {"QuadrangleFilled",
       [](GraphRecord*) { return SoftRenderQuadrangle(300, 300, 420, 320, 400, 420, 290, 400, kColor, 1); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG* b) {
         // The filled quadrangle splits into corners 1, 2, 4 and 3, 4, 2, the same diagonal as the
         // QuadF case, drawn with no texture and kColor.
         const SoftTriVertex a[3] = {{300, 300, 0, 0}, {420, 320, 0, 0}, {290, 400, 0, 0}};
         const SoftTriVertex c[3] = {{400, 420, 0, 0}, {290, 400, 0, 0}, {420, 320, 0, 0}};
         SoftDrawTriangle(d, nullptr, a, 0, b, kColor);
         SoftDrawTriangle(d, nullptr, c, 0, b, kColor);
       }},
      {"QuadrangleOutline",
       [](GraphRecord*) { return SoftRenderQuadrangle(300, 300, 420, 320, 400, 420, 290, 400, kColor, 0); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG*) {
         // The outline passes the corners in order and closes back on the first.
         SoftDrawLine(d, 300, 300, 420, 320, kColor);
         SoftDrawLine(d, 420, 320, 400, 420, kColor);
         SoftDrawLine(d, 400, 420, 290, 400, kColor);
         SoftDrawLine(d, 290, 400, 300, 300, kColor);
       }},
      {"TriangleFilled", [](GraphRecord*) { return SoftRenderTriangle(500, 50, 620, 200, 450, 180, kColor, 1); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG* b) {
         const SoftTriVertex v[3] = {{500, 50, 0, 0}, {620, 200, 0, 0}, {450, 180, 0, 0}};
         SoftDrawTriangle(d, nullptr, v, 0, b, kColor);
       }},
      {"TriangleOutline", [](GraphRecord*) { return SoftRenderTriangle(500, 50, 620, 200, 450, 180, kColor, 0); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG*) {
         SoftDrawLine(d, 500, 50, 620, 200, kColor);
         SoftDrawLine(d, 620, 200, 450, 180, kColor);
         SoftDrawLine(d, 450, 180, 500, 50, kColor);
       }},
      {"Circle", [](GraphRecord*) { return SoftRenderCircle(320, 240, 50, kColor, 1, 1, 0); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG*) { SoftDrawCircle(d, 320, 240, 50, kColor, 1, 1, 0); }},
      {"Oval", [](GraphRecord*) { return SoftRenderOval(100, 300, 60, 30, kColor, 0, 0, 1); },
       [](MEMIMG* d, const MEMIMG*, const MEMIMG*) { SoftDrawOval(d, 100, 300, 60, 30, kColor, 0, 0, 1); }},
  };
  // The states are Copy over the whole screen, alpha 128 clipped to an inner area, Add with
  // reduced bright and the blend graph, and Sub clipped to a strip with the blend graph, so each
  // draw is checked under clipping and blending.
  const std::vector<StateCase> states = {
      {"Copy", 0, 255, 255, 255, 255, {0, 0, 640, 480}, false},
      {"Alpha128Clipped", 1, 128, 255, 255, 255, {40, 30, 500, 400}, false},
      {"AddBrightBlendGraph", 2, 200, 200, 100, 50, {0, 0, 640, 480}, true},
      {"SubClippedBlendGraph", 3, 90, 255, 255, 255, {8, 0, 640, 330}, true},
  };

  for (const StateCase& state : states) {
    // The state is applied once per outer pass and stays in force for every draw in that pass.
    ChangeBlendMode(state.mode, state.param);
    ChangeDrawBright(state.red, state.green, state.blue);
    ChangeDrawArea(state.area.left, state.area.top, state.area.right, state.area.bottom);
    const int border[2] = {100, 60};
    ASSERT_EQ(ChangeBlendGraph(state.blendGraph ? blend_ : 0, 1, border), 0);
    // The hand calls get the blend image only when the path has a blend graph set.
    const MEMIMG* blendForDirect = state.blendGraph ? blendImage_ : nullptr;
    for (const DrawCase& draw : draws) {
      SCOPED_TRACE(std::string(state.name) + " / " + draw.name);
      // Both screens are reset before each draw, so one draw's pixels cannot carry into the next
      // comparison.
      ResetScreens(17);
      EXPECT_EQ(draw.throughPath(graphRecord_), 0);
      // Every case draws something, so that equality cannot come from two
      // refused draws.
      EXPECT_FALSE(ScreensEqual());
      // The hand call runs after the first comparison, so the two screens can match only if both
      // drew the same pixels.
      draw.direct(&reference_, graphImage_, blendForDirect);
      EXPECT_TRUE(ScreensEqual());
    }
  }
}

TEST_F(GraphicsSoftTest, AlphaBlendAt100PutsWhiteOverBlackAt99) {
  // 32-bit mode 1 without bright or graph: (d * (256 - p) + s * p) >> 8 per
  // channel, so (0 * 156 + 255 * 100) >> 8 = 25500 / 256 = 99.
  FillMemImgRect(&screen_, nullptr, 0);
  FillMemImgRect(graphImage_, nullptr, 0x00FFFFFFu);
  ChangeBlendMode(1, 100);
  ASSERT_EQ(SoftRenderGraph(10, 10, graphRecord_, 0), 0);
  // 0x63 is the 99 worked out above. (73, 73) is the graph's last pixel, 10 + 63; (9, 10) and (74,
  // 73) lie just outside it and stay black.
  EXPECT_EQ(PixelAt(screen_, 10, 10) & 0xFFFFFFu, 0x00636363u);
  EXPECT_EQ(PixelAt(screen_, 73, 73) & 0xFFFFFFu, 0x00636363u);
  EXPECT_EQ(PixelAt(screen_, 9, 10), 0u);
  EXPECT_EQ(PixelAt(screen_, 74, 73), 0u);
}

TEST_F(GraphicsSoftTest, BoxFrameTouchesOnlyItsOwnColumnsAndRows) {
  FillMemImgRect(&screen_, nullptr, 0);
  // With an exclusive right and bottom, the frame covers x 10 to 19 and y 10 to 14, and only its
  // border pixels are set.
  ASSERT_EQ(SoftRenderBoxFrame(10, 10, 20, 15, 0x00FFFFFFu), 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inBox = x >= 10 && x <= 19 && y >= 10 && y <= 14;
      const bool onEdge = inBox && (x == 10 || x == 19 || y == 10 || y == 14);
      EXPECT_EQ(PixelAt(screen_, x, y) & 0xFFFFFFu, onEdge ? 0x00FFFFFFu : 0u) << x << ", " << y;
    }
  }
}

TEST_F(GraphicsSoftTest, DrawsGoToTheSelectedGraphTarget) {
  const int target = MakeBlankGraph(32, 32, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(ChangeDrawTarget(target), 0);
  MEMIMG* image = GetGraphMemImg(GetGraphRecord(target));
  ASSERT_EQ(GetSoftwareDrawTargetImage(), image);
  FillMemImgRect(&screen_, nullptr, 0);
  FillMemImgRect(image, nullptr, 0);
  // The 100 x 100 box is clipped to the 32 x 32 target, so (31, 31), the graph's last pixel, is
  // filled and the screen stays black.
  ASSERT_EQ(SoftRenderFilledBox(0, 0, 100, 100, 0x00123456u), 0);
  EXPECT_EQ(PixelAt(*image, 31, 31) & 0xFFFFFFu, 0x00123456u);
  EXPECT_EQ(PixelAt(screen_, 0, 0), 0u);
}

TEST_F(GraphicsSoftTest, RingsDrawTheirRowsInsideTheDrawArea) {
  constexpr std::uint32_t kColor = 0x00FFFFFFu;
  FillMemImgRect(&screen_, nullptr, 0);
  // Radius 10, thickness 4: the ring lies between radii 9 and 12.
  ASSERT_EQ(SoftRenderCircleRing(100, 100, 10, kColor, 4), 0);
  // The checked pixels lie at distance 10 from the centre, inside the band from 9 to 12; distance
  // 14 lies outside it.
  EXPECT_EQ(PixelAt(screen_, 100, 100), 0u);            // the hole
  EXPECT_EQ(PixelAt(screen_, 110, 100) & 0xFFFFFFu, kColor);
  EXPECT_EQ(PixelAt(screen_, 90, 100) & 0xFFFFFFu, kColor);
  EXPECT_EQ(PixelAt(screen_, 100, 110) & 0xFFFFFFu, kColor);
  EXPECT_EQ(PixelAt(screen_, 100, 90) & 0xFFFFFFu, kColor);
  EXPECT_EQ(PixelAt(screen_, 114, 100), 0u);
  EXPECT_EQ(PixelAt(screen_, 100, 114), 0u);

  // The rows come from the span table of the draw area; each span is drawn
  // through its last pixel.
  ResetScreens(3);
  // The area starts at row 95, inside the oval's rows (100 minus 20 is 80), so the rows above 95
  // must stay untouched.
  ChangeDrawArea(0, 95, 640, 480);
  ASSERT_EQ(SoftRenderOvalRing(300, 100, 40, 20, kColor, 3), 0);
  RingSpanTable table;
  // The reference is rebuilt from the same span computation over rows 95 to 479, the draw area's
  // top and bottom.
  ASSERT_EQ(ComputeOvalRingSpansInRows(300, 100, 40, 20, 3, 95, 480, &table), 0);
  for (int y = 95; y < 480; ++y) {
    int spans[4];
    // Rows are indexed by screen row, and each row holds at most two spans (four ends).
    const int count = GetRingRowSpans(table.rows[static_cast<std::size_t>(y)], spans);
    for (int i = 0; i < count; ++i) {
      for (int x = spans[2 * i]; x <= spans[2 * i + 1]; ++x) SetPixel(reference_, x, y, kColor);
    }
  }
  EXPECT_TRUE(ScreenColoursEqual());

  // Rows wholly above the draw area: nothing, and still 0.
  ResetScreens(5);
  // A circle at y 20 with radius 10 reaches about row 32 at most, all above the area's top of 95,
  // so nothing is drawn, yet the call still returns 0.
  ASSERT_EQ(SoftRenderCircleRing(300, 20, 10, kColor, 4), 0);
  EXPECT_TRUE(ScreenColoursEqual());

  // Refused radii: -1 and nothing drawn.
  EXPECT_EQ(SoftRenderOvalRing(300, 200, 0, 20, kColor, 3), -1);
  // Still equal, since the refused ring touched neither screen after the reset with seed 5.
  EXPECT_TRUE(ScreenColoursEqual());
}

}  // namespace
