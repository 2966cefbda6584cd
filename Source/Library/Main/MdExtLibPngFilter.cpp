// PNG row filters undone byte by byte, and with SSE2 where that pays. Every
// filter but Up carries a dependency from each pixel to the next, so the
// vector forms take two shapes: Sub breaks the chain with prefix sums over a
// whole vector of pixels, so that only one add per vector waits for the one
// before; Average and Paeth, whose predictors are not sums, take one pixel a
// step with all its bytes side by side, and keep on the chain from pixel to
// pixel only what needs the left neighbour. That pays for every pixel size
// but Average's two-byte one. The choice comes from bench/png_bench's row
// filter cases.
#include "MdExtLibPngFilter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MdLib {

namespace {

inline int PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  int pa = p - a;
  int pb = p - b;
  int pc = p - c;
  if (pa < 0) pa = -pa;
  if (pb < 0) pb = -pb;
  if (pc < 0) pc = -pc;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Bytes from start on, byte by byte; the bytes before start are finished.
template <int Filter>
void UnfilterBytesFrom(std::uint8_t* row, const std::uint8_t* up, std::size_t start, std::size_t rowBytes,
                       std::size_t bpp) {
  for (std::size_t i = start; i < rowBytes; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    int predictor;
    if constexpr (Filter == 1) {
      predictor = a;
    } else if constexpr (Filter == 2) {
      predictor = up[i];
    } else if constexpr (Filter == 3) {
      predictor = (a + up[i]) >> 1;
    } else {
      predictor = PaethPredictor(a, up[i], i >= bpp ? up[i - bpp] : 0);
    }
    row[i] = static_cast<std::uint8_t>(row[i] + predictor);
  }
}

#if defined(__SSE2__)

inline __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline void Store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Bytes p[0] to p[Count - 1] in the low bytes of a general register, read and
// written in pieces of 4, 2 and 1 bytes. Going through a small block in
// memory instead would cost a failed store forwarding on every three- and
// six-byte pixel.
template <int Count>
inline std::uint64_t LoadBytes(const std::uint8_t* p) {
  if constexpr (Count >= 4) {
    std::uint32_t low;
    std::memcpy(&low, p, 4);
    if constexpr (Count == 4) return low;
    else return low | (LoadBytes<Count - 4>(p + 4) << 32);
  } else if constexpr (Count >= 2) {
    std::uint16_t low;
    std::memcpy(&low, p, 2);
    if constexpr (Count == 2) return low;
    else return low | (LoadBytes<Count - 2>(p + 2) << 16);
  } else {
    return p[0];
  }
}

template <int Count>
inline void StoreBytes(std::uint8_t* p, std::uint64_t v) {
  if constexpr (Count >= 4) {
    const auto low = static_cast<std::uint32_t>(v);
    std::memcpy(p, &low, 4);
    if constexpr (Count > 4) StoreBytes<Count - 4>(p + 4, v >> 32);
  } else if constexpr (Count >= 2) {
    const auto low = static_cast<std::uint16_t>(v);
    std::memcpy(p, &low, 2);
    if constexpr (Count > 2) StoreBytes<Count - 2>(p + 2, v >> 16);
  } else {
    p[0] = static_cast<std::uint8_t>(v);
  }
}

// One pixel of Bpp bytes in the low lanes, the other lanes zero.
template <int Bpp>
inline __m128i LoadPixel(const std::uint8_t* p) {
  if constexpr (Bpp == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_set_epi64x(0, static_cast<long long>(LoadBytes<Bpp>(p)));
  }
}

template <int Bpp>
inline void StorePixel(std::uint8_t* p, __m128i v) {
  if constexpr (Bpp == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
#if defined(__x86_64__)
    StoreBytes<Bpp>(p, static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)));
#else
    const std::uint64_t low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    const std::uint64_t high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
    StoreBytes<Bpp>(p, low | (high << 32));
#endif
  }
}

