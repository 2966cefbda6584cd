// The Mersenne Twister's seeding: the whole block tempered four words at a time beside
// the same tempering word by word (the baseline), and the whole seeding.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "MdExtLibMt.h"

namespace {

// Fills the state from one fixed seed and regenerates it once, so both tempering benchmarks work
// on the same words in every run.
std::array<std::uint32_t, MdLib::MT_STATE_WORDS> SeededState() {
  std::array<std::uint32_t, MdLib::MT_STATE_WORDS> state{};
  MdLib::FillMersenneTwisterState(20261213u, state.data());
  MdLib::RegenerateMersenneTwisterState(state.data());
  return state;
}

void BM_TemperScalarBaseline(benchmark::State& run) {
  const auto state = SeededState();
  std::array<std::uint32_t, MdLib::MT_STATE_WORDS> out{};
  for (auto _ : run) {
    // The shift-and-mask steps applied word by word; this gives the per-word figure that
    // BM_TemperBlock's block call is compared against.
    for (int i = 0; i < MdLib::MT_STATE_WORDS; ++i) {
      std::uint32_t y = state[i];
      y ^= y >> 11;
      y ^= (y & 0xFF3A58ADu) << 7;
      y ^= (y & 0xFFFFDF8Cu) << 15;
      y ^= y >> 18;
      out[i] = y;
    }
    // DoNotOptimize and ClobberMemory keep the stores into out from being dropped as unused
    // results.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Both tempering benchmarks count MT_STATE_WORDS items per iteration, so their items/s compare
  // directly.
  run.SetItemsProcessed(run.iterations() * MdLib::MT_STATE_WORDS);
}
BENCHMARK(BM_TemperScalarBaseline);

void BM_TemperBlock(benchmark::State& run) {
  const auto state = SeededState();
  std::array<std::uint32_t, MdLib::MT_STATE_WORDS> out{};
  for (auto _ : run) {
    MdLib::TemperMersenneTwisterBlock(state.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  run.SetItemsProcessed(run.iterations() * MdLib::MT_STATE_WORDS);
}
BENCHMARK(BM_TemperBlock);

void BM_Seed(benchmark::State& run) {
  std::uint32_t seed = 1;
  for (auto _ : run) {
    // The seed advances on every pass, so no two seedings in a run repeat the same input.
    MdLib::SeedMersenneTwister(seed++);
    benchmark::DoNotOptimize(MdLib::MersenneTwister.tempered);
  }
}
BENCHMARK(BM_Seed);

}  // namespace

BENCHMARK_MAIN();
