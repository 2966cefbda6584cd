// The front end's draw settings as the Direct3D 11 back end receives them,
// on the whole library started headless with the layer's modules offered
// through its test seam: the blend graph, the draw colour and the shadow
// maps that a draw samples beside its own texture.
//
// Expected values come from the rules: the blend texture is the graph's
// first tile, with its size and the reciprocals (4 x 2: 0.25, 0.5); the
// border is clamped to 0..255; the packed colour is alpha (the blend
// parameter outside mode 0) over the draw bright, red and blue in the
// device's vertex colour order; shadow map slot i is sampled at 8 + i,
// clamped on U, V and W and filtered linearly whatever the draw mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11RunSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImageLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdSystem.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

class D3D11DrawSettingsTest : public d3d11_run::D3D11RunTest {
 protected:
  void SetUp() override {
    D3D11RunTest::SetUp();
    Offer();
  }
  void TearDown() override {
    UserShaders.shadowMaps[0] = UserShaders.shadowMaps[1] = UserShaders.shadowMaps[2] = 0;
    UserShaders.shadowMapsInUse = 0;
    D3D11RunTest::TearDown();
  }

  // A 4 x 2 texture graph loaded from a PNG file.
  int LoadSmallGraph(const char* name) {
    image_test::PngDesc png;
    png.width = 4;
    png.height = 2;
    png.colorType = 2;
    for (int i = 0; i < 8; ++i) png.samples.insert(png.samples.end(), {200, 100, 50});
    memory_test::WriteHostFile(folder_ / name, image_test::EncodePng(png));
    return LoadGraphFromFileW(PathOf(name).c_str(), 0, 0, 0);
  }
};

// The public blend-graph entry hands the graph, its type and its parameters
// to the back end: the graph's texture becomes the blend texture that a
// textured draw samples second, and choosing no graph lets it go.
TEST_F(D3D11DrawSettingsTest, TheBlendGraphChosenInTheFrontEndIsTheDrawsSecondTexture) {
  Start();
  const int blend = LoadSmallGraph("blend.png");
  const int image = LoadSmallGraph("image.png");
  ASSERT_GE(blend, 0);
  ASSERT_GE(image, 0);
  GraphTextureD3D11* blendTile = Tile(blend);
  GraphTextureD3D11* imageTile = Tile(image);
  ASSERT_NE(blendTile, nullptr);
  ASSERT_NE(imageTile, nullptr);
  const D3D11DrawSettingsInfo& d = D3D11DrawSettings;

  const int border[2] = {300, 64};
  ASSERT_EQ(SetBlendGraphParam(blend, 1, border), 0);
  EXPECT_EQ(d.blendTexture, blendTile->Texture);
  EXPECT_EQ(d.blendTextureView, blendTile->ShaderView);
  EXPECT_FLOAT_EQ(d.blendTextureWidth, 4.0f);
  EXPECT_FLOAT_EQ(d.blendTextureHeight, 2.0f);
  EXPECT_FLOAT_EQ(d.blendTextureInvWidth, 0.25f);
  EXPECT_FLOAT_EQ(d.blendTextureInvHeight, 0.5f);
  EXPECT_EQ(d.blendGraphType, 1);
  EXPECT_EQ(d.blendGraphBorderParam, 255);
  EXPECT_EQ(d.blendGraphBorderRange, 64);

  // A textured draw now samples the image first and the blend graph second;
  // a border at 255 hides what lies behind it.
  ASSERT_EQ(SetDrawTextureD3D11(imageTile->Texture, imageTile->ShaderView), 0);
  PrepareDrawStateD3D11(DRAW_PREPARE_TEXTURED);
  EXPECT_EQ(D3D11State.psShaderResources[0], imageTile->ShaderView);
  EXPECT_EQ(D3D11State.psShaderResources[1], blendTile->ShaderView);
  EXPECT_EQ(d.shaderTextureCount, 2);
  EXPECT_EQ(D3D11State.blendBorderOpaque, 1);

  const int ratio[1] = {128};
  ASSERT_EQ(SetBlendGraphParam(blend, 0, ratio), 0);
  EXPECT_EQ(d.blendGraphType, 0);
  EXPECT_EQ(d.blendGraphParam, 128);
  EXPECT_EQ(d.blendTexture, blendTile->Texture);

  ASSERT_EQ(SetBlendGraphParam(-1, 0, nullptr), 0);
  EXPECT_EQ(d.blendTexture, nullptr);
  EXPECT_EQ(d.blendTextureView, nullptr);
  EXPECT_EQ(DrawSettings.blendGraph, -1);
  PrepareDrawStateD3D11(DRAW_PREPARE_TEXTURED);
  EXPECT_EQ(d.shaderTextureCount, 1);
}

