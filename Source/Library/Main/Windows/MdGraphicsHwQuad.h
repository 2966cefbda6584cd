// The quad arithmetic that the image draws of both hardware back ends share:
// a piece of a graph as the four corners of a quad (placed 1:1 or stretched,
// inset for a free four-corner draw, mapped onto the two halves of a
// quadrangle, or turned about a centre), the cut of an axis-aligned quad to
// the draw area, and the blend texture's coordinates at each corner. Only
// the numbers live here: the vertex layout the corners are written into,
// Direct3D 9's half-pixel offset, the texture binding and the choice of a
// triangle order on a degenerate quad stay with each back end, so that the
// two can differ where their devices do and no further.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>

#include "MdGraphics.h"

namespace MdLib {

// One corner of a quad on its way into a batch: screen position, texture
// coordinates and blend-texture coordinates.
struct QuadCornerHw {
  float x, y, u, v, bu, bv;
};

// Triangle-list orders of a quad's corners (TL 0, TR 1, BL 2, BR 3).
inline constexpr int QUAD_ORDER_STANDARD_HW[6] = {0, 1, 2, 3, 2, 1};
inline constexpr int QUAD_ORDER_FLIPPED_HW[6] = {0, 2, 1, 3, 1, 2};

// Piece `index` of a graph; null outside the graph's pieces.
const GraphTileDrawInfo* GraphPieceHw(const GraphRecord* graph, int index);

// The size of a piece's device texture; 1 where there is none, so that a
// division by it stays finite.
float PieceTextureWidthHw(const GraphTileDrawInfo* piece);
float PieceTextureHeightHw(const GraphTileDrawInfo* piece);

// The piece of the blend graph that goes with piece `index` of the graph:
// the same index when both have as many pieces, else the first.
int BlendPieceIndexHw(const GraphRecord* graph, const GraphRecord* blendGraph, int index);

// Where the blend texture is read for one piece of a draw: the blend
// piece's corner in the graph, and whether the coordinates follow the screen
// (else the graph).
struct BlendSourceHw {
  float left = 0.0f, top = 0.0f;
  bool screen = false;
};

// The blend offsets in pixels and the blend texture's inverse size.
struct BlendScaleHw {
  float offsetX, offsetY;
  float invWidth, invHeight;
};

// Blend coordinates of a point given on the screen and inside the graph.
void BlendCoordsHw(const BlendSourceHw& source, const BlendScaleHw& scale, float screenX, float screenY, float graphX,
                   float graphY, float* bu, float* bv);

// Blend coordinates for the corners of a quad whose graph-space corners are
// graphXY.
void SetQuadBlendCoordsHw(const BlendSourceHw& source, const BlendScaleHw& scale, QuadCornerHw c[4],
                          const float graphXY[4][2]);

// A piece's corners in graph space.
void PieceGraphCornersHw(const GraphTileDrawInfo& piece, float out[4][2]);

// The four corners of a piece's rectangle placed at (originX + x * scaleX,
// originY + y * scaleY), with the piece's texture range; no blend
// coordinates yet.
void AxisQuadHw(const GraphTileDrawInfo& piece, float originX, float originY, float scaleX, float scaleY,
                QuadCornerHw c[4]);

// An axis-aligned quad cut to area (left, top, right, bottom): a corner
// moved by d pixels moves its texture coordinate by d over the texture size
// times the scale, and its blend coordinate by d times the blend texture's
// inverse size, so every texel that stays visible stays where it was.
void ClipAxisQuadHw(QuadCornerHw c[4], const float area[4], float scaleX, float scaleY, float textureWidth,
                    float textureHeight, float blendInvWidth, float blendInvHeight);

// The rectangle lies inside the front end's draw area. Wide, so that a
// position near the integer limits plus a size cannot overflow.
bool InsideDrawAreaHw(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

// The four corners (TL, TR, BL, BR) form a parallelogram within a pixel:
// such a quad needs no grid to bend its texture evenly.
bool IsParallelogramHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);

// A free four-corner quad of one piece: the corners as given, the piece's
// texture range pulled a sixteenth of a texel in from every side so that the
// filter stays off the neighbouring texels.
void InsetQuadHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 const GraphTileDrawInfo& piece, QuadCornerHw c[4]);

// A piece of a graph of width x height drawn onto the quadrangle (x1, y1)
// .. (x4, y4) split on its diagonal: a corner on or above the graph's
// bottom-left to top-right line follows the affine map of the first three
// corners, the others that of the last three; `offset` is subtracted from
// the first and last corner's position (Direct3D 9's half pixel). The
// piece's graph-space corners go to graphXY for the blend coordinates.
void DiagonalPieceQuadHw(const GraphTileDrawInfo& piece, float x1, float y1, float x2, float y2, float x3, float y3,
                         float x4, float y4, float width, float height, float offset, QuadCornerHw c[4],
                         float graphXY[4][2]);

// The cross product of the quad's first edge (corner 0 to 1) and its left
// edge (corner 0 to 2): positive when the quad keeps the standard winding.
float QuadCrossHw(const QuadCornerHw c[4]);

// A turn about a centre: the graph's centre (halfW, halfH) goes to (centerX,
// centerY), scaled (negative: mirrored) and turned by the angle whose sine
// and cosine are given.
struct RotationFrameHw {
  float centerX, centerY;
  float halfW, halfH;
  float scaleX, scaleY;
  float sine, cosine;
};

void RotatePointHw(const RotationFrameHw& f, float gx, float gy, float* x, float* y);

// The turned corners of a piece with its texture range; `mirrored` takes
// only the first two corners through the turn and the other two as their
// mirror images through the centre, so that a single piece stays a
// parallelogram to the last bit. The graph-space corners go to graphXY.
void RotatedPieceQuadHw(const GraphTileDrawInfo& piece, const RotationFrameHw& f, bool mirrored, QuadCornerHw c[4],
                        float graphXY[4][2]);

}  // namespace MdLib
