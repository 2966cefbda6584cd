// The Direct3D 9 device's fixed pipeline: draws without shaders onto a 4 x 4
// A8R8G8B8 render target, read back. Every expected pixel is worked out by
// hand from Direct3D 9's rules in the comment above its case (colours are
// 0..255 per channel, x / 255 as a fraction; GL rounds the stored value to
// the nearest, hence ±1).
//
// Each distinct set of pipeline settings costs one program compile at its
// first draw (Mesa's shader cache serves repeats), so the cases share
// settings where they can: the pre-transformed vertices are always laid out
// as the library's blend-texture vertices (FVF 0x2C4), and several stage
// cases are the library's stage set-ups of the two-paths test below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9Objects.h"
#include "D3D9TestSupport.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using D3D9Test::Held;

constexpr UINT kSize = 4;

// FVF XYZRHW | DIFFUSE | SPECULAR | TEX2.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(ScreenVertex) == 40);
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// FVF XYZ | NORMAL.
struct LitVertex {
  float x, y, z, nx, ny, nz;
};

// FVF XYZ | DIFFUSE.
struct PlainVertex {
  float x, y, z;
  D3DCOLOR diffuse;
};

// A float render state's value: the float's bits.
DWORD FloatBits(float value) {
  DWORD out = 0;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

struct Argb {
  int a, r, g, b;
};

Argb Split(std::uint32_t pixel) {
  return {static_cast<int>(pixel >> 24), static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

void ExpectNear(std::uint32_t pixel, Argb expected, const char* what) {
  const Argb got = Split(pixel);
  EXPECT_NEAR(got.a, expected.a, 1) << what << ": alpha";
  EXPECT_NEAR(got.r, expected.r, 1) << what << ": red";
  EXPECT_NEAR(got.g, expected.g, 1) << what << ": green";
  EXPECT_NEAR(got.b, expected.b, 1) << what << ": blue";
}

class D3D9FixedFunctionTest : public D3D9Test::D3D9DeviceTest {
 protected:
  void SetUp() override {
    D3D9Test::D3D9DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, target_.out(),
                                          nullptr),
              D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, target_.get()), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  }

  // A texture of the given texels (A8R8G8B8, rows top first).
  void MakeTexture(UINT width, UINT height, const std::vector<std::uint32_t>& texels, Held<IDirect3DTexture9>* out) {
    ASSERT_EQ(device_->CreateTexture(width, height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, out->out(),
                                     nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ((*out)->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    for (UINT y = 0; y < height; ++y) {
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                  &texels[static_cast<std::size_t>(y) * width], width * 4u);
    }
    ASSERT_EQ((*out)->UnlockRect(0), D3D_OK);
  }

  // Clears the target to `clear` and draws the whole-target quad of
  // pre-transformed vertices: coordinates 0..1 in set 0, `set1` + 0..1 in set
  // 1 (u only).
  HRESULT DrawScreenQuad(D3DCOLOR diffuse, D3DCOLOR clear = 0, float set1 = 0.0f) {
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->SetFVF(kScreenFvf), D3D_OK);
    const float e = static_cast<float>(kSize) - 0.5f;
    const ScreenVertex quad[4] = {
        {-0.5f, -0.5f, 0.5f, 1.0f, diffuse, 0, 0.0f, 0.0f, set1, 0.0f},
        {e, -0.5f, 0.5f, 1.0f, diffuse, 0, 1.0f, 0.0f, set1 + 1.0f, 0.0f},
        {-0.5f, e, 0.5f, 1.0f, diffuse, 0, 0.0f, 1.0f, set1, 1.0f},
        {e, e, 0.5f, 1.0f, diffuse, 0, 1.0f, 1.0f, set1 + 1.0f, 1.0f},
    };
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    const HRESULT result = device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    return result;
  }

  // The whole target as untransformed vertices at depth 0.5 under identity
  // matrices (clip x, y -1..1).
  template <typename Vertex>
  HRESULT DrawWorldQuad(DWORD fvf, const std::array<Vertex, 4>& quad) {
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->SetFVF(fvf), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    const HRESULT result = device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(Vertex));
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    return result;
  }

  void SetStage(DWORD stage, DWORD colourOp, DWORD colour1, DWORD colour2, DWORD alphaOp, DWORD alpha1, DWORD alpha2,
                DWORD result = D3DTA_CURRENT) {
    ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_COLORARG1, colour1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_COLORARG2, colour2), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alpha1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alpha2), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_RESULTARG, result), D3D_OK);
  }

  std::vector<std::uint32_t> Pixels() { return D3D9Test::ReadPixels(device_.get(), target_.get()); }
  Platform::D3D9::Device* Layer() { return Platform::D3D9::DeviceOf(device_.get()); }

  Held<IDirect3DSurface9> target_;
};

// ---- texture stages ----------------------------------------------------------

