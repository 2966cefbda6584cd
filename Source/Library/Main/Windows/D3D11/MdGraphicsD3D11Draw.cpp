/*
 * Implements the Direct3D 11 entry points that draw graphs and plain quadrangles by appending
 * vertices to the shared VertexBatch. A graph draw first checks the device and graph, then builds
 * prepare flags from the graph's source format. BeginGraphDraw binds the first piece's texture,
 * prepares the device state and switches the batch's vertex type. The draw then walks the tile
 * pieces: it binds each piece's texture (and the matching blend piece), builds four corners and
 * emits one quad. D3D11DrawSettings, D3D11State, DrawSettings and VertexBatch are the state these
 * steps share. ReapplyDrawSettingsD3D11 pushes the recorded state to a new device, and
 * InstallDirect3D11Draw puts the entry points into the back end's hook table.
 */
#include "D3D11/MdGraphicsD3D11Draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdBase.h"
#include "MdBaseImage.h"
#include "MdGraphicsHwQuad.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace MdLib {

// Value-initialized, so every option is 0: CPU clipping stays on, integer four-corner draws go
// through DrawGraphQuadD3D11, and blend coordinates follow the graph with no offset.
D3D11DrawOptionsInfo D3D11DrawOptions{};

namespace {

// Passed to ReserveBatchVerticesD3D11 as the topology of the reserved vertices.
constexpr int TOPOLOGY_LINE_LIST = 2;
constexpr int TOPOLOGY_TRIANGLE_LIST = 4;
// 64 vertices with the grid side of 8.
constexpr int GRID_VERTEX_NUM = D3D11_QUAD_GRID_SIDE * D3D11_QUAD_GRID_SIDE;

// A null piece yields null, so callers can pass GraphPieceHw results straight in.
GraphTextureD3D11* PieceTexture(const GraphTileDrawInfo* piece) {
  return piece == nullptr ? nullptr : GraphTextureOfTileD3D11(piece->tile);
}

// Binds a piece's texture when another one is bound; the recorder flushes
// the quads drawn with the old one.
void BindPieceTexture(const GraphTileDrawInfo* piece) {
  GraphTextureD3D11* texture = PieceTexture(piece);
  if (texture == nullptr) return;
  const D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // Both the resource and its view are compared, so consecutive pieces that share a texture cause
  // no rebind and no flush.
  if (d.drawTexture != texture->Texture || d.drawTextureView != texture->ShaderView) {
    SetDrawTextureD3D11(texture->Texture, texture->ShaderView);
  }
}

// Called after any texture binding, so a texture change seen by drawTextureChanged also triggers
// the blend application.
void ApplyBlendSettingsIfChanged() {
  const D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  if (d.drawBlendSettingsChanged != 0 || d.drawTextureChanged != 0) ApplyDrawBlendSettingsD3D11();
}

// The batch's vertex type follows the number of textures the chosen pixel
// shader samples; vertices of the old type go out first.
void UseBatchTextures(int use) {
  VertexBatchD3D11& b = VertexBatch;
  if (b.TextureUse != use) {
    // The flush must come before TextureUse changes, so that pending vertices are drawn with the
    // layout they were written in.
    FlushVertexBatchD3D11(-1, 0);
    b.TextureUse = use;
  }
}

std::uint32_t GraphPrepareFlags(const GraphRecord* graph, int transFlag) {
  // Every graph draw is textured. A graph with no source gets neither alpha flag.
  std::uint32_t flags = DRAW_PREPARE_TEXTURED | (transFlag != 0 ? DRAW_PREPARE_TRANSPARENT : 0u);
  if (graph->source != nullptr) {
    if (graph->source->format.alpha != 0) flags |= DRAW_PREPARE_TEXTURE_ALPHA;
    if (graph->source->format.keyAlpha != 0) flags |= DRAW_PREPARE_TEXTURE_ALPHA_TEST;
  }
  return flags;
}

void PrepareIfNeeded(std::uint32_t flags) {
  // Preparation is skipped when nothing changed and the flags match the last preparation, so a run
  // of similar draws prepares once.
  if (DrawSettings.stateChanged != 0 || D3D11State.stateDirty != 0 || D3D11State.lastPrepareFlags != flags) {
    PrepareDrawStateD3D11(flags);
  }
}

// The start of every graph draw: the first piece's texture bound, the state
// prepared; the texture use of the draw (1 one texture, 2 with a blend
// texture, anything else draws nothing).
int BeginGraphDraw(const GraphRecord* graph, std::uint32_t flags) {
  BindPieceTexture(GraphPieceHw(graph, 0));
  PrepareIfNeeded(flags);
  // Read only after the preparation above. Values other than 1 or 2 leave the batch's vertex type
  // as it was, and the callers then return 0 with nothing drawn.
  const int use = D3D11DrawSettings.shaderTextureCount;
  if (use == 1 || use == 2) UseBatchTextures(use);
  return use;
}

// Binds the blend graph's piece that goes with piece `index` of the graph;
// where the blend texture is read for it.
BlendSourceHw BindBlendForPiece(const GraphRecord* graph, const GraphRecord* blendGraph, int index) {
  BlendSourceHw source;
  // With the default option 0 this is false, so the blend texture is placed relative to the graph.
  source.screen = D3D11DrawOptions.blendPositionMode == 1;
  // If the mapped blend piece is missing, left and top keep their defaults and no blend texture is
  // bound.
  const GraphTileDrawInfo* piece = GraphPieceHw(blendGraph, BlendPieceIndexHw(graph, blendGraph, index));
  if (piece != nullptr) {
    source.left = piece->dstXF;
    source.top = piece->dstYF;
    GraphTextureD3D11* texture = PieceTexture(piece);
    // The tile is checked because its texture size is passed along with the view.
    if (texture != nullptr && piece->tile != nullptr) {
      const D3D11DrawSettingsInfo& d = D3D11DrawSettings;
      if (d.blendTexture != texture->Texture || d.blendTextureView != texture->ShaderView) {
        SetDrawBlendTextureD3D11(texture->Texture, texture->ShaderView, piece->tile->textureWidth,
                                 piece->tile->textureHeight);
      }
    }
  }
  return source;
}

// Binds what piece i of a graph draw with texture use `use` reads: its
// texture (the first piece's was bound when the draw began) and, with a
// blend texture, the blend graph's matching piece. The blend source is
// meaningful for use 2 only.
BlendSourceHw BindPieceForDraw(const GraphRecord* graph, const GraphRecord* blendGraph,
                               const GraphTileDrawInfo* piece, int use, int i) {
  BlendSourceHw blend;
  if (use == 2) {
    // With a blend texture even piece 0 goes through the binding; BindPieceTexture does nothing
    // when the texture is already bound.
    BindPieceTexture(piece);
    blend = BindBlendForPiece(graph, blendGraph, i);
    // Runs after both textures are set, so one application covers both changes.
    ApplyBlendSettingsIfChanged();
  } else if (i > 0) {
    BindPieceTexture(piece);
    ApplyBlendSettingsIfChanged();
  }
  return blend;
}

// The blend offsets and the bound blend texture's inverse size, as they
// stand now.
BlendScaleHw CurrentBlendScale() {
  const D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  const D3D11DrawOptionsInfo& o = D3D11DrawOptions;
  return BlendScaleHw{static_cast<float>(o.blendOffsetX), static_cast<float>(o.blendOffsetY),
                      d.blendTextureInvWidth, d.blendTextureInvHeight};
}

// Appends one quad (six vertices of a triangle list) of the given texture
// use. 0, -1 when the batch cannot take it.
int EmitQuad(const QuadCornerHw c[4], const int order[6], int use) {
  // Z and colour are read per quad from the current state, so a change between quads takes effect
  // on the next one.
  const float z = DrawSettings.z2D;
  const std::uint32_t color = D3D11State.packedDrawColor;
  void* at = nullptr;
  // A use other than 1 or 2 reserves and writes nothing and still returns 0.
  if (use == 1) {
    if (ReserveBatchVerticesD3D11(6, TOPOLOGY_TRIANGLE_LIST, 0, &at) != 0) return -1;
    Vertex2DD3D11* v = static_cast<Vertex2DD3D11*>(at);
    for (int i = 0; i < 6; ++i) {
      const QuadCornerHw& k = c[order[i]];
      v[i] = Vertex2DD3D11{k.x, k.y, z, 1.0f, color, k.u, k.v};
    }
  } else if (use == 2) {
    if (ReserveBatchVerticesD3D11(6, TOPOLOGY_TRIANGLE_LIST, 0, &at) != 0) return -1;
    VertexBlend2DD3D11* v = static_cast<VertexBlend2DD3D11*>(at);
    for (int i = 0; i < 6; ++i) {
      const QuadCornerHw& k = c[order[i]];
      // The second colour is written as 0.
      v[i] = VertexBlend2DD3D11{k.x, k.y, z, 1.0f, color, 0u, k.bu, k.bv, k.u, k.v};
    }
  }
  return 0;
}

// The tile walk of the axis-aligned draws.
int DrawAxisAligned(GraphRecord* graph, GraphRecord* blendGraph, std::uint32_t flags, float originX, float originY,
                    float scaleX, float scaleY, bool clip) {
  const int use = BeginGraphDraw(graph, flags);
  // No usable shader texture count: 0 is returned with nothing drawn.
  if (use != 1 && use != 2) return 0;
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    const BlendSourceHw blend = BindPieceForDraw(graph, blendGraph, piece, use, i);
    QuadCornerHw c[4];
    AxisQuadHw(*piece, originX, originY, scaleX, scaleY, c);
    if (use == 2) {
      float g[4][2];
      // The piece's corners in graph space, from which the blend coordinates are taken.
      PieceGraphCornersHw(*piece, g);
      SetQuadBlendCoordsHw(blend, CurrentBlendScale(), c, g);
    }
    // Clipping comes after the blend coordinates are set; it receives the blend texture's inverse
    // size along with the piece's texture size.
    if (clip) {
      const D3D11DrawSettingsInfo& d = D3D11DrawSettings;
      ClipAxisQuadHw(c, DrawSettings.drawAreaF, scaleX, scaleY, PieceTextureWidthHw(piece),
                     PieceTextureHeightHw(piece), d.blendTextureInvWidth, d.blendTextureInvHeight);
    }
    // A failed reservation stops the walk; quads of earlier pieces stay in the batch.
    if (EmitQuad(c, QUAD_ORDER_STANDARD_HW, use) != 0) return -1;
  }
  return 0;
}

