// The Direct3D 9 blend table, the fixed-function stage set-ups and their
// application.
//
// The set-ups are checked against what the built-in pixel shaders compute:
// a small model of the Direct3D 9 texture-stage combiner (floats, each stage
// saturated) runs every entry on sample texels, vertex colours and factors,
// and a second model, written from the kinds' definitions alone, computes
// the shader's result:
//   texel  = the draw texel (its alpha 1 when the texture alpha is ignored)
//   type 0 = mix(texel, blend texel, f)            f the factor's alpha
//   type 1 = texel.a *= sat(sat(blend.a + w) * z)   the wipe
//   type 2 = texel.a *= blend.a                     the mask
//   colour = texel x diffuse; kinds 2, 5 (1 - texel) x diffuse;
//            kinds 3, 6 sat(4 x texel x diffuse)
//   alpha  = texel.a x diffuse.a
//   kind 1 = colour x alpha + (1 - alpha); kinds 4..6 colour x diffuse.a
// A vertex colour or alpha that the draw does not use is white / opaque in
// the shader's view; the stages must not read it, so the stage model is fed
// a diffuse colour that differs in those channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// ---- Direct3D values, written again ------------------------------------------------

enum : int {
  kDisable = 1, kSelect1 = 2, kSelect2 = 3, kModulate = 4, kModulate2x = 5, kModulate4x = 6, kAdd = 7,
  kSubtract = 10, kBlendDiffuseAlpha = 12, kBlendTextureAlpha = 13, kBlendFactorAlpha = 14,
  kBlendCurrentAlpha = 16,
};
enum : int { kDiffuse = 0, kCurrent = 1, kTexture = 2, kFactor = 3, kComp = 0x10, kRep = 0x20 };

// ---- the stage combiner model -----------------------------------------------------------

struct V4 {
  float r, g, b, a;
};

