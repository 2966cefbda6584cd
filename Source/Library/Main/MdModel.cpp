// The model module: its two handle types, the dispatch of the model back-end
// operations, the change flags and draw-material inheritance, the
// semi-transparency decision, the draw of one model, the pending-draw slot,
// the vertex-buffer release and rebuild around a device reset, and the
// release of everything a model or a base owns when its handle goes.
//
// The decision that shapes it: the module keeps models in API-neutral
// records and never touches a device itself. Every device step goes through
// the active API's table of model operations, so the same draw, release and
// delete paths run under Direct3D 9, Direct3D 11, or (in tests) a table that
// only records the calls.
#include "MdModel.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "MdASyncLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLive2DCubism4.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"

namespace MdLib {

// Each API's table of model operations starts zero-initialized, so every entry is null until set,
// and a null entry makes the dispatch below return 0 or do nothing.
ModelBackEndHooks Direct3D9ModelBackEnd{};
ModelBackEndHooks Direct3D11ModelBackEnd{};
// State shared by every function of the module: the started flag, the draw work buffer and its
// capacity, the pending-draw slot, the loader settings and the module's graph handles.
ModelModuleState ModelModule{};

namespace {

// Names given to RegisterHandleType for the two handle types.
const WCHAR kModelBaseTypeName[] = u"ModelBase";
const WCHAR kModelTypeName[] = u"Model";

// The loader's default smoothing angle: 89.5 degrees, kept in radians.
constexpr double kLoaderDefaultAngle = 89.5 * 3.14159265358979323846 / 180.0;

// The table of the running API, or null without a hardware back end.
const ModelBackEndHooks* ActiveModelBackEnd() {
  // These are the same two API values that MV1InitModule requires before it starts the module; any
  // other value leaves the dispatch without a table.
  if (GraphicsApiType == 1) return &Direct3D9ModelBackEnd;
  if (GraphicsApiType == 2) return &Direct3D11ModelBackEnd;
  return nullptr;
}

// Entry is a pointer to a member of ModelBackEndHooks that holds a function pointer. With no table
// or a null entry the result is 0, so a caller cannot tell a missing operation from one that
// returned 0.
template <auto Entry, typename... Args>
int DispatchModel(Args... args) {
  const ModelBackEndHooks* table = ActiveModelBackEnd();
  if (table == nullptr || table->*Entry == nullptr) return 0;
  return (table->*Entry)(args...);
}

// The same dispatch for operations without a result: a missing table or entry skips the call
// without any sign.
template <auto Entry, typename... Args>
void DispatchModelVoid(Args... args) {
  const ModelBackEndHooks* table = ActiveModelBackEnd();
  if (table == nullptr || table->*Entry == nullptr) return;
  (table->*Entry)(args...);
}

// The record of a handle of the given type, validated as the handle layer
// does; unless noWait, a pending asynchronous load is finished first. Null for a bad handle
// or a load that failed (which has deleted the handle).
HandleHeader* LookupModelRecord(int handle, int type, int noWait) {
  // A type that is not registered, or has been unregistered, refuses every handle.
  if (!HandleTypeTable[type].Initialized) return nullptr;
  HandleHeader* record = GetHandleRecord(handle);
  // The handle carries its type in the bits under HANDLE_TYPE_MASK. A live record reached through
  // a handle of the other model type is refused.
  if (record == nullptr || (handle & HANDLE_TYPE_MASK) != (type << HANDLE_TYPE_SHIFT)) return nullptr;
  // With noWait, a record whose load is still running is returned as it is, possibly not yet
  // filled.
  if (noWait || record->AsyncLoadCount <= 0) return record;
  const int job = record->AsyncJobIndex;
  // On the main thread, a queued job is run at once here before the wait.
  if (job >= 0 && IsMainThread()) RunAsyncLoadJobNow(job);
  if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
  // The record is looked up again after the wait instead of reusing the pointer from before it.
  return GetHandleRecord(handle);
}

// The create callback leaves the record as the handle layer made it and reports success.
int CreateNothing(HandleHeader*) { return 0; }

// ---- draw material ----------------------------------------------------------

// One node's effective state from its parent's (the model's own state for a
// top-level frame) and its own.
void InheritDrawMaterial(DrawMaterialState* effective, const DrawMaterialState& parent,
                         const DrawMaterialState& own) {
  // Three cases for the colour scale: if the parent has none, the node's own scale and flag are
  // copied; if both have one, they are multiplied per component (parent 0.5 and own 0.8 give 0.4);
  // if only the parent has one, the parent's is copied.
  if (!parent.colorScaleUsed) {
    std::memcpy(effective->colorScale, own.colorScale, sizeof(own.colorScale));
    effective->colorScaleUsed = own.colorScaleUsed;
  } else if (own.colorScaleUsed) {
    for (int i = 0; i < MODEL_SCALE_COUNT; ++i) effective->colorScale[i] = parent.colorScale[i] * own.colorScale[i];
    effective->colorScaleUsed = 1;
  } else {
    std::memcpy(effective->colorScale, parent.colorScale, sizeof(parent.colorScale));
    effective->colorScaleUsed = 1;
  }
  // Opacity multiplies down the tree: 0.5 under 0.5 gives 0.25. A node is visible only when it and
  // every ancestor are.
  effective->opacity = parent.opacity * own.opacity;
  effective->visible = own.visible && parent.visible ? 1 : 0;
}

// The cached semi-transparency decision is cleared because it reads the effective opacity and
// colour scale that were just recomputed.
void ComputeMesh(ModelMesh* mesh, const DrawMaterialState& frameState) {
  InheritDrawMaterial(&mesh->effective, frameState, mesh->drawMaterial);
  mesh->semiTransDecided = 0;
}

// A frame's meshes are recomputed from the frame's new effective state, so a change to a frame
// reaches all of its meshes. A frame with no base has no meshes to visit.
void ComputeFrame(ModelFrame* frame) {
  const DrawMaterialState& parent =
      frame->parent != nullptr ? frame->parent->effective : frame->model->drawMaterial;
  InheritDrawMaterial(&frame->effective, parent, frame->drawMaterial);
  frame->further = 0;
  const int meshCount = frame->base != nullptr ? frame->base->meshCount : 0;
  for (int i = 0; i < meshCount; ++i) ComputeMesh(&frame->meshes[i], frame->effective);
}

// The walk's pending frames: a few on the stack, more on the library heap as
// the tree demands, so no depth of hierarchy cuts the walk short.
class FrameWalkStack {
 public:
  // withSiblings says whether the frame's following siblings are walked as well as its subtree.
  struct Entry {
    ModelFrame* frame;
    int withSiblings;
  };