// A blend graph counts as set either through the argument or through the front end's
// DrawSettings.blendGraph.
bool IsBlendGraphSet(const GraphRecord* blendGraph) { return blendGraph != nullptr || DrawSettings.blendGraph > 0; }

}  // namespace

// ---- axis-aligned draws ------------------------------------------------------------

int DrawGraphUnscaledD3D11(int x, int y, float xF, float yF, GraphRecord* graph, GraphRecord* blendGraph,
                           int transFlag, int extraFlag) {
  if (!HasDrawDeviceD3D11()) return -1;
  if (graph == nullptr || graph->tileInfoCount < 1) return -1;
  // Only the low bit of extraFlag is used, moved to bit 1: extraFlag 3 adds 2 to the flags.
  const std::uint32_t flags = GraphPrepareFlags(graph, transFlag) | (static_cast<std::uint32_t>(extraFlag & 1) << 1);
  // The integer rectangle decides clipping: a graph lying wholly inside the draw area, or any draw
  // under a 2-D transform, is not clipped on the CPU.
  const bool clip = D3D11DrawOptions.noClip == 0 && DrawSettings.transform2D == 0 &&
                    !InsideDrawAreaHw(x, y, x + graph->width, y + graph->height);
  return DrawAxisAligned(graph, blendGraph, flags, xF, yF, 1.0f, 1.0f, clip);
}

