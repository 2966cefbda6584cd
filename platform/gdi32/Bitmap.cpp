// DIB sections, solid brushes and the pixel formats of device-independent
// bitmaps. Every DIB that reaches the drawing code is first turned into a
// DibView, which checks its header once; the row reader and the pixel
// writer then trust the view.
#include "Bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "DeviceContext.h"
#include "Win32Kernel.h"

namespace Platform::Gdi {

namespace {

// A DIB section's pixels: at most this many bytes.
constexpr std::int64_t kSectionBytesMax = std::int64_t{1} << 29;

// One DIB section: view points into storage, and header is the caller's header with biSize and
// biSizeImage rewritten. selectedIn is the device context holding the section; while it is set,
// other contexts cannot select the section and it cannot be deleted.
struct Section {
  DibView view;
  BITMAPINFOHEADER header{};
  std::unique_ptr<std::uint8_t[]> storage;
  HDC selectedIn = nullptr;
};

struct SolidBrush {
  COLORREF color = 0;
};

// Handles are the addresses of the records the maps own, as CreateDIBSection and CreateSolidBrush
// produce them. The lock guards both maps for every lookup and change.
struct ObjectTable {
  std::mutex lock;
  std::map<HGDIOBJ, std::unique_ptr<Section>> sections;
  std::map<HGDIOBJ, std::unique_ptr<SolidBrush>> brushes;
};

// Allocated once and never deleted, so handle lookups made while static objects are being
// destroyed still find a live table.
ObjectTable& Objects() {
  static ObjectTable* table = new ObjectTable;
  return *table;
}

// The stock 1 x 1 bitmap a memory device context starts with.
const char kStockBitmap = 0;
// The address of kStockBitmap serves as the handle. No heap record can share that address, so the
// handle is never a key in sections.
HBITMAP StockBitmap() { return reinterpret_cast<HBITMAP>(const_cast<char*>(&kStockBitmap)); }

struct ChannelLayout {
  int shift;
  int width;
};

// The position and width of a contiguous mask; false for a non-contiguous one.
bool MaskLayout(DWORD mask, ChannelLayout* layout) {
  // A zero mask counts as valid with width 0, so a channel may be absent.
  if (mask == 0) {
    *layout = ChannelLayout{0, 0};
    return true;
  }
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  // Shifting the mask down must leave a run of exactly width ones. For 0x03E0: shift 5, width 5,
  // 0x03E0 >> 5 = 0x1F, so it is accepted. For 0x0500: shift 8, width 2, the result 5 is not 3, so
  // it is rejected. The width >= 32 branch avoids shifting 1u by 32.
  if ((mask >> shift) != (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1))) return false;
  *layout = ChannelLayout{shift, width};
  return true;
}

// Scales one masked channel to 8 bits. Channels wider than 8 keep their top 8 bits, and narrower
// ones are widened by bit replication. For mask 0x7C00 and pixel 0x7FFF: value 31, width 5, result
// 255.
std::uint32_t ExtractChannel(std::uint32_t pixel, DWORD mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> shift;
  return width >= 8 ? value >> (width - 8) : WidenChannel(value, width);
}

// Inverse of ExtractChannel. For narrow channels the top bits are kept, so 255 becomes 31 in 5
// bits. Wider channels are scaled by (2^width - 1) / 255 in 64 bits, so 255 fills the whole field
// (width 10 gives 1023) even for a 32-bit mask.
std::uint32_t PlaceChannel(std::uint32_t value8, DWORD mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const std::uint32_t value =
      width <= 8 ? value8 >> (8 - width)
                 : static_cast<std::uint32_t>((std::uint64_t{value8} * ((std::uint64_t{1} << width) - 1)) / 255);
  return (value << shift) & mask;
}

// An index past the palette reads as black. The result is laid out 0x00RRGGBB.
std::uint32_t PaletteColor(const DibView& view, unsigned index) {
  if (static_cast<int>(index) >= view.paletteCount) return 0;
  const RGBQUAD& entry = view.palette[index];
  return (std::uint32_t{entry.rgbRed} << 16) | (std::uint32_t{entry.rgbGreen} << 8) | entry.rgbBlue;
}

}  // namespace

