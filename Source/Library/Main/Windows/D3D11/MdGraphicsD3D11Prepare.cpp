/*
 * Keeps the Direct3D 11 back end's draw settings and turns the front end's settings into device
 * state before each draw. Setters for the draw texture, blend texture, blend-graph parameters,
 * blend mode, alpha test and colour flags record into D3D11DrawSettings. When a value differs,
 * they flush the pending batch first and raise change flags. PrepareDrawStateD3D11 compares the
 * front end's DrawSettings with the D3D11State cache and calls a cached setter only where they
 * differ. When a change flag is up, it runs ApplyDrawBlendSettingsD3D11, which picks the pixel
 * shader, texture views, alpha test, factor colour and blend state. The rest binds render targets
 * and blend graphs and fills the back-end hook table in InstallDirect3D11Prepare.
 */
#include "D3D11/MdGraphicsD3D11Prepare.h"

#include <cstring>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Draw.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphicsHwLightCombo.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

// The one record of the back end's draw settings, shared by every function below.
// ResetDrawSettingsD3D11 brings it back to its defaults.
D3D11DrawSettingsInfo D3D11DrawSettings{};

// Every recorder below tests this first and returns -1, with nothing recorded, when there is no
// device.
bool HasDrawDeviceD3D11() { return D3D11Interfaces.Device != nullptr; }

// Draws the batched vertices and then any pending model draw while the old state is still set, so
// each setter calls it before it changes a value. The model-draw hook is skipped when none is
// installed.
void FlushPendingDrawsD3D11() {
  FlushVertexBatchD3D11(-1, 0);
  if (GraphicsStateServices.flushPendingModelDraw != nullptr) GraphicsStateServices.flushPendingModelDraw();
}

namespace {

// Comparison codes as the cached alpha-test function takes them; GREATER is the default test and
// GREATER_EQUAL serves the hard wipe border.
constexpr int COMPARISON_GREATER = 5;
constexpr int COMPARISON_GREATER_EQUAL = 7;
constexpr int SHADER_KIND_NUM = 7;
// The textured table holds four sets, each of this size, and is indexed as set*size + kind*8 +
// ignoreColor*4 + g*2 + n. For example, set 2, kind 3, ignoreColor 0, g 1 and n 1 give 2*size +
// 27.
constexpr int TEXTURED_SET_SIZE = TEXTURED_PIXEL_SHADER_NUM / 4;   // 7 kinds x 2 x 2 x 2

// The groups of the textured pixel shaders, in table order.
enum TexturedSet { SET_TEXTURED = 0, SET_BLEND_RATIO = 1, SET_BLEND_BORDER = 2, SET_BLEND_OWN = 3 };

// While forcing is on, the setters skip their "already equal" shortcuts, and several of them also
// skip the flush.
bool Forced() { return D3D11State.forceApply != 0; }

// The raised flag makes the next PrepareDrawStateD3D11 run ApplyDrawBlendSettingsD3D11 again.
void MarkChanged() {
  D3D11DrawSettings.drawBlendSettingsChanged = 1;
  D3D11State.stateDirty = 1;
}

// The batch's buffer is kept mapped between draws so that the next vertices
// can be written at once.
void MapBatch() {
  // Does nothing without a buffer or while it is already mapped. If the map fails, MappedBase and
  // WritePos both stay null.
  VertexBatchD3D11& b = VertexBatch;
  if (b.Buffer == nullptr || b.MappedBase != nullptr) return;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11DeviceContextMap(b.Buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK) {
    b.MappedBase = static_cast<unsigned char*>(mapped.pData);
  }
  b.WritePos = b.MappedBase;
}

// The wipe's factor colour for a border wider than one step: the border
// position p (0..255) moves the ramp, whose steepness follows the range.
float BorderRampW(int position, int range, float* z) {
  int full, span, scale;
  if (range <= 64) {
    *z = 4.0f, full = 1280, span = 1024, scale = 64;
  } else if (range <= 128) {
    *z = 2.0f, full = 768, span = 512, scale = 128;
  } else {
    *z = 1.0f, full = 512, span = 256, scale = 255;
  }
  const int v = full - position * full / 255;
  if (v < span) return static_cast<float>(255 - v * 255 / span) / -255.0f;
  return static_cast<float>((v - span) * scale / 256) / 255.0f;
}

// A table kind outside 0..6 falls back to kind 0, so the shader array indices built from it stay
// in range.
int ClampKind(int kind) { return kind >= 0 && kind < SHADER_KIND_NUM ? kind : 0; }

// Shadow maps are sampled after the draw's own textures, from slot 8 on.
constexpr int SHADOW_MAP_FIRST_SLOT = 8;

// The shadow map of the front end's slot i, or null for an empty slot or a
// handle that is no longer valid.
ShadowMapRecord* BoundShadowMap(int i) {
  // With no shadow maps in use, every slot reads as empty without a handle lookup.
  if (UserShaders.shadowMapsInUse <= 0) return nullptr;
  const int handle = UserShaders.shadowMaps[i];
  // A handle of zero or below marks an empty slot.
  return handle > 0 ? LookupShadowMapRecord(handle, 1) : nullptr;
}

// A shadow sampler filters linearly whatever the draw mode. The draw mode
// stays recorded as applied: it is the filter of the draw's own textures,
// and a draw-mode change, which sets all sixteen samplers, is followed by
// KeepShadowSamplersLinear.
void SetShadowSamplerLinear(int slot) {
  D3D11StateCache& s = D3D11State;
  if (s.samplerDesc[slot].Filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR && !Forced()) return;
  // The filter setter also records a draw mode. Restoring the saved one keeps
  // PrepareDrawStateD3D11's draw-mode comparison from seeing a change, which would reset all
  // sixteen samplers on the next draw.
  const int drawMode = s.cachedDrawMode;
  SetCachedSampleFilterD3D11(D3D11_FILTER_MIN_MAG_MIP_LINEAR, slot);
  s.cachedDrawMode = drawMode;
}

// Runs at the end of each prepared blend part, after any draw-mode change, so shadow samplers end
// up linear.
void KeepShadowSamplersLinear() {
  for (int i = 0; i < SHADOWMAP_BINDING_NUM; ++i) {
    if (BoundShadowMap(i) != nullptr) SetShadowSamplerLinear(SHADOW_MAP_FIRST_SLOT + i);
  }
}

// Puts the bound shadow maps' colour views (the depth their pass wrote as
// colour) into slots 8.. of views with clamped, linear samplers; the view
// count that covers them.
int AddShadowMapViews(ID3D11ShaderResourceView** views, int viewCount) {
  // Slot i of the front end goes to view slot 8+i. The count returned covers the highest bound map
  // and leaves gaps null. For example, one draw texture plus a map in slot 1 gives views[9] and a
  // count of 10.
  for (int i = 0; i < SHADOWMAP_BINDING_NUM; ++i) {
    ShadowMapRecord* shadowMap = BoundShadowMap(i);
    if (shadowMap == nullptr) continue;
    const int slot = SHADOW_MAP_FIRST_SLOT + i;
    views[slot] = reinterpret_cast<ID3D11ShaderResourceView*>(shadowMap->device.slots[SHADOWMAP_OBJECT_SHADER_VIEW]);
    // W is set to clamp only when both U and V were set without error.
    if (SetCachedTextureAddressUD3D11(TEXADDRESS_CLAMP, slot) == 0 &&
        SetCachedTextureAddressVD3D11(TEXADDRESS_CLAMP, slot) == 0) {
      SetCachedTextureAddressWD3D11(TEXADDRESS_CLAMP, slot);
    }
    SetShadowSamplerLinear(slot);
    viewCount = slot + 1;
  }
  return viewCount;
}

}  // namespace

