// Buffers and textures: checking their descriptions as Direct3D does, making
// their GL storage and moving rows into it. Textures are made and filled on a
// texture unit of their own (kScratchUnit) and buffers through
// GL_COPY_WRITE_BUFFER, bindings the immediate context never caches, so
// making a resource disturbs no state the context relies on.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "D3D11Objects.h"

namespace Platform::D3D11 {

namespace {

// GL texture-unit enum of the scratch unit; MakeGlStorage and SendRows make it active before
// binding, so the texture binding they set and then clear is always the one on this unit.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + kScratchTextureUnit;

// Counts how many times the largest dimension can be halved before reaching 1, plus one for the
// base level. Example: 640x480x1 halves 640 through 320, 160, 80, 40, 20, 10, 5, 2, 1, giving 10
// levels; a 1x1x1 texture gives 1. Callers reject zero sizes before calling.
unsigned FullMipCount(unsigned width, unsigned height, unsigned depth) {
  unsigned largest = std::max({width, height, depth});
  unsigned count = 1;
  while (largest > 1) {
    largest >>= 1;
    ++count;
  }
  return count;
}

// Formats allowed with D3D11_BIND_DEPTH_STENCIL: the three depth formats plus the typeless
// families that hold them, so a depth texture can also be created in the typeless form that shader
// reads need.
bool IsDepthCapable(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_D16_UNORM:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R16_TYPELESS:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_R32_TYPELESS:
      return true;
    default:
      return false;
  }
}

// D3D keeps D24S8 depth in the low 24 bits and stencil in the top byte; GL's
// UNSIGNED_INT_24_8 the other way round.
void SwapDepthStencil(unsigned char* rows, std::size_t bytes, bool toGl) {
  // Steps one 32-bit word at a time; any trailing bytes short of a full word are left as they are.
  // memcpy is used because the rows may be unaligned.
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    std::uint32_t value;
    std::memcpy(&value, rows + i, 4);
    // Rotates by one byte. Example: with toGl, a D3D word with stencil in the top byte and depth
    // in the low 24 bits rotates left 8, moving depth to the high 24 bits and stencil to the low
    // byte; the other direction rotates right 8 to undo it.
    value = toGl ? (value << 8) | (value >> 24) : (value >> 8) | (value << 24);
    std::memcpy(rows + i, &value, 4);
  }
}

