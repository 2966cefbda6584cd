// The Direct3D 11 back end's vertex batch and state cache over the layer,
// against the layer alone in the same context, headless:
//  - 1,000 untextured 16 x 16 quads (6,000 vertices of 20 bytes) appended to
//    the batch one quad at a time and drawn by its flushes (two draws, since
//    a batch holds 3,276 such vertices); against the same bytes written into
//    one dynamic buffer mapped with discard and drawn with one Draw, with the
//    same shaders and state objects bound;
//  - 1,000 cached setters called with the value already recorded (blend
//    mode, Z enable, address mode of all samplers); against 1,000 compares
//    of the same records with memcmp.
// Every drawing iteration ends with glFinish, so the work is measured and
// not only queued; times are wall-clock times.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "GlCore.h"
#include "MdGraphicsScreen.h"
#include "Win32D3D11.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuads = 1000;
constexpr int kQuadSize = 16;
constexpr int kVerticesPerQuad = 6;

struct Vertex {
  float x, y, z, rhw;
  unsigned char colour[4];
};
static_assert(sizeof(Vertex) == 20, "the untextured 2-D vertex is 20 bytes");

// Quad `index` of a grid walking the target, as two triangles.
void PutQuad(Vertex* out, int index) {
  const int columns = kWidth / kQuadSize;
  const float x0 = static_cast<float>((index % columns) * kQuadSize);
  const float y0 = static_cast<float>(((index / columns) * kQuadSize) % kHeight);
  const float x1 = x0 + kQuadSize;
  const float y1 = y0 + kQuadSize;
  const float corners[kVerticesPerQuad][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < kVerticesPerQuad; ++i) {
    out[i] = Vertex{corners[i][0], corners[i][1], 0.0f, 1.0f, {255, 128, 0, 255}};
  }
}

struct Setup {
  bool ready = false;
  std::string why;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ID3D11Texture2D* target = nullptr;
  ID3D11RenderTargetView* targetView = nullptr;
  ID3D11Buffer* bare = nullptr;   // the baseline's own dynamic buffer
};

Setup& TheSetup() {
  static Setup made = [] {
    Setup s;
    const Platform::Gl::StartResult started = Platform::Gl::Start();
    if (!started.started) {
      s.why = "no OpenGL: " + started.reason;
      return s;
    }
    D3D_FEATURE_LEVEL level{};
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &s.device,
                          &level, &s.context) != S_OK) {
      s.why = "no device";
      return s;
    }
    MdLib::D3D11Interfaces.Device = s.device;
    MdLib::D3D11Interfaces.Context = s.context;
    MdLib::GraphicsSystem.screenWidth = kWidth;
    MdLib::GraphicsSystem.screenHeight = kHeight;
    D3D11_TEXTURE2D_DESC target{kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                D3D11_BIND_RENDER_TARGET, 0, 0};
    const D3D11_BUFFER_DESC bare{kQuads * kVerticesPerQuad * sizeof(Vertex), D3D11_USAGE_DYNAMIC,
                                 D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (s.device->CreateTexture2D(&target, nullptr, &s.target) != S_OK ||
        s.device->CreateRenderTargetView(s.target, nullptr, &s.targetView) != S_OK ||
        s.device->CreateBuffer(&bare, nullptr, &s.bare) != S_OK) {
      s.why = "the layer refused the target or the buffer";
      return s;
    }
    if (MdLib::CreateStandardVertexBufferD3D11() != 0 || MdLib::CreateConstantBuffersD3D11() != 0 ||
        MdLib::CreateBaseShadersD3D11() != 0 || MdLib::CreateBaseInputLayoutsD3D11() != 0) {
      s.why = "the back end's buffers or shaders could not be made";
      return s;
    }
    MdLib::SetDefaultDeviceStatesD3D11();
    MdLib::ReapplyDeviceStatesD3D11();
    MdLib::FlushVertexBatchD3D11(0, 0);
    MdLib::SetCachedRenderTargetD3D11(s.target, s.targetView, 0);
    MdLib::SetViewportRectD3D11(0.0f, 0.0f, kWidth, kHeight);
    // Screen pixels to clip space for a 640 x 480 target.
    MdLib::Mat4F toClip{};
    toClip.m[0][0] = 2.0f / kWidth;
    toClip.m[1][1] = -2.0f / kHeight;
    toClip.m[2][2] = 1.0f;
    toClip.m[3][0] = -1.0f;
    toClip.m[3][1] = 1.0f;
    toClip.m[3][3] = 1.0f;
    MdLib::SetCachedScreenToClipMatrixD3D11(&toClip);
    MdLib::SetCachedPixelShaderD3D11(MdLib::ShaderObjectsD3D11.UntexturedPixelShaders[0], 1);
    MdLib::VertexBatch.TextureUse = 0;
    s.ready = true;
    return s;
  }();
  return made;
}

