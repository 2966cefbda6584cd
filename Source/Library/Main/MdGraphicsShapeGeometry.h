// The pixel geometry of the untextured shapes that the hardware back ends
// draw: the integer midpoint walks of circles and ovals (outlines as single
// points, filled shapes as one horizontal span per row), the spans of thick
// rings from the ring span table, and the bars of a box outline. The walks
// visit points and rows exactly as the software renderer does, so a shape
// covers the same pixels on every back end; the back ends only turn what
// is emitted here into vertices.
//
// Everything handed to a sink lies inside the draw area: points outside it
// are dropped, spans are cut to it, and a filled shape's row is emitted at
// most once (the first, widest span the walk reaches on it), so that a
// translucent colour is blended once per pixel.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdGraphicsRing.h"

namespace MdLib {

// What a walk emits. Spans are inclusive: left..right on row y.
class ShapeSink {
 public:
  virtual ~ShapeSink() = default;
  virtual void Point(int x, int y) = 0;
  virtual void Span(int y, int left, int right) = 0;
};

// Bytes of the row table a filled shape needs for this area: one per row
// from 0 to the area's bottom (0 for an area that ends above row 0).
int ShapeRowTableBytes(const BaseImageRect& area);

// A circle of radius r about (cx, cy); xMinusOne / yMinusOne (any non-zero
// value counts as 1) pull the right / lower half one pixel towards the
// centre. fill: spans, with rowTable (ShapeRowTableBytes zeroed bytes)
// recording the rows drawn; outline: points, rowTable unused. A negative
// radius draws the walk of its magnitude's extent as the software does.
void WalkCircleShape(int cx, int cy, int r, int fill, int xMinusOne, int yMinusOne, const BaseImageRect& area,
                     std::uint8_t* rowTable, ShapeSink& sink);

// An oval of radii rx, ry (their magnitudes) about (cx, cy), with the same
// flags and table as the circle. -1 for a radius of 0 or beyond 46340 (its
// square would not fit 32 bits): nothing is emitted.
int WalkOvalShape(int cx, int cy, int rx, int ry, int fill, int xMinusOne, int yMinusOne,
                  const BaseImageRect& area, std::uint8_t* rowTable, ShapeSink& sink);

// The spans of a built ring table (ComputeCircleRingSpans or
// ComputeOvalRingSpans) on the rows of the area, cut to the area.
void EmitRingSpans(const RingSpanTable& table, const BaseImageRect& area, ShapeSink& sink);

// A one-pixel outline of the box whose edge columns are x1 and x2 - 1 and
// whose edge rows are y1 and y2 - 1, in either order (a reversed axis is
// sorted, as the software outline draws it): up to four rectangles
// (left, top, right, bottom; right and bottom exclusive) that do not
// overlap, so that a translucent colour covers each pixel once. Returns
// their number, 1 to 4.
int BoxFrameBars(int x1, int y1, int x2, int y2, BaseImageRect bars[4]);

// The order in which a filled triangle's corners go to the device so that
// the cull mode (0 none, 1 keeps clockwise-on-screen, 2 the other way)
// keeps it: {0, 1, 2}, or {0, 2, 1} when the corners turn the other way.
void TriangleCornerOrder(int x1, int y1, int x2, int y2, int x3, int y3, int cullMode, int order[3]);

}  // namespace MdLib