// Texel (a 255, r 200, g 100, b 50) everywhere; the operations read it (T),
// the diffuse colour D, the texture factor F and the stages' results.
TEST_F(D3D9FixedFunctionTest, StageOperationsCombineAsDirect3DNineDoes) {
  Held<IDirect3DTexture9> texture;
  MakeTexture(1, 1, {0xFFC86432u}, &texture);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  ASSERT_EQ(device_->SetTexture(1, texture.get()), D3D_OK);
  struct StageSet {
    DWORD colourOp, colour1, colour2, alphaOp, alpha1, alpha2, result;
  };
  constexpr DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR;
  struct Case {
    const char* name;
    std::vector<StageSet> stages;
    D3DCOLOR diffuse, factor;
    Argb expected;
  };
  const Case cases[] = {
      // Colour T x D = (200 x 128/255, 100, 50) = (100.4, 100, 50); alpha T x
      // D = 255 x 128/255 = 128.
      {"MODULATE", {{D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, T, D, C}}, 0x8080FFFFu, 0xFFFFFFFFu, {128, 100, 100, 50}},
      // 4 x T x D with D = (128, 32, 16): red 4 x 200 x 128/255 = 401.6
      // saturates at 255; green 4 x 100 x 32/255 = 50.2; blue 4 x 50 x 16/255
      // = 12.5. Alpha T x D = 255 x 64/255 = 64.
      {"MODULATE4X", {{D3DTOP_MODULATE4X, T, D, D3DTOP_MODULATE, T, D, C}}, 0x40802010u, 0, {64, 255, 50, 13}},
      // 2 x T x D with D = (64, 128, 255): (100.4, 100.4, 100); alpha
      // SELECTARG1 T = 255.
      {"MODULATE2X", {{D3DTOP_MODULATE2X, T, D, D3DTOP_SELECTARG1, T, D, C}}, 0x004080FFu, 0, {255, 100, 100, 100}},
      // T - D with D = (64, 32, 16) = (136, 68, 34); alpha T + D = 255 + 64
      // saturates at 255.
      {"SUBTRACT and ADD", {{D3DTOP_SUBTRACT, T, D, D3DTOP_ADD, T, D, C}}, 0x40402010u, 0, {255, 136, 68, 34}},
      // T x a + F x (1 - a), a = D's alpha 64/255 = 0.251, F = (0, 0, 255):
      // (50.2, 25.1, 12.55 + 191.0 = 203.6); alpha SELECTARG2 D = 64.
      {"BLENDDIFFUSEALPHA", {{D3DTOP_BLENDDIFFUSEALPHA, T, F, D3DTOP_SELECTARG2, T, D, C}}, 0x40FFFFFFu, 0xFF0000FFu,
       {64, 50, 25, 204}},
      // The complement of T (55, 155, 205) selected; alpha the complement of
      // F's 255 = 0, replicated or not.
      {"COMPLEMENT", {{D3DTOP_SELECTARG1, T | D3DTA_COMPLEMENT, D, D3DTOP_SELECTARG1, F | D3DTA_COMPLEMENT, D, C}},
       0xFFFFFFFFu, 0xFFFFFFFFu, {0, 55, 155, 205}},
      // Stage 0 modulates T by a white D (alpha 128): (200, 100, 50), alpha
      // 128; stage 1 modulates CURRENT by D's alpha replicated: (200, 100,
      // 50) x 128/255 = (100.4, 50.2, 25.1); alpha SELECTARG1 CURRENT = 128.
      {"ALPHAREPLICATE",
       {{D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, T, D, C},
        {D3DTOP_MODULATE, C, D | D3DTA_ALPHAREPLICATE, D3DTOP_SELECTARG1, C, D, C}},
       0x80FFFFFFu, 0, {128, 100, 50, 25}},
      // Stage 0 puts F = (10, 20, 30, alpha 40) in TEMP and leaves CURRENT
      // the diffuse colour; stage 1 selects T; stage 2 adds TEMP to it:
      // (210, 120, 80), alpha 255 + 40 saturates.
      {"TEMP",
       {{D3DTOP_SELECTARG1, F, D, D3DTOP_SELECTARG1, F, D, D3DTA_TEMP},
        {D3DTOP_SELECTARG1, T, D, D3DTOP_SELECTARG1, T, D, C},
        {D3DTOP_ADD, C, D3DTA_TEMP, D3DTOP_ADD, C, D3DTA_TEMP, C}},
       0x00000000u, 0x280A141Eu, {255, 210, 120, 80}},
      // Stage 0 selects D's colour (0, 0, 255) and F's alpha 128; stage 1
      // blends T and CURRENT by CURRENT's alpha 128/255 = 0.502: T x 0.502 +
      // (0, 0, 255) x 0.498 = (100.4, 50.2, 25.1 + 127.0); alpha
      // BLENDFACTORALPHA of T (255) and D (64) by F's alpha: 255 x 0.502 +
      // 64 x 0.498 = 159.9.
      {"BLENDCURRENTALPHA and BLENDFACTORALPHA",
       {{D3DTOP_SELECTARG1, D, T, D3DTOP_SELECTARG1, F, T, C},
        {D3DTOP_BLENDCURRENTALPHA, T, C, D3DTOP_BLENDFACTORALPHA, T, D, C}},
       0x400000FFu, 0x80FFFFFFu, {160, 100, 50, 152}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (DWORD stage = 0; stage < 4; ++stage) {
      if (stage < c.stages.size()) {
        const StageSet& s = c.stages[stage];
        SetStage(stage, s.colourOp, s.colour1, s.colour2, s.alphaOp, s.alpha1, s.alpha2, s.result);
      } else {
        ASSERT_EQ(device_->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
      }
    }
    ASSERT_EQ(device_->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor), D3D_OK);
    ASSERT_EQ(DrawScreenQuad(c.diffuse), D3D_OK);
    const std::vector<std::uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    ExpectNear(pixels[0], c.expected, "corner");
    ExpectNear(pixels[kSize * kSize - 1], c.expected, "far corner");
  }
}

// The first DISABLE colour operation ends the stages: a later stage that
// would turn everything black is never reached. Stage 0 (T x D, both
// channels) gives the texel itself under a white diffuse.
TEST_F(D3D9FixedFunctionTest, TheFirstDisabledStageEndsTheStages) {
  Held<IDirect3DTexture9> texture;
  MakeTexture(1, 1, {0xFFC86432u}, &texture);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  SetStage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  ASSERT_EQ(device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  SetStage(2, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
  ASSERT_EQ(device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0), D3D_OK);
  ASSERT_EQ(DrawScreenQuad(0xFFFFFFFFu), D3D_OK);
  ExpectNear(Pixels()[5], {255, 200, 100, 50}, "pixel (1, 1)");
}

// Stage 0 reads coordinate set 1 (TEXCOORDINDEX) of a 2 x 1 texture (red,
// green) with point filtering and wrapping. Set 1's u runs 0.5..1.5 across
// the quad, so the pixel centres read u = 0.625, 0.875 (green) and 1.125,
// 1.375 (red); set 0 (u 0..1) would give red, red, green, green. With the
// COUNT3 transform (u, v, 1) x M, M's third row translating u by 0.5, they
// read 1.125, 1.375 (red) and 1.625, 1.875 (green).
TEST_F(D3D9FixedFunctionTest, CoordinateIndexAndCountThreeTransformMoveTheTexture) {
  Held<IDirect3DTexture9> texture;
  MakeTexture(2, 1, {0xFFFF0000u, 0xFF00FF00u}, &texture);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1), D3D_OK);
  D3DMATRIX shift{};
  for (int i = 0; i < 4; ++i) shift.m[i][i] = 1.0f;
  shift.m[2][0] = 0.5f;
  ASSERT_EQ(device_->SetTransform(D3DTS_TEXTURE0, &shift), D3D_OK);
  struct Case {
    DWORD flags;
    std::array<std::uint32_t, 4> row;
  };
  const Case cases[] = {
      {D3DTTFF_DISABLE, {0xFF00FF00u, 0xFF00FF00u, 0xFFFF0000u, 0xFFFF0000u}},
      {D3DTTFF_COUNT3, {0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags), D3D_OK);
    ASSERT_EQ(DrawScreenQuad(0xFFFFFFFFu, 0, 0.5f), D3D_OK);
    const std::vector<std::uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    for (UINT x = 0; x < kSize; ++x) EXPECT_EQ(pixels[kSize + x], c.row[x]) << "flags " << c.flags << ", x " << x;
  }
}

