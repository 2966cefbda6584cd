// The Direct3D 9 blend table, the fixed-function stage set-ups and their
// application. The stage set-ups are not written out by hand: one builder
// composes each of the 336 entries from the same few steps the built-in
// pixel shaders take (form the texel, colour it by kind, weigh it by the
// vertex colour and alpha), so that the two paths cannot drift apart entry
// by entry. Everything else here is the order in which render states, stage
// states, the pixel shader and the textures reach the device, each only when
// it differs from what the cache holds.
#include "D3D9/MdGraphicsD3D9Blend.h"

#include <cstring>
#include <initializer_list>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsHwBlendFactor.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"

namespace MdLib {

// ---- the blend table ------------------------------------------------------------------

const BlendModeRowD3D9 BlendModeTableD3D9[D3D9_BLEND_MODE_NUM] = {
#define R(s, d, o, sa, da, oa, kind, en, sep, disc)                                                          \
  {D3DBLEND_##s, D3DBLEND_##d, D3DBLENDOP_##o, D3DBLEND_##sa, D3DBLEND_##da, D3DBLENDOP_##oa, kind, en, sep, \
   disc}
// Rows whose blending is off leave the device's factors as they are.
#define OFF(kind, disc) {-1, -1, D3DBLENDOP_ADD, -1, -1, D3DBLENDOP_ADD, kind, 0, 0, disc}
    OFF(0, 1),
    R(SRCALPHA, INVSRCALPHA, ADD, SRCALPHA, INVSRCALPHA, ADD, 0, 1, 0, 1),
    R(SRCALPHA, ONE, ADD, SRCALPHA, ONE, ADD, 0, 1, 0, 1),
    R(INVDESTCOLOR, ZERO, ADD, INVDESTALPHA, ZERO, ADD, 0, 1, 0, 1),
    R(ZERO, SRCCOLOR, ADD, ZERO, SRCALPHA, ADD, 0, 1, 0, 0),
    R(SRCALPHA, ONE, ADD, SRCALPHA, ONE, ADD, 0, 1, 0, 1),
    OFF(0, 1),
    OFF(0, 1),
    R(ZERO, ONE, ADD, ZERO, ONE, ADD, 0, 1, 0, 0),
    R(INVDESTCOLOR, ZERO, ADD, INVDESTALPHA, ZERO, ADD, 0, 1, 0, 0),
    R(SRCALPHA, INVSRCALPHA, ADD, SRCALPHA, INVSRCALPHA, ADD, 2, 1, 0, 1),
    R(ZERO, SRCCOLOR, ADD, ZERO, SRCALPHA, ADD, 1, 1, 0, 1),
    R(SRCALPHA, INVSRCALPHA, ADD, SRCALPHA, INVSRCALPHA, ADD, 3, 1, 0, 1),
    R(SRCALPHA, ONE, ADD, SRCALPHA, ONE, ADD, 3, 1, 0, 1),
    R(ONE, ZERO, ADD, ONE, ZERO, ADD, 0, 1, 0, 0),
    R(ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 0, 1, 0, 0),
    R(SRCALPHA, ONE, REVSUBTRACT, SRCALPHA, ONE, REVSUBTRACT, 0, 1, 0, 1),
    R(ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 4, 1, 0, 1),
    R(ONE, ONE, ADD, ONE, ONE, ADD, 4, 1, 0, 1),
    R(ONE, ONE, REVSUBTRACT, ONE, ONE, REVSUBTRACT, 4, 1, 0, 1),
    R(ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 5, 1, 0, 1),
    R(ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 6, 1, 0, 1),
    R(ONE, ONE, ADD, ONE, ONE, ADD, 6, 1, 0, 1),
    R(ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0, 1, 0, 0),
    R(ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 0, 1, 0, 0),
    R(ONE, ONE, ADD, ZERO, ONE, ADD, 0, 1, 0, 0),
    R(DESTCOLOR, INVSRCALPHA, ADD, ZERO, ONE, ADD, 0, 1, 1, 0),
    R(ZERO, INVSRCCOLOR, ADD, ZERO, INVSRCALPHA, ADD, 0, 1, 1, 0),
    R(SRCALPHA, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 0, 1, 1, 0),
    R(SRCALPHA, ONE, ADD, ONE, ONE, ADD, 0, 1, 1, 0),
    R(DESTCOLOR, INVSRCALPHA, ADD, INVSRCALPHA, INVSRCALPHA, ADD, 0, 1, 1, 0),
    R(ONE, INVSRCCOLOR, ADD, INVSRCCOLOR, INVSRCCOLOR, ADD, 0, 1, 1, 0),
    R(SRCALPHA, INVSRCALPHA, ADD, SRCALPHA, INVSRCALPHA, ADD, 0, 1, 0, 0),
#undef OFF
#undef R
};

// ---- the stage set-ups ----------------------------------------------------------------

namespace {

constexpr int kTex = static_cast<int>(D3DTA_TEXTURE);
constexpr int kDiffuse = static_cast<int>(D3DTA_DIFFUSE);
constexpr int kCurrent = static_cast<int>(D3DTA_CURRENT);
constexpr int kFactor = static_cast<int>(D3DTA_TFACTOR);
constexpr int kComp = static_cast<int>(D3DTA_COMPLEMENT);
constexpr int kRep = static_cast<int>(D3DTA_ALPHAREPLICATE);

// Arguments an operation does not read still get a value, the device's own
// defaults, so that a forced application leaves every stage state known
// to the cache.
constexpr int kFiller1 = kTex;
constexpr int kFiller2 = kCurrent;

// One operation with its two arguments; -1 for an argument the operation
// does not read.
struct Op {
  int op, arg1, arg2;
};

// Builds one entry stage by stage.
class SetupBuilder {
 public:
  explicit SetupBuilder(D3D9StageRecord* out) : out_(out) {
    for (int s = 0; s < D3D9_STAGE_NUM; ++s) {
      constexpr auto kDisable = static_cast<std::int16_t>(D3DTOP_DISABLE);
      constexpr auto kArg1 = static_cast<std::int16_t>(kFiller1);
      constexpr auto kArg2 = static_cast<std::int16_t>(kFiller2);
      out_[s] = D3D9StageRecord{nullptr, -1, 0, kArg1, kArg2, kDisable, kArg1, kArg2, kDisable};
    }
  }
  void Add(int texCoordIndex, Op colour, Op alpha) {
    if (count_ >= D3D9_STAGE_NUM) return;
    D3D9StageRecord& r = out_[count_++];
    r.texCoordIndex = texCoordIndex;
    r.resultToTemp = 0;
    r.colorOp = static_cast<std::int16_t>(colour.op);
    r.colorArg1 = static_cast<std::int16_t>(colour.arg1 != -1 ? colour.arg1 : kFiller1);
    r.colorArg2 = static_cast<std::int16_t>(colour.arg2 != -1 ? colour.arg2 : kFiller2);
    r.alphaOp = static_cast<std::int16_t>(alpha.op);
    r.alphaArg1 = static_cast<std::int16_t>(alpha.arg1 != -1 ? alpha.arg1 : kFiller1);
    r.alphaArg2 = static_cast<std::int16_t>(alpha.arg2 != -1 ? alpha.arg2 : kFiller2);
  }
  void Finish() { out_[0].texture = reinterpret_cast<void*>(static_cast<std::intptr_t>(count_)); }

