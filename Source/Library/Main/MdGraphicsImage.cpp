// Pixels into graphs: a BASEIMAGE (with an optional separate alpha image)
// goes into a graph's device textures through the back end, or into its
// MEMIMG with the software copier. Graphs that share a source block are
// filled either each through its own rectangle or once as a whole block.
#include <cstring>

#include "MdGraphics.h"
#include "MdBaseImageDraw.h"
#include "MdLog.h"

namespace MdLib {

namespace {

bool IsBlockKind(const BASEIMAGE* image) {
  return image != nullptr && image->format.kind >= COLOR_FORMAT_KIND_DXT1 && image->format.kind <= 7;
}

int RoundUp4(int v) { return (v + 3) / 4 * 4; }

// The first palette entry equal to the transparent colour, or 0.
void SetPaletteKeyFromTransColor(MEMIMG* image) {
  // Returns early unless the block is palettised. The key is GraphCreateSettings.transColor, read
  // as 0xRRGGBB and converted to the block's own colour format with alpha 255, so it can be
  // compared directly with the stored entries.
  MemImgPixelBlock* block = image->block;
  if (block == nullptr || !block->usePalette || block->palette == nullptr) return;
  const std::uint32_t t = static_cast<std::uint32_t>(GraphCreateSettings.transColor);
  const int red = static_cast<int>((t >> 16) & 0xFF), green = static_cast<int>((t >> 8) & 0xFF);
  const int blue = static_cast<int>(t & 0xFF);
  // XRGB8 palettes hold 4-byte entries compared on their low 24 bits; every other palette is read
  // as 2-byte entries compared whole against the key's low 16 bits.
  const bool wide = block->colorType == MEMIMG_COLORTYPE_XRGB8;
  const std::uint32_t key = MakeFormatColorCode(GetMemImgColorFormat(block->colorType, 0, 0), red, green, blue, 255);
  std::uint32_t index = 0;
  // All 256 entries are scanned and the first match wins. With no match the index stays 0, so
  // entry 0 becomes the key.
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t entry;
    if (wide) {
      std::memcpy(&entry, static_cast<std::uint8_t*>(block->palette) + i * 4, 4);
      if ((entry & 0xFFFFFF) == (key & 0xFFFFFF)) {
        index = i;
        break;
      }
    } else {
      std::uint16_t e16;
      std::memcpy(&e16, static_cast<std::uint8_t*>(block->palette) + i * 2, 2);
      if (e16 == (key & 0xFFFF)) {
        index = i;
        break;
      }
    }
  }
  block->colorKey = index;
}

}  // namespace

