// One graph filter or blend run on the software path and on a hardware back
// end (Direct3D 11 or Direct3D 9) in the same process, on the same 64 x 64
// fixture, and the two results compared pixel by pixel.
//
// The library runs once per path: RunOnBothPaths starts it headless on the
// software path, runs the body, shuts it down, then does the same on the
// hardware back end, and hands back what each body read. Fixtures are made
// from memory images, so both paths filter identical pixels; results are
// read back as 0xAARRGGBB, row-major, whatever the graph's storage. The
// table of colour filter and blend calls that both back ends are held to is
// here too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "D3D11RunSupport.h"
#include "D3D9RunSupport.h"
#include "MdBaseImage.h"
#include "MdBaseImageModule.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"

namespace filter_compare {

// The side of every fixture graph.
constexpr int kSide = 64;

// The fixture images. kSource: red rises left to right, green top to
// bottom, blue along a repeating diagonal, and alpha rises top to bottom
// from 0 (row 0) to 255 (row 63). kBlend, for the second graph of a blend:
// the other way round (red down, green falling across, a steeper diagonal
// in blue, alpha rising left to right), so that every pixel pairs unlike
// values of each channel.
enum FixtureKind : int { kSource = 0, kBlend = 1 };

inline std::uint32_t PackArgb(int a, int r, int g, int b) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
         static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}
inline int ChannelOf(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFFu); }

// The straight (not premultiplied) pixel of a fixture.
inline std::uint32_t FixturePixel(int kind, int x, int y) {
  if (kind == kBlend) {
    return PackArgb((x * 255 + 31) / 63, 4 * y + 1, 254 - 4 * x, 4 * ((3 * x + y) % 64) + 3);
  }
  return PackArgb((y * 255 + 31) / 63, 4 * x + 2, 4 * y + 2, 4 * ((x + y) % 64) + 1);
}

// The same with each colour channel multiplied by alpha, rounded.
inline std::uint32_t Premultiply(std::uint32_t argb) {
  const int a = ChannelOf(argb, 24);
  auto scale = [a](int c) { return (c * a + 127) / 255; };
  return PackArgb(a, scale(ChannelOf(argb, 16)), scale(ChannelOf(argb, 8)), scale(ChannelOf(argb, 0)));
}

inline std::vector<std::uint32_t> FixturePixels(int kind, bool premultiplied) {
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(kSide * kSide));
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const std::uint32_t p = FixturePixel(kind, x, y);
      pixels.push_back(premultiplied ? Premultiply(p) : p);
    }
  }
  return pixels;
}

// The worst channel difference between two images of the same size and the
// first pixel where it occurs (x -1 when the images are equal).
struct Difference {
  int worst = 0;
  int x = -1, y = -1;
  std::uint32_t soft = 0, hard = 0;
  std::string Describe() const {
    std::ostringstream out;
    out << "worst channel difference " << worst;
    if (x >= 0) out << " first at (" << x << ", " << y << "): " << std::hex << soft << " against " << hard;
    return out.str();
  }
};

inline Difference CompareArgb(const std::vector<std::uint32_t>& soft, const std::vector<std::uint32_t>& hard,
                              int width) {
  Difference d;
  if (soft.size() != hard.size() || width <= 0) {
    d.worst = 256;
    return d;
  }
  for (std::size_t i = 0; i < soft.size(); ++i) {
    int here = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
      here = std::max(here, std::abs(ChannelOf(soft[i], shift) - ChannelOf(hard[i], shift)));
    }
    if (here > d.worst) {
      d.worst = here;
      d.x = static_cast<int>(i % static_cast<std::size_t>(width));
      d.y = static_cast<int>(i / static_cast<std::size_t>(width));
      d.soft = soft[i];
      d.hard = hard[i];
    }
  }
  return d;
}

// Where a call writes: into a second graph at (0, 0), over its own source,
// or a part of the source moved within the second graph (and, for a blend,
// read from another part of the blend graph).
enum Placement { kWhole, kInPlace, kMoved };

