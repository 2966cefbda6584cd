// The Direct3D 11 back end's graph textures: the device objects of every
// tile of a hardware graph (made and released here), the screen's depth
// buffer, the moves of BASEIMAGE pixels into tiles with or without mip
// levels through one shared work buffer, the CPU-readable copy of a texture
// rectangle, and the question whether a block-compressed image must be
// decoded before it goes into a graph.
//
// Main thread, except the uploads and the creation with the async flag: a
// loading worker hands every device call to the main thread and takes
// private memory instead of the shared work buffer, which belongs to the
// main thread.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "Win32D3D11.h"

namespace MdLib {

// The device objects of one tile, kept in the tile's GraphBackEndTexture
// slots. Every pointer starts null and is owned by the record: a graph never
// wraps a texture made outside the library.
struct GraphTextureD3D11 {
  ID3D11Texture2D* MsaaTexture;             // only with more than one sample
  ID3D11Texture2D* Texture;                 // the single-sample texture shaders read
  ID3D11ShaderResourceView* ShaderView;     // of Texture
  ID3D11RenderTargetView** TargetViews;     // drawable graphs: faces x levels, face-major
  ID3D11Texture2D* DepthTexture;            // the graph's own depth buffer
  ID3D11DepthStencilView** DepthViews;      // one per mip level
  ID3D11ShaderResourceView* DepthShaderView;  // none for the 16-bit depth format
};
static_assert(sizeof(GraphTextureD3D11) <= sizeof(GraphBackEndTexture),
              "a tile's Direct3D 11 objects fit its back-end slots");
static_assert(alignof(GraphTextureD3D11) <= alignof(GraphBackEndTexture), "slot alignment");

// The record held in a tile's slots.
inline GraphTextureD3D11* GraphTextureOfTileD3D11(const GraphTextureTile* tile) {
  return tile == nullptr ? nullptr : reinterpret_cast<GraphTextureD3D11*>(tile->texture);
}

// The screen's depth buffer.
struct ScreenDepthBufferD3D11 {
  ID3D11Texture2D* Texture;
  ID3D11DepthStencilView* View;
  int Width;
  int Height;
  int Bits;   // 16, 24 or 32
};
extern ScreenDepthBufferD3D11 ScreenDepthBuffer;

// The memory every upload on the main thread converts into; it only grows.
struct TextureUploadBufferD3D11 {
  void* Memory;
  int Bytes;
};
extern TextureUploadBufferD3D11 TextureUploadBuffer;

// Creates whatever of each tile's objects is missing. 0; -1 without a device
// or when a creation fails (logged; what was made stays for a later call).
// A block that is not a texture graph: 0, nothing done.
int CreateGraphTexturesD3D11(GraphSourceBlock* block, int async);
// Releases every tile's objects. 0.
int ReleaseGraphTexturesD3D11(GraphSourceBlock* block);
// Unbinds a shader view from every pixel-stage slot, forgets it as the
// recorded draw or blend texture, and releases it. 0.
int ReleaseShaderViewD3D11(ID3D11ShaderResourceView* view);

// The screen's depth buffer at the screen size, bound through the state
// cache and cleared to 1.0. 0 / -1.
int CreateDepthBufferD3D11();
int ReleaseDepthBufferD3D11();

// Upload of one tile rectangle with generated mip levels.
int BltImageToTextureWithMipsD3D11(GraphSourceBlock* block, const BaseImageRect* sourceRect,
                                   const BaseImageRect* destRect, ID3D11Texture2D* texture, int textureWidth,
                                   int textureHeight, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                                   const ColorFormat* destFormat, int conversionOption, int alphaOption,
                                   int async);
// Upload of one tile rectangle without mip levels; the used width and height
// say where the texture's padding starts.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(GraphSourceBlock* block, const BaseImageRect* sourceRect,
                                                         const BaseImageRect* destRect, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int usedWidth,
                                                         int usedHeight, const BASEIMAGE* image,
                                                         const BASEIMAGE* alphaImage, const ColorFormat* destFormat,
                                                         int conversionOption, int alphaOption, int async);
// Grows the shared work buffer to at least `bytes`. 0 / -1 (logged, capacity 0).
int Graphics_D3D11_Texture_SetupCommonBuffer(int bytes);
// Frees the shared work buffer (the back end's end). 0.
int ReleaseTextureUploadBufferD3D11();

// A CPU-readable copy of `rect` (null: all) of one level and slice of the
// texture: `image` views the mapped rows, `staging` receives the staging
// texture, which the caller unmaps and releases. 0 / -1 (logged).
int MapTexture2DD3D11(ID3D11Texture2D* texture, int arraySlice, int mipLevel, const BaseImageRect* rect,
                      BASEIMAGE* image, ID3D11Texture2D** staging);

// Whether an image of a block kind must be decoded before it goes to the
// block's graph: 1 in each out flag when so. 0.
int CheckCompressedFormatMismatchD3D11(GraphSourceBlock* block, int kind, int* mismatch, int alphaKind,
                                       int* alphaMismatch);

// Writes sourceRect of the image to (destX, destY) of the graph, tile by
// tile (sourceTiles 1: relative to the graph's whole source block). 0 / -1.
int TransferImageToTextureD3D11(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                                const BASEIMAGE* image, const BASEIMAGE* alphaImage, int conversionOption,
                                int alphaOption, int sourceTiles, int async);

// Fills the front end's texture entries of this back end. 0.
int InstallDirect3D11Textures();

}  // namespace MdLib
