// Movie frames in YUV layouts turned into XRGB pixels (full-range BT.601 in
// 15-bit fixed point) or into a luma buffer and an interleaved U, V buffer
// for a graph filter that converts later.
//
// Every layout is walked by its own chroma unit (a 2 x 2 block, a pixel pair
// or a group of four): the chroma terms are worked out once per unit and
// shared by its pixels, and a row or column remainder too small for a whole
// unit is left alone, so a frame of odd size never reads past its planes.
// The 4:2:0 layouts, which movies play every frame in, convert sixteen
// pixels a step with SSE2, to the same bytes as the per-pixel rule.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MdBaseImage.h"

namespace MdLib {

namespace {

// The BT.601 coefficients 1.772, 0.344, 0.714 and 1.402 times 32768, truncated.
constexpr int kUToBlue = 58064;
constexpr int kUToGreen = 11272;
constexpr int kVToGreen = 23396;
constexpr int kVToRed = 45940;

// The chroma of one unit, ready to be added to a luma term.
struct ChromaTerms {
  int blue;
  int green;
  int red;
};

inline ChromaTerms MakeChromaTerms(int u, int v) {
  const int cu = u - 128;
  const int cv = v - 128;
  return {kUToBlue * cu, -kUToGreen * cu - kVToGreen * cv, kVToRed * cv};
}

// (luma x 32768 + term) >> 15: 0 below zero, 255 above 255 x 32768. An
// arithmetic shift keeps the sign, so clamping after the shift is the same.
inline std::uint8_t ClampChannel(int sum) {
  const int value = sum >> 15;
  return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// One pixel as blue, green, red and 255.
inline void StorePixel(std::uint8_t* out, int y, const ChromaTerms& c) {
  const int luma = y << 15;
  out[0] = ClampChannel(luma + c.blue);
  out[1] = ClampChannel(luma + c.green);
  out[2] = ClampChannel(luma + c.red);
  out[3] = 255;
}

// A destination the converters can write w x h pixels into: pixel memory of
// 32-bit mask-form pixels with blue in the low byte, green and red above it.
bool AcceptsXrgbFrame(const BASEIMAGE* dest, int width, int height) {
  if (dest == nullptr || dest->pixels == nullptr) return false;
  const ColorFormat& f = dest->format;
  if (f.kind != COLOR_FORMAT_KIND_NORMAL || f.channelCount != 0 || f.bytesPerPixel != 4 || f.colorBits != 32) {
    return false;
  }
  if (f.blueMask != 0x000000FFu || f.greenMask != 0x0000FF00u || f.redMask != 0x00FF0000u) return false;
  if (dest->width < width || dest->height < height) return false;
  return static_cast<std::int64_t>(dest->pitch) >= static_cast<std::int64_t>(width) * 4;
}

bool ValidFrameSize(const void* source, int width, int height) {
  return source != nullptr && width >= 0 && height >= 0;
}

inline std::uint8_t* DestRow(BASEIMAGE* dest, int y) {
  return static_cast<std::uint8_t*>(dest->pixels) + static_cast<std::ptrdiff_t>(dest->pitch) * y;
}

// The three packed layouts differ only in where Y0, U, Y1 and V sit within a
// 4-byte pair.
struct PackedOrder {
  int y0;
  int u;
  int y1;
  int v;
};
constexpr PackedOrder kUyvy{1, 0, 3, 2};
constexpr PackedOrder kYuy2{0, 1, 2, 3};
constexpr PackedOrder kYvyu{0, 3, 2, 1};

int DecodePackedToXRGB32(const void* source, int width, int height, BASEIMAGE* dest, const PackedOrder& order) {
  if (!ValidFrameSize(source, width, height) || !AcceptsXrgbFrame(dest, width, height)) return -1;
  const auto* src = static_cast<const std::uint8_t*>(source);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
  const int pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = src + rowBytes * y;
    std::uint8_t* out = DestRow(dest, y);
    for (int p = 0; p < pairs; ++p, in += 4, out += 8) {
      const ChromaTerms c = MakeChromaTerms(in[order.u], in[order.v]);
      StorePixel(out, in[order.y0], c);
      StorePixel(out + 4, in[order.y1], c);
    }
  }
  return 0;
}

int SplitPackedToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer,
                        const PackedOrder& order) {
  if (!ValidFrameSize(source, width, height) || yBuffer == nullptr || uvBuffer == nullptr) return -1;
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* yOut = static_cast<std::uint8_t*>(yBuffer);
  auto* uvOut = static_cast<std::uint8_t*>(uvBuffer);
  const std::size_t w = static_cast<std::size_t>(width);
  const int pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = src + w * 2 * y;
    std::uint8_t* yRow = yOut + w * y;
    std::uint8_t* uvRow = uvOut + w * y;
    for (int p = 0; p < pairs; ++p, in += 4) {
      yRow[2 * p] = in[order.y0];
      yRow[2 * p + 1] = in[order.y1];
      uvRow[2 * p] = in[order.u];
      uvRow[2 * p + 1] = in[order.v];
    }
  }
  return 0;
}

