// Graph filters on the software path: the dispatcher's handle checks,
// clipping and passes, and each CPU filter's arithmetic on small graphs.
//
// Expected pixels are worked by hand from the filters' fixed-point rules:
// luminance Y = 2404 G + 1224 R + 466 B (1/4096 units), so white is
// 4094 x 255 = 1043970 and pure red 1224 x 255 = 312120 (>> 12: 76).
// Pixels are written B, G, R, A as the work images hold them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GraphTestSupport.h"
#include "MdBaseImageModule.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

struct Px {
  int b, g, r, a;
  bool operator==(const Px& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

std::ostream& operator<<(std::ostream& out, const Px& p) {
  return out << "(B " << p.b << ", G " << p.g << ", R " << p.r << ", A " << p.a << ")";
}

class GraphFilterTest : public graph_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    BuildBaseImageTables();
    // Colour arguments are colour codes of a 32-bit software screen (0x00RRGGBB).
    SetScreenColorCodeMode(0, 32);
    GraphicsSystem.shadersReady = 0;
    savedBackEnd_ = Direct3D11BackEnd;
  }
  void TearDown() override {
    Direct3D11BackEnd = savedBackEnd_;
    GraphicsApiType = 0;
    GraphicsSystem.shadersReady = 0;
    GraphFixture::TearDown();
  }

  // A graph with alpha of the given pixels, row by row.
  static int MakeGraph(int width, int height, const std::vector<Px>& pixels) {
    BASEIMAGE image{};
    EXPECT_EQ(CreateARGB8BaseImage(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Px& p = pixels[static_cast<std::size_t>(y * width + x)];
        SetBaseImagePixel(&image, x, y, p.r, p.g, p.b, p.a);
      }
    }
    const int graph = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
    DisposeBaseImage(&image);
    EXPECT_NE(graph, -1);
    return graph;
  }
  static int MakeFilled(int width, int height, Px p) {
    return MakeGraph(width, height, std::vector<Px>(static_cast<std::size_t>(width * height), p));
  }

  // The graph's pixel, read through the graph's own lock.
  static Px At(int graph, int x, int y) {
    BASEIMAGE view{};
    const BaseImageRect rect{x, y, x + 1, y + 1};
    if (LockGraphPixelsForRead(&rect, &view, graph, 0, 0, 0, 0) < 0) return Px{-1, -1, -1, -1};
    int r = 0, g = 0, b = 0, a = 0;
    GetBaseImagePixel(&view, 0, 0, &r, &g, &b, &a);
    UnlockGraphPixels();
    return Px{b, g, r, a};
  }

  GraphicsBackEndHooks savedBackEnd_{};
};

// ---- per-pixel filters -----------------------------------------------------

struct PixelCase {
  const char* name;
  int type;
  std::array<int, 8> args;
  Px in;
  Px out;
};

