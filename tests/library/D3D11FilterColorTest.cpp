// The colour filters and the basic blends on the Direct3D 11 back end, drawn
// as shader passes, against the same calls on the software path in the same
// process, on the 64 x 64 fixtures of FilterCompareSupport.h.
//
// The software path is the reference: its filters are checked against
// hand-worked pixels in GraphFilterTest. The shader programs compute in the
// same integer arithmetic, so the two paths must agree within 2 per channel
// on every pixel. A case whose software result equals its input would
// compare nothing, so each case must also change the picture. The calls are
// FilterCompareSupport.h's tables, which the Direct3D 9 back end is held to
// too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FilterCompareSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using filter_compare::BlendCalls;
using filter_compare::CompareArgb;
using filter_compare::Difference;
using filter_compare::FilterCalls;
using filter_compare::FilterCompareTest;
using filter_compare::FixturePixels;
using filter_compare::kBlend;
using filter_compare::kSide;
using filter_compare::kSource;

class D3D11FilterColorTest : public FilterCompareTest {};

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
