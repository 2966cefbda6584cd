// The software image blits on a 640 x 480 screen: 200 sprites of 64 x 64 per
// iteration (819,200 destination pixels) in blend modes 0, 1, 2, 3, 4, 10 and
// 11, keyed and with source alpha, and scaled 2x and 0.5x (copied, keyed and
// in mode 1), in both screen formats. Measured
// in the same run against a memcpy of the same bytes (the same rows of the same
// sprites into the same places) and, when libpixman-1 can be loaded, against
// pixman_image_composite32 SRC and OVER on the same buffers.
//
// Each blended draw runs at the vector level the CPU has (AVX2 or SSE2), at
// SSE2, and at the scalar level (the reference loops), in the same run.
//
// pixman is loaded at run time (its few entry points declared here), so the
// build needs nothing of it. Unless PIXMAN_DISABLE is already set, it is set
// to switch pixman's SIMD paths off, so that the comparison is with its plain-C
// path; run with PIXMAN_DISABLE="" to measure its SIMD paths instead.
//
// Each benchmark runs 15 times, randomly interleaved, unless the repetitions are
// given on the command line: read the medians.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgDrawFunction3.h"

namespace {

using namespace MdLib;

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;
constexpr int kSprite = 64;
constexpr int kSprites = 200;
constexpr double kPixelsPerIteration = double(kSprites) * kSprite * kSprite;

struct Pos {
  int x, y;
};

const std::vector<Pos>& Positions() {
  static const std::vector<Pos> positions = [] {
    std::vector<Pos> out;
    std::uint32_t s = 7;
    for (int i = 0; i < kSprites; ++i) {
      s = s * 214013u + 2531011u;
      const int x = static_cast<int>((s >> 8) % (kScreenW - kSprite + 1));
      s = s * 214013u + 2531011u;
      const int y = static_cast<int>((s >> 8) % (kScreenH - kSprite + 1));
      out.push_back({x, y});
    }
    return out;
  }();
  return positions;
}

// A round sprite: key colour (or alpha 0) outside a circle, a soft edge of
// partial alpha, random colours inside.
void MakeSprite(MEMIMG* img, int size, int colorType, bool alpha) {
  const std::uint32_t key = colorType == MEMIMG_COLORTYPE_R5G6B5 ? 0xF81Fu : 0x00FF00FFu;
  SetupMemImg(img, size, size, -1, key, colorType, 0, alpha ? 1 : 0, 1, nullptr);
  std::uint32_t s = 99;
  const int bytes = img->block->colorFormat->bytesPerPixel;
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      s = s * 214013u + 2531011u;
      const double r2 = (x - c) * (x - c) + (y - c) * (y - c);
      const double r = size * 0.48;
      std::uint32_t colour = colorType == MEMIMG_COLORTYPE_R5G6B5 ? ((s >> 8) & 0xFFFF) : ((s >> 4) & 0xFFFFFF);
      if (colour == key) colour ^= 1;
      std::uint32_t v;
      if (alpha) {
        const std::uint32_t a = r2 > r * r ? 0u : r2 > (r - 4) * (r - 4) ? 128u : 255u;
        v = colorType == MEMIMG_COLORTYPE_R5G6B5 ? (colour | a << 16) : (colour | a << 24);
      } else {
        v = r2 > r * r ? key : colour;
      }
      std::memcpy(img->pixels + y * img->block->pitch + x * bytes, &v, static_cast<std::size_t>(bytes));
    }
  }
  BuildMemImgRunLengthData(img);
}

struct Scene {
  MEMIMG screen{};
  MEMIMG keyed{};     // 64 x 64, keyed, run-length data built
  MEMIMG alpha{};     // 64 x 64, with alpha, run-length data built
  MEMIMG small{};     // 32 x 32, for the 2x draw
  MEMIMG large{};     // 128 x 128, for the 0.5x draw
  explicit Scene(int colorType) {
    BuildSoftDrawTables();
    const BaseImageRect clip{0, 0, kScreenW, kScreenH};
    SetSoftDrawClipRect(&clip);
    SetSoftDrawBright(0xFFFFFFFFu);
    CreateMemImg(&screen, kScreenW, kScreenH, colorType);
    FillMemImgRect(&screen, nullptr, 0x00404040u);
    MakeSprite(&keyed, kSprite, colorType, false);
    MakeSprite(&alpha, kSprite, colorType, true);
    MakeSprite(&small, kSprite / 2, colorType, false);
    MakeSprite(&large, kSprite * 2, colorType, false);
  }
  ~Scene() {
    ReleaseMemImg(&screen);
    ReleaseMemImg(&keyed);
    ReleaseMemImg(&alpha);
    ReleaseMemImg(&small);
    ReleaseMemImg(&large);
  }
};

