// The two filters that work in an integer hue, saturation and lightness
// model: hue, saturation and brightness (the engine's screen tone and
// picture filters) and the brightness scale that stretches a lightness range
// to the full one.
//
// The model, on channels 0..255: L = (max + min) >> 1; S in 1/256 of full
// saturation; hue in 1/256 of a sixth of the circle (0..1535). A pixel is
// rebuilt as the pure colour of its hue, desaturated towards 128 and given
// its lightness, all with shifts and integer divisions (done as exact
// reciprocal multiplies, the loops' one costly step).
#include <cstdint>

#include "MdBaseImageModule.h"
#include "MdGraphFilterVector.h"
#include "MdGraphFilterWork.h"

namespace MdLib {

using namespace filter_work;

namespace {

// n / d for 0 <= n <= 510 x 256 and 1 <= d <= 510, exactly, as a multiply:
// with m = floor(2^32 / d) + 1 the error of n x m / 2^32 stays below 1 / d.
struct Reciprocals {
  std::uint64_t m[511];
  Reciprocals() {
    m[0] = 0;
    for (int d = 1; d < 511; ++d) m[d] = (std::uint64_t{1} << 32) / static_cast<std::uint64_t>(d) + 1;
  }
};
const Reciprocals kReciprocals;

inline int Divide(int n, int d) { return static_cast<int>((static_cast<std::uint64_t>(n) * kReciprocals.m[d]) >> 32); }

struct Hsl {
  int max, min, lightness, saturation;
};

Hsl Measure(int r, int g, int b) {
  Hsl m{};
  m.max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  m.min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  m.lightness = (m.max + m.min) >> 1;
  if (m.max != m.min) {
    const int divisor = m.lightness <= 128 ? m.max + m.min : 512 - m.max - m.min;
    m.saturation = Divide((m.max - m.min) * 256, divisor);
  }
  return m;
}

// How far each channel stands below the largest, in 1/256 of the channels'
// spread (max - min, not 0): the hue's position within its sixth.
struct Distances {
  int r, g, b;
};

Distances MeasureDistances(const int c[3], const Hsl& m) {
  const int delta = m.max - m.min;
  return Distances{Divide((m.max - c[0]) * 256, delta), Divide((m.max - c[1]) * 256, delta),
                   Divide((m.max - c[2]) * 256, delta)};
}

// The pure colour (r, g, b) of a hue 0..1535.
void PureColor(int hue, int out[3]) {
  const int f = hue & 255;
  if (hue < 256) {
    out[0] = 255, out[1] = f, out[2] = 0;
  } else if (hue < 512) {
    out[0] = 255 - f, out[1] = 255, out[2] = 0;
  } else if (hue < 768) {
    out[0] = 0, out[1] = 255, out[2] = f;
  } else if (hue < 1024) {
    out[0] = 0, out[1] = 255 - f, out[2] = 255;
  } else if (hue < 1280) {
    out[0] = f, out[1] = 0, out[2] = 255;
  } else {
    out[0] = 255, out[1] = 0, out[2] = 255 - f;
  }
}

// A channel of a pure colour desaturated by s and given lightness l.
int Finish(int p, int s, int l) {
  const int q = p + (((128 - p) * (256 - s)) >> 8);
  const int v = l <= 128 ? (2 * l * q) >> 8 : q + (((255 - q) * (l - 128) * 2) >> 8);
  return ClampByte(v);
}

float Clamp(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

// Straight channels r, g, b of a work pixel.
void Straight(const std::uint8_t* s, int premultiplied, int& r, int& g, int& b) {
  if (premultiplied) {
    const std::uint8_t* straight = AlphaDivRow(s[3]);
    r = straight[s[2]], g = straight[s[1]], b = straight[s[0]];
  } else {
    r = s[2], g = s[1], b = s[0];
  }
}

void Store(std::uint8_t* d, const std::uint8_t* s, int r, int g, int b, int premultiplied) {
  if (premultiplied) {
    const std::uint8_t* multiply = AlphaMulRow(s[3]);
    r = multiply[r], g = multiply[g], b = multiply[b];
  }
  d[0] = static_cast<std::uint8_t>(b);
  d[1] = static_cast<std::uint8_t>(g);
  d[2] = static_cast<std::uint8_t>(r);
  d[3] = s[3];
}

// One pixel of the hue, saturation and brightness filter.
void HsbPixel(const HsbRowParams& p, const std::uint8_t* s, std::uint8_t* d, int premultiplied) {
  int c[3];
  Straight(s, premultiplied, c[0], c[1], c[2]);
  for (int& v : c) v = p.brightness > 0 ? v + (((255 - v) * p.brightness) >> 8) : (v * (p.brightness + 256)) >> 8;
  for (int& v : c) v = ClampByte(v);
  const Hsl m = Measure(c[0], c[1], c[2]);
  int h = p.hueOffset;
  if (!p.setHue) {
    int own = 0;
    if (m.max != m.min) {
      const auto [rd, gd, bd] = MeasureDistances(c, m);
      if (c[0] == m.max) {
        own = bd - gd;
      } else if (c[1] == m.max) {
        own = rd - bd + 512;
      } else {
        own = gd - rd + 1024;
      }
      if (own < 0) own += 1536;
    }
    h = own + p.hueOffset;
    if (h < 0) {
      h += 1536;
    } else if (h >= 1536) {
      h -= 1536;
    }
  }
  int sat = (p.factor * m.saturation) >> 8;
  if (sat > 256) sat = 256;
  int pure[3];
  PureColor(h, pure);
  Store(d, s, Finish(pure[0], sat, m.lightness), Finish(pure[1], sat, m.lightness),
        Finish(pure[2], sat, m.lightness), premultiplied);
}

// One pixel of the brightness scale filter.
void BrightScalePixel(const BrightScaleRowParams& p, const std::uint8_t* s, std::uint8_t* d, int premultiplied) {
  int c[3];
  Straight(s, premultiplied, c[0], c[1], c[2]);
  const Hsl m = Measure(c[0], c[1], c[2]);
  const int l = ClampByte(((m.lightness - p.minimum) * p.scale) >> 12);
  int pure[3] = {0, 0, 0};
  if (m.max != m.min) {
    const auto [rd, gd, bd] = MeasureDistances(c, m);
    if (c[0] == m.max) {
      pure[0] = 255;
      if (bd - gd > 0) {
        pure[1] = bd - gd;
      } else {
        pure[2] = gd - bd;
      }
    } else if (c[1] == m.max) {
      pure[1] = 255;
      if (rd - bd > 0) {
        pure[2] = rd - bd;
      } else {
        pure[0] = bd - rd;
      }
    } else {
      pure[2] = 255;
      if (gd - rd > 0) {
        pure[0] = gd - rd;
      } else {
        pure[1] = rd - gd;
      }
    }
  }
  Store(d, s, Finish(pure[0], m.saturation, l), Finish(pure[1], m.saturation, l), Finish(pure[2], m.saturation, l),
        premultiplied);
}

}  // namespace

int GraphFilterHsbRowScalar(const HsbRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count) {
  for (int x = 0; x < count; ++x) HsbPixel(params, s + x * 4, d + x * 4, 0);
  return count;
}

int GraphFilterBrightScaleRowScalar(const BrightScaleRowParams& params, const std::uint8_t* s, std::uint8_t* d,
                                    int count) {
  for (int x = 0; x < count; ++x) BrightScalePixel(params, s + x * 4, d + x * 4, 0);
  return count;
}

int ApplyHsbFilter(GraphFilterContext* context, int hueType, float hue, float saturation, float brightness,
                   int premultiplied) {
  const float f = hueType == 0 ? Clamp(hue / 360.0f, -0.5f, 0.5f) : Clamp(hue / 360.0f, 0.0f, 1.0f);
  const float g = Clamp(saturation / 100.0f, -1.0f, 1.0f);
  const float b = brightness / 100.0f;
  if (ShadersReady()) {
    return DispatchFilterHsb(context, hueType, f * 6.0f, g, b, premultiplied);
  }
  int hueOffset = static_cast<int>(f * 6.0f * 256.0f);
  if (hueType == 1 && hueOffset == 1536) hueOffset = 0;
  const float scaledBrightness = b * 256.0f;
  const int l = scaledBrightness > 65536.0f ? 65536 : scaledBrightness < -65536.0f ? -65536
                                                                                    : static_cast<int>(scaledBrightness);
  const int factor = static_cast<int>((g > 0.0f ? g * 5.0f : g) * 256.0f) + 256;
  const HsbRowFn vectorRow = premultiplied ? nullptr : GraphFilterHsbRow();
  const HsbRowParams rowParams{l, hueOffset, factor, hueType == 1};
  auto rowStart = [&](const std::uint8_t* s, std::uint8_t* d, int width) {
    return vectorRow != nullptr ? vectorRow(rowParams, s, d, width) : 0;
  };
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixelAfterRowStart(context, rowStart, [&](const std::uint8_t* s, std::uint8_t* d) {
    HsbPixel(rowParams, s, d, premultiplied);
  });
  return EndFilterWork(context);
}

int ApplyBrightScaleFilter(GraphFilterContext* context, int minimum, int maximum, int premultiplied) {
  const int mn = minimum < 0 ? 0 : minimum > 254 ? 254 : minimum;
  int mx = maximum < 1 ? 1 : maximum > 255 ? 255 : maximum;
  if (mn == mx) mx = mn + 1;
  if (ShadersReady()) {
    return DispatchFilterBrightScale(context, mn, mx, premultiplied);
  }
  const int scale = 1044480 / (mx - mn);
  const BrightScaleRowFn vectorRow = premultiplied ? nullptr : GraphFilterBrightScaleRow();
  const BrightScaleRowParams rowParams{mn, scale};
  auto rowStart = [&](const std::uint8_t* s, std::uint8_t* d, int width) {
    return vectorRow != nullptr ? vectorRow(rowParams, s, d, width) : 0;
  };
  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixelAfterRowStart(context, rowStart, [&](const std::uint8_t* s, std::uint8_t* d) {
    BrightScalePixel(rowParams, s, d, premultiplied);
  });
  return EndFilterWork(context);
}

}  // namespace MdLib
