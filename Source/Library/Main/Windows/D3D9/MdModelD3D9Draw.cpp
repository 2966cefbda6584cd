// The Direct3D 9 drawing of model meshes: per triangle list either the
// programmable way (the base's vertex and index buffers, the model shaders,
// the world or bone matrices as vertex constants from register 94) or the
// fixed-function way (the list's CPU vertex array drawn from memory, skinned
// lists blended here on the CPU and drawn with an identity world), then the
// toon outline the same two ways.
//
// A list takes the fixed-function way whenever the programmable one cannot
// be had: no buffers, no model shader for its combination (the player ships
// none), or a user shader the device refuses. Nothing is reported; the list
// simply draws the other way. Lists of any number of bones per vertex are
// always blended on the CPU. Copies of a model that the programmable way
// draws together take one draw each on the fixed pipeline, at the matrices
// of their copy, so that both ways show every copy.
//
// The stage set-up is called only when a list needs the other kind of
// stages than the list before it, and the identity world only when the
// device does not hold it already (ModelModule.identityWorld, cleared when
// a model draw begins): a mesh of many lists sets them once.
//
// Main thread only.
#include <cstddef>
#include <cstring>
#include <vector>

#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdModel.h"

namespace MdLib {

namespace {

constexpr int kVertexFloatKind = 0;
constexpr int kBaseArea = 0;
constexpr int kMatrixRegister = 94;
constexpr int kMatrixRegisters = 3;             // one 3 x 4 matrix
constexpr int kLocalMatrixNum = 54;             // registers 94 to 255
// The vertex index's digits: tangent space at 160, vertex type at 320; the
// per-pixel vertex index's vertex type at 8.
constexpr int kTangentPlace = 160;
constexpr int kVertexTypePlace = 320;
constexpr int kSecondVertexTypePlace = 8;
// The outline's vertex programs: (fog mode + 192) x 40.
constexpr int kOutlineVertexBase = 192;
constexpr int kOutlineVertexPlace = 40;
// Texture-coordinate sets of the main draw's declaration and the outline's.
constexpr int kMainDeclCoords = 2;
constexpr int kOutlineDeclCoords = 1;
// The CPU vertex array: position, normal, two colours, then 4-float groups:
// gradation, sphere, one per texture set.
constexpr int kCpuHeadBytes = 32;
constexpr int kCpuGroupBytes = 16;
constexpr int kGeneratedGroups = 2;
constexpr int kMaxFvfCoordinateSets = 8;
constexpr int kNormalOffset = 12;
constexpr DWORD kOutlineFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr UINT kOutlineStride = 16;
// A row of a bone or world matrix of unit scale: its squared length within this.
constexpr float kUnitLow = 0.999f;
constexpr float kUnitHigh = 1.001f;

enum StageMode : int { kStagesNone = -1, kStagesFixed = 0, kStagesShader = 1 };

// The four running model-shader indexes.
struct ShaderIndexes {
  int vertex;          // vertex program, per-vertex lighting
  int pixel;           // pixel program, per-vertex lighting
  int pixelLitVertex;  // vertex program, per-pixel lighting
  int pixelLitPixel;   // pixel program, per-pixel lighting
};

// What one pass over a mesh's lists needs besides the list.
struct MeshPass {
  ModelMesh* mesh;
  ModelFrame* frame;
  Model* model;
  D3D9BlendDescription* blend;
  ShaderIndexes indexes;
  int specular;
  int stageMode;       // the kind of stages set last in this pass
  bool outline;
  bool precise;        // matrices are Mat3x4D
  bool relative;       // worlds are made camera-relative (double precision without shadow maps)
};

bool IsToon(const ModelMesh& mesh) {
  const ModelBaseMaterial* base = mesh.material->base;
  return base != nullptr && (base->type == 1 || base->type == 2);
}

void CountDraw() { ++GraphicsSystem.drawCallCount; }

void SetIdentityView() {
  Mat4F identity{};
  SetIdentityMat4F(&identity);
  SetViewMatrixD3D9(&identity.m[0][0]);
}

void RestoreView() { SetViewMatrixD3D9(&DrawTransforms.viewF.m[0][0]); }

// A matrix of the frames' precision as the shader gets it: as it is, or in
// camera-relative mode multiplied by the view first (on the CPU, in double).
Mat3x4F ShaderMatrix(const MeshPass& pass, const Mat3x4F& single, const Mat3x4D& precise) {
  Mat3x4F out{};
  if (!pass.precise) return single;
  if (pass.relative) {
    Mat3x4D view{};
    ConvertMat4DToMat3x4D(&view, &DrawTransforms.view);
    Mat3x4D product{};
    MV1MultiplyMatrix3x4D(&product, &precise, &view);
    ConvertMat3x4DToF(&out, &product);
  } else {
    ConvertMat3x4DToF(&out, &precise);
  }
  return out;
}

void UploadMatrices(const Mat3x4F* matrices, int count) {
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kVertexFloatKind, kBaseArea, kMatrixRegister, matrices,
                         count * kMatrixRegisters, 0);
}

// A frame bone's skinning record, or null for a place outside the table.
const ModelBoneMatrix* FrameBone(const ModelFrame& frame, int place) {
  if (frame.bones == nullptr || frame.base == nullptr || place < 0 || place >= frame.base->boneCount) return nullptr;
  return frame.bones[place];
}

// The list's bones as skinning records; false when one is missing.
bool ListBones(const ModelFrame& frame, const ModelBaseTriangleList& list, const ModelBoneMatrix** out) {
  if (list.boneCount < 0 || (list.boneCount > 0 && list.bones == nullptr)) return false;
  for (int b = 0; b < list.boneCount; ++b) {
    out[b] = FrameBone(frame, list.bones[b]);
    if (out[b] == nullptr) return false;
  }
  return true;
}

// ---- the stages and the shaders ---------------------------------------------------------

void UseStages(MeshPass& pass, int mode) {
  if (pass.stageMode == mode) return;
  if (pass.outline) {
    MV1SetupPlainStagesD3D9(pass.model->base, pass.blend, pass.mesh, mode);
  } else {
    MV1SetupTextureStagesD3D9(pass.model->base, pass.blend, pass.mesh, mode, pass.specular);
  }
  pass.stageMode = mode;
}

void ResetShaders() {
  ResetCachedVertexShaderD3D9(0);
  ResetCachedPixelShaderD3D9(0);
}

// Binds the model shaders of the four indexes, the user's own in their
// place when the user-shader mode is on. false when the list must take the
// fixed-function way.
bool BindShaders(int vertex, int pixelLitVertex, int pixel, int pixelLitPixel) {
  if (ModelModule.useUserShader != 0) {
    if (UserShaders.vertexShader > 0) {
      if (SetVertexShaderByHandleD3D9(UserShaders.vertexShader) < 0) return false;
      vertex = -1;
    }
    if (UserShaders.pixelShader > 0) {
      if (SetPixelShaderByHandleD3D9(UserShaders.pixelShader) < 0) return false;
      pixel = -1;
    }
  }
  return SetupModelShaderD3D9(vertex, pixelLitVertex, pixel, pixelLitPixel) != 0;
}

// ---- the programmable way ------------------------------------------------------------------

// Where, within one copy's block of matrices, the list's matrices lie: the
// frame's world for a rigid list, each bone's skinning record otherwise.
// The number of matrices per copy; 0 when a place lies outside the block.
int CopyMatrixPlaces(const MeshPass& pass, const ModelBaseTriangleList& list, int* places) {
  const Model& model = *pass.model;
  const ModelBase& base = *model.base;
  const ModelFrame& frame = *pass.frame;
  if (list.vertexType == MODEL_VERTEX_RIGID) {
    if (model.frames == nullptr) return 0;
    places[0] = static_cast<int>(&frame - model.frames) + base.firstFrameMatrix;
    return places[0] >= 0 && places[0] < base.matricesPerCopy ? 1 : 0;
  }
  const ModelBoneMatrix* bones[kLocalMatrixNum];
  if (list.boneCount < 1 || list.boneCount > kLocalMatrixNum || model.boneMatrices == nullptr ||
      !ListBones(frame, list, bones)) {
    return 0;
  }
  for (int b = 0; b < list.boneCount; ++b) {
    const std::ptrdiff_t record = bones[b] - model.boneMatrices;
    if (record < 0 || record >= model.boneMatrixCount || record >= base.matricesPerCopy) return 0;
    places[b] = static_cast<int>(record);
  }
  return list.boneCount;
}

// The copies of this draw: those asked for, within the room for their matrices.
int CopiesToDraw(const Model& model) {
  return model.multiInstanceCopies < model.multiInstanceCapacity ? model.multiInstanceCopies
                                                                 : model.multiInstanceCapacity;
}

void DrawIndexed(int baseVertex, int vertexCount, int firstIndex, int triangles) {
  Direct3DDevice9DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(vertexCount),
                                      static_cast<UINT>(firstIndex), static_cast<UINT>(triangles));
  CountDraw();
}

