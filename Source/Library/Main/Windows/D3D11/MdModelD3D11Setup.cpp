// The Direct3D 11 set-up of one model mesh before it is drawn: the views of
// its textures, the world and bone matrices in the vertex constants, the
// pixel-shader textures and samplers, the material with its cull, blend and
// colour settings, the outline pass's material, and the CPU skinning of
// lists whose vertices name any number of bones.
//
// Everything goes through the state cache, which compares each value and
// only flushes on a real change, so a mesh like the one before costs a few
// comparisons. The one exception is the matrices: they change with every
// mesh and are written straight into the constants' CPU copies.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdMath.h"
#include "MdMemory.h"
#include "MdModel.h"

namespace MdLib {

namespace {

constexpr int kWorldUnit = 44;               // transform constants 44..55
constexpr int kMatrixUnits = 12;             // a 3 x 4 matrix
constexpr int kLocalMatrixNum = 54;          // what the local matrix constants hold
constexpr int kTextureSlotNum = 11;          // slots the model shaders read
constexpr int kBrightnessSlot = 6;
constexpr int kSubTextureSlot = 7;
constexpr int kShadowMapSlot = 8;            // 8..10
constexpr int kAddressClamp = D3D11_TEXTURE_ADDRESS_CLAMP;

// Texture filter modes 0 point, 1 linear, 2 anisotropic as Direct3D 11
// filters; any other mode filters linearly.
int FilterOfMode(int mode) {
  switch (mode) {
    case 0: return D3D11_FILTER_MIN_MAG_MIP_POINT;
    case 2: return D3D11_FILTER_ANISOTROPIC;
    default: return D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  }
}

// An address mode the sampler table takes (wrap .. mirror once); anything
// else wraps, as a texture without a setting would.
constexpr int kAddressWrap = D3D11_TEXTURE_ADDRESS_WRAP;
constexpr int kAddressMirrorOnce = 5;
int AddressOf(int mode) { return mode >= kAddressWrap && mode <= kAddressMirrorOnce ? mode : kAddressWrap; }

// The front end's view in the 3 x 4 form (its fourth column dropped).
Mat3x4D ViewAs3x4D() {
  Mat3x4D view{};
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 4; ++k) view.m[j][k] = DrawTransforms.view.m[k][j];
  }
  return view;
}

// The world and the bones are already relative to the camera: the device's
// view must not move them again, while the lights stay in the camera's space.
void SetIdentityView() {
  Mat4F identity{};
  SetIdentityMat4F(&identity);
  SetViewMatrixKeepLightsD3D11(&identity);
}

void PutMatrix(ConstantBufferD3D11* buffer, int unit, const Mat3x4F& matrix) {
  std::memcpy(ConstantUnitsD3D11(buffer, unit), &matrix.m[0][0], sizeof matrix.m);
  buffer->Dirty = 1;
}

// A matrix in the precision the frames keep, made relative to the camera
// when the double-precision setting asks for it.
Mat3x4F ShaderMatrix(const Mat3x4F* single, const Mat3x4D* precise, bool relative) {
  Mat3x4F out{};
  if (precise == nullptr) {
    out = *single;
  } else if (!relative) {
    ConvertMat3x4DToF(&out, precise);
  } else {
    Mat3x4D product{};
    const Mat3x4D view = ViewAs3x4D();
    MV1MultiplyMatrix3x4D(&product, precise, &view);
    ConvertMat3x4DToF(&out, &product);
  }
  return out;
}

const ModelTexture* TextureAt(const ModelMesh* mesh, int index) {
  const Model* model = mesh->frame != nullptr ? mesh->frame->model : nullptr;
  if (model == nullptr || model->textures == nullptr || model->base == nullptr || index < 0 ||
      index >= model->base->textureCount) {
    return nullptr;
  }
  return &model->textures[index];
}

ID3D11ShaderResourceView* PlainGraphView(const std::int32_t* graph) {
  if (*graph < 0 || IsValidGraphHandle(*graph) == 0) MV1CreatePlainTextureGraphs();
  return *graph >= 0 ? MV1GraphTextureViewD3D11(*graph) : nullptr;
}

