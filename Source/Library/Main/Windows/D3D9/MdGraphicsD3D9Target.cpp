// Drawing surfaces, read-back and the handle resources of the Direct3D 9
// back end (see the header).
#include "D3D9/MdGraphicsD3D9Target.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Mask.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsHwTarget.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWindow.h"

namespace MdLib {

// Gives the Direct3D 9 back end its work on surfaces and device handles: clearing, filling,
// copying and locking the draw target; creating and releasing user shaders, shadow-map textures
// and vertex or index buffers; uploading shadow-map shader constants; and copying movie frames.
// Most operations that touch a surface call FinishDrawing first, so batched vertices reach the
// device before the surface is read or overwritten. InstallDirect3D9Target wires these functions
// into the back-end hook table, some through small adapters. The lock record below is shared by
// LockDrawScreenD3D9 and UnlockDrawScreenD3D9 and holds one lock at a time, either a pooled
// staging surface with its index or a surface locked in place.
DrawScreenLockD3D9Info DrawScreenLockD3D9{nullptr, -1, nullptr};

namespace {

// True only when both the Direct3D 9 interface and its device exist; the operations that need the
// device return early otherwise.
bool HasDevice() { return IsDirect3D9Created() && IsDirect3DDevice9Created(); }

// Sends the pending vertices (and a held-back model draw) and ends the open
// scene before a surface is touched outside drawing.
void FinishDrawing() {
  FlushDrawBatch();
  EndSceneD3D9();
}

// Keeps a face index in 0..5, the six slots of Surfaces; any other value, such as -1 or 6, falls
// back to face 0.
int ClampFace(int face) { return face < 0 || face > 5 ? 0 : face; }

// Reads one untyped device slot of a shadow map as a typed pointer reference, so creation and
// ReleaseAndClear write straight into the record.
template <typename T>
T*& ShadowObject(ShadowMapRecord* shadowMap, ShadowMapObjectsD3D9 slot) {
  return reinterpret_cast<T*&>(shadowMap->device.slots[slot]);
}

// Accepts a non-empty rectangle whose top-left corner is not negative; any check against a
// surface's size is left to the caller.
bool ValidRect(const BaseImageRect* rect) {
  return rect != nullptr && rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom;
}

// Describes locked pixels as a BASEIMAGE. Every field is reset first, the size is the requested
// rectangle's, and the pitch is the lock's, which can be wider than width times the pixel size.
void FillLockImage(BASEIMAGE* image, const ColorFormat* format, int width, int height, const D3DLOCKED_RECT& locked) {
  *image = BASEIMAGE{};
  image->format = *format;
  image->width = width;
  image->height = height;
  image->pitch = locked.Pitch;
  image->pixels = static_cast<std::uint8_t*>(locked.pBits);
}

}  // namespace

// ---- the draw screen -------------------------------------------------------------

IDirect3DSurface9* DrawScreenSurfaceD3D9() {
  // Resolves the draw target from render target slot 0 by trying a shadow map's surface first,
  // then a graph's face on tile 0. A graph without a tile record yields null, and a handle of zero
  // or less, or one naming neither, yields the screen surface.
  const RenderTargetSlot& slot = DrawSettings.targetSlots[0];
  if (slot.handle > 0) {
    if (ShadowMapRecord* shadowMap = LookupShadowMapRecord(slot.handle, 1)) {
      return ShadowObject<IDirect3DSurface9>(shadowMap, SHADOWMAP_OBJECT_SURFACE_D3D9);
    }
    if (GraphRecord* graph = LookupGraphRecord(slot.handle, 1)) {
      GraphTextureRecordD3D9* tile = GraphTileRecordD3D9(graph, 0);
      return tile != nullptr ? tile->Surfaces[ClampFace(slot.surface)] : nullptr;
    }
  }
  return ScreenSurfaceD3D9();
}

int ClearDrawScreenD3D9(const BaseImageRect* rect) {
  if (!HasDevice()) return 0;
  // A draw target still loading (a graph or a shadow map) is finished first.
  const int handle = DrawSettings.targetSlots[0].handle;
  if (handle > 0) {
    if (IsValidGraphHandle(handle)) {
      LookupGraphRecord(handle, 0);
    } else {
      LookupShadowMapRecord(handle, 0);
    }
  }
  FinishDrawing();

  IDirect3DSurface9* target = DrawScreenSurfaceD3D9();
  D3DSURFACE_DESC desc{};
  int width = GraphicsSystem.screenWidth;
  int height = GraphicsSystem.screenHeight;
  // This size is used for the viewport; when there is no surface or no description, the screen's
  // size stands in.
  if (target != nullptr && Direct3DSurface9GetDesc(target, &desc) == D3D_OK) {
    width = static_cast<int>(desc.Width);
    height = static_cast<int>(desc.Height);
  }
  // While masking, render target 0 is the mask's buffer; the clear is not
  // masked, so it goes to the real target under the buffer.
  IDirect3DSurface9* const bound = D3D9State.renderTargetSurface[0];
  const bool masking = bound != nullptr && bound == MaskTexturesD3D9.BufferSurface;
  if (masking) SetCachedRenderTargetD3D9(RealDrawSurfaceD3D9(), 0);
  // The device clears only inside the viewport: the clear sets it to the
  // whole target.
  SetViewportRectD3D9(0, 0, width, height);

  // backgroundColor holds red, green, blue and alpha in elements 0 to 3. Each is cut to its low
  // byte, so 256 becomes 0 and 300 becomes 44.
  const std::int32_t* c = GraphicsSystem.backgroundColor;
  const D3DCOLOR colour = D3DCOLOR_ARGB(static_cast<unsigned>(c[3]) & 0xFF, static_cast<unsigned>(c[0]) & 0xFF,
                                        static_cast<unsigned>(c[1]) & 0xFF, static_cast<unsigned>(c[2]) & 0xFF);
  D3DRECT area{};
  const bool partial = rect != nullptr;
  if (partial) area = D3DRECT{rect->left, rect->top, rect->right, rect->bottom};
  // With no rect the count is 0 and the pointer null, which clears the whole viewport.
  Direct3DDevice9Clear(partial ? 1 : 0, partial ? &area : nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  // Depth gets its own clear, and only when a depth surface exists, since a Direct3D 9 clear that
  // asks for the z-buffer fails without one.
  if (D3D9Start.DepthSurface != nullptr) {
    Direct3DDevice9Clear(partial ? 1 : 0, partial ? &area : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }
  if (masking) SetCachedRenderTargetD3D9(bound, 0);
  const DrawArea& drawArea = DrawSettings.drawArea;
  // This comes after render target 0 is restored, since in Direct3D 9 setting render target 0
  // resets the viewport to that whole surface.
  SetViewportRectD3D9(drawArea.left, drawArea.top, drawArea.right, drawArea.bottom);
  return 0;
}

// Fills the graph's visible rectangle on each of its tiles with one colour. Returns -1 without a
// device, 2 for a graph that is not a render target, and 0 otherwise, even when no tile took the
// fill.
int FillGraphD3D9(GraphRecord* graph, int red, int green, int blue, int alpha, int async) {
  if (!HasDevice()) return -1;
  // Only a render target can be filled on the device; every other graph is
  // filled by the caller's upload of an image of the colour, which 2 asks for.
  if (!IsDrawableGraphD3D9(graph)) return 2;
  FinishDrawing();
  const D3DCOLOR colour = D3DCOLOR_ARGB(static_cast<unsigned>(alpha) & 0xFF, static_cast<unsigned>(red) & 0xFF,
                                        static_cast<unsigned>(green) & 0xFF, static_cast<unsigned>(blue) & 0xFF);
  GraphSourceBlock* block = graph->source;
  for (int i = 0; i < block->tileCount; ++i) {
    const GraphTextureTile& tile = block->tiles[i];
    GraphTextureRecordD3D9* record = GraphTextureOfTileD3D9(&tile);
    if (record == nullptr || record->Surfaces[0] == nullptr) continue;
    // The graph's rectangle of the source image, inside this tile.
    const int left = std::max(graph->usePosX, tile.x);
    const int top = std::max(graph->usePosY, tile.y);
    const int right = std::min(graph->usePosX + graph->width, tile.x + tile.width);
    const int bottom = std::min(graph->usePosY + graph->height, tile.y + tile.height);
    if (left >= right || top >= bottom) continue;
    const RECT inTile{left - tile.x, top - tile.y, right - tile.x, bottom - tile.y};
    Direct3DDevice9ColorFillASync(record->Surfaces[0], &inTile, colour, async);
    // A multisampled graph is drawn on, read and resolved from its own
    // surface: a fill of the texture alone would be lost at the next read
    // or resolve, and draws that cover a pixel only in part would mix with
    // what that surface held before.
    if (record->MultiSampleSurface != nullptr) {
      Direct3DDevice9ColorFillASync(record->MultiSampleSurface, &inTile, colour, async);
    }
  }
  return 0;
}

// Copies sourceRect of a graph, or of the screen when source is null, to destX, destY on dest.
// Both positions are graph coordinates, and the usePos offsets move them onto tile 0's surface.
// Returns -1 for a bad argument, the image path's result for a dest that is not a render target,
// and 0 otherwise, including when a surface is missing and nothing is copied.
int CopyRectToGraphD3D9(GraphRecord* source, GraphRecord* dest, const BaseImageRect* sourceRect, int destX,
                        int destY, int passA, int passB) {
  if (dest == nullptr || dest->source == nullptr || !ValidRect(sourceRect)) return -1;
  FinishDrawing();
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;

  if (!IsDrawableGraphD3D9(dest)) {
    return CopyRectThroughImageHw(source, dest, sourceRect, destX, destY, passA, passB);
  }

  IDirect3DSurface9* from = nullptr;
  RECT fromRect{sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
  if (source != nullptr) {
    GraphTextureRecordD3D9* tile = GraphTileRecordD3D9(source, 0);
    // The multisample surface is preferred because drawing lands there; only a graph's position is
    // shifted, since the screen surface has no offset.
    if (tile != nullptr) from = tile->MultiSampleSurface != nullptr ? tile->MultiSampleSurface : tile->Surfaces[0];
    fromRect.left += source->usePosX;
    fromRect.right += source->usePosX;
    fromRect.top += source->usePosY;
    fromRect.bottom += source->usePosY;
  } else {
    from = ScreenSurfaceD3D9();
  }
  GraphTextureRecordD3D9* target = GraphTileRecordD3D9(dest, 0);
  if (from == nullptr || target == nullptr || target->Surfaces[0] == nullptr) return 0;
  // The destination has the source's size, so StretchRect copies without scaling. For example, a
  // source width of 32 with destX 5 on a graph at usePosX 64 gives columns 69 to 101.
  const RECT toRect{destX + dest->usePosX, destY + dest->usePosY, destX + dest->usePosX + width,
                    destY + dest->usePosY + height};
  Direct3DDevice9StretchRect(from, &fromRect, target->Surfaces[0], &toRect, D3DTEXF_NONE);
  return 0;
}

// Reads one pixel of the draw target through a 1 x 1 read lock. Returns -1 when the lock fails,
// else the colour LockedPixelColorHw takes from the locked pixel; the lock is released before
// returning.
int GetPixelColorD3D9(int x, int y) {
  FinishDrawing();
  BASEIMAGE image{};
  const BaseImageRect rect{x, y, x + 1, y + 1};
  if (LockGraphPixelsForRead(&rect, &image, -1, -1, -1, 0, 0) < 0) return -1;
  const int color = LockedPixelColorHw(image);
  UnlockGraphPixels();
  return color;
}

// Locks rect of the draw screen, or of tile 'tile' of a graph, and describes its pixels in image;
// they stay valid until UnlockDrawScreenD3D9. The back buffer is locked in place when
// UseBackBufferLock is set and that lock succeeds. Every other case copies the area into a pooled
// system-memory surface and locks that. Returns 0 or -1.
int LockDrawScreenD3D9(const BaseImageRect* rect, BASEIMAGE* image, GraphRecord* graph, int face, int readOnly,
                       int tile) {
  if (!HasDevice() || !ValidRect(rect) || image == nullptr) return -1;
  FinishDrawing();
  // A lock not ended by its unlock ends here.
  UnlockDrawScreenD3D9();

  IDirect3DSurface9* source = nullptr;
  RECT area{rect->left, rect->top, rect->right, rect->bottom};
  bool direct = false;
  if (graph != nullptr) {
    GraphTextureRecordD3D9* record = GraphTileRecordD3D9(graph, tile);
    if (record == nullptr) return -1;
    // A multisampled graph is read from its multisample surface, so face has no effect for it.
    source = record->MultiSampleSurface != nullptr ? record->MultiSampleSurface : record->Surfaces[ClampFace(face)];
    // The rectangle is the graph's; the surface holds its tile of the image.
    const GraphTextureTile& t = graph->source->tiles[tile];
    // Example: a graph at usePosX 300 on a tile starting at x 256 gives dx 44, so rect.left 0
    // becomes column 44 of the tile's surface.
    const int dx = graph->usePosX - t.x;
    const int dy = graph->usePosY - t.y;
    area = RECT{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy};
  } else {
    source = ScreenSurfaceD3D9();
    direct = D3D9Start.UseBackBufferLock != 0;
  }
  D3DSURFACE_DESC desc{};
  if (source == nullptr || Direct3DSurface9GetDesc(source, &desc) != D3D_OK) return -1;
  const ColorFormat* format = GetD3DFormatColorFormatD3D9(desc.Format);
  // The shifted area must lie inside the surface and the format must be known; otherwise the call
  // fails with nothing locked or allocated.
  if (format == nullptr || area.left < 0 || area.top < 0 || area.right > static_cast<LONG>(desc.Width) ||
      area.bottom > static_cast<LONG>(desc.Height)) {
    return -1;
  }
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;

  D3DLOCKED_RECT locked{};
  // If the in-place lock fails, the copy path below is tried instead.
  if (direct && Direct3DSurface9LockRect(source, &locked, &area, flags) == D3D_OK) {
    DrawScreenLockD3D9.DirectSurface = source;
    FillLockImage(image, format, width, height, locked);
    return 0;
  }

  IDirect3DSurface9* target = nullptr;
  // The temporary render target has exactly the area's size and no multisampling. StretchRect cuts
  // the area out of the source and resolves any multisampling into it, and GetRenderTargetData
  // needs such a target that matches the system-memory surface in size and format.
  if (Direct3DDevice9CreateRenderTarget(static_cast<UINT>(width), static_cast<UINT>(height), desc.Format,
                                        D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) != D3D_OK ||
      target == nullptr) {
    AddLogTextUTF16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
    return -1;
  }
  const int index =
      WaitSysMemSurfaceD3D9(width, height, desc.Format, 0, u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
  // A valid pool index is given back even when it has no surface object, and the temporary target
  // is released before the failure return.
  IDirect3DSurface9* staging = index >= 0 ? SysMemSurfaceObjectD3D9(index) : nullptr;
  if (staging == nullptr) {
    if (index >= 0) ReturnSysMemSurfaceD3D9(index, 0);
    ReleaseAndClear(target);
    return -1;
  }
  // The three steps run in order and stop at the first failure. The staging surface is locked
  // whole, so its first pixel is rect's top-left corner.
  const bool copied = Direct3DDevice9StretchRect(source, &area, target, nullptr, D3DTEXF_NONE) == D3D_OK &&
                      Direct3DDevice9GetRenderTargetData(target, staging) == D3D_OK &&
                      Direct3DSurface9LockRect(staging, &locked, nullptr, flags) == D3D_OK;
  // Once the data is in system memory the temporary target is not needed, so it is released on
  // success and on failure alike.
  ReleaseAndClear(target);
  if (!copied) {
    ReturnSysMemSurfaceD3D9(index, 0);
    return -1;
  }
  // Recorded so that the unlock can end the lock and give the pooled surface back.
  DrawScreenLockD3D9.StagingSurface = staging;
  DrawScreenLockD3D9.StagingIndex = index;
  FillLockImage(image, format, width, height, locked);
  return 0;
}

// Ends the lock that LockDrawScreenD3D9 recorded and clears the record. With no lock held it does
// nothing, so a second call is harmless. Always returns 0.
int UnlockDrawScreenD3D9() {
  DrawScreenLockD3D9Info& lock = DrawScreenLockD3D9;
  if (lock.StagingSurface != nullptr) {
    Direct3DSurface9UnlockRect(lock.StagingSurface);
    ReturnSysMemSurfaceD3D9(lock.StagingIndex, 0);
    lock.StagingSurface = nullptr;
    lock.StagingIndex = -1;
  } else if (lock.DirectSurface != nullptr) {
    Direct3DSurface9UnlockRect(lock.DirectSurface);
    lock.DirectSurface = nullptr;
  }
  return 0;
}

// Returns 1 only when slot 0 holds a graph whose format is a texture with alpha and no other slot
// holds a valid graph; any other case returns 0.
int IsDrawScreenAlphaTextureD3D9() {
  const DrawSettingsInfo& s = DrawSettings;
  for (int slot = 1; slot < RENDER_TARGET_SLOT_COUNT; ++slot) {
    if (s.targetSlots[slot].handle > 0 && IsValidGraphHandle(s.targetSlots[slot].handle)) return 0;
  }
  const int target = s.targetSlots[0].handle;
  GraphRecord* graph = target > 0 ? LookupGraphRecord(target, 1) : nullptr;
  return graph != nullptr && graph->source != nullptr && graph->source->format.alpha && graph->source->format.isTexture
             ? 1
             : 0;
}

// Returns 300, 200 or 0 from the device's shader versions. Their low 16 bits hold the major
// version in the high byte and the minor version in the low byte, so 0x200 is 2.0.
int QueryShaderModelLevelD3D9() {
  if (!HasDevice() || GraphicsSystem.shadersReady == 0) return 0;
  D3DCAPS9 caps{};
  if (Direct3D9GetDeviceCaps(D3D9Interfaces.Adapter, D3DDEVTYPE_HAL, &caps) != D3D_OK) return 0;
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF;
  const DWORD ps = caps.PixelShaderVersion & 0xFFFF;
  // Both below 2.0 gives 0, and both at least 3.0 gives 300. Any other mix, such as vertex 3.0
  // with pixel 2.0 or vertex 1.1 with pixel 2.0, gives 200.
  if (vs < 0x200 && ps < 0x200) return 0;
  if (vs >= 0x300 && ps >= 0x300) return 300;
  return 200;
}

// Presents the screen, creating the sub back buffer first when the picture needs one and none
// exists yet. Returns -1 without a device, 0 while an inactive window shows its picture, and
// PresentScreenD3D9's result otherwise.
int ScreenFlipD3D9() {
  if (!HasDevice()) return -1;
  const MainWindowState& w = MainWindow;
  // An inactive window shows its pause picture instead.
  if (!w.active && w.inactiveGraph != 0) return 0;
  const GraphicsSystemState& g = GraphicsSystem;
  // The present copies from the sub back buffer whenever the picture is
  // placed or cut: in a window, a full screen other than the plain one, a
  // flip source rectangle, or the 320 x 240 emulation.
  if (SubBackBufferD3D9.Surface == nullptr &&
      (IsWindowedMode() || GetEffectiveResolutionMode() != 2 || g.flipSourceRectSet != 0 || g.emulation320x240 != 0)) {
    CreateSubBackBufferD3D9();
  }
  return PresentScreenD3D9();
}

// Creates the sub back buffer in full screen when the resolution mode is not 0 and none exists
// yet. In a window or without a device it does nothing. Always returns 0.
int EnsureSubBackBufferD3D9() {
  if (HasDevice() && !IsWindowedMode() && GetEffectiveResolutionMode() != 0 && SubBackBufferD3D9.Surface == nullptr) {
    CreateSubBackBufferD3D9();
  }
  return 0;
}

// ---- user shaders -----------------------------------------------------------------

namespace {

// Releases the shader's device object. If that object is bound, it is first unbound from the state
// cache, so the cache never points at a released shader; the slot ends null.
void ReleaseShaderObject(ShaderRecord* shader) {
  void*& object = shader->device.slots[0];
  if (object == nullptr) return;
  if (shader->kind == SHADER_KIND_VERTEX) {
    auto* vertex = static_cast<IDirect3DVertexShader9*>(object);
    if (D3D9State.vertexShader == vertex) SetCachedVertexShaderD3D9(nullptr, 0);
    ReleaseAndClear(vertex);
  } else {
    auto* pixel = static_cast<IDirect3DPixelShader9*>(object);
    if (D3D9State.pixelShader == pixel) SetCachedPixelShaderD3D9(nullptr, 0);
    ReleaseAndClear(pixel);
  }
  object = nullptr;
}

}  // namespace

// Builds a vertex or pixel shader from byteCode and replaces the record's object and code copy
// only on success, so a failed call leaves the old shader in place. When freeCode is set, every
// return path through release frees byteCode; the record keeps its own padded copy.
int CreateUserShaderD3D9(ShaderRecord* shader, int kind, const void* byteCode, int size, int freeCode, int async) {
  auto release = [&](int result) {
    if (freeCode && byteCode != nullptr) MD_FREE(const_cast<void*>(byteCode));
    return result;
  };
  if (shader == nullptr) return release(-1);
  if (kind != SHADER_KIND_VERTEX && kind != SHADER_KIND_PIXEL) {
    AddLogTextUTF16(u"対応していないタイプのシェーダーを作成しようとしました\n");
    return release(-1);
  }
  const char16_t* failure =
      kind == SHADER_KIND_VERTEX ? u"頂点シェーダーの作成に失敗しました\n" : u"ピクセルシェーダーの作成に失敗しました\n";
  if (!HasDevice() || byteCode == nullptr || size <= 0) {
    AddLogTextUTF16(failure);
    return release(-1);
  }
  // The device reads the code as whole words and may read a word past a
  // size that is not a multiple of four: it gets the zero-padded copy.
  const std::size_t padded = (static_cast<std::size_t>(size) + 3) / 4 * 4 + 4;
  void* copy = MD_ALLOC_ZEROED(padded);
  if (copy == nullptr) {
    AddLogTextUTF16(u"メモリの確保に失敗しました");
    return release(-1);
  }
  std::memcpy(copy, byteCode, static_cast<std::size_t>(size));
  const auto* words = static_cast<const DWORD*>(copy);
  void* object = nullptr;
  HRESULT made = D3DERR_INVALIDCALL;
  if (kind == SHADER_KIND_VERTEX) {
    IDirect3DVertexShader9* vertex = nullptr;
    made = Direct3DDevice9CreateVertexShaderASync(words, &vertex, async);
    object = vertex;
  } else {
    IDirect3DPixelShader9* pixel = nullptr;
    made = Direct3DDevice9CreatePixelShaderASync(words, &pixel, async);
    object = pixel;
  }
  if (made != D3D_OK || object == nullptr) {
    // An object that comes back with a failure code is released as well, so it is not leaked.
    if (object != nullptr) ComObjectReleaseASync(static_cast<IUnknown*>(object), async);
    MD_FREE(copy);
    AddLogTextUTF16(failure);
    return release(-1);
  }
  // The old object is released only after the new one exists.
  ReleaseShaderObject(shader);
  if (shader->code != nullptr) MD_FREE(shader->code);
  shader->kind = kind;
  shader->code = copy;
  shader->codeSize = size;
  shader->device.slots[0] = object;
  return release(0);
}

// Finds the constant table inside the stored code. On success, count gets the entry count and the
// result points at the first 20-byte entry, 40 bytes in; otherwise count is 0 and the result is
// null.
const void* UserShaderConstantTableD3D9(const ShaderRecord* shader, int* count) {
  constexpr std::uint64_t kHeadBytes = 40;
  constexpr std::uint64_t kEntryBytes = 20;
  if (count != nullptr) *count = 0;
  if (shader == nullptr || shader->code == nullptr || shader->codeSize < static_cast<int>(kHeadBytes)) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(shader->code);
  // The second token a comment (0xFFFE in its low half): the table's header.
  if (bytes[4] != 0xFE || bytes[5] != 0xFF) return nullptr;
  std::uint32_t entries = 0;
  std::memcpy(&entries, bytes + 24, 4);
  // A count from the code is believed only as far as the code reaches.
  if (entries == 0 || kHeadBytes + entries * kEntryBytes > static_cast<std::uint64_t>(shader->codeSize)) return nullptr;
  if (count != nullptr) *count = static_cast<int>(entries);
  return bytes + kHeadBytes;
}

// Releases only the device object; the code copy stays on the record. A null record is accepted
// and gives 0.
int ReleaseUserShaderD3D9(ShaderRecord* shader) {
  if (shader == nullptr) return 0;
  ReleaseShaderObject(shader);
  return 0;
}

// ---- shadow maps --------------------------------------------------------------------

int CreateShadowMapTextureD3D9(ShadowMapRecord* shadowMap, int async) {
  // Creates whichever of the depth surface, the render-target texture and its level-0 surface is
  // still missing, so a repeat call fills only the gaps. A 16-bit map picks one of two table
  // formats by floatFormat, any other depth uses a third, and the chosen indices are stored on the
  // record. Returns -1 at the first failure and keeps any pieces already made.
  if (shadowMap == nullptr || !HasDevice()) return -1;
  const bool sixteen = shadowMap->bitDepth == 16;
  const int formatClass = sixteen ? (shadowMap->floatFormat ? 43 : 42) : 44;
  const int depthIndex = sixteen ? 0 : 2;
  shadowMap->formatIndex = formatClass;
  shadowMap->depthFormatIndex = depthIndex;
  const D3DFORMAT format = TextureFormatTableD3D9.Formats[formatClass];
  if (format == D3DFMT_UNKNOWN) {
    AddLogTextUTF16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  // A size of zero or less becomes 1.
  const UINT width = static_cast<UINT>(std::max(shadowMap->width, 1));
  const UINT height = static_cast<UINT>(std::max(shadowMap->height, 1));

  IDirect3DSurface9*& depth = ShadowObject<IDirect3DSurface9>(shadowMap, SHADOWMAP_OBJECT_DEPTH_D3D9);
  if (depth == nullptr &&
      (Direct3DDevice9CreateDepthStencilSurfaceASync(width, height, TextureFormatTableD3D9.DepthFormats[depthIndex],
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr, async) != D3D_OK ||
       depth == nullptr)) {
    depth = nullptr;
    AddLogTextUTF16(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  IDirect3DTexture9*& texture = ShadowObject<IDirect3DTexture9>(shadowMap, SHADOWMAP_OBJECT_TEXTURE_D3D9);
  IDirect3DSurface9*& surface = ShadowObject<IDirect3DSurface9>(shadowMap, SHADOWMAP_OBJECT_SURFACE_D3D9);
  if (texture == nullptr) {
    if (Direct3DDevice9CreateTextureASync(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                          nullptr, async) != D3D_OK ||
        texture == nullptr) {
      texture = nullptr;
      AddLogTextUTF16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
    // A new texture makes any old level surface stale, because that surface belonged to the
    // previous texture. It is released here so the step below fetches the new one.
    ReleaseAndClear(surface);
  }
  if (surface == nullptr &&
      (Direct3DTexture9GetSurfaceLevelASync(texture, 0, &surface, async) != D3D_OK || surface == nullptr)) {
    surface = nullptr;
    AddLogTextUTF16(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    return -1;
  }
  return 0;
}

// Releases the depth surface, the level surface and then the texture. Each slot ends null, so a
// later CreateShadowMapTextureD3D9 builds all three again.
int ReleaseShadowMapD3D9(ShadowMapRecord* shadowMap) {
  if (shadowMap == nullptr) return 0;
  ReleaseAndClear(ShadowObject<IDirect3DSurface9>(shadowMap, SHADOWMAP_OBJECT_DEPTH_D3D9));
  ReleaseAndClear(ShadowObject<IDirect3DSurface9>(shadowMap, SHADOWMAP_OBJECT_SURFACE_D3D9));
  ReleaseAndClear(ShadowObject<IDirect3DTexture9>(shadowMap, SHADOWMAP_OBJECT_TEXTURE_D3D9));
  return 0;
}

namespace {

constexpr int kVertexFloatKind = 0;
constexpr int kPixelFloatKind = 3;

// Returns the record of the shadow map bound to a shader slot, or null for a handle of zero or
// less or one that does not resolve.
ShadowMapRecord* BoundShadowMap(int slot) {
  const int handle = UserShaders.shadowMaps[slot];
  return handle > 0 ? LookupShadowMapRecord(handle, 0) : nullptr;
}

}  // namespace

// Fills values[5s] onward for each binding slot s and sends the block to the pixel constants from
// register 18; the in-use flag sits at index 15. Returns -1 when the upload fails, else 0.
int UploadShadowMapParamsD3D9() {
  // Per slot five floats: depth adjust, gradation, one entry per light.
  float values[16] = {};
  for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) {
    float* slot = values + s * 5;
    // The light entries default to 1; an unbound slot keeps them and also gets bias 1 and second
    // bias 0.
    slot[2] = slot[3] = slot[4] = 1.0f;
    if (ShadowMapRecord* shadowMap = BoundShadowMap(s)) {
      slot[0] = shadowMap->depthBias;
      slot[1] = shadowMap->secondBias;
      // The first three lights on the device, each off for the maps it
      // casts no shadow into.
      ShadowMapLightEnablesHw(s, slot + 2);
    } else {
      slot[0] = 1.0f;
      slot[1] = 0.0f;
    }
  }
  // The shaders sample shadow maps while the front end uses them, as the
  // stage set-up binds them then.
  values[15] = UserShaders.shadowMapsInUse > 0 ? 1.0f : 0.0f;
  return SetShaderConstantsD3D9(&ShaderConstantsD3D9, kPixelFloatKind, 0, 18, values, 4, 1) < 0 ? -1 : 0;
}

// Uploads each bound map's view-projection matrix to the vertex constants from register 44 + 4s,
// so slot 1 starts at 48. Stops with -1 at the first failed upload.
int UploadShadowMapMatricesD3D9() {
  for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) {
    float registers[16];
    const ShadowMapRecord* shadowMap = BoundShadowMap(s);
    for (int r = 0; r < 4; ++r) {
      for (int i = 0; i < 4; ++i) {
        // Register r takes column r of the matrix, so the upload is the transpose. An unbound slot
        // gets (0, 0, 0, -1) in each of its four registers.
        registers[r * 4 + i] = shadowMap != nullptr ? static_cast<float>(shadowMap->viewProjection.m[i][r])
                                                    : (i == 3 ? -1.0f : 0.0f);
      }
    }
    if (SetShaderConstantsD3D9(&ShaderConstantsD3D9, kVertexFloatKind, 0, 44 + 4 * s, registers, 4, 1) < 0) return -1;
  }
  return 0;
}

// ---- buffers ---------------------------------------------------------------------------

namespace {

// The buffer's kind is read from the type bits of its handle.
bool IsIndexBufferRecord(const BufferObjectRecord* buffer) {
  return ((buffer->header.Handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT) == HANDLETYPE_INDEX_BUFFER;
}

// The byte range of a write, or false for one outside the buffer.
bool WriteRange(const BufferObjectRecord* buffer, int first, int count, UINT* offset, UINT* bytes) {
  // Example: elementSize 12, first 2 and count 3 give end 5, offset 24 and 36 bytes. End is
  // computed in 64 bits, so first + count cannot wrap.
  if (first < 0 || count < 0 || buffer->elementSize <= 0) return false;
  const std::int64_t end = static_cast<std::int64_t>(first) + count;
  if (end > buffer->elementCount) return false;
  *offset = static_cast<UINT>(static_cast<std::int64_t>(first) * buffer->elementSize);
  *bytes = static_cast<UINT>(static_cast<std::int64_t>(count) * buffer->elementSize);
  return true;
}

}  // namespace

// Copies count elements from data into the device buffer, starting at element first. A missing
// buffer or object, or a zero count, returns 0 and does nothing; null data or a range past the
// buffer returns -1.
int WriteVertexBufferD3D9(BufferObjectRecord* buffer, int first, const void* data, int count) {
  if (buffer == nullptr || buffer->device.slots[0] == nullptr || count == 0) return 0;
  UINT offset = 0, bytes = 0;
  if (data == nullptr || !WriteRange(buffer, first, count, &offset, &bytes)) return -1;
  auto* object = static_cast<IDirect3DVertexBuffer9*>(buffer->device.slots[0]);
  void* mapped = nullptr;
  // Only the bytes being written are locked.
  if (Direct3DVertexBuffer9Lock(object, offset, bytes, &mapped, 0) != D3D_OK || mapped == nullptr) {
    AddLogTextUTF16(u"頂点バッファのロックに失敗しました\n");
    return -1;
  }
  std::memcpy(mapped, data, bytes);
  Direct3DVertexBuffer9Unlock(object);
  return 0;
}

// Works like WriteVertexBufferD3D9, on an index buffer's device object.
int WriteIndexBufferD3D9(BufferObjectRecord* buffer, int first, const void* data, int count) {
  if (buffer == nullptr || buffer->device.slots[0] == nullptr || count == 0) return 0;
  UINT offset = 0, bytes = 0;
  if (data == nullptr || !WriteRange(buffer, first, count, &offset, &bytes)) return -1;
  auto* object = static_cast<IDirect3DIndexBuffer9*>(buffer->device.slots[0]);
  void* mapped = nullptr;
  if (Direct3DIndexBuffer9Lock(object, offset, bytes, &mapped, 0) != D3D_OK || mapped == nullptr) {
    AddLogTextUTF16(u"インデックスバッファのロックに失敗しました\n");
    return -1;
  }
  std::memcpy(mapped, data, bytes);
  Direct3DIndexBuffer9Unlock(object);
  return 0;
}

// Releases the device buffer of either kind and nulls the slot. The record's data copy is left as
// it is.
int ReleaseBufferObjectD3D9(BufferObjectRecord* buffer) {
  if (buffer == nullptr || buffer->device.slots[0] == nullptr) return 0;
  // A bound buffer must not outlive its binding in the cache.
  if (IsIndexBufferRecord(buffer)) {
    auto* object = static_cast<IDirect3DIndexBuffer9*>(buffer->device.slots[0]);
    if (D3D9State.indexBufferD3D9 == object) SetCachedIndexBufferD3D9(nullptr);
    ReleaseAndClear(object);
  } else {
    auto* object = static_cast<IDirect3DVertexBuffer9*>(buffer->device.slots[0]);
    if (D3D9State.vertexBufferD3D9 == object) SetCachedVertexBufferD3D9(nullptr, 0);
    ReleaseAndClear(object);
  }
  buffer->device.slots[0] = nullptr;
  return 0;
}

// Creates the device buffer for a vertex or index buffer handle that has none, then sends the
// handle's data copy to it when there is one. An existing object returns 0 at once; bad sizes or a
// failed creation are logged and return -1.
int CreateBufferObjectD3D9(BufferObjectRecord* buffer) {
  if (buffer == nullptr || !HasDevice()) return -1;
  const int type = (buffer->header.Handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT;
  if (type != HANDLETYPE_VERTEX_BUFFER && type != HANDLETYPE_INDEX_BUFFER) return -1;
  if (buffer->device.slots[0] != nullptr) return 0;
  const bool vertex = type == HANDLETYPE_VERTEX_BUFFER;
  const char16_t* failure =
      vertex ? u"頂点バッファの作成に失敗しました\n" : u"インデックスバッファの作成に失敗しました\n";
  // Computed in 64 bits so that a large product is rejected; for example, 100000 elements of 50000
  // bytes make 5e9 bytes, which is over UINT32_MAX.
  const std::int64_t length = static_cast<std::int64_t>(buffer->elementCount) * buffer->elementSize;
  if (buffer->elementCount <= 0 || buffer->elementSize <= 0 || length > static_cast<std::int64_t>(UINT32_MAX)) {
    AddLogTextUTF16(failure);
    return -1;
  }
  const UINT bytes = static_cast<UINT>(length);
  if (vertex) {
    // Type 0 holds the library's 3-D vertex: position, normal, diffuse and
    // specular colours, two coordinate sets.
    constexpr DWORD kVertex3DFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
    // Any other element type is created with no FVF.
    const DWORD fvf = buffer->elementType == 0 ? kVertex3DFvf : 0;
    IDirect3DVertexBuffer9* object = nullptr;
    if (Direct3DDevice9CreateVertexBufferASync(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &object, nullptr, 0) !=
            D3D_OK ||
        object == nullptr) {
      AddLogTextUTF16(failure);
      return -1;
    }
    buffer->device.slots[0] = object;
  } else {
    // Element type 1 gives 32-bit indices; every other type gives 16-bit ones.
    const D3DFORMAT format = buffer->elementType == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    IDirect3DIndexBuffer9* object = nullptr;
    if (Direct3DDevice9CreateIndexBufferASync(bytes, D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT, &object, nullptr,
                                              0) != D3D_OK ||
        object == nullptr) {
      AddLogTextUTF16(failure);
      return -1;
    }
    buffer->device.slots[0] = object;
  }
  // The handle's copy is what the program last wrote; the front end's write
  // sends it on as any write does.
  if (buffer->data == nullptr) return 0;
  const int handle = buffer->header.Handle;
  const int written = vertex ? WriteVertexBufferData(0, buffer->data, buffer->elementCount, handle)
                             : WriteIndexBufferData(0, buffer->data, buffer->elementCount, handle);
  return written < 0 ? -1 : 0;
}

// ---- movie frames ---------------------------------------------------------------------

int CopyMovieFrameToGraphD3D9(const MovieFrameSource* frame, GraphRecord* graph) {
  // Copies a movie frame into level 0 of the graph's tile-0 texture, at the tile's size and from
  // the top-left of both surfaces. Returns -1 only without a device; a missing part or a cube-map
  // graph returns 0 and copies nothing.
  if (!HasDevice()) return -1;
  GraphTextureRecordD3D9* record = GraphTileRecordD3D9(graph, 0);
  // A frame goes into the plain texture of a graph, never into cube faces.
  if (frame == nullptr || frame->Surface == nullptr || record == nullptr || record->Texture == nullptr ||
      graph->source->format.cubeMap) {
    return 0;
  }
  FinishDrawing();
  IDirect3DSurface9* level = nullptr;
  // GetSurfaceLevel returns a counted reference, and the release after the copy gives it back.
  if (Direct3DTexture9GetSurfaceLevel(static_cast<IDirect3DTexture9*>(record->Texture), 0, &level) != D3D_OK ||
      level == nullptr) {
    return 0;
  }
  const GraphTextureTile& tile = graph->source->tiles[0];
  const RECT used{0, 0, tile.width, tile.height};
  Direct3DDevice9StretchRect(frame->Surface, &used, level, &used, D3DTEXF_NONE);
  ReleaseAndClear(level);
  return 0;
}

// ---- installation ----------------------------------------------------------------

namespace {

// The front end's fill entry; it always fills at once, with async 0.
int FillGraphHook(GraphRecord* graph, int red, int green, int blue, int alpha) {
  return FillGraphD3D9(graph, red, green, blue, alpha, 0);
}

// The front end locks to read: the surface index is the cube face.
int LockDrawScreenHook(const BaseImageRect* rect, BASEIMAGE* image, int graphHandle, int surface, int /*mipLevel*/,
                       int /*passA*/, int /*passB*/) {
  // A negative handle means the draw screen; a non-negative handle that resolves to no graph
  // fails.
  GraphRecord* graph = nullptr;
  if (graphHandle >= 0) {
    graph = LookupGraphRecord(graphHandle, 0);
    if (graph == nullptr) return -1;
  }
  // Locks from the front end are always read-only and always of tile 0; the mip level and the two
  // pass arguments are unused.
  const int result = LockDrawScreenD3D9(rect, image, graph, surface, 1, 0);
  if (result < 0) AddLogTextUTF16(u"描画対象バッファのロックに失敗しました\n");
  return result;
}

// The flag is ignored.
int EnsureSubBackBufferHook(int /*flag*/) { return EnsureSubBackBufferD3D9(); }

}  // namespace

// Points the Direct3D 9 hook table at this file's functions, using the adapters above where the
// front end's signature differs. Always returns 0.
int InstallDirect3D9Target() {
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.fillGraph = FillGraphHook;
  b.copyRectToGraph = CopyRectToGraphD3D9;
  b.readPixel = GetPixelColorD3D9;
  b.lockDrawScreen = LockDrawScreenHook;
  b.unlockDrawScreen = UnlockDrawScreenD3D9;
  b.copyMovieFrameToGraph = CopyMovieFrameToGraphD3D9;
  b.clearDrawTarget = ClearDrawScreenD3D9;
  b.queryShaderModelLevel = QueryShaderModelLevelD3D9;
  b.isDrawScreenRenderTexture = IsDrawScreenAlphaTextureD3D9;
  b.ensureSubBackBuffer = EnsureSubBackBufferHook;
  b.createUserShader = CreateUserShaderD3D9;
  b.releaseUserShader = ReleaseUserShaderD3D9;
  // Constant-buffer handles exist only on Direct3D 11: the entry stays empty.
  b.releaseConstantBuffer = nullptr;
  b.writeVertexBuffer = WriteVertexBufferD3D9;
  b.writeIndexBuffer = WriteIndexBufferD3D9;
  b.releaseBufferObject = ReleaseBufferObjectD3D9;
  b.uploadShadowMapParams = UploadShadowMapParamsD3D9;
  b.uploadShadowMapMatrices = UploadShadowMapMatricesD3D9;
  b.releaseShadowMap = ReleaseShadowMapD3D9;
  return 0;
}

}  // namespace MdLib