// The model's copies a chunk at a time: each chunk's matrices, copy after
// copy, from register 94 on, and the list drawn once per copy of the chunk.
void DrawCopies(const MeshPass& pass, const ModelBaseTriangleList& list, int baseVertex, int firstIndex,
                int triangles) {
  const Model& model = *pass.model;
  int places[kLocalMatrixNum];
  const int perCopy = CopyMatrixPlaces(pass, list, places);
  if (perCopy == 0 || model.multiInstanceMatrices == nullptr) return;
  // The loader keeps a chunk within the registers; a list that does not is
  // drawn in smaller chunks rather than past them.
  const int fit = kLocalMatrixNum / perCopy;
  const int perDraw = list.maxCopiesPerDraw < fit ? list.maxCopiesPerDraw : fit;
  if (perDraw < 1) return;
  const int copies = CopiesToDraw(model);
  const int block = model.base->matricesPerCopy;
  Mat3x4F matrices[kLocalMatrixNum];
  for (int copy = 0; copy < copies;) {
    const int n = copies - copy < perDraw ? copies - copy : perDraw;
    int unit = 0;
    for (int c = 0; c < n; ++c) {
      const Mat3x4F* source = model.multiInstanceMatrices + static_cast<std::ptrdiff_t>(copy + c) * block;
      for (int m = 0; m < perCopy; ++m) matrices[unit++] = source[places[m]];
    }
    UploadMatrices(matrices, unit);
    DrawIndexed(baseVertex, list.vertexCount * n, firstIndex, triangles * n);
    copy += n;
  }
}

