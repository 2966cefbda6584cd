// The mask screen on the Direct3D 9 back end, on the whole library started
// headless over the layer's Direct3D 9: masked draws against the same scene
// on the software path, reversed masks, mask graphs, the power-of-two
// textures, the growth, the two uploads, a lost device and failed
// creations.
//
// The rules every expectation comes from:
//  - a mask byte 0 lets a draw through; any other byte keeps the pixel the
//    target had before the draw (reversed: the other way round);
//  - with a mask graph, channel value c (0..255) of the graph's pixel gives
//    the weight w = 1 - c / 255 (reversed: c / 255), and the target becomes
//    drawn x w + before x (1 - w) per colour channel;
//  - the textures of a mask screen of w x h pixels are the next powers of
//    two of w and h (800 x 600: 1024 x 1024); a texel of the mask image is
//    A8R8G8B8 on a 32-bit screen, the mask byte its alpha (byte 3).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "D3D9RunSupport.h"
#include "ImageTestSupport.h"
#include "MaskTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsD3D9.h"
#include "MdGraphicsD3D9Blend.h"
#include "MdGraphicsD3D9Mask.h"
#include "MdGraphicsD3D9Screen.h"
#include "MdGraphicsD3D9State.h"
#include "MdGraphicsD3D9Wrap.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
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

constexpr Rgb kBackground{60, 90, 120};
constexpr Rgb kBoxColour{230, 40, 170};

// The mask image's texels, row-major, Width x Height of MaskTexturesD3D9.
struct ImageTexels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> texels;
  std::uint32_t At(int x, int y) const { return texels[static_cast<std::size_t>(y) * width + x]; }
};

