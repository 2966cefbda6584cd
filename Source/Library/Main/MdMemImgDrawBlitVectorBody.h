// The vector span loops of the image blits, written once over an
// instruction-set table `O` and compiled once per instruction set: each
// MdMemImgDrawBlit<Set>.h includes this file after its own includes (it
// includes nothing itself, so that no shared inline function is compiled for
// a wider instruction set than the program's baseline) and inside its target
// region; the files that include that header instantiate the loops of one
// destination format and source kind each (VecPickMode).
//
// Lanes are 32 bits, one pixel each; a pixel's channels are unpacked into one
// vector per channel and every formula is that of the scalar kernel in
// MdMemImgPixelMath.h, with these exact replacements:
//   multiplyTable[k][c]  = (x + 1 + (x >> 8)) >> 8 with x = k * c (x <= 65025)
//   signedScaleTable row p at k = sign(k) * multiplyTable[p][|k|]
// and products worked in 16-bit halves where both factors are below 2^16, in
// full 32-bit lanes otherwise; the weighted mixes use the numerator
// (d << shift) + (s - d) * w, whose true value lies in [0, 2^32) and so comes
// out exact in wrapping 32-bit arithmetic.
//
// O provides: V, kLanes, Zero, Set1, Load32, Load16, Load8, Store32, Store16,
// Add, Sub, And, Or, Xor, Slli<n>, Srli<n>, Srai<n>, Add16, Sub16, Srai16<n>,
// Srli16<n>, MulLo16, MulHi16u, Mul32, CmpEq, CmpEq16, CmpGt, LaneIndex, Mask, kAllMask,
// LookupBytes, Gather32, Gather16.

namespace MdLib {
namespace {

template <class O>
struct VecRgb {
  typename O::V r, g, b;
};

// The call's constants, as vectors.
template <class O>
struct VecConsts {
  using V = typename O::V;
  V p;        // blendParam
  V pInv;     // 256 - blendParam
  V brightR, brightG, brightB;
  // 32-bit pairs (below): p, 256 - p and the bright bytes in both halves.
  V p2, pInv2, brightLo2, brightHi2;
  // The weights of a `hi` pair (green, fourth byte): green's p and 256 - p,
  // the fourth byte's 0 and 256, which gives the destination's byte back.
  V pHi2, pInvHi2;
  V key;
  V ones;
  // p = 255: multiplyTable row 255 is the identity (255 * c / 255 = c).
  bool fullParam;
  const SoftVectorSpanParams* sp;
};

template <class O>
struct VecMath {
  using V = typename O::V;

