// The quad arithmetic of the hardware back ends' image draws (see the header).
#include "MdGraphicsHwQuad.h"

#include <algorithm>
#include <cmath>

#include "MdGraphicsState.h"

namespace MdLib {

namespace {

// Moves a coordinate into [low, high]; the distance moved.
float ClampMove(float* coordinate, float low, float high) {
  // std::max first lifts the coordinate to low, then std::min caps it at high, so when low exceeds
  // high the result is high.
  const float moved = std::min(std::max(*coordinate, low), high);
  // The distance is signed: 5 in [10, 100] becomes 10 and returns +5, while 120 becomes 100 and
  // returns -20, so callers can shift the texture and blend coordinates the same way.
  const float d = moved - *coordinate;
  *coordinate = moved;
  return d;
}

}  // namespace

// A negative index, an index at or past tileInfoCount, or a null graph gives null, so
// GraphTilePieces is indexed only inside the graph's pieces.
const GraphTileDrawInfo* GraphPieceHw(const GraphRecord* graph, int index) {
  return graph != nullptr && index >= 0 && index < graph->tileInfoCount ? &GraphTilePieces(graph)[index] : nullptr;
}

float PieceTextureWidthHw(const GraphTileDrawInfo* piece) {
  // A null piece, a piece without a tile, or a width of 0 or less all give 1.
  return piece != nullptr && piece->tile != nullptr && piece->tile->textureWidth > 0
             ? static_cast<float>(piece->tile->textureWidth)
             : 1.0f;
}

float PieceTextureHeightHw(const GraphTileDrawInfo* piece) {
  return piece != nullptr && piece->tile != nullptr && piece->tile->textureHeight > 0
             ? static_cast<float>(piece->tile->textureHeight)
             : 1.0f;
}

int BlendPieceIndexHw(const GraphRecord* graph, const GraphRecord* blendGraph, int index) {
  // A null graph on either side also gives 0: a graph of 4 pieces with a blend graph of 1 reads
  // blend piece 0 for every piece.
  return blendGraph != nullptr && graph != nullptr && blendGraph->tileInfoCount == graph->tileInfoCount ? index : 0;
}

void BlendCoordsHw(const BlendSourceHw& source, const BlendScaleHw& scale, float screenX, float screenY, float graphX,
                   float graphY, float* bu, float* bv) {
  // In screen mode the offset is subtracted, and in graph mode it is added. For example, screenX
  // 110, left 10, offsetX 4 and invWidth 1/64 give (110 - 10 - 4) / 64 = 1.5.
  if (source.screen) {
    *bu = (screenX - source.left - scale.offsetX) * scale.invWidth;
    *bv = (screenY - source.top - scale.offsetY) * scale.invHeight;
  } else {
    *bu = (graphX - source.left + scale.offsetX) * scale.invWidth;
    *bv = (graphY - source.top + scale.offsetY) * scale.invHeight;
  }
}

void SetQuadBlendCoordsHw(const BlendSourceHw& source, const BlendScaleHw& scale, QuadCornerHw c[4],
                          const float graphXY[4][2]) {
  // The screen position is read from c[i].x and c[i].y, so the positions must be final first;
  // ClipAxisQuadHw then shifts bu and bv by its own moves, so this comes before the cut.
  for (int i = 0; i < 4; ++i) {
    BlendCoordsHw(source, scale, c[i].x, c[i].y, graphXY[i][0], graphXY[i][1], &c[i].bu, &c[i].bv);
  }
}

void PieceGraphCornersHw(const GraphTileDrawInfo& piece, float out[4][2]) {
  for (int i = 0; i < 4; ++i) {
    // Only the first two values of each corner are copied; values 2 and 3 are its texture
    // coordinates.
    out[i][0] = piece.corners[i][0];
    out[i][1] = piece.corners[i][1];
  }
}

void AxisQuadHw(const GraphTileDrawInfo& piece, float originX, float originY, float scaleX, float scaleY,
                QuadCornerHw c[4]) {
  // Only corner 0 (left, top), corner 1 (right) and corner 2 (bottom) are read, and corner 3 is
  // rebuilt from them. For example, origin (100, 50), scale 2 and a piece spanning x 0..32 give
  // left 100 and right 164.
  const float left = originX + piece.corners[0][0] * scaleX;
  const float right = originX + piece.corners[1][0] * scaleX;
  const float top = originY + piece.corners[0][1] * scaleY;
  const float bottom = originY + piece.corners[2][1] * scaleY;
  const float u0 = piece.corners[0][2], u1 = piece.corners[1][2];
  const float v0 = piece.corners[0][3], v1 = piece.corners[2][3];
  // Blend coordinates start at 0 until SetQuadBlendCoordsHw fills them.
  c[0] = QuadCornerHw{left, top, u0, v0, 0, 0};
  c[1] = QuadCornerHw{right, top, u1, v0, 0, 0};
  c[2] = QuadCornerHw{left, bottom, u0, v1, 0, 0};
  c[3] = QuadCornerHw{right, bottom, u1, v1, 0, 0};
}

void ClipAxisQuadHw(QuadCornerHw c[4], const float area[4], float scaleX, float scaleY, float textureWidth,
                    float textureHeight, float blendInvWidth, float blendInvHeight) {
  // Each corner is clamped on its own. For example, with textureWidth 256 and scaleX 2, a corner
  // pushed 8 pixels right gains u += 8 / 512 = 0.015625.
  for (int i = 0; i < 4; ++i) {
    const float dx = ClampMove(&c[i].x, area[0], area[2]);
    const float dy = ClampMove(&c[i].y, area[1], area[3]);
    c[i].u += dx / (textureWidth * scaleX);
    c[i].v += dy / (textureHeight * scaleY);
    c[i].bu += dx * blendInvWidth;
    c[i].bv += dy * blendInvHeight;
  }
}

bool InsideDrawAreaHw(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  const DrawArea& a = DrawSettings.drawArea;
  return left >= a.left && top >= a.top && right <= a.right && bottom <= a.bottom;
}

bool IsParallelogramHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  // Opposite edges must agree within 1 pixel on each axis. For example, TL (0,0), TR (10,0), BL
  // (0,10) and BR (10.5,10) differ by 0.5 on the bottom edge, which passes.
  return std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
         std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
}

void InsetQuadHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 const GraphTileDrawInfo& piece, QuadCornerHw c[4]) {
  // The inset is 1/16 of a texel in texture units: a 256-wide texture gives 0.000244, added to u0
  // and taken from u1.
  const float insetU = 0.0625f / PieceTextureWidthHw(&piece);
  const float insetV = 0.0625f / PieceTextureHeightHw(&piece);
  const float u0 = piece.corners[0][2] + insetU, u1 = piece.corners[1][2] - insetU;
  const float v0 = piece.corners[0][3] + insetV, v1 = piece.corners[2][3] - insetV;
  c[0] = QuadCornerHw{x1, y1, u0, v0, 0, 0};
  c[1] = QuadCornerHw{x2, y2, u1, v0, 0, 0};
  c[2] = QuadCornerHw{x3, y3, u0, v1, 0, 0};
  c[3] = QuadCornerHw{x4, y4, u1, v1, 0, 0};
}

void DiagonalPieceQuadHw(const GraphTileDrawInfo& piece, float x1, float y1, float x2, float y2, float x3, float y3,
                         float x4, float y4, float width, float height, float offset, QuadCornerHw c[4],
                         float graphXY[4][2]) {
  for (int k = 0; k < 4; ++k) {
    const float tx = piece.corners[k][0], ty = piece.corners[k][1];
    graphXY[k][0] = tx;
    graphXY[k][1] = ty;
    // The first map sends graph (0,0), (width,0) and (0,height) to corners 1, 2 and 3. The second,
    // anchored at corner 4, sends (0,height) to x4 - (x4 - x3) = x3 and (width,0) to x2, so both
    // maps agree along the shared diagonal. Both anchors subtract offset, so every corner ends up
    // shifted by it. For example, (width, 0) above the diagonal lands at x2 - offset.
    if (piece.aboveDiagonal[k] != 0) {
      c[k].x = x1 - offset + tx * (x2 - x1) / width + ty * (x3 - x1) / height;
      c[k].y = y1 - offset + tx * (y2 - y1) / width + ty * (y3 - y1) / height;
    } else {
      c[k].x = x4 - offset + (tx - width) * (x4 - x3) / width + (ty - height) * (x4 - x2) / height;
      c[k].y = y4 - offset + (tx - width) * (y4 - y3) / width + (ty - height) * (y4 - y2) / height;
    }
    c[k].u = piece.corners[k][2];
    c[k].v = piece.corners[k][3];
    c[k].bu = c[k].bv = 0.0f;
  }
}

float QuadCrossHw(const QuadCornerHw c[4]) {
  // For example, c0 (0,0), c1 (10,0) and c2 (0,10) give 10 x 10 - 0 x 0 = 100.
  return (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
}

void RotatePointHw(const RotationFrameHw& f, float gx, float gy, float* x, float* y) {
  // The point is taken relative to the graph's centre, scaled, turned, then placed at the centre.
  // For example, halfW 16, gx 32, gy = halfH, scale 1, sine 1 and cosine 0 give (centerX, centerY
  // + 16).
  const float px = (gx - f.halfW) * f.scaleX;
  const float py = (gy - f.halfH) * f.scaleY;
  *x = px * f.cosine - py * f.sine + f.centerX;
  *y = py * f.cosine + px * f.sine + f.centerY;
}

void RotatedPieceQuadHw(const GraphTileDrawInfo& piece, const RotationFrameHw& f, bool mirrored, QuadCornerHw c[4],
                        float graphXY[4][2]) {
  // As in AxisQuadHw, corner 3's texture range comes from corners 1 and 2.
  const float u0 = piece.corners[0][2], u1 = piece.corners[1][2];
  const float v0 = piece.corners[0][3], v1 = piece.corners[2][3];
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
  PieceGraphCornersHw(piece, graphXY);
  if (mirrored) {
    RotatePointHw(f, graphXY[0][0], graphXY[0][1], &c[0].x, &c[0].y);
    RotatePointHw(f, graphXY[1][0], graphXY[1][1], &c[1].x, &c[1].y);
    // For example, with centre (100, 100), a corner 0 at (80, 90) makes corner 3 (120, 110).
    c[3].x = 2.0f * f.centerX - c[0].x;
    c[3].y = 2.0f * f.centerY - c[0].y;
    c[2].x = 2.0f * f.centerX - c[1].x;
    c[2].y = 2.0f * f.centerY - c[1].y;
  } else {
    for (int k = 0; k < 4; ++k) RotatePointHw(f, graphXY[k][0], graphXY[k][1], &c[k].x, &c[k].y);
  }
  // Blend coordinates stay 0 here; the caller fills them from graphXY.
  for (int k = 0; k < 4; ++k) {
    c[k].u = uv[k][0];
    c[k].v = uv[k][1];
    c[k].bu = c[k].bv = 0.0f;
  }
}

}  // namespace MdLib