ID3D11ShaderResourceView* ShadowMapView(const ShadowMapRecord* shadowMap) {
  return shadowMap == nullptr
             ? nullptr
             : reinterpret_cast<ID3D11ShaderResourceView*>(shadowMap->device.slots[SHADOWMAP_OBJECT_SHADER_VIEW]);
}

void ClampLinear(int slot) {
  SetCachedTextureAddressAllD3D11(kAddressClamp, slot);
  SetCachedSampleFilterD3D11(D3D11_FILTER_MIN_MAG_MIP_LINEAR, slot);
}

// A built-in toon graph (kind -1 or -2), or the texture the index names.
ID3D11ShaderResourceView* GradationView(const ModelMesh* mesh, int index) {
  if (index < 0) {
    const int graph = MV1GetBuiltinToonGraph(index);
    return graph >= 0 ? MV1GraphTextureViewD3D11(graph) : nullptr;
  }
  return MV1ModelTextureViewD3D11(TextureAt(mesh, index));
}

// The texture-coordinate transform of the mesh: the frame's own matrix
// scaled by the first diffuse texture's scales, off when neither applies.
void SetupTextureTransform(const ModelMesh* mesh, const ModelMaterial& material) {
  const ModelTexture* diffuse = material.diffuseTextureCount > 0 ? TextureAt(mesh, material.diffuseTexture) : nullptr;
  const float scaleU = diffuse != nullptr ? diffuse->scaleU : 1.0f;
  const float scaleV = diffuse != nullptr ? diffuse->scaleV : 1.0f;
  const bool scaled = diffuse != nullptr && (scaleU - 1.0f > 0.0001f || scaleU - 1.0f < -0.0001f ||
                                             scaleV - 1.0f > 0.0001f || scaleV - 1.0f < -0.0001f);
  const ModelFrame* frame = mesh->frame;
  const bool own = frame != nullptr && frame->textureMatrixSet != 0;
  if (!scaled && !own) {
    SetCachedTextureTransformD3D11(0, nullptr);
    return;
  }
  Mat4F matrix{};
  if (own) {
    matrix = frame->textureMatrix;
  } else {
    SetIdentityMat4F(&matrix);
  }
  matrix.m[0][0] *= scaleU;
  matrix.m[1][1] *= scaleV;
  SetCachedTextureTransformD3D11(1, &matrix);
}

// Blend modes as the model shaders draw them; -1 leaves the blend state,
// as for every mode a model material has no blend of its own for (5 to 9,
// 12, 13, 15 and above): Direct3D 9 leaves its blend the same way, so a
// model looks alike on both back ends.
int ModelBlendMode(int mode, bool multiplyAlpha) {
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14: return mode;
    case 1: return multiplyAlpha ? 17 : 1;
    case 2: return multiplyAlpha ? 18 : 2;
    case 3: return 16;
    default: return -1;
  }
}

const Model* ModelOf(const ModelMesh* mesh) { return mesh->frame != nullptr ? mesh->frame->model : nullptr; }

// Factor colour, additive colour and blend state, shared by the main and
// the outline pass.
void SetupBlend(const ModelMesh* mesh, const ModelMaterial& material) {
  const int param = mesh->blendParamOverride >= 0 ? mesh->blendParamOverride : material.blendParam;
  const float factor[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(param) * mesh->effective.opacity / 255.0f};
  SetCachedFactorColorD3D11(factor);
  SetAddColorRGB(material.addColor[0], material.addColor[1], material.addColor[2]);

  const bool special = ModelModule.specialShadingMode != 0;
  int mode = 0;
  if (MV1DrawingIntoShadowMap() == 0 && !special) {
    const Model* model = ModelOf(mesh);
    const int requested = mesh->blendModeOverride >= 0 ? mesh->blendModeOverride : material.blendMode;
    mode = ModelBlendMode(requested, model != nullptr && model->multiplyAlphaColor != 0);
  }
  if (mode < 0) return;
  BlendParamsD3D11 params{};
  params.mode = mode;
  params.keepDestAlpha = special ? 0 : D3D11DrawSettings.drawKeepDestAlpha;
  SetCachedBlendModeD3D11(params);
}

