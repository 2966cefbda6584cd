// Graphics start, screen modes, the flip and the software present, run on the
// real library start headless (SDL's dummy driver: one 1024 x 768 display of
// 32 bits at 96 DPI) with the layer's frame observer watching the window.
// The full-screen geometry is checked on display lists made by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "MdBaseImageLoad.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "GraphicsRunSupport.h"
#include "MemoryTestSupport.h"
#include "PlatformPresent.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using graphics_run::Frame;

class GraphicsStartTest : public graphics_run::GraphicsRunTest {
 protected:
  // The screen pixel at (x, y) as XRGB8.
  static std::uint32_t ScreenPixel(int x, int y) {
    const std::uint8_t* row = ScreenMemImg.pixels + static_cast<std::ptrdiff_t>(y) * ScreenMemImg.block->pitch;
    std::uint32_t value = 0;
    std::memcpy(&value, row + x * 4, 4);
    return value & 0x00FFFFFFu;
  }

  static int ClientWidth() {
    RECT client{};
    ::GetClientRect(MainWindow.mainWindow, &client);
    return client.right - client.left;
  }
  static int ClientHeight() {
    RECT client{};
    ::GetClientRect(MainWindow.mainWindow, &client);
    return client.bottom - client.top;
  }

};

// ---- start and present ----

TEST_F(GraphicsStartTest, HeadlessStartShowsBlackFramesOfTheScreenSize) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GraphicsSystem.initialised, 1);
  EXPECT_EQ(GraphicsSystem.screenWidth, 640);
  EXPECT_EQ(GraphicsSystem.screenHeight, 480);
  EXPECT_EQ(GraphicsSystem.bitDepth, 16);
  // Six presents of the graphics start, and one more when start-up's draw
  // target leaves the front screen.
  ASSERT_EQ(frames_.size(), 7u);
  for (const Frame& frame : frames_) {
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    for (std::uint32_t pixel : frame.pixels) ASSERT_EQ(pixel, 0u);
  }
  EXPECT_EQ(QueryDrawTarget(), DRAW_TARGET_FRONT);
}

TEST_F(GraphicsStartTest, PresentShowsTheScreenImageByteForByte) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  image_test::PngDesc png;
  png.width = 8;
  png.height = 6;
  png.colorType = 2;
  image_test::FillSamples(png, 19);
  const image_test::Bytes file = image_test::EncodePng(png);
  const int graph = MakeGraphFromMemImage(file.data(), static_cast<int>(file.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(RenderGraph(10, 10, graph, 0), 0);
  frames_.clear();
  EXPECT_EQ(PresentBackBuffer(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  const Frame& frame = frames_[0];
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(frame.At(x, y), ScreenPixel(x, y)) << x << ", " << y;
  }
  // The PNG's own samples at (10, 10), black around them.
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * 8 + x) * 3;
      const std::uint32_t expected = (std::uint32_t{png.samples[at]} << 16) |
                                     (std::uint32_t{png.samples[at + 1]} << 8) | png.samples[at + 2];
      EXPECT_EQ(frame.At(10 + x, 10 + y), expected);
    }
  }
  EXPECT_EQ(frame.At(9, 10), 0u);
  EXPECT_EQ(frame.At(18, 16), 0u);
}

TEST_F(GraphicsStartTest, WindowScaleTwoRepeatsEachPixelTwoByTwo) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(SetWindowScaleFactor(2.0, 2.0), 0);
  ASSERT_EQ(SetStretchFilterMode(1, 0), 0);   // nearest
  ASSERT_EQ(InitializeLibrary(), 0);
  // A pattern every pixel of which differs from its neighbours.
  for (int y = 0; y < 480; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(ScreenMemImg.pixels + static_cast<std::ptrdiff_t>(y) *
                                                                          ScreenMemImg.block->pitch);
    for (int x = 0; x < 640; ++x) row[x] = static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF) * 0x010203u;
  }
  frames_.clear();
  EXPECT_EQ(PresentBackBuffer(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  const Frame& frame = frames_[0];
  ASSERT_EQ(frame.width, 1280);
  ASSERT_EQ(frame.height, 960);
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(frame.At(x, y), ScreenPixel(x / 2, y / 2)) << x << ", " << y;
  }
}

