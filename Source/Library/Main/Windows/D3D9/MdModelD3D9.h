// The Direct3D 9 side of the model back-end operations that need no vertex
// format: the device state a model draw starts from, and the release of the
// vertex buffers and per-list memory of bases and models. The mesh drawing
// (MdModelD3D9Draw.cpp) and the vertex-buffer set-up (MdModelVertexBuffer.cpp)
// are installed beside the small entries; the shape refresh is an entry of
// the same table that this file leaves empty.
//
// A model draw changes what the 2-D drawing relies on (transforms, fill
// mode, shade mode, filters), so its start also marks the back end's 2-D
// draw settings as unknown: the next 2-D draw puts its own back.
//
// Main thread only.
#pragma once

#include "D3D9/MdGraphicsD3D9Blend.h"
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

// ---- mesh set-up: material, blend, texture stages, CPU vertices and toon
// lighting (MdModelD3D9Setup.cpp) ----
//
// The mesh draw passes one blend description per mesh: the material calls
// fill its header, the stage calls its stages and stage count. The four
// model-shader indexes are running sums: the draw starts them from its own
// axes and the material adds the material's.

// Material, cull, additive colour, the blend description's header, the
// specular switch and material sources, lighting, and the material's part
// of the four indexes (vertex, per-vertex-lit pixel, per-pixel-lit vertex,
// per-pixel-lit pixel). *specular receives the specular switch. 1 to draw;
// 0 for a mesh whose diffuse alpha comes to nothing (or null arguments).
int MV1SetupMaterialD3D9(int* vertexIndex, int* pixelIndex, int* pixelLightVertexIndex, int* pixelLightPixelIndex,
                         D3D9BlendDescription* blend, const ModelMesh* mesh, int* specular);
// The mesh's textures and stages: useShader 1 for the model shaders, 0 for
// the fixed pipeline. The base is not read. 0; -1 for null arguments.
int MV1SetupTextureStagesD3D9(const ModelBase* base, D3D9BlendDescription* blend, const ModelMesh* mesh,
                              int useShader, int specular);
// The stages of a draw with no material texture (the outline pass).
int MV1SetupPlainStagesD3D9(const ModelBase* base, D3D9BlendDescription* blend, const ModelMesh* mesh, int useShader);
// The outline pass's material and blend header; the lighting-off call's result.
int MV1SetupOutlineMaterialD3D9(D3D9BlendDescription* blend, const ModelMesh* mesh, float outlineWidth);
// The list's CPU vertex array for the fixed pipeline (apiBlock[0], stride
// in cpuVertexStride = (texture sets + 4) x 16), made once: position,
// normal, diffuse and specular colour (D3DCOLOR), then sets + 2 groups of 4
// floats (FVF: XYZ, NORMAL, DIFFUSE, SPECULAR, that many TEXCOORDSIZE4
// sets). Group 0 is the mesh's set 0; for toon lists group 1 holds the
// diffuse gradation and group 2 the specular gradation (toon 1) or the
// sphere coordinates (toon 2), written by the CPU lighting, and the mesh's
// further sets follow; other lists keep set k in group k. Only rigid lists
// get their positions and normals here; skinning writes the others'. true
// when the array exists or was made; false for records it cannot read or a
// failed allocation.
bool MV1BuildFixedVertexArrayD3D9(ModelBaseTriangleList* list);
// The list's outline positions (apiBlock[1], 16-byte records (x, y, z, 1)
// from the first 16-byte boundary, room for vertex count + 1): for rigid
// lists position + normal x the base material's outline width; skinned
// lists get the room only. true when they exist or were made.
bool MV1BuildOutlinePositionsD3D9(ModelBaseTriangleList* list);
// Lights a toon mesh's CPU vertices with the device lights for the fixed
// pipeline: colours and gradation (and sphere) coordinates. world: the
// normals' transform (normalised again when `normalise`), or null when the
// vertices are already in world space. 0.
int MV1LightVerticesOnCpuD3D9(const ModelMesh* mesh, ModelBaseTriangleList* list, int normalise, const Mat4F* world);
// The colour scaled so that its largest component is 1; (1, 1, 1) for a
// colour without hue or without brightness.
void MV1MaxBrightnessRGB(float r, float g, float b, float* outR, float* outG, float* outB);

// ---- mesh drawing (MdModelD3D9Draw.cpp) ----

// Draws the mesh's lists (all for -1, else only that one, in both passes):
// from the base's buffers with the model shaders where both exist, else
// from the CPU vertex arrays on the fixed pipeline; then the toon outline.
void MV1DrawMeshD3D9(ModelMesh* mesh, int triangleList);
// Blends the skin records of a list of four, eight or free weights (from
// the first 16-byte boundary of `positions`, at `positionStride`) with the
// frame's bone matrices into the positions and normals of the list's CPU
// vertex array (apiBlock[0], made first); the positions come from
// `shapePositions` instead when given (one per vertex). A vertex whose
// first weight is 1 takes that bone alone; normals are not normalised
// again. *nonUnitScale (may be null) becomes 1 when some bone the list can
// name has a 3 x 3 row whose squared length lies outside [0.999, 1.001]. 0;
// -1 for a rigid list, a record too short for its pairs, no CPU vertex
// array, or a bone outside its table (the vertices are then partly written).
int MV1SkinOnCpuD3D9(const ModelFrame* frame, ModelBaseTriangleList* list, const Vec3F* shapePositions,
                     int* nonUnitScale);

// Fills the small entries of Direct3D9ModelBackEnd. InstallDirect3D9 calls it. 0.
int InstallDirect3D9Model();

}  // namespace MdLib
