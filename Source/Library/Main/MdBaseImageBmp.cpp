// Windows bitmap files: the reader keeps palette images as 8-bit palette
// images and the common 16-, 24- and 32-bit layouts in their own format, and
// hands every other variant to GDI for a conversion to 24-bit colour; the
// writer saves 8-bit palette or 24-bit files.
#include <cstring>

#include "MdBaseImageFileBytes.h"
#include "MdBaseImageLoad.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWinAPI.h"
#include "Win32Gdi.h"
#include "Win32GdiFont.h"

namespace MdLib {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// Runs paint at most 255 pixels per 2 bytes and a 4-byte delta crosses at most a
// 255 x 255 block (16,256 pixels a byte): an image that needs more pixels per byte
// of its data would be left almost all blank by ends of line and bitmap, not a real file.
constexpr std::uint64_t kMaxRunLengthPixelsPerByte = 16384;

// ---- the GDI functions of the conversion path, as the table holds them ----

struct GdiBitmapRecord {  // what GetObject tells of a bitmap
  std::int32_t bmType;
  std::int32_t bmWidth;
  std::int32_t bmHeight;
  std::int32_t bmWidthBytes;
  std::uint16_t bmPlanes;
  std::uint16_t bmBitsPixel;
  void* bmBits;
};

// Each entry is called through the layer's own type of its function: a call
// through any other function type is undefined, however alike the types are.
using CreateCompatibleDCProc = decltype(&::CreateCompatibleDC);
using CreateDIBSectionProc = decltype(&::CreateDIBSection);
using GetObjectProc = decltype(&::GetObjectW);
using SelectObjectProc = decltype(&::SelectObject);
using SetDIBitsToDeviceProc = decltype(&::SetDIBitsToDevice);
using DeleteDCProc = decltype(&::DeleteDC);
using DeleteObjectProc = decltype(&::DeleteObject);

// The entries are untyped until the table gives them their own types; the
// generic function type in between keeps the cast a plain one.
template <typename Proc, typename Entry>
Proc GdiProc(Entry entry) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(entry));
}

constexpr UINT kDibRgbColors = 0;

// Draws the file's pixels through GDI into a 24-bit top-down DIB section and
// keeps a copy of its rows. 0, or -1 (logged) when GDI cannot do it or draws
// no line.
int ConvertBmpThroughGdi(const std::uint8_t* headerBlock, const std::uint8_t* fileData, int width, int height,
                         BASEIMAGE* image) {
  MakeWinApiTablePresent();
  auto createCompatibleDC = GdiProc<CreateCompatibleDCProc>(WinAPIData.CreateCompatibleDCFunc);
  auto createDIBSection = GdiProc<CreateDIBSectionProc>(WinAPIData.CreateDIBSectionFunc);
  // A bitmap's record is the same through either character width; the layer
  // offers the wide one.
  auto getObject = GdiProc<GetObjectProc>(WinAPIData.GetObjectWFunc);
  auto selectObject = GdiProc<SelectObjectProc>(WinAPIData.SelectObjectFunc);
  auto setDIBitsToDevice = GdiProc<SetDIBitsToDeviceProc>(WinAPIData.SetDIBitsToDeviceFunc);
  auto deleteDC = GdiProc<DeleteDCProc>(WinAPIData.DeleteDCFunc);
  auto deleteObject = GdiProc<DeleteObjectProc>(WinAPIData.DeleteObjectFunc);
  if (createCompatibleDC == nullptr || createDIBSection == nullptr || getObject == nullptr ||
      selectObject == nullptr || setDIBitsToDevice == nullptr || deleteDC == nullptr || deleteObject == nullptr) {
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  HDC dc = createCompatibleDC(nullptr);
  alignas(4) std::uint8_t sectionInfo[kInfoHeaderSize + 16] = {};
  ImageFilePutLE32(sectionInfo, kInfoHeaderSize);
  ImageFilePutLE32(sectionInfo + 4, static_cast<std::uint32_t>(width));
  ImageFilePutLE32(sectionInfo + 8, static_cast<std::uint32_t>(-height));
  ImageFilePutLE16(sectionInfo + 12, 1);
  ImageFilePutLE16(sectionInfo + 14, 24);
  void* bits = nullptr;
  HBITMAP section = dc != nullptr ? createDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(sectionInfo),
                                                     kDibRgbColors, &bits, nullptr, 0)
                                  : nullptr;
  if (section == nullptr || bits == nullptr) {
    if (section != nullptr) deleteObject(section);
    if (dc != nullptr) deleteDC(dc);
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  GdiBitmapRecord bitmap = {};
  getObject(section, static_cast<int>(sizeof(bitmap)), &bitmap);
  const std::size_t rowSize = (static_cast<std::size_t>(bitmap.bmWidthBytes) + 3) & ~static_cast<std::size_t>(3);
  HGDIOBJ old = selectObject(dc, section);
  // GDI answers how many lines it drew; none means it could not read the
  // bitmap (a JPEG or PNG inside, for one), and the section would stay black.
  const int drawn = setDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                      static_cast<UINT>(height), fileData,
                                      reinterpret_cast<const BITMAPINFO*>(headerBlock), kDibRgbColors);
  selectObject(dc, old);
  deleteDC(dc);
  if (drawn <= 0) {
    deleteObject(section);
    AddLogTextUTF16(u"ＧＤＩでビットマップを変換できませんでした\n");
    return -1;
  }
  auto* pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(rowSize * static_cast<std::size_t>(height), __FILE__, __LINE__));
  if (pixels == nullptr) {
    deleteObject(section);
    AddLogTextUTF16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  std::memcpy(pixels, bits, rowSize * static_cast<std::size_t>(height));
  deleteObject(section);
  SetupColorFormatRGB8(&image->format);
  image->pitch = static_cast<int>(rowSize);
  image->pixels = pixels;
  return 0;
}