// The stretch filter: 1 is nearest, 0 (the engine's "smooth" choice, and
// the default) bilinear. Columns alternate black and white; at scale 2 the
// nearest frame holds only those two values, the smooth one greys between
// them.
TEST_F(GraphicsStartTest, StretchFilterOneIsNearestAndZeroSmooth) {
  struct Case {
    int mode;
    bool smooth;
  };
  for (const Case c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(SetWindowScaleFactor(2.0, 2.0), 0);
    ASSERT_EQ(SetStretchFilterMode(c.mode, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    for (int y = 0; y < 480; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(ScreenMemImg.pixels + static_cast<std::ptrdiff_t>(y) *
                                                                            ScreenMemImg.block->pitch);
      for (int x = 0; x < 640; ++x) row[x] = (x & 1) != 0 ? 0xFFFFFFu : 0;
    }
    frames_.clear();
    ASSERT_EQ(PresentBackBuffer(), 0);
    ASSERT_EQ(frames_.size(), 1u);
    const Frame& frame = frames_[0];
    ASSERT_EQ(frame.width, 1280);
    int greys = 0;
    for (int x = 0; x < 1280; ++x) {
      const std::uint32_t pixel = frame.At(x, 480);
      if (pixel != 0 && pixel != 0xFFFFFFu) ++greys;
    }
    if (c.smooth) {
      EXPECT_GT(greys, 0);
    } else {
      EXPECT_EQ(greys, 0);
      for (int x = 0; x < 1280; ++x) ASSERT_EQ(frame.At(x, 480), ((x / 2) & 1) != 0 ? 0xFFFFFFu : 0u) << x;
    }
    ShutdownLibrary();
  }
}

TEST_F(GraphicsStartTest, SixteenBitScreenIsWidenedByBitReplication) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 16, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(ScreenMemImg.block->colorType, MEMIMG_COLORTYPE_R5G6B5);
  // (red, green, blue) in 5, 6, 5 bits and what each widens to:
  // 31 -> 255, 32 -> 130, 16 -> 132; 1 -> 8, 1 -> 4, 0 -> 0.
  struct Case {
    int red, green, blue;
    std::uint32_t widened;
  };
  const Case cases[] = {{31, 32, 16, 0xFF8284}, {1, 1, 0, 0x080400}, {0, 63, 31, 0x00FFFF}};
  for (int i = 0; i < 3; ++i) {
    const std::uint16_t pixel =
        static_cast<std::uint16_t>((cases[i].red << 11) | (cases[i].green << 5) | cases[i].blue);
    std::memcpy(ScreenMemImg.pixels + i * 2, &pixel, 2);
  }
  frames_.clear();
  EXPECT_EQ(PresentBackBuffer(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frames_[0].At(i, 0), cases[i].widened) << i;
  EXPECT_EQ(frames_[0].At(3, 0), 0u);
}

// ---- screen modes ----

TEST_F(GraphicsStartTest, ChangeGraphModeBeforeStartOnlyStores) {
  EXPECT_EQ(ChangeGraphMode(1280, 720, 0, 0), 0);
  EXPECT_EQ(GraphicsSystem.screenWidth, 1280);
  EXPECT_EQ(GraphicsSystem.screenHeight, 720);
  EXPECT_EQ(GraphicsSystem.bitDepth, 16);   // 0 is taken as 16
  EXPECT_EQ(GraphicsSystem.initialised, 0);
  EXPECT_EQ(MainWindow.mainWindow, nullptr);
  EXPECT_EQ(SoftDrawState.defaultColorType, MEMIMG_COLORTYPE_R5G6B5);
  // 24 bits is refused without touching anything.
  EXPECT_EQ(ChangeGraphMode(800, 600, 24, 0), -1);
  EXPECT_EQ(GraphicsSystem.screenWidth, 1280);
  EXPECT_EQ(GraphicsSystem.bitDepth, 16);
  EXPECT_EQ(ChangeGraphMode(0, 600, 32, 0), -1);
}

TEST_F(GraphicsStartTest, ChangeGraphModeAfterStartRecreatesScreenAndClient) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(ChangeGraphMode(800, 600, 24, 0), -1);
  EXPECT_EQ(GraphicsSystem.screenWidth, 640);
  EXPECT_EQ(GraphicsSystem.bitDepth, 16);
  EXPECT_EQ(ScreenMemImg.width, 640);

  EXPECT_EQ(ChangeGraphMode(800, 600, 32, 0), 0);
  EXPECT_EQ(GraphicsSystem.screenWidth, 800);
  EXPECT_EQ(GraphicsSystem.screenHeight, 600);
  EXPECT_EQ(GraphicsSystem.bitDepth, 32);
  EXPECT_EQ(ScreenMemImg.width, 800);
  EXPECT_EQ(ScreenMemImg.height, 600);
  EXPECT_EQ(ScreenMemImg.block->colorType, MEMIMG_COLORTYPE_XRGB8);
  EXPECT_EQ(ClientWidth(), 800);
  EXPECT_EQ(ClientHeight(), 600);
  EXPECT_EQ(GraphicsSystem.modeChangeRunning, 0);
  frames_.clear();
  PresentBackBuffer();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].width, 800);
  EXPECT_EQ(frames_[0].height, 600);
}

