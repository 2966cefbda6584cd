// The graph filters on the CPU over a 640 x 480 ARGB8 graph, in place, as the
// screen filters run every frame: hue/saturation/brightness, level, mono,
// invert, brightness scale and the Gaussian blur at K = 8 and 16, each the
// whole call (the rectangle read into a work image, computed, written back).
// Hue, mono and brightness scale run at each level: scalar (argument 0),
// SSE2 (1) and AVX2 (2).
//
// Baselines in the same run: a memcpy of the image's bytes, and for the blur
// a plain two-pass loop written here with the same 29 integer taps as the
// K = 16 kernel (every tap multiplied on its own, edges clamped per tap).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdBaseImageModule.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdWindow.h"

namespace {

using namespace MdLib;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kBytes = std::size_t(kWidth) * kHeight * 4;

int ScreenDepth32() { return 32; }

// A graph of varied colours, made once for the process.
int TestGraph() {
  static const int graph = [] {
    BuildBaseImageTables();
    UnregisterHandleType(HANDLETYPE_GRAPH);
    InitializeGraphHandles();
    ResetGraphCreateSettings();
    WindowGraphics.queryScreenBitDepth = ScreenDepth32;
    BASEIMAGE image{};
    CreateARGB8BaseImage(kWidth, kHeight, &image);
    std::uint32_t s = 1;
    for (int y = 0; y < kHeight; ++y) {
      auto* row = static_cast<std::uint8_t*>(image.pixels) + y * image.pitch;
      for (int x = 0; x < kWidth * 4; ++x) {
        s = s * 214013u + 2531011u;
        row[x] = static_cast<std::uint8_t>((s >> 16) & 0xFF);
      }
    }
    const int handle = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
    DisposeBaseImage(&image);
    return handle;
  }();
  return graph;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBytes));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(kBytes, 1), b(kBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Memcpy);

// The vector level of a run: argument 0 the scalar loops, 1 SSE2, 2 AVX2
// (lowered to the best this CPU has, which the label names); the level is
// restored after the run.
struct LevelScope {
  explicit LevelScope(benchmark::State& state) {
    SoftVectorForceLevel(static_cast<SoftVectorLevel>(state.range(0)));
    const SoftVectorLevel level = SoftVectorCurrentLevel();
    state.SetLabel(level == SoftVectorLevel::kScalar ? "scalar" : level == SoftVectorLevel::kSse2 ? "SSE2" : "AVX2");
  }
  ~LevelScope() { SoftVectorForceLevel(SoftVectorBestLevel()); }
};

void BM_Hsb(benchmark::State& state) {
  const int graph = TestGraph();
  const LevelScope level(state);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 5, 0, 30, 40, 20));
  SetBytes(state);
}
BENCHMARK(BM_Hsb)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Level(benchmark::State& state) {
  const int graph = TestGraph();
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 7, 20, 230, 120, 10, 250));
  SetBytes(state);
}
BENCHMARK(BM_Level)->Unit(benchmark::kMillisecond);

void BM_Mono(benchmark::State& state) {
  const int graph = TestGraph();
  const LevelScope level(state);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 0, 40, -30));
  SetBytes(state);
}
BENCHMARK(BM_Mono)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Invert(benchmark::State& state) {
  const int graph = TestGraph();
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 6));
  SetBytes(state);
}
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond);

void BM_BrightScale(benchmark::State& state) {
  const int graph = TestGraph();
  const LevelScope level(state);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 4, 30, 220));
  SetBytes(state);
}
BENCHMARK(BM_BrightScale)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Gauss(benchmark::State& state) {
  const int graph = TestGraph();
  const int pixelWidth = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 1, pixelWidth, 400));
  SetBytes(state);
}
BENCHMARK(BM_Gauss)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// The plain blur: 29 taps at distances -14..14, weights from the K = 16
// table as 16.16 integers (the paired weight halved per pixel), each tap read
// with its index clamped to the row or column.
void BM_PlainTwoPass29Taps(benchmark::State& state) {
  UpdateGaussWeights(16, 4.0f);
  int taps[29];
  for (int d = -14; d <= 14; ++d) {
    const int a = d < 0 ? -d : d;
    const int j = (a + 1) / 2;
    const int w = static_cast<int>(GaussWeightTable.weights[j] * 65536.0f);
    taps[d + 14] = a == 0 ? w : w / 2;
  }
  std::vector<std::uint8_t> src(kBytes), mid(kBytes), dst(kBytes);
  std::uint32_t s = 3;
  for (auto& v : src) {
    s = s * 214013u + 2531011u;
    v = static_cast<std::uint8_t>(s >> 16);
  }
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = src.data() + std::size_t(y) * kWidth * 4;
      std::uint8_t* out = mid.data() + std::size_t(y) * kWidth * 4;
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int t = 0; t < 29; ++t) {
            int xx = x + t - 14;
            xx = xx < 0 ? 0 : xx >= kWidth ? kWidth - 1 : xx;
            sum += taps[t] * row[xx * 4 + c];
          }
          out[x * 4 + c] = static_cast<std::uint8_t>(sum >> 16);
        }
      }
    }
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* out = dst.data() + std::size_t(y) * kWidth * 4;
      for (int x = 0; x < kWidth * 4; ++x) {
        int sum = 0;
        for (int t = 0; t < 29; ++t) {
          int yy = y + t - 14;
          yy = yy < 0 ? 0 : yy >= kHeight ? kHeight - 1 : yy;
          sum += taps[t] * mid[std::size_t(yy) * kWidth * 4 + x];
        }
        out[x] = static_cast<std::uint8_t>(sum >> 16);
      }
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_PlainTwoPass29Taps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