// ---- shading and alpha test ------------------------------------------------

// Flat shading takes the first vertex's colour over the whole triangle: the
// triangle (-0.5, -0.5), (3.5, -0.5), (-0.5, 3.5) covers the pixels with x +
// y < 3, all red although its other vertices are green and blue.
TEST_F(D3D9FixedFunctionTest, AFlatTriangleTakesItsFirstVertexsColour) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->SetFVF(kScreenFvf), D3D_OK);
  const ScreenVertex triangle[3] = {
      {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFF0000u, 0, 0, 0, 0, 0},
      {3.5f, -0.5f, 0.0f, 1.0f, 0xFF00FF00u, 0, 0, 0, 0, 0},
      {-0.5f, 3.5f, 0.0f, 1.0f, 0xFF0000FFu, 0, 0, 0, 0, 0},
  };
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  const std::vector<std::uint32_t> pixels = Pixels();
  ASSERT_EQ(pixels.size(), kSize * kSize);
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x + y < 3; ++x) EXPECT_EQ(pixels[y * kSize + x], 0xFFFF0000u) << x << ", " << y;
  }
}

// Texels of alpha 16 (left half) and 17 (right half), white: GREATER 16
// drops the first and keeps the second. The same settings with ALPHAREF 17
// drop both, and with the test off both are kept.
TEST_F(D3D9FixedFunctionTest, TheAlphaTestComparesTheAlphaAsAByteWithTheReference) {
  Held<IDirect3DTexture9> texture;
  MakeTexture(2, 1, {0x10FFFFFFu, 0x11FFFFFFu}, &texture);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  SetStage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  struct Case {
    DWORD enable, reference;
    bool left, right;  // drawn
  };
  const Case cases[] = {{TRUE, 16, false, true}, {TRUE, 17, false, false}, {FALSE, 17, true, true}};
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
  for (const Case& c : cases) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAREF, c.reference), D3D_OK);
    ASSERT_EQ(DrawScreenQuad(0xFFFFFFFFu, 0xFF000000u), D3D_OK);
    const std::vector<std::uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    EXPECT_EQ(pixels[kSize], c.left ? 0x10FFFFFFu : 0xFF000000u) << "reference " << c.reference;
    EXPECT_EQ(pixels[kSize + 3], c.right ? 0x11FFFFFFu : 0xFF000000u) << "reference " << c.reference;
  }
}

// ---- lighting and fog ----------------------------------------------------------

