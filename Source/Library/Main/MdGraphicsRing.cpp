// Ring span tables. Both walks stream their points straight into the rows:
// the points of one half-width key arrive consecutively, so the ellipse keeps
// only the current key's extreme x values instead of a table of its own, and
// 64-bit arithmetic keeps hostile radii from overflowing.
#include "MdGraphicsRing.h"

#include <algorithm>
#include <cstdint>

#include "MdGraphicsState.h"

namespace MdLib {

namespace {

constexpr std::int64_t kMaxOvalRadius = std::int64_t{1} << 30;

// Where a build may write: rows top <= y < bottom of the table.
struct RingRows {
  RingSpanTable* table;
  std::int64_t top;
  std::int64_t bottom;
  std::int64_t cx;
  std::int64_t cy;
};

RingRows PrepareRows(RingSpanTable* table, int cx, int cy, int top, int bottom) {
  const int rowCount = std::max(bottom, 0);
  table->rows.assign(static_cast<std::size_t>(rowCount), RingSpanRow{});
  return RingRows{table, std::max(top, 0), rowCount, cx, cy};
}

void UpdateRow(RingSpanRow& row, bool inner, std::int64_t left, std::int64_t right) {
  const auto l = static_cast<std::int16_t>(left);
  const auto r = static_cast<std::int16_t>(right);
  if (!inner) {
    if (!(row.flags & RING_SPAN_OUTER_LEFT) || l < row.outerLeft) row.outerLeft = l;
    if (!(row.flags & RING_SPAN_OUTER_RIGHT) || r > row.outerRight) row.outerRight = r;
    row.flags |= RING_SPAN_OUTER_LEFT | RING_SPAN_OUTER_RIGHT;
  } else {
    if (!(row.flags & RING_SPAN_INNER_LEFT) || l > row.innerLeft) row.innerLeft = l;
    if (!(row.flags & RING_SPAN_INNER_RIGHT) || r < row.innerRight) row.innerRight = r;
    row.flags |= RING_SPAN_INNER_LEFT | RING_SPAN_INNER_RIGHT;
  }
}

// Writes the pair (x, y): rows cy + y and cy - y (one row when y is 0) get
// cx - x as left and cx + x as right.
void WritePair(const RingRows& rows, bool inner, std::int64_t x, std::int64_t y) {
  const std::int64_t left = rows.cx - x;
  const std::int64_t right = rows.cx + x;
  const std::int64_t below = rows.cy + y;
  const std::int64_t above = rows.cy - y;
  if (below >= rows.top && below < rows.bottom) {
    UpdateRow(rows.table->rows[static_cast<std::size_t>(below)], inner, left, right);
  }
  if (y != 0 && above >= rows.top && above < rows.bottom) {
    UpdateRow(rows.table->rows[static_cast<std::size_t>(above)], inner, left, right);
  }
}

void WalkCircle(const RingRows& rows, bool inner, std::int64_t radius) {
  // Once x passes the farthest writable row from the centre, every later
  // pair (y >= x) lies outside the rows as well: the walk can stop there,
  // which keeps a huge radius as cheap as the table is tall.
  const std::int64_t reach = std::max(rows.cy - rows.top, rows.bottom - 1 - rows.cy);
  std::int64_t x = 0;
  std::int64_t y = radius;
  std::int64_t d = 3 - 2 * radius;
  do {
    WritePair(rows, inner, y, x);
    WritePair(rows, inner, x, y);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  } while (x <= y && x <= reach);
}

// Collects the quadrant walk's points by key (the row offset) and writes one
// pair per key: the largest x for the outer boundary; for the inner one the
// smallest x when the ellipse is wide, the largest when it is tall.
class OvalPairWriter {
 public:
  OvalPairWriter(const RingRows& rows, bool inner, bool wide)
      : rows_(rows), inner_(inner), useSmallest_(inner && wide) {}

  void Visit(std::int64_t x, std::int64_t y) {
    if (open_ && y != key_) Flush();
    if (!open_) {
      open_ = true;
      key_ = y;
      smallest_ = largest_ = x;
      return;
    }
    smallest_ = std::min(smallest_, x);
    largest_ = std::max(largest_, x);
  }

  void Flush() {
    if (!open_) return;
    WritePair(rows_, inner_, useSmallest_ ? smallest_ : largest_, key_);
    open_ = false;
  }

