// What the hardware mask-screen tests share: colours as 0xRRGGBB, a
// rectangle of the draw target read through one lock, the mask pattern
// with runs of passing and protecting bytes, mask handles made from a byte
// function, a 16 x 16 sprite, and the tests both hardware back ends run the
// same way (each back end's fixture starts the library and calls them).
//
// The rules every expectation comes from:
//  - a mask byte 0 lets a draw through; any other byte keeps the pixel the
//    target had before the draw;
//  - with a mask graph, channel value c (0..255) of the graph's pixel gives
//    the weight w = 1 - c / 255 (reversed: c / 255), and the target becomes
//    drawn x w + before x (1 - w) per colour channel;
//  - blend mode 1 at parameter a lays a colour over what is there as
//    colour x a / 255 + before x (1 - a / 255).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "MemoryTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMask.h"

namespace mask_test {

struct Rgb {
  int r, g, b;
};

inline std::uint32_t Pack(const Rgb& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b);
}

inline int Channel(std::uint32_t pixel, int index) { return static_cast<int>((pixel >> (16 - 8 * index)) & 0xFF); }

using image_test::Region;

inline Region ReadRegion(int left, int top, int right, int bottom) {
  using namespace MdLib;
  Region region{left, top, right, bottom, {}};
  BASEIMAGE image{};
  const BaseImageRect rect{left, top, right, bottom};
  EXPECT_EQ(LockGraphPixelsForRead(&rect, &image, -1, -1, -1, 0, 0), 0);
  if (image.pixels == nullptr) return region;
  for (int y = 0; y < bottom - top; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
    for (int x = 0; x < right - left; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * image.format.bytesPerPixel,
                  image.format.bytesPerPixel);
      int r = 0, g = 0, b = 0, a = 0;
      SplitFormatColorCodeF(&image.format, pixel, &r, &g, &b, &a);
      region.pixels.push_back(Pack(Rgb{r, g, b}));
    }
  }
  UnlockGraphPixels();
  return region;
}

// The mask byte of the test pattern at (x, y) of the mask: runs of passing
// and protecting bytes of several lengths, and protecting values other than
// 0xFF.
inline std::uint8_t PatternByte(int x, int y) {
  if ((x * 7 + y * 3) % 5 == 0) return 0;
  if ((x / 3 + y / 2) % 2 == 0) return 0;
  return (x + y) % 3 == 0 ? 0x01 : 0xFF;
}

// A mask handle of width x height with the bytes byte(x, y).
template <class ByteFn>
int MakeMask(int width, int height, ByteFn byte) {
  using namespace MdLib;
  const int handle = CreateHandle(HANDLETYPE_MASK, 0, -1);
  auto* record = reinterpret_cast<MaskHandleRecord*>(GetHandleRecord(handle));
  EXPECT_NE(record, nullptr);
  if (record == nullptr) return -1;
  EXPECT_EQ(CreateMaskMap(&record->pixels, &record->pitch, width, height, &record->valid), 0);
  record->width = width;
  record->height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) record->pixels[y * record->pitch + x] = byte(x, y);
  }
  return handle;
}

// A 16 x 16 opaque sprite and the same with black (the default transparent
// colour) on every fifth diagonal.
inline image_test::PngDesc SpritePng(bool keyed) {
  image_test::PngDesc png;
  png.width = 16;
  png.height = 16;
  png.colorType = 2;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      Rgb c{16 * x + 8, 16 * y + 8, (x * 37 + y * 11) % 256};
      if (keyed && (x + y) % 5 == 0) c = Rgb{0, 0, 0};
      png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(c.r), static_cast<std::uint16_t>(c.g),
                                             static_cast<std::uint16_t>(c.b)});
    }
  }
  return png;
}

// A 64 x 64 mask graph: red 4x and blue 4y at (x, y), green 100; with
// alpha, alpha 4y + 3.
inline image_test::PngDesc MaskGraphPng(bool withAlpha) {
  image_test::PngDesc png;
  png.width = 64;
  png.height = 64;
  png.colorType = withAlpha ? 6 : 2;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      png.samples.insert(png.samples.end(),
                         {static_cast<std::uint16_t>(4 * x), 100, static_cast<std::uint16_t>(4 * y)});
      if (withAlpha) png.samples.push_back(static_cast<std::uint16_t>(4 * y + 3));
    }
  }
  return png;
}

