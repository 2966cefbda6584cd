// The Direct3D 11 back end's device-state cache: one record that holds all the
// pipeline state the back end has asked for, so that drawing code
// never talks to the context's state methods itself. A cached setter compares
// the new value with the recorded one; only on a real change does it flush the
// pending vertex batch and model draw (so queued vertices are drawn with the
// state they were queued under) and record the value.
//
// State objects are never made by the setters: a setter marks its group
// dirty, and CommitDeviceStatesD3D11, run just before each Draw, builds or
// looks up the objects. Objects made from the usual descriptions stay in
// lookup tables for the device's life, so a steady frame makes none. A
// creation that fails keeps its group dirty and the previous object bound:
// the next commit tries again, and the context never holds a released object.
//
// The force switch (`forceApply`) makes every setter treat its value as new,
// which is how the whole state is pushed onto a fresh device.
//
// Main thread only; no lock.
#pragma once

#include <cstdint>

#include "MdGraphicsResource.h"
#include "MdMath.h"
#include "Win32D3D11.h"

namespace MdLib {

constexpr int D3D11_VS_CONSTANT_SLOT_NUM = 14;
constexpr int D3D11_PS_CONSTANT_SLOT_NUM = 14;
constexpr int D3D11_PS_RESOURCE_SLOT_NUM = 128;
constexpr int D3D11_SAMPLER_SLOT_NUM = 16;
constexpr int D3D11_RENDER_TARGET_NUM = 8;
constexpr int D3D11_CACHED_LIGHT_NUM = 6;

constexpr int D3D11_RASTERIZER_TABLE_NUM = 64;
constexpr int D3D11_BLEND_MODE_NUM = 33;        // library blend modes 0..32
constexpr int D3D11_BLEND_MODE_CUSTOM = 32;
constexpr int D3D11_SAMPLER_FILTER_INDEX_NUM = 18;
constexpr int D3D11_SAMPLER_TABLE_NUM = D3D11_SAMPLER_FILTER_INDEX_NUM * 6 * 6 * 6 * 3;   // 11,664

// The material as the device light model takes it (68 bytes).
struct MaterialParamD3D11 {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};
static_assert(sizeof(MaterialParamD3D11) == 68, "the material record is 68 bytes");

// The nine blend parameters in the order they are compared and kept.
struct BlendParamsD3D11 {
  int mode;             // library blend mode 0..32, or -1 for the user description
  int enable;
  int src, dest, op;              // library factor and operation codes (mode 32)
  int srcAlpha, destAlpha, opAlpha;
  int keepDestAlpha;
};

struct D3D11StateCache {
  // Control.
  int forceApply;
  int stateDirty;
  std::uint32_t lastPrepareFlags;

  // Rasterizer group.
  D3D11_RASTERIZER_DESC rasterizerDesc;
  int rasterizerDirty;
  ID3D11RasterizerState* currentRasterizer;
  int currentRasterizerPrivate;
  ID3D11RasterizerState* rasterizerTable[D3D11_RASTERIZER_TABLE_NUM];

  // Depth-stencil group.
  D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
  int depthStencilDirty;
  ID3D11DepthStencilState* currentDepthStencil;
  int currentDepthStencilPrivate;
  ID3D11DepthStencilState* depthStencilTable[2][2][9];

  // Blend group.
  BlendParamsD3D11 blendParams;
  int blendDirty;
  D3D11_BLEND_DESC userBlendDesc;
  ID3D11BlendState* currentBlend;
  int currentBlendPrivate;
  ID3D11BlendState* blendTable[D3D11_BLEND_MODE_NUM][2];

  // Sampler group.
  D3D11_SAMPLER_DESC samplerDesc[D3D11_SAMPLER_SLOT_NUM];
  int samplerSlotDirty[D3D11_SAMPLER_SLOT_NUM];
  int anySamplerDirty;
  ID3D11SamplerState* boundSampler[D3D11_SAMPLER_SLOT_NUM];
  int boundSamplerPrivate[D3D11_SAMPLER_SLOT_NUM];
  ID3D11SamplerState* samplerTable[D3D11_SAMPLER_TABLE_NUM];
  int cachedDrawMode;      // 0, 1, 2, or -1 after a per-slot filter change
  int cachedMaxAnisotropy; // 1..16, or -1 after a per-slot change