// The list from the buffers with the model shaders. false when the shaders
// (or the layout they read) cannot be had: the caller draws the list the
// fixed-function way instead.
bool DrawProgrammable(MeshPass& pass, int index, int vertex, int pixelLitVertex, int pixel, int pixelLitPixel) {
  const ModelBaseTriangleList& list = pass.mesh->base->triangleLists[index];
  const ModelTriangleList& instance = pass.mesh->triangleLists[index];
  const ModelVertexBufferNode& node = *list.node;
  if (!BindShaders(vertex, pixelLitVertex, pixel, pixelLitPixel)) return false;
  if (SetCachedVertexDeclByIndexD3D9(vertex / kTangentPlace % 2, vertex / kVertexTypePlace % 3,
                                     pass.outline ? kOutlineDeclCoords : kMainDeclCoords) != 0) {
    return false;
  }
  IDirect3DVertexBuffer9* own =
      instance.api != nullptr ? static_cast<const ModelTriangleListD3D9*>(instance.api)->vertexBuffer : nullptr;
  SetCachedVertexBufferD3D9(own != nullptr ? own : node.api.d3d9.vertexBuffer, static_cast<UINT>(node.vertexSize));
  UseStages(pass, kStagesShader);
  SetCachedIndexBufferD3D9(node.api.d3d9.indexBuffer);

  const int baseVertex = own != nullptr ? 0 : list.firstVertexInNode;
  const int firstIndex = pass.outline ? list.firstOutlineIndexInNode : list.firstIndexInNode;
  const int triangles = (pass.outline ? list.outlineIndexCount : list.indexCount) / 3;
  if (pass.model->base->multiInstance != 0) {
    DrawCopies(pass, list, baseVertex, firstIndex, triangles);
    return true;
  }

  if (list.vertexType == MODEL_VERTEX_RIGID) {
    const Mat3x4F world = ShaderMatrix(pass, pass.frame->localToWorld, pass.frame->localToWorldD);
    if (pass.relative) SetIdentityView();
    UploadMatrices(&world, 1);
  } else {
    // A list whose bones the registers cannot hold, or that names a bone
    // the frame lacks, would draw with matrices of another list: skipped.
    const ModelBoneMatrix* bones[kLocalMatrixNum];
    if (list.boneCount > kLocalMatrixNum || !ListBones(*pass.frame, list, bones)) return true;
    Mat3x4F matrices[kLocalMatrixNum];
    for (int b = 0; b < list.boneCount; ++b) matrices[b] = ShaderMatrix(pass, bones[b]->matrix, bones[b]->matrixD);
    if (pass.relative) SetIdentityView();
    UploadMatrices(matrices, list.boneCount);
  }
  DrawIndexed(baseVertex, list.vertexCount, firstIndex, triangles);
  if (pass.relative) RestoreView();
  return true;
}

// ---- CPU skinning ------------------------------------------------------------------------------

constexpr std::size_t kPairsOffset = offsetof(ModelSkinFreeVertex, weights);
constexpr std::size_t kPairBytes = sizeof(ModelSkinFreeVertex::weights[0]);

template <typename Number>
struct Blend {
  Number m[3][4];
};

template <typename Number, typename Matrix>
void Scaled(Blend<Number>* out, const Matrix& b, Number w) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) out->m[r][c] = b.m[r][c] * w;
  }
}

template <typename Number, typename Matrix>
void AddScaled(Blend<Number>* out, const Matrix& b, Number w) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) out->m[r][c] += b.m[r][c] * w;
  }
}

// Position (with translation) and normal (without) through m, into the
// first 24 bytes of a CPU vertex.
template <typename Number, typename Matrix>
void PutSkinned(const Matrix& m, const Vec3F& position, const Vec3F& normal, unsigned char* out) {
  const Number px = position.x, py = position.y, pz = position.z;
  const Number nx = normal.x, ny = normal.y, nz = normal.z;
  float result[6];
  for (int r = 0; r < 3; ++r) {
    result[r] = static_cast<float>(m.m[r][0] * px + m.m[r][1] * py + m.m[r][2] * pz + m.m[r][3]);
    result[3 + r] = static_cast<float>(m.m[r][0] * nx + m.m[r][1] * ny + m.m[r][2] * nz);
  }
  std::memcpy(out, result, sizeof result);
}

