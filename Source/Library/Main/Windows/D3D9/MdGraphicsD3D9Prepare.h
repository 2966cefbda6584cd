// The Direct3D 9 back end's draw preparation: the recorders that keep the
// cache's copy of the shader- and stage-deciding draw settings, the
// preparation every drawing routine runs before it appends vertices, the
// preparation for drawing with the user's shaders, two routines that draw a
// caller's vertex array at once, and the per-setting entries the front end's
// dispatchers call. Everything goes through the state cache and
// ApplyBlendStagesD3D9.
//
// A graph drawn, bound as render target or used as blend graph comes with
// its tiles' textures and surfaces (MdGraphicsD3D9Texture, MdGraphicsD3D9Target).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "MdGraphics.h"
#include "MdGraphicsHwPrepareFlags.h"
#include "MdGraphicsResource.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "Win32D3D9.h"

namespace MdLib {

// The preparation flags of this back end, beside those both back ends
// share (DrawPrepareFlags, MdGraphicsHwPrepareFlags).
enum DrawPrepareFlagsD3D9 : std::uint32_t {
  DRAW_PREPARE_GOURAUD_D3D9 = 0x8,         // shade mode GOURAUD; without it FLAT
  DRAW_PREPARE_VERTEX_COLOR_D3D9 = 0x20,   // the vertex colour takes part
  DRAW_PREPARE_VERTEX_ALPHA_D3D9 = 0x40,   // the vertex alpha takes part
  DRAW_PREPARE_KEEP_SHADERS_D3D9 = 0x2000, // the bound shaders stay bound
};

// The FVF of each library vertex type 0..9.
extern const DWORD VertexTypeFvfD3D9[10];

// ---- recorders: 0 when unchanged, -1 without a device ------------------------

int SetDrawTextureD3D9(IDirect3DTexture9* texture);
int SetDrawBlendTextureD3D9(IDirect3DTexture9* texture, int width, int height);
// type 0: params[0] = ratio; type 1: params[0] = border position, params[1]
// = border range; type 2: none. Null params read as zeros.
int SetDrawBlendGraphParamD3D9(int type, const int* params);
int SetDrawBlendModeD3D9(int blendMode, const int customBlend[7], int textureAlphaTest, int textureHasAlpha);
int SetDrawAlphaTestD3D9(int func, int reference);
int SetDrawIgnoreColorD3D9(int flag);
int SetDrawUseVertexColorD3D9(int flag);
int SetDrawUseVertexAlphaD3D9(int flag);
int SetDrawKeepDestAlphaD3D9(int flag);

// ---- preparation and drawing ------------------------------------------------------

// Brings the device in line with the front end's settings for a draw with
// these flags.
int PrepareDrawStateD3D9(std::uint32_t flags);
// Runs PrepareDrawStateD3D9 when the cache or the front end says the state
// changed, or the flags differ from the last ones.
int PrepareDrawStateIfNeededD3D9(std::uint32_t flags);
// For drawing with the user's shaders: blend states from the front end, the
// user's textures on their stages, the vertex input and the user's pixel
// shader. `declarationIndex` < 0: none (a fixed 2-D or 3-D format). What
// binding the user's pixel shader answers.
int PrepareShaderDrawStateD3D9(std::uint32_t flags, int declarationIndex, int is2D, int areaFlag);

// The caller's vertices (28 bytes each: x, y, z, rhw, diffuse, u, v) drawn at
// once as `primitiveType` (1..6; any other type draws nothing). A graph
// without a plain texture to sample (none made, or a cube graph) and a
// shadow map without its texture answer -1. 0, -1 without a device or
// vertices.
// The preparation flags of a draw with the graph's texture: textured, with
// its alpha channel and its alpha test where the graph has them.
std::uint32_t GraphTextureFlagsD3D9(const GraphRecord* graph);
int DrawUserPrimitiveD3D9(const void* vertices, int vertexCount, int primitiveType, GraphRecord* graph,
                          std::uint32_t flags, int fitCoordinates, int is3D, int mirrorX, int mirrorY, int face,
                          int shadowMap);
int DrawPrimitiveWithGraphD3D9(const void* vertices, int vertexCount, int primitiveType, GraphRecord* graph,
                               std::uint32_t flags, int is3D, int face);
// The primitive count of `vertexCount` vertices of a primitive type (0 for a
// type outside 1..6 or a negative count).
int PrimitiveCountD3D9(int primitiveType, int vertexCount);

// The built-in 2-D vertex shader with the type's declaration where shaders
// and 2-D mode allow it and the type is not 5..8, else the type's FVF. -1 for
// a type outside 0..9.
int SetupBaseVertexFormatD3D9(int vertexType);

// ---- platform entries ------------------------------------------------------------------

int SetLightEnableHwD3D9(int index, int flag);
int SetLightHwD3D9(int index, const LightParams* light);
// A graph with a plain texture becomes the blend texture with its type and
// parameters; a null graph, or one without such a texture, clears the blend
// texture and the front end's blend graph instead. 0, -1 without a device.
int SetBlendGraphD3D9(GraphRecord* graph, int type, const int* params);
int UploadAddColorConstantD3D9();
int ApplyDrawAreaD3D9();
int UploadCombinedMatrixD3D9();
int SetDrawModeHwD3D9(int mode);
int SetRenderTargetSlotD3D9(GraphRecord* newGraph, GraphRecord* oldGraph, ShadowMapRecord* shadowMap);
int AfterDrawScreenChangeD3D9(int target);
int CheckRenderTargetGraphD3D9(GraphRecord* graph);
int SetFogColorHwD3D9(std::uint32_t color);
int SetFogEnableHwD3D9(int flag);
int SetFogVertexModeHwD3D9(int mode);
int SetFogStartEndHwD3D9(float start, float end);
int SetMaxAnisotropyHwD3D9(int value);
int BindGraphAsRenderTargetD3D9(int index, int handle, int face);
int SetTextureAddressUVHwD3D9(int modeU, int modeV, int stage);
int SetTextureTransformHwD3D9(int useFlag, const float* matrix4x4, int stage);
int SetViewMatrixHwD3D9(const float* matrix4x4);
int SelectDepthSurfaceD3D9();
int RefreshShaderUseIndexHwD3D9();
int InvalidateShaderStateD3D9();
int SyncFogEnableD3D9();
int ReapplyDeviceDrawStateD3D9();

// Fills the back-end entries served here. InstallDirect3D9 calls it. 0.
int InstallDirect3D9Prepare();

}  // namespace MdLib
