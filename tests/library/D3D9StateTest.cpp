// The Direct3D 9 state cache on a started library (headless, "d3d9.dll"
// offered through the test seam): what reaches the device is read back from
// the layer's device, what reaches the built-in shaders from area 0 of the
// shader-constant store, and flushes are counted through the model-draw
// flush hook that every flush of the draw batch calls.
//
// The layer's device has eight samplers and eight texture stages today:
// the sampler checks read stages 0-7 only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "MdGraphicsResource.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

int Flushes = 0;
int CountFlush() {
  ++Flushes;
  return 0;
}

IDirect3DDevice9* Device() { return D3D9Interfaces.Device; }

DWORD RenderState(D3DRENDERSTATETYPE state) {
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(Device()->GetRenderState(state, &value), D3D_OK);
  return value;
}

DWORD Sampler(int stage, D3DSAMPLERSTATETYPE type) {
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(Device()->GetSamplerState(static_cast<DWORD>(stage), type, &value), D3D_OK);
  return value;
}

DWORD StageState(int stage, D3DTEXTURESTAGESTATETYPE type) {
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(Device()->GetTextureStageState(static_cast<DWORD>(stage), type, &value), D3D_OK);
  return value;
}

// Area 0 of the store: float kinds 0 (vertex) and 3 (pixel), bool kind 2.
const float* Register(int kind, int reg) {
  return reinterpret_cast<const float*>(ShaderConstantsD3D9.Areas[kind][0].Values + reg * 16);
}
const float* Vs(int reg) { return Register(0, reg); }
const float* Ps(int reg) { return Register(3, reg); }
int VsBool(int reg) {
  BOOL value = 0;
  std::memcpy(&value, ShaderConstantsD3D9.Areas[2][0].Values + reg * 4, sizeof value);
  return value;
}
bool Written(int kind, int reg) { return ShaderConstantsD3D9.SetFlags[kind][0][reg] != 0; }

void ExpectRegister(const float* actual, float x, float y, float z, float w, const char* what) {
  EXPECT_FLOAT_EQ(actual[0], x) << what;
  EXPECT_FLOAT_EQ(actual[1], y) << what;
  EXPECT_FLOAT_EQ(actual[2], z) << what;
  EXPECT_FLOAT_EQ(actual[3], w) << what;
}

Mat4F Identity() {
  Mat4F m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

class D3D9StateTest : public d3d9_run::D3D9RunTest {
 protected:
  void SetUp() override {
    D3D9RunTest::SetUp();
    savedStateServices_ = GraphicsStateServices;
    savedShaderServices_ = D3D9ShaderServices;
    D3D9State = D3D9StateCache{};
  }
  void TearDown() override {
    D3D9State = D3D9StateCache{};
    D3D9RunTest::TearDown();
    GraphicsStateServices = savedStateServices_;
    D3D9ShaderServices = savedShaderServices_;
  }
  void Start() {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(IsDirect3DDevice9Created(), 1);
    D3D9State = D3D9StateCache{};
    GraphicsStateServices.flushPendingModelDraw = CountFlush;
    DrawTransforms.viewF = Identity();
    Flushes = 0;
  }

 private:
  GraphicsStateHooks savedStateServices_{};
  D3D9ShaderHooks savedShaderServices_{};
};

// A changed value is flushed and sent; the same value again makes no call
// (a value put on the device behind the cache's back stays) and no flush;
// forced, the same value is sent without a flush.
TEST_F(D3D9StateTest, RenderStateSettersCallOnlyOnChangeAndForcedWithoutFlush) {
  Start();
  struct Case {
    const char* name;
    int (*set)(int);
    D3DRENDERSTATETYPE state;
    int value;
    DWORD device;
    int D3D9StateCache::* field;
    bool flushes;
  };
  const Case cases[] = {
      {"Z enable 1", SetCachedZEnableD3D9, D3DRS_ZENABLE, 1, 1, &D3D9StateCache::zEnable, true},
      {"Z enable 2 is off", SetCachedZEnableD3D9, D3DRS_ZENABLE, 2, 0, &D3D9StateCache::zEnable, true},
      {"Z write", SetCachedZWriteEnableD3D9, D3DRS_ZWRITEENABLE, 1, 1, &D3D9StateCache::zWriteEnable, true},
      {"Z function", SetCachedZFuncD3D9, D3DRS_ZFUNC, 7, 7, &D3D9StateCache::zFunc, true},
      {"depth bias", SetCachedDepthBiasD3D9, D3DRS_DEPTHBIAS, 5, 5, &D3D9StateCache::depthBias, true},
      {"fill mode", SetCachedFillModeD3D9, D3DRS_FILLMODE, 2, 2, &D3D9StateCache::fillMode, true},
      {"shade mode", SetCachedShadeModeD3D9, D3DRS_SHADEMODE, 2, 2, &D3D9StateCache::shadeMode, true},
      {"cull 1 is CCW", SetCachedCullModeD3D9, D3DRS_CULLMODE, 1, 3, &D3D9StateCache::cullMode, true},
      {"cull 2 is CW", SetCachedCullModeD3D9, D3DRS_CULLMODE, 2, 2, &D3D9StateCache::cullMode, true},
      {"lighting", SetCachedLightingEnableD3D9, D3DRS_LIGHTING, 1, 1, &D3D9StateCache::lightingEnable, false},
      {"specular", SetCachedSpecularEnableD3D9, D3DRS_SPECULARENABLE, 1, 1, &D3D9StateCache::specularEnable, true},
      {"diffuse from vertex is COLOR1", SetCachedDiffuseSourceD3D9, D3DRS_DIFFUSEMATERIALSOURCE, 1, 1,
       &D3D9StateCache::diffuseFromVertex, true},
      {"specular from vertex is COLOR2", SetCachedSpecularSourceD3D9, D3DRS_SPECULARMATERIALSOURCE, 1, 2,
       &D3D9StateCache::specularFromVertex, true},
      {"fog enable", SetCachedFogEnableD3D9, D3DRS_FOGENABLE, 1, 1, &D3D9StateCache::fogEnable, true},
      {"fog vertex mode", SetCachedFogVertexModeD3D9, D3DRS_FOGVERTEXMODE, 3, 3, &D3D9StateCache::fogMode, true},
  };
  constexpr DWORD kStale = 0x55;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9State = D3D9StateCache{};
    ASSERT_EQ(Device()->SetRenderState(c.state, kStale), D3D_OK);
    Flushes = 0;
    EXPECT_EQ(c.set(c.value), 0);
    EXPECT_EQ(RenderState(c.state), c.device);
    EXPECT_EQ(D3D9State.*c.field, c.value);
    EXPECT_EQ(Flushes, c.flushes ? 1 : 0);
    EXPECT_EQ(D3D9State.stateDirty, 1);

    ASSERT_EQ(Device()->SetRenderState(c.state, kStale), D3D_OK);
    Flushes = 0;
    EXPECT_EQ(c.set(c.value), 0);
    EXPECT_EQ(RenderState(c.state), kStale);
    EXPECT_EQ(Flushes, 0);

    D3D9State.forceApply = 1;
    EXPECT_EQ(c.set(c.value), 0);
    D3D9State.forceApply = 0;
    EXPECT_EQ(RenderState(c.state), c.device);
    EXPECT_EQ(Flushes, 0);
  }
}

