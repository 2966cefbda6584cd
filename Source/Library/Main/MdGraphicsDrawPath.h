// What every front-end draw call shares once it has its arguments: the graph
// and blend-graph lookup, and the brackets that protect a rectangle while
// the mask screen is active or subtraction is emulated. Internal to the
// drawing files.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdMask.h"

namespace MdLib::draw_path {

// The graph and the blend graph of one draw, and whether mode 3 must be
// emulated for it.
struct GraphDraw {
  GraphRecord* graph = nullptr;
  GraphRecord* blendGraph = nullptr;
  bool emulate = false;
  bool texture = false;
};

// Validates the graph (completing a pending load), looks up the selected
// blend graph (completing its load), checks that the blend graph fits when
// checkBlend is set, advances a feeding movie, enters the device's 2-D mode
// and decides the emulation. -1 for an invalid graph or a blend graph that
// does not fit.
int PrepareGraphDraw(int handle, bool checkBlend, GraphDraw* out);

// True when mode 3 must be emulated on the device for a draw of this kind.
bool NeedsSubtractEmulation(bool deviceDraw);

// Sums of coordinates may leave the int range: they saturate, and the
// protected rectangles built from them are clamped into the draw area.
inline std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Clamps each edge of rect into the draw area.
void ClampToDrawArea(BaseImageRect* rect);

// Runs draw() directly, or inside the masked-draw bracket (when the mask is
// active) and the emulation bracket (when emulate) over rect.
template <class Draw>
int RunProtected(bool emulate, const BaseImageRect& rect, Draw draw) {
  const bool masked = IsMaskScreenActive() != 0;
  if (masked) BeginMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
  int result;
  if (emulate) {
    BeginBlendMode3Emulation(rect);
    result = draw();
    EndBlendMode3Emulation(rect);
  } else {
    result = draw();
  }
  if (masked) EndMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
  return result;
}

// The protected rectangle is only worked out when a bracket is needed.
template <class Rect, class Draw>
int DrawWithProtection(bool emulate, Rect makeRect, Draw draw) {
  if (!emulate && IsMaskScreenActive() == 0) return draw();
  return RunProtected(emulate, makeRect(), draw);
}

// The smallest rectangle around the points added.
template <class Real>
struct Bounds {
  Real minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;
  void Add(Real x, Real y) {
    if (!any) {
      minX = maxX = x;
      minY = maxY = y;
      any = true;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
};

// ---- the tiled draw ----

// The four corners of one tile: top-left, top-right, bottom-left, bottom-right.
struct TileCorners {
  double tl[2], tr[2], bl[2], br[2];
};

// The grid of a tiled draw: n x n tiles of the graph scaled and turned, laid
// through the centre of the sorted rectangle.
struct TileGrid {
  int left, top, right, bottom;     // the rectangle, sorted
  int width, height;                // the graph
  double scale, angle;
  double originX, originY;          // the first tile's top-left corner
  double stepXx, stepXy;            // from one tile to the next along a row
  double stepYx, stepYy;            // from one row to the next
  std::int64_t count;               // tiles per row and rows
};

// false when nothing is to be drawn: a tile would be under a pixel (scale
// at or below 1 / size), or the scale or angle is not a number.
bool MakeTileGrid(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle, int width,
                  int height, TileGrid* grid);

// Calls tile(corners) for every tile of the grid that can reach the current
// draw area, row by row. Tiles wholly outside it would be clipped away, so
// they are not visited: the walk stays proportional to the area however
// large the rectangle or small the tiles.
template <class Tile>
void WalkTiles(const TileGrid& g, Tile tile) {
  const double det = g.stepXx * g.stepYy - g.stepYx * g.stepXy;
  if (!(det != 0) || !std::isfinite(det) || g.count <= 0) return;
  const DrawArea& area = DrawSettings.drawArea;
  const double xs[2] = {static_cast<double>(area.left), static_cast<double>(area.right)};
  const double ys[2] = {static_cast<double>(area.top), static_cast<double>(area.bottom)};
  Bounds<double> grid;
  for (const double qx : xs) {
    for (const double qy : ys) {
      const double dx = qx - g.originX;
      const double dy = qy - g.originY;
      grid.Add((dx * g.stepYy - dy * g.stepYx) / det, (g.stepXx * dy - g.stepXy * dx) / det);
    }
  }
  const double minU = grid.minX, maxU = grid.maxX, minV = grid.minY, maxV = grid.maxY;
  // One tile of margin on each side: corners are truncated to pixels.
  const double last = static_cast<double>(g.count - 1);
  const auto firstIndex = [&](double value) {
    return static_cast<std::int64_t>(std::clamp(std::floor(value) - 1, 0.0, last));
  };
  const auto lastIndex = [&](double value) {
    return static_cast<std::int64_t>(std::clamp(std::ceil(value) + 1, 0.0, last));
  };
  if (!std::isfinite(minU) || !std::isfinite(maxU) || !std::isfinite(minV) || !std::isfinite(maxV)) return;
  const std::int64_t i0 = firstIndex(minU), i1 = lastIndex(maxU);
  const std::int64_t j0 = firstIndex(minV), j1 = lastIndex(maxV);
  for (std::int64_t j = j0; j <= j1; ++j) {
    for (std::int64_t i = i0; i <= i1; ++i) {
      const double px = g.originX + static_cast<double>(i) * g.stepXx + static_cast<double>(j) * g.stepYx;
      const double py = g.originY + static_cast<double>(i) * g.stepXy + static_cast<double>(j) * g.stepYy;
      const TileCorners c{{px, py},
                          {px + g.stepXx, py + g.stepXy},
                          {px + g.stepYx, py + g.stepYy},
                          {px + g.stepXx + g.stepYx, py + g.stepXy + g.stepYy}};
      tile(c);
    }
  }
}

}  // namespace MdLib::draw_path

namespace MdLib {

// The software body of the tiled draw: each tile of the grid into the draw
// target, scaled when the angle is 0, else as a four-corner draw. 0.
int SoftRenderGraphTiled(const draw_path::TileGrid& grid, GraphRecord* graph, int trans);

// Each quad of the list as two textured triangles of the memory-image
// graph, texture coordinates scaled by the graph's size. 0.
int SoftRenderGraphVertexQuads(const GraphVertexQuadList* list, GraphRecord* graph);

}  // namespace MdLib