enum class BmpLayout {
  Rle8,
  Rle4,
  Packed,       // 1 or 4 bits, unpacked to a byte per pixel
  Direct,       // 8, 16, 24, 32 bits and the bit-field layouts: rows as stored
  Conversion,   // through GDI
};

// The run-length decoders: pairs (count, value), escapes 0 end of line, 1 end
// of bitmap, 2 position move, 3 and more literal pixels padded to an even
// offset. Runs and moves are clipped at the image's edges and the decoding
// stops at the end of the data.
template <bool Nibbles>
void DecodeBmpRunLength(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t pitch,
                        std::int64_t width, std::int64_t height, bool bottomUp) {
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::size_t at = 0;
  auto put = [&](std::uint8_t value) {
    if (row < height && column < width) {
      const std::int64_t outRow = bottomUp ? height - 1 - row : row;
      out[static_cast<std::size_t>(outRow) * pitch + static_cast<std::size_t>(column)] = value;
    }
    ++column;
  };
  while (row < height && size - at >= 2) {
    const int count = data[at];
    const int value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int k = 0; k < count && column < width; ++k) {
        put(Nibbles ? static_cast<std::uint8_t>((k & 1) == 0 ? value >> 4 : value & 15) : static_cast<std::uint8_t>(value));
      }
    } else if (value == 0) {
      ++row;
      column = 0;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (size - at < 2) break;
      column += data[at];
      row += data[at + 1];
      at += 2;
    } else {
      const std::size_t bytes = Nibbles ? static_cast<std::size_t>((value + 1) / 2) : static_cast<std::size_t>(value);
      const bool whole = size - at >= bytes;
      const std::size_t have = whole ? bytes : size - at;
      for (int k = 0; k < value; ++k) {
        const std::size_t byteIndex = Nibbles ? static_cast<std::size_t>(k / 2) : static_cast<std::size_t>(k);
        if (byteIndex >= have) break;
        const int byte = data[at + byteIndex];
        put(Nibbles ? static_cast<std::uint8_t>((k & 1) == 0 ? byte >> 4 : byte & 15) : static_cast<std::uint8_t>(byte));
      }
      if (!whole) break;
      at += bytes;
      at = (at + 1) & ~static_cast<std::size_t>(1);
      if (at > size) break;
    }
  }
}