TEST_F(GraphFilterTest, PerPixelFiltersFollowTheirFixedPointRules) {
  const PixelCase cases[] = {
      // Cb = Cr = 0: every channel is Y >> 12 = 312120 >> 12 = 76.
      {"mono of red", 0, {0, 0}, {0, 0, 255, 255}, {76, 76, 76, 255}},
      // Cb' = 0.5: B offset 0.5 x 1.772 x 255 x 4096 = 925384 (white clamps to 255),
      // G offset -0.17207 x 1044480 = -179723: (1043970 - 179723) >> 12 = 210; R 254.
      {"mono of white with Cb 255", 0, {255, 0}, {255, 255, 255, 255}, {255, 210, 254, 255}},
      {"invert", 6, {}, {10, 20, 30, 40}, {245, 235, 225, 40}},
      // Level 0..255, gamma 1: q = c x 256 / 255, then (q x 255) >> 8 = c - 1 for c > 0.
      {"level lowers 100 by one", 7, {0, 255, 100, 0, 255}, {100, 1, 0, 255}, {99, 0, 0, 255}},
      {"level lowers 255 by one", 7, {0, 255, 100, 0, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}},
      // Empty input range at 128: below it the curve's first entry (0), from it its last.
      {"level with an empty range", 7, {128, 128, 100, 0, 255}, {127, 128, 200, 255}, {0, 254, 254, 255}},
      {"premultiply white", 11, {}, {255, 255, 255, 255}, {254, 254, 254, 255}},
      {"interpolate half alpha", 12, {}, {64, 64, 64, 128}, {127, 127, 127, 128}},
      {"interpolate transparent black", 12, {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // Set hue 120 on red: L = 127, S = 256, pure green, (2 x 127 x 255) >> 8 = 253.
      {"hsb set hue 120 on red", 5, {1, 120, 0, 0}, {0, 0, 255, 255}, {0, 253, 0, 255}},
      // Shift by 180 or -180: hue 768 (cyan) either way.
      {"hsb shift 180", 5, {0, 180, 0, 0}, {0, 0, 255, 255}, {253, 253, 0, 255}},
      {"hsb shift -180", 5, {0, -180, 0, 0}, {0, 0, 255, 255}, {253, 253, 0, 255}},
      // Brightness 255: every channel 255, grey of lightness 255: 128 + (127 x 254 >> 8) = 254.
      {"hsb brightness 255", 5, {0, 0, 0, 255}, {10, 20, 30, 77}, {254, 254, 254, 77}},
      {"hsb keeps grey grey", 5, {0, 90, 0, 0}, {100, 100, 100, 255}, {100, 100, 100, 255}},
      // Saturation -255: factor 0, all 128, then lightness 127: (2 x 127 x 128) >> 8 = 127.
      {"hsb saturation -255", 5, {0, 0, -255, 0}, {0, 0, 255, 255}, {127, 127, 127, 255}},
      {"bright scale 0..255 keeps 100", 4, {0, 255}, {100, 100, 100, 255}, {100, 100, 100, 255}},
      // min = max = 100: range 100..101; L 101 -> 255 (grey 254), L 100 -> 0.
      {"bright scale step above", 4, {100, 100}, {101, 101, 101, 255}, {254, 254, 254, 255}},
      {"bright scale step at", 4, {100, 100}, {100, 100, 100, 255}, {0, 0, 0, 255}},
      {"two colour threshold 0 gives high", 8, {0, 0x102030, 40, 0x405060, 70}, {0, 0, 0, 255}, {0x60, 0x50, 0x40, 70}},
      {"two colour threshold 256 gives low", 8, {256, 0x102030, 40, 0x405060, 70}, {255, 255, 255, 255},
       {0x30, 0x20, 0x10, 40}},
      // Find (R 10, G 20, B 30, A 40), put (R 1, G 2, B 3, A 4).
      {"replacement match", 10, {10, 20, 30, 40, 1, 2, 3, 4}, {30, 20, 10, 40}, {3, 2, 1, 4}},
      {"replacement other", 10, {10, 20, 30, 40, 1, 2, 3, 4}, {30, 20, 10, 41}, {30, 20, 10, 41}},
      {"bicubic is the back end's", 17, {1, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const PixelCase& c : cases) {
    const int graph = MakeFilled(2, 1, c.in);
    const auto& a = c.args;
    EXPECT_EQ(ApplyGraphFilter(graph, c.type, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), 0) << c.name;
    EXPECT_EQ(At(graph, 0, 0), c.out) << c.name;
    EXPECT_EQ(At(graph, 1, 0), c.out) << c.name;
    DeleteGraph(graph);
  }
}

TEST_F(GraphFilterTest, GradientMapTakesEntry254ForWhite) {
  std::vector<Px> ramp;
  for (int x = 0; x < 256; ++x) ramp.push_back(Px{x, 255 - x, 7, 200});
  const int gradient = MakeGraph(256, 1, ramp);
  const int graph = MakeGraph(2, 1, {{255, 255, 255, 255}, {0, 0, 0, 255}});
  ASSERT_EQ(ApplyGraphFilter(graph, 9, gradient, 0), 0);
  // White: Y >> 12 = 254, the pixel at (254 x 256) >> 8; black: entry 0.
  EXPECT_EQ(At(graph, 0, 0), (Px{254, 1, 7, 200}));
  EXPECT_EQ(At(graph, 1, 0), (Px{0, 255, 7, 200}));
  // Reversed, entry 254 is the pixel of entry 1.
  const int again = MakeGraph(1, 1, {{255, 255, 255, 255}});
  ASSERT_EQ(ApplyGraphFilter(again, 9, gradient, 1), 0);
  EXPECT_EQ(At(again, 0, 0), (Px{1, 254, 7, 200}));
  // No gradient graph: -1, nothing drawn.
  EXPECT_EQ(ApplyGraphFilter(again, 9, -1, 0), -1);
  EXPECT_EQ(At(again, 0, 0), (Px{1, 254, 7, 200}));
}

TEST_F(GraphFilterTest, BrightClipKeepsTheTargetWhereClippedAndRefusesOtherComparisons) {
  // Threshold 128: T = truncate(128 / 255 x 255 x 4096) = 524288. White is above, black below.
  const int source = MakeGraph(2, 1, {{255, 255, 255, 255}, {0, 0, 0, 255}});
  const int target = MakeFilled(2, 1, {9, 8, 7, 255});
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, 3, 5, 128, 0, 0, 0), 0);
  EXPECT_EQ(At(target, 0, 0), (Px{9, 8, 7, 255}));  // clipped: the target's pixel stays
  EXPECT_EQ(At(target, 1, 0), (Px{0, 0, 0, 255}));  // copied from the source
  // With the fill flag the clipped pixel takes the fill colour (R 1, G 2, B 3, alpha 4).
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, 3, 5, 128, 1, 0x010203, 4), 0);
  EXPECT_EQ(At(target, 0, 0), (Px{3, 2, 1, 4}));
  // Comparison 3 fails in the operation, and the call reports it.
  const int before = MakeFilled(1, 1, {5, 5, 5, 255});
  EXPECT_EQ(ApplyGraphFilter(before, 3, 3, 128, 1, 0, 255), -1);
  EXPECT_EQ(At(before, 0, 0), (Px{5, 5, 5, 255}));
}

