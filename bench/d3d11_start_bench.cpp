// Starting the graphics on Direct3D 11 up to the first presented frame,
// headless (SDL's dummy video driver, the layer's Direct3D 11 over EGL
// surfaceless OpenGL), in the same run:
//  - the library: InitializeGraphicsSystem on the library's running window
//    with the Direct3D 11 modules offered (module loads, factory, adapter
//    table, device, capability and format tables, swap chain, sub back
//    buffer, log lines, its first flip);
//  - the bare sequence through the layer that any start needs: a factory,
//    D3D11CreateDevice, a swap chain on the same window, one Present.
// Each iteration ends the graphics again outside the measured time. The
// time runs until the frame observer sees the first frame, on both sides, so
// both pay the same read-back of the frame; times are wall-clock times, since
// the rasteriser may work on threads of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "BenchD3D11Start.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"
#include "Win32D3D11.h"
#include "Win32Dxgi.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Clock = std::chrono::steady_clock;

// The time of the first frame presented since Arm().
struct FirstFrame {
  bool seen = false;
  Clock::time_point at{};
  void Arm() { seen = false; }
};

FirstFrame& TheFirstFrame() {
  static FirstFrame first;
  return first;
}

void WatchFrames() {
  Platform::SetFrameObserver([](const Platform::PresentedFrame&) {
    FirstFrame& first = TheFirstFrame();
    if (!first.seen) {
      first.at = Clock::now();
      first.seen = true;
    }
  });
}

template <typename T>
void ReleaseAll(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The library's start; the library runs on Direct3D 11 between iterations
// only while the measured start is not running.
void BM_LibraryStartToFirstFrame(benchmark::State& state) {
  if (MdLib::GraphicsApiType != 2) {
    state.SkipWithError("the library did not start on Direct3D 11");
    return;
  }
  for (auto _ : state) {
    MdLib::TerminateGraphicsSystem();
    TheFirstFrame().Arm();
    const Clock::time_point start = Clock::now();
    const int started = MdLib::InitializeGraphicsSystem();
    if (started != 0 || !TheFirstFrame().seen || MdLib::GraphicsApiType != 2) {
      state.SkipWithError("the start failed, presented nothing or left Direct3D 11");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(TheFirstFrame().at - start).count());
  }
}
BENCHMARK(BM_LibraryStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

// The bare sequence on the library's window while the library's graphics
// are ended; the library's graphics start again afterwards.
void BM_BareStartToFirstFrame(benchmark::State& state) {
  MdLib::TerminateGraphicsSystem();
  HWND window = MdLib::GetMainHwnd();
  for (auto _ : state) {
    TheFirstFrame().Arm();
    const Clock::time_point start = Clock::now();
    IDXGIFactory2* factory = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain1* swapChain = nullptr;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL level{};
    bool ok = CreateDXGIFactory1(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory)) == S_OK &&
              D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device,
                                &level, &context) == S_OK;
    if (ok) {
      DXGI_SWAP_CHAIN_DESC1 desc{};
      desc.Width = kWidth;
      desc.Height = kHeight;
      desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
      desc.SampleDesc.Count = 1;
      desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
      desc.BufferCount = 2;
      desc.Scaling = DXGI_SCALING_STRETCH;
      desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
      ok = factory->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &swapChain) == S_OK &&
           swapChain->Present(0, 0) == S_OK && TheFirstFrame().seen;
    }
    const Clock::time_point end = TheFirstFrame().at;
    ReleaseAll(swapChain);
    ReleaseAll(context);
    ReleaseAll(device);
    ReleaseAll(factory);
    if (!ok) {
      state.SkipWithError("the bare sequence failed or presented nothing");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  MdLib::InitializeGraphicsSystem();
}
BENCHMARK(BM_BareStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (bench_d3d11::StartLibraryOnDirect3D11(kWidth, kHeight) != 0) return 1;
  WatchFrames();
  benchmark::RunSpecifiedBenchmarks();
  Platform::SetFrameObserver({});
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
