// The Direct3D 9 set-up of one model mesh before it is drawn, for both ways
// this back end draws models: the material with its cull, blend and colour
// settings and its part of the model-shader indexes; the textures and
// stages, either for the model shaders or as fixed-function stages that
// stand in for them; the plain stages and the material of the outline pass;
// and for the fixed pipeline the CPU vertex arrays and the toon lighting
// done on the CPU.
//
// The CPU vertex array of a list (apiBlock[0]) holds per vertex, at
// cpuVertexStride = (texture sets + 4) x 16 bytes:
//   0  position (3 floats)       12 normal (3 floats)
//   24 diffuse colour (D3DCOLOR) 28 specular colour (D3DCOLOR)
//   32 + 16 x k: coordinate group k of 4 floats, k = 0 .. sets + 1.
// The stages read group 0 for the diffuse texture, group 1 for the diffuse
// gradation or the second texture, group 2 for the sphere map or the
// specular gradation. So a toon list (material types 1 and 2) keeps
//   group 0: the mesh's set 0 (u, v, 1, 1)
//   group 1: the diffuse gradation coordinate (d, d, 1, 1)
//   group 2: type 1 the specular gradation coordinate (s, s, 1, 1);
//            type 2 the sphere-map coordinates (u, v, 1, 1), or (d, d, 1, 1)
//            without a sphere map
//   groups 3 .. sets + 1: the mesh's sets 1 .. sets - 1
// where groups 1 and 2 are written by the CPU lighting (and start as
// (0, 0, 1, 1)); every other list keeps the mesh's set k in group k, and
// the groups after its last set repeat set 0.
//
// The outline positions (apiBlock[1]) are 16-byte records (x, y, z, 1) from
// the block's first 16-byte boundary: for rigid lists the position moved
// along its normal by the material's outline width; skinned lists get the
// room only, their skinning fills it.
//
// Main thread only.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMath.h"
#include "MdMemory.h"
#include "MdModel.h"

namespace MdLib {

namespace {

constexpr int kVertexFloat = 0;
constexpr int kPixelFloat = 3;
constexpr int kModelArea = 2;
constexpr int kTextureMatrixRegister = 88;   // vertex c88, c89: two rows of the texture transform
constexpr int kOutlineColorRegister = 6;     // pixel c6: outline colour, c7: 1 / outline width
constexpr int kOutlineWidthRegister = 42;    // vertex c42
constexpr int kBrightnessStage = 6;
constexpr int kSubTextureStage = 7;
constexpr int kShadowMapStage = 8;
constexpr int kShaderStageCount = 11;
constexpr int kClearedShaderStages = 12;

// Layout of the CPU vertex array.
constexpr int kNormalOffset = 12;
constexpr int kDiffuseOffset = 24;
constexpr int kSpecularOffset = 28;
constexpr int kGroupsOffset = 32;
constexpr int kGroupBytes = 16;

constexpr int kFilterMag = 16;
constexpr int kFilterMin = 17;

// Stage arguments and operations as the description's 16-bit fields.
constexpr std::int16_t A(DWORD value) { return static_cast<std::int16_t>(value); }
constexpr std::int16_t kTexture = A(D3DTA_TEXTURE);
constexpr std::int16_t kDiffuse = A(D3DTA_DIFFUSE);
constexpr std::int16_t kCurrent = A(D3DTA_CURRENT);
constexpr std::int16_t kSpecular = A(D3DTA_SPECULAR);
constexpr std::int16_t kTemp = A(D3DTA_TEMP);
constexpr std::int16_t kFactor = A(D3DTA_TFACTOR);

bool IsToon(int type) { return type == 1 || type == 2; }
bool IsSpecial(int type) { return type >= 3 && type <= 8; }

int MaterialType(const ModelMaterial& material) { return material.base != nullptr ? material.base->type : 0; }

const Model* ModelOf(const ModelMesh* mesh) { return mesh->frame != nullptr ? mesh->frame->model : nullptr; }

const ModelTexture* TextureAt(const ModelMesh* mesh, int index) {
  const Model* model = ModelOf(mesh);
  if (model == nullptr || model->textures == nullptr || model->base == nullptr || index < 0 ||
      index >= model->base->textureCount) {
    return nullptr;
  }
  return &model->textures[index];
}

// The graph a model texture draws with: the user's, the replacement, or the
// base's own (its separate alpha image's when it has one); 0 for none.
int TextureGraph(const ModelTexture* texture) {
  if (texture == nullptr) return 0;
  if (texture->userGraphSet != 0) return texture->userGraph;
  if (texture->replaced != 0) return texture->replacementGraph;
  const ModelBaseTexture* base = texture->base;
  if (base == nullptr) return 0;
  return base->alphaFromSeparateImage != 0 ? base->alphaImageGraph : base->graph;
}

int PlainGraph(const std::int32_t* variable) {
  if (*variable < 0 || IsValidGraphHandle(*variable) == 0) {
    MV1CreatePlainTextureGraphs();
    // A graph made now ended the scene it was made in; the model draw goes on.
    BeginSceneD3D9();
  }
  return *variable >= 0 ? *variable : 0;
}
int WhiteGraph() { return PlainGraph(&ModelModule.whiteGraph); }
int BlackGraph() { return PlainGraph(&ModelModule.blackGraph); }

// A built-in toon graph (kind -1 the stepped ramp, -2 the grey ramp); 0 for
// another kind.
int BuiltinGraph(int kind) {
  const std::int32_t* variable = kind == -1 ? &ModelModule.toonGraph : kind == -2 ? &ModelModule.greyRampGraph : nullptr;
  if (variable == nullptr) return 0;
  const bool made = *variable < 0 || IsValidGraphHandle(*variable) == 0;
  const int graph = MV1GetBuiltinToonGraph(kind);
  if (made) BeginSceneD3D9();
  return graph > 0 ? graph : 0;
}

void* HandleField(int graph) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(graph > 0 ? graph : 0)); }

int FilterOfMode(int mode) {
  switch (mode) {
    case 0: return D3DTEXF_POINT;
    case 2: return D3DTEXF_ANISOTROPIC;
    default: return D3DTEXF_LINEAR;
  }
}

// An address mode Direct3D 9 knows (wrap .. mirror once); anything else wraps.
constexpr int kAddressWrap = D3DTADDRESS_WRAP;
constexpr int kAddressClamp = D3DTADDRESS_CLAMP;
constexpr int kAddressMirrorOnce = 5;
int AddressOf(int mode) { return mode >= kAddressWrap && mode <= kAddressMirrorOnce ? mode : kAddressWrap; }

void SetFilter(int stage, int filter) {
  SetCachedSamplerFilterD3D9(stage, kFilterMag, filter);
  SetCachedSamplerFilterD3D9(stage, kFilterMin, filter);
}

// A material texture's own addressing and filter on its stage.
void TextureSampling(const ModelTexture* texture, int stage) {
  if (texture == nullptr) return;
  SetCachedTextureAddressUVWD3D9(AddressOf(texture->addressU), AddressOf(texture->addressV), kAddressClamp, stage);
  SetFilter(stage, FilterOfMode(texture->filterMode));
}

// Clamped, with the texture's filter (linear without one).
void ClampSampling(const ModelTexture* texture, int stage) {
  SetCachedTextureAddressD3D9(kAddressClamp, stage);
  SetFilter(stage, texture != nullptr ? FilterOfMode(texture->filterMode) : static_cast<int>(D3DTEXF_LINEAR));
}