// A quad facing the viewer (normal (0, 0, -1), at view depth 0.5, identity
// matrices) under one light, white material (diffuse and ambient), global
// ambient (51, 51, 51):
//  - directional, direction (0, -0.6, 0.8): N.L = 0.8, 51 + 0.8 x 255 = 255;
//    without ambient 204;
//  - point at (0, 0, -1000), Range 10000, attenuation 1 / (2 + 0 d + 0 d^2)
//    = 0.5, N.L ~ 1 at every vertex: 127.5;
//  - the same point light with Range 100 (d ~ 1000 is beyond it): ambient
//    51 only;
//  - a spot there pointing (0, 0, 1), Theta 0.2, Phi 0.4: the vertices lie
//    within 0.0015 rad of its axis, rho above cos(Theta / 2) = 0.995: 127.5;
//  - the same spot pointing (0, 0.8, 0.6): rho = 0.6 (0.93 rad off every
//    vertex), below cos(Phi / 2) = 0.98, outside the cone: 51.
TEST_F(D3D9FixedFunctionTest, LightsShadeAWhiteMaterialAsDirect3DNineDoes) {
  D3DMATERIAL9 material{};
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
  const std::array<LitVertex, 4> quad = {{{-1.0f, 1.0f, 0.5f, 0, 0, -1},
                                          {1.0f, 1.0f, 0.5f, 0, 0, -1},
                                          {-1.0f, -1.0f, 0.5f, 0, 0, -1},
                                          {1.0f, -1.0f, 0.5f, 0, 0, -1}}};
  auto light = [](D3DLIGHTTYPE type, D3DVECTOR direction, float range) {
    D3DLIGHT9 l{};
    l.Type = type;
    l.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    l.Position = {0.0f, 0.0f, -1000.0f};
    l.Direction = direction;
    l.Range = range;
    l.Attenuation0 = 2.0f;
    l.Falloff = 1.0f;
    l.Theta = 0.2f;
    l.Phi = 0.4f;
    return l;
  };
  struct Case {
    const char* name;
    D3DLIGHT9 light;
    D3DCOLOR ambient;
    int expected;
  };
  const Case cases[] = {
      {"directional", light(D3DLIGHT_DIRECTIONAL, {0.0f, -0.6f, 0.8f}, 0.0f), 0, 204},
      {"directional with ambient", light(D3DLIGHT_DIRECTIONAL, {0.0f, -0.6f, 0.8f}, 0.0f), 0xFF333333u, 255},
      {"point", light(D3DLIGHT_POINT, {0.0f, 0.0f, 1.0f}, 10000.0f), 0, 128},
      {"point out of range", light(D3DLIGHT_POINT, {0.0f, 0.0f, 1.0f}, 100.0f), 0xFF333333u, 51},
      {"spot", light(D3DLIGHT_SPOT, {0.0f, 0.0f, 1.0f}, 10000.0f), 0, 128},
      {"spot off its cone", light(D3DLIGHT_SPOT, {0.0f, 0.8f, 0.6f}, 10000.0f), 0xFF333333u, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(device_->SetLight(2, &c.light), D3D_OK);
    ASSERT_EQ(device_->LightEnable(2, TRUE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_AMBIENT, c.ambient), D3D_OK);
    ASSERT_EQ(DrawWorldQuad(D3DFVF_XYZ | D3DFVF_NORMAL, quad), D3D_OK);
    const std::vector<std::uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    for (std::uint32_t pixel : {pixels[0], pixels[5], pixels[15]}) {
      ExpectNear(pixel, {255, c.expected, c.expected, c.expected}, c.name);
    }
  }
  // Specular, with the viewer at infinity (V = (0, 0, -1)) and a black
  // diffuse material: the directional light's L = (0, 0.6, -0.8) gives the
  // half vector H = (L + V) / |L + V| = (0, 0.6, -1.8) / 1.897, N.H =
  // 1.8 / 1.897 = 0.9487, (N.H)^10 = 0.9^5 = 0.5905, x 255 = 150.6.
  material.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
  material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Power = 10.0f;
  ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
  D3DLIGHT9 shiny = light(D3DLIGHT_DIRECTIONAL, {0.0f, -0.6f, 0.8f}, 0.0f);
  shiny.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(device_->SetLight(2, &shiny), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_AMBIENT, 0), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_LOCALVIEWER, FALSE), D3D_OK);
  ASSERT_EQ(DrawWorldQuad(D3DFVF_XYZ | D3DFVF_NORMAL, quad), D3D_OK);
  ExpectNear(Pixels()[5], {255, 151, 151, 151}, "specular");
}

// White vertices at view depth d = 0.5 under black vertex fog, lighting off:
//  - LINEAR from 0 to 1: f = (1 - 0.5) / (1 - 0) = 0.5, 255 x 0.5 = 127.5;
//  - EXP, density 2: f = e^(-1) = 0.368, 93.8;
//  - EXP2, density 1: f = e^(-0.25) = 0.779, 198.6.
// A red fog colour shows in the rest: LINEAR gives (255, 127.5, 127.5).
TEST_F(D3D9FixedFunctionTest, VertexFogMixesTowardsTheFogColourByDepth) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f)), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGEND, FloatBits(1.0f)), D3D_OK);
  const std::array<PlainVertex, 4> quad = {{{-1.0f, 1.0f, 0.5f, 0xFFFFFFFFu},
                                            {1.0f, 1.0f, 0.5f, 0xFFFFFFFFu},
                                            {-1.0f, -1.0f, 0.5f, 0xFFFFFFFFu},
                                            {1.0f, -1.0f, 0.5f, 0xFFFFFFFFu}}};
  struct Case {
    DWORD mode;
    float density;
    D3DCOLOR fog;
    Argb expected;
  };
  const Case cases[] = {
      {D3DFOG_LINEAR, 1.0f, 0, {255, 128, 128, 128}},
      {D3DFOG_EXP, 2.0f, 0, {255, 94, 94, 94}},
      {D3DFOG_EXP2, 1.0f, 0, {255, 199, 199, 199}},
      {D3DFOG_LINEAR, 1.0f, 0xFFFF0000u, {255, 255, 128, 128}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGVERTEXMODE, c.mode), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGDENSITY, FloatBits(c.density)), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGCOLOR, c.fog), D3D_OK);
    ASSERT_EQ(DrawWorldQuad(D3DFVF_XYZ | D3DFVF_DIFFUSE, quad), D3D_OK);
    const std::vector<std::uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    ExpectNear(pixels[5], c.expected, "pixel (1, 1)");
  }
}

