#include "MdGraphicsShapeGeometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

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

// The circle walk: decision d = 3 - 2r, x from 0 while x <= y. The axis
// step draws the centre row (filled) or the four axis points (outline);
// every later step the rows y +- x with half-width y, and the rows y +- y
// with half-width x only on the step after which y shrinks, which is the
// widest span that row gets.
void WalkCircle(const AreaWriter& w, bool fill, std::int64_t cx, std::int64_t cy, std::int64_t r, std::int64_t fa,
                std::int64_t fb) {
  std::int64_t d = 3 - 2 * r;
  std::int64_t y = r;
  if (fill) {
    if (fb == 0) w.Span(cy, cx - r, cx - fa + r);
    if (d >= 0) {
      w.Span(cy - fb + r, cx, cx - fa);
      w.Span(cy - r, cx, cx - fa);
    }
  } else {
    if (fb == 0) {
      w.Point(cx - r, cy);
      w.Point(cx - fa + r, cy);
    }
    if (fa == 0) {
      w.Point(cx, cy - fb + r);
      w.Point(cx, cy - r);
    }
  }
  if (d >= 0) {
    d += 10 - 4 * y;
    --y;
  } else {
    d += 6;
  }
  if (y < 1) return;
  for (std::int64_t x = 1; y >= x; ++x) {
    if (fill) {
      w.Span(cy - fb + x, cx - y, cx - fa + y);
      w.Span(cy - x, cx - y, cx - fa + y);
      if (d >= 0) {
        w.Span(cy - fb + y, cx - x, cx - fa + x);
        w.Span(cy - y, cx - x, cx - fa + x);
      }
    } else {
      w.Point(cx - y, cy - fb + x);
      w.Point(cx - fa + y, cy - fb + x);
      w.Point(cx - y, cy - x);
      w.Point(cx - fa + y, cy - x);
      w.Point(cx - x, cy - fb + y);
      w.Point(cx - fa + x, cy - fb + y);
      w.Point(cx - x, cy - y);
      w.Point(cx - fa + x, cy - y);
    }
    if (d >= 0) {
      d += 4 * (x - y) + 10;
      --y;
    } else {
      d += 4 * x + 6;
    }
  }
}

// The oval walk runs a circle's decisions along the longer radius R; an
// accumulator raises the shorter-axis offset once per R * R / r steps of r.
struct OvalWalk {
  std::int64_t shorter;     // r
  std::int64_t threshold;   // R * R / r
  std::int64_t along;       // offset along the longer axis, from R down
  std::int64_t across = 0;  // offset along the shorter axis
  std::int64_t sum = 0;     // the accumulator
  std::int64_t d;
  std::int64_t e;

  OvalWalk(std::int64_t longer, std::int64_t shorterRadius)
      : shorter(shorterRadius),
        threshold(longer * longer / shorterRadius),
        along(longer),
        d(3 - 2 * longer),
        e(3 - 4 * longer) {}

  bool SubStep() {
    sum += shorter;
    if (sum < threshold) return false;
    sum -= threshold;
    ++across;
    return true;
  }

  // One step. *raised: the shorter-axis offset grew. True when either
  // offset changed.
  bool Step(bool* raised) {
    bool grew = false;
    bool moved;
    if (d < 0) {
      grew = SubStep();
      d += 4 * across + 2;
      e += 4 * across;
      moved = grew;
    } else {
      --along;
      if (e >= 0) {
        d -= 4 * along;
        e += 2 - 4 * along;
      } else {
        grew = SubStep();
        d += 4 * (across - along) + 2;
        e += 4 * (across - along) + 2;
      }
      moved = true;
    }
    *raised = grew;
    return moved;
  }
};