int DrawGraphStretchedD3D11(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                            GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int wholePixelFlag) {
  if (!HasDrawDeviceD3D11()) return -1;
  // Zero float sizes are rejected because the scales below divide by them.
  if (graph == nullptr || graph->tileInfoCount < 1 || graph->widthF == 0.0f || graph->heightF == 0.0f) return -1;
  if (x1F == x2F || y1F == y2F) return -1;
  std::uint32_t flags = GraphPrepareFlags(graph, transFlag);
  // Whole-pixel placement is asked for only outside draw mode 1.
  if (wholePixelFlag != 0 && DrawSettings.drawMode != 1) flags |= DRAW_PREPARE_WHOLE_PIXELS;
  // For example, widthF 64 with x1F 10 and x2F 138 gives scaleX 2. Reversed corners give a
  // negative scale and a mirrored draw.
  const float scaleX = (x2F - x1F) / graph->widthF;
  const float scaleY = (y2F - y1F) / graph->heightF;
  const bool clip = D3D11DrawOptions.noClip == 0 && DrawSettings.transform2D == 0 &&
                    !InsideDrawAreaHw(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  return DrawAxisAligned(graph, blendGraph, flags, x1F, y1F, scaleX, scaleY, clip);
}

// ---- four-corner draws --------------------------------------------------------------

void BuildQuadGridD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        const GraphTileDrawInfo* piece, Vertex2DD3D11 out[GRID_VERTEX_NUM]) {
  // Each corner row holds a position in [0], [1] and texture coordinates in [2], [3]; corners 0
  // and 3 are opposite.
  const float(*c)[4] = piece->corners;
  float u0 = c[0][2], u1 = c[3][2], v0 = c[0][3], v1 = c[3][3];
  // Edges inside the texture are pulled in a little so that the filter does
  // not reach the neighbouring texels.
  const float spanX = c[3][0] - c[0][0];
  const float spanY = c[3][1] - c[0][1];
  // A thousandth of the texture change per screen pixel: a piece 64 pixels wide spanning u 0 to
  // 0.5 gives stepU of about 0.0000078.
  const float stepU = spanX != 0.0f ? (c[3][2] - c[0][2]) / spanX * 0.001f : 0.0f;
  const float stepV = spanY != 0.0f ? (c[3][3] - c[0][3]) / spanY * 0.001f : 0.0f;
  // Edges already on the texture's border are not pulled in, since nothing lies beyond them.
  if (c[0][2] >= 0.000001f) u0 += stepU;
  if (c[3][2] <= 0.99999f) u1 -= stepU;
  if (c[0][3] >= 0.000001f) v0 += stepV;
  if (c[3][3] <= 0.99999f) v1 -= stepV;
  const float z = DrawSettings.z2D;
  const std::uint32_t color = D3D11State.packedDrawColor;
  constexpr float last = static_cast<float>(D3D11_QUAD_GRID_SIDE - 1);
  for (int r = 0; r < D3D11_QUAD_GRID_SIDE; ++r) {
    // Row fraction from 0 to 1. With side 8, row 3 gives t = 3/7.
    const float t = static_cast<float>(r) / last;
    // Points on the left edge p1 to p3 and on the right edge p2 to p4 at height t; the column
    // fraction s then interpolates between them, giving a bilinear map.
    const float lx = x1 + (x3 - x1) * t, ly = y1 + (y3 - y1) * t;
    const float rx = x2 + (x4 - x2) * t, ry = y2 + (y4 - y2) * t;
    for (int i = 0; i < D3D11_QUAD_GRID_SIDE; ++i) {
      const float s = static_cast<float>(i) / last;
      // u depends only on the column and v only on the row, so each grid cell samples an even
      // share of the piece.
      out[r * D3D11_QUAD_GRID_SIDE + i] =
          Vertex2DD3D11{lx + (rx - lx) * s, ly + (ry - ly) * s, z, 1.0f, color, u0 + (u1 - u0) * s, v0 + (v1 - v0) * t};
    }
  }
}

