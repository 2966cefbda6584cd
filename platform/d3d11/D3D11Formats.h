// How each DXGI format of the layer lives in OpenGL: the internal format a
// texture is made with, the format and type its rows are moved with, its size
// per texel (or per 4x4 block), and what the device can do with it. One table
// serves texture creation, uploads, read-back, views, vertex input and the
// format-support answers, so a format's GL form is written down once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Win32Dxgi.h"

namespace Platform::D3D11 {

enum class FormatKind : std::uint8_t {
  kColour,      // normalised or float colour
  kInteger,     // unsigned or signed integer colour
  kDepth,       // depth only
  kDepthStencil,
  kCompressed,  // 4x4 blocks
};

// What a format needs of the GL context beyond 3.3 core.
enum class FormatNeed : std::uint8_t { kNone, kS3tc, kBptc };

struct FormatInfo {
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  unsigned internalFormat = 0;   // GL internal format of a texture
  unsigned pixelFormat = 0;      // GL format of the rows in memory
  unsigned pixelType = 0;        // GL type of the rows in memory
  unsigned bytes = 0;            // bytes per texel, or per 4x4 block when compressed
  FormatKind kind = FormatKind::kColour;
  FormatNeed need = FormatNeed::kNone;
  bool renderable = false;       // GL 3.3 requires it colour- or depth-renderable
  bool blendable = false;
  bool filterable = true;
  bool alphaOnly = false;        // A8: stored in red, sampled as (0, 0, 0, r)
  bool noAlpha = false;          // B8G8R8X8: sampled with alpha 1
  bool typeless = false;
  bool swapDepthStencil = false; // D24S8: D3D keeps depth in the low 24 bits, GL in the high
  // Vertex input: components and GL type, 0 when not a vertex format.
  int vertexComponents = 0;
  unsigned vertexType = 0;
  bool vertexNormalised = false;
  bool vertexInteger = false;
  bool vertexBgra = false;
  // Index buffers.
  bool indexFormat = false;
};

// The entry of a format, or null for a format the layer does not know.
const FormatInfo* FindFormat(DXGI_FORMAT format);

// The internal format a texture of `info` is made with, given its binding:
// the typeless 16- and 32-bit formats are depth textures when bound as depth
// and colour textures otherwise.
unsigned TextureInternalFormat(const FormatInfo& info, bool depthBound);
// The entry that a typeless texture bound for depth uses for its rows.
const FormatInfo& StorageFormat(const FormatInfo& info, bool depthBound);

// Bytes of one row of `width` texels (of 4-texel block rows when compressed),
// and the number of rows of a `height`-texel image.
std::size_t RowBytes(const FormatInfo& info, unsigned width);
unsigned RowCount(const FormatInfo& info, unsigned height);

// Every format of the table, for the format-support answers and the tests.
const FormatInfo* AllFormats(std::size_t* count);

}  // namespace Platform::D3D11
