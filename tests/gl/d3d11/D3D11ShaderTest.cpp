// The Direct3D 11 back end's built-in shaders on the layer's device: every
// base program links with the vertex program it is drawn with, Normal3D
// programs link at the ends of their groups and at a fixed sample, the input
// layouts follow the device's vertex colour order, and the 2-D pixel kinds,
// the alpha test and the mask programs draw what the fixed-function stages
// of the Direct3D 9 back end draw. Every expected pixel is worked out in the
// comments from the stage operations and 8-bit rounding to nearest.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11Objects.h"
#include "D3D11TestSupport.h"
#include "LayerTextures.h"
#include "library/MemoryTestSupport.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphicsScreen.h"

namespace MD_FILE_LOCAL {

using D3D11Test::Held;
using MdLib::D3D11ObjectType;
using MdLib::ShaderCodeD3D11;
using MdLib::ShaderObjectsD3D11;
using Rgba = std::array<unsigned char, 4>;

// The GL program of two code entries; 0 when they do not compile or link.
unsigned Link(const MdLib::ShaderCodeEntryD3D11& vertex, const MdLib::ShaderCodeEntryD3D11& pixel) {
  Platform::D3D11::ShaderDescriptor vs, ps;
  if (!Platform::D3D11::ParseShaderDescriptor(vertex.Code, vertex.Size, &vs) ||
      !Platform::D3D11::ParseShaderDescriptor(pixel.Code, pixel.Size, &ps)) {
    return 0;
  }
  return Platform::D3D11::ProgramFor(Platform::D3D11::InternShader(vs), nullptr, Platform::D3D11::InternShader(ps),
                                     true);
}

// The pixel constants as the shaders read them (80 bytes).
struct PixelConstants {
  float factor[4] = {1, 1, 1, 1};
  float multiplyAlpha = 0;
  float alphaReference = -1.0f / 255.0f;  // no test: GREATER than -1 lets all through
  float reserved0[2] = {};
  std::int32_t comparison = 5;
  std::int32_t intFlag = 0;
  std::int32_t reserved1[2] = {};
  float ignore[4] = {};
  float addColour[4] = {};
};
static_assert(sizeof(PixelConstants) == 80);

struct Vertex2D {  // base vertex type 1; type 0 is its first 20 bytes
  float x, y, z, rhw;
  unsigned char colour[4];
  float u, v;
};

struct BlendVertex {  // base vertex type 2
  float x, y, z, rhw;
  unsigned char colour[4];
  unsigned char specular[4];
  float blendU, blendV;  // the blend texture's coordinates come first
  float u, v;
};

// Vertex type VERTEX3D.
struct Vertex3D {
  float x, y, z, nx, ny, nz;
  unsigned char colour[4], specular[4];
  float u0, v0, u1, v1;
};

// A white quad facing the camera (normal (0, 0, -1)) over clip x from
// `left` to `right`, the whole height, at view depth `depth`, as a strip.
std::vector<Vertex3D> WhiteQuad3D(float left, float right, float depth) {
  return {{left, 1, depth, 0, 0, -1, {255, 255, 255, 255}, {}, 0, 0, 0, 0},
          {right, 1, depth, 0, 0, -1, {255, 255, 255, 255}, {}, 1, 0, 0, 0},
          {left, -1, depth, 0, 0, -1, {255, 255, 255, 255}, {}, 0, 1, 0, 0},
          {right, -1, depth, 0, 0, -1, {255, 255, 255, 255}, {}, 1, 1, 0, 0}};
}

struct TransferVertex {
  float x, y, u0, v0, u1, v1;
};

class D3D11ShaderTest : public D3D11Test::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(D3D11Test::OfferDirect3D11());
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    MdLib::D3D11Interfaces.Device = device.get();
    MdLib::D3D11Interfaces.Context = context.get();
    MdLib::GraphicsDeviceCaps.vertexColorBGRA = 0;
    // The inverse viewport of a 4 x 4 target, columns as rows: pixels to
    // clip space, x / 2 - 1 and 1 - y / 2.
    const float transform[64] = {0.5f, 0, 0, -1, 0, -0.5f, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    MakeConstants(transform, sizeof transform, &vertexConstants);
    MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_RENDER_TARGET, nullptr, 0, &target);
    ASSERT_EQ(device->CreateRenderTargetView(target.get(), nullptr, targetView.out()), S_OK);
    D3D11_BUFFER_DESC vb{256, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&vb, nullptr, vertices.out()), S_OK);
  }

  void TearDown() override {
    if (MdLib::D3D11Interfaces.Device != nullptr) {
      MdLib::TerminateBaseInputLayoutsD3D11();
      MdLib::ReleaseShaderObjectsD3D11();
      MdLib::TerminateStretchRectD3D11();
      MdLib::TerminateBrightnessVolumeTextureD3D11();
    }
    MdLib::D3D11Interfaces = MdLib::D3D11InterfaceState{};
    MdLib::GraphicsDeviceCaps.vertexColorBGRA = 0;
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
  }

  void MakeConstants(const void* data, UINT size, Held<ID3D11Buffer>* buffer) {
    D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&desc, &initial, buffer->out()), S_OK);
  }

  void StartShaders() {
    ASSERT_EQ(MdLib::CreateBaseShadersD3D11(), 0);
    ASSERT_EQ(MdLib::CreateBaseInputLayoutsD3D11(), 0);
    ASSERT_EQ(MdLib::InitStretchRectD3D11(), 0);
  }

  void Clear(const Rgba& colour) {
    const float c[4] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f};
    context->ClearRenderTargetView(targetView.get(), c);
  }

  // A quad over the whole 4 x 4 target in pixels, of base vertex type 0
  // (untextured) or 1, through that type's vertex program and layout.
  void DrawBase(int type, ID3D11PixelShader* pixelShader, const unsigned char colour[4],
                const PixelConstants& constants, ID3D11ShaderResourceView* texture) {
    Vertex2D quad[4] = {{0, 0, 0, 1, {}, 0, 0}, {4, 0, 0, 1, {}, 1, 0}, {0, 4, 0, 1, {}, 0, 1},
                        {4, 4, 0, 1, {}, 1, 1}};
    const UINT stride = type == 0 ? 20 : 28;
    std::vector<unsigned char> bytes;
    for (Vertex2D& corner : quad) {
      std::memcpy(corner.colour, colour, 4);
      const auto* at = reinterpret_cast<const unsigned char*>(&corner);
      bytes.insert(bytes.end(), at, at + stride);
    }
    Held<ID3D11Buffer> pixelConstants;
    MakeConstants(&constants, sizeof constants, &pixelConstants);
    Draw(bytes, stride, MdLib::InputLayoutsD3D11.BaseInputLayouts[type], ShaderObjectsD3D11.BaseVertexShaders[type],
         pixelShader, {{}, {nullptr, pixelConstants.get()}}, texture, nullptr);
  }

  // A quad of base vertex type 2 over the whole target, both coordinate
  // pairs 0..1, with the draw texture in slot 0 and the blend texture in 1.
  void DrawBlend(ID3D11PixelShader* pixelShader, const unsigned char colour[4], const PixelConstants& constants,
                 ID3D11ShaderResourceView* texture, ID3D11ShaderResourceView* blend) {
    BlendVertex quad[4] = {{0, 0, 0, 1, {}, {}, 0, 0, 0, 0}, {4, 0, 0, 1, {}, {}, 1, 0, 1, 0},
                           {0, 4, 0, 1, {}, {}, 0, 1, 0, 1}, {4, 4, 0, 1, {}, {}, 1, 1, 1, 1}};
    for (BlendVertex& corner : quad) std::memcpy(corner.colour, colour, 4);
    const auto* at = reinterpret_cast<const unsigned char*>(quad);
    Held<ID3D11Buffer> pixelConstants;
    MakeConstants(&constants, sizeof constants, &pixelConstants);
    Draw(std::vector<unsigned char>(at, at + sizeof quad), sizeof(BlendVertex),
         MdLib::InputLayoutsD3D11.BaseInputLayouts[2], ShaderObjectsD3D11.BaseVertexShaders[2], pixelShader,
         {{}, {nullptr, pixelConstants.get()}}, texture, blend);
  }

  // The simple-transfer quad over the whole target, both coordinate pairs
  // 0..1.
  void DrawTransfer(ID3D11PixelShader* pixelShader, ID3D11ShaderResourceView* first,
                    ID3D11ShaderResourceView* second) {
    const TransferVertex quad[4] = {{-1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 1, 1, 1, 1}};
    const auto* at = reinterpret_cast<const unsigned char*>(quad);
    Draw(std::vector<unsigned char>(at, at + sizeof quad), sizeof(TransferVertex),
         MdLib::InputLayoutsD3D11.SimpleTransferInputLayout, ShaderObjectsD3D11.SimpleTransferVertexShader, pixelShader,
         {}, first, second);
  }

  // Constant buffer slots 0 and 1 of each stage; the vertex stage's slot 1
  // defaults to the pixel transform of the 4 x 4 target.
  struct Constants {
    ID3D11Buffer* vertex[2];
    ID3D11Buffer* pixel[2];
  };

  void Draw(const std::vector<unsigned char>& bytes, UINT stride, ID3D11InputLayout* layout,
            ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader, Constants constants,
            ID3D11ShaderResourceView* first, ID3D11ShaderResourceView* second,
            D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(vertices.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, bytes.data(), bytes.size());
    context->Unmap(vertices.get(), 0);
    ID3D11RenderTargetView* targets[] = {targetView.get()};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    context->RSSetViewports(1, &viewport);
    ID3D11Buffer* buffers[] = {vertices.get()};
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(topology);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    if (constants.vertex[1] == nullptr) constants.vertex[1] = vertexConstants.get();
    context->VSSetConstantBuffers(0, 2, constants.vertex);
    context->PSSetConstantBuffers(0, 2, constants.pixel);
    ID3D11ShaderResourceView* views[] = {first, second};
    context->PSSetShaderResources(0, 2, views);
    ID3D11SamplerState* samplers[] = {MdLib::StretchRectObjectsD3D11.PointSampler,
                                      MdLib::StretchRectObjectsD3D11.PointSampler};
    context->PSSetSamplers(0, 2, samplers);
    context->Draw(static_cast<UINT>(bytes.size() / stride), 0);
  }

  // A view of a w x h texture of the given texels.
  void MakeView(DXGI_FORMAT format, unsigned w, unsigned h, const std::vector<unsigned char>& texels,
                Held<ID3D11Texture2D>* texture, Held<ID3D11ShaderResourceView>* view) {
    MakeTexture(format, w, h, D3D11_BIND_SHADER_RESOURCE, texels.data(),
                static_cast<unsigned>(texels.size() / h), texture);
    ASSERT_EQ(device->CreateShaderResourceView(texture->get(), nullptr, view->out()), S_OK);
  }

  // Every pixel of the target against `left` (columns 0-1) and `right`
  // (columns 2-3), within one step of 8-bit rounding.
  void ExpectColumns(const Rgba& left, const Rgba& right, const std::string& what) {
    const std::vector<unsigned char> pixels = ReadBack(target.get(), 4);
    ASSERT_EQ(pixels.size(), 64u);
    for (unsigned y = 0; y < 4; ++y) {
      for (unsigned x = 0; x < 4; ++x) {
        const Rgba& expected = x < 2 ? left : right;
        for (unsigned c = 0; c < 4; ++c) {
          EXPECT_LE(std::abs(pixels[(y * 4 + x) * 4 + c] - expected[c]), 1)
              << what << ": pixel (" << x << ", " << y << ") channel " << c;
        }
      }
    }
  }

  void DrawNormal3D(const MdLib::Normal3DShaderPickD3D11& pick, const float (&common)[192],
                    const std::vector<std::vector<Vertex3D>>& strips);

  Held<ID3D11Buffer> vertexConstants;
  Held<ID3D11Texture2D> target;
  Held<ID3D11RenderTargetView> targetView;
  Held<ID3D11Buffer> vertices;
};

