// Drawing as Direct3D 9 rasterises it: render states, textures and their
// samplers, the fixed pipeline's settings as the game gives them, and
// DrawPrimitiveUP of vertices from memory, through the bound shaders
// (D3D9Shaders.cpp) or, without a vertex shader, through a program made for
// the fixed pipeline's settings (D3D9Fixed.cpp), which a bound pixel shader's
// program follows in place of the fixed pixel stage. The indexed draws gather their
// vertices and draw them the same way.
//
// Direct3D 9 puts pixel centres on whole window coordinates, GL half a pixel
// further on, so both paths move every position by half a pixel before GL
// rasterises it: a primitive covers the same pixels as under Direct3D 9.
// Flat shading takes the colour of the first vertex, as Direct3D 9 does (GL's
// default is the last).
#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "D3D9Objects.h"
#include "GlCore.h"

namespace Platform::D3D9 {

namespace {

GLenum BlendOf(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum BlendOpOf(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum CompareOf(DWORD function) {
  switch (function) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Direct3D 9's starting values of the render states the device knows.
DWORD DefaultState(D3DRENDERSTATETYPE state) {
  switch (state) {
    case D3DRS_ZWRITEENABLE: return 1;
    case D3DRS_SHADEMODE: return D3DSHADE_GOURAUD;
    case D3DRS_SRCBLEND: return D3DBLEND_ONE;
    case D3DRS_DESTBLEND: return D3DBLEND_ZERO;
    case D3DRS_CULLMODE: return D3DCULL_CCW;
    case D3DRS_ZFUNC: return D3DCMP_LESSEQUAL;
    case D3DRS_ALPHAFUNC: return D3DCMP_ALWAYS;
    case D3DRS_BLENDOP: return D3DBLENDOP_ADD;
    case D3DRS_COLORWRITEENABLE: return 0xF;
    case D3DRS_SRCBLENDALPHA: return D3DBLEND_ONE;
    case D3DRS_DESTBLENDALPHA: return D3DBLEND_ZERO;
    case D3DRS_BLENDOPALPHA: return D3DBLENDOP_ADD;
    case D3DRS_FILLMODE: return D3DFILL_SOLID;
    case D3DRS_DITHERENABLE: return 0;
    case D3DRS_FOGSTART: return 0;                              // 0.0f
    case D3DRS_FOGEND: case D3DRS_FOGDENSITY: return 0x3F800000;  // 1.0f
    case D3DRS_TEXTUREFACTOR: return 0xFFFFFFFF;
    case D3DRS_LIGHTING: return 1;
    case D3DRS_COLORVERTEX: return 1;
    case D3DRS_LOCALVIEWER: return 1;
    case D3DRS_DIFFUSEMATERIALSOURCE: return D3DMCS_COLOR1;
    case D3DRS_SPECULARMATERIALSOURCE: return D3DMCS_COLOR2;
    default: return 0;
  }
}

bool KnownState(D3DRENDERSTATETYPE state) {
  switch (state) {
    case D3DRS_ZENABLE: case D3DRS_SHADEMODE: case D3DRS_ZWRITEENABLE: case D3DRS_ALPHATESTENABLE:
    case D3DRS_SRCBLEND: case D3DRS_DESTBLEND: case D3DRS_CULLMODE: case D3DRS_ZFUNC: case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC: case D3DRS_ALPHABLENDENABLE: case D3DRS_SCISSORTESTENABLE: case D3DRS_BLENDOP:
    case D3DRS_COLORWRITEENABLE: case D3DRS_SEPARATEALPHABLENDENABLE: case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA: case D3DRS_BLENDOPALPHA:
    case D3DRS_FILLMODE: case D3DRS_DITHERENABLE: case D3DRS_FOGENABLE: case D3DRS_SPECULARENABLE:
    case D3DRS_FOGCOLOR: case D3DRS_FOGTABLEMODE: case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY:
    case D3DRS_TEXTUREFACTOR: case D3DRS_LIGHTING: case D3DRS_AMBIENT: case D3DRS_FOGVERTEXMODE:
    case D3DRS_COLORVERTEX: case D3DRS_LOCALVIEWER: case D3DRS_NORMALIZENORMALS: case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE: case D3DRS_AMBIENTMATERIALSOURCE: case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_DEPTHBIAS:
      return true;
    default:
      return false;
  }
}

// Vertices a primitive count covers; 0 for an unknown type.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

}  // namespace

int GlWrapOf(DWORD address) {
  switch (address) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;  // the border colour stays black, as by default
    default: return GL_REPEAT;
  }
}

DWORD SamplerSlot(DWORD sampler) {
  if (sampler < kPixelSamplerCount) return sampler;
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3) {
    return kPixelSamplerCount + (sampler - D3DVERTEXTEXTURESAMPLER0);
  }
  return kSamplerSlotCount;
}

// Without a mip filter only level 0 is read; point and linear mip filters
// pick the nearest level or blend two. Anisotropic filtering reads as linear
// (the device offers anisotropy 1 only).
void ApplySamplerStates(unsigned sampler, const SamplerStates& states) {
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlWrapOf(states[D3DSAMP_ADDRESSU]));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlWrapOf(states[D3DSAMP_ADDRESSV]));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GlWrapOf(states[D3DSAMP_ADDRESSW]));
  const bool linearMag = states[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  const bool linearMin = states[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
  GLint min = linearMin ? GL_LINEAR : GL_NEAREST;
  if (states[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) {
    min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  } else if (states[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR) {
    min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
}

unsigned GlModeOf(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (!OnVideoThread() || !KnownState(state)) return D3DERR_INVALIDCALL;
  states_.values[state] = value;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!OnVideoThread() || value == nullptr || !KnownState(state)) return D3DERR_INVALIDCALL;
  const auto found = states_.values.find(state);
  *value = found != states_.values.end() ? found->second : DefaultState(state);
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  const DWORD slot = SamplerSlot(stage);
  if (!OnVideoThread() || slot >= textures_.size()) return D3DERR_INVALIDCALL;
  TextureStore* store = texture != nullptr ? StoreOf(texture) : nullptr;
  if (texture != nullptr && (store == nullptr || store->InMemory())) return D3DERR_INVALIDCALL;
  Bind(texture);
  Unbind(textures_[slot]);
  textures_[slot] = texture;
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  const DWORD slot = SamplerSlot(sampler);
  if (!OnVideoThread() || slot >= samplers_.size() || type >= samplers_[0].size()) return D3DERR_INVALIDCALL;
  samplers_[slot][type] = value;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  const DWORD slot = SamplerSlot(sampler);
  if (!OnVideoThread() || value == nullptr || slot >= samplers_.size() || type >= samplers_[0].size()) {
    return D3DERR_INVALIDCALL;
  }
  *value = samplers_[slot][type];
  return D3D_OK;
}

// ---- the fixed pipeline's settings -------------------------------------------

FixedFunctionStates::FixedFunctionStates() {
  // Stage 0 modulates the texture by the diffuse colour and takes the
  // texture's alpha; every later stage is off; each stage reads the
  // coordinate set of its own number.
  for (DWORD stage = 0; stage < kFixedStageCount; ++stage) {
    auto& st = stages[stage];
    st[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    st[D3DTSS_TEXCOORDINDEX] = stage;
    st[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
}

namespace {

bool KnownStageState(D3DTEXTURESTAGESTATETYPE type) {
  switch (type) {
    case D3DTSS_COLOROP: case D3DTSS_COLORARG1: case D3DTSS_COLORARG2: case D3DTSS_ALPHAOP:
    case D3DTSS_ALPHAARG1: case D3DTSS_ALPHAARG2: case D3DTSS_TEXCOORDINDEX: case D3DTSS_TEXTURETRANSFORMFLAGS:
    case D3DTSS_RESULTARG:
      return true;
    default:
      return false;
  }
}

bool KnownTransform(D3DTRANSFORMSTATETYPE state) {
  return state == D3DTS_VIEW || state == D3DTS_PROJECTION || (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ||
         state == D3DTS_WORLD;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

}  // namespace

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (!OnVideoThread() || stage >= kFixedStageCount || !KnownStageState(type)) return D3DERR_INVALIDCALL;
  fixed_.stages[stage][type] = value;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!OnVideoThread() || value == nullptr || stage >= kFixedStageCount || !KnownStageState(type)) {
    return D3DERR_INVALIDCALL;
  }
  *value = fixed_.stages[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!OnVideoThread() || matrix == nullptr || !KnownTransform(state)) return D3DERR_INVALIDCALL;
  fixed_.transforms[state] = *matrix;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!OnVideoThread() || matrix == nullptr || !KnownTransform(state)) return D3DERR_INVALIDCALL;
  const auto found = fixed_.transforms.find(state);
  *matrix = found != fixed_.transforms.end() ? found->second : Identity();
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!OnVideoThread() || light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) {
    return D3DERR_INVALIDCALL;
  }
  fixed_.lights[index] = *light;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!OnVideoThread() || light == nullptr) return D3DERR_INVALIDCALL;
  const auto found = fixed_.lights.find(index);
  if (found == fixed_.lights.end()) return D3DERR_INVALIDCALL;
  *light = found->second;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  // Enabling a light never set gives it the default light.
  if (enable != 0 && fixed_.lights.find(index) == fixed_.lights.end()) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    fixed_.lights[index] = light;
  }
  fixed_.lightEnabled[index] = enable != 0;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!OnVideoThread() || enable == nullptr) return D3DERR_INVALIDCALL;
  const auto found = fixed_.lightEnabled.find(index);
  *enable = found != fixed_.lightEnabled.end() && found->second ? 1 : 0;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  if (!OnVideoThread() || material == nullptr) return D3DERR_INVALIDCALL;
  fixed_.material = *material;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!OnVideoThread() || material == nullptr) return D3DERR_INVALIDCALL;
  *material = fixed_.material;
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  fvf_ = fvf;
  declarationLayout_ = false;
  return D3D_OK;
}

