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

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "D3D11RunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdWindow.h"
#include "MdSystem.h"
#include "PlatformPresent.h"
#include "Win32Kernel.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// DXGI format codes the profiles mask.
constexpr unsigned kFormatD24S8 = 45;
constexpr unsigned kFormatB8G8R8X8 = 88;

using D3D11LibraryStartTest = d3d11_run::D3D11RunTest;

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

// Each start step's result ends its own announcement's line, and a message
// that carries its own line break is followed by the next line, not by an
// empty one: after a start, and after a sub back buffer refused at its
// texture (the 640 x 480 screen, DXGI format 28, R8G8B8A8_UNORM). The log
// writes each line break as CR LF.
TEST_F(D3D11LibraryStartTest, EachStepsResultEndsItsAnnouncementsLine) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  for (const char* line : {"API CreateDXGIFactory2 のアドレスを取得します.... 成功\r\n",
                           "IDXGIFactory2 を作成します.... 成功\r\n",
                           "API CreateDXGIFactory6 のアドレスを取得します.... 成功\r\n",
                           "標準描画用の頂点バッファの作成.... 成功\r\n"}) {
    EXPECT_TRUE(LogHas(line)) << line << "\n" << ReadLog();
  }
  EXPECT_FALSE(LogHas("\r\n\r\n")) << ReadLog();

  ASSERT_EQ(ReleaseSubBackBufferD3D11(), 0);
  D3D11WrapFaultSeam.FailTexture2DCreates = 1;
  EXPECT_EQ(CreateSubBackBufferD3D11(), -1);
  D3D11WrapFaultSeam = D3D11WrapFaults{};
  EXPECT_TRUE(LogHas(":サブバックバッファ用テクスチャの作成に失敗しました  Format:28  SizeX:640  SizeY:480 \r\n"))
      << ReadLog();
  EXPECT_FALSE(LogHas("\r\n\r\n")) << ReadLog();
  ASSERT_EQ(ShutdownLibrary(), 0);
}

// A start refused at a module ends as every failed start does, through the
// device's end: the announcement ends in "失敗" on its own line, the end's
// object counts follow, and the library draws in software. While the test
// holds "d3d11.dll", a layer that no longer offers Direct3D 11 refuses
// "dxgi.dll" alone.
TEST_F(D3D11LibraryStartTest, AStartRefusedAtAModuleEndsWithTheObjectCounts) {
  struct Case {
    const char* refused;
    bool holdD3D11;
  };
  for (const Case& c : {Case{"d3d11.dll の読み込み.... 失敗\r\n", false},
                        Case{"dxgi.dll の読み込み.... 失敗\r\n", true}}) {
    SCOPED_TRACE(c.refused);
    HMODULE held = nullptr;
    if (c.holdD3D11) {
      Offer(Platform::GraphicsProfile{});
      held = LoadLibraryW(u"d3d11.dll");
      ASSERT_NE(held, nullptr);
    }
    Platform::GraphicsOptions none;
    none.offerDirect3D11 = Platform::Direct3DOffer::Never;
    none.offerDirect3D9 = Platform::Direct3DOffer::Never;
    Platform::SetGraphicsOptions(none);
    ASSERT_EQ(InitializeLibrary(), 0);
    if (held != nullptr) FreeLibrary(held);
    EXPECT_EQ(GraphicsApiType, 0);
    EXPECT_EQ(D3D11Interfaces.Device, nullptr);
    const std::string log = ReadLog();
    const std::size_t refused = log.find(c.refused);
    ASSERT_NE(refused, std::string::npos) << log;
    EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0", refused), std::string::npos) << log;
    ASSERT_EQ(ShutdownLibrary(), 0);
    RestartLog();
  }
}

