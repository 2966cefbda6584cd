// The graph filters' vector row loops, written once over an instruction-set
// table `O` and compiled once per instruction set: each MdGraphFilter<Set>.cpp
// includes this file inside its target region, after its own includes (it
// includes nothing itself), and hands out the instantiated row functions.
//
// Lanes are 16 bits, one channel of one pixel each; a step takes O::kPixels
// pixels. Every formula is the scalar loop's, in lanes wide enough for it:
//   - n / d (n < 2^24, d < 2^24) is the truncated single-precision quotient:
//     division rounds correctly, and a quotient that is not an integer lies at
//     least 1 / d from the next one, more than its rounding error n / d 2^-24;
//   - x >> 8 of a 17-bit signed product is assembled from the product's low
//     and high 16-bit halves;
//   - unsigned products below 2^16 shift logically.
//
// O provides: V, kPixels, Zero, Set16, Set32, LoadPixels, StorePixels, Add16,
// Sub16, Add32, MulLo16, MulHi16, MulHi16u, MaddPairs16, Srli16<n>, Slli16<n>,
// Srai16<n>, Srli32<n>, Slli32<n>, Srai32<n>, Min16, Max16, CmpEq16, CmpGt16,
// And, Or, AndNot, Xor, Select, SubsU16, Pack32To16, Unpack16Lo, Unpack16Hi,
// Quotient32, and kShuffledChannels (with it its own Split and Join).

namespace MdLib {
namespace {

template <class O>
struct FilterVec {
  using V = typename O::V;

  // mask ? a : b, lane by lane (masks all ones or all zeros).
  static MD_SOFT_PIXEL V Select(V mask, V a, V b) { return O::Select(mask, a, b); }

  // A pixel pair's channels in 16-bit lanes (lo and hi hold kPixels / 2
  // pixels each as 32-bit lanes).
  struct Channels {
    V b, g, r;
  };
  static MD_SOFT_PIXEL Channels Split(V lo, V hi) {
    const V byte = O::Set32(0xFF);
    Channels c;
    c.b = O::Pack32To16(O::And(lo, byte), O::And(hi, byte));
    c.g = O::Pack32To16(O::And(O::template Srli32<8>(lo), byte), O::And(O::template Srli32<8>(hi), byte));
    c.r = O::Pack32To16(O::And(O::template Srli32<16>(lo), byte), O::And(O::template Srli32<16>(hi), byte));
    return c;
  }
  // Channels 0..255 back into pixels, each keeping its source alpha.
  static MD_SOFT_PIXEL void Join(V b, V g, V r, V lo, V hi, V& outLo, V& outHi) {
    const V alpha = O::Set32(static_cast<int>(0xFF000000u));
    const V z = O::Zero();
    outLo = O::Or(O::Or(O::Unpack16Lo(b, z), O::template Slli32<8>(O::Unpack16Lo(g, z))),
                  O::Or(O::template Slli32<16>(O::Unpack16Lo(r, z)), O::And(lo, alpha)));
    outHi = O::Or(O::Or(O::Unpack16Hi(b, z), O::template Slli32<8>(O::Unpack16Hi(g, z))),
                  O::Or(O::template Slli32<16>(O::Unpack16Hi(r, z)), O::And(hi, alpha)));
  }

  // The channels of kPixels pixels in whatever lane order the instruction
  // set deinterleaves fastest (O::kShuffledChannels: O's own Split and
  // Join), `keep` what Join needs to restore the pixels' alpha. Only
  // lane-wise arithmetic may come between the two.
  struct Unpacked {
    Channels c;
    V keepLo, keepHi;
  };
  static MD_SOFT_PIXEL Unpacked Unpack(V lo, V hi) {
    Unpacked u;
    if constexpr (O::kShuffledChannels) {
      O::Split(lo, hi, u.c.b, u.c.g, u.c.r, u.keepLo, u.keepHi);
    } else {
      u.c = Split(lo, hi);
      u.keepLo = lo;
      u.keepHi = hi;
    }
    return u;
  }
  static MD_SOFT_PIXEL void Repack(V b, V g, V r, const Unpacked& u, V& outLo, V& outHi) {
    if constexpr (O::kShuffledChannels) {
      O::Join(b, g, r, u.keepLo, u.keepHi, outLo, outHi);
    } else {
      Join(b, g, r, u.keepLo, u.keepHi, outLo, outHi);
    }
  }

