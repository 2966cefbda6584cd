// The format table and what GL does with each format, found by trying: a
// small texture of the format is made, and attached to a framebuffer to see
// whether GL draws into it. The answers are kept for the process, since the
// context stays the same.
#include "D3D9Formats.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>

namespace Platform::D3D9 {

namespace {

// Short names for the swizzle sources, so each table row's four-entry swizzle fits on one line; k0
// and k1 give a constant zero or one in place of a channel.
constexpr GLint kR = GL_RED;
constexpr GLint kG = GL_GREEN;
constexpr GLint kB = GL_BLUE;
constexpr GLint k0 = GL_ZERO;
constexpr GLint k1 = GL_ONE;

// One row per supported format: format code, printable name, kind, bytes per pixel (per 4x4 block
// when compressed), GL internal format, upload format and type, swizzle, and whether S3TC is
// needed. An empty swizzle means no reordering. X8R8G8B8, for example, forces alpha to one, and A8
// zeroes colour and reads alpha from red.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", FormatKind::kColour, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {}},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", FormatKind::kColour, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
     {kR, kG, kB, k1}},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", FormatKind::kColour, 2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {}},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", FormatKind::kColour, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {kR, kG, kB, k1}},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", FormatKind::kColour, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {}},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", FormatKind::kColour, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {}},
    {D3DFMT_A8, "D3DFMT_A8", FormatKind::kColour, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {k0, k0, k0, kR}},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10", FormatKind::kColour, 4, GL_RGB10_A2, GL_RGBA,
     GL_UNSIGNED_INT_2_10_10_10_REV, {}},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", FormatKind::kColour, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {}},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8", FormatKind::kColour, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {kR, kG, kB, k1}},
    {D3DFMT_G16R16, "D3DFMT_G16R16", FormatKind::kColour, 4, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {kR, kG, k1, k1}},
    {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10", FormatKind::kColour, 4, GL_RGB10_A2, GL_BGRA,
     GL_UNSIGNED_INT_2_10_10_10_REV, {}},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", FormatKind::kColour, 8, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {}},
    {D3DFMT_L8, "D3DFMT_L8", FormatKind::kColour, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {kR, kR, kR, k1}},
    {D3DFMT_A8L8, "D3DFMT_A8L8", FormatKind::kColour, 2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {kR, kR, kR, kG}},
    {D3DFMT_L16, "D3DFMT_L16", FormatKind::kColour, 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT, {kR, kR, kR, k1}},
    {D3DFMT_R16F, "D3DFMT_R16F", FormatKind::kColour, 2, GL_R16F, GL_RED, GL_HALF_FLOAT, {kR, k1, k1, k1}},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", FormatKind::kColour, 4, GL_RG16F, GL_RG, GL_HALF_FLOAT, {kR, kG, k1, k1}},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", FormatKind::kColour, 8, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {}},
    {D3DFMT_R32F, "D3DFMT_R32F", FormatKind::kColour, 4, GL_R32F, GL_RED, GL_FLOAT, {kR, k1, k1, k1}},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", FormatKind::kColour, 8, GL_RG32F, GL_RG, GL_FLOAT, {kR, kG, k1, k1}},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", FormatKind::kColour, 16, GL_RGBA32F, GL_RGBA, GL_FLOAT, {}},
    {D3DFMT_DXT1, "D3DFMT_DXT1", FormatKind::kCompressed, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {}, true},
    {D3DFMT_DXT2, "D3DFMT_DXT2", FormatKind::kCompressed, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {}, true},
    {D3DFMT_DXT3, "D3DFMT_DXT3", FormatKind::kCompressed, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {}, true},
    {D3DFMT_DXT4, "D3DFMT_DXT4", FormatKind::kCompressed, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {}, true},
    {D3DFMT_DXT5, "D3DFMT_DXT5", FormatKind::kCompressed, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {}, true},
    {D3DFMT_D16, "D3DFMT_D16", FormatKind::kDepth, 2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {}},
    {D3DFMT_D24X8, "D3DFMT_D24X8", FormatKind::kDepth, 4, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
     {}},
    {D3DFMT_D32, "D3DFMT_D32", FormatKind::kDepth, 4, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {}},
    {D3DFMT_D24S8, "D3DFMT_D24S8", FormatKind::kDepthStencil, 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8, {}},
    {D3DFMT_YUY2, "D3DFMT_YUY2", FormatKind::kYuvPacked, 2, 0, 0, 0, {}},
    {D3DFMT_UYVY, "D3DFMT_UYVY", FormatKind::kYuvPacked, 2, 0, 0, 0, {}},
    {D3DFMT_YV12, "D3DFMT_YV12", FormatKind::kYuvPlanar, 1, 0, 0, 0, {}},
};