int DrawTexturedQuadD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          const GraphTileDrawInfo* piece, int noSubdivision) {
  if (!HasDrawDeviceD3D11()) return -1;
  if (piece == nullptr) return -1;
  BindPieceTexture(piece);
  ApplyBlendSettingsIfChanged();
  // This path writes only one-texture vertices; a shader that samples another count of textures
  // draws nothing and returns 0.
  if (D3D11DrawSettings.shaderTextureCount != 1) return 0;
  UseBatchTextures(1);
  // A parallelogram maps affinely, so two triangles reproduce it exactly; any other shape is
  // subdivided unless the caller forbids it.
  if (noSubdivision == 0 && !IsParallelogramHw(x1, y1, x2, y2, x3, y3, x4, y4)) {
    // The static buffer is reused by every call; its contents last only until the next grid is
    // built.
    static Vertex2DD3D11 grid[GRID_VERTEX_NUM];
    BuildQuadGridD3D11(x1, y1, x2, y2, x3, y3, x4, y4, piece, grid);
    return DrawGridMeshD3D11(grid, D3D11_QUAD_GRID_SIDE, D3D11_QUAD_GRID_SIDE);
  }
  QuadCornerHw c[4];
  InsetQuadHw(x1, y1, x2, y2, x3, y3, x4, y4, *piece, c);
  // k1 is the cross product of the edges p1 to p2 and p1 to p3, and k2 is its counterpart at p4.
  // For p1 (0,0), p2 (10,0), p3 (0,10), k1 is 100, which gives the standard order. Mirroring p2 to
  // (-10,0) with p4 at (-10,10) makes both -100, which gives the flipped order.
  const float k1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
  const float k2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
  return EmitQuad(c, k1 > 0.0f || k2 > 0.0f ? QUAD_ORDER_STANDARD_HW : QUAD_ORDER_FLIPPED_HW, 1);
}

int DrawGraphQuadD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int flag) {
  if (!HasDrawDeviceD3D11()) return -1;
  if (graph == nullptr || graph->tileInfoCount < 1) return -1;
  // Blend draws take the integer path; static_cast truncates the coordinates toward zero.
  if (IsBlendGraphSet(blendGraph)) {
    return DrawGraphQuadIntD3D11(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
                                 static_cast<int>(x3), static_cast<int>(y3), static_cast<int>(x4), static_cast<int>(y4),
                                 graph, blendGraph, transFlag, flag);
  }
  // The returned texture use is ignored here, because DrawTexturedQuadD3D11 checks the shader's
  // texture count itself.
  BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag));
  if (graph->tileInfoCount == 1) {
    return DrawTexturedQuadD3D11(x1, y1, x2, y2, x3, y3, x4, y4, GraphPieceHw(graph, 0), 0);
  }
  // Each piece's corners land where the quad's bilinear map sends them.
  const float width = graph->widthF != 0.0f ? graph->widthF : 1.0f;
  const float height = graph->heightF != 0.0f ? graph->heightF : 1.0f;
  int result = 0;
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    float mapped[4][2];
    for (int k = 0; k < 4; ++k) {
      // The corner's fraction of the graph: in a graph 256 wide, corner x 128 gives s 0.5 and
      // lands halfway between the left and right edges at that row.
      const float s = piece->corners[k][0] / width, t = piece->corners[k][1] / height;
      const float ax = x1 + (x3 - x1) * t, ay = y1 + (y3 - y1) * t;
      const float bx = x2 + (x4 - x2) * t, by = y2 + (y4 - y2) * t;
      mapped[k][0] = ax + (bx - ax) * s;
      mapped[k][1] = ay + (by - ay) * s;
    }
    // Each piece may be subdivided on its own. A failure is recorded, but the remaining pieces are
    // still drawn.
    if (DrawTexturedQuadD3D11(mapped[0][0], mapped[0][1], mapped[1][0], mapped[1][1], mapped[2][0], mapped[2][1],
                              mapped[3][0], mapped[3][1], piece, 0) != 0) {
      result = -1;
    }
  }
  return result;
}