// The draw colour and the blend parameter reach the vertex colour of the
// next draws as soon as the front end changes them.
TEST_F(D3D11DrawSettingsTest, DrawBrightAndBlendParameterMakeTheVertexColour) {
  Start();
  const bool bgra = GraphicsDeviceCaps.vertexColorBGRA != 0;
  ASSERT_EQ(ChangeDrawBright(0x10, 0x20, 0x30), 0);
  EXPECT_EQ(D3D11State.packedDrawColor, bgra ? 0xFF102030u : 0xFF302010u);
  ASSERT_EQ(ChangeBlendMode(1, 128), 0);
  EXPECT_EQ(D3D11State.packedDrawColor, bgra ? 0x80102030u : 0x80302010u);
  ASSERT_EQ(ChangeBlendMode(0, 128), 0);
  EXPECT_EQ(D3D11State.packedDrawColor, bgra ? 0xFF102030u : 0xFF302010u);
}

// A shadow map in slot 1 is sampled at 8 + 1 with a clamped, linear
// sampler, the empty slots around it stay empty, and a later change of the
// draw mode, which sets every sampler's filter, leaves it linear.
TEST_F(D3D11DrawSettingsTest, AShadowMapInUseIsSampledAfterTheDrawsTextures) {
  Start();
  const int image = LoadSmallGraph("image.png");
  GraphTextureD3D11* imageTile = Tile(image);
  ASSERT_NE(imageTile, nullptr);
  int handle = 0;
  ShadowMapRecord* shadowMap = nullptr;
  ASSERT_NO_FATAL_FAILURE(MakeShadowMap(64, 64, 16, &handle, &shadowMap));
  auto* shadowView = static_cast<ID3D11ShaderResourceView*>(shadowMap->device.slots[SHADOWMAP_OBJECT_SHADER_VIEW]);
  ASSERT_NE(shadowView, nullptr);

  ASSERT_EQ(SetCachedTextureAddressAllD3D11(TEXADDRESS_WRAP, 9), 0);
  ASSERT_EQ(ChangeDrawMode(0), 0);
  UserShaders.shadowMaps[1] = handle;
  UserShaders.shadowMapsInUse = 1;
  ASSERT_EQ(SetDrawTextureD3D11(imageTile->Texture, imageTile->ShaderView), 0);
  PrepareDrawStateD3D11(DRAW_PREPARE_TEXTURED);
  EXPECT_EQ(D3D11State.psShaderResources[0], imageTile->ShaderView);
  EXPECT_EQ(D3D11State.psShaderResources[8], nullptr);
  EXPECT_EQ(D3D11State.psShaderResources[9], shadowView);
  EXPECT_EQ(D3D11State.psShaderResources[10], nullptr);
  const D3D11_SAMPLER_DESC& sampler = D3D11State.samplerDesc[9];
  EXPECT_EQ(sampler.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(sampler.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(sampler.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(sampler.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(D3D11State.samplerDesc[0].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);

  // Nearest filtering chosen again after bilinear: the draw's own samplers
  // follow it, the shadow map's does not.
  ASSERT_EQ(ChangeDrawMode(1), 0);
  ASSERT_EQ(ChangeDrawMode(0), 0);
  PrepareDrawStateD3D11(DRAW_PREPARE_TEXTURED);
  EXPECT_EQ(D3D11State.samplerDesc[9].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(D3D11State.samplerDesc[0].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);

  ID3D11ShaderResourceView* none = nullptr;
  SetCachedPSShaderResourcesD3D11(9, 1, &none);
  DestroyHandle(handle);
}

}  // namespace
