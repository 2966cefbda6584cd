// The Direct3D 11 side of the mask screen. The front end keeps the mask map
// in main memory; this module keeps a copy of it on the device (the mask
// image, one byte per texel) and a colour buffer of the mask screen's size,
// the masked-drawing buffer. While masking is on, render target 0 is that
// buffer, so every draw lands there; each masked draw first copies the
// rectangle it may change from the real target into the buffer and, once
// drawn, copies it back through a mask pixel shader that keeps the real
// target's pixel wherever the mask protects it.
//
// Drawing into a buffer and copying back, rather than testing the mask in
// every drawing shader, leaves the hundreds of drawing shaders untouched:
// only the copy back knows the mask.
//
// What the module provides:
//  1. The device objects of the mask screen (MaskTexturesD3D11), made at the
//     mask screen's exact size, re-made larger by a two-stage growth that
//     keeps the buffer's contents, and released in a fixed order through the
//     object-counting wrappers.
//  2. The uploads of the mask map, whole or one rectangle, after the front
//     end has changed it.
//  3. The binding of render target 0 (the buffer while masking, else the
//     real draw target) with the draw target's depth buffer and the draw
//     area's viewport.
//  4. The bracket's two copies: the real target into the buffer before a
//     masked draw, the buffer back through the mask after it. With a mask
//     graph set in the front end's MaskScreen, the copy back lays the buffer
//     over the target weighted by one minus the graph's chosen channel (the
//     channel itself when reversed) instead.
// Left out: asynchronous creation from loading workers (the front end calls
// these on the main thread only, so every device call is made at once).
//
// Main thread only.
#pragma once

#include "MdBaseImage.h"
#include "MdGraphicsMaskSupport.h"
#include "Win32D3D11.h"

namespace MdLib {

// Each interface pointer of the mask's own objects holds one reference;
// null means none. The three target fields only borrow: they name the real
// target between a redirect and the application that follows it, and are
// cleared by that application.
struct MaskTexturesD3D11Info {
  ID3D11Texture2D* ImageTexture;          // the mask bytes, the mask alpha format, shader resource only
  ID3D11ShaderResourceView* ImageView;
  ID3D11Texture2D* BufferTexture;         // the masked-drawing buffer, R8G8B8A8_UNORM, shader resource and render target
  ID3D11ShaderResourceView* BufferView;
  ID3D11RenderTargetView* BufferTarget;
  ID3D11Texture2D* OldBufferTexture;      // the previous buffer, kept across a growth until stage 2 copied it
  ID3D11ShaderResourceView* OldBufferView;
  ID3D11RenderTargetView* OldBufferTarget;
  ID3D11Texture2D* TargetTexture;         // the real draw target saved by the redirect
  ID3D11ShaderResourceView* TargetView;
  ID3D11RenderTargetView* TargetRenderView;
  int Width;                              // the size given to stage 1
  int Height;
};
extern MaskTexturesD3D11Info MaskTexturesD3D11;

// Makes what is missing of the mask image (uploading the whole mask map into
// a new one) and of the buffer, at width x height. 0; -1 (logged) when a
// format class has no format or a creation fails. A failure lets go of a
// buffer set aside for a growth as well, so that no draw can land in a
// buffer that is never copied back.
int CreateMaskScreenStage1D3D11(int width, int height);
// After a growth: uploads the whole (grown) mask map, copies the old
// buffer's oldWidth x oldHeight corner 1:1 into the new buffer, moves every
// render-target slot that held the old buffer to the new one and releases
// the old buffer. 0; -1 without a new buffer (the old one is released all
// the same).
int CreateMaskScreenStage2D3D11(int oldWidth, int oldHeight);
// Before a growth: the buffer moves to the "old" fields (whatever they
// held is released first); the mask image and its view are released. 0.
int SetAsideMaskScreenSurfacesD3D11();
// Releases the buffer's target, view and texture, then the image's view and
// texture (and an old buffer still kept). A render-target slot that held a
// released buffer is unbound; slot 0 takes the real draw target. 0.
int ReleaseMaskScreenD3D11();

// The copy back of `rect` through the mask (see 4 above). A mask graph
// handle that is no longer valid is cleared in the front end and the mask
// image is used. Nothing unless masking is on, the buffer exists and a
// redirect saved the real target. 0; -1 when the copy cannot be drawn.
int ApplyMaskScreenD3D11(const BaseImageRect* rect);
// Saves the real draw target (the draw-target graph's face and mip level,
// a shadow map, or the sub back buffer or the back buffer) and copies
// `rect` of it into the same rectangle of the buffer. Nothing unless
// masking is on and the buffer exists. 0; -1 when the copy cannot be drawn.
int RedirectDrawToMaskBufferD3D11(const BaseImageRect* rect);
// The whole mask map into the mask image. 0; -1 without an image or a map.
int UploadWholeMaskImageD3D11();
// `rect` of the mask map into the mask image; the rectangle is clipped to
// both. 0; -1 without an image or a map.
int UploadMaskImageRectD3D11(const BaseImageRect* rect);
// Render target 0 for the state of the mask (see 3 above), after flushing
// the pending draws. A depth buffer whose size differs from the bound
// buffer's is left unbound, since a render target and its depth buffer
// must be of one size. 0; -1 without a device.
int BindDrawTargetForMaskD3D11();

// Fills Direct3D11MaskBackEnd. Called by InstallDirect3D11. 0.
int InstallDirect3D11Mask();

}  // namespace MdLib
