// Shader, constant-buffer, vertex-buffer, index-buffer and shadow-map
// handles, the user-shader bindings that the back ends read, and the draw
// scratch buffers.
//
// The device objects belong to the back end, which is asked for every one;
// the front end refuses before asking whenever the answer cannot be good (no
// device, no shader support, a range outside a buffer), so that a handle
// never stands for a device object that does not exist.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "MdASyncLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMemory.h"
#include "MdSystem.h"

namespace MdLib {

// All three buffers start empty (null data, zero capacity). ReserveDrawScratchBuffer grows them,
// and FreeDrawScratchBuffers returns them to this state.
DrawScratchBuffer DrawScratchBuffers[DRAW_SCRATCH_BUFFER_NUM] = {};
// Every binding starts at 0, which the back ends read as none, and shadowMapsInUse starts at 0.
UserShaderBindings UserShaders = {};

// ---- scratch buffers ---------------------------------------------------------

int ReserveDrawScratchBuffer(int index, int size) {
  // The unsigned casts also reject negative indices: -1 becomes a huge value and fails the same
  // test as 3 or more.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(DRAW_SCRATCH_BUFFER_NUM) || size < 0) return -1;
  DrawScratchBuffer& buffer = DrawScratchBuffers[index];
  // A buffer never shrinks. Asking for 100 bytes from a 256-byte buffer returns 0 and leaves it
  // untouched, and a size of 0 always succeeds here.
  if (buffer.capacity >= static_cast<std::size_t>(size)) return 0;
  void* grown = MD_REALLOC(buffer.data, static_cast<std::size_t>(size));
  // On failure, buffer.data and capacity are not touched, so the record still describes the block
  // it had.
  if (grown == nullptr) return -1;
  buffer.data = grown;
  buffer.capacity = static_cast<std::size_t>(size);
  return 0;
}

int FreeDrawScratchBuffers() {
  for (DrawScratchBuffer& buffer : DrawScratchBuffers) {
    if (buffer.data != nullptr) MD_FREE(buffer.data);
    // Resetting to null and zero lets a later reserve start fresh, and makes a second free call do
    // nothing.
    buffer = DrawScratchBuffer{};
  }
  return 0;
}

// ---- records -----------------------------------------------------------------

namespace {

template <typename Record>
void* InlineArea(Record* record) {
  // record + 1 advances by sizeof(Record), so the inline area is the bytes just past the struct,
  // inside the same allocation of header.RecordSize bytes.
  return record + 1;
}

template <typename Record>
std::size_t InlineBytes(const Record* record) {
  const int size = record->header.RecordSize;
  // For example, a RecordSize of 300 with a 200-byte struct gives 100 inline bytes. A RecordSize
  // no larger than the struct gives 0.
  return size > static_cast<int>(sizeof(Record)) ? static_cast<std::size_t>(size) - sizeof(Record) : 0;
}

template <typename Record>
Record* LookupRecord(int type, int handle, int noWait) {
  // A type that was never registered, or has been unregistered, finds no record.
  if (!HandleTypeTable[type].Initialized) return nullptr;
  // The type bits of the handle must equal this type's number, so a handle of another type is
  // refused even if its slot index is valid. Negative handles are refused outright.
  if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (type << HANDLE_TYPE_SHIFT)) return nullptr;
  auto* record = reinterpret_cast<Record*>(GetHandleRecord(handle));
  // The record is returned as it is when the caller asked not to wait or when no load is pending
  // on it.
  if (record == nullptr || noWait || record->header.AsyncLoadCount <= 0) return record;
  const int job = record->header.AsyncJobIndex;
  // On the main thread, a queued job is handed to RunAsyncLoadJobNow before the wait.
  if (job >= 0 && IsMainThread()) RunAsyncLoadJobNow(job);
  if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
  // The record is fetched again after the wait. A failed shader job destroys its handle, so this
  // lookup can then return null.
  return reinterpret_cast<Record*>(GetHandleRecord(handle));
}

Mat4D Identity() {
  Mat4D m;
  SetIdentityMat4D(&m);
  return m;
}

Vec3D Cross(const Vec3D& a, const Vec3D& b) {
  Vec3D out;
  CrossVec3D(&out, &a, &b);
  return out;
}

double LengthSquared(const Vec3D& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

Vec3D Scaled(const Vec3D& v, double factor) { return Vec3D{v.x * factor, v.y * factor, v.z * factor}; }

// Points the shadow map's light along direction. false for a zero direction.
bool AimShadowMapLight(ShadowMapRecord* shadow, Vec3F direction) {
  const Vec3D given{direction.x, direction.y, direction.z};
  const double length = std::sqrt(LengthSquared(given));
  // The negated test also rejects a NaN length, not just zero.
  if (!(length > 0.0)) return false;
  const Vec3D d = Scaled(given, 1.0 / length);
  Vec3D side = Cross(Vec3D{0.0, 1.0, 0.0}, d);
  // When the direction is nearly parallel to the y axis, its cross product with y is almost zero
  // (squared length at most 1e-7). The x axis is used instead; the default downward light takes
  // this branch.
  if (LengthSquared(side) <= 1e-7) side = Cross(Vec3D{1.0, 0.0, 0.0}, d);
  side = Scaled(side, 1.0 / std::sqrt(LengthSquared(side)));
  Vec3D up = Cross(d, side);
  // side and d are already unit and perpendicular, so up is unit in theory; normalising again
  // absorbs rounding.
  up = Scaled(up, 1.0 / std::sqrt(LengthSquared(up)));

  // Row vectors: p x R = (p . side, p . up, p . d).
  Mat4D rotation = Identity();
  const Vec3D columns[3] = {side, up, d};
  // Only the upper 3x3 block is written. Row 3 and column 3 keep the identity, so the rotation
  // carries no translation.
  for (int c = 0; c < 3; ++c) {
    rotation.m[0][c] = columns[c].x;
    rotation.m[1][c] = columns[c].y;
    rotation.m[2][c] = columns[c].z;
  }
  shadow->lightRotation = rotation;
  // view is reset to the pure rotation, which drops any translation from an earlier fit.
  // projection and viewProjection are left as they were.
  shadow->view = rotation;
  // The direction is stored as the caller gave it, not the normalised one.
  shadow->lightDirection = direction;
  return true;
}

}  // namespace

ShaderRecord* LookupShaderRecord(int handle, int noWait) {
  // Each wrapper fixes the type number, so the type check in LookupRecord matches only its own
  // kind of handle.
  return LookupRecord<ShaderRecord>(HANDLETYPE_SHADER, handle, noWait);
}
ShadowMapRecord* LookupShadowMapRecord(int handle, int noWait) {
  return LookupRecord<ShadowMapRecord>(HANDLETYPE_SHADOWMAP, handle, noWait);
}
ShaderConstantBufferRecord* LookupConstantBufferRecord(int handle, int noWait) {
  return LookupRecord<ShaderConstantBufferRecord>(HANDLETYPE_SHADER_CONSTANT_BUFFER, handle, noWait);
}
BufferObjectRecord* LookupVertexBufferRecord(int handle, int noWait) {
  return LookupRecord<BufferObjectRecord>(HANDLETYPE_VERTEX_BUFFER, handle, noWait);
}
BufferObjectRecord* LookupIndexBufferRecord(int handle, int noWait) {
  return LookupRecord<BufferObjectRecord>(HANDLETYPE_INDEX_BUFFER, handle, noWait);
}

int InitShaderRecord(HandleHeader* record) {
  auto* shader = reinterpret_cast<ShaderRecord*>(record);
  // The inline area is the space past the struct within the record's RecordSize bytes.
  shader->data = InlineArea(shader);
  return 0;
}

int ReleaseShaderRecord(HandleHeader* record) {
  auto* shader = reinterpret_cast<ShaderRecord*>(record);
  const int handle = record->Handle;
  // Any of the three shader bindings still naming this handle is cleared, so a back end never
  // reads a deleted shader.
  for (std::int32_t* binding : {&UserShaders.vertexShader, &UserShaders.pixelShader, &UserShaders.geometryShader}) {
    if (*binding == handle) *binding = 0;
  }
  // The byte-code block is freed here and nulled before the device object is released.
  if (shader->code != nullptr) {
    MD_FREE(shader->code);
    shader->code = nullptr;
  }
  ReleaseUserShaderHw(shader);
  return 0;
}

int InitConstantBufferRecord(HandleHeader* record) {
  auto* buffer = reinterpret_cast<ShaderConstantBufferRecord*>(record);
  buffer->data = InlineArea(buffer);
  return 0;
}

int ReleaseConstantBufferRecord(HandleHeader* record) {
  ReleaseConstantBufferHw(reinterpret_cast<ShaderConstantBufferRecord*>(record));
  return 0;
}

int InitBufferRecord(HandleHeader* record) {
  auto* buffer = reinterpret_cast<BufferObjectRecord*>(record);
  buffer->data = InlineArea(buffer);
  // WriteBufferData bounds its byte copies by dataBytes, so this value must match the space data
  // points to.
  buffer->dataBytes = InlineBytes(buffer);
  return 0;
}

int ReleaseBufferRecord(HandleHeader* record) {
  ReleaseBufferObjectHw(reinterpret_cast<BufferObjectRecord*>(record));
  return 0;
}

int InitShadowMapRecord(HandleHeader* record) {
  auto* shadow = reinterpret_cast<ShadowMapRecord*>(record);
  shadow->targetSlot = -1;
  shadow->textureSlot = -1;
  shadow->view = Identity();
  shadow->projection = Identity();
  MultiplyMat4D(&shadow->viewProjection, &shadow->view, &shadow->projection);
  shadow->depthBias = 0.002f;
  shadow->secondBias = 0.0007f;
  shadow->scale[0] = 1.0f;
  shadow->scale[1] = 1.0f;
  shadow->data = InlineArea(shadow);
  // The default light points straight down, (0,-1,0). Aiming it also overwrites view with the
  // rotation.
  AimShadowMapLight(shadow, Vec3F{0.0f, -1.0f, 0.0f});
  return 0;
}

int ReleaseShadowMapRecord(HandleHeader* record) {
  auto* shadow = reinterpret_cast<ShadowMapRecord*>(record);
  const int handle = record->Handle;
  // Every binding slot holding this map is handled, in case it is bound in more than one.
  for (std::int32_t& slot : UserShaders.shadowMaps) {
    if (slot != handle) continue;
    // The count is kept from going below zero.
    if (UserShaders.shadowMapsInUse > 0) UserShaders.shadowMapsInUse--;
    slot = 0;
    // With the slot emptied, shader state, shadow-map matrices, lights and shadow-map parameters
    // are sent again so the device no longer uses this map.
    InvalidateShaderStateHw();
    UploadShadowMapMatricesHw();
    ApplyLightsToDevice();
    UploadShadowMapParamsHw();
  }
  if (shadow->drawingActive) {
    // The draw into the shadow map ends with it.
    FlushDrawBatch();
    shadow->drawingActive = 0;
  }
  ReleaseShadowMapHw(shadow);
  // The owner's flag is set only after the device objects are gone.
  if (shadow->lostFlag != nullptr) *shadow->lostFlag = 1;
  return 0;
}

// ---- handle types ------------------------------------------------------------

namespace {

// One row per handle type: the arguments RegisterHandleType takes.
struct ResourceType {
  int type;
  int recordSize;
  int maxCount;
  HandleCreateCallback create;
  HandleDeleteCallback release;
  const WCHAR* name;
};

// Vertex and index buffers share one record layout and one pair of callbacks; only the type
// number, limit and name differ.
const ResourceType kResourceTypes[] = {
    {HANDLETYPE_SHADER, static_cast<int>(sizeof(ShaderRecord)), SHADER_HANDLE_MAX, InitShaderRecord,
     ReleaseShaderRecord, u"Shader"},
    {HANDLETYPE_SHADER_CONSTANT_BUFFER, static_cast<int>(sizeof(ShaderConstantBufferRecord)),
     SHADER_CONSTANT_BUFFER_HANDLE_MAX, InitConstantBufferRecord, ReleaseConstantBufferRecord,
     u"ShaderConstantBuffer"},
    {HANDLETYPE_VERTEX_BUFFER, static_cast<int>(sizeof(BufferObjectRecord)), VERTEX_BUFFER_HANDLE_MAX,
     InitBufferRecord, ReleaseBufferRecord, u"VertexBuffer"},
    {HANDLETYPE_INDEX_BUFFER, static_cast<int>(sizeof(BufferObjectRecord)), INDEX_BUFFER_HANDLE_MAX,
     InitBufferRecord, ReleaseBufferRecord, u"IndexBuffer"},
    {HANDLETYPE_SHADOWMAP, static_cast<int>(sizeof(ShadowMapRecord)), SHADOWMAP_HANDLE_MAX, InitShadowMapRecord,
     ReleaseShadowMapRecord, u"ShadowMap"},
};

}  // namespace

int InitializeGraphicsResourceHandles() {
  for (const ResourceType& t : kResourceTypes) {
    // Types that are already registered are skipped, so calling this again only registers what is
    // missing.
    if (HandleTypeTable[t.type].Initialized) continue;
    if (RegisterHandleType(t.type, t.recordSize, t.maxCount, t.create, t.release, nullptr, t.name) < 0) {
      // On any failure, every one of the five types that is registered is unregistered, including
      // ones registered before this call.
      TerminateGraphicsResourceHandles();
      return -1;
    }
  }
  return 0;
}

int DeleteGraphicsResourceHandles() {
  // Buffers go first, then constant buffers, then shaders. Shadow maps are not deleted here.
  for (const int type : {HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER, HANDLETYPE_SHADER_CONSTANT_BUFFER,
                         HANDLETYPE_SHADER}) {
    if (HandleTypeTable[type].Initialized) DeleteAllHandlesOfType(type, nullptr);
  }
  return 0;
}

int TerminateGraphicsResourceHandles() {
  // Shadow maps go first; releasing one touches the user-shader bindings and re-sends lights and
  // shader state.
  for (const int type : {HANDLETYPE_SHADOWMAP, HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER, HANDLETYPE_SHADER,
                         HANDLETYPE_SHADER_CONSTANT_BUFFER}) {
    if (HandleTypeTable[type].Initialized) UnregisterHandleType(type);
  }
  return 0;
}

// ---- shaders -----------------------------------------------------------------

namespace {

// The running back end's table, or null on the software path.
const GraphicsBackEndHooks* RunningBackEndTable() {
  // Only values 1 and 2 have a back-end table. Any other value yields null, and shader creation
  // refuses.
  if (GraphicsApiType == 1) return &Direct3D9BackEnd;
  if (GraphicsApiType == 2) return &Direct3D11BackEnd;
  return nullptr;
}

// Creates the device shader of a handle; 0 or -1.
int CreateDeviceShader(int handle, int kind, const void* data, int size, int option, void* asyncContext) {
  // noWait is 1 because this runs while the handle's own load is still open; waiting here would
  // wait on itself.
  ShaderRecord* shader = LookupShaderRecord(handle, 1);
  if (shader == nullptr) return -1;
  shader->kind = kind;
  // The final argument tells the back end whether it is running inside a loading job.
  return CreateUserShaderHw(shader, kind, data, size, option, asyncContext != nullptr ? 1 : 0) < 0 ? -1 : 0;
}

void RunCreateShaderJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int offset = 0;
  // Fields are read in the order PackShaderJob wrote them. The data pointer travels as a 64-bit
  // integer, so the bytes themselves are never copied.
  const int handle = UnpackAsyncParamInt(params, &offset);
  const int kind = UnpackAsyncParamInt(params, &offset);
  const auto* data = reinterpret_cast<const void*>(static_cast<std::intptr_t>(UnpackAsyncParamInt64(params, &offset)));
  const int size = UnpackAsyncParamInt(params, &offset);
  const int option = UnpackAsyncParamInt(params, &offset);
  const int result = CreateDeviceShader(handle, kind, data, size, option, job);
  if (HandleHeader* header = GetHandleRecord(handle)) header->AsyncResult = result;
  // The load is ended before a failed handle is destroyed, so any waiter wakes and then finds no
  // record.
  EndHandleAsyncLoad(handle);
  if (result < 0) DestroyHandle(handle);
}

// This is called first with a null buffer to learn the byte count, then again to fill the job's
// parameter area.
int PackShaderJob(void* buffer, int handle, int kind, const void* data, int size, int option) {
  int offset = 0;
  PackAsyncParamInt(buffer, &offset, handle);
  PackAsyncParamInt(buffer, &offset, kind);
  PackAsyncParamInt64(buffer, &offset, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(data)));
  PackAsyncParamInt(buffer, &offset, size);
  PackAsyncParamInt(buffer, &offset, option);
  return offset;
}

}  // namespace