  // a * b for a, b below 2^16 (the products of the 16-bit halves; the upper
  // halves are zero).
  static MD_SOFT_PIXEL V Mul16x16(V a, V b) {
    return O::Or(O::MulLo16(a, b), O::template Slli<16>(O::MulHi16u(a, b)));
  }
  // multiplyTable[k][c] for k, c in 0..255.
  static MD_SOFT_PIXEL V MulTab(V k, V c) {
    const V x = O::MulLo16(k, c);
    return O::template Srli<8>(O::Add(O::Add(x, O::Set1(1)), O::template Srli<8>(x)));
  }
  // (d * (256 - w) + s * w) >> 8, w in 0..255; wInv = 256 - w.
  static MD_SOFT_PIXEL V Lerp8(V s, V d, V w, V wInv) {
    return O::template Srli<8>(O::Add(O::MulLo16(d, wInv), O::MulLo16(s, w)));
  }
  static MD_SOFT_PIXEL V Lerp8(V s, V d, V w) { return Lerp8(s, d, w, O::Sub(O::Set1(256), w)); }
  // (d * 65536 + (s - d) * w) >> 16, w below 65536.
  static MD_SOFT_PIXEL V Lerp16(V s, V d, V w) {
    return O::template Srli<16>(Lerp16Numerator(s, d, w));
  }
  static MD_SOFT_PIXEL V Lerp16Numerator(V s, V d, V w) {
    return O::Add(O::template Slli<16>(d), O::Sub(Mul16x16(s, w), Mul16x16(d, w)));
  }
  // (d * 2^24 + (s - d) * w) >> 24, w below 2^24.
  static MD_SOFT_PIXEL V Lerp24(V s, V d, V w) {
    return O::template Srli<24>(O::Add(O::template Slli<24>(d), O::Mul32(O::Sub(s, d), w)));
  }
  // d + signedScaleTable[p][s - d].
  static MD_SOFT_PIXEL V ScaleStep(V p, V s, V d) {
    const V k = O::Sub(s, d);
    const V sign = O::template Srai<31>(k);
    const V magnitude = O::Sub(O::Xor(k, sign), sign);
    const V q = MulTab(p, magnitude);
    return O::Add(d, O::Sub(O::Xor(q, sign), sign));
  }
  static MD_SOFT_PIXEL V Select(V mask, V a, V b) { return O::Or(O::And(mask, a), O::AndNot(mask, b)); }
};

// ---- Formats ---------------------------------------------------------------------

template <class O, class F>
struct VecFormat;

template <class O>
struct VecFormat<O, SoftPixel16> {
  using V = typename O::V;
  static constexpr int kBytes = 2;
  static constexpr int kRedBits = 5, kGreenBits = 6, kBlueBits = 5;
  static MD_SOFT_PIXEL V Load(const std::uint8_t* p) { return O::Load16(p); }
  static MD_SOFT_PIXEL void Store(std::uint8_t* p, V v) { O::Store16(p, v); }
  static MD_SOFT_PIXEL VecRgb<O> Unpack(V v) {
    return VecRgb<O>{O::And(O::template Srli<11>(v), O::Set1(31)), O::And(O::template Srli<5>(v), O::Set1(63)),
                     O::And(v, O::Set1(31))};
  }
  static MD_SOFT_PIXEL V Pack(const VecRgb<O>& c) {
    return O::Or(O::Or(O::template Slli<11>(c.r), O::template Slli<5>(c.g)), c.b);
  }
  // The colour bits written over a destination pixel: the whole 16 bits.
  static MD_SOFT_PIXEL V StoreColor(V, const VecRgb<O>& c) { return Pack(c); }
};

template <class O>
struct VecFormat<O, SoftPixel32> {
  using V = typename O::V;
  static constexpr int kBytes = 4;
  static constexpr int kRedBits = 8, kGreenBits = 8, kBlueBits = 8;
  static MD_SOFT_PIXEL V Load(const std::uint8_t* p) { return O::Load32(p); }
  static MD_SOFT_PIXEL void Store(std::uint8_t* p, V v) { O::Store32(p, v); }
  static MD_SOFT_PIXEL VecRgb<O> Unpack(V v) {
    const V m = O::Set1(255);
    return VecRgb<O>{O::And(O::template Srli<16>(v), m), O::And(O::template Srli<8>(v), m), O::And(v, m)};
  }
  static MD_SOFT_PIXEL V Pack(const VecRgb<O>& c) {
    return O::Or(O::Or(O::template Slli<16>(c.r), O::template Slli<8>(c.g)), c.b);
  }
  // The destination keeps its fourth byte.
  static MD_SOFT_PIXEL V StoreColor(V dst, const VecRgb<O>& c) {
    return O::Or(O::And(dst, O::Set1(0xFF000000u)), Pack(c));
  }
};

template <class O, class F>
MD_SOFT_PIXEL VecRgb<O> VecModulate(const VecConsts<O>& k, const VecRgb<O>& c) {
  using M = VecMath<O>;
  return VecRgb<O>{M::MulTab(k.brightR, c.r), M::MulTab(k.brightG, c.g), M::MulTab(k.brightB, c.b)};
}

// 32-bit pixels as channel pairs: `lo` holds blue and red, `hi` green and the
// fourth byte, each in a 16-bit half of the lane. Where every intermediate of
// a formula stays below 2^16 (the forms shifted by 8), the three channels are
// worked at once this way; the fourth byte's half is computed and dropped.
template <class O>
struct VecPairs {
  using V = typename O::V;
  V lo, hi;
  static MD_SOFT_PIXEL VecPairs Split(V v) {
    const V m = O::Set1(0x00FF00FFu);
    return VecPairs{O::And(v, m), O::template Srli16<8>(v)};
  }
  // Channel values (below 256) back into a pixel.
  MD_SOFT_PIXEL V Join() const { return O::Or(lo, O::template Slli<8>(hi)); }
  // x >> 8 of each half, as channel values.
  // (A 16-bit shift: each half's upper byte lands in its lower one, zeros above.)
  static MD_SOFT_PIXEL V High(V x) { return O::template Srli16<8>(x); }
  // multiplyTable[k][c] in each half.
  static MD_SOFT_PIXEL V MulTab(V k, V c) {
    const V x = O::MulLo16(k, c);
    return High(O::Add(O::Add(x, O::Set1(0x00010001u)), High(x)));
  }
  MD_SOFT_PIXEL VecPairs Modulate(const VecConsts<O>& k) const {
    return VecPairs{MulTab(k.brightLo2, lo), MulTab(k.brightHi2, hi)};
  }
  // d * (256 - w) + s * w in each half (w and wInv in both halves), 8.8.
  static MD_SOFT_PIXEL VecPairs Lerp8(const VecPairs& s, const VecPairs& d, V w, V wInv) {
    return VecPairs{O::Add(O::MulLo16(d.lo, wInv), O::MulLo16(s.lo, w)),
                    O::Add(O::MulLo16(d.hi, wInv), O::MulLo16(s.hi, w))};
  }
  // Lerp8 by the call's p, the result's channels (x >> 8) over the
  // destination's fourth byte, which the weights of the hi pair keep.
  static MD_SOFT_PIXEL V Lerp8KeepFourth(const VecConsts<O>& k, const VecPairs& s, const VecPairs& d) {
    const V lo = O::Add(O::MulLo16(d.lo, k.pInv2), O::MulLo16(s.lo, k.p2));
    const V hi = O::Add(O::MulLo16(d.hi, k.pInvHi2), O::MulLo16(s.hi, k.pHi2));
    return O::Or(O::template Srli16<8>(lo), O::And(hi, O::Set1(0xFF00FF00u)));
  }
  // (d * 65536 + (s - d) * w) >> 16 in each half, w below 2^16 in both
  // halves: d + floor(t * w / 65536) with t = s - d, whose high half is the
  // unsigned one of t's 16 bits less w where t is negative. Channel values.
  static MD_SOFT_PIXEL VecPairs Lerp16(const VecPairs& s, const VecPairs& d, V w) {
    return VecPairs{Lerp16Half(s.lo, d.lo, w), Lerp16Half(s.hi, d.hi, w)};
  }
  static MD_SOFT_PIXEL V Lerp16Half(V s, V d, V w) {
    const V t = O::Sub16(s, d);
    return O::Add16(d, O::Sub16(O::MulHi16u(t, w), O::And(w, O::template Srai16<15>(t))));
  }
  // A per-pixel weight below 2^16 in both halves.
  static MD_SOFT_PIXEL V Both(V w) { return O::Or(w, O::template Slli<16>(w)); }
};

// The colour bits of a pair result of channel values over the destination's
// fourth byte.
template <class O>
MD_SOFT_PIXEL typename O::V VecStorePlainPairs(typename O::V dst, const VecPairs<O>& r) {
  return O::Or(O::And(dst, O::Set1(0xFF000000u)), O::And(r.Join(), O::Set1(0x00FFFFFFu)));
}

// The colour bits of an 8.8 pair result over the destination's fourth byte.
template <class O>
MD_SOFT_PIXEL typename O::V VecStorePairs(typename O::V dst, const VecPairs<O>& r) {
  // lo's upper bytes hold blue and red only; of hi's, green is kept.
  return O::Or(O::Or(O::And(dst, O::Set1(0xFF000000u)), O::template Srli16<8>(r.lo)),
               O::And(r.hi, O::Set1(0x0000FF00u)));
}

// ---- Kernels: the new destination pixel (whole) of each form --------------------

template <class O, int Mode, class F, bool kGraph, bool kBright>
struct VecKernel;

template <class O, class F, bool kGraph, bool kBright>
struct VecKernel<O, 0, F, kGraph, kBright> {
  using V = typename O::V;
  using M = VecMath<O>;
  using Fmt = VecFormat<O, F>;
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V D, V g) {
    if constexpr (!kGraph && !kBright) {
      return S;
    } else if constexpr (F::kBytes == 4) {
      using P = VecPairs<O>;
      P s = P::Split(S);
      if constexpr (kBright) s = s.Modulate(k);
      if constexpr (kGraph) {
        const V g2 = P::Both(g);
        return VecStorePairs<O>(D, P::Lerp8(s, P::Split(D), g2, O::Sub(O::Set1(0x01000100u), g2)));
      } else {
        return O::Or(O::And(D, O::Set1(0xFF000000u)), O::And(s.Join(), O::Set1(0x00FFFFFFu)));
      }
    } else {
      VecRgb<O> s = Fmt::Unpack(S);
      if constexpr (kBright) s = VecModulate<O, F>(k, s);
      if constexpr (kGraph) {
        const VecRgb<O> d = Fmt::Unpack(D);
        const V gInv = O::Sub(O::Set1(256), g);
        s = VecRgb<O>{M::Lerp8(s.r, d.r, g, gInv), M::Lerp8(s.g, d.g, g, gInv), M::Lerp8(s.b, d.b, g, gInv)};
      }
      return Fmt::StoreColor(D, s);
    }
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V D, V g) {
    if constexpr (F::kBytes == 4) {
      using P = VecPairs<O>;
      P s = P::Split(S);
      if constexpr (kBright) s = s.Modulate(k);
      if constexpr (kGraph) {
        return VecStorePlainPairs<O>(D, P::Lerp16(s, P::Split(D), P::Both(O::MulLo16(g, a))));
      } else {
        const V a2 = P::Both(a);
        return VecStorePairs<O>(D, P::Lerp8(s, P::Split(D), a2, O::Sub(O::Set1(0x01000100u), a2)));
      }
    }
    VecRgb<O> s = Fmt::Unpack(S);
    if constexpr (kBright) s = VecModulate<O, F>(k, s);
    const VecRgb<O> d = Fmt::Unpack(D);
    if constexpr (kGraph) {
      const V w = O::MulLo16(g, a);
      s = VecRgb<O>{M::Lerp16(s.r, d.r, w), M::Lerp16(s.g, d.g, w), M::Lerp16(s.b, d.b, w)};
    } else {
      const V aInv = O::Sub(O::Set1(256), a);
      s = VecRgb<O>{M::Lerp8(s.r, d.r, a, aInv), M::Lerp8(s.g, d.g, a, aInv), M::Lerp8(s.b, d.b, a, aInv)};
    }
    return Fmt::StoreColor(D, s);
  }
};

// Modes 1, 10 and 11: d moved toward x by p, p * g, p * a or p * g * a.
template <class O, class F, bool kGraph>
struct VecToward {
  using V = typename O::V;
  using M = VecMath<O>;
  // The per-pixel weight of the opaque form (graph only).
  static MD_SOFT_PIXEL V OpaqueWeight(const VecConsts<O>& k, V g) { return O::MulLo16(k.p, g); }
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V x, V d, V w) {
    if constexpr (kGraph) return M::Lerp16(x, d, w);
    else if constexpr (F::kBytes == 2) return M::ScaleStep(k.p, x, d);
    else return M::Lerp8(x, d, k.p, k.pInv);
  }
  // The per-pixel weight of the alpha form.
  static MD_SOFT_PIXEL V AlphaWeight(const VecConsts<O>& k, V a, V g) {
    if constexpr (kGraph) return M::Mul16x16(O::MulLo16(k.p, g), a);
    else return O::MulLo16(k.p, a);
  }
  static MD_SOFT_PIXEL V Alpha(V x, V d, V w) {
    if constexpr (kGraph) return M::Lerp24(x, d, w);
    else return M::Lerp16(x, d, w);
  }
  static MD_SOFT_PIXEL VecRgb<O> OpaqueRgb(const VecConsts<O>& k, const VecRgb<O>& x, const VecRgb<O>& d, V g) {
    const V w = kGraph ? OpaqueWeight(k, g) : g;
    return VecRgb<O>{Opaque(k, x.r, d.r, w), Opaque(k, x.g, d.g, w), Opaque(k, x.b, d.b, w)};
  }
  static MD_SOFT_PIXEL VecRgb<O> AlphaRgb(const VecConsts<O>& k, const VecRgb<O>& x, const VecRgb<O>& d, V a,
                                          V g) {
    const V w = AlphaWeight(k, a, g);
    return VecRgb<O>{Alpha(x.r, d.r, w), Alpha(x.g, d.g, w), Alpha(x.b, d.b, w)};
  }
  // 32-bit, as channel pairs: every form but the alpha form with a graph
  // (whose weight needs 24 bits). x and d are pairs of channel values.
  static constexpr bool kPairsOpaque = F::kBytes == 4;
  static constexpr bool kPairsAlpha = F::kBytes == 4 && !kGraph;
  static MD_SOFT_PIXEL V OpaquePairs(const VecConsts<O>& k, const VecPairs<O>& x, const VecPairs<O>& d, V D,
                                     V g) {
    using P = VecPairs<O>;
    if constexpr (kGraph) return VecStorePlainPairs<O>(D, P::Lerp16(x, d, P::Both(OpaqueWeight(k, g))));
    else return P::Lerp8KeepFourth(k, x, d);
  }
  static MD_SOFT_PIXEL V AlphaPairs(const VecConsts<O>& k, const VecPairs<O>& x, const VecPairs<O>& d, V D,
                                    V a) {
    using P = VecPairs<O>;
    return VecStorePlainPairs<O>(D, P::Lerp16(x, d, P::Both(O::MulLo16(k.p, a))));
  }
};

