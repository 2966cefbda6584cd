// Windows bitmap files: every layout the reader keeps in its own format,
// both row orders, run-length data with its escapes and its edges, larger
// info headers, short and damaged files, and the writer with read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "MdBaseImageLoad.h"
#include "MdWinAPI.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// Builds a colour table of 4-byte entries in the order the reader takes them (blue, green, red,
// reserved). Entry i holds blue 3i, green 5i and red 7i, so entries can be told apart. Above entry
// 36 the red product passes 255 and wraps modulo 256. The reserved byte is 0xEE, not zero, so a
// reader that copied it into alpha would be caught.
Bytes GreyPalette(int entries) {
  Bytes palette;
  for (int i = 0; i < entries; ++i) {
    palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i * 5),
                                   static_cast<std::uint8_t>(i * 7), 0xEE});
  }
  return palette;
}

// Copies count bytes from the start of row y. Count may exceed the pixel bytes so that row padding
// is compared too, as the 12-byte comparison of a 9-byte row does.
Bytes RowBytes(const OwnedImage& image, int y, int count) { return Bytes(image.Row(y), image.Row(y) + count); }

// Every test runs in this fixture; the writer tests put their output files in its folder_.
class BmpTest : public memory_test::LogFolderTest {};

TEST_F(BmpTest, TwentyFourBitRowsComeTopRowFirstInEitherOrder) {
  BmpDesc desc;
  desc.width = 3;
  desc.height = 2;
  desc.bitCount = 24;
  // File rows of 9 bytes padded to 12; bottom-up: the first stored row is the bottom one.
  desc.pixelData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  OwnedImage bottomUp;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), bottomUp.get()), 0);
  // Three 3-byte pixels make 9 bytes, and rows are rounded up to a multiple of 4, giving 12.
  EXPECT_EQ(bottomUp->pitch, 12);
  EXPECT_EQ(bottomUp->format.bytesPerPixel, 3);
  // Pixel bytes are stored blue, green, red, so in a little-endian 24-bit value red is the high
  // byte.
  EXPECT_EQ(bottomUp->format.redMask, 0xFF0000u);
  EXPECT_EQ(RowBytes(bottomUp, 0, 9), (Bytes{11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(RowBytes(bottomUp, 1, 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // A negative height marks a top-down file: rows are stored in display order. The reversed data
  // must give the same image as the bottom-up file above.
  desc.height = -2;
  desc.pixelData = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  OwnedImage topDown;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), topDown.get()), 0);
  EXPECT_EQ(topDown->height, 2);
  // Twelve bytes are compared, so the padding of the two decodings must match as well.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(RowBytes(topDown, y, 12), RowBytes(bottomUp, y, 12));
}

TEST_F(BmpTest, ThirtyTwoBitFileKeepsItsFourthByteAsAlpha) {
  BmpDesc desc;
  desc.width = 2;
  desc.height = 1;
  desc.bitCount = 32;
  desc.pixelData = {10, 20, 30, 0, 40, 50, 60, 0};
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
  // With no compression, the 32-bit layout keeps the fourth byte as alpha, while the bit-field
  // cases below report it as unused.
  EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(image->format.redMask, 0x00FF0000u);
  EXPECT_EQ(RowBytes(image, 0, 8), desc.pixelData);
}

TEST_F(BmpTest, OneAndFourBitFilesUnpackToAByteAPixel) {
  {
    BmpDesc desc;
    desc.width = 10;
    desc.height = 1;
    desc.bitCount = 1;
    desc.palette = {1, 2, 3, 4, 200, 201, 202, 203};
    // The first 10 bits of 0xA5 0x80 are 1010010110. The remaining bits and the two zero bytes are
    // padding up to the 4-byte row.
    desc.pixelData = {0xA5, 0x80, 0, 0};  // 1010 0101 10
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
    // Ten unpacked one-byte pixels round up to a 12-byte pitch.
    EXPECT_EQ(image->pitch, 12);
    EXPECT_EQ(image->format.bytesPerPixel, 1);
    // The unpacked 1-bit image reports 15 as its highest index, the same as a 4-bit one.
    EXPECT_EQ(image->format.maxPaletteIndex, 15);
    EXPECT_EQ(RowBytes(image, 0, 10), (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 1, 0}));
    // Entry 1 comes from file bytes 200, 201, 202, 203: blue, green and red are taken in order,
    // and the fourth byte (203) does not become alpha.
    const ColorPaletteEntry& one = image->format.palette[1];
    EXPECT_EQ(one.blue, 200);
    EXPECT_EQ(one.green, 201);
    EXPECT_EQ(one.red, 202);
    EXPECT_EQ(one.alpha, 0);
    EXPECT_EQ(image->format.palette[0].alpha, 0);
    EXPECT_EQ(image->format.palette[2].red, 0);  // not in the file
  }
  {
    BmpDesc desc;
    desc.width = 5;
    desc.height = 2;
    desc.bitCount = 4;
    desc.palette = GreyPalette(16);
    // Five nibbles take 3 bytes, padded to 4. The first stored row, 0x01 0x23 0x40, unpacks to
    // 0,1,2,3,4 and lands in image row 1.
    desc.pixelData = {0x01, 0x23, 0x40, 0, 0xFE, 0xDC, 0xB0, 0};  // bottom row first
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
    // Five one-byte pixels round up to a pitch of 8.
    EXPECT_EQ(image->pitch, 8);
    EXPECT_EQ(RowBytes(image, 0, 5), (Bytes{15, 14, 13, 12, 11}));
    EXPECT_EQ(RowBytes(image, 1, 5), (Bytes{0, 1, 2, 3, 4}));
    // Red of entry 13 is 13 × 7 = 91, as written by GreyPalette.
    EXPECT_EQ(image->format.palette[13].red, 13 * 7);
  }
}

