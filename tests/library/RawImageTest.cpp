// The library's own raw files: "BGRA" of 8- and 16-bit channels, and "DBIM"
// in its block, palette, mask and channel forms, with mip levels, and the
// headers whose fields disagree with each other or with the data.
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

// Lays out a "BGRA" raw file: the four magic bytes, then the depth code, width and height as
// little-endian 32-bit values (16 header bytes), then the pixels unpadded. The tests use depth
// code 0x08080808 for 8-bit channels and 0x10101010 for 16-bit channels.
Bytes BuildBgra(std::uint32_t depth, std::uint32_t width, std::uint32_t height, const Bytes& pixels) {
  Bytes out = {'B', 'G', 'R', 'A'};
  PutLE32(out, depth);
  PutLE32(out, width);
  PutLE32(out, height);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Copies the first `size` bytes of the loaded pixels for comparison, so the image must hold pixels
// at least that long.
Bytes PixelBytes(const OwnedImage& image, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(image.image.pixels);
  return Bytes(p, p + size);
}

// Each 16-bit channel is stored little-endian, and only its high byte survives. So 0x1234 becomes
// 0x12, and the 8 input bytes become the 4 bytes 12 56 9A DE of one 4-byte pixel.
TEST(RawImageTest, BgraKeepsTheHighByteOfSixteenBitChannels) {
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeRawBgraImage, BuildBgra(0x10101010, 1, 1, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}),
                      image.get()),
            0);
  EXPECT_EQ(PixelBytes(image, 4), (Bytes{0x12, 0x56, 0x9A, 0xDE}));
  EXPECT_EQ(image->pitch, 4);
  EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(image->format.redMask, 0x00FF0000u);
  EXPECT_EQ(image->format.bytesPerPixel, 4);
}

// 3 pixels of 4 bytes give a pitch of exactly 12, and the 24 loaded bytes match the file's bytes
// one for one.
TEST(RawImageTest, BgraEightBitRowsHaveNoPadding) {
  Bytes pixels(24);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeRawBgraImage, BuildBgra(0x08080808, 3, 2, pixels), image.get()), 0);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pitch, 12);
  EXPECT_EQ(PixelBytes(image, 24), pixels);

  OwnedImage header;
  // The trailing 1 asks for the header only: pitch and sizes are still filled in, no pixel data is
  // needed, and pixels stay null.
  ASSERT_EQ(RunLoader(DecodeRawBgraImage, BuildBgra(0x08080808, 3, 2, {}), header.get(), 1), 0);
  EXPECT_EQ(header->pitch, 12);
  EXPECT_EQ(header->pixels, nullptr);
}

// Each file breaks one rule and must fail with -1, leave pixels null, and allocate nothing that
// outlives the call.
TEST(RawImageTest, BgraRefusesOtherDepthsAndShortData) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"depth code", BuildBgra(0x08080810, 1, 1, Bytes(4, 1))},
      {"magic", [] {
         Bytes b = BuildBgra(0x08080808, 1, 1, Bytes(4, 1));
         b[3] = 'B';
         return b;
       }()},
      {"8-bit data short", BuildBgra(0x08080808, 2, 2, Bytes(15, 1))},
      {"16-bit data short", BuildBgra(0x10101010, 2, 2, Bytes(31, 1))},
      {"width 0", BuildBgra(0x08080808, 0, 2, {})},
      {"huge sides", BuildBgra(0x08080808, 0xFFFFFFFF, 0xFFFFFFFF, Bytes(64, 1))},
      {"over 2 GiB", BuildBgra(0x08080808, 0x8000, 0x8000, Bytes(64, 1))},
      {"header cut", Bytes{'B', 'G', 'R', 'A', 8, 8, 8, 8, 1, 0}},
  };
  // Comparing the live block count before and after the loop shows that every refused file frees
  // whatever the loader allocated.
  const int blocks = GetMemoryBlockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeRawBgraImage, c.file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

// ---- "DBIM" ----