int DrawGraphQuadIntD3D11(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphRecord* graph,
                          GraphRecord* blendGraph, int transFlag, int flag) {
  if (!HasDrawDeviceD3D11()) return -1;
  if (graph == nullptr || graph->tileInfoCount < 1) return -1;
  // Top corners share y and left and right corners share x, so the quad is an axis-aligned
  // rectangle from p1 to p4 and goes to the stretched draw with whole-pixel placement.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4) {
    return DrawGraphStretchedD3D11(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                   static_cast<float>(x4), static_cast<float>(y4), graph, blendGraph, transFlag, 1);
  }
  // DrawGraphQuadD3D11 sends blend draws back here, and this test fails for them, so a blend graph
  // always reaches the split below and the two functions never loop.
  if (D3D11DrawOptions.twoTriangleQuads == 0 && !IsBlendGraphSet(blendGraph)) {
    return DrawGraphQuadD3D11(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                              static_cast<float>(y2), static_cast<float>(x3), static_cast<float>(y3),
                              static_cast<float>(x4), static_cast<float>(y4), graph, blendGraph, transFlag, flag);
  }
  // Whole-pixel placement is always asked for on this path.
  const int use = BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag) | DRAW_PREPARE_WHOLE_PIXELS);
  if (use != 1 && use != 2) return 0;
  const float W = graph->widthF != 0.0f ? graph->widthF : 1.0f;
  const float H = graph->heightF != 0.0f ? graph->heightF : 1.0f;
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1), fx2 = static_cast<float>(x2),
              fy2 = static_cast<float>(y2), fx3 = static_cast<float>(x3), fy3 = static_cast<float>(y3),
              fx4 = static_cast<float>(x4), fy4 = static_cast<float>(y4);
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    const BlendSourceHw blend = BindPieceForDraw(graph, blendGraph, piece, use, i);
    QuadCornerHw c[4];
    float g[4][2];
    DiagonalPieceQuadHw(*piece, fx1, fy1, fx2, fy2, fx3, fy3, fx4, fy4, W, H, 0.0f, c, g);
    if (use == 2) SetQuadBlendCoordsHw(blend, CurrentBlendScale(), c, g);
    // The sign of QuadCrossHw picks the triangle winding, as the cross products do in
    // DrawTexturedQuadD3D11.
    if (EmitQuad(c, QuadCrossHw(c) > 0.0f ? QUAD_ORDER_STANDARD_HW : QUAD_ORDER_FLIPPED_HW, use) != 0) return -1;
  }
  return 0;
}

// ---- quadrangle ---------------------------------------------------------------------