// The material's colours with the mesh's colour scale where it is used.
D3DMATERIAL9 EffectiveMaterial(const ModelMesh* mesh, const ModelMaterial& material) {
  D3DMATERIAL9 m{};
  float* out[4] = {&m.Diffuse.r, &m.Ambient.r, &m.Specular.r, &m.Emissive.r};
  const float* in[4] = {material.diffuse, material.ambient, material.specular, material.emissive};
  const int scales[4] = {MODEL_SCALE_DIFFUSE, MODEL_SCALE_AMBIENT, MODEL_SCALE_SPECULAR, MODEL_SCALE_EMISSIVE};
  const bool scaled = mesh->effective.colorScaleUsed != 0;
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 4; ++c) {
      out[k][c] = in[k][c] * (scaled ? mesh->effective.colorScale[scales[k] + c] : 1.0f);
    }
  }
  m.Power = material.power;
  return m;
}

int BlendModeOf(const ModelMesh* mesh, const ModelMaterial& material) {
  if (MV1DrawingIntoShadowMap() != 0) return 0;
  return mesh->blendModeOverride >= 0 ? mesh->blendModeOverride : material.blendMode;
}

// Texture factor: the blend parameter times the opacity in the alpha byte,
// white in the colour bytes.
int TextureFactorOf(const ModelMesh* mesh, const ModelMaterial& material) {
  const int param = mesh->blendParamOverride >= 0 ? mesh->blendParamOverride : material.blendParam;
  float product = static_cast<float>(param) * mesh->effective.opacity;
  if (!(product >= 0.0f)) product = 0.0f;  // NaN too
  if (product > 255.0f) product = 255.0f;
  const int alpha = static_cast<int>(product);
  return static_cast<int>((static_cast<std::uint32_t>(alpha) << 24) | 0x00FFFFFFu);
}

void SetBlend(D3D9BlendDescription* blend, int enable, int src, int dest, int op) {
  blend->alphaBlendEnable = enable;
  blend->srcBlend = src;
  blend->destBlend = dest;
  blend->blendOp = op;
}

void KeepCurrentBlend(D3D9BlendDescription* blend) {
  const D3D9StateCache& s = D3D9State;
  SetBlend(blend, 0, s.srcBlend, s.destBlend, s.blendOp);
}

// The header fields both passes share: alpha test, no separate alpha
// blending, the texture factor.
void CommonHeader(D3D9BlendDescription* blend, const ModelMesh* mesh, const ModelMaterial& material) {
  blend->alphaTestEnable = material.alphaTestEnable;
  blend->alphaFunc = material.alphaFunc;
  blend->alphaRef = material.alphaRef;
  blend->separateAlphaBlendEnable = 0;
  blend->srcBlendAlpha = -1;
  blend->destBlendAlpha = -1;
  blend->blendOpAlpha = -1;
  blend->textureFactor = TextureFactorOf(mesh, material);
}

void SetStage(D3D9StageRecord* stage, int graph, int texCoord) {
  stage->texture = HandleField(graph);
  stage->texCoordIndex = texCoord;
  stage->resultToTemp = 0;
}
void SetColor(D3D9StageRecord* stage, DWORD op, std::int16_t arg1, std::int16_t arg2) {
  stage->colorOp = A(op);
  stage->colorArg1 = arg1;
  stage->colorArg2 = arg2;
}
void SetAlpha(D3D9StageRecord* stage, DWORD op, std::int16_t arg1, std::int16_t arg2) {
  stage->alphaOp = A(op);
  stage->alphaArg1 = arg1;
  stage->alphaArg2 = arg2;
}
void ClearStage(D3D9StageRecord* stage) {
  stage->texture = nullptr;
  stage->texCoordIndex = -1;
  stage->resultToTemp = -1;
  stage->alphaArg1 = stage->alphaArg2 = stage->alphaOp = -1;
  stage->colorArg1 = stage->colorArg2 = stage->colorOp = -1;
}

// The texture-factor stage (when the description carries a factor) and
// the last, disabled stage, from `next` on; sets the stage count.
void FinishFixedStages(D3D9BlendDescription* blend, int next, int blendMode) {
  if (blend->textureFactor != -1) {
    D3D9StageRecord* stage = &blend->stages[next++];
    SetStage(stage, 0, 0);
    if (blendMode == 11) {
      SetColor(stage, D3DTOP_BLENDFACTORALPHA, kCurrent, kFactor);
      SetAlpha(stage, D3DTOP_SELECTARG1, kCurrent, kCurrent);
    } else {
      SetColor(stage, D3DTOP_SELECTARG1, kCurrent, kCurrent);
      SetAlpha(stage, D3DTOP_MODULATE, kCurrent, kFactor);
    }
  }
  D3D9StageRecord* last = &blend->stages[next];
  SetStage(last, 0, 0);
  SetColor(last, D3DTOP_DISABLE, kCurrent, kCurrent);
  SetAlpha(last, D3DTOP_DISABLE, kCurrent, kCurrent);
  blend->stageCount = next + 1;
}

// The mesh's texture transform: the frame's own matrix with the first
// diffuse texture's scales, or false when neither applies.
bool TextureTransformOf(const ModelMesh* mesh, const ModelMaterial& material, Mat4F* matrix) {
  const ModelTexture* diffuse = material.diffuseTextureCount > 0 ? TextureAt(mesh, material.diffuseTexture) : nullptr;
  const float scaleU = diffuse != nullptr ? diffuse->scaleU : 1.0f;
  const float scaleV = diffuse != nullptr ? diffuse->scaleV : 1.0f;
  const bool scaled = std::fabs(scaleU - 1.0f) > 0.0001f || std::fabs(scaleV - 1.0f) > 0.0001f;
  const bool own = mesh->frame != nullptr && mesh->frame->textureMatrixSet != 0;
  if (own) {
    *matrix = mesh->frame->textureMatrix;
  } else {
    SetIdentityMat4F(matrix);
  }
  if (scaled) {
    matrix->m[0][0] *= scaleU;
    matrix->m[1][1] *= scaleV;
  }
  return scaled || own;
}

// The sphere map's graph: the texture's, or for a texture without an image
// white (sphere mode 2, multiplying) or black (adding).
int SphereGraph(const ModelMesh* mesh, const ModelMaterial& material) {
  const ModelTexture* sphere = TextureAt(mesh, material.sphereMapTexture);
  if (sphere != nullptr && sphere->userGraphSet == 0 && sphere->replaced == 0 && sphere->base != nullptr &&
      sphere->base->noImage != 0) {
    return material.sphereMode == 2 ? WhiteGraph() : BlackGraph();
  }
  return TextureGraph(sphere);
}

// ---- shader path ------------------------------------------------------------------

