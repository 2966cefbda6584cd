// Texture tiles: how an image extent is cut into device textures, how the
// tile grid of a source block is laid out, and the list of tile pieces that
// a graph's rectangle covers, computed once so that a draw only walks it.
// Derived graphs share their source's block and differ only in the
// rectangle, so deriving is building a new piece list.
#include <cstring>
#include <initializer_list>
#include <initializer_list>

#include "MdGraphics.h"
#include "MdLog.h"

namespace MdLib {

int ListTextureTileSizesFor(const TextureDeviceCaps& caps, int extent, std::uint16_t* sizes, int maxSize,
                            int blockFormat) {
  // The caller's maxSize overrides the device limit when positive. Block formats cannot go below
  // 4.
  const int limit = maxSize > 0 ? maxSize : caps.maxTextureSize;
  const int minimum = blockFormat ? 4 : 1;
  // The limit must fit the 16-bit entries in sizes.
  if (extent <= 0 || limit < minimum || limit > 0xFFFF) return -1;

  int list[GRAPH_TILE_AXIS_MAX];
  int count = 0;
  int s = extent;
  // With no power-of-two demand, or a conditional one, an extent that fits gets one exact tile.
  // Block formats round it up to a multiple of 4, so 130 becomes 132.
  if ((caps.powerOfTwoRequired == 0 || caps.powerOfTwoConditional != 0) && s <= limit) {
    list[count++] = blockFormat ? (s + 3) / 4 * 4 : s;
  } else if (s <= minimum) {
    list[count++] = minimum;
  } else {
    // c is halved from the limit until it no longer exceeds the extent. With limit 2048 and extent
    // 300, c goes 2048, 1024, 512, 256.
    int c = limit;
    while (c > minimum && c > s) c /= 2;
    // This branch is taken whenever c was halved at least once, which is when the extent is below
    // the limit. It yields one power-of-two tile that covers the extent: 512 for 300, or c itself
    // when c equals the extent.
    if (2 * c <= limit) {
      list[count++] = c < s ? 2 * c : c;
    } else {
      // Reached only when c is still the limit, so the extent is at least the limit. Tiles are cut
      // greedily. For limit 1024 and extent 1300 the list is 1024, 256, 16, 4.
      for (;;) {
        // Past the axis limit the request is refused before anything is written.
        if (count == GRAPH_TILE_AXIS_MAX) return -1;
        list[count++] = c;
        s -= c;
        if (s <= 0) break;
        // A remainder above three quarters of c is covered by doubling the last tile instead of
        // adding smaller ones. For limit 1024 and extent 1500 the list is 1024, 256, which becomes
        // 1024, 512.
        if (s > 3 * c / 4 && c < limit) {
          list[count - 1] = 2 * c;
          break;
        }
        while (s < c && c > minimum) c /= 2;
      }
      // A trailing pair of equal tiles, which arises once c is pinned at the minimum, merges into
      // one tile when the double fits. For example, a tail of 4, 4 becomes 8.
      if (count >= 2 && list[count - 1] == list[count - 2] && 2 * list[count - 1] <= limit) {
        list[count - 2] *= 2;
        --count;
      }
    }
  }
  // Passing null for sizes just counts the tiles.
  if (sizes != nullptr) {
    for (int i = 0; i < count; ++i) sizes[i] = static_cast<std::uint16_t>(list[i]);
  }
  return count;
}

// The two unnamed parameters are ignored. The sizes always come from the global device caps.
int ListTextureTileSizes(int extent, std::uint16_t* sizes, int, int, int maxSize, int blockFormat) {
  return ListTextureTileSizesFor(GraphTextureCaps, extent, sizes, maxSize, blockFormat);
}

int LayOutTextureTiles(const TextureDeviceCaps& caps, int width, int height, int maxSize, int blockFormat,
                       GraphTextureTile* tiles) {
  std::uint16_t columns[GRAPH_TILE_AXIS_MAX];
  std::uint16_t rows[GRAPH_TILE_AXIS_MAX];
  // Columns come from the width and rows from the height, so each tile's texture is one column
  // size by one row size.
  const int columnCount = ListTextureTileSizesFor(caps, width, columns, maxSize, blockFormat);
  const int rowCount = ListTextureTileSizesFor(caps, height, rows, maxSize, blockFormat);
  // An oversized grid is refused before any tile is written.
  if (columnCount < 0 || rowCount < 0 || columnCount * rowCount > GRAPH_TILE_MAX) return -1;

  int count = 0;
  int y = 0;
  // Tiles are laid out row by row, with x and y advanced by the texture sizes of the preceding
  // columns and rows.
  for (int row = 0; row < rowCount; ++row) {
    int x = 0;
    for (int column = 0; column < columnCount; ++column) {
      GraphTextureTile& tile = tiles[count++];
      tile = GraphTextureTile{};
      tile.x = x;
      tile.y = y;
      tile.textureWidth = columns[column];
      tile.textureHeight = rows[row];
      x += columns[column];
    }
    y += rows[row];
  }

  // Each non-square tile is cut along its longer side into squares of the shorter side. A 512x128
  // tile becomes a 128x128 square plus squares at x + 128, x + 256 and x + 384, until one would
  // start past the image.
  if (caps.squareRequired) {
    const int gridCount = count;
    for (int i = 0; i < gridCount; ++i) {
      GraphTextureTile& tile = tiles[i];
      if (tile.textureWidth == tile.textureHeight) continue;
      const bool wide = tile.textureWidth > tile.textureHeight;
      const int side = wide ? tile.textureHeight : tile.textureWidth;
      const int pieces = (wide ? tile.textureWidth : tile.textureHeight) / side;
      tile.textureWidth = side;
      tile.textureHeight = side;
      for (int k = 1; k < pieces; ++k) {
        GraphTextureTile piece = tile;
        (wide ? piece.x : piece.y) += k * side;
        // A square past the image's edge would hold no pixel: it gets no texture.
        if (piece.x >= width || piece.y >= height) break;
        if (count == GRAPH_TILE_MAX) return -1;
        tiles[count++] = piece;
      }
    }
  }

  // The used size is the texture size clipped to what remains of the image. A 512-wide texture at
  // x = 1024 in a 1500-wide image uses 476 pixels.
  for (int i = 0; i < count; ++i) {
    GraphTextureTile& tile = tiles[i];
    tile.width = tile.textureWidth < width - tile.x ? tile.textureWidth : width - tile.x;
    tile.height = tile.textureHeight < height - tile.y ? tile.textureHeight : height - tile.y;
  }
  return count;
}

// Integer halving is done once per level, and the floor of 1 is applied only at the end. A 640x3
// image at level 2 gives 160x1, because 3 becomes 1 and then 0. It always returns 0.
int ComputeMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
  for (int i = 0; i < level; ++i) {
    width /= 2;
    height /= 2;
  }
  if (outWidth != nullptr) *outWidth = width < 1 ? 1 : width;
  if (outHeight != nullptr) *outHeight = height < 1 ? 1 : height;
  return 0;
}

