// The mask screen on the Direct3D 11 back end, on the whole library started
// headless (a real device over the process's one GL context): masked draws
// against the same scene on the software path, mask graphs, a graph as the
// draw target, the growth of the mask screen and a failed creation.
//
// The rules every expectation comes from:
//  - a mask byte 0 lets a draw through; any other byte keeps the pixel the
//    target had before the draw;
//  - with a mask graph, channel value c (0..255) of the graph's pixel gives
//    the weight w = 1 - c / 255 (reversed: c / 255), and the target becomes
//    drawn x w + before x (1 - w) per colour channel;
//  - blend mode 1 at parameter a lays a colour over what is there as
//    colour x a / 255 + before x (1 - a / 255).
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
#include "MdGraphicsD3D11.h"
#include "MdGraphicsD3D11Mask.h"
#include "MdGraphicsD3D11Screen.h"
#include "MdGraphicsD3D11State.h"
#include "MdGraphicsD3D11Texture.h"
#include "MdGraphicsD3D11Wrap.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MaskTestSupport.h"
#include "MdMask.h"

namespace {

using namespace MdLib;

using mask_test::Channel;
using mask_test::MakeMask;
using mask_test::Pack;
using mask_test::PatternByte;
using mask_test::ReadRegion;
using mask_test::Region;
using mask_test::Rgb;
using mask_test::SpritePng;

class D3D11MaskTest : public d3d11_run::D3D11RunTest {
 protected:
  void TearDown() override {
    D3D11WrapFaultSeam = D3D11WrapFaults{};
    D3D11RunTest::TearDown();
  }

  // On either path, drawing into the back screen.
  void Start(bool d3d11) {
    D3D11RunTest::Start(d3d11);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  }

  int LoadPng(const char* name, const image_test::PngDesc& png) {
    memory_test::WriteHostFile(folder_ / name, image_test::EncodePng(png));
    const std::u16string path = PathOf(name);
    return LoadGraphFromFileW(reinterpret_cast<const WCHAR*>(path.c_str()), 0, 0, 0);
  }

  static void Clear(const Rgb& c) {
    SetBackgroundColor(c.r, c.g, c.b, 255);
    EXPECT_EQ(EraseDrawTarget(), 0);
  }

  static void Box(int left, int top, int right, int bottom, const Rgb& c) {
    EXPECT_EQ(RenderFilledBox(left, top, right, bottom, MakeScreenColorCode(c.r, c.g, c.b)), 0);
  }

