// Ring span tables: whole tables of small circles and ellipses walked by
// hand, the radius rules, refusals and the draw-area row limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "MdGraphicsRing.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr std::int16_t kOuter = 0x3;
constexpr std::int16_t kAll = 0xF;

struct RowExpect {
  int y;
  int outerLeft, outerRight, innerLeft, innerRight;
  std::int16_t flags;
};

// Every listed row must hold exactly the words given; every other row of the
// table must be all zero.
void ExpectTable(const RingSpanTable& table, const std::vector<RowExpect>& rows) {
  std::map<int, RowExpect> byRow;
  for (const RowExpect& r : rows) byRow[r.y] = r;
  for (std::size_t y = 0; y < table.rows.size(); ++y) {
    const RingSpanRow& got = table.rows[y];
    auto it = byRow.find(static_cast<int>(y));
    if (it == byRow.end()) {
      EXPECT_EQ(got.flags, 0) << "row " << y;
      EXPECT_EQ(got.outerLeft | got.outerRight | got.innerLeft | got.innerRight, 0) << "row " << y;
      continue;
    }
    const RowExpect& want = it->second;
    EXPECT_EQ(got.flags, want.flags) << "row " << y;
    EXPECT_EQ(got.outerLeft, want.outerLeft) << "row " << y;
    EXPECT_EQ(got.outerRight, want.outerRight) << "row " << y;
    if (want.flags & 0xC) {
      EXPECT_EQ(got.innerLeft, want.innerLeft) << "row " << y;
      EXPECT_EQ(got.innerRight, want.innerRight) << "row " << y;
    }
  }
}

std::vector<int> Spans(const RingSpanRow& row) {
  int spans[4] = {};
  const int count = GetRingRowSpans(row, spans);
  return std::vector<int>(spans, spans + 2 * count);
}

TEST(GraphicsRingTest, RadiiFromThickness) {
  struct Case {
    int r, t, outer, inner;
  };
  const Case cases[] = {
      {10, 1, 10, 10}, {10, 2, 11, 10}, {10, 0, 10, 11}, {10, 3, 11, 9},
      {10, 4, 12, 9},  {10, -2, 9, 12}, {10, -3, 9, 12}, {0, 3, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RingOuterRadius(c.r, c.t), c.outer) << c.r << " " << c.t;
    EXPECT_EQ(RingInnerRadius(c.r, c.t), c.inner) << c.r << " " << c.t;
  }
}

TEST(GraphicsRingTest, CircleRadiusThreeThicknessOne) {
  RingSpanTable table;
  ASSERT_EQ(ComputeCircleRingSpansInRows(50, 50, 3, 1, 0, 100, &table), 0);
  ASSERT_EQ(table.rows.size(), 100u);
  ExpectTable(table, {
                         {47, 49, 51, 50, 50, kAll},
                         {48, 48, 52, 48, 52, kAll},
                         {49, 47, 53, 47, 53, kAll},
                         {50, 47, 53, 47, 53, kAll},
                         {51, 47, 53, 47, 53, kAll},
                         {52, 48, 52, 48, 52, kAll},
                         {53, 49, 51, 50, 50, kAll},
                     });
  // The top and bottom rows are one span; the others are the outline's two
  // boundary pixels with the hole between them.
  EXPECT_EQ(Spans(table.rows[47]), (std::vector<int>{49, 51}));
  EXPECT_EQ(Spans(table.rows[48]), (std::vector<int>{48, 48, 52, 52}));
  EXPECT_EQ(Spans(table.rows[50]), (std::vector<int>{47, 47, 53, 53}));
  EXPECT_EQ(Spans(table.rows[53]), (std::vector<int>{49, 51}));
  EXPECT_TRUE(Spans(table.rows[46]).empty());
}