// The skin records of one list blended into its CPU vertices, in the
// precision of the bone matrices. `table` holds `tableSize` records; a
// record's bone numbers are places in it. kPairs pairs per record (four or
// eight, so that the pair loop unrolls), or with kPairs 0 `pairs`;
// kStopAtNone: a bone of -1 ends a record's pairs (free-weight lists).
// false for a bone outside the table.
template <typename Number, typename Matrix, int kPairs, bool kStopAtNone, typename Pick>
bool SkinList(const ModelBaseTriangleList& list, const ModelBoneMatrix* const* table, int tableSize, int pairs,
              const Vec3F* shapePositions, Pick pick) {
  const int pairCount = kPairs > 0 ? kPairs : pairs;
  const unsigned char* records = MV1FirstRecord(list.positions);
  auto* out = static_cast<unsigned char*>(list.apiBlock[0]);
  const std::size_t stride = static_cast<std::size_t>(list.positionStride);
  const std::size_t outStride = static_cast<std::size_t>(list.cpuVertexStride);
  const int count = list.vertexCount;
  const auto size = static_cast<unsigned>(tableSize);
  for (int v = 0; v < count; ++v) {
    const auto* skin = reinterpret_cast<const ModelSkinFreeVertex*>(records + static_cast<std::size_t>(v) * stride);
    const Vec3F& position = shapePositions != nullptr ? shapePositions[v] : skin->position;
    unsigned char* at = out + static_cast<std::size_t>(v) * outStride;
    const int first = skin->weights[0].bone;
    if (static_cast<unsigned>(first) >= size || table[first] == nullptr) return false;
    const float w0 = skin->weights[0].weight;
    if (w0 == 1.0f) {
      PutSkinned<Number>(pick(table[first]), position, skin->normal, at);
      continue;
    }
    Blend<Number> m;
    Scaled(&m, pick(table[first]), static_cast<Number>(w0));
    for (int p = 1; p < pairCount; ++p) {
      const int bone = skin->weights[p].bone;
      if (kStopAtNone && bone == -1) break;
      const float w = skin->weights[p].weight;
      if (w == 0.0f) continue;
      if (static_cast<unsigned>(bone) >= size || table[bone] == nullptr) return false;
      AddScaled(&m, pick(table[bone]), static_cast<Number>(w));
    }
    PutSkinned<Number>(m, position, skin->normal, at);
  }
  return true;
}

// SkinList for the list's type, in the precision of the bone matrices.
template <typename Number, typename Matrix, typename Pick>
bool SkinListOfType(const ModelBaseTriangleList& list, const ModelBoneMatrix* const* table, int tableSize, int pairs,
                    const Vec3F* shapePositions, Pick pick) {
  if (list.vertexType == MODEL_VERTEX_SKIN_4) {
    return SkinList<Number, Matrix, 4, false>(list, table, tableSize, pairs, shapePositions, pick);
  }
  if (list.vertexType == MODEL_VERTEX_SKIN_8) {
    return SkinList<Number, Matrix, 8, false>(list, table, tableSize, pairs, shapePositions, pick);
  }
  return SkinList<Number, Matrix, 0, true>(list, table, tableSize, pairs, shapePositions, pick);
}