// The moved rectangle: (8, 4)-(40, 60) of the source to (20, 2), the blend
// graph read from (3, 5) with the blend position switched on (the first
// pass-through value; the public entries leave it 0, which on the back end
// stretches the whole blend graph over the rectangle).
constexpr int kMovedLeft = 8, kMovedTop = 4, kMovedRight = 40, kMovedBottom = 60;
constexpr int kMovedToX = 20, kMovedToY = 2;
constexpr int kBlendX = 3, kBlendY = 5;

struct Call {
  std::string name;
  int blendFlag;
  int type;
  std::vector<int> args;  // a blend's first is its ratio, the rest its selectors
  bool premultipliedFixture;
  Placement placement = kWhole;
};

// A 100 x 1 gradient for the gradient map: 256 entries land on every x
// (i x 100 >> 8), with colour and alpha different along it.
inline std::vector<std::uint32_t> GradientPixels() {
  std::vector<std::uint32_t> row;
  for (int x = 0; x < 100; ++x) row.push_back(PackArgb(255 - x, 2 * x, 255 - 2 * x, (7 * x) % 256));
  return row;
}

// A filter type's plain form (21..28 are the premultiplied forms of 3..10).
inline int PlainFilterType(int type) {
  return type >= MdLib::GRAPH_FILTER_PMA_FIRST ? type - MdLib::GRAPH_FILTER_PMA_FIRST + MdLib::GRAPH_FILTER_BRIGHT_CLIP
                                               : type;
}

// Every colour filter in each form and placement, with the arguments that
// reach their edge cases.
inline std::vector<Call> FilterCalls() {
  using namespace MdLib;
  std::vector<Call> calls = {
      // Percent of 255 over 200, clamped to 0.5: Cb 60 is 0.118, Cr -40 -0.078.
      {"mono tinted", 0, GRAPH_FILTER_MONO, {60, -40}, false},
      {"mono clamped", 0, GRAPH_FILTER_MONO, {255, -255}, false},
      {"premultiplied alpha", 0, GRAPH_FILTER_PREMUL_ALPHA, {}, false},
      {"interpolated alpha", 0, GRAPH_FILTER_INTERP_ALPHA, {}, true},
      {"invert in place", 0, GRAPH_FILTER_INVERT, {}, false, kInPlace},
      {"invert moved", 0, GRAPH_FILTER_INVERT, {}, false, kMoved},
  };
  for (const bool pma : {false, true}) {
    const std::string form = pma ? " (premultiplied)" : "";
    auto type = [pma](int plain) { return pma ? plain + GRAPH_FILTER_PMA_FIRST - GRAPH_FILTER_BRIGHT_CLIP : plain; };
    const std::vector<Call> forms = {
        // Compare 2 = less, 5 = greater; a fill colour 0x3060A0 at alpha 200.
        {"bright clip less", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {2, 100, 0, 0, 0}, pma},
        {"bright clip less with fill", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {2, 100, 1, 0x3060A0, 200}, pma},
        {"bright clip greater", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {5, 150, 0, 0, 0}, pma},
        {"bright clip greater with fill", 0, type(GRAPH_FILTER_BRIGHT_CLIP), {5, 150, 1, 0xFF8000, 255}, pma},
        {"brightness scale", 0, type(GRAPH_FILTER_BRIGHT_SCALE), {40, 200}, pma},
        {"brightness scale step", 0, type(GRAPH_FILTER_BRIGHT_SCALE), {100, 100}, pma},
        // Hue form 0 turns, 1 sets; saturation and brightness in 1/255 of 100 %.
        {"hsb turn", 0, type(GRAPH_FILTER_HSB), {0, 60, 40, -30}, pma},
        {"hsb turn back, grey, bright", 0, type(GRAPH_FILTER_HSB), {0, -150, -255, 80}, pma},
        {"hsb hue lock", 0, type(GRAPH_FILTER_HSB), {1, 200, 0, 0}, pma},
        {"hsb hue lock full turn, saturated", 0, type(GRAPH_FILTER_HSB), {1, 360, 255, 0}, pma},
        {"invert", 0, type(GRAPH_FILTER_INVERT), {}, pma},
        // Gamma in 1/100: 50 is 0.5, read through the lookup graph.
        {"level gamma 0.5", 0, type(GRAPH_FILTER_LEVEL), {30, 220, 50, 10, 240}, pma},
        {"level identity range", 0, type(GRAPH_FILTER_LEVEL), {0, 255, 100, 0, 255}, pma},
        {"level empty range", 0, type(GRAPH_FILTER_LEVEL), {128, 128, 50, 0, 255}, pma},
        {"two colour", 0, type(GRAPH_FILTER_TWO_COLOR), {120, 0x102030, 40, 0xF0E0D0, 230}, pma},
        // The gradient graph's handle is filled in by the run.
        {"gradient map", 0, type(GRAPH_FILTER_GRADIENT_MAP), {-1, 0}, pma},
        {"gradient map reversed", 0, type(GRAPH_FILTER_GRADIENT_MAP), {-1, 1}, pma},
        // R, G, B, A to find, then to put: the source pixel (5, 63) is
        // (22, 254, 17, 255) in both forms.
        {"replacement opaque", 0, type(GRAPH_FILTER_REPLACEMENT), {22, 254, 17, 255, 1, 2, 3, 4}, pma},
    };
    for (Call call : forms) {
      call.name += form;
      calls.push_back(call);
    }
  }
  // The straight source pixel (1, 2) is (6, 10, 13, 8).
  calls.push_back({"replacement translucent", 0, GRAPH_FILTER_REPLACEMENT, {6, 10, 13, 8, 200, 100, 50, 150}, false});
  calls.push_back({"hsb in place", 0, GRAPH_FILTER_HSB, {0, 90, 20, 10}, false, kInPlace});
  calls.push_back({"level moved", 0, GRAPH_FILTER_LEVEL, {30, 220, 50, 10, 240}, false, kMoved});
  return calls;
}