  // floor(n / d) for 0 <= n < 2^16 (unsigned lanes) and 1 <= d < 2^15.
  static MD_SOFT_PIXEL V Divide(V n, V d) {
    const V z = O::Zero();
    return O::Pack32To16(O::Quotient32(O::Unpack16Lo(n, z), O::Unpack16Lo(d, z)),
                         O::Quotient32(O::Unpack16Hi(n, z), O::Unpack16Hi(d, z)));
  }

  // (a x b) >> 8 for signed 16-bit a, b whose product's shifted value fits
  // in 16 bits.
  static MD_SOFT_PIXEL V MulShift8(V a, V b) {
    return O::Or(O::template Slli16<8>(O::MulHi16(a, b)), O::template Srli16<8>(O::MulLo16(a, b)));
  }

  // max, min, lightness (max + min) >> 1 and the saturation in 1/256.
  struct Measure {
    V max, min, lightness, saturation, delta;
  };
  static MD_SOFT_PIXEL Measure Measured(const Channels& c) {
    Measure m;
    m.max = O::Max16(c.r, O::Max16(c.g, c.b));
    m.min = O::Min16(c.r, O::Min16(c.g, c.b));
    const V sum = O::Add16(m.max, m.min);
    m.lightness = O::template Srli16<1>(sum);
    m.delta = O::Sub16(m.max, m.min);
    // Lightness 128 or less: max + min; above: 512 - max - min. A grey of 0
    // divides 0 by 1.
    const V dark = O::CmpGt16(O::Set16(129), m.lightness);
    V divisor = Select(dark, sum, O::Sub16(O::Set16(512), sum));
    divisor = O::Max16(divisor, O::Set16(1));
    m.saturation = Divide(O::template Slli16<8>(m.delta), divisor);
    return m;
  }

  // How far each channel stands below the largest, in 1/256 of the spread:
  // 0 for the largest, 256 for the smallest, a quotient for the one between.
  static MD_SOFT_PIXEL Channels Distances(const Channels& c, const Measure& m) {
    const V middle = O::Sub16(O::Sub16(O::Add16(c.r, O::Add16(c.g, c.b)), m.max), m.min);
    const V spread = O::Max16(m.delta, O::Set16(1));
    const V between = Divide(O::template Slli16<8>(O::Sub16(m.max, middle)), spread);
    const V full = O::Set16(256);
    auto one = [&](V v) {
      return Select(O::CmpEq16(v, m.max), O::Zero(), Select(O::CmpEq16(v, m.min), full, between));
    };
    return Channels{one(c.b), one(c.g), one(c.r)};
  }

  // The channel of a pure colour p (0..256) desaturated by s (0..256) and
  // given lightness l (0..255), clamped to 255.
  static MD_SOFT_PIXEL V Finish(V p, V s, V l) {
    const V q = O::Add16(p, MulShift8(O::Sub16(O::Set16(128), p), O::Sub16(O::Set16(256), s)));
    const V dark = O::template Srli16<7>(O::MulLo16(l, q));
    const V light = O::Add16(
        q, O::template Srli16<8>(O::MulLo16(O::Sub16(O::Set16(255), q),
                                            O::template Slli16<1>(O::Sub16(l, O::Set16(128))))));
    return O::Min16(Select(O::CmpGt16(l, O::Set16(128)), light, dark), O::Set16(255));
  }

  // ---- hue, saturation and brightness ----

