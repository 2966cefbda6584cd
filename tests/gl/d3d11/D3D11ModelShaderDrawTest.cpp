// A handful of model programs drawn on the layer's device: a quad of the
// model vertex format over the whole 4 x 4 target, facing the camera
// (normal (0, 0, -1), at view depth 0.5, identity view and projection),
// under one directional light of direction (0.6, 0, 0.8), so that
// L = (-0.6, 0, -0.8) and N . L = 0.8, with light diffuse (1, .5, .25), no
// ambient and no specular, a white material and a white texture:
//   lit        (0.8, 0.4, 0.2) x 255 = (204, 102, 51)
//   unlit      the material diffuse, white (255, 255, 255)
//   bumped     the normal map's texel (128, 128, 255) is (1/255, 1/255, 1)
//              after x 2 - 1: N' = normalize((1/255, 1/255, -1)), N' . L =
//              (0.8 - 0.6 / 255) / 1.0000077 = 0.79764, so
//              (203.4, 101.7, 50.8) -> (203, 102, 51)
//   fogged     linear fog from 0 to 1 at depth 0.5 keeps half the colour
//              over a blue fog: (0.4, 0.2, 0.5 + 0.1) -> (102, 51, 153)
// With shadow maps (S 1) the first map's transform is the identity, so the
// quad lies at its depth 0.5 over the whole map, and the other two maps'
// transforms are zeros (w 0: outside them, lit); a map texel of depth 0
// is nearer than 0.5 (bias 0), so the light's share goes and the ambient,
// zero, is left: (0, 0, 0); a texel of depth 1 is farther and leaves the
// lit colour.
// Toon type 2 takes the lights' colour without N . L, (1, .5, .25), and
// shades it by the toon ramp (texture 3, eight rows from the top 255, 204,
// 153, 102, 51, 0, 0, 0 grey) at v = 1 - N . L = 0.2, row 1: (204, 102, 51);
// a multiplying sphere map of grey 128 then gives (102.4, 51.2, 25.6) ->
// (102, 51, 26). Toon type 1 lights by the lights' colour times the ramp at
// the same place, (204, 102, 51); with its gradation multiplying, the
// ordinary lit colour (0.8, 0.4, 0.2) times the ramp's 0.8: (163.2, 81.6,
// 40.8) -> (163, 82, 41).
// Skinned quads take their bone (rows 0..2 of the local matrices: the
// identity) with weight 1 while the world matrix is all zeros, so only the
// bone gives the picture. Every channel within one step of rounding.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11TestSupport.h"