  // Pipeline bindings.
  ID3D11VertexShader* vertexShader;
  int vsIsLibraryShader;
  ID3D11PixelShader* pixelShader;
  int psIsLibraryShader;
  ID3D11GeometryShader* geometryShader;
  ID3D11InputLayout* inputLayout;
  ID3D11Buffer* indexBuffer;
  DXGI_FORMAT indexFormat;
  ID3D11Buffer* vertexBuffer;
  UINT vertexStride;
  D3D11_PRIMITIVE_TOPOLOGY topology;
  ID3D11Buffer* vsConstantBuffers[D3D11_VS_CONSTANT_SLOT_NUM];
  ID3D11Buffer* psConstantBuffers[D3D11_PS_CONSTANT_SLOT_NUM];
  ID3D11ShaderResourceView* psShaderResources[D3D11_PS_RESOURCE_SLOT_NUM];
  ID3D11Texture2D* renderTargetTexture[D3D11_RENDER_TARGET_NUM];
  ID3D11RenderTargetView* renderTargetView[D3D11_RENDER_TARGET_NUM];
  D3D11_TEXTURE2D_DESC renderTargetDesc[D3D11_RENDER_TARGET_NUM];
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView* depthView;
  D3D11_TEXTURE2D_DESC depthDesc;
  D3D11_VIEWPORT viewport;

  // Settings the built-in shaders read from the constant buffers.
  int alphaTestRef;        // -1: none
  int alphaFunc;           // comparison code, -1: the default
  int pixelIntFlag;
  int ignoreColor;
  int ignoreTextureAlpha;
  int specularEnable;
  int materialSourceDiffuse;
  int materialSourceSpecular;
  int lightingEnable;
  int lightEnable[D3D11_CACHED_LIGHT_NUM];
  int highestLightIndex;
  LightParams lights[D3D11_CACHED_LIGHT_NUM];
  MaterialParamD3D11 material;
  float materialExtra[4];
  float globalAmbient[4];
  int fogEnable;
  int fogMode;
  std::uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;
  int textureTransformEnable;
  Mat4F textureTransform;

