// Windows DIBs: base images out as DIBs (in place or copied, 8-bit or 24-bit), GDI
// bitmaps made from a DIB pair (with a format, mirrored), a PNG loaded as a DIB, and
// the headers that callers hand over checked like a file's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageTestSupport.h"
#include "MdBaseImageLoad.h"
#include "MdMemory.h"
#include "MdWinAPI.h"
#include "MemoryTestSupport.h"
#include "Win32GdiFont.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// Every test runs the base fixture's setup first and then MakeWinApiTablePresent. The GDI tests
// below also call Win32 functions directly, such as GetObjectW and DeleteObject.
class DibTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    MakeWinApiTablePresent();
  }
};

// A 1068-byte bitmap-info block as the library fills it.
struct InfoBlock {
  // alignas(8) lets these bytes be read through the BITMAPINFO and BITMAPINFOHEADER casts below.
  // The 40-byte header comes first and the 4-byte colour entries follow it.
  alignas(8) std::uint8_t bytes[1068];
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(bytes); }
  const BITMAPINFOHEADER& header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(bytes); }
  // Reads the i-th 4-byte entry after the 40-byte header through memcpy, so it needs no aligned
  // uint32 access. For example, Entry(200) reads bytes 840 to 843.
  std::uint32_t Entry(int i) const {
    std::uint32_t v;
    std::memcpy(&v, bytes + 40 + 4 * i, 4);
    return v;
  }
};

// x is a byte offset within the row, not a pixel index, so 24-bit callers pass 3 * x plus the
// channel. The ptrdiff_t cast makes y * pitch multiply in the wider type.
std::uint8_t At(const void* rows, int pitch, int x, int y) {
  return static_cast<const std::uint8_t*>(rows)[static_cast<std::ptrdiff_t>(y) * pitch + x];
}

TEST_F(DibTest, EightBitImageKeepsItsIndicesAndPalette) {
  BASEIMAGE image{};
  ASSERT_EQ(CreatePAL8BaseImage(5, 2, &image, 0), 0);
  ASSERT_EQ(image.pitch, 8);   // 5 bytes rounded up to 4
  // Palette entry i holds the fields (i, 255 - i, 7, 0), which the DIB checks below read back as
  // blue, green, red and reserved.
  for (int i = 0; i < 256; ++i) image.format.palette[i] = ColorPaletteEntry{std::uint8_t(i), std::uint8_t(255 - i), 7, 0};
  auto* pixels = static_cast<std::uint8_t*>(image.pixels);
  for (int y = 0; y < 2; ++y) {
    // Pixel (x, y) holds index 10 y + x, so (4, 1) holds 14. The three padding bytes of each
    // 8-byte row stay unwritten.
    for (int x = 0; x < 5; ++x) pixels[y * 8 + x] = static_cast<std::uint8_t>(10 * y + x);
  }
  struct Case {
    const char* name;
    int copyFlag;
    int result;
    bool inPlace;
  };
  // With no copy requested, the DIB rows are the image's own pixels and the result is 0. Asking
  // for a copy gives a separate block, a result of 1, and a block the test must free.
  const Case cases[] = {{"in place", 0, 0, true}, {"copied", 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InfoBlock block;
    // Fills the block with 0xCC first, so any header field or palette entry the call left
    // unwritten would fail its check.
    std::memset(block.bytes, 0xCC, sizeof(block.bytes));
    void* rows = nullptr;
    ASSERT_EQ(ConvertBaseImageToDIB(&image, block.info(), &rows, c.copyFlag, 0), c.result);
    EXPECT_EQ(rows == image.pixels, c.inPlace);
    EXPECT_EQ(block.header().biSize, 40u);
    EXPECT_EQ(block.header().biWidth, 5);
    // A negative height marks top-down rows, so DIB row 0 is the image's first row and At(rows, 8,
    // x, y) matches pixels[y * 8 + x].
    EXPECT_EQ(block.header().biHeight, -2);
    EXPECT_EQ(block.header().biPlanes, 1);
    EXPECT_EQ(block.header().biBitCount, 8);
    EXPECT_EQ(block.header().biCompression, BI_RGB);
    // Entry i: blue i, green 255 - i, red 7, as the palette holds it.
    EXPECT_EQ(block.Entry(0), 0x0007FF00u);
    // Entry 200 packs blue 200 (0xC8) in the low byte, green 55 (0x37) above it, red 7 in bits 16
    // to 23, and 0 in the top byte.
    EXPECT_EQ(block.Entry(200), 0x000737C8u);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(At(rows, 8, x, y), 10 * y + x);
    }
    // Only the copied rows belong to the caller. The in-place rows are the image's pixels and are
    // released by DisposeBaseImage at the end.
    if (!c.inPlace) FreeMemoryBlock(rows);
  }
  // Forced to 24 bits: each index becomes its palette colour (blue, green, red).
  InfoBlock block;
  void* rows = nullptr;
  // The last argument 1 forces 24 bits. The result is then 1 even without a copy request, because
  // indices must be expanded into a new buffer, which is freed below.
  ASSERT_EQ(ConvertBaseImageToDIB(&image, block.info(), &rows, 0, 1), 1);
  EXPECT_EQ(block.header().biBitCount, 24);
  const int pitch = 16;   // 5 x 3 = 15, rounded up to 4
  // Pixel x = 4 starts at byte 3 * 4 = 12 of row 1, where index 10 * 1 + 4 = 14 was stored.
  EXPECT_EQ(At(rows, pitch, 3 * 4 + 0, 1), 14);         // index 14: blue 14
  EXPECT_EQ(At(rows, pitch, 3 * 4 + 1, 1), 255 - 14);   // green 241
  EXPECT_EQ(At(rows, pitch, 3 * 4 + 2, 1), 7);          // red 7
  FreeMemoryBlock(rows);
  DisposeBaseImage(&image);
}

