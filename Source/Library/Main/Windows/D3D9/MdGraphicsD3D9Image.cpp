#include "D3D9/MdGraphicsD3D9Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdBase.h"
#include "MdGraphics.h"
#include "MdGraphicsHwQuad.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace MdLib {

D3D9ImageOptionsInfo D3D9ImageOptions{};

namespace {

// Preparation flags these draws set.
constexpr std::uint32_t kTransparent = 0x1;
constexpr std::uint32_t kWholePixels = 0x2;

constexpr int GRID_INDEX_MAX = 1000;
constexpr int GRID_VERTEX_NUM = D3D9_QUAD_GRID_SIDE * D3D9_QUAD_GRID_SIDE;
constexpr int VERTEX_TYPE_TEXTURED = 2;

bool HasDevice() { return IsDirect3DDevice9Created() != 0; }

// A piece's plain texture; none for a piece without a tile or texture. A
// cube graph's tiles hold cube textures, which no 2-D draw samples.
IDirect3DTexture9* PieceTexture(const GraphTileDrawInfo* piece) {
  if (piece == nullptr) return nullptr;
  const GraphTextureRecordD3D9* record = GraphTextureOfTileD3D9(piece->tile);
  if (record == nullptr || record->Texture == nullptr) return nullptr;
  return static_cast<IDirect3DTexture9*>(record->Texture);
}

bool IsCubeGraph(const GraphRecord* graph) { return graph->source != nullptr && graph->source->format.cubeMap != 0; }

// Every piece has a texture to draw with.
bool IsDrawableGraph(const GraphRecord* graph) {
  if (graph == nullptr || graph->tileInfoCount < 1 || IsCubeGraph(graph)) return false;
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    if (PieceTexture(GraphPieceHw(graph, i)) == nullptr) return false;
  }
  return true;
}

// Binds a piece's texture when another one is bound; the recorder flushes
// the quads drawn with the old one.
void BindPieceTexture(const GraphTileDrawInfo* piece) {
  IDirect3DTexture9* texture = PieceTexture(piece);
  if (texture != nullptr && D3D9State.drawTexture != texture) SetDrawTextureD3D9(texture);
}

// The stages take the newly bound textures (nothing happens when nothing
// changed).
void ReapplyStages() { ApplyBlendStagesD3D9(nullptr, 0, 0, 1); }

// The batch's texture kind as the preparation left the stages: 1 with a
// draw texture, 2 with a blend texture too, 0 without one.
int CurrentTextureKind() {
  const D3D9StateCache& s = D3D9State;
  if (s.drawTexture == nullptr) return 0;
  return s.blendTexture != nullptr ? 2 : 1;
}

std::uint32_t GraphPrepareFlags(const GraphRecord* graph, int transFlag) {
  return GraphTextureFlagsD3D9(graph) | (transFlag != 0 ? kTransparent : 0u);
}

// The start of every graph draw: a scene, the first piece's texture bound,
// the device prepared. The texture kind of the draw (1 one texture, 2 with
// a blend texture; anything else draws nothing).
int BeginGraphDraw(const GraphRecord* graph, std::uint32_t flags) {
  BeginSceneD3D9();
  BindPieceTexture(GraphPieceHw(graph, 0));
  PrepareDrawStateIfNeededD3D9(flags);
  const int kind = CurrentTextureKind();
  if (kind == 1 || kind == 2) UseBatchTextureKindD3D9(kind);
  return kind;
}

bool IsBlendGraphSet(const GraphRecord* blendGraph) { return blendGraph != nullptr || DrawSettings.blendGraph > 0; }

