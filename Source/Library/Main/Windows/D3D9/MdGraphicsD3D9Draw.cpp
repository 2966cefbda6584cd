#include "D3D9/MdGraphicsD3D9Draw.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsHwShape.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsRing.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsShapeGeometry.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdSystem.h"

namespace MdLib {

const VertexTypeInfoD3D9 VertexTypesD3D9[VERTEX_TYPE_NUM_D3D9] = {
    {0x144, 28, 0}, {0x44, 20, 0}, {0x144, 28, 0}, {0x2C4, 40, 0}, {0x2C4, 40, 0},
    {0x42, 16, 1},  {0x142, 24, 1}, {0x2D2, 48, 1}, {0x2D2, 48, 1}, {0x844, 84, 0},
};

const VertexBatchEntryD3D9 VertexBatchEntriesD3D9[2][3] = {
    {{1, 20, 3225, 0}, {2, 28, 2340, 1}, {3, 40, 1638, 2}},
    {{5, 16, 4096, 3}, {6, 24, 2730, 3}, {-1, 0, 0, -1}},
};

VertexBatchD3D9Info VertexBatchD3D9{};
std::uint32_t DrawColorWordD3D9 = 0xFFFFFFFFu;

namespace {

constexpr std::uint32_t PREPARE_UNTEXTURED_2D = 0x20;
constexpr int SHAPE_SCRATCH_BYTES = SHAPE_CHUNK_VERTICES_D3D9 * static_cast<int>(sizeof(VertexNoTex2DD3D9));

// The ring span table of the last ring; it only grows.
RingSpanTable g_ringSpans;

bool HasDevice() { return IsDirect3DDevice9Created() != 0; }

const VertexBatchEntryD3D9& EntryOf(int dimension, int texture) {
  const int d = dimension == 1 ? 1 : 0;
  const int t = texture >= 0 && texture <= 2 ? texture : 0;
  return VertexBatchEntriesD3D9[d][t];
}

unsigned char* BufferStart(const VertexBatchEntryD3D9& entry) {
  return entry.BufferIndex < 0 ? nullptr : VertexBatchD3D9.Buffers[entry.BufferIndex];
}

int PrimitiveCount(int type, int n) {
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n - 1;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n - 2;
    default: return 0;
  }
}

// One DrawPrimitiveUP, counted whatever the device answers.
void DrawUserVertices(int type, int primitives, const void* vertices, int stride) {
  if (primitives <= 0) return;
  Direct3DDevice9DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), static_cast<UINT>(primitives), vertices,
                                 static_cast<UINT>(stride));
  ++GraphicsSystem.drawCallCount;
}

// Draws the pending vertices of the current entry.
void DrawPending() {
  VertexBatchD3D9Info& b = VertexBatchD3D9;
  const VertexBatchEntryD3D9& entry = EntryOf(b.DimensionKind, b.TextureKind);
  if (entry.BufferIndex < 0) return;
  SetVertexTypeD3D9(entry.VertexType);
  DrawUserVertices(b.PrimitiveType, PrimitiveCount(b.PrimitiveType, b.VertexCount), BufferStart(entry),
                   entry.Stride);
}

// The pending vertices are drawn where a flush would draw them: not after
// the library's end request, not under the skip flag.
void DrawPendingIfDrawable() {
  if (VertexBatchD3D9.VertexCount == 0 || GetLibraryEndRequest() != 0) return;
  BeginSceneD3D9();
  if (VertexBatchD3D9.SkipFlag == 0) DrawPending();
}

void FlushPendingModelDraw() {
  if (GraphicsStateServices.flushPendingModelDraw != nullptr) GraphicsStateServices.flushPendingModelDraw();
}

struct FlushRequest : MainThreadRequest {};

