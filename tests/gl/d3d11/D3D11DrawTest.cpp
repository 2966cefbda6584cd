// Drawing and transfers through the layer's Direct3D 11 device, read back
// through staging copies (rows top row first), each on both of the device's GL
// paths. Every expected pixel is worked out below from the formats' bit
// layouts, the blend equation and 8-bit rounding to nearest.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "D3D11TestSupport.h"

namespace MD_FILE_LOCAL {

using D3D11Test::GlPath;
using D3D11Test::GlPathTest;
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

class DrawTest : public GlPathTest {
 protected:
  void SetUp() override {
    GlPathTest::SetUp();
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

  // Draws `source` with the simple-transfer shaders (at depth 0) over the
  // viewport, by default the whole 4x4 target.
  void DrawTexture(ID3D11Texture2D* source, const Vertex (&quad)[4], const D3D11_VIEWPORT& viewport = {0, 0, 4, 4, 0, 1},
                   ID3D11DepthStencilView* depthView = nullptr) {
    Held<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(source, nullptr, view.out()), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(vertices.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, quad, sizeof quad);
    context->Unmap(vertices.get(), 0);
    ID3D11RenderTargetView* targets[] = {targetView.get()};
    context->OMSetRenderTargets(1, targets, depthView);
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
TEST_P(DrawTest, AClearFillsTheTargetWhateverTheScissorAndWriteMask) {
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
TEST_P(DrawTest, SourceFormatsDrawWithTheirBitLayoutsAndTopRowOnTop) {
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
TEST_P(DrawTest, AlphaBlendingMixesWithTheTarget) {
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
TEST_P(DrawTest, BackFacesAreCulledByDefault) {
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
TEST_P(DrawTest, IndexedDrawsAddTheBaseVertex) {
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
TEST_P(GlPathTest, UpdateSubresourceWritesABoxThatReadsBackTopRowFirst) {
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

// A texture made without initial data holds zeros, whatever textures of the
// same size held before they were released: each case first makes and
// releases three textures full of 0xAB of its kind, then reads a new one
// without data (mip 0, through a staging copy; a staging texture mapped
// directly).
TEST_P(GlPathTest, TexturesMadeWithoutDataReadAsZeros) {
  struct Case {
    const char* name;
    DXGI_FORMAT format;
    unsigned bytesPerTexel, mips;
    D3D11_USAGE usage;
    UINT bind, cpu;
  };
  const Case cases[] = {
      {"shader resource", DXGI_FORMAT_R8G8B8A8_UNORM, 4, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0},
      {"render target", DXGI_FORMAT_B8G8R8A8_UNORM, 4, 1, D3D11_USAGE_DEFAULT,
       D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0},
      {"float with mips", DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 3, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0},
      {"staging", DXGI_FORMAT_R8G8B8A8_UNORM, 4, 1, D3D11_USAGE_STAGING, 0,
       D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE},
  };
  constexpr unsigned kWidth = 64, kHeight = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D11_TEXTURE2D_DESC desc{kWidth, kHeight, c.mips, 1, c.format, {1, 0}, c.usage, c.bind, c.cpu, 0};
    const std::size_t rowBytes = kWidth * c.bytesPerTexel;
    const std::vector<unsigned char> filled(rowBytes * kHeight, 0xAB);
    std::vector<D3D11_SUBRESOURCE_DATA> initial;
    for (unsigned mip = 0; mip < c.mips; ++mip) initial.push_back({filled.data(), static_cast<UINT>(rowBytes), 0});
    for (int i = 0; i < 3; ++i) {
      Held<ID3D11Texture2D> earlier;
      ASSERT_EQ(device->CreateTexture2D(&desc, initial.data(), earlier.out()), S_OK);
    }
    Held<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, texture.out()), S_OK);
    const std::vector<unsigned char> zeros(rowBytes * kHeight, 0);
    if (c.usage != D3D11_USAGE_STAGING) {
      EXPECT_EQ(ReadBack(texture.get(), c.bytesPerTexel), zeros);
      continue;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(texture.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<unsigned char> rows(rowBytes * kHeight);
    for (unsigned y = 0; y < kHeight; ++y) {
      std::memcpy(rows.data() + y * rowBytes, static_cast<unsigned char*>(mapped.pData) + y * mapped.RowPitch,
                  rowBytes);
    }
    context->Unmap(texture.get(), 0);
    EXPECT_EQ(rows, zeros);
  }
}

// A staging texture written through Map WRITE goes to a texture by
// CopyResource and comes back the same through another staging copy.
TEST_P(GlPathTest, StagingRowsGoUpAndComeBack) {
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

// Viewports are measured from the top row: a viewport over rows 0-1 (or
// 2-3) takes the whole quad there and leaves the other rows cleared.
TEST_P(DrawTest, ViewportsCountRowsFromTheTop) {
  const unsigned char white[4] = {255, 255, 255, 255};
  Held<ID3D11Texture2D> source;
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, white, 4, &source);
  const Rgba blue{0, 0, 255, 255}, drawn{255, 255, 255, 255};
  Clear(0, 0, 1, 1);
  DrawTexture(source.get(), kQuad, {0, 0, 4, 2, 0, 1});
  ExpectHalves(drawn, blue);
  Clear(0, 0, 1, 1);
  DrawTexture(source.get(), kQuad, {0, 2, 4, 2, 0, 1});
  ExpectHalves(blue, drawn);
}

// The quad lies at z = 0, which Direct3D's viewport puts at MinDepth
// (MinDepth + 0 x (MaxDepth - MinDepth)). With the default depth state
// (LESS, writes on) it draws where MinDepth is below the cleared depth and
// then leaves MinDepth in the depth buffer; otherwise both stay.
TEST_P(DrawTest, DepthFollowsDirect3DsRangeFromTheViewport) {
  struct Case {
    float clearDepth, minDepth, maxDepth;
    bool drawn;
    float depthAfter;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 1.0f, true, 0.0f},
      {0.25f, 0.5f, 1.0f, false, 0.25f},
      {0.75f, 0.5f, 1.0f, true, 0.5f},
  };
  const unsigned char white[4] = {255, 255, 255, 255};
  Held<ID3D11Texture2D> source;
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, white, 4, &source);
  Held<ID3D11Texture2D> depth;
  MakeTexture(DXGI_FORMAT_D32_FLOAT, 4, 4, D3D11_BIND_DEPTH_STENCIL, nullptr, 0, &depth);
  Held<ID3D11DepthStencilView> depthView;
  ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, depthView.out()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clear " << c.clearDepth << ", range " << c.minDepth << "-" << c.maxDepth);
    Clear(0, 0, 1, 1);
    context->ClearDepthStencilView(depthView.get(), D3D11_CLEAR_DEPTH, c.clearDepth, 0);
    DrawTexture(source.get(), kQuad, {0, 0, 4, 4, c.minDepth, c.maxDepth}, depthView.get());
    const Rgba colour = c.drawn ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255};
    ExpectHalves(colour, colour);
    const std::vector<unsigned char> depths = ReadBack(depth.get(), 4);
    ASSERT_EQ(depths.size(), 64u);
    for (unsigned i = 0; i < 16; ++i) {
      float value = -1.0f;
      std::memcpy(&value, &depths[i * 4], 4);
      EXPECT_EQ(value, c.depthAfter) << "texel " << i;
    }
  }
}

// A 3x2 texture of two layers and two mips (3x2, then 1x1) copied whole:
// every subresource arrives byte for byte. Its bytes are numbered 1, 2, ...
// through the subresources in Direct3D's order (mips of layer 0, then of
// layer 1), so a subresource taken from the wrong mip or layer shows.
TEST_P(GlPathTest, CopyResourceCopiesEveryMipAndLayer) {
  const D3D11_TEXTURE2D_DESC desc{3, 2, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const unsigned texels[4] = {6, 1, 6, 1};  // per subresource
  std::vector<std::vector<unsigned char>> images;
  unsigned char next = 1;
  for (unsigned texelCount : texels) {
    std::vector<unsigned char> image(texelCount * 4);
    for (unsigned char& byte : image) byte = next++;
    images.push_back(image);
  }
  D3D11_SUBRESOURCE_DATA initial[4];
  for (unsigned sub = 0; sub < 4; ++sub) initial[sub] = {images[sub].data(), texels[sub] == 6 ? 12u : 4u, 0};
  Held<ID3D11Texture2D> source, copy;
  ASSERT_EQ(device->CreateTexture2D(&desc, initial, source.out()), S_OK);
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, copy.out()), S_OK);
  context->CopyResource(copy.get(), source.get());
  D3D11_TEXTURE2D_DESC stagingDesc = desc;
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.BindFlags = 0;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  Held<ID3D11Texture2D> staging;
  ASSERT_EQ(device->CreateTexture2D(&stagingDesc, nullptr, staging.out()), S_OK);
  context->CopyResource(staging.get(), copy.get());
  for (unsigned sub = 0; sub < 4; ++sub) {
    SCOPED_TRACE(testing::Message() << "subresource " << sub);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging.get(), sub, D3D11_MAP_READ, 0, &mapped), S_OK);
    const unsigned width = texels[sub] == 6 ? 3 : 1, height = texels[sub] == 6 ? 2 : 1;
    std::vector<unsigned char> rows;
    for (unsigned y = 0; y < height; ++y) {
      const auto* row = static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch;
      rows.insert(rows.end(), row, row + width * 4);
    }
    context->Unmap(staging.get(), sub);
    EXPECT_EQ(rows, images[sub]);
  }
}

// A cleared depth (and stencil) texture copied to another reads back the
// cleared values, texel for texel, in Direct3D's layouts:
//   D24S8 at 0.25 and stencil 0x5A: 0.25 x (2^24 - 1) = 4194303.75 -> 0x400000
//         in the low 24 bits, the stencil in the top byte: 0x5A400000.
//   D32 at 0.375: the float's bits, 0x3EC00000.
TEST_P(GlPathTest, CopyResourceCopiesDepthAndStencil) {
  struct Case {
    const char* name;
    DXGI_FORMAT format;
    float depth;
    std::uint32_t texel;
  };
  const Case cases[] = {
      {"D24S8", DXGI_FORMAT_D24_UNORM_S8_UINT, 0.25f, 0x5A400000u},
      {"D32", DXGI_FORMAT_D32_FLOAT, 0.375f, 0x3EC00000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held<ID3D11Texture2D> source, copy;
    MakeTexture(c.format, 4, 2, D3D11_BIND_DEPTH_STENCIL, nullptr, 0, &source);
    MakeTexture(c.format, 4, 2, D3D11_BIND_DEPTH_STENCIL, nullptr, 0, &copy);
    Held<ID3D11DepthStencilView> sourceView, copyView;
    ASSERT_EQ(device->CreateDepthStencilView(source.get(), nullptr, sourceView.out()), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(copy.get(), nullptr, copyView.out()), S_OK);
    context->ClearDepthStencilView(copyView.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    context->ClearDepthStencilView(sourceView.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, c.depth, 0x5A);
    context->CopyResource(copy.get(), source.get());
    const std::vector<unsigned char> texels = ReadBack(copy.get(), 4);
    ASSERT_EQ(texels.size(), 32u);
    for (unsigned i = 0; i < 8; ++i) {
      std::uint32_t texel = 0;
      std::memcpy(&texel, &texels[i * 4], 4);
      EXPECT_EQ(texel, c.texel) << "texel " << i;
    }
  }
}

// Textures of one texel size but different formats copy their bytes as
// they are, not their values: 00 00 C0 3E as R8G8B8A8 is the float 0.375 as
// R32 (and the other way round).
TEST_P(GlPathTest, CopyResourceBetweenFormatsOfOneSizeKeepsTheBytes) {
  const unsigned char bytes[16] = {0, 0, 0xC0, 0x3E, 1, 2, 3, 4, 0xFF, 0, 0x80, 0x7F, 9, 8, 7, 6};
  const DXGI_FORMAT formats[2][2] = {{DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R32_FLOAT},
                                     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R8G8B8A8_UNORM}};
  for (const auto& pair : formats) {
    Held<ID3D11Texture2D> source, copy;
    MakeTexture(pair[0], 2, 2, D3D11_BIND_SHADER_RESOURCE, bytes, 8, &source);
    MakeTexture(pair[1], 2, 2, D3D11_BIND_SHADER_RESOURCE, nullptr, 0, &copy);
    context->CopyResource(copy.get(), source.get());
    EXPECT_EQ(ReadBack(copy.get(), 4), std::vector<unsigned char>(bytes, bytes + 16)) << "to format " << pair[1];
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DrawTest, testing::Values(GlPath::kAsOffered, GlPath::kGl33), D3D11Test::GlPathName);
INSTANTIATE_TEST_SUITE_P(Paths, GlPathTest, testing::Values(GlPath::kAsOffered, GlPath::kGl33),
                         D3D11Test::GlPathName);

}  // namespace
