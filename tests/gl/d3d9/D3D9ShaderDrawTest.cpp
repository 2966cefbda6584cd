// Programmable drawing on the Direct3D 9 device: shaders made from the
// descriptors of the Direct3D 9 back end's generated program set, their
// constant registers, vertex layouts from an FVF or a declaration, and
// DrawPrimitiveUP through them onto the 32 x 16 back buffer, read back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9Objects.h"
#include "D3D9TestSupport.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using D3D9Test::Held;
using Platform::D3D11::ShaderDescriptor;

constexpr UINT kWidth = 32;
constexpr UINT kHeight = 16;

// The bytes of a descriptor as byte code: whole DWORDs, zero-padded.
std::vector<DWORD> ByteCode(const ShaderDescriptor& descriptor) {
  const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(descriptor);
  std::vector<DWORD> words((bytes.size() + 3) / 4 + 1, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// The byte code of a member of the generated base set.
std::vector<DWORD> MemberByteCode(const std::string& name) {
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9BaseShaderMembers()) {
    if (member.name == name) return ByteCode(member.descriptor);
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

// A vertex as FVF XYZRHW | DIFFUSE lays it out.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
};
static_assert(sizeof(Vertex) == 20);

// The two triangles of a 4 x 4 quad whose pixels start at (x, y): Direct3D 9
// centres pixels on whole coordinates, so its edges lie half a pixel out.
std::array<Vertex, 6> Quad(int x, int y, D3DCOLOR colour) {
  const float left = static_cast<float>(x) - 0.5f, top = static_cast<float>(y) - 0.5f;
  const float right = left + 4, bottom = top + 4;
  return {{{left, top, 0, 1, colour},
           {right, top, 0, 1, colour},
           {left, bottom, 0, 1, colour},
           {right, top, 0, 1, colour},
           {right, bottom, 0, 1, colour},
           {left, bottom, 0, 1, colour}}};
}

class D3D9ShaderDrawTest : public D3D9Test::D3D9DeviceTest {
 protected:
  void SetUp() override {
    D3D9Test::D3D9DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(device_->CreateVertexShader(MemberByteCode("Base2DVertexShader.vso").data(), vertex_.out()), D3D_OK);
    ASSERT_EQ(device_->CreatePixelShader(MemberByteCode("ps_nonetex_type0_ach0.pso").data(), untextured_.out()),
              D3D_OK);
    // The program computes clip = (dot(p, c2), dot(p, c3), dot(p, c4),
    // dot(p, c5)) of p = (x, y, z, 1). Screen pixels 0..32 across and 0..16
    // down go to clip x -1..1 and y 1..-1 (Direct3D's y points up):
    // x' = x / 16 - 1, y' = 1 - y / 8, z' = z, w' = 1.
    const float matrix[16] = {2.0f / kWidth, 0, 0, -1, 0, -2.0f / kHeight, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(device_->SetVertexShaderConstantF(2, matrix, 4), D3D_OK);
  }

  void Begin() {
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetVertexShader(vertex_.get()), D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(untextured_.get()), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  }

  HRESULT DrawQuad(int x, int y, D3DCOLOR colour) {
    const std::array<Vertex, 6> quad = Quad(x, y, colour);
    return device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(Vertex));
  }

  // The back buffer's pixels as 0xRRGGBB, top row first.
  std::vector<std::uint32_t> Picture() {
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    Held<IDirect3DSurface9> back;
    EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    std::vector<std::uint32_t> pixels = D3D9Test::ReadPixels(device_.get(), back.get());
    for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
  }

  Platform::D3D9::Device* Layer() { return Platform::D3D9::DeviceOf(device_.get()); }

  Held<IDirect3DVertexShader9> vertex_;
  Held<IDirect3DPixelShader9> untextured_;
};

// Every pixel of the picture: `colour` inside the 4 x 4 squares from the
// given corners, black elsewhere.
void ExpectSquares(const std::vector<std::uint32_t>& pixels,
                   const std::vector<std::pair<std::array<int, 2>, std::uint32_t>>& squares) {
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
  for (int y = 0; y < static_cast<int>(kHeight); ++y) {
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
      std::uint32_t expected = 0;
      for (const auto& [corner, colour] : squares) {
        if (x >= corner[0] && x < corner[0] + 4 && y >= corner[1] && y < corner[1] + 4) expected = colour;
      }
      EXPECT_EQ(pixels[static_cast<std::size_t>(y) * kWidth + x], expected) << "at " << x << ", " << y;
    }
  }
}

// Untextured kind 0 with the add colour (c22) at zero: the diffuse colour
// itself, (10, 200, 30) -> 0x0AC81E, on exactly the 16 pixels of the quad.
constexpr std::uint32_t kQuadColour = 0x0AC81E;
constexpr D3DCOLOR kDiffuse = D3DCOLOR_ARGB(255, 10, 200, 30);

TEST_F(D3D9ShaderDrawTest, TheTwoDProgramsDrawAQuadOntoItsSixteenPixels) {
  Begin();
  ASSERT_EQ(DrawQuad(5, 6, kDiffuse), D3D_OK);
  ExpectSquares(Picture(), {{{5, 6}, kQuadColour}});
}

// The same quad laid out by declarations: the elements reach the program's
// inputs by usage, whatever their order in the vertex.
TEST_F(D3D9ShaderDrawTest, ADeclarationLaysOutTheVerticesByUsage) {
  struct Case {
    const char* name;
    std::array<D3DVERTEXELEMENT9, 3> elements;
    bool colourFirst;
  };
  const Case cases[] = {
      {"position then colour",
       {{{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
         {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
         D3DDECL_END}},
       false},
      {"colour then position",
       {{{0, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
         {0, 4, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
         D3DDECL_END}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device_->CreateVertexDeclaration(c.elements.data(), declaration.out()), D3D_OK);
    Begin();
    ASSERT_EQ(device_->SetVertexDeclaration(declaration.get()), D3D_OK);
    const std::array<Vertex, 6> quad = Quad(20, 3, kDiffuse);
    std::array<std::array<unsigned char, 20>, 6> bytes{};
    for (std::size_t i = 0; i < quad.size(); ++i) {
      const std::size_t colourAt = c.colourFirst ? 0 : 16, positionAt = c.colourFirst ? 4 : 0;
      std::memcpy(bytes[i].data() + positionAt, &quad[i].x, 16);
      std::memcpy(bytes[i].data() + colourAt, &quad[i].diffuse, 4);
    }
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, bytes.data(), 20), D3D_OK);
    ExpectSquares(Picture(), {{{20, 3}, kQuadColour}});
    ASSERT_EQ(device_->SetVertexDeclaration(nullptr), D3D_OK);
  }
}

// The add colour of c22 set between two draws shows in the second only:
// red 10 / 255 + 0.25 -> 10 + 63.75 = 73.75 -> 74 (0x4A).
TEST_F(D3D9ShaderDrawTest, APixelConstantReachesTheNextDrawOnly) {
  Begin();
  ASSERT_EQ(DrawQuad(2, 2, kDiffuse), D3D_OK);
  const float add[4] = {0.25f, 0, 0, 0};
  ASSERT_EQ(device_->SetPixelShaderConstantF(22, add, 1), D3D_OK);
  ASSERT_EQ(DrawQuad(10, 2, kDiffuse), D3D_OK);
  ExpectSquares(Picture(), {{{2, 2}, kQuadColour}, {{10, 2}, 0x4AC81E}});
}

// Flat shading holds each triangle's first vertex colour on the programmable
// path too: a quad whose triangles start with the quad colour and go on in
// red is all quad colour when flat, and not when Gouraud.
TEST_F(D3D9ShaderDrawTest, FlatShadingTakesEachTrianglesFirstVertexColour) {
  std::array<Vertex, 6> quad = Quad(8, 4, kDiffuse);
  for (std::size_t i : {1, 2, 4, 5}) quad[i].diffuse = D3DCOLOR_ARGB(255, 255, 0, 0);
  for (const DWORD mode : {DWORD{D3DSHADE_FLAT}, DWORD{D3DSHADE_GOURAUD}}) {
    SCOPED_TRACE(mode);
    Begin();
    ASSERT_EQ(device_->SetRenderState(D3DRS_SHADEMODE, mode), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(Vertex)), D3D_OK);
    const std::vector<std::uint32_t> pixels = Picture();
    int quadColoured = 0;
    for (int y = 4; y < 8; ++y) {
      for (int x = 8; x < 12; ++x) quadColoured += pixels[static_cast<std::size_t>(y) * kWidth + x] == kQuadColour;
    }
    if (mode == D3DSHADE_FLAT) {
      EXPECT_EQ(quadColoured, 16);
    } else {
      EXPECT_LT(quadColoured, 16);
    }
  }
}

// A vertex layout with an element past the stride, or a vertex shader
// without a pixel shader, does not draw.
TEST_F(D3D9ShaderDrawTest, ADrawWithoutAWholeSetUpIsRefused) {
  Begin();
  const std::array<Vertex, 6> quad = Quad(0, 0, kDiffuse);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), 16), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->SetPixelShader(nullptr), D3D_OK);
  EXPECT_EQ(DrawQuad(0, 0, kDiffuse), D3DERR_INVALIDCALL);
  // Both gone: the fixed pipeline draws the diffuse colour.
  ASSERT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
  EXPECT_EQ(DrawQuad(8, 8, kDiffuse), D3D_OK);
  ExpectSquares(Picture(), {{{8, 8}, kQuadColour}});
}

