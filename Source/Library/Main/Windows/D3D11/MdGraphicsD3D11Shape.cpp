#include "D3D11/MdGraphicsD3D11Shape.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdBaseImage.h"
#include "MdGraphicsHwShape.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsRing.h"
#include "MdGraphicsShapeGeometry.h"
#include "MdGraphicsState.h"
#include "MdLog.h"

namespace MdLib {

namespace {

// The 2-D vertex layouts of the built-in vertex shaders (types 0, 1, 2).
struct VERTEX_NOTEX_2D {
  float x, y, z, rhw;
  std::uint32_t color;
};
struct VERTEX2D {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;
};
struct VERTEX_BLENDTEX_2D {
  float x, y, z, rhw;
  std::uint32_t color;
  std::uint32_t specular;
  float blendU, blendV;  // the blend texture's coordinates come first
  float u, v;
};
static_assert(sizeof(VERTEX_NOTEX_2D) == 20, "untextured 2-D vertices are 20 bytes");
static_assert(sizeof(VERTEX2D) == 28 && sizeof(VERTEX2D) == sizeof(ScreenVertex), "textured 2-D vertices are 28 bytes");
static_assert(sizeof(VERTEX_BLENDTEX_2D) == 40, "blend-textured 2-D vertices are 40 bytes");

constexpr int VERTEX_TYPE_NOTEX_2D = 0;
constexpr int SHAPE_CHUNK_VERTICES = 2000;
constexpr int SHAPE_SCRATCH_BYTES = SHAPE_CHUNK_VERTICES * static_cast<int>(sizeof(VERTEX_NOTEX_2D));
constexpr int SPACE_2D = 0;

// The ring span table of the last ring; reused, it only grows.
RingSpanTable g_ringSpans;
// The copy of a caller's primitive list that the device may take: colour
// bytes in the device's order, fans unfolded. Only grows.
std::vector<ScreenVertex> g_primitiveCopy;

bool HasDevice() { return D3D11Interfaces.Device != nullptr; }

void FlushPendingModelDraw() {
  if (GraphicsStateServices.flushPendingModelDraw != nullptr) GraphicsStateServices.flushPendingModelDraw();
}

// The batch holds vertices of one texture use at a time: a change first
// draws what is pending in the old layout.
void SelectBatchTextureUse(int use) {
  if (VertexBatch.TextureUse == use) return;
  FlushVertexBatchD3D11(-1, 0);
  VertexBatch.TextureUse = use;
}

void UnbindDrawTexture() {
  if (D3D11DrawSettings.drawTexture != nullptr || D3D11DrawSettings.drawTextureView != nullptr) {
    SetDrawTextureD3D11(nullptr, nullptr);
  }
}

void PrepareIfNeeded(std::uint32_t flags) {
  const D3D11StateCache& s = D3D11State;
  if (DrawSettings.stateChanged != 0 || s.stateDirty != 0 || s.forceApply != 0 || s.lastPrepareFlags != flags) {
    PrepareDrawStateD3D11(flags);
  }
}

// The colour code scaled by the vertex colour, packed as the device reads it.
std::uint32_t ShapeColor(std::uint32_t code) {
  const bool bgra = GraphicsDeviceCaps.vertexColorBGRA != 0;
  return ScaleShapeColorHw(code, D3D11State.packedDrawColor, bgra ? 16 : 0, bgra ? 0 : 16);
}

// The untextured draw set-up every shape shares: no texture, preparation
// for an untextured primitive, the batch in the untextured layout.
void PrepareUntexturedDraw() {
  UnbindDrawTexture();
  PrepareIfNeeded(DRAW_PREPARE_UNTEXTURED);
  SelectBatchTextureUse(0);
}

// Turns emitted points and spans into vertices in scratch buffer 0 and
// draws them whenever 2000 are pending. An outline writer draws a point list,
// one vertex per point at (x + 0.1, y + 0.1), inside that pixel's area; a
// fill writer draws a line list of one pair per span (a pair never splits:
// the chunk size is even).
class ChunkWriter final : public ShapeSink {
 public:
  ChunkWriter(int topology, std::uint32_t color, float spanY)
      : vertices_(static_cast<VERTEX_NOTEX_2D*>(DrawScratchBuffers[0].data)),
        topology_(topology),
        color_(color),
        spanY_(spanY),
        z_(DrawSettings.z2D) {}

