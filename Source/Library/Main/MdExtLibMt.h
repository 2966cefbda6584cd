// The library's Mersenne Twister (MT19937) state: seeded once by the window's
// start-up, it keeps a whole block of numbers already tempered, so that a
// number is a table read.
#pragma once

#include <cstdint>

namespace MdLib {

constexpr int MT_STATE_WORDS = 624;

struct MersenneTwisterRecord {
  std::int32_t outputIndex;        // next entry of the tempered block; 0 after seeding
  std::int32_t seeded;             // 1 after seeding
  std::uint32_t state[MT_STATE_WORDS];
  std::uint32_t wrapWord;          // state[0] after regeneration, the successor of word 623
  std::int32_t stateIndex;
  std::uint32_t tempered[MT_STATE_WORDS];
};

// Zero until the first seeding.
extern MersenneTwisterRecord MersenneTwister;

// Fills the state from the seed, regenerates all of it and tempers the whole
// block; the output index starts at 0.
void SeedMersenneTwister(std::uint32_t seed);

// The steps of the seeding, each on its own for the checks of its arithmetic.
// The state fill: two steps of x = 69069 x + 1 give each word's high and low halves.
void FillMersenneTwisterState(std::uint32_t seed, std::uint32_t* state);
// One regeneration of all 624 words in place; the new word 0 is returned (the wrap word).
std::uint32_t RegenerateMersenneTwisterState(std::uint32_t* state);
// The tempering of every word into out, four words at a time.
void TemperMersenneTwisterBlock(const std::uint32_t* state, std::uint32_t* out);

}  // namespace MdLib
