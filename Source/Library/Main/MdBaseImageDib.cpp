// Windows device-independent bitmaps out of base images, and GDI bitmaps
// (DIB sections) made from such a pair or straight from an image file.
// Headers come from callers, not files, but are checked as strictly as a
// file's: a header that the rows cannot match is refused before any pixel
// is read.
#include <cstring>

#include "MdBaseImageFileBytes.h"
#include "MdBaseImageLoad.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWinAPI.h"
#include "Win32GdiFont.h"

namespace MdLib {

namespace {

// 40 is the size of a BITMAPINFOHEADER. Both headers this file writes use only that form, never
// the larger header variants.
constexpr std::size_t kInfoHeaderSize = 40;
// 40 + 256 * 4 = 1064 bytes. ConvertBaseImageToDIB clears this many bytes of its info argument, so
// the caller's block must be at least this large; the loader allocates 1068.
constexpr std::size_t kBitmapInfoBlockSize = kInfoHeaderSize + 256 * 4;   // header and a full colour table
// The largest side accepted for width and for either sign of height. It keeps width * 3 and pitch
// * height well inside 32-bit header fields.
constexpr std::int32_t kDibSideMax = 32768;

// One run of set bits: refused are 0 and masks with a gap, whose shift and
// width would not describe them.
bool IsSingleRun(std::uint32_t mask) {
  // A zero mask is refused before the loop, which would never end on 0.
  if (mask == 0) return false;
  while ((mask & 1u) == 0) mask >>= 1;
  // After the trailing zeros are gone, a single run is 2^n - 1, so adding 1 clears every bit. For
  // example, 0x0F0 becomes 0x0F and 0x0F & 0x10 = 0, so it is accepted; 0x0B becomes 0x0B & 0x0C =
  // 0x08, so it is refused.
  return (mask & (mask + 1)) == 0;
}

using CreateCompatibleDCFn = decltype(&::CreateCompatibleDC);
using CreateDIBSectionFn = decltype(&::CreateDIBSection);
using SelectObjectFn = decltype(&::SelectObject);
using SetDIBitsToDeviceFn = decltype(&::SetDIBitsToDevice);
using StretchDIBitsFn = decltype(&::StretchDIBits);
using DeleteDCFn = decltype(&::DeleteDC);
using DeleteObjectFn = decltype(&::DeleteObject);

// Turns an entry stored in the API table into the exact GDI signature by way of a generic function
// pointer. A null entry stays null, which CreateDIBGraph checks.
template <typename F, typename Entry>
F GdiEntry(Entry entry) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

// Matches the byte order B, G, R with no alpha, which is the 24-bit DIB row layout, so matching
// rows can be copied byte for byte.
bool IsRgb8(const ColorFormat& f) {
  return f.kind == COLOR_FORMAT_KIND_NORMAL && f.channelCount == 0 && f.colorBits == 24 && f.bytesPerPixel == 3 &&
         f.redMask == 0xFF0000u && f.greenMask == 0x00FF00u && f.blueMask == 0x0000FFu && f.alphaMask == 0;
}

}  // namespace

// Reads the masks from the raw bytes at offset 40 whatever biSize says. Every compression other
// than BI_RGB and BI_BITFIELDS is refused.
bool IsReadableDibHeader(const BITMAPINFO* info) {
  if (info == nullptr) return false;
  const auto* header = reinterpret_cast<const std::uint8_t*>(info);
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Below 40 bytes, the fields read next would lie outside the header.
  if (h.biSize < kInfoHeaderSize) return false;
  // The width must be positive. The height may have either sign (negative means top-down) but not
  // be 0, and its magnitude is capped.
  if (h.biWidth <= 0 || h.biWidth > kDibSideMax || h.biHeight == 0 || h.biHeight < -kDibSideMax ||
      h.biHeight > kDibSideMax) {
    return false;
  }
  const int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Accepted here with no further checks; the palette size is not looked at.
  if (h.biCompression == BI_RGB) return true;
  // Masks are accepted only for bit counts of 16 and up, so 16, 24 and 32.
  if (h.biCompression != BI_BITFIELDS || bits < 16) return false;
  // The three masks follow the 40-byte header (inside the larger headers
  // they stand at the same place): one run each, inside the pixel, apart.
  const std::uint32_t red = ImageFileLE32(header + 40);
  const std::uint32_t green = ImageFileLE32(header + 44);
  const std::uint32_t blue = ImageFileLE32(header + 48);
  // The bits a pixel holds: 0xFFFF for 16 bits. The 64-bit shift lets 32 bits give 0xFFFFFFFF
  // without an overflowing shift.
  const std::uint64_t pixelBits = (std::uint64_t{1} << bits) - 1;
  if (!IsSingleRun(red) || !IsSingleRun(green) || !IsSingleRun(blue)) return false;
  // For 16 bits, red 0xF800, green 0x07E0 and blue 0x001F pass, while a red of 0x1F0000 lies
  // outside the pixel and fails.
  if (((red | green | blue) & ~pixelBits) != 0) return false;
  return (red & green) == 0 && (red & blue) == 0 && (green & blue) == 0;
}

// Returns -1 on failure. It returns 1 when *pixels is a new zeroed block the caller must free. It
// returns copyFlag itself when *pixels is image->pixels, so with copyFlag 0 the image still owns
// the rows. Rows are top-down.
int ConvertBaseImageToDIB(BASEIMAGE* image, BITMAPINFO* info, void** pixels, int copyFlag, int force24Flag) {
  if (image == nullptr || info == nullptr || pixels == nullptr) return -1;
  *pixels = nullptr;
  const ColorFormat& format = image->format;
  if (image->pixels == nullptr || image->width <= 0 || image->height <= 0 || image->width > kDibSideMax ||
      image->height > kDibSideMax || format.kind != COLOR_FORMAT_KIND_NORMAL) {
    return -1;
  }
  const std::size_t width = static_cast<std::size_t>(image->width);
  const std::size_t height = static_cast<std::size_t>(image->height);
  const std::size_t sourcePitch = static_cast<std::size_t>(image->pitch);
  // The palette form is used only for a one-byte, 8-bit, non-channel format when force24Flag is 0;
  // every other format becomes 24-bit.
  const bool eightBit = force24Flag == 0 && format.channelCount == 0 && format.colorBits == 8 &&
                        format.bytesPerPixel == 1;

  // Clears the header and the whole table, so a 24-bit result carries zero palette entries.
  std::memset(info, 0, kBitmapInfoBlockSize);
  BITMAPINFOHEADER& header = info->bmiHeader;
  header.biSize = kInfoHeaderSize;
  header.biWidth = image->width;
  // A negative height makes the DIB top-down, like the image's own row order.
  header.biHeight = -image->height;
  header.biPlanes = 1;
  header.biCompression = BI_RGB;
  // DIB rows are padded to a multiple of 4 bytes. For width 5, the 8-bit pitch is 8 and the 24-bit
  // pitch is (15 + 3) & ~3 = 16.
  const std::size_t pitch = eightBit ? (width + 3) & ~std::size_t{3} : (width * 3 + 3) & ~std::size_t{3};
  header.biBitCount = static_cast<WORD>(eightBit ? 8 : 24);
  header.biSizeImage = static_cast<DWORD>(pitch * height);

  if (eightBit) {
    // All 256 entries are copied and biClrUsed stays 0, which for 8 bits means the full table.
    std::memcpy(reinterpret_cast<std::uint8_t*>(info) + kInfoHeaderSize, format.palette, 256 * 4);
  }
  const bool matching = eightBit || IsRgb8(format);
  // Rows are shared only when the layout and the pitch both match and copyFlag is not 1; copyFlag
  // 1 always forces a copy.
  if (matching && copyFlag != 1 && pitch == sourcePitch) {
    *pixels = image->pixels;
    return copyFlag;
  }
  // The block is zeroed so the padding bytes at the end of each row are 0.
  auto* rows = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(pitch * height, __FILE__, __LINE__));
  if (rows == nullptr) return -1;
  if (matching) {
    const std::size_t rowBytes = eightBit ? width : width * 3;
    const auto* source = static_cast<const std::uint8_t*>(image->pixels);
    // Only rowBytes are taken from each row, because the source pitch may be wider than the DIB
    // pitch.
    for (std::size_t y = 0; y < height; ++y) std::memcpy(rows + y * pitch, source + y * sourcePitch, rowBytes);
  } else {
    ColorFormat rgb8;
    SetupColorFormatRGB8(&rgb8);
    const BaseImageRect all{0, 0, image->width, image->height};
    // Any other normal format is converted to RGB8 over the whole image by the general blit. On
    // failure the new block is freed and nothing is handed out.
    if (ConvertPixelFormatBlt(rows, static_cast<int>(pitch), &rgb8, image->pixels, image->pitch, &format, nullptr,
                              0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0) < 0) {
      FreeMemoryBlock(rows);
      return -1;
    }
  }
  *pixels = rows;
  return 1;
}

