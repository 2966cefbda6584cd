// The Direct3D 9 side of the model back-end operations that need no vertex
// format: the device state a model draw starts from, and the release of the
// vertex buffers and per-list memory of bases and models. The mesh drawing
// and the shape refresh are entries of the same table that this file leaves
// empty; the vertex-buffer set-up (MdModelVertexBuffer.cpp) is installed
// beside the small entries.
//
// A model draw changes what the 2-D drawing relies on (transforms, fill
// mode, shade mode, filters), so its start also marks the back end's 2-D
// draw settings as unknown: the next 2-D draw puts its own back.
//
// Main thread only.
#pragma once

#include "MdModel.h"

namespace MdLib {

// Readies the device for the meshes of one model. 0; -1 for a null model.
int MV1BeginModelDrawD3D9(Model* model);
// Frees the list's CPU vertex array for fixed-function drawing and its
// second per-API block. 0; -1 for a null list.
int MV1ReleaseTriangleListMemoryD3D9(ModelBaseTriangleList* list);
// Releases every vertex and index buffer of the base and the per-list vertex
// buffers of its models. 0; -1 for a bad handle.
int MV1ReleaseModelBaseVertexBuffersD3D9(int baseHandle);
// Releases the model's per-list vertex buffers. 0; -1 for a bad handle.
int MV1ReleaseModelVertexBuffersD3D9(int modelHandle);

// Fills the small entries of Direct3D9ModelBackEnd. InstallDirect3D9 calls it. 0.
int InstallDirect3D9Model();

}  // namespace MdLib
