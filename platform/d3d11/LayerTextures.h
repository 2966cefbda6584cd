// What the layer's DXGI half (swap chains) and gdi32's drawing into a swap
// chain's buffer need of the Direct3D 11 device: the OpenGL texture behind a
// texture of the layer, and the word that GL state was changed behind the
// immediate context's back.
// Main thread only, with the layer's GL context current.
#pragma once

#include "Win32D3D11.h"

namespace Platform::D3D11 {

// A texture of the layer as OpenGL holds it. Rows are stored top row first
// (row 0 of the texture's memory is the top row), so a frame read back with
// glReadPixels comes out top row first and a present to a window flips it.
struct GlTexture {
  unsigned name = 0;     // the GL texture name
  unsigned target = 0;   // GL_TEXTURE_2D, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_ARRAY, ...
  unsigned width = 0;    // mip 0
  unsigned height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  unsigned samples = 1;
};

// The GL texture of one of the layer's textures; false for null, for a buffer
// or a 3-D texture, and for an object that is not the layer's.
bool GlTextureOf(ID3D11Resource* resource, GlTexture* texture);

// Whether `device` is a device of the layer (swap chains accept no other).
bool IsLayerDevice(IUnknown* device);

// Code that issues GL calls of its own (swap chains presenting, gdi32 drawing
// into a buffer) calls this afterwards: the immediate contexts then bind
// their framebuffer, program, buffers, textures and states again before
// their next draw instead of trusting what they last set.
void GlStateTouched();

}  // namespace Platform::D3D11