template <class O, class F, bool kGraph, bool kBright>
struct VecKernel<O, 1, F, kGraph, kBright> {
  using V = typename O::V;
  using Fmt = VecFormat<O, F>;
  using T = VecToward<O, F, kGraph>;
  static MD_SOFT_PIXEL VecRgb<O> Source(const VecConsts<O>& k, V S) {
    VecRgb<O> s = Fmt::Unpack(S);
    if constexpr (kBright) s = VecModulate<O, F>(k, s);
    return s;
  }
  static MD_SOFT_PIXEL VecPairs<O> SourcePairs(const VecConsts<O>& k, V S) {
    VecPairs<O> s = VecPairs<O>::Split(S);
    if constexpr (kBright) s = s.Modulate(k);
    return s;
  }
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V D, V g) {
    if constexpr (T::kPairsOpaque) return T::OpaquePairs(k, SourcePairs(k, S), VecPairs<O>::Split(D), D, g);
    else return Fmt::StoreColor(D, T::OpaqueRgb(k, Source(k, S), Fmt::Unpack(D), g));
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V D, V g) {
    if constexpr (T::kPairsAlpha) return T::AlphaPairs(k, SourcePairs(k, S), VecPairs<O>::Split(D), D, a);
    else return Fmt::StoreColor(D, T::AlphaRgb(k, Source(k, S), Fmt::Unpack(D), a, g));
  }
};