void WalkOval(const AreaWriter& w, bool fill, std::int64_t cx, std::int64_t cy, std::int64_t width,
              std::int64_t height, std::int64_t fa, std::int64_t fb) {
  // rx >= ry walks along x: rows change with the shorter offset. Else the
  // walk runs down the rows.
  const bool horizontal = width >= height;
  OvalWalk walk(horizontal ? width : height, horizontal ? height : width);
  bool raised = false;
  bool moved = false;
  if (fill) {
    if (horizontal) {
      if (fb == 0) w.Span(cy, cx - width, cx - fa + width);
      walk.Step(&raised);
      while (walk.along >= 0) {
        if (raised) {
          w.Span(cy - fb + walk.across, cx - walk.along, cx - fa + walk.along);
          w.Span(cy - walk.across, cx - walk.along, cx - fa + walk.along);
        }
        walk.Step(&raised);
      }
    } else {
      walk.Step(&raised);
      while (walk.along >= 0) {
        if (walk.d >= 0) {
          w.Span(cy - walk.along, cx - walk.across, cx - fa + walk.across);
          w.Span(cy - fb + walk.along, cx - walk.across, cx - fa + walk.across);
        }
        walk.Step(&raised);
      }
    }
    return;
  }
  if (horizontal) {
    if (fb == 0) {
      w.Point(cx - width, cy);
      w.Point(cx - fa + width, cy);
    }
    moved = walk.Step(&raised);
    while (walk.along > 0) {
      if (moved) {
        w.Point(cx - walk.along, cy - fb + walk.across);
        w.Point(cx - fa + walk.along, cy - fb + walk.across);
        w.Point(cx - walk.along, cy - walk.across);
        w.Point(cx - fa + walk.along, cy - walk.across);
      }
      moved = walk.Step(&raised);
    }
    if (fa == 0) {
      w.Point(cx, cy - walk.across);
      w.Point(cx, cy - fb + walk.across);
    }
  } else {
    if (fa == 0) {
      w.Point(cx, cy - height);
      w.Point(cx, cy - fb + height);
    }
    moved = walk.Step(&raised);
    while (walk.along > 0) {
      if (moved) {
        w.Point(cx - fa + walk.across, cy - walk.along);
        w.Point(cx - fa + walk.across, cy - fb + walk.along);
        w.Point(cx - walk.across, cy - walk.along);
        w.Point(cx - walk.across, cy - fb + walk.along);
      }
      moved = walk.Step(&raised);
    }
    if (fb == 0) {
      w.Point(cx - walk.across, cy);
      w.Point(cx - fa + walk.across, cy);
    }
  }
}

constexpr std::int64_t kMaxOvalRadius = 46340;

}  // namespace

int ShapeRowTableBytes(const BaseImageRect& area) { return std::max(area.bottom, 0); }

void WalkCircleShape(int cx, int cy, int r, int fill, int xMinusOne, int yMinusOne, const BaseImageRect& area,
                     std::uint8_t* rowTable, ShapeSink& sink) {
  if (fill != 0 && rowTable == nullptr) return;
  const AreaWriter writer(area, rowTable, sink);
  WalkCircle(writer, fill != 0, cx, cy, r, xMinusOne != 0 ? 1 : 0, yMinusOne != 0 ? 1 : 0);
}

int WalkOvalShape(int cx, int cy, int rx, int ry, int fill, int xMinusOne, int yMinusOne,
                  const BaseImageRect& area, std::uint8_t* rowTable, ShapeSink& sink) {
  const std::int64_t width = std::abs(std::int64_t{rx});
  const std::int64_t height = std::abs(std::int64_t{ry});
  if (width == 0 || height == 0 || width > kMaxOvalRadius || height > kMaxOvalRadius) return -1;
  if (fill != 0 && rowTable == nullptr) return -1;
  const AreaWriter writer(area, rowTable, sink);
  WalkOval(writer, fill != 0, cx, cy, width, height, xMinusOne != 0 ? 1 : 0, yMinusOne != 0 ? 1 : 0);
  return 0;
}

void EmitRingSpans(const RingSpanTable& table, const BaseImageRect& area, ShapeSink& sink) {
  const int bottom = std::min<std::int64_t>(area.bottom, static_cast<std::int64_t>(table.rows.size()));
  for (int y = std::max(area.top, 0); y < bottom; ++y) {
    const RingSpanRow& row = table.rows[static_cast<std::size_t>(y)];
    if (row.flags == 0) continue;
    int spans[4];
    const int count = GetRingRowSpans(row, spans);
    for (int i = 0; i < count; ++i) {
      const int left = spans[2 * i];
      const int right = spans[2 * i + 1];
      if (right < area.left || left > area.right - 1) continue;
      sink.Span(y, std::max(left, area.left), std::min(right, area.right - 1));
    }
  }
}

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
  bars[0] = BaseImageRect{left, top, right, top + 1};               // top
  bars[1] = BaseImageRect{right - 1, top + 1, right, bottom};       // right
  bars[2] = BaseImageRect{left, top + 1, left + 1, bottom};         // left
  bars[3] = BaseImageRect{left + 1, bottom - 1, right - 1, bottom}; // bottom
  return 4;
}

}  // namespace MdLib
