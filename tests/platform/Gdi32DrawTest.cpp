// gdi32's DIBs and drawing under SDL's dummy video driver (one 1024 x 768
// display, 32 bits, 96 DPI): DIB sections of every depth as blit targets,
// SetDIBitsToDevice and StretchDIBits from every source format, brushes,
// FillRect and Rectangle, the window present seen through the frame
// observer, and the display list. Expected pixels are worked out from the
// formats' bit layouts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DeviceContext.h"
#include "PlatformPresent.h"
#include "User32Fixture.h"
#include "WindowSurface.h"

namespace MD_FILE_LOCAL {

using Platform::Gdi::SelectDrawingObject;

// A BITMAPINFO with room for masks or a 256-entry colour table.
struct Info {
  BITMAPINFOHEADER header{};
  std::uint32_t tail[256] = {};
  // The header comes first and tail follows right after it, so the struct can be read as a
  // BITMAPINFO whose bmiColors are tail: three masks for BI_BITFIELDS or up to 256 RGBQUAD
  // entries.
  const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// A negative height makes the rows top-down, as CreateDIBSection and the blits read it; biClrUsed
// and biSizeImage stay 0 unless a caller sets them.
Info MakeInfo(int width, int height, int bits, DWORD compression = BI_RGB) {
  Info info;
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits);
  info.header.biCompression = compression;
  return info;
}

// A 32-bit top-down DIB section selected into a fresh memory device context.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  std::uint32_t* pixels = nullptr;
  int width = 0;
  // The height is negated so row 0 is the top row and At can index pixels as y * width + x; At
  // assumes 4 bytes a pixel, which holds for the default bits of 32.
  Canvas(int w, int h, int bits = 32) : width(w) {
    Info info = MakeInfo(w, -h, bits);
    void* bitsOut = nullptr;
    bitmap = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bitsOut, nullptr, 0);
    pixels = static_cast<std::uint32_t*>(bitsOut);
    dc = Platform::Gdi::CreateMemoryDC();
    EXPECT_NE(SelectDrawingObject(dc, bitmap), nullptr);
  }
  // The device context is released before the bitmap is deleted, because a bitmap still selected
  // is refused (NarrowerTargetsKeepTheHighBits shows the 0 result).
  ~Canvas() {
    Platform::Gdi::ReleaseDisplayDC(dc);
    EXPECT_EQ(Platform::Gdi::DeleteDrawingObject(bitmap), 1);
  }
  // Drops the top byte so only the 24 colour bits are compared.
  std::uint32_t At(int x, int y) const { return pixels[y * width + x] & 0x00FFFFFFu; }
};

TEST(Gdi32Dib, EverySourceFormatReadsAsTheSameColours) {
  // Two rows of two pixels: red, green / blue, white, in each format.
  const std::uint32_t expected[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
  struct Case {
    const char* name;
    int bits;
    DWORD compression;
    bool topDown;
    std::vector<std::uint8_t> data;   // rows in storage order, each padded to 4 bytes
    std::vector<std::uint32_t> tail;  // masks or colour table
  };
  const std::vector<Case> cases = {
      // Bottom-up: the blue/white row is stored first.
      {"32 rgb bottom-up", 32, BI_RGB, false, {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, {}},
      {"32 bitfields bgr", 32, BI_BITFIELDS, true,
       {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}, {0x0000FF, 0x00FF00, 0xFF0000}},
      {"24 top-down", 24, BI_RGB, true,
       {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}, {}},
      // 5-5-5: red 0x7C00, green 0x03E0, blue 0x001F, white 0x7FFF.
      {"16 rgb", 16, BI_RGB, true, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}, {}},
      // 5-6-5 through masks: red 0xF800, green 0x07E0, blue 0x001F.
      {"16 bitfields", 16, BI_BITFIELDS, true, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF},
       {0xF800, 0x07E0, 0x001F}},
      // Indices 0..3 into a table of the four colours (RGBQUAD: B, G, R, 0).
      {"8 palette", 8, BI_RGB, true, {0, 1, 0, 0, 2, 3, 0, 0}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
      {"4 palette", 4, BI_RGB, true, {0x01, 0, 0, 0, 0x23, 0, 0, 0}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
  };
  // Each case is written into a fresh 2 x 2 canvas and all four pixels are checked. In the 4-bit
  // case 0x01 holds indices 0 and 1 (red, green, high nibble first) and 0x23 holds 2 and 3 (blue,
  // white).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the 32 BI_RGB case the first stored bytes FF 00 00 00 are B, G, R, X, so blue lands on
    // the bottom row (y = 1).
    Info info = MakeInfo(2, c.topDown ? -2 : 2, c.bits, c.compression);
    // The uint32 values lie little-endian, so 0xFF0000 is stored as bytes 00 00 FF 00: the
    // RGBQUAD's blue 0, green 0, red 0xFF, which is red.
    for (std::size_t i = 0; i < c.tail.size(); ++i) info.tail[i] = c.tail[i];
    // biClrUsed gives the table length of 4; with 0 the table would be taken at its full size of
    // 16 or 256 entries for these depths.
    if (c.bits <= 8) info.header.biClrUsed = static_cast<DWORD>(c.tail.size());
    Canvas canvas(2, 2);
    // Starting scan 0 and 2 scan lines, so a full success reports 2.
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 2, 2, 0, 0, 0, 2, c.data.data(), info.get(), DIB_RGB_COLORS), 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) EXPECT_EQ(canvas.At(x, y), expected[y][x]) << x << ", " << y;
    }
  }
}