TEST_F(DibTest, OtherImagesBecomeTwentyFourBitRows) {
  // Pixel (x, y) of 3 x 2 images: red 40 x + 1, green 50 y + 2, blue 60 + x + y.
  auto fill = [](BASEIMAGE* image) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) SetBaseImagePixel(image, x, y, 40 * x + 1, 50 * y + 2, 60 + x + y, 255);
    }
  };
  BASEIMAGE rgb{}, xrgb{};
  ASSERT_EQ(CreateRGB8BaseImage(3, 2, &rgb), 0);
  ASSERT_EQ(CreateXRGB8BaseImage(3, 2, &xrgb), 0);
  // Each RGB8 row is 3 pixels of 3 bytes, so 9 bytes padded to 12.
  ASSERT_EQ(rgb.pitch, 12);
  fill(&rgb);
  fill(&xrgb);
  // An RGB8 image whose rows are wider than the DIB's.
  BASEIMAGE wide = rgb;
  std::vector<std::uint8_t> wideRows(2 * 20, 0xEE);
  for (int y = 0; y < 2; ++y) std::memcpy(wideRows.data() + 20 * y, static_cast<std::uint8_t*>(rgb.pixels) + 12 * y, 9);
  wide.pixels = wideRows.data();
  wide.pitch = 20;
  struct Case {
    const char* name;
    BASEIMAGE* image;
    int copyFlag;
    int result;
  };
  // Only the RGB8 image with a matching pitch and no copy request is served in place (result 0). A
  // copy request, another pitch, or XRGB8 each gives a new buffer (result 1).
  const Case cases[] = {
      {"RGB8 in place", &rgb, 0, 0},
      {"RGB8 copied", &rgb, 1, 1},
      {"RGB8 of another pitch", &wide, 0, 1},
      {"XRGB8 converted", &xrgb, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InfoBlock block;
    void* rows = nullptr;
    ASSERT_EQ(ConvertBaseImageToDIB(c.image, block.info(), &rows, c.copyFlag, 0), c.result);
    // rows is the image's own pixel pointer exactly when the result is 0.
    EXPECT_EQ(rows == c.image->pixels, c.result == 0);
    EXPECT_EQ(block.header().biBitCount, 24);
    EXPECT_EQ(block.header().biHeight, -2);
    EXPECT_EQ(block.header().biCompression, BI_RGB);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Every case yields 12-byte rows stored blue, green, red. That includes the 20-byte-pitch
        // source, whose rows are repacked.
        EXPECT_EQ(At(rows, 12, 3 * x, y), 60 + x + y) << x << ", " << y;
        EXPECT_EQ(At(rows, 12, 3 * x + 1, y), 50 * y + 2) << x << ", " << y;
        EXPECT_EQ(At(rows, 12, 3 * x + 2, y), 40 * x + 1) << x << ", " << y;
      }
    }
    if (c.result == 1) FreeMemoryBlock(rows);
  }
  DisposeBaseImage(&rgb);
  DisposeBaseImage(&xrgb);
}

