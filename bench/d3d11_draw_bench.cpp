// Graph drawing on the Direct3D 11 back end, headless (SDL's dummy video
// driver, the layer's Direct3D 11 over EGL surfaceless OpenGL), in one run:
//  - the library: 1,000 sprites of 32 x 32 per frame through RenderGraph
//    (blend mode 1 at 128, transparency on, one texture), the batch flushed
//    at the end of the frame; the counter "draws" is the device draw calls
//    per frame;
//  - bare OpenGL in the layer's context: the same 1,000 quads (6,000
//    vertices of position, texture coordinates and colour) written into one
//    orphaned buffer and drawn by one program with one glDrawArrays, blended,
//    into the library's own screen texture;
//  - a map-like frame (20 x 15 tiles of 16 x 16 cut from one 256 x 256
//    sheet, then 20 characters of 32 x 32 with transparency) on Direct3D 11,
//    and the same frame on the software path after the library is started
//    again without the Direct3D 11 modules.
// The Direct3D 11 iterations end with glFinish, so the work is measured and
// not only queued; times are wall-clock times.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BareGlQuads.h"
#include "BenchD3D11Start.h"
#include "LayerTextures.h"
#include "MdGraphics.h"
#include "MdGraphicsD3D11.h"
#include "MdGraphicsD3D11Screen.h"
#include "MdGraphicsD3D11Texture.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 1000;
constexpr int kSpriteSize = 32;