// Size of the per-format support array built by SupportOf, so that table and kFormats keep the
// same order and length.
constexpr std::size_t kFormatCount = std::size(kFormats);

// Walks the indexed extension list (glGetStringi), as the core profile provides no single
// extension string. Returns false if no entry matches exactly.
bool HasS3tc() {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint index = 0; index < count; ++index) {
    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(index)));
    if (name != nullptr && std::string_view(name) == "GL_EXT_texture_compression_s3tc") return true;
  }
  return false;
}

// Clears pending GL errors so the next glGetError reflects only the probe's own calls. The cap of
// 16 makes the loop end even if errors keep being reported.
void Drain() {
  for (int drained = 0; drained < 16 && glGetError() != GL_NO_ERROR; ++drained) {
  }
}

// Builds a 4x4 texture of the format, then a 4x4x4 volume, then a framebuffer with the texture
// attached. Each check fills one field of the result. The caller's 2D, 3D, read and draw bindings
// are saved and put back, so probing leaves binding state as it found it.
GlSupport Probe(const FormatInfo& info, bool s3tc) {
  GlSupport support;
  // YUV formats have no GL format in the table, so every field stays at its default.
  if (info.kind == FormatKind::kYuvPacked || info.kind == FormatKind::kYuvPlanar) return support;
  // S3TC rows are only tried when the extension is present; otherwise the upload would just raise
  // an error.
  if (info.s3tc && !s3tc) return support;
  Drain();
  GLint kept = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &kept);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (info.kind == FormatKind::kCompressed) {
    // One zeroed 4x4 block. info.bytes gives the size GL reads from it: 8 for DXT1, 16 for the
    // others.
    const std::array<unsigned char, 16> block{};
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, info.internalFormat, 4, 4, 0, static_cast<GLsizei>(info.bytes),
                           block.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info.internalFormat), 4, 4, 0, info.pixelFormat,
                 info.pixelType, nullptr);
  }
  // A texture counts as supported only if the upload raised no error; the Drain above keeps older
  // errors out of this result.
  support.texture = glGetError() == GL_NO_ERROR;
  if (support.texture && info.kind != FormatKind::kCompressed) {
    GLint kept3d = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &kept3d);
    GLuint volume = 0;
    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(info.internalFormat), 4, 4, 4, 0, info.pixelFormat,
                 info.pixelType, nullptr);
    // Depth formats may upload as 3D without error, but volume support is reported only for colour
    // kinds.
    support.volume = info.kind == FormatKind::kColour && glGetError() == GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(kept3d));
    glDeleteTextures(1, &volume);
  }
  if (support.texture && info.kind != FormatKind::kCompressed) {
    GLint keptRead = 0;
    GLint keptDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &keptRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &keptDraw);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Depth and depth-stencil textures go to the matching depth attachment; every other kind is
    // tried as colour attachment 0.
    const bool depth = info.kind == FormatKind::kDepth || info.kind == FormatKind::kDepthStencil;
    const GLenum attachment = info.kind == FormatKind::kDepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT
                              : depth                                ? GL_DEPTH_ATTACHMENT
                                                                     : GL_COLOR_ATTACHMENT0;
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
    // With only a depth attachment, draw and read buffers are set to none so the missing colour
    // attachment does not make the framebuffer incomplete. This state belongs to the temporary
    // framebuffer and goes away with it.
    if (depth) {
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
    }
    // Completeness is recorded as render-target support for colour and as depth-stencil support
    // for depth kinds.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    (depth ? support.depthStencil : support.renderTarget) = complete;
    // Read and draw bindings are restored separately because the caller may have had different
    // framebuffers on each.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(keptRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(keptDraw));
    glDeleteFramebuffers(1, &framebuffer);
    // The sample limit is the smaller of the per-kind texture limit and GL_MAX_SAMPLES, and never
    // less than 1. For example, limits of 8 and 4 give 4.
    if (complete) {
      GLint samples = 1;
      glGetIntegerv(depth ? GL_MAX_DEPTH_TEXTURE_SAMPLES : GL_MAX_COLOR_TEXTURE_SAMPLES, &samples);
      GLint maxSamples = 1;
      glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
      support.maxSamples = std::max(1, std::min(samples, maxSamples));
    }
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(kept));
  glDeleteTextures(1, &texture);
  // Discards any errors raised while probing so the caller does not see them.
  Drain();
  return support;
}