// Table fog works per pixel on the depth: pre-transformed vertices at z =
// 0.5, white, under black LINEAR table fog from 0 to 1: f = 0.5, 127.5.
// Their vertex fog mode does not apply (pre-transformed vertices take their
// fog from the specular alpha, 0 here: all fog) once the table mode is
// NONE again.
TEST_F(D3D9FixedFunctionTest, TableFogMixesByTheDepthOfEachPixel) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f)), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGEND, FloatBits(1.0f)), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR), D3D_OK);
  ASSERT_EQ(DrawScreenQuad(0xFFFFFFFFu), D3D_OK);
  ExpectNear(Pixels()[5], {255, 128, 128, 128}, "table fog");
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR), D3D_OK);
  ASSERT_EQ(DrawScreenQuad(0xFFFFFFFFu), D3D_OK);
  ExpectNear(Pixels()[5], {255, 0, 0, 0}, "specular alpha 0");
}

// Linear fog that starts where it ends, black over white: a depth before
// that distance keeps its colour (255), the distance itself and any depth
// beyond it are all fog (0). The quads lie at depth 0.5: view depth 0.5 for
// the world quad's vertex fog, z 0.5 for the pre-transformed quad's table
// fog (per pixel, so its depth is interpolated and a fog at exactly 0.5 is
// left out there).
TEST_F(D3D9FixedFunctionTest, LinearFogThatStartsWhereItEndsFogsOnlyFromThatDepth) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGCOLOR, 0), D3D_OK);
  const std::array<PlainVertex, 4> quad = {{{-1.0f, 1.0f, 0.5f, 0xFFFFFFFFu},
                                            {1.0f, 1.0f, 0.5f, 0xFFFFFFFFu},
                                            {-1.0f, -1.0f, 0.5f, 0xFFFFFFFFu},
                                            {1.0f, -1.0f, 0.5f, 0xFFFFFFFFu}}};
  struct Case {
    bool table;
    float distance;
    int expected;
  };
  const Case cases[] = {{false, 0.25f, 0}, {false, 0.5f, 0}, {false, 0.75f, 255}, {false, 1e30f, 255},
                        {true, 0.25f, 0},  {true, 0.75f, 255}, {true, 1e30f, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.table ? "table" : "vertex") << " fog at " << c.distance);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGSTART, FloatBits(c.distance)), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGEND, FloatBits(c.distance)), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGTABLEMODE, c.table ? D3DFOG_LINEAR : D3DFOG_NONE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGVERTEXMODE, c.table ? D3DFOG_NONE : D3DFOG_LINEAR), D3D_OK);
    ASSERT_EQ(c.table ? DrawScreenQuad(0xFFFFFFFFu) : DrawWorldQuad(D3DFVF_XYZ | D3DFVF_DIFFUSE, quad), D3D_OK);
    const std::vector<std::uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    ExpectNear(pixels[5], {255, c.expected, c.expected, c.expected}, "pixel (1, 1)");
  }
}

// ---- the program cache ---------------------------------------------------------

// Values (colours, reference) change no program: a second draw with
// settings seen before links nothing; a changed operation links one more,
// and going back links none.
TEST_F(D3D9FixedFunctionTest, ASettingsKeySeenBeforeLinksNoNewProgram) {
  Platform::D3D9::Device* layer = Layer();
  ASSERT_NE(layer, nullptr);
  Held<IDirect3DTexture9> texture;
  MakeTexture(1, 1, {0xFFC86432u}, &texture);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  SetStage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  // (200, 100, 50) x (128, 255, 255) / 255 = (100.4, 100, 50).
  ASSERT_EQ(DrawScreenQuad(0xFF80FFFFu), D3D_OK);
  ExpectNear(Pixels()[0], {255, 100, 100, 50}, "first draw");
  const unsigned first = layer->fixedProgramLinks();
  EXPECT_GE(first, 1u);
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAREF, 99), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030u), D3D_OK);
  // (200, 100, 50) x (255, 128, 255) / 255 = (200, 50.2, 50).
  ASSERT_EQ(DrawScreenQuad(0xFFFF80FFu), D3D_OK);
  ExpectNear(Pixels()[0], {255, 200, 50, 50}, "second draw");
  EXPECT_EQ(layer->fixedProgramLinks(), first);
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X), D3D_OK);
  ASSERT_EQ(DrawScreenQuad(0xFFFFFFFFu), D3D_OK);
  EXPECT_EQ(layer->fixedProgramLinks(), first + 1);
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
  ASSERT_EQ(DrawScreenQuad(0xFFFFFFFFu), D3D_OK);
  EXPECT_EQ(layer->fixedProgramLinks(), first + 1);
}