// Copies rect of image (plus the optional alpha image) to (x, y) of the graph. wholeBlock
// addresses the graph's whole source block from its origin instead of the graph's own piece.
// Returns 0 for a rectangle that is empty after rounding and -1 on any failure.
int TransferImageToGraph(const BaseImageRect* rect, int x, int y, int handle, const BASEIMAGE* image,
                         const BASEIMAGE* alphaImage, int blendGraph, int keyFlag, int wholeBlock,
                         void* asyncContext) {
  if (!HandleTypeTable[HANDLETYPE_GRAPH].Initialized) return -1;
  GraphRecord* graph = LookupGraphRecord(handle, asyncContext != nullptr);
  if (graph == nullptr || graph->source == nullptr || image == nullptr) return -1;
  GraphSourceBlock* block = graph->source;

  // Works on copies, so the rounding and decompression below never alter the caller's images.
  BASEIMAGE colour = *image;
  BASEIMAGE alpha{};
  if (alphaImage != nullptr) alpha = *alphaImage;
  BASEIMAGE* alphaCopy = alphaImage != nullptr ? &alpha : nullptr;
  const bool compressed = IsBlockKind(&colour);
  if (compressed) {
    colour.width = RoundUp4(colour.width);
    colour.height = RoundUp4(colour.height);
    if (alphaCopy != nullptr) {
      alpha.width = RoundUp4(alpha.width);
      alpha.height = RoundUp4(alpha.height);
    }
  }
  // A cube-map block accepts only an image with six faces, and a plain block only an image without
  // six.
  if ((block->format.cubeMap != 0) != (colour.cubeFaceCount == 6)) return -1;

  // For block-compressed images the rectangle is rounded outward to whole blocks: (1, 1)-(9, 9)
  // becomes (4, 4)-(12, 12), while (1, y)-(3, y2) collapses to zero width and returns 0 below.
  BaseImageRect r = *rect;
  if (compressed) {
    r.left = RoundUp4(r.left);
    r.top = RoundUp4(r.top);
    r.right = RoundUp4(r.right);
    r.bottom = RoundUp4(r.bottom);
  }
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return 0;

  int decompressColour = 0, decompressAlpha = 0;
  // A texture block asks the back end which compressed images its format cannot take. A
  // memory-image block always needs plain pixels, so every compressed image is decompressed.
  if (block->format.isTexture) {
    CheckCompressedFormatMismatchHw(block, colour.format.kind, &decompressColour,
                                    alphaCopy != nullptr ? alpha.format.kind : -1, &decompressAlpha);
  } else {
    decompressColour = compressed ? 1 : 0;
    decompressAlpha = IsBlockKind(alphaCopy) ? 1 : 0;
  }
  // Decompression gives the copies pixels of their own, freed below; the
  // caller's pixels stay untouched.
  bool ownColour = false, ownAlpha = false;
  auto decompress = [&](BASEIMAGE* copy, bool* owned) {
    if (DecompressBaseImage(copy, 0) < 0) {
      AddLogTextUTF16(u"標準イメージ用のメモリ確保に失敗しました\n");
      return false;
    }
    *owned = true;
    return true;
  };
  int result = 0;
  // Decompression runs only when flagged and the copy is still block-compressed. A failure logs a
  // message and skips the transfer, but the cleanup at the end still runs.
  if (decompressColour && IsBlockKind(&colour) && !decompress(&colour, &ownColour)) result = -1;
  if (result == 0 && decompressAlpha && IsBlockKind(alphaCopy) && !decompress(&alpha, &ownAlpha)) result = -1;

  if (result == 0 && block->format.isTexture) {
    if (UploadImageToTextureHw(&r, x, y, handle, &colour, alphaCopy, blendGraph, keyFlag, wholeBlock,
                               asyncContext != nullptr ? 1 : 0) < 0) {
      result = -1;
    }
  } else if (result == 0) {
    int width = r.right - r.left, height = r.bottom - r.top;
    int left = r.left, top = r.top;
    // A destination left of or above the graph drops the rectangle's first
    // columns or rows rather than writing into a neighbour sharing the block.
    if (x < 0) {
      // Example: x = -3 with a rectangle from column 0, width 10, gives left 3, width 7 and x 0.
      left -= x;
      width += x;
      x = 0;
    }
    if (y < 0) {
      top -= y;
      height += y;
      y = 0;
    }
    // The clip limit is the whole block when wholeBlock is set, else the graph's own size, so a
    // graph sharing a block cannot spill into its neighbours.
    const int limitW = wholeBlock ? block->imageWidth : graph->width;
    const int limitH = wholeBlock ? block->imageHeight : graph->height;
    if (x + width > limitW) width = limitW - x;
    if (y + height > limitH) height = limitH - y;
    // A rectangle clipped away entirely is a failure (-1), unlike one that was already empty (0).
    if (width <= 0 || height <= 0) {
      result = -1;
    } else {
      // Without wholeBlock the destination is offset by the graph's usePos inside the shared
      // block.
      const int destX = (wholeBlock ? 0 : graph->usePosX) + x;
      const int destY = (wholeBlock ? 0 : graph->usePosY) + y;
      if (CopyBaseImageToMemImg(&colour, alphaCopy, &block->memImg, left, top, width, height, destX, destY,
                                keyFlag) < 0) {
        result = -1;
      } else if (colour.format.colorBits == 8 && colour.format.maxPaletteIndex > 0) {
        SetPaletteKeyFromTransColor(&block->memImg);
      }
    }
  }
  // Only copies given their own pixels by decompression are disposed, on every path including a
  // failed upload.
  if (ownColour) DisposeBaseImage(&colour);
  if (ownAlpha) DisposeBaseImage(&alpha);
  return result;
}

