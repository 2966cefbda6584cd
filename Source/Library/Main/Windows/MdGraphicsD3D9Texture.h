// The Direct3D 9 back end's graph textures: the device objects of every tile
// of a hardware graph.
#pragma once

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

}  // namespace MdLib
