// The whole library started headless on the Direct3D 9 back end ("d3d9.dll"
// offered through the layer's test seam, a real device over the process's
// one GL context): what the start logs and chooses, the fall-backs for
// smaller machines, the end, and the back-end selector.
//
// Expected values come from the layer's device: shader model 3.0, four
// render targets, BLENDOP and separate alpha, an X8R8G8B8 desktop.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveWriter.h"

#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphicsScreen.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using D3D9LibraryStartTest = d3d9_run::D3D9RunTest;

TEST_F(D3D9LibraryStartTest, StartWithExLogsTheChoicesAndEndReleasesOnce) {
  // What an earlier device left in the constant store, and code unpacked before.
  ShaderConstantsD3D9.AreaMask = 6;
  ShaderConstantsD3D9.Owner[0][0] = 2;
  ASSERT_EQ(SetupShaderCodeD3D9(), 1);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GraphicsApiType, 1);
  EXPECT_EQ(GraphicsHardwareActive, 1);
  EXPECT_EQ(IsDirect3D9ExAvailable(), 1);
  ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  for (const char* line :
       {"DirectDraw オブジェクトの取得を行います....  成功", "引き続き初期化処理... 初期化に成功しました",
        "IDirect3D9Ex オブジェクトを取得します.... 成功",
        "IDirect3DDevice9Ex オブジェクトを取得します.... ハードウエア頂点演算を使用します",
        "画面のフォーマットは D3DFMT_X8R8G8B8 です", "16bit Zバッファフォーマットは D3DFMT_D16 です",
        "32bit カラーフォーマットは D3DFMT_X8R8G8B8 です", "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です",
        "同時にレンダリングできるバッファの数:4", "テクスチャステージテンポラリレジスタ：使用可",
        "減算合成のハードウェア対応：ネイティブ", "ピクセルシェーダーバージョンコード：300",
        "Ｚバッファを作成します.... 成功"}) {
    EXPECT_TRUE(LogHas(line)) << line << "" << ReadLog();
  }
  EXPECT_FALSE(LogHas("IDirect3D9 オブジェクトを取得します")) << ReadLog();
  EXPECT_STREQ(GraphicsDeviceCaps.apiName, "DirectX 9");
  EXPECT_EQ(GraphicsDeviceCaps.noHalfPixelOffset, 0);
  EXPECT_EQ(GraphicsDeviceCaps.vertexColorBGRA, 1);
  EXPECT_EQ(GraphicsDeviceCaps.renderTargetNum, 4);
  EXPECT_EQ(GraphicsDeviceCaps.subtractBlend, 1);
  EXPECT_EQ(GraphicsDeviceCaps.separateAlphaBlend, 1);
  EXPECT_EQ(GraphTextureCaps.powerOfTwoRequired, 0);
  EXPECT_EQ(GraphTextureCaps.maxTextureSize, std::min(GraphTextureCaps.maxTextureWidth, GraphTextureCaps.maxTextureHeight));
  const D3DFORMAT* f = TextureFormatTableD3D9.Formats;
  EXPECT_EQ(f[6], D3DFMT_R5G6B5);
  EXPECT_EQ(f[7], D3DFMT_X8R8G8B8);
  EXPECT_EQ(f[9], D3DFMT_A8R8G8B8);
  EXPECT_EQ(f[12], D3DFMT_DXT1);
  // The desktop is 32-bit: the screen-depth classes copy the 32-bit ones.
  EXPECT_EQ(GraphicsSystem.bitDepth, 32);
  EXPECT_EQ(f[0], f[7]);
  EXPECT_EQ(f[2], f[9]);
  EXPECT_EQ(f[17], f[9]);
  EXPECT_EQ(f[49], f[36]);
  EXPECT_EQ(f[50], f[11]);
  EXPECT_EQ(f[19], D3DFMT_UNKNOWN);
  // The start's three presents reach the observer at the screen size.
  ASSERT_GE(frames_.size(), 3u);
  EXPECT_EQ(frames_.back().width, 640);
  // The DirectDraw object is the back end's own.
  EXPECT_NE(GetDirectDrawObject(), nullptr);
  // The new device's store forgot the old one: it holds the base shaders'
  // register 0 of both float kinds and what the state cache's start wrote,
  // all in the base area, which is the only one active.
  EXPECT_EQ(ShaderConstantsD3D9.AreaMask, 1u);
  EXPECT_EQ(ShaderConstantsD3D9.AreaActive[0], 1);
  EXPECT_EQ(ShaderConstantsD3D9.AreaActive[2], 0);
  for (int kind = 0; kind < ShaderConstantKindCountD3D9; ++kind) {
    if (kind == 0 || kind == 3) {
      EXPECT_EQ(ShaderConstantsD3D9.Owner[kind][0], 0) << kind;
    }
    for (int reg = 0; reg < ShaderConstantCapacityD3D9[kind]; ++reg) {
      const int o = ShaderConstantsD3D9.Owner[kind][reg];
      EXPECT_TRUE(o == 0 || o == ShaderConstantNoOwnerD3D9) << kind << " " << reg;
    }
  }

  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(ShaderCodeD3D9.Done, 0) << "the end kept the unpacked shader code";
  EXPECT_EQ(GraphicsHardwareActive, 0);
  EXPECT_EQ(IsDirect3DDevice9Created(), 0);
  EXPECT_EQ(IsDirect3D9Created(), 0);
  EXPECT_EQ(GetDirectDrawObject(), nullptr);
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  ASSERT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(LogCount("Direct3DDevice9 の解放 2"), 1) << ReadLog();
  EXPECT_EQ(LogCount("d3d9.dll の解放 1"), 1) << ReadLog();
}

