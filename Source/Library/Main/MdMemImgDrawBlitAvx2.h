// The blits' vector spans on AVX2: eight pixels per step. Only called when
// the CPU reports AVX2 (MdMemImgDrawBlitVector.cpp), so the build keeps the
// x86-64 baseline: the AVX2 code is confined to the functions defined in the
// target regions (MD_SOFT_AVX2_BEGIN to MD_SOFT_AVX2_END), and everything
// this file includes is compiled before the region opens, for the baseline.
// As with SSE2 (MdMemImgDrawBlitSse2.h), each MdMemImgDrawBlitAvx2<Kind><Bits>.cpp
// compiles the loops of one destination format and source kind, through
// MD_SOFT_VECTOR_AVX2_LOOPS.
#pragma once

#include "MdMemImgDrawBlitVector.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MdMemImg.h"
#include "MdMemImgPixelMath.h"

#if defined(__clang__)
#define MD_SOFT_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define MD_SOFT_AVX2_END _Pragma("clang attribute pop")
#else
#define MD_SOFT_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MD_SOFT_AVX2_END _Pragma("GCC pop_options")
#endif

MD_SOFT_AVX2_BEGIN

namespace MdLib {
namespace {

struct Avx2Ops {
  using V = __m256i;
  static constexpr int kLanes = 8;
  static constexpr int kAllMask = -1;

  static MD_SOFT_PIXEL V Zero() { return _mm256_setzero_si256(); }
  static MD_SOFT_PIXEL V Set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static MD_SOFT_PIXEL V Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static MD_SOFT_PIXEL V Load16(const std::uint8_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static MD_SOFT_PIXEL V Load8(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static MD_SOFT_PIXEL void Store32(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  // The low 16 bits of each lane.
  static MD_SOFT_PIXEL void Store16(std::uint8_t* p, V v) {
    const V t = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
  }
  static MD_SOFT_PIXEL V Add(V a, V b) { return _mm256_add_epi32(a, b); }
  static MD_SOFT_PIXEL V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  static MD_SOFT_PIXEL V And(V a, V b) { return _mm256_and_si256(a, b); }
  static MD_SOFT_PIXEL V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static MD_SOFT_PIXEL V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static MD_SOFT_PIXEL V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Slli(V a) { return _mm256_slli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srli(V a) { return _mm256_srli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai(V a) { return _mm256_srai_epi32(a, n); }
  static MD_SOFT_PIXEL V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static MD_SOFT_PIXEL V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Srli16(V a) { return _mm256_srli_epi16(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai16(V a) { return _mm256_srai_epi16(a, n); }
  static MD_SOFT_PIXEL V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static MD_SOFT_PIXEL V MulHi16u(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static MD_SOFT_PIXEL V Mul32(V a, V b) { return _mm256_mullo_epi32(a, b); }
  static MD_SOFT_PIXEL V CmpGt(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
  static MD_SOFT_PIXEL V LaneIndex() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static MD_SOFT_PIXEL V CmpEq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
  static MD_SOFT_PIXEL V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  static MD_SOFT_PIXEL int Mask(V m) { return _mm256_movemask_epi8(m); }
  // A byte table: one load per lane (a gather of 4-byte words would read
  // past the table's last entry).
  static MD_SOFT_PIXEL V LookupBytes(const std::uint8_t* table, V index) {
    alignas(32) std::uint32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    return _mm256_setr_epi32(table[i[0]], table[i[1]], table[i[2]], table[i[3]], table[i[4]], table[i[5]],
                             table[i[6]], table[i[7]]);
  }
  static MD_SOFT_PIXEL V Gather32(const std::uint8_t* base, V index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
  }
  // 16-bit entries, each read as the 4-byte word at its place: the palette
  // buffer holds 2048 bytes, so the word of entry 255 lies inside it.
  static MD_SOFT_PIXEL V Gather16(const std::uint8_t* base, V index) {
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 2),
                            _mm256_set1_epi32(0xFFFF));
  }
};

}  // namespace
}  // namespace MdLib

#include "MdMemImgDrawBlitVectorBody.h"

MD_SOFT_AVX2_END

// Defines `name`, the loops of one destination format and source kind.
#define MD_SOFT_VECTOR_AVX2_LOOPS(name, Format, kind)     \
  MD_SOFT_AVX2_BEGIN                                      \
  namespace MdLib {                                       \
  SoftVectorLoops name(const SoftVectorVariant& variant) { \
    return VecPickMode<Avx2Ops, Format, kind>(variant);   \
  }                                                       \
  }                                                       \
  MD_SOFT_AVX2_END

#else

#define MD_SOFT_VECTOR_AVX2_LOOPS(name, Format, kind) \
  namespace MdLib {                                   \
  SoftVectorLoops name(const SoftVectorVariant&) {    \
    return {nullptr, nullptr};                        \
  }                                                   \
  }

#endif
