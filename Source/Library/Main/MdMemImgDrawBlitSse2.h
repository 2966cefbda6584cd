// The blits' vector spans on SSE2, the x86-64 baseline: four pixels per step.
// The loops themselves are MdMemImgDrawBlitVectorBody.h; this file supplies
// the SSE2 operations they are written in. The loops of all variants are
// many template instances, too many for one compile to hold without setting
// the pace of the whole build: each MdMemImgDrawBlitSse2<Kind><Bits>.cpp
// compiles those of one destination format and source kind through
// MD_SOFT_VECTOR_SSE2_LOOPS.
#pragma once

#include "MdMemImgDrawBlitVector.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MdMemImg.h"
#include "MdMemImgPixelMath.h"

namespace MdLib {
namespace {

struct Sse2Ops {
  using V = __m128i;
  static constexpr int kLanes = 4;
  static constexpr int kAllMask = 0xFFFF;

  static MD_SOFT_PIXEL V Zero() { return _mm_setzero_si128(); }
  static MD_SOFT_PIXEL V Set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static MD_SOFT_PIXEL V Load32(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static MD_SOFT_PIXEL V Load16(const std::uint8_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  static MD_SOFT_PIXEL V Load8(const std::uint8_t* p) {
    std::int32_t bytes;
    std::memcpy(&bytes, p, sizeof(bytes));
    const V v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
    return _mm_unpacklo_epi16(v, _mm_setzero_si128());
  }
  static MD_SOFT_PIXEL void Store32(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // The low 16 bits of each lane (sign-extended first, so that the signed
  // pack keeps them as they are).
  static MD_SOFT_PIXEL void Store16(std::uint8_t* p, V v) {
    const V t = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(t, t));
  }
  static MD_SOFT_PIXEL V Add(V a, V b) { return _mm_add_epi32(a, b); }
  static MD_SOFT_PIXEL V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
  static MD_SOFT_PIXEL V And(V a, V b) { return _mm_and_si128(a, b); }
  static MD_SOFT_PIXEL V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
  static MD_SOFT_PIXEL V Or(V a, V b) { return _mm_or_si128(a, b); }
  static MD_SOFT_PIXEL V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Slli(V a) { return _mm_slli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srli(V a) { return _mm_srli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai(V a) { return _mm_srai_epi32(a, n); }
  static MD_SOFT_PIXEL V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static MD_SOFT_PIXEL V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Srli16(V a) { return _mm_srli_epi16(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai16(V a) { return _mm_srai_epi16(a, n); }
  static MD_SOFT_PIXEL V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static MD_SOFT_PIXEL V MulHi16u(V a, V b) { return _mm_mulhi_epu16(a, b); }
  // The low 32 bits of each lane's product (SSE2 multiplies even lanes only).
  static MD_SOFT_PIXEL V Mul32(V a, V b) {
    const V even = _mm_mul_epu32(a, b);
    const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  static MD_SOFT_PIXEL V CmpGt(V a, V b) { return _mm_cmpgt_epi32(a, b); }
  static MD_SOFT_PIXEL V LaneIndex() { return _mm_setr_epi32(0, 1, 2, 3); }
  static MD_SOFT_PIXEL V CmpEq(V a, V b) { return _mm_cmpeq_epi32(a, b); }
  static MD_SOFT_PIXEL V CmpEq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static MD_SOFT_PIXEL int Mask(V m) { return _mm_movemask_epi8(m); }
  static MD_SOFT_PIXEL V LookupBytes(const std::uint8_t* table, V index) {
    alignas(16) std::uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    return _mm_setr_epi32(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
  }
  static MD_SOFT_PIXEL V Gather32(const std::uint8_t* base, V index) {
    alignas(16) std::uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    std::uint32_t v[4];
    for (int n = 0; n < 4; ++n) std::memcpy(&v[n], base + static_cast<std::size_t>(i[n]) * 4, 4);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  }
  static MD_SOFT_PIXEL V Gather16(const std::uint8_t* base, V index) {
    alignas(16) std::uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    std::uint16_t v[4];
    for (int n = 0; n < 4; ++n) std::memcpy(&v[n], base + static_cast<std::size_t>(i[n]) * 2, 2);
    return Load16(reinterpret_cast<const std::uint8_t*>(v));
  }
};

}  // namespace
}  // namespace MdLib

#include "MdMemImgDrawBlitVectorBody.h"

// Defines `name`, the loops of one destination format and source kind.
#define MD_SOFT_VECTOR_SSE2_LOOPS(name, Format, kind)     \
  namespace MdLib {                                       \
  SoftVectorLoops name(const SoftVectorVariant& variant) { \
    return VecPickMode<Sse2Ops, Format, kind>(variant);   \
  }                                                       \
  }

#else

#define MD_SOFT_VECTOR_SSE2_LOOPS(name, Format, kind) \
  namespace MdLib {                                   \
  SoftVectorLoops name(const SoftVectorVariant&) {    \
    return {nullptr, nullptr};                        \
  }                                                   \
  }

#endif