TEST(Gdi32Dib, LongerHeadersCarryTheirOwnMasks) {
  // A 108-byte (V4) header with 5-6-5 masks inside it; after the header stand
  // masks of another layout (blue 0xF800), which must not be read.
  Info info = MakeInfo(2, -1, 16, BI_BITFIELDS);
  // With biSize 108 the header is V4: tail[0..2] sit at byte offsets 40 to 48, the V4 red, green
  // and blue masks, and tail[17..19] start at byte 108, right after that header.
  info.header.biSize = 108;
  info.tail[0] = 0xF800;
  info.tail[1] = 0x07E0;
  info.tail[2] = 0x001F;
  info.tail[17] = 0x001F;
  info.tail[18] = 0x07E0;
  info.tail[19] = 0xF800;
  // Under the in-header 5-6-5 masks 0xF800 is red and 0x07E0 green; read with the decoy masks
  // after the header, the first pixel would turn blue.
  const std::uint16_t pixels[2] = {0xF800, 0x07E0};
  Canvas canvas(2, 1);
  ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 2, 1, 0, 0, 0, 1, pixels, info.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(canvas.At(0, 0), 0xFF0000u);
  EXPECT_EQ(canvas.At(1, 0), 0x00FF00u);
}

TEST(Gdi32Dib, OneBitPaletteAndSixteenBitWidening) {
  // 1 bit: 0b10100000 -> entries 1, 0, 1 of (black, white).
  Info mono = MakeInfo(3, -1, 1);
  mono.tail[0] = 0x000000;
  mono.tail[1] = 0xFFFFFF;
  // Each row is padded to four bytes; only the top three bits of 0xA0 (1, 0, 1) are used for a
  // width of 3.
  const std::uint8_t monoBits[4] = {0xA0, 0, 0, 0};
  Canvas canvas(3, 1);
  ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 3, 1, 0, 0, 0, 1, monoBits, mono.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(canvas.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(1, 0), 0u);
  EXPECT_EQ(canvas.At(2, 0), 0xFFFFFFu);
  // 5 bits widen by replication: 31 -> 255, 16 -> 132, 1 -> 8.
  Info wide = MakeInfo(3, -1, 16);
  // A 5-bit value v widens to (v << 3) | (v >> 2): 16 gives 128 | 4 = 132 (0x84), 1 gives 8 | 0 =
  // 8, and 31 gives 248 | 7 = 255.
  const std::uint16_t words[4] = {static_cast<std::uint16_t>(31 << 10), static_cast<std::uint16_t>(16 << 5),
                                  1, 0};
  ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 3, 1, 0, 0, 0, 1, words, wide.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(canvas.At(0, 0), 0xFF0000u);
  EXPECT_EQ(canvas.At(1, 0), 0x008400u);
  EXPECT_EQ(canvas.At(2, 0), 0x000008u);
}

