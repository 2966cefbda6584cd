// The graph filters on the CPU over a 640 x 480 ARGB8 graph, in place, as the
// screen filters run every frame: hue/saturation/brightness, level, mono,
// invert, brightness scale and the Gaussian blur at K = 8, 16 and 32, each the
// whole call (the rectangle read into a work image, computed, written back).
// Hue, mono and brightness scale run at each level: scalar (argument 0),
// SSE2 (1) and AVX2 (2).
//
// Baselines in the same run: a memcpy of the image's bytes, and for the blur
// a plain two-pass loop written here with the same 29 integer taps as the
// K = 16 kernel (every tap multiplied on its own, edges clamped per tap).
//
// The Direct3D 11 rows run after them, on the library then started headless
// on the Direct3D 11 back end (the CPU rows before them run on a library
// that is not started, so the filters take their CPU paths): the K = 32 blur
// of a 640 x 480 graph in place through ApplyGraphFilter (two shader passes
// through work textures and the copy back), and beside it the same two
// passes drawn with bare OpenGL in the layer's own context with the same
// GLSL program, from the graph's texture through a work texture of the same
// size into a texture of its own. The Direct3D 9 row runs last, the library
// shut down and started again on the Direct3D 9 back end: the same blur of
// the same graph, in place. Each iteration ends with glFinish, so the work
// is measured and not only queued. Before a back end's blur row is timed,
// the blur runs once over a black and white edge and its result is read
// back: the edge must come out blurred, or the row reports an error.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BareGlQuads.h"
#include "BenchD3D11Start.h"
#include "BenchD3D9Start.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "LayerTextures.h"
#include "MdBaseImageModule.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "ShaderPrograms.h"

namespace {

using namespace MdLib;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kBytes = std::size_t(kWidth) * kHeight * 4;

int ScreenDepth32() { return 32; }

// A graph of varied colours, made once for the process.
int TestGraph() {
  static const int graph = [] {
    BuildBaseImageTables();
    UnregisterHandleType(HANDLETYPE_GRAPH);
    InitializeGraphHandles();
    ResetGraphCreateSettings();
    WindowGraphics.queryScreenBitDepth = ScreenDepth32;
    BASEIMAGE image{};
    CreateARGB8BaseImage(kWidth, kHeight, &image);
    std::uint32_t s = 1;
    for (int y = 0; y < kHeight; ++y) {
      auto* row = static_cast<std::uint8_t*>(image.pixels) + y * image.pitch;
      for (int x = 0; x < kWidth * 4; ++x) {
        s = s * 214013u + 2531011u;
        row[x] = static_cast<std::uint8_t>((s >> 16) & 0xFF);
      }
    }
    const int handle = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
    DisposeBaseImage(&image);
    return handle;
  }();
  return graph;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBytes));
}


void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(kBytes, 1), b(kBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Memcpy);

// The vector level of a run: argument 0 the scalar loops, 1 SSE2, 2 AVX2
// (lowered to the best this CPU has, which the label names); the level is
// restored after the run.
struct LevelScope {
  explicit LevelScope(benchmark::State& state) {
    SoftVectorForceLevel(static_cast<SoftVectorLevel>(state.range(0)));
    const SoftVectorLevel level = SoftVectorCurrentLevel();
    state.SetLabel(level == SoftVectorLevel::kScalar ? "scalar" : level == SoftVectorLevel::kSse2 ? "SSE2" : "AVX2");
  }
  ~LevelScope() { SoftVectorForceLevel(SoftVectorBestLevel()); }
};

void BM_Hsb(benchmark::State& state) {
  const int graph = TestGraph();
  const LevelScope level(state);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 5, 0, 30, 40, 20));
  SetBytes(state);
}
BENCHMARK(BM_Hsb)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Level(benchmark::State& state) {
  const int graph = TestGraph();
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 7, 20, 230, 120, 10, 250));
  SetBytes(state);
}
BENCHMARK(BM_Level)->Unit(benchmark::kMillisecond);

void BM_Mono(benchmark::State& state) {
  const int graph = TestGraph();
  const LevelScope level(state);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 0, 40, -30));
  SetBytes(state);
}
BENCHMARK(BM_Mono)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Invert(benchmark::State& state) {
  const int graph = TestGraph();
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 6));
  SetBytes(state);
}
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond);

