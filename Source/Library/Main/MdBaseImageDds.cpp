// DirectDraw Surface files. The reader keeps the data as stored: block-
// compressed images keep their blocks, and every mip level and cube face
// follows the previous one in one block of memory. The writer saves plain
// (uncompressed) images, one per face and level, in the layout the reader
// takes back: levels follow each other without padding, so that a saved
// image reads back byte for byte.
#include <cstring>

#include "MdBaseImageFileBytes.h"
#include "MdBaseImageLoad.h"
#include "MdBaseImagePixelBytes.h"
#include "MdFile.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

constexpr std::uint32_t kDdsHeaderSize = 124;
constexpr std::size_t kDdsFileHeaderBytes = 128;
constexpr std::size_t kDdsExtensionBytes = 20;

constexpr std::uint32_t kDdsFlagPitch = 0x8;
constexpr std::uint32_t kDdsFlagMipCount = 0x20000;
constexpr std::uint32_t kDdsPixelAlpha = 0x1;
constexpr std::uint32_t kDdsPixelFourCC = 0x4;
constexpr std::uint32_t kDdsPixelRgb = 0x40;
constexpr std::uint32_t kDdsCapsComplex = 0x8;
constexpr std::uint32_t kDdsCapsAlpha = 0x2;
constexpr std::uint32_t kDdsCapsTexture = 0x1000;
constexpr std::uint32_t kDdsCapsMipmap = 0x400000;
constexpr std::uint32_t kDdsCaps2Cubemap = 0x200;
constexpr std::uint32_t kDdsCaps2AllFaces = 0xFC00;

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

// The formats named by a Direct3D 9 format number in the FourCC field.
struct DdsNumberedFormat {
  std::uint32_t number;
  bool floatFlag;
  int channels;
  int bits;  // channel bits in channel form, else the bit count
  std::uint32_t red, green, blue, alpha;
};