// Binds the blend graph's piece that goes with piece `index` of the graph;
// where the blend texture is read for it.
BlendSourceHw BindBlendForPiece(const GraphRecord* graph, const GraphRecord* blendGraph, int index) {
  BlendSourceHw source;
  source.screen = D3D9ImageOptions.blendPositionMode == 1;
  const GraphTileDrawInfo* piece = GraphPieceHw(blendGraph, BlendPieceIndexHw(graph, blendGraph, index));
  if (piece == nullptr) return source;
  source.left = piece->dstXF;
  source.top = piece->dstYF;
  IDirect3DTexture9* texture = PieceTexture(piece);
  if (texture != nullptr && piece->tile != nullptr && D3D9State.blendTexture != texture) {
    SetDrawBlendTextureD3D9(texture, piece->tile->textureWidth, piece->tile->textureHeight);
  }
  return source;
}

// Binds what piece i of a draw of texture kind `kind` reads: its texture
// (the first piece's was bound when the draw began) and, with a blend
// texture, the blend graph's matching piece.
BlendSourceHw BindPieceForDraw(const GraphRecord* graph, const GraphRecord* blendGraph,
                               const GraphTileDrawInfo* piece, int kind, int i) {
  BlendSourceHw blend;
  if (kind == 2) {
    BindPieceTexture(piece);
    blend = BindBlendForPiece(graph, blendGraph, i);
    ReapplyStages();
  } else if (i > 0) {
    BindPieceTexture(piece);
    ReapplyStages();
  }
  return blend;
}

// The blend offsets and the bound blend texture's inverse size, as they
// stand now.
BlendScaleHw CurrentBlendScale() {
  const D3D9StateCache& s = D3D9State;
  const D3D9ImageOptionsInfo& o = D3D9ImageOptions;
  return BlendScaleHw{static_cast<float>(o.blendOffsetX), static_cast<float>(o.blendOffsetY),
                      s.blendTextureInvWidth, s.blendTextureInvHeight};
}

// Appends one quad (six triangle-list vertices) of texture kind `kind`.
// `allColours` false: only the first vertex of each triangle is coloured,
// which is all flat shading reads. rhw and the second colour stay as the
// batch presets them. 0, -1 when the batch cannot take it.
int EmitQuad(const QuadCornerHw c[4], const int order[6], int kind, bool allColours) {
  const float z = DrawSettings.z2D;
  const std::uint32_t color = DrawColorWordD3D9;
  void* at = ReserveBatchVerticesD3D9(6, D3DPT_TRIANGLELIST);
  if (at == nullptr) return -1;
  if (kind == 1) {
    auto* v = static_cast<VertexTex2DD3D9*>(at);
    for (int i = 0; i < 6; ++i) {
      const QuadCornerHw& k = c[order[i]];
      v[i].x = k.x;
      v[i].y = k.y;
      v[i].z = z;
      if (allColours || i == 0 || i == 3) v[i].color = color;
      v[i].u = k.u;
      v[i].v = k.v;
    }
  } else {
    auto* v = static_cast<VertexBlend2DD3D9*>(at);
    for (int i = 0; i < 6; ++i) {
      const QuadCornerHw& k = c[order[i]];
      v[i].x = k.x;
      v[i].y = k.y;
      v[i].z = z;
      if (allColours || i == 0 || i == 3) v[i].color = color;
      v[i].u = k.u;
      v[i].v = k.v;
      v[i].blendU = k.bu;
      v[i].blendV = k.bv;
    }
  }
  return 0;
}

// The tile walk of the 1:1 and stretched draws; `clipArea` null: no cut.
int DrawAxisAligned(GraphRecord* graph, GraphRecord* blendGraph, std::uint32_t flags, float originX, float originY,
                    float scaleX, float scaleY, const float* clipArea) {
  const int kind = BeginGraphDraw(graph, flags);
  if (kind != 1 && kind != 2) return 0;
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    const BlendSourceHw blend = BindPieceForDraw(graph, blendGraph, piece, kind, i);
    QuadCornerHw c[4];
    AxisQuadHw(*piece, originX, originY, scaleX, scaleY, c);
    if (kind == 2) {
      float g[4][2];
      PieceGraphCornersHw(*piece, g);
      SetQuadBlendCoordsHw(blend, CurrentBlendScale(), c, g);
    }
    if (clipArea != nullptr) {
      const D3D9StateCache& s = D3D9State;
      ClipAxisQuadHw(c, clipArea, scaleX, scaleY, PieceTextureWidthHw(piece), PieceTextureHeightHw(piece),
                     s.blendTextureInvWidth, s.blendTextureInvHeight);
    }
    if (EmitQuad(c, QUAD_ORDER_STANDARD_HW, kind, false) != 0) return -1;
  }
  return 0;
}

}  // namespace