// Repeats the value's bits downward until 8 are filled, so all ones stays all ones. For width 5,
// value 0x1F: 0xF8, then 0xF8 | 0x07 = 0xFF. For width 3, value 5: 0xA0, then 0xB4, then 0xB6.
std::uint32_t WidenChannel(std::uint32_t value, int width) {
  if (width <= 0) return 0;
  if (width >= 8) return (value >> (width - 8)) & 0xFF;
  std::uint32_t out = value << (8 - width);
  for (int filled = width; filled < 8; filled *= 2) out |= out >> filled;
  return out & 0xFF;
}

bool DescribeDib(const BITMAPINFO* info, const void* bits, DibView* view) {
  *view = DibView{};
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Widened to 64 bits so that negating the most negative height cannot overflow.
  const std::int64_t height = h.biHeight;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biWidth > kDibSideMax || height == 0 ||
      height > kDibSideMax || height < -kDibSideMax) {
    return false;
  }
  const int bitCount = h.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
    return false;
  }
  // The bytes after the header's declared size, where the masks or the colour table follow.
  const auto* tail = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    if (bitCount != 16 && bitCount != 32) return false;
    // Headers of 52 bytes and more (the V2 to V5 forms) carry the masks
    // themselves, right after the 40-byte part; the plain header has them
    // after it, where a colour table would be.
    constexpr DWORD kHeaderWithMasks = sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD);
    const auto* masks = h.biSize >= kHeaderWithMasks
                            ? reinterpret_cast<const std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER)
                            : tail;
    std::memcpy(view->masks, masks, sizeof(view->masks));
    ChannelLayout layout{};
    // Each mask must be one contiguous run of bits. A zero mask is accepted.
    for (DWORD mask : view->masks) {
      if (!MaskLayout(mask, &layout)) return false;
    }
  } else if (h.biCompression == BI_RGB) {
    // Uncompressed 16-bit pixels are fixed at 5-5-5, and 24- and 32-bit pixels at 8-8-8.
    if (bitCount == 16) {
      view->masks[0] = 0x7C00;
      view->masks[1] = 0x03E0;
      view->masks[2] = 0x001F;
    } else if (bitCount >= 24) {
      view->masks[0] = 0xFF0000;
      view->masks[1] = 0x00FF00;
      view->masks[2] = 0x0000FF;
    } else {
      // A nonzero biClrUsed below 2^bitCount shortens the table; zero or a larger value means the
      // full table. For 4 bits, biClrUsed 6 gives 6 entries, while 0 or 20 gives 16.
      const int most = 1 << bitCount;
      view->paletteCount = h.biClrUsed != 0 && h.biClrUsed < static_cast<DWORD>(most) ? static_cast<int>(h.biClrUsed)
                                                                                      : most;
      std::memcpy(view->palette, tail, sizeof(RGBQUAD) * static_cast<std::size_t>(view->paletteCount));
    }
  } else {
    return false;
  }
  view->width = h.biWidth;
  view->height = static_cast<int>(height < 0 ? -height : height);
  view->topDown = height < 0;
  view->bitCount = bitCount;
  // Rows are padded to whole 4-byte words. For width 3 at 24 bits: (72 + 31) / 32 = 3 words, so 12
  // bytes.
  view->stride = ((std::int64_t{h.biWidth} * bitCount + 31) / 32) * 4;
  // May be null, as CreateDIBSection passes it and sets the bits afterwards.
  view->bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
  view->firstScan = 0;
  view->scanCount = view->height;
  return true;
}

// row counts from the top. A bottom-up DIB stores its last row first, so with height 10, row 0 is
// scan 9. Null outside the image, outside the scan window, or without bits.
const std::uint8_t* DibRow(const DibView& view, int row) {
  if (view.bits == nullptr || row < 0 || row >= view.height) return nullptr;
  const int scan = view.topDown ? row : view.height - 1 - row;
  if (scan < view.firstScan || scan >= view.firstScan + view.scanCount) return nullptr;
  return view.bits + static_cast<std::int64_t>(scan - view.firstScan) * view.stride;
}

