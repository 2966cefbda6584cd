// The format table. Packed 16-bit formats keep their Direct3D bit layouts: a
// B5G6R5 texel has red in bits 11-15 (0xF800 is pure red), which is GL's
// UNSIGNED_SHORT_5_6_5 with RGB; B5G5R5A1 and B4G4R4A4 put blue in the low
// bits, which is GL's BGRA with the _REV packed types.
#include "D3D11Formats.h"

#include <epoxy/gl.h>

#include <iterator>

namespace Platform::D3D11 {

namespace {

// Fills the fields every entry shares. The kind stays colour, filterable stays true and need stays
// none unless a wrapper below changes them.
FormatInfo Colour(DXGI_FORMAT format, unsigned internal, unsigned pixelFormat, unsigned type, unsigned bytes,
                  bool renderable, bool blendable) {
  FormatInfo info;
  info.format = format;
  info.internalFormat = internal;
  info.pixelFormat = pixelFormat;
  info.pixelType = type;
  info.bytes = bytes;
  info.renderable = renderable;
  info.blendable = blendable;
  return info;
}

// Integer entries are always renderable, never blendable and never filterable.
FormatInfo Integer(DXGI_FORMAT format, unsigned internal, unsigned pixelFormat, unsigned type, unsigned bytes) {
  FormatInfo info = Colour(format, internal, pixelFormat, type, bytes, true, false);
  info.kind = FormatKind::kInteger;
  info.filterable = false;
  return info;
}

// Takes the entry by value and returns it with the vertex fields set, so it can wrap any builder.
// A nonzero vertexComponents is what FormatSupport reads as a vertex format.
FormatInfo Vertex(FormatInfo info, int components, unsigned type, bool normalised, bool integer) {
  info.vertexComponents = components;
  info.vertexType = type;
  info.vertexNormalised = normalised;
  info.vertexInteger = integer;
  return info;
}

// Depth entries are renderable and not filterable. Whether one can be sampled depends on Typeless,
// as FormatSupport reads it.
FormatInfo Depth(DXGI_FORMAT format, unsigned internal, unsigned pixelFormat, unsigned type, unsigned bytes,
                 FormatKind kind) {
  FormatInfo info = Colour(format, internal, pixelFormat, type, bytes, true, false);
  info.kind = kind;
  info.filterable = false;
  return info;
}

// Pixel format and type stay 0 for compressed entries, and `bytes` counts per 4x4 block: 8 for
// BC1, and 16 for BC2, BC3 and BC7.
FormatInfo Compressed(DXGI_FORMAT format, unsigned internal, unsigned bytes, FormatNeed need) {
  FormatInfo info = Colour(format, internal, 0, 0, bytes, false, false);
  info.kind = FormatKind::kCompressed;
  info.need = need;
  return info;
}

FormatInfo Typeless(FormatInfo info) {
  info.typeless = true;
  return info;
}

// FindFormat returns the first entry whose format matches, searching in this order.
const FormatInfo kFormats[] = {
    Typeless(Colour(DXGI_FORMAT_R32G32B32A32_TYPELESS, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true, false)),
    Vertex(Colour(DXGI_FORMAT_R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true, false), 4, GL_FLOAT,
           false, false),
    Vertex(Integer(DXGI_FORMAT_R32G32B32A32_UINT, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16), 4,
           GL_UNSIGNED_INT, false, true),
    Vertex(Integer(DXGI_FORMAT_R32G32B32A32_SINT, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16), 4, GL_INT, false, true),
    Vertex(Colour(DXGI_FORMAT_R32G32B32_FLOAT, GL_RGB32F, GL_RGB, GL_FLOAT, 12, false, false), 3, GL_FLOAT, false,
           false),
    Vertex(Colour(DXGI_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, true, true), 4,
           GL_HALF_FLOAT, false, false),
    Vertex(Colour(DXGI_FORMAT_R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, true, true), 4,
           GL_UNSIGNED_SHORT, true, false),
    Vertex(Integer(DXGI_FORMAT_R16G16B16A16_UINT, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8), 4,
           GL_UNSIGNED_SHORT, false, true),
    Vertex(Colour(DXGI_FORMAT_R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, true, false), 2, GL_FLOAT, false, false),
    Typeless(Colour(DXGI_FORMAT_R8G8B8A8_TYPELESS, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true, true)),
    Vertex(Colour(DXGI_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true, true), 4,
           GL_UNSIGNED_BYTE, true, false),
    Vertex(Integer(DXGI_FORMAT_R8G8B8A8_UINT, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4), 4,
           GL_UNSIGNED_BYTE, false, true),
    Vertex(Colour(DXGI_FORMAT_R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, true, true), 2, GL_HALF_FLOAT, false,
           false),
    Vertex(Colour(DXGI_FORMAT_R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, true, true), 2, GL_UNSIGNED_SHORT,
           true, false),
    Typeless(Colour(DXGI_FORMAT_R32_TYPELESS, GL_R32F, GL_RED, GL_FLOAT, 4, true, false)),
    Depth(DXGI_FORMAT_D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, FormatKind::kDepth),
    Vertex(Colour(DXGI_FORMAT_R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, true, false), 1, GL_FLOAT, false, false),
    Vertex(Integer(DXGI_FORMAT_R32_UINT, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4), 1, GL_UNSIGNED_INT, false,
           true),
    Vertex(Integer(DXGI_FORMAT_R32_SINT, GL_R32I, GL_RED_INTEGER, GL_INT, 4), 1, GL_INT, false, true),
    Typeless(Depth(DXGI_FORMAT_R24G8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
                   FormatKind::kDepthStencil)),
    Depth(DXGI_FORMAT_D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
          FormatKind::kDepthStencil),
    // The view format that samples the depth of a D24S8 texture.
    Depth(DXGI_FORMAT_R24_UNORM_X8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
          FormatKind::kDepthStencil),
    Vertex(Colour(DXGI_FORMAT_R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, true, true), 2, GL_UNSIGNED_BYTE, true,
           false),
    Typeless(Colour(DXGI_FORMAT_R16_TYPELESS, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, true, true)),
    Vertex(Colour(DXGI_FORMAT_R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true, true), 1, GL_HALF_FLOAT, false,
           false),
    Depth(DXGI_FORMAT_D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, FormatKind::kDepth),
    Vertex(Colour(DXGI_FORMAT_R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, true, true), 1, GL_UNSIGNED_SHORT,
           true, false),
    Vertex(Integer(DXGI_FORMAT_R16_UINT, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2), 1, GL_UNSIGNED_SHORT, false,
           true),
    Vertex(Colour(DXGI_FORMAT_R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, true, true), 1, GL_UNSIGNED_BYTE, true,
           false),
    // A8 lives in red and is sampled through a swizzle; GL cannot route a
    // program's alpha output into it, so it is no render target.
    Colour(DXGI_FORMAT_A8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false),
    Compressed(DXGI_FORMAT_BC1_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, FormatNeed::kS3tc),
    Compressed(DXGI_FORMAT_BC2_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, FormatNeed::kS3tc),
    Compressed(DXGI_FORMAT_BC3_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, FormatNeed::kS3tc),
    Colour(DXGI_FORMAT_B5G6R5_UNORM, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true, true),
    Colour(DXGI_FORMAT_B5G5R5A1_UNORM, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true, true),
    Colour(DXGI_FORMAT_B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, true),
    Colour(DXGI_FORMAT_B8G8R8X8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, true),
    Compressed(DXGI_FORMAT_BC7_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM, 16, FormatNeed::kBptc),
    Compressed(DXGI_FORMAT_BC7_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 16, FormatNeed::kBptc),
    Colour(DXGI_FORMAT_B4G4R4A4_UNORM, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true, true),
};

// Entries the table builds in place.
struct Extras {
  // A copy of kFormats with the same length, so AllFormats can report std::size(kFormats) as its
  // count.
  FormatInfo formats[std::size(kFormats)];
  Extras() {
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
      formats[i] = kFormats[i];
      FormatInfo& info = formats[i];
      // Flags that the builders take no argument for are set here on the copies, by format or by
      // kind.
      if (info.format == DXGI_FORMAT_A8_UNORM) info.alphaOnly = true;
      if (info.format == DXGI_FORMAT_B8G8R8X8_UNORM) info.noAlpha = true;
      if (info.format == DXGI_FORMAT_B8G8R8A8_UNORM) {
        // GL_BGRA in place of a component count is GL's way of asking for a four-component
        // attribute read in BGRA order, which it allows only with normalised unsigned bytes.
        info.vertexComponents = GL_BGRA;
        info.vertexType = GL_UNSIGNED_BYTE;
        info.vertexNormalised = true;
        info.vertexBgra = true;
      }
      // Three entries are depth-stencil: R24G8_TYPELESS, D24_UNORM_S8_UINT and
      // R24_UNORM_X8_TYPELESS. All of them are stored as GL_DEPTH24_STENCIL8, so all three get the
      // swap.
      if (info.kind == FormatKind::kDepthStencil) info.swapDepthStencil = true;
      // Only these two entries are marked for index buffers, the 16-bit and 32-bit unsigned index
      // formats.
      if (info.format == DXGI_FORMAT_R16_UINT || info.format == DXGI_FORMAT_R32_UINT) info.indexFormat = true;
    }
  }
};

// A function-local static: the table is built on the first call, and the language runs that
// initialisation exactly once even when first calls are concurrent.
const Extras& Table() {
  static const Extras table;
  return table;
}

}  // namespace

