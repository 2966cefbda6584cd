// The Direct3D 9 back end's draw preparation and the per-setting entries.

#include "D3D9/MdGraphicsD3D9Prepare.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMath.h"
#include "MdWindow.h"
#include "Win32User.h"

namespace MdLib {

// Indexed by base vertex type 0..9. SetupBaseVertexFormatD3D9 takes the entry for its type
// whenever it does not use the 2-D vertex shader. The shader preparation takes entry 7 for non-2-D
// input that has no declaration.
const DWORD VertexTypeFvfD3D9[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};

namespace {

// The flags this file reads (the bits shared with the Direct3D 11 back end
// keep their meaning there).
constexpr std::uint32_t kTransparent = 0x1;
constexpr std::uint32_t kWholePixels = 0x2;
constexpr std::uint32_t kFog = 0x80;
constexpr std::uint32_t kNoBlend = 0x100;
constexpr std::uint32_t kLighting = 0x200;
constexpr std::uint32_t kSpecular = 0x400;
// Marks a 3-D draw. PrepareDrawStateD3D9 then takes the 3-D z settings instead of the 2-D ones,
// and together with kSpecular it chooses the stages over the shaders.
constexpr std::uint32_t kZ3D = 0x800;
// Only draws carrying this bit follow the front end's U and V modes, for all eight stages. Without
// it, stages 0..3 are set to clamp.
constexpr std::uint32_t kAddress = 0x1000;
constexpr std::uint32_t kCull = 0x4000;
constexpr std::uint32_t kTextured = 0x8000;
// GraphTextureFlagsD3D9 sets this bit when the graph's source format has alpha. kTextureAlphaTest
// is set when the format has key alpha.
constexpr std::uint32_t kTextureAlpha = 0x10000;
constexpr std::uint32_t kTextureAlphaTest = 0x20000;

// Count of the custom blend values that the blend-mode recorder copies and compares.
constexpr int kCustomNum = 7;
constexpr int kVsFloat = 0;
constexpr int kPsFloat = 3;
// Byte size of one caller vertex handed to DrawPrimitiveUP. The coordinate fitting writes its two
// texture floats at byte 20 of each vertex.
constexpr int kUserVertexStride = 28;
constexpr DWORD kFvf2D = 0x144;

// Every entry that reaches the device checks this first and answers -1 when there is no device.
bool HasDevice() { return IsDirect3DDevice9Created() != 0; }
// While forceApply is set, the recorders write values even when the cache already holds them, and
// Flush leaves the batch alone. ReapplyDeviceDrawStateD3D9 clears forceApply when it is done.
bool Forced() { return D3D9State.forceApply != 0; }
// Draws the pending batch with the old settings before a setting changes, so queued primitives
// never pick up a later state.
void Flush() {
  if (!Forced()) FlushDrawBatch();
}
// drawBlendSettingsChanged makes the next preparation rebuild the blend stages. stateDirty makes
// PrepareDrawStateIfNeededD3D9 run the full preparation.
void MarkChanged() {
  D3D9State.drawBlendSettingsChanged = 1;
  D3D9State.stateDirty = 1;
}
bool ShadersUsable() { return GraphicsSystem.shadersReady != 0; }
// The built-in 2-D vertex shader serves pre-transformed vertices when shaders
// are usable, the front end asks for it and the device is in 2-D mode.
bool Use2DVertexShader() {
  // All four conditions must hold. If the front end turns the 2-D shader off, or the device is not
  // in 2-D mode, the FVF path is used instead.
  return ShadersUsable() && DrawSettings.vertexShader2D != 0 && DrawTransforms.device2DMode != 0 &&
         BaseShadersD3D9.Vertex2D != nullptr;
}

// The blend texture goes; a draw that sets its own settings starts clean.
void ClearBlendTexture() {
  D3D9StateCache& s = D3D9State;
  // Nothing happens (no flush, no flags) when no blend texture is recorded.
  if (s.blendTexture == nullptr) return;
  Flush();
  s.blendTexture = nullptr;
  s.drawTextureChanged = 1;
  MarkChanged();
}

void ClearDrawTexture() {
  // Unlike SetDrawTextureD3D9, this always marks the blend settings changed, even though only the
  // texture went away.
  D3D9StateCache& s = D3D9State;
  if (s.drawTexture == nullptr) return;
  Flush();
  s.drawTexture = nullptr;
  s.drawTextureChanged = 1;
  MarkChanged();
}

// Pre-transformed vertex input for 2-D drawing: the built-in 2-D vertex
// shader with fixed declaration 1 where allowed, else FVF 0x144.
void Setup2DInput() {
  // The shader needs its fixed declaration. If that declaration was not made, the FVF path is
  // taken even when the shader exists.
  if (Use2DVertexShader() && VertexDeclarationsD3D9.Fixed[0] != nullptr) {
    SetCachedVertexShaderD3D9(BaseShadersD3D9.Vertex2D, 1);
    SetCachedVertexDeclD3D9(VertexDeclarationsD3D9.Fixed[0]);
  } else {
    ResetCachedVertexShaderD3D9(1);
    SetCachedFvfD3D9(kFvf2D);
  }
}

// Both outputs stay 0 unless the draw is textured and transparent and its texture has alpha or a
// key. Example: textured, transparent and keyed, blend mode 0, drawMode 1, no whole-pixel bit
// gives alphaTest 0 and hasAlpha 1, so the edges blend.
void TextureFlags(std::uint32_t flags, int* alphaTest, int* hasAlpha) {
  *alphaTest = 0;
  *hasAlpha = 0;
  const std::uint32_t texturedTransparent = kTextured | kTransparent;
  if ((flags & texturedTransparent) != texturedTransparent || (flags & (kTextureAlpha | kTextureAlphaTest)) == 0) {
    return;
  }
  // A keyed texture drawn opaquely at whole pixels (or unfiltered) keeps its
  // alpha test; anywhere else its filtered edges are blended.
  const DrawSettingsInfo& fe = DrawSettings;
  if ((fe.blendMode == 0 || fe.blendMode == 8) && ((flags & kWholePixels) != 0 || fe.drawMode != 1)) {
    *alphaTest = (flags & kTextureAlphaTest) != 0 ? 1 : 0;
    *hasAlpha = (flags & kTextureAlpha) != 0 ? 1 : 0;
  } else {
    *hasAlpha = 1;
  }
}

// Shared body of the four boolean recorders. It answers -1 without a device and does nothing for
// an unchanged value unless forced. Otherwise it flushes under the old value, stores the new one
// and marks the state changed.
int SetFlag(int& field, int flag) {
  if (!HasDevice()) return -1;
  if (field == flag && !Forced()) return 0;
  Flush();
  field = flag;
  MarkChanged();
  return 0;
}

// The caller's vertices to the device at once; a type outside 1..6 or too
// few vertices draw nothing.
void DrawImmediately(const void* vertices, int vertexCount, int primitiveType) {
  // Example: 8 vertices as a triangle strip give 6 primitives; 7 as a triangle list give 2. A zero
  // count issues no call and leaves the draw-call counter alone.
  const int count = PrimitiveCountD3D9(primitiveType, vertexCount);
  if (count <= 0) return;
  Direct3DDevice9DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType), static_cast<UINT>(count), vertices,
                                 kUserVertexStride);
  ++GraphicsSystem.drawCallCount;
}