// The prologue every primitive shares: a scene, no texture, the device
// prepared for an untextured 2-D draw (flat shading: the first vertex of a
// triangle gives its colour).
void BeginUntexturedDraw() {
  BeginSceneD3D9();
  D3D9StateCache& s = D3D9State;
  if (s.drawTexture != nullptr || s.stages[0].texture != nullptr) {
    if (s.forceApply == 0) FlushDrawBatch();
    if (Direct3DDevice9SetTexture(0, nullptr) >= 0) s.stages[0].texture = nullptr;
    s.drawTexture = nullptr;
    s.drawTextureChanged = 1;
    s.stateDirty = 1;
  }
  if (DrawSettings.stateChanged != 0 || s.stateDirty != 0 || s.lastPrepareFlags != PREPARE_UNTEXTURED_2D) {
    PrepareDrawStateD3D9(PREPARE_UNTEXTURED_2D);
  }
  UseBatchTextureKindD3D9(0);
}

// A colour code scaled by the draw colour, with its alpha.
std::uint32_t ShapeColor(std::uint32_t code) { return ScaleShapeColorHw(code, DrawColorWordD3D9, 16, 0); }

// Vertices of a shape in scratch buffer 0, drawn whenever 2000 are
// pending. A point is one point-list vertex at the pixel's centre; a span is
// a line-list pair on the row, its ends moved by the given offsets (a pair
// never splits: the chunk size is even).
class ChunkWriter final : public ShapeSink {
 public:
  ChunkWriter(int type, std::uint32_t color, float startOffset, float endOffset)
      : vertices_(static_cast<VertexNoTex2DD3D9*>(DrawScratchBuffers[0].data)),
        type_(type),
        color_(color),
        startOffset_(startOffset),
        endOffset_(endOffset),
        z_(DrawSettings.z2D) {}

  void Point(int x, int y) override {
    if (type_ != D3DPT_POINTLIST) {
      Span(y, x, x);
      return;
    }
    Put(static_cast<float>(x), static_cast<float>(y));
  }

  void Span(int y, int left, int right) override {
    if (type_ == D3DPT_POINTLIST) {
      for (int x = left; x <= right; ++x) Point(x, y);
      return;
    }
    const float row = static_cast<float>(y);
    Put(static_cast<float>(left) + startOffset_, row);
    Put(static_cast<float>(right) + 1.0f + endOffset_, row);
  }

  void Finish() {
    if (count_ > 0) {
      SetVertexTypeD3D9(1);
      DrawUserVertices(type_, PrimitiveCount(type_, count_), vertices_, static_cast<int>(sizeof(VertexNoTex2DD3D9)));
    }
    count_ = 0;
  }

 private:
  void Put(float x, float y) {
    vertices_[count_] = VertexNoTex2DD3D9{x, y, z_, 1.0f, color_};
    if (++count_ == SHAPE_CHUNK_VERTICES_D3D9) Finish();
  }

  VertexNoTex2DD3D9* vertices_;
  int type_;
  std::uint32_t color_;
  float startOffset_, endOffset_;
  float z_;
  int count_ = 0;
};

// What circles, ovals and rings do before they walk: the batch goes out
// first, the vertex scratch grows, the device is prepared.
int BeginChunkedShape() {
  if (!HasDevice()) return -1;
  FlushVertexBatchD3D9(0);
  FlushPendingModelDraw();
  if (ReserveDrawScratchBuffer(0, SHAPE_SCRATCH_BYTES) < 0 || DrawScratchBuffers[0].data == nullptr) return -1;
  BeginUntexturedDraw();
  return 0;
}

// The zeroed row table of a filled circle or oval; null (logged) when it
// cannot grow.
std::uint8_t* FilledRowTable(const BaseImageRect& area, bool* failed) {
  *failed = false;
  const int bytes = ShapeRowTableBytes(area);
  if (bytes <= 0) return nullptr;
  if (ReserveDrawScratchBuffer(1, bytes) < 0 || DrawScratchBuffers[1].data == nullptr) {
    AddLogTextUTF16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
    *failed = true;
    return nullptr;
  }
  auto* table = static_cast<std::uint8_t*>(DrawScratchBuffers[1].data);
  std::memset(table, 0, static_cast<std::size_t>(bytes));
  return table;
}