struct DbimDesc {
  // The defaults describe a valid 1 x 1 image of one 4-byte ARGB8 pixel in the mask form. Tests
  // change only the fields their case needs.
  std::int32_t width = 1, height = 1, pitch = 4, mipCount = 0, cubeFaceCount = 0;
  std::int64_t dataOffset = -1;  // -1: right after the header
  std::int64_t dataSize = -1;    // -1: the data's size
  // Kind 0 is the mask or channel form; the tests use kinds 1, 3 and 5 as block forms with 0 bytes
  // per pixel. A nonzero channel count and channel bits select the channel form.
  std::uint8_t kind = 0, channelCount = 0, channelBits = 0, floatFlag = 0, bytesPerPixel = 4;
  // The mask form's fields, written when kind is 0 and channel count or bits is 0.
  std::uint8_t colourBits = 32, unusedShift = 0, unusedWidth = 0;
  // Per-channel widths and shifts in red, green, blue, alpha order. The five masks are red, green,
  // blue, alpha and then the unused bits, as the unusedMask checks below read back.
  std::uint8_t widths[4] = {8, 8, 8, 8};
  std::uint8_t shifts[4] = {16, 8, 0, 24};
  std::uint32_t masks[5] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0};
  std::int32_t maxPaletteIndex = 0;
  Bytes palette;  // 4 x 2^colourBits bytes, written when colour bits <= 8
  Bytes data;
};

// Field offsets follow from this layout: the data offset sits at byte 24, the format bytes at
// 36..40, the mask fields at 41..71, the palette's max index at 72 and the palette itself at 76.
Bytes BuildDbim(const DbimDesc& d) {
  Bytes out = {'D', 'B', 'I', 'M'};
  for (std::int32_t v : {d.width, d.height, d.pitch, d.mipCount, d.cubeFaceCount}) {
    PutLE32(out, static_cast<std::uint32_t>(v));
  }
  // The data offset is only known once the optional fields are written, so a zero is written here
  // and patched at the end.
  const std::size_t offsetAt = out.size();
  PutLE32(out, 0);
  // A negative dataSize writes the real data length; any other value lets a case declare more or
  // less data than the file holds.
  PutLE32(out, static_cast<std::uint32_t>(d.dataSize >= 0 ? d.dataSize : static_cast<std::int64_t>(d.data.size())));
  PutLE32(out, 0xDEADBEEF);  // read and ignored
  out.insert(out.end(), {d.kind, d.channelCount, d.channelBits, d.floatFlag, d.bytesPerPixel});
  // Block kinds and the channel form carry only the five format bytes, so their data starts at 41.
  if (d.kind == 0 && (d.channelCount == 0 || d.channelBits == 0)) {
    out.insert(out.end(), {d.colourBits, d.unusedShift, d.unusedWidth});
    out.insert(out.end(), d.widths, d.widths + 4);
    out.insert(out.end(), d.shifts, d.shifts + 4);
    for (std::uint32_t m : d.masks) PutLE32(out, m);
    // The builder writes whatever palette bytes it is given; tests keep them at 4 x 2^colourBits
    // to match.
    if (d.colourBits <= 8) {
      PutLE32(out, static_cast<std::uint32_t>(d.maxPaletteIndex));
      out.insert(out.end(), d.palette.begin(), d.palette.end());
    }
  }
  const std::size_t offset = d.dataOffset >= 0 ? static_cast<std::size_t>(d.dataOffset) : out.size();
  const std::uint32_t offset32 = static_cast<std::uint32_t>(offset);
  std::memcpy(out.data() + offsetAt, &offset32, 4);  // little-endian hosts only, as the library
  // An offset beyond the written header is reached by padding with 0xEE bytes, so the gap is
  // recognisable and never zero.
  if (out.size() < offset) out.resize(offset, 0xEE);
  out.insert(out.end(), d.data.begin(), d.data.end());
  return out;
}

// Byte i is seed + 5i modulo 256; for example, seed 7 gives 7, 12, 17, 22, 27, and so on.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 5);
  return out;
}

// One 8-byte block holds all 4 x 4 pixels of kind 1. Pitch and bytes per pixel are 0, and the
// loaded format must equal an all-zero format except for its kind.
TEST(RawImageTest, DbimBlockImagesCarryNoMaskFields) {
  DbimDesc desc;
  desc.width = 4;
  desc.height = 4;
  desc.pitch = 0;
  desc.kind = 1;
  desc.bytesPerPixel = 0;
  desc.data = Pattern(8, 0x61);
  const Bytes file = BuildDbim(desc);
  ASSERT_EQ(file.size(), 41u + 8u);  // 36 header bytes and the five format bytes, then the data
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeDbimImage, file, image.get()), 0);
  ColorFormat expected = {};
  expected.kind = 1;
  EXPECT_EQ(std::memcmp(&image->format, &expected, sizeof(expected)), 0);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(PixelBytes(image, 8), desc.data);
}

