// The Direct3D 11 back end's draw preparation: its own copy of the settings
// that decide the pixel shader (texture, blend texture, blend graph, blend
// mode, alpha test and a few shader flags), the recorders that keep it, and
// the preparation every drawing routine runs before it appends vertices.
//
// The preparation pushes the front end's draw settings through the cached
// setters of the state cache, each only on a real change; when the texture
// or a shader-deciding setting changed it chooses the pixel shader, its
// textures and its constants from tables, never compiling or searching.
//
// Main thread only, with the state cache.
#pragma once

#include <cstdint>

#include "MdGraphics.h"
#include "MdGraphicsHwPrepareFlags.h"
#include "MdGraphicsResource.h"
#include "Win32D3D11.h"

namespace MdLib {

constexpr int D3D11_CUSTOM_BLEND_VALUE_NUM = 7;

// The back end's copy of the settings that decide the pixel shader.
struct D3D11DrawSettingsInfo {
  int drawBlendMode;                      // 0..32
  int drawCustomBlend[D3D11_CUSTOM_BLEND_VALUE_NUM];  // enable, src, dest, op, srcAlpha, destAlpha, opAlpha
  int drawTextureAlphaTest;
  int drawTextureHasAlpha;
  int drawAlphaTestFunc;                  // 1..8, -1 the default
  int drawAlphaTestRef;                   // 0..255
  int drawKeepDestAlpha;
  int drawIgnoreColor;
  int drawIgnoreTextureAlpha;
  int blendGraphType;                     // 0 crossfade, 1 wipe with a border, 2 the blend texture's own
  int blendGraphParam;                    // type 0: ratio 0..255
  int blendGraphBorderParam;              // type 1: border position 0..255, -1 none
  int blendGraphBorderRange;              // type 1: border range
  float blendTextureWidth, blendTextureHeight;
  float blendTextureInvWidth, blendTextureInvHeight;
  ID3D11Texture2D* drawTexture;
  ID3D11ShaderResourceView* drawTextureView;
  ID3D11Texture2D* blendTexture;
  ID3D11ShaderResourceView* blendTextureView;
  int drawBlendSettingsChanged;
  int drawTextureChanged;
  int alphaTestOn;
  int alphaTestNonDefault;                // the test compares with another function than GREATER
  int shaderTextureCount;                 // 0, 1 or 2 textures sampled by the chosen pixel shader
};
extern D3D11DrawSettingsInfo D3D11DrawSettings;

// The copy at its start values (no texture, blend graph type 0 with no
// border, blend mode 0, the default alpha test, one sampled texture). 0.
int ResetDrawSettingsD3D11();

// ---- recorders: 0, -1 without a device ------------------------------------

int SetDrawTextureD3D11(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int SetDrawBlendTextureD3D11(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width, int height);
// type 0: params[0] = ratio; type 1: params[0] = border position, params[1]
// = border range; type 2: no parameter.
int SetDrawBlendGraphParamD3D11(int type, const int* params);
int SetDrawBlendModeD3D11(int blendMode, const int customBlend[D3D11_CUSTOM_BLEND_VALUE_NUM], int textureAlphaTest,
                          int textureHasAlpha);
int SetDrawAlphaTestD3D11(int comparison, int reference);
int SetDrawKeepDestAlphaD3D11(int flag);
int SetDrawIgnoreColorD3D11(int flag);
int SetDrawIgnoreTextureAlphaD3D11(int flag);

// ---- preparation ---------------------------------------------------------------

// True while the device the drawing routines need exists.
bool HasDrawDeviceD3D11();
// The setter pattern's flush: the queued vertices and any held-back model
// draw go out with the settings they were made under.
void FlushPendingDrawsD3D11();
// Brings the device in line with the front end's draw settings for a draw
// with these flags.
void PrepareDrawStateD3D11(std::uint32_t flags);
// Chooses kind, pixel shader, textures and constants. 0, -1 without a device.
int ApplyDrawBlendSettingsD3D11();
// The packed vertex colour of the next draws from the draw bright, the blend
// parameter and the vertex colour order. 0.
int UpdateDrawDiffuseColorD3D11();
// The blend-mode row a draw with the recorded settings takes (3 reads row
// 16; 0 on a target with alpha reads 14, or 1 for a texture with alpha).
int EffectiveBlendRowD3D11();

// Chooses, makes on demand and binds the lit 3-D shaders. 0, -1 when the
// code cannot be unpacked or an object cannot be made.
int SetupNormal3DDrawD3D11();
// Binds the recorded draw texture again (a fresh device). 0.
int ReapplyDrawTextureD3D11();

// ---- platform entries of the front end's setting dispatchers ----------------

// Pixel base constants 16..18 = r/255, g/255, b/255, always after a flush.
// -1 without a device.
int UploadAddColorConstantD3D11(int red, int green, int blue);
// Viewport and screen-to-clip matrix of the front end's draw area. -1 without
// a device or for an empty area (the viewport stays).
int ApplyDrawAreaD3D11();
// The combined matrix from the front end's transforms and draw area.
int UploadCombinedMatrixD3D11();
int SetDrawModeHwD3D11(int mode);
int SetFogColorHwD3D11(std::uint32_t color);
int SetFogEnableHwD3D11(int flag);      // 0 without a device
int SetFogVertexModeHwD3D11(int mode);  // 0 without a device
int SetFogStartEndHwD3D11(float start, float end);
int InvalidateShaderStateD3D11();
// After a present: the cached device state forced onto the device again and
// the draw state prepared anew; pending vertices are drawn with it, not
// dropped. -1 without a device.
int ReapplyDeviceDrawStateD3D11();
int SetTextureAddressUVHwD3D11(int modeU, int modeV, int sampler);
int SetTextureTransformHwD3D11(int useFlag, const float* matrix4x4);
int SetViewMatrixHwD3D11(const float* matrix4x4);
int SetWorldMatrixHwD3D11(const float* matrix4x4);
// Loads the system function table when needed; draw target -4 (the front
// screen) gets the 32 ms refresh timer, any other target stops it. 0.
int AfterDrawScreenChangeD3D11(int target);

// Makes the draw-target graph (or shadow map, or the screen) render target
// 0 with the depth buffer that goes with it, after resolving the previous
// target's multisampled picture; records whether the target has alpha.
// -1 without a device.
int SetRenderTargetSlotD3D11(GraphRecord* newGraph, GraphRecord* oldGraph, ShadowMapRecord* newShadowMap);
// Binds a graph's face and mip level as render target `index`; a handle
// that is not a graph clears the slot. -1 without a device or shaders, or for
// a graph that cannot be drawn into (the target stays).
int BindGraphAsRenderTargetD3D11(int index, int handle, int face, int mip);

// The front end's blend graph: a texture graph becomes the blend texture
// (its first tile) with the type's parameters (type 0: params[0] = ratio;
// type 1: border position and range; type 2: none); none, or a graph in
// memory, clears the blend texture and the front end's blend graph. -1
// without a device.
int SetBlendGraphD3D11(GraphRecord* graph, int type, const int* params);
// What the front end calls after the draw colour, the blend mode or the
// alpha test changed: the packed vertex colour of the next draws. 0.
int ApplyDrawColorStateD3D11();
// The render-target view of a face and mip level of a drawable graph; null
// when the graph has no such view.
ID3D11RenderTargetView* GraphTargetViewD3D11(const GraphRecord* graph, int face, int mip);
// Render target 0 for a new draw target, in this order of preference: the
// shadow map, the draw-target graph's face and mip level, the raw view (with
// the texture behind it), the sub back buffer, the swap chain's buffer; the
// depth view, when given, is the depth buffer, else the one that goes with
// the target. The previous target's multisampled picture is resolved first.
// -1 without a device.
int SetRenderTargetWithDepthD3D11(GraphRecord* newGraph, GraphRecord* oldGraph, ShadowMapRecord* newShadowMap,
                                  ID3D11RenderTargetView* rawView, ID3D11DepthStencilView* depthView);

// Fills the state cache's and the batch's hook entries served here. 0.
int InstallDirect3D11Prepare();

}  // namespace MdLib
