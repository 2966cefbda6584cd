// Single-quad draws on the Direct3D 9 back end, headless (SDL's dummy video
// driver, the layer's Direct3D 9 over EGL surfaceless OpenGL), in one run:
//  - bare OpenGL in the layer's context: 2,000 quads of 4 x 4 pixels, each
//    with its own add colour, drawn by one program compiled here: per quad
//    one vec4 uniform upload, the six vertices streamed into one buffer
//    (glBufferData, as a draw from client memory has to) and one
//    glDrawArrays, into a 640 x 480 texture of its own;
//  - the library on the layer: the same 2,000 quads as DrawPrimitiveUP calls
//    (pre-transformed vertices, FVF XYZRHW | DIFFUSE) through the base 2-D
//    vertex program and the untextured kind-0 pixel program, the add colour
//    (pixel float register 22) changed before each one through the library's
//    constant store, area 0 active, so that it reaches the device through
//    the store's device hooks and the device wrappers.
// The software rasteriser allocates and frees large blocks as it goes; with
// glibc's moving thresholds those come by turns from fresh pages (mapped or
// handed back to the system and taken again) or from the heap, and either row
// swung between two speeds five times apart from run to run. Both rows run
// with fixed thresholds, so that they compare.
// The layer's row reports "x_bare", its time per iteration over the bare
// row's (measured just before it, in the same process), and "uploads", the
// constant-array uploads the layer made per quad. Both rows end each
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
#include <string>
#include <vector>

#include "BareGlQuads.h"
#include "BenchD3D9Start.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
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
constexpr int kQuads = 2000;
constexpr int kAddColourRegister = 22;  // the pixel program's add colour

// A vertex as FVF XYZRHW | DIFFUSE lays it out.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
};
static_assert(sizeof(Vertex) == 20);
using Quad = std::array<Vertex, 6>;

constexpr D3DCOLOR kDiffuse = D3DCOLOR_ARGB(255, 10, 200, 30);

// The two triangles of the 4 x 4 quad whose pixels start at (x, y); the
// edges lie half a pixel out, as Direct3D 9 centres pixels on whole
// coordinates.
Quad QuadAt(int x, int y) {
  const float left = static_cast<float>(x) - 0.5f, top = static_cast<float>(y) - 0.5f;
  const float right = left + 4, bottom = top + 4;
  return {{{left, top, 0, 1, kDiffuse},
           {right, top, 0, 1, kDiffuse},
           {left, bottom, 0, 1, kDiffuse},
           {right, top, 0, 1, kDiffuse},
           {right, bottom, 0, 1, kDiffuse},
           {left, bottom, 0, 1, kDiffuse}}};
}

// The quads of an iteration, on a walk over the screen that overlaps itself,
// and the add colour of each (red 0 .. 63 / 255, so that every draw sends a
// value other than the one before it).
struct Frame {
  std::vector<Quad> quads;
  std::vector<std::array<float, 4>> adds;
};

const Frame& TheFrame() {
  static const Frame frame = [] {
    Frame f;
    for (int i = 0; i < kQuads; ++i) {
      f.quads.push_back(QuadAt((i * 37) % (kWidth - 4), (i * 23) % (kHeight - 4)));
      f.adds.push_back({static_cast<float>(i % 64) / 255.0f, 0, 0, 0});
    }
    return f;
  }();
  return frame;
}

// Screen pixels 0..640 across and 0..480 down to clip x -1..1 and y 1..-1,
// as rows of the 2-D vertex program's matrix (vertex float registers 2..5).
constexpr float kScreenToClip[16] = {2.0f / kWidth, 0, 0, -1, 0, -2.0f / kHeight, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};

// The bare row's time per iteration in seconds, for the layer's ratio.
double BareSecondsPerIteration = 0;

// ---- bare OpenGL ------------------------------------------------------------