// A pixel shader alone runs beside the fixed vertex stage, as Direct3D 9
// pairs them: the diffuse colour reaches the program's v_COLOR0, stage n's
// coordinate set (its TEXCOORDINDEX) its v_TEXCOORDn, and untransformed
// vertices go through the projection onto the same pixels. A 2 x 2 texture
// (red, green / blue, white) on the 4 x 4 quad at (8, 4), point sampled:
// pixel 8's centre lies at u = (8 - 7.5) / 4 = 0.125 (texel 0), pixel 10's
// at 0.625 (texel 1), so each texel covers a 2 x 2 block; set 1 runs u from
// 1 to 0, which mirrors the blocks left to right.
TEST_F(D3D9ShaderDrawTest, APixelShaderAloneRunsBesideTheFixedVertexStage) {
  struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
  };
  Held<IDirect3DPixelShader9> textured;
  ASSERT_EQ(device_->CreatePixelShader(MemberByteCode("ps_blend0_type0_igcolor0_igtalpha0_ach0.pso").data(),
                                       textured.out()),
            D3D_OK);
  Held<IDirect3DTexture9> texture;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(),
                                   nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
  const std::uint32_t texels[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
  for (int y = 0; y < 2; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch, texels[y], 8);
  }
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

  const unsigned linksBefore = Layer()->programLinks();
  // Untextured, pre-transformed.
  Begin();
  ASSERT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
  ASSERT_EQ(DrawQuad(5, 6, kDiffuse), D3D_OK);
  ASSERT_EQ(DrawQuad(20, 2, kDiffuse), D3D_OK);
  ExpectSquares(Picture(), {{{5, 6}, kQuadColour}, {{20, 2}, kQuadColour}});
  EXPECT_EQ(Layer()->programLinks(), linksBefore + 1);

  // Untransformed, through the projection: pixels 0..32 across and 0..16
  // down go to clip x -1..1 and y 1..-1, so the same corners land on the
  // same pixels.
  struct PlainVertex {
    float x, y, z;
    D3DCOLOR diffuse;
  };
  D3DMATRIX projection{};
  projection.m[0][0] = 2.0f / kWidth;
  projection.m[1][1] = -2.0f / kHeight;
  projection.m[2][2] = 1.0f;
  projection.m[3][0] = -1.0f;
  projection.m[3][1] = 1.0f;
  projection.m[3][3] = 1.0f;
  std::array<PlainVertex, 6> plain{};
  const std::array<Vertex, 6> corners = Quad(12, 9, kDiffuse);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = {corners[i].x, corners[i].y, 0.5f, kDiffuse};
  Begin();
  ASSERT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(device_->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, plain.data(), sizeof(PlainVertex)), D3D_OK);
  ExpectSquares(Picture(), {{{12, 9}, kQuadColour}});

  // Textured: set 0 or the mirrored set 1, chosen by the stage.
  std::array<TexturedVertex, 6> quad{};
  const std::array<Vertex, 6> at = Quad(8, 4, D3DCOLOR_ARGB(255, 255, 255, 255));
  for (std::size_t i = 0; i < quad.size(); ++i) {
    const float u = at[i].x > 8.0f ? 1.0f : 0.0f;
    const float v = at[i].y > 4.0f ? 1.0f : 0.0f;
    quad[i] = {at[i].x, at[i].y, 0.0f, 1.0f, at[i].diffuse, u, v, 1.0f - u, v};
  }
  struct Case {
    DWORD set;
    std::uint32_t left, right, lowerLeft, lowerRight;
  };
  for (const Case c : {Case{0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, Case{1, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x0000FF}}) {
    SCOPED_TRACE(c.set);
    Begin();
    ASSERT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(textured.get()), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.set), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(TexturedVertex)), D3D_OK);
    const std::vector<std::uint32_t> pixels = Picture();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
    auto pixel = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * kWidth + x]; };
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        EXPECT_EQ(pixel(8 + dx, 4 + dy), c.left);
        EXPECT_EQ(pixel(10 + dx, 4 + dy), c.right);
        EXPECT_EQ(pixel(8 + dx, 6 + dy), c.lowerLeft);
        EXPECT_EQ(pixel(10 + dx, 6 + dy), c.lowerRight);
      }
    }
    EXPECT_EQ(pixel(7, 4), 0u);
    EXPECT_EQ(pixel(12, 7), 0u);
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
  }
}