// The 2 x 2 layouts (NV12, YV12) convert a pair of rows at a time, both rows
// sharing one row of chroma units. U of unit p is uRow[p x step], V is
// vRow[p x step]: step 1 for separate planes, 2 for an interleaved plane.
//
// The vector form rests on Y x 32768 being a multiple of 32768: each channel
// is clamp(Y + floor(term / 32768)), so a unit's three offsets are worked out
// once (16-bit pairs multiplied and added into 32 bits, each coefficient
// halved so that it fits 16 bits, hence the shift by 14) and added to the
// luma with saturation.
template <int Step>
void ConvertRowPair(const std::uint8_t* top, const std::uint8_t* bottom, const std::uint8_t* uRow,
                    const std::uint8_t* vRow, int pairs, std::uint8_t* outTop, std::uint8_t* outBottom) {
  int p = 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i toBlue = _mm_set_epi16(0, kUToBlue / 2, 0, kUToBlue / 2, 0, kUToBlue / 2, 0, kUToBlue / 2);
  const __m128i toGreen = _mm_set_epi16(-kVToGreen / 2, -kUToGreen / 2, -kVToGreen / 2, -kUToGreen / 2,
                                        -kVToGreen / 2, -kUToGreen / 2, -kVToGreen / 2, -kUToGreen / 2);
  const __m128i toRed = _mm_set_epi16(kVToRed / 2, 0, kVToRed / 2, 0, kVToRed / 2, 0, kVToRed / 2, 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  // Eight units (16 pixels of each row) a step.
  for (; p + 8 <= pairs; p += 8) {
    __m128i uv;   // U0 V0 U1 V1 ... U7 V7
    if constexpr (Step == 1) {
      const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow + p));
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow + p));
      uv = _mm_unpacklo_epi8(u, v);
    } else {
      uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uRow + 2 * p));
    }
    const __m128i uvLow = _mm_sub_epi16(_mm_unpacklo_epi8(uv, zero), bias);
    const __m128i uvHigh = _mm_sub_epi16(_mm_unpackhi_epi8(uv, zero), bias);
    const auto offsets = [&](__m128i coefficients) {
      const __m128i low = _mm_srai_epi32(_mm_madd_epi16(uvLow, coefficients), 14);
      const __m128i high = _mm_srai_epi32(_mm_madd_epi16(uvHigh, coefficients), 14);
      return _mm_packs_epi32(low, high);   // one 16-bit offset a unit
    };
    const __m128i blue = offsets(toBlue);
    const __m128i green = offsets(toGreen);
    const __m128i red = offsets(toRed);
    // Each unit's offset for both of its pixels.
    const __m128i blueA = _mm_unpacklo_epi16(blue, blue), blueB = _mm_unpackhi_epi16(blue, blue);
    const __m128i greenA = _mm_unpacklo_epi16(green, green), greenB = _mm_unpackhi_epi16(green, green);
    const __m128i redA = _mm_unpacklo_epi16(red, red), redB = _mm_unpackhi_epi16(red, red);
    const auto row = [&](const std::uint8_t* luma, std::uint8_t* out) {
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * p));
      const __m128i yA = _mm_unpacklo_epi8(y, zero), yB = _mm_unpackhi_epi8(y, zero);
      const __m128i b = _mm_packus_epi16(_mm_add_epi16(yA, blueA), _mm_add_epi16(yB, blueB));
      const __m128i g = _mm_packus_epi16(_mm_add_epi16(yA, greenA), _mm_add_epi16(yB, greenB));
      const __m128i r = _mm_packus_epi16(_mm_add_epi16(yA, redA), _mm_add_epi16(yB, redB));
      const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
      const __m128i raLow = _mm_unpacklo_epi8(r, opaque), raHigh = _mm_unpackhi_epi8(r, opaque);
      __m128i* dest = reinterpret_cast<__m128i*>(out + 8 * p);
      _mm_storeu_si128(dest, _mm_unpacklo_epi16(bgLow, raLow));
      _mm_storeu_si128(dest + 1, _mm_unpackhi_epi16(bgLow, raLow));
      _mm_storeu_si128(dest + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
      _mm_storeu_si128(dest + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    };
    row(top, outTop);
    row(bottom, outBottom);
  }
#endif
  for (; p < pairs; ++p) {
    const ChromaTerms c = MakeChromaTerms(uRow[Step * p], vRow[Step * p]);
    StorePixel(outTop + 8 * p, top[2 * p], c);
    StorePixel(outTop + 8 * p + 4, top[2 * p + 1], c);
    StorePixel(outBottom + 8 * p, bottom[2 * p], c);
    StorePixel(outBottom + 8 * p + 4, bottom[2 * p + 1], c);
  }
}

void CopyPlane(void* target, const void* source, std::size_t bytes) {
  if (bytes != 0) std::memcpy(target, source, bytes);
}

}  // namespace