// 256 palette entries of 4 bytes each are stored at 76..1099. Width 3 with pitch 4 leaves one
// padding byte per row, so the data is 2 rows of 4 bytes.
TEST(RawImageTest, DbimPaletteImagesCarryTheirPaletteFromOffset76) {
  DbimDesc desc;
  desc.width = 3;
  desc.height = 2;
  desc.pitch = 4;
  desc.bytesPerPixel = 1;
  desc.colourBits = 8;
  desc.unusedShift = 24;
  desc.unusedWidth = 8;
  const std::uint8_t widths[4] = {8, 8, 8, 0}, shifts[4] = {16, 8, 0, 0};
  std::memcpy(desc.widths, widths, 4);
  std::memcpy(desc.shifts, shifts, 4);
  const std::uint32_t masks[5] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000};
  std::memcpy(desc.masks, masks, sizeof(masks));
  desc.maxPaletteIndex = 255;
  desc.palette = Pattern(1024, 7);
  desc.data = {0, 1, 2, 0, 255, 254, 253, 0};
  const Bytes file = BuildDbim(desc);
  ASSERT_EQ(file.size(), 76u + 1024u + 8u);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeDbimImage, file, image.get()), 0);
  const ColorFormat& f = image->format;
  EXPECT_EQ(f.bytesPerPixel, 1);
  EXPECT_EQ(f.colorBits, 8);
  EXPECT_EQ(f.unusedMask, 0xFF000000u);
  EXPECT_EQ(f.unusedShift, 24);
  EXPECT_EQ(f.redShift, 16);
  EXPECT_EQ(f.maxPaletteIndex, 255);
  EXPECT_EQ(std::memcmp(f.palette, Bytes(file.begin() + 76, file.begin() + 76 + 1024).data(), 1024), 0);
  // Entry 1 starts at palette byte 4, and blue is its first byte, so it holds Pattern's fifth
  // value: 7 + 4*5 = 27.
  EXPECT_EQ(f.palette[1].blue, static_cast<std::uint8_t>(7 + 4 * 5));
  EXPECT_EQ(image->pitch, 4);
  EXPECT_EQ(PixelBytes(image, 8), desc.data);
}

// Sixteen colour bits are more than 8, so no max index or palette is written and the data follows
// the mask fields at 72.
TEST(RawImageTest, DbimSixteenBitImagesCarryNoPalette) {
  DbimDesc desc;
  desc.width = 2;
  desc.height = 1;
  desc.pitch = 4;
  desc.bytesPerPixel = 2;
  desc.colourBits = 16;
  desc.unusedShift = 15;
  desc.unusedWidth = 1;
  const std::uint8_t widths[4] = {5, 5, 5, 0}, shifts[4] = {10, 5, 0, 0};
  std::memcpy(desc.widths, widths, 4);
  std::memcpy(desc.shifts, shifts, 4);
  const std::uint32_t masks[5] = {0x7C00, 0x03E0, 0x001F, 0, 0x8000};
  std::memcpy(desc.masks, masks, sizeof(masks));
  desc.data = {0x11, 0x22, 0x33, 0x44};
  const Bytes file = BuildDbim(desc);
  ASSERT_EQ(file.size(), 72u + 4u);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeDbimImage, file, image.get()), 0);
  EXPECT_EQ(image->format.redMask, 0x7C00u);
  EXPECT_EQ(image->format.unusedMask, 0x8000u);
  EXPECT_EQ(image->format.maxPaletteIndex, 0);
  EXPECT_EQ(PixelBytes(image, 4), desc.data);
}