// The start makes the batch's buffer and the seven constant buffers, sets
// the cache's start values on the device and leaves the batch mapped; the
// front end's fog and lighting reach the cache; the end lets all of it go
// and forgets the cache. Start values: material diffuse (0.8, 0.8, 0.8, 1),
// ambient (0.8, 0.8, 0.8, 0), specular 0, power 20, global ambient 0, so
// common units 168..171 = 0.8, 0.8, 0.8, 1; 172..179 = 0; 180 = 20.
TEST_F(D3D11LibraryStartTest, TheStartSetsUpTheBatchAndTheStateCache) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  EXPECT_TRUE(LogHas("各種シェーダー用定数バッファの作成.... 成功")) << ReadLog();
  EXPECT_EQ(ConstantBufferList.Count, 7);
  ASSERT_NE(CommonConstantsD3D11, nullptr);
  EXPECT_NE(VertexBatch.MappedBase, nullptr);
  const float expected[13] = {0.8f, 0.8f, 0.8f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 20.0f};
  for (int unit = 168; unit <= 180; ++unit) {
    EXPECT_EQ(*ConstantUnitsD3D11(CommonConstantsD3D11, unit), expected[unit - 168]) << unit;
  }
  EXPECT_EQ(D3D11State.material.ambient[0], 0.8f);
  EXPECT_EQ(D3D11State.viewport.Width, 640.0f);
  EXPECT_EQ(D3D11State.viewport.Height, 480.0f);
  EXPECT_NE(D3D11State.renderTargetView[0], nullptr);
  EXPECT_NE(D3D11State.currentBlend, nullptr);
  EXPECT_NE(D3D11State.currentRasterizer, nullptr);
  EXPECT_NE(D3D11State.currentDepthStencil, nullptr);
  EXPECT_NE(D3D11State.boundSampler[15], nullptr);

  DrawSettings.fogEnable = 1;
  EXPECT_EQ(ApplyFogEnableToDevice(), 0);
  EXPECT_EQ(D3D11State.fogEnable, 1);
  DrawSettings.fogEnable = 0;
  ApplyFogEnableToDevice();
  EXPECT_EQ(SetLightingEnable(0), 0);
  EXPECT_EQ(D3D11State.lightingEnable, 0);
  EXPECT_EQ(FlushVertexBatch(0), 0);

  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(ConstantBufferList.Count, 0);
  EXPECT_EQ(CommonConstantsD3D11, nullptr);
  EXPECT_EQ(VertexBatch.Buffer, nullptr);
  EXPECT_EQ(D3D11State.currentBlend, nullptr);
  EXPECT_EQ(D3D11State.renderTargetView[0], nullptr);
  EXPECT_TRUE(LogHas("Direct3D11 のオブジェクト合計数 : 0")) << ReadLog();
  ASSERT_EQ(ShutdownLibrary(), 0);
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

// The start makes the base shaders, their input layouts, the brightness
// volume and the transfer's objects, in that order around the constant
// buffers, and marks the shaders ready; the end of the graphics releases
// every one of them and frees the unpacked code, the shaders no longer ready.
TEST_F(D3D11LibraryStartTest, TheStartMakesTheBuiltInShadersAndTheGraphicsEndTakesThemAway) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  EXPECT_EQ(GraphicsSystem.shadersReady, 1);
  const std::string log = ReadLog();
  const char* const steps[] = {"シェーダーコード関係の初期化.... 成功", "各種シェーダー用定数バッファの作成.... 成功",
                               "各種 ID3D11InputLayout の作成.... 成功", "画像の単純転送処理の初期化... 成功"};
  std::size_t last = 0;
  for (const char* step : steps) {
    const std::size_t at = log.find(step);
    ASSERT_NE(at, std::string::npos) << step << "\n" << log;
    EXPECT_GT(at, last) << step;
    last = at;
  }
  EXPECT_NE(ShaderObjectsD3D11.BaseVertexShaders[0], nullptr);
  EXPECT_NE(ShaderObjectsD3D11.SimpleTransferPixelShader, nullptr);
  EXPECT_NE(InputLayoutsD3D11.BaseInputLayouts[6], nullptr);
  EXPECT_NE(InputLayoutsD3D11.SimpleTransfer8InputLayout, nullptr);
  EXPECT_NE(StretchRectObjectsD3D11.PointSampler, nullptr);
  EXPECT_NE(StretchRectObjectsD3D11.DepthStencilState, nullptr);
  EXPECT_NE(BrightnessVolumeD3D11.View, nullptr);
  EXPECT_EQ(ShaderCodeD3D11.BaseSetup, 1);
  ASSERT_EQ(SetupNormal3DShaderCodeD3D11(), 1);

  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(GraphicsSystem.shadersReady, 0);
  EXPECT_EQ(ShaderObjectsD3D11.BaseVertexShaders[0], nullptr);
  EXPECT_EQ(ShaderObjectsD3D11.SimpleTransferPixelShader, nullptr);
  EXPECT_EQ(InputLayoutsD3D11.BaseInputLayouts[6], nullptr);
  EXPECT_EQ(InputLayoutsD3D11.SimpleTransfer8InputLayout, nullptr);
  EXPECT_EQ(StretchRectObjectsD3D11.PointSampler, nullptr);
  EXPECT_EQ(StretchRectObjectsD3D11.DepthStencilState, nullptr);
  EXPECT_EQ(BrightnessVolumeD3D11.View, nullptr);
  EXPECT_EQ(BrightnessVolumeD3D11.Texture, nullptr);
  EXPECT_EQ(ShaderCodeD3D11.BaseSetup, 0);
  EXPECT_EQ(ShaderCodeD3D11.BaseImage, nullptr);
  EXPECT_EQ(ShaderCodeD3D11.Normal3DSetup, 0);
  EXPECT_EQ(ShaderCodeD3D11.Normal3DImage, nullptr);
  EXPECT_TRUE(LogHas("Direct3D11 のオブジェクト合計数 : 0")) << ReadLog();
  ASSERT_EQ(ShutdownLibrary(), 0);
}

