// The Direct3D 9 state cache's setters. Each compares, flushes the pending
// draws only on a real change (never under the force switch), calls the
// device and records the value only when the device took it, so that a
// refused call leaves cache and device agreeing. Values the built-in
// shaders read go into the shader-constant store's area 0 as well.
//
// The binding setters (declaration, FVF, shaders, buffers) do not flush:
// the batch's own flush binds through them.
#include "D3D9/MdGraphicsD3D9State.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsHwFog.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdModel.h"

namespace MdLib {

// The one cache every setter here compares against and updates. SetDefaultDeviceStatesD3D9
// replaces it whole. ForgetD3D9StateObjects clears only its device-object pointers.
// ReadShaderUseInputD3D9 reads it for the use indexes.
D3D9StateCache D3D9State{};

namespace {

// Register kinds of the shader-constant store.
constexpr int kVsFloat = 0;
// Indexes in the store's kind order (vertex F, I, B, pixel F, I, B): 2 is vertex booleans and 3 is
// pixel floats. Nothing in this file writes the integer kinds or the pixel booleans directly;
// ReapplyDeviceStatesD3D9 only uploads them again.
constexpr int kVsBool = 2;
constexpr int kPsFloat = 3;

// Setters differ in what they answer without a device. The depth, fill, draw-mode, binding, target
// and scissor setters return -1. The shade, cull, lighting, fog, light, material, filter,
// anisotropy, address and matrix setters return 0.
bool HasDevice() { return IsDirect3DDevice9Created() != 0; }
// forceApply is set only by ReapplyDeviceStatesD3D9, for its whole run. While it is set, every
// "unchanged, skip" test below is bypassed, so the device receives the cached value even when
// cache and argument agree.
bool Forced() { return D3D9State.forceApply != 0; }
// The HRESULT convention: any negative code is a failure, so S_FALSE and other positive codes
// count as success.
bool Failed(HRESULT result) { return result < 0; }

// The setter pattern's flush: queued vertices and a held-back model draw go
// out with the state they were made under. Not while forcing: that pushes
// the whole cache and must not draw half of it.
void Flush() {
  // Setters call this after deciding that a change is real and before the device call, so queued
  // draws still go out under the old state.
  if (!Forced()) FlushDrawBatch();
}

// Built-in values always go into area 0 and are marked as used. When a higher area later withdraws
// a register, the store falls back to these values. The store sends them to the device only while
// area 0 is active.
void PutFloats(int kind, int first, const float* values, int count) {
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kind, 0, first, values, count, 1);
}

// Normalises any nonzero flag to BOOL 1 and writes one vertex boolean register in area 0.
void PutBool(int first, int flag) {
  const BOOL value = flag != 0 ? 1 : 0;
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kVsBool, 0, first, &value, 1, 1);
}

// Float render states (fog start, end and density) take the float's bit pattern as a DWORD. memcpy
// copies the bits without aliasing trouble; for example, 1.0f becomes 0x3F800000.
DWORD FloatBits(float value) {
  DWORD bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// shadersReady is set by CreateBaseShadersD3D9. Here it gates only the fog-mode booleans and the
// light-enable booleans; the float constants are written either way.
bool ShadersAvailable() { return GraphicsSystem.shadersReady != 0; }

// The stages the device has, at most the cache's sixteen.
int DeviceStageCount() {
  // Caps of 0 are treated as one stage, so the loops still reach stage 0. For example, caps of 8
  // give 8 stages, and caps above the cache's count are cut to D3D9_STAGE_NUM.
  const DWORD stages = D3D9Start.DeviceCaps.MaxTextureBlendStages;
  if (stages == 0) return 1;
  return stages < static_cast<DWORD>(D3D9_STAGE_NUM) ? static_cast<int>(stages) : D3D9_STAGE_NUM;
}

// One render state held in `cached` as `value` and sent as `deviceValue`.
int SetState(int& cached, int value, D3DRENDERSTATETYPE state, DWORD deviceValue, bool flush = true) {
  // Returns 0 with no device call when the value is unchanged and not forced. On refusal it
  // returns -1 with `cached` untouched, so the cache keeps the last value the device accepted.
  // flush = false is used only by the lighting switch.
  if (cached == value && !Forced()) return 0;
  if (flush) Flush();
  if (Failed(Direct3DDevice9SetRenderState(state, deviceValue))) return -1;
  cached = value;
  D3D9State.stateDirty = 1;
  return 0;
}

// Makes no comparison and no flush; callers do both. `cached` changes only when the device
// accepts. Callers that OR several results turn any -1 into a nonzero total.
int SetSampler(int& cached, int stage, D3DSAMPLERSTATETYPE type, int value) {
  if (Failed(Direct3DDevice9SetSamplerState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value)))) return -1;
  cached = value;
  return 0;
}

// Row-vector transforms (v' = v x M) of the front end's matrices.
void TransformPoint(const D3DVECTOR& v, const float* m, float out[4]) {
  // `m` is 16 row-major floats, with the translation in m[12..14]. The fourth column is ignored
  // and w is set to 1, with no division. For example, v = (1, 2, 3) under the identity with
  // translation (10, 0, 0) gives (11, 2, 3, 1).
  for (int c = 0; c < 3; ++c) out[c] = v.x * m[c] + v.y * m[4 + c] + v.z * m[8 + c] + m[12 + c];
  out[3] = 1.0f;
}

// Same as TransformPoint without the translation row, and w = 0, so a direction is only rotated
// and scaled.
void TransformDirection(const D3DVECTOR& v, const float* m, float out[4]) {
  for (int c = 0; c < 3; ++c) out[c] = v.x * m[c] + v.y * m[4 + c] + v.z * m[8 + c];
  out[3] = 0.0f;
}

// Reads DrawTransforms.viewF's 4x4 array as 16 contiguous floats, the layout TransformPoint
// expects.
const float* FrontEndView() { return &DrawTransforms.viewF.m[0][0]; }

// The position and direction registers of light `index` (0..5) under `view`.
void PutLightPlacement(int index, const float* view) {
  // Rewrites only the first two registers of a light's block (position, direction) after a view
  // change. For light 2 these are pixel floats 46..47 and vertex floats 28..29. A light never
  // given a record has a zero position, which lands on the view's translation.
  const D3DLIGHT9& light = D3D9State.lights[index];
  float values[8];
  TransformPoint(light.Position, view, values);
  TransformDirection(light.Direction, view, values + 4);
  PutFloats(kPsFloat, 32 + 7 * index, values, 2);
  if (index < 4) PutFloats(kVsFloat, 14 + 7 * index, values, 2);
}

