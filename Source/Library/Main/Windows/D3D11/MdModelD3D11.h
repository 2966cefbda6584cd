// The Direct3D 11 side of the model back-end operations that need no vertex
// format: the device state a model draw starts from and the world matrix it
// ends with, the release of the vertex buffers and per-list memory of bases
// and models, and the end of the module-wide work buffer; the installer
// fills the table with these, the mesh drawing (MdModelD3D11Draw.cpp) and
// the vertex-buffer set-up (MdModelVertexBuffer.cpp) and the shape refresh
// (MdModelShape.cpp).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdModelD3D11ShaderLayout.h"
#include "MdModel.h"
#include "Win32D3D11.h"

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

// ---- mesh set-up: views, matrices, textures, material, CPU skinning ----------
// (MdModelD3D11Setup.cpp) Each works on the state cache; nothing here draws.

// The shader view of the graph's first tile; null for a bad handle or a
// graph without a texture.
ID3D11ShaderResourceView* MV1GraphTextureViewD3D11(int graph);
// The white graph's view, making the white and black graphs first when the
// white one is missing; null when it cannot be made.
ID3D11ShaderResourceView* MV1WhiteTextureViewD3D11();
// The view of the texture's effective graph: the user's graph when set,
// else the replacement, else the base texture's (its alpha-image graph
// when the alpha comes from a separate image). Null when none resolves.
ID3D11ShaderResourceView* MV1ModelTextureViewD3D11(const ModelTexture* texture);

// Writes a mesh's world into vertex constants 44..55. matrix is a Mat3x4D
// while the double-precision matrix flag is set, else a Mat3x4F. In double
// precision without shadowMap the world is multiplied by the view in
// doubles and the device's view becomes the identity, so that a mesh far
// from the origin keeps its precision near the camera. 0; -1 for a null
// matrix or without a device.
int MV1SetWorldMatrixD3D11(const void* matrix, int shadowMap);
// Writes the list's bone matrices, in its bone order, into the local matrix
// constants (12 floats each); in double precision without shadowMap each
// is multiplied by the view first, as the world above. 0; -1 for null
// arguments, more bones than the constants hold, a bone outside the frame's
// table, or without a device.
int MV1SetSkinMatricesD3D11(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadowMap);
// Chooses the pixel-shader textures and samplers of the mesh and binds
// them; the result of the binding (-1 for a null mesh).
int MV1SetupTexturesD3D11(const ModelMesh* mesh);
// Material, cull, factor and add colour, blend and specular of the mesh. 1
// to draw; 0 to skip a mesh whose diffuse alpha comes to nothing, decided
// before any state is touched (also for a null mesh).
int MV1SetupMaterialD3D11(const ModelMesh* mesh);
// The outline pass's material: the outline colour, width, front culling,
// no specular. 0; -1 for a null mesh.
int MV1SetupOutlineMaterialD3D11(const ModelMesh* mesh, float outlineWidth);
// Skins a free-weight list on the CPU into its per-model copy (allocated at
// first use, in the rigid vertex layout) and uploads the list's range of
// its vertex buffer; a list already skinned in this mesh draw is left as
// it is. 0; -1 when the copy cannot be allocated or the list names a bone
// the frame lacks.
int MV1SkinOnCpuD3D11(const ModelBaseFrame* baseFrame, const ModelBaseTriangleList* list, const ModelFrame* frame,
                      ModelTriangleList* instance);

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

// ---- shader choice: which model programs draw a triangle list (MdModelD3D11Draw.cpp) ----

// The back end's own switch to per-pixel lighting with three or fewer
// lights; cleared when a device is created.
extern int ModelPixelLightingD3D11;

// One chosen program: its table and its entry there.
struct ModelShaderPickD3D11 {
  ModelShaderTableD3D11 table;
  int index;
};
// The programs of one draw: the first pair, and the per-pixel or special
// pair when one applies (hasSecond).
struct ModelShaderChoiceD3D11 {
  ModelShaderPickD3D11 vertex, pixel;
  int hasSecond;
  ModelShaderPickD3D11 secondVertex, secondPixel;
  int bump;           // B, also the input layout's
  int vertexKind;     // V, also the input layout's
  int customAlpha;    // A
};
// Works the choice out of the mesh and the device state: vertex type 0..3
// (3, skinned on the CPU, draws as 0), outline pass 0 or 1. Lights count
// only from slot 0 up to the first disabled one (or one of no known kind),
// because the per-pixel programs light the first N slots: the front end
// hands the device its enabled lights from slot 0 on. Touches nothing. 0;
// -1 (logged) for a null mesh or material, a vertex type, material type or
// second-texture blend type out of range.
int MV1ChooseShaderD3D11(const ModelMesh* mesh, int vertexType, int outline, ModelShaderChoiceD3D11* choice);
// Sets the alpha-test reference (and for a custom test the material's
// comparison), then binds the chosen programs (the per-pixel pair when more
// than three lights are on or the switch above is set and both its entries
// exist; the special pair in the special shading mode), making each on
// first use, and the input layout of (B, V). 1; 0
// when the choice fails, the model code cannot be unpacked, or a program
// or the layout cannot be made (logged).
int MV1SetupShaderD3D11(const ModelMesh* mesh, int vertexType, int outline);

// ---- mesh drawing (MdModelD3D11Draw.cpp) ----

// Draws the mesh's lists (all for -1, else only that one, in both passes)
// with the model programs, then its toon outline. Nothing without a device,
// for a mesh whose material draws nothing, or for a list without buffers.
void MV1DrawMeshD3D11(ModelMesh* mesh, int triangleList);

// Written at build time by tools/shaders with the other blobs.
extern char ModelShaderBlobD3D11[];
extern const std::size_t ModelShaderBlobD3D11Size;

}  // namespace MdLib