// A start whose transfer objects cannot be made (the first state object the
// start asks for is the transfer's opaque blend) ends the device with what
// the earlier steps made and draws in software; the shaders are not ready
// and their unpacked code is freed, so that the next start unpacks it anew.
TEST_F(D3D11LibraryStartTest, AStartStepThatFailsEndsTheDeviceAndTheLibraryDrawsInSoftware) {
  Offer(Platform::GraphicsProfile{});
  D3D11WrapFaultSeam.FailStateObjectCreates = 1;
  ASSERT_EQ(InitializeLibrary(), 0);
  D3D11WrapFaultSeam = D3D11WrapFaults{};
  EXPECT_EQ(GraphicsApiType, 0);
  EXPECT_EQ(GraphicsHardwareActive, 0);
  EXPECT_EQ(GraphicsSystem.shadersReady, 0);
  EXPECT_EQ(D3D11Interfaces.Device, nullptr);
  EXPECT_TRUE(LogHas("シェーダーコード関係の初期化.... 成功")) << ReadLog();
  EXPECT_TRUE(LogHas("単純転送用の ID3D11BlendState の作成に失敗しました")) << ReadLog();
  EXPECT_TRUE(LogHas("Direct3D11 のオブジェクト合計数 : 0")) << ReadLog();
  EXPECT_EQ(ShaderObjectsD3D11.BaseVertexShaders[0], nullptr);
  EXPECT_EQ(InputLayoutsD3D11.BaseInputLayouts[0], nullptr);
  EXPECT_EQ(BrightnessVolumeD3D11.Texture, nullptr);
  // No graphics end of the back end follows: the unpacked code goes now.
  EXPECT_EQ(ShaderCodeD3D11.BaseSetup, 0);
  EXPECT_EQ(ShaderCodeD3D11.BaseImage, nullptr);
  // The software screen is shown instead.
  ASSERT_FALSE(frames_.empty());
  EXPECT_EQ(frames_.back().width, 640);
  ASSERT_EQ(ShutdownLibrary(), 0);
}

// Writes RGBA rows into a texture of the device.
void WriteTexels(ID3D11Texture2D* texture, unsigned width, const std::vector<unsigned char>& rgba) {
  D3D11Interfaces.Context->UpdateSubresource(texture, 0, nullptr, rgba.data(), width * 4, 0);
}

// A texture's RGBA rows through a staging copy.
std::vector<unsigned char> ReadTexels(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (D3D11Interfaces.Device->CreateTexture2D(&desc, nullptr, &staging) != S_OK || staging == nullptr) return {};
  D3D11Interfaces.Context->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  std::vector<unsigned char> rows;
  if (D3D11Interfaces.Context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK && mapped.pData != nullptr) {
    rows.resize(static_cast<std::size_t>(desc.Width) * desc.Height * 4);
    for (unsigned y = 0; y < desc.Height; ++y) {
      std::memcpy(rows.data() + static_cast<std::size_t>(y) * desc.Width * 4,
                  static_cast<const unsigned char*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch,
                  desc.Width * 4);
    }
    D3D11Interfaces.Context->Unmap(staging, 0);
  }
  staging->Release();
  return rows;
}

// Columns of red and blue in turn, red first: (255, 0, 0) and (0, 0, 255).
std::vector<unsigned char> StripedTexels(unsigned width, unsigned height) {
  std::vector<unsigned char> rgba;
  rgba.reserve(static_cast<std::size_t>(width) * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const bool red = x % 2 == 0;
      rgba.insert(rgba.end(), {static_cast<unsigned char>(red ? 255 : 0), 0, static_cast<unsigned char>(red ? 0 : 255), 255});
    }
  }
  return rgba;
}