// Converts count pixels starting at x into 0x00RRGGBB. Nothing is bounds-checked, so x + count
// must stay within the row.
void ReadDibRow(const DibView& view, const std::uint8_t* row, int x, int count, std::uint32_t* out) {
  switch (view.bitCount) {
    case 32: {
      const std::uint8_t* at = row + static_cast<std::ptrdiff_t>(x) * 4;
      // With the standard masks, each little-endian word already reads as 0xXXRRGGBB. The row is
      // copied whole and only the top byte cleared.
      if (view.masks[0] == 0xFF0000 && view.masks[1] == 0xFF00 && view.masks[2] == 0xFF) {
        std::memcpy(out, at, static_cast<std::size_t>(count) * 4);
        for (int i = 0; i < count; ++i) out[i] &= 0x00FFFFFFu;
        return;
      }
      for (int i = 0; i < count; ++i, at += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, at, 4);
        out[i] = (ExtractChannel(pixel, view.masks[0]) << 16) | (ExtractChannel(pixel, view.masks[1]) << 8) |
                 ExtractChannel(pixel, view.masks[2]);
      }
      return;
    }
    case 24: {
      const std::uint8_t* at = row + static_cast<std::ptrdiff_t>(x) * 3;
      for (int i = 0; i < count; ++i, at += 3) {
        // 24-bit pixels are stored blue, green, red.
        out[i] = (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[1]} << 8) | at[0];
      }
      return;
    }
    case 16: {
      const std::uint8_t* at = row + static_cast<std::ptrdiff_t>(x) * 2;
      for (int i = 0; i < count; ++i, at += 2) {
        const std::uint32_t pixel = at[0] | (std::uint32_t{at[1]} << 8);
        out[i] = (ExtractChannel(pixel, view.masks[0]) << 16) | (ExtractChannel(pixel, view.masks[1]) << 8) |
                 ExtractChannel(pixel, view.masks[2]);
      }
      return;
    }
    // Palette formats put the leftmost pixel in the high bits. At 4 bits, pixel 3 is in byte 1
    // with shift 8 - 4 * 2 = 0, the low nibble. At 1 bit, pixel 0 has shift 7.
    default: {
      const int bits = view.bitCount;
      const int perByte = 8 / bits;
      const unsigned mask = (1u << bits) - 1;
      for (int i = 0; i < count; ++i) {
        const int px = x + i;
        const unsigned byte = row[px / perByte];
        const int shift = 8 - bits * (px % perByte + 1);
        out[i] = PaletteColor(view, (byte >> shift) & mask);
      }
      return;
    }
  }
}

// Unchecked: x and y must lie inside the image and bits must be set. y counts from the top and is
// offset from view.bits without the scan window that DibRow applies.
void WriteDibPixel(const DibView& view, int x, int y, std::uint32_t xrgb) {
  const int scan = view.topDown ? y : view.height - 1 - y;
  std::uint8_t* row = view.bits + static_cast<std::int64_t>(scan) * view.stride;
  const std::uint32_t red = (xrgb >> 16) & 0xFF;
  const std::uint32_t green = (xrgb >> 8) & 0xFF;
  const std::uint32_t blue = xrgb & 0xFF;
  switch (view.bitCount) {
    case 32: {
      // Bits outside the three masks are written as zero.
      const std::uint32_t pixel =
          PlaceChannel(red, view.masks[0]) | PlaceChannel(green, view.masks[1]) | PlaceChannel(blue, view.masks[2]);
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &pixel, 4);
      return;
    }
    case 24: {
      std::uint8_t* at = row + static_cast<std::ptrdiff_t>(x) * 3;
      // Blue, green, red, matching ReadDibRow's 24-bit order.
      at[0] = static_cast<std::uint8_t>(blue);
      at[1] = static_cast<std::uint8_t>(green);
      at[2] = static_cast<std::uint8_t>(red);
      return;
    }
    case 16: {
      const std::uint32_t pixel =
          PlaceChannel(red, view.masks[0]) | PlaceChannel(green, view.masks[1]) | PlaceChannel(blue, view.masks[2]);
      std::uint8_t* at = row + static_cast<std::ptrdiff_t>(x) * 2;
      at[0] = static_cast<std::uint8_t>(pixel);
      at[1] = static_cast<std::uint8_t>(pixel >> 8);
      return;
    }
    default: {
      // The nearest palette entry (squared distance, the first of equals).
      unsigned best = 0;
      // A value of -1 means no entry has been compared yet. With an empty palette, index 0 is
      // written.
      std::int64_t bestDistance = -1;
      for (int i = 0; i < view.paletteCount; ++i) {
        const std::uint32_t entry = PaletteColor(view, static_cast<unsigned>(i));
        const std::int64_t dr = static_cast<std::int64_t>((entry >> 16) & 0xFF) - red;
        const std::int64_t dg = static_cast<std::int64_t>((entry >> 8) & 0xFF) - green;
        const std::int64_t db = static_cast<std::int64_t>(entry & 0xFF) - blue;
        const std::int64_t distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
          bestDistance = distance;
          best = static_cast<unsigned>(i);
        }
      }
      const int bits = view.bitCount;
      const int perByte = 8 / bits;
      const unsigned mask = (1u << bits) - 1;
      // The same bit position ReadDibRow reads. The field is cleared and then set, so neighbouring
      // pixels in the byte are kept.
      const int shift = 8 - bits * (x % perByte + 1);
      std::uint8_t& byte = row[x / perByte];
      byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | ((best & mask) << shift));
      return;
    }
  }
}