// A zeroed record with these exceptions. An alpha-test function of -1 means no user test, which is
// how ApplyDrawBlendSettingsD3D11 tells a user test apart. A border position of -1 keeps the first
// type-1 parameter call from matching the record. The packed draw colour starts with every bit
// set.
int ResetDrawSettingsD3D11() {
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  d = D3D11DrawSettingsInfo{};
  d.blendGraphBorderParam = -1;
  d.drawAlphaTestFunc = -1;
  d.shaderTextureCount = 1;
  D3D11State.packedDrawColor = 0xFFFFFFFFu;
  return 0;
}

// ---- recorders -----------------------------------------------------------------

int SetDrawTextureD3D11(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // The texture and its view are compared as a pair, so a new view of the same texture still
  // counts as a change.
  if (d.drawTexture == texture && d.drawTextureView == view && !Forced()) return 0;
  if (!Forced()) FlushPendingDrawsD3D11();
  // This flag, like drawBlendSettingsChanged, makes the next prepare re-pick the shader and views.
  d.drawTextureChanged = 1;
  // Only going from untextured to textured (or back) changes the shader set.
  if ((d.drawTexture == nullptr) != (texture == nullptr)) d.drawBlendSettingsChanged = 1;
  d.drawTexture = texture;
  d.drawTextureView = view;
  D3D11State.stateDirty = 1;
  return 0;
}

int SetDrawBlendTextureD3D11(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width, int height) {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  if (d.blendTexture == texture && d.blendTextureView == view && !Forced()) return 0;
  if (!Forced()) FlushPendingDrawsD3D11();
  d.drawTextureChanged = 1;
  if ((d.blendTexture == nullptr) != (texture == nullptr)) d.drawBlendSettingsChanged = 1;
  d.blendTexture = texture;
  d.blendTextureView = view;
  // The sizes are kept only for a non-null texture, so clearing leaves the old sizes in place. A
  // zero width or height gives an inverse of 0 instead of a division by zero.
  if (texture != nullptr) {
    d.blendTextureWidth = static_cast<float>(width);
    d.blendTextureHeight = static_cast<float>(height);
    d.blendTextureInvWidth = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    d.blendTextureInvHeight = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  }
  D3D11State.stateDirty = 1;
  return 0;
}

int SetDrawBlendGraphParamD3D11(int type, const int* params) {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // Types 0 and 1 read params: type 0 the ratio in params[0], and type 1 the border position and
  // range in params[0] and params[1]. Without params they fail with nothing changed.
  if ((type == 0 || type == 1) && params == nullptr) return -1;
  if (type >= 0 && type <= 2) {
    if (!Forced() && d.blendGraphType == type) {
      if (type == 0 && d.blendGraphParam == params[0]) return 0;
      if (type == 1 && d.blendGraphBorderParam == params[0] && d.blendGraphBorderRange == params[1]) return 0;
      // Type 2 carries no parameters, so a repeated type 2 is always a no-op unless forcing is on.
      if (type == 2) return 0;
    }
    if (!Forced()) FlushPendingDrawsD3D11();
    if (type == 0) d.blendGraphParam = params[0];
    if (type == 1) {
      d.blendGraphBorderParam = params[0];
      d.blendGraphBorderRange = params[1];
    }
  }
  // A type the shaders do not know is kept as given: it draws without a
  // pixel shader until a known type is set.
  d.blendGraphType = type;
  MarkChanged();
  return 0;
}

int SetDrawBlendModeD3D11(int blendMode, const int customBlend[D3D11_CUSTOM_BLEND_VALUE_NUM], int textureAlphaTest,
                          int textureHasAlpha) {
  if (!HasDrawDeviceD3D11()) return -1;
  if (blendMode < 0 || blendMode >= D3D11_BLEND_MODE_NUM) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // A null customBlend counts as all zeros, both for the comparison and for what is stored.
  const int none[D3D11_CUSTOM_BLEND_VALUE_NUM] = {};
  const int* custom = customBlend != nullptr ? customBlend : none;
  bool same = d.drawBlendMode == blendMode && d.drawTextureAlphaTest == textureAlphaTest &&
              d.drawTextureHasAlpha == textureHasAlpha;
  for (int i = 0; i < D3D11_CUSTOM_BLEND_VALUE_NUM && same; ++i) same = d.drawCustomBlend[i] == custom[i];
  if (same && !Forced()) return 0;
  // Unlike the texture setters, this flushes even while forcing is on.
  FlushPendingDrawsD3D11();
  d.drawBlendMode = blendMode;
  for (int i = 0; i < D3D11_CUSTOM_BLEND_VALUE_NUM; ++i) d.drawCustomBlend[i] = custom[i];
  d.drawTextureAlphaTest = textureAlphaTest;
  d.drawTextureHasAlpha = textureHasAlpha;
  MarkChanged();
  return 0;
}

// A comparison of -1 switches the user test off and hands the choice back to the defaults in
// ApplyDrawBlendSettingsD3D11.
int SetDrawAlphaTestD3D11(int comparison, int reference) {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  if (d.drawAlphaTestFunc == comparison && d.drawAlphaTestRef == reference && !Forced()) return 0;
  FlushPendingDrawsD3D11();
  d.drawAlphaTestFunc = comparison;
  d.drawAlphaTestRef = reference;
  MarkChanged();
  return 0;
}

int SetDrawKeepDestAlphaD3D11(int flag) {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  if (d.drawKeepDestAlpha == flag && !Forced()) return 0;
  FlushPendingDrawsD3D11();
  d.drawKeepDestAlpha = flag;
  MarkChanged();
  return 0;
}