// ---- axis-aligned draws ------------------------------------------------------------

int DrawGraphUnscaledD3D9(int x, int y, float xF, float yF, GraphRecord* graph, GraphRecord* blendGraph,
                          int transFlag, int extraFlag) {
  if (!HasDevice() || !IsDrawableGraph(graph)) return -1;
  const std::uint32_t flags = GraphPrepareFlags(graph, transFlag) | (static_cast<std::uint32_t>(extraFlag & 1) << 1);
  const bool clip = DrawSettings.transform2D == 0 &&
                    !InsideDrawAreaHw(x, y, std::int64_t{x} + graph->width, std::int64_t{y} + graph->height);
  return DrawAxisAligned(graph, blendGraph, flags, xF - 0.5f, yF - 0.5f, 1.0f, 1.0f,
                         clip ? DrawSettings.drawAreaF : nullptr);
}

int DrawGraphStretchedD3D9(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                           GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int filterFlag) {
  if (!HasDevice() || !IsDrawableGraph(graph)) return -1;
  if (graph->widthF == 0.0f || graph->heightF == 0.0f) return -1;
  if (x1F == x2F || y1F == y2F) return -1;
  std::uint32_t flags = GraphPrepareFlags(graph, transFlag);
  if (filterFlag != 0 && DrawSettings.drawMode != 1) flags |= kWholePixels;
  const float scaleX = (x2F - x1F) / graph->widthF;
  const float scaleY = (y2F - y1F) / graph->heightF;
  const bool clip = DrawSettings.transform2D == 0 &&
                    !InsideDrawAreaHw(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  const float* a = DrawSettings.drawAreaF;
  const float area[4] = {a[0] - 0.5f, a[1] - 0.5f, a[2] - 0.5f, a[3] - 0.5f};
  return DrawAxisAligned(graph, blendGraph, flags, x1F - 0.5f, y1F - 0.5f, scaleX, scaleY, clip ? area : nullptr);
}

// ---- four-corner draws --------------------------------------------------------------

void BuildQuadGridD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       const GraphTileDrawInfo* piece, VertexTex2DD3D9 out[GRID_VERTEX_NUM]) {
  const float(*c)[4] = piece->corners;
  float u0 = c[0][2], u1 = c[3][2], v0 = c[0][3], v1 = c[3][3];
  // Edges inside the texture are pulled in a little so that the filter does
  // not reach the neighbouring texels.
  const float stepU = piece->widthF != 0.0f ? 0.001f * (u1 - u0) / piece->widthF : 0.0f;
  const float stepV = piece->heightF != 0.0f ? 0.001f * (v1 - v0) / piece->heightF : 0.0f;
  if (c[0][2] >= 0.000001f) u0 += stepU;
  if (c[3][2] <= 0.99999f) u1 -= stepU;
  if (c[0][3] >= 0.000001f) v0 += stepV;
  if (c[3][3] <= 0.99999f) v1 -= stepV;
  const float z = DrawSettings.z2D;
  const std::uint32_t color = DrawColorWordD3D9;
  constexpr float last = static_cast<float>(D3D9_QUAD_GRID_SIDE - 1);
  for (int r = 0; r < D3D9_QUAD_GRID_SIDE; ++r) {
    const float t = static_cast<float>(r) / last;
    const float lx = x1 + (x3 - x1) * t, ly = y1 + (y3 - y1) * t;
    const float rx = x2 + (x4 - x2) * t, ry = y2 + (y4 - y2) * t;
    for (int i = 0; i < D3D9_QUAD_GRID_SIDE; ++i) {
      const float s = static_cast<float>(i) / last;
      out[r * D3D9_QUAD_GRID_SIDE + i] =
          VertexTex2DD3D9{lx + (rx - lx) * s, ly + (ry - ly) * s, z, 1.0f, color, u0 + (u1 - u0) * s,
                          v0 + (v1 - v0) * t};
    }
  }
}

