// Presenting one 640 x 480 software screen, headless (SDL's dummy video
// driver and its software renderer): the library's PresentBackBuffer on the
// real start, windowed at scale 1 and at scale 2 (nearest and smooth),
// against the bare SDL sequence that any present of a memory frame needs
// (update a streaming texture, copy it to the window at the same sizes,
// present) and against a memcpy of the frame, all in the same run.
#include <benchmark/benchmark.h>
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::vector<std::uint32_t> MakeFrame() {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      frame[static_cast<std::size_t>(y) * kWidth + x] =
          (static_cast<std::uint32_t>(x & 0xFF) << 16) | (static_cast<std::uint32_t>(y & 0xFF) << 8) |
          static_cast<std::uint32_t>((x ^ y) & 0xFF);
    }
  }
  return frame;
}

void BM_CopyFrame(benchmark::State& state) {
  const std::vector<std::uint32_t> source = MakeFrame();
  std::vector<std::uint32_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size() * 4);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFrame);

// The bare SDL sequence: arg 0 scale, arg 1 smooth.
void BM_BareSdlPresent(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const bool smooth = state.range(1) != 0;
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, kWidth * scale, kHeight * scale, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                                 SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                             : nullptr;
  if (texture == nullptr) {
    state.SkipWithError("SDL renderer unavailable");
  } else {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    const std::vector<std::uint32_t> frame = MakeFrame();
    const SDL_Rect dest{0, 0, kWidth * scale, kHeight * scale};
    for (auto _ : state) {
      SDL_UpdateTexture(texture, nullptr, frame.data(), kWidth * 4);
      SDL_RenderCopy(renderer, texture, nullptr, &dest);
      SDL_RenderPresent(renderer);
    }
  }
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
}
BENCHMARK(BM_BareSdlPresent)->Args({1, 0})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMicrosecond);

// The library's flip on its headless start: arg 0 scale, arg 1 smooth.
void BM_PresentBackBuffer(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  MdLib::SetWindowScaleFactor(scale, scale);
  MdLib::SetStretchFilterMode(state.range(1) != 0 ? 1 : 0, 0);
  const std::vector<std::uint32_t> frame = MakeFrame();
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(MdLib::ScreenMemImg.pixels + static_cast<std::ptrdiff_t>(y) * MdLib::ScreenMemImg.block->pitch,
                frame.data() + static_cast<std::size_t>(y) * kWidth, kWidth * 4);
  }
  for (auto _ : state) {
    if (MdLib::PresentBackBuffer() != 0) {
      state.SkipWithError("present failed");
      break;
    }
  }
}
BENCHMARK(BM_PresentBackBuffer)->Args({1, 0})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  benchmark::Initialize(&argc, argv);
  MdLib::SetLogOutputFlag(0);
  MdLib::InstallGraphicsSystem();
  MdLib::SetWindowModeFlag(1);
  MdLib::ChangeGraphMode(kWidth, kHeight, 32, 0);
  // Presents do not wait for the vertical blank here, on either side.
  MdLib::SetVSyncWaitFlag(0);
  if (MdLib::InitializeLibrary() != 0) return 1;
  benchmark::RunSpecifiedBenchmarks();
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
