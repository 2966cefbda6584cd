// The library's Mersenne Twister seeding against a plain MT19937 written here: the
// state fill of x = 69069 x + 1 (two steps a word), the standard regeneration and the
// standard tempering constants.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "MdExtLibMt.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using Block = std::array<std::uint32_t, 624>;

Block ModelFill(std::uint32_t seed) {
  Block state{};
  std::uint32_t x = seed;
  for (std::uint32_t& word : state) {
    const std::uint32_t high = x >> 16;
    x = x * 69069u + 1u;
    const std::uint32_t low = x >> 16;
    x = x * 69069u + 1u;
    word = high << 16 | low;
  }
  return state;
}

// The textbook generation: mt[i] from mt[i], mt[i + 1] and mt[i + 397], indices mod 624.
void ModelRegenerate(Block& mt) {
  for (int i = 0; i < 624; ++i) {
    const std::uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
    mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
  }
}

std::uint32_t ModelTemper(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

Block ModelBlock(std::uint32_t seed) {
  Block mt = ModelFill(seed);
  ModelRegenerate(mt);
  Block out{};
  for (int i = 0; i < 624; ++i) out[i] = ModelTemper(mt[i]);
  return out;
}

TEST(MersenneTwisterTest, SeedZeroFillsTheFirstWordsFromTheLinearSteps) {
  // x = 0: high half 0; x = 1: low half 0. x = 69070: high half 1; then
  // x = 69069 * 69070 + 1 = 475628535 (mod 2^32), high half 7257 = 0x1C59.
  Block state{};
  FillMersenneTwisterState(0, state.data());
  EXPECT_EQ(state[0], 0x00000000u);
  EXPECT_EQ(state[1], 0x00011C59u);
  EXPECT_EQ(state, ModelFill(0));
}

TEST(MersenneTwisterTest, TemperedBlockEqualsAPlainGenerator) {
  for (std::uint32_t seed : {0u, 1u, 4357u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    MersenneTwister = MersenneTwisterRecord{};
    SeedMersenneTwister(seed);
    const Block expected = ModelBlock(seed);
    int wrong = 0;
    for (int i = 0; i < 624; ++i) wrong += MersenneTwister.tempered[i] != expected[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(MersenneTwister.outputIndex, 0);
    EXPECT_EQ(MersenneTwister.stateIndex, 0);
    EXPECT_EQ(MersenneTwister.seeded, 1);
    EXPECT_EQ(MersenneTwister.wrapWord, MersenneTwister.state[0]);
  }
}

TEST(MersenneTwisterTest, VectorTemperingEqualsTheScalarFormulaOnEveryWord) {
  // Words with every bit pattern in every lane position, not only generator output.
  Block state{};
  std::uint32_t x = 12345u;
  for (std::uint32_t& word : state) {
    x = x * 1664525u + 1013904223u;
    word = x;
  }
  state[0] = 0xFFFFFFFFu;
  state[1] = 0x00000001u;
  state[623] = 0x80000000u;
  Block out{};
  TemperMersenneTwisterBlock(state.data(), out.data());
  for (int i = 0; i < 624; ++i) EXPECT_EQ(out[i], ModelTemper(state[i])) << i;
}

TEST(MersenneTwisterTest, SameSeedGivesTheSameBlockAndTheLastSeedWins) {
  MersenneTwister = MersenneTwisterRecord{};
  SeedMersenneTwister(20260101u);
  const MersenneTwisterRecord first = MersenneTwister;
  SeedMersenneTwister(7u);
  SeedMersenneTwister(20260101u);
  for (int i = 0; i < 624; ++i) {
    ASSERT_EQ(MersenneTwister.tempered[i], first.tempered[i]) << i;
    ASSERT_EQ(MersenneTwister.state[i], first.state[i]) << i;
  }
}

}  // namespace