namespace {

// One axis of a piece: where it starts in the graph and in the tile, and its length.
struct AxisPiece {
  // dst is the offset inside the graph, src the offset inside the tile, and length the covered
  // span. The float fields mirror the integer ones.
  int dst, src, length;
  float dstF, srcF, lengthF;
};

// When the graph starts before the tile, the piece starts at the tile's origin. Otherwise it
// starts inside the tile. For graph 100 of size 300 against tile 256 of size 256, the result is
// src 0, dst 156 and length 144.
AxisPiece IntegerAxis(int usePos, int size, int tilePos, int tileSize) {
  AxisPiece a{};
  if (usePos < tilePos) {
    a.src = 0;
    a.dst = tilePos - usePos;
    a.length = tileSize;
    if (usePos + size < tilePos + tileSize) a.length = usePos + size - tilePos;
  } else {
    a.dst = 0;
    a.src = usePos - tilePos;
    a.length = size;
    if (tilePos + tileSize <= usePos + size) a.length = tilePos + tileSize - usePos;
  }
  a.dstF = static_cast<float>(a.dst);
  a.srcF = static_cast<float>(a.src);
  a.lengthF = static_cast<float>(a.length);
  return a;
}

// The span is computed in floats. The integer start is then truncated and the integer length
// rounded up when the float end passes a whole pixel by more than 0.01, then capped at the tile's
// held pixels. For srcF 10.5 and lengthF 20.25, the result is src 10 and length 21.
AxisPiece FloatAxis(float usePos, float size, int tilePos, int tileSize, int tileHeld) {
  AxisPiece a{};
  const float tileStart = static_cast<float>(tilePos);
  const float tileLength = static_cast<float>(tileSize);
  if (usePos < tileStart) {
    a.srcF = 0.0f;
    a.dstF = tileStart - usePos;
    a.lengthF = tileLength;
    if (usePos + size < tileStart + tileLength) a.lengthF = usePos + size - tileStart;
  } else {
    a.dstF = 0.0f;
    a.srcF = usePos - tileStart;
    a.lengthF = size;
    if (tileStart + tileLength <= usePos + size) a.lengthF = tileStart + tileLength - usePos;
  }
  a.dst = static_cast<int>(a.dstF);
  a.src = static_cast<int>(a.srcF);
  const float end = a.srcF + a.lengthF - static_cast<float>(a.src);
  a.length = static_cast<int>(end);
  if (end - static_cast<float>(a.length) > 0.01f) ++a.length;
  if (a.src + a.length > tileHeld) a.length = tileHeld - a.src;
  return a;
}

// Edges that only touch do not count, because every comparison is strict.
bool Overlaps(const GraphRecord& graph, const GraphTextureTile& tile, int floatMode) {
  if (floatMode) {
    const float left = graph.usePosXF, top = graph.usePosYF;
    return left < static_cast<float>(tile.x + tile.width) && left + graph.widthF > static_cast<float>(tile.x) &&
           top < static_cast<float>(tile.y + tile.height) && top + graph.heightF > static_cast<float>(tile.y);
  }
  return graph.usePosX < tile.x + tile.width && graph.usePosX + graph.width > tile.x &&
         graph.usePosY < tile.y + tile.height && graph.usePosY + graph.height > tile.y;
}

}  // namespace

