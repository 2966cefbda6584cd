// Presenting one 640 x 480 screen, headless (SDL's dummy video driver).
// Software: the library's PresentBackBuffer on the real start, windowed at
// scale 1 and at scale 2 (nearest and smooth), against the bare SDL sequence
// that any present of a memory frame needs (update a streaming texture, copy
// it to the window at the same sizes, present) and against a memcpy of the
// frame. Direct3D 11 (the layer over OpenGL): the library's ScreenFlipD3D11
// at scale 1 and 2 (nearest), which stretches the screen onto the window's
// back buffer and presents it, against the bare sequence through the layer
// on the same device and swap chain (one quad of a texture of the screen's
// size onto the back buffer, present). A frame observer reads every Direct3D
// 11 frame back on both sides, as the runner and the tests do. All in the
// same run; the flip's rows add their time against the bare SDL present's at the
// same scale (`vs_sdl`). Direct3D 9 (the layer over OpenGL): the library's
// PresentScreenD3D9, which copies the sub back buffer into the back buffer
// (StretchRect) and presents it, against a bare GL present of a texture of
// the screen's size in the same context (one framebuffer blit into a picture
// of the window's size, read back as the observer reads every frame). The
// library restarts between the back ends.
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "LayerTextures.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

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

// Wall-clock microseconds per iteration of the loop that `start` began before it.
double MicrosecondsPerIteration(std::chrono::steady_clock::time_point start, const benchmark::State& state) {
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
}

// The bare SDL present's time per frame by scale (nearest), for the Direct3D 11 flip's
// rows (0: not measured). Benchmark calls a row's function again until its run is long
// enough: the last call, the reported one, leaves its figure.
double bareSdlMicroseconds[3] = {0, 0, 0};

// The back ends the rows run on.
enum class BackEnd { Software = 0, Direct3D9 = 1, Direct3D11 = 2 };

// The library running on the back end asked for (restarted when it runs on
// another); false when a hardware back end was asked for and did not start.
bool RunOn(BackEnd backEnd) {
  static int running = -1;  // -1 not started, else the BackEnd
  const int wanted = static_cast<int>(backEnd);
  if (running == wanted) return true;
  if (running >= 0) MdLib::ShutdownLibrary();
  Platform::GraphicsOptions options;
  options.offerDirect3D11 =
      backEnd == BackEnd::Direct3D11 ? Platform::Direct3DOffer::Always : Platform::Direct3DOffer::Never;
  options.offerDirect3D9 =
      backEnd == BackEnd::Direct3D9 ? Platform::Direct3DOffer::Always : Platform::Direct3DOffer::Never;
  Platform::SetGraphicsOptions(options);
  if (backEnd != BackEnd::Software) {
    // Every hardware frame is read back, on both sides of the comparison.
    Platform::SetFrameObserver([](const Platform::PresentedFrame& frame) {
      benchmark::DoNotOptimize(frame.pixels[0]);
    });
  } else {
    Platform::SetFrameObserver(nullptr);
  }
  MdLib::SetWindowScaleFactor(1.0, 1.0);
  if (MdLib::InitializeLibrary() != 0) {
    running = -1;
    return false;
  }
  running = wanted;
  return backEnd == BackEnd::Software || MdLib::GraphicsApiType == wanted;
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
  // SDL's video runs as the library started it, as for the library's rows.
  RunOn(BackEnd::Software);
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      SDL_UpdateTexture(texture, nullptr, frame.data(), kWidth * 4);
      SDL_RenderCopy(renderer, texture, nullptr, &dest);
      SDL_RenderPresent(renderer);
    }
    if (!smooth) bareSdlMicroseconds[scale] = MicrosecondsPerIteration(start, state);
  }
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
}
BENCHMARK(BM_BareSdlPresent)->Args({1, 0})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMicrosecond);