void BM_BatchQuads(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  for (auto _ : state) {
    for (int quad = 0; quad < kQuads; ++quad) {
      void* at = nullptr;
      if (MdLib::ReserveBatchVerticesD3D11(kVerticesPerQuad, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0, &at) != 0) {
        state.SkipWithError("the batch refused a quad");
        return;
      }
      PutQuad(static_cast<Vertex*>(at), quad);
    }
    MdLib::FlushVertexBatchD3D11(-1, 0);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchQuads)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor: the same quads written into one buffer and drawn at once, with
// what the batch bound left in place.
void BM_BareQuads(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  MdLib::FlushVertexBatchD3D11(-1, 0);
  MdLib::CommitDeviceStatesD3D11();
  const UINT stride = sizeof(Vertex);
  const UINT offset = 0;
  s.context->IASetVertexBuffers(0, 1, &s.bare, &stride, &offset);
  for (auto _ : state) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (s.context->Map(s.bare, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
      state.SkipWithError("Map failed");
      break;
    }
    auto* out = static_cast<Vertex*>(mapped.pData);
    for (int quad = 0; quad < kQuads; ++quad) PutQuad(out + quad * kVerticesPerQuad, quad);
    s.context->Unmap(s.bare, 0);
    s.context->Draw(kQuads * kVerticesPerQuad, 0);
    glFinish();
  }
  // The cache's record of the vertex buffer is the batch's again.
  const UINT batchStride = static_cast<UINT>(MdLib::D3D11State.vertexStride);
  s.context->IASetVertexBuffers(0, 1, &MdLib::D3D11State.vertexBuffer, &batchStride, &offset);
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BareQuads)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_EqualSetters(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  const MdLib::BlendParamsD3D11 blend = MdLib::D3D11State.blendParams;
  const int zEnable = MdLib::D3D11State.depthStencilDesc.DepthEnable;
  const int address = MdLib::D3D11State.samplerDesc[0].AddressU;
  for (auto _ : state) {
    for (int i = 0; i < kQuads; ++i) {
      benchmark::DoNotOptimize(MdLib::SetCachedBlendModeD3D11(blend));
      benchmark::DoNotOptimize(MdLib::SetCachedZEnableD3D11(zEnable));
      benchmark::DoNotOptimize(MdLib::SetCachedTextureAddressAllD3D11(address, -1));
    }
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_EqualSetters);

// The floor: the same three records compared with what is recorded.
void BM_CompareFloor(benchmark::State& state) {
  const MdLib::BlendParamsD3D11 blend = MdLib::D3D11State.blendParams;
  const D3D11_DEPTH_STENCIL_DESC depth = MdLib::D3D11State.depthStencilDesc;
  D3D11_SAMPLER_DESC samplers[MdLib::D3D11_SAMPLER_SLOT_NUM];
  std::memcpy(samplers, MdLib::D3D11State.samplerDesc, sizeof samplers);
  for (auto _ : state) {
    for (int i = 0; i < kQuads; ++i) {
      benchmark::DoNotOptimize(std::memcmp(&blend, &MdLib::D3D11State.blendParams, sizeof blend));
      benchmark::DoNotOptimize(std::memcmp(&depth, &MdLib::D3D11State.depthStencilDesc, sizeof depth));
      benchmark::DoNotOptimize(std::memcmp(samplers, MdLib::D3D11State.samplerDesc, sizeof samplers));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_CompareFloor);

}  // namespace

BENCHMARK_MAIN();