// ---- the rigid vertex layout of a CPU-skinned copy ------------------------------

// position 0, normal 12, diffuse 24, specular 28, coordinates 0 at 32 and 1
// at 48 (u, v, 1, 1), with bump tangent 64 and binormal 76.
constexpr int kNormalOffset = 12;
constexpr int kDiffuseOffset = 24;
constexpr int kSpecularOffset = 28;
constexpr int kUv0Offset = 32;
constexpr int kUv1Offset = 48;
constexpr int kTangentOffset = 64;
constexpr int kBinormalOffset = 76;
constexpr int kRigidSize = 64;
constexpr int kBumpExtra = 24;

void PutFloats(unsigned char* at, const float* values, int count) {
  std::memcpy(at, values, sizeof(float) * static_cast<std::size_t>(count));
}

// The shaders read colours with red and blue in each other's place.
void PutColor(unsigned char* at, const std::uint8_t* color) {
  at[0] = color[2];
  at[1] = color[1];
  at[2] = color[0];
  at[3] = color[3];
}

// Skin record `vertex` of the list, from the first 16-byte boundary of its
// block, where the vertex-buffer writer reads the same record.
const ModelSkinFreeVertex* SkinRecord(const ModelBaseTriangleList* list, int vertex) {
  return reinterpret_cast<const ModelSkinFreeVertex*>(MV1FirstRecord(list->positions) +
                                                      static_cast<std::size_t>(vertex) *
                                                          static_cast<std::size_t>(list->positionStride));
}

// Fills the parts of the copy that skinning leaves alone. false for a mesh
// vertex or normal record the base does not have.
bool FillCopy(unsigned char* copy, int size, bool bump, const ModelBaseTriangleList* list,
              const ModelBaseFrame* baseFrame) {
  const ModelBaseMesh* mesh = list->mesh;
  for (int i = 0; i < list->vertexCount; ++i) {
    unsigned char* out = copy + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
    const ModelSkinFreeVertex* skin = SkinRecord(list, i);
    PutFloats(out, &skin->position.x, 3);
    PutFloats(out + kNormalOffset, &skin->normal.x, 3);
    const int number = list->meshVertexNumbers[i];
    if (number < 0 || number >= mesh->vertexCount) return false;
    const auto* vertex = reinterpret_cast<const ModelBaseMeshVertex*>(
        static_cast<const unsigned char*>(mesh->vertices) +
        static_cast<std::size_t>(number) * static_cast<std::size_t>(mesh->vertexStride));
    PutColor(out + kDiffuseOffset, vertex->diffuse);
    PutColor(out + kSpecularOffset, vertex->specular);
    const int sets = mesh->textureSetCount;
    const float none[2] = {0.0f, 0.0f};
    const float* uv0 = sets > 0 ? vertex->uv[0] : none;
    const float* uv1 = sets > 1 ? vertex->uv[1] : uv0;
    const float c0[4] = {uv0[0], uv0[1], 1.0f, 1.0f};
    const float c1[4] = {uv1[0], uv1[1], 1.0f, 1.0f};
    PutFloats(out + kUv0Offset, c0, 4);
    PutFloats(out + kUv1Offset, c1, 4);
    if (bump) {
      const int n = vertex->normalIndex;
      if (baseFrame->normals == nullptr || n < 0 || n >= baseFrame->normalCount) return false;
      PutFloats(out + kTangentOffset, &baseFrame->normals[n].tangent.x, 3);
      PutFloats(out + kBinormalOffset, &baseFrame->normals[n].binormal.x, 3);
    }
  }
  return true;
}

// Whether the mesh's vertex records can hold what FillCopy reads of them.
bool MeshRecordsFit(const ModelBaseMesh* mesh, int vertexCount) {
  if (vertexCount == 0) return true;
  if (mesh->vertices == nullptr || mesh->vertexCount <= 0 || mesh->textureSetCount < 0) return false;
  const std::size_t pairs = mesh->textureSetCount > 1 ? static_cast<std::size_t>(mesh->textureSetCount) : 1;
  return mesh->vertexStride >= 0 &&
         static_cast<std::size_t>(mesh->vertexStride) >= offsetof(ModelBaseMeshVertex, uv) + pairs * 2 * sizeof(float);
}