TEST_F(BmpTest, EightBitFileReadsTheWholePaletteWhateverColoursUsedSays) {
  BmpDesc desc;
  desc.width = 4;
  desc.height = 1;
  desc.bitCount = 8;
  // The header says 16 colours are used, yet the reader still fills all 256 entries, as the checks
  // below show.
  desc.colorsUsed = 16;
  desc.palette = GreyPalette(16);
  desc.pixelData = {3, 15, 0, 7};
  const Bytes file = BuildBmp(desc);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeBmpImage, file, image.get()), 0);
  EXPECT_EQ(RowBytes(image, 0, 4), desc.pixelData);
  // Green of entry 15 is 15 × 5 = 75.
  EXPECT_EQ(image->format.palette[15].green, 75);
  // Entry 16 is read from the bytes after the 16 stored entries: the pixel data.
  EXPECT_EQ(image->format.palette[16].blue, 3);
  EXPECT_EQ(image->format.palette[16].green, 15);
  // Red of entry 16 is the third pixel byte, 0.
  EXPECT_EQ(image->format.palette[16].red, 0);
  EXPECT_EQ(image->format.maxPaletteIndex, 255);
}

TEST_F(BmpTest, ALargerInfoHeaderHasThePaletteAfterIt) {
  BmpDesc desc;
  desc.width = 3;
  desc.height = 1;
  desc.bitCount = 8;
  desc.palette = GreyPalette(256);
  desc.pixelData = {9, 8, 7, 0};
  OwnedImage plain;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), plain.get()), 0);
  // 108 and 124 are the sizes of the later info headers. The colour table is found after the
  // declared header size, so its entries must match the 40-byte file byte for byte.
  for (std::uint32_t size : {108u, 124u}) {
    SCOPED_TRACE(size);
    desc.headerSize = size;
    OwnedImage larger;
    ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), larger.get()), 0);
    EXPECT_EQ(RowBytes(larger, 0, 3), (Bytes{9, 8, 7}));
    EXPECT_EQ(std::memcmp(larger->format.palette, plain->format.palette, sizeof(plain->format.palette)), 0);
    // Red of entry 9 is 9 × 7 = 63.
    EXPECT_EQ(larger->format.palette[9].red, 63);
  }
}

