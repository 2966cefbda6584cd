// Uncompressed Windows bitmaps, with the 12-byte core header of the oldest
// files (16-bit sides, 3-byte palette entries, always bottom-up) or an
// information header of 40 bytes or more. 1-, 4- and 8-bit rows become 8-bit
// indices into the file's palette (entries missing from it are black); 24- and
// 32-bit rows are kept as they are stored. Every row must be in the data,
// the last one without its padding at least.
#include <algorithm>
#include <cstring>
#include <new>

#include "WicPicture.h"

namespace Platform::Wic {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

std::uint32_t Le16(const BYTE* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool LooksLikeBmp(const BYTE* data, std::size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

HRESULT DecodeBmp(const BYTE* data, std::size_t size, DecodedPicture* picture) {
  if (!LooksLikeBmp(data, size) || size < kFileHeaderSize + 4) return WINCODEC_ERR_BADIMAGE;
  const std::uint64_t pixelOffset = Le32(data + 10);
  const std::uint32_t headerSize = Le32(data + 14);
  const BYTE* header = data + kFileHeaderSize;

  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t colorsUsed = 0;
  std::size_t entrySize = 4;
  bool topDown = false;
  if (headerSize == kCoreHeaderSize) {
    if (size < kFileHeaderSize + kCoreHeaderSize) return WINCODEC_ERR_BADIMAGE;
    width = Le16(header + 4);
    height = Le16(header + 6);
    bits = Le16(header + 10);
    entrySize = 3;
  } else if (headerSize >= kInfoHeaderSize) {
    if (size - kFileHeaderSize < headerSize) return WINCODEC_ERR_BADIMAGE;
    width = static_cast<std::int32_t>(Le32(header + 4));
    height = static_cast<std::int32_t>(Le32(header + 8));
    bits = Le16(header + 14);
    if (Le32(header + 16) != 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;   // compressed or bit fields
    colorsUsed = Le32(header + 32);
    if (height < 0) {
      topDown = true;
      height = -height;
    }
  } else {
    return WINCODEC_ERR_BADIMAGE;
  }
  if (width <= 0 || height <= 0) return WINCODEC_ERR_BADIMAGE;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;

  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  if (w * h * 4 > kMaxPixelBytes) return WINCODEC_ERR_BADIMAGE;
  const std::uint64_t filePitch = (bits * w + 31) / 32 * 4;
  const std::uint64_t lastRow = (bits * w + 7) / 8;
  if (pixelOffset > size || size - pixelOffset < filePitch * (h - 1) + lastRow) return WINCODEC_ERR_BADIMAGE;

  const bool indexed = bits <= 8;
  picture->width = static_cast<UINT>(w);
  picture->height = static_cast<UINT>(h);
  picture->bytesPerPixel = indexed ? 1 : bits / 8;
  picture->format = indexed ? GUID_WICPixelFormat8bppIndexed
                            : bits == 24 ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGR;

  if (indexed) {
    // The palette lies between the header and the rows; a core header
    // names no count, and some writers store fewer entries than the bits
    // allow, so no more are read than fit there.
    const std::uint64_t maxEntries = std::uint64_t{1} << bits;
    if (colorsUsed > maxEntries) return WINCODEC_ERR_BADIMAGE;
    const std::uint64_t paletteAt = kFileHeaderSize + std::uint64_t{headerSize};
    const std::uint64_t paletteEnd = std::min<std::uint64_t>(pixelOffset, size);
    const std::uint64_t room = paletteEnd > paletteAt ? (paletteEnd - paletteAt) / entrySize : 0;
    const std::uint64_t entries = std::min(colorsUsed == 0 ? maxEntries : colorsUsed, room);
    for (std::uint32_t& entry : picture->palette) entry = 0xFF000000u;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const BYTE* e = data + paletteAt + i * entrySize;
      picture->palette[i] = 0xFF000000u | (std::uint32_t{e[2]} << 16) | (std::uint32_t{e[1]} << 8) | e[0];
    }
  }

  const std::size_t outPitch = static_cast<std::size_t>(w) * picture->bytesPerPixel;
  try {
    picture->pixels.resize(outPitch * static_cast<std::size_t>(h));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const BYTE* rows = data + pixelOffset;
  for (std::uint64_t y = 0; y < h; ++y) {
    const BYTE* in = rows + (topDown ? y : h - 1 - y) * filePitch;
    BYTE* out = picture->pixels.data() + static_cast<std::size_t>(y) * outPitch;
    if (!indexed) {
      std::memcpy(out, in, outPitch);
      continue;
    }
    const int perByte = 8 / static_cast<int>(bits);
    const int mask = (1 << bits) - 1;
    for (std::uint64_t x = 0; x < w; ++x) {
      const int shift = 8 - static_cast<int>(bits) * (static_cast<int>(x % perByte) + 1);
      out[x] = static_cast<BYTE>((in[x / perByte] >> shift) & mask);
    }
  }
  return S_OK;
}

}  // namespace Platform::Wic