// The flip stretches the sub back buffer (640 x 480 columns of red and blue)
// onto the window's back buffer. At window scale 1 each pixel lands on its
// own. At scale 2 (a 1280 x 960 client area) with stretch filter 1 each
// source pixel is a 2 x 2 block: x = 0, 1 red, 2, 3 blue. With filter 0 the
// stretch is bilinear: destination pixel x samples the source at (x + 0.5) / 2
// texels, so x = 0 is red alone (0.25, clamped at the edge), x = 1 takes
// 0.75 of red and 0.25 of blue (191, 0, 64) and x = 2 the reverse (64, 0, 191).
TEST_F(D3D11LibraryStartTest, TheFlipStretchesTheScreenOntoTheWindowWithTheChosenFilter) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ASSERT_NE(SubBackBufferD3D11.Texture, nullptr);
  const std::uint32_t red = 0xFF0000u;
  const std::uint32_t blue = 0x0000FFu;
  const auto at = [](const graphics_run::Frame& frame, int x, int y) {
    return frame.pixels[static_cast<std::size_t>(y) * frame.width + x] & 0xFFFFFFu;
  };

  WriteTexels(SubBackBufferD3D11.Texture, 640, StripedTexels(640, 480));
  frames_.clear();
  ASSERT_EQ(ScreenFlipD3D11(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  ASSERT_EQ(frames_[0].width, 640);
  ASSERT_EQ(frames_[0].height, 480);
  EXPECT_EQ(at(frames_[0], 0, 0), red);
  EXPECT_EQ(at(frames_[0], 1, 0), blue);
  EXPECT_EQ(at(frames_[0], 638, 479), red);
  EXPECT_EQ(at(frames_[0], 639, 479), blue);

  ASSERT_EQ(SetWindowScaleFactor(2.0, -1.0), 0);
  struct Case {
    int filter;
    std::uint32_t x0, x1, x2, x3;
  };
  for (const Case& c : {Case{1, red, red, blue, blue}, Case{0, red, 0xBF0040u, 0x4000BFu, 0x4000BFu}}) {
    SCOPED_TRACE(c.filter);
    GraphicsSystem.stretchFilterMode = c.filter;
    WriteTexels(SubBackBufferD3D11.Texture, 640, StripedTexels(640, 480));
    frames_.clear();
    ASSERT_EQ(ScreenFlipD3D11(), 0);
    ASSERT_EQ(frames_.size(), 1u);
    ASSERT_EQ(frames_[0].width, 1280);
    ASSERT_EQ(frames_[0].height, 960);
    const std::uint32_t expected[4] = {c.x0, c.x1, c.x2, c.x3};
    for (int x = 0; x < 4; ++x) {
      for (int y : {0, 1, 959}) {
        const std::uint32_t got = at(frames_[0], x, y);
        // Filtering in 8 bits may round either way.
        for (int shift : {16, 8, 0}) {
          EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((expected[x] >> shift) & 0xFF), 1)
              << "x " << x << " y " << y << " shift " << shift;
        }
      }
    }
  }
  ASSERT_EQ(ShutdownLibrary(), 0);
}

// A sub back buffer made while the device runs takes over what the back
// buffer shows (pixel for pixel, point sampled) and the back buffer is
// cleared to black.
TEST_F(D3D11LibraryStartTest, ANewSubBackBufferTakesOverTheBackBuffersPicture) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ASSERT_EQ(ReleaseSubBackBufferD3D11(), 0);
  OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];
  ASSERT_NE(main.BufferTexture, nullptr);
  ASSERT_EQ(main.BufferTextureDesc.Width, 640u);
  const std::vector<unsigned char> striped = StripedTexels(640, 480);
  WriteTexels(main.BufferTexture, 640, striped);
  ASSERT_EQ(ReadTexels(main.BufferTexture), striped);

  ASSERT_EQ(CreateSubBackBufferD3D11(), 0);
  ASSERT_NE(SubBackBufferD3D11.Texture, nullptr);
  EXPECT_EQ(ReadTexels(SubBackBufferD3D11.Texture), striped);
  EXPECT_EQ(ReadTexels(main.BufferTexture), std::vector<unsigned char>(640u * 480u * 4u, 0));
  ASSERT_EQ(ShutdownLibrary(), 0);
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