void SetupShaderStages(D3D9BlendDescription* blend, const ModelMesh* mesh, const ModelMaterial& material) {
  const int type = MaterialType(material);
  Mat4F matrix{};
  TextureTransformOf(mesh, material, &matrix);
  // The shaders take u' = dot(c88, (u, v, 1, 1)) and v' = dot(c89, ...):
  // the first two columns of the row-vector matrix.
  const float rows[2][4] = {{matrix.m[0][0], matrix.m[1][0], matrix.m[2][0], matrix.m[3][0]},
                            {matrix.m[0][1], matrix.m[1][1], matrix.m[2][1], matrix.m[3][1]}};
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kVertexFloat, kModelArea, kTextureMatrixRegister, &rows[0][0], 2, 1);

  blend->stageCount = 0;
  for (int i = 0; i < kClearedShaderStages; ++i) ClearStage(&blend->stages[i]);
  D3D9StageRecord* stages = blend->stages;

  const ModelTexture* diffuse = material.diffuseTextureCount > 0 ? TextureAt(mesh, material.diffuseTexture) : nullptr;
  stages[0].texture = HandleField(diffuse != nullptr ? TextureGraph(diffuse) : WhiteGraph());
  TextureSampling(diffuse, 0);

  const ModelBaseMaterial* baseMaterial = material.base;
  if (baseMaterial != nullptr && baseMaterial->normalMapCount > 0) {
    const ModelTexture* normalMap = TextureAt(mesh, baseMaterial->normalMapTexture);
    stages[1].texture = HandleField(TextureGraph(normalMap));
    TextureSampling(normalMap, 1);
  }
  if (material.specularMapCount > 0) {
    const ModelTexture* specularMap = TextureAt(mesh, material.specularMap);
    stages[2].texture = HandleField(TextureGraph(specularMap));
    TextureSampling(specularMap, 2);
  } else if (IsToon(type)) {
    stages[2].texture = HandleField(WhiteGraph());
  }

  if (IsToon(type)) {
    if (material.diffuseGradTexture >= 0) {
      const ModelTexture* grad = TextureAt(mesh, material.diffuseGradTexture);
      stages[3].texture = HandleField(TextureGraph(grad));
      TextureSampling(grad, 3);
    } else {
      stages[3].texture = HandleField(type == 1 ? BuiltinGraph(material.diffuseGradTexture) : WhiteGraph());
    }
    if (material.specularGradTexture >= 0) {
      const ModelTexture* grad = TextureAt(mesh, material.specularGradTexture);
      stages[4].texture = HandleField(TextureGraph(grad));
      TextureSampling(grad, 4);
    } else {
      stages[4].texture = HandleField(BuiltinGraph(material.specularGradTexture));
    }
    if (material.sphereMapTexture >= 0) {
      stages[5].texture = HandleField(SphereGraph(mesh, material));
      TextureSampling(TextureAt(mesh, material.sphereMapTexture), 5);
    }
    SetCachedTextureAddressD3D9(kAddressClamp, kBrightnessStage);
    SetFilter(kBrightnessStage, D3DTEXF_LINEAR);
    const float width = material.outlineWidth;
    const float reciprocal = std::fabs(width) > 1.0e-7f ? 1.0f / width : 0.0f;
    const float outline[2][4] = {
        {material.outlineColor[0], material.outlineColor[1], material.outlineColor[2], material.outlineColor[3]},
        {reciprocal, reciprocal, reciprocal, reciprocal}};
    SetShaderConstantsD3D9(&ShaderConstantsD3D9, kPixelFloat, kModelArea, kOutlineColorRegister, &outline[0][0], 2, 1);
  }
  if (material.diffuseTextureCount > 1) {
    const ModelTexture* sub = TextureAt(mesh, material.subTexture);
    stages[kSubTextureStage].texture = HandleField(TextureGraph(sub));
    TextureSampling(sub, kSubTextureStage);
  }
  for (int i = 0; i < SHADOWMAP_BINDING_NUM; ++i) {
    const int handle = UserShaders.shadowMapsInUse > 0 ? UserShaders.shadowMaps[i] : 0;
    stages[kShadowMapStage + i].texture = HandleField(handle);
    SetCachedTextureAddressD3D9(kAddressClamp, kShadowMapStage + i);
    SetFilter(kShadowMapStage + i, D3DTEXF_LINEAR);
  }
  blend->stageCount = kShaderStageCount;

  if (ModelModule.useUserShader != 0) {
    for (int slot = 0; slot < SHADER_TEXTURE_SLOT_NUM && slot < D3D9_STAGE_NUM; ++slot) {
      const int handle = UserShaders.textureSlots[slot];
      if (handle > 0) stages[slot].texture = HandleField(handle);
    }
    blend->stageCount = SHADER_TEXTURE_SLOT_NUM < D3D9_STAGE_NUM ? SHADER_TEXTURE_SLOT_NUM : D3D9_STAGE_NUM;
  }

  SetCustomBlendStagesD3D9(blend, 0, 1, 1);
  if (type == 1 && stages[kBrightnessStage].texture == nullptr) {
    if (BrightnessVolumeTextureD3D9 == nullptr) CreateBrightnessVolumeTextureD3D9();
    IDirect3DVolumeTexture9* volume = BrightnessVolumeTextureD3D9;
    if (volume != nullptr && Direct3DDevice9SetTexture(kBrightnessStage, volume) == D3D_OK) {
      D3D9State.stages[kBrightnessStage].texture = volume;
    }
  }
  ResetTexCoordIndicesD3D9();
}

// ---- fixed pipeline ------------------------------------------------------------------

// The stages after stage 0 for a toon material, from stage `g`; the next
// free stage.
int ToonStages(D3D9BlendDescription* blend, const ModelMesh* mesh, const ModelMaterial& material, int type, int g) {
  D3D9StageRecord* stages = blend->stages;
  const bool temp = D3D9Start.TssArgTemp != 0;
  const int flag = material.specularGradFlag;

  // The diffuse gradation: the material's, else the built-in ramp it names
  // (the stepped ramp when it names none).
  D3D9StageRecord* gradation = &stages[g];
  const ModelTexture* gradTexture =
      material.diffuseGradTexture >= 0 ? TextureAt(mesh, material.diffuseGradTexture) : nullptr;
  int gradGraph = 0;
  if (material.diffuseGradTexture >= 0) {
    gradGraph = TextureGraph(gradTexture);
  } else {
    gradGraph = BuiltinGraph(material.diffuseGradTexture);
    if (gradGraph == 0) gradGraph = BuiltinGraph(-1);
  }
  SetStage(gradation, gradGraph, 1);
  ClampSampling(gradTexture, g);
  if (material.gradBlendType == 0 || material.gradBlendType == 2) {
    SetColor(gradation, material.gradBlendType == 0 ? D3DTOP_BLENDTEXTUREALPHA : D3DTOP_MODULATE, kTexture,
             kCurrent);
    SetAlpha(gradation, D3DTOP_SELECTARG1, kCurrent, kCurrent);
  }

  if (type == 2) {
    D3D9StageRecord* specular = &stages[g + 1];
    specular->texture = nullptr;
    specular->resultToTemp = 0;
    SetColor(specular, D3DTOP_ADD, kSpecular, kCurrent);
    SetAlpha(specular, D3DTOP_SELECTARG1, kCurrent, kCurrent);
    return g + 2;
  }

  D3D9StageRecord* specular = &stages[g + 1];
  const bool builtin = (!temp && flag == 1) || material.specularGradTexture < 0;
  const ModelTexture* specTexture = builtin ? nullptr : TextureAt(mesh, material.specularGradTexture);
  SetStage(specular, builtin ? BuiltinGraph(material.specularGradTexture) : TextureGraph(specTexture), 2);
  ClampSampling(specTexture, g + 1);
  if (temp && (flag == 0 || flag == 1)) {
    gradation->resultToTemp = 1;
    SetColor(specular, D3DTOP_MODULATE, kTexture, kSpecular);
    SetAlpha(specular, D3DTOP_SELECTARG1, kCurrent, kCurrent);
    D3D9StageRecord* combine = &stages[g + 2];
    SetStage(combine, 0, 0);
    if (flag == 0) {
      SetColor(combine, D3DTOP_BLENDCURRENTALPHA, kCurrent, kTemp);
    } else {
      SetColor(combine, D3DTOP_ADD, kTemp, kCurrent);
    }
    SetAlpha(combine, D3DTOP_SELECTARG1, kTemp, kTemp);
    if (flag == 1) return g + 3;
    // A pass-through, so that the stages after it still run.
    D3D9StageRecord* pass = &stages[g + 3];
    SetStage(pass, 0, 0);
    SetColor(pass, D3DTOP_SELECTARG1, kCurrent, kCurrent);
    SetAlpha(pass, D3DTOP_SELECTARG1, kCurrent, kCurrent);
    return g + 4;
  }
  if (!temp && (flag == 0 || flag == 1)) {
    SetColor(specular, flag == 1 ? D3DTOP_ADD : D3DTOP_BLENDTEXTUREALPHA, kTexture, kCurrent);
    SetAlpha(specular, D3DTOP_SELECTARG1, kCurrent, kCurrent);
  }
  return g + 2;
}