 private:
  D3D9StageRecord* out_;
  int count_ = 0;
};

Op Select1(int a) { return Op{D3DTOP_SELECTARG1, a, -1}; }
Op Modulate(int a, int b) { return Op{D3DTOP_MODULATE, a, b}; }

// The kind's colour step on a texel read through `source`: the texel (or
// its complement for kinds 2 and 5) times the vertex colour, four times over
// and saturated for kinds 3 and 6. Without the vertex colour the texel
// stands alone; four times it is then two saturated doublings, the second on
// a stage of its own (`needsDoubling`).
Op KindColour(int kind, int source, int useColour, bool* needsDoubling) {
  *needsDoubling = false;
  switch (kind) {
    case 2:
    case 5:
      return useColour ? Modulate(source | kComp, kDiffuse) : Select1(source | kComp);
    case 3:
    case 6:
      if (useColour) return Op{D3DTOP_MODULATE4X, source, kDiffuse};
      *needsDoubling = true;
      return Op{D3DTOP_ADD, source, source};
    default:
      return useColour ? Modulate(source, kDiffuse) : Select1(source);
  }
}

// The alpha step on an alpha read through `source`: times the vertex alpha
// when that is used.
Op AlphaTimesVertex(int source, int useAlpha) { return useAlpha ? Modulate(source, kDiffuse) : Select1(source); }

// The stages after the colour step: the second doubling, the fade to white
// of kind 1 (the texture factor's colour is white wherever these set-ups
// run), and the premultiplication by the vertex alpha of kinds 4 to 6.
void AddKindTail(SetupBuilder& b, int kind, int useAlpha, bool needsDoubling) {
  if (needsDoubling) b.Add(0, Op{D3DTOP_ADD, kCurrent, kCurrent}, Select1(kCurrent));
  if (kind == 1) b.Add(1, Op{D3DTOP_BLENDCURRENTALPHA, kCurrent, kFactor}, Select1(kCurrent));
  if (kind >= 4 && useAlpha) b.Add(0, Modulate(kCurrent, kDiffuse | kRep), Select1(kCurrent));
}

// Texture-coordinate sets: the blend texture's coordinates are set 0, the
// draw texture's set 1 (a draw without blend graph has only set 0).
constexpr int kBlendCoords = 0;
constexpr int kDrawCoords = 1;

void BuildEntry(D3D9StageRecord* out, int kind, int blend, int c, int a, int h) {
  SetupBuilder b(out);
  bool doubling = false;
  // The finishing step on the texel held in CURRENT; `alphaComplement`
  // when CURRENT holds one minus the texel alpha.
  auto finish = [&](bool alphaComplement) {
    const int alphaSource = kCurrent | (alphaComplement ? kComp : 0);
    b.Add(0, KindColour(kind, kCurrent, c, &doubling), AlphaTimesVertex(alphaSource, a));
  };
  switch (blend) {
    case 0: {
      // Texel and colour step in one stage. With the texture alpha ignored
      // the alpha is the vertex alpha, or exactly one (d + (1 - d)).
      Op alpha;
      if (h != 0) {
        alpha = AlphaTimesVertex(kTex, a);
      } else {
        alpha = a ? Op{D3DTOP_SELECTARG2, kTex, kDiffuse} : Op{D3DTOP_ADD, kDiffuse, kDiffuse | kComp};
      }
      b.Add(0, KindColour(kind, kTex, c, &doubling), alpha);
      break;
    }
    case 1:
      // Crossfade: blend texel x f + draw texel x (1 - f), f the factor's
      // alpha. An ignored draw-texel alpha is 1, so the alpha is
      // 1 - f (1 - blend alpha), built from complements.
      if (h != 0) {
        b.Add(kBlendCoords, Select1(kTex), Select1(kTex));
        b.Add(kDrawCoords, Op{D3DTOP_BLENDFACTORALPHA, kCurrent, kTex}, Op{D3DTOP_BLENDFACTORALPHA, kCurrent, kTex});
      } else {
        b.Add(kBlendCoords, Select1(kTex), Select1(kTex | kComp));
        b.Add(kDrawCoords, Op{D3DTOP_BLENDFACTORALPHA, kCurrent, kTex}, Modulate(kCurrent, kFactor));
      }
      finish(h == 0);
      break;
    case 2:
      // Wipe: stage 0 moves the blend texture's alpha by the factor's alpha
      // (ADD or SUBTRACT), stage 1 widens it (MODULATE, 2X or 4X); both
      // operations are set per draw. With an alpha texture the draw texture
      // sits on stage 2 and stage 1 reads no texture (alpha one); otherwise
      // it sits on stage 1, whose texture alpha then weighs the border.
      b.Add(kBlendCoords, Select1(kTex), Op{D3DTOP_ADD, kTex, kFactor});
      if (h == 1) {
        b.Add(kBlendCoords, Select1(kCurrent), Modulate(kCurrent, kTex));
        b.Add(kDrawCoords, Select1(kTex), Modulate(kCurrent, kTex));
      } else {
        b.Add(kDrawCoords, Select1(kTex), Modulate(kCurrent, kTex));
      }
      finish(false);
      break;
    default:
      // The blend texture's alpha as a mask on the draw texel.
      b.Add(kDrawCoords, Select1(kTex), Select1(kTex));
      b.Add(kBlendCoords, Select1(kCurrent), h != 0 ? Modulate(kCurrent, kTex) : Op{D3DTOP_SELECTARG2, kCurrent, kTex});
      finish(false);
      break;
  }
  AddKindTail(b, kind, a, doubling);
  b.Finish();
}

StageSetupTableD3D9Info BuildStageSetupTable() {
  StageSetupTableD3D9Info table{};
  for (int kind = 0; kind < D3D9_SHADER_KIND_NUM; ++kind) {
    for (int blend = 0; blend < D3D9_STAGE_BLEND_NUM; ++blend) {
      for (int c = 0; c < 2; ++c) {
        for (int a = 0; a < 2; ++a) {
          for (int h = 0; h < D3D9_TEXTURE_ALPHA_VARIANT_NUM; ++h) {
            BuildEntry(table.Entries[kind][blend][c][a][h], kind, blend, c, a, h);
          }
        }
      }
    }
  }
  return table;
}

}  // namespace

const StageSetupTableD3D9Info StageSetupTableD3D9 = BuildStageSetupTable();

const D3D9StageRecord* StageSetupD3D9(int kind, int blend, int useVertexColor, int useVertexAlpha, int h) {
  if (kind < 0 || kind >= D3D9_SHADER_KIND_NUM || blend < 0 || blend >= D3D9_STAGE_BLEND_NUM ||
      useVertexColor < 0 || useVertexColor > 1 || useVertexAlpha < 0 || useVertexAlpha > 1 || h < 0 ||
      h >= D3D9_TEXTURE_ALPHA_VARIANT_NUM) {
    AddLogFormatUTF16(u"StageSetupD3D9: no stage set-up for kind %d blend %d colour %d alpha %d variant %d", kind,
                      blend, useVertexColor, useVertexAlpha, h);
    return nullptr;
  }
  return StageSetupTableD3D9.Entries[kind][blend][useVertexColor][useVertexAlpha][h];
}

int StageSetupCountD3D9(const D3D9StageRecord* entry) {
  if (entry == nullptr) return 0;
  return static_cast<int>(reinterpret_cast<std::intptr_t>(entry[0].texture));
}

BorderStagesD3D9 BorderStagesForD3D9(int position, int range) {
  int full, span, scale, scaleOp;
  if (range <= 64) {
    full = 1280, span = 1024, scale = 64, scaleOp = D3DTOP_MODULATE4X;
  } else if (range <= 128) {
    full = 768, span = 512, scale = 128, scaleOp = D3DTOP_MODULATE2X;
  } else {
    full = 512, span = 256, scale = 255, scaleOp = D3DTOP_MODULATE;
  }
  const int v = full - position * full / 255;
  BorderStagesD3D9 out{};
  out.scaleOp = scaleOp;
  if (v < span) {
    out.factorAlpha = 255 - v * 255 / span;  // w = -that / 255
    out.addOp = D3DTOP_SUBTRACT;
  } else {
    out.factorAlpha = (v - span) * scale / 256;
    out.addOp = D3DTOP_ADD;
  }
  if (out.factorAlpha < 0) out.factorAlpha = 0;
  if (out.factorAlpha > 255) out.factorAlpha = 255;
  return out;
}

// ---- application ----------------------------------------------------------------------

namespace {

// The untextured set-ups by kind (stage 0, and stage 1 of kind 6). Kinds 3
// and 6 read the 8 x 8 white graph as their texture.
void UntexturedSetup(int kind, bool plainDiffuse, D3D9StageRecord* out, int* count) {
  SetupBuilder b(out);
  if (plainDiffuse) {
    b.Add(0, Select1(kDiffuse), Op{D3DTOP_SELECTARG2, -1, kDiffuse});
  } else {
    const Op alpha{D3DTOP_SELECTARG2, -1, kDiffuse};
    switch (kind) {
      case 1: b.Add(0, Op{D3DTOP_BLENDDIFFUSEALPHA, kDiffuse, kFactor}, alpha); break;
      case 2: b.Add(0, Select1(kDiffuse | kComp), alpha); break;
      case 3: b.Add(0, Op{D3DTOP_MODULATE4X, kDiffuse, kTex}, alpha); break;
      case 4: b.Add(0, Modulate(kDiffuse, kDiffuse | kRep), alpha); break;
      case 5: b.Add(0, Modulate(kDiffuse | kComp, kDiffuse | kRep), alpha); break;
      case 6:
        b.Add(0, Op{D3DTOP_MODULATE4X, kDiffuse, kTex}, alpha);
        b.Add(0, Modulate(kCurrent, kDiffuse | kRep), Select1(kCurrent));
        break;
      default: b.Add(0, Op{D3DTOP_SELECTARG2, -1, kDiffuse}, alpha); break;
    }
  }
  b.Finish();
  *count = StageSetupCountD3D9(out);
}

// The texture objects behind handles. A graph's Direct3D 9 texture is kept
// in slot 0 of its first tile's back-end record, a shadow map's in slot 0 of
// its device objects; both stay null until textures are made for them.
constexpr int kTextureSlot = 0;

IDirect3DBaseTexture9* GraphTexture(GraphRecord* graph) {
  if (graph == nullptr || graph->source == nullptr || graph->source->format.isTexture == 0 ||
      graph->source->tileCount < 1 || graph->source->tiles == nullptr || graph->source->tiles[0].texture == nullptr) {
    return nullptr;
  }
  return static_cast<IDirect3DTexture9*>(graph->source->tiles[0].texture->slots[kTextureSlot]);
}

IDirect3DBaseTexture9* ShadowMapTexture(ShadowMapRecord* shadowMap) {
  if (shadowMap == nullptr) return nullptr;
  return static_cast<IDirect3DTexture9*>(shadowMap->device.slots[kTextureSlot]);
}

IDirect3DBaseTexture9* ResolveHandle(void* field) {
  const int handle = static_cast<int>(reinterpret_cast<std::intptr_t>(field));
  if (handle <= 0) return nullptr;
  if (IsValidGraphHandle(handle)) return GraphTexture(LookupGraphRecord(handle, 0));
  return ShadowMapTexture(LookupShadowMapRecord(handle, 1));
}

void* const kLeaveTexture = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

// Binds a texture on a stage when it differs from the cache (or under the
// force switch); stages 0-3 also on their vertex-texture samplers.
void BindStageTexture(int stage, IDirect3DBaseTexture9* texture) {
  D3D9StageRecord& cached = D3D9State.stages[stage];
  if (cached.texture == texture && D3D9State.forceApply == 0) return;
  if (FAILED(Direct3DDevice9SetTexture(static_cast<DWORD>(stage), texture))) return;
  if (stage < 4) Direct3DDevice9SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), texture);
  cached.texture = texture;
}