// Throughput in destination pixels per second (items_per_second).
void Report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixelsPerIteration));
}

// ---- Baseline: memcpy of the same rows -----------------------------------------

void BM_Memcpy(benchmark::State& state, int colorType) {
  Scene scene(colorType);
  const int bytes = scene.screen.block->colorFormat->bytesPerPixel;
  for (auto _ : state) {
    for (const Pos& p : Positions()) {
      for (int y = 0; y < kSprite; ++y) {
        std::memcpy(scene.screen.pixels + (p.y + y) * scene.screen.block->pitch + p.x * bytes,
                    scene.keyed.pixels + y * scene.keyed.block->pitch, static_cast<std::size_t>(kSprite) * bytes);
      }
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

// ---- Clearing the screen, against memset of the same bytes ------------------------

void BM_ClearScreen(benchmark::State& state, int colorType) {
  Scene scene(colorType);
  for (auto _ : state) {
    FillMemImgRect(&scene.screen, nullptr, 0x00203040u);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kScreenW * kScreenH);
}

void BM_ClearScreenMemset(benchmark::State& state, int colorType) {
  Scene scene(colorType);
  const std::size_t bytes = static_cast<std::size_t>(scene.screen.block->pitch) * kScreenH;
  for (auto _ : state) {
    std::memset(scene.screen.pixels, 0x20, bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kScreenW * kScreenH);
}

// ---- The blits ---------------------------------------------------------------------

enum class Sprite { kKeyed, kAlpha };

// The vector level a draw runs at: the CPU's best, SSE2, or the scalar loops.
enum class Level { kBest, kSse2, kScalar };

// Forces a level for one benchmark and puts the CPU's best back after it.
struct LevelScope {
  explicit LevelScope(Level level) {
    SoftVectorForceLevel(level == Level::kBest    ? SoftVectorBestLevel()
                         : level == Level::kSse2 ? SoftVectorLevel::kSse2
                                                 : SoftVectorLevel::kScalar);
  }
  ~LevelScope() { SoftVectorForceLevel(SoftVectorBestLevel()); }
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;
};

void BM_Draw(benchmark::State& state, int colorType, int mode, int param, Sprite sprite, int trans,
             Level level = Level::kBest) {
  Scene scene(colorType);
  const LevelScope scope(level);
  SetSoftDrawBlendMode(mode, param);
  const MEMIMG* src = sprite == Sprite::kKeyed ? &scene.keyed : &scene.alpha;
  for (auto _ : state) {
    for (const Pos& p : Positions()) SoftDrawImage(&scene.screen, src, p.x, p.y, trans, nullptr);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_DrawScaled(benchmark::State& state, int colorType, bool up, int trans, int mode = 0, int param = 255,
                   Level level = Level::kBest) {
  Scene scene(colorType);
  const LevelScope scope(level);
  SetSoftDrawBlendMode(mode, param);
  const MEMIMG* src = up ? &scene.small : &scene.large;
  for (auto _ : state) {
    for (const Pos& p : Positions()) {
      const BaseImageRect rect{p.x, p.y, p.x + kSprite, p.y + kSprite};
      SoftDrawScaledImage(&scene.screen, src, &rect, trans, nullptr);
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

// ---- pixman, loaded at run time ---------------------------------------------------------

struct Pixman {
  using CreateBits = void* (*)(std::uint32_t format, int width, int height, std::uint32_t* bits, int stride);
  using Composite32 = void (*)(int op, void* src, void* mask, void* dest, std::int32_t srcX, std::int32_t srcY,
                               std::int32_t maskX, std::int32_t maskY, std::int32_t destX, std::int32_t destY,
                               std::int32_t width, std::int32_t height);
  using Unref = int (*)(void*);
  // pixman's format codes: bpp << 24 | type << 16 | a << 12 | r << 8 | g << 4 | b.
  static constexpr std::uint32_t kA8R8G8B8 = 0x20028888u;
  static constexpr std::uint32_t kX8R8G8B8 = 0x20020888u;
  static constexpr std::uint32_t kR5G6B5 = 0x10020565u;
  static constexpr int kOpSrc = 1;
  static constexpr int kOpOver = 3;

  CreateBits createBits = nullptr;
  Composite32 composite32 = nullptr;
  Unref unref = nullptr;

  static const Pixman& Get() {
    static const Pixman pixman = [] {
      Pixman p;
      void* lib = dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_LOCAL);
      if (lib == nullptr) return p;
      p.createBits = reinterpret_cast<CreateBits>(dlsym(lib, "pixman_image_create_bits"));
      p.composite32 = reinterpret_cast<Composite32>(dlsym(lib, "pixman_image_composite32"));
      p.unref = reinterpret_cast<Unref>(dlsym(lib, "pixman_image_unref"));
      if (!p.createBits || !p.composite32 || !p.unref) p = Pixman{};
      return p;
    }();
    return pixman;
  }
};

// pixman composites a 64 x 64 a8r8g8b8 sprite (SRC or OVER) into the screen's
// own buffer at the same 200 places.
void BM_Pixman(benchmark::State& state, int colorType, int op) {
  const Pixman& px = Pixman::Get();
  if (px.createBits == nullptr) {
    state.SkipWithError("libpixman-1.so.0 not loadable");
    return;
  }
  Scene scene(colorType);
  // The sprite as premultiplied a8r8g8b8 (the alpha sprite's shape).
  std::vector<std::uint32_t> sprite(kSprite * kSprite);
  for (int y = 0; y < kSprite; ++y) {
    for (int x = 0; x < kSprite; ++x) {
      std::uint32_t v;
      std::memcpy(&v, scene.alpha.pixels + y * scene.alpha.block->pitch + x * 4, 4);
      const std::uint32_t a = colorType == MEMIMG_COLORTYPE_R5G6B5 ? (v >> 16) & 0xFF : v >> 24;
      const std::uint32_t r = ((v >> 16) & 0xFF) * a / 255, g = ((v >> 8) & 0xFF) * a / 255,
                          b = (v & 0xFF) * a / 255;
      sprite[y * kSprite + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  void* src = px.createBits(Pixman::kA8R8G8B8, kSprite, kSprite, sprite.data(), kSprite * 4);
  void* dst = px.createBits(colorType == MEMIMG_COLORTYPE_R5G6B5 ? Pixman::kR5G6B5 : Pixman::kX8R8G8B8,
                            kScreenW, kScreenH, reinterpret_cast<std::uint32_t*>(scene.screen.pixels),
                            scene.screen.block->pitch);
  for (auto _ : state) {
    for (const Pos& p : Positions()) px.composite32(op, src, nullptr, dst, 0, 0, 0, 0, p.x, p.y, kSprite, kSprite);
    benchmark::ClobberMemory();
  }
  px.unref(src);
  px.unref(dst);
  Report(state);
}

constexpr int k16 = MEMIMG_COLORTYPE_R5G6B5;
constexpr int k32 = MEMIMG_COLORTYPE_XRGB8;

#define SOFTBLIT_FORMATS(name, fn, ...)                     \
  BENCHMARK_CAPTURE(fn, name##_32, k32, ##__VA_ARGS__);     \
  BENCHMARK_CAPTURE(fn, name##_16, k16, ##__VA_ARGS__)

// A blended draw at the best level, at SSE2 and at the scalar level.
#define SOFTBLIT_LEVELS(name, ...)                                          \
  SOFTBLIT_FORMATS(name, BM_Draw, __VA_ARGS__, Level::kBest);               \
  SOFTBLIT_FORMATS(name##_sse2, BM_Draw, __VA_ARGS__, Level::kSse2);        \
  SOFTBLIT_FORMATS(name##_scalar, BM_Draw, __VA_ARGS__, Level::kScalar)

SOFTBLIT_FORMATS(memcpy, BM_Memcpy);
SOFTBLIT_FORMATS(clear_memset, BM_ClearScreenMemset);
SOFTBLIT_FORMATS(clear, BM_ClearScreen);
SOFTBLIT_FORMATS(mode0_plain, BM_Draw, 0, 255, Sprite::kKeyed, 0);
SOFTBLIT_LEVELS(mode0_keyed_runlength, 0, 255, Sprite::kKeyed, 1);
SOFTBLIT_LEVELS(mode0_keyed_keytest, 0, 255, Sprite::kKeyed, 2);
SOFTBLIT_LEVELS(mode1_p128, 1, 128, Sprite::kKeyed, 0);
SOFTBLIT_LEVELS(mode1_p128_keyed, 1, 128, Sprite::kKeyed, 1);
SOFTBLIT_LEVELS(mode1_p255_alpha_runlength, 1, 255, Sprite::kAlpha, 1);
SOFTBLIT_LEVELS(mode1_p255_alpha_every_pixel, 1, 255, Sprite::kAlpha, 0);
SOFTBLIT_LEVELS(mode1_p200_alpha_runlength, 1, 200, Sprite::kAlpha, 1);
SOFTBLIT_LEVELS(mode1_p200_alpha_every_pixel, 1, 200, Sprite::kAlpha, 0);
SOFTBLIT_LEVELS(mode2_p255, 2, 255, Sprite::kKeyed, 0);
SOFTBLIT_LEVELS(mode3_p255, 3, 255, Sprite::kKeyed, 0);
SOFTBLIT_LEVELS(mode4, 4, 255, Sprite::kKeyed, 0);
SOFTBLIT_LEVELS(mode10_p128, 10, 128, Sprite::kKeyed, 0);
SOFTBLIT_LEVELS(mode11_p128, 11, 128, Sprite::kKeyed, 0);
SOFTBLIT_FORMATS(scaled_2x, BM_DrawScaled, true, 0);
SOFTBLIT_FORMATS(scaled_half, BM_DrawScaled, false, 0);
// Scaled rows gather their source pixels for the vector spans.
SOFTBLIT_FORMATS(scaled_2x_mode1_p128, BM_DrawScaled, true, 0, 1, 128);
SOFTBLIT_FORMATS(scaled_2x_mode1_p128_scalar, BM_DrawScaled, true, 0, 1, 128, Level::kScalar);
SOFTBLIT_FORMATS(scaled_half_mode1_p128, BM_DrawScaled, false, 0, 1, 128);
SOFTBLIT_FORMATS(scaled_half_mode1_p128_scalar, BM_DrawScaled, false, 0, 1, 128, Level::kScalar);
SOFTBLIT_FORMATS(scaled_2x_keyed, BM_DrawScaled, true, 1);
SOFTBLIT_FORMATS(scaled_2x_keyed_scalar, BM_DrawScaled, true, 1, 0, 255, Level::kScalar);
SOFTBLIT_FORMATS(pixman_src, BM_Pixman, Pixman::kOpSrc);
SOFTBLIT_FORMATS(pixman_over, BM_Pixman, Pixman::kOpOver);

}  // namespace

int main(int argc, char** argv) {
  // Compare with pixman's plain-C path unless told otherwise (before pixman
  // is loaded: it reads this once).
  setenv("PIXMAN_DISABLE", "mmx sse2 ssse3 sse4.1 avx2", /*overwrite*/ 0);
  // A single run's ratio to pixman swings with the machine's load; unless told
  // otherwise, every benchmark runs 15 times, interleaved with the others in a
  // random order, and the medians are what to compare.
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  static char repetitions[] = "--benchmark_repetitions=15";
  static char minTime[] = "--benchmark_min_time=0.1";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_display_aggregates_only=true";
  if (!given("--benchmark_repetitions")) {
    args.push_back(repetitions);
    if (!given("--benchmark_min_time")) args.push_back(minTime);
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
    if (!given("--benchmark_display_aggregates_only") && !given("--benchmark_report_aggregates_only"))
      args.push_back(aggregates);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  argc = count;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