struct BmpHeaderInfo {
  std::uint32_t pixelOffset;
  std::uint32_t headerSize;
  std::int32_t width;
  std::int32_t height;     // as stored: negative for top-down rows
  int bitCount;
  std::uint32_t compression;
};

int DecodeBmp(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag, std::uint8_t** headerBlockOut,
              std::uint8_t** fileDataOut) {
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_END);
  const std::int64_t fileSize = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_SET);

  std::uint8_t fileHeader[kFileHeaderSize];
  if (ImageStreamRead(stream, fileHeader, kFileHeaderSize) != kFileHeaderSize) return -1;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
  std::uint8_t info[kInfoHeaderSize];
  if (ImageStreamRead(stream, info, kInfoHeaderSize) != kInfoHeaderSize) return -1;

  BmpHeaderInfo header;
  header.pixelOffset = ImageFileLE32(fileHeader + 10);
  header.headerSize = ImageFileLE32(info);
  header.width = static_cast<std::int32_t>(ImageFileLE32(info + 4));
  header.height = static_cast<std::int32_t>(ImageFileLE32(info + 8));
  header.bitCount = ImageFileLE16(info + 14);
  header.compression = ImageFileLE32(info + 16);
  // The 12-byte header of the oldest files has another layout altogether.
  if (header.headerSize < kInfoHeaderSize) return -1;
  if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN) return -1;
  const bool bottomUp = header.height > 0;
  const std::int64_t width = header.width;
  const std::int64_t height = bottomUp ? header.height : -static_cast<std::int64_t>(header.height);
  const int bits = header.bitCount;

  // The header block: the info header, then the palette or the three masks,
  // as GDI takes it. Whatever the file's header size, the block's is 40 and
  // the palette follows it; the file's palette is read after its real header.
  std::size_t blockSize = kInfoHeaderSize + 4;
  if (bits <= 8) {
    blockSize = kInfoHeaderSize + 1024;
  } else if (bits == 16 || bits == 32 || header.compression == 3) {
    blockSize = kInfoHeaderSize + 12;
  }
  auto* block = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(blockSize, __FILE__, __LINE__));
  if (block == nullptr) return -1;
  *headerBlockOut = block;
  std::memcpy(block, info, kInfoHeaderSize);
  ImageFilePutLE32(block, kInfoHeaderSize);
  if (bits <= 8) {
    const std::size_t paletteBytes = (static_cast<std::size_t>(1) << bits) * 4;
    stream->callbacks.Seek(stream->handle, static_cast<std::int64_t>(kFileHeaderSize) + header.headerSize, FILE_SEEK_SET);
    if (ImageStreamRead(stream, block + kInfoHeaderSize, paletteBytes) == 0) return -1;
  } else if (header.compression == 3) {
    // The masks follow the 40 bytes of the info header; the larger headers
    // hold them at the same place.
    if (ImageStreamRead(stream, block + kInfoHeaderSize, 12) != 12) return -1;
  }

  const std::uint64_t filePitch64 = ((static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 7) / 8 + 3) & ~3ull;
  const std::uint64_t unpackedPitch64 = (static_cast<std::uint64_t>(width) + 3) & ~3ull;
  if (filePitch64 > 0x7FFFFFFFu) return -1;

  // The layout and the output format.
  BmpLayout layout = BmpLayout::Conversion;
  ColorFormat* format = &image->format;
  std::uint64_t outPitch64 = filePitch64;
  int paletteEntries = 0;
  switch (header.compression) {
    case 0:
      switch (bits) {
        case 1:
        case 4:
          layout = BmpLayout::Packed;
          outPitch64 = unpackedPitch64;
          paletteEntries = 1 << bits;
          break;
        case 8:
          layout = BmpLayout::Direct;
          paletteEntries = 256;
          break;
        case 16:
          layout = BmpLayout::Direct;
          SetupColorFormatX1R5G5B5(format);
          break;
        case 24:
          layout = BmpLayout::Direct;
          SetupColorFormatRGB8(format);
          break;
        case 32:
          layout = BmpLayout::Direct;
          SetupColorFormatARGB8(format);
          break;
        default:
          break;
      }
      break;
    case 1:
      // Run-length 8-bit data of another bit count fits no output layout.
      if (bits != 8) return -1;
      layout = BmpLayout::Rle8;
      paletteEntries = 256;
      break;
    case 2:
      if (bits != 4) return -1;
      layout = BmpLayout::Rle4;
      outPitch64 = unpackedPitch64;
      paletteEntries = 16;
      break;
    case 3: {
      const std::uint32_t red = ImageFileLE32(block + kInfoHeaderSize);
      const std::uint32_t green = ImageFileLE32(block + kInfoHeaderSize + 4);
      const std::uint32_t blue = ImageFileLE32(block + kInfoHeaderSize + 8);
      if (bits == 32 && red == 0xFF000000u && green == 0x00FF0000u && blue == 0x0000FF00u) {
        SetupColorFormatXRGB8(format);
        format->redMask = red;
        format->greenMask = green;
        format->blueMask = blue;
        format->redShift = 24;
        format->greenShift = 16;
        format->blueShift = 8;
        format->unusedMask = 0x000000FFu;
        format->unusedShift = 0;
        format->unusedWidth = 8;
        layout = BmpLayout::Direct;
      } else if (bits == 32 && red == 0x00FF0000u && green == 0x0000FF00u && blue == 0x000000FFu) {
        SetupColorFormatXRGB8(format);
        layout = BmpLayout::Direct;
      } else if (bits == 16 && red == 0xF800u && green == 0x07E0u && blue == 0x001Fu) {
        SetupColorFormatR5G6B5(format);
        layout = BmpLayout::Direct;
      } else if (bits == 16 && red == 0x7C00u && green == 0x03E0u && blue == 0x001Fu) {
        SetupColorFormatX1R5G5B5(format);
        layout = BmpLayout::Direct;
      }
      break;
    }
    default:
      break;
  }
  if (paletteEntries != 0) {
    SetupColorFormatPalette(format);
    for (int i = 0; i < paletteEntries; ++i) {
      const std::uint8_t* entry = block + kInfoHeaderSize + 4 * i;
      format->palette[i].blue = entry[0];
      format->palette[i].green = entry[1];
      format->palette[i].red = entry[2];
      format->palette[i].alpha = 0;
    }
    if (layout == BmpLayout::Packed) format->maxPaletteIndex = 15;
  }
  if (outPitch64 * static_cast<std::uint64_t>(height) > 0xFFFFFFFFu) return -1;
  if (layout == BmpLayout::Rle8 || layout == BmpLayout::Rle4) {
    const std::int64_t pixelOffset = header.pixelOffset;
    const std::uint64_t dataBytes = fileSize > pixelOffset ? static_cast<std::uint64_t>(fileSize - pixelOffset) : 0;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > dataBytes * kMaxRunLengthPixelsPerByte) {
      return -1;
    }
  }

  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  if (layout == BmpLayout::Conversion) {
    MakeWinApiTablePresent();
    if (headerOnlyFlag != 0) {
      image->pitch = 0;
      SetupColorFormatRGB8(format);
      return 0;
    }
  } else {
    image->pitch = static_cast<int>(outPitch64);
    if (headerOnlyFlag != 0) return 0;
  }

  // The pixel data: from the pixel data offset to the end of the file.
  stream->callbacks.Seek(stream->handle, header.pixelOffset, FILE_SEEK_SET);
  const std::int64_t position = stream->callbacks.Tell(stream->handle);
  const std::size_t dataSize = fileSize > position ? static_cast<std::size_t>(fileSize - position) : 0;
  auto* data = static_cast<std::uint8_t*>(AllocMemoryBlock(dataSize, __FILE__, __LINE__));
  if (data == nullptr) return -1;
  *fileDataOut = data;
  if (dataSize != 0 && ImageStreamRead(stream, data, dataSize) != dataSize) return -1;

  const std::size_t filePitch = static_cast<std::size_t>(filePitch64);
  const std::size_t outPitch = static_cast<std::size_t>(outPitch64);
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t outSize = outPitch * rows;
  // Uncompressed rows must all be there; only the padding of the last row
  // may be missing (some writers leave it out).
  if (header.compression == 0 || header.compression == 3) {
    const std::size_t lastRow = static_cast<std::size_t>((static_cast<std::uint64_t>(bits) * width + 7) / 8);
    if (dataSize < filePitch * (rows - 1) + lastRow) return -1;
  }
  switch (layout) {
    case BmpLayout::Rle8:
    case BmpLayout::Rle4: {
      auto* out = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(outSize, __FILE__, __LINE__));
      if (out == nullptr) return -1;
      if (layout == BmpLayout::Rle8) {
        DecodeBmpRunLength<false>(data, dataSize, out, outPitch, width, height, bottomUp);
      } else {
        DecodeBmpRunLength<true>(data, dataSize, out, outPitch, width, height, bottomUp);
      }
      image->pixels = out;
      return 0;
    }
    case BmpLayout::Packed: {
      auto* out = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(outSize, __FILE__, __LINE__));
      if (out == nullptr) return -1;
      const int perByte = 8 / bits;
      const int mask = (1 << bits) - 1;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t fileRow = bottomUp ? rows - 1 - r : r;
        const std::size_t start = fileRow * filePitch;
        std::uint8_t* o = out + r * outPitch;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
          const std::size_t at = start + x / perByte;
          const int shift = 8 - bits * (static_cast<int>(x % perByte) + 1);
          o[x] = static_cast<std::uint8_t>((data[at] >> shift) & mask);
        }
      }
      image->pixels = out;
      return 0;
    }
    case BmpLayout::Direct: {
      if (!bottomUp && dataSize >= outSize) {
        image->pixels = data;
        *fileDataOut = nullptr;
        return 0;
      }
      auto* out = static_cast<std::uint8_t*>(AllocMemoryBlock(outSize, __FILE__, __LINE__));
      if (out == nullptr) return -1;
      // The padding missing from a last row is left zero.
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t fileRow = bottomUp ? rows - 1 - r : r;
        const std::size_t start = fileRow * filePitch;
        const std::size_t have = start >= dataSize ? 0 : (dataSize - start < filePitch ? dataSize - start : filePitch);
        std::memcpy(out + r * outPitch, data + start, have);
        std::memset(out + r * outPitch + have, 0, outPitch - have);
      }
      image->pixels = out;
      return 0;
    }
    case BmpLayout::Conversion:
      break;
  }
  // Of what reaches this path, GDI draws bit-field bitmaps of 16 and 32 bits
  // (the other forms it reads are the reader's own); of a JPEG or PNG inside,
  // or of an unknown compression or bit count, it draws no line. Such a file
  // is refused before a section of the image's size is made for it: its
  // header alone, a few bytes, could ask for hundreds of megabytes.
  if (header.compression != kBiBitfields || (bits != 16 && bits != 32)) {
    AddLogTextUTF16(u"ＧＤＩでビットマップを変換できませんでした\n");
    return -1;
  }
  // GDI reads whole rows as the header describes them; a last row without
  // its padding is completed first.
  if (header.compression == 0 || header.compression == 3) {
    if (dataSize < filePitch * rows) {
      auto* padded = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(filePitch * rows, __FILE__, __LINE__));
      if (padded == nullptr) return -1;
      std::memcpy(padded, data, dataSize);
      FreeMemoryBlock(data);
      data = padded;
      *fileDataOut = data;
    }
  }
  return ConvertBmpThroughGdi(block, data, static_cast<int>(width), static_cast<int>(height), image);
}

}  // namespace

int DecodeBmpImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  std::uint8_t* headerBlock = nullptr;
  std::uint8_t* fileData = nullptr;
  // Pixels are set only on success; a data block handed over as the pixels
  // is no longer the file data's.
  const int result = DecodeBmp(stream, image, headerOnlyFlag, &headerBlock, &fileData);
  FreeMemoryBlock(fileData);
  FreeMemoryBlock(headerBlock);
  return result;
}

int SaveBaseImageToBmp(const WCHAR* fileName, BASEIMAGE* image) {
  const ColorFormat& format = image->format;
  const int colorBits = format.colorBits;
  const bool blocks = format.kind != COLOR_FORMAT_KIND_NORMAL;
  const bool eightBit = !blocks && colorBits == 8;
  // Block-compressed images are read pixel by pixel into a 24-bit file.
  if (!blocks && colorBits != 8 && colorBits != 16 && colorBits != 24 && colorBits != 32) return 0;
  if (image->pixels == nullptr) return -1;

  const std::size_t width = image->width > 0 ? static_cast<std::size_t>(image->width) : 0;
  const std::size_t height = image->height > 0 ? static_cast<std::size_t>(image->height) : 0;
  const std::size_t rowSize = eightBit ? (width + 3) & ~static_cast<std::size_t>(3)
                                       : (3 * width + 3) & ~static_cast<std::size_t>(3);
  const std::size_t infoSize = eightBit ? kInfoHeaderSize + 1024 : kInfoHeaderSize + 4;
  auto* info = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(infoSize, __FILE__, __LINE__));
  if (info == nullptr) {
    AddLogTextUTF16(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
    return -1;
  }
  auto* rows = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(rowSize * height, __FILE__, __LINE__));
  if (rows == nullptr) {
    FreeMemoryBlock(info);
    AddLogTextUTF16(u"グラフィック保存用メモリの確保に失敗しました\n");
    return -1;
  }
  ImageFilePutLE32(info, kInfoHeaderSize);
  ImageFilePutLE32(info + 4, static_cast<std::uint32_t>(width));
  ImageFilePutLE32(info + 8, static_cast<std::uint32_t>(height));
  ImageFilePutLE16(info + 12, 1);
  ImageFilePutLE16(info + 14, eightBit ? 8 : 24);

  const auto* pixels = static_cast<const std::uint8_t*>(image->pixels);
  const std::size_t pitch = static_cast<std::size_t>(image->pitch);
  if (eightBit) {
    for (int i = 0; i < 256; ++i) {
      std::uint8_t* entry = info + kInfoHeaderSize + 4 * i;
      entry[0] = format.palette[i].blue;
      entry[1] = format.palette[i].green;
      entry[2] = format.palette[i].red;
    }
    for (std::size_t y = 0; y < height; ++y) {
      std::memcpy(rows + (height - 1 - y) * rowSize, pixels + y * pitch, width);
    }
  } else {
    const int bpp = format.bytesPerPixel;
    const bool swapped = !blocks && bpp == 4 && format.blueMask == 0x00FF0000u && format.greenMask == 0x0000FF00u &&
                         format.redMask == 0x000000FFu;
    const bool plain = !blocks && (bpp == 4 || bpp == 3) && format.blueMask == 0x000000FFu &&
                       format.greenMask == 0x0000FF00u && format.redMask == 0x00FF0000u;
    const bool sixteen = !blocks && bpp == 2;
    auto channel16 = [](std::uint32_t pixel, std::uint32_t mask, int shift, int widthBits) -> std::uint8_t {
      const std::uint32_t value = (pixel & mask) >> shift;
      return static_cast<std::uint8_t>(widthBits >= 8 ? value >> (widthBits - 8) : value << (8 - widthBits));
    };
    for (std::size_t y = 0; y < height; ++y) {
      std::uint8_t* out = rows + (height - 1 - y) * rowSize;
      const std::uint8_t* in = pixels + y * pitch;
      for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t* o = out + 3 * x;
        if (swapped) {
          o[0] = in[4 * x + 2];
          o[1] = in[4 * x + 1];
          o[2] = in[4 * x];
        } else if (plain) {
          o[0] = in[bpp * x];
          o[1] = in[bpp * x + 1];
          o[2] = in[bpp * x + 2];
        } else if (sixteen) {
          const std::uint32_t pixel = ImageFileLE16(in + 2 * x);
          o[0] = channel16(pixel, format.blueMask, format.blueShift, format.blueWidth);
          o[1] = channel16(pixel, format.greenMask, format.greenShift, format.greenWidth);
          o[2] = channel16(pixel, format.redMask, format.redShift, format.redWidth);
        } else {
          int red = 0, green = 0, blue = 0, alpha = 0;
          GetBaseImagePixel(image, static_cast<int>(x), static_cast<int>(y), &red, &green, &blue, &alpha);
          o[0] = static_cast<std::uint8_t>(blue);
          o[1] = static_cast<std::uint8_t>(green);
          o[2] = static_cast<std::uint8_t>(red);
        }
      }
    }
  }

  // The file takes its name only when complete: a disk that fills up leaves
  // no cut bitmap behind and reports the failure.
  WholeFileWriter file;
  if (BeginWholeFileWrite(&file, fileName) != 0) {
    AddLogTextUTF16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    FreeMemoryBlock(rows);
    FreeMemoryBlock(info);
    return -1;
  }
  const std::size_t headerBytes = eightBit ? kInfoHeaderSize + 1024 : kInfoHeaderSize;
  const std::uint64_t fileSize = kFileHeaderSize + headerBytes + static_cast<std::uint64_t>(rowSize) * height;
  std::uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
  ImageFilePutLE32(fileHeader + 2, static_cast<std::uint32_t>(fileSize));
  ImageFilePutLE32(fileHeader + 10, static_cast<std::uint32_t>(kFileHeaderSize + headerBytes));
  WriteWholeFile(&file, fileHeader, kFileHeaderSize);
  WriteWholeFile(&file, info, headerBytes);
  WriteWholeFile(&file, rows, rowSize * height);
  const int result = EndWholeFileWrite(&file, 1);
  FreeMemoryBlock(rows);
  FreeMemoryBlock(info);
  return result;
}

