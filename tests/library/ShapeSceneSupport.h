// One scene of untextured shapes drawn through the front end, and the
// comparison of two frames of it: the software renderer's and a device's.
// Boxes, box outlines, filled circles and rings come from the same integer
// rules on every back end, so they must touch the same pixels; lines,
// triangles and ovals are walked by each back end its own way, so along
// their edges (inside the scene's `band` rectangles) a colour may sit one
// pixel off. Inside the `translucent` rectangles the two blends may differ
// by rounding: each channel within `kTranslucentReach`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GraphicsRunSupport.h"
#include "MdBaseImage.h"
#include "MdGraphicsDraw.h"

namespace shape_scene {

using graphics_run::Frame;

struct Scene {
  std::vector<MdLib::BaseImageRect> band;
  std::vector<MdLib::BaseImageRect> translucent;
};

// The software blends with floor arithmetic, a device rounds: a channel of
// a translucent pixel may differ by this much.
constexpr int kTranslucentReach = 2;

// Draws the opaque scene with colours made by `code` and returns where its
// edges may differ.
inline Scene DrawScene(std::uint32_t (*code)(int, int, int)) {
  using namespace MdLib;
  Scene scene;
  EXPECT_EQ(RenderFilledBox(0, 0, 640, 480, code(32, 32, 32)), 0);
  // Filled boxes, one with its corners reversed, one cut by the screen.
  EXPECT_EQ(RenderFilledBox(10, 10, 60, 40, code(255, 0, 0)), 0);
  EXPECT_EQ(RenderFilledBox(130, 50, 80, 10, code(0, 255, 0)), 0);
  EXPECT_EQ(RenderFilledBox(620, 10, 700, 30, code(0, 0, 255)), 0);
  // Box outlines: sorted, x reversed, y reversed.
  EXPECT_EQ(RenderBoxFrame(150, 10, 200, 40, code(255, 255, 0)), 0);
  EXPECT_EQ(RenderBoxFrame(260, 10, 210, 40, code(0, 255, 255)), 0);
  EXPECT_EQ(RenderBoxFrame(270, 40, 320, 10, code(255, 0, 255)), 0);
  // Filled circles (one cut by the screen's corner), an outline, rings.
  EXPECT_EQ(RenderCircle(50, 110, 30, code(200, 100, 50), 1, 1), 0);
  EXPECT_EQ(RenderCircle(630, 470, 20, code(50, 200, 100), 1, 1), 0);
  EXPECT_EQ(RenderCircle(130, 110, 30, code(100, 50, 200), 0, 1), 0);
  EXPECT_EQ(RenderCircle(210, 110, 25, code(250, 250, 250), 1, 6), 0);
  EXPECT_EQ(RenderCircle(290, 110, 25, code(120, 220, 20), 0, 5), 0);
  EXPECT_EQ(RenderOval(380, 110, 40, 20, code(20, 120, 220), 0, 4), 0);
  // Lines of every direction, triangles and ovals: their edges may differ.
  const auto banded = [&](BaseImageRect rect) { scene.band.push_back(rect); };
  EXPECT_EQ(RenderLine(300, 200, 380, 230, code(255, 128, 0), 1), 0);
  EXPECT_EQ(RenderLine(380, 250, 310, 290, code(255, 128, 0), 1), 0);
  EXPECT_EQ(RenderLine(400, 200, 400, 260, code(0, 128, 255), 1), 0);
  EXPECT_EQ(RenderLine(410, 270, 410, 210, code(0, 128, 255), 1), 0);
  EXPECT_EQ(RenderLine(420, 200, 480, 200, code(128, 255, 0), 1), 0);
  EXPECT_EQ(RenderLine(480, 210, 420, 210, code(128, 255, 0), 1), 0);
  banded({296, 196, 486, 296});
  EXPECT_EQ(RenderTriangle(20, 200, 100, 260, 40, 300, code(255, 64, 64), 1), 0);
  EXPECT_EQ(RenderTriangle(120, 200, 200, 220, 150, 300, code(64, 255, 64), 0), 0);
  banded({16, 196, 206, 306});
  EXPECT_EQ(RenderOval(100, 380, 50, 20, code(64, 64, 255), 1, 1), 0);
  EXPECT_EQ(RenderOval(220, 380, 20, 45, code(255, 255, 64), 1, 1), 0);
  EXPECT_EQ(RenderOval(320, 380, 45, 25, code(64, 255, 255), 0, 1), 0);
  EXPECT_EQ(RenderOval(420, 380, 15, 40, code(255, 64, 255), 0, 1), 0);
  banded({46, 331, 441, 429});
  return scene;
}

inline bool Inside(const MdLib::BaseImageRect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

inline bool InsideAny(const std::vector<MdLib::BaseImageRect>& rects, int x, int y) {
  for (const MdLib::BaseImageRect& r : rects) {
    if (Inside(r, x, y)) return true;
  }
  return false;
}

// True when `value` lies within `reach` pixels of (x, y).
inline bool NearbyHas(const Frame& f, int x, int y, std::uint32_t value, int reach) {
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < f.width && py < f.height && f.At(px, py) == value) return true;
    }
  }
  return false;
}

// True when every channel of the two colours lies within `reach`.
inline bool ChannelsWithin(std::uint32_t a, std::uint32_t b, int reach) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFFu), cb = static_cast<int>((b >> shift) & 0xFFu);
    if (std::abs(ca - cb) > reach) return false;
  }
  return true;
}

struct Mismatches {
  int exact = 0;
  int band = 0;
  int translucent = 0;
};

// Compares the device's frame with the software's pixel by pixel; the
// first few mismatches of each kind are reported as failures.
inline Mismatches CompareScene(const Frame& software, const Frame& device, const Scene& scene) {
  Mismatches m;
  if (software.width != device.width || software.height != device.height) {
    ADD_FAILURE() << "frames of " << software.width << " x " << software.height << " and " << device.width << " x "
                  << device.height;
    m.exact = 1;
    return m;
  }
  // Along an edge the other picture has the colour one pixel away; at a
  // corner on whole coordinates the software's corner pixel may be two
  // away from the device's nearest (the device samples pixel centres).
  const int reach = 2;
  for (int y = 0; y < device.height; ++y) {
    for (int x = 0; x < device.width; ++x) {
      const std::uint32_t s = software.At(x, y), d = device.At(x, y);
      if (s == d) continue;
      if (InsideAny(scene.translucent, x, y)) {
        if (!ChannelsWithin(s, d, kTranslucentReach) && ++m.translucent <= 5) {
          ADD_FAILURE() << "translucent (" << x << ", " << y << ") " << std::hex << s << " vs " << d;
        }
      } else if (!InsideAny(scene.band, x, y)) {
        if (++m.exact <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << s << " vs " << d;
      } else if (!NearbyHas(device, x, y, s, reach) || !NearbyHas(software, x, y, d, reach)) {
        if (++m.band <= 5) ADD_FAILURE() << "band (" << x << ", " << y << ") " << std::hex << s << " vs " << d;
      }
    }
  }
  return m;
}

}  // namespace shape_scene
