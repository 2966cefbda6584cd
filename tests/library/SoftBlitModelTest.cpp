// The software blits against a small independent model: plain scalar code that
// follows each blend mode's channel formulas (the saturating add and subtract
// by their per-channel rules, not the packed forms), the transparency rules
// and the scaled walk's mapping floor(i * 65536 / step). Every blend mode,
// both destination formats, every source kind, with and without blend graph,
// bright and transparency flag, in 1:1 (normal and run-length walks) and
// scaled draws (stretched, shrunk, mirrored, clipped).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "SoftBlitTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace softblit_test;
using namespace MdLib;

// ---- The model ------------------------------------------------------------------

struct ChannelLayout {
  int shift;
  int bits;
  int max;
};
// Channel layouts, given in red, green, blue order. Each channel has a bit position, a width and
// its largest value. In 16-bit R5G6B5, red is 5 bits at bit 11, green is 6 bits at bit 5 and blue
// is 5 bits at bit 0. The `max` field also serves as the mask in `field`.
constexpr ChannelLayout kLayout16[3] = {{11, 5, 31}, {5, 6, 63}, {0, 5, 31}};  // red, green, blue
constexpr ChannelLayout kLayout32[3] = {{16, 8, 255}, {8, 8, 255}, {0, 8, 255}};

struct ModelSetup {
  bool is32;
  int mode;  // after the parameter tests: 1 at 255 is 0
  // The blend parameter is held as 64-bit because the longest products (channel × graph × alpha ×
  // parameter, up to 255^4 ≈ 4.2e9) do not fit in 32 bits.
  std::int64_t p;
  // Bright colour. Only its low 24 bits count, so 0xFFFFFFFF and 0x00FFFFFF both mean no
  // brightening.
  std::uint32_t bright;
};

// Truncating scale by a 0..255 factor. For example, Mul255(254, 86) = 21844 / 255 = 85, the value
// the pixel table's bright case expects.
std::int64_t Mul255(std::int64_t x, std::int64_t y) { return x * y / 255; }

// Floor division of a numerator that the formulas keep non-negative.
std::int64_t Shr(std::int64_t numerator, int shift) {
  // Integer division truncates toward zero, so it equals a floor shift only for non-negative
  // numerators. This check fails the test if a formula ever leaves that range.
  EXPECT_GE(numerator, 0);
  return numerator / (std::int64_t{1} << shift);
}