// Whether a row of the matrix's 3 x 3 part is not of unit length.
bool NonUnitBone(const ModelBoneMatrix& bone, bool precise) {
  for (int r = 0; r < 3; ++r) {
    float sum;
    if (precise) {
      const double* row = bone.matrixD.m[r];
      sum = static_cast<float>(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    } else {
      const float* row = bone.matrix.m[r];
      sum = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    }
    if (sum < kUnitLow || sum > kUnitHigh) return true;
  }
  return false;
}

// Whether the list's skin records can be blended into its CPU vertices: 1
// with *pairs the (bone, weight) pairs of a record; 0 for a list without
// vertices (nothing to do); -1 for a rigid list, a record too short for its
// pairs or no CPU vertex array.
int SkinnableList(const ModelBaseTriangleList& list, int* pairs) {
  const int type = list.vertexType;
  if (type == MODEL_VERTEX_SKIN_4) {
    *pairs = 4;
  } else if (type == MODEL_VERTEX_SKIN_8) {
    *pairs = 8;
  } else if (type == MODEL_VERTEX_SKIN_FREE) {
    *pairs = list.maxBoneWeights;
  } else {
    return -1;
  }
  if (list.vertexCount < 0) return -1;
  if (list.vertexCount == 0) return 0;
  if (*pairs < 1 || list.positions == nullptr || list.apiBlock[0] == nullptr ||
      list.cpuVertexStride < kNormalOffset + static_cast<int>(sizeof(Vec3F)) || list.positionStride < 0 ||
      static_cast<std::size_t>(list.positionStride) < kPairsOffset + kPairBytes * static_cast<std::size_t>(*pairs)) {
    return -1;
  }
  return 1;
}

// The blend of a skinnable list's records with the bone records of
// `table`, what the records' bone numbers point into; *nonUnit (may be
// null) as MV1SkinOnCpuD3D9 gives it. 0, or -1 for a bone outside the table.
int SkinWithTable(ModelBaseTriangleList& list, const ModelBoneMatrix* const* table, int tableSize, int pairs,
                  const Vec3F* shapePositions, int* nonUnit) {
  if (nonUnit != nullptr) *nonUnit = 0;
  const bool precise = GetMatrixDoublePrecisionFlag() != 0;
  const bool ok =
      precise ? SkinListOfType<double, Mat3x4D>(list, table, tableSize, pairs, shapePositions,
                                                [](const ModelBoneMatrix* b) -> const Mat3x4D& { return b->matrixD; })
              : SkinListOfType<float, Mat3x4F>(list, table, tableSize, pairs, shapePositions,
                                               [](const ModelBoneMatrix* b) -> const Mat3x4F& { return b->matrix; });
  if (!ok) return -1;
  if (nonUnit != nullptr) {
    for (int b = 0; b < tableSize; ++b) {
      if (table[b] != nullptr && NonUnitBone(*table[b], precise)) {
        *nonUnit = 1;
        break;
      }
    }
  }
  return 0;
}

// ---- the fixed-function way ------------------------------------------------------------------

// The FVF of a CPU vertex array for the mesh's texture sets; 0 for a count
// the format cannot express.
DWORD FixedFvf(int textureSets) {
  const int sets = textureSets + kGeneratedGroups;
  if (textureSets < 0 || sets > kMaxFvfCoordinateSets) return 0;
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
              (static_cast<DWORD>(sets) << D3DFVF_TEXCOUNT_SHIFT);
  for (int s = 0; s < sets; ++s) fvf |= D3DFVF_TEXCOORDSIZE4(static_cast<unsigned>(s));
  return fvf;
}

// Whether the list's CPU vertex array is there and holds what the FVF reads.
bool CpuArrayUsable(const ModelBaseTriangleList& list, int textureSets) {
  if (list.apiBlock[0] == nullptr || list.vertexCount < 0) return false;
  const int needed = kCpuHeadBytes + kCpuGroupBytes * (textureSets + kGeneratedGroups);
  return list.cpuVertexStride >= needed;
}

bool NonUnitRows(const Mat4F& m) {
  for (int c = 0; c < 3; ++c) {
    const float sum = m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c];
    if (sum < kUnitLow || sum > kUnitHigh) return true;
  }
  return false;
}

void DrawFromMemory(const ModelMesh& mesh, const ModelBaseTriangleList& list) {
  const DWORD fvf = FixedFvf(mesh.base->textureSetCount);
  if (fvf == 0 || list.indexCount < 3 || list.indices == nullptr) return;
  SetCachedIndexBufferD3D9(nullptr);
  SetCachedVertexBufferD3D9(nullptr, 0);
  SetCachedFvfD3D9(fvf);
  Direct3DDevice9DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexCount),
                                        static_cast<UINT>(list.indexCount / 3), list.indices, D3DFMT_INDEX16,
                                        list.apiBlock[0], static_cast<UINT>(list.cpuVertexStride));
  CountDraw();
}

// Where the fixed pipeline puts a list: with `copy` null at the frame's own
// world and bones; else at the matrices of one copy of a model whose copies
// are drawn together, its world for a rigid list, its bones' matrices in
// the list's bone order for a skinned one.
struct FixedCopy {
  const Mat4F* world;
  const ModelBoneMatrix* const* bones;
};

// The world of a rigid list (the frame's, or the copy's) on the device.
const Mat4F& UseListWorld(ModelFrame& frame, bool precise, const FixedCopy* copy) {
  ModelModule.identityWorld = 0;
  if (copy != nullptr) {
    ApplyWorldMatrixDirect(copy->world);
    return *copy->world;
  }
  if (frame.worldF4Cached == 0) {
    ConvertMat3x4ToMat4F(&frame.worldF4, precise ? static_cast<const void*>(&frame.localToWorldD)
                                                 : static_cast<const void*>(&frame.localToWorld));
    frame.worldF4Cached = 1;
  }
  ApplyWorldMatrixDirect(&frame.worldF4);
  return frame.worldF4;
}

void UseIdentityWorld() {
  if (ModelModule.identityWorld != 0) return;
  Mat4F identity{};
  SetIdentityMat4F(&identity);
  ApplyWorldMatrixDirect(&identity);
  ModelModule.identityWorld = 1;
}

// A shaped rigid list draws its shaped positions.
void CopyShapePositions(const ModelMesh& mesh, ModelBaseTriangleList& list, const ModelTriangleList& instance) {
  if (mesh.base->hasShapes == 0 || instance.shapePositions == nullptr) return;
  auto* out = static_cast<unsigned char*>(list.apiBlock[0]);
  for (int v = 0; v < list.vertexCount; ++v) {
    std::memcpy(out + static_cast<std::size_t>(v) * static_cast<std::size_t>(list.cpuVertexStride),
                &instance.shapePositions[v], sizeof(Vec3F));
  }
}

