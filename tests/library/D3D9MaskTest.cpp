// The mask screen on the Direct3D 9 back end, on the whole library started
// headless over the layer's Direct3D 9: masked draws against the same scene
// on the software path, reversed masks, mask graphs, the power-of-two
// textures, the growth, the two uploads, a lost device and failed
// creations.
//
// The rules every expectation comes from, besides those in
// MaskTestSupport.h:
//  - a reversed mask lets a draw through where the byte is not 0 and keeps
//    the target where it is;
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

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Mask.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "ImageTestSupport.h"
#include "MaskTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMask.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using mask_test::Box;
using mask_test::Clear;
using mask_test::kBackground;
using mask_test::kBoxColour;
using mask_test::MakeMask;
using mask_test::MaskGraphCase;
using mask_test::Pack;
using mask_test::PatternByte;
using mask_test::ReadRegion;
using mask_test::Region;
using mask_test::Rgb;

// The mask image's texels, row-major, Width x Height of MaskTexturesD3D9.
struct ImageTexels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> texels;
  std::uint32_t At(int x, int y) const { return texels[static_cast<std::size_t>(y) * width + x]; }
};

class D3D9MaskTest : public mask_test::MaskRunTest<d3d9_run::D3D9RunTest> {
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
};

// ---- the mask bytes ----------------------------------------------------------------

// One masked box costs two draw calls, the box and the copy back; the copy
// in is a surface copy.
TEST_F(D3D9MaskTest, MaskedDrawsInModeZeroMatchTheSoftwarePathByteForByte) {
  ExpectMaskedDrawsInModeZeroToMatchTheSoftwarePath(
      [this](bool d3d9) {
        if (d3d9) Offer(Platform::Direct3D9Profile{});
        Start(d3d9);
      },
      2);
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

// An earlier draw left the texture factor at half alpha: the alpha
// channel's weight must not depend on it.
class D3D9MaskGraphTest : public D3D9MaskTest, public testing::WithParamInterface<MaskGraphCase> {};

TEST_P(D3D9MaskGraphTest, TheGraphChannelWeighsTheDrawOverTheTarget) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ExpectTheGraphChannelToWeighTheDraw(GetParam(), [] {
    FlushVertexBatch(0);
    ASSERT_EQ(SetCachedTextureFactorD3D9(0x80FFFFFFu), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Channels, D3D9MaskGraphTest,
                         testing::Values(MaskGraphCase{"Red", 0, 0, false}, MaskGraphCase{"RedReversed", 0, 1, false},
                                         MaskGraphCase{"Green", 1, 0, false}, MaskGraphCase{"Blue", 2, 0, false},
                                         MaskGraphCase{"Alpha", 3, 0, true},
                                         MaskGraphCase{"AlphaReversed", 3, 1, true},
                                         MaskGraphCase{"AlphaOfAnOpaqueGraph", 3, 0, false}),
                         mask_test::MaskGraphCaseName);

TEST_F(D3D9MaskTest, AMaskGraphDeletedWhileMaskingIsForgottenAndTheMaskBytesRuleAgain) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ExpectADeletedMaskGraphToBeForgotten();
}

// ---- a graph as the draw target -----------------------------------------------------------

// The mask screen opens first, taking render target 0, and the graph's
// fill is a clear while masking: it reaches the graph itself.
TEST_F(D3D9MaskTest, AMaskedDrawOnAGraphTargetStartsFromTheGraphAndGoesBackIntoIt) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ExpectAMaskedDrawOnAGraphTargetToStartFromTheGraph([](const Rgb& graphColour) {
    ASSERT_EQ(OpenMaskScreen(), 0);
    EXPECT_EQ(D3D9State.renderTargetSurface[0], MaskTexturesD3D9.BufferSurface);
    Clear(graphColour);
  });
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
  ASSERT_NO_FATAL_FAILURE(mask_test::StampChecker());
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

  ASSERT_NO_FATAL_FAILURE(mask_test::ExpectTheCheckerDecides(kSecond));

  ASSERT_EQ(CloseMaskScreen(), 0);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], ScreenSurface());
  EXPECT_EQ(m.ImageTexture, nullptr);
  EXPECT_EQ(m.BufferTexture, nullptr);
  EXPECT_EQ(m.BufferSurface, nullptr);

  // Open again at the grown size when the library ends.
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(CreateMaskScreenBuffers(1, 800, 600), 0);
  const std::string written = d3d9_run::DebugOutputOf([] { EXPECT_EQ(ShutdownLibrary(), 0); });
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

  const std::string debug = d3d9_run::LoseAndRestore();
  EXPECT_EQ(debug.find("default-pool"), std::string::npos) << debug;
  ASSERT_EQ(GraphicsApiType, 1);
  EXPECT_EQ(IsMaskScreenActive(), 1);
  ASSERT_NE(MaskTexturesD3D9.BufferSurface, nullptr);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], MaskTexturesD3D9.BufferSurface);

  mask_test::ExpectAFreshPatternDecides();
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

  mask_test::ExpectADrawGoesUnmasked();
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
