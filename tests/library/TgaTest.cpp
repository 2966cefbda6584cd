// TGA files: the four row orders, colour maps with their first entry, run-
// length packets and where their data ends, the footer, the headers that are
// refused, and files promising more than they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "ImageDamageSupport.h"
#include "MdBaseImageLoad.h"
#include "MdMemory.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// Describes one TGA file field by field; the defaults make a top-left-origin-free 1 x 1 raw 24-bit
// true-colour image with no ID, no colour map and no footer, so each test sets only the fields it
// exercises.
struct TgaDesc {
  int idLength = 0;
  int type = 2;
  int firstEntry = 0;
  int mapLength = 0;
  int entrySize = 0;
  int originX = 0;
  int originY = 0;
  int width = 1;
  int height = 1;
  int depth = 24;
  int descriptor = 0;
  Bytes colourMap;  // as stored
  Bytes data;       // image data as stored
  int footer = 0;   // 0 none, 1 with extension offset 0, 2 with extension offset 1
};

// Writes the 18-byte header in file order (ID length, colour map type, image type, map start and
// length, entry size, origins, width, height, depth, descriptor), then the ID bytes, the colour
// map, the data and the optional 26-byte footer.
Bytes BuildTga(const TgaDesc& d) {
  Bytes out = {static_cast<std::uint8_t>(d.idLength), static_cast<std::uint8_t>(d.mapLength != 0 ? 1 : 0),
               static_cast<std::uint8_t>(d.type)};
  PutLE16(out, static_cast<std::uint32_t>(d.firstEntry));
  PutLE16(out, static_cast<std::uint32_t>(d.mapLength));
  out.push_back(static_cast<std::uint8_t>(d.entrySize));
  PutLE16(out, static_cast<std::uint32_t>(d.originX));
  PutLE16(out, static_cast<std::uint32_t>(d.originY));
  PutLE16(out, static_cast<std::uint32_t>(d.width));
  PutLE16(out, static_cast<std::uint32_t>(d.height));
  out.push_back(static_cast<std::uint8_t>(d.depth));
  out.push_back(static_cast<std::uint8_t>(d.descriptor));
  // ID bytes count up from 0xA0 so they are distinct from the small pixel values used by the
  // tests; a loader that fails to skip them shows different pixels.
  for (int i = 0; i < d.idLength; ++i) out.push_back(static_cast<std::uint8_t>(0xA0 + i));
  out.insert(out.end(), d.colourMap.begin(), d.colourMap.end());
  out.insert(out.end(), d.data.begin(), d.data.end());
  if (d.footer != 0) {
    // The extension offset comes first in the footer, followed by a zero developer offset and the
    // signature.
    PutLE32(out, d.footer == 1 ? 0 : 1);
    PutLE32(out, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + sizeof(signature));  // with its zero byte
  }
  return out;
}

// Copies pitch times height bytes from the decoded pixels, so it needs a decoded image with
// non-null pixels; header-only results must not be passed here.
Bytes AllPixels(const OwnedImage& image) {
  const auto* p = static_cast<const std::uint8_t*>(image.image.pixels);
  return Bytes(p, p + static_cast<std::size_t>(image.image.pitch) * image.image.height);
}

