// The Direct3D 9 back end's graph textures: the device objects of every tile
// of a hardware graph (made and released here), the moves of BASEIMAGE
// pixels into them with or without mip levels, the two caches of
// system-memory textures and surfaces through which pixels reach textures
// the CPU cannot lock, the re-creation of everything after a new device,
// the brightness volume texture, and the ColorFormat of each D3DFORMAT.
//
// Main thread, except creation and uploads with the async flag: a loading
// worker hands every device call to the main thread, and every cache
// operation too, so the caches are only ever touched there.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "Win32D3D9.h"

namespace MdLib {

// The device objects of one tile, kept in the tile's GraphBackEndTexture
// slots. Every pointer starts null and is owned by the record.
struct GraphTextureRecordD3D9 {
  IDirect3DBaseTexture9* Texture;         // an IDirect3DTexture9, or an IDirect3DCubeTexture9 for a cube graph
  IDirect3DSurface9* Surfaces[6];         // level 0 of a plain texture in [0], or of the six cube faces
  IDirect3DSurface9* MultiSampleSurface;  // drawable graphs with more than one sample
  IDirect3DSurface9* DepthSurface;        // drawable graphs that need their own depth
};
static_assert(sizeof(GraphTextureRecordD3D9) <= sizeof(GraphBackEndTexture),
              "a tile's Direct3D 9 objects fit its back-end slots");
static_assert(alignof(GraphTextureRecordD3D9) <= alignof(GraphBackEndTexture), "slot alignment");

// The record held in a tile's slots.
inline GraphTextureRecordD3D9* GraphTextureOfTileD3D9(const GraphTextureTile* tile) {
  return tile == nullptr ? nullptr : reinterpret_cast<GraphTextureRecordD3D9*>(tile->texture);
}

// The record of a graph's tile `tile`; null for a graph without that tile.
inline GraphTextureRecordD3D9* GraphTileRecordD3D9(const GraphRecord* graph, int tile) {
  if (graph == nullptr || graph->source == nullptr || graph->source->tiles == nullptr || tile < 0 ||
      tile >= graph->source->tileCount) {
    return nullptr;
  }
  return GraphTextureOfTileD3D9(&graph->source->tiles[tile]);
}

// A graph whose textures can be drawn into.
inline bool IsDrawableGraphD3D9(const GraphRecord* graph) {
  return graph != nullptr && graph->source != nullptr && graph->source->format.isTexture != 0 &&
         graph->source->format.drawable != 0;
}

// ---- formats -------------------------------------------------------------------

// The D3DFORMAT of an explicit-format byte 1..22; D3DFMT_UNKNOWN otherwise.
D3DFORMAT ExplicitTextureFormatD3D9(int explicitByte);
// A source block's explicit-format byte: the second option byte of its
// format description, which names a format for this back end (0: none).
inline int ExplicitFormatByteD3D9(const GraphSourceBlock* block) { return block->format.option2; }
// The format a graph's textures and surfaces are made in: the explicit one
// when the block's byte is 1..22, else the format table's entry of the
// block's class (D3DFMT_UNKNOWN when the device has none).
D3DFORMAT GraphTextureFormatD3D9(const GraphSourceBlock* block);
// The pixel layout of a D3DFORMAT, built once; null for one without a
// layout here (block-compressed, depth, YUV...).
const ColorFormat* GetD3DFormatColorFormatD3D9(D3DFORMAT format);

// ---- graph textures ----------------------------------------------------------------

// Creates whatever of each tile's objects is missing. 0 (also for a block
// that is not a texture graph); -1 without a device or when a creation
// fails (logged; what was made stays for ReleaseGraphTexturesD3D9).
int CreateGraphTexturesD3D9(GraphSourceBlock* block, int async);
// Releases every tile's surfaces, multisample and depth surfaces, then its
// texture, and clears the slots. 0.
int ReleaseGraphTexturesD3D9(GraphSourceBlock* block);

// Whether an image of a block kind must be decoded before it goes to the
// block's graph: for a texture graph 1 when the kind is DXT1..DXT5 and the
// graph's format is not that DXT format, for other graphs 1 for kinds 1..7.
// A second kind below 0 leaves its flag alone. 0.
int CheckCompressedFormatMismatchD3D9(GraphSourceBlock* block, int kind, int* mismatch, int alphaKind,
                                      int* alphaMismatch);

// ---- uploads ----------------------------------------------------------------------

// What one tile upload works on. `tileRect` is inside the tile, `imageRect`
// the same size inside the image. `staging` is a system-memory texture of
// the tile's size written in place of the tile's texture (the caller sends
// it with UpdateTexture), or null: then a managed texture is locked
// directly and any other goes through a cached system-memory surface.
struct TileUploadD3D9 {
  GraphSourceBlock* Block;
  const GraphTextureTile* Tile;
  BaseImageRect TileRect;
  BaseImageRect ImageRect;
  const BASEIMAGE* Image;
  const BASEIMAGE* AlphaImage;
  int ConversionOption;
  int AlphaOption;
  IDirect3DBaseTexture9* Staging;
  int Async;
};
// One level. A rectangle that ends at the tile's used width (height) inside
// a wider (higher) texture also writes one more column (row), a copy of its
// last one, so that filtering at the graph's edge samples no stale texels.
// A DXT texture takes only a whole image of its own kind, block for block;
// anything else is refused with a log line, and the call still gives 0.
// 0 / -1 (logged).
int UploadImageLevelD3D9(const TileUploadD3D9& upload);
// Every mip level: copied from an image that holds them all, else made by
// halving level 0 again and again. 0 / -1 (logged); a DXT texture that the
// image cannot fill as it is: the refusal's log line, 0.
int UploadImageMipmapsD3D9(const TileUploadD3D9& upload);
// Writes sourceRect of the image to (destX, destY) of the graph, tile by
// tile (sourceTiles 1: the source block's tiles, else the graph's own
// pieces). 0 / -1.
int TransferImageToTextureD3D9(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                               const BASEIMAGE* image, const BASEIMAGE* alphaImage, int conversionOption,
                               int alphaOption, int sourceTiles, int async);

// ---- system-memory staging ------------------------------------------------------

constexpr int SYSMEM_CACHE_ENTRY_NUM_D3D9 = 2048;
// At most this many objects of one key exist at once.
constexpr int SYSMEM_CACHE_SAME_KEY_MAX_D3D9 = 16;
// Entries returned this long ago (milliseconds) go at the idle release.
constexpr int SYSMEM_CACHE_IDLE_MS_D3D9 = 2000;
// How long an upload waits (milliseconds) for a cache that has nothing to
// give before it fails: a staging object never returned must not hang it.
constexpr int SYSMEM_CACHE_WAIT_MS_D3D9 = 5000;

struct SysMemTextureEntryD3D9 {
  std::uint8_t Valid;
  std::uint8_t InUse;
  std::uint8_t Cube;
  std::uint8_t MipLevels;
  std::int16_t Width;
  std::int16_t Height;
  D3DFORMAT Format;
  std::uint32_t UseCount;
  std::uint32_t TimeStamp;       // millisecond count when last returned
  IDirect3DBaseTexture9* Object;  // a texture or cube texture in D3DPOOL_SYSTEMMEM
};
struct SysMemTextureCacheD3D9Info {
  SysMemTextureEntryD3D9 Entries[SYSMEM_CACHE_ENTRY_NUM_D3D9];
  int ValidCount;
};
extern SysMemTextureCacheD3D9Info SysMemTextureCacheD3D9;

struct SysMemSurfaceEntryD3D9 {
  std::uint8_t Valid;
  std::uint8_t InUse;
  std::int16_t Width;
  std::int16_t Height;
  D3DFORMAT Format;
  std::uint32_t UseCount;
  std::uint32_t TimeStamp;
  IDirect3DSurface9* Object;  // an offscreen plain surface in D3DPOOL_SYSTEMMEM
};
struct SysMemSurfaceCacheD3D9Info {
  SysMemSurfaceEntryD3D9 Entries[SYSMEM_CACHE_ENTRY_NUM_D3D9];
  int ValidCount;
};
extern SysMemSurfaceCacheD3D9Info SysMemSurfaceCacheD3D9;

// Set once the first failed creation of a staging object dumped its cache
// to the log; later failures log only their own line.
struct SysMemCacheDumpStateD3D9 {
  int TexturesDumped;
  int SurfacesDumped;
};
extern SysMemCacheDumpStateD3D9 SysMemCacheDumpD3D9;

// An entry index handed out (in use until returned), or -1: the cache is
// full of objects in use, the key already has 16 in use, or the object
// cannot be made even after the idle ones were let go.
int GetSysMemTextureD3D9(int cube, int width, int height, int mipLevels, D3DFORMAT format, int async);
int GetSysMemSurfaceD3D9(int width, int height, D3DFORMAT format, int async);
// GetSysMemTextureD3D9 with the block's cube flag and levels, the tile's
// texture size and the graph's format.
int GetSysMemTextureForTileD3D9(const GraphSourceBlock* block, const GraphTextureTile* tile, int async);
// As above, but an answer of -1 is asked again every millisecond (the
// library's sleep; on the main thread the messages are processed between)
// for at most SYSMEM_CACHE_WAIT_MS_D3D9 of the library's clock; then
// `failure` is logged and -1 given. -1 at once when the program ends.
int WaitSysMemTextureD3D9(int cube, int width, int height, int mipLevels, D3DFORMAT format, int async,
                          const char16_t* failure);
int WaitSysMemSurfaceD3D9(int width, int height, D3DFORMAT format, int async, const char16_t* failure);
// Hands an entry back, stamped with the library's millisecond count. 0.
int ReturnSysMemTextureD3D9(int index, int async);
int ReturnSysMemSurfaceD3D9(int index, int async);
// The object of an entry handed out, or null.
IDirect3DBaseTexture9* SysMemTextureObjectD3D9(int index);
IDirect3DSurface9* SysMemSurfaceObjectD3D9(int index);
// Every valid entry, or (idleOnly) every valid entry not in use. 0.
int ReleaseSysMemTexturesD3D9(int idleOnly);
int ReleaseSysMemSurfacesD3D9(int idleOnly);
// Entries not in use returned at least SYSMEM_CACHE_IDLE_MS_D3D9 ago. 0;
// -1 off the main thread.
int ReleaseIdleSysMemTexturesD3D9();
int ReleaseIdleSysMemSurfacesD3D9();
// Every texture entry, then every surface entry. 0.
int ReleaseSysMemCachesD3D9();
// Makes an entry's object from its key. 0 / -1 (logged; the first failure
// of the process dumps the cache).
int CreateSysMemTextureD3D9(int index);
int CreateSysMemSurfaceD3D9(int index);

// ---- device changes ---------------------------------------------------------------

// After a new device: the staging objects in place (indexes stay valid),
// every graph's textures, every shadow map's objects, on a device with
// shader model 2.0 every vertex- and index-buffer handle's buffer refilled
// from the handle's copy, and every user shader from its stored code. A
// handle whose objects cannot be made logs and stays without them. 0.
int RecreateResourcesD3D9();

// The 128 x 128 x 128 X8R8G8B8 table that turns a colour into the same hue
// at full brightness, for the filter passes.
extern IDirect3DVolumeTexture9* BrightnessVolumeTextureD3D9;
// 0 / -1 (logged; nothing is left on failure).
int CreateBrightnessVolumeTextureD3D9();
int ReleaseBrightnessVolumeTextureD3D9();

// Fills the front end's texture entries of this back end and the library's
// idle release of staging objects. 0.
int InstallDirect3D9Textures();

}  // namespace MdLib
