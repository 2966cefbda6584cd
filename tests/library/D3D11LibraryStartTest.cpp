// The whole library started headless on the Direct3D 11 back end, with the
// layer's modules offered through its test seam (a real device over the
// process's one GL context): what the start logs and chooses, the fall-backs
// to software drawing for smaller machines, the end, and the two ways a new
// screen size reaches the device.
//
// Expected texts and values come from the device's feature level: a device
// of level 11_0 draws into 8 targets at once and takes textures of 16384
// texels a side; the renderer text of the profile is the adapter's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphicsRunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsD3D11.h"
#include "MdGraphicsD3D11Screen.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "PlatformPresent.h"

namespace {

using namespace MdLib;

// DXGI format codes the profiles mask.
constexpr unsigned kFormatD24S8 = 45;
constexpr unsigned kFormatB8G8R8X8 = 88;

class D3D11LibraryStartTest : public graphics_run::GraphicsRunTest {
 protected:
  void SetUp() override {
    GraphicsRunTest::SetUp();
    savedBackEnd_ = Direct3D11BackEnd;
    savedStart_ = GraphicsStart;
    savedRestore_ = Direct3D11Restore;
    savedScreen_ = D3D11Screen;
    savedWindow_ = WindowGraphics;
    savedCaps_ = GraphicsDeviceCaps;
    savedTextureCaps_ = GraphTextureCaps;
    InstallDirect3D11();
  }
  void TearDown() override {
    GraphicsRunTest::TearDown();
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    Direct3D11BackEnd = savedBackEnd_;
    GraphicsStart = savedStart_;
    Direct3D11Restore = savedRestore_;
    D3D11Screen = savedScreen_;
    WindowGraphics = savedWindow_;
    GraphicsDeviceCaps = savedCaps_;
    GraphTextureCaps = savedTextureCaps_;
    GraphicsApiType = 0;
  }

  static void Offer(const Platform::GraphicsProfile& profile, bool forceNoGl = false) {
    Platform::GraphicsOptions options;
    options.offerDirect3D11 = true;
    options.forceNoGl = forceNoGl;
    options.profile = profile;
    Platform::SetGraphicsOptions(options);
  }

  bool LogHas(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }
  int LogCount(const std::string& text) const {
    const std::string log = ReadLog();
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }

  GraphicsBackEndHooks savedBackEnd_{};
  GraphicsStartHooks savedStart_{};
  GraphicsRestoreBackEndHooks savedRestore_{};
  D3D11ScreenHooks savedScreen_{};
  WindowGraphicsHooks savedWindow_{};
  GraphicsDeviceCapsInfo savedCaps_{};
  TextureDeviceCaps savedTextureCaps_{};
};

TEST_F(D3D11LibraryStartTest, StartLogsTheDeviceAndEndReleasesEverythingOnce) {
  Platform::GraphicsProfile profile;
  profile.renderer = "Md Test Renderer";
  Offer(profile);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GraphicsApiType, 2);
  EXPECT_EQ(GraphicsHardwareActive, 1);
  EXPECT_NE(D3D11Interfaces.Device, nullptr);
  for (const char* line : {"d3d11.dll の読み込み.... 成功", "Graphics Device:Md Test Renderer",
                           "使用する機能レベル:D3D_FEATURE_LEVEL_11_0", "同時にレンダリングできるバッファの数:8",
                           "最大テクスチャサイズ　幅:16384 高さ:16384"}) {
    EXPECT_TRUE(LogHas(line)) << line << "\n" << ReadLog();
  }
  EXPECT_EQ(GraphicsDeviceCaps.renderTargetNum, 8);
  // Level 11_0 textures: 16384 a side, any side length, not only squares.
  EXPECT_EQ(GraphTextureCaps.maxTextureWidth, 16384);
  EXPECT_EQ(GraphTextureCaps.maxTextureHeight, 16384);
  EXPECT_EQ(GraphTextureCaps.maxTextureSize, 16384);
  EXPECT_EQ(GraphTextureCaps.powerOfTwoRequired, 0);
  EXPECT_EQ(GraphTextureCaps.squareRequired, 0);
  EXPECT_STREQ(GraphicsDeviceCaps.apiName, "DirectX 11");
  // The start state: address mode 0 means clamp (3) on a device.
  EXPECT_EQ(DrawSettings.addressU[0], 3);
  // The start's presents come through the swap chain, at the screen size.
  ASSERT_FALSE(frames_.empty());
  EXPECT_EQ(frames_.back().width, 640);
  EXPECT_EQ(frames_.back().height, 480);

  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(GraphicsHardwareActive, 0);
  EXPECT_EQ(D3D11Interfaces.Device, nullptr);
  EXPECT_EQ(DisplayList.displays, nullptr);
  EXPECT_TRUE(LogHas("d3d11.dll の解放 1")) << ReadLog();
  EXPECT_TRUE(LogHas("Direct3D11 のオブジェクト合計数 : 0")) << ReadLog();
  // Ending again releases nothing a second time.
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  ASSERT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(LogCount("d3d11.dll の解放"), 1) << ReadLog();
  EXPECT_EQ(LogCount("Direct3D11 のオブジェクト合計数"), 1) << ReadLog();
}

