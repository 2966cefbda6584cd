// The graph filters and blends on the Direct3D 9 back end, drawn as shader
// passes, against the same calls on the software path in the same process:
// the colour filters and blends of FilterCompareSupport.h's tables, the
// Gaussian blur, the down-scale and YUV to RGB, on its 64 x 64 fixtures, and
// bicubic and Lanczos-3 scaling against models of their kernels, as the
// Direct3D 11 back end is held to them.
//
// The software path is the reference (checked against hand-worked pixels in
// GraphFilterTest). The programs are the Direct3D 11 ones reading the
// Direct3D 9 registers, so the bounds are the Direct3D 11 ones: within 2 per
// channel (the blur and down-scale differ only by the rounding of their
// bilinear fetches; YUV to RGB gives the same bytes), but within 3 for the
// relative hue, saturation and brightness filter, whose two passes keep the
// pixel's model in 8 bits between them: only its hue is rounded, to 6 of
// 1536, which moves a channel by at most 3. The hue-lock form needs no model
// kept between passes and runs in one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FilterCompareSupport.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using filter_compare::BlendCalls;
using filter_compare::Call;
using filter_compare::CompareArgb;
using filter_compare::FilterCalls;
using filter_compare::FixturePixels;
using filter_compare::kBlend;
using filter_compare::kSide;
using filter_compare::kSource;
using filter_compare::PlainFilterType;

class D3D9FilterParityTest : public filter_compare::FilterCompareTestD3D9 {};

// The fixtures read back exactly as written on both paths (here through the
// drawable copy, as the calls in place read them): any difference a filter
// comparison finds comes from the filter, not from the upload or the copy.
TEST_F(D3D9FilterParityTest, FixturesReadBackAsWritten) {
  for (const bool premultiplied : {false, true}) {
    for (const int kind : {kSource, kBlend}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " premultiplied " << premultiplied);
      const auto [soft, hard] = RunOnBothPaths([&](bool) {
        const int graph = MakeReadableFixture(kind, premultiplied);
        EXPECT_GE(graph, 0);
        return ReadArgb(graph);
      });
      const std::vector<std::uint32_t> expected = FixturePixels(kind, premultiplied);
      EXPECT_EQ(CompareArgb(expected, soft, kSide).worst, 0);
      EXPECT_EQ(CompareArgb(expected, hard, kSide).worst, 0);
    }
  }
}

TEST_F(D3D9FilterParityTest, ColourFiltersMatchTheSoftwarePath) {
  CompareCalls(FilterCalls(), [](const Call& call) { return PlainFilterType(call.type) == GRAPH_FILTER_HSB ? 3 : 2; });
}

TEST_F(D3D9FilterParityTest, BlendsMatchTheSoftwarePath) { CompareCalls(BlendCalls()); }

// Every kernel width at a weak and a strong blur, and every down-scale
// factor.
TEST_F(D3D9FilterParityTest, TheBlurAndTheDownScaleMatchTheCpu) {
  struct Case {
    int type;
    int a, b;  // pixel width and strength x 100, or the factor
  };
  const Case cases[] = {{GRAPH_FILTER_GAUSS, 8, 100},  {GRAPH_FILTER_GAUSS, 8, 900},   {GRAPH_FILTER_GAUSS, 16, 150},
                        {GRAPH_FILTER_GAUSS, 16, 2500}, {GRAPH_FILTER_GAUSS, 32, 400}, {GRAPH_FILTER_GAUSS, 32, 8000},
                        {GRAPH_FILTER_DOWN_SCALE, 2, 0}, {GRAPH_FILTER_DOWN_SCALE, 4, 0},
                        {GRAPH_FILTER_DOWN_SCALE, 8, 0}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    names.push_back(c.type == GRAPH_FILTER_GAUSS
                        ? "blur width " + std::to_string(c.a) + " strength " + std::to_string(c.b)
                        : "down-scale by " + std::to_string(c.a));
  }
  CompareCases(names, 2, [&](std::size_t i) {
    const int source = MakeFixture(kSource, false);
    const auto pixels = IntoTarget([&](int target) {
      return cases[i].type == GRAPH_FILTER_GAUSS ? ApplyGraphFilterBlt(source, target, GRAPH_FILTER_GAUSS, cases[i].a,
                                                                       cases[i].b)
                                                 : ApplyGraphFilterBlt(source, target, GRAPH_FILTER_DOWN_SCALE,
                                                                       cases[i].a);
    });
    DeleteGraph(source);
    return pixels;
  });
}

