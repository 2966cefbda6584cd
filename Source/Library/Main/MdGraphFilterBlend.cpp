// The blend filters: the source rectangle combined with the blend graph,
// read at the blend position, by one of the blend types, and mixed with the
// source by the blend graph's alpha and the blend ratio; the alpha-channel
// types compose alpha too. Premultiplied types work on straight colours and
// premultiply the result by its alpha.
#include <cmath>

#include "MdBaseImageModule.h"
#include "MdGraphFilterWork.h"

namespace MdLib {

using namespace filter_work;

namespace {

// Combines one source channel s with the blend graph's matching channel d, both 0..255, by the
// blend type. Unknown types return s, so the mix at 260 leaves that channel unchanged. Example for
// MULTIPLE: 200 * 128 >> 8 = 100.
int Blend(int type, int s, int d) {
  switch (type) {
    case GRAPH_BLEND_NORMAL: return d;
    case GRAPH_BLEND_MULTIPLE: return (s * d) >> 8;
    case GRAPH_BLEND_DIFFERENCE: return s - d > 0 ? s - d : 0;
    case GRAPH_BLEND_ADD: return s + d < 255 ? s + d : 255;
    case GRAPH_BLEND_SCREEN: return 255 - (((255 - d) * (255 - s)) >> 8);
    case GRAPH_BLEND_OVERLAY:
      // Overlay picks its branch by the source channel, hard light (181) by the blend channel,
      // with the same formulas. Example with s = 200, d = 100: 2 * (156 * 200 + 25600) >> 8 = 443,
      // and 443 - 255 gives 188.
      if (s < 128) return (2 * s * d) >> 8;
      return ClampByte(((2 * ((256 - d) * s + 256 * d)) >> 8) - 255);
    case GRAPH_BLEND_DODGE: {
      // This early return keeps the divisor 255 - d non-zero. Example: s = 100, d = 155 gives
      // 25600 / 100 = 256, which is capped to 255.
      if (d == 255) return 255;
      const int v = (s * 256) / (255 - d);
      return v < 255 ? v : 255;
    }
    case GRAPH_BLEND_BURN: {
      // d + 1 keeps the divisor at least 1. Example: s = 200, d = 127 gives -14080 / 128 = -110,
      // so 255 - 110 = 145.
      const int v = 255 + ((s - 255) * 256) / (d + 1);
      return v > 0 ? v : 0;
    }
    case GRAPH_BLEND_DARKEN: return s < d ? s : d;
    case GRAPH_BLEND_LIGHTEN: return s > d ? s : d;
    case GRAPH_BLEND_SOFT_LIGHT: {
      const double dn = d / 255.0;
      // The exponent is 2 for d = 0, squaring s, and falls to 0.5 at d = 255, a square root. The d
      // >= 128 branch never divides by a zero dn.
      const double e = d < 128 ? 2.0 * (1.0 - dn) : 0.5 / dn;
      const double v = std::pow(s / 255.0, e) * 255.0;
      return v <= 0.0 ? 0 : v >= 255.0 ? 255 : static_cast<int>(v);
    }
    case GRAPH_BLEND_HARD_LIGHT:
      if (d < 128) return (2 * s * d) >> 8;
      return ClampByte(((2 * ((256 - d) * s + 256 * d)) >> 8) - 255);
    case GRAPH_BLEND_EXCLUSION: return ClampByte((2 * ((128 - d) * s + 128 * d)) >> 8);
    default: return s;
  }
}

// The three colour channels (B, G, R) of a pixel, straight when premultiplied.
void Channels(const std::uint8_t* p, int premultiplied, int out[3]) {
  const std::uint8_t* straight = AlphaDivRow(p[3]);
  // The division row is fetched unconditionally but read only for premultiplied pixels.
  for (int k = 0; k < 3; ++k) out[k] = premultiplied ? straight[p[k]] : p[k];
}

// Clamps each colour to a byte and premultiplies it by the given alpha when asked. The alpha is
// written as passed, and it must be a valid row index for AlphaMulRow.
void Put(std::uint8_t* d, const int colour[3], int alpha, int premultiplied) {
  const std::uint8_t* multiply = AlphaMulRow(alpha);
  for (int k = 0; k < 3; ++k) {
    const int v = ClampByte(colour[k]);
    d[k] = static_cast<std::uint8_t>(premultiplied ? multiply[v] : v);
  }
  d[3] = static_cast<std::uint8_t>(alpha);
}

// Every pixel of the work images: source, blend and destination pointers.
template <typename PixelFn>
void ForEachBlendPixel(GraphFilterContext* context, PixelFn pixel) {
  // Walks all three images in step, 4 bytes per pixel. It is only called after BeginFilterWork has
  // succeeded.
  for (int y = 0; y < context->workHeight; ++y) {
    const std::uint8_t* s = Row(context->sourceImage, y);
    const std::uint8_t* b = Row(context->blendImage, y);
    std::uint8_t* d = Row(context->destImage, y);
    for (int x = 0; x < context->workWidth; ++x, s += 4, b += 4, d += 4) pixel(s, b, d);
  }
}

}  // namespace

int ApplyBasicBlend(GraphFilterContext* context, int premultiplied) {
  // With shaders ready the back end does the whole blend and the CPU path below is skipped.
  if (ShadersReady()) {
    return DispatchBlendBasic(context, premultiplied);
  }
  // Premultiplied types map onto their straight counterparts by offset. Whether colours are
  // premultiplied comes from the separate flag.
  const int type = context->type >= GRAPH_BLEND_PMA_FIRST ? context->type - GRAPH_BLEND_PMA_FIRST : context->type;
  // The ratio in 1/256 units: 0.5 becomes 128.
  const int ratio = static_cast<int>(context->blendRatio * 256.0f);
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachBlendPixel(context, [&](const std::uint8_t* sp, const std::uint8_t* bp, std::uint8_t* dp) {
    int s[3], d[3], out[3];
    Channels(sp, premultiplied, s);
    Channels(bp, premultiplied, d);
    const int sA = sp[3];
    const int dA = bp[3];
    switch (type) {
      case GRAPH_BLEND_NORMAL_ALPHA_CH: {
        // ka is the blend pixel's share of alpha and kb the source's remainder, both in 1/256.
        // Example: dA = 255, ratio 128, sA = 255 gives ka = 127, kb = 129 and w = 65407. The
        // output alpha is then w >> 8 = 255.
        const int ka = (dA * ratio) >> 8;
        const int kb = 256 - ka;
        const unsigned w = static_cast<unsigned>(sA * kb + ka * 256);
        // A pixel with no weight stays transparent black.
        if (w == 0) return;
        for (int k = 0; k < 3; ++k) {
          out[k] = static_cast<int>(static_cast<unsigned>(s[k] * sA * kb + d[k] * ka * 256) / w);
        }
        Put(dp, out, static_cast<int>(w >> 8), premultiplied);
        return;
      }
      case GRAPH_BLEND_ADD_ALPHA_CH: {
        const int ka = (dA * ratio) >> 8;
        // w is the output alpha, and each colour is the alpha-weighted sum divided by it, capped
        // at 255. Example: sA = 0, ka = 128 gives w = 128, so each colour is d.
        const int w = ((256 - ka) * sA + ka * 256) >> 8;
        if (w == 0) return;
        for (int k = 0; k < 3; ++k) {
          const unsigned v = static_cast<unsigned>(d[k] * ka + s[k] * sA) / static_cast<unsigned>(w);
          out[k] = v < 255u ? static_cast<int>(v) : 255;
        }
        Put(dp, out, ClampByte(w), premultiplied);
        return;
      }
      case GRAPH_BLEND_MULTIPLE_A_ONLY: {
        // Only alpha changes here: it moves from sA toward sA * dA / 256 by ratio. Example: sA =
        // 200, dA = 128, ratio 256 gives (13107200 - 6528000) >> 16 = 100.
        const int alpha = (sA * 65536 + (((sA * dA) >> 8) - sA) * ratio * 255) >> 16;
        Put(dp, s, ClampByte(alpha), premultiplied);
        return;
      }
      default: {
        // k is the blend weight in 1/65536, so out = s + (Blend - s) * k / 65536, and alpha stays
        // sA. Example: dA = 255, ratio 256 gives k = 65280, about 99.6% of the blended value.
        const int k = dA * ratio;
        for (int c = 0; c < 3; ++c) out[c] = (s[c] * 65536 + (Blend(type, s[c], d[c]) - s[c]) * k) >> 16;
        Put(dp, out, sA, premultiplied);
        return;
      }
    }
  });
  return EndFilterWork(context);
}

int ApplyRgbaMixBlend(GraphFilterContext* context, int selectR, int selectG, int selectB, int selectA,
                      int premultiplied) {
  if (ShadersReady()) {
    return DispatchBlendRgbaMix(context, selectR, selectG, selectB, selectA, premultiplied);
  }
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  // Selector to byte offset: 0..3 source R, G, B, A; 4..7 the blend graph's.
  auto pick = [](int select, const std::uint8_t* s, const std::uint8_t* b) -> std::uint8_t {
    // Pixels are stored B, G, R, A, so selector 0 (R) reads byte 2. Selectors outside 0..7 yield
    // 0.
    static constexpr int kOffset[4] = {2, 1, 0, 3};
    if (select < 0 || select > 7) return 0;
    return select < 4 ? s[kOffset[select]] : b[kOffset[select - 4]];
  };
  ForEachBlendPixel(context, [&](const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* d) {
    d[2] = pick(selectR, s, b);
    d[1] = pick(selectG, s, b);
    d[0] = pick(selectB, s, b);
    d[3] = pick(selectA, s, b);
  });
  return EndFilterWork(context);
}

}  // namespace MdLib
