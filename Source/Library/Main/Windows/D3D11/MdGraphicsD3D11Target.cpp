// Drawable graphs, read-back and the handle resources of the Direct3D 11
// back end (see the header).
#include "D3D11/MdGraphicsD3D11Target.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphRestore.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsHwTarget.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdMemory.h"
#include "MdMovie.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

// Implements the Direct3D 11 side of filling, copying and reading back graphs and the screen,
// together with the device objects behind buffer, shader and shadow-map handles. A lock maps one
// of four things: a single tile, a multi-tile copy held in file-level memory, the kept screen
// staging texture, or a per-lock staging texture. Each of these is recorded in D3D11Target or
// g_lockCopy so that the unlock can undo whichever one was used. Around a device change,
// ReleaseDeviceResourcesD3D11 frees each handle's device objects and clears the state cache.
// RecreateHandleResourcesD3D11 then rebuilds those objects from the data the records keep, such as
// a shader's code copy or a buffer's system data. InstallDirect3D11Target wires these functions
// into Direct3D11BackEnd and the restore hooks.
D3D11TargetStateInfo D3D11Target{};

namespace {

// The lock of a rectangle that spans several tiles copies them into memory
// of its own; this is that memory until the unlock.
void* g_lockCopy = nullptr;

// Both the device and the immediate context must exist; the fill and lock paths check this and
// bail out early, since they issue context calls.
bool HasDevice() { return D3D11Interfaces.Device != nullptr && D3D11Interfaces.Context != nullptr; }

// Direct3D 11 holds no resource above 2048 MB. A buffer handle's size and a
// write's byte range are worked out in 64 bits and checked against that
// before they narrow to the API's 32-bit fields.
constexpr std::int64_t kMaxResourceBytes = std::int64_t{2048} << 20;

// The bytes of `count` elements of a buffer handle; -1 for a negative
// count or size, or past the limit.
std::int64_t BufferBytes(const BufferObjectRecord* buffer, std::int64_t count) {
  // A negative count or element size would give a negative or misleading product, so it is
  // rejected up front rather than clamped.
  if (count < 0 || buffer->elementSize < 0) return -1;
  // For example, 4 elements of 12 bytes give 48; 2048 MB is exactly 2147483648, so that value
  // still passes the check and anything larger returns -1.
  const std::int64_t bytes = count * buffer->elementSize;
  return bytes > kMaxResourceBytes ? -1 : bytes;
}

// Only tile 0 is looked at. Null is returned for a null graph, a missing source block, a tile
// count below 1 or a null tile array, so callers need only test the result.
GraphTextureD3D11* FirstTile(const GraphRecord* graph) {
  if (graph == nullptr || graph->source == nullptr || graph->source->tileCount < 1 || graph->source->tiles == nullptr) {
    return nullptr;
  }
  return GraphTextureOfTileD3D11(&graph->source->tiles[0]);
}

// True only for a texture-backed source whose format is marked drawable, that is, one that has
// render target views the clear can use.
bool IsDrawableTextureGraph(const GraphRecord* graph) {
  return graph != nullptr && graph->source != nullptr && graph->source->format.isTexture &&
         graph->source->format.drawable;
}

// Finishes a handle's pending load; the record afterwards (null when the
// load failed and the handle went away).
template <typename Record>
Record* WaitedRecord(HandleHeader* record) {
  // The handle number is read before the wait, because the wait may free the record that `record`
  // points to.
  const int handle = record->Handle;
  WaitHandleAsyncLoad(handle);
  return reinterpret_cast<Record*>(GetHandleRecord(handle));
}

ID3D11Buffer*& BufferOf(BufferObjectRecord* buffer) {
  // Returns a reference to device slot 0 reinterpreted as a buffer pointer, so an assignment
  // through it stores into the record itself.
  return reinterpret_cast<ID3D11Buffer*&>(buffer->device.slots[0]);
}

template <typename T>
T*& ShadowObject(ShadowMapRecord* shadowMap, ShadowMapObjectsD3D11 slot) {
  // Each shadow-map object lives in its own numbered device slot; returning a reference lets
  // creation and release write the slot directly.
  return reinterpret_cast<T*&>(shadowMap->device.slots[slot]);
}

// The screen as a texture to read: the sub back buffer, its multisampled
// picture resolved into it first, or else the swap chain's back buffer.
ID3D11Texture2D* ScreenReadTexture(ID3D11ShaderResourceView** view) {
  // The sub back buffer, when it exists, takes precedence over the window's swap chain buffer.
  SubBackBufferD3D11State& sub = SubBackBufferD3D11;
  if (sub.Texture != nullptr) {
    if (sub.MSTexture != nullptr) {
      // The resolve uses DXGI_FORMAT_R8G8B8A8_UNORM, so the multisampled picture is brought into
      // the single-sample texture before anyone reads it.
      D3D11DeviceContextResolveSubresource(sub.Texture, 0, sub.MSTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    }
    if (view != nullptr) *view = sub.SRV;
    return sub.Texture;
  }
  OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];
  if (view != nullptr) *view = main.BufferSRV;
  // The view is handed back even when the window is not in use; only the texture comes back null
  // then, and callers test the texture.
  return main.InUse ? main.BufferTexture : nullptr;
}

// A graph's tile texture as it stands: a multisampled tile's picture is
// resolved into its single-sample texture first.
ID3D11Texture2D* TileReadTexture(GraphSourceBlock* block, GraphTextureD3D11* tile, int subresource) {
  // A resolve happens only when both textures exist. Otherwise the single-sample texture, possibly
  // null, is returned unchanged.
  if (tile->MsaaTexture != nullptr && tile->Texture != nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Texture2DGetDesc(tile->Texture, &desc);
    // The resolve writes only the given subresource, so a lock of another surface or mip level
    // resolves just that one.
    ResolveGraphTextureD3D11(tile->MsaaTexture, tile->Texture, static_cast<UINT>(subresource), desc.Format);
  }
  (void)block;
  return tile->Texture;
}

void ReleaseLockCopy() {
  // Frees the multi-tile copy and nulls the pointer, so a second call does nothing and the next
  // multi-tile lock allocates afresh.
  if (g_lockCopy != nullptr) {
    MD_FREE(g_lockCopy);
    g_lockCopy = nullptr;
  }
}

// Maps `rect` (graph coordinates) of a graph that may span several tiles.
// One tile: the mapped rows themselves. Several: a copy of the rectangle,
// tile by tile, in the tiles' format.
int LockGraphTilesD3D11(GraphRecord* graph, const BaseImageRect* rect, BASEIMAGE* image, int surface,
                        int mipLevel) {
  GraphSourceBlock* block = graph->source;
  // The graph's use position is scaled down to the mip level. For example, usePosX 64 at level 1
  // shifts the rectangle right by 32 before it is compared with the tiles.
  const int shiftedLeft = rect->left + (graph->usePosX >> mipLevel);
  const int shiftedTop = rect->top + (graph->usePosY >> mipLevel);
  const int shiftedRight = rect->right + (graph->usePosX >> mipLevel);
  const int shiftedBottom = rect->bottom + (graph->usePosY >> mipLevel);
  // This is the usual array-slice times level-count plus level index; for example, surface 2 of a
  // 5-level texture at level 1 gives 11. A count of 0 is treated as 1.
  const int subresource = surface * std::max(block->mipCount, 1) + mipLevel;

  // The tiles the rectangle meets, in image coordinates of the level.
  struct Piece {
    GraphTextureD3D11* texture;
    BaseImageRect inTile;
    int destX, destY;
  };
  // There is at most one piece per tile, so the array holds GRAPH_TILE_MAX pieces.
  Piece pieces[GRAPH_TILE_MAX];
  int pieceCount = 0;
  for (int i = 0; i < block->tileCount; ++i) {
    const GraphTextureTile& tile = block->tiles[i];
    const int tileLeft = tile.x >> mipLevel;
    const int tileTop = tile.y >> mipLevel;
    // A tile's extent at a level is its size shifted down, but never below 1 pixel, so a small
    // tile still covers a pixel at deep levels.
    const int tileRight = tileLeft + std::max(tile.width >> mipLevel, 1);
    const int tileBottom = tileTop + std::max(tile.height >> mipLevel, 1);
    const int left = std::max(shiftedLeft, tileLeft);
    const int top = std::max(shiftedTop, tileTop);
    const int right = std::min(shiftedRight, tileRight);
    const int bottom = std::min(shiftedBottom, tileBottom);
    // The intersection is empty, so this tile does not meet the rectangle.
    if (left >= right || top >= bottom) continue;
    GraphTextureD3D11* texture = GraphTextureOfTileD3D11(&tile);
    // A tile that meets the rectangle but has no texture fails the whole lock, rather than leaving
    // a hole in the copy.
    if (texture == nullptr || texture->Texture == nullptr) return -1;
    // inTile is the intersection relative to the tile, and dest is its offset in the rectangle.
    // For example, rect {10,0,30,8} over tiles at x 0 and 16, each 16 wide, yields {10,0,16,8} at
    // 0,0 and {0,0,14,8} at 6,0.
    pieces[pieceCount++] = Piece{texture,
                                 BaseImageRect{left - tileLeft, top - tileTop, right - tileLeft, bottom - tileTop},
                                 left - shiftedLeft, top - shiftedTop};
  }
  if (pieceCount == 0) return -1;

  // A rectangle inside one tile maps that tile directly. The staging texture is parked in
  // DrawScreenLockTexture, where the unlock unmaps and releases it.
  if (pieceCount == 1) {
    ID3D11Texture2D* texture = TileReadTexture(block, pieces[0].texture, subresource);
    return MapTexture2DD3D11(texture, surface, mipLevel, &pieces[0].inTile, image,
                             &D3D11Target.DrawScreenLockTexture);
  }

  const int width = shiftedRight - shiftedLeft;
  const int height = shiftedBottom - shiftedTop;
  // Each piece is mapped, copied row by row into the shared buffer, and unmapped before the next
  // one is processed.
  for (int i = 0; i < pieceCount; ++i) {
    const Piece& piece = pieces[i];
    BASEIMAGE part{};
    ID3D11Texture2D* staging = nullptr;
    ID3D11Texture2D* texture = TileReadTexture(block, piece.texture, subresource);
    // A failed map drops any copy already allocated, so the unlock finds nothing left over.
    if (MapTexture2DD3D11(texture, surface, mipLevel, &piece.inTile, &part, &staging) < 0) {
      ReleaseLockCopy();
      return -1;
    }
    const int bytes = part.format.bytesPerPixel;
    // The buffer is sized and described on the first piece, using that piece's format; its pitch
    // is the rectangle's width times the pixel size, with no padding.
    if (g_lockCopy == nullptr) {
      g_lockCopy = MD_ALLOC(static_cast<std::size_t>(width) * bytes * height);
      if (g_lockCopy == nullptr) {
        // The piece just mapped is unmapped and released here, because the loop's own cleanup is
        // skipped by this return.
        D3D11DeviceContextUnmapASync(staging, 0, 0);
        D3D11Texture2DRelease(staging);
        AddLogTextUTF16(u"描画対象バッファのロックに失敗しました\n");
        return -1;
      }
      *image = BASEIMAGE{};
      image->format = part.format;
      image->width = width;
      image->height = height;
      image->pitch = width * bytes;
      image->pixels = static_cast<std::uint8_t*>(g_lockCopy);
    }
    const int rowBytes = (piece.inTile.right - piece.inTile.left) * bytes;
    for (int y = 0; y < part.height; ++y) {
      // Each row goes to the piece's destination row and column in the copy. The source rows
      // advance by the mapped pitch, which may be wider than the row.
      std::memcpy(static_cast<std::uint8_t*>(image->pixels) + (piece.destY + y) * image->pitch + piece.destX * bytes,
                  static_cast<const std::uint8_t*>(part.pixels) + y * part.pitch, static_cast<std::size_t>(rowBytes));
    }
    D3D11DeviceContextUnmapASync(staging, 0, 0);
    D3D11Texture2DRelease(staging);
  }
  // The image keeps pointing into g_lockCopy until UnlockDrawScreenD3D11 frees it.
  return 0;
}

// Maps `rect` of a single-sample, one-level, one-slice screen texture
// through the kept staging texture. 0 / -1; 1 when the texture is of another
// kind (the general read-back handles it).
int MapScreenThroughCacheD3D11(ID3D11Texture2D* texture, const BaseImageRect* rect, BASEIMAGE* image) {
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(texture, &desc);
  // Returns 1 for a multisampled, mip-mapped or array texture, because a whole-resource copy into
  // the single-level staging texture would not fit it.
  if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) return 1;
  const ColorFormat* format = GetColorFormatForDxgiFormat(desc.Format);
  // The rectangle must be non-empty and lie inside the texture; an unknown DXGI format also fails,
  // since the image needs a colour format.
  if (format == nullptr || rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
      rect->right > static_cast<int>(desc.Width) || rect->bottom > static_cast<int>(desc.Height)) {
    return -1;
  }
  ID3D11Texture2D*& staging = D3D11Target.ScreenLockStaging;
  // The staging texture persists across locks. It is released and rebuilt only when the screen's
  // size or format differs from what it was made for.
  if (staging != nullptr) {
    D3D11_TEXTURE2D_DESC kept{};
    D3D11Texture2DGetDesc(staging, &kept);
    if (kept.Width != desc.Width || kept.Height != desc.Height || kept.Format != desc.Format) {
      D3D11Texture2DRelease(staging);
      staging = nullptr;
    }
  }
  if (staging == nullptr) {
    D3D11_TEXTURE2D_DESC read{};
    read.Width = desc.Width;
    read.Height = desc.Height;
    read.MipLevels = 1;
    read.ArraySize = 1;
    read.Format = desc.Format;
    read.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    read.Usage = D3D11_USAGE_STAGING;
    read.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    if (D3D11DeviceCreateTexture2D(&read, nullptr, &staging) != S_OK) {
      staging = nullptr;
      AddLogTextUTF16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  // The whole texture is copied, not just the rectangle; the image then points at the rectangle
  // within the mapped rows.
  D3D11DeviceContextCopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11DeviceContextMap(staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
    AddLogTextUTF16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
    return -1;
  }
  // Marks the kept staging texture as mapped, so the unlock knows to unmap it while leaving it
  // alive for the next lock.
  D3D11Target.ScreenLockMapped = 1;
  *image = BASEIMAGE{};
  image->format = *format;
  image->width = rect->right - rect->left;
  image->height = rect->bottom - rect->top;
  image->pitch = static_cast<std::int32_t>(mapped.RowPitch);
  // The pixel pointer is offset to the rectangle's corner. For example, a RowPitch of 5120, 4
  // bytes per pixel and a corner at 10,2 give an offset of 10240 + 40.
  image->pixels = static_cast<std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(mapped.RowPitch) * rect->top +
                  static_cast<std::size_t>(format->bytesPerPixel) * rect->left;
  return 0;
}

}  // namespace

// ---- drawable graphs and read-back -------------------------------------------

int FillGraphD3D11(GraphRecord* graph, int red, int green, int blue, int alpha) {
  // Only a render target can be cleared; every other graph is filled by the
  // caller's upload of an image of the colour, which 2 asks for.
  if (!HasDevice() || !IsDrawableTextureGraph(graph)) return 2;
  // Queued draws are flushed first so that they cannot land on top of the fill afterwards.
  FlushPendingDraws();
  // Channels are scaled from 0–255 to 0–1, so 255 becomes 1.0 and 128 about 0.502.
  const float color[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
  GraphSourceBlock* block = graph->source;
  for (int i = 0; i < block->tileCount; ++i) {
    GraphTextureD3D11* tile = GraphTextureOfTileD3D11(&block->tiles[i]);
    // A tile without a first render target view is skipped, not treated as an error; the fill
    // still returns 0.
    if (tile == nullptr || tile->TargetViews == nullptr || tile->TargetViews[0] == nullptr) continue;
    D3D11DeviceContextClearRenderTargetView(tile->TargetViews[0], color);
    // A multisampled tile is drawn into its samples but read from its
    // single-sample texture, which otherwise gets the fill only when the
    // graph next stops being a draw target.
    if (tile->MsaaTexture != nullptr && tile->Texture != nullptr) {
      D3D11_TEXTURE2D_DESC desc{};
      D3D11Texture2DGetDesc(tile->Texture, &desc);
      ResolveGraphTextureD3D11(tile->MsaaTexture, tile->Texture, 0, desc.Format);
    }
  }
  return 0;
}

// Copies a rectangle from a graph, or from the screen when `source` is null, into `dest`. Only the
// first tile of each graph is used. Returns 0 even when there is nothing to copy from or to.
int CopyRectToGraphD3D11(GraphRecord* source, GraphRecord* dest, const BaseImageRect* sourceRect, int destX,
                         int destY, int passA, int passB) {
  if (dest == nullptr || dest->source == nullptr || sourceRect == nullptr) return -1;
  FlushPendingDraws();
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;

  if (!dest->source->format.drawable) {
    // A non-drawable destination has no render target view, so the copy falls back to a path that
    // goes through an image.
    return CopyRectThroughImageHw(source, dest, sourceRect, destX, destY, passA, passB);
  }

  ID3D11Texture2D* sourceTexture = nullptr;
  ID3D11ShaderResourceView* sourceView = nullptr;
  RECT from{sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
  if (source != nullptr) {
    GraphTextureD3D11* tile = FirstTile(source);
    if (tile != nullptr) {
      // The source is resolved at subresource 0, so a multisampled source is read with its latest
      // samples.
      sourceTexture = TileReadTexture(source->source, tile, 0);
      sourceView = tile->ShaderView;
    }
    // The source rectangle is moved by the source's use position. The destination rectangle below
    // is moved by the destination's use position in the same way.
    from.left += source->usePosX;
    from.right += source->usePosX;
    from.top += source->usePosY;
    from.bottom += source->usePosY;
  } else {
    sourceTexture = ScreenReadTexture(&sourceView);
  }
  GraphTextureD3D11* target = FirstTile(dest);
  if (sourceTexture == nullptr || sourceView == nullptr || target == nullptr || target->Texture == nullptr ||
      target->TargetViews == nullptr || target->TargetViews[0] == nullptr) {
    return 0;
  }
  const RECT to{destX + dest->usePosX, destY + dest->usePosY, destX + dest->usePosX + width,
                destY + dest->usePosY + height};
  // A multisampled target is stretched into its sample texture, since its draw target view refers
  // to that texture.
  StretchRectD3D11(sourceTexture, sourceView, &from, target->MsaaTexture != nullptr ? target->MsaaTexture : target->Texture,
                   target->TargetViews[0], &to, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, 0);
  return 0;
}

// Reads one pixel at x,y of the current draw target by locking a 1×1 rectangle. Returns -1 when
// the lock fails, and otherwise the colour that LockedPixelColorHw gives for the locked pixel.
int GetPixelColorD3D11(int x, int y) {
  FlushPendingDraws();
  BASEIMAGE image{};
  const BaseImageRect rect{x, y, x + 1, y + 1};
  // The -1 arguments leave the choice of graph, surface and level to LockGraphPixelsForRead.
  if (LockGraphPixelsForRead(&rect, &image, -1, -1, -1, 0, 0) < 0) return -1;
  const int color = LockedPixelColorHw(image);
  UnlockGraphPixels();
  return color;
}

int LockDrawScreenD3D11(const BaseImageRect* rect, BASEIMAGE* image, int graphHandle, int surface, int mipLevel,
                        int /*tile*/) {
  // The trailing tile argument is ignored; the tiles are found from the rectangle itself.
  if (!HasDevice() || rect == nullptr || image == nullptr) return -1;
  FlushPendingDraws();
  // A lock not ended by its unlock ends here.
  UnlockDrawScreenD3D11();
  int result = -1;
  // A non-negative handle that does not look up leaves the result at -1, so the lock fails instead
  // of falling back to the screen.
  GraphRecord* graph = graphHandle >= 0 ? LookupGraphRecord(graphHandle, 0) : nullptr;
  if (graph != nullptr) {
    if (graph->source != nullptr && graph->source->format.isTexture) {
      // Negative surface and mip numbers are clamped to 0.
      result = LockGraphTilesD3D11(graph, rect, image, std::max(surface, 0), std::max(mipLevel, 0));
    }
  } else if (graphHandle < 0) {
    ID3D11Texture2D* texture = ScreenReadTexture(nullptr);
    if (texture != nullptr) {
      result = MapScreenThroughCacheD3D11(texture, rect, image);
      // A result of 1 means the screen texture is multisampled, mipped or an array, so it goes
      // through the general map with its own staging texture.
      if (result == 1) result = MapTexture2DD3D11(texture, 0, 0, rect, image, &D3D11Target.DrawScreenLockTexture);
    }
  }
  if (result < 0) {
    AddLogTextUTF16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int UnlockDrawScreenD3D11() {
  // Undoes whichever lock kind is active: it frees the multi-tile copy, unmaps the kept screen
  // staging texture without releasing it, and unmaps and releases the per-lock staging texture. It
  // does nothing when no lock is held.
  ReleaseLockCopy();
  if (D3D11Target.ScreenLockMapped) {
    D3D11DeviceContextUnmapASync(D3D11Target.ScreenLockStaging, 0, 0);
    D3D11Target.ScreenLockMapped = 0;
  }
  ID3D11Texture2D*& staging = D3D11Target.DrawScreenLockTexture;
  if (staging != nullptr) {
    D3D11DeviceContextUnmapASync(staging, 0, 0);
    D3D11Texture2DRelease(staging);
    staging = nullptr;
  }
  return 0;
}

int ReleaseDrawScreenLockCacheD3D11() {
  // Also releases the kept screen staging texture; it is run before the device's resources go
  // away.
  UnlockDrawScreenD3D11();
  if (D3D11Target.ScreenLockStaging != nullptr) D3D11Texture2DRelease(D3D11Target.ScreenLockStaging);
  D3D11Target.ScreenLockStaging = nullptr;
  return 0;
}

int UpdateDrawTargetAlphaFlagD3D11() {
  const DrawSettingsInfo& s = DrawSettings;
  int flag = 0;
  bool furtherTarget = false;
  // Slot 0 is the main target. Any further slot holding a handle above 0 that is still a valid
  // graph counts as multiple render targets.
  for (int slot = 1; slot < RENDER_TARGET_SLOT_COUNT; ++slot) {
    if (s.targetSlots[slot].handle > 0 && IsValidGraphHandle(s.targetSlots[slot].handle)) furtherTarget = true;
  }
  const int target = s.targetSlots[0].handle;
  // The flag is set only with a single target that is none of the four screen targets, and that
  // target must be a texture graph whose format has alpha.
  if (!furtherTarget && target != DRAW_TARGET_BACK && target != DRAW_TARGET_SCREEN_3 &&
      target != DRAW_TARGET_FRONT && target != DRAW_TARGET_SCREEN_16) {
    GraphRecord* graph = target >= 0 ? LookupGraphRecord(target, 1) : nullptr;
    if (graph != nullptr && graph->source != nullptr && graph->source->format.alpha &&
        graph->source->format.isTexture) {
      flag = 1;
    }
  }
  // The change-marking only happens when the flag actually changes, so blend state is rebuilt only
  // then.
  if (flag != D3D11Target.DrawTargetHasAlpha) {
    D3D11Target.DrawTargetHasAlpha = flag;
    D3D11DrawSettings.drawBlendSettingsChanged = 1;
    DrawSettings.stateChanged = 1;
  }
  return 0;
}

int ApplyDepthStencilForDrawTargetD3D11(ID3D11DepthStencilView* view) {
  const RenderTargetSlot& slot = DrawSettings.targetSlots[0];
  // A shadow map in slot 0 wins over everything else: its own depth texture and view are bound.
  if (ShadowMapRecord* shadowMap = slot.handle > 0 ? LookupShadowMapRecord(slot.handle, 1) : nullptr) {
    SetCachedDepthStencilD3D11(ShadowObject<ID3D11Texture2D>(shadowMap, SHADOWMAP_OBJECT_DEPTH_TEXTURE),
                               ShadowObject<ID3D11DepthStencilView>(shadowMap, SHADOWMAP_OBJECT_DEPTH_VIEW));
    return 0;
  }
  if (view != nullptr) {
    ID3D11Resource* resource = nullptr;
    D3D11ViewGetResource(view, &resource);
    // The view keeps its texture alive; the cache holds no reference.
    if (resource != nullptr) ComObjectRelease(resource);
    // The resource's reference is dropped before caching; the pointer is still valid because the
    // view holds it.
    SetCachedDepthStencilD3D11(reinterpret_cast<ID3D11Texture2D*>(resource), view);
    return 0;
  }
  GraphRecord* graph = slot.handle >= 0 ? LookupGraphRecord(slot.handle, 1) : nullptr;
  GraphTextureD3D11* tile = FirstTile(graph);
  // A negative handle, a failed lookup or a graph without tiles falls back to the screen's depth
  // buffer.
  if (graph == nullptr || tile == nullptr) {
    SetCachedDepthStencilD3D11(ScreenDepthBuffer.Texture, ScreenDepthBuffer.View);
    return 0;
  }
  const int level = std::max(slot.mipLevel, 0);
  if (tile->DepthTexture != nullptr && tile->DepthViews != nullptr) {
    // The graph's depth view for the slot's mip level is used, with a negative level clamped to 0.
    SetCachedDepthStencilD3D11(tile->DepthTexture, tile->DepthViews[level]);
  } else if (graph->width == ScreenDepthBuffer.Width && graph->height == ScreenDepthBuffer.Height) {
    SetCachedDepthStencilD3D11(ScreenDepthBuffer.Texture, ScreenDepthBuffer.View);
  } else {
    SetCachedDepthStencilD3D11(nullptr, nullptr);
  }
  return 0;
}

// Called without an explicit view, so the choice falls to the slot 0 shadow map, the graph or the
// screen.
int SelectDepthSurfaceD3D11() { return ApplyDepthStencilForDrawTargetD3D11(nullptr); }

int UploadProjectionConstantsD3D11() {
  const DrawTransformsInfo& t = DrawTransforms;
  Mat4F base{};
  // In 2D mode the 2D matrix is used as it stands; otherwise projection and viewport are
  // multiplied together.
  if (t.device2DMode) {
    base = t.matrix2D;
  } else {
    MultiplyMat4F(&base, &t.projectionF, &t.viewportF);
  }
  Mat4F combined{};
  // The area viewport's inverse is applied last, and the product is what the constant cache
  // receives.
  MultiplyMat4F(&combined, &base, &DrawSettings.areaViewportInverseF);
  return SetCachedCombinedMatrixD3D11(&combined);
}

int EnsureSubBackBufferD3D11() {
  // The sub back buffer is needed only full-screen and with a non-zero resolution mode; windowed
  // mode never creates one here.
  if (!IsWindowedMode() && GetEffectiveResolutionMode() != 0) CreateSubBackBufferD3D11();
  return 0;
}

int QueryShaderModelLevelD3D11() {
  // Returns 0 without a device, and also for feature levels not listed here.
  if (D3D11Interfaces.Device == nullptr) return 0;
  switch (D3D11Start.FeatureLevel) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
      return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
      return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
      return 500;
    default:
      return 0;
  }
}

// ---- handle resources -----------------------------------------------------------

int WriteVertexBufferD3D11(BufferObjectRecord* buffer, int first, const void* data, int count) {
  // A zero count, a missing record or a buffer without a device object is a no-op returning 0
  // before any argument check.
  if (buffer == nullptr || count == 0) return 0;
  ID3D11Buffer* object = BufferOf(buffer);
  if (object == nullptr) return 0;
  // The box lies inside the buffer, whose size the limit bounds.
  const std::int64_t end = static_cast<std::int64_t>(first) + count;
  // first + count is formed in 64 bits, so a large first plus count cannot wrap past elementCount.
  if (data == nullptr || first < 0 || count < 0 || end > buffer->elementCount) return -1;
  // Both ends are converted to bytes. For example, first 2 and count 3 with 16-byte elements give
  // bytes 32 to 80.
  const std::int64_t left = BufferBytes(buffer, first);
  const std::int64_t right = BufferBytes(buffer, end);
  if (left < 0 || right < 0) return -1;
  D3D11_BOX box{};
  box.left = static_cast<UINT>(left);
  box.right = static_cast<UINT>(right);
  // A buffer is one-dimensional, so the box spans one row and one slice.
  box.top = 0;
  box.bottom = 1;
  box.front = 0;
  box.back = 1;
  D3D11DeviceContextUpdateSubresource(object, 0, &box, data, 0, 0);
  return 0;
}

int ReleaseBufferObjectD3D11(BufferObjectRecord* buffer) {
  if (buffer == nullptr) return 0;
  ID3D11Buffer*& object = BufferOf(buffer);
  if (object != nullptr) {
    // A bound buffer must not outlive its binding in the cache.
    if (D3D11State.vertexBuffer == object) SetCachedVertexBufferD3D11(nullptr, 0);
    // The index buffer binding is cleared with a 16-bit index format.
    if (D3D11State.indexBuffer == object) SetCachedIndexBufferD3D11(nullptr, DXGI_FORMAT_R16_UINT);
    D3D11BufferRelease(object);
    object = nullptr;
  }
  return 0;
}

namespace {

// Picks the failure text by shader kind; any kind other than vertex or pixel gets the geometry
// text.
const char16_t* ShaderFailureMessage(int kind) {
  switch (kind) {
    case SHADER_KIND_VERTEX:
      return u"頂点シェーダーの作成に失敗しました\n";
    case SHADER_KIND_PIXEL:
      return u"ピクセルシェーダーの作成に失敗しました\n";
    default:
      return u"ジオメトリシェーダーの作成に失敗しました\n";
  }
}

// The device object of a shader of `kind`, or null (nothing logged).
void* CreateShaderObject(int kind, const void* code, int size, int async) {
  // Callers pass a positive size before it is widened to SIZE_T.
  const SIZE_T length = static_cast<SIZE_T>(size);
  switch (kind) {
    case SHADER_KIND_VERTEX: {
      ID3D11VertexShader* shader = nullptr;
      if (D3D11DeviceCreateVertexShaderASync(code, length, &shader, async) != S_OK) return nullptr;
      return shader;
    }
    case SHADER_KIND_PIXEL: {
      ID3D11PixelShader* shader = nullptr;
      if (D3D11DeviceCreatePixelShaderASync(code, length, nullptr, &shader, async) != S_OK) return nullptr;
      return shader;
    }
    case SHADER_KIND_GEOMETRY: {
      ID3D11GeometryShader* shader = nullptr;
      if (D3D11DeviceCreateGeometryShaderASync(code, length, nullptr, &shader, async) != S_OK) return nullptr;
      return shader;
    }
    default:
      return nullptr;
  }
}

// A null object does nothing. Before release, each kind clears its cache binding when the object
// is the one bound. The geometry shader is released without the async flag.
void ReleaseShaderObject(int kind, void* object, int async) {
  if (object == nullptr) return;
  switch (kind) {
    case SHADER_KIND_VERTEX: {
      auto* shader = static_cast<ID3D11VertexShader*>(object);
      if (D3D11State.vertexShader == shader) ResetCachedVertexShaderD3D11(0);
      D3D11VertexShaderReleaseASync(shader, async);
      break;
    }
    case SHADER_KIND_PIXEL: {
      auto* shader = static_cast<ID3D11PixelShader*>(object);
      if (D3D11State.pixelShader == shader) SetCachedPixelShaderD3D11(nullptr, 0);
      D3D11PixelShaderReleaseASync(shader, async);
      break;
    }
    case SHADER_KIND_GEOMETRY: {
      auto* shader = static_cast<ID3D11GeometryShader*>(object);
      if (D3D11State.geometryShader == shader) ResetCachedGeometryShaderD3D11();
      D3D11GeometryShaderRelease(shader);
      break;
    }
    default:
      break;
  }
}

}  // namespace

int CreateUserShaderD3D11(ShaderRecord* shader, int kind, const void* byteCode, int size, int /*freeCode*/,
                          int async) {
  // The caller keeps its code block (the front end copies what it hands to
  // a loading job); this record keeps a copy of its own.
  if (shader == nullptr) return -1;
  // A kind outside vertex to geometry returns 0 and leaves the record untouched.
  if (kind < SHADER_KIND_VERTEX || kind > SHADER_KIND_GEOMETRY) return 0;
  if (byteCode == nullptr || size <= 0) {
    AddLogTextUTF16(ShaderFailureMessage(kind));
    return -1;
  }
  // The new object and code copy are made before anything old is freed, so on any failure the
  // record keeps its previous shader intact.
  void* object = CreateShaderObject(kind, byteCode, size, async);
  if (object == nullptr) {
    AddLogTextUTF16(ShaderFailureMessage(kind));
    return -1;
  }
  void* copy = MD_ALLOC(static_cast<std::size_t>(size));
  if (copy == nullptr) {
    AddLogTextUTF16(u"メモリの確保に失敗しました");
    ReleaseShaderObject(kind, object, async);
    return -1;
  }
  std::memcpy(copy, byteCode, static_cast<std::size_t>(size));
  if (shader->code != nullptr) MD_FREE(shader->code);
  // The old object is released by the record's old kind, so changing the kind of an existing
  // record still frees the right interface.
  ReleaseShaderObject(shader->kind, shader->device.slots[0], async);
  shader->kind = kind;
  shader->code = copy;
  shader->codeSize = size;
  shader->device.slots[0] = object;
  return 0;
}

int ReleaseUserShaderD3D11(ShaderRecord* shader) {
  if (shader == nullptr) return 0;
  // Only the device object goes; the code copy stays, so RecreateHandleResourcesD3D11 can build
  // the object again.
  ReleaseShaderObject(shader->kind, shader->device.slots[0], 0);
  shader->device.slots[0] = nullptr;
  return 0;
}

int ReleaseConstantBufferHandleD3D11(ShaderConstantBufferRecord* buffer) {
  if (buffer == nullptr) return 0;
  // The constant buffer lives in device slot 1, not slot 0.
  auto* record = static_cast<ConstantBufferD3D11*>(buffer->device.slots[1]);
  if (record != nullptr) ReleaseConstantBufferD3D11(record);
  buffer->device.slots[1] = nullptr;
  return 0;
}

int CreateShadowMapTexturesD3D11(ShadowMapRecord* shadowMap, int async) {
  if (shadowMap == nullptr || !HasDevice()) return -1;
  // The bit depth is only tested for 16; any other value takes the non-16 table entries.
  const bool sixteen = shadowMap->bitDepth == 16;
  const int formatClass = sixteen ? (shadowMap->floatFormat ? 43 : 42) : 44;
  const int depthIndex = sixteen ? 0 : 2;
  const DXGI_FORMAT format = TextureFormatTableD3D11.Formats[formatClass];
  if (format == DXGI_FORMAT_UNKNOWN) {
    AddLogTextUTF16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  // Zero or negative sizes become 1, so the textures can still be made.
  const UINT width = static_cast<UINT>(std::max(shadowMap->width, 1));
  const UINT height = static_cast<UINT>(std::max(shadowMap->height, 1));

  ID3D11Texture2D*& depthTexture = ShadowObject<ID3D11Texture2D>(shadowMap, SHADOWMAP_OBJECT_DEPTH_TEXTURE);
  // Each of the four objects is made only when its slot is empty. A call after a partial failure
  // resumes where it stopped, and a repeat call does nothing.
  if (depthTexture == nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = TextureFormatTableD3D11.DepthFormats[depthIndex][0];
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11DeviceCreateTexture2DASync(&desc, nullptr, &depthTexture, async) != S_OK) {
      depthTexture = nullptr;
      AddLogTextUTF16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  // The depth view needs the depth texture above, so their order matters; likewise the two views
  // below need the colour texture.
  ID3D11DepthStencilView*& depthView = ShadowObject<ID3D11DepthStencilView>(shadowMap, SHADOWMAP_OBJECT_DEPTH_VIEW);
  if (depthView == nullptr) {
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
    desc.Format = TextureFormatTableD3D11.DepthFormats[depthIndex][2];
    desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11DeviceCreateDepthStencilViewASync(depthTexture, &desc, &depthView, async) != S_OK) {
      depthView = nullptr;
      AddLogTextUTF16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  ID3D11Texture2D*& texture = ShadowObject<ID3D11Texture2D>(shadowMap, SHADOWMAP_OBJECT_TEXTURE);
  if (texture == nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (D3D11DeviceCreateTexture2DASync(&desc, nullptr, &texture, async) != S_OK) {
      texture = nullptr;
      AddLogTextUTF16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  ID3D11RenderTargetView*& targetView = ShadowObject<ID3D11RenderTargetView>(shadowMap, SHADOWMAP_OBJECT_TARGET_VIEW);
  if (targetView == nullptr) {
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (D3D11DeviceCreateRenderTargetViewASync(texture, &desc, &targetView, async) != S_OK) {
      targetView = nullptr;
      LogFormatted(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                   static_cast<int>(format), static_cast<int>(width), static_cast<int>(height));
      return -1;
    }
  }
  ID3D11ShaderResourceView*& shaderView =
      ShadowObject<ID3D11ShaderResourceView>(shadowMap, SHADOWMAP_OBJECT_SHADER_VIEW);
  if (shaderView == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MostDetailedMip = 0;
    desc.Texture2D.MipLevels = 1;
    if (D3D11DeviceCreateShaderResourceViewASync(texture, &desc, &shaderView, async) != S_OK) {
      shaderView = nullptr;
      LogFormatted(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                   static_cast<int>(format), static_cast<int>(width), static_cast<int>(height));
      return -1;
    }
  }
  return 0;
}

int UploadShadowMapParamsD3D11() {
  if (!HasDevice() || ShadowMapConstantsD3D11 == nullptr) return 0;
  for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) {
    // Each binding's block starts 8 units further on.
    float* units = ConstantUnitsD3D11(ShadowMapConstantsD3D11, s * 8);
    if (units == nullptr) continue;
    // Units 2–4 start at 1.0 for every binding; only a binding with a shadow map has them
    // overwritten.
    units[2] = units[3] = units[4] = 1.0f;
    const int handle = UserShaders.shadowMaps[s];
    ShadowMapRecord* shadowMap = handle > 0 ? LookupShadowMapRecord(handle, 0) : nullptr;
    if (shadowMap != nullptr) {
      units[0] = shadowMap->depthBias;
      units[1] = shadowMap->secondBias;
      // The first three lights on the device, each off for the maps it
      // casts no shadow into.
      ShadowMapLightEnablesHw(s, units + 2);
    } else {
      // An empty binding gets 1 and 0 in place of the two bias values.
      units[0] = 1.0f;
      units[1] = 0.0f;
    }
  }
  ShadowMapConstantsD3D11->Dirty = 1;
  return 0;
}

int UploadShadowMapMatricesD3D11() {
  if (VertexExtraConstantsD3D11 == nullptr) return 0;
  for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) {
    // Each binding's 4×4 matrix takes 16 units.
    float* units = ConstantUnitsD3D11(VertexExtraConstantsD3D11, 16 * s);
    if (units == nullptr) continue;
    const int handle = UserShaders.shadowMaps[s];
    ShadowMapRecord* shadowMap = handle > 0 ? LookupShadowMapRecord(handle, 0) : nullptr;
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        // The matrix is transposed on the way in: units[row*4+column] takes m[column][row], so
        // m[0][3] lands in unit 12. An empty binding gets the identity.
        units[row * 4 + column] = shadowMap != nullptr ? static_cast<float>(shadowMap->viewProjection.m[column][row])
                                                       : (row == column ? 1.0f : 0.0f);
      }
    }
  }
  VertexExtraConstantsD3D11->Dirty = 1;
  return 0;
}

int ReleaseShadowMapD3D11(ShadowMapRecord* shadowMap) {
  if (shadowMap == nullptr) return 0;
  // Each slot is released if set and then nulled, so a second call finds nothing left to free.
  ID3D11Texture2D*& texture = ShadowObject<ID3D11Texture2D>(shadowMap, SHADOWMAP_OBJECT_TEXTURE);
  if (texture != nullptr) D3D11Texture2DRelease(texture);
  texture = nullptr;
  ID3D11ShaderResourceView*& shaderView =
      ShadowObject<ID3D11ShaderResourceView>(shadowMap, SHADOWMAP_OBJECT_SHADER_VIEW);
  if (shaderView != nullptr) ReleaseShaderViewD3D11(shaderView);
  shaderView = nullptr;
  ID3D11RenderTargetView*& targetView = ShadowObject<ID3D11RenderTargetView>(shadowMap, SHADOWMAP_OBJECT_TARGET_VIEW);
  if (targetView != nullptr) D3D11RenderTargetViewRelease(targetView);
  targetView = nullptr;
  ID3D11Texture2D*& depthTexture = ShadowObject<ID3D11Texture2D>(shadowMap, SHADOWMAP_OBJECT_DEPTH_TEXTURE);
  if (depthTexture != nullptr) D3D11Texture2DRelease(depthTexture);
  depthTexture = nullptr;
  ID3D11DepthStencilView*& depthView = ShadowObject<ID3D11DepthStencilView>(shadowMap, SHADOWMAP_OBJECT_DEPTH_VIEW);
  if (depthView != nullptr) D3D11DepthStencilViewRelease(depthView);
  depthView = nullptr;
  return 0;
}

// ---- around a device change ------------------------------------------------------

int ReleaseDeviceResourcesD3D11() {
  // The read-back staging textures go first.
  ReleaseDrawScreenLockCacheD3D11();
  bool moviePlays = false;
  // Each record's pending load is waited on before its objects are freed, so no loading job is
  // still using them.
  ForEachHandleRecord(HANDLETYPE_GRAPH, [&](HandleHeader* header) {
    auto* graph = WaitedRecord<GraphRecord>(header);
    if (graph == nullptr || graph->source == nullptr) return;
    ReleaseGraphTextures(graph->source);
    // A graph with a movie index of 0 or more marks that movies need their surfaces rebuilt;
    // MarkMovieSurfacesLost is then called once after the loop.
    if (graph->source->movie >= 0) moviePlays = true;
  });
  if (moviePlays) MarkMovieSurfacesLost();
  ForEachHandleRecord(HANDLETYPE_SHADOWMAP, [](HandleHeader* header) {
    if (auto* shadowMap = WaitedRecord<ShadowMapRecord>(header)) ReleaseShadowMapD3D11(shadowMap);
  });
  // Vertex and index buffers share a record type and a release function, so one loop handles both
  // handle types.
  for (const int type : {HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER}) {
    ForEachHandleRecord(type, [](HandleHeader* header) {
      if (auto* buffer = WaitedRecord<BufferObjectRecord>(header)) ReleaseBufferObjectD3D11(buffer);
    });
  }
  ForEachHandleRecord(HANDLETYPE_SHADER, [](HandleHeader* header) {
    if (auto* shader = WaitedRecord<ShaderRecord>(header)) ReleaseUserShaderD3D11(shader);
  });

  // The cache must not name objects that are gone: the next binding of any
  // of them reaches the device again.
  D3D11StateCache& c = D3D11State;
  // Every cached binding is nulled, because the objects it names are gone and any device made
  // later could hand out the same addresses.
  std::fill(std::begin(c.psShaderResources), std::end(c.psShaderResources), nullptr);
  c.inputLayout = nullptr;
  c.vertexShader = nullptr;
  c.pixelShader = nullptr;
  c.geometryShader = nullptr;
  c.indexBuffer = nullptr;
  c.vertexBuffer = nullptr;
  std::fill(std::begin(c.renderTargetTexture), std::end(c.renderTargetTexture), nullptr);
  std::fill(std::begin(c.renderTargetView), std::end(c.renderTargetView), nullptr);
  c.depthTexture = nullptr;
  c.depthView = nullptr;
  return 0;
}

namespace {

// A new device buffer for a buffer handle, filled from the handle's system
// copy. -1, logged, when the buffer is refused or cannot be made.
int RecreateBufferObject(BufferObjectRecord* buffer, UINT bindFlags, const char16_t* failure, int handleType) {
  // An existing object, or a record with a zero element size or count, is left alone and returns
  // 0.
  if (BufferOf(buffer) != nullptr || buffer->elementSize <= 0 || buffer->elementCount <= 0) return 0;
  const std::int64_t bytes = BufferBytes(buffer, buffer->elementCount);
  ID3D11Buffer* object = nullptr;
  // A size that BufferBytes refused (-1) creates nothing and lands in the logged failure below.
  if (bytes > 0) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(bytes);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    desc.CPUAccessFlags = 0;
    if (D3D11DeviceCreateBuffer(&desc, nullptr, &object) != S_OK) object = nullptr;
  }
  if (object == nullptr) {
    AddLogTextUTF16(failure);
    return -1;
  }
  // The object is stored before the refill, because the write routines reach the buffer through
  // the handle.
  BufferOf(buffer) = object;
  // A record without a system copy keeps an uninitialised buffer.
  if (buffer->data == nullptr) return 0;
  if (handleType == HANDLETYPE_VERTEX_BUFFER) {
    WriteVertexBufferData(0, buffer->data, buffer->elementCount, buffer->header.Handle);
  } else {
    WriteIndexBufferData(0, buffer->data, buffer->elementCount, buffer->header.Handle);
  }
  return 0;
}

}  // namespace

int RecreateHandleResourcesD3D11() {
  // Graphs, shadow maps, vertex buffers, index buffers and shaders are rebuilt in that order. Each
  // creation is synchronous, and individual failures are logged or ignored, never returned.
  ForEachHandleRecord(HANDLETYPE_GRAPH, [](HandleHeader* header) {
    auto* graph = WaitedRecord<GraphRecord>(header);
    if (graph != nullptr && graph->source != nullptr) CreateGraphTextures(graph->source, 0);
  });
  ForEachHandleRecord(HANDLETYPE_SHADOWMAP, [](HandleHeader* header) {
    if (auto* shadowMap = WaitedRecord<ShadowMapRecord>(header)) CreateShadowMapTexturesD3D11(shadowMap, 0);
  });
  ForEachHandleRecord(HANDLETYPE_VERTEX_BUFFER, [](HandleHeader* header) {
    if (auto* buffer = WaitedRecord<BufferObjectRecord>(header)) {
      RecreateBufferObject(buffer, D3D11_BIND_VERTEX_BUFFER,
                           u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n", HANDLETYPE_VERTEX_BUFFER);
    }
  });
  ForEachHandleRecord(HANDLETYPE_INDEX_BUFFER, [](HandleHeader* header) {
    if (auto* buffer = WaitedRecord<BufferObjectRecord>(header)) {
      RecreateBufferObject(buffer, D3D11_BIND_INDEX_BUFFER,
                           u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n",
                           HANDLETYPE_INDEX_BUFFER);
    }
  });
  ForEachHandleRecord(HANDLETYPE_SHADER, [](HandleHeader* header) {
    auto* shader = WaitedRecord<ShaderRecord>(header);
    // A shader is rebuilt only from its kept code, and only when it has no device object yet.
    if (shader == nullptr || shader->code == nullptr || shader->device.slots[0] != nullptr) return;
    void* object = CreateShaderObject(shader->kind, shader->code, shader->codeSize, 0);
    if (object == nullptr) {
      // The kind is checked first because ShaderFailureMessage has no text for an unknown kind.
      if (shader->kind >= SHADER_KIND_VERTEX && shader->kind <= SHADER_KIND_GEOMETRY) {
        AddLogTextUTF16(ShaderFailureMessage(shader->kind));
      }
      return;
    }
    shader->device.slots[0] = object;
  });
  return 0;
}

int ReleaseDeviceObjectsForResetD3D11() {
  // Mask surfaces, then handle resources, are released before the device is terminated, so nothing
  // is freed after its device is gone.
  ReleaseMaskScreenSurfaces();
  ReleaseDeviceResourcesD3D11();
  TerminateDeviceD3D11();
  return 0;
}

// ---- installation ----------------------------------------------------------------

namespace {

// Returns 1 only when GraphicsApiType equals 2.
int RunningD3D11() { return GraphicsApiType == 2 ? 1 : 0; }

int LockDrawScreenHook(const BaseImageRect* rect, BASEIMAGE* image, int graphHandle, int surface, int mipLevel,
                       int /*passA*/, int /*passB*/) {
  // The hook's two pass-through arguments are dropped, and the tile argument is always 0.
  return LockDrawScreenD3D11(rect, image, graphHandle, surface, mipLevel, 0);
}

int EnsureSubBackBufferHook(int /*flag*/) { return EnsureSubBackBufferD3D11(); }

// Outside this API the hook does nothing and returns 0.
int ReleaseDeviceObjectsHook() { return RunningD3D11() ? ReleaseDeviceObjectsForResetD3D11() : 0; }

// A routine the program installed before the start stays; otherwise the
// graphs are reloaded from their sources.
int InstallDefaultGraphRestore() { return HasGraphRestoreCallback() ? 0 : SetGraphRestoreCallback(nullptr); }

}  // namespace

int InstallDirect3D11Target() {
  GraphicsBackEndHooks& b = Direct3D11BackEnd;
  b.fillGraph = FillGraphD3D11;
  // The lambda forwards every argument to CopyRectToGraphD3D11 unchanged.
  b.copyRectToGraph = [](GraphRecord* source, GraphRecord* dest, const BaseImageRect* rect, int x, int y, int passA,
                         int passB) { return CopyRectToGraphD3D11(source, dest, rect, x, y, passA, passB); };
  b.readPixel = GetPixelColorD3D11;
  b.lockDrawScreen = LockDrawScreenHook;
  b.unlockDrawScreen = UnlockDrawScreenD3D11;
  // The draw-target alpha flag is refreshed through this hook.
  b.isDrawScreenRenderTexture = UpdateDrawTargetAlphaFlagD3D11;
  b.ensureSubBackBuffer = EnsureSubBackBufferHook;
  b.selectDepthSurface = SelectDepthSurfaceD3D11;
  b.queryShaderModelLevel = QueryShaderModelLevelD3D11;
  b.setLightEnable = SetCachedLightEnableD3D11;
  b.setLightState = SetCachedLightStateD3D11;
  b.createUserShader = CreateUserShaderD3D11;
  b.releaseUserShader = ReleaseUserShaderD3D11;
  b.releaseConstantBuffer = ReleaseConstantBufferHandleD3D11;
  b.writeVertexBuffer = WriteVertexBufferD3D11;
  // Index writes use the same byte-range update as vertex writes, because it works on any buffer
  // record's element size and count.
  b.writeIndexBuffer = WriteVertexBufferD3D11;
  b.releaseBufferObject = ReleaseBufferObjectD3D11;
  b.uploadShadowMapParams = UploadShadowMapParamsD3D11;
  b.uploadShadowMapMatrices = UploadShadowMapMatricesD3D11;
  b.releaseShadowMap = ReleaseShadowMapD3D11;
  Direct3D11Restore.releaseDeviceObjects = ReleaseDeviceObjectsHook;
  LibraryComponents.installGraphRestoreCallback = InstallDefaultGraphRestore;
  return 0;
}

}  // namespace MdLib