constexpr Rgb kBackground{60, 90, 120};
constexpr Rgb kBoxColour{230, 40, 170};

inline void Clear(const Rgb& c) {
  MdLib::SetBackgroundColor(c.r, c.g, c.b, 255);
  EXPECT_EQ(MdLib::EraseDrawTarget(), 0);
}

inline void Box(int left, int top, int right, int bottom, const Rgb& c) {
  EXPECT_EQ(MdLib::RenderFilledBox(left, top, right, bottom, MdLib::MakeScreenColorCode(c.r, c.g, c.b)), 0);
}

// The 32 x 32 mask of 8-pixel squares (the top-left one passing) stamped at
// (100, 100).
inline void StampChecker() {
  using namespace MdLib;
  const int checker = MakeMask(32, 32, [](int x, int y) {
    return static_cast<std::uint8_t>((x / 8 + y / 8) % 2 == 0 ? 0 : 0xFF);
  });
  ASSERT_EQ(StampMaskOnMaskScreen(100, 100, checker, MASK_STAMP_COPY), 0);
}

// A box of `drawn` over (90, 90)-(140, 140) on a screen cleared to
// kBackground with the checker stamped: drawn everywhere but in the
// checker's protecting squares.
inline void ExpectTheCheckerDecides(const Rgb& drawn) {
  Box(90, 90, 140, 140, drawn);
  const Region region = ReadRegion(90, 90, 140, 140);
  ASSERT_EQ(region.pixels.size(), 50u * 50u);
  for (int y = 90; y < 140; ++y) {
    for (int x = 90; x < 140; ++x) {
      const bool inChecker = x >= 100 && x < 132 && y >= 100 && y < 132;
      const bool protectedPixel = inChecker && ((x - 100) / 8 + (y - 100) / 8) % 2 != 0;
      EXPECT_EQ(region.At(x, y), protectedPixel ? Pack(kBackground) : Pack(drawn)) << x << ", " << y;
    }
  }
}