// A 3 x 2 24-bit image as stored: file row A then file row B.
const Bytes kRowA = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const Bytes kRowB = {11, 12, 13, 14, 15, 16, 17, 18, 19};
// Mirroring reverses the order of the three pixels but keeps each pixel's three bytes in place,
// e.g. pixel 7 8 9 moves from last to first.
const Bytes kRowAMirrored = {7, 8, 9, 4, 5, 6, 1, 2, 3};
const Bytes kRowBMirrored = {17, 18, 19, 14, 15, 16, 11, 12, 13};

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(TgaTest, RowsStartAtTheTopLeftWhateverTheOrderStored) {
  struct Case {
    int descriptor;
    Bytes expected;  // output rows 0 and 1
  };
  // Descriptor bit 0x20 marks rows stored top to bottom and bit 0x10 marks pixels stored right to
  // left; with neither bit set, file row A is the bottom row, so the output starts with B.
  const Case cases[] = {
      {0x00, Concat(kRowB, kRowA)},                  // bottom-up: the file's second row on top
      {0x20, Concat(kRowA, kRowB)},                  // top-down: file order
      {0x30, Concat(kRowAMirrored, kRowBMirrored)},  // top-down, right to left
      {0x10, Concat(kRowBMirrored, kRowAMirrored)},  // both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    TgaDesc desc;
    desc.width = 3;
    desc.height = 2;
    desc.descriptor = c.descriptor;
    desc.data = Concat(kRowA, kRowB);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeTgaImage, BuildTga(desc), image.get()), 0);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    // Three pixels of 3 bytes give 9 bytes per row, so the loader adds no row padding.
    EXPECT_EQ(image->pitch, 9);
    EXPECT_EQ(image->format.bytesPerPixel, 3);
    EXPECT_EQ(image->format.colorBits, 24);
    EXPECT_EQ(image->format.redMask, 0xFF0000u);
    EXPECT_EQ(image->format.blueMask, 0x0000FFu);
    EXPECT_EQ(image->mipCount, 0);
    EXPECT_EQ(AllPixels(image), c.expected);
  }
}

TEST(TgaTest, DepthsGiveTheirOwnFormats) {
  struct Case {
    int depth;
    int bytes;
    std::uint32_t red, green, blue, alpha, unused;
    int redWidth, greenShift, alphaWidth, alphaShift;
  };
  // At depth 16 the top bit is reported as an unused bit (mask 0x8000), not as alpha; only depth
  // 32 has an alpha channel, in the top byte.
  const Case cases[] = {
      {16, 2, 0x7C00, 0x03E0, 0x001F, 0, 0x8000, 5, 5, 0, 0},
      {24, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 8, 8, 0, 0},
      {32, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 8, 8, 8, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TgaDesc desc;
    desc.width = 2;
    desc.depth = c.depth;
    desc.descriptor = 0x20;
    // Two pixels with distinct bytes 0x40 upward; the last check expects them back byte for byte,
    // so the loader reorders no channels.
    for (int i = 0; i < 2 * c.bytes; ++i) desc.data.push_back(static_cast<std::uint8_t>(0x40 + i));
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeTgaImage, BuildTga(desc), image.get()), 0);
    const ColorFormat& f = image->format;
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.channelCount, 0);
    EXPECT_EQ(f.bytesPerPixel, c.bytes);
    EXPECT_EQ(f.colorBits, c.depth);
    EXPECT_EQ(f.redMask, c.red);
    EXPECT_EQ(f.greenMask, c.green);
    EXPECT_EQ(f.blueMask, c.blue);
    EXPECT_EQ(f.alphaMask, c.alpha);
    EXPECT_EQ(f.unusedMask, c.unused);
    EXPECT_EQ(f.unusedShift, 0);
    EXPECT_EQ(f.unusedWidth, 0);
    EXPECT_EQ(f.redWidth, c.redWidth);
    EXPECT_EQ(f.greenShift, c.greenShift);
    EXPECT_EQ(f.alphaWidth, c.alphaWidth);
    EXPECT_EQ(f.alphaShift, c.alphaShift);
    EXPECT_EQ(image->pitch, 2 * c.bytes);
    EXPECT_EQ(AllPixels(image), desc.data);  // the file's values as they are
  }
}