 private:
  RingRows rows_;
  bool inner_;
  bool useSmallest_;
  bool open_ = false;
  std::int64_t key_ = 0;
  std::int64_t smallest_ = 0;
  std::int64_t largest_ = 0;
};

void WalkOval(const RingRows& rows, bool inner, std::int64_t rx, std::int64_t ry) {
  const bool wide = rx >= ry;
  const std::int64_t big = wide ? rx : ry;
  const std::int64_t small = wide ? ry : rx;
  OvalPairWriter writer(rows, inner, wide);
  auto visit = [&](std::int64_t major, std::int64_t minor) {
    if (wide) {
      writer.Visit(major, minor);
    } else {
      writer.Visit(minor, major);
    }
  };

  const std::int64_t m = big * big / small;
  std::int64_t a = small;
  std::int64_t carry0 = 0;
  if (a >= m) {
    a -= m;
    carry0 = 1;
  }
  std::int64_t minor = carry0;
  std::int64_t major;
  std::int64_t t;
  std::int64_t u;
  if (big >= 2) {
    major = big;
    t = 3 - 4 * big + 4 * carry0;
    u = 5 - 2 * big + 4 * carry0;
  } else {
    major = 0;
    t = 1 + 4 * carry0;
    u = 3 + 4 * carry0;
  }
  // On a wide ellipse the end point (R, 0) counts as visited even when the
  // walk does not start on it; its minor 0 precedes every other key.
  if (wide) visit(big, 0);
  visit(major, minor);
  while (major >= 0) {
    // A run of steps that neither carry nor reach U >= 0 only adds the same
    // amounts and revisits the same point: take the whole run at once, so
    // a long flat ellipse costs O(R + S) steps instead of O(R^2 / S).
    if (u < 0) {
      const std::int64_t stepU = 4 * minor + 2;
      const std::int64_t untilU = (-u + stepU - 1) / stepU;
      const std::int64_t untilCarry = (m - a + small - 1) / small;
      const std::int64_t run = std::min(untilU, untilCarry - 1);
      if (run > 0) {
        a += run * small;
        t += run * 4 * minor;
        u += run * stepU;
      }
    }
    std::int64_t nextA = a + small;
    std::int64_t carry = 0;
    if (nextA >= m) {
      nextA -= m;
      carry = 1;
    }
    const std::int64_t nextMinor = minor + carry;
    if (u < 0) {
      t += 4 * nextMinor;
      u += 4 * nextMinor + 2;
      a = nextA;
      minor = nextMinor;
    } else {
      --major;
      if (t < 0) {
        t += 4 * (nextMinor - major) + 2;
        u += 4 * (nextMinor - major) + 2;
        a = nextA;
        minor = nextMinor;
      } else {
        t += 6 - 4 * (major + 1);
        u -= 4 * major;
      }
    }
    if (major >= 0) visit(major, minor);
  }
  writer.Flush();
}

std::int64_t OuterRadius64(int r, int t) {
  return static_cast<std::int64_t>(r) + t / 2;
}

std::int64_t InnerRadius64(int r, int t) {
  const bool positiveOdd = t > 0 && (t % 2) == 1;
  return static_cast<std::int64_t>(r) - t / 2 + (positiveOdd ? 0 : 1);
}

}  // namespace

int RingOuterRadius(int r, int t) {
  return static_cast<int>(OuterRadius64(r, t));
}

int RingInnerRadius(int r, int t) {
  return static_cast<int>(InnerRadius64(r, t));
}

int ComputeCircleRingSpansInRows(int cx, int cy, int r, int t, int top, int bottom,
                                 RingSpanTable* table) {
  const RingRows rows = PrepareRows(table, cx, cy, top, bottom);
  WalkCircle(rows, false, OuterRadius64(r, t));
  WalkCircle(rows, true, InnerRadius64(r, t));
  return 0;
}

int ComputeOvalRingSpansInRows(int cx, int cy, int rx, int ry, int t, int top, int bottom,
                               RingSpanTable* table) {
  const RingRows rows = PrepareRows(table, cx, cy, top, bottom);
  const std::int64_t outerX = OuterRadius64(rx, t);
  const std::int64_t outerY = OuterRadius64(ry, t);
  const std::int64_t innerX = InnerRadius64(rx, t);
  const std::int64_t innerY = InnerRadius64(ry, t);
  if (outerX <= 0 || outerY <= 0 || innerX <= 0 || innerY <= 0) return -1;
  // The walk's terms grow with R^2; beyond this they would overflow.
  if (std::max(outerX, outerY) > kMaxOvalRadius || std::max(innerX, innerY) > kMaxOvalRadius) return -1;
  WalkOval(rows, false, outerX, outerY);
  WalkOval(rows, true, innerX, innerY);
  return 0;
}

int ComputeCircleRingSpans(int cx, int cy, int r, int t, RingSpanTable* table) {
  return ComputeCircleRingSpansInRows(cx, cy, r, t, DrawSettings.drawArea.top,
                                      DrawSettings.drawArea.bottom, table);
}

int ComputeOvalRingSpans(int cx, int cy, int rx, int ry, int t, RingSpanTable* table) {
  return ComputeOvalRingSpansInRows(cx, cy, rx, ry, t, DrawSettings.drawArea.top,
                                    DrawSettings.drawArea.bottom, table);
}

int GetRingRowSpans(const RingSpanRow& row, int spans[4]) {
  // A row that only an inner boundary reached (a negative inner radius) has
  // no outer words to draw between: it draws nothing.
  if ((row.flags & (RING_SPAN_OUTER_LEFT | RING_SPAN_OUTER_RIGHT)) == 0) return 0;
  int candidates[4] = {row.outerLeft, row.outerRight, 0, 0};
  int candidateCount = 1;
  const bool innerSet = (row.flags & (RING_SPAN_INNER_LEFT | RING_SPAN_INNER_RIGHT)) != 0;
  if (innerSet && row.innerLeft < row.innerRight) {
    candidates[1] = row.innerLeft;
    candidates[2] = row.innerRight;
    candidates[3] = row.outerRight;
    candidateCount = 2;
  }
  // Degenerate radii (negative, or an inner boundary outside the outer one)
  // leave inverted spans: they cover no pixel.
  int count = 0;
  for (int i = 0; i < candidateCount; ++i) {
    if (candidates[2 * i] > candidates[2 * i + 1]) continue;
    spans[2 * count] = candidates[2 * i];
    spans[2 * count + 1] = candidates[2 * i + 1];
    ++count;
  }
  return count;
}

}  // namespace MdLib
