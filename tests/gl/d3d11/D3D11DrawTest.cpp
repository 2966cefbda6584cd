// Drawing through the layer's Direct3D 11 device, read back through staging
// copies (rows top row first). Every expected pixel is worked out below from
// the formats' bit layouts, the blend equation and 8-bit rounding to nearest.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "D3D11TestSupport.h"

namespace {

using D3D11Test::DeviceTest;
using D3D11Test::Held;
using Rgba = std::array<unsigned char, 4>;

struct Vertex {
  float x, y, u0, v0, u1, v1;
};

// A quad over the whole target, corners in the order of a strip: top left,
// top right, bottom left, bottom right. On the screen (y down) the first
// triangle runs clockwise, Direct3D's front face.
constexpr Vertex kQuad[4] = {
    {-1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {-1, -1, 0, 1, 0, 0}, {1, -1, 1, 1, 0, 0}};
// The same corners counter-clockwise: a back face.
constexpr Vertex kBackQuad[4] = {
    {-1, 1, 0, 0, 0, 0}, {-1, -1, 0, 1, 0, 0}, {1, 1, 1, 0, 0, 0}, {1, -1, 1, 1, 0, 0}};

class DrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    const std::vector<unsigned char> vs = D3D11Test::VertexDescriptor("SimpleTransferVertexShader", 2);
    const std::vector<unsigned char> ps = D3D11Test::PixelDescriptor("SimpleTransferPixelShader");
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, vertexShader.out()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, pixelShader.out()), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ASSERT_EQ(device->CreateInputLayout(elements, 3, vs.data(), vs.size(), layout.out()), S_OK);
    D3D11_BUFFER_DESC vb{256, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&vb, nullptr, vertices.out()), S_OK);
    D3D11_SAMPLER_DESC point{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                             D3D11_TEXTURE_ADDRESS_CLAMP, 0, 16, D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0},
                             -D3D11_FLOAT32_MAX, D3D11_FLOAT32_MAX};
    ASSERT_EQ(device->CreateSamplerState(&point, sampler.out()), S_OK);
    MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_RENDER_TARGET, nullptr, 0, &target);
    ASSERT_EQ(device->CreateRenderTargetView(target.get(), nullptr, targetView.out()), S_OK);
  }

  // Draws `source` over the whole 4x4 target with the simple-transfer shaders.
  void DrawTexture(ID3D11Texture2D* source, const Vertex (&quad)[4]) {
    Held<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(source, nullptr, view.out()), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(vertices.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, quad, sizeof quad);
    context->Unmap(vertices.get(), 0);
    ID3D11RenderTargetView* targets[] = {targetView.get()};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    context->RSSetViewports(1, &viewport);
    ID3D11Buffer* buffers[] = {vertices.get()};
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetInputLayout(layout.get());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vertexShader.get(), nullptr, 0);
    context->PSSetShader(pixelShader.get(), nullptr, 0);
    ID3D11ShaderResourceView* views[] = {view.get()};
    context->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {sampler.get()};
    context->PSSetSamplers(0, 1, samplers);
    context->Draw(4, 0);
  }

  void Clear(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    context->ClearRenderTargetView(targetView.get(), colour);
  }

  // Every pixel of the target: rows 0-1 must be `top`, rows 2-3 `bottom`,
  // each channel within `tolerance`.
  void ExpectHalves(const Rgba& top, const Rgba& bottom, int tolerance = 0) {
    const std::vector<unsigned char> pixels = ReadBack(target.get(), 4);
    ASSERT_EQ(pixels.size(), 64u);
    for (unsigned y = 0; y < 4; ++y) {
      const Rgba& expected = y < 2 ? top : bottom;
      for (unsigned x = 0; x < 4; ++x) {
        for (unsigned c = 0; c < 4; ++c) {
          EXPECT_LE(std::abs(pixels[(y * 4 + x) * 4 + c] - expected[c]), tolerance)
              << "pixel (" << x << ", " << y << ") channel " << c;
        }
      }
    }
  }

  Held<ID3D11VertexShader> vertexShader;
  Held<ID3D11PixelShader> pixelShader;
  Held<ID3D11InputLayout> layout;
  Held<ID3D11Buffer> vertices;
  Held<ID3D11SamplerState> sampler;
  Held<ID3D11Texture2D> target;
  Held<ID3D11RenderTargetView> targetView;
};