TEST(Gdi32Dib, StretchRepeatsPixelsAndMirrors) {
  Info info = MakeInfo(2, -1, 32);
  const std::uint32_t source[2] = {0x112233, 0x445566};
  Canvas canvas(4, 2);
  // A 2 x 1 source stretched onto 4 x 2, so each source pixel covers a 2 x 2 block.
  ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 2, 1, source, info.get(), DIB_RGB_COLORS, SRCCOPY), 1);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(canvas.At(0, y), 0x112233u);
    EXPECT_EQ(canvas.At(1, y), 0x112233u);
    EXPECT_EQ(canvas.At(2, y), 0x445566u);
    EXPECT_EQ(canvas.At(3, y), 0x445566u);
  }
  // A negative destination width mirrors: from x = 4 leftwards.
  ASSERT_EQ(StretchDIBits(canvas.dc, 4, 0, -4, 1, 0, 0, 2, 1, source, info.get(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(canvas.At(0, 0), 0x445566u);
  EXPECT_EQ(canvas.At(3, 0), 0x112233u);
  // A destination partly outside the section is clipped, the rest drawn.
  ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 3, 1, 2, 1, 0, 0, 0, 1, source, info.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(canvas.At(3, 1), 0x112233u);
}

TEST(Gdi32Dib, NarrowerTargetsKeepTheHighBits) {
  Info info = MakeInfo(1, -1, 32);
  const std::uint32_t source[1] = {0x84FF08};
  // 5-5-5: 0x84 >> 3 = 16, 0xFF >> 3 = 31, 0x08 >> 3 = 1.
  Info target = MakeInfo(1, -1, 16);
  void* bits = nullptr;
  // With no masks the 16-bit section is 5-5-5, the layout the expected word assumes.
  const HBITMAP bitmap = CreateDIBSection(nullptr, target.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  const HDC dc = Platform::Gdi::CreateMemoryDC();
  ASSERT_NE(SelectDrawingObject(dc, bitmap), nullptr);
  ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, 1, 1, 0, 0, 0, 1, source, info.get(), DIB_RGB_COLORS), 1);
  std::uint16_t word = 0;
  // memcpy reads the two bytes without reading the DIB memory through a mismatched pointer type.
  std::memcpy(&word, bits, 2);
  // 16 << 10 is 0x4000, 31 << 5 is 0x03E0, plus 1 gives 0x43E1.
  EXPECT_EQ(word, (16 << 10) | (31 << 5) | 1);
  // Still selected: deleting it is refused until the device context goes.
  EXPECT_EQ(Platform::Gdi::DeleteDrawingObject(bitmap), 0);
  Platform::Gdi::ReleaseDisplayDC(dc);
  EXPECT_EQ(Platform::Gdi::DeleteDrawingObject(bitmap), 1);
}

// Caller coordinates anywhere in int's range: each call draws what falls
// on the target or nothing, and reports what GDI reports. The source is
// 2 x 1 pixels (bottom-up, so ySrc counts from the bottom); its colour must
// never reach a target that the rectangle misses.
struct ExtremeCall {
  const char* name;
  bool stretch;   // StretchDIBits, else SetDIBitsToDevice
  // For SetDIBitsToDevice the destination size is cast to DWORD, and srcWidth and srcHeight go
  // unused, because that call always passes start scan 0 and one line.
  int xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight;
  int result;     // scan lines reported; 0 for a refused call
};

// The first five rows are SetDIBitsToDevice calls, the rest StretchDIBits. Rows expecting 1 ask
// for pixels inside the 2 x 1 source but aim far off the target; rows expecting 0 ask for source
// pixels outside the DIB, such as xSrc of INT_MAX, or give a destination width or height of
// INT_MIN.
const ExtremeCall kExtremeCalls[] = {
    {"far right and down", false, INT_MAX, INT_MAX, 2, 1, 0, 0, 0, 0, 1},
    {"far left and up", false, INT_MIN, INT_MIN, 2, 1, 0, 0, 0, 0, 1},
    {"source far left", false, INT_MAX, 0, 2, 1, INT_MIN, 0, 0, 0, 0},
    {"source far below", false, 0, INT_MAX, 2, 1, 0, INT_MIN, 0, 0, 0},
    {"source far above", false, 0, INT_MIN, 2, 1, 0, INT_MAX, 0, 0, 0},
    {"stretch far corner", true, INT_MAX, INT_MAX, 4, 2, 0, 0, 2, 1, 1},
    {"mirrored past the left end", true, INT_MIN + 2, 0, -4, 1, 0, 0, 2, 1, 1},
    {"width of int's minimum", true, INT_MIN, 0, INT_MIN, 1, 0, 0, 2, 1, 0},
    {"height of int's minimum", true, 0, INT_MAX, 2, INT_MIN, 0, 0, 2, 1, 0},
    {"mirrored source past the left end", true, 0, 0, 2, 1, INT_MIN + 1, 0, -2, 1, 0},
    {"source at int's maximum", true, 0, 0, 2, 1, INT_MAX, 0, 2, 1, 0},
    {"source row far below", true, 0, 0, 2, 1, 0, INT_MIN, 2, 1, 0},
    {"source row far above, mirrored", true, 0, 0, 2, 1, 0, INT_MAX, 2, -1, 0},
};

// Used on a window device context, where the frame observer checks the result afterwards; here
// only the return values are checked.
void RunExtremeCalls(HDC dc) {
  Info info = MakeInfo(2, 1, 32);
  // Both source pixels share one colour, so a stray write shows anywhere it lands.
  const std::uint32_t source[2] = {0x123456, 0x123456};
  for (const ExtremeCall& c : kExtremeCalls) {
    SCOPED_TRACE(c.name);
    const int result =
        c.stretch ? StretchDIBits(dc, c.xDest, c.yDest, c.destWidth, c.destHeight, c.xSrc, c.ySrc, c.srcWidth,
                                  c.srcHeight, source, info.get(), DIB_RGB_COLORS, SRCCOPY)
                  : SetDIBitsToDevice(dc, c.xDest, c.yDest, static_cast<DWORD>(c.destWidth),
                                      static_cast<DWORD>(c.destHeight), c.xSrc, c.ySrc, 0, 1, source, info.get(),
                                      DIB_RGB_COLORS);
    EXPECT_EQ(result, c.result);
  }
  // Rectangles over int's whole plane and at its corners, including zero-sized ones, still report
  // TRUE.
  EXPECT_EQ(Rectangle(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX), TRUE);
  EXPECT_EQ(Rectangle(dc, INT_MAX, INT_MAX, INT_MAX, INT_MAX), TRUE);
  EXPECT_EQ(Rectangle(dc, INT_MIN, INT_MIN, INT_MIN, INT_MIN), TRUE);
  const RECT all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  // The last draw is a black fill over the whole plane, which is what
  // CoordinatesAtIntsEndsOnAWindow expects to see presented.
  EXPECT_EQ(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
}

TEST(Gdi32Dib, CoordinatesAtIntsEndsDrawOnlyWhatLandsOnTheSection) {
  // The same calls as RunExtremeCalls, but on a section whose pixels are read after each call.
  Canvas canvas(4, 2);
  Info info = MakeInfo(2, 1, 32);
  const std::uint32_t source[2] = {0x123456, 0x123456};
  for (const ExtremeCall& c : kExtremeCalls) {
    SCOPED_TRACE(c.name);
    const int result =
        c.stretch ? StretchDIBits(canvas.dc, c.xDest, c.yDest, c.destWidth, c.destHeight, c.xSrc, c.ySrc, c.srcWidth,
                                  c.srcHeight, source, info.get(), DIB_RGB_COLORS, SRCCOPY)
                  : SetDIBitsToDevice(canvas.dc, c.xDest, c.yDest, static_cast<DWORD>(c.destWidth),
                                      static_cast<DWORD>(c.destHeight), c.xSrc, c.ySrc, 0, 1, source, info.get(),
                                      DIB_RGB_COLORS);
    EXPECT_EQ(result, c.result);
    for (int y = 0; y < 2; ++y) {
      // Each pixel must still read 0, black, as the section is expected to start; ASSERT stops at
      // the first stray pixel so one bad call does not flood the output.
      for (int x = 0; x < 4; ++x) ASSERT_EQ(canvas.At(x, y), 0u) << x << ", " << y;
    }
  }
  // A white fill over all of int's plane covers the section, and a
  // rectangle of int's whole plane fills it with its brush (its pen lies
  // outside); a rectangle at int's far corner touches nothing.
  const RECT all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_EQ(FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.At(x, y), 0xFFFFFFu);
  }
  // Selecting the stock black brush keeps the fill black after the white FillRect, so the check
  // below shows the rectangle's interior was painted.
  ASSERT_NE(SelectDrawingObject(canvas.dc, GetStockObject(BLACK_BRUSH)), nullptr);
  EXPECT_EQ(Rectangle(canvas.dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX), TRUE);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.At(x, y), 0u);
  }
  ASSERT_NE(SelectDrawingObject(canvas.dc, GetStockObject(WHITE_BRUSH)), nullptr);
  EXPECT_EQ(Rectangle(canvas.dc, INT_MAX, INT_MAX, INT_MAX, INT_MAX), TRUE);
  // A 3 x 3 rectangle at int's minimum corner lies far from the section and must leave it black.
  EXPECT_EQ(Rectangle(canvas.dc, INT_MIN, INT_MIN, INT_MIN + 3, INT_MIN + 3), TRUE);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.At(x, y), 0u);
  }
}