  // The texture render target 0 holds when the mask is not in the way.
  static ID3D11Texture2D* ScreenTexture() {
    const SubBackBufferD3D11State& sub = SubBackBufferD3D11;
    if (sub.RTV != nullptr) return sub.MSTexture != nullptr ? sub.MSTexture : sub.Texture;
    return OutputWindowsD3D11.Windows[0].BufferTexture;
  }
};

// ---- the mask bytes ----------------------------------------------------------------

// A 60 x 40 pattern stamped at (20, 20) and a 10 x 10 protecting square ORed
// in at (70, 50), half outside the pattern; a box over both, two sprites and
// a stretched sprite, all in mode 0.
constexpr Rgb kBackground{60, 90, 120};
constexpr Rgb kBoxColour{230, 40, 170};

TEST_F(D3D11MaskTest, MaskedDrawsInModeZeroMatchTheSoftwarePathByteForByte) {
  int drawCallsOfOneMaskedBox = -1;
  auto run = [&](bool d3d11) {
    Region region;
    Start(d3d11);
    if (HasFatalFailure()) return region;
    const int opaque = LoadPng("opaque.png", SpritePng(false));
    const int keyed = LoadPng("keyed.png", SpritePng(true));
    EXPECT_GE(opaque, 0);
    EXPECT_GE(keyed, 0);
    Clear(kBackground);
    EXPECT_EQ(OpenMaskScreen(), 0);
    const int pattern = MakeMask(60, 40, PatternByte);
    const int square = MakeMask(10, 10, [](int, int) { return std::uint8_t{0xFF}; });
    EXPECT_EQ(StampMaskOnMaskScreen(20, 20, pattern, MASK_STAMP_COPY), 0);
    EXPECT_EQ(StampMaskOnMaskScreen(75, 55, square, MASK_STAMP_OR), 0);

    ChangeBlendMode(0, 255);
    ChangeDrawBright(255, 255, 255);
    if (d3d11) {
      // One masked box: the copy into the buffer, the box, the copy back.
      FlushVertexBatch(0);
      const int before = GraphicsSystem.drawCallCount;
      Box(10, 10, 100, 70, kBoxColour);
      FlushVertexBatch(0);
      drawCallsOfOneMaskedBox = GraphicsSystem.drawCallCount - before;
    } else {
      Box(10, 10, 100, 70, kBoxColour);
    }
    EXPECT_EQ(RenderGraph(24, 22, opaque, 0), 0);
    EXPECT_EQ(RenderGraph(44, 30, keyed, 1), 0);
    EXPECT_EQ(RenderGraphStretched(60, 36, 92, 68, opaque, 0), 0);
    region = ReadRegion(0, 0, 110, 80);
    EXPECT_EQ(ShutdownLibrary(), 0);
    return region;
  };
  const Region soft = run(false);
  ASSERT_FALSE(HasFatalFailure());
  const Region hard = run(true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(soft.pixels.size(), hard.pixels.size());
  EXPECT_EQ(drawCallsOfOneMaskedBox, 3);

  // The mask byte at screen (x, y) after the two stamps.
  const auto maskByte = [](int x, int y) -> int {
    if (x >= 75 && x < 85 && y >= 55 && y < 65) return 0xFF;
    if (x >= 20 && x < 80 && y >= 20 && y < 60) return PatternByte(x - 20, y - 20);
    return 0;
  };
  // Where no sprite lies, the box decides: drawn where the byte is 0, the
  // clear colour elsewhere and outside the box.
  const auto underSprite = [](int x, int y) {
    return (x >= 24 && x < 40 && y >= 22 && y < 38) || (x >= 44 && x < 60 && y >= 30 && y < 46) ||
           (x >= 60 && x < 92 && y >= 36 && y < 68);
  };
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 110; ++x) {
      EXPECT_EQ(hard.At(x, y), soft.At(x, y)) << x << ", " << y << std::hex << ": " << soft.At(x, y) << " against "
                                              << hard.At(x, y);
      if (underSprite(x, y)) continue;
      const bool inBox = x >= 10 && x < 100 && y >= 10 && y < 70;
      const std::uint32_t expected = inBox && maskByte(x, y) == 0 ? Pack(kBoxColour) : Pack(kBackground);
      EXPECT_EQ(hard.At(x, y), expected) << x << ", " << y;
    }
  }
}

// ---- mask graphs --------------------------------------------------------------------

// A 64 x 64 mask graph laid over the screen from (0, 0): the RGB one has red
// 4x and blue 4y at (x, y); the RGBA one alpha 4y + 3. A box of kDrawn over
// the clear colour kBefore; each channel of the result is kDrawn x w +
// kBefore x (1 - w) with w from the channel, to within 1.
struct MaskGraphCase {
  const char* name;
  int channel;
  int reverse;
  bool alphaGraph;
};

constexpr Rgb kBefore{20, 200, 60};
constexpr Rgb kDrawn{250, 10, 130};

void PrintTo(const MaskGraphCase& c, std::ostream* os) { *os << c.name; }

class D3D11MaskGraphTest : public D3D11MaskTest, public testing::WithParamInterface<MaskGraphCase> {};