template <class O, class F, bool kGraph, bool kBright>
struct VecKernel<O, 10, F, kGraph, kBright> {
  using V = typename O::V;
  using Fmt = VecFormat<O, F>;
  using T = VecToward<O, F, kGraph>;
  static MD_SOFT_PIXEL VecRgb<O> Inverted(const VecConsts<O>& k, V S) {
    VecRgb<O> x = Fmt::Unpack(O::Xor(S, k.ones));
    if constexpr (kBright) x = VecModulate<O, F>(k, x);
    return x;
  }
  static MD_SOFT_PIXEL VecPairs<O> InvertedPairs(const VecConsts<O>& k, V S) {
    VecPairs<O> x = VecPairs<O>::Split(O::Xor(S, k.ones));
    if constexpr (kBright) x = x.Modulate(k);
    return x;
  }
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V D, V g) {
    if constexpr (T::kPairsOpaque) return T::OpaquePairs(k, InvertedPairs(k, S), VecPairs<O>::Split(D), D, g);
    else return Fmt::StoreColor(D, T::OpaqueRgb(k, Inverted(k, S), Fmt::Unpack(D), g));
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V D, V g) {
    if constexpr (T::kPairsAlpha) return T::AlphaPairs(k, InvertedPairs(k, S), VecPairs<O>::Split(D), D, a);
    else return Fmt::StoreColor(D, T::AlphaRgb(k, Inverted(k, S), Fmt::Unpack(D), a, g));
  }
};

template <class O, class F, bool kGraph, bool kBright>
struct VecKernel<O, 11, F, kGraph, kBright> {
  using V = typename O::V;
  using M = VecMath<O>;
  using Fmt = VecFormat<O, F>;
  using T = VecToward<O, F, kGraph>;
  // The products m = (s * d) >> bits.
  static MD_SOFT_PIXEL VecRgb<O> Products(const VecConsts<O>& k, V S, const VecRgb<O>& d, VecRgb<O>* sOut) {
    VecRgb<O> s = Fmt::Unpack(S);
    if constexpr (kBright) s = VecModulate<O, F>(k, s);
    *sOut = s;
    return VecRgb<O>{O::template Srli<Fmt::kRedBits>(O::MulLo16(s.r, d.r)),
                     O::template Srli<Fmt::kGreenBits>(O::MulLo16(s.g, d.g)),
                     O::template Srli<Fmt::kBlueBits>(O::MulLo16(s.b, d.b))};
  }
  // 32-bit: the products as channel pairs.
  static MD_SOFT_PIXEL VecPairs<O> ProductPairs(const VecConsts<O>& k, V S, const VecPairs<O>& d) {
    using P = VecPairs<O>;
    P s = P::Split(S);
    if constexpr (kBright) s = s.Modulate(k);
    return P{P::High(O::MulLo16(s.lo, d.lo)), P::High(O::MulLo16(s.hi, d.hi))};
  }
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V D, V g) {
    if constexpr (T::kPairsOpaque) {
      const VecPairs<O> d = VecPairs<O>::Split(D);
      return T::OpaquePairs(k, ProductPairs(k, S, d), d, D, g);
    }
    const VecRgb<O> d = Fmt::Unpack(D);
    VecRgb<O> s;
    return Fmt::StoreColor(D, T::OpaqueRgb(k, Products(k, S, d, &s), d, g));
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V D, V g) {
    if constexpr (T::kPairsAlpha) {
      const VecPairs<O> d = VecPairs<O>::Split(D);
      return T::AlphaPairs(k, ProductPairs(k, S, d), d, D, a);
    }
    const VecRgb<O> d = Fmt::Unpack(D);
    VecRgb<O> s;
    VecRgb<O> r = T::AlphaRgb(k, Products(k, S, d, &s), d, a, g);
    if constexpr (F::kBytes == 2 && !kGraph && !kBright) {
      // Green at its bit position, five more fraction bits of the product.
      const V e = O::template Slli<5>(d.g);
      const V m = O::template Srli<11>(M::Mul16x16(O::template Slli<5>(s.g), e));
      r.g = O::template Srli<21>(M::Lerp16Numerator(m, e, O::MulLo16(k.p, a)));
    }
    return Fmt::StoreColor(D, r);
  }
};

// Modes 2 and 3: the scaled source (addend or subtrahend).
template <class O, class F, bool kGraph, bool kBright>
struct VecScaledSource {
  using V = typename O::V;
  using M = VecMath<O>;
  using Fmt = VecFormat<O, F>;
  static MD_SOFT_PIXEL VecRgb<O> ByTable(const VecConsts<O>& k, const VecRgb<O>& c) {
    return VecRgb<O>{M::MulTab(k.p, c.r), M::MulTab(k.p, c.g), M::MulTab(k.p, c.b)};
  }
  static MD_SOFT_PIXEL VecRgb<O> MulHi(const VecRgb<O>& c, V w) {
    return VecRgb<O>{O::MulHi16u(c.r, w), O::MulHi16u(c.g, w), O::MulHi16u(c.b, w)};
  }
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V g) {
    if constexpr (F::kBytes == 4 && !kGraph) {
      using P = VecPairs<O>;
      P c = P::Split(S);
      if constexpr (kBright) c = c.Modulate(k);
      // The fourth byte's half is dropped: the addend has none.
      if (k.fullParam) return O::And(c.Join(), O::Set1(0x00FFFFFFu));
      return O::And(P{P::MulTab(k.p2, c.lo), P::MulTab(k.p2, c.hi)}.Join(), O::Set1(0x00FFFFFFu));
    }
    VecRgb<O> c = Fmt::Unpack(S);
    if constexpr (kBright) c = VecModulate<O, F>(k, c);
    if constexpr (!kGraph) {
      return Fmt::Pack(ByTable(k, c));
    } else if constexpr (F::kBytes == 2) {
      const VecRgb<O> cg{O::template Srli<8>(O::MulLo16(c.r, g)), O::template Srli<8>(O::MulLo16(c.g, g)),
                         O::template Srli<8>(O::MulLo16(c.b, g))};
      return Fmt::Pack(ByTable(k, cg));
    } else {
      return Fmt::Pack(MulHi(c, O::MulLo16(g, k.p)));
    }
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V g) {
    VecRgb<O> c = Fmt::Unpack(S);
    if constexpr (F::kBytes == 2) {
      if constexpr (!kGraph) {
        c = VecRgb<O>{O::template Srli<8>(O::MulLo16(c.r, a)), O::template Srli<8>(O::MulLo16(c.g, a)),
                      O::template Srli<8>(O::MulLo16(c.b, a))};
        if constexpr (kBright) c = VecModulate<O, F>(k, c);
      } else {
        if constexpr (kBright) c = VecModulate<O, F>(k, c);
        c = MulHi(c, O::MulLo16(g, a));
      }
      return Fmt::Pack(ByTable(k, c));
    } else {
      if constexpr (kBright) c = VecModulate<O, F>(k, c);
      if constexpr (!kGraph) {
        return Fmt::Pack(MulHi(c, O::MulLo16(a, k.p)));
      } else {
        const V w = M::Mul16x16(O::MulLo16(a, g), k.p);
        return Fmt::Pack(VecRgb<O>{O::template Srli<24>(O::Mul32(c.r, w)), O::template Srli<24>(O::Mul32(c.g, w)),
                                   O::template Srli<24>(O::Mul32(c.b, w))});
      }
    }
  }
};

