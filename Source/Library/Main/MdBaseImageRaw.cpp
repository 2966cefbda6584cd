// The library's own raw image files: "BGRA", a 16-byte header before rows of
// 8- or 16-bit blue, green, red, alpha channels, and "DBIM", a dump of a
// BASEIMAGE with its whole pixel format. Both are read only. A "DBIM" header
// describes memory that later code walks without further checks, so its
// fields must agree with each other and with the data before it is taken.
#include <cstring>

#include "MdBaseImageFileBytes.h"
#include "MdBaseImageLoad.h"
#include "MdBaseImagePixelBytes.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

constexpr std::uint32_t kBgraDepth8 = 0x08080808;
constexpr std::uint32_t kBgraDepth16 = 0x10101010;

// The five format bytes always stored, then the rest of the mask form.
constexpr std::size_t kDbimMaskFormBytes = 31;

// Sizes that are not negative: a x b, or limit + 1 when it would pass limit.
std::int64_t RawSizeProduct(std::int64_t a, std::int64_t b, std::int64_t limit) {
  if (a != 0 && b > limit / a) return limit + 1;
  const std::int64_t product = a * b;
  return product > limit ? limit + 1 : product;
}

}  // namespace

int DecodeRawBgraImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  std::uint8_t header[16];
  if (!ImageStreamReadAll(stream, header, sizeof(header)) || std::memcmp(header, "BGRA", 4) != 0) return -1;
  const std::uint32_t depth = ImageFileLE32(header + 4);
  if (depth != kBgraDepth8 && depth != kBgraDepth16) return -1;
  const std::int64_t width = ImageFileLE32(header + 8);
  const std::int64_t height = ImageFileLE32(header + 12);
  if (width == 0 || height == 0 || width * 4 > INT32_MAX || height > INT32_MAX) return -1;
  const std::int64_t pitch = width * 4;
  const std::int64_t total = RawSizeProduct(pitch, height, kMaxBaseImageBytes);
  if (total > kMaxBaseImageBytes) return -1;

  SetupColorFormatARGB8(&image->format);
  image->width = static_cast<std::int32_t>(width);
  image->height = static_cast<std::int32_t>(height);
  image->pitch = static_cast<std::int32_t>(pitch);
  if (headerOnlyFlag != 0) return 0;

  const std::int64_t inputBytes = depth == kBgraDepth8 ? total : total * 2;
  if (ImageStreamRemaining(stream) < inputBytes) return -1;
  auto* pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(total), __FILE__, __LINE__));
  if (pixels == nullptr) return -1;
  if (depth == kBgraDepth8) {
    if (!ImageStreamReadAll(stream, pixels, static_cast<std::size_t>(total))) {
      FreeMemoryBlock(pixels);
      return -1;
    }
  } else {
    // Each 16-bit channel keeps its high byte.
    const std::size_t inRow = static_cast<std::size_t>(width) * 8;
    auto* row = static_cast<std::uint8_t*>(AllocMemoryBlock(inRow, __FILE__, __LINE__));
    if (row == nullptr) {
      FreeMemoryBlock(pixels);
      return -1;
    }
    for (std::int64_t y = 0; y < height; ++y) {
      if (!ImageStreamReadAll(stream, row, inRow)) {
        FreeMemoryBlock(row);
        FreeMemoryBlock(pixels);
        return -1;
      }
      std::uint8_t* out = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
      for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 4; ++i) out[i] = row[2 * i + 1];
    }
    FreeMemoryBlock(row);
  }
  image->pixels = pixels;
  return 0;
}