TEST_F(GraphicsStartTest, ReconfigureWithNothingChangedDoesNothing) {
  ASSERT_EQ(InitializeLibrary(), 0);
  RestartLog();
  const MEMIMG before = ScreenMemImg;
  EXPECT_EQ(ReconfigureScreenMode(-1, -1, -1, 0, -1, 0), 0);
  EXPECT_EQ(ScreenMemImg.pixels, before.pixels);
  EXPECT_FALSE(LogContains("画面モード変更処理を開始します"));
}

TEST_F(GraphicsStartTest, SettingsAnswers) {
  // Only before start-up.
  EXPECT_EQ(SetVSyncWaitFlag(0), 0);
  EXPECT_EQ(GetVSyncWaitFlag(), 0);
  EXPECT_EQ(SetVSyncWaitFlag(1), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(SetVSyncWaitFlag(0), -1);
  EXPECT_EQ(GetVSyncWaitFlag(), 1);
  EXPECT_EQ(Platform::GetPresentVSync(), true);

  // Only the low 8 bits of each channel, in both key-colour copies.
  EXPECT_EQ(SetTransparentKeyColor(0x1FF, 0x80, 0x40), 0);
  int red = 0, green = 0, blue = 0;
  EXPECT_EQ(GetTransparentKeyColor(&red, &green, &blue), 0);
  EXPECT_EQ(red, 0xFF);
  EXPECT_EQ(green, 0x80);
  EXPECT_EQ(blue, 0x40);
  EXPECT_EQ(ImageLoadDefaultSettings.keyColor, 0xFF8040u);

  // Releasable and the load option, each kept inverted.
  EXPECT_EQ(GetGraphReleasableFlag(), 1);
  SetGraphReleasableFlag(0);
  EXPECT_EQ(GetGraphReleasableFlag(), 0);
  SetGraphReleasableFlag(1);
  SetGraphLoadOptionC(0);
  EXPECT_EQ(GraphLoadAlphaImageFlag, 1);
  SetGraphLoadOptionC(1);
  EXPECT_EQ(GraphLoadAlphaImageFlag, 0);
}

TEST_F(GraphicsStartTest, FillGraphRectChecksTheRectangle) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  const int graph = MakeBlankGraph(16, 8, 0);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(FillGraphRect(graph, 1, 0, 16, 8, 255, 0, 0, 255), -1);   // one past the width
  EXPECT_EQ(FillGraphRect(graph, 0, 1, 16, 8, 255, 0, 0, 255), -1);
  EXPECT_EQ(FillGraphRect(graph, -1, 0, 4, 4, 255, 0, 0, 255), -1);
  EXPECT_EQ(FillGraphRect(graph + 1, 0, 0, 4, 4, 255, 0, 0, 255), -1);
  // Inside: the pixels of the rectangle only, channels clamped.
  EXPECT_EQ(FillGraphRect(graph, 2, 1, 3, 2, 300, -5, 128, 255), 0);
  MEMIMG* image = GetGraphMemImg(GetGraphRecord(graph));
  ASSERT_NE(image, nullptr);
  auto pixel = [&](int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, image->pixels + y * image->block->pitch + x * 4, 4);
    return value & 0x00FFFFFFu;
  };
  EXPECT_EQ(pixel(2, 1), 0xFF0080u);
  EXPECT_EQ(pixel(4, 2), 0xFF0080u);
  EXPECT_EQ(pixel(5, 1), 0u);
  EXPECT_EQ(pixel(2, 3), 0u);
  DeleteGraph(graph);
}