float Sat(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Texel seen by a stage: which texture sits there, read through which
// coordinate set. A texture read through the other set gives a different
// texel, so a wrong coordinate index shows.
struct Texel {
  V4 value;
  V4 wrongCoords;
  int coords;
};

struct StageInputs {
  V4 diffuse;
  V4 factor;
  const Texel* stageTexture[16];  // null: no texture on the stage, read as (0, 0, 0, 1)
};

V4 ReadArg(int arg, int stage, const V4& current, const StageInputs& in, int texCoords) {
  V4 v{};
  switch (arg & 0x0F) {
    case kDiffuse: v = in.diffuse; break;
    case kCurrent: v = stage == 0 ? in.diffuse : current; break;
    case kTexture: {
      const Texel* t = in.stageTexture[stage];
      if (t == nullptr) {
        v = V4{0, 0, 0, 1};
      } else {
        v = texCoords == t->coords ? t->value : t->wrongCoords;
      }
      break;
    }
    case kFactor: v = in.factor; break;
    default: ADD_FAILURE() << "argument " << arg << " is not modelled"; break;
  }
  if ((arg & kComp) != 0) v = V4{1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
  if ((arg & kRep) != 0) v = V4{v.a, v.a, v.a, v.a};
  return v;
}

float Combine(int op, float x, float y, float diffuseA, float textureA, float factorA, float currentA) {
  switch (op) {
    case kSelect1: return x;
    case kSelect2: return y;
    case kModulate: return Sat(x * y);
    case kModulate2x: return Sat(2 * x * y);
    case kModulate4x: return Sat(4 * x * y);
    case kAdd: return Sat(x + y);
    case kSubtract: return Sat(x - y);
    case kBlendDiffuseAlpha: return Sat(x * diffuseA + y * (1 - diffuseA));
    case kBlendTextureAlpha: return Sat(x * textureA + y * (1 - textureA));
    case kBlendFactorAlpha: return Sat(x * factorA + y * (1 - factorA));
    case kBlendCurrentAlpha: return Sat(x * currentA + y * (1 - currentA));
    default: ADD_FAILURE() << "operation " << op << " is not modelled"; return 0;
  }
}

// Whether an operation reads its first or second argument.
bool Reads(int op, int which) {
  if (op == kSelect1) return which == 1;
  if (op == kSelect2) return which == 2;
  return true;
}

V4 RunStages(const D3D9StageRecord* stages, const StageInputs& in) {
  V4 current = in.diffuse;
  for (int s = 0; s < 16; ++s) {
    const D3D9StageRecord& r = stages[s];
    if (r.colorOp == kDisable) break;
    const int coords = r.texCoordIndex;
    // An argument the operation does not read is never looked at.
    auto arg = [&](int op, int which, int value) {
      return Reads(op, which) ? ReadArg(value, s, current, in, coords) : V4{};
    };
    const V4 c1 = arg(r.colorOp, 1, r.colorArg1);
    const V4 c2 = arg(r.colorOp, 2, r.colorArg2);
    const V4 a1 = arg(r.alphaOp, 1, r.alphaArg1);
    const V4 a2 = arg(r.alphaOp, 2, r.alphaArg2);
    const float texA = ReadArg(kTexture, s, current, in, coords).a;
    const float curA = s == 0 ? in.diffuse.a : current.a;
    V4 next{};
    next.r = Combine(r.colorOp, c1.r, c2.r, in.diffuse.a, texA, in.factor.a, curA);
    next.g = Combine(r.colorOp, c1.g, c2.g, in.diffuse.a, texA, in.factor.a, curA);
    next.b = Combine(r.colorOp, c1.b, c2.b, in.diffuse.a, texA, in.factor.a, curA);
    next.a = r.alphaOp == kDisable ? current.a : Combine(r.alphaOp, a1.a, a2.a, in.diffuse.a, texA, in.factor.a, curA);
    current = next;
  }
  return current;
}

// ---- the shader model --------------------------------------------------------------------

struct ShaderCase {
  int kind;
  int blendType;  // -1: no blend graph
  int ignoreTextureAlpha;
  V4 texel, blend, diffuse;
  float f;        // crossfade share
  float z, w;     // wipe
};

V4 ShaderResult(const ShaderCase& c) {
  V4 t = c.texel;
  if (c.ignoreTextureAlpha) t.a = 1;
  if (c.blendType == 0) {
    t = V4{t.r + (c.blend.r - t.r) * c.f, t.g + (c.blend.g - t.g) * c.f, t.b + (c.blend.b - t.b) * c.f,
           t.a + (c.blend.a - t.a) * c.f};
  } else if (c.blendType == 1) {
    t.a *= Sat(Sat(c.blend.a + c.w) * c.z);
  } else if (c.blendType == 2) {
    t.a *= c.blend.a;
  }
  const V4& d = c.diffuse;
  V4 out{};
  if (c.kind == 2 || c.kind == 5) {
    out = V4{(1 - t.r) * d.r, (1 - t.g) * d.g, (1 - t.b) * d.b, 0};
  } else if (c.kind == 3 || c.kind == 6) {
    out = V4{Sat(4 * t.r * d.r), Sat(4 * t.g * d.g), Sat(4 * t.b * d.b), 0};
  } else {
    out = V4{t.r * d.r, t.g * d.g, t.b * d.b, 0};
  }
  out.a = t.a * d.a;
  if (c.kind == 1) {
    out.r = out.r * out.a + (1 - out.a);
    out.g = out.g * out.a + (1 - out.a);
    out.b = out.b * out.a + (1 - out.a);
  } else if (c.kind >= 4) {
    out.r *= d.a;
    out.g *= d.a;
    out.b *= d.a;
  }
  return out;
}

::testing::AssertionResult Near(const V4& got, const V4& want) {
  const float tolerance = 1.0f / 255.0f;
  if (std::fabs(got.r - want.r) <= tolerance && std::fabs(got.g - want.g) <= tolerance &&
      std::fabs(got.b - want.b) <= tolerance && std::fabs(got.a - want.a) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "stages (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                       << "), shader (" << want.r << ", " << want.g << ", " << want.b << ", "
                                       << want.a << ")";
}

const V4 kTexels[] = {{0.8f, 0.4f, 0.2f, 0.6f}, {0.1f, 0.9f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f},
                      {0.3f, 0.2f, 0.7f, 0.25f}};
const V4 kBlendTexels[] = {{0.2f, 0.6f, 0.9f, 0.5f}, {0.7f, 0.1f, 0.3f, 0.0f}, {0.5f, 0.5f, 0.5f, 1.0f}};
const V4 kDiffuses[] = {{0.5f, 1.0f, 0.25f, 0.5f}, {0.9f, 0.3f, 0.6f, 1.0f}, {0.2f, 0.2f, 0.9f, 0.1f}};
const V4 kWrongCoords{0.37f, 0.91f, 0.13f, 0.77f};

// The diffuse colour as the shader sees it: the channels the draw does not use
// are white and opaque.
V4 UsedDiffuse(V4 d, int useColour, int useAlpha) {
  if (!useColour) d.r = d.g = d.b = 1;
  if (!useAlpha) d.a = 1;
  return d;
}

std::string EntryName(int kind, int blend, int c, int a, int h) {
  return "kind " + std::to_string(kind) + " blend " + std::to_string(blend) + " colour " + std::to_string(c) +
         " alpha " + std::to_string(a) + " h " + std::to_string(h);
}

TEST(D3D9BlendStageTable, EveryTexturedEntryWithoutBlendGraphComputesWhatItsShaderKindComputes) {
  for (int kind = 0; kind < 7; ++kind) {
    for (int c = 0; c < 2; ++c) {
      for (int a = 0; a < 2; ++a) {
        for (int h = 0; h < 3; ++h) {
          const D3D9StageRecord* entry = StageSetupD3D9(kind, 0, c, a, h);
          ASSERT_NE(entry, nullptr);
          for (const V4& t : kTexels) {
            for (const V4& d : kDiffuses) {
              const Texel draw{t, kWrongCoords, 0};
              StageInputs in{d, V4{1, 1, 1, 0.3f}, {}};
              in.stageTexture[0] = &draw;
              const ShaderCase sc{kind, -1, h == 0 ? 1 : 0, t, V4{}, UsedDiffuse(d, c, a), 0, 0, 0};
              EXPECT_TRUE(Near(RunStages(entry, in), ShaderResult(sc))) << EntryName(kind, 0, c, a, h);
            }
          }
        }
      }
    }
  }
}

TEST(D3D9BlendStageTable, BlendGraphEntriesCrossfadeWipeAndMaskAsTheShadersDo) {
  // The wipe's (z, w) pairs; the stages get |w| as the factor's alpha with
  // ADD for w >= 0 or SUBTRACT below, and MODULATE 1X, 2X or 4X for z.
  struct Wipe {
    float z, w;
  };
  const Wipe wipes[] = {{4, 64.0f / 255}, {4, -0.5f}, {2, 0.2f}, {2, -0.1f}, {1, -1.0f}, {1, 0.0f}};
  const float fades[] = {0.25f, 0.75f};
  for (int kind = 0; kind < 7; ++kind) {
    for (int type = 0; type < 3; ++type) {
      for (int c = 0; c < 2; ++c) {
        for (int a = 0; a < 2; ++a) {
          for (int h = 0; h < 3; ++h) {
            const D3D9StageRecord* entry = StageSetupD3D9(kind, type + 1, c, a, h);
            ASSERT_NE(entry, nullptr);
            for (V4 t : kTexels) {
              // On the wipe the draw texture's alpha is read whole where it
              // sits on the border stage: exact for an alpha-tested texture
              // (alpha 0 or 1) and for an opaque one (h 0).
              if (type == 1 && h == 2) t.a = t.a >= 0.5f ? 1.0f : 0.0f;
              if (type == 1 && h == 0) t.a = 1.0f;
              for (const V4& bl : kBlendTexels) {
                for (const V4& d : kDiffuses) {
                  const int variants = type == 0 ? 2 : (type == 1 ? 6 : 1);
                  for (int v = 0; v < variants; ++v) {
                    D3D9StageRecord stages[16];
                    std::copy(entry, entry + 16, stages);
                    const Texel draw{t, kWrongCoords, 1};
                    const Texel blendTexel{bl, kWrongCoords, 0};
                    StageInputs in{d, V4{1, 1, 1, 1}, {}};
                    ShaderCase sc{kind, type, h == 0 ? 1 : 0, t, bl, UsedDiffuse(d, c, a), 0, 0, 0};
                    if (type == 0) {
                      in.stageTexture[0] = &blendTexel;
                      in.stageTexture[1] = &draw;
                      in.stageTexture[3] = &draw;
                      in.factor.a = sc.f = fades[v];
                    } else if (type == 1) {
                      in.stageTexture[0] = &blendTexel;
                      in.stageTexture[h == 1 ? 2 : 1] = &draw;
                      sc.z = wipes[v].z;
                      sc.w = wipes[v].w;
                      in.factor.a = std::fabs(sc.w);
                      stages[0].alphaOp = static_cast<std::int16_t>(sc.w >= 0 ? kAdd : kSubtract);
                      stages[1].alphaOp =
                          static_cast<std::int16_t>(sc.z == 4 ? kModulate4x : (sc.z == 2 ? kModulate2x : kModulate));
                    } else {
                      in.stageTexture[0] = &draw;
                      in.stageTexture[1] = &blendTexel;
                    }
                    EXPECT_TRUE(Near(RunStages(stages, in), ShaderResult(sc)))
                        << EntryName(kind, type + 1, c, a, h) << " variant " << v;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

// A stage written as (coordinate set, colour op and args, alpha op and
// args); an argument the operation does not read is not compared.
struct StageWant {
  int coords;
  int colourOp, colourArg1, colourArg2;
  int alphaOp, alphaArg1, alphaArg2;
};

TEST(D3D9BlendStageTable, TheNamedEntriesAreAsGiven) {
  struct Case {
    int kind, blend, c, a, h;
    std::vector<StageWant> stages;
  };
  const int X = -1;
  const Case cases[] = {
      {0, 0, 1, 1, 1, {{0, kModulate, kTexture, kDiffuse, kModulate, kTexture, kDiffuse}}},
      {0, 0, 1, 1, 0, {{0, kModulate, kTexture, kDiffuse, kSelect2, X, kDiffuse}}},
      {0, 0, 0, 0, 1, {{0, kSelect1, kTexture, X, kSelect1, kTexture, X}}},
      {0, 1, 1, 1, 1,
       {{0, kSelect1, kTexture, X, kSelect1, kTexture, X},
        {1, kBlendFactorAlpha, kCurrent, kTexture, kBlendFactorAlpha, kCurrent, kTexture},
        {0, kModulate, kCurrent, kDiffuse, kModulate, kCurrent, kDiffuse}}},
      {0, 3, 1, 1, 1,
       {{1, kSelect1, kTexture, X, kSelect1, kTexture, X},
        {0, kSelect1, kCurrent, X, kModulate, kCurrent, kTexture},
        {0, kModulate, kCurrent, kDiffuse, kModulate, kCurrent, kDiffuse}}},
      // Textured, no blend graph, vertex colour and alpha used, h 1, by kind.
      {1, 0, 1, 1, 1,
       {{0, kModulate, kTexture, kDiffuse, kModulate, kTexture, kDiffuse},
        {1, kBlendCurrentAlpha, kCurrent, kFactor, kSelect1, kCurrent, X}}},
      {2, 0, 1, 1, 1, {{0, kModulate, kTexture | kComp, kDiffuse, kModulate, kTexture, kDiffuse}}},
      {3, 0, 1, 1, 1, {{0, kModulate4x, kTexture, kDiffuse, kModulate, kTexture, kDiffuse}}},
      {4, 0, 1, 1, 1,
       {{0, kModulate, kTexture, kDiffuse, kModulate, kTexture, kDiffuse},
        {0, kModulate, kCurrent, kDiffuse | kRep, kSelect1, kCurrent, X}}},
      {5, 0, 1, 1, 1,
       {{0, kModulate, kTexture | kComp, kDiffuse, kModulate, kTexture, kDiffuse},
        {0, kModulate, kCurrent, kDiffuse | kRep, kSelect1, kCurrent, X}}},
      {6, 0, 1, 1, 1,
       {{0, kModulate4x, kTexture, kDiffuse, kModulate, kTexture, kDiffuse},
        {0, kModulate, kCurrent, kDiffuse | kRep, kSelect1, kCurrent, X}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EntryName(c.kind, c.blend, c.c, c.a, c.h));
    const D3D9StageRecord* entry = StageSetupD3D9(c.kind, c.blend, c.c, c.a, c.h);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(StageSetupCountD3D9(entry), static_cast<int>(c.stages.size()));
    for (std::size_t s = 0; s < c.stages.size(); ++s) {
      SCOPED_TRACE("stage " + std::to_string(s));
      const StageWant& w = c.stages[s];
      const D3D9StageRecord& r = entry[s];
      EXPECT_EQ(r.texCoordIndex, w.coords);
      EXPECT_EQ(r.colorOp, w.colourOp);
      if (Reads(w.colourOp, 1)) {
        EXPECT_EQ(r.colorArg1, w.colourArg1);
      }
      if (Reads(w.colourOp, 2)) {
        EXPECT_EQ(r.colorArg2, w.colourArg2);
      }
      EXPECT_EQ(r.alphaOp, w.alphaOp);
      if (Reads(w.alphaOp, 1)) {
        EXPECT_EQ(r.alphaArg1, w.alphaArg1);
      }
      if (Reads(w.alphaOp, 2)) {
        EXPECT_EQ(r.alphaArg2, w.alphaArg2);
      }
    }
    for (int s = static_cast<int>(c.stages.size()); s < 16; ++s) {
      EXPECT_EQ(entry[s].colorOp, kDisable) << "stage " << s;
      EXPECT_EQ(entry[s].alphaOp, kDisable) << "stage " << s;
    }
  }
  EXPECT_EQ(StageSetupD3D9(7, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(StageSetupD3D9(0, 4, 0, 0, 0), nullptr);
  EXPECT_EQ(StageSetupD3D9(0, 0, 2, 0, 0), nullptr);
  EXPECT_EQ(StageSetupD3D9(0, 0, 0, 0, 3), nullptr);
  EXPECT_EQ(StageSetupD3D9(-1, 0, 0, 0, 0), nullptr);
}

TEST(D3D9BlendModeTable, RowsFollowTheDirect3D11TableWithTheirOwnExceptions) {
  for (int m = 0; m < D3D9_BLEND_MODE_NUM; ++m) {
    SCOPED_TRACE("row " + std::to_string(m));
    const BlendModeRowD3D11& eleven = BlendModeTableD3D11[m];
    const BlendModeRowD3D9& nine = BlendModeTableD3D9[m];
    EXPECT_EQ(nine.kind, eleven.kind);
    EXPECT_EQ(nine.discard, eleven.discard);
    EXPECT_EQ(nine.separateAlphaBlendEnable, m >= 26 && m <= 31 ? 1 : 0);
    if (m == 0 || m == 6 || m == 7) {
      EXPECT_EQ(nine.alphaBlendEnable, 0);
      EXPECT_EQ(nine.srcBlend, -1);
      EXPECT_EQ(nine.destBlend, -1);
      EXPECT_EQ(nine.srcBlendAlpha, -1);
      EXPECT_EQ(nine.destBlendAlpha, -1);
      EXPECT_EQ(nine.blendOp, 1);
      EXPECT_EQ(nine.blendOpAlpha, 1);
      continue;
    }
    EXPECT_EQ(nine.alphaBlendEnable, eleven.enable);
    EXPECT_EQ(nine.srcBlend, static_cast<int>(eleven.src));
    EXPECT_EQ(nine.destBlend, static_cast<int>(eleven.dest));
    EXPECT_EQ(nine.blendOp, static_cast<int>(eleven.op));
    EXPECT_EQ(nine.blendOpAlpha, static_cast<int>(eleven.opAlpha));
    if (m == 31) {
      EXPECT_EQ(nine.srcBlendAlpha, 4);  // INVSRCCOLOR
      EXPECT_EQ(nine.destBlendAlpha, 4);
    } else {
      EXPECT_EQ(nine.srcBlendAlpha, static_cast<int>(eleven.srcAlpha));
      EXPECT_EQ(nine.destBlendAlpha, static_cast<int>(eleven.destAlpha));
    }
  }
  // Row 3 (INVDESTCOLOR, ZERO) and row 16 (SRCALPHA, ONE, REVSUBTRACT).
  EXPECT_EQ(BlendModeTableD3D9[3].srcBlend, 10);
  EXPECT_EQ(BlendModeTableD3D9[3].destBlend, 1);
  EXPECT_EQ(BlendModeTableD3D9[16].srcBlend, 5);
  EXPECT_EQ(BlendModeTableD3D9[16].destBlend, 2);
  EXPECT_EQ(BlendModeTableD3D9[16].blendOp, 3);
}

TEST(D3D9BlendStageTable, TheWipeBorderGivesTheFactorAlphaAndOperations) {
  // v and w worked by hand, divisions truncating:
  //   range 64, position 0:   v = 1280 >= 1024, (256 x 64 / 256) = 64, ADD
  //   range 64, position 255: v = 0, 255 - 0 = 255, SUBTRACT
  //   range 64, position 100: v = 1280 - 501 = 779, 255 - 193 = 62, SUBTRACT
  //   range 128, position 0:  v = 768 >= 512, 256 x 128 / 256 = 128, ADD
  //   range 100, position 128: v = 768 - 385 = 383, 255 - 190 = 65, SUBTRACT
  //   range 200, position 200: v = 512 - 401 = 111, 255 - 110 = 145, SUBTRACT
  //   range 200, position 0:  v = 512 >= 256, 256 x 255 / 256 = 255, ADD
  struct Case {
    int position, range, alpha, addOp, scaleOp;
  };
  const Case cases[] = {
      {0, 64, 64, kAdd, kModulate4x},          {255, 64, 255, kSubtract, kModulate4x},
      {100, 64, 62, kSubtract, kModulate4x},   {0, 128, 128, kAdd, kModulate2x},
      {128, 100, 65, kSubtract, kModulate2x},  {200, 200, 145, kSubtract, kModulate},
      {0, 200, 255, kAdd, kModulate},
  };
  for (const Case& c : cases) {
    const BorderStagesD3D9 b = BorderStagesForD3D9(c.position, c.range);
    EXPECT_EQ(b.factorAlpha, c.alpha) << c.position << " " << c.range;
    EXPECT_EQ(b.addOp, c.addOp) << c.position << " " << c.range;
    EXPECT_EQ(b.scaleOp, c.scaleOp) << c.position << " " << c.range;
  }
}

// ---- on a device ---------------------------------------------------------------------------

class D3D9BlendTest : public d3d9_run::D3D9RunTest {
 protected:
  void Start(Platform::Direct3D9Profile profile = {}) {
    Offer(profile);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_NE(D3D9Interfaces.Device, nullptr);
    DrawSettings.targetHasAlpha = 0;
    D3D9State.zEnable = 0;
    // What the device's re-application does after its creation: the stage
    // path, then the shader path, forced, so that cache and device agree.
    D3D9State.forceApply = 1;
    ApplyBlendStagesD3D9(nullptr, 0, 1, 0);
    ApplyBlendStagesD3D9(nullptr, 0, 1, 1);
    D3D9State.forceApply = 0;
  }
  void TearDown() override {
    D3D9State.drawTexture = nullptr;
    D3D9State.blendTexture = nullptr;
    for (IDirect3DTexture9* t : textures_) t->Release();
    textures_.clear();
    D3D9RunTest::TearDown();
  }
  IDirect3DTexture9* MakeTexture() {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3D9Interfaces.Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    if (texture != nullptr) textures_.push_back(texture);
    return texture;
  }
  static DWORD RenderState(D3DRENDERSTATETYPE state) {
    DWORD value = 0xDEADBEEF;
    EXPECT_EQ(D3D9Interfaces.Device->GetRenderState(state, &value), D3D_OK);
    return value;
  }
  static DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0xDEADBEEF;
    EXPECT_EQ(D3D9Interfaces.Device->GetTextureStageState(stage, type, &value), D3D_OK);
    return value;
  }
  // The draw settings of a draw in `mode`, changed since the last apply.
  static void DrawIn(int mode) {
    D3D9StateCache& s = D3D9State;
    s.drawBlendMode = mode;
    s.drawAlphaTestFunc = -1;
    s.drawBlendSettingsChanged = 1;
  }

  std::vector<IDirect3DTexture9*> textures_;
};

// Untextured subtraction. Without BLENDOP row 3: INVDESTCOLOR (10), ZERO
// (1), ADD (1), and the diffuse colour alone on one stage; with it row 16:
// SRCALPHA (5), ONE (2), REVSUBTRACT (3).
TEST_F(D3D9BlendTest, SubtractiveModeWithoutBlendOpUsesTheInvertedColourRow) {
  Platform::Direct3D9Profile profile;
  profile.noBlendOp = true;
  Start(profile);
  EXPECT_EQ(D3D9Start.BlendOp, 0);
  DrawIn(DRAW_BLEND_SUB);
  ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 0), 0);
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 10u);
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 1u);
  EXPECT_EQ(RenderState(D3DRS_BLENDOP), 1u);
  EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(kSelect1));
  EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), static_cast<DWORD>(kDiffuse));
  EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(kSelect2));
  EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG2), static_cast<DWORD>(kDiffuse));
  EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(kDisable));
}

TEST_F(D3D9BlendTest, SubtractiveModeWithBlendOpSubtractsInReverse) {
  Start();
  EXPECT_EQ(D3D9Start.BlendOp, 1);
  DrawIn(DRAW_BLEND_SUB);
  ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 0), 0);
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 2u);
  EXPECT_EQ(RenderState(D3DRS_BLENDOP), 3u);
  EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
}

TEST_F(D3D9BlendTest, UntexturedDrawsUseTheDiffuseSetUpOfTheirKind) {
  Start();
  struct Case {
    int mode, kind;
    int colourOp, arg1, arg2;
    int stage1Op, stage1Arg2;  // -1: stage 1 disabled
  };
  const Case cases[] = {
      {1, 0, kSelect2, -1, kDiffuse, -1, -1},
      {11, 1, kBlendDiffuseAlpha, kDiffuse, kFactor, -1, -1},
      {10, 2, kSelect1, kDiffuse | kComp, -1, -1, -1},
      {12, 3, kModulate4x, kDiffuse, kTexture, -1, -1},
      {17, 4, kModulate, kDiffuse, kDiffuse | kRep, -1, -1},
      {20, 5, kModulate, kDiffuse | kComp, kDiffuse | kRep, -1, -1},
      {21, 6, kModulate4x, kDiffuse, kTexture, kModulate, kDiffuse | kRep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    ASSERT_EQ(BlendModeTableD3D9[c.mode].kind, c.kind);
    DrawIn(c.mode);
    ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(c.colourOp));
    if (c.arg1 != -1) {
      EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), static_cast<DWORD>(c.arg1));
    }
    if (c.arg2 != -1) {
      EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(c.arg2));
    }
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(kSelect2));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG2), static_cast<DWORD>(kDiffuse));
    if (c.stage1Op == -1) {
      EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(kDisable));
    } else {
      EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(c.stage1Op));
      EXPECT_EQ(StageState(1, D3DTSS_COLORARG2), static_cast<DWORD>(c.stage1Arg2));
      EXPECT_EQ(StageState(2, D3DTSS_COLOROP), static_cast<DWORD>(kDisable));
    }
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 0u);
  }
}

