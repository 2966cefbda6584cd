// The Direct3D 9 side of the mask screen. As on Direct3D 11, the front end
// keeps the mask map in main memory; this module keeps a copy of it on the
// device (the mask image: the mask bytes in the alpha of a lockable texture)
// and a colour buffer, the masked-drawing buffer. While masking is on,
// render target 0 is that buffer, so every draw lands there; each masked
// draw first copies the rectangle it may change from the real target into
// the buffer and, once drawn, lays it back through the mask.
//
// The shaping decision: both textures are made at power-of-two sizes (a
// Direct3D 9 device need not take others), and the copy back is a
// fixed-function draw, so that it needs no shader: stage 0 reads the
// buffer's colour, stage 1 the mask's alpha, and the alpha test keeps the
// buffer's pixel only where the mask byte is 0 (reversed: not 0).
//
// What the module provides:
//  1. The device objects of the mask screen (MaskTexturesD3D9): made when
//     the mask screen opens, set aside and made again larger when it grows
//     (the buffer's contents are copied into the new one), released when it
//     closes or the device goes.
//  2. The mask map's uploads: a rectangle, or the whole image filled with
//     0x00 or 0xFF.
//  3. The binding of render target 0 (the buffer while masking, else the
//     real draw target) with the draw target's depth buffer and the draw
//     area's viewport.
//  4. The bracket's two copies. With a mask graph set in the front end's
//     MaskScreen, the copy back lays the buffer over the target weighted by
//     one minus the graph's chosen channel (the channel itself when
//     reversed): a colour channel through the mask-with-graph pixel shader,
//     the alpha channel through the stages with a white texture factor.
// Left out: calls from loading workers (the front end makes them on the
// main thread only).
//
// Main thread only.
#pragma once

#include "MdBaseImage.h"
#include "MdGraphicsMaskSupport.h"
#include "Win32D3D9.h"

namespace MdLib {

// Each of the mask's own interface pointers holds one reference; null means
// none. The two recorded surfaces only borrow: they name the buffer and the
// real target between a redirect and the application that follows it, and
// are cleared by that application.
struct MaskTexturesD3D9Info {
  IDirect3DTexture9* ImageTexture;         // the mask bytes: dynamic, the mask alpha format, default pool
  IDirect3DTexture9* BufferTexture;        // the masked-drawing buffer: render target, the back buffer's format
  IDirect3DSurface9* BufferSurface;        // level 0 of the buffer texture
  IDirect3DTexture9* OldImageTexture;      // the previous set, kept across a growth until stage 2
  IDirect3DTexture9* OldBufferTexture;
  IDirect3DSurface9* OldBufferSurface;
  IDirect3DSurface9* SavedBufferSurface;   // recorded by the redirect
  IDirect3DSurface9* TargetSurface;
  int Width;                               // the power-of-two sizes of both textures
  int Height;
};
extern MaskTexturesD3D9Info MaskTexturesD3D9;

// Makes what is missing of the mask image (all bytes 0, then the mask map's
// bytes) and of the buffer, at width x height raised to powers of two. 0;
// -1 (logged) when a format class has no format or a creation fails. A
// failure lets go of a set put aside for a growth as well, so that no draw
// can land in a buffer that is never copied back.
int CreateMaskScreenStage1D3D9(int width, int height);
// After a growth: uploads the whole (grown) mask map, releases the old
// image, copies the old buffer's oldWidth x oldHeight corner 1:1 into the
// new buffer, moves every render-target slot that held the old buffer to
// the new one and releases the old buffer. 0; -1 without a new buffer (the
// old set is released all the same).
int CreateMaskScreenStage2D3D9(int oldWidth, int oldHeight);
// Before a growth: the image, the buffer and its surface move to the "old"
// fields (whatever they held is released first). 0.
int SetAsideMaskScreenSurfacesD3D9();
// Releases the image, the buffer's surface and texture, and an old set
// still kept. A render-target slot that held a released buffer is unbound;
// slot 0 takes the real draw target. 0.
int ReleaseMaskScreenD3D9();

// The copy back of `rect` through the mask (see 4 above) into the target the
// redirect recorded. A mask graph handle that is no longer valid is cleared
// in the front end and the mask image is used. Nothing unless masking is
// on, the buffer exists and a redirect recorded a target. 0; -1 without a
// device or when the quad cannot be drawn.
int ApplyMaskScreenD3D9(const BaseImageRect* rect);
// Records the buffer and the real draw target (a shadow map, the draw
// target graph's draw surface, the sub back buffer or the back buffer) and
// copies `rect` of the target into the same rectangle of the buffer.
// Nothing unless masking is on and the buffer exists. 0; -1 without a
// device or when the copy fails.
int RedirectDrawToMaskBufferD3D9(const BaseImageRect* rect);
// Sets every byte of each row of the mask image that the mask map covers,
// colour bytes too, to 0xFF (fill not 0) or 0x00. 0, also when the image
// cannot be locked; -1 without an image or a map.
int UploadWholeMaskImageD3D9(int fill);
// Render target 0 for the state of the mask (see 3 above), after flushing
// the pending draws. 0; -1 without a device.
int BindDrawTargetForMaskD3D9();
// `rect` of the mask map into the mask bytes of the image; the rectangle is
// clipped to the draw area, the map and the image. 0 (also when nothing is
// left); -1 without an image or a map, or when the image cannot be locked.
int UploadMaskImageRectD3D9(const BaseImageRect* rect);

// The surface draws go to while the mask is not in use, in the order of
// preference of the draw-target binding: a shadow map, the draw-target
// graph's multisample surface or its face's level 0, the sub back buffer,
// the back buffer. Null only without a device.
IDirect3DSurface9* RealDrawSurfaceD3D9();

// Fills Direct3D9MaskBackEnd. Called by InstallDirect3D9. 0.
int InstallDirect3D9Mask();

}  // namespace MdLib