TEST_F(D3D9ShaderDrawTest, ByteCodeOtherThanALayerProgramOfTheStageIsRefused) {
  ShaderDescriptor unknown;
  unknown.stage = Platform::D3D11::ShaderStage::kPixel;
  unknown.program = "NoSuchProgram";
  ShaderDescriptor pixelAsVertex;
  pixelAsVertex.stage = Platform::D3D11::ShaderStage::kVertex;
  pixelAsVertex.program = "BasePixelShader";
  struct Case {
    const char* name;
    std::vector<DWORD> code;
  };
  const Case vertexCases[] = {
      {"vs_3_0 tokens", {0xFFFE0300u, 0x0000FFFFu}},
      {"a pixel program", MemberByteCode("ps_nonetex_type0_ach0.pso")},
      {"a pixel program named as a vertex one", ByteCode(pixelAsVertex)},
  };
  for (const Case& c : vertexCases) {
    IDirect3DVertexShader9* shader = reinterpret_cast<IDirect3DVertexShader9*>(&shader);
    EXPECT_EQ(device_->CreateVertexShader(c.code.data(), &shader), D3DERR_INVALIDCALL) << c.name;
    EXPECT_EQ(shader, nullptr) << c.name;
  }
  const Case pixelCases[] = {
      {"ps_2_0 tokens", {0xFFFF0200u, 0x0000FFFFu}},
      {"the vertex program", MemberByteCode("Base2DVertexShader.vso")},
      {"an unknown program", ByteCode(unknown)},
  };
  for (const Case& c : pixelCases) {
    IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(&shader);
    EXPECT_EQ(device_->CreatePixelShader(c.code.data(), &shader), D3DERR_INVALIDCALL) << c.name;
    EXPECT_EQ(shader, nullptr) << c.name;
  }
  IDirect3DPixelShader9* none = nullptr;
  EXPECT_EQ(device_->CreatePixelShader(nullptr, &none), D3DERR_INVALIDCALL);
}

