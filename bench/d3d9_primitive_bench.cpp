// Filled boxes through the library's front end on both hardware back ends,
// headless (SDL's dummy video driver, the layers over EGL surfaceless
// OpenGL), in one run:
//  - bare OpenGL in the layers' context: the same 2,000 boxes written as
//    12,000 vertices (x, y, z, rhw, colour) each frame and drawn in batches
//    of 537 boxes (glBufferData and one glDrawArrays each, as a draw from
//    client memory has to), by one program compiled here into a 640 x 480
//    texture of its own: the floor both back ends stand on;
//  - Direct3D 9: 2,000 RenderFilledBox calls, untextured and opaque, of
//    varying colour, position and size, all on the screen, then the frame's
//    FlushDrawBatch;
//  - Direct3D 11: the same frame, after the library restarted on it.
// The bare row and the Direct3D 9 row run with the library started on
// Direct3D 9; the library then shuts down and starts again on Direct3D 11
// (one GL context serves the process throughout).
//
// Before its clock starts, each back end's row proves that it draws what is
// timed: one frame's FlushDrawBatch leaves no vertex pending, and the last
// box's centre pixel reads back the box's colour. On Direct3D 9 the frame
// also costs exactly 4 draw calls: the untextured batch holds 3,225 vertices
// and a box takes 6, so 537 boxes fill it (538 would need 3,228); 2,000
// boxes are three full batches (1,611 boxes), each drawn when the next box
// does not fit, and 389 boxes that the flush draws.
//
// The last box drawn (index 1,999) lies over every other, so its pixels are
// its own. Worked by hand from the walk in BoxAt:
//   x = 1999 x 37 mod 616 = 73963 - 120 x 616 = 43
//   y = 1999 x 23 mod 456 = 45977 - 100 x 456 = 377
//   size = 8 + 1999 mod 16 = 8 + 15 = 23: the box (43, 377)-(66, 400),
//     centre pixel (54, 388)
//   red = 1999 x 53 mod 256 = 105947 - 413 x 256 = 219 (0xDB)
//   green = 1999 x 97 mod 256 = 193903 - 757 x 256 = 111 (0x6F)
//   blue = 1999 x 29 mod 256 = 57971 - 226 x 256 = 115 (0x73)
// so the pixel reads 0xDB6F73 on either back end.
//
// The rasteriser allocates and frees large blocks as it goes; all rows run
// with fixed glibc thresholds, as in the Direct3D 9 draw benchmark, so that
// their speeds do not swing between runs. Every row ends each frame with
// glFinish, so the work is measured and not only queued; times are
// wall-clock times. The Direct3D 9 row reports "x_bare" (its frame over the
// bare row's) and "draws" (per frame); the Direct3D 11 row the same and
// "d3d9_over_d3d11", the Direct3D 9 row's frame over its own. The same
// figures close the run as one summary line.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BareGlQuads.h"
#include "BenchD3D11Start.h"
#include "BenchD3D9Start.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9Objects.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBoxes = 2000;
constexpr int kVerticesPerBox = 6;
constexpr int kBoxesPerBatch = 537;  // 3,225 / 6, rounded down
constexpr int kDirect3D9DrawsPerFrame = 4;

// The last box's centre and colour, worked out above.
constexpr int kProbeX = 54;
constexpr int kProbeY = 388;
constexpr std::uint32_t kProbeColour = 0xDB6F73u;

struct Box {
  int x1, y1, x2, y2;
  int red, green, blue;
};

// Box `i`: a walk over the screen that overlaps itself, 8 to 23 pixels
// square, always inside 640 x 480 (x below 616, y below 456, size at most 23).
Box BoxAt(int i) {
  const int x = (i * 37) % (kWidth - 24);
  const int y = (i * 23) % (kHeight - 24);
  const int size = 8 + i % 16;
  return Box{x, y, x + size, y + size, (i * 53) & 0xFF, (i * 97) & 0xFF, (i * 29) & 0xFF};
}

const std::vector<Box>& TheBoxes() {
  static const std::vector<Box> boxes = [] {
    std::vector<Box> out;
    for (int i = 0; i < kBoxes; ++i) out.push_back(BoxAt(i));
    return out;
  }();
  return boxes;
}

// ---- the library on one back end at a time ----------------------------------

enum class BackEnd { None = 0, Direct3D9 = 1, Direct3D11 = 2 };

// The back end the library was last started on (None: not started).
BackEnd Running = BackEnd::None;

// The library running on the back end asked for, restarted when it runs on
// the other one; false when that back end did not start.
bool RunOn(BackEnd wanted) {
  BackEnd& running = Running;
  if (running == wanted) return MdLib::GraphicsApiType == static_cast<int>(wanted);
  if (running != BackEnd::None) MdLib::ShutdownLibrary();
  running = wanted;
  const int started = wanted == BackEnd::Direct3D9 ? bench_d3d9::StartLibraryOnDirect3D9(kWidth, kHeight)
                                                   : bench_d3d11::StartLibraryOnDirect3D11(kWidth, kHeight);
  if (started != 0 || MdLib::GraphicsApiType != static_cast<int>(wanted)) return false;
  MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK);
  return true;
}

