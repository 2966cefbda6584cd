// Graph drawing on the hardware back ends, headless (SDL's dummy video
// driver, the layers over EGL surfaceless OpenGL), in one run:
//  - the library on Direct3D 11: 1,000 sprites of 32 x 32 per frame through
//    RenderGraph (blend mode 1 at 128, transparency on, one texture), the
//    batch flushed at the end of the frame; the counter "draws" is the
//    device draw calls per frame;
//  - bare OpenGL in the layer's context: the same 1,000 quads (6,000
//    vertices of position, texture coordinates and colour) written into one
//    orphaned buffer and drawn by one program with one glDrawArrays, blended,
//    into the library's own screen texture;
//  - a map-like frame (20 x 15 tiles of 16 x 16 cut from one 256 x 256
//    sheet, then 20 characters of 32 x 32 with transparency) on Direct3D 11;
//  - the library on Direct3D 9, restarted with the same graphs: the sprite
//    frame again, through the same front end; "d3d9_over_d3d11" is its frame
//    time over the Direct3D 11 sprite row's (goal: at most 1.5);
//  - the map-like frame on the software path after the library is started
//    again without the hardware back ends.
// Before its clock starts the Direct3D 9 row proves what it times: one
// frame costs the draw calls its batch allows, and a sprite pixel reads back
// the colour worked out below. A sprite is six 28-byte vertices, and a
// textured batch of 2,340 vertices draws when the next six would reach it:
// 389 sprites per draw, so 1,000 sprites cost 3 draw calls (389, 389, 222),
// as on Direct3D 11, whose batch holds as many. The hardware iterations end with glFinish, so the work is
// measured and not only queued; times are wall-clock times.
//
// The probe pixel (1, 1) lies under sprite 0 alone. Sprite i sits at
// x = 37 i mod 608, y = 23 i mod 448 (SpritePosition), so it covers (1, 1)
// only when x <= 1 and y <= 1. As 37 and 608 share no factor, x = 0 only for
// i = 0 and i = 608 (y = 13984 mod 448 = 96), and x = 1 only for i = 493
// (37 x 493 = 18241 = 30 x 608 + 1; y = 11339 mod 448 = 139); the next ones
// lie past 999. Over a black screen, blend mode 1 at 128 with the sprite's
// texel (200, 120, 40, alpha 200) writes c x a with
// a = 200/255 x 128/255 = 25600 / 65025:
//   red   200 x 25600 / 65025 = 78.74 -> 79
//   green 120 x 25600 / 65025 = 47.24 -> 47
//   blue   40 x 25600 / 65025 = 15.75 -> 16
// read within 1 of each, for the device's rounding.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BareGlQuads.h"
#include "BenchD3D11Start.h"
#include "BenchD3D9Start.h"
#include "D3D9Objects.h"
#include "LayerTextures.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdBaseImage.h"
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

// The probe pixel and its colour on the Direct3D 9 row, worked out above.
constexpr int kProbeX = 1;
constexpr int kProbeY = 1;
constexpr int kProbeRed = 79;
constexpr int kProbeGreen = 47;
constexpr int kProbeBlue = 16;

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

// One sprite frame through the front end: the 1,000 sprites, the batch
// flushed, the device's work finished.
void DrawSpriteFrame() {
  const Scene& scene = TheScene();
  for (int i = 0; i < kSprites; ++i) {
    int x = 0, y = 0;
    SpritePosition(i, &x, &y);
    MdLib::RenderGraph(x, y, scene.sprite, 1);
  }
  MdLib::FlushVertexBatch(0);
  glFinish();
}

// Seconds per frame of the sprite rows measured so far in this run (0: not
// yet). Benchmark calls a row's function again until its run is long
// enough: the last call, the reported one, leaves its figure.
double Direct3D11SpriteSeconds = 0;
double Direct3D9SpriteSeconds = 0;

double SecondsPerFrame(std::chrono::steady_clock::time_point start, const benchmark::State& state) {
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
}

void BM_D3D11LibrarySprites(benchmark::State& state) {
  Scene& scene = TheScene();
  if (MdLib::GraphicsApiType != 2 || scene.sprite < 0) {
    state.SkipWithError("the library did not start on Direct3D 11 with its graphs");
    return;
  }
  MdLib::ChangeBlendMode(1, 128);
  const int drawsBefore = MdLib::GraphicsSystem.drawCallCount;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) DrawSpriteFrame();
  Direct3D11SpriteSeconds = SecondsPerFrame(start, state);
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
  options.offerDirect3D11 = Platform::Direct3DOffer::Never;
  options.offerDirect3D9 = Platform::Direct3DOffer::Never;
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