  // Only a heap array, one made by a Push that grew the stack, is freed; the local array goes with
  // the object.
  ~FrameWalkStack() {
    if (entries_ != local_) FreeMemoryBlock(entries_);
  }

  // Capacity doubles from 64 to 128, 256 and so on, and the live entries are copied across. If the
  // allocation fails, false is returned and the entry is not added, while the old entries stay
  // valid.
  bool Push(ModelFrame* frame, int withSiblings) {
    if (count_ == capacity_) {
      const int capacity = capacity_ * 2;
      auto* grown = static_cast<Entry*>(
          AllocMemoryBlock(sizeof(Entry) * static_cast<std::size_t>(capacity), __FILE__, __LINE__));
      if (grown == nullptr) return false;
      std::memcpy(grown, entries_, sizeof(Entry) * static_cast<std::size_t>(count_));
      if (entries_ != local_) FreeMemoryBlock(entries_);
      entries_ = grown;
      capacity_ = capacity;
    }
    entries_[count_++] = Entry{frame, withSiblings};
    return true;
  }

  // Last in, first out: the most recently pushed frame is the next one visited.
  bool Pop(Entry* out) {
    if (count_ == 0) return false;
    *out = entries_[--count_];
    return true;
  }

 private:
  static constexpr int kLocalEntries = 64;
  Entry local_[kLocalEntries];
  Entry* entries_ = local_;
  int count_ = 0;
  int capacity_ = kLocalEntries;
};

// Depth first from the frame: parents are computed before their children.
int WalkDrawMaterial(ModelFrame* start, int withSiblings) {
  // Returns -1 if the stack cannot grow, and frames computed before the failure keep their new
  // state. Started with withSiblings 0, only the start frame's subtree is walked. Children are
  // pushed with 1, so each child's sibling chain is covered.
  FrameWalkStack stack;
  if (!stack.Push(start, withSiblings)) return -1;
  FrameWalkStack::Entry entry;
  while (stack.Pop(&entry)) {
    ModelFrame* frame = entry.frame;
    ComputeFrame(frame);
    // The sibling is pushed before the child, so the child comes off the stack first and the
    // frame's whole subtree is done before its next sibling. A child is pushed only after its
    // parent was computed.
    if (entry.withSiblings && frame->next != nullptr && !stack.Push(frame->next, 1)) return -1;
    if (frame->firstChild != nullptr && !stack.Push(frame->firstChild, 1)) return -1;
  }
  return 0;
}

// Only the checkBit in the first target word is tested. A set without info or target counts as
// clean.
int IsSetDirty(const ChangeFlagSet& set) {
  return set.info != nullptr && set.target != nullptr && (*set.target & set.info->checkBit) != 0 ? 1 : 0;
}

// ---- semi-transparency ------------------------------------------------------

int TextureHasAlpha(const ModelTexture& texture) {
  // Precedence: a user graph set on the texture decides first, then a replacement, then the base
  // texture. A base texture whose alpha comes from a separate image uses that image's flag.
  if (texture.userGraphSet) return texture.userGraphHasAlpha ? 1 : 0;
  if (texture.replaced) return texture.replacementHasAlpha ? 1 : 0;
  const ModelBaseTexture* base = texture.base;
  if (base == nullptr) return 0;
  if (base->alphaFromSeparateImage) return base->alphaImageHasAlpha ? 1 : 0;
  return base->hasAlpha ? 1 : 0;
}

// Returns 0 (opaque) only when every test passes: a material exists, the blend mode is 1 with
// parameter 255, the alpha is 1, the effective opacity is 1, and the diffuse texture has no alpha.
// For example, an opacity of 0.99 alone gives 1.
int ComputeSemiTransparency(const Model* model, const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  if (material == nullptr) return 1;
  // An override of -1 means the material's own value is used; the same holds for the blend
  // parameter.
  const int blendMode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
  if (blendMode != 1) return 1;
  const int blendParam = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
  if (blendParam != 255) return 1;
  // A mesh that uses vertex colours is judged by its vertex alpha alone; the diffuse alpha and the
  // colour scale's alpha are not read for it.
  if (mesh->base != nullptr && mesh->base->useVertexColor) {
    if (mesh->base->vertexColorHasAlpha) return 1;
  } else {
    if (material->diffuse[3] != 1.0f) return 1;
    // MODEL_SCALE_DIFFUSE + 3 is the alpha component of the diffuse scale.
    if (mesh->effective.colorScaleUsed && mesh->effective.colorScale[MODEL_SCALE_DIFFUSE + 3] != 1.0f) return 1;
  }
  if (mesh->effective.opacity != 1.0f) return 1;
  // Only the one texture named by diffuseTexture is examined, however many diffuse textures the
  // material counts.
  if (material->diffuseTextureCount > 0) {
    const int index = material->diffuseTexture;
    // A texture the model does not have cannot be shown opaque.
    if (index < 0 || index >= model->base->textureCount || model->textures == nullptr) return 1;
    if (TextureHasAlpha(model->textures[index])) return 1;
  }
  return 0;
}

// A dirty mesh is refreshed first; the refresh clears the cached decision, so the value is
// recomputed from current state. After that, the cache holds until ComputeMesh or a refresh clears
// it again.
int DecideSemiTransparency(Model* model, ModelMesh* mesh) {
  if (IsSetDirty(mesh->drawMaterialChange)) MV1RefreshDrawMaterial(nullptr, mesh);
  if (mesh->semiTransDecided) return mesh->semiTrans;
  mesh->semiTrans = static_cast<std::uint8_t>(ComputeSemiTransparency(model, mesh));
  mesh->semiTransDecided = 1;
  return mesh->semiTrans;
}

// ---- draw of one model ------------------------------------------------------

// The meshes the model's frames hold, all told.
std::int64_t FrameMeshCount(const Model* model) {
  // The sum is kept in 64 bits, so adding many int counts cannot overflow before the comparison
  // with the base's count; frames with negative counts are skipped.
  std::int64_t count = 0;
  for (int f = 0; f < model->base->frameCount; ++f) {
    const ModelBaseFrame* base = model->frames[f].base;
    if (base != nullptr && base->meshCount > 0) count += base->meshCount;
  }
  return count;
}

// Grows the work buffer to three lists of meshCount entries; 0 or -1.
int ReserveDrawWork(int meshCount) {
  // A buffer that is already big enough is kept. Otherwise the old one is freed before the new one
  // is allocated, so its contents are not kept, and a failure leaves the buffer null with capacity
  // 0. For example, 10 meshes with 8-byte pointers need 3 × 10 × 8 = 240 bytes.
  ModelModuleState& m = ModelModule;
  if (m.drawWork != nullptr && m.drawWorkCapacity >= meshCount) return 0;
  FreeMemoryBlock(m.drawWork);
  m.drawWork = nullptr;
  m.drawWorkCapacity = 0;
  // A count of 0 still allocates room for three pointers, but the capacity is recorded as 0.
  const std::size_t bytes = sizeof(ModelMesh*) * 3 * static_cast<std::size_t>(meshCount > 0 ? meshCount : 1);
  m.drawWork = static_cast<ModelMesh**>(AllocMemoryBlock(bytes, __FILE__, __LINE__));
  if (m.drawWork == nullptr) return -1;
  m.drawWorkCapacity = meshCount;
  return 0;
}

// Whether the frame's box, moved into world space, lies wholly outside the view.
int FrameOutsideView(const ModelFrame* frame) {
  // Corner i takes max or min on each axis from its bits: bit 0 for x, bit 1 for y, bit 2 for z.
  // So i = 5 is (max.x, min.y, max.z).
  const ModelBaseFrame* base = frame->base;
  Vec3F corners[8];
  const int dbl = GetMatrixDoublePrecisionFlag();
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? base->boxMax.x : base->boxMin.x;
    const float y = (i & 2) ? base->boxMax.y : base->boxMin.y;
    const float z = (i & 4) ? base->boxMax.z : base->boxMin.z;
    float out[3];
    // Each corner goes through the 3×4 local-to-world matrix, one row per output coordinate. The
    // double matrix is used when double precision is on, with the result narrowed to float.
    for (int r = 0; r < 3; ++r) {
      if (dbl) {
        const double* row = frame->localToWorldD.m[r];
        out[r] = static_cast<float>(row[0] * x + row[1] * y + row[2] * z + row[3]);
      } else {
        const float* row = frame->localToWorld.m[r];
        out[r] = row[0] * x + row[1] * y + row[2] * z + row[3];
      }
    }
    corners[i] = Vec3F{out[0], out[1], out[2]};
  }
  return TestBoxOutsideFrustum(corners);
}

void AdvanceMovieTextures(Model* model) {
  // Nothing is advanced when no movie-update service is installed or the model has no texture
  // array.
  if (GraphHandleServices.updateMovieFrame == nullptr || model->textures == nullptr) return;
  for (int i = 0; i < model->base->textureCount; ++i) {
    const ModelTexture& texture = model->textures[i];
    // Only textures with a user graph are looked at, and only a graph whose source has a movie
    // (not -1) is advanced.
    if (!texture.userGraphSet) continue;
    const GraphRecord* graph = LookupGraphRecord(texture.userGraph, 0);
    if (graph != nullptr && graph->source != nullptr && graph->source->movie != -1) {
      GraphHandleServices.updateMovieFrame(graph->source->movie, 0);
    }
  }
}

// Inserts after every mesh of a lower or equal material index, so meshes of
// one material keep their frame order.
void InsertByMaterial(ModelMesh** list, int* count, ModelMesh* mesh, const ModelBase* base) {
  // The material index is the pointer distance into the base's material array; a mesh without a
  // base or material counts as index 0.
  const auto materialIndex = [base](const ModelMesh* m) -> std::ptrdiff_t {
    return m->base != nullptr && m->base->material != nullptr ? m->base->material - base->materials : 0;
  };
  const std::ptrdiff_t index = materialIndex(mesh);
  int at = *count;
  // This is a stable insertion step: only entries with a strictly greater index move. Inserting
  // index 1 into [0, 2, 2] gives [0, 1, 2, 2], and inserting another 2 places it after the last 2.
  while (at > 0 && materialIndex(list[at - 1]) > index) {
    list[at] = list[at - 1];
    --at;
  }
  list[at] = mesh;
  ++*count;
}

// ---- blocks a model owns ----------------------------------------------------

void FreeDerived(ModelDerivedBlock* block) {
  // A block without data is left as it is, its inUse flag included.
  if (block->data == nullptr) return;
  FreeMemoryBlock(block->data);
  block->data = nullptr;
  block->inUse = 0;
}

// The owner's slot is cleared before anything is freed. Each chunk's next pointer is read before
// that chunk is released.
void FreeChunked(ModelChunkedBlock** slot) {
  ModelChunkedBlock* block = *slot;
  if (block == nullptr) return;
  *slot = nullptr;
  for (ModelChunk* chunk = block->first; chunk != nullptr;) {
    ModelChunk* next = chunk->next;
    FreeMemoryBlock(chunk);
    chunk = next;
  }
  FreeMemoryBlock(block);
}

// An out-of-range slot or a model without slots gives -1. An unused slot still resets the model's
// further flag and matrix validity and returns 0.
int DetachSlot(Model* model, int slot) {
  if (model->animSlots == nullptr || slot < 0 || slot >= model->animSlotCapacity) return -1;
  ModelBase* base = model->base;
  ModelAnimSlot& s = model->animSlots[slot];
  if (s.inUse) {
    if (s.set != nullptr) {
      for (int i = 0; i < s.set->animationCount; ++i) {
        ModelFrame* frame = s.set->animations[i].frame;
        if (frame == nullptr) continue;
        // Every frame a slot animation drives gets its model's matrices invalidated and its matrix
        // change flags set, so they are rebuilt without this animation.
        frame->model->matricesValid = 0;
        MV1SetChangeFlags(&frame->matrixChange);
      }
      FreeMemoryBlock(s.set);
    }
    s.set = nullptr;
    s.inUse = 0;
    // Each frame's entry for this slot is cleared, so no frame keeps a pointer into the freed set.
    for (int f = 0; f < base->frameCount; ++f) {
      ModelFrameAnimEntry* entries = model->frames[f].animEntries;
      if (entries == nullptr) continue;
      entries[slot].inUse = 0;
      entries[slot].animation = nullptr;
    }
    model->shapeChanged = 1;
    // Shape state is marked changed on the model and on every frame that has shapes, because the
    // detached animation may have moved them.
    for (int f = 0; f < base->frameCount; ++f) {
      if (model->frames[f].base != nullptr && model->frames[f].base->hasShapes) model->frames[f].shapeChanged = 1;
    }
    model->animSlotCount--;
  }
  model->further = 0;
  model->matricesValid = 0;
  return 0;
}

// The mesh a (frame, mesh) pair names: the frame's own mesh with a frame
// index, else the model's; null when either index is out of range.
ModelMesh* PickMesh(Model* model, int frameIndex, int meshIndex) {
  // A negative frameIndex selects the model-wide mesh list. The lower bound of meshIndex is left
  // to the callers, which pass only non-negative values.
  const ModelBase* base = model->base;
  if (frameIndex >= 0) {
    if (frameIndex >= base->frameCount) return nullptr;
    ModelFrame& frame = model->frames[frameIndex];
    if (frame.base == nullptr || meshIndex >= frame.base->meshCount) return nullptr;
    return &frame.meshes[meshIndex];
  }
  if (meshIndex >= base->meshCount) return nullptr;
  return &model->meshes[meshIndex];
}

}  // namespace