int SetDrawIgnoreColorD3D11(int flag) {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  if (d.drawIgnoreColor == flag && !Forced()) return 0;
  FlushPendingDrawsD3D11();
  d.drawIgnoreColor = flag;
  // Besides recording the flag, it is passed straight to the cache; the shader choice picks it up
  // on the next apply.
  SetCachedIgnoreColorD3D11(flag);
  MarkChanged();
  return 0;
}

int SetDrawIgnoreTextureAlphaD3D11(int flag) {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  if (d.drawIgnoreTextureAlpha == flag && !Forced()) return 0;
  FlushPendingDrawsD3D11();
  d.drawIgnoreTextureAlpha = flag;
  SetCachedIgnoreTextureAlphaD3D11(flag);
  MarkChanged();
  return 0;
}

// ---- preparation ---------------------------------------------------------------

void PrepareDrawStateD3D11(std::uint32_t flags) {
  D3D11StateCache& s = D3D11State;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  DrawSettingsInfo& fe = DrawSettings;
  DrawTransformsInfo& tr = DrawTransforms;
  s.stateDirty = 0;
  fe.stateChanged = 0;

  // Lighting.
  if ((flags & DRAW_PREPARE_LIGHTING) != 0 && tr.lightingOff == 0) {
    // A light change reloads the lights and does not call the enable setter here. Otherwise
    // lighting is only switched on if the cache has it off.
    if (tr.lightsChanged != 0) {
      ApplyLightsToDevice();
    } else if (s.lightingEnable == 0) {
      SetCachedLightingEnableD3D11(1);
    }
  } else if (s.lightingEnable != 0) {
    SetCachedLightingEnableD3D11(0);
  }

  // The front end keeps no material-colour source settings: both colours
  // come from the vertices.
  if (s.materialSourceDiffuse != 1) SetCachedMaterialSourceFlag1D3D11(1);
  if (s.materialSourceSpecular != 1) SetCachedMaterialSourceFlag2D3D11(1);
  const int specular = (flags & DRAW_PREPARE_SPECULAR) != 0 ? 1 : 0;
  if (s.specularEnable != specular) SetCachedSpecularEnableD3D11(specular);

  // Z.
  const bool use3D = (flags & DRAW_PREPARE_Z3D) != 0;
  // The flag picks the 3D or the 2D set of Z settings from the front end.
  const int zEnable = use3D ? fe.zTest3D : fe.zTest2D;
  const int zWrite = use3D ? fe.zWrite3D : fe.zWrite2D;
  const int zFunc = use3D ? fe.zCompare3D : fe.zCompare2D;
  const bool writeAll = s.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
  if (zEnable != 0) {
    if (s.depthStencilDesc.DepthEnable != zEnable) SetCachedZEnableD3D11(zEnable);
    // The write mask is compared as a yes/no, so any non-zero zWrite matches a mask of ALL.
    if ((writeAll ? 1 : 0) != (zWrite != 0 ? 1 : 0)) SetCachedZWriteEnableD3D11(zWrite);
    if (static_cast<int>(s.depthStencilDesc.DepthFunc) != zFunc) SetCachedZFuncD3D11(zFunc);
    if (s.rasterizerDesc.DepthBias != 0) SetCachedDepthBiasD3D11(0);
  } else {
    if (s.depthStencilDesc.DepthEnable != 0) SetCachedZEnableD3D11(0);
    // With Z testing off, writes are switched off as well, straight in the cache: a flush, then
    // the depth-stencil state is marked for rebuilding.
    if (s.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL && HasDrawDeviceD3D11()) {
      FlushPendingDrawsD3D11();
      s.depthStencilDirty = 1;
      s.depthStencilDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
      s.stateDirty = 1;
    }
  }

  if (static_cast<int>(s.rasterizerDesc.FillMode) != fe.fillMode) SetCachedFillModeD3D11(fe.fillMode);

  // Fog follows the front end only when the draw asks for it; otherwise it is off.
  const int fog = (flags & DRAW_PREPARE_FOG) != 0 ? fe.fogEnable : 0;
  if (s.fogEnable != fog) SetCachedFogEnableD3D11(fog);

  // The blend part.
  if ((flags & DRAW_PREPARE_NO_BLEND) == 0) {
    int textureAlphaTest = 0;
    int textureHasAlpha = 0;
    const std::uint32_t texturedTransparent = DRAW_PREPARE_TEXTURED | DRAW_PREPARE_TRANSPARENT;
    // Only a textured, transparent draw of a texture with alpha or an alpha key changes these. For
    // example, blend mode 0 with drawMode 1, not at whole pixels, gives textureHasAlpha 1 and no
    // alpha test.
    if ((flags & texturedTransparent) == texturedTransparent &&
        (flags & (DRAW_PREPARE_TEXTURE_ALPHA | DRAW_PREPARE_TEXTURE_ALPHA_TEST)) != 0) {
      // A keyed texture drawn opaquely at whole pixels (or without
      // filtering) keeps its own alpha test; anywhere else its edges are
      // blended so that filtered texels do not leave a hard fringe.
      if ((fe.blendMode == 0 || fe.blendMode == 8) &&
          ((flags & DRAW_PREPARE_WHOLE_PIXELS) != 0 || fe.drawMode != 1)) {
        textureAlphaTest = (flags & DRAW_PREPARE_TEXTURE_ALPHA_TEST) != 0 ? 1 : 0;
        textureHasAlpha = (flags & DRAW_PREPARE_TEXTURE_ALPHA) != 0 ? 1 : 0;
      } else {
        textureHasAlpha = 1;
      }
    }
    // The front end keeps no ignore-colour, keep-destination-alpha or custom
    // blend settings: they stay off.
    if (d.drawIgnoreColor != 0) SetDrawIgnoreColorD3D11(0);
    if (d.drawKeepDestAlpha != 0) SetDrawKeepDestAlphaD3D11(0);
    const int custom[D3D11_CUSTOM_BLEND_VALUE_NUM] = {};
    // Compared here so that, while forcing is on, an unchanged mode neither flushes nor raises the
    // change flags through the setter.
    bool same = d.drawBlendMode == fe.blendMode && d.drawTextureAlphaTest == textureAlphaTest &&
                d.drawTextureHasAlpha == textureHasAlpha;
    for (int i = 0; i < D3D11_CUSTOM_BLEND_VALUE_NUM && same; ++i) same = d.drawCustomBlend[i] == custom[i];
    if (!same) SetDrawBlendModeD3D11(fe.blendMode, custom, textureAlphaTest, textureHasAlpha);
    if (d.drawAlphaTestFunc != fe.alphaTestMode || d.drawAlphaTestRef != fe.alphaTestRef) {
      SetDrawAlphaTestD3D11(fe.alphaTestMode, fe.alphaTestRef);
    }
    // Also re-applies whenever shaders are ready and the cached pixel shader is not marked as one
    // of the library's, so a shader bound elsewhere is replaced.
    if (d.drawBlendSettingsChanged != 0 || d.drawTextureChanged != 0 ||
        (GraphicsSystem.shadersReady != 0 && s.psIsLibraryShader == 0)) {
      ApplyDrawBlendSettingsD3D11();
    }
    if (s.cachedDrawMode != fe.drawMode) SetCachedDrawModeD3D11(fe.drawMode);
    if (s.cachedMaxAnisotropy != fe.maxAnisotropy) SetCachedMaxAnisotropyD3D11(fe.maxAnisotropy, -1);
    KeepShadowSamplersLinear();
  }

  // Culling.
  if ((flags & DRAW_PREPARE_CULL) != 0) {
    // Maps the cached cull mode to the front end's codes (back to 1, front to 2, else 0) to
    // compare them.
    const D3D11_CULL_MODE cull = s.rasterizerDesc.CullMode;
    const int cached = cull == D3D11_CULL_BACK ? 1 : (cull == D3D11_CULL_FRONT ? 2 : 0);
    if (cached != fe.cullMode) SetCachedCullModeD3D11(fe.cullMode);
  } else if (s.rasterizerDesc.CullMode != D3D11_CULL_NONE && HasDrawDeviceD3D11()) {
    FlushPendingDrawsD3D11();
    s.rasterizerDirty = 1;
    s.rasterizerDesc.CullMode = D3D11_CULL_NONE;
    s.stateDirty = 1;
  }

  // The texture transform is sent once after each change and then marked applied.
  if (tr.textureTransformApplied == 0) {
    SetCachedTextureTransformD3D11(tr.textureTransformUse, &tr.textureTransform);
    tr.textureTransformApplied = 1;
    s.stateDirty = 1;
  }

  // Texture addressing: only primitive lists follow the user's modes; every
  // other draw samples its first four textures clamped.
  if ((flags & DRAW_PREPARE_ADDRESS) != 0) {
    for (int i = 0; i < D3D11_SAMPLER_SLOT_NUM; ++i) {
      const int u = fe.addressU[i];
      const int v = fe.addressV[i];
      const int cu = static_cast<int>(s.samplerDesc[i].AddressU);
      const int cv = static_cast<int>(s.samplerDesc[i].AddressV);
      // Equal U and V go through the single all-axes setter.
      if (u == v) {
        if (cu != u || cv != v) SetCachedTextureAddressAllD3D11(u, i);
      } else {
        if (cu != u) SetCachedTextureAddressUD3D11(u, i);
        if (cv != v) SetCachedTextureAddressVD3D11(v, i);
      }
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      if (s.samplerDesc[i].AddressU != D3D11_TEXTURE_ADDRESS_CLAMP ||
          s.samplerDesc[i].AddressV != D3D11_TEXTURE_ADDRESS_CLAMP) {
        SetCachedTextureAddressAllD3D11(TEXADDRESS_CLAMP, i);
      }
    }
  }
  // Kept in the cache for later reads.
  s.lastPrepareFlags = flags;
}