// The library's flip on its headless start: arg 0 scale, arg 1 smooth.
void BM_PresentBackBuffer(benchmark::State& state) {
  if (!RunOn(BackEnd::Software)) {
    state.SkipWithError("the library did not start");
    return;
  }
  const int scale = static_cast<int>(state.range(0));
  MdLib::SetWindowScaleFactor(scale, scale);
  // Filter 1 is nearest; any other value smooths.
  MdLib::SetStretchFilterMode(state.range(1) != 0 ? 0 : 1, 0);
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

// The screen at `scale` with nearest stretching, the window's buffers already
// at the scaled size; false when the Direct3D 11 back end is not running.
bool StartDirect3D11At(int scale) {
  if (!RunOn(BackEnd::Direct3D11)) return false;
  MdLib::SetWindowScaleFactor(scale, scale);
  MdLib::SetStretchFilterMode(1, 0);
  // The first flip at a new client size makes the swap chain's buffers again.
  return MdLib::ScreenFlipD3D11() == 0 &&
         MdLib::OutputWindowsD3D11.Windows[0].BufferTextureDesc.Width == static_cast<UINT>(kWidth * scale);
}

// The library's Direct3D 11 flip: arg 0 scale.
void BM_ScreenFlipD3D11(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  if (!StartDirect3D11At(scale)) {
    state.SkipWithError("Direct3D 11 unavailable");
    return;
  }
  const std::vector<std::uint32_t> frame = MakeFrame();
  MdLib::D3D11Interfaces.Context->UpdateSubresource(MdLib::SubBackBufferD3D11.Texture, 0, nullptr, frame.data(),
                                                    kWidth * 4, 0);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (MdLib::ScreenFlipD3D11() != 0) {
      state.SkipWithError("flip failed");
      break;
    }
  }
  if (!state.error_occurred() && bareSdlMicroseconds[scale] > 0)
    state.counters["vs_sdl"] = MicrosecondsPerIteration(start, state) / bareSdlMicroseconds[scale];
}
BENCHMARK(BM_ScreenFlipD3D11)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bare present through the layer: a texture of the screen's size drawn
// as one quad over the whole back buffer with the library's transfer
// program, point sampled, then presented. arg 0 scale.
void BM_BareLayerPresent(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  if (!StartDirect3D11At(scale)) {
    state.SkipWithError("Direct3D 11 unavailable");
    return;
  }
  ID3D11Device* device = MdLib::D3D11Interfaces.Device;
  ID3D11DeviceContext* context = MdLib::D3D11Interfaces.Context;
  const MdLib::OutputWindowD3D11& window = MdLib::OutputWindowsD3D11.Windows[0];
  const std::vector<std::uint32_t> frame = MakeFrame();
  D3D11_TEXTURE2D_DESC textureDesc{};
  textureDesc.Width = kWidth;
  textureDesc.Height = kHeight;
  textureDesc.MipLevels = 1;
  textureDesc.ArraySize = 1;
  textureDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  textureDesc.SampleDesc.Count = 1;
  textureDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  const D3D11_SUBRESOURCE_DATA texels{frame.data(), kWidth * 4, 0};
  // Clip-space corners (top left, top right, bottom left, bottom right), each
  // with its texture coordinate twice.
  const float quad[4 * 6] = {-1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, -1, -1, 0, 1, 0, 1, 1, -1, 1, 1, 1, 1};
  D3D11_BUFFER_DESC bufferDesc{};
  bufferDesc.ByteWidth = sizeof quad;
  bufferDesc.Usage = D3D11_USAGE_IMMUTABLE;
  bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  const D3D11_SUBRESOURCE_DATA vertexData{quad, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11Buffer* vertices = nullptr;
  if (device->CreateTexture2D(&textureDesc, &texels, &texture) != S_OK ||
      device->CreateShaderResourceView(texture, nullptr, &view) != S_OK ||
      device->CreateBuffer(&bufferDesc, &vertexData, &vertices) != S_OK) {
    state.SkipWithError("the layer refused the texture or the quad");
  } else {
    const MdLib::StretchRectObjectsD3D11Info& objects = MdLib::StretchRectObjectsD3D11;
    const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(window.BufferTextureDesc.Width),
                                  static_cast<float>(window.BufferTextureDesc.Height), 0, 1};
    const float factor[4] = {0, 0, 0, 0};
    const UINT stride = 24;
    const UINT offset = 0;
    for (auto _ : state) {
      ID3D11RenderTargetView* target = window.BufferRTV;
      context->OMSetRenderTargets(1, &target, nullptr);
      context->RSSetViewports(1, &viewport);
      context->RSSetState(objects.RasterizerState);
      context->OMSetDepthStencilState(objects.DepthStencilState, 0);
      context->OMSetBlendState(objects.OpaqueBlendState, factor, 0xFFFFFFFFu);
      context->IASetInputLayout(MdLib::InputLayoutsD3D11.SimpleTransferInputLayout);
      context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
      context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
      context->VSSetShader(MdLib::ShaderObjectsD3D11.SimpleTransferVertexShader, nullptr, 0);
      context->PSSetShader(MdLib::ShaderObjectsD3D11.SimpleTransferPixelShader, nullptr, 0);
      context->PSSetShaderResources(0, 1, &view);
      ID3D11SamplerState* sampler = objects.PointSampler;
      context->PSSetSamplers(0, 1, &sampler);
      context->Draw(4, 0);
      if (FAILED(window.SwapChain->Present(0, 0))) {
        state.SkipWithError("present failed");
        break;
      }
    }
  }
  if (vertices != nullptr) vertices->Release();
  if (view != nullptr) view->Release();
  if (texture != nullptr) texture->Release();
  // The library's own state goes back onto the context for the next flip.
  MdLib::ReapplyDeviceStatesD3D11();
}
BENCHMARK(BM_BareLayerPresent)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- Direct3D 9 ----------------------------------------------------------------

