// The Direct3D 9 back end's drawing surfaces and handle resources on a
// started library: the clear, fills and copies into drawable graphs, the
// read of one pixel (float screens included), the draw-screen lock with and
// without locking in place, the flip, the shader-model level, user shaders,
// shadow-map constants, buffer writes and the movie-frame copy.
//
// Graphs here are stand-ins: a graph record whose one tile holds a render
// target made on the device, since graph textures are made elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "DrawableGraphSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using d3d9_run::Readback;
using d3d9_run::ReadSurface;

// A graph of one tile whose texture is a render target of the device.
struct StandInGraph {
  GraphRecord record{};
  GraphSourceBlock block{};
  GraphTextureTile tile{};
  GraphBackEndTexture slots{};
  IDirect3DTexture9* texture = nullptr;

  GraphTextureRecordD3D9* Objects() { return GraphTextureOfTileD3D9(&tile); }
  IDirect3DSurface9* Surface() { return Objects()->Surfaces[0]; }
  ~StandInGraph() {
    GraphTextureRecordD3D9* objects = Objects();
    if (objects->Surfaces[0] != nullptr) objects->Surfaces[0]->Release();
    if (texture != nullptr) texture->Release();
  }
};

// A `width` x `height` drawable texture graph showing the rectangle at
// (useX, useY) of its tile, `usedWidth` x `usedHeight` of the tile used.
std::unique_ptr<StandInGraph> MakeStandIn(int width, int height, int useX, int useY, int graphWidth, int graphHeight,
                                          bool drawable = true) {
  auto g = std::make_unique<StandInGraph>();
  if (Direct3DDevice9CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                                   D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &g->texture, nullptr) != D3D_OK) {
    return nullptr;
  }
  g->tile.texture = &g->slots;
  g->tile.width = width;
  g->tile.height = height;
  g->tile.textureWidth = width;
  g->tile.textureHeight = height;
  GraphTextureRecordD3D9* objects = g->Objects();
  objects->Texture = g->texture;
  Direct3DTexture9GetSurfaceLevel(g->texture, 0, &objects->Surfaces[0]);
  g->block.format.isTexture = 1;
  g->block.format.drawable = drawable ? 1 : 0;
  g->block.tileCount = 1;
  g->block.tiles = &g->tile;
  g->block.imageWidth = width;
  g->block.imageHeight = height;
  g->record.source = &g->block;
  g->record.usePosX = useX;
  g->record.usePosY = useY;
  g->record.width = graphWidth;
  g->record.height = graphHeight;
  return g;
}

constexpr D3DCOLOR kRed = D3DCOLOR_ARGB(255, 255, 0, 0);

class D3D9TargetTest : public d3d9_run::D3D9RunTest {
 protected:
  void Start() {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  }
  static IDirect3DSurface9* Screen() {
    return SubBackBufferD3D9.Surface != nullptr ? SubBackBufferD3D9.Surface : D3D9Start.BackBuffer;
  }
  // Fills a render target's (x, y) .. (x + w, y + h) with one colour.
  static void Fill(IDirect3DSurface9* surface, int x, int y, int w, int h, D3DCOLOR colour) {
    const RECT r{x, y, x + w, y + h};
    ASSERT_EQ(Direct3DDevice9ColorFill(surface, &r, colour), D3D_OK);
  }
};

// ---- the span calibration --------------------------------------------------------------

// The start draws a filled white circle of radius 10 at (16, 16) and reads
// (5, 16) and (26, 16) through the front end's pixel read: the first start
// offset of -0.5, -0.1 and 0 whose circle leaves (5, 16) black and lights
// (26, 16) is kept; the end offset stays -0.5. The layer places span ends
// on pixel edges exactly, as Direct3D 9 does: the circle's row 16 covers
// 6 .. 26 at -0.5 already, so the start keeps -0.5, and the same check made
// again on the started device passes.
TEST_F(D3D9TargetTest, TheSpanCalibrationKeepsTheStartOffsetOfMinusAHalf) {
  Start();
  ASSERT_NE(Direct3D9BackEnd.readPixel, nullptr);
  EXPECT_EQ(D3D9Start.SpanStartOffset, -0.5f);
  EXPECT_EQ(D3D9Start.SpanEndOffset, -0.5f);
  EXPECT_EQ(DrawCircleFilledHw(16, 16, 10, MakeScreenColorCode(255, 255, 255), 1), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(5, 16)) & 0xFFFFFFu, 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(6, 16)) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(26, 16)) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(ReadDrawTargetPixel(27, 16)) & 0xFFFFFFu, 0u);
}

// ---- reading one pixel ------------------------------------------------------------------