void SetupFixedStages(D3D9BlendDescription* blend, const ModelMesh* mesh, const ModelMaterial& material) {
  const int type = MaterialType(material);
  D3D9StageRecord* stages = blend->stages;

  const ModelTexture* diffuse = material.diffuseTextureCount > 0 ? TextureAt(mesh, material.diffuseTexture) : nullptr;
  SetStage(&stages[0], diffuse != nullptr ? TextureGraph(diffuse) : WhiteGraph(), 0);
  TextureSampling(diffuse, 0);
  SetColor(&stages[0], D3DTOP_MODULATE, kTexture, kDiffuse);
  SetAlpha(&stages[0], D3DTOP_MODULATE, kTexture, kDiffuse);

  int next = 1;
  bool subTextureStage = false;
  if (type == 2 && material.sphereMapTexture >= 0 && material.sphereMode != 3) {
    D3D9StageRecord* sphere = &stages[1];
    SetStage(sphere, SphereGraph(mesh, material), 2);
    ClampSampling(TextureAt(mesh, material.sphereMapTexture), 1);
    if (material.sphereMode == 1 || material.sphereMode == 2) {
      SetColor(sphere, material.sphereMode == 1 ? D3DTOP_ADD : D3DTOP_MODULATE, kTexture, kCurrent);
      SetAlpha(sphere, D3DTOP_SELECTARG1, kCurrent, kCurrent);
    }
    next = 2;
  } else if (!IsToon(type) && material.diffuseTextureCount > 1) {
    D3D9StageRecord* sub = &stages[1];
    const ModelTexture* texture = TextureAt(mesh, material.subTexture);
    SetStage(sub, TextureGraph(texture), 1);
    TextureSampling(texture, 1);
    DWORD op = D3DTOP_BLENDTEXTUREALPHA;
    switch (material.subTextureBlendType) {
      case 1: op = D3DTOP_ADD; break;
      case 2: op = D3DTOP_MODULATE; break;
      case 3: op = D3DTOP_MODULATE2X; break;
      default: break;
    }
    SetColor(sub, op, kTexture, kCurrent);
    SetAlpha(sub, D3DTOP_SELECTARG1, kCurrent, kCurrent);
    subTextureStage = true;
    next = 2;
  }
  if (IsToon(type)) next = ToonStages(blend, mesh, material, type, next);
  FinishFixedStages(blend, next, BlendModeOf(mesh, material));

  // Only the stages that read the mesh's own coordinates are transformed;
  // the gradation and sphere coordinates are made for the stage as they are.
  Mat4F matrix{};
  const bool transform = TextureTransformOf(mesh, material, &matrix);
  D3DMATRIX device{};
  std::memcpy(&device, &matrix, sizeof device);
  for (int stage = 0; stage < 4; ++stage) {
    const bool meshCoordinates = stage == 0 || (stage == 1 && subTextureStage);
    SetCachedTextureTransformD3D9(transform && meshCoordinates ? 1 : 0, &device, stage);
  }
  SetCustomBlendStagesD3D9(blend, 0, 1, 0);
}

// ---- CPU vertex data -----------------------------------------------------------------

const std::uint8_t* MeshVertex(const ModelBaseMesh& mesh, int number) {
  return static_cast<const std::uint8_t*>(mesh.vertices) +
         static_cast<std::size_t>(number) * static_cast<std::size_t>(mesh.vertexStride);
}

// Whether every record the array is made from can be read: the mesh vertex
// records (and, for rigid lists, the positions and the frame's normals).
bool ListSourcesFit(const ModelBaseTriangleList& list) {
  const ModelBaseMesh* mesh = list.mesh;
  if (mesh == nullptr || list.vertexCount < 0) return false;
  const int sets = mesh->textureSetCount;
  if (sets < 0 || sets > MODEL_TEXTURE_SET_MAX) return false;
  if (list.vertexCount == 0) return true;
  if (list.meshVertexNumbers == nullptr || mesh->vertices == nullptr || mesh->vertexCount <= 0 ||
      mesh->vertexStride < static_cast<int>(offsetof(ModelBaseMeshVertex, uv)) + 8 * sets) {
    return false;
  }
  const bool rigid = list.vertexType == MODEL_VERTEX_RIGID;
  if (rigid && (list.positions == nullptr || list.positionStride < static_cast<int>(sizeof(Vec3F)) ||
                mesh->frame == nullptr || mesh->frame->normals == nullptr)) {
    return false;
  }
  for (int v = 0; v < list.vertexCount; ++v) {
    const int number = list.meshVertexNumbers[v];
    if (number < 0 || number >= mesh->vertexCount) return false;
    if (rigid) {
      std::int32_t normal = 0;
      std::memcpy(&normal, MeshVertex(*mesh, number), sizeof normal);
      if (normal < 0 || normal >= mesh->frame->normalCount) return false;
    }
  }
  return true;
}

int ListMaterialType(const ModelBaseTriangleList& list) {
  return list.mesh != nullptr && list.mesh->material != nullptr ? list.mesh->material->type : 0;
}

void PutGroup(std::uint8_t* vertex, int group, float a, float b) {
  const float values[4] = {a, b, 1.0f, 1.0f};
  std::memcpy(vertex + kGroupsOffset + kGroupBytes * group, values, sizeof values);
}

Vec3F Normalised(Vec3F v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length <= 0.0f) return v;
  return Vec3F{v.x / length, v.y / length, v.z / length};
}
float Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A material colour as bytes, back as 0..1.
float ByteColor(float value) {
  float scaled = value * 255.0f;
  if (!(scaled >= 0.0f)) scaled = 0.0f;  // NaN too
  if (scaled > 255.0f) scaled = 255.0f;
  return static_cast<float>(static_cast<int>(scaled)) / 255.0f;
}

// A colour as bytes, each component times 255 clamped to 0 .. 254.9999
// and truncated, stored blue, green, red, alpha in one four-byte write; the
// four are worked out together, with selects for the clamps.
void PutColor(std::uint8_t* at, float r, float g, float b, float a) {
  using Float4 = float __attribute__((vector_size(16)));
  using Int4 = std::int32_t __attribute__((vector_size(16)));
  const Float4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Float4 top = {254.9999f, 254.9999f, 254.9999f, 254.9999f};
  Float4 scaled = Float4{b, g, r, a} * 255.0f;
  scaled = scaled >= zero ? scaled : zero;  // NaN too
  scaled = scaled > top ? top : scaled;
  const Int4 whole = __builtin_convertvector(scaled, Int4);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(whole[0]), static_cast<std::uint8_t>(whole[1]),
                                 static_cast<std::uint8_t>(whole[2]), static_cast<std::uint8_t>(whole[3])};
  std::memcpy(at, bytes, sizeof bytes);
}

}  // namespace

// ---- material ------------------------------------------------------------------------

