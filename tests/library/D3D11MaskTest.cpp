// The mask screen on the Direct3D 11 back end, on the whole library started
// headless (a real device over the process's one GL context): masked draws
// against the same scene on the software path, mask graphs, a graph as the
// draw target, the growth of the mask screen and a failed creation. The
// rules every expectation comes from are in MaskTestSupport.h.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "D3D11RunSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Mask.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MaskTestSupport.h"
#include "MdMask.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using mask_test::Box;
using mask_test::Clear;
using mask_test::kBackground;
using mask_test::kBoxColour;
using mask_test::MaskGraphCase;
using mask_test::Pack;
using mask_test::ReadRegion;
using mask_test::Rgb;

class D3D11MaskTest : public mask_test::MaskRunTest<d3d11_run::D3D11RunTest> {
 protected:
  void TearDown() override {
    D3D11WrapFaultSeam = D3D11WrapFaults{};
    MaskRunTest::TearDown();
  }

  // On either path, drawing into the back screen.
  void Start(bool d3d11) {
    D3D11RunTest::Start(d3d11);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  }

  // The texture render target 0 holds when the mask is not in the way.
  static ID3D11Texture2D* ScreenTexture() {
    const SubBackBufferD3D11State& sub = SubBackBufferD3D11;
    if (sub.RTV != nullptr) return sub.MSTexture != nullptr ? sub.MSTexture : sub.Texture;
    return OutputWindowsD3D11.Windows[0].BufferTexture;
  }
};

// ---- the mask bytes ----------------------------------------------------------------

// One masked box costs three draw calls: the copy into the buffer, the box,
// the copy back.
TEST_F(D3D11MaskTest, MaskedDrawsInModeZeroMatchTheSoftwarePathByteForByte) {
  ExpectMaskedDrawsInModeZeroToMatchTheSoftwarePath([this](bool d3d11) { Start(d3d11); }, 3);
}

// ---- mask graphs --------------------------------------------------------------------

class D3D11MaskGraphTest : public D3D11MaskTest, public testing::WithParamInterface<MaskGraphCase> {};

TEST_P(D3D11MaskGraphTest, TheGraphChannelWeighsTheDrawOverTheTarget) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ExpectTheGraphChannelToWeighTheDraw(GetParam(), [] {});
}

INSTANTIATE_TEST_SUITE_P(Channels, D3D11MaskGraphTest,
                         testing::Values(MaskGraphCase{"Red", 0, 0, false}, MaskGraphCase{"RedReversed", 0, 1, false},
                                         MaskGraphCase{"Blue", 2, 0, false},
                                         MaskGraphCase{"AlphaReversed", 3, 1, true},
                                         MaskGraphCase{"Alpha", 3, 0, true}),
                         mask_test::MaskGraphCaseName);

TEST_F(D3D11MaskTest, AMaskGraphDeletedWhileMaskingIsForgottenAndTheMaskBytesRuleAgain) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ExpectADeletedMaskGraphToBeForgotten();
}

// ---- a graph as the draw target -----------------------------------------------------------

// The graph is filled before the mask screen opens.
TEST_F(D3D11MaskTest, AMaskedDrawOnAGraphTargetStartsFromTheGraphAndGoesBackIntoIt) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ExpectAMaskedDrawOnAGraphTargetToStartFromTheGraph([](const Rgb& graphColour) {
    Box(0, 0, 48, 40, graphColour);
    ASSERT_EQ(OpenMaskScreen(), 0);
  });
}

// ---- growth ------------------------------------------------------------------------------

// The mask screen grows from 640 x 480 to 800 x 600 while masking is on: the
// buffer keeps the box drawn into it, render target 0 follows the new
// buffer, and a mask stamped before the growth still decides the next draw.
// Closing the mask screen gives back every object it made, and the
// library's end leaves none.
TEST_F(D3D11MaskTest, GrowingKeepsTheBufferAndMovesTheRenderTargetToTheNewOne) {
  constexpr Rgb kFirst{240, 120, 10};
  constexpr Rgb kSecond{10, 220, 90};
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  Clear(kBackground);
  ReadRegion(0, 0, 1, 1);  // the screen's read-back texture exists from here on
  const D3D11ObjectType kinds[] = {D3D11ObjectType::Texture2D, D3D11ObjectType::ShaderResourceView,
                                   D3D11ObjectType::RenderTargetView};
  int counts[3];
  for (int i = 0; i < 3; ++i) counts[i] = GetD3D11ObjectCount(kinds[i]);

  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_NO_FATAL_FAILURE(mask_test::StampChecker());
  Box(10, 10, 30, 30, kFirst);
  FlushVertexBatch(0);
  ID3D11Texture2D* const oldBuffer = MaskTexturesD3D11.BufferTexture;
  ASSERT_NE(oldBuffer, nullptr);
  EXPECT_EQ(D3D11State.renderTargetTexture[0], oldBuffer);

  ASSERT_EQ(CreateMaskScreenBuffers(1, 800, 600), 0);
  const MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  ASSERT_NE(m.BufferTexture, nullptr);
  EXPECT_NE(m.BufferTexture, oldBuffer);
  EXPECT_EQ(m.OldBufferTexture, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(m.BufferTexture, &desc);
  EXPECT_EQ(desc.Width, 800u);
  EXPECT_EQ(desc.Height, 600u);
  D3D11Texture2DGetDesc(m.ImageTexture, &desc);
  EXPECT_EQ(desc.Width, 800u);
  EXPECT_EQ(desc.Height, 600u);
  EXPECT_EQ(D3D11State.renderTargetTexture[0], m.BufferTexture);

  // The box went over into the new buffer (R, G, B, A bytes).
  BASEIMAGE kept{};
  ID3D11Texture2D* staging = nullptr;
  const BaseImageRect boxRect{10, 10, 30, 30};
  ASSERT_EQ(MapTexture2DD3D11(m.BufferTexture, 0, 0, &boxRect, &kept, &staging), 0);
  for (int y = 0; y < 20; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(kept.pixels) + static_cast<std::ptrdiff_t>(y) * kept.pitch;
    for (int x = 0; x < 20; ++x) {
      const std::uint8_t* texel = row + 4 * x;
      EXPECT_EQ(Pack(Rgb{texel[0], texel[1], texel[2]}), Pack(kFirst)) << x << ", " << y;
    }
  }
  D3D11DeviceContextUnmapASync(staging, 0, 0);
  D3D11Texture2DRelease(staging);

  ASSERT_NO_FATAL_FAILURE(mask_test::ExpectTheCheckerDecides(kSecond));

  ASSERT_EQ(CloseMaskScreen(), 0);
  EXPECT_EQ(D3D11State.renderTargetTexture[0], ScreenTexture());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetD3D11ObjectCount(kinds[i]), counts[i]) << i;

  // Open again at the grown size when the library ends.
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(CreateMaskScreenBuffers(1, 800, 600), 0);
  EXPECT_EQ(ShutdownLibrary(), 0);
  EXPECT_TRUE(LogHas("Direct3D11 のオブジェクト合計数 : 0")) << ReadLog();
}