// A declaration lays out the vertices as the FVF does, in any order: the
// same elements at other offsets make the same program and the same
// pixels, (200, 100, 50) x (128, 255, 255) / 255 = (100.4, 100, 50).
TEST_F(D3D9FixedFunctionTest, ADeclarationFeedsThePipelineByUsage) {
  struct Shuffled {
    float u0, v0;
    D3DCOLOR specular;
    float x, y, z, rhw;
    float u1, v1;
    D3DCOLOR diffuse;
  };
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      {0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
      {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
      {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
      {0, 36, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      D3DDECL_END,
  };
  Held<IDirect3DVertexDeclaration9> declaration;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
  Held<IDirect3DTexture9> texture;
  MakeTexture(1, 1, {0xFFC86432u}, &texture);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  SetStage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  ASSERT_EQ(DrawScreenQuad(0xFF80FFFFu), D3D_OK);
  const unsigned links = Layer()->fixedProgramLinks();
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->SetVertexDeclaration(declaration.get()), D3D_OK);
  const float e = static_cast<float>(kSize) - 0.5f;
  const D3DCOLOR d = 0xFF80FFFFu;
  const Shuffled quad[4] = {{0, 0, 0, -0.5f, -0.5f, 0.5f, 1.0f, 0, 0, d},
                            {1, 0, 0, e, -0.5f, 0.5f, 1.0f, 1, 0, d},
                            {0, 1, 0, -0.5f, e, 0.5f, 1.0f, 0, 1, d},
                            {1, 1, 0, e, e, 0.5f, 1.0f, 1, 1, d}};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Shuffled)), D3D_OK);
  // A stride short of the last element is refused.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 36), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(Layer()->fixedProgramLinks(), links);
  const std::vector<std::uint32_t> pixels = Pixels();
  ASSERT_EQ(pixels.size(), kSize * kSize);
  ExpectNear(pixels[0], {255, 100, 100, 50}, "corner");
  ExpectNear(pixels[15], {255, 100, 100, 50}, "far corner");
}

// ---- two paths, one result ------------------------------------------------------