// Picks the blend-table row. A non-zero mode is its own row, and subtraction reads row 16. Mode 0
// becomes 14 on a target with alpha, and 1 for a texture with alpha. With a blend texture it also
// becomes 1 for a border wipe or an alpha test. For example, mode 0 on an alpha target with an
// opaque texture and no blend texture gives 14.
int EffectiveBlendRowD3D11() {
  const D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  int m = d.drawBlendMode;
  if (m == DRAW_BLEND_SUB) return 16;   // subtraction draws through the reversed operation
  if (m != 0) return m;
  if (DrawSettings.targetHasAlpha != 0) m = 14;
  if (d.drawTexture != nullptr) {
    if (d.blendTexture != nullptr) {
      if (d.blendGraphType == 1 || d.drawTextureAlphaTest != 0 || d.drawTextureHasAlpha != 0) m = 1;
    } else if (d.drawTextureHasAlpha != 0) {
      m = 1;
    }
  }
  return m;
}

// Clears both change flags and marks the state dirty before choosing. Everything below is derived
// from D3D11DrawSettings and the row of EffectiveBlendRowD3D11.
int ApplyDrawBlendSettingsD3D11() {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11StateCache& s = D3D11State;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  d.drawTextureChanged = 0;
  d.drawBlendSettingsChanged = 0;
  s.stateDirty = 1;

  ID3D11ShaderResourceView* views[D3D11_SAMPLER_SLOT_NUM] = {};
  int viewCount = 0;
  ID3D11PixelShader* shader = nullptr;
  bool hasFactor = false;
  float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

  const int m = EffectiveBlendRowD3D11();
  // Usually the row itself; the hard border below replaces it with mode 0.
  int blendStateMode = m;
  const BlendModeRowD3D11& row = BlendModeTableD3D11[m];
  const int k = ClampKind(row.kind);
  const bool rowBlends = row.enable != 0;
  const int ignoreColor = d.drawIgnoreColor != 0 ? 1 : 0;
  // g is 1 only for a texture with neither alpha nor an alpha test, drawn with depth off or with a
  // blend texture.
  const int g = (d.drawTextureHasAlpha == 0 && d.drawTextureAlphaTest == 0 &&
                 (s.depthStencilDesc.DepthEnable == 0 || d.blendTexture != nullptr))
                    ? 1
                    : 0;

  // The alpha test: the user's comparison wins over every default below.
  const bool user = d.drawAlphaTestFunc != -1;
  bool testOn = user;
  int comparison = user ? d.drawAlphaTestFunc : COMPARISON_GREATER;
  int reference = user ? d.drawAlphaTestRef : 0;
  // Adds the default greater-than test with the given reference, unless the user set a test or the
  // case does not want one.
  auto defaultTest = [&](bool on, int ref) {
    if (user || !on) return;
    testOn = true;
    comparison = COMPARISON_GREATER;
    reference = ref;
  };
  // Selects the shader variant: 1 only when the active test uses a comparison other than
  // greater-than.
  auto nonDefault = [&]() { return testOn && comparison != COMPARISON_GREATER ? 1 : 0; };
  auto textured = [&](int set, int n) {
    return ShaderObjectsD3D11.TexturedPixelShaders[set * TEXTURED_SET_SIZE + k * 8 + ignoreColor * 4 + g * 2 + n];
  };

  // Untextured draws use two shaders per kind: kind*2 plus the variant.
  if (d.drawTexture == nullptr) {
    shader = ShaderObjectsD3D11.UntexturedPixelShaders[k * 2 + nonDefault()];
    d.shaderTextureCount = 0;
    s.blendBorderOpaque = 0;
    MapBatch();
  } else if (d.blendTexture != nullptr) {
    views[0] = d.drawTextureView;
    views[1] = d.blendTextureView;
    viewCount = 2;
    d.shaderTextureCount = 2;
    s.blendBorderOpaque = 0;
    switch (d.blendGraphType) {
      // The ratio goes into the factor's alpha: a parameter of 128 gives 128/255 ≈ 0.502, with the
      // colour channels at 1.
      case 0:
        defaultTest(d.drawTextureAlphaTest != 0 || rowBlends || d.drawTextureHasAlpha != 0, 0);
        factor[0] = factor[1] = factor[2] = 1.0f;
        factor[3] = static_cast<float>(d.blendGraphParam) / 255.0f;
        hasFactor = true;
        shader = textured(SET_BLEND_RATIO, nonDefault());
        break;
      case 1: {
        const int position = d.blendGraphBorderParam;
        // Position 255 is recorded as a fully opaque border.
        s.blendBorderOpaque = position == 255 ? 1 : 0;
        int n;
        if (d.blendGraphBorderRange <= 1) {
          // A hard border: the texels at or past the position pass, opaque.
          testOn = true;
          comparison = COMPARISON_GREATER_EQUAL;
          reference = position;
          // A border at 0 on a texture with alpha uses reference 1, so texels whose alpha is 0
          // still fail the greater-or-equal test instead of all passing.
          if (position == 0 && (d.drawTextureHasAlpha != 0 || d.drawTextureAlphaTest != 0)) reference = 1;
          // The hard border always uses the non-default shader variant and mode 0's blend state,
          // whatever the row says.
          blendStateMode = 0;
          factor[2] = 1.0f;
          factor[3] = 0.0f;
          n = 1;
        } else {
          // The wider border passes its ramp through factor[2] and factor[3]; see BorderRampW for
          // worked values.
          factor[3] = BorderRampW(position, d.blendGraphBorderRange, &factor[2]);
          n = nonDefault();
        }
        hasFactor = true;
        shader = textured(SET_BLEND_BORDER, n);
        break;
      }
      case 2:
        defaultTest(rowBlends, 0);
        shader = textured(SET_BLEND_OWN, nonDefault());
        break;
      default:
        // Type 1's opacity flag and the shared views are still set; only the shader is left out.
        shader = nullptr;
        break;
    }
    MapBatch();
  } else {
    views[0] = d.drawTextureView;
    viewCount = 1;
    d.shaderTextureCount = 1;
    s.blendBorderOpaque = 0;
    if (d.drawTextureAlphaTest != 0) {
      // An alpha-keyed texture gets the default test with reference 16 unless the user set one.
      defaultTest(true, 16);
    } else {
      // Without a key, only a blending row whose table entry marks discard gets the default test.
      defaultTest(rowBlends && row.discard != 0, 0);
    }
    shader = textured(SET_TEXTURED, nonDefault());
    MapBatch();
  }

  // Shadow-map views go after the draw's own, and the resource call covers them all.
  viewCount = AddShadowMapViews(views, viewCount);
  if (viewCount > 0) SetCachedPSShaderResourcesD3D11(0, viewCount, views);

  // With no test, it is written as greater-than against -1, which every value from 0 up passes.
  if (!testOn) {
    reference = -1;
    comparison = COMPARISON_GREATER;
  }
  if (s.alphaTestRef != reference) SetCachedAlphaTestRefD3D11(reference);
  if (s.alphaFunc != comparison) SetCachedAlphaFuncD3D11(comparison);
  // alphaTestNonDefault is read later by SetupNormal3DDrawD3D11 to choose the lit shader.
  d.alphaTestOn = testOn ? 1 : 0;
  d.alphaTestNonDefault = testOn && comparison != COMPARISON_GREATER ? 1 : 0;

  // Only the blend-graph cases set a factor colour; other draws leave the cached one as it was.
  if (hasFactor) SetCachedFactorColorD3D11(factor);
  const int* c = d.drawCustomBlend;
  const BlendParamsD3D11 blend{blendStateMode, c[0], c[1], c[2], c[3], c[4], c[5], c[6], d.drawKeepDestAlpha};
  const BlendParamsD3D11& b = s.blendParams;
  // Compared field by field, so an unchanged blend state is not sent again.
  if (b.mode != blend.mode || b.enable != blend.enable || b.src != blend.src || b.dest != blend.dest ||
      b.op != blend.op || b.srcAlpha != blend.srcAlpha || b.destAlpha != blend.destAlpha ||
      b.opAlpha != blend.opAlpha || b.keepDestAlpha != blend.keepDestAlpha) {
    SetCachedBlendModeD3D11(blend);
  }
  // Sent even for the same shader when the cache does not mark it as a library shader.
  if (shader != s.pixelShader || s.psIsLibraryShader == 0) SetCachedPixelShaderD3D11(shader, 1);
  return 0;
}