TEST(GraphicsRingTest, CircleWithNegativeInnerRadiusIsSolid) {
  // r 0, t 3: outer radius 1 gives a plus; inner radius -1 writes row 50
  // with inner left above inner right and rows 49 and 51 with both at 50.
  RingSpanTable table;
  ASSERT_EQ(ComputeCircleRingSpansInRows(50, 50, 0, 3, 0, 100, &table), 0);
  ExpectTable(table, {
                         {49, 50, 50, 50, 50, kAll},
                         {50, 49, 51, 51, 49, kAll},
                         {51, 50, 50, 50, 50, kAll},
                     });
  EXPECT_EQ(Spans(table.rows[50]), (std::vector<int>{49, 51}));
  EXPECT_EQ(Spans(table.rows[49]), (std::vector<int>{50, 50}));
}

TEST(GraphicsRingTest, DegenerateRowsDrawNoInvertedSpan) {
  // r -3, t 1: the walks write row 50 with left cx + 3 above right cx - 3.
  RingSpanTable table;
  ASSERT_EQ(ComputeCircleRingSpansInRows(50, 50, -3, 1, 0, 100, &table), 0);
  EXPECT_EQ(table.rows[50].outerLeft, 53);
  EXPECT_EQ(table.rows[50].outerRight, 47);
  EXPECT_TRUE(Spans(table.rows[50]).empty());
  EXPECT_EQ(Spans(table.rows[47]), (std::vector<int>{50, 50}));
  // An inner word alone (no outer boundary) draws nothing either.
  RingSpanRow innerOnly{0, 0, 40, 40, 0xC};
  EXPECT_TRUE(Spans(innerOnly).empty());
}

TEST(GraphicsRingTest, WideEllipseTenByFive) {
  RingSpanTable table;
  ASSERT_EQ(ComputeOvalRingSpansInRows(30, 30, 10, 5, 1, 0, 64, &table), 0);
  ExpectTable(table, {
                         {25, 28, 32, 30, 30, kAll},
                         {26, 24, 36, 27, 33, kAll},
                         {27, 22, 38, 23, 37, kAll},
                         {28, 21, 39, 22, 38, kAll},
                         {29, 20, 40, 21, 39, kAll},
                         {30, 20, 40, 20, 40, kAll},
                         {31, 20, 40, 21, 39, kAll},
                         {32, 21, 39, 22, 38, kAll},
                         {33, 22, 38, 23, 37, kAll},
                         {34, 24, 36, 27, 33, kAll},
                         {35, 28, 32, 30, 30, kAll},
                     });
  EXPECT_EQ(Spans(table.rows[25]), (std::vector<int>{28, 32}));
  EXPECT_EQ(Spans(table.rows[26]), (std::vector<int>{24, 27, 33, 36}));
  EXPECT_EQ(Spans(table.rows[34]), (std::vector<int>{24, 27, 33, 36}));
}

TEST(GraphicsRingTest, TallEllipseFiveByTen) {
  // Points transposed (x = minor, y = major); both boundaries take the
  // largest x of each row.
  RingSpanTable table;
  ASSERT_EQ(ComputeOvalRingSpansInRows(30, 30, 5, 10, 1, 0, 64, &table), 0);
  const int halfWidth[11] = {5, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1};  // by |y - 30|
  std::vector<RowExpect> rows;
  for (int y = 20; y <= 40; ++y) {
    const int w = halfWidth[y > 30 ? y - 30 : 30 - y];
    rows.push_back({y, 30 - w, 30 + w, 30 - w, 30 + w, kAll});
  }
  ExpectTable(table, rows);
}

TEST(GraphicsRingTest, EllipseOfEqualRadiiMatchesCircle) {
  const int cases[][2] = {{1, 1}, {3, 1}, {3, 2}, {5, 4}, {8, 3}, {12, 0}, {20, 7}};
  for (const auto& c : cases) {
    RingSpanTable circle;
    RingSpanTable oval;
    ASSERT_EQ(ComputeCircleRingSpansInRows(40, 40, c[0], c[1], 0, 80, &circle), 0);
    ASSERT_EQ(ComputeOvalRingSpansInRows(40, 40, c[0], c[0], c[1], 0, 80, &oval), 0);
    for (int y = 0; y < 80; ++y) {
      const RingSpanRow& a = circle.rows[static_cast<std::size_t>(y)];
      const RingSpanRow& b = oval.rows[static_cast<std::size_t>(y)];
      EXPECT_EQ(Spans(a), Spans(b)) << "r " << c[0] << " t " << c[1] << " row " << y;
      EXPECT_EQ(a.flags, b.flags) << "r " << c[0] << " t " << c[1] << " row " << y;
    }
  }
}