// The boxes' colour codes for the running back end.
std::vector<std::uint32_t> ColourCodes() {
  std::vector<std::uint32_t> codes;
  for (const Box& b : TheBoxes()) codes.push_back(MdLib::MakeScreenColorCode(b.red, b.green, b.blue));
  return codes;
}

// One frame through the front end. The number of boxes it refused.
int DrawFrame(const std::vector<std::uint32_t>& codes) {
  const std::vector<Box>& boxes = TheBoxes();
  int refused = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (MdLib::RenderFilledBox(b.x1, b.y1, b.x2, b.y2, codes[i]) != 0) ++refused;
  }
  MdLib::FlushDrawBatch();
  glFinish();
  return refused;
}

// The draw target's pixel at (x, y) through the front end's read lock, as
// 0xRRGGBB; 0xFFFFFFFF when it cannot be read.
std::uint32_t ReadPixelThroughLock(int x, int y) {
  const MdLib::BaseImageRect rect{x, y, x + 1, y + 1};
  MdLib::BASEIMAGE image{};
  if (MdLib::LockGraphPixelsForRead(&rect, &image, -1, -1, -1, 0, 0) != 0) return 0xFFFFFFFFu;
  std::uint32_t pixel = 0xFFFFFFFFu;
  if (image.pixels != nullptr && image.format.bytesPerPixel <= 4) {
    std::uint32_t raw = 0;
    std::memcpy(&raw, image.pixels, static_cast<std::size_t>(image.format.bytesPerPixel));
    int r = 0, g = 0, b = 0, a = 0;
    MdLib::SplitFormatColorCodeF(&image.format, raw, &r, &g, &b, &a);
    pixel = (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
  }
  MdLib::UnlockGraphPixels();
  return pixel;
}

// Seconds per frame of the rows measured so far in this run (0: not yet).
// Benchmark calls a row's function again until its run is long enough: the
// last call, the reported one, leaves its figure.
double BareSeconds = 0;
double Direct3D9Seconds = 0;
double Direct3D11Seconds = 0;
double Direct3D9Draws = 0;
double Direct3D11Draws = 0;

double SecondsPerFrame(std::chrono::steady_clock::time_point start, const benchmark::State& state) {
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
}

// Times frames on the running back end after the checks; the frame's draw
// calls go to `draws`, its seconds to `seconds`.
void TimeFrames(benchmark::State& state, double* seconds, double* draws) {
  const std::vector<std::uint32_t> codes = ColourCodes();
  // One frame before the clock starts: the rasteriser builds its code for a
  // program at the program's first draws.
  int refused = DrawFrame(codes);
  const int before = MdLib::GraphicsSystem.drawCallCount;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) refused += DrawFrame(codes);
  *seconds = SecondsPerFrame(start, state);
  if (refused != 0) {
    state.SkipWithError("a box was refused");
    return;
  }
  // A present would reset the count; none happens here.
  *draws = state.iterations() > 0
               ? static_cast<double>(MdLib::GraphicsSystem.drawCallCount - before) / static_cast<double>(state.iterations())
               : 0.0;
  state.counters["draws"] = *draws;
  if (BareSeconds > 0) state.counters["x_bare"] = *seconds / BareSeconds;
  state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_Direct3D9Boxes(benchmark::State& state) {
  if (!RunOn(BackEnd::Direct3D9)) {
    state.SkipWithError("the library did not start on Direct3D 9");
    return;
  }
  const std::vector<std::uint32_t> codes = ColourCodes();
  // A frame after the base state (whose pending point the first flush
  // draws), then one counted frame.
  DrawFrame(codes);
  const int before = MdLib::GraphicsSystem.drawCallCount;
  if (DrawFrame(codes) != 0) {
    state.SkipWithError("a box was refused");
    return;
  }
  if (MdLib::GraphicsSystem.drawCallCount - before != kDirect3D9DrawsPerFrame) {
    state.SkipWithError("a frame of 2,000 boxes did not cost 4 draw calls");
    return;
  }
  if (MdLib::VertexBatchD3D9.VertexCount != 0) {
    state.SkipWithError("the frame's flush left vertices pending");
    return;
  }
  if (bench_d3d9::ReadTargetPixel(kProbeX, kProbeY) != kProbeColour) {
    state.SkipWithError("the last box's pixel did not read back its colour");
    return;
  }
  TimeFrames(state, &Direct3D9Seconds, &Direct3D9Draws);
}

void BM_Direct3D11Boxes(benchmark::State& state) {
  if (!RunOn(BackEnd::Direct3D11)) {
    state.SkipWithError("the library did not start on Direct3D 11");
    return;
  }
  if (DrawFrame(ColourCodes()) != 0) {
    state.SkipWithError("a box was refused");
    return;
  }
  if (ReadPixelThroughLock(kProbeX, kProbeY) != kProbeColour) {
    state.SkipWithError("the last box's pixel did not read back its colour");
    return;
  }
  TimeFrames(state, &Direct3D11Seconds, &Direct3D11Draws);
  if (Direct3D9Seconds > 0 && Direct3D11Seconds > 0) {
    state.counters["d3d9_over_d3d11"] = Direct3D9Seconds / Direct3D11Seconds;
  }
}

// ---- bare OpenGL --------------------------------------------------------------

// A vertex as the untextured 2-D batch lays it out: x, y, z, rhw and a colour
// whose bytes are blue, green, red, alpha.
struct Vertex {
  float x, y, z, rhw;
  std::uint32_t colour;
};
static_assert(sizeof(Vertex) == 20);

constexpr const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;
out vec4 v_colour;
void main() {
  gl_Position = vec4(position.x * (2.0 / 640.0) - 1.0, 1.0 - position.y * (2.0 / 480.0), 0.0, 1.0);
  v_colour = colour;
}
)";
constexpr const char* kFragmentSource = R"(#version 330 core
in vec4 v_colour;
out vec4 target;
void main() { target = v_colour; }
)";