// The multisample count kept in the device capabilities is the request the
// start reads and the value it writes back after fitting it to the device: a
// request of 4 gives the screen a multisample texture of that count, which
// each flip resolves; no request gives none.
TEST_F(D3D11LibraryStartTest, TheKeptMultisampleCountShapesTheScreen) {
  struct Case {
    int requested;
    bool multisampled;
    int kept;   // the count after the start
  };
  for (const Case& c : {Case{0, false, 1}, Case{4, true, 4}}) {
    SCOPED_TRACE(c.requested);
    Offer(Platform::GraphicsProfile{});
    GraphicsDeviceCaps.multiSampleCount = c.requested;
    GraphicsDeviceCaps.multiSampleQuality = 0;
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 2);
    EXPECT_EQ(GraphicsDeviceCaps.multiSampleCount, c.kept);
    ASSERT_NE(SubBackBufferD3D11.Texture, nullptr);
    ASSERT_EQ(SubBackBufferD3D11.MSTexture != nullptr, c.multisampled);
    if (c.multisampled) {
      D3D11_TEXTURE2D_DESC desc{};
      SubBackBufferD3D11.MSTexture->GetDesc(&desc);
      EXPECT_EQ(desc.SampleDesc.Count, 4u);
    }
    // The resolved picture still reaches the window at the screen size.
    frames_.clear();
    ASSERT_EQ(PresentSoftwareScreen(), 0);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].width, 640);
    EXPECT_EQ(frames_[0].height, 480);
    ASSERT_EQ(ShutdownLibrary(), 0);
  }
}

struct ProfileCase {
  const char* name;
  unsigned levelCap;
  std::vector<unsigned> masked;
  bool forceNoGl;
  int apiType;                      // the back end that runs
  std::vector<std::string> lines;   // each in the log
  std::vector<std::string> absent;  // none in the log
};

class D3D11ProfileTest : public D3D11LibraryStartTest, public testing::WithParamInterface<ProfileCase> {};

TEST_P(D3D11ProfileTest, TheStartFitsTheMachine) {
  const ProfileCase& c = GetParam();
  Platform::GraphicsProfile profile;
  profile.levelCap = c.levelCap;
  profile.maskedFormats = c.masked;
  Offer(profile, c.forceNoGl);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GraphicsApiType, c.apiType);
  EXPECT_EQ(GraphicsHardwareActive, c.apiType == 2 ? 1 : 0);
  for (const std::string& line : c.lines) EXPECT_TRUE(LogHas(line)) << line << "\n" << ReadLog();
  for (const std::string& line : c.absent) EXPECT_FALSE(LogHas(line)) << line << "\n" << ReadLog();
  // Either way the screen is shown at its size.
  ASSERT_FALSE(frames_.empty());
  EXPECT_EQ(frames_.back().width, 640);
  EXPECT_EQ(frames_.back().height, 480);
  ASSERT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(D3D11Interfaces.Device, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, D3D11ProfileTest,
    testing::Values(
        // Level 10_0 is below the 11_0 the back end asks for.
        ProfileCase{"LevelCap10_0", 0xa000, {}, false, 0,
                    {"ID3D11Device オブジェクトを取得します.... 失敗"}, {"使用する機能レベル"}},
        // 32-bit colour falls back to the 16-bit class's format (B5G6R5 is the first it tries).
        ProfileCase{"NoB8G8R8X8", 0, {kFormatB8G8R8X8}, false, 2,
                    {"32bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です"}, {}},
        // Only the 24-bit triple falls back (to 16 bits); the 32-bit one keeps D32.
        ProfileCase{"NoD24S8", 0, {kFormatD24S8}, false, 2,
                    {"24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です",
                     "32bit Zバッファフォーマットは DXGI_FORMAT_D32_FLOAT です"},
                    {}},
        // Without GL no device starts. (Whether "d3d11.dll" itself is refused
        // depends on whether an earlier test of this process loaded it: the
        // layer keeps a module it once started.)
        ProfileCase{"NoGl", 0, {}, true, 0, {}, {"Graphics Device:"}}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST_F(D3D11LibraryStartTest, AModeChangeKeepingTheDeviceResizesTheSwapChain) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ID3D11Device* const device = D3D11Interfaces.Device;
  IDXGISwapChain* const swapChain = OutputWindowsD3D11.Windows[0].SwapChain;
  GraphicsSystem.modeChangeRunning = 1;
  GraphicsSystem.keepDeviceOnModeChange = 1;
  EXPECT_EQ(RestoreOrChangeGraphicsSetup(1, 800, 600, 32, 0), 0);
  GraphicsSystem.modeChangeRunning = 0;
  GraphicsSystem.keepDeviceOnModeChange = 0;
  EXPECT_EQ(D3D11Interfaces.Device, device);
  // In a window only the buffers change size: the swap chain stays.
  EXPECT_EQ(OutputWindowsD3D11.Windows[0].SwapChain, swapChain);
  EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Width, 800u);
  EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Height, 600u);
  EXPECT_EQ(GraphicsSystem.screenWidth, 800);
  EXPECT_EQ(GraphicsSystem.screenHeight, 600);
  EXPECT_EQ(LogCount("d3d11.dll の読み込み"), 1);
}

TEST_F(D3D11LibraryStartTest, ChangeGraphModeStartsANewDeviceAtTheNewSize) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ASSERT_EQ(ChangeGraphMode(800, 600, 32, 0), 0);
  EXPECT_EQ(GraphicsApiType, 2);
  // The old device ended with everything released; a new one started.
  EXPECT_EQ(LogCount("d3d11.dll の読み込み.... 成功"), 2) << ReadLog();
  EXPECT_EQ(LogCount("Direct3D11 のオブジェクト合計数 : 0"), 1) << ReadLog();
  // The window takes the new client size once the mode change is done: the
  // next present is a frame of 800 x 600 from the new swap chain.
  frames_.clear();
  ASSERT_EQ(PresentSoftwareScreen(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].width, 800);
  EXPECT_EQ(frames_[0].height, 600);
}

}  // namespace