// The blend of one skin record's bones, in the precision T of the frames'
// matrices (Mat3x4F or Mat3x4D with float or double numbers). false for a
// bone outside the table.
template <typename Number, typename Matrix, typename Pick>
bool SkinVertex(const ModelSkinFreeVertex* skin, const Vec3F& position, int maxWeights, ModelBoneMatrix* const* bones,
                int boneCount, Pick pick, unsigned char* out) {
  const int first = skin->weights[0].bone;
  if (first < 0 || first >= boneCount || bones[first] == nullptr) return false;
  Number m[3][4];
  const Matrix& b0 = pick(bones[first]);
  const Number w0 = skin->weights[0].weight;
  if (skin->weights[0].weight == 1.0f) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) m[r][c] = b0.m[r][c];
    }
  } else {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) m[r][c] = b0.m[r][c] * w0;
    }
    for (int p = 1; p < maxWeights; ++p) {
      const int bone = skin->weights[p].bone;
      if (bone == -1) break;
      const Number w = skin->weights[p].weight;
      if (skin->weights[p].weight == 0.0f) continue;
      if (bone < 0 || bone >= boneCount || bones[bone] == nullptr) return false;
      const Matrix& b = pick(bones[bone]);
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] += b.m[r][c] * w;
      }
    }
  }
  const Number px = position.x, py = position.y, pz = position.z;
  const Number nx = skin->normal.x, ny = skin->normal.y, nz = skin->normal.z;
  float result[6];
  for (int r = 0; r < 3; ++r) {
    result[r] = static_cast<float>(m[r][0] * px + m[r][1] * py + m[r][2] * pz + m[r][3]);
    result[3 + r] = static_cast<float>(m[r][0] * nx + m[r][1] * ny + m[r][2] * nz);
  }
  PutFloats(out, result, 3);
  PutFloats(out + kNormalOffset, result + 3, 3);
  return true;
}

}  // namespace

// ---- views ---------------------------------------------------------------------------

ID3D11ShaderResourceView* MV1GraphTextureViewD3D11(int graph) {
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr || record->source == nullptr || record->source->tileCount < 1 ||
      record->source->tiles == nullptr) {
    return nullptr;
  }
  const GraphTextureD3D11* texture = GraphTextureOfTileD3D11(&record->source->tiles[0]);
  return texture != nullptr ? texture->ShaderView : nullptr;
}

ID3D11ShaderResourceView* MV1WhiteTextureViewD3D11() { return PlainGraphView(&ModelModule.whiteGraph); }

ID3D11ShaderResourceView* MV1ModelTextureViewD3D11(const ModelTexture* texture) {
  if (texture == nullptr) return nullptr;
  if (texture->userGraphSet != 0) return MV1GraphTextureViewD3D11(texture->userGraph);
  if (texture->replaced != 0) return MV1GraphTextureViewD3D11(texture->replacementGraph);
  const ModelBaseTexture* base = texture->base;
  if (base == nullptr) return nullptr;
  return MV1GraphTextureViewD3D11(base->alphaFromSeparateImage != 0 ? base->alphaImageGraph : base->graph);
}

// ---- matrices ------------------------------------------------------------------------

int MV1SetWorldMatrixD3D11(const void* matrix, int shadowMap) {
  if (matrix == nullptr || !HasDrawDeviceD3D11() || TransformConstantsD3D11 == nullptr) return -1;
  const bool precise = GetMatrixDoublePrecisionFlag() != 0;
  const bool relative = precise && shadowMap == 0;
  const Mat3x4F world = precise ? ShaderMatrix(nullptr, static_cast<const Mat3x4D*>(matrix), relative)
                                : ShaderMatrix(static_cast<const Mat3x4F*>(matrix), nullptr, false);
  PutMatrix(TransformConstantsD3D11, kWorldUnit, world);
  if (relative) SetIdentityView();
  return 0;
}

