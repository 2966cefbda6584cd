// Drawable graphs, read-back, the handle resources and the restore of the
// Direct3D 11 back end, on the whole library started headless with the
// layer's modules offered through its test seam (a real device over the
// process's one GL context).
//
// Expected values come from the rules: a fill of (r, g, b) reads back as
// those bytes; float channels become 0 at or below 0, 255 at or above 1 and
// value x 255 truncated between; a copy moves the rectangle's pixels and
// nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11RunSupport.h"
#include "DrawableGraphSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdFont.h"
#include "MdGraphFilter.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsMovie.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMovie.h"
#include "MdSound.h"
#include "MdSystem.h"
#include "MdTheora.h"
#include "MdWindow.h"
#include "MovieTestSupport.h"
#include "PlatformPresent.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Counts the image reads of a restore: a user loader that sees every image
// read and declines it, so the built-in loaders still decode it.
int g_imageReads = 0;
int CountingImageLoader(ImageLoaderStream*, BASEIMAGE*) {
  ++g_imageReads;
  return -1;
}

// Counts the images that reach a graph's textures, then passes them on.
int g_uploads = 0;
int (*g_upload)(const BaseImageRect*, int, int, int, const BASEIMAGE*, const BASEIMAGE*, int, int, int, int) = nullptr;
int CountingUpload(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle, const BASEIMAGE* image,
                   const BASEIMAGE* alphaImage, int selection1, int selection2, int selection3, int loadingThread) {
  ++g_uploads;
  return g_upload(sourceRect, destX, destY, graphHandle, image, alphaImage, selection1, selection2, selection3,
                  loadingThread);
}

int g_routineRuns = 0;
void CountingRoutine() { ++g_routineRuns; }

class D3D11TargetTest : public d3d11_run::D3D11RunTest {
 protected:
  void SetUp() override {
    D3D11RunTest::SetUp();
    InstallSoundComponents();
    InstallMovieSystem();
    InstallDirect3D11();
    Offer();
  }
  void TearDown() override {
    SetMovieClock(nullptr);
    D3D11RunTest::TearDown();
    ClearGraphRestoreCallback();
    SoundSystem.loadMode = 0;
    ClearImageLoadUserLoaders();
  }

  std::string Log() const { return ReadLog(); }

  std::u16string WriteFile(const char* name, const std::vector<std::uint8_t>& bytes) {
    memory_test::WriteHostFile(folder_ / name, bytes);
    return PathOf(name);
  }

  // A drawable graph of the setup's kind.
  static int MakeTarget(int width, int height, int floatFormat, int channelBits, int samples) {
    GraphSetupParam setup;
    CaptureGraphSetupParam(&setup);
    setup.drawable = 1;
    setup.screenDepthBuffer = 0;  // no depth asked for
    setup.screenFloat = floatFormat;
    setup.screenChannelCount = floatFormat ? 4 : 0;
    setup.channelBits = channelBits;
    setup.msCount = samples;
    setup.msQuality = 0;
    return CreateEmptyGraphHandle(&setup, width, height, 1, 0, 0, 0, nullptr);
  }

  // The graph's pixel as 0xRRGGBB, read through the CPU lock.
  static std::uint32_t GraphRgb(int graph, int x, int y) {
    BASEIMAGE image{};
    const BaseImageRect rect{x, y, x + 1, y + 1};
    if (LockGraphPixelsForRead(&rect, &image, graph, -1, -1, 0, 0) < 0) return 0xDEADBEEF;
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, image.pixels, image.format.bytesPerPixel);
    int r = 0, g = 0, b = 0, a = 0;
    SplitFormatColorCodeF(&image.format, pixel, &r, &g, &b, &a);
    UnlockGraphPixels();
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
  }

  // The first `bytes` bytes of a buffer handle's device buffer, through a
  // staging copy; empty without one.
  static std::vector<std::uint8_t> DeviceBytes(const BufferObjectRecord* buffer, UINT bytes) {
    std::vector<std::uint8_t> out;
    auto* object = static_cast<ID3D11Buffer*>(buffer->device.slots[0]);
    if (object == nullptr) return out;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    if (D3D11DeviceCreateBuffer(&desc, nullptr, &staging) != S_OK) return out;
    D3D11DeviceContextCopyResource(staging, object);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11DeviceContextMap(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      const auto* from = static_cast<const std::uint8_t*>(mapped.pData);
      out.assign(from, from + bytes);
      D3D11DeviceContextUnmapASync(staging, 0, 0);
    }
    D3D11BufferRelease(staging);
    return out;
  }

  // A vertex-buffer handle of `count` elements of `size` bytes over `data`.
  static BufferObjectRecord* MakeVertexBuffer(int size, int count, void* data, std::size_t dataBytes, int* handle) {
    *handle = CreateHandle(HANDLETYPE_VERTEX_BUFFER, 0, -1);
    BufferObjectRecord* buffer = *handle >= 0 ? LookupVertexBufferRecord(*handle, 0) : nullptr;
    if (buffer == nullptr) return nullptr;
    buffer->elementSize = size;
    buffer->elementCount = count;
    buffer->data = data;
    buffer->dataBytes = dataBytes;
    return buffer;
  }
};

// ---- drawable graphs and read-back ----------------------------------------------

