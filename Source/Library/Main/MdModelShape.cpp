// The shape refresh of a model on both APIs: blends the shapes (morph
// targets) of every shape-changed frame into its meshes' work buffers and
// sends the shaped vertices where the mesh draws read them.
//
// The blend is the same for both APIs and runs on the CPU into one work
// buffer per mesh (a position and a normal per mesh vertex), reset from the
// base vertices first, so that a refresh never accumulates over the last
// one. Only the last step differs: a list with its own vertex buffer gets
// all its vertices rewritten in its node's format (Direct3D 9 through a
// discarding lock, Direct3D 11 through the common work buffer and one
// update), and a list that is skinned or drawn from CPU memory gets its
// shaped positions, in its shapePositions array, which this refresh makes
// when it is missing and the model's buffer release frees. On Direct3D 9
// every list may end on the fixed pipeline (its model shader missing), so
// there every list gets its shaped positions, with or without a buffer.
//
// Work happens only where the changed bytes say so: the model's byte gates
// the whole refresh and each frame's byte its meshes, and both are cleared
// before any upload, so a failed lock or allocation leaves the old vertices
// until the next change.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdMemory.h"
#include "MdModel.h"

namespace MdLib {

namespace {

enum class Api { D3D9, D3D11 };

const std::uint8_t* MeshVertexRecord(const ModelBaseMesh& mesh, int number) {
  return static_cast<const std::uint8_t*>(mesh.vertices) +
         static_cast<std::ptrdiff_t>(number) * static_cast<std::ptrdiff_t>(mesh.vertexStride);
}

int NormalNumberOf(const ModelBaseMesh& mesh, int number) {
  std::int32_t normal = 0;
  std::memcpy(&normal, MeshVertexRecord(mesh, number) + offsetof(ModelBaseMeshVertex, normalIndex), sizeof(normal));
  return normal;
}

Vec3F BasePositionOf(const ModelBaseFrame& frame, int positionNumber) {
  Vec3F position{};
  std::memcpy(&position,
              static_cast<const std::uint8_t*>(frame.positions) +
                  static_cast<std::ptrdiff_t>(positionNumber) * static_cast<std::ptrdiff_t>(frame.positionStride),
              sizeof(position));
  return position;
}

// Whether the mesh's work buffer can be reset and blended: a mesh with
// shapes and a work buffer whose every vertex names a position and a normal
// record its frame has.
bool MeshIsShaped(const ModelMesh& mesh) {
  const ModelBaseMesh* base = mesh.base;
  if (base == nullptr || base->hasShapes == 0 || mesh.shapeVertices == nullptr || base->vertexCount <= 0) {
    return false;
  }
  const ModelBaseFrame* frame = base->frame;
  if (frame == nullptr || base->vertices == nullptr || base->positionNumbers == nullptr ||
      frame->positions == nullptr || frame->normals == nullptr) {
    return false;
  }
  if (base->vertexStride < static_cast<std::int64_t>(offsetof(ModelBaseMeshVertex, uv)) ||
      frame->positionStride < static_cast<std::int64_t>(sizeof(Vec3F))) {
    return false;
  }
  for (int i = 0; i < base->vertexCount; ++i) {
    const int position = base->positionNumbers[i];
    const int normal = NormalNumberOf(*base, i);
    if (position < 0 || position >= frame->positionCount || normal < 0 || normal >= frame->normalCount) return false;
  }
  return true;
}

void ResetToBase(ModelMesh& mesh) {
  const ModelBaseMesh& base = *mesh.base;
  const ModelBaseFrame& frame = *base.frame;
  for (int i = 0; i < base.vertexCount; ++i) {
    mesh.shapeVertices[i].position = BasePositionOf(frame, base.positionNumbers[i]);
    mesh.shapeVertices[i].normal = frame.normals[NormalNumberOf(base, i)].normal;
  }
}

// The rate of shape `number` of the frame: the stored rate, plus for a
// driven shape what each attached animation of the frame gives it times
// the animation's blend rate, skipping the slots kept away from shapes.
// Negative for a kind that is skipped.
float RateOf(const Model& model, const ModelFrame& frame, int number) {
  const ModelFrameShape& state = frame.shapes[number];
  if (state.kind == MODEL_SHAPE_FIXED) return state.rate;
  if (state.kind != MODEL_SHAPE_DRIVEN) return -1.0f;
  float rate = state.rate;
  if (frame.animEntries == nullptr) return rate;
  for (int slot = 0; slot < model.animSlotCapacity; ++slot) {
    const ModelFrameAnimEntry& entry = frame.animEntries[slot];
    if (entry.inUse == 0) continue;
    if (model.animSlots != nullptr && model.animSlots[slot].notForShapes != 0) continue;
    const auto* animation = static_cast<const ModelAnimation*>(entry.animation);
    // The rates are per shape of the animation's own frame.
    if (animation == nullptr || animation->frame != &frame || animation->shapeRates == nullptr) continue;
    rate += animation->shapeRates[number] * entry.blendRate;
  }
  return rate;
}

// The model mesh made from `baseMesh`, when it is one of the frame's meshes
// and shaped; null otherwise.
ModelMesh* ShapedMeshOf(Model& model, const ModelFrame& frame, const ModelBaseMesh* baseMesh) {
  const ModelBase& base = *model.base;
  if (baseMesh == nullptr || base.meshes == nullptr || model.meshes == nullptr) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(base.meshes);
  const auto at = reinterpret_cast<std::uintptr_t>(baseMesh);
  if (at < first || (at - first) % sizeof(ModelBaseMesh) != 0) return nullptr;
  const std::uintptr_t index = (at - first) / sizeof(ModelBaseMesh);
  if (index >= static_cast<std::uintptr_t>(base.meshCount)) return nullptr;
  ModelMesh& mesh = model.meshes[index];
  if (mesh.frame != &frame || !MeshIsShaped(mesh)) return nullptr;
  return &mesh;
}

void BlendShape(Model& model, const ModelFrame& frame, const ModelBaseShape& shape, float rate) {
  if (shape.meshes == nullptr) return;
  for (int m = 0; m < shape.meshCount; ++m) {
    const ModelBaseShapeMesh& moved = shape.meshes[m];
    ModelMesh* mesh = ShapedMeshOf(model, frame, moved.mesh);
    if (mesh == nullptr || moved.deltas == nullptr) continue;
    for (int d = 0; d < moved.vertexCount; ++d) {
      const ModelShapeDelta& delta = moved.deltas[d];
      if (delta.vertex < 0 || delta.vertex >= mesh->base->vertexCount) continue;
      ModelShapeVertex& vertex = mesh->shapeVertices[delta.vertex];
      vertex.position.x += rate * delta.position.x;
      vertex.position.y += rate * delta.position.y;
      vertex.position.z += rate * delta.position.z;
      vertex.normal.x += rate * delta.normal.x;
      vertex.normal.y += rate * delta.normal.y;
      vertex.normal.z += rate * delta.normal.z;
    }
  }
}

// The list's shaped positions, one per list vertex, for the draws that
// skin or draw from CPU memory; the array is made on first use.
void WriteShapePositions(ModelTriangleList& instance, const ModelBaseTriangleList& list, const ModelMesh& mesh) {
  if (list.vertexCount <= 0 || list.meshVertexNumbers == nullptr) return;
  for (int v = 0; v < list.vertexCount; ++v) {
    const int number = list.meshVertexNumbers[v];
    if (number < 0 || number >= mesh.base->vertexCount) return;
  }
  if (instance.shapePositions == nullptr) {
    instance.shapePositions = static_cast<Vec3F*>(
        AllocMemoryBlockZeroed(static_cast<std::size_t>(list.vertexCount) * sizeof(Vec3F), __FILE__, __LINE__));
    if (instance.shapePositions == nullptr) return;
  }
  // The array is the model's own, made by this refresh or the shape-buffer
  // set-up; readers see it as constant.
  auto* positions = const_cast<Vec3F*>(instance.shapePositions);
  for (int v = 0; v < list.vertexCount; ++v) positions[v] = mesh.shapeVertices[list.meshVertexNumbers[v]].position;
}

// Direct3D 9 decides per list and per draw whether its buffers are drawn:
// a list whose model shader is missing falls to the fixed pipeline, which
// reads the shaped positions. So every list gets those, and a list with a
// buffer of its own gets its whole shaped vertices there as well.
void UploadListD3D9(const ModelBase& base, ModelTriangleList& instance, const ModelBaseTriangleList& list,
                    const ModelMesh& mesh) {
  WriteShapePositions(instance, list, mesh);
  const auto* block = static_cast<const ModelTriangleListD3D9*>(instance.api);
  IDirect3DVertexBuffer9* buffer = block != nullptr ? block->vertexBuffer : nullptr;
  if (buffer == nullptr || !MV1DrawsFromBuffersD3D9(list.vertexType)) return;
  const ModelShapeVertex* shaped = mesh.shapeVertices;
  const int count = mesh.base->vertexCount;
  if (!MV1WriteShapedVerticesD3D9(&base, &list, shaped, count, nullptr)) return;
  D3DVERTEXBUFFER_DESC desc{};
  const std::size_t bytes =
      static_cast<std::size_t>(list.node->vertexSize) * static_cast<std::size_t>(list.vertexCount);
  if (buffer->GetDesc(&desc) != D3D_OK || desc.Size < bytes) return;
  void* data = nullptr;
  if (Direct3DVertexBuffer9LockASync(buffer, 0, 0, &data, D3DLOCK_DISCARD, 0) != D3D_OK) return;
  if (data != nullptr) MV1WriteShapedVerticesD3D9(&base, &list, shaped, count, data);
  Direct3DVertexBuffer9UnlockASync(buffer, 0);
}

void UploadListD3D11(const ModelBase& base, ModelTriangleList& instance, const ModelBaseTriangleList& list,
                     const ModelMesh& mesh) {
  if (list.vertexType == MODEL_VERTEX_SKIN_FREE) {
    WriteShapePositions(instance, list, mesh);
    return;
  }
  const auto* block = static_cast<const ModelTriangleListD3D11*>(instance.api);
  if (block == nullptr || block->buffer == nullptr) return;
  const ModelShapeVertex* shaped = mesh.shapeVertices;
  const int count = mesh.base->vertexCount;
  if (!MV1WriteShapedVerticesD3D11(&base, &list, shaped, count, nullptr)) return;
  const int bytes = list.node->vertexSize * list.vertexCount;
  if (MV1SetupCommonBufferD3D11(bytes) != 0) return;
  MV1WriteShapedVerticesD3D11(&base, &list, shaped, count, ModelWorkD3D11.data);
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(bytes), 1, 1};
  D3D11DeviceContextUpdateSubresourceASync(block->buffer, 0, &box, ModelWorkD3D11.data, 0, 0, 0);
}

void Upload(Api api, const ModelBase& base, ModelFrame& frame) {
  if (frame.meshes == nullptr) return;
  for (int m = 0; m < frame.base->meshCount; ++m) {
    ModelMesh& mesh = frame.meshes[m];
    if (!MeshIsShaped(mesh) || mesh.triangleLists == nullptr) continue;
    for (int l = 0; l < mesh.base->triangleListCount; ++l) {
      ModelTriangleList& instance = mesh.triangleLists[l];
      const ModelBaseTriangleList* list = instance.base;
      if (list == nullptr) continue;
      if (api == Api::D3D9) {
        UploadListD3D9(base, instance, *list, mesh);
      } else {
        UploadListD3D11(base, instance, *list, mesh);
      }
    }
  }
}

void RefreshShapeVertices(Api api, int modelHandle) {
  if (ModelModule.started == 0) return;
  Model* model = MV1GetModel(modelHandle);
  if (model == nullptr || model->shapeChanged == 0) return;
  model->shapeChanged = 0;
  const ModelBase* base = model->base;
  if (base == nullptr || model->frames == nullptr) return;

  // Every shaped mesh of a changed frame starts again from its base vertices.
  for (int i = 0; i < base->meshCount && model->meshes != nullptr; ++i) {
    ModelMesh& mesh = model->meshes[i];
    if (mesh.frame != nullptr && mesh.frame->shapeChanged != 0 && MeshIsShaped(mesh)) ResetToBase(mesh);
  }

  for (int f = 0; f < base->frameCount; ++f) {
    ModelFrame& frame = model->frames[f];
    const ModelBaseFrame* baseFrame = frame.base;
    if (baseFrame == nullptr || baseFrame->hasShapes == 0 || frame.shapeChanged == 0) continue;
    frame.shapeChanged = 0;
    if (model->shapesOff == 0 && frame.shapes != nullptr) {
      for (int s = 0; s < baseFrame->shapeCount; ++s) {
        const ModelBaseShape* shape = frame.shapes[s].shape;
        if (shape == nullptr) continue;
        const float rate = RateOf(*model, frame, s);
        if (rate >= MODEL_SHAPE_RATE_MIN) BlendShape(*model, frame, *shape, rate);
      }
    }
    Upload(api, *base, frame);
  }
}

}  // namespace

void MV1RefreshShapeVerticesD3D9(int modelHandle) { RefreshShapeVertices(Api::D3D9, modelHandle); }

void MV1RefreshShapeVerticesD3D11(int modelHandle) { RefreshShapeVertices(Api::D3D11, modelHandle); }

}  // namespace MdLib