// Copies the view under the lock; its bits point into the section's storage.
bool FindDibSection(HGDIOBJ bitmap, DibView* view) {
  ObjectTable& table = Objects();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.sections.find(bitmap);
  if (found == table.sections.end()) return false;
  *view = found->second->view;
  return true;
}

// Stock brushes are tried first and may be hollow. Created brushes are always solid.
bool BrushColor(HGDIOBJ brush, COLORREF* color, bool* hollow) {
  if (StockBrushColor(brush, color, hollow)) return true;
  ObjectTable& table = Objects();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.brushes.find(brush);
  if (found == table.brushes.end()) return false;
  *color = found->second->color;
  *hollow = false;
  return true;
}

bool IsDrawingObject(HGDIOBJ object) {
  COLORREF color = 0;
  bool hollow = false;
  if (StockBrushColor(object, &color, &hollow) || object == StockBitmap()) return true;
  ObjectTable& table = Objects();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.sections.count(object) != 0 || table.brushes.count(object) != 0;
}

HBITMAP SelectBitmap(HDC dc, HBITMAP bitmap) {
  DeviceContext record;
  // Any device context that draws into no window or display holds a bitmap
  // (CreateCompatibleDC makes such a one).
  if (!ReadDeviceContext(dc, &record) || record.window != nullptr || record.display >= 0) return nullptr;
  ObjectTable& table = Objects();
  std::lock_guard<std::mutex> guard(table.lock);
  Section* next = nullptr;
  // Null or the stock bitmap means deselect. A section already held by another context is refused.
  if (bitmap != nullptr && bitmap != StockBitmap()) {
    auto found = table.sections.find(bitmap);
    if (found == table.sections.end()) return nullptr;
    next = found->second.get();
    if (next->selectedIn != nullptr && next->selectedIn != dc) return nullptr;
  }
  // The previous section is released, so it can be deleted or selected elsewhere.
  HBITMAP previous = record.bitmap;
  if (previous != nullptr) {
    auto found = table.sections.find(previous);
    if (found != table.sections.end()) found->second->selectedIn = nullptr;
  }
  if (next != nullptr) next->selectedIn = dc;
  // The stock bitmap is recorded as null, and a null previous is answered as the stock bitmap.
  const HBITMAP selected = next != nullptr ? bitmap : nullptr;
  UpdateDeviceContext(dc, [selected](DeviceContext& context) {
    context.bitmap = selected;
    context.memory = true;
  });
  return previous != nullptr ? previous : StockBitmap();
}