TEST_F(D3D11TargetTest, AFilledRenderTargetReadsBackOnceItIsTheDrawTarget) {
  Start();
  const int graph = MakeRenderTargetGraph(64, 32, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(FillGraph(graph, 255, 128, 0, 255, nullptr), 0);
  ASSERT_EQ(ChangeDrawTarget(graph), 0);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {63, 31}, {20, 7}}) {
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)), 0xFFFF8000u) << x << ", " << y;
  }
  // Outside the target there is no pixel.
  EXPECT_EQ(ReadDrawTargetPixel(64, 0), -1);
}

// A box drawn into a graph of one and of four samples per pixel covers whole
// pixels, over a fill that the read-back sees (the rules in
// DrawableGraphSupport.h).
TEST_F(D3D11TargetTest, ABoxOnAMultisampledGraphCoversWholePixelsOverItsFill) {
  Start();
  for (int samples : {0, 4}) drawable_graph_test::ExpectBoxesCoverWholePixels(samples);
}

// Erasing a graph draw target clears the graph to the background colour, and
// the screen keeps its picture: the clear goes to the target bound now.
TEST_F(D3D11TargetTest, ErasingAGraphTargetClearsTheGraphNotTheScreen) {
  Start();
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  SetBackgroundColor(200, 100, 50, 255);
  ASSERT_EQ(EraseDrawTarget(), 0);
  const int graph = MakeRenderTargetGraph(64, 32, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(FillGraph(graph, 255, 128, 0, 255, nullptr), 0);
  ASSERT_EQ(ChangeDrawTarget(graph), 0);
  SetBackgroundColor(10, 20, 30, 255);
  ASSERT_EQ(EraseDrawTarget(), 0);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {63, 31}, {20, 7}}) {
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu, 0x0A141Eu) << x << ", " << y;
  }
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(5, 5)) & 0xFFFFFFu, 0xC86432u);
}

// The screen's locks share one staging copy: each lock reads the screen as
// it is then, and the end of the graphics lets the copy go with the rest.
TEST_F(D3D11TargetTest, EachReadOfTheScreenSeesItsPictureThen) {
  Start();
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  struct Case {
    int r, g, b;
    std::uint32_t expected;
  };
  for (const Case& c : {Case{10, 20, 30, 0xFF0A141Eu}, Case{200, 100, 50, 0xFFC86432u}, Case{0, 0, 0, 0xFF000000u}}) {
    ASSERT_EQ(SetBackgroundColor(c.r, c.g, c.b, 255), 0);
    ASSERT_EQ(EraseDrawTarget(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(639, 479)), c.expected);
  }
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(LogCount("Direct3D11 のオブジェクト合計数 : 0"), 1) << Log();
}

// A graph loaded from an image is a plain texture, not a render target: the
// back end cannot clear it and answers 2 with the pixels left alone, and the
// front end's fill then uploads an image of the colour. Drawn 1:1 without
// transparency at (100, 60) on a black screen, the 4 x 2 graph covers
// (100, 60)-(103, 61) with the fill's bytes; (99, 60) and (104, 61) stay black.
// A second fill replaces the first.
TEST_F(D3D11TargetTest, AFillOfAPlainGraphReachesTheScreenItIsDrawnTo) {
  Start();
  image_test::PngDesc png;
  png.width = 4;
  png.height = 2;
  png.colorType = 2;
  // Row 0 red, row 1 blue.
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(y == 0 ? 255 : 0), 0,
                                             static_cast<std::uint16_t>(y == 0 ? 0 : 255)});
    }
  }
  const std::u16string path = WriteFile("plain.png", image_test::EncodePng(png));
  const int graph = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->source->format.drawable, 0);
  EXPECT_EQ(FillGraphD3D11(record, 0, 255, 0, 255), 2);
  EXPECT_EQ(GraphRgb(graph, 3, 0), 0xFF0000u);
  EXPECT_EQ(GraphRgb(graph, 0, 1), 0x0000FFu);

  struct Case {
    int r, g, b;
    std::uint32_t expected;
  };
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  for (const Case& c : {Case{12, 200, 34, 0x0CC822u}, Case{255, 255, 255, 0xFFFFFFu}, Case{1, 2, 3, 0x010203u}}) {
    ASSERT_EQ(SetBackgroundColor(0, 0, 0, 255), 0);
    ASSERT_EQ(EraseDrawTarget(), 0);
    ASSERT_EQ(FillGraph(graph, c.r, c.g, c.b, 255, nullptr), 0);
    EXPECT_EQ(GraphRgb(graph, 3, 0), c.expected);
    ASSERT_EQ(RenderGraph(100, 60, graph, 0), 0);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 60}, {103, 60}, {100, 61}, {103, 61}}) {
      EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu, c.expected) << x << ", " << y;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(99, 60)) & 0xFFFFFFu, 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(104, 61)) & 0xFFFFFFu, 0u);
  }
}

