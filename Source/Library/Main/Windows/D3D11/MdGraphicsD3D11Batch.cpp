// The vertex batch, the common buffers and the constant buffers of the
// Direct3D 11 back end. The batch stays mapped between flushes, and every
// flush that draws maps it again with WRITE_DISCARD, so drawing routines
// write vertices straight into a fresh region without waiting on the GPU.
#include "D3D11/MdGraphicsD3D11Batch.h"

#include <cstring>

#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdASyncLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"

namespace MdLib {

// Capacity is 65536 divided by the stride, rounded down: 65536 / 28 = 2340.57 gives 2340 and 65536
// / 88 = 744.7 gives 744.
const int VertexTypeStrideD3D11[VERTEX_TYPE_NUM] = {20, 28, 40, 16, 24, 48, 88};
const int VertexTypeCapacityD3D11[VERTEX_TYPE_NUM] = {3276, 2340, 1638, 4096, 2730, 1365, 744};
// Rows are the space kind and columns the texture use; for example, 2-D with one texture gives
// type 1 (VERTEX2D) and 3-D with one texture gives type 4.
const int VertexTypeTable[2][3] = {{0, 1, 2}, {3, 4, 0}};
// BaseVertexShaders and BaseInputLayouts are indexed by vertex type, so each type needs its own
// entry.
static_assert(VERTEX_TYPE_NUM == BASE_VERTEX_SHADER_NUM, "one built-in vertex shader per vertex type");

// These start zeroed: the batch has no buffer and no mapping until CreateStandardVertexBufferD3D11
// and the first map.
VertexBatchD3D11 VertexBatch{};
CommonBufferD3D11 CommonVertexBuffer{};
CommonBufferD3D11 CommonIndexBuffer{};
ConstantBufferListD3D11 ConstantBufferList{};
D3D11BatchHooks D3D11BatchServices{};

// CreateConstantBuffersD3D11 fills these through kStandardBuffers, and ReleaseConstantBuffersD3D11
// sets them back to null.
ConstantBufferD3D11* CommonConstantsD3D11 = nullptr;
ConstantBufferD3D11* TransformConstantsD3D11 = nullptr;
ConstantBufferD3D11* VertexExtraConstantsD3D11 = nullptr;
ConstantBufferD3D11* LocalMatrixConstantsD3D11 = nullptr;
ConstantBufferD3D11* PixelBaseConstantsD3D11 = nullptr;
ConstantBufferD3D11* ShadowMapConstantsD3D11 = nullptr;
ConstantBufferD3D11* PixelFilterConstantsD3D11 = nullptr;

namespace {

// Every public entry below checks this first, so nothing reaches a context call before the device
// exists.
bool HasDevice() { return D3D11Interfaces.Device != nullptr; }

// Any space kind other than 1 counts as 2-D, and a texture use outside 0..2 counts as 0, so the
// lookup never leaves the table.
int BatchVertexType() {
  const VertexBatchD3D11& b = VertexBatch;
  const int space = b.SpaceKind == 1 ? 1 : 0;
  const int use = b.TextureUse >= 0 && b.TextureUse <= 2 ? b.TextureUse : 0;
  return VertexTypeTable[space][use];
}

// Maps the batch's buffer when it exists and is unmapped; the write position
// follows the mapping (null when there is none).
void MapBatch() {
  VertexBatchD3D11& b = VertexBatch;
  // The guard keeps an existing mapping; mapping again would discard the vertices already written
  // into it.
  if (b.Buffer != nullptr && b.MappedBase == nullptr) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // WRITE_DISCARD hands back fresh memory, so the CPU does not wait for the GPU to finish
    // reading the previous draw.
    if (D3D11DeviceContextMap(b.Buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK) {
      b.MappedBase = static_cast<unsigned char*>(mapped.pData);
    }
  }
  // The write position goes back to the base even when a mapping already existed, so callers zero
  // VertexCount before they call this.
  b.WritePos = b.MappedBase;
}

// The built-in vertex stage of `type`: the lit 3-D set-up for VERTEX3D,
// else the type's shader (a bound geometry shader is taken off when asked).
int SetBuiltinVertexStage(int type, bool resetGeometry) {
  // VERTEX3D has no plain built-in set-up. It fails with -1 unless the hook is installed and
  // succeeds.
  if (type == VERTEX_TYPE_VERTEX3D) {
    if (D3D11BatchServices.setupNormal3DDraw == nullptr) return -1;
    return D3D11BatchServices.setupNormal3DDraw() < 0 ? -1 : 0;
  }
  ID3D11VertexShader* shader = ShaderObjectsD3D11.BaseVertexShaders[type];
  // The second argument 1 sets the same flag that ReapplyDeviceStatesD3D11 later passes back as
  // vsIsLibraryShader.
  if (shader != D3D11State.vertexShader) SetCachedVertexShaderD3D11(shader, 1);
  // The batch flush and the indexed common draw ask for this reset; the plain common draw leaves a
  // bound geometry shader in place.
  if (resetGeometry && D3D11State.geometryShader != nullptr) ResetCachedGeometryShaderD3D11();
  return 0;
}

ID3D11InputLayout* InputLayoutOf(int type) { return InputLayoutsD3D11.BaseInputLayouts[type]; }

// The kind travels with the request, and the main-thread handler casts the base pointer back to
// read it.
struct FlushRequest : MainThreadRequest {
  int kind;
};

}  // namespace

// Size / 4 is the number of float units; a 768-byte buffer has units 0..191, and unit 192 gives
// null.
float* ConstantUnitsD3D11(ConstantBufferD3D11* buffer, int unit) {
  if (buffer == nullptr || buffer->Data == nullptr || unit < 0 || unit >= buffer->Size / 4) return nullptr;
  return static_cast<float*>(buffer->Data) + unit;
}

// ---- the batch ---------------------------------------------------------------

int FlushVertexBatchD3D11OnMainThread(MainThreadRequest* request) {
  // A null request gives -1 and runs no flush.
  if (request == nullptr) return -1;
  return FlushVertexBatchD3D11(static_cast<FlushRequest*>(request)->kind, 0);
}

int FlushVertexBatchD3D11(int kind, int async) {
  // Only a non-main thread with async set is forwarded; on the main thread async is ignored and
  // the flush runs directly.
  if (async != 0 && !IsMainThread()) {
    FlushRequest request{};
    request.Function = FlushVertexBatchD3D11OnMainThread;
    request.WorkerIndex = -1;
    request.kind = kind;
    return RequestMainThreadCall(&request);
  }
  if (!HasDevice()) return -1;
  VertexBatchD3D11& b = VertexBatch;
  int result = 0;
  // Vertices are drawn only when some are pending, no library end is requested, blendBorderOpaque
  // is 0 and the buffer is mapped; in every other case they are dropped below without a draw.
  if (b.VertexCount > 0 && GetLibraryEndRequest() == 0 && D3D11State.blendBorderOpaque == 0 &&
      b.MappedBase != nullptr) {
    const int type = BatchVertexType();
    // The buffer must be unmapped before the draw. The pointers are cleared at once so no caller
    // writes through the old address.
    D3D11DeviceContextUnmapASync(b.Buffer, 0, 0);
    b.MappedBase = nullptr;
    b.WritePos = nullptr;
    if (static_cast<int>(D3D11State.topology) != b.Topology) {
      SetCachedPrimitiveTopologyD3D11(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(b.Topology));
    }
    ID3D11InputLayout* layout = InputLayoutOf(type);
    if (layout != D3D11State.inputLayout) SetCachedInputLayoutD3D11(layout);
    // On failure the buffer stays unmapped and the count is zeroed, so the next
    // ReserveBatchVerticesD3D11 sees no mapping and maps again.
    if (SetBuiltinVertexStage(type, true) < 0) {
      // The vertices are dropped; the next append maps the buffer again.
      b.VertexCount = 0;
      if (kind >= 0) b.SpaceKind = kind;
      return -1;
    }
    const UINT stride = static_cast<UINT>(VertexTypeStrideD3D11[type]);
    // A common-buffer draw rebinds slot 0 to its own buffer and stride, so the batch buffer is
    // bound again whenever either differs.
    if (D3D11State.vertexBuffer != b.Buffer || D3D11State.vertexStride != stride) {
      SetCachedVertexBufferD3D11(b.Buffer, stride);
    }
    // Cached state changes are pushed to the device before the draw so that the draw uses them.
    CommitDeviceStatesD3D11();
    D3D11DeviceContextDraw(static_cast<UINT>(b.VertexCount), 0);
    ++GraphicsSystem.drawCallCount;
  }
  // These steps run whether or not a draw happened: the batch empties, takes the new kind and is
  // mapped again for the next append.
  b.VertexCount = 0;
  if (kind >= 0) b.SpaceKind = kind;
  MapBatch();
  // Only a buffer that exists but failed to map gives -1; with no buffer at all the flush answers
  // 0.
  if (b.Buffer != nullptr && b.MappedBase == nullptr) result = -1;
  return result;
}

int ReserveBatchVerticesD3D11(int count, int topology, int spaceKind, void** writeAddress) {
  // The address is cleared first, so every failure below leaves the caller with null.
  if (writeAddress == nullptr) return -1;
  *writeAddress = nullptr;
  if (!HasDevice() || count <= 0) return -1;
  if (GraphicsStateServices.flushPendingModelDraw != nullptr) GraphicsStateServices.flushPendingModelDraw();
  VertexBatchD3D11& b = VertexBatch;
  // ">=" means the last slot is never filled: with 2338 VERTEX2D vertices pending, adding 2
  // reaches 2340 and forces a flush first. The check uses the type of the pending vertices, before
  // the flush switches the kind to spaceKind.
  if (b.SpaceKind != spaceKind || b.Topology != topology ||
      b.VertexCount + count >= VertexTypeCapacityD3D11[BatchVertexType()]) {
    FlushVertexBatchD3D11(spaceKind, 0);
    // The topology is set after the flush, because the flush draws with the old topology.
    b.Topology = topology;
  }
  // A failed flush or map, or the first use, leaves no mapping; the count is zeroed so that the
  // write position and the count start together.
  if (b.MappedBase == nullptr) {
    b.VertexCount = 0;
    MapBatch();
  }
  const int type = BatchVertexType();
  // The room is checked again with the new type. A single request at or above capacity, such as
  // 4096 vertices of type 3, always fails.
  if (b.MappedBase == nullptr || b.VertexCount + count >= VertexTypeCapacityD3D11[type]) return -1;
  *writeAddress = b.WritePos;
  // For example, 6 vertices of stride 28 move the write position 168 bytes.
  b.WritePos += static_cast<std::size_t>(count) * static_cast<std::size_t>(VertexTypeStrideD3D11[type]);
  b.VertexCount += count;
  return 0;
}

int CreateStandardVertexBufferD3D11() {
  // Releasing first makes a repeated creation unmap and drop the old buffer and clear the batch's
  // counters.
  ReleaseStandardVertexBufferD3D11();
  AddLogTextUTF16(u"標準描画用の頂点バッファの作成.... ");
  // A dynamic buffer with CPU write access is what the WRITE_DISCARD maps in MapBatch require.
  const D3D11_BUFFER_DESC desc{VERTEX_BATCH_BYTES, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                               D3D11_CPU_ACCESS_WRITE, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  const bool made = D3D11DeviceCreateBuffer(&desc, nullptr, &buffer) == S_OK && buffer != nullptr;
  // This ends the log line started above with the outcome.
  LogResult(made);
  if (!made) return -1;
  // The new buffer is not mapped here; the first reserve or flush maps it.
  VertexBatch.Buffer = buffer;
  return 0;
}

int ReleaseStandardVertexBufferD3D11() {
  VertexBatchD3D11& b = VertexBatch;
  if (b.Buffer != nullptr) {
    if (b.MappedBase != nullptr) D3D11DeviceContextUnmapASync(b.Buffer, 0, 0);
    // The cached binding is cleared so the state cache never holds the released buffer.
    if (D3D11State.vertexBuffer == b.Buffer) SetCachedVertexBufferD3D11(nullptr, 0);
    D3D11BufferRelease(b.Buffer);
  }
  b.Buffer = nullptr;
  b.MappedBase = nullptr;
  b.WritePos = nullptr;
  b.VertexCount = 0;
  return 0;
}

// ---- common buffers ---------------------------------------------------------------

namespace {

// The buffer only grows; a request that fits the current capacity returns 0. Otherwise the old
// buffer is released before the new one is created, so a failure leaves no buffer and Capacity 0.
int GrowCommonBuffer(CommonBufferD3D11& common, int bytes, UINT bind, const char16_t* failure) {
  if (bytes < 0) return -1;
  if (common.Capacity >= bytes && common.Buffer != nullptr) return 0;
  if (bind == D3D11_BIND_VERTEX_BUFFER) {
    ReleaseCommonVertexBufferD3D11();
  } else {
    ReleaseCommonIndexBufferD3D11();
  }
  // 16 KB of slack, rounded up to 16 bytes; sizes past what a buffer can
  // describe are refused like any other failed creation.
  const long long rounded = (static_cast<long long>(bytes) + 16399) / 16 * 16;
  ID3D11Buffer* buffer = nullptr;
  if (rounded <= 0x7FFFFFFF) {
    const D3D11_BUFFER_DESC desc{static_cast<UINT>(rounded), D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (D3D11DeviceCreateBuffer(&desc, nullptr, &buffer) != S_OK) buffer = nullptr;
  }
  if (buffer == nullptr) {
    // The logged size is clamped so it fits the %d argument.
    LogFormatted(failure, static_cast<int>(rounded > 0x7FFFFFFF ? 0x7FFFFFFF : rounded));
    common.Capacity = 0;
    return -1;
  }
  common.Buffer = buffer;
  common.Capacity = static_cast<int>(rounded);
  return 0;
}

// Writes `bytes` of `data` into a common buffer. 0 / -1.
int FillCommonBuffer(CommonBufferD3D11& common, const void* data, std::size_t bytes) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // WRITE_DISCARD replaces the whole contents, so each fill writes from offset 0 and earlier data
  // is gone.
  if (D3D11DeviceContextMap(common.Buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || mapped.pData == nullptr) {
    return -1;
  }
  // A fill of zero bytes skips the copy but still maps and unmaps the buffer.
  if (bytes > 0) std::memcpy(mapped.pData, data, bytes);
  D3D11DeviceContextUnmapASync(common.Buffer, 0, 0);
  return 0;
}

// Topology, layout and the built-in vertex stage of a common-buffer draw.
int PrepareCommonDraw(int type, int topology, int useBuiltinShader, bool resetGeometry) {
  D3D11StateCache& s = D3D11State;
  // forceApply makes this call the device even when the cache already matches. Topology and layout
  // are set directly here, not through the cached setters.
  if (static_cast<int>(s.topology) != topology || s.forceApply != 0) {
    s.topology = static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology);
    D3D11DeviceContextIASetPrimitiveTopology(s.topology);
  }
  ID3D11InputLayout* layout = InputLayoutOf(type);
  if (layout != s.inputLayout || s.forceApply != 0) {
    // A null layout is recorded in the cache without being bound.
    if (layout != nullptr) D3D11DeviceContextIASetInputLayout(layout);
    s.inputLayout = layout;
    s.stateDirty = 1;
  }
  // With useBuiltinShader 0 the caller's vertex shader stays bound; only the geometry-shader reset
  // still applies.
  if (useBuiltinShader != 0) {
    if (SetBuiltinVertexStage(type, resetGeometry) < 0) return -1;
  } else if (resetGeometry && s.geometryShader != nullptr) {
    ResetCachedGeometryShaderD3D11();
  }
  return 0;
}

}  // namespace

int SetupCommonVertexBufferD3D11(int bytes) {
  return GrowCommonBuffer(CommonVertexBuffer, bytes, D3D11_BIND_VERTEX_BUFFER,
                          u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int SetupCommonIndexBufferD3D11(int bytes) {
  return GrowCommonBuffer(CommonIndexBuffer, bytes, D3D11_BIND_INDEX_BUFFER,
                          u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

int ReleaseCommonVertexBufferD3D11() {
  CommonBufferD3D11& common = CommonVertexBuffer;
  if (common.Buffer != nullptr) {
    if (D3D11State.vertexBuffer == common.Buffer) SetCachedVertexBufferD3D11(nullptr, 0);
    D3D11BufferRelease(common.Buffer);
  }
  common.Buffer = nullptr;
  common.Capacity = 0;
  return 0;
}

int ReleaseCommonIndexBufferD3D11() {
  CommonBufferD3D11& common = CommonIndexBuffer;
  if (common.Buffer != nullptr) {
    if (D3D11State.indexBuffer == common.Buffer) {
      D3D11State.indexBuffer = nullptr;
      D3D11State.indexFormat = DXGI_FORMAT_R16_UINT;
    }
    D3D11BufferRelease(common.Buffer);
  }
  common.Buffer = nullptr;
  common.Capacity = 0;
  return 0;
}

int DrawPrimitiveByCommonBufferD3D11(int type, int topology, const void* vertices, int count, int useBuiltinShader) {
  if (!HasDevice()) return -1;
  if (type < 0 || type >= VERTEX_TYPE_NUM || count < 0 || (count > 0 && vertices == nullptr)) return -1;
  // A draw with no vertices succeeds without touching any buffer.
  if (count == 0) return 0;
  const int stride = VertexTypeStrideD3D11[type];
  // This keeps count * stride within an int; for stride 88 the largest count allowed is 2147483647
  // / 88 = 24403223.
  if (count > 0x7FFFFFFF / stride) return -1;
  if (SetupCommonVertexBufferD3D11(count * stride) < 0) return -1;
  if (FillCommonBuffer(CommonVertexBuffer, vertices, static_cast<std::size_t>(count) * stride) < 0) return -1;
  if (PrepareCommonDraw(type, topology, useBuiltinShader, false) < 0) return -1;
  // The common buffer is bound after PrepareCommonDraw, so a failed set-up leaves the previous
  // binding in place.
  SetCachedVertexBufferD3D11(CommonVertexBuffer.Buffer, static_cast<UINT>(stride));
  CommitDeviceStatesD3D11();
  D3D11DeviceContextDraw(static_cast<UINT>(count), 0);
  ++GraphicsSystem.drawCallCount;
  return 0;
}

int DrawIndexedPrimitiveByCommonBufferD3D11(int type, int topology, const void* vertices, int vertexCount,
                                            const void* indices, int indexCount, int indexFormat,
                                            int useBuiltinShader) {
  if (!HasDevice()) return -1;
  if (type < 0 || type >= VERTEX_TYPE_NUM || vertexCount < 0 || indexCount < 0) return -1;
  if ((vertexCount > 0 && vertices == nullptr) || (indexCount > 0 && indices == nullptr)) return -1;
  if (vertexCount == 0 || indexCount == 0) return 0;
  const int stride = VertexTypeStrideD3D11[type];
  // R32_UINT (42) has 4-byte indices and R16_UINT (57) has 2-byte indices.
  const int indexSize = indexFormat == DXGI_FORMAT_R32_UINT ? 4 : (indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 0);
  if (vertexCount > 0x7FFFFFFF / stride || (indexSize > 0 && indexCount > 0x7FFFFFFF / indexSize)) return -1;
  if (SetupCommonVertexBufferD3D11(vertexCount * stride) < 0) return -1;
  if (SetupCommonIndexBufferD3D11(indexCount * indexSize) < 0) return -1;
  if (FillCommonBuffer(CommonVertexBuffer, vertices, static_cast<std::size_t>(vertexCount) * stride) < 0) return -1;
  if (FillCommonBuffer(CommonIndexBuffer, indices, static_cast<std::size_t>(indexCount) * indexSize) < 0) return -1;
  if (PrepareCommonDraw(type, topology, useBuiltinShader, true) < 0) return -1;
  SetCachedVertexBufferD3D11(CommonVertexBuffer.Buffer, static_cast<UINT>(stride));
  D3D11StateCache& s = D3D11State;
  // The index buffer is bound only when the buffer or format differs from the cache, or when
  // forceApply is set.
  if (s.indexBuffer != CommonIndexBuffer.Buffer || s.indexFormat != static_cast<DXGI_FORMAT>(indexFormat) ||
      s.forceApply != 0) {
    D3D11DeviceContextIASetIndexBuffer(CommonIndexBuffer.Buffer, static_cast<DXGI_FORMAT>(indexFormat), 0);
    s.indexBuffer = CommonIndexBuffer.Buffer;
    s.indexFormat = static_cast<DXGI_FORMAT>(indexFormat);
  }
  CommitDeviceStatesD3D11();
  D3D11DeviceContextDrawIndexed(static_cast<UINT>(indexCount), 0, 0);
  ++GraphicsSystem.drawCallCount;
  return 0;
}

// ---- constant buffers -----------------------------------------------------------------

namespace {

// The lock is created on first use, so any create or release can be the first to touch the list.
void EnsureListLock() {
  ConstantBufferListD3D11& list = ConstantBufferList;
  if (list.LockReady == 0) {
    InitializeCriticalLock(&list.Lock);
    list.LockReady = 1;
  }
}

// The lock is taken on construction and released on destruction, which covers every early return
// in the constant-buffer functions.
struct ListLock {
  ListLock() {
    EnsureListLock();
    EnterCriticalLock(&ConstantBufferList.Lock, __FILE__, __LINE__);
  }
  ~ListLock() { LeaveCriticalLock(&ConstantBufferList.Lock); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};

// The seven buffers in creation order, with their sizes and their slots
// (-1: not bound to that stage).
struct StandardBuffer {
  ConstantBufferD3D11** record;
  int size;
  int vertexSlot;
  int pixelSlot;
};
// Every size is a multiple of 16, as CreateConstantBufferD3D11 requires. The common buffer is the
// only one bound to both stages.
const StandardBuffer kStandardBuffers[] = {
    {&CommonConstantsD3D11, 768, 0, 0},        {&TransformConstantsD3D11, 256, 1, -1},
    {&VertexExtraConstantsD3D11, 288, 2, -1},  {&LocalMatrixConstantsD3D11, 2592, 3, -1},
    {&PixelBaseConstantsD3D11, 80, -1, 1},     {&ShadowMapConstantsD3D11, 96, -1, 2},
    {&PixelFilterConstantsD3D11, 1280, -1, 3},
};

}  // namespace

ConstantBufferD3D11* CreateConstantBufferD3D11(int size, int async) {
  ListLock lock;
  // The size is checked under the lock, which the ListLock above already holds.
  if (size <= 0 || size % 16 != 0) {
    AddLogTextUTF16(u"定数バッファのサイズは１６の倍数である必要があります\n");
    return nullptr;
  }
  // The record and its CPU copy share one zeroed block, so the copy starts as all zero floats and
  // is freed with the record.
  auto* record = static_cast<ConstantBufferD3D11*>(MD_ALLOC_ZEROED(sizeof(ConstantBufferD3D11) + size));
  if (record == nullptr) {
    AddLogTextUTF16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  const D3D11_BUFFER_DESC desc{static_cast<UINT>(size), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  if (D3D11DeviceCreateBufferASync(&desc, nullptr, &buffer, async) != S_OK || buffer == nullptr) {
    AddLogTextUTF16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    // A buffer that was returned despite a failed call is released, and the record is freed so
    // nothing is left half-made.
    if (buffer != nullptr) D3D11BufferReleaseASync(buffer, async);
    FreeMemoryBlock(record);
    return nullptr;
  }
  record->Size = size;
  record->Buffer = buffer;
  // The CPU copy starts right after the record in the same block.
  record->Data = record + 1;
  record->Dirty = 0;
  ConstantBufferListD3D11& list = ConstantBufferList;
  // New records are pushed at the head, so Head is always the newest.
  record->Next = list.Head;
  record->Prev = nullptr;
  if (list.Head != nullptr) list.Head->Prev = record;
  list.Head = record;
  ++list.Count;
  return record;
}

int ReleaseConstantBufferD3D11(ConstantBufferD3D11* buffer) {
  if (buffer == nullptr) return 0;
  ListLock lock;
  D3D11StateCache& s = D3D11State;
  // Cached stage slots that point at this buffer are cleared before it is released, so the cache
  // never holds a freed buffer.
  for (ID3D11Buffer*& slot : s.vsConstantBuffers) {
    if (slot == buffer->Buffer) slot = nullptr;
  }
  for (ID3D11Buffer*& slot : s.psConstantBuffers) {
    if (slot == buffer->Buffer) slot = nullptr;
  }
  if (buffer->Buffer != nullptr) D3D11BufferRelease(buffer->Buffer);
  ConstantBufferListD3D11& list = ConstantBufferList;
  if (buffer->Prev != nullptr) buffer->Prev->Next = buffer->Next;
  if (buffer->Next != nullptr) buffer->Next->Prev = buffer->Prev;
  // When the record is the head, Head moves to the next record; the Prev and Next links were fixed
  // above.
  if (list.Head == buffer) list.Head = buffer->Next;
  --list.Count;
  FreeMemoryBlock(buffer);
  return 0;
}

int CommitConstantBufferD3D11(ConstantBufferD3D11* buffer) {
  if (buffer == nullptr) return -1;
  // A clean buffer costs no upload. UpdateSubresource with a null box replaces the whole buffer
  // from the CPU copy.
  if (buffer->Dirty == 0) return 0;
  D3D11DeviceContextUpdateSubresource(buffer->Buffer, 0, nullptr, buffer->Data, 0, 0);
  buffer->Dirty = 0;
  return 0;
}

int SetPixelConstantBufferRecordsD3D11(int firstSlot, int count, ConstantBufferD3D11* const* records) {
  // The slots must lie within the pixel-stage slot count. For example, firstSlot 2 with count 3
  // needs at least 5 slots.
  if (firstSlot < 0 || count < 0 || firstSlot + count > D3D11_PS_CONSTANT_SLOT_NUM) return -1;
  if (count > 0 && records == nullptr) return -1;
  ID3D11Buffer* buffers[D3D11_PS_CONSTANT_SLOT_NUM] = {};
  // A null record binds null at its slot.
  for (int i = 0; i < count; ++i) buffers[i] = records[i] != nullptr ? records[i]->Buffer : nullptr;
  return SetCachedPSConstantBuffersD3D11(firstSlot, count, buffers);
}

int CreateConstantBuffersD3D11() {
  AddLogTextUTF16(u"各種シェーダー用定数バッファの作成.... ");
  // Creation is all or nothing. On any failure the ones already made are released, and releasing a
  // null record returns 0.
  for (const StandardBuffer& standard : kStandardBuffers) {
    *standard.record = CreateConstantBufferD3D11(standard.size, 0);
    if (*standard.record == nullptr) {
      AddLogTextUTF16(u"失敗\n");
      ReleaseConstantBuffersD3D11();
      return -1;
    }
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

int ReleaseConstantBuffersD3D11() {
  for (const StandardBuffer& standard : kStandardBuffers) {
    ReleaseConstantBufferD3D11(*standard.record);
    *standard.record = nullptr;
  }
  return 0;
}

int UpdateLightMaterialConstantsD3D11() {
  if (!HasDevice()) return 0;
  ConstantBufferD3D11* common = CommonConstantsD3D11;
  if (common == nullptr) return 0;
  const D3D11StateCache& s = D3D11State;
  // Units outside the buffer are skipped silently.
  auto put = [common](int unit, float value) {
    if (float* at = ConstantUnitsD3D11(common, unit)) *at = value;
  };
  for (int i = 0; i <= s.highestLightIndex && i < D3D11_CACHED_LIGHT_NUM; ++i) {
    if (s.lightEnable[i] == 0) continue;
    // Each light takes 28 units and its ambient product sits at units 20..23 of its block; for
    // example, light 1 writes units 48..51.
    for (int c = 0; c < 4; ++c) put(28 * i + 20 + c, s.lights[i].ambient[c] * s.material.ambient[c]);
  }
  for (int c = 0; c < 4; ++c) {
    // Units 176..179 are bytes 704..719, within the 768-byte buffer.
    put(176 + c, s.globalAmbient[c] * s.material.ambient[c] + s.material.emissive[c]);
  }
  // The buffer is marked dirty even when no light is enabled, so the next commit uploads it.
  common->Dirty = 1;
  return 0;
}

int ReapplyDeviceStatesD3D11() {
  if (!HasDevice()) return 0;
  D3D11StateCache& s = D3D11State;
  // forceApply makes every cached setter call the device even when its value matches the cache; it
  // is cleared at the end.
  s.forceApply = 1;
  s.stateDirty = 1;
  SetCachedFogEnableD3D11(s.fogEnable);
  SetViewportD3D11(s.viewport);
  if (D3D11StateServices.reapplyDrawTexture != nullptr) D3D11StateServices.reapplyDrawTexture();
  SetCachedBaseStateD3D11();
  if (s.cachedDrawMode >= 0) SetCachedDrawModeD3D11(s.cachedDrawMode);
  if (D3D11StateServices.applyDrawBlendSettings != nullptr) D3D11StateServices.applyDrawBlendSettings();
  SetCachedZEnableD3D11(s.depthStencilDesc.DepthEnable);
  SetCachedZWriteEnableD3D11(s.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 1 : 0);
  SetCachedZFuncD3D11(static_cast<int>(s.depthStencilDesc.DepthFunc));
  SetCachedDepthBiasD3D11(s.rasterizerDesc.DepthBias);
  SetCachedFillModeD3D11(static_cast<int>(s.rasterizerDesc.FillMode));
  // Front culling maps to 2, back culling to 1 and no culling to 0.
  const int cull = s.rasterizerDesc.CullMode == D3D11_CULL_FRONT ? 2 : (s.rasterizerDesc.CullMode == D3D11_CULL_BACK ? 1 : 0);
  SetCachedCullModeD3D11(cull);
  const MaterialParamD3D11 material = s.material;
  float extra[4];
  std::memcpy(extra, s.materialExtra, sizeof extra);
  SetCachedMaterialD3D11(&material, extra);
  SetCachedSpecularEnableD3D11(s.specularEnable);
  SetCachedMaterialSourceFlag1D3D11(s.materialSourceDiffuse);
  SetCachedMaterialSourceFlag2D3D11(s.materialSourceSpecular);
  D3D11DeviceContextIASetPrimitiveTopology(s.topology);
  if (s.inputLayout != nullptr) D3D11DeviceContextIASetInputLayout(s.inputLayout);
  SetCachedVertexShaderD3D11(s.vertexShader, s.vsIsLibraryShader);
  if (s.indexBuffer != nullptr) D3D11DeviceContextIASetIndexBuffer(s.indexBuffer, s.indexFormat, 0);
  D3D11DeviceContextGSSetShader(s.geometryShader, nullptr, 0);
  SetCachedPixelShaderD3D11(s.pixelShader, s.psIsLibraryShader);
  SetCachedVertexBufferD3D11(s.vertexBuffer, s.vertexStride);
  ApplyRenderTargetsD3D11();
  D3D11DeviceContextRSSetViewports(1, &s.viewport);
  // Each standard buffer is uploaded before any is bound; the vertex slots are bound next and the
  // pixel slots last.
  for (const StandardBuffer& standard : kStandardBuffers) {
    ConstantBufferD3D11* record = *standard.record;
    if (record == nullptr) continue;
    record->Dirty = 1;
    CommitConstantBufferD3D11(record);
  }
  for (const StandardBuffer& standard : kStandardBuffers) {
    ConstantBufferD3D11* record = *standard.record;
    if (record == nullptr) continue;
    if (standard.vertexSlot >= 0) SetCachedVSConstantBuffersD3D11(standard.vertexSlot, 1, &record->Buffer);
  }
  for (const StandardBuffer& standard : kStandardBuffers) {
    ConstantBufferD3D11* record = *standard.record;
    if (record == nullptr) continue;
    if (standard.pixelSlot >= 0) {
      SetCachedPSConstantBuffersD3D11(standard.pixelSlot, 1, &record->Buffer);
    }
  }
  s.forceApply = 0;
  return 0;
}

namespace {

// -1 flushes without changing the space kind.
int FlushVertexBatchEntry(int async) { return FlushVertexBatchD3D11(-1, async); }

}  // namespace

// Installing the batch entry also installs the state cache's entries, and their result is
// returned.
int InstallDirect3D11Batch() {
  Direct3D11BackEnd.flushVertexBatch = FlushVertexBatchEntry;
  return InstallDirect3D11State();
}

}  // namespace MdLib
