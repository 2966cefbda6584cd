// The Direct3D 11 draw preparation on the layer's device: which blend row,
// alpha test, factor colour and sampler addressing a draw ends up with for
// the front end's settings and the drawing routine's flags.
//
// Numbers used below (comparison codes: 5 GREATER, 7 GREATEREQUAL; the
// alpha reference -1 means no test):
// - The wipe's ramp, border range r and position p, integer divisions:
//   r <= 64: z = 4, v = 1280 - p*1280/255, w = (255 - v*255/1024) / -255
//   below v = 1024, else ((v - 1024)*64/256) / 255.
//     p = 0: v = 1280, w = (256*64/256)/255 = 64/255.
//     p = 255: v = 0, w = 255 / -255 = -1.
//   r <= 128: z = 2, v = 768 - p*768/255, split at 512, scale 128.
//     p = 128: 98304/255 = 385, v = 383; 383*255/512 = 97665/512 = 190;
//     w = (255 - 190) / -255 = -65/255.
//   r > 128: z = 1, v = 512 - p*512/255, split at 256, scale 255.
//     p = 100: 51200/255 = 200, v = 312; (56*255)/256 = 14280/256 = 55;
//     w = 55/255.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11BackEndFixture.h"
#include "MdGraphics.h"
#include "MdMath.h"
#include "MdWinAPI.h"

namespace MD_FILE_LOCAL {

using D3D11Test::BackEndTest;
using D3D11Test::Held;
using MdLib::D3D11DrawSettings;
using MdLib::D3D11State;
using MdLib::DrawSettings;

constexpr std::uint32_t kTransparent = MdLib::DRAW_PREPARE_TRANSPARENT;
constexpr std::uint32_t kWhole = MdLib::DRAW_PREPARE_WHOLE_PIXELS;
constexpr std::uint32_t kTextured = MdLib::DRAW_PREPARE_TEXTURED;
constexpr std::uint32_t kHasAlpha = MdLib::DRAW_PREPARE_TEXTURE_ALPHA;
constexpr std::uint32_t kAlphaTest = MdLib::DRAW_PREPARE_TEXTURE_ALPHA_TEST;
constexpr std::uint32_t kUntextured = MdLib::DRAW_PREPARE_UNTEXTURED;
constexpr std::uint32_t kAddress = MdLib::DRAW_PREPARE_ADDRESS;

class D3D11DrawPrepareTest : public BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    if (HasFatalFailure()) return;
    savedSettings_ = DrawSettings;
    MdLib::DrawSettingsInfo& fe = DrawSettings;
    fe = MdLib::DrawSettingsInfo{};
    fe.fillMode = 3;
    fe.maxAnisotropy = 1;
    fe.alphaTestMode = -1;
    fe.blendGraph = -1;
    for (int i = 0; i < MdLib::DRAW_SAMPLER_COUNT; ++i) {
      fe.addressU[i] = fe.addressV[i] = fe.addressW[i] = MdLib::TEXADDRESS_CLAMP;
    }
    MdLib::DrawTransforms.textureTransformApplied = 1;
    MdLib::DrawTransforms.lightingOff = 1;
    MdLib::ResetDrawSettingsD3D11();
    for (auto* texture : {&texture_, &blend_}) {
      D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                D3D11_BIND_SHADER_RESOURCE, 0, 0};
      ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, texture->texture.out()), S_OK);
      ASSERT_EQ(device_->CreateShaderResourceView(texture->texture.get(), nullptr, texture->view.out()), S_OK);
    }
  }

  void TearDown() override {
    ID3D11ShaderResourceView* none[2] = {};
    MdLib::SetCachedPSShaderResourcesD3D11(0, 2, none);
    MdLib::ResetDrawSettingsD3D11();
    texture_ = Texture{};
    blend_ = Texture{};
    DrawSettings = savedSettings_;
    BackEndTest::TearDown();
  }

  void UseTexture() { ASSERT_EQ(MdLib::SetDrawTextureD3D11(texture_.texture.get(), texture_.view.get()), 0); }
  void UseBlendTexture() {
    ASSERT_EQ(MdLib::SetDrawBlendTextureD3D11(blend_.texture.get(), blend_.view.get(), 4, 4), 0);
  }

  static float PixelUnit(int unit) {
    const float* at = MdLib::ConstantUnitsD3D11(MdLib::PixelBaseConstantsD3D11, unit);
    return at != nullptr ? *at : -100.0f;
  }

  struct Texture {
    Held<ID3D11Texture2D> texture;
    Held<ID3D11ShaderResourceView> view;
    Texture() = default;
    Texture& operator=(Texture&& other) noexcept {
      std::swap(texture.object, other.texture.object);
      std::swap(view.object, other.view.object);
      return *this;
    }
  };
  Texture texture_;
  Texture blend_;

 private:
  MdLib::DrawSettingsInfo savedSettings_{};
};