// The graph's piece storage must hold at least capacity entries. More overlapping tiles than that
// fail with -1 partway, leaving the earlier pieces written.
int FillGraphTileDrawInfo(GraphRecord* graph, int floatMode, int capacity) {
  const GraphSourceBlock* block = graph->source;
  int count = 0;
  for (int i = 0; i < block->tileCount; ++i) {
    GraphTextureTile& tile = block->tiles[i];
    if (!Overlaps(*graph, tile, floatMode)) continue;
    if (count == capacity) return -1;
    GraphTileDrawInfo& info = GraphTilePieces(graph)[count++];
    info = GraphTileDrawInfo{};
    const AxisPiece ax = floatMode ? FloatAxis(graph->usePosXF, graph->widthF, tile.x, tile.width, tile.width)
                                   : IntegerAxis(graph->usePosX, graph->width, tile.x, tile.width);
    const AxisPiece ay = floatMode
                             ? FloatAxis(graph->usePosYF, graph->heightF, tile.y, tile.height, tile.height)
                             : IntegerAxis(graph->usePosY, graph->height, tile.y, tile.height);
    info.dstX = ax.dst;
    info.dstY = ay.dst;
    info.dstXF = ax.dstF;
    info.dstYF = ay.dstF;
    info.srcX = ax.src;
    info.srcY = ay.src;
    info.srcXF = ax.srcF;
    info.srcYF = ay.srcF;
    info.width = ax.length;
    info.height = ay.length;
    info.widthF = ax.lengthF;
    info.heightF = ay.lengthF;
    const float tw = static_cast<float>(tile.textureWidth), th = static_cast<float>(tile.textureHeight);
    // Corner bit 0 selects the right edge and bit 1 the bottom edge. Entries 0 and 1 are the
    // position in the graph, and entries 2 and 3 divide by the texture size, not the used size, to
    // give texture coordinates.
    for (int corner = 0; corner < 4; ++corner) {
      const float dx = (corner & 1) ? info.widthF : 0.0f;
      const float dy = (corner & 2) ? info.heightF : 0.0f;
      float* c = info.corners[corner];
      c[0] = info.dstXF + dx;
      c[1] = info.dstYF + dy;
      c[2] = (info.srcXF + dx) / tw;
      c[3] = (info.srcYF + dy) / th;
      // Marks whether the corner lies on or before the line from (0, heightF) to (widthF, 0)
      // across the graph.
      info.aboveDiagonal[corner] = c[1] <= graph->heightF - c[0] * graph->heightF / graph->widthF ? 1 : 0;
    }
    info.tile = &tile;
  }
  return count;
}