  // kBrighten: 0 leaves the channels, 1 moves them towards white, -1 towards
  // black.
  template <bool kSetHue, int kBrighten>
  static int HsbRow(const HsbRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count) {
    // v + (255 - v) x l >> 8 brightening, v x (l + 256) >> 8 darkening;
    // beyond +-256 the result is 255 or 0 either way.
    const int lp = params.brightness > 256 ? 256 : params.brightness;
    const int ln = (params.brightness < -256 ? -256 : params.brightness) + 256;
    const V raise = O::Set16(lp);
    const V keep = O::Set16(ln);
    const V c128 = O::Set16(128);
    const V c255 = O::Set16(255);
    const V factor = O::Set16(params.factor);
    const V offset = O::Set16(params.hueOffset);
    const V circle = O::Set16(1536);
    int x = 0;
    for (; x + O::kPixels <= count; x += O::kPixels) {
      const std::uint8_t* sp = s + static_cast<std::ptrdiff_t>(x) * 4;
      const V lo = O::LoadPixels(sp);
      const V hi = O::LoadPixels(sp + O::kPixels * 2);
      const Unpacked u = Unpack(lo, hi);
      Channels c = u.c;
      if (kBrighten > 0) {
        auto shift = [&](V v) { return O::Add16(v, O::template Srli16<8>(O::MulLo16(O::Sub16(c255, v), raise))); };
        c = Channels{shift(c.b), shift(c.g), shift(c.r)};
      } else if (kBrighten < 0) {
        auto shift = [&](V v) { return O::template Srli16<8>(O::MulLo16(v, keep)); };
        c = Channels{shift(c.b), shift(c.g), shift(c.r)};
      }
      const Measure m = Measured(c);
      V h = offset;
      if (!kSetHue) {
        // The pixel's own hue from the middle channel's distance below the
        // largest (dm, 0..256): the largest channel (red first, then green)
        // and which of the other two is larger pick a sixth's start and the
        // direction dm runs in. A grey's hue is never seen: its saturation
        // is 0, which makes every channel of the pure colour 128.
        const V middle = O::Sub16(O::Sub16(O::Add16(c.r, O::Add16(c.g, c.b)), m.max), m.min);
        const V dm = Divide(O::template Slli16<8>(O::Sub16(m.max, middle)), O::Max16(m.delta, O::Set16(1)));
        const V rMax = O::CmpEq16(c.r, m.max);
        const V gMax = O::AndNot(rMax, O::CmpEq16(c.g, m.max));
        const V rgMax = O::Or(rMax, gMax);
        // Red largest: green >= blue; green largest: red >= blue; blue
        // largest: red >= green.
        const V first = Select(rMax, c.g, c.r);
        const V second = Select(rgMax, c.b, c.g);
        const V below = O::CmpGt16(second, first);  // the test fails
        // Starts: red 256 or 1280, green 256 or 768, blue 1280 or 768; dm
        // counts down where the test holds for red or blue, or fails for
        // green.
        const V start = Select(below, Select(rMax, O::Set16(1280), O::Set16(768)),
                               Select(rgMax, O::Set16(256), O::Set16(1280)));
        const V down = O::Xor(O::Xor(below, O::Set16(-1)), gMax);
        const V own = O::Add16(start, O::Sub16(O::Xor(dm, down), down));
        h = O::Add16(own, offset);
        h = O::Add16(h, O::And(O::CmpGt16(O::Zero(), h), circle));
        h = O::Sub16(h, O::And(O::CmpGt16(h, O::Set16(1535)), circle));
      }
      // (factor x S) >> 8 from the 32-bit product's halves, at most 256.
      V sat = O::Or(O::template Slli16<8>(O::MulHi16u(factor, m.saturation)),
                    O::template Srli16<8>(O::MulLo16(factor, m.saturation)));
      sat = O::Min16(sat, O::Set16(256));
      // The pure colour of hue h: trapezoids over the six sixths.
      const V zero = O::Zero();
      const V pr = O::Min16(O::Max16(O::Max16(O::Sub16(O::Set16(511), h), O::Sub16(h, O::Set16(1024))), zero), c255);
      const V pg = O::Min16(O::Max16(O::Min16(h, O::Sub16(O::Set16(1023), h)), zero), c255);
      const V pb =
          O::Min16(O::Max16(O::Min16(O::Sub16(h, O::Set16(512)), O::Sub16(O::Set16(1535), h)), zero), c255);
      // Desaturated: q = p + ((128 - p)(256 - s) >> 8) = 128 + ((p - 128) s >> 8)
      // (p <= 255, so the product fits). Lightness l: (2 l q) >> 8 up to
      // 128, q + ((255 - q)(2 l - 256) >> 8) above, both (q A + B) >> 8 with
      // A and B of the pixel, the numerator below 2^16.
      const V dark = O::CmpGt16(O::Set16(129), m.lightness);
      const V twoL = O::Add16(m.lightness, m.lightness);
      const V k = O::Sub16(twoL, O::Set16(256));
      const V scaleA = Select(dark, twoL, O::Sub16(O::Set16(512), twoL));
      const V addB = O::AndNot(dark, O::Sub16(O::template Slli16<8>(k), k));
      auto finish = [&](V p) {
        const V q = O::Add16(c128, O::template Srai16<8>(O::MulLo16(O::Sub16(p, c128), sat)));
        return O::template Srli16<8>(O::Add16(O::MulLo16(q, scaleA), addB));
      };
      V outLo, outHi;
      Repack(finish(pb), finish(pg), finish(pr), u, outLo, outHi);
      std::uint8_t* dp = d + static_cast<std::ptrdiff_t>(x) * 4;
      O::StorePixels(dp, outLo);
      O::StorePixels(dp + O::kPixels * 2, outHi);
    }
    return x;
  }