TEST(TgaTest, ColourMapFillsOnlyTheEntriesItStores) {
  // First entry 10, length 2, 32-bit entries; indices 10 and 11 have colours,
  // every other index is black and transparent.
  const Bytes ten = {0x10, 0x20, 0x30, 0x40};
  const Bytes eleven = {0x50, 0x60, 0x70, 0x80};
  const Bytes zero = {0, 0, 0, 0};
  const Bytes indices = {10, 11, 0, 12, 255, 10};
  const Bytes expected = Concat(Concat(Concat(ten, eleven), Concat(zero, zero)), Concat(zero, ten));
  struct Case {
    const char* name;
    int type;
    Bytes data;
  };
  // In the run-length case each packet header's high bit selects repeat or copy and the low seven
  // bits hold the count minus one, so 0x80 means one repeated value and 0x03 means four copied
  // values.
  const Case cases[] = {
      {"raw", 1, indices},
      // run-length: 10 repeated once, then 11, 0, 12, 255 raw, then 10 again
      {"run-length", 9, {0x80, 10, 0x03, 11, 0, 12, 255, 0x80, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaDesc desc;
    desc.type = c.type;
    desc.firstEntry = 10;
    desc.mapLength = 2;
    desc.entrySize = 32;
    desc.depth = 8;  // not consulted for colour-mapped files
    desc.width = 6;
    desc.descriptor = 0x20;
    desc.colourMap = Concat(ten, eleven);
    desc.data = c.data;
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeTgaImage, BuildTga(desc), image.get()), 0);
    // The output takes its pixel size from the 32-bit map entries, and each entry's four stored
    // bytes appear unchanged in the output.
    EXPECT_EQ(image->format.bytesPerPixel, 4);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(AllPixels(image), expected);
  }
}

TEST(TgaTest, RunLengthPacketsRepeatOrCopy) {
  const Bytes v1 = {1, 2, 3}, v2 = {4, 5, 6}, v3 = {7, 8, 9};
  const Bytes zero3 = {0, 0, 0};
  // Worked counts: 0x82 repeats v1 three times and 0x01 copies v2 and v3, filling the width of 5;
  // 0x83 asks for four pixels but only three fit, and the following packet is never read.
  struct Case {
    const char* name;
    int width, height, descriptor;
    Bytes data;
    Bytes expected;
  };
  // In the early-ending case 0x02 announces three copied values, but only 4 5 6 and a lone 7
  // follow: v2 is written, the incomplete pixel is not, and the call still returns success.
  const Case cases[] = {
      // 0x82: one value three times; 0x01: two values
      {"repeat then copy", 5, 1, 0x20, Concat(Concat({0x82}, v1), Concat(Concat({0x01}, v2), v3)),
       Concat(Concat(Concat(v1, v1), Concat(v1, v2)), v3)},
      // a repeat of 4 in an image of 3 stops at the image's end
      {"packet past the end", 3, 1, 0x20, Concat(Concat({0x83}, v1), Concat({0x80}, v2)), Concat(Concat(v1, v1), v1)},
      // the data ends inside the second packet: the rest stays zero
      {"data ends early", 4, 1, 0x20, Concat(Concat({0x80}, v1), Bytes{0x02, 4, 5, 6, 7}),
       Concat(Concat(v1, v2), Concat(zero3, zero3))},
      // packets run across rows; bottom-up rows are turned afterwards
      {"across rows, bottom-up", 2, 2, 0x00, Concat(Concat({0x82}, v1), Concat({0x00}, v2)),
       Concat(Concat(v1, v2), Concat(v1, v1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaDesc desc;
    desc.type = 10;
    desc.width = c.width;
    desc.height = c.height;
    desc.descriptor = c.descriptor;
    desc.data = c.data;
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeTgaImage, BuildTga(desc), image.get()), 0);
    EXPECT_EQ(AllPixels(image), c.expected);
  }
}

// The footer is 26 bytes: two 32-bit offsets and the 18-byte signature. With extension offset 0
// the loader treats those bytes as a footer and not as pixel data, so pixels 2 to 4 stay zero.
TEST(TgaTest, AFooterWithoutExtensionIsKeptOutOfTheRunLengthData) {
  // 4 x 1, one packet for the first pixel; what follows is the footer.
  // Read as packets, the footer with extension offset 1 (01 00 00 00, then the
  // developer offset 00 00 00 00) gives: 0x01 -> two raw values 00 00 00 and
  // 00 00 00; then 0x00 -> one raw value 'T' 'R' 'U'.
  const Bytes v = {9, 8, 7};
  struct Case {
    const char* name;
    int footer;
    Bytes expected;
  };
  const Case cases[] = {
      {"no footer", 0, Concat(v, Bytes(9, 0))},
      {"footer, extension offset 0", 1, Concat(v, Bytes(9, 0))},
      {"footer with an extension is data", 2, Concat(Concat(v, Bytes(6, 0)), Bytes{'T', 'R', 'U'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaDesc desc;
    desc.type = 10;
    desc.width = 4;
    desc.descriptor = 0x20;
    desc.data = Concat({0x80}, v);
    desc.footer = c.footer;
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeTgaImage, BuildTga(desc), image.get()), 0);
    EXPECT_EQ(AllPixels(image), c.expected);
  }
}

// The 5 ID bytes sit between the header and the pixel data; the output matches only if exactly
// that many are skipped.
TEST(TgaTest, TheIdFieldIsSkipped) {
  TgaDesc desc;
  desc.idLength = 5;
  desc.width = 3;
  desc.height = 2;
  desc.descriptor = 0x20;
  desc.data = Concat(kRowA, kRowB);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeTgaImage, BuildTga(desc), image.get()), 0);
  EXPECT_EQ(AllPixels(image), Concat(kRowA, kRowB));
}