// Saturates to 0..255, so -20 becomes 0 and 300 becomes 255.
std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

// Linear scan over the table; unlisted formats give nullptr. The returned pointer points into
// kFormats, which SupportOf relies on.
const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

// Bytes in one row of blocks, pairs or samples. With width 10, DXT5 gives 3 blocks times 16 = 48.
// YUY2 at width 5 gives 3 pairs times 4 = 12.
std::size_t RowBytes(const FormatInfo& info, unsigned width) {
  switch (info.kind) {
    case FormatKind::kCompressed:
      return static_cast<std::size_t>((width + 3) / 4) * info.bytes;
    case FormatKind::kYuvPacked:
      return static_cast<std::size_t>((width + 1) / 2) * 4;
    case FormatKind::kYuvPlanar:
      // Planar rows hold one luma byte per pixel; the chroma planes are added in ImageBytes.
      return width;
    default:
      return static_cast<std::size_t>(width) * info.bytes;
  }
}

// Compressed images count rows of 4x4 blocks, rounded up: height 5 gives 2.
unsigned RowCount(const FormatInfo& info, unsigned height) {
  return info.kind == FormatKind::kCompressed ? (height + 3) / 4 : height;
}

// For YV12 at 10x5 the luma plane is 50 bytes and each chroma plane 5 x 3 = 15, giving 80 in
// total.
std::size_t ImageBytes(const FormatInfo& info, unsigned width, unsigned height) {
  const std::size_t plane = RowBytes(info, width) * RowCount(info, height);
  if (info.kind != FormatKind::kYuvPlanar) return plane;
  // Two chroma planes of half the pitch and half the rows.
  return plane + 2 * (RowBytes(info, width) / 2) * ((height + 1) / 2);
}

// Only the first call probes every format, so a GL context must be current on that call. Later
// calls read the stored result, and info must point into the format table because its index is
// taken by pointer difference.
GlSupport SupportOf(const FormatInfo& info) {
  static std::once_flag once;
  // The table is created inside call_once and kept for the rest of the process.
  static std::array<GlSupport, kFormatCount>* table = nullptr;
  std::call_once(once, [] {
    table = new std::array<GlSupport, kFormatCount>();
    const bool s3tc = HasS3tc();
    for (std::size_t index = 0; index < kFormatCount; ++index) (*table)[index] = Probe(kFormats[index], s3tc);
  });
  return (*table)[static_cast<std::size_t>(&info - kFormats)];
}

// Only the three formats without alpha listed here count as display formats.
bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

// Integer BT.601 conversion from limited range, rounded by adding 128 before the shift. With y=235
// and u=v=128: c=65262, and (65262+128)>>8 gives red 255.
void YuvToRgb(int y, int u, int v, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
  // 1.164, 1.596, 0.391, 0.813 and 2.018 in steps of 1/256.
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  *r = Clamp((c + 409 * e + 128) >> 8);
  *g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  *b = Clamp((c + 516 * d + 128) >> 8);
}

