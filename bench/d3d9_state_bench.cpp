// Texture-stage changes between draws on the Direct3D 9 back end, headless
// (SDL's dummy video driver, the layer's Direct3D 9 over EGL surfaceless
// OpenGL), in one run:
//  - one set-up (the baseline): 1,000 textured quads of 8 x 8 pixels, each
//    drawn with Direct3DDevice9DrawPrimitiveUP (pre-transformed vertices,
//    FVF XYZRHW | DIFFUSE | TEX1, no shader bound, so the layer's fixed
//    pipeline draws them) right after SetCustomBlendStagesD3D9 with the same
//    blend description every time: after the first call nothing changes;
//  - two set-ups: the same quads, the description alternating between the
//    library's stage set-up of kind 0 (stage 0 MODULATE of texel and
//    diffuse) and that of kind 3 (MODULATE4X), so that every draw follows a
//    real stage change and the layer picks the other cached fixed-function
//    program.
// Before the clock starts, one quad of each set-up is drawn and its pixel
// read back, so that the rows are known to measure the path they name.
// The software rasteriser allocates and frees large blocks as it goes; as
// in the Direct3D 9 draw benchmark, both rows run with fixed malloc
// thresholds, so that they compare.
// The two-set-up row reports "x_one_setup", its time per iteration over the
// baseline's (measured just before it, in the same process); both report
// "links", the fixed-function programs the layer generated while timed (a
// key seen before must cost a lookup, not a compile). Both rows end each
// iteration with glFinish, so the work is measured and not only queued;
// times are wall-clock times.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchD3D9Start.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9Objects.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuads = 1000;
constexpr int kQuadSize = 8;

// A vertex as FVF XYZRHW | DIFFUSE | TEX1 lays it out.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
static_assert(sizeof(Vertex) == 28);
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
using Quad = std::array<Vertex, 6>;

// The texel everywhere (alpha 255, red 200, green 100, blue 50) and the
// diffuse colour of every vertex (alpha 255, red 128, green 64, blue 255).
constexpr std::uint32_t kTexel = 0xFFC86432u;
constexpr D3DCOLOR kDiffuse = D3DCOLOR_ARGB(255, 128, 64, 255);

// The pixels the two set-ups draw, worked by hand (x / 255 as a fraction,
// the stored value rounded to the nearest):
//   MODULATE   texel x diffuse: red 200 x 128/255 = 100.4, green
//              100 x 64/255 = 25.1, blue 50 x 255/255 = 50 -> (100, 25, 50);
//   MODULATE4X four times that, saturated: red 401.6 -> 255, green 100.4,
//              blue 200 -> (255, 100, 200).
// Blending is off, so the target holds these whatever was there before.
constexpr std::uint32_t kModulatePixel = 0x641932u;
constexpr std::uint32_t kModulate4xPixel = 0xFF64C8u;

// The two triangles of the quad whose pixels start at (x, y); the edges lie
// half a pixel out, as Direct3D 9 centres pixels on whole coordinates.
Quad QuadAt(int x, int y) {
  const float left = static_cast<float>(x) - 0.5f, top = static_cast<float>(y) - 0.5f;
  const float right = left + kQuadSize, bottom = top + kQuadSize;
  return {{{left, top, 0, 1, kDiffuse, 0, 0},
           {right, top, 0, 1, kDiffuse, 1, 0},
           {left, bottom, 0, 1, kDiffuse, 0, 1},
           {right, top, 0, 1, kDiffuse, 1, 0},
           {right, bottom, 0, 1, kDiffuse, 1, 1},
           {left, bottom, 0, 1, kDiffuse, 0, 1}}};
}

// The quads of an iteration, on a walk over the screen that overlaps itself.
const std::vector<Quad>& TheQuads() {
  static const std::vector<Quad> quads = [] {
    std::vector<Quad> q;
    for (int i = 0; i < kQuads; ++i) {
      q.push_back(QuadAt((i * 37) % (kWidth - kQuadSize), (i * 23) % (kHeight - kQuadSize)));
    }
    return q;
  }();
  return quads;
}