TEST_F(D3D9BlendTest, RowsWithBlendingOffLeaveTheFactorsAsTheyWere) {
  Start();
  for (int mode : {0, 6, 7}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    DrawIn(2);  // SRCALPHA (5), ONE (2), blending on
    ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 0), 0);
    ASSERT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
    ASSERT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    DrawIn(mode);
    ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 2u);
    EXPECT_EQ(D3D9State.srcBlend, 5);
  }
}

TEST_F(D3D9BlendTest, ABlendGraphTakesTheStagesOnADeviceWithShaders) {
  Start();
  ASSERT_EQ(GraphicsSystem.shadersReady, 1);
  IDirect3DTexture9* draw = MakeTexture();
  IDirect3DTexture9* blend = MakeTexture();
  D3D9StateCache& s = D3D9State;
  s.drawTexture = draw;
  s.drawTextureHasAlpha = 1;
  s.drawUseVertexColor = 1;
  s.drawUseVertexAlpha = 1;

  // Without a blend graph the built-in textured shader of kind 0 is bound.
  DrawIn(1);
  ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(s.pixelShader, BaseShadersD3D9.Textured[TexturedPixelShaderIndexD3D9(0, 0, 0, 0, 0)]);
  EXPECT_NE(s.pixelShader, nullptr);

  // A crossfade with the same request: no shader, the blend texture on
  // stage 0, the draw texture on stage 1 faded by the factor's alpha.
  s.blendTexture = blend;
  s.blendGraphType = 0;
  s.blendGraphParam = 0x40;
  DrawIn(1);
  ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(s.pixelShader, nullptr);
  EXPECT_EQ(s.stages[0].texture, static_cast<IDirect3DBaseTexture9*>(blend));
  EXPECT_EQ(s.stages[1].texture, static_cast<IDirect3DBaseTexture9*>(draw));
  EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(kBlendFactorAlpha));
  EXPECT_EQ(StageState(1, D3DTSS_TEXCOORDINDEX), 1u);
  EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x40FFFFFFu);
  EXPECT_EQ(s.stagesInUse, 3);
  EXPECT_EQ(StageState(3, D3DTSS_COLOROP), static_cast<DWORD>(kDisable));

  // A texture-only change re-binds without rebuilding: with type 2 the draw
  // texture moves to stage 0 and the blend texture to stage 1.
  s.blendGraphType = 2;
  s.drawTextureChanged = 1;
  ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(s.stages[0].texture, static_cast<IDirect3DBaseTexture9*>(draw));
  EXPECT_EQ(s.stages[1].texture, static_cast<IDirect3DBaseTexture9*>(blend));
  EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(kBlendFactorAlpha));
  EXPECT_EQ(s.drawTextureChanged, 0);
  // Nothing changed at all: -1.
  EXPECT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 1), -1);
}

