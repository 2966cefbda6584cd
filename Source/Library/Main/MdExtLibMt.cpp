// Mersenne Twister seeding. The seeding regenerates the whole state and
// tempers all 624 words at once, four at a time with SSE2 (a scalar loop on
// machines without it), so that handing out numbers later costs a table read.
#include "MdExtLibMt.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MdLib {

MersenneTwisterRecord MersenneTwister = {};

namespace {

constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr std::uint32_t kMatrix = 0x9908B0DFu;
constexpr int kShift = 397;
constexpr std::uint32_t kTemperB = 0xFF3A58ADu;   // applied before the shift by 7
constexpr std::uint32_t kTemperC = 0xFFFFDF8Cu;   // applied before the shift by 15

std::uint32_t Twist(std::uint32_t current, std::uint32_t next, std::uint32_t far) {
  const std::uint32_t y = (current & kUpperMask) | (next & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
}

std::uint32_t TemperOne(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y & kTemperB) << 7;
  y ^= (y & kTemperC) << 15;
  y ^= y >> 18;
  return y;
}

}  // namespace

void FillMersenneTwisterState(std::uint32_t seed, std::uint32_t* state) {
  std::uint32_t x = seed;
  for (int i = 0; i < MT_STATE_WORDS; ++i) {
    std::uint32_t word = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    word |= x >> 16;
    x = 69069u * x + 1u;
    state[i] = word;
  }
}

std::uint32_t RegenerateMersenneTwisterState(std::uint32_t* state) {
  constexpr int kFirst = MT_STATE_WORDS - kShift;   // 227 words read ahead
  for (int i = 0; i < kFirst; ++i) state[i] = Twist(state[i], state[i + 1], state[i + kShift]);
  const std::uint32_t wrap = state[0];
  for (int i = kFirst; i < MT_STATE_WORDS - 1; ++i) state[i] = Twist(state[i], state[i + 1], state[i - kFirst]);
  state[MT_STATE_WORDS - 1] = Twist(state[MT_STATE_WORDS - 1], wrap, state[MT_STATE_WORDS - 1 - kFirst]);
  return wrap;
}

void TemperMersenneTwisterBlock(const std::uint32_t* state, std::uint32_t* out) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i maskB = _mm_set1_epi32(static_cast<int>(kTemperB));
  const __m128i maskC = _mm_set1_epi32(static_cast<int>(kTemperC));
  for (; i + 4 <= MT_STATE_WORDS; i += 4) {
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + i));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_slli_epi32(_mm_and_si128(y, maskB), 7));
    y = _mm_xor_si128(y, _mm_slli_epi32(_mm_and_si128(y, maskC), 15));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), y);
  }
#endif
  for (; i < MT_STATE_WORDS; ++i) out[i] = TemperOne(state[i]);
}

void SeedMersenneTwister(std::uint32_t seed) {
  MersenneTwisterRecord& mt = MersenneTwister;
  FillMersenneTwisterState(seed, mt.state);
  mt.stateIndex = 0;
  mt.seeded = 1;
  mt.wrapWord = RegenerateMersenneTwisterState(mt.state);
  TemperMersenneTwisterBlock(mt.state, mt.tempered);
  mt.outputIndex = 0;
}

}  // namespace MdLib