// Every blend type at two ratios, the RGBA mix with every kind of selector
// set, and the placements.
inline std::vector<Call> BlendCalls() {
  using namespace MdLib;
  std::vector<Call> calls;
  for (int type = 0; type <= GRAPH_BLEND_TYPE_MAX; ++type) {
    const bool pma = type >= GRAPH_BLEND_PMA_FIRST;
    if (type % GRAPH_BLEND_PMA_FIRST == GRAPH_BLEND_RGBA_MIX) {
      // Selectors 0..3 the source's R, G, B, A, 4..7 the blend graph's: all
      // source, all blend graph, colours in order with a blend alpha, one
      // repeated colour with a blend alpha, one repeated blend colour, and
      // mixes that take the generic program.
      const std::vector<std::vector<int>> selectors = {{2, 0, 1, 3}, {6, 4, 5, 7}, {0, 1, 2, 6},
                                                       {1, 1, 1, 4}, {5, 5, 5, 3}, {3, 6, 0, 5}};
      for (const std::vector<int>& s : selectors) {
        Call call{"rgba mix " + std::to_string(type), 1, type, {255}, pma};
        call.args.insert(call.args.end(), s.begin(), s.end());
        for (int v : s) call.name += " " + std::to_string(v);
        calls.push_back(call);
      }
      continue;
    }
    for (const int ratio : {255, 100}) {
      calls.push_back({"blend " + std::to_string(type) + " ratio " + std::to_string(ratio), 1, type, {ratio}, pma});
    }
  }
  calls.push_back({"blend 0 in place", 1, GRAPH_BLEND_NORMAL, {180}, false, kInPlace});
  calls.push_back({"blend 2 moved", 1, GRAPH_BLEND_MULTIPLE, {255}, false, kMoved});
  calls.push_back({"blend 31 moved", 1, GRAPH_BLEND_NORMAL_ALPHA_CH + GRAPH_BLEND_PMA_FIRST, {200}, true, kMoved});
  return calls;
}

// A blend whose rectangle of the blend graph starts at (blendX, blendY).
inline int RunBlendAtPosition(int source, int blend, int target, int ratio, int type, int x1, int y1, int x2, int y2,
                              int blendX, int blendY, int destX, int destY, ...) {
  va_list args;
  va_start(args, destY);
  const int result = MdLib::RunGraphFilter(1, source, blend, target, ratio, type, x1, y1, x2, y2, blendX, blendY, 1, 0,
                                           0, 0, destX, destY, args);
  va_end(args);
  return result;
}