TEST_F(D3D9BlendTest, IgnoreColourMakesTheTextureArgumentsReadTheFactor) {
  Start();
  D3D9StateCache& s = D3D9State;
  s.drawTexture = MakeTexture();
  s.drawTextureHasAlpha = 1;
  s.drawUseVertexColor = 1;
  s.drawUseVertexAlpha = 1;
  struct Case {
    int mode, ignore;
    DWORD arg1;
  };
  // Mode 1 is kind 0 (TEXTURE), mode 10 kind 2 (TEXTURE with COMPLEMENT).
  const Case cases[] = {{1, 0, kTexture}, {1, 1, kFactor}, {10, 0, kTexture | kComp}, {10, 1, kFactor | kComp}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " ignore " + std::to_string(c.ignore));
    s.drawIgnoreColor = c.ignore;
    DrawIn(c.mode);
    ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), c.arg1);
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(kDiffuse));
    // The alpha keeps reading the texture.
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG1), static_cast<DWORD>(kTexture));
  }
}

TEST_F(D3D9BlendTest, AlphaTestFactorAndBorderStagesFollowTheDrawSettings) {
  Start();
  IDirect3DTexture9* draw = MakeTexture();
  IDirect3DTexture9* blend = MakeTexture();
  // -1: not checked. Worked by hand:
  //  mode 0, alpha-tested texture: blending off, GREATER (5) 16
  //  mode 1, alpha texture: row 1 blends and discards, GREATER 0
  //  mode 4 (multiply): no discard, no test
  //  wipe, range 64, position 0: w = 64/255, factor 0x40FFFFFF, ADD, 4X, no test
  //  wipe, range 200, position 200: w = -145/255, factor 0x91FFFFFF, SUBTRACT, 1X
  //  wipe, range 1, position 0, alpha texture: GREATEREQUAL (7) 1, blending off
  //  user comparison LESS (2) 99 wins over the default
  //  keep the target's alpha: separate ZERO (1), ONE (2), ADD (1)
  struct Case {
    const char* name;
    int mode, hasAlpha, alphaTest, blendType, range, position, userFunc, keepAlpha;
    int testEnable, func, ref, blending;
    std::int64_t factor;
    int stage0AlphaOp, stage1AlphaOp;
    int separate;
  };
  const Case cases[] = {
      {"alpha-tested", 0, 0, 1, -1, 0, 0, -1, 0, 1, 5, 16, 0, -1, -1, -1, 0},
      {"alpha texture", 1, 1, 0, -1, 0, 0, -1, 0, 1, 5, 0, 1, -1, -1, -1, 0},
      {"multiply", 4, 1, 0, -1, 0, 0, -1, 0, 0, -1, -1, 1, -1, -1, -1, 0},
      {"soft wipe in", 1, 1, 0, 1, 64, 0, -1, 0, 0, -1, -1, 1, 0x40FFFFFF, kAdd, kModulate4x, 0},
      {"soft wipe out", 1, 0, 0, 1, 200, 200, -1, 0, 0, -1, -1, 1, 0x91FFFFFF, kSubtract, kModulate, 0},
      {"hard wipe", 1, 1, 0, 1, 1, 0, -1, 0, 1, 7, 1, 0, 0x00FFFFFF, kAdd, kModulate, 0},
      {"user test", 1, 1, 0, -1, 0, 0, 2, 0, 1, 2, 99, 1, -1, -1, -1, 0},
      {"keep alpha", 1, 1, 0, -1, 0, 0, -1, 1, 1, 5, 0, 1, -1, -1, -1, 1},
  };
  D3D9StateCache& s = D3D9State;
  s.drawTexture = draw;
  s.drawUseVertexColor = 1;
  s.drawUseVertexAlpha = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.drawTextureHasAlpha = c.hasAlpha;
    s.drawTextureAlphaTest = c.alphaTest;
    s.blendTexture = c.blendType >= 0 ? blend : nullptr;
    s.blendGraphType = c.blendType >= 0 ? c.blendType : 0;
    s.blendGraphBorderRange = c.range;
    s.blendGraphBorderParam = c.position;
    s.drawKeepDestAlpha = c.keepAlpha;
    DrawIn(c.mode);
    s.drawAlphaTestFunc = c.userFunc;
    s.drawAlphaTestRef = 99;
    ASSERT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(c.testEnable));
    if (c.func != -1) {
      EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(c.func));
    }
    if (c.ref != -1) {
      EXPECT_EQ(RenderState(D3DRS_ALPHAREF), static_cast<DWORD>(c.ref));
    }
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(c.blending));
    if (c.factor != -1) {
      EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), static_cast<DWORD>(c.factor));
    }
    if (c.stage0AlphaOp != -1) {
      EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(c.stage0AlphaOp));
    }
    if (c.stage1AlphaOp != -1) {
      EXPECT_EQ(StageState(1, D3DTSS_ALPHAOP), static_cast<DWORD>(c.stage1AlphaOp));
    }
    EXPECT_EQ(RenderState(D3DRS_SEPARATEALPHABLENDENABLE), static_cast<DWORD>(c.separate));
    if (c.separate) {
      EXPECT_EQ(RenderState(D3DRS_SRCBLENDALPHA), 1u);
      EXPECT_EQ(RenderState(D3DRS_DESTBLENDALPHA), 2u);
      EXPECT_EQ(RenderState(D3DRS_BLENDOPALPHA), 1u);
    }
  }
}