// ---- Direct3D 9 -------------------------------------------------------------------

// The library started again on Direct3D 9 with the same graphs, once, after
// the Direct3D 11 rows (registered first, so run first).
void SwitchToDirect3D9() {
  static bool switched = false;
  if (switched) return;
  switched = true;
  DeleteScene();
  MdLib::ShutdownLibrary();
  if (bench_d3d9::StartLibraryOnDirect3D9(kWidth, kHeight) != 0 || MdLib::GraphicsApiType != 1) return;
  MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK);
  MakeScene();
}

// The Direct3D 9 render target's pixel at (x, y) as red, green and blue;
// false when it cannot be read.
bool ReadPixelD3D9(int x, int y, int* red, int* green, int* blue) {
  const std::uint32_t pixel = bench_d3d9::ReadTargetPixel(x, y);
  if (pixel == 0xFFFFFFFFu) return false;
  *red = static_cast<int>((pixel >> 16) & 0xFFu);
  *green = static_cast<int>((pixel >> 8) & 0xFFu);
  *blue = static_cast<int>(pixel & 0xFFu);
  return true;
}

bool Near(int value, int expected) { return value >= expected - 1 && value <= expected + 1; }

void BM_D3D9LibrarySprites(benchmark::State& state) {
  SwitchToDirect3D9();
  Scene& scene = TheScene();
  if (MdLib::GraphicsApiType != 1 || scene.sprite < 0) {
    state.SkipWithError("the library did not start on Direct3D 9 with its graphs");
    return;
  }
  // One frame after the graphs' set-up (whose pending work the first flush
  // draws), then the screen blacked out and one counted frame.
  MdLib::ChangeBlendMode(1, 128);
  DrawSpriteFrame();
  MdLib::ChangeBlendMode(0, 255);
  MdLib::RenderFilledBox(0, 0, kWidth, kHeight, MdLib::MakeScreenColorCode(0, 0, 0));
  MdLib::FlushVertexBatch(0);
  MdLib::ChangeBlendMode(1, 128);
  const int countedBefore = MdLib::GraphicsSystem.drawCallCount;
  DrawSpriteFrame();
  const int counted = MdLib::GraphicsSystem.drawCallCount - countedBefore;
  constexpr int kSpritesPerDraw = 2340 / 6 - 1;  // the draw comes when the next six would fill the batch
  constexpr int kDraws = (kSprites + kSpritesPerDraw - 1) / kSpritesPerDraw;
  if (counted != kDraws) {
    MdLib::ChangeBlendMode(0, 255);
    const std::string message = "a frame of 1,000 sprites cost " + std::to_string(counted) + " draw calls, not " +
                                std::to_string(kDraws);
    state.SkipWithError(message.c_str());
    return;
  }
  int red = -1, green = -1, blue = -1;
  if (!ReadPixelD3D9(kProbeX, kProbeY, &red, &green, &blue) || !Near(red, kProbeRed) || !Near(green, kProbeGreen) ||
      !Near(blue, kProbeBlue)) {
    MdLib::ChangeBlendMode(0, 255);
    const std::string message = "the probe pixel read (" + std::to_string(red) + ", " + std::to_string(green) + ", " +
                                std::to_string(blue) + "), not (79, 47, 16) within 1";
    state.SkipWithError(message.c_str());
    return;
  }
  // A present would reset the count; none happens here.
  const int drawsBefore = MdLib::GraphicsSystem.drawCallCount;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) DrawSpriteFrame();
  Direct3D9SpriteSeconds = SecondsPerFrame(start, state);
  MdLib::ChangeBlendMode(0, 255);
  state.counters["draws"] = benchmark::Counter(
      static_cast<double>(MdLib::GraphicsSystem.drawCallCount - drawsBefore) / static_cast<double>(state.iterations()));
  if (Direct3D11SpriteSeconds > 0 && Direct3D9SpriteSeconds > 0) {
    state.counters["d3d9_over_d3d11"] = Direct3D9SpriteSeconds / Direct3D11SpriteSeconds;
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_D3D9LibrarySprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
  if (Direct3D9SpriteSeconds > 0 && Direct3D11SpriteSeconds > 0) {
    std::printf(
        "frame of %d sprites: Direct3D 11 %.1f us, Direct3D 9 %.1f us; Direct3D 9 / Direct3D 11 = %.2f "
        "(goal <= 1.5)\n",
        kSprites, Direct3D11SpriteSeconds * 1e6, Direct3D9SpriteSeconds * 1e6,
        Direct3D9SpriteSeconds / Direct3D11SpriteSeconds);
  }
  DeleteScene();
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