// Records srcX, srcY as the graph's source position (int and float). It then transfers an
// image-sized rectangle starting there to the graph's (0, 0), with the block's blend graph and no
// whole-block addressing.
int TransferImageToGraphFromOffset(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int srcX, int srcY,
                                   int handle, int keyFlag, void* asyncContext) {
  GraphRecord* graph = LookupGraphRecord(handle, asyncContext != nullptr);
  if (graph == nullptr || graph->source == nullptr) return -1;
  graph->srcPosX = srcX;
  graph->srcPosY = srcY;
  graph->srcPosXF = static_cast<float>(srcX);
  graph->srcPosYF = static_cast<float>(srcY);
  const BaseImageRect rect{srcX, srcY, srcX + image->width, srcY + image->height};
  return TransferImageToGraph(&rect, 0, 0, handle, image, alphaImage, graph->source->format.blendGraph, keyFlag,
                              0, asyncContext);
}

int TransferImageToGraphAt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const BaseImageRect* rect, int x,
                           int y, int handle, int keyFlag, void* asyncContext) {
  GraphRecord* graph = LookupGraphRecord(handle, asyncContext != nullptr);
  if (graph == nullptr || graph->source == nullptr) return -1;
  // The source position is the image point that lands on the graph's (0, 0): rect left 20 drawn at
  // x 5 gives srcPosX 15.
  graph->srcPosX = rect->left - x;
  graph->srcPosY = rect->top - y;
  graph->srcPosXF = static_cast<float>(graph->srcPosX);
  graph->srcPosYF = static_cast<float>(graph->srcPosY);
  return TransferImageToGraph(rect, x, y, handle, image, alphaImage, graph->source->format.blendGraph, keyFlag, 0,
                              asyncContext);
}

// Lays count graphs out on a grid of columns x rows with steps stepX/stepY (and float steps). The
// unnamed int argument is ignored.
int TransferImageToDivGraphs(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int count, int columns, int rows,
                             int, int stepX, float stepXF, int stepY, float stepYF, const int* handles,
                             int reverse, int keyFlag, void* asyncContext) {
  // The product is taken in long long so large grids cannot overflow. Three columns and two rows
  // accept up to six graphs.
  if (count <= 0 || columns <= 0 || rows <= 0 || static_cast<long long>(columns) * rows < count) return -1;
  GraphRecord* first = LookupGraphRecord(handles[0], asyncContext != nullptr);
  if (first == nullptr || first->source == nullptr) return -1;
  // shared stays true only while every graph uses the first graph's source block.
  bool shared = true;
  for (int i = 0; i < count; ++i) {
    GraphRecord* graph = LookupGraphRecord(handles[i], asyncContext != nullptr);
    if (graph == nullptr) return -1;
    // Example with 3 columns: i = 3 is column 0, row 1; reversed it becomes column 2. Its srcPosX
    // is then 2 x stepX.
    int column = i % columns;
    if (reverse) column = columns - 1 - column;
    const int row = i / columns;
    graph->srcPosX = column * stepX;
    graph->srcPosY = row * stepY;
    graph->srcPosXF = static_cast<float>(column) * stepXF;
    graph->srcPosYF = static_cast<float>(row) * stepYF;
    if (graph->source != first->source) shared = false;
  }
  // When all graphs share one block, a single whole-block transfer through the first handle fills
  // every piece at once.
  if (shared) {
    const GraphSourceBlock* block = first->source;
    const BaseImageRect rect{0, 0, block->imageWidth, block->imageHeight};
    return TransferImageToGraph(&rect, 0, 0, handles[0], image, alphaImage, block->format.blendGraph, keyFlag, 1,
                                asyncContext);
  }
  // Otherwise each graph gets its own rectangle at its source position. The loop stops at the
  // first failure, and graphs already written keep their pixels.
  for (int i = 0; i < count; ++i) {
    GraphRecord* graph = LookupGraphRecord(handles[i], asyncContext != nullptr);
    if (graph == nullptr) return -1;
    const BaseImageRect rect{graph->srcPosX, graph->srcPosY, graph->srcPosX + graph->width,
                             graph->srcPosY + graph->height};
    if (TransferImageToGraph(&rect, 0, 0, handles[i], image, alphaImage, graph->source->format.blendGraph, keyFlag,
                             0, asyncContext) < 0) {
      return -1;
    }
  }
  return 0;
}

