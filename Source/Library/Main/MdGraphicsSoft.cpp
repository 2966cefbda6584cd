// The software draw path: each front-end draw becomes one or a few calls of
// the software renderer on the current target image. The functions carry no
// draw state of their own: the renderer reads blend mode, bright and clip
// from SoftDrawState, which the setters keep up to date, so a call here is
// exactly the renderer call a caller would make by hand.
#include "MdGraphicsSoft.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "MdGraphics.h"
#include "MdGraphicsDrawPath.h"
#include "MdGraphicsRing.h"
#include "MdGraphicsState.h"
#include "MdMemImgDrawFunction3.h"

namespace MdLib {

namespace {

// Rows of the ring draws, kept between draws so that a ring costs no
// allocation once the table is as tall as the draw area.
RingSpanTable g_ringSpans;

// A double as the renderer's float; values beyond the float range become
// infinities (which the renderer refuses) instead of an undefined conversion.
float ToRendererFloat(double value) {
  // A NaN fails both tests and reaches the cast unchanged; a scale of 1e300, for example, becomes
  // HUGE_VALF here, and the renderer then refuses the draw.
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}

// The blend parameter is read from DrawSettings when the record is built, so each line of a list
// carries the setting in force at this call.
SoftLineRecord LineRecord(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return SoftLineRecord{x1, y1, x2, y2, color, DrawSettings.blendParam};
}

// The flat triangle of three corners.
void DrawFlatTriangle(MEMIMG* target, int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color) {
  // No image is passed, so the texture coordinates stay 0 and the triangle takes the flat colour
  // given as the last argument, with trans 0.
  const SoftTriVertex v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
  SoftDrawTriangle(target, nullptr, v, 0, SoftBlendGraphImage, color);
}

// Builds the ring rows of the draw area with `build`, then draws each row's
// spans as lines ending one past their last pixel.
template <class Build>
int DrawRingRows(std::uint32_t color, Build build) {
  // The target is fetched before the build, but the table is built even when there is none, so a
  // refused ring still reports -1 without a target.
  MEMIMG* target = GetSoftwareDrawTargetImage();
  const DrawArea area = DrawSettings.drawArea;
  try {
    // A negative result from the build is passed on as -1, and nothing is drawn.
    if (build(&g_ringSpans) < 0) return -1;
  } catch (const std::bad_alloc&) {
    // The rows are dropped after a failed allocation, so no partly built table stays behind, and
    // the draw reports -1 as a refused radius does.
    g_ringSpans.rows.clear();
    return -1;
  }
  if (target == nullptr) return 0;
  // The table is indexed by row number, so rows below 0 or past its end are skipped: an area from
  // -10 to 480 over a 300-row table visits rows 0 to 299.
  const int bottom = std::min(area.bottom, static_cast<int>(g_ringSpans.rows.size()));
  for (int y = std::max(area.top, 0); y < bottom; ++y) {
    const RingSpanRow& row = g_ringSpans.rows[static_cast<std::size_t>(y)];
    // A row with no flags has no spans and is skipped.
    if (row.flags == 0) continue;
    int spans[4];
    const int count = GetRingRowSpans(row, spans);
    for (int i = 0; i < count; ++i) SoftDrawLine(target, spans[2 * i], y, spans[2 * i + 1] + 1, y, color);
  }
  return 0;
}

}  // namespace

int SoftRenderGraph(int x, int y, GraphRecord* graph, int trans) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  const MEMIMG* image = GetGraphMemImg(graph);
  // A missing target or image is not an error here and still returns 0.
  if (target == nullptr || image == nullptr) return 0;
  SoftDrawImage(target, image, x, y, trans, SoftBlendGraphImage);
  return 0;
}

int SoftRenderGraphStretched(int x1, int y1, int x2, int y2, GraphRecord* graph, int trans) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  const MEMIMG* image = GetGraphMemImg(graph);
  if (target == nullptr || image == nullptr) return 0;
  // The corners go to the renderer unsorted.
  const BaseImageRect rect{x1, y1, x2, y2};
  SoftDrawScaledImage(target, image, &rect, trans, SoftBlendGraphImage);
  return 0;
}

int SoftRenderGraphRotated(float x, float y, double scale, double angle, GraphRecord* graph, int trans,
                           int turnX, int turnY) {
  // Only scale and angle are narrowed, through ToRendererFloat, so an angle of 1e40 reaches the
  // renderer as an infinity rather than as an undefined conversion.
  return SoftRenderGraphRotatedFast(x, y, ToRendererFloat(scale), ToRendererFloat(angle), graph, trans, turnX,
                                    turnY);
}