TEST_F(BmpTest, SixteenAndThirtyTwoBitLayoutsKeepTheirOwnFormat) {
  struct Case {
    const char* name;
    int bits;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
    std::uint32_t red, green, blue, unused;
    int redShift, greenShift, blueShift, redWidth, greenWidth;
  };
  // Masks are written to the file only for compression 3. The plain 16-bit case gets 5-5-5 with
  // the top bit unused, and 5-6-5 leaves no bit unused. Each shift is the position of its mask's
  // lowest set bit, for example 0x7C00 gives 10.
  const Case cases[] = {
      {"16 plain", 16, 0, {}, 0x7C00, 0x03E0, 0x001F, 0x8000, 10, 5, 0, 5, 5},
      {"16 555", 16, 3, {0x7C00, 0x03E0, 0x001F}, 0x7C00, 0x03E0, 0x001F, 0x8000, 10, 5, 0, 5, 5},
      {"16 565", 16, 3, {0xF800, 0x07E0, 0x001F}, 0xF800, 0x07E0, 0x001F, 0, 11, 5, 0, 5, 6},
      {"32 xrgb", 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 16, 8,
       0, 8, 8},
      {"32 rgbx", 32, 3, {0xFF000000, 0x00FF0000, 0x0000FF00}, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 24, 16,
       8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.bitCount = c.bits;
    desc.compression = c.compression;
    desc.masks = c.masks;
    // Two 2-byte pixels make 4 bytes and two 4-byte pixels make 8. Both are multiples of 4, so
    // rows carry no padding.
    const int rowBytes = c.bits == 16 ? 4 : 8;
    // Bytes are numbered from 1, so a row's first byte shows which stored row it came from.
    for (int i = 0; i < 2 * rowBytes; ++i) desc.pixelData.push_back(static_cast<std::uint8_t>(i + 1));
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
    const ColorFormat& f = image->format;
    EXPECT_EQ(f.bytesPerPixel, c.bits / 8);
    EXPECT_EQ(f.colorBits, c.bits);
    EXPECT_EQ(f.redMask, c.red);
    EXPECT_EQ(f.greenMask, c.green);
    EXPECT_EQ(f.blueMask, c.blue);
    // The 32-bit bit-field layouts report no alpha: the byte outside the three masks is counted as
    // unused.
    EXPECT_EQ(f.alphaMask, 0u);
    EXPECT_EQ(f.alphaWidth, 0);
    EXPECT_EQ(f.unusedMask, c.unused);
    EXPECT_EQ(f.redShift, c.redShift);
    EXPECT_EQ(f.greenShift, c.greenShift);
    EXPECT_EQ(f.blueShift, c.blueShift);
    EXPECT_EQ(f.redWidth, c.redWidth);
    EXPECT_EQ(f.greenWidth, c.greenWidth);
    EXPECT_EQ(image->pitch, rowBytes);
    // Bottom-up: the second stored row is the image's first.
    EXPECT_EQ(image.Row(0)[0], rowBytes + 1);
    EXPECT_EQ(image.Row(1)[0], 1);
  }
}

// 4-4-4 masks (red 0x0F00, green 0x00F0, blue 0x000F) are no layout of the
// reader's own: GDI draws them into 24-bit rows, each 4-bit channel widened
// by replication (v x 17). Pixel 0x0201: red 2, green 0, blue 1; pixel
// 0x0403: red 4, green 0, blue 3.
TEST_F(BmpTest, OtherMaskSetsTakeTheGdiPath) {
  // The GDI path needs the function table in place before decoding.
  MakeWinApiTablePresent();
  BmpDesc desc;
  desc.width = 2;
  desc.height = 1;
  desc.bitCount = 16;
  desc.compression = 3;
  desc.masks = {0x0F00, 0x00F0, 0x000F};
  // Read as little-endian 16-bit values, these bytes are the pixels 0x0201 and 0x0403.
  desc.pixelData = {1, 2, 3, 4};
  const Bytes file = BuildBmp(desc);
  OwnedImage header;
  // The fourth argument, 1, asks for the header only. The target is already known to be 24-bit,
  // but the pitch stays 0 because no rows are drawn.
  ASSERT_EQ(RunLoader(DecodeBmpImage, file, header.get(), 1), 0);
  EXPECT_EQ(header->pitch, 0);
  EXPECT_EQ(header->format.bytesPerPixel, 3);
  OwnedImage full;
  ASSERT_EQ(RunLoader(DecodeBmpImage, file, full.get()), 0);
  ASSERT_NE(full->pixels, nullptr);
  EXPECT_EQ(full->format.colorBits, 24);
  EXPECT_EQ(GetBaseImagePixelARGB(full.get(), 0, 0) & 0xFFFFFF, 0x220011u);
  EXPECT_EQ(GetBaseImagePixelARGB(full.get(), 1, 0) & 0xFFFFFF, 0x440033u);
}

// A bitmap that carries a JPEG or PNG stream (compression 4, 5) goes to GDI,
// which draws no line of it: the load fails and says so instead of giving a
// black image.
TEST_F(BmpTest, BitmapsThatGdiDrawsNoLineOfAreRefused) {
  MakeWinApiTablePresent();
  for (std::uint32_t compression : {4u, 5u}) {
    SCOPED_TRACE(compression);
    // The log is restarted for each case so that the previous case's message cannot satisfy the
    // search.
    RestartLog();
    BmpDesc desc;
    desc.width = 2;
    desc.height = 2;
    // Bitmaps carrying an embedded stream declare a bit count of 0.
    desc.bitCount = 0;
    desc.compression = compression;
    // Only the opening bytes of a JPEG stream; the loader must refuse without drawing them.
    desc.pixelData = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1};
    // The block count is taken before loading, so a refused load must leave no memory behind.
    const int blocks = GetMemoryBlockCount();
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(GetMemoryBlockCount(), blocks);
    const std::vector<std::string> lines = LogLines();
    // The log must contain exactly the refusal message as a whole line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ＧＤＩでビットマップを変換できませんでした"), lines.end());
  }
}

// In place of the function table's CreateDIBSection: counts the requests and
// makes no section, so that a request the reader should not have made costs
// nothing here.
int SectionRequests = 0;
HBITMAP CountSectionRequest(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
  ++SectionRequests;
  // The bits out-pointer is cleared, so a caller reading it sees no pixel memory.
  if (bits != nullptr) *bits = nullptr;
  // A null handle is what a failed section request returns.
  return nullptr;
}

// A header of a few bytes can name a bitmap of 24,888 x 7,168 pixels (a
// section of 535 MB) that GDI then draws no line of: an unknown compression,
// a JPEG or PNG inside, a bit count of 0. Such a file is refused before any
// section is asked for.
TEST_F(BmpTest, BitmapsGdiCannotDrawAreRefusedBeforeASectionIsMade) {
  MakeWinApiTablePresent();
  struct Case {
    const char* name;
    int bitCount;
    std::uint32_t compression;
  };
  const Case cases[] = {
      {"unknown compression", 24, 0x7F},
      {"a JPEG inside", 0, 4},
      {"a PNG inside", 0, 5},
      {"no bits, uncompressed", 0, 0},
      {"no bits, bit fields", 0, 3},
  };
  // The real entry is kept and restored after the loop. The loop checks only with EXPECT, so it
  // always reaches the restore.
  const FARPROC realCreateDIBSection = WinAPIData.CreateDIBSectionFunc;
  // The counter is cast through a plain function-pointer type to fit the table's FARPROC slot.
  WinAPIData.CreateDIBSectionFunc = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&CountSectionRequest));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartLog();
    BmpDesc desc;
    desc.width = 24888;
    desc.height = 7168;
    desc.bitCount = c.bitCount;
    desc.compression = c.compression;
    // Bit-field files need three masks. The 4-4-4 set is not one of the reader's own layouts, so
    // that case would otherwise head for GDI.
    if (c.compression == 3) desc.masks = {0xF00, 0x0F0, 0x00F};
    // 181 filler bytes, far fewer than the header's size claims.
    desc.pixelData = Bytes(181, 0x5A);
    const Bytes file = BuildBmp(desc);
    SectionRequests = 0;
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeBmpImage, file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
    // Zero requests shows that each refusal happens before a section is asked for, not after one
    // fails.
    EXPECT_EQ(SectionRequests, 0);
    EXPECT_TRUE(LogContains("ＧＤＩでビットマップを変換できませんでした")) << ReadLog();
  }
  WinAPIData.CreateDIBSectionFunc = realCreateDIBSection;
}