template <class Walk>
int DrawWalkedShape(std::uint32_t color, int fillFlag, Walk walk) {
  const BaseImageRect area = DrawAreaRectHw();
  std::uint8_t* rows = nullptr;
  if (fillFlag != 0) {
    bool failed = false;
    rows = FilledRowTable(area, &failed);
    if (failed) return -1;
    // An area that ends above row 0 has no row to fill.
    if (rows == nullptr) return 0;
  }
  const D3D9StartState& start = D3D9Start;
  ChunkWriter writer(fillFlag != 0 ? D3DPT_LINELIST : D3DPT_POINTLIST, ShapeColor(color), start.SpanStartOffset,
                     start.SpanEndOffset);
  const int result = walk(area, rows, writer);
  writer.Finish();
  return result;
}

template <class Build>
int DrawRing(std::uint32_t color, Build build) {
  try {
    if (build(&g_ringSpans) < 0) return -1;
  } catch (const std::bad_alloc&) {
    g_ringSpans.rows.clear();
    return -1;
  }
  ChunkWriter writer(D3DPT_LINELIST, ShapeColor(color), 0.0f, 0.0f);
  EmitRingSpans(g_ringSpans, DrawAreaRectHw(), writer);
  writer.Finish();
  return 0;
}

VertexNoTex2DD3D9* ReserveShapeVertices(int count, int type) {
  return static_cast<VertexNoTex2DD3D9*>(ReserveBatchVerticesD3D9(count, type));
}

// Position and depth of a batch slot; rhw is preset and stays.
void PutPosition(VertexNoTex2DD3D9* v, float x, float y) {
  v->x = x;
  v->y = y;
  v->z = DrawSettings.z2D;
}

void PutVertex(VertexNoTex2DD3D9* v, float x, float y, std::uint32_t color) {
  PutPosition(v, x, y);
  v->color = color;
}

// Six triangle-list vertices of a rectangle: (l, t), (r, t), (l, b) and
// (r, b), (l, b), (r, t). With `firstOnly` only the first vertex of each
// triangle is coloured: flat shading takes no other. Direct3D 9 centres a
// pixel on whole coordinates, so the corners go half a pixel up and left
// onto the pixels' edges, as the image draws place theirs: with one sample
// per pixel the same pixels are covered either way, but on a multisampled
// target a rectangle at whole coordinates would cover only half the samples
// of its top row and left column.
void PutRect(VertexNoTex2DD3D9* v, const BaseImageRect& r, std::uint32_t color, bool firstOnly) {
  float xy[6][2];
  RectTrianglesHw(r, 0.5f, xy);
  for (int i = 0; i < 6; ++i) {
    if (!firstOnly || i == 0 || i == 3) {
      PutVertex(v + i, xy[i][0], xy[i][1], color);
    } else {
      PutPosition(v + i, xy[i][0], xy[i][1]);
    }
  }
}

}  // namespace

// ---- the batch -------------------------------------------------------------------

int PresetVertexBatchD3D9() {
  VertexBatchD3D9Info& b = VertexBatchD3D9;
  const float one = 1.0f, zero = 0.0f;
  const std::uint32_t white = 0xFFFFFFFFu;
  for (int t = 0; t < 3; ++t) {
    const VertexBatchEntryD3D9& entry = VertexBatchEntriesD3D9[0][t];
    unsigned char* buffer = b.Buffers[entry.BufferIndex];
    for (int slot = 0; slot + 1 <= VERTEX_BATCH_BYTES_D3D9 / entry.Stride; ++slot) {
      unsigned char* v = buffer + static_cast<std::size_t>(slot) * static_cast<std::size_t>(entry.Stride);
      std::memcpy(v + 8, &zero, 4);
      std::memcpy(v + 12, &one, 4);
      if (t == 2) std::memcpy(v + 20, &white, 4);
    }
  }
  // One point at (0, 0), depth 0, drawn by the first flush.
  b.DimensionKind = 0;
  b.TextureKind = 0;
  b.PrimitiveType = D3DPT_POINTLIST;
  auto* first = reinterpret_cast<VertexNoTex2DD3D9*>(b.Buffers[0]);
  first->x = 0.0f;
  first->y = 0.0f;
  first->z = 0.0f;
  first->color = 0;
  b.VertexCount = 1;
  b.WritePos = b.Buffers[0] + sizeof(VertexNoTex2DD3D9);
  b.SkipFlag = 0;
  DrawColorWordD3D9 = 0xFFFFFFFFu;
  return 0;
}