// A render target filled, drawn, filled again and drawn again, with the
// draws left in the batch in between: each draw shows the fill made before
// it, so the clear of the next fill must not overtake a pending draw nor be
// overtaken by the draw after it. Round i fills the 64 x 48 target with its
// colour, draws it 1:1 at (8 + 78 i, 30 + 60 row) and reads the whole graph
// back (each read goes through a copy that last held the round before);
// after the last round every spot still shows its own round's colour, read
// at its corners. A target of four samples draws from its single-sample
// picture, which the fill must reach as well.
TEST_F(D3D11TargetTest, EachDrawOfARefilledTargetShowsTheFillBeforeIt) {
  Start();
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  ASSERT_EQ(SetBackgroundColor(0, 0, 0, 255), 0);
  ASSERT_EQ(EraseDrawTarget(), 0);
  struct Round {
    int r, g, b;
    std::uint32_t expected;
  };
  const std::vector<Round> rounds = {{255, 0, 0, 0xFF0000u},   {0, 255, 0, 0x00FF00u},   {0, 0, 255, 0x0000FFu},
                                     {10, 20, 30, 0x0A141Eu},  {200, 100, 50, 0xC86432u}, {255, 255, 255, 0xFFFFFFu},
                                     {1, 128, 254, 0x0180FEu}, {90, 0, 90, 0x5A005Au}};
  constexpr int kWidth = 64, kHeight = 48;
  struct Target {
    const char* name;
    int samples;
  };
  const Target targets[] = {{"one sample", 0}, {"four samples", 4}};
  for (int row = 0; row < 2; ++row) {
    const Target& target = targets[row];
    SCOPED_TRACE(target.name);
    const int graph = MakeTarget(kWidth, kHeight, 0, 0, target.samples);
    ASSERT_GE(graph, 0);
    ASSERT_NE(Tile(graph), nullptr);
    ASSERT_EQ(Tile(graph)->MsaaTexture != nullptr, target.samples > 1);
    const int top = 30 + 60 * row;
    auto corners = [top](int left) {
      return std::vector<std::pair<int, int>>{
          {left, top}, {left + kWidth - 1, top}, {left, top + kHeight - 1}, {left + kWidth - 1, top + kHeight - 1}};
    };
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      const Round& c = rounds[i];
      const int left = 8 + 78 * static_cast<int>(i);
      ASSERT_EQ(FillGraph(graph, c.r, c.g, c.b, 255, nullptr), 0);
      ASSERT_EQ(RenderGraph(left, top, graph, 0), 0);
      BASEIMAGE image{};
      ASSERT_EQ(ReadGraphRectToBaseImage(graph, &image, nullptr), 0);
      int wrong = 0;
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          int r = 0, g = 0, b = 0, a = 0;
          GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
          if ((static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
               static_cast<std::uint32_t>(b)) != c.expected) {
            ++wrong;
          }
        }
      }
      EXPECT_EQ(image.width * image.height, kWidth * kHeight) << "round " << i;
      DisposeBaseImage(&image);
      EXPECT_EQ(wrong, 0) << "round " << i;
      // Every other round reads the screen back at once; the others leave
      // their draw in the batch for the next fill to meet.
      if (i % 2 == 1) {
        for (const auto& [x, y] : corners(left)) {
          EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu, c.expected)
              << "round " << i << " at " << x << ", " << y;
        }
      }
    }
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      const int left = 8 + 78 * static_cast<int>(i);
      for (const auto& [x, y] : corners(left)) {
        EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu, rounds[i].expected)
            << "spot " << i << " at " << x << ", " << y;
      }
      // The gap to the next spot stays black.
      EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(left + kWidth, top)) & 0xFFFFFFu, 0u) << "gap " << i;
    }
  }
}

// A float target written with red 1.5, green 0.25, blue -0.2, alpha 1:
// red 255, green 63 (0.25 x 255 = 63.75 truncated), blue 0, alpha byte 0xFF,
// for 16-bit halves and 32-bit floats alike.
TEST_F(D3D11TargetTest, AFloatTargetReadsBackClampedPerChannel) {
  Start();
  struct Case {
    int bits;
    DXGI_FORMAT format;
  };
  for (const Case& c : {Case{16, DXGI_FORMAT_R16G16B16A16_FLOAT}, Case{32, DXGI_FORMAT_R32G32B32A32_FLOAT}}) {
    SCOPED_TRACE(c.bits);
    const int graph = MakeTarget(8, 8, 1, c.bits, 0);
    ASSERT_GE(graph, 0);
    GraphTextureD3D11* tile = Tile(graph);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->Texture, nullptr);
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Texture2DGetDesc(tile->Texture, &desc);
    ASSERT_EQ(desc.Format, c.format);
    // Pixel (2, 3) only.
    std::uint8_t bytes[16] = {};
    if (c.bits == 16) {
      const std::uint16_t halves[4] = {0x3E00, 0x3400, 0xB266, 0x3C00};  // 1.5, 0.25, -0.2, 1.0
      std::memcpy(bytes, halves, sizeof halves);
    } else {
      const float floats[4] = {1.5f, 0.25f, -0.2f, 1.0f};
      std::memcpy(bytes, floats, sizeof floats);
    }
    const D3D11_BOX box{2, 3, 0, 3, 4, 1};
    D3D11DeviceContextUpdateSubresource(tile->Texture, 0, &box, bytes, 16, 0);
    ASSERT_EQ(ChangeDrawTarget(graph), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(2, 3)), 0xFFFF3F00u);
    ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  }
}

// The screen cleared to (40, 80, 120) and the graph filled with (0, 0, 255)
// first: every pixel of the 32 x 32 copy is the screen's. A drawable graph
// takes the copy on the device, a plain one through the CPU.
TEST_F(D3D11TargetTest, CopyDrawTargetToGraphCopiesTheClearedScreen) {
  Start();
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  ASSERT_EQ(SetBackgroundColor(40, 80, 120, 255), 0);
  ASSERT_EQ(EraseDrawTarget(), 0);
  ASSERT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(10, 10)), 0xFF285078u);
  for (const bool drawable : {true, false}) {
    SCOPED_TRACE(drawable);
    const int graph = drawable ? MakeRenderTargetGraph(32, 32, 0) : MakeBlankGraph(32, 32, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(LookupGraphRecord(graph, 0)->source->format.drawable, drawable ? 1 : 0);
    ASSERT_EQ(FillGraph(graph, 0, 0, 255, 255, nullptr), 0);
    ASSERT_EQ(CopyDrawTargetToGraph(10, 10, 42, 42, graph), 0);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {31, 0}, {0, 31}, {31, 31}, {17, 9}}) {
      EXPECT_EQ(GraphRgb(graph, x, y), 0x285078u) << x << ", " << y;
    }
  }
}