TEST_F(GraphicsStartTest, ImagePairCopiesFromTheOffsetAndBecomesTheReloadSource) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 2, &image), 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) SetBaseImagePixel(&image, x, y, x * 16, y * 32, 7, 255);
  }
  EXPECT_EQ(CopyBitmapPairToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 1, 0, 1), -1);   // before start
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  const int graph = MakeBlankGraph(3, 2, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(CopyBitmapPairToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 1, 0, graph), 0);
  GraphRecord* record = GetGraphRecord(graph);
  MEMIMG* view = GetGraphMemImg(record);
  ASSERT_NE(view, nullptr);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      std::uint32_t value = 0;
      std::memcpy(&value, view->pixels + y * view->block->pitch + x * 4, 4);
      EXPECT_EQ(value & 0x00FFFFFFu, static_cast<std::uint32_t>(((x + 1) * 16 << 16) | (y * 32 << 8) | 7));
    }
  }
  ASSERT_NE(record->reloadSource, nullptr);
  ASSERT_NE(record->reloadSource->image, nullptr);
  EXPECT_EQ(record->reloadSource->image->width, 4);
  // Bitmaps that cannot be described are refused.
  EXPECT_EQ(CopyBitmapPairToGraph(GetStandardColorFormat(4), nullptr, nullptr, 1, nullptr, nullptr, 0, 0, graph), -1);
  // A top-down 32-bit DIB section's pixels, read through the bitmap.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 3;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  for (int i = 0; i < 6; ++i) static_cast<std::uint32_t*>(bits)[i] = 0x00102030u * static_cast<std::uint32_t>(i + 1);
  ASSERT_EQ(CopyBitmapPairToGraph(GetStandardColorFormat(4), bitmap, nullptr, 1, nullptr, nullptr, 0, 0, graph), 0);
  for (int i = 0; i < 6; ++i) {
    std::uint32_t value = 0;
    std::memcpy(&value, view->pixels + (i / 3) * view->block->pitch + (i % 3) * 4, 4);
    EXPECT_EQ(value & 0x00FFFFFFu, 0x00102030u * static_cast<std::uint32_t>(i + 1)) << i;
  }
  // The bitmap becomes the reload source as the image its pixels make (a
  // copy: the bitmap may go), with no alpha image.
  ASSERT_NE(record->reloadSource, nullptr);
  const BASEIMAGE* kept = record->reloadSource->image;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->width, 3);
  EXPECT_EQ(kept->height, 2);
  EXPECT_EQ(kept->pitch, 12);
  EXPECT_NE(kept->pixels, bits);
  EXPECT_EQ(record->reloadSource->alphaImage, nullptr);
  ::DeleteObject(bitmap);
  for (int i = 0; i < 6; ++i) {
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(kept->pixels) + (i / 3) * 12 + (i % 3) * 4, 4);
    EXPECT_EQ(value & 0x00FFFFFFu, 0x00102030u * static_cast<std::uint32_t>(i + 1)) << i;
  }
  // A pair whose alpha bitmap cannot be described keeps no record.
  const HBITMAP colour = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(AttachGraphReloadSource(graph, nullptr, GetStandardColorFormat(4), colour,
                                    reinterpret_cast<HBITMAP>(std::uintptr_t{0x7F}), nullptr, 0, nullptr, 0, nullptr,
                                    nullptr, 0, 0, 0, -1),
            -1);
  EXPECT_EQ(record->reloadSource, nullptr);
  ::DeleteObject(colour);
  DisposeBaseImage(&image);
  EXPECT_EQ(DisposeGraph(graph), 0);
  EXPECT_FALSE(IsValidGraphHandle(graph));
}

TEST_F(GraphicsStartTest, ReleaseAllSparesKeptGraphsUntilTheEnd) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  const int plain = MakeBlankGraph(4, 4, 0);
  SetGraphReleasableFlag(0);
  const int kept = MakeBlankGraph(4, 4, 0);
  SetGraphReleasableFlag(1);
  ASSERT_GT(plain, 0);
  ASSERT_GT(kept, 0);
  EXPECT_EQ(ReleaseAllGraphs(), 0);
  EXPECT_FALSE(IsValidGraphHandle(plain));
  EXPECT_TRUE(IsValidGraphHandle(kept));
  EXPECT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_FALSE(IsValidGraphHandle(kept));
  EXPECT_FALSE(IsMemImgValid(&ScreenMemImg));
}

