// The Direct3D 11 drawing of model meshes: which of the model programs a
// triangle list is drawn with, made on first use and bound with their input
// layout, and the draw of a mesh's lists from the base's vertex buffers,
// then of its toon outline.
//
// The choice reads the state cache as the front end left it: lighting, the
// device lights, fog and the shadow maps, plus the mesh's material. Every
// later draw of the same combination finds its objects in the tables.
//
// Every list draws from buffers: lists of any number of bones per vertex
// are skinned on the CPU once per mesh draw (the outline reuses them) and
// drawn with an identity world. A list without a buffer node (buffers not
// set up yet, or released with the device) is skipped in both passes.
//
// Main thread only.
#include <cstdint>
#include <cstring>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdModel.h"

namespace MdLib {

int ModelPixelLightingD3D11 = 0;

namespace {

constexpr int kMaterialTypeMax = 8;
constexpr int kFirstSpecialType = 3;

int ChoiceFailed(const char16_t* text) {
  AddLogTextUTF16(text);
  return -1;
}

}  // namespace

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
    T2 = material.subTextureBlendType + 1;
  }

  const D3D11StateCache& s = D3D11State;
  const int V = vertexType == 3 ? 0 : vertexType;
  const int B = mesh->base->tangents != 0 ? 1 : 0;
  const int F = s.fogEnable != 0 && s.fogMode >= 0 && s.fogMode <= 3 ? s.fogMode : 0;
  const int S = MV1ShadowMapsInUse();  // some shadow-map slot holds a map
  const int A = material.alphaTestEnable != 0 ? IsCustomAlphaTestD3D11(1, material.alphaFunc) : 0;
  const int Tg = material.gradBlendType == 2 ? 1 : 0;
  const int Ts = material.specularGradFlag == 1 ? 1 : 0;
  const int Sp = material.sphereMode == 2 ? 1 : material.sphereMode == 1 ? 2 : 0;

  // The lit run: slots 0.. up to the first that is off or of no known kind.
  int kinds[3] = {0, 0, 0};
  int N = 0;
  if (s.lightingEnable != 0) {
    while (N < D3D11_CACHED_LIGHT_NUM && s.lightEnable[N] != 0 && s.lights[N].type >= 1 && s.lights[N].type <= 3) {
      if (N < 3) kinds[N] = s.lights[N].type;
      ++N;
    }
  }
  SetupLightComboTablesD3D11();
  const LightComboTablesD3D11Info& combos = LightComboTablesD3D11;
  const int K = combos.LightCombo3[(kinds[0] * 4 + kinds[1]) * 4 + kinds[2]];
  const int L = combos.LightCombo3NoSpot[ReduceLightKindD3D11(kinds[0]) * 9 + ReduceLightKindD3D11(kinds[1]) * 3 +
                                         ReduceLightKindD3D11(kinds[2])];

  using T = ModelShaderTableD3D11;
  ModelShaderChoiceD3D11 c{};
  c.bump = B;
  c.vertexKind = V;
  c.customAlpha = A;
  const bool shadowDraw = MV1DrawingIntoShadowMap() != 0;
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

