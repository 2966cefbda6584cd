// The Direct3D 11 side of the model back-end operations that need no vertex
// format: the device state a model draw starts from and the world matrix it
// ends with, the release of the vertex buffers and per-list memory of bases
// and models, and the end of the module-wide work buffer. The mesh drawing,
// the shape refresh and the vertex-buffer set-up are entries of the same
// table that this file leaves empty.
//
// Main thread only.
#pragma once

#include <cstddef>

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

// Fills the small entries of Direct3D11ModelBackEnd. InstallDirect3D11 calls it. 0.
int InstallDirect3D11Model();

}  // namespace MdLib