// 0.25 x 255 = 63.75 -> 64, 0.6 x 255 = 153, 0.75 x 255 = 191.25 -> 191,
// 1 -> 255. The clear ignores the rasterizer's scissor (which, with no
// rectangles set, lets nothing through) and a blend write mask of 0.
TEST_F(DrawTest, AClearFillsTheTargetWhateverTheScissorAndWriteMask) {
  D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
  Held<ID3D11RasterizerState> scissored;
  ASSERT_EQ(device->CreateRasterizerState(&raster, scissored.out()), S_OK);
  D3D11_BLEND_DESC blend{};
  for (auto& rt : blend.RenderTarget) {
    rt = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
          D3D11_BLEND_OP_ADD, 0};
  }
  Held<ID3D11BlendState> masked;
  ASSERT_EQ(device->CreateBlendState(&blend, masked.out()), S_OK);
  context->RSSetState(scissored.get());
  context->OMSetBlendState(masked.get(), nullptr, 0xFFFFFFFFu);
  Clear(0.25f, 0.6f, 0.75f, 1.0f);
  ExpectHalves({64, 153, 191, 255}, {64, 153, 191, 255});
}

// Each source is 2x2: its top row drawn over target rows 0-1, its bottom row
// over rows 2-3 (point sampling at texel centres). Texels as stored:
//   B5G6R5 0xF800: red in bits 11-15 -> (255, 0, 0); 0x001F: blue in 0-4.
//   B5G5R5A1 0xFC00: alpha bit 15, red 10-14 -> (255, 0, 0, 255);
//            0x03E0: green 5-9, alpha 0 -> (0, 255, 0, 0).
//   B4G4R4A4 0xF0F0: alpha 12-15 = 15, green 4-7 = 15 -> (0, 255, 0, 255);
//            0x0F00: red 8-11 -> (255, 0, 0, 0).
//   B8G8R8A8 bytes 10 20 30 40 -> (0x30, 0x20, 0x10, 0x40).
//   B8G8R8X8 bytes 10 20 30 00 -> (0x30, 0x20, 0x10, 255): X reads as 1.
//   A8 0x80 -> (0, 0, 0, 0x80).  R8G8 11 22 -> (0x11, 0x22, 0, 255).
TEST_F(DrawTest, SourceFormatsDrawWithTheirBitLayoutsAndTopRowOnTop) {
  struct Case {
    const char* name;
    DXGI_FORMAT format;
    unsigned bytes;
    std::array<unsigned char, 4> topTexel;
    std::array<unsigned char, 4> bottomTexel;
    Rgba top;
    Rgba bottom;
  };
  const Case cases[] = {
      {"B5G6R5", DXGI_FORMAT_B5G6R5_UNORM, 2, {0x00, 0xF8}, {0x1F, 0x00}, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"B5G5R5A1", DXGI_FORMAT_B5G5R5A1_UNORM, 2, {0x00, 0xFC}, {0xE0, 0x03}, {255, 0, 0, 255}, {0, 255, 0, 0}},
      {"B4G4R4A4", DXGI_FORMAT_B4G4R4A4_UNORM, 2, {0xF0, 0xF0}, {0x00, 0x0F}, {0, 255, 0, 255}, {255, 0, 0, 0}},
      {"B8G8R8A8", DXGI_FORMAT_B8G8R8A8_UNORM, 4, {0x10, 0x20, 0x30, 0x40}, {0, 0, 0, 0}, {0x30, 0x20, 0x10, 0x40},
       {0, 0, 0, 0}},
      {"B8G8R8X8", DXGI_FORMAT_B8G8R8X8_UNORM, 4, {0x10, 0x20, 0x30, 0x00}, {0, 0, 0, 0}, {0x30, 0x20, 0x10, 255},
       {0, 0, 0, 255}},
      {"A8", DXGI_FORMAT_A8_UNORM, 1, {0x80}, {0x00}, {0, 0, 0, 0x80}, {0, 0, 0, 0}},
      {"R8G8", DXGI_FORMAT_R8G8_UNORM, 2, {0x11, 0x22}, {0, 0}, {0x11, 0x22, 0, 255}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> texels;
    for (int texel = 0; texel < 4; ++texel) {
      const auto& value = texel < 2 ? c.topTexel : c.bottomTexel;
      texels.insert(texels.end(), value.begin(), value.begin() + c.bytes);
    }
    Held<ID3D11Texture2D> source;
    MakeTexture(c.format, 2, 2, D3D11_BIND_SHADER_RESOURCE, texels.data(), 2 * c.bytes, &source);
    Clear(0.5f, 0.5f, 0.5f, 0.5f);
    DrawTexture(source.get(), kQuad);
    ExpectHalves(c.top, c.bottom);
  }
}

// Red at alpha 128 over opaque black with (SRC_ALPHA, INV_SRC_ALPHA):
// 255 x 128/255 + 0 x 127/255 = 128 (one step either way for rounding);
// alpha with (ONE, ZERO) is the source's 128.
TEST_F(DrawTest, AlphaBlendingMixesWithTheTarget) {
  const unsigned char red[4] = {255, 0, 0, 128};
  Held<ID3D11Texture2D> source;
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, red, 4, &source);
  D3D11_BLEND_DESC desc{};
  for (auto& rt : desc.RenderTarget) {
    rt = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
          D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  desc.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
  desc.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  Held<ID3D11BlendState> alpha;
  ASSERT_EQ(device->CreateBlendState(&desc, alpha.out()), S_OK);
  context->OMSetBlendState(alpha.get(), nullptr, 0xFFFFFFFFu);
  Clear(0, 0, 0, 1);
  DrawTexture(source.get(), kQuad);
  ExpectHalves({128, 0, 0, 128}, {128, 0, 0, 128}, 1);
}

// The default rasterizer culls back faces: Direct3D's front is clockwise on
// the screen, so the clockwise quad draws and the counter-clockwise one
// leaves the clear colour (0, 0, 255, 255).
TEST_F(DrawTest, BackFacesAreCulledByDefault) {
  const unsigned char white[4] = {255, 255, 255, 255};
  Held<ID3D11Texture2D> source;
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, white, 4, &source);
  Clear(0, 0, 1, 1);
  DrawTexture(source.get(), kBackQuad);
  ExpectHalves({0, 0, 255, 255}, {0, 0, 255, 255});
  DrawTexture(source.get(), kQuad);
  ExpectHalves({255, 255, 255, 255}, {255, 255, 255, 255});
}