// ---- the dispatcher --------------------------------------------------------

TEST_F(GraphFilterTest, TypesAboveTheLastAreRefused) {
  const int graph = MakeFilled(1, 1, {30, 20, 10, 40});
  EXPECT_EQ(ApplyGraphFilter(graph, 29), -1);
  EXPECT_EQ(ApplyGraphFilter(graph, -1), -1);
  // 28 is the premultiplied replacement: straight (30, 20, 10) of alpha 255 matches.
  const int opaque = MakeFilled(1, 1, {30, 20, 10, 255});
  EXPECT_EQ(ApplyGraphFilter(opaque, 28, 10, 20, 30, 255, 1, 2, 3, 255), 0);
  EXPECT_EQ(At(opaque, 0, 0), (Px{3, 2, 1, 255}));
  EXPECT_EQ(ApplyGraphFilter(-1, 6), -1);
  EXPECT_EQ(ApplyGraphFilterBlt(graph, 12345, 6), -1);
}

TEST_F(GraphFilterTest, RectanglesAreClippedAgainstSourceAndDestination) {
  std::vector<Px> row;
  for (int x = 0; x < 20; ++x) row.push_back(Px{x, 100, 200, 255});
  const int source = MakeGraph(20, 1, row);
  const Px blank{1, 1, 1, 255};
  struct Case {
    const char* name;
    int x1, x2, dx;
    int result;
    int firstWritten, lastWritten, firstSource;  // -1: nothing written
  };
  const Case cases[] = {
      // x1 = -10: the destination moves right by 10, the source starts at 0.
      {"negative corner", -10, 5, 0, 0, 10, 14, 0},
      // A negative destination moves the source corner instead.
      {"negative destination", 0, 5, -3, 0, 0, 1, 3},
      // Into a 20-wide destination at 17: cut to 3 pixels.
      {"cut at the right edge", 0, 20, 17, 0, 17, 19, 0},
      {"source wholly outside", 25, 30, 0, 0, -1, -1, 0},
      {"destination beyond", 0, 5, 20, 0, -1, -1, 0},
      {"empty input rectangle", 5, 5, 0, -1, -1, -1, 0},
  };
  for (const Case& c : cases) {
    const int dest = MakeFilled(20, 1, blank);
    EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, c.x1, 0, c.x2, 1, c.dx, 0, 6), c.result) << c.name;
    for (int x = 0; x < 20; ++x) {
      const bool written = c.firstWritten >= 0 && x >= c.firstWritten && x <= c.lastWritten;
      const int from = c.firstSource + (x - c.firstWritten);
      const Px expected = written ? Px{255 - from, 155, 55, 255} : blank;
      EXPECT_EQ(At(dest, x, 0), expected) << c.name << " at x " << x;
    }
    DeleteGraph(dest);
  }
}