// A mode change that keeps the device: in a window only the swap chain's
// buffers take the new size, while a switch between window and full screen
// is running the swap chain is made again (at the new size).
TEST_F(D3D11LibraryStartTest, AModeChangeKeepingTheDeviceResizesOrRemakesTheSwapChain) {
  struct Case {
    const char* name;
    int windowSwitchRunning;
    int swapChainsMade;
  };
  for (const Case& c : {Case{"resize in a window", 0, 1}, Case{"window and full screen switch", 1, 2}}) {
    SCOPED_TRACE(c.name);
    Offer(Platform::GraphicsProfile{});
    ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 2);
    ID3D11Device* const device = D3D11Interfaces.Device;
    GraphicsSystem.modeChangeRunning = 1;
    GraphicsSystem.keepDeviceOnModeChange = 1;
    MainWindow.modeChanging = c.windowSwitchRunning;
    EXPECT_EQ(RestoreOrChangeGraphicsSetup(1, 800, 600, 32, 0), 0);
    MainWindow.modeChanging = 0;
    GraphicsSystem.modeChangeRunning = 0;
    GraphicsSystem.keepDeviceOnModeChange = 0;
    EXPECT_EQ(D3D11Interfaces.Device, device);
    EXPECT_EQ(LogCount("CreateSwapChain"), c.swapChainsMade) << ReadLog();
    EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Width, 800u);
    EXPECT_EQ(OutputWindowsD3D11.Windows[0].BufferTextureDesc.Height, 600u);
    EXPECT_EQ(GraphicsSystem.screenWidth, 800);
    EXPECT_EQ(GraphicsSystem.screenHeight, 600);
    EXPECT_EQ(LogCount("d3d11.dll の読み込み"), 1);
    ASSERT_EQ(ShutdownLibrary(), 0);
    RestartLog();
  }
}

// A restore on a new device leaves the game's draw state as the game set
// it, although re-attaching the draw target resets the view; the lights
// are pushed again.
TEST_F(D3D11LibraryStartTest, ARestoreOnANewDeviceKeepsTheGamesDrawState) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
  ASSERT_EQ(ChangeDrawArea(10, 20, 300, 200), 0);
  Mat4D world{};
  Mat4D view{};
  for (int i = 0; i < 4; ++i) world.m[i][i] = view.m[i][i] = 1.0;
  world.m[0][0] = 2.0;
  view.m[3][0] = 5.0;
  view.m[3][1] = 6.0;
  view.m[3][2] = 7.0;
  ASSERT_EQ(SetWorldTransform(&world), 0);
  ASSERT_EQ(SetViewTransform(&view), 0);
  ASSERT_EQ(SetLightingEnable(0), 0);
  DrawTransforms.lightsChanged = 0;  // as once the lights went onto the device
  const int projectionMode = DrawTransforms.projectionMode;
  const Mat4D projection = DrawTransforms.projection;

  ASSERT_EQ(RestoreGraphicsSystem(), 0);
  EXPECT_EQ(GraphicsApiType, 2);
  EXPECT_EQ(LogCount("d3d11.dll の読み込み.... 成功"), 2) << ReadLog();
  EXPECT_EQ(DrawSettings.targetSlots[0].handle, DRAW_TARGET_BACK);
  const DrawArea& area = DrawSettings.drawArea;
  EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{10, 20, 300, 200}));
  EXPECT_EQ(DrawTransforms.world.m[0][0], 2.0);
  EXPECT_EQ(DrawTransforms.view.m[3][0], 5.0);
  EXPECT_EQ(DrawTransforms.view.m[3][1], 6.0);
  EXPECT_EQ(DrawTransforms.view.m[3][2], 7.0);
  EXPECT_EQ(DrawTransforms.projectionMode, projectionMode);
  EXPECT_EQ(std::memcmp(&DrawTransforms.projection, &projection, sizeof projection), 0);
  EXPECT_EQ(DrawTransforms.lightingOff, 1);
  EXPECT_EQ(DrawTransforms.lightsChanged, 1);
  frames_.clear();
  ASSERT_EQ(PresentSoftwareScreen(), 0);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].width, 640);
}

