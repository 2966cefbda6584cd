// The Direct3D 11 back end's output windows and flip on the layer's own
// device: registration of windows, the flip into a window whose client size
// differs from the screen, and the full-screen state that the window's
// activation switches.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11TestSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"
#include "Win32D3D11.h"
#include "Win32Dxgi.h"
#include "Win32User.h"

namespace MD_FILE_LOCAL {

using MdLib::D3D11Interfaces;
using MdLib::D3D11ObjectType;
using MdLib::OutputWindowsD3D11;

struct Frame {
  HWND window;
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
};

class D3D11ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMainWindow_ = MdLib::MainWindow;
    savedGraphics_ = MdLib::GraphicsSystem;
    savedWindowGraphics_ = MdLib::WindowGraphics;
    savedBackEnd_ = MdLib::Direct3D11BackEnd;
    savedStart_ = MdLib::GraphicsStart;
    savedRestore_ = MdLib::Direct3D11Restore;
    savedInitialised_ = MdLib::LibrarySystem.initialised;
    savedDrawSettings_ = MdLib::DrawSettings;
    ASSERT_TRUE(D3D11Test::OfferDirect3D11());
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device_, nullptr, &context_),
              S_OK);
    ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory_)), S_OK);
    D3D11Interfaces.Device = device_;
    D3D11Interfaces.Context = context_;
    D3D11Interfaces.Factory = factory_;
    D3D11Interfaces.Factory1 = factory_;
    D3D11Interfaces.Factory2 = factory_;
    MdLib::GraphicsSystem.screenWidth = 640;
    MdLib::GraphicsSystem.screenHeight = 480;
    MdLib::GraphicsSystem.vsyncWaitOff = 1;
    MdLib::MainWindow.windowed = 1;
    MdLib::MainWindow.active = 1;
    for (int type = 0; type < MdLib::D3D11_OBJECT_TYPE_NUM; ++type) {
      countsBefore_.push_back(MdLib::GetD3D11ObjectCount(static_cast<D3D11ObjectType>(type)));
    }
    Platform::SetFrameObserver([this](const Platform::PresentedFrame& frame) {
      frames_.push_back(Frame{frame.window, frame.width, frame.height,
                              std::vector<std::uint32_t>(frame.pixels, frame.pixels + frame.width * frame.height)});
    });
  }

  void TearDown() override {
    Platform::SetFrameObserver({});
    MdLib::ReleaseSubBackBufferD3D11();
    for (int i = 0; i < MdLib::OUTPUT_WINDOW_D3D11_MAX; ++i) {
      if (OutputWindowsD3D11.Windows[i].InUse) {
        if (OutputWindowsD3D11.Windows[i].FullScreen || i == 0) {
          MdLib::SetFullscreenStateD3D11(0);
        }
        MdLib::ReleaseOutputWindowD3D11(nullptr, i);
      }
    }
    // Nothing the tests made is left over.
    for (int type = 0; type < MdLib::D3D11_OBJECT_TYPE_NUM && type < static_cast<int>(countsBefore_.size()); ++type) {
      EXPECT_EQ(MdLib::GetD3D11ObjectCount(static_cast<D3D11ObjectType>(type)), countsBefore_[type]) << type;
    }
    EXPECT_EQ(OutputWindowsD3D11.Count, 0);
    OutputWindowsD3D11 = MdLib::OutputWindowTableD3D11{};
    MdLib::SubBackBufferD3D11 = MdLib::SubBackBufferD3D11State{};
    D3D11Interfaces = MdLib::D3D11InterfaceState{};
    for (HWND window : windows_) DestroyWindow(window);
    if (factory_ != nullptr) factory_->Release();
    if (context_ != nullptr) context_->Release();
    if (device_ != nullptr) device_->Release();
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    MdLib::MainWindow = savedMainWindow_;
    MdLib::GraphicsSystem = savedGraphics_;
    MdLib::WindowGraphics = savedWindowGraphics_;
    MdLib::Direct3D11BackEnd = savedBackEnd_;
    MdLib::GraphicsStart = savedStart_;
    MdLib::Direct3D11Restore = savedRestore_;
    MdLib::LibrarySystem.initialised = savedInitialised_;
    MdLib::D3D11Screen = MdLib::D3D11ScreenHooks{};
    MdLib::DrawSettings = savedDrawSettings_;
  }

  // Texel (x, y) of a texture of `bytes` bytes per texel, through a staging copy.
  std::vector<unsigned char> Texel(ID3D11Texture2D* texture, unsigned x, unsigned y, unsigned bytes) {
    return D3D11Test::ReadTexel(device_, context_, texture, x, y, bytes);
  }

  HWND Window(int width, int height) {
    HWND window = D3D11Test::MakeTestWindow(width, height);
    if (window != nullptr) windows_.push_back(window);
    return window;
  }

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  IDXGIFactory2* factory_ = nullptr;
  std::vector<HWND> windows_;
  std::vector<int> countsBefore_;
  std::vector<Frame> frames_;
  MdLib::MainWindowState savedMainWindow_{};
  MdLib::GraphicsSystemState savedGraphics_{};
  MdLib::WindowGraphicsHooks savedWindowGraphics_{};
  MdLib::GraphicsBackEndHooks savedBackEnd_{};
  MdLib::GraphicsStartHooks savedStart_{};
  MdLib::GraphicsRestoreBackEndHooks savedRestore_{};
  int savedInitialised_ = 0;
  MdLib::DrawSettingsInfo savedDrawSettings_{};
};