// The texture and the two descriptions, made once the library runs.
struct Scene {
  IDirect3DTexture9* texture = nullptr;
  MdLib::D3D9BlendDescription setups[2]{};
  bool proven = false;  // both set-ups drew their hand-worked pixels
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The baseline's time per iteration in seconds, for the ratio.
double OneSetupSecondsPerIteration = 0;

// A 1 x 1 A8R8G8B8 texture holding kTexel. Null when a call fails.
IDirect3DTexture9* MakeTexture() {
  IDirect3DTexture9* texture = nullptr;
  if (MdLib::D3D9Interfaces.Device->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                  &texture, nullptr) != D3D_OK) {
    return nullptr;
  }
  D3DLOCKED_RECT locked{};
  if (texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD) != D3D_OK) {
    texture->Release();
    return nullptr;
  }
  std::memcpy(locked.pBits, &kTexel, sizeof kTexel);
  texture->UnlockRect(0);
  return texture;
}

// The library's stage set-up of `kind` for a textured draw without blend
// graph, with vertex colour and alpha used and the texture's alpha kept, as
// a description that sets no render state but alpha test and blending (both
// off): its stages in use, then the disabled one after them, the texture on
// stage 0.
MdLib::D3D9BlendDescription DescriptionOfKind(int kind, IDirect3DTexture9* texture) {
  MdLib::D3D9BlendDescription d{};
  d.alphaTestEnable = 0;
  d.alphaRef = d.alphaFunc = -1;
  d.alphaBlendEnable = 0;
  d.separateAlphaBlendEnable = 0;
  d.textureFactor = -1;
  d.srcBlend = d.destBlend = d.blendOp = -1;
  d.srcBlendAlpha = d.destBlendAlpha = d.blendOpAlpha = -1;
  const MdLib::D3D9StageRecord* entry = MdLib::StageSetupD3D9(kind, 0, 1, 1, 1);
  if (entry == nullptr) return d;
  std::memcpy(d.stages, entry, sizeof d.stages);
  d.stageCount = MdLib::StageSetupCountD3D9(entry) + 1;
  d.stages[0].texture = texture;
  return d;
}

// The pipeline both rows draw with: no shaders, the quads' FVF, no culling,
// no depth test.
void FixedPipeline() {
  MdLib::ResetCachedVertexShaderD3D9(0);
  MdLib::ResetCachedPixelShaderD3D9(0);
  MdLib::SetCachedFvfD3D9(kFvf);
  MdLib::SetCachedCullModeD3D9(0);
  MdLib::SetCachedZEnableD3D9(0);
}

// The current target's pixel at (x, y) as 0xRRGGBB; 0xFFFFFFFF when a call
// fails.
std::uint32_t ReadPixel(int x, int y) {
  IDirect3DDevice9* device = MdLib::D3D9Interfaces.Device;
  IDirect3DSurface9* target = MdLib::D3D9State.renderTargetSurface[0];
  IDirect3DSurface9* back = nullptr;
  if (target == nullptr) {
    if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return 0xFFFFFFFFu;
    target = back;
  }
  IDirect3DSurface9* copy = nullptr;
  std::uint32_t pixel = 0xFFFFFFFFu;
  D3DSURFACE_DESC desc{};
  const bool ok = target->GetDesc(&desc) == D3D_OK &&
                  device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr) == D3D_OK &&
                  device->GetRenderTargetData(target, copy) == D3D_OK;
  D3DLOCKED_RECT locked{};
  if (ok && copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    std::memcpy(&pixel, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    pixel &= 0xFFFFFF;
    copy->UnlockRect();
  }
  if (copy != nullptr) copy->Release();
  if (back != nullptr) back->Release();
  return pixel;
}

bool Near(std::uint32_t got, std::uint32_t expected) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
    if (a - b > 1 || b - a > 1) return false;
  }
  return true;
}

// One quad at (x, y) after set-up `which`, then its pixel at (x + 2, y + 2)
// against the hand-worked one.
bool DrawsItsPixel(int which, int x, int y, std::uint32_t expected) {
  const Scene& scene = TheScene();
  if (MdLib::BeginSceneD3D9() != 0) return false;
  FixedPipeline();
  const Quad quad = QuadAt(x, y);
  const bool drawn = MdLib::SetCustomBlendStagesD3D9(&scene.setups[which], 0, 0, 0) == 0 &&
                     MdLib::Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(Vertex)) ==
                         D3D_OK;
  MdLib::EndSceneD3D9();
  return drawn && Near(ReadPixel(x + 2, y + 2), expected);
}