// A DIB handed over in memory: a 40-byte header with room for three masks or
// a colour table, and the caller's rows.
struct DibPair {
  // The header sits at offset 0 and the tail follows directly. This is the layout that info()
  // relies on when it passes the struct's address as a BITMAPINFO.
  BITMAPINFOHEADER header{};
  // Room for up to three masks or a 256-entry colour table; entries start at zero.
  std::uint32_t tail[256] = {};
  std::vector<std::uint8_t> rows;
  DibPair(int width, int height, int bits, DWORD compression, std::vector<std::uint8_t> data) : rows(std::move(data)) {
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = compression;
  }
  // Reinterprets the whole struct as a BITMAPINFO, header first and then the masks or colour
  // table.
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

TEST_F(BmpTest, TopDownDibsAreReadAsTheyAre) {
  struct Case {
    const char* name;
    int bits;
    DWORD compression;
    std::vector<std::uint32_t> masks;
    std::uint32_t red, green, blue, unused;
    int redWidth, greenWidth, pitch;
  };
  const Case cases[] = {
      {"24-bit", 24, BI_RGB, {}, 0xFF0000, 0x00FF00, 0x0000FF, 0, 8, 8, 8},           // 2 x 3 = 6, padded to 8
      {"16-bit 5-5-5", 16, BI_RGB, {}, 0x7C00, 0x03E0, 0x001F, 0x8000, 5, 5, 4},
      {"16-bit 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0xF800, 0x07E0, 0x001F, 0, 5, 6, 4},
      {"32-bit masks", 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen bytes cover two rows at the largest pitch here, 8.
    DibPair dib(2, -2, c.bits, c.compression, std::vector<std::uint8_t>(16, 0x5A));
    // With BI_BITFIELDS the masks are read from directly after the header.
    for (std::size_t i = 0; i < c.masks.size(); ++i) dib.tail[i] = c.masks[i];
    BASEIMAGE image{};
    // In place: the caller's rows.
    EXPECT_EQ(ConvertDIBToBaseImage(dib.info(), dib.rows.data(), &image, 0), 0);
    EXPECT_EQ(image.pixels, dib.rows.data());
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pitch, c.pitch);
    EXPECT_EQ(image.format.colorBits, c.bits);
    EXPECT_EQ(image.format.bytesPerPixel, c.bits / 8);
    EXPECT_EQ(image.format.redMask, c.red);
    EXPECT_EQ(image.format.greenMask, c.green);
    EXPECT_EQ(image.format.blueMask, c.blue);
    EXPECT_EQ(image.format.alphaMask, 0u);
    EXPECT_EQ(image.format.unusedMask, c.unused);
    EXPECT_EQ(image.format.redWidth, c.redWidth);
    EXPECT_EQ(image.format.greenWidth, c.greenWidth);
    // Copied: new memory with the same rows.
    const int blocks = GetMemoryBlockCount();
    BASEIMAGE copy{};
    // The last argument 1 asks for a copy, and the result 1 reports new memory that the caller
    // must dispose of.
    EXPECT_EQ(ConvertDIBToBaseImage(dib.info(), dib.rows.data(), &copy, 1), 1);
    ASSERT_NE(copy.pixels, nullptr);
    EXPECT_NE(copy.pixels, dib.rows.data());
    // Both rows are compared, at the case's pitch.
    EXPECT_EQ(std::memcmp(copy.pixels, dib.rows.data(), static_cast<std::size_t>(c.pitch) * 2), 0);
    DisposeBaseImage(&copy);
    EXPECT_EQ(GetMemoryBlockCount(), blocks);
  }
}

TEST_F(BmpTest, DibsThatCannotBeReadAreRefused) {
  std::vector<std::uint8_t> rows(64, 0);
  struct Case {
    const char* name;
    DWORD headerSize;
    int width, height, bits;
    DWORD compression;
  };
  // Unlike the file reader, this conversion refuses 32 bits without masks. A height of INT_MIN has
  // no positive counterpart, and a 12-byte header is too short for the fields it reads.
  const Case cases[] = {
      {"32-bit without masks", 40, 2, -2, 32, BI_RGB}, {"zero width", 40, 0, -2, 24, BI_RGB},
      {"zero height", 40, 2, 0, 24, BI_RGB},           {"negative width", 40, -2, -2, 24, BI_RGB},
      {"too wide", 40, 40000, -1, 24, BI_RGB},          {"too high", 40, 1, INT_MIN, 24, BI_RGB},
      {"short header", 12, 2, -2, 24, BI_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibPair dib(c.width, c.height, c.bits, c.compression, rows);
    dib.header.biSize = c.headerSize;
    BASEIMAGE image{};
    // The nonzero width shows that a refused call clears the image rather than leaving it
    // untouched.
    image.width = 99;
    EXPECT_EQ(ConvertDIBToBaseImage(dib.info(), dib.rows.data(), &image, 1), -1);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.pixels, nullptr);
  }
  DibPair fine(2, -2, 24, BI_RGB, rows);
  BASEIMAGE image{};
  // Each null argument (info, rows or image) is refused on its own.
  EXPECT_EQ(ConvertDIBToBaseImage(nullptr, rows.data(), &image, 0), -1);
  EXPECT_EQ(ConvertDIBToBaseImage(fine.info(), nullptr, &image, 0), -1);
  EXPECT_EQ(ConvertDIBToBaseImage(fine.info(), rows.data(), nullptr, 0), -1);
}

// A bottom-up or palette DIB goes through GDI into 24-bit rows, top row first.
TEST_F(BmpTest, OtherDibsAreDrawnIntoTwentyFourBitRows) {
  MakeWinApiTablePresent();
  // Bottom-up 24 bits, 2 x 2: the first stored row is the bottom one.
  DibPair bottomUp(2, 2, 24, BI_RGB, {1, 2, 3, 4, 5, 6, 0, 0, 11, 12, 13, 14, 15, 16, 0, 0});
  // 8 bits through a colour table (blue, green, red, 0): indices 0, 1 / 1, 0.
  DibPair palette(2, -2, 8, BI_RGB, {0, 1, 0, 0, 1, 0, 0, 0});
  // Little-endian bytes 30 20 10 00 read as blue 0x30, green 0x20, red 0x10, which is 0x102030 in
  // the RRGGBB form expected below.
  palette.tail[0] = 0x00102030;
  palette.tail[1] = 0x00A0B0C0;
  // Only two entries are declared in the colour table.
  palette.header.biClrUsed = 2;
  struct Case {
    const char* name;
    const DibPair* dib;
    std::uint32_t expected[2][2];   // 0xRRGGBB
  };
  const Case cases[] = {
      {"bottom-up", &bottomUp, {{0x0D0C0B, 0x100F0E}, {0x030201, 0x060504}}},
      {"palette", &palette, {{0x102030, 0xA0B0C0}, {0xA0B0C0, 0x102030}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int blocks = GetMemoryBlockCount();
    BASEIMAGE image{};
    // Drawn images always come back as new memory (result 1), which is disposed of below.
    ASSERT_EQ(ConvertDIBToBaseImage(c.dib->info(), c.dib->rows.data(), &image, 0), 1);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.format.colorBits, 24);
    EXPECT_EQ(image.format.redMask, 0xFF0000u);
    // Two 3-byte pixels make 6 bytes, padded to 8.
    EXPECT_EQ(image.pitch, 8);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(GetBaseImagePixelARGB(&image, x, y) & 0xFFFFFF, c.expected[y][x]) << x << ", " << y;
      }
    }
    DisposeBaseImage(&image);
    EXPECT_EQ(GetMemoryBlockCount(), blocks);
  }
}

TEST_F(BmpTest, RunLengthEightBitFollowsItsEscapes) {
  BmpDesc desc;
  desc.width = 4;
  desc.height = 2;
  desc.bitCount = 8;
  desc.compression = 1;
  desc.palette = GreyPalette(256);
  // Read as: a run of 3 fives, then end of line (0,0), then a literal of 3 bytes 1,2,3 padded to
  // an even length by a 0, then end of bitmap (0,1).
  desc.pixelData = {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
  EXPECT_EQ(image->pitch, 4);
  // The fourth pixel is never written and keeps 0.
  EXPECT_EQ(RowBytes(image, 1, 4), (Bytes{5, 5, 5, 0}));  // the first file row is the bottom one
  EXPECT_EQ(RowBytes(image, 0, 4), (Bytes{1, 2, 3, 0}));

  // Top-down, with a position move of 1 right and 1 down.
  desc.height = -3;
  // A run of 2 nines at (0,0), then a move (0,2) of 1 right and 1 down from (2,0) to (3,1), then a
  // run of 1 four, then end of bitmap.
  desc.pixelData = {2, 9, 0, 2, 1, 1, 1, 4, 0, 1};
  OwnedImage moved;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), moved.get()), 0);
  EXPECT_EQ(RowBytes(moved, 0, 4), (Bytes{9, 9, 0, 0}));
  EXPECT_EQ(RowBytes(moved, 1, 4), (Bytes{0, 0, 0, 4}));
  // The bitmap ends before the third row, which stays zero.
  EXPECT_EQ(RowBytes(moved, 2, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(BmpTest, RunLengthFourBitAlternatesNibbles) {
  BmpDesc desc;
  desc.width = 6;
  desc.height = -2;
  desc.bitCount = 4;
  desc.compression = 2;
  desc.palette = GreyPalette(16);
  // Row 0: run of 5 of 0x12, then end of line; row 1: 3 literal nibbles (padded), end of bitmap.
  desc.pixelData = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
  // Six one-byte pixels round up to a pitch of 8.
  EXPECT_EQ(image->pitch, 8);
  EXPECT_EQ(RowBytes(image, 0, 6), (Bytes{1, 2, 1, 2, 1, 0}));
  EXPECT_EQ(RowBytes(image, 1, 6), (Bytes{3, 4, 5, 0, 0, 0}));
}

TEST_F(BmpTest, RunLengthDataLeavingTheImageOrTheDataIsClipped) {
  BmpDesc desc;
  desc.width = 3;
  desc.height = -2;
  desc.bitCount = 8;
  desc.compression = 1;
  desc.palette = GreyPalette(256);
  // Every stream must load and give pixels. None may fail or write outside the 3 × 2 image.
  const std::vector<Bytes> streams = {
      {200, 7, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0},  // runs past the right edge, a literal run past it too
      {0, 2, 250, 250, 9, 9},                  // a move far beyond both edges, then a run
      {0, 0, 0, 0, 0, 0, 9, 9},                // more line ends than rows
      {0, 200, 1, 2},                          // a literal run longer than the data
      {0, 2, 1},                               // a move cut short
      {5},                                     // half a pair
  };
  for (const Bytes& data : streams) {
    desc.pixelData = data;
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
    ASSERT_NE(image->pixels, nullptr);
  }
  // Stream 0: a run of 200 sevens is cut to 3. After the line end, the literal 1..5 is cut to
  // 1,2,3, and its pad byte is still consumed.
  desc.pixelData = streams[0];
  OwnedImage first;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), first.get()), 0);
  EXPECT_EQ(RowBytes(first, 0, 3), (Bytes{7, 7, 7}));
  EXPECT_EQ(RowBytes(first, 1, 3), (Bytes{1, 2, 3}));
}