// ---- dispatch -----------------------------------------------------------------

int MV1BeginModelDraw(Model* model) { return DispatchModel<&ModelBackEndHooks::beginModelDraw>(model); }
// Each wrapper forwards to the active API's table; the int wrappers return 0 when the entry is
// missing.
void MV1DrawMesh(ModelMesh* mesh, int triangleList) {
  DispatchModelVoid<&ModelBackEndHooks::drawMesh>(mesh, triangleList);
}
int MV1EndModelDraw() { return DispatchModel<&ModelBackEndHooks::endModelDraw>(); }
void MV1RefreshShapeVertices(int modelHandle) {
  DispatchModelVoid<&ModelBackEndHooks::refreshShapeVertices>(modelHandle);
}
void MV1SetupModelBaseVertexBuffers(int baseHandle, int mode, int async) {
  DispatchModelVoid<&ModelBackEndHooks::setupModelBaseVertexBuffers>(baseHandle, mode, async);
}
int MV1CreateShapeVertexBuffers(int modelHandle, int async) {
  return DispatchModel<&ModelBackEndHooks::createShapeVertexBuffers>(modelHandle, async);
}
int MV1OnDeleteModelBase() { return DispatchModel<&ModelBackEndHooks::onDeleteModelBase>(); }
int MV1ReleaseTriangleListMemory(ModelBaseTriangleList* list) {
  return DispatchModel<&ModelBackEndHooks::releaseTriangleListMemory>(list);
}
int MV1ReleaseModelBaseVertexBuffers(int baseHandle) {
  return DispatchModel<&ModelBackEndHooks::releaseModelBaseVertexBuffers>(baseHandle);
}
int MV1ReleaseModelVertexBuffers(int modelHandle) {
  return DispatchModel<&ModelBackEndHooks::releaseModelVertexBuffers>(modelHandle);
}
int MV1TerminateModelBackEnd() { return DispatchModel<&ModelBackEndHooks::terminateModelBackEnd>(); }