// Computes the pixel the software blit should leave at one destination spot. S is the already
// resolved source colour (the palette entry for palette sources). a is the source alpha, used only
// when alphaForm is set. g is the blend-graph factor, used only when graph is set. D is the
// destination pixel before the draw.
std::uint32_t ModelBlend(const ModelSetup& st, std::uint32_t S, bool alphaForm, std::int64_t a, bool graph,
                         std::int64_t g, std::uint32_t D) {
  const ChannelLayout* L = st.is32 ? kLayout32 : kLayout16;
  // A bright colour with all three low bytes at 0xFF counts as no brightening. Any lower byte
  // turns the bright multiply on for all channels.
  const bool bright = (st.bright & 0xFFFFFF) != 0xFFFFFF;
  // The bright byte sits at the same position for both formats: red in bits 16–23, green in 8–15,
  // blue in 0–7. In 16-bit it scales a 5- or 6-bit field through Mul255. For example, bright 0x80
  // on red 31 gives 3968 / 255 = 15.
  auto brightByte = [&](int ch) -> std::int64_t { return (st.bright >> (16 - 8 * ch)) & 0xFF; };
  auto field = [&](std::uint32_t px, int ch) -> std::int64_t { return (px >> L[ch].shift) & L[ch].max; };
  const std::int64_t p = st.p;
  std::int64_t out[3];
  // The 32-bit fourth byte of the destination survives by default. The add mode replaces it with
  // its red carry, and the subtract mode clears it. A 16-bit result drops it at the end.
  std::uint32_t fourth = D & 0xFF000000u;  // 32-bit: kept unless the mode says otherwise

  // The whole copy returns the source element unchanged. In 32-bit that includes the source's own
  // fourth byte.
  if (st.mode == 0 && !graph && !bright && !alphaForm) return st.is32 ? S : (S & 0xFFFF);

  // Add and subtract first scale the source channel by parameter, bright, alpha and graph into e.
  // Only then do they combine e with the destination channel.
  if (st.mode == 2 || st.mode == 3) {
    std::int64_t e[3];
    for (int ch = 0; ch < 3; ++ch) {
      const std::int64_t c = field(S, ch);
      const std::int64_t k = brightByte(ch);
      const std::int64_t cm = bright ? Mul255(k, c) : c;
      // In 16-bit, alpha is applied before bright. With red 31, alpha 200, bright red 0x80 and p
      // 255: (31 × 200) >> 8 = 24, Mul255(128, 24) = 12, then Mul255(255, 12) = 12.
      if (!st.is32) {
        if (!graph && !alphaForm) e[ch] = Mul255(p, cm);
        else if (!graph) e[ch] = Mul255(p, bright ? Mul255(k, (c * a) >> 8) : (c * a) >> 8);
        else if (!alphaForm) e[ch] = Mul255(p, (cm * g) >> 8);
        else e[ch] = Mul255(p, (cm * g * a) >> 16);
      } else {
        // In 32-bit, the parameter joins the shifted product instead of a separate Mul255. With
        // graph 255, p 255 and red 255: 255³ >> 16 = 253.
        if (!graph && !alphaForm) e[ch] = Mul255(p, cm);
        else if (!graph) e[ch] = (cm * a * p) >> 16;
        else if (!alphaForm) e[ch] = (cm * g * p) >> 16;
        else e[ch] = (cm * a * g * p) >> 24;
      }
    }
    const std::int64_t d[3] = {field(D, 0), field(D, 1), field(D, 2)};
    // Add mode. Each channel's carry feeds the lowest bit of the next channel up, so an overflow
    // below shows in the channel above.
    if (st.mode == 2) {
      // Per channel: blue adds and saturates; green and red add their upper
      // bits, their lowest bit is (e | d) & 1 or the carry from below.
      const std::int64_t bsum = e[2] + d[2];
      // A blue sum over the channel's largest value saturates. It also sets green's lowest bit.
      const bool blueCarry = bsum > L[2].max;
      out[2] = blueCarry ? L[2].max : bsum;
      const std::int64_t hg = (e[1] >> 1) + (d[1] >> 1);
      const std::int64_t lg = ((e[1] | d[1]) & 1) | (blueCarry ? 1 : 0);
      const bool greenCarry = hg > (L[1].max >> 1);
      // On a green carry, 32-bit saturates to 255, while 16-bit keeps the low bit: 62 or 63. For
      // green 32 + 32: hg = 32 > 31, lg = 0, giving 62. Red then gets 1 from the carry, which
      // yields Rgb16(1, 62, 0).
      out[1] = greenCarry ? (st.is32 ? 255 : 62 + lg) : 2 * hg + lg;
      const std::int64_t hr = (e[0] >> 1) + (d[0] >> 1);
      const std::int64_t lr = ((e[0] | d[0]) & 1) | (greenCarry ? 1 : 0);
      const bool redCarry = hr > (L[0].max >> 1);
      out[0] = redCarry ? L[0].max : 2 * hr + lr;
      // In 32-bit, a red carry sets the fourth byte to 1; otherwise the fourth byte becomes 0. Red
      // 128 + 128 therefore gives Xrgb(1, 255, 0, 0).
      fourth = st.is32 && redCarry ? 0x01000000u : 0u;
    } else {
      // Subtract mode. Each channel floors at 0. The lowest bit of a higher channel is 1 when the
      // channel below did not go negative.
      out[2] = d[2] >= e[2] ? d[2] - e[2] : 0;
      const std::int64_t u = (d[1] >> 1) - (e[1] >> 1);
      // Green's low bit follows blue only in 32-bit; 16-bit green always ends even. For 0x40s
      // taken from 0x808080: blue is 0x40, green is 2 × 0x20 + 1 = 0x41, and red is also 0x41.
      if (st.is32) out[1] = u >= 0 ? 2 * u + (d[2] >= e[2] ? 1 : 0) : 0;
      else out[1] = u >= 0 ? 2 * u : 0;
      const std::int64_t v = (d[0] >> 1) - (e[0] >> 1);
      // Red gets a low bit of 1 even when everything is zero. Black minus black in 16-bit
      // therefore gives Rgb16(1, 0, 0).
      out[0] = v >= 0 ? 2 * v + (u >= 0 ? 1 : 0) : 0;
      fourth = 0;
    }
  } else {
    // The remaining modes work channel by channel on the brightened source s and the destination
    // d.
    for (int ch = 0; ch < 3; ++ch) {
      const std::int64_t c = field(S, ch);
      const std::int64_t d = field(D, ch);
      // The channel width sets the multiply mode's shift, so a full channel times a full channel
      // stays within range.
      const int n = L[ch].bits;
      const std::int64_t k = brightByte(ch);
      std::int64_t s = bright ? Mul255(k, c) : c;
      switch (st.mode) {
        case 0:
          // Mode 0 blends s over d weighted by g / 256, a / 256 or g × a / 65536. For graph 255,
          // red 31 over 0: (31 × 255) >> 8 = 30.
          if (!graph && !alphaForm) out[ch] = s;
          else if (!alphaForm) out[ch] = Shr((s - d) * g + d * 256, 8);
          else if (!graph) out[ch] = Shr((s - d) * a + d * 256, 8);
          else out[ch] = Shr((s - d) * g * a + d * 65536, 16);
          break;
        case 1:
        // Mode 10 inverts the raw channel (max − c) first, and bright scales that inverse. It then
        // blends exactly as mode 1.
        case 10: {
          if (st.mode == 10) {
            const std::int64_t x = L[ch].max - c;
            s = bright ? Mul255(k, x) : x;
          }
          // In 16-bit without graph or alpha, the division truncates toward zero, so a negative
          // difference rounds up. For p 128, red 0 over 31: 31 + (−3968 / 255 = −15) = 16.
          if (!graph && !alphaForm) out[ch] = st.is32 ? Shr(d * 256 + (s - d) * p, 8) : d + (p * (s - d)) / 255;
          else if (!alphaForm) out[ch] = Shr(d * 65536 + (s - d) * g * p, 16);
          else if (!graph) out[ch] = Shr(d * 65536 + (s - d) * a * p, 16);
          else out[ch] = Shr((d << 24) + (s - d) * g * a * p, 24);
          break;
        }
        case 4:
          // Multiply mode. s × d is shifted down by the channel width, plus 8 bits per graph or
          // alpha factor. For 16-bit white over white: red (31 × 31) >> 5 = 30 and green (63 × 63)
          // >> 6 = 62, giving 0xF7DE.
          if (!graph && !alphaForm) out[ch] = (s * d) >> n;
          else if (!alphaForm) out[ch] = (s * g * d) >> (n + 8);
          else if (!graph) out[ch] = (s * a * d) >> (n + 8);
          else out[ch] = (s * g * a * d) >> (n + 16);
          break;
        case 11: {
          // Mode 11 blends from d toward the multiplied value m, by the parameter and any graph or
          // alpha factors.
          const std::int64_t m = (s * d) >> n;
          const std::int64_t kk = m - d;
          if (!graph && !alphaForm) out[ch] = st.is32 ? Shr(d * 256 + kk * p, 8) : d + (p * kk) / 255;
          else if (!alphaForm) out[ch] = Shr(d * 65536 + kk * p * g, 16);
          else if (!graph) {
            // This case is 16-bit green with alpha, no graph and no bright. It works at 11-bit
            // precision: both channels are ×32, and the shift of 21 undoes the scaling. For s 23,
            // d 2, p 200, a 255: mw = 23, so (64 × 65536 − 41 × 200 × 255) >> 21 = 1. The ordinary
            // form would give 0.
            if (!st.is32 && ch == 1 && !bright) {
              const std::int64_t e = d * 32;
              const std::int64_t mw = ((s * 32) * (d * 32)) >> 11;
              out[ch] = Shr(e * 65536 + (mw - e) * p * a, 21);
            } else {
              out[ch] = Shr(d * 65536 + kk * p * a, 16);
            }
          } else {
            out[ch] = Shr((d << 24) + kk * p * g * a, 24);
          }
          break;
        }
        // A mode the model does not know fails the test and leaves the destination pixel
        // unchanged.
        default: ADD_FAILURE() << "model has no mode " << st.mode; return D;
      }
    }
  }
  // Repacks the channels, checking that each one stayed within its field's range.
  std::uint32_t pixel = 0;
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_GE(out[ch], 0);
    EXPECT_LE(out[ch], L[ch].max);
    pixel |= static_cast<std::uint32_t>(out[ch]) << L[ch].shift;
  }
  return st.is32 ? (pixel | fourth) : pixel;
}