// Draws land in the render target bound now: one made after the target
// drawn into before was released (whose texture name GL may hand out
// again), and the same one after a transfer into another surface.
TEST_F(D3D9ShaderDrawTest, DrawsReachARenderTargetMadeAfterTheLastOneWasReleased) {
  Held<IDirect3DSurface9> back;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
  auto makeTarget = [&](Held<IDirect3DSurface9>* target) {
    ASSERT_EQ(device_->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          target->out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device_->ColorFill(target->get(), nullptr, D3DCOLOR_ARGB(255, 0, 0, 0)), D3D_OK);
  };
  Begin();
  {
    Held<IDirect3DSurface9> first;
    makeTarget(&first);
    ASSERT_EQ(device_->SetRenderTarget(0, first.get()), D3D_OK);
    ASSERT_EQ(DrawQuad(0, 0, kDiffuse), D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, back.get()), D3D_OK);
  }
  Held<IDirect3DSurface9> second;
  makeTarget(&second);
  ASSERT_EQ(device_->SetRenderTarget(0, second.get()), D3D_OK);
  ASSERT_EQ(DrawQuad(8, 4, kDiffuse), D3D_OK);
  ASSERT_EQ(device_->ColorFill(back.get(), nullptr, D3DCOLOR_ARGB(255, 0, 0, 0)), D3D_OK);
  ASSERT_EQ(DrawQuad(20, 8, kDiffuse), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  std::vector<std::uint32_t> pixels = D3D9Test::ReadPixels(device_.get(), second.get());
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  ExpectSquares(pixels, {{{8, 4}, kQuadColour}, {{20, 8}, kQuadColour}});
}