// YUV pictures: luminance and chroma patterns that reach 0 and 255 and
// every clamp of the conversion.
inline int LumaAt(int x, int y) { return (x * 5 + y * 3) & 0xFF; }
inline int UAt(int x, int y) { return (x * 9 + y * 5 + 17) & 0xFF; }
inline int VAt(int x, int y) { return (x * 3 + y * 11 + 200) & 0xFF; }

// The graphs as a one-channel luminance graph and a two-channel chroma graph
// read back as ARGB8: the channel repeated in every byte, the two channels
// in blue and red, and in green and alpha.
inline std::vector<std::uint32_t> LumaPixels() {
  std::vector<std::uint32_t> p;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int v = LumaAt(x, y);
      p.push_back(PackArgb(v, v, v, v));
    }
  }
  return p;
}
inline std::vector<std::uint32_t> ChromaPixels(int width, int height) {
  std::vector<std::uint32_t> p;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.push_back(PackArgb(VAt(x, y), UAt(x, y), VAt(x, y), UAt(x, y)));
  }
  return p;
}
// One graph with each pixel's own chroma: V, U, Y in red, green, blue.
inline std::vector<std::uint32_t> PackedYuvPixels() {
  std::vector<std::uint32_t> p;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) p.push_back(PackArgb(255, VAt(x, y), UAt(x, y), LumaAt(x, y)));
  }
  return p;
}

// Bicubic and Lanczos-3 scaling, which have no CPU form, against models
// written from their definitions: scaling from s x s to W x H takes output
// pixel X from source position (X + 0.5) s / W - 0.5 (texel centres at
// whole numbers); Catmull-Rom weights the 4 texels from floor - 1, Lanczos-3
// the 6 from floor - 2 with sinc(x) sinc(x / 3) over their sum; texels past
// an edge repeat it.
constexpr int kSmall = 16;

// A small source with hard edges (a 4 x 4 checker in red), ramps in green
// and blue and a pattern in alpha.
inline std::uint32_t SmallPixel(int x, int y) {
  return PackArgb(255 - (x * y * 7) % 200, ((x / 4 + y / 4) % 2) * 255, x * 16 + 8, 255 - y * 16);
}

// The weights of a kernel for a fraction, and the offset of the first.
using Kernel = void (*)(double fraction, std::vector<double>* weights, int* first);

inline void CatmullRom(double f, std::vector<double>* w, int* first) {
  *first = -1;
  *w = {(-f * f * f + 2 * f * f - f) / 2, (3 * f * f * f - 5 * f * f + 2) / 2, (-3 * f * f * f + 4 * f * f + f) / 2,
        (f * f * f - f * f) / 2};
}

inline void Lanczos3(double f, std::vector<double>* w, int* first) {
  *first = -2;
  w->clear();
  const double pi = 3.14159265358979323846;
  for (int k = -2; k <= 3; ++k) {
    const double x = f - k;
    w->push_back(std::fabs(x) < 1e-12 ? 1.0 : 3.0 * std::sin(pi * x) * std::sin(pi * x / 3.0) / (pi * pi * x * x));
  }
}

// The small source scaled to width x height by the kernel, as 0xAARRGGBB.
inline std::vector<std::uint32_t> ModelScale(int width, int height, Kernel kernel) {
  std::vector<std::uint32_t> out;
  for (int oy = 0; oy < height; ++oy) {
    for (int ox = 0; ox < width; ++ox) {
      const double sx = (ox + 0.5) * kSmall / width - 0.5;
      const double sy = (oy + 0.5) * kSmall / height - 0.5;
      std::vector<double> wx, wy;
      int fx = 0, fy = 0;
      kernel(sx - std::floor(sx), &wx, &fx);
      kernel(sy - std::floor(sy), &wy, &fy);
      double sum[4] = {0, 0, 0, 0};
      double total = 0;
      for (std::size_t j = 0; j < wy.size(); ++j) {
        for (std::size_t i = 0; i < wx.size(); ++i) {
          const int x = std::clamp(static_cast<int>(std::floor(sx)) + fx + static_cast<int>(i), 0, kSmall - 1);
          const int y = std::clamp(static_cast<int>(std::floor(sy)) + fy + static_cast<int>(j), 0, kSmall - 1);
          const double w = wx[i] * wy[j];
          for (int c = 0; c < 4; ++c) sum[c] += w * ChannelOf(SmallPixel(x, y), c * 8);
          total += w;
        }
      }
      int channel[4];
      for (int c = 0; c < 4; ++c) {
        channel[c] = std::clamp(static_cast<int>(std::lround(sum[c] / total)), 0, 255);
      }
      out.push_back(PackArgb(channel[3], channel[2], channel[1], channel[0]));
    }
  }
  return out;
}