  // What the draw preparation keeps for the batch: the vertex colour of the
  // next draws and whether pending draws are hidden by an opaque blend border.
  std::uint32_t packedDrawColor;
  int blendBorderOpaque;
};
extern D3D11StateCache D3D11State;

// What the cache reaches of the draw preparation and the built-in shaders,
// which another part of the back end provides. Every entry is optional; a
// null entry gives the answer of the absent facility.
struct D3D11StateHooks {
  // Re-binds the draw texture and its view. Null: no draw texture is kept (0).
  int (*reapplyDrawTexture)() = nullptr;
  // Chooses the pixel shader, its textures and its constants from the blend
  // settings. Null: no blend settings are kept (0).
  int (*applyDrawBlendSettings)() = nullptr;
};
extern D3D11StateHooks D3D11StateServices;

// The row of a library blend mode: pixel-shader kind, the render-target
// blend description and the alpha-zero discard flag.
struct BlendModeRowD3D11 {
  int kind;
  BOOL enable;
  D3D11_BLEND src, dest;
  D3D11_BLEND_OP op;
  D3D11_BLEND srcAlpha, destAlpha;
  D3D11_BLEND_OP opAlpha;
  int discard;
};
extern const BlendModeRowD3D11 BlendModeTableD3D11[D3D11_BLEND_MODE_NUM];

// The index of a standard sampler description in the sampler table, or -1
// when the description is not one the table keeps.
int SamplerTableIndexD3D11(const D3D11_SAMPLER_DESC& desc);

// ---- rasterizer, depth and blend ----------------------------------------------

int SetCachedFillModeD3D11(int fillMode);
int SetCachedCullModeD3D11(int libraryCullMode);
int SetCachedDepthBiasD3D11(int depthBias);
int SetCachedZEnableD3D11(int flag);
int SetCachedZWriteEnableD3D11(int flag);
int SetCachedZFuncD3D11(int comparison);
// -1 (nothing recorded) for a mode outside -1..32.
int SetCachedBlendModeD3D11(const BlendParamsD3D11& params);

// ---- samplers (slot 0..15, or -1 for all sixteen) --------------------------

int SetCachedDrawModeD3D11(int mode);
int SetCachedSampleFilterD3D11(int filter, int slot);
int SetCachedMaxAnisotropyD3D11(int value, int slot);
int SetCachedTextureAddressUD3D11(int mode, int slot);
int SetCachedTextureAddressVD3D11(int mode, int slot);
int SetCachedTextureAddressWD3D11(int mode, int slot);
int SetCachedTextureAddressAllD3D11(int mode, int slot);
int SetCachedTextureAddressD3D11(int modeU, int modeV, int modeW, int slot);

// ---- shader constants, lights, fog and transforms ---------------------------

int SetCachedAlphaTestRefD3D11(int reference);
int SetCachedAlphaFuncD3D11(int comparison);
int SetCachedFactorColorD3D11(const float color[4]);
int SetCachedMulAlphaColorD3D11(int flag);
int SetCachedIgnoreColorD3D11(int flag);
int SetCachedIgnoreTextureAlphaD3D11(int flag);
int SetDrawPixelIntFlagD3D11(int flag);
int SetCachedAddColorD3D11(int red, int green, int blue);
int SetCachedSpecularEnableD3D11(int flag);
int SetCachedMaterialSourceFlag1D3D11(int flag);
int SetCachedMaterialSourceFlag2D3D11(int flag);
int SetCachedLightingEnableD3D11(int flag);
int SetCachedLightEnableD3D11(int index, int flag);
int SetCachedLightStateD3D11(int index, const LightParams* light);
// extra: the material's 16-byte extension (its first three floats reach the
// shaders); null means zeros.
int SetCachedMaterialD3D11(const MaterialParamD3D11* material, const float* extra);
int SetCachedGlobalAmbientD3D11(const float color[4]);
int SetCachedFogEnableD3D11(int flag);
int SetCachedFogColorD3D11(std::uint32_t color);
int SetCachedFogStartEndD3D11(float start, float end);
int UpdateFogConstantsD3D11();
int SetCachedTextureTransformD3D11(int enable, const Mat4F* matrix);
int UploadTextureTransformD3D11();
int SetCachedOutlineWidthD3D11(float width);
// The view constants; the lights are placed anew through the same view.
int SetViewMatrixD3D11(const Mat4F* matrix);
// The view constants alone: the lights keep the placement the last view
// gave them. A model drawn relative to the camera puts the view into its
// own world and the identity here, while its lights stay where the camera
// sees them.
int SetViewMatrixKeepLightsD3D11(const Mat4F* matrix);
int SetWorldMatrixD3D11(const Mat4F* matrix);
int SetCachedScreenToClipMatrixD3D11(const Mat4F* matrix);
int SetCachedCombinedMatrixD3D11(const Mat4F* matrix);
// When the cached fog enable differs from the front end's, sets the front
// end's. 0, -1 without a device.
int SyncFogEnableD3D11();

// ---- bindings (never flush: the flush and draw paths call them) -------------

int SetCachedVertexShaderD3D11(ID3D11VertexShader* shader, int isLibrary);
int SetCachedPixelShaderD3D11(ID3D11PixelShader* shader, int isLibrary);
int SetCachedGeometryShaderD3D11(ID3D11GeometryShader* shader);
int ResetCachedVertexShaderD3D11(int onlyUser);
int ResetCachedGeometryShaderD3D11();
int SetCachedInputLayoutD3D11(ID3D11InputLayout* layout);
int SetCachedIndexBufferD3D11(ID3D11Buffer* buffer, DXGI_FORMAT format);
int SetCachedVertexBufferD3D11(ID3D11Buffer* buffer, UINT stride);
int SetCachedPrimitiveTopologyD3D11(D3D11_PRIMITIVE_TOPOLOGY topology);
int SetCachedVSConstantBuffersD3D11(int firstSlot, int count, ID3D11Buffer* const* buffers);
int SetCachedPSConstantBuffersD3D11(int firstSlot, int count, ID3D11Buffer* const* buffers);
int SetCachedPSShaderResourcesD3D11(int firstSlot, int count, ID3D11ShaderResourceView* const* views);

// ---- render targets and viewport --------------------------------------------

int SetCachedRenderTargetD3D11(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot);
int SetCachedDepthStencilD3D11(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int ApplyRenderTargetsD3D11();
int SetViewportD3D11(const D3D11_VIEWPORT& viewport);
int SetViewportRectD3D11(float left, float top, float right, float bottom);

// ---- state objects -------------------------------------------------------------

int CommitDeviceStatesD3D11();
int ApplyPendingStatesD3D11();
int SetCachedBaseStateD3D11();
int ApplyBlendStateD3D11();
int ApplyDepthStencilStateD3D11();
int ApplyRasterizerStateD3D11();
int ApplySamplerStatesD3D11();
int ReleaseBlendStatesD3D11();
int ReleaseDepthStencilStatesD3D11();
int ReleaseRasterizerStatesD3D11();
int ReleaseSamplerStatesD3D11();

// Records every start value with the force switch on (the pixel-shader
// selection and the render target 0 = the screen's view included). Called by
// InitDeviceStatesD3D11 before it re-applies everything. 0.
int SetDefaultDeviceStatesD3D11();
// At the device's end: the whole record back to zero. 0.
int ResetStateCacheD3D11();

// Fills the front end's entries that the cache serves. 0.
int InstallDirect3D11State();

}  // namespace MdLib