int MV1SetupMaterialD3D9(int* vertexIndex, int* pixelIndex, int* pixelLightVertexIndex, int* pixelLightPixelIndex,
                         D3D9BlendDescription* blend, const ModelMesh* mesh, int* specular) {
  if (vertexIndex == nullptr || pixelIndex == nullptr || pixelLightVertexIndex == nullptr ||
      pixelLightPixelIndex == nullptr || blend == nullptr || mesh == nullptr || mesh->material == nullptr ||
      mesh->base == nullptr) {
    return 0;
  }
  const ModelMaterial& material = *mesh->material;
  const D3DMATERIAL9 m = EffectiveMaterial(mesh, material);
  if (m.Diffuse.a <= 1.0e-7f) return 0;

  SetCachedMaterialD3D9(&m, material.typeParams);
  SetCachedCullModeD3D9(MV1DrawingIntoShadowMap() != 0 ? 0 : mesh->base->culling);
  SetAddColorRGB(material.addColor[0], material.addColor[1], material.addColor[2]);

  CommonHeader(blend, mesh, material);
  blend->stageCount = material.diffuseTextureCount >= 0 && material.diffuseTextureCount <= D3D9_STAGE_NUM
                          ? material.diffuseTextureCount
                          : 0;
  const int mode = BlendModeOf(mesh, material);
  const Model* model = ModelOf(mesh);
  const int source = model != nullptr && model->multiplyAlphaColor != 0 ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
  switch (mode) {
    case 0: KeepCurrentBlend(blend); break;
    case 1: SetBlend(blend, 1, source, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: SetBlend(blend, 1, source, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 3: SetBlend(blend, 1, source, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
    case 4:
    case 11: SetBlend(blend, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    case 10: SetBlend(blend, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 14: SetBlend(blend, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
    default: break;  // the other modes keep what the description holds
  }

  const int type = MaterialType(material);
  const bool toon = IsToon(type);
  const bool shaders = GraphicsSystem.shadersReady != 0;
  const bool vertexColors = mesh->base->useVertexColor != 0;
  bool specularOn = vertexColors || m.Specular.r > 0.00001f || m.Specular.g > 0.00001f || m.Specular.b > 0.00001f;
  if (toon && !shaders) specularOn = false;
  SetCachedSpecularEnableD3D9(specularOn ? 1 : 0);
  const bool colorsFromVertex = (toon && !shaders) || vertexColors;
  SetCachedDiffuseSourceD3D9(colorsFromVertex ? 1 : 0);
  SetCachedSpecularSourceD3D9(colorsFromVertex ? 1 : 0);
  if (specular != nullptr) *specular = specularOn ? 1 : 0;

  if (type != 0) {
    SetCachedLightingEnableD3D9(0);
  } else {
    SetLightingEnable(DrawTransforms.lightingOff == 0 ? 1 : 0);
  }

  int& i1 = *vertexIndex;
  int& i2 = *pixelIndex;
  int& i3 = *pixelLightVertexIndex;
  int& i4 = *pixelLightPixelIndex;
  if (IsSpecial(type)) {
    // A special material is lit by none of the lights and no per-vertex term.
    i4 -= 2 * ((i4 / 2) % 84);
    i2 -= 2 * ((i2 / 2) % 10);
    const int vertexAxes = ((i1 / 3840) % 3) * 3840 + 2 * ((i1 / 2) % 20) + 40 * ((i1 / 40) % 4) +
                           160 * ((i1 / 160) % 2) + i1 % 2;
    i1 -= vertexAxes;
    i2 += type * 230400;
  }
  if (type == 1) {
    i2 += 1920;
    i4 += 161280;
    if (material.gradBlendType == 2) {
      i2 += 160;
      i4 += 1344;
    }
    if (material.specularGradFlag == 1 && specularOn) {
      i2 += 80;
      i4 += 672;
    }
  } else if (type == 2) {
    i2 += 2880;
    i4 += 169344;
    if (material.sphereMapTexture >= 0 && material.sphereMode == 2) {
      i2 += 320;
      i4 += 2688;
    } else if (material.sphereMapTexture >= 0 && material.sphereMode == 1) {
      i2 += 640;
      i4 += 5376;
    }
  }
  if (material.diffuseTextureCount > 1) {
    // Blend types 1 to 3 have their own shaders; any other blends by alpha as 0.
    const int blendType = material.subTextureBlendType;
    const int b = blendType >= 1 && blendType <= 3 ? blendType : 0;
    i2 += (b + 1) * 3840;
    i4 += (b + 1) * 16128;
  }
  if (material.base != nullptr && material.base->normalMapCount > 0) {
    i1 += 160;
    i2 += 20;
    i3 += 4;
    i4 += 168;
  }
  if (specularOn) {
    i1 += 1;
    i2 += 1;
    i4 += 1;
  }
  if (material.specularMapCount > 0) {
    i2 += 40;
    i4 += 336;
  }
  return 1;
}

// ---- stages --------------------------------------------------------------------------

int MV1SetupTextureStagesD3D9(const ModelBase* /*base*/, D3D9BlendDescription* blend, const ModelMesh* mesh,
                              int useShader, int specular) {
  if (blend == nullptr || mesh == nullptr || mesh->material == nullptr) return -1;
  const ModelMaterial& material = *mesh->material;
  const bool toon = IsToon(MaterialType(material));
  SetCachedSpecularEnableD3D9(specular != 0 && !(toon && useShader == 0) ? 1 : 0);
  if (useShader != 0) {
    SetupShaderStages(blend, mesh, material);
  } else {
    SetupFixedStages(blend, mesh, material);
  }
  return 0;
}

int MV1SetupPlainStagesD3D9(const ModelBase* /*base*/, D3D9BlendDescription* blend, const ModelMesh* mesh,
                            int useShader) {
  if (blend == nullptr || mesh == nullptr || mesh->material == nullptr) return -1;
  const int white = WhiteGraph();
  if (useShader != 0) {
    for (int i = 0; i < 3; ++i) ClearStage(&blend->stages[i]);
    SetStage(&blend->stages[0], white, 0);
    blend->stageCount = 3;
    SetCustomBlendStagesD3D9(blend, 0, 1, 1);
    ResetTexCoordIndicesD3D9();
    return 0;
  }
  D3D9StageRecord* stage = &blend->stages[0];
  SetStage(stage, white, 0);
  SetColor(stage, D3DTOP_MODULATE, kTexture, kDiffuse);
  SetAlpha(stage, D3DTOP_MODULATE, kTexture, kDiffuse);
  FinishFixedStages(blend, 1, BlendModeOf(mesh, *mesh->material));
  SetCustomBlendStagesD3D9(blend, 0, 1, 0);
  return 0;
}

int MV1SetupOutlineMaterialD3D9(D3D9BlendDescription* blend, const ModelMesh* mesh, float outlineWidth) {
  if (blend == nullptr || mesh == nullptr || mesh->material == nullptr) return -1;
  const ModelMaterial& material = *mesh->material;
  D3DMATERIAL9 m{};
  m.Diffuse.r = material.outlineColor[0];
  m.Diffuse.g = material.outlineColor[1];
  m.Diffuse.b = material.outlineColor[2];
  m.Diffuse.a = 1.0f;
  SetCachedMaterialD3D9(&m, nullptr);
  const float width[4] = {outlineWidth, outlineWidth, outlineWidth, outlineWidth};
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kVertexFloat, kModelArea, kOutlineWidthRegister, width, 1, 1);
  SetCachedCullModeD3D9(2);
  SetAddColorRGB(material.addColor[0], material.addColor[1], material.addColor[2]);

  CommonHeader(blend, mesh, material);
  switch (BlendModeOf(mesh, material)) {
    case 0: KeepCurrentBlend(blend); break;
    case 1:
    case 10: SetBlend(blend, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: SetBlend(blend, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 4:
    case 11: SetBlend(blend, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    default: break;
  }
  blend->stageCount = 1;
  SetCachedSpecularEnableD3D9(0);
  return SetCachedLightingEnableD3D9(0);
}

// ---- CPU vertex data -----------------------------------------------------------------

bool MV1BuildFixedVertexArrayD3D9(ModelBaseTriangleList* list) {
  if (list == nullptr) return false;
  if (list->apiBlock[0] != nullptr) return true;
  if (!ListSourcesFit(*list)) return false;
  const ModelBaseMesh& mesh = *list->mesh;
  const int sets = mesh.textureSetCount;
  const int stride = (sets + 4) * kGroupBytes;
  const int groups = sets + 2;
  const std::size_t bytes = static_cast<std::size_t>(list->vertexCount) * static_cast<std::size_t>(stride);
  auto* array = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(bytes > 0 ? bytes : 1, __FILE__, __LINE__));
  if (array == nullptr) return false;

  const bool toon = IsToon(ListMaterialType(*list));
  const bool rigid = list->vertexType == MODEL_VERTEX_RIGID;
  const std::uint8_t* positions = rigid ? MV1FirstRecord(list->positions) : nullptr;
  for (int v = 0; v < list->vertexCount; ++v) {
    std::uint8_t* out = array + static_cast<std::size_t>(v) * static_cast<std::size_t>(stride);
    const std::uint8_t* record = MeshVertex(mesh, list->meshVertexNumbers[v]);
    ModelBaseMeshVertex head{};
    std::memcpy(&head, record, offsetof(ModelBaseMeshVertex, uv));
    if (rigid) {
      std::memcpy(out, positions + static_cast<std::size_t>(v) * static_cast<std::size_t>(list->positionStride),
                  sizeof(Vec3F));
      std::memcpy(out + kNormalOffset, &mesh.frame->normals[head.normalIndex].normal, sizeof(Vec3F));
    }
    std::memcpy(out + kDiffuseOffset, head.diffuse, 4);
    std::memcpy(out + kSpecularOffset, head.specular, 4);
    float uv[MODEL_TEXTURE_SET_MAX][2] = {};
    std::memcpy(uv, record + offsetof(ModelBaseMeshVertex, uv), sizeof(float) * 2 * static_cast<std::size_t>(sets));
    for (int group = 0; group < groups; ++group) {
      int set = group;
      if (toon) {
        if (group == 1 || group == 2) {
          PutGroup(out, group, 0.0f, 0.0f);
          continue;
        }
        set = group == 0 ? 0 : group - 2;
      }
      if (set >= sets) set = 0;
      PutGroup(out, group, uv[set][0], uv[set][1]);
    }
  }
  list->apiBlock[0] = array;
  list->cpuVertexStride = stride;
  return true;
}

bool MV1BuildOutlinePositionsD3D9(ModelBaseTriangleList* list) {
  if (list == nullptr) return false;
  if (list->apiBlock[1] != nullptr) return true;
  if (!ListSourcesFit(*list)) return false;
  const std::size_t bytes = (static_cast<std::size_t>(list->vertexCount) + 1) * 16;
  void* block = AllocMemoryBlockZeroed(bytes, __FILE__, __LINE__);
  if (block == nullptr) return false;
  if (list->vertexType == MODEL_VERTEX_RIGID && list->vertexCount > 0) {
    const ModelBaseMesh& mesh = *list->mesh;
    const float width = mesh.material != nullptr ? mesh.material->outlineWidth : 0.0f;
    const std::uint8_t* positions = MV1FirstRecord(list->positions);
    float* out = reinterpret_cast<float*>(MV1FirstRecord(block));
    for (int v = 0; v < list->vertexCount; ++v) {
      Vec3F position{};
      std::memcpy(&position, positions + static_cast<std::size_t>(v) * static_cast<std::size_t>(list->positionStride),
                  sizeof position);
      std::int32_t normalIndex = 0;
      std::memcpy(&normalIndex, MeshVertex(mesh, list->meshVertexNumbers[v]), sizeof normalIndex);
      const Vec3F& n = mesh.frame->normals[normalIndex].normal;
      out[4 * v + 0] = position.x + n.x * width;
      out[4 * v + 1] = position.y + n.y * width;
      out[4 * v + 2] = position.z + n.z * width;
      out[4 * v + 3] = 1.0f;
    }
  }
  list->apiBlock[1] = block;
  return true;
}

// ---- CPU lighting --------------------------------------------------------------------

namespace {

// The hue of a colour at full brightness: each component over the largest;
// white when the colour is (nearly) black or grey.
inline void MaxBrightness(float r, float g, float b, float out[3]) {
  float largest = r, smallest = r;
  if (g > largest) largest = g;
  if (b > largest) largest = b;
  if (g < smallest) smallest = g;
  if (b < smallest) smallest = b;
  if (r + g + b < 0.00001f || largest - smallest < 0.00001f) {
    out[0] = out[1] = out[2] = 1.0f;
    return;
  }
  out[0] = r / largest;
  out[1] = g / largest;
  out[2] = b / largest;
}

// A mesh vertex colour byte as 0..1.
struct ByteFractions {
  float value[256];
  constexpr ByteFractions() : value{} {
    for (int i = 0; i < 256; ++i) value[i] = static_cast<float>(i) / 255.0f;
  }
};
constexpr ByteFractions kByteFraction{};

// An enabled device light as the vertex loop reads it: its colours, its
// normalised direction (and, for directional lights, the way to it), its
// cone cosines worked out once.
struct CpuLight {
  bool directional;
  bool spot;
  bool highlights;      // a specular colour: the half vector is needed
  bool specularTerm;    // adds to the specular sum: highlights, or a factor that is not 1
  Vec3F direction;
  Vec3F toLight;        // -direction
  Vec3F position;
  float attenuation[3];
  float cosInner, cosOuter;
  float diffuse[3], ambient[3], specular[3];
};

// What one call lights with, worked out before the vertex loop.
struct CpuLighting {
  CpuLight lights[D3D9_CACHED_LIGHT_NUM];
  int lightCount = 0;
  float diffuse[4], ambient[3], specular[4], emissive[3];
  float power = 0.0f;
  float globalAmbient[3];
  float constantAmbient[3];  // the light ambients' sum when every light is directional
  Vec3F camera, viewRight, viewUp;
  bool sphere = false;
  bool thirdGroup = false;
  // Without vertex colours and without a specular sum, the specular colour
  // and, for type 1, the specular gradation coordinate are the same for
  // every vertex.
  std::uint8_t constantSpecular[4];
};

// Work a material type or a set of lights does not use is left out by the
// template arguments: kDirectional, every light directional (no position,
// attenuation or cone, the ambient share the same for every vertex);
// kHighlights, some light has a specular colour; kSpecularSum, some light
// adds to the specular sum; kLights, the number of lights where the loop
// over them unrolls (0: lit.lightCount). Each sum still adds its terms in
// light order, so the results are those of the whole rule.
template <int kType, bool kDirectional, bool kHighlights, bool kSpecularSum, int kLights = 0>
void LightVertices(const CpuLighting& lit, const ModelBaseTriangleList& list, int normalise, const Mat4F* world) {
  const int count = list.vertexCount;
  const std::size_t stride = static_cast<std::size_t>(list.cpuVertexStride);
  auto* array = static_cast<std::uint8_t*>(list.apiBlock[0]);
  const ModelBaseMesh& baseMesh = *list.mesh;
  const std::int32_t* numbers = list.meshVertexNumbers;
  const std::uint8_t* meshVertices = static_cast<const std::uint8_t*>(baseMesh.vertices);
  const std::size_t meshStride = static_cast<std::size_t>(baseMesh.vertexStride);
  const int meshCount = baseMesh.vertexCount;
  const bool vertexColors = kType == 1 && baseMesh.useVertexColor != 0 && numbers != nullptr && meshVertices != nullptr;
  const int lightCount = kLights > 0 ? kLights : lit.lightCount;
  const bool thirdGroup = lit.thirdGroup;
  const bool sphere = lit.sphere && thirdGroup;
  const bool transform = world != nullptr;
  const Mat4F w = transform ? *world : Mat4F{};
  const bool unit = normalise != 0;
  // The unrolled loops take their lights from a copy of their own, which
  // the stores into the array cannot alias, so that they stay in registers.
  CpuLight own[kLights > 0 ? kLights : 1];
  const CpuLight* lights = lit.lights;
  if constexpr (kLights > 0) {
    std::memcpy(own, lit.lights, sizeof own);
    lights = own;
  }

  for (int v = 0; v < count; ++v) {
    std::uint8_t* out = array + static_cast<std::size_t>(v) * stride;
    Vec3F position{}, normal{};
    std::memcpy(&position, out, sizeof position);
    std::memcpy(&normal, out + kNormalOffset, sizeof normal);
    if (transform) {
      const Vec3F p = position, n = normal;
      position = Vec3F{p.x * w.m[0][0] + p.y * w.m[1][0] + p.z * w.m[2][0] + w.m[3][0],
                       p.x * w.m[0][1] + p.y * w.m[1][1] + p.z * w.m[2][1] + w.m[3][1],
                       p.x * w.m[0][2] + p.y * w.m[1][2] + p.z * w.m[2][2] + w.m[3][2]};
      normal = Vec3F{n.x * w.m[0][0] + n.y * w.m[1][0] + n.z * w.m[2][0],
                     n.x * w.m[0][1] + n.y * w.m[1][1] + n.z * w.m[2][1],
                     n.x * w.m[0][2] + n.y * w.m[1][2] + n.z * w.m[2][2]};
      if (unit) normal = Normalised(normal);
    }
    Vec3F toCamera{0.0f, 0.0f, 0.0f};
    if constexpr (kHighlights) {
      toCamera = Normalised(Vec3F{lit.camera.x - position.x, lit.camera.y - position.y, lit.camera.z - position.z});
    }

    float diffuseSum[3] = {0, 0, 0}, ambientSum[3] = {0, 0, 0}, specularSum[3] = {0, 0, 0};
    float intensity = 0.0f;
    for (int l = 0; l < lightCount; ++l) {
      const CpuLight& light = lights[l];
      Vec3F toLight = light.toLight;
      float factor = 1.0f;
      if (!kDirectional && !light.directional) {
        const Vec3F offset{light.position.x - position.x, light.position.y - position.y, light.position.z - position.z};
        const float distance = std::sqrt(Dot(offset, offset));
        toLight = Normalised(offset);
        const float denominator =
            light.attenuation[0] + light.attenuation[1] * distance + light.attenuation[2] * distance * distance;
        factor = denominator != 0.0f ? 1.0f / denominator : 0.0f;
        if (light.spot) {
          const float cosine = -Dot(toLight, light.direction);
          float cone = 0.0f;
          if (cosine >= light.cosInner) {
            cone = 1.0f;
          } else if (cosine > light.cosOuter) {
            float range = light.cosInner - light.cosOuter;
            if (std::fabs(range) < 1.0e-7f) range = 1.0e-7f;
            cone = (cosine - light.cosOuter) / range;
          }
          factor *= cone;
        }
      }
      float nDotL = Dot(normal, toLight);
      if (nDotL < 0.0f) nDotL = 0.0f;
      float highlight = 0.0f;
      if constexpr (kHighlights) {
        if (nDotL > 0.0f && light.highlights) {
          const Vec3F half = Normalised(Vec3F{toLight.x + toCamera.x, toLight.y + toCamera.y, toLight.z + toCamera.z});
          const float nDotH = Dot(normal, half);
          if (nDotH > 0.0f) highlight = std::pow(nDotH, lit.power);
        }
      }
      for (int c = 0; c < 3; ++c) diffuseSum[c] += light.diffuse[c] * nDotL * factor;
      if constexpr (kType == 2 && !kDirectional) {
        for (int c = 0; c < 3; ++c) ambientSum[c] += light.ambient[c] * factor;
      }
      // Without a specular colour a directional light adds zeros.
      if constexpr (kSpecularSum) {
        if (light.specularTerm) {
          for (int c = 0; c < 3; ++c) specularSum[c] += light.specular[c] * highlight * factor;
        }
      }
      if constexpr (kType == 2) intensity += nDotL * factor;
    }

    if constexpr (kType == 2) {
      if constexpr (kDirectional) std::memcpy(ambientSum, lit.constantAmbient, sizeof ambientSum);
      float color[3];
      for (int c = 0; c < 3; ++c) {
        color[c] = (lit.globalAmbient[c] + ambientSum[c]) * lit.ambient[c] + lit.emissive[c] +
                   diffuseSum[c] * lit.diffuse[c];
      }
      PutColor(out + kDiffuseOffset, color[0], color[1], color[2], lit.diffuse[3]);
      if constexpr (kSpecularSum) {
        PutColor(out + kSpecularOffset, specularSum[0] * lit.specular[0], specularSum[1] * lit.specular[1],
                    specularSum[2] * lit.specular[2], lit.specular[3]);
      } else {
        std::memcpy(out + kSpecularOffset, lit.constantSpecular, 4);
      }
      PutGroup(out, 1, intensity, intensity);
      if (sphere) {
        PutGroup(out, 2, 0.5f + 0.5f * Dot(normal, lit.viewRight), 0.5f - 0.5f * Dot(normal, lit.viewUp));
      } else if (thirdGroup) {
        PutGroup(out, 2, intensity, intensity);
      }
    } else {
      // The hue of the light at full brightness; the brightness itself
      // picks the gradation texel.
      const float* base = lit.diffuse;
      const float* highlightBase = lit.specular;
      float vertexBase[4], vertexHighlightBase[4];
      const int number = numbers != nullptr ? numbers[v] : -1;
      const bool ownColors = vertexColors && number >= 0 && number < meshCount;
      if (ownColors) {
        // The mesh's own vertex colours (the array's were lit before), as
        // stored: blue, green, red, alpha.
        std::uint8_t bytes[8];
        std::memcpy(bytes, meshVertices + static_cast<std::size_t>(number) * meshStride +
                               offsetof(ModelBaseMeshVertex, diffuse), sizeof bytes);
        for (int c = 0; c < 3; ++c) {
          vertexBase[c] = kByteFraction.value[bytes[2 - c]];
          vertexHighlightBase[c] = kByteFraction.value[bytes[4 + 2 - c]];
        }
        vertexBase[3] = kByteFraction.value[bytes[3]];
        vertexHighlightBase[3] = kByteFraction.value[bytes[7]];
        base = vertexBase;
        highlightBase = vertexHighlightBase;
      }
      float hue[3];
      MaxBrightness(diffuseSum[0], diffuseSum[1], diffuseSum[2], hue);
      PutColor(out + kDiffuseOffset, hue[0] * base[0], hue[1] * base[1], hue[2] * base[2], base[3]);
      float diffuseMax = diffuseSum[0];
      for (int c = 1; c < 3; ++c) {
        if (diffuseSum[c] > diffuseMax) diffuseMax = diffuseSum[c];
      }
      PutGroup(out, 1, diffuseMax, diffuseMax);
      float specularMax = 0.0f;
      if constexpr (kSpecularSum) {
        float highlightHue[3];
        MaxBrightness(specularSum[0], specularSum[1], specularSum[2], highlightHue);
        PutColor(out + kSpecularOffset, highlightHue[0] * highlightBase[0], highlightHue[1] * highlightBase[1],
                    highlightHue[2] * highlightBase[2], highlightBase[3]);
        specularMax = specularSum[0];
        for (int c = 1; c < 3; ++c) {
          if (specularSum[c] > specularMax) specularMax = specularSum[c];
        }
      } else if (ownColors) {
        // A zero sum has the hue of white.
        PutColor(out + kSpecularOffset, highlightBase[0], highlightBase[1], highlightBase[2], highlightBase[3]);
      } else {
        std::memcpy(out + kSpecularOffset, lit.constantSpecular, 4);
      }
      if (thirdGroup) PutGroup(out, 2, specularMax, specularMax);
    }
  }
}

template <int kType>
void LightVerticesOfType(const CpuLighting& lit, const ModelBaseTriangleList& list, int normalise, const Mat4F* world,
                         bool directional, bool highlights, bool specularSum) {
  if (!specularSum) {  // then every light is directional
    switch (lit.lightCount) {
      case 1: LightVertices<kType, true, false, false, 1>(lit, list, normalise, world); break;
      case 2: LightVertices<kType, true, false, false, 2>(lit, list, normalise, world); break;
      case 3: LightVertices<kType, true, false, false, 3>(lit, list, normalise, world); break;
      default: LightVertices<kType, true, false, false>(lit, list, normalise, world); break;
    }
  } else if (directional) {  // then some light has a specular colour
    LightVertices<kType, true, true, true>(lit, list, normalise, world);
  } else if (highlights) {
    LightVertices<kType, false, true, true>(lit, list, normalise, world);
  } else {
    LightVertices<kType, false, false, true>(lit, list, normalise, world);
  }
}

}  // namespace

int MV1LightVerticesOnCpuD3D9(const ModelMesh* mesh, ModelBaseTriangleList* list, int normalise, const Mat4F* world) {
  if (mesh == nullptr || mesh->material == nullptr || list == nullptr || list->apiBlock[0] == nullptr ||
      list->mesh == nullptr || list->vertexCount <= 0 || list->cpuVertexStride < kGroupsOffset + 2 * kGroupBytes) {
    return 0;
  }
  const ModelMaterial& material = *mesh->material;
  const int type = MaterialType(material);
  if (!IsToon(type)) return 0;

  CpuLighting lit;
  const D3DMATERIAL9 effective = EffectiveMaterial(mesh, material);
  const float diffuse[4] = {effective.Diffuse.r, effective.Diffuse.g, effective.Diffuse.b, effective.Diffuse.a};
  const float ambient[3] = {effective.Ambient.r, effective.Ambient.g, effective.Ambient.b};
  const float specular[4] = {effective.Specular.r, effective.Specular.g, effective.Specular.b, effective.Specular.a};
  const float emissive[3] = {effective.Emissive.r, effective.Emissive.g, effective.Emissive.b};
  for (int c = 0; c < 4; ++c) {
    lit.diffuse[c] = ByteColor(diffuse[c]);
    lit.specular[c] = ByteColor(specular[c]);
  }
  for (int c = 0; c < 3; ++c) {
    lit.ambient[c] = ByteColor(ambient[c]);
    lit.emissive[c] = ByteColor(emissive[c]);
  }
  lit.power = effective.Power;

  bool directional = true, highlights = false, specularSum = false;
  const D3D9StateCache& cache = D3D9State;
  for (int i = 0; i <= cache.highestLight && i < D3D9_CACHED_LIGHT_NUM; ++i) {
    if (cache.lightEnable[i] == 0) continue;
    const D3DLIGHT9& record = cache.lights[i];
    CpuLight& light = lit.lights[lit.lightCount++];
    light.directional = record.Type == D3DLIGHT_DIRECTIONAL;
    light.spot = record.Type == D3DLIGHT_SPOT;
    light.direction = Normalised(Vec3F{record.Direction.x, record.Direction.y, record.Direction.z});
    light.toLight = Vec3F{-light.direction.x, -light.direction.y, -light.direction.z};
    light.position = Vec3F{record.Position.x, record.Position.y, record.Position.z};
    light.attenuation[0] = record.Attenuation0;
    light.attenuation[1] = record.Attenuation1;
    light.attenuation[2] = record.Attenuation2;
    light.cosInner = std::cos(record.Theta * 0.5f);
    light.cosOuter = std::cos(record.Phi * 0.5f);
    light.highlights = record.Specular.r != 0.0f || record.Specular.g != 0.0f || record.Specular.b != 0.0f;
    // A directional light without a specular colour adds (+-0) x 0 x 1 to
    // the specular sum, which leaves it as it was.
    light.specularTerm = light.highlights || !light.directional;
    const float lightDiffuse[3] = {record.Diffuse.r, record.Diffuse.g, record.Diffuse.b};
    const float lightAmbient[3] = {record.Ambient.r, record.Ambient.g, record.Ambient.b};
    const float lightSpecular[3] = {record.Specular.r, record.Specular.g, record.Specular.b};
    std::memcpy(light.diffuse, lightDiffuse, sizeof light.diffuse);
    std::memcpy(light.ambient, lightAmbient, sizeof light.ambient);
    std::memcpy(light.specular, lightSpecular, sizeof light.specular);
    directional = directional && light.directional;
    highlights = highlights || light.highlights;
    specularSum = specularSum || light.specularTerm;
  }
  for (int c = 0; c < 3; ++c) {
    lit.globalAmbient[c] = cache.ambientColor[c];
    float sum = 0.0f;
    for (int l = 0; l < lit.lightCount; ++l) sum += lit.lights[l].ambient[c] * 1.0f;
    lit.constantAmbient[c] = sum;
  }

  // The camera in world space, from the view matrix: the viewer of the
  // specular half vector, and the view axes of the sphere map.
  const Mat4F& view = DrawTransforms.viewF;
  lit.camera.x = -(view.m[3][0] * view.m[0][0] + view.m[3][1] * view.m[0][1] + view.m[3][2] * view.m[0][2]);
  lit.camera.y = -(view.m[3][0] * view.m[1][0] + view.m[3][1] * view.m[1][1] + view.m[3][2] * view.m[1][2]);
  lit.camera.z = -(view.m[3][0] * view.m[2][0] + view.m[3][1] * view.m[2][1] + view.m[3][2] * view.m[2][2]);
  lit.viewRight = Vec3F{view.m[0][0], view.m[1][0], view.m[2][0]};
  lit.viewUp = Vec3F{view.m[0][1], view.m[1][1], view.m[2][1]};
  lit.sphere = type == 2 && material.sphereMapTexture >= 0;
  // A mesh without texture sets has no third group.
  lit.thirdGroup = list->cpuVertexStride >= kGroupsOffset + 3 * kGroupBytes;
  // With a zero specular sum: type 2 multiplies the material colour by 0,
  // type 1 takes its hue, white, times the material colour.
  if (type == 2) {
    PutColor(lit.constantSpecular, 0.0f * lit.specular[0], 0.0f * lit.specular[1], 0.0f * lit.specular[2],
                lit.specular[3]);
  } else {
    PutColor(lit.constantSpecular, lit.specular[0], lit.specular[1], lit.specular[2], lit.specular[3]);
  }

  if (type == 2) {
    LightVerticesOfType<2>(lit, *list, normalise, world, directional, highlights, specularSum);
  } else {
    LightVerticesOfType<1>(lit, *list, normalise, world, directional, highlights, specularSum);
  }
  return 0;
}

void MV1MaxBrightnessRGB(float r, float g, float b, float* outR, float* outG, float* outB) {
  float hue[3];
  MaxBrightness(r, g, b, hue);
  if (outR != nullptr) *outR = hue[0];
  if (outG != nullptr) *outG = hue[1];
  if (outB != nullptr) *outB = hue[2];
}

}  // namespace MdLib