int MV1SetSkinMatricesD3D11(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadowMap) {
  if (frame == nullptr || list == nullptr || frame->base == nullptr || !HasDrawDeviceD3D11() ||
      LocalMatrixConstantsD3D11 == nullptr) {
    return -1;
  }
  const int count = list->boneCount;
  if (count < 0 || count > kLocalMatrixNum || (count > 0 && (list->bones == nullptr || frame->bones == nullptr))) {
    return -1;
  }
  for (int b = 0; b < count; ++b) {
    const int place = list->bones[b];
    if (place < 0 || place >= frame->base->boneCount || frame->bones[place] == nullptr) return -1;
  }
  const bool precise = GetMatrixDoublePrecisionFlag() != 0;
  const bool relative = precise && shadowMap == 0;
  for (int b = 0; b < count; ++b) {
    const ModelBoneMatrix* bone = frame->bones[list->bones[b]];
    const Mat3x4F m = precise ? ShaderMatrix(nullptr, &bone->matrixD, relative) : bone->matrix;
    PutMatrix(LocalMatrixConstantsD3D11, b * kMatrixUnits, m);
  }
  if (relative) SetIdentityView();
  return 0;
}

// ---- textures ------------------------------------------------------------------------

int MV1SetupTexturesD3D11(const ModelMesh* mesh) {
  if (mesh == nullptr || mesh->material == nullptr) return -1;
  const ModelMaterial& material = *mesh->material;
  ID3D11ShaderResourceView* views[SHADER_TEXTURE_SLOT_NUM] = {};

  SetupTextureTransform(mesh, material);

  const ModelTexture* diffuse = material.diffuseTextureCount > 0 ? TextureAt(mesh, material.diffuseTexture) : nullptr;
  if (diffuse != nullptr) {
    views[0] = MV1ModelTextureViewD3D11(diffuse);
    SetCachedTextureAddressD3D11(AddressOf(diffuse->addressU), AddressOf(diffuse->addressV), kAddressClamp, 0);
    SetCachedSampleFilterD3D11(FilterOfMode(diffuse->filterMode), 0);
  } else if (material.diffuseTextureCount <= 0) {
    views[0] = MV1WhiteTextureViewD3D11();
  }

  const ModelBaseMaterial* baseMaterial = material.base;
  if (baseMaterial != nullptr && baseMaterial->normalMapCount > 0) {
    views[1] = MV1ModelTextureViewD3D11(TextureAt(mesh, baseMaterial->normalMapTexture));
  }
  views[2] = material.specularMapCount > 0 ? MV1ModelTextureViewD3D11(TextureAt(mesh, material.specularMap))
                                           : MV1WhiteTextureViewD3D11();

  const int type = baseMaterial != nullptr ? baseMaterial->type : 0;
  if (type == 1 || type == 2) {
    if (material.diffuseGradTexture >= 0) {
      views[3] = MV1ModelTextureViewD3D11(TextureAt(mesh, material.diffuseGradTexture));
    } else {
      views[3] = type == 1 ? GradationView(mesh, material.diffuseGradTexture) : MV1WhiteTextureViewD3D11();
    }
    views[4] = GradationView(mesh, material.specularGradTexture);
    if (material.sphereMapTexture >= 0) {
      const ModelTexture* sphere = TextureAt(mesh, material.sphereMapTexture);
      if (sphere != nullptr && sphere->userGraphSet == 0 && sphere->replaced == 0 && sphere->base != nullptr &&
          sphere->base->noImage != 0) {
        views[5] = material.sphereMode == 2 ? MV1WhiteTextureViewD3D11() : PlainGraphView(&ModelModule.blackGraph);
      } else {
        views[5] = MV1ModelTextureViewD3D11(sphere);
      }
    }
    if (BrightnessVolumeD3D11.View == nullptr) CreateBrightnessVolumeTextureD3D11();
    views[kBrightnessSlot] = BrightnessVolumeD3D11.View;
    ClampLinear(kBrightnessSlot);
  }

  if (material.diffuseTextureCount > 1) views[kSubTextureSlot] = MV1ModelTextureViewD3D11(TextureAt(mesh, material.subTexture));

  for (int i = 0; i < SHADOWMAP_BINDING_NUM; ++i) {
    const int handle = UserShaders.shadowMapsInUse > 0 ? UserShaders.shadowMaps[i] : 0;
    views[kShadowMapSlot + i] = handle > 0 ? ShadowMapView(LookupShadowMapRecord(handle, 1)) : nullptr;
    ClampLinear(kShadowMapSlot + i);
  }

  int count = kTextureSlotNum;
  if (ModelModule.useUserShader != 0) {
    const DrawSettingsInfo& d = DrawSettings;
    for (int slot = 0; slot < SHADER_TEXTURE_SLOT_NUM; ++slot) {
      const int handle = UserShaders.textureSlots[slot];
      if (handle <= 0) continue;
      const ShadowMapRecord* shadowMap = LookupShadowMapRecord(handle, 1);
      views[slot] = shadowMap != nullptr ? ShadowMapView(shadowMap) : MV1GraphTextureViewD3D11(handle);
      SetCachedTextureAddressD3D11(AddressOf(d.addressU[slot]), AddressOf(d.addressV[slot]),
                                   AddressOf(d.addressW[slot]), slot);
      SetCachedSampleFilterD3D11(FilterOfMode(d.drawMode), slot);
      if (slot + 1 > count) count = slot + 1;
    }
  }
  return SetCachedPSShaderResourcesD3D11(0, count, views);
}