TEST_F(BmpTest, RunLengthHeaderPromisingMorePixelsThanItsDataCanReachIsRefused) {
  // 81 bytes declaring 9 x 134,219,008 pixels (1.2 GB once decoded): refused before
  // anything of that size is made, the header-only query too.
  BmpDesc hostile;
  hostile.width = 9;
  // 9 × 134,219,008 one-byte pixels is 1,207,971,072 bytes.
  hostile.height = 134219008;
  hostile.bitCount = 8;
  hostile.compression = 1;
  hostile.pixelData = Bytes(27, 0);
  // Bytes 24 and 25 are 0,1, the end-of-bitmap escape.
  hostile.pixelData[25] = 1;  // ends with the end-of-bitmap escape
  const Bytes file = BuildBmp(hostile);
  // 14 + 40 header bytes plus 27 data bytes, with no colour table.
  ASSERT_EQ(file.size(), 81u);
  // The header-only query must refuse as well, since it would report the same size.
  for (int headerOnly : {0, 1}) {
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeBmpImage, file, image.get(), headerOnly), -1) << headerOnly;
    EXPECT_EQ(image->pixels, nullptr);
  }

  // The limit is 16,384 pixels per byte of data: 2 bytes reach 32,768 pixels.
  struct Case {
    int bitCount;
    std::uint32_t compression;
    int width;
    int height;
    int expected;
  };
  // 256 × 128 = 32,768 is exactly the limit and loads. 128 × 257 = 32,896 and 32,769 × 1 go over
  // it. The negative height is checked by its size.
  const Case cases[] = {
      {8, 1, 256, 128, 0}, {8, 1, 256, -128, 0}, {8, 1, 128, 257, -1}, {8, 1, 32769, 1, -1},
      {4, 2, 256, 128, 0}, {4, 2, 1, -32769, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, " << c.width << " x " << c.height);
    BmpDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    desc.bitCount = c.bitCount;
    desc.compression = c.compression;
    // A full table, 256 or 16 entries, so that only the size decides.
    desc.palette = GreyPalette(1 << c.bitCount);
    // End of bitmap straight away, so every pixel stays 0.
    desc.pixelData = {0, 1};
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), c.expected);
    if (c.expected == 0) {
      // A top-down file's height comes back positive.
      EXPECT_EQ(image->height, c.height < 0 ? -c.height : c.height);
      // The last row must exist and be all zero.
      EXPECT_EQ(RowBytes(image, image->height - 1, c.width), Bytes(static_cast<std::size_t>(c.width), 0));
    } else {
      EXPECT_EQ(image->pixels, nullptr);
    }
  }
}