// GL's state as the layer's other users expect it after a draw: no program,
// GL's own provoking vertex, no blending, culling, depth test or scissor.
void Device::EndGlDraw() {
  glUseProgram(0);
  glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  TouchedGl();
}

void Device::ApplyDrawState() {
  auto state = [this](D3DRENDERSTATETYPE type) {
    DWORD value = 0;
    GetRenderState(type, &value);
    return value;
  };
  glViewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y), static_cast<GLsizei>(viewport_.Width),
             static_cast<GLsizei>(viewport_.Height));
  glDepthRange(0.0, 1.0);
  if (state(D3DRS_ALPHABLENDENABLE) != 0) {
    glEnable(GL_BLEND);
    const bool separate = state(D3DRS_SEPARATEALPHABLENDENABLE) != 0;
    const DWORD source = state(D3DRS_SRCBLEND);
    const DWORD dest = state(D3DRS_DESTBLEND);
    glBlendFuncSeparate(BlendOf(source), BlendOf(dest), BlendOf(separate ? state(D3DRS_SRCBLENDALPHA) : source),
                        BlendOf(separate ? state(D3DRS_DESTBLENDALPHA) : dest));
    glBlendEquationSeparate(BlendOpOf(state(D3DRS_BLENDOP)),
                            BlendOpOf(separate ? state(D3DRS_BLENDOPALPHA) : state(D3DRS_BLENDOP)));
  } else {
    glDisable(GL_BLEND);
  }
  const DWORD cull = state(D3DRS_CULLMODE);
  // Window coordinates are Direct3D's numbers read with GL's upward y, which
  // turns every winding the other way round.
  if (cull == D3DCULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(cull == D3DCULL_CW ? GL_CW : GL_CCW);
  }
  const bool depth = depth_ != nullptr && state(D3DRS_ZENABLE) != 0;
  if (depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareOf(state(D3DRS_ZFUNC)));
    glDepthMask(state(D3DRS_ZWRITEENABLE) != 0 ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDisable(GL_STENCIL_TEST);
  const DWORD write = state(D3DRS_COLORWRITEENABLE);
  glColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  if (state(D3DRS_SCISSORTESTENABLE) != 0) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(scissor_.left, scissor_.top, scissor_.right - scissor_.left, scissor_.bottom - scissor_.top);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
  if (!OnVideoThread() || vertices == nullptr || !inScene_) return D3DERR_INVALIDCALL;
  const UINT count = VertexCount(type, primitiveCount);
  if (VertexCount(type, 1) == 0) return D3DERR_INVALIDCALL;
  // A pixel shader alone runs beside the fixed vertex stage.
  if (vertexShader_ != nullptr) return DrawProgrammable(type, count, vertices, stride);
  return DrawFixed(type, count, vertices, stride);
}

