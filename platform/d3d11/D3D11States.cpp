// Blend, depth-stencil, rasterizer and sampler states: their checks, their
// defaults (what a null state means) and how each is put into GL.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "D3D11Objects.h"

namespace Platform::D3D11 {

namespace {

// Accepts ZERO through SRC_ALPHA_SAT and the two blend-factor values; every other value, including
// those numbered between or after them, is rejected.
bool ValidBlend(D3D11_BLEND blend) {
  return (blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_SRC_ALPHA_SAT) || blend == D3D11_BLEND_BLEND_FACTOR ||
         blend == D3D11_BLEND_INV_BLEND_FACTOR;
}
// This check and the ones below each test a contiguous enumeration range; a value cast in from
// outside the range is refused.
bool ValidBlendOp(D3D11_BLEND_OP op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; }
bool ValidComparison(D3D11_COMPARISON_FUNC func) {
  return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS;
}
bool ValidStencilOp(D3D11_STENCIL_OP op) { return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR; }
bool ValidAddress(D3D11_TEXTURE_ADDRESS_MODE mode) {
  return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

// Every value ValidBlend accepts has a case; the trailing GL_ONE is reached only for others.
GLenum GlBlend(D3D11_BLEND blend) {
  switch (blend) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

// In an alpha factor the colour factors stand for their alpha.
GLenum GlAlphaBlend(D3D11_BLEND blend) {
  switch (blend) {
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_ALPHA;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_ALPHA;
    default: return GlBlend(blend);
  }
}

GLenum GlBlendOp(D3D11_BLEND_OP op) {
  switch (op) {
    case D3D11_BLEND_OP_ADD: return GL_FUNC_ADD;
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum GlComparison(D3D11_COMPARISON_FUNC func) {
  switch (func) {
    case D3D11_COMPARISON_NEVER: return GL_NEVER;
    case D3D11_COMPARISON_LESS: return GL_LESS;
    case D3D11_COMPARISON_EQUAL: return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL: return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER: return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL: return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL: return GL_GEQUAL;
    case D3D11_COMPARISON_ALWAYS: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

// The names cross over: Direct3D's saturating INCR_SAT and DECR_SAT are GL's clamping GL_INCR and
// GL_DECR, and Direct3D's wrapping INCR and DECR are GL's _WRAP variants.
GLenum GlStencilOp(D3D11_STENCIL_OP op) {
  switch (op) {
    case D3D11_STENCIL_OP_KEEP: return GL_KEEP;
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

GLenum GlAddress(D3D11_TEXTURE_ADDRESS_MODE mode, const GlCaps& caps) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    // Without GL_MIRROR_CLAMP_TO_EDGE support, mirror-once falls back to plain clamp-to-edge.
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return caps.mirrorClampToEdge ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
  }
  return GL_CLAMP_TO_EDGE;
}

// Sets one face's test and operations; only the low 8 bits of the reference are used, and the read
// mask is shared by both faces.
void StencilFace(GLenum face, const D3D11_DEPTH_STENCILOP_DESC& op, UINT ref, BYTE readMask) {
  glStencilFuncSeparate(face, GlComparison(op.StencilFunc), static_cast<GLint>(ref & 0xFF), readMask);
  glStencilOpSeparate(face, GlStencilOp(op.StencilFailOp), GlStencilOp(op.StencilDepthFailOp),
                      GlStencilOp(op.StencilPassOp));
}

void SetEnabled(GLenum capability, bool on) {
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

}  // namespace

// Blending off, source ONE and destination ZERO pass the colour through unchanged, and all four
// channels are written, for every one of the eight targets.
D3D11_BLEND_DESC DefaultBlendDesc() {
  D3D11_BLEND_DESC desc{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
    target = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
              D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  return desc;
}

D3D11_DEPTH_STENCIL_DESC DefaultDepthStencilDesc() {
  // Stencil faces that keep every value and always pass.
  const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_ALWAYS};
  // Depth test on with LESS and writes on; stencil off with full 0xFF read and write masks.
  return {TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xFF, 0xFF, keep, keep};
}

D3D11_RASTERIZER_DESC DefaultRasterizerDesc() {
  // Solid fill, back faces culled, clockwise front faces, no depth bias, depth clipping on;
  // scissor, multisample and antialiased lines off.
  return {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
}

D3D11_SAMPLER_DESC DefaultSamplerDesc() {
  // Trilinear filtering, clamped on all three axes, LOD bias 0, anisotropy 1, comparison NEVER,
  // white border and an unbounded LOD range.
  return {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
          D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f, 1, D3D11_COMPARISON_NEVER, {1.0f, 1.0f, 1.0f, 1.0f},
          -D3D11_FLOAT32_MAX, D3D11_FLOAT32_MAX};
}

// Without independent blending only the first target's entry is used, and
// the others are commonly left zeroed: only what is used is checked.
bool ValidBlendDesc(const D3D11_BLEND_DESC& desc) {
  // e.g. with IndependentBlendEnable FALSE only RenderTarget[0] is checked, so zeroed entries 1 to
  // 7 do not fail the check.
  const std::size_t used = desc.IndependentBlendEnable != FALSE ? std::size(desc.RenderTarget) : 1;
  for (std::size_t index = 0; index < used; ++index) {
    const D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[index];
    if (!ValidBlend(target.SrcBlend) || !ValidBlend(target.DestBlend) || !ValidBlend(target.SrcBlendAlpha) ||
        !ValidBlend(target.DestBlendAlpha) || !ValidBlendOp(target.BlendOp) || !ValidBlendOp(target.BlendOpAlpha)) {
      return false;
    }
    // Colour factors are not alpha factors.
    for (D3D11_BLEND alpha : {target.SrcBlendAlpha, target.DestBlendAlpha}) {
      if (alpha == D3D11_BLEND_SRC_COLOR || alpha == D3D11_BLEND_INV_SRC_COLOR || alpha == D3D11_BLEND_DEST_COLOR ||
          alpha == D3D11_BLEND_INV_DEST_COLOR) {
        return false;
      }
    }
    // The mask has four bits; anything above D3D11_COLOR_WRITE_ENABLE_ALL is refused.
    if (target.RenderTargetWriteMask > D3D11_COLOR_WRITE_ENABLE_ALL) return false;
  }
  return true;
}

bool ValidDepthStencilDesc(const D3D11_DEPTH_STENCIL_DESC& desc) {
  // Only the two defined masks, ZERO and ALL, are accepted.
  if (desc.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO && desc.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ALL) {
    return false;
  }
  if (!ValidComparison(desc.DepthFunc)) return false;
  // The faces' stencil operations are used, and checked, only with stencil on.
  if (desc.StencilEnable == FALSE) return true;
  for (const D3D11_DEPTH_STENCILOP_DESC& face : {desc.FrontFace, desc.BackFace}) {
    if (!ValidStencilOp(face.StencilFailOp) || !ValidStencilOp(face.StencilDepthFailOp) ||
        !ValidStencilOp(face.StencilPassOp) || !ValidComparison(face.StencilFunc)) {
      return false;
    }
  }
  return true;
}

bool ValidRasterizerDesc(const D3D11_RASTERIZER_DESC& desc) {
  if (desc.FillMode != D3D11_FILL_SOLID && desc.FillMode != D3D11_FILL_WIREFRAME) return false;
  // Accepts the contiguous range NONE through BACK.
  if (desc.CullMode < D3D11_CULL_NONE || desc.CullMode > D3D11_CULL_BACK) return false;
  // NaN bias values are refused; DepthBias is an integer and needs no such check.
  return !std::isnan(desc.DepthBiasClamp) && !std::isnan(desc.SlopeScaledDepthBias);
}

bool ValidSamplerDesc(const D3D11_SAMPLER_DESC& desc) {
  // Only the listed point, linear, anisotropic and comparison filters are accepted; any other
  // value, such as the minimum and maximum filters, is refused.
  switch (desc.Filter) {
    case D3D11_FILTER_MIN_MAG_MIP_POINT:
    case D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR:
    case D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT:
    case D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR:
    case D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT:
    case D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR:
    case D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT:
    case D3D11_FILTER_MIN_MAG_MIP_LINEAR:
    case D3D11_FILTER_ANISOTROPIC:
    case D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT:
    case D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT:
    case D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR:
      break;
    default:
      return false;
  }
  if (!ValidAddress(desc.AddressU) || !ValidAddress(desc.AddressV) || !ValidAddress(desc.AddressW)) return false;
  // Bit 0x80 marks comparison filters, e.g. D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR; only they
  // need a valid comparison function.
  if ((desc.Filter & 0x80) != 0 && !ValidComparison(desc.ComparisonFunc)) return false;
  // The anisotropy count is checked only for the anisotropic filter, and must be 1 to 16.
  if (desc.Filter == D3D11_FILTER_ANISOTROPIC && (desc.MaxAnisotropy < 1 || desc.MaxAnisotropy > 16)) return false;
  // The three LOD fields may be infinite but not NaN.
  return !std::isnan(desc.MinLOD) && !std::isnan(desc.MaxLOD) && !std::isnan(desc.MipLODBias);
}

unsigned MakeGlSampler(const D3D11_SAMPLER_DESC& desc, const GlCaps& caps) {
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  // Dropping the comparison bit leaves the filter mode, in which 0x01 is a linear mip filter, 0x04
  // linear magnification, 0x10 linear minification and 0x40 anisotropy, which forces all three
  // linear.
  const unsigned filter = static_cast<unsigned>(desc.Filter) & 0x7F;
  const bool anisotropic = (filter & 0x40) != 0;
  const bool mipLinear = anisotropic || (filter & 0x01) != 0;
  const bool magLinear = anisotropic || (filter & 0x04) != 0;
  const bool minLinear = anisotropic || (filter & 0x10) != 0;
  // e.g. D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT (0x10) gives GL_LINEAR_MIPMAP_NEAREST with nearest
  // magnification, and MIN_MAG_MIP_LINEAR (0x15) gives GL_LINEAR_MIPMAP_LINEAR with linear
  // magnification.
  GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                               : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(GlAddress(desc.AddressU, caps)));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(GlAddress(desc.AddressV, caps)));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(GlAddress(desc.AddressW, caps)));
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.MipLODBias);
  // The default LOD range, plus or minus D3D11_FLOAT32_MAX, is narrowed to plus or minus 1000
  // before it reaches GL.
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, std::max(desc.MinLOD, -1000.0f));
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, std::min(desc.MaxLOD, 1000.0f));
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, desc.BorderColor);
  if (caps.anisotropic) {
    // Non-anisotropic filters get 1, and the requested count is capped at the maximum in the
    // capabilities.
    const float amount = anisotropic ? std::min(static_cast<float>(desc.MaxAnisotropy), caps.maxAnisotropy) : 1.0f;
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, amount);
  }
  // Comparison is enabled only for comparison filters; a freshly generated sampler otherwise keeps
  // GL's default of no comparison.
  if ((desc.Filter & 0x80) != 0) {
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(GlComparison(desc.ComparisonFunc)));
  }
  return sampler;
}