struct Scene {
  int sprite = -1;
  int sheet = -1;
  std::vector<int> cells;
  int character = -1;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Where sprite `index` goes: a walk over the screen that overlaps itself.
void SpritePosition(int index, int* x, int* y) {
  *x = (index * 37) % (kWidth - kSpriteSize);
  *y = (index * 23) % (kHeight - kSpriteSize);
}

// Makes the graphs the frames draw on the running library. 0 / -1.
int MakeScene() {
  Scene& s = TheScene();
  s = Scene{};
  s.sprite = MdLib::MakeBlankGraph(kSpriteSize, kSpriteSize, 1);
  s.sheet = MdLib::MakeBlankGraph(256, 256, 0);
  s.character = MdLib::MakeBlankGraph(32, 32, 1);
  if (s.sprite < 0 || s.sheet < 0 || s.character < 0) return -1;
  MdLib::FillGraph(s.sprite, 200, 120, 40, 200, nullptr);
  MdLib::FillGraph(s.sheet, 40, 160, 80, 255, nullptr);
  MdLib::FillGraph(s.character, 220, 200, 180, 255, nullptr);
  for (int i = 0; i < 256; ++i) {
    const int cell = MdLib::DeriveSubGraph((i % 16) * 16, (i / 16) * 16, 16, 16, s.sheet);
    if (cell < 0) return -1;
    s.cells.push_back(cell);
  }
  return 0;
}

void DeleteScene() {
  Scene& s = TheScene();
  for (int cell : s.cells) MdLib::DeleteGraph(cell);
  if (s.sheet >= 0) MdLib::DeleteGraph(s.sheet);
  if (s.sprite >= 0) MdLib::DeleteGraph(s.sprite);
  if (s.character >= 0) MdLib::DeleteGraph(s.character);
  s = Scene{};
}

// One map frame: the tiles, then the characters over them.
void DrawMapFrame(int frame) {
  Scene& s = TheScene();
  MdLib::ChangeBlendMode(0, 255);
  for (int ty = 0; ty < 15; ++ty) {
    for (int tx = 0; tx < 20; ++tx) {
      const int cell = s.cells[static_cast<std::size_t>((tx * 7 + ty * 3 + frame) % 256)];
      MdLib::RenderGraph(tx * 16, ty * 16, cell, 0);
    }
  }
  for (int i = 0; i < 20; ++i) MdLib::RenderGraph((i * 29 + frame) % 288, (i * 17) % 208, s.character, 1);
  MdLib::FlushVertexBatch(0);
}

void BM_D3D11LibrarySprites(benchmark::State& state) {
  Scene& scene = TheScene();
  if (MdLib::GraphicsApiType != 2 || scene.sprite < 0) {
    state.SkipWithError("the library did not start on Direct3D 11 with its graphs");
    return;
  }
  MdLib::ChangeBlendMode(1, 128);
  const int drawsBefore = MdLib::GraphicsSystem.drawCallCount;
  for (auto _ : state) {
    for (int i = 0; i < kSprites; ++i) {
      int x = 0, y = 0;
      SpritePosition(i, &x, &y);
      MdLib::RenderGraph(x, y, scene.sprite, 1);
    }
    MdLib::FlushVertexBatch(0);
    glFinish();
  }
  MdLib::ChangeBlendMode(0, 255);
  Platform::D3D11::GlStateTouched();
  state.counters["draws"] = benchmark::Counter(
      static_cast<double>(MdLib::GraphicsSystem.drawCallCount - drawsBefore) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_D3D11LibrarySprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in vec4 colour;
out vec2 v_texcoord;
out vec4 v_colour;
void main() {
  gl_Position = vec4(position.x / 320.0 - 1.0, 1.0 - position.y / 240.0, 0.0, 1.0);
  v_texcoord = texcoord;
  v_colour = colour;
}
)";
constexpr const char* kFragmentSource = R"(#version 330 core
in vec2 v_texcoord;
in vec4 v_colour;
uniform sampler2D image;
out vec4 target;
void main() {
  vec4 c = texture(image, v_texcoord) * v_colour;
  if (c.a <= 0.0) discard;
  target = c;
}
)";

struct BareVertex {
  float x, y, u, v;
  std::uint8_t colour[4];
};

void BM_D3D11BareGlSprites(benchmark::State& state) {
  Scene& scene = TheScene();
  Platform::D3D11::GlTexture texture;
  Platform::D3D11::GlTexture target;
  const MdLib::GraphRecord* record = scene.sprite >= 0 ? MdLib::LookupGraphRecord(scene.sprite, 0) : nullptr;
  ID3D11Texture2D* screen = MdLib::SubBackBufferD3D11.Texture != nullptr ? MdLib::SubBackBufferD3D11.Texture
                                                                          : MdLib::OutputWindowsD3D11.Windows[0].BufferTexture;
  if (MdLib::GraphicsApiType != 2 || record == nullptr ||
      !Platform::D3D11::GlTextureOf(MdLib::GraphTextureOfTileD3D11(&record->source->tiles[0])->Texture, &texture) ||
      !Platform::D3D11::GlTextureOf(screen, &target)) {
    state.SkipWithError("no sprite or screen texture of the layer");
    return;
  }
  const GLuint vs = bench_gl::CompileShader(GL_VERTEX_SHADER, kVertexSource);
  const GLuint fs = bench_gl::CompileShader(GL_FRAGMENT_SHADER, kFragmentSource);
  if (vs == 0 || fs == 0) {
    state.SkipWithError("the GLSL texts did not compile");
    return;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  constexpr int kVertices = kSprites * 6;
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(kVertices * sizeof(BareVertex));
  const bench_gl::BareGlQuadDraw draw(program, texture, target, bytes, GL_NEAREST, "image", kWidth, kHeight);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(BareVertex), reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(BareVertex), reinterpret_cast<const void*>(8));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(BareVertex), reinterpret_cast<const void*>(16));
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (auto _ : state) {
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    auto* v = static_cast<BareVertex*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    for (int i = 0; i < kSprites; ++i) {
      int x = 0, y = 0;
      SpritePosition(i, &x, &y);
      const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
      const float x1 = x0 + kSpriteSize, y1 = y0 + kSpriteSize;
      const BareVertex corners[4] = {{x0, y0, 0, 0, {255, 255, 255, 128}},
                                     {x1, y0, 1, 0, {255, 255, 255, 128}},
                                     {x0, y1, 0, 1, {255, 255, 255, 128}},
                                     {x1, y1, 1, 1, {255, 255, 255, 128}}};
      const int order[6] = {0, 1, 2, 3, 2, 1};
      for (int k = 0; k < 6; ++k) v[i * 6 + k] = corners[order[k]];
    }
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glDrawArrays(GL_TRIANGLES, 0, kVertices);
    glFinish();
  }
  state.counters["draws"] = 1;
  state.SetItemsProcessed(state.iterations() * kSprites);
  glDisable(GL_BLEND);
}
BENCHMARK(BM_D3D11BareGlSprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_D3D11MapFrame(benchmark::State& state) {
  if (MdLib::GraphicsApiType != 2 || TheScene().cells.empty()) {
    state.SkipWithError("the library did not start on Direct3D 11 with its graphs");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    DrawMapFrame(frame++);
    glFinish();
  }
  Platform::D3D11::GlStateTouched();
}
BENCHMARK(BM_D3D11MapFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

int StartLibraryOnSoftware() {
  Platform::GraphicsOptions options;
  options.offerDirect3D11 = Platform::Direct3D11Offer::Never;
  Platform::SetGraphicsOptions(options);
  MdLib::SetLogOutputFlag(0);
  MdLib::InstallGraphicsSystem();
  MdLib::SetWindowModeFlag(1);
  MdLib::ChangeGraphMode(kWidth, kHeight, 32, 0);
  MdLib::SetVSyncWaitFlag(0);
  return MdLib::InitializeLibrary() != 0 ? -1 : 0;
}

// The library started again on the software path with the same graphs, once,
// after the Direct3D 11 benchmarks (registered first, so run first).
void SwitchToSoftware() {
  static bool switched = false;
  if (switched) return;
  switched = true;
  DeleteScene();
  MdLib::ShutdownLibrary();
  if (StartLibraryOnSoftware() != 0) return;
  MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK);
  MakeScene();
}

void BM_SoftwareMapFrame(benchmark::State& state) {
  SwitchToSoftware();
  if (MdLib::GraphicsApiType != 0 || TheScene().cells.empty()) {
    state.SkipWithError("the library did not start on the software path with its graphs");
    return;
  }
  int frame = 0;
  for (auto _ : state) DrawMapFrame(frame++);
}
BENCHMARK(BM_SoftwareMapFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (bench_d3d11::StartLibraryOnDirect3D11(kWidth, kHeight) != 0) return 1;
  MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK);
  if (MdLib::GraphicsApiType == 2) MakeScene();
  benchmark::RunSpecifiedBenchmarks();
  DeleteScene();
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
