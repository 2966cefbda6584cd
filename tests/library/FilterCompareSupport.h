// One graph filter or blend run on the software path and on the Direct3D 11
// back end in the same process, on the same 64 x 64 fixture, and the two
// results compared pixel by pixel.
//
// The library runs once per path: RunOnBothPaths starts it headless on the
// software path, runs the body, shuts it down, then does the same on the
// Direct3D 11 back end, and hands back what each body read. Fixtures are
// made from memory images, so both paths filter identical pixels; results
// are read back as 0xAARRGGBB, row-major, whatever the graph's storage.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "D3D11RunSupport.h"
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

class FilterCompareTest : public d3d11_run::D3D11RunTest {
 protected:
  void SetUp() override {
    D3D11RunTest::SetUp();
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
    return GraphicsApiType == 2 && GraphicsSystem.shadersReady == 1 &&
           Direct3D11BackEnd.filterRectBltSetup != nullptr;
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

  // Runs body(d3d11) on a library started on the software path, then on
  // one started on the Direct3D 11 back end, and returns what each gave
  // (software first): one start per path however many calls the body
  // makes. A failed start leaves that side empty.
  template <class Body>
  auto RunOnBothPaths(Body body) -> std::pair<decltype(body(false)), decltype(body(false))> {
    std::pair<decltype(body(false)), decltype(body(false))> out;
    for (const bool d3d11 : {false, true}) {
      Start(d3d11);
      if (HasFatalFailure()) return out;
      (d3d11 ? out.second : out.first) = body(d3d11);
      Stop();
    }
    return out;
  }
};

}  // namespace filter_compare