int FlushVertexBatchD3D9OnMainThread(MainThreadRequest*) { return FlushVertexBatchD3D9(0); }

int FlushVertexBatchD3D9(int async) {
  if (async != 0 && !IsMainThread()) {
    FlushRequest request{};
    request.Function = FlushVertexBatchD3D9OnMainThread;
    request.WorkerIndex = -1;
    return RequestMainThreadCall(&request);
  }
  if (!HasDevice()) return -1;
  VertexBatchD3D9Info& b = VertexBatchD3D9;
  DrawPendingIfDrawable();
  b.VertexCount = 0;
  b.WritePos = BufferStart(EntryOf(b.DimensionKind, b.TextureKind));
  return 0;
}

void* ReserveBatchVerticesD3D9(int count, int type) {
  if (!HasDevice() || count <= 0) return nullptr;
  FlushPendingModelDraw();
  VertexBatchD3D9Info& b = VertexBatchD3D9;
  const VertexBatchEntryD3D9& entry = EntryOf(0, b.TextureKind);
  if (entry.BufferIndex < 0 || count >= entry.Capacity) return nullptr;
  if (b.DimensionKind != 0 || b.PrimitiveType != type || b.VertexCount + count >= entry.Capacity ||
      b.WritePos == nullptr) {
    DrawPendingIfDrawable();
    b.VertexCount = 0;
    b.WritePos = BufferStart(entry);
    b.DimensionKind = 0;
    b.PrimitiveType = type;
  }
  unsigned char* at = b.WritePos;
  b.WritePos += static_cast<std::size_t>(count) * static_cast<std::size_t>(entry.Stride);
  b.VertexCount += count;
  return at;
}

int UseBatchTextureKindD3D9(int kind) {
  if (kind < 0 || kind > 2) return -1;
  VertexBatchD3D9Info& b = VertexBatchD3D9;
  if (b.TextureKind == kind) return 0;
  // Pending vertices go out in their own layout before the slots change.
  if (HasDevice()) DrawPendingIfDrawable();
  b.VertexCount = 0;
  b.TextureKind = kind;
  b.WritePos = BufferStart(EntryOf(b.DimensionKind, kind));
  return 0;
}

int SetVertexTypeD3D9(int type) {
  if (type < 0 || type >= VERTEX_TYPE_NUM_D3D9 || !HasDevice()) return -1;
  const VertexTypeInfoD3D9& info = VertexTypesD3D9[type];
  if (GraphicsSystem.shadersReady != 0 && DrawSettings.vertexShader2D != 0 && BaseShadersD3D9.Vertex2D != nullptr &&
      info.Is3D == 0) {
    if (D3D9State.vertexShader != BaseShadersD3D9.Vertex2D) SetCachedVertexShaderD3D9(BaseShadersD3D9.Vertex2D, 1);
    // Fixed declaration n + 1 describes vertex type n.
    IDirect3DVertexDeclaration9* declaration = VertexDeclarationsD3D9.Fixed[type];
    if (D3D9State.vertexDeclaration != declaration) SetCachedVertexDeclD3D9(declaration);
    return 0;
  }
  return SetCachedFvfD3D9(info.Fvf) < 0 ? -1 : 0;
}

int BeginSceneD3D9() {
  if (!IsDirect3D9Created() || !IsDirect3DDevice9Created() || D3D9Start.InScene) return 0;
  if (Direct3DDevice9BeginScene() != D3D_OK) return -1;
  D3D9Start.InScene = 1;
  // A new scene prepares the device state again at the next draw.
  D3D9State.lastPrepareFlags = 0xFFFFFFFFu;
  return 0;
}

int ApplyDrawColorStateD3D9() {
  const DrawSettingsInfo& d = DrawSettings;
  const std::uint32_t alpha = d.blendMode != 0 || d.alphaAlways != 0
                                  ? static_cast<std::uint32_t>(std::clamp(d.blendParam, 0, 255))
                                  : 255u;
  DrawColorWordD3D9 = (alpha << 24) | (d.drawBright & 0xFFFFFFu);
  return 0;
}

// ---- circles, ovals and rings -------------------------------------------------------

