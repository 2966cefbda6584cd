// The software renderer's drawing entry points: every function that draws
// into a MEMIMG (image blits, triangles, primitives, rotated images). Each
// group keeps its declarations in its own block below; the per-pixel
// arithmetic they share lives in MdMemImgPixelMath.h.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdMemImg.h"

namespace MdLib {

// ==== Image blits (MdMemImgDrawBlit.cpp) ===================================
//
// Both blits read SoftDrawState (clipRect, blendMode, blendParam, bright and
// the lookup tables) at the moment of the call and write only the
// destination's pixels. Source and destination must be of the same colour
// type (0: R5G6B5, 1: 32-bit); a palette destination or one with alpha is
// refused. Blend modes 0, 1, 2, 3, 4, 10 and 11 draw; every other mode draws
// nothing. `trans` turns the source's colour key (or, for alpha sources, the
// alpha-0 skip) on; it has no effect when the source has no colour key.
// `blendGraphImage` (one byte per pixel, aligned with the source) weights
// each pixel; a draw whose blend-graph image does not cover the source draws
// nothing.

// Draws the whole source 1:1 with its top-left pixel at (x, y) of dst.
void SoftDrawImage(MEMIMG* dst, const MEMIMG* src, int x, int y, int trans,
                   const MEMIMG* blendGraphImage);

// Draws the whole source stretched into destRect (right and bottom
// exclusive); right left of left mirrors left-to-right, bottom above top
// upside down. An unscaled, unmirrored draw is SoftDrawImage's.
void SoftDrawScaledImage(MEMIMG* dst, const MEMIMG* src, const BaseImageRect* destRect, int trans,
                         const MEMIMG* blendGraphImage);

// ==== end of image blits ====================================================

// ==== Triangles (MdMemImgDrawTriangle.cpp) ==================================
//
// One vertex of a triangle: (x, y) a target pixel, (u, v) a source texel
// position (texel corners: u = source width is one past the last column).
struct SoftTriVertex {
  std::int32_t x;
  std::int32_t y;
  std::int32_t u;
  std::int32_t v;
};

// Draws one triangle into target, textured from source or, with a null
// source, filled with `color` (a pixel of the target's format; ignored when a
// source is given). Reads SoftDrawState (clipRect, blendMode, blendParam,
// bright, the lookup tables) at the moment of the call and writes only target
// pixels inside clipRect. Rows from the top vertex's row down to the row
// above the bottom vertex's row are drawn; each row covers the columns from
// the left edge's crossing to the right edge's, both inclusive. Source and
// target share the colour type (0: R5G6B5, 1: 32-bit); a palette target or
// one with alpha, a zero-area triangle, and blend modes other than 0, 1, 2,
// 3, 4, 10 and 11 draw nothing. `trans` turns the source's colour key (for
// alpha sources the alpha-0 skip) on; it has no effect when the source has no
// colour key. `blendImage` (one byte per pixel, read at the texel position)
// weights each pixel; one that does not cover the source is not used. A flat
// triangle ignores trans and blendImage.
void SoftDrawTriangle(MEMIMG* target, const MEMIMG* source, const SoftTriVertex vertices[3],
                      int trans, const MEMIMG* blendImage, std::uint32_t color);

// Truncates toward zero; a NaN or a value whose truncation lies outside the
// signed 32-bit range gives INT32_MIN (0x80000000).
int TruncateDoubleToInt(double x);

// ==== end of triangles ======================================================

// ==== Boxes, lines, circles, ovals, rotated and four-corner images ==========
// (MdMemImgDrawPrimitive.cpp, MdMemImgDrawRotate.cpp)
//
// Each reads SoftDrawState (clipRect, blendMode, blendParam, bright and the
// lookup tables) once at the start of the call and writes only destination
// pixels inside clipRect (and inside the destination). Destinations of colour
// type 0 (R5G6B5) and 1 (32-bit) are drawn; one with a palette or an alpha
// channel, or of another colour type, is left untouched. Blend modes 0, 1, 2,
// 3, 4, 10 and 11 draw; mode 1 at parameter 0 and modes 2 and 3 at parameter
// 0 draw nothing (a palette source still runs mode 3 at 0 in the rotated
// blit); every other mode draws nothing.

// The solid-colour primitives take `color` as a pixel of the destination's
// format (R5G6B5 in the low 16 bits, or 0xXXRRGGBB); bright scales it once.

// Fills rect (left, top, right, bottom; either order per axis, the larger
// edge exclusive), or the whole image when rect is null.
void SoftFillBox(MEMIMG* dst, const BaseImageRect* rect, std::uint32_t color);

// A line one pixel wide from (x1, y1) up to, not including, (x2, y2); each of
// its pixels is combined once.
void SoftDrawLine(MEMIMG* dst, int x1, int y1, int x2, int y2, std::uint32_t color);

// One record of a line list: 24 bytes, packed one after the other.
struct SoftLineRecord {
  std::int32_t x1;
  std::int32_t y1;
  std::int32_t x2;
  std::int32_t y2;
  std::uint32_t color;
  std::int32_t userData;  // the caller's own; not read
};
static_assert(sizeof(SoftLineRecord) == 24, "line records are six 32-bit words");

// SoftDrawLine for each record in order; a count of 0 or less draws nothing.
// A pixel that several lines cover is combined once per line.
void SoftDrawLineList(MEMIMG* dst, const SoftLineRecord* lines, int count);

// A circle of radius r about (cx, cy): an outline one pixel wide, or with
// fill non-zero a disc whose every pixel is combined exactly once. adjustX /
// adjustY non-zero move the right / lower half one pixel toward the centre
// (the figure becomes 2r pixels wide / high).
void SoftDrawCircle(MEMIMG* dst, int cx, int cy, int r, std::uint32_t color, int fill, int adjustX,
                    int adjustY);

// An axis-aligned ellipse of radii |rx| and |ry| about (cx, cy), outline or
// filled (each filled pixel combined exactly once); adjustX / adjustY as for
// the circle. A radius of 0, or one above 46340 (its square would not
// fit 32 bits), draws nothing.
void SoftDrawOval(MEMIMG* dst, int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int adjustX,
                  int adjustY);

// Four destination points (whole pixels) receiving the source's top-left,
// top-right, bottom-left and bottom-right corners, in that order.
struct SoftQuadCorners {
  struct Point {
    std::int32_t x;
    std::int32_t y;
  } point[4];
};
static_assert(sizeof(SoftQuadCorners) == 32, "four corner points of two 32-bit words");

// Draws the whole source onto the four-corner figure as two triangles
// (SoftDrawTriangle): corners 1, 2, 3, then corners 2, 3, 4, sharing the
// diagonal from the source's top-right to its bottom-left corner. Nothing is
// drawn when the figure's box, widened by 2 pixels left and up and 4 right and
// down, misses clipRect.
void SoftDrawQuadImage(MEMIMG* dst, const MEMIMG* src, const SoftQuadCorners* corners, int trans,
                       const MEMIMG* blendGraph);

// Draws src turned by angle (radians; positive turns clockwise on a y-down
// screen) about (centreX, centreY), scaled by scaleX and scaleY along the
// source's axes; mirrorX / mirrorY mirror it (drawn through
// SoftDrawQuadImage). Source and destination must share the colour type.
// blendGraph, when given, is one byte per pixel read at the texel's row and
// column; one that does not cover the source is not used. Refused (nothing
// drawn): an empty source, a scale of 0 or one that is not finite, a
// non-finite angle, and, unmirrored, a source taller than the row tables.
void SoftDrawRotatedImage(MEMIMG* dst, const MEMIMG* src, int centreX, int centreY, float angle, float scaleX,
                          float scaleY, int trans, int mirrorX, int mirrorY, const MEMIMG* blendGraph);

// Row addresses of the source and of the blend graph, rebuilt by every
// unmirrored rotated draw; they bound the rotated blit's images to this many
// rows.
constexpr int SOFT_ROTATE_ROW_TABLE_SIZE = 4096;
extern std::uint8_t* SoftSrcRowTable[SOFT_ROTATE_ROW_TABLE_SIZE];
extern std::uint8_t* SoftBlendRowTable[SOFT_ROTATE_ROW_TABLE_SIZE];

// ==== end of boxes, lines, circles, ovals and rotated images ================

}  // namespace MdLib