  template <bool kSetHue>
  static int HsbRowOf(const HsbRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count) {
    if (params.brightness > 0) return HsbRow<kSetHue, 1>(params, s, d, count);
    if (params.brightness < 0) return HsbRow<kSetHue, -1>(params, s, d, count);
    return HsbRow<kSetHue, 0>(params, s, d, count);
  }

  static int HsbRowAny(const HsbRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count) {
    return params.setHue ? HsbRowOf<true>(params, s, d, count) : HsbRowOf<false>(params, s, d, count);
  }

  // ---- brightness scale ----

  static int BrightScaleRow(const BrightScaleRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count) {
    // ((L - minimum) x scale) >> 12 with scale = high x 4096 + low:
    // k x high + (k x low x 16) >> 16, clamped to 0..255.
    const V minimum = O::Set16(params.minimum);
    const V high = O::Set16(params.scale >> 12);
    const V low16 = O::Set16((params.scale & 4095) << 4);
    const V c255 = O::Set16(255);
    int x = 0;
    for (; x + O::kPixels <= count; x += O::kPixels) {
      const std::uint8_t* sp = s + static_cast<std::ptrdiff_t>(x) * 4;
      const V lo = O::LoadPixels(sp);
      const V hi = O::LoadPixels(sp + O::kPixels * 2);
      const Unpacked u = Unpack(lo, hi);
      const Channels& c = u.c;
      const Measure m = Measured(c);
      const V k = O::Max16(O::Sub16(m.lightness, minimum), O::Zero());
      V l = O::Add16(O::MulLo16(k, high), O::MulHi16u(k, low16));
      l = O::Sub16(l, O::SubsU16(l, c255));
      // The pure colour: 255 in the largest channel (red first, then green),
      // and the difference of the other two channels' distances in the one
      // the sign of that difference names; a grey is black.
      const Channels dist = Distances(c, m);
      const V zero = O::Zero();
      const V rMax = O::CmpEq16(c.r, m.max);
      const V gMax = O::AndNot(rMax, O::CmpEq16(c.g, m.max));
      const V bMax = O::AndNot(O::Or(rMax, gMax), O::Set16(-1));
      const V grey = O::CmpEq16(m.delta, zero);
      // Red largest: bd - gd > 0 gives green, otherwise blue gets gd - bd.
      const V bg = O::Sub16(dist.b, dist.g);
      const V rb = O::Sub16(dist.r, dist.b);
      const V gr = O::Sub16(dist.g, dist.r);
      const V bgPos = O::CmpGt16(bg, zero);
      const V rbPos = O::CmpGt16(rb, zero);
      const V grPos = O::CmpGt16(gr, zero);
      V pr = O::And(rMax, c255);
      V pg = O::And(gMax, c255);
      V pb = O::And(bMax, c255);
      pg = O::Or(pg, O::And(O::And(rMax, bgPos), bg));
      pb = O::Or(pb, O::AndNot(bgPos, O::And(rMax, O::Sub16(zero, bg))));
      pb = O::Or(pb, O::And(O::And(gMax, rbPos), rb));
      pr = O::Or(pr, O::AndNot(rbPos, O::And(gMax, O::Sub16(zero, rb))));
      pr = O::Or(pr, O::And(O::And(bMax, grPos), gr));
      pg = O::Or(pg, O::AndNot(grPos, O::And(bMax, O::Sub16(zero, gr))));
      pr = O::AndNot(grey, pr);
      pg = O::AndNot(grey, pg);
      pb = O::AndNot(grey, pb);
      V outLo, outHi;
      Repack(Finish(pb, m.saturation, l), Finish(pg, m.saturation, l), Finish(pr, m.saturation, l), u, outLo, outHi);
      std::uint8_t* dp = d + static_cast<std::ptrdiff_t>(x) * 4;
      O::StorePixels(dp, outLo);
      O::StorePixels(dp + O::kPixels * 2, outHi);
    }
    return x;
  }

