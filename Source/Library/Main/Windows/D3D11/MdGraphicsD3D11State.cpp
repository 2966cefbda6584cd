// The Direct3D 11 state cache: cached setters, the shader-constant settings
// written into the constant buffers, and the commit that turns dirty
// descriptions into bound state objects. Every setter follows one pattern:
// no device, -1; an equal value (without the force switch), 0 and nothing
// else; otherwise flush the pending draws, then record. The binding setters
// are the exception: the flush and draw paths call them, so they never flush.
#include "D3D11/MdGraphicsD3D11State.h"

#include <cmath>
#include <cstring>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsHwBlendFactor.h"
#include "MdGraphicsHwFog.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"

namespace MdLib {

// Keeps one global cache of Direct3D 11 pipeline state and shader constants, so repeated settings
// cost nothing and real changes reach the device context in few calls. Setters either record
// descriptions in D3D11State and raise dirty flags, or write values straight into the constant
// buffers through PutFloat and PutInt. CommitDeviceStatesD3D11 later turns the dirty rasterizer,
// depth-stencil, blend and sampler descriptions into state objects and uploads the constant
// buffers. Descriptions that fit a fixed table index get a shared object created once per index;
// any other description gets a private object, released when a newer one replaces it.
// SetDefaultDeviceStatesD3D11 raises forceApply for its duration, so every setter it calls writes
// even values the cache already holds.
D3D11StateCache D3D11State{};
D3D11StateHooks D3D11StateServices{};

// One row per predefined blend mode, indexed by the mode number that ApplyBlendStateD3D11 takes
// from BlendParamsD3D11::mode. Each R(...) row gives, in order: the row's kind, whether blending
// is enabled, the color source, destination and operation, the alpha source, destination and
// operation, and a final 0/1 value. BlendDescOfRow reads only the enable, factor and operation
// fields. The macro adds the D3D11_BLEND_ and D3D11_BLEND_OP_ prefixes, so SRC_ALPHA becomes
// D3D11_BLEND_SRC_ALPHA.
const BlendModeRowD3D11 BlendModeTableD3D11[D3D11_BLEND_MODE_NUM] = {
#define R(kind, en, s, d, o, sa, da, oa, disc)                                                              \
  {kind, en, D3D11_BLEND_##s, D3D11_BLEND_##d, D3D11_BLEND_OP_##o, D3D11_BLEND_##sa, D3D11_BLEND_##da, \
   D3D11_BLEND_OP_##oa, disc}
    R(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    R(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    R(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    R(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 1),
    R(0, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 0),
    R(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    R(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    R(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    R(0, 1, ZERO, ONE, ADD, ZERO, ONE, ADD, 0),
    R(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),
    R(2, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    R(1, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 1),
    R(3, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    R(3, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    R(0, 1, ONE, ZERO, ADD, ONE, ZERO, ADD, 0),
    R(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    R(0, 1, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT, 1),
    R(4, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    R(4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    R(4, 1, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT, 1),
    R(5, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    R(6, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    R(6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    R(0, 1, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0),
    R(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    R(0, 1, ONE, ONE, ADD, ZERO, ONE, ADD, 0),
    R(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, ZERO, ONE, ADD, 0),
    R(0, 1, ZERO, INV_SRC_COLOR, ADD, ZERO, INV_SRC_ALPHA, ADD, 0),
    R(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    R(0, 1, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD, 0),
    R(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
    R(0, 1, ONE, INV_SRC_COLOR, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
    R(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
#undef R
};

namespace {

// Plus and minus the largest finite float, giving a sampler LOD range with no bound.
// SamplerTableIndexD3D11 accepts a description for the shared table only when MinLOD and MaxLOD
// equal these two values exactly, and the defaults use them for that reason.
constexpr float kMinLod = -3.4028235e38f;
constexpr float kMaxLod = 3.4028235e38f;

// Every setter checks this first, so before the device exists (or after it is gone) the cache is
// left untouched and the setter returns -1.
bool HasDevice() { return D3D11Interfaces.Device != nullptr; }

// The setter pattern's flush: the queued vertices and any held-back model
// draw go out with the state they were made under.
void FlushPending() {
  FlushVertexBatchD3D11(-1, 0);
  if (GraphicsStateServices.flushPendingModelDraw != nullptr) GraphicsStateServices.flushPendingModelDraw();
}

// Writes one float into the given unit and marks the buffer dirty, so the next
// CommitConstantBufferD3D11 uploads it. If ConstantUnitsD3D11 yields no address, the write and the
// dirty mark are both skipped without reporting an error.
void PutFloat(ConstantBufferD3D11* buffer, int unit, float value) {
  float* at = ConstantUnitsD3D11(buffer, unit);
  if (at == nullptr) return;
  *at = value;
  buffer->Dirty = 1;
}

// Copies the integer's bit pattern into the float slot unchanged instead of converting it, so a
// shader reading the slot as an int sees the same value. For example, 7 is stored as the bits of
// int 7, not as 7.0f.
void PutInt(ConstantBufferD3D11* buffer, int unit, std::int32_t value) {
  float* at = ConstantUnitsD3D11(buffer, unit);
  if (at == nullptr) return;
  std::memcpy(at, &value, sizeof value);
  buffer->Dirty = 1;
}

// Reads back a unit for the equality checks, which compare against the buffer itself rather than a
// cached copy. A missing unit reads as 0.0f, so an all-zero request then counts as "already set".
float GetFloat(ConstantBufferD3D11* buffer, int unit) {
  const float* at = ConstantUnitsD3D11(buffer, unit);
  return at != nullptr ? *at : 0.0f;
}

// Turns a 0/1 setting into the 1.0 / 0.0 that the shaders read from float slots; any nonzero input
// becomes 1.0.
float Flag(int flag) { return flag != 0 ? 1.0f : 0.0f; }

// Row-vector transforms: v' = v x M.
Vec3F TransformPoint(const Vec3F& v, const Mat4F& m) {
  // Row 3 of m supplies the translation, so a point moves with it while TransformVector below
  // ignores that row. With an identity m whose m[3] row is {5, 0, 0}, the point {1, 2, 3} becomes
  // {6, 2, 3}.
  return Vec3F{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
               v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
               v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

Vec3F TransformVector(const Vec3F& v, const Mat4F& m) {
  return Vec3F{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
               v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
               v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Writes only the view-space position and direction of one light, so SetViewMatrixD3D11 can
// re-place every light when the view changes without rewriting the rest. Each light takes 28 units
// in the common constants: light 2 starts at unit 56, its position goes to 60..62 and its
// direction to 64..66.
void PutLightPlacement(int index, const Mat4F& view) {
  const LightParams& light = D3D11State.lights[index];
  const int base = 28 * index;
  const Vec3F position = TransformPoint(light.position, view);
  const Vec3F direction = TransformVector(light.direction, view);
  PutFloat(CommonConstantsD3D11, base + 4, position.x);
  PutFloat(CommonConstantsD3D11, base + 5, position.y);
  PutFloat(CommonConstantsD3D11, base + 6, position.z);
  PutFloat(CommonConstantsD3D11, base + 8, direction.x);
  PutFloat(CommonConstantsD3D11, base + 9, direction.y);
  PutFloat(CommonConstantsD3D11, base + 10, direction.z);
}

// Lays out the full 28-unit block of one light. The layout is type at +0, position +4..6, squared
// range +7, direction +8..10, falloff +11, diffuse +12..14, cosine of half phi +15, specular
// +16..18, the inverse cone spread +19, ambient +20..23, and the three attenuation terms +24..26.
// Units +3 and +27 are never written here.
void PutLight(int index) {
  const LightParams& light = D3D11State.lights[index];
  ConstantBufferD3D11* common = CommonConstantsD3D11;
  const int base = 28 * index;
  PutInt(common, base + 0, light.type);
  PutLightPlacement(index, DrawTransforms.viewF);
  // The range is stored squared so the shader can compare it with a squared distance. A range of
  // 10 is stored as 100.
  PutFloat(common, base + 7, light.range * light.range);
  PutFloat(common, base + 11, light.falloff);
  for (int c = 0; c < 3; ++c) {
    PutFloat(common, base + 12 + c, light.diffuse[c]);
    PutFloat(common, base + 16 + c, light.specular[c]);
  }
  // Phi and theta are full cone angles, so halving them gives the angle from the axis. A phi of
  // pi/2 stores cos(pi/4), about 0.7071.
  const float cosPhi = std::cos(light.phi / 2.0f);
  const float cosTheta = std::cos(light.theta / 2.0f);
  PutFloat(common, base + 15, cosPhi);
  // A cone without a soft edge would divide by nothing: a steep edge instead.
  const float spread = cosTheta - cosPhi;
  // A theta of pi/3 and a phi of pi/2 give a spread of about 0.8660 - 0.7071 = 0.1589, which is
  // stored as about 6.29.
  PutFloat(common, base + 19, std::fabs(spread) < 1e-7f ? 100000.0f : 1.0f / spread);
  for (int c = 0; c < 4; ++c) PutFloat(common, base + 20 + c, light.ambient[c]);
  PutFloat(common, base + 24, light.attenuation0);
  PutFloat(common, base + 25, light.attenuation1);
  PutFloat(common, base + 26, light.attenuation2);
}

// Transposed: unit 4 r + c holds m[c][r].
void PutMatrix4(ConstantBufferD3D11* buffer, int first, const Mat4F& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) PutFloat(buffer, first + 4 * r + c, m.m[c][r]);
  }
}

// The first three columns as rows: unit 4 c + r holds m[r][c].
void PutMatrix3x4(ConstantBufferD3D11* buffer, int first, const Mat4F& m) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) PutFloat(buffer, first + 4 * c + r, m.m[r][c]);
  }
}

// Used by SetCachedTextureTransformD3D11 when the transform is turned off, so the uploaded texture
// transform stays a no-op.
Mat4F Identity() {
  Mat4F m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// ---- samplers ----

// Changes one slot (0..15) or all sixteen (slot < 0) where `matches` says a
// slot does not hold the value yet. Without the force switch a change that
// every slot already holds costs nothing.
template <typename Matches, typename Apply>
int ChangeSamplers(int slot, bool flush, Matches matches, Apply apply) {
  // A slot argument of -1 means all D3D11_SAMPLER_SLOT_NUM slots, first 0 through last
  // D3D11_SAMPLER_SLOT_NUM - 1. The callers have already rejected values outside -1..15.
  D3D11StateCache& s = D3D11State;
  const int first = slot < 0 ? 0 : slot;
  const int last = slot < 0 ? D3D11_SAMPLER_SLOT_NUM - 1 : slot;
  // The early check runs before any flush, so a request that changes nothing leaves pending draws
  // queued.
  if (s.forceApply == 0) {
    bool all = true;
    for (int j = first; j <= last; ++j) {
      if (!matches(s.samplerDesc[j])) {
        all = false;
        break;
      }
    }
    if (all) return 0;
  }
  // Flushing happens before any description changes, so queued vertices are drawn with the old
  // sampler state.
  if (flush) FlushPending();
  for (int j = first; j <= last; ++j) {
    // Only slots that really change are marked dirty, so ApplySamplerStatesD3D11 rebuilds as few
    // objects as possible. Under forceApply every slot in range is rewritten and marked.
    if (s.forceApply == 0 && matches(s.samplerDesc[j])) continue;
    apply(s.samplerDesc[j]);
    s.samplerSlotDirty[j] = 1;
    s.anySamplerDirty = 1;
  }
  s.stateDirty = 1;
  return 0;
}

// Accepts slot -1 (all) or 0..15. The cached draw mode is set to -1 whenever a single slot
// changes, and also when all slots receive one of filter values 0, 0x15 or 0x55.
// SetCachedDrawModeD3D11 then writes its own mode back right after this call. Setting all slots to
// any other filter keeps cachedDrawMode as it was.
int SetSampleFilter(int filter, int slot, bool flush) {
  if (!HasDevice()) return -1;
  if (slot > 15 || slot < -1) return -1;
  D3D11StateCache& s = D3D11State;
  if (slot >= 0) {
    s.cachedDrawMode = -1;
  } else if (filter == 0 || filter == 0x15 || filter == 0x55) {
    s.cachedDrawMode = -1;
  }
  // The filter is not checked against D3D11_FILTER here. A value missing from FilterIndex's list
  // still reaches the description and later gets a private sampler object.
  const auto value = static_cast<D3D11_FILTER>(filter);
  return ChangeSamplers(
      slot, flush, [value](const D3D11_SAMPLER_DESC& d) { return d.Filter == value; },
      [value](D3D11_SAMPLER_DESC& d) { d.Filter = value; });
}

// Enum values 1..5 are accepted. Zero is not an address mode and is refused.
bool ValidAddress(int mode) { return mode >= 1 && mode <= 5; }   // WRAP..MIRROR_ONCE

// Instantiated for AddressU, AddressV and AddressW through a pointer to member, so one body serves
// all three axes. Unlike SetSampleFilter, it always flushes.
template <D3D11_TEXTURE_ADDRESS_MODE D3D11_SAMPLER_DESC::* Field>
int SetAddress(int mode, int slot) {
  if (!HasDevice()) return -1;
  if (slot > 15 || slot < -1 || !ValidAddress(mode)) return -1;
  const auto value = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
  return ChangeSamplers(
      slot, true, [value](const D3D11_SAMPLER_DESC& d) { return d.*Field == value; },
      [value](D3D11_SAMPLER_DESC& d) { d.*Field = value; });
}

// ---- state objects ----

// Index of a filter in the sampler table's first dimension, -1 for others.
int FilterIndex(D3D11_FILTER filter) {
  static const unsigned kFilters[D3D11_SAMPLER_FILTER_INDEX_NUM] = {
      0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55, 0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
  for (int i = 0; i < D3D11_SAMPLER_FILTER_INDEX_NUM; ++i) {
    if (kFilters[i] == static_cast<unsigned>(filter)) return i;
  }
  return -1;
}

// Installs a newly obtained object as the group's current one: bound first,
// then the previous private object let go, so the context never holds a
// released object.
template <typename Object, typename Bind, typename Release>
void Install(Object*& current, int& currentPrivate, Object* object, bool isPrivate, Bind bind, Release release) {
  Object* previous = current;
  const bool previousPrivate = currentPrivate != 0;
  current = object;
  currentPrivate = isPrivate ? 1 : 0;
  // Binding before release means the context already holds the new object when the old private one
  // is let go.
  bind(object);
  if (previousPrivate && previous != nullptr) release(previous);
}

// With keepDestAlpha set, the alpha channel blends as src * 0 + dest * 1, so whatever alpha the
// target already has is kept while color blends by the row. All eight render targets get the same
// setup and full write masks.
D3D11_BLEND_DESC BlendDescOfRow(const BlendModeRowD3D11& row, int keepDestAlpha) {
  D3D11_BLEND_DESC desc{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
    target.BlendEnable = row.enable;
    target.SrcBlend = row.src;
    target.DestBlend = row.dest;
    target.BlendOp = row.op;
    target.SrcBlendAlpha = keepDestAlpha ? D3D11_BLEND_ZERO : row.srcAlpha;
    target.DestBlendAlpha = keepDestAlpha ? D3D11_BLEND_ONE : row.destAlpha;
    target.BlendOpAlpha = keepDestAlpha ? D3D11_BLEND_OP_ADD : row.opAlpha;
    target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  }
  return desc;
}

// Decides whether a description can use the shared depthStencilTable, which is indexed only by
// DepthEnable, the write flag and DepthFunc. Any active stencil setting, changed mask, or
// out-of-range depth field means the table index would lose information, so the description gets a
// private object instead.
bool StandardDepthStencil(const D3D11_DEPTH_STENCIL_DESC& d) {
  auto plainFace = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
  };
  return d.StencilEnable == 0 && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF && plainFace(d.FrontFace) &&
         plainFace(d.BackFace) && (d.DepthEnable == 0 || d.DepthEnable == 1) && d.DepthFunc <= 8;
}

// Every field other than fill, cull, depth clip and multisample must be at its zero default,
// because the index below encodes only those four fields.
int RasterizerIndex(const D3D11_RASTERIZER_DESC& d) {
  if (d.FrontCounterClockwise != 0 || d.DepthBias != 0 || d.DepthBiasClamp != 0.0f ||
      d.SlopeScaledDepthBias != 0.0f || d.ScissorEnable != 0 || d.AntialiasedLineEnable != 0) {
    return -1;
  }
  if ((d.DepthClipEnable != 0 && d.DepthClipEnable != 1) || (d.MultisampleEnable != 0 && d.MultisampleEnable != 1)) {
    return -1;
  }
  // Fill contributes 4 per step, depth clip 2 and multisample 1. Fill values 2 and 3 fill indexes
  // 8..15, and cull values 1..3 add 16 each, so the indexes do not collide. For example, FillMode
  // 3, CullMode 1, DepthClipEnable 1 and MultisampleEnable 0 give 12 + 16 + 2 + 0 = 30.
  const unsigned index = static_cast<unsigned>(d.FillMode) * 4 + static_cast<unsigned>(d.CullMode) * 16 +
                         static_cast<unsigned>(d.DepthClipEnable) * 2 + static_cast<unsigned>(d.MultisampleEnable);
  return index < D3D11_RASTERIZER_TABLE_NUM ? static_cast<int>(index) : -1;
}

// The screen's texture and view: the sub back buffer when there is one,
// else the main window's back buffer.
void ScreenTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
  const SubBackBufferD3D11State& sub = SubBackBufferD3D11;
  // A sub back buffer is recognised by its view; when it has a multisample texture, that texture
  // is reported instead of the plain one, since the view belongs to whichever is drawn into.
  if (sub.RTV != nullptr) {
    *texture = sub.MSTexture != nullptr ? sub.MSTexture : sub.Texture;
    *view = sub.RTV;
    return;
  }
  *texture = OutputWindowsD3D11.Windows[0].BufferTexture;
  *view = OutputWindowsD3D11.Windows[0].BufferRTV;
}

}  // namespace

// Maps a sampler description to a slot in the shared samplerTable, or returns -1 when the
// description needs a private object. Only descriptions with no LOD bias, an ALWAYS comparison, a
// zero border, the full LOD range and an anisotropy of 1, 2 or 16 qualify.
int SamplerTableIndexD3D11(const D3D11_SAMPLER_DESC& d) {
  const int filter = FilterIndex(d.Filter);
  if (filter < 0 || d.MipLODBias != 0.0f || d.ComparisonFunc != D3D11_COMPARISON_ALWAYS) return -1;
  if (d.BorderColor[0] != 0.0f || d.BorderColor[1] != 0.0f || d.BorderColor[2] != 0.0f || d.BorderColor[3] != 0.0f) {
    return -1;
  }
  if (d.MinLOD != kMinLod || d.MaxLOD != kMaxLod) return -1;
  int anisotropy = -1;
  if (d.MaxAnisotropy == 1) anisotropy = 0;
  if (d.MaxAnisotropy == 2) anisotropy = 1;
  if (d.MaxAnisotropy == 16) anisotropy = 2;
  if (anisotropy < 0) return -1;
  const unsigned u = d.AddressU, v = d.AddressV, w = d.AddressW;
  // Address values 0..5 each take one of six steps per axis, which is why the axes are multiplied
  // by 6. ValidAddress never lets 0 in through these setters.
  if (u > 5 || v > 5 || w > 5) return -1;
  // For example, filter index 1, addresses 3, 3, 3 and anisotropy 16 (level 2) give
  // ((((1*6+3)*6+3)*6+3)*3)+2 = 1035 + 2 = 1037.
  return static_cast<int>((((static_cast<unsigned>(filter) * 6 + u) * 6 + v) * 6 + w) * 3) + anisotropy;
}

// ---- rasterizer, depth and blend ----------------------------------------------

int SetCachedFillModeD3D11(int fillMode) {
  if (!HasDevice()) return -1;
  // Only the two D3D11 fill modes are accepted; any other value returns -1 and leaves the cache
  // unchanged.
  if (fillMode != D3D11_FILL_WIREFRAME && fillMode != D3D11_FILL_SOLID) return -1;
  D3D11StateCache& s = D3D11State;
  if (static_cast<int>(s.rasterizerDesc.FillMode) == fillMode && s.forceApply == 0) return 0;
  FlushPending();
  s.rasterizerDesc.FillMode = static_cast<D3D11_FILL_MODE>(fillMode);
  s.rasterizerDirty = 1;
  s.stateDirty = 1;
  return 0;
}

int SetCachedCullModeD3D11(int libraryCullMode) {
  if (!HasDevice()) return -1;
  // Library value 1 culls back faces and 2 culls front faces. Any other value, including
  // out-of-range ones, turns culling off instead of failing.
  const D3D11_CULL_MODE mode =
      libraryCullMode == 1 ? D3D11_CULL_BACK : (libraryCullMode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE);
  D3D11StateCache& s = D3D11State;
  if (s.rasterizerDesc.CullMode == mode && s.forceApply == 0) return 0;
  FlushPending();
  s.rasterizerDesc.CullMode = mode;
  s.rasterizerDirty = 1;
  s.stateDirty = 1;
  return 0;
}

// Any nonzero bias makes RasterizerIndex return -1, so each biased state gets its own private
// rasterizer object when committed.
int SetCachedDepthBiasD3D11(int depthBias) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  if (s.rasterizerDesc.DepthBias == depthBias && s.forceApply == 0) return 0;
  FlushPending();
  s.rasterizerDesc.DepthBias = depthBias;
  s.rasterizerDirty = 1;
  s.stateDirty = 1;
  return 0;
}

int SetCachedZEnableD3D11(int flag) {
  if (!HasDevice()) return -1;
  // Any nonzero flag counts as on, so 1 and 5 compare equal and the second call does nothing.
  const BOOL value = flag != 0 ? 1 : 0;
  D3D11StateCache& s = D3D11State;
  if (s.depthStencilDesc.DepthEnable == value && s.forceApply == 0) return 0;
  FlushPending();
  s.depthStencilDesc.DepthEnable = value;
  s.depthStencilDirty = 1;
  s.stateDirty = 1;
  return 0;
}

int SetCachedZWriteEnableD3D11(int flag) {
  if (!HasDevice()) return -1;
  const D3D11_DEPTH_WRITE_MASK value = flag != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  D3D11StateCache& s = D3D11State;
  if (s.depthStencilDesc.DepthWriteMask == value && s.forceApply == 0) return 0;
  FlushPending();
  s.depthStencilDesc.DepthWriteMask = value;
  s.depthStencilDirty = 1;
  s.stateDirty = 1;
  return 0;
}

int SetCachedZFuncD3D11(int comparison) {
  if (!HasDevice()) return -1;
  // The D3D11 comparison enum runs from 1 to 8. That range also keeps DepthFunc within the last
  // index of depthStencilTable.
  if (comparison < 1 || comparison > 8) return -1;   // NEVER..ALWAYS
  D3D11StateCache& s = D3D11State;
  if (static_cast<int>(s.depthStencilDesc.DepthFunc) == comparison && s.forceApply == 0) return 0;
  FlushPending();
  s.depthStencilDesc.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(comparison);
  s.depthStencilDirty = 1;
  s.stateDirty = 1;
  return 0;
}

// Mode -1 selects userBlendDesc, D3D11_BLEND_MODE_CUSTOM builds a description from the params' own
// factors, and 0..CUSTOM-1 use rows of BlendModeTableD3D11. The whole params struct is compared
// bytewise, so any field change, even one the chosen mode ignores, counts as a change and flushes.
int SetCachedBlendModeD3D11(const BlendParamsD3D11& params) {
  if (!HasDevice()) return -1;
  if (params.mode < -1 || params.mode > D3D11_BLEND_MODE_CUSTOM) return -1;
  D3D11StateCache& s = D3D11State;
  if (std::memcmp(&s.blendParams, &params, sizeof params) == 0 && s.forceApply == 0) return 0;
  FlushPending();
  s.blendParams = params;
  s.blendDirty = 1;
  s.stateDirty = 1;
  return 0;
}

// ---- samplers ----------------------------------------------------------------

int SetCachedDrawModeD3D11(int mode) {
  if (!HasDevice()) return -1;
  int filter = 0;
  switch (mode) {
    case 0: filter = D3D11_FILTER_MIN_MAG_MIP_POINT; break;
    case 1: filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR; break;
    case 2: filter = D3D11_FILTER_ANISOTROPIC; break;
    default: return -1;
  }
  const int result = SetSampleFilter(filter, -1, D3D11State.forceApply == 0);
  // Written after SetSampleFilter, which sets cachedDrawMode to -1 for these filters, so the mode
  // survives. It is recorded even if SetSampleFilter failed.
  D3D11State.cachedDrawMode = mode;
  return result;
}

int SetCachedSampleFilterD3D11(int filter, int slot) { return SetSampleFilter(filter, slot, true); }

int SetCachedMaxAnisotropyD3D11(int value, int slot) {
  if (!HasDevice()) return -1;
  if (slot > 15 || slot < -1) return -1;
  // Clamped into 1..16 instead of rejected: 0 becomes 1 and 32 becomes 16. Only 1, 2 and 16 fit
  // samplerTable; other values such as 4 produce private sampler objects.
  const UINT clamped = static_cast<UINT>(value < 1 ? 1 : (value > 16 ? 16 : value));
  D3D11StateCache& s = D3D11State;
  // The all-slots value is remembered in cachedMaxAnisotropy. A change to one slot sets it to -1,
  // since the slots may then differ.
  if (slot < 0) {
    if (s.cachedMaxAnisotropy != static_cast<int>(clamped)) s.cachedMaxAnisotropy = static_cast<int>(clamped);
  } else {
    s.cachedMaxAnisotropy = -1;
  }
  return ChangeSamplers(
      slot, true, [clamped](const D3D11_SAMPLER_DESC& d) { return d.MaxAnisotropy == clamped; },
      [clamped](D3D11_SAMPLER_DESC& d) { d.MaxAnisotropy = clamped; });
}

int SetCachedTextureAddressUD3D11(int mode, int slot) { return SetAddress<&D3D11_SAMPLER_DESC::AddressU>(mode, slot); }
int SetCachedTextureAddressVD3D11(int mode, int slot) { return SetAddress<&D3D11_SAMPLER_DESC::AddressV>(mode, slot); }
int SetCachedTextureAddressWD3D11(int mode, int slot) { return SetAddress<&D3D11_SAMPLER_DESC::AddressW>(mode, slot); }

// Any negative slot counts as all slots here, while the per-axis setters refuse values below -1. A
// slot matches only when all three axes already hold the mode.
int SetCachedTextureAddressAllD3D11(int mode, int slot) {
  if (!HasDevice()) return -1;
  if (slot > 15 || !ValidAddress(mode)) return -1;
  const auto value = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
  return ChangeSamplers(
      slot < 0 ? -1 : slot, true,
      [value](const D3D11_SAMPLER_DESC& d) { return d.AddressU == value && d.AddressV == value && d.AddressW == value; },
      [value](D3D11_SAMPLER_DESC& d) { d.AddressU = d.AddressV = d.AddressW = value; });
}

// Three separate setters, each of which may flush on its own. If V or W is refused, the axes set
// before it stay changed.
int SetCachedTextureAddressD3D11(int modeU, int modeV, int modeW, int slot) {
  if (SetCachedTextureAddressUD3D11(modeU, slot) < 0) return -1;
  if (SetCachedTextureAddressVD3D11(modeV, slot) < 0) return -1;
  if (SetCachedTextureAddressWD3D11(modeW, slot) < 0) return -1;
  return 0;
}

// ---- shader constants ----------------------------------------------------------

int SetCachedAlphaTestRefD3D11(int reference) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  if (s.alphaTestRef == reference && s.forceApply == 0) return 0;
  FlushPending();
  s.alphaTestRef = reference;
  // The 0..255 reference becomes a 0..1 float: 128 is stored as about 0.50196. No range check is
  // made, so 300 becomes about 1.176.
  PutFloat(PixelBaseConstantsD3D11, 5, static_cast<float>(reference) / 255.0f);
  return 0;
}

int SetCachedAlphaFuncD3D11(int comparison) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  if (s.alphaFunc == comparison && s.forceApply == 0) return 0;
  FlushPending();
  s.alphaFunc = comparison;
  // Stored as integer bits, unlike the reference, which is stored as a float. The value -1 used by
  // SetDefaultDeviceStatesD3D11 goes in unchanged.
  PutInt(PixelBaseConstantsD3D11, 8, comparison);
  return 0;
}

// Units 0..3 of the pixel constants hold the factor color. The equality test reads those units
// back instead of a cached field, and stops at the first channel that differs.
int SetCachedFactorColorD3D11(const float color[4]) {
  if (!HasDevice() || color == nullptr) return -1;
  bool same = D3D11State.forceApply == 0;
  for (int c = 0; c < 4 && same; ++c) same = GetFloat(PixelBaseConstantsD3D11, c) == color[c];
  if (same) return 0;
  FlushPending();
  for (int c = 0; c < 4; ++c) PutFloat(PixelBaseConstantsD3D11, c, color[c]);
  return 0;
}

// This setter has no equality check, so every call flushes pending draws even when the flag is
// unchanged.
int SetCachedMulAlphaColorD3D11(int flag) {
  if (!HasDevice()) return -1;
  FlushPending();
  PutFloat(PixelBaseConstantsD3D11, 4, Flag(flag));
  return 0;
}

int SetCachedIgnoreColorD3D11(int flag) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  const int value = flag != 0 ? 1 : 0;
  if (s.ignoreColor == value && s.forceApply == 0) return 0;
  FlushPending();
  s.ignoreColor = value;
  // The same 0/1 value is written to three units, 12, 13 and 14.
  for (int unit = 12; unit <= 14; ++unit) PutFloat(PixelBaseConstantsD3D11, unit, Flag(value));
  return 0;
}

int SetCachedIgnoreTextureAlphaD3D11(int flag) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  const int value = flag != 0 ? 1 : 0;
  if (s.ignoreTextureAlpha == value && s.forceApply == 0) return 0;
  FlushPending();
  s.ignoreTextureAlpha = value;
  PutFloat(PixelBaseConstantsD3D11, 15, Flag(value));
  return 0;
}

int SetDrawPixelIntFlagD3D11(int flag) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  const int value = flag != 0 ? 1 : 0;
  if (s.pixelIntFlag == value && s.forceApply == 0) return 0;
  FlushPending();
  s.pixelIntFlag = value;
  PutInt(PixelBaseConstantsD3D11, 9, value);
  return 0;
}

// Channels are given as 0..255 and stored as 0..1 in units 16..18: (255, 128, 0) becomes (1.0,
// about 0.50196, 0.0). Unit 19 is zeroed on every write, and no range check is made.
int SetCachedAddColorD3D11(int red, int green, int blue) {
  if (!HasDevice()) return -1;
  const float rgb[3] = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                        static_cast<float>(blue) / 255.0f};
  bool same = D3D11State.forceApply == 0;
  for (int c = 0; c < 3 && same; ++c) same = GetFloat(PixelBaseConstantsD3D11, 16 + c) == rgb[c];
  if (same) return 0;
  FlushPending();
  for (int c = 0; c < 3; ++c) PutFloat(PixelBaseConstantsD3D11, 16 + c, rgb[c]);
  PutFloat(PixelBaseConstantsD3D11, 19, 0.0f);
  return 0;
}

namespace {

// A 0/1 setting kept in the cache and written as 1.0 / 0.0 into one unit of
// the transform constants.
int SetTransformFlag(int& cached, int flag, int unit) {
  if (!HasDevice()) return -1;
  const int value = flag != 0 ? 1 : 0;
  if (cached == value && D3D11State.forceApply == 0) return 0;
  FlushPending();
  cached = value;
  PutFloat(TransformConstantsD3D11, unit, Flag(value));
  D3D11State.stateDirty = 1;
  return 0;
}

}  // namespace

int SetCachedSpecularEnableD3D11(int flag) { return SetTransformFlag(D3D11State.specularEnable, flag, 62); }
int SetCachedMaterialSourceFlag1D3D11(int flag) {
  return SetTransformFlag(D3D11State.materialSourceDiffuse, flag, 60);
}
int SetCachedMaterialSourceFlag2D3D11(int flag) {
  return SetTransformFlag(D3D11State.materialSourceSpecular, flag, 61);
}

// Only the cached flag and stateDirty change here; no constant is written.
int SetCachedLightingEnableD3D11(int flag) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  const int value = flag != 0 ? 1 : 0;
  if (s.lightingEnable == value && s.forceApply == 0) return 0;
  FlushPending();
  s.lightingEnable = value;
  s.stateDirty = 1;
  return 0;
}

int SetCachedLightEnableD3D11(int index, int flag) {
  if (!HasDevice()) return -1;
  if (index < 0 || index >= D3D11_CACHED_LIGHT_NUM) return -1;
  D3D11StateCache& s = D3D11State;
  const int value = flag != 0 ? 1 : 0;
  if (s.lightEnable[index] == value && s.forceApply == 0) return 0;
  FlushPending();
  s.lightEnable[index] = value;
  // highestLightIndex only grows on enable. Example: with lights 0 and 3 enabled, enabling light 5
  // raises it from 3 to 5.
  if (value != 0 && index > s.highestLightIndex) s.highestLightIndex = index;
  // When the highest light is disabled, the scan walks down to the next enabled light but stops at
  // 0 whether or not light 0 is on. Example: with only lights 0 and 3 on, disabling 3 scans 3, 2,
  // 1 and ends at 0.
  if (value == 0 && index == s.highestLightIndex) {
    int highest = index;
    while (highest > 0 && s.lightEnable[highest] == 0) --highest;
    s.highestLightIndex = highest;
  }
  UpdateLightMaterialConstantsD3D11();
  s.stateDirty = 1;
  return 0;
}

int SetCachedLightStateD3D11(int index, const LightParams* light) {
  if (!HasDevice()) return -1;
  if (index < 0 || index >= D3D11_CACHED_LIGHT_NUM || light == nullptr) return -1;
  D3D11StateCache& s = D3D11State;
  // Compared bytewise against the stored copy. An equal light is skipped, and any difference
  // rewrites its whole 28-unit block through PutLight.
  if (std::memcmp(&s.lights[index], light, sizeof *light) == 0 && s.forceApply == 0) return 0;
  FlushPending();
  s.lights[index] = *light;
  PutLight(index);
  UpdateLightMaterialConstantsD3D11();
  return 0;
}

int SetCachedMaterialD3D11(const MaterialParamD3D11* material, const float* extra) {
  if (!HasDevice()) return -1;
  if (material == nullptr) return -1;
  // A null extra counts as four zeros, so passing null and passing zeros compare equal against the
  // stored copy.
  float extension[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (extra != nullptr) std::memcpy(extension, extra, sizeof extension);
  D3D11StateCache& s = D3D11State;
  if (std::memcmp(&s.material, material, sizeof *material) == 0 &&
      std::memcmp(s.materialExtra, extension, sizeof extension) == 0 && s.forceApply == 0) {
    return 0;
  }
  FlushPending();
  s.material = *material;
  std::memcpy(s.materialExtra, extension, sizeof extension);
  for (int c = 0; c < 4; ++c) {
    // The material block starts at unit 168, just after six 28-unit light blocks. Diffuse goes to
    // 168..171 and specular to 172..175; the ambient values are not written by this function.
    PutFloat(CommonConstantsD3D11, 168 + c, material->diffuse[c]);
    PutFloat(CommonConstantsD3D11, 172 + c, material->specular[c]);
  }
  // A power of 0 would raise 0 to 0 in the specular term: the smallest power instead.
  PutFloat(CommonConstantsD3D11, 180, material->power < 1e-11f ? 1e-11f : material->power);
  // Only the first three extension values reach the buffer (units 181..183), although all four
  // take part in the equality test.
  for (int c = 0; c < 3; ++c) PutFloat(CommonConstantsD3D11, 181 + c, extension[c]);
  UpdateLightMaterialConstantsD3D11();
  s.stateDirty = 1;
  return 0;
}

int SetCachedGlobalAmbientD3D11(const float color[4]) {
  if (!HasDevice() || color == nullptr) return -1;
  D3D11StateCache& s = D3D11State;
  // Compared and copied as raw bytes of the four floats. UpdateLightMaterialConstantsD3D11 uses
  // the stored copy.
  if (std::memcmp(s.globalAmbient, color, sizeof s.globalAmbient) == 0 && s.forceApply == 0) return 0;
  FlushPending();
  std::memcpy(s.globalAmbient, color, sizeof s.globalAmbient);
  UpdateLightMaterialConstantsD3D11();
  return 0;
}

int SetCachedFogEnableD3D11(int flag) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  const int value = flag != 0 ? 1 : 0;
  if (s.fogEnable == value && s.forceApply == 0) return 0;
  FlushPending();
  s.fogEnable = value;
  s.stateDirty = 1;
  return 0;
}

// Takes 0xRRGGBB with the top byte ignored: 0x00FF8000 becomes (1.0, about 0.50196, 0.0) in units
// 188..190. Unit 191 is always 1.
int SetCachedFogColorD3D11(std::uint32_t color) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  if (s.fogColor == color && s.forceApply == 0) return 0;
  FlushPending();
  s.fogColor = color;
  PutFloat(CommonConstantsD3D11, 188, static_cast<float>((color >> 16) & 0xFF) / 255.0f);
  PutFloat(CommonConstantsD3D11, 189, static_cast<float>((color >> 8) & 0xFF) / 255.0f);
  PutFloat(CommonConstantsD3D11, 190, static_cast<float>(color & 0xFF) / 255.0f);
  PutFloat(CommonConstantsD3D11, 191, 1.0f);
  s.stateDirty = 1;
  return 0;
}

// Flushes before comparing, so even an unchanged pair flushes pending draws and sets stateDirty.
// The fog constants are recomputed only when one value changed or forceApply is on.
int SetCachedFogStartEndD3D11(float start, float end) {
  if (!HasDevice()) return -1;
  FlushPending();
  D3D11StateCache& s = D3D11State;
  bool changed = s.forceApply != 0;
  if (s.fogStart != start) {
    s.fogStart = start;
    changed = true;
  }
  if (s.fogEnd != end) {
    s.fogEnd = end;
    changed = true;
  }
  if (changed) UpdateFogConstantsD3D11();
  s.stateDirty = 1;
  return 0;
}

// Turns the cached start, end and density into units 184..187 of the common constants. The linear
// offset and slope come from LinearFogTermsOf. Density is read as stored, so it must be set before
// this runs, as SetDefaultDeviceStatesD3D11 does.
int UpdateFogConstantsD3D11() {
  const D3D11StateCache& s = D3D11State;
  const LinearFogTerms linear = LinearFogTermsOf(s.fogStart, s.fogEnd);
  PutFloat(CommonConstantsD3D11, 184, linear.offset);
  PutFloat(CommonConstantsD3D11, 185, linear.slope);
  PutFloat(CommonConstantsD3D11, 186, s.fogDensity);
  PutInt(CommonConstantsD3D11, 187, 0x402DF854);   // e as a float's bits
  return 0;
}

int SetCachedTextureTransformD3D11(int enable, const Mat4F* matrix) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  // Only exactly 1 enables the transform; any other value, such as 2, counts as off.
  const int value = enable == 1 ? 1 : 0;
  if (value == 1 && matrix == nullptr) return -1;
  // Only a repeated disable returns early. Enabling always flushes and re-uploads, even with an
  // identical matrix.
  if (s.textureTransformEnable == 0 && value == 0 && s.forceApply == 0) return 0;
  FlushPending();
  s.textureTransformEnable = value;
  // Off loads the identity so the upload below leaves coordinates unchanged.
  s.textureTransform = value == 1 ? *matrix : Identity();
  return UploadTextureTransformD3D11();
}

// Uploads the first two columns of the 4x4 texture transform: column 0 to units 48..51 and column
// 1 to units 52..55 of the vertex extra constants. The other two columns are not sent.
int UploadTextureTransformD3D11() {
  const Mat4F& m = D3D11State.textureTransform;
  for (int r = 0; r < 4; ++r) {
    PutFloat(VertexExtraConstantsD3D11, 48 + r, m.m[r][0]);
    PutFloat(VertexExtraConstantsD3D11, 52 + r, m.m[r][1]);
  }
  return 0;
}

int SetCachedOutlineWidthD3D11(float width) {
  if (!HasDevice()) return -1;
  // Only unit 56 is compared, though all four units 56..59 receive the width.
  if (GetFloat(TransformConstantsD3D11, 56) == width && D3D11State.forceApply == 0) return 0;
  FlushPending();
  for (int unit = 56; unit <= 59; ++unit) PutFloat(TransformConstantsD3D11, unit, width);
  return 0;
}

// Each light's placement is rewritten with the new view before the matrix goes to units 32..43.
// Light positions and directions therefore stay in the same view space as the matrix. No flush
// happens here.
int SetViewMatrixD3D11(const Mat4F* matrix) {
  if (!HasDevice()) return -1;
  if (matrix == nullptr) return -1;
  for (int i = 0; i < D3D11_CACHED_LIGHT_NUM; ++i) PutLightPlacement(i, *matrix);
  PutMatrix3x4(TransformConstantsD3D11, 32, *matrix);
  return 0;
}

// Writes the view matrix alone; the lights' view-space positions keep whatever view they were last
// placed with.
int SetViewMatrixKeepLightsD3D11(const Mat4F* matrix) {
  if (!HasDevice()) return -1;
  if (matrix == nullptr) return -1;
  PutMatrix3x4(TransformConstantsD3D11, 32, *matrix);
  return 0;
}

// The world matrix takes units 44..55, right after the twelve view units 32..43.
int SetWorldMatrixD3D11(const Mat4F* matrix) {
  if (!HasDevice()) return -1;
  if (matrix == nullptr) return -1;
  PutMatrix3x4(TransformConstantsD3D11, 44, *matrix);
  return 0;
}

// Screen-to-clip fills units 0..15 and the combined matrix fills 16..31. Both are transposed 4x4
// writes with no equality check and no flush.
int SetCachedScreenToClipMatrixD3D11(const Mat4F* matrix) {
  if (!HasDevice()) return -1;
  if (matrix == nullptr) return -1;
  PutMatrix4(TransformConstantsD3D11, 0, *matrix);
  return 0;
}

int SetCachedCombinedMatrixD3D11(const Mat4F* matrix) {
  if (!HasDevice()) return -1;
  if (matrix == nullptr) return -1;
  PutMatrix4(TransformConstantsD3D11, 16, *matrix);
  return 0;
}

// Brings the cache in line with DrawSettings.fogEnable. The check here skips the setter, and its
// flush, when nothing differs, even under forceApply.
int SyncFogEnableD3D11() {
  if (!HasDevice()) return -1;
  const int wanted = DrawSettings.fogEnable != 0 ? 1 : 0;
  if (D3D11State.fogEnable == wanted) return 0;
  return SetCachedFogEnableD3D11(wanted);
}

// ---- bindings -------------------------------------------------------------------

int SetCachedVertexShaderD3D11(ID3D11VertexShader* shader, int isLibrary) {
  // The cache check comes before the device check, so a hit succeeds even without a device. A hit
  // still updates the library flag, since the same shader can be reported either way.
  D3D11StateCache& s = D3D11State;
  if (s.vertexShader == shader && s.forceApply == 0) {
    s.vsIsLibraryShader = isLibrary;
    return 0;
  }
  if (!HasDevice()) return -1;
  D3D11DeviceContextVSSetShader(shader);
  s.vertexShader = shader;
  s.vsIsLibraryShader = isLibrary;
  // Only non-library shaders raise stateDirty.
  if (isLibrary == 0) s.stateDirty = 1;
  return 0;
}

int SetCachedPixelShaderD3D11(ID3D11PixelShader* shader, int isLibrary) {
  D3D11StateCache& s = D3D11State;
  if (s.pixelShader == shader && s.forceApply == 0) {
    s.psIsLibraryShader = isLibrary;
    return 0;
  }
  if (!HasDevice()) return -1;
  D3D11DeviceContextPSSetShader(shader);
  s.pixelShader = shader;
  s.psIsLibraryShader = isLibrary;
  if (isLibrary == 0) s.stateDirty = 1;
  return 0;
}

int SetCachedGeometryShaderD3D11(ID3D11GeometryShader* shader) {
  D3D11StateCache& s = D3D11State;
  if (s.geometryShader == shader && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  D3D11DeviceContextGSSetShader(shader, nullptr, 0);
  s.geometryShader = shader;
  s.stateDirty = 1;
  return 0;
}

// With onlyUser set, a library shader stays bound. Otherwise both the vertex shader and the input
// layout are unbound; a context call is made only for those that were bound.
int ResetCachedVertexShaderD3D11(int onlyUser) {
  D3D11StateCache& s = D3D11State;
  if (onlyUser != 0 && s.vsIsLibraryShader != 0 && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  if (s.vertexShader != nullptr) D3D11DeviceContextVSSetShader(nullptr);
  if (s.inputLayout != nullptr) D3D11DeviceContextIASetInputLayout(nullptr);
  s.vertexShader = nullptr;
  s.inputLayout = nullptr;
  s.vsIsLibraryShader = 0;
  s.stateDirty = 1;
  return 0;
}

int ResetCachedGeometryShaderD3D11() {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  if (s.geometryShader != nullptr) D3D11DeviceContextGSSetShader(nullptr, nullptr, 0);
  s.geometryShader = nullptr;
  s.stateDirty = 1;
  return 0;
}

int SetCachedInputLayoutD3D11(ID3D11InputLayout* layout) {
  D3D11StateCache& s = D3D11State;
  if (s.inputLayout == layout && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  // A null layout is only recorded; the context is not called, so it keeps the layout it had.
  if (layout != nullptr) D3D11DeviceContextIASetInputLayout(layout);
  s.inputLayout = layout;
  s.stateDirty = 1;
  return 0;
}

int SetCachedIndexBufferD3D11(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  D3D11StateCache& s = D3D11State;
  // Buffer and format must both match for a hit. A null buffer is recorded without a context call,
  // like the vertex buffer below.
  if (s.indexBuffer == buffer && s.indexFormat == format && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  if (buffer != nullptr) D3D11DeviceContextIASetIndexBuffer(buffer, format, 0);
  s.indexBuffer = buffer;
  s.indexFormat = format;
  return 0;
}

int SetCachedVertexBufferD3D11(ID3D11Buffer* buffer, UINT stride) {
  D3D11StateCache& s = D3D11State;
  if (s.vertexBuffer == buffer && s.vertexStride == stride && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  if (buffer != nullptr) {
    const UINT offset = 0;
    // Always binds slot 0 alone, with offset 0. The stride is read through its address, as the API
    // takes arrays.
    D3D11DeviceContextIASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  }
  s.vertexBuffer = buffer;
  s.vertexStride = stride;
  return 0;
}

int SetCachedPrimitiveTopologyD3D11(D3D11_PRIMITIVE_TOPOLOGY topology) {
  D3D11StateCache& s = D3D11State;
  if (s.topology == topology && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  D3D11DeviceContextIASetPrimitiveTopology(topology);
  s.topology = topology;
  return 0;
}

namespace {

// Shared by the vertex and pixel stages, each passing its own cache array and context call. The
// range is checked first, then count 0 succeeds before the null check on buffers. If any slot in
// the range differs, the whole range is rebound in one call and the cache updated.
int SetConstantBuffers(ID3D11Buffer** cached, int firstSlot, int count, ID3D11Buffer* const* buffers,
                       int (*set)(UINT, UINT, ID3D11Buffer* const*)) {
  if (firstSlot < 0 || count < 0 || firstSlot + count > D3D11_VS_CONSTANT_SLOT_NUM) return -1;
  if (count == 0) return 0;
  if (buffers == nullptr) return -1;
  bool differs = D3D11State.forceApply != 0;
  for (int i = 0; i < count && !differs; ++i) differs = cached[firstSlot + i] != buffers[i];
  if (!differs) return 0;
  if (!HasDevice()) return -1;
  set(static_cast<UINT>(firstSlot), static_cast<UINT>(count), buffers);
  for (int i = 0; i < count; ++i) cached[firstSlot + i] = buffers[i];
  return 0;
}

}  // namespace

int SetCachedVSConstantBuffersD3D11(int firstSlot, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(D3D11State.vsConstantBuffers, firstSlot, count, buffers,
                            D3D11DeviceContextVSSetConstantBuffers);
}

int SetCachedPSConstantBuffersD3D11(int firstSlot, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(D3D11State.psConstantBuffers, firstSlot, count, buffers,
                            D3D11DeviceContextPSSetConstantBuffers);
}

// Rebinds only the span from the first to the last changed slot. Example: firstSlot 2, count 4,
// with slots 3 and 5 changed, binds slots 3..5 (three views), including the unchanged slot 4.
int SetCachedPSShaderResourcesD3D11(int firstSlot, int count, ID3D11ShaderResourceView* const* views) {
  if (count <= 0) return 0;
  if (firstSlot < 0 || firstSlot + count > D3D11_PS_RESOURCE_SLOT_NUM || views == nullptr) return -1;
  D3D11StateCache& s = D3D11State;
  int firstChanged = -1;
  int lastChanged = -1;
  for (int i = 0; i < count; ++i) {
    const int slot = firstSlot + i;
    if (s.psShaderResources[slot] == views[i] && s.forceApply == 0) continue;
    if (firstChanged < 0) firstChanged = slot;
    lastChanged = slot;
  }
  if (firstChanged < 0) return 0;
  if (!HasDevice()) return -1;
  // The cache is filled before the call because the call reads its views from the cache array.
  for (int slot = firstChanged; slot <= lastChanged; ++slot) s.psShaderResources[slot] = views[slot - firstSlot];
  D3D11DeviceContextPSSetShaderResources(static_cast<UINT>(firstChanged), static_cast<UINT>(lastChanged - firstChanged + 1),
                                         &s.psShaderResources[firstChanged]);
  return 0;
}

// ---- render targets and viewport ------------------------------------------------

int SetCachedRenderTargetD3D11(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
  if (!HasDevice()) return -1;
  if (slot < 0 || slot >= D3D11_RENDER_TARGET_NUM) return -1;
  D3D11StateCache& s = D3D11State;
  if (s.renderTargetTexture[slot] == texture && s.renderTargetView[slot] == view && s.forceApply == 0) return 0;
  FlushPending();
  s.renderTargetTexture[slot] = texture;
  s.renderTargetView[slot] = view;
  // The description is cleared first so a null texture leaves zero width and height, which
  // ApplyRenderTargetsD3D11 reads.
  s.renderTargetDesc[slot] = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Texture2DGetDesc(texture, &s.renderTargetDesc[slot]);
  ApplyRenderTargetsD3D11();
  // For slot 0 bound to a texture level other than 0, the viewport follows that level's size. The
  // size comes from ComputeMipLevelSize, and the viewport is reset only when that size differs
  // from the texture's full size. Level 0 leaves the viewport alone.
  if (slot == 0 && texture != nullptr && view != nullptr) {
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    D3D11ViewGetDesc(view, &viewDesc);
    int level = 0;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) level = static_cast<int>(viewDesc.Texture2D.MipSlice);
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
      level = static_cast<int>(viewDesc.Texture2DArray.MipSlice);
    }
    const D3D11_TEXTURE2D_DESC& desc = s.renderTargetDesc[0];
    int width = 0;
    int height = 0;
    ComputeMipLevelSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height), level, &width, &height);
    if (width != static_cast<int>(desc.Width) || height != static_cast<int>(desc.Height)) {
      SetViewportRectD3D11(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    }
  }
  return 0;
}

int SetCachedDepthStencilD3D11(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  if (s.depthTexture == texture && s.depthView == view && s.forceApply == 0) return 0;
  FlushPending();
  s.depthTexture = texture;
  s.depthView = view;
  s.depthDesc = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Texture2DGetDesc(texture, &s.depthDesc);
  return ApplyRenderTargetsD3D11();
}

// Binds every render-target slot and the depth view in one call, but only when all bound textures
// and the depth texture share the first texture's size. On a mismatch it returns 0 without
// binding, so the context keeps its previous targets until a later call makes the sizes agree.
// With no targets but a depth texture it also skips.
int ApplyRenderTargetsD3D11() {
  if (!HasDevice()) return -1;
  const D3D11StateCache& s = D3D11State;
  int first = -1;
  for (int slot = 0; slot < D3D11_RENDER_TARGET_NUM; ++slot) {
    if (s.renderTargetTexture[slot] != nullptr) {
      first = slot;
      break;
    }
  }
  if (first < 0) {
    if (s.depthTexture != nullptr) return 0;
  } else {
    const UINT width = s.renderTargetDesc[first].Width;
    const UINT height = s.renderTargetDesc[first].Height;
    for (int slot = first + 1; slot < D3D11_RENDER_TARGET_NUM; ++slot) {
      if (s.renderTargetTexture[slot] == nullptr) continue;
      if (s.renderTargetDesc[slot].Width != width || s.renderTargetDesc[slot].Height != height) return 0;
    }
    if (s.depthTexture != nullptr && (s.depthDesc.Width != width || s.depthDesc.Height != height)) return 0;
  }
  D3D11DeviceContextOMSetRenderTargets(D3D11_RENDER_TARGET_NUM, s.renderTargetView, s.depthView);
  return 0;
}

int SetViewportD3D11(const D3D11_VIEWPORT& viewport) {
  if (!HasDevice()) return -1;
  D3D11StateCache& s = D3D11State;
  // The depth range is not compared, so a viewport that differs only in MinDepth or MaxDepth
  // counts as unchanged.
  const bool same = s.viewport.TopLeftX == viewport.TopLeftX && s.viewport.TopLeftY == viewport.TopLeftY &&
                    s.viewport.Width == viewport.Width && s.viewport.Height == viewport.Height;
  if (same && s.forceApply == 0) return 0;
  // Under forceApply the flush is skipped, so SetDefaultDeviceStatesD3D11 sets the viewport
  // without drawing.
  if (s.forceApply == 0) FlushPending();
  D3D11DeviceContextRSSetViewports(1, &viewport);
  s.viewport = viewport;
  return 0;
}

int SetViewportRectD3D11(float left, float top, float right, float bottom) {
  return SetViewportD3D11(D3D11_VIEWPORT{left, top, right - left, bottom - top, 0.0f, 1.0f});
}

// ---- state objects ---------------------------------------------------------------

int ApplyBlendStateD3D11() {
  D3D11StateCache& s = D3D11State;
  if (s.blendDirty == 0 && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  const BlendParamsD3D11& p = s.blendParams;
  ID3D11BlendState* object = nullptr;
  bool isPrivate = true;
  // Mode -1 builds a private object from userBlendDesc each time it is committed. The custom mode
  // does the same from the params' own factors, while table modes share one object per mode and
  // keepDestAlpha pair.
  if (p.mode == -1) {
    if (D3D11DeviceCreateBlendState(&s.userBlendDesc, &object) != S_OK || object == nullptr) {
      AddLogTextUTF16(u"ID3D11BlendState の作成に失敗しました　箇所１\n");
      return -1;
    }
  } else if (p.mode == D3D11_BLEND_MODE_CUSTOM) {
    D3D11_BLEND_DESC desc{};
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
      target.BlendEnable = p.enable != 0 ? 1 : 0;
      target.SrcBlend = BlendFactorD3D11(p.src);
      target.DestBlend = BlendFactorD3D11(p.dest);
      target.BlendOp = BlendOperationD3D11(p.op);
      target.SrcBlendAlpha = BlendFactorD3D11(p.srcAlpha);
      target.DestBlendAlpha = BlendFactorD3D11(p.destAlpha);
      target.BlendOpAlpha = BlendOperationD3D11(p.opAlpha);
      target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    if (D3D11DeviceCreateBlendState(&desc, &object) != S_OK || object == nullptr) {
      AddLogTextUTF16(u"ID3D11BlendState の作成に失敗しました　箇所３\n");
      return -1;
    }
  } else if (p.mode >= 0 && p.mode < D3D11_BLEND_MODE_CUSTOM) {
    const int keep = p.keepDestAlpha != 0 ? 1 : 0;
    ID3D11BlendState*& entry = s.blendTable[p.mode][keep];
    if (entry == nullptr) {
      const D3D11_BLEND_DESC desc = BlendDescOfRow(BlendModeTableD3D11[p.mode], keep);
      // The table entry is created on first use. On failure it is set back to null so a later
      // commit tries again rather than reading a partly set pointer.
      if (D3D11DeviceCreateBlendState(&desc, &entry) != S_OK || entry == nullptr) {
        entry = nullptr;
        AddLogTextUTF16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
        return -1;
      }
    }
    object = entry;
    isPrivate = false;
  } else {
    return -1;
  }
  // The dirty flag is cleared only once an object exists. Each failure path above returns with it
  // still set, so the next commit tries again.
  s.blendDirty = 0;
  Install(
      s.currentBlend, s.currentBlendPrivate, object, isPrivate,
      [](ID3D11BlendState* state) {
        // A blend factor of zeros and a sample mask with every bit set go with every blend state.
        const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        D3D11DeviceContextOMSetBlendState(state, factor, 0xFFFFFFFFu);
      },
      D3D11BlendStateRelease);
  return 0;
}

int ApplyDepthStencilStateD3D11() {
  D3D11StateCache& s = D3D11State;
  if (s.depthStencilDirty == 0 && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  const D3D11_DEPTH_STENCIL_DESC& d = s.depthStencilDesc;
  ID3D11DepthStencilState* object = nullptr;
  bool isPrivate = false;
  if (StandardDepthStencil(d)) {
    // Indexed by DepthEnable (0 or 1), the write flag and DepthFunc (at most 8), which
    // StandardDepthStencil has already checked.
    ID3D11DepthStencilState*& entry =
        s.depthStencilTable[d.DepthEnable][d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 1 : 0][d.DepthFunc];
    if (entry == nullptr && (D3D11DeviceCreateDepthStencilState(&d, &entry) != S_OK || entry == nullptr)) {
      entry = nullptr;
      AddLogTextUTF16(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
      return -1;
    }
    object = entry;
  } else {
    if (D3D11DeviceCreateDepthStencilState(&d, &object) != S_OK || object == nullptr) {
      AddLogTextUTF16(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
      return -1;
    }
    isPrivate = true;
  }
  s.depthStencilDirty = 0;
  Install(
      s.currentDepthStencil, s.currentDepthStencilPrivate, object, isPrivate,
      [](ID3D11DepthStencilState* state) { D3D11DeviceContextOMSetDepthStencilState(state, 0); },
      D3D11DepthStencilStateRelease);
  return 0;
}

int ApplyRasterizerStateD3D11() {
  D3D11StateCache& s = D3D11State;
  if (s.rasterizerDirty == 0 && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  const D3D11_RASTERIZER_DESC& d = s.rasterizerDesc;
  ID3D11RasterizerState* object = nullptr;
  bool isPrivate = false;
  const int index = RasterizerIndex(d);
  if (index >= 0) {
    ID3D11RasterizerState*& entry = s.rasterizerTable[index];
    if (entry == nullptr && (D3D11DeviceCreateRasterizerState(&d, &entry) != S_OK || entry == nullptr)) {
      entry = nullptr;
      AddLogTextUTF16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
      return -1;
    }
    object = entry;
  } else {
    if (D3D11DeviceCreateRasterizerState(&d, &object) != S_OK || object == nullptr) {
      AddLogTextUTF16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
      return -1;
    }
    isPrivate = true;
  }
  s.rasterizerDirty = 0;
  // The context call itself is the bind step, since RSSetState takes the object directly.
  Install(s.currentRasterizer, s.currentRasterizerPrivate, object, isPrivate, D3D11DeviceContextRSSetState,
          D3D11RasterizerStateRelease);
  return 0;
}

int ApplySamplerStatesD3D11() {
  D3D11StateCache& s = D3D11State;
  if (s.anySamplerDirty == 0 && s.forceApply == 0) return 0;
  if (!HasDevice()) return -1;
  s.anySamplerDirty = 0;
  int result = 0;
  int run = 0;
  // Binds the `run` slots ending just before `end` in one call, then starts a new run. Example:
  // slots 0..2 updated and slot 3 clean gives bindRun(3), which binds slots 0..2 with start 0 and
  // count 3.
  auto bindRun = [&](int end) {
    if (run > 0) D3D11DeviceContextPSSetSamplers(static_cast<UINT>(end - run), static_cast<UINT>(run), &s.boundSampler[end - run]);
    run = 0;
  };
  for (int j = 0; j < D3D11_SAMPLER_SLOT_NUM; ++j) {
    // A clean slot ends the current run, so runs never span slots that were not rebuilt.
    if (s.samplerSlotDirty[j] == 0 && s.forceApply == 0) {
      bindRun(j);
      continue;
    }
    const D3D11_SAMPLER_DESC& d = s.samplerDesc[j];
    ID3D11SamplerState* object = nullptr;
    bool isPrivate = false;
    const int index = SamplerTableIndexD3D11(d);
    if (index >= 0) {
      ID3D11SamplerState*& entry = s.samplerTable[index];
      if (entry == nullptr && (D3D11DeviceCreateSamplerState(&d, &entry) != S_OK || entry == nullptr)) {
        entry = nullptr;
        AddLogTextUTF16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
      }
      object = entry;
    } else {
      if (D3D11DeviceCreateSamplerState(&d, &object) != S_OK || object == nullptr) {
        object = nullptr;
        AddLogTextUTF16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
      }
      isPrivate = true;
    }
    // On failure the slot is neither counted in a run nor rebound. The overall result becomes -1,
    // while the remaining slots still go through.
    if (object == nullptr) {
      // The slot keeps its old object and stays dirty for the next commit.
      s.samplerSlotDirty[j] = 1;
      s.anySamplerDirty = 1;
      result = -1;
      bindRun(j);
      continue;
    }
    s.samplerSlotDirty[j] = 0;
    ID3D11SamplerState* previous = s.boundSampler[j];
    const bool previousPrivate = s.boundSamplerPrivate[j] != 0;
    s.boundSampler[j] = object;
    s.boundSamplerPrivate[j] = isPrivate ? 1 : 0;
    ++run;
    // The run is bound before the previous private object goes.
    if (previousPrivate && previous != nullptr) {
      bindRun(j + 1);
      D3D11SamplerStateRelease(previous);
    }
  }
  bindRun(D3D11_SAMPLER_SLOT_NUM);
  return result;
}

// The order is fixed: samplers, rasterizer, depth-stencil and blend objects, then the constant
// buffers. The groups' return values are ignored, and a failed group stays dirty for the next
// commit while the rest go ahead. The result is always 0.
int CommitDeviceStatesD3D11() {
  D3D11StateCache& s = D3D11State;
  if (s.anySamplerDirty != 0 || s.forceApply != 0) ApplySamplerStatesD3D11();
  if (s.rasterizerDirty != 0 || s.forceApply != 0) ApplyRasterizerStateD3D11();
  if (s.depthStencilDirty != 0 || s.forceApply != 0) ApplyDepthStencilStateD3D11();
  if (s.blendDirty != 0 || s.forceApply != 0) ApplyBlendStateD3D11();
  ConstantBufferD3D11* const buffers[] = {CommonConstantsD3D11,    TransformConstantsD3D11, VertexExtraConstantsD3D11,
                                          LocalMatrixConstantsD3D11, PixelBaseConstantsD3D11, ShadowMapConstantsD3D11,
                                          PixelFilterConstantsD3D11};
  for (ConstantBufferD3D11* buffer : buffers) {
    if (buffer != nullptr) CommitConstantBufferD3D11(buffer);
  }
  return 0;
}

int ApplyPendingStatesD3D11() {
  CommitDeviceStatesD3D11();
  return 0;
}

// Flushes, unbinds the hull, domain and compute stages, then applies the four state-object groups
// directly. Constant buffers are not committed here.
int SetCachedBaseStateD3D11() {
  if (!HasDevice()) return -1;
  FlushPending();
  D3D11DeviceContextHSSetShader(nullptr, nullptr, 0);
  D3D11DeviceContextDSSetShader(nullptr, nullptr, 0);
  D3D11DeviceContextCSSetShader(nullptr, nullptr, 0);
  ApplySamplerStatesD3D11();
  ApplyRasterizerStateD3D11();
  ApplyDepthStencilStateD3D11();
  ApplyBlendStateD3D11();
  return 0;
}

// Releases the current blend object only when it is private, since a shared one is also a table
// entry and is released in the loop below. Clearing blendDirty and currentBlend means the next
// commit needs a new setter call, or forceApply, to build an object again.
int ReleaseBlendStatesD3D11() {
  D3D11StateCache& s = D3D11State;
  s.blendDirty = 0;
  if (s.currentBlendPrivate != 0 && s.currentBlend != nullptr) D3D11BlendStateRelease(s.currentBlend);
  s.currentBlend = nullptr;
  s.currentBlendPrivate = 0;
  for (auto& row : s.blendTable) {
    for (ID3D11BlendState*& entry : row) {
      if (entry != nullptr) D3D11BlendStateRelease(entry);
      entry = nullptr;
    }
  }
  return 0;
}

// Same pattern as the blend release: the private current object first, then every table entry,
// leaving both null.
int ReleaseDepthStencilStatesD3D11() {
  D3D11StateCache& s = D3D11State;
  s.depthStencilDirty = 0;
  if (s.currentDepthStencilPrivate != 0 && s.currentDepthStencil != nullptr) {
    D3D11DepthStencilStateRelease(s.currentDepthStencil);
  }
  s.currentDepthStencil = nullptr;
  s.currentDepthStencilPrivate = 0;
  for (auto& plane : s.depthStencilTable) {
    for (auto& row : plane) {
      for (ID3D11DepthStencilState*& entry : row) {
        if (entry != nullptr) D3D11DepthStencilStateRelease(entry);
        entry = nullptr;
      }
    }
  }
  return 0;
}

int ReleaseRasterizerStatesD3D11() {
  D3D11StateCache& s = D3D11State;
  s.rasterizerDirty = 0;
  if (s.currentRasterizerPrivate != 0 && s.currentRasterizer != nullptr) {
    D3D11RasterizerStateRelease(s.currentRasterizer);
  }
  s.currentRasterizer = nullptr;
  s.currentRasterizerPrivate = 0;
  for (ID3D11RasterizerState*& entry : s.rasterizerTable) {
    if (entry != nullptr) D3D11RasterizerStateRelease(entry);
    entry = nullptr;
  }
  return 0;
}

// Every slot loses its bound object and dirty mark, and private ones are released; shared ones go
// with the table loop below.
int ReleaseSamplerStatesD3D11() {
  D3D11StateCache& s = D3D11State;
  s.anySamplerDirty = 0;
  for (int j = 0; j < D3D11_SAMPLER_SLOT_NUM; ++j) {
    s.samplerSlotDirty[j] = 0;
    if (s.boundSamplerPrivate[j] != 0 && s.boundSampler[j] != nullptr) D3D11SamplerStateRelease(s.boundSampler[j]);
    s.boundSampler[j] = nullptr;
    s.boundSamplerPrivate[j] = 0;
  }
  for (ID3D11SamplerState*& entry : s.samplerTable) {
    if (entry != nullptr) D3D11SamplerStateRelease(entry);
    entry = nullptr;
  }
  return 0;
}

// ---- defaults and life cycle ------------------------------------------------------

int SetDefaultDeviceStatesD3D11() {
  D3D11StateCache& s = D3D11State;
  // forceApply makes every setter below write its value even when the cache already holds it, so
  // the cache and the constant buffers start out in step. It also stops SetCachedDrawModeD3D11 and
  // SetViewportD3D11 from flushing.
  s.forceApply = 1;

  // In field order: solid fill, no culling, clockwise front faces, no bias, depth clipping on,
  // scissor off, multisampling on, antialiased lines off. RasterizerIndex accepts this, so it uses
  // a shared table object.
  s.rasterizerDesc = D3D11_RASTERIZER_DESC{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 1, 0};
  s.rasterizerDirty = 1;
  // Zero-initialized, so depth testing and depth writes start off, with LESS_EQUAL ready for when
  // they are enabled. The stencil fields are set to the exact values StandardDepthStencil
  // requires.
  s.depthStencilDesc = D3D11_DEPTH_STENCIL_DESC{};
  s.depthStencilDesc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
  s.depthStencilDesc.StencilReadMask = 0xFF;
  s.depthStencilDesc.StencilWriteMask = 0xFF;
  s.depthStencilDesc.FrontFace = D3D11_DEPTH_STENCILOP_DESC{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                            D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  s.depthStencilDesc.BackFace = s.depthStencilDesc.FrontFace;
  s.depthStencilDirty = 1;
  s.userBlendDesc = D3D11_BLEND_DESC{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : s.userBlendDesc.RenderTarget) {
    target = D3D11_RENDER_TARGET_BLEND_DESC{0, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                                            D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  s.blendParams = BlendParamsD3D11{};
  s.blendDirty = 1;
  for (int j = 0; j < D3D11_SAMPLER_SLOT_NUM; ++j) {
    // Point filtering, clamp on all axes, no bias, anisotropy 16, an ALWAYS comparison, a zero
    // border and the full LOD range. SamplerTableIndexD3D11 accepts this, so every slot starts
    // from a shared table object.
    s.samplerDesc[j] = D3D11_SAMPLER_DESC{D3D11_FILTER_MIN_MAG_MIP_POINT,
                                          D3D11_TEXTURE_ADDRESS_CLAMP,
                                          D3D11_TEXTURE_ADDRESS_CLAMP,
                                          D3D11_TEXTURE_ADDRESS_CLAMP,
                                          0.0f,
                                          16,
                                          D3D11_COMPARISON_ALWAYS,
                                          {0.0f, 0.0f, 0.0f, 0.0f},
                                          kMinLod,
                                          kMaxLod};
    s.samplerSlotDirty[j] = 1;
  }
  s.anySamplerDirty = 1;
  s.cachedDrawMode = 0;
  s.cachedMaxAnisotropy = 16;
  // Run after the descriptions are filled, so their checks see the forced state, and they also
  // restore cachedDrawMode and cachedMaxAnisotropy through their own bookkeeping.
  SetCachedDrawModeD3D11(0);
  SetCachedMaxAnisotropyD3D11(16, -1);
  SetCachedTextureTransformD3D11(0, nullptr);

  SetCachedLightingEnableD3D11(1);
  // Diffuse and ambient are 0.8 grey with diffuse alpha 1, and specular stays zero with power 20.
  MaterialParamD3D11 material{};
  for (int c = 0; c < 3; ++c) {
    material.diffuse[c] = 0.8f;
    material.ambient[c] = 0.8f;
  }
  material.diffuse[3] = 1.0f;
  material.power = 20.0f;
  SetCachedMaterialD3D11(&material, nullptr);
  SetCachedMaterialSourceFlag1D3D11(1);
  SetCachedMaterialSourceFlag2D3D11(1);
  SetCachedSpecularEnableD3D11(1);
  SetCachedFogEnableD3D11(0);
  s.fogMode = 0;
  SetCachedFogColorD3D11(0);
  // fogDensity is set directly before SetCachedFogStartEndD3D11 so that the fog constant upload it
  // triggers includes the density.
  s.fogDensity = 1.0f;
  SetCachedFogStartEndD3D11(0.0f, 1.0f);
  const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  SetCachedGlobalAmbientD3D11(black);

  // The viewport covers the whole screen size held by GraphicsSystem, with the full 0..1 depth
  // range.
  SetViewportD3D11(D3D11_VIEWPORT{0.0f, 0.0f, static_cast<float>(GraphicsSystem.screenWidth),
                                  static_cast<float>(GraphicsSystem.screenHeight), 0.0f, 1.0f});
  SetCachedIgnoreColorD3D11(0);
  SetCachedIgnoreTextureAlphaD3D11(0);
  SetDrawPixelIntFlagD3D11(0);
  ID3D11Texture2D* screenTexture = nullptr;
  ID3D11RenderTargetView* screenView = nullptr;
  // The screen target goes into slot 0, so SetCachedRenderTargetD3D11 also binds it and checks the
  // viewport against its level.
  ScreenTarget(&screenTexture, &screenView);
  SetCachedRenderTargetD3D11(screenTexture, screenView, 0);
  SetCachedPrimitiveTopologyD3D11(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  SetCachedAlphaFuncD3D11(-1);
  SetCachedAlphaTestRefD3D11(0);

  // The state objects themselves are not built here. Their dirty flags stay set, so the next
  // commit or SetCachedBaseStateD3D11 creates and binds them.
  s.forceApply = 0;
  return 0;
}

// Value-initializes the whole cache: every pointer, flag, description and table entry goes back to
// zero, with no release calls.
int ResetStateCacheD3D11() {
  D3D11State = D3D11StateCache{};
  return 0;
}

namespace {

int SetLightingEnableEntry(int flag) { return SetCachedLightingEnableD3D11(flag); }
int ApplyFogEnableEntry() { return SyncFogEnableD3D11(); }

}  // namespace

// Registers the lighting and fog entry points in the Direct3D 11 back-end table, so shared
// graphics code can reach this cache through Direct3D11BackEnd.
int InstallDirect3D11State() {
  Direct3D11BackEnd.setLightingEnable = SetLightingEnableEntry;
  Direct3D11BackEnd.applyFogEnableToDevice = ApplyFogEnableEntry;
  return 0;
}

}  // namespace MdLib
