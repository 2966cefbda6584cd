// Inside of SoftDrawTriangle, shared by its two source files: the per-call
// record that the set-up fills, the row walk that every span variant runs,
// and the entry of the textured span variants.
//
// Positions are 14.18 fixed point (value * 2^18 in a signed 32-bit integer).
// The column or row of a position is its value shifted right by 18, that is
// rounded toward minus infinity, so that shapes partly left of or above the
// image keep their place and their texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdMemImg.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgPixelMath.h"

namespace MdLib {
namespace SoftTriangleDetail {

constexpr int kFixedShift = 18;

inline std::int32_t FixedToCell(std::int32_t value) { return value >> kFixedShift; }

// One straight piece of a left or right edge.
struct EdgeSegment {
  std::int32_t startX;   // 14.18
  std::int32_t startY;   // 14.18
  std::int32_t step;     // 14.18 added to X per row
  std::int32_t rows;     // at least 1
};

// An edge of one or two segments (upper first).
struct Edge {
  EdgeSegment segment[2];
  int count;
};

// Kinds of textured source.
enum class SourceKind {
  kPalette,     // 8-bit indices into a palette in the target's format
  kDirect,      // the target's format, no alpha
  kDirectAlpha  // the target's format with alpha (4 bytes per texel for both)
};

// Everything one call needs, fixed before the first row.
struct TriContext {
  std::uint8_t* targetPixels;
  std::ptrdiff_t targetPitch;
  // Clip rectangle, inside the target; right and bottom exclusive.
  std::int32_t clipLeft, clipTop, clipRight, clipBottom;

  Edge left;
  Edge right;

  // Texture mapping: the reference vertex (column, row and texel position)
  // and the four gradients, all 14.18.
  std::int32_t refColumn, refRow;
  std::int32_t refU, refV;
  std::int32_t dudx, dvdx, dudy, dvdy;

  // Source.
  const std::uint8_t* sourcePixels;
  std::ptrdiff_t sourcePitch;
  std::uint32_t sourceWidthFixed;    // u limit (exclusive), capped at 2^32 - 1
  std::uint32_t sourceHeightFixed;   // v limit (exclusive), capped at 2^32 - 1
  const void* palette;
  std::uint32_t colorKey;

  // Blend image (null when none is used) and its weight table.
  const std::uint8_t* blendPixels;
  std::ptrdiff_t blendPitch;
  const std::uint8_t* blendGraph;

  SoftBlendParams blend;   // p and the table rows of p and of bright
  std::uint32_t color;     // prepared flat colour

  // Whether a span whose texels run along one source row, one texel per
  // pixel, may go to the blits' vector spans (the tables are built and the
  // target shares no bytes with the source or the blend image), and what
  // those read of the call.
  bool vectorSpans;
  SoftVectorSpanParams vectorParams;
};

// The row walk: from the top vertex's row down to the row above the bottom
// vertex's row, one span per row from the column of the left edge's crossing
// to the column of the right edge's crossing, both inclusive. Rows and
// columns outside the clip rectangle are walked but not drawn. Span is called
// as span(dst, count, x, y) for every row with something to draw, dst the
// address of pixel (x, y).
template <int PixelBytes, class Span>
inline void WalkTriangle(const TriContext& c, Span&& span) {
  int leftIndex = 0;
  int rightIndex = 0;
  std::uint32_t leftX = static_cast<std::uint32_t>(c.left.segment[0].startX);
  std::uint32_t rightX = static_cast<std::uint32_t>(c.right.segment[0].startX);
  std::uint32_t leftStep = static_cast<std::uint32_t>(c.left.segment[0].step);
  std::uint32_t rightStep = static_cast<std::uint32_t>(c.right.segment[0].step);
  std::int32_t leftRows = c.left.segment[0].rows;
  std::int32_t rightRows = c.right.segment[0].rows;

  std::int32_t y = FixedToCell(c.left.segment[0].startY);
  std::int32_t xL = FixedToCell(static_cast<std::int32_t>(leftX));
  std::int32_t count = FixedToCell(static_cast<std::int32_t>(rightX)) - xL;

  for (;;) {
    std::int32_t x = xL;
    std::int32_t n = count;
    if (x < c.clipLeft) {
      n -= c.clipLeft - x;
      x = c.clipLeft;
    }
    n += 1;  // both end columns are inclusive
    if (y >= c.clipTop && y < c.clipBottom && x < c.clipRight && n > 0) {
      if (n > c.clipRight - x) n = c.clipRight - x;
      std::uint8_t* dst = c.targetPixels + static_cast<std::ptrdiff_t>(y) * c.targetPitch +
                          static_cast<std::ptrdiff_t>(x) * PixelBytes;
      span(dst, n, x, y);
    }

    rightX += rightStep;
    leftX += leftStep;
    xL = FixedToCell(static_cast<std::int32_t>(leftX));
    count = FixedToCell(static_cast<std::int32_t>(rightX)) - xL;
    ++y;
    --leftRows;
    --rightRows;

    if (leftRows == 0) {
      if (leftIndex + 1 >= c.left.count) return;
      ++leftIndex;
      const EdgeSegment& s = c.left.segment[leftIndex];
      leftStep = static_cast<std::uint32_t>(s.step);
      leftX = static_cast<std::uint32_t>(s.startX);
      xL = FixedToCell(s.startX);
      y = FixedToCell(s.startY);
      leftRows = s.rows;
      count = FixedToCell(static_cast<std::int32_t>(rightX)) - xL;
    }
    if (rightRows == 0) {
      if (rightIndex + 1 >= c.right.count) return;
      ++rightIndex;
      const EdgeSegment& s = c.right.segment[rightIndex];
      rightStep = static_cast<std::uint32_t>(s.step);
      rightX = static_cast<std::uint32_t>(s.startX);
      rightRows = s.rows;
      count = FixedToCell(static_cast<std::int32_t>(rightX)) - xL;
    }
  }
}

// Textured groups. Returns without drawing for a blend mode without spans.
// `mode` is 0, 1, 2, 3, 4, 10 or 11 (mode 1 at p = 255 already turned into 0).
void DrawTexturedTriangle16(const TriContext& c, SourceKind kind, int mode, bool graph, bool bright,
                            bool trans);
void DrawTexturedTriangle32(const TriContext& c, SourceKind kind, int mode, bool graph, bool bright,
                            bool trans);

}  // namespace SoftTriangleDetail
}  // namespace MdLib