// Writes the channels in r, g, b, a order into one float4 register.
void PutColor(float* out, const D3DCOLORVALUE& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// The seven registers of light `index` (0..5), its colours and its type flags.
void PutLight(int index) {
  // Block layout: position, direction, diffuse, specular, ambient, then (range², falloff,
  // attenuation 0, attenuation 1). Pixel floats take it at 32 + 7 x index for lights 0..5, vertex
  // floats at 14 + 7 x index for lights 0..3. Register 4 holds the light's raw ambient until
  // UpdateLightingConstantsD3D9 replaces it with the ambient x material product for enabled
  // lights.
  const D3DLIGHT9& light = D3D9State.lights[index];
  float block[7][4];
  TransformPoint(light.Position, FrontEndView(), block[0]);
  TransformDirection(light.Direction, FrontEndView(), block[1]);
  PutColor(block[2], light.Diffuse);
  PutColor(block[3], light.Specular);
  PutColor(block[4], light.Ambient);
  block[5][0] = light.Range * light.Range;
  block[5][1] = light.Falloff;
  block[5][2] = light.Attenuation0;
  block[5][3] = light.Attenuation1;
  // Phi and Theta are full cone angles, so each cosine uses half of it.
  const float cosPhi = std::cos(light.Phi / 2.0f);
  const float cosTheta = std::cos(light.Theta / 2.0f);
  // A cone without a soft edge would divide by nothing: a steep edge instead.
  const float spread = cosTheta - cosPhi;
  // Last register: (attenuation 2, cos(phi/2), 1 / (cos(theta/2) - cos(phi/2)), 0). For theta 60°
  // and phi 90°, this is 1 / (0.866 - 0.707), about 6.29.
  block[6][0] = light.Attenuation2;
  block[6][1] = cosPhi;
  // When theta equals phi the spread is zero; 100000 then stands in for the reciprocal.
  block[6][2] = std::fabs(spread) < 1e-7f ? 100000.0f : 1.0f / spread;
  block[6][3] = 0.0f;
  PutFloats(kPsFloat, 32 + 7 * index, &block[0][0], 7);
  // Lights 0..3 also get pixel floats 9 + 3 x index (diffuse, specular, ambient) and two vertex
  // booleans. 5 + 3 x index is set for point or spot lights, 6 + 3 x index for spot lights only. 4
  // + 3 x index is the enable flag, written by SetCachedLightEnableD3D9.
  if (index < 4) {
    PutFloats(kVsFloat, 14 + 7 * index, &block[0][0], 7);
    PutFloats(kPsFloat, 9 + 3 * index, &block[2][0], 3);
    const bool positioned = light.Type == D3DLIGHT_POINT || light.Type == D3DLIGHT_SPOT;
    PutBool(5 + 3 * index, positioned ? 1 : 0);
    PutBool(6 + 3 * index, light.Type == D3DLIGHT_SPOT ? 1 : 0);
  }
}

// What a light never given a record is when enabled: the device's default
// light, white and directional along +z.
D3DLIGHT9 DefaultLight() {
  // The zero initialisation leaves range, attenuation and cone angles at 0. Giving an enabled
  // light type 3 instead of 0 matters: ComputeShaderUseIndexD3D9 refuses an enabled light whose
  // type is outside 1..3.
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
  light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
  return light;
}

// Vertex float 10: linear fog's scale and offset, the density and e.
void PutFogConstants() {
  // Vertex float 10 holds x = linear.offset, y = linear.slope, z = density and w = e. It is
  // recomputed from the cache, so callers must store start, end or density first.
  const D3D9StateCache& s = D3D9State;
  const LinearFogTerms linear = LinearFogTermsOf(s.fogStart, s.fogEnd);
  const float values[4] = {linear.offset, linear.slope, s.fogDensity, 2.7182817f};
  PutFloats(kVsFloat, 10, values, 1);
}

// Vertex float 43: x = 1 when diffuse comes from the vertex colour, y = 1 when specular does, z
// and w = 0. Called only after the device accepted the material-source state.
void PutMaterialSources() {
  const float values[4] = {D3D9State.diffuseFromVertex != 0 ? 1.0f : 0.0f,
                           D3D9State.specularFromVertex != 0 ? 1.0f : 0.0f, 0.0f, 0.0f};
  PutFloats(kVsFloat, 43, values, 1);
}

// Transposed: register r holds column r.
void PutMatrix(int first, const float* m) {
  // values[4r + c] = m[4c + r], so register r holds column r of the row-vector matrix. For
  // example, the x translation m[12] lands in the first register's w.
  float values[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) values[4 * r + c] = m[4 * c + r];
  }
  PutFloats(kVsFloat, first, values, 4);
}

// Copies the 16 floats row by row into a D3DMATRIX.
D3DMATRIX MatrixOf(const float* m) {
  D3DMATRIX out{};
  std::memcpy(out.m, m, sizeof out.m);
  return out;
}

// Mode 0, which a never-set cache entry holds, fails this test; ReapplyDeviceStatesD3D9 relies on
// that to skip stages never given a mode.
bool ValidAddress(int mode) { return mode >= 1 && mode <= 5; }  // WRAP .. MIRRORONCE

// One address field (U, V or W) of one stage, or of all stages (-1): all
// stages answer with stage 0's call, and cost nothing when every stage
// already holds the mode.
using AddressField = int (D3D9StateCache::*)[D3D9_STAGE_NUM];

// Returns -1 for a stage below -1 or at or past D3D9_STAGE_NUM, or a mode outside 1..5. When all
// stages in range already hold the mode, it returns at once with no flush. Otherwise only the
// differing stages are sent. The answer is the first stage's call (0 if that stage was skipped),
// and stateDirty is set even after a refusal.
int SetAddressField(AddressField field, D3DSAMPLERSTATETYPE type, int mode, int stage) {
  if (!HasDevice()) return 0;
  if (stage < -1 || stage >= D3D9_STAGE_NUM || !ValidAddress(mode)) return -1;
  D3D9StateCache& s = D3D9State;
  int* cached = (s.*field);
  const int first = stage < 0 ? 0 : stage;
  const int last = stage < 0 ? D3D9_STAGE_NUM - 1 : stage;
  if (!Forced()) {
    bool all = true;
    for (int j = first; j <= last && all; ++j) all = cached[j] == mode;
    if (all) return 0;
  }
  Flush();
  int result = 0;
  for (int j = first; j <= last; ++j) {
    if (cached[j] == mode && !Forced()) continue;
    const int r = SetSampler(cached[j], j, type, mode);
    if (j == first) result = r;
  }
  s.stateDirty = 1;
  return result;
}

}  // namespace

// ---- depth and rasterisation ----------------------------------------------------

int SetCachedZEnableD3D9(int value) {
  if (!HasDevice()) return -1;
  // Only 1 switches the depth test on at the device; any other value is sent as 0. The raw value
  // is still cached, so a value of 2 caches 2 while the device gets 0.
  return SetState(D3D9State.zEnable, value, D3DRS_ZENABLE, value == 1 ? 1u : 0u);
}

int SetCachedZWriteEnableD3D9(int flag) {
  if (!HasDevice()) return -1;
  // Normalises to 0 or 1 before the comparison, so flags 1 and 5 count as the same value.
  const int value = flag != 0 ? 1 : 0;
  return SetState(D3D9State.zWriteEnable, value, D3DRS_ZWRITEENABLE, static_cast<DWORD>(value));
}

int SetCachedZFuncD3D9(int func) {
  if (!HasDevice()) return -1;
  // Accepts only the D3DCMP range NEVER..ALWAYS (1..8). A cached 0 from a cleared cache would be
  // refused here.
  if (func < static_cast<int>(D3DCMP_NEVER) || func > static_cast<int>(D3DCMP_ALWAYS)) return -1;
  return SetState(D3D9State.zFunc, func, D3DRS_ZFUNC, static_cast<DWORD>(func));
}

int SetCachedDepthBiasD3D9(int bias) {
  if (!HasDevice()) return -1;
  // The bias is cached and compared as the int it was given, and cast straight to the DWORD sent.
  return SetState(D3D9State.depthBias, bias, D3DRS_DEPTHBIAS, static_cast<DWORD>(bias));
}

int SetCachedFillModeD3D9(int mode) {
  if (!HasDevice()) return -1;
  // Only D3DFILL_POINT..D3DFILL_SOLID (1..3) is accepted, so 0 is refused.
  if (mode < static_cast<int>(D3DFILL_POINT) || mode > static_cast<int>(D3DFILL_SOLID)) return -1;
  return SetState(D3D9State.fillMode, mode, D3DRS_FILLMODE, static_cast<DWORD>(mode));
}

int SetCachedShadeModeD3D9(int mode) {
  if (!HasDevice()) return 0;
  // Flat or Gouraud only; any other mode, Phong included, answers -1.
  if (mode != static_cast<int>(D3DSHADE_FLAT) && mode != static_cast<int>(D3DSHADE_GOURAUD)) return -1;
  return SetState(D3D9State.shadeMode, mode, D3DRS_SHADEMODE, static_cast<DWORD>(mode));
}

int SetCachedCullModeD3D9(int mode) {
  if (!HasDevice()) return 0;
  // The front end's numbering: 0 none, 1 counter-clockwise, 2 clockwise. The cache keeps this
  // number while the device gets the D3DCULL value; for example, mode 2 caches 2 and sends
  // D3DCULL_CW.
  if (mode < 0 || mode > 2) return -1;
  const DWORD cull = mode == 1 ? D3DCULL_CCW : (mode == 2 ? D3DCULL_CW : D3DCULL_NONE);
  return SetState(D3D9State.cullMode, mode, D3DRS_CULLMODE, cull);
}

// ---- lighting and fog -------------------------------------------------------------

int SetCachedLightingEnableD3D9(int flag) {
  if (!HasDevice()) return 0;
  const int value = flag != 0 ? 1 : 0;
  // Tests early so the use indexes are not recomputed when nothing changes.
  if (D3D9State.lightingEnable == value && !Forced()) return 0;
  // No flush: the front end switches lighting around its own flushes.
  const int result = SetState(D3D9State.lightingEnable, value, D3DRS_LIGHTING, static_cast<DWORD>(value), false);
  // Runs after the cache update because the use-index source reads the cache. It also runs when
  // the device refused, recomputing from the unchanged value.
  RefreshShaderUseIndexD3D9();
  return result;
}

