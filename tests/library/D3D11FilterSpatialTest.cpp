// The filters that read more than the pixel they write, run as shader passes
// on the Direct3D 11 back end (headless, over llvmpipe): the Gaussian blur,
// the down-scale and YUV to RGB against the CPU filters on the same fixture
// in the same process, bicubic and Lanczos-3 scaling against models written
// from their definitions, and SSAO by its properties.
//
// Worked by hand:
// - The blur's passes fetch bilinearly half way between texels 2j - 1 and
//   2j, which is the mean of the pair the CPU blur weights with W[j] / 2;
//   both truncate their weights to 16.16 and each pass's result to a byte,
//   so only the rounding of the fetches separates them: within 2.
// - Down-scale by 2 fetches once at the corner of each 2 x 2 block (the
//   mean of four), by 4 four times and by 8 sixteen times at the corners of
//   the 2 x 2 sub-blocks; the CPU's shifted sum is the truncated mean.
// - YUV to RGB is integer arithmetic on both paths: the same bytes. A UV
//   pixel (k / wr, r / hr) colours Y pixel (k, r); point sampling of the Y
//   pixel's centre (k + 0.5) / yw x uw lands in UV pixel k / wr.
// - Without a UV graph each source pixel carries its chroma (V, U, Y in
//   red, green, blue): the GPU result must equal the CPU's on the same
//   source with a UV graph of the source's own size holding that chroma.
// - Bicubic and Lanczos-3 scaling: the models of FilterCompareSupport.h.
// - SSAO with a 90-degree perspective (near 1, far 100): depth d at view
//   distance z is 100 / 99 (1 - 1 / z). At z = 10 a pixel of the 64-pixel
//   graph spans 2 x 10 / 64 = 0.3125 view units, so with radius 2 a pixel
//   within about 6 pixels of a nearer surface at z = 4 has hemisphere
//   samples behind it; the near surface's samples all lie in front of the
//   far one. The stored depths 0.7576 (z = 4) and 0.9091 (z = 10) differ by
//   more than the blur's 0.1, so the blur keeps the two sides apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FilterCompareSupport.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using filter_compare::ChannelOf;
using filter_compare::CompareArgb;
using filter_compare::kSide;

constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;

class D3D11FilterSpatialTest : public filter_compare::FilterCompareTest {};

TEST_F(D3D11FilterSpatialTest, TheGaussianBlurMatchesTheCpuBlur) {
  struct Case {
    int pixelWidth;
    int strength;  // x 100
  };
  const Case cases[] = {{8, 100}, {8, 900}, {16, 150}, {16, 2500}, {32, 400}, {32, 8000}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    names.push_back("width " + std::to_string(c.pixelWidth) + " strength " + std::to_string(c.strength));
  }
  CompareCases(names, 2, [&](std::size_t i) {
    const int source = MakeFixture(filter_compare::kSource, false);
    const auto pixels = IntoTarget([&](int target) {
      return ApplyGraphFilterBlt(source, target, GRAPH_FILTER_GAUSS, cases[i].pixelWidth, cases[i].strength);
    });
    DeleteGraph(source);
    return pixels;
  });
}

TEST_F(D3D11FilterSpatialTest, TheDownScaleMatchesTheCpuMeans) {
  const int factors[] = {2, 4, 8};
  CompareCases({"by 2", "by 4", "by 8"}, 2, [&](std::size_t i) {
    const int source = MakeFixture(filter_compare::kSource, false);
    const auto pixels = IntoTarget([&](int target) {
      return ApplyGraphFilterBlt(source, target, GRAPH_FILTER_DOWN_SCALE, factors[i]);
    });
    DeleteGraph(source);
    return pixels;
  });
}

TEST_F(D3D11FilterSpatialTest, YuvToRgbMatchesTheCpuConversion) { CompareYuvToRgb(); }

TEST_F(D3D11FilterSpatialTest, BicubicAndLanczos3FollowTheirKernels) { CompareScalingWithModels(); }

// ---- SSAO ----

class D3D11FilterSsaoTest : public D3D11FilterSpatialTest {
 protected:
  static constexpr double kNear = 1.0;
  static constexpr double kFar = 100.0;
  static constexpr std::uint32_t kColour = 0xFFC89664u;  // (200, 150, 100), opaque
  static constexpr int kTriangleList = 4;  // the primitive type of a triangle list

  static double DepthAt(double z) { return kFar / (kFar - kNear) * (1.0 - kNear / z); }

