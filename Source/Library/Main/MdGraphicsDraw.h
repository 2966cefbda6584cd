// The drawing calls of the front end: graphs upright, stretched, cut out,
// mirrored, rotated, on four corners, as textured quad lists and tiled, and
// the untextured shapes. Every call runs one sequence: the empty-area check,
// the wait while the window is inactive, handle validation (a pending
// asynchronous load is completed first), the blend graph, the movie frame,
// the device's 2-D mode, and then the draw, bracketed by the masked draw
// while the mask screen is active and by the blend-mode-3 emulation on a
// device without subtraction. A texture graph goes to the back end; a
// memory-image graph to the software path, whatever back end runs.
//
// All return 0 on success or when nothing is drawn (an empty draw area) and
// -1 for an invalid graph handle. Coordinates are pixels of the draw target.
// Main thread only.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"

namespace MdLib {

struct GraphVertexQuadList;
struct ScreenVertex;

// ---- graphs upright ----

// -1 before library start-up.
int RenderGraph(int x, int y, int graph, int trans);
// The float position truncated toward zero on the software path.
int RenderGraphF(float x, float y, int graph, int trans);
// The image fills (x1, y1)-(x2, y2); x2 < x1 or y2 < y1 mirrors it.
int RenderGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans);
int RenderGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans);
// The graph's rectangle (srcX, srcY, width, height) with its top-left at
// (x, y); -1 for an empty rectangle. The draw area is what it was afterwards.
int RenderGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                    int turnY);
int RenderGraphPartF(float x, float y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                     int turnY);
int RenderGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                              int graph, int trans);
int RenderGraphFlipped(int x, int y, int graph, int trans, int turnX, int turnY);
int RenderGraphFlippedF(float x, float y, int graph, int trans, int turnX, int turnY);
// Draws with blendGraph selected (type 1, border and range) for this draw
// only. Always 0.
int RenderGraphWithBlendImage(int x, int y, int graph, int trans, int blendGraph, int border, int range);
// Draws the image through a temporary graph. Always 0.
int RenderBaseImageOnce(int x, int y, BASEIMAGE* image);

// The white boxes in mode 3 around a draw in mode 5 that stand in for
// subtraction on a device without it; both take the protected rectangle.
void BeginBlendMode3Emulation(const BaseImageRect& rect);
void EndBlendMode3Emulation(const BaseImageRect& rect);

// ---- rotated, four-corner, quad-list and tiled graphs ----

// Angles are radians, clockwise on screen; (x, y) is the graph's centre.
int RenderGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans, int turnX, int turnY);
int RenderGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans, int turnX,
                            int turnY);
// (cx, cy) inside the graph lands on (x, y); the result is the draw's.
int RenderGraphRotatedXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int graph,
                         int trans, int turnX, int turnY);
int RenderGraphRotatedXYFast(float x, float y, float cx, float cy, float scaleX, float scaleY, float angle,
                             int graph, int trans, int turnX, int turnY);
// Corners around the quadrangle: top-left, top-right, bottom-right, bottom-left.
int RenderGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                     int trans);
// The same with the device's integer-position flag.
int RenderGraphQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                        int trans, int intPosFlag);
// -1 before library start-up. A memory-image graph draws each quad as two
// textured triangles (u x width, v x height).
int RenderGraphVertexQuads(const GraphVertexQuadList* list);
// Fills (x1, y1)-(x2, y2) with copies of the graph scaled by scale and turned
// by angle on a grid through the rectangle's centre, shifted by the offset.
// Nothing is drawn (0) when a tile would be under a pixel.
int RenderGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                     int graph, int trans);

// ---- shapes ----
//
// Colours are MakeScreenColorCode values.

int RenderRectangle(int x1, int y1, int x2, int y2, std::uint32_t color, int fill);
int RenderFilledBox(int x1, int y1, int x2, int y2, std::uint32_t color);
int RenderBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t color);
// Thickness above 1 draws the line as a quadrangle (odd thickness along an
// axis as a box).
int RenderLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness);
int RenderThickLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness);
// Thickness 1: filled (fill non-zero) or a one-pixel outline; any other
// thickness a ring (-1 for a thickness of 0 or below). A negative radius
// draws nothing.
int RenderCircle(int cx, int cy, int radius, std::uint32_t color, int fill, int thickness);
int RenderOval(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int thickness);
int RenderTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill);
// graph -5: untextured. Draws on a device; in software, triangle lists (4),
// strips (5) and fans (6) whose vertices share one colour draw as flat or
// textured triangles with that colour as the draw bright, anything else
// returns -1. -1 also for an invalid graph or when the scratch copy cannot
// be made.
int RenderPrimitive2D(const ScreenVertex* vertices, int count, int primitiveType, int graph, int trans);

}  // namespace MdLib