// Step one of both immediate draws: flush, open the scene, drop the blend texture.
int BeginImmediateDraw() {
  if (!HasDevice()) return -1;
  // Called directly rather than through Flush: the immediate draw goes around the batch, so queued
  // primitives must reach the device first even during a forced reapply.
  FlushDrawBatch();
  if (D3D9Start.InScene == 0) {
    BeginSceneD3D9();
    // Resetting the recorded flags to 0 after opening a scene makes the next
    // PrepareDrawStateIfNeededD3D9 with any non-zero flags run the full preparation.
    D3D9State.lastPrepareFlags = 0;
  }
  ClearBlendTexture();
  return 0;
}

}  // namespace

// ---- recorders -----------------------------------------------------------------

int SetDrawTextureD3D9(IDirect3DTexture9* texture) {
  D3D9StateCache& s = D3D9State;
  if (!HasDevice()) return -1;
  // Passing the recorded texture again does nothing unless forced, so repeated draws from one
  // graph keep batching.
  if (s.drawTexture == texture && !Forced()) return 0;
  Flush();
  // Only going from untextured to textured or back changes the stage set-up.
  if ((s.drawTexture == nullptr) != (texture == nullptr)) s.drawBlendSettingsChanged = 1;
  s.drawTexture = texture;
  s.drawTextureChanged = 1;
  // Swapping one texture for another does not mark the blend settings changed. drawTextureChanged
  // alone makes the blend branch of the next preparation reapply the stages.
  s.stateDirty = 1;
  return 0;
}

int SetDrawBlendTextureD3D9(IDirect3DTexture9* texture, int width, int height) {
  D3D9StateCache& s = D3D9State;
  if (!HasDevice()) return -1;
  if (s.blendTexture == texture && !Forced()) return 0;
  Flush();
  s.blendTexture = texture;
  // A null texture keeps the previous sizes. Example: width 512 stores 1/512 = 0.001953125; a
  // width of 0 stores an inverse of 0 rather than dividing.
  if (texture != nullptr) {
    s.blendTextureWidth = width;
    s.blendTextureHeight = height;
    s.blendTextureInvWidth = width > 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    s.blendTextureInvHeight = height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  }
  s.drawTextureChanged = 1;
  MarkChanged();
  return 0;
}

int SetDrawBlendGraphParamD3D9(int type, const int* params) {
  D3D9StateCache& s = D3D9State;
  if (!HasDevice()) return -1;
  // The parameters are normalised per type before comparing. Type 0 keeps only the ratio (border
  // -1, range 0). Type 1 keeps the border pair (ratio 0). Any other type keeps the defaults. Null
  // params read as 0.
  int param = 0, border = -1, range = 0;
  if (type == 0) {
    param = params != nullptr ? params[0] : 0;
  } else if (type == 1) {
    border = params != nullptr ? params[0] : 0;
    range = params != nullptr ? params[1] : 0;
  }
  if (s.blendGraphType == type && s.blendGraphParam == param && s.blendGraphBorderParam == border &&
      s.blendGraphBorderRange == range && !Forced()) {
    return 0;
  }
  Flush();
  s.blendGraphType = type;
  s.blendGraphParam = param;
  s.blendGraphBorderParam = border;
  s.blendGraphBorderRange = range;
  MarkChanged();
  return 0;
}

int SetDrawBlendModeD3D9(int blendMode, const int customBlend[7], int textureAlphaTest, int textureHasAlpha) {
  D3D9StateCache& s = D3D9State;
  if (!HasDevice()) return -1;
  // A null custom array counts as all zeros, so it compares equal to the zeros
  // PrepareDrawStateD3D9 passes.
  int custom[kCustomNum] = {};
  if (customBlend != nullptr) std::memcpy(custom, customBlend, sizeof custom);
  bool same = s.drawBlendMode == blendMode && s.drawTextureAlphaTest == textureAlphaTest &&
              s.drawTextureHasAlpha == textureHasAlpha;
  for (int i = 0; i < kCustomNum && same; ++i) same = s.drawCustomBlend[i] == custom[i];
  if (same && !Forced()) return 0;
  Flush();
  s.drawBlendMode = blendMode;
  std::memcpy(s.drawCustomBlend, custom, sizeof custom);
  s.drawTextureAlphaTest = textureAlphaTest;
  s.drawTextureHasAlpha = textureHasAlpha;
  MarkChanged();
  return 0;
}

int SetDrawAlphaTestD3D9(int func, int reference) {
  D3D9StateCache& s = D3D9State;
  if (!HasDevice()) return -1;
  // The function and reference are compared as a pair. A change to either flushes and marks both.
  if (s.drawAlphaTestFunc == func && s.drawAlphaTestRef == reference && !Forced()) return 0;
  Flush();
  s.drawAlphaTestFunc = func;
  s.drawAlphaTestRef = reference;
  MarkChanged();
  return 0;
}

// Each of these four setters goes through SetFlag, so an unchanged value costs nothing.
int SetDrawIgnoreColorD3D9(int flag) { return SetFlag(D3D9State.drawIgnoreColor, flag); }
int SetDrawUseVertexColorD3D9(int flag) { return SetFlag(D3D9State.drawUseVertexColor, flag); }
int SetDrawUseVertexAlphaD3D9(int flag) { return SetFlag(D3D9State.drawUseVertexAlpha, flag); }
int SetDrawKeepDestAlphaD3D9(int flag) { return SetFlag(D3D9State.drawKeepDestAlpha, flag); }

// ---- preparation -------------------------------------------------------------------

