/*
 * Turns images into Direct3D 9 textures: it maps the library's format bytes and classes to
 * D3DFORMATs, creates and releases the device textures of graph tiles, uploads image rectangles
 * into them, and recreates all of this after a device change. TransferImageToTextureD3D9 is the
 * entry point. Drawable graphs take the rectangle through offscreen system-memory surfaces and
 * UpdateSurface. Other graphs go tile by tile through TransferToTile into UploadImageLevelD3D9 or
 * UploadImageMipmapsD3D9, whose LevelTarget locks a staging texture, a managed texture or a cached
 * surface. The two system-memory caches are shared state: entries are handed out by index, must be
 * returned after use and are freed once idle, and async callers off the main thread post their
 * cache requests to the main thread. The module also builds the brightness volume texture and
 * fills the back end's hooks.
 */
#include "D3D9/MdGraphicsD3D9Texture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdASyncLoad.h"
#include "MdBaseImageDraw.h"
#include "MdGraphRestore.h"
#include "MdGraphicsHwBrightness.h"
#include "MdGraphicsHwTexture.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"

namespace MdLib {

// The two staging caches: fixed arrays of SYSMEM_CACHE_ENTRY_NUM_D3D9 entries keyed by size and
// format. They are handed out by index through the Get/Return pairs below, and
// RecreateResourcesD3D9 rebuilds the object of each valid entry.
SysMemTextureCacheD3D9Info SysMemTextureCacheD3D9{};
SysMemSurfaceCacheD3D9Info SysMemSurfaceCacheD3D9{};
// Set once per cache by the first failed creation, so the full entry dump reaches the log only
// once.
SysMemCacheDumpStateD3D9 SysMemCacheDumpD3D9{};
// Owned here: CreateBrightnessVolumeTextureD3D9 sets it and ReleaseBrightnessVolumeTextureD3D9
// drops it.
IDirect3DVolumeTexture9* BrightnessVolumeTextureD3D9 = nullptr;

namespace {

// Log texts used on more than one path; kBlockRefusal is written when an upload is refused rather
// than failed, and the refusal still returns 0.
constexpr char16_t kBlockRefusal[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";
constexpr char16_t kLockFailure[] = u"テクスチャのロックに失敗しました\n";
constexpr char16_t kStagingTextureFailure[] = u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n";

bool HasDeviceD3D9() { return IsDirect3DDevice9Created() != 0; }

bool IsDxtFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

// The DXT format of an image block kind 1..5, else D3DFMT_UNKNOWN.
D3DFORMAT DxtFormatOfKind(int kind) {
  switch (kind) {
    case 1: return D3DFMT_DXT1;
    case 2: return D3DFMT_DXT2;
    case 3: return D3DFMT_DXT3;
    case 4: return D3DFMT_DXT4;
    case 5: return D3DFMT_DXT5;
    default: return D3DFMT_UNKNOWN;
  }
}

// A class outside 0..TEXTURE_FORMAT_CLASS_NUM_D3D9-1 gives D3DFMT_UNKNOWN instead of reading past
// the table.
D3DFORMAT FormatOfClass(int formatClass) {
  if (formatClass < 0 || formatClass >= TEXTURE_FORMAT_CLASS_NUM_D3D9) return D3DFMT_UNKNOWN;
  return TextureFormatTableD3D9.Formats[formatClass];
}

// A level count below 1 in the block means a single level.
int MipLevelsOf(const GraphSourceBlock* block) { return block->mipCount < 1 ? 1 : block->mipCount; }
int FacesOf(const GraphSourceBlock* block) { return block->format.cubeMap ? 6 : 1; }

// Nulls the caller's pointer as well, so a second call on the same holder does nothing.
void ReleaseSurface(IDirect3DSurface9*& surface) {
  if (surface != nullptr) surface->Release();
  surface = nullptr;
}

// Lock and unlock of one level of one face of a plain or cube texture.
HRESULT LockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, D3DLOCKED_RECT* locked,
                  const RECT* rect, DWORD flags, int async) {
  // The cube flag decides which interface the base pointer is cast to, so it must match the
  // texture the record actually holds.
  if (cube) {
    return Direct3DCubeTexture9LockRectASync(static_cast<IDirect3DCubeTexture9*>(texture),
                                             static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level), locked,
                                             rect, flags, async);
  }
  return Direct3DTexture9LockRectASync(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level), locked,
                                       rect, flags, async);
}

HRESULT UnlockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int async) {
  if (cube) {
    return Direct3DCubeTexture9UnlockRectASync(static_cast<IDirect3DCubeTexture9*>(texture),
                                               static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level), async);
  }
  return Direct3DTexture9UnlockRectASync(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level), async);
}

// A new reference to one level of one face.
HRESULT LevelSurface(IDirect3DBaseTexture9* texture, bool cube, int face, int level, IDirect3DSurface9** surface,
                     int async) {
  if (cube) {
    return Direct3DCubeTexture9GetCubeMapSurfaceASync(static_cast<IDirect3DCubeTexture9*>(texture),
                                                      static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level),
                                                      surface, async);
  }
  return Direct3DTexture9GetSurfaceLevelASync(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level),
                                              surface, async);
}

}  // namespace

// ---- formats ----------------------------------------------------------------------

D3DFORMAT ExplicitTextureFormatD3D9(int explicitByte) {
  // Explicit bytes 1..22 index this table one-based: byte 2 gives D3DFMT_A8R8G8B8 and byte 22
  // gives D3DFMT_A32B32G32R32F. Byte 0 and anything above 22 give D3DFMT_UNKNOWN.
  static const D3DFORMAT kFormats[22] = {
      D3DFMT_R8G8B8,        D3DFMT_A8R8G8B8,    D3DFMT_X8R8G8B8,      D3DFMT_R5G6B5,       D3DFMT_X1R5G5B5,
      D3DFMT_A1R5G5B5,      D3DFMT_A4R4G4B4,    D3DFMT_R3G3B2,        D3DFMT_A8R3G3B2,     D3DFMT_X4R4G4B4,
      D3DFMT_A2B10G10R10,   D3DFMT_G16R16,      D3DFMT_A8B8G8R8,      D3DFMT_X8B8G8R8,     D3DFMT_A2R10G10B10,
      D3DFMT_A16B16G16R16,  D3DFMT_R16F,        D3DFMT_G16R16F,       D3DFMT_A16B16G16R16F, D3DFMT_R32F,
      D3DFMT_G32R32F,       D3DFMT_A32B32G32R32F};
  if (explicitByte < 1 || explicitByte > 22) return D3DFMT_UNKNOWN;
  return kFormats[explicitByte - 1];
}

D3DFORMAT GraphTextureFormatD3D9(const GraphSourceBlock* block) {
  if (block == nullptr) return D3DFMT_UNKNOWN;
  // An explicit format byte wins over the format class; the class table is asked only when the
  // byte gives D3DFMT_UNKNOWN.
  const D3DFORMAT explicitFormat = ExplicitTextureFormatD3D9(ExplicitFormatByteD3D9(block));
  return explicitFormat != D3DFMT_UNKNOWN ? explicitFormat : FormatOfClass(block->formatCode);
}