TEST(TgaTest, HeaderOnlyGivesTheHeaderWithoutPixels) {
  TgaDesc desc;
  desc.width = 7;
  desc.height = 3;
  desc.depth = 16;
  OwnedImage image;
  // The file ends right after the header, yet the call succeeds: width, height, pitch (7 pixels x
  // 2 bytes = 14) and depth are filled in while pixels stays null.
  ASSERT_EQ(RunLoader(DecodeTgaImage, BuildTga(desc), image.get(), 1), 0);  // no data at all
  EXPECT_EQ(image->width, 7);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->pitch, 14);
  EXPECT_EQ(image->format.colorBits, 16);
  EXPECT_EQ(image->pixels, nullptr);
}

TEST(TgaTest, RefusesImplausibleHeadersAndShortFiles) {
  struct Case {
    const char* name;
    TgaDesc desc;
  };
  std::vector<Case> cases;
  TgaDesc good;
  good.width = 2;
  good.height = 2;
  // The base case is a well-formed 2 x 2 raw 24-bit file with exactly 2 x 2 x 3 = 12 data bytes;
  // each case below changes a single field so that one rule alone decides the refusal.
  good.data = Bytes(12, 5);
  auto with = [&](const char* name, auto change) {
    TgaDesc d = good;
    change(d);
    cases.push_back({name, d});
  };
  with("no image (type 0)", [](TgaDesc& d) { d.type = 0; });
  with("grey (type 3)", [](TgaDesc& d) { d.type = 3; });
  with("run-length grey (type 11)", [](TgaDesc& d) { d.type = 11; });
  with("type 4", [](TgaDesc& d) { d.type = 4; });
  with("type 8", [](TgaDesc& d) { d.type = 8; });
  with("type 12", [](TgaDesc& d) { d.type = 12; });
  with("x origin", [](TgaDesc& d) { d.originX = 1; });
  with("y origin", [](TgaDesc& d) { d.originY = 3; });
  // 32769 is refused, whereas the last case uses 32768, so it is the data that fails there and not
  // the size check.
  with("width above 32768", [](TgaDesc& d) { d.width = 32769; });
  with("height above 32768", [](TgaDesc& d) { d.height = 40000; });
  with("depth 8", [](TgaDesc& d) { d.depth = 8; });
  with("depth 15", [](TgaDesc& d) { d.depth = 15; });
  with("width 0", [](TgaDesc& d) { d.width = 0; });
  with("colour map past entry 255", [](TgaDesc& d) {
    d.type = 1;
    d.entrySize = 24;
    d.firstEntry = 250;
    d.mapLength = 7;  // 250 + 7 = 257
    d.colourMap = Bytes(21, 1);
    d.data = Bytes(4, 250);
  });
  // One byte short of the 12 needed for four 3-byte pixels.
  with("raw data cut short", [](TgaDesc& d) { d.data.resize(11); });
  with("indices cut short", [](TgaDesc& d) {
    d.type = 1;
    d.entrySize = 24;
    d.mapLength = 2;
    d.colourMap = Bytes(6, 1);
    d.data = Bytes(3, 0);
  });
  // 200 entries of 4 bytes need 800 map bytes, but only 40 are present.
  with("colour map cut short", [](TgaDesc& d) {
    d.type = 1;
    d.entrySize = 32;
    d.mapLength = 200;
    d.colourMap = Bytes(40, 1);
    d.data.clear();
  });
  // 32768 x 32768 run-length pixels cannot come from a dozen bytes.
  with("run-length data far too short", [](TgaDesc& d) {
    d.type = 10;
    d.width = 32768;
    d.height = 32768;
    d.depth = 32;
    // Each 0xFF packet repeats one 4-byte value 128 times, so these ten bytes describe 256 of the
    // 1,073,741,824 pixels.
    d.data = {0xFF, 1, 2, 3, 4, 0xFF, 1, 2, 3, 4};
  });
  // The block count is compared after every refused load, so any allocation a failing decode makes
  // must be released before it returns.
  const int blocks = GetMemoryBlockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeTgaImage, BuildTga(c.desc), image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  OwnedImage image;
  // 17 bytes is one byte less than the fixed 18-byte header; this check comes after the block
  // count comparison.
  EXPECT_EQ(RunLoader(DecodeTgaImage, Bytes(17, 0), image.get()), -1);  // shorter than a header
}