// Makes a DIB section in a memory DC and lets GDI draw the source into it, so GDI does any layout
// change. A non-null format picks the section's layout and may be rewritten to RGB8. Null and a
// log line on any failure.
HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* pixels, int mirrorFlag, ColorFormat* format) {
  if (pixels == nullptr || !IsReadableDibHeader(info)) return nullptr;
  MakeWinApiTablePresent();
  const auto createDC = GdiEntry<CreateCompatibleDCFn>(WinAPIData.CreateCompatibleDCFunc);
  const auto createSection = GdiEntry<CreateDIBSectionFn>(WinAPIData.CreateDIBSectionFunc);
  const auto selectObject = GdiEntry<SelectObjectFn>(WinAPIData.SelectObjectFunc);
  const auto setBits = GdiEntry<SetDIBitsToDeviceFn>(WinAPIData.SetDIBitsToDeviceFunc);
  const auto stretchBits = GdiEntry<StretchDIBitsFn>(WinAPIData.StretchDIBitsFunc);
  const auto deleteDC = GdiEntry<DeleteDCFn>(WinAPIData.DeleteDCFunc);
  const auto deleteObject = GdiEntry<DeleteObjectFn>(WinAPIData.DeleteObjectFunc);
  if (createDC == nullptr || createSection == nullptr || selectObject == nullptr || setBits == nullptr ||
      stretchBits == nullptr || deleteDC == nullptr || deleteObject == nullptr) {
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    return nullptr;
  }
  const BITMAPINFOHEADER& source = info->bmiHeader;
  const int sourceBits = source.biBitCount;
  const LONG width = source.biWidth;
  // The section row count is the magnitude of the height; the source's own orientation is read by
  // GDI from info.
  const LONG rows = source.biHeight < 0 ? -source.biHeight : source.biHeight;

  // Masks are used for 16 bits, and for more than 24 bits unless the source is 24-bit; that case
  // falls to the 24-bit branch below.
  const bool masks = format != nullptr && (format->colorBits == 16 || (format->colorBits > 24 && sourceBits != 24));
  const std::size_t headerSize =
      kInfoHeaderSize + (masks ? 12 : (sourceBits <= 8 ? 4 * (std::size_t{1} << sourceBits) : 0));
  auto* block = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(headerSize, __FILE__, __LINE__));
  if (block == nullptr) {
    AddLogTextUTF16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
    return nullptr;
  }
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block);
  header->biSize = kInfoHeaderSize;
  header->biWidth = width;
  // The section is always top-down.
  header->biHeight = -rows;
  header->biPlanes = 1;
  header->biCompression = BI_RGB;
  bool copyTable = false;
  if (format != nullptr) {
    if (masks) {
      header->biBitCount = format->colorBits;
      header->biCompression = BI_BITFIELDS;
      const std::uint32_t fields[3] = {format->redMask, format->greenMask, format->blueMask};
      std::memcpy(block + kInfoHeaderSize, fields, sizeof(fields));
    } else if (format->colorBits == 32 && sourceBits == 24) {
      // A 32-bit section gains nothing over the 24-bit source; the caller
      // learns the format it got.
      header->biBitCount = 24;
      SetupColorFormatRGB8(format);
    } else {
      header->biBitCount = format->colorBits;
      // A palette is copied only when both the section and the source have 8 bits or fewer.
      copyTable = format->colorBits <= 8 && sourceBits <= 8;
    }
  } else if (sourceBits == 8) {
    header->biBitCount = 8;
    // With no format, an 8-bit source keeps its bit count, its compression value and its palette.
    header->biCompression = source.biCompression;
    copyTable = true;
  } else {
    header->biBitCount = 24;
  }
  if (copyTable) {
    // The source's own entries only (its used count, at most the table).
    const std::size_t tableEntries = std::size_t{1} << sourceBits;
    // The table starts at the source's biSize, after whatever header size it declares. A 4-bit
    // source with biClrUsed 0 gives 16 entries, 64 bytes, which also equals the room for 4 bits.
    std::size_t used = source.biClrUsed != 0 ? source.biClrUsed : tableEntries;
    if (used > tableEntries) used = tableEntries;
    const std::size_t room = (headerSize - kInfoHeaderSize) / 4;
    if (used > room) used = room;
    std::memcpy(block + kInfoHeaderSize, reinterpret_cast<const std::uint8_t*>(info) + source.biSize, used * 4);
  }

  HDC dc = createDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = dc != nullptr ? createSection(dc, reinterpret_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS,
                                                  &bits, nullptr, 0)
                                  : nullptr;
  // The block is only needed for the CreateDIBSection call, so it is freed before any early
  // return.
  FreeMemoryBlock(block);
  if (section == nullptr) {
    if (dc != nullptr) deleteDC(dc);
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    return nullptr;
  }
  // The section exists but has no pixel memory, so both GDI objects are released.
  if (bits == nullptr) {
    deleteObject(section);
    deleteDC(dc);
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました2\n");
    return nullptr;
  }
  // The section must be selected for drawing to land in it. The old object is put back before the
  // DC is deleted.
  HGDIOBJ old = selectObject(dc, section);
  int drawn = 0;
  if (mirrorFlag) {
    // The source rectangle runs from its right edge leftwards: each row
    // reversed, the rows kept in their order.
    drawn = stretchBits(dc, 0, 0, width, rows, width, 0, -width, rows, pixels, info, DIB_RGB_COLORS, SRCCOPY);
  } else {
    drawn = setBits(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(rows), 0, 0, 0, static_cast<UINT>(rows),
                    pixels, info, DIB_RGB_COLORS);
  }
  selectObject(dc, old);
  deleteDC(dc);
  // Both GDI calls return 0 when nothing was drawn, and the section is then dropped.
  if (drawn == 0) {
    deleteObject(section);
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました2\n");
    return nullptr;
  }
  return section;
}

// Loads through the pipeline in DIB form with no mirroring; the mirroring, if any, is done by GDI.
// Both blocks are freed afterwards, whether the pixels are a copy or the loaded image's own rows,
// since the loader then leaves the image undisposed.
HBITMAP CreateDIBGraphFromSource(const WCHAR* path, const void* data, std::size_t size, int fromMemoryFlag,
                                 int mirrorFlag, ColorFormat* format) {
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  BASEIMAGE image{};
  void* info = nullptr;
  void* pixels = nullptr;
  if (LoadBaseImageWithParams(&params, path, data, size, fromMemoryFlag, 1, 0, 0, &image, &info, &pixels) != 0) {
    return nullptr;
  }
  HBITMAP bitmap = CreateDIBGraph(static_cast<const BITMAPINFO*>(info), pixels, mirrorFlag, format);
  FreeMemoryBlock(pixels);
  FreeMemoryBlock(info);
  return bitmap;
}

// Loading from a file is the same as loading from a source with no memory data.
HBITMAP CreateDIBGraphFromFile(const WCHAR* path, int mirrorFlag, ColorFormat* format) {
  return CreateDIBGraphFromSource(path, nullptr, 0, 0, mirrorFlag, format);
}

}  // namespace MdLib