// The quadrant walk step by step, as a plain model: every visited point
// into a map from row offset to the x values seen.
std::map<long long, std::vector<long long>> ModelQuadrant(long long rx, long long ry) {
  const bool wide = rx >= ry;
  const long long R = wide ? rx : ry;
  const long long S = wide ? ry : rx;
  std::map<long long, std::vector<long long>> points;
  auto visit = [&](long long major, long long minor) {
    if (wide) {
      points[minor].push_back(major);
    } else {
      points[major].push_back(minor);
    }
  };
  const long long m = R * R / S;
  long long a = S;
  long long carry0 = 0;
  if (a >= m) {
    a -= m;
    carry0 = 1;
  }
  long long minor = carry0;
  long long major = R >= 2 ? R : 0;
  long long T = R >= 2 ? 3 - 4 * R + 4 * carry0 : 1 + 4 * carry0;
  long long U = R >= 2 ? 5 - 2 * R + 4 * carry0 : 3 + 4 * carry0;
  if (wide) visit(R, 0);
  visit(major, minor);
  while (major >= 0) {
    long long a2 = a + S;
    long long carry = 0;
    if (a2 >= m) {
      a2 -= m;
      carry = 1;
    }
    const long long minor2 = minor + carry;
    if (U < 0) {
      T += 4 * minor2;
      U += 4 * minor2 + 2;
      a = a2;
      minor = minor2;
    } else {
      --major;
      if (T < 0) {
        T += 4 * (minor2 - major) + 2;
        U += 4 * (minor2 - major) + 2;
        a = a2;
        minor = minor2;
      } else {
        T += 6 - 4 * (major + 1);
        U -= 4 * major;
      }
    }
    if (major >= 0) visit(major, minor);
  }
  return points;
}

TEST(GraphicsRingTest, EllipseMatchesTheStepByStepWalk) {
  const int cases[][3] = {{10, 5, 1}, {5, 10, 1}, {37, 4, 3}, {4, 37, 2}, {60, 1, 1}, {1, 60, 1},
                          {90, 7, 6}, {7, 90, 0}, {25, 24, -2}, {300, 2, 1}, {2, 3, 1}, {3, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " x " << c[1] << " t " << c[2]);
    const int cx = 500;
    const int cy = 400;
    RingSpanTable table;
    ASSERT_EQ(ComputeOvalRingSpansInRows(cx, cy, c[0], c[1], c[2], 0, 800, &table), 0);
    // Expected words per row from the model: outer from the largest x,
    // inner from the smallest x (wide) or the largest (tall).
    std::map<long long, RowExpect> rows;
    const bool wide = c[0] >= c[1];
    for (int pass = 0; pass < 2; ++pass) {
      const long long rx = pass == 0 ? RingOuterRadius(c[0], c[2]) : RingInnerRadius(c[0], c[2]);
      const long long ry = pass == 0 ? RingOuterRadius(c[1], c[2]) : RingInnerRadius(c[1], c[2]);
      for (const auto& [y, xs] : ModelQuadrant(rx, ry)) {
        long long x = *std::max_element(xs.begin(), xs.end());
        if (pass == 1 && wide) x = *std::min_element(xs.begin(), xs.end());
        for (long long row : {cy + y, cy - y}) {
          RowExpect& r = rows.try_emplace(row, RowExpect{static_cast<int>(row), 0, 0, 0, 0, 0}).first->second;
          if (pass == 0) {
            r.outerLeft = (r.flags & 1) ? std::min<int>(r.outerLeft, cx - x) : cx - x;
            r.outerRight = (r.flags & 1) ? std::max<int>(r.outerRight, cx + x) : cx + x;
            r.flags |= kOuter;
          } else {
            r.innerLeft = (r.flags & 4) ? std::max<int>(r.innerLeft, cx - x) : cx - x;
            r.innerRight = (r.flags & 4) ? std::min<int>(r.innerRight, cx + x) : cx + x;
            r.flags |= 0xC;
          }
        }
      }
    }
    std::vector<RowExpect> expected;
    for (const auto& [y, r] : rows) expected.push_back(r);
    ExpectTable(table, expected);
  }
}