int PrepareDrawStateD3D9(std::uint32_t flags) {
  // Full preparation for one draw of the given flags. It brings the cached device state in line
  // with the front end's settings, calls the recorders and the blend routine, and finally records
  // the flags so identical later draws can skip it.
  D3D9StateCache& s = D3D9State;
  DrawSettingsInfo& fe = DrawSettings;
  DrawTransformsInfo& tr = DrawTransforms;
  if (!HasDevice()) return -1;
  // Both dirty marks are cleared first. A recorder called further down that changes a value sets
  // stateDirty again, and the next PrepareDrawStateIfNeededD3D9 then prepares once more.
  s.stateDirty = 0;
  fe.stateChanged = 0;
  const bool usable = ShadersUsable();
  const bool is3D = (flags & kZ3D) != 0;

  // Shaders: a user's shaders go unless the draw keeps them; the library's
  // own stay, they are chosen again below.
  if ((flags & DRAW_PREPARE_KEEP_SHADERS_D3D9) == 0) {
    ResetCachedVertexShaderD3D9(1);
    // Only a user's pixel shader is unbound here. A library shader stays bound unless forced,
    // because the blend routine may choose it again.
    if (s.pixelShader != nullptr && (s.psIsLibraryShader == 0 || Forced())) {
      Direct3DDevice9SetPixelShader(nullptr);
      s.pixelShader = nullptr;
      s.psIsLibraryShader = 0;
      s.stateDirty = 1;
    }
  }

  // The drawing routines draw from memory: the bound buffers are forgotten
  // so that the next buffer draw binds its own again.
  s.indexBufferD3D9 = nullptr;
  s.vertexBufferD3D9 = nullptr;
  s.vertexStrideD3D9 = 0;

  // Lighting. The front end keeps no material-colour sources: both colours
  // come from the vertices.
  if ((flags & kLighting) != 0 && tr.lightingOff == 0) {
    // With changed lights, ApplyLightsToDevice is called instead of the enable-only step.
    if (tr.lightsChanged != 0) {
      ApplyLightsToDevice();
    } else if (s.lightingEnable == 0) {
      SetCachedLightingEnableD3D9(1);
    }
    if (s.diffuseFromVertex != 1) SetCachedDiffuseSourceD3D9(1);
    if (s.specularFromVertex != 1) SetCachedSpecularSourceD3D9(1);
  } else if (s.lightingEnable != 0) {
    SetCachedLightingEnableD3D9(0);
  }

  // Specular follows the draw's bit on every preparation, independent of lighting.
  const int specular = (flags & kSpecular) != 0 ? 1 : 0;
  if (s.specularEnable != specular) SetCachedSpecularEnableD3D9(specular);

  // Z: with the test off a 2-D draw must not write either; a 3-D draw keeps
  // its write setting for the draws that test again.
  const int zEnable = is3D ? fe.zTest3D : fe.zTest2D;
  const int zWrite = is3D ? fe.zWrite3D : fe.zWrite2D;
  const int zFunc = is3D ? fe.zCompare3D : fe.zCompare2D;
  // With the test on, depth bias is reset to 0 as well, so a bias set by another path does not
  // carry over.
  if (zEnable != 0) {
    if (s.zEnable != zEnable) SetCachedZEnableD3D9(zEnable);
    if (s.zWriteEnable != zWrite) SetCachedZWriteEnableD3D9(zWrite);
    if (s.zFunc != zFunc) SetCachedZFuncD3D9(zFunc);
    if (s.depthBias != 0) SetCachedDepthBiasD3D9(0);
  } else {
    if (s.zEnable != 0) SetCachedZEnableD3D9(0);
    if (!is3D && s.zWriteEnable != 0) SetCachedZWriteEnableD3D9(0);
  }

  if (s.fillMode != fe.fillMode) SetCachedFillModeD3D9(fe.fillMode);
  // Fog is on only for draws carrying kFog. For any other draw the front end's fog setting is
  // ignored.
  const int fog = (flags & kFog) != 0 ? fe.fogEnable : 0;
  if (s.fogEnable != fog) SetCachedFogEnableD3D9(fog);

  // 3-D with specular takes the stages (the built-in shaders know no
  // specular); everything else takes the shaders where usable.
  const int useShader = (!is3D || specular == 0) ? 1 : 0;
  // Only checked when shaders are usable. The path is wrong when a library pixel shader is bound
  // but the stages are wanted, or when no pixel shader is bound but a shader is wanted. Example: a
  // 3-D specular draw after a 2-D one.
  const bool wrongPath = usable && ((s.pixelShader != nullptr && s.psIsLibraryShader != 0 && useShader == 0) ||
                                    (s.pixelShader == nullptr && useShader != 0));
  // The blend routine rebuilds only changed settings: a path switch marks
  // them changed so that it chooses the stages or the shader again.
  if (wrongPath) s.drawBlendSettingsChanged = 1;
  // A draw marked kNoBlend keeps the recorded blend settings unchanged. The stages are reapplied
  // only to switch path.
  if ((flags & kNoBlend) != 0) {
    if (wrongPath) ApplyBlendStagesD3D9(nullptr, 0, 1, useShader);
  } else {
    int textureAlphaTest = 0, textureHasAlpha = 0;
    TextureFlags(flags, &textureAlphaTest, &textureHasAlpha);
    // Vertex colour is used when asked for, when the draw brightness is not white in its low 24
    // bits (e.g. 0x808080), or while text is drawn.
    const int useColor =
        ((flags & DRAW_PREPARE_VERTEX_COLOR_D3D9) != 0 || (fe.drawBright & 0xFFFFFFu) != 0xFFFFFFu ||
         fe.textDrawing != 0)
            ? 1
            : 0;
    const int useAlpha =
        ((flags & DRAW_PREPARE_VERTEX_ALPHA_D3D9) != 0 || fe.blendMode != 0 || fe.alphaAlways != 0) ? 1 : 0;
    if (s.drawUseVertexColor != useColor) SetDrawUseVertexColorD3D9(useColor);
    if (s.drawUseVertexAlpha != useAlpha) SetDrawUseVertexAlphaD3D9(useAlpha);
    // The front end keeps no ignore-colour, keep-destination-alpha or custom
    // blend settings: they stay off.
    if (s.drawIgnoreColor != 0) SetDrawIgnoreColorD3D9(0);
    if (s.drawKeepDestAlpha != 0) SetDrawKeepDestAlphaD3D9(0);
    const int custom[kCustomNum] = {};
    bool same = s.drawBlendMode == fe.blendMode && s.drawTextureAlphaTest == textureAlphaTest &&
                s.drawTextureHasAlpha == textureHasAlpha;
    for (int i = 0; i < kCustomNum && same; ++i) same = s.drawCustomBlend[i] == custom[i];
    // The same comparison the recorder makes is done first, so an unchanged mode never reaches the
    // recorder's device check.
    if (!same) SetDrawBlendModeD3D9(fe.blendMode, custom, textureAlphaTest, textureHasAlpha);
    if (s.drawAlphaTestFunc != fe.alphaTestMode || s.drawAlphaTestRef != fe.alphaTestRef) {
      SetDrawAlphaTestD3D9(fe.alphaTestMode, fe.alphaTestRef);
    }
    // The stages are rebuilt when blend settings changed, when the texture changed, or when the
    // path is wrong. The routine gets no description, so it builds from the recorded settings.
    if (s.drawBlendSettingsChanged != 0 || s.drawTextureChanged != 0 || wrongPath) {
      ApplyBlendStagesD3D9(nullptr, 0, 1, useShader);
    }
  }

  // Set on every preparation. The cached setter decides whether the device sees a change.
  SetCachedShadeModeD3D9((flags & DRAW_PREPARE_GOURAUD_D3D9) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  if (s.drawModeD3D9 != fe.drawMode) SetCachedDrawModeD3D9(fe.drawMode);
  if (s.maxAnisotropyAll != fe.maxAnisotropy) SetCachedMaxAnisotropyD3D9(fe.maxAnisotropy, -1);

  // Culling.
  if ((flags & kCull) != 0) {
    if (s.cullMode != fe.cullMode) SetCachedCullModeD3D9(fe.cullMode);
  } else if (s.cullMode != 0) {
    Flush();
    Direct3DDevice9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    s.cullMode = 0;
    s.stateDirty = 1;
  }

  // Uploaded once each time the front end clears the applied mark. The 16 floats are copied into
  // the device matrix and passed with stage -1.
  if (tr.textureTransformApplied == 0) {
    D3DMATRIX m{};
    std::memcpy(m.m, tr.textureTransform.m, sizeof m.m);
    SetCachedTextureTransformD3D9(tr.textureTransformUse, &m, -1);
    tr.textureTransformApplied = 1;
    s.stateDirty = 1;
  }

  // Texture addressing: only primitive lists follow the user's modes; every
  // other draw samples its first four textures clamped.
  if ((flags & kAddress) != 0) {
    for (int i = 0; i < 8; ++i) {
      if (s.addressU[i] != fe.addressU[i]) SetCachedTextureAddressUD3D9(fe.addressU[i], i);
      if (s.addressV[i] != fe.addressV[i]) SetCachedTextureAddressVD3D9(fe.addressV[i], i);
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      if (s.addressU[i] != D3DTADDRESS_CLAMP || s.addressV[i] != D3DTADDRESS_CLAMP) {
        SetCachedTextureAddressD3D9(D3DTADDRESS_CLAMP, i);
      }
    }
  }
  // Remembered so that PrepareDrawStateIfNeededD3D9 can skip a draw with the same flags when
  // nothing is dirty.
  s.lastPrepareFlags = flags;
  return 0;
}

int PrepareDrawStateIfNeededD3D9(std::uint32_t flags) {
  const D3D9StateCache& s = D3D9State;
  // Any of three things triggers the full preparation: the back end's dirty mark, the front end's
  // changed mark, or flags different from the last preparation.
  if (s.stateDirty != 0 || DrawSettings.stateChanged != 0 || s.lastPrepareFlags != flags) {
    return PrepareDrawStateD3D9(flags);
  }
  return 0;
}

int PrepareShaderDrawStateD3D9(std::uint32_t flags, int declarationIndex, int is2D, int areaFlag) {
  D3D9StateCache& s = D3D9State;
  const DrawSettingsInfo& fe = DrawSettings;
  if (!HasDevice()) return -1;
  // The fixed-function draw texture is dropped, since the user's textures below take the stages.
  if (s.drawTexture != nullptr) {
    Flush();
    s.drawTexture = nullptr;
  }
  s.stateDirty = 1;

  // Cull, keep shaders, addressing, specular, no blend part.
  flags |= 0x7500u;
  PrepareDrawStateIfNeededD3D9(flags);
  // areaFlag selects one of two constant-area masks.
  SetShaderConstantAreaMaskD3D9(&ShaderConstantsD3D9, areaFlag != 0 ? 0x3u : 0x9u);
  SetCachedVertexDeclD3D9(nullptr);
  s.fvf = 0;

  // The blend states of the front end's mode, the user's textures.
  D3D9BlendDescription d{};
  d.alphaTestEnable = 1;
  // Mode -1 stands for the front end's default test: pass pixels whose alpha is above 0.
  if (fe.alphaTestMode == -1) {
    d.alphaFunc = D3DCMP_GREATER;
    d.alphaRef = 0;
  } else {
    d.alphaFunc = fe.alphaTestMode;
    d.alphaRef = fe.alphaTestRef;
  }
  // A mode outside the table is read as mode 0 rather than indexing past the table.
  const int mode = fe.blendMode >= 0 && fe.blendMode < D3D9_BLEND_MODE_NUM ? fe.blendMode : 0;
  const BlendModeRowD3D9& row = BlendModeTableD3D9[mode];
  // Modes without blending (0, 6, 7) leave their factors as they are: with
  // blending off the last draw's factors cannot reach this one.
  d.alphaBlendEnable = row.alphaBlendEnable;
  d.separateAlphaBlendEnable = row.separateAlphaBlendEnable;
  d.srcBlend = row.srcBlend;
  d.destBlend = row.destBlend;
  d.blendOp = row.blendOp;
  d.srcBlendAlpha = row.srcBlendAlpha;
  d.destBlendAlpha = row.destBlendAlpha;
  d.blendOpAlpha = row.blendOpAlpha;
  // With the device's blend-op capability recorded, subtraction becomes destination minus source
  // times source alpha.
  if (mode == DRAW_BLEND_SUB && D3D9Start.BlendOp != 0) {
    d.srcBlend = D3DBLEND_SRCALPHA;
    d.destBlend = D3DBLEND_ONE;
    d.blendOp = D3DBLENDOP_REVSUBTRACT;
  }
  d.textureFactor = -1;
  for (int i = 0; i < D3D9_STAGE_NUM; ++i) {
    D3D9StageRecord& st = d.stages[i];
    // Each stage carries the user's texture slot value in its texture field and reads the
    // coordinate set of its own index.
    st.texture = reinterpret_cast<void*>(static_cast<std::intptr_t>(UserShaders.textureSlots[i]));
    st.texCoordIndex = i;
    st.resultToTemp = -1;
    st.alphaArg1 = st.alphaArg2 = st.alphaOp = -1;
    st.colorArg1 = st.colorArg2 = st.colorOp = -1;
    // stageCount ends one past the highest non-zero slot. Slots 0 and 2 in use give a count of 3.
    if (UserShaders.textureSlots[i] != 0) d.stageCount = i + 1;
  }
  // Flushed unconditionally, because the stages are replaced even during a forced reapply.
  FlushDrawBatch();
  ApplyBlendStagesD3D9(&d, 1, 1, 1);
  // After this draw's own stages are applied, the changed marks make the next fixed-function
  // preparation rebuild its stages from the recorded settings.
  s.drawBlendSettingsChanged = 1;
  s.drawTextureChanged = 1;
  s.stateDirty = 1;
  // Only stages whose cached coordinate index differs are written. The cache is updated with them.
  for (int i = 0; i < D3D9_STAGE_NUM; ++i) {
    if (s.stages[i].texCoordIndex != i) {
      Direct3DDevice9SetTextureStageState(static_cast<DWORD>(i), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(i));
      s.stages[i].texCoordIndex = i;
    }
  }

  // Vertex input.
  if (declarationIndex < 0) {
    // Without a declaration, a non-2-D draw uses the fixed format at index 7 with no vertex
    // shader. A 2-D draw takes the pre-transformed input.
    if (is2D == 0) {
      ResetCachedVertexShaderD3D9(1);
      SetCachedFvfD3D9(VertexTypeFvfD3D9[7]);
    } else {
      Setup2DInput();
    }
  } else {
    // An index past the table or an empty entry is logged and refused. The blend states above are
    // already applied by then.
    if (declarationIndex >= VertexDeclarationTableSizeD3D9 ||
        VertexDeclarationsD3D9.Table[declarationIndex] == nullptr) {
      AddLogFormatUTF16(u"PrepareShaderDrawStateD3D9: no vertex declaration %d", declarationIndex);
      return -1;
    }
    SetCachedVertexDeclD3D9(VertexDeclarationsD3D9.Table[declarationIndex]);
    SetVertexShaderByHandleD3D9(UserShaders.vertexShader);
  }
  // The answer of the whole preparation is the pixel-shader selection's answer.
  return SetPixelShaderByHandleD3D9(UserShaders.pixelShader);
}

int PrimitiveCountD3D9(int primitiveType, int vertexCount) {
  // Zero or negative vertex counts give 0 for every type.
  if (vertexCount <= 0) return 0;
  switch (primitiveType) {
    case D3DPT_POINTLIST: return vertexCount;
    case D3DPT_LINELIST: return vertexCount / 2;
    case D3DPT_LINESTRIP: return vertexCount - 1;
    case D3DPT_TRIANGLELIST: return vertexCount / 3;
    case D3DPT_TRIANGLESTRIP:
    // Strips and fans need three vertices for their first triangle: 2 vertices give 0, 5 give 3.
    case D3DPT_TRIANGLEFAN: return vertexCount >= 2 ? vertexCount - 2 : 0;
    default: return 0;
  }
}

namespace {

// A graph's first tile record; null for a graph without device tiles.
GraphTextureRecordD3D9* FirstTileRecord(const GraphRecord* graph) { return GraphTileRecordD3D9(graph, 0); }

// A graph without source data is never treated as a cube.
bool IsCube(const GraphRecord* graph) { return graph->source != nullptr && graph->source->format.cubeMap != 0; }

// The plain texture a draw samples; a cube graph's faces are no 2-D texture.
IDirect3DTexture9* GraphDrawTexture(const GraphRecord* graph) {
  GraphTextureRecordD3D9* record = FirstTileRecord(graph);
  if (record == nullptr || record->Texture == nullptr || IsCube(graph)) return nullptr;
  return static_cast<IDirect3DTexture9*>(record->Texture);
}

// A non-cube graph, or a face outside 0..5, selects face 0.
int FaceOf(const GraphRecord* graph, int face) { return IsCube(graph) && face >= 0 && face < 6 ? face : 0; }

// The surface draws into: the multisample surface, else the face's level 0.
IDirect3DSurface9* GraphTargetSurface(const GraphRecord* graph, int face) {
  // Only a graph IsDrawableGraphD3D9 accepts yields a target. Any other gives null, so callers
  // fall back or refuse.
  GraphTextureRecordD3D9* record = IsDrawableGraphD3D9(graph) ? FirstTileRecord(graph) : nullptr;
  if (record == nullptr) return nullptr;
  return record->MultiSampleSurface != nullptr ? record->MultiSampleSurface : record->Surfaces[FaceOf(graph, face)];
}

// A multisampled graph's samples resolved into the texture its draws read.
void ResolveGraph(const GraphRecord* graph, int face) {
  GraphTextureRecordD3D9* record = FirstTileRecord(graph);
  if (record == nullptr || record->MultiSampleSurface == nullptr) return;
  IDirect3DSurface9* surface = record->Surfaces[FaceOf(graph, face)];
  // Copies the whole multisample surface onto the face's level-0 surface without filtering.
  if (surface != nullptr) Direct3DDevice9StretchRect(record->MultiSampleSurface, nullptr, surface, nullptr, D3DTEXF_NONE);
}


}  // namespace

std::uint32_t GraphTextureFlagsD3D9(const GraphRecord* graph) {
  // Always marked textured. The alpha and key-alpha bits follow the graph's source format.
  std::uint32_t flags = 0x8000u;
  if (graph->source != nullptr && graph->source->format.alpha != 0) flags |= 0x10000u;
  if (graph->source != nullptr && graph->source->format.keyAlpha != 0) flags |= 0x20000u;
  return flags;
}

int DrawUserPrimitiveD3D9(const void* vertices, int vertexCount, int primitiveType, GraphRecord* graph,
                          std::uint32_t flags, int fitCoordinates, int is3D, int mirrorX, int mirrorY, int face,
                          int shadowMap) {
  // A cube graph's face is no texture a 2-D draw can sample: cube graphs
  // are refused below, and the face has nothing to choose.
  static_cast<void>(face);
  // Null vertices are accepted only for a count of 0 or less, which draws nothing.
  if (vertices == nullptr && vertexCount > 0) return -1;
  // A shadow map is handed over in the graph's place.
  IDirect3DTexture9* texture = nullptr;
  if (shadowMap != 0) {
    // The graph pointer is read as a shadow map record. Its texture slot must hold a texture, or
    // the draw is refused.
    auto* map = reinterpret_cast<ShadowMapRecord*>(graph);
    texture = map != nullptr ? static_cast<IDirect3DTexture9*>(map->device.slots[SHADOWMAP_OBJECT_TEXTURE_D3D9])
                             : nullptr;
    if (texture == nullptr) return -1;
  } else if (graph != nullptr) {
    // A cube graph, or one without a device tile, gives no texture and the draw is refused.
    texture = GraphDrawTexture(graph);
    if (texture == nullptr) return -1;
  }
  // Refusals above happen before the batch is flushed or a scene opened.
  if (BeginImmediateDraw() != 0) return -1;
  // Among the bits added are kCull, kAddress, kZ3D and kFog.
  flags |= 0x58F8u;
  // Fitted coordinates drop culling and the low bits 0x78 again.
  if (fitCoordinates != 0) flags &= ~0x4078u;
  // A 2-D draw clears kZ3D and kFog, so it takes the 2-D z settings and no fog.
  if (is3D == 0) flags &= ~0x880u;
  if (texture == nullptr) {
    ClearDrawTexture();
  } else {
    // A shadow map is marked textured only. A graph adds its own alpha and key flags.
    flags |= shadowMap != 0 ? 0x8000u : GraphTextureFlagsD3D9(graph);
    SetDrawTextureD3D9(texture);
  }
  PrepareDrawStateIfNeededD3D9(flags);
  Setup2DInput();
  // Each six-vertex quad takes the graph's texture rectangle, mirrored as asked.
  std::vector<std::uint8_t> fitted;
  // Example: a 300x200 tile in a 512x256 texture gives right 0.5859375 and bottom 0.78125. With 14
  // vertices, two quads are fitted and the last two vertices keep their coordinates.
  if (fitCoordinates != 0 && graph != nullptr && shadowMap == 0 && vertexCount >= 6) {
    const GraphTextureTile& tile = graph->source->tiles[0];
    const float width = static_cast<float>(std::max(tile.textureWidth, 1));
    const float height = static_cast<float>(std::max(tile.textureHeight, 1));
    float left = 0.0f, top = 0.0f;
    float right = static_cast<float>(tile.width) / width, bottom = static_cast<float>(tile.height) / height;
    if (mirrorX != 0) std::swap(left, right);
    if (mirrorY != 0) std::swap(top, bottom);
    // The six corners follow two triangles: left-top, right-top, left-bottom, then right-bottom,
    // left-bottom, right-top.
    const float corners[6][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}, {left, bottom}, {right, top}};
    constexpr std::size_t kStride = 28;
    // The vertices are copied, so the caller's array is never written.
    fitted.assign(static_cast<const std::uint8_t*>(vertices),
                  static_cast<const std::uint8_t*>(vertices) + static_cast<std::size_t>(vertexCount) * kStride);
    for (int i = 0; i + 6 <= vertexCount; i += 6) {
      for (int k = 0; k < 6; ++k) {
        std::memcpy(fitted.data() + static_cast<std::size_t>(i + k) * kStride + 20, corners[k], 8);
      }
    }
    vertices = fitted.data();
  }
  DrawImmediately(vertices, vertexCount, primitiveType);
  return 0;
}