int UpdateDrawDiffuseColorD3D11() {
  D3D11State.packedDrawColor = ComputeDrawDiffuseColorD3D11();
  return 0;
}

int ApplyDrawColorStateD3D11() { return UpdateDrawDiffuseColorD3D11(); }

// Rebinds slot 0 at once and raises the flag, so the next prepare rebuilds the full view and
// shader set.
int ReapplyDrawTextureD3D11() {
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  if (d.drawTextureView != nullptr) SetCachedPSShaderResourcesD3D11(0, 1, &d.drawTextureView);
  d.drawTextureChanged = 1;
  return 0;
}

int SetupNormal3DDrawD3D11() {
  // Builds the lit shader code on first use and fails with -1 if that build returns 0.
  if (ShaderCodeD3D11.Normal3DSetup == 0 && SetupNormal3DShaderCodeD3D11() == 0) return -1;
  D3D11StateCache& s = D3D11State;
  const D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // Unlike g in ApplyDrawBlendSettingsD3D11, a blend texture does not count here: only no alpha,
  // no test and depth off.
  const int ignoreTextureAlpha =
      d.drawTextureHasAlpha == 0 && d.drawTextureAlphaTest == 0 && s.depthStencilDesc.DepthEnable == 0 ? 1 : 0;
  if (ignoreTextureAlpha != d.drawIgnoreTextureAlpha) SetDrawIgnoreTextureAlphaD3D11(ignoreTextureAlpha);

  // The lit shaders know no blend texture: mode 0 on a target with alpha
  // reads row 14, or the alpha row for a texture with alpha.
  int r = d.drawBlendMode;
  // For example, mode 0 on a target with alpha gives 14, but a texture with alpha then overrides
  // it to 1.
  if (r == 0) {
    if (DrawSettings.targetHasAlpha != 0) r = 14;
    if (d.drawTexture != nullptr && d.drawTextureHasAlpha != 0) r = 1;
  } else if (r == DRAW_BLEND_SUB) {
    r = 16;
  }
  Normal3DShaderChoiceD3D11 choice{};
  // The shadow-map form is chosen only when target slot 0 holds a shadow map whose drawing is
  // active.
  const ShadowMapRecord* shadow = LookupShadowMapRecord(DrawSettings.targetSlots[0].handle, 1);
  choice.ShadowMapDraw = shadow != nullptr && shadow->drawingActive != 0 ? 1 : 0;
  choice.LightingEnable = s.lightingEnable != 0 ? 1 : 0;
  for (int i = 0; i < D3D11_CACHED_LIGHT_NUM; ++i) {
    choice.LightKinds[i] = s.lightEnable[i] != 0 ? s.lights[i].type : 0;
  }
  choice.DeviceLightCount = LightTable.slotsUsed;
  choice.BlendKind = ClampKind(BlendModeTableD3D11[r].kind);
  choice.AlphaTest = d.alphaTestNonDefault != 0 ? 1 : 0;
  // A fog mode outside 0..3 counts as no fog.
  choice.FogKind = s.fogEnable != 0 && s.fogMode >= 0 && s.fogMode <= 3 ? s.fogMode : 0;
  // The front end keeps no specular-off setting: the draw's own specular
  // choice, as the preparation recorded it, decides.
  choice.Specular = s.specularEnable != 0 ? 1 : 0;
  Normal3DShaderPickD3D11 pick{};
  if (ChooseNormal3DShadersD3D11(choice, &pick) != 0) return -1;
  // Binding reports success as 1; anything else becomes -1.
  return BindNormal3DShadersD3D11(pick) == 1 ? 0 : -1;
}