// Values outside a state's range are refused before the device is asked.
TEST_F(D3D9StateTest, OutOfRangeValuesAreRefusedAndLeaveTheCache) {
  Start();
  struct Case {
    const char* name;
    int (*call)();
  };
  const Case cases[] = {
      {"Z function 0", [] { return SetCachedZFuncD3D9(0); }},
      {"Z function 9", [] { return SetCachedZFuncD3D9(9); }},
      {"fill mode 4", [] { return SetCachedFillModeD3D9(4); }},
      {"cull mode 3", [] { return SetCachedCullModeD3D9(3); }},
      {"fog mode 4", [] { return SetCachedFogVertexModeD3D9(4); }},
      {"address mode 0", [] { return SetCachedTextureAddressUD3D9(0, 0); }},
      {"address stage 16", [] { return SetCachedTextureAddressVD3D9(1, 16); }},
      {"address stage -2", [] { return SetCachedTextureAddressWD3D9(1, -2); }},
      {"render target 8", [] { return SetCachedRenderTargetD3D9(nullptr, 8); }},
      {"null light", [] { return SetCachedLightD3D9(0, nullptr); }},
      {"null material", [] { return SetCachedMaterialD3D9(nullptr); }},
      {"declaration skinning 3", [] { return SetCachedVertexDeclByIndexD3D9(0, 3, 0); }},
      {"transform without matrix", [] { return SetCachedTextureTransformD3D9(1, nullptr, 0); }},
      {"vertex shader handle -1", [] { return SetVertexShaderByHandleD3D9(-1); }},
      {"pixel shader handle 0", [] { return SetPixelShaderByHandleD3D9(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flushes = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(Flushes, 0);
  }
  const D3D9StateCache& s = D3D9State;
  EXPECT_EQ(s.zFunc, 0);
  EXPECT_EQ(s.fillMode, 0);
  EXPECT_EQ(s.cullMode, 0);
  EXPECT_EQ(s.fogMode, 0);
  EXPECT_EQ(s.addressU[0], 0);
  EXPECT_EQ(s.stateDirty, 0);
}

// Light 2 fills pixel c46-c52 and vertex c28-c34 with its position through
// the view matrix, its direction without the translation, the colours and
// the range, falloff, attenuation and cone terms; its colours also pixel
// c15-c17 and its type vertex bools 11 and 12.
TEST_F(D3D9StateTest, LightTwoFillsItsSevenRegistersOnBothSides) {
  Start();
  // A quarter turn about z (x goes to y), then a move by (10, 20, 30).
  Mat4F view{};
  view.m[0][1] = 1.0f;
  view.m[1][0] = -1.0f;
  view.m[2][2] = 1.0f;
  view.m[3][0] = 10.0f;
  view.m[3][1] = 20.0f;
  view.m[3][2] = 30.0f;
  view.m[3][3] = 1.0f;
  struct Case {
    const char* name;
    float theta, phi;
    float cone;  // third value of the last register
  };
  const Case cases[] = {
      {"no soft edge", 1.0f, 1.0f, 100000.0f},
      {"soft edge", 0.5f, 1.0f, 1.0f / (std::cos(0.25f) - std::cos(0.5f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawTransforms.viewF = view;
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    light.Specular = {0.1f, 0.2f, 0.3f, 0.4f};
    light.Ambient = {0.6f, 0.7f, 0.8f, 0.9f};
    light.Position = {1.0f, 2.0f, 3.0f};
    light.Direction = {1.0f, 0.0f, 0.0f};
    light.Range = 10.0f;
    light.Falloff = 1.5f;
    light.Attenuation0 = 0.25f;
    light.Attenuation1 = 0.5f;
    light.Attenuation2 = 0.75f;
    light.Theta = c.theta;
    light.Phi = c.phi;
    // The start pushed the front end's view, which placed every light: only
    // what this light writes counts here.
    std::memset(ShaderConstantsD3D9.SetFlags[0][0], 0, sizeof ShaderConstantsD3D9.SetFlags[0][0]);
    std::memset(ShaderConstantsD3D9.SetFlags[3][0], 0, sizeof ShaderConstantsD3D9.SetFlags[3][0]);
    Flushes = 0;
    ASSERT_EQ(SetCachedLightD3D9(2, &light), 0);
    EXPECT_EQ(Flushes, 1);
    for (const float* block : {Ps(46), Vs(28)}) {
      // (1, 2, 3): x' = -2 + 10, y' = 1 + 20, z' = 3 + 30.
      ExpectRegister(block + 0, 8.0f, 21.0f, 33.0f, 1.0f, "position");
      ExpectRegister(block + 4, 0.0f, 1.0f, 0.0f, 0.0f, "direction");
      ExpectRegister(block + 8, 0.5f, 0.25f, 1.0f, 1.0f, "diffuse");
      ExpectRegister(block + 12, 0.1f, 0.2f, 0.3f, 0.4f, "specular");
      ExpectRegister(block + 16, 0.6f, 0.7f, 0.8f, 0.9f, "ambient");
      ExpectRegister(block + 20, 100.0f, 1.5f, 0.25f, 0.5f, "range and attenuation");
      ExpectRegister(block + 24, 0.75f, std::cos(c.phi / 2.0f), c.cone, 0.0f, "cone");
    }
    ExpectRegister(Ps(15), 0.5f, 0.25f, 1.0f, 1.0f, "pixel diffuse");
    ExpectRegister(Ps(16), 0.1f, 0.2f, 0.3f, 0.4f, "pixel specular");
    ExpectRegister(Ps(17), 0.6f, 0.7f, 0.8f, 0.9f, "pixel ambient");
    EXPECT_EQ(VsBool(11), 1);
    EXPECT_EQ(VsBool(12), 1);
    // The neighbours belong to lights 1 and 3.
    EXPECT_FALSE(Written(3, 45));
    EXPECT_FALSE(Written(3, 53));
    EXPECT_FALSE(Written(0, 27));
    EXPECT_FALSE(Written(0, 35));
    D3DLIGHT9 onDevice{};
    ASSERT_EQ(Device()->GetLight(2, &onDevice), D3D_OK);
    EXPECT_EQ(std::memcmp(&onDevice, &light, sizeof light), 0);
  }
  // A light the device refuses leaves the record and the registers as they were.
  D3DLIGHT9 bad{};
  bad.Range = 99.0f;
  EXPECT_EQ(SetCachedLightD3D9(2, &bad), -1);
  EXPECT_FLOAT_EQ(D3D9State.lights[2].Range, 10.0f);
  EXPECT_FLOAT_EQ(Ps(51)[0], 100.0f);
}

// An enabled light's ambient register holds light ambient x material
// ambient; registers 1 hold global ambient x material ambient + emissive.
TEST_F(D3D9StateTest, EnabledLightsAndTheGlobalAmbientMeetTheMaterial) {
  Start();
  D3DMATERIAL9 material{};
  material.Ambient = {0.5f, 0.5f, 0.25f, 1.0f};
  material.Emissive = {0.1f, 0.0f, 0.0f, 0.0f};
  material.Power = 8.0f;
  const float extra[4] = {0.2f, 0.3f, 0.4f, 0.5f};
  ASSERT_EQ(SetCachedMaterialD3D9(&material, extra), 0);
  ExpectRegister(Vs(13), 8.0f, 0.2f, 0.3f, 0.4f, "power and extra");
  ExpectRegister(Ps(4), 8.0f, 0.2f, 0.3f, 0.4f, "power and extra");
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Ambient = {0.2f, 0.4f, 0.8f, 1.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(SetCachedLightD3D9(1, &light), 0);
  ASSERT_EQ(SetCachedLightEnableD3D9(1, 1), 0);
  EXPECT_EQ(D3D9State.highestLight, 1);
  for (const float* reg : {Vs(25), Ps(14), Ps(43)}) ExpectRegister(reg, 0.1f, 0.2f, 0.2f, 1.0f, "light 1 ambient");
  // 0x40FF8000: alpha 64, red 255, green 128, blue 0.
  ASSERT_EQ(SetCachedAmbientD3D9(0x40FF8000u), 0);
  for (const float* reg : {Vs(1), Ps(1)}) {
    ExpectRegister(reg, 1.0f * 0.5f + 0.1f, 128.0f / 255.0f * 0.5f, 0.0f, 64.0f / 255.0f, "global ambient");
  }
  EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0x40FF8000u);
  EXPECT_EQ(SetCachedLightEnableD3D9(1, 0), 0);
  EXPECT_EQ(D3D9State.highestLight, -1);
  BOOL enabled = 1;
  ASSERT_EQ(Device()->GetLightEnable(1, &enabled), D3D_OK);
  EXPECT_EQ(enabled, 0);
}

// A new view matrix moves the positions and turns the directions of all six
// lights, and goes to vertex c6-c9 transposed.
TEST_F(D3D9StateTest, TheViewMatrixReTransformsTheSixLights) {
  Start();
  for (int i = 0; i < 6; ++i) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Position = {static_cast<float>(i), 0.0f, 0.0f};
    light.Direction = {0.0f, 1.0f, 0.0f};
    light.Range = 1.0f;
    ASSERT_EQ(SetCachedLightD3D9(i, &light), 0);
  }
  ExpectRegister(Ps(32 + 7 * 5), 5.0f, 0.0f, 0.0f, 1.0f, "light 5 under the identity");
  // Row vectors: y goes to -x (a quarter turn), then a move by (5, 6, 7).
  float view[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  Flushes = 0;
  ASSERT_EQ(SetViewMatrixD3D9(view), 0);
  EXPECT_EQ(Flushes, 0);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // (i, 0, 0) -> (0 + 5, i + 6, 7); (0, 1, 0) -> (-1, 0, 0).
    ExpectRegister(Ps(32 + 7 * i), 5.0f, static_cast<float>(i) + 6.0f, 7.0f, 1.0f, "pixel position");
    ExpectRegister(Ps(33 + 7 * i), -1.0f, 0.0f, 0.0f, 0.0f, "pixel direction");
    if (i < 4) {
      ExpectRegister(Vs(14 + 7 * i), 5.0f, static_cast<float>(i) + 6.0f, 7.0f, 1.0f, "vertex position");
      ExpectRegister(Vs(15 + 7 * i), -1.0f, 0.0f, 0.0f, 0.0f, "vertex direction");
    }
  }
  ExpectRegister(Vs(6), 0.0f, -1.0f, 0.0f, 5.0f, "column 0");
  ExpectRegister(Vs(7), 1.0f, 0.0f, 0.0f, 6.0f, "column 1");
  ExpectRegister(Vs(8), 0.0f, 0.0f, 1.0f, 7.0f, "column 2");
  ExpectRegister(Vs(9), 0.0f, 0.0f, 0.0f, 1.0f, "column 3");
  D3DMATRIX onDevice{};
  ASSERT_EQ(Device()->GetTransform(D3DTS_VIEW, &onDevice), D3D_OK);
  EXPECT_EQ(std::memcmp(onDevice.m, view, sizeof view), 0);
  // The world matrix: vertex c94-c97, transposed.
  const float world[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1};
  ASSERT_EQ(SetWorldMatrixD3D9(world), 0);
  ExpectRegister(Vs(94), 2.0f, 0.0f, 0.0f, 1.0f, "world column 0");
  ExpectRegister(Vs(96), 0.0f, 0.0f, 4.0f, 1.0f, "world column 2");
  ASSERT_EQ(Device()->GetTransform(D3DTS_WORLDMATRIX(0), &onDevice), D3D_OK);
  EXPECT_EQ(std::memcmp(onDevice.m, world, sizeof world), 0);
}

// The device refuses a viewport that leaves the 640 x 480 target: logged
// with the answer, nothing stored.
TEST_F(D3D9StateTest, ARefusedViewportIsLoggedAndNotStored) {
  Start();
  const D3DVIEWPORT9 good{10, 20, 100, 50, 0.0f, 1.0f};
  ASSERT_EQ(SetCachedViewportD3D9(&good), 0);
  const D3DVIEWPORT9 outside{600, 0, 100, 50, 0.0f, 1.0f};
  SetCachedViewportD3D9(&outside);
  EXPECT_TRUE(LogHas("ビューポートのセットに失敗しました ErrorCode 8876086c")) << ReadLog();
  EXPECT_EQ(std::memcmp(&D3D9State.viewportD3D9, &good, sizeof good), 0);
  D3DVIEWPORT9 onDevice{};
  ASSERT_EQ(Device()->GetViewport(&onDevice), D3D_OK);
  EXPECT_EQ(onDevice.X, 10u);
  EXPECT_EQ(onDevice.Width, 100u);
  // The rectangle form: (left, top, right - left, bottom - top), depth 0..1.
  ASSERT_EQ(SetViewportRectD3D9(5, 6, 105, 206), 0);
  ASSERT_EQ(Device()->GetViewport(&onDevice), D3D_OK);
  EXPECT_EQ(onDevice.X, 5u);
  EXPECT_EQ(onDevice.Y, 6u);
  EXPECT_EQ(onDevice.Width, 100u);
  EXPECT_EQ(onDevice.Height, 200u);
  EXPECT_FLOAT_EQ(onDevice.MaxZ, 1.0f);
}

// Samplers: the draw mode's three filters, the address modes of one stage
// or of all, anisotropy clamped to the device's maximum (1 on the layer).
TEST_F(D3D9StateTest, SamplerSettersWriteTheStagesTheyName) {
  Start();
  struct Filters {
    int mode;
    DWORD mag, min, mip;
  };
  const Filters modes[] = {{0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                           {1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                           {2, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
  for (const Filters& f : modes) {
    SCOPED_TRACE(f.mode);
    SetCachedDrawModeD3D9(f.mode);
    EXPECT_EQ(D3D9State.drawModeD3D9, f.mode);
    for (int stage = 0; stage < 8; ++stage) {
      EXPECT_EQ(Sampler(stage, D3DSAMP_MAGFILTER), f.mag);
      EXPECT_EQ(Sampler(stage, D3DSAMP_MINFILTER), f.min);
      EXPECT_EQ(Sampler(stage, D3DSAMP_MIPFILTER), f.mip);
    }
  }
  EXPECT_EQ(SetCachedDrawModeD3D9(3), -1);
  // One stage's filter makes the draw mode 3.
  EXPECT_EQ(SetCachedSamplerFilterD3D9(2, 16, D3DTEXF_POINT), 0);
  EXPECT_EQ(D3D9State.drawModeD3D9, 3);
  EXPECT_EQ(Sampler(2, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(Sampler(1, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));

  EXPECT_EQ(SetCachedTextureAddressD3D9(D3DTADDRESS_CLAMP, -1), 0);
  EXPECT_EQ(SetCachedTextureAddressUD3D9(D3DTADDRESS_MIRROR, 3), 0);
  for (int stage = 0; stage < 8; ++stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(Sampler(stage, D3DSAMP_ADDRESSU), stage == 3 ? 2u : 3u);
    EXPECT_EQ(Sampler(stage, D3DSAMP_ADDRESSV), 3u);
    EXPECT_EQ(Sampler(stage, D3DSAMP_ADDRESSW), 3u);
  }
  // Every stage already clamps V: no flush, no call. (Stages 8-15, which the
  // layer does not have yet, are told so by hand.)
  for (int stage = 8; stage < 16; ++stage) D3D9State.addressV[stage] = D3DTADDRESS_CLAMP;
  ASSERT_EQ(Device()->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP), D3D_OK);
  Flushes = 0;
  EXPECT_EQ(SetCachedTextureAddressVD3D9(D3DTADDRESS_CLAMP, -1), 0);
  EXPECT_EQ(Flushes, 0);
  EXPECT_EQ(Sampler(0, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_WRAP));
  // U, V and W each on their own.
  EXPECT_EQ(SetCachedTextureAddressUVWD3D9(D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER, 5), 0);
  EXPECT_EQ(Sampler(5, D3DSAMP_ADDRESSU), 1u);
  EXPECT_EQ(Sampler(5, D3DSAMP_ADDRESSV), 2u);
  EXPECT_EQ(Sampler(5, D3DSAMP_ADDRESSW), 4u);

  ASSERT_EQ(Device()->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 7), D3D_OK);
  EXPECT_EQ(SetCachedMaxAnisotropyD3D9(16, -1), 0);
  EXPECT_EQ(D3D9State.maxAnisotropyAll, 1);
  EXPECT_EQ(Sampler(1, D3DSAMP_MAXANISOTROPY), 1u);
  EXPECT_EQ(SetCachedMaxAnisotropyD3D9(0, 2), 0);
  EXPECT_EQ(D3D9State.maxAnisotropyAll, -1);
}

// The base states: stages 0-3 read coordinate sets 0, 1, 1, 0 and write to
// CURRENT (only on a device with the temporary register), no culling, no
// dither, the fixed registers 0, no shaders.
TEST_F(D3D9StateTest, BaseRenderStatesSetTheCoordinateSetsAndUnbindShaders) {
  Start();
  struct Case {
    const char* name;
    int tssArgTemp;
    DWORD resultArg;  // stage 0's after the call
  };
  const Case cases[] = {{"with the temporary register", 1, D3DTA_CURRENT},
                        {"without", 0, D3DTA_TEMP}};
  const int saved = D3D9Start.TssArgTemp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9Start.TssArgTemp = c.tssArgTemp;
    for (int stage = 0; stage < 4; ++stage) {
      ASSERT_EQ(Device()->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX, 3), D3D_OK);
      ASSERT_EQ(Device()->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_RESULTARG, D3DTA_TEMP), D3D_OK);
    }
    ASSERT_EQ(Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
    ASSERT_EQ(Device()->SetRenderState(D3DRS_DITHERENABLE, 1), D3D_OK);
    D3D9State.cullMode = 2;
    D3D9State.vertexBufferD3D9 = reinterpret_cast<IDirect3DVertexBuffer9*>(&D3D9State);
    Flushes = 0;
    ASSERT_EQ(ApplyBaseRenderStatesD3D9(), 0);
    EXPECT_EQ(Flushes, 1);
    const DWORD sets[4] = {0, 1, 1, 0};
    for (int stage = 0; stage < 4; ++stage) {
      EXPECT_EQ(StageState(stage, D3DTSS_TEXCOORDINDEX), sets[stage]) << stage;
      EXPECT_EQ(D3D9State.stages[stage].texCoordIndex, static_cast<int>(sets[stage])) << stage;
      EXPECT_EQ(StageState(stage, D3DTSS_RESULTARG), c.resultArg) << stage;
    }
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(D3D9State.cullMode, 0);
    EXPECT_EQ(RenderState(D3DRS_DITHERENABLE), 0u);
    ExpectRegister(Vs(0), 0.0f, 1.0f, 0.0f, 0.0f, "vertex c0");
    ExpectRegister(Ps(0), 0.0f, 0.5f, 1.0f, 2.0f, "pixel c0");
    EXPECT_EQ(D3D9State.vertexShader, nullptr);
    EXPECT_EQ(D3D9State.pixelShader, nullptr);
    EXPECT_EQ(D3D9State.vertexBufferD3D9, nullptr);
  }
  D3D9Start.TssArgTemp = saved;
}

// After the device is lost and made again, the restore re-applies the
// cache: the new device's states read back as the cache holds them.
TEST_F(D3D9StateTest, ReapplyingAfterANewDeviceMatchesTheCache) {
  Platform::Direct3D9Profile profile;
  profile.loseAtPresent = 11;  // the start presents ten times (three, then its flips)
  Offer(profile);
  Start();
  ASSERT_EQ(SetCachedZEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedZWriteEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedZFuncD3D9(D3DCMP_GREATEREQUAL), 0);
  ASSERT_EQ(SetCachedDepthBiasD3D9(3), 0);
  ASSERT_EQ(SetCachedFillModeD3D9(D3DFILL_WIREFRAME), 0);
  ASSERT_EQ(SetCachedShadeModeD3D9(D3DSHADE_GOURAUD), 0);
  ASSERT_EQ(SetCachedLightingEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedSpecularEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedDiffuseSourceD3D9(1), 0);
  ASSERT_EQ(SetCachedFogEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedFogVertexModeD3D9(D3DFOG_LINEAR), 0);
  ASSERT_EQ(SetCachedFogColorD3D9(0x123456u), 0);
  ASSERT_EQ(SetCachedFogStartEndD3D9(2.0f, 50.0f), 0);
  ASSERT_EQ(SetCachedAmbientD3D9(0xFF804020u), 0);
  SetCachedDrawModeD3D9(1);
  ASSERT_EQ(SetCachedTextureAddressD3D9(D3DTADDRESS_CLAMP, -1), 0);
  ASSERT_EQ(SetCachedTextureAddressUVWD3D9(D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, 2), 0);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  light.Range = 20.0f;
  ASSERT_EQ(SetCachedLightD3D9(3, &light), 0);
  ASSERT_EQ(SetCachedLightEnableD3D9(3, 1), 0);
  const D3DVIEWPORT9 viewport{8, 16, 320, 240, 0.0f, 1.0f};
  ASSERT_EQ(SetCachedViewportD3D9(&viewport), 0);

  EXPECT_EQ(PresentScreenD3D9(), -1);
  // The restore makes a second device and re-applies the cache to it.
  CheckD3D9DeviceLost();
  ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  ASSERT_EQ(IsDirect3DDevice9Lost(), 0);
  EXPECT_EQ(LogCount("IDirect3DDevice9Ex オブジェクトを取得します.... "), 2) << ReadLog();
  EXPECT_EQ(D3D9State.forceApply, 0);
  // The restore's flip made the new device's sub back buffer, which the
  // window needs, and drawing goes there.
  ASSERT_NE(SubBackBufferD3D9.Surface, nullptr);
  EXPECT_EQ(D3D9State.renderTargetSurface[0], SubBackBufferD3D9.Surface);

  const D3D9StateCache& s = D3D9State;
  struct Render {
    D3DRENDERSTATETYPE state;
    DWORD expected;
  };
  const Render renders[] = {
      {D3DRS_ZENABLE, 1},
      {D3DRS_ZWRITEENABLE, 1},
      {D3DRS_ZFUNC, D3DCMP_GREATEREQUAL},
      {D3DRS_DEPTHBIAS, 3},
      {D3DRS_FILLMODE, D3DFILL_WIREFRAME},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_CULLMODE, D3DCULL_NONE},  // the base states' culling
      {D3DRS_LIGHTING, 1},
      {D3DRS_SPECULARENABLE, 1},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_FOGENABLE, 1},
      {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
      {D3DRS_FOGCOLOR, 0x123456u},
      {D3DRS_FOGSTART, 0x40000000u},  // 2.0f
      {D3DRS_FOGEND, 0x42480000u},    // 50.0f
      {D3DRS_AMBIENT, 0xFF804020u},
  };
  for (const Render& r : renders) EXPECT_EQ(RenderState(r.state), r.expected) << r.state;
  EXPECT_EQ(s.cullMode, 0);
  for (int stage = 0; stage < 8; ++stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(Sampler(stage, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(Sampler(stage, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(Sampler(stage, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    if (stage == 2) continue;
    EXPECT_EQ(Sampler(stage, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(Sampler(stage, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_CLAMP));
  }
  EXPECT_EQ(Sampler(2, D3DSAMP_ADDRESSU), 1u);
  EXPECT_EQ(Sampler(2, D3DSAMP_ADDRESSV), 2u);
  EXPECT_EQ(Sampler(2, D3DSAMP_ADDRESSW), 3u);
  const DWORD sets[4] = {0, 1, 1, 0};
  for (int stage = 0; stage < 4; ++stage) {
    EXPECT_EQ(StageState(stage, D3DTSS_TEXCOORDINDEX), sets[stage]) << stage;
    EXPECT_EQ(StageState(stage, D3DTSS_RESULTARG), D3DTA_CURRENT) << stage;
  }
  D3DLIGHT9 onDevice{};
  ASSERT_EQ(Device()->GetLight(3, &onDevice), D3D_OK);
  EXPECT_EQ(std::memcmp(&onDevice, &light, sizeof light), 0);
  BOOL enabled = 0;
  ASSERT_EQ(Device()->GetLightEnable(3, &enabled), D3D_OK);
  EXPECT_EQ(enabled, 1);
  // The restore ends with the front end's draw area (the whole screen),
  // which replaces the viewport set behind its back.
  const D3DVIEWPORT9 screen{0, 0, 640, 480, 0.0f, 1.0f};
  D3DVIEWPORT9 deviceViewport{};
  ASSERT_EQ(Device()->GetViewport(&deviceViewport), D3D_OK);
  EXPECT_EQ(std::memcmp(&deviceViewport, &screen, sizeof screen), 0);
  EXPECT_EQ(std::memcmp(&s.viewportD3D9, &screen, sizeof screen), 0);
}

// The shader use indexes are read from this cache: after the setters they
// equal the indexes of the same lighting, lights and fog written out here.
TEST_F(D3D9StateTest, TheUseIndexesFollowTheCachedLightingAndFog) {
  Start();
  ASSERT_EQ(GraphicsSystem.shadersReady, 1);
  D3DLIGHT9 spot{};
  spot.Type = D3DLIGHT_SPOT;
  spot.Range = 5.0f;
  ASSERT_EQ(SetCachedLightD3D9(1, &spot), 0);
  ASSERT_EQ(SetCachedLightEnableD3D9(1, 1), 0);
  // Light 0 was never given a record: the device's default light, directional.
  ASSERT_EQ(SetCachedLightEnableD3D9(0, 1), 0);
  ASSERT_EQ(SetCachedLightingEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedFogEnableD3D9(1), 0);
  ASSERT_EQ(SetCachedFogVertexModeD3D9(D3DFOG_EXP), 0);
  ShaderUseInputD3D9 in{};
  in.LightingEnabled = 1;
  in.LightType[0] = D3DLIGHT_DIRECTIONAL;
  in.LightType[1] = D3DLIGHT_SPOT;
  in.LightEnabled[0] = in.LightEnabled[1] = 1;
  in.FogEnabled = 1;
  in.FogVertexMode = D3DFOG_EXP;
  ShaderUseIndexD3D9 expected{};
  ASSERT_EQ(ComputeShaderUseIndexD3D9(LightCombinationsD3D9, in, &expected), 0);
  EXPECT_EQ(std::memcmp(&ShaderUseD3D9, &expected, sizeof expected), 0);
  // Fog bools 0-3: linear, exp, exp2, any; light bools 4 (light 0 on) and 8, 9 (light 1 positioned, spot).
  EXPECT_EQ(VsBool(0), 0);
  EXPECT_EQ(VsBool(1), 1);
  EXPECT_EQ(VsBool(3), 1);
  EXPECT_EQ(VsBool(4), 1);
  EXPECT_EQ(VsBool(8), 1);
  EXPECT_EQ(VsBool(9), 1);
}

// Vertex float 10 holds linear fog's terms for the programs, which keep
// f = clamp(x + depth y, 0, 1) of a colour (1 all, 0 none): finite whatever
// the range. Fog that starts where it ends keeps every depth before that
// distance and fogs the distance and beyond; fog from 2 to 50 keeps half at
// 26 and three quarters at 14. The fixed pipeline reads the same start and
// end from the render states.
TEST_F(D3D9StateTest, LinearFogTermsStayFiniteAndFogOnlyFromTheDistanceWhenItStartsWhereItEnds) {
  Start();
  struct Depth {
    float depth, kept;
  };
  struct Case {
    float start, end;
    std::vector<Depth> depths;
  };
  const Case cases[] = {
      {10, 10, {{0, 1}, {9.9f, 1}, {10, 0}, {10.1f, 0}, {1e6f, 0}}},
      {0, 0, {{0, 0}, {0.001f, 0}, {5, 0}}},
      {1e30f, 1e30f, {{0, 1}, {1e20f, 1}, {2e30f, 0}}},
      {2, 50, {{2, 1}, {14, 0.75f}, {26, 0.5f}, {50, 0}, {60, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fog " << c.start << " .. " << c.end);
    ASSERT_EQ(SetCachedFogStartEndD3D9(c.start, c.end), 0);
    DWORD start = 0, end = 0;
    std::memcpy(&start, &c.start, sizeof start);
    std::memcpy(&end, &c.end, sizeof end);
    EXPECT_EQ(RenderState(D3DRS_FOGSTART), start);
    EXPECT_EQ(RenderState(D3DRS_FOGEND), end);
    const float* terms = Vs(10);
    ASSERT_TRUE(std::isfinite(terms[0]) && std::isfinite(terms[1])) << terms[0] << ", " << terms[1];
    for (const Depth& d : c.depths) {
      const float kept = std::clamp(terms[0] + d.depth * terms[1], 0.0f, 1.0f);
      EXPECT_NEAR(kept, d.kept, 1e-4f) << "at depth " << d.depth;
    }
  }
}

// The use indexes see the front end's shadow maps: F = 1 while a slot holds
// a map, S = 1 while the front end draws into one; with lighting and fog off
// the indexes are 2 x 20 x 24 x K, 2 x 9600 x K, 24 x F and 2 x 40320 x F
// for K = F + 4 x S.
TEST_F(D3D9StateTest, TheUseIndexesSeeTheFrontEndsShadowMaps) {
  Start();
  ASSERT_EQ(GraphicsSystem.shadersReady, 1);
  ASSERT_EQ(SetCachedLightingEnableD3D9(0), 0);
  ASSERT_EQ(SetCachedFogEnableD3D9(0), 0);
  const int handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(handle, 0);
  ShadowMapRecord* map = LookupShadowMapRecord(handle, 1);
  ASSERT_NE(map, nullptr);
  const UserShaderBindings savedBindings = UserShaders;
  const RenderTargetSlot savedTarget = DrawSettings.targetSlots[0];
  struct Case {
    const char* what;
    int slotted, drawing;
    ShaderUseIndexD3D9 expected;
  };
  const Case cases[] = {
      {"no shadow map", 0, 0, {0, 0, 0, 0, 0}},
      {"a map in slot 2", 1, 0, {960, 19200, 24, 80640, 0}},
      {"drawing into a map", 0, 1, {3840, 76800, 0, 0, 0}},
      {"both", 1, 1, {4800, 96000, 24, 80640, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserShaders.shadowMaps[2] = c.slotted ? handle : 0;
    UserShaders.shadowMapsInUse = c.slotted;
    map->drawingActive = c.drawing;
    DrawSettings.targetSlots[0].handle = c.drawing ? handle : savedTarget.handle;
    ASSERT_EQ(RefreshShaderUseIndexD3D9(), 0);
    const ShaderUseIndexD3D9& u = ShaderUseD3D9;
    EXPECT_EQ((std::vector<int>{u.VertexLighting, u.Kind, u.Fog, u.SixLight, u.MoreLights}),
              (std::vector<int>{c.expected.VertexLighting, c.expected.Kind, c.expected.Fog, c.expected.SixLight,
                                c.expected.MoreLights}));
  }
  UserShaders = savedBindings;
  DrawSettings.targetSlots[0] = savedTarget;
  DestroyHandle(handle);
}

// Texture transforms: all stages COUNT3 with the matrix on transforms 0-3;
// one stage switched off again.
TEST_F(D3D9StateTest, TextureTransformsSetTheFlagsAndMatrices) {
  Start();
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 2.0f;
  ASSERT_EQ(SetCachedTextureTransformD3D9(1, &m, -1), 0);
  for (int stage = 0; stage < 8; ++stage) {
    EXPECT_EQ(StageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_COUNT3)) << stage;
  }
  D3DMATRIX onDevice{};
  ASSERT_EQ(Device()->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 3), &onDevice), D3D_OK);
  EXPECT_FLOAT_EQ(onDevice.m[2][2], 2.0f);
  ASSERT_EQ(SetCachedTextureTransformD3D9(0, nullptr, 1), 0);
  EXPECT_EQ(StageState(1, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_DISABLE));
  EXPECT_EQ(StageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_COUNT3));
  // Off and already off: nothing to do.
  Flushes = 0;
  EXPECT_EQ(SetCachedTextureTransformD3D9(0, nullptr, 1), 0);
  EXPECT_EQ(Flushes, 0);
  EXPECT_EQ(SetCachedTextureTransformD3D9(1, &m, 8), -1);
}

// Binding setters: the FVF replaces a declaration, a declaration clears the
// FVF, resetting a user-only shader keeps a library one.
TEST_F(D3D9StateTest, BindingsTrackFvfDeclarationAndShaders) {
  Start();
  IDirect3DVertexDeclaration9* declaration = VertexDeclarationsD3D9.Table[0];
  ASSERT_NE(declaration, nullptr);
  ASSERT_EQ(SetCachedFvfD3D9(0x44), 0);
  EXPECT_EQ(D3D9State.fvf, 0x44u);
  ASSERT_EQ(SetCachedVertexDeclByIndexD3D9(0, 0, 0), 0);
  EXPECT_EQ(D3D9State.vertexDeclaration, declaration);
  EXPECT_EQ(D3D9State.fvf, 0u);
  ASSERT_EQ(SetCachedFvfD3D9(0x44), 0);
  EXPECT_EQ(D3D9State.vertexDeclaration, nullptr);

  IDirect3DVertexShader9* shader = BaseShadersD3D9.Vertex2D;
  ASSERT_NE(shader, nullptr);
  ASSERT_EQ(SetCachedVertexShaderD3D9(shader, 1), 0);
  EXPECT_EQ(ResetCachedVertexShaderD3D9(1), 0);
  EXPECT_EQ(D3D9State.vertexShader, shader);
  EXPECT_EQ(ResetCachedVertexShaderD3D9(0), 0);
  EXPECT_EQ(D3D9State.vertexShader, nullptr);
  EXPECT_EQ(D3D9State.fvf, 0u);

  IDirect3DPixelShader9* pixel = BaseShadersD3D9.Untextured[0];
  ASSERT_NE(pixel, nullptr);
  D3D9State.stateDirty = 0;
  ASSERT_EQ(SetCachedPixelShaderD3D9(pixel, 0), 0);
  EXPECT_EQ(D3D9State.stateDirty, 1);  // a user shader
  EXPECT_EQ(ResetCachedPixelShaderD3D9(1), 0);
  EXPECT_EQ(D3D9State.pixelShader, nullptr);
}

// The start gives device and cache their defaults, pushes the cache, then
// the front end's settings and the base draw state: whole-screen viewport,
// the back buffer as target 0, the front end's draw mode 0 (point filters),
// clamped addressing, lighting and specular off (a 2-D draw lights
// nothing), fog off with the front end's linear mode over 0..1500.
TEST_F(D3D9StateTest, TheStartGivesDeviceAndCacheTheirDefaults) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  const D3D9StateCache& s = D3D9State;
  EXPECT_EQ(s.drawModeD3D9, 0);
  EXPECT_EQ(s.viewportD3D9.Width, 640u);
  EXPECT_EQ(s.viewportD3D9.Height, 480u);
  // The start's flip made the sub back buffer, which the window needs, and
  // drawing goes there.
  ASSERT_NE(SubBackBufferD3D9.Surface, nullptr);
  EXPECT_EQ(s.renderTargetSurface[0], SubBackBufferD3D9.Surface);
  EXPECT_EQ(s.forceApply, 0);
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD expected;
  } renders[] = {
      {D3DRS_CULLMODE, D3DCULL_NONE},     {D3DRS_LIGHTING, 0},
      {D3DRS_SHADEMODE, D3DSHADE_FLAT},   {D3DRS_DITHERENABLE, 0},
      {D3DRS_SPECULARENABLE, 0},          {D3DRS_NORMALIZENORMALS, 1},
      {D3DRS_FOGENABLE, 0},               {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
      {D3DRS_FOGSTART, 0},                {D3DRS_FOGEND, 0x44BB8000u},  // 1500.0f
      {D3DRS_FILLMODE, D3DFILL_SOLID},    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
  };
  for (const auto& r : renders) EXPECT_EQ(RenderState(r.state), r.expected) << r.state;
  for (int stage = 0; stage < 8; ++stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(DrawSettings.addressU[stage], D3DTADDRESS_CLAMP);
    EXPECT_EQ(Sampler(stage, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(Sampler(stage, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(Sampler(stage, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(Sampler(stage, D3DSAMP_MAXANISOTROPY), 1u);
  }
  const DWORD sets[4] = {0, 1, 1, 0};
  for (int stage = 0; stage < 4; ++stage) EXPECT_EQ(StageState(stage, D3DTSS_TEXCOORDINDEX), sets[stage]) << stage;
  D3DVIEWPORT9 viewport{};
  ASSERT_EQ(Device()->GetViewport(&viewport), D3D_OK);
  EXPECT_EQ(viewport.Width, 640u);
  EXPECT_EQ(viewport.Height, 480u);
}

}  // namespace