void BM_BrightScale(benchmark::State& state) {
  const int graph = TestGraph();
  const LevelScope level(state);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 4, 30, 220));
  SetBytes(state);
}
BENCHMARK(BM_BrightScale)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Gauss(benchmark::State& state) {
  const int graph = TestGraph();
  const int pixelWidth = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 1, pixelWidth, 400));
  SetBytes(state);
}
BENCHMARK(BM_Gauss)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// The plain blur: 29 taps at distances -14..14, weights from the K = 16
// table as 16.16 integers (the paired weight halved per pixel), each tap read
// with its index clamped to the row or column.
void BM_PlainTwoPass29Taps(benchmark::State& state) {
  UpdateGaussWeights(16, 4.0f);
  int taps[29];
  for (int d = -14; d <= 14; ++d) {
    const int a = d < 0 ? -d : d;
    const int j = (a + 1) / 2;
    const int w = static_cast<int>(GaussWeightTable.weights[j] * 65536.0f);
    taps[d + 14] = a == 0 ? w : w / 2;
  }
  std::vector<std::uint8_t> src(kBytes), mid(kBytes), dst(kBytes);
  std::uint32_t s = 3;
  for (auto& v : src) {
    s = s * 214013u + 2531011u;
    v = static_cast<std::uint8_t>(s >> 16);
  }
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = src.data() + std::size_t(y) * kWidth * 4;
      std::uint8_t* out = mid.data() + std::size_t(y) * kWidth * 4;
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int t = 0; t < 29; ++t) {
            int xx = x + t - 14;
            xx = xx < 0 ? 0 : xx >= kWidth ? kWidth - 1 : xx;
            sum += taps[t] * row[xx * 4 + c];
          }
          out[x * 4 + c] = static_cast<std::uint8_t>(sum >> 16);
        }
      }
    }
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* out = dst.data() + std::size_t(y) * kWidth * 4;
      for (int x = 0; x < kWidth * 4; ++x) {
        int sum = 0;
        for (int t = 0; t < 29; ++t) {
          int yy = y + t - 14;
          yy = yy < 0 ? 0 : yy >= kHeight ? kHeight - 1 : yy;
          sum += taps[t] * mid[std::size_t(yy) * kWidth * 4 + x];
        }
        out[x] = static_cast<std::uint8_t>(sum >> 16);
      }
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_PlainTwoPass29Taps)->Unit(benchmark::kMillisecond);

// ---- Direct3D 11 ----

// The random bytes every test image holds.
void FillRandom(BASEIMAGE* image, std::uint32_t seed) {
  std::uint32_t s = seed;
  for (int y = 0; y < image->height; ++y) {
    auto* row = static_cast<std::uint8_t*>(image->pixels) + y * image->pitch;
    for (int x = 0; x < image->width * 4; ++x) {
      s = s * 214013u + 2531011u;
      row[x] = static_cast<std::uint8_t>((s >> 16) & 0xFF);
    }
  }
}

// The library on a hardware back end (api 2 Direct3D 11, 1 Direct3D 9) with
// one 640 x 480 graph of random bytes, started on first use; a library
// running on the other one is shut down first. -1 when it does not start
// there with its shaders.
int HardwareGraph(int api) {
  static int runningApi = 0;
  static int graph = -1;
  if (runningApi == api) return graph;
  if (runningApi != 0) ShutdownLibrary();
  runningApi = api;
  graph = -1;
  const int started = api == 2 ? bench_d3d11::StartLibraryOnDirect3D11(kWidth, kHeight)
                               : bench_d3d9::StartLibraryOnDirect3D9(kWidth, kHeight);
  if (started != 0 || GraphicsApiType != api || GraphicsSystem.shadersReady != 1) return -1;
  BASEIMAGE image{};
  CreateARGB8BaseImage(kWidth, kHeight, &image);
  FillRandom(&image, 1);
  graph = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
  DisposeBaseImage(&image);
  return graph;
}
int Direct3D11Graph() { return HardwareGraph(2); }

// Whether the K = 32 blur runs on the back end: a 640 x 480 graph black left
// of x = 320 and white from it, blurred into a drawable graph, read back.
// Far from the edge the picture stays black (x = 100) and white (x = 540,
// where the truncated weights may take 1 or 2 off); the two columns either
// side of the edge come out grey, each between a quarter and three quarters
// of the way (an unblurred copy would give 0 and 255).
bool BlurredEdgeReadsBack() {
  BASEIMAGE image{};
  if (CreateARGB8BaseImage(kWidth, kHeight, &image) < 0) return false;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int v = x < kWidth / 2 ? 0 : 255;
      SetBaseImagePixel(&image, x, y, v, v, v, 255);
    }
  }
  const int edge = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
  DisposeBaseImage(&image);
  const int target = MakeRenderTargetGraph(kWidth, kHeight, 1);
  bool blurred = edge >= 0 && target >= 0 && ApplyGraphFilterBlt(edge, target, 1, 32, 400) == 0;
  BASEIMAGE row{};
  const BaseImageRect line{0, kHeight / 2, kWidth, kHeight / 2 + 1};
  if (blurred && ReadGraphRectToBaseImage(target, &row, &line) == 0) {
    auto red = [&](int x) {
      int r = 0, g = 0, b = 0, a = 0;
      GetBaseImagePixel(&row, x, 0, &r, &g, &b, &a);
      return r;
    };
    blurred = red(100) == 0 && red(540) >= 253 && red(319) > 64 && red(319) < 192 && red(320) > 64 &&
              red(320) < 192;
    DisposeBaseImage(&row);
  } else {
    blurred = false;
  }
  if (edge >= 0) DeleteGraph(edge);
  if (target >= 0) DeleteGraph(target);
  return blurred;
}

