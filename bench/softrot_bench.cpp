// The software renderer's rotated draw on a 32-bit 640 x 480 target, each
// beside its baseline in the same run:
//  - 64 x 64 sprites turned by 30 degrees, alpha blend at 128 (at the CPU's
//    best vector level and at the scalar level), against the same sprites
//    drawn 1:1 by the image blit (items = sprites);
//  - a full-screen copy turned by 30 degrees against the 1:1 copy of the same
//    area, and a 256 x 256 sprite turned by 30 degrees (items = destination
//    pixels walked or written);
//  - a filled circle of radius 200 and 10,000 lines, against a plain loop
//    that writes the same number of pixels (items = pixels combined).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgDrawFunction3.h"

namespace {

using namespace MdLib;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr float kAngle = 0.5235987755982988f;  // 30 degrees

struct Image {
  MEMIMG image{};
  Image(int width, int height) {
    CreateMemImg(&image, width, height, MEMIMG_COLORTYPE_XRGB8);
    std::uint32_t x = 12345;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(image.pixels + y * image.block->pitch);
      for (int i = 0; i < width; ++i) {
        x = x * 214013u + 2531011u;
        row[i] = x & 0x00FFFFFF;
      }
    }
  }
  ~Image() { ReleaseMemImg(&image); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
};

void PrepareState(int mode, int param) {
  static const bool tables = (BuildSoftDrawTables(), true);
  (void)tables;
  const BaseImageRect clip{0, 0, kScreenWidth, kScreenHeight};
  SetSoftDrawClipRect(&clip);
  SetSoftDrawBlendMode(mode, param);
  SetSoftDrawBright(0x00FFFFFF);
}

// ---- Sprites -----------------------------------------------------------------------------

constexpr int kSprites = 100;

void BM_Sprite64Blit1to1(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight), sprite(64, 64);
  PrepareState(1, 128);
  for (auto _ : state) {
    for (int i = 0; i < kSprites; ++i)
      SoftDrawImage(&screen.image, &sprite.image, (i * 37) % (kScreenWidth - 64), (i * 53) % (kScreenHeight - 64), 0,
                    nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_Sprite64Blit1to1);

// state.range(0): 1 = the CPU's best vector level, 0 = the scalar loops.
void BM_Sprite64Rotated30(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight), sprite(64, 64);
  PrepareState(1, 128);
  SoftVectorForceLevel(state.range(0) != 0 ? SoftVectorBestLevel() : SoftVectorLevel::kScalar);
  for (auto _ : state) {
    for (int i = 0; i < kSprites; ++i)
      SoftDrawRotatedImage(&screen.image, &sprite.image, 32 + (i * 37) % (kScreenWidth - 64),
                           32 + (i * 53) % (kScreenHeight - 64), kAngle, 1.0f, 1.0f, 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  SoftVectorForceLevel(SoftVectorBestLevel());
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_Sprite64Rotated30)->Arg(1)->Arg(0);

// ---- Full-screen copy and a large sprite ---------------------------------------------------

void BM_ScreenCopy1to1(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight), source(kScreenWidth, kScreenHeight);
  PrepareState(0, 255);
  for (auto _ : state) {
    SoftDrawImage(&screen.image, &source.image, 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kScreenWidth * kScreenHeight);
}
BENCHMARK(BM_ScreenCopy1to1);

// The turned copy walks the whole clipped box (here the whole screen).
void BM_ScreenCopyRotated30(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight), source(kScreenWidth, kScreenHeight);
  PrepareState(0, 255);
  for (auto _ : state) {
    SoftDrawRotatedImage(&screen.image, &source.image, kScreenWidth / 2, kScreenHeight / 2, kAngle, 1.0f, 1.0f, 0, 0,
                         0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kScreenWidth * kScreenHeight);
}
BENCHMARK(BM_ScreenCopyRotated30);

void BM_Sprite256Rotated30(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight), sprite(256, 256);
  PrepareState(0, 255);
  for (auto _ : state) {
    SoftDrawRotatedImage(&screen.image, &sprite.image, 320, 240, kAngle, 1.0f, 1.0f, 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  // The turned 256 x 256 square's box: 256 * (cos 30 + sin 30) + 6 pixels square.
  state.SetItemsProcessed(state.iterations() * 356 * 356);
}
BENCHMARK(BM_Sprite256Rotated30);

// ---- Circle and lines ---------------------------------------------------------------------

// The pixels of a disc of radius 200 (counted once, outside the timing).
std::int64_t DiscPixels() {
  Image screen(kScreenWidth, kScreenHeight);
  PrepareState(0, 255);
  FillMemImgRect(&screen.image, nullptr, 0);
  SoftDrawCircle(&screen.image, 320, 240, 200, 1, 1, 0, 0);
  std::int64_t n = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      n += reinterpret_cast<const std::uint32_t*>(screen.image.pixels + y * screen.image.block->pitch)[x] != 0;
  return n;
}

void BM_PlainLoopFill(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight);
  const std::int64_t pixels = DiscPixels();
  for (auto _ : state) {
    std::int64_t left = pixels;
    for (int y = 0; left > 0; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(screen.image.pixels + y * screen.image.block->pitch);
      const int n = left < kScreenWidth ? static_cast<int>(left) : kScreenWidth;
      for (int x = 0; x < n; ++x) row[x] = ((row[x] & 0x00FEFEFE) >> 1) + 0x00404040;
      left -= n;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_PlainLoopFill);

void BM_FilledCircle200(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight);
  const std::int64_t pixels = DiscPixels();
  PrepareState(1, 128);
  for (auto _ : state) {
    SoftDrawCircle(&screen.image, 320, 240, 200, 0x00808080, 1, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_FilledCircle200);

void BM_Lines10000(benchmark::State& state) {
  Image screen(kScreenWidth, kScreenHeight);
  PrepareState(1, 128);
  std::vector<SoftLineRecord> lines(10000);
  std::uint32_t x = 777;
  std::int64_t pixels = 0;
  for (SoftLineRecord& l : lines) {
    auto next = [&x](int range) {
      x = x * 214013u + 2531011u;
      return static_cast<std::int32_t>((x >> 8) % static_cast<std::uint32_t>(range));
    };
    l = {next(kScreenWidth), next(kScreenHeight), next(kScreenWidth), next(kScreenHeight), 0x00808080, 0};
    const int dx = std::abs(l.x2 - l.x1), dy = std::abs(l.y2 - l.y1);
    pixels += dx > dy ? dx : dy;
  }
  for (auto _ : state) {
    SoftDrawLineList(&screen.image, lines.data(), static_cast<int>(lines.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_Lines10000);

}  // namespace

BENCHMARK_MAIN();