// The same window twice is the same record; once 256 records are in use a
// further window gets -1 and keeps no swap chain behind.
TEST_F(D3D11ScreenTest, AWindowRegisteredTwiceKeepsItsRecordAndThe257thFails) {
  HWND mainWindow = Window(640, 480);
  HWND copyWindow = Window(320, 200);
  HWND lastWindow = Window(64, 64);
  ASSERT_NE(mainWindow, nullptr);
  ASSERT_NE(copyWindow, nullptr);
  ASSERT_NE(lastWindow, nullptr);

  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(mainWindow, 1), 0);
  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(mainWindow, 1), 0);
  EXPECT_EQ(OutputWindowsD3D11.Count, 1);
  // The main window's chain has the screen's size; another window's its client size.
  EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Width, 640u);
  EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Height, 480u);
  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(copyWindow, 0), 1);
  EXPECT_EQ(OutputWindowsD3D11.Windows[1].BufferTextureDesc.Width, 320u);
  EXPECT_EQ(OutputWindowsD3D11.Windows[1].BufferTextureDesc.Height, 200u);
  EXPECT_EQ(OutputWindowsD3D11.Windows[1].SwapChainDesc.OutputWindow, copyWindow);
  EXPECT_EQ(OutputWindowsD3D11.Count, 2);

  // Records 2..255 taken by windows that stand for others.
  for (int i = 2; i < MdLib::OUTPUT_WINDOW_D3D11_MAX; ++i) {
    OutputWindowsD3D11.Windows[i].InUse = 1;
    OutputWindowsD3D11.Windows[i].SwapChainDesc.OutputWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10000 + i));
  }
  OutputWindowsD3D11.Count = MdLib::OUTPUT_WINDOW_D3D11_MAX;
  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(lastWindow, 0), -1);
  // A registered window is still found in a full table.
  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(copyWindow, 0), 1);
  for (int i = 2; i < MdLib::OUTPUT_WINDOW_D3D11_MAX; ++i) OutputWindowsD3D11.Windows[i] = MdLib::OutputWindowD3D11{};
  OutputWindowsD3D11.Count = 2;

  // The refused window holds no chain: it can be registered now.
  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(lastWindow, 0), 2);
  // No window, no swap chain: -1, and the record stays free.
  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(nullptr, 0), -1);
  EXPECT_EQ(OutputWindowsD3D11.Count, 3);
  EXPECT_EQ(OutputWindowsD3D11.Windows[3].InUse, 0);
  EXPECT_EQ(OutputWindowsD3D11.Windows[3].SwapChain, nullptr);
  // Releasing by window finds the record; an unknown window or a free index fails.
  EXPECT_EQ(MdLib::ReleaseOutputWindowD3D11(copyWindow, -1), 0);
  EXPECT_EQ(MdLib::ReleaseOutputWindowD3D11(copyWindow, -1), -1);
  EXPECT_EQ(MdLib::ReleaseOutputWindowD3D11(nullptr, 1), -1);
  EXPECT_EQ(MdLib::ReleaseOutputWindowD3D11(nullptr, 256), -1);
  EXPECT_EQ(OutputWindowsD3D11.Count, 2);
  // The freed record is taken again.
  EXPECT_EQ(MdLib::RegisterOutputWindowD3D11(copyWindow, 0), 1);
}