int DrawQuadrangleD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        std::uint32_t color, int fillFlag) {
  if (!HasDrawDeviceD3D11()) return -1;
  // The bound texture is cleared, since these vertices carry no texture coordinates.
  if (D3D11DrawSettings.drawTexture != nullptr) SetDrawTextureD3D11(nullptr, nullptr);
  PrepareIfNeeded(DRAW_PREPARE_UNTEXTURED);
  // Use 0 switches the batch to untextured vertices, flushing any textured ones first.
  UseBatchTextures(0);
  int red = 0, green = 0, blue = 0;
  SplitScreenColorCode(color, &red, &green, &blue);
  const std::uint32_t packed = D3D11State.packedDrawColor;
  const bool bgra = GraphicsDeviceCaps.vertexColorBGRA != 0;
  // Where red sits in the packed draw colour depends on the device's vertex colour order. Each
  // channel of the requested colour is scaled by the draw colour's channel: red 255 with draw red
  // 128 gives 128.
  const std::uint32_t drawRed = bgra ? (packed >> 16) & 0xFF : packed & 0xFF;
  const std::uint32_t drawGreen = (packed >> 8) & 0xFF;
  const std::uint32_t drawBlue = bgra ? packed & 0xFF : (packed >> 16) & 0xFF;
  const std::uint32_t r = static_cast<std::uint32_t>(red) * drawRed / 255;
  const std::uint32_t g = static_cast<std::uint32_t>(green) * drawGreen / 255;
  const std::uint32_t b = static_cast<std::uint32_t>(blue) * drawBlue / 255;
  // Alpha comes unchanged from the packed draw colour; the channels are packed back in the
  // device's order.
  const std::uint32_t vertexColor =
      (packed & 0xFF000000u) | (bgra ? (r << 16 | g << 8 | b) : (b << 16 | g << 8 | r));
  const float z = DrawSettings.z2D;
  const float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  void* at = nullptr;
  // Outline: four two-vertex line reservations, p1-p2, p2-p3, p3-p4 and p4-p1, one per edge.
  if (fillFlag == 0) {
    for (int i = 0; i < 4; ++i) {
      if (ReserveBatchVerticesD3D11(2, TOPOLOGY_LINE_LIST, 0, &at) != 0) return -1;
      VertexNoTex2DD3D11* v = static_cast<VertexNoTex2DD3D11*>(at);
      const int j = (i + 1) % 4;
      v[0] = VertexNoTex2DD3D11{p[i][0], p[i][1], z, 1.0f, vertexColor};
      v[1] = VertexNoTex2DD3D11{p[j][0], p[j][1], z, 1.0f, vertexColor};
    }
    return 0;
  }
  if (ReserveBatchVerticesD3D11(6, TOPOLOGY_TRIANGLE_LIST, 0, &at) != 0) return -1;
  VertexNoTex2DD3D11* v = static_cast<VertexNoTex2DD3D11*>(at);
  // Triangles p1 p2 p4 and p3 p4 p2 split the quad on the p2 to p4 diagonal, for corners given in
  // drawing order.
  constexpr int order[6] = {0, 1, 3, 2, 3, 1};
  for (int i = 0; i < 6; ++i) v[i] = VertexNoTex2DD3D11{p[order[i]][0], p[order[i]][1], z, 1.0f, vertexColor};
  return 0;
}

// ---- rotated draws ------------------------------------------------------------------

namespace {

constexpr float RIGHT_ANGLE_BAND = 0.0698132f;  // four degrees

bool NearRightAngle(float angle) {
  // 6.3529985 is 2π plus the band. Angles below -band or above that bound count as near a right
  // angle, and k from 0 to 4 tests every multiple of π/2 up to 2π.
  if (angle < -RIGHT_ANGLE_BAND || angle > 6.3529985f) return true;
  for (int k = 0; k <= 4; ++k) {
    if (std::fabs(angle - static_cast<float>(k) * 1.57079632679f) < RIGHT_ANGLE_BAND) return true;
  }
  return false;
}

// A quad whose x (or y) edges fall on whole pixels within a hair moves by
// half a pixel, so that nearest sampling picks each texel once.
void SnapQuad(QuadCornerHw c[4], bool testX, bool testY) {
  auto whole = [](float value) {
    // A value within 0.001 of an integer counts as whole.
    const float fraction = value - std::floor(value);
    return fraction < 0.001f || fraction > 0.999f;
  };
  // An edge is axis-parallel when c[0] shares x with c[2] or with c[1] within 0.01; the shift
  // applies to all four corners so the quad keeps its shape.
  if (testX && (std::fabs(c[0].x - c[2].x) < 0.01f || std::fabs(c[0].x - c[1].x) < 0.01f) && whole(c[0].x)) {
    for (int i = 0; i < 4; ++i) c[i].x -= 0.5f;
  }
  if (testY && (std::fabs(c[0].y - c[2].y) < 0.01f || std::fabs(c[0].y - c[1].y) < 0.01f) && whole(c[0].y)) {
    for (int i = 0; i < 4; ++i) c[i].y -= 0.5f;
  }
}

// Emits the rotated graph: one mirrored quad for a single piece when asked,
// else one quad per piece; the snap applies to each quad.
int EmitRotated(GraphRecord* graph, GraphRecord* blendGraph, int use, const RotationFrameHw& f, bool mirrored,
                bool snapX, bool snapY) {
  // Snapping applies only to one-texture draws.
  const bool snap = use == 1 && (snapX || snapY);
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo* piece = GraphPieceHw(graph, i);
    const BlendSourceHw blend = BindPieceForDraw(graph, blendGraph, piece, use, i);
    QuadCornerHw c[4];
    float g[4][2];
    RotatedPieceQuadHw(*piece, f, mirrored, c, g);
    if (snap) SnapQuad(c, snapX, snapY);
    if (use == 2) SetQuadBlendCoordsHw(blend, CurrentBlendScale(), c, g);
    if (EmitQuad(c, QUAD_ORDER_STANDARD_HW, use) != 0) return -1;
  }
  return 0;
}

}  // namespace