TEST(TgaTest, ThePipelineReadsATgaFile) {
  TgaDesc desc;
  desc.width = 3;
  desc.height = 2;
  desc.data = Concat(kRowA, kRowB);
  OwnedImage image;
  ASSERT_EQ(RunAllLoaders(BuildTga(desc), image.get()), 0);
  // The descriptor is left at 0, so the rows come out bottom-up reversed, exactly as
  // DecodeTgaImage produces them when called directly.
  EXPECT_EQ(AllPixels(image), Concat(kRowB, kRowA));
}

// Each of the four files is well formed and combines several features: an ID field; run-length
// packets with a footer and both flip bits; a run-length colour-mapped image; and a raw
// colour-mapped image.
TEST(TgaTest, CutAndFlippedFilesFailCleanly) {
  std::vector<Bytes> files;
  TgaDesc raw;
  raw.idLength = 3;
  raw.width = 3;
  raw.height = 2;
  raw.data = Concat(kRowA, kRowB);
  files.push_back(BuildTga(raw));
  TgaDesc runs;
  runs.type = 10;
  runs.width = 4;
  runs.height = 3;
  runs.depth = 32;
  runs.descriptor = 0x10;
  // Packets 0x83, 0x01 and 0x85 give 4 + 2 + 6 = 12 pixels, which fills 4 x 3 exactly.
  runs.data = {0x83, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12, 0x85, 13, 14, 15, 16};
  runs.footer = 1;
  files.push_back(BuildTga(runs));
  TgaDesc mapped;
  mapped.type = 9;
  mapped.firstEntry = 3;
  mapped.mapLength = 3;
  mapped.entrySize = 16;
  mapped.width = 5;
  mapped.height = 2;
  mapped.colourMap = {1, 2, 3, 4, 5, 6};
  // Packets give 5 + 3 + 2 = 10 pixels for 5 x 2; indices 0 and 200 lie outside the stored entries
  // 3 to 5.
  mapped.data = {0x84, 3, 0x02, 4, 5, 0, 0x81, 200};
  files.push_back(BuildTga(mapped));
  mapped.type = 1;
  // Ten raw indices, one per pixel, reusing the header and colour map from the run-length file
  // that was just built.
  mapped.data = {3, 4, 5, 3, 4, 5, 0, 255, 3, 3};
  files.push_back(BuildTga(mapped));
  ExpectDamagedCopiesFailCleanly(files, DecodeTgaImage);
}

}  // namespace