// ---- platform entries ----------------------------------------------------------

namespace {

// Copies sizeof m.m bytes in the order given, so the caller must pass that many floats.
Mat4F MatrixFrom(const float* matrix4x4) {
  Mat4F m{};
  std::memcpy(&m.m[0][0], matrix4x4, sizeof m.m);
  return m;
}

// Whether the front screen's refresh timer runs (started for target -4).
bool RefreshTimerRunning = false;

}  // namespace

int UploadAddColorConstantD3D11(int red, int green, int blue) {
  if (!HasDrawDeviceD3D11()) return -1;
  FlushPendingDrawsD3D11();
  // The flush above already went out: the cache writes the values whether or
  // not they differ from the ones it holds.
  const int saved = D3D11State.forceApply;
  // Forcing is switched on only around this call and the caller's setting is then restored.
  D3D11State.forceApply = 1;
  const int result = SetCachedAddColorD3D11(red, green, blue);
  D3D11State.forceApply = saved;
  return result;
}

int ApplyDrawAreaD3D11() {
  if (!HasDrawDeviceD3D11()) return -1;
  const DrawArea& a = DrawSettings.drawArea;
  // A zero-width or zero-height area fails without touching the viewport.
  if (a.right == a.left || a.bottom == a.top) return -1;
  const D3D11_VIEWPORT viewport{static_cast<float>(a.left), static_cast<float>(a.top),
                                static_cast<float>(a.right - a.left), static_cast<float>(a.bottom - a.top), 0.0f,
                                1.0f};
  // Viewport first, then the projection constants, then the screen-to-clip matrix; the screen
  // matrix is marked applied before the last step.
  SetViewportD3D11(viewport);
  UploadProjectionConstantsD3D11();
  DrawTransforms.screenMatrixApplied = 1;
  return SetCachedScreenToClipMatrixD3D11(&DrawSettings.areaViewportInverseF);
}

int UploadCombinedMatrixD3D11() { return UploadProjectionConstantsD3D11(); }

int SetDrawModeHwD3D11(int mode) { return SetCachedDrawModeD3D11(mode); }

int SetFogColorHwD3D11(std::uint32_t color) { return SetCachedFogColorD3D11(color); }

// Without a device this reports 0, not -1, and records nothing.
int SetFogEnableHwD3D11(int flag) { return HasDrawDeviceD3D11() ? SetCachedFogEnableD3D11(flag) : 0; }

int SetFogVertexModeHwD3D11(int mode) {
  if (!HasDrawDeviceD3D11()) return 0;
  D3D11StateCache& s = D3D11State;
  // The fog mode lives only in the cache; SetupNormal3DDrawD3D11 reads it to choose the lit
  // shader's fog kind.
  if (s.fogMode == mode && !Forced()) return 0;
  FlushPendingDrawsD3D11();
  s.fogMode = mode;
  s.stateDirty = 1;
  return 0;
}

int SetFogStartEndHwD3D11(float start, float end) { return SetCachedFogStartEndD3D11(start, end); }

// Makes the next prepare run ApplyDrawBlendSettingsD3D11 again.
int InvalidateShaderStateD3D11() {
  D3D11DrawSettings.drawTextureChanged = 1;
  D3D11State.stateDirty = 1;
  return 0;
}

int ReapplyDeviceDrawStateD3D11() {
  if (!HasDrawDeviceD3D11()) return -1;
  ReapplyDeviceStatesD3D11();
  // Flags 0 ask for no lighting, no specular, no fog or culling and 2D Z. They keep the blend
  // part, and only the first four samplers are clamped.
  PrepareDrawStateD3D11(0);
  return 0;
}

int SetTextureAddressUVHwD3D11(int modeU, int modeV, int sampler) {
  // V is set only when setting U succeeded.
  const int result = SetCachedTextureAddressUD3D11(modeU, sampler);
  if (result != 0) return result;
  return SetCachedTextureAddressVD3D11(modeV, sampler);
}

int SetTextureTransformHwD3D11(int useFlag, const float* matrix4x4) {
  // A null matrix is passed on as null with the flag.
  if (matrix4x4 == nullptr) return SetCachedTextureTransformD3D11(useFlag, nullptr);
  const Mat4F m = MatrixFrom(matrix4x4);
  return SetCachedTextureTransformD3D11(useFlag, &m);
}

int SetViewMatrixHwD3D11(const float* matrix4x4) {
  if (matrix4x4 == nullptr) return -1;
  const Mat4F m = MatrixFrom(matrix4x4);
  return SetViewMatrixD3D11(&m);
}

int SetWorldMatrixHwD3D11(const float* matrix4x4) {
  if (matrix4x4 == nullptr) return -1;
  const Mat4F m = MatrixFrom(matrix4x4);
  return SetWorldMatrixD3D11(&m);
}

