/*
 * Turns circle, oval, ring, box-frame and triangle figures into clipped points and row spans for a
 * ShapeSink. Circles and ovals are walked by the shared figure walkers through an AreaWriter,
 * which clips to the area. When filling, the writer also lets through only the first span that
 * reaches each row, using a caller-supplied row table sized by ShapeRowTableBytes. Ring tables,
 * box frames and triangle corners are clipped or ordered directly here.
 */
#include "MdGraphicsShapeGeometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MdFigureWalk.h"

namespace MdLib {

namespace {

// Cuts what a walk visits to the area and keeps each filled row to its
// first span. Coordinates are 64-bit: a radius near the int limits moves
// points past 32 bits before they are tested.
class AreaWriter {
 public:
  AreaWriter(const BaseImageRect& area, std::uint8_t* rowTable, ShapeSink& sink)
      : area_(area), rowTable_(rowTable), sink_(sink) {}

  void Point(std::int64_t x, std::int64_t y) const {
    if (x < area_.left || x >= area_.right || y < area_.top || y >= area_.bottom) return;
    sink_.Point(static_cast<int>(x), static_cast<int>(y));
  }

  void Span(std::int64_t row, std::int64_t left, std::int64_t right) const {
    if (row < area_.top || row >= area_.bottom || row < 0) return;
    // A nonzero byte means this row has already had its span, so later spans for the same row are
    // dropped. The table is indexed by absolute row number.
    if (rowTable_[row] != 0) return;
    if (right < area_.left || left > area_.right - 1 || left > right) return;
    rowTable_[row] = 1;
    left = std::max<std::int64_t>(left, area_.left);
    right = std::min<std::int64_t>(right, area_.right - 1);
    sink_.Span(static_cast<int>(row), static_cast<int>(left), static_cast<int>(right));
  }

 private:
  BaseImageRect area_;
  std::uint8_t* rowTable_;
  ShapeSink& sink_;
};

}  // namespace

// The row table is indexed by absolute row, so it needs one byte for each row from 0 up to
// area.bottom. For example, an area with top 50 and bottom 100 needs 100 bytes, and a bottom of 0
// or below needs none.
int ShapeRowTableBytes(const BaseImageRect& area) { return std::max(area.bottom, 0); }

void WalkCircleShape(int cx, int cy, int r, int fill, int xMinusOne, int yMinusOne, const BaseImageRect& area,
                     std::uint8_t* rowTable, ShapeSink& sink) {
  // Filling relies on the row table, so without one this call draws nothing and reports nothing.
  if (fill != 0 && rowTable == nullptr) return;
  const AreaWriter writer(area, rowTable, sink);
  const std::int64_t fa = xMinusOne != 0 ? 1 : 0;
  const std::int64_t fb = yMinusOne != 0 ? 1 : 0;
  if (fill != 0) WalkCircleFigure<true>(writer, cx, cy, r, fa, fb);
  else WalkCircleFigure<false>(writer, cx, cy, r, fa, fb);
}

int WalkOvalShape(int cx, int cy, int rx, int ry, int fill, int xMinusOne, int yMinusOne,
                  const BaseImageRect& area, std::uint8_t* rowTable, ShapeSink& sink) {
  const std::int64_t width = std::abs(std::int64_t{rx});
  const std::int64_t height = std::abs(std::int64_t{ry});
  // A zero radius, or one above the walker's limit, returns -1 with nothing drawn. Negative radii
  // act as their magnitudes.
  if (width == 0 || height == 0 || width > kMaxOvalFigureRadius || height > kMaxOvalFigureRadius) return -1;
  if (fill != 0 && rowTable == nullptr) return -1;
  const AreaWriter writer(area, rowTable, sink);
  const std::int64_t fa = xMinusOne != 0 ? 1 : 0;
  const std::int64_t fb = yMinusOne != 0 ? 1 : 0;
  if (fill != 0) WalkOvalFigure<true>(writer, cx, cy, width, height, fa, fb);
  else WalkOvalFigure<false>(writer, cx, cy, width, height, fa, fb);
  return 0;
}

void EmitRingSpans(const RingSpanTable& table, const BaseImageRect& area, ShapeSink& sink) {
  // Rows are limited to both the area and the table's length, so a short table ends the loop early
  // instead of being read past its end.
  const int bottom = std::min<std::int64_t>(area.bottom, static_cast<std::int64_t>(table.rows.size()));
  for (int y = std::max(area.top, 0); y < bottom; ++y) {
    const RingSpanRow& row = table.rows[static_cast<std::size_t>(y)];
    if (row.flags == 0) continue;
    int spans[4];
    // Each row yields up to two spans, stored as left/right pairs in spans.
    const int count = GetRingRowSpans(row, spans);
    for (int i = 0; i < count; ++i) {
      const int left = spans[2 * i];
      const int right = spans[2 * i + 1];
      if (right < area.left || left > area.right - 1) continue;
      sink.Span(y, std::max(left, area.left), std::min(right, area.right - 1));
    }
  }
}

// Turns a box into up to four bars with exclusive right and bottom edges. For example, x1 = 20 and
// x2 = 10 give edge columns 20 and 9, so left = 9 and right = 21.
int BoxFrameBars(int x1, int y1, int x2, int y2, BaseImageRect bars[4]) {
  // The edge columns are x1 and x2 - 1, whichever is smaller being the left.
  const std::int64_t xa = x1, xb = std::int64_t{x2} - 1;
  const std::int64_t ya = y1, yb = std::int64_t{y2} - 1;
  auto clampInt = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const std::int32_t left = clampInt(std::min(xa, xb));
  const std::int32_t right = clampInt(std::max(xa, xb) + 1);
  const std::int32_t top = clampInt(std::min(ya, yb));
  const std::int32_t bottom = clampInt(std::max(ya, yb) + 1);
  // One column or one row wide, the bars would overlap: the box is one bar.
  if (std::int64_t{right} - left <= 1 || std::int64_t{bottom} - top <= 1) {
    bars[0] = BaseImageRect{left, top, right, bottom};
    return 1;
  }
  // The bars never overlap: the top bar spans the full width, the side bars start below it, and
  // the bottom bar lies between the sides.
  bars[0] = BaseImageRect{left, top, right, top + 1};               // top
  bars[1] = BaseImageRect{right - 1, top + 1, right, bottom};       // right
  bars[2] = BaseImageRect{left, top + 1, left + 1, bottom};         // left
  bars[3] = BaseImageRect{left + 1, bottom - 1, right - 1, bottom}; // bottom
  return 4;
}

void TriangleCornerOrder(int x1, int y1, int x2, int y2, int x3, int y3, int cullMode, int order[3]) {
  // Example: corners (0,0), (1,0), (0,1) give cross = 1. Mode 1 then keeps the order 0, 1, 2,
  // while mode 2 swaps corners 1 and 2. Any other mode keeps the given order.
  const std::int64_t cross =
      (std::int64_t{x2} - x1) * (std::int64_t{y3} - y1) - (std::int64_t{x3} - x1) * (std::int64_t{y2} - y1);
  const bool keep = cullMode == 1 ? cross > 0 : (cullMode == 2 ? cross < 0 : true);
  order[0] = 0;
  order[1] = keep ? 1 : 2;
  order[2] = keep ? 2 : 1;
}

}  // namespace MdLib
