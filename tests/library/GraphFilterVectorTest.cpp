// The graph filters' vector rows (SSE2, AVX2 where the CPU has it) against
// their scalar rows: the same bytes for every colour, for row lengths that
// are not a multiple of the vector width, at any alignment, and through the
// whole filter call with clipped rectangles. The scalar rows are the
// reference; GraphFilterTest checks them against hand-worked pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "MdBaseImageModule.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterVector.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdMemImgDrawBlitVector.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

struct VectorLevel {
  const char* name;
  SoftVectorLevel level;
  HsbRowFn hsb;
  BrightScaleRowFn brightScale;
  MonoRowFn mono;
};

// The vector levels this CPU runs.
std::vector<VectorLevel> Levels() {
  std::vector<VectorLevel> levels;
  const SoftVectorLevel best = SoftVectorBestLevel();
  if (best >= SoftVectorLevel::kSse2 && GraphFilterHsbRowSse2() != nullptr) {
    levels.push_back({"SSE2", SoftVectorLevel::kSse2, GraphFilterHsbRowSse2(), GraphFilterBrightScaleRowSse2(),
                      GraphFilterMonoRowSse2()});
  }
  if (best >= SoftVectorLevel::kAvx2 && GraphFilterHsbRowAvx2() != nullptr) {
    levels.push_back({"AVX2", SoftVectorLevel::kAvx2, GraphFilterHsbRowAvx2(), GraphFilterBrightScaleRowAvx2(),
                      GraphFilterMonoRowAvx2()});
  }
  return levels;
}

// The scrambling generator: x = x * 214013 + 2531011, a byte from bits 16..23.
struct Scramble {
  std::uint32_t x;
  std::uint8_t Next() {
    x = x * 214013u + 2531011u;
    return static_cast<std::uint8_t>(x >> 16);
  }
};

std::vector<std::uint8_t> RandomPixels(std::size_t count, std::uint32_t seed) {
  Scramble scramble{seed};
  std::vector<std::uint8_t> bytes(count * 4);
  for (auto& b : bytes) b = scramble.Next();
  return bytes;
}

// A row function's result: it computes a multiple of `width` pixels, fewer
// than a whole vector short of the row, and the scalar row the rest.
template <typename Params, typename Fn, typename ScalarFn>
std::vector<std::uint8_t> RunRow(Fn vectorRow, ScalarFn scalarRow, const Params& params, const std::uint8_t* s,
                                 int count, int width) {
  std::vector<std::uint8_t> d(static_cast<std::size_t>(count) * 4, 0xA5);
  const int done = vectorRow(params, s, d.data(), count);
  EXPECT_EQ(done % width, 0);
  EXPECT_GT(done, count - width);
  EXPECT_LE(done, count);
  // Nothing past what it reports is written.
  for (std::size_t i = static_cast<std::size_t>(done) * 4; i < d.size(); ++i) {
    if (d[i] != 0xA5) {
      ADD_FAILURE() << "byte " << i << " written past " << done << " pixels";
      break;
    }
  }
  scalarRow(params, s + done * 4, d.data() + done * 4, count - done);
  return d;
}

std::vector<std::uint8_t> RunScalar(int (*scalarRow)(const HsbRowParams&, const std::uint8_t*, std::uint8_t*, int),
                                    const HsbRowParams& params, const std::uint8_t* s, int count) {
  std::vector<std::uint8_t> d(static_cast<std::size_t>(count) * 4);
  scalarRow(params, s, d.data(), count);
  return d;
}

// The first differing pixel, for the failure message.
std::string FirstDifference(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& expected,
                            const std::vector<std::uint8_t>& actual) {
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    if (std::memcmp(&expected[i], &actual[i], 4) != 0) {
      auto bgra = [](const std::uint8_t* p) {
        return "(B " + std::to_string(p[0]) + ", G " + std::to_string(p[1]) + ", R " + std::to_string(p[2]) + ", A " +
               std::to_string(p[3]) + ")";
      };
      return "pixel " + std::to_string(i / 4) + " " + bgra(&source[i]) + ": scalar " + bgra(&expected[i]) +
             ", vector " + bgra(&actual[i]);
    }
  }
  return "";
}