int DrawCircleD3D9(int x, int y, int r, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne) {
  if (BeginChunkedShape() < 0) return -1;
  return DrawWalkedShape(color, fillFlag, [&](const BaseImageRect& area, std::uint8_t* rows, ShapeSink& sink) {
    WalkCircleShape(x, y, r, fillFlag, xMinusOne, yMinusOne, area, rows, sink);
    return 0;
  });
}

int DrawCircleThickD3D9(int x, int y, int r, std::uint32_t color, int thickness) {
  if (!HasDevice()) return -1;
  if (thickness <= 1) return -1;
  if (BeginChunkedShape() < 0) return -1;
  return DrawRing(color, [&](RingSpanTable* table) { return ComputeCircleRingSpans(x, y, r, thickness, table); });
}

int DrawOvalD3D9(int x, int y, int rx, int ry, std::uint32_t color, int fillFlag, int xMinusOne, int yMinusOne) {
  if (!HasDevice()) return -1;
  if (rx == 0 || ry == 0) return -1;
  if (BeginChunkedShape() < 0) return -1;
  return DrawWalkedShape(color, fillFlag, [&](const BaseImageRect& area, std::uint8_t* rows, ShapeSink& sink) {
    return WalkOvalShape(x, y, rx, ry, fillFlag, xMinusOne, yMinusOne, area, rows, sink);
  });
}

int DrawOvalThickD3D9(int x, int y, int rx, int ry, std::uint32_t color, int thickness) {
  if (!HasDevice()) return -1;
  if (thickness <= 1 || rx == 0 || ry == 0) return -1;
  if (BeginChunkedShape() < 0) return -1;
  return DrawRing(color,
                  [&](RingSpanTable* table) { return ComputeOvalRingSpans(x, y, rx, ry, thickness, table); });
}

// ---- boxes, lines, triangles and quadrangles ------------------------------------------

int DrawFillBoxD3D9(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  BaseImageRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (DrawSettings.transform2D == 0) {
    ClipRectToArea(&rect, DrawAreaRectHw());
    if (rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) return 0;
  }
  BeginUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  VertexNoTex2DD3D9* v = ReserveShapeVertices(6, D3DPT_TRIANGLELIST);
  if (v == nullptr) return -1;
  PutRect(v, rect, c, true);
  return 0;
}

int DrawBoxFrameD3D9(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  BeginUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  BaseImageRect bars[4];
  const int count = BoxFrameBars(x1, y1, x2, y2, bars);
  if (count <= 0) return 0;
  VertexNoTex2DD3D9* v = ReserveShapeVertices(count * 6, D3DPT_TRIANGLELIST);
  if (v == nullptr) return -1;
  for (int i = 0; i < count; ++i) PutRect(v + i * 6, bars[i], c, false);
  return 0;
}

int DrawLineD3D9(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  BeginUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  float bx = static_cast<float>(x2), by = static_cast<float>(y2);
  // An axis-parallel line stops a tenth short of its end point, so that the
  // rasteriser's end rule never reaches the end pixel.
  if (x1 == x2) {
    by += y2 > y1 ? -0.1f : 0.1f;
  } else if (y1 == y2) {
    bx += x2 > x1 ? -0.1f : 0.1f;
  }
  VertexNoTex2DD3D9* v = ReserveShapeVertices(2, D3DPT_LINELIST);
  if (v == nullptr) return -1;
  PutVertex(v + 0, static_cast<float>(x1), static_cast<float>(y1), c);
  PutVertex(v + 1, bx, by, c);
  return 0;
}

int DrawTriangleD3D9(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag) {
  if (!HasDevice()) return -1;
  BeginUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  const float p[3][2] = {{static_cast<float>(x1), static_cast<float>(y1)},
                         {static_cast<float>(x2), static_cast<float>(y2)},
                         {static_cast<float>(x3), static_cast<float>(y3)}};
  if (fillFlag != 0) {
    // The winding follows the cull mode, so that culling keeps the triangle.
    int order[3];
    TriangleCornerOrder(x1, y1, x2, y2, x3, y3, DrawSettings.cullMode, order);
    VertexNoTex2DD3D9* v = ReserveShapeVertices(3, D3DPT_TRIANGLELIST);
    if (v == nullptr) return -1;
    PutVertex(v, p[order[0]][0], p[order[0]][1], c);
    PutPosition(v + 1, p[order[1]][0], p[order[1]][1]);
    PutPosition(v + 2, p[order[2]][0], p[order[2]][1]);
    return 0;
  }
  VertexNoTex2DD3D9* v = ReserveShapeVertices(6, D3DPT_LINELIST);
  if (v == nullptr) return -1;
  const int ends[6] = {0, 1, 1, 2, 2, 0};
  for (int i = 0; i < 6; ++i) PutVertex(v + i, p[ends[i]][0], p[ends[i]][1], c);
  return 0;
}