// Own depth, none asked for: a render target whose sample count differs in
// kind from the screen's (4 against the screen's 1) needs a depth texture of
// its own; one of 1 sample shares the screen's.
TEST_F(D3D11TargetTest, FourSamplesOnASingleSampleScreenGiveTheGraphItsOwnDepth) {
  Start();
  ASSERT_EQ(GraphicsDeviceCaps.multiSampleCount <= 1, true);
  const int multi = MakeTarget(32, 32, 0, 0, 4);
  const int single = MakeTarget(32, 32, 0, 0, 0);
  ASSERT_GE(multi, 0);
  ASSERT_GE(single, 0);
  ASSERT_NE(Tile(multi), nullptr);
  ASSERT_NE(Tile(single), nullptr);
  EXPECT_NE(Tile(multi)->DepthTexture, nullptr);
  EXPECT_EQ(Tile(single)->DepthTexture, nullptr);
}

// A 16,400 x 2 image is wider than the largest texture (16,384): the graph
// has two tiles side by side, and a rectangle across their border reads
// back whole. Pixel (x, y) = (x & 0xFF, x >> 8, 100 y).
TEST_F(D3D11TargetTest, ALockAcrossTwoTilesReadsBothParts) {
  Start();
  image_test::PngDesc png;
  png.width = 16400;
  png.height = 2;
  png.colorType = 2;
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(x & 0xFF), static_cast<std::uint16_t>(x >> 8),
                                             static_cast<std::uint16_t>(100 * y)});
    }
  }
  const std::u16string path = WriteFile("wide.png", image_test::EncodePng(png));
  const int graph = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(LookupGraphRecord(graph, 0)->source->tileCount, 2);
  BASEIMAGE image{};
  const BaseImageRect rect{16380, 0, 16390, 2};
  ASSERT_EQ(LockGraphPixelsForRead(&rect, &image, graph, -1, -1, 0, 0), 0);
  ASSERT_EQ(image.width, 10);
  ASSERT_EQ(image.height, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) {
      const int imageX = 16380 + x;
      std::uint32_t pixel = 0;
      std::memcpy(&pixel,
                  static_cast<const std::uint8_t*>(image.pixels) + y * image.pitch + x * image.format.bytesPerPixel,
                  image.format.bytesPerPixel);
      int r = 0, g = 0, b = 0, a = 0;
      SplitFormatColorCodeF(&image.format, pixel, &r, &g, &b, &a);
      EXPECT_EQ(r, imageX & 0xFF) << x << ", " << y;
      EXPECT_EQ(g, imageX >> 8) << x << ", " << y;
      EXPECT_EQ(b, 100 * y) << x << ", " << y;
    }
  }
  UnlockGraphPixels();
}

// The alpha flag is 1 only for a texture graph with alpha as the draw
// target; each change raises the state-changed flag.
TEST_F(D3D11TargetTest, TheDrawTargetAlphaFlagFollowsTheTarget) {
  Start();
  const int opaque = MakeRenderTargetGraph(16, 16, 0);
  const int withAlpha = MakeRenderTargetGraph(16, 16, 1);
  ASSERT_GE(opaque, 0);
  ASSERT_GE(withAlpha, 0);
  struct Case {
    int target;
    int flag;
  };
  for (const Case& c : {Case{withAlpha, 1}, Case{DRAW_TARGET_BACK, 0}, Case{withAlpha, 1}, Case{opaque, 0}}) {
    SCOPED_TRACE(c.target);
    DrawSettings.stateChanged = 0;
    ASSERT_EQ(ChangeDrawTarget(c.target), 0);
    EXPECT_EQ(D3D11Target.DrawTargetHasAlpha, c.flag);
    EXPECT_EQ(DrawSettings.stateChanged, 1);
  }
}

// The front end asks about a new target before the back end binds it: when
// the target's alpha flag changes there, the blend settings are chosen
// again at the next draw (blend mode 0 draws as mode 14 onto a target with
// alpha), and the front end's state counts as changed. An unchanged flag
// asks for nothing.
TEST_F(D3D11TargetTest, AChangeOfTheTargetsAlphaFlagAsksForTheBlendChoiceAgain) {
  Start();
  const int opaque = MakeRenderTargetGraph(16, 16, 0);
  const int withAlpha = MakeRenderTargetGraph(16, 16, 1);
  ASSERT_GE(opaque, 0);
  ASSERT_GE(withAlpha, 0);
  ASSERT_EQ(ChangeDrawTarget(opaque), 0);
  ASSERT_EQ(D3D11Target.DrawTargetHasAlpha, 0);
  struct Case {
    int target;
    int flag, asked;
  };
  for (const Case& c : {Case{withAlpha, 1, 1}, Case{withAlpha, 1, 0}, Case{opaque, 0, 1}}) {
    SCOPED_TRACE(c.target);
    D3D11DrawSettings.drawBlendSettingsChanged = 0;
    DrawSettings.stateChanged = 0;
    DrawSettings.targetSlots[0] = RenderTargetSlot{c.target, 0, 0};
    ASSERT_EQ(IsDrawScreenRenderTextureHw(), 0);
    EXPECT_EQ(D3D11Target.DrawTargetHasAlpha, c.flag);
    EXPECT_EQ(D3D11DrawSettings.drawBlendSettingsChanged, c.asked);
    EXPECT_EQ(DrawSettings.stateChanged, c.asked);
  }
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
}