constexpr const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;
uniform vec4 screenToClip[4];
out vec4 v_colour;
void main() {
  vec4 p = vec4(position.xyz, 1.0);
  gl_Position = vec4(dot(p, screenToClip[0]), dot(p, screenToClip[1]), dot(p, screenToClip[2]),
                     dot(p, screenToClip[3]));
  v_colour = colour;
}
)";
constexpr const char* kFragmentSource = R"(#version 330 core
in vec4 v_colour;
uniform vec4 addColour;
out vec4 target;
void main() {
  target = vec4(clamp(v_colour.rgb + addColour.rgb, 0.0, 1.0), v_colour.a);
}
)";

GLuint LinkBareProgram() { return bench_gl::LinkProgram(kVertexSource, kFragmentSource); }

void BM_D3D9BareGlQuads(benchmark::State& state) {
  if (MdLib::GraphicsApiType != 1) {
    state.SkipWithError("the library did not start on Direct3D 9");
    return;
  }
  const GLuint program = LinkBareProgram();
  if (program == 0) {
    state.SkipWithError("the GLSL texts did not compile");
    return;
  }
  const Frame& frame = TheFrame();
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
  // A D3DCOLOR's bytes are blue, green, red, alpha.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(16));
  glUseProgram(program);
  glUniform4fv(glGetUniformLocation(program, "screenToClip"), 4, kScreenToClip);
  const GLint add = glGetUniformLocation(program, "addColour");

  const auto drawFrame = [&] {
    for (int i = 0; i < kQuads; ++i) {
      glUniform4fv(add, 1, frame.adds[static_cast<std::size_t>(i)].data());
      glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), frame.quads[static_cast<std::size_t>(i)].data(), GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glFinish();
  };
  // One frame before the clock starts: the rasteriser builds its code for a
  // program at the program's first draws.
  drawFrame();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) drawFrame();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  BareSecondsPerIteration = spent.count() / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kQuads);

  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
  Platform::D3D9::TouchedGl();
}
BENCHMARK(BM_D3D9BareGlQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- the library on the layer -------------------------------------------------

// The 2-D vertex shader and the untextured kind-0 pixel shader the library
// made at start.
struct Programs {
  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
};

Programs& ThePrograms() {
  static Programs programs;
  return programs;
}

// Takes the two base shaders and sends the vertex program's matrix through
// the store. 0 / -1.
int MakePrograms() {
  Programs& p = ThePrograms();
  p.vertex = MdLib::BaseShadersD3D9.Vertex2D;
  p.pixel = MdLib::BaseShadersD3D9.Untextured[0];
  if (p.vertex == nullptr || p.pixel == nullptr) return -1;
  return MdLib::SetShaderConstantsD3D9(&MdLib::ShaderConstantsD3D9, 0, 0, 2, kScreenToClip, 4, 1);
}

// Unbinds them; the library releases them at its end.
void ReleasePrograms() {
  if (MdLib::IsDirect3DDevice9Created() != 0) {
    MdLib::Direct3DDevice9SetVertexShader(nullptr);
    MdLib::Direct3DDevice9SetPixelShader(nullptr);
  }
  ThePrograms() = Programs{};
}

// One quad at (x, y) with the add colour `red`, then the back buffer's pixel
// at (x + 1, y + 1) as 0xRRGGBB; 0xFFFFFFFF when a call fails.
std::uint32_t DrawAndReadOne(int x, int y, float red) {
  const Programs& p = ThePrograms();
  if (MdLib::BeginSceneD3D9() != 0) return 0xFFFFFFFFu;
  const float add[4] = {red, 0, 0, 0};
  const Quad quad = QuadAt(x, y);
  bool ok = MdLib::Direct3DDevice9SetVertexShader(p.vertex) == D3D_OK &&
            MdLib::Direct3DDevice9SetPixelShader(p.pixel) == D3D_OK &&
            MdLib::Direct3DDevice9SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE) == D3D_OK &&
            MdLib::SetShaderConstantsD3D9(&MdLib::ShaderConstantsD3D9, 3, 0, kAddColourRegister, add, 1, 1) == 0 &&
            MdLib::Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(Vertex)) == D3D_OK;
  MdLib::EndSceneD3D9();
  IDirect3DDevice9* device = MdLib::D3D9Interfaces.Device;
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  std::uint32_t pixel = 0xFFFFFFFFu;
  D3DSURFACE_DESC desc{};
  ok = ok && device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK && back->GetDesc(&desc) == D3D_OK &&
       device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
           D3D_OK &&
       device->GetRenderTargetData(back, copy) == D3D_OK;
  D3DLOCKED_RECT locked{};
  if (ok && copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    std::memcpy(&pixel, static_cast<const std::uint8_t*>(locked.pBits) + (y + 1) * locked.Pitch + (x + 1) * 4, 4);
    pixel &= 0xFFFFFF;
    copy->UnlockRect();
  }
  if (copy != nullptr) copy->Release();
  if (back != nullptr) back->Release();
  return pixel;
}

