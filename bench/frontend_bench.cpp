// The graphics front end's cost over the software renderer: 1,000 sprites of
// 32 x 32 per iteration drawn through RenderGraph (handle lookup, draw-state
// checks, the software path) against the same SoftDrawImage calls made
// directly on the same screen, in the same run, in blend modes 0 and 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdGraphics.h"
#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace {

using namespace MdLib;

constexpr int kSprites = 1000;
constexpr int kSize = 32;

struct Pos {
  int x, y;
};

int ScreenDepth32() { return 32; }

// A 640 x 480 32-bit screen as the draw target and one 32 x 32 graph, set up
// as graphics start leaves them on the software path.
struct Scene {
  MEMIMG screen{};
  int graph = -1;
  const MEMIMG* image = nullptr;
  std::vector<Pos> positions;

  Scene() {
    BuildSoftDrawTables();
    InitializeGraphHandles();
    ResetGraphCreateSettings();
    WindowGraphics.queryScreenBitDepth = ScreenDepth32;
    LibrarySystem.initialised = 1;
    CreateMemImg(&screen, 640, 480, MEMIMG_COLORTYPE_XRGB8);
    SetSoftwareScreenImages(&screen, nullptr);
    InitializeDrawSettings();
    graph = MakeBlankGraph(kSize, kSize, 0);
    MEMIMG* pixels = GetGraphMemImg(GetGraphRecord(graph));
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const std::uint32_t v = 0x00402010u + static_cast<std::uint32_t>(x * 5 + y * 3);
        std::memcpy(pixels->pixels + static_cast<std::ptrdiff_t>(y) * pixels->block->pitch + x * 4, &v, 4);
      }
    }
    image = pixels;
    std::uint32_t s = 11;
    for (int i = 0; i < kSprites; ++i) {
      s = s * 214013u + 2531011u;
      const int x = static_cast<int>((s >> 8) % (640 - kSize));
      s = s * 214013u + 2531011u;
      const int y = static_cast<int>((s >> 8) % (480 - kSize));
      positions.push_back({x, y});
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void ThroughFrontEnd(benchmark::State& state) {
  Scene& scene = TheScene();
  ChangeBlendMode(static_cast<int>(state.range(0)), 128);
  for (auto _ : state) {
    for (const Pos& p : scene.positions) RenderGraph(p.x, p.y, scene.graph, 1);
    benchmark::ClobberMemory();
  }
  ChangeBlendMode(0, 255);
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void DirectRenderer(benchmark::State& state) {
  Scene& scene = TheScene();
  ChangeBlendMode(static_cast<int>(state.range(0)), 128);
  for (auto _ : state) {
    for (const Pos& p : scene.positions) SoftDrawImage(&scene.screen, scene.image, p.x, p.y, 1, nullptr);
    benchmark::ClobberMemory();
  }
  ChangeBlendMode(0, 255);
  state.SetItemsProcessed(state.iterations() * kSprites);
}

BENCHMARK(DirectRenderer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThroughFrontEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