int AfterDrawScreenChangeD3D11(int target) {
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  // The timer is recorded as running only when starting it returned non-zero.
  if (target == DRAW_TARGET_FRONT) {
    if (api.SetTimerFunc != nullptr &&
        api.SetTimerFunc(GetMainHwnd(), SCREEN_REFRESH_TIMER_ID, 32, DisplayRefreshTimerProc) != 0) {
      RefreshTimerRunning = true;
    }
  } else if (RefreshTimerRunning) {
    // Left running, the timer would flip the front screen over whatever is
    // drawn into the new target.
    if (api.KillTimerFunc != nullptr) api.KillTimerFunc(GetMainHwnd(), SCREEN_REFRESH_TIMER_ID);
    RefreshTimerRunning = false;
  }
  return 0;
}

namespace {

// Null when any link to the first tile is missing or there are no tiles.
GraphTextureD3D11* FirstTileOf(const GraphRecord* graph) {
  if (graph == nullptr || graph->source == nullptr || graph->source->tileCount < 1 ||
      graph->source->tiles == nullptr) {
    return nullptr;
  }
  return GraphTextureOfTileD3D11(&graph->source->tiles[0]);
}

ID3D11RenderTargetView* TargetViewOf(const GraphRecord* graph, int face, int mip) {
  return GraphTargetViewD3D11(graph, face, mip);
}

// A multisampled picture goes into the texture shaders read before the
// graph stops being drawn into.
void ResolveGraphPicture(const GraphRecord* graph, int face) {
  GraphTextureD3D11* tile = FirstTileOf(graph);
  if (tile == nullptr || tile->MsaaTexture == nullptr || tile->Texture == nullptr) return;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(tile->Texture, &desc);
  // Picks mip 0 of the given face: face*mipLevels. For example, a cube with 10 mips and face 3
  // gives 30.
  const UINT sub = static_cast<UINT>(face) * (desc.MipLevels > 0 ? desc.MipLevels : 1);
  D3D11DeviceContextResolveSubresource(tile->Texture, sub, tile->MsaaTexture, sub, desc.Format);
}

// The front end's target-has-alpha flag follows the new target; a change
// asks for the blend settings to be chosen again.
void RecordTargetAlpha() {
  // The target-alpha flag is refreshed first, and the front end's copy follows it only on a
  // change.
  UpdateDrawTargetAlphaFlagD3D11();
  if (DrawSettings.targetHasAlpha != D3D11Target.DrawTargetHasAlpha) {
    DrawSettings.targetHasAlpha = D3D11Target.DrawTargetHasAlpha;
    MarkChanged();
  }
}

// Unbinds the draw texture and every pixel-shader input, since Direct3D 11 cannot read a texture
// while it is bound as a target.
void ClearDrawTextureAndInputs() {
  SetDrawTextureD3D11(nullptr, nullptr);
  ID3D11ShaderResourceView* none[D3D11_PS_RESOURCE_SLOT_NUM] = {};
  SetCachedPSShaderResourcesD3D11(0, D3D11_PS_RESOURCE_SLOT_NUM, none);
}

}  // namespace

ID3D11RenderTargetView* GraphTargetViewD3D11(const GraphRecord* graph, int face, int mip) {
  GraphTextureD3D11* tile = FirstTileOf(graph);
  if (tile == nullptr || tile->TargetViews == nullptr) return nullptr;
  // Views are laid out face-major: face*mipCount + mip. For example, a cube with 4 mips, face 2
  // and mip 1 gives index 9. Indices out of range give null.
  const int mipCount = graph->source->mipCount > 0 ? graph->source->mipCount : 1;
  const int faceCount = graph->source->format.cubeMap ? 6 : 1;
  if (face < 0 || face >= faceCount || mip < 0 || mip >= mipCount) return nullptr;
  return tile->TargetViews[face * mipCount + mip];
}

// The target is picked in this order: shadow map, graph view, raw view, sub back buffer, then the
// first output window's buffer. The old graph is resolved with slot 0's recorded face before the
// switch.
int SetRenderTargetWithDepthD3D11(GraphRecord* newGraph, GraphRecord* oldGraph, ShadowMapRecord* newShadowMap,
                                  ID3D11RenderTargetView* rawView, ID3D11DepthStencilView* depthView) {
  if (!HasDrawDeviceD3D11()) return -1;
  FlushPendingDrawsD3D11();
  ClearDrawTextureAndInputs();
  const RenderTargetSlot& slot = DrawSettings.targetSlots[0];
  if (oldGraph != nullptr) ResolveGraphPicture(oldGraph, slot.surface);

  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  if (newShadowMap != nullptr) {
    texture = reinterpret_cast<ID3D11Texture2D*>(newShadowMap->device.slots[SHADOWMAP_OBJECT_TEXTURE]);
    view = reinterpret_cast<ID3D11RenderTargetView*>(newShadowMap->device.slots[SHADOWMAP_OBJECT_TARGET_VIEW]);
  } else if (newGraph != nullptr && (view = TargetViewOf(newGraph, slot.surface, slot.mipLevel)) != nullptr) {
    GraphTextureD3D11* tile = FirstTileOf(newGraph);
    // A multisampled texture is preferred, so drawing goes into it and is resolved when the graph
    // is left.
    texture = tile->MsaaTexture != nullptr ? tile->MsaaTexture : tile->Texture;
  } else if (rawView != nullptr) {
    view = rawView;
    ID3D11Resource* resource = nullptr;
    D3D11ViewGetResource(rawView, &resource);
    // The view keeps its texture alive; the cache holds no reference.
    if (resource != nullptr) ComObjectRelease(resource);
    texture = static_cast<ID3D11Texture2D*>(resource);
  } else if (SubBackBufferD3D11.RTV != nullptr) {
    texture = SubBackBufferD3D11.MSTexture != nullptr ? SubBackBufferD3D11.MSTexture : SubBackBufferD3D11.Texture;
    view = SubBackBufferD3D11.RTV;
  } else {
    texture = OutputWindowsD3D11.Windows[0].BufferTexture;
    view = OutputWindowsD3D11.Windows[0].BufferRTV;
  }
  SetCachedRenderTargetD3D11(texture, view, 0);
  // Depth follows the new target, and the alpha flag after that, so a change raises the blend
  // flags for the next draw.
  ApplyDepthStencilForDrawTargetD3D11(depthView);
  RecordTargetAlpha();
  return 0;
}

int SetRenderTargetSlotD3D11(GraphRecord* newGraph, GraphRecord* oldGraph, ShadowMapRecord* newShadowMap) {
  return SetRenderTargetWithDepthD3D11(newGraph, oldGraph, newShadowMap, nullptr, nullptr);
}