int DrawQuadrangleD3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       std::uint32_t color, int fillFlag) {
  if (!HasDevice()) return -1;
  FlushVertexBatchD3D9(0);
  BeginUntexturedDraw();
  const std::uint32_t c = ShapeColor(color);
  const float z = DrawSettings.z2D;
  VertexNoTex2DD3D9 v[5];
  auto put = [&](int i, float x, float y) { v[i] = VertexNoTex2DD3D9{x, y, z, 1.0f, c}; };
  int type = 0, primitives = 0;
  if (fillFlag != 0) {
    // A strip over p1, p2, p4, p3; the middle two change places when the
    // corners turn the other way, so that the strip covers the quadrangle.
    const double w = (double{x2} - x1) * (double{y4} - y1) - (double{y2} - y1) * (double{x4} - x1);
    const double a = (double{y2} - y3) * (double{x4} - x3) - (double{x2} - x3) * (double{y4} - y3);
    const bool swap = w < 0.0 || (w == 0.0 && a <= 0.0);
    put(0, x1, y1);
    if (swap) {
      put(1, x4, y4);
      put(2, x2, y2);
    } else {
      put(1, x2, y2);
      put(2, x4, y4);
    }
    put(3, x3, y3);
    type = D3DPT_TRIANGLESTRIP;
    primitives = 2;
  } else {
    put(0, x1, y1);
    put(1, x2, y2);
    put(2, x3, y3);
    put(3, x4, y4);
    put(4, x1, y1);
    type = D3DPT_LINESTRIP;
    primitives = 4;
  }
  SetVertexTypeD3D9(1);
  DrawUserVertices(type, primitives, v, static_cast<int>(sizeof(VertexNoTex2DD3D9)));
  return 0;
}

// ---- device change ----------------------------------------------------------------------

namespace {

D3DMATRIX DeviceMatrix(const Mat4F& m) {
  D3DMATRIX out{};
  std::memcpy(&out, m.m, sizeof out);
  return out;
}

}  // namespace