void UnfilterUpVector(std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes) {
  std::size_t i = 0;
  for (; i + 16 <= rowBytes; i += 16) Store16(row + i, _mm_add_epi8(Load16(row + i), Load16(up + i)));
  for (; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
}

// ---- Sub ----
//
// A vector holds the whole pixels that fit in 16 bytes (the span). Their
// prefix sums (each pixel plus every pixel before it in the vector) need
// nothing from outside; the finished pixel left of the vector, repeated in
// every pixel position, is then one add away. That carry grows by the last
// pixel of each vector's prefix sums, so the only add that waits for the
// vector before is the carry's own.

template <int Bpp>
constexpr int kSubSpan = 16 / Bpp * Bpp;

template <int Bpp>
inline __m128i SubPrefixSums(__m128i v) {
  constexpr int kSpan = kSubSpan<Bpp>;
  v = _mm_add_epi8(v, _mm_slli_si128(v, Bpp));
  if constexpr (2 * Bpp < kSpan) v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * Bpp));
  if constexpr (4 * Bpp < kSpan) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * Bpp));
  if constexpr (8 * Bpp < kSpan) v = _mm_add_epi8(v, _mm_slli_si128(v, 8 * Bpp));
  return v;
}

// The last whole pixel of the span, repeated in every pixel position.
template <int Bpp>
inline __m128i SubRepeatLastPixel(__m128i v) {
  constexpr int kSpan = kSubSpan<Bpp>;
  if constexpr (Bpp == 1) {
    v = _mm_unpackhi_epi8(v, v);
    v = _mm_shufflehi_epi16(v, 0xFF);
    return _mm_unpackhi_epi64(v, v);
  } else if constexpr (Bpp == 2) {
    v = _mm_shufflehi_epi16(v, 0xFF);
    return _mm_unpackhi_epi64(v, v);
  } else if constexpr (Bpp == 4) {
    return _mm_shuffle_epi32(v, 0xFF);
  } else if constexpr (Bpp == 8) {
    return _mm_unpackhi_epi64(v, v);
  } else {
    // The pixel alone in the low lanes, then doubled until it fills the span.
    __m128i x = _mm_srli_si128(_mm_slli_si128(v, 16 - kSpan), 16 - Bpp);
    x = _mm_or_si128(x, _mm_slli_si128(x, Bpp));
    if constexpr (2 * Bpp < kSpan) x = _mm_or_si128(x, _mm_slli_si128(x, 2 * Bpp));
    if constexpr (4 * Bpp < kSpan) x = _mm_or_si128(x, _mm_slli_si128(x, 4 * Bpp));
    return x;
  }
}

template <int Bpp>
void UnfilterSubVector(std::uint8_t* row, std::size_t rowBytes) {
  constexpr int kSpan = kSubSpan<Bpp>;
  __m128i carry = _mm_setzero_si128();
  std::size_t i = 0;
  if constexpr (kSpan == 16) {
    for (; i + 16 <= rowBytes; i += 16) {
      const __m128i sums = SubPrefixSums<Bpp>(Load16(row + i));
      Store16(row + i, _mm_add_epi8(sums, carry));
      carry = _mm_add_epi8(carry, SubRepeatLastPixel<Bpp>(sums));
    }
  } else if (rowBytes >= 16) {
    // Lanes past the span keep their bytes: they are the next vector's. Each
    // vector is loaded before the one before it is stored, so that a load
    // never waits on the store it overlaps.
    const __m128i spanLanes = _mm_srli_si128(_mm_set1_epi8(-1), 16 - kSpan);
    __m128i v = Load16(row);
    for (;; i += kSpan) {
      const bool more = i + kSpan + 16 <= rowBytes;
      const __m128i next = more ? Load16(row + i + kSpan) : v;
      const __m128i sums = SubPrefixSums<Bpp>(v);
      Store16(row + i, Select(spanLanes, _mm_add_epi8(sums, carry), v));
      carry = _mm_add_epi8(carry, SubRepeatLastPixel<Bpp>(sums));
      v = next;
      if (!more) {
        i += kSpan;
        break;
      }
    }
  }
  UnfilterBytesFrom<1>(row, nullptr, i, rowBytes, Bpp);
}

// ---- Average and Paeth, one pixel a step ----

template <int Bpp>
void UnfilterAverageVector(std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + Bpp <= rowBytes; i += Bpp) {
    const __m128i b = LoadPixel<Bpp>(up + i);
    // The rounded-up average less the rounding: the floor of (a + b) / 2.
    const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(LoadPixel<Bpp>(row + i), average);
    StorePixel<Bpp>(row + i, a);
  }
  UnfilterBytesFrom<3>(row, up, i, rowBytes, Bpp);
}