// A 640 x 480 screen in a 1280 x 960 client: the flip resizes the chain's
// buffers to the client and, since they no longer match the sub back buffer,
// clears them with the background colour before presenting.
TEST_F(D3D11ScreenTest, TheFlipFollowsTheClientSizeAndClearsWithTheBackgroundColour) {
  HWND mainWindow = Window(1280, 960);
  ASSERT_NE(mainWindow, nullptr);
  MdLib::MainWindow.clientRect = RECT{0, 0, 1280, 960};
  MdLib::GraphicsSystem.backgroundColor[0] = 10;
  MdLib::GraphicsSystem.backgroundColor[1] = 20;
  MdLib::GraphicsSystem.backgroundColor[2] = 30;
  MdLib::GraphicsSystem.backgroundColor[3] = 255;
  ASSERT_EQ(MdLib::RegisterOutputWindowD3D11(mainWindow, 1), 0);
  ASSERT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Width, 640u);

  frames_.clear();
  ASSERT_EQ(MdLib::ScreenFlipD3D11(), 0);
  EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Width, 1280u);
  EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Height, 960u);
  EXPECT_EQ(MdLib::SubBackBufferD3D11.Width, 640);
  EXPECT_EQ(MdLib::SubBackBufferD3D11.Height, 480);
  EXPECT_NE(MdLib::SubBackBufferD3D11.Texture, nullptr);
  ASSERT_EQ(frames_.size(), 1u);
  const Frame& frame = frames_[0];
  EXPECT_EQ(frame.window, mainWindow);
  ASSERT_EQ(frame.width, 1280);
  ASSERT_EQ(frame.height, 960);
  // XRGB8: red 10 (0x0A), green 20 (0x14), blue 30 (0x1E).
  int wrong = 0;
  for (std::uint32_t pixel : frame.pixels) wrong += (pixel & 0xFFFFFFu) != 0x0A141Eu ? 1 : 0;
  EXPECT_EQ(wrong, 0);

  // A window that no longer exists skips the flip with 0 and presents nothing.
  DestroyWindow(mainWindow);
  windows_.clear();
  frames_.clear();
  EXPECT_EQ(MdLib::ScreenFlipD3D11(), 0);
  EXPECT_TRUE(frames_.empty());
}

// The window's activation in exclusive full screen puts the main chain into
// full-screen state, and its deactivation takes it out again, through the
// window's entry as the back end's installation fills it.
TEST_F(D3D11ScreenTest, ActivationInExclusiveFullScreenEntersFullScreenState) {
  SDL_DisplayMode mode{};
  ASSERT_EQ(SDL_GetDisplayMode(0, 0, &mode), 0) << SDL_GetError();
  MdLib::GraphicsSystem.screenWidth = mode.w;
  MdLib::GraphicsSystem.screenHeight = mode.h;
  HWND mainWindow = Window(mode.w, mode.h);
  ASSERT_NE(mainWindow, nullptr);
  ASSERT_EQ(MdLib::RegisterOutputWindowD3D11(mainWindow, 1), 0);
  ASSERT_EQ(OutputWindowsD3D11.MainFullScreen, 0);

  MdLib::MainWindow.windowed = 0;
  MdLib::MainWindow.active = 0;
  MdLib::MainWindow.mainWindow = mainWindow;
  MdLib::LibrarySystem.initialised = 1;
  MdLib::WindowGraphics.getEffectiveResolutionMode = [] { return 1; };
  MdLib::WindowGraphics.graphicsApiType = [] { return 2; };
  MdLib::WindowGraphics.setFullscreenStateD3D11 = nullptr;
  ASSERT_EQ(MdLib::InstallDirect3D11(), 0);

  ASSERT_EQ(MdLib::HandleWindowActivation(WA_ACTIVE, 0, 0, 0), 0);
  EXPECT_EQ(OutputWindowsD3D11.MainFullScreen, 1);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(OutputWindowsD3D11.Windows[0].SwapChain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Windowed, FALSE);

  ASSERT_EQ(MdLib::HandleWindowActivation(WA_INACTIVE, 0, 0, 0), 0);
  EXPECT_EQ(OutputWindowsD3D11.MainFullScreen, 0);
  ASSERT_EQ(OutputWindowsD3D11.Windows[0].SwapChain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Windowed, TRUE);
  // Asking again for the state it is in changes nothing.
  EXPECT_EQ(MdLib::SetFullscreenStateD3D11(0), 0);
  EXPECT_EQ(OutputWindowsD3D11.MainFullScreen, 0);
}