// On a mask screen that is open (after a restore: again), the 60 x 40
// pattern stamped at (0, 0) decides a box over (0, 0)-(70, 50): drawn where
// the byte is 0 and outside the pattern, the clear colour elsewhere.
inline void ExpectAFreshPatternDecides() {
  using namespace MdLib;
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

// A box over (10, 10)-(50, 50) reaches the screen whole, whatever the mask
// bytes say.
inline void ExpectADrawGoesUnmasked() {
  Box(10, 10, 50, 50, kBoxColour);
  const Region region = ReadRegion(10, 10, 50, 50);
  ASSERT_EQ(region.pixels.size(), 40u * 40u);
  for (std::uint32_t pixel : region.pixels) EXPECT_EQ(pixel, Pack(kBoxColour));
}

// A 64 x 64 mask graph (MaskGraphPng) laid over the screen from (0, 0),
// weighing by one channel (0 red, 1 green, 2 blue, 3 alpha).
struct MaskGraphCase {
  const char* name;
  int channel;
  int reverse;
  bool alphaGraph;
};

inline void PrintTo(const MaskGraphCase& c, std::ostream* os) { *os << c.name; }

inline std::string MaskGraphCaseName(const testing::TestParamInfo<MaskGraphCase>& info) { return info.param.name; }

// What the fixtures of both hardware back ends share. `Run` is the back end's
// run fixture; the tests call each body once the library has started on the
// back end, drawing into the back screen.
template <class Run>
class MaskRunTest : public Run {
 protected:
  int LoadPng(const char* name, const image_test::PngDesc& png) {
    memory_test::WriteHostFile(this->folder_ / name, image_test::EncodePng(png));
    const std::u16string path = this->PathOf(name);
    return MdLib::LoadGraphFromFileW(reinterpret_cast<const WCHAR*>(path.c_str()), 0, 0, 0);
  }

  // A 60 x 40 pattern stamped at (20, 20) and a 10 x 10 protecting square
  // ORed in at (75, 55), half outside the pattern; a box over both, two
  // sprites and a stretched sprite, all in mode 0: drawn once on the
  // software path and once on the back end (`start(hard)` starts the one
  // asked for), the same pixels on both, and where no sprite lies the box
  // where the byte is 0, the clear colour elsewhere and outside the box.
  // One masked box costs `drawCallsOfOneMaskedBox` draw calls on the back
  // end.
  void ExpectMaskedDrawsInModeZeroToMatchTheSoftwarePath(const std::function<void(bool)>& start,
                                                         int drawCallsOfOneMaskedBox) {
    using namespace MdLib;
    int drawCalls = -1;
    auto run = [&](bool hard) {
      Region region;
      start(hard);
      if (testing::Test::HasFatalFailure()) return region;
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
      if (hard) {
        FlushVertexBatch(0);
        const int before = GraphicsSystem.drawCallCount;
        Box(10, 10, 100, 70, kBoxColour);
        FlushVertexBatch(0);
        drawCalls = GraphicsSystem.drawCallCount - before;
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
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const Region hard = run(true);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(soft.pixels.size(), hard.pixels.size());
    ASSERT_EQ(hard.pixels.size(), 110u * 80u);
    EXPECT_EQ(drawCalls, drawCallsOfOneMaskedBox);

    // The mask byte at screen (x, y) after the two stamps.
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
        EXPECT_EQ(hard.At(x, y), soft.At(x, y))
            << x << ", " << y << std::hex << ": " << soft.At(x, y) << " against " << hard.At(x, y);
        if (underSprite(x, y)) continue;
        const bool inBox = x >= 10 && x < 100 && y >= 10 && y < 70;
        const std::uint32_t expected = inBox && maskByte(x, y) == 0 ? Pack(kBoxColour) : Pack(kBackground);
        EXPECT_EQ(hard.At(x, y), expected) << x << ", " << y;
      }
    }
  }

  // The mask graph of case `c` over the screen: red 4x, green 100, blue 4y,
  // alpha (RGBA graph) 4y + 3, opaque for the RGB one. A box of kDrawn over
  // kBefore; each channel of the result is kDrawn x w + kBefore x (1 - w),
  // to within 1. `beforeBox` runs just before the box is drawn.
  void ExpectTheGraphChannelToWeighTheDraw(const MaskGraphCase& c, const std::function<void()>& beforeBox) {
    using namespace MdLib;
    constexpr Rgb kBefore{20, 200, 60};
    constexpr Rgb kDrawn{250, 10, 130};
    const int graph = LoadPng("maskgraph.png", MaskGraphPng(c.alphaGraph));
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
    beforeBox();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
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

  // A full red mask graph, which would let nothing through, deleted while
  // masking: the mask forgets it and the pattern's bytes decide the box.
  void ExpectADeletedMaskGraphToBeForgotten() {
    using namespace MdLib;
    image_test::PngDesc png = MaskGraphPng(false);
    png.samples.assign(64 * 64 * 3, 255);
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

  // A 48 x 40 drawable graph as the draw target on a screen of one colour;
  // `fillAndOpen(colour)` fills the graph with that colour and opens the
  // mask screen, in the order the back end's test asks for. A box in blend
  // mode 1 at 128 under a 4-pixel checker mask: where the mask passes, the
  // graph becomes the box's colour x 128 / 255 + the graph's x 127 / 255,
  // which only a buffer filled from the graph gives; where it protects, the
  // graph's colour. The screen under the graph's place keeps its colour.
  void ExpectAMaskedDrawOnAGraphTargetToStartFromTheGraph(const std::function<void(const Rgb&)>& fillAndOpen) {
    using namespace MdLib;
    constexpr Rgb kScreenColour{200, 30, 30};
    constexpr Rgb kGraphColour{20, 60, 220};
    constexpr Rgb kOver{250, 250, 0};
    Clear(kScreenColour);
    const int target = MakeRenderTargetGraph(48, 40, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(ChangeDrawTarget(target), 0);
    fillAndOpen(kGraphColour);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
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
};

}  // namespace mask_test