int SoftRenderGraphRotatedFast(float x, float y, float scale, float angle, GraphRecord* graph, int trans,
                               int turnX, int turnY) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  const MEMIMG* image = GetGraphMemImg(graph);
  if (target == nullptr || image == nullptr) return 0;
  // One scale serves both axes, and the centre is truncated toward zero: 10.7 becomes 10 and -0.5
  // becomes 0.
  SoftDrawRotatedImage(target, image, TruncateDoubleToInt(x), TruncateDoubleToInt(y), angle, scale, scale, trans,
                       turnX, turnY, SoftBlendGraphImage);
  return 0;
}

int SoftRenderGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphRecord* graph,
                        int trans) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  const MEMIMG* image = GetGraphMemImg(graph);
  if (target == nullptr || image == nullptr) return 0;
  // Texture coordinates are in graph pixels: corner 1 takes (0, 0), corner 2 (w, 0), corner 3 (0,
  // h) and corner 4 (w, h), so a 64 x 32 graph gives (64, 32) at corner 4.
  const int w = graph->width;
  const int h = graph->height;
  const SoftTriVertex first[3] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}};
  // The second triangle shares the edge 2-3 with the first, so the two meet along that diagonal.
  const SoftTriVertex second[3] = {{x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
  SoftDrawTriangle(target, image, first, trans, SoftBlendGraphImage, 0);
  SoftDrawTriangle(target, image, second, trans, SoftBlendGraphImage, 0);
  return 0;
}

int SoftRenderGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphRecord* graph, int trans) {
  // Each corner is truncated toward zero, so -1.9 becomes -1.
  return SoftRenderGraphQuad(TruncateDoubleToInt(x1), TruncateDoubleToInt(y1), TruncateDoubleToInt(x2),
                             TruncateDoubleToInt(y2), TruncateDoubleToInt(x3), TruncateDoubleToInt(y3),
                             TruncateDoubleToInt(x4), TruncateDoubleToInt(y4), graph, trans);
}

int SoftRenderGraphVertexQuads(const GraphVertexQuadList* list, GraphRecord* graph) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  const MEMIMG* image = GetGraphMemImg(graph);
  if (target == nullptr || image == nullptr || list == nullptr || list->vertices == nullptr) return 0;
  const double w = graph->width;
  const double h = graph->height;
  // u and v are fractions of the graph's size and are turned into pixels here: a u of 0.5 on a
  // graph 64 wide gives 32.
  auto corner = [&](const GraphVertex& v) {
    return SoftTriVertex{TruncateDoubleToInt(v.x), TruncateDoubleToInt(v.y), TruncateDoubleToInt(v.u * w),
                         TruncateDoubleToInt(v.v * h)};
  };
  for (int quad = 0; quad < list->count; ++quad) {
    // Each quad takes four vertices in the order top-left, top-right, bottom-left, bottom-right,
    // and the offset is formed in ptrdiff_t. A count of 0 or less draws nothing.
    const GraphVertex* v = list->vertices + static_cast<std::ptrdiff_t>(quad) * 4;
    const SoftTriVertex tl = corner(v[0]), tr = corner(v[1]), bl = corner(v[2]), br = corner(v[3]);
    const SoftTriVertex first[3] = {tl, tr, bl};
    const SoftTriVertex second[3] = {tr, bl, br};
    SoftDrawTriangle(target, image, first, list->trans, SoftBlendGraphImage, 0);
    SoftDrawTriangle(target, image, second, list->trans, SoftBlendGraphImage, 0);
  }
  return 0;
}