namespace MD_FILE_LOCAL {

using D3D11Test::Held;
using namespace MdLib;
using Table = ModelShaderTableD3D11;
using Rgba = std::array<int, 4>;

class D3D11ModelShaderDrawTest : public D3D11Test::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(D3D11Test::OfferDirect3D11());
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    D3D11Interfaces.Device = device.get();
    D3D11Interfaces.Context = context.get();
    MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_RENDER_TARGET, nullptr, 0, &target);
    ASSERT_EQ(device->CreateRenderTargetView(target.get(), nullptr, targetView.out()), S_OK);
    const unsigned char white[4] = {255, 255, 255, 255};
    const unsigned char flat[4] = {128, 128, 255, 255};
    MakeView(white, &whiteTexture, &whiteView);
    MakeView(flat, &normalTexture, &normalView);
    const unsigned char near[4] = {0, 0, 0, 255};
    MakeView(near, &nearTexture, &nearView);
    const unsigned char grey[4] = {128, 128, 128, 255};
    MakeView(grey, &sphereTexture, &sphereView);
    std::vector<unsigned char> ramp;
    for (unsigned char level : {255, 204, 153, 102, 51, 0, 0, 0}) ramp.insert(ramp.end(), {level, level, level, 255});
    MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 8, D3D11_BIND_SHADER_RESOURCE, ramp.data(), 4, &rampTexture);
    ASSERT_EQ(device->CreateShaderResourceView(rampTexture.get(), nullptr, rampView.out()), S_OK);
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    sampler.MaxLOD = 3.4e38f;
    ASSERT_EQ(device->CreateSamplerState(&sampler, pointSampler.out()), S_OK);
  }

  void TearDown() override {
    if (D3D11Interfaces.Device != nullptr) {
      TerminateModelInputLayoutsD3D11();
      ReleaseModelShaderObjectsD3D11();
    }
    TerminateModelShaderCodeD3D11();
    D3D11Interfaces = D3D11InterfaceState{};
  }

  void MakeView(const unsigned char texel[4], Held<ID3D11Texture2D>* texture, Held<ID3D11ShaderResourceView>* view) {
    MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, texel, 4, texture);
    ASSERT_EQ(device->CreateShaderResourceView(texture->get(), nullptr, view->out()), S_OK);
  }

  void MakeConstants(const std::vector<float>& data, Held<ID3D11Buffer>* buffer) {
    D3D11_BUFFER_DESC desc{static_cast<UINT>(data.size() * 4), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0,
                           0};
    D3D11_SUBRESOURCE_DATA initial{data.data(), 0, 0};
    ASSERT_EQ(device->CreateBuffer(&desc, &initial, buffer->out()), S_OK);
  }

  // The quad in the model vertex format of the vertex type and bump.
  static std::vector<unsigned char> Quad(int vertexType, int bump) {
    std::vector<unsigned char> bytes;
    const auto floats = [&](std::initializer_list<float> values) {
      for (float v : values) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
      }
    };
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const auto& c : corners) {
      floats({c[0], c[1], 0.5f, 0, 0, -1});
      bytes.insert(bytes.end(), {255, 255, 255, 255, 0, 0, 0, 0});  // diffuse, specular
      floats({0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 1});
      if (bump) floats({1, 0, 0, 0, 1, 0});
      for (int group = 0; group < vertexType; ++group) {
        bytes.insert(bytes.end(), {0, 0, 0, 0});  // bone 0 (rows 0..2)
        floats({group == 0 ? 1.0f : 0.0f, 0, 0, 0});
      }
    }
    return bytes;
  }

  // Draws the quad with the two model programs and reads the target.
  // shadowMap: the view of the first shadow map, or null (then the white
  // texture, depth 1, is bound).
  std::vector<unsigned char> Draw(int vertexType, int bump, ID3D11VertexShader* vs, ID3D11PixelShader* ps,
                                  ID3D11ShaderResourceView* shadowMap) {
    std::vector<float> common(48 * 4, 0.0f);
    const int directional = 3;
    std::memcpy(&common[0], &directional, 4);                   // light 0 kind
    const float direction[4] = {0.6f, 0.0f, 0.8f, 1.0f};
    std::memcpy(&common[2 * 4], direction, sizeof direction);  // vector 2
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    std::memcpy(&common[3 * 4], diffuse, sizeof diffuse);      // vector 3
    common[6 * 4] = 1.0f;                                       // attenuation
    for (int c = 0; c < 4; ++c) common[42 * 4 + c] = 1.0f;      // material diffuse
    common[45 * 4] = 1.0f;                                      // power
    // Linear fog from 0 to 1: end / range, -1 / range.
    common[46 * 4] = 1.0f;
    common[46 * 4 + 1] = -1.0f;
    common[47 * 4 + 2] = 1.0f;                                  // blue fog
    common[47 * 4 + 3] = 1.0f;
    std::vector<float> transform(16 * 4, 0.0f);
    for (int r = 0; r < 4; ++r) transform[(4 + r) * 4 + r] = 1.0f;   // projection
    for (int r = 0; r < 3; ++r) transform[(8 + r) * 4 + r] = 1.0f;   // view
    if (vertexType == 0) {
      for (int r = 0; r < 3; ++r) transform[(11 + r) * 4 + r] = 1.0f;  // world
    }
    std::vector<float> extra(18 * 4, 0.0f);
    for (int r = 0; r < 4; ++r) extra[r * 4 + r] = 1.0f;  // the first shadow map's transform
    extra[12 * 4] = 1.0f;      // u row
    extra[13 * 4 + 1] = 1.0f;  // v row
    std::vector<float> local(162 * 4, 0.0f);
    for (int r = 0; r < 3; ++r) local[r * 4 + r] = 1.0f;
    std::vector<float> pixel(20, 0.0f);
    for (int c = 0; c < 4; ++c) pixel[c] = 1.0f;  // factor colour
    pixel[5] = -1.0f / 255.0f;                    // no test: greater than -1
    const int greater = 5;
    std::memcpy(&pixel[8], &greater, 4);
    std::vector<float> shadow(24, 0.0f);
    Held<ID3D11Buffer> c0, c1, c2, c3, p1, p2;
    MakeConstants(common, &c0);
    MakeConstants(transform, &c1);
    MakeConstants(extra, &c2);
    MakeConstants(local, &c3);
    MakeConstants(pixel, &p1);
    MakeConstants(shadow, &p2);

    const std::vector<unsigned char> bytes = Quad(vertexType, bump);
    const UINT stride = static_cast<UINT>(bytes.size() / 4);
    Held<ID3D11Buffer> vertices;
    D3D11_BUFFER_DESC vb{static_cast<UINT>(bytes.size()), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{bytes.data(), 0, 0};
    EXPECT_EQ(device->CreateBuffer(&vb, &initial, vertices.out()), S_OK);
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(bump, vertexType), 0);

    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView.get(), clear);
    ID3D11RenderTargetView* targets[] = {targetView.get()};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    context->RSSetViewports(1, &viewport);
    ID3D11Buffer* buffers[] = {vertices.get()};
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetInputLayout(ModelInputLayouts[vertexType][bump]);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    ID3D11Buffer* vsBuffers[] = {c0.get(), c1.get(), c2.get(), c3.get()};
    context->VSSetConstantBuffers(0, 4, vsBuffers);
    ID3D11Buffer* psBuffers[] = {c0.get(), p1.get(), p2.get()};
    context->PSSetConstantBuffers(0, 3, psBuffers);
    ID3D11ShaderResourceView* views[9] = {whiteView.get(), normalView.get(), whiteView.get()};
    views[3] = rampView.get();
    views[5] = sphereView.get();
    views[8] = shadowMap != nullptr ? shadowMap : whiteView.get();
    context->PSSetShaderResources(0, 9, views);
    ID3D11SamplerState* samplers[9];
    for (ID3D11SamplerState*& sampler : samplers) sampler = pointSampler.get();
    context->PSSetSamplers(0, 9, samplers);
    context->Draw(4, 0);
    return ReadBack(target.get(), 4);
  }

  Held<ID3D11Texture2D> target;
  Held<ID3D11RenderTargetView> targetView;
  Held<ID3D11Texture2D> whiteTexture, normalTexture, nearTexture, sphereTexture, rampTexture;
  Held<ID3D11ShaderResourceView> whiteView, normalView, nearView, sphereView, rampView;
  Held<ID3D11SamplerState> pointSampler;
};