// Skins a list into its CPU vertex array unless this model's skinning is
// already there from this mesh draw (the main pass before the outline). A
// copy's bones are blended every time, and leave the array holding no
// skinning of the model's own.
bool SkinForThisDraw(MeshPass& pass, int index, int* nonUnit, const FixedCopy* copy) {
  ModelMesh& mesh = *pass.mesh;
  ModelBaseTriangleList& list = mesh.base->triangleLists[index];
  const ModelTriangleList& instance = mesh.triangleLists[index];
  const Vec3F* shaped = mesh.base->hasShapes != 0 ? instance.shapePositions : nullptr;
  auto* block = static_cast<ModelTriangleListD3D9*>(instance.api);
  if (copy != nullptr) {
    if (block != nullptr) block->skinned = 0;
    int pairs = 0;
    const int skinnable = SkinnableList(list, &pairs);
    return skinnable == 0 ||
           (skinnable > 0 && SkinWithTable(list, copy->bones, list.boneCount, pairs, shaped, nonUnit) == 0);
  }
  if (block != nullptr && block->skinned != 0 && nonUnit == nullptr) return true;
  if (MV1SkinOnCpuD3D9(pass.frame, &list, shaped, nonUnit) != 0) return false;
  if (block != nullptr) block->skinned = 1;
  return true;
}

std::uint32_t ColorByte(float value) {
  if (!(value > 0.0f)) return 0;
  return value >= 1.0f ? 255u : static_cast<std::uint32_t>(value * 255.0f + 0.5f);
}

void DrawRigidFixed(MeshPass& pass, int index, const FixedCopy* copy) {
  ModelMesh& mesh = *pass.mesh;
  ModelBaseTriangleList& list = mesh.base->triangleLists[index];
  const ModelTriangleList& instance = mesh.triangleLists[index];
  const Mat4F& world = UseListWorld(*pass.frame, pass.precise, copy);
  UseStages(pass, kStagesFixed);
  ResetShaders();
  if (!MV1BuildFixedVertexArrayD3D9(&list) || !CpuArrayUsable(list, mesh.base->textureSetCount)) return;

  CopyShapePositions(mesh, list, instance);
  if (IsToon(mesh)) MV1LightVerticesOnCpuD3D9(&mesh, &list, NonUnitRows(world) ? 1 : 0, &world);
  DrawFromMemory(mesh, list);
}

void DrawSkinnedFixed(MeshPass& pass, int index, const FixedCopy* copy) {
  ModelMesh& mesh = *pass.mesh;
  ModelBaseTriangleList& list = mesh.base->triangleLists[index];
  UseStages(pass, kStagesFixed);
  ResetShaders();
  UseIdentityWorld();
  if (!MV1BuildFixedVertexArrayD3D9(&list) || !CpuArrayUsable(list, mesh.base->textureSetCount)) return;
  int nonUnit = 0;
  // Vertices that could not be blended would show the rest pose: skipped.
  if (!SkinForThisDraw(pass, index, &nonUnit, copy)) return;
  if (IsToon(mesh)) MV1LightVerticesOnCpuD3D9(&mesh, &list, nonUnit, nullptr);
  DrawFromMemory(mesh, list);
}

// Points the list's outline records at the vertices as they are drawn in
// this call (shaped, or skinned into world space) pushed out along their
// normals by the material's width, each with the outline colour: with
// lighting off the fixed pipeline takes the vertex colour, and records
// made once from the rest pose would leave shaped and skinned outlines
// behind (a skinned list's would be all at the origin).
bool PlaceOutlineRecords(MeshPass& pass, int index, const FixedCopy* copy) {
  ModelMesh& mesh = *pass.mesh;
  ModelBaseTriangleList& list = mesh.base->triangleLists[index];
  const ModelTriangleList& instance = mesh.triangleLists[index];
  if (list.vertexType == MODEL_VERTEX_RIGID) {
    CopyShapePositions(mesh, list, instance);
  } else if (!SkinForThisDraw(pass, index, nullptr, copy)) {
    return false;
  }
  const float width = list.mesh->material != nullptr ? list.mesh->material->outlineWidth : 0.0f;
  const float* color = mesh.material->outlineColor;
  const std::uint32_t argb = 0xFF000000u | (ColorByte(color[0]) << 16) | (ColorByte(color[1]) << 8) | ColorByte(color[2]);
  const auto* vertices = static_cast<const unsigned char*>(list.apiBlock[0]);
  auto* records = MV1FirstRecord(list.apiBlock[1]);
  for (int v = 0; v < list.vertexCount; ++v) {
    const unsigned char* vertex = vertices + static_cast<std::size_t>(v) * static_cast<std::size_t>(list.cpuVertexStride);
    float position[3], normal[3];
    std::memcpy(position, vertex, sizeof position);
    std::memcpy(normal, vertex + kNormalOffset, sizeof normal);
    float record[3];
    for (int c = 0; c < 3; ++c) record[c] = position[c] + normal[c] * width;
    unsigned char* out = records + static_cast<std::size_t>(v) * kOutlineStride;
    std::memcpy(out, record, sizeof record);
    std::memcpy(out + sizeof record, &argb, sizeof argb);
  }
  return true;
}

