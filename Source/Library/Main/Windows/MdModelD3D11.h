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

#include "MdGraphicsD3D11Shader.h"
#include "MdModel.h"
#include "MdModelD3D11ShaderLayout.h"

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

// ---- shaders: the model shader set and the model input layouts (MdModelD3D11Shader.cpp) ----

// The unpacked model set: code number n of the layout in Code[n]. Unpacked
// on first use under the Graph handle type's lock (loading threads reach
// it), freed by TerminateGraphicsD3D11.
struct ModelShaderCodeD3D11Info {
  int Decoded;   // the blob's text was turned into its LZ stream (once per process)
  int Setup;
  void* Image;
  ShaderCodeEntryD3D11 Code[MODEL_SHADER_CODE_NUM];
};
extern ModelShaderCodeD3D11Info ModelShaderCodeD3D11;

// The shader objects of the model tables, every slot null until a draw
// first asks for it; the outline pass's pixel shaders are the unlit
// table's T2 = 0 entries. Released by ReleaseShaderObjectsD3D11.
extern ID3D11PixelShader* ModelPSSpecialModeD3D11[2];
extern ID3D11VertexShader* ModelVSPixelLightD3D11[48];
extern ID3D11PixelShader* ModelPSPixelLightToon1D3D11[192];
extern ID3D11PixelShader* ModelPSPixelLightToon2D3D11[72];
extern ID3D11PixelShader* ModelPSPixelLightD3D11[240];
extern ID3D11PixelShader* ModelPSSpecialD3D11[18];
extern ID3D11VertexShader* ModelVSShadowD3D11[6];
extern ID3D11VertexShader* ModelVSNoLightD3D11[24];
extern ID3D11VertexShader* ModelVSOutlineShadowD3D11[6];
extern ID3D11VertexShader* ModelVSOutlineD3D11[24];
extern ID3D11VertexShader* ModelVSVertexLightD3D11[960];
extern ID3D11PixelShader* ModelPSShadowToon2D3D11[12];
extern ID3D11PixelShader* ModelPSNoLightToon2D3D11[12];
extern ID3D11PixelShader* ModelPSShadowD3D11[2];
extern ID3D11PixelShader* ModelPSShadowToon1D3D11[4];
extern ID3D11PixelShader* ModelPSNoLightToon1D3D11[4];
extern ID3D11PixelShader* ModelPSNoLightD3D11[10];
extern ID3D11PixelShader* ModelPSVertexLightToon1D3D11[320];
extern ID3D11PixelShader* ModelPSVertexLightToon2D3D11[120];
extern ID3D11PixelShader* ModelPSVertexLightD3D11[400];

// Unpacks the model set once. 1, or 0 when it cannot be unpacked.
int SetupModelShaderCodeD3D11();
// Frees the model code. 1, also when nothing was unpacked.
int TerminateModelShaderCodeD3D11();

// The object slot of entry `index` of a table, with its code entry; null
// for an index outside the table or a table of the other stage.
ID3D11VertexShader** ModelVertexShaderSlotD3D11(ModelShaderTableD3D11 table, int index,
                                                const ShaderCodeEntryD3D11** entry);
ID3D11PixelShader** ModelPixelShaderSlotD3D11(ModelShaderTableD3D11 table, int index,
                                              const ShaderCodeEntryD3D11** entry);
// The shader object of an entry, made from its code when still missing
// (the code is unpacked first when needed). Null without a device, for a
// bad table or index, for an empty entry or when the device refuses the
// code; the caller logs its own message.
ID3D11VertexShader* GetModelVertexShaderD3D11(ModelShaderTableD3D11 table, int index);
ID3D11PixelShader* GetModelPixelShaderD3D11(ModelShaderTableD3D11 table, int index);
// Releases every model shader object (ReleaseShaderObjectsD3D11 calls it
// after the Normal3D objects, with the shaders already unbound). 0.
int ReleaseModelShaderObjectsD3D11();

// The input layouts of the model vertex format, [skinning kind][bump]
// (skinning kind = vertex type 0..2), each made on first use and kept until
// the device ends.
constexpr int MODEL_INPUT_ELEMENT_MAX = 12;
extern ID3D11InputLayout* ModelInputLayouts[3][2];
// The element table of a layout into `elements` (room for
// MODEL_INPUT_ELEMENT_MAX); the element count, or 0 for arguments out of
// range.
int ModelInputElementsD3D11(int skinningKind, int bump, D3D11_INPUT_ELEMENT_DESC* elements);
// Makes ModelInputLayouts[skinningKind][bump] unless it exists, with the
// per-vertex-lit vertex shader of that vertex type and bump (S, F, K 0) as
// its signature, made first when missing. 0; -1 without a device, for
// arguments out of range, when the code cannot be unpacked, when that
// shader cannot be made (logged) or when the device refuses the layout.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinningKind);
// Releases all six. 0.
int TerminateModelInputLayoutsD3D11();

// Written at build time by tools/shaders with the other blobs.
extern char ModelShaderBlobD3D11[];
extern const std::size_t ModelShaderBlobD3D11Size;

}  // namespace MdLib