namespace {

// Whether a format read from a "DBIM" file describes pixels that the
// converters can walk: known kinds, channel forms of whole bytes, mask forms
// of 1 to 4 bytes whose widths and shifts are those of their masks, and a
// palette only with one-byte pixels.
bool IsSoundDbimFormat(const ColorFormat& f) {
  if (f.kind > COLOR_FORMAT_KIND_BC7_SRGB) return false;
  if (f.kind != COLOR_FORMAT_KIND_NORMAL) return true;  // blocks use the kind alone
  if (f.channelCount != 0 && f.channelBits != 0) {
    if (f.channelCount > 4) return false;
    if (f.channelBits != 8 && f.channelBits != 16 && f.channelBits != 32) return false;
    if (f.floatFlag > 1 || (f.floatFlag == 1 && f.channelBits == 8)) return false;
    return f.bytesPerPixel == f.channelCount * f.channelBits / 8;
  }
  if (f.bytesPerPixel < 1 || f.bytesPerPixel > 4) return false;
  if (f.colorBits == 0 || f.colorBits > 8 * f.bytesPerPixel) return false;
  if ((f.colorBits <= 8) != (f.bytesPerPixel == 1)) return false;
  if (f.unusedShift > 31 || f.unusedWidth > 32) return false;
  ColorFormat derived;
  SetupColorFormatFromMasks(&derived, f.colorBits, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
  return std::memcmp(&derived.redWidth, &f.redWidth, 8) == 0;
}

}  // namespace

int DecodeDbimImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  std::uint8_t magic[4];
  if (!ImageStreamReadAll(stream, magic, 4) || std::memcmp(magic, "DBIM", 4) != 0) return -1;
  std::memset(image, 0, sizeof(*image));
  std::uint8_t sizes[12], levels[8], offset[4], dataSize[8], kind[5];
  if (!ImageStreamReadAll(stream, sizes, 12) || !ImageStreamReadAll(stream, levels, 8) ||
      !ImageStreamReadAll(stream, offset, 4) || !ImageStreamReadAll(stream, dataSize, 8) ||
      !ImageStreamReadAll(stream, kind, 5)) {
    return -1;
  }
  BASEIMAGE read;
  std::memset(&read, 0, sizeof(read));
  read.width = static_cast<std::int32_t>(ImageFileLE32(sizes));
  read.height = static_cast<std::int32_t>(ImageFileLE32(sizes + 4));
  read.pitch = static_cast<std::int32_t>(ImageFileLE32(sizes + 8));
  read.mipCount = static_cast<std::int32_t>(ImageFileLE32(levels));
  read.cubeFaceCount = static_cast<std::int32_t>(ImageFileLE32(levels + 4));
  const std::int64_t dataOffset = ImageFileLE32(offset);
  const std::int64_t dataBytes = ImageFileLE32(dataSize);
  ColorFormat& format = read.format;
  format.kind = kind[0];
  format.channelCount = kind[1];
  format.channelBits = kind[2];
  format.floatFlag = kind[3];
  format.bytesPerPixel = kind[4];
  if (format.kind == COLOR_FORMAT_KIND_NORMAL && (format.channelCount == 0 || format.channelBits == 0)) {
    std::uint8_t mask[kDbimMaskFormBytes];
    if (!ImageStreamReadAll(stream, mask, sizeof(mask))) return -1;
    format.colorBits = mask[0];
    format.unusedShift = mask[1];
    format.unusedWidth = mask[2];
    std::memcpy(&format.redWidth, mask + 3, 8);  // four widths, then four shifts
    format.redMask = ImageFileLE32(mask + 11);
    format.greenMask = ImageFileLE32(mask + 15);
    format.blueMask = ImageFileLE32(mask + 19);
    format.alphaMask = ImageFileLE32(mask + 23);
    format.unusedMask = ImageFileLE32(mask + 27);
    if (format.colorBits <= 8) {
      std::uint8_t maxIndex[4];
      if (!ImageStreamReadAll(stream, maxIndex, 4)) return -1;
      format.maxPaletteIndex = static_cast<std::int32_t>(ImageFileLE32(maxIndex));
      const std::size_t entries = std::size_t{1} << format.colorBits;
      if (!ImageStreamReadAll(stream, format.palette, entries * 4)) return -1;
    }
  }

  // The header must describe an image that the data at its offset holds.
  if (!IsSoundDbimFormat(format)) return -1;
  if (read.width <= 0 || read.height <= 0 || read.pitch < 0 || read.mipCount < 0) return -1;
  if (read.cubeFaceCount != 0 && read.cubeFaceCount != 6) return -1;
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_END);
  const std::int64_t fileSize = stream->callbacks.Tell(stream->handle);
  if (dataOffset >= fileSize || dataBytes > fileSize - dataOffset || dataBytes > kMaxBaseImageBytes) return -1;
  const int faces = read.cubeFaceCount == 6 ? 6 : 1;
  std::int64_t topLevel = 0;
  if (format.kind == COLOR_FORMAT_KIND_NORMAL) {
    if (read.pitch < static_cast<std::int64_t>(read.width) * format.bytesPerPixel) return -1;
    topLevel = RawSizeProduct(read.pitch, read.height, dataBytes);
  } else {
    const std::int64_t blockBytes = format.kind == COLOR_FORMAT_KIND_DXT1 ? 8 : 16;
    topLevel = RawSizeProduct(RawSizeProduct((std::int64_t{read.width} + 3) / 4, (std::int64_t{read.height} + 3) / 4,
                                             dataBytes),
                              blockBytes, dataBytes);
  }
  // Every level after the first takes at least one byte: more levels than
  // bytes cannot be held, and are not counted one by one.
  if (topLevel > dataBytes || read.mipCount - 1 > dataBytes) return -1;
  const std::int64_t faceBytes = GetBaseImageDataSize(&read);
  if (faceBytes < 0 || RawSizeProduct(faceBytes, faces, dataBytes) > dataBytes) return -1;

  *image = read;
  if (headerOnlyFlag != 0) return 0;

  stream->callbacks.Seek(stream->handle, dataOffset, FILE_SEEK_SET);
  auto* pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(dataBytes), __FILE__, __LINE__));
  if (pixels == nullptr) return -1;
  if (!ImageStreamReadAll(stream, pixels, static_cast<std::size_t>(dataBytes))) {
    FreeMemoryBlock(pixels);
    image->pixels = nullptr;
    return -1;
  }
  image->pixels = pixels;
  return 0;
}

}  // namespace MdLib