TEST_F(GraphFilterTest, DownScaleRatioChoosesTheDivisor) {
  // A 16 x 16 source of one colour into a 16 x 16 blank: 16 / d pixels wide.
  const int source = MakeFilled(16, 16, {40, 80, 120, 255});
  const Px blank{0, 0, 0, 255};
  struct Case {
    int ratio, width;
  };
  const Case cases[] = {{1, 8}, {2, 8}, {3, 4}, {4, 4}, {5, 2}, {100, 2}};
  for (const Case& c : cases) {
    const int dest = MakeFilled(16, 16, blank);
    ASSERT_EQ(ApplyGraphFilterBlt(source, dest, 2, c.ratio), 0) << c.ratio;
    EXPECT_EQ(At(dest, c.width - 1, c.width - 1), (Px{40, 80, 120, 255})) << c.ratio;
    EXPECT_EQ(At(dest, c.width, 0), blank) << c.ratio;
    EXPECT_EQ(At(dest, 0, c.width), blank) << c.ratio;
    DeleteGraph(dest);
  }
}

TEST_F(GraphFilterTest, DownScaleAveragesBlocksAndIgnoresTheRemainder) {
  // 5 x 5: a 2 x 2 result from the top-left 4 x 4; white and transparent
  // black alternate, so each block sums 510 per channel: 510 >> 2 = 127.
  std::vector<Px> grid;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool white = (x + y) % 2 == 0 && x < 4 && y < 4;
      grid.push_back(x == 4 || y == 4 ? Px{9, 9, 9, 9} : white ? Px{255, 255, 255, 255} : Px{0, 0, 0, 0});
    }
  }
  const int source = MakeGraph(5, 5, grid);
  const int dest = MakeFilled(5, 5, {1, 2, 3, 4});
  ASSERT_EQ(ApplyGraphFilterBlt(source, dest, 2, 2), 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_EQ(At(dest, x, y), (Px{127, 127, 127, 127}));
  }
  EXPECT_EQ(At(dest, 2, 0), (Px{1, 2, 3, 4}));
  // A rectangle narrower than the divisor writes nothing.
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 1, 5, 3, 3, 2, 2), 0);
  EXPECT_EQ(At(dest, 3, 3), (Px{1, 2, 3, 4}));
}