template <class O, class F>
struct VecPacked;

template <class O>
struct VecPacked<O, SoftPixel16> {
  using V = typename O::V;
  static MD_SOFT_PIXEL V Add(V e, V d) {
    const V t = O::Add(O::And(e, O::Set1(0xF7DFu)), O::And(d, O::Set1(0xF7DFu)));
    const V c2 = O::And(t, O::Set1(0x10820u));
    const V fill = O::Sub(c2, O::template Srli<5>(c2));
    return O::Or(O::Or(fill, t), O::And(O::Or(e, d), O::Set1(0x820u)));
  }
  static MD_SOFT_PIXEL V Sub(V d, V t) {
    const V x = O::Sub(O::Or(d, O::Set1(0x08210820u)), O::And(t, O::Set1(0xF7DEF7DFu)));
    const V k = O::And(x, O::Set1(0x08210820u));
    return O::And(O::Sub(k, O::template Srli<5>(k)), x);
  }
};

template <class O>
struct VecPacked<O, SoftPixel32> {
  using V = typename O::V;
  static MD_SOFT_PIXEL V Add(V e, V d) {
    const V t = O::Add(O::And(e, O::Set1(0xFEFEFFu)), O::And(d, O::Set1(0xFEFEFFu)));
    const V c2 = O::And(t, O::Set1(0x1010100u));
    const V fill = O::Sub(c2, O::template Srli<8>(c2));
    return O::Or(O::Or(fill, t), O::And(O::Or(e, d), O::Set1(0x10100u)));
  }
  static MD_SOFT_PIXEL V Sub(V d, V t) {
    const V x = O::Sub(O::Or(d, O::Set1(0x01010100u)), O::And(t, O::Set1(0xFEFEFEFFu)));
    const V k = O::And(x, O::Set1(0x01010100u));
    return O::And(O::Sub(k, O::template Srli<8>(k)), x);
  }
};

template <class O, class F, bool kGraph, bool kBright>
struct VecKernel<O, 2, F, kGraph, kBright> {
  using V = typename O::V;
  using Src = VecScaledSource<O, F, kGraph, kBright>;
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V D, V g) {
    return VecPacked<O, F>::Add(Src::Opaque(k, S, g), D);
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V D, V g) {
    return VecPacked<O, F>::Add(Src::Alpha(k, S, a, g), D);
  }
};

template <class O, class F, bool kGraph, bool kBright>
struct VecKernel<O, 3, F, kGraph, kBright> {
  using V = typename O::V;
  using Src = VecScaledSource<O, F, kGraph, kBright>;
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V D, V g) {
    return VecPacked<O, F>::Sub(D, Src::Opaque(k, S, g));
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V D, V g) {
    return VecPacked<O, F>::Sub(D, Src::Alpha(k, S, a, g));
  }
};

template <class O, class F, bool kGraph, bool kBright>
struct VecKernel<O, 4, F, kGraph, kBright> {
  using V = typename O::V;
  using M = VecMath<O>;
  using Fmt = VecFormat<O, F>;
  // (s * d * w) >> (bits + extra), w below 2^16, per channel.
  template <int kExtra>
  static MD_SOFT_PIXEL VecRgb<O> Weighted(const VecRgb<O>& s, const VecRgb<O>& d, V w) {
    return VecRgb<O>{O::template Srli<Fmt::kRedBits + kExtra>(M::Mul16x16(O::MulLo16(s.r, d.r), w)),
                     O::template Srli<Fmt::kGreenBits + kExtra>(M::Mul16x16(O::MulLo16(s.g, d.g), w)),
                     O::template Srli<Fmt::kBlueBits + kExtra>(M::Mul16x16(O::MulLo16(s.b, d.b), w))};
  }
  static MD_SOFT_PIXEL VecRgb<O> Source(const VecConsts<O>& k, V S) {
    VecRgb<O> s = Fmt::Unpack(S);
    if constexpr (kBright) s = VecModulate<O, F>(k, s);
    return s;
  }
  static MD_SOFT_PIXEL V Opaque(const VecConsts<O>& k, V S, V D, V g) {
    if constexpr (F::kBytes == 4 && !kGraph) {
      using P = VecPairs<O>;
      P s = P::Split(S);
      if constexpr (kBright) s = s.Modulate(k);
      const P d = P::Split(D);
      return VecStorePairs<O>(D, P{O::MulLo16(s.lo, d.lo), O::MulLo16(s.hi, d.hi)});
    }
    const VecRgb<O> s = Source(k, S);
    const VecRgb<O> d = Fmt::Unpack(D);
    if constexpr (kGraph) {
      return Fmt::StoreColor(D, Weighted<8>(s, d, g));
    } else {
      return Fmt::StoreColor(D, VecRgb<O>{O::template Srli<Fmt::kRedBits>(O::MulLo16(s.r, d.r)),
                                          O::template Srli<Fmt::kGreenBits>(O::MulLo16(s.g, d.g)),
                                          O::template Srli<Fmt::kBlueBits>(O::MulLo16(s.b, d.b))});
    }
  }
  static MD_SOFT_PIXEL V Alpha(const VecConsts<O>& k, V S, V a, V D, V g) {
    const VecRgb<O> s = Source(k, S);
    const VecRgb<O> d = Fmt::Unpack(D);
    if constexpr (kGraph) return Fmt::StoreColor(D, Weighted<16>(s, d, O::MulLo16(g, a)));
    else return Fmt::StoreColor(D, Weighted<8>(s, d, a));
  }
};

// ---- Sources -----------------------------------------------------------------------

// One vector of source pixels: colour S, alpha a (alpha sources) and the
// value compared with the colour key.
template <class O>
struct VecTexels {
  typename O::V color, alpha, key;
};