  void SetUp() override {
    D3D11FilterSpatialTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Start(true));
    ASSERT_TRUE(FiltersRunOnGpu());
  }
  void TearDown() override {
    Stop();
    D3D11FilterSpatialTest::TearDown();
  }

  // A drawable graph of the colour with its own 32-bit depth buffer, the
  // left `nearColumns` columns at view distance 4 and the rest at 10.
  static int MakeDepthGraph(int nearColumns) {
    GraphSetupParam setup;
    CaptureGraphSetupParam(&setup);
    setup.drawable = 1;
    setup.screenAlpha = 1;
    setup.screenDepthBuffer = 1;
    setup.depthBits = 32;
    const int graph = CreateEmptyGraphHandle(&setup, kSide, kSide, 1, 0, 0, 0, nullptr);
    if (graph < 0) return -1;
    FillGraph(graph, ChannelOf(kColour, 16), ChannelOf(kColour, 8), ChannelOf(kColour, 0), 255, nullptr);
    // Depth is written by 2-D triangles at the stored depth, compared always.
    DrawSettingsInfo& s = DrawSettings;
    const DrawSettingsInfo saved = s;
    ChangeDrawTarget(graph);
    s.zTest2D = 1;
    s.zWrite2D = 1;
    s.zCompare2D = 8;
    s.stateChanged = 1;
    const auto band = [](int left, int right, double z) {
      const float depth = static_cast<float>(DepthAt(z));
      const float l = static_cast<float>(left), r = static_cast<float>(right), b = static_cast<float>(kSide);
      ScreenVertex v[6] = {};
      const float corners[6][2] = {{l, 0}, {r, 0}, {l, b}, {r, 0}, {r, b}, {l, b}};
      for (int i = 0; i < 6; ++i) {
        v[i].x = corners[i][0];
        v[i].y = corners[i][1];
        v[i].z = depth;
        v[i].rhw = 1.0f;
        v[i].red = static_cast<std::uint8_t>(ChannelOf(kColour, 16));
        v[i].green = static_cast<std::uint8_t>(ChannelOf(kColour, 8));
        v[i].blue = static_cast<std::uint8_t>(ChannelOf(kColour, 0));
        v[i].alpha = 255;
      }
      return RenderPrimitive2D(v, 6, kTriangleList, -5, 0);
    };
    // The bands draw the graph's own colour: only the depth changes.
    int result = 0;
    if (nearColumns > 0) result |= band(0, nearColumns, 4.0);
    if (nearColumns < kSide) result |= band(nearColumns, kSide, 10.0);
    FlushDrawBatch();
    s.zTest2D = saved.zTest2D;
    s.zWrite2D = saved.zWrite2D;
    s.zCompare2D = saved.zCompare2D;
    s.stateChanged = 1;
    ChangeDrawTarget(DRAW_TARGET_BACK);
    if (result != 0) {
      DeleteGraph(graph);
      return -1;
    }
    return graph;
  }

  // SSAO of the depth graph onto a fresh target under the perspective the
  // depths were written for: radius 2, occlusion counted between 0.01 and
  // 100 units, strength 1, black, power 1.
  static std::vector<std::uint32_t> Occlude(int depthGraph) {
    // A 90-degree left-handed perspective of a square target. (A change of
    // draw target resets the projection, so it is set last.)
    Mat4D projection{};
    projection.m[0][0] = 1.0;
    projection.m[1][1] = 1.0;
    projection.m[2][2] = kFar / (kFar - kNear);
    projection.m[2][3] = 1.0;
    projection.m[3][2] = -kNear * kFar / (kFar - kNear);
    EXPECT_EQ(SetProjectionTransform(&projection), 0);
    return IntoTarget([&](int target) {
      return ApplyGraphFilterBlt(depthGraph, target, GRAPH_FILTER_SSAO, depthGraph, 2.0, 0.01, 100.0, 1.0, 0, 1.0);
    });
  }

  // The brightness of a pixel: red + green + blue.
  static int Brightness(std::uint32_t argb) { return ChannelOf(argb, 16) + ChannelOf(argb, 8) + ChannelOf(argb, 0); }
};

TEST_F(D3D11FilterSsaoTest, AFlatDepthOccludesNothing) {
  for (const int nearColumns : {0, kSide}) {
    const int depth = MakeDepthGraph(nearColumns);
    ASSERT_GE(depth, 0);
    const std::vector<std::uint32_t> out = Occlude(depth);
    ASSERT_EQ(out.size(), kPixels);
    const filter_compare::Difference d = CompareArgb(std::vector<std::uint32_t>(kPixels, kColour), out, kSide);
    EXPECT_EQ(d.worst, 0) << (nearColumns == 0 ? "all far: " : "all near: ") << d.Describe();
    DeleteGraph(depth);
  }
}

TEST_F(D3D11FilterSsaoTest, AStepInDepthDarkensTheFarSideAlongTheStep) {
  const int step = kSide / 2;
  const int depth = MakeDepthGraph(step);
  ASSERT_GE(depth, 0);
  const std::vector<std::uint32_t> out = Occlude(depth);
  ASSERT_EQ(out.size(), kPixels);
  const int full = Brightness(kColour);
  for (int y = 8; y < kSide - 8; ++y) {
    const auto at = [&](int x) { return out[static_cast<std::size_t>(y * kSide + x)]; };
    // The nearer surface has nothing in front of it.
    for (int x = 0; x < step; ++x) EXPECT_EQ(at(x), kColour) << "near side (" << x << ", " << y << ")";
    // Beside the step the farther surface lies in the nearer one's shadow,
    // and less so further away.
    EXPECT_LT(Brightness(at(step)), full * 9 / 10) << "row " << y;
    EXPECT_LE(Brightness(at(step)), Brightness(at(step + 4))) << "row " << y;
    // Beyond the radius it is open again.
    for (int x = step + 16; x < kSide; ++x) EXPECT_EQ(at(x), kColour) << "far side (" << x << ", " << y << ")";
    // The colour's alpha is kept.
    EXPECT_EQ(ChannelOf(at(step), 24), 255);
  }
  DeleteGraph(depth);
}

}  // namespace