// The base set makes 9 vertex and 249 pixel shader objects (7 + 2; 14 + 224 +
// 2 + 8 + 1), raises the shaders-ready flag, and every one of the 258 entries
// links, in table order, with the vertex program it is drawn with; the
// release takes every object back and lowers the flag.
TEST_F(D3D11ShaderTest, EveryBaseProgramLinksAndTheSetIsReleasedWhole) {
  const int vertexBefore = MdLib::GetD3D11ObjectCount(D3D11ObjectType::VertexShader);
  const int pixelBefore = MdLib::GetD3D11ObjectCount(D3D11ObjectType::PixelShader);
  MdLib::GraphicsSystem.shadersReady = 0;
  ASSERT_EQ(MdLib::CreateBaseShadersD3D11(), 0);
  EXPECT_EQ(MdLib::GraphicsSystem.shadersReady, 1);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::VertexShader), vertexBefore + 9);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::PixelShader), pixelBefore + 249);

  const MdLib::ShaderCodeEntryD3D11* base = ShaderCodeD3D11.Base;
  for (int i = 0; i < MdLib::BASE_SHADER_CODE_NUM; ++i) {
    int vertex = 0, pixel = i;  // the pair that draws entry i
    if (i < 7) {
      vertex = i;
      pixel = MdLib::BASE_CODE_UNTEXTURED;
    } else if (i < MdLib::BASE_CODE_TEXTURED) {
      vertex = 0;
    } else if (i < MdLib::BASE_CODE_TEXTURED + 56) {
      vertex = 1;
    } else if (i < MdLib::BASE_CODE_MASK) {
      vertex = 2;
    } else if (i == MdLib::BASE_CODE_SIMPLE_TRANSFER_VS || i == MdLib::BASE_CODE_SIMPLE_TRANSFER8_VS) {
      vertex = i;
      pixel = MdLib::BASE_CODE_SIMPLE_TRANSFER_PS;
    } else {
      vertex = MdLib::BASE_CODE_SIMPLE_TRANSFER_VS;
    }
    EXPECT_NE(Link(base[vertex], base[pixel]), 0u) << "entry " << i;
  }

  ASSERT_EQ(MdLib::ReleaseShaderObjectsD3D11(), 0);
  EXPECT_EQ(MdLib::GraphicsSystem.shadersReady, 0);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::VertexShader), vertexBefore);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::PixelShader), pixelBefore);
  EXPECT_EQ(ShaderObjectsD3D11.SimpleTransferPixelShader, nullptr);
}

