// The Direct3D 11 side of the model back-end operations that need no vertex
// format: the device state a model draw starts from and the world matrix it
// ends with, the release of the vertex buffers and per-list memory of bases
// and models, and the end of the module-wide work buffer. The mesh drawing
// and the shape refresh are entries of the same table that this file leaves
// empty; the vertex-buffer set-up (MdModelVertexBuffer.cpp) is installed
// beside the small entries.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdModel.h"

namespace MdLib {

// Scratch memory of the model back end, grown on demand by the shape
// refresh (which needs room for a whole list's skinned positions) and kept
// until the model module ends, so that a steady frame allocates nothing.
struct ModelWorkBufferD3D11 {
  void* data;
  std::size_t size;  // bytes
};
extern ModelWorkBufferD3D11 ModelWorkD3D11;

// Readies the device state cache for the meshes of one model. 0; -1 for a
// null model.
int MV1BeginModelDrawD3D11(Model* model);
// Puts the front end's world matrix back into the vertex constants, where
// the meshes wrote their own. 0.
int MV1EndModelDrawD3D11();
// Frees the list's second per-API block (the first is Direct3D 9's). 0; -1
// for a null list.
int MV1ReleaseTriangleListMemoryD3D11(ModelBaseTriangleList* list);
// Releases every vertex and index buffer of the base and the per-list
// buffers of its models. 0; -1 for a bad handle.
int MV1ReleaseModelBaseVertexBuffersD3D11(int baseHandle);
// Frees the model's per-list CPU copies and releases their buffers. 0; -1
// for a bad handle.
int MV1ReleaseModelVertexBuffersD3D11(int modelHandle);
// Frees the work buffer. 0.
int MV1TerminateModelBackEndD3D11();

// ---- vertex format and the common work buffer (MdModelD3D11Vertex.cpp) ----

// Makes the work buffer hold at least `bytes`: a smaller one is freed and
// replaced by one with 16 KB of slack (rounded up to 16 bytes), so that it
// grows seldom. 0; -1 for a negative size or a failed allocation (logged;
// the buffer is then empty).
int MV1SetupCommonBufferD3D11(int bytes);
// Bytes of one model vertex: 64 rigid (and CPU-skinned, type 3), 84 up to
// four bones, 104 up to eight; 24 more with tangents (bump). -1 for a type
// outside 0..3.
int MV1VertexSizeD3D11(int bump, int vertexType);
// Writes one model vertex at `cursor` and answers the byte after it. The
// layout: position, normal (3 floats each), diffuse and specular colour
// (D3DCOLOR in, red and blue exchanged out), two texture sets of four floats
// (u, v, 1, 1; a null set gives u = v = 0); then the groups passed: tangent
// and binormal (3 floats each), bones 0-3 with weights 0-3, bones 4-7 with
// weights 4-7 (each bone as one byte, its number times 3: the first row of
// its matrix in the skinning constants). Absent groups take no room.
std::uint8_t* MV1WriteVertexD3D11(std::uint8_t* cursor, const Vec3F& position, const Vec3F& normal,
                                  const std::uint8_t diffuse[4], const std::uint8_t specular[4],
                                  const float* coords0, const float* coords1, const Vec3F* tangent,
                                  const Vec3F* binormal, const std::int32_t* bones0, const float* weights0,
                                  const std::int32_t* bones1, const float* weights1);

// Fills the small entries of Direct3D11ModelBackEnd. InstallDirect3D11 calls it. 0.
int InstallDirect3D11Model();

}  // namespace MdLib