void ApplyBlend(const D3D11_BLEND_DESC& desc, const float factor[4], UINT sampleMask, const GlCaps& caps) {
  SetEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, desc.AlphaToCoverageEnable != FALSE);
  glBlendColor(factor[0], factor[1], factor[2], factor[3]);
  // The mask is enabled only when some bit is cleared, since all ones covers every sample; the
  // value is written either way.
  SetEnabled(GL_SAMPLE_MASK, sampleMask != 0xFFFFFFFFu);
  glSampleMaski(0, sampleMask);
  // Per-target blend functions need both the description's request and driver support; without
  // that support, target 0's functions apply to every buffer.
  const bool independent = desc.IndependentBlendEnable != FALSE && caps.drawBuffersBlend;
  for (GLuint i = 0; i < 8; ++i) {
    // Without independent blending, entry 0 supplies every buffer's enable as well as its
    // functions.
    const D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[independent ? i : 0];
    // The write mask follows the description alone, not caps.drawBuffersBlend, so masks stay per
    // target even when blend functions cannot.
    const BYTE mask = desc.RenderTarget[desc.IndependentBlendEnable ? i : 0].RenderTargetWriteMask;
    glColorMaski(i, (mask & D3D11_COLOR_WRITE_ENABLE_RED) != 0, (mask & D3D11_COLOR_WRITE_ENABLE_GREEN) != 0,
                 (mask & D3D11_COLOR_WRITE_ENABLE_BLUE) != 0, (mask & D3D11_COLOR_WRITE_ENABLE_ALPHA) != 0);
    if (target.BlendEnable) {
      glEnablei(GL_BLEND, i);
    } else {
      glDisablei(GL_BLEND, i);
    }
    if (independent) {
      glBlendFuncSeparatei(i, GlBlend(target.SrcBlend), GlBlend(target.DestBlend), GlAlphaBlend(target.SrcBlendAlpha),
                           GlAlphaBlend(target.DestBlendAlpha));
      glBlendEquationSeparatei(i, GlBlendOp(target.BlendOp), GlBlendOp(target.BlendOpAlpha));
    }
  }
  // The non-indexed calls set the same functions for all draw buffers at once.
  if (!independent) {
    const D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
    glBlendFuncSeparate(GlBlend(target.SrcBlend), GlBlend(target.DestBlend), GlAlphaBlend(target.SrcBlendAlpha),
                        GlAlphaBlend(target.DestBlendAlpha));
    glBlendEquationSeparate(GlBlendOp(target.BlendOp), GlBlendOp(target.BlendOpAlpha));
  }
}