TEST_F(GraphFilterTest, InPlaceDownScaleLeavesTheResultTopLeftAndTransparentBlackElsewhere) {
  const int graph = MakeFilled(64, 64, {50, 60, 70, 255});
  ASSERT_EQ(ApplyGraphFilter(graph, 2, 2), 0);
  EXPECT_EQ(At(graph, 0, 0), (Px{50, 60, 70, 255}));
  EXPECT_EQ(At(graph, 31, 31), (Px{50, 60, 70, 255}));
  EXPECT_EQ(At(graph, 32, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(At(graph, 0, 32), (Px{0, 0, 0, 0}));
  EXPECT_EQ(At(graph, 63, 63), (Px{0, 0, 0, 0}));
}

// ---- Gaussian blur -----------------------------------------------------------

TEST_F(GraphFilterTest, BlurRunsOnceWithTruncatedWeights) {
  // Strength 1, K = 8: W = 26152, 15862, 3539, 290 (sum 65534). A uniform 255:
  // horizontally ((19691 x 1020) >> 1) + 26152 x 255 = 16711170, >> 16 = 254;
  // vertically on 254: 16645636 >> 16 = 253. A second blur would give 251.
  const int graph = MakeFilled(20, 20, {255, 255, 255, 255});
  ASSERT_EQ(ApplyGraphFilter(graph, 1, 8, 100), 0);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{10, 10}, std::pair{19, 7}}) {
    EXPECT_EQ(At(graph, x, y), (Px{253, 253, 253, 253})) << x << "," << y;
  }
  // Strength 0 copies.
  const int copy = MakeFilled(4, 4, {1, 2, 3, 4});
  ASSERT_EQ(ApplyGraphFilter(copy, 1, 8, 0), 0);
  EXPECT_EQ(At(copy, 2, 2), (Px{1, 2, 3, 4}));
}

TEST_F(GraphFilterTest, BlurSpreadsAnEdgeOverSixPixels) {
  // One white column at x = 10 of a black row 1 pixel high: the row is only
  // blurred horizontally in effect, reaching 6 pixels to each side.
  std::vector<Px> row(21, Px{0, 0, 0, 255});
  row[10] = Px{255, 255, 255, 255};
  const int graph = MakeGraph(21, 1, row);
  ASSERT_EQ(ApplyGraphFilter(graph, 1, 8, 100), 0);
  // x = 10: W0 x 255 >> 16 = 101 horizontally, then the vertical pass on a
  // uniform column: (19691 x 4 x 101 >> 1) + 26152 x 101 = 6618934 >> 16 = 100.
  EXPECT_EQ(At(graph, 10, 0).b, 100);
  // x = 16: W3 x 255 >> 1 = 36975 >> 16 = 0 (the last tap reaches, but rounds
  // away); x = 17 lies beyond it. x = 11: ((15862 x 255) >> 1) >> 16 = 30; vertical: (19691 x 120 >> 1) + 26152 x 30 = 1966020 >> 16 = 29.
  EXPECT_EQ(At(graph, 11, 0).b, 29);
  EXPECT_EQ(At(graph, 16, 0).b, 0);
  EXPECT_EQ(At(graph, 17, 0).b, 0);
  EXPECT_EQ(At(graph, 0, 0).a, 253);  // uniform alpha 255 becomes 253, as above
}

TEST_F(GraphFilterTest, GaussWeightsAreKeptUntilTheStrengthMoves) {
  struct WidthCase {
    int pixelWidth, kernel;
  };
  for (const WidthCase& c : {WidthCase{0, 8}, WidthCase{8, 8}, WidthCase{-4, 8}, WidthCase{9, 16},
                             WidthCase{16, 16}, WidthCase{17, 32}, WidthCase{100, 32}}) {
    EXPECT_EQ(GaussKernelWidth(c.pixelWidth), c.kernel) << c.pixelWidth;
  }
  UpdateGaussWeights(8, 1.0f);
  EXPECT_FLOAT_EQ(GaussWeightTable.strength, 1.0f);
  UpdateGaussWeights(8, 1.0001f);
  EXPECT_FLOAT_EQ(GaussWeightTable.strength, 1.0f);  // reused
  UpdateGaussWeights(8, 1.0003f);
  EXPECT_FLOAT_EQ(GaussWeightTable.strength, 1.0003f);  // rebuilt
  UpdateGaussWeights(16, 1.0003f);
  EXPECT_EQ(GaussWeightTable.kernel, 16);
  // Strength 0: an identity kernel.
  UpdateGaussWeights(8, 0.0f);
  EXPECT_FLOAT_EQ(GaussWeightTable.weights[0], 1.0f);
  EXPECT_FLOAT_EQ(GaussWeightTable.weights[1], 0.0f);
}