// The first and last entry of each Normal3D group and every 97th entry link
// with the first of the partner group; the per-pixel choice of six point
// lights with specular, kind 3 and a custom test (1,267) is made on demand.
TEST_F(D3D11ShaderTest, Normal3DProgramsLinkAtTheirGroupEndsAndASample) {
  ASSERT_EQ(MdLib::SetupNormal3DShaderCodeD3D11(), 1);
  struct Pair {
    int vertexFirst, vertexLast, pixelFirst, pixelLast;
  };
  const Pair pairs[] = {{0, 7, 8, 2359}, {2360, 2361, 2526, 2527}, {2362, 2365, 2528, 2541}, {2366, 2525, 2542, 2821}};
  const MdLib::ShaderCodeEntryD3D11* code = ShaderCodeD3D11.Normal3D;
  for (const Pair& p : pairs) {
    for (int i = 0; i < MdLib::NORMAL3D_SHADER_CODE_NUM; ++i) {
      const bool end = i == p.vertexFirst || i == p.vertexLast || i == p.pixelFirst || i == p.pixelLast;
      if (!end && i % 97 != 0 && i != 8 + 1267) continue;
      if (i >= p.vertexFirst && i <= p.vertexLast) {
        EXPECT_NE(Link(code[i], code[p.pixelFirst]), 0u) << "vertex entry " << i;
      } else if (i >= p.pixelFirst && i <= p.pixelLast) {
        EXPECT_NE(Link(code[p.vertexFirst], code[i]), 0u) << "pixel entry " << i;
      }
    }
  }
  MdLib::Normal3DShaderPickD3D11 pick{};
  ASSERT_EQ(MdLib::ChooseNormal3DShadersD3D11({0, 1, {1, 1, 1, 1, 1, 1}, 4, 3, 1, 0, 1}, &pick), 0);
  ASSERT_EQ(pick.PixelShader, 1267);
  const int pixelBefore = MdLib::GetD3D11ObjectCount(D3D11ObjectType::PixelShader);
  ASSERT_EQ(MdLib::CreateNormal3DShadersD3D11(pick), 1);
  EXPECT_NE(ShaderObjectsD3D11.Normal3DPixelLitPS[1267], nullptr);
  EXPECT_NE(ShaderObjectsD3D11.Normal3DPixelLitVS[4], nullptr);
  ASSERT_EQ(MdLib::CreateNormal3DShadersD3D11(pick), 1);  // made once
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::PixelShader), pixelBefore + 1);
}