TEST(GraphicsRingTest, HugeRadiiAreQuick) {
  // 40000 x 3 walks about 40000 points; the table keeps 16-bit x words.
  RingSpanTable table;
  ASSERT_EQ(ComputeOvalRingSpansInRows(0, 20, 40000, 3, 1, 0, 40, &table), 0);
  EXPECT_EQ(table.rows[20].outerRight, static_cast<std::int16_t>(40000));
  EXPECT_EQ(table.rows[20].outerLeft, static_cast<std::int16_t>(-40000));
  EXPECT_NE(table.rows[23].flags, 0);
  EXPECT_EQ(table.rows[24].flags, 0);
  // A huge circle around rows of the table stops once the walk has passed
  // them all.
  ASSERT_EQ(ComputeCircleRingSpansInRows(100, 20, 2000000000, 1, 0, 40, &table), 0);
  for (int y = 0; y < 40; ++y) EXPECT_EQ(table.rows[static_cast<std::size_t>(y)].flags, kAll) << y;
  EXPECT_EQ(table.rows[20].outerRight, static_cast<std::int16_t>(2000000100LL));
  EXPECT_EQ(table.rows[20].outerLeft, static_cast<std::int16_t>(-1999999900LL));
  // Radii whose walk terms would overflow are refused.
  EXPECT_EQ(ComputeOvalRingSpansInRows(0, 20, 2000000000, 1500000000, 1, 0, 40, &table), -1);
}

TEST(GraphicsRingTest, EllipseRefusesAnEmptyBoundary) {
  RingSpanTable table;
  EXPECT_EQ(ComputeOvalRingSpansInRows(30, 30, 1, 5, 4, 0, 64, &table), -1);
  for (const RingSpanRow& row : table.rows) EXPECT_EQ(row.flags, 0);
  EXPECT_EQ(ComputeOvalRingSpansInRows(30, 30, 0, 5, 1, 0, 64, &table), -1);
  EXPECT_EQ(ComputeOvalRingSpansInRows(30, 30, 5, -3, 1, 0, 64, &table), -1);
}

TEST(GraphicsRingTest, OnlyRowsInsideTheDrawAreaAreWritten) {
  RingSpanTable table;
  ASSERT_EQ(ComputeCircleRingSpansInRows(50, 50, 3, 1, 48, 52, &table), 0);
  ASSERT_EQ(table.rows.size(), 52u);
  ExpectTable(table, {
                         {48, 48, 52, 48, 52, kAll},
                         {49, 47, 53, 47, 53, kAll},
                         {50, 47, 53, 47, 53, kAll},
                         {51, 47, 53, 47, 53, kAll},
                     });
  // A centre far outside and a reused table: the old rows are cleared.
  ASSERT_EQ(ComputeOvalRingSpansInRows(30, -100, 10, 5, 1, 0, 52, &table), 0);
  ExpectTable(table, {});
}

TEST(GraphicsRingTest, WideCoordinatesKeepSixteenBits) {
  // x words are truncated to 16 bits, not clipped; rows beyond the ellipse
  // stay untouched.
  RingSpanTable table;
  ASSERT_EQ(ComputeOvalRingSpansInRows(31000, 20, 3000, 3, 1, 0, 40, &table), 0);
  EXPECT_EQ(table.rows[20].flags & kOuter, kOuter);
  EXPECT_EQ(table.rows[20].outerLeft, 28000);
  EXPECT_EQ(table.rows[20].outerRight, static_cast<std::int16_t>(34000));
  EXPECT_EQ(table.rows[20].outerRight, 34000 - 65536);
  EXPECT_EQ(table.rows[24].flags, 0);
}

}  // namespace