// ---- module -------------------------------------------------------------------

int MV1InitModule() {
  // Calling this again after a successful start, or calling it without a hardware Direct3D 9 or 11
  // back end, returns 0 and does nothing.
  ModelModuleState& m = ModelModule;
  // Models exist only with a hardware back end: software drawing has no
  // mesh path.
  if (m.started || !GraphicsHardwareActive || (GraphicsApiType != 1 && GraphicsApiType != 2)) return 0;
  // A failed registration leaves the type absent: every lookup then refuses
  // its handles, which is all a caller can see of it.
  RegisterHandleType(HANDLETYPE_MODELBASE, static_cast<int>(sizeof(ModelBase)), MODEL_HANDLE_MAX, CreateNothing,
                     MV1DeleteModelBaseRecord, nullptr, kModelBaseTypeName);
  // Both types use the same handle limit and the do-nothing create callback; only the delete
  // callbacks differ.
  RegisterHandleType(HANDLETYPE_MODEL, static_cast<int>(sizeof(Model)), MODEL_HANDLE_MAX, CreateNothing,
                     MV1DeleteModelRecord, nullptr, kModelTypeName);
  // Loader defaults: the smoothing angle from kLoaderDefaultAngle and all option words set to 0.
  m.loaderAngle = kLoaderDefaultAngle;
  for (std::int32_t& option : m.loaderOptions) option = 0;
  // -1 marks a graph handle that does not exist yet.
  m.whiteGraph = -1;
  m.blackGraph = -1;
  m.toonGraph = -1;
  m.greyRampGraph = -1;
  m.pendingDraw = nullptr;
  m.started = 1;
  return 0;
}

// The order matters: models are deleted before bases because each model drops a use of its base,
// and the handle types are unregistered last so the delete callbacks still run. The back end is
// terminated after every buffer owner is gone.
int MV1TermModule() {
  ModelModuleState& m = ModelModule;
  if (!m.started) return 0;
  MV1DeleteAllModels();
  MV1DeleteAllModelBases();
  FreeMemoryBlock(m.drawWork);
  m.drawWork = nullptr;
  m.drawWorkCapacity = 0;
  MV1TerminateModelBackEnd();
  UnregisterHandleType(HANDLETYPE_MODEL);
  UnregisterHandleType(HANDLETYPE_MODELBASE);
  m.pendingDraw = nullptr;
  m.started = 0;
  return 0;
}