namespace {

// `count` indexed vertices in index order, from `range`, which holds the
// vertices lowest .. lowest + vertexCount - 1; false for an index outside.
bool Gather(const void* indices, D3DFORMAT format, UINT count, UINT lowest, UINT vertexCount,
            const std::uint8_t* range, UINT stride, std::vector<std::uint8_t>* out) {
  out->resize(static_cast<std::size_t>(count) * stride);
  const auto* bytes = static_cast<const std::uint8_t*>(indices);
  for (UINT i = 0; i < count; ++i) {
    std::uint32_t index = 0;
    if (format == D3DFMT_INDEX16) {
      std::uint16_t small = 0;
      std::memcpy(&small, bytes + static_cast<std::size_t>(i) * 2, 2);
      index = small;
    } else {
      std::memcpy(&index, bytes + static_cast<std::size_t>(i) * 4, 4);
    }
    if (index < lowest || index - lowest >= vertexCount) return false;
    std::memcpy(out->data() + static_cast<std::size_t>(i) * stride,
                range + static_cast<std::size_t>(index - lowest) * stride, stride);
  }
  return true;
}

// Counts no draw could need are refused before anything is sized by them.
constexpr UINT kMaxDrawCount = 1u << 24;

}  // namespace

// The indexed vertices gathered in index order and drawn as DrawPrimitiveUP
// draws them: the same primitives of the same type cover the same pixels.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                       UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                       const void* vertices, UINT stride) {
  if (!OnVideoThread() || indices == nullptr || vertices == nullptr || !inScene_ || stride == 0) {
    return D3DERR_INVALIDCALL;
  }
  if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if (VertexCount(type, 1) == 0) return D3DERR_INVALIDCALL;
  if (primitiveCount > kMaxDrawCount || vertexCount > kMaxDrawCount || minVertexIndex > kMaxDrawCount) {
    return D3DERR_INVALIDCALL;
  }
  std::vector<std::uint8_t> gathered;
  const auto* range = static_cast<const std::uint8_t*>(vertices) + static_cast<std::size_t>(minVertexIndex) * stride;
  if (!Gather(indices, indexFormat, VertexCount(type, primitiveCount), minVertexIndex, vertexCount, range, stride,
              &gathered)) {
    return D3DERR_INVALIDCALL;
  }
  return DrawPrimitiveUP(type, primitiveCount, gathered.empty() ? vertices : gathered.data(), stride);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (stream != 0 || !Rebind(buffer, streamBuffer_)) return D3DERR_INVALIDCALL;
  streamOffset_ = offset;
  streamStride_ = stride;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
  return Rebind(indices, indexBuffer_) ? D3D_OK : D3DERR_INVALIDCALL;
}