// Where the draw settings put their textures: the draw texture and, with a
// blend graph, the blend texture, by the graph's type.
void PlaceDrawTextures(IDirect3DBaseTexture9* textures[D3D9_STAGE_NUM], bool* placed) {
  const D3D9StateCache& s = D3D9State;
  IDirect3DBaseTexture9* draw = s.drawTexture;
  IDirect3DBaseTexture9* blend = s.blendTexture;
  auto put = [&](int stage, IDirect3DBaseTexture9* texture) {
    textures[stage] = texture;
    placed[stage] = true;
  };
  if (s.blendTexture == nullptr) {
    put(0, draw);
    return;
  }
  switch (s.blendGraphType) {
    case 0:
      put(0, blend);
      put(1, draw);
      put(3, draw);
      break;
    case 1:
      put(0, blend);
      put(s.drawTextureHasAlpha == 1 ? 2 : 1, draw);
      break;
    case 2:
      put(0, draw);
      put(1, blend);
      break;
    default:
      break;
  }
}

// The 13 header values of one application; the texture factor is kept
// apart so that opaque white is not taken for "unchanged".
struct BlendHeader {
  int alphaTestEnable = -1, alphaRef = -1, alphaFunc = -1;
  int alphaBlendEnable = -1, separateAlphaBlendEnable = -1;
  bool factorSet = false;
  std::uint32_t factor = 0;
  int srcBlend = -1, destBlend = -1, blendOp = -1;
  int srcBlendAlpha = -1, destBlendAlpha = -1, blendOpAlpha = -1;
};