TEST_F(GraphicsStartTest, BackgroundColourErasesTheScreen) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  SetBackgroundColor(0x12, 0x34, 0x56, 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_FALSE(frames_.empty());
  EXPECT_EQ(frames_[0].At(0, 0), 0x123456u);
  EXPECT_EQ(frames_[0].At(639, 479), 0x123456u);
  // A rectangle with a negative corner erases everything.
  ScreenMemImg.pixels[0] = 0;
  const BaseImageRect rect{-1, 0, 2, 2};
  EXPECT_EQ(EraseDrawTargetRect(&rect), 0);
  EXPECT_EQ(ScreenPixel(0, 0), 0x123456u);
  SetBackgroundColor(0, 0, 0, 0);
}

TEST_F(GraphicsStartTest, BeforeStartAPaintFillsTheWindowWithTheBackgroundColour) {
  ASSERT_EQ(LogSystemInformation(), 0);
  StartupCom();
  ASSERT_EQ(StartupMainWindow(), 0);
  SetRunWhileInactive(1);
  // Black while no colour is set.
  frames_.clear();
  ::SendMessageW(GetMainHwnd(), WM_PAINT, 0, 0);
  ASSERT_FALSE(frames_.empty());
  EXPECT_EQ(frames_.back().At(0, 0), 0u);

  SetBackgroundColor(0x12, 0x34, 0x56, 0);
  frames_.clear();
  ::SendMessageW(GetMainHwnd(), WM_PAINT, 0, 0);
  ASSERT_FALSE(frames_.empty());
  const Frame& painted = frames_.back();
  EXPECT_EQ(painted.At(0, 0), 0x123456u);
  EXPECT_EQ(painted.At(painted.width - 1, painted.height - 1), 0x123456u);
  ShutdownMainWindow();
  ShutdownCom();
}

// A mode change ends the font system and starts it again; the default font comes back
// with the size, thickness and spacing it had, not the start-up 16, 6 and 0.
TEST_F(GraphicsStartTest, TheDefaultFontKeepsItsSettingsAcrossAModeChange) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(SetDefaultFontSize(24), 0);
  ASSERT_EQ(SetDefaultFontThickness(3), 0);
  ASSERT_EQ(SetDefaultFontCharSpacing(2), 0);
  ASSERT_EQ(ChangeGraphMode(800, 600, 32, 0), 0);
  int size = 0;
  int thickness = 0;
  ASSERT_EQ(GetFontHandleInfo(nullptr, &size, &thickness, FONT_DEFAULT_HANDLE, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(size, 24);
  EXPECT_EQ(thickness, 3);
  EXPECT_EQ(GetFontCharSpacing(FONT_DEFAULT_HANDLE), 2);

  // A new start of the library begins from the defaults again.
  ShutdownLibrary();
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GetFontHandleSize(FONT_DEFAULT_HANDLE), 16);
  EXPECT_EQ(GetFontCharSpacing(FONT_DEFAULT_HANDLE), 0);
}

// ---- full screen ----

class FullScreenGeometryTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeWinApiTablePresent();
    saved_ = GraphicsSystem;
    GraphicsSystem = GraphicsSystemState{};
    GraphicsSystem.screenWidth = GraphicsSystem.requestedWidth = 640;
    GraphicsSystem.screenHeight = GraphicsSystem.requestedHeight = 480;
    GraphicsSystem.bitDepth = 16;
  }
  void TearDown() override {
    FreeDisplayList();
    GraphicsSystem = saved_;
  }
  static DisplayInfo* OneDisplay(int width, int height, std::initializer_list<DisplayModeEntry> modes) {
    DisplayInfo* display = AllocateDisplayList(1);
    display->primary = 1;
    display->right = display->width = display->desktopWidth = width;
    display->bottom = display->height = display->desktopHeight = height;
    display->colorBits = 32;
    display->refreshRate = 60;
    EXPECT_TRUE(AllocateDisplayModes(display, static_cast<int>(modes.size())));
    int i = 0;
    for (const DisplayModeEntry& mode : modes) display->modes[i++] = mode;
    return display;
  }
  GraphicsSystemState saved_{};
};