// A mip count of 3 counts the base level, giving 64 + 16 + 4 = 84 bytes. Each smaller level is
// packed at its own row length (8 bytes for 2 x 2), not at the base pitch of 16.
TEST(RawImageTest, DbimDataMustHoldEveryLevelAndFace) {
  // 4 x 4 ARGB8, pitch 16: 64 bytes, then levels of 2 x 2 and 1 x 1: 16 and 4.
  struct Case {
    const char* name;
    std::int32_t mipCount, faces;
    std::size_t bytes;
    int result;
  };
  const Case cases[] = {
      {"one level", 0, 0, 64, 0},
      {"one level short", 0, 0, 63, -1},
      {"three levels", 3, 0, 84, 0},
      {"three levels short", 3, 0, 83, -1},
      {"six faces", 0, 6, 6 * 64, 0},
      {"six faces short", 0, 6, 6 * 64 - 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbimDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.pitch = 16;
    desc.mipCount = c.mipCount;
    desc.cubeFaceCount = c.faces;
    desc.data = Pattern(c.bytes, 3);
    OwnedImage image;
    // Each short case is one byte under the needed total and must be refused outright rather than
    // loaded in part.
    ASSERT_EQ(RunLoader(DecodeDbimImage, BuildDbim(desc), image.get()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(image->mipCount, c.mipCount);
      EXPECT_EQ(image->cubeFaceCount, c.faces);
      EXPECT_EQ(PixelBytes(image, c.bytes), desc.data);
    } else {
      EXPECT_EQ(image->pixels, nullptr);
    }
  }
}

// Two 32-bit float channels make 8 bytes per pixel, and 2 pixels make the pitch of 16. Only the
// five format bytes are written.
TEST(RawImageTest, DbimChannelFormsAndHeaderOnly) {
  DbimDesc desc;
  desc.width = 2;
  desc.height = 1;
  desc.pitch = 16;
  desc.channelCount = 2;
  desc.channelBits = 32;
  desc.floatFlag = 1;
  desc.bytesPerPixel = 8;
  desc.data = Pattern(16, 1);
  const Bytes file = BuildDbim(desc);
  ASSERT_EQ(file.size(), 41u + 16u);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeDbimImage, file, image.get()), 0);
  EXPECT_EQ(image->format.channelCount, 2);
  EXPECT_EQ(image->format.floatFlag, 1);
  EXPECT_EQ(image->format.bytesPerPixel, 8);
  EXPECT_EQ(PixelBytes(image, 16), desc.data);

  OwnedImage header;
  // With header-only loading, the channel-form fields and the pitch are still read, but no pixels
  // are loaded.
  ASSERT_EQ(RunLoader(DecodeDbimImage, file, header.get(), 1), 0);
  EXPECT_EQ(header->pitch, 16);
  EXPECT_EQ(header->format.channelBits, 32);
  EXPECT_EQ(header->pixels, nullptr);
}

TEST(RawImageTest, DbimHeadersThatDisagreeAreRefused) {
  // The 2 x 2 image with pitch 8 needs exactly 16 bytes; every case below changes one thing in it.
  DbimDesc good;
  good.width = 2;
  good.height = 2;
  good.pitch = 8;
  good.data = Pattern(16, 9);
  std::vector<std::pair<const char*, Bytes>> cases;
  // Each case starts from a copy of `good`, so a case's change never leaks into the next. Because
  // dataSize stays -1, resizing the data also keeps the size field consistent with it.
  auto with = [&](const char* name, auto change) {
    DbimDesc d = good;
    change(d);
    cases.emplace_back(name, BuildDbim(d));
  };
  {
    // The data offset at the file's end, with the data given as nothing.
    DbimDesc d = good;
    // With no data, the offset points at the file's end while the size field still claims 16
    // bytes.
    d.data.clear();
    d.dataSize = 16;
    cases.emplace_back("data offset at the end", BuildDbim(d));
  }
  with("data past the end", [](DbimDesc& d) { d.dataSize = 17; });
  with("data smaller than the image", [](DbimDesc& d) {
    // The size field says 15, which the file does hold, but the image needs 16 bytes.
    d.data.resize(15);
  });
  with("pitch shorter than a row", [](DbimDesc& d) {
    d.pitch = 7;
    d.data.resize(14);
  });
  // Eight colour bits mean palette indices, which this format only accepts with 1-byte pixels.
  with("palette with 2-byte pixels", [](DbimDesc& d) {
    d.bytesPerPixel = 2;
    d.colourBits = 8;
    d.palette = Bytes(1024, 0);
  });
  with("1-byte pixels of 16 colour bits", [](DbimDesc& d) {
    d.bytesPerPixel = 1;
    d.colourBits = 16;
    d.pitch = 4;
  });
  // The red mask 0x00FF0000 is 8 bits wide and shifted by 16, so a width of 9 or a blue shift of
  // 40 contradicts the masks.
  with("widths not those of the masks", [](DbimDesc& d) { d.widths[0] = 9; });
  with("shifts not those of the masks", [](DbimDesc& d) { d.shifts[2] = 40; });
  with("5 bytes a pixel", [](DbimDesc& d) {
    d.bytesPerPixel = 5;
    d.colourBits = 40;
  });
  // Four 32-bit channels need 16 bytes per pixel, not the 4 declared here.
  with("channel form of the wrong size", [](DbimDesc& d) {
    d.channelCount = 4;
    d.channelBits = 32;
    d.floatFlag = 1;
    d.bytesPerPixel = 4;
  });
  with("five channels", [](DbimDesc& d) {
    d.channelCount = 5;
    d.channelBits = 8;
    d.bytesPerPixel = 5;
  });
  with("unknown kind", [](DbimDesc& d) { d.kind = 9; });
  with("three faces", [](DbimDesc& d) { d.cubeFaceCount = 3; });
  with("negative width", [](DbimDesc& d) { d.width = -2; });
  with("endless levels", [](DbimDesc& d) { d.mipCount = 0x7FFFFFFF; });
  with("block data short", [](DbimDesc& d) {
    d.kind = 5;  // 2 x 2 pixels are one 16-byte block
    d.bytesPerPixel = 0;
    d.data.resize(15);
  });
  const Bytes whole = BuildDbim(good);
  // Fifty bytes end inside the shift bytes (48..51), so the header is cut partway through the mask
  // fields.
  cases.emplace_back("cut in the mask fields", Bytes(whole.begin(), whole.begin() + 50));
  const int blocks = GetMemoryBlockCount();
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeDbimImage, file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  OwnedImage image;
  // The uncut file still loads, so each refusal above comes from that case's change alone.
  EXPECT_EQ(RunLoader(DecodeDbimImage, whole, image.get()), 0);
}