int DrawGraphRotatedD3D11(int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                          GraphRecord* blendGraph, int transFlag, int turnX, int turnY, int pixelSnap) {
  if (!HasDrawDeviceD3D11()) return -1;
  if (scale == 0.0) return -1;
  if (graph == nullptr || graph->tileInfoCount < 1) return -1;
  RotationFrameHw f{};
  const float angleF = static_cast<float>(angle);
  // An angle of 0 skips ComputeSinCos, so sine and cosine are exactly 0 and 1.
  if (angle != 0.0) {
    ComputeSinCos(angleF, &f.sine, &f.cosine);
  } else {
    f.sine = 0.0f;
    f.cosine = 1.0f;
  }
  const int W = graph->width, H = graph->height;
  const bool oddW = (W & 1) != 0, oddH = (H & 1) != 0;
  const float scaleF = static_cast<float>(scale);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // The float position counts as fractional when it differs from the integer one by 0.00001 or
  // more on either axis.
  const bool fractional = std::fabs(xF - fx) >= 0.00001f || std::fabs(yF - fy) >= 0.00001f;
  bool floatCase = false;
  bool cornerSnap = false;
  f.halfW = static_cast<float>(W) / 2.0f;
  f.halfH = static_cast<float>(H) / 2.0f;
  // With snapping off and draw mode not 0, the float position and float size are used as they are.
  if (pixelSnap == 0 && DrawSettings.drawMode != 0) {
    floatCase = true;
    f.centerX = xF;
    f.centerY = yF;
    f.halfW = graph->widthF / 2.0f;
    f.halfH = graph->heightF / 2.0f;
  } else if (fractional) {
    f.centerX = fx + 0.5f;
    f.centerY = fy + 0.5f;
    cornerSnap = true;
  } else if (scale != 1.0) {
    f.centerX = fx;
    f.centerY = fy;
  } else if (oddW && oddH) {
    f.centerX = fx - 0.5f;
    f.centerY = fy - 0.5f;
  } else {
    f.centerX = fx;
    f.centerY = fy;
    if (oddW) f.halfW -= 0.5f;
    if (oddH) f.halfH -= 0.5f;
  }
  const bool rightAngleSnap =
      pixelSnap == 1 && !fractional && angle != 0.0 && (oddW || oddH) && NearRightAngle(angleF);
  // Turn flags mirror the graph only when they are exactly 1.
  f.scaleX = turnX == 1 ? -scaleF : scaleF;
  f.scaleY = turnY == 1 ? -scaleF : scaleF;
  const bool snapX = cornerSnap || (rightAngleSnap && oddW);
  const bool snapY = cornerSnap || (rightAngleSnap && oddH);

  const int use = BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag));
  if (use != 1 && use != 2) return 0;
  // Mirroring applies only to a one-piece graph, in the same cases in which the centre above was
  // not shifted for one odd size.
  const bool mirrored = graph->tileInfoCount == 1 && (floatCase || scale != 1.0 || (oddW && oddH));
  return EmitRotated(graph, blendGraph, use, f, mirrored, snapX, snapY);
}

// The integer position is unused. The angle goes through TableSinCos, and there is never any
// snapping.
int DrawGraphRotatedFastD3D11(int, int, float xF, float yF, float scale, float angle, GraphRecord* graph,
                              GraphRecord* blendGraph, int transFlag, int turnX, int turnY) {
  if (!HasDrawDeviceD3D11()) return -1;
  if (scale == 0.0f) return -1;
  if (graph == nullptr || graph->tileInfoCount < 1) return -1;
  RotationFrameHw f{};
  if (angle != 0.0f) {
    TableSinCos(angle, &f.sine, &f.cosine);
  } else {
    f.sine = 0.0f;
    f.cosine = 1.0f;
  }
  f.centerX = xF;
  f.centerY = yF;
  f.halfW = graph->widthF / 2.0f;
  f.halfH = graph->heightF / 2.0f;
  f.scaleX = turnX == 1 ? -scale : scale;
  f.scaleY = turnY == 1 ? -scale : scale;
  const int use = BeginGraphDraw(graph, GraphPrepareFlags(graph, transFlag));
  if (use != 1 && use != 2) return 0;
  return EmitRotated(graph, blendGraph, use, f, graph->tileInfoCount == 1, false, false);
}

// ---- device change ------------------------------------------------------------------

