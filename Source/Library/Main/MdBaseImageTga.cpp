// Truevision TGA files: true-colour and colour-mapped images, raw or
// run-length encoded, of 16, 24 or 32 bits a pixel, turned to rows that start
// at the top-left corner. The format has no magic number, so the header must
// pass every plausibility check before anything is allocated; every size the
// header promises is checked against the bytes that are really there.
#include <cstring>

#include "MdBaseImageFileBytes.h"
#include "MdBaseImageLoad.h"
#include "MdBaseImagePixelBytes.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

constexpr std::size_t kTgaHeaderSize = 18;
constexpr std::size_t kTgaFooterSize = 26;
constexpr std::int64_t kTgaMaxSide = 32768;
// One packet byte repeats a value at most 128 times: run-length data of n
// bytes can never fill more than 128 x n pixels.
constexpr std::int64_t kTgaMaxPixelsPerRunLengthByte = 128;

constexpr std::uint8_t kTgaDescriptorRightToLeft = 0x10;
constexpr std::uint8_t kTgaDescriptorTopDown = 0x20;

// The blocks one load holds; each is freed when the load ends, whatever way.
struct TgaBlocks {
  std::uint8_t* pixels = nullptr;
  std::uint8_t* palette = nullptr;
  std::uint8_t* data = nullptr;
  ~TgaBlocks() {
    if (pixels != nullptr) FreeMemoryBlock(pixels);
    if (palette != nullptr) FreeMemoryBlock(palette);
    if (data != nullptr) FreeMemoryBlock(data);
  }
};

// The footer counts only when its signature is there and no extension area
// follows the image data.
bool HasTgaFooter(ImageLoaderStream* stream) {
  static const char kSignature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                      'N', '-', 'X', 'F', 'I', 'L', 'E', '.', '\0'};
  stream->callbacks.Seek(stream->handle, -static_cast<std::int64_t>(kTgaFooterSize), FILE_SEEK_END);
  std::uint8_t footer[kTgaFooterSize];
  if (!ImageStreamReadAll(stream, footer, kTgaFooterSize)) return false;
  return std::memcmp(footer + 8, kSignature, sizeof(kSignature)) == 0 && ImageFileLE32(footer) == 0;
}

void SetupTgaFormat(ColorFormat* format, int depth) {
  switch (depth) {
    case 16:
      SetupColorFormatFromMasks(format, 16, 0x7C00, 0x03E0, 0x001F, 0);
      // The top bit is left unused without naming where it is.
      format->unusedShift = 0;
      format->unusedWidth = 0;
      break;
    case 24: SetupColorFormatFromMasks(format, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0); break;
    default: SetupColorFormatFromMasks(format, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000); break;
  }
}

// Packets until the image is full or the data ends; what is not reached
// stays as it was (zero). With a palette every value is an index into it.
void DecodeTgaRunLength(const std::uint8_t* data, std::size_t size, std::size_t valueBytes, std::uint8_t* out,
                        std::size_t pixelCount, std::size_t pixelBytes, const std::uint8_t* palette) {
  std::size_t at = 0;
  std::size_t produced = 0;
  auto put = [&](const std::uint8_t* value) {
    const std::uint8_t* source = palette != nullptr ? palette + static_cast<std::size_t>(value[0]) * pixelBytes : value;
    std::memcpy(out + produced * pixelBytes, source, pixelBytes);
    ++produced;
  };
  while (produced < pixelCount && at < size) {
    const std::uint8_t packet = data[at++];
    const std::size_t count = static_cast<std::size_t>(packet & 0x7F) + 1;
    if ((packet & 0x80) != 0) {
      if (size - at < valueBytes) break;
      const std::uint8_t* value = data + at;
      at += valueBytes;
      for (std::size_t k = 0; k < count && produced < pixelCount; ++k) put(value);
    } else {
      for (std::size_t k = 0; k < count && produced < pixelCount; ++k) {
        if (size - at < valueBytes) return;
        put(data + at);
        at += valueBytes;
      }
    }
  }
}

}  // namespace

int DecodeTgaImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  const bool footer = HasTgaFooter(stream);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_END);
  const std::int64_t fileSize = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_SET);

  std::uint8_t header[kTgaHeaderSize];
  if (!ImageStreamReadAll(stream, header, kTgaHeaderSize)) return -1;
  if (header[0] != 0) stream->callbacks.Seek(stream->handle, header[0], FILE_SEEK_CUR);

  const int type = header[2];
  const int firstEntry = ImageFileLE16(header + 3);
  const int mapLength = ImageFileLE16(header + 5);
  const int entrySize = header[7];
  const int originX = ImageFileLE16(header + 8);
  const int originY = ImageFileLE16(header + 10);
  const std::int64_t width = ImageFileLE16(header + 12);
  const std::int64_t height = ImageFileLE16(header + 14);
  const std::uint8_t descriptor = header[17];
  const bool mapped = type == 1 || type == 9;
  const bool runLength = type == 9 || type == 10;
  const int depth = mapped ? entrySize : header[16];

  if ((type >= 4 && type <= 8) || type > 11) return -1;
  if (originX != 0 || originY != 0) return -1;
  if (width > kTgaMaxSide || height > kTgaMaxSide) return -1;
  if (depth != 16 && depth != 24 && depth != 32) return -1;
  if (type == 0 || type == 3 || type == 11) return -1;
  // An image without pixels, and a palette reaching past its 256 entries.
  if (width == 0 || height == 0) return -1;
  if (mapped && firstEntry + mapLength > 256) return -1;

  const std::size_t pixelBytes = static_cast<std::size_t>(depth / 8);
  const std::int64_t pitch = width * static_cast<std::int64_t>(pixelBytes);
  image->width = static_cast<std::int32_t>(width);
  image->height = static_cast<std::int32_t>(height);
  image->pitch = static_cast<std::int32_t>(pitch);
  SetupTgaFormat(&image->format, depth);
  if (headerOnlyFlag != 0) return 0;

  const std::int64_t total = pitch * height;
  if (total > kMaxBaseImageBytes) return -1;
  const std::size_t pixelCount = static_cast<std::size_t>(width * height);

  TgaBlocks blocks;
  if (mapped) {
    const std::size_t mapBytes = static_cast<std::size_t>(mapLength) * pixelBytes;
    if (ImageStreamRemaining(stream) < static_cast<std::int64_t>(mapBytes)) return -1;
    blocks.palette = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(256 * pixelBytes, __FILE__, __LINE__));
    if (blocks.palette == nullptr) return -1;
    if (!ImageStreamReadAll(stream, blocks.palette + static_cast<std::size_t>(firstEntry) * pixelBytes, mapBytes)) {
      return -1;
    }
  }

  if (!runLength) {
    // Raw data: every byte the image needs must be in the file.
    const std::size_t dataBytes = mapped ? pixelCount : static_cast<std::size_t>(total);
    if (ImageStreamRemaining(stream) < static_cast<std::int64_t>(dataBytes)) return -1;
    blocks.pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(total), __FILE__, __LINE__));
    if (blocks.pixels == nullptr) return -1;
    if (!mapped) {
      if (!ImageStreamReadAll(stream, blocks.pixels, dataBytes)) return -1;
    } else {
      blocks.data = static_cast<std::uint8_t*>(AllocMemoryBlock(dataBytes, __FILE__, __LINE__));
      if (blocks.data == nullptr || !ImageStreamReadAll(stream, blocks.data, dataBytes)) return -1;
      for (std::size_t i = 0; i < pixelCount; ++i) {
        std::memcpy(blocks.pixels + i * pixelBytes, blocks.palette + blocks.data[i] * pixelBytes, pixelBytes);
      }
    }
  } else {
    const std::int64_t position = stream->callbacks.Tell(stream->handle);
    const std::int64_t end = fileSize - (footer ? static_cast<std::int64_t>(kTgaFooterSize) : 0);
    const std::int64_t dataBytes = end > position ? end - position : 0;
    if (static_cast<std::int64_t>(pixelCount) > kTgaMaxPixelsPerRunLengthByte * dataBytes) return -1;
    blocks.data = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(dataBytes), __FILE__, __LINE__));
    if (blocks.data == nullptr) return -1;
    if (!ImageStreamReadAll(stream, blocks.data, static_cast<std::size_t>(dataBytes))) return -1;
    blocks.pixels =
        static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(static_cast<std::size_t>(total), __FILE__, __LINE__));
    if (blocks.pixels == nullptr) return -1;
    DecodeTgaRunLength(blocks.data, static_cast<std::size_t>(dataBytes), mapped ? 1 : pixelBytes, blocks.pixels,
                       pixelCount, pixelBytes, mapped ? blocks.palette : nullptr);
  }

  const bool rightToLeft = (descriptor & kTgaDescriptorRightToLeft) != 0;
  const bool topDown = (descriptor & kTgaDescriptorTopDown) != 0;
  if (!rightToLeft && topDown) {
    image->pixels = blocks.pixels;
    blocks.pixels = nullptr;
    return 0;
  }
  auto* turned = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(total), __FILE__, __LINE__));
  if (turned == nullptr) return -1;
  const std::size_t rowBytes = static_cast<std::size_t>(pitch);
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* in = blocks.pixels + static_cast<std::size_t>(topDown ? y : height - 1 - y) * rowBytes;
    std::uint8_t* out = turned + static_cast<std::size_t>(y) * rowBytes;
    if (!rightToLeft) {
      std::memcpy(out, in, rowBytes);
      continue;
    }
    for (std::int64_t x = 0; x < width; ++x) {
      std::memcpy(out + static_cast<std::size_t>(x) * pixelBytes,
                  in + static_cast<std::size_t>(width - 1 - x) * pixelBytes, pixelBytes);
    }
  }
  image->pixels = turned;
  return 0;
}

}  // namespace MdLib