class D3D9MaskTest : public d3d9_run::D3D9RunTest {
 protected:
  // On either path at width x height x 32, drawing into the back screen;
  // Direct3D 9 as the last Offer made it (the fixture offers it plainly).
  void Start(bool d3d9, int width = 640, int height = 480) {
    if (!d3d9) Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    GraphicsSystem.requestedWidth = width;
    GraphicsSystem.requestedHeight = height;
    ASSERT_EQ(ChangeGraphMode(width, height, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, d3d9 ? 1 : 0);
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

  // The surface render target 0 holds when the mask is not in the way.
  static IDirect3DSurface9* ScreenSurface() {
    return SubBackBufferD3D9.Surface != nullptr ? SubBackBufferD3D9.Surface : D3D9Start.BackBuffer;
  }

  static void ExpectTextureSize(IDirect3DTexture9* texture, UINT width, UINT height) {
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, width);
    EXPECT_EQ(desc.Height, height);
  }

  static ImageTexels ReadImage() {
    ImageTexels image;
    IDirect3DTexture9* texture = MaskTexturesD3D9.ImageTexture;
    EXPECT_NE(texture, nullptr);
    EXPECT_EQ(TextureFormatTableD3D9.Formats[MASK_ALPHA_FORMAT_CLASS], D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked{};
    if (texture == nullptr ||
        Direct3DTexture9LockRectASync(texture, 0, &locked, nullptr, D3DLOCK_READONLY, 0) != D3D_OK) {
      ADD_FAILURE() << "the mask image cannot be read";
      return image;
    }
    image.width = MaskTexturesD3D9.Width;
    image.height = MaskTexturesD3D9.Height;
    for (int y = 0; y < image.height; ++y) {
      const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch;
      for (int x = 0; x < image.width; ++x) {
        std::uint32_t texel = 0;
        std::memcpy(&texel, row + 4 * x, 4);
        image.texels.push_back(texel);
      }
    }
    Direct3DTexture9UnlockRectASync(texture, 0, 0);
    return image;
  }

  // Presents into the scripted loss and lets the library restore; the debug
  // output written meanwhile.
  static std::string LoseAndRestore() {
    EXPECT_EQ(PresentScreenD3D9(), -1);
    setenv("MD_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    CheckD3D9DeviceLost();
    std::string written = testing::internal::GetCapturedStderr();
    unsetenv("MD_DEBUG_OUTPUT");
    EXPECT_EQ(IsDirect3DDevice9Created(), 1);
    return written;
  }
};

// ---- the mask bytes ----------------------------------------------------------------

// A 60 x 40 pattern stamped at (20, 20) and a 10 x 10 protecting square ORed
// in at (75, 55), half outside the pattern; a box over both, two sprites and
// a stretched sprite, all in mode 0: the same pixels as the software path,
// and where no sprite lies the box where the byte is 0, the clear colour
// elsewhere. One masked box costs two draw calls, the box and the copy
// back; the copy in is a surface copy.
TEST_F(D3D9MaskTest, MaskedDrawsInModeZeroMatchTheSoftwarePathByteForByte) {
  int drawCallsOfOneMaskedBox = -1;
  auto run = [&](bool d3d9) {
    Region region;
    if (d3d9) Offer(Platform::Direct3D9Profile{});
    Start(d3d9);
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
    if (d3d9) {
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
  ASSERT_EQ(hard.pixels.size(), 110u * 80u);
  EXPECT_EQ(drawCallsOfOneMaskedBox, 2);

  const auto maskByte = [](int x, int y) -> int {
    if (x >= 75 && x < 85 && y >= 55 && y < 65) return 0xFF;
    if (x >= 20 && x < 80 && y >= 20 && y < 60) return PatternByte(x - 20, y - 20);
    return 0;
  };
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

// The pattern stamped at a place of the screen and a box over it: plain,
// the box where the byte is 0; reversed, where it is not. On an 800 x 600
// screen both textures are 1024 x 1024, and a pattern near the far corner
// only comes out right when the quad's coordinates divide by 1024 (by 800
// or 600, x = 700 would read the texel of 896, y = 540 that of 921).
struct MaskBytesCase {
  const char* name;
  int screenWidth, screenHeight;
  int reverse;
  int left, top;              // where the 60 x 40 pattern goes
  UINT textureWidth, textureHeight;
};

void PrintTo(const MaskBytesCase& c, std::ostream* os) { *os << c.name; }

class D3D9MaskBytesTest : public D3D9MaskTest, public testing::WithParamInterface<MaskBytesCase> {};

TEST_P(D3D9MaskBytesTest, TheBoxPassesWhereTheMaskSaysAndTheTexturesArePowersOfTwo) {
  const MaskBytesCase& c = GetParam();
  Start(true, c.screenWidth, c.screenHeight);
  ASSERT_FALSE(HasFatalFailure());
  Clear(kBackground);
  ASSERT_EQ(OpenMaskScreen(), 0);
  ExpectTextureSize(MaskTexturesD3D9.ImageTexture, c.textureWidth, c.textureHeight);
  ExpectTextureSize(MaskTexturesD3D9.BufferTexture, c.textureWidth, c.textureHeight);
  EXPECT_EQ(MaskTexturesD3D9.Width, static_cast<int>(c.textureWidth));
  EXPECT_EQ(MaskTexturesD3D9.Height, static_cast<int>(c.textureHeight));
  EXPECT_EQ(D3D9State.renderTargetSurface[0], MaskTexturesD3D9.BufferSurface);

  MaskScreenData.reverseFlag = c.reverse;
  const int pattern = MakeMask(60, 40, PatternByte);
  ASSERT_EQ(StampMaskOnMaskScreen(c.left, c.top, pattern, MASK_STAMP_COPY), 0);
  Box(c.left - 5, c.top - 5, c.left + 65, c.top + 45, kBoxColour);
  const Region region = ReadRegion(c.left - 10, c.top - 10, c.left + 70, c.top + 50);
  ASSERT_EQ(region.pixels.size(), 80u * 60u);
  for (int y = c.top - 10; y < c.top + 50; ++y) {
    for (int x = c.left - 10; x < c.left + 70; ++x) {
      const bool inPattern = x >= c.left && x < c.left + 60 && y >= c.top && y < c.top + 40;
      const int byte = inPattern ? PatternByte(x - c.left, y - c.top) : 0;
      const bool inBox = x >= c.left - 5 && x < c.left + 65 && y >= c.top - 5 && y < c.top + 45;
      const bool passes = (byte == 0) != (c.reverse != 0);
      EXPECT_EQ(region.At(x, y), inBox && passes ? Pack(kBoxColour) : Pack(kBackground)) << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, D3D9MaskBytesTest,
                         testing::Values(MaskBytesCase{"Plain", 640, 480, 0, 20, 20, 1024, 512},
                                         MaskBytesCase{"Reversed", 640, 480, 1, 20, 20, 1024, 512},
                                         MaskBytesCase{"FarCornerOf800x600", 800, 600, 0, 700, 540, 1024, 1024},
                                         MaskBytesCase{"ReversedFarCornerOf800x600", 800, 600, 1, 700, 540, 1024,
                                                       1024}),
                         [](const testing::TestParamInfo<MaskBytesCase>& info) { return info.param.name; });

// ---- mask graphs --------------------------------------------------------------------

// The 64 x 64 mask graph laid over the screen from (0, 0): red 4x, green
// 100, blue 4y, alpha (RGBA graph) 4y + 3, opaque for the RGB one. A box of
// kDrawn over kBefore; each channel of the result is kDrawn x w + kBefore x
// (1 - w), to within 1. An earlier draw left the texture factor at half
// alpha: the alpha channel's weight must not depend on it.
struct MaskGraphCase {
  const char* name;
  int channel;  // 0 red, 1 green, 2 blue, 3 alpha
  int reverse;
  bool alphaGraph;
};

constexpr Rgb kBefore{20, 200, 60};
constexpr Rgb kDrawn{250, 10, 130};

void PrintTo(const MaskGraphCase& c, std::ostream* os) { *os << c.name; }

class D3D9MaskGraphTest : public D3D9MaskTest, public testing::WithParamInterface<MaskGraphCase> {};

TEST_P(D3D9MaskGraphTest, TheGraphChannelWeighsTheDrawOverTheTarget) {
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
  FlushVertexBatch(0);
  ASSERT_EQ(SetCachedTextureFactorD3D9(0x80FFFFFFu), 0);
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

INSTANTIATE_TEST_SUITE_P(Channels, D3D9MaskGraphTest,
                         testing::Values(MaskGraphCase{"Red", 0, 0, false}, MaskGraphCase{"RedReversed", 0, 1, false},
                                         MaskGraphCase{"Green", 1, 0, false}, MaskGraphCase{"Blue", 2, 0, false},
                                         MaskGraphCase{"Alpha", 3, 0, true},
                                         MaskGraphCase{"AlphaReversed", 3, 1, true},
                                         MaskGraphCase{"AlphaOfAnOpaqueGraph", 3, 0, false}),
                         [](const testing::TestParamInfo<MaskGraphCase>& info) { return info.param.name; });

TEST_F(D3D9MaskTest, AMaskGraphDeletedWhileMaskingIsForgottenAndTheMaskBytesRuleAgain) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  image_test::PngDesc png = mask_test::MaskGraphPng(false);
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
// 127 / 255: only a buffer that was filled from the graph gives that. A
// clear of the graph while masking reaches the graph itself, and the screen
// under the graph's place keeps its colour.
TEST_F(D3D9MaskTest, AMaskedDrawOnAGraphTargetStartsFromTheGraphAndGoesBackIntoIt) {
  constexpr Rgb kScreenColour{200, 30, 30};
  constexpr Rgb kGraphColour{20, 60, 220};
  constexpr Rgb kOver{250, 250, 0};
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  Clear(kScreenColour);
  const int target = MakeRenderTargetGraph(48, 40, 0);
  ASSERT_GE(target, 0);
  ASSERT_EQ(ChangeDrawTarget(target), 0);
  ASSERT_EQ(OpenMaskScreen(), 0);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], MaskTexturesD3D9.BufferSurface);
  Clear(kGraphColour);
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

// ---- the uploads -------------------------------------------------------------------------

// Bytes 0x10 + x + y written into the mask map over (100, 100)-(140, 130)
// and that rectangle uploaded with the draw area at (0, 0)-(120, 110): only
// the part inside the draw area reaches the image, in the texels' alpha,
// their colour bytes staying 0; a rectangle wholly outside uploads nothing
// and answers 0.
struct RectUploadCase {
  const char* name;
  BaseImageRect drawArea;
  BaseImageRect uploaded;  // what reaches the image
};

void PrintTo(const RectUploadCase& c, std::ostream* os) { *os << c.name; }

class D3D9MaskUploadTest : public D3D9MaskTest, public testing::WithParamInterface<RectUploadCase> {};

TEST_P(D3D9MaskUploadTest, ARectangleUploadStaysInsideTheDrawArea) {
  const RectUploadCase& c = GetParam();
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(OpenMaskScreen(), 0);
  const BaseImageRect written{100, 100, 140, 130};
  const auto byteAt = [](int x, int y) { return static_cast<std::uint8_t>(0x10 + x + y); };
  MaskScreen& screen = MaskScreenData;
  for (int y = written.top; y < written.bottom; ++y) {
    for (int x = written.left; x < written.right; ++x) screen.maskMap[y * screen.pitch + x] = byteAt(x, y);
  }
  DrawSettings.drawArea = DrawArea{c.drawArea.left, c.drawArea.top, c.drawArea.right, c.drawArea.bottom};
  EXPECT_EQ(UploadMaskImageRectD3D9(&written), 0);

  const ImageTexels image = ReadImage();
  ASSERT_EQ(image.texels.size(), 1024u * 512u);
  for (int y = 90; y < 140; ++y) {
    for (int x = 90; x < 150; ++x) {
      const bool uploaded =
          x >= c.uploaded.left && x < c.uploaded.right && y >= c.uploaded.top && y < c.uploaded.bottom;
      const std::uint32_t expected = uploaded ? static_cast<std::uint32_t>(byteAt(x, y)) << 24 : 0u;
      EXPECT_EQ(image.At(x, y), expected) << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, D3D9MaskUploadTest,
    testing::Values(RectUploadCase{"WhollyInside", {0, 0, 640, 480}, {100, 100, 140, 130}},
                    RectUploadCase{"CutByTheDrawArea", {0, 0, 120, 110}, {100, 100, 120, 110}},
                    RectUploadCase{"WhollyOutside", {0, 0, 90, 90}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<RectUploadCase>& info) { return info.param.name; });

// Filling the mask sets every byte of each row the 640 x 480 mask screen
// covers, colour bytes included, to 0xFF (flag set) or 0x00 after a stamp;
// the texels outside the mask screen (x >= 640 or y >= 480 of the 1024 x
// 512 image) stay 0.
TEST_F(D3D9MaskTest, FillingSetsEveryByteOfEachCoveredRow) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(OpenMaskScreen(), 0);
  struct FillCase {
    int flag;
    std::uint32_t inside;
  };
  for (const FillCase f : {FillCase{1, 0xFFFFFFFFu}, FillCase{0, 0u}}) {
    SCOPED_TRACE(f.flag);
    const int square = MakeMask(8, 8, [](int, int) { return std::uint8_t{0x7F}; });
    ASSERT_EQ(StampMaskOnMaskScreen(600, 470, square, MASK_STAMP_COPY), 0);
    ASSERT_EQ(PaintMaskScreen(f.flag), 0);
    const ImageTexels image = ReadImage();
    ASSERT_EQ(image.texels.size(), 1024u * 512u);
    int wrong = 0;
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 1024; ++x) {
        const std::uint32_t expected = x < 640 && y < 480 ? f.inside : 0u;
        if (image.At(x, y) != expected && ++wrong <= 5) {
          ADD_FAILURE() << x << ", " << y << std::hex << ": " << image.At(x, y) << " against " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- growth ------------------------------------------------------------------------------

// The mask screen grows from 640 x 480 (1024 x 512 textures) to 800 x 600
// (1024 x 1024) while masking is on: the buffer keeps the box drawn into it,
// render target 0 follows the new buffer, and a mask stamped before the
// growth still decides the next draw. Closing gives render target 0 back to
// the screen, and the device ends with none of the mask's objects alive.
TEST_F(D3D9MaskTest, GrowingKeepsTheBufferAndMovesTheRenderTargetToTheNewOne) {
  constexpr Rgb kFirst{240, 120, 10};
  constexpr Rgb kSecond{10, 220, 90};
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  Clear(kBackground);
  ASSERT_EQ(OpenMaskScreen(), 0);
  const int checker = MakeMask(32, 32, [](int x, int y) {
    return static_cast<std::uint8_t>((x / 8 + y / 8) % 2 == 0 ? 0 : 0xFF);
  });
  ASSERT_EQ(StampMaskOnMaskScreen(100, 100, checker, MASK_STAMP_COPY), 0);
  Box(10, 10, 30, 30, kFirst);
  FlushVertexBatch(0);
  IDirect3DSurface9* const oldBuffer = MaskTexturesD3D9.BufferSurface;
  ASSERT_NE(oldBuffer, nullptr);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], oldBuffer);

  ASSERT_EQ(CreateMaskScreenBuffers(1, 800, 600), 0);
  const MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  ASSERT_NE(m.BufferSurface, nullptr);
  EXPECT_NE(m.BufferSurface, oldBuffer);
  EXPECT_EQ(m.OldBufferSurface, nullptr);
  EXPECT_EQ(m.OldBufferTexture, nullptr);
  EXPECT_EQ(m.OldImageTexture, nullptr);
  ExpectTextureSize(m.BufferTexture, 1024, 1024);
  ExpectTextureSize(m.ImageTexture, 1024, 1024);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], m.BufferSurface);

  const d3d9_run::Readback kept = d3d9_run::ReadSurface(m.BufferSurface);
  ASSERT_EQ(kept.width, 1024);
  for (int y = 10; y < 30; ++y) {
    for (int x = 10; x < 30; ++x) EXPECT_EQ(kept.At(x, y), Pack(kFirst)) << x << ", " << y;
  }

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
  EXPECT_EQ(D3D9State.renderTargetSurface[0], ScreenSurface());
  EXPECT_EQ(m.ImageTexture, nullptr);
  EXPECT_EQ(m.BufferTexture, nullptr);
  EXPECT_EQ(m.BufferSurface, nullptr);

  // Open again at the grown size when the library ends.
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(CreateMaskScreenBuffers(1, 800, 600), 0);
  setenv("MD_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShutdownLibrary(), 0);
  const std::string written = testing::internal::GetCapturedStderr();
  unsetenv("MD_DEBUG_OUTPUT");
  EXPECT_EQ(written.find("default-pool"), std::string::npos) << written;
}

// ---- a lost device ---------------------------------------------------------------------------

// The device is lost at a present while masking is on: the mask's objects
// go with the old device (which ends with no default-pool object alive),
// and on the new one the mask screen is open again with an empty map,
// render target 0 is the new buffer and a mask stamped afterwards decides
// the next draw.
TEST_F(D3D9MaskTest, ALostDeviceLetsTheMaskGoAndMasksAgainAfterTheRestore) {
  Platform::Direct3D9Profile profile;
  profile.loseAtPresent = 4;  // the start presents three times
  Offer(profile);
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(PaintMaskScreen(1), 0);
  IDirect3DSurface9* const before = MaskTexturesD3D9.BufferSurface;
  ASSERT_NE(before, nullptr);

  const std::string debug = LoseAndRestore();
  EXPECT_EQ(debug.find("default-pool"), std::string::npos) << debug;
  ASSERT_EQ(GraphicsApiType, 1);
  EXPECT_EQ(IsMaskScreenActive(), 1);
  ASSERT_NE(MaskTexturesD3D9.BufferSurface, nullptr);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], MaskTexturesD3D9.BufferSurface);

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

// ---- failed creations ----------------------------------------------------------------------

// The growth's first stage fails in four ways; each logs its line, the
// growth answers -1, render target 0 goes back to the screen, and draws
// reach it unmasked although every mask byte protects.
struct MaskFaultCase {
  const char* name;
  int zeroedClass;           // a texture-format class left without a format, or -1
  D3DFORMAT imageFormat;     // the mask alpha class's format for the attempt (UNKNOWN: as chosen)
  D3DFORMAT bufferFormat;    // the back buffer's format for the attempt (UNKNOWN: as found)
  const char* line;
};

void PrintTo(const MaskFaultCase& c, std::ostream* os) { *os << c.name; }

class D3D9MaskFaultTest : public D3D9MaskTest, public testing::WithParamInterface<MaskFaultCase> {};

TEST_P(D3D9MaskFaultTest, AFailedCreationIsLoggedAndDrawsGoUnmasked) {
  const MaskFaultCase& c = GetParam();
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  Clear(kBackground);
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(PaintMaskScreen(1), 0);

  D3DFORMAT* formats = TextureFormatTableD3D9.Formats;
  const D3DFORMAT keptColour = formats[MASK_COLOR_FORMAT_CLASS];
  const D3DFORMAT keptAlpha = formats[MASK_ALPHA_FORMAT_CLASS];
  const D3DFORMAT keptBackBuffer = D3D9Start.BackBufferFormat;
  if (c.zeroedClass >= 0) formats[c.zeroedClass] = D3DFMT_UNKNOWN;
  if (c.imageFormat != D3DFMT_UNKNOWN) formats[MASK_ALPHA_FORMAT_CLASS] = c.imageFormat;
  if (c.bufferFormat != D3DFMT_UNKNOWN) D3D9Start.BackBufferFormat = c.bufferFormat;
  EXPECT_EQ(CreateMaskScreenBuffers(1, 800, 600), -1);
  formats[MASK_COLOR_FORMAT_CLASS] = keptColour;
  formats[MASK_ALPHA_FORMAT_CLASS] = keptAlpha;
  D3D9Start.BackBufferFormat = keptBackBuffer;

  EXPECT_TRUE(LogHas(c.line)) << ReadLog();
  EXPECT_EQ(MaskTexturesD3D9.BufferSurface, nullptr);
  EXPECT_EQ(MaskTexturesD3D9.OldBufferSurface, nullptr);
  EXPECT_EQ(MaskTexturesD3D9.OldBufferTexture, nullptr);
  EXPECT_EQ(MaskTexturesD3D9.OldImageTexture, nullptr);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], ScreenSurface());
  EXPECT_EQ(IsMaskScreenActive(), 1);

  Box(10, 10, 50, 50, kBoxColour);
  const Region region = ReadRegion(10, 10, 50, 50);
  ASSERT_EQ(region.pixels.size(), 40u * 40u);
  for (std::uint32_t pixel : region.pixels) EXPECT_EQ(pixel, Pack(kBoxColour));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, D3D9MaskFaultTest,
    testing::Values(
        MaskFaultCase{"NoColourFormat", MASK_COLOR_FORMAT_CLASS, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN,
                      "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
        MaskFaultCase{"NoAlphaFormat", MASK_ALPHA_FORMAT_CLASS, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN,
                      "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
        MaskFaultCase{"ImageRefused", -1, D3DFMT_D16, D3DFMT_UNKNOWN, "マスク用イメージテクスチャの作成に失敗しました"},
        MaskFaultCase{"BufferRefused", -1, D3DFMT_UNKNOWN, D3DFMT_D16, "マスク用スクリーンテクスチャの作成に失敗しました"}),
    [](const testing::TestParamInfo<MaskFaultCase>& info) { return info.param.name; });

}  // namespace
