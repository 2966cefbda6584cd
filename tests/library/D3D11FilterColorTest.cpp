// The colour filters and the basic blends on the Direct3D 11 back end, drawn
// as shader passes, against the same calls on the software path in the same
// process, on the 64 x 64 fixtures of FilterCompareSupport.h.
//
// The software path is the reference: its filters are checked against
// hand-worked pixels in GraphFilterTest. The shader programs compute in the
// same integer arithmetic, so the two paths must agree within 2 per channel
// on every pixel. A case whose software result equals its input would
// compare nothing, so each case must also change the picture.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "FilterCompareSupport.h"

namespace {

using namespace MdLib;
using filter_compare::CompareArgb;
using filter_compare::Difference;
using filter_compare::FilterCompareTest;
using filter_compare::FixturePixels;
using filter_compare::kBlend;
using filter_compare::kSide;
using filter_compare::kSource;
using filter_compare::PackArgb;

// Where a call writes: into a second graph at (0, 0), over its own source,
// or a part of the source moved within the second graph (and, for a blend,
// read from another part of the blend graph).
enum Placement { kWhole, kInPlace, kMoved };

// The moved rectangle: (8, 4)-(40, 60) of the source to (20, 2), the blend
// graph read from (3, 5) with the blend position switched on (the first
// pass-through value; the public entries leave it 0, which on the back end
// stretches the whole blend graph over the rectangle).
constexpr int kMovedLeft = 8, kMovedTop = 4, kMovedRight = 40, kMovedBottom = 60;
constexpr int kMovedToX = 20, kMovedToY = 2;
constexpr int kBlendX = 3, kBlendY = 5;

struct Call {
  std::string name;
  int blendFlag;
  int type;
  std::vector<int> args;  // a blend's first is its ratio, the rest its selectors
  bool premultipliedFixture;
  Placement placement = kWhole;
};

// A 100 x 1 gradient for the gradient map: 256 entries land on every x
// (i x 100 >> 8), with colour and alpha different along it.
std::vector<std::uint32_t> GradientPixels() {
  std::vector<std::uint32_t> row;
  for (int x = 0; x < 100; ++x) row.push_back(PackArgb(255 - x, 2 * x, 255 - 2 * x, (7 * x) % 256));
  return row;
}

std::vector<Call> FilterCalls() {
  std::vector<Call> calls = {
      // Percent of 255 over 200, clamped to 0.5: Cb 60 is 0.118, Cr -40 -0.078.
      {"mono tinted", 0, GRAPH_FILTER_MONO, {60, -40}, false},
      {"mono clamped", 0, GRAPH_FILTER_MONO, {255, -255}, false},
      {"premultiplied alpha", 0, GRAPH_FILTER_PREMUL_ALPHA, {}, false},
      {"interpolated alpha", 0, GRAPH_FILTER_INTERP_ALPHA, {}, true},
      {"invert in place", 0, GRAPH_FILTER_INVERT, {}, false, kInPlace},
      {"invert moved", 0, GRAPH_FILTER_INVERT, {}, false, kMoved},
  };
  for (const bool pma : {false, true}) {
    const std::string form = pma ? " (premultiplied)" : "";
    auto type = [pma](int plain) { return pma ? plain + GRAPH_FILTER_PMA_FIRST - GRAPH_FILTER_BRIGHT_CLIP : plain; };
    const std::vector<Call> forms = {
        // Compare 2 = less, 5 = greater; a fill colour 0x3060A0 at alpha 200.
        {"bright clip less", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {2, 100, 0, 0, 0}, pma},
        {"bright clip less with fill", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {2, 100, 1, 0x3060A0, 200}, pma},
        {"bright clip greater", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {5, 150, 0, 0, 0}, pma},
        {"bright clip greater with fill", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {5, 150, 1, 0xFF8000, 255}, pma},
        {"brightness scale", 0, type(GRAPH_FILTER_BRIGHT_SCALE), {40, 200}, pma},
        {"brightness scale step", 0, type(GRAPH_FILTER_BRIGHT_SCALE), {100, 100}, pma},
        // Hue form 0 turns, 1 sets; saturation and brightness in 1/255 of 100 %.
        {"hsb turn", 0, type(GRAPH_FILTER_HSB), {0, 60, 40, -30}, pma},
        {"hsb turn back, grey, bright", 0, type(GRAPH_FILTER_HSB), {0, -150, -255, 80}, pma},
        {"hsb hue lock", 0, type(GRAPH_FILTER_HSB), {1, 200, 0, 0}, pma},
        {"hsb hue lock full turn, saturated", 0, type(GRAPH_FILTER_HSB), {1, 360, 255, 0}, pma},
        {"invert", 0, type(GRAPH_FILTER_INVERT), {}, pma},
        // Gamma in 1/100: 50 is 0.5, read through the lookup graph.
        {"level gamma 0.5", 0, type(GRAPH_FILTER_LEVEL), {30, 220, 50, 10, 240}, pma},
        {"level identity range", 0, type(GRAPH_FILTER_LEVEL), {0, 255, 100, 0, 255}, pma},
        {"level empty range", 0, type(GRAPH_FILTER_LEVEL), {128, 128, 50, 0, 255}, pma},
        {"two colour", 0, type(GRAPH_FILTER_TWO_COLOR), {120, 0x102030, 40, 0xF0E0D0, 230}, pma},
        // The gradient graph's handle is filled in by the run.
        {"gradient map", 0, type(GRAPH_FILTER_GRADIENT_MAP), {-1, 0}, pma},
        {"gradient map reversed", 0, type(GRAPH_FILTER_GRADIENT_MAP), {-1, 1}, pma},
        // R, G, B, A to find, then to put: the source pixel (5, 63) is
        // (22, 254, 17, 255) in both forms.
        {"replacement opaque", 0, type(GRAPH_FILTER_REPLACEMENT), {22, 254, 17, 255, 1, 2, 3, 4}, pma},
    };
    for (Call call : forms) {
      call.name += form;
      calls.push_back(call);
    }
  }
  // The straight source pixel (1, 2) is (6, 10, 13, 8).
  calls.push_back({"replacement translucent", 0, GRAPH_FILTER_REPLACEMENT, {6, 10, 13, 8, 200, 100, 50, 150}, false});
  calls.push_back({"hsb in place", 0, GRAPH_FILTER_HSB, {0, 90, 20, 10}, false, kInPlace});
  calls.push_back({"level moved", 0, GRAPH_FILTER_LEVEL, {30, 220, 50, 10, 240}, false, kMoved});
  return calls;
}

std::vector<Call> BlendCalls() {
  std::vector<Call> calls;
  for (int type = 0; type <= GRAPH_BLEND_TYPE_MAX; ++type) {
    const bool pma = type >= GRAPH_BLEND_PMA_FIRST;
    if (type % GRAPH_BLEND_PMA_FIRST == GRAPH_BLEND_RGBA_MIX) {
      // Selectors 0..3 the source's R, G, B, A, 4..7 the blend graph's: all
      // source, all blend graph, colours in order with a blend alpha, one
      // repeated colour with a blend alpha, one repeated blend colour, and
      // mixes that take the generic program.
      const std::vector<std::vector<int>> selectors = {{2, 0, 1, 3}, {6, 4, 5, 7}, {0, 1, 2, 6},
                                                       {1, 1, 1, 4}, {5, 5, 5, 3}, {3, 6, 0, 5}};
      for (const std::vector<int>& s : selectors) {
        Call call{"rgba mix " + std::to_string(type), 1, type, {255}, pma};
        call.args.insert(call.args.end(), s.begin(), s.end());
        for (int v : s) call.name += " " + std::to_string(v);
        calls.push_back(call);
      }
      continue;
    }
    for (const int ratio : {255, 100}) {
      calls.push_back({"blend " + std::to_string(type) + " ratio " + std::to_string(ratio), 1, type, {ratio}, pma});
    }
  }
  calls.push_back({"blend 0 in place", 1, GRAPH_BLEND_NORMAL, {180}, false, kInPlace});
  calls.push_back({"blend 2 moved", 1, GRAPH_BLEND_MULTIPLE, {255}, false, kMoved});
  calls.push_back({"blend 31 moved", 1, GRAPH_BLEND_NORMAL_ALPHA_CH + GRAPH_BLEND_PMA_FIRST, {200}, true, kMoved});
  return calls;
}

// A blend whose rectangle of the blend graph starts at (blendX, blendY).
int RunBlendAtPosition(int source, int blend, int target, int ratio, int type, int x1, int y1, int x2, int y2,
                       int blendX, int blendY, int destX, int destY, ...) {
  va_list args;
  va_start(args, destY);
  const int result = RunGraphFilter(1, source, blend, target, ratio, type, x1, y1, x2, y2, blendX, blendY, 1, 0, 0, 0,
                                    destX, destY, args);
  va_end(args);
  return result;
}

class D3D11FilterColorTest : public FilterCompareTest {
 protected:
  // Runs one call on fresh fixtures and reads back the graph it wrote.
  static std::vector<std::uint32_t> Run(const Call& call) {
    const int source = MakeFixture(kSource, call.premultipliedFixture);
    EXPECT_GE(source, 0) << call.name;
    const int target = call.placement == kInPlace ? source : MakeTarget(kSide, kSide);
    EXPECT_GE(target, 0) << call.name;
    int a[9] = {};
    for (std::size_t i = 0; i < call.args.size() && i < 9; ++i) a[i] = call.args[i];
    const bool moved = call.placement == kMoved;
    const int x1 = moved ? kMovedLeft : 0, y1 = moved ? kMovedTop : 0;
    const int x2 = moved ? kMovedRight : kSide, y2 = moved ? kMovedBottom : kSide;
    const int dx = moved ? kMovedToX : 0, dy = moved ? kMovedToY : 0;
    int result = -1;
    if (call.blendFlag != 0) {
      const int blend = MakeFixture(kBlend, call.premultipliedFixture);
      EXPECT_GE(blend, 0) << call.name;
      result = moved ? RunBlendAtPosition(source, blend, target, a[0], call.type, x1, y1, x2, y2, kBlendX, kBlendY,
                                          dx, dy, a[1], a[2], a[3], a[4])
                     : RunGraphFilterV(1, source, blend, target, a[0], call.type, x1, y1, x2, y2, 0, 0, dx, dy, a[1],
                                       a[2], a[3], a[4]);
    } else {
      const int plainType = call.type >= GRAPH_FILTER_PMA_FIRST
                                ? call.type - GRAPH_FILTER_PMA_FIRST + GRAPH_FILTER_BRIGHT_CLIP
                                : call.type;
      if (plainType == GRAPH_FILTER_GRADIENT_MAP) {
        a[0] = MakeGraph(GradientPixels(), 100, 1);
        EXPECT_GE(a[0], 0) << call.name;
      }
      result = ApplyGraphFilterRectBlt(source, target, x1, y1, x2, y2, dx, dy, call.type, a[0], a[1], a[2], a[3],
                                       a[4], a[5], a[6], a[7]);
    }
    EXPECT_EQ(result, 0) << call.name;
    return ReadArgb(target);
  }