namespace {

void DrawGridIndices(const VertexTex2DD3D9* vertices, int vertexCount, const std::uint16_t* indices, int count) {
  if (count < 3) return;
  SetVertexTypeD3D9(VERTEX_TYPE_TEXTURED);
  Direct3DDevice9DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(vertexCount),
                                        static_cast<UINT>(count - 2), indices, D3DFMT_INDEX16, vertices,
                                        static_cast<UINT>(sizeof(VertexTex2DD3D9)));
  ++GraphicsSystem.drawCallCount;
}

}  // namespace

int DrawGridMeshD3D9(const VertexTex2DD3D9* vertices, int columns, int rows) {
  if (!HasDevice()) return 0;
  if (columns < 2 || rows < 2 || vertices == nullptr) return -1;
  if (columns > 65536 / rows) return -1;  // the indices are 16-bit
  // One row pair must fit one call, with the two indices that join it.
  const int pairIndices = columns * 2;
  if (pairIndices + 2 > GRID_INDEX_MAX) return -1;
  FlushVertexBatchD3D9(0);
  std::uint16_t indices[GRID_INDEX_MAX];
  const int vertexCount = columns * rows;
  int count = 0;
  for (int r = 0; r + 1 < rows; ++r) {
    const int join = count > 0 ? 2 : 0;
    if (count + join + pairIndices > GRID_INDEX_MAX) {
      DrawGridIndices(vertices, vertexCount, indices, count);
      count = 0;
    }
    const auto first = static_cast<std::uint16_t>((r + 1) * columns);
    if (count > 0) {
      // Two repeated indices make degenerate triangles that join the strips.
      indices[count] = indices[count - 1];
      indices[count + 1] = first;
      count += 2;
    }
    for (int i = 0; i < columns; ++i) {
      indices[count++] = static_cast<std::uint16_t>((r + 1) * columns + i);
      indices[count++] = static_cast<std::uint16_t>(r * columns + i);
    }
  }
  DrawGridIndices(vertices, vertexCount, indices, count);
  return 0;
}

int DrawTexturedQuadD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         const GraphTileDrawInfo* piece, int noSubdivision) {
  if (!HasDevice()) return -1;
  if (PieceTexture(piece) == nullptr) return -1;
  BindPieceTexture(piece);
  ReapplyStages();
  if (CurrentTextureKind() != 1) return 0;
  UseBatchTextureKindD3D9(1);
  if (noSubdivision == 0 && !IsParallelogramHw(x1, y1, x2, y2, x3, y3, x4, y4)) {
    static VertexTex2DD3D9 grid[GRID_VERTEX_NUM];
    BuildQuadGridD3D9(x1, y1, x2, y2, x3, y3, x4, y4, piece, grid);
    return DrawGridMeshD3D9(grid, D3D9_QUAD_GRID_SIDE, D3D9_QUAD_GRID_SIDE);
  }
  QuadCornerHw c[4];
  InsetQuadHw(x1, y1, x2, y2, x3, y3, x4, y4, *piece, c);
  const float k1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
  const float k2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
  return EmitQuad(c, k1 <= 0.0f && k2 <= 0.0f ? QUAD_ORDER_FLIPPED_HW : QUAD_ORDER_STANDARD_HW, 1, true);
}