TEST_F(FullScreenGeometryTest, DesktopModeCentresTheScreenKeepingItsAspect) {
  OneDisplay(1920, 1080, {});
  GraphicsSystem.resolutionModeRequested = 0;
  SelectFullScreenDisplayMode();
  EXPECT_EQ(GraphicsSystem.resolutionModeEffective, 0);
  EXPECT_EQ(GraphicsSystem.selectedMode.width, 1920);
  ComputeFullScreenDestRect();
  // 1080 x 640 / 480 = 1440 wide: (1920 - 1440) / 2 = 240.
  EXPECT_EQ(GraphicsSystem.destLeft, 240);
  EXPECT_EQ(GraphicsSystem.destTop, 0);
  EXPECT_EQ(GraphicsSystem.destRight, 1680);
  EXPECT_EQ(GraphicsSystem.destBottom, 1080);
  // Mapping back and forth through that rectangle: (240 + 3 x 1440 / 640) = 246.
  int x = 0, y = 0;
  MapScreenPosToWindowPos(3, 4, &x, &y);
  EXPECT_EQ(x, 246);
  EXPECT_EQ(y, 9);
  MapWindowPosToScreenPos(1680 - 9, 1080 - 9, &x, &y);
  EXPECT_EQ(x, (1440 - 9) * 640 / 1440);
  EXPECT_EQ(y, (1080 - 9) * 480 / 1080);
}

// A 640 x 480 game on a 1280 x 1024 display in desktop full screen: the
// display is the target; 1024 x 640 / 480 = 1365 is wider than 1280, so the
// width rules: 1280 x 480 / 640 = 960 high, (1024 - 960) / 2 = 32 from the top.
TEST_F(FullScreenGeometryTest, SxgaDisplayLettersBoxTheGameTopAndBottom) {
  OneDisplay(1280, 1024, {{1280, 1024, 32, 60}});
  GraphicsSystem.resolutionModeRequested = 0;
  SelectFullScreenDisplayMode();
  EXPECT_EQ(GraphicsSystem.selectedMode.width, 1280);
  EXPECT_EQ(GraphicsSystem.selectedMode.height, 1024);
  ComputeFullScreenDestRect();
  EXPECT_EQ(GraphicsSystem.destLeft, 0);
  EXPECT_EQ(GraphicsSystem.destTop, 32);
  EXPECT_EQ(GraphicsSystem.destRight, 1280);
  EXPECT_EQ(GraphicsSystem.destBottom, 992);
  // The display's bottom-right game pixel: (1279, 32 + 959) back to (639, 479).
  int x = 0, y = 0;
  MapWindowPosToScreenPos(1279, 991, &x, &y);
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 479);
}

TEST(FullScreenFitTest, ScreenFitsTheTargetKeepingItsAspect) {
  struct Case {
    int screenWidth, screenHeight, targetWidth, targetHeight;
    BaseImageRect expected;
  };
  const Case cases[] = {
      {640, 480, 1280, 1024, {0, 32, 1280, 992}},     // wider than tall: bars above and below
      {640, 480, 1920, 1080, {240, 0, 1680, 1080}},   // 1080 x 4 / 3 = 1440 wide, bars left and right
      {640, 480, 640, 480, {0, 0, 640, 480}},         // the same size
      {640, 480, 1024, 768, {0, 0, 1024, 768}},       // the same aspect
      {800, 600, 1366, 768, {171, 0, 1195, 768}},     // 768 x 4 / 3 = 1024; (1366 - 1024) / 2 = 171
      {320, 240, 100, 1000, {0, 462, 100, 537}},      // 100 x 3 / 4 = 75; (1000 - 75) / 2 = 462
      {640, 480, 0, 1024, {0, 0, 0, 0}},              // no target
  };
  for (const Case& c : cases) {
    const BaseImageRect dest = FitScreenIntoTarget(c.screenWidth, c.screenHeight, c.targetWidth, c.targetHeight);
    SCOPED_TRACE(std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight));
    EXPECT_EQ(dest.left, c.expected.left);
    EXPECT_EQ(dest.top, c.expected.top);
    EXPECT_EQ(dest.right, c.expected.right);
    EXPECT_EQ(dest.bottom, c.expected.bottom);
  }
}

TEST_F(FullScreenGeometryTest, IntegerMultipleModeTakesTheSmallestFactor) {
  OneDisplay(1920, 1080, {{1920, 1440, 16, 60}, {1280, 960, 16, 60}, {800, 600, 16, 60}});
  GraphicsSystem.resolutionModeRequested = 2;
  SelectFullScreenDisplayMode();
  EXPECT_EQ(GraphicsSystem.selectedMode.width, 1280);
  EXPECT_EQ(GraphicsSystem.selectedMode.height, 960);
  EXPECT_EQ(GraphicsSystem.resolutionModeEffective, 3);   // k = 2
  ComputeFullScreenDestRect();
  EXPECT_EQ(GraphicsSystem.destRight, 1280);
  EXPECT_EQ(GraphicsSystem.destBottom, 960);
}

