// How each Direct3D 9 format of the layer lives in OpenGL: the internal format
// a texture is made with, the format and type its rows are moved with (the
// bytes of a locked row are exactly GL's rows), the swizzle that gives the
// channels Direct3D 9 samples, and its size per texel or per 4 x 4 block. The
// YUV formats have no GL form: they live in memory and turn into RGB where
// StretchRect reads them. What GL can do with each format is found once, by
// trying it on the context, and answers every format check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Win32D3D9.h"

namespace Platform::D3D9 {

enum class FormatKind : std::uint8_t {
  kColour,
  kDepth,
  kDepthStencil,
  kCompressed,  // 4 x 4 blocks
  kYuvPacked,   // YUY2, UYVY: two pixels in four bytes
  kYuvPlanar,   // YV12: a Y plane, then V and U planes at half size
};

struct FormatInfo {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  const char* name = "";
  FormatKind kind = FormatKind::kColour;
  unsigned bytes = 0;  // per texel; per block when compressed; per pixel pair / 2 for packed YUV (2)
  unsigned internalFormat = 0;
  unsigned pixelFormat = 0;
  unsigned pixelType = 0;
  int swizzle[4] = {0, 0, 0, 0};  // GL_RED.. GL_ONE per channel; 0 keeps GL's own
  bool s3tc = false;              // needs GL_EXT_texture_compression_s3tc
};

// The entry of a format, or null for a format the layer does not know.
const FormatInfo* FindFormat(D3DFORMAT format);

// Bytes of one row of `width` texels (of block rows when compressed; of the Y
// plane for YV12), and the number of such rows in a `height`-texel image.
std::size_t RowBytes(const FormatInfo& info, unsigned width);
unsigned RowCount(const FormatInfo& info, unsigned height);
// Bytes of a whole `width` x `height` image, the chroma planes of YV12 included.
std::size_t ImageBytes(const FormatInfo& info, unsigned width, unsigned height);

// What GL does with a format on this context (found on the first call, on
// the video thread with the context current).
struct GlSupport {
  bool texture = false;       // 2-D and cube textures
  bool volume = false;        // 3-D textures
  bool renderTarget = false;  // colour attachment of a complete framebuffer
  bool depthStencil = false;  // depth attachment of a complete framebuffer
  int maxSamples = 1;
};
GlSupport SupportOf(const FormatInfo& info);

// The formats a display (and so an adapter format or back buffer) can have.
bool IsDisplayFormat(D3DFORMAT format);

// BT.601 limited range: Y 16..235, U and V 16..240 around 128, to 0..255 RGB,
// rounded and clamped; and the way back, for ColorFill of a YUV surface.
void YuvToRgb(int y, int u, int v, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
void RgbToYuv(int r, int g, int b, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);

// Turns a rectangle of a YUV image (`pitch` bytes per Y row, `height` rows in
// all) into rows of B, G, R, 255 (width x 4 bytes each, top row first).
void YuvRectToBgra(const FormatInfo& info, const std::uint8_t* image, std::size_t pitch, unsigned imageHeight,
                   const RECT& rect, std::uint8_t* out);

}  // namespace Platform::D3D9
