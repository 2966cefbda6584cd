// The Direct3D 9 back end's device-state cache: one record of everything the
// back end last told the device, so that drawing code never calls the
// device's state methods itself. A cached setter compares the new value with
// the recorded one; only on a real change does it flush the pending vertex
// batch and model draw (so queued vertices are drawn with the state they
// were queued under), call the device and record the value. The same state
// serves the fixed pipeline and the built-in shaders: setters whose value a
// shader reads also write it into the shader-constant store.
//
// The force switch (`forceApply`) makes every setter write its value to the
// device even when unchanged, without flushing: that is how the whole state
// is pushed onto a new or reset device.
//
// Main thread only; no lock.
#pragma once

#include <cstdint>

#include "Win32D3D9.h"

namespace MdLib {

inline constexpr int D3D9_STAGE_NUM = 16;          // texture stages and samplers the cache keeps
inline constexpr int D3D9_CACHED_LIGHT_NUM = 256;
inline constexpr int D3D9_RENDER_TARGET_NUM = 8;

// One texture stage as a blend description or the cache holds it: -1 in a
// field (16-bit fields: 0xFFFF read as -1) leaves the device value as it is.
struct D3D9StageRecord {
  void* texture;          // a texture object, or in a caller's description a Graph/ShadowMap handle
  std::int32_t texCoordIndex;
  std::int32_t resultToTemp;
  std::int16_t alphaArg1, alphaArg2, alphaOp;
  std::int16_t colorArg1, colorArg2, colorOp;
};

struct D3D9StateCache {
  // Control.
  int forceApply;
  int stateDirty;
  std::uint32_t lastPrepareFlags;

  // The draw settings as the draw preparation last handed them over.
  int drawTextureHasAlpha;
  int drawTextureAlphaTest;
  int drawAlphaTestFunc;  // -1: the default
  int drawAlphaTestRef;
  int drawBlendMode;
  int drawCustomBlend[7];
  int drawBlendSettingsChanged;
  int drawTextureChanged;
  int drawKeepDestAlpha;
  int drawIgnoreColor;
  int drawUseVertexColor;
  int drawUseVertexAlpha;
  int blendGraphType;
  int blendGraphParam;
  int blendGraphBorderParam;
  int blendGraphBorderRange;
  int blendTextureWidth, blendTextureHeight;
  float blendTextureInvWidth, blendTextureInvHeight;
  IDirect3DTexture9* drawTexture;
  IDirect3DTexture9* blendTexture;

  // Blend and alpha render states as last written.
  int alphaTestEnable;
  int alphaRef;
  int alphaFunc;
  int alphaBlendEnable;
  int separateAlphaBlendEnable;
  std::uint32_t textureFactor;  // ARGB
  int srcBlend, destBlend, blendOp;
  int srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  int stagesInUse;
  D3D9StageRecord stages[D3D9_STAGE_NUM];
  float textureFactorColor[4];  // blue, green, red, alpha / 255 (pixel float register 5)

  // Other device state.
  int cullMode;        // library 0 none, 1, 2
  int depthBias;
  int drawModeD3D9;    // library draw mode 0..2, 3 after per-stage filter changes
  int fillMode, shadeMode;
  int fogEnable, fogMode;
  std::uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;
  float ambientColor[4];  // r, g, b, a / 255
  int lightEnable[D3D9_CACHED_LIGHT_NUM];
  int highestLight;        // -1: none enabled
  D3DLIGHT9 lights[D3D9_CACHED_LIGHT_NUM];
  int lightingEnable, specularEnable;
  D3DMATERIAL9 material;
  float materialExtra[4];
  int diffuseFromVertex, specularFromVertex;
  int maxAnisotropyAll;    // -1 after a per-stage change
  int maxAnisotropy[D3D9_STAGE_NUM];
  int magFilter[D3D9_STAGE_NUM], minFilter[D3D9_STAGE_NUM], mipFilter[D3D9_STAGE_NUM];
  int addressU[D3D9_STAGE_NUM], addressV[D3D9_STAGE_NUM], addressW[D3D9_STAGE_NUM];
  int texTransformFlags[D3D9_STAGE_NUM];
  D3DMATRIX texTransform[D3D9_STAGE_NUM];
  RECT scissorRect;
  D3DVIEWPORT9 viewportD3D9;
  int zEnable, zFunc, zWriteEnable;
  IDirect3DSurface9* renderTargetSurface[D3D9_RENDER_TARGET_NUM];