void ApplyDepthStencil(const D3D11_DEPTH_STENCIL_DESC& desc, UINT stencilRef) {
  SetEnabled(GL_DEPTH_TEST, desc.DepthEnable != FALSE);
  glDepthFunc(GlComparison(desc.DepthFunc));
  // Depth is written only while the test is on and the mask is ALL.
  glDepthMask(desc.DepthEnable && desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
  SetEnabled(GL_STENCIL_TEST, desc.StencilEnable != FALSE);
  // Both faces share the reference and the read mask, and the single write mask below applies to
  // both faces.
  StencilFace(GL_FRONT, desc.FrontFace, stencilRef, desc.StencilReadMask);
  StencilFace(GL_BACK, desc.BackFace, stencilRef, desc.StencilReadMask);
  glStencilMask(desc.StencilWriteMask);
}

void ApplyRasterizer(const D3D11_RASTERIZER_DESC& desc, bool mappedPositions) {
  glPolygonMode(GL_FRONT_AND_BACK, desc.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
  SetEnabled(GL_CULL_FACE, desc.CullMode != D3D11_CULL_NONE);
  glCullFace(desc.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
  // GL decides the facing in window coordinates after the upper-left flip,
  // which are Direct3D's screen coordinates: the windings say the same. When
  // the programs flip y instead, GL sees every winding reversed.
  const bool counterClockwise = (desc.FrontCounterClockwise != FALSE) != mappedPositions;
  // e.g. FrontCounterClockwise FALSE with mapped positions gives GL_CCW, because the y flip
  // reverses every winding.
  glFrontFace(counterClockwise ? GL_CCW : GL_CW);
  // Bias is on for filled and line polygons whenever either term is non-zero; DepthBias becomes
  // GL's units and SlopeScaledDepthBias its factor.
  const bool bias = desc.DepthBias != 0 || desc.SlopeScaledDepthBias != 0.0f;
  SetEnabled(GL_POLYGON_OFFSET_FILL, bias);
  SetEnabled(GL_POLYGON_OFFSET_LINE, bias);
  glPolygonOffset(desc.SlopeScaledDepthBias, static_cast<float>(desc.DepthBias));
  // With depth clipping off, GL's depth clamp keeps fragments beyond the near and far planes
  // instead of clipping them.
  SetEnabled(GL_DEPTH_CLAMP, desc.DepthClipEnable == FALSE);
  SetEnabled(GL_SCISSOR_TEST, desc.ScissorEnable != FALSE);
  SetEnabled(GL_MULTISAMPLE, desc.MultisampleEnable != FALSE);
  // Smooth lines are used only when multisampling is off.
  SetEnabled(GL_LINE_SMOOTH, desc.AntialiasedLineEnable != FALSE && desc.MultisampleEnable == FALSE);
  // Direct3D's points are always one pixel; no program writes a size, so GL
  // takes it from here (other users of the context may have changed it).
  glDisable(GL_PROGRAM_POINT_SIZE);
  glPointSize(1.0f);
}

// ---- objects ----
HRESULT BlendState::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<ID3D11BlendState>(this, iid, nullptr, object);
}
HRESULT DepthStencilState::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<ID3D11DepthStencilState>(this, iid, nullptr, object);
}
HRESULT RasterizerState::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<ID3D11RasterizerState>(this, iid, nullptr, object);
}
HRESULT SamplerState::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<ID3D11SamplerState>(this, iid, nullptr, object);
}
// The GL sampler made in CreateSamplerState belongs to this object; 0 means there is none to
// delete.
SamplerState::~SamplerState() {
  if (name != 0) glDeleteSamplers(1, &name);
}

// States are validated in full at creation: a null or invalid description returns E_INVALIDARG,
// and a null out pointer with a valid description returns S_FALSE after validation only.
HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  if (state != nullptr) *state = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (desc == nullptr || !ValidBlendDesc(*desc)) return E_INVALIDARG;
  if (state == nullptr) return S_FALSE;
  *state = new BlendState(this, *desc);
  return S_OK;
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
  if (state != nullptr) *state = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (desc == nullptr || !ValidDepthStencilDesc(*desc)) return E_INVALIDARG;
  if (state == nullptr) return S_FALSE;
  *state = new DepthStencilState(this, *desc);
  return S_OK;
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
  if (state != nullptr) *state = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (desc == nullptr || !ValidRasterizerDesc(*desc)) return E_INVALIDARG;
  if (state == nullptr) return S_FALSE;
  *state = new RasterizerState(this, *desc);
  return S_OK;
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  if (state != nullptr) *state = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (desc == nullptr || !ValidSamplerDesc(*desc)) return E_INVALIDARG;
  if (state == nullptr) return S_FALSE;
  *state = new SamplerState(this, *desc, MakeGlSampler(*desc, caps_));
  return S_OK;
}

}  // namespace Platform::D3D11