TEST_F(FullScreenGeometryTest, ModeChoicesByTable) {
  struct Case {
    const char* name;
    int requested;
    int desktopWidth, desktopHeight;
    std::vector<DisplayModeEntry> modes;
    int effective;
    DisplayModeEntry selected;
  };
  const std::vector<Case> cases = {
      // k = 1 at the screen's depth keeps mode 2.
      {"exact multiple", 2, 1920, 1080, {{640, 480, 32, 60}, {640, 480, 16, 60}}, 2, {640, 480, 16, 60}},
      // Only another depth is a multiple: taken, mode 3.
      {"other depth", 2, 1920, 1080, {{1280, 960, 32, 60}}, 3, {1280, 960, 32, 60}},
      // No multiple at all: mode 1, the desktop.
      {"no multiple", 2, 1920, 1080, {{1024, 768, 16, 60}}, 1, {1920, 1080, 32, 60}},
      // Mode 1 with a desktop smaller than the screen behaves as mode 3.
      {"small desktop", 1, 600, 400, {{800, 600, 16, 60}, {1024, 768, 32, 60}}, 3, {1024, 768, 32, 60}},
      // Mode 3 prefers the screen's depth when as large.
      {"largest", 3, 1920, 1080, {{1024, 768, 32, 60}, {1024, 768, 16, 60}, {800, 600, 16, 60}}, 3,
       {1024, 768, 16, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayInfo* display = AllocateDisplayList(1);
    display->right = display->width = display->desktopWidth = c.desktopWidth;
    display->bottom = display->height = display->desktopHeight = c.desktopHeight;
    display->colorBits = 32;
    display->refreshRate = 60;
    ASSERT_TRUE(AllocateDisplayModes(display, static_cast<int>(c.modes.size())));
    for (std::size_t i = 0; i < c.modes.size(); ++i) display->modes[i] = c.modes[i];
    GraphicsSystem.resolutionModeRequested = c.requested;
    SelectFullScreenDisplayMode();
    EXPECT_EQ(GraphicsSystem.resolutionModeEffective, c.effective);
    EXPECT_EQ(GraphicsSystem.selectedMode.width, c.selected.width);
    EXPECT_EQ(GraphicsSystem.selectedMode.height, c.selected.height);
    EXPECT_EQ(GraphicsSystem.selectedMode.colorBits, c.selected.colorBits);
  }
}

// Desktop full screen (window mode off, resolution mode 0) on the dummy
// 1024 x 768 display: the window covers the display and the 640 x 480
// screen fills it (768 x 640 / 480 = 1024: no bars). The screen's left half
// is red and its right half blue, so each frame corner shows its own half.
TEST_F(GraphicsStartTest, DesktopFullScreenWindowCoversTheDisplay) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  SetWindowModeFlag(0);
  ASSERT_EQ(ChangeFullScreenResolutionMode(0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(ClientWidth(), 1024);
  EXPECT_EQ(ClientHeight(), 768);
  for (int y = 0; y < 480; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(ScreenMemImg.pixels + static_cast<std::ptrdiff_t>(y) *
                                                                          ScreenMemImg.block->pitch);
    for (int x = 0; x < 640; ++x) row[x] = x < 320 ? 0xFF0000u : 0x0000FFu;
  }
  frames_.clear();
  ASSERT_EQ(PresentBackBuffer(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  const Frame& frame = frames_.back();
  ASSERT_EQ(frame.width, 1024);
  ASSERT_EQ(frame.height, 768);
  EXPECT_EQ(frame.At(0, 0), 0xFF0000u);
  EXPECT_EQ(frame.At(0, 767), 0xFF0000u);
  EXPECT_EQ(frame.At(1023, 0), 0x0000FFu);
  EXPECT_EQ(frame.At(1023, 767), 0x0000FFu);
  EXPECT_EQ(frame.At(400, 384), 0xFF0000u);   // left of the middle (512)
  EXPECT_EQ(frame.At(624, 384), 0x0000FFu);
}

// A present that clears the display after a mode change first has the
// window take its client size again: in desktop full screen the window,
// moved away meanwhile, covers the display once more.
TEST_F(GraphicsStartTest, BorderClearingPresentReappliesTheFullScreenWindowSize) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  SetWindowModeFlag(0);
  ASSERT_EQ(ChangeFullScreenResolutionMode(0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(ClientWidth(), 1024);
  // Moved and shrunk without the library's size processing hearing of it.
  MainWindow.sizeProcessing = 1;
  ASSERT_TRUE(::MoveWindow(MainWindow.mainWindow, 100, 50, 300, 200, TRUE));
  MainWindow.sizeProcessing = 0;
  ASSERT_EQ(ClientWidth(), 300);
  PresentBackBuffer();
  EXPECT_EQ(ClientWidth(), 300);   // no display-mode change: nothing to re-apply
  DisplayList.borderClearCount = 1;
  frames_.clear();
  PresentBackBuffer();
  EXPECT_EQ(DisplayList.borderClearCount, 0);
  EXPECT_EQ(ClientWidth(), 1024);
  EXPECT_EQ(ClientHeight(), 768);
  RECT window{};
  ::GetWindowRect(MainWindow.mainWindow, &window);
  EXPECT_EQ(window.left, 0);
  EXPECT_EQ(window.top, 0);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].width, 1024);
}

TEST_F(GraphicsStartTest, DisplayListComesFromTheLayer) {
  MakeWinApiTablePresent();
  ASSERT_EQ(EnumerateDisplays(), 0);
  ASSERT_EQ(DisplayList.count, 1);
  const DisplayInfo& display = DisplayList.displays[0];
  EXPECT_EQ(display.primary, 1);
  EXPECT_EQ(display.desktopWidth, 1024);
  EXPECT_EQ(display.desktopHeight, 768);
  EXPECT_EQ(display.colorBits, 32);
  EXPECT_EQ(display.dpiX, 96);
  EXPECT_EQ(std::u16string(display.name), u"\\\\.\\DISPLAY1");
  ASSERT_GE(display.modeCount, 1);
  EXPECT_EQ(display.modes[0].width, 1024);
  EXPECT_EQ(display.modes[0].colorBits, 32);
  EXPECT_TRUE(LogContains("ディスプレイ情報のセットアップ完了"));
}

TEST_F(GraphicsStartTest, DisplayModeChangeClearsTheDisplayForTenPresents) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  SetWindowModeFlag(0);
  ASSERT_EQ(ChangeFullScreenResolutionMode(1), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(DisplayList.modeChanged, 1);
  EXPECT_TRUE(LogContains("成功しました"));
  // The start presented seven frames, each counting down.
  ASSERT_EQ(frames_.size(), 7u);
  EXPECT_EQ(DisplayList.borderClearCount, 3);
  for (int i = 0; i < 3; ++i) PresentBackBuffer();
  EXPECT_EQ(DisplayList.borderClearCount, 0);
  PresentBackBuffer();
  EXPECT_EQ(DisplayList.borderClearCount, 0);
  // Each of those presents had the window take its client size again; in
  // exclusive full screen that leaves it alone and keeps no position request
  // for a later switch to a window.
  EXPECT_EQ(MainWindow.positionRequested, 0);
  // The desktop's mode comes back with the end.
  TerminateGraphicsSystem();
  EXPECT_EQ(DisplayList.modeChanged, 0);
}

TEST_F(GraphicsStartTest, RefusedModeFallsBackToThePreviousOne) {
  // Full screen changes the display's mode; the dummy display offers only
  // 32 bits, so a 16-bit screen cannot start there.
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  SetWindowModeFlag(0);
  ASSERT_EQ(ChangeFullScreenResolutionMode(1), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  RestartLog();
  EXPECT_EQ(ChangeGraphMode(800, 600, 16, 0), -1);
  EXPECT_EQ(GraphicsSystem.initialised, 1);
  EXPECT_EQ(GraphicsSystem.screenWidth, 640);
  EXPECT_EQ(GraphicsSystem.screenHeight, 480);
  EXPECT_EQ(GraphicsSystem.bitDepth, 32);
  EXPECT_EQ(ScreenMemImg.width, 640);
  EXPECT_EQ(GraphicsSystem.modeChangeRunning, 0);
  EXPECT_TRUE(LogContains("画面モードの変更に失敗しました"));
  EXPECT_TRUE(LogContains("画面モード変更処理は正常に終了しました"));
}

}  // namespace