HBRUSH SelectBrush(HDC dc, HBRUSH brush) {
  COLORREF color = 0;
  bool hollow = false;
  // An unknown brush returns null and leaves the context unchanged.
  if (!BrushColor(brush, &color, &hollow)) return nullptr;
  HBRUSH previous = nullptr;
  if (!UpdateDeviceContext(dc, [&](DeviceContext& context) {
        previous = context.brush;
        context.brush = brush;
      })) {
    return nullptr;
  }
  // A context without a selected brush reports the white stock brush as the previous one.
  return previous != nullptr ? previous : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

HGDIOBJ SelectDrawingObject(HDC dc, HGDIOBJ object) {
  COLORREF color = 0;
  bool hollow = false;
  // Brushes are matched first. Anything else goes to SelectBitmap, which answers null for an
  // unknown handle.
  if (BrushColor(object, &color, &hollow)) return SelectBrush(dc, static_cast<HBRUSH>(object));
  return SelectBitmap(dc, static_cast<HBITMAP>(object));
}

// A null buffer asks for the size. A brush gives a LOGBRUSH. A section gives a DIBSECTION when it
// fits, only its BITMAP part when that fits, and 0 otherwise. An unknown handle gives -1.
int DescribeDrawingObject(HGDIOBJ object, int size, void* buffer) {
  COLORREF color = 0;
  bool hollow = false;
  if (BrushColor(object, &color, &hollow)) {
    if (buffer == nullptr) return sizeof(LOGBRUSH);
    if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
    const LOGBRUSH brush{hollow ? BS_NULL : BS_SOLID, color, 0};
    std::memcpy(buffer, &brush, sizeof(brush));
    return sizeof(LOGBRUSH);
  }
  ObjectTable& table = Objects();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.sections.find(object);
  if (found == table.sections.end()) return -1;
  const Section& section = *found->second;
  DIBSECTION description{};
  description.dsBm.bmType = 0;
  description.dsBm.bmWidth = section.view.width;
  description.dsBm.bmHeight = section.view.height;
  description.dsBm.bmWidthBytes = static_cast<LONG>(section.view.stride);
  description.dsBm.bmPlanes = 1;
  description.dsBm.bmBitsPixel = static_cast<WORD>(section.view.bitCount);
  description.dsBm.bmBits = section.view.bits;
  description.dsBmih = section.header;
  // Masks are reported only for BI_BITFIELDS, as biCompression is the caller's own value.
  if (section.header.biCompression == BI_BITFIELDS) {
    std::copy(std::begin(section.view.masks), std::end(section.view.masks), description.dsBitfields);
  }
  if (buffer == nullptr) return sizeof(DIBSECTION);
  if (size >= static_cast<int>(sizeof(DIBSECTION))) {
    std::memcpy(buffer, &description, sizeof(DIBSECTION));
    return sizeof(DIBSECTION);
  }
  if (size >= static_cast<int>(sizeof(BITMAP))) {
    std::memcpy(buffer, &description.dsBm, sizeof(BITMAP));
    return sizeof(BITMAP);
  }
  return 0;
}

int DeleteDrawingObject(HGDIOBJ object) {
  COLORREF color = 0;
  bool hollow = false;
  // Stock objects report success and are left untouched.
  if (StockBrushColor(object, &color, &hollow) || object == StockBitmap()) return 1;
  ObjectTable& table = Objects();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.brushes.erase(object) != 0) return 1;
  auto found = table.sections.find(object);
  if (found == table.sections.end()) return -1;
  // A section still selected into a context returns 0 and stays in the table.
  if (found->second->selectedIn != nullptr) return 0;
  table.sections.erase(found);
  return 1;
}

}  // namespace Platform::Gdi

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  using namespace Platform::Gdi;
  if (bits != nullptr) *bits = nullptr;
  DibView view;
  // Only DIB_RGB_COLORS is accepted, and only memory this code allocates (no section handle). The
  // header is checked without bits.
  if (usage != DIB_RGB_COLORS || section != nullptr || !DescribeDib(info, nullptr, &view)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The stride times the height. For 1000 x 1000 at 32 bits: 4000 * 1000 = 4,000,000 bytes, well
  // under the 2^29 limit.
  const std::int64_t bytes = view.stride * view.height;
  if (bytes > kSectionBytesMax) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto record = std::make_unique<Section>();
  // The pixels start zeroed.
  record->storage.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]());
  if (!record->storage) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  view.bits = record->storage.get();
  record->view = view;
  record->header = info->bmiHeader;
  // The stored header always reports a 40-byte size, so bit-field masks from longer headers live
  // only in view.masks.
  record->header.biSize = sizeof(BITMAPINFOHEADER);
  record->header.biSizeImage = static_cast<DWORD>(bytes);
  // The handle is the record's address, taken before the move. Moving the unique_ptr does not move
  // the record.
  const auto handle = reinterpret_cast<HBITMAP>(record.get());
  {
    ObjectTable& table = Objects();
    std::lock_guard<std::mutex> guard(table.lock);
    table.sections.emplace(handle, std::move(record));
  }
  if (bits != nullptr) *bits = view.bits;
  return handle;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  using namespace Platform::Gdi;
  auto brush = std::make_unique<SolidBrush>();
  // The top byte is cleared, so only the red, green and blue bytes are kept.
  brush->color = color & 0x00FFFFFFu;
  const auto handle = reinterpret_cast<HBRUSH>(brush.get());
  ObjectTable& table = Objects();
  std::lock_guard<std::mutex> guard(table.lock);
  table.brushes.emplace(handle, std::move(brush));
  return handle;
}
