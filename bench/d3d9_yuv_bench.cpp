// The Direct3D 9 layer's YUV source of StretchRect (a movie frame on its way
// into a render target): one 1280 x 720 frame of YUY2 and of YV12 turned into
// B, G, R, 255 rows by YuvRectToBgra (BT.601, limited range), against a plain
// copy of the 32-bit rows it makes, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D9Formats.h"

namespace {

constexpr unsigned kWidth = 1280;
constexpr unsigned kHeight = 720;

std::vector<std::uint8_t> MakeFrame(const Platform::D3D9::FormatInfo& format) {
  std::vector<std::uint8_t> frame(Platform::D3D9::ImageBytes(format, kWidth, kHeight));
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(16 + (i * 7 + i / 1280) % 220);
  return frame;
}

void Convert(benchmark::State& state, D3DFORMAT code) {
  const Platform::D3D9::FormatInfo& format = *Platform::D3D9::FindFormat(code);
  const std::vector<std::uint8_t> frame = MakeFrame(format);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  const RECT whole{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  for (auto _ : state) {
    Platform::D3D9::YuvRectToBgra(format, frame.data(), Platform::D3D9::RowBytes(format, kWidth), kHeight, whole,
                                  out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}

void BM_Yuy2ToBgra(benchmark::State& state) { Convert(state, D3DFMT_YUY2); }
void BM_Yv12ToBgra(benchmark::State& state) { Convert(state, D3DFMT_YV12); }

// Baseline: copying the 32-bit rows the conversion writes.
void BM_CopyBgraRows(benchmark::State& state) {
  const std::vector<std::uint8_t> source(static_cast<std::size_t>(kWidth) * kHeight * 4, 0x5A);
  std::vector<std::uint8_t> out(source.size());
  for (auto _ : state) {
    std::memcpy(out.data(), source.data(), source.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}

BENCHMARK(BM_CopyBgraRows);
BENCHMARK(BM_Yuy2ToBgra);
BENCHMARK(BM_Yv12ToBgra);

}  // namespace

BENCHMARK_MAIN();