// ---- a new device ---------------------------------------------------------------------------

// A restore on a new device while masking is on: the mask's objects go with
// the old device (its end counts no object left), and on the new one the
// mask screen is open again with an empty map, render target 0 is the new
// buffer and a mask stamped afterwards decides the next draw.
TEST_F(D3D11MaskTest, ARestoreOnANewDeviceLetsTheMaskGoAndMasksAgainAfterwards) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(PaintMaskScreen(1), 0);

  ASSERT_EQ(RestoreGraphicsSystem(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  EXPECT_EQ(LogCount("Direct3D11 のオブジェクト合計数 : 0"), 1) << ReadLog();
  EXPECT_EQ(IsMaskScreenActive(), 1);
  ASSERT_NE(MaskTexturesD3D11.BufferTexture, nullptr);
  EXPECT_EQ(D3D11State.renderTargetTexture[0], MaskTexturesD3D11.BufferTexture);

  mask_test::ExpectAFreshPatternDecides();
}

// ---- a failed creation ----------------------------------------------------------------------

// The growth's first stage fails in three ways; each logs its line, the
// growth answers -1, render target 0 goes back to the screen, and draws
// reach it unmasked although every mask byte protects.
struct MaskFaultCase {
  const char* name;
  int zeroedClass;       // a texture-format class left without a format, or -1
  int refusedTextures;   // texture creations the device refuses
  const char* line;
};

void PrintTo(const MaskFaultCase& c, std::ostream* os) { *os << c.name; }

class D3D11MaskFaultTest : public D3D11MaskTest, public testing::WithParamInterface<MaskFaultCase> {};

TEST_P(D3D11MaskFaultTest, AFailedCreationIsLoggedAndDrawsGoUnmasked) {
  const MaskFaultCase& c = GetParam();
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  Clear(kBackground);
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(PaintMaskScreen(1), 0);

  DXGI_FORMAT kept = DXGI_FORMAT_UNKNOWN;
  if (c.zeroedClass >= 0) {
    kept = TextureFormatTableD3D11.Formats[c.zeroedClass];
    TextureFormatTableD3D11.Formats[c.zeroedClass] = DXGI_FORMAT_UNKNOWN;
  }
  D3D11WrapFaultSeam.FailTexture2DCreates = c.refusedTextures;
  EXPECT_EQ(CreateMaskScreenBuffers(1, 800, 600), -1);
  D3D11WrapFaultSeam = D3D11WrapFaults{};
  if (c.zeroedClass >= 0) TextureFormatTableD3D11.Formats[c.zeroedClass] = kept;

  EXPECT_TRUE(LogHas(c.line)) << ReadLog();
  EXPECT_EQ(MaskTexturesD3D11.BufferTexture, nullptr);
  EXPECT_EQ(MaskTexturesD3D11.OldBufferTexture, nullptr);
  EXPECT_EQ(D3D11State.renderTargetTexture[0], ScreenTexture());
  EXPECT_EQ(IsMaskScreenActive(), 1);

  ASSERT_NO_FATAL_FAILURE(mask_test::ExpectADrawGoesUnmasked());
  EXPECT_EQ(ShutdownLibrary(), 0);
  EXPECT_TRUE(LogHas("Direct3D11 のオブジェクト合計数 : 0")) << ReadLog();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, D3D11MaskFaultTest,
    testing::Values(
        MaskFaultCase{"NoColourFormat", MASK_COLOR_FORMAT_CLASS, 0,
                      "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
        MaskFaultCase{"NoAlphaFormat", MASK_ALPHA_FORMAT_CLASS, 0,
                      "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
        MaskFaultCase{"ImageRefused", -1, 1, "マスクイメージ用テクスチャの作成に失敗しました"}),
    [](const testing::TestParamInfo<MaskFaultCase>& info) { return info.param.name; });

}  // namespace
