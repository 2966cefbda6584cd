// Allocate/free pairs through the library memory layer against malloc/free,
// measured in the same run: small blocks (64 bytes, the small-block heap) and
// large ones (256 KiB, the large-block heap). Each library pair is measured
// twice: with one resident block that keeps the heap's unit, as in a running
// game, and alone, when every pair obtains a unit from the system and returns
// it (an automatic unit goes back as soon as its last block is freed).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "MdMemory.h"

namespace {

constexpr std::size_t kSmall = 64;
constexpr std::size_t kLarge = 256 * 1024;

void BM_MallocSmall(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(kSmall);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocSmall);

void BM_LibrarySmall(benchmark::State& state) {
  void* resident = MdLib::AllocMemoryBlock(kSmall, __FILE__, __LINE__);
  for (auto _ : state) {
    void* p = MdLib::AllocMemoryBlock(kSmall, __FILE__, __LINE__);
    benchmark::DoNotOptimize(p);
    MdLib::FreeMemoryBlock(p);
  }
  MdLib::FreeMemoryBlock(resident);
}
BENCHMARK(BM_LibrarySmall);

void BM_LibrarySmallAlone(benchmark::State& state) {
  for (auto _ : state) {
    void* p = MdLib::AllocMemoryBlock(kSmall, __FILE__, __LINE__);
    benchmark::DoNotOptimize(p);
    MdLib::FreeMemoryBlock(p);
  }
}
BENCHMARK(BM_LibrarySmallAlone);

void BM_MallocLarge(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(kLarge);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocLarge);

void BM_LibraryLargeResident(benchmark::State& state) {
  void* resident = MdLib::AllocMemoryBlock(kLarge, __FILE__, __LINE__);
  for (auto _ : state) {
    void* p = MdLib::AllocMemoryBlock(kLarge, __FILE__, __LINE__);
    benchmark::DoNotOptimize(p);
    MdLib::FreeMemoryBlock(p);
  }
  MdLib::FreeMemoryBlock(resident);
}
BENCHMARK(BM_LibraryLargeResident);

void BM_LibraryLargeAlone(benchmark::State& state) {
  for (auto _ : state) {
    void* p = MdLib::AllocMemoryBlock(kLarge, __FILE__, __LINE__);
    benchmark::DoNotOptimize(p);
    MdLib::FreeMemoryBlock(p);
  }
}
BENCHMARK(BM_LibraryLargeAlone);

}  // namespace

BENCHMARK_MAIN();
