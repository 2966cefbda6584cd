// The graph filters' vector rows on AVX2: sixteen pixels per step. Only
// called when the CPU reports AVX2 (MdGraphFilterVector.cpp), so the build
// keeps the x86-64 baseline: the AVX2 code is confined to the functions
// defined in the target region below, and everything this file includes
// outside it is compiled for the baseline.
#include "MdGraphFilterVector.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "MdMemImgPixelMath.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace MdLib {
namespace {

struct FilterAvx2Ops {
  using V = __m256i;
  static constexpr int kPixels = 16;
  static constexpr bool kShuffledChannels = true;

  // Each 128-bit half's four pixels as their B, G, R and A bytes; the same
  // byte order turns them back.
  static MD_SOFT_PIXEL V Transpose4x4(V v) {
    const V order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13,
                                     2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(v, order);
  }
  // Channels in 16-bit lanes, each half holding four pixels of lo, then the
  // same four of hi; `ra` (the R and A bytes) keeps the alpha for Join.
  static MD_SOFT_PIXEL void Split(V lo, V hi, V& b, V& g, V& r, V& ra, V& unused) {
    const V lo4 = Transpose4x4(lo);
    const V hi4 = Transpose4x4(hi);
    const V bg = _mm256_unpacklo_epi32(lo4, hi4);  // B lo, B hi, G lo, G hi
    ra = _mm256_unpackhi_epi32(lo4, hi4);          // R lo, R hi, A lo, A hi
    const V z = _mm256_setzero_si256();
    b = _mm256_unpacklo_epi8(bg, z);
    g = _mm256_unpackhi_epi8(bg, z);
    r = _mm256_unpacklo_epi8(ra, z);
    unused = z;
  }
  static MD_SOFT_PIXEL void Join(V b, V g, V r, V ra, V, V& outLo, V& outHi) {
    const V bg = _mm256_packus_epi16(b, g);
    const V newRa = _mm256_blend_epi32(ra, _mm256_packus_epi16(r, r), 0x33);
    const V bgPairs = _mm256_shuffle_epi32(bg, 0xD8);     // B lo, G lo, B hi, G hi
    const V raPairs = _mm256_shuffle_epi32(newRa, 0xD8);  // R lo, A lo, R hi, A hi
    outLo = Transpose4x4(_mm256_unpacklo_epi64(bgPairs, raPairs));
    outHi = Transpose4x4(_mm256_unpackhi_epi64(bgPairs, raPairs));
  }

  static MD_SOFT_PIXEL V Zero() { return _mm256_setzero_si256(); }
  static MD_SOFT_PIXEL V Set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static MD_SOFT_PIXEL V Set32(int x) { return _mm256_set1_epi32(x); }
  static MD_SOFT_PIXEL V LoadPixels(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static MD_SOFT_PIXEL void StorePixels(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static MD_SOFT_PIXEL V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static MD_SOFT_PIXEL V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static MD_SOFT_PIXEL V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static MD_SOFT_PIXEL V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static MD_SOFT_PIXEL V MulHi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  static MD_SOFT_PIXEL V MulHi16u(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Srli16(V a) { return _mm256_srli_epi16(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Slli16(V a) { return _mm256_slli_epi16(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srli32(V a) { return _mm256_srli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Slli32(V a) { return _mm256_slli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai32(V a) { return _mm256_srai_epi32(a, n); }
  static MD_SOFT_PIXEL V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
  static MD_SOFT_PIXEL V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
  static MD_SOFT_PIXEL V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  static MD_SOFT_PIXEL V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  static MD_SOFT_PIXEL V And(V a, V b) { return _mm256_and_si256(a, b); }
  static MD_SOFT_PIXEL V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static MD_SOFT_PIXEL V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static MD_SOFT_PIXEL V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static MD_SOFT_PIXEL V Select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
  template <int n>
  static MD_SOFT_PIXEL V Srai16(V a) { return _mm256_srai_epi16(a, n); }
  static MD_SOFT_PIXEL V SubsU16(V a, V b) { return _mm256_subs_epu16(a, b); }
  static MD_SOFT_PIXEL V Pack32To16(V a, V b) { return _mm256_packs_epi32(a, b); }
  static MD_SOFT_PIXEL V Unpack16Lo(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack16Hi(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static MD_SOFT_PIXEL V Quotient32(V n, V d) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
  }
  static MD_SOFT_PIXEL V MaddPairs16(V a, V b) { return _mm256_madd_epi16(a, b); }
};

}  // namespace
}  // namespace MdLib

#include "MdGraphFilterVectorBody.h"

namespace MdLib {

HsbRowFn GraphFilterHsbRowAvx2() { return &FilterVec<FilterAvx2Ops>::HsbRowAny; }
BrightScaleRowFn GraphFilterBrightScaleRowAvx2() { return &FilterVec<FilterAvx2Ops>::BrightScaleRow; }
MonoRowFn GraphFilterMonoRowAvx2() { return &FilterVec<FilterAvx2Ops>::MonoRow; }

}  // namespace MdLib

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace MdLib {

HsbRowFn GraphFilterHsbRowAvx2() { return nullptr; }
BrightScaleRowFn GraphFilterBrightScaleRowAvx2() { return nullptr; }
MonoRowFn GraphFilterMonoRowAvx2() { return nullptr; }

}  // namespace MdLib

#endif