TEST_F(D3D9BlendTest, UnderForceAnUnsetFactorRewritesTheCachedOneOnlyAboveOne) {
  Start();
  D3D9BlendDescription d{};
  d.alphaTestEnable = d.alphaRef = d.alphaFunc = d.alphaBlendEnable = d.separateAlphaBlendEnable = -1;
  d.textureFactor = -1;
  d.srcBlend = d.destBlend = d.blendOp = d.srcBlendAlpha = d.destBlendAlpha = d.blendOpAlpha = -1;
  d.stageCount = 0;
  struct Case {
    int cached;
    int force;
    DWORD after;  // the device's SRCBLEND, set to ONE (2) behind the cache's back
  };
  const Case cases[] = {{5, 1, 5}, {1, 1, 2}, {5, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cached " + std::to_string(c.cached) + " force " + std::to_string(c.force));
    D3D9State.srcBlend = c.cached;
    ASSERT_EQ(D3D9Interfaces.Device->SetRenderState(D3DRS_SRCBLEND, 2), D3D_OK);
    D3D9State.forceApply = c.force;
    EXPECT_EQ(ApplyBlendStagesD3D9(&d, 0, 0, 0), 0);
    D3D9State.forceApply = 0;
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), c.after);
    EXPECT_EQ(D3D9State.srcBlend, c.cached);
  }
}