TEST(Gdi32Dib, HostileHeadersAreRefused) {
  const std::uint32_t pixel[1] = {0};
  Canvas canvas(2, 2);
  struct Case {
    const char* name;
    int width, height, bits;
    DWORD compression;
  };
  // Each header is refused both as a blit source and as a section to create: no pixels, a width of
  // 1 << 20, masks on a 24-bit DIB, a depth of 2, and compression value 1.
  const Case cases[] = {{"zero width", 0, 1, 32, BI_RGB},       {"zero height", 1, 0, 32, BI_RGB},
                        {"huge width", 1 << 20, 1, 32, BI_RGB}, {"bitfields on 24", 1, 1, 24, BI_BITFIELDS},
                        {"2 bits", 1, 1, 2, BI_RGB},           {"run-length", 1, 1, 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Info info = MakeInfo(c.width, c.height, c.bits, c.compression);
    // Masks are filled for the bitfields case so it fails because of the 24-bit depth, not because
    // the masks are empty.
    if (c.compression == BI_BITFIELDS) info.tail[0] = info.tail[1] = info.tail[2] = 0xFF;
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 1, 1, 0, 0, 0, 1, pixel, info.get(), DIB_RGB_COLORS), 0);
    // ppvBits is null here; the refusal is expected before any bits pointer would be written.
    EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  }
  // Non-contiguous masks, a source rectangle outside the DIB, another raster operation.
  Info gaps = MakeInfo(1, 1, 32, BI_BITFIELDS);
  // 0xF0F000 has a gap between its set bits, so it is not one run of bits and is refused.
  gaps.tail[0] = 0xF0F000;
  gaps.tail[1] = 0xFF00;
  gaps.tail[2] = 0xFF;
  EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 1, 1, 0, 0, 0, 1, pixel, gaps.get(), DIB_RGB_COLORS), 0);
  Info one = MakeInfo(1, 1, 32);
  // The source rectangle is 2 x 1 but the DIB is 1 x 1.
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 2, 0, 0, 2, 1, pixel, one.get(), DIB_RGB_COLORS, SRCCOPY), 0);
  // A raster operation other than SRCCOPY is refused here with 0.
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 2, 0, 0, 1, 1, pixel, one.get(), DIB_RGB_COLORS, 0x00EE0086), 0);
  // The address of a local Info is not a device context and is refused.
  EXPECT_EQ(SetDIBitsToDevice(reinterpret_cast<HDC>(&one), 0, 0, 1, 1, 0, 0, 0, 1, pixel, one.get(),
                              DIB_RGB_COLORS),
            0);
}