int DrawPrimitiveWithGraphD3D9(const void* vertices, int vertexCount, int primitiveType, GraphRecord* graph,
                               std::uint32_t flags, int is3D, int face) {
  static_cast<void>(face);
  if (vertices == nullptr && vertexCount > 0) return -1;
  IDirect3DTexture9* texture = graph != nullptr ? GraphDrawTexture(graph) : nullptr;
  if (graph != nullptr && texture == nullptr) return -1;
  if (BeginImmediateDraw() != 0) return -1;
  // The two masks differ only in kZ3D.
  flags |= is3D != 0 ? 0x5878u : 0x5078u;
  if (texture == nullptr) {
    ClearDrawTexture();
  } else {
    flags |= GraphTextureFlagsD3D9(graph);
    SetDrawTextureD3D9(texture);
  }
  PrepareDrawStateIfNeededD3D9(flags);
  // Base vertex type 0: the 2-D vertex shader where usable, else the table's first format.
  SetupBaseVertexFormatD3D9(0);
  DrawImmediately(vertices, vertexCount, primitiveType);
  return 0;
}

int SetupBaseVertexFormatD3D9(int vertexType) {
  if (vertexType < 0 || vertexType > 9) return -1;
  if (!HasDevice()) return -1;
  // Types 5..8 always use the fixed-function format, even when the 2-D shader is available.
  const bool fixedOnly = vertexType >= 5 && vertexType <= 8;
  IDirect3DVertexDeclaration9* declaration = VertexDeclarationsD3D9.Fixed[vertexType];
  if (!fixedOnly && Use2DVertexShader() && declaration != nullptr) {
    SetCachedVertexShaderD3D9(BaseShadersD3D9.Vertex2D, 1);
    return SetCachedVertexDeclD3D9(declaration);
  }
  ResetCachedVertexShaderD3D9(1);
  return SetCachedFvfD3D9(VertexTypeFvfD3D9[vertexType]);
}