// A caller's DIB: a 40-byte header with room for masks or a colour table, and rows.
struct CallerDib {
  // info() casts the object's own address, so header must stay the first member with tail right
  // after it. tail then sits where BI_BITFIELDS masks or a colour table follow a 40-byte header.
  // The rows vector is not part of the info.
  BITMAPINFOHEADER header{};
  std::uint32_t tail[256] = {};
  std::vector<std::uint8_t> rows;
  // Only size, width, height, planes, bit count and compression are set. Every other header field,
  // biClrUsed included, stays 0.
  CallerDib(int width, int height, int bits, DWORD compression, std::vector<std::uint8_t> data)
      : rows(std::move(data)) {
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = compression;
  }
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// The section's pixels: top row first, as GetObject describes them.
struct SectionView {
  BITMAP bitmap{};
  // GetObjectW returns 0 on failure. For a DIB section it also fills bmBits, which Row reads.
  explicit SectionView(HBITMAP section) { EXPECT_NE(::GetObjectW(section, sizeof(bitmap), &bitmap), 0); }
  const std::uint8_t* Row(int y) const {
    // Row steps by bmWidthBytes, the section's own padded row length, not the source's pitch.
    return static_cast<const std::uint8_t*>(bitmap.bmBits) + static_cast<std::ptrdiff_t>(y) * bitmap.bmWidthBytes;
  }
};

// 3 x 2, 24 bits, top-down: pixel (x, y) is blue 10 x + y, green 100 + x, red 200 + y.
CallerDib TwentyFourBitSource() {
  // Each row is 3 pixels of 3 bytes, 9 bytes padded to 12, in blue, green, red order.
  std::vector<std::uint8_t> rows(2 * 12, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      rows[12 * y + 3 * x] = static_cast<std::uint8_t>(10 * x + y);
      rows[12 * y + 3 * x + 1] = static_cast<std::uint8_t>(100 + x);
      rows[12 * y + 3 * x + 2] = static_cast<std::uint8_t>(200 + y);
    }
  }
  // A height of -2 makes the rows top-down.
  return CallerDib(3, -2, 24, BI_RGB, rows);
}

TEST_F(DibTest, ThirtyTwoBitFormatOverTwentyFourBitsMakesATwentyFourBitSection) {
  const CallerDib source = TwentyFourBitSource();
  struct Case {
    const char* name;
    int mirror;
  };
  for (const Case& c : {Case{"plain", 0}, Case{"mirrored", 1}}) {
    SCOPED_TRACE(c.name);
    ColorFormat format;
    SetupColorFormatXRGB8(&format);
    // format is passed by pointer and rewritten. After the call it describes the section actually
    // made, here 24 bits and 3 bytes a pixel rather than the XRGB8 that was set up.
    HBITMAP section = CreateDIBGraph(source.info(), source.rows.data(), c.mirror, &format);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(format.colorBits, 24);
    EXPECT_EQ(format.bytesPerPixel, 3);
    EXPECT_EQ(format.redMask, 0xFF0000u);
    EXPECT_EQ(format.blueMask, 0x0000FFu);
    const SectionView view(section);
    EXPECT_EQ(view.bitmap.bmBitsPixel, 24);
    EXPECT_EQ(view.bitmap.bmWidth, 3);
    EXPECT_EQ(view.bitmap.bmHeight, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // With mirroring, x = 0 shows source column 2: blue 20 + y, green 102. Red depends only on
        // y, so it is the same either way.
        const int from = c.mirror ? 2 - x : x;   // mirrored: each row reversed, rows in order
        EXPECT_EQ(view.Row(y)[3 * x], 10 * from + y) << x << ", " << y;
        EXPECT_EQ(view.Row(y)[3 * x + 1], 100 + from) << x << ", " << y;
        EXPECT_EQ(view.Row(y)[3 * x + 2], 200 + y) << x << ", " << y;
      }
    }
    ::DeleteObject(section);
  }
}

TEST_F(DibTest, SixteenBitFormatMakesABitFieldSection) {
  const CallerDib source = TwentyFourBitSource();
  ColorFormat format;
  SetupColorFormatR5G6B5(&format);
  HBITMAP section = CreateDIBGraph(source.info(), source.rows.data(), 0, &format);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(format.colorBits, 16);   // kept
  const SectionView view(section);
  EXPECT_EQ(view.bitmap.bmBitsPixel, 16);
  // Pixel (2, 1): red 201 >> 3 = 25, green 102 >> 2 = 25, blue 21 >> 3 = 2:
  // 25 << 11 | 25 << 5 | 2 = 0xCB22.
  std::uint16_t pixel = 0;
  // Pixel x = 2 of a 16-bit row starts at byte 2 * 2 = 4.
  std::memcpy(&pixel, view.Row(1) + 4, 2);
  EXPECT_EQ(pixel, 0xCB22);
  ::DeleteObject(section);
}