// A graph made the draw target is render target 0 and its format decides
// the front end's target-has-alpha flag; a further slot takes a graph and
// is emptied again by a handle that is not one.
TEST_F(D3D11TargetTest, ChangingTheTargetBindsTheGraphAndRecordsItsAlpha) {
  Start();
  const int opaque = MakeRenderTargetGraph(16, 16, 0);
  const int withAlpha = MakeRenderTargetGraph(16, 16, 1);
  ASSERT_GE(opaque, 0);
  ASSERT_GE(withAlpha, 0);
  auto viewOf = [](int handle) -> ID3D11RenderTargetView* {
    GraphRecord* graph = LookupGraphRecord(handle, 1);
    if (graph == nullptr || graph->source == nullptr || graph->source->tiles == nullptr) return nullptr;
    GraphTextureD3D11* tile = GraphTextureOfTileD3D11(&graph->source->tiles[0]);
    return tile != nullptr && tile->TargetViews != nullptr ? tile->TargetViews[0] : nullptr;
  };
  struct Case {
    int target;
    int flag;
  };
  for (const Case& c : {Case{withAlpha, 1}, Case{DRAW_TARGET_BACK, 0}, Case{withAlpha, 1}, Case{opaque, 0}}) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(ChangeDrawTarget(c.target), 0);
    EXPECT_EQ(DrawSettings.targetHasAlpha, c.flag);
    if (c.target > 0) {
      ASSERT_NE(viewOf(c.target), nullptr);
      EXPECT_EQ(D3D11State.renderTargetView[0], viewOf(c.target));
    } else {
      EXPECT_NE(D3D11State.renderTargetView[0], nullptr);
      EXPECT_NE(D3D11State.renderTargetView[0], viewOf(withAlpha));
      EXPECT_NE(D3D11State.renderTargetView[0], viewOf(opaque));
    }
  }

  ASSERT_EQ(AttachRenderTargetSlot(1, withAlpha, 0, 0), 0);
  EXPECT_EQ(D3D11State.renderTargetView[1], viewOf(withAlpha));
  // Two targets at once: the blend choice no longer keeps the target's alpha.
  EXPECT_EQ(DrawSettings.targetHasAlpha, 0);
  ASSERT_EQ(AttachRenderTargetSlot(1, -1, 0, 0), 0);
  EXPECT_EQ(D3D11State.renderTargetView[1], nullptr);
  EXPECT_EQ(DrawSettings.targetSlots[1].handle, 0);
}

// The depth buffer that goes with the draw target: the graph's own when it
// has one, the screen's for a graph of the screen's size without one, none
// for a graph of another size without one, the screen's for the screen.
TEST_F(D3D11TargetTest, TheDepthBufferFollowsTheDrawTarget) {
  Start();
  const int own = MakeTarget(64, 64, 0, 0, 4);
  const int screenSized = MakeTarget(640, 480, 0, 0, 0);
  const int small = MakeTarget(64, 64, 0, 0, 0);
  ASSERT_GE(own, 0);
  ASSERT_GE(screenSized, 0);
  ASSERT_GE(small, 0);
  ASSERT_NE(Tile(own)->DepthViews, nullptr);
  struct Case {
    int target;
    ID3D11DepthStencilView* view;
  };
  for (const Case& c : {Case{own, Tile(own)->DepthViews[0]}, Case{screenSized, ScreenDepthBuffer.View},
                        Case{small, nullptr}, Case{DRAW_TARGET_BACK, ScreenDepthBuffer.View}}) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(ChangeDrawTarget(c.target), 0);
    ASSERT_EQ(SelectDepthSurfaceD3D11(), 0);
    EXPECT_EQ(D3D11State.depthView, c.view);
  }
}

