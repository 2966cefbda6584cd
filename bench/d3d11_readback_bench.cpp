// Reading the whole screen back to the CPU on the Direct3D 11 back end,
// headless (SDL's dummy video driver, the layer's Direct3D 11 over EGL
// surfaceless OpenGL), in the same run:
//  - the library: LockGraphPixelsForRead of the 640 x 480 draw screen and
//    UnlockGraphPixels (flush, staging texture, copy, map, unmap, release);
//  - the bare read: glReadPixels of the same texture into memory.
// Both sides read the same texture in the same context; times are wall-clock
// times, since the rasteriser may work on threads of its own.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BareGlQuads.h"
#include "BenchD3D11Start.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "GlCore.h"
#include "LayerTextures.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The texture the library reads the screen from.
ID3D11Texture2D* ScreenTexture() {
  if (MdLib::SubBackBufferD3D11.Texture != nullptr) return MdLib::SubBackBufferD3D11.Texture;
  return MdLib::OutputWindowsD3D11.Windows[0].BufferTexture;
}

void BM_LibraryLockScreenForRead(benchmark::State& state) {
  if (MdLib::GraphicsApiType != 2) {
    state.SkipWithError("the library did not start on Direct3D 11");
    return;
  }
  const MdLib::BaseImageRect rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    MdLib::BASEIMAGE image{};
    if (MdLib::LockGraphPixelsForRead(&rect, &image, -1, -1, -1, 0, 0) < 0) {
      state.SkipWithError("the lock failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    MdLib::UnlockGraphPixels();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_LibraryLockScreenForRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareGlReadPixels(benchmark::State& state) {
  Platform::D3D11::GlTexture target;
  if (MdLib::GraphicsApiType != 2 || !Platform::D3D11::GlTextureOf(ScreenTexture(), &target)) {
    state.SkipWithError("no screen texture");
    return;
  }
  bench_gl::BareReadPixels(state, target, kWidth, kHeight);
}
BENCHMARK(BM_BareGlReadPixels)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (bench_d3d11::StartLibraryOnDirect3D11(kWidth, kHeight) != 0) return 1;
  MdLib::EraseDrawTarget();
  benchmark::RunSpecifiedBenchmarks();
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