// The five formats are built once, on the first call, from each entry's bit count and channel
// masks with no alpha mask. An index outside 0..4 gives nullptr.
const ColorFormat* GetStandardColorFormat(int index) {
  struct Masks {
    int bits;
    std::uint32_t red, green, blue;
  };
  static const Masks masks[5] = {{16, 0xF800, 0x07E0, 0x001F},
                                 {16, 0xF800, 0x07C0, 0x003E},
                                 {16, 0x7C00, 0x03E0, 0x001F},
                                 {32, 0x000000FF, 0x0000FF00, 0x00FF0000},
                                 {32, 0x00FF0000, 0x0000FF00, 0x000000FF}};
  static const ColorFormat* formats = [] {
    static ColorFormat table[5];
    for (int i = 0; i < 5; ++i) SetupColorFormatFromMasks(&table[i], masks[i].bits, masks[i].red, masks[i].green, masks[i].blue, 0);
    return table;
  }();
  if (index < 0 || index >= 5) return nullptr;
  return &formats[index];
}

}  // namespace MdLib

namespace MdLib {

namespace {

// Example: -5 becomes 0, 300 becomes 255.
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Only one pixel lock is held at a time.
int g_pixelLockHeld = 0;

// The image a software draw target writes to and its size.
MEMIMG* DrawTargetImage() {
  // When the first target slot holds a graph that resolves, its memory image is used. Otherwise
  // the software draw target image is used.
  const int target = DrawSettings.targetSlots[0].handle;
  if (target >= 0) {
    if (GraphRecord* graph = LookupGraphRecord(target, 0)) return GetGraphMemImg(graph);
  }
  return GetSoftwareDrawTargetImage();
}

}  // namespace

int FillGraph(int handle, int red, int green, int blue, int alpha, void* asyncContext) {
  GraphRecord* graph = LookupGraphRecord(handle, asyncContext != nullptr);
  if (graph == nullptr || graph->source == nullptr) return -1;
  red = Clamp255(red);
  green = Clamp255(green);
  blue = Clamp255(blue);
  alpha = Clamp255(alpha);
  GraphSourceBlock* block = graph->source;
  // whole is true when the graph covers its entire source block.
  const bool whole = graph->usePosX == 0 && graph->usePosY == 0 && graph->width == block->imageWidth &&
                     graph->height == block->imageHeight;
  // A BYTE colour type stores the red value alone as the pixel.
  if (block->format.memImage) {
    // A plain fill of the graph's own rectangle: no blending, no draw area.
    MEMIMG* view = GetGraphMemImg(graph);
    if (view == nullptr) return -1;
    const std::uint32_t pixel =
        block->memImg.block->colorType == MEMIMG_COLORTYPE_BYTE
            ? static_cast<std::uint32_t>(red)
            : MakeFormatColorCode(view->block->colorFormat, red, green, blue, alpha);
    return FillMemImgRect(view, nullptr, pixel) < 0 ? -1 : 0;
  }
  // The back end is tried only for a whole-block graph. Its result 2 means it declined and falls
  // through; any other negative result gives -1.
  if (whole) {
    const int result = FillGraphHw(graph, red, green, blue, alpha);
    if (result != 2) return result < 0 ? -1 : 0;
  }
  // The back end cannot fill this graph (or only a piece of its image is
  // the graph's): transfer an image of the colour instead.
  BASEIMAGE image{};
  // Fallback: an ARGB8 image of the graph's size is filled with the colour, transferred to (0, 0)
  // and then disposed.
  if (CreateARGB8BaseImage(graph->width, graph->height, &image) < 0) return -1;
  FillBaseImage(&image, red, green, blue, alpha);
  const BaseImageRect rect{0, 0, graph->width, graph->height};
  const int result =
      TransferImageToGraph(&rect, 0, 0, handle, &image, nullptr, block->format.blendGraph, 0, 0, asyncContext);
  DisposeBaseImage(&image);
  return result;
}

// A source handle that does not resolve means the current draw target, sized through the first
// target slot. passA and passB reach only the back-end copy.
int CopyGraphRectToGraph(int srcHandle, int passA, int passB, int left, int top, int right, int bottom, int dstX,
                         int dstY, int dstHandle) {
  GraphRecord* dest = LookupGraphRecord(dstHandle, 0);
  if (dest == nullptr || dest->source == nullptr) return -1;
  GraphRecord* source = LookupGraphRecord(srcHandle, 0);
  int sourceWidth = 0, sourceHeight = 0;
  if (source != nullptr) {
    sourceWidth = source->width;
    sourceHeight = source->height;
  } else if (QueryDrawTargetSize(DrawSettings.targetSlots[0].handle, &sourceWidth, &sourceHeight) < 0) {
    return -1;
  }
  // The rectangle's right and bottom edges are exclusive, so right == sourceWidth is accepted but
  // an empty or negative rectangle is not.
  if (left < 0 || left >= right || top < 0 || top >= bottom || right > sourceWidth || bottom > sourceHeight) {
    return -1;
  }
  // The destination must fit whole; nothing is clipped.
  if (dstX < 0 || dstY < 0 || dstX + (right - left) > dest->width || dstY + (bottom - top) > dest->height) return -1;
  const BaseImageRect rect{left, top, right, bottom};
  // A device graph destination is copied by the back end; a memory-image destination by a MEMIMG
  // copy.
  if (!dest->source->format.memImage) return CopyRectToGraphHw(source, dest, &rect, dstX, dstY, passA, passB);
  const MEMIMG* from = source != nullptr ? GetGraphMemImg(source) : DrawTargetImage();
  MEMIMG* to = GetGraphMemImg(dest);
  if (from == nullptr || to == nullptr) return -1;
  return CopyMemImgRect(to, from, &rect, dstX, dstY) < 0 ? -1 : 0;
}

int LockGraphPixelsForRead(const BaseImageRect* rect, BASEIMAGE* image, int handle, int surface, int mipLevel,
                           int passA, int passB) {
  // Handle -1 means the current draw target, including its surface and mip level. A surface or mip
  // of -1 afterwards means 0.
  if (handle == -1) {
    handle = DrawSettings.targetSlots[0].handle;
    surface = DrawSettings.targetSlots[0].surface;
    mipLevel = DrawSettings.targetSlots[0].mipLevel;
  }
  if (surface == -1) surface = 0;
  if (mipLevel == -1) mipLevel = 0;
  GraphRecord* graph = handle >= 0 ? LookupGraphRecord(handle, 0) : nullptr;
  // A non-negative handle that does not resolve fails; a negative one is sized as a draw target.
  if (handle >= 0 && graph == nullptr) return -1;
  int width = 0, height = 0;
  if (graph != nullptr) {
    // The rectangle is checked against the size of the requested mip level.
    ComputeMipLevelSize(graph->width, graph->height, mipLevel, &width, &height);
  } else if (QueryDrawTargetSize(handle, &width, &height) < 0) {
    return -1;
  }
  if (rect->left < 0 || rect->left >= rect->right || rect->right > width || rect->top < 0 ||
      rect->top >= rect->bottom || rect->bottom > height) {
    return -1;
  }
  if (GraphicsHardwareActive) {
    if (LockDrawScreenHw(rect, image, handle, surface, mipLevel, passA, passB) < 0) return -1;
  } else {
    // Software lock: image points straight into the MEMIMG pixels with its pitch, without copying.
    // Rect (3, 2) with pitch 256 and 4 bytes per pixel starts 2 x 256 + 3 x 4 = 524 bytes in.
    const MEMIMG* view = graph != nullptr ? GetGraphMemImg(graph) : GetSoftwareDrawTargetImage();
    if (view == nullptr || view->block == nullptr) return -1;
    *image = BASEIMAGE{};
    image->format = *view->block->colorFormat;
    image->width = rect->right - rect->left;
    image->height = rect->bottom - rect->top;
    image->pitch = view->block->pitch;
    image->pixels = view->pixels + rect->top * view->block->pitch + rect->left * view->block->colorFormat->bytesPerPixel;
  }
  // The flag is set on both paths, but unlocking calls the back end only while hardware is active.
  g_pixelLockHeld = 1;
  return 0;
}

int UnlockGraphPixels() {
  // Unlocking without a held lock does nothing; the result is 0 either way.
  if (!g_pixelLockHeld) return 0;
  if (GraphicsHardwareActive) UnlockDrawScreenHw();
  g_pixelLockHeld = 0;
  return 0;
}

}  // namespace MdLib