// ---- YUV to RGB --------------------------------------------------------------

TEST_F(GraphFilterTest, YuvToRgbConvertsWithTheChromaGraph) {
  // Y in the first byte, U first and V second in the chroma graph; the whole
  // byte range unless a movie asks for video range.
  struct Case {
    const char* name;
    int range;
    int y, u, v;
    Px out;
  };
  const Case cases[] = {
      {"white", YUV_RANGE_FULL, 255, 128, 128, {255, 255, 255, 255}},
      {"black", YUV_RANGE_FULL, 0, 128, 128, {0, 0, 0, 255}},
      // R: 4194304 + 45940 x 127 clamps; G: (4194304 - 23396 x 127) >> 15 = 37; B 128.
      {"red-ish", YUV_RANGE_FULL, 128, 128, 255, {128, 37, 255, 255}},
      // Video range: (19070 x (Y - 16) + chroma) >> 14.
      {"video black", YUV_RANGE_VIDEO, 16, 128, 128, {0, 0, 0, 255}},
      {"video below black", YUV_RANGE_VIDEO, 0, 128, 128, {0, 0, 0, 255}},
      // 19070 x 219 = 4176330 >> 14 = 254.
      {"video white", YUV_RANGE_VIDEO, 235, 128, 128, {254, 254, 254, 255}},
      // Y term 19070 x 112 = 2135840: B 130; G (2135840 - 13320 x 127) >> 14 = 27;
      // R (2135840 + 26148 x 127) >> 14 = 333 clamps to 255.
      {"video red-ish", YUV_RANGE_VIDEO, 128, 128, 255, {130, 27, 255, 255}},
  };
  for (const Case& c : cases) {
    const int luma = MakeFilled(2, 2, {c.y, 0, 0, 255});
    const int chroma = MakeFilled(2, 2, {c.u, c.v, 0, 255});
    const int before = SetYuvFilterRange(c.range);
    EXPECT_EQ(ApplyGraphFilter(luma, 14, chroma), 0) << c.name;
    SetYuvFilterRange(before);
    EXPECT_EQ(At(luma, 1, 1), c.out) << c.name;
  }
}

TEST_F(GraphFilterTest, YuvShares420ChromaAndRefusesOtherSizes) {
  // 4 x 2 luminance 128, 2 x 1 chroma: the left 2 x 2 block takes V 255, the right V 128.
  const int luma = MakeFilled(4, 2, {128, 0, 0, 255});
  const int chroma = MakeGraph(2, 1, {{128, 255, 0, 255}, {128, 128, 0, 255}});
  ASSERT_EQ(ApplyGraphFilter(luma, 14, chroma), 0);
  EXPECT_EQ(At(luma, 1, 1), (Px{128, 37, 255, 255}));
  EXPECT_EQ(At(luma, 2, 0), (Px{128, 128, 128, 255}));

  const int y12 = MakeFilled(12, 4, {128, 0, 0, 255});
  // A third as wide: refused by the dispatcher.
  const int third = MakeFilled(4, 4, {128, 128, 0, 255});
  EXPECT_EQ(ApplyGraphFilter(y12, 14, third), -1);
  // A quarter as wide and half as high: accepted, not convertible on the CPU: -1, untouched.
  const int quarter = MakeFilled(3, 2, {128, 128, 0, 255});
  EXPECT_EQ(ApplyGraphFilter(y12, 14, quarter), -1);
  EXPECT_EQ(At(y12, 0, 0), (Px{128, 0, 0, 255}));
  // No chroma graph (type 13): nothing the CPU can do.
  EXPECT_EQ(ApplyGraphFilter(y12, 13), -1);
}