// ---- platform entries ------------------------------------------------------------------

int SetLightEnableHwD3D9(int index, int flag) { return SetCachedLightEnableD3D9(index, flag); }

int SetLightHwD3D9(int index, const LightParams* light) {
  // The copy below relies on the two records having the same size. A size mismatch stops the
  // build.
  static_assert(sizeof(LightParams) == sizeof(D3DLIGHT9), "the front end's light is the device's record");
  if (light == nullptr) return -1;
  D3DLIGHT9 device{};
  std::memcpy(&device, light, sizeof device);
  return SetCachedLightD3D9(index, &device);
}

int SetBlendGraphD3D9(GraphRecord* graph, int type, const int* params) {
  if (!HasDevice()) return -1;
  // The blend graph must give a plain device texture; a cube graph or one without a tile does not.
  if (IDirect3DTexture9* texture = graph != nullptr ? GraphDrawTexture(graph) : nullptr; texture != nullptr) {
    // The drawing routines turn screen positions into the blend texture's
    // coordinates with the device texture's size.
    const GraphTextureTile& tile = graph->source->tiles[0];
    // The device texture's sizes, not the graph's, are recorded, so screen positions scale to the
    // padded texture.
    SetDrawBlendTextureD3D9(texture, tile.textureWidth, tile.textureHeight);
    return SetDrawBlendGraphParamD3D9(type, params) < 0 ? -1 : 0;
  }
  // No blend graph, or one the device cannot sample: the front end draws
  // without one from now on.
  ClearBlendTexture();
  // -1 clears the front end's blend graph, so it stops asking for one.
  DrawSettings.blendGraph = -1;
  return 0;
}