int BuildGraphTileDrawInfo(int handle, int floatMode, void* asyncContext) {
  GraphRecord* graph = LookupGraphRecord(handle, 1);
  if (graph == nullptr || graph->source == nullptr) return -1;
  GraphSourceBlock* block = graph->source;
  // Memory-image blocks keep no piece list. The graph becomes a sub-image view of the block's
  // image.
  if (block->format.memImage) {
    // A view already in place, recognised by its magic value, is released before the new one is
    // created.
    if (graph->view.magic == MEMIMG_MAGIC) ReleaseMemImg(&graph->view);
    return CreateSubMemImg(&graph->view, &block->memImg, graph->usePosX, graph->usePosY, graph->width,
                           graph->height);
  }
  (void)asyncContext;
  int overlapping = 0;
  // The overlapping tiles are counted first, so the record can be sized before any piece is
  // written.
  for (int i = 0; i < block->tileCount; ++i) overlapping += Overlaps(*graph, block->tiles[i], floatMode) ? 1 : 0;
  // A rectangle that touches no tile logs a message and fails.
  if (overlapping == 0) {
    AddLogTextUTF16(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  if (overlapping > GRAPH_RECORD_TILE_INFO_NUM) {
    // Larger lists need a bigger record, and the graph pointer is looked up again after the
    // resize.
    if (ResizeHandleRecord(handle, GraphRecordSizeFor(overlapping)) < 0) {
      AddLogTextUTF16(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
    graph = LookupGraphRecord(handle, 1);
    if (graph == nullptr) return -1;
  }
  graph->tileInfoCount = FillGraphTileDrawInfo(graph, floatMode, overlapping);
  return graph->tileInfoCount > 0 ? 0 : -1;
}

int ClipBlitRectToTextureTile(const GraphTextureTile* tile, int originX, int originY, int width, int height,
                              int x, int y, BaseImageRect* tileRect, BaseImageRect* imageRect,
                              int blockFormat);

namespace {

// One axis of the upload clip: the piece occupies [start, start + length).
bool ClipAxis(int start, int length, int rectStart, int rectLength, int* tileStart, int* tileEnd,
              int* imageStart, int* imageEnd) {
  // No overlap on this axis fails the whole clip. For a piece at 256 of length 256 and a rectangle
  // at 200 of width 100, the tile span is [0, 44) and the image span is [56, 100).
  if (rectStart >= start + length || rectStart + rectLength <= start) return false;
  if (rectStart < start) {
    *tileStart = 0;
    *imageStart = start - rectStart;
  } else {
    *tileStart = rectStart - start;
    *imageStart = 0;
  }
  if (rectStart + rectLength > start + length) {
    *tileEnd = length;
    *imageEnd = start + length - rectStart;
  } else {
    *tileEnd = rectStart + rectLength - start;
    *imageEnd = rectLength;
  }
  return true;
}

int ClipBlitRect(int left, int top, int width, int height, int offsetX, int offsetY, int originX,
                 int originY, int rectWidth, int rectHeight, int x, int y, BaseImageRect* tileRect,
                 BaseImageRect* imageRect, int blockFormat) {
  BaseImageRect t{}, m{};
  if (!ClipAxis(left, width, x, rectWidth, &t.left, &t.right, &m.left, &m.right)) return -1;
  if (!ClipAxis(top, height, y, rectHeight, &t.top, &t.bottom, &m.top, &m.bottom)) return -1;
  // The offset moves the span into the texture's coordinates, and the origin moves it into the
  // source image's coordinates.
  t.left += offsetX;
  t.right += offsetX;
  t.top += offsetY;
  t.bottom += offsetY;
  m.left += originX;
  m.right += originX;
  m.top += originY;
  m.bottom += originY;
  // Block formats round every edge up to a multiple of 4, so 5 becomes 8 and 8 stays 8.
  if (blockFormat) {
    auto up = [](std::int32_t& v) { v = (v + 3) / 4 * 4; };
    for (std::int32_t* v : {&t.left, &t.top, &t.right, &t.bottom, &m.left, &m.top, &m.right, &m.bottom}) up(*v);
  }
  *tileRect = t;
  *imageRect = m;
  return 0;
}

}  // namespace

int ClipBlitRectToTexture(const GraphTileDrawInfo* drawInfo, int originX, int originY, int width, int height,
                          int x, int y, BaseImageRect* tileRect, BaseImageRect* imageRect, int blockFormat) {
  // Clips against a graph piece: its area inside the graph, shifted by where that piece starts
  // inside its tile.
  return ClipBlitRect(drawInfo->dstX, drawInfo->dstY, drawInfo->width, drawInfo->height, drawInfo->srcX,
                      drawInfo->srcY, originX, originY, width, height, x, y, tileRect, imageRect, blockFormat);
}

int ClipBlitRectToTextureTile(const GraphTextureTile* tile, int originX, int originY, int width, int height,
                              int x, int y, BaseImageRect* tileRect, BaseImageRect* imageRect,
                              int blockFormat) {
  // Clips against a whole tile, with no offset into the texture.
  return ClipBlitRect(tile->x, tile->y, tile->width, tile->height, 0, 0, originX, originY, width, height, x, y,
                      tileRect, imageRect, blockFormat);
}

// ---- derived graphs ----

int InitDerivedGraph(int newHandle, int floatMode, int x, float xF, int y, float yF, int width, float widthF,
                     int height, float heightF, GraphRecord* source, void* asyncContext) {
  GraphRecord* graph = LookupGraphRecord(newHandle, 1);
  if (graph == nullptr) return -1;
  // The derived graph shares the source block, so the block's reference count rises.
  graph->source = source->source;
  ++graph->source->refCount;
  graph->reloadSource = source->reloadSource;
  if (graph->reloadSource != nullptr) RetainGraphReloadSource(graph->reloadSource);
  // Positions are relative to the source's own, so deriving from a derived graph accumulates them.
  // A source at usePosX 64 with x 10 gives 74. Integer and float positions are carried separately.
  graph->srcPosX = source->srcPosX + x;
  graph->srcPosY = source->srcPosY + y;
  graph->srcPosXF = source->srcPosXF + xF;
  graph->srcPosYF = source->srcPosYF + yF;
  graph->usePosX = source->usePosX + x;
  graph->usePosY = source->usePosY + y;
  graph->usePosXF = source->usePosXF + xF;
  graph->usePosYF = source->usePosYF + yF;
  graph->width = width;
  graph->height = height;
  graph->widthF = widthF;
  graph->heightF = heightF;
  graph->keepAlways = source->keepAlways;
  graph->keepOnReleaseAll = source->keepOnReleaseAll;
  return BuildGraphTileDrawInfo(newHandle, floatMode, asyncContext);
}

int DeriveGraphFromSource(int newHandle, int floatMode, int x, float xF, int y, float yF, int width, float widthF,
                          int height, float heightF, int sourceHandle, void* asyncContext) {
  GraphRecord* source = LookupGraphRecord(sourceHandle, asyncContext != nullptr);
  if (source == nullptr || LookupGraphRecord(newHandle, 1) == nullptr) return -1;
  // The origin must lie inside the source on both the integer and the float axes. The size is then
  // clipped to what remains. For a 100-wide source with x 90 and width 50, the width becomes 10.
  if (x < 0 || y < 0 || x >= source->width || y >= source->height || xF < 0.0f || yF < 0.0f ||
      xF >= source->widthF || yF >= source->heightF) {
    return -1;
  }
  if (width > source->width - x) width = source->width - x;
  if (height > source->height - y) height = source->height - y;
  if (widthF > source->widthF - xF) widthF = source->widthF - xF;
  if (heightF > source->heightF - yF) heightF = source->heightF - yF;
  return InitDerivedGraph(newHandle, floatMode, x, xF, y, yF, width, widthF, height, heightF, source,
                          asyncContext);
}

int DeriveSubGraphF(int floatMode, int x, float xF, int y, float yF, int width, float widthF, int height,
                    float heightF, int sourceHandle, void* asyncContext) {
  const int handle = CreateHandle(HANDLETYPE_GRAPH, asyncContext != nullptr ? 1 : 0, -1);
  if (handle == -1) return -1;
  const int result = DeriveGraphFromSource(handle, floatMode, x, xF, y, yF, width, widthF, height, heightF,
                                           sourceHandle, asyncContext);
  // The async load is ended whatever the result, before a failed handle is destroyed.
  if (asyncContext != nullptr) EndHandleAsyncLoad(handle);
  if (result < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

int DeriveSubGraph(int x, int y, int width, int height, int sourceHandle) {
  // Integer-only form: the floats mirror the integers and the float mode is off.
  return DeriveSubGraphF(0, x, static_cast<float>(x), y, static_cast<float>(y), width, static_cast<float>(width),
                         height, static_cast<float>(height), sourceHandle, nullptr);
}

}  // namespace MdLib