// A linear scan over the built table, returning null for a format it does not hold.
const FormatInfo* FindFormat(DXGI_FORMAT format) {
  for (const FormatInfo& info : Table().formats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

// Only the two typeless formats change, and only when bound for depth: R32_TYPELESS takes
// D32_FLOAT's entry and R16_TYPELESS takes D16_UNORM's. Every other case returns `info` itself.
// Both target formats are in the table, so the lookups here never return null.
const FormatInfo& StorageFormat(const FormatInfo& info, bool depthBound) {
  if (depthBound && info.format == DXGI_FORMAT_R32_TYPELESS) return *FindFormat(DXGI_FORMAT_D32_FLOAT);
  if (depthBound && info.format == DXGI_FORMAT_R16_TYPELESS) return *FindFormat(DXGI_FORMAT_D16_UNORM);
  return info;
}

unsigned TextureInternalFormat(const FormatInfo& info, bool depthBound) {
  return StorageFormat(info, depthBound).internalFormat;
}

// Compressed rows count whole 4x4 blocks. BC1 at 10 texels wide is (10 + 3) / 4 = 3 blocks of 8
// bytes, so 24 bytes; R8G8B8A8 at 10 wide is 40 bytes.
std::size_t RowBytes(const FormatInfo& info, unsigned width) {
  if (info.kind == FormatKind::kCompressed) return static_cast<std::size_t>((width + 3) / 4) * info.bytes;
  return static_cast<std::size_t>(width) * info.bytes;
}

// A compressed image 10 texels high has (10 + 3) / 4 = 3 block rows, and one 1 texel high still
// has 1.
unsigned RowCount(const FormatInfo& info, unsigned height) {
  return info.kind == FormatKind::kCompressed ? (height + 3) / 4 : height;
}

// Hands out the built copies, which carry the flags set by Extras, not kFormats itself.
const FormatInfo* AllFormats(std::size_t* count) {
  if (count != nullptr) *count = std::size(kFormats);
  return Table().formats;
}

}  // namespace Platform::D3D11