// A window's buffers follow a resize; switching between windowed and full
// screen makes the chain again: at the display mode's size in full-screen
// state, then at the screen's size on the desktop.
TEST_F(D3D11ScreenTest, BuffersResizeAndTheChainIsMadeAgainForFullScreen) {
  SDL_DisplayMode mode{};
  ASSERT_EQ(SDL_GetDisplayMode(0, 0, &mode), 0) << SDL_GetError();
  ASSERT_GE(mode.w, 640);
  ASSERT_GE(mode.h, 480);
  HWND mainWindow = Window(640, 480);
  ASSERT_NE(mainWindow, nullptr);
  ASSERT_EQ(MdLib::RegisterOutputWindowD3D11(mainWindow, 1), 0);
  const MdLib::OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];

  EXPECT_EQ(MdLib::ResizeOutputWindowBufferD3D11(0, 800, 600), 0);
  EXPECT_EQ(main.BufferTextureDesc.Width, 800u);
  EXPECT_EQ(main.BufferTextureDesc.Height, 600u);
  EXPECT_NE(main.BufferRTV, nullptr);
  // A zero size or a bad record changes nothing.
  EXPECT_EQ(MdLib::ResizeOutputWindowBufferD3D11(0, 0, 600), -1);
  EXPECT_EQ(MdLib::ResizeOutputWindowBufferD3D11(256, 800, 600), -1);
  EXPECT_EQ(MdLib::ResizeOutputWindowBufferD3D11(5, 800, 600), -1);
  EXPECT_EQ(main.BufferTextureDesc.Width, 800u);

  // Full screen, resolution mode 1 on a desktop larger than the screen: the desktop's mode.
  MdLib::MainWindow.windowed = 0;
  MdLib::GraphicsSystem.resolutionModeRequested = 1;
  MdLib::GraphicsSystem.resolutionModeEffective = 1;
  ASSERT_EQ(MdLib::RecreateOutputWindowD3D11(0), 0);
  EXPECT_EQ(main.FullScreen, 1);
  EXPECT_EQ(OutputWindowsD3D11.MainFullScreen, 1);
  EXPECT_EQ(main.BufferTextureDesc.Width, static_cast<UINT>(mode.w));
  EXPECT_EQ(main.BufferTextureDesc.Height, static_cast<UINT>(mode.h));
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(main.SwapChain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Windowed, FALSE);

  MdLib::MainWindow.windowed = 1;
  ASSERT_EQ(MdLib::RecreateOutputWindowD3D11(0), 0);
  EXPECT_EQ(main.FullScreen, 0);
  EXPECT_EQ(OutputWindowsD3D11.MainFullScreen, 0);
  EXPECT_EQ(main.BufferTextureDesc.Width, 640u);
  EXPECT_EQ(main.BufferTextureDesc.Height, 480u);
  ASSERT_EQ(main.SwapChain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Windowed, TRUE);
  EXPECT_EQ(OutputWindowsD3D11.Count, 1);
  EXPECT_EQ(MdLib::RecreateOutputWindowD3D11(256), -1);
}

// Clearing the screen clears what the library draws into: the sub back
// buffer (its multisample texture when there is one, which the flip then
// resolves into the sub back buffer), else the chain's back buffer.
int g_sampleCount = 1;

TEST_F(D3D11ScreenTest, ClearingTheScreenFillsTheDrawTargetWithTheBackgroundColour) {
  HWND mainWindow = Window(640, 480);
  ASSERT_NE(mainWindow, nullptr);
  ASSERT_EQ(MdLib::RegisterOutputWindowD3D11(mainWindow, 1), 0);
  MdLib::GraphicsSystem.backgroundColor[0] = 10;
  MdLib::GraphicsSystem.backgroundColor[1] = 20;
  MdLib::GraphicsSystem.backgroundColor[2] = 30;
  MdLib::GraphicsSystem.backgroundColor[3] = 255;
  MdLib::DrawSettings.targetSlots[0] = MdLib::RenderTargetSlot{MdLib::DRAW_TARGET_BACK, 0, 0};
  MdLib::D3D11Screen.queryMultiSample = [](int* count, int* quality) {
    *count = g_sampleCount;
    *quality = 0;
  };
  const std::vector<unsigned char> background{10, 20, 30, 255};  // R8G8B8A8 bytes

  // Without a sub back buffer the chain's buffer is the screen.
  ASSERT_EQ(MdLib::ClearDrawScreenD3D11(nullptr), 0);
  EXPECT_EQ(Texel(OutputWindowsD3D11.Windows[0].BufferTexture, 639, 479, 4), background);

  for (int samples : {1, 4}) {
    SCOPED_TRACE(samples);
    g_sampleCount = samples;
    ASSERT_EQ(MdLib::CreateSubBackBufferD3D11(), 0);
    const MdLib::SubBackBufferD3D11State& sub = MdLib::SubBackBufferD3D11;
    EXPECT_EQ(sub.MSTexture != nullptr, samples > 1);
    ASSERT_EQ(MdLib::ClearDrawScreenD3D11(nullptr), 0);
    ASSERT_EQ(MdLib::ScreenFlipD3D11(), 0);
    EXPECT_EQ(Texel(sub.Texture, 0, 0, 4), background);
    EXPECT_EQ(Texel(sub.Texture, 639, 479, 4), background);
    MdLib::ReleaseSubBackBufferD3D11();
  }
}