TEST(Gdi32Dib, BrushesFillAndRectangleFrames) {
  Canvas canvas(5, 4);
  const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  ASSERT_NE(red, nullptr);
  // right and bottom are exclusive: the fill covers x 1..2 and y 1..3, so (2, 3) is red and (3, 1)
  // untouched.
  const RECT area{1, 1, 3, 4};
  EXPECT_EQ(FillRect(canvas.dc, &area, red), 1);
  EXPECT_EQ(canvas.At(1, 1), 0xFF0000u);
  EXPECT_EQ(canvas.At(2, 3), 0xFF0000u);
  EXPECT_EQ(canvas.At(3, 1), 0u);
  EXPECT_EQ(canvas.At(1, 0), 0u);
  // Rectangle: the selected brush inside, one black pixel of pen around.
  const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  EXPECT_NE(SelectDrawingObject(canvas.dc, white), nullptr);
  // The black pen draws the edges at x 0 and 4 and y 0 and 3; the white brush fills x 1..3 and y
  // 1..2.
  EXPECT_EQ(Rectangle(canvas.dc, 0, 0, 5, 4), TRUE);
  EXPECT_EQ(canvas.At(0, 0), 0u);
  EXPECT_EQ(canvas.At(4, 3), 0u);
  EXPECT_EQ(canvas.At(2, 1), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(3, 2), 0xFFFFFFu);
  LOGBRUSH description{};
  // The returned count is the number of bytes written, sizeof(LOGBRUSH).
  EXPECT_EQ(Platform::Gdi::DescribeDrawingObject(red, sizeof(description), &description),
            static_cast<int>(sizeof(LOGBRUSH)));
  EXPECT_EQ(description.lbColor, RGB(255, 0, 0));
  EXPECT_EQ(Platform::Gdi::DeleteDrawingObject(red), 1);
  // Filling with the deleted handle is refused with 0.
  EXPECT_EQ(FillRect(canvas.dc, &area, red), 0);   // a deleted brush
  // The stock brushes stay.
  EXPECT_EQ(Platform::Gdi::DeleteDrawingObject(GetStockObject(BLACK_BRUSH)), 1);
  EXPECT_EQ(FillRect(canvas.dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(canvas.At(1, 1), 0u);
}

TEST(Gdi32Dib, DibSectionDescribesItself) {
  // Positive height: a bottom-up DIB of 3 x 2 at 24 bits.
  Info info = MakeInfo(3, 2, 24);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION section{};
  ASSERT_EQ(Platform::Gdi::DescribeDrawingObject(bitmap, sizeof(section), &section),
            static_cast<int>(sizeof(DIBSECTION)));
  EXPECT_EQ(section.dsBm.bmWidth, 3);
  EXPECT_EQ(section.dsBm.bmHeight, 2);
  EXPECT_EQ(section.dsBm.bmWidthBytes, 12);   // 9 bytes padded to 4
  EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
  EXPECT_EQ(section.dsBm.bmBits, bits);
  // The header copy keeps the height as given, positive for bottom-up.
  EXPECT_EQ(section.dsBmih.biHeight, 2);
  BITMAP small{};
  // A buffer the size of BITMAP gets just the BITMAP part, and the size written is returned.
  EXPECT_EQ(Platform::Gdi::DescribeDrawingObject(bitmap, sizeof(small), &small), static_cast<int>(sizeof(BITMAP)));
  // Four bytes is too small for either structure, so nothing is written and 0 is returned.
  EXPECT_EQ(Platform::Gdi::DescribeDrawingObject(bitmap, 4, &small), 0);
  EXPECT_EQ(Platform::Gdi::DeleteDrawingObject(bitmap), 1);
  // After deletion the handle is reported with -1.
  EXPECT_EQ(Platform::Gdi::DescribeDrawingObject(bitmap, sizeof(small), &small), -1);
}

// ---- windows ----

class Gdi32WindowTest : public User32Test {
 protected:
  // Each presented frame overwrites width_, height_ and pixels_ and counts one more in frames_, so
  // the checks always see the latest present.
  void SetUp() override {
    User32Test::SetUp();
    Platform::SetFrameObserver([this](const Platform::PresentedFrame& frame) {
      width_ = frame.width;
      height_ = frame.height;
      // Copies width * height values in row order without padding, the layout At assumes.
      pixels_.assign(frame.pixels, frame.pixels + frame.width * frame.height);
      ++frames_;
    });
  }
  void TearDown() override {
    // Cleared before the base TearDown, since the observer captures this fixture.
    Platform::SetFrameObserver(nullptr);
    User32Test::TearDown();
  }
  // Reads the last presented frame, with no bounds check.
  std::uint32_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  int frames_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

TEST_F(Gdi32WindowTest, ReleasingTheWindowDeviceContextPresents) {
  const HWND window = Create(WS_POPUP, 0, 0, 8, 6);
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  // Nothing drawn: nothing presented.
  ReleaseDC(window, dc);
  EXPECT_EQ(frames_, 0);

  dc = GetDC(window);
  const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  const RECT all{0, 0, 8, 6};
  EXPECT_EQ(FillRect(dc, &all, blue), 1);
  Info info = MakeInfo(2, -2, 32);
  const std::uint32_t source[4] = {0x010203, 0x040506, 0x070809, 0x0A0B0C};
  // A top-down 2 x 2 source placed at (3, 2), so it covers x 3..4 and y 2..3.
  EXPECT_EQ(SetDIBitsToDevice(dc, 3, 2, 2, 2, 0, 0, 0, 2, source, info.get(), DIB_RGB_COLORS), 2);
  ReleaseDC(window, dc);
  ASSERT_EQ(frames_, 1);
  ASSERT_EQ(width_, 8);
  ASSERT_EQ(height_, 6);
  EXPECT_EQ(At(0, 0), 0x0000FFu);
  EXPECT_EQ(At(3, 2), 0x010203u);
  EXPECT_EQ(At(4, 2), 0x040506u);
  EXPECT_EQ(At(3, 3), 0x070809u);
  EXPECT_EQ(At(4, 3), 0x0A0B0Cu);
  // (5, 3) lies just right of the blit and keeps the blue fill.
  EXPECT_EQ(At(5, 3), 0x0000FFu);
  Platform::Gdi::DeleteDrawingObject(blue);

  // A whole-window blit is the next frame; the contents stay for partial draws.
  dc = GetDC(window);
  Info half = MakeInfo(4, -3, 32);
  std::vector<std::uint32_t> grey(12, 0x808080);
  grey[0] = 0xFF0000;
  // The 4 x 3 source doubles to 8 x 6, so grey[0] (red) covers (0, 0) to (1, 1); 3 source lines
  // are reported.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 6, 0, 0, 4, 3, grey.data(), half.get(), DIB_RGB_COLORS, SRCCOPY), 3);
  ReleaseDC(window, dc);
  ASSERT_EQ(frames_, 2);
  EXPECT_EQ(At(0, 0), 0xFF0000u);
  EXPECT_EQ(At(1, 1), 0xFF0000u);
  EXPECT_EQ(At(2, 0), 0x808080u);
  EXPECT_EQ(At(7, 5), 0x808080u);
  dc = GetDC(window);
  const RECT corner{7, 5, 8, 6};
  EXPECT_EQ(FillRect(dc, &corner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  ReleaseDC(window, dc);
  // A one-pixel fill still presents the whole window, so the red and grey from the previous blit
  // remain in the frame.
  ASSERT_EQ(frames_, 3);
  EXPECT_EQ(At(0, 0), 0xFF0000u);
  EXPECT_EQ(At(6, 5), 0x808080u);
  EXPECT_EQ(At(7, 5), 0xFFFFFFu);
}

TEST_F(Gdi32WindowTest, CoordinatesAtIntsEndsOnAWindow) {
  const HWND window = Create(WS_POPUP, 0, 0, 8, 6);
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  // The calls run on the window's device context; the checks below read the presented frame.
  RunExtremeCalls(dc);
  ReleaseDC(window, dc);
  // The last draw, a fill of int's whole plane in black, is what shows.
  ASSERT_GE(frames_, 1);
  ASSERT_EQ(width_, 8);
  EXPECT_EQ(At(0, 0), 0u);
  EXPECT_EQ(At(7, 5), 0u);
}

TEST_F(Gdi32WindowTest, QueuedInputReachesTheNextPump) {
  const HWND window = Create(WS_POPUP, 0, 0, 8, 6);
  ASSERT_NE(window, nullptr);
  // The messages gathered here are discarded, so the next Collect sees only what follows the
  // queued event.
  Collect();
  SDL_Event event{};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = SDL_PRESSED;
  event.button.x = 3;
  event.button.y = 4;
  ASSERT_TRUE(Platform::QueueInputEvent(window, event));
  // Only keeps the left-button-down messages; exactly one must come from the single queued press.
  const std::vector<MSG> downs = Only(Collect(), WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, window);
  // The lParam carries the event's x and y unchanged.
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 3);
  EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 4);
}

// ---- the display list ----

TEST_F(Gdi32WindowTest, DisplayListDescribesSdlDisplays) {
  struct Found {
    int count = 0;
    HMONITOR first = nullptr;
    RECT rect{};
  } found;
  // The callback counts every monitor but records only the first one's handle and rectangle.
  ASSERT_TRUE(EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, RECT* rect, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        // The post-increment both counts this monitor and tests whether it is the first.
        if (f->count++ == 0) {
          f->first = monitor;
          f->rect = *rect;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found)));
  // One monitor per SDL display; the first is expected to measure 1024 x 768.
  ASSERT_EQ(found.count, SDL_GetNumVideoDisplays());
  EXPECT_EQ(found.rect.right - found.rect.left, 1024);
  EXPECT_EQ(found.rect.bottom - found.rect.top, 768);

  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(found.first, &info));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY1");
  MONITORINFO wrongSize{};
  // 12 bytes is not a size the call accepts, so it fails.
  wrongSize.cbSize = 12;
  EXPECT_FALSE(GetMonitorInfoW(found.first, &wrongSize));
  // A number that is no monitor handle is refused.
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(std::uintptr_t{999}), &info));

  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY1");
  EXPECT_NE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
  // Index count is one past the last display, so enumeration ends with FALSE.
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, static_cast<DWORD>(found.count), &device, 0));

  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  // The current mode comes from the display's name; index 0 with a null name below also succeeds.
  ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1024u);
  EXPECT_EQ(mode.dmPelsHeight, 768u);
  EXPECT_EQ(mode.dmBitsPerPel, 32u);   // SDL's XRGB "24 bits" counts as 4 bytes
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, 0, &mode));
  // No ninth display exists, and a name without a number names none.
  EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY9", 0, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY", 0, &mode));

  UINT dpiX = 0, dpiY = 0;
  // A return of 0 is S_OK; both axes report 96 DPI.
  EXPECT_EQ(GetDpiForMonitor(found.first, 0, &dpiX, &dpiY), 0);
  EXPECT_EQ(dpiX, 96u);
  EXPECT_EQ(dpiY, 96u);

  const HDC display = CreateDCW(u"\\\\.\\DISPLAY1", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(display, DESKTOPHORZRES), 1024);
  EXPECT_EQ(GetDeviceCaps(display, VERTRES), 768);
  // The display device context is released through the layer's own release call.
  Platform::Gdi::ReleaseDisplayDC(display);
  // A display that does not exist gives no device context.
  EXPECT_EQ(CreateDCW(u"\\\\.\\DISPLAY7", nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Gdi32WindowTest, DisplayModeChangeTakesOnlyOfferedModes) {
  const HWND window = Create(WS_POPUP | WS_VISIBLE, 30, 20, 64, 48);
  ASSERT_NE(window, nullptr);
  // The window is made foreground before the mode change.
  SetForegroundWindow(window);
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmBitsPerPel = 16;
  mode.dmPelsWidth = 1024;
  mode.dmPelsHeight = 768;
  // 16 bits at 1024 x 768 is not offered, so the change is refused with DISP_CHANGE_BADMODE.
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  mode.dmBitsPerPel = 32;
  // The offered 32-bit mode is taken, and the window turns fullscreen.
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  SDL_Window* sdl = Platform::User::SdlWindowOf(window);
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
  // A null mode returns to the desktop settings and takes the window out of fullscreen.
  EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
  // Back on the desktop the window stands where it stood.
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  SDL_GetWindowSize(sdl, &width, &height);
  // The position and size given at creation, 30, 20, 64 x 48, are restored.
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
}

}  // namespace