TEST_F(D3D9ShaderDrawTest, AConstantRunPastTheLastRegisterIsRefused) {
  const std::vector<float> floats(4 * 300, 1.0f);
  const std::vector<int> ints(4 * 20, 1);
  const std::vector<BOOL> bools(20, TRUE);
  IDirect3DDevice9* d = device_.get();
  struct Case {
    const char* name;
    HRESULT result;
    HRESULT expected;
  };
  const Case cases[] = {
      {"vertex float 255 + 1", d->SetVertexShaderConstantF(255, floats.data(), 1), D3D_OK},
      {"vertex float 255 + 2", d->SetVertexShaderConstantF(255, floats.data(), 2), D3DERR_INVALIDCALL},
      {"vertex float 1 + 2^32 - 1", d->SetVertexShaderConstantF(1, floats.data(), 0xFFFFFFFFu), D3DERR_INVALIDCALL},
      {"pixel float 0 + 224", d->SetPixelShaderConstantF(0, floats.data(), 224), D3D_OK},
      {"pixel float 223 + 2", d->SetPixelShaderConstantF(223, floats.data(), 2), D3DERR_INVALIDCALL},
      {"pixel float 224 + 1", d->SetPixelShaderConstantF(224, floats.data(), 1), D3DERR_INVALIDCALL},
      {"vertex int 15 + 1", d->SetVertexShaderConstantI(15, ints.data(), 1), D3D_OK},
      {"vertex int 16 + 1", d->SetVertexShaderConstantI(16, ints.data(), 1), D3DERR_INVALIDCALL},
      {"pixel int 0 + 17", d->SetPixelShaderConstantI(0, ints.data(), 17), D3DERR_INVALIDCALL},
      {"vertex bool 0 + 16", d->SetVertexShaderConstantB(0, bools.data(), 16), D3D_OK},
      {"vertex bool 15 + 2", d->SetVertexShaderConstantB(15, bools.data(), 2), D3DERR_INVALIDCALL},
      {"pixel bool 15 + 1", d->SetPixelShaderConstantB(15, bools.data(), 1), D3D_OK},
      {"pixel bool 16 + 1", d->SetPixelShaderConstantB(16, bools.data(), 1), D3DERR_INVALIDCALL},
      {"null values", d->SetPixelShaderConstantF(0, nullptr, 1), D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

// A pair links at its first draw and never again, also for another shader
// object of the same byte code; constants go up only when they changed.
TEST_F(D3D9ShaderDrawTest, APairLinksOnceAndChangedConstantsGoUpOnce) {
  Platform::D3D9::Device* layer = Layer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->programLinks(), 0u);  // made, not yet drawn
  Begin();
  ASSERT_EQ(DrawQuad(0, 0, kDiffuse), D3D_OK);
  EXPECT_EQ(layer->programLinks(), 1u);
  const unsigned uploads = layer->constantUploads();
  ASSERT_EQ(DrawQuad(4, 0, kDiffuse), D3D_OK);
  EXPECT_EQ(layer->programLinks(), 1u);
  EXPECT_EQ(layer->constantUploads(), uploads);

  Held<IDirect3DPixelShader9> again;
  ASSERT_EQ(device_->CreatePixelShader(MemberByteCode("ps_nonetex_type0_ach0.pso").data(), again.out()), D3D_OK);
  ASSERT_EQ(device_->SetPixelShader(again.get()), D3D_OK);
  const float add[4] = {0, 0, 0, 0};
  ASSERT_EQ(device_->SetPixelShaderConstantF(22, add, 1), D3D_OK);
  ASSERT_EQ(DrawQuad(8, 0, kDiffuse), D3D_OK);
  EXPECT_EQ(layer->programLinks(), 1u);
  EXPECT_EQ(layer->constantUploads(), uploads + 1);  // the pixel floats only

  Held<IDirect3DPixelShader9> other;
  ASSERT_EQ(device_->CreatePixelShader(MemberByteCode("ps_nonetex_type2_ach0.pso").data(), other.out()), D3D_OK);
  ASSERT_EQ(device_->SetPixelShader(other.get()), D3D_OK);
  ASSERT_EQ(DrawQuad(12, 0, kDiffuse), D3D_OK);
  EXPECT_EQ(layer->programLinks(), 2u);
  // Kind 2 untextured: the complement of the diffuse colour,
  // (245, 55, 225) -> 0xF537E1.
  ExpectSquares(Picture(), {{{0, 0}, kQuadColour}, {{4, 0}, kQuadColour}, {{8, 0}, kQuadColour},
                            {{12, 0}, 0xF537E1}});
}

// Four corners and six indices draw the same quad as six vertices, with
// either index size and with or without shaders; an index outside the range
// given, or another index format, draws nothing.
TEST_F(D3D9ShaderDrawTest, IndexedVerticesFromMemoryDrawTheSameQuad) {
  const std::array<Vertex, 6> six = Quad(0, 0, kDiffuse);
  // Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, after
  // two vertices that are not drawn (the range starts at 2).
  const std::array<Vertex, 6> vertices = {{{}, {}, six[0], six[1], six[2], six[4]}};
  const std::array<std::uint16_t, 6> small = {2, 3, 4, 3, 5, 4};
  const std::array<std::uint32_t, 6> large = {2, 3, 4, 3, 5, 4};
  struct Case {
    const char* name;
    bool shaders;
    D3DFORMAT format;
    const void* indices;
  };
  const Case cases[] = {
      {"16-bit through shaders", true, D3DFMT_INDEX16, small.data()},
      {"32-bit through shaders", true, D3DFMT_INDEX32, large.data()},
      {"16-bit, fixed pipeline", false, D3DFMT_INDEX16, small.data()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    if (!c.shaders) {
      ASSERT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
      ASSERT_EQ(device_->SetPixelShader(nullptr), D3D_OK);
    }
    ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, c.indices, c.format, vertices.data(),
                                              sizeof(Vertex)),
              D3D_OK);
    ExpectSquares(Picture(), {{{0, 0}, kQuadColour}});
  }
  Begin();
  // Index 5 lies outside 2 .. 4 when the range holds three vertices.
  EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 3, 2, small.data(), D3DFMT_INDEX16,
                                            vertices.data(), sizeof(Vertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, small.data(), D3DFMT_A8R8G8B8,
                                            vertices.data(), sizeof(Vertex)),
            D3DERR_INVALIDCALL);
  ExpectSquares(Picture(), {});
}