int ReapplyDrawSettingsD3D11() {
  if (!HasDrawDeviceD3D11()) return -1;
  D3D11StateCache& s = D3D11State;
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // forceApply stays set through the setter calls below and is cleared before
  // ReapplyDeviceStatesD3D11.
  s.forceApply = 1;
  // Blend settings are marked changed and the textures forgotten, so that the next bind sees a
  // difference and the next draw applies both.
  d.drawBlendSettingsChanged = 1;
  d.drawTextureChanged = 0;
  d.drawTexture = nullptr;
  d.drawTextureView = nullptr;
  d.blendTexture = nullptr;
  d.blendTextureView = nullptr;
  // The shader is chosen again by the next draw's preparation.
  s.pixelShader = nullptr;
  s.psIsLibraryShader = 0;
  // Pending vertices belong to the old device: dropped, and the next ones
  // are written from the start of the buffer again.
  VertexBatch.VertexCount = 0;
  VertexBatch.WritePos = VertexBatch.MappedBase;
  // A fresh cache holds no vertex colour: it comes from the front end's
  // draw bright and blend parameter again.
  UpdateDrawDiffuseColorD3D11();

  int custom[D3D11_CUSTOM_BLEND_VALUE_NUM];
  std::memcpy(custom, d.drawCustomBlend, sizeof custom);
  SetDrawBlendModeD3D11(d.drawBlendMode, custom, d.drawTextureAlphaTest, d.drawTextureHasAlpha);
  SetDrawIgnoreColorD3D11(d.drawIgnoreColor);
  SetDrawIgnoreTextureAlphaD3D11(d.drawIgnoreTextureAlpha);
  SetDrawPixelIntFlagD3D11(s.pixelIntFlag);
  SetDrawKeepDestAlphaD3D11(d.drawKeepDestAlpha);
  // The anisotropy of every slot goes out before any address mode does.
  for (int i = 0; i < D3D11_SAMPLER_SLOT_NUM; ++i) {
    SetCachedMaxAnisotropyD3D11(static_cast<int>(s.samplerDesc[i].MaxAnisotropy), i);
  }
  for (int i = 0; i < D3D11_SAMPLER_SLOT_NUM; ++i) {
    const D3D11_SAMPLER_DESC desc = s.samplerDesc[i];
    // W is sent only when setting both U and V returned 0.
    if (SetCachedTextureAddressUD3D11(static_cast<int>(desc.AddressU), i) == 0 &&
        SetCachedTextureAddressVD3D11(static_cast<int>(desc.AddressV), i) == 0) {
      SetCachedTextureAddressWD3D11(static_cast<int>(desc.AddressW), i);
    }
  }
  const Mat4F textureTransform = s.textureTransform;
  SetCachedTextureTransformD3D11(s.textureTransformEnable, &textureTransform);
  D3D11DeviceContextIASetPrimitiveTopology(s.topology);
  SetCachedFogEnableD3D11(s.fogEnable);
  FlushPendingDrawsD3D11();  // the fog mode is kept as recorded
  SetCachedFogColorD3D11(s.fogColor);
  SetCachedFogStartEndD3D11(s.fogStart, s.fogEnd);
  UpdateFogConstantsD3D11();
  const DrawTransformsInfo& t = DrawTransforms;
  SetWorldMatrixD3D11(&t.worldF);
  SetViewMatrixD3D11(&t.viewF);
  UploadCombinedMatrixD3D11();
  ApplyDrawAreaD3D11();
  UpdateLightMaterialConstantsD3D11();
  SetCachedLightingEnableD3D11(s.lightingEnable);
  // Lights with type 0 are skipped, and their enable flags are not sent either.
  for (int i = 0; i < D3D11_CACHED_LIGHT_NUM; ++i) {
    if (s.lights[i].type == 0) continue;
    const LightParams light = s.lights[i];
    SetCachedLightStateD3D11(i, &light);
    SetCachedLightEnableD3D11(i, s.lightEnable[i]);
  }
  s.forceApply = 0;
  ReapplyDeviceStatesD3D11();
  // Marking the cache dirty makes the next draw's PrepareIfNeeded prepare again, whatever the
  // flags.
  s.stateDirty = 1;
  return 0;
}

// ---- hook entries -------------------------------------------------------------------

int InstallDirect3D11Draw() {
  GraphicsBackEndHooks& b = Direct3D11BackEnd;
  b.drawGraphUnscaled = DrawGraphUnscaledD3D11;
  b.drawGraphStretched = DrawGraphStretchedD3D11;
  b.drawGraphQuad = DrawGraphQuadD3D11;
  // The front end's turn flag maps to turnX, reverseYFlag to turnY and intPosFlag to pixelSnap.
  b.drawGraphRotated = [](int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                          GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag, int intPosFlag) {
    return DrawGraphRotatedD3D11(x, y, xF, yF, scale, angle, graph, blendGraph, transFlag, turnFlag, reverseYFlag,
                                 intPosFlag);
  };
  // The last integer is dropped, since the fast draw takes no snapping argument.
  b.drawGraphRotatedFast = [](int x, int y, float xF, float yF, float scale, float angle, GraphRecord* graph,
                              GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag, int) {
    return DrawGraphRotatedFastD3D11(x, y, xF, yF, scale, angle, graph, blendGraph, transFlag, turnFlag,
                                     reverseYFlag);
  };
  b.drawQuadrangle = DrawQuadrangleD3D11;
  return 0;
}

}  // namespace MdLib
