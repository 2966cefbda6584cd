// The software draw path: the last step of every front-end draw that lands
// in a MEMIMG. Each function hands one draw to the software renderer on the
// current software draw target (GetSoftwareDrawTargetImage), passing the
// selected blend graph's image (SoftBlendGraphImage) wherever the renderer
// takes one. Blend mode, bright and clipping are not passed: the draw-state
// setters keep SoftDrawState in step with DrawSettings and the draw area.
//
// The caller has validated the graph; its image is the graph's MEMIMG view.
// Coordinates are target pixels; colours are pixels of the target's format.
// Everything returns 0, including draws the renderer refuses (palette or
// alpha targets, mismatched colour types) and draws with no target or no
// image; only the two ring draws fail (-1). Main thread only.
#pragma once

#include <cstdint>

namespace MdLib {

struct GraphRecord;

// The graph's top-left pixel at (x, y), unscaled.
int SoftRenderGraph(int x, int y, GraphRecord* graph, int trans);
// The graph stretched into (x1, y1)-(x2, y2); corners arrive unsorted and a
// reversed axis mirrors.
int SoftRenderGraphStretched(int x1, int y1, int x2, int y2, GraphRecord* graph, int trans);
// The graph turned by angle (radians, clockwise on screen) about its centre
// at (x, y), the centre truncated toward zero.
int SoftRenderGraphRotated(float x, float y, double scale, double angle, GraphRecord* graph, int trans,
                           int turnX, int turnY);
int SoftRenderGraphRotatedFast(float x, float y, float scale, float angle, GraphRecord* graph, int trans,
                               int turnX, int turnY);
// The graph's top-left, top-right, bottom-left and bottom-right corners at
// the four points, as two textured triangles (1, 2, 3) and (2, 3, 4).
int SoftRenderGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphRecord* graph,
                        int trans);
// The same with float corners, each truncated toward zero.
int SoftRenderGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphRecord* graph, int trans);

// (x1, y1)-(x2, y2) filled, the larger edges exclusive.
int SoftRenderFilledBox(int x1, int y1, int x2, int y2, std::uint32_t color);
// The outline of (x1, y1)-(x2, y2): right and bottom edges at x2 - 1 and y2 - 1.
int SoftRenderBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t color);
// A one-pixel line up to, not including, (x2, y2).
int SoftRenderLine(int x1, int y1, int x2, int y2, std::uint32_t color);
// Four corners following each other around the figure. filled 1: the flat
// triangles (1, 2, 4) and (3, 4, 2); otherwise the four edges as lines.
int SoftRenderQuadrangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, std::uint32_t color,
                         int filled);
// fill 1: one flat triangle; otherwise the three edges as lines.
int SoftRenderTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill);
int SoftRenderCircle(int cx, int cy, int r, std::uint32_t color, int fill, int adjustX, int adjustY);
int SoftRenderOval(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY);
// Thick outlines drawn row by row from the ring span table of the draw
// area's rows. -1 (nothing drawn) when the table cannot grow; the oval also
// when its radii are refused.
int SoftRenderCircleRing(int cx, int cy, int r, std::uint32_t color, int thickness);
int SoftRenderOvalRing(int cx, int cy, int rx, int ry, std::uint32_t color, int thickness);

}  // namespace MdLib
