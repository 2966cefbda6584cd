// The Direct3D 11 back end's built-in shaders: unpacking of the code blobs,
// the shader objects, the input layouts, the simple-transfer objects and the
// brightness volume texture. Every table starts zeroed; the start-up fills
// them and the end empties them again.
#include "D3D11/MdGraphicsD3D11Shader.h"

#include <cstring>
#include <initializer_list>

#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphicsHwLightCombo.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "D3D11/MdModelD3D11.h"

namespace MdLib {

// The six tables are namespace-scope objects, so they start with every pointer null and every flag
// 0. The guards below depend on that: Built, BaseSetup and Normal3DSetup, and the null checks in
// InitStretchRectD3D11 and StretchRectD3D11.
ShaderCodeD3D11Info ShaderCodeD3D11;
ShaderObjectsD3D11Info ShaderObjectsD3D11;
InputLayoutsD3D11Info InputLayoutsD3D11;
LightComboTablesD3D11Info LightComboTablesD3D11;
StretchRectObjectsD3D11Info StretchRectObjectsD3D11;
BrightnessVolumeD3D11Info BrightnessVolumeD3D11;

namespace {

// Short names that keep the element tables below on one line each; kF4 takes 16 bytes, kF3 12, kF2
// 8 and kC 4.
constexpr D3D11_INPUT_CLASSIFICATION kPerVertex = D3D11_INPUT_PER_VERTEX_DATA;
constexpr DXGI_FORMAT kF4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr DXGI_FORMAT kF3 = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr DXGI_FORMAT kF2 = DXGI_FORMAT_R32G32_FLOAT;
constexpr DXGI_FORMAT kC = DXGI_FORMAT_R8G8B8A8_UNORM;

}  // namespace

// One row per base vertex shader type, with byte offsets packed back to back. Row 2, for example,
// has POSITION float4 at 0, COLOR0 at 16, COLOR1 at 20, TEXCOORD0 at 24 and TEXCOORD1 at 32, a
// 40-byte vertex. Unused slots of a row stay zeroed, so their null SemanticName ends the count in
// CreateBaseInputLayoutsD3D11. The table is not const because that function rewrites every COLOR
// format.
D3D11_INPUT_ELEMENT_DESC BaseInputElementsD3D11[BASE_VERTEX_SHADER_NUM][BASE_INPUT_ELEMENT_MAX] = {
    {{"POSITION", 0, kF4, 0, 0, kPerVertex, 0}, {"COLOR", 0, kC, 0, 16, kPerVertex, 0}},
    {{"POSITION", 0, kF4, 0, 0, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 16, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 20, kPerVertex, 0}},
    {{"POSITION", 0, kF4, 0, 0, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 16, kPerVertex, 0},
     {"COLOR", 1, kC, 0, 20, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 24, kPerVertex, 0},
     {"TEXCOORD", 1, kF2, 0, 32, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0}, {"COLOR", 0, kC, 0, 12, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 12, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 16, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0},
     {"NORMAL", 0, kF3, 0, 12, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 24, kPerVertex, 0},
     {"COLOR", 1, kC, 0, 28, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 32, kPerVertex, 0},
     {"TEXCOORD", 1, kF2, 0, 40, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0},
     {"POSITION", 1, kF4, 0, 12, kPerVertex, 0},
     {"NORMAL", 0, kF3, 0, 28, kPerVertex, 0},
     {"TANGENT", 0, kF3, 0, 40, kPerVertex, 0},
     {"BINORMAL", 0, kF3, 0, 52, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 64, kPerVertex, 0},
     {"COLOR", 1, kC, 0, 68, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 72, kPerVertex, 0},
     {"TEXCOORD", 1, kF2, 0, 80, kPerVertex, 0}},
};

// A float2 position and two float2 texture coordinates make a 24-byte vertex, which is the 6
// floats per corner and the stride of 24 that StretchRectD3D11 writes when no custom vertices are
// given.
const D3D11_INPUT_ELEMENT_DESC SimpleTransferInputElementsD3D11[3] = {
    {"POSITION", 0, kF2, 0, 0, kPerVertex, 0},
    {"TEXCOORD", 0, kF2, 0, 8, kPerVertex, 0},
    {"TEXCOORD", 1, kF2, 0, 16, kPerVertex, 0},
};

// A float2 position and eight float2 texture coordinates make a 72-byte vertex, which matches the
// 18 floats per corner of the custom-vertex path in StretchRectD3D11.
const D3D11_INPUT_ELEMENT_DESC SimpleTransfer8InputElementsD3D11[9] = {
    {"POSITION", 0, kF2, 0, 0, kPerVertex, 0},  {"TEXCOORD", 0, kF2, 0, 8, kPerVertex, 0},
    {"TEXCOORD", 1, kF2, 0, 16, kPerVertex, 0}, {"TEXCOORD", 2, kF2, 0, 24, kPerVertex, 0},
    {"TEXCOORD", 3, kF2, 0, 32, kPerVertex, 0}, {"TEXCOORD", 4, kF2, 0, 40, kPerVertex, 0},
    {"TEXCOORD", 5, kF2, 0, 48, kPerVertex, 0}, {"TEXCOORD", 6, kF2, 0, 56, kPerVertex, 0},
    {"TEXCOORD", 7, kF2, 0, 64, kPerVertex, 0},
};


// ---- unpacking ------------------------------------------------------------------------

int SetupLightComboTablesD3D11() {
  // Builds the three light-combination tables only once; Built is set at the end, so a second call
  // returns at once. Each table maps a packed key of light kinds to a dense number, and each List
  // table maps that number back to the kinds.
  LightComboTablesD3D11Info& t = LightComboTablesD3D11;
  if (t.Built) return 0;
  int number = 0;
  ForEachLightCombo(6, 3, [&](const int* k) {
    // The six kinds, each 0..3, are read as base-4 digits. For example, {1,0,0,0,0,2} gives 1*1024
    // + 2 = 1026. The number is the combination's position in the order the callback receives
    // them.
    const int index = ((((k[0] * 4 + k[1]) * 4 + k[2]) * 4 + k[3]) * 4 + k[4]) * 4 + k[5];
    t.LightCombo6[index] = static_cast<std::uint16_t>(number);
    for (int i = 0; i < 6; ++i) t.LightCombo6List[number][i] = static_cast<std::uint8_t>(k[i]);
    ++number;
  });
  number = 0;
  ForEachLightCombo(3, 3, [&](const int* k) {
    // Three base-4 digits. For example, {2,1,3} gives (2*4+1)*4+3 = 39.
    t.LightCombo3[(k[0] * 4 + k[1]) * 4 + k[2]] = static_cast<std::uint16_t>(number);
    for (int i = 0; i < 3; ++i) t.LightCombo3List[number][i] = static_cast<std::uint8_t>(k[i]);
    ++number;
  });
  number = 0;
  ForEachLightCombo(3, 2, [&](const int* m) {
    // Here the digits are base 3 (values 0..2). The list stores digit 2 as 3, the kind that
    // ReduceLightKindD3D11 turns into 2. For example, {2,0,1} sits at index 19 and is listed as
    // {3,0,1}.
    t.LightCombo3NoSpot[m[0] * 9 + m[1] * 3 + m[2]] = static_cast<std::uint16_t>(number);
    for (int i = 0; i < 3; ++i) t.LightCombo3NoSpotList[number][i] = static_cast<std::uint8_t>(m[i] == 2 ? 3 : m[i]);
    ++number;
  });
  t.Built = 1;
  return 0;
}

// Maps kind 0 to 0, kind 3 to 2 and every other value to 1. This gives the base-3 digit that
// LightCombo3NoSpot is indexed by.
int ReduceLightKindD3D11(int kind) { return kind == 0 ? 0 : kind == 3 ? 2 : 1; }

// Returns 1 on success and 0 on failure, unlike the 0/-1 of most functions here. Each later step
// runs only when the one before produced an image. The base table comes first, then the RGBA-mix
// table, then the filter archive.
int SetupShaderCodeD3D11() {
  ShaderCodeD3D11Info& c = ShaderCodeD3D11;
  if (c.BaseSetup) return 1;
  SetupLightComboTablesD3D11();
  c.BaseImage = UnpackShaderCodeTable(BaseShaderBlobD3D11, BaseShaderBlobD3D11Size, &c.BaseDecoded,
                                      BASE_SHADER_CODE_NUM, c.Base);
  c.RgbaMixImage = c.BaseImage == nullptr ? nullptr
                                          : UnpackShaderCodeTable(RgbaMixShaderBlobD3D11, RgbaMixShaderBlobD3D11Size,
                                                                  &c.RgbaMixDecoded, RGBA_MIX_SHADER_CODE_NUM,
                                                                  c.RgbaMix);
  if (c.RgbaMixImage != nullptr) {
    OpenShaderArchiveBlob(FilterShaderArchiveBlobD3D11, FilterShaderArchiveBlobD3D11Size, &c.FilterArchiveDecoded,
                          &c.FilterArchiveImage, &c.FilterArchive, &c.FilterArchiveOpen);
  }
  // FilterArchiveOpen can only become set when all three steps ran, so this one test covers a
  // failure at any step. The cleanup then frees whatever part did succeed.
  if (!c.FilterArchiveOpen) {
    TerminateShaderCodeD3D11();
    return 0;
  }
  c.BaseSetup = 1;
  return 1;
}

// Works on a partly built state, since a failed SetupShaderCodeD3D11 calls it. The entry tables
// are zeroed, so no Code pointer into a freed image survives. Always returns 1.
int TerminateShaderCodeD3D11() {
  ShaderCodeD3D11Info& c = ShaderCodeD3D11;
  FreeShaderBlock(&c.BaseImage);
  std::memset(c.Base, 0, sizeof c.Base);
  FreeShaderBlock(&c.RgbaMixImage);
  std::memset(c.RgbaMix, 0, sizeof c.RgbaMix);
  // The archive is released only while its open flag is set; the flag is then cleared either way.
  if (c.FilterArchiveOpen) ReleaseAndClearArchive(&c.FilterArchive);
  c.FilterArchiveOpen = 0;
  FreeShaderBlock(&c.FilterArchiveImage);
  c.BaseSetup = 0;
  return 1;
}

// GraphTypeLock is held for the whole call, so unpacking the Normal3D set and testing
// Normal3DSetup cannot interleave with another caller. The set is unpacked apart from the base
// code and only on demand.
int SetupNormal3DShaderCodeD3D11() {
  GraphTypeLock held;
  ShaderCodeD3D11Info& c = ShaderCodeD3D11;
  if (c.Normal3DSetup) return 1;
  SetupLightComboTablesD3D11();
  c.Normal3DImage = UnpackShaderCodeTable(Normal3DShaderBlobD3D11, Normal3DShaderBlobD3D11Size, &c.Normal3DDecoded,
                                    NORMAL3D_SHADER_CODE_NUM, c.Normal3D);
  // Normal3DSetup stays 0 on failure, so the next call tries to unpack again.
  if (c.Normal3DImage == nullptr) return 0;
  c.Normal3DSetup = 1;
  return 1;
}

int TerminateNormal3DShaderCodeD3D11() {
  GraphTypeLock held;
  ShaderCodeD3D11Info& c = ShaderCodeD3D11;
  // Runs under the same lock as the setup, so it cannot free the image while a setup is filling
  // the table.
  FreeShaderBlock(&c.Normal3DImage);
  std::memset(c.Normal3D, 0, sizeof c.Normal3D);
  c.Normal3DSetup = 0;
  return 1;
}

// ---- shader objects ---------------------------------------------------------------------

namespace {

// Clears the out pointer first, so the caller sees null on every failure. An entry with no code or
// size 0 is refused without calling the device.
HRESULT MakeShader(const ShaderCodeEntryD3D11& entry, ID3D11VertexShader** shader) {
  *shader = nullptr;
  if (entry.Code == nullptr || entry.Size == 0) return E_INVALIDARG;
  return D3D11DeviceCreateVertexShaderASync(entry.Code, entry.Size, shader, 0);
}

HRESULT MakeShader(const ShaderCodeEntryD3D11& entry, ID3D11PixelShader** shader) {
  *shader = nullptr;
  if (entry.Code == nullptr || entry.Size == 0) return E_INVALIDARG;
  return D3D11DeviceCreatePixelShaderASync(entry.Code, entry.Size, nullptr, shader, 0);
}

// Creates count objects from consecutive entries; the number of the first
// that fails, or -1 when all were made.
template <typename Shader>
int MakeShaders(const ShaderCodeEntryD3D11* entries, Shader** objects, int count) {
  // Stops at the first failure, including an S_OK that left the object null. Objects made before
  // that point stay in the array until ReleaseShaderObjectsD3D11 releases them.
  for (int i = 0; i < count; ++i) {
    if (MakeShader(entries[i], &objects[i]) != S_OK || objects[i] == nullptr) return i;
  }
  return -1;
}

// Releases the object and nulls the slot, so releasing an empty or already released slot does
// nothing.
void ReleaseShader(ID3D11VertexShader** shader) {
  if (*shader != nullptr) D3D11VertexShaderRelease(*shader);
  *shader = nullptr;
}

void ReleaseShader(ID3D11PixelShader** shader) {
  if (*shader != nullptr) D3D11PixelShaderRelease(*shader);
  *shader = nullptr;
}

// Takes a real array by reference with N deduced, so it covers every slot of a fixed-size member
// array; it cannot be handed a plain pointer.
template <typename Shader, std::size_t N>
void ReleaseShaders(Shader* (&shaders)[N]) {
  for (Shader*& shader : shaders) ReleaseShader(&shader);
}

}  // namespace

// Turns the -1 of "all made" into 0 and any failure index into -1, so the caller does not learn
// which entry failed.
int CreateVertexShaderListD3D11(const ShaderCodeEntryD3D11* entries, ID3D11VertexShader** objects, int count) {
  return MakeShaders(entries, objects, count) < 0 ? 0 : -1;
}

int CreatePixelShaderListD3D11(const ShaderCodeEntryD3D11* entries, ID3D11PixelShader** objects, int count) {
  return MakeShaders(entries, objects, count) < 0 ? 0 : -1;
}

// Releases every shader object first, so a repeated call starts from empty slots. shadersReady is
// raised before the work and dropped again on every failure path. Objects made before a failure
// stay in their slots.
int CreateBaseShadersD3D11() {
  ReleaseShaderObjectsD3D11();
  AddLogTextUTF16(u"シェーダーコード関係の初期化.... ");
  GraphicsSystem.shadersReady = 1;
  if (SetupShaderCodeD3D11() == 0) {
    AddLogTextUTF16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    GraphicsSystem.shadersReady = 0;
    return -1;
  }
  ShaderObjectsD3D11Info& o = ShaderObjectsD3D11;
  const ShaderCodeEntryD3D11* base = ShaderCodeD3D11.Base;
  // Each failure logs the group's message with the failing number and clears shadersReady before
  // returning -1.
  const auto fail = [](const char16_t* message, int number) {
    LogFormatted(message, number);
    GraphicsSystem.shadersReady = 0;
    return -1;
  };
  // The groups of the base table lie at the BASE_CODE_* offsets, and each group's entries are in
  // the same order as its object array.
  int failed = MakeShaders(base + BASE_CODE_VERTEX, o.BaseVertexShaders, BASE_VERTEX_SHADER_NUM);
  if (failed >= 0) {
    return fail(u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", failed);
  }
  failed = MakeShaders(base + BASE_CODE_UNTEXTURED, o.UntexturedPixelShaders, UNTEXTURED_PIXEL_SHADER_NUM);
  if (failed >= 0) {
    return fail(u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n",
                failed);
  }
  failed = MakeShaders(base + BASE_CODE_TEXTURED, o.TexturedPixelShaders, TEXTURED_PIXEL_SHADER_NUM);
  if (failed >= 0) {
    return fail(u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n",
                failed);
  }
  const char16_t* const maskMessage = u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  const char16_t* const reverseMessage =
      u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  // The mask shader is number 0 of its group and its variants 1..4.
  if (MakeShaders(base + BASE_CODE_MASK, &o.MaskPixelShader, 1) >= 0) return fail(maskMessage, 0);
  // A single object is passed by its address as an array of one, so MakeShaders reports 0 when it
  // fails.
  if (MakeShaders(base + BASE_CODE_REVERSE_MASK, &o.ReverseMaskPixelShader, 1) >= 0) return fail(reverseMessage, 0);
  failed = MakeShaders(base + BASE_CODE_MASK_VARIANT, o.MaskPixelShaderVariants, MASK_PIXEL_SHADER_VARIANT_NUM);
  // Adding 1 makes the log use the variant numbering: a failure at variant index 2 is logged as
  // No.3, with No.0 left for the mask shader itself.
  if (failed >= 0) return fail(maskMessage, failed + 1);
  failed = MakeShaders(base + BASE_CODE_REVERSE_MASK_VARIANT, o.ReverseMaskPixelShaderVariants,
                       MASK_PIXEL_SHADER_VARIANT_NUM);
  if (failed >= 0) return fail(reverseMessage, failed + 1);
  if (MakeShaders(base + BASE_CODE_SIMPLE_TRANSFER_VS, &o.SimpleTransferVertexShader, 1) >= 0) {
    return fail(u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", 0);
  }
  if (MakeShaders(base + BASE_CODE_SIMPLE_TRANSFER8_VS, &o.SimpleTransfer8VertexShader, 1) >= 0) {
    return fail(u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", 0);
  }
  if (MakeShaders(base + BASE_CODE_SIMPLE_TRANSFER_PS, &o.SimpleTransferPixelShader, 1) >= 0) {
    return fail(u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", 0);
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

// Returns -1 without a device and leaves every object as it is. Otherwise it unbinds the shaders
// first, then releases every base, simple-transfer, Normal3D and model shader object. After this,
// the objects are made again only by CreateBaseShadersD3D11 and, for Normal3D, on demand by
// CreateNormal3DShadersD3D11.
int ReleaseShaderObjectsD3D11() {
  if (D3D11Interfaces.Device == nullptr) return -1;
  // Nothing released may stay bound or recorded as bound: the next draw
  // would hand the context a dead object.
  ResetCachedVertexShaderD3D11(0);
  D3D11StateCache& cache = D3D11State;
  // forceApply makes the unbind happen even when the cache records no pixel shader. The cache is
  // then marked dirty, so the next draw sets its state again.
  if (cache.pixelShader != nullptr || cache.forceApply != 0) {
    D3D11DeviceContextPSSetShader(nullptr);
    cache.pixelShader = nullptr;
    cache.psIsLibraryShader = 0;
    cache.stateDirty = 1;
  }
  ShaderObjectsD3D11Info& o = ShaderObjectsD3D11;
  ReleaseShaders(o.BaseVertexShaders);
  ReleaseShaders(o.UntexturedPixelShaders);
  ReleaseShaders(o.TexturedPixelShaders);
  ReleaseShader(&o.MaskPixelShader);
  ReleaseShader(&o.ReverseMaskPixelShader);
  ReleaseShaders(o.MaskPixelShaderVariants);
  ReleaseShaders(o.ReverseMaskPixelShaderVariants);
  ReleaseShader(&o.SimpleTransferVertexShader);
  ReleaseShader(&o.SimpleTransfer8VertexShader);
  ReleaseShader(&o.SimpleTransferPixelShader);
  ReleaseShaders(o.Normal3DPixelLitVS);
  ReleaseShaders(o.Normal3DPixelLitPS);
  ReleaseShaders(o.Normal3DShadowMapVS);
  ReleaseShaders(o.Normal3DUnlitVS);
  ReleaseShaders(o.Normal3DVertexLitVS);
  ReleaseShaders(o.Normal3DShadowMapPS);
  ReleaseShaders(o.Normal3DUnlitPS);
  ReleaseShaders(o.Normal3DVertexLitPS);
  ReleaseModelShaderObjectsD3D11();
  // Shaders count as not ready until CreateBaseShadersD3D11 runs again.
  GraphicsSystem.shadersReady = 0;
  return 0;
}

// Gives 1 only when alpha testing is on and the comparison is anything other than GREATER. For
// example, enabled with LESS gives 1, enabled with GREATER gives 0, and disabled gives 0 whatever
// the comparison.
int IsCustomAlphaTestD3D11(int enabled, int comparison) {
  return enabled != 0 && comparison != D3D11_COMPARISON_GREATER ? 1 : 0;
}

// ---- the Normal3D choice ----------------------------------------------------------------

int ChooseNormal3DShadersD3D11(const Normal3DShaderChoiceD3D11& state, Normal3DShaderPickD3D11* pick) {
  // The ranges match the strides in the index formulas below: BlendKind 0..6 (×7), AlphaTest 0..1
  // (×2), FogKind 0..3 (×4) and Specular 0..1. Light kinds must be 0..3 because they are base-4
  // digits. Any value out of range is refused before a table is indexed, and pick is left
  // unchanged.
  const auto inRange = [](int value, int last) { return value >= 0 && value <= last; };
  if (pick == nullptr || !inRange(state.BlendKind, 6) || !inRange(state.AlphaTest, 1) ||
      !inRange(state.FogKind, 3) || !inRange(state.Specular, 1)) {
    return -1;
  }
  for (int kind : state.LightKinds) {
    if (!inRange(kind, 3)) return -1;
  }
  // The tables may not exist yet, because neither shader-code setup has to have run before a
  // choice is made.
  SetupLightComboTablesD3D11();
  const LightComboTablesD3D11Info& t = LightComboTablesD3D11;
  const int K = state.BlendKind;
  const int A = state.AlphaTest;
  const int F = state.FogKind;
  const int S = state.Specular;
  const int* k = state.LightKinds;
  Normal3DShaderPickD3D11 chosen{};
  if (state.ShadowMapDraw) {
    // The shadow-map set uses vertex shader 0, and only the alpha-test flag picks its pixel
    // shader.
    chosen = {Normal3DShaderSetD3D11::ShadowMap, 0, A};
  } else if (state.LightingEnable) {
    chosen.Set = Normal3DShaderSetD3D11::VertexLit;
    // The six-light pixel-lit set is tried only when the device has more than three lights.
    if (state.DeviceLightCount > 3) {
      const int combination = t.LightCombo6[((((k[0] * 4 + k[1]) * 4 + k[2]) * 4 + k[3]) * 4 + k[4]) * 4 + k[5]];
      const int vs = F + 4 * S;
      // Specular selects a block of 84 combinations. For example, S=1, combination 5, K=2 and A=1
      // give ((84+5)*7+2)*2+1 = 1251. The vertex shader is F+4S, a value from 0 to 7.
      const int ps = ((S * 84 + combination) * 7 + K) * 2 + A;
      // Falls back to the vertex-lit set when either code entry is empty. That includes every pick
      // made before the Normal3D set is unpacked, since its table starts zeroed.
      if (ShaderCodeD3D11.Normal3D[NORMAL3D_CODE_PIXEL_LIT_VS + vs].Size != 0 &&
          ShaderCodeD3D11.Normal3D[NORMAL3D_CODE_PIXEL_LIT_PS + ps].Size != 0) {
        chosen = {Normal3DShaderSetD3D11::PixelLit, vs, ps};
      }
    }
    if (chosen.Set == Normal3DShaderSetD3D11::VertexLit) {
      const int m0 = ReduceLightKindD3D11(k[0]);
      const int m1 = ReduceLightKindD3D11(k[1]);
      const int m2 = ReduceLightKindD3D11(k[2]);
      // Only the first three lights count here, with a block of 20 combinations per fog and
      // specular pair. For example, kinds {1,0,0} with F=2 and S=0 give LightCombo3[16] + 40.
      chosen.VertexShader = t.LightCombo3[(k[0] * 4 + k[1]) * 4 + k[2]] + 20 * (F + 4 * S);
      // The pixel shader uses the reduced kinds in blocks of 10 per specular value. For example,
      // S=0, number 4, K=3 and A=0 give ((0+4)*7+3)*2+0 = 62.
      chosen.PixelShader = ((S * 10 + t.LightCombo3NoSpot[m0 * 9 + m1 * 3 + m2]) * 7 + K) * 2 + A;
    }
  } else {
    // Unlit: fog alone picks the vertex shader, and the pixel shader is K*2+A. For example, K=6
    // and A=1 give 13.
    chosen = {Normal3DShaderSetD3D11::Unlit, F, K * 2 + A};
  }
  *pick = chosen;
  return 0;
}

// Returns the object slot and its code entry for the same index, so a caller can create the object
// lazily in the slot. Unlit and any value not listed fall through to the Unlit arrays. The indices
// are not checked here; they are expected to come from ChooseNormal3DShadersD3D11.
ID3D11VertexShader** GetNormal3DVertexShaderSlotD3D11(const Normal3DShaderPickD3D11& pick,
                                                       const ShaderCodeEntryD3D11** entry) {
  ShaderObjectsD3D11Info& o = ShaderObjectsD3D11;
  const ShaderCodeEntryD3D11* code = ShaderCodeD3D11.Normal3D;
  switch (pick.Set) {
    case Normal3DShaderSetD3D11::ShadowMap:
      *entry = &code[NORMAL3D_CODE_SHADOW_MAP_VS + pick.VertexShader];
      return &o.Normal3DShadowMapVS[pick.VertexShader];
    case Normal3DShaderSetD3D11::PixelLit:
      *entry = &code[NORMAL3D_CODE_PIXEL_LIT_VS + pick.VertexShader];
      return &o.Normal3DPixelLitVS[pick.VertexShader];
    case Normal3DShaderSetD3D11::VertexLit:
      *entry = &code[NORMAL3D_CODE_VERTEX_LIT_VS + pick.VertexShader];
      return &o.Normal3DVertexLitVS[pick.VertexShader];
    case Normal3DShaderSetD3D11::Unlit:
      break;
  }
  *entry = &code[NORMAL3D_CODE_UNLIT_VS + pick.VertexShader];
  return &o.Normal3DUnlitVS[pick.VertexShader];
}

// The pixel-shader twin of the vertex slot lookup, with the same set-to-array mapping and the same
// fall-through to Unlit.
ID3D11PixelShader** GetNormal3DPixelShaderSlotD3D11(const Normal3DShaderPickD3D11& pick,
                                                     const ShaderCodeEntryD3D11** entry) {
  ShaderObjectsD3D11Info& o = ShaderObjectsD3D11;
  const ShaderCodeEntryD3D11* code = ShaderCodeD3D11.Normal3D;
  switch (pick.Set) {
    case Normal3DShaderSetD3D11::ShadowMap:
      *entry = &code[NORMAL3D_CODE_SHADOW_MAP_PS + pick.PixelShader];
      return &o.Normal3DShadowMapPS[pick.PixelShader];
    case Normal3DShaderSetD3D11::PixelLit:
      *entry = &code[NORMAL3D_CODE_PIXEL_LIT_PS + pick.PixelShader];
      return &o.Normal3DPixelLitPS[pick.PixelShader];
    case Normal3DShaderSetD3D11::VertexLit:
      *entry = &code[NORMAL3D_CODE_VERTEX_LIT_PS + pick.PixelShader];
      return &o.Normal3DVertexLitPS[pick.PixelShader];
    case Normal3DShaderSetD3D11::Unlit:
      break;
  }
  *entry = &code[NORMAL3D_CODE_UNLIT_PS + pick.PixelShader];
  return &o.Normal3DUnlitPS[pick.PixelShader];
}

int CreateNormal3DShadersD3D11(const Normal3DShaderPickD3D11& pick) {
  // Asked under the lock every time: a loading thread may be unpacking the
  // set at this moment.
  if (SetupNormal3DShaderCodeD3D11() == 0) return 0;
  // Only the two objects that the pick names are created, and an object already in its slot is
  // reused. A failed vertex shader returns before the pixel shader is tried.
  const ShaderCodeEntryD3D11* entry = nullptr;
  ID3D11VertexShader** vertex = GetNormal3DVertexShaderSlotD3D11(pick, &entry);
  // An empty code entry makes MakeShader return E_INVALIDARG, so a pick whose code is absent from
  // the unpacked table ends up here.
  if (*vertex == nullptr && (MakeShader(*entry, vertex) != S_OK || *vertex == nullptr)) {
    AddLogTextUTF16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
    return 0;
  }
  ID3D11PixelShader** pixel = GetNormal3DPixelShaderSlotD3D11(pick, &entry);
  if (*pixel == nullptr && (MakeShader(*entry, pixel) != S_OK || *pixel == nullptr)) {
    AddLogTextUTF16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    return 0;
  }
  return 1;
}

// Sets the shaders through the cache only when they differ from the recorded ones or forceApply is
// set. Whenever the vertex shader changes, any geometry shader left bound is dropped. Returns 1 on
// success and 0 when creation failed.
int BindNormal3DShadersD3D11(const Normal3DShaderPickD3D11& pick) {
  if (CreateNormal3DShadersD3D11(pick) == 0) return 0;
  const ShaderCodeEntryD3D11* entry = nullptr;
  D3D11StateCache& s = D3D11State;
  ID3D11VertexShader* vertex = *GetNormal3DVertexShaderSlotD3D11(pick, &entry);
  if (vertex != s.vertexShader || s.forceApply != 0) {
    SetCachedVertexShaderD3D11(vertex, 0);
    if (s.geometryShader != nullptr) ResetCachedGeometryShaderD3D11();
  }
  ID3D11PixelShader* pixel = *GetNormal3DPixelShaderSlotD3D11(pick, &entry);
  if (pixel != s.pixelShader || s.forceApply != 0) SetCachedPixelShaderD3D11(pixel, 0);
  return 1;
}

// ---- input layouts ------------------------------------------------------------------------

int TerminateBaseInputLayoutsD3D11() {
  // Returns -1 without a device and leaves the pointers as they are; otherwise it releases every
  // layout and nulls its slot.
  if (D3D11Interfaces.Device == nullptr) return -1;
  InputLayoutsD3D11Info& l = InputLayoutsD3D11;
  for (ID3D11InputLayout*& layout : l.BaseInputLayouts) {
    if (layout != nullptr) D3D11InputLayoutRelease(layout);
    layout = nullptr;
  }
  if (l.SimpleTransferInputLayout != nullptr) D3D11InputLayoutRelease(l.SimpleTransferInputLayout);
  l.SimpleTransferInputLayout = nullptr;
  if (l.SimpleTransfer8InputLayout != nullptr) D3D11InputLayoutRelease(l.SimpleTransfer8InputLayout);
  l.SimpleTransfer8InputLayout = nullptr;
  return 0;
}

namespace {

// The layout is checked against the vertex shader byte code passed as the signature; an empty
// entry is refused before the device is called.
HRESULT MakeLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const ShaderCodeEntryD3D11& signature,
                   ID3D11InputLayout** layout) {
  *layout = nullptr;
  if (signature.Code == nullptr || signature.Size == 0) return E_INVALIDARG;
  return D3D11DeviceCreateInputLayout(elements, count, signature.Code, signature.Size, layout);
}

}  // namespace

// Releases any old layouts first. Returns -1 at the first layout that fails, keeping the layouts
// made before it.
int CreateBaseInputLayoutsD3D11() {
  if (D3D11Interfaces.Device == nullptr) return -1;
  TerminateBaseInputLayoutsD3D11();
  AddLogTextUTF16(u"各種 ID3D11InputLayout の作成.... ");
  InputLayoutsD3D11Info& l = InputLayoutsD3D11;
  const ShaderCodeEntryD3D11* base = ShaderCodeD3D11.Base;
  // Vertex colours are packed A, R, G, B from the top byte down where the
  // device takes B, G, R, A order, so the colour elements follow the device;
  // written every time, so that a later device without the order gets its
  // own format back.
  const DXGI_FORMAT colour =
      GraphicsDeviceCaps.vertexColorBGRA ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
  for (int type = 0; type < BASE_VERTEX_SHADER_NUM; ++type) {
    D3D11_INPUT_ELEMENT_DESC* elements = BaseInputElementsD3D11[type];
    UINT count = 0;
    // Counts elements up to the first null name or BASE_INPUT_ELEMENT_MAX. Row 0 gives 2 and row 6
    // gives 9.
    while (count < BASE_INPUT_ELEMENT_MAX && elements[count].SemanticName != nullptr) {
      if (std::strcmp(elements[count].SemanticName, "COLOR") == 0) elements[count].Format = colour;
      ++count;
    }
    // Layout type i uses the code of base vertex shader i as its signature, which is why the
    // element rows are in the same order as BaseVertexShaders.
    if (MakeLayout(elements, count, base[BASE_CODE_VERTEX + type], &l.BaseInputLayouts[type]) != S_OK) {
      AddLogTextUTF16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      return -1;
    }
  }
  // The counts 3 and 9 are the sizes of the two simple-transfer element arrays.
  if (MakeLayout(SimpleTransferInputElementsD3D11, 3, base[BASE_CODE_SIMPLE_TRANSFER_VS],
                 &l.SimpleTransferInputLayout) != S_OK) {
    AddLogTextUTF16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  if (MakeLayout(SimpleTransfer8InputElementsD3D11, 9, base[BASE_CODE_SIMPLE_TRANSFER8_VS],
                 &l.SimpleTransfer8InputLayout) != S_OK) {
    AddLogTextUTF16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

// ---- the simple transfer ---------------------------------------------------------------

namespace {

// Every target blends ONE and ZERO with ADD, which writes the source unchanged. The alpha variant
// changes only target 0 to SRC_ALPHA and INV_SRC_ALPHA for colour and alpha, giving src*a +
// dst*(1-a). With IndependentBlendEnable FALSE, Direct3D 11 uses only RenderTarget[0].
D3D11_BLEND_DESC TransferBlend(bool alpha) {
  D3D11_BLEND_DESC desc{};
  desc.AlphaToCoverageEnable = FALSE;
  desc.IndependentBlendEnable = FALSE;
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
    target = {TRUE,          D3D11_BLEND_ONE,  D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
              D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  if (alpha) {
    D3D11_RENDER_TARGET_BLEND_DESC& first = desc.RenderTarget[0];
    first.SrcBlend = first.SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
    first.DestBlend = first.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  }
  return desc;
}

// The LOD range of ±FLT_MAX leaves mip selection unclamped. MaxAnisotropy takes effect only with
// an anisotropic filter, and none of the transfer samplers uses one.
D3D11_SAMPLER_DESC TransferSampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = desc.AddressV = desc.AddressW = address;
  desc.MipLODBias = 0.0f;
  desc.MaxAnisotropy = 16;
  desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  desc.MinLOD = -3.4028235e38f;
  desc.MaxLOD = 3.4028235e38f;
  return desc;
}

}  // namespace

// Each object is created only while its slot is null, so a call after a partial failure makes only
// the missing ones. The first failure returns -1 and keeps the objects made before it.
int InitStretchRectD3D11() {
  AddLogTextUTF16(u"画像の単純転送処理の初期化... ");
  StretchRectObjectsD3D11Info& s = StretchRectObjectsD3D11;
  if (s.OpaqueBlendState == nullptr) {
    const D3D11_BLEND_DESC desc = TransferBlend(false);
    if (D3D11DeviceCreateBlendState(&desc, &s.OpaqueBlendState) != S_OK) {
      AddLogTextUTF16(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
  if (s.AlphaBlendState == nullptr) {
    const D3D11_BLEND_DESC desc = TransferBlend(true);
    if (D3D11DeviceCreateBlendState(&desc, &s.AlphaBlendState) != S_OK) {
      AddLogTextUTF16(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
  if (s.PointSampler == nullptr) {
    const D3D11_SAMPLER_DESC desc = TransferSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
    if (D3D11DeviceCreateSamplerState(&desc, &s.PointSampler) != S_OK) {
      AddLogTextUTF16(u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n");
      return -1;
    }
  }
  if (s.BilinearSampler == nullptr) {
    const D3D11_SAMPLER_DESC desc = TransferSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP);
    if (D3D11DeviceCreateSamplerState(&desc, &s.BilinearSampler) != S_OK) {
      AddLogTextUTF16(u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n");
      return -1;
    }
  }
  if (s.PointWrapSampler == nullptr) {
    const D3D11_SAMPLER_DESC desc = TransferSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP);
    if (D3D11DeviceCreateSamplerState(&desc, &s.PointWrapSampler) != S_OK) {
      AddLogTextUTF16(u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n");
      return -1;
    }
  }
  // Back faces are culled and clockwise counts as front. The strip order top left, top right,
  // bottom left, bottom right winds clockwise on screen for a destination with left < right and
  // top < bottom.
  if (s.RasterizerState == nullptr) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_BACK;
    desc.FrontCounterClockwise = FALSE;
    desc.DepthClipEnable = TRUE;
    if (D3D11DeviceCreateRasterizerState(&desc, &s.RasterizerState) != S_OK) {
      AddLogTextUTF16(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
      return -1;
    }
  }
  // Depth and stencil are off, so a transfer neither tests against nor writes the depth buffer.
  if (s.DepthStencilState == nullptr) {
    D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthEnable = FALSE;
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
    desc.StencilEnable = FALSE;
    desc.StencilReadMask = 0xFF;
    desc.StencilWriteMask = 0xFF;
    desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    desc.BackFace = desc.FrontFace;
    if (D3D11DeviceCreateDepthStencilState(&desc, &s.DepthStencilState) != S_OK) {
      AddLogTextUTF16(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
      return -1;
    }
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

// Needs no device: each object that exists is released, and every slot is nulled either way.
int TerminateStretchRectD3D11() {
  StretchRectObjectsD3D11Info& s = StretchRectObjectsD3D11;
  for (ID3D11SamplerState** sampler : {&s.PointSampler, &s.BilinearSampler, &s.PointWrapSampler}) {
    if (*sampler != nullptr) D3D11SamplerStateRelease(*sampler);
    *sampler = nullptr;
  }
  if (s.RasterizerState != nullptr) D3D11RasterizerStateRelease(s.RasterizerState);
  s.RasterizerState = nullptr;
  if (s.DepthStencilState != nullptr) D3D11DepthStencilStateRelease(s.DepthStencilState);
  s.DepthStencilState = nullptr;
  for (ID3D11BlendState** blend : {&s.OpaqueBlendState, &s.AlphaBlendState}) {
    if (*blend != nullptr) D3D11BlendStateRelease(*blend);
    *blend = nullptr;
  }
  return 0;
}

namespace {

// A rectangle as fractions of a texture's size; the whole texture for null.
void TextureCoordinates(const RECT* rect, const D3D11_TEXTURE2D_DESC& desc, float (&out)[4]) {
  // A zero size is treated as 1 so that the division cannot be by zero. For example, left 64 in a
  // 256-wide texture gives 0.25.
  const float width = desc.Width != 0 ? static_cast<float>(desc.Width) : 1.0f;
  const float height = desc.Height != 0 ? static_cast<float>(desc.Height) : 1.0f;
  if (rect == nullptr) {
    out[0] = 0.0f, out[1] = 0.0f, out[2] = 1.0f, out[3] = 1.0f;
    return;
  }
  out[0] = static_cast<float>(rect->left) / width;
  out[1] = static_cast<float>(rect->top) / height;
  out[2] = static_cast<float>(rect->right) / width;
  out[3] = static_cast<float>(rect->bottom) / height;
}

}  // namespace

// Draws one quad from the source texture onto the destination target with the transfer objects, or
// with the caller's shaders when given. It then puts the cached state back on the context. Returns
// 0, or -1 when a needed object is missing or the vertex buffer cannot be filled.
int StretchRectD3D11(ID3D11Texture2D* srcTexture, ID3D11ShaderResourceView* srcView, const RECT* srcRect,
                     ID3D11Texture2D* dstTexture, ID3D11RenderTargetView* dstView, const RECT* dstRect, int bilinear,
                     int alphaBlend, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                     ID3D11Texture2D* secondTexture, ID3D11ShaderResourceView* secondView, const RECT* secondRect,
                     const float* customVertices, ID3D11Texture2D* thirdTexture, ID3D11ShaderResourceView* thirdView,
                     int thirdWrap) {
  if (D3D11Interfaces.Device == nullptr || srcTexture == nullptr || srcView == nullptr || dstTexture == nullptr ||
      dstView == nullptr) {
    return -1;
  }
  // Before the start made the transfer's objects, or after the end let them
  // go, there is nothing to draw with: refused before anything is touched.
  const StretchRectObjectsD3D11Info& made = StretchRectObjectsD3D11;
  const ShaderObjectsD3D11Info& programs = ShaderObjectsD3D11;
  const bool eightCoordinates = customVertices != nullptr;
  if (made.OpaqueBlendState == nullptr || made.AlphaBlendState == nullptr || made.PointSampler == nullptr ||
      made.BilinearSampler == nullptr || made.PointWrapSampler == nullptr || made.RasterizerState == nullptr ||
      made.DepthStencilState == nullptr ||
      (eightCoordinates ? InputLayoutsD3D11.SimpleTransfer8InputLayout : InputLayoutsD3D11.SimpleTransferInputLayout) ==
          nullptr ||
      (vertexShader == nullptr &&
       (eightCoordinates ? programs.SimpleTransfer8VertexShader : programs.SimpleTransferVertexShader) == nullptr) ||
      (pixelShader == nullptr && programs.SimpleTransferPixelShader == nullptr)) {
    return -1;
  }
  // Draws that are still queued are flushed first, so they reach their own targets before the
  // context state is overwritten here.
  FlushVertexBatchD3D11(-1, 0);
  if (GraphicsStateServices.flushPendingModelDraw != nullptr) GraphicsStateServices.flushPendingModelDraw();

  D3D11_TEXTURE2D_DESC srcDesc{}, dstDesc{}, secondDesc{};
  D3D11Texture2DGetDesc(srcTexture, &srcDesc);
  D3D11Texture2DGetDesc(dstTexture, &dstDesc);
  if (secondTexture != nullptr) D3D11Texture2DGetDesc(secondTexture, &secondDesc);
  const float dstWidth = dstDesc.Width != 0 ? static_cast<float>(dstDesc.Width) : 1.0f;
  const float dstHeight = dstDesc.Height != 0 ? static_cast<float>(dstDesc.Height) : 1.0f;
  // Pixels are turned into clip space. With dstWidth 640, x=0 gives -1, x=160 gives -0.5 and x=640
  // gives 1. y is flipped, so y=0 gives 1.
  const auto clipX = [&](float x) { return x / dstWidth * 2.0f - 1.0f; };
  const auto clipY = [&](float y) { return -(y / dstHeight * 2.0f - 1.0f); };

  // Four corners of a strip: top left, top right, bottom left, bottom right.
  float quad[4 * 18] = {};
  const bool custom = customVertices != nullptr;
  // 24 bytes is 6 floats (position and two coordinate pairs); 72 bytes is 18 floats (position and
  // eight pairs).
  const UINT stride = custom ? 72 : 24;
  if (custom) {
    for (int corner = 0; corner < 4; ++corner) {
      // Each custom corner takes 21 floats. in[0] and in[1] are the pixel position, in[2..4] are
      // skipped, and in[5..20] are the 16 texture coordinate floats, copied unchanged.
      const float* in = customVertices + corner * 21;
      float* out = quad + corner * 18;
      out[0] = clipX(in[0]);
      out[1] = clipY(in[1]);
      for (int i = 0; i < 16; ++i) out[2 + i] = in[5 + i];
    }
  } else {
    // Without a destination rectangle, the quad covers the whole target.
    float d[4] = {0.0f, 0.0f, dstWidth, dstHeight};
    if (dstRect != nullptr) {
      d[0] = static_cast<float>(dstRect->left), d[1] = static_cast<float>(dstRect->top);
      d[2] = static_cast<float>(dstRect->right), d[3] = static_cast<float>(dstRect->bottom);
    }
    // Without a second texture, its coordinates stay 0.
    float t0[4], t1[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TextureCoordinates(srcRect, srcDesc, t0);
    if (secondTexture != nullptr) TextureCoordinates(secondRect, secondDesc, t1);
    // xs and ys pick rectangle fields per corner: corner 1 takes right and top. With rect
    // {10,20,110,70} on 640×480, x=110 gives 110/640*2-1 = -0.65625 and y=20 gives -(20/480*2-1) ≈
    // 0.917.
    const int xs[4] = {0, 2, 0, 2};
    const int ys[4] = {1, 1, 3, 3};
    for (int corner = 0; corner < 4; ++corner) {
      float* out = quad + corner * 6;
      out[0] = clipX(d[xs[corner]]);
      out[1] = clipY(d[ys[corner]]);
      out[2] = t0[xs[corner]], out[3] = t0[ys[corner]];
      out[4] = t1[xs[corner]], out[5] = t1[ys[corner]];
    }
  }

  // The shared vertex buffer must hold at least four vertices of this stride.
  if (SetupCommonVertexBufferD3D11(static_cast<int>(stride * 4)) != 0 || CommonVertexBuffer.Buffer == nullptr) {
    return -1;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // WRITE_DISCARD replaces the whole buffer, so no earlier contents are kept.
  if (D3D11DeviceContextMap(CommonVertexBuffer.Buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK ||
      mapped.pData == nullptr) {
    return -1;
  }
  std::memcpy(mapped.pData, quad, stride * 4);
  D3D11DeviceContextUnmapASync(CommonVertexBuffer.Buffer, 0, 0);

  const StretchRectObjectsD3D11Info& objects = StretchRectObjectsD3D11;
  ID3D11RenderTargetView* targets[1] = {dstView};
  D3D11DeviceContextOMSetRenderTargets(1, targets, nullptr);
  ID3D11ShaderResourceView* views[3] = {srcView, secondView, thirdView};
  // The view count follows the highest texture given: a third texture binds three slots even when
  // the second view is null.
  const UINT viewCount = thirdTexture != nullptr ? 3 : secondTexture != nullptr ? 2 : 1;
  D3D11DeviceContextPSSetShaderResources(0, viewCount, views);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, dstWidth, dstHeight, 0.0f, 1.0f};
  D3D11DeviceContextRSSetViewports(1, &viewport);
  ID3D11SamplerState* first = bilinear != 0 ? objects.BilinearSampler : objects.PointSampler;
  // Only the low byte of thirdWrap is tested. For example, 0x100 keeps the third slot clamped.
  ID3D11SamplerState* samplers[3] = {first, first, (thirdWrap & 0xFF) != 0 ? objects.PointWrapSampler : first};
  D3D11DeviceContextPSSetSamplers(0, viewCount, samplers);
  D3D11DeviceContextRSSetState(objects.RasterizerState);
  D3D11DeviceContextOMSetDepthStencilState(objects.DepthStencilState, 0);
  const float blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  D3D11DeviceContextOMSetBlendState(alphaBlend != 0 ? objects.AlphaBlendState : objects.OpaqueBlendState,
                                    blendFactor, 0xFFFFFFFFu);
  D3D11DeviceContextIASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  const InputLayoutsD3D11Info& layouts = InputLayoutsD3D11;
  D3D11DeviceContextIASetInputLayout(custom ? layouts.SimpleTransfer8InputLayout : layouts.SimpleTransferInputLayout);
  const ShaderObjectsD3D11Info& shaders = ShaderObjectsD3D11;
  D3D11DeviceContextPSSetShader(pixelShader != nullptr ? pixelShader : shaders.SimpleTransferPixelShader);
  // Shaders passed by the caller take precedence over the built-in transfer shaders.
  D3D11DeviceContextVSSetShader(vertexShader != nullptr ? vertexShader
                                : custom                ? shaders.SimpleTransfer8VertexShader
                                                        : shaders.SimpleTransferVertexShader);
  ID3D11Buffer* buffers[1] = {CommonVertexBuffer.Buffer};
  const UINT offset = 0;
  D3D11DeviceContextIASetVertexBuffers(0, 1, buffers, &stride, &offset);
  // Four strip vertices make the quad's two triangles.
  D3D11DeviceContextDraw(4, 0);
  ++GraphicsSystem.drawCallCount;

  // The cache's state goes back onto the context.
  const D3D11StateCache& s = D3D11State;
  // The restore uses the cache's recorded values. Samplers and views are put back only for slots
  // 0..viewCount-1, the ones this call overwrote.
  ID3D11Buffer* cachedBuffers[1] = {s.vertexBuffer};
  const UINT cachedStride = s.vertexStride;
  D3D11DeviceContextIASetVertexBuffers(0, 1, cachedBuffers, &cachedStride, &offset);
  D3D11DeviceContextVSSetShader(s.vertexShader);
  D3D11DeviceContextPSSetShader(s.pixelShader);
  D3D11DeviceContextIASetInputLayout(s.inputLayout);
  D3D11DeviceContextIASetPrimitiveTopology(s.topology);
  D3D11DeviceContextOMSetBlendState(s.currentBlend, blendFactor, 0xFFFFFFFFu);
  D3D11DeviceContextOMSetDepthStencilState(s.currentDepthStencil, 0);
  D3D11DeviceContextRSSetState(s.currentRasterizer);
  D3D11DeviceContextPSSetSamplers(0, viewCount, s.boundSampler);
  // Restores the cached render targets and depth buffer, which OMSetRenderTargets replaced with
  // the single destination view.
  ApplyRenderTargetsD3D11();
  D3D11DeviceContextRSSetViewports(1, &s.viewport);
  D3D11DeviceContextPSSetShaderResources(0, viewCount, s.psShaderResources);
  return 0;
}

// ---- grid meshes ----------------------------------------------------------------------------

int FillGridMeshIndicesD3D11(int columns, int rows, int* row, std::uint16_t* indices) {
  // Fills one batch of strip indices starting at *row, stops before GRID_MESH_INDEX_MAX would be
  // passed, and leaves *row at the next row to fill. Returns the index count (0 once every row is
  // done), or -1 for a bad grid.
  if (row == nullptr || indices == nullptr) return -1;
  if (columns < 2 || columns > GRID_MESH_COLUMN_MAX || rows < 2) return -1;
  // All vertices must be reachable by 16-bit indices: at most 65536, the last being index 65535.
  if (static_cast<long long>(columns) * rows > 0x10000) return -1;
  int count = 0;
  int r = *row < 0 ? 0 : *row;
  for (; r < rows - 1; ++r) {
    // A row needs at most 2*columns indices plus one join index before it and one after it, hence
    // (columns+1)*2.
    if (count + (columns + 1) * 2 > GRID_MESH_INDEX_MAX) break;
    const int upper = r * columns;
    const int lower = (r + 1) * columns;
    // Joins rows with repeated indices that make zero-area triangles. With columns=3 and rows=3,
    // the indices are 3,0,4,1,5,2,2,6,6,3,7,4,8,5, 14 in all.
    if (count > 0) indices[count++] = static_cast<std::uint16_t>(lower);
    for (int c = 0; c < columns; ++c) {
      indices[count++] = static_cast<std::uint16_t>(lower + c);
      indices[count++] = static_cast<std::uint16_t>(upper + c);
    }
    // The last row gets no trailing join index.
    if (r < rows - 2) indices[count++] = static_cast<std::uint16_t>(upper + columns - 1);
  }
  *row = r;
  // When *row is already rows-1, the loop does not run and 0 is returned, which ends the caller's
  // loop.
  return count;
}

// Returns 0 without a device. A first fill, whose indices are thrown away, checks the grid before
// anything is flushed. row is then reset and the grid is drawn batch by batch, each batch with the
// full vertex array of columns*rows.
int DrawGridMeshD3D11(const void* vertices, int columns, int rows) {
  if (D3D11Interfaces.Device == nullptr) return 0;
  std::uint16_t indices[GRID_MESH_INDEX_MAX];
  int row = 0;
  // Checked before anything is flushed: a bad grid changes nothing.
  if (vertices == nullptr || FillGridMeshIndicesD3D11(columns, rows, &row, indices) < 0) return -1;
  FlushPendingDraws();
  row = 0;
  for (;;) {
    const int count = FillGridMeshIndicesD3D11(columns, rows, &row, indices);
    // If one row's (columns+1)*2 indices already exceed GRID_MESH_INDEX_MAX, the first fill
    // returns 0 and nothing is drawn, yet the call returns 0.
    if (count <= 0) break;
    if (DrawIndexedPrimitiveByCommonBufferD3D11(VERTEX_TYPE_VERTEX2D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                                columns * rows, indices, count, DXGI_FORMAT_R16_UINT, 1) < 0) {
      return -1;
    }
  }
  return 0;
}

// ---- brightness ----------------------------------------------------------------------------

int TerminateBrightnessVolumeTextureD3D11() {
  // Releases the view before its texture, and nulls both either way.
  BrightnessVolumeD3D11Info& v = BrightnessVolumeD3D11;
  if (v.View != nullptr) D3D11ShaderResourceViewRelease(v.View);
  v.View = nullptr;
  if (v.Texture != nullptr) D3D11Texture3DRelease(v.Texture);
  v.Texture = nullptr;
  return 0;
}

// Releases any old texture first. Every failure releases whatever was made, so no half-built
// texture-and-view pair stays. The texture is created without data and filled afterwards by one
// update from library memory.
int CreateBrightnessVolumeTextureD3D11() {
  BrightnessVolumeD3D11Info& v = BrightnessVolumeD3D11;
  TerminateBrightnessVolumeTextureD3D11();
  constexpr UINT n = BRIGHTNESS_VOLUME_SIZE;
  const D3D11_TEXTURE3D_DESC desc{n, n, n, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
  if (D3D11DeviceCreateTexture3DASync(&desc, nullptr, &v.Texture, 0) != S_OK) {
    AddLogTextUTF16(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    TerminateBrightnessVolumeTextureD3D11();
    return -1;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  // The view covers mip 0 only, the single level the texture has.
  viewDesc.Texture3D = {0, 1};
  if (D3D11DeviceCreateShaderResourceView(v.Texture, &viewDesc, &v.View) != S_OK) {
    AddLogTextUTF16(
        u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
    TerminateBrightnessVolumeTextureD3D11();
    return -1;
  }
  auto* texels = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(n) * n * n * 4));
  if (texels == nullptr) {
    AddLogTextUTF16(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
    TerminateBrightnessVolumeTextureD3D11();
    return -1;
  }
  FillBrightnessVolumeD3D11(texels);
  // The row pitch is n*4 bytes and the depth pitch n*n*4. For n of 16, that is 64 and 1024 bytes,
  // and 16384 bytes in all.
  D3D11DeviceContextUpdateSubresource(v.Texture, 0, nullptr, texels, n * 4, n * n * 4);
  MD_FREE(texels);
  return 0;
}

}  // namespace MdLib