// Every colour once (red in steps of `redStep`, which divides 255): for each
// red and green, a row of the 256 blues (alpha varied too), a whole number of
// vectors at every level. `pick` gives a level's row function.
template <typename Params, typename Pick, typename ScalarFn>
void ExpectEveryColourMatches(const char* what, Pick pick, ScalarFn scalarRow, const Params& params, int redStep) {
  const std::vector<VectorLevel> levels = Levels();
  std::vector<std::uint8_t> source(256 * 4), expected(256 * 4), actual(256 * 4);
  for (int r = 0; r < 256; r += redStep) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        std::uint8_t* p = &source[static_cast<std::size_t>(b) * 4];
        p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
        p[3] = static_cast<std::uint8_t>(r + g * 3 + b * 5);
      }
      scalarRow(params, source.data(), expected.data(), 256);
      for (const VectorLevel& level : levels) {
        ASSERT_EQ(pick(level)(params, source.data(), actual.data(), 256), 256) << level.name;
        if (expected != actual) {
          FAIL() << what << " at " << level.name << ", red " << r << ", green " << g << ": "
                 << FirstDifference(source, expected, actual);
        }
      }
    }
  }
}

struct HsbCase {
  const char* name;
  HsbRowParams params;
};

// Brightness as the filter makes it from percent x 2.56, hue in 1/256 of a
// sixth (60 degrees = 256), the saturation factor 256 +- the percentage.
const HsbCase kHsbCases[] = {
    {"identity", {0, 0, 256, false}},
    {"shift 30 degrees, more saturation, brighter", {51, 128, 768, false}},
    {"shift -180, grey, darker", {-100, -768, 0, false}},
    {"shift just under a sixth, full saturation boost, white", {65536, 255, 1536, false}},
    {"shift 180, black", {-65536, 768, 256, false}},
    {"brightness one short of white", {255, 600, 300, false}},
    {"brightness one short of black", {-255, -1, 256, false}},
    {"set hue 240, half saturation", {0, 1024, 128, true}},
    {"set the last hue, darker, full boost", {-200, 1535, 1536, true}},
    {"set hue 0, brighter", {10, 0, 512, true}},
    {"shift -70 degrees, more saturation", {0, -300, 400, false}},
};

TEST(GraphFilterVectorTest, HsbRowsMatchTheScalarRowForEveryColour) {
  // Every colour, shifting the pixel's own hue with a brightening; at every
  // fifth red, shifting it the other way with the brightness kept.
  auto hsb = [](const VectorLevel& level) { return level.hsb; };
  ExpectEveryColourMatches("hsb shift", hsb, GraphFilterHsbRowScalar, kHsbCases[1].params, 1);
  ExpectEveryColourMatches("hsb shift back", hsb, GraphFilterHsbRowScalar, kHsbCases[10].params, 5);
}

TEST(GraphFilterVectorTest, HsbRowsMatchTheScalarRowOnRandomRowsOfAnyLength) {
  const std::vector<std::uint8_t> source = RandomPixels(4099, 7);
  const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 4096};
  for (const VectorLevel& level : Levels()) {
    for (const HsbCase& c : kHsbCases) {
      for (const int length : lengths) {
        // Starting one pixel in keeps the rows off any alignment.
        const std::uint8_t* s = source.data() + 4 + (length % 3) * 4;
        const std::vector<std::uint8_t> expected = RunScalar(GraphFilterHsbRowScalar, c.params, s, length);
        const std::vector<std::uint8_t> actual = RunRow(level.hsb, GraphFilterHsbRowScalar, c.params, s, length,
                                                        level.level == SoftVectorLevel::kAvx2 ? 16 : 8);
        const std::vector<std::uint8_t> in(s, s + static_cast<std::ptrdiff_t>(length) * 4);
        EXPECT_EQ(actual, expected) << c.name << " at " << level.name << ", " << length << " pixels: "
                                    << FirstDifference(in, expected, actual);
      }
    }
  }
}