// A start step's result ends its announcement's line, and a message that
// ends in its own line break is followed by the next line at once: the log
// never holds an empty line. After the start, one message of each kind that
// carries its own line break: the present's sub back buffer without its
// texture (X8R8G8B8 textures refused for the moment), the state cache's
// refused viewport (wider than the 640 x 480 target), and the back end's
// own diagnostics of the blend stages, the shader-constant store and the
// draw preparation.
TEST_F(D3D9LibraryStartTest, EachLogLineEndsOnceWithNoEmptyLineAfterIt) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 1);
  for (const char* line : {"IDirect3D9Ex オブジェクトを取得します.... 成功\r\n", "Ｚバッファを作成します.... 成功\r\n",
                           "ピクセルシェーダーバージョンコード：300\r\n"}) {
    EXPECT_TRUE(LogHas(line)) << line << "\n" << ReadLog();
  }
  EXPECT_FALSE(LogHas("\r\n\r\n")) << ReadLog();

  struct Case {
    const char* what;
    void (*provoke)();
    const char* line;
  };
  const Case cases[] = {
      {"present", [] {
         ASSERT_EQ(ReleaseSubBackBufferD3D9(), 0);
         Platform::Direct3D9Profile refusing;
         refusing.maskedTextureFormats = {static_cast<unsigned>(D3DFMT_X8R8G8B8)};
         Offer(refusing);
         EXPECT_EQ(CreateSubBackBufferD3D9(), 0);
         Offer(Platform::Direct3D9Profile{});
         EXPECT_EQ(SubBackBufferD3D9.Texture, nullptr);
       },
       "サブバックバッファ用テクスチャの作成に失敗しました  Format:22  SizeX:640  SizeY:480 \r\n"},
      {"state", [] {
         const D3DVIEWPORT9 wide{0, 0, 641, 480, 0.0f, 1.0f};
         SetCachedViewportD3D9(&wide);
       },
       "ビューポートのセットに失敗しました ErrorCode 8876086c\r\n"},
      {"blend", [] {
         D3D9BlendDescription d{};
         d.stageCount = 17;
         EXPECT_EQ(ApplyBlendStagesD3D9(&d, 0, 0, 0), -1);
       },
       "ApplyBlendStagesD3D9: a blend description with 17 stages; 0 to 16 are possible\r\n"},
      {"shader", [] { EXPECT_EQ(SetShaderConstantAreaMaskD3D9(&ShaderConstantsD3D9, 0x10), -1); },
       "SetShaderConstantAreaMaskD3D9: mask 0x10 names an area above 3; refused\r\n"},
      {"preparation",
       [] { EXPECT_EQ(PrepareShaderDrawStateD3D9(0, VertexDeclarationTableSizeD3D9, 0, 0), -1); },
       "PrepareShaderDrawStateD3D9: no vertex declaration 54\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestartLog();
    c.provoke();
    EXPECT_EQ(LogCount(c.line), 1) << ReadLog();
    EXPECT_FALSE(LogHas("\r\n\r\n")) << ReadLog();
  }
  ASSERT_EQ(ShutdownLibrary(), 0);
}

