// Software triangles on a 640 x 480 32-bit target: a full-screen textured quad
// (two triangles) in blend modes 0 and 1, 1,000 64 x 64 textured quads in the
// same modes, and a full-screen flat quad, each against the 1:1 blit of the
// same pixels (SoftDrawImage) measured in the same run; a plain copy loop of
// the frame gives the floor. Throughput is in target pixels/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"

namespace {

using namespace MdLib;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Each tile position below is drawn whole on the target, so the tile benchmarks count exactly
// kTiles * kTile * kTile = 4,096,000 target pixels per iteration.
constexpr int kTile = 64;
constexpr int kTiles = 1000;

// Every benchmark shares one instance through Shared(), so `target` keeps whatever the previous
// benchmark drew; only timing, not pixel contents, is measured on it.
struct Images {
  MEMIMG target{};
  MEMIMG screenSource{};
  MEMIMG tileSource{};
  std::vector<std::pair<int, int>> tilePositions;

  Images() {
    BuildSoftDrawTables();
    CreateMemImg(&target, kWidth, kHeight, 1);
    CreateMemImg(&screenSource, kWidth, kHeight, 1);
    CreateMemImg(&tileSource, kTile, kTile, 1);
    // One generator state runs through all three fills and then the tile positions, so each image
    // gets different pixels, and reordering the fills changes every later value.
    std::uint32_t x = 12345;
    auto fill = [&x](MEMIMG& image) {
      for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.pixels + y * image.block->pitch);
        for (int i = 0; i < image.width; ++i) {
          x = x * 214013u + 2531011u;
          row[i] = x & 0x00FFFFFFu;
        }
      }
    };
    fill(target);
    fill(screenSource);
    fill(tileSource);
    screenSource.block->useColorKey = 0;
    tileSource.block->useColorKey = 0;
    for (int i = 0; i < kTiles; ++i) {
      x = x * 214013u + 2531011u;
      // The modulus keeps px in 0..575 and py in 0..415, so a 64 x 64 tile ends at column 639 or
      // row 479 at most and never needs clipping.
      const int px = static_cast<int>((x >> 16) % (kWidth - kTile));
      x = x * 214013u + 2531011u;
      const int py = static_cast<int>((x >> 16) % (kHeight - kTile));
      tilePositions.push_back({px, py});
    }
  }
  ~Images() {
    ReleaseMemImg(&target);
    ReleaseMemImg(&screenSource);
    ReleaseMemImg(&tileSource);
  }
};

// A function-local static, built on the first benchmark's call and shared by all later ones, so
// the setup cost is never timed twice and the tables are built once.
Images& Shared() {
  static Images images;
  return images;
}

// Blend mode, clip and brightness are set through global calls rather than per image, so each
// benchmark sets them again before timing; otherwise it would inherit the previous benchmark's
// mode.
void SetState(int mode, int param) {
  const BaseImageRect clip{0, 0, kWidth, kHeight};
  SetSoftDrawClipRect(&clip);
  SetSoftDrawBlendMode(mode, param);
  SetSoftDrawBright(0xFFFFFF);
}

// The two triangles that the front end draws for a quad.
void Quad(MEMIMG* target, const MEMIMG* source, int x, int y, int w, int h, std::uint32_t color) {
  // With no source, both texture sizes are 0, so every vertex of the flat quad gets texture
  // coordinates of 0.
  const int tw = source != nullptr ? source->width : 0;
  const int th = source != nullptr ? source->height : 0;
  // Triangle a takes the top-left, top-right and bottom-left corners; b shares the top-right to
  // bottom-left diagonal and adds the bottom-right. The last two fields of each vertex reach the
  // source's width and height at the matching corners, so a quad of the source's size maps it 1:1.
  const SoftTriVertex a[3] = {{x, y, 0, 0}, {x + w, y, tw, 0}, {x, y + h, 0, th}};
  const SoftTriVertex b[3] = {{x + w, y, tw, 0}, {x, y + h, 0, th}, {x + w, y + h, tw, th}};
  SoftDrawTriangle(target, source, a, 0, nullptr, color);
  SoftDrawTriangle(target, source, b, 0, nullptr, color);
}

// The floor: a plain word-by-word copy of the same 640 x 480 frame that the screen blit and the
// screen quad write.
void BM_PlainCopyLoop(benchmark::State& state) {
  Images& im = Shared();
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const auto* s = reinterpret_cast<const std::uint32_t*>(im.screenSource.pixels + y * im.screenSource.block->pitch);
      auto* d = reinterpret_cast<std::uint32_t*>(im.target.pixels + y * im.target.block->pitch);
      for (int x = 0; x < kWidth; ++x) d[x] = s[x];
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlainCopyLoop);

void BM_BlitScreen(benchmark::State& state) {
  Images& im = Shared();
  // range(0) is the blend mode and range(1) its parameter, registered as {0, 255} and {1, 128}.
  SetState(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    SoftDrawImage(&im.target, &im.screenSource, 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BlitScreen)->Args({0, 255})->Args({1, 128});

void BM_TriangleScreenQuad(benchmark::State& state) {
  Images& im = Shared();
  SetState(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // The whole 640 x 480 source drawn as two triangles onto the whole target, the same pixels
    // that BM_BlitScreen copies with one call.
    Quad(&im.target, &im.screenSource, 0, 0, kWidth, kHeight, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_TriangleScreenQuad)->Args({0, 255})->Args({1, 128});

void BM_BlitTiles(benchmark::State& state) {
  Images& im = Shared();
  SetState(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    for (const auto& p : im.tilePositions) SoftDrawImage(&im.target, &im.tileSource, p.first, p.second, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTiles * kTile * kTile);
}
BENCHMARK(BM_BlitTiles)->Args({0, 255})->Args({1, 128});

void BM_TriangleTiles(benchmark::State& state) {
  Images& im = Shared();
  SetState(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    for (const auto& p : im.tilePositions) Quad(&im.target, &im.tileSource, p.first, p.second, kTile, kTile, 0);
    benchmark::ClobberMemory();
  }
  // Two triangles per quad: 2,000 triangles per iteration.
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kTiles, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * kTiles * kTile * kTile);
}
BENCHMARK(BM_TriangleTiles)->Args({0, 255})->Args({1, 128});

void BM_FlatScreenQuad(benchmark::State& state) {
  Images& im = Shared();
  SetState(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // The same full-screen quad with no source, so the colour argument is what the triangles fill
    // with.
    Quad(&im.target, nullptr, 0, 0, kWidth, kHeight, 0x00336699u);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FlatScreenQuad)->Args({0, 255})->Args({1, 128});

}  // namespace

BENCHMARK_MAIN();