const ColorFormat* GetD3DFormatColorFormatD3D9(D3DFORMAT format) {
  // Packed formats describe their channels by masks (red, green, blue, alpha after the bit count).
  // For the other formats the masks are zero and the trailing numbers carry the layout. Formats
  // missing from this list, the DXT ones among them, give null, and the upload paths check for
  // that null before converting pixels.
  static const DeviceColorLayout<D3DFORMAT> kEntries[] = {
      {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
      {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
      {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
      {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
      {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
      {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
      {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
      {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
      {D3DFMT_G16R16, 32, 0, 0, 0, 0, 2, 16, 0},
      {D3DFMT_A16B16G16R16, 64, 0, 0, 0, 0, 4, 16, 0},
      {D3DFMT_L8, 8, 0, 0, 0, 0, 1, 8, 0},
      {D3DFMT_A8L8, 16, 0, 0, 0, 0, 2, 8, 0},
      {D3DFMT_V8U8, 16, 0, 0, 0, 0, 2, 8, 0},
      {D3DFMT_L16, 16, 0, 0, 0, 0, 1, 16, 0},
      {D3DFMT_R16F, 16, 0, 0, 0, 0, 1, 16, 1},
      {D3DFMT_G16R16F, 32, 0, 0, 0, 0, 2, 16, 1},
      {D3DFMT_A16B16G16R16F, 64, 0, 0, 0, 0, 4, 16, 1},
      {D3DFMT_R32F, 32, 0, 0, 0, 0, 1, 32, 1},
      {D3DFMT_G32R32F, 64, 0, 0, 0, 0, 2, 32, 1},
      {D3DFMT_A32B32G32R32F, 128, 0, 0, 0, 0, 4, 32, 1},
  };
  // A function-local static, built on the first call; later calls only search it.
  static const DeviceColorFormats formats(kEntries);
  return formats.Find(format);
}

// ---- graph textures ---------------------------------------------------------------

namespace {

// Makes what the tile lacks. For a drawable plain texture that means the multisample and depth
// surfaces; then the texture, and its level-0 surface for each face. Objects that already exist
// are kept, except the depth surface, which is remade on each call. On a failure it returns -1 and
// leaves what was made in the record for ReleaseGraphTexturesD3D9.
int CreateTileObjects(GraphSourceBlock* block, GraphTextureTile& tile, D3DFORMAT format, int async) {
  GraphTextureRecordD3D9& t = *GraphTextureOfTileD3D9(&tile);
  const bool cube = block->format.cubeMap != 0;
  const bool drawable = block->format.drawable != 0;
  const UINT levels = static_cast<UINT>(MipLevelsOf(block));
  const UINT width = static_cast<UINT>(tile.textureWidth);
  const UINT height = static_cast<UINT>(tile.textureHeight);
  // The managed pool does not exist beside an Ex device.
  if (D3D9Interfaces.DeviceEx != nullptr) block->format.textureManaged = 0;

  // Cube textures and non-drawable textures get no multisample or depth surface of their own; the
  // else branch drops any depth surface left from before.
  if (drawable && !cube) {
    D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
    DWORD quality = 0;
    // An msCount of 0 means no multisampling. Otherwise the requested count and quality are
    // fitted, and the samples value left after the fit decides whether a multisample surface is
    // made.
    if (block->format.msCount != 0) {
      samples = static_cast<D3DMULTISAMPLE_TYPE>(block->format.msCount);
      quality = block->format.msQuality;
      // Fitted to the format the samples are kept in.
      FitMultiSampleSettingsD3D9ASync(format, &samples, &quality, 0, async);
    }
    if (samples != D3DMULTISAMPLE_NONE && t.MultiSampleSurface == nullptr) {
      if (Direct3DDevice9CreateRenderTargetASync(width, height, format, samples, quality, FALSE,
                                                 &t.MultiSampleSurface, nullptr, async) != D3D_OK) {
        t.MultiSampleSurface = nullptr;
        AddLogTextUTF16(u"書き込み専用サーフェスの作成に失敗しました\n");
        return -1;
      }
    }
    ReleaseSurface(t.DepthSurface);
    // A multisampled target needs depth of its own sample count; the front
    // end's switch turns that round, giving it to the targets without.
    const bool multisampled = samples != D3DMULTISAMPLE_NONE;
    // Worked cases: with the switch at 0, a plain target gets depth only when depthBuffer is set,
    // and a multisampled target gets it in either case. With the switch at 1 it is the other way
    // round. A depthBits value outside 0..2 picks entry 0 of DepthFormats.
    if (block->depthBuffer != 0 || multisampled != (GraphicsSystem.depthWithoutMultiSample != 0)) {
      const int index = block->depthBits < 0 || block->depthBits > 2 ? 0 : block->depthBits;
      if (Direct3DDevice9CreateDepthStencilSurfaceASync(width, height, TextureFormatTableD3D9.DepthFormats[index],
                                                        samples, quality, FALSE, &t.DepthSurface, nullptr,
                                                        async) != D3D_OK) {
        t.DepthSurface = nullptr;
        AddLogTextUTF16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
        return -1;
      }
    }
  } else {
    ReleaseSurface(t.DepthSurface);
  }

  const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
  // textureManaged has already been cleared for an Ex device, so such a device gets the default
  // pool; drawable textures also take the default pool.
  const D3DPOOL pool = block->format.textureManaged != 0 && !drawable ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
  // Made only when missing, so a call after a partial failure picks up where the earlier one
  // stopped.
  if (t.Texture == nullptr) {
    if (cube) {
      IDirect3DCubeTexture9* texture = nullptr;
      if (Direct3DDevice9CreateCubeTextureASync(width, levels, usage, format, pool, &texture, nullptr, async) !=
              D3D_OK ||
          texture == nullptr) {
        AddLogTextUTF16(u"キューブマップテクスチャの作成に失敗しました\n");
        return -1;
      }
      t.Texture = texture;
    } else {
      IDirect3DTexture9* texture = nullptr;
      if (Direct3DDevice9CreateTextureASync(width, height, levels, usage, format, pool, &texture, nullptr, async) !=
              D3D_OK ||
          texture == nullptr) {
        AddLogTextUTF16(u"テクスチャの作成に失敗しました\n");
        return -1;
      }
      t.Texture = texture;
    }
  }
  const int faces = cube ? 6 : 1;
  for (int face = 0; face < faces; ++face) {
    // Surfaces already fetched are kept. Each fetched surface holds its own reference, which
    // ReleaseGraphTexturesD3D9 releases.
    if (t.Surfaces[face] != nullptr) continue;
    if (LevelSurface(t.Texture, cube, face, 0, &t.Surfaces[face], async) != D3D_OK) {
      t.Surfaces[face] = nullptr;
      AddLogTextUTF16(cube ? u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n"
                           : u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
  }
  // A new drawable tile starts as colour 0 on each face and on its multisample surface.
  if (drawable) {
    for (IDirect3DSurface9* surface : t.Surfaces) {
      if (surface != nullptr) Direct3DDevice9ColorFillASync(surface, nullptr, 0, async);
    }
    if (t.MultiSampleSurface != nullptr) Direct3DDevice9ColorFillASync(t.MultiSampleSurface, nullptr, 0, async);
  }
  return 0;
}

}  // namespace

// Returns -1 without a device, even for a null block. A block that is not a texture gives 0 and
// nothing is made. The first tile that fails stops the walk with -1, and later tiles stay as they
// were.
int CreateGraphTexturesD3D9(GraphSourceBlock* block, int async) {
  if (!HasDeviceD3D9()) return -1;
  if (block == nullptr || block->format.isTexture == 0) return 0;
  const D3DFORMAT format = GraphTextureFormatD3D9(block);
  if (format == D3DFMT_UNKNOWN || block->tiles == nullptr) {
    AddLogTextUTF16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  for (int i = 0; i < block->tileCount; ++i) {
    if (CreateTileObjects(block, block->tiles[i], format, async) != 0) return -1;
  }
  return 0;
}

// Drops all of each tile's objects and nulls the holders, so a repeated call, or a later
// CreateGraphTexturesD3D9, starts from empty. Returns 0.
int ReleaseGraphTexturesD3D9(GraphSourceBlock* block) {
  if (block == nullptr || block->format.isTexture == 0 || block->tiles == nullptr) return 0;
  for (int i = 0; i < block->tileCount; ++i) {
    GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(&block->tiles[i]);
    if (t == nullptr) continue;
    for (IDirect3DSurface9*& surface : t->Surfaces) ReleaseSurface(surface);
    ReleaseSurface(t->MultiSampleSurface);
    ReleaseSurface(t->DepthSurface);
    if (t->Texture != nullptr) t->Texture->Release();
    t->Texture = nullptr;
  }
  return 0;
}

// Writes 1 for a mismatch and 0 for a match. For a graph that is not a texture, kinds 1..7 count
// as mismatches. For a texture, a kind in 1..5 mismatches unless the graph's format is that kind's
// DXT format, and any other kind gives 0. alphaMismatch is left alone when alphaKind is negative.
// Returns 0.
int CheckCompressedFormatMismatchD3D9(GraphSourceBlock* block, int kind, int* mismatch, int alphaKind,
                                      int* alphaMismatch) {
  auto decide = [&](int k) -> int {
    if (block == nullptr || block->format.isTexture == 0) return k >= 1 && k <= 7 ? 1 : 0;
    const D3DFORMAT wanted = DxtFormatOfKind(k);
    if (wanted == D3DFMT_UNKNOWN) return 0;
    return GraphTextureFormatD3D9(block) == wanted ? 0 : 1;
  };
  if (mismatch != nullptr) *mismatch = decide(kind);
  if (alphaMismatch != nullptr && alphaKind >= 0) *alphaMismatch = decide(alphaKind);
  return 0;
}

// ---- system-memory staging ----------------------------------------------------------

namespace {

// A cache operation posted from a loading worker to the main thread.
struct CacheRequest {
  // Head must stay the first member: RunCacheRequest casts the posted head pointer back to the
  // whole request.
  MainThreadRequest Head;
  int Kind;  // 0 get texture, 1 get surface, 2 return texture, 3 return surface
  int Cube, Width, Height, MipLevels, Index;
  D3DFORMAT Format;
};

// Runs on the main thread and calls with async 0, so each call does its work there instead of
// posting again.
int RunCacheRequest(MainThreadRequest* head) {
  auto* r = reinterpret_cast<CacheRequest*>(head);
  switch (r->Kind) {
    case 0: return GetSysMemTextureD3D9(r->Cube, r->Width, r->Height, r->MipLevels, r->Format, 0);
    case 1: return GetSysMemSurfaceD3D9(r->Width, r->Height, r->Format, 0);
    case 2: return ReturnSysMemTextureD3D9(r->Index, 0);
    default: return ReturnSysMemSurfaceD3D9(r->Index, 0);
  }
}

// Posting happens only for an async call made off the main thread; the main thread and synchronous
// callers do the work directly.
bool PostToMainThread(int async) { return async != 0 && !IsMainThread(); }

// Sets the runner into the head and returns whatever RequestMainThreadCall returns for it, which
// callers treat as the entry index or -1.
int Post(CacheRequest request) {
  request.Head = MainThreadRequest{RunCacheRequest, 0, 0};
  return RequestMainThreadCall(&request.Head);
}

// The surface overload ignores the cube flag and level count, so the GetEntry template calls
// SameKey the same way for both caches.
bool SameKey(const SysMemTextureEntryD3D9& e, int cube, int width, int height, int levels, D3DFORMAT format) {
  return e.Cube == cube && e.Width == width && e.Height == height && e.MipLevels == levels && e.Format == format;
}
bool SameKey(const SysMemSurfaceEntryD3D9& e, int, int width, int height, int, D3DFORMAT format) {
  return e.Width == width && e.Height == height && e.Format == format;
}

void ReleaseEntryObject(SysMemTextureEntryD3D9& e) {
  if (e.Object != nullptr) e.Object->Release();
  e.Object = nullptr;
}
void ReleaseEntryObject(SysMemSurfaceEntryD3D9& e) { ReleaseSurface(e.Object); }

// The request walk both caches share.
template <typename Cache, typename Create>
int GetEntry(Cache& cache, int cube, int width, int height, int levels, D3DFORMAT format, Create create,
             int (*releaseIdle)(int)) {
  // Hands out an index. It first looks for a valid idle entry with the same key and raises its use
  // count. Failing that, it makes a new entry in the first free slot seen, or just past the last
  // valid entry. It gives -1 once SYSMEM_CACHE_SAME_KEY_MAX_D3D9 entries of the key are busy,
  // which sends WaitForEntry callers into retrying.
  int freeSlot = -1;
  int lastValid = -1;
  int sameInUse = 0;
  // The walk stops after seeing ValidCount valid entries. With valid entries in slots 0, 1 and 2
  // and a ValidCount of 3, it stops after slot 2 without a free slot, and the new entry goes to
  // slot 3.
  for (int i = 0, seen = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9 && seen < cache.ValidCount; ++i) {
    auto& e = cache.Entries[i];
    if (!e.Valid) {
      if (freeSlot < 0) freeSlot = i;
      continue;
    }
    ++seen;
    lastValid = i;
    if (!SameKey(e, cube, width, height, levels, format)) continue;
    if (!e.InUse) {
      ++e.UseCount;
      e.InUse = 1;
      return i;
    }
    if (++sameInUse >= SYSMEM_CACHE_SAME_KEY_MAX_D3D9) return -1;
  }
  int slot = freeSlot >= 0 ? freeSlot : lastValid + 1;
  // A full cache evicts the idle entry with the lowest use count; on a tie the later slot goes.
  // When every entry is busy the request fails with -1.
  if (cache.ValidCount >= SYSMEM_CACHE_ENTRY_NUM_D3D9) {
    int victim = -1;
    for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
      const auto& e = cache.Entries[i];
      if (e.Valid && !e.InUse && (victim < 0 || e.UseCount <= cache.Entries[victim].UseCount)) victim = i;
    }
    if (victim < 0) return -1;
    ReleaseEntryObject(cache.Entries[victim]);
    cache.Entries[victim] = {};
    --cache.ValidCount;
    slot = victim;
  }
  if (slot < 0 || slot >= SYSMEM_CACHE_ENTRY_NUM_D3D9) return -1;
  auto& e = cache.Entries[slot];
  // The entry is cleared even when it is the evicted victim, and only the key and a use count of 1
  // are set before the object is made. The size casts hold because the public callers refuse sizes
  // above 0x7FFF.
  e = {};
  e.Width = static_cast<std::int16_t>(width);
  e.Height = static_cast<std::int16_t>(height);
  e.Format = format;
  e.UseCount = 1;
  if constexpr (std::is_same_v<Cache, SysMemTextureCacheD3D9Info>) {
    e.Cube = static_cast<std::uint8_t>(cube);
    e.MipLevels = static_cast<std::uint8_t>(levels);
  }
  // A failed creation releases every idle entry of this cache and tries once more. The new slot is
  // not valid yet, so that release skips it. A second failure clears the slot and leaves it
  // invalid.
  if (create(slot) != 0) {
    releaseIdle(1);
    if (create(slot) != 0) {
      e = {};
      return -1;
    }
  }
  e.Valid = 1;
  e.InUse = 1;
  ++cache.ValidCount;
  return slot;
}

// Marks the entry idle and stamps the time from which the idle release measures. An index out of
// range, or an entry that is not in use, is ignored. Returns 0.
template <typename Cache>
int ReturnEntry(Cache& cache, int index) {
  if (index < 0 || index >= SYSMEM_CACHE_ENTRY_NUM_D3D9) return 0;
  auto& e = cache.Entries[index];
  if (e.Valid && e.InUse) {
    e.InUse = 0;
    e.TimeStamp = static_cast<std::uint32_t>(GetMillisecondCount());
  }
  return 0;
}

template <typename Cache, typename Pick>
int ReleaseEntries(Cache& cache, Pick pick) {
  for (auto& e : cache.Entries) {
    if (!e.Valid || !pick(e)) continue;
    ReleaseEntryObject(e);
    e.Valid = 0;
    e.InUse = 0;
    e.UseCount = 0;
    --cache.ValidCount;
  }
  return 0;
}

// Milliseconds since a stamp of the library's clock, which wraps at 2^31.
std::uint32_t Since(std::uint32_t stamp) {
  // Worked example: a stamp of 0x7FFFFFF0 and a clock of 0x10 give 0x80000020, which masks to
  // 0x20, so 32 ms have passed.
  return (static_cast<std::uint32_t>(GetMillisecondCount()) - stamp) & 0x7FFFFFFFu;
}

// Asks again every millisecond until the cache gives an entry, the program
// ends, or the wait is over.
template <typename Ask>
int WaitForEntry(Ask ask, int async, const char16_t* failure) {
  // Only a caller that does the work itself pumps window messages, and a negative pump result ends
  // the wait with -1 without logging. Once SYSMEM_CACHE_WAIT_MS_D3D9 has passed, the wait logs
  // `failure` and gives -1. An async call from a worker only sleeps 1 ms between tries.
  int index = ask();
  if (index >= 0) return index;
  const std::uint32_t start = static_cast<std::uint32_t>(GetMillisecondCount());
  for (;;) {
    if (!PostToMainThread(async) && PumpWindowMessagesCore() < 0) return -1;
    if (Since(start) >= static_cast<std::uint32_t>(SYSMEM_CACHE_WAIT_MS_D3D9)) {
      AddLogTextUTF16(failure);
      return -1;
    }
    MakeWinApiTablePresent();
    if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(1);
    index = ask();
    if (index >= 0) return index;
  }
}

// Logs the HRESULT, the size and the format, together with the library's memory block count and
// its total size in bytes and in KB.
void LogCreationFailure(const char16_t* text, HRESULT error, int width, int height, D3DFORMAT format) {
  const std::uint32_t total = GetMemoryBlockTotalSize();
  AddLogFormatUTF16(text, static_cast<unsigned>(error), width, height, static_cast<int>(format), GetMemoryBlockCount(),
                    static_cast<int>(total), static_cast<int>(total / 1024));
}

}  // namespace

// An async call off the main thread posts the request and returns the main thread's answer.
// Otherwise sizes must be 1..0x7FFF and levels 0..255, because the entry stores them in 16 and 8
// bits. The cube flag is folded to 0 or 1, so any nonzero value shares one key. Returns the entry
// index, or -1 when no entry can be had now.
int GetSysMemTextureD3D9(int cube, int width, int height, int mipLevels, D3DFORMAT format, int async) {
  if (PostToMainThread(async)) {
    CacheRequest r{};
    r.Kind = 0;
    r.Cube = cube;
    r.Width = width;
    r.Height = height;
    r.MipLevels = mipLevels;
    r.Format = format;
    return Post(r);
  }
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || mipLevels < 0 || mipLevels > 255) return -1;
  return GetEntry(SysMemTextureCacheD3D9, cube != 0 ? 1 : 0, width, height, mipLevels, format, CreateSysMemTextureD3D9,
                  ReleaseSysMemTexturesD3D9);
}

// Works like GetSysMemTextureD3D9 but for plain surfaces, keyed by size and format only.
int GetSysMemSurfaceD3D9(int width, int height, D3DFORMAT format, int async) {
  if (PostToMainThread(async)) {
    CacheRequest r{};
    r.Kind = 1;
    r.Width = width;
    r.Height = height;
    r.Format = format;
    return Post(r);
  }
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return -1;
  return GetEntry(SysMemSurfaceCacheD3D9, 0, width, height, 0, format, CreateSysMemSurfaceD3D9,
                  ReleaseSysMemSurfacesD3D9);
}

// The staging texture that matches a tile: its texture size, the block's level count and the
// graph's format.
int GetSysMemTextureForTileD3D9(const GraphSourceBlock* block, const GraphTextureTile* tile, int async) {
  if (block == nullptr || tile == nullptr) return -1;
  return GetSysMemTextureD3D9(block->format.cubeMap, tile->textureWidth, tile->textureHeight, MipLevelsOf(block),
                              GraphTextureFormatD3D9(block), async);
}

// The Wait forms retry once a millisecond until an entry is free; WaitForEntry decides when they
// give up.
int WaitSysMemTextureD3D9(int cube, int width, int height, int mipLevels, D3DFORMAT format, int async,
                          const char16_t* failure) {
  return WaitForEntry([&] { return GetSysMemTextureD3D9(cube, width, height, mipLevels, format, async); }, async,
                      failure);
}

int WaitSysMemSurfaceD3D9(int width, int height, D3DFORMAT format, int async, const char16_t* failure) {
  return WaitForEntry([&] { return GetSysMemSurfaceD3D9(width, height, format, async); }, async, failure);
}

// Posted to the main thread like the request when the call is async and off that thread; otherwise
// it marks the entry idle at once.
int ReturnSysMemTextureD3D9(int index, int async) {
  if (PostToMainThread(async)) {
    CacheRequest r{};
    r.Kind = 2;
    r.Index = index;
    return Post(r);
  }
  return ReturnEntry(SysMemTextureCacheD3D9, index);
}

int ReturnSysMemSurfaceD3D9(int index, int async) {
  if (PostToMainThread(async)) {
    CacheRequest r{};
    r.Kind = 3;
    r.Index = index;
    return Post(r);
  }
  return ReturnEntry(SysMemSurfaceCacheD3D9, index);
}

// Null for an index out of range or a slot that is not valid. The cache still holds the object and
// releases it itself, so a caller must not release it.
IDirect3DBaseTexture9* SysMemTextureObjectD3D9(int index) {
  if (index < 0 || index >= SYSMEM_CACHE_ENTRY_NUM_D3D9) return nullptr;
  const SysMemTextureEntryD3D9& e = SysMemTextureCacheD3D9.Entries[index];
  return e.Valid ? e.Object : nullptr;
}

IDirect3DSurface9* SysMemSurfaceObjectD3D9(int index) {
  if (index < 0 || index >= SYSMEM_CACHE_ENTRY_NUM_D3D9) return nullptr;
  const SysMemSurfaceEntryD3D9& e = SysMemSurfaceCacheD3D9.Entries[index];
  return e.Valid ? e.Object : nullptr;
}

// idleOnly 0 drops every entry, busy ones included; 1 drops only the entries not in use, which is
// what GetEntry does before its second try.
int ReleaseSysMemTexturesD3D9(int idleOnly) {
  return ReleaseEntries(SysMemTextureCacheD3D9, [&](const SysMemTextureEntryD3D9& e) { return !idleOnly || !e.InUse; });
}

int ReleaseSysMemSurfacesD3D9(int idleOnly) {
  return ReleaseEntries(SysMemSurfaceCacheD3D9, [&](const SysMemSurfaceEntryD3D9& e) { return !idleOnly || !e.InUse; });
}

// Main thread only, -1 elsewhere. Drops idle entries that were returned at least
// SYSMEM_CACHE_IDLE_MS_D3D9 ago; the early return skips the walk for an empty cache.
int ReleaseIdleSysMemTexturesD3D9() {
  if (!IsMainThread()) return -1;
  if (SysMemTextureCacheD3D9.ValidCount == 0) return 0;
  return ReleaseEntries(SysMemTextureCacheD3D9, [](const SysMemTextureEntryD3D9& e) {
    return !e.InUse && Since(e.TimeStamp) >= static_cast<std::uint32_t>(SYSMEM_CACHE_IDLE_MS_D3D9);
  });
}

int ReleaseIdleSysMemSurfacesD3D9() {
  if (!IsMainThread()) return -1;
  if (SysMemSurfaceCacheD3D9.ValidCount == 0) return 0;
  return ReleaseEntries(SysMemSurfaceCacheD3D9, [](const SysMemSurfaceEntryD3D9& e) {
    return !e.InUse && Since(e.TimeStamp) >= static_cast<std::uint32_t>(SYSMEM_CACHE_IDLE_MS_D3D9);
  });
}

// Installed as the back end's releaseSysMemCaches hook; entries still in use are dropped too.
int ReleaseSysMemCachesD3D9() {
  ReleaseSysMemTexturesD3D9(0);
  ReleaseSysMemSurfacesD3D9(0);
  return 0;
}

// Makes the device object for the key already stored in entry `index`, dropping any old object
// first, so RecreateResourcesD3D9 can call it on live entries. The texture is dynamic, in the
// system-memory pool. A failure logs the key with the memory totals, and the first failure also
// dumps each valid entry.
int CreateSysMemTextureD3D9(int index) {
  if (index < 0 || index >= SYSMEM_CACHE_ENTRY_NUM_D3D9 || !HasDeviceD3D9()) return -1;
  SysMemTextureEntryD3D9& e = SysMemTextureCacheD3D9.Entries[index];
  ReleaseEntryObject(e);
  const UINT width = static_cast<UINT>(e.Width), height = static_cast<UINT>(e.Height);
  HRESULT made = D3D_OK;
  if (e.Cube) {
    IDirect3DCubeTexture9* texture = nullptr;
    made = Direct3DDevice9CreateCubeTexture(width, e.MipLevels, D3DUSAGE_DYNAMIC, e.Format, D3DPOOL_SYSTEMMEM,
                                            &texture, nullptr);
    if (made == D3D_OK && texture != nullptr) {
      e.Object = texture;
      return 0;
    }
    LogCreationFailure(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                       u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                       made, e.Width, e.Height, e.Format);
    return -1;
  }
  IDirect3DTexture9* texture = nullptr;
  made = Direct3DDevice9CreateTexture(width, height, e.MipLevels, D3DUSAGE_DYNAMIC, e.Format, D3DPOOL_SYSTEMMEM,
                                      &texture, nullptr);
  if (made == D3D_OK && texture != nullptr) {
    e.Object = texture;
    return 0;
  }
  const char16_t* line = u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                         u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
  LogCreationFailure(line, made, e.Width, e.Height, e.Format);
  if (!SysMemCacheDumpD3D9.TexturesDumped) {
    SysMemCacheDumpD3D9.TexturesDumped = 1;
    LogCreationFailure(line, made, e.Width, e.Height, e.Format);
    const SysMemTextureCacheD3D9Info& c = SysMemTextureCacheD3D9;
    AddLogFormatUTF16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", c.ValidCount);
    for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
      const SysMemTextureEntryD3D9& v = c.Entries[i];
      if (!v.Valid) continue;
      AddLogFormatUTF16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                        v.InUse, static_cast<int>(v.UseCount), v.Cube, v.Width, v.Height, v.MipLevels,
                        static_cast<int>(v.Format));
    }
  }
  return -1;
}

// Works like CreateSysMemTextureD3D9 but for an offscreen plain surface; the first failure dumps
// the surface cache once.
int CreateSysMemSurfaceD3D9(int index) {
  if (index < 0 || index >= SYSMEM_CACHE_ENTRY_NUM_D3D9 || !HasDeviceD3D9()) return -1;
  SysMemSurfaceEntryD3D9& e = SysMemSurfaceCacheD3D9.Entries[index];
  ReleaseEntryObject(e);
  const HRESULT made = Direct3DDevice9CreateOffscreenPlainSurface(static_cast<UINT>(e.Width), static_cast<UINT>(e.Height),
                                                                  e.Format, D3DPOOL_SYSTEMMEM, &e.Object, nullptr);
  if (made == D3D_OK && e.Object != nullptr) return 0;
  e.Object = nullptr;
  LogCreationFailure(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                     u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                     made, e.Width, e.Height, e.Format);
  if (!SysMemCacheDumpD3D9.SurfacesDumped) {
    SysMemCacheDumpD3D9.SurfacesDumped = 1;
    LogCreationFailure(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                       u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                       made, e.Width, e.Height, e.Format);
    const SysMemSurfaceCacheD3D9Info& c = SysMemSurfaceCacheD3D9;
    AddLogFormatUTF16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", c.ValidCount);
    for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
      const SysMemSurfaceEntryD3D9& v = c.Entries[i];
      if (!v.Valid) continue;
      AddLogFormatUTF16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, v.InUse,
                        static_cast<int>(v.UseCount), v.Width, v.Height, static_cast<int>(v.Format));
    }
  }
  return -1;
}

// ---- uploads ---------------------------------------------------------------------------

namespace {

// Bytes of one face of a plain image, or of a block image's top level.
std::size_t FaceBytes(const BASEIMAGE* image) {
  // Block images count colorBits per pixel over width x height; plain images count pitch x height.
  // A 64 x 64 block image with a colorBits of 8 is 4096 bytes. A null image gives 0.
  if (image == nullptr) return 0;
  if (image->format.kind != 0) {
    return static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) *
           image->format.colorBits / 8;
  }
  return static_cast<std::size_t>(image->pitch) * static_cast<std::size_t>(image->height);
}

// Bytes of one face with every level the image holds.
std::size_t FaceStride(const BASEIMAGE* image) {
  if (image == nullptr) return 0;
  // Only an image with more than one level asks GetBaseImageDataSize, and a non-positive answer
  // falls back to the top level alone.
  if (image->mipCount <= 1) return FaceBytes(image);
  const std::int64_t bytes = GetBaseImageDataSize(image);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : FaceBytes(image);
}

const std::uint8_t* FacePixels(const BASEIMAGE* image, int face) {
  if (image == nullptr || image->pixels == nullptr) return nullptr;
  // Faces lie one after another, each FaceStride bytes long, so face 2 starts 2 x FaceStride bytes
  // into the pixels.
  return static_cast<const std::uint8_t*>(image->pixels) + FaceStride(image) * static_cast<std::size_t>(face);
}

// Converts imageRect of one face of the image (and alpha image) to the top
// left of dest.
int ConvertFace(std::uint8_t* dest, int destPitch, const ColorFormat* destFormat, const TileUploadD3D9& u, int face,
                const BaseImageRect& imageRect) {
  const BASEIMAGE* image = u.Image;
  const BASEIMAGE* alpha = u.AlphaImage;
  // The alpha image's face is used only when it has pixels. transColor's low 24 bits are the key
  // colour, and a negative result from the converter becomes -1.
  const std::uint8_t* alphaPixels = FacePixels(alpha, face);
  // Without an alpha image of its own, a key-coloured pixel becomes the
  // transparent one where the texture has alpha to hold it.
  const int useKey = u.AlphaOption != 0 && destFormat->alphaWidth != 0 && alphaPixels == nullptr ? 1 : 0;
  return ConvertPixelFormatBlt(dest, destPitch, destFormat, FacePixels(image, face), image->pitch, &image->format,
                               alphaPixels, alphaPixels != nullptr ? alpha->pitch : 0,
                               alphaPixels != nullptr ? &alpha->format : nullptr, 0, 0, &imageRect, useKey,
                               u.Block->transColor & 0xFFFFFF, 0, u.ConversionOption != 0 ? 1 : 0, 0) < 0
             ? -1
             : 0;
}

// Needs a non-empty rectangle that lies inside width x height, with right and bottom exclusive.
bool RectInside(const BaseImageRect& r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width && r.bottom <= height;
}

// Where a level's pixels are written: a locked rectangle of the staging
// texture, of the managed texture, or of a cached surface that is then sent
// to the texture's level surface.
class LevelTarget {
 public:
  // Unlocks through its destructor: a level left locked by an early return is unlocked and its
  // cached surface returned, without anything being sent to the texture.
  LevelTarget(const TileUploadD3D9& u, int face, int level) : u_(u), face_(face), level_(level) {}
  LevelTarget(const LevelTarget&) = delete;
  LevelTarget& operator=(const LevelTarget&) = delete;
  ~LevelTarget() { Finish(false); }

  // Locks `rect` of a level of `width` x `height`: 0, or -1 with the failure
  // logged (`surfaceFailure` when no cached surface can be had, else
  // `lockFailure`).
  int Lock(const RECT& rect, int width, int height, D3DFORMAT format, const char16_t* surfaceFailure,
           const char16_t* lockFailure) {
    rect_ = rect;
    const bool cube = u_.Block->format.cubeMap != 0;
    const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(u_.Tile);
    // A staging texture comes first, then a managed texture locked in place. Otherwise a cached
    // surface of the full level size is locked at `rect` with discard, and only that rectangle is
    // later sent on.
    if (u_.Staging != nullptr) {
      texture_ = u_.Staging;
    } else if (u_.Block->format.textureManaged != 0) {
      texture_ = t->Texture;
    }
    HRESULT locked = D3D_OK;
    if (texture_ != nullptr) {
      locked = LockLevel(texture_, cube, face_, level_, &locked_, &rect_, 0, u_.Async);
    } else {
      surfaceIndex_ = WaitSysMemSurfaceD3D9(width, height, format, u_.Async, surfaceFailure);
      if (surfaceIndex_ < 0) return -1;
      surface_ = SysMemSurfaceObjectD3D9(surfaceIndex_);
      locked = surface_ == nullptr ? D3DERR_INVALIDCALL
                                   : Direct3DSurface9LockRectASync(surface_, &locked_, &rect_, D3DLOCK_DISCARD, u_.Async);
    }
    // On a failed lock the cached surface goes back at once, so the destructor's Finish has
    // nothing left to undo.
    if (locked != D3D_OK) {
      AddLogTextUTF16(lockFailure);
      if (surfaceIndex_ >= 0) ReturnSysMemSurfaceD3D9(surfaceIndex_, u_.Async);
      surfaceIndex_ = -1;
      texture_ = nullptr;
      return -1;
    }
    isLocked_ = true;
    return 0;
  }
  std::uint8_t* Bits() const { return static_cast<std::uint8_t*>(locked_.pBits); }
  int Pitch() const { return locked_.Pitch; }

  // Unlocks and, through a cached surface, sends the rectangle on. 0 / -1.
  int Finish(bool send) {
    // For a locked texture Finish only unlocks: the caller sends a staging texture whole, and a
    // managed texture needs nothing more. A cached surface is unlocked; with send set, its
    // rectangle is copied to the same place in the level surface through UpdateSurface. The
    // surface then returns to the cache whether or not the copy worked.
    if (!isLocked_) return 0;
    isLocked_ = false;
    const bool cube = u_.Block->format.cubeMap != 0;
    int result = 0;
    if (texture_ != nullptr) {
      UnlockLevel(texture_, cube, face_, level_, u_.Async);
      return 0;
    }
    Direct3DSurface9UnlockRectASync(surface_, u_.Async);
    if (send) {
      IDirect3DSurface9* dest = nullptr;
      const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(u_.Tile);
      if (LevelSurface(t->Texture, cube, face_, level_, &dest, u_.Async) != D3D_OK || dest == nullptr) {
        result = -1;
      } else {
        const POINT at{rect_.left, rect_.top};
        if (Direct3DDevice9UpdateSurfaceASync(surface_, &rect_, dest, &at, u_.Async) != D3D_OK) result = -1;
        ComObjectReleaseASync(dest, u_.Async);
      }
    }
    ReturnSysMemSurfaceD3D9(surfaceIndex_, u_.Async);
    surfaceIndex_ = -1;
    return result;
  }

 private:
  const TileUploadD3D9& u_;
  int face_, level_;
  RECT rect_{};
  IDirect3DBaseTexture9* texture_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  int surfaceIndex_ = -1;
  D3DLOCKED_RECT locked_{};
  bool isLocked_ = false;
};

// Copies a whole DXT face (every block row) into a locked level.
void CopyBlocks(std::uint8_t* dest, int destPitch, const std::uint8_t* source, int width, int height, D3DFORMAT format) {
  // Copies whole block rows only. A 10 x 6 DXT1 face is 3 blocks of 8 bytes per row (24 bytes)
  // over 2 rows; DXT2..5 blocks are 16 bytes. Source rows are packed, and destination rows step by
  // the lock's pitch.
  const std::size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
  const std::size_t rowBytes = static_cast<std::size_t>((width + 3) / 4) * blockBytes;
  const int rows = (height + 3) / 4;
  for (int row = 0; row < rows; ++row) {
    std::memcpy(dest + static_cast<std::ptrdiff_t>(row) * destPitch, source + rowBytes * static_cast<std::size_t>(row),
                rowBytes);
  }
}

// A block-compressed image decoded to ARGB8 for a texture that does not
// hold its blocks; owns the decoded pixels.
class DecodedImage {
 public:
  explicit DecodedImage(const BASEIMAGE* image) : image_(*image) {
    // Decodes a copy of the image record. On success the decoded pixels belong to this object and
    // are freed with it; Get gives null unless the copy now describes plain pixels (kind 0).
    if (image_.format.kind != 0 && DecompressBaseImage(&image_, 0) == 0) owned_ = image_.pixels;
  }
  DecodedImage(const DecodedImage&) = delete;
  DecodedImage& operator=(const DecodedImage&) = delete;
  ~DecodedImage() { FreeMemoryBlock(owned_); }
  // Null when the blocks could not be decoded.
  const BASEIMAGE* Get() const { return image_.format.kind == 0 ? &image_ : nullptr; }

 private:
  BASEIMAGE image_;
  void* owned_ = nullptr;
};

bool UploadUsable(const TileUploadD3D9& u) {
  // An upload needs a tile whose texture exists, a non-empty tile rectangle inside the texture, an
  // image rectangle inside the image, and both rectangles of the same size.
  if (u.Block == nullptr || u.Tile == nullptr || u.Image == nullptr || u.Image->pixels == nullptr) return false;
  const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(u.Tile);
  if (t == nullptr || t->Texture == nullptr) return false;
  const int w = u.TileRect.right - u.TileRect.left, h = u.TileRect.bottom - u.TileRect.top;
  return RectInside(u.TileRect, u.Tile->textureWidth, u.Tile->textureHeight) &&
         RectInside(u.ImageRect, u.Image->width, u.Image->height) && u.ImageRect.right - u.ImageRect.left == w &&
         u.ImageRect.bottom - u.ImageRect.top == h;
}

// Whether the image's rectangle is one that the tile's DXT texture takes:
// only a whole image of the texture's own kind, at the tile's origin (with
// all the texture's levels when it has several).
bool DxtTextureTakes(const TileUploadD3D9& u, D3DFORMAT format) {
  const int width = u.TileRect.right - u.TileRect.left;
  const int height = u.TileRect.bottom - u.TileRect.top;
  const bool whole = u.TileRect.left == 0 && u.TileRect.top == 0 && u.ImageRect.left == 0 && u.ImageRect.top == 0 &&
                     width == u.Image->width && height == u.Image->height;
  if (!whole || DxtFormatOfKind(u.Image->format.kind) != format) return false;
  // A texture with several levels needs an image that holds at least as many levels; a one-level
  // texture takes any count.
  return MipLevelsOf(u.Block) < 2 || u.Image->mipCount >= MipLevelsOf(u.Block);
}

// An upload that the texture refuses: it writes nothing at all, so no
// staging object may carry stale texels into the texture either.
bool RefusedUpload(const TileUploadD3D9& u) {
  const D3DFORMAT format = GraphTextureFormatD3D9(u.Block);
  return (IsDxtFormat(format) || GetD3DFormatColorFormatD3D9(format) == nullptr) && !DxtTextureTakes(u, format);
}

}  // namespace

// Writes level 0 of each face, either by copying DXT blocks as they are or by converting pixels
// into the texture's layout. Returns 0 for a refused upload (logged once per face), and -1 when
// the rectangles do not fit, a lock fails or the conversion fails.
int UploadImageLevelD3D9(const TileUploadD3D9& u) {
  if (!UploadUsable(u)) return -1;
  const D3DFORMAT format = GraphTextureFormatD3D9(u.Block);
  const ColorFormat* destFormat = GetD3DFormatColorFormatD3D9(format);
  const GraphTextureTile& tile = *u.Tile;
  const int bpp = destFormat != nullptr ? destFormat->bytesPerPixel : 0;
  const bool copies = bpp == 2 || bpp == 4;
  // One extra column is written for 2- and 4-byte pixels when the tile uses less than its
  // texture's width and the rectangle reaches the used edge. For a tile 100 wide in a texture 128
  // wide, written up to x 100, the lock reaches x 101 and column 100 repeats column 99. Rows
  // follow the same rule.
  const int extraRight =
      copies && tile.width < tile.textureWidth && u.TileRect.right == tile.width ? 1 : 0;
  const int extraBottom =
      copies && tile.height < tile.textureHeight && u.TileRect.bottom == tile.height ? 1 : 0;
  const int width = u.TileRect.right - u.TileRect.left;
  const int height = u.TileRect.bottom - u.TileRect.top;
  const bool whole = u.TileRect.left == 0 && u.TileRect.top == 0 && u.ImageRect.left == 0 && u.ImageRect.top == 0 &&
                     width == u.Image->width && height == u.Image->height;
  const bool sameBlocks = DxtFormatOfKind(u.Image->format.kind) == format && format != D3DFMT_UNKNOWN;
  if (RefusedUpload(u)) {
    for (int face = 0; face < FacesOf(u.Block); ++face) AddLogTextUTF16(kBlockRefusal);
    return 0;
  }
  // Reached for a block image the texture cannot take as it is. The recursion gets a kind-0 image,
  // so it does not come back into this branch.
  if (u.Image->format.kind != 0 && !(whole && sameBlocks) && destFormat != nullptr) {
    // Blocks into a texture of plain pixels: converted from their decoding.
    DecodedImage decoded(u.Image);
    if (decoded.Get() == nullptr) return -1;
    TileUploadD3D9 plain = u;
    plain.Image = decoded.Get();
    return UploadImageLevelD3D9(plain);
  }

  for (int face = 0; face < FacesOf(u.Block); ++face) {
    // Each face gets its own target, so leaving the loop early unlocks through the destructor.
    LevelTarget target(u, face, 0);
    RECT rect{u.TileRect.left, u.TileRect.top, u.TileRect.right + extraRight, u.TileRect.bottom + extraBottom};
    if (whole && sameBlocks) {
      // Blocks go as they are, whole block rows from the top left.
      rect = RECT{0, 0, (width + 3) / 4 * 4, (height + 3) / 4 * 4};
      // A 10 x 6 image locks 12 x 8, cut down to the texture's size where the texture is smaller.
      rect.right = std::min<LONG>(rect.right, tile.textureWidth);
      rect.bottom = std::min<LONG>(rect.bottom, tile.textureHeight);
    }
    if (target.Lock(rect, tile.textureWidth, tile.textureHeight, format, kLockFailure, kLockFailure) != 0) return -1;
    if (whole && sameBlocks) {
      CopyBlocks(target.Bits(), target.Pitch(), FacePixels(u.Image, face), width, height, format);
    } else {
      if (ConvertFace(target.Bits(), target.Pitch(), destFormat, u, face, u.ImageRect) != 0) return -1;
      std::uint8_t* bits = target.Bits();
      const int pitch = target.Pitch();
      // A pixel's address in the lock, whose origin is the locked rectangle's top left.
      auto at = [&](int x, int y) {
        return bits + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bpp;
      };
      if (extraRight) {
        for (int y = 0; y < height; ++y) std::memcpy(at(width, y), at(width - 1, y), static_cast<std::size_t>(bpp));
      }
      // The extra row repeats the row above it across the image width; the corner pixel is set on
      // its own afterwards.
      if (extraBottom) std::memcpy(at(0, height), at(0, height - 1), static_cast<std::size_t>(width) * bpp);
      if (extraRight && extraBottom) {
        std::memcpy(at(width, height), at(width - 1, height - 1), static_cast<std::size_t>(bpp));
      }
    }
    if (target.Finish(true) != 0) {
      AddLogTextUTF16(kLockFailure);
      return -1;
    }
  }
  return 0;
}

// Fills each level of each face. A packed image in the texture's own layout is copied level by
// level; any other image is converted once and halved for each further level. Refusals are logged
// and give 0.
int UploadImageMipmapsD3D9(const TileUploadD3D9& u) {
  if (!UploadUsable(u)) return -1;
  if (RefusedUpload(u)) {
    AddLogTextUTF16(kBlockRefusal);
    return 0;
  }
  const D3DFORMAT format = GraphTextureFormatD3D9(u.Block);
  const ColorFormat* destFormat = GetD3DFormatColorFormatD3D9(format);
  const GraphTextureTile& tile = *u.Tile;
  const int levels = MipLevelsOf(u.Block);
  const bool cube = u.Block->format.cubeMap != 0;
  const char16_t* lockFailure =
      cube ? u"キューブマップミップマップテクスチャのロックに失敗しました\n" : u"ミップマップテクスチャのロックに失敗しました\n";
  const char16_t* surfaceFailure = u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n";
  const int width = u.TileRect.right - u.TileRect.left;
  const int height = u.TileRect.bottom - u.TileRect.top;
  // Here "whole" also needs the image and the rectangle to be the texture's full size, because
  // packed levels are laid out for that size.
  const bool whole = u.TileRect.left == 0 && u.TileRect.top == 0 && u.ImageRect.left == 0 && u.ImageRect.top == 0 &&
                     u.Image->width == tile.textureWidth && u.Image->height == tile.textureHeight &&
                     width == tile.textureWidth && height == tile.textureHeight;
  const bool blocks = u.Image->format.kind != 0;
  const bool sameBlocks = DxtFormatOfKind(u.Image->format.kind) == format && format != D3DFMT_UNKNOWN;
  // Plain pixels go across untouched only when the pixel size and the layout fields up to
  // maxPaletteIndex match byte for byte.
  const bool samePixels = !blocks && destFormat != nullptr && u.Image->format.bytesPerPixel == destFormat->bytesPerPixel &&
                          std::memcmp(&u.Image->format, destFormat, offsetof(ColorFormat, maxPaletteIndex)) == 0;

  // The image already holds every level of every face, packed: each goes as
  // it is stored.
  if (whole && u.Image->mipCount >= levels && (sameBlocks || samePixels)) {
    for (int face = 0; face < FacesOf(u.Block); ++face) {
      const std::uint8_t* at = FacePixels(u.Image, face);
      int w = tile.textureWidth, h = tile.textureHeight;
      for (int level = 0; level < levels; ++level) {
        LevelTarget target(u, face, level);
        const RECT rect{0, 0, w, h};
        if (target.Lock(rect, w, h, format, surfaceFailure, lockFailure) != 0) return -1;
        std::size_t levelBytes = 0;
        if (sameBlocks) {
          CopyBlocks(target.Bits(), target.Pitch(), at, w, h, format);
          // A 64 x 64 DXT1 level is 16 x 16 blocks of 8 bytes, 2048 bytes, so the 32 x 32 level
          // starts that far on and takes 512. Level sizes halve down to 1, never to 0.
          levelBytes = static_cast<std::size_t>((w + 3) / 4) * ((h + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
        } else {
          const std::size_t row = static_cast<std::size_t>(w) * destFormat->bytesPerPixel;
          for (int y = 0; y < h; ++y) {
            std::memcpy(target.Bits() + static_cast<std::ptrdiff_t>(y) * target.Pitch(), at + row * y, row);
          }
          levelBytes = row * static_cast<std::size_t>(h);
        }
        if (target.Finish(true) != 0) {
          AddLogTextUTF16(lockFailure);
          return -1;
        }
        at += levelBytes;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
      }
    }
    return 0;
  }
  // Reached when a texture of blocks, or of no known layout, cannot take the image as packed
  // levels; nothing is written.
  if (IsDxtFormat(format) || destFormat == nullptr) {
    AddLogTextUTF16(kBlockRefusal);
    return 0;
  }
  if (blocks) {
    DecodedImage decoded(u.Image);
    if (decoded.Get() == nullptr) return -1;
    TileUploadD3D9 plain = u;
    plain.Image = decoded.Get();
    return UploadImageMipmapsD3D9(plain);
  }
  const int bpp = destFormat->bytesPerPixel;
  // The work block holds two buffers of pw x ph pixels side by side. Level n is built in buffer n
  // & 1 from buffer (n - 1) & 1: level 0 in the first, level 1 in the second, level 2 back in the
  // first.
  const int pw = NextPowerOfTwoD3D9(width), ph = NextPowerOfTwoD3D9(height);
  const std::size_t half = static_cast<std::size_t>(pw) * static_cast<std::size_t>(bpp) * static_cast<std::size_t>(ph);
  auto* work = static_cast<std::uint8_t*>(AllocMemoryBlock(half * 2, __FILE__, __LINE__));
  if (work == nullptr) {
    AddLogTextUTF16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  std::uint8_t* halves[2] = {work, work + half};
  const int pitch = pw * bpp;
  int result = 0;
  for (int face = 0; face < FacesOf(u.Block) && result == 0; ++face) {
    if (ConvertFace(halves[0], pitch, destFormat, u, face, u.ImageRect) != 0) {
      result = -1;
      break;
    }
    // Level sizes round up when halved: 5 x 3 becomes 3 x 2, then 2 x 1, then 1 x 1.
    int w = width, h = height;
    for (int level = 0; level < levels; ++level) {
      if (level > 0) {
        DownsampleLevelHw(destFormat, halves[(level - 1) & 1], halves[level & 1], pitch, w, h, pw, ph);
        w = std::max(1, (w + 1) / 2);
        h = std::max(1, (h + 1) / 2);
      }
      int mipW = 0, mipH = 0;
      ComputeMipLevelSize(tile.textureWidth, tile.textureHeight, level, &mipW, &mipH);
      const BaseImageRect levelRect = MipLevelRectHw(u.TileRect, level, mipW, mipH);
      RECT rect{levelRect.left, levelRect.top, levelRect.right, levelRect.bottom};
      // Only the part present both in the level's rectangle and in the halved image is copied, so
      // neither the lock nor the buffer is read past its end.
      const int rows = std::min<int>(rect.bottom - rect.top, h);
      const std::size_t rowBytes = static_cast<std::size_t>(std::min<int>(rect.right - rect.left, w)) * bpp;
      LevelTarget target(u, face, level);
      if (target.Lock(rect, mipW, mipH, format, surfaceFailure, lockFailure) != 0) {
        result = -1;
        // The break leaves only the level loop; result then stops the face loop.
        break;
      }
      for (int y = 0; y < rows; ++y) {
        std::memcpy(target.Bits() + static_cast<std::ptrdiff_t>(y) * target.Pitch(),
                    halves[level & 1] + static_cast<std::ptrdiff_t>(y) * pitch, rowBytes);
      }
      if (target.Finish(true) != 0) {
        AddLogTextUTF16(lockFailure);
        result = -1;
        break;
      }
    }
  }
  // The work block is freed on each path that follows its allocation.
  FreeMemoryBlock(work);
  return result;
}

namespace {

// One tile an upload reaches: the part of the tile and the same-sized part
// of the image.
struct TilePart {
  const GraphTextureTile* tile;
  BaseImageRect tileRect;
  BaseImageRect imageRect;
};

// The tiles the rectangle meets at (destX, destY): of the source block
// (sourceTiles 1) or of the graph's own pieces.
std::vector<TilePart> TilePartsOf(GraphRecord* graph, const BaseImageRect& sourceRect, int destX, int destY,
                                  int sourceTiles, int blockFlag) {
  // Tiles the clip rejects with a negative result are left out. An empty vector means the
  // rectangle meets no tile, and the callers then write nothing and return 0.
  std::vector<TilePart> parts;
  const int width = sourceRect.right - sourceRect.left;
  const int height = sourceRect.bottom - sourceRect.top;
  TilePart part{};
  if (sourceTiles != 1) {
    const GraphTileDrawInfo* pieces = GraphTilePieces(graph);
    for (int i = 0; i < graph->tileInfoCount; ++i) {
      if (ClipBlitRectToTexture(&pieces[i], sourceRect.left, sourceRect.top, width, height, destX, destY,
                                &part.tileRect, &part.imageRect, blockFlag) < 0) {
        continue;
      }
      part.tile = pieces[i].tile;
      parts.push_back(part);
    }
  } else {
    GraphSourceBlock* block = graph->source;
    for (int i = 0; i < block->tileCount; ++i) {
      if (ClipBlitRectToTextureTile(&block->tiles[i], sourceRect.left, sourceRect.top, width, height, destX, destY,
                                    &part.tileRect, &part.imageRect, blockFlag) < 0) {
        continue;
      }
      part.tile = &block->tiles[i];
      parts.push_back(part);
    }
  }
  return parts;
}

// A multisampled target draws on its own surface: it gets the pixels its
// texture got. StretchRect has no main-thread form, so a loading worker
// leaves that surface as it is.
void CopyToMultiSampleSurface(const GraphTextureRecordD3D9* t, const BaseImageRect& tileRect, int async) {
  // Copies face 0's surface only, at the same rectangle, without filtering.
  if (t->MultiSampleSurface == nullptr || t->Surfaces[0] == nullptr || PostToMainThread(async)) return;
  const RECT to{tileRect.left, tileRect.top, tileRect.right, tileRect.bottom};
  Direct3DDevice9StretchRect(t->Surfaces[0], &to, t->MultiSampleSurface, &to, D3DTEXF_NONE);
}

// Without system-memory surfaces a one-tile drawable graph takes a picture
// that covers its whole tile through a temporary system-memory texture of
// the tile's size, sent whole. A picture that covers less would wipe the
// rest of the tile, so it is not sent this way.
int TransferThroughTemporaryTexture(const TileUploadD3D9& convert, const TilePart& part, D3DFORMAT format,
                                    const ColorFormat* destFormat) {
  const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(part.tile);
  const GraphTextureTile& tile = *part.tile;
  const int async = convert.Async;
  if (t == nullptr || t->Texture == nullptr) return -1;
  IDirect3DTexture9* temporary = nullptr;
  if (Direct3DDevice9CreateTextureASync(static_cast<UINT>(tile.textureWidth), static_cast<UINT>(tile.textureHeight), 1,
                                        0, format, D3DPOOL_SYSTEMMEM, &temporary, nullptr, async) != D3D_OK ||
      temporary == nullptr) {
    AddLogTextUTF16(kStagingTextureFailure);
    return -1;
  }
  int result = 0;
  D3DLOCKED_RECT locked{};
  if (Direct3DTexture9LockRectASync(temporary, 0, &locked, nullptr, 0, async) != D3D_OK) {
    AddLogTextUTF16(kLockFailure);
    result = -1;
  } else {
    // The converted pixels land at the tile rectangle's place in the temporary texture. Nothing
    // writes the rest of it, and UpdateTexture sends the whole texture.
    std::uint8_t* at = static_cast<std::uint8_t*>(locked.pBits) +
                       static_cast<std::ptrdiff_t>(part.tileRect.top) * locked.Pitch +
                       static_cast<std::ptrdiff_t>(part.tileRect.left) * destFormat->bytesPerPixel;
    result = ConvertFace(at, locked.Pitch, destFormat, convert, 0, part.imageRect);
    Direct3DTexture9UnlockRectASync(temporary, 0, async);
  }
  if (result == 0 && Direct3DDevice9UpdateTextureASync(temporary, t->Texture, async) != D3D_OK) {
    AddLogTextUTF16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
    result = -1;
  }
  if (result == 0) CopyToMultiSampleSurface(t, part.tileRect, async);
  ComObjectReleaseASync(temporary, async);
  return result;
}

bool CoversWholeTile(const TilePart& part) {
  // Measured against the tile's used size, not its texture size.
  return part.tileRect.left == 0 && part.tileRect.top == 0 && part.tileRect.right >= part.tile->width &&
         part.tileRect.bottom >= part.tile->height;
}

// A drawable graph: the rectangle goes through system-memory surfaces of its
// own size, one per face, into every tile surface it meets.
int TransferToRenderTarget(GraphRecord* graph, const BaseImageRect* sourceRect, int destX, int destY,
                           const BASEIMAGE* image, const BASEIMAGE* alphaImage, int conversionOption,
                           int alphaOption, int sourceTiles, int async) {
  GraphSourceBlock* block = graph->source;
  // The staging surfaces take the format the tiles have, as the copy into
  // them needs.
  const D3DFORMAT format = GraphTextureFormatD3D9(block);
  const ColorFormat* destFormat = GetD3DFormatColorFormatD3D9(format);
  if (destFormat == nullptr) {
    AddLogTextUTF16(kBlockRefusal);
    return -1;
  }
  // Block images are decoded first, and a failed decoding gives -1.
  if (image->format.kind != 0) {
    DecodedImage decoded(image);
    if (decoded.Get() == nullptr) return -1;
    return TransferToRenderTarget(graph, sourceRect, destX, destY, decoded.Get(), alphaImage, conversionOption,
                                  alphaOption, sourceTiles, async);
  }
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;
  // The face count comes from the image, held to 1..6, so a count of 0 gives one face.
  const int faces = std::min(std::max(1, static_cast<int>(image->cubeFaceCount)), 6);
  const std::vector<TilePart> parts = TilePartsOf(graph, *sourceRect, destX, destY, sourceTiles, 0);
  IDirect3DSurface9* surfaces[6] = {};
  int result = 0;
  TileUploadD3D9 convert{block, nullptr, {}, *sourceRect, image, alphaImage, conversionOption, alphaOption, nullptr, async};
  for (int face = 0; face < faces; ++face) {
    // Each surface is the size of the source rectangle, and the conversion writes it from its top
    // left.
    if (Direct3DDevice9CreateOffscreenPlainSurfaceASync(static_cast<UINT>(width), static_cast<UINT>(height), format,
                                                        D3DPOOL_SYSTEMMEM, &surfaces[face], nullptr, async) != D3D_OK) {
      surfaces[face] = nullptr;
      // The fallback is taken only when the first face's surface cannot be made for a one-face,
      // one-tile graph whose single part covers the tile; any other failure gives -1.
      if (faces == 1 && block->tileCount <= 1 && parts.size() == 1 && CoversWholeTile(parts[0])) {
        return TransferThroughTemporaryTexture(convert, parts[0], format, destFormat);
      }
      AddLogTextUTF16(kStagingTextureFailure);
      result = -1;
      break;
    }
    D3DLOCKED_RECT locked{};
    if (Direct3DSurface9LockRectASync(surfaces[face], &locked, nullptr, D3DLOCK_DISCARD, async) != D3D_OK) {
      AddLogTextUTF16(kLockFailure);
      result = -1;
      break;
    }
    const int converted = ConvertFace(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, destFormat, convert, face,
                                      *sourceRect);
    Direct3DSurface9UnlockRectASync(surfaces[face], async);
    if (converted != 0) {
      result = -1;
      break;
    }
  }
  for (std::size_t i = 0; i < parts.size() && result == 0; ++i) {
    const TilePart& part = parts[i];
    const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(part.tile);
    if (t == nullptr) {
      result = -1;
      break;
    }
    // Coordinates inside the staging surface: with the source rectangle starting at x 10 and a
    // part's image rectangle at x 30, the copy starts at x 20.
    const RECT from{part.imageRect.left - sourceRect->left, part.imageRect.top - sourceRect->top,
                    part.imageRect.right - sourceRect->left, part.imageRect.bottom - sourceRect->top};
    const POINT at{part.tileRect.left, part.tileRect.top};
    for (int face = 0; face < faces; ++face) {
      if (t->Surfaces[face] == nullptr ||
          Direct3DDevice9UpdateSurfaceASync(surfaces[face], &from, t->Surfaces[face], &at, async) != D3D_OK) {
        AddLogTextUTF16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
        result = -1;
        break;
      }
    }
    if (result == 0) CopyToMultiSampleSurface(t, part.tileRect, async);
  }
  // Surfaces made before a failure are released here as well.
  for (IDirect3DSurface9* surface : surfaces) {
    if (surface != nullptr) ComObjectReleaseASync(surface, async);
  }
  return result;
}

// One tile of any other graph.
int TransferToTile(GraphSourceBlock* block, const GraphTextureTile* tile, const BaseImageRect& tileRect,
                   const BaseImageRect& imageRect, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                   int conversionOption, int alphaOption, int async) {
  const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(tile);
  if (t == nullptr || t->Texture == nullptr) return -1;
  TileUploadD3D9 u{block, tile, tileRect, imageRect, image, alphaImage, conversionOption, alphaOption, nullptr, async};
  // A texture the CPU cannot lock, covered completely, is written through a
  // system-memory texture of its size and sent whole, every level at once.
  const bool covered = tileRect.left == 0 && tileRect.top == 0 && tileRect.right >= tile->width &&
                       tileRect.bottom >= tile->height;
  int stagingIndex = -1;
  // Managed textures are locked in place, and partial covers go through cached surfaces. A refused
  // upload gets no staging texture, so nothing is sent. The staging index goes back to the cache
  // whether or not the upload worked.
  if (block->format.textureManaged == 0 && covered && !RefusedUpload(u)) {
    stagingIndex = WaitSysMemTextureD3D9(block->format.cubeMap, tile->textureWidth, tile->textureHeight,
                                         MipLevelsOf(block), GraphTextureFormatD3D9(block), async,
                                         kStagingTextureFailure);
    if (stagingIndex < 0) return -1;
    u.Staging = SysMemTextureObjectD3D9(stagingIndex);
  }
  // A block with one level takes the single-level path; a block with several takes the mipmap
  // path.
  int result = MipLevelsOf(block) < 2 ? UploadImageLevelD3D9(u) : UploadImageMipmapsD3D9(u);
  if (stagingIndex >= 0) {
    if (result == 0 && Direct3DDevice9UpdateTextureASync(u.Staging, t->Texture, async) != D3D_OK) result = -1;
    ReturnSysMemTextureD3D9(stagingIndex, async);
  }
  return result;
}

}  // namespace

// Entry point behind the upload hook. Returns 0 for an empty rectangle. Returns -1 without a
// device, for a rectangle outside the image, for a graph that is missing or not a texture, and at
// the first tile that fails.
int TransferImageToTextureD3D9(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                               const BASEIMAGE* image, const BASEIMAGE* alphaImage, int conversionOption,
                               int alphaOption, int sourceTiles, int async) {
  if (!HasDeviceD3D9()) return -1;
  // The pending vertex batch is sent before the texture changes; a synchronous call also flushes
  // the front end's pending draws.
  FlushVertexBatchD3D9(async);
  if (!async) FlushPendingDraws();
  if (sourceRect == nullptr || image == nullptr || image->pixels == nullptr) return -1;
  if (sourceRect->right <= sourceRect->left || sourceRect->bottom <= sourceRect->top) return 0;
  if (sourceRect->left < 0 || sourceRect->top < 0 || sourceRect->right > image->width ||
      sourceRect->bottom > image->height) {
    return -1;
  }
  GraphRecord* graph = LookupGraphRecord(graphHandle, async ? 1 : 0);
  if (graph == nullptr || graph->source == nullptr || graph->source->format.isTexture == 0) return -1;
  GraphSourceBlock* block = graph->source;
  if (block->format.drawable) {
    return TransferToRenderTarget(graph, sourceRect, destX, destY, image, alphaImage, conversionOption, alphaOption,
                                  sourceTiles, async);
  }
  // For block images the clip is told to work in blocks.
  const int blockFlag = image->format.kind != 0 ? 1 : 0;
  for (const TilePart& part : TilePartsOf(graph, *sourceRect, destX, destY, sourceTiles, blockFlag)) {
    if (TransferToTile(block, part.tile, part.tileRect, part.imageRect, image, alphaImage, conversionOption,
                       alphaOption, async) < 0) {
      return -1;
    }
  }
  return 0;
}

// ---- device changes -------------------------------------------------------------------

int RecreateResourcesD3D9() {
  // Cache entries keep their keys through a device loss, so each valid entry gets a new object of
  // the same size and format. The creators log their own failures, and a failure does not stop the
  // walk.
  for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
    if (SysMemTextureCacheD3D9.Entries[i].Valid) CreateSysMemTextureD3D9(i);
    if (SysMemSurfaceCacheD3D9.Entries[i].Valid) CreateSysMemSurfaceD3D9(i);
  }
  // Graphs, shadow maps, buffers and shaders are remade in that order, with async 0, on this
  // thread.
  ForEachLoadedHandleD3D9<GraphRecord>(HANDLETYPE_GRAPH, [](GraphRecord* graph) {
    if (graph->source != nullptr) CreateGraphTextures(graph->source, 0);
  });
  ForEachLoadedHandleD3D9<ShadowMapRecord>(HANDLETYPE_SHADOWMAP,
                                           [](ShadowMapRecord* shadowMap) { CreateShadowMapTextureD3D9(shadowMap, 0); });
  // Buffer handles are drawn only through shaders: a device without shader
  // model 2.0 gets none.
  if (D3D9Start.VertexShader20 || D3D9Start.PixelShader20) {
    ForEachLoadedHandleD3D9<BufferObjectRecord>(HANDLETYPE_VERTEX_BUFFER, CreateBufferObjectD3D9);
    ForEachLoadedHandleD3D9<BufferObjectRecord>(HANDLETYPE_INDEX_BUFFER, CreateBufferObjectD3D9);
  }
  ForEachLoadedHandleD3D9<ShaderRecord>(HANDLETYPE_SHADER, [](ShaderRecord* shader) {
    // The creation copies the stored code before it lets the old copy go.
    if (shader->code != nullptr) CreateUserShaderD3D9(shader, shader->kind, shader->code, shader->codeSize, 0, 0);
  });
  return 0;
}

// Builds the n x n x n table in a temporary block, then copies it row by row into a locked
// system-memory volume, since the box's row and slice pitches can be wider than n x 4. It then
// sends the volume to a default-pool volume texture. Any failure releases both textures and leaves
// the global null.
int CreateBrightnessVolumeTextureD3D9() {
  // The old texture goes first, so a failed rebuild leaves none.
  ReleaseBrightnessVolumeTextureD3D9();
  if (!HasDeviceD3D9()) return -1;
  constexpr UINT n = BRIGHTNESS_VOLUME_SIZE;
  IDirect3DVolumeTexture9* device = nullptr;
  IDirect3DVolumeTexture9* source = nullptr;
  auto fail = [&](const char16_t* text) {
    AddLogTextUTF16(text);
    if (source != nullptr) source->Release();
    if (device != nullptr) device->Release();
    return -1;
  };
  if (Direct3DDevice9CreateVolumeTexture(n, n, n, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &device, nullptr) != D3D_OK) {
    device = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  if (Direct3DDevice9CreateVolumeTexture(n, n, n, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr) !=
      D3D_OK) {
    source = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  D3DLOCKED_BOX box{};
  if (source->LockBox(0, &box, nullptr, 0) != D3D_OK) {
    return fail(
        u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  }
  const std::size_t bytes = static_cast<std::size_t>(n) * n * n * 4;
  auto* texels = static_cast<std::uint8_t*>(AllocMemoryBlock(bytes, __FILE__, __LINE__));
  if (texels != nullptr) {
    FillBrightnessVolumeD3D11(texels);
    for (UINT z = 0; z < n; ++z) {
      for (UINT y = 0; y < n; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(box.pBits) + static_cast<std::size_t>(z) * box.SlicePitch +
                        static_cast<std::size_t>(y) * box.RowPitch,
                    texels + (static_cast<std::size_t>(z) * n + y) * n * 4, static_cast<std::size_t>(n) * 4);
      }
    }
    FreeMemoryBlock(texels);
  }
  // Unlocked before the check, so a failed allocation does not leave the box locked.
  source->UnlockBox(0);
  if (texels == nullptr || Direct3DDevice9UpdateTexture(source, device) != D3D_OK) {
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  // Only the default-pool texture is kept; the system-memory source is dropped once it has been
  // sent.
  source->Release();
  BrightnessVolumeTextureD3D9 = device;
  return 0;
}

int ReleaseBrightnessVolumeTextureD3D9() {
  if (BrightnessVolumeTextureD3D9 != nullptr) BrightnessVolumeTextureD3D9->Release();
  BrightnessVolumeTextureD3D9 = nullptr;
  return 0;
}

// ---- installation -----------------------------------------------------------------

namespace {

// Passes the loading-thread flag on as the async flag.
int UploadImageToTextureHook(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                             const BASEIMAGE* image, const BASEIMAGE* alphaImage, int conversionOption,
                             int alphaOption, int sourceTiles, int loadingThread) {
  return TransferImageToTextureD3D9(sourceRect, destX, destY, graphHandle, image, alphaImage, conversionOption,
                                    alphaOption, sourceTiles, loadingThread);
}

// Installed as releaseD3D9AuxObjects: drops idle staging entries from both caches, and does
// nothing off the main thread.
int ReleaseIdleStagingD3D9() {
  ReleaseIdleSysMemTexturesD3D9();
  ReleaseIdleSysMemSurfacesD3D9();
  return 0;
}

}  // namespace

// Points the back end's texture hooks at this module's functions. Returns 0.
int InstallDirect3D9Textures() {
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.releaseSysMemCaches = ReleaseSysMemCachesD3D9;
  b.checkCompressedFormatMismatch = CheckCompressedFormatMismatchD3D9;
  b.uploadImageToTexture = UploadImageToTextureHook;
  b.createGraphTextures = CreateGraphTexturesD3D9;
  b.releaseGraphTextures = ReleaseGraphTexturesD3D9;
  LibraryComponents.releaseD3D9AuxObjects = ReleaseIdleStagingD3D9;
  return 0;
}

}  // namespace MdLib
