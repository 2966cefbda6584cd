// The movie frames' vector YUV row on SSE2, the x86-64 baseline: eight
// pixels per step. The loop is MdMovieYuvVectorBody.h; this file supplies the
// SSE2 operations it is written in.
#include "MdMovieYuvVector.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "MdMemImgPixelMath.h"

namespace MdLib {
namespace {

// The operations MovieYuvVec is written over, each one SSE2 instruction on a 128-bit register, so
// one loop step covers eight pixels: eight Y samples and four U/V pairs.
struct MovieYuvSse2Ops {
  using V = __m128i;
  static constexpr int kPixels = 8;

  static MD_SOFT_PIXEL V Set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static MD_SOFT_PIXEL V Set32(int x) { return _mm_set1_epi32(x); }
  // Reads just eight bytes (the low 64 bits) and interleaves them with zero, so each byte becomes
  // one 16-bit lane; the loop only runs a step when eight samples remain, so this load stays
  // inside the row.
  static MD_SOFT_PIXEL V LoadBytes16(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  static MD_SOFT_PIXEL V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static MD_SOFT_PIXEL V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  // The high half of the signed 16-bit product; the body unpacks it with MulLo16's low half to
  // rebuild the full 32-bit 19070 (Y - 16).
  static MD_SOFT_PIXEL V MulHi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
  static MD_SOFT_PIXEL V MaddPairs16(V a, V b) { return _mm_madd_epi16(a, b); }
  static MD_SOFT_PIXEL V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  template <int n>
  static MD_SOFT_PIXEL V Slli32(V a) { return _mm_slli_epi32(a, n); }
  template <int n>
  static MD_SOFT_PIXEL V Srai32(V a) { return _mm_srai_epi32(a, n); }
  static MD_SOFT_PIXEL V Unpack16Lo(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack16Hi(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack32Lo(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static MD_SOFT_PIXEL V Unpack32Hi(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static MD_SOFT_PIXEL V Pack32To16(V a, V b) { return _mm_packs_epi32(a, b); }
  static MD_SOFT_PIXEL V PackU16To8(V a, V b) { return _mm_packus_epi16(a, b); }
  static MD_SOFT_PIXEL V Unpack8Lo(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static MD_SOFT_PIXEL V Unpack8Hi(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  // Within one register the unpacks keep their order, so first holds pixels 0-3 and second 4-7,
  // sixteen blue, green, red, alpha bytes each; two unaligned stores write the 32 bytes in order.
  static MD_SOFT_PIXEL void StorePixels(std::uint8_t* p, V first, V second) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), second);
  }
};

}  // namespace
}  // namespace MdLib

#include "MdMovieYuvVectorBody.h"

namespace MdLib {

// The SSE2 instantiation of the shared row, handed out by MovieYuvRow at the SSE2 level.
MovieYuvRowFn MovieYuvRowSse2() { return &MovieYuvVec<MovieYuvSse2Ops>::Row; }

}  // namespace MdLib

#else

namespace MdLib {

// Off x86-64 there is no SSE2 row, so MovieYuvRow also gives null at this level.
MovieYuvRowFn MovieYuvRowSse2() { return nullptr; }

}  // namespace MdLib

#endif