// Both pass null as the second argument of DeleteAllHandlesOfType; every record of the type goes
// through its delete callback.
int MV1DeleteAllModels() { return DeleteAllHandlesOfType(HANDLETYPE_MODEL, nullptr); }
int MV1DeleteAllModelBases() { return DeleteAllHandlesOfType(HANDLETYPE_MODELBASE, nullptr); }

// These lookups finish a pending asynchronous load first; the NoWait forms below may return a
// record that is still loading.
ModelBase* MV1GetModelBase(int handle) {
  return reinterpret_cast<ModelBase*>(LookupModelRecord(handle, HANDLETYPE_MODELBASE, 0));
}

Model* MV1GetModel(int handle) { return reinterpret_cast<Model*>(LookupModelRecord(handle, HANDLETYPE_MODEL, 0)); }

ModelBase* MV1GetModelBaseNoWait(int handle) {
  return reinterpret_cast<ModelBase*>(LookupModelRecord(handle, HANDLETYPE_MODELBASE, 1));
}

Model* MV1GetModelNoWait(int handle) {
  return reinterpret_cast<Model*>(LookupModelRecord(handle, HANDLETYPE_MODEL, 1));
}

// Returns the draw's result, or 0 when no draw was pending.
int MV1FlushPendingModelDraw() {
  Model* model = ModelModule.pendingDraw;
  if (model == nullptr) return 0;
  // Emptied first: the draw changes state, and the flush that state change
  // runs must find nothing left to draw.
  ModelModule.pendingDraw = nullptr;
  return MV1DrawModelNow(model);
}

// Returns -1 when the base type is not registered. The vertex batch and any pending model draw are
// flushed before any buffer is set up again, and every base is set up with mode 1.
int MV1RebuildAllVertexBuffers(int async) {
  if (!HandleTypeTable[HANDLETYPE_MODELBASE].Initialized) return -1;
  FlushVertexBatch(0);
  MV1FlushPendingModelDraw();
  ForEachHandleRecord(HANDLETYPE_MODELBASE, [async](HandleHeader* record) {
    MV1SetupModelBaseVertexBuffers(record->Handle, 1, async);
  });
  return 0;
}

// Each handle's asynchronous load is waited for before its buffers are released. Bases go first,
// then models.
int MV1ReleaseAllVertexBuffers() {
  FlushVertexBatch(0);
  MV1FlushPendingModelDraw();
  ForEachHandleRecord(HANDLETYPE_MODELBASE, [](HandleHeader* record) {
    const int handle = record->Handle;
    WaitHandleAsyncLoad(handle);
    MV1ReleaseModelBaseVertexBuffers(handle);
  });
  ForEachHandleRecord(HANDLETYPE_MODEL, [](HandleHeader* record) {
    const int handle = record->Handle;
    WaitHandleAsyncLoad(handle);
    MV1ReleaseModelVertexBuffers(handle);
  });
  return 0;
}

// ---- change flags ---------------------------------------------------------------

int MV1SetChangeFlags(const ChangeFlagSet* set) {
  // A missing set, info or target gives -1 and changes nothing.
  if (set == nullptr || set->info == nullptr || set->target == nullptr) return -1;
  const ChangeFlagInfo* info = set->info;
  // Already dirty: the subtree under it was dirtied with it.
  if ((*set->target & info->checkBit) != 0) return 0;
  // With a fill mask, fillMaskWords words starting at the target are ORed with the mask, so one
  // call can set many bits across several words.
  if (info->fillMask == nullptr) {
    *set->target |= info->checkBit;
  } else {
    for (int i = 0; i < info->fillMaskWords; ++i) set->target[i] |= info->fillMask[i];
  }
  return 0;
}

// There is no early return as in MV1SetChangeFlags: the bits are cleared even if the check bit is
// already clear.
int MV1ClearChangeFlags(const ChangeFlagSet* set) {
  if (set == nullptr || set->info == nullptr || set->target == nullptr) return -1;
  const ChangeFlagInfo* info = set->info;
  if (info->fillMask == nullptr) {
    *set->target &= ~info->checkBit;
  } else {
    for (int i = 0; i < info->fillMaskWords; ++i) set->target[i] &= ~info->fillMask[i];
  }
  return 0;
}

int MV1IsChanged(const ChangeFlagSet* set) { return set != nullptr ? IsSetDirty(*set) : 0; }

// The frame to start from is the given frame, or else the mesh's frame. Without either, or without
// a model, the result is -1.
int MV1RefreshDrawMaterial(ModelFrame* frame, ModelMesh* mesh) {
  ModelFrame* start = frame != nullptr ? frame : (mesh != nullptr ? mesh->frame : nullptr);
  if (start == nullptr || start->model == nullptr) return -1;
  Model* model = start->model;

  if (IsSetDirty(start->drawMaterialChange)) {
    // With the whole-model bit set in the first change word, every change byte is cleared and the
    // walk starts from the first parentless frame in array order, with its siblings, so every root
    // reached through next is recomputed.
    if (model->changeFlags != nullptr && (model->changeFlags[0] & MODEL_CHANGE_WHOLE_MODEL) != 0) {
      std::memset(model->changeFlags, 0, static_cast<std::size_t>(model->changeFlagBytes));
      ModelFrame* top = nullptr;
      for (int i = 0; i < model->base->frameCount && top == nullptr; ++i) {
        if (model->frames[i].parent == nullptr) top = &model->frames[i];
      }
      return top != nullptr ? WalkDrawMaterial(top, 1) : 0;
    }
    // Otherwise the walk climbs to the highest dirty ancestor, clears that frame's flags, and
    // walks its subtree only. For frames A above B above C, with B and C dirty, a call on C clears
    // B and recomputes B and then C.
    ModelFrame* highest = start;
    while (highest->parent != nullptr && IsSetDirty(highest->parent->drawMaterialChange)) highest = highest->parent;
    MV1ClearChangeFlags(&highest->drawMaterialChange);
    return WalkDrawMaterial(highest, 0);
  }

  // A clean frame with a given mesh recomputes only that mesh. Its check bit is cleared directly,
  // without the fill mask.
  if (mesh != nullptr) {
    ComputeMesh(mesh, mesh->frame->effective);
    if (mesh->drawMaterialChange.info != nullptr && mesh->drawMaterialChange.target != nullptr) {
      *mesh->drawMaterialChange.target &= ~mesh->drawMaterialChange.info->checkBit;
    }
    mesh->semiTransDecided = 0;
  }
  return 0;
}