template <class O, class F, int Kind>
MD_SOFT_PIXEL VecTexels<O> VecLoadSource(const VecConsts<O>& k, const std::uint8_t* s) {
  using V = typename O::V;
  if constexpr (Kind == 0) {
    const V index = O::Load8(s);
    const V color = F::kBytes == 2 ? O::Gather16(k.sp->palette, index) : O::Gather32(k.sp->palette, index);
    return VecTexels<O>{color, index, index};
  } else if constexpr (Kind == 1) {
    const V color = VecFormat<O, F>::Load(s);
    return VecTexels<O>{color, color, color};
  } else {
    const V raw = O::Load32(s);
    if constexpr (F::kBytes == 2) {
      return VecTexels<O>{O::And(raw, O::Set1(0xFFFFu)), O::And(O::template Srli<16>(raw), O::Set1(255)), raw};
    } else {
      return VecTexels<O>{raw, O::template Srli<24>(raw), raw};
    }
  }
}

constexpr int SourceBytes(int kind, int formatBytes) { return kind == 0 ? 1 : (kind == 1 ? formatBytes : 4); }

// ---- The span ----------------------------------------------------------------------------

template <class O>
MD_SOFT_PIXEL VecConsts<O> VecMakeConsts(const SoftVectorSpanParams& sp) {
  VecConsts<O> k;
  k.p = O::Set1(sp.param);
  k.pInv = O::Set1(256 - sp.param);
  k.brightR = O::Set1((sp.bright >> 16) & 0xFFu);
  k.brightG = O::Set1((sp.bright >> 8) & 0xFFu);
  k.brightB = O::Set1(sp.bright & 0xFFu);
  k.p2 = O::Set1(sp.param * 0x10001u);
  k.pInv2 = O::Set1((256 - sp.param) * 0x10001u);
  k.pHi2 = O::Set1(sp.param);
  k.pInvHi2 = O::Set1((256 - sp.param) | (256u << 16));
  k.brightLo2 = O::Set1((sp.bright & 0xFFu) | (sp.bright & 0xFF0000u));
  k.brightHi2 = O::Set1((sp.bright >> 8) & 0xFFu);
  k.key = O::Set1(sp.colorKey);
  k.ones = O::Set1(0xFFFFFFFFu);
  k.fullParam = sp.param == 255;
  k.sp = &sp;
  return k;
}

// One vector of pixels (source at s, destination at d, blend-graph bytes at
// g) into *out; false when every pixel is skipped (nothing to store). With
// kPartial, the lanes set in `beyond` keep the destination's bytes.
template <class O, int Mode, class F, int Kind, bool kGraph, bool kBright, SoftVectorForm Form,
          bool kPartial = false>
MD_SOFT_PIXEL bool VecCompute(const VecConsts<O>& k, const std::uint8_t* s, const std::uint8_t* d,
                              const std::uint8_t* g, typename O::V* out, typename O::V beyond = O::Zero()) {
  using V = typename O::V;
  using Kernel = VecKernel<O, Mode, F, kGraph, kBright>;
  using Fmt = VecFormat<O, F>;
  const V zero = O::Zero();
  const VecTexels<O> t = VecLoadSource<O, F, Kind>(k, s);
  V skip = beyond;  // pixels left as they are
  if constexpr (Form == SoftVectorForm::kKeyed) {
    skip = O::Or(skip, O::CmpEq(t.key, k.key));
    if (O::Mask(skip) == O::kAllMask) return false;
  }
  constexpr bool kMixed = Form == SoftVectorForm::kAlphaTrans || Form == SoftVectorForm::kAlphaFull;
  V full = zero;  // alpha-255 pixels of the mixed forms
  if constexpr (Form == SoftVectorForm::kAlphaTrans) {
    skip = O::Or(skip, O::CmpEq(t.alpha, zero));
    if (O::Mask(skip) == O::kAllMask) return false;
  }
  if constexpr (kMixed) full = O::CmpEq(t.alpha, O::Set1(255));
  if constexpr (Form == SoftVectorForm::kAlpha && !kPartial && (Mode == 0 || Mode == 1 || Mode == 10 || Mode == 11)) {
    // In these modes alpha 0 weights the source by 0: the destination
    // pixel comes out as it was.
    if (O::Mask(O::CmpEq(t.alpha, zero)) == O::kAllMask) return false;
  }
  V weight = zero;
  if constexpr (kGraph) weight = O::LookupBytes(k.sp->graphTable, O::Load8(g));
  const V D = Fmt::Load(d);
  V r;
  if constexpr (Form == SoftVectorForm::kOpaque || Form == SoftVectorForm::kKeyed) {
    r = Kernel::Opaque(k, t.color, D, weight);
  } else if constexpr (Form == SoftVectorForm::kAlpha) {
    r = Kernel::Alpha(k, t.color, t.alpha, D, weight);
  } else {
    const int fullMask = O::Mask(full);
    if (fullMask == O::kAllMask) {
      r = Kernel::Opaque(k, t.color, D, weight);
    } else if (fullMask == 0) {
      r = Kernel::Alpha(k, t.color, t.alpha, D, weight);
    } else {
      r = VecMath<O>::Select(full, Kernel::Opaque(k, t.color, D, weight),
                             Kernel::Alpha(k, t.color, t.alpha, D, weight));
    }
  }
  if constexpr (kPartial || Form == SoftVectorForm::kKeyed || Form == SoftVectorForm::kAlphaTrans) {
    r = VecMath<O>::Select(skip, D, r);
  }
  *out = r;
  return true;
}

// Mode 0's keyed copy of 16-bit pixels, in 16-bit lanes (twice as many
// pixels per vector as the 32-bit lanes of the other spans): pixels equal to
// the key keep the destination's bytes, the rest are copied. The key is one
// a 16-bit pixel can equal (the caller checks); count is at least one such
// vector, and a count that is not a multiple of it ends with a vector that
// overlaps the one before, computed first, as in VecSpan.
template <class O>
MD_SOFT_PIXEL bool VecKeyedCopy16Step(typename O::V key, const std::uint8_t* s, const std::uint8_t* d,
                                      typename O::V* out) {
  const typename O::V S = O::Load32(s);
  const typename O::V keyed = O::CmpEq16(S, key);
  if (O::Mask(keyed) == O::kAllMask) return false;
  *out = O::Or(O::And(keyed, O::Load32(d)), O::AndNot(keyed, S));
  return true;
}

