// The per-pixel colour and alpha filters: mono, bright clip, invert, level,
// two colour, gradient map, replacement, premultiplied and interpolated
// alpha, and the four filters only a hardware back end performs.
//
// Each works pixel by pixel in integer fixed point over the work images;
// the premultiplied variants make colours straight through AlphaDivTable
// and premultiply results through AlphaMulTable instead of dividing.
#include <cmath>
#include <cstring>

#include "MdBaseImageModule.h"
#include "MdGraphFilterVector.h"
#include "MdGraphFilterWork.h"
#include "MdGraphics.h"
#include "MdHandle.h"

namespace MdLib {

using namespace filter_work;

namespace {

// Returns low when value < low, high when value > high, and value otherwise.
float Clamp(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

// The luminance of a pixel, of its straight colours when premultiplied.
int PixelLuma(const std::uint8_t* p, int premultiplied) {
  // Luma's result is on the byte scale times 4096, which is the scale of the limits at 388 and 547
  // and of the >> 12 at 344 and 583.
  if (!premultiplied) return Luma(p[0], p[1], p[2]);
  const std::uint8_t* straight = AlphaDivRow(p[3]);
  return Luma(straight[p[0]], straight[p[1]], straight[p[2]]);
}

// Four bytes B, G, R, A of a colour given as reals, its colour multiplied
// by its own alpha when premultiplied.
void ColorBytes(const ColorF& color, int premultiplied, std::uint8_t out[4]) {
  // Premultiplying uses the colour's own converted alpha, so a colour with alpha 0 becomes all
  // zero.
  const int alpha = ColorByte(color.alpha);
  out[0] = static_cast<std::uint8_t>(ColorByte(color.blue));
  out[1] = static_cast<std::uint8_t>(ColorByte(color.green));
  out[2] = static_cast<std::uint8_t>(ColorByte(color.red));
  out[3] = static_cast<std::uint8_t>(alpha);
  if (premultiplied) {
    for (int k = 0; k < 3; ++k) out[k] = AlphaMul(out[k], alpha);
  }
}

}  // namespace

// ---- mono ----

namespace {

// Adds the fixed-point chroma offsets to the luma, shifts back to bytes and clamps, copying alpha.
// Colours are read as stored, with no premultiplied handling.
void MonoPixel(const MonoRowParams& p, const std::uint8_t* s, std::uint8_t* d) {
  const int y = Luma(s[0], s[1], s[2]);
  d[0] = static_cast<std::uint8_t>(ClampByte((y + p.blueOffset) >> 12));
  d[1] = static_cast<std::uint8_t>(ClampByte((y + p.greenOffset) >> 12));
  d[2] = static_cast<std::uint8_t>(ClampByte((y + p.redOffset) >> 12));
  d[3] = s[3];
}

}  // namespace

// Handles every pixel and returns count.
int GraphFilterMonoRowScalar(const MonoRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count) {
  for (int x = 0; x < count; ++x) MonoPixel(params, s + x * 4, d + x * 4);
  return count;
}

int ApplyMonoFilter(GraphFilterContext* context, float cb, float cr) {
  // Inputs of -100..100 map to -0.5..0.5, and anything beyond is clamped.
  const float cbN = Clamp(cb / 200.0f, -0.5f, 0.5f);
  const float crN = Clamp(cr / 200.0f, -0.5f, 0.5f);
  if (ShadersReady()) {
    return DispatchFilterMono(context, cbN, crN);
  }
  // The YCbCr-to-RGB coefficients are scaled to the luma's byte * 4096 scale. Example: cr = 100
  // gives crN = 0.5 and redOffset = 732180, which is about +178 on red after the shift.
  const int redOffset = static_cast<int>(crN * 1.402f * 255.0f * 4096.0f);
  const int greenOffset = static_cast<int>((-cbN * 0.34414f - crN * 0.71414f) * 255.0f * 4096.0f);
  const int blueOffset = static_cast<int>(cbN * 1.772f * 255.0f * 4096.0f);
  // When this is null, rowStart reports 0 pixels done, so every pixel goes through MonoPixel.
  const MonoRowFn vectorRow = GraphFilterMonoRow();
  const MonoRowParams rowParams{blueOffset, greenOffset, redOffset};
  auto rowStart = [&](const std::uint8_t* s, std::uint8_t* d, int width) {
    // The count returned is how many leading pixels of the row the vector code has written. The
    // per-pixel function handles the rest of the row.
    return vectorRow != nullptr ? vectorRow(rowParams, s, d, width) : 0;
  };
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixelAfterRowStart(context, rowStart,
                            [&](const std::uint8_t* s, std::uint8_t* d) { MonoPixel(rowParams, s, d); });
  return EndFilterWork(context);
}

// ---- bright clip ----

int ApplyBrightClipFilter(GraphFilterContext* context, int compare, float threshold, int fillFlag,
                          const ColorF* fillColor, int premultiplied) {
  constexpr int kLess = 2;
  constexpr int kGreater = 5;
  // Only these two comparisons are accepted; any other returns -1 before any image work.
  if (compare != kLess && compare != kGreater) return -1;
  const float t = Clamp(threshold / 255.0f, 0.0f, 1.0f);
  if (ShadersReady()) {
    return DispatchFilterBrightClip(context, compare, t, fillFlag, fillColor, premultiplied);
  }
  // Example: threshold 128 gives t of about 0.502 and a limit of about 128 * 4096 = 524288.
  const int limit = static_cast<int>(t * 255.0f * 4096.0f);
  std::uint8_t fill[4] = {0, 0, 0, 0};
  // With fillFlag set but no colour, the fill stays all zero, so clipped pixels become zero bytes.
  if (fillFlag != 0 && fillColor != nullptr) ColorBytes(*fillColor, premultiplied, fill);
  if (BeginFilterWork(context, 0, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(context, [&](const std::uint8_t* s, std::uint8_t* d) {
    const int y = PixelLuma(s, premultiplied);
    const bool clipped = compare == kLess ? y < limit : y > limit;
    if (clipped) {
      // A clipped pixel with fillFlag zero has nothing written to it.
      if (fillFlag != 0) std::memcpy(d, fill, 4);
    } else {
      std::memcpy(d, s, 4);
    }
  });
  return EndFilterWork(context);
}

// ---- invert ----

int ApplyInvertFilter(GraphFilterContext* context, int premultiplied) {
  if (ShadersReady()) {
    return DispatchFilterInvert(context, premultiplied);
  }
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(context, [&](const std::uint8_t* s, std::uint8_t* d) {
    if (premultiplied) {
      const std::uint8_t* straight = AlphaDivRow(s[3]);
      const std::uint8_t* multiply = AlphaMulRow(s[3]);
      // The colour is made straight, inverted, then premultiplied again by the unchanged alpha.
      for (int k = 0; k < 3; ++k) d[k] = multiply[255 - straight[s[k]]];
    } else {
      for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(255 - s[k]);
    }
    d[3] = s[3];
  });
  return EndFilterWork(context);
}

// ---- level ----

LevelGammaCurve LevelGammaTable = {{}, -10000000.0f};

namespace {

// One curve entry, i ^ (1 / gamma) on the 0..255 scale. Example: gamma 2 and i = 64 give 0.501 *
// 255, or 127.
int CurveValue(int i, float gamma) {
  const double v = std::pow(i / 255.0, 1.0 / static_cast<double>(gamma)) * 255.0;
  return v > 255.0 ? 255 : static_cast<int>(v);
}

void UpdateLevelCurve(float gamma) {
  // The table is rebuilt only when gamma has moved by more than 0.0001. The initial gamma of
  // -10000000 forces the first build.
  if (!(std::fabs(LevelGammaTable.gamma - gamma) > 0.0001f)) return;
  for (int i = 0; i < 256; ++i) LevelGammaTable.entries[i] = CurveValue(i, gamma);
  LevelGammaTable.gamma = gamma;
}

// The gamma's float bits live in an int32 slot of the shader handle table and are moved in and out
// by memcpy.
float StoredGraphGamma() {
  float gamma;
  std::memcpy(&gamma, &FilterShaderHandleTable[FILTER_SHADER_LEVEL_GAMMA], sizeof(gamma));
  return gamma;
}

void StoreGraphGamma(float gamma) {
  std::memcpy(&FilterShaderHandleTable[FILTER_SHADER_LEVEL_GAMMA], &gamma, sizeof(gamma));
}

// The back end reads the curve from a 256 x 1 graph, made on first use and
// refilled when the gamma changes; when the image cannot be made the graph
// keeps its previous curve.
void PrepareLevelGammaGraph(float gamma) {
  // A reference, so the new handle lands in the table and the slot's own address goes to
  // SetHandleDeleteWatch.
  std::int32_t& graph = FilterShaderHandleTable[FILTER_SHADER_LEVEL_GRAPH];
  // Before any back end reset the table its entries are not handles either.
  if (graph == -1 || LookupGraphRecord(graph, 1) == nullptr) {
    GraphSetupParam setup{};
    CaptureGraphSetupParam(&setup);
    InitTextureSetupParam(&setup, 32, 0, 0);
    graph = CreateEmptyGraphHandle(&setup, 256, 1, 0, 0, 0, 0, nullptr);
    if (graph == -1) return;
    SetHandleDeleteWatch(graph, &graph);
    // A fresh graph holds no curve, so this sentinel gamma makes the check at 466 fill it.
    StoreGraphGamma(-10000000.0f);
  }
  if (!(std::fabs(StoredGraphGamma() - gamma) > 0.0001f)) return;
  BASEIMAGE curve{};
  // On failure the stored gamma is left unchanged, so the next call tries again.
  if (CreateXRGB8BaseImage(256, 1, &curve) < 0 || curve.pixels == nullptr) {
    if (curve.pixels != nullptr) DisposeBaseImage(&curve);
    return;
  }
  auto* row = static_cast<std::uint8_t*>(curve.pixels);
  // Each pixel's four bytes are all set to the curve value, so every channel carries it.
  for (int i = 0; i < 256; ++i) std::memset(row + i * 4, CurveValue(i, gamma), 4);
  CopyBitmapPairToGraph(nullptr, nullptr, nullptr, 0, &curve, nullptr, 0, 0, graph);
  DisposeBaseImage(&curve);
  StoreGraphGamma(gamma);
}

}  // namespace

int ApplyLevelFilter(GraphFilterContext* context, float minimum, float maximum, float gamma, float outMin,
                     float outMax, int premultiplied) {
  const float minN = Clamp(minimum / 255.0f, 0.0f, 1.0f);
  const float maxN = Clamp(maximum / 255.0f, 0.0f, 1.0f);
  // Gamma is floored at 0.001 so that 1 / gamma stays finite.
  const float gammaN = gamma > 0.001f ? gamma : 0.001f;
  const float outMinN = Clamp(outMin / 255.0f, 0.0f, 1.0f);
  const float outMaxN = Clamp(outMax / 255.0f, 0.0f, 1.0f);
  // If the minimum exceeds the maximum, low becomes maxN, the range at 496 is 0, and the step
  // branch at 504 is used.
  const float low = minN < maxN ? minN : maxN;
  const float outLow = outMinN < outMaxN ? outMinN : outMaxN;
  if (ShadersReady()) {
    PrepareLevelGammaGraph(gammaN);
    return DispatchFilterLevel(context, low, maxN, gammaN, outLow, outMaxN, premultiplied);
  }
  UpdateLevelCurve(gammaN);
  const int lo = static_cast<int>(low * 255.0f);
  const int range = static_cast<int>(maxN * 255.0f) - lo;
  const int outLo = static_cast<int>(outLow * 255.0f);
  const int outRange = static_cast<int>(outMaxN * 255.0f) - outLo;
  // Per input byte once: the output byte.
  std::uint8_t map[256];
  const std::int32_t* table = LevelGammaTable.entries;
  for (int c = 0; c < 256; ++c) {
    int v;
    if (range == 0) {
      // An empty input range is a step at its start.
      v = c < lo ? table[0] : table[255];
    } else {
      // Example: lo = 50 and range 150 map c = 125 to (75 * 256) / 150 = 128, giving table[128].
      // Any c below 50 gives a negative q and table[0].
      const int q = ((c - lo) * 256) / range;
      v = q < 0 ? table[0] : q > 255 ? table[255] : table[q];
    }
    // The curve value is rescaled into the output range. Example: outLo = 64, outRange = 128, v =
    // 255 gives 49024 >> 8 = 191.
    map[c] = static_cast<std::uint8_t>(ClampByte((v * outRange + outLo * 256) >> 8));
  }
  // Straight pixels a word at a time: the three channel bytes looked up,
  // the alpha kept.
  auto straightRow = [&](const std::uint8_t* s, std::uint8_t* d, int width) {
    // Premultiplied rows report 0 done, so every pixel takes the per-pixel path.
    if (premultiplied) return 0;
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
      std::uint32_t p;
      std::memcpy(&p, s, 4);
      // Bits 0..23 take the looked-up values of the low three bytes, and the top byte is kept. On
      // a little-endian host those are B, G, R, with A kept.
      p = (p & 0xFF000000u) | map[p & 0xFF] | std::uint32_t{map[(p >> 8) & 0xFF]} << 8 |
          std::uint32_t{map[(p >> 16) & 0xFF]} << 16;
      std::memcpy(d, &p, 4);
    }
    return width;
  };
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixelAfterRowStart(context, straightRow, [&](const std::uint8_t* s, std::uint8_t* d) {
    if (premultiplied) {
      const std::uint8_t* straight = AlphaDivRow(s[3]);
      const std::uint8_t* multiply = AlphaMulRow(s[3]);
      for (int k = 0; k < 3; ++k) d[k] = multiply[map[straight[s[k]]]];
    } else {
      for (int k = 0; k < 3; ++k) d[k] = map[s[k]];
    }
    d[3] = s[3];
  });
  return EndFilterWork(context);
}

// ---- two colour ----

int ApplyTwoColorFilter(GraphFilterContext* context, float threshold, const ColorF* low, const ColorF* high,
                        int premultiplied) {
  if (ShadersReady()) {
    return DispatchFilterTwoColor(context, threshold, low, high, premultiplied);
  }
  // The threshold is put on the luma scale and saturated to the int range before conversion, since
  // converting an out-of-range double to int is undefined. Example: 128 becomes 524288.
  const double scaled = static_cast<double>(threshold) * 4096.0;
  const int limit = scaled > 2147483647.0 ? 2147483647 : scaled < -2147483648.0 ? -2147483647 - 1
                                                                                  : static_cast<int>(scaled);
  std::uint8_t lowBytes[4], highBytes[4];
  // Both colour pointers must be non-null; they are dereferenced without a test.
  ColorBytes(*low, premultiplied, lowBytes);
  ColorBytes(*high, premultiplied, highBytes);
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(context, [&](const std::uint8_t* s, std::uint8_t* d) {
    // Luma below the limit takes the low colour; equal or above takes the high one.
    std::memcpy(d, PixelLuma(s, premultiplied) < limit ? lowBytes : highBytes, 4);
  });
  return EndFilterWork(context);
}

// ---- gradient map ----

int ApplyGradientMapFilter(GraphFilterContext* context, int gradientGraph, int reverse, int premultiplied) {
  if (ShadersReady()) {
    return DispatchFilterGradientMap(context, gradientGraph, reverse, premultiplied);
  }
  int width = 0, height = 0;
  // A negative graph or a failed size query returns -1 before any work starts.
  if (gradientGraph < 0 || QueryGraphSize(gradientGraph, &width, &height) < 0) return -1;
  BASEIMAGE gradient{};
  if (ReadGraphRectToBaseImage(gradientGraph, &gradient, nullptr) < 0) return -1;
  std::uint8_t table[256][4];
  const std::uint8_t* first = Row(gradient, 0);
  for (int i = 0; i < 256; ++i) {
    // The 256 entries sample the gradient's first row at column (i * width) >> 8. Example: width
    // 100 and i = 128 give column 50. With reverse set, the entry is stored mirrored.
    const std::uint8_t* p = first + ((i * gradient.width) >> 8) * 4;
    std::uint8_t* entry = table[reverse ? 255 - i : i];
    std::memcpy(entry, p, 4);
    if (premultiplied) {
      // Each entry is premultiplied by its own alpha.
      for (int k = 0; k < 3; ++k) entry[k] = AlphaMul(entry[k], entry[3]);
    }
  }
  DisposeBaseImage(&gradient);
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(context, [&](const std::uint8_t* s, std::uint8_t* d) {
    // The luma >> 12 is 0..255, indexing the table directly.
    std::memcpy(d, table[PixelLuma(s, premultiplied) >> 12], 4);
  });
  return EndFilterWork(context);
}

// ---- replacement ----

int ApplyReplacementFilter(GraphFilterContext* context, std::uint32_t find, std::uint32_t put, int premultiplied) {
  if (ShadersReady()) {
    return DispatchFilterReplacement(context, find, put, premultiplied);
  }
  std::uint8_t findBytes[4], putBytes[4];
  for (int k = 0; k < 4; ++k) {
    // Byte k of each packed colour comes from bits 8k, so the lowest byte is compared with s[0].
    findBytes[k] = static_cast<std::uint8_t>(find >> (8 * k));
    putBytes[k] = static_cast<std::uint8_t>(put >> (8 * k));
  }
  if (premultiplied) {
    // Only put is premultiplied. find is compared against the pixel's straight colours, with alpha
    // compared exactly.
    for (int k = 0; k < 3; ++k) putBytes[k] = AlphaMul(putBytes[k], putBytes[3]);
  }
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(context, [&](const std::uint8_t* s, std::uint8_t* d) {
    bool match;
    if (premultiplied) {
      const std::uint8_t* straight = AlphaDivRow(s[3]);
      match = straight[s[0]] == findBytes[0] && straight[s[1]] == findBytes[1] && straight[s[2]] == findBytes[2] &&
              s[3] == findBytes[3];
    } else {
      match = std::memcmp(s, findBytes, 4) == 0;
    }
    std::memcpy(d, match ? putBytes : s, 4);
  });
  return EndFilterWork(context);
}

// ---- premultiplied and interpolated alpha ----

int ApplyPremulAlphaFilter(GraphFilterContext* context) {
  if (ShadersReady()) {
    return DispatchFilterPremulAlpha(context);
  }
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(context, [&](const std::uint8_t* s, std::uint8_t* d) {
    // Example: s = 200 and alpha 128 give 100.
    for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>((s[k] * s[3]) >> 8);
    d[3] = s[3];
  });
  return EndFilterWork(context);
}

int ApplyInterpAlphaFilter(GraphFilterContext* context) {
  if (ShadersReady()) {
    return DispatchFilterInterpAlpha(context);
  }
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(context, [&](const std::uint8_t* s, std::uint8_t* d) {
    const unsigned alpha = s[3];
    for (int k = 0; k < 3; ++k) {
      // Divides out alpha, capped at 255; alpha 0 gives black. Example: s = 100 and alpha 128 give
      // 25500 / 128 = 199.
      const unsigned v = alpha == 0 ? 0u : s[k] * 255u / alpha;
      d[k] = static_cast<std::uint8_t>(v > 255u ? 255u : v);
    }
    d[3] = s[3];
  });
  return EndFilterWork(context);
}

// ---- filters of the hardware back ends only ----

int ApplyBicubicFilter(GraphFilterContext* context, int param1, int param2) {
  // Without a back end this returns 0 and touches no image, as do the three filters below.
  if (ShadersReady()) return DispatchFilterBicubic(context, param1, param2);
  return 0;
}

int ApplyLanczos3Filter(GraphFilterContext* context, int param1, int param2) {
  if (ShadersReady()) return DispatchFilterLanczos3(context, param1, param2);
  return 0;
}

int ApplySsaoFilter(GraphFilterContext* context, int int1, const float* reals4, int int2, float real5, int int3) {
  if (ShadersReady()) return DispatchFilterSsao(context, int1, reals4, int2, real5, int3);
  return 0;
}

int ApplyFloatColorScaleFilter(GraphFilterContext* context, const ColorF* scales2) {
  if (ShadersReady()) return DispatchFilterFloatColorScale(context, scales2);
  return 0;
}

}  // namespace MdLib