int DrawGraphQuadD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int flag) {
  if (!HasDevice() || !IsDrawableGraph(graph)) return -1;
  if (IsBlendGraphSet(blendGraph)) {
    return DrawGraphQuadFloatD3D9(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transFlag, flag);
  }
  BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag));
  if (graph->tileInfoCount == 1) {
    return DrawTexturedQuadD3D9(x1, y1, x2, y2, x3, y3, x4, y4, GraphPieceHw(graph, 0), 0);
  }
  // Each piece's corners land where the quad's bilinear map sends them.
  const double width = graph->widthF != 0.0f ? graph->widthF : 1.0;
  const double height = graph->heightF != 0.0f ? graph->heightF : 1.0;
  int result = 0;
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    float mapped[4][2];
    for (int k = 0; k < 4; ++k) {
      const double s = piece->corners[k][0] / width, t = piece->corners[k][1] / height;
      const double ax = x1 + (double{x3} - x1) * t, ay = y1 + (double{y3} - y1) * t;
      const double bx = x2 + (double{x4} - x2) * t, by = y2 + (double{y4} - y2) * t;
      mapped[k][0] = static_cast<float>(ax + (bx - ax) * s);
      mapped[k][1] = static_cast<float>(ay + (by - ay) * s);
    }
    if (DrawTexturedQuadD3D9(mapped[0][0], mapped[0][1], mapped[1][0], mapped[1][1], mapped[2][0], mapped[2][1],
                             mapped[3][0], mapped[3][1], piece, 0) != 0) {
      result = -1;
    }
  }
  return result;
}

int DrawGraphQuadFloatD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int flag) {
  if (!HasDevice() || !IsDrawableGraph(graph)) return -1;
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4) {
    return DrawGraphStretchedD3D9(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x4),
                                  static_cast<int>(y4), x1, y1, x4, y4, graph, blendGraph, transFlag, 1);
  }
  if (!IsBlendGraphSet(blendGraph)) {
    return DrawGraphQuadD3D9(x1 - 0.5f, y1 - 0.5f, x2 - 0.5f, y2 - 0.5f, x3 - 0.5f, y3 - 0.5f, x4 - 0.5f, y4 - 0.5f,
                             graph, blendGraph, transFlag, flag);
  }
  FlushVertexBatchD3D9(0);
  const int kind = BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag) | kWholePixels);
  if (kind != 1 && kind != 2) return 0;
  const float w = graph->widthF != 0.0f ? graph->widthF : 1.0f;
  const float h = graph->heightF != 0.0f ? graph->heightF : 1.0f;
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    const BlendSourceHw blend = BindPieceForDraw(graph, blendGraph, piece, kind, i);
    QuadCornerHw c[4];
    float g[4][2];
    // The quad's upper-left half is the affine map of its first three
    // corners, the lower-right half that of its last three.
    DiagonalPieceQuadHw(*piece, x1, y1, x2, y2, x3, y3, x4, y4, w, h, 0.5f, c, g);
    if (kind == 2) SetQuadBlendCoordsHw(blend, CurrentBlendScale(), c, g);
    const float cross = QuadCrossHw(c);
    if (EmitQuad(c, cross <= 0.0f ? QUAD_ORDER_FLIPPED_HW : QUAD_ORDER_STANDARD_HW, kind, true) != 0) return -1;
  }
  return 0;
}

// ---- rotated draws ------------------------------------------------------------------

namespace {

constexpr float RIGHT_ANGLE_BAND = 0.0698f;  // four degrees

bool NearRightAngle(float angle) {
  if (angle < -RIGHT_ANGLE_BAND || angle > 6.353f) return true;
  for (int k = 0; k <= 4; ++k) {
    if (std::fabs(angle - static_cast<float>(k) * 1.57079632679f) < RIGHT_ANGLE_BAND) return true;
  }
  return false;
}

// Two of the corners agree within 0.01 on the axis (0 x, 1 y) and lie on a
// whole number: an edge through pixel centres.
bool TwoCornersOnAWholeLine(const QuadCornerHw c[4], int axis) {
  auto at = [&](int i) { return axis == 0 ? c[i].x : c[i].y; };
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (std::fabs(at(i) - at(j)) < 0.01f && std::fabs(at(i) - std::round(at(i))) < 0.0001f) return true;
    }
  }
  return false;
}