TEST(RawImageTest, CutAndFlippedFilesFailCleanly) {
  std::vector<Bytes> files;
  files.push_back(BuildBgra(0x08080808, 3, 2, Pattern(24, 1)));
  files.push_back(BuildBgra(0x10101010, 2, 2, Pattern(32, 2)));
  DbimDesc levels;
  levels.width = 4;
  levels.height = 2;
  levels.pitch = 16;
  levels.mipCount = 2;
  // A 4 x 2 base level at pitch 16 takes 32 bytes, and the 2 x 1 second level takes 8.
  levels.data = Pattern(32 + 8, 3);
  files.push_back(BuildDbim(levels));
  DbimDesc blocks;
  blocks.width = 4;
  blocks.height = 4;
  blocks.pitch = 0;
  blocks.kind = 3;
  blocks.bytesPerPixel = 0;
  blocks.data = Pattern(16, 4);
  files.push_back(BuildDbim(blocks));
  DbimDesc palette;
  palette.width = 2;
  palette.height = 2;
  palette.pitch = 4;
  palette.bytesPerPixel = 1;
  // Four colour bits give 16 palette entries of 4 bytes each, which is the 64 palette bytes, and
  // allow indices up to 15.
  palette.colourBits = 4;  // 16 entries
  palette.unusedShift = 24;
  palette.unusedWidth = 8;
  const std::uint8_t widths[4] = {8, 8, 8, 0}, shifts[4] = {16, 8, 0, 0};
  std::memcpy(palette.widths, widths, 4);
  std::memcpy(palette.shifts, shifts, 4);
  const std::uint32_t masks[5] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000};
  std::memcpy(palette.masks, masks, sizeof(masks));
  palette.maxPaletteIndex = 15;
  palette.palette = Pattern(64, 5);
  palette.data = {1, 2, 0, 0, 3, 15, 0, 0};
  files.push_back(BuildDbim(palette));
  // Each decoder gets only the files of its own format.
  ExpectDamagedCopiesFailCleanly({files[0], files[1]}, DecodeRawBgraImage);
  ExpectDamagedCopiesFailCleanly({files[2], files[3], files[4]}, DecodeDbimImage);
}

TEST(RawImageTest, RawFilesAreNotTakenForTgaFiles) {
  const Bytes bgra = BuildBgra(0x08080808, 1, 1, {1, 2, 3, 4});
  DbimDesc desc;
  desc.data = {5, 6, 7, 8};
  const Bytes dbim = BuildDbim(desc);
  // These bytes are 'R' and 'I' from the two magics, which the test assumes stay fixed.
  ASSERT_EQ(bgra[2], 0x52);
  ASSERT_EQ(dbim[2], 0x49);
  for (const Bytes* file : {&bgra, &dbim}) {
    OwnedImage tga;
    EXPECT_EQ(RunLoader(DecodeTgaImage, *file, tga.get()), -1);
    OwnedImage image;
    // Trying every loader must still reach a raw decoder; the 0xFF000000 alpha mask comes from the
    // BGRA output format and from DbimDesc's default masks.
    ASSERT_EQ(RunAllLoaders(*file, image.get()), 0);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
  }
}

}  // namespace