  // ---- mono ----

  static int MonoRow(const MonoRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count) {
    // Y = 466 B + 1224 R + 2404 G: the pixel's B, R halves and its G (beside
    // the alpha, weighted 0) as pairs of 16-bit products.
    const V blueRed = O::Set32(static_cast<int>((1224u << 16) | 466u));
    const V greenOnly = O::Set32(2404);
    const V halves = O::Set32(0x00FF00FF);
    const V blue = O::Set32(params.blueOffset);
    const V green = O::Set32(params.greenOffset);
    const V red = O::Set32(params.redOffset);
    const V zero = O::Zero();
    const V c255 = O::Set16(255);
    auto luma = [&](V p) {
      return O::Add32(O::MaddPairs16(O::And(p, halves), blueRed),
                      O::MaddPairs16(O::And(O::template Srli32<8>(p), halves), greenOnly));
    };
    // (Y + offset) >> 12 in 16-bit lanes, clamped to 0..255.
    auto channel = [&](V yLo, V yHi, V offset) {
      const V v = O::Pack32To16(O::template Srai32<12>(O::Add32(yLo, offset)),
                                O::template Srai32<12>(O::Add32(yHi, offset)));
      return O::Min16(O::Max16(v, zero), c255);
    };
    int x = 0;
    for (; x + O::kPixels <= count; x += O::kPixels) {
      const std::uint8_t* sp = s + static_cast<std::ptrdiff_t>(x) * 4;
      const V lo = O::LoadPixels(sp);
      const V hi = O::LoadPixels(sp + O::kPixels * 2);
      const V yLo = luma(lo);
      const V yHi = luma(hi);
      V outLo, outHi;
      Join(channel(yLo, yHi, blue), channel(yLo, yHi, green), channel(yLo, yHi, red), lo, hi, outLo, outHi);
      std::uint8_t* dp = d + static_cast<std::ptrdiff_t>(x) * 4;
      O::StorePixels(dp, outLo);
      O::StorePixels(dp + O::kPixels * 2, outHi);
    }
    return x;
  }
};

}  // namespace
}  // namespace MdLib
