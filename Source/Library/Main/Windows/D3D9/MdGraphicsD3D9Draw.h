// The Direct3D 9 back end's vertex batch and untextured primitives.
//
// The batch keeps pending 2-D vertices in one of four preset 64 KB buffers
// and draws them with a single DrawPrimitiveUP when something forces them
// out: another primitive type, a full buffer, a state change (the state
// cache flushes), the flip. The buffers are preset once per device (z 0 and
// rhw 1 in every 2-D slot, white specular in the blend-textured one), so an
// appender writes only position, depth and colour.
//
// Boxes, box outlines, lines and triangles are appended; circles, ovals,
// rings and quadrangles draw the batch first and then draw at once from a
// scratch array, in chunks of 2000 vertices. Their pixels come from the
// back-end-neutral geometry (MdGraphicsShapeGeometry.h), so a filled row,
// a ring span or an outline point lands where the software draws it.
//
// Main thread only, but for the flush, which a loading worker may call: it
// is then made on the main thread.
#pragma once

#include <cstdint>

#include "MdASyncLoad.h"
#include "Win32D3D9.h"

namespace MdLib {

constexpr int VERTEX_BATCH_BYTES_D3D9 = 65536;
constexpr int VERTEX_TYPE_NUM_D3D9 = 10;
constexpr int SHAPE_CHUNK_VERTICES_D3D9 = 2000;

// Per vertex type: the fixed-function vertex format, the bytes of one
// vertex and whether it is a 3-D type (the 2-D shader path never serves
// one).
struct VertexTypeInfoD3D9 {
  DWORD Fvf;
  int Stride;
  int Is3D;
};
extern const VertexTypeInfoD3D9 VertexTypesD3D9[VERTEX_TYPE_NUM_D3D9];

// One slot of the batch's table by dimension kind (0 2-D, 1 3-D) and
// texture kind (0 untextured, 1 textured, 2 blend-textured).
struct VertexBatchEntryD3D9 {
  int VertexType;      // -1: none
  int Stride;
  int Capacity;        // vertices
  int BufferIndex;     // -1: none
};
extern const VertexBatchEntryD3D9 VertexBatchEntriesD3D9[2][3];

struct VertexBatchD3D9Info {
  alignas(16) unsigned char Buffers[4][VERTEX_BATCH_BYTES_D3D9];
  int DimensionKind;   // 0 2-D, 1 3-D
  int TextureKind;     // 0, 1 or 2; chosen by the draw preparation
  int VertexCount;
  int PrimitiveType;   // D3DPRIMITIVETYPE of the pending vertices
  unsigned char* WritePos;
  int SkipFlag;        // set by the blend-stage set-up: a flush discards
};
extern VertexBatchD3D9Info VertexBatchD3D9;

// The vertex colour of the primitives: draw bright in red, green and blue,
// the blend parameter as alpha when the blend mode is not 0 or the
// alpha-always flag is set, else 255.
extern std::uint32_t DrawColorWordD3D9;

// The 2-D untextured vertex (type 1, 20 bytes).
struct VertexNoTex2DD3D9 {
  float x, y, z, rhw;
  std::uint32_t color;
};
static_assert(sizeof(VertexNoTex2DD3D9) == 20, "untextured 2-D vertices are 20 bytes");

// ---- the batch ----------------------------------------------------------------

// Presets every slot of the four buffers (z 0, rhw 1; specular white in the
// blend-textured buffer), then leaves one point-list vertex at (0, 0) with
// depth 0 pending, drawn by the first flush. 0.
int PresetVertexBatchD3D9();
// Draws and empties the batch. async 1 on a loading worker: made on the
// main thread and its answer returned. Nothing is drawn after the library's
// end request or under the skip flag; the batch is emptied either way.
// 0, -1 without a device.
int FlushVertexBatchD3D9(int async);
int FlushVertexBatchD3D9OnMainThread(MainThreadRequest* request);
// Makes room for `count` untextured-or-current-kind 2-D vertices of
// primitive type `type`: the pending ones are drawn first when the batch
// holds 3-D vertices, another type, or would reach its capacity. The write
// address, or null without a device or for a count the buffer cannot hold.
void* ReserveBatchVerticesD3D9(int count, int type);
// Binds a vertex type for a draw: the built-in 2-D vertex shader and the
// type's declaration when the 2-D shader path applies, else the type's
// vertex format. 0, -1 for a type outside 0..9 or without a device.
int SetVertexTypeD3D9(int type);
// The texture kind (0 untextured, 1 textured, 2 blend-textured) of the
// vertices appended next: pending vertices of another kind are drawn first.
// 0, -1 for a kind outside 0..2.
int UseBatchTextureKindD3D9(int kind);
// BeginSceneD3D9 (declared with the back end's start in MdGraphicsD3D9.h)
// is defined here: it opens a scene when none is open and forgets the last
// preparation, so the next draw prepares the device again.
// Recomputes DrawColorWordD3D9 from the draw settings. 0.
int ApplyDrawColorStateD3D9();

// ---- primitives -----------------------------------------------------------------
// All return 0, -1 without a device, and as each says.

// xMinusOne / yMinusOne (any non-zero value counts) pull the right / lower
// half in by one pixel. -1 when the scratch memory cannot grow (a filled
// shape's row table logs its failure).
int DrawCircleD3D9(int x, int y, int r, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne);
// Thickness 1 or less: -1.
int DrawCircleThickD3D9(int x, int y, int r, std::uint32_t color, int thickness);
// A radius of 0: -1; negative radii count by their magnitude.
int DrawOvalD3D9(int x, int y, int rx, int ry, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne);
// Thickness 1 or less, a radius of 0, or radii the span table refuses: -1.
int DrawOvalThickD3D9(int x, int y, int rx, int ry, std::uint32_t color, int thickness);
// Corners in either order; cut to the draw area unless 2-D vertices are
// transformed by the shader; an empty box draws nothing (0).
int DrawFillBoxD3D9(int x1, int y1, int x2, int y2, std::uint32_t color);
// The outline through columns x1 and x2 - 1 and rows y1 and y2 - 1; a
// reversed axis is sorted.
int DrawBoxFrameD3D9(int x1, int y1, int x2, int y2, std::uint32_t color);
// Equal end points draw nothing (0).
int DrawLineD3D9(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawTriangleD3D9(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag);
int DrawQuadrangleD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       std::uint32_t color, int fillFlag);

// After the device was re-created or reset: drops the pending vertices and
// the bound texture and pushes every cached draw setting onto the device
// again (the viewport and scissor from the draw area). 0, -1 without a
// device.
int ReapplyDrawSettingsD3D9();

// Fills the front end's entries served here. 0.
int InstallDirect3D9Draw();

}  // namespace MdLib