TEST_F(DibTest, WithoutAFormatEightBitsKeepTheirTableAndOthersBecomeTwentyFourBits) {
  // A 2 x 1 image with indices 1 and 0 and a two-entry table. biClrUsed = 2 tells the reader that
  // only two table entries follow the header.
  CallerDib palette(2, -1, 8, BI_RGB, {1, 0, 0, 0});
  palette.tail[0] = 0x00102030;
  palette.tail[1] = 0x00A0B0C0;
  palette.header.biClrUsed = 2;
  HBITMAP eight = CreateDIBGraph(palette.info(), palette.rows.data(), 0, nullptr);
  ASSERT_NE(eight, nullptr);
  const SectionView eightView(eight);
  // Without a format, the 8-bit source keeps 8 bits and its indices are copied unchanged.
  EXPECT_EQ(eightView.bitmap.bmBitsPixel, 8);
  EXPECT_EQ(eightView.Row(0)[0], 1);
  EXPECT_EQ(eightView.Row(0)[1], 0);
  ::DeleteObject(eight);

  // 16-bit 5-5-5: 0x7FFF is white, 0x001F full blue; a full 5-bit channel widens
  // to 255 and an empty one stays 0, however the widening rounds.
  CallerDib sixteen(2, -1, 16, BI_RGB, {0xFF, 0x7F, 0x1F, 0x00});
  HBITMAP wide = CreateDIBGraph(sixteen.info(), sixteen.rows.data(), 0, nullptr);
  ASSERT_NE(wide, nullptr);
  const SectionView wideView(wide);
  // Without a format, a 16-bit source does not stay 16 bits and becomes a 24-bit section.
  EXPECT_EQ(wideView.bitmap.bmBitsPixel, 24);
  EXPECT_EQ(wideView.Row(0)[0], 255);
  EXPECT_EQ(wideView.Row(0)[1], 255);
  EXPECT_EQ(wideView.Row(0)[2], 255);
  // Pixel 1 starts at byte 3 and stores blue first, so only this byte is full.
  EXPECT_EQ(wideView.Row(0)[3], 255);   // blue
  EXPECT_EQ(wideView.Row(0)[4], 0);
  EXPECT_EQ(wideView.Row(0)[5], 0);
  ::DeleteObject(wide);
}