int SetBlendGraphD3D11(GraphRecord* graph, int type, const int* params) {
  if (!HasDrawDeviceD3D11()) return -1;
  // Only a texture graph whose first tile has a device texture can serve as the blend graph.
  const bool texture = graph != nullptr && graph->source != nullptr && graph->source->format.isTexture != 0;
  GraphTextureD3D11* tile = texture ? FirstTileOf(graph) : nullptr;
  if (tile != nullptr && tile->Texture != nullptr) {
    // The drawing routines turn screen positions into the blend texture's
    // coordinates with the device texture's size.
    const GraphTextureTile& entry = graph->source->tiles[0];
    SetDrawBlendTextureD3D11(tile->Texture, tile->ShaderView, entry.textureWidth, entry.textureHeight);
    // A rejected parameter call still leaves the blend texture set.
    return SetDrawBlendGraphParamD3D11(type, params) < 0 ? -1 : 0;
  }
  // No blend graph, or one the device cannot sample: the front end draws
  // without one from now on.
  DrawSettings.blendGraph = -1;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // Flushes and raises the texture flag only when a blend texture was set and forcing is off; the
  // blend flags are raised either way.
  if (d.blendTexture != nullptr && !Forced()) {
    FlushPendingDrawsD3D11();
    d.drawTextureChanged = 1;
  }
  MarkChanged();
  d.blendTexture = nullptr;
  d.blendTextureView = nullptr;
  return 0;
}

int BindGraphAsRenderTargetD3D11(int index, int handle, int face, int mip) {
  if (!HasDrawDeviceD3D11() || GraphicsSystem.shadersReady == 0) return -1;
  // The index must fit both the device's target count and the front end's slot count.
  if (index < 0 || index >= D3D11_RENDER_TARGET_NUM || index >= RENDER_TARGET_SLOT_COUNT) return -1;
  FlushPendingDrawsD3D11();
  // The flush and input clearing happen before the graph is checked, so a rejected graph still
  // leaves the inputs unbound.
  ClearDrawTextureAndInputs();
  RenderTargetSlot& slot = DrawSettings.targetSlots[index];
  if (GraphRecord* old = slot.handle > 0 ? LookupGraphRecord(slot.handle, 1) : nullptr) {
    // The graph that slot held is resolved with the face the slot recorded, before anything new is
    // bound.
    ResolveGraphPicture(old, slot.surface);
  }
  GraphRecord* graph = handle > 0 ? LookupGraphRecord(handle, 1) : nullptr;
  if (graph != nullptr) {
    if (graph->source == nullptr || !graph->source->format.drawable) return -1;
    ID3D11RenderTargetView* view = TargetViewOf(graph, face, mip);
    if (view == nullptr) return -1;
    GraphTextureD3D11* tile = FirstTileOf(graph);
    SetCachedRenderTargetD3D11(tile->MsaaTexture != nullptr ? tile->MsaaTexture : tile->Texture, view, index);
    // Only slot 0 carries the depth-stencil, so other slots leave it alone.
    if (index == 0) ApplyDepthStencilForDrawTargetD3D11(nullptr);
  } else {
    // A zero or unknown handle empties the slot and unbinds that target.
    slot = RenderTargetSlot{0, 0, 0};
    SetCachedRenderTargetD3D11(nullptr, nullptr, index);
  }
  RecordTargetAlpha();
  return 0;
}

int InstallDirect3D11Prepare() {
  // Settings are reset before any hook can be called.
  ResetDrawSettingsD3D11();
  D3D11StateServices.reapplyDrawTexture = ReapplyDrawTextureD3D11;
  D3D11StateServices.applyDrawBlendSettings = ApplyDrawBlendSettingsD3D11;
  D3D11BatchServices.setupNormal3DDraw = SetupNormal3DDrawD3D11;
  GraphicsBackEndHooks& b = Direct3D11BackEnd;
  b.applyDrawColorState = ApplyDrawColorStateD3D11;
  b.setBlendGraph = [](GraphRecord* graph, int blendParam, int borderParam, int borderRange) {
    // The front end records the type; the parameters that go with it are
    // the ratio for type 0 and the border pair for type 1.
    const int type = DrawSettings.blendGraphType;
    // For example, type 1 sends {borderParam, borderRange}, and type 0 sends {blendParam,
    // borderRange}, of which only the first is read.
    const int params[2] = {type == 1 ? borderParam : blendParam, borderRange};
    return SetBlendGraphD3D11(graph, type, params);
  };
  b.uploadAddColor = UploadAddColorConstantD3D11;
  // The area's coordinates are ignored; ApplyDrawAreaD3D11 reads them from DrawSettings.
  b.applyDrawArea = [](int, int, int, int) { return ApplyDrawAreaD3D11(); };
  b.setDrawMode = SetDrawModeHwD3D11;
  b.setFogEnable = SetFogEnableHwD3D11;
  b.setFogVertexMode = SetFogVertexModeHwD3D11;
  b.setFogColor = SetFogColorHwD3D11;
  b.setFogStartEnd = SetFogStartEndHwD3D11;
  b.setTextureAddressUV = SetTextureAddressUVHwD3D11;
  b.setTextureTransform = [](int useFlag, const float* matrix4x4, int) {
    return SetTextureTransformHwD3D11(useFlag, matrix4x4);
  };
  b.invalidateShaderState = InvalidateShaderStateD3D11;
  b.reapplyDeviceDrawState = ReapplyDeviceDrawStateD3D11;
  b.setViewMatrixState = SetViewMatrixHwD3D11;
  b.setWorldMatrixState = SetWorldMatrixHwD3D11;
  b.setViewMatrix = SetViewMatrixHwD3D11;
  b.setWorldMatrix = SetWorldMatrixHwD3D11;
  b.uploadCombinedMatrix = [](const float*) { return UploadCombinedMatrixD3D11(); };
  b.afterDrawScreenChange = AfterDrawScreenChangeD3D11;
  b.bindGraphAsRenderTarget = BindGraphAsRenderTargetD3D11;
  // setRenderTargetSlot is assigned after this call, so anything the call puts in that hook is
  // replaced.
  InstallDirect3D11Draw();
  // Only the graphs and new shadow map are used; the leading ints and the last record are ignored.
  b.setRenderTargetSlot = [](int, int, int, GraphRecord* newGraph, GraphRecord* oldGraph, ShadowMapRecord* newShadowMap,
                             ShadowMapRecord*) { return SetRenderTargetSlotD3D11(newGraph, oldGraph, newShadowMap); };
  return 0;
}

}  // namespace MdLib