int DecodeNV11ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  if (!ValidFrameSize(source, width, height) || !AcceptsXrgbFrame(dest, width, height)) return -1;
  const auto* luma = static_cast<const std::uint8_t*>(source);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::uint8_t* chroma = luma + w * static_cast<std::size_t>(height);
  const std::size_t chromaRow = w / 2;
  const int groups = width / 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = luma + w * y;
    const std::uint8_t* cin = chroma + chromaRow * y;
    std::uint8_t* out = DestRow(dest, y);
    for (int g = 0; g < groups; ++g, in += 4, cin += 2, out += 16) {
      const ChromaTerms c = MakeChromaTerms(cin[0], cin[1]);
      StorePixel(out, in[0], c);
      StorePixel(out + 4, in[1], c);
      StorePixel(out + 8, in[2], c);
      StorePixel(out + 12, in[3], c);
    }
  }
  return 0;
}

int DecodeNV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  if (!ValidFrameSize(source, width, height) || !AcceptsXrgbFrame(dest, width, height)) return -1;
  const auto* luma = static_cast<const std::uint8_t*>(source);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::uint8_t* chroma = luma + w * static_cast<std::size_t>(height);
  for (int y = 0; y + 1 < height; y += 2) {
    const std::uint8_t* top = luma + w * y;
    const std::uint8_t* uv = chroma + w * static_cast<std::size_t>(y / 2);
    ConvertRowPair<2>(top, top + w, uv, uv + 1, width / 2, DestRow(dest, y), DestRow(dest, y + 1));
  }
  return 0;
}

int DecodeYV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  if (!ValidFrameSize(source, width, height) || !AcceptsXrgbFrame(dest, width, height)) return -1;
  const auto* luma = static_cast<const std::uint8_t*>(source);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t chromaRow = w / 2;
  const std::uint8_t* vPlane = luma + w * static_cast<std::size_t>(height);
  const std::uint8_t* uPlane = vPlane + chromaRow * static_cast<std::size_t>(height / 2);
  for (int y = 0; y + 1 < height; y += 2) {
    const std::uint8_t* top = luma + w * y;
    const std::size_t at = chromaRow * static_cast<std::size_t>(y / 2);
    ConvertRowPair<1>(top, top + w, uPlane + at, vPlane + at, width / 2, DestRow(dest, y), DestRow(dest, y + 1));
  }
  return 0;
}

int DecodeUYVYToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  return DecodePackedToXRGB32(source, width, height, dest, kUyvy);
}

int DecodeYUY2ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  return DecodePackedToXRGB32(source, width, height, dest, kYuy2);
}

int DecodeYVYUToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  return DecodePackedToXRGB32(source, width, height, dest, kYvyu);
}

int SplitNV11ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer) {
  if (!ValidFrameSize(source, width, height) || yBuffer == nullptr || uvBuffer == nullptr) return -1;
  const auto* src = static_cast<const std::uint8_t*>(source);
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  CopyPlane(yBuffer, src, lumaBytes);
  CopyPlane(uvBuffer, src + lumaBytes, static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height));
  return 0;
}

int SplitNV12ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer) {
  if (!ValidFrameSize(source, width, height) || yBuffer == nullptr || uvBuffer == nullptr) return -1;
  const auto* src = static_cast<const std::uint8_t*>(source);
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  CopyPlane(yBuffer, src, lumaBytes);
  CopyPlane(uvBuffer, src + lumaBytes, static_cast<std::size_t>(width) * static_cast<std::size_t>(height / 2));
  return 0;
}

int SplitYV12ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer) {
  if (!ValidFrameSize(source, width, height) || yBuffer == nullptr || uvBuffer == nullptr) return -1;
  const auto* src = static_cast<const std::uint8_t*>(source);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t lumaBytes = w * static_cast<std::size_t>(height);
  CopyPlane(yBuffer, src, lumaBytes);
  const std::size_t chromaRow = w / 2;
  const int chromaRows = height / 2;
  const std::uint8_t* vPlane = src + lumaBytes;
  const std::uint8_t* uPlane = vPlane + chromaRow * static_cast<std::size_t>(chromaRows);
  auto* uvOut = static_cast<std::uint8_t*>(uvBuffer);
  for (int r = 0; r < chromaRows; ++r) {
    const std::uint8_t* uRow = uPlane + chromaRow * r;
    const std::uint8_t* vRow = vPlane + chromaRow * r;
    std::uint8_t* out = uvOut + w * r;
    for (std::size_t p = 0; p < chromaRow; ++p) {
      out[2 * p] = uRow[p];
      out[2 * p + 1] = vRow[p];
    }
  }
  return 0;
}

int SplitUYVYToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer) {
  return SplitPackedToYAndUV(source, width, height, yBuffer, uvBuffer, kUyvy);
}

int SplitYUY2ToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer) {
  return SplitPackedToYAndUV(source, width, height, yBuffer, uvBuffer, kYuy2);
}

int SplitYVYUToYAndUV(const void* source, int width, int height, void* yBuffer, void* uvBuffer) {
  return SplitPackedToYAndUV(source, width, height, yBuffer, uvBuffer, kYvyu);
}

}  // namespace MdLib
