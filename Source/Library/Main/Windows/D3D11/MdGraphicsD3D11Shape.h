// The Direct3D 11 back end's untextured shapes and caller vertex lists:
// circles, ovals and their rings drawn from a scratch vertex array in chunks
// of 2000 vertices; boxes, box outlines, lines and triangles appended to the
// vertex batch; a caller's primitive list drawn at once through the common
// vertex buffer; a caller's textured quads appended to the batch.
//
// The pixels a circle, oval, ring or box outline covers come from the
// back-end-neutral geometry (MdGraphicsShapeGeometry.h); here they become
// line-list pairs (an outline's point is a span of one pixel) with the
// sub-pixel offsets that make the device's line rule land on exactly those
// pixels.
//
// Every shape colour is the colour code's red, green and blue, each scaled
// by the matching byte of the current vertex colour (draw bright) and
// divided by 255, with the vertex colour's alpha, in the device's byte order.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "MdGraphics.h"

namespace MdLib {

// 0 on success; -1 without a device, and as each says.

// The x- and y-minus-one flags pull the right and the lower half in by one
// pixel. -1 when the scratch memory cannot grow (for a filled shape the
// row table's failure is logged).
int DrawCircleD3D11(int x, int y, int r, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne);
// A thickness below 2: -1 before anything else, the pending batch kept.
int DrawCircleThickD3D11(int x, int y, int r, std::uint32_t color, int thickness);
// A radius of 0: -1; negative radii count by their magnitude.
int DrawOvalD3D11(int x, int y, int rx, int ry, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne);
// A thickness below 2 or radii the span table refuses: -1.
int DrawOvalThickD3D11(int x, int y, int rx, int ry, std::uint32_t color, int thickness);
// Corners in either order; cut to the draw area unless 2-D vertices are
// transformed by the shader; an empty box: 0, nothing bound or flushed.
int DrawFillBoxD3D11(int x1, int y1, int x2, int y2, std::uint32_t color);
// The outline through columns x1 and x2 - 1 and rows y1 and y2 - 1.
int DrawBoxFrameD3D11(int x1, int y1, int x2, int y2, std::uint32_t color);
// Equal end points: nothing drawn, 0.
int DrawLineD3D11(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawTriangleD3D11(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag);

// Primitive types of a caller's vertex list.
constexpr int PRIMITIVE_POINT_LIST = 1;
constexpr int PRIMITIVE_LINE_LIST = 2;
constexpr int PRIMITIVE_LINE_STRIP = 3;
constexpr int PRIMITIVE_TRIANGLE_LIST = 4;
constexpr int PRIMITIVE_TRIANGLE_STRIP = 5;
constexpr int PRIMITIVE_TRIANGLE_FAN = 6;

// The caller's vertices drawn at once, with the first tile of `graph` as
// the texture (none: untextured). flags: the caller's preparation flags
// (transparency); flag3D: the 3-D Z settings and fog. The caller's array is
// never written. A triangle fan is drawn as the triangles it stands for.
// -1 for another primitive type or when the list cannot be copied.
int DrawPrimitiveWithGraphD3D11(const ScreenVertex* vertices, int count, int primitiveType, GraphRecord* graph,
                                int flags, int flag3D, int unused1, int unused2, int surface);
// The list's quads (two triangles each) textured by `graph`, which must
// be a single tile (-1 otherwise); with a blend texture in use, blended
// with `blendGraph`'s first tile.
int DrawTexturedVerticesD3D11(const GraphVertexQuadList* list, GraphRecord* graph, GraphRecord* blendGraph);

// Fills the front end's shape and vertex-list entries. 0.
int InstallDirect3D11Shapes();

}  // namespace MdLib