  // Pipeline bindings.
  DWORD fvf;
  IDirect3DVertexDeclaration9* vertexDeclaration;
  IDirect3DVertexShader9* vertexShader;
  IDirect3DPixelShader9* pixelShader;
  int vsIsLibraryShader, psIsLibraryShader;
  IDirect3DIndexBuffer9* indexBufferD3D9;
  IDirect3DVertexBuffer9* vertexBufferD3D9;
  UINT vertexStrideD3D9;
};
extern D3D9StateCache D3D9State;

// ---- cached setters ---------------------------------------------------------------
// Each returns at once without a device (0, or -1 where noted), returns 0
// when the value equals the cached one and `forceApply` is 0, and otherwise
// flushes (FlushDrawBatch; not under `forceApply`), calls the device, records
// the value, writes the shader-constant registers the value feeds and sets
// `stateDirty`. A device call that fails leaves the old cached value and
// answers -1.

int SetCachedZEnableD3D9(int value);          // -1 without a device
int SetCachedZWriteEnableD3D9(int flag);      // -1 without a device
int SetCachedZFuncD3D9(int func);             // D3DCMPFUNC; -1 without a device
int SetCachedDepthBiasD3D9(int bias);         // -1 without a device
int SetCachedFillModeD3D9(int mode);          // D3DFILLMODE; -1 without a device
int SetCachedShadeModeD3D9(int mode);         // D3DSHADEMODE
int SetCachedCullModeD3D9(int mode);          // library 0 none, 1 CCW, 2 CW
int SetCachedLightingEnableD3D9(int flag);
int SetCachedSpecularEnableD3D9(int flag);
int SetCachedDiffuseSourceD3D9(int fromVertex);
int SetCachedSpecularSourceD3D9(int fromVertex);
int SetCachedAmbientD3D9(std::uint32_t argb);
// The cached ambient colour packed as SetCachedAmbientD3D9 took it.
std::uint32_t CachedAmbientArgbD3D9();
int SetCachedFogEnableD3D9(int flag);
int SetCachedFogVertexModeD3D9(int mode);     // D3DFOGMODE
int SetCachedFogColorD3D9(std::uint32_t rgb);
int SetCachedFogDensityD3D9(float density);
int SetCachedFogStartEndD3D9(float start, float end);
int SetCachedLightEnableD3D9(int index, int flag);
int SetCachedLightD3D9(int index, const D3DLIGHT9* light);
// `extra`: the front end's four extra material values (null: zeros).
int SetCachedMaterialD3D9(const D3DMATERIAL9* material, const float* extra = nullptr);
int SetCachedDrawModeD3D9(int mode);          // library draw mode 0..2; -1 without a device or for others
int SetCachedSamplerFilterD3D9(int stage, int kind, int filter);  // kind 16 MAG, 17 MIN, 18 MIP
int SetCachedMaxAnisotropyD3D9(int value, int stage);             // stage < 0: all
int SetCachedTextureAddressUD3D9(int mode, int stage);            // stage -1: all
int SetCachedTextureAddressVD3D9(int mode, int stage);
int SetCachedTextureAddressWD3D9(int mode, int stage);
int SetCachedTextureAddressD3D9(int mode, int stage);
int SetCachedTextureAddressUVWD3D9(int u, int v, int w, int stage);
int SetCachedTextureTransformD3D9(int use, const D3DMATRIX* matrix, int stage);  // stage -1: all
int SetCachedScissorRectD3D9(const RECT* rect);                    // -1 without a device
int SetCachedViewportD3D9(const D3DVIEWPORT9* viewport);           // -1 without a device
int SetViewportRectD3D9(int left, int top, int right, int bottom);
int SetCachedRenderTargetD3D9(IDirect3DSurface9* surface, int index);  // -1 without a device or index > 7
// The front end's view and world matrices (row-major 4 x 4): no comparison
// and no flush. 0.
int SetViewMatrixD3D9(const float* matrix4x4);
int SetWorldMatrixD3D9(const float* matrix4x4);
int SetCachedFvfD3D9(DWORD fvf);                                     // -1 without a device
int SetCachedVertexDeclD3D9(IDirect3DVertexDeclaration9* declaration);  // -1 without a device
int SetCachedVertexDeclByIndexD3D9(int tangent, int skinning, int texCoords);
int SetCachedVertexShaderD3D9(IDirect3DVertexShader9* shader, int isLibraryShader);
int SetCachedPixelShaderD3D9(IDirect3DPixelShader9* shader, int isLibraryShader);
int ResetCachedVertexShaderD3D9(int onlyUser);
int ResetCachedPixelShaderD3D9(int onlyUser);
int SetVertexShaderByHandleD3D9(int shaderHandle);
int SetPixelShaderByHandleD3D9(int shaderHandle);
int SetCachedIndexBufferD3D9(IDirect3DIndexBuffer9* buffer);
int SetCachedVertexBufferD3D9(IDirect3DVertexBuffer9* buffer, UINT stride);
int ResetTexCoordIndicesD3D9();
// Sends the light-dependent ambient terms of the enabled lights and the
// global ambient to the shader-constant store.
int UpdateLightingConstantsD3D9();
// The base render states every draw starts from. -1 without a device.
int ApplyBaseRenderStatesD3D9();
// Pushes the whole cache into a new or reset device. 0.
int ReapplyDeviceStatesD3D9();

// The start-up defaults: every stage's address modes from the front end
// (unset ones clamp) and the filters of the cached draw mode, the vertex
// texture samplers, the starting render states, then a cache reset to those
// values with the device's material, draw mode 3, the whole screen as the
// viewport and the back buffer as target 0. -1 without a device.
int SetDefaultDeviceStatesD3D9();
// Drops the cache's pointers to device objects (textures, targets, shaders,
// declaration, buffers) when the device that owned them ends. 0.
int ForgetD3D9StateObjects();

// Fills the entries this cache serves: the shader use-index source and the
// back end's view, world and lighting entries. InstallDirect3D9 calls it. 0.
int InstallD3D9State();

}  // namespace MdLib