  void Point(int x, int y) override {
    if (topology_ != D3D11_PRIMITIVE_TOPOLOGY_POINTLIST) {
      Span(y, x, x);
      return;
    }
    Put(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f);
  }

  void Span(int y, int left, int right) override {
    if (topology_ == D3D11_PRIMITIVE_TOPOLOGY_POINTLIST) {
      for (int x = left; x <= right; ++x) Point(x, y);
      return;
    }
    const float row = static_cast<float>(y) + spanY_;
    Put(static_cast<float>(left) + 0.1f, row);
    Put(static_cast<float>(right) + 1.1f, row);
  }

  void Finish() {
    if (count_ > 0) DrawPrimitiveByCommonBufferD3D11(VERTEX_TYPE_NOTEX_2D, topology_, vertices_, count_, 1);
    count_ = 0;
  }

 private:
  void Put(float x, float y) {
    vertices_[count_] = VERTEX_NOTEX_2D{x, y, z_, 1.0f, color_};
    if (++count_ == SHAPE_CHUNK_VERTICES) Finish();
  }

  VERTEX_NOTEX_2D* vertices_;
  int topology_;
  std::uint32_t color_;
  float spanY_;
  float z_;
  int count_ = 0;
};

// What circles, ovals and rings do before they walk: the batch and a held
// model draw go out first (the shape is drawn at once, after them), the
// vertex scratch grows, the device is set up for an untextured draw.
int BeginChunkedShape() {
  FlushVertexBatchD3D11(-1, 0);
  FlushPendingModelDraw();
  if (!HasDevice()) return -1;
  return 0;
}

int PrepareChunkedShape() {
  if (ReserveDrawScratchBuffer(0, SHAPE_SCRATCH_BYTES) < 0) return -1;
  PrepareUntexturedDraw();
  return 0;
}

// The row table of a filled circle or oval, zeroed; null (logged) when it
// cannot grow.
std::uint8_t* FilledRowTable(const BaseImageRect& area) {
  const int bytes = ShapeRowTableBytes(area);
  if (ReserveDrawScratchBuffer(1, bytes) < 0) {
    AddLogTextUTF16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
    return nullptr;
  }
  auto* table = static_cast<std::uint8_t*>(DrawScratchBuffers[1].data);
  if (table != nullptr && bytes > 0) std::memset(table, 0, static_cast<std::size_t>(bytes));
  return table;
}

template <class Walk>
int DrawWalkedShape(std::uint32_t color, int fillFlag, Walk walk) {
  const BaseImageRect area = DrawAreaRectHw();
  std::uint8_t* rows = nullptr;
  if (fillFlag != 0) {
    rows = FilledRowTable(area);
    if (rows == nullptr && ShapeRowTableBytes(area) > 0) return -1;
    // An area that ends above row 0 has no row to fill.
    if (rows == nullptr) return 0;
  }
  ChunkWriter writer(fillFlag != 0 ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST,
                     ShapeColor(color), 0.2f);
  walk(area, rows, writer);
  writer.Finish();
  return 0;
}

template <class Build>
int DrawRing(std::uint32_t color, Build build) {
  try {
    if (build(&g_ringSpans) < 0) return -1;
  } catch (const std::bad_alloc&) {
    g_ringSpans.rows.clear();
    return -1;
  }
  ChunkWriter writer(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, ShapeColor(color), 0.1f);
  EmitRingSpans(g_ringSpans, DrawAreaRectHw(), writer);
  writer.Finish();
  return 0;
}

void PutVertex(VERTEX_NOTEX_2D* v, float x, float y, std::uint32_t color) {
  *v = VERTEX_NOTEX_2D{x, y, DrawSettings.z2D, 1.0f, color};
}

// Six vertices of a rectangle: (l, t), (r, t), (l, b), (r, b), (l, b), (r, t).
void PutRect(VERTEX_NOTEX_2D* v, const BaseImageRect& r, std::uint32_t color) {
  float xy[6][2];
  RectTrianglesHw(r, 0.0f, xy);
  for (int i = 0; i < 6; ++i) PutVertex(v + i, xy[i][0], xy[i][1], color);
}

VERTEX_NOTEX_2D* ReserveShapeVertices(int count, int topology) {
  void* address = nullptr;
  if (ReserveBatchVerticesD3D11(count, topology, SPACE_2D, &address) < 0) return nullptr;
  return static_cast<VERTEX_NOTEX_2D*>(address);
}

std::uint32_t GraphPrepareFlags(const GraphRecord* graph) {
  std::uint32_t flags = DRAW_PREPARE_TEXTURED;
  if (graph->source != nullptr) {
    if (graph->source->format.alpha != 0) flags |= DRAW_PREPARE_TEXTURE_ALPHA;
    if (graph->source->format.keyAlpha != 0) flags |= DRAW_PREPARE_TEXTURE_ALPHA_TEST;
  }
  return flags;
}

GraphTextureD3D11* FirstPieceTexture(GraphRecord* graph) {
  if (graph == nullptr || graph->tileInfoCount < 1) return nullptr;
  return GraphTextureOfTileD3D11(GraphTilePieces(graph)[0].tile);
}

void BindGraphTexture(GraphTextureD3D11* texture) {
  ID3D11Texture2D* t = texture != nullptr ? texture->Texture : nullptr;
  ID3D11ShaderResourceView* v = texture != nullptr ? texture->ShaderView : nullptr;
  if (D3D11DrawSettings.drawTexture != t || D3D11DrawSettings.drawTextureView != v) SetDrawTextureD3D11(t, v);
}

// The caller's list as the device takes it: red and blue exchanged for a
// device without the B, G, R, A order, a fan unfolded into triangles. Null
// when the copy cannot be made.
const ScreenVertex* DeviceVertexList(const ScreenVertex* vertices, int count, int primitiveType, bool swap,
                                     int* outCount) {
  const bool fan = primitiveType == PRIMITIVE_TRIANGLE_FAN;
  const int n = fan ? (count >= 3 ? (count - 2) * 3 : 0) : count;
  *outCount = n;
  try {
    if (g_primitiveCopy.size() < static_cast<std::size_t>(n)) g_primitiveCopy.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  ScreenVertex* out = g_primitiveCopy.data();
  if (fan) {
    for (int i = 1; i + 1 < count; ++i) {
      out[(i - 1) * 3 + 0] = vertices[0];
      out[(i - 1) * 3 + 1] = vertices[i];
      out[(i - 1) * 3 + 2] = vertices[i + 1];
    }
  } else {
    std::copy(vertices, vertices + count, out);
  }
  if (swap) {
    for (int i = 0; i < n; ++i) std::swap(out[i].red, out[i].blue);
  }
  return out;
}

}  // namespace

// ---- circles, ovals and rings ------------------------------------------------------

int DrawCircleD3D11(int x, int y, int r, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne) {
  if (BeginChunkedShape() < 0) return -1;
  if (PrepareChunkedShape() < 0) return -1;
  return DrawWalkedShape(color, fillFlag, [&](const BaseImageRect& area, std::uint8_t* rows, ShapeSink& sink) {
    WalkCircleShape(x, y, r, fillFlag, xMinusOne, yMinusOne, area, rows, sink);
  });
}

int DrawCircleThickD3D11(int x, int y, int r, std::uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  if (BeginChunkedShape() < 0) return -1;
  if (PrepareChunkedShape() < 0) return -1;
  return DrawRing(color, [&](RingSpanTable* table) { return ComputeCircleRingSpans(x, y, r, thickness, table); });
}

int DrawOvalD3D11(int x, int y, int rx, int ry, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne) {
  if (BeginChunkedShape() < 0) return -1;
  if (rx == 0 || ry == 0) return -1;
  if (PrepareChunkedShape() < 0) return -1;
  int result = 0;
  const int drawn =
      DrawWalkedShape(color, fillFlag, [&](const BaseImageRect& area, std::uint8_t* rows, ShapeSink& sink) {
        result = WalkOvalShape(x, y, rx, ry, fillFlag, xMinusOne, yMinusOne, area, rows, sink);
      });
  return drawn < 0 ? -1 : result;
}

int DrawOvalThickD3D11(int x, int y, int rx, int ry, std::uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  if (BeginChunkedShape() < 0) return -1;
  if (rx == 0 || ry == 0) return -1;
  if (PrepareChunkedShape() < 0) return -1;
  return DrawRing(color,
                  [&](RingSpanTable* table) { return ComputeOvalRingSpans(x, y, rx, ry, thickness, table); });
}

// ---- boxes, lines and triangles ----------------------------------------------------

int DrawFillBoxD3D11(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  BaseImageRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (DrawSettings.transform2D == 0) {
    ClipRectToArea(&rect, DrawAreaRectHw());
    if (rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) return 0;
  }
  PrepareUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  VERTEX_NOTEX_2D* v = ReserveShapeVertices(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (v == nullptr) return -1;
  PutRect(v, rect, c);
  return 0;
}

int DrawBoxFrameD3D11(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  PrepareUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  BaseImageRect bars[4];
  const int count = BoxFrameBars(x1, y1, x2, y2, bars);
  VERTEX_NOTEX_2D* v = ReserveShapeVertices(count * 6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (v == nullptr) return -1;
  for (int i = 0; i < count; ++i) PutRect(v + i * 6, bars[i], c);
  return 0;
}

int DrawLineD3D11(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  PrepareUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  float ax = static_cast<float>(x1) + 0.5f, ay = static_cast<float>(y1) + 0.5f;
  float bx = static_cast<float>(x2) + 0.5f, by = static_cast<float>(y2) + 0.5f;
  // An axis-parallel line through pixel centres would touch its end pixel
  // by the rasteriser's tie rule; a tenth back keeps it off.
  if (x1 == x2) {
    const float shift = y1 < y2 ? -0.1f : 0.1f;
    ay += shift;
    by += shift;
  } else if (y1 == y2) {
    const float shift = x1 < x2 ? -0.1f : 0.1f;
    ax += shift;
    bx += shift;
  }
  VERTEX_NOTEX_2D* v = ReserveShapeVertices(2, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  if (v == nullptr) return -1;
  PutVertex(v + 0, ax, ay, c);
  PutVertex(v + 1, bx, by, c);
  return 0;
}

int DrawTriangleD3D11(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag) {
  if (!HasDevice()) return -1;
  PrepareUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  const float p[3][2] = {{static_cast<float>(x1), static_cast<float>(y1)},
                         {static_cast<float>(x2), static_cast<float>(y2)},
                         {static_cast<float>(x3), static_cast<float>(y3)}};
  if (fillFlag != 0) {
    // The winding follows the cull mode, so that culling keeps the triangle.
    int order[3];
    TriangleCornerOrder(x1, y1, x2, y2, x3, y3, DrawSettings.cullMode, order);
    VERTEX_NOTEX_2D* v = ReserveShapeVertices(3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (v == nullptr) return -1;
    for (int i = 0; i < 3; ++i) PutVertex(v + i, p[order[i]][0], p[order[i]][1], c);
    return 0;
  }
  VERTEX_NOTEX_2D* v = ReserveShapeVertices(6, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  if (v == nullptr) return -1;
  const int ends[6] = {0, 1, 1, 2, 2, 0};
  for (int i = 0; i < 6; ++i) PutVertex(v + i, p[ends[i]][0], p[ends[i]][1], c);
  return 0;
}

// ---- vertex lists ------------------------------------------------------------------------

int DrawPrimitiveWithGraphD3D11(const ScreenVertex* vertices, int count, int primitiveType, GraphRecord* graph,
                                int flags, int flag3D, int, int, int) {
  if (!HasDevice()) return -1;
  if (primitiveType < PRIMITIVE_POINT_LIST || primitiveType > PRIMITIVE_TRIANGLE_FAN) return -1;
  if (count <= 0) return 0;
  if (vertices == nullptr) return -1;
  // The list is drawn at once: what the batch holds was drawn before it.
  FlushVertexBatchD3D11(-1, 0);
  FlushPendingModelDraw();
  std::uint32_t prepare = (flag3D != 0 ? 0x5880u : 0x5000u) | static_cast<std::uint32_t>(flags);
  if (graph != nullptr) {
    prepare |= GraphPrepareFlags(graph);
    BindGraphTexture(FirstPieceTexture(graph));
  } else {
    UnbindDrawTexture();
  }
  PrepareIfNeeded(prepare);
  const bool swap = GraphicsDeviceCaps.vertexColorBGRA == 0;
  const ScreenVertex* list = vertices;
  int listCount = count;
  if (swap || primitiveType == PRIMITIVE_TRIANGLE_FAN) {
    list = DeviceVertexList(vertices, count, primitiveType, swap, &listCount);
    if (list == nullptr) return -1;
  }
  const int topology =
      primitiveType == PRIMITIVE_TRIANGLE_FAN ? static_cast<int>(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) : primitiveType;
  DrawPrimitiveByCommonBufferD3D11(VERTEX_TYPE_VERTEX2D, topology, list, listCount, 1);
  return 0;
}

int DrawTexturedVerticesD3D11(const GraphVertexQuadList* list, GraphRecord* graph, GraphRecord* blendGraph) {
  if (!HasDevice()) return -1;
  if (list == nullptr || graph == nullptr || graph->tileInfoCount != 1) return -1;
  GraphTextureD3D11* texture = FirstPieceTexture(graph);
  if (texture == nullptr) return -1;
  if (list->count <= 0) return 0;
  if (list->vertices == nullptr) return -1;
  const std::uint32_t prepare = static_cast<std::uint32_t>(list->trans) | GraphPrepareFlags(graph);
  BindGraphTexture(texture);
  PrepareIfNeeded(prepare);

  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  const int kind = d.drawTexture != nullptr ? d.shaderTextureCount : 0;
  const GraphTileDrawInfo& piece = GraphTilePieces(graph)[0];
  float blendUV[4][2] = {};
  if (kind == 2) {
    GraphTextureD3D11* blendTexture = FirstPieceTexture(blendGraph);
    if (blendTexture == nullptr) return 0;
    const GraphTileDrawInfo& blendPiece = GraphTilePieces(blendGraph)[0];
    BindGraphTexture(texture);
    SetDrawBlendTextureD3D11(blendTexture->Texture, blendTexture->ShaderView,
                             blendPiece.tile != nullptr ? blendPiece.tile->textureWidth : 0,
                             blendPiece.tile != nullptr ? blendPiece.tile->textureHeight : 0);
    if (d.drawBlendSettingsChanged != 0) ApplyDrawBlendSettingsD3D11();
    // The front end keeps no blend position mode or offset: every quad
    // takes, at each corner, the place of the graph's corner in the blend
    // tile (measured from the blend tile's top-left), as the graph's own
    // draws do.
    for (int k = 0; k < 4; ++k) {
      blendUV[k][0] = (piece.corners[k][0] - blendPiece.corners[0][0]) * d.blendTextureInvWidth;
      blendUV[k][1] = (piece.corners[k][1] - blendPiece.corners[0][1]) * d.blendTextureInvHeight;
    }
  } else if (kind != 1) {
    return 0;
  }

  SelectBatchTextureUse(kind);
  const std::uint32_t color = D3D11State.packedDrawColor;
  const float z = DrawSettings.z2D;
  static constexpr int kCorners[6] = {0, 1, 2, 3, 2, 1};
  for (int q = 0; q < list->count; ++q) {
    const GraphVertex* quad = list->vertices + static_cast<std::size_t>(q) * 4;
    void* address = nullptr;
    if (ReserveBatchVerticesD3D11(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, SPACE_2D, &address) < 0) return -1;
    for (int i = 0; i < 6; ++i) {
      const GraphVertex& c = quad[kCorners[i]];
      if (kind == 1) {
        static_cast<VERTEX2D*>(address)[i] = VERTEX2D{c.x, c.y, z, 1.0f, color, c.u, c.v};
      } else {
        const float* b = blendUV[kCorners[i]];
        static_cast<VERTEX_BLENDTEX_2D*>(address)[i] =
            VERTEX_BLENDTEX_2D{c.x, c.y, z, 1.0f, color, 0xFFFFFFFFu, b[0], b[1], c.u, c.v};
      }
    }
  }
  return 0;
}

int InstallDirect3D11Shapes() {
  GraphicsBackEndHooks& b = Direct3D11BackEnd;
  b.drawCircleFilled = [](int x, int y, int radius, std::uint32_t color, int fillFlag) {
    return DrawCircleD3D11(x, y, radius, color, fillFlag, 0, 0);
  };
  b.drawCircleRing = DrawCircleThickD3D11;
  b.drawOvalFilled = [](int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag) {
    return DrawOvalD3D11(x, y, radiusX, radiusY, color, fillFlag, 0, 0);
  };
  b.drawOvalRing = DrawOvalThickD3D11;
  b.drawBoxFilled = DrawFillBoxD3D11;
  b.drawBoxFrame = DrawBoxFrameD3D11;
  b.drawLine = DrawLineD3D11;
  b.drawTriangle = DrawTriangleD3D11;
  b.drawVertexQuads = DrawTexturedVerticesD3D11;
  b.drawPrimitive2D = DrawPrimitiveWithGraphD3D11;
  return 0;
}

}  // namespace MdLib
