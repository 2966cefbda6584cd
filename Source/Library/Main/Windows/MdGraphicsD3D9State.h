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

}  // namespace MdLib