void MoveAxis(QuadCornerHw c[4], int axis, float d) {
  for (int i = 0; i < 4; ++i) (axis == 0 ? c[i].x : c[i].y) += d;
}

// How the turned corners are moved onto pixel centres.
struct Alignment {
  bool wholePixelTest = false;      // a fractional centre: either axis
  bool oddX = false, oddY = false;  // a whole centre near a right angle: the odd sides
};

void Align(QuadCornerHw c[4], const Alignment& a) {
  for (int axis = 0; axis < 2; ++axis) {
    // An odd side near a right angle moves only off whole coordinates as
    // well: edges already on pixel edges stay, or every pixel would sample
    // between two texels.
    const bool tested = a.wholePixelTest || (axis == 0 ? a.oddX : a.oddY);
    if (tested && TwoCornersOnAWholeLine(c, axis)) MoveAxis(c, axis, -0.5f);
  }
}

// Emits the turned graph: a single piece as one quad whose fourth corner
// mirrors the first through the centre when asked, else one quad per piece.
int EmitRotated(GraphRecord* graph, GraphRecord* blendGraph, int kind, const RotationFrameHw& f, bool mirrored,
                const Alignment* alignment) {
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    const BlendSourceHw blend = BindPieceForDraw(graph, blendGraph, piece, kind, i);
    QuadCornerHw c[4];
    float g[4][2];
    RotatedPieceQuadHw(*piece, f, mirrored, c, g);
    if (alignment != nullptr) Align(c, *alignment);
    if (kind == 2) SetQuadBlendCoordsHw(blend, CurrentBlendScale(), c, g);
    if (EmitQuad(c, QUAD_ORDER_STANDARD_HW, kind, false) != 0) return -1;
  }
  return 0;
}

}  // namespace

int DrawGraphRotatedD3D9(int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                         GraphRecord* blendGraph, int transFlag, int turnX, int turnY, int pixelSnap) {
  if (!HasDevice()) return -1;
  if (scale == 0.0) return -1;
  if (!IsDrawableGraph(graph)) return -1;
  RotationFrameHw f{};
  const float angleF = static_cast<float>(angle);
  if (angle != 0.0) {
    ComputeSinCos(angleF, &f.sine, &f.cosine);
  } else {
    f.sine = 0.0f;
    f.cosine = 1.0f;
  }
  const int W = graph->width, H = graph->height;
  const bool oddW = (W & 1) != 0, oddH = (H & 1) != 0;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const bool snapping = pixelSnap != 0 || DrawSettings.drawMode == 0;
  const bool fractional = std::fabs(xF - fx) >= 0.00001f || std::fabs(yF - fy) >= 0.00001f;
  Alignment alignment;
  bool align = false;
  if (snapping) {
    // Half the whole size: about a whole centre an odd side's edges fall
    // on pixel edges, and about the centre half a pixel up and left an even
    // side's do.
    f.halfW = static_cast<float>(W) / 2.0f;
    f.halfH = static_cast<float>(H) / 2.0f;
    f.centerX = fx;
    f.centerY = fy;
    if (fractional) {
      alignment.wholePixelTest = true;
    } else if (scale != 1.0 || (!oddW && !oddH)) {
      f.centerX = fx - 0.5f;
      f.centerY = fy - 0.5f;
    } else if (oddW != oddH) {
      if (!oddW) f.halfW -= 0.5f;
      if (!oddH) f.halfH -= 0.5f;
    }
    if (!fractional && pixelSnap == 1 && (oddW || oddH) && NearRightAngle(angleF)) {
      alignment.oddX = oddW;
      alignment.oddY = oddH;
    }
    align = angle != 0.0 && (alignment.wholePixelTest || alignment.oddX || alignment.oddY);
  } else {
    f.centerX = xF - 0.5f;
    f.centerY = yF - 0.5f;
    f.halfW = graph->widthF / 2.0f;
    f.halfH = graph->heightF / 2.0f;
  }
  const float scaleF = static_cast<float>(scale);
  f.scaleX = turnX == 1 ? -scaleF : scaleF;
  f.scaleY = turnY == 1 ? -scaleF : scaleF;

  const int kind = BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag));
  if (kind != 1 && kind != 2) return 0;
  return EmitRotated(graph, blendGraph, kind, f, false, align ? &alignment : nullptr);
}