// After a restore on a new device the batch, the constant buffers and every
// state object exist again, the screen is the draw target, and the game's
// lighting switch (off) is on the device.
TEST_F(D3D11LibraryStartTest, ARestoreOnANewDeviceStartsTheBatchAndTheCacheAgain) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ASSERT_EQ(SetLightingEnable(0), 0);
  ASSERT_EQ(RestoreGraphicsSystem(), 0);
  EXPECT_EQ(ConstantBufferList.Count, 7);
  EXPECT_NE(VertexBatch.MappedBase, nullptr);
  EXPECT_NE(D3D11State.renderTargetView[0], nullptr);
  EXPECT_NE(D3D11State.currentBlend, nullptr);
  EXPECT_NE(D3D11State.currentRasterizer, nullptr);
  EXPECT_NE(D3D11State.boundSampler[0], nullptr);
  EXPECT_EQ(D3D11State.viewport.Width, 640.0f);
  EXPECT_EQ(D3D11State.lightingEnable, 0);
  ASSERT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(LogCount("Direct3D11 のオブジェクト合計数 : 0"), 2) << ReadLog();
}

// The device's creation fills the capabilities that the draw preparation
// reads (the vertex colour order among them), so it asks for the
// preparation before the first draw whatever the rest of the start does:
// the end leaves the cache clean, and the creation alone marks it dirty.
// The back end's restore then makes the whole device again.
TEST_F(D3D11LibraryStartTest, TheDevicesCreationAsksForTheDrawPreparationAgain) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ReleaseDeviceObjectsForReset();
  ASSERT_EQ(D3D11Interfaces.Device, nullptr);
  ASSERT_EQ(LoadD3D11Library(), 0);
  ASSERT_EQ(LoadDXGILibrary(0), 0);
  ASSERT_EQ(D3D11State.stateDirty, 0);
  ASSERT_EQ(CreateDeviceD3D11(), 0);
  EXPECT_EQ(D3D11State.stateDirty, 1);
  EXPECT_EQ(GraphicsDeviceCaps.vertexColorBGRA, 1);
  ASSERT_EQ(RestoreGraphicsSystemD3D11(0, 640, 480, 32, 60), 0);
  EXPECT_EQ(GraphicsHardwareActive, 1);
  EXPECT_NE(D3D11State.currentBlend, nullptr);
  ASSERT_EQ(ShutdownLibrary(), 0);
}

// The flip shows the part of the screen the front end names, clipped to the
// screen; a rectangle that misses the screen refuses the frame.
TEST_F(D3D11LibraryStartTest, TheFlipShowsAFlipSourceRectangleOnlyWhenItMeetsTheScreen) {
  Offer(Platform::GraphicsProfile{});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  struct Case {
    const char* name;
    int set;
    std::int32_t rect[4];
    int result;
  };
  for (const Case& c : {Case{"none set", 0, {700, 500, 800, 600}, 0}, Case{"inside", 1, {0, 0, 320, 240}, 0},
                        Case{"partly outside", 1, {600, 400, 900, 700}, 0},
                        Case{"beyond the screen", 1, {700, 500, 800, 600}, -1},
                        Case{"empty", 1, {100, 100, 100, 300}, -1}}) {
    SCOPED_TRACE(c.name);
    GraphicsSystem.flipSourceRectSet = c.set;
    std::copy(std::begin(c.rect), std::end(c.rect), GraphicsSystem.flipSourceRect);
    EXPECT_EQ(ScreenFlipD3D11(), c.result);
  }
  GraphicsSystem.flipSourceRectSet = 0;
}

// What the flip learns of a screen drawn in memory: the screen image with
// its rows (16 bytes aligned) and its standard format; nothing while the
// device draws.
TEST_F(D3D11LibraryStartTest, TheFlipFindsTheScreenImageOnlyWhileTheScreenIsDrawnInMemory) {
  struct Case {
    const char* name;
    bool device;
    int bits;
    int found;
    int standardFormat;
    int pitch;
  };
  for (const Case& c : {Case{"16-bit software screen", false, 16, 1, 0, 1280},
                        Case{"32-bit software screen", false, 32, 1, 4, 2544},
                        Case{"device", true, 32, 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    if (c.device) Offer(Platform::GraphicsProfile{});
    ASSERT_EQ(ChangeGraphMode(636, 480, c.bits, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, c.device ? 2 : 0);
    int standardFormat = 0;
    const void* pixels = nullptr;
    int pitch = 0;
    ASSERT_NE(D3D11Screen.querySoftwareScreen, nullptr);
    EXPECT_EQ(D3D11Screen.querySoftwareScreen(&standardFormat, &pixels, &pitch), c.found);
    if (c.found != 0) {
      EXPECT_EQ(standardFormat, c.standardFormat);
      EXPECT_EQ(pitch, c.pitch);
      EXPECT_EQ(pixels, ScreenMemImg.pixels);
    }
    ASSERT_EQ(ShutdownLibrary(), 0);
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
  }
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