int SoftRenderGraphTiled(const draw_path::TileGrid& grid, GraphRecord* graph, int trans) {
  // This early check skips the tile walk when nothing could be drawn; each tile draw checks again.
  if (GetSoftwareDrawTargetImage() == nullptr || GetGraphMemImg(graph) == nullptr) return 0;
  // A tile's size on screen is the source size times the scale: 32 pixels at a scale of 1.5 gives
  // 48.
  const double tileWidth = grid.width * grid.scale;
  const double tileHeight = grid.height * grid.scale;
  draw_path::WalkTiles(grid, [&](const draw_path::TileCorners& c) {
    // Rotated tiles need all four corners. Unrotated tiles use the top-left corner plus the tile
    // size, each end truncated: a corner at 10.6 with a size of 48 spans 10 to 58.
    if (grid.angle != 0) {
      SoftRenderGraphQuad(TruncateDoubleToInt(c.tl[0]), TruncateDoubleToInt(c.tl[1]), TruncateDoubleToInt(c.tr[0]),
                          TruncateDoubleToInt(c.tr[1]), TruncateDoubleToInt(c.bl[0]), TruncateDoubleToInt(c.bl[1]),
                          TruncateDoubleToInt(c.br[0]), TruncateDoubleToInt(c.br[1]), graph, trans);
    } else {
      SoftRenderGraphStretched(TruncateDoubleToInt(c.tl[0]), TruncateDoubleToInt(c.tl[1]),
                               TruncateDoubleToInt(c.tl[0] + tileWidth), TruncateDoubleToInt(c.tl[1] + tileHeight),
                               graph, trans);
    }
  });
  return 0;
}

int SoftRenderFilledBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return 0;
  const BaseImageRect rect{x1, y1, x2, y2};
  // The rectangle is passed unsorted, exactly as given.
  SoftFillBox(target, &rect, color);
  return 0;
}

int SoftRenderBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t color) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return 0;
  // The lines run clockwise through (x1, y1), (x2 - 1, y1), (x2 - 1, y2 - 1) and (x1, y2 - 1); for
  // a box from 0, 0 to 10, 10 the far corners lie at 9.
  const SoftLineRecord lines[4] = {
      LineRecord(x1, y1, x2 - 1, y1, color),
      LineRecord(x2 - 1, y1, x2 - 1, y2 - 1, color),
      LineRecord(x2 - 1, y2 - 1, x1, y2 - 1, color),
      LineRecord(x1, y2 - 1, x1, y1, color),
  };
  SoftDrawLineList(target, lines, 4);
  return 0;
}

int SoftRenderLine(int x1, int y1, int x2, int y2, std::uint32_t color) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return 0;
  SoftDrawLine(target, x1, y1, x2, y2, color);
  return 0;
}

int SoftRenderQuadrangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, std::uint32_t color,
                         int filled) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return 0;
  // Only 1 fills; any other value, 2 for example, draws the outline.
  if (filled == 1) {
    // The two triangles share the diagonal 2-4, so together they cover a figure whose corners
    // follow each other around.
    DrawFlatTriangle(target, x1, y1, x2, y2, x4, y4, color);
    DrawFlatTriangle(target, x3, y3, x4, y4, x2, y2, color);
    return 0;
  }
  const SoftLineRecord lines[4] = {
      LineRecord(x1, y1, x2, y2, color),
      LineRecord(x2, y2, x3, y3, color),
      LineRecord(x3, y3, x4, y4, color),
      LineRecord(x4, y4, x1, y1, color),
  };
  SoftDrawLineList(target, lines, 4);
  return 0;
}

int SoftRenderTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return 0;
  // As with the quadrangle, only a fill of 1 fills.
  if (fill == 1) {
    DrawFlatTriangle(target, x1, y1, x2, y2, x3, y3, color);
    return 0;
  }
  const SoftLineRecord lines[3] = {
      LineRecord(x1, y1, x2, y2, color),
      LineRecord(x2, y2, x3, y3, color),
      LineRecord(x3, y3, x1, y1, color),
  };
  SoftDrawLineList(target, lines, 3);
  return 0;
}

int SoftRenderCircle(int cx, int cy, int r, std::uint32_t color, int fill, int adjustX, int adjustY) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return 0;
  // The adjust flags are passed through unchanged.
  SoftDrawCircle(target, cx, cy, r, color, fill, adjustX, adjustY);
  return 0;
}

int SoftRenderOval(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return 0;
  SoftDrawOval(target, cx, cy, rx, ry, color, fill, adjustX, adjustY);
  return 0;
}

int SoftRenderCircleRing(int cx, int cy, int r, std::uint32_t color, int thickness) {
  // The lambda captures the arguments by value and builds into the shared table g_ringSpans.
  return DrawRingRows(color, [=](RingSpanTable* table) { return ComputeCircleRingSpans(cx, cy, r, thickness, table); });
}

int SoftRenderOvalRing(int cx, int cy, int rx, int ry, std::uint32_t color, int thickness) {
  return DrawRingRows(color,
                      [=](RingSpanTable* table) { return ComputeOvalRingSpans(cx, cy, rx, ry, thickness, table); });
}

}  // namespace MdLib