// Order matters: 3-D is tested first, then multisampling, then the cube flag. CreateTexture2D
// rejects cube textures with more than one sample, so the multisample branch never has to consider
// the cube flag. An ArraySize of exactly 6 is a plain cube map, while 12, 18 and so on become a
// cube-map array.
GLenum TargetOf(const TextureCore& texture) {
  if (texture.kind == ResourceKind::kTexture3D) return GL_TEXTURE_3D;
  if (texture.samples > 1) return texture.arraySize > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
  if ((texture.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
    return texture.arraySize == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_CUBE_MAP_ARRAY;
  }
  return texture.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
}

// Creates the GL texture on the scratch unit and allocates every mip level without data, then sets
// the level range and swizzle before unbinding. The storage format, not the D3D format, supplies
// the GL internal format, pixel format and type.
void MakeGlStorage(TextureCore& texture, const GlCaps& caps) {
  texture.glTarget = TargetOf(texture);
  glGenTextures(1, &texture.glName);
  glActiveTexture(kScratchUnit);
  glBindTexture(texture.glTarget, texture.glName);
  const GLenum internal = texture.storage->internalFormat;
  const GLsizei w = static_cast<GLsizei>(texture.width), h = static_cast<GLsizei>(texture.height);
  const GLsizei mips = static_cast<GLsizei>(texture.mipLevels);
  const GLsizei layers = static_cast<GLsizei>(texture.arraySize);
  const GLsizei samples = static_cast<GLsizei>(texture.samples);
  switch (texture.glTarget) {
    case GL_TEXTURE_2D_MULTISAMPLE:
      // GL_TRUE asks for fixed sample locations.
      glTexImage2DMultisample(texture.glTarget, samples, internal, w, h, GL_TRUE);
      break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
      glTexImage3DMultisample(texture.glTarget, samples, internal, w, h, layers, GL_TRUE);
      break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_CUBE_MAP:
      // With immutable storage one call allocates all levels and, for a cube map, all six faces at
      // once.
      if (caps.textureStorage) {
        glTexStorage2D(texture.glTarget, mips, internal, w, h);
        break;
      }
      // Fallback path: each level, and each cube face, is given its own image with null data,
      // sized by the texture's mip dimensions.
      for (unsigned mip = 0; mip < texture.mipLevels; ++mip) {
        const GLsizei mw = static_cast<GLsizei>(texture.MipWidth(mip));
        const GLsizei mh = static_cast<GLsizei>(texture.MipHeight(mip));
        const unsigned faces = texture.glTarget == GL_TEXTURE_CUBE_MAP ? 6 : 1;
        for (unsigned face = 0; face < faces; ++face) {
          // GL's six face targets are consecutive enums, so face 0 to 5 maps to +X, -X, +Y, -Y,
          // +Z, -Z.
          const GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
          if (texture.storage->kind == FormatKind::kCompressed) {
            // Compressed images must be given their byte size even with no data, computed from the
            // row bytes and row count of this mip.
            const GLsizei size = static_cast<GLsizei>(RowBytes(*texture.storage, texture.MipWidth(mip)) *
                                                      RowCount(*texture.storage, texture.MipHeight(mip)));
            glCompressedTexImage2D(target, static_cast<GLint>(mip), internal, mw, mh, 0, size, nullptr);
          } else {
            glTexImage2D(target, static_cast<GLint>(mip), static_cast<GLint>(internal), mw, mh, 0,
                         texture.storage->pixelFormat, texture.storage->pixelType, nullptr);
          }
        }
      }
      break;
    default: {  // 2-D arrays, cube arrays, 3-D
      const bool is3D = texture.glTarget == GL_TEXTURE_3D;
      // The third dimension is the texel depth for 3-D and the layer count for arrays and cube
      // arrays. For a cube array, arraySize already counts faces, so 12 means two cubes.
      const GLsizei d = is3D ? static_cast<GLsizei>(texture.depth) : layers;
      if (caps.textureStorage) {
        glTexStorage3D(texture.glTarget, mips, internal, w, h, d);
        break;
      }
      for (unsigned mip = 0; mip < texture.mipLevels; ++mip) {
        // Only 3-D depth shrinks per level; array layers stay the same at every level.
        const GLsizei md = is3D ? static_cast<GLsizei>(texture.MipDepth(mip)) : d;
        const GLsizei mw = static_cast<GLsizei>(texture.MipWidth(mip));
        const GLsizei mh = static_cast<GLsizei>(texture.MipHeight(mip));
        if (texture.storage->kind == FormatKind::kCompressed) {
          const GLsizei size = static_cast<GLsizei>(RowBytes(*texture.storage, texture.MipWidth(mip)) *
                                                    RowCount(*texture.storage, texture.MipHeight(mip))) * md;
          glCompressedTexImage3D(texture.glTarget, static_cast<GLint>(mip), internal, mw, mh, md, 0, size, nullptr);
        } else {
          glTexImage3D(texture.glTarget, static_cast<GLint>(mip), static_cast<GLint>(internal), mw, mh, md, 0,
                       texture.storage->pixelFormat, texture.storage->pixelType, nullptr);
        }
      }
      break;
    }
  }
  // Level range and swizzle are set only for single-sampled targets.
  if (texture.samples == 1) {
    glTexParameteri(texture.glTarget, GL_TEXTURE_BASE_LEVEL, 0);
    // MAX_LEVEL is clamped to the last allocated level so the texture is complete even when the
    // fallback path allocated fewer levels than a full chain. Example: 10 levels gives MAX_LEVEL
    // 9.
    glTexParameteri(texture.glTarget, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.mipLevels - 1));
    if (texture.format->alphaOnly) {
      // Alpha-only formats are read back as (0, 0, 0, red): RGB come from zero and alpha from the
      // red channel.
      const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
      glTexParameteriv(texture.glTarget, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (texture.format->noAlpha) {
      // Formats without alpha sample with alpha forced to one.
      glTexParameteri(texture.glTarget, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
  }
  glBindTexture(texture.glTarget, 0);
}

}  // namespace

// ---- objects ----
Buffer::Buffer(Device* device, const D3D11_BUFFER_DESC& desc) : DeviceChild(device), desc(desc) {
  // The kind tag and object id are set in the constructor body, after the DeviceChild base is
  // built.
  kind = ResourceKind::kBuffer;
  id = NextObjectId();
}

Buffer::~Buffer() {
  // A zero name means no GL buffer exists, so nothing is deleted.
  if (name != 0) glDeleteBuffers(1, &name);
}

HRESULT Buffer::QueryInterface(REFIID iid, void** object) {
  // Answers for ID3D11Buffer and ID3D11Resource, each cast to its own interface pointer.
  const QueryAnswer answers[] = {{&IID_ID3D11Buffer, static_cast<ID3D11Buffer*>(this)},
                                 {&IID_ID3D11Resource, static_cast<ID3D11Resource*>(this)}};
  return AnswerQueryAmong(this, iid, answers, std::size(answers), object);
}

TextureCore::~TextureCore() {
  // Each handle is checked first because a staging texture holds only cpuBuffer while other
  // textures hold only glName, and readFence is set only while a read is pending.
  if (readFence != nullptr) glDeleteSync(readFence);
  if (glName != 0) glDeleteTextures(1, &glName);
  if (cpuBuffer != 0) glDeleteBuffers(1, &cpuBuffer);
}

// Places every subresource of the CPU copy end to end in D3D subresource order, slice by slice
// with mips inside each slice, so index slice * mipLevels + mip matches D3D numbering. The pitches
// come from the D3D format, not the storage format. Example: if RowBytes gives 16 for a 4-wide row
// and the row count equals the height, a 4x4 texture with 3 mips gets offsets 0, 64 and 80, and
// cpuBytes becomes 84.
void TextureCore::PlanLayouts() {
  layouts.assign(subresources(), Layout{});
  std::size_t offset = 0;
  for (unsigned slice = 0; slice < arraySize; ++slice) {
    for (unsigned mip = 0; mip < mipLevels; ++mip) {
      Layout& layout = layouts[slice * mipLevels + mip];
      layout.width = MipWidth(mip);
      layout.height = MipHeight(mip);
      layout.depth = MipDepth(mip);
      layout.rowPitch = RowBytes(*format, layout.width);
      // depthPitch covers one 2-D image; a 3-D level takes depthPitch times its depth.
      layout.depthPitch = layout.rowPitch * RowCount(*format, layout.height);
      layout.offset = offset;
      offset += layout.depthPitch * layout.depth;
    }
  }
  // The total size; CreateTexture uses it to size a staging texture's buffer.
  cpuBytes = offset;
}

Texture2D::Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc) : DeviceChild(device), desc(desc) {
  kind = ResourceKind::kTexture2D;
  id = NextObjectId();
}

// Removes this texture's id from the device's records before the TextureCore destructor frees the
// GL objects.
Texture2D::~Texture2D() { device()->ForgetResource(id); }

HRESULT Texture2D::QueryInterface(REFIID iid, void** object) {
  const QueryAnswer answers[] = {{&IID_ID3D11Texture2D, static_cast<ID3D11Texture2D*>(this)},
                                 {&IID_ID3D11Resource, static_cast<ID3D11Resource*>(this)}};
  return AnswerQueryAmong(this, iid, answers, std::size(answers), object);
}

// desc.MipLevels was replaced with the resolved count at creation, so a requested 0 reads back as
// the full chain length.
void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* out) {
  if (out != nullptr) *out = desc;
}

Texture3D::Texture3D(Device* device, const D3D11_TEXTURE3D_DESC& desc) : DeviceChild(device), desc(desc) {
  kind = ResourceKind::kTexture3D;
  id = NextObjectId();
}

Texture3D::~Texture3D() { device()->ForgetResource(id); }

HRESULT Texture3D::QueryInterface(REFIID iid, void** object) {
  const QueryAnswer answers[] = {{&IID_ID3D11Texture3D, static_cast<ID3D11Texture3D*>(this)},
                                 {&IID_ID3D11Resource, static_cast<ID3D11Resource*>(this)}};
  return AnswerQueryAmong(this, iid, answers, std::size(answers), object);
}

// ---- uploads ----
namespace {

// Rows reach GL tightly packed with no padding, so alignment 1 and zero row length and skips make
// GL read them exactly as packed. GL's unpack state is global, so every field is reset in case
// other code changed it.
void ResetUnpack() {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
}

// Sends packed rows (a pointer, or an offset into the bound unpack buffer) to
// a region of one subresource.
void SendRows(const TextureCore& texture, unsigned subresource, const Region& region, const void* source) {
  const FormatInfo& format = *texture.storage;
  const unsigned mip = subresource % texture.mipLevels;
  const unsigned slice = subresource / texture.mipLevels;
  glActiveTexture(kScratchUnit);
  glBindTexture(texture.glTarget, texture.glName);
  const GLint level = static_cast<GLint>(mip);
  const GLint x = static_cast<GLint>(region.x), y = static_cast<GLint>(region.y);
  const GLsizei w = static_cast<GLsizei>(region.width), h = static_cast<GLsizei>(region.height);
  const bool compressed = format.kind == FormatKind::kCompressed;
  // The byte size is only used by the compressed calls.
  const GLsizei size = static_cast<GLsizei>(RowBytes(format, region.width) * RowCount(format, region.height) *
                                            region.depth);
  switch (texture.glTarget) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_CUBE_MAP: {
      // For a plain cube map the slice is the face; a cube array instead goes to the default
      // branch, where the slice is the layer-face index, so slice 8 is face 2 of cube 1.
      const GLenum target = texture.glTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice
                                                                    : GL_TEXTURE_2D;
      if (compressed) {
        glCompressedTexSubImage2D(target, level, x, y, w, h, format.internalFormat, size, source);
      } else {
        glTexSubImage2D(target, level, x, y, w, h, format.pixelFormat, format.pixelType, source);
      }
      break;
    }
    default: {
      const bool is3D = texture.glTarget == GL_TEXTURE_3D;
      // For 3-D the region supplies z and depth; for arrays the region covers exactly one layer,
      // the slice.
      const GLint z = is3D ? static_cast<GLint>(region.z) : static_cast<GLint>(slice);
      const GLsizei d = is3D ? static_cast<GLsizei>(region.depth) : 1;
      if (compressed) {
        glCompressedTexSubImage3D(texture.glTarget, level, x, y, z, w, h, d, format.internalFormat, size, source);
      } else {
        glTexSubImage3D(texture.glTarget, level, x, y, z, w, h, d, format.pixelFormat, format.pixelType, source);
      }
      break;
    }
  }
  glBindTexture(texture.glTarget, 0);
}

}  // namespace