TEST_F(DibTest, HeadersThatRowsCannotMatchAreRefused) {
  // The 256 zero bytes serve as rows for every case. These headers are checked for refusal, not
  // for their pixels.
  std::vector<std::uint8_t> rows(256, 0);
  struct Case {
    const char* name;
    int width, height, bits;
    DWORD compression;
    std::uint32_t masks[3];
  };
  // The mask cases break one rule each. Every mask must be non-zero and contiguous (0xF400 skips
  // bit 11), the masks must be disjoint (0xFC00 and 0x07E0 share bit 10), and all must lie within
  // the pixel (bits 16 to 20 lie past 16 bits).
  const Case cases[] = {
      {"2 bits", 2, -2, 2, BI_RGB, {}},
      {"48 bits", 2, -2, 48, BI_RGB, {}},
      {"run-length", 2, -2, 8, 1, {}},
      {"bit fields of 8 bits", 2, -2, 8, BI_BITFIELDS, {0xE0, 0x1C, 0x03}},
      {"mask 0", 2, -2, 16, BI_BITFIELDS, {0xF800, 0, 0x001F}},
      {"mask with a gap", 2, -2, 16, BI_BITFIELDS, {0xF000 | 0x0400, 0x03E0, 0x001F}},
      {"overlapping masks", 2, -2, 16, BI_BITFIELDS, {0xFC00, 0x07E0, 0x001F}},
      {"mask past the pixel", 2, -2, 16, BI_BITFIELDS, {0x1F0000, 0x07E0, 0x001F}},
      {"width above 32768", 32769, -1, 24, BI_RGB, {}},
      {"height above 32768", 1, 32769, 24, BI_RGB, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerDib dib(c.width, c.height, c.bits, c.compression, rows);
    // The masks go into tail, right after the header. For the BI_RGB cases these are zeros.
    for (int i = 0; i < 3; ++i) dib.tail[i] = c.masks[i];
    EXPECT_FALSE(IsReadableDibHeader(dib.info()));
    BASEIMAGE image{};
    // The image starts empty apart from its width, and a refused header must leave it with no
    // pixel buffer.
    image.width = 99;
    EXPECT_EQ(ConvertDIBToBaseImage(dib.info(), dib.rows.data(), &image, 1), -1);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(CreateDIBGraph(dib.info(), dib.rows.data(), 0, nullptr), nullptr);
  }
  // The edge of each rule is accepted.
  CallerDib widest(32768, -1, 1, BI_RGB, rows);
  EXPECT_TRUE(IsReadableDibHeader(widest.info()));
  CallerDib fields(2, -2, 32, BI_BITFIELDS, rows);
  // Three 10-bit masks, bits 22 to 31, 12 to 21 and 2 to 11: contiguous and disjoint, with the top
  // one reaching bit 31, the pixel's last.
  fields.tail[0] = 0xFFC00000u;
  fields.tail[1] = 0x003FF000u;
  fields.tail[2] = 0x00000FFCu;
  EXPECT_TRUE(IsReadableDibHeader(fields.info()));
}

// A 3 x 2 RGB PNG: pixel (x, y) is red 30 x, green 80 y, blue 5 + x.
Bytes SmallPng() {
  PngDesc desc;
  desc.width = 3;
  desc.height = 2;
  // PNG colour type 2 is truecolour RGB.
  desc.colorType = 2;
  for (int y = 0; y < 2; ++y) {
    // Samples are appended row by row, three a pixel: red, green, blue.
    for (int x = 0; x < 3; ++x) desc.samples.insert(desc.samples.end(), {std::uint16_t(30 * x), std::uint16_t(80 * y), std::uint16_t(5 + x)});
  }
  return EncodePng(desc);
}

TEST_F(DibTest, PngLoadedWithTheDibFlagGivesATopDownTwentyFourBitDib) {
  const Bytes png = SmallPng();
  // The count is taken after the PNG is built, so the checks below show the loads leave no memory
  // block behind.
  const int blocks = GetMemoryBlockCount();
  BASEIMAGE image{};
  void* info = nullptr;
  void* rows = nullptr;
  // On this call the loader fills info and rows. Both are memory blocks the caller frees, as the
  // count check after the two frees confirms.
  ASSERT_EQ(LoadBaseImageOrDIB(nullptr, png.data(), png.size(), 1, 1, 0, 0, &image, &info, &rows), 0);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(rows, nullptr);
  const auto& header = static_cast<const BITMAPINFO*>(info)->bmiHeader;
  EXPECT_EQ(header.biWidth, 3);
  EXPECT_EQ(header.biHeight, -2);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, BI_RGB);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // The DIB stores blue first, and blue is 5 + x in the PNG.
      EXPECT_EQ(At(rows, 12, 3 * x, y), 5 + x);
      EXPECT_EQ(At(rows, 12, 3 * x + 1, y), 80 * y);
      EXPECT_EQ(At(rows, 12, 3 * x + 2, y), 30 * x);
    }
  }
  FreeMemoryBlock(rows);
  FreeMemoryBlock(info);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);

  // Straight into a mirrored GDI bitmap, from memory and from a file.
  const std::u16string path = PathOf("small.png");
  // The same PNG bytes are written under the test's folder, so the file load reads exactly what
  // the memory load read.
  memory_test::WriteHostFile(folder_ / "small.png", std::vector<unsigned char>(png.begin(), png.end()));
  // Both calls ask for a mirrored bitmap and pass no format.
  HBITMAP fromMemory = CreateDIBGraphFromSource(nullptr, png.data(), png.size(), 1, 1, nullptr);
  HBITMAP fromFile = CreateDIBGraphFromFile(path.c_str(), 1, nullptr);
  for (HBITMAP section : {fromMemory, fromFile}) {
    ASSERT_NE(section, nullptr);
    const SectionView view(section);
    EXPECT_EQ(view.bitmap.bmBitsPixel, 24);
    // Mirrored row 1: bytes 0 to 2 show column 2 (blue 7, red 60), and bytes 6 to 8 show column 0
    // (green 80, red 0).
    EXPECT_EQ(view.Row(1)[0], 5 + 2);      // (0, 1) shows (2, 1)
    EXPECT_EQ(view.Row(1)[2], 30 * 2);
    EXPECT_EQ(view.Row(1)[6 + 1], 80);     // (2, 1) shows (0, 1)
    EXPECT_EQ(view.Row(1)[6 + 2], 0);
    ::DeleteObject(section);
  }
  // A missing file yields no bitmap. With the count check after it, neither the loads nor the
  // failure leaves a block behind.
  EXPECT_EQ(CreateDIBGraphFromFile(PathOf("absent.png").c_str(), 0, nullptr), nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

}  // namespace