template <class O>
int VecKeyedCopy16(const SoftVectorSpanParams& sp, const std::uint8_t* s, std::uint8_t* d, int count) {
  using V = typename O::V;
  constexpr int M = O::kLanes * 2;
  const V key = O::Set1(sp.colorKey * 0x10001u);
  const int last = count - M;
  V lastOut = O::Zero();
  const bool storeLast = count % M != 0 && VecKeyedCopy16Step<O>(key, s + 2 * last, d + 2 * last, &lastOut);
  for (int x = 0; x + M <= count; x += M) {
    V out;
    if (VecKeyedCopy16Step<O>(key, s + 2 * x, d + 2 * x, &out)) O::Store32(d + 2 * x, out);
  }
  if (storeLast) O::Store32(d + 2 * last, lastOut);
  return count;
}

// One row of a span: `count` pixels, at least one vector, or fewer where the
// row has room for a whole vector. A width that is not a multiple of the
// vector's ends with a vector that overlaps the one before it: it is computed
// first, from the destination as it was, and stored last. Each pixel's result
// depends on its own source, destination and graph bytes only (the caller
// makes sure the destination shares no bytes with the others), so the lanes
// it stores again over the vector before hold the bytes already there.
// A shorter span is drawn as one vector whose lanes past its end keep the
// destination's bytes.
template <class O, int Mode, class F, int Kind, bool kGraph, bool kBright, SoftVectorForm Form>
MD_SOFT_PIXEL void VecSpanRow(const VecConsts<O>& k, const std::uint8_t* s, std::uint8_t* d, const std::uint8_t* g,
                              int count) {
  using V = typename O::V;
  using Fmt = VecFormat<O, F>;
  constexpr int N = O::kLanes;
  constexpr int kSrcBytes = SourceBytes(Kind, F::kBytes);
  if (count < N) {
    V out;
    if (VecCompute<O, Mode, F, Kind, kGraph, kBright, Form, true>(k, s, d, g, &out,
                                                                  O::CmpGt(O::LaneIndex(), O::Set1(count - 1)))) {
      Fmt::Store(d, out);
    }
    return;
  }
  auto at = [](auto* base, int x, int bytes) { return base + static_cast<std::ptrdiff_t>(x) * bytes; };
  const int last = count - N;
  V lastOut = O::Zero();
  const bool storeLast = count % N != 0 &&
                         VecCompute<O, Mode, F, Kind, kGraph, kBright, Form>(k, at(s, last, kSrcBytes),
                                                                             at(d, last, F::kBytes),
                                                                             kGraph ? g + last : g, &lastOut);
  for (int x = 0; x + N <= count; x += N) {
    V out;
    if (VecCompute<O, Mode, F, Kind, kGraph, kBright, Form>(k, at(s, x, kSrcBytes), at(d, x, F::kBytes),
                                                            kGraph ? g + x : g, &out)) {
      Fmt::Store(at(d, x, F::kBytes), out);
    }
  }
  if (storeLast) Fmt::Store(at(d, last, F::kBytes), lastOut);
}

// A span over `steps.rows` rows (see SoftVectorSpan): the call's constants are
// made once for all of them. A span shorter than one vector without room for
// one is left to the scalar loop.
template <class O, int Mode, class F, int Kind, bool kGraph, bool kBright, SoftVectorForm Form>
int VecSpan(const SoftVectorSpanParams& sp, const std::uint8_t* s, std::uint8_t* d, const std::uint8_t* g,
            int count, int room, const SoftVectorSteps& steps) {
  constexpr int N = O::kLanes;
  if (count <= 0 || steps.rows <= 0) return 0;
  // No step past the last row (the rows may end their block).
  auto next = [&](int& y) {
    if (++y == steps.rows) return false;
    s += steps.src;
    d += steps.dst;
    if constexpr (kGraph) g += steps.graph;
    return true;
  };
  if constexpr (Mode == 0 && Kind == 1 && F::kBytes == 2 && !kGraph && !kBright && Form == SoftVectorForm::kKeyed) {
    // A key above 0xFFFF matches no 16-bit pixel: the 32-bit lanes below
    // compare it whole.
    if (count >= 2 * N && sp.colorKey <= 0xFFFFu) {
      for (int y = 0;;) {
        VecKeyedCopy16<O>(sp, s, d, count);
        if (!next(y)) break;
      }
      return count;
    }
  }
  if (count < N && room < N) return 0;
  const VecConsts<O> k = VecMakeConsts<O>(sp);
  for (int y = 0;;) {
    VecSpanRow<O, Mode, F, Kind, kGraph, kBright, Form>(k, s, d, g, count);
    if (!next(y)) break;
  }
  return count;
}

// Pixels [x, x + count) of one run-length row in one form, s, d and g at the
// row's first pixel, the row `width` pixels wide (at least one vector). A run
// of at least one vector is drawn as a span is, its last vector overlapping
// the one before. A shorter run is drawn as one vector whose lanes outside
// the run keep the destination's bytes: runs are drawn one after the other,
// so such lanes store back the bytes the runs before left there. The vector
// ends at the run's end where the run follows a skipped one (its lanes then
// overlap nothing stored just before: a load that overlaps a store still in
// flight waits for it), else it starts at x, or ends at the row's end where x
// lies closer to it than one vector.
template <class O, int Mode, class F, int Kind, bool kGraph, bool kBright, SoftVectorForm Form>
MD_SOFT_PIXEL void VecRunDraw(const VecConsts<O>& k, const std::uint8_t* s, std::uint8_t* d, const std::uint8_t* g,
                              int x, int count, int width, bool afterSkip) {
  using V = typename O::V;
  using Fmt = VecFormat<O, F>;
  constexpr int N = O::kLanes;
  constexpr int kSrcBytes = SourceBytes(Kind, F::kBytes);
  auto src = [s](int at) { return s + static_cast<std::ptrdiff_t>(at) * kSrcBytes; };
  auto dst = [d](int at) { return d + static_cast<std::ptrdiff_t>(at) * F::kBytes; };
  auto gra = [g](int at) { return kGraph ? g + at : g; };
  V out;
  if (count < N) {
    const int at = afterSkip && x + count >= N ? x + count - N : (x + N <= width ? x : width - N);
    const int first = x - at;
    const V lane = O::LaneIndex();
    const V beyond = O::Or(O::CmpGt(O::Set1(static_cast<std::uint32_t>(first)), lane),
                           O::CmpGt(lane, O::Set1(static_cast<std::uint32_t>(first + count - 1))));
    if (VecCompute<O, Mode, F, Kind, kGraph, kBright, Form, true>(k, src(at), dst(at), gra(at), &out, beyond)) {
      Fmt::Store(dst(at), out);
    }
    return;
  }
  const int end = x + count;
  const int last = end - N;
  V lastOut = O::Zero();
  const bool storeLast = count % N != 0 && VecCompute<O, Mode, F, Kind, kGraph, kBright, Form>(
                                               k, src(last), dst(last), gra(last), &lastOut);
  for (int at = x; at + N <= end; at += N) {
    if (VecCompute<O, Mode, F, Kind, kGraph, kBright, Form>(k, src(at), dst(at), gra(at), &out)) {
      Fmt::Store(dst(at), out);
    }
  }
  if (storeLast) Fmt::Store(dst(last), lastOut);
}