// The library on Direct3D 9 with a sub back buffer holding the frame.
bool StartDirect3D9WithFrame() {
  if (!RunOn(BackEnd::Direct3D9)) return false;
  if (MdLib::CreateSubBackBufferD3D9() != 0) return false;
  IDirect3DSurface9* staging = nullptr;
  if (MdLib::Direct3DDevice9CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging,
                                                        nullptr) != D3D_OK) {
    return false;
  }
  const std::vector<std::uint32_t> frame = MakeFrame();
  D3DLOCKED_RECT locked{};
  bool filled = staging->LockRect(&locked, nullptr, 0) == D3D_OK;
  if (filled) {
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                  frame.data() + static_cast<std::size_t>(y) * kWidth, kWidth * 4);
    }
    staging->UnlockRect();
    filled = MdLib::Direct3DDevice9UpdateSurfaceASync(staging, nullptr, MdLib::SubBackBufferD3D9.Surface, nullptr,
                                                      0) == D3D_OK;
  }
  staging->Release();
  return filled;
}

// The library's Direct3D 9 present: the sub back buffer's StretchRect into
// the back buffer, then the swap chain's Present.
void BM_PresentScreenD3D9(benchmark::State& state) {
  if (!StartDirect3D9WithFrame()) {
    state.SkipWithError("Direct3D 9 unavailable");
    return;
  }
  for (auto _ : state) {
    if (MdLib::PresentScreenD3D9() != 0) {
      state.SkipWithError("present failed");
      break;
    }
  }
}
BENCHMARK(BM_PresentScreenD3D9)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bare GL present in the same context: a texture of the screen's size
// blitted into a picture of the window's size, then read back top-down as
// the frame observer reads the layer's frames.
void BM_BareGlPresentD3D9(benchmark::State& state) {
  if (!StartDirect3D9WithFrame()) {
    state.SkipWithError("Direct3D 9 unavailable");
    return;
  }
  const std::vector<std::uint32_t> frame = MakeFrame();
  std::vector<std::uint32_t> readBack(frame.size());
  GLuint textures[2] = {0, 0};
  GLuint framebuffers[2] = {0, 0};
  glGenTextures(2, textures);
  glGenFramebuffers(2, framebuffers);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 i == 0 ? frame.data() : nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
  }
  glDisable(GL_SCISSOR_TEST);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) state.SkipWithError("no framebuffer");
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (auto _ : state) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, readBack.data());
    benchmark::DoNotOptimize(readBack[0]);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(2, textures);
  // The layers bind their own state again before their next work.
  Platform::D3D11::GlStateTouched();
}
BENCHMARK(BM_BareGlPresentD3D9)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  benchmark::Initialize(&argc, argv);
  MdLib::SetLogOutputFlag(0);
  MdLib::InstallGraphicsSystem();
  MdLib::InstallDirect3D11();
  MdLib::InstallDirect3D9();
  MdLib::SetWindowModeFlag(1);
  MdLib::ChangeGraphMode(kWidth, kHeight, 32, 0);
  // Presents do not wait for the vertical blank here, on either side.
  MdLib::SetVSyncWaitFlag(0);
  benchmark::RunSpecifiedBenchmarks();
  MdLib::ShutdownLibrary();
  Platform::SetFrameObserver(nullptr);
  benchmark::Shutdown();
  return 0;
}