// A 16-bit shadow map gets its five objects and loses them again; its
// parameters go to its slot's block (defaults 0.002 and 0.0007), an empty
// slot gets 1 and 0; matrices are the identity for an empty slot.
TEST_F(D3D11TargetTest, AShadowMapsObjectsAndConstants) {
  Start();
  int handle = 0;
  ShadowMapRecord* shadowMap = nullptr;
  ASSERT_NO_FATAL_FAILURE(MakeShadowMap(256, 128, 16, &handle, &shadowMap));
  for (int slot = 0; slot < 5; ++slot) EXPECT_NE(shadowMap->device.slots[slot], nullptr) << slot;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(static_cast<ID3D11Texture2D*>(shadowMap->device.slots[SHADOWMAP_OBJECT_TEXTURE]), &desc);
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Height, 128u);

  UserShaders.shadowMaps[1] = handle;
  ASSERT_EQ(UploadShadowMapParamsD3D11(), 0);
  ASSERT_EQ(UploadShadowMapMatricesD3D11(), 0);
  const float* params = ConstantUnitsD3D11(ShadowMapConstantsD3D11, 0);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params[0], 1.0f);
  EXPECT_EQ(params[1], 0.0f);
  EXPECT_EQ(params[8], 0.002f);
  EXPECT_EQ(params[9], 0.0007f);
  EXPECT_EQ(params[10], 1.0f);
  const float* matrices = ConstantUnitsD3D11(VertexExtraConstantsD3D11, 0);
  ASSERT_NE(matrices, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(matrices[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  UserShaders.shadowMaps[1] = 0;

  ASSERT_EQ(ReleaseShadowMapD3D11(shadowMap), 0);
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(shadowMap->device.slots[slot], nullptr) << slot;
  DestroyHandle(handle);
}

// ---- handle resources ---------------------------------------------------------------

TEST_F(D3D11TargetTest, AVertexBufferHandleKeepsItsBytesAcrossADeviceChange) {
  Start();
  std::uint8_t data[32];
  for (int i = 0; i < 32; ++i) data[i] = static_cast<std::uint8_t>(3 * i + 1);
  int handle = -1;
  BufferObjectRecord* buffer = MakeVertexBuffer(8, 4, data, sizeof data, &handle);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(RecreateHandleResourcesD3D11(), 0);

  const std::vector<std::uint8_t> expected(data, data + 32);
  EXPECT_EQ(DeviceBytes(buffer, 32), expected);
  ASSERT_EQ(ReleaseDeviceResourcesD3D11(), 0);
  EXPECT_EQ(buffer->device.slots[0], nullptr);
  ASSERT_EQ(RecreateHandleResourcesD3D11(), 0);
  EXPECT_EQ(DeviceBytes(buffer, 32), expected);
  DestroyHandle(handle);
}

// Byte counts are worked out in 64 bits and refused past what Direct3D 11
// holds (2048 MB), where 32 bits would wrap: 65536 elements of 65536 bytes
// are 4 GB (0 in 32 bits), 2^27 + 1 elements of 16 bytes 16 bytes past the
// limit; neither gets a device buffer, and each logs the refusal. A write
// into the 4 x 8-byte buffer goes to element first .. first + count - 1:
// one passing its end, starting before it or reaching 2^29 x 8 = 4 GB (0 in
// 32 bits) answers -1 and leaves the bytes as they were.
TEST_F(D3D11TargetTest, BufferSizesAndWritesPastTheLimitsAreRefused) {
  Start();
  struct Size {
    int size, count;
  };
  for (const Size& c : {Size{65536, 65536}, Size{16, (1 << 27) + 1}}) {
    SCOPED_TRACE(c.count);
    int huge = -1;
    BufferObjectRecord* buffer = MakeVertexBuffer(c.size, c.count, nullptr, 0, &huge);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(RecreateHandleResourcesD3D11(), 0);
    EXPECT_EQ(buffer->device.slots[0], nullptr);
    EXPECT_EQ(LogCount("頂点バッファハンドル用の頂点バッファの作成に失敗しました"), 1) << ReadLog();
    DestroyHandle(huge);
    RestartLog();
  }

  std::uint8_t data[32] = {};
  int handle = -1;
  BufferObjectRecord* buffer = MakeVertexBuffer(8, 4, data, sizeof data, &handle);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(RecreateHandleResourcesD3D11(), 0);
  std::uint8_t written[16];
  for (int i = 0; i < 16; ++i) written[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_EQ(WriteVertexBufferD3D11(buffer, 1, written, 2), 0);
  std::vector<std::uint8_t> expected(32, 0);
  std::copy(written, written + 16, expected.begin() + 8);
  ASSERT_EQ(DeviceBytes(buffer, 32), expected);

  struct Write {
    const char* name;
    int first, count;
  };
  for (const Write& w : {Write{"past the end", 3, 2}, Write{"before the start", -1, 1},
                         Write{"at 4 GB", 1 << 29, 1}, Write{"count below 0", 0, -1}}) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(WriteVertexBufferD3D11(buffer, w.first, written, w.count), -1);
    EXPECT_EQ(DeviceBytes(buffer, 32), expected);
  }
  EXPECT_EQ(WriteVertexBufferD3D11(buffer, 0, nullptr, 1), -1);
  EXPECT_EQ(WriteVertexBufferD3D11(buffer, 0, written, 0), 0);
  EXPECT_EQ(DeviceBytes(buffer, 32), expected);
  DestroyHandle(handle);
}

TEST_F(D3D11TargetTest, UserShadersFromAGamesByteCodeAreRefusedWithTheirKindsMessage) {
  Start();
  EXPECT_EQ(QueryShaderModelLevel(), 500);
  const std::uint8_t code[] = {0x44, 0x58, 0x42, 0x43, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int kind;
    const char* message;
  };
  for (const Case& c : {Case{0, "頂点シェーダーの作成に失敗しました"}, Case{1, "ピクセルシェーダーの作成に失敗しました"}}) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(CreateShaderHandleFromMem(c.kind, code, sizeof code, 0, 0, nullptr), -1);
    EXPECT_TRUE(LogHas(c.message)) << Log();
  }
  // Kind 3 names no stage: no object, no message.
  ShaderRecord record{};
  EXPECT_EQ(CreateUserShaderD3D11(&record, 3, code, sizeof code, 0, 0), 0);
  EXPECT_EQ(record.device.slots[0], nullptr);
  EXPECT_EQ(record.code, nullptr);
  EXPECT_FALSE(LogHas("ジオメトリシェーダーの作成に失敗しました")) << Log();
}

TEST_F(D3D11TargetTest, ReleasingTheDeviceResourcesMarksATheoraMoviesSurfaceLost) {
  movie_test::ClockNow = 10'000'000;
  SetMovieClock(&movie_test::ReadTestClock);
  Start();
  const std::u16string path = WriteFile("clip.ogv", movie_test::FlatMovie(4, 30, 32, 16, 0));
  const int graph = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  const int movie = LookupGraphRecord(graph, 0)->source->movie;
  ASSERT_GE(movie, 0);
  MovieRecord* record = GetMovieRecord(movie);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->theora);
  ASSERT_NE(record->decoder, nullptr);
  record->decoder->surfaceMustRecreate = 0;
  ASSERT_EQ(ReleaseDeviceResourcesD3D11(), 0);
  EXPECT_EQ(record->decoder->surfaceMustRecreate, 1);
  ASSERT_EQ(RecreateHandleResourcesD3D11(), 0);
}