TEST_P(D3D11MaskGraphTest, TheGraphChannelWeighsTheDrawOverTheTarget) {
  const MaskGraphCase& c = GetParam();
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  const int graph = LoadPng("maskgraph.png", mask_test::MaskGraphPng(c.alphaGraph));
  ASSERT_GE(graph, 0);
  const auto channelValue = [&](int x, int y) {
    switch (c.channel) {
      case 0: return 4 * x;
      case 1: return 100;
      case 2: return 4 * y;
      default: return c.alphaGraph ? 4 * y + 3 : 255;
    }
  };

  Clear(kBefore);
  ASSERT_EQ(OpenMaskScreen(), 0);
  MaskScreenData.maskGraph = graph;
  MaskScreenData.maskGraphChannel = c.channel;
  MaskScreenData.reverseFlag = c.reverse;
  Box(0, 0, 64, 64, kDrawn);
  const Region region = ReadRegion(0, 0, 64, 64);
  ASSERT_EQ(region.pixels.size(), 64u * 64u);
  EXPECT_EQ(MaskScreenData.maskGraph, graph);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double value = channelValue(x, y) / 255.0;
      const double w = c.reverse ? value : 1.0 - value;
      const int drawn[3] = {kDrawn.r, kDrawn.g, kDrawn.b};
      const int before[3] = {kBefore.r, kBefore.g, kBefore.b};
      for (int i = 0; i < 3; ++i) {
        const double expected = drawn[i] * w + before[i] * (1.0 - w);
        EXPECT_LE(std::abs(Channel(region.At(x, y), i) - expected), 1.0)
            << c.name << " at " << x << ", " << y << " channel " << i << ": " << Channel(region.At(x, y), i)
            << " against " << expected;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, D3D11MaskGraphTest,
                         testing::Values(MaskGraphCase{"Red", 0, 0, false}, MaskGraphCase{"RedReversed", 0, 1, false},
                                         MaskGraphCase{"Blue", 2, 0, false},
                                         MaskGraphCase{"AlphaReversed", 3, 1, true},
                                         MaskGraphCase{"Alpha", 3, 0, true}),
                         [](const testing::TestParamInfo<MaskGraphCase>& info) { return info.param.name; });

TEST_F(D3D11MaskTest, AMaskGraphDeletedWhileMaskingIsForgottenAndTheMaskBytesRuleAgain) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  image_test::PngDesc png;
  png.width = 64;
  png.height = 64;
  png.colorType = 2;
  png.samples.assign(64 * 64 * 3, 255);  // full red: the draw would not pass at all
  const int graph = LoadPng("maskgraph.png", png);
  ASSERT_GE(graph, 0);

  Clear(kBackground);
  ASSERT_EQ(OpenMaskScreen(), 0);
  const int pattern = MakeMask(60, 40, PatternByte);
  ASSERT_EQ(StampMaskOnMaskScreen(0, 0, pattern, MASK_STAMP_COPY), 0);
  MaskScreenData.maskGraph = graph;
  MaskScreenData.maskGraphChannel = 0;
  ASSERT_EQ(DeleteGraph(graph), 0);

  Box(0, 0, 60, 40, kBoxColour);
  EXPECT_EQ(MaskScreenData.maskGraph, 0);
  const Region region = ReadRegion(0, 0, 60, 40);
  ASSERT_EQ(region.pixels.size(), 60u * 40u);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      const std::uint32_t expected = PatternByte(x, y) == 0 ? Pack(kBoxColour) : Pack(kBackground);
      EXPECT_EQ(region.At(x, y), expected) << x << ", " << y;
    }
  }
}

// ---- a graph as the draw target -----------------------------------------------------------

