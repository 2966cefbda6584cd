// The graph filters' vector rows on SSE2, the x86-64 baseline: eight pixels
// per step. The loops are MdGraphFilterVectorBody.h; this file supplies the
// SSE2 operations they are written in.
#include "MdGraphFilterVector.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "MdMemImgPixelMath.h"

namespace MdLib {
namespace {

// The operation table that FilterVec<O> in MdGraphFilterVectorBody.h is instantiated over. Each
// member maps one name the loops use to one SSE2 intrinsic or a short sequence of them. V is one
// 128-bit register, holding eight 16-bit lanes or four 32-bit lanes.
struct FilterSse2Ops {
  using V = __m128i;
  // Each step loads two registers of four BGRA pixels, at p and p + 16 bytes. Split then packs
  // their channels into eight 16-bit lanes, one pixel per lane.
  static constexpr int kPixels = 8;
  // False selects FilterVec's generic Split and Join, so this table defines neither.
  static constexpr bool kShuffledChannels = false;

  static MD_SOFT_PIXEL V Zero() { return _mm_setzero_si128(); }
  static MD_SOFT_PIXEL V Set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static MD_SOFT_PIXEL V Set32(int x) { return _mm_set1_epi32(x); }
  // The loads and stores are unaligned, because a pixel's address depends on the image pitch and
  // on x, with no 16-byte guarantee.
  static MD_SOFT_PIXEL V LoadPixels(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static MD_SOFT_PIXEL void StorePixels(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static MD_SOFT_PIXEL V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static MD_SOFT_PIXEL V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static MD_SOFT_PIXEL V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  static MD_SOFT_PIXEL V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  // These are the signed high halves. MulShift8 joins them with the low half to get (a x b) >> 8.
  static MD_SOFT_PIXEL V MulHi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
  // These are the unsigned high halves, for factor x saturation products that can exceed 32767.
  static MD_SOFT_PIXEL V MulHi16u(V a, V b) { return _mm_mulhi_epu16(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Srli16(V a) { return _mm_srli_epi16(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Slli16(V a) { return _mm_slli_epi16(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srli32(V a) { return _mm_srli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Slli32(V a) { return _mm_slli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai32(V a) { return _mm_srai_epi32(a, n); }
  static MD_SOFT_PIXEL V Min16(V a, V b) { return _mm_min_epi16(a, b); }
  static MD_SOFT_PIXEL V Max16(V a, V b) { return _mm_max_epi16(a, b); }
  static MD_SOFT_PIXEL V CmpEq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static MD_SOFT_PIXEL V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static MD_SOFT_PIXEL V And(V a, V b) { return _mm_and_si128(a, b); }
  static MD_SOFT_PIXEL V Or(V a, V b) { return _mm_or_si128(a, b); }
  static MD_SOFT_PIXEL V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
  static MD_SOFT_PIXEL V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  // SSE2 has no blend instruction. The masks come from CmpEq16 or CmpGt16, so each lane is all
  // ones or all zeros and takes a or b whole.
  static MD_SOFT_PIXEL V Select(V mask, V a, V b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  template <int n>
  static MD_SOFT_PIXEL V Srai16(V a) { return _mm_srai_epi16(a, n); }
  // This is a saturating subtract. BrightScaleRow computes l - max(l - 255, 0) with it to clamp at
  // 255.
  static MD_SOFT_PIXEL V SubsU16(V a, V b) { return _mm_subs_epu16(a, b); }
  static MD_SOFT_PIXEL V Pack32To16(V a, V b) { return _mm_packs_epi32(a, b); }
  static MD_SOFT_PIXEL V Unpack16Lo(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack16Hi(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  // SSE2 has no integer divide, so the quotient goes through single-precision floats and is
  // truncated. For example, 25600 / 300 gives 85.33, which truncates to 85.
  static MD_SOFT_PIXEL V Quotient32(V n, V d) {
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)));
  }
  // Adjacent 16-bit products are summed into 32-bit lanes. MonoRow uses this to get 466 B + 1224 R
  // per pixel.
  static MD_SOFT_PIXEL V MaddPairs16(V a, V b) { return _mm_madd_epi16(a, b); }
};

}  // namespace
}  // namespace MdLib

#include "MdGraphFilterVectorBody.h"

namespace MdLib {

// HsbRowAny picks its template form on each call, from setHue and the sign of brightness.
HsbRowFn GraphFilterHsbRowSse2() { return &FilterVec<FilterSse2Ops>::HsbRowAny; }
BrightScaleRowFn GraphFilterBrightScaleRowSse2() { return &FilterVec<FilterSse2Ops>::BrightScaleRow; }
MonoRowFn GraphFilterMonoRowSse2() { return &FilterVec<FilterSse2Ops>::MonoRow; }

}  // namespace MdLib

#else

namespace MdLib {

// Builds that are not x86-64 have no SSE2 rows, so each getter returns null.
HsbRowFn GraphFilterHsbRowSse2() { return nullptr; }
BrightScaleRowFn GraphFilterBrightScaleRowSse2() { return nullptr; }
MonoRowFn GraphFilterMonoRowSse2() { return nullptr; }

}  // namespace MdLib

#endif