void BM_D3D9LibraryQuads(benchmark::State& state) {
  const Programs& p = ThePrograms();
  if (MdLib::GraphicsApiType != 1 || p.pixel == nullptr) {
    state.SkipWithError("the library did not start on Direct3D 9 with the base shaders");
    return;
  }
  // Diffuse (10, 200, 30) plus the add colour's red 0.25: 10 + 63.75 ->
  // 74 (0x4A), so the pixel is 0x4AC81E when the constant reached the draw.
  if (DrawAndReadOne(8, 8, 0.25f) != 0x4AC81Eu) {
    state.SkipWithError("a quad through the store and the layer did not draw its colour");
    return;
  }
  const Frame& frame = TheFrame();
  Platform::D3D9::Device* layer = Platform::D3D9::DeviceOf(MdLib::D3D9Interfaces.Device);
  int failures = 0;
  const auto drawFrame = [&] {
    MdLib::BeginSceneD3D9();
    MdLib::Direct3DDevice9SetVertexShader(p.vertex);
    MdLib::Direct3DDevice9SetPixelShader(p.pixel);
    MdLib::Direct3DDevice9SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    for (int i = 0; i < kQuads; ++i) {
      MdLib::SetShaderConstantsD3D9(&MdLib::ShaderConstantsD3D9, 3, 0, kAddColourRegister,
                                    frame.adds[static_cast<std::size_t>(i)].data(), 1, 1);
      if (MdLib::Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, frame.quads[static_cast<std::size_t>(i)].data(),
                                                sizeof(Vertex)) != D3D_OK) {
        ++failures;
      }
    }
    MdLib::EndSceneD3D9();
    glFinish();
  };
  drawFrame();  // as on the bare row: one frame before the clock starts
  const unsigned uploadsBefore = layer != nullptr ? layer->constantUploads() : 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) drawFrame();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (failures != 0) {
    state.SkipWithError("a draw was refused");
    return;
  }
  const double perIteration = spent.count() / static_cast<double>(state.iterations());
  if (BareSecondsPerIteration > 0) state.counters["x_bare"] = perIteration / BareSecondsPerIteration;
  if (layer != nullptr) {
    state.counters["uploads"] = static_cast<double>(layer->constantUploads() - uploadsBefore) /
                                (static_cast<double>(state.iterations()) * kQuads);
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_D3D9LibraryQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (bench_d3d9::StartLibraryOnDirect3D9(kWidth, kHeight) != 0) return 1;
  // The start made the base shaders, so the store sends its registers on.
  if (MdLib::GraphicsApiType == 1 && MdLib::GraphicsSystem.shadersReady == 1 && MakePrograms() != 0) ReleasePrograms();
  benchmark::RunSpecifiedBenchmarks();
  ReleasePrograms();
  MdLib::ShutdownLibrary();
  benchmark::Shutdown();
  return 0;
}