// Colour bytes (0, 0, 255, 255) read in B, G, R, A order are red, in R, G,
// B, A order blue; drawn untextured with kind 0 they land as they are read.
TEST_F(D3D11ShaderTest, VertexColoursFollowTheDevicesByteOrder) {
  const unsigned char bytes[4] = {0, 0, 255, 255};
  struct Case {
    int bgra;
    DXGI_FORMAT format;
    Rgba drawn;
  };
  for (const Case& c : {Case{1, DXGI_FORMAT_B8G8R8A8_UNORM, {255, 0, 0, 255}},
                        Case{0, DXGI_FORMAT_R8G8B8A8_UNORM, {0, 0, 255, 255}}}) {
    MdLib::GraphicsDeviceCaps.vertexColorBGRA = c.bgra;
    StartShaders();
    for (int type = 0; type < MdLib::BASE_VERTEX_SHADER_NUM; ++type) {
      for (int e = 0; MdLib::BaseInputElementsD3D11[type][e].SemanticName != nullptr; ++e) {
        const D3D11_INPUT_ELEMENT_DESC& element = MdLib::BaseInputElementsD3D11[type][e];
        if (std::strcmp(element.SemanticName, "COLOR") == 0) {
          EXPECT_EQ(element.Format, c.format) << type;
        }
      }
      EXPECT_NE(MdLib::InputLayoutsD3D11.BaseInputLayouts[type], nullptr);
    }
    Clear({0, 0, 0, 0});
    DrawBase(0, ShaderObjectsD3D11.UntexturedPixelShaders[0], bytes, PixelConstants{}, nullptr);
    ExpectColumns(c.drawn, c.drawn, c.bgra ? "B, G, R, A" : "R, G, B, A");
  }
}