// One render state under the cache's rules: without the force switch only a
// set value that differs; with it every state, a -1 writing the cached value
// again when that is at least `rewriteFrom` (a factor or operation only when
// it is above 1, a comparison only when it is one).
void ApplyRenderState(D3DRENDERSTATETYPE state, int value, int* cached, int rewriteFrom) {
  const bool force = D3D9State.forceApply != 0;
  if (value == -1) {
    if (!force || *cached < rewriteFrom) return;
    value = *cached;
  } else if (!force && value == *cached) {
    return;
  }
  if (SUCCEEDED(Direct3DDevice9SetRenderState(state, static_cast<DWORD>(value)))) *cached = value;
}

constexpr int kRewriteAny = 0;
constexpr int kRewriteComparison = 1;
constexpr int kRewriteFactor = 2;

// The texture factor where it differs (every time under the force switch),
// with the shader constant that mirrors it. No flush.
void WriteTextureFactor(std::uint32_t factor) {
  D3D9StateCache& s = D3D9State;
  if (factor == s.textureFactor && s.forceApply == 0) return;
  if (!SUCCEEDED(Direct3DDevice9SetRenderState(D3DRS_TEXTUREFACTOR, factor))) return;
  const bool changed = factor != s.textureFactor;
  s.textureFactor = factor;
  const float colour[4] = {static_cast<float>(factor & 0xFF) / 255.0f,
                           static_cast<float>((factor >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((factor >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((factor >> 24) & 0xFF) / 255.0f};
  if (changed || std::memcmp(colour, s.textureFactorColor, sizeof colour) != 0) {
    std::memcpy(s.textureFactorColor, colour, sizeof colour);
    SetShaderConstantsD3D9(&ShaderConstantsD3D9, 3, 0, 5, colour, 1, 1);
  }
}

void ApplyHeader(const BlendHeader& h, bool writeFactor) {
  D3D9StateCache& s = D3D9State;
  ApplyRenderState(D3DRS_ALPHAFUNC, h.alphaFunc, &s.alphaFunc, kRewriteComparison);
  ApplyRenderState(D3DRS_ALPHAREF, h.alphaRef, &s.alphaRef, kRewriteAny);
  ApplyRenderState(D3DRS_ALPHATESTENABLE, h.alphaTestEnable, &s.alphaTestEnable, kRewriteAny);
  ApplyRenderState(D3DRS_ALPHABLENDENABLE, h.alphaBlendEnable, &s.alphaBlendEnable, kRewriteAny);
  if (writeFactor && (h.factorSet || s.forceApply != 0)) WriteTextureFactor(h.factorSet ? h.factor : s.textureFactor);
  ApplyRenderState(D3DRS_SRCBLEND, h.srcBlend, &s.srcBlend, kRewriteFactor);
  ApplyRenderState(D3DRS_DESTBLEND, h.destBlend, &s.destBlend, kRewriteFactor);
  ApplyRenderState(D3DRS_BLENDOP, h.blendOp, &s.blendOp, kRewriteFactor);
  ApplyRenderState(D3DRS_SEPARATEALPHABLENDENABLE, h.separateAlphaBlendEnable, &s.separateAlphaBlendEnable,
                   kRewriteAny);
  ApplyRenderState(D3DRS_SRCBLENDALPHA, h.srcBlendAlpha, &s.srcBlendAlpha, kRewriteFactor);
  ApplyRenderState(D3DRS_DESTBLENDALPHA, h.destBlendAlpha, &s.destBlendAlpha, kRewriteFactor);
  ApplyRenderState(D3DRS_BLENDOPALPHA, h.blendOpAlpha, &s.blendOpAlpha, kRewriteFactor);
}

void ApplyStageState(int stage, D3DTEXTURESTAGESTATETYPE type, int value, int cachedValue, bool* changed) {
  *changed = false;
  if (value == -1) return;
  if (value == cachedValue && D3D9State.forceApply == 0) return;
  *changed = SUCCEEDED(Direct3DDevice9SetTextureStageState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value)));
}

// The stage states of one record, where set and different.
void ApplyStageRecord(int stage, const D3D9StageRecord& r) {
  D3D9StageRecord& c = D3D9State.stages[stage];
  bool changed = false;
  ApplyStageState(stage, D3DTSS_TEXCOORDINDEX, r.texCoordIndex, c.texCoordIndex, &changed);
  if (changed) c.texCoordIndex = r.texCoordIndex;
  if (D3D9Start.TssArgTemp != 0 && r.resultToTemp != -1) {
    const int wanted = r.resultToTemp != 0 ? 1 : 0;
    const int cachedFlag = c.resultToTemp == -1 ? -1 : (c.resultToTemp != 0 ? 1 : 0);
    if (wanted != cachedFlag || D3D9State.forceApply != 0) {
      const DWORD arg = wanted != 0 ? D3DTA_TEMP : D3DTA_CURRENT;
      if (SUCCEEDED(Direct3DDevice9SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_RESULTARG, arg))) {
        c.resultToTemp = wanted;
      }
    }
  }
  struct Field {
    D3DTEXTURESTAGESTATETYPE type;
    std::int16_t want;
    std::int16_t* cached;
  };
  const Field fields[] = {
      {D3DTSS_ALPHAOP, r.alphaOp, &c.alphaOp},       {D3DTSS_ALPHAARG1, r.alphaArg1, &c.alphaArg1},
      {D3DTSS_ALPHAARG2, r.alphaArg2, &c.alphaArg2}, {D3DTSS_COLOROP, r.colorOp, &c.colorOp},
      {D3DTSS_COLORARG1, r.colorArg1, &c.colorArg1}, {D3DTSS_COLORARG2, r.colorArg2, &c.colorArg2},
  };
  for (const Field& f : fields) {
    ApplyStageState(stage, f.type, f.want, *f.cached, &changed);
    if (changed) *f.cached = f.want;
  }
}

// Steps shared by both inputs once the header, the stages and their
// textures are known.
// What becomes of the pixel shader.
enum class ShaderUse { Unbind, Bind, Leave };

void ApplyAll(const BlendHeader& header, const D3D9StageRecord* stages, int stageCount, int appliedStages,
              IDirect3DBaseTexture9* const textures[D3D9_STAGE_NUM], const bool* keepTexture, int texturesOnly,
              ShaderUse shaderUse, IDirect3DPixelShader9* shader, bool writeFactor, bool writeStages) {
  D3D9StateCache& s = D3D9State;
  ApplyHeader(header, writeFactor);

  for (int stage = 0; stage < D3D9_STAGE_NUM; ++stage) {
    if (!keepTexture[stage]) BindStageTexture(stage, textures[stage]);
  }
  if (texturesOnly == 0) {
    if (shaderUse == ShaderUse::Unbind) {
      if (s.pixelShader != nullptr || s.forceApply != 0) ResetCachedPixelShaderD3D9(0);
    } else if (shaderUse == ShaderUse::Bind &&
               (shader != s.pixelShader || s.psIsLibraryShader == 0 || s.forceApply != 0)) {
      SetCachedPixelShaderD3D9(shader, 1);
    }
    if (writeStages) {
      for (int stage = 0; stage < appliedStages && stage < D3D9_STAGE_NUM; ++stage) {
        ApplyStageRecord(stage, stages[stage]);
      }
    }
  }
  if (stageCount != s.stagesInUse) {
    s.stagesInUse = stageCount;
    // The filters must cover every stage in use.
    const int savedForce = s.forceApply;
    s.forceApply = 1;
    if (s.drawModeD3D9 >= 0 && s.drawModeD3D9 <= 2) SetCachedDrawModeD3D9(s.drawModeD3D9);
    if (s.maxAnisotropyAll >= 1) SetCachedMaxAnisotropyD3D9(s.maxAnisotropyAll, -1);
    s.forceApply = savedForce;
  }
}

int ApplyDescription(const D3D9BlendDescription* d, int texturesOnly, int resolve, int useShader) {
  if (d->stageCount < 0 || d->stageCount > D3D9_STAGE_NUM) {
    AddLogFormatUTF16(u"ApplyBlendStagesD3D9: a blend description with %d stages; 0 to 16 are possible",
                      d->stageCount);
    return -1;
  }
  BlendHeader h;
  h.alphaTestEnable = d->alphaTestEnable;
  h.alphaRef = d->alphaRef;
  h.alphaFunc = d->alphaFunc;
  h.alphaBlendEnable = d->alphaBlendEnable;
  h.separateAlphaBlendEnable = d->separateAlphaBlendEnable;
  h.factorSet = d->textureFactor != -1;
  h.factor = static_cast<std::uint32_t>(d->textureFactor);
  h.srcBlend = d->srcBlend;
  h.destBlend = d->destBlend;
  h.blendOp = d->blendOp;
  h.srcBlendAlpha = d->srcBlendAlpha;
  h.destBlendAlpha = d->destBlendAlpha;
  h.blendOpAlpha = d->blendOpAlpha;

  IDirect3DBaseTexture9* textures[D3D9_STAGE_NUM] = {};
  bool keep[D3D9_STAGE_NUM] = {};
  for (int stage = 0; stage < d->stageCount; ++stage) {
    void* field = d->stages[stage].texture;
    if (field == kLeaveTexture) {
      keep[stage] = true;
    } else if (resolve != 0) {
      textures[stage] = ResolveHandle(field);
    } else {
      textures[stage] = static_cast<IDirect3DBaseTexture9*>(field);
    }
  }
  // A description is stage states by nature; with the shader path the
  // bound pixel shader is left as it is.
  const bool stagePath = !(GraphicsSystem.shadersReady != 0 && useShader == 1);
  ApplyAll(h, d->stages, d->stageCount, d->stageCount, textures, keep, texturesOnly,
           stagePath ? ShaderUse::Unbind : ShaderUse::Leave, nullptr, true, true);
  return 0;
}

int EffectiveBlendMode(const D3D9StateCache& s) {
  int m = s.drawBlendMode;
  if (m == DRAW_BLEND_SUB) return D3D9Start.BlendOp != 0 ? 16 : DRAW_BLEND_SUB;
  if (m != 0) return m;
  if (DrawSettings.targetHasAlpha != 0) m = 14;
  if (s.drawTexture != nullptr) {
    if (s.blendTexture != nullptr) {
      if (s.blendGraphType == 1 || s.drawTextureAlphaTest != 0 || s.drawTextureHasAlpha != 0) m = 1;
    } else if (s.drawTextureHasAlpha != 0) {
      m = 1;
    }
  }
  return m;
}

// Replaces reads of the draw texture's colour by the texture factor's.
void IgnoreTextureColour(D3D9StageRecord* r) {
  for (std::int16_t* arg : {&r->colorArg1, &r->colorArg2}) {
    if (*arg != -1 && (*arg & static_cast<int>(D3DTA_SELECTMASK)) == kTex) {
      *arg = static_cast<std::int16_t>((*arg & ~static_cast<int>(D3DTA_SELECTMASK)) | kFactor);
    }
  }
}

void AddShadowMaps(IDirect3DBaseTexture9* textures[D3D9_STAGE_NUM]) {
  if (UserShaders.shadowMapsInUse <= 0) return;
  for (int i = 0; i < SHADOWMAP_BINDING_NUM; ++i) {
    const int handle = UserShaders.shadowMaps[i];
    if (handle <= 0) continue;
    ShadowMapRecord* record = LookupShadowMapRecord(handle, 1);
    if (record == nullptr) continue;
    const int stage = 8 + i;
    textures[stage] = ShadowMapTexture(record);
    SetCachedTextureAddressD3D9(D3DTADDRESS_CLAMP, stage);
    SetCachedSamplerFilterD3D9(stage, 16, D3DTEXF_LINEAR);
    SetCachedSamplerFilterD3D9(stage, 17, D3DTEXF_LINEAR);
    SetCachedSamplerFilterD3D9(stage, 18, D3DTEXF_LINEAR);
  }
}

int ApplyDrawSettings(int texturesOnly, int useShader) {
  D3D9StateCache& s = D3D9State;
  if (s.forceApply == 0 && s.drawBlendSettingsChanged == 0) {
    if (s.drawTextureChanged == 0) return -1;
    IDirect3DBaseTexture9* textures[D3D9_STAGE_NUM] = {};
    bool placed[D3D9_STAGE_NUM] = {};
    PlaceDrawTextures(textures, placed);
    for (int stage = 0; stage < D3D9_STAGE_NUM; ++stage) {
      if (placed[stage]) BindStageTexture(stage, textures[stage]);
    }
    s.drawTextureChanged = 0;
    s.stateDirty = 1;
    return 0;
  }

  if (s.drawBlendMode < 0 || s.drawBlendMode >= D3D9_BLEND_MODE_NUM ||
      (s.drawTexture != nullptr && s.blendTexture != nullptr && (s.blendGraphType < 0 || s.blendGraphType > 2))) {
    AddLogFormatUTF16(u"ApplyBlendStagesD3D9: blend mode %d with blend-graph type %d has no blend set-up",
                      s.drawBlendMode, s.blendGraphType);
    return -1;
  }
  s.drawBlendSettingsChanged = 0;
  s.drawTextureChanged = 0;
  s.stateDirty = 1;

  const int m = EffectiveBlendMode(s);
  const BlendModeRowD3D9& row = BlendModeTableD3D9[m];
  const int kind = row.kind;
  BlendHeader h;
  if (m == D3D9_BLEND_MODE_CUSTOM) {
    const int* c = s.drawCustomBlend;
    h.alphaBlendEnable = c[0];
    h.separateAlphaBlendEnable = 0;
    h.srcBlend = static_cast<int>(BlendFactorD3D11(c[1]));
    h.destBlend = static_cast<int>(BlendFactorD3D11(c[2]));
    h.blendOp = static_cast<int>(BlendOperationD3D11(c[3]));
    h.srcBlendAlpha = static_cast<int>(BlendFactorD3D11(c[4]));
    h.destBlendAlpha = static_cast<int>(BlendFactorD3D11(c[5]));
    h.blendOpAlpha = static_cast<int>(BlendOperationD3D11(c[6]));
  } else {
    h.alphaBlendEnable = row.alphaBlendEnable;
    h.separateAlphaBlendEnable = row.separateAlphaBlendEnable;
    h.srcBlend = row.srcBlend;
    h.destBlend = row.destBlend;
    h.blendOp = row.blendOp;
    h.srcBlendAlpha = row.srcBlendAlpha;
    h.destBlendAlpha = row.destBlendAlpha;
    h.blendOpAlpha = row.blendOpAlpha;
  }
  const bool rowBlends = h.alphaBlendEnable != 0;
  auto testOff = [&]() { h.alphaTestEnable = 0; };
  auto testOn = [&](int func, int ref) {
    h.alphaTestEnable = 1;
    h.alphaFunc = func;
    h.alphaRef = ref;
  };

  int variant = 0;
  if (s.drawTextureHasAlpha == 1) {
    variant = 1;
  } else if (s.drawTextureAlphaTest == 1 || (s.zEnable != 0 && s.blendTexture == nullptr)) {
    variant = 2;
  }
  const int useColour = s.drawUseVertexColor != 0 ? 1 : 0;
  const int useAlpha = s.drawUseVertexAlpha != 0 ? 1 : 0;

  const bool shaderPath = GraphicsSystem.shadersReady != 0 && useShader == 1 && s.blendTexture == nullptr;
  D3D9StageRecord stages[D3D9_STAGE_NUM] = {};
  int stageCount = 1;
  IDirect3DPixelShader9* shader = nullptr;
  IDirect3DBaseTexture9* textures[D3D9_STAGE_NUM] = {};
  bool placed[D3D9_STAGE_NUM] = {};

  if (s.drawTexture != nullptr && s.blendTexture == nullptr) {
    if (shaderPath) {
      shader = BaseShadersD3D9.Textured[TexturedPixelShaderIndexD3D9(0, kind, s.drawIgnoreColor != 0 ? 1 : 0,
                                                                     variant == 0 ? 1 : 0, 0)];
    } else {
      std::memcpy(stages, StageSetupD3D9(kind, 0, useColour, useAlpha, variant), sizeof stages);
      stageCount = StageSetupCountD3D9(stages);
      if (s.drawIgnoreColor != 0) IgnoreTextureColour(&stages[0]);
    }
    if (s.drawTextureAlphaTest == 1) {
      testOn(D3DCMP_GREATER, 16);
    } else if (rowBlends && row.discard != 0) {
      testOn(D3DCMP_GREATER, 0);
    } else {
      testOff();
    }
    PlaceDrawTextures(textures, placed);
  } else if (s.drawTexture != nullptr) {
    std::memcpy(stages, StageSetupD3D9(kind, s.blendGraphType + 1, useColour, useAlpha, variant), sizeof stages);
    stageCount = StageSetupCountD3D9(stages);
    switch (s.blendGraphType) {
      case 0:
        h.factorSet = true;
        h.factor = (static_cast<std::uint32_t>(s.blendGraphParam & 0xFF) << 24) | 0xFFFFFFu;
        if (s.drawTextureAlphaTest == 1 || rowBlends || s.drawTextureHasAlpha == 1) {
          testOn(D3DCMP_GREATER, 0);
        } else {
          testOff();
        }
        break;
      case 1: {
        const int position = s.blendGraphBorderParam;
        h.factorSet = true;
        if (s.blendGraphBorderRange > 1) {
          const BorderStagesD3D9 border = BorderStagesForD3D9(position, s.blendGraphBorderRange);
          testOff();
          h.alphaBlendEnable = 1;
          h.factor = (static_cast<std::uint32_t>(border.factorAlpha) << 24) | 0xFFFFFFu;
          stages[0].alphaOp = static_cast<std::int16_t>(border.addOp);
          stages[1].alphaOp = static_cast<std::int16_t>(border.scaleOp);
        } else {
          // A hard border: the alpha test cuts at the position, no blending.
          int ref = position;
          if (position == 0 && (s.drawTextureHasAlpha == 1 || s.drawTextureAlphaTest == 1)) ref = 1;
          testOn(D3DCMP_GREATEREQUAL, ref);
          const BlendModeRowD3D9& off = BlendModeTableD3D9[0];
          h.alphaBlendEnable = 0;
          h.srcBlend = off.srcBlend;
          h.destBlend = off.destBlend;
          h.blendOp = off.blendOp;
          h.srcBlendAlpha = off.srcBlendAlpha;
          h.destBlendAlpha = off.destBlendAlpha;
          h.blendOpAlpha = off.blendOpAlpha;
          h.separateAlphaBlendEnable = 0;
          h.factor = 0x00FFFFFFu;
          stages[0].alphaOp = D3DTOP_ADD;
          stages[1].alphaOp = D3DTOP_MODULATE;
        }
        break;
      }
      default:
        if (rowBlends) {
          testOn(D3DCMP_GREATER, 0);
        } else {
          testOff();
        }
        break;
    }
    PlaceDrawTextures(textures, placed);
    if (s.drawIgnoreColor != 0) {
      for (int stage = 0; stage < stageCount; ++stage) {
        if (textures[stage] == s.drawTexture) IgnoreTextureColour(&stages[stage]);
      }
    }
  } else {
    if (shaderPath) {
      shader = BaseShadersD3D9.Untextured[kind * 2 + 0];
    } else {
      h.factorSet = true;
      h.factor = 0xFFFFFFFFu;
      UntexturedSetup(kind, m == DRAW_BLEND_SUB, stages, &stageCount);
      if (m != DRAW_BLEND_SUB && (kind == 3 || kind == 6)) {
        const int white = GetWhiteGraph8x8();
        textures[0] = white > 0 ? GraphTexture(LookupGraphRecord(white, 0)) : nullptr;
      }
    }
    testOff();
  }

  if (s.drawAlphaTestFunc != -1) testOn(s.drawAlphaTestFunc, s.drawAlphaTestRef);
  if (s.drawKeepDestAlpha != 0) {
    h.separateAlphaBlendEnable = 1;
    h.srcBlendAlpha = D3DBLEND_ZERO;
    h.destBlendAlpha = D3DBLEND_ONE;
    h.blendOpAlpha = D3DBLENDOP_ADD;
  }
  if (shaderPath) stageCount = 1;

  // Only the stages in use keep their textures (and the one after, which
  // the set-up disables); shadow maps take stages 8 to 10.
  for (int stage = stageCount + 1; stage < D3D9_STAGE_NUM; ++stage) textures[stage] = nullptr;
  AddShadowMaps(textures);
  const bool keep[D3D9_STAGE_NUM] = {};
  // Forced (a new device), every stage is written so that the cache knows
  // them all.
  const int applied = s.forceApply != 0 || stageCount >= D3D9_STAGE_NUM ? D3D9_STAGE_NUM : stageCount + 1;
  ApplyAll(h, stages, stageCount, applied, textures, keep, texturesOnly,
           shaderPath ? ShaderUse::Bind : ShaderUse::Unbind, shader, !shaderPath, !shaderPath);
  return 0;
}

}  // namespace

int ApplyBlendStagesD3D9(const D3D9BlendDescription* description, int texturesOnly, int resolve, int useShader) {
  if (IsDirect3DDevice9Created() == 0) return -1;
  if (description != nullptr) return ApplyDescription(description, texturesOnly, resolve, useShader);
  return ApplyDrawSettings(texturesOnly, useShader);
}

int SetCachedTextureFactorD3D9(std::uint32_t argb) {
  if (IsDirect3DDevice9Created() == 0) return -1;
  if (argb == D3D9State.textureFactor && D3D9State.forceApply == 0) return 0;
  if (D3D9State.forceApply == 0) FlushDrawBatch();
  WriteTextureFactor(argb);
  return D3D9State.textureFactor == argb ? 0 : -1;
}

int SetCustomBlendStagesD3D9(const D3D9BlendDescription* description, int texturesOnly, int resolve,
                             int useShader) {
  FlushDrawBatch();
  const int result = ApplyBlendStagesD3D9(description, texturesOnly, resolve, useShader);
  D3D9State.drawBlendSettingsChanged = 1;
  D3D9State.drawTextureChanged = 1;
  D3D9State.stateDirty = 1;
  return result;
}

}  // namespace MdLib