int MV1SetupShaderD3D11(const ModelMesh* mesh, int vertexType, int outline) {
  if (SetupModelShaderCodeD3D11() == 0) return 0;
  ModelShaderChoiceD3D11 c{};
  if (MV1ChooseShaderD3D11(mesh, vertexType, outline, &c) != 0) return 0;

  // The custom alpha-test programs compare with the cache's function: the
  // material's, not whatever the last 2-D draw left there.
  const ModelMaterial& material = *mesh->material;
  SetCachedAlphaTestRefD3D11(material.alphaTestEnable != 0 ? material.alphaRef : -1);
  if (c.customAlpha != 0) SetCachedAlphaFuncD3D11(material.alphaFunc);

  // The special pair is the only one of its mode; the per-pixel pair stands
  // in only when both its programs exist.
  bool second = outline == 0 && ModelModule.specialShadingMode != 0;
  if (!second && c.hasSecond != 0) {
    const ShaderCodeEntryD3D11* vs = nullptr;
    const ShaderCodeEntryD3D11* ps = nullptr;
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
  if (D3D11State.geometryShader != nullptr) ResetCachedGeometryShaderD3D11();
  ID3D11PixelShader* ps = GetModelPixelShaderD3D11(pixel.table, pixel.index);
  if (ps == nullptr) {
    AddLogTextUTF16(second ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                           : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
    return 0;
  }
  SetCachedPixelShaderD3D11(ps, 1);

  if (Graphics_D3D11_InputLayout_Model_Create(c.bump, c.vertexKind) != 0) return 0;
  SetCachedInputLayoutD3D11(ModelInputLayouts[c.vertexKind][c.bump]);
  return 1;
}

// ---- mesh drawing ---------------------------------------------------------------------

namespace {

constexpr int kLocalMatrixNum = 54;           // what the local matrix constants hold
constexpr int kMatrixFloats = 12;             // one 3 x 4 matrix

// What one pass over a mesh's lists needs besides the list.
struct MeshPassD3D11 {
  ModelMesh* mesh;
  int outline;
  int shadowMap;       // double precision with shadow maps: worlds go up as they are
  bool relative;       // double precision without: worlds are made camera-relative
};

void CountDraw(UINT indexCount, UINT firstIndex, INT baseVertex) {
  ApplyPendingStatesD3D11();
  D3D11DeviceContextDrawIndexed(indexCount, firstIndex, baseVertex);
  ++GraphicsSystem.drawCallCount;
}

// Where, within one copy's block of matrices, the list's matrices lie: the
// frame's world for a rigid list, each bone's skinning record otherwise.
// The number of matrices per copy; 0 when a place lies outside the block.
int CopyMatrixPlaces(const Model& model, const ModelFrame& frame, const ModelBaseTriangleList& list, int* places) {
  const ModelBase& base = *model.base;
  if (list.vertexType == MODEL_VERTEX_RIGID) {
    places[0] = static_cast<int>(&frame - model.frames) + base.firstFrameMatrix;
    return places[0] >= 0 && places[0] < base.matricesPerCopy ? 1 : 0;
  }
  if (list.boneCount < 1 || list.boneCount > kLocalMatrixNum || list.bones == nullptr || frame.bones == nullptr ||
      frame.base == nullptr || model.boneMatrices == nullptr) {
    return 0;
  }
  for (int b = 0; b < list.boneCount; ++b) {
    const int place = list.bones[b];
    if (place < 0 || place >= frame.base->boneCount || frame.bones[place] == nullptr) return 0;
    const std::ptrdiff_t record = frame.bones[place] - model.boneMatrices;
    if (record < 0 || record >= model.boneMatrixCount || record >= base.matricesPerCopy) return 0;
    places[b] = static_cast<int>(record);
  }
  return list.boneCount;
}

// Draws the model's copies a chunk at a time: each chunk's matrices, copy
// after copy, from the start of the local matrix constants, and the list's
// indices once per copy of the chunk.
void DrawCopies(const Model& model, const ModelFrame& frame, const ModelBaseTriangleList& list, int indexCount,
                int firstIndex, int baseVertex) {
  int places[kLocalMatrixNum];
  const int perCopy = CopyMatrixPlaces(model, frame, list, places);
  if (perCopy == 0 || model.multiInstanceMatrices == nullptr || LocalMatrixConstantsD3D11 == nullptr) return;
  // The loader keeps a chunk within the constants; a list that does not is
  // drawn in smaller chunks rather than past them.
  const int perDraw = list.maxCopiesPerDraw < kLocalMatrixNum / perCopy ? list.maxCopiesPerDraw : kLocalMatrixNum / perCopy;
  if (perDraw < 1) return;
  const int copies = model.multiInstanceCopies < model.multiInstanceCapacity ? model.multiInstanceCopies
                                                                               : model.multiInstanceCapacity;
  const int block = model.base->matricesPerCopy;
  for (int copy = 0; copy < copies;) {
    const int n = copies - copy < perDraw ? copies - copy : perDraw;
    int unit = 0;
    for (int c = 0; c < n; ++c) {
      const Mat3x4F* source = model.multiInstanceMatrices + static_cast<std::ptrdiff_t>(copy + c) * block;
      for (int m = 0; m < perCopy; ++m, unit += kMatrixFloats) {
        std::memcpy(ConstantUnitsD3D11(LocalMatrixConstantsD3D11, unit), &source[places[m]].m[0][0],
                    sizeof(Mat3x4F::m));
      }
    }
    LocalMatrixConstantsD3D11->Dirty = 1;
    CountDraw(static_cast<UINT>(indexCount * n), static_cast<UINT>(firstIndex), baseVertex);
    copy += n;
  }
}

void DrawList(const MeshPassD3D11& pass, int index) {
  ModelMesh& mesh = *pass.mesh;
  ModelFrame& frame = *mesh.frame;
  const Model& model = *frame.model;
  const ModelBaseTriangleList& list = mesh.base->triangleLists[index];
  ModelTriangleList& instance = mesh.triangleLists[index];
  const int indexCount = pass.outline != 0 ? list.outlineIndexCount : list.indexCount;
  if (indexCount <= 0) return;
  const ModelVertexBufferNode* node = list.node;
  if (node == nullptr || node->api.d3d11.vertexBuffer == nullptr || node->api.d3d11.indexBuffer == nullptr) return;

  const bool multi = model.base->multiInstance != 0 && list.vertexType != MODEL_VERTEX_SKIN_FREE;
  const int shaderType =
      list.vertexType == MODEL_VERTEX_RIGID && model.base->multiInstance != 0 ? MODEL_VERTEX_SKIN_4 : list.vertexType;
  if (MV1SetupShaderD3D11(&mesh, shaderType, pass.outline) == 0) return;

  ID3D11Buffer* own =
      instance.api != nullptr ? static_cast<const ModelTriangleListD3D11*>(instance.api)->buffer : nullptr;
  SetCachedIndexBufferD3D11(node->api.d3d11.indexBuffer, DXGI_FORMAT_R16_UINT);
  SetCachedVertexBufferD3D11(own != nullptr ? own : node->api.d3d11.vertexBuffer,
                             static_cast<UINT>(node->vertexSize));
  const int baseVertex = own != nullptr ? 0 : list.firstVertexInNode;
  const int firstIndex = pass.outline != 0 ? list.firstOutlineIndexInNode : list.firstIndexInNode;

  if (list.vertexType == MODEL_VERTEX_SKIN_FREE) {
    Mat4F identity{};
    SetIdentityMat4F(&identity);
    SetWorldMatrixD3D11(&identity);
    // Vertices that could not be skinned would show the rest pose: skipped.
    if (MV1SkinOnCpuD3D11(frame.base, &list, &frame, &instance) != 0) return;
    CountDraw(static_cast<UINT>(indexCount), static_cast<UINT>(firstIndex), baseVertex);
    return;
  }
  if (multi) {
    DrawCopies(model, frame, list, indexCount, firstIndex, baseVertex);
    return;
  }
  if (list.vertexType == MODEL_VERTEX_RIGID) {
    const void* world = GetMatrixDoublePrecisionFlag() != 0 ? static_cast<const void*>(&frame.localToWorldD)
                                                            : static_cast<const void*>(&frame.localToWorld);
    MV1SetWorldMatrixD3D11(world, pass.shadowMap);
  } else if (MV1SetSkinMatricesD3D11(&frame, &list, pass.shadowMap) != 0) {
    return;
  }
  CountDraw(static_cast<UINT>(indexCount), static_cast<UINT>(firstIndex), baseVertex);
  if (pass.relative) SetViewMatrixD3D11(&DrawTransforms.viewF);
}

// The outline is drawn plain, with the white graph for texture: made when
// missing, and made once more when the first try fails. Null when neither
// try makes it; the outline still draws.
ID3D11ShaderResourceView* OutlineWhiteView() {
  const std::int32_t& white = ModelModule.whiteGraph;
  for (int tries = 0; tries < 2 && (white < 0 || IsValidGraphHandle(white) == 0); ++tries) {
    MV1CreatePlainTextureGraphs();
  }
  return white >= 0 ? MV1GraphTextureViewD3D11(white) : nullptr;
}

// -1 draws every list; any other number only the list it names, if any.
void DrawPass(const MeshPassD3D11& pass, int triangleList) {
  const int count = pass.mesh->base->triangleListCount;
  if (triangleList != -1) {
    if (triangleList >= 0 && triangleList < count) DrawList(pass, triangleList);
    return;
  }
  for (int i = 0; i < count; ++i) DrawList(pass, i);
}

}  // namespace

void MV1DrawMeshD3D11(ModelMesh* mesh, int triangleList) {
  if (mesh == nullptr || mesh->base == nullptr || mesh->frame == nullptr || mesh->frame->model == nullptr ||
      mesh->frame->model->base == nullptr || mesh->material == nullptr || !HasDrawDeviceD3D11()) {
    return;
  }
  const int count = mesh->base->triangleListCount;
  if (count > 0 && (mesh->base->triangleLists == nullptr || mesh->triangleLists == nullptr)) return;
  const bool precise = GetMatrixDoublePrecisionFlag() != 0;
  MeshPassD3D11 pass{mesh, 0, precise && MV1ShadowMapsInUse() != 0 ? 1 : 0, false};
  pass.relative = precise && pass.shadowMap == 0;

  if (MV1SetupMaterialD3D11(mesh) == 0) return;
  SetCachedPrimitiveTopologyD3D11(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  MV1SetupTexturesD3D11(mesh);
  for (int i = 0; i < count; ++i) {
    if (mesh->triangleLists[i].api != nullptr) static_cast<ModelTriangleListD3D11*>(mesh->triangleLists[i].api)->skinned = 0;
  }

  if (mesh->frame->model->skipMainPass == 0) DrawPass(pass, triangleList);
  if (MV1OutlinePassWanted(mesh) == 0) return;
  MV1SetupOutlineMaterialD3D11(mesh, MV1OutlineDrawWidth(mesh));
  ID3D11ShaderResourceView* white = OutlineWhiteView();
  SetCachedPSShaderResourcesD3D11(0, 1, &white);
  pass.outline = 1;
  DrawPass(pass, triangleList);
}

}  // namespace MdLib