TEST_F(GraphFilterTest, YuvAlphaHalfGivesAlphaFromTheRightHalf) {
  // 4 x 1: left half colour, right half alpha Y 0 and 255; chroma 2 x 1 (half
  // width): colour U = V = 128, alpha V 128.
  const int luma = MakeGraph(4, 1, {{200, 0, 0, 255}, {200, 0, 0, 255}, {0, 0, 0, 255}, {255, 0, 0, 255}});
  const int chroma = MakeGraph(2, 1, {{128, 128, 0, 255}, {128, 128, 0, 255}});
  const int dest = MakeFilled(2, 1, {1, 1, 1, 1});
  ASSERT_EQ(ApplyGraphFilterRectBlt(luma, dest, 0, 0, 2, 1, 0, 0, 16, chroma), 0);
  EXPECT_EQ(At(dest, 0, 0), (Px{200, 200, 200, 0}));
  EXPECT_EQ(At(dest, 1, 0), (Px{200, 200, 200, 255}));
  // A rectangle other than the left half.
  EXPECT_EQ(ApplyGraphFilterRectBlt(luma, dest, 0, 0, 1, 1, 0, 0, 16, chroma), -1);
}

// ---- blends ------------------------------------------------------------------

struct BlendCase {
  const char* name;
  int type, ratio;
  Px source, blend, out;
  std::array<int, 4> select;
};

TEST_F(GraphFilterTest, BlendTypesMixWithTheBlendGraph) {
  const BlendCase cases[] = {
      // Normal, ratio 255, opaque: k = 65280: d where d <= s, d - 1 where d > s.
      {"normal full", 0, 255, {200, 100, 50, 255}, {100, 100, 150, 255}, {100, 100, 149, 255}, {}},
      {"normal ratio 0", 0, 0, {200, 100, 50, 255}, {100, 100, 150, 255}, {200, 100, 50, 255}, {}},
      // Multiply 255 x 255 >> 8 = 254; mixed at k = 65280: 255 + (-1 x 65280 >> 16) = 254.
      {"multiply", 2, 255, {255, 255, 255, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}, {}},
      {"dodge with d 255", 7, 255, {10, 10, 10, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}, {}},
      {"burn of 0 by 0", 8, 255, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {}},
      // Alpha channel normal over a transparent source: ka = 255, W = 65280: the
      // blend colour, alpha 255.
      {"normal alpha over transparent", 14, 255, {9, 9, 9, 0}, {10, 20, 30, 255}, {10, 20, 30, 255}, {}},
      // Both transparent: W = 0, the pixel is transparent black.
      {"normal alpha of nothing", 14, 255, {9, 9, 9, 0}, {10, 20, 30, 0}, {0, 0, 0, 0}, {}},
      // RGBA mix (7, 7, 7, 3): the blend alpha as grey, the source alpha kept.
      {"rgba mix", 1, 255, {1, 2, 3, 44}, {5, 6, 7, 99}, {99, 99, 99, 44}, {7, 7, 7, 3}},
      {"rgba mix out of range writes 0", 1, 255, {1, 2, 3, 44}, {5, 6, 7, 99}, {3, 0, 0, 0}, {9, 9, 0, -1}},
  };
  for (const BlendCase& c : cases) {
    const int source = MakeFilled(2, 1, c.source);
    // The blend graph is read at the blend position: its left pixel is a decoy.
    const int blend = MakeGraph(3, 1, {{77, 77, 77, 77}, c.blend, c.blend});
    const int dest = MakeFilled(2, 1, {1, 1, 1, 1});
    const auto& s = c.select;
    EXPECT_EQ(RunGraphFilterV(1, source, blend, dest, c.ratio, c.type, 0, 0, 2, 1, 1, 0, 0, 0, s[0], s[1], s[2], s[3]),
              0)
        << c.name;
    EXPECT_EQ(At(dest, 0, 0), c.out) << c.name;
    EXPECT_EQ(At(dest, 1, 0), c.out) << c.name;
  }
}