void DrawOutlineFixed(MeshPass& pass, int index, const FixedCopy* copy) {
  ModelMesh& mesh = *pass.mesh;
  ModelBaseTriangleList& list = mesh.base->triangleLists[index];
  UseStages(pass, kStagesFixed);
  ResetShaders();
  if (list.vertexType == MODEL_VERTEX_RIGID) {
    UseListWorld(*pass.frame, pass.precise, copy);
  } else {
    UseIdentityWorld();
  }
  if (!MV1BuildFixedVertexArrayD3D9(&list) || !CpuArrayUsable(list, mesh.base->textureSetCount) ||
      !MV1BuildOutlinePositionsD3D9(&list) || list.apiBlock[1] == nullptr || list.outlineIndices == nullptr ||
      list.vertexCount < 0 || !PlaceOutlineRecords(pass, index, copy)) {
    return;
  }
  SetCachedIndexBufferD3D9(nullptr);
  SetCachedVertexBufferD3D9(nullptr, 0);
  SetCachedFvfD3D9(kOutlineFvf);
  Direct3DDevice9DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexCount),
                                        static_cast<UINT>(list.outlineIndexCount / 3), list.outlineIndices,
                                        D3DFMT_INDEX16, MV1FirstRecord(list.apiBlock[1]), kOutlineStride);
  CountDraw();
}

// One list on the fixed pipeline, in the kind of the pass.
void DrawFixed(MeshPass& pass, int index, const FixedCopy* copy) {
  if (pass.outline) {
    DrawOutlineFixed(pass, index, copy);
  } else if (pass.mesh->base->triangleLists[index].vertexType == MODEL_VERTEX_RIGID) {
    DrawRigidFixed(pass, index, copy);
  } else {
    DrawSkinnedFixed(pass, index, copy);
  }
}

// The list once per copy, at the matrices the programmable way would give
// that copy: the world at the frame's place in the copy's block for a rigid
// list, the matrices at its bones' places for a skinned one.
void DrawFixedCopies(MeshPass& pass, int index) {
  const ModelBaseTriangleList& list = pass.mesh->base->triangleLists[index];
  const Model& model = *pass.model;
  int places[kLocalMatrixNum];
  const int perCopy = CopyMatrixPlaces(pass, list, places);
  if (perCopy == 0 || model.multiInstanceMatrices == nullptr) return;
  const int block = model.base->matricesPerCopy;
  ModelBoneMatrix bones[kLocalMatrixNum];
  const ModelBoneMatrix* table[kLocalMatrixNum];
  Mat4F world{};
  const FixedCopy copy{&world, table};
  for (int c = 0, copies = CopiesToDraw(model); c < copies; ++c) {
    const Mat3x4F* source = model.multiInstanceMatrices + static_cast<std::ptrdiff_t>(c) * block;
    if (list.vertexType == MODEL_VERTEX_RIGID) {
      ConvertMat3x4FToMat4F(&world, &source[places[0]]);
    } else {
      for (int b = 0; b < perCopy; ++b) {
        bones[b].matrix = source[places[b]];
        for (int r = 0; r < 3; ++r) {
          for (int k = 0; k < 4; ++k) bones[b].matrixD.m[r][k] = source[places[b]].m[r][k];
        }
        table[b] = &bones[b];
      }
    }
    DrawFixed(pass, index, &copy);
  }
}

// ---- the passes ------------------------------------------------------------------------------

bool HasBuffers(const ModelBaseTriangleList& list) {
  const ModelVertexBufferNode* node = list.node;
  return node != nullptr && node->api.d3d9.vertexBuffer != nullptr && node->api.d3d9.indexBuffer != nullptr &&
         node->vertexSize > 0;
}

void DrawList(MeshPass& pass, int index) {
  const ModelBaseTriangleList& list = pass.mesh->base->triangleLists[index];
  const int indexCount = pass.outline ? list.outlineIndexCount : list.indexCount;
  if (indexCount < 3) return;
  const int type = list.vertexType;
  if (type < MODEL_VERTEX_RIGID || type > MODEL_VERTEX_SKIN_FREE) return;

  if (type != MODEL_VERTEX_SKIN_FREE && HasBuffers(list)) {
    // Rigid lists of copies drawn together carry their copy's matrix as a bone.
    const int shaderType = type == MODEL_VERTEX_RIGID && pass.model->base->multiInstance != 0 ? MODEL_VERTEX_SKIN_4 : type;
    const ShaderIndexes& x = pass.indexes;
    const int vertex = x.vertex + kVertexTypePlace * shaderType;
    const int pixelLitVertex = x.pixelLitVertex + kSecondVertexTypePlace * shaderType;
    if (DrawProgrammable(pass, index, vertex, pixelLitVertex, x.pixel, x.pixelLitPixel)) return;
  }
  // Copies drawn together are drawn one by one here, each at its own
  // matrices; free-weight lists are never copied.
  if (pass.model->base->multiInstance != 0 && type != MODEL_VERTEX_SKIN_FREE) {
    DrawFixedCopies(pass, index);
  } else {
    DrawFixed(pass, index, nullptr);
  }
}