int UploadAddColorConstantD3D9() {
  Flush();
  const std::int32_t* c = DrawSettings.addColor;
  // Example: add colour {255, 128, 0} uploads {0, 1.0, 0.50196, 0}. The first component is always
  // 0.
  const float value[4] = {0.0f, static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                          static_cast<float>(c[2]) / 255.0f};
  // One pixel-shader float register at index 22 receives the value.
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kPsFloat, 0, 22, value, 1, 1);
  return 0;
}

int UploadCombinedMatrixD3D9() {
  if (!HasDevice()) return -1;
  const DrawTransformsInfo& tr = DrawTransforms;
  Mat4F base{};
  // In 2-D mode the stored 2-D matrix is the base. Otherwise the base is projection times
  // viewport. Either is then multiplied by the draw area's inverse viewport.
  if (tr.device2DMode != 0) {
    base = tr.matrix2D;
  } else {
    MultiplyMat4F(&base, &tr.projectionF, &tr.viewportF);
  }
  Mat4F combined{};
  MultiplyMat4F(&combined, &base, &DrawSettings.areaViewportInverseF);
  D3DMATRIX m{};
  std::memcpy(m.m, combined.m, sizeof m.m);
  // The same combined matrix goes to the fixed-function projection and, transposed, to the
  // vertex-shader float constants, so both paths place vertices alike.
  Direct3DDevice9SetTransform(D3DTS_PROJECTION, &m);
  Mat4F transposed{};
  TransposeMat4F(&transposed, &combined);
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kVsFloat, 0, 2, transposed.m, 4, 1);
  return 0;
}