// Paeth's choice (the left neighbour a, the upper b or the upper left c,
// whichever is nearest to a + b - c, in that order on ties) made as
// comparisons of a with bounds that come from b and c alone, so that the
// chain from one pixel to the next is two comparisons and the selects:
// a is taken unless it lies strictly between b and 3c - 2b; there b is
// taken when 2a >= 3c - b (if b > c) or 2a <= 3c - b (if b < c), else c.
// The test suite holds this form to the byte-by-byte one over every a, b
// and c.
template <int Bpp>
void UnfilterPaethVector(std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  __m128i a = zero;  // left, one byte in each 16-bit lane
  __m128i c = zero;  // upper left
  std::size_t i = 0;
  for (; i + Bpp <= rowBytes; i += Bpp) {
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<Bpp>(up + i), zero);
    const __m128i x = _mm_unpacklo_epi8(LoadPixel<Bpp>(row + i), zero);
    const __m128i c3 = _mm_add_epi16(_mm_add_epi16(c, c), c);
    const __m128i far = _mm_sub_epi16(c3, _mm_add_epi16(b, b));  // 3c - 2b
    const __m128i low = _mm_min_epi16(b, far);
    const __m128i high = _mm_max_epi16(b, far);
    const __m128i bBelowC = _mm_cmpgt_epi16(c, b);
    // 3c - b, and one more where b < c, so that one "greater than" serves both signs.
    const __m128i middle = _mm_sub_epi16(_mm_sub_epi16(c3, b), bBelowC);
    const __m128i withB = _mm_and_si128(_mm_add_epi16(x, b), lowByte);
    const __m128i withC = _mm_and_si128(_mm_add_epi16(x, c), lowByte);
    const __m128i withA = _mm_and_si128(_mm_add_epi16(x, a), lowByte);
    const __m128i notA = _mm_and_si128(_mm_cmpgt_epi16(a, low), _mm_cmpgt_epi16(high, a));
    const __m128i notB = _mm_xor_si128(_mm_cmpgt_epi16(middle, _mm_add_epi16(a, a)), bBelowC);
    a = Select(notB, Select(notA, withC, withA), Select(notA, withB, withA));
    StorePixel<Bpp>(row + i, _mm_packus_epi16(a, a));
    c = b;
  }
  UnfilterBytesFrom<4>(row, up, i, rowBytes, Bpp);
}

template <int Bpp>
void UnfilterWithVectors(int filter, std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes) {
  switch (filter) {
    case 1:
      UnfilterSubVector<Bpp>(row, rowBytes);
      break;
    case 2:
      UnfilterUpVector(row, up, rowBytes);
      break;
    case 3:
      // For two-byte pixels the byte-by-byte form runs the two bytes' chains
      // side by side and is the faster one.
      if constexpr (Bpp != 2) {
        UnfilterAverageVector<Bpp>(row, up, rowBytes);
      } else {
        UnfilterBytesFrom<3>(row, up, 0, rowBytes, Bpp);
      }
      break;
    case 4:
      UnfilterPaethVector<Bpp>(row, up, rowBytes);
      break;
    default:
      break;
  }
}

#endif

}  // namespace

int UnfilterPngRowScalar(int filter, std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes,
                         std::size_t bpp) {
  switch (filter) {
    case 0: return 0;
    case 1: UnfilterBytesFrom<1>(row, up, 0, rowBytes, bpp); return 0;
    case 2: UnfilterBytesFrom<2>(row, up, 0, rowBytes, bpp); return 0;
    case 3: UnfilterBytesFrom<3>(row, up, 0, rowBytes, bpp); return 0;
    case 4: UnfilterBytesFrom<4>(row, up, 0, rowBytes, bpp); return 0;
    default: return -1;
  }
}

int UnfilterPngRow(int filter, std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes, std::size_t bpp) {
#if defined(__SSE2__)
  if (filter < 0 || filter > 4) return -1;
  switch (bpp) {
    case 1: UnfilterWithVectors<1>(filter, row, up, rowBytes); return 0;
    case 2: UnfilterWithVectors<2>(filter, row, up, rowBytes); return 0;
    case 3: UnfilterWithVectors<3>(filter, row, up, rowBytes); return 0;
    case 4: UnfilterWithVectors<4>(filter, row, up, rowBytes); return 0;
    case 5: UnfilterWithVectors<5>(filter, row, up, rowBytes); return 0;
    case 6: UnfilterWithVectors<6>(filter, row, up, rowBytes); return 0;
    case 7: UnfilterWithVectors<7>(filter, row, up, rowBytes); return 0;
    case 8: UnfilterWithVectors<8>(filter, row, up, rowBytes); return 0;
    default: break;
  }
#endif
  return UnfilterPngRowScalar(filter, row, up, rowBytes, bpp);
}

}  // namespace MdLib