// The byte code of a member of the generated base shader set (whole DWORDs).
std::vector<DWORD> BaseMember(const std::string& name) {
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9BaseShaderMembers()) {
    if (member.name != name) continue;
    const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(member.descriptor);
    std::vector<DWORD> words((bytes.size() + 3) / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

// The library draws a textured 2-D quad of blend kind 0..6 either through
// its base pixel shader or, on the stage path, through these stage set-ups
// (vertex colour and alpha used, the texture's alpha kept). Both must draw
// the same pixels: a 16 x 16 texture whose four channels run through
// gradients, under diffuse (200, 150, 100, alpha 128), texture factor white.
TEST_F(D3D9FixedFunctionTest, StageSetUpsDrawWhatTheBasePixelShadersDraw) {
  constexpr UINT kEdge = 16;
  Held<IDirect3DSurface9> target;
  ASSERT_EQ(device_->CreateRenderTarget(kEdge, kEdge, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, target.out(),
                                        nullptr),
            D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, target.get()), D3D_OK);
  std::vector<std::uint32_t> texels(kEdge * kEdge);
  for (UINT y = 0; y < kEdge; ++y) {
    for (UINT x = 0; x < kEdge; ++x) {
      const std::uint32_t a = (x + y) * 8 + 7, r = x * 16 + 8, g = y * 16 + 8, b = 255 - x * 16;
      texels[y * kEdge + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  Held<IDirect3DTexture9> texture;
  MakeTexture(kEdge, kEdge, texels, &texture);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu), D3D_OK);
  Held<IDirect3DVertexShader9> vertex;
  ASSERT_EQ(device_->CreateVertexShader(BaseMember("Base2DVertexShader.vso").data(), vertex.out()), D3D_OK);
  // Screen pixels 0..16 to clip -1..1 (y up): x' = x / 8 - 1, y' = 1 - y / 8.
  const float matrix[16] = {2.0f / kEdge, 0, 0, -1, 0, -2.0f / kEdge, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(device_->SetVertexShaderConstantF(2, matrix, 4), D3D_OK);
  // The texture factor as the pixel programs read it: (b, g, r, a) / 255.
  const float factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(device_->SetPixelShaderConstantF(5, factor, 1), D3D_OK);
  const D3DCOLOR diffuse = D3DCOLOR_ARGB(128, 200, 150, 100);
  const float e = static_cast<float>(kEdge) - 0.5f;
  const ScreenVertex quad[4] = {
      {-0.5f, -0.5f, 0.5f, 1.0f, diffuse, 0, 0.0f, 0.0f, 0.0f, 0.0f},
      {e, -0.5f, 0.5f, 1.0f, diffuse, 0, 1.0f, 0.0f, 1.0f, 0.0f},
      {-0.5f, e, 0.5f, 1.0f, diffuse, 0, 0.0f, 1.0f, 0.0f, 1.0f},
      {e, e, 0.5f, 1.0f, diffuse, 0, 1.0f, 1.0f, 1.0f, 1.0f},
  };
  auto draw = [&]() {
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->SetFVF(kScreenFvf), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    return D3D9Test::ReadPixels(device_.get(), target.get());
  };
  for (int kind = 0; kind < 7; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    // The base pixel shader of the kind.
    Held<IDirect3DPixelShader9> pixel;
    const std::string name = "ps_blend0_type" + std::to_string(kind) + "_igcolor0_igtalpha0_ach0.pso";
    ASSERT_EQ(device_->CreatePixelShader(BaseMember(name).data(), pixel.out()), D3D_OK);
    ASSERT_EQ(device_->SetVertexShader(vertex.get()), D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(pixel.get()), D3D_OK);
    const std::vector<std::uint32_t> shaded = draw();
    ASSERT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(nullptr), D3D_OK);
    // The library's stage set-up of the kind (no blend graph, vertex colour
    // and alpha used, texture alpha kept), stage by stage as its blend
    // application sends it, and the stage after the last one in use.
    const MdLib::D3D9StageRecord* entry = MdLib::StageSetupD3D9(kind, 0, 1, 1, 1);
    ASSERT_NE(entry, nullptr);
    const int used = MdLib::StageSetupCountD3D9(entry);
    ASSERT_GE(used, 1);
    for (int stage = 0; stage <= used && stage < 8; ++stage) {
      const MdLib::D3D9StageRecord& r = entry[stage];
      const auto put = [&](D3DTEXTURESTAGESTATETYPE type, int value) {
        if (value < 0) return;
        ASSERT_EQ(device_->SetTextureStageState(stage, type, static_cast<DWORD>(value)), D3D_OK);
      };
      put(D3DTSS_COLOROP, r.colorOp);
      put(D3DTSS_COLORARG1, r.colorArg1);
      put(D3DTSS_COLORARG2, r.colorArg2);
      put(D3DTSS_ALPHAOP, r.alphaOp);
      put(D3DTSS_ALPHAARG1, r.alphaArg1);
      put(D3DTSS_ALPHAARG2, r.alphaArg2);
      put(D3DTSS_TEXCOORDINDEX, r.texCoordIndex);
      put(D3DTSS_RESULTARG, r.resultToTemp > 0 ? static_cast<int>(D3DTA_TEMP) : static_cast<int>(D3DTA_CURRENT));
    }
    const std::vector<std::uint32_t> staged = draw();
    ASSERT_EQ(shaded.size(), kEdge * kEdge);
    ASSERT_EQ(staged.size(), kEdge * kEdge);
    int worst = 0;
    for (std::size_t i = 0; i < shaded.size(); ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((shaded[i] >> shift) & 0xFF), b = static_cast<int>((staged[i] >> shift) & 0xFF);
        worst = std::max(worst, std::abs(a - b));
      }
    }
    EXPECT_LE(worst, 1);
    // The pictures are not blank: the texel (15, 15) (alpha 247, colour
    // (248, 248, 15)) shows through the diffuse colour.
    EXPECT_NE(shaded[kEdge * kEdge - 1], 0u);
  }
}

// ---- states and bad input ----------------------------------------------------

// Sampler states start at Direct3D 9's defaults on every pixel and vertex
// sampler and read back what was set; textures bind on samplers 0..15 and
// D3DVERTEXTEXTURESAMPLER0..3, and nothing else.
TEST_F(D3D9FixedFunctionTest, SamplersHoldDefaultsAndWhatWasSet) {
  struct Default {
    D3DSAMPLERSTATETYPE type;
    DWORD value;
  };
  const Default defaults[] = {{D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
                              {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP}, {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                              {D3DSAMP_MINFILTER, D3DTEXF_POINT},   {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
                              {D3DSAMP_MAXANISOTROPY, 1}};
  const DWORD samplers[] = {0, 7, 15, D3DVERTEXTEXTURESAMPLER0, D3DVERTEXTEXTURESAMPLER3};
  for (DWORD sampler : samplers) {
    for (const Default& d : defaults) {
      DWORD value = 0xDEAD;
      ASSERT_EQ(device_->GetSamplerState(sampler, d.type, &value), D3D_OK) << sampler;
      EXPECT_EQ(value, d.value) << "sampler " << sampler << ", state " << d.type;
    }
    ASSERT_EQ(device_->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_MIRROR), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), D3D_OK);
    DWORD value = 0;
    ASSERT_EQ(device_->GetSamplerState(sampler, D3DSAMP_ADDRESSW, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_MIRROR)) << sampler;
    ASSERT_EQ(device_->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR)) << sampler;
  }
  // Setting one sampler leaves its neighbours alone.
  DWORD value = 0;
  ASSERT_EQ(device_->GetSamplerState(1, D3DSAMP_ADDRESSW, &value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
  Held<IDirect3DTexture9> texture;
  MakeTexture(1, 1, {0xFFFFFFFFu}, &texture);
  for (DWORD sampler : samplers) EXPECT_EQ(device_->SetTexture(sampler, texture.get()), D3D_OK) << sampler;
  for (DWORD sampler : {16u, 256u, 261u}) {
    EXPECT_EQ(device_->SetTexture(sampler, texture.get()), D3DERR_INVALIDCALL) << sampler;
    EXPECT_EQ(device_->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3DERR_INVALIDCALL) << sampler;
    EXPECT_EQ(device_->GetSamplerState(sampler, D3DSAMP_ADDRESSU, &value), D3DERR_INVALIDCALL) << sampler;
  }
  for (DWORD sampler : samplers) EXPECT_EQ(device_->SetTexture(sampler, nullptr), D3D_OK) << sampler;
}

// What the pipeline keeps reads back as it was set: stage states, a
// texture transform, a light and its enable, the material.
TEST_F(D3D9FixedFunctionTest, FixedStatesReadBackAsSet) {
  struct StageCase {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
  };
  const StageCase stages[] = {
      {0, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA},
      {3, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT},
      {7, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE},
      {1, D3DTSS_TEXCOORDINDEX, 1},
      {2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3},
      {2, D3DTSS_RESULTARG, D3DTA_TEMP},
  };
  for (const StageCase& c : stages) ASSERT_EQ(device_->SetTextureStageState(c.stage, c.type, c.value), D3D_OK);
  for (const StageCase& c : stages) {
    DWORD value = 0;
    ASSERT_EQ(device_->GetTextureStageState(c.stage, c.type, &value), D3D_OK);
    EXPECT_EQ(value, c.value) << "stage " << c.stage << ", state " << c.type;
  }
  D3DMATRIX matrix{};
  for (int i = 0; i < 16; ++i) matrix.m[i / 4][i % 4] = static_cast<float>(i) * 0.5f;
  ASSERT_EQ(device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 3), &matrix), D3D_OK);
  D3DMATRIX read{};
  ASSERT_EQ(device_->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 3), &read), D3D_OK);
  EXPECT_EQ(std::memcmp(&read, &matrix, sizeof matrix), 0);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_SPOT;
  light.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
  light.Range = 12.0f;
  light.Theta = 0.3f;
  light.Phi = 0.6f;
  ASSERT_EQ(device_->SetLight(5, &light), D3D_OK);
  ASSERT_EQ(device_->LightEnable(5, TRUE), D3D_OK);
  D3DLIGHT9 readLight{};
  ASSERT_EQ(device_->GetLight(5, &readLight), D3D_OK);
  EXPECT_EQ(std::memcmp(&readLight, &light, sizeof light), 0);
  BOOL enabled = FALSE;
  ASSERT_EQ(device_->GetLightEnable(5, &enabled), D3D_OK);
  EXPECT_EQ(enabled, TRUE);
  D3DMATERIAL9 material{};
  material.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
  material.Power = 8.0f;
  ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
  D3DMATERIAL9 readMaterial{};
  ASSERT_EQ(device_->GetMaterial(&readMaterial), D3D_OK);
  EXPECT_EQ(std::memcmp(&readMaterial, &material, sizeof material), 0);
}