int SetCachedSpecularEnableD3D9(int flag) {
  if (!HasDevice()) return 0;
  const int value = flag != 0 ? 1 : 0;
  return SetState(D3D9State.specularEnable, value, D3DRS_SPECULARENABLE, static_cast<DWORD>(value));
}

int SetCachedDiffuseSourceD3D9(int fromVertex) {
  if (!HasDevice()) return 0;
  const int value = fromVertex != 0 ? 1 : 0;
  // The early test also keeps PutMaterialSources from rewriting vertex float 43 when nothing
  // changed.
  if (D3D9State.diffuseFromVertex == value && !Forced()) return 0;
  const int result = SetState(D3D9State.diffuseFromVertex, value, D3DRS_DIFFUSEMATERIALSOURCE,
                              value != 0 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  if (result == 0) PutMaterialSources();
  return result;
}

int SetCachedSpecularSourceD3D9(int fromVertex) {
  if (!HasDevice()) return 0;
  const int value = fromVertex != 0 ? 1 : 0;
  // Same pattern as the diffuse source: D3DMCS_COLOR2 for a vertex source, the material otherwise,
  // with float 43 rewritten only on success.
  if (D3D9State.specularFromVertex == value && !Forced()) return 0;
  const int result = SetState(D3D9State.specularFromVertex, value, D3DRS_SPECULARMATERIALSOURCE,
                              value != 0 ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
  if (result == 0) PutMaterialSources();
  return result;
}

std::uint32_t CachedAmbientArgbD3D9() {
  const float* c = D3D9State.ambientColor;
  // Each channel is clamped to 0..1, scaled by 255 and rounded; for example, 0.5 becomes 128. The
  // channels are stored as r, g, b, a and packed as alpha, red, green, blue.
  const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// Takes the colour in the D3DRS_AMBIENT ARGB layout. Each byte is stored as byte / 255, so
// CachedAmbientArgbD3D9 gives back exactly the same ARGB.
int SetCachedAmbientD3D9(std::uint32_t argb) {
  if (!HasDevice()) return 0;
  // Not compared: the lighting terms depend on the material too.
  Flush();
  if (Failed(Direct3DDevice9SetRenderState(D3DRS_AMBIENT, argb))) return -1;
  D3D9StateCache& s = D3D9State;
  s.ambientColor[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  s.ambientColor[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  s.ambientColor[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  s.ambientColor[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
  // The global ambient term depends on this colour, so it is recomputed into vertex and pixel
  // float 1.
  UpdateLightingConstantsD3D9();
  s.stateDirty = 1;
  return 0;
}

int SetCachedFogEnableD3D9(int flag) {
  if (!HasDevice()) return 0;
  const int value = flag != 0 ? 1 : 0;
  if (D3D9State.fogEnable == value && !Forced()) return 0;
  const int result = SetState(D3D9State.fogEnable, value, D3DRS_FOGENABLE, static_cast<DWORD>(value));
  // Vertex boolean 3 is "fog on". SetCachedFogVertexModeD3D9 also writes it, so whichever of the
  // two ran last decides its value.
  if (result == 0) PutBool(3, value);
  RefreshShaderUseIndexD3D9();
  return result;
}

int SetCachedFogVertexModeD3D9(int mode) {
  if (!HasDevice()) return 0;
  if (mode < static_cast<int>(D3DFOG_NONE) || mode > static_cast<int>(D3DFOG_LINEAR)) return -1;
  if (D3D9State.fogMode == mode && !Forced()) return 0;
  const int result = SetState(D3D9State.fogMode, mode, D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode));
  // The booleans are written only when shaders are usable: 0 linear, 1 exp, 2 exp2, each set only
  // for its own mode, and 3 for any mode other than none. For example, mode D3DFOG_EXP gives 0, 1,
  // 0, 1.
  if (result == 0 && ShadersAvailable()) {
    PutBool(0, mode == D3DFOG_LINEAR);
    PutBool(1, mode == D3DFOG_EXP);
    PutBool(2, mode == D3DFOG_EXP2);
    PutBool(3, mode != D3DFOG_NONE);
  }
  RefreshShaderUseIndexD3D9();
  return result;
}

int SetCachedFogColorD3D9(std::uint32_t rgb) {
  if (!HasDevice()) return 0;
  D3D9StateCache& s = D3D9State;
  if (s.fogColor == rgb && !Forced()) return 0;
  Flush();
  if (Failed(Direct3DDevice9SetRenderState(D3DRS_FOGCOLOR, rgb))) return -1;
  s.fogColor = rgb;
  const float values[4] = {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
                           1.0f};
  // Pixel float 8 holds r, g, b from the low three bytes and alpha 1; the top byte of `rgb` is not
  // used.
  PutFloats(kPsFloat, 8, values, 1);
  s.stateDirty = 1;
  return 0;
}

int SetCachedFogDensityD3D9(float density) {
  if (!HasDevice()) return 0;
  D3D9StateCache& s = D3D9State;
  if (s.fogDensity == density && !Forced()) return 0;
  Flush();
  // The render state takes the float's bits. Vertex float 10's z is refreshed only after the
  // device accepted the value.
  if (Failed(Direct3DDevice9SetRenderState(D3DRS_FOGDENSITY, FloatBits(density)))) return -1;
  s.fogDensity = density;
  PutFogConstants();
  s.stateDirty = 1;
  return 0;
}

// Start and end are not compared as a pair, so this always flushes. Each half is sent only when it
// changed or is forced, and a refused half does not stop the other. The answer is -1 if either was
// refused, and stateDirty is set in every case.
int SetCachedFogStartEndD3D9(float start, float end) {
  if (!HasDevice()) return 0;
  D3D9StateCache& s = D3D9State;
  Flush();
  int result = 0;
  if (s.fogStart != start || Forced()) {
    if (Failed(Direct3DDevice9SetRenderState(D3DRS_FOGSTART, FloatBits(start)))) {
      result = -1;
    } else {
      s.fogStart = start;
      PutFogConstants();
    }
  }
  if (s.fogEnd != end || Forced()) {
    if (Failed(Direct3DDevice9SetRenderState(D3DRS_FOGEND, FloatBits(end)))) {
      result = -1;
    } else {
      s.fogEnd = end;
      PutFogConstants();
    }
  }
  s.stateDirty = 1;
  return result;
}

// ---- lights and material ------------------------------------------------------------

int SetCachedLightEnableD3D9(int index, int flag) {
  if (!HasDevice()) return 0;
  // There is no comparison: the device is always called. An index at or past D3D9_CACHED_LIGHT_NUM
  // reaches the device but leaves the cache alone.
  if (index < 0) return -1;
  const int value = flag != 0 ? 1 : 0;
  Flush();
  if (Failed(Direct3DDevice9LightEnable(static_cast<DWORD>(index), value))) return -1;
  D3D9StateCache& s = D3D9State;
  if (index < D3D9_CACHED_LIGHT_NUM) {
    // Type 0 marks a light never given a record, since the cache starts zeroed.
    if (value != 0 && s.lights[index].Type == 0) {
      // The device lit it with its default light; so does the cache.
      s.lights[index] = DefaultLight();
      if (index < 6) PutLight(index);
    }
    s.lightEnable[index] = value;
    // highestLight tracks the top enabled light. With lights 0 and 3 enabled it is 3. Disabling 3
    // scans down from 3 to light 0, and disabling 0 after that gives -1. Disabling light 1 while 3
    // is enabled leaves it at 3.
    if (value != 0 && index > s.highestLight) s.highestLight = index;
    if (value == 0 && index == s.highestLight) {
      int highest = index;
      while (highest >= 0 && s.lightEnable[highest] == 0) --highest;
      s.highestLight = highest;
    }
    // The ambient products are written only for enabled lights, so they are recomputed after every
    // enable change.
    UpdateLightingConstantsD3D9();
  }
  // Vertex boolean 4 + 3 x index is the enable flag of lights 0..3, written only when shaders are
  // usable.
  if (ShadersAvailable() && index < 4) PutBool(4 + 3 * index, value);
  RefreshShaderUseIndexD3D9();
  s.stateDirty = 1;
  return 0;
}

int SetCachedLightD3D9(int index, const D3DLIGHT9* light) {
  if (!HasDevice()) return 0;
  if (index < 0 || light == nullptr) return -1;
  Flush();
  // There is no comparison; the record goes to the device first, and the cache copy, constants and
  // use indexes follow only on acceptance.
  if (Failed(Direct3DDevice9SetLight(static_cast<DWORD>(index), light))) return -1;
  D3D9StateCache& s = D3D9State;
  if (index < D3D9_CACHED_LIGHT_NUM) {
    s.lights[index] = *light;
    if (index < 6) PutLight(index);
    UpdateLightingConstantsD3D9();
  }
  RefreshShaderUseIndexD3D9();
  s.stateDirty = 1;
  return 0;
}

// Only writes the store and always answers 0. For each enabled light up to min(highestLight, 5),
// it writes light ambient x material ambient per channel. For example, (0.5, 0.5, 0.5, 1) x (0.2,
// 0.4, 1, 1) gives (0.1, 0.2, 0.5, 1). Disabled lights keep whatever was last written.
int UpdateLightingConstantsD3D9() {
  const D3D9StateCache& s = D3D9State;
  const D3DCOLORVALUE& m = s.material.Ambient;
  const int last = s.highestLight < 5 ? s.highestLight : 5;
  for (int i = 0; i <= last; ++i) {
    if (s.lightEnable[i] == 0) continue;
    const D3DCOLORVALUE& a = s.lights[i].Ambient;
    const float values[4] = {a.r * m.r, a.g * m.g, a.b * m.b, a.a * m.a};
    // Pixel float 36 + 7 x i is register 4 of the light's pixel block. For lights 0..3, vertex
    // float 18 + 7 x i and pixel float 11 + 3 x i hold the same product.
    PutFloats(kPsFloat, 36 + 7 * i, values, 1);
    if (i < 4) {
      PutFloats(kVsFloat, 18 + 7 * i, values, 1);
      PutFloats(kPsFloat, 11 + 3 * i, values, 1);
    }
  }
  // Global term: scene ambient x material ambient + emissive. For example, ambient 0.5, material
  // ambient 0.4 and emissive 0.1 give 0.3. It goes to vertex and pixel float 1.
  const D3DCOLORVALUE& e = s.material.Emissive;
  const float global[4] = {s.ambientColor[0] * m.r + e.r, s.ambientColor[1] * m.g + e.g,
                           s.ambientColor[2] * m.b + e.b, s.ambientColor[3] * m.a + e.a};
  PutFloats(kVsFloat, 1, global, 1);
  PutFloats(kPsFloat, 1, global, 1);
  return 0;
}

// A null `extra` counts as four zeros, so it compares equal to an explicit zero array. Vertex
// floats 11..13 and pixel floats 2..4 get diffuse, specular and (power, extra[0..2]). extra[3] is
// cached but not sent.
int SetCachedMaterialD3D9(const D3DMATERIAL9* material, const float* extra) {
  if (!HasDevice()) return 0;
  if (material == nullptr) return -1;
  float extension[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (extra != nullptr) std::memcpy(extension, extra, sizeof extension);
  D3D9StateCache& s = D3D9State;
  if (std::memcmp(&s.material, material, sizeof *material) == 0 &&
      std::memcmp(s.materialExtra, extension, sizeof extension) == 0 && !Forced()) {
    return 0;
  }
  Flush();
  if (Failed(Direct3DDevice9SetMaterial(material))) return -1;
  s.material = *material;
  std::memcpy(s.materialExtra, extension, sizeof extension);
  float values[3][4];
  PutColor(values[0], material->Diffuse);
  PutColor(values[1], material->Specular);
  values[2][0] = material->Power;
  values[2][1] = extension[0];
  values[2][2] = extension[1];
  values[2][3] = extension[2];
  PutFloats(kVsFloat, 11, &values[0][0], 3);
  PutFloats(kPsFloat, 2, &values[0][0], 3);
  UpdateLightingConstantsD3D9();
  s.stateDirty = 1;
  return 0;
}

// ---- samplers -------------------------------------------------------------------------

int SetCachedDrawModeD3D9(int mode) {
  // Mode 0 is point filtering, 1 is linear, and 2 is anisotropic minification with linear
  // magnification and mipmaps; other modes answer -1. All D3D9_STAGE_NUM stages are compared. When
  // they all match, only the mode number is recorded. Otherwise each differing filter is sent, and
  // the answer is -1 if any refused.
  if (!HasDevice()) return -1;
  int mag = 0, min = 0, mip = 0;
  switch (mode) {
    case 0: mag = min = mip = D3DTEXF_POINT; break;
    case 1: mag = min = mip = D3DTEXF_LINEAR; break;
    case 2: mag = D3DTEXF_LINEAR; min = D3DTEXF_ANISOTROPIC; mip = D3DTEXF_LINEAR; break;
    default: return -1;
  }
  D3D9StateCache& s = D3D9State;
  // Every stage the cache keeps: the stages in use never pass sixteen.
  const int count = D3D9_STAGE_NUM;
  bool same = !Forced();
  for (int j = 0; j < count && same; ++j) {
    same = s.magFilter[j] == mag && s.minFilter[j] == min && s.mipFilter[j] == mip;
  }
  if (same) {
    s.drawModeD3D9 = mode;
    return 0;
  }
  Flush();
  int result = 0;
  for (int j = 0; j < count; ++j) {
    if (s.magFilter[j] != mag || Forced()) result |= SetSampler(s.magFilter[j], j, D3DSAMP_MAGFILTER, mag);
    if (s.minFilter[j] != min || Forced()) result |= SetSampler(s.minFilter[j], j, D3DSAMP_MINFILTER, min);
    if (s.mipFilter[j] != mip || Forced()) result |= SetSampler(s.mipFilter[j], j, D3DSAMP_MIPFILTER, mip);
  }
  s.drawModeD3D9 = mode;
  s.stateDirty = 1;
  return result != 0 ? -1 : 0;
}

// `kind` 16, 17 and 18 select the mag, min and mip filter. An unknown kind or out-of-range stage
// answers 0 quietly. A filter outside D3DTEXF_NONE..D3DTEXF_ANISOTROPIC answers -1.
int SetCachedSamplerFilterD3D9(int stage, int kind, int filter) {
  if (!HasDevice()) return 0;
  if (stage < 0 || stage >= D3D9_STAGE_NUM) return 0;
  D3D9StateCache& s = D3D9State;
  int* cached = nullptr;
  D3DSAMPLERSTATETYPE type = D3DSAMP_MAGFILTER;
  switch (kind) {
    case 16: cached = &s.magFilter[stage]; type = D3DSAMP_MAGFILTER; break;
    case 17: cached = &s.minFilter[stage]; type = D3DSAMP_MINFILTER; break;
    case 18: cached = &s.mipFilter[stage]; type = D3DSAMP_MIPFILTER; break;
    default: return 0;
  }
  if (filter < static_cast<int>(D3DTEXF_NONE) || filter > static_cast<int>(D3DTEXF_ANISOTROPIC)) return -1;
  // Draw mode 3 marks per-stage filters and is set even when the filter is unchanged.
  // ReapplyDeviceStatesD3D9 then replays each stage's filters rather than a draw mode.
  s.drawModeD3D9 = 3;
  s.stateDirty = 1;
  if (*cached == filter && !Forced()) return 0;
  Flush();
  return SetSampler(*cached, stage, type, filter);
}

int SetCachedMaxAnisotropyD3D9(int value, int stage) {
  if (!HasDevice()) return 0;
  if (stage >= D3D9_STAGE_NUM) return -1;
  // Clamped to 1..device maximum, and a maximum below 2 counts as 1. For example, 16 on a device
  // with 8 becomes 8, and 0 becomes 1.
  const int deviceMax = D3D9Start.DeviceCaps.MaxAnisotropy > 1 ? static_cast<int>(D3D9Start.DeviceCaps.MaxAnisotropy) : 1;
  const int clamped = value < 1 ? 1 : (value > deviceMax ? deviceMax : value);
  D3D9StateCache& s = D3D9State;
  int first = stage;
  int last = stage;
  // Any negative stage means all stages, from 0 up to max(stagesInUse, 4) - 1 within the cache.
  // maxAnisotropyAll remembers the value; a single-stage call sets it to -1, since the stages may
  // then differ.
  if (stage < 0) {
    first = 0;
    last = (s.stagesInUse > 4 ? s.stagesInUse : 4) - 1;
    if (last >= D3D9_STAGE_NUM) last = D3D9_STAGE_NUM - 1;
    s.maxAnisotropyAll = clamped;
  } else {
    s.maxAnisotropyAll = -1;
  }
  bool same = !Forced();
  for (int j = first; j <= last && same; ++j) same = s.maxAnisotropy[j] == clamped;
  if (same) return 0;
  Flush();
  int result = 0;
  for (int j = first; j <= last; ++j) {
    if (s.maxAnisotropy[j] == clamped && !Forced()) continue;
    result |= SetSampler(s.maxAnisotropy[j], j, D3DSAMP_MAXANISOTROPY, clamped);
  }
  s.stateDirty = 1;
  return result != 0 ? -1 : 0;
}

// These three only bind the cache field and sampler state to SetAddressField.
int SetCachedTextureAddressUD3D9(int mode, int stage) {
  return SetAddressField(&D3D9StateCache::addressU, D3DSAMP_ADDRESSU, mode, stage);
}
int SetCachedTextureAddressVD3D9(int mode, int stage) {
  return SetAddressField(&D3D9StateCache::addressV, D3DSAMP_ADDRESSV, mode, stage);
}
int SetCachedTextureAddressWD3D9(int mode, int stage) {
  return SetAddressField(&D3D9StateCache::addressW, D3DSAMP_ADDRESSW, mode, stage);
}

// Repeats SetAddressField's checks so that a bad argument answers -1 before any of the three
// calls. The answer is -1 if any of U, V or W refused.
int SetCachedTextureAddressD3D9(int mode, int stage) {
  if (!HasDevice()) return 0;
  if (stage < -1 || stage >= D3D9_STAGE_NUM || !ValidAddress(mode)) return -1;
  const int u = SetCachedTextureAddressUD3D9(mode, stage);
  const int v = SetCachedTextureAddressVD3D9(mode, stage);
  const int w = SetCachedTextureAddressWD3D9(mode, stage);
  return u < 0 || v < 0 || w < 0 ? -1 : 0;
}

// Has no checks of its own, so each mode is checked by its own field's call, and the device test
// there answers 0.
int SetCachedTextureAddressUVWD3D9(int u, int v, int w, int stage) {
  const int ru = SetCachedTextureAddressUD3D9(u, stage);
  const int rv = SetCachedTextureAddressVD3D9(v, stage);
  const int rw = SetCachedTextureAddressWD3D9(w, stage);
  return ru < 0 || rv < 0 || rw < 0 ? -1 : 0;
}

// ---- shaders ------------------------------------------------------------------------

int SetCachedVertexShaderD3D9(IDirect3DVertexShader9* shader, int isLibraryShader) {
  // The comparison comes before the device test, so an unchanged shader answers 0 even without a
  // device. The library flag is updated either way. Only a user shader (flag 0) sets stateDirty.
  D3D9StateCache& s = D3D9State;
  if (s.vertexShader == shader && !Forced()) {
    s.vsIsLibraryShader = isLibraryShader;
    return 0;
  }
  if (!HasDevice()) return -1;
  if (Failed(Direct3DDevice9SetVertexShader(shader))) return -1;
  s.vertexShader = shader;
  s.vsIsLibraryShader = isLibraryShader;
  if (isLibraryShader == 0) s.stateDirty = 1;
  return 0;
}

int SetCachedPixelShaderD3D9(IDirect3DPixelShader9* shader, int isLibraryShader) {
  D3D9StateCache& s = D3D9State;
  if (s.pixelShader == shader && !Forced()) {
    s.psIsLibraryShader = isLibraryShader;
    return 0;
  }
  if (!HasDevice()) return -1;
  if (Failed(Direct3DDevice9SetPixelShader(shader))) return -1;
  s.pixelShader = shader;
  s.psIsLibraryShader = isLibraryShader;
  if (isLibraryShader == 0) s.stateDirty = 1;
  return 0;
}

int ResetCachedVertexShaderD3D9(int onlyUser) {
  D3D9StateCache& s = D3D9State;
  // With `onlyUser`, a library shader stays bound. Otherwise the device calls' results are not
  // checked, and the cache is cleared regardless. The declaration and FVF are cleared too, so the
  // next draw must bind its vertex input again.
  if (onlyUser != 0 && s.vsIsLibraryShader != 0 && !Forced()) return 0;
  if (!HasDevice()) return -1;
  if (s.vertexShader != nullptr || Forced()) Direct3DDevice9SetVertexShader(nullptr);
  if (s.vertexDeclaration != nullptr || Forced()) Direct3DDevice9SetVertexDeclaration(nullptr);
  s.vertexShader = nullptr;
  s.vertexDeclaration = nullptr;
  s.fvf = 0;
  s.vsIsLibraryShader = 0;
  s.stateDirty = 1;
  return 0;
}

int ResetCachedPixelShaderD3D9(int onlyUser) {
  D3D9StateCache& s = D3D9State;
  // The same rule as the vertex reset, without the vertex-input part.
  if (onlyUser != 0 && s.psIsLibraryShader != 0 && !Forced()) return 0;
  if (!HasDevice()) return -1;
  if (s.pixelShader != nullptr || Forced()) Direct3DDevice9SetPixelShader(nullptr);
  s.pixelShader = nullptr;
  s.psIsLibraryShader = 0;
  s.stateDirty = 1;
  return 0;
}

int SetVertexShaderByHandleD3D9(int shaderHandle) {
  if (!HasDevice()) return -1;
  // The record's kind must be 0 for a vertex shader (1 for a pixel shader), and device slot 0 must
  // hold the object. It is bound as a user shader, so stateDirty is set.
  const ShaderRecord* shader = LookupShaderRecord(shaderHandle, 0);
  if (shader == nullptr || shader->kind != 0 || shader->device.slots[0] == nullptr) return -1;
  return SetCachedVertexShaderD3D9(static_cast<IDirect3DVertexShader9*>(shader->device.slots[0]), 0);
}

int SetPixelShaderByHandleD3D9(int shaderHandle) {
  if (!HasDevice()) return -1;
  const ShaderRecord* shader = LookupShaderRecord(shaderHandle, 0);
  if (shader == nullptr || shader->kind != 1 || shader->device.slots[0] == nullptr) return -1;
  return SetCachedPixelShaderD3D9(static_cast<IDirect3DPixelShader9*>(shader->device.slots[0]), 0);
}

// ---- vertex input ----------------------------------------------------------------------

int SetCachedFvfD3D9(DWORD fvf) {
  if (!HasDevice()) return -1;
  D3D9StateCache& s = D3D9State;
  // Skips only when the same FVF is cached and no declaration is bound. A bound declaration is
  // unbound first, since the device would otherwise go on using it.
  if (s.fvf == fvf && s.vertexDeclaration == nullptr && !Forced()) return 0;
  if (s.vertexDeclaration != nullptr || Forced()) {
    if (Failed(Direct3DDevice9SetVertexDeclaration(nullptr))) return -1;
    s.vertexDeclaration = nullptr;
  }
  // An FVF of 0 is not sent, except when forcing, but it is still cached as 0.
  if (fvf != 0 || Forced()) {
    if (Failed(Direct3DDevice9SetFVF(fvf))) return -1;
  }
  s.fvf = fvf;
  return 0;
}

int SetCachedVertexDeclD3D9(IDirect3DVertexDeclaration9* declaration) {
  if (!HasDevice()) return -1;
  D3D9StateCache& s = D3D9State;
  if (s.vertexDeclaration != declaration || Forced()) {
    if (Failed(Direct3DDevice9SetVertexDeclaration(declaration))) return -1;
    s.vertexDeclaration = declaration;
  }
  // A declaration replaces the FVF on the device.
  s.fvf = 0;
  return 0;
}

int SetCachedVertexDeclByIndexD3D9(int tangent, int skinning, int texCoords) {
  if (!HasDevice()) return -1;
  if (tangent < 0 || tangent > 1 || skinning < 0 || skinning > 2 || texCoords < 0 || texCoords > 8) return -1;
  // For example, tangent 1, eight-bone skinning (2) and 3 coordinate sets give entry 27 + 18 + 3 =
  // 48. A null entry, one that was never made or was refused, answers -1.
  IDirect3DVertexDeclaration9* declaration = VertexDeclarationsD3D9.Table[tangent * 27 + skinning * 9 + texCoords];
  if (declaration == nullptr) return -1;
  return SetCachedVertexDeclD3D9(declaration);
}

int SetCachedIndexBufferD3D9(IDirect3DIndexBuffer9* buffer) {
  if (!HasDevice()) return -1;
  D3D9StateCache& s = D3D9State;
  if (s.indexBufferD3D9 == buffer && !Forced()) return 0;
  // A null buffer is not sent but is cached as null. A later call with any buffer, even the one
  // the device still holds, then differs and binds again.
  if (buffer != nullptr && Failed(Direct3DDevice9SetIndices(buffer))) return -1;
  s.indexBufferD3D9 = buffer;
  return 0;
}

int SetCachedVertexBufferD3D9(IDirect3DVertexBuffer9* buffer, UINT stride) {
  if (!HasDevice()) return -1;
  D3D9StateCache& s = D3D9State;
  if (s.vertexBufferD3D9 == buffer && s.vertexStrideD3D9 == stride && !Forced()) return 0;
  // Always stream 0 at offset 0. A null buffer is cached without a device call, as with the index
  // buffer.
  if (buffer != nullptr && Failed(Direct3DDevice9SetStreamSource(0, buffer, 0, stride))) return -1;
  s.vertexBufferD3D9 = buffer;
  s.vertexStrideD3D9 = stride;
  return 0;
}

// ---- texture stages and transforms ----------------------------------------------------------

int ResetTexCoordIndicesD3D9() {
  if (!HasDevice()) return 0;
  D3D9StateCache& s = D3D9State;
  int result = 0;
  // Each device stage j reads coordinate set j. A refusal marks -1 and leaves that stage's cache
  // entry, and the loop goes on.
  for (int j = 0; j < DeviceStageCount(); ++j) {
    if (s.stages[j].texCoordIndex == j && !Forced()) continue;
    if (Failed(Direct3DDevice9SetTextureStageState(static_cast<DWORD>(j), D3DTSS_TEXCOORDINDEX,
                                                   static_cast<DWORD>(j)))) {
      result = -1;
      continue;
    }
    s.stages[j].texCoordIndex = j;
  }
  return result;
}

int SetCachedTextureTransformD3D9(int use, const D3DMATRIX* matrix, int stage) {
  if (!HasDevice()) return 0;
  // Only `use` == 1 switches the transform on; 2 counts as off. COUNT3 passes three transformed
  // coordinates.
  const int on = use == 1 ? 1 : 0;
  if (on != 0 && matrix == nullptr) return -1;
  D3D9StateCache& s = D3D9State;
  const DWORD flags = on != 0 ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE;
  int result = 0;
  // For all stages there is no comparison: flags go to every device stage, and when on, the matrix
  // goes to the first four texture transforms only. Each refusal marks -1 and is skipped.
  if (stage == -1) {
    Flush();
    for (int j = 0; j < DeviceStageCount(); ++j) {
      if (Failed(Direct3DDevice9SetTextureStageState(static_cast<DWORD>(j), D3DTSS_TEXTURETRANSFORMFLAGS, flags))) {
        result = -1;
        continue;
      }
      s.texTransformFlags[j] = static_cast<int>(flags);
    }
    if (on != 0) {
      for (int j = 0; j < 4; ++j) {
        const auto state = static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + j);
        if (Failed(Direct3DDevice9SetTransform(state, matrix))) {
          result = -1;
          continue;
        }
        s.texTransform[j] = *matrix;
      }
    }
    s.stateDirty = 1;
    return result;
  }
  if (stage < 0 || stage >= DeviceStageCount()) return -1;
  // Switching off a stage already off (DISABLE is 0) costs nothing. Switching on always sends
  // again, since the matrix is not compared.
  if (on == 0 && s.texTransformFlags[stage] == 0 && !Forced()) return 0;
  Flush();
  if (Failed(Direct3DDevice9SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, flags))) {
    return -1;
  }
  s.texTransformFlags[stage] = static_cast<int>(flags);
  // Only the first eight stages have a texture transform of their own.
  if (on != 0 && stage < 8) {
    const auto state = static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage);
    if (Failed(Direct3DDevice9SetTransform(state, matrix))) return -1;
    s.texTransform[stage] = *matrix;
  }
  s.stateDirty = 1;
  return 0;
}

// ---- targets, viewport and scissor ------------------------------------------------------------

int SetCachedScissorRectD3D9(const RECT* rect) {
  if (!HasDevice()) return -1;
  if (rect == nullptr) return -1;
  D3D9StateCache& s = D3D9State;
  // The RECT is compared byte for byte. The flush and EndSceneD3D9 come before the device call, so
  // queued draws land under the old rectangle.
  if (std::memcmp(&s.scissorRect, rect, sizeof *rect) == 0 && !Forced()) return 0;
  Flush();
  EndSceneD3D9();
  if (Failed(Direct3DDevice9SetScissorRect(rect))) return -1;
  s.scissorRect = *rect;
  s.stateDirty = 1;
  return 0;
}

int SetCachedViewportD3D9(const D3DVIEWPORT9* viewport) {
  if (!HasDevice()) return -1;
  if (viewport == nullptr) return -1;
  D3D9StateCache& s = D3D9State;
  const D3DVIEWPORT9& old = s.viewportD3D9;
  // Only X, Y, Width and Height are compared, so a call that changes only MinZ or MaxZ is skipped.
  if (old.X == viewport->X && old.Y == viewport->Y && old.Width == viewport->Width &&
      old.Height == viewport->Height && !Forced()) {
    return 0;
  }
  Flush();
  EndSceneD3D9();
  const HRESULT hr = Direct3DDevice9SetViewport(viewport);
  if (Failed(hr)) {
    // A refusal is logged with the HRESULT in hex, and the answer is whatever LogFormatted
    // returns; the cache is left alone.
    return LogFormatted(u"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
  }
  s.viewportD3D9 = *viewport;
  s.stateDirty = 1;
  return 0;
}

int SetViewportRectD3D9(int left, int top, int right, int bottom) {
  // Edges are left, top, exclusive right and bottom. For example, (10, 20, 110, 70) gives X 10, Y
  // 20, W 100, H 50 with depth 0..1. Negative or inverted edges answer -1; zero size passes.
  if (left < 0 || top < 0 || right < left || bottom < top) return -1;
  const D3DVIEWPORT9 viewport{static_cast<DWORD>(left), static_cast<DWORD>(top), static_cast<DWORD>(right - left),
                              static_cast<DWORD>(bottom - top), 0.0f, 1.0f};
  return SetCachedViewportD3D9(&viewport);
}

int SetCachedRenderTargetD3D9(IDirect3DSurface9* surface, int index) {
  if (!HasDevice()) return -1;
  if (index < 0 || index >= D3D9_RENDER_TARGET_NUM) return -1;
  D3D9StateCache& s = D3D9State;
  if (s.renderTargetSurface[index] == surface && !Forced()) return 0;
  Flush();
  if (Failed(Direct3DDevice9SetRenderTarget(static_cast<DWORD>(index), surface))) return -1;
  s.renderTargetSurface[index] = surface;
  // A new first target resets the device's viewport to the whole surface.
  D3DSURFACE_DESC desc{};
  // The device resets its viewport when target 0 changes, so the cache takes the surface size. If
  // GetDesc fails, the old viewport stays cached.
  if (index == 0 && surface != nullptr && !Failed(Direct3DSurface9GetDesc(surface, &desc))) {
    s.viewportD3D9 = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
  }
  s.stateDirty = 1;
  return 0;
}

// ---- matrices ---------------------------------------------------------------------------

int SetViewMatrixD3D9(const float* matrix4x4) {
  if (!HasDevice()) return 0;
  if (matrix4x4 == nullptr) return -1;
  const D3DMATRIX m = MatrixOf(matrix4x4);
  // There is no comparison or flush. The constants are written even when the device refused:
  // vertex floats 6..9 get the transposed view, and all six light placements are transformed under
  // the new view.
  const int result = Failed(Direct3DDevice9SetTransform(D3DTS_VIEW, &m)) ? -1 : 0;
  PutMatrix(6, matrix4x4);
  for (int i = 0; i < 6; ++i) PutLightPlacement(i, matrix4x4);
  return result;
}

int SetWorldMatrixD3D9(const float* matrix4x4) {
  if (!HasDevice()) return 0;
  if (matrix4x4 == nullptr) return -1;
  const D3DMATRIX m = MatrixOf(matrix4x4);
  // The same as the view, into vertex floats 94..97 and with no lights to move.
  const int result = Failed(Direct3DDevice9SetTransform(D3DTS_WORLDMATRIX(0), &m)) ? -1 : 0;
  PutMatrix(94, matrix4x4);
  return result;
}

// ---- whole-state operations ---------------------------------------------------------------

int ApplyBaseRenderStatesD3D9() {
  // Device calls go on after a refusal; any refusal only turns the answer to -1. Only U and V
  // addressing of stages 0..3 are re-sent from the cache.
  if (!HasDevice()) return -1;
  D3D9StateCache& s = D3D9State;
  Flush();
  int result = 0;
  auto check = [&result](HRESULT hr) {
    if (Failed(hr)) result = -1;
  };
  for (int j = 0; j < 4; ++j) {
    const auto stage = static_cast<DWORD>(j);
    check(Direct3DDevice9SetSamplerState(stage, D3DSAMP_ADDRESSU, static_cast<DWORD>(s.addressU[j])));
    check(Direct3DDevice9SetSamplerState(stage, D3DSAMP_ADDRESSV, static_cast<DWORD>(s.addressV[j])));
  }
  // Stages 1 and 2 read the second coordinate set (a blend graph's), 0 and
  // 3 the first.
  static constexpr int kTexCoordIndex[4] = {0, 1, 1, 0};
  for (int j = 0; j < 4; ++j) {
    if (Failed(Direct3DDevice9SetTextureStageState(static_cast<DWORD>(j), D3DTSS_TEXCOORDINDEX,
                                                   static_cast<DWORD>(kTexCoordIndex[j])))) {
      result = -1;
      continue;
    }
    s.stages[j].texCoordIndex = kTexCoordIndex[j];
  }
  // When D3D9Start.TssArgTemp is set, stages 0..3 write their results to the current register, and
  // the cache records resultToTemp = 0.
  if (D3D9Start.TssArgTemp != 0) {
    for (int j = 0; j < 4; ++j) {
      if (Failed(Direct3DDevice9SetTextureStageState(static_cast<DWORD>(j), D3DTSS_RESULTARG, D3DTA_CURRENT))) {
        result = -1;
        continue;
      }
      s.stages[j].resultToTemp = 0;
    }
  }
  check(Direct3DDevice9SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(s.shadeMode)));
  check(Direct3DDevice9SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(s.lightingEnable)));
  // Culling goes to none in both device and cache. Dithering goes off without a cache entry.
  if (Failed(Direct3DDevice9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE))) {
    result = -1;
  } else {
    s.cullMode = 0;
  }
  check(Direct3DDevice9SetRenderState(D3DRS_DITHERENABLE, 0));
  // Register 0 of each float kind gets its fixed values in area 0: vertex (0, 1, 0, 0), pixel (0,
  // 0.5, 1, 2).
  const float vsBase[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const float psBase[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  PutFloats(kVsFloat, 0, vsBase, 1);
  PutFloats(kPsFloat, 0, psBase, 1);
  // All shaders and the declaration are unbound, and the cache is cleared to match, so the next
  // draw binds its own.
  check(Direct3DDevice9SetVertexShader(nullptr));
  check(Direct3DDevice9SetVertexDeclaration(nullptr));
  check(Direct3DDevice9SetPixelShader(nullptr));
  s.vertexShader = nullptr;
  s.vertexDeclaration = nullptr;
  s.pixelShader = nullptr;
  s.vsIsLibraryShader = s.psIsLibraryShader = 0;
  // The buffers are bound again by the next draw that uses them.
  s.vertexBufferD3D9 = nullptr;
  s.vertexStrideD3D9 = 0;
  s.indexBufferD3D9 = nullptr;
  s.stateDirty = 1;
  return result;
}

int ReapplyDeviceStatesD3D9() {
  if (!HasDevice()) return 0;
  D3D9StateCache& s = D3D9State;
  // The force switch covers the whole replay: each setter below bypasses its comparison, and Flush
  // stays quiet. Individual failures are not collected; the answer is always 0.
  s.forceApply = 1;
  SetCachedFogEnableD3D9(s.fogEnable);
  // A viewport never set has no size: the device keeps its own.
  if (s.viewportD3D9.Width != 0 && s.viewportD3D9.Height != 0) {
    const D3DVIEWPORT9 viewport = s.viewportD3D9;
    SetCachedViewportD3D9(&viewport);
  }
  const RECT scissor = s.scissorRect;
  SetCachedScissorRectD3D9(&scissor);
  // Texture 0 is the draw texture. The stage cache records it only when the device accepted it.
  if (Direct3DDevice9SetTexture(0, s.drawTexture) >= 0) s.stages[0].texture = s.drawTexture;
  ApplyBaseRenderStatesD3D9();
  // Modes 0..2 replay as a draw mode. Mode 3, or anything else, replays each stage's own mag, min
  // and mip filter.
  if (s.drawModeD3D9 >= 0 && s.drawModeD3D9 <= 2) {
    SetCachedDrawModeD3D9(s.drawModeD3D9);
  } else {
    // Filters chosen stage by stage: each stage's own.
    for (int j = 0; j < D3D9_STAGE_NUM; ++j) {
      SetCachedSamplerFilterD3D9(j, 16, s.magFilter[j]);
      SetCachedSamplerFilterD3D9(j, 17, s.minFilter[j]);
      SetCachedSamplerFilterD3D9(j, 18, s.mipFilter[j]);
    }
  }
  // The stage path, then the shader path: a new device learns both the
  // stage states and the pixel shader of the current draw settings.
  ApplyBlendStagesD3D9(nullptr, 0, 0, 0);
  ApplyBlendStagesD3D9(nullptr, 0, 0, 1);
  SetCachedZEnableD3D9(s.zEnable);
  SetCachedZWriteEnableD3D9(s.zWriteEnable);
  // The z function, fill mode and shade mode are replayed only when nonzero: their setters refuse
  // 0, which a cleared cache holds.
  if (s.zFunc != 0) SetCachedZFuncD3D9(s.zFunc);
  SetCachedDepthBiasD3D9(s.depthBias);
  if (s.fillMode != 0) SetCachedFillModeD3D9(s.fillMode);
  SetCachedCullModeD3D9(s.cullMode);
  if (s.shadeMode != 0) SetCachedShadeModeD3D9(s.shadeMode);
  // Copies are passed, so the setter's copy into s.material and its memcpy into s.materialExtra
  // never have the same source and destination.
  const D3DMATERIAL9 material = s.material;
  float extra[4];
  std::memcpy(extra, s.materialExtra, sizeof extra);
  SetCachedMaterialD3D9(&material, extra);
  SetCachedSpecularEnableD3D9(s.specularEnable);
  SetCachedDiffuseSourceD3D9(s.diffuseFromVertex);
  SetCachedSpecularSourceD3D9(s.specularFromVertex);
  // The rest of what a new device has lost: addressing and anisotropy of
  // every stage, fog, lighting and the lights.
  for (int j = 0; j < D3D9_STAGE_NUM; ++j) {
    if (ValidAddress(s.addressU[j])) SetCachedTextureAddressUD3D9(s.addressU[j], j);
    if (ValidAddress(s.addressV[j])) SetCachedTextureAddressVD3D9(s.addressV[j], j);
    if (ValidAddress(s.addressW[j])) SetCachedTextureAddressWD3D9(s.addressW[j], j);
    // Anisotropy goes straight through SetSampler, with no clamp or comparison, for stages holding
    // at least 1.
    if (s.maxAnisotropy[j] >= 1) SetSampler(s.maxAnisotropy[j], j, D3DSAMP_MAXANISOTROPY, s.maxAnisotropy[j]);
  }
  SetCachedFogVertexModeD3D9(s.fogMode);
  SetCachedFogColorD3D9(s.fogColor);
  SetCachedFogDensityD3D9(s.fogDensity);
  SetCachedFogStartEndD3D9(s.fogStart, s.fogEnd);
  SetCachedLightingEnableD3D9(s.lightingEnable);
  for (int i = 0; i < D3D9_CACHED_LIGHT_NUM; ++i) {
    // Only lights with a record are replayed, each enabled after its record is set. Disabled
    // lights are not disabled explicitly.
    if (s.lights[i].Type == 0) continue;
    const D3DLIGHT9 light = s.lights[i];
    SetCachedLightD3D9(i, &light);
    if (s.lightEnable[i] != 0) SetCachedLightEnableD3D9(i, 1);
  }
  // The ambient colour is replayed from its float cache through the ARGB round trip.
  SetCachedAmbientD3D9(CachedAmbientArgbD3D9());
  for (int kind = 0; kind < ShaderConstantKindCountD3D9; ++kind) {
    // Each kind's whole register range is sent from the owners (zeros where none). This refreshes
    // the device mirror too.
    UploadShaderConstantsD3D9(&ShaderConstantsD3D9, kind, 0, nullptr, ShaderConstantCapacityD3D9[kind]);
  }
  s.forceApply = 0;
  return 0;
}

// ---- start-up defaults ------------------------------------------------------------------

int SetDefaultDeviceStatesD3D9() {
  if (!HasDevice()) return -1;
  D3D9StateCache& s = D3D9State;
  DrawSettingsInfo& d = DrawSettings;
  // The filters of the draw mode the cache held so far.
  int mag = D3DTEXF_POINT, min = D3DTEXF_POINT, mip = D3DTEXF_POINT;
  if (s.drawModeD3D9 == 1) {
    mag = min = mip = D3DTEXF_LINEAR;
  } else if (s.drawModeD3D9 == 2) {
    mag = min = D3DTEXF_ANISOTROPIC;
    mip = D3DTEXF_LINEAR;
  }
  int magFilter[D3D9_STAGE_NUM], minFilter[D3D9_STAGE_NUM], mipFilter[D3D9_STAGE_NUM];
  for (int j = 0; j < D3D9_STAGE_NUM; ++j) {
    // An address mode the front end never chose clamps.
    if (d.addressU[j] == 0) d.addressU[j] = D3DTADDRESS_CLAMP;
    if (d.addressV[j] == 0) d.addressV[j] = D3DTADDRESS_CLAMP;
    if (d.addressW[j] == 0) d.addressW[j] = D3DTADDRESS_CLAMP;
    const auto stage = static_cast<DWORD>(j);
    // None of the start-up device calls here are checked.
    Direct3DDevice9SetSamplerState(stage, D3DSAMP_ADDRESSU, static_cast<DWORD>(d.addressU[j]));
    Direct3DDevice9SetSamplerState(stage, D3DSAMP_ADDRESSV, static_cast<DWORD>(d.addressV[j]));
    Direct3DDevice9SetSamplerState(stage, D3DSAMP_ADDRESSW, static_cast<DWORD>(d.addressW[j]));
    Direct3DDevice9SetSamplerState(stage, D3DSAMP_MAGFILTER, static_cast<DWORD>(mag));
    Direct3DDevice9SetSamplerState(stage, D3DSAMP_MINFILTER, static_cast<DWORD>(min));
    Direct3DDevice9SetSamplerState(stage, D3DSAMP_MIPFILTER, static_cast<DWORD>(mip));
    magFilter[j] = mag;
    minFilter[j] = min;
    mipFilter[j] = mip;
  }
  // The four vertex texture samplers are set up directly; the cache keeps no entry for them.
  for (DWORD v = D3DVERTEXTEXTURESAMPLER0; v <= D3DVERTEXTEXTURESAMPLER3; ++v) {
    Direct3DDevice9SetSamplerState(v, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Direct3DDevice9SetSamplerState(v, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    Direct3DDevice9SetSamplerState(v, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    Direct3DDevice9SetSamplerState(v, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    Direct3DDevice9SetSamplerState(v, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    Direct3DDevice9SetSamplerState(v, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  Direct3DDevice9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  Direct3DDevice9SetRenderState(D3DRS_LIGHTING, 1);
  Direct3DDevice9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  Direct3DDevice9SetRenderState(D3DRS_DITHERENABLE, 0);
  Direct3DDevice9SetRenderState(D3DRS_SPECULARENABLE, 1);
  Direct3DDevice9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  Direct3DDevice9SetRenderState(D3DRS_NORMALIZENORMALS, 1);
  Direct3DDevice9SetRenderState(D3DRS_FOGENABLE, 0);
  Direct3DDevice9SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  Direct3DDevice9SetRenderState(D3DRS_FOGCOLOR, 0);
  Direct3DDevice9SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
  Direct3DDevice9SetRenderState(D3DRS_FOGEND, FloatBits(1.0f));

  D3DMATERIAL9 material{};
  // The device's material is read before the cache is reset, and kept.
  Direct3DDevice9GetMaterial(&material);
  // Everything not restored below goes back to its default; the filters and address modes come
  // from the locals and DrawSettings.
  s = D3D9StateCache{};
  s.material = material;
  std::memcpy(s.magFilter, magFilter, sizeof magFilter);
  std::memcpy(s.minFilter, minFilter, sizeof minFilter);
  std::memcpy(s.mipFilter, mipFilter, sizeof mipFilter);
  for (int j = 0; j < D3D9_STAGE_NUM; ++j) {
    s.addressU[j] = d.addressU[j];
    s.addressV[j] = d.addressV[j];
    s.addressW[j] = d.addressW[j];
    s.maxAnisotropy[j] = 1;
  }
  s.maxAnisotropyAll = 1;
  // Mode 3 (per-stage filters) is recorded, since the filters came from the earlier mode.
  s.drawModeD3D9 = 3;
  // The render states given to the device above, and its own starting values.
  s.cullMode = 0;
  s.lightingEnable = 1;
  s.shadeMode = D3DSHADE_FLAT;
  s.specularEnable = 1;
  s.fogMode = D3DFOG_NONE;
  s.fogEnd = 1.0f;
  s.fogDensity = 1.0f;
  s.zFunc = D3DCMP_LESSEQUAL;
  s.fillMode = D3DFILL_SOLID;
  // highestLight -1 means no light is enabled.
  s.highestLight = -1;
  s.drawAlphaTestFunc = -1;
  const auto width = static_cast<DWORD>(GraphicsSystem.screenWidth);
  const auto height = static_cast<DWORD>(GraphicsSystem.screenHeight);
  // The viewport and scissor cover the screen size from GraphicsSystem.
  s.viewportD3D9 = D3DVIEWPORT9{0, 0, width, height, 0.0f, 1.0f};
  s.scissorRect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  // The back buffer is cached as target 0 only when the device accepted it.
  if (D3D9Start.BackBuffer != nullptr && !Failed(Direct3DDevice9SetRenderTarget(0, D3D9Start.BackBuffer))) {
    s.renderTargetSurface[0] = D3D9Start.BackBuffer;
  }
  s.stateDirty = 1;
  return 0;
}

// Drops only the pointers to device objects: textures, targets, declaration, shaders and buffers,
// plus the FVF. It makes no device calls and no releases, and leaves the render states. The next
// setter then sees null and binds again.
int ForgetD3D9StateObjects() {
  D3D9StateCache& s = D3D9State;
  s.drawTexture = nullptr;
  s.blendTexture = nullptr;
  for (D3D9StageRecord& stage : s.stages) stage.texture = nullptr;
  for (IDirect3DSurface9*& target : s.renderTargetSurface) target = nullptr;
  s.fvf = 0;
  s.vertexDeclaration = nullptr;
  s.vertexShader = nullptr;
  s.pixelShader = nullptr;
  s.vsIsLibraryShader = s.psIsLibraryShader = 0;
  s.indexBufferD3D9 = nullptr;
  s.vertexBufferD3D9 = nullptr;
  s.vertexStrideD3D9 = 0;
  return 0;
}

// ---- the use-index source -------------------------------------------------------------------

namespace {

// Zero-fills `in` first, then reads lights 0..5 from the cache. A light with no record reports
// type 0, which ComputeShaderUseIndexD3D9 refuses only when that light is enabled. The cache's own
// flags are normalised to 0 or 1.
int ReadShaderUseInputD3D9(ShaderUseInputD3D9* in) {
  if (in == nullptr) return -1;
  const D3D9StateCache& s = D3D9State;
  *in = ShaderUseInputD3D9{};
  in->LightingEnabled = s.lightingEnable != 0 ? 1 : 0;
  for (int i = 0; i < 6; ++i) {
    in->LightEnabled[i] = s.lightEnable[i] != 0 ? 1 : 0;
    in->LightType[i] = static_cast<int>(s.lights[i].Type);
  }
  in->FogEnabled = s.fogEnable != 0 ? 1 : 0;
  in->FogVertexMode = s.fogMode;
  // The front end's shadow-map slots and whether it draws into a shadow map.
  in->ShadowMapSet = MV1ShadowMapsInUse();
  in->DrawingShadowMap = MV1DrawingIntoShadowMap();
  return 0;
}

}  // namespace

// Until this runs, RefreshShaderUseIndexD3D9 has no source and leaves the indexes as they are.
// Both world-matrix hooks go to the same setter. Always answers 0.
int InstallD3D9State() {
  D3D9ShaderServices.readShaderUseInput = ReadShaderUseInputD3D9;
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.setViewMatrixState = SetViewMatrixD3D9;
  b.setWorldMatrixState = SetWorldMatrixD3D9;
  b.setWorldMatrix = SetWorldMatrixD3D9;
  b.setLightingEnable = SetCachedLightingEnableD3D9;
  return 0;
}

}  // namespace MdLib
