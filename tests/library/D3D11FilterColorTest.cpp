// The colour filters and the blends on the Direct3D 11 back end against the
// same calls on the software path, in one process, on the 64 x 64 fixture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FilterCompareSupport.h"

namespace {

using namespace MdLib;
using filter_compare::FilterCompareTest;

class D3D11FilterColorTest : public FilterCompareTest {};

// The fixtures read back exactly as written on both paths: any difference a
// filter comparison finds comes from the filter, not from the upload.
TEST_F(D3D11FilterColorTest, FixturesReadBackAsWritten) {
  for (const bool premultiplied : {false, true}) {
    for (const int kind : {filter_compare::kSource, filter_compare::kBlend}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " premultiplied " << premultiplied);
      const auto [soft, hard] = RunOnBothPaths([&](bool) {
        const int graph = MakeFixture(kind, premultiplied);
        EXPECT_GE(graph, 0);
        return ReadArgb(graph);
      });
      const std::vector<std::uint32_t> expected = filter_compare::FixturePixels(kind, premultiplied);
      EXPECT_EQ(filter_compare::CompareArgb(expected, soft, filter_compare::kSide).Describe(),
                filter_compare::Difference{}.Describe());
      EXPECT_EQ(filter_compare::CompareArgb(expected, hard, filter_compare::kSide).Describe(),
                filter_compare::Difference{}.Describe());
    }
  }
}

}  // namespace