int CreateShaderHandleFromMem(int kind, const void* data, int size, int option, int asyncRequested,
                              void* asyncContext) {
  const GraphicsBackEndHooks* backEnd = RunningBackEndTable();
  // All refusals happen before a handle exists, so a refused call leaves nothing to clean up.
  if (backEnd == nullptr || backEnd->createUserShader == nullptr) return -1;
  if (!IsDeviceCreated() || QueryShaderModelLevel() <= 0 || !GraphicsSystem.initialised) return -1;
  if (data == nullptr || size <= 0) return -1;

  // The second argument marks the handle as loading when the call already runs inside a job; that
  // load is ended after creation below.
  const int handle = CreateHandle(HANDLETYPE_SHADER, asyncContext != nullptr ? 1 : 0, -1);
  if (handle < 0) return -1;

  // Only a call from outside a job is queued. A call made inside a job creates the shader
  // directly.
  if (asyncRequested && asyncContext == nullptr) {
    const int bytes = PackShaderJob(nullptr, handle, kind, data, size, option);
    AsyncLoadJob* job = AllocateAsyncLoadJob(bytes);
    if (job != nullptr) {
      PackShaderJob(AsyncLoadJobParams(job), handle, kind, data, size, option);
      job->Function = RunCreateShaderJob;
      // The handle is returned with its load pending. A lookup without noWait completes that load
      // before use.
      if (QueueHandleAsyncLoadJob(job, &handle, 1) >= 0) return handle;
    }
    // If the job cannot be allocated or queued, the handle is destroyed and -1 is returned.
    DestroyHandle(handle);
    return -1;
  }

  const int result = CreateDeviceShader(handle, kind, data, size, option, asyncContext);
  if (asyncContext != nullptr) EndHandleAsyncLoad(handle);
  if (result < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

int CreatePixelShaderFromMem(const void* data, int size) {
  return CreateShaderHandleFromMem(SHADER_KIND_PIXEL, data, size, 0, IsAsyncLoadEnabled(), nullptr);
}

// ---- bindings ----------------------------------------------------------------

namespace {

int SelectUserShader(std::int32_t* binding, int handle, int kind) {
  // A handle of 0 or less clears the binding. For a positive handle, the lookup completes a
  // pending load first.
  if (handle > 0) {
    const ShaderRecord* shader = LookupShaderRecord(handle, 0);
    // A shader of the wrong kind, such as a pixel shader passed as a vertex shader, returns -1 and
    // leaves the binding as it was.
    if (shader == nullptr || shader->kind != kind) return -1;
    *binding = handle;
  } else {
    *binding = 0;
  }
  return 0;
}

int WriteBufferData(BufferObjectRecord* buffer, int first, const void* data, int count,
                    int (*send)(BufferObjectRecord*, int, const void*, int)) {
  if (buffer == nullptr || first < 0 || count < 0) return -1;
  // The sum is formed in 64 bits, so a first and count near INT_MAX cannot wrap past the element
  // count.
  if (static_cast<std::int64_t>(first) + count > buffer->elementCount) return -1;
  // A zero-length write is still passed to the back end, and data is not checked for null in that
  // case.
  if (count == 0) return send(buffer, first, data, count) < 0 ? -1 : 0;
  if (data == nullptr || buffer->elementSize <= 0 || buffer->data == nullptr) return -1;
  const std::uint64_t offset = static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(buffer->elementSize);
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(buffer->elementSize);
  // For example, with 12-byte elements, first 10 and count 5, the write covers bytes 120 to 180,
  // so dataBytes must be at least 180.
  if (offset + bytes > buffer->dataBytes) return -1;
  std::memcpy(static_cast<std::uint8_t*>(buffer->data) + offset, data, static_cast<std::size_t>(bytes));
  // The system copy is updated before the back end is called, so it holds the new data even when
  // send fails.
  return send(buffer, first, data, count) < 0 ? -1 : 0;
}

}  // namespace

int SelectUserVertexShader(int handle) { return SelectUserShader(&UserShaders.vertexShader, handle, SHADER_KIND_VERTEX); }

int SelectUserPixelShader(int handle) { return SelectUserShader(&UserShaders.pixelShader, handle, SHADER_KIND_PIXEL); }

int BindShaderTextureSlot(int slot, int handle) {
  // The unsigned cast rejects negative slots along with 16 and above.
  if (static_cast<unsigned>(slot) >= static_cast<unsigned>(SHADER_TEXTURE_SLOT_NUM)) return -1;
  // Only -1 empties a slot. 0 and other negative values go through the lookups below and return
  // -1.
  if (handle == -1) {
    UserShaders.textureSlots[slot] = 0;
    return 0;
  }
  // The handle is accepted if it is either a graph or a shadow map; both lookups complete a
  // pending load first.
  if (LookupGraphRecord(handle, 0) == nullptr && LookupShadowMapRecord(handle, 0) == nullptr) return -1;
  UserShaders.textureSlots[slot] = handle;
  return 0;
}

int WriteVertexBufferData(int first, const void* data, int count, int handle) {
  return WriteBufferData(LookupVertexBufferRecord(handle, 0), first, data, count, WriteVertexBufferHw);
}

int WriteIndexBufferData(int first, const void* data, int count, int handle) {
  return WriteBufferData(LookupIndexBufferRecord(handle, 0), first, data, count, WriteIndexBufferHw);
}

// ---- shadow maps -------------------------------------------------------------

int SetShadowMapLightDirection(int handle, Vec3F direction) {
  ShadowMapRecord* shadow = LookupShadowMapRecord(handle, 0);
  if (shadow == nullptr || !AimShadowMapLight(shadow, direction)) return -1;
  // A refit happens only while the map is being drawn into; otherwise the old projection stays
  // until the next fit.
  if (shadow->drawingActive) FitShadowMapProjection(shadow);
  return 0;
}

int FitShadowMapProjection(ShadowMapRecord* shadow) {
  if (shadow == nullptr) return -1;
  const Vec3F& lo = shadow->drawAreaMin;
  const Vec3F& hi = shadow->drawAreaMax;
  double minimum[3] = {0.0, 0.0, 0.0};
  double maximum[3] = {0.0, 0.0, 0.0};
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of corner pick hi or lo on x, y and z. For example, corner 5 (binary 101) is
    // (hi.x, lo.y, hi.z).
    const Vec3D point{(corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z};
    Vec3D seen;
    double w = 1.0;
    TransformVec4D(&seen, &w, &point, 1.0, &shadow->lightRotation);
    const double axes[3] = {seen.x, seen.y, seen.z};
    for (int a = 0; a < 3; ++a) {
      // Corner 0 seeds both minimum and maximum, so the zero initial values never win.
      if (corner == 0 || axes[a] < minimum[a]) minimum[a] = axes[a];
      if (corner == 0 || axes[a] > maximum[a]) maximum[a] = axes[a];
    }
  }
  double span[3];
  for (int a = 0; a < 3; ++a) {
    span[a] = maximum[a] - minimum[a];
    // A flat box has no projection that keeps it on the map.
    if (!(span[a] > 0.0) || !std::isfinite(span[a])) return -1;
  }

  Mat4D view = shadow->lightRotation;
  // x and y are centred, and z is shifted so the nearest corner sits at 0. For example, x from -3
  // to 5 is shifted by -1 to -4..4, then scaled by 2/8 to -1..1.
  view.m[3][0] = -(minimum[0] + maximum[0]) / 2.0;
  view.m[3][1] = -(minimum[1] + maximum[1]) / 2.0;
  view.m[3][2] = -minimum[2];
  Mat4D projection = Identity();
  projection.m[0][0] = 2.0 / span[0];
  projection.m[1][1] = 2.0 / span[1];
  // z then maps to 0..1. For example, a depth from 2 to 12 becomes 0..10 after the shift, then
  // 0..1 after scaling by 1/10.
  projection.m[2][2] = 1.0 / span[2];
  shadow->view = view;
  shadow->projection = projection;
  MultiplyMat4D(&shadow->viewProjection, &view, &projection);

  // Only while the map is being drawn into does the new projection become the transform state's.
  // Otherwise it is only stored in the record.
  if (shadow->drawingActive) ApplyProjectionMatrix(&projection);
  return 0;
}

}  // namespace MdLib
