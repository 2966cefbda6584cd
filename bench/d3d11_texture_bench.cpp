// A 640 x 480 image into a graph on the Direct3D 11 back end, headless
// (SDL's dummy video driver, the layer's Direct3D 11 over EGL surfaceless
// OpenGL), in the same run:
//  - the library: TransferImageToGraph of a 32-bit ARGB image into a
//    640 x 480 graph (the back end's pixel conversion into its work buffer
//    and UpdateSubresource through the layer);
//  - bare OpenGL in the layer's context: glTexSubImage2D of the image's
//    bytes, as they are, into the graph's own 640 x 480 texture in the
//    texture's layout (GL_RGBA): no conversion, which is the difference.
// Both iterations end with glFinish, so the upload is measured and not only
// queued; times are wall-clock times.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>

#include "BenchD3D11Start.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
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

using MdLib::BASEIMAGE;
using MdLib::BaseImageRect;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Scene {
  bool ready = false;
  BASEIMAGE image{};
  int graph = -1;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void FillImage(BASEIMAGE& image) {
  auto* pixels = static_cast<std::uint32_t*>(image.pixels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      pixels[y * (image.pitch / 4) + x] = 0xFF000000u | static_cast<std::uint32_t>(x * 7) << 16 |
                                          static_cast<std::uint32_t>(y * 3) << 8 |
                                          static_cast<std::uint32_t>((x ^ y) & 0xFF);
    }
  }
}

void BM_LibraryTransferImageToGraph(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("the library did not start on Direct3D 11 with a graph");
    return;
  }
  const BaseImageRect rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    if (MdLib::TransferImageToGraph(&rect, 0, 0, scene.graph, &scene.image, nullptr, 0, 0, 0, nullptr) != 0) {
      state.SkipWithError("the transfer failed");
      break;
    }
    glFinish();
  }
  Platform::D3D11::GlStateTouched();
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_LibraryTransferImageToGraph)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareGlTexSubImage2D(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("the library did not start on Direct3D 11 with a graph");
    return;
  }
  // The graph's own GL texture, so that both sides write into the same storage.
  const MdLib::GraphRecord* record = MdLib::LookupGraphRecord(scene.graph, 0);
  Platform::D3D11::GlTexture texture;
  if (record == nullptr ||
      !Platform::D3D11::GlTextureOf(MdLib::GraphTextureOfTileD3D11(&record->source->tiles[0])->Texture, &texture) ||
      texture.width != static_cast<unsigned>(kWidth) || texture.height != static_cast<unsigned>(kHeight)) {
    state.SkipWithError("the graph's texture is not a 640 x 480 texture of the layer");
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture.name);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  for (auto _ : state) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    scene.image.pixels);
    glFinish();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  Platform::D3D11::GlStateTouched();
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_BareGlTexSubImage2D)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (bench_d3d11::StartLibraryOnDirect3D11(kWidth, kHeight) != 0) return 1;
  Scene& scene = TheScene();
  if (MdLib::GraphicsApiType == 2 && MdLib::CreateARGB8BaseImage(kWidth, kHeight, &scene.image) == 0) {
    FillImage(scene.image);
    scene.graph = MdLib::MakeBlankGraph(kWidth, kHeight, 1);
    const MdLib::GraphRecord* record = scene.graph > 0 ? MdLib::LookupGraphRecord(scene.graph, 0) : nullptr;
    // A graph of one device texture, so that the transfer is one upload.
    scene.ready = record != nullptr && record->source->format.isTexture == 1 && record->source->tileCount == 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  if (scene.graph > 0) MdLib::DeleteGraph(scene.graph);
  MdLib::DisposeBaseImage(&scene.image);
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
