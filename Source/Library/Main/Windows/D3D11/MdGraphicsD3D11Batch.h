// The Direct3D 11 back end's vertex batch, its two common buffers and its
// constant buffers. Drawing routines write vertices straight into one mapped
// 64 KB dynamic buffer; the batch is drawn with a single Draw when something
// forces it out (a state change, another topology or space kind, a full
// buffer, the flip). The common buffers take caller-built vertex and index
// arrays that are drawn at once. The constant buffers keep a CPU copy with a
// dirty flag, uploaded whole just before the draw that needs them.
//
// Whenever the batch has no write address (its Map failed, or a draw set-up
// failed after unmapping), pending vertices are dropped, the next append maps
// the buffer again, and an append that still has no room answers -1: no
// vertex is ever written through a stale address.
//
// Main thread only, but for the flush's ASync form; the constant-buffer
// list has its own lock for creation and release.
#pragma once

#include <cstdint>

#include "MdASyncLoad.h"
#include "MdThreadWin.h"
#include "Win32D3D11.h"

namespace MdLib {

constexpr int VERTEX_BATCH_BYTES = 65536;
constexpr int VERTEX_TYPE_NUM = 7;
constexpr int VERTEX_TYPE_VERTEX2D = 1;
constexpr int VERTEX_TYPE_VERTEX3D = 5;

// Bytes per vertex and batch capacity (65536 / stride) of the seven types.
extern const int VertexTypeStrideD3D11[VERTEX_TYPE_NUM];
extern const int VertexTypeCapacityD3D11[VERTEX_TYPE_NUM];
// The vertex type from the space kind (0 2-D, 1 3-D) and the texture use
// (0 none, 1 one texture, 2 a texture and a blend texture).
extern const int VertexTypeTable[2][3];

struct VertexBatchD3D11 {
  ID3D11Buffer* Buffer;          // 64 KB, dynamic, CPU writes
  unsigned char* MappedBase;     // null while unmapped
  unsigned char* WritePos;
  int VertexCount;
  int SpaceKind;                 // 0 2-D, 1 3-D
  int TextureUse;                // 0, 1 or 2
  int Topology;                  // D3D11_PRIMITIVE_TOPOLOGY of the pending vertices
};
extern VertexBatchD3D11 VertexBatch;

// A dynamic buffer that only grows.
struct CommonBufferD3D11 {
  ID3D11Buffer* Buffer;
  int Capacity;                  // bytes
};
extern CommonBufferD3D11 CommonVertexBuffer;
extern CommonBufferD3D11 CommonIndexBuffer;

// A constant buffer with its CPU copy; the copy follows the record in the
// same block.
struct ConstantBufferD3D11 {
  int Size;                      // bytes, a multiple of 16
  ID3D11Buffer* Buffer;
  void* Data;
  int Dirty;
  ConstantBufferD3D11* Next;
  ConstantBufferD3D11* Prev;
};

struct ConstantBufferListD3D11 {
  ConstantBufferD3D11* Head;     // the newest record
  int Count;
  CriticalLock Lock;
  int LockReady;
};
extern ConstantBufferListD3D11 ConstantBufferList;

// The seven buffers the built-in shaders read (null until start-up).
extern ConstantBufferD3D11* CommonConstantsD3D11;        // 768 bytes: VS 0, PS 0
extern ConstantBufferD3D11* TransformConstantsD3D11;     // 256: VS 1
extern ConstantBufferD3D11* VertexExtraConstantsD3D11;   // 288: VS 2
extern ConstantBufferD3D11* LocalMatrixConstantsD3D11;   // 2592: VS 3
extern ConstantBufferD3D11* PixelBaseConstantsD3D11;     // 80: PS 1
extern ConstantBufferD3D11* ShadowMapConstantsD3D11;     // 96: PS 2
extern ConstantBufferD3D11* PixelFilterConstantsD3D11;   // 1280: PS 3

// The float at `unit` (4-byte units) of a buffer's CPU copy, null for no
// buffer or a unit outside it.
float* ConstantUnitsD3D11(ConstantBufferD3D11* buffer, int unit);

// What the batch reaches of the draw preparation, which another part of the
// back end provides. The entry is optional; null gives the answer of the
// absent facility.
struct D3D11BatchHooks {
  // Chooses and binds the lit 3-D shaders for a VERTEX3D draw. Null: there
  // is no lit 3-D set-up, such a draw fails (-1).
  int (*setupNormal3DDraw)() = nullptr;
};
extern D3D11BatchHooks D3D11BatchServices;

// ---- the batch -------------------------------------------------------------

// Draws and empties the batch; kind >= 0 becomes the new space kind. With
// async set, the flush runs on the main thread and its result comes back.
// 0; -1 without a device, when the lit 3-D set-up fails (the vertices are
// dropped) or when the buffer cannot be mapped again.
int FlushVertexBatchD3D11(int kind, int async);
int FlushVertexBatchD3D11OnMainThread(MainThreadRequest* request);

// The append protocol: makes room for `count` vertices of `topology` in
// space kind `spaceKind` (flushing first when either differs or the buffer
// would fill its last slot) and gives their write address. 0, or -1 when the
// batch cannot take them (no device, no mapped buffer, more vertices than a
// batch holds).
int ReserveBatchVerticesD3D11(int count, int topology, int spaceKind, void** writeAddress);

// Creates the batch's 64 KB buffer. 0 / -1.
int CreateStandardVertexBufferD3D11();
// Releases it and forgets the mapping. 0.
int ReleaseStandardVertexBufferD3D11();

// ---- common buffers -------------------------------------------------------------

int SetupCommonVertexBufferD3D11(int bytes);
int SetupCommonIndexBufferD3D11(int bytes);
int ReleaseCommonVertexBufferD3D11();
int ReleaseCommonIndexBufferD3D11();
// Draw `count` vertices of vertex type `type` from the caller's array at
// once; the indexed form with 16-bit (57) or 32-bit (42) indices. 0, -1
// without a device, for a bad type, when the buffer cannot grow (the draw is
// skipped) or when the lit 3-D set-up fails.
int DrawPrimitiveByCommonBufferD3D11(int type, int topology, const void* vertices, int count,
                                     int useBuiltinShader);
int DrawIndexedPrimitiveByCommonBufferD3D11(int type, int topology, const void* vertices, int vertexCount,
                                            const void* indices, int indexCount, int indexFormat,
                                            int useBuiltinShader);

// ---- constant buffers ---------------------------------------------------------

ConstantBufferD3D11* CreateConstantBufferD3D11(int size, int async);
int ReleaseConstantBufferD3D11(ConstantBufferD3D11* buffer);
int CommitConstantBufferD3D11(ConstantBufferD3D11* buffer);
int SetPixelConstantBufferRecordsD3D11(int firstSlot, int count, ConstantBufferD3D11* const* records);
int CreateConstantBuffersD3D11();
int ReleaseConstantBuffersD3D11();

// Light ambient x material ambient for every enabled light up to the
// highest one, and global ambient x material ambient + emissive.
int UpdateLightMaterialConstantsD3D11();
// Pushes the whole cached device state onto the device again. 0.
int ReapplyDeviceStatesD3D11();

// Fills the front end's entries that the batch and the state cache serve. 0.
int InstallDirect3D11Batch();

}  // namespace MdLib