// Fills a whole subresource from a GL buffer bound as the pixel unpack buffer; with that binding,
// GL reads the data pointer as a byte offset into the buffer, hence the cast. Multisampled
// textures and those without a GL texture are skipped.
void UploadFromBuffer(const TextureCore& texture, unsigned subresource, unsigned buffer, std::size_t offset) {
  if (texture.samples > 1 || texture.glName == 0) return;
  const TextureCore::Layout& layout = texture.layouts[subresource];
  Region region;
  region.width = layout.width;
  region.height = layout.height;
  region.depth = layout.depth;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  ResetUnpack();
  SendRows(texture, subresource, region, reinterpret_cast<const void*>(offset));
  // Unbinding matters: while an unpack buffer is bound, later uploads from client memory would be
  // read as offsets into it.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// Rewrites one staging subresource in place inside its CPU buffer, in the direction toGl gives.
// Formats without the depth-stencil swap and textures without a CPU buffer are left alone.
void SwapStagingDepthStencil(const TextureCore& staging, unsigned subresource, bool toGl) {
  if (!staging.format->swapDepthStencil || staging.cpuBuffer == 0) return;
  const TextureCore::Layout& layout = staging.layouts[subresource];
  const std::size_t bytes = layout.depthPitch * layout.depth;
  glBindBuffer(GL_COPY_WRITE_BUFFER, staging.cpuBuffer);
  // The mapping is read-write because each word is read, rotated and written back. If mapping
  // fails, the bytes stay unchanged and the buffer is still unbound.
  void* rows = glMapBufferRange(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(layout.offset),
                                static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
  if (rows != nullptr) {
    SwapDepthStencil(static_cast<unsigned char*>(rows), bytes, toGl);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// Accepts rows at the caller's pitches; a pitch of 0 means tightly packed. Staging textures get
// the rows in their CPU buffer, other textures get them through SendRows.
void UploadRegion(const TextureCore& texture, unsigned subresource, const Region& region, const void* data,
                  std::size_t rowPitch, std::size_t depthPitch) {
  const FormatInfo& format = *texture.storage;
  const std::size_t tightRow = RowBytes(format, region.width);
  const unsigned rows = RowCount(format, region.height);
  const std::size_t tightSlice = tightRow * rows;
  if (rowPitch == 0) rowPitch = tightRow;
  if (depthPitch == 0) depthPitch = rowPitch * rows;
  const unsigned char* source = static_cast<const unsigned char*>(data);
  // Rows go to GL packed; a copy is made only when the pitches differ or the
  // texels need rearranging.
  std::vector<unsigned char> packed;
  // Example: a region 10 texels wide with 4-byte texels has tightRow 40; a caller rowPitch of 64
  // forces a copy that takes 40 bytes from each 64-byte source row. depthPitch matters only when
  // more than one slice is sent. Staging rows keep D3D byte order here, so only non-staging
  // depth-stencil data is rotated.
  const bool needsCopy = rowPitch != tightRow || (region.depth > 1 && depthPitch != tightSlice) ||
                         (format.swapDepthStencil && !texture.staging());
  if (needsCopy) {
    packed.resize(tightSlice * region.depth);
    for (unsigned z = 0; z < region.depth; ++z) {
      for (unsigned row = 0; row < rows; ++row) {
        std::memcpy(packed.data() + z * tightSlice + row * tightRow, source + z * depthPitch + row * rowPitch,
                    tightRow);
      }
    }
    if (format.swapDepthStencil && !texture.staging()) SwapDepthStencil(packed.data(), packed.size(), true);
    source = packed.data();
  }
  // Each row goes to its place in the subresource's CPU layout with a separate write, because
  // buffer rows are rowPitch apart while the packed source rows are tightRow apart.
  if (texture.staging()) {
    const TextureCore::Layout& layout = texture.layouts[subresource];
    // x is the byte offset of the region's first column and y its first row in the format's row
    // units.
    const std::size_t x = RowBytes(format, region.x);
    const unsigned y = RowCount(format, region.y);
    glBindBuffer(GL_COPY_WRITE_BUFFER, texture.cpuBuffer);
    for (unsigned z = 0; z < region.depth; ++z) {
      for (unsigned row = 0; row < rows; ++row) {
        // Example: with layout offset 64, rowPitch 16, 4-byte texels and a region at x 1, y 1, z
        // 0, the first row lands at 64 + 16 + 4 = 84.
        const std::size_t at = layout.offset + (region.z + z) * layout.depthPitch + (y + row) * layout.rowPitch + x;
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(tightRow),
                        source + z * tightSlice + row * tightRow);
      }
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return;
  }
  if (texture.samples > 1) return;  // multisampled textures take no rows
  // Unbinding the unpack buffer makes GL read source as a client pointer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  ResetUnpack();
  SendRows(texture, subresource, region, source);
}

// ---- creation ----
HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                             ID3D11Buffer** buffer) {
  // The output is cleared first so every failure returns a null buffer.
  if (buffer != nullptr) *buffer = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (desc == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
  // Only vertex, index, constant and shader-resource binds are accepted for buffers.
  const UINT allowedBinds = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                            D3D11_BIND_SHADER_RESOURCE;
  if ((desc->BindFlags & ~allowedBinds) != 0) return E_INVALIDARG;
  // A constant buffer must be a whole number of 16-byte units, at most 65536 bytes, and bound as
  // nothing else. Example: 100 bytes fails and 112 passes.
  if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 &&
      (desc->ByteWidth % 16 != 0 || desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER || desc->ByteWidth > 65536)) {
    return E_INVALIDARG;
  }
  // Default and immutable allow no CPU access, immutable also needs initial data, dynamic must be
  // write-only, and staging must have CPU access and no bind flags.
  switch (desc->Usage) {
    case D3D11_USAGE_DEFAULT:
      if (desc->CPUAccessFlags != 0) return E_INVALIDARG;
      break;
    case D3D11_USAGE_IMMUTABLE:
      if (desc->CPUAccessFlags != 0 || initialData == nullptr) return E_INVALIDARG;
      break;
    case D3D11_USAGE_DYNAMIC:
      if (desc->CPUAccessFlags != D3D11_CPU_ACCESS_WRITE) return E_INVALIDARG;
      break;
    case D3D11_USAGE_STAGING:
      if (desc->BindFlags != 0 || desc->CPUAccessFlags == 0) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  if ((desc->CPUAccessFlags & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0) return E_INVALIDARG;
  if (initialData != nullptr && initialData->pSysMem == nullptr) return E_INVALIDARG;
  // A null output pointer turns the call into validation only, reported as S_FALSE once every
  // check has passed.
  if (buffer == nullptr) return S_FALSE;
  auto* made = new Buffer(this, *desc);
  glGenBuffers(1, &made->name);
  // Binding through GL_COPY_WRITE_BUFFER leaves the vertex, index and uniform bindings untouched.
  glBindBuffer(GL_COPY_WRITE_BUFFER, made->name);
  // Usage hints: dynamic and write-only staging become stream draw, read-capable staging stream
  // read, and everything else static draw.
  GLenum usage = GL_STATIC_DRAW;
  if (desc->Usage == D3D11_USAGE_DYNAMIC) usage = GL_STREAM_DRAW;
  if (desc->Usage == D3D11_USAGE_STAGING) usage = (desc->CPUAccessFlags & D3D11_CPU_ACCESS_READ) ? GL_STREAM_READ
                                                                                                  : GL_STREAM_DRAW;
  // With initial data, ByteWidth bytes are copied from pSysMem; without it, the store is allocated
  // uninitialised.
  glBufferData(GL_COPY_WRITE_BUFFER, desc->ByteWidth, initialData != nullptr ? initialData->pSysMem : nullptr,
               usage);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  *buffer = made;
  return S_OK;
}

// Staging textures get only a GL buffer of cpuBytes holding the CPU layout; all others get GL
// texture storage. Initial data is then uploaded in D3D subresource order, one entry per
// subresource. It needs PlanLayouts to have run first, since it reads cpuBytes and layouts.
HRESULT Device::CreateTexture(TextureCore* texture, const D3D11_SUBRESOURCE_DATA* initialData) {
  if (texture->staging()) {
    glGenBuffers(1, &texture->cpuBuffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, texture->cpuBuffer);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(texture->cpuBytes), nullptr,
                 (texture->cpuAccess & D3D11_CPU_ACCESS_READ) != 0 ? GL_STREAM_READ : GL_STREAM_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  } else {
    MakeGlStorage(*texture, caps_);
  }
  if (initialData != nullptr) {
    for (unsigned sub = 0; sub < texture->subresources(); ++sub) {
      const TextureCore::Layout& layout = texture->layouts[sub];
      Region region;
      region.width = layout.width;
      region.height = layout.height;
      region.depth = layout.depth;
      UploadRegion(*texture, sub, region, initialData[sub].pSysMem, initialData[sub].SysMemPitch,
                   initialData[sub].SysMemSlicePitch);
    }
  }
  return S_OK;
}

namespace {

// The checks shared by 2-D and 3-D textures.
HRESULT CheckTextureUsage(D3D11_USAGE usage, UINT bind, UINT cpu, bool hasData) {
  // Textures accept only shader-resource, render-target and depth-stencil binds, and only read or
  // write CPU access.
  const UINT allowed = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL;
  if ((bind & ~allowed) != 0) return E_INVALIDARG;
  if ((cpu & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0) return E_INVALIDARG;
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      return cpu == 0 ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_IMMUTABLE:
      // Immutable textures need initial data and cannot be render or depth targets; dynamic ones
      // are write-only and are likewise not targets.
      return cpu == 0 && hasData && (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) == 0
                 ? S_OK
                 : E_INVALIDARG;
    case D3D11_USAGE_DYNAMIC:
      return cpu == D3D11_CPU_ACCESS_WRITE && (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) == 0
                 ? S_OK
                 : E_INVALIDARG;
    case D3D11_USAGE_STAGING:
      return bind == 0 && cpu != 0 ? S_OK : E_INVALIDARG;
  }
  // Reached for any usage value outside the four known ones.
  return E_INVALIDARG;
}

// Null means no initial contents, which is allowed; otherwise each of the count entries must point
// at data.
bool DataComplete(const D3D11_SUBRESOURCE_DATA* data, unsigned count) {
  if (data == nullptr) return true;
  for (unsigned i = 0; i < count; ++i) {
    if (data[i].pSysMem == nullptr) return false;
  }
  return true;
}

}  // namespace

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Texture2D** texture) {
  if (texture != nullptr) *texture = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (desc == nullptr) return E_INVALIDARG;
  // Feature level 11.0 and above allows 16384 texels per side, lower levels 8192.
  const unsigned maxSize = level_ >= D3D_FEATURE_LEVEL_11_0 ? 16384 : 8192;
  if (desc->Width == 0 || desc->Height == 0 || desc->Width > maxSize || desc->Height > maxSize) return E_INVALIDARG;
  if (desc->ArraySize == 0 || desc->ArraySize > 2048) return E_INVALIDARG;
  // The full chain for 2-D ignores depth. Example: 1024x256 gives 11 levels.
  const unsigned fullMips = FullMipCount(desc->Width, desc->Height, 1);
  if (desc->MipLevels > fullMips) return E_INVALIDARG;
  const FormatInfo* format = FindFormat(desc->Format);
  const UINT support = FormatSupport(desc->Format);
  // The format must be both known and reported with some support.
  if (format == nullptr || support == 0) return E_INVALIDARG;
  if (HRESULT usage = CheckTextureUsage(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr);
      usage != S_OK) {
    return usage;
  }
  const bool depthBound = (desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0;
  if (depthBound && !IsDepthCapable(desc->Format)) return E_INVALIDARG;
  // A depth format is read through a typeless texture, as Direct3D requires.
  if (format->kind != FormatKind::kColour && format->kind != FormatKind::kCompressed && !format->typeless &&
      (desc->BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
    return E_INVALIDARG;
  }
  if ((desc->BindFlags & D3D11_BIND_RENDER_TARGET) != 0 && (support & D3D11_FORMAT_SUPPORT_RENDER_TARGET) == 0) {
    return E_INVALIDARG;
  }
  const bool cube = (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  // Cube textures must be square and have whole sets of six faces; more than six need cube-array
  // support.
  if (cube && (desc->ArraySize % 6 != 0 || desc->Width != desc->Height)) return E_INVALIDARG;
  if (cube && desc->ArraySize > 6 && !caps_.cubeArray) return E_INVALIDARG;
  if ((desc->MiscFlags & ~(D3D11_RESOURCE_MISC_TEXTURECUBE | D3D11_RESOURCE_MISC_GENERATE_MIPS)) != 0) {
    return E_INVALIDARG;
  }
  const unsigned samples = desc->SampleDesc.Count;
  if (samples == 0) return E_INVALIDARG;
  if (samples > 1) {
    UINT levels = 0;
    // The quality level must be below the number the format reports for this sample count; a count
    // that reports zero levels is rejected.
    CheckMultisampleQualityLevels(desc->Format, samples, &levels);
    if (levels == 0 || desc->SampleDesc.Quality >= levels) return E_INVALIDARG;
    // Multisampled textures must have one level, not be cubes, use default usage and come without
    // initial data.
    if (desc->MipLevels != 1 || cube || desc->Usage != D3D11_USAGE_DEFAULT || initialData != nullptr) {
      return E_INVALIDARG;
    }
  } else if (desc->SampleDesc.Quality != 0) {
    return E_INVALIDARG;
  }
  const unsigned mips = desc->MipLevels == 0 ? fullMips : desc->MipLevels;
  // Each subresource, mips times array slices, needs its own initial data entry.
  if (!DataComplete(initialData, mips * desc->ArraySize)) return E_INVALIDARG;
  if (texture == nullptr) return S_FALSE;

  auto* made = new Texture2D(this, *desc);
  made->desc.MipLevels = mips;
  made->format = format;
  // The storage format may differ from the D3D format when the texture is bound as a depth target.
  made->storage = &StorageFormat(*format, depthBound);
  made->width = desc->Width;
  made->height = desc->Height;
  made->mipLevels = mips;
  made->arraySize = desc->ArraySize;
  made->samples = samples;
  made->usage = desc->Usage;
  made->bindFlags = desc->BindFlags;
  made->cpuAccess = desc->CPUAccessFlags;
  made->miscFlags = desc->MiscFlags;
  // Layouts must be planned before CreateTexture, which sizes staging buffers and uploads from
  // them.
  made->PlanLayouts();
  CreateTexture(made, initialData);
  *texture = made;
  return S_OK;
}

HRESULT Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Texture3D** texture) {
  if (texture != nullptr) *texture = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (desc == nullptr) return E_INVALIDARG;
  // Every dimension of a 3-D texture is limited to 2048.
  const unsigned maxSize = 2048;
  if (desc->Width == 0 || desc->Height == 0 || desc->Depth == 0 || desc->Width > maxSize ||
      desc->Height > maxSize || desc->Depth > maxSize) {
    return E_INVALIDARG;
  }
  // The full chain here includes depth. Example: 64x64x256 gives 9 levels.
  const unsigned fullMips = FullMipCount(desc->Width, desc->Height, desc->Depth);
  if (desc->MipLevels > fullMips) return E_INVALIDARG;
  const FormatInfo* format = FindFormat(desc->Format);
  const UINT support = FormatSupport(desc->Format);
  if (format == nullptr || (support & D3D11_FORMAT_SUPPORT_TEXTURE3D) == 0) return E_INVALIDARG;
  if (HRESULT usage = CheckTextureUsage(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr);
      usage != S_OK) {
    return usage;
  }
  // 3-D textures cannot be depth targets, so the storage format is simply the D3D format.
  if ((desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) return E_INVALIDARG;
  if ((desc->BindFlags & D3D11_BIND_RENDER_TARGET) != 0 && (support & D3D11_FORMAT_SUPPORT_RENDER_TARGET) == 0) {
    return E_INVALIDARG;
  }
  if ((desc->MiscFlags & ~D3D11_RESOURCE_MISC_GENERATE_MIPS) != 0) return E_INVALIDARG;
  const unsigned mips = desc->MipLevels == 0 ? fullMips : desc->MipLevels;
  // A 3-D texture has one subresource per mip, so it needs exactly mips data entries.
  if (!DataComplete(initialData, mips)) return E_INVALIDARG;
  if (texture == nullptr) return S_FALSE;

  auto* made = new Texture3D(this, *desc);
  made->desc.MipLevels = mips;
  made->format = format;
  made->storage = format;
  made->width = desc->Width;
  made->height = desc->Height;
  made->depth = desc->Depth;
  made->mipLevels = mips;
  made->usage = desc->Usage;
  made->bindFlags = desc->BindFlags;
  made->cpuAccess = desc->CPUAccessFlags;
  made->miscFlags = desc->MiscFlags;
  made->PlanLayouts();
  CreateTexture(made, initialData);
  *texture = made;
  return S_OK;
}

}  // namespace Platform::D3D11