int DrawGraphRotatedFastD3D9(float centerX, float centerY, float scale, float angle, GraphRecord* graph,
                             GraphRecord* blendGraph, int transFlag, int turnX, int turnY) {
  if (!HasDevice()) return -1;
  if (scale == 0.0f) return -1;
  if (!IsDrawableGraph(graph)) return -1;
  RotationFrameHw f{};
  if (angle != 0.0f) {
    TableSinCos(angle, &f.sine, &f.cosine);
  } else {
    f.sine = 0.0f;
    f.cosine = 1.0f;
  }
  f.centerX = centerX - 0.5f;
  f.centerY = centerY - 0.5f;
  f.halfW = graph->widthF / 2.0f;
  f.halfH = graph->heightF / 2.0f;
  f.scaleX = turnX == 1 ? -scale : scale;
  f.scaleY = turnY == 1 ? -scale : scale;
  const int kind = BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag));
  if (kind != 1 && kind != 2) return 0;
  return EmitRotated(graph, blendGraph, kind, f, graph->tileInfoCount == 1, nullptr);
}

// ---- vertex quads -------------------------------------------------------------------

int DrawTexturedVerticesD3D9(const GraphVertexQuadList* list, GraphRecord* graph, GraphRecord* blendGraph) {
  if (!HasDevice()) return -1;
  if (list == nullptr || graph == nullptr || graph->tileInfoCount != 1 || !IsDrawableGraph(graph)) return -1;
  if (list->count <= 0) return 0;
  if (list->vertices == nullptr) return -1;
  const int kind = BeginGraphDraw(graph, GraphPrepareFlags(graph, list->trans));
  if (kind != 1 && kind != 2) return 0;
  const GraphTileDrawInfo* piece = GraphPieceHw(graph, 0);
  float blendUV[4][2] = {};
  if (kind == 2) {
    const BlendSourceHw blend = BindBlendForPiece(graph, blendGraph, 0);
    ReapplyStages();
    // The blend texture is read where the graph's corners lie in it.
    const BlendScaleHw scale = CurrentBlendScale();
    for (int k = 0; k < 4; ++k) {
      BlendCoordsHw(blend, scale, piece->corners[k][0], piece->corners[k][1], piece->corners[k][0],
                    piece->corners[k][1], &blendUV[k][0], &blendUV[k][1]);
    }
  }
  for (int q = 0; q < list->count; ++q) {
    const GraphVertex* quad = list->vertices + static_cast<std::size_t>(q) * 4;
    QuadCornerHw c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = QuadCornerHw{quad[k].x, quad[k].y, quad[k].u, quad[k].v, blendUV[k][0], blendUV[k][1]};
    }
    if (EmitQuad(c, QUAD_ORDER_STANDARD_HW, kind, true) != 0) return -1;
  }
  return 0;
}

// ---- hook entries -------------------------------------------------------------------

int InstallDirect3D9Image() {
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.drawGraphUnscaled = DrawGraphUnscaledD3D9;
  b.drawGraphStretched = DrawGraphStretchedD3D9;
  b.drawGraphQuad = DrawGraphQuadD3D9;
  b.drawGraphRotated = DrawGraphRotatedD3D9;
  b.drawGraphRotatedFast = [](int, int, float xF, float yF, float scale, float angle, GraphRecord* graph,
                              GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag, int) {
    return DrawGraphRotatedFastD3D9(xF, yF, scale, angle, graph, blendGraph, transFlag, turnFlag, reverseYFlag);
  };
  b.drawVertexQuads = DrawTexturedVerticesD3D9;
  return 0;
}

}  // namespace MdLib