// Subtraction is drawn through the reversed operation: the blend object the
// next draw binds is row 16's (source alpha, one, reverse subtract).
TEST_F(D3D11DrawPrepareTest, BlendModeThreeDrawsWithTheReverseSubtractRow) {
  DrawSettings.blendMode = 3;
  DrawSettings.blendParam = 200;
  MdLib::PrepareDrawStateD3D11(kUntextured);
  EXPECT_EQ(D3D11State.blendParams.mode, 16);
  ASSERT_EQ(MdLib::CommitDeviceStatesD3D11(), 0);
  ASSERT_NE(D3D11State.currentBlend, nullptr);
  EXPECT_EQ(D3D11State.currentBlend, D3D11State.blendTable[16][0]);
  EXPECT_EQ(D3D11State.blendTable[3][0], nullptr);   // row 3 (inverse colour) is never built
  EXPECT_EQ(MdLib::BlendModeTableD3D11[16].op, D3D11_BLEND_OP_REV_SUBTRACT);
}

// How an opaque (mode 0) draw of a keyed or alpha texture is blended and
// tested, by position, filtering and the texture's format; mode 1 beside it.
TEST_F(D3D11DrawPrepareTest, TextureAlphaChoosesBlendingAndAlphaTest) {
  struct Case {
    const char* name;
    int blendMode;
    int drawMode;   // 0 nearest, 1 bilinear
    bool textured;
    std::uint32_t flags;
    int row;        // the blend row drawn with
    int reference;  // -1: no alpha test
    int comparison;
  };
  const Case cases[] = {
      {"keyed, fractional, bilinear", 0, 1, true, kTextured | kTransparent | kAlphaTest, 1, 0, 5},
      {"keyed, whole pixels, bilinear", 0, 1, true, kTextured | kTransparent | kAlphaTest | kWhole, 0, 16, 5},
      {"keyed, fractional, nearest", 0, 0, true, kTextured | kTransparent | kAlphaTest, 0, 16, 5},
      {"alpha channel, whole pixels", 0, 1, true, kTextured | kTransparent | kHasAlpha | kWhole, 1, 0, 5},
      {"alpha channel, fractional", 0, 1, true, kTextured | kTransparent | kHasAlpha, 1, 0, 5},
      {"keyed, transparency off", 0, 1, true, kTextured | kAlphaTest, 0, -1, 5},
      {"no alpha in the format", 0, 1, true, kTextured | kTransparent, 0, -1, 5},
      {"mode 1 untextured", 1, 0, false, kUntextured, 1, -1, 5},
      {"mode 1 textured", 1, 0, true, kTextured | kTransparent, 1, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MdLib::ResetDrawSettingsD3D11();
    MdLib::SetDrawTextureD3D11(nullptr, nullptr);
    if (c.textured) UseTexture();
    DrawSettings.blendMode = c.blendMode;
    DrawSettings.blendParam = 255;
    DrawSettings.drawMode = c.drawMode;
    MdLib::PrepareDrawStateD3D11(c.flags);
    EXPECT_EQ(D3D11State.blendParams.mode, c.row);
    EXPECT_EQ(D3D11State.alphaTestRef, c.reference);
    EXPECT_EQ(D3D11State.alphaFunc, c.comparison);
    EXPECT_EQ(D3D11DrawSettings.alphaTestOn, c.reference >= 0 ? 1 : 0);
    EXPECT_EQ(D3D11DrawSettings.shaderTextureCount, c.textured ? 1 : 0);
    if (c.textured) {
      EXPECT_EQ(D3D11State.psShaderResources[0], texture_.view.get());
    }
  }
}

// The wipe of a blend graph: the factor colour's ramp by border range and
// position, drawn with alpha blending; the hard border of range 1 drawn
// opaque with GREATEREQUAL.
TEST_F(D3D11DrawPrepareTest, BlendGraphBorderSetsRampAndTest) {
  struct Case {
    int position, range;
    std::uint32_t textureFlags;
    float z, w;
    int row, reference, comparison;
  };
  const Case cases[] = {
      {0, 64, 0, 4.0f, 64.0f / 255.0f, 1, -1, 5},
      {255, 64, 0, 4.0f, -1.0f, 1, -1, 5},
      {128, 128, 0, 2.0f, -65.0f / 255.0f, 1, -1, 5},
      {100, 200, 0, 1.0f, 55.0f / 255.0f, 1, -1, 5},
      {40, 1, 0, 1.0f, 0.0f, 0, 40, 7},
      // A transparent texel (alpha 0) must not pass a border at 0.
      {0, 1, kTransparent | kHasAlpha | kWhole, 1.0f, 0.0f, 0, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " range " << c.range);
    UseTexture();
    UseBlendTexture();
    const int params[2] = {c.position, c.range};
    ASSERT_EQ(MdLib::SetDrawBlendGraphParamD3D11(1, params), 0);
    DrawSettings.blendMode = 0;
    MdLib::PrepareDrawStateD3D11(kTextured | c.textureFlags);
    EXPECT_FLOAT_EQ(PixelUnit(2), c.z);
    EXPECT_NEAR(PixelUnit(3), c.w, 1e-6);
    EXPECT_EQ(D3D11State.alphaTestRef, c.reference);
    EXPECT_EQ(D3D11State.alphaFunc, c.comparison);
    EXPECT_EQ(D3D11DrawSettings.alphaTestNonDefault, c.comparison == 7 ? 1 : 0);
    EXPECT_EQ(D3D11State.blendBorderOpaque, c.position == 255 ? 1 : 0);
    EXPECT_EQ(D3D11DrawSettings.shaderTextureCount, 2);
    EXPECT_EQ(D3D11State.psShaderResources[1], blend_.view.get());
    EXPECT_EQ(D3D11State.blendParams.mode, c.row);
  }
}

// Only primitive lists follow the user's address modes; any other draw
// clamps the first four samplers and leaves the others as they are.
TEST_F(D3D11DrawPrepareTest, SamplerAddressingFollowsTheListFlag) {
  for (int i = 0; i < MdLib::DRAW_SAMPLER_COUNT; ++i) {
    ASSERT_EQ(MdLib::SetCachedTextureAddressAllD3D11(MdLib::TEXADDRESS_WRAP, i), 0);
  }
  MdLib::PrepareDrawStateD3D11(kUntextured);
  for (int i = 0; i < MdLib::DRAW_SAMPLER_COUNT; ++i) {
    const D3D11_TEXTURE_ADDRESS_MODE expected = i < 4 ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP;
    EXPECT_EQ(D3D11State.samplerDesc[i].AddressU, expected) << i;
    EXPECT_EQ(D3D11State.samplerDesc[i].AddressV, expected) << i;
  }

  // A list draw takes every slot's modes, U and V apart where they differ.
  DrawSettings.addressU[0] = DrawSettings.addressV[0] = MdLib::TEXADDRESS_MIRROR;
  DrawSettings.addressU[6] = MdLib::TEXADDRESS_WRAP;
  DrawSettings.addressV[6] = MdLib::TEXADDRESS_BORDER;
  MdLib::PrepareDrawStateD3D11(kUntextured | kAddress);
  EXPECT_EQ(D3D11State.samplerDesc[0].AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
  EXPECT_EQ(D3D11State.samplerDesc[0].AddressV, D3D11_TEXTURE_ADDRESS_MIRROR);
  EXPECT_EQ(D3D11State.samplerDesc[0].AddressW, D3D11_TEXTURE_ADDRESS_MIRROR);
  EXPECT_EQ(D3D11State.samplerDesc[6].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(D3D11State.samplerDesc[6].AddressV, D3D11_TEXTURE_ADDRESS_BORDER);
  EXPECT_EQ(D3D11State.samplerDesc[5].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(D3D11State.samplerDesc[12].AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
}

// A lit 3-D draw without lights takes the unlit pair: the vertex shader by
// fog mode, the pixel shader by the blend row's kind and whether the alpha
// test is a custom one. Kinds: row 12 is 3, row 10 is 2, mode 3 reads row
// 16 (kind 0). Without depth test and texture alpha the texture's alpha is
// ignored (pixel constant 15).
TEST_F(D3D11DrawPrepareTest, LitDrawWithoutLightsTakesTheUnlitPair) {
  struct Case {
    int blendMode, alphaTestMode, fogMode, zTest;
    int vertexShader, pixelShader;
    float ignoreTextureAlpha;
  };
  const Case cases[] = {
      {12, -1, -1, 0, 0, 3 * 2 + 0, 1.0f},
      {10, 2, 2, 1, 2, 2 * 2 + 1, 0.0f},
      {3, -1, 1, 0, 1, 0 * 2 + 0, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blend mode " << c.blendMode);
    DrawSettings.blendMode = c.blendMode;
    DrawSettings.alphaTestMode = c.alphaTestMode;
    DrawSettings.alphaTestRef = 100;
    DrawSettings.fogEnable = c.fogMode >= 0 ? 1 : 0;
    DrawSettings.zTest3D = DrawSettings.zWrite3D = c.zTest;
    DrawSettings.zCompare3D = 4;
    MdLib::PrepareDrawStateD3D11(MdLib::DRAW_PREPARE_FOG | MdLib::DRAW_PREPARE_Z3D | kUntextured);
    D3D11State.fogMode = c.fogMode >= 0 ? c.fogMode : 0;
    ASSERT_EQ(MdLib::SetupNormal3DDrawD3D11(), 0);
    EXPECT_EQ(D3D11State.vertexShader, MdLib::ShaderObjectsD3D11.Normal3DUnlitVS[c.vertexShader]);
    EXPECT_EQ(D3D11State.pixelShader, MdLib::ShaderObjectsD3D11.Normal3DUnlitPS[c.pixelShader]);
    EXPECT_NE(D3D11State.pixelShader, nullptr);
    EXPECT_EQ(PixelUnit(15), c.ignoreTextureAlpha);
  }
  MdLib::ReleaseShaderObjectsD3D11();
}

// The packed vertex colour: alpha is the blend parameter unless the draw is
// opaque (mode 0 without the alpha-always setting); red and blue swap places
// with the device's vertex colour order. Bright (0x10, 0x20, 0x30).
TEST_F(D3D11DrawPrepareTest, PackedDrawColorFollowsBlendAndColourOrder) {
  struct Case {
    int blendMode, alphaAlways, bgra;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {1, 0, 1, 0x80102030u},
      {1, 0, 0, 0x80302010u},
      {0, 0, 1, 0xFF102030u},
      {0, 1, 0, 0x80302010u},
  };
  const int savedOrder = MdLib::GraphicsDeviceCaps.vertexColorBGRA;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.blendMode << " always " << c.alphaAlways << " bgra " << c.bgra);
    DrawSettings.blendMode = c.blendMode;
    DrawSettings.blendParam = 128;
    DrawSettings.alphaAlways = c.alphaAlways;
    DrawSettings.drawBright = 0x102030u;
    MdLib::GraphicsDeviceCaps.vertexColorBGRA = c.bgra;
    ASSERT_EQ(MdLib::UpdateDrawDiffuseColorD3D11(), 0);
    EXPECT_EQ(D3D11State.packedDrawColor, c.packed);
  }
  MdLib::GraphicsDeviceCaps.vertexColorBGRA = savedOrder;
}

// Refused input leaves the recorded settings as they were: a blend mode
// outside 0..32, blend-graph parameters missing for the types that read
// them, and any recorder without a device.
TEST_F(D3D11DrawPrepareTest, RecordersRefuseBadInputAndAMissingDevice) {
  const int custom[MdLib::D3D11_CUSTOM_BLEND_VALUE_NUM] = {};
  EXPECT_EQ(MdLib::SetDrawBlendModeD3D11(33, custom, 0, 0), -1);
  EXPECT_EQ(MdLib::SetDrawBlendModeD3D11(-1, custom, 0, 0), -1);
  EXPECT_EQ(D3D11DrawSettings.drawBlendMode, 0);
  EXPECT_EQ(MdLib::SetDrawBlendGraphParamD3D11(0, nullptr), -1);
  EXPECT_EQ(MdLib::SetDrawBlendGraphParamD3D11(1, nullptr), -1);
  EXPECT_EQ(D3D11DrawSettings.blendGraphBorderParam, -1);
  EXPECT_EQ(MdLib::SetDrawBlendGraphParamD3D11(2, nullptr), 0);
  EXPECT_EQ(D3D11DrawSettings.blendGraphType, 2);

  ID3D11Device* device = MdLib::D3D11Interfaces.Device;
  MdLib::D3D11Interfaces.Device = nullptr;
  EXPECT_EQ(MdLib::SetDrawBlendModeD3D11(1, custom, 0, 0), -1);
  EXPECT_EQ(MdLib::SetDrawTextureD3D11(texture_.texture.get(), texture_.view.get()), -1);
  EXPECT_EQ(MdLib::SetDrawAlphaTestD3D11(7, 10), -1);
  EXPECT_EQ(MdLib::ApplyDrawBlendSettingsD3D11(), -1);
  MdLib::D3D11Interfaces.Device = device;
  EXPECT_EQ(D3D11DrawSettings.drawBlendMode, 0);
  EXPECT_EQ(D3D11DrawSettings.drawTexture, nullptr);
  EXPECT_EQ(D3D11DrawSettings.drawAlphaTestFunc, -1);
}

// The front end's setting dispatchers reach these entries through the back
// end's table.
class D3D11DrawEntryTest : public D3D11DrawPrepareTest {
 protected:
  void SetUp() override {
    D3D11DrawPrepareTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(MdLib::InstallDirect3D11Prepare(), 0);
  }
  static const MdLib::GraphicsBackEndHooks& Table() { return MdLib::Direct3D11BackEnd; }
  static float TransformUnit(int unit) {
    const float* at = MdLib::ConstantUnitsD3D11(MdLib::TransformConstantsD3D11, unit);
    return at != nullptr ? *at : -100.0f;
  }
};

// A draw area becomes the viewport, and the screen-to-clip rows carry its
// corners to the clip square's: (left, top) -> (-1, 1), (right, bottom) ->
// (1, -1), the centre -> (0, 0).
TEST_F(D3D11DrawEntryTest, DrawAreaSetsViewportAndScreenToClip) {
  struct Case {
    int left, top, right, bottom;
  };
  const Case cases[] = {{10, 20, 110, 70}, {0, 0, 640, 480}, {5, 5, 6, 7}};
  ASSERT_NE(Table().applyDrawArea, nullptr);
  MdLib::DrawTransforms.screenMatrixApplied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "-" << c.right << "," << c.bottom);
    MdLib::DrawSettingsInfo& fe = DrawSettings;
    fe.drawArea = MdLib::DrawArea{c.left, c.top, c.right, c.bottom};
    const double w = c.right - c.left;
    const double h = c.bottom - c.top;
    MdLib::BuildViewportMat4D(&fe.areaViewport, w * 0.5 + c.left, h * 0.5 + c.top, w, h);
    MdLib::InvertMat4D(&fe.areaViewportInverse, &fe.areaViewport);
    MdLib::ConvertMat4DToF(&fe.areaViewportInverseF, &fe.areaViewportInverse);
    ASSERT_EQ(Table().applyDrawArea(c.left, c.top, c.right, c.bottom), 0);
    const D3D11_VIEWPORT& v = D3D11State.viewport;
    EXPECT_FLOAT_EQ(v.TopLeftX, static_cast<float>(c.left));
    EXPECT_FLOAT_EQ(v.TopLeftY, static_cast<float>(c.top));
    EXPECT_FLOAT_EQ(v.Width, static_cast<float>(w));
    EXPECT_FLOAT_EQ(v.Height, static_cast<float>(h));
    EXPECT_FLOAT_EQ(v.MinDepth, 0.0f);
    EXPECT_FLOAT_EQ(v.MaxDepth, 1.0f);
    auto clip = [](int row, double x, double y) {
      return TransformUnit(4 * row) * x + TransformUnit(4 * row + 1) * y + TransformUnit(4 * row + 3);
    };
    EXPECT_NEAR(clip(0, c.left, c.top), -1.0, 1e-5);
    EXPECT_NEAR(clip(1, c.left, c.top), 1.0, 1e-5);
    EXPECT_NEAR(clip(0, c.right, c.bottom), 1.0, 1e-5);
    EXPECT_NEAR(clip(1, c.right, c.bottom), -1.0, 1e-5);
    EXPECT_NEAR(clip(0, c.left + w / 2, c.top + h / 2), 0.0, 1e-5);
    EXPECT_NEAR(clip(1, c.left + w / 2, c.top + h / 2), 0.0, 1e-5);
    EXPECT_EQ(MdLib::DrawTransforms.screenMatrixApplied, 1);
  }

  // An empty area and a missing device are refused; the viewport stays.
  const D3D11_VIEWPORT before = D3D11State.viewport;
  DrawSettings.drawArea = MdLib::DrawArea{30, 30, 30, 90};
  EXPECT_EQ(Table().applyDrawArea(30, 30, 30, 90), -1);
  DrawSettings.drawArea = MdLib::DrawArea{30, 30, 90, 30};
  EXPECT_EQ(Table().applyDrawArea(30, 30, 90, 30), -1);
  ID3D11Device* device = MdLib::D3D11Interfaces.Device;
  MdLib::D3D11Interfaces.Device = nullptr;
  DrawSettings.drawArea = MdLib::DrawArea{0, 0, 8, 8};
  EXPECT_EQ(Table().applyDrawArea(0, 0, 8, 8), -1);
  MdLib::D3D11Interfaces.Device = device;
  EXPECT_FLOAT_EQ(D3D11State.viewport.TopLeftX, before.TopLeftX);
  EXPECT_FLOAT_EQ(D3D11State.viewport.Width, before.Width);
}

// The add colour lands in pixel constants 16..19 as fractions of 255.
TEST_F(D3D11DrawEntryTest, AddColourBecomesPixelConstants) {
  ASSERT_NE(Table().uploadAddColor, nullptr);
  ASSERT_EQ(Table().uploadAddColor(255, 128, 0), 0);
  EXPECT_FLOAT_EQ(PixelUnit(16), 1.0f);
  EXPECT_NEAR(PixelUnit(17), 0.50196, 1e-5);   // 128 / 255
  EXPECT_FLOAT_EQ(PixelUnit(18), 0.0f);
  EXPECT_FLOAT_EQ(PixelUnit(19), 0.0f);
  ID3D11Device* device = MdLib::D3D11Interfaces.Device;
  MdLib::D3D11Interfaces.Device = nullptr;
  EXPECT_EQ(Table().uploadAddColor(0, 0, 0), -1);
  MdLib::D3D11Interfaces.Device = device;
  EXPECT_FLOAT_EQ(PixelUnit(16), 1.0f);
}

// Fog, draw mode, addressing and the shader invalidation reach the cache;
// without a device the fog enable and fog mode answer 0 and change nothing.
TEST_F(D3D11DrawEntryTest, SettingEntriesReachTheCache) {
  const MdLib::GraphicsBackEndHooks& t = Table();
  ASSERT_NE(t.setFogColor, nullptr);
  ASSERT_NE(t.setFogStartEnd, nullptr);
  ASSERT_NE(t.setFogVertexMode, nullptr);
  ASSERT_NE(t.setFogEnable, nullptr);
  ASSERT_NE(t.setDrawMode, nullptr);
  ASSERT_NE(t.setTextureAddressUV, nullptr);
  ASSERT_NE(t.invalidateShaderState, nullptr);
  EXPECT_EQ(t.setFogColor(0x102030), 0);
  EXPECT_EQ(D3D11State.fogColor, 0x102030u);
  EXPECT_EQ(t.setFogStartEnd(10.0f, 100.0f), 0);
  EXPECT_FLOAT_EQ(D3D11State.fogStart, 10.0f);
  EXPECT_FLOAT_EQ(D3D11State.fogEnd, 100.0f);
  D3D11State.stateDirty = 0;
  EXPECT_EQ(t.setFogVertexMode(2), 0);
  EXPECT_EQ(D3D11State.fogMode, 2);
  EXPECT_EQ(D3D11State.stateDirty, 1);
  EXPECT_EQ(t.setFogEnable(1), 0);
  EXPECT_EQ(D3D11State.fogEnable, 1);

  EXPECT_EQ(t.setDrawMode(1), 0);
  EXPECT_EQ(D3D11State.cachedDrawMode, 1);
  EXPECT_EQ(D3D11State.samplerDesc[0].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(t.setTextureAddressUV(MdLib::TEXADDRESS_WRAP, MdLib::TEXADDRESS_MIRROR, 3), 0);
  EXPECT_EQ(D3D11State.samplerDesc[3].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(D3D11State.samplerDesc[3].AddressV, D3D11_TEXTURE_ADDRESS_MIRROR);
  EXPECT_EQ(D3D11State.samplerDesc[2].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);

  D3D11DrawSettings.drawTextureChanged = 0;
  D3D11State.stateDirty = 0;
  EXPECT_EQ(t.invalidateShaderState(), 0);
  EXPECT_EQ(D3D11DrawSettings.drawTextureChanged, 1);
  EXPECT_EQ(D3D11State.stateDirty, 1);

  ID3D11Device* device = MdLib::D3D11Interfaces.Device;
  MdLib::D3D11Interfaces.Device = nullptr;
  EXPECT_EQ(t.setFogVertexMode(3), 0);
  EXPECT_EQ(t.setFogEnable(0), 0);
  EXPECT_EQ(t.setFogColor(0), -1);
  MdLib::D3D11Interfaces.Device = device;
  EXPECT_EQ(D3D11State.fogMode, 2);
  EXPECT_EQ(D3D11State.fogEnable, 1);
}

// A target given only as a raw view: render target 0 is that view with the
// texture behind it, the depth view given is the depth buffer, and the draw
// texture and every shader input are let go, so that nothing reads the new
// target while it is drawn into.
TEST_F(D3D11DrawEntryTest, ARawTargetViewTakesItsTextureAndTheGivenDepth) {
  Held<ID3D11Texture2D> colour;
  Held<ID3D11RenderTargetView> colourView;
  Held<ID3D11Texture2D> depth;
  Held<ID3D11DepthStencilView> depthView;
  D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, colour.out()), S_OK);
  ASSERT_EQ(device_->CreateRenderTargetView(colour.get(), nullptr, colourView.out()), S_OK);
  desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, depth.out()), S_OK);
  ASSERT_EQ(device_->CreateDepthStencilView(depth.get(), nullptr, depthView.out()), S_OK);

  UseTexture();
  MdLib::PrepareDrawStateD3D11(kTextured);
  ASSERT_EQ(D3D11State.psShaderResources[0], texture_.view.get());

  ASSERT_EQ(MdLib::SetRenderTargetWithDepthD3D11(nullptr, nullptr, nullptr, colourView.get(), depthView.get()), 0);
  EXPECT_EQ(D3D11State.renderTargetView[0], colourView.get());
  EXPECT_EQ(D3D11State.renderTargetTexture[0], colour.get());
  EXPECT_EQ(D3D11State.depthView, depthView.get());
  EXPECT_EQ(D3D11State.depthTexture, depth.get());
  EXPECT_EQ(D3D11DrawSettings.drawTexture, nullptr);
  EXPECT_EQ(D3D11State.psShaderResources[0], nullptr);

  ID3D11Device* device = MdLib::D3D11Interfaces.Device;
  MdLib::D3D11Interfaces.Device = nullptr;
  EXPECT_EQ(MdLib::SetRenderTargetWithDepthD3D11(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  MdLib::D3D11Interfaces.Device = device;
  EXPECT_EQ(D3D11State.renderTargetView[0], colourView.get());

  // The cache holds no reference: it lets go before the views do.
  MdLib::SetCachedRenderTargetD3D11(nullptr, nullptr, 0);
  MdLib::SetCachedDepthStencilD3D11(nullptr, nullptr);
}

// The front screen gets the 32 ms refresh timer; a change to any other
// target stops it, once.
struct TimerCalls {
  int set = 0, kill = 0;
  UINT_PTR id = 0;
  UINT elapse = 0;
};
TimerCalls Timers;
UINT_PTR RecordSetTimer(HWND, UINT_PTR id, UINT elapse, TIMERPROC) {
  ++Timers.set;
  Timers.id = id;
  Timers.elapse = elapse;
  return id;
}
BOOL RecordKillTimer(HWND, UINT_PTR id) {
  ++Timers.kill;
  Timers.id = id;
  return TRUE;
}

TEST_F(D3D11DrawEntryTest, FrontScreenTargetRunsTheRefreshTimer) {
  ASSERT_NE(Table().afterDrawScreenChange, nullptr);
  MdLib::MakeWinApiTablePresent();
  MdLib::WinApiTable& api = MdLib::WinAPIData;
  const auto savedSet = api.SetTimerFunc;
  const auto savedKill = api.KillTimerFunc;
  api.SetTimerFunc = RecordSetTimer;
  api.KillTimerFunc = RecordKillTimer;
  Timers = TimerCalls{};
  EXPECT_EQ(Table().afterDrawScreenChange(MdLib::DRAW_TARGET_BACK), 0);
  EXPECT_EQ(Timers.set + Timers.kill, 0);
  EXPECT_EQ(Table().afterDrawScreenChange(MdLib::DRAW_TARGET_FRONT), 0);
  EXPECT_EQ(Timers.set, 1);
  EXPECT_EQ(Timers.id, 0x7FFFu);
  EXPECT_EQ(Timers.elapse, 32u);
  EXPECT_EQ(Table().afterDrawScreenChange(MdLib::DRAW_TARGET_BACK), 0);
  EXPECT_EQ(Timers.kill, 1);
  EXPECT_EQ(Timers.id, 0x7FFFu);
  EXPECT_EQ(Table().afterDrawScreenChange(MdLib::DRAW_TARGET_BACK), 0);
  EXPECT_EQ(Timers.kill, 1);
  api.SetTimerFunc = savedSet;
  api.KillTimerFunc = savedKill;
}

}  // namespace