// -1 draws every list; any other number only the list it names, if any.
void DrawPass(MeshPass& pass, int triangleList) {
  const int count = pass.mesh->base->triangleListCount;
  if (triangleList != -1) {
    if (triangleList >= 0 && triangleList < count) DrawList(pass, triangleList);
    return;
  }
  for (int i = 0; i < count; ++i) DrawList(pass, i);
}

}  // namespace

int MV1SkinOnCpuD3D9(const ModelFrame* frame, ModelBaseTriangleList* list, const Vec3F* shapePositions,
                     int* nonUnitScale) {
  if (nonUnitScale != nullptr) *nonUnitScale = 0;
  if (frame == nullptr || frame->base == nullptr || list == nullptr) return -1;
  int pairs = 0;
  const int skinnable = SkinnableList(*list, &pairs);
  if (skinnable <= 0) return skinnable;

  // The table the records' bone numbers point into: the list's own bones
  // for four and eight weights, the frame's whole table for free weights.
  const ModelBoneMatrix* local[kLocalMatrixNum];
  std::vector<const ModelBoneMatrix*> large;
  const ModelBoneMatrix* const* table;
  int tableSize;
  if (list->vertexType == MODEL_VERTEX_SKIN_FREE) {
    if (frame->bones == nullptr || frame->base->boneCount < 1) return -1;
    tableSize = frame->base->boneCount;
    table = frame->bones;
  } else {
    tableSize = list->boneCount;
    const ModelBoneMatrix** into = local;
    if (tableSize > kLocalMatrixNum) {
      large.resize(static_cast<std::size_t>(tableSize));
      into = large.data();
    }
    if (tableSize < 1 || !ListBones(*frame, *list, into)) return -1;
    table = into;
  }
  return SkinWithTable(*list, table, tableSize, pairs, shapePositions, nonUnitScale);
}

void MV1DrawMeshD3D9(ModelMesh* mesh, int triangleList) {
  if (mesh == nullptr || mesh->base == nullptr || mesh->frame == nullptr || mesh->frame->model == nullptr ||
      mesh->frame->model->base == nullptr || mesh->material == nullptr || IsDeviceCreated() == 0) {
    return;
  }
  const int count = mesh->base->triangleListCount;
  if (count > 0 && (mesh->base->triangleLists == nullptr || mesh->triangleLists == nullptr)) return;

  MeshPass pass{};
  pass.mesh = mesh;
  pass.frame = mesh->frame;
  pass.model = mesh->frame->model;
  pass.precise = GetMatrixDoublePrecisionFlag() != 0;
  pass.relative = pass.precise && MV1ShadowMapsInUse() == 0;
  pass.stageMode = kStagesNone;
  // The blend fields start as "unchanged": a blend mode without a blend of
  // its own leaves the device's blend as it is.
  D3D9BlendDescription blend{};
  blend.alphaBlendEnable = blend.srcBlend = blend.destBlend = blend.blendOp = -1;
  pass.blend = &blend;

  const ShaderUseIndexD3D9& use = ShaderUseD3D9;
  pass.indexes = ShaderIndexes{use.VertexLighting, use.Kind, use.Fog, use.SixLight};
  if (MV1SetupMaterialD3D9(&pass.indexes.vertex, &pass.indexes.pixel, &pass.indexes.pixelLitVertex,
                           &pass.indexes.pixelLitPixel, &blend, mesh, &pass.specular) == 0) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (mesh->triangleLists[i].api != nullptr) static_cast<ModelTriangleListD3D9*>(mesh->triangleLists[i].api)->skinned = 0;
  }
  if (pass.model->skipMainPass == 0) DrawPass(pass, triangleList);

  if (MV1OutlineAllowed(mesh) == 0) return;
  if (MV1OutlinePassWanted(mesh) != 0) {
    MV1SetupOutlineMaterialD3D9(&blend, mesh, MV1OutlineDrawWidth(mesh));
    const D3D9StateCache& s = D3D9State;
    const int fog = s.fogEnable != 0 ? s.fogMode : 0;
    pass.outline = true;
    pass.stageMode = kStagesNone;
    pass.indexes = ShaderIndexes{(fog + kOutlineVertexBase) * kOutlineVertexPlace, 0, 0, 0};
    DrawPass(pass, triangleList);
  }
  SetCachedLightingEnableD3D9(DrawTransforms.lightingOff == 0 ? 1 : 0);
}

}  // namespace MdLib