// A display whose mode a full screen changed gets the desktop's mode back
// when the device ends: the record is cleared and the mode restored with a
// null mode, once. Counted through the library's table of Windows functions.
int g_modeRestores = 0;
LONG CountModeRestore(DEVMODEA* mode, DWORD flags) {
  if (mode == nullptr && flags == 0) ++g_modeRestores;
  return DISP_CHANGE_SUCCESSFUL;
}

TEST_F(D3D9LibraryStartTest, TheEndGivesTheDesktopItsDisplayModeBack) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 1);
  const FARPROC saved = WinAPIData.ChangeDisplaySettingsAFunc;
  LONG (*counting)(DEVMODEA*, DWORD) = CountModeRestore;
  std::memcpy(&WinAPIData.ChangeDisplaySettingsAFunc, &counting, sizeof counting);
  g_modeRestores = 0;
  DisplayList.modeChanged = 1;
  EXPECT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(DisplayList.modeChanged, 0);
  EXPECT_EQ(g_modeRestores, 1);
  WinAPIData.ChangeDisplaySettingsAFunc = saved;
}

TEST_F(D3D9LibraryStartTest, WithoutExOrWhenCreateDeviceExFailsThePlainObjectFollows) {
  struct Case {
    const char* name;
    bool selectPlain;
    unsigned failEx;
    bool failLogged;
  };
  const Case cases[] = {
      {"selected without Ex", true, 0, false},
      {"CreateDeviceEx fails with both vertex modes", false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9Start.Direct3D9ExDisabled = 0;
    Platform::Direct3D9Profile profile;
    profile.failCreateDeviceEx = c.failEx;
    Offer(profile);
    if (c.selectPlain) {
      ASSERT_EQ(SelectGraphicsApiType(1), 0);
    }
    RestartLog();
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GraphicsApiType, 1);
    EXPECT_EQ(IsDirect3DDevice9Created(), 1);
    EXPECT_EQ(IsDirect3D9ExAvailable(), 0);
    const std::string log = ReadLog();
    const std::size_t failed = log.find("Direct3DDevice9Ex の作成に失敗しました");
    const std::size_t plain = log.find("IDirect3D9 オブジェクトを取得します.... 成功");
    const std::size_t device = log.find("IDirect3DDevice9 オブジェクトを取得します.... ハードウエア頂点演算を使用します");
    ASSERT_NE(plain, std::string::npos) << log;
    ASSERT_NE(device, std::string::npos) << log;
    EXPECT_LT(plain, device);
    if (c.failLogged) {
      ASSERT_NE(failed, std::string::npos) << log;
      EXPECT_LT(failed, plain);
    } else {
      EXPECT_EQ(log.find("IDirect3D9Ex"), std::string::npos) << log;
    }
    ASSERT_EQ(ShutdownLibrary(), 0);
  }
}