TEST_F(BmpTest, PixelDataMayLackOnlyTheLastRowsPadding) {
  for (int height : {2, -2}) {
    SCOPED_TRACE(height);
    BmpDesc desc;
    desc.width = 2;
    desc.height = height;
    desc.bitCount = 24;
    // Rows of 6 bytes padded to 8: the last row comes without its padding.
    desc.pixelData = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12};
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get()), 0);
    // Bottom-up puts the first stored row at image row 1; top-down puts it at row 0.
    const int first = height > 0 ? 1 : 0;
    EXPECT_EQ(RowBytes(image, first, 8), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(RowBytes(image, 1 - first, 8), (Bytes{7, 8, 9, 10, 11, 12, 0, 0}));
    // A row short: refused, never read past the data.
    desc.pixelData.resize(9);
    OwnedImage shortImage;
    EXPECT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), shortImage.get()), -1);
  }
  BmpDesc packed;
  packed.width = 8;
  packed.height = 2;
  packed.bitCount = 1;
  packed.palette = GreyPalette(2);
  // One byte per row, padded to 4. The last row, 0x0F, comes with no padding.
  packed.pixelData = {0xFF, 0, 0, 0, 0x0F};
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(packed), image.get()), 0);
  EXPECT_EQ(RowBytes(image, 1, 8), Bytes(8, 1));
  // Bottom-up: 0xFF, all ones, fills row 1, and 0x0F unpacks to four 0s then four 1s in row 0.
  EXPECT_EQ(RowBytes(image, 0, 8), (Bytes{0, 0, 0, 0, 1, 1, 1, 1}));
  // The second row is missing entirely, which is more than missing padding, so the load is
  // refused.
  packed.pixelData = {0xFF};
  OwnedImage shortImage;
  EXPECT_EQ(RunLoader(DecodeBmpImage, BuildBmp(packed), shortImage.get()), -1);
}