// `Run` is the hardware back end's run fixture, `kApiType` its graphics API
// number and `kBackEnd` the hook table its installation fills.
template <class Run, int kApiType, MdLib::GraphicsBackEndHooks& kBackEnd>
class FilterCompareOn : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    // The CPU filters' premultiplied forms read the alpha tables, which the
    // image module's start builds; these runs start the library without it.
    MdLib::BuildBaseImageTables();
  }

  static void Stop() { EXPECT_EQ(MdLib::ShutdownLibrary(), 0); }

  // Whether filter operations run as shader passes on the running back end
  // (on the software path, and on a back end without filter entries, they
  // run on the CPU).
  static bool FiltersRunOnGpu() {
    using namespace MdLib;
    return GraphicsApiType == kApiType && GraphicsSystem.shadersReady == 1 && kBackEnd.filterRectBltSetup != nullptr;
  }

  // Starts the library at 640 x 480 x 32 on the hardware back end, or with
  // hardware false on the software path. Call through ASSERT_NO_FATAL_FAILURE.
  static void StartPath(bool hardware) {
    if (hardware) {
      Run::Offer({});
    } else {
      Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    }
    ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    ASSERT_EQ(MdLib::GraphicsApiType, hardware ? kApiType : 0);
  }

  // A graph with alpha holding these 0xAARRGGBB pixels; -1 on failure.
  static int MakeGraph(const std::vector<std::uint32_t>& argb, int width, int height) {
    using namespace MdLib;
    if (argb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return -1;
    BASEIMAGE image{};
    if (CreateARGB8BaseImage(width, height, &image) < 0) return -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = argb[static_cast<std::size_t>(y * width + x)];
        SetBaseImagePixel(&image, x, y, ChannelOf(p, 16), ChannelOf(p, 8), ChannelOf(p, 0), ChannelOf(p, 24));
      }
    }
    const int graph = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
    DisposeBaseImage(&image);
    return graph;
  }
  static int MakeFixture(int kind, bool premultiplied) {
    return MakeGraph(FixturePixels(kind, premultiplied), kSide, kSide);
  }

  // The fixture in a graph whose pixels read back. Direct3D 9 reads back
  // drawable graphs only (a plain texture graph is for the device alone to
  // read, and to copy from), so there the fixture is copied into one, byte
  // for byte, by the one pass that copies texels as they are: an RGBA mix
  // taking red, green, blue and alpha from the source.
  static int MakeReadableFixture(int kind, bool premultiplied) {
    using namespace MdLib;
    const int graph = MakeFixture(kind, premultiplied);
    if (kApiType != 1 || GraphicsApiType != 1 || graph < 0) return graph;
    const int copy = MakeTarget(kSide, kSide);
    const bool copied = copy >= 0 && RunGraphFilterV(1, graph, graph, copy, 255, GRAPH_BLEND_RGBA_MIX, 0, 0, kSide,
                                                     kSide, 0, 0, 0, 0, 0, 1, 2, 3) == 0;
    MdLib::DeleteGraph(graph);
    if (!copied && copy >= 0) MdLib::DeleteGraph(copy);
    return copied ? copy : -1;
  }

  // A transparent black graph with alpha that a filter can write into: a
  // drawable graph on a hardware back end, a memory graph on the software
  // path (which has no drawable graphs with alpha).
  static int MakeTarget(int width, int height) {
    using namespace MdLib;
    if (GraphicsApiType == 0) {
      return MakeGraph(std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), 0u), width, height);
    }
    const int graph = MakeRenderTargetGraph(width, height, 1);
    if (graph >= 0 && FillGraph(graph, 0, 0, 0, 0, nullptr) < 0) {
      DeleteGraph(graph);
      return -1;
    }
    return graph;
  }

  // The graph's pixels as 0xAARRGGBB, row-major; empty on failure.
  static std::vector<std::uint32_t> ReadArgb(int graph) {
    using namespace MdLib;
    BASEIMAGE image{};
    if (ReadGraphRectToBaseImage(graph, &image, nullptr) < 0) return {};
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
        pixels.push_back(PackArgb(a, r, g, b));
      }
    }
    DisposeBaseImage(&image);
    return pixels;
  }

  // Runs body(hardware) on a library started on the software path, then on
  // one started on the hardware back end, and returns what each gave
  // (software first): one start per path however many calls the body
  // makes. A failed start leaves that side empty.
  template <class Body>
  auto RunOnBothPaths(Body body) -> std::pair<decltype(body(false)), decltype(body(false))> {
    std::pair<decltype(body(false)), decltype(body(false))> out;
    for (const bool hardware : {false, true}) {
      StartPath(hardware);
      if (testing::Test::HasFatalFailure()) return out;
      (hardware ? out.second : out.first) = body(hardware);
      Stop();
    }
    return out;
  }

  // Runs one call on fresh fixtures and reads back the graph it wrote.
  static std::vector<std::uint32_t> RunCall(const Call& call) {
    using namespace MdLib;
    const int source = call.placement == kInPlace ? MakeReadableFixture(kSource, call.premultipliedFixture)
                                                  : MakeFixture(kSource, call.premultipliedFixture);
    EXPECT_GE(source, 0) << call.name;
    const int target = call.placement == kInPlace ? source : MakeTarget(kSide, kSide);
    EXPECT_GE(target, 0) << call.name;
    int a[9] = {};
    for (std::size_t i = 0; i < call.args.size() && i < 9; ++i) a[i] = call.args[i];
    const bool moved = call.placement == kMoved;
    const int x1 = moved ? kMovedLeft : 0, y1 = moved ? kMovedTop : 0;
    const int x2 = moved ? kMovedRight : kSide, y2 = moved ? kMovedBottom : kSide;
    const int dx = moved ? kMovedToX : 0, dy = moved ? kMovedToY : 0;
    int result = -1;
    if (call.blendFlag != 0) {
      const int blend = MakeFixture(kBlend, call.premultipliedFixture);
      EXPECT_GE(blend, 0) << call.name;
      result = moved ? RunBlendAtPosition(source, blend, target, a[0], call.type, x1, y1, x2, y2, kBlendX, kBlendY,
                                          dx, dy, a[1], a[2], a[3], a[4])
                     : RunGraphFilterV(1, source, blend, target, a[0], call.type, x1, y1, x2, y2, 0, 0, dx, dy, a[1],
                                       a[2], a[3], a[4]);
    } else {
      if (PlainFilterType(call.type) == GRAPH_FILTER_GRADIENT_MAP) {
        a[0] = MakeGraph(GradientPixels(), 100, 1);
        EXPECT_GE(a[0], 0) << call.name;
      }
      result = ApplyGraphFilterRectBlt(source, target, x1, y1, x2, y2, dx, dy, call.type, a[0], a[1], a[2], a[3],
                                       a[4], a[5], a[6], a[7]);
    }
    EXPECT_EQ(result, 0) << call.name;
    return ReadArgb(target);
  }

  // Every call on both paths; each result within tolerance(call) per
  // channel of the software one, and the software one different from the
  // source.
  template <class Tolerance>
  void CompareCalls(const std::vector<Call>& calls, Tolerance tolerance) {
    bool onGpu = false;
    const auto [soft, hard] = RunOnBothPaths([&](bool hardware) {
      if (hardware) onGpu = FiltersRunOnGpu();
      std::vector<std::vector<std::uint32_t>> results;
      for (const Call& call : calls) results.push_back(RunCall(call));
      return results;
    });
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(soft.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      ASSERT_EQ(soft[i].size(), static_cast<std::size_t>(kSide * kSide)) << calls[i].name;
      EXPECT_NE(soft[i], FixturePixels(kSource, calls[i].premultipliedFixture)) << calls[i].name << " changes nothing";
    }
    ASSERT_TRUE(onGpu) << "the hardware back end runs no filter passes";
    ASSERT_EQ(hard.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Difference d = CompareArgb(soft[i], hard[i], kSide);
      EXPECT_LE(d.worst, tolerance(calls[i])) << calls[i].name << " (type " << calls[i].type << "): " << d.Describe();
    }
  }
  void CompareCalls(const std::vector<Call>& calls) {
    CompareCalls(calls, [](const Call&) { return 2; });
  }

  // Runs `filter(i)` for every case once per path, and compares each path's
  // result for every case: at most `tolerance` apart per channel.
  template <class Filter>
  void CompareCases(const std::vector<std::string>& names, int tolerance, Filter filter) {
    constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
    const auto results = RunOnBothPaths([&](bool hardware) {
      if (hardware) {
        EXPECT_TRUE(FiltersRunOnGpu());
      }
      std::vector<std::uint32_t> all;
      for (std::size_t i = 0; i < names.size(); ++i) {
        std::vector<std::uint32_t> one = filter(i);
        EXPECT_EQ(one.size(), kPixels) << names[i] << (hardware ? " on the hardware back end" : " on the CPU");
        one.resize(kPixels);
        all.insert(all.end(), one.begin(), one.end());
      }
      return all;
    });
    ASSERT_EQ(results.first.size(), kPixels * names.size());
    ASSERT_EQ(results.second.size(), kPixels * names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto at = [&](const std::vector<std::uint32_t>& v) {
        return std::vector<std::uint32_t>(v.begin() + static_cast<std::ptrdiff_t>(i * kPixels),
                                          v.begin() + static_cast<std::ptrdiff_t>((i + 1) * kPixels));
      };
      const Difference d = CompareArgb(at(results.first), at(results.second), kSide);
      EXPECT_LE(d.worst, tolerance) << names[i] << ": " << d.Describe();
    }
  }

  // YUV to RGB on both paths, the same bytes: with UV graphs of every size
  // the chroma may have, in the plain and the alpha-half form, and with the
  // chroma in the source itself (which the CPU, having no such form,
  // converts with a UV graph holding the source's own chroma); each in full
  // range and again in video range, as movie planes are read, but for the
  // plain form with the chroma in the source unless `plainFormInVideoRange`.
  void CompareYuvToRgb(bool plainFormInVideoRange) {
    using namespace MdLib;
    struct Ratio {
      int width, height;  // of the UV graph
    };
    const Ratio ratios[] = {{kSide, kSide}, {kSide / 2, kSide / 2}, {kSide / 2, kSide}, {kSide, kSide / 2},
                            {kSide / 4, kSide}};
    std::vector<std::string> names;
    for (const bool alphaHalf : {false, true}) {
      for (const Ratio& r : ratios) {
        names.push_back(std::string(alphaHalf ? "alpha half, " : "") + "UV graph " + std::to_string(r.width) +
                        " x " + std::to_string(r.height));
      }
    }
    names.push_back("chroma in the source, alpha half");
    names.push_back("chroma in the source");
    const std::size_t ratioCount = std::size(ratios);
    const std::size_t perRange = names.size();
    for (std::size_t i = 0; i + (plainFormInVideoRange ? 0 : 1) < perRange; ++i) {
      names.push_back(names[i] + ", video range");
    }

    CompareCases(names, 0, [&](std::size_t c) {
      const std::size_t i = c % perRange;
      const int range = c < perRange ? YUV_RANGE_FULL : YUV_RANGE_VIDEO;
      const bool alphaHalf = (i >= ratioCount && i < 2 * ratioCount) || i == 2 * ratioCount;
      const bool ownChroma = i >= 2 * ratioCount;
      const Ratio ratio = ownChroma ? Ratio{kSide, kSide} : ratios[i % ratioCount];
      const int luma = MakeGraph(ownChroma ? PackedYuvPixels() : LumaPixels(), kSide, kSide);
      const int chroma = MakeGraph(ChromaPixels(ratio.width, ratio.height), ratio.width, ratio.height);
      EXPECT_GE(luma, 0);
      EXPECT_GE(chroma, 0);
      const bool withUv = !ownChroma || !FiltersRunOnGpu();
      const int type = alphaHalf ? (withUv ? GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV : GRAPH_FILTER_YUV_TO_RGB_ALPHA)
                                 : (withUv ? GRAPH_FILTER_YUV_TO_RGB_UV : GRAPH_FILTER_YUV_TO_RGB);
      const int uv = withUv ? chroma : -1;
      const int before = SetYuvFilterRange(range);
      const auto pixels = IntoTarget([&](int target) {
        return alphaHalf ? ApplyGraphFilterRectBlt(luma, target, 0, 0, kSide / 2, kSide, 0, 0, type, uv)
                         : ApplyGraphFilterBlt(luma, target, type, uv);
      });
      SetYuvFilterRange(before);
      DeleteGraph(luma);
      DeleteGraph(chroma);
      return pixels;
    });
  }

  // Bicubic and Lanczos-3, up and down, on the hardware back end against
  // the models: within 2 per channel, nothing drawn past the output size.
  void CompareScalingWithModels() {
    using namespace MdLib;
    struct Case {
      const char* name;
      int type;
      int width, height;
      Kernel kernel;
    };
    const Case cases[] = {
        {"bicubic up", GRAPH_FILTER_BICUBIC, 40, 28, CatmullRom},
        {"bicubic down", GRAPH_FILTER_BICUBIC, 10, 7, CatmullRom},
        {"Lanczos-3 up", GRAPH_FILTER_LANCZOS3, 40, 28, Lanczos3},
        {"Lanczos-3 down", GRAPH_FILTER_LANCZOS3, 10, 7, Lanczos3},
    };
    ASSERT_NO_FATAL_FAILURE(StartPath(true));
    ASSERT_TRUE(FiltersRunOnGpu());
    std::vector<std::uint32_t> small;
    for (int y = 0; y < kSmall; ++y) {
      for (int x = 0; x < kSmall; ++x) small.push_back(SmallPixel(x, y));
    }
    for (const Case& c : cases) {
      const int source = MakeGraph(small, kSmall, kSmall);
      ASSERT_GE(source, 0);
      // The passes scale the source's whole texture: the model assumes it is
      // exactly the graph.
      const GraphRecord* record = LookupGraphRecord(source, 0);
      ASSERT_TRUE(record != nullptr && record->source != nullptr && record->source->tileCount == 1);
      ASSERT_EQ(record->source->tiles[0].textureWidth, kSmall);
      ASSERT_EQ(record->source->tiles[0].textureHeight, kSmall);
      const int target = MakeTarget(kSide, kSide);
      ASSERT_EQ(ApplyGraphFilterBlt(source, target, c.type, c.width, c.height), 0) << c.name;
      const std::vector<std::uint32_t> all = ReadArgb(target);
      ASSERT_EQ(all.size(), static_cast<std::size_t>(kSide * kSide));
      std::vector<std::uint32_t> drawn;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) drawn.push_back(all[static_cast<std::size_t>(y * kSide + x)]);
      }
      const Difference d = CompareArgb(ModelScale(c.width, c.height, c.kernel), drawn, c.width);
      EXPECT_LE(d.worst, 2) << c.name << ": " << d.Describe();
      // Nothing is drawn outside the output size.
      EXPECT_EQ(all[static_cast<std::size_t>(c.height * kSide + c.width)], 0u) << c.name;
      DeleteGraph(source);
      DeleteGraph(target);
    }
    Stop();
  }

  // The filter result in a fresh transparent target of the fixture's size.
  template <class Filter>
  static std::vector<std::uint32_t> IntoTarget(Filter filter) {
    const int target = MakeTarget(kSide, kSide);
    EXPECT_GE(target, 0);
    EXPECT_EQ(filter(target), 0);
    std::vector<std::uint32_t> pixels = ReadArgb(target);
    MdLib::DeleteGraph(target);
    return pixels;
  }
};

using FilterCompareTest = FilterCompareOn<d3d11_run::D3D11RunTest, 2, MdLib::Direct3D11BackEnd>;
using FilterCompareTestD3D9 = FilterCompareOn<d3d9_run::D3D9RunTest, 1, MdLib::Direct3D9BackEnd>;

}  // namespace filter_compare