// A point list of screen-pixel vertices lights one pixel per point: the one
// whose area holds the point, (x + 0.1, y + 0.1) -> pixel (x, y). Every other
// pixel keeps the clear, black. Points stay one pixel after another user of
// the GL context set a point size of 3, which would light the 3 x 3 block
// around each pixel.
TEST_F(D3D11ShaderTest, APointListLightsThePixelUnderEachPoint) {
  StartShaders();
  const unsigned lit[][2] = {{0, 0}, {3, 0}, {2, 1}, {1, 2}, {3, 3}};
  std::vector<unsigned char> bytes;
  for (const auto& pixel : lit) {
    const Vertex2D point{static_cast<float>(pixel[0]) + 0.1f, static_cast<float>(pixel[1]) + 0.1f, 0, 1,
                         {255, 255, 255, 255}, 0, 0};
    const auto* at = reinterpret_cast<const unsigned char*>(&point);
    bytes.insert(bytes.end(), at, at + 20);
  }
  Held<ID3D11Buffer> pixelConstants;
  const PixelConstants constants;
  MakeConstants(&constants, sizeof constants, &pixelConstants);
  for (const bool touched : {false, true}) {
    SCOPED_TRACE(touched ? "after the point size was changed behind the device" : "as the device set it");
    if (touched) {
      glEnable(GL_PROGRAM_POINT_SIZE);
      glPointSize(3.0f);
      Platform::D3D11::GlStateTouched();
    }
    Clear({0, 0, 0, 255});
    Draw(bytes, 20, MdLib::InputLayoutsD3D11.BaseInputLayouts[0], ShaderObjectsD3D11.BaseVertexShaders[0],
         ShaderObjectsD3D11.UntexturedPixelShaders[0], {{}, {nullptr, pixelConstants.get()}}, nullptr, nullptr,
         D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::vector<unsigned char> pixels = ReadBack(target.get(), 4);
    ASSERT_EQ(pixels.size(), 64u);
    for (unsigned y = 0; y < 4; ++y) {
      for (unsigned x = 0; x < 4; ++x) {
        bool on = false;
        for (const auto& pixel : lit) on = on || (pixel[0] == x && pixel[1] == y);
        const unsigned char level = on ? 255 : 0;
        for (unsigned c = 0; c < 3; ++c) {
          EXPECT_EQ(pixels[(y * 4 + x) * 4 + c], level) << "pixel (" << x << ", " << y << ") channel " << c;
        }
      }
    }
  }
}

// Diffuse D = (255, 128, 64, 128) = (1, .502, .251, .502) and texel
// T = (128, 255, 0, 255) = (.502, 1, 0, 1), as the stages compute them:
//   kind 0  T x D                        (128, 128, 0)     untextured D        (255, 128, 64)
//   kind 1  (T x D) x a + white x (1-a)  (191, 191, 127)   D x a + (1-a)       (255, 191, 159)
//   kind 2  (1 - T) x D                  (127, 0, 64)      1 - D               (0, 127, 191)
//   kind 3  T x D x 4, saturated         (255, 255, 0)     D x 4               (255, 255, 255)
//   kind 4  kind 0 x a                   (64, 64, 0)       D x a               (128, 64, 32)
//   kind 5  kind 2 x a                   (64, 0, 32)       (1 - D) x a         (0, 64, 96)
//   kind 6  kind 3 x a                   (128, 128, 0)     saturate(4D) x a    (128, 128, 128)
// with a = T.a x D.a = .502 (128) in every case. Ignoring the colour takes
// white for T (kind 0: D); ignoring the texture alpha takes 1 for T.a, so a
// texel with alpha 0 still gives a = 128.
TEST_F(D3D11ShaderTest, PixelKindsComputeWhatTheTextureStagesCompute) {
  StartShaders();
  const unsigned char diffuse[4] = {255, 128, 64, 128};
  Held<ID3D11Texture2D> texture, clearTexture;
  Held<ID3D11ShaderResourceView> texel, clearTexel;
  MakeView(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {128, 255, 0, 255}, &texture, &texel);
  MakeView(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {128, 255, 0, 0}, &clearTexture, &clearTexel);
  struct Case {
    const char* name;
    bool textured;
    int index;  // in the untextured or the textured table
    ID3D11ShaderResourceView* view;
    Rgba expected;
  };
  const Case cases[] = {
      {"textured kind 0", true, 0 * 8, texel.get(), {128, 128, 0, 128}},
      {"textured kind 1", true, 1 * 8, texel.get(), {191, 191, 127, 128}},
      {"textured kind 2", true, 2 * 8, texel.get(), {127, 0, 64, 128}},
      {"textured kind 3", true, 3 * 8, texel.get(), {255, 255, 0, 128}},
      {"textured kind 4", true, 4 * 8, texel.get(), {64, 64, 0, 128}},
      {"textured kind 5", true, 5 * 8, texel.get(), {64, 0, 32, 128}},
      {"textured kind 6", true, 6 * 8, texel.get(), {128, 128, 0, 128}},
      {"untextured kind 0", false, 0 * 2, nullptr, {255, 128, 64, 128}},
      {"untextured kind 1", false, 1 * 2, nullptr, {255, 191, 159, 128}},
      {"untextured kind 2", false, 2 * 2, nullptr, {0, 127, 191, 128}},
      {"untextured kind 3", false, 3 * 2, nullptr, {255, 255, 255, 128}},
      {"untextured kind 4", false, 4 * 2, nullptr, {128, 64, 32, 128}},
      {"untextured kind 5", false, 5 * 2, nullptr, {0, 64, 96, 128}},
      {"untextured kind 6", false, 6 * 2, nullptr, {128, 128, 128, 128}},
      {"ignore colour", true, 4, texel.get(), {255, 128, 64, 128}},
      {"ignore texture alpha", true, 2, clearTexel.get(), {128, 128, 0, 128}},
  };
  for (const Case& c : cases) {
    Clear({0, 0, 0, 0});
    ID3D11PixelShader* shader = c.textured ? ShaderObjectsD3D11.TexturedPixelShaders[c.index]
                                           : ShaderObjectsD3D11.UntexturedPixelShaders[c.index];
    DrawBase(c.textured ? 1 : 0, shader, diffuse, PixelConstants{}, c.view);
    ExpectColumns(c.expected, c.expected, c.name);
  }
}

// The untextured kind-0 quad of alpha 128 against the test: GREATER with the
// reference of constant 5 without the custom variant, constant 8's
// comparison with it. A failed test leaves the cleared target.
TEST_F(D3D11ShaderTest, TheAlphaTestComparesAlphaWithTheReference) {
  StartShaders();
  const unsigned char diffuse[4] = {255, 128, 64, 128};
  const Rgba drawn = {255, 128, 64, 128};
  const Rgba cleared = {0, 0, 0, 0};
  struct Case {
    int custom, comparison, reference;
    bool passes;
  };
  const Case cases[] = {
      {0, 5, 127, true}, {0, 5, 128, false}, {0, 7, 128, false},  // without the variant constant 8 is not read
      {1, 7, 128, true}, {1, 2, 128, false}, {1, 3, 128, true},   {1, 6, 128, false},
      {1, 4, 127, false}, {1, 1, 0, false},  {1, 8, 255, true},
  };
  for (const Case& c : cases) {
    Clear(cleared);
    PixelConstants constants;
    constants.comparison = c.comparison;
    constants.alphaReference = c.reference / 255.0f;
    DrawBase(0, ShaderObjectsD3D11.UntexturedPixelShaders[c.custom], diffuse, constants, nullptr);
    ExpectColumns(c.passes ? drawn : cleared, c.passes ? drawn : cleared,
                  "custom " + std::to_string(c.custom) + " comparison " + std::to_string(c.comparison) +
                      " reference " + std::to_string(c.reference));
  }
}

// A red draw texel T = (255, 0, 0, 255) with a blend texel B = (0, 0, 255,
// 128), white opaque vertices, kind 0:
// - crossfade by a factor alpha of 64 / 255 = .251: T x .749 + B x .251 =
//   (191, 0, 64) with alpha .749 + .502 x .251 = .875 (223);
// - wipe with factor (0, 0, z 4, w -97 / 255): alpha (128 - 97) x 4 / 255 =
//   124 / 255; with (0, 0, 1, 0) and the custom test GREATEREQUAL it is B's
//   128, drawn against 128 and not against 129;
// - the blend texture's alpha as a mask: T with alpha 128.
TEST_F(D3D11ShaderTest, BlendTextureSetsCrossfadeWipeAndMask) {
  StartShaders();
  const unsigned char white[4] = {255, 255, 255, 255};
  Held<ID3D11Texture2D> texture, blendTexture;
  Held<ID3D11ShaderResourceView> texel, blend;
  MakeView(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {255, 0, 0, 255}, &texture, &texel);
  MakeView(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {0, 0, 255, 128}, &blendTexture, &blend);
  const Rgba cleared = {0, 0, 0, 0};
  struct Case {
    const char* name;
    int index;  // in the textured table: 56 x (blend type + 1) + kind x 8 + ... + test
    float factor[4];
    int comparison, reference;
    Rgba expected;
  };
  const Case cases[] = {
      {"crossfade", 56, {1, 1, 1, 64 / 255.0f}, 5, -1, {191, 0, 64, 223}},
      {"wipe", 112, {0, 0, 4, -97 / 255.0f}, 5, -1, {255, 0, 0, 124}},
      {"wipe at the border", 113, {0, 0, 1, 0}, 7, 128, {255, 0, 0, 128}},
      {"wipe before the border", 113, {0, 0, 1, 0}, 7, 129, cleared},
      {"blend alpha as mask", 168, {1, 1, 1, 1}, 5, -1, {255, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    Clear(cleared);
    PixelConstants constants;
    std::memcpy(constants.factor, c.factor, sizeof constants.factor);
    constants.comparison = c.comparison;
    constants.alphaReference = c.reference / 255.0f;
    DrawBlend(ShaderObjectsD3D11.TexturedPixelShaders[c.index], white, constants, texel.get(), blend.get());
    ExpectColumns(c.expected, c.expected, c.name);
  }
}

// An empty entry cannot yield its object: the base set stops at it with its
// group's message and its number inside the group (the mask shader is 0 of
// its group, so variant 2 is number 3) and lowers the shaders-ready flag; a
// Normal3D choice of an empty entry fails with its stage's message.
TEST_F(D3D11ShaderTest, AnEmptyEntryFailsWithItsGroupsMessageAndNumber) {
  memory_test::fs::path folder;
  WCHAR oldFolder[1024] = {};
  memory_test::EnterLogFolder("/tmp/md_d3d11_shader_XXXXXX", folder, oldFolder);
  ASSERT_EQ(MdLib::SetupShaderCodeD3D11(), 1);
  ASSERT_EQ(MdLib::SetupNormal3DShaderCodeD3D11(), 1);
  struct Case {
    MdLib::ShaderCodeEntryD3D11* entry;
    const char* logged;
  };
  const Case cases[] = {
      {&ShaderCodeD3D11.Base[MdLib::BASE_CODE_TEXTURED + 5],
       "シェーダーコード関係の初期化.... 固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) "
       "No.5 の作成に失敗しました"},
      {&ShaderCodeD3D11.Base[MdLib::BASE_CODE_MASK_VARIANT + 2],
       "マスク処理用のピクセルシェーダーオブジェクト No.3 の作成に失敗しました"},
      {&ShaderCodeD3D11.Base[MdLib::BASE_CODE_SIMPLE_TRANSFER8_VS],
       "テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.0 の作成に失敗しました"},
  };
  for (const Case& c : cases) {
    const MdLib::ShaderCodeEntryD3D11 kept = *c.entry;
    *c.entry = {};
    MdLib::GraphicsSystem.shadersReady = 1;
    EXPECT_EQ(MdLib::CreateBaseShadersD3D11(), -1);
    EXPECT_EQ(MdLib::GraphicsSystem.shadersReady, 0);
    *c.entry = kept;
    EXPECT_NE(memory_test::ReadLogFile(folder).find(c.logged), std::string::npos) << c.logged;
  }
  MdLib::ShaderCodeEntryD3D11& lit = ShaderCodeD3D11.Normal3D[MdLib::NORMAL3D_CODE_VERTEX_LIT_PS + 3];
  const MdLib::ShaderCodeEntryD3D11 kept = lit;
  lit = {};
  EXPECT_EQ(MdLib::CreateNormal3DShadersD3D11({MdLib::Normal3DShaderSetD3D11::VertexLit, 0, 3}), 0);
  lit = kept;
  EXPECT_NE(memory_test::ReadLogFile(folder).find(
                "Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました"),
            std::string::npos);
  EXPECT_EQ(ShaderObjectsD3D11.Normal3DVertexLitPS[3], nullptr);
  memory_test::LeaveLogFolder(folder, oldFolder);
}

// Draws each strip of VERTEX3D vertices through the Normal3D programs the
// pick names, with these common constants on both stages, identity world
// and view, an orthographic projection (clip = (x, y, .5, 1)) and a white
// texel.
void D3D11ShaderTest::DrawNormal3D(const MdLib::Normal3DShaderPickD3D11& pick, const float (&common)[192],
                                   const std::vector<std::vector<Vertex3D>>& strips) {
  float transform[64] = {};
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  transform[16] = 1, transform[21] = 1, transform[27] = 0.5f, transform[31] = 1;  // clip = (x, y, .5, 1)
  std::memcpy(transform + 32, identity, sizeof identity);
  std::memcpy(transform + 44, identity, sizeof identity);
  Held<ID3D11Buffer> commonBuffer, transformBuffer, pixelBuffer;
  MakeConstants(common, sizeof common, &commonBuffer);
  MakeConstants(transform, sizeof transform, &transformBuffer);
  const PixelConstants pixelConstants;
  MakeConstants(&pixelConstants, sizeof pixelConstants, &pixelBuffer);
  Held<ID3D11Texture2D> texture;
  Held<ID3D11ShaderResourceView> texel;
  MakeView(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {255, 255, 255, 255}, &texture, &texel);
  const MdLib::ShaderCodeEntryD3D11* entry = nullptr;
  ID3D11VertexShader* vertexShader = *MdLib::GetNormal3DVertexShaderSlotD3D11(pick, &entry);
  ID3D11PixelShader* pixelShader = *MdLib::GetNormal3DPixelShaderSlotD3D11(pick, &entry);
  for (const std::vector<Vertex3D>& strip : strips) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(strip.data());
    // The common constants on both stages, the transforms on the vertex stage.
    Draw(std::vector<unsigned char>(bytes, bytes + strip.size() * sizeof(Vertex3D)), sizeof(Vertex3D),
         MdLib::InputLayoutsD3D11.BaseInputLayouts[5], vertexShader, pixelShader,
         {{commonBuffer.get(), transformBuffer.get()}, {commonBuffer.get(), pixelBuffer.get()}}, texel.get(),
         nullptr);
  }
}

// A VERTEX3D quad at view depth 1 facing the camera (normal (0, 0, -1)),
// identity world and view, an orthographic projection, a white texel and
// kind 0. A directional light straight along the view (direction (0, 0, 1),
// N . L = 1) of diffuse (.4, .2, .8), its ambient term (.2, .2, .2), no
// global term and material diffuse (1, 1, .5, 1):
//   .2 + .4 x 1 = .6 (153), .2 + .2 x 1 = .4 (102), .2 + .8 x .5 = .6 (153),
// alpha 1, the same lit per vertex (three slots) and per pixel (four device
// slots). Unlit with white vertices and linear fog from 0 to 4 at depth 1:
// f = 4 / 4 - 1 / 4 = .75, over fog colour (0, 0, 1): (191, 191, 255).
TEST_F(D3D11ShaderTest, Normal3DLightsAndFogAsTheFixedPipelineDoes) {
  StartShaders();
  ASSERT_EQ(MdLib::SetupNormal3DShaderCodeD3D11(), 1);
  float common[192] = {};
  common[0] = 3;  // light 0: directional (its kind is also in the program)
  common[7] = 1e30f;
  common[8] = 0, common[9] = 0, common[10] = 1;   // direction
  common[12] = 0.4f, common[13] = 0.2f, common[14] = 0.8f;
  common[20] = 0.2f, common[21] = 0.2f, common[22] = 0.2f, common[23] = 1;
  common[24] = 1;                                 // attenuation 0
  common[168] = 1, common[169] = 1, common[170] = 0.5f, common[171] = 1;
  common[180] = 1;
  common[184] = 4.0f / 4.0f, common[185] = -1.0f / 4.0f;  // fog from 0 to 4
  common[188] = 0, common[189] = 0, common[190] = 1, common[191] = 1;
  struct Case {
    const char* name;
    MdLib::Normal3DShaderChoiceD3D11 state;  // shadow, lighting, kinds, device lights, K, A, F, S
    MdLib::Normal3DShaderSetD3D11 set;
    Rgba expected;
  };
  const Case cases[] = {
      {"per vertex", {0, 1, {3, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0}, MdLib::Normal3DShaderSetD3D11::VertexLit,
       {153, 102, 153, 255}},
      {"per pixel", {0, 1, {3, 0, 0, 0, 0, 0}, 4, 0, 0, 0, 0}, MdLib::Normal3DShaderSetD3D11::PixelLit,
       {153, 102, 153, 255}},
      {"unlit with fog", {0, 0, {}, 0, 0, 0, 3, 0}, MdLib::Normal3DShaderSetD3D11::Unlit, {191, 191, 255, 255}},
  };
  for (const Case& c : cases) {
    MdLib::Normal3DShaderPickD3D11 pick{};
    ASSERT_EQ(MdLib::ChooseNormal3DShadersD3D11(c.state, &pick), 0);
    ASSERT_EQ(pick.Set, c.set) << c.name;
    ASSERT_EQ(MdLib::CreateNormal3DShadersD3D11(pick), 1) << c.name;
    Clear({0, 0, 0, 0});
    DrawNormal3D(pick, common, {WhiteQuad3D(-1, 1, 1)});
    ExpectColumns(c.expected, c.expected, c.name);
  }
}

// Linear fog set through the state cache reaches the programs as the two
// finite terms of units 184 and 185 whatever its range. White quads at
// view depths a (columns 0-1) and b (columns 2-3), unlit, under fog colour
// (0, 0, 1): a pixel keeps f x white + (1 - f) x blue, f = (end - depth) /
// (end - start) clamped to 0..1. Fog that starts where it ends leaves a
// depth before that distance white and makes the distance itself and
// beyond all blue. A range of 0..4 is the formula's: f = 1 - a / 4.
TEST_F(D3D11ShaderTest, LinearFogThatStartsWhereItEndsFogsOnlyFromThatDepth) {
  StartShaders();
  ASSERT_EQ(MdLib::SetupNormal3DShaderCodeD3D11(), 1);
  ASSERT_EQ(MdLib::CreateConstantBuffersD3D11(), 0);
  // The cache and the constants go back as they were however the test ends.
  struct Restore {
    MdLib::D3D11StateCache state = MdLib::D3D11State;
    ~Restore() {
      MdLib::D3D11State = state;
      MdLib::ReleaseConstantBuffersD3D11();
    }
  } restore;
  MdLib::Normal3DShaderPickD3D11 pick{};
  ASSERT_EQ(MdLib::ChooseNormal3DShadersD3D11({0, 0, {}, 0, 0, 0, 3, 0}, &pick), 0);
  ASSERT_EQ(MdLib::CreateNormal3DShadersD3D11(pick), 1);
  const Rgba white{255, 255, 255, 255}, blue{0, 0, 255, 255};
  struct Case {
    float start, end;   // of the fog
    float a, b;         // the two quads' depths
    Rgba left, right;
  };
  const Case cases[] = {
      {1, 1, 0.5f, 2, white, blue},
      {2, 2, 1, 2, white, blue},        // the distance itself is all fog
      {0, 0, 0.25f, 3, blue, blue},     // every depth lies beyond
      {1e30f, 1e30f, 1, 1e6f, white, white},
      {100, 100, 99, 101, white, blue},
      {0, 4, 0.5f, 2, {223, 223, 255, 255}, {128, 128, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fog " << c.start << " .. " << c.end);
    ASSERT_EQ(MdLib::SetCachedFogStartEndD3D11(c.start, c.end), 0);
    float common[192] = {};
    for (int unit : {184, 185}) {
      const float* value = MdLib::ConstantUnitsD3D11(MdLib::CommonConstantsD3D11, unit);
      ASSERT_NE(value, nullptr);
      ASSERT_TRUE(std::isfinite(*value)) << "unit " << unit << " is " << *value;
      common[unit] = *value;
    }
    common[188] = 0, common[189] = 0, common[190] = 1, common[191] = 1;
    Clear({0, 0, 0, 0});
    DrawNormal3D(pick, common, {WhiteQuad3D(-1, 0, c.a), WhiteQuad3D(0, 1, c.b)});
    ExpectColumns(c.left, c.right, "fog");
  }
}

// The mask programs over a red target, the buffer green: with the mask image
// (bytes 0 | 255, left | right) the buffer lands where the byte is 0, or,
// reversed, where it is not. With a mask graph texel (255, 0, 0, 0) and
// alpha blending, channel n weighs the buffer by 1 - channel (reversed: by
// the channel): channel 0 keeps red, channel 1 gives green, reversed the
// other way round.
TEST_F(D3D11ShaderTest, MaskProgramsKeepTheBufferWhereTheMaskAllows) {
  StartShaders();
  Held<ID3D11Texture2D> buffer, image, graph;
  Held<ID3D11ShaderResourceView> bufferView, imageView, graphView;
  MakeView(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {0, 255, 0, 255}, &buffer, &bufferView);
  MakeView(DXGI_FORMAT_R8_UNORM, 2, 1, {0, 255}, &image, &imageView);
  MakeView(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {255, 0, 0, 0}, &graph, &graphView);
  const Rgba red = {255, 0, 0, 255};
  const Rgba green = {0, 255, 0, 255};
  const float factor[4] = {0, 0, 0, 0};
  struct Case {
    const char* name;
    ID3D11PixelShader* shader;
    ID3D11ShaderResourceView* mask;
    bool blend;
    Rgba left, right;
  };
  const Case cases[] = {
      {"image", ShaderObjectsD3D11.MaskPixelShader, imageView.get(), false, green, red},
      {"reversed image", ShaderObjectsD3D11.ReverseMaskPixelShader, imageView.get(), false, red, green},
      {"graph channel 0", ShaderObjectsD3D11.MaskPixelShaderVariants[0], graphView.get(), true, red, red},
      {"graph channel 1", ShaderObjectsD3D11.MaskPixelShaderVariants[1], graphView.get(), true, green, green},
      {"reversed graph channel 0", ShaderObjectsD3D11.ReverseMaskPixelShaderVariants[0], graphView.get(), true,
       green, green},
      {"reversed graph channel 3", ShaderObjectsD3D11.ReverseMaskPixelShaderVariants[3], graphView.get(), true, red,
       red},
  };
  for (const Case& c : cases) {
    Clear(red);
    context->OMSetBlendState(c.blend ? MdLib::StretchRectObjectsD3D11.AlphaBlendState
                                     : MdLib::StretchRectObjectsD3D11.OpaqueBlendState,
                             factor, 0xFFFFFFFF);
    DrawTransfer(c.shader, bufferView.get(), c.mask);
    ExpectColumns(c.left, c.right, c.name);
  }
}

// The transfer objects and the brightness volume are counted while they
// live; the volume's texel (64, 32, 0) holds (128, 64, 0) at full
// brightness, (255, 127, 0), red in byte 2.
TEST_F(D3D11ShaderTest, TransferObjectsAndTheBrightnessVolumeLiveUntilTheirEnd) {
  const int samplers = MdLib::GetD3D11ObjectCount(D3D11ObjectType::SamplerState);
  const int blends = MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState);
  const int volumes = MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture3D);
  ASSERT_EQ(MdLib::InitStretchRectD3D11(), 0);
  ASSERT_EQ(MdLib::InitStretchRectD3D11(), 0);  // nothing made twice
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::SamplerState), samplers + 3);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState), blends + 2);
  EXPECT_EQ(MdLib::TerminateStretchRectD3D11(), 0);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::SamplerState), samplers);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState), blends);

  ASSERT_EQ(MdLib::CreateBrightnessVolumeTextureD3D11(), 0);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture3D), volumes + 1);
  ASSERT_NE(MdLib::BrightnessVolumeD3D11.View, nullptr);
  D3D11_TEXTURE3D_DESC desc{128, 128, 128, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0,
                            D3D11_CPU_ACCESS_READ, 0};
  Held<ID3D11Texture3D> staging;
  ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, staging.out()), S_OK);
  context->CopyResource(staging.get(), MdLib::BrightnessVolumeD3D11.Texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  const auto* texel = static_cast<const unsigned char*>(mapped.pData) + 0 * mapped.DepthPitch +
                      32 * mapped.RowPitch + 64 * 4;
  EXPECT_EQ(texel[0], 0);
  EXPECT_EQ(texel[1], 127);
  EXPECT_EQ(texel[2], 255);
  EXPECT_EQ(texel[3], 255);
  context->Unmap(staging.get(), 0);
  EXPECT_EQ(MdLib::TerminateBrightnessVolumeTextureD3D11(), 0);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture3D), volumes);
}

}  // namespace