// The screen replaced by a render target of another format holding one
// pixel written through system memory.
TEST_F(D3D9TargetTest, APixelReadClampsFloatChannelsAndFillsMissingOnesWithFull) {
  Start();
  struct Case {
    const char* what;
    D3DFORMAT format;
    std::vector<std::uint8_t> pixel;
    std::uint32_t expected;
  };
  auto halves = [](std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t v : values) {
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
  };
  auto floats = [](std::initializer_list<float> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
  };
  // Halves: 1.5 = 0x3E00, 0.5 = 0x3800, -0.25 = 0xB400, 1.0 = 0x3C00,
  // 0.25 = 0x3400. 0.5 x 255 = 127.5 -> 127; 0.25 x 255 = 63.75 -> 63.
  const Case cases[] = {
      {"A16B16G16R16F 1.5, 0.5, -0.25", D3DFMT_A16B16G16R16F, halves({0x3E00, 0x3800, 0xB400, 0x3C00}), 0xFFFF7F00u},
      {"R16F 0.25: green and blue full", D3DFMT_R16F, halves({0x3400}), 0xFF3FFFFFu},
      {"R32F 2.0", D3DFMT_R32F, floats({2.0f}), 0xFFFFFFFFu},
      {"A32B32G32R32F 0, 1, 0.25", D3DFMT_A32B32G32R32F, floats({0.0f, 1.0f, 0.25f, 1.0f}), 0xFF00FF3Fu},
      {"X8R8G8B8", D3DFMT_X8R8G8B8, {0x56, 0x34, 0x12, 0x00}, 0xFF123456u},
  };
  IDirect3DSurface9* const kept = SubBackBufferD3D9.Surface;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* memory = nullptr;
    ASSERT_EQ(Direct3DDevice9CreateRenderTarget(640, 480, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(Direct3DDevice9CreateOffscreenPlainSurfaceASync(1, 1, c.format, D3DPOOL_SYSTEMMEM, &memory, nullptr, 0),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(Direct3DSurface9LockRect(memory, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, c.pixel.data(), c.pixel.size());
    Direct3DSurface9UnlockRect(memory);
    const POINT at{7, 9};
    ASSERT_EQ(Direct3DDevice9UpdateSurfaceASync(memory, nullptr, target, &at, 0), D3D_OK);
    SubBackBufferD3D9.Surface = target;
    EXPECT_EQ(static_cast<std::uint32_t>(GetPixelColorD3D9(7, 9)), c.expected);
    SubBackBufferD3D9.Surface = kept;
    EXPECT_EQ(DrawScreenLockD3D9.StagingSurface, nullptr);
    memory->Release();
    target->Release();
  }
  // Outside the screen nothing is locked.
  EXPECT_EQ(GetPixelColorD3D9(640, 0), -1);
}

// ---- locking the draw screen ----------------------------------------------------------------

// The screen locked in place where the start found that usable and the
// surface allows it (the back buffer, not the sub back buffer's texture),
// else copied into system memory; the unlock ends either and forgets it.
TEST_F(D3D9TargetTest, LockingTheScreenWithoutDirectLockingReadsAStagingCopyThatTheUnlockReturns) {
  Start();
  const int keptUse = D3D9Start.UseBackBufferLock;
  struct Case {
    const char* what;
    bool subBackBuffer;
    int useBackBufferLock;
    bool inPlace;
  };
  const Case cases[] = {
      {"sub back buffer, no direct locking", true, 0, false},
      {"sub back buffer, direct locking", true, 1, false},
      {"back buffer, no direct locking", false, 0, false},
      {"back buffer, direct locking", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.subBackBuffer && SubBackBufferD3D9.Surface != nullptr) {
      ReleaseSubBackBufferD3D9();
      ASSERT_EQ(SetCachedRenderTargetD3D9(D3D9Start.BackBuffer, 0), 0);
    }
    ASSERT_EQ(SubBackBufferD3D9.Surface != nullptr, c.subBackBuffer);
    Fill(Screen(), 0, 0, 640, 480, D3DCOLOR_ARGB(255, 0, 0, 0));
    Fill(Screen(), 20, 30, 4, 2, D3DCOLOR_ARGB(255, 10, 20, 30));
    D3D9Start.UseBackBufferLock = c.useBackBufferLock;
    BASEIMAGE image{};
    const BaseImageRect rect{19, 29, 25, 32};
    ASSERT_EQ(LockDrawScreenD3D9(&rect, &image, nullptr, 0, 1, 0), 0);
    if (c.inPlace) {
      EXPECT_EQ(DrawScreenLockD3D9.DirectSurface, D3D9Start.BackBuffer);
      EXPECT_EQ(DrawScreenLockD3D9.StagingSurface, nullptr);
    } else {
      EXPECT_NE(DrawScreenLockD3D9.StagingSurface, nullptr);
      EXPECT_EQ(DrawScreenLockD3D9.DirectSurface, nullptr);
    }
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.format.bytesPerPixel, 4);
    // Row 0 of the rectangle is screen row 29, outside the fill; rows 1 and
    // 2 are filled from column 1 (screen x 20) to column 4 (x 23).
    auto at = [&](int x, int y) {
      std::uint32_t v = 0;
      std::memcpy(&v, static_cast<const std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
      return v & 0xFFFFFFu;
    };
    EXPECT_EQ(at(1, 0), 0x000000u);
    EXPECT_EQ(at(0, 1), 0x000000u);
    EXPECT_EQ(at(1, 1), 0x0A141Eu);
    EXPECT_EQ(at(4, 2), 0x0A141Eu);
    EXPECT_EQ(at(5, 2), 0x000000u);
    EXPECT_EQ(UnlockDrawScreenD3D9(), 0);
    EXPECT_EQ(DrawScreenLockD3D9.StagingSurface, nullptr);
    EXPECT_EQ(DrawScreenLockD3D9.StagingIndex, -1);
    EXPECT_EQ(DrawScreenLockD3D9.DirectSurface, nullptr);
  }
  D3D9Start.UseBackBufferLock = keptUse;
  // A rectangle reaching past the screen is refused and leaves no lock.
  BASEIMAGE image{};
  const BaseImageRect past{630, 470, 641, 480};
  EXPECT_EQ(LockDrawScreenD3D9(&past, &image, nullptr, 0, 1, 0), -1);
  EXPECT_EQ(DrawScreenLockD3D9.StagingSurface, nullptr);
  EXPECT_EQ(DrawScreenLockD3D9.DirectSurface, nullptr);
}

// A graph showing (3, 3) .. (13, 13) of its tile: its rectangle (2, 1) ..
// (4, 2) is tile (5, 4) .. (7, 5), read through a copy even where the screen
// could be locked in place; a tile the graph does not have is refused.
TEST_F(D3D9TargetTest, LockingAGraphReadsItsRectangleOfTheTileThroughACopy) {
  Start();
  auto g = MakeStandIn(16, 16, 3, 3, 10, 10);
  ASSERT_NE(g, nullptr);
  Fill(g->Surface(), 0, 0, 16, 16, D3DCOLOR_ARGB(255, 0, 0, 0));
  Fill(g->Surface(), 5, 4, 1, 1, D3DCOLOR_ARGB(255, 40, 50, 60));
  const int keptUse = D3D9Start.UseBackBufferLock;
  D3D9Start.UseBackBufferLock = 1;
  BASEIMAGE image{};
  const BaseImageRect rect{2, 1, 4, 2};
  ASSERT_EQ(LockDrawScreenD3D9(&rect, &image, &g->record, 0, 1, 0), 0);
  EXPECT_NE(DrawScreenLockD3D9.StagingSurface, nullptr);
  EXPECT_EQ(DrawScreenLockD3D9.DirectSurface, nullptr);
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 1);
  std::uint32_t pixels[2] = {};
  std::memcpy(pixels, image.pixels, sizeof pixels);
  EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x28323Cu);
  EXPECT_EQ(pixels[1] & 0xFFFFFFu, 0x000000u);
  EXPECT_EQ(UnlockDrawScreenD3D9(), 0);
  EXPECT_EQ(DrawScreenLockD3D9.StagingSurface, nullptr);
  EXPECT_EQ(LockDrawScreenD3D9(&rect, &image, &g->record, 0, 1, 1), -1);
  D3D9Start.UseBackBufferLock = keptUse;
}

// ---- clearing ------------------------------------------------------------------------------------

TEST_F(D3D9TargetTest, ClearingARectangleClearsOnlyItAndPutsTheViewportBackOnTheDrawArea) {
  Start();
  DrawSettings.drawArea = DrawArea{10, 20, 110, 70};
  GraphicsSystem.backgroundColor[0] = 0;
  GraphicsSystem.backgroundColor[1] = 0;
  GraphicsSystem.backgroundColor[2] = 255;
  Fill(Screen(), 0, 0, 640, 480, kRed);

  const BaseImageRect rect{30, 40, 50, 60};
  ASSERT_EQ(ClearDrawScreenD3D9(&rect), 0);
  Readback r = ReadSurface(Screen());
  ASSERT_EQ(r.width, 640);
  EXPECT_EQ(r.At(30, 40), 0x0000FFu);
  EXPECT_EQ(r.At(49, 59), 0x0000FFu);
  EXPECT_EQ(r.At(29, 40), 0xFF0000u);
  EXPECT_EQ(r.At(50, 59), 0xFF0000u);
  EXPECT_EQ(r.At(30, 60), 0xFF0000u);
  EXPECT_EQ(r.At(12, 22), 0xFF0000u);
  const D3DVIEWPORT9& v = D3D9State.viewportD3D9;
  EXPECT_EQ(v.X, 10u);
  EXPECT_EQ(v.Y, 20u);
  EXPECT_EQ(v.Width, 100u);
  EXPECT_EQ(v.Height, 50u);

  // Without a rectangle the whole screen, outside the draw area too.
  ASSERT_EQ(ClearDrawScreenD3D9(nullptr), 0);
  r = ReadSurface(Screen());
  EXPECT_EQ(r.At(0, 0), 0x0000FFu);
  EXPECT_EQ(r.At(639, 479), 0x0000FFu);
  EXPECT_EQ(D3D9State.viewportD3D9.Width, 100u);
}

// ---- drawable graphs --------------------------------------------------------------------------------

// A graph showing (4, 2) .. (10, 7) of a 16 x 16 tile: the fill covers that
// rectangle of the tile and nothing else; a graph that is not drawable
// answers 2 and keeps its pixels.
TEST_F(D3D9TargetTest, FillingAGraphFillsItsRectangleOfTheTileOnlyAndAPlainGraphAnswersTwo) {
  Start();
  struct Case {
    bool drawable;
    int result;
    std::uint32_t inside;
  };
  const Case cases[] = {{true, 0, 0x336699u}, {false, 2, 0x000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawable);
    auto g = MakeStandIn(16, 16, 4, 2, 6, 5, c.drawable);
    ASSERT_NE(g, nullptr);
    Fill(g->Surface(), 0, 0, 16, 16, D3DCOLOR_ARGB(255, 0, 0, 0));
    EXPECT_EQ(FillGraphD3D9(&g->record, 0x33, 0x66, 0x99, 255, 0), c.result);
    const Readback r = ReadSurface(g->Surface());
    ASSERT_EQ(r.width, 16);
    EXPECT_EQ(r.At(4, 2), c.inside);
    EXPECT_EQ(r.At(9, 6), c.inside);
    EXPECT_EQ(r.At(3, 2), 0x000000u);
    EXPECT_EQ(r.At(10, 6), 0x000000u);
    EXPECT_EQ(r.At(9, 7), 0x000000u);
  }
}

// A box drawn into a graph of one and of four samples per pixel covers whole
// pixels, over a fill that the read-back sees (the rules in
// DrawableGraphSupport.h).
TEST_F(D3D9TargetTest, ABoxOnAMultisampledGraphCoversWholePixelsOverItsFill) {
  Start();
  for (int samples : {0, 4}) drawable_graph_test::ExpectBoxesCoverWholePixels(samples);
}

// The screen's (100, 50) .. (104, 53) goes to (2, 1) of a graph that starts
// at (3, 3) of its tile: tile pixels (5, 4) .. (9, 7).
TEST_F(D3D9TargetTest, CopyingTheScreenIntoADrawableGraphLandsAtItsPlaceInTheTile) {
  Start();
  Fill(Screen(), 0, 0, 640, 480, D3DCOLOR_ARGB(255, 0, 0, 0));
  Fill(Screen(), 100, 50, 4, 3, D3DCOLOR_ARGB(255, 0, 200, 0));
  auto g = MakeStandIn(16, 16, 3, 3, 10, 10);
  ASSERT_NE(g, nullptr);
  Fill(g->Surface(), 0, 0, 16, 16, kRed);
  const BaseImageRect rect{100, 50, 104, 53};
  ASSERT_EQ(CopyRectToGraphD3D9(nullptr, &g->record, &rect, 2, 1, 0, 0), 0);
  const Readback r = ReadSurface(g->Surface());
  EXPECT_EQ(r.At(5, 4), 0x00C800u);
  EXPECT_EQ(r.At(8, 6), 0x00C800u);
  EXPECT_EQ(r.At(4, 4), 0xFF0000u);
  EXPECT_EQ(r.At(9, 6), 0xFF0000u);
  EXPECT_EQ(r.At(5, 7), 0xFF0000u);
  // A missing destination or an empty rectangle is refused.
  EXPECT_EQ(CopyRectToGraphD3D9(nullptr, nullptr, &rect, 0, 0, 0, 0), -1);
  const BaseImageRect empty{5, 5, 5, 9};
  EXPECT_EQ(CopyRectToGraphD3D9(nullptr, &g->record, &empty, 0, 0, 0, 0), -1);
}

// The frame surface's used rectangle of the tile (6 x 5 of 16 x 16) is
// copied; without a frame nothing changes.
TEST_F(D3D9TargetTest, AMovieFrameFillsTheUsedRectangleOfTheGraphsTile) {
  Start();
  auto g = MakeStandIn(16, 16, 0, 0, 6, 5);
  ASSERT_NE(g, nullptr);
  g->tile.width = 6;
  g->tile.height = 5;
  Fill(g->Surface(), 0, 0, 16, 16, kRed);
  IDirect3DSurface9* frameSurface = nullptr;
  ASSERT_EQ(Direct3DDevice9CreateOffscreenPlainSurfaceASync(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &frameSurface,
                                                            nullptr, 0),
            D3D_OK);
  Fill(frameSurface, 0, 0, 8, 8, D3DCOLOR_ARGB(255, 1, 2, 3));

  const MovieFrameSource none{nullptr};
  EXPECT_EQ(CopyMovieFrameToGraphD3D9(&none, &g->record), 0);
  EXPECT_EQ(ReadSurface(g->Surface()).At(0, 0), 0xFF0000u);

  const MovieFrameSource frame{frameSurface};
  EXPECT_EQ(CopyMovieFrameToGraphD3D9(&frame, &g->record), 0);
  const Readback r = ReadSurface(g->Surface());
  EXPECT_EQ(r.At(0, 0), 0x010203u);
  EXPECT_EQ(r.At(5, 4), 0x010203u);
  EXPECT_EQ(r.At(6, 4), 0xFF0000u);
  EXPECT_EQ(r.At(5, 5), 0xFF0000u);
  frameSurface->Release();
}

// ---- the flip and the shader-model level ------------------------------------------------------------

// In a window the flip makes the sub back buffer and presents its picture;
// an inactive window with a pause picture presents nothing.
TEST_F(D3D9TargetTest, TheFrontEndsFlipPresentsThroughTheSubBackBuffer) {
  Start();
  // Without the sub back buffer the start's first flip made.
  ReleaseSubBackBufferD3D9();
  ASSERT_EQ(SetCachedRenderTargetD3D9(D3D9Start.BackBuffer, 0), 0);
  ASSERT_NE(GraphicsStart.flipHardwareScreen, nullptr);
  MainWindow.active = 1;
  std::size_t shown = frames_.size();
  ASSERT_EQ(GraphicsStart.flipHardwareScreen(), 0);
  ASSERT_NE(SubBackBufferD3D9.Surface, nullptr);
  EXPECT_EQ(frames_.size(), shown + 1);

  Fill(SubBackBufferD3D9.Surface, 0, 0, 640, 480, D3DCOLOR_ARGB(255, 0, 90, 0));
  ASSERT_EQ(GraphicsStart.flipHardwareScreen(), 0);
  ASSERT_EQ(frames_.size(), shown + 2);
  EXPECT_EQ(frames_.back().At(320, 240), 0x005A00u);

  MainWindow.active = 0;
  MainWindow.inactiveGraph = 1;
  shown = frames_.size();
  EXPECT_EQ(ScreenFlipD3D9(), 0);
  EXPECT_EQ(frames_.size(), shown);
  MainWindow.inactiveGraph = 0;
}

// Only a draw screen that is one graph with alpha counts: not the screen,
// not a graph without alpha, not a graph with a second target beside it.
TEST_F(D3D9TargetTest, TheDrawScreenIsAnAlphaTextureOnlyAsTheOneGraphWithAlpha) {
  Start();
  const int withAlpha = MakeRenderTargetGraph(32, 32, 1);
  const int without = MakeRenderTargetGraph(32, 32, 0);
  ASSERT_GT(withAlpha, 0);
  ASSERT_GT(without, 0);
  struct Case {
    const char* what;
    int target, second;
    int expected;
  };
  const Case cases[] = {
      {"the screen", DRAW_TARGET_BACK, 0, 0},
      {"a graph with alpha", withAlpha, 0, 1},
      {"a graph without alpha", without, 0, 0},
      {"a graph with alpha and a second target", withAlpha, without, 0},
  };
  const RenderTargetSlot kept0 = DrawSettings.targetSlots[0];
  const RenderTargetSlot kept1 = DrawSettings.targetSlots[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawSettings.targetSlots[0] = RenderTargetSlot{c.target, 0, 0};
    DrawSettings.targetSlots[1] = RenderTargetSlot{c.second, 0, 0};
    EXPECT_EQ(IsDrawScreenAlphaTextureD3D9(), c.expected);
  }
  DrawSettings.targetSlots[0] = kept0;
  DrawSettings.targetSlots[1] = kept1;
}

// The adapter's shader versions are read at each query.
TEST_F(D3D9TargetTest, TheShaderModelLevelFollowsBothShaderVersions) {
  Start();
  struct Case {
    unsigned vs, ps;
    int level;
  };
  const Case cases[] = {
      {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 300}, {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 200},
      {D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), 200}, {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Platform::Direct3D9Profile profile;
    profile.vertexShaderVersion = c.vs;
    profile.pixelShaderVersion = c.ps;
    Offer(profile);
    EXPECT_EQ(QueryShaderModelLevelD3D9(), c.level);
  }
  // Without usable shaders, whatever the adapter.
  Offer(Platform::Direct3D9Profile{});
  GraphicsSystem.shadersReady = 0;
  EXPECT_EQ(QueryShaderModelLevelD3D9(), 0);
  GraphicsSystem.shadersReady = 1;
}

// ---- user shaders --------------------------------------------------------------------------------------

// Code the layer does not know is refused with the kind's message, as is a
// kind the back end has no shaders of; the record stays empty and a block
// handed over with the free flag is freed either way.
TEST_F(D3D9TargetTest, RefusedShadersLogTheirKindsMessageAndLeaveTheRecordEmpty) {
  Start();
  // A game's pixel-shader header (ps_2_0), a comment, the end token.
  const std::uint32_t gameCode[] = {0xFFFF0200u, 0x0000FFFEu, 0x12345678u, 0x0000FFFFu};
  struct Case {
    int kind;
    const char* message;
  };
  const Case cases[] = {
      {SHADER_KIND_VERTEX, "頂点シェーダーの作成に失敗しました"},
      {SHADER_KIND_PIXEL, "ピクセルシェーダーの作成に失敗しました"},
      {SHADER_KIND_GEOMETRY, "対応していないタイプのシェーダーを作成しようとしました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ShaderRecord shader{};
    const int before = LogCount(c.message);
    void* block = MD_ALLOC(sizeof gameCode);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, gameCode, sizeof gameCode);
    EXPECT_EQ(CreateUserShaderD3D9(&shader, c.kind, block, sizeof gameCode, 1, 0), -1);
    EXPECT_EQ(LogCount(c.message), before + 1);
    EXPECT_EQ(shader.code, nullptr);
    EXPECT_EQ(shader.device.slots[0], nullptr);
  }
}

// The constant table is read from byte 24 (count) and byte 40 (entries of 20
// bytes) of code whose bytes 4 and 5 are 0xFE 0xFF, and only when the code
// holds every entry: three entries need 40 + 3 x 20 = 100 bytes.
TEST_F(D3D9TargetTest, AShadersConstantTableIsReadOnlyWhenTheCodeHoldsItWhole) {
  struct Case {
    const char* what;
    int size;
    std::uint8_t byte4, byte5;
    std::uint32_t stored;
    int count;
  };
  const Case cases[] = {
      {"three entries in 100 bytes", 100, 0xFE, 0xFF, 3, 3},
      {"three entries in 99 bytes", 99, 0xFE, 0xFF, 3, 0},
      {"a count past any code", 128, 0xFE, 0xFF, 0xFFFFFFFFu, 0},
      {"a count that wraps in 32 bits", 128, 0xFE, 0xFF, 0x0CCCCCCDu, 0},
      {"no entries", 40, 0xFE, 0xFF, 0, 0},
      {"no room for the head", 39, 0xFE, 0xFF, 0, 0},
      {"no comment", 128, 0x00, 0xFF, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> code(128, 0);
    code[4] = c.byte4;
    code[5] = c.byte5;
    std::memcpy(code.data() + 24, &c.stored, 4);
    ShaderRecord shader{};
    shader.code = code.data();
    shader.codeSize = c.size;
    int count = -1;
    const void* table = UserShaderConstantTableD3D9(&shader, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(table, c.count != 0 ? static_cast<const void*>(code.data() + 40) : nullptr);
  }
}

// ---- shadow maps ---------------------------------------------------------------------------------------

std::vector<float> StoredFloats(int kind, int first, int count) {
  const ShaderConstantAreaD3D9& area = ShaderConstantsD3D9.Areas[kind][0];
  std::vector<float> values(static_cast<std::size_t>(count) * 4);
  std::memcpy(values.data(), area.Values + static_cast<std::size_t>(first) * 16, values.size() * 4);
  return values;
}

// Without bound maps every slot reads depth adjust 1, gradation 0, its
// three light entries 1, the shadow flag 0; every matrix row (0, 0, 0, -1).
TEST_F(D3D9TargetTest, ShadowMapSlotsWithoutAMapUploadTheirNeutralValues) {
  Start();
  for (int& handle : UserShaders.shadowMaps) handle = 0;
  ASSERT_EQ(UploadShadowMapParamsD3D9(), 0);
  const std::vector<float> expectedParams = {1, 0, 1, 1,  //
                                             1, 1, 0, 1,  //
                                             1, 1, 1, 0,  //
                                             1, 1, 1, 0};
  EXPECT_EQ(StoredFloats(3, 18, 4), expectedParams);
  ASSERT_EQ(UploadShadowMapMatricesD3D9(), 0);
  std::vector<float> expectedMatrices;
  for (int row = 0; row < 12; ++row) expectedMatrices.insert(expectedMatrices.end(), {0.0f, 0.0f, 0.0f, -1.0f});
  EXPECT_EQ(StoredFloats(0, 44, 12), expectedMatrices);
}

// A map bound in slot 1 (depth adjust 0.25, gradation 0.5, view-projection
// m[i][j] = 4i + j + 1) fills slot 1's five entries, and the shadow flag
// r21.w is set while the front end counts a slot in use; its registers
// 48..51 hold the matrix's columns; slots 0 and 2 keep their neutral values.
TEST_F(D3D9TargetTest, ABoundShadowMapUploadsItsValuesAndItsMatrixByColumns) {
  Start();
  const int handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(handle, 0);
  ShadowMapRecord* map = LookupShadowMapRecord(handle, 1);
  ASSERT_NE(map, nullptr);
  map->depthBias = 0.25f;
  map->secondBias = 0.5f;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) map->viewProjection.m[i][j] = 4 * i + j + 1;
  }
  UserShaders.shadowMaps[0] = 0;
  UserShaders.shadowMaps[1] = handle;
  UserShaders.shadowMaps[2] = 0;
  UserShaders.shadowMapsInUse = 1;
  ASSERT_EQ(UploadShadowMapParamsD3D9(), 0);
  const std::vector<float> expectedParams = {1, 0,     1,   1,  //
                                             1, 0.25f, 0.5f, 1,  //
                                             1, 1,     1,   0,  //
                                             1, 1,     1,   1};
  EXPECT_EQ(StoredFloats(3, 18, 4), expectedParams);
  ASSERT_EQ(UploadShadowMapMatricesD3D9(), 0);
  const std::vector<float> expectedMatrices = {
      0, 0, 0, -1, 0, 0, 0,  -1, 0, 0, 0,  -1, 0, 0, 0,  -1,  // slot 0
      1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16,  // slot 1
      0, 0, 0, -1, 0, 0, 0,  -1, 0, 0, 0,  -1, 0, 0, 0,  -1,  // slot 2
  };
  EXPECT_EQ(StoredFloats(0, 44, 12), expectedMatrices);
  // Counted in use no more: the shaders sample no shadow map.
  UserShaders.shadowMapsInUse = 0;
  ASSERT_EQ(UploadShadowMapParamsD3D9(), 0);
  EXPECT_EQ(StoredFloats(3, 21, 1)[3], 0.0f);
  UserShaders.shadowMaps[1] = 0;
  DestroyHandle(handle);
}

// Each of the first three lights on the device that casts no shadow into a
// slot's map has its entry of that slot at 0: with four directional lights
// in device slots 0..3, the light in device slot 1 casting only into map
// slot 0 and the one in device slot 3 into none, slot 0 keeps (1, 1, 1) and
// slot 2 reads (1, 0, 1); the fourth light has no entry. A slot without a
// map keeps all three at 1.
TEST_F(D3D9TargetTest, LightsThatCastNoShadowIntoAMapAreOffForItsSlot) {
  Start();
  std::vector<int> lights;
  for (int i = 0; i < 4; ++i) {
    lights.push_back(CreateDirectionalLightHandle(Vec3F{0.0f, -1.0f, static_cast<float>(i)}));
    ASSERT_GE(lights.back(), 0);
  }
  ASSERT_EQ(ApplyLightsToDevice(), 0);
  ASSERT_GE(LightTable.slotsUsed, 4);
  const auto lightInSlot = [](int slot) { return LightTable.lights[LightTable.slotLights[slot]]; };
  lightInSlot(1)->shadowMapUse[1] = 0;
  lightInSlot(1)->shadowMapUse[2] = 0;
  for (std::int32_t& use : lightInSlot(3)->shadowMapUse) use = 0;
  const int handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(handle, 0);
  UserShaders.shadowMaps[0] = handle;
  UserShaders.shadowMaps[1] = 0;
  UserShaders.shadowMaps[2] = handle;
  UserShaders.shadowMapsInUse = 2;
  ASSERT_EQ(UploadShadowMapParamsD3D9(), 0);
  const std::vector<float> params = StoredFloats(3, 18, 4);
  const std::vector<float> slot0(params.begin() + 2, params.begin() + 5);
  const std::vector<float> slot1(params.begin() + 7, params.begin() + 10);
  const std::vector<float> slot2(params.begin() + 12, params.begin() + 15);
  EXPECT_EQ(slot0, (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(slot1, (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(slot2, (std::vector<float>{1, 0, 1}));
  EXPECT_EQ(params[15], 1.0f);
  for (int& slot : UserShaders.shadowMaps) slot = 0;
  UserShaders.shadowMapsInUse = 0;
  DestroyHandle(handle);
  for (int light : lights) DeleteLightHandle(light);
}

// A 16-bit map gets its depth surface, its render-target texture and the
// level surface at its size; the release empties all three slots.
TEST_F(D3D9TargetTest, AShadowMapsObjectsAreMadeAtItsSizeAndReleasedTogether) {
  Start();
  ShadowMapRecord map{};
  map.width = 64;
  map.height = 32;
  map.bitDepth = 16;
  ASSERT_EQ(CreateShadowMapTextureD3D9(&map, 0), 0);
  auto* surface = static_cast<IDirect3DSurface9*>(map.device.slots[SHADOWMAP_OBJECT_SURFACE_D3D9]);
  auto* depth = static_cast<IDirect3DSurface9*>(map.device.slots[SHADOWMAP_OBJECT_DEPTH_D3D9]);
  ASSERT_NE(map.device.slots[SHADOWMAP_OBJECT_TEXTURE_D3D9], nullptr);
  ASSERT_NE(surface, nullptr);
  ASSERT_NE(depth, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(Direct3DSurface9GetDesc(surface, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 32u);
  EXPECT_EQ(desc.Format, TextureFormatTableD3D9.Formats[42]);
  EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  ASSERT_EQ(Direct3DSurface9GetDesc(depth, &desc), D3D_OK);
  EXPECT_EQ(desc.Format, TextureFormatTableD3D9.DepthFormats[0]);
  EXPECT_EQ(ReleaseShadowMapD3D9(&map), 0);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(map.device.slots[slot], nullptr);
}

// The map's record learns the format class and depth index its objects were
// made in: 16-bit maps class 42 (43 with the precision flag) with 16-bit
// depth (0), other maps class 44 with 32-bit depth (2).
TEST_F(D3D9TargetTest, AShadowMapsRecordHoldsTheFormatAndDepthItWasMadeIn) {
  Start();
  struct Case {
    int bitDepth, floatFormat, formatIndex, depthIndex;
  };
  const Case cases[] = {{16, 0, 42, 0}, {16, 1, 43, 0}, {32, 0, 44, 2}, {32, 1, 44, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitDepth << " bits, precision " << c.floatFormat);
    ShadowMapRecord map{};
    map.width = 16;
    map.height = 16;
    map.bitDepth = c.bitDepth;
    map.floatFormat = c.floatFormat;
    map.formatIndex = map.depthFormatIndex = -1;
    ASSERT_EQ(CreateShadowMapTextureD3D9(&map, 0), 0);
    EXPECT_EQ(map.formatIndex, c.formatIndex);
    EXPECT_EQ(map.depthFormatIndex, c.depthIndex);
    EXPECT_EQ(ReleaseShadowMapD3D9(&map), 0);
  }
}

// ---- buffers --------------------------------------------------------------------------------------------

// Elements 1 and 2 of a four-element buffer are bytes 8..23 of a vertex
// buffer of 8-byte elements and bytes 2..5 of an index buffer of 2-byte
// ones; a write reaching past the last element or before the first is
// refused and changes nothing; the release empties the record, after which
// a write has nothing to do.
TEST_F(D3D9TargetTest, ABufferWriteLandsAtItsElementsAndARangeOutsideIsRefused) {
  Start();
  struct Case {
    int handleType;
    int elementSize;
  };
  const Case cases[] = {{HANDLETYPE_VERTEX_BUFFER, 8}, {HANDLETYPE_INDEX_BUFFER, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handleType);
    const bool vertex = c.handleType == HANDLETYPE_VERTEX_BUFFER;
    const UINT length = static_cast<UINT>(4 * c.elementSize);
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    if (vertex) {
      ASSERT_EQ(Direct3DDevice9CreateVertexBufferASync(length, 0, 0, D3DPOOL_DEFAULT, &vertices, nullptr, 0), D3D_OK);
    } else {
      ASSERT_EQ(
          Direct3DDevice9CreateIndexBufferASync(length, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr, 0),
          D3D_OK);
    }
    auto write = vertex ? WriteVertexBufferD3D9 : WriteIndexBufferD3D9;
    BufferObjectRecord buffer{};
    buffer.header.Handle = (c.handleType << HANDLE_TYPE_SHIFT) | 1;
    buffer.elementSize = c.elementSize;
    buffer.elementCount = 4;
    buffer.device.slots[0] = vertex ? static_cast<void*>(vertices) : static_cast<void*>(indices);
    const std::vector<std::uint8_t> zeros(length, 0);
    ASSERT_EQ(write(&buffer, 0, zeros.data(), 4), 0);
    std::uint8_t data[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(write(&buffer, 1, data, 2), 0);
    EXPECT_EQ(write(&buffer, 3, data, 2), -1);
    EXPECT_EQ(write(&buffer, -1, data, 1), -1);

    void* mapped = nullptr;
    std::vector<std::uint8_t> read(length);
    if (vertex) {
      ASSERT_EQ(Direct3DVertexBuffer9Lock(vertices, 0, length, &mapped, D3DLOCK_READONLY), D3D_OK);
      std::memcpy(read.data(), mapped, length);
      Direct3DVertexBuffer9Unlock(vertices);
    } else {
      ASSERT_EQ(Direct3DIndexBuffer9Lock(indices, 0, length, &mapped, D3DLOCK_READONLY), D3D_OK);
      std::memcpy(read.data(), mapped, length);
      Direct3DIndexBuffer9Unlock(indices);
    }
    const int first = c.elementSize;
    const int end = 3 * c.elementSize;
    for (int i = 0; i < static_cast<int>(length); ++i) {
      const int expected = i >= first && i < end ? i - first + 1 : 0;
      EXPECT_EQ(read[static_cast<std::size_t>(i)], expected) << i;
    }
    EXPECT_EQ(ReleaseBufferObjectD3D9(&buffer), 0);
    EXPECT_EQ(buffer.device.slots[0], nullptr);
    EXPECT_EQ(write(&buffer, 0, data, 1), 0);
  }
}

}  // namespace
