// The movie frames' vector YUV row on AVX2: sixteen pixels per step. Only
// called when the CPU reports AVX2 (MdMovieYuvVector.cpp), so the build keeps
// the x86-64 baseline: the AVX2 code is confined to the functions defined in
// the target region below, and everything this file includes outside it is
// compiled for the baseline.
#include "MdMovieYuvVector.h"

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

struct MovieYuvAvx2Ops {
  using V = __m256i;
  static constexpr int kPixels = 16;

  static MD_SOFT_PIXEL V Set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static MD_SOFT_PIXEL V Set32(int x) { return _mm256_set1_epi32(x); }
  // Widened across the halves, so each 128-bit half holds eight samples in order.
  static MD_SOFT_PIXEL V LoadBytes16(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static MD_SOFT_PIXEL V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static MD_SOFT_PIXEL V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static MD_SOFT_PIXEL V MulHi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  static MD_SOFT_PIXEL V MaddPairs16(V a, V b) { return _mm256_madd_epi16(a, b); }
  static MD_SOFT_PIXEL V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Slli32(V a) { return _mm256_slli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai32(V a) { return _mm256_srai_epi32(a, n); }
  static MD_SOFT_PIXEL V Unpack16Lo(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack16Hi(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack32Lo(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static MD_SOFT_PIXEL V Unpack32Hi(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static MD_SOFT_PIXEL V Pack32To16(V a, V b) { return _mm256_packs_epi32(a, b); }
  static MD_SOFT_PIXEL V PackU16To8(V a, V b) { return _mm256_packus_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack8Lo(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static MD_SOFT_PIXEL V Unpack8Hi(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  // The unpacks work within halves: `first` holds pixels 0-3 and 8-11,
  // `second` 4-7 and 12-15.
  static MD_SOFT_PIXEL void StorePixels(std::uint8_t* p, V first, V second) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_permute2x128_si256(first, second, 0x31));
  }
};

}  // namespace
}  // namespace MdLib

#include "MdMovieYuvVectorBody.h"

namespace MdLib {

MovieYuvRowFn MovieYuvRowAvx2() { return &MovieYuvVec<MovieYuvAvx2Ops>::Row; }

}  // namespace MdLib

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace MdLib {

MovieYuvRowFn MovieYuvRowAvx2() { return nullptr; }

}  // namespace MdLib

#endif