// A screen drawn in software reaches the sub back buffer at each flip: a
// 32-bit ARGB screen as it is into a B8G8R8A8 texture; the 16-bit screen of
// standard format 1 (red 0xF800, green 0x07C0, blue 0x003E) converted into
// the X1R5G5B5 layout of a B5G5R5A1 texture (red 0x7C00, green 0x03E0, blue 0x001F).
struct SoftwareScreen {
  int standardFormat;
  std::vector<std::uint32_t> pixels;
  int pitch;
};
SoftwareScreen g_softwareScreen;

TEST_F(D3D11ScreenTest, ASoftwareScreenIsUploadedInTheTexturesFormat) {
  struct Case {
    int standardFormat;
    int bytes;
    std::uint32_t screen[3];    // red, green, blue in the screen's format
    DXGI_FORMAT texture;
    bool converted;
    std::uint32_t expected[3];  // the same in the texture's format
  };
  const Case cases[] = {
      {4, 4, {0x00FF0000u, 0x0000FF00u, 0x000000FFu}, DXGI_FORMAT_B8G8R8A8_UNORM, false,
       {0x00FF0000u, 0x0000FF00u, 0x000000FFu}},
      {1, 2, {0xF800u, 0x07C0u, 0x003Eu}, DXGI_FORMAT_B5G5R5A1_UNORM, true, {0x7C00u, 0x03E0u, 0x001Fu}},
  };
  HWND mainWindow = Window(640, 480);
  ASSERT_NE(mainWindow, nullptr);
  ASSERT_EQ(MdLib::RegisterOutputWindowD3D11(mainWindow, 1), 0);
  MdLib::D3D11Screen.colorFormatOfDxgiFormat = [](DXGI_FORMAT format) -> const MdLib::ColorFormat* {
    // B5G5R5A1 holds what standard format 2 (X1R5G5B5) holds.
    return format == DXGI_FORMAT_B5G5R5A1_UNORM ? MdLib::GetStandardColorFormat(2) : nullptr;
  };
  MdLib::D3D11Screen.querySoftwareScreen = [](int* standardFormat, const void** pixels, int* pitch) {
    *standardFormat = g_softwareScreen.standardFormat;
    *pixels = g_softwareScreen.pixels.data();
    *pitch = g_softwareScreen.pitch;
    return 1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standardFormat);
    // Each row: red, green, blue, then zeros.
    g_softwareScreen.standardFormat = c.standardFormat;
    g_softwareScreen.pitch = 1300 * 4;  // a padded row: the upload must follow the image's own pitch
    g_softwareScreen.pixels.assign(static_cast<std::size_t>(1300) * 480, 0);
    for (int y = 0; y < 480; ++y) {
      auto* row = reinterpret_cast<unsigned char*>(g_softwareScreen.pixels.data()) + static_cast<std::size_t>(y) * g_softwareScreen.pitch;
      for (int i = 0; i < 3; ++i) std::memcpy(row + i * c.bytes, &c.screen[i], static_cast<std::size_t>(c.bytes));
    }
    ASSERT_EQ(MdLib::ScreenFlipD3D11(), 0);
    const MdLib::SubBackBufferD3D11State& sub = MdLib::SubBackBufferD3D11;
    ASSERT_NE(sub.Texture, nullptr);
    EXPECT_EQ(sub.Format, c.texture);
    EXPECT_EQ(sub.ConvertBuffer != nullptr, c.converted);
    EXPECT_EQ(sub.RTV, nullptr);  // nothing draws into a software screen's texture
    for (int i = 0; i < 3; ++i) {
      for (unsigned y : {0u, 479u}) {
        const std::vector<unsigned char> texel = Texel(sub.Texture, static_cast<unsigned>(i), y, static_cast<unsigned>(c.bytes));
        ASSERT_EQ(texel.size(), static_cast<std::size_t>(c.bytes));
        std::uint32_t value = 0;
        std::memcpy(&value, texel.data(), texel.size());
        if (c.bytes == 2) value &= 0x7FFFu;  // the alpha bit is not part of the picture
        EXPECT_EQ(value, c.expected[i]) << "pixel " << i << " row " << y;
      }
    }
    MdLib::ReleaseSubBackBufferD3D11();
  }
}

}  // namespace
