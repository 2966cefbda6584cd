// Where the Direct3D 11 flip puts the library's screen in the swap chain's
// back buffer, worked out without a device. Every expected rectangle is
// reasoned out in the row's comment.
#include <gtest/gtest.h>

#include <vector>

#include "D3D11/MdGraphicsD3D11Screen.h"

namespace MD_FILE_LOCAL {

using MdLib::ClipFlipRectsToBackBufferD3D11;
using MdLib::ComputeFlipRectsD3D11;
using MdLib::FlipGeometryD3D11;

// A 640 x 480 screen in a window at scale 1.
FlipGeometryD3D11 Windowed640() {
  FlipGeometryD3D11 g{};
  g.ScreenWidth = 640;
  g.ScreenHeight = 480;
  g.Windowed = 1;
  g.ScaleX = 1.0;
  g.ScaleY = 1.0;
  return g;
}

void ExpectRect(const RECT& rect, LONG left, LONG top, LONG right, LONG bottom) {
  EXPECT_EQ(rect.left, left);
  EXPECT_EQ(rect.top, top);
  EXPECT_EQ(rect.right, right);
  EXPECT_EQ(rect.bottom, bottom);
}

TEST(D3D11FlipRectTest, TheScreenLandsWhereTheWindowModeSays) {
  struct Case {
    const char* name;
    FlipGeometryD3D11 geometry;
    RECT source;
    RECT dest;
  };
  std::vector<Case> cases;

  // Scale 2: 640 x 2 by 480 x 2 from the corner.
  FlipGeometryD3D11 g = Windowed640();
  g.ScaleX = g.ScaleY = 2.0;
  cases.push_back({"scale 2", g, {0, 0, 640, 480}, {0, 0, 1280, 960}});

  // Maximised 1920 x 1080 at scale 1: x = (1920 - 640) / 2 = 640, y = (1080 - 480) / 2 = 300.
  g = Windowed640();
  g.Maximised = 1;
  g.MaximisedClientWidth = 1920;
  g.MaximisedClientHeight = 1080;
  cases.push_back({"maximised", g, {0, 0, 640, 480}, {640, 300, 1280, 780}});

  // Margins are left out before halving: (1920 - 640 - 11) / 2 = 634 (634.5 cut),
  // (1080 - 480 - 7) / 2 = 296 (296.5 cut).
  g.MarginX = 11;
  g.MarginY = 7;
  cases.push_back({"maximised with margins", g, {0, 0, 640, 480}, {634, 296, 1274, 776}});

  // A maximised window in free sizing is not centred.
  g = Windowed640();
  g.Maximised = 1;
  g.FreeSizing = 1;
  g.MaximisedClientWidth = 1920;
  g.MaximisedClientHeight = 1080;
  cases.push_back({"maximised, free sizing", g, {0, 0, 640, 480}, {0, 0, 640, 480}});

  // Scale 1.5 cuts toward zero: 640 x 1.5 = 960, 480 x 1.25 = 600.
  g = Windowed640();
  g.ScaleX = 1.5;
  g.ScaleY = 1.25;
  cases.push_back({"scale 1.5 x 1.25", g, {0, 0, 640, 480}, {0, 0, 960, 600}});

  // 320 x 240 mode: the source is the quarter, drawn at 640 x 480 times the scale (2.5: 1600 x 1200).
  g = Windowed640();
  g.Emulation320x240 = 1;
  g.ScaleX = g.ScaleY = 2.5;
  cases.push_back({"320 x 240", g, {0, 0, 320, 240}, {0, 0, 1600, 1200}});

  // A tool bar: the picture sits on the window's bottom (window 520 high: top 520 - 480 = 40) ...
  g = Windowed640();
  g.Toolbar = 1;
  g.ToolbarHeight = 28;
  g.WindowHeight = 520;
  cases.push_back({"tool bar", g, {0, 0, 640, 480}, {0, 40, 640, 520}});
  // ... or, in free sizing, right under the tool bar.
  g.FreeSizing = 1;
  cases.push_back({"tool bar, free sizing", g, {0, 0, 640, 480}, {0, 28, 640, 508}});

  // Full screen at the screen's own resolution: one to one.
  g = Windowed640();
  g.Windowed = 0;
  g.ResolutionMode = 2;
  g.FullScreenDest = RECT{1, 2, 3, 4};
  cases.push_back({"full screen, mode 2", g, {0, 0, 640, 480}, {0, 0, 640, 480}});
  // Other modes take the front end's full-screen rectangle as it is.
  g.ResolutionMode = 1;
  g.FullScreenDest = RECT{160, 0, 1120, 720};
  cases.push_back({"full screen, mode 1", g, {0, 0, 640, 480}, {160, 0, 1120, 720}});

  // A flip source rectangle is clipped to the screen: (-10, 100)-(700, 200) gives (0, 100)-(640, 200).
  g = Windowed640();
  g.FlipSourceSet = 1;
  g.FlipSource = RECT{-10, 100, 700, 200};
  cases.push_back({"flip source clipped", g, {0, 100, 640, 200}, {0, 0, 640, 480}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT source{-1, -1, -1, -1};
    RECT dest{-1, -1, -1, -1};
    ASSERT_EQ(ComputeFlipRectsD3D11(c.geometry, &source, &dest), 0);
    ExpectRect(source, c.source.left, c.source.top, c.source.right, c.source.bottom);
    ExpectRect(dest, c.dest.left, c.dest.top, c.dest.right, c.dest.bottom);
  }
}

// A flip source rectangle wholly off the screen leaves nothing to show.
TEST(D3D11FlipRectTest, AFlipSourceOffTheScreenFails) {
  FlipGeometryD3D11 g = Windowed640();
  g.FlipSourceSet = 1;
  g.FlipSource = RECT{700, 10, 800, 20};
  RECT source{};
  RECT dest{};
  EXPECT_EQ(ComputeFlipRectsD3D11(g, &source, &dest), -1);
}

TEST(D3D11FlipRectTest, ADestinationPastTheBackBufferCutsTheSourceInProportion) {
  struct Case {
    const char* name;
    RECT source, dest;
    int width, height;
    RECT clippedSource, clippedDest;
  };
  const Case cases[] = {
      // Right 700 on 640: the source loses (700 - 640) x 640 / 700 = 54 (54.86 cut): 640 - 54 = 586.
      {"right", {0, 0, 640, 480}, {0, 0, 700, 480}, 640, 480, {0, 0, 586, 480}, {0, 0, 640, 480}},
      // Bottom 960 on 600 with a 480 source: (960 - 600) x 480 / 960 = 180: 480 - 180 = 300.
      {"bottom", {0, 0, 640, 480}, {0, 0, 640, 960}, 640, 600, {0, 0, 640, 300}, {0, 0, 640, 600}},
      // Both at once, 1280 x 960 on 1000 x 700: 640 - 280 x 640 / 1280 = 500, 480 - 260 x 480 / 960 = 350.
      {"both", {0, 0, 640, 480}, {0, 0, 1280, 960}, 1000, 700, {0, 0, 500, 350}, {0, 0, 1000, 700}},
      // Inside the back buffer: nothing changes.
      {"inside", {0, 0, 640, 480}, {10, 10, 650, 490}, 800, 600, {0, 0, 640, 480}, {10, 10, 650, 490}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT source = c.source;
    RECT dest = c.dest;
    ClipFlipRectsToBackBufferD3D11(&source, &dest, c.width, c.height);
    ExpectRect(source, c.clippedSource.left, c.clippedSource.top, c.clippedSource.right, c.clippedSource.bottom);
    ExpectRect(dest, c.clippedDest.left, c.clippedDest.top, c.clippedDest.right, c.clippedDest.bottom);
  }
}

}  // namespace