// The index is into the model-wide mesh list. -1 marks a bad handle or index, apart from the 0 or
// 1 of a decision.
int MV1DecideMeshSemiTransparency(int modelHandle, int meshIndex) {
  Model* model = MV1GetModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (meshIndex < 0 || meshIndex >= model->base->meshCount) return -1;
  return DecideSemiTransparency(model, &model->meshes[meshIndex]);
}

// The draw uses the module's shared work buffer and the back end's begin and end calls. It returns
// -1 when the module is not started, the model is null or has no base, a frame count check fails,
// or the buffer cannot be had.
int MV1DrawModelNow(Model* model) {
  ModelModuleState& m = ModelModule;
  if (!m.started || model == nullptr || model->base == nullptr) return -1;
  ModelBase* base = model->base;

  // The work lists hold the base's meshes; frames that claim more than that
  // would fill them past their end.
  if (FrameMeshCount(model) > base->meshCount) {
    AddLogTextUTF16(u"MV1DrawModelNow: the frames of the model hold more meshes than its base\n");
    return -1;
  }

  AdvanceMovieTextures(model);
  if (ReserveDrawWork(base->meshCount) < 0) return -1;
  // Shape vertices are refreshed before any mesh is drawn, so the draw sees the current shape
  // state.
  if (base->shapeCount != 0) MV1RefreshShapeVertices(model->header.Handle);

  int addRed = 0;
  int addGreen = 0;
  int addBlue = 0;
  // The add colour is saved here and set back after the end of the draw, so the caller finds the
  // same add colour after the call.
  GetAddColorRGB(&addRed, &addGreen, &addBlue);
  MV1BeginModelDraw(model);

  // Three lists of base->meshCount entries: opaque (or all, sorted by
  // material), semi-transparent, semi-transparent drawn late.
  ModelMesh** lists[3] = {m.drawWork, m.drawWork + base->meshCount, m.drawWork + 2 * base->meshCount};
  int counts[3] = {0, 0, 0};
  // Culling is off for multi-instance bases and while drawing into a shadow map.
  const int cull = !base->multiInstance && !MV1DrawingIntoShadowMap();

  for (int f = 0; f < base->frameCount; ++f) {
    ModelFrame* frame = &model->frames[f];
    if (frame->base == nullptr || frame->base->meshCount <= 0) continue;
    // A dirty frame is refreshed before its visibility is tested, because visibility is part of
    // the effective state.
    if (IsSetDirty(frame->drawMaterialChange)) MV1RefreshDrawMaterial(frame, nullptr);
    if (!frame->effective.visible) continue;
    if (cull && !frame->base->neverCull && FrameOutsideView(frame)) continue;

    for (int i = 0; i < frame->base->meshCount; ++i) {
      ModelMesh* mesh = &frame->meshes[i];
      if (IsSetDirty(mesh->drawMaterialChange)) MV1RefreshDrawMaterial(nullptr, mesh);
      if (!mesh->effective.visible) continue;
      // With sortByMaterial, every visible mesh goes into list 0 in material order, and its
      // semi-transparency is not decided.
      if (base->sortByMaterial) {
        InsertByMaterial(lists[0], &counts[0], mesh, base);
        continue;
      }
      const int semi = mesh->semiTransDecided ? mesh->semiTrans : DecideSemiTransparency(model, mesh);
      // An opaque mesh goes to list 0. A semi-transparent mesh goes to list 1, or to list 2 when
      // its base asks for a late draw.
      const int list = !semi ? 0 : (mesh->base != nullptr && mesh->base->lateDraw ? 2 : 1);
      lists[list][counts[list]++] = mesh;
    }
  }

  // Mode 0 draws opaque, then semi-transparent, then late meshes. Mode 2 draws only the opaque
  // list, and mode 1 only the two semi-transparent lists. Other values draw no mesh, though the
  // begin and end calls still run.
  const int mode = m.semiTransparentDrawMode;
  if (mode == 0 || mode == 2) {
    for (int i = 0; i < counts[0]; ++i) MV1DrawMesh(lists[0][i], -1);
  }
  if (mode == 0 || mode == 1) {
    for (int i = 0; i < counts[1]; ++i) MV1DrawMesh(lists[1][i], -1);
    for (int i = 0; i < counts[2]; ++i) MV1DrawMesh(lists[2][i], -1);
  }

  MV1EndModelDraw();
  SetAddColorRGB(addRed, addGreen, addBlue);
  // The multi-instance copy count is reset after every draw.
  model->multiInstanceCopies = 0;
  return 0;
}

// ---- animation slots and owned blocks --------------------------------------------

void MV1MultiplyMatrix3x4D(Mat3x4D* out, const Mat3x4D* a, const Mat3x4D* b) {
  // This composes two 3×4 affine matrices, applying a first and then b: the result's rotation is
  // b's rotation times a's, and its translation is b's rotation of a's translation plus b's
  // translation. The temporary lets out be the same object as a or b.
  Mat3x4D product{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) {
      double sum = i == 3 ? b->m[j][3] : 0.0;
      for (int k = 0; k < 3; ++k) sum += a->m[k][i] * b->m[j][k];
      product.m[j][i] = sum;
    }
  }
  *out = product;
}

int MV1DrawingIntoShadowMap() {
  // This is true only when the first draw target slot holds a shadow map whose drawing is active.
  const ShadowMapRecord* shadow = LookupShadowMapRecord(DrawSettings.targetSlots[0].handle, 1);
  return shadow != nullptr && shadow->drawingActive != 0 ? 1 : 0;
}