// The inverse conversion. For white (255,255,255), Y = (56100+128)>>8 + 16 = 235, and U and V both
// come out at 128.
void RgbToYuv(int r, int g, int b, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
  *y = Clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  *u = Clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  *v = Clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

namespace {

// The chroma terms of one U, V pair, shared by the pixels that use it.
struct Chroma {
  // Each term already includes the +128 rounding, so PutPixel only adds the luma term and shifts.
  int red, green, blue;
};

inline Chroma ChromaOf(int u, int v) {
  const int d = u - 128;
  const int e = v - 128;
  return Chroma{409 * e + 128, -100 * d - 208 * e + 128, 516 * d + 128};
}

// Writes one pixel as B, G, R, A with opaque alpha, matching a BGRA output layout.
inline void PutPixel(std::uint8_t* out, int luma, const Chroma& chroma) {
  const int c = 298 * (luma - 16);
  out[0] = Clamp((c + chroma.blue) >> 8);
  out[1] = Clamp((c + chroma.green) >> 8);
  out[2] = Clamp((c + chroma.red) >> 8);
  out[3] = 255;
}

}  // namespace

// Converts rect of a YUV image into tightly packed BGRA, width*4 bytes per output row. For planar
// images, image must hold the V plane and then the U plane after the imageHeight luma rows.
void YuvRectToBgra(const FormatInfo& info, const std::uint8_t* image, std::size_t pitch, unsigned imageHeight,
                   const RECT& rect, std::uint8_t* out) {
  // The arithmetic is YuvToRgb's, with each pair's chroma terms worked out once.
  const bool uyvy = info.format == D3DFMT_UYVY;
  // The chroma planes have half the luma pitch and half the rows, rounded up, as in ImageBytes.
  const std::size_t chromaPitch = pitch / 2;
  const std::uint8_t* vPlane = image + pitch * imageHeight;
  const std::uint8_t* uPlane = vPlane + chromaPitch * ((imageHeight + 1) / 2);
  const auto width = static_cast<std::size_t>(rect.right - rect.left);
  // Offsets of Y0, U, Y1, V in a packed pair.
  const int y0At = uyvy ? 1 : 0;
  const int uAt = uyvy ? 0 : 1;
  const int y1At = uyvy ? 3 : 2;
  const int vAt = uyvy ? 2 : 3;
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    std::uint8_t* pixel = out + static_cast<std::size_t>(y - rect.top) * width * 4;
    const std::uint8_t* row = image + static_cast<std::size_t>(y) * pitch;
    // Each chroma row serves two luma rows, so rows 4 and 5 both use chroma row 2.
    const std::uint8_t* uRow = uPlane + static_cast<std::size_t>(y / 2) * chromaPitch;
    const std::uint8_t* vRow = vPlane + static_cast<std::size_t>(y / 2) * chromaPitch;
    const bool packed = info.kind == FormatKind::kYuvPacked;
    // The luma of pixel x, and the chroma of the pair that holds it.
    auto luma = [&](LONG x) {
      return packed ? row[static_cast<std::size_t>(x / 2) * 4 + ((x & 1) != 0 ? y1At : y0At)]
                    : row[static_cast<std::size_t>(x)];
    };
    auto chroma = [&](LONG x) {
      const auto pair = static_cast<std::size_t>(x / 2);
      return packed ? ChromaOf(row[pair * 4 + uAt], row[pair * 4 + vAt]) : ChromaOf(uRow[pair], vRow[pair]);
    };
    LONG x = rect.left;
    // An odd left edge starts in the middle of a pair, so that pixel is done alone. With left=3
    // and right=8, pixel 3 is done here and pairs (4,5) and (6,7) follow.
    if ((x & 1) != 0 && x < rect.right) {
      PutPixel(pixel, luma(x), chroma(x));
      pixel += 4;
      ++x;
    }
    // Whole pairs: one chroma for two pixels.
    if (packed) {
      // The loop stops when fewer than two pixels remain, leaving at most one trailing pixel.
      for (; x + 1 < rect.right; x += 2, pixel += 8) {
        const std::uint8_t* pair = row + static_cast<std::size_t>(x / 2) * 4;
        const Chroma shared = ChromaOf(pair[uAt], pair[vAt]);
        PutPixel(pixel, pair[y0At], shared);
        PutPixel(pixel + 4, pair[y1At], shared);
      }
    } else {
      for (; x + 1 < rect.right; x += 2, pixel += 8) {
        const auto pair = static_cast<std::size_t>(x / 2);
        const Chroma shared = ChromaOf(uRow[pair], vRow[pair]);
        PutPixel(pixel, row[x], shared);
        PutPixel(pixel + 4, row[x + 1], shared);
      }
    }
    // An odd right edge leaves one pixel: with left=4 and right=7, pixel 6 is done here.
    if (x < rect.right) PutPixel(pixel, luma(x), chroma(x));
  }
}

}  // namespace Platform::D3D9