TEST_F(D3D9FilterParityTest, YuvToRgbMatchesTheCpuConversion) { CompareYuvToRgb(); }

// Bicubic and Lanczos-3 have no CPU form: they follow the models of their
// kernels, as on Direct3D 11, through the eight-set quad.
TEST_F(D3D9FilterParityTest, BicubicAndLanczos3FollowTheirKernels) { CompareScalingWithModels(); }

// The filter bodies the Direct3D 9 back end has run once per pass: the hue,
// saturation and brightness body counted through its hook.
int g_hsbPasses = 0;
int (*g_hsbBody)(GraphFilterContext*, int, float, float, float, int) = nullptr;
int CountingHsb(GraphFilterContext* context, int hueType, float hue, float saturation, float brightness,
                int premultiplied) {
  ++g_hsbPasses;
  return g_hsbBody(context, hueType, hue, saturation, brightness, premultiplied);
}

// Turning the hue takes two passes (into the model and back), setting it one;
// in the plain and the premultiplied form alike.
TEST_F(D3D9FilterParityTest, AHueLockRunsInOnePassAndATurnInTwo) {
  ASSERT_NO_FATAL_FAILURE(StartPath(true));
  ASSERT_TRUE(FiltersRunOnGpu());
  ASSERT_NE(Direct3D9BackEnd.filterHsb, nullptr);
  g_hsbBody = Direct3D9BackEnd.filterHsb;
  Direct3D9BackEnd.filterHsb = CountingHsb;
  struct Case {
    int type, hueForm, passes;
  };
  const Case cases[] = {{GRAPH_FILTER_HSB, 0, 2},
                        {GRAPH_FILTER_HSB, 1, 1},
                        {GRAPH_FILTER_HSB + GRAPH_FILTER_PMA_FIRST - GRAPH_FILTER_BRIGHT_CLIP, 0, 2},
                        {GRAPH_FILTER_HSB + GRAPH_FILTER_PMA_FIRST - GRAPH_FILTER_BRIGHT_CLIP, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " hue form " << c.hueForm);
    const int source = MakeFixture(kSource, c.type != GRAPH_FILTER_HSB);
    const int target = MakeTarget(kSide, kSide);
    g_hsbPasses = 0;
    EXPECT_EQ(ApplyGraphFilterBlt(source, target, c.type, c.hueForm, 120, 30, 10), 0);
    EXPECT_EQ(g_hsbPasses, c.passes);
    DeleteGraph(source);
    DeleteGraph(target);
  }
  Direct3D9BackEnd.filterHsb = g_hsbBody;
  Stop();
}

// SSAO and the float colour scale have no body on this back end: the call
// answers 0 and the destination keeps its pixels (here the blend fixture),
// whether it is a second graph or the source itself.
TEST_F(D3D9FilterParityTest, SsaoAndFloatColourScaleAnswerZeroAndLeaveTheDestinationAlone) {
  ASSERT_NO_FATAL_FAILURE(StartPath(true));
  ASSERT_TRUE(FiltersRunOnGpu());
  const std::vector<std::uint32_t> kept = FixturePixels(kBlend, false);
  for (const bool inPlace : {false, true}) {
    for (const int type : {GRAPH_FILTER_SSAO, GRAPH_FILTER_FLOAT_COLOR_SCALE}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (inPlace ? " in place" : ""));
      const int depth = MakeFixture(kSource, false);
      const int target = MakeReadableFixture(kBlend, false);
      const int source = inPlace ? target : depth;
      const int result = type == GRAPH_FILTER_SSAO
                             ? ApplyGraphFilterBlt(source, target, type, depth, 2.0, 0.01, 100.0, 1.0, 0, 1.0)
                             : ApplyGraphFilterBlt(source, target, type, 0.5, 1.0, 0.25, 1.0, 0.1, 0.0, 0.5, 0.0);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(CompareArgb(kept, ReadArgb(target), kSide).worst, 0);
      DeleteGraph(depth);
      DeleteGraph(target);
    }
  }
  Stop();
}

}  // namespace
