// Pixel conversion XRGB8 -> R5G6B5 of a 640 x 480 frame through the library's
// converter, against a plain loop written for this one pair, measured in the
// same run. A pair without a kernel of its own (ABGR8 -> R5G6B5, the general
// mask conversion) is measured beside them. Throughput is in pixels/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdBaseImage.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::vector<std::uint32_t> SourceFrame() {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
  std::uint32_t x = 12345;
  for (auto& p : frame) {
    x = x * 214013u + 2531011u;
    p = x;
  }
  return frame;
}

void BM_PlainLoopXRGB8ToR5G6B5(benchmark::State& state) {
  const std::vector<std::uint32_t> source = SourceFrame();
  std::vector<std::uint16_t> dest(source.size());
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const std::uint32_t* s = source.data() + static_cast<std::size_t>(y) * kWidth;
      std::uint16_t* d = dest.data() + static_cast<std::size_t>(y) * kWidth;
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t v = s[x];
        d[x] = static_cast<std::uint16_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F));
      }
    }
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlainLoopXRGB8ToR5G6B5);

void Convert(benchmark::State& state, int (*sourceBuilder)(MdLib::ColorFormat*)) {
  const std::vector<std::uint32_t> source = SourceFrame();
  std::vector<std::uint16_t> dest(source.size());
  MdLib::ColorFormat sourceFormat, destFormat;
  sourceBuilder(&sourceFormat);
  MdLib::SetupColorFormatR5G6B5(&destFormat);
  const MdLib::BaseImageRect rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    MdLib::ConvertPixelFormatBlt(dest.data(), kWidth * 2, &destFormat, source.data(), kWidth * 4, &sourceFormat,
                                 nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_LibraryXRGB8ToR5G6B5(benchmark::State& state) { Convert(state, MdLib::SetupColorFormatXRGB8); }
BENCHMARK(BM_LibraryXRGB8ToR5G6B5);

void BM_LibraryGeneralABGR8ToR5G6B5(benchmark::State& state) { Convert(state, MdLib::SetupColorFormatABGR8); }
BENCHMARK(BM_LibraryGeneralABGR8ToR5G6B5);

}  // namespace

BENCHMARK_MAIN();