int MV1ShadowMapsInUse() {
  // True when the in-use count is positive and at least one listed shadow-map handle is positive.
  if (UserShaders.shadowMapsInUse <= 0) return 0;
  for (const int handle : UserShaders.shadowMaps) {
    if (handle > 0) return 1;
  }
  return 0;
}

// An outline needs the mesh's frame, model and material with its base, and a material type of 1 or
// 2. It is refused when the model turns outlines off for the current shader choice, or while
// drawing into a shadow map.
int MV1OutlineAllowed(const ModelMesh* mesh) {
  if (mesh == nullptr || mesh->frame == nullptr || mesh->frame->model == nullptr || mesh->material == nullptr ||
      mesh->material->base == nullptr) {
    return 0;
  }
  const Model& model = *mesh->frame->model;
  if (model.outlineOff[ModelModule.useUserShader != 0 ? 1 : 0] != 0) return 0;
  const int type = mesh->material->base->type;
  if (type != 1 && type != 2) return 0;
  return MV1DrawingIntoShadowMap() == 0 ? 1 : 0;
}

int MV1OutlinePassWanted(const ModelMesh* mesh) {
  if (MV1OutlineAllowed(mesh) == 0) return 0;
  // Widths at or below 1e-6 count as no outline.
  return mesh->material->outlineWidth > 1e-6f || mesh->material->outlineMinWidth > 1e-6f ? 1 : 0;
}

// The mesh's material and frame must exist; this function does not check them, while
// MV1OutlineAllowed does.
float MV1OutlineDrawWidth(const ModelMesh* mesh) {
  const ModelMaterial& material = *mesh->material;
  const ModelFrame& frame = *mesh->frame;
  float width = material.outlineWidth;
  Vec3D origin{};
  if (GetMatrixDoublePrecisionFlag() != 0) {
    origin = Vec3D{frame.localToWorldD.m[0][3], frame.localToWorldD.m[1][3], frame.localToWorldD.m[2][3]};
  } else {
    origin = Vec3D{frame.localToWorld.m[0][3], frame.localToWorld.m[1][3], frame.localToWorld.m[2][3]};
  }
  // The view's first column is the camera's right axis in world space.
  const Mat4D& view = DrawTransforms.view;
  // A point is offset by the width along the camera's right axis from the frame origin, and both
  // points are projected; their horizontal screen distance is the outline's drawn width.
  const Vec3D aside{origin.x + width * view.m[0][0], origin.y + width * view.m[1][0], origin.z + width * view.m[2][0]};
  Vec3D a{}, b{};
  ProjectPointHomogeneous(&a, origin);
  ProjectPointHomogeneous(&b, aside);
  const double onScreen = std::fabs(b.x - a.x);
  // A minimum below 1e-7 falls back to 1.125. A width that projects smaller than the minimum is
  // scaled up: 0.01 projecting to 0.5 against 1.125 becomes 0.0225. A projection under 1e-8
  // multiplies the width by 1e7 instead.
  const double minimum = material.outlineMinWidth < 1e-7f ? 1.125 : material.outlineMinWidth;
  if (onScreen < minimum) {
    width = onScreen >= 1e-8 ? static_cast<float>(width * (minimum / onScreen)) : width * 1e7f;
  }
  return width;
}

int MV1DetachAnimationSlot(int modelHandle, int slot) {
  Model* model = MV1GetModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  return DetachSlot(model, slot);
}

// The flags are normalised to 0 or 1. A mesh has two blocks chosen by flagA, while a frame and the
// model have four, at index flagB + 2 × flagA; flagA 1 with flagB 0 gives index 2.
int MV1FreeDerivedBlock(int modelHandle, int frameIndex, int flagA, int flagB, int meshIndex) {
  Model* model = MV1GetModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  const int a = flagA != 0 ? 1 : 0;
  const int b = flagB != 0 ? 1 : 0;
  ModelDerivedBlock* block;
  if (meshIndex >= 0) {
    ModelMesh* mesh = PickMesh(model, frameIndex, meshIndex);
    if (mesh == nullptr) return -1;
    block = &mesh->derived[a];
  } else if (frameIndex >= 0) {
    if (frameIndex >= model->base->frameCount) return -1;
    block = &model->frames[frameIndex].derived[b + 2 * a];
  } else {
    block = &model->derived[b + 2 * a];
  }
  FreeDerived(block);
  return 0;
}

// A mesh index selects a mesh's chunked block, a frame index alone a frame's, and neither the
// model's.
int MV1FreeChunkedBlock(int modelHandle, int frameIndex, int meshIndex) {
  Model* model = MV1GetModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (meshIndex >= 0) {
    ModelMesh* mesh = PickMesh(model, frameIndex, meshIndex);
    if (mesh == nullptr) return -1;
    FreeChunked(&mesh->chunked);
  } else if (frameIndex >= 0) {
    if (frameIndex >= model->base->frameCount) return -1;
    FreeChunked(&model->frames[frameIndex].chunked);
  } else {
    FreeChunked(&model->chunked);
  }
  return 0;
}

// ---- handle callbacks --------------------------------------------------------------