// Indices 0 1 2 3 as a strip with base vertex 4: the four vertices before
// are a back-facing quad that must not be used.
TEST_F(DrawTest, IndexedDrawsAddTheBaseVertex) {
  const unsigned char green[4] = {0, 255, 0, 255};
  Held<ID3D11Texture2D> source;
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, green, 4, &source);
  const std::uint16_t indices[4] = {0, 1, 2, 3};
  D3D11_BUFFER_DESC ib{sizeof indices, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA data{indices, 0, 0};
  Held<ID3D11Buffer> indexBuffer;
  ASSERT_EQ(device->CreateBuffer(&ib, &data, indexBuffer.out()), S_OK);
  Clear(0, 0, 0, 1);
  DrawTexture(source.get(), kBackQuad);  // binds everything; culled
  Vertex both[8];
  std::memcpy(both, kBackQuad, sizeof kBackQuad);
  std::memcpy(both + 4, kQuad, sizeof kQuad);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context->Map(vertices.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  std::memcpy(mapped.pData, both, sizeof both);
  context->Unmap(vertices.get(), 0);
  context->IASetIndexBuffer(indexBuffer.get(), DXGI_FORMAT_R16_UINT, 0);
  context->DrawIndexed(4, 0, 4);
  ExpectHalves({0, 255, 0, 255}, {0, 255, 0, 255});
}

// A 2x2 box written at (1, 1) of a zeroed 4x4 texture, from rows 12 bytes
// apart (4 bytes of padding), reads back at rows 1-2, columns 1-2 only.
TEST_F(DeviceTest, UpdateSubresourceWritesABoxThatReadsBackTopRowFirst) {
  const std::vector<unsigned char> zeros(64, 0);
  Held<ID3D11Texture2D> texture;
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_SHADER_RESOURCE, zeros.data(), 16, &texture);
  const unsigned char box[24] = {1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99,
                                 9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99};
  const D3D11_BOX where{1, 1, 0, 3, 3, 1};
  context->UpdateSubresource(texture.get(), 0, &where, box, 12, 0);
  std::vector<unsigned char> expected(64, 0);
  const unsigned char written[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  const unsigned places[4][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};  // (x, y)
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&expected[(places[i][1] * 4 + places[i][0]) * 4], written[i], 4);
  }
  EXPECT_EQ(ReadBack(texture.get(), 4), expected);
}

// A staging texture written through Map WRITE goes to a texture by
// CopyResource and comes back the same through another staging copy.
TEST_F(DeviceTest, StagingRowsGoUpAndComeBack) {
  D3D11_TEXTURE2D_DESC desc{3, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0,
                            D3D11_CPU_ACCESS_WRITE, 0};
  Held<ID3D11Texture2D> staging;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, staging.out()), S_OK);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_WRITE, 0, &mapped), S_OK);
  ASSERT_GE(mapped.RowPitch, 12u);
  std::vector<unsigned char> rows(24);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i * 7 + 1);
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<unsigned char*>(mapped.pData) + y * mapped.RowPitch,
                                          &rows[y * 12], 12);
  context->Unmap(staging.get(), 0);
  Held<ID3D11Texture2D> texture;
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, D3D11_BIND_SHADER_RESOURCE, nullptr, 0, &texture);
  context->CopyResource(texture.get(), staging.get());
  EXPECT_EQ(ReadBack(texture.get(), 4), rows);
}

}  // namespace
