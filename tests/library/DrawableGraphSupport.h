// A pixel as four channels and one pixel of a graph read through the CPU
// lock, for the tests of drawable graphs on either hardware back end; and
// boxes drawn into drawable graphs with alpha, checked the same way on both
// through the front end alone: fill, draw, read back.
//
// Every pixel a box covers takes the box's colour with full alpha (blend
// mode none writes the colour and alpha 255), every other pixel keeps the
// fill: whatever the graph's sample count, since a box's edges lie on pixel
// edges and each pixel is either wholly inside or wholly outside. A box only
// partly over a pixel's samples would read back as a mix of box and fill
// (half of each: (5, 100, 15, 128) for (10, 200, 30) over a clear fill).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace drawable_graph_test {

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
  return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// The graph's pixel at (x, y); all -1 when it cannot be read.
inline Rgba GraphPixel(int graph, int x, int y) {
  using namespace MdLib;
  BASEIMAGE view{};
  const BaseImageRect rect{x, y, x + 1, y + 1};
  if (LockGraphPixelsForRead(&rect, &view, graph, -1, -1, 0, 0) < 0) return Rgba{-1, -1, -1, -1};
  Rgba p{};
  GetBaseImagePixel(&view, 0, 0, &p.r, &p.g, &p.b, &p.a);
  UnlockGraphPixels();
  return p;
}

// Fills a graph of `samples` samples per pixel, draws one box of (10, 200,
// 30) into it and reads pixels on both sides of every edge, for each case.
inline void ExpectBoxesCoverWholePixels(int samples) {
  using namespace MdLib;
  constexpr Rgba kBox{10, 200, 30, 255};
  struct Probe {
    int x, y;
    bool inBox;
  };
  struct Case {
    const char* name;
    int width, height;
    Rgba fill;
    int left, top, right, bottom;   // the box
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      // One row of a gradient, drawn over with a box larger than the graph.
      {"a row covered whole", 256, 1, {0, 0, 0, 255}, -4, -4, 260, 5, {{0, 0, true}, {42, 0, true}, {255, 0, true}}},
      // A box inside the graph: its corners' pixels and the pixels just past
      // each edge.
      {"a box inside",
       8,
       8,
       {255, 0, 0, 255},
       1,
       1,
       4,
       4,
       {{1, 1, true}, {3, 3, true}, {3, 1, true}, {1, 3, true}, {0, 1, false}, {1, 0, false}, {4, 3, false},
        {3, 4, false}, {6, 6, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << samples << " samples");
    GraphCreateSettings.msCount = samples;
    const int graph = MakeRenderTargetGraph(c.width, c.height, 1);
    GraphCreateSettings.msCount = 0;
    ASSERT_GE(graph, 0);
    ASSERT_EQ(IsGraphMultiSampled(graph), samples > 1 ? 1 : 0);
    ASSERT_EQ(FillGraph(graph, c.fill.r, c.fill.g, c.fill.b, c.fill.a, nullptr), 0);
    EXPECT_EQ(GraphPixel(graph, c.width - 1, c.height - 1), c.fill) << "after the fill";
    ASSERT_EQ(ChangeDrawTarget(graph), 0);
    ASSERT_EQ(RenderFilledBox(c.left, c.top, c.right, c.bottom, MakeScreenColorCode(kBox.r, kBox.g, kBox.b)), 0);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(GraphPixel(graph, p.x, p.y), p.inBox ? kBox : c.fill) << "at " << p.x << ", " << p.y;
    }
    ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
    DeleteGraph(graph);
  }
}

}  // namespace drawable_graph_test