int ReapplyDrawSettingsD3D9() {
  if (!HasDevice()) return -1;
  D3D9StateCache& s = D3D9State;
  s.forceApply = 1;
  Direct3DDevice9SetRenderState(D3DRS_DITHERENABLE, 0);
  // Pending vertices and the bound texture belong to the old device.
  s.stateDirty = 1;
  s.drawTexture = nullptr;
  s.stages[0].texture = nullptr;
  VertexBatchD3D9.VertexCount = 0;
  VertexBatchD3D9.WritePos = BufferStart(EntryOf(VertexBatchD3D9.DimensionKind, VertexBatchD3D9.TextureKind));
  // Blend mode, blend graph and their parameters are set up again from the
  // cache by the blend stages below.
  s.drawBlendSettingsChanged = 1;
  SetCachedCullModeD3D9(s.cullMode);
  if (s.drawModeD3D9 >= 0 && s.drawModeD3D9 <= 2) SetCachedDrawModeD3D9(s.drawModeD3D9);
  if (s.shadeMode != 0) SetCachedShadeModeD3D9(s.shadeMode);
  for (int stage = 0; stage < D3D9_STAGE_NUM; ++stage) {
    if (s.maxAnisotropy[stage] >= 1) SetCachedMaxAnisotropyD3D9(s.maxAnisotropy[stage], stage);
  }
  SetCachedCullModeD3D9(s.cullMode);
  for (int stage = 0; stage < 8; ++stage) {
    if (s.addressU[stage] != 0) SetCachedTextureAddressUD3D9(s.addressU[stage], stage);
    if (s.addressV[stage] != 0) SetCachedTextureAddressVD3D9(s.addressV[stage], stage);
    if (s.addressW[stage] != 0) SetCachedTextureAddressWD3D9(s.addressW[stage], stage);
  }
  for (int stage = 0; stage < D3D9_STAGE_NUM; ++stage) {
    const D3DMATRIX matrix = s.texTransform[stage];
    SetCachedTextureTransformD3D9(s.texTransformFlags[stage] != 0 ? 1 : 0, &matrix, stage);
  }
  SetCachedFogEnableD3D9(s.fogEnable);
  SetCachedFogVertexModeD3D9(s.fogMode);
  SetCachedFogColorD3D9(s.fogColor);
  SetCachedFogStartEndD3D9(s.fogStart, s.fogEnd);
  SetCachedFogDensityD3D9(s.fogDensity);
  SetCachedZEnableD3D9(s.zEnable == 1 ? 1 : 0);
  SetCachedZWriteEnableD3D9(s.zWriteEnable);
  if (s.zFunc != 0) SetCachedZFuncD3D9(s.zFunc);
  SetCachedDepthBiasD3D9(s.depthBias);
  if (s.fillMode != 0) SetCachedFillModeD3D9(s.fillMode);
  const DrawTransformsInfo& t = DrawTransforms;
  SetWorldMatrixD3D9(&t.worldF.m[0][0]);
  SetViewMatrixD3D9(&t.viewF.m[0][0]);
  const D3DMATRIX projection = DeviceMatrix(t.projectionF);
  Direct3DDevice9SetTransform(D3DTS_PROJECTION, &projection);
  const D3DMATERIAL9 material = s.material;
  float extra[4];
  std::memcpy(extra, s.materialExtra, sizeof extra);
  SetCachedMaterialD3D9(&material, extra);
  SetCachedSpecularEnableD3D9(s.specularEnable);
  SetCachedDiffuseSourceD3D9(s.diffuseFromVertex);
  SetCachedSpecularSourceD3D9(s.specularFromVertex);
  SetCachedAmbientD3D9(CachedAmbientArgbD3D9());
  SetCachedLightingEnableD3D9(s.lightingEnable);
  RefreshShaderUseIndexD3D9();
  for (int i = 0; i < D3D9_CACHED_LIGHT_NUM; ++i) {
    if (s.lights[i].Type == 0) continue;
    const D3DLIGHT9 light = s.lights[i];
    SetCachedLightD3D9(i, &light);
    SetCachedLightEnableD3D9(i, s.lightEnable[i]);
  }
  const DrawArea& a = DrawSettings.drawArea;
  SetViewportRectD3D9(a.left, a.top, a.right, a.bottom);
  const RECT scissor{a.left, a.top, a.right, a.bottom};
  SetCachedScissorRectD3D9(&scissor);
  ResetTexCoordIndicesD3D9();
  ApplyBlendStagesD3D9(nullptr, 0, 0, 0);
  ApplyBlendStagesD3D9(nullptr, 0, 0, 1);
  ReapplyDeviceStatesD3D9();
  s.forceApply = 0;
  s.stateDirty = 1;
  return 0;
}

// ---- hook entries ---------------------------------------------------------------------

int InstallDirect3D9Draw() {
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.flushVertexBatch = FlushVertexBatchD3D9;
  b.applyDrawColorState = ApplyDrawColorStateD3D9;
  b.drawCircleFilled = [](int x, int y, int radius, std::uint32_t color, int fillFlag) {
    return DrawCircleD3D9(x, y, radius, color, fillFlag, 0, 0);
  };
  b.drawCircleRing = DrawCircleThickD3D9;
  b.drawOvalFilled = [](int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag) {
    return DrawOvalD3D9(x, y, radiusX, radiusY, color, fillFlag, 0, 0);
  };
  b.drawOvalRing = DrawOvalThickD3D9;
  b.drawBoxFilled = DrawFillBoxD3D9;
  b.drawBoxFrame = DrawBoxFrameD3D9;
  b.drawLine = DrawLineD3D9;
  b.drawTriangle = DrawTriangleD3D9;
  b.drawQuadrangle = DrawQuadrangleD3D9;
  return 0;
}

}  // namespace MdLib