  // Every call on both paths; each result within 2 per channel of the
  // software one, and the software one different from the source.
  void CompareCalls(const std::vector<Call>& calls) {
    bool onGpu = false;
    const auto [soft, hard] = RunOnBothPaths([&](bool d3d11) {
      if (d3d11) onGpu = FiltersRunOnGpu();
      std::vector<std::vector<std::uint32_t>> results;
      for (const Call& call : calls) results.push_back(Run(call));
      return results;
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(soft.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      ASSERT_EQ(soft[i].size(), static_cast<std::size_t>(kSide * kSide)) << calls[i].name;
      EXPECT_NE(soft[i], FixturePixels(kSource, calls[i].premultipliedFixture)) << calls[i].name << " changes nothing";
    }
    ASSERT_TRUE(onGpu) << "the Direct3D 11 back end runs no filter passes";
    ASSERT_EQ(hard.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Difference d = CompareArgb(soft[i], hard[i], kSide);
      EXPECT_LE(d.worst, 2) << calls[i].name << " (type " << calls[i].type << "): " << d.Describe();
    }
  }
};

// The fixtures read back exactly as written on both paths: any difference a
// filter comparison finds comes from the filter, not from the upload.
TEST_F(D3D11FilterColorTest, FixturesReadBackAsWritten) {
  for (const bool premultiplied : {false, true}) {
    for (const int kind : {kSource, kBlend}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " premultiplied " << premultiplied);
      const auto [soft, hard] = RunOnBothPaths([&](bool) {
        const int graph = MakeFixture(kind, premultiplied);
        EXPECT_GE(graph, 0);
        return ReadArgb(graph);
      });
      const std::vector<std::uint32_t> expected = FixturePixels(kind, premultiplied);
      EXPECT_EQ(CompareArgb(expected, soft, kSide).Describe(), Difference{}.Describe());
      EXPECT_EQ(CompareArgb(expected, hard, kSide).Describe(), Difference{}.Describe());
    }
  }
}

TEST_F(D3D11FilterColorTest, ColourFiltersMatchTheSoftwarePath) { CompareCalls(FilterCalls()); }

TEST_F(D3D11FilterColorTest, BlendsMatchTheSoftwarePath) { CompareCalls(BlendCalls()); }

// The float colour scale has no software form: on the back end each channel
// becomes texel x scale + offset, stored in the 8-bit target as the nearest
// byte. Scales (0.5, 1, 0.25, 1), offsets (0.1, 0, 0.5, 0): the source pixel
// (10, 40), (R 42, G 162, B 201, A 162), gives R 42 x 0.5 + 25.5 = 46.5 ->
// 46 or 47, G 162, B 201 x 0.25 + 127.5 = 177.75 -> 178, A 162. At (63, 63),
// (254, 254, 249, 255): R 254 x 0.5 + 25.5 = 152.5, G 254, B 62.25 + 127.5 =
// 189.75 -> 190, A 255.
TEST_F(D3D11FilterColorTest, FloatColourScaleScalesAndOffsetsEachChannel) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(FiltersRunOnGpu()) << "the Direct3D 11 back end runs no filter passes";
  const int source = MakeFixture(kSource, false);
  const int target = MakeTarget(kSide, kSide);
  ASSERT_GE(source, 0);
  ASSERT_GE(target, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(source, target, GRAPH_FILTER_FLOAT_COLOR_SCALE, 0.5, 1.0, 0.25, 1.0, 0.1, 0.0, 0.5,
                                0.0),
            0);
  const std::vector<std::uint32_t> out = ReadArgb(target);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kSide * kSide));
  struct Expected {
    int x, y;
    int r[2];  // the two bytes a value on a half may round to
    int g, b, a;
  };
  for (const Expected& e : {Expected{10, 40, {46, 47}, 162, 178, 162}, Expected{63, 63, {152, 153}, 254, 190, 255}}) {
    const std::uint32_t p = out[static_cast<std::size_t>(e.y * kSide + e.x)];
    const int r = filter_compare::ChannelOf(p, 16);
    EXPECT_TRUE(r == e.r[0] || r == e.r[1]) << e.x << ", " << e.y << ": red " << r;
    EXPECT_EQ(filter_compare::ChannelOf(p, 8), e.g) << e.x << ", " << e.y;
    EXPECT_EQ(filter_compare::ChannelOf(p, 0), e.b) << e.x << ", " << e.y;
    EXPECT_EQ(filter_compare::ChannelOf(p, 24), e.a) << e.x << ", " << e.y;
  }
}

}  // namespace