// ---- DIBs handed over by a caller ----

int ConvertDIBToBaseImage(const BITMAPINFO* info, const void* pixels, BASEIMAGE* image, int copyFlag) {
  if (image == nullptr) return -1;
  *image = BASEIMAGE{};
  if (info == nullptr || pixels == nullptr) return -1;
  const auto* header = reinterpret_cast<const std::uint8_t*>(info);
  const std::uint32_t headerSize = ImageFileLE32(header);
  const auto width = static_cast<std::int32_t>(ImageFileLE32(header + 4));
  const auto height = static_cast<std::int32_t>(ImageFileLE32(header + 8));
  const int bitCount = ImageFileLE16(header + 14);
  const std::uint32_t compression = ImageFileLE32(header + 16);
  if (headerSize < kInfoHeaderSize || !IsReadableDibHeader(info)) return -1;
  const int rows = height < 0 ? -height : height;
  image->width = width;
  image->height = rows;

  const bool direct = height < 0 && (bitCount == 16 || bitCount == 24 || bitCount == 32) &&
                      (compression == kBiRgb || compression == kBiBitfields);
  if (!direct) {
    if (ConvertBmpThroughGdi(header, static_cast<const std::uint8_t*>(pixels), width, rows, image) < 0) {
      *image = BASEIMAGE{};
      return -1;
    }
    return 1;
  }
  if (compression == kBiBitfields) {
    // The three masks follow the 40-byte header (inside the larger headers
    // they stand at the same place).
    SetupColorFormatFromMasks(&image->format, bitCount, ImageFileLE32(header + 40), ImageFileLE32(header + 44),
                              ImageFileLE32(header + 48), 0);
  } else if (bitCount == 16) {
    SetupColorFormatX1R5G5B5(&image->format);
  } else if (bitCount == 24) {
    SetupColorFormatRGB8(&image->format);
  } else {
    *image = BASEIMAGE{};
    return -1;   // 32-bit BI_RGB says nothing of its fourth byte
  }
  FixColorFormatUnusedMask(&image->format);
  const std::size_t pitch = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount / 8) + 3) & ~std::size_t{3};
  image->pitch = static_cast<std::int32_t>(pitch);
  if (copyFlag != 1) {
    image->pixels = const_cast<void*>(pixels);
    return copyFlag;
  }
  const std::size_t bytes = pitch * static_cast<std::size_t>(rows);
  image->pixels = AllocMemoryBlock(bytes, __FILE__, __LINE__);
  if (image->pixels == nullptr) {
    *image = BASEIMAGE{};
    return -1;
  }
  std::memcpy(image->pixels, pixels, bytes);
  return 1;
}

}  // namespace MdLib