TEST_F(GraphFilterTest, BlendNeedsAValidBlendGraphAndType) {
  const int source = MakeFilled(1, 1, {1, 2, 3, 255});
  EXPECT_EQ(RunGraphFilterV(1, source, -1, source, 255, 0, 0, 0, 1, 1, 0, 0, 0, 0), -1);
  EXPECT_EQ(RunGraphFilterV(1, source, source, source, 255, 34, 0, 0, 1, 1, 0, 0, 0, 0), -1);
}

// ---- the back end's side -----------------------------------------------------

struct Recorded {
  int calls = 0;
  int hueType = 0;
  float hue = 0, saturation = 0, brightness = 0;
  int premultiplied = -1;
  int source = 0, target = 0;
} g_recorded;

int RecordHsb(GraphFilterContext* context, int hueType, float hue, float saturation, float brightness,
              int premultiplied) {
  ++g_recorded.calls;
  g_recorded.hueType = hueType;
  g_recorded.hue = hue;
  g_recorded.saturation = saturation;
  g_recorded.brightness = brightness;
  g_recorded.premultiplied = premultiplied;
  g_recorded.source = context->sourceHandle;
  g_recorded.target = context->targetHandle;
  return 0;
}

TEST_F(GraphFilterTest, ReadyShadersHandTheOperationToTheBackEnd) {
  const int graph = MakeFilled(2, 2, {0, 0, 255, 255});
  g_recorded = Recorded{};
  Direct3D11BackEnd = GraphicsBackEndHooks{};
  Direct3D11BackEnd.filterHsb = RecordHsb;
  GraphicsApiType = 2;
  GraphicsSystem.shadersReady = 1;
  // Hue 120 of type 1 is f x 6 = 2; saturation 255 is 1.0; brightness -255 is -1.0.
  EXPECT_EQ(ApplyGraphFilter(graph, 5, 1, 120, 255, -255), 0);
  EXPECT_EQ(g_recorded.calls, 1);
  EXPECT_EQ(g_recorded.hueType, 1);
  EXPECT_FLOAT_EQ(g_recorded.hue, 2.0f);
  EXPECT_FLOAT_EQ(g_recorded.saturation, 1.0f);
  EXPECT_FLOAT_EQ(g_recorded.brightness, -1.0f);
  EXPECT_EQ(g_recorded.premultiplied, 0);
  // The null set-up and pass step answered as the software back end: one
  // pass from the graph into itself.
  EXPECT_EQ(g_recorded.source, graph);
  EXPECT_EQ(g_recorded.target, graph);
  // A null operation entry does nothing.
  EXPECT_EQ(ApplyGraphFilter(graph, 6), 0);
  GraphicsSystem.shadersReady = 0;
  GraphicsApiType = 0;
  EXPECT_EQ(At(graph, 0, 0), (Px{0, 0, 255, 255}));
}

TEST_F(GraphFilterTest, ResetFilterShaderHandlesSetsEveryEntryToMinusOne) {
  FilterShaderHandleTable[0] = 5;
  FilterShaderHandleTable[FILTER_SHADER_HANDLE_NUM - 1] = 7;
  EXPECT_EQ(ResetFilterShaderHandles(), 0);
  for (int i = 0; i < FILTER_SHADER_HANDLE_NUM; ++i) ASSERT_EQ(FilterShaderHandleTable[i], -1) << i;
}

}  // namespace
