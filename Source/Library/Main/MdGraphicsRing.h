// Ring span tables: the rows a circle or ellipse outline of some thickness
// covers, built from integer midpoint walks of its outer and inner boundary.
// The software ring draws and the hardware ring builders both turn the table
// into spans, so the pixel shape of every thick ring is decided here, once.
//
// A row holds the outer boundary's left and right x and the inner boundary's
// left and right x; it draws as one span, or as two spans with the hole
// between them (GetRingRowSpans). Only rows inside the draw area are written.
#pragma once

#include <cstdint>
#include <vector>

namespace MdLib {

// One scan line. Every word is written under its own rule: the first write
// stores the value and sets the word's flag bit, later writes keep the
// smallest (outerLeft, innerRight) or the largest (outerRight, innerLeft).
// x values are kept unclipped, truncated to 16 bits.
struct RingSpanRow {
  std::int16_t outerLeft;
  std::int16_t outerRight;
  std::int16_t innerLeft;
  std::int16_t innerRight;
  std::int16_t flags;  // RING_SPAN_* bits of the words written
};

constexpr std::int16_t RING_SPAN_OUTER_LEFT = 0x1;
constexpr std::int16_t RING_SPAN_OUTER_RIGHT = 0x2;
constexpr std::int16_t RING_SPAN_INNER_LEFT = 0x4;
constexpr std::int16_t RING_SPAN_INNER_RIGHT = 0x8;

// The flat table, indexed by y from 0; reused between builds. A build grows
// it to the bottom of the rows it may write and zero-fills it first.
struct RingSpanTable {
  std::vector<RingSpanRow> rows;
};

// Outer and inner radius of a ring of radius r and thickness t: outer
// r + t / 2; inner r - t / 2, plus 1 unless t is positive and odd.
int RingOuterRadius(int r, int t);
int RingInnerRadius(int r, int t);

// Builds the table of a circle ring for rows top <= y < bottom. 0.
int ComputeCircleRingSpansInRows(int cx, int cy, int r, int t, int top, int bottom,
                                 RingSpanTable* table);
// Builds the table of an ellipse ring for rows top <= y < bottom. 0, or -1
// (the table left empty) when an outer or inner radius is 0 or below, or
// above 2^30.
int ComputeOvalRingSpansInRows(int cx, int cy, int rx, int ry, int t, int top, int bottom,
                               RingSpanTable* table);

// The same for the rows of the current draw area (DrawSettings).
int ComputeCircleRingSpans(int cx, int cy, int r, int t, RingSpanTable* table);
int ComputeOvalRingSpans(int cx, int cy, int rx, int ry, int t, RingSpanTable* table);

// The inclusive spans a row draws, as (left, right) pairs in spans[0..3]:
// two ([outer left, inner left] and [inner right, outer right]) when an
// inner word is set and inner left < inner right, otherwise one ([outer
// left, outer right]); none when the outer boundary never reached the row.
// Inverted spans (left > right, from degenerate radii) are left out. Returns
// the number of spans written.
int GetRingRowSpans(const RingSpanRow& row, int spans[4]);

}  // namespace MdLib