// ---- restore --------------------------------------------------------------------------

TEST_F(D3D11TargetTest, AModeChangeOnANewDeviceRestoresGraphsAndEndsWithNothingLeft) {
  Start();
  image_test::PngDesc png;
  png.width = 3;
  png.height = 2;
  png.colorType = 2;
  for (int i = 0; i < 6; ++i) {
    png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(10 * i), static_cast<std::uint16_t>(100 + i),
                                           static_cast<std::uint16_t>(250 - i)});
  }
  const std::u16string path = WriteFile("sheet.png", image_test::EncodePng(png));
  const int picture = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(picture, 0);
  const int bound = MakeRenderTargetGraph(16, 16, 0);
  ASSERT_GE(bound, 0);
  ASSERT_EQ(MarkGraphDeviceBound(bound, 1), 0);
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);

  // The restore re-creates the device at the new size but leaves the window
  // alone: sizing the window is the screen-mode change's own step, taken
  // here as it takes it (running flag and previous size set, the style
  // applied again, the messages pumped), so the client area is 800 x 600.
  GraphicsSystem.modeChangeRunning = 1;
  GraphicsSystem.previousWidth = 640;
  GraphicsSystem.previousHeight = 480;
  ASSERT_EQ(RestoreOrChangeGraphicsSetup(1, 800, 600, 32, 0), 0);
  ASSERT_EQ(RefreshWindowStyle(1), 0);
  PumpWindowMessagesCore();
  GraphicsSystem.modeChangeRunning = 0;
  EXPECT_EQ(GraphicsApiType, 2);
  EXPECT_EQ(LogCount("d3d11.dll の読み込み.... 成功"), 2) << Log();
  EXPECT_NE(D3D11Interfaces.Device, nullptr);
  EXPECT_EQ(IsValidGraphHandle(bound), 0);
  EXPECT_EQ(DrawSettings.targetSlots[0].handle, DRAW_TARGET_BACK);
  ASSERT_NE(Tile(picture), nullptr);
  ASSERT_NE(Tile(picture)->Texture, nullptr);
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t expected = static_cast<std::uint32_t>(10 * i) << 16 |
                                   static_cast<std::uint32_t>(100 + i) << 8 | static_cast<std::uint32_t>(250 - i);
    EXPECT_EQ(GraphRgb(picture, i % 3, i / 3), expected) << i;
  }
  // The new device draws at the new size and the window shows it whole:
  // the first flip presents a frame of 800 x 600.
  frames_.clear();
  ASSERT_EQ(PresentSoftwareScreen(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].width, 800);
  EXPECT_EQ(frames_[0].height, 600);
  EXPECT_EQ(SubBackBufferD3D11.Width, 800);
  EXPECT_EQ(SubBackBufferD3D11.Height, 600);
  EXPECT_EQ(GraphicsSystem.screenWidth, 800);
  EXPECT_EQ(GraphicsSystem.screenHeight, 600);

  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  // Every end of a device (the restore's and the last) leaves no object.
  const std::string total = "Direct3D11 のオブジェクト合計数";
  EXPECT_EQ(LogCount(total), 2) << Log();
  EXPECT_EQ(LogCount(total + " : 0"), 2) << Log();
}

// A sheet of 20 x 6 cut into ten cells of 4 x 3 (five across, two down).
// Pixel (x, y) of the sheet is (10x, 40y, 7 + x + y); cell i starts at
// ((i % 5) * 4, (i / 5) * 3). The restore reads the file once for all ten.
TEST_F(D3D11TargetTest, TenCellsOfOneDividedSheetAreRestoredWithOneLoad) {
  Start();
  image_test::PngDesc png;
  png.width = 20;
  png.height = 6;
  png.colorType = 2;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 20; ++x) {
      png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(10 * x), static_cast<std::uint16_t>(40 * y),
                                             static_cast<std::uint16_t>(7 + x + y)});
    }
  }
  const std::u16string path = WriteFile("cells.png", image_test::EncodePng(png));
  std::vector<int> cells(10, -1);
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  job.fileName = path.c_str();
  job.divCount = 10;
  job.divColumns = 5;
  job.divRows = 2;
  job.cellWidth = 4;
  job.cellWidthF = 4.0f;
  job.cellHeight = 3;
  job.cellHeightF = 3.0f;
  job.divHandles = cells.data();
  ASSERT_EQ(StartDivGraphLoadJob(&job, 0, nullptr), 0);
  for (int cell : cells) ASSERT_GE(cell, 0);
  ASSERT_EQ(AddImageLoadUserLoader(CountingImageLoader), 0);
  g_imageReads = 0;

  ASSERT_EQ(RestoreOrChangeGraphicsSetup(1, 640, 480, 32, 0), 0);

  EXPECT_EQ(g_imageReads, 1);
  for (int i = 0; i < 10; ++i) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int sx = (i % 5) * 4 + x;
        const int sy = (i / 5) * 3 + y;
        const std::uint32_t expected = static_cast<std::uint32_t>(10 * sx) << 16 |
                                       static_cast<std::uint32_t>(40 * sy) << 8 |
                                       static_cast<std::uint32_t>(7 + sx + sy);
        EXPECT_EQ(GraphRgb(cells[i], x, y), expected) << "cell " << i << " at " << x << ", " << y;
      }
    }
  }
}