TEST(GraphFilterVectorTest, BrightScaleRowsMatchTheScalarRow) {
  // Ranges as the filter makes them: scale = 1044480 / (max - min).
  struct Case {
    const char* name;
    BrightScaleRowParams params;
  };
  const Case cases[] = {
      {"0..255", {0, 1044480 / 255}},
      {"30..220", {30, 1044480 / 190}},
      {"one step at 100", {100, 1044480}},
      {"254..255", {254, 1044480}},
      {"0..1", {0, 1044480}},
      {"17..200", {17, 1044480 / 183}},
  };
  ExpectEveryColourMatches(
      "bright scale 30..220", [](const VectorLevel& level) { return level.brightScale; },
      GraphFilterBrightScaleRowScalar, cases[1].params, 5);
  for (const VectorLevel& level : Levels()) {
    const std::vector<std::uint8_t> source = RandomPixels(1030, 11);
    for (const Case& c : cases) {
      for (const int length : {1, 15, 17, 1027}) {
        const std::uint8_t* s = source.data() + 4 * (length % 3);
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(length) * 4);
        GraphFilterBrightScaleRowScalar(c.params, s, expected.data(), length);
        const std::vector<std::uint8_t> actual = RunRow(level.brightScale, GraphFilterBrightScaleRowScalar, c.params, s,
                                                        length, level.level == SoftVectorLevel::kAvx2 ? 16 : 8);
        const std::vector<std::uint8_t> in(s, s + static_cast<std::ptrdiff_t>(length) * 4);
        EXPECT_EQ(actual, expected) << c.name << " at " << level.name << ": " << FirstDifference(in, expected, actual);
      }
    }
  }
}

TEST(GraphFilterVectorTest, MonoRowsMatchTheScalarRow) {
  // Offsets of the size the filter makes from Cb and Cr in -100..100 (in
  // 1/4096): the extremes push channels past both ends.
  struct Case {
    const char* name;
    MonoRowParams params;
  };
  const Case cases[] = {
      {"grey", {0, 0, 0}},
      {"Cb 100", {925384, -179723, 0}},
      {"Cr -100", {0, 372948, -732172}},
      {"Cb -100, Cr 100", {-925384, -193225, 732172}},
  };
  ExpectEveryColourMatches(
      "mono Cb -100 Cr 100", [](const VectorLevel& level) { return level.mono; }, GraphFilterMonoRowScalar,
      cases[3].params, 5);
  for (const VectorLevel& level : Levels()) {
    const std::vector<std::uint8_t> source = RandomPixels(1030, 5);
    for (const Case& c : cases) {
      for (const int length : {1, 15, 17, 1027}) {
        const std::uint8_t* s = source.data() + 4 * (length % 3);
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(length) * 4);
        GraphFilterMonoRowScalar(c.params, s, expected.data(), length);
        const std::vector<std::uint8_t> actual = RunRow(level.mono, GraphFilterMonoRowScalar, c.params, s, length,
                                                        level.level == SoftVectorLevel::kAvx2 ? 16 : 8);
        const std::vector<std::uint8_t> in(s, s + static_cast<std::ptrdiff_t>(length) * 4);
        EXPECT_EQ(actual, expected) << c.name << " at " << level.name << ": " << FirstDifference(in, expected, actual);
      }
    }
  }
}

// ---- through the filter call ------------------------------------------------

class GraphFilterVectorCallTest : public graph_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    BuildBaseImageTables();
    SetScreenColorCodeMode(0, 32);
    GraphicsSystem.shadersReady = 0;
  }
  void TearDown() override {
    SoftVectorForceLevel(SoftVectorBestLevel());
    GraphFixture::TearDown();
  }

  static int MakeRandomGraph(int width, int height, std::uint32_t seed) {
    BASEIMAGE image{};
    EXPECT_EQ(CreateARGB8BaseImage(width, height, &image), 0);
    Scramble scramble{seed};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int b = scramble.Next(), g = scramble.Next(), r = scramble.Next(), a = scramble.Next();
        SetBaseImagePixel(&image, x, y, r, g, b, a);
      }
    }
    const int graph = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
    DisposeBaseImage(&image);
    EXPECT_NE(graph, -1);
    return graph;
  }

  static std::vector<std::uint8_t> Pixels(int graph, int width, int height) {
    std::vector<std::uint8_t> out;
    BASEIMAGE view{};
    const BaseImageRect rect{0, 0, width, height};
    if (LockGraphPixelsForRead(&rect, &view, graph, 0, 0, 0, 0) < 0) return out;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        GetBaseImagePixel(&view, x, y, &r, &g, &b, &a);
        for (const int v : {b, g, r, a}) out.push_back(static_cast<std::uint8_t>(v));
      }
    }
    UnlockGraphPixels();
    return out;
  }
};