TEST_F(D3D9BlendTest, ACallersDescriptionIsAppliedAndBadOnesAreRefused) {
  Start();
  IDirect3DTexture9* texture = MakeTexture();
  D3D9BlendDescription d{};
  d.alphaTestEnable = 1;
  d.alphaRef = 40;
  d.alphaFunc = D3DCMP_GREATEREQUAL;
  d.alphaBlendEnable = 1;
  d.separateAlphaBlendEnable = 0;
  d.textureFactor = 0x20304050;
  d.srcBlend = 2;
  d.destBlend = 6;
  d.blendOp = 1;
  d.srcBlendAlpha = d.destBlendAlpha = d.blendOpAlpha = -1;
  d.stageCount = 2;
  d.stages[0] = D3D9StageRecord{texture, 0, 0, kTexture, -1, kSelect1, kTexture, kDiffuse, kModulate2x};
  d.stages[1] = D3D9StageRecord{nullptr, -1, -1, -1, -1, kDisable, -1, -1, kDisable};
  ASSERT_EQ(SetCustomBlendStagesD3D9(&d, 0, 0, 0), 0);
  EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 40u);
  EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATEREQUAL));
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 6u);
  EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x20304050u);
  EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(kModulate2x));
  EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(kDisable));
  EXPECT_EQ(D3D9State.stages[0].texture, static_cast<IDirect3DBaseTexture9*>(texture));
  // The factor reaches pixel float register 5 as (blue, green, red, alpha).
  EXPECT_FLOAT_EQ(D3D9State.textureFactorColor[0], 0x50 / 255.0f);
  EXPECT_FLOAT_EQ(D3D9State.textureFactorColor[2], 0x30 / 255.0f);
  EXPECT_FLOAT_EQ(D3D9State.textureFactorColor[3], 0x20 / 255.0f);
  // The next draw rebuilds its own settings.
  EXPECT_EQ(D3D9State.drawBlendSettingsChanged, 1);
  EXPECT_EQ(D3D9State.drawTextureChanged, 1);

  // Handles: a number that is no Graph or ShadowMap handle gives no texture.
  d.stages[0].texture = reinterpret_cast<void*>(static_cast<std::intptr_t>(12345));
  ASSERT_EQ(ApplyBlendStagesD3D9(&d, 0, 1, 0), 0);
  EXPECT_EQ(D3D9State.stages[0].texture, nullptr);

  for (int count : {-1, 17}) {
    d.stageCount = count;
    EXPECT_EQ(ApplyBlendStagesD3D9(&d, 0, 0, 0), -1);
  }
  EXPECT_TRUE(LogHas("a blend description with 17 stages"));
}

TEST(D3D9BlendNoDevice, ApplyingWithoutADeviceAnswersMinusOne) {
  ASSERT_EQ(IsDirect3DDevice9Created(), 0);
  EXPECT_EQ(ApplyBlendStagesD3D9(nullptr, 0, 1, 1), -1);
}

}  // namespace