TEST_F(D3D9LibraryStartTest, SmallerMachinesChooseOtherFormatsOrFallToSoftware) {
  struct Case {
    const char* name;
    std::vector<unsigned> masked;
    std::vector<unsigned> maskedTextures;
    unsigned vertexShader;
    int apiType;
    int formatClass;
    D3DFORMAT expected;
    const char* line;
  };
  const unsigned dxt1 = D3DFMT_DXT1;
  const Case cases[] = {
      {"no DXT1: the 16-bit alpha-test format", {dxt1}, {}, 0, 1, 12, D3DFMT_A1R5G5B5,
       "ＤＸＴ１テクスチャフォーマットは使えません"},
      {"no alpha formats: software", {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, {}, 0, 0, 0, D3DFMT_UNKNOWN,
       "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"},
      // The screen keeps X8R8G8B8; only its textures fall to 16 bits.
      {"no X8R8G8B8 textures: the 32-bit class is the 16-bit one", {}, {D3DFMT_X8R8G8B8}, 0, 1, 7, D3DFMT_R5G6B5,
       "画面のフォーマットは D3DFMT_X8R8G8B8 です"},
      {"vertex shader 1.1: software vertex processing", {}, {}, D3DVS_VERSION(1, 1), 1, 7, D3DFMT_X8R8G8B8,
       "ソフトウエア頂点演算を使用します"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::Direct3D9Profile profile;
    profile.maskedFormats = c.masked;
    profile.maskedTextureFormats = c.maskedTextures;
    profile.vertexShaderVersion = c.vertexShader;
    Offer(profile);
    RestartLog();
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GraphicsApiType, c.apiType);
    EXPECT_EQ(GraphicsHardwareActive, c.apiType == 1 ? 1 : 0);
    EXPECT_TRUE(LogHas(c.line)) << ReadLog();
    if (c.apiType == 1) {
      EXPECT_EQ(TextureFormatTableD3D9.Formats[c.formatClass], c.expected);
    } else {
      // The failed start released everything it had made.
      EXPECT_EQ(IsDirect3D9Created(), 0);
      EXPECT_EQ(IsDirect3DDevice9Created(), 0);
      EXPECT_TRUE(LogHas("d3d9.dll の解放 1")) << ReadLog();
    }
    ASSERT_EQ(ShutdownLibrary(), 0);
  }
}

TEST_F(D3D9LibraryStartTest, TheZBufferSidesArePowersOfTwo) {
  ASSERT_EQ(ChangeGraphMode(300, 200, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 1);
  EXPECT_EQ(D3D9Start.ZBufferWidth, 512);
  EXPECT_EQ(D3D9Start.ZBufferHeight, 256);
  ASSERT_NE(D3D9Start.DepthSurface, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(Direct3DSurface9GetDesc(D3D9Start.DepthSurface, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 256u);
  EXPECT_EQ(desc.Format, D3DFMT_D16);
}

// Register 0 of a float kind as the store holds it in area `area` (or, for
// area -1, as it last sent it to the device).
std::array<float, 4> FloatRegisterZero(int kind, int area) {
  const ShaderConstantAreaD3D9& record =
      area < 0 ? ShaderConstantsD3D9.Device[kind] : ShaderConstantsD3D9.Areas[kind][area];
  std::array<float, 4> v{};
  std::memcpy(v.data(), record.Values, sizeof v);
  return v;
}

TEST_F(D3D9LibraryStartTest, TheBaseShadersAreMadeWhereBothStagesHaveShaderModelTwo) {
  struct Case {
    const char* name;
    unsigned vertexShader, pixelShader;  // 0: the layer's 3.0
    bool used;
  };
  const Case cases[] = {
      {"shader model 3.0", 0, 0, true},
      {"pixel shader 2.0 only: 2.0 on both stages", 0, D3DPS_VERSION(2, 0), true},
      {"pixel shader 1.4", 0, D3DPS_VERSION(1, 4), false},
  };
  const std::array<float, 4> vertexZero{0, 1, 0, 0}, pixelZero{0, 0.5f, 1, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::Direct3D9Profile profile;
    profile.vertexShaderVersion = c.vertexShader;
    profile.pixelShaderVersion = c.pixelShader;
    Offer(profile);
    RestartLog();
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    EXPECT_EQ(GraphicsSystem.shadersReady, c.used ? 1 : 0);
    EXPECT_TRUE(LogHas(c.used ? "プログラマブルシェーダーを使用します" : "プログラマブルシェーダーを使用しません"))
        << ReadLog();
    EXPECT_EQ(CountBaseShadersD3D9(), c.used ? 248 : 0);
    // The fixed registers are in the store either way, and activating the
    // base area after the start sent them on.
    EXPECT_EQ(FloatRegisterZero(0, 0), vertexZero);
    EXPECT_EQ(FloatRegisterZero(3, 0), pixelZero);
    EXPECT_EQ(ShaderConstantsD3D9.SetFlags[0][0][0], 1);
    EXPECT_EQ(FloatRegisterZero(3, -1), pixelZero);
    // The declarations come with the shaders.
    EXPECT_EQ(VertexDeclarationsD3D9.Table[0] != nullptr, c.used);
    EXPECT_EQ(VertexDeclarationsD3D9.Fixed[9] != nullptr, c.used);
    ASSERT_EQ(ShutdownLibrary(), 0);
    EXPECT_EQ(CountBaseShadersD3D9(), 0);
    EXPECT_EQ(GraphicsSystem.shadersReady, 0);
    EXPECT_EQ(VertexDeclarationsD3D9.Table[0], nullptr);
  }
}

TEST_F(D3D9LibraryStartTest, ABaseArchiveWithoutAMemberLeavesThatShaderOutAndStarts) {
  // The built-in archive less one mask shader, put where the unpacked one
  // was: a start after an unpacking keeps what it finds.
  ASSERT_EQ(SetupShaderCodeD3D9(), 1);
  MdArchiveTool::ArchiveWriteOptions options;
  options.keyless = true;
  options.compression = MdArchiveTool::MemberCompression::None;
  MdArchiveTool::ArchiveWriter writer(options);
  const std::string missing = "ps_mask_blend_use_grhandle_chg.pso";
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9BaseShaderMembers()) {
    if (member.name == missing) continue;
    const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(member.descriptor);
    ASSERT_TRUE(writer.AddFile(member.name, std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
        << writer.error();
  }
  const std::vector<std::uint8_t> image = writer.Build();
  ASSERT_FALSE(image.empty());
  ShaderCodeD3D9Info& code = ShaderCodeD3D9;
  ReleaseAndClearArchive(&code.BaseArchive);
  MD_FREE(code.BaseArchiveImage);
  code.BaseArchiveImage = MD_ALLOC(image.size());
  ASSERT_NE(code.BaseArchiveImage, nullptr);
  std::memcpy(code.BaseArchiveImage, image.data(), image.size());
  ClearArchive(&code.BaseArchive);
  ASSERT_EQ(OpenArchiveImage(&code.BaseArchive, code.BaseArchiveImage, image.size(), 0, 0, nullptr, nullptr), 0);

  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 1);
  EXPECT_EQ(GraphicsSystem.shadersReady, 1);
  EXPECT_TRUE(LogHas("プログラマブルシェーダーを使用します")) << ReadLog();
  EXPECT_FALSE(LogHas("失敗しました")) << ReadLog();
  EXPECT_EQ(CountBaseShadersD3D9(), 247);
  // Channels a, r, g, b: g is the third.
  EXPECT_EQ(BaseShadersD3D9.MaskWithGraph[2], nullptr);
  EXPECT_NE(BaseShadersD3D9.MaskWithGraphReverse[2], nullptr);
  EXPECT_NE(BaseShadersD3D9.MaskWithGraph[3], nullptr);
}

TEST_F(D3D9LibraryStartTest, WithoutTheModuleTheStartLogsItAndDrawsInSoftware) {
  Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GraphicsApiType, 0);
  EXPECT_TRUE(LogHas("d3d9.dll の読み込みに失敗しました")) << ReadLog();
}

TEST_F(D3D9LibraryStartTest, SelectorAndSettersRefuseBadTypesAndTheRunningLibrary) {
  struct Case {
    int type;
    int result;
    int hardwareForbidden, d3d11Forbidden, exDisabled;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0},   // no hardware, and it stays so
      {1, 0, 0, 1, 1},   // Direct3D 9 without Ex
      {2, 0, 0, 1, 0},   // Direct3D 9 with Ex
      {3, 0, 0, 0, 0},   // Direct3D 11 first
      {4, -1, 0, 0, 0},  // refused: nothing changes
      {-1, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    HardwareForbiddenFlag = 0;
    Direct3D11ForbiddenFlag = 0;
    D3D9Start.Direct3D9ExDisabled = 0;
    EXPECT_EQ(SelectGraphicsApiType(c.type), c.result);
    EXPECT_EQ(HardwareForbiddenFlag, c.hardwareForbidden);
    EXPECT_EQ(Direct3D11ForbiddenFlag, c.d3d11Forbidden);
    EXPECT_EQ(D3D9Start.Direct3D9ExDisabled, c.exDisabled);
  }
  HardwareForbiddenFlag = 0;
  Direct3D11ForbiddenFlag = 0;
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(SelectGraphicsApiType(1), -1);
  EXPECT_EQ(SetAllowDirect3D9ExD3D9(0), -1);
  EXPECT_EQ(D3D9Start.Direct3D9ExDisabled, 0);
  EXPECT_EQ(Direct3D11ForbiddenFlag, 0);
}

}  // namespace