// Draws the frame of one iteration: before quad i the set-up i % 2 when
// `alternate`, else always set-up 0. Counts refused calls in `failures`.
void DrawFrame(bool alternate, int* failures) {
  const Scene& scene = TheScene();
  const std::vector<Quad>& quads = TheQuads();
  MdLib::BeginSceneD3D9();
  FixedPipeline();
  for (int i = 0; i < kQuads; ++i) {
    const MdLib::D3D9BlendDescription& setup = scene.setups[alternate ? i % 2 : 0];
    if (MdLib::SetCustomBlendStagesD3D9(&setup, 0, 0, 0) != 0) ++*failures;
    if (MdLib::Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quads[static_cast<std::size_t>(i)].data(),
                                              sizeof(Vertex)) != D3D_OK) {
      ++*failures;
    }
  }
  MdLib::EndSceneD3D9();
  glFinish();
}

// The time per iteration in seconds of the row's frames; 0 (the state
// marked skipped) when the path is not proven or a call was refused.
double RunRow(benchmark::State& state, bool alternate) {
  if (MdLib::GraphicsApiType != 1 || !TheScene().proven) {
    state.SkipWithError("the library did not start on Direct3D 9 or a set-up did not draw its pixel");
    return 0;
  }
  Platform::D3D9::Device* layer = Platform::D3D9::DeviceOf(MdLib::D3D9Interfaces.Device);
  int failures = 0;
  // One frame before the clock starts: the rasteriser builds its code for a
  // program at the program's first draws.
  DrawFrame(alternate, &failures);
  const unsigned linksBefore = layer != nullptr ? layer->fixedProgramLinks() : 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) DrawFrame(alternate, &failures);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (failures != 0) {
    state.SkipWithError("a set-up or a draw was refused");
    return 0;
  }
  if (layer != nullptr) state.counters["links"] = static_cast<double>(layer->fixedProgramLinks() - linksBefore);
  state.SetItemsProcessed(state.iterations() * kQuads);
  return spent.count() / static_cast<double>(state.iterations());
}

void BM_D3D9OneStageSetup(benchmark::State& state) { OneSetupSecondsPerIteration = RunRow(state, false); }
BENCHMARK(BM_D3D9OneStageSetup)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_D3D9AlternatingStageSetups(benchmark::State& state) {
  const double perIteration = RunRow(state, true);
  if (perIteration > 0 && OneSetupSecondsPerIteration > 0) {
    state.counters["x_one_setup"] = perIteration / OneSetupSecondsPerIteration;
  }
}
BENCHMARK(BM_D3D9AlternatingStageSetups)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Makes the texture and the descriptions and draws one quad of each set-up.
void PrepareScene() {
  Scene& scene = TheScene();
  scene.texture = MakeTexture();
  if (scene.texture == nullptr) return;
  scene.setups[0] = DescriptionOfKind(0, scene.texture);
  scene.setups[1] = DescriptionOfKind(3, scene.texture);
  scene.proven = scene.setups[0].stageCount == 2 && scene.setups[1].stageCount == 2 &&
                 DrawsItsPixel(0, 8, 8, kModulatePixel) && DrawsItsPixel(1, 24, 8, kModulate4xPixel);
}

void ReleaseScene() {
  Scene& scene = TheScene();
  if (MdLib::IsDirect3DDevice9Created() != 0) {
    // The cache must not keep the texture once it is gone.
    MdLib::D3D9BlendDescription none = scene.setups[0];
    none.stages[0].texture = nullptr;
    if (scene.texture != nullptr) MdLib::SetCustomBlendStagesD3D9(&none, 1, 0, 0);
  }
  if (scene.texture != nullptr) scene.texture->Release();
  scene = Scene{};
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (bench_d3d9::StartLibraryOnDirect3D9(kWidth, kHeight) != 0) return 1;
  if (MdLib::GraphicsApiType == 1 && MdLib::IsDirect3DDevice9Created() != 0) PrepareScene();
  benchmark::RunSpecifiedBenchmarks();
  ReleaseScene();
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
