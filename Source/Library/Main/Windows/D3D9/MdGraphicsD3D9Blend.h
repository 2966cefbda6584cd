// The Direct3D 9 back end's blending: the blend and alpha render states of
// each library blend mode, the fixed-function texture-stage set-ups that
// stand in for the built-in pixel shaders, and the routine that turns the
// current draw settings (or a caller's own description) into render states,
// stage states, a pixel shader and the textures of up to 16 stages.
//
// The stage set-ups are built to compute what the built-in pixel shaders
// compute, kind for kind, so that a device without shaders draws as one with
// them. A draw with a blend graph always takes the stages: the built-in
// shaders of this back end know no blend texture.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "D3D9/MdGraphicsD3D9State.h"
#include "Win32D3D9.h"

namespace MdLib {

inline constexpr int D3D9_BLEND_MODE_NUM = 33;     // library blend modes 0..32
inline constexpr int D3D9_BLEND_MODE_CUSTOM = 32;  // the seven custom values decide
inline constexpr int D3D9_SHADER_KIND_NUM = 7;
inline constexpr int D3D9_STAGE_BLEND_NUM = 4;     // 0 no blend graph, 1..3 blend-graph type 0..2
inline constexpr int D3D9_TEXTURE_ALPHA_VARIANT_NUM = 3;

// One library blend mode: the blend factors and operations (D3DBLEND and
// D3DBLENDOP values; -1 leaves the device's value), the kind of the built-in
// pixel shader, whether blending and separate alpha blending are on, and
// whether the alpha test discards alpha 0 by default.
struct BlendModeRowD3D9 {
  int srcBlend, destBlend, blendOp;
  int srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  int kind;
  int alphaBlendEnable;
  int separateAlphaBlendEnable;
  int discard;
};
extern const BlendModeRowD3D9 BlendModeTableD3D9[D3D9_BLEND_MODE_NUM];

// The fixed-function set-ups, indexed [shader kind][blend][vertex colour
// used][vertex alpha used][texture-alpha variant h]: h 1 the texture has
// alpha, h 2 it is alpha-tested, h 0 its alpha is ignored. Each entry is 16
// stage records; the texture field of stage 0 holds the number of stages in
// use (the textures themselves come from the draw settings), the stages
// after the last one in use are disabled.
struct StageSetupTableD3D9Info {
  D3D9StageRecord Entries[D3D9_SHADER_KIND_NUM][D3D9_STAGE_BLEND_NUM][2][2][D3D9_TEXTURE_ALPHA_VARIANT_NUM]
                         [D3D9_STAGE_NUM];
};
extern const StageSetupTableD3D9Info StageSetupTableD3D9;

// The entry's 16 stage records, or null (logged) for an index out of range.
const D3D9StageRecord* StageSetupD3D9(int kind, int blend, int useVertexColor, int useVertexAlpha, int h);
// The number of stages in use of an entry's records.
int StageSetupCountD3D9(const D3D9StageRecord* entry);

// A caller's blend description: -1 in a field leaves the device's value (a
// texture factor of -1 therefore cannot ask for opaque white). The stages'
// texture fields are Graph or ShadowMap handles when the description is
// applied with the resolve flag, texture objects otherwise.
struct D3D9BlendDescription {
  int alphaTestEnable;
  int alphaRef;
  int alphaFunc;
  int alphaBlendEnable;
  int separateAlphaBlendEnable;
  int textureFactor;  // ARGB
  int srcBlend, destBlend, blendOp;
  int srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  int stageCount;     // 0..16
  D3D9StageRecord stages[D3D9_STAGE_NUM];
};

// The wipe of a blend graph of type 1 with a soft border: the texture-factor
// alpha (0..255) added to or subtracted from the blend texture's alpha, and
// the stage operations that add it and that widen the result.
struct BorderStagesD3D9 {
  int factorAlpha;
  int addOp;      // D3DTOP_ADD or D3DTOP_SUBTRACT
  int scaleOp;    // D3DTOP_MODULATE4X, MODULATE2X or MODULATE
};
// For a border position 0..255 and a border range above 1.
BorderStagesD3D9 BorderStagesForD3D9(int position, int range);

// Applies a caller's description, or without one the current draw settings
// of the cache. `texturesOnly`: only the stages' textures are bound.
// `resolve`: the description's texture fields are handles. `useShader`: the
// built-in pixel shader is taken where shaders are usable and no blend
// texture is set. -1 without a device, for a description out of range
// (logged), or when the draw settings have not changed; else 0.
int ApplyBlendStagesD3D9(const D3D9BlendDescription* description, int texturesOnly, int resolve, int useShader);
// The texture factor (ARGB) through the cache, any value: a description's
// -1 cannot name opaque white. 0; -1 without a device or when the device
// refuses it.
int SetCachedTextureFactorD3D9(std::uint32_t argb);
// Flushes, applies, and marks the draw settings as changed so that the next
// draw rebuilds its own. What ApplyBlendStagesD3D9 answers.
int SetCustomBlendStagesD3D9(const D3D9BlendDescription* description, int texturesOnly, int resolve,
                             int useShader);

}  // namespace MdLib