GLuint LinkBareProgram() { return bench_gl::LinkProgram(kVertexSource, kFragmentSource); }

// Writes box `b`'s two triangles with the colour word `colour`.
void PutBox(Vertex* out, const Box& b, std::uint32_t colour) {
  const float l = static_cast<float>(b.x1), t = static_cast<float>(b.y1);
  const float r = static_cast<float>(b.x2), d = static_cast<float>(b.y2);
  out[0] = {l, t, 0, 1, colour};
  out[1] = {r, t, 0, 1, colour};
  out[2] = {l, d, 0, 1, colour};
  out[3] = {r, t, 0, 1, colour};
  out[4] = {r, d, 0, 1, colour};
  out[5] = {l, d, 0, 1, colour};
}

void BM_BareGlBoxes(benchmark::State& state) {
  if (!RunOn(BackEnd::Direct3D9)) {
    state.SkipWithError("the library did not start on Direct3D 9");
    return;
  }
  const GLuint program = LinkBareProgram();
  if (program == 0) {
    state.SkipWithError("the GLSL texts did not compile");
    return;
  }
  const std::vector<Box>& boxes = TheBoxes();
  std::vector<std::uint32_t> colours;
  for (const Box& b : boxes) {
    colours.push_back(0xFF000000u | (static_cast<std::uint32_t>(b.red) << 16) |
                      (static_cast<std::uint32_t>(b.green) << 8) | static_cast<std::uint32_t>(b.blue));
  }
  std::vector<Vertex> vertices(static_cast<std::size_t>(kBoxes) * kVerticesPerBox);
  GLuint target = 0, framebuffer = 0, vao = 0, buffer = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, kWidth, kHeight);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(16));
  glUseProgram(program);

  const auto drawFrame = [&] {
    for (std::size_t i = 0; i < boxes.size(); ++i) PutBox(&vertices[i * kVerticesPerBox], boxes[i], colours[i]);
    for (int first = 0; first < kBoxes; first += kBoxesPerBatch) {
      const int count = std::min(kBoxesPerBatch, kBoxes - first) * kVerticesPerBox;
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)),
                   &vertices[static_cast<std::size_t>(first) * kVerticesPerBox], GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, count);
    }
    glFinish();
  };
  drawFrame();  // as on the library's rows: one frame before the clock starts
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) drawFrame();
  BareSeconds = SecondsPerFrame(start, state);
  state.SetItemsProcessed(state.iterations() * kBoxes);

  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
  // The layer binds its own state again before its next draw.
  Platform::D3D9::TouchedGl();
}

// The order of the run: the floor, then Direct3D 9, then the restart on
// Direct3D 11.
BENCHMARK(BM_BareGlBoxes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Direct3D9Boxes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Direct3D11Boxes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (Running != BackEnd::None) MdLib::ShutdownLibrary();
  if (Direct3D9Seconds > 0 && Direct3D11Seconds > 0) {
    std::printf(
        "frame of %d boxes: bare GL %.1f us, Direct3D 9 %.1f us (%.0f draws), Direct3D 11 %.1f us (%.0f draws); "
        "Direct3D 9 / Direct3D 11 = %.2f (goal <= 1.5)\n",
        kBoxes, BareSeconds * 1e6, Direct3D9Seconds * 1e6, Direct3D9Draws, Direct3D11Seconds * 1e6, Direct3D11Draws,
        Direct3D9Seconds / Direct3D11Seconds);
  }
  benchmark::Shutdown();
  return 0;
}