constexpr DdsNumberedFormat kDdsNumberedFormats[] = {
    {20, false, 0, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {21, false, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {22, false, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {23, false, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
    {24, false, 0, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {25, false, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {26, false, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {27, false, 0, 8, 0xE0, 0x1C, 0x03, 0},
    {29, false, 0, 16, 0x00E0, 0x001C, 0x0003, 0xFF00},
    {30, false, 0, 16, 0x0F00, 0x00F0, 0x000F, 0},
    {31, false, 0, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000},
    {32, false, 0, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
    {33, false, 0, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
    {34, false, 2, 16, 0, 0, 0, 0},
    {35, false, 0, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
    {36, false, 4, 16, 0, 0, 0, 0},
    {81, false, 1, 16, 0, 0, 0, 0},
    {111, true, 1, 16, 0, 0, 0, 0},
    {112, true, 2, 16, 0, 0, 0, 0},
    {113, true, 4, 16, 0, 0, 0, 0},
    {114, true, 1, 32, 0, 0, 0, 0},
    {115, true, 2, 32, 0, 0, 0, 0},
    {116, true, 4, 32, 0, 0, 0, 0},
};

const DdsNumberedFormat* FindNumberedFormat(std::uint32_t number) {
  for (const DdsNumberedFormat& entry : kDdsNumberedFormats) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

// Channel form: equal channels one after another, nothing else set.
void SetupChannelForm(ColorFormat* format, int channels, int bits, int floatFlag) {
  std::memset(format, 0, sizeof(*format));
  format->channelCount = static_cast<std::uint8_t>(channels);
  format->channelBits = static_cast<std::uint8_t>(bits);
  format->floatFlag = static_cast<std::uint8_t>(floatFlag);
  format->bytesPerPixel = static_cast<std::uint8_t>(channels * bits / 8);
}

int BlockKindBytes(int kind) { return kind == COLOR_FORMAT_KIND_DXT1 ? 8 : 16; }

// a x b for sizes that are not negative, or limit + 1 when it would pass limit.
std::int64_t SizeProduct(std::int64_t a, std::int64_t b, std::int64_t limit) {
  if (a != 0 && b > limit / a) return limit + 1;
  const std::int64_t product = a * b;
  return product > limit ? limit + 1 : product;
}

// The header fields the reader uses, from the 120 bytes after the size.
struct DdsHeader {
  std::uint32_t flags, height, width, pitch, mipCount;
  std::uint32_t pixelFlags, fourCC, bitCount, red, green, blue, alpha;
  std::uint32_t caps, caps2;
};

DdsHeader ParseDdsHeader(const std::uint8_t* h) {  // h is file offset 8
  DdsHeader header;
  header.flags = ImageFileLE32(h + 0);
  header.height = ImageFileLE32(h + 4);
  header.width = ImageFileLE32(h + 8);
  header.pitch = ImageFileLE32(h + 12);
  header.mipCount = ImageFileLE32(h + 20);
  header.pixelFlags = ImageFileLE32(h + 72);
  header.fourCC = ImageFileLE32(h + 76);
  header.bitCount = ImageFileLE32(h + 80);
  header.red = ImageFileLE32(h + 84);
  header.green = ImageFileLE32(h + 88);
  header.blue = ImageFileLE32(h + 92);
  header.alpha = ImageFileLE32(h + 96);
  header.caps = ImageFileLE32(h + 100);
  header.caps2 = ImageFileLE32(h + 104);
  return header;
}

// The format of the file: 0 and the block kind (0 for plain pixels), or -1.
int ReadDdsFormat(ImageLoaderStream* stream, const DdsHeader& header, ColorFormat* format, int* blockKind) {
  *blockKind = COLOR_FORMAT_KIND_NORMAL;
  const DdsNumberedFormat* numbered =
      header.pixelFlags == kDdsPixelFourCC ? FindNumberedFormat(header.fourCC) : nullptr;
  if (numbered != nullptr) {
    if (numbered->channels != 0) {
      SetupChannelForm(format, numbered->channels, numbered->bits, numbered->floatFlag ? 1 : 0);
    } else {
      SetupColorFormatFromMasks(format, numbered->bits, numbered->red, numbered->green, numbered->blue,
                                numbered->alpha);
    }
    return 0;
  }
  if ((header.pixelFlags & kDdsPixelFourCC) != 0) {
    std::memset(format, 0, sizeof(*format));
    if (header.fourCC == FourCC('D', 'X', '1', '0')) {
      std::uint8_t extension[kDdsExtensionBytes];
      if (!ImageStreamReadAll(stream, extension, kDdsExtensionBytes)) return -1;
      const std::uint32_t dxgi = ImageFileLE32(extension);
      if (dxgi == 98) *blockKind = COLOR_FORMAT_KIND_BC7;
      if (dxgi == 99) *blockKind = COLOR_FORMAT_KIND_BC7_SRGB;
    } else if (header.fourCC == FourCC('D', 'X', 'T', '1')) {
      *blockKind = COLOR_FORMAT_KIND_DXT1;
    } else if (header.fourCC == FourCC('D', 'X', 'T', '2')) {
      *blockKind = COLOR_FORMAT_KIND_DXT2;
    } else if (header.fourCC == FourCC('D', 'X', 'T', '3')) {
      *blockKind = COLOR_FORMAT_KIND_DXT3;
    } else if (header.fourCC == FourCC('D', 'X', 'T', '4')) {
      *blockKind = COLOR_FORMAT_KIND_DXT4;
    } else if (header.fourCC == FourCC('D', 'X', 'T', '5')) {
      *blockKind = COLOR_FORMAT_KIND_DXT5;
    }
    if (*blockKind != COLOR_FORMAT_KIND_NORMAL) {
      // Blocks decode to ARGB8; the format names that, with the kind and no
      // size of a pixel of its own.
      SetupColorFormatFromMasks(format, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
      format->kind = static_cast<std::uint8_t>(*blockKind);
      format->bytesPerPixel = 0;
      format->colorBits = static_cast<std::uint8_t>(*blockKind == COLOR_FORMAT_KIND_DXT1 ? 4 : 8);
      return 0;
    }
  }
  if ((header.pixelFlags & kDdsPixelRgb) == 0) return -1;
  // Pixels are read a little-endian integer of 1 to 4 whole bytes at a time.
  if (header.bitCount != 8 && header.bitCount != 16 && header.bitCount != 24 && header.bitCount != 32) return -1;
  const int bits = static_cast<int>(header.bitCount);
  if (bits == 8 && header.red == 0xFF) {
    SetupColorFormatFromMasks(format, 8, header.red, header.green, header.blue, header.alpha, 1, 8, 0);
  } else if (bits == 16 && header.red == 0xFF00 && header.green == 0xFF) {
    SetupColorFormatFromMasks(format, 16, header.red, header.green, header.blue, header.alpha, 2, 8, 0);
  } else {
    SetupColorFormatFromMasks(format, bits, header.red, header.green, header.blue, header.alpha);
  }
  return 0;
}

// The bytes of levels [0, count) of all faces of block data, or limit + 1
// when they pass limit; the sizes start from the sides rounded up to whole
// blocks and halve, never below 1.
std::int64_t BlockLevelsBytes(std::int64_t width, std::int64_t height, std::int64_t count, int blockBytes, int faces,
                              std::int64_t limit) {
  std::int64_t w = (width + 3) & ~std::int64_t{3};
  std::int64_t h = (height + 3) & ~std::int64_t{3};
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t blocks = SizeProduct((h + 3) / 4, (w + 3) / 4, limit);
    total += SizeProduct(blocks, std::int64_t{blockBytes} * faces, limit);
    if (total > limit) return limit + 1;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

}  // namespace

int DecodeDdsImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  std::uint8_t magic[8];
  if (!ImageStreamReadAll(stream, magic, 4) || std::memcmp(magic, "DDS ", 4) != 0) return -1;
  if (!ImageStreamReadAll(stream, magic + 4, 4)) return -1;
  // The header record holds exactly the bytes up to offset 128.
  if (ImageFileLE32(magic + 4) != kDdsHeaderSize) return -1;
  std::uint8_t raw[kDdsHeaderSize - 4];
  if (!ImageStreamReadAll(stream, raw, sizeof(raw))) return -1;
  const DdsHeader header = ParseDdsHeader(raw);

  ColorFormat format;
  int blockKind = COLOR_FORMAT_KIND_NORMAL;
  if (ReadDdsFormat(stream, header, &format, &blockKind) != 0) return -1;
  if (header.width == 0 || header.height == 0 || header.width > INT32_MAX || header.height > INT32_MAX) return -1;
  const std::int64_t width = header.width;
  const std::int64_t height = header.height;

  std::int64_t mipCount = 0;
  if ((header.flags & kDdsFlagMipCount) != 0 && (header.caps & kDdsCapsMipmap) != 0 &&
      (header.caps & kDdsCapsComplex) != 0) {
    mipCount = header.mipCount;
  }
  if (mipCount > INT32_MAX) return -1;
  const int faces = (header.caps2 & kDdsCaps2Cubemap) != 0 && (header.caps2 & kDdsCaps2AllFaces) == kDdsCaps2AllFaces
                        ? 6
                        : 1;
  const std::int64_t remaining = ImageStreamRemaining(stream);
  const std::int64_t available = remaining < kMaxBaseImageBytes ? remaining : kMaxBaseImageBytes;

  std::int64_t pitch = 0;
  std::int64_t dataBytes = 0;
  if (blockKind != COLOR_FORMAT_KIND_NORMAL) {
    const std::int64_t levels = mipCount < 2 ? 1 : mipCount;
    dataBytes = BlockLevelsBytes(width, height, levels, BlockKindBytes(blockKind), faces, available);
    if (!headerOnlyFlag && dataBytes > available) return -1;
  } else {
    const std::int64_t pixelBytes = format.bytesPerPixel;
    if (pixelBytes == 0) return -1;
    const std::int64_t rowBytes = pixelBytes * width;
    if (rowBytes > INT32_MAX) return -1;
    if (mipCount < 2) {
      pitch = (header.flags & kDdsFlagPitch) != 0 ? header.pitch : rowBytes;
      // A pitch shorter than a row would hand out rows that overlap and end
      // past the block.
      if (pitch < rowBytes || pitch > INT32_MAX) return -1;
      dataBytes = SizeProduct(SizeProduct(pitch, height, available), faces, available);
      if (!headerOnlyFlag && dataBytes > available) return -1;
    } else {
      // Levels are rows of whole pixels without padding; the levels that the
      // data holds are kept and counted.
      pitch = rowBytes;
      std::int64_t kept = 0;
      std::int64_t w = width;
      std::int64_t h = height;
      while (kept < mipCount) {
        const std::int64_t level =
            SizeProduct(SizeProduct(pixelBytes * w, h, available), faces, available);
        if (dataBytes + level > available) break;
        dataBytes += level;
        ++kept;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
      if (!headerOnlyFlag) {
        if (kept == 0) return -1;
        mipCount = kept;
      }
    }
  }

  image->format = format;
  image->width = static_cast<std::int32_t>(width);
  image->height = static_cast<std::int32_t>(height);
  image->pitch = headerOnlyFlag != 0 ? 0 : static_cast<std::int32_t>(pitch);
  image->mipCount = static_cast<std::int32_t>(mipCount);
  image->cubeFaceCount = faces == 6 ? 6 : 0;
  if (headerOnlyFlag != 0) return 0;

  auto* pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(dataBytes), __FILE__, __LINE__));
  if (pixels == nullptr) return -1;
  if (!ImageStreamReadAll(stream, pixels, static_cast<std::size_t>(dataBytes))) {
    FreeMemoryBlock(pixels);
    return -1;
  }
  image->pixels = pixels;
  return 0;
}

// ---- the writer ----

namespace {

// The pixel-format part of the header (flags, FourCC, bit count, masks) and
// the caps bit for alpha. 0, or -1 (logged) for a format the file cannot name.
int DescribeDdsPixels(const ColorFormat& format, std::uint8_t* header, std::uint32_t* alphaCaps) {
  std::uint32_t flags = kDdsPixelRgb;
  std::uint32_t fourCC = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  *alphaCaps = 0;
  const int channels = format.channelCount;
  if (channels != 0 && format.floatFlag != 0) {
    const int index = channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : -1;
    if (format.channelBits != 16 && format.channelBits != 32) {
      AddLogTextUTF16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
      return -1;
    }
    if (index < 0) {
      AddLogTextUTF16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
      return -1;
    }
    flags = kDdsPixelFourCC;
    fourCC = static_cast<std::uint32_t>((format.channelBits == 16 ? 111 : 114) + index);
  } else if (channels != 0 && format.channelBits == 16) {
    flags = kDdsPixelFourCC;
    if (channels == 1) {
      fourCC = 81;
    } else if (channels == 2) {
      fourCC = 34;
    } else if (channels == 4) {
      fourCC = 36;
    } else {
      AddLogTextUTF16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
      return -1;
    }
  } else if (channels != 0 && format.channelBits == 8) {
    // Channels lie R, G, B, A from the pixel's first byte: read as a
    // little-endian word, red is the lowest byte. (Two channels keep the
    // pair of masks the reader takes back as two channels.)
    static const std::uint32_t kChannelMasks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    if (channels == 1) {
      bitCount = 8;
      masks[0] = 0xFF;
    } else if (channels == 2) {
      bitCount = 16;
      masks[0] = 0xFF00;
      masks[1] = 0xFF;
    } else if (channels <= 4) {
      bitCount = static_cast<std::uint32_t>(channels * 8);
      for (int i = 0; i < channels; ++i) masks[i] = kChannelMasks[i];
    }
  } else if (channels != 0) {
    return -1;  // integer channels of 32 bits have no name in the file
  } else {
    if (format.alphaWidth != 0) {
      flags |= kDdsPixelAlpha;
      *alphaCaps = kDdsCapsAlpha;
    }
    bitCount = format.colorBits;
    masks[0] = format.redMask;
    masks[1] = format.greenMask;
    masks[2] = format.blueMask;
    masks[3] = format.alphaMask;
  }
  ImageFilePutLE32(header + 80, flags);
  ImageFilePutLE32(header + 84, fourCC);
  ImageFilePutLE32(header + 88, bitCount);
  for (int i = 0; i < 4; ++i) ImageFilePutLE32(header + 92 + 4 * i, masks[i]);
  return 0;
}

// Every image written must be plain pixels of the first image's size of a
// pixel, with rows that hold a whole row of them.
bool IsWritableLevel(const BASEIMAGE& image, int pixelBytes) {
  return image.format.kind == COLOR_FORMAT_KIND_NORMAL && image.format.bytesPerPixel == pixelBytes &&
         image.pixels != nullptr && image.width > 0 && image.height > 0 &&
         static_cast<std::int64_t>(image.pitch) >= static_cast<std::int64_t>(image.width) * pixelBytes;
}

}  // namespace

int SaveBaseImageToDds(const WCHAR* fileName, BASEIMAGE* images, int cubeFlag, int mipCount) {
  if (fileName == nullptr || images == nullptr) return -1;
  const int faces = cubeFlag != 0 ? 6 : 1;
  const int levels = mipCount < 2 ? 1 : mipCount;
  const BASEIMAGE& first = images[0];
  const int pixelBytes = first.format.bytesPerPixel;
  if (first.format.kind != COLOR_FORMAT_KIND_NORMAL || pixelBytes == 0) return -1;

  std::uint8_t header[kDdsFileHeaderBytes] = {'D', 'D', 'S', ' '};
  std::uint32_t alphaCaps = 0;
  if (DescribeDdsPixels(first.format, header, &alphaCaps) != 0) return -1;
  const std::int64_t count = static_cast<std::int64_t>(faces) * levels;
  for (std::int64_t i = 0; i < count; ++i) {
    if (!IsWritableLevel(images[i], pixelBytes)) return -1;
  }
  ImageFilePutLE32(header + 4, kDdsHeaderSize);
  ImageFilePutLE32(header + 8, levels >= 2 ? 0x2100F : 0x100F);
  ImageFilePutLE32(header + 12, static_cast<std::uint32_t>(first.height));
  ImageFilePutLE32(header + 16, static_cast<std::uint32_t>(first.width));
  ImageFilePutLE32(header + 20, static_cast<std::uint32_t>(first.width) * static_cast<std::uint32_t>(pixelBytes));
  ImageFilePutLE32(header + 28, levels >= 2 ? static_cast<std::uint32_t>(levels) : 0);
  ImageFilePutLE32(header + 76, 32);
  ImageFilePutLE32(header + 108,
                   (levels >= 2 ? kDdsCapsTexture | kDdsCapsMipmap | kDdsCapsComplex : kDdsCapsTexture) | alphaCaps);
  ImageFilePutLE32(header + 112, cubeFlag != 0 ? kDdsCaps2Cubemap | kDdsCaps2AllFaces : 0);

  // The file takes its name only when complete: a disk that fills up leaves
  // no cut file behind.
  WholeFileWriter file;
  if (BeginWholeFileWrite(&file, fileName) != 0) {
    AddLogTextUTF16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
    return -1;
  }
  bool written = WriteWholeFile(&file, header, sizeof(header)) == 0;
  for (std::int64_t i = 0; i < count && written; ++i) {
    const BASEIMAGE& level = images[i];
    const auto* row = static_cast<const std::uint8_t*>(level.pixels);
    const std::size_t rowBytes = static_cast<std::size_t>(level.width) * static_cast<std::size_t>(pixelBytes);
    for (int y = 0; y < level.height && written; ++y, row += level.pitch) {
      written = WriteWholeFile(&file, row, rowBytes) == 0;
    }
  }
  return EndWholeFileWrite(&file, written ? 1 : 0);
}

}  // namespace MdLib