// ---- material ------------------------------------------------------------------------

int MV1SetupMaterialD3D11(const ModelMesh* mesh) {
  if (mesh == nullptr || mesh->material == nullptr || mesh->base == nullptr) return 0;
  const ModelMaterial& material = *mesh->material;
  MaterialParamD3D11 m{};
  std::memcpy(m.diffuse, material.diffuse, sizeof m.diffuse);
  std::memcpy(m.ambient, material.ambient, sizeof m.ambient);
  std::memcpy(m.specular, material.specular, sizeof m.specular);
  std::memcpy(m.emissive, material.emissive, sizeof m.emissive);
  m.power = material.power;
  if (mesh->effective.colorScaleUsed != 0) {
    const float* scale = mesh->effective.colorScale;
    for (int c = 0; c < 4; ++c) {
      m.diffuse[c] *= scale[MODEL_SCALE_DIFFUSE + c];
      m.ambient[c] *= scale[MODEL_SCALE_AMBIENT + c];
      m.specular[c] *= scale[MODEL_SCALE_SPECULAR + c];
      m.emissive[c] *= scale[MODEL_SCALE_EMISSIVE + c];
    }
  }
  // Nothing of an invisible mesh may reach the device, not even a flush.
  if (m.diffuse[3] <= 1.0e-7f) return 0;

  // The four type parameters travel as the material's extension block,
  // where the model shaders read them.
  SetCachedMaterialD3D11(&m, material.typeParams);
  SetCachedCullModeD3D11(MV1DrawingIntoShadowMap() != 0 ? 0 : mesh->base->culling);
  SetupBlend(mesh, material);

  const bool vertexColors = mesh->base->useVertexColor != 0;
  const bool specular =
      vertexColors || m.specular[0] > 0.00001f || m.specular[1] > 0.00001f || m.specular[2] > 0.00001f;
  SetCachedSpecularEnableD3D11(specular ? 1 : 0);
  SetCachedMaterialSourceFlag1D3D11(vertexColors ? 1 : 0);
  SetCachedMaterialSourceFlag2D3D11(vertexColors ? 1 : 0);
  return 1;
}

int MV1SetupOutlineMaterialD3D11(const ModelMesh* mesh, float outlineWidth) {
  if (mesh == nullptr || mesh->material == nullptr) return -1;
  const ModelMaterial& material = *mesh->material;
  MaterialParamD3D11 m{};
  m.diffuse[0] = material.outlineColor[0];
  m.diffuse[1] = material.outlineColor[1];
  m.diffuse[2] = material.outlineColor[2];
  m.diffuse[3] = 1.0f;
  SetCachedMaterialD3D11(&m, nullptr);
  SetCachedOutlineWidthD3D11(outlineWidth);
  SetCachedCullModeD3D11(2);
  SetupBlend(mesh, material);
  SetCachedSpecularEnableD3D11(0);
  return 0;
}