TEST_F(D3D11ModelShaderDrawTest, ModelProgramsLightFogShadowSkinAndToonAsWorkedByHand) {
  // Light kinds (3, 0, 0) are combination 10; classes (2, 0, 0) are 4.
  struct Case {
    const char* name;
    Table vsTable;
    int vs;
    Table psTable;
    int ps;
    int vertexType, bump;
    bool nearShadow;
    Rgba expected;
  };
  const Case cases[] = {
      {"per vertex", Table::VSVertexLight, ModelVSVertexLightIndex(0, 0, 0, 0, 10), Table::PSVertexLight,
       ModelPSVertexLightIndex(0, 0, 0, 4, 0), 0, 0, false, {204, 102, 51, 255}},
      {"per vertex, four bones", Table::VSVertexLight, ModelVSVertexLightIndex(0, 1, 0, 0, 10), Table::PSVertexLight,
       ModelPSVertexLightIndex(0, 0, 0, 4, 0), 1, 0, false, {204, 102, 51, 255}},
      {"per vertex, eight bones, bumped", Table::VSVertexLight, ModelVSVertexLightIndex(0, 2, 1, 0, 10),
       Table::PSVertexLight, ModelPSVertexLightIndex(0, 0, 1, 4, 0), 2, 1, false, {203, 102, 51, 255}},
      {"per vertex, linear fog", Table::VSVertexLight, ModelVSVertexLightIndex(0, 0, 0, 3, 10), Table::PSVertexLight,
       ModelPSVertexLightIndex(0, 0, 0, 4, 0), 0, 0, false, {102, 51, 153, 255}},
      {"per pixel, one light", Table::VSPixelLight, ModelVSPixelLightIndex(0, 0, 0, 0), Table::PSPixelLight,
       ModelPSPixelLightIndex(0, 0, 0, 1, 0), 0, 0, false, {204, 102, 51, 255}},
      {"per pixel, four bones, bumped", Table::VSPixelLight, ModelVSPixelLightIndex(0, 1, 1, 0), Table::PSPixelLight,
       ModelPSPixelLightIndex(0, 0, 1, 1, 0), 1, 1, false, {203, 102, 51, 255}},
      {"per vertex, shadowed", Table::VSVertexLight, ModelVSVertexLightIndex(1, 0, 0, 0, 10), Table::PSVertexLight,
       ModelPSVertexLightIndex(1, 0, 0, 4, 0), 0, 0, true, {0, 0, 0, 255}},
      {"per vertex, shadow map farther", Table::VSVertexLight, ModelVSVertexLightIndex(1, 0, 0, 0, 10),
       Table::PSVertexLight, ModelPSVertexLightIndex(1, 0, 0, 4, 0), 0, 0, false, {204, 102, 51, 255}},
      {"per pixel, shadowed", Table::VSPixelLight, ModelVSPixelLightIndex(1, 0, 0, 0), Table::PSPixelLight,
       ModelPSPixelLightIndex(1, 0, 0, 1, 0), 0, 0, true, {0, 0, 0, 255}},
      {"per pixel, toon type 2", Table::VSPixelLight, ModelVSPixelLightIndex(0, 0, 0, 0), Table::PSPixelLightToon2,
       ModelPSPixelLightToon2Index(0, 0, 1, 0), 0, 0, false, {204, 102, 51, 255}},
      {"per vertex, toon type 2, multiplying sphere map", Table::VSVertexLight,
       ModelVSVertexLightIndex(0, 0, 0, 0, 10), Table::PSVertexLightToon2, ModelPSVertexLightToon2Index(0, 1, 4, 0), 0,
       0, false, {102, 51, 26, 255}},
      {"per pixel, toon type 1", Table::VSPixelLight, ModelVSPixelLightIndex(0, 0, 0, 0), Table::PSPixelLightToon1,
       ModelPSPixelLightToon1Index(0, 0, 0, 0, 1, 0), 0, 0, false, {204, 102, 51, 255}},
      {"per vertex, toon type 1, gradation multiplying", Table::VSVertexLight, ModelVSVertexLightIndex(0, 0, 0, 0, 10),
       Table::PSVertexLightToon1, ModelPSVertexLightToon1Index(0, 1, 0, 0, 4, 0), 0, 0, false, {163, 82, 41, 255}},
      {"unlit", Table::VSNoLight, ModelVSNoLightIndex(0, 0, 0), Table::PSNoLight, ModelPSNoLightIndex(0, 0), 0, 0,
       false, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ID3D11VertexShader* vs = GetModelVertexShaderD3D11(c.vsTable, c.vs);
    ID3D11PixelShader* ps = GetModelPixelShaderD3D11(c.psTable, c.ps);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    const std::vector<unsigned char> pixels = Draw(c.vertexType, c.bump, vs, ps, c.nearShadow ? nearView.get() : nullptr);
    ASSERT_EQ(pixels.size(), 64u);
    for (int p = 0; p < 16; ++p) {
      for (int ch = 0; ch < 4; ++ch) {
        EXPECT_LE(std::abs(pixels[p * 4 + ch] - c.expected[ch]), 1) << "pixel " << p << " channel " << ch;
      }
    }
  }
}

}  // namespace