struct CallCase {
  const char* name;
  int type;
  int args[4];
};

TEST_F(GraphFilterVectorCallTest, FiltersGiveTheScalarResultAtEveryLevelThroughClippedRectangles) {
  // Types: 0 mono (Cb, Cr), 4 brightness scale (min, max), 5 hue, saturation
  // and brightness (type, hue, saturation, brightness).
  const CallCase cases[] = {
      {"mono", 0, {40, -30}},
      {"bright scale", 4, {30, 220}},
      {"hsb shift", 5, {0, 30, 40, 20}},
      {"hsb set", 5, {1, 200, -50, -35}},
  };
  // A 45 x 7 source; the rectangle (3, 1)-(44, 6) is 41 wide, not a whole
  // number of vectors, and lands at (2, 1) of a 47 x 8 destination.
  constexpr int kSourceWidth = 45, kSourceHeight = 7, kDestWidth = 47, kDestHeight = 8;
  std::vector<SoftVectorLevel> levels = {SoftVectorLevel::kScalar};
  for (const VectorLevel& level : Levels()) levels.push_back(level.level);
  const int source = MakeRandomGraph(kSourceWidth, kSourceHeight, 21);
  for (const CallCase& c : cases) {
    std::vector<std::uint8_t> first, firstWhole;
    for (const SoftVectorLevel level : levels) {
      SoftVectorForceLevel(level);
      const int dest = MakeRandomGraph(kDestWidth, kDestHeight, 99);
      const int whole = MakeRandomGraph(kSourceWidth, kSourceHeight, 21);
      const auto& a = c.args;
      ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest, 3, 1, 44, 6, 2, 1, c.type, a[0], a[1], a[2], a[3]), 0)
          << c.name;
      ASSERT_EQ(ApplyGraphFilter(whole, c.type, a[0], a[1], a[2], a[3]), 0) << c.name;
      const std::vector<std::uint8_t> result = Pixels(dest, kDestWidth, kDestHeight);
      const std::vector<std::uint8_t> resultWhole = Pixels(whole, kSourceWidth, kSourceHeight);
      ASSERT_FALSE(result.empty());
      if (level == SoftVectorLevel::kScalar) {
        first = result;
        firstWhole = resultWhole;
      } else {
        EXPECT_EQ(result, first) << c.name << " at level " << static_cast<int>(level);
        EXPECT_EQ(resultWhole, firstWhole) << c.name << " in place at level " << static_cast<int>(level);
      }
      DeleteGraph(dest);
      DeleteGraph(whole);
    }
    // The rectangle's pixels changed and the rest of the destination did not.
    const int untouched = MakeRandomGraph(kDestWidth, kDestHeight, 99);
    const std::vector<std::uint8_t> before = Pixels(untouched, kDestWidth, kDestHeight);
    DeleteGraph(untouched);
    int changedInside = 0;
    for (int y = 0; y < kDestHeight; ++y) {
      for (int x = 0; x < kDestWidth; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * kDestWidth + x) * 4;
        const bool inside = x >= 2 && x < 43 && y >= 1 && y < 6;
        const bool same = std::memcmp(&first[i], &before[i], 4) == 0;
        if (!inside) {
          EXPECT_TRUE(same) << c.name << " outside the rectangle at " << x << ", " << y;
        } else if (!same) {
          ++changedInside;
        }
      }
    }
    EXPECT_GT(changedInside, 41 * 5 / 2) << c.name;
  }
  DeleteGraph(source);
}

}  // namespace