int ApplyDrawAreaD3D9() {
  if (!HasDevice()) return -1;
  const DrawArea& a = DrawSettings.drawArea;
  // An empty or inverted area changes nothing and answers -1. Example: left 10, right 650 gives a
  // viewport width of 640.
  if (a.right <= a.left || a.bottom <= a.top) return -1;
  D3DVIEWPORT9 viewport{static_cast<DWORD>(a.left), static_cast<DWORD>(a.top), static_cast<DWORD>(a.right - a.left),
                        static_cast<DWORD>(a.bottom - a.top), 0.0f, 1.0f};
  SetCachedViewportD3D9(&viewport);
  const RECT rect{a.left, a.top, a.right, a.bottom};
  SetCachedScissorRectD3D9(&rect);
  UploadCombinedMatrixD3D9();
  // The front end is told the screen matrix is in place.
  DrawTransforms.screenMatrixApplied = 1;
  return 0;
}

int SetDrawModeHwD3D9(int mode) { return SetCachedDrawModeD3D9(mode); }

int SetRenderTargetSlotD3D9(GraphRecord* newGraph, GraphRecord* oldGraph, ShadowMapRecord* shadowMap) {
  if (!HasDevice()) return -1;
  // The batch is drawn and the scene ended before the target changes, so nothing queued lands in
  // the new target.
  FlushDrawBatch();
  EndSceneD3D9();
  ClearDrawTexture();
  const int face = DrawSettings.targetSlots[0].surface;
  // What was drawn into a multisampled graph reaches the texture its draws read.
  if (oldGraph != nullptr) ResolveGraph(oldGraph, face);
  IDirect3DSurface9* surface = nullptr;
  if (shadowMap != nullptr) {
    surface = static_cast<IDirect3DSurface9*>(shadowMap->device.slots[SHADOWMAP_OBJECT_SURFACE_D3D9]);
  } else if (newGraph != nullptr) {
    surface = GraphTargetSurface(newGraph, face);
  }
  // With no shadow map surface and no drawable graph surface, the screen's surface is bound.
  if (surface == nullptr) surface = ScreenSurfaceD3D9();
  SetCachedRenderTargetD3D9(surface, 0);
  // The depth surface is chosen after the target, since it depends on what slot 0 now holds.
  SelectDepthSurfaceD3D9();
  return 0;
}

int AfterDrawScreenChangeD3D9(int target) {
  // Target -4 starts the screen refresh timer instead of stopping it.
  if (target == -4) return StartScreenRefreshTimerD3D9(1);
  // Left running, the timer would flip the front screen over whatever is
  // drawn into the new target.
  if (GetMainHwnd() != nullptr) KillTimer(GetMainHwnd(), SCREEN_REFRESH_TIMER_ID);
  return 0;
}

int CheckRenderTargetGraphD3D9(GraphRecord* graph) {
  // A null graph counts as usable (0). A graph with no target surface answers -1.
  if (graph == nullptr) return 0;
  return GraphTargetSurface(graph, 0) != nullptr ? 0 : -1;
}

int SetFogColorHwD3D9(std::uint32_t color) { return SetCachedFogColorD3D9(color); }
int SetFogEnableHwD3D9(int flag) { return SetCachedFogEnableD3D9(flag); }
int SetFogVertexModeHwD3D9(int mode) { return SetCachedFogVertexModeD3D9(mode); }
int SetFogStartEndHwD3D9(float start, float end) { return SetCachedFogStartEndD3D9(start, end); }
int SetMaxAnisotropyHwD3D9(int value) { return SetCachedMaxAnisotropyD3D9(value, -1); }

int BindGraphAsRenderTargetD3D9(int index, int handle, int face) {
  if (!ShadersUsable() || !HasDevice()) return -1;
  // The index must fit both the device's and the front end's slot counts.
  if (index < 0 || index >= D3D9_RENDER_TARGET_NUM || index >= RENDER_TARGET_SLOT_COUNT) return -1;
  FlushDrawBatch();
  EndSceneD3D9();
  ClearDrawTexture();
  RenderTargetSlot& slot = DrawSettings.targetSlots[index];
  // The graph the slot held is resolved before its surface is replaced.
  if (const GraphRecord* old = slot.handle > 0 ? LookupGraphRecord(slot.handle, 1) : nullptr) {
    ResolveGraph(old, slot.surface);
  }
  if (const GraphRecord* graph = handle > 0 ? LookupGraphRecord(handle, 1) : nullptr) {
    IDirect3DSurface9* surface = GraphTargetSurface(graph, face);
    // A graph without a target surface is refused, and the slot's binding stays as it was.
    if (surface == nullptr) return -1;
    return SetCachedRenderTargetD3D9(surface, index);
  }
  // A handle of 0 or less, or one not found, unbinds the slot and clears its record.
  slot.handle = 0;
  slot.surface = 0;
  return SetCachedRenderTargetD3D9(nullptr, index);
}

int SetTextureAddressUVHwD3D9(int modeU, int modeV, int stage) {
  const int result = SetCachedTextureAddressUD3D9(modeU, stage);
  if (result != 0) return result;
  return SetCachedTextureAddressVD3D9(modeV, stage);
}

int SetTextureTransformHwD3D9(int useFlag, const float* matrix4x4, int stage) {
  // A null matrix is passed on as null with the use flag.
  if (matrix4x4 == nullptr) return SetCachedTextureTransformD3D9(useFlag, nullptr, stage);
  D3DMATRIX m{};
  std::memcpy(m.m, matrix4x4, sizeof m.m);
  return SetCachedTextureTransformD3D9(useFlag, &m, stage);
}

int SetViewMatrixHwD3D9(const float* matrix4x4) {
  if (matrix4x4 == nullptr) return -1;
  return SetViewMatrixD3D9(matrix4x4);
}