int MV1DeleteModelRecord(HandleHeader* record) {
  // Cleanup runs only while the model still has a base; the data block is freed in either case.
  auto* model = reinterpret_cast<Model*>(record);
  // A model deleted while its draw waits in the slot must not be drawn later.
  if (ModelModule.pendingDraw == model) ModelModule.pendingDraw = nullptr;

  ModelBase* base = model->base;
  if (base != nullptr) {
    // Every slot is detached before the slot array is freed, so the frames' entries and the
    // animation sets are released first.
    for (int slot = 0; slot < model->animSlotCapacity; ++slot) DetachSlot(model, slot);
    // Vertex buffers are released through the back end while the model is still linked to its
    // base.
    MV1ReleaseModelVertexBuffers(model->header.Handle);
    FreeMemoryBlock(model->animSlots);
    model->animSlots = nullptr;

    for (ModelDerivedBlock& block : model->derived) FreeDerived(&block);
    for (int f = 0; f < base->frameCount && model->frames != nullptr; ++f) {
      for (ModelDerivedBlock& block : model->frames[f].derived) FreeDerived(&block);
    }
    for (int i = 0; i < base->meshCount && model->meshes != nullptr; ++i) {
      for (ModelDerivedBlock& block : model->meshes[i].derived) FreeDerived(&block);
    }
    FreeChunked(&model->chunked);
    for (int f = 0; f < base->frameCount && model->frames != nullptr; ++f) FreeChunked(&model->frames[f].chunked);
    for (int i = 0; i < base->meshCount && model->meshes != nullptr; ++i) FreeChunked(&model->meshes[i].chunked);

    if (base->rigidBodyCount > 0) MV1ReleaseModelPhysics(model);

    for (int i = 0; i < base->textureCount && model->textures != nullptr; ++i) {
      ModelTexture& texture = model->textures[i];
      // Only replaced textures own blocks and a replacement graph; each is released and the
      // texture returns to using its base.
      if (!texture.replaced) continue;
      for (void*& block : texture.ownedBlocks) {
        FreeMemoryBlock(block);
        block = nullptr;
      }
      DisposeGraph(texture.replacementGraph);
      texture.replacementGraph = -1;
      texture.replaced = 0;
    }
    if (model->texturesOwned) {
      FreeMemoryBlock(model->textures);
      model->textures = nullptr;
      model->texturesOwned = 0;
    }

    // The model is unlinked from the base's instance list, and the base's first or last pointer is
    // moved when the model sat at an end.
    if (model->previousInstance != nullptr) {
      model->previousInstance->nextInstance = model->nextInstance;
    } else {
      base->firstInstance = model->nextInstance;
    }
    if (model->nextInstance != nullptr) {
      model->nextInstance->previousInstance = model->previousInstance;
    } else {
      base->lastInstance = model->previousInstance;
    }
    model->nextInstance = nullptr;
    model->previousInstance = nullptr;
    base->instanceCount--;
    model->base = nullptr;
    // Drops the use this model held; the last use frees the base.
    DestroyHandle(model->baseHandle);
  }

  FreeMemoryBlock(model->dataBlock);
  model->dataBlock = nullptr;
  return 0;
}

int MV1DeleteModelBaseRecord(HandleHeader* record) {
  auto* base = reinterpret_cast<ModelBase*>(record);
  // Each call drops one use. While uses remain, 1 is returned and nothing is freed; only the call
  // that takes the count to zero releases the base.
  base->useCount--;
  if (base->useCount > 0) return 1;

  // Back-end buffers go before the arrays they were built from are freed.
  MV1ReleaseModelBaseVertexBuffers(base->header.Handle);
  MV1OnDeleteModelBase();

  if (base->textures != nullptr) {
    for (int i = 0; i < base->textureCount; ++i) {
      ModelBaseTexture& texture = base->textures[i];
      // File images are freed only when the texture owns them, while its owned blocks and its
      // graph are released in every case.
      if (texture.fileImagesOwned) {
        FreeMemoryBlock(texture.image);
        FreeMemoryBlock(texture.alphaImage);
        texture.image = nullptr;
        texture.alphaImage = nullptr;
      }
      for (void*& block : texture.ownedBlocks) {
        FreeMemoryBlock(block);
        block = nullptr;
      }
      if (texture.graph != -1) DisposeGraph(texture.graph);
      texture.graph = -1;
    }
    if (base->texturesOwned) {
      FreeMemoryBlock(base->textures);
      base->textures = nullptr;
      base->texturesOwned = 0;
    }
  }
  for (int i = 0; i < base->shapeCount && base->shapes != nullptr; ++i) {
    FreeMemoryBlock(base->shapes[i].ownedArray);
    base->shapes[i].ownedArray = nullptr;
  }
  for (int i = 0; i < base->frameCount && base->frames != nullptr; ++i) {
    ModelBaseFrame& frame = base->frames[i];
    // Frame and mesh arrays are freed only under their ownership flags, but the pointers are
    // cleared regardless.
    if (frame.ownedArrayFlag) FreeMemoryBlock(frame.ownedArray);
    frame.ownedArray = nullptr;
    frame.ownedArrayFlag = 0;
  }
  for (int i = 0; i < base->meshCount && base->meshes != nullptr; ++i) {
    ModelBaseMesh& mesh = base->meshes[i];
    if (mesh.ownedArrayFlag) FreeMemoryBlock(mesh.ownedArray);
    mesh.ownedArray = nullptr;
    mesh.ownedArrayFlag = 0;
  }
  for (int i = 0; i < base->triangleListCount && base->triangleLists != nullptr; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    // The triangle list's own vertex array is freed, and then the back end releases whatever
    // memory it attached to the list.
    FreeMemoryBlock(list.ownedVertexArray);
    list.ownedVertexArray = nullptr;
    MV1ReleaseTriangleListMemory(&list);
  }
  // Each link's next pointer is read before that link is freed.
  for (ModelOwnedBlock* block = base->ownedChain; block != nullptr;) {
    ModelOwnedBlock* next = block->next;
    FreeMemoryBlock(block);
    block = next;
  }
  base->ownedChain = nullptr;
  for (void*& array : base->ownedArrays) {
    FreeMemoryBlock(array);
    array = nullptr;
  }
  FreeMemoryBlock(base->dataBlock);
  base->dataBlock = nullptr;
  return 0;
}

// ---- installation -------------------------------------------------------------------

namespace {

// The graphics end's deletion: models first (each drops a use of its base),
// then the bases, then the Live2D models.
int DeleteAllModelsAndBases() {
  // Models go before bases, so each model's dropped use reaches a base that still exists.
  MV1DeleteAllModels();
  MV1DeleteAllModelBases();
  DeleteAllLive2DModels();
  return 0;
}

}  // namespace

// Hooks the module into the library's start and end, the graphics state's pending-draw flush, and
// the graphics end's deletion.
void InstallModelSystem() {
  LibraryComponents.startModelModule = MV1InitModule;
  LibraryComponents.endModelModule = MV1TermModule;
  GraphicsStateServices.flushPendingModelDraw = MV1FlushPendingModelDraw;
  GraphicsStart.deleteAllModels = DeleteAllModelsAndBases;
}

}  // namespace MdLib