// One run-length row, run by run: skip runs leave their pixels, draw runs
// take the opaque form and, for an alpha source, partial-alpha runs the alpha
// form, as in the scalar walk. Returns the code after the row's end code.
// (Spreading the runs into per-pixel kinds first and drawing the row in
// vectors from its start was measured slower: the kinds cost more to write
// than the short runs' extra vectors cost to draw.)
template <class O, int Mode, class F, int Kind, bool kGraph, bool kBright>
MD_SOFT_PIXEL const std::uint8_t* VecRunRowByRuns(const VecConsts<O>& k, const std::uint8_t* code,
                                                  const std::uint8_t* s, std::uint8_t* d, const std::uint8_t* g,
                                                  int width) {
  int x = 0;
  bool afterSkip = true;
  for (;;) {
    const std::uint8_t b = *code++;
    if (b >= MEMIMG_RLE_ROW_END) break;
    const int count = (b & MEMIMG_RLE_COUNT_MASK) + 1;
    if (b >= MEMIMG_RLE_DRAW) {
      if (Kind == 2 && b >= MEMIMG_RLE_BLEND) {
        VecRunDraw<O, Mode, F, Kind, kGraph, kBright, SoftVectorForm::kAlpha>(k, s, d, g, x, count, width,
                                                                              afterSkip);
      } else {
        VecRunDraw<O, Mode, F, Kind, kGraph, kBright, SoftVectorForm::kOpaque>(k, s, d, g, x, count, width,
                                                                               afterSkip);
      }
      afterSkip = false;
    } else {
      afterSkip = true;
    }
    x += count;
  }
  return code;
}

// The run-length walk over all rows of a draw (the scalar walk has checked
// that the codes fit the rows). false, with nothing drawn or read, for rows
// narrower than one vector.
template <class O, int Mode, class F, int Kind, bool kGraph, bool kBright>
bool VecRunRows(const SoftVectorSpanParams& sp, const SoftVectorRows& rows) {
  const int width = rows.width;
  if (width < O::kLanes || rows.height <= 0) return false;
  const VecConsts<O> k = VecMakeConsts<O>(sp);
  const std::uint8_t* code = rows.code;
  const std::uint8_t* s = rows.src;
  std::uint8_t* d = rows.dst;
  const std::uint8_t* g = rows.graph;
  for (int y = 0;;) {
    code = VecRunRowByRuns<O, Mode, F, Kind, kGraph, kBright>(k, code, s, d, g, width);
    // No step past the last row (a view's rows may end its block).
    if (++y == rows.height) break;
    s += rows.srcPitch;
    d += rows.dstPitch;
    if constexpr (kGraph) g += rows.graphPitch;
  }
  return true;
}

// ---- Lookup of a variant's loops -------------------------------------------------------

template <class O, class F, int Kind, int Mode, bool kGraph, bool kBright>
SoftVectorLoops VecPickForm(SoftVectorForm form) {
  constexpr bool kAlphaSource = Kind == 2;
  const SoftVectorRunWalk runWalk = &VecRunRows<O, Mode, F, Kind, kGraph, kBright>;
  switch (form) {
    case SoftVectorForm::kOpaque:
      return {&VecSpan<O, Mode, F, Kind, kGraph, kBright, SoftVectorForm::kOpaque>, runWalk};
    case SoftVectorForm::kKeyed:
      if constexpr (!kAlphaSource) return {&VecSpan<O, Mode, F, Kind, kGraph, kBright, SoftVectorForm::kKeyed>, runWalk};
      else return {nullptr, runWalk};
    case SoftVectorForm::kAlpha:
      if constexpr (kAlphaSource) return {&VecSpan<O, Mode, F, Kind, kGraph, kBright, SoftVectorForm::kAlpha>, runWalk};
      else return {nullptr, runWalk};
    case SoftVectorForm::kAlphaTrans:
      if constexpr (kAlphaSource) {
        return {&VecSpan<O, Mode, F, Kind, kGraph, kBright, SoftVectorForm::kAlphaTrans>, runWalk};
      } else {
        return {nullptr, runWalk};
      }
    case SoftVectorForm::kAlphaFull:
      if constexpr (kAlphaSource) {
        return {&VecSpan<O, Mode, F, Kind, kGraph, kBright, SoftVectorForm::kAlphaFull>, runWalk};
      } else {
        return {nullptr, runWalk};
      }
  }
  return {nullptr, nullptr};
}

template <class O, class F, int Kind, int Mode>
SoftVectorLoops VecPickFlags(const SoftVectorVariant& v) {
  if (v.graph) {
    return v.bright ? VecPickForm<O, F, Kind, Mode, true, true>(v.form)
                    : VecPickForm<O, F, Kind, Mode, true, false>(v.form);
  }
  return v.bright ? VecPickForm<O, F, Kind, Mode, false, true>(v.form)
                  : VecPickForm<O, F, Kind, Mode, false, false>(v.form);
}

// The loops of every variant of one destination format and source kind.
template <class O, class F, int Kind>
SoftVectorLoops VecPickMode(const SoftVectorVariant& v) {
  switch (v.mode) {
    case 0: return VecPickFlags<O, F, Kind, 0>(v);
    case 1: return VecPickFlags<O, F, Kind, 1>(v);
    case 2: return VecPickFlags<O, F, Kind, 2>(v);
    case 3: return VecPickFlags<O, F, Kind, 3>(v);
    case 4: return VecPickFlags<O, F, Kind, 4>(v);
    case 10: return VecPickFlags<O, F, Kind, 10>(v);
    case 11: return VecPickFlags<O, F, Kind, 11>(v);
    default: return {nullptr, nullptr};
  }
}

}  // namespace
}  // namespace MdLib