// The buffers' bytes gathered as DrawIndexedPrimitiveUP gathers them from
// memory: the indices from `startIndex` on, and the vertex range from
// baseVertexIndex + minIndex on, each checked against the end of its buffer.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex, UINT vertexCount,
                                     UINT startIndex, UINT primitiveCount) {
  if (!OnVideoThread() || streamBuffer_ == nullptr || indexBuffer_ == nullptr || streamStride_ == 0 || !inScene_) {
    return D3DERR_INVALIDCALL;
  }
  if (VertexCount(type, 1) == 0 || primitiveCount > kMaxDrawCount || vertexCount > kMaxDrawCount) {
    return D3DERR_INVALIDCALL;
  }
  const D3DFORMAT format = indexBuffer_->desc().Format == D3DFMT_INDEX32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
  const std::uint64_t indexBytes = format == D3DFMT_INDEX32 ? 4 : 2;
  const UINT count = VertexCount(type, primitiveCount);
  const std::vector<std::uint8_t>& indices = indexBuffer_->bytes();
  const std::vector<std::uint8_t>& vertices = streamBuffer_->bytes();
  if ((static_cast<std::uint64_t>(startIndex) + count) * indexBytes > indices.size()) return D3DERR_INVALIDCALL;
  // Index i draws vertex baseVertexIndex + i of the buffer.
  const std::int64_t first = static_cast<std::int64_t>(baseVertexIndex) + minIndex;
  const std::uint64_t stride = streamStride_;
  if (first < 0 || streamOffset_ + (static_cast<std::uint64_t>(first) + vertexCount) * stride > vertices.size()) {
    return D3DERR_INVALIDCALL;
  }
  std::vector<std::uint8_t> gathered;
  if (!Gather(indices.data() + startIndex * indexBytes, format, count, minIndex, vertexCount,
              vertices.data() + streamOffset_ + static_cast<std::uint64_t>(first) * stride, streamStride_,
              &gathered)) {
    return D3DERR_INVALIDCALL;
  }
  if (gathered.empty()) return D3D_OK;
  return DrawPrimitiveUP(type, primitiveCount, gathered.data(), streamStride_);
}

}  // namespace Platform::D3D9
