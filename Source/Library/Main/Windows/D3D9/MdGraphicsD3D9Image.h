// The Direct3D 9 back end's image drawing: graphs drawn 1:1, stretched, onto
// four free corners, rotated and scaled about a centre (an exact and a fast
// variant), and a caller's list of textured quads. Every draw prepares the
// device, walks the graph's tiles and appends one quad (two triangles) per
// tile to the vertex batch; a quad that is not a parallelogram is drawn at
// once as an 8 x 8 grid so that its texture bends evenly.
//
// Positions are Direct3D 9 screen positions: pixel centres lie on whole
// coordinates, so a pixel-exact quad starts half a pixel up and left of its
// first pixel.
//
// Main thread only, with the state cache.
#pragma once

#include <cstdint>

#include "MdGraphics.h"

namespace MdLib {

// A textured 2-D vertex (vertex type 2, 28 bytes).
struct VertexTex2DD3D9 {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;
};
static_assert(sizeof(VertexTex2DD3D9) == 28, "textured 2-D vertices are 28 bytes");

// A 2-D vertex with a blend texture (vertex type 3, 40 bytes): the graph's
// coordinates first, the blend texture's second.
struct VertexBlend2DD3D9 {
  float x, y, z, rhw;
  std::uint32_t color, specular;
  float u, v;
  float blendU, blendV;
};
static_assert(sizeof(VertexBlend2DD3D9) == 40, "blend-textured 2-D vertices are 40 bytes");

// Where a blend texture is read. The library has no setter for the
// blend-offset options and is to have none: all three stay 0, so a blend
// texture is read at the graph's own coordinates.
struct D3D9ImageOptionsInfo {
  int blendPositionMode;  // 1: blend coordinates follow the screen, else the graph
  int blendOffsetX, blendOffsetY;
};
extern D3D9ImageOptionsInfo D3D9ImageOptions;

// Columns and rows of the grid of a quad that is not a parallelogram.
constexpr int D3D9_QUAD_GRID_SIDE = 8;

// All return 0 and -1 without a device, for a graph without tiles or whose
// tiles have no texture; the other refusals are named.
int DrawGraphUnscaledD3D9(int x, int y, float xF, float yF, GraphRecord* graph, GraphRecord* blendGraph,
                          int transFlag, int extraFlag);
// -1 and nothing drawn when the rectangle has no width or no height.
int DrawGraphStretchedD3D9(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                           GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int filterFlag);
// Corners top-left, top-right, bottom-left, bottom-right. With a blend graph
// set, DrawGraphQuadFloatD3D9 draws.
int DrawGraphQuadD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int flag);
// Corners as DrawGraphQuadD3D9, given at pixel centres: an axis-aligned
// rectangle is drawn as the filtered stretch; without a blend graph the
// corners move half a pixel to DrawGraphQuadD3D9; with one, each tile is
// placed by the two affine maps of the quad's halves.
int DrawGraphQuadFloatD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int flag);
// One tile piece onto four corners (p1 top-left .. p4 bottom-right): a grid
// unless the corners make a parallelogram within a pixel or noSubdivision is
// set. -1 without a device, a piece or its texture.
int DrawTexturedQuadD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         const GraphTileDrawInfo* piece, int noSubdivision);
// The 8 x 8 grid of a piece onto four corners, rows from the top edge to the
// bottom edge, each from the left edge to the right edge; texture
// coordinates step across the piece's range, pulled in by a thousandth of a
// pixel step at edges inside the texture.
void BuildQuadGridD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       const GraphTileDrawInfo* piece, VertexTex2DD3D9 out[D3D9_QUAD_GRID_SIDE * D3D9_QUAD_GRID_SIDE]);
// Draws a row-major grid of type-2 vertices as joined triangle strips, at
// most 1000 indices per draw call. 0 without a device; -1 below two columns
// or rows, or for a grid 16-bit indices or one call cannot hold.
int DrawGridMeshD3D9(const VertexTex2DD3D9* vertices, int columns, int rows);
// -1 and nothing drawn for scale 0.
int DrawGraphRotatedD3D9(int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                         GraphRecord* blendGraph, int transFlag, int turnX, int turnY, int pixelSnap);
int DrawGraphRotatedFastD3D9(float centerX, float centerY, float scale, float angle, GraphRecord* graph,
                             GraphRecord* blendGraph, int transFlag, int turnX, int turnY);
// The list's quads (four corners each: top-left, top-right, bottom-left,
// bottom-right) with the graph's texture. -1 for a graph of more than one
// tile or a list without vertices.
int DrawTexturedVerticesD3D9(const GraphVertexQuadList* list, GraphRecord* graph, GraphRecord* blendGraph);

// Fills the front end's image entries served here. 0.
int InstallDirect3D9Image();

}  // namespace MdLib