TEST_F(BmpTest, HeaderOnlyFillsTheHeaderWithoutPixels) {
  BmpDesc desc;
  desc.width = 7;
  desc.height = -3;
  desc.bitCount = 4;
  desc.compression = 2;
  desc.palette = GreyPalette(16);
  desc.pixelData = {0, 1};
  OwnedImage image;
  // Header only: size and format are filled in from the header, and the run-length data is not
  // decoded.
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), image.get(), 1), 0);
  EXPECT_EQ(image->width, 7);
  EXPECT_EQ(image->height, 3);
  // Seven one-byte pixels round up to a pitch of 8.
  EXPECT_EQ(image->pitch, 8);
  EXPECT_EQ(image->format.bytesPerPixel, 1);
  EXPECT_EQ(image->pixels, nullptr);
}

TEST_F(BmpTest, RefusesBrokenHeaders) {
  BmpDesc good;
  good.width = 2;
  good.height = 2;
  good.bitCount = 24;
  good.pixelData = Bytes(16, 1);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  Bytes notBm = BuildBmp(good);
  // Only the signature's second byte is changed.
  notBm[1] = 'A';
  cases.push_back({"no BM", notBm});
  BmpDesc core = good;
  core.headerSize = 12;
  cases.push_back({"12-byte header", BuildBmp(core)});
  BmpDesc zeroWidth = good;
  zeroWidth.width = 0;
  cases.push_back({"width 0", BuildBmp(zeroWidth)});
  BmpDesc lowest = good;
  lowest.height = INT_MIN;
  cases.push_back({"height INT_MIN", BuildBmp(lowest)});
  BmpDesc rleBits = good;
  // Compression 1 is the 8-bit run-length form, so it is refused with a bit count of 4.
  rleBits.compression = 1;
  rleBits.bitCount = 4;
  rleBits.palette = GreyPalette(16);
  cases.push_back({"run-length 8 with 4 bits", BuildBmp(rleBits)});
  BmpDesc wide = good;
  // 0x7FFFFFFF pixels × 3 bytes cannot fit in an int pitch.
  wide.width = 0x7FFFFFFF;
  cases.push_back({"row wider than a pitch can hold", BuildBmp(wide)});
  const Bytes file = BuildBmp(good);
  // The 14-byte file header is followed by only 26 of the info header's 40 bytes.
  cases.push_back({"cut in the info header", Bytes(file.begin(), file.begin() + 40)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeBmpImage, c.file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
}

TEST_F(BmpTest, CutAndFlippedFilesFailOrLoadCleanly) {
  std::vector<Bytes> files;
  {
    BmpDesc desc;
    desc.width = 5;
    desc.height = 3;
    desc.bitCount = 8;
    desc.compression = 1;
    desc.palette = GreyPalette(256);
    // Holds run-length escapes of every kind: runs, line ends, a literal and its pad, a move and
    // end of bitmap.
    desc.pixelData = {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 4, 9, 0, 1};
    files.push_back(BuildBmp(desc));
    desc.bitCount = 4;
    desc.compression = 2;
    desc.palette = GreyPalette(16);
    files.push_back(BuildBmp(desc));
    desc.bitCount = 32;
    desc.compression = 3;
    desc.palette.clear();
    desc.masks = {0xFF000000, 0x00FF0000, 0x0000FF00};
    // 5 × 3 pixels × 4 bytes = 60.
    desc.pixelData = Bytes(60, 7);
    files.push_back(BuildBmp(desc));
    desc.bitCount = 1;
    desc.compression = 0;
    desc.masks.clear();
    desc.palette = GreyPalette(2);
    // Three rows of 5 bits, each padded to 4 bytes: 12 bytes.
    desc.pixelData = Bytes(12, 0x5A);
    files.push_back(BuildBmp(desc));
  }
  // Taken once before all attempts, so no cut or damaged file may leave memory behind.
  const int blocks = GetMemoryBlockCount();
  for (const Bytes& file : files) {
    // Every prefix is tried, from empty to the whole file. A load counts only if it also yields
    // pixels.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
      OwnedImage image;
      if (RunAllLoaders(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), image.get()) == 0) {
        EXPECT_NE(image->pixels, nullptr);
      }
    }
    // Bytes of the headers and the start of the data, flipped one at a time.
    for (std::size_t at = 0; at < file.size() && at < 80; ++at) {
      // Masks that invert all bits, only the top bit, the next bit, or only the lowest bit.
      for (std::uint8_t flip : {0xFF, 0x80, 0x40, 0x01}) {
        Bytes damaged = file;
        damaged[at] ^= flip;
        OwnedImage image;
        if (RunAllLoaders(damaged, image.get()) == 0) {
          EXPECT_NE(image->pixels, nullptr);
        }
      }
    }
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

// ---- the writer ----

TEST_F(BmpTest, SavesPaletteImagesAsEightBitFilesAndReadsThemBack) {
  BmpDesc desc;
  desc.width = 5;
  desc.height = 2;
  desc.bitCount = 4;
  desc.palette = GreyPalette(16);
  desc.pixelData = {0x01, 0x23, 0x40, 0, 0xFE, 0xDC, 0xB0, 0};
  OwnedImage source;
  ASSERT_EQ(RunLoader(DecodeBmpImage, BuildBmp(desc), source.get()), 0);
  ASSERT_EQ(SaveBaseImageToBmp(PathOf("p.bmp").c_str(), source.get()), 0);
  const Bytes file = ReadBack("p.bmp");
  // 256 entries × 4 = 1024 bytes of table. Five one-byte pixels make 5 bytes, padded to 8, for
  // each of 2 rows.
  ASSERT_EQ(file.size(), 54u + 1024u + 2u * 8u);
  EXPECT_EQ(file[0], 'B');
  // The low 16 bits of the little-endian file size at offset 2.
  EXPECT_EQ(file[2] | (file[3] << 8), 54 + 1024 + 16);
  // Pixel data starts after both headers and the full table: 54 + 1024 = 1078.
  EXPECT_EQ(file[10] | (file[11] << 8), 1078);
  // Offsets 14, 26, 28 and 30: info header size, planes, bit count and compression.
  EXPECT_EQ(file[14], 40);
  EXPECT_EQ(file[26], 1);
  EXPECT_EQ(file[28], 8);
  EXPECT_EQ(file[30], 0);
  EXPECT_EQ(file[54 + 4 * 3 + 2], 3 * 7);  // palette entry 3's red
  // The reserved byte is written as 0.
  EXPECT_EQ(file[54 + 4 * 3 + 3], 0);
  OwnedImage back;
  ASSERT_EQ(RunLoader(DecodeBmpImage, file, back.get()), 0);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(RowBytes(back, y, 5), RowBytes(source, y, 5));
  // Only the 16 entries the source had are compared, 4 bytes each.
  EXPECT_EQ(std::memcmp(back->format.palette, source->format.palette, 16 * 4), 0);
}

TEST_F(BmpTest, SavesColourImagesAsTwentyFourBitFiles) {
  struct Case {
    const char* name;
    int (*setup)(ColorFormat*);
    int bytes;
  };
  const Case cases[] = {{"ARGB8", SetupColorFormatARGB8, 4}, {"XRGB8", SetupColorFormatXRGB8, 4},
                        {"ABGR8", SetupColorFormatABGR8, 4}, {"RGB8", SetupColorFormatRGB8, 3},
                        {"BGR8", SetupColorFormatBGR8, 3},   {"R5G6B5", SetupColorFormatR5G6B5, 2},
                        {"X1R5G5B5", SetupColorFormatX1R5G5B5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorFormat format = {};
    c.setup(&format);
    OwnedImage source;
    ASSERT_EQ(CreateBaseImageWithFormat(3, 2, &format, source.get()), 0);
    const int colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 128, 8}};
    for (int i = 0; i < 6; ++i) {
      // Pixel i goes to column i % 3 of row i / 3. The alpha of 77 is lost in a 24-bit file.
      ASSERT_EQ(SetBaseImagePixel(source.get(), i % 3, i / 3, colours[i][0], colours[i][1], colours[i][2], 77), 0);
    }
    ASSERT_EQ(SaveBaseImageToBmp(PathOf("c.bmp").c_str(), source.get()), 0);
    const Bytes file = ReadBack("c.bmp");
    // Three pixels × 3 bytes = 9, padded to 12, for each of 2 rows, with no colour table.
    ASSERT_EQ(file.size(), 54u + 2u * 12u);
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[28], 24);
    OwnedImage back;
    ASSERT_EQ(RunLoader(DecodeBmpImage, file, back.get()), 0);
    EXPECT_EQ(back->format.alphaWidth, 0);
    for (int i = 0; i < 6; ++i) {
      const std::uint8_t* p = back.Row(i / 3) + 3 * (i % 3);
      for (int ch = 0; ch < 3; ++ch) {
        // File bytes run blue, green, red, so byte ch holds colour channel 2 − ch.
        int want = colours[i][2 - ch];
        // 16-bit channels are widened by shifting, without filling the low bits.
        if (c.bytes == 2) {
          const int width = ch == 1 && format.greenWidth == 6 ? 6 : 5;
          // For example, 255 in a 5-bit channel comes back as 248, and 128 in the 6-bit green
          // comes back as 128.
          want = (want >> (8 - width)) << (8 - width);
        }
        EXPECT_EQ(p[ch], want) << "pixel " << i << " byte " << ch;
      }
    }
  }
}

TEST_F(BmpTest, ImagesOfOtherDepthsWriteNothing) {
  OwnedImage source;
  ASSERT_EQ(CreateARGBF32BaseImage(2, 2, source.get()), 0);
  // An image of float channels makes the writer return 0, yet no file is written.
  EXPECT_EQ(SaveBaseImageToBmp(PathOf("f.bmp").c_str(), source.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "f.bmp"));
}

TEST_F(BmpTest, AFileThatCannotBeCreatedIsLogged) {
  OwnedImage source;
  ASSERT_EQ(CreateRGB8BaseImage(2, 2, source.get()), 0);
  // The folder "no" does not exist, so opening fails, the writer returns −1 and the failure is
  // logged.
  EXPECT_EQ(SaveBaseImageToBmp(memory_test::WindowsPath(folder_ / "no" / "x.bmp").c_str(), source.get()), -1);
  EXPECT_TRUE(LogContains("ＢＭＰセーブ用ファイルのオープンに失敗しました"));
}

}  // namespace