// Settings the pipeline cannot draw make the draw fail, not the program:
// an unknown operation or argument, or an FVF without a position.
TEST_F(D3D9FixedFunctionTest, UnknownStageSettingsFailTheDraw) {
  const unsigned before = Layer()->fixedProgramLinks();
  struct Case {
    const char* name;
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
  };
  const Case cases[] = {
      {"colour operation 99", 0, D3DTSS_COLOROP, 99},
      {"alpha operation 0", 0, D3DTSS_ALPHAOP, 0},
      {"argument source 7", 0, D3DTSS_COLORARG1, 7},
      {"argument flag 0x40", 1, D3DTSS_COLORARG2, D3DTA_CURRENT | 0x40},
  };
  for (const Case& c : cases) {
    DWORD old = 0;
    ASSERT_EQ(device_->GetTextureStageState(c.stage, c.type, &old), D3D_OK);
    if (c.stage == 1) {
      ASSERT_EQ(device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
    }
    ASSERT_EQ(device_->SetTextureStageState(c.stage, c.type, c.value), D3D_OK);
    EXPECT_EQ(DrawScreenQuad(0xFFFFFFFFu), D3DERR_INVALIDCALL) << c.name;
    ASSERT_EQ(device_->SetTextureStageState(c.stage, c.type, old), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  }
  EXPECT_EQ(Layer()->fixedProgramLinks(), before);
}

// Spans the way the library draws filled circles: a line from x1 - 0.5 to
// x2 + 0.5 on row y covers pixels x1 .. x2 of that row and no other, wherever
// on a 640-pixel-wide target the ends fall (both ends lie on pixel edges,
// which a rounding hair either way would move by a pixel). With a viewport
// from x 100, 300 wide, the spans are cut at 100 and 399.
TEST_F(D3D9FixedFunctionTest, SpansEndingOnPixelEdgesCoverExactlyTheirPixels) {
  constexpr UINT kWide = 640, kRows = 96;
  Held<IDirect3DSurface9> wide;
  ASSERT_EQ(device_->CreateRenderTarget(kWide, kRows, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, wide.out(),
                                        nullptr),
            D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, wide.get()), D3D_OK);
  struct LineVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
  };
  std::vector<LineVertex> lines;
  std::vector<std::array<int, 2>> spans;
  for (int y = 0; y < static_cast<int>(kRows); ++y) {
    const int first = (y * 37) % 560 + 1;
    const int last = first + (y * 13) % 70;
    spans.push_back({first, last});
    lines.push_back({static_cast<float>(first) - 0.5f, static_cast<float>(y), 0.0f, 1.0f, 0xFFFFFFFFu});
    lines.push_back({static_cast<float>(last) + 0.5f, static_cast<float>(y), 0.0f, 1.0f, 0xFFFFFFFFu});
  }
  struct Case {
    D3DVIEWPORT9 viewport;
    int left, right;  // the columns the viewport keeps
  };
  for (const Case& c : {Case{{0, 0, kWide, kRows, 0.0f, 1.0f}, 0, 639}, Case{{100, 0, 300, kRows, 0.0f, 1.0f}, 100, 399}}) {
    SCOPED_TRACE(c.left);
    // A clear covers the viewport: the whole target's first.
    const D3DVIEWPORT9 whole{0, 0, kWide, kRows, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&whole), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetViewport(&c.viewport), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINELIST, kRows, lines.data(), sizeof(LineVertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = D3D9Test::ReadPixels(device_.get(), wide.get());
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWide) * kRows);
    int wrong = 0;
    for (int y = 0; y < static_cast<int>(kRows); ++y) {
      for (int x = 0; x < static_cast<int>(kWide); ++x) {
        const bool lit = x >= spans[y][0] && x <= spans[y][1] && x >= c.left && x <= c.right;
        const bool got = (pixels[static_cast<std::size_t>(y) * kWide + x] & 0xFFFFFF) != 0;
        if (got != lit && ++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") lit " << got;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