int SelectDepthSurfaceD3D9() {
  if (!HasDevice()) return -1;
  const RenderTargetSlot& slot = DrawSettings.targetSlots[0];
  IDirect3DSurface9* depth = D3D9Start.DepthSurface;
  D3DSURFACE_DESC screen{};
  // The default depth's size is read once, so a graph can be checked against it.
  const bool screenKnown = depth != nullptr && Direct3DSurface9GetDesc(depth, &screen) == D3D_OK;
  // The slot's handle is looked up as a shadow map first; only if that fails is it looked up as a
  // graph.
  if (ShadowMapRecord* map = slot.handle > 0 ? LookupShadowMapRecord(slot.handle, 1) : nullptr) {
    depth = static_cast<IDirect3DSurface9*>(map->device.slots[SHADOWMAP_OBJECT_DEPTH_D3D9]);
  } else if (const GraphRecord* graph = slot.handle > 0 ? LookupGraphRecord(slot.handle, 1) : nullptr) {
    // A graph draws with its own depth, or with the default one when that
    // covers it, else with none.
    GraphTextureRecordD3D9* record = FirstTileRecord(graph);
    if (record != nullptr && record->DepthSurface != nullptr) {
      depth = record->DepthSurface;
    } else if (!screenKnown || static_cast<int>(screen.Width) < graph->width ||
               static_cast<int>(screen.Height) < graph->height) {
      depth = nullptr;
    }
  }
  // A failing device call answers -1.
  return Direct3DDevice9SetDepthStencilSurface(depth) < 0 ? -1 : 0;
}

int RefreshShaderUseIndexHwD3D9() { return RefreshShaderUseIndexD3D9(); }

int InvalidateShaderStateD3D9() {
  // The shader-use index is refreshed, and both changed marks are set so the next draw prepares in
  // full.
  RefreshShaderUseIndexD3D9();
  MarkChanged();
  return 0;
}

int SyncFogEnableD3D9() {
  if (D3D9State.fogEnable != DrawSettings.fogEnable) SetCachedFogEnableD3D9(DrawSettings.fogEnable);
  return 0;
}

int ReapplyDeviceDrawStateD3D9() {
  D3D9StateCache& s = D3D9State;
  if (!HasDevice()) return -1;
  // Runs while forceApply is still set, so every recorder below writes even unchanged values.
  ReapplyDeviceStatesD3D9();
  if (s.forceApply != 0) {
    int custom[kCustomNum];
    std::memcpy(custom, s.drawCustomBlend, sizeof custom);
    // The recorded blend mode is sent through its recorder again, forcing it onto the device.
    SetDrawBlendModeD3D9(s.drawBlendMode, custom, s.drawTextureAlphaTest, s.drawTextureHasAlpha);
  }
  // Preparing with flags 0 records 0 as the last flags, so the next draw with any flags prepares
  // again.
  PrepareDrawStateD3D9(0);
  // Cleared only after the full preparation, so every step above ran forced.
  s.forceApply = 0;
  return 0;
}

// ---- installation ------------------------------------------------------------------------

namespace {

// The front end's entry shapes over the functions above.
// The front end records the blend-graph type; the parameters that go with
// it are the ratio for type 0 and the border pair for type 1.
int SetBlendGraphEntry(GraphRecord* graph, int blendParam, int borderParam, int borderRange) {
  const int type = DrawSettings.blendGraphType;
  // Type 1 passes the border pair. Any other type passes the blend ratio first, with the border
  // range beside it.
  const int params[2] = {type == 1 ? borderParam : blendParam, borderRange};
  return SetBlendGraphD3D9(graph, type, params);
}
int UploadAddColorEntry(int, int, int) { return UploadAddColorConstantD3D9(); }
int ApplyDrawAreaEntry(int, int, int, int) { return ApplyDrawAreaD3D9(); }
int UploadCombinedMatrixEntry(const float*) { return UploadCombinedMatrixD3D9(); }
int BindGraphAsRenderTargetEntry(int slot, int handle, int surface, int) {
  return BindGraphAsRenderTargetD3D9(slot, handle, surface);
}
int CheckRenderTargetGraphEntry(int, GraphRecord* graph) { return CheckRenderTargetGraphD3D9(graph); }
int SetRenderTargetSlotEntry(int, int, int, GraphRecord* newGraph, GraphRecord* oldGraph,
                             ShadowMapRecord* newShadowMap, ShadowMapRecord*) {
  return SetRenderTargetSlotD3D9(newGraph, oldGraph, newShadowMap);
}
int DrawPrimitive2DEntry(const ScreenVertex* vertices, int count, int primitiveType, GraphRecord* graph,
                         int flags, int flag3D, int, int, int) {
  // The 2-D entry draws through the graph path with face 0.
  return DrawPrimitiveWithGraphD3D9(vertices, count, primitiveType, graph, static_cast<std::uint32_t>(flags), flag3D,
                                    0);
}

}  // namespace

int InstallDirect3D9Prepare() {
  // Installs the entries defined in this file into the Direct3D 9 hook table. Each entry that
  // takes arguments it does not use is adapted by a wrapper above.
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.setBlendGraph = SetBlendGraphEntry;
  b.uploadAddColor = UploadAddColorEntry;
  b.applyDrawArea = ApplyDrawAreaEntry;
  b.setDrawMode = SetDrawModeHwD3D9;
  b.setFogEnable = SetFogEnableHwD3D9;
  b.setFogVertexMode = SetFogVertexModeHwD3D9;
  b.setFogColor = SetFogColorHwD3D9;
  b.setFogStartEnd = SetFogStartEndHwD3D9;
  b.applyFogEnableToDevice = SyncFogEnableD3D9;
  b.setMaxAnisotropy = SetMaxAnisotropyHwD3D9;
  b.setTextureAddressUV = SetTextureAddressUVHwD3D9;
  b.setLightEnable = SetLightEnableHwD3D9;
  b.setLightState = SetLightHwD3D9;
  b.setTextureTransform = SetTextureTransformHwD3D9;
  b.invalidateShaderState = InvalidateShaderStateD3D9;
  b.refreshShaderUseIndex = RefreshShaderUseIndexHwD3D9;
  b.setViewMatrix = SetViewMatrixHwD3D9;
  b.uploadCombinedMatrix = UploadCombinedMatrixEntry;
  b.bindGraphAsRenderTarget = BindGraphAsRenderTargetEntry;
  b.checkRenderTargetGraph = CheckRenderTargetGraphEntry;
  b.selectDepthSurface = SelectDepthSurfaceD3D9;
  b.afterDrawScreenChange = AfterDrawScreenChangeD3D9;
  b.setRenderTargetSlot = SetRenderTargetSlotEntry;
  b.reapplyDeviceDrawState = ReapplyDeviceDrawStateD3D9;
  b.drawPrimitive2D = DrawPrimitive2DEntry;
  return 0;
}

}  // namespace MdLib