// ---- The sweep ------------------------------------------------------------------

enum class Geometry { kOneToOne, kOneToOneClipped, kStretchMirrored, kShrinkClipped };

// Names the geometry in failure messages.
const char* GeometryName(Geometry g) {
  switch (g) {
    case Geometry::kOneToOne: return "1:1";
    case Geometry::kOneToOneClipped: return "1:1 clipped";
    case Geometry::kStretchMirrored: return "stretched mirrored";
    case Geometry::kShrinkClipped: return "shrunk clipped";
  }
  return "?";
}

class SoftBlitModelTest : public SoftBlitFixture {
 protected:
  std::uint32_t seed_ = 2024;
  // A linear congruential stream with a fixed seed, so every run sweeps the same pixels. It
  // returns the state without its low 7 bits.
  std::uint32_t Next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 7;
  }
};

// The source is 9×5 and the destination 24×14, which leaves room for offset, stretched and shrunk
// placements inside the destination.
constexpr int kSrcW = 9;
constexpr int kSrcH = 5;
constexpr int kDstW = 24;
constexpr int kDstH = 14;

TEST_F(SoftBlitModelTest, EveryVariantMatchesTheModel) {
  // 37 is odd, so i × 37 + 11 modulo 256 maps each graph byte to a different factor. Reading the
  // wrong graph byte therefore shows in the result.
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>((i * 37 + 11) & 255);
  // Once 10 mismatches are reported, the pixel loops stop comparing for the remaining
  // combinations. The draws themselves still run.
  int failures = 0;
  for (bool is32 : {false, true}) {
    const int type = is32 ? MEMIMG_COLORTYPE_XRGB8 : MEMIMG_COLORTYPE_R5G6B5;
    const std::uint32_t colorMask = is32 ? 0xFFFFFFFFu : 0xFFFFu;
    for (Kind kind : {Kind::kPalette, Kind::kDirect, Kind::kAlpha}) {
      // The source: about a quarter of the pixels keyed (alpha 0), some alpha
      // 255, the rest random; run-length data built for the whole block.
      Image src;
      // The palette key is index 3. The 32-bit direct key has a nonzero fourth byte, so a key test
      // that ignored that byte would differ from the model.
      const std::uint32_t key = kind == Kind::kPalette ? 3u : (is32 ? 0x5A00FF00u : 0xF81Fu);
      MakeImage(src, kSrcW, kSrcH, type, kind, key, true);
      // Random palette entries. For 16-bit, only the low 16 bits are kept; SetPalette does nothing
      // on images without a palette.
      for (int e = 0; e < 256; ++e) src.SetPalette(e, is32 ? (Next() & 0xFFFFFF) : (Next() & 0xFFFF));
      for (int y = 0; y < kSrcH; ++y) {
        for (int x = 0; x < kSrcW; ++x) {
          const std::uint32_t r = Next();
          // pick is 0 for about a quarter of the pixels, giving the key or alpha 0. pick 1 gives
          // alpha 255, so both special alpha cases occur beside random alpha.
          const int pick = static_cast<int>(Next() % 4);
          std::uint32_t v;
          if (kind == Kind::kPalette) {
            v = pick == 0 ? key : (r & 0xFF);
          } else if (kind == Kind::kDirect) {
            v = pick == 0 ? key : (r & colorMask);
          } else {
            const std::uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : (r >> 9) & 0xFF;
            // Alpha sits in the fourth byte in 32-bit, and in bits 16–23 above the 16-bit colour.
            v = is32 ? ((r & 0xFFFFFF) | (a << 24)) : ((r & 0xFFFF) | (a << 16));
          }
          src.Set(x, y, v);
        }
      }
      // The run-length data is built after every pixel is set, so it describes the pixels the
      // model reads.
      ASSERT_EQ(BuildMemImgRunLengthData(src.get()), 0);
      Image graph;
      MakeGraph(graph, kSrcW, kSrcH);
      for (int y = 0; y < kSrcH; ++y)
        for (int x = 0; x < kSrcW; ++x) graph.Set(x, y, Next() & 0xFF);
      std::vector<std::uint32_t> background(kDstW * kDstH);
      for (std::uint32_t& v : background) v = Next() & colorMask;
      // A random fourth byte in the background separates the paths that keep, clear or set it.
      if (is32) {
        for (std::uint32_t& v : background) v ^= (Next() << 24);
      }

      for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
        // The parameters cover the edges the blit treats specially: 0 and 255, plus the values
        // next to them.
        for (int param : {0, 1, 128, 254, 255}) {
          for (std::uint32_t bright : {0xFFFFFFFFu, 0x00C08040u}) {
            for (bool withGraph : {false, true}) {
              for (int trans : {0, 1}) {
                for (Geometry geometry : {Geometry::kOneToOne, Geometry::kOneToOneClipped,
                                          Geometry::kStretchMirrored, Geometry::kShrinkClipped}) {
                  Image dst;
                  // Each combination draws into a fresh destination filled with the same
                  // background, so the model can start from `background`.
                  MakeImage(dst, kDstW, kDstH, type, Kind::kDirect);
                  for (int y = 0; y < kDstH; ++y)
                    for (int x = 0; x < kDstW; ++x) dst.Set(x, y, background[y * kDstW + x]);
                  SetSoftDrawBlendMode(mode, param);
                  SetSoftDrawBright(bright);
                  BaseImageRect clip{0, 0, kDstW, kDstH};
                  // Destination rectangle as passed (may be mirrored).
                  BaseImageRect rect{};
                  switch (geometry) {
                    case Geometry::kOneToOne: rect = {4, 3, 4 + kSrcW, 3 + kSrcH}; break;
                    case Geometry::kOneToOneClipped:
                      rect = {4, 3, 4 + kSrcW, 3 + kSrcH};
                      // The clip removes destination columns 4 and 5 and rows 6 and 7 of the 9×5
                      // placement at (4, 3).
                      clip = {6, 0, kDstW, 6};
                      break;
                    // Left is greater than right and top greater than bottom, so the 9×5 source is
                    // stretched over 22×13 and mirrored on both axes.
                    case Geometry::kStretchMirrored: rect = {1 + 22, 13, 1, 0}; break;
                    case Geometry::kShrinkClipped:
                      // The source shrinks into 6×3, and the clip keeps only columns 3–6 and rows
                      // 2–3 of that placement.
                      rect = {2, 2, 8, 5};
                      clip = {3, 0, 7, 4};
                      break;
                  }
                  SetClip(clip.left, clip.top, clip.right, clip.bottom);
                  const MEMIMG* g = withGraph ? graph.get() : nullptr;
                  if (geometry == Geometry::kOneToOne || geometry == Geometry::kOneToOneClipped) {
                    SoftDrawImage(dst.get(), src.get(), rect.left, rect.top, trans, g);
                  } else {
                    SoftDrawScaledImage(dst.get(), src.get(), &rect, trans, g);
                  }

                  // The model, pixel by pixel.
                  const bool mx = rect.left > rect.right, my = rect.top > rect.bottom;
                  const int L = mx ? rect.right : rect.left, R = mx ? rect.left : rect.right;
                  const int T = my ? rect.bottom : rect.top, B = my ? rect.top : rect.bottom;
                  // The step is the destination size in 16.16 per source pixel. When stretched
                  // mirrored it is 22 × 65536 / 9 = 160199, and destination column 21 takes source
                  // column 21 × 65536 / 160199 = 8. In 1:1 the step is 65536, so sx = x − L.
                  const std::uint32_t stepX = static_cast<std::uint32_t>(R - L) * 65536u / kSrcW;
                  const std::uint32_t stepY = static_cast<std::uint32_t>(B - T) * 65536u / kSrcH;
                  int effectiveMode = mode;
                  bool drawsNothing = false;
                  // Mode 1 at parameter 255 is expected to act as mode 0. Modes 1, 2 and 3 at
                  // parameter 0 are expected to leave the destination untouched.
                  if (mode == 1 && param == 255) effectiveMode = 0;
                  if ((mode == 1 || mode == 2 || mode == 3) && param == 0) drawsNothing = true;
                  const ModelSetup st{is32, effectiveMode, param, bright};
                  for (int y = 0; y < kDstH && failures < 10; ++y) {
                    for (int x = 0; x < kDstW && failures < 10; ++x) {
                      std::uint32_t want = background[y * kDstW + x];
                      const bool inside = x >= L && x < R && y >= T && y < B && x >= clip.left &&
                                          x < clip.right && y >= clip.top && y < clip.bottom;
                      if (inside && !drawsNothing) {
                        int sx = static_cast<int>(static_cast<std::uint32_t>(x - L) * 65536u / stepX);
                        int sy = static_cast<int>(static_cast<std::uint32_t>(y - T) * 65536u / stepY);
                        // Mirroring flips the source index chosen for a destination position; the
                        // mapping itself stays the same.
                        if (mx) sx = kSrcW - 1 - sx;
                        if (my) sy = kSrcH - 1 - sy;
                        const std::uint32_t element = src.Get(sx, sy);
                        const std::int64_t gf =
                            withGraph ? SoftDrawState.blendGraphTable[graph.Get(sx, sy)] : 0;
                        bool skip = false, alphaForm = false;
                        std::int64_t a = 0;
                        std::uint32_t S = element;
                        if (kind == Kind::kPalette) {
                          // A palette source is keyed by its index. Its colour is the entry's
                          // bytes read low byte first: 4 bytes per entry in 32-bit, 2 in 16-bit.
                          skip = trans && element == key;
                          const std::uint8_t* pal = static_cast<const std::uint8_t*>(src.block()->palette);
                          S = is32 ? (pal[element * 4] | pal[element * 4 + 1] << 8 | pal[element * 4 + 2] << 16 |
                                      static_cast<std::uint32_t>(pal[element * 4 + 3]) << 24)
                                   : static_cast<std::uint32_t>(pal[element * 2] | pal[element * 2 + 1] << 8);
                        } else if (kind == Kind::kDirect) {
                          // A direct source is keyed by the whole element, fourth byte included.
                          skip = trans && element == key;
                        } else {
                          a = is32 ? element >> 24 : (element >> 16) & 0xFF;
                          S = is32 ? element : element & 0xFFFF;
                          // With trans on, alpha 0 is skipped and alpha 255 takes the plain form.
                          // With trans off, every pixel takes the alpha form, so alpha 255 still
                          // scales. In mode 0, 32-bit red 255 over 0 gives (255 × 255) >> 8 = 254.
                          if (trans) {
                            skip = a == 0;
                            alphaForm = a != 255;
                          } else {
                            alphaForm = true;
                          }
                        }
                        // A skipped pixel keeps its background value.
                        if (!skip) want = ModelBlend(st, S, alphaForm, a, withGraph, gf, want);
                      }
                      const std::uint32_t got = dst.Get(x, y);
                      if (got != want) {
                        ++failures;
                        ADD_FAILURE() << std::hex << (is32 ? "32-bit " : "16-bit ") << KindName(kind) << " mode "
                                      << std::dec << mode << " param " << param << std::hex << " bright 0x"
                                      << bright << (withGraph ? " graph" : "") << " trans " << trans << " "
                                      << GeometryName(geometry) << " at " << std::dec << x << "," << y
                                      << std::hex << ": got 0x" << got << " want 0x" << want;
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
  }
}

}  // namespace