// An 8 x 8 BC1 image is four blocks of 8 bytes. Made into a graph it is held
// as a BC1 texture; three pieces cut from it share that texture. The restore
// sends the image once for the four graphs, and the texture holds its blocks.
TEST_F(D3D11TargetTest, ABlockImageSharedByFourGraphsIsUploadedOnce) {
  Start();
  // Every OpenGL the tests run on (Mesa's llvmpipe among them) holds BC1
  // textures: a device without them fails here instead of passing unseen.
  UINT support = 0;
  ASSERT_EQ(D3D11DeviceCheckFormatSupport(DXGI_FORMAT_BC1_UNORM, &support), S_OK);
  ASSERT_NE(support & D3D11_FORMAT_SUPPORT_TEXTURE2D, 0u) << "the device holds no BC1 textures";
  std::vector<std::uint8_t> blocks(32);
  for (int i = 0; i < 32; ++i) blocks[i] = static_cast<std::uint8_t>(i * 7 + 1);
  BASEIMAGE image{};
  image.format.kind = COLOR_FORMAT_KIND_DXT1;
  image.format.colorBits = 4;
  image.width = 8;
  image.height = 8;
  image.pitch = 16;
  image.pixels = blocks.data();
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  const int whole = MakeGraphFromBaseImageWithParam(&param, 0, -1, &image, nullptr, 0, 0, 0, nullptr);
  ASSERT_GE(whole, 0);
  const int pieces[3] = {DeriveSubGraph(0, 0, 4, 4, whole), DeriveSubGraph(4, 0, 4, 4, whole),
                         DeriveSubGraph(0, 4, 8, 4, whole)};
  for (int piece : pieces) ASSERT_GE(piece, 0);
  GraphRecord* record = LookupGraphRecord(whole, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(TextureFormatTableD3D11.Formats[record->source->formatCode], DXGI_FORMAT_BC1_UNORM);
  for (int piece : pieces) EXPECT_EQ(LookupGraphRecord(piece, 0)->source, record->source);

  g_uploads = 0;
  g_upload = Direct3D11BackEnd.uploadImageToTexture;
  ASSERT_NE(g_upload, nullptr);
  Direct3D11BackEnd.uploadImageToTexture = CountingUpload;
  ASSERT_EQ(RestoreOrChangeGraphicsSetup(1, 640, 480, 32, 0), 0);
  EXPECT_EQ(g_uploads, 1);

  // The texture's blocks, read straight from the device.
  ID3D11Texture2D* texture = Tile(whole)->Texture;
  ASSERT_NE(texture, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(texture, &desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(D3D11DeviceCreateTexture2D(&desc, nullptr, &staging), S_OK);
  D3D11DeviceContextCopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(D3D11DeviceContextMap(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  std::vector<std::uint8_t> held(32);
  for (int row = 0; row < 2; ++row) {
    std::memcpy(&held[static_cast<std::size_t>(row) * 16],
                static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(row) * mapped.RowPitch, 16);
  }
  D3D11DeviceContextUnmapASync(staging, 0, 0);
  D3D11Texture2DRelease(staging);
  EXPECT_EQ(held, blocks);
}

// With the game's own restore routine installed the library reads no image
// and transfers nothing: the routine runs once, and a font handle is made
// again under its number (its lost flag is raised as the old one goes).
TEST_F(D3D11TargetTest, WithARestoreRoutineNothingIsReloadedAndFontsAreRebuilt) {
  Start();
  image_test::PngDesc png;
  png.width = 2;
  png.height = 2;
  png.colorType = 2;
  png.samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const std::u16string path = WriteFile("own.png", image_test::EncodePng(png));
  const int picture = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(picture, 0);
  const int font = CreateFontToHandle(nullptr, 20, 4, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(font, -1);
  std::int32_t lost = 7;
  ASSERT_EQ(AttachFontLostFlag(font, &lost), 0);
  ASSERT_EQ(SetGraphRestoreCallback(CountingRoutine), 0);
  ASSERT_EQ(AddImageLoadUserLoader(CountingImageLoader), 0);
  g_imageReads = 0;
  g_routineRuns = 0;
  g_uploads = 0;
  g_upload = Direct3D11BackEnd.uploadImageToTexture;
  Direct3D11BackEnd.uploadImageToTexture = CountingUpload;

  ASSERT_EQ(RestoreOrChangeGraphicsSetup(1, 640, 480, 32, 0), 0);

  EXPECT_EQ(g_routineRuns, 1);
  EXPECT_EQ(g_imageReads, 0);
  EXPECT_EQ(g_uploads, 0);
  EXPECT_FALSE(LogHas("グラフィックを復帰します")) << Log();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(IsFontHandleAlive(font), 1);
  EXPECT_EQ(GetFontHandleSize(font), 20);
  // The graph keeps its handle and has a texture again, left to the routine.
  ASSERT_NE(Tile(picture), nullptr);
  EXPECT_NE(Tile(picture)->Texture, nullptr);
}

}  // namespace
