// The Direct3D 11 drawing of model meshes: which of the model programs a
// triangle list is drawn with, made on first use and bound with their input
// layout.
//
// The choice reads the state cache as the front end left it: lighting, the
// device lights, fog and the shadow maps, plus the mesh's material. Every
// later draw of the same combination finds its objects in the tables.
//
// Main thread only.
#include "MdGraphics.h"
#include "MdGraphicsD3D11Shader.h"
#include "MdGraphicsD3D11State.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdModel.h"
#include "MdModelD3D11.h"

namespace MdLib {

// When nonzero, MV1ChooseShaderD3D11 keeps the per-pixel pair even with three or fewer lit slots;
// when zero, that pair is used only past three lights.
int ModelPixelLightingD3D11 = 0;

namespace {

// Material types above this are rejected; types from kFirstSpecialType up to this draw with the
// special table, while 0, 1 and 2 take the plain, toon 1 and toon 2 programs.
constexpr int kMaterialTypeMax = 8;
constexpr int kFirstSpecialType = 3;

// True when render target slot 0 is a shadow map whose drawing is under way, so the mesh is
// written into the map instead of being lit.
bool DrawingIntoShadowMap() {
  const ShadowMapRecord* shadow = LookupShadowMapRecord(DrawSettings.targetSlots[0].handle, 1);
  return shadow != nullptr && shadow->drawingActive != 0;
}

// S: some shadow-map slot of the front end holds a map.
int ShadowMapsInUse() {
  // A zero in-use count skips the slot scan; otherwise any positive handle counts.
  if (UserShaders.shadowMapsInUse <= 0) return 0;
  for (const int handle : UserShaders.shadowMaps) {
    if (handle > 0) return 1;
  }
  return 0;
}

// Logs the reason and gives -1, so every check in the choice is a single return.
int ChoiceFailed(const char16_t* text) {
  AddLogTextUTF16(text);
  return -1;
}

}  // namespace

// The result is built in a local and copied out only at the end, so a failed call leaves *choice
// as it was. The branches are tried in this order: outline, special shading mode, shadow-map draw,
// special material type, lighting, unlit.
int MV1ChooseShaderD3D11(const ModelMesh* mesh, int vertexType, int outline, ModelShaderChoiceD3D11* choice) {
  if (mesh == nullptr || mesh->material == nullptr || mesh->material->base == nullptr || mesh->base == nullptr ||
      choice == nullptr) {
    return ChoiceFailed(u"MV1ChooseShaderD3D11: no mesh or material\n");
  }
  if (vertexType < 0 || vertexType > 3) return ChoiceFailed(u"MV1ChooseShaderD3D11: vertex type out of range\n");
  const ModelMaterial& material = *mesh->material;
  const int type = material.base->type;
  if (type < 0 || type > kMaterialTypeMax) return ChoiceFailed(u"MV1ChooseShaderD3D11: material type out of range\n");
  int T2 = 0;
  if (material.diffuseTextureCount > 1) {
    if (material.subTextureBlendType < 0 || material.subTextureBlendType > 3) {
      return ChoiceFailed(u"MV1ChooseShaderD3D11: second texture blend type out of range\n");
    }
    // T2 is 0 for a single texture and 1..4 for blend types 0..3.
    T2 = material.subTextureBlendType + 1;
  }

  const D3D11StateCache& s = D3D11State;
  // Vertex type 3 shares the programs and input layouts of type 0.
  const int V = vertexType == 3 ? 0 : vertexType;
  const int B = mesh->base->tangents != 0 ? 1 : 0;
  // A fog mode outside 0..3 is drawn as if fog were off.
  const int F = s.fogEnable != 0 && s.fogMode >= 0 && s.fogMode <= 3 ? s.fogMode : 0;
  const int S = ShadowMapsInUse();
  const int A = material.alphaTestEnable != 0 ? IsCustomAlphaTestD3D11(1, material.alphaFunc) : 0;
  const int Tg = material.gradBlendType == 2 ? 1 : 0;
  const int Ts = material.specularGradFlag == 1 ? 1 : 0;
  const int Sp = material.sphereMode == 2 ? 1 : material.sphereMode == 1 ? 2 : 0;

  // The lit run: slots 0.. up to the first that is off or of no known kind.
  int kinds[3] = {0, 0, 0};
  int N = 0;
  if (s.lightingEnable != 0) {
    // Only a run of enabled slots of kind 1..3 from slot 0 counts: slots 0..4 all on give N 5 with
    // three kinds recorded, while slot 1 off gives N 1 even when slot 2 is on.
    while (N < D3D11_CACHED_LIGHT_NUM && s.lightEnable[N] != 0 && s.lights[N].type >= 1 && s.lights[N].type <= 3) {
      if (N < 3) kinds[N] = s.lights[N].type;
      ++N;
    }
  }
  SetupLightComboTablesD3D11();
  const LightComboTablesD3D11Info& combos = LightComboTablesD3D11;
  // The three kinds form a base-4 number: kinds {1, 2, 0} give (1*4+2)*4+0 = 24. L does the same
  // in base 3 with the reduced kinds, 27 entries.
  const int K = combos.LightCombo3[(kinds[0] * 4 + kinds[1]) * 4 + kinds[2]];
  const int L = combos.LightCombo3NoSpot[ReduceLightKindD3D11(kinds[0]) * 9 + ReduceLightKindD3D11(kinds[1]) * 3 +
                                         ReduceLightKindD3D11(kinds[2])];

  using T = ModelShaderTableD3D11;
  ModelShaderChoiceD3D11 c{};
  c.bump = B;
  c.vertexKind = V;
  c.customAlpha = A;
  const bool shadowDraw = DrawingIntoShadowMap();
  if (outline != 0) {
    if (shadowDraw) {
      c.vertex = {T::VSOutlineShadow, ModelVSShadowIndex(V, B)};
      c.pixel = {T::PSShadow, A};
    } else {
      c.vertex = {T::VSOutline, ModelVSNoLightIndex(V, B, F)};
      c.pixel = {T::PSNoLight, ModelPSNoLightIndex(0, A)};
    }
  } else if (ModelModule.specialShadingMode != 0) {
    c.hasSecond = 1;
    c.secondVertex = {T::VSPixelLight, ModelVSPixelLightIndex(0, V, B, 0)};
    c.secondPixel = {T::PSSpecialMode, B};
    c.vertex = c.secondVertex;
    c.pixel = c.secondPixel;
  } else if (shadowDraw) {
    c.vertex = {T::VSShadow, ModelVSShadowIndex(V, B)};
    if (type == 1) {
      c.pixel = {T::PSShadowToon1, ModelPSToon1Index(Tg, A)};
    } else if (type == 2) {
      c.pixel = {T::PSShadowToon2, ModelPSShadowToon2Index(Sp, A)};
    } else {
      c.pixel = {T::PSShadow, A};
    }
  } else if (type >= kFirstSpecialType) {
    c.vertex = {T::VSNoLight, ModelVSNoLightIndex(V, B, 0)};
    c.pixel = {T::PSSpecial, ModelPSSpecialIndex(type, A)};
  } else if (s.lightingEnable != 0) {
    c.vertex = {T::VSVertexLight, ModelVSVertexLightIndex(S, V, B, F, K)};
    if (type == 1) {
      c.pixel = {T::PSVertexLightToon1, ModelPSVertexLightToon1Index(S, Tg, Ts, B, L, A)};
    } else if (type == 2) {
      c.pixel = {T::PSVertexLightToon2, ModelPSVertexLightToon2Index(S, Sp, L, A)};
    } else {
      c.pixel = {T::PSVertexLight, ModelPSVertexLightIndex(S, T2, B, L, A)};
    }
    // The per-pixel pair exists only when at least one slot is lit.
    if (N > 0) {
      c.hasSecond = 1;
      c.secondVertex = {T::VSPixelLight, ModelVSPixelLightIndex(S, V, B, F)};
      if (type == 1) {
        c.secondPixel = {T::PSPixelLightToon1, ModelPSPixelLightToon1Index(S, Tg, Ts, B, N, A)};
      } else if (type == 2) {
        c.secondPixel = {T::PSPixelLightToon2, ModelPSPixelLightToon2Index(S, Sp, N, A)};
      } else {
        c.secondPixel = {T::PSPixelLight, ModelPSPixelLightIndex(S, T2, B, N, A)};
      }
      // Per-pixel lighting is worth its cost only past the three lights the
      // per-vertex programs carry, unless asked for.
      if (N <= 3 && ModelPixelLightingD3D11 == 0) c.hasSecond = 0;
    }
  } else {
    c.vertex = {T::VSNoLight, ModelVSNoLightIndex(V, B, F)};
    if (type == 1) {
      c.pixel = {T::PSNoLightToon1, ModelPSToon1Index(Tg, A)};
    } else if (type == 2) {
      c.pixel = {T::PSNoLightToon2, A};
    } else {
      c.pixel = {T::PSNoLight, ModelPSNoLightIndex(T2, A)};
    }
  }
  *choice = c;
  return 0;
}

// Returns 1 once shaders and layout are bound and 0 on any failure, unlike the choice, where 0
// means success.
int MV1SetupShaderD3D11(const ModelMesh* mesh, int vertexType, int outline) {
  // The code must be unpacked before the slot lookups below can report code sizes.
  if (SetupModelShaderCodeD3D11() == 0) return 0;
  ModelShaderChoiceD3D11 c{};
  if (MV1ChooseShaderD3D11(mesh, vertexType, outline, &c) != 0) return 0;

  const ModelMaterial& material = *mesh->material;
  // -1 marks the alpha test as off for the cached reference.
  SetCachedAlphaTestRefD3D11(material.alphaTestEnable != 0 ? material.alphaRef : -1);

  // The special pair is the only one of its mode; the per-pixel pair stands
  // in only when both its programs exist.
  bool second = outline == 0 && ModelModule.specialShadingMode != 0;
  if (!second && c.hasSecond != 0) {
    const ShaderCodeEntryD3D11* vs = nullptr;
    const ShaderCodeEntryD3D11* ps = nullptr;
    // The short-circuit makes sure both entries were found before their sizes are read; a size of
    // 0 means the program is absent, and the per-vertex pick is used instead.
    second = ModelVertexShaderSlotD3D11(c.secondVertex.table, c.secondVertex.index, &vs) != nullptr &&
             ModelPixelShaderSlotD3D11(c.secondPixel.table, c.secondPixel.index, &ps) != nullptr &&
             vs->Size != 0 && ps->Size != 0;
  }
  const ModelShaderPickD3D11& vertex = second ? c.secondVertex : c.vertex;
  const ModelShaderPickD3D11& pixel = second ? c.secondPixel : c.pixel;

  ID3D11VertexShader* vs = GetModelVertexShaderD3D11(vertex.table, vertex.index);
  if (vs == nullptr) {
    AddLogTextUTF16(second ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                           : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
    return 0;
  }
  SetCachedVertexShaderD3D11(vs, 1);
  // A geometry shader left bound would otherwise stay in the pipeline for the mesh.
  if (D3D11State.geometryShader != nullptr) ResetCachedGeometryShaderD3D11();
  ID3D11PixelShader* ps = GetModelPixelShaderD3D11(pixel.table, pixel.index);
  if (ps == nullptr) {
    AddLogTextUTF16(second ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                           : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
    return 0;
  }
  SetCachedPixelShaderD3D11(ps, 1);

  // The layout is made on first use from the per-vertex-lit shader of this vertex kind and bump;
  // note the argument order, bump first.
  if (Graphics_D3D11_InputLayout_Model_Create(c.bump, c.vertexKind) != 0) return 0;
  SetCachedInputLayoutD3D11(ModelInputLayouts[c.vertexKind][c.bump]);
  return 1;
}

}  // namespace MdLib