void BM_D3D11Gauss32(benchmark::State& state) {
  const int graph = Direct3D11Graph();
  if (graph < 0) {
    state.SkipWithError("the library did not start on Direct3D 11 with its shaders");
    return;
  }
  if (!BlurredEdgeReadsBack()) {
    state.SkipWithError("the blur left the edge as it was on Direct3D 11");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyGraphFilter(graph, 1, 32, 400));
    glFinish();
  }
  Platform::D3D11::GlStateTouched();
  SetBytes(state);
}
BENCHMARK(BM_D3D11Gauss32)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kPassVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
out vec2 v_TEXCOORD0;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  v_TEXCOORD0 = texcoord;
}
)";

// The blur program as the layer compiles it: its definitions, then its text.
GLuint BlurProgram() {
  const Platform::D3D11::EmbeddedProgram* blur = Platform::D3D11::FindProgram("FilterGauss");
  if (blur == nullptr) return 0;
  const std::string fragment = std::string("#version 330 core\n#define KERNEL 32\n#line 1\n") + blur->source;
  const GLuint vs = bench_gl::CompileShader(GL_VERTEX_SHADER, kPassVertexSource);
  const GLuint fs = bench_gl::CompileShader(GL_FRAGMENT_SHADER, fragment.c_str());
  if (vs == 0 || fs == 0) return 0;
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == 0) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// One pass's constants: the 16 weights, then the 16 offsets along x (pass
// 0) or y (pass 1) in units of the source size.
void PassConstants(int pass, float size, float* constants) {
  std::memset(constants, 0, 80 * 16);
  for (int j = 0; j < 16; ++j) constants[j] = GaussWeightTable.weights[j];
  for (int j = 1; j < 16; ++j) constants[16 + j * 2 + pass] = (2.0f * static_cast<float>(j) - 0.5f) / size;
}

void BM_D3D11BareGlGauss32(benchmark::State& state) {
  const int graph = Direct3D11Graph();
  const GraphRecord* record = graph >= 0 ? LookupGraphRecord(graph, 0) : nullptr;
  Platform::D3D11::GlTexture source;
  if (record == nullptr ||
      !Platform::D3D11::GlTextureOf(GraphTextureOfTileD3D11(&record->source->tiles[0])->Texture, &source)) {
    state.SkipWithError("no graph texture of the layer");
    return;
  }
  const GLuint program = BlurProgram();
  if (program == 0) {
    state.SkipWithError("the blur program did not compile");
    return;
  }
  UpdateGaussWeights(32, 4.0f);
  // The work texture and the target, of the source texture's size.
  const GLsizei tw = static_cast<GLsizei>(source.width), th = static_cast<GLsizei>(source.height);
  GLuint textures[2] = {};
  GLuint framebuffers[2] = {};
  glGenTextures(2, textures);
  glGenFramebuffers(2, framebuffers);
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
  }
  // Two quads over the image's 640 x 480 corner of each texture: clip
  // position and texture coordinates (rows top first, as the layer stores
  // them).
  const float u = static_cast<float>(kWidth) / static_cast<float>(tw);
  const float v = static_cast<float>(kHeight) / static_cast<float>(th);
  const float quad[16] = {-1, -1, 0, 0, 2 * u - 1, -1, u, 0, -1, 2 * v - 1, 0, v, 2 * u - 1, 2 * v - 1, u, v};
  GLuint vao = 0, buffer = 0, constants = 0, sampler = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
  glGenBuffers(1, &constants);
  glBindBuffer(GL_UNIFORM_BUFFER, constants);
  glBufferData(GL_UNIFORM_BUFFER, 80 * 16, nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glUseProgram(program);
  glUniformBlockBinding(program, glGetUniformBlockIndex(program, "PsConstants3"), 0);
  glUniform1i(glGetUniformLocation(program, "Texture0"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, sampler);
  glViewport(0, 0, tw, th);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  float pass[2][80 * 4];
  PassConstants(0, static_cast<float>(tw), pass[0]);
  PassConstants(1, static_cast<float>(th), pass[1]);
  const GLuint reads[2] = {source.name, textures[0]};
  for (auto _ : state) {
    for (int p = 0; p < 2; ++p) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[p]);
      glBindTexture(GL_TEXTURE_2D, reads[p]);
      glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof pass[p], pass[p]);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glFinish();
  }
  glBindSampler(0, 0);
  glDeleteSamplers(1, &sampler);
  glDeleteBuffers(1, &constants);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(2, textures);
  glDeleteProgram(program);
  Platform::D3D11::GlStateTouched();
  SetBytes(state);
}
BENCHMARK(BM_D3D11BareGlGauss32)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Direct3D 9 ----

void BM_D3D9Gauss32(benchmark::State& state) {
  const int graph = HardwareGraph(1);
  if (graph < 0) {
    state.SkipWithError("the library did not start on Direct3D 9 with its shaders");
    return;
  }
  if (!BlurredEdgeReadsBack()) {
    state.SkipWithError("the blur left the edge as it was on Direct3D 9");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyGraphFilter(graph, 1, 32, 400));
    glFinish();
  }
  SetBytes(state);
}
BENCHMARK(BM_D3D9Gauss32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
