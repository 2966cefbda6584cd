// The integer midpoint walks of circles and ovals, shared by the software
// renderer and the shape geometry of the hardware back ends, so that a
// figure covers the same pixels on every back end.
//
// A walk hands its points (outline) or horizontal spans (filled figure) to
// a writer with
//   void Point(std::int64_t x, std::int64_t y) const;
//   void Span(std::int64_t row, std::int64_t left, std::int64_t right) const;
// (spans inclusive). The writer cuts what it gets to its area and keeps a
// filled row to the first span it receives, which is the widest the walk
// reaches on it. Coordinates are 64-bit: a radius near the int limits moves
// points past 32 bits before they are tested. The walks are templates so
// that the software renderer's pixel loops stay inlined.
#pragma once

#include <cstdint>

namespace MdLib {

// The largest radius whose square fits a signed 32-bit integer: the oval
// walk's threshold is the square of the larger radius.
constexpr std::int64_t kMaxOvalFigureRadius = 46340;

// The midpoint walk of a circle of radius r: decision d = 3 - 2r, x from 0
// while x <= y. fa / fb (0 or 1) pull the right / lower half one pixel
// toward the centre. The axis step draws the centre row (filled) or the
// four axis points (outline); every later step the rows y +- x with
// half-width y, and the rows y +- y with half-width x only on the step after
// which y shrinks, which is the widest span that row gets.
template <bool kFill, class Writer>
void WalkCircleFigure(const Writer& w, std::int64_t cx, std::int64_t cy, std::int64_t r, std::int64_t fa,
                      std::int64_t fb) {
  std::int64_t d = 3 - 2 * r;
  std::int64_t y = r;
  if constexpr (kFill) {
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
    if constexpr (kFill) {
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

// Walk state of an oval: a circle's decisions along the longer radius R,
// with an accumulator that raises the shorter-axis offset once per
// R * R / r steps of the shorter radius r.
struct OvalFigureWalk {
  std::int64_t shorter;     // r
  std::int64_t threshold;   // R * R / r
  std::int64_t along;       // offset along the longer axis, from R down
  std::int64_t across = 0;  // offset along the shorter axis
  std::int64_t sum = 0;     // the accumulator
  std::int64_t d;
  std::int64_t e;

  OvalFigureWalk(std::int64_t longer, std::int64_t shorterRadius)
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

// The walk of an oval of radii width and height (both 1 to
// kMaxOvalFigureRadius), with fa / fb as for the circle. A wider oval walks
// along x, its rows changing with the shorter offset; a taller one walks
// down the rows.
template <bool kFill, class Writer>
void WalkOvalFigure(const Writer& w, std::int64_t cx, std::int64_t cy, std::int64_t width, std::int64_t height,
                    std::int64_t fa, std::int64_t fb) {
  const bool horizontal = width >= height;
  OvalFigureWalk walk(horizontal ? width : height, horizontal ? height : width);
  bool raised = false;
  bool moved = false;
  if constexpr (kFill) {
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
  } else {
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
}

}  // namespace MdLib
