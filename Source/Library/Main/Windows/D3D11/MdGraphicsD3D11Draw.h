// The Direct3D 11 back end's image and quadrangle drawing: graphs drawn 1:1,
// stretched, onto four free corners and rotated, and the coloured
// quadrangle. Each draw prepares the device state and appends its quads to
// the vertex batch; a quad that is not a parallelogram is drawn at once as an
// 8 x 8 grid so that its texture bends evenly. Also the re-application of
// every recorded draw setting after a device change.
//
// Positions are screen pixels without the half-pixel offset of Direct3D 9.
// Main thread only, with the state cache.
#pragma once

#include <cstdint>

#include "MdGraphics.h"

namespace MdLib {

// A VERTEX2D as the batch and the built-in 2-D shader read it (28 bytes).
struct Vertex2DD3D11 {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;
};
static_assert(sizeof(Vertex2DD3D11) == 28, "VERTEX2D is 28 bytes");

// A VERTEX_BLENDTEX_2D: the blend texture's coordinates first, the graph's
// own second; the second colour is never written (40 bytes).
struct VertexBlend2DD3D11 {
  float x, y, z, rhw;
  std::uint32_t color, color2;
  float blendU, blendV;
  float u, v;
};
static_assert(sizeof(VertexBlend2DD3D11) == 40, "VERTEX_BLENDTEX_2D is 40 bytes");

// A VERTEX_NOTEX_2D (20 bytes).
struct VertexNoTex2DD3D11 {
  float x, y, z, rhw;
  std::uint32_t color;
};
static_assert(sizeof(VertexNoTex2DD3D11) == 20, "VERTEX_NOTEX_2D is 20 bytes");

// Options of these draws that nothing in the library changes: the front end
// keeps no setting for them, so they stay at 0.
struct D3D11DrawOptionsInfo {
  int noClip;               // 1: the 1:1 and stretched draws are never clipped on the CPU
  int twoTriangleQuads;     // 1: integer four-corner draws are split on the graph's diagonal
  int blendPositionMode;    // 1: blend coordinates follow the screen, else the graph
  int blendOffsetX, blendOffsetY;
};
extern D3D11DrawOptionsInfo D3D11DrawOptions;

// Columns and rows of the grid of a quad that is not a parallelogram.
constexpr int D3D11_QUAD_GRID_SIDE = 8;

// All return 0, -1 without a device; the exceptions are named.
int DrawGraphUnscaledD3D11(int x, int y, float xF, float yF, GraphRecord* graph, GraphRecord* blendGraph,
                           int transFlag, int extraFlag);
// -1 and nothing drawn when the rectangle has no width or no height.
int DrawGraphStretchedD3D11(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                            GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int wholePixelFlag);
// Corners top-left, top-right, bottom-left, bottom-right.
int DrawGraphQuadD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int flag);
int DrawGraphQuadIntD3D11(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphRecord* graph,
                          GraphRecord* blendGraph, int transFlag, int flag);
// One tile piece of `graph` onto four corners (p1 top-left .. p4
// bottom-right): a grid unless the corners make a parallelogram or
// noSubdivision is set.
int DrawTexturedQuadD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          const GraphTileDrawInfo* piece, int noSubdivision);
// Corners in drawing order; fill 0 draws the four edges as lines.
int DrawQuadrangleD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        std::uint32_t color, int fillFlag);
// -1 and nothing drawn for scale 0.
int DrawGraphRotatedD3D11(int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                          GraphRecord* blendGraph, int transFlag, int turnX, int turnY, int pixelSnap);
int DrawGraphRotatedFastD3D11(int x, int y, float xF, float yF, float scale, float angle, GraphRecord* graph,
                              GraphRecord* blendGraph, int transFlag, int turnX, int turnY);

// The 8 x 8 grid of a piece onto four corners, rows from the top edge to
// the bottom edge, each row from the left edge to the right edge; texture
// coordinates step across the piece's range pulled in by a thousandth of a
// texel step at edges inside the texture. Colour, z and rhw are the draw's.
void BuildQuadGridD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        const GraphTileDrawInfo* piece, Vertex2DD3D11 out[D3D11_QUAD_GRID_SIDE * D3D11_QUAD_GRID_SIDE]);

// After a device change: forgets pending vertices and the bound textures and
// sends every recorded draw setting to the device again. -1 without a
// device.
int ReapplyDrawSettingsD3D11();

// Fills the front end's drawing entries served here. 0.
int InstallDirect3D11Draw();

}  // namespace MdLib