// The quad from buffers: its corners are vertices 3..6 of the vertex buffer
// (the base vertex 3), its indices 2..7 of the index buffer. The bindings
// keep both buffers after the caller let go of them. Ranges past either
// buffer, or indices outside the vertex range, draw nothing; stream 0 is the
// only stream.
TEST_F(D3D9ShaderDrawTest, IndexedVerticesFromBuffersDrawTheSameQuad) {
  const std::array<Vertex, 6> six = Quad(16, 8, kDiffuse);
  const std::array<Vertex, 7> corners = {{{}, {}, {}, six[0], six[1], six[2], six[4]}};
  const std::array<std::uint16_t, 8> indices = {9, 9, 0, 1, 2, 1, 3, 2};
  {
    Held<IDirect3DVertexBuffer9> vertexBuffer;
    Held<IDirect3DIndexBuffer9> indexBuffer;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof corners, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                          D3DPOOL_DEFAULT, vertexBuffer.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         indexBuffer.out(), nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, corners.data(), sizeof corners);
    ASSERT_EQ(vertexBuffer->Unlock(), D3D_OK);
    ASSERT_EQ(indexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices.data(), sizeof indices);
    ASSERT_EQ(indexBuffer->Unlock(), D3D_OK);
    EXPECT_EQ(device_->SetStreamSource(1, vertexBuffer.get(), 0, sizeof(Vertex)), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->SetStreamSource(0, vertexBuffer.get(), 0, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->SetIndices(indexBuffer.get()), D3D_OK);
  }
  struct Case {
    const char* name;
    INT base;
    UINT minIndex, vertexCount, startIndex;
    HRESULT expected;
  };
  const Case cases[] = {
      {"index 3 outside 0 .. 2", 3, 0, 3, 2, D3DERR_INVALIDCALL},
      {"indices past the buffer's end", 3, 0, 4, 3, D3DERR_INVALIDCALL},
      {"vertices past the buffer's end", 4, 0, 4, 2, D3DERR_INVALIDCALL},
      {"a range starting before the buffer", -1, 0, 4, 2, D3DERR_INVALIDCALL},
      {"the quad", 3, 0, 4, 2, D3D_OK},
  };
  Begin();
  for (const Case& c : cases) {
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, c.minIndex, c.vertexCount, c.startIndex, 2),
              c.expected)
        << c.name;
  }
  ExpectSquares(Picture(), {{{16, 8}, kQuadColour}});
}

}  // namespace