// A 48 x 40 drawable graph of kGraphColour on a screen of kScreenColour; a
// box of kOver in blend mode 1 at 128 under a 4-pixel checker mask. Where
// the mask passes, the graph becomes kOver x 128 / 255 + kGraphColour x
// 127 / 255: only a buffer that was filled from the graph gives that. The
// screen under the graph's place keeps its colour.
TEST_F(D3D11MaskTest, AMaskedDrawOnAGraphTargetStartsFromTheGraphAndGoesBackIntoIt) {
  constexpr Rgb kScreenColour{200, 30, 30};
  constexpr Rgb kGraphColour{20, 60, 220};
  constexpr Rgb kOver{250, 250, 0};
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  Clear(kScreenColour);
  const int target = MakeRenderTargetGraph(48, 40, 0);
  ASSERT_GE(target, 0);
  ASSERT_EQ(ChangeDrawTarget(target), 0);
  Box(0, 0, 48, 40, kGraphColour);
  ASSERT_EQ(OpenMaskScreen(), 0);
  const auto checker = [](int x, int y) { return static_cast<std::uint8_t>((x / 4 + y / 4) % 2 == 0 ? 0 : 0xFF); };
  const int mask = MakeMask(48, 40, checker);
  ASSERT_EQ(StampMaskOnMaskScreen(0, 0, mask, MASK_STAMP_COPY), 0);

  ChangeBlendMode(1, 128);
  Box(0, 0, 48, 40, kOver);
  ChangeBlendMode(0, 255);
  const Region graph = ReadRegion(0, 0, 48, 40);
  ASSERT_EQ(graph.pixels.size(), 48u * 40u);
  const int over[3] = {kOver.r, kOver.g, kOver.b};
  const int under[3] = {kGraphColour.r, kGraphColour.g, kGraphColour.b};
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 48; ++x) {
      if (checker(x, y) != 0) {
        EXPECT_EQ(graph.At(x, y), Pack(kGraphColour)) << x << ", " << y;
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        const double expected = over[i] * 128.0 / 255.0 + under[i] * 127.0 / 255.0;
        EXPECT_LE(std::abs(Channel(graph.At(x, y), i) - expected), 1.0)
            << x << ", " << y << " channel " << i << ": " << Channel(graph.At(x, y), i) << " against " << expected;
      }
    }
  }

  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  const Region screen = ReadRegion(0, 0, 48, 40);
  ASSERT_EQ(screen.pixels.size(), 48u * 40u);
  for (std::uint32_t pixel : screen.pixels) EXPECT_EQ(pixel, Pack(kScreenColour));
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
  const int checker = MakeMask(32, 32, [](int x, int y) {
    return static_cast<std::uint8_t>((x / 8 + y / 8) % 2 == 0 ? 0 : 0xFF);
  });
  ASSERT_EQ(StampMaskOnMaskScreen(100, 100, checker, MASK_STAMP_COPY), 0);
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

  Box(90, 90, 140, 140, kSecond);
  const Region region = ReadRegion(90, 90, 140, 140);
  ASSERT_EQ(region.pixels.size(), 50u * 50u);
  for (int y = 90; y < 140; ++y) {
    for (int x = 90; x < 140; ++x) {
      const bool inChecker = x >= 100 && x < 132 && y >= 100 && y < 132;
      const bool protectedPixel = inChecker && ((x - 100) / 8 + (y - 100) / 8) % 2 != 0;
      EXPECT_EQ(region.At(x, y), protectedPixel ? Pack(kBackground) : Pack(kSecond)) << x << ", " << y;
    }
  }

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

  Clear(kBackground);
  const int pattern = MakeMask(60, 40, PatternByte);
  ASSERT_EQ(StampMaskOnMaskScreen(0, 0, pattern, MASK_STAMP_COPY), 0);
  Box(0, 0, 70, 50, kBoxColour);
  const Region region = ReadRegion(0, 0, 70, 50);
  ASSERT_EQ(region.pixels.size(), 70u * 50u);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 70; ++x) {
      const bool passes = x >= 60 || y >= 40 || PatternByte(x, y) == 0;
      EXPECT_EQ(region.At(x, y), passes ? Pack(kBoxColour) : Pack(kBackground)) << x << ", " << y;
    }
  }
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

  Box(10, 10, 50, 50, kBoxColour);
  const Region region = ReadRegion(10, 10, 50, 50);
  ASSERT_EQ(region.pixels.size(), 40u * 40u);
  for (std::uint32_t pixel : region.pixels) EXPECT_EQ(pixel, Pack(kBoxColour));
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