// ---- CPU skinning --------------------------------------------------------------------

int MV1SkinOnCpuD3D11(const ModelBaseFrame* baseFrame, const ModelBaseTriangleList* list, const ModelFrame* frame,
                      ModelTriangleList* instance) {
  if (list == nullptr || frame == nullptr || instance == nullptr || instance->api == nullptr ||
      list->mesh == nullptr) {
    return -1;
  }
  if (baseFrame == nullptr) baseFrame = frame->base;
  auto* block = static_cast<ModelTriangleListD3D11*>(instance->api);
  if (block->skinned != 0) return 0;

  const int count = list->vertexCount;
  const int maxWeights = list->maxBoneWeights;
  if (count < 0 || baseFrame == nullptr) return -1;
  if (count > 0) {
    // Every record must hold its pairs, and the bones must have a table.
    const std::size_t recordBytes = offsetof(ModelSkinFreeVertex, weights) +
                                    sizeof(ModelSkinFreeVertex::weights[0]) * static_cast<std::size_t>(maxWeights);
    if (maxWeights < 1 || list->positions == nullptr || list->meshVertexNumbers == nullptr ||
        list->positionStride < 0 || static_cast<std::size_t>(list->positionStride) < recordBytes ||
        frame->bones == nullptr || !MeshRecordsFit(list->mesh, count)) {
      return -1;
    }
  }
  const bool bump = list->mesh->tangents != 0;
  const int size = kRigidSize + (bump ? kBumpExtra : 0);

  if (block->cpuCopy == nullptr) {
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    block->cpuCopy = AllocMemoryBlock(bytes > 0 ? bytes : 1, __FILE__, __LINE__);
    if (block->cpuCopy == nullptr) return -1;
    if (!FillCopy(static_cast<unsigned char*>(block->cpuCopy), size, bump, list, baseFrame)) {
      FreeMemoryBlock(block->cpuCopy);
      block->cpuCopy = nullptr;
      return -1;
    }
  }

  auto* copy = static_cast<unsigned char*>(block->cpuCopy);
  ModelBoneMatrix* const* bones = frame->bones;
  const int boneCount = baseFrame->boneCount;
  const bool precise = GetMatrixDoublePrecisionFlag() != 0;
  for (int i = 0; i < count; ++i) {
    const ModelSkinFreeVertex* skin = SkinRecord(list, i);
    const Vec3F& position = instance->shapePositions != nullptr ? instance->shapePositions[i] : skin->position;
    unsigned char* out = copy + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
    const bool ok =
        precise ? SkinVertex<double, Mat3x4D>(skin, position, maxWeights, bones, boneCount,
                                              [](const ModelBoneMatrix* b) -> const Mat3x4D& { return b->matrixD; }, out)
                : SkinVertex<float, Mat3x4F>(skin, position, maxWeights, bones, boneCount,
                                             [](const ModelBoneMatrix* b) -> const Mat3x4F& { return b->matrix; }, out);
    if (!ok) return -1;
  }
  block->skinned = 1;

  const ModelVertexBufferNode* node = list->node;
  if (count > 0 && node != nullptr && node->api.d3d11.vertexBuffer != nullptr && node->vertexSize == size &&
      HasDrawDeviceD3D11()) {
    D3D11_BOX box{};
    box.left = static_cast<UINT>(list->firstVertexInNode) * static_cast<UINT>(size);
    box.right = static_cast<UINT>(list->firstVertexInNode + count) * static_cast<UINT>(size);
    box.bottom = 1;
    box.back = 1;
    D3D11DeviceContextUpdateSubresource(node->api.d3d11.vertexBuffer, 0, &box, block->cpuCopy, 0, 0);
  }
  return 0;
}

}  // namespace MdLib
