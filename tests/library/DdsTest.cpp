// DDS files: block data with its mip levels and faces, the numbered and the
// mask formats, levels that stop early, the extension header, refused and
// short files; the writer's header for every format it names, its errors,
// and saved files read back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "ImageDamageSupport.h"
#include "MdBaseImageLoad.h"
#include "MdMemory.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// Packs four characters little-endian with the first character in the low byte, so PutLE32 writes
// them back to the file in reading order: "DXT1" lands as the bytes D, X, T, 1.
std::uint32_t Four(const char* s) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24);
}

// DDS header fields whose defaults describe a 1 x 1 uncompressed ARGB8 texture. Flags 0x1007 are
// caps, height, width and pixel format, pixelFlags 0x40 selects the RGB masks, and caps 0x1000
// marks a texture. Each test copies it and changes only what its case needs.
struct DdsDesc {
  std::uint32_t headerSize = 124;
  std::uint32_t flags = 0x1007;
  std::uint32_t height = 1;
  std::uint32_t width = 1;
  std::uint32_t pitch = 0;
  std::uint32_t mipCount = 0;
  std::uint32_t pixelFlags = 0x40;
  std::uint32_t fourCC = 0;
  std::uint32_t bitCount = 32;
  std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  std::uint32_t caps = 0x1000;
  std::uint32_t caps2 = 0;
  // Bytes placed right after the 124-byte header; only the "DX10" form fills them.
  Bytes extension;
  Bytes data;
  // Four bytes are always copied from here, so a replacement needs at least four characters.
  const char* magic = "DDS ";
};

// The result always has 128 bytes before the extension and data: 4 of magic, seven header words,
// 44 reserved, the 32-byte pixel format, two caps words and 12 zero bytes.
Bytes BuildDds(const DdsDesc& d) {
  Bytes out(d.magic, d.magic + 4);
  PutLE32(out, d.headerSize);
  PutLE32(out, d.flags);
  PutLE32(out, d.height);
  PutLE32(out, d.width);
  PutLE32(out, d.pitch);
  // Depth field, left zero.
  PutLE32(out, 0);
  PutLE32(out, d.mipCount);
  // Reserved words, after which the pixel format block starts at byte 76, where the writer tests
  // read it.
  out.resize(out.size() + 44, 0);
  // The pixel format block's own size, fixed at 32.
  PutLE32(out, 32);
  PutLE32(out, d.pixelFlags);
  PutLE32(out, d.fourCC);
  PutLE32(out, d.bitCount);
  for (std::uint32_t m : d.masks) PutLE32(out, m);
  PutLE32(out, d.caps);
  PutLE32(out, d.caps2);
  // Three more zero words bring the header to 128 bytes, the offset where the tests expect the
  // extension or pixel data.
  out.resize(out.size() + 12, 0);
  out.insert(out.end(), d.extension.begin(), d.extension.end());
  out.insert(out.end(), d.data.begin(), d.data.end());
  return out;
}

// Consecutive bytes differ by 7, wrapping modulo 256 (seed 3 gives 3, 10, 17, ...), so data read
// from the wrong offset or in the wrong order does not compare equal.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// Copies size bytes from the start of the decoded pixels; the caller must keep size within what
// the image holds.
Bytes PixelBytes(const OwnedImage& image, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(image.image.pixels);
  return Bytes(p, p + size);
}

// The top byte is widened to 32 bits before its shift so the result never relies on shifting into
// the sign bit of int.
std::uint32_t LE32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Its base supplies folder_, the directory the saved files are checked in.
class DdsTest : public memory_test::LogFolderTest {};

TEST_F(DdsTest, BlockDataReadsEveryLevelAndFace) {
  // 10 x 6 pixels are 3 x 2 blocks. With 3 levels the sides start at 12 x 8:
  // 3 x 2, then 6 x 4 -> 2 x 1, then 3 x 2 -> 1 x 1 blocks.
  struct Case {
    const char* name;
    const char* fourCC;
    std::uint32_t mipCount;
    std::uint32_t caps2;
    std::size_t bytes;
    // Expected format kind, colour bits, mip count and cube face count; 0 levels or faces means
    // the file named none.
    int kind, colourBits, mips, faces;
  };
  // DXT1 blocks are 8 bytes and DXT3/DXT5 blocks 16, so 3 x 2 DXT1 blocks are 48 bytes and three
  // levels are 9 blocks, 72 bytes. The last case names a cube with only two faces; face count 0
  // and one face's size show it is read as a plain image.
  const Case cases[] = {
      {"DXT1", "DXT1", 0, 0, 3 * 2 * 8, 1, 4, 0, 0},
      {"DXT1, 3 levels", "DXT1", 3, 0, (3 * 2 + 2 * 1 + 1 * 1) * 8, 1, 4, 3, 0},
      {"DXT5", "DXT5", 0, 0, 3 * 2 * 16, 5, 8, 0, 0},
      {"DXT3 cube", "DXT3", 0, 0xFE00, 6 * 3 * 2 * 16, 3, 8, 0, 6},
      {"DXT1, some faces only", "DXT1", 0, 0x200 | 0x0C00, 3 * 2 * 8, 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsDesc desc;
    desc.width = 10;
    desc.height = 6;
    // 0x4 tells the reader to take the format from fourCC instead of the masks.
    desc.pixelFlags = 0x4;
    desc.fourCC = Four(c.fourCC);
    if (c.mipCount != 0) {
      // The mip count flag in the header flags, and mipmap plus complex in caps; the tests always
      // set them together with a count.
      desc.flags |= 0x20000;
      desc.caps |= 0x400008;
      desc.mipCount = c.mipCount;
    }
    desc.caps2 = c.caps2;
    desc.data = Pattern(c.bytes, 3);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), image.get()), 0);
    EXPECT_EQ(image->format.kind, c.kind);
    EXPECT_EQ(image->format.colorBits, c.colourBits);
    EXPECT_EQ(image->format.bytesPerPixel, 0);
    // Block formats still report the ARGB8 masks, while bytes per pixel and pitch stay 0 since
    // block data has no rows.
    EXPECT_EQ(image->format.redMask, 0x00FF0000u);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image->width, 10);
    EXPECT_EQ(image->height, 6);
    EXPECT_EQ(image->pitch, 0);
    EXPECT_EQ(image->mipCount, c.mips);
    EXPECT_EQ(image->cubeFaceCount, c.faces);
    EXPECT_EQ(PixelBytes(image, c.bytes), desc.data);

    // One byte under what the levels and faces need: the whole load must fail and leave no pixels.
    desc.data.pop_back();  // one byte short
    OwnedImage cut;
    EXPECT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), cut.get()), -1);
    EXPECT_EQ(cut->pixels, nullptr);
  }
}

TEST_F(DdsTest, NumberedFormatsTakeTheChannelOrTheMaskForm) {
  struct Case {
    std::uint32_t number;
    // floatFlag marks float channels; colourBits and the masks are 0 for the channel form and hold
    // the layout for the three formats read as masks.
    int channels, channelBits, floatFlag, bytes, colourBits;
    std::uint32_t red, alpha;
  };
  // Bytes per pixel follow from each case: 113 is four 16-bit floats, 8 bytes; 34 is two 16-bit
  // integers, 4 bytes; 20 has 24 bits in 3 bytes.
  const Case cases[] = {
      {113, 4, 16, 1, 8, 0, 0, 0},  // four 16-bit float channels
      {116, 4, 32, 1, 16, 0, 0, 0},
      {111, 1, 16, 1, 2, 0, 0, 0},
      {34, 2, 16, 0, 4, 0, 0, 0},
      {81, 1, 16, 0, 2, 0, 0, 0},
      {21, 0, 0, 0, 4, 32, 0x00FF0000, 0xFF000000},  // the ARGB8 masks
      {20, 0, 0, 0, 3, 24, 0xFF0000, 0},
      {26, 0, 0, 0, 2, 16, 0x0F00, 0xF000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    DdsDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.pixelFlags = 0x4;
    desc.fourCC = c.number;
    // A 2 x 2 image holds four pixels, so the data is exactly four times the bytes per pixel.
    desc.data = Pattern(static_cast<std::size_t>(4 * c.bytes), 1);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), image.get()), 0);
    const ColorFormat& f = image->format;
    // Kind 0 for every numbered format: these are rows of pixels, not blocks.
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.channelCount, c.channels);
    EXPECT_EQ(f.channelBits, c.channelBits);
    EXPECT_EQ(f.floatFlag, c.floatFlag);
    EXPECT_EQ(f.bytesPerPixel, c.bytes);
    EXPECT_EQ(f.colorBits, c.colourBits);
    EXPECT_EQ(f.redMask, c.red);
    EXPECT_EQ(f.alphaMask, c.alpha);
    // Width 2, so each row is two pixels with no padding.
    EXPECT_EQ(image->pitch, 2 * c.bytes);
    EXPECT_EQ(PixelBytes(image, desc.data.size()), desc.data);
  }
}

TEST_F(DdsTest, MaskFormatsFollowTheirMasks) {
  struct Case {
    const char* name;
    std::uint32_t bitCount;
    std::uint32_t masks[4];
    // channels is 0 where the reader keeps the mask form, otherwise the number of plain byte
    // channels it found.
    int channels, bytes;
  };
  const Case cases[] = {
      {"one 8-bit channel", 8, {0xFF, 0, 0, 0}, 1, 1},
      {"two 8-bit channels", 16, {0xFF00, 0xFF, 0, 0}, 2, 2},
      {"R5G6B5", 16, {0xF800, 0x07E0, 0x001F, 0}, 0, 2},
      {"XRGB8", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsDesc desc;
    // Height stays at the default 1, so the data is one row of three pixels.
    desc.width = 3;
    desc.bitCount = c.bitCount;
    // Copies all four masks, the alpha slot included, over the default ARGB8 masks.
    std::memcpy(desc.masks, c.masks, sizeof(desc.masks));
    desc.data = Pattern(static_cast<std::size_t>(3 * c.bytes), 9);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), image.get()), 0);
    EXPECT_EQ(image->format.channelCount, c.channels);
    EXPECT_EQ(image->format.bytesPerPixel, c.bytes);
    // Only the mask form keeps masks to compare; the channel form is checked through channelCount
    // alone.
    if (c.channels == 0) {
      EXPECT_EQ(image->format.redMask, c.masks[0]);
    }
    EXPECT_EQ(image->pitch, 3 * c.bytes);
  }
}

TEST_F(DdsTest, PlainLevelsThatStopEarlyAreCounted) {
  // 4 x 4 ARGB8 with 3 levels: 64, 16 and 4 bytes.
  struct Case {
    std::size_t bytes;
    int mips;
  };
  // 84 bytes hold all three levels; 83 leaves the third short, so two are counted; 79 leaves the
  // second short, so one. The bytes kept are then 84, 80 or 64.
  const Case cases[] = {{84, 3}, {83, 2}, {80, 2}, {79, 1}, {64, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    DdsDesc desc;
    desc.width = 4;
    desc.height = 4;
    // 0x8 is the pitch flag, set so the pitch of 100 is offered to the reader and must be ignored.
    desc.flags |= 0x20000 | 0x8;
    desc.pitch = 100;  // with levels the rows are whole pixels, whatever the pitch says
    desc.caps |= 0x400008;
    desc.mipCount = 3;
    desc.data = Pattern(c.bytes, 5);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), image.get()), 0);
    EXPECT_EQ(image->mipCount, c.mips);
    // Four pixels of 4 bytes, not the 100 from the header.
    EXPECT_EQ(image->pitch, 16);
    const std::size_t kept = c.mips == 3 ? 84 : c.mips == 2 ? 80 : 64;
    EXPECT_EQ(PixelBytes(image, kept), Bytes(desc.data.begin(), desc.data.begin() + static_cast<std::ptrdiff_t>(kept)));
  }
  DdsDesc empty;
  empty.width = 4;
  empty.height = 4;
  empty.flags |= 0x20000;
  empty.caps |= 0x400008;
  empty.mipCount = 3;
  empty.data = Pattern(63, 5);  // not even the first level
  OwnedImage image;
  // With the first level incomplete nothing can be kept, so the load fails rather than reporting
  // zero levels.
  EXPECT_EQ(RunLoader(DecodeDdsImage, BuildDds(empty), image.get()), -1);
}

TEST_F(DdsTest, APitchFieldIsUsedWhenItHoldsARow) {
  DdsDesc desc;
  desc.width = 3;
  desc.height = 2;
  // With the pitch flag, 16 covers the 12-byte row of three ARGB8 pixels, so the pitch is kept as
  // given and two rows take 32 bytes, 4 of them padding in each.
  desc.flags |= 0x8;
  desc.pitch = 16;
  desc.data = Pattern(32, 2);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), image.get()), 0);
  EXPECT_EQ(image->pitch, 16);
  EXPECT_EQ(PixelBytes(image, 32), desc.data);
}

TEST_F(DdsTest, TheExtensionHeaderNamesBc7) {
  struct Case {
    std::uint32_t dxgi;
    std::uint32_t pixelFlags;
    int kind;  // -1: refused
  };
  // DXGI numbers 98 and 99 are the two BC7 formats and give kinds 6 and 7; 28 is an uncompressed
  // DXGI format this reader refuses.
  const Case cases[] = {{98, 0x4, 6}, {99, 0x4, 7}, {28, 0x4, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dxgi);
    DdsDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.pixelFlags = c.pixelFlags;
    // "DX10" in fourCC means the 20-byte extension follows the header.
    desc.fourCC = Four("DX10");
    // Extension words in order: DXGI format, resource dimension 3 for a 2D texture, misc flags,
    // array size 1 and a last misc word.
    PutLE32(desc.extension, c.dxgi);
    PutLE32(desc.extension, 3);
    PutLE32(desc.extension, 0);
    PutLE32(desc.extension, 1);
    PutLE32(desc.extension, 0);
    // A 4 x 4 image is one BC7 block of 16 bytes.
    desc.data = Pattern(16, 4);
    OwnedImage image;
    const int result = RunLoader(DecodeDdsImage, BuildDds(desc), image.get());
    if (c.kind < 0) {
      EXPECT_EQ(result, -1);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(image->format.kind, c.kind);
    EXPECT_EQ(image->format.colorBits, 8);
    EXPECT_EQ(PixelBytes(image, 16), desc.data);
  }
}

TEST_F(DdsTest, HeaderOnlyGivesSizesLevelsAndFacesWithoutPixels) {
  DdsDesc desc;
  desc.width = 8;
  desc.height = 4;
  desc.flags |= 0x20000;
  desc.caps |= 0x400008;
  desc.mipCount = 4;
  desc.caps2 = 0xFE00;
  OwnedImage image;
  // The extra argument 1 is what sets this apart from a full load: no pixel data follows the
  // header, yet the call must succeed.
  ASSERT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), image.get(), 1), 0);
  EXPECT_EQ(image->width, 8);
  EXPECT_EQ(image->height, 4);
  EXPECT_EQ(image->pitch, 0);
  EXPECT_EQ(image->mipCount, 4);
  // caps2 0xFE00 is the cube flag with all six faces, so six are reported even without pixels.
  EXPECT_EQ(image->cubeFaceCount, 6);
  // The default masks give 32 bits, so bytes per pixel is known from the header alone while pitch
  // stays 0.
  EXPECT_EQ(image->format.bytesPerPixel, 4);
  EXPECT_EQ(image->pixels, nullptr);
}

TEST_F(DdsTest, RefusesHeadersItCannotTakeAndShortData) {
  std::vector<std::pair<const char*, DdsDesc>> cases;
  DdsDesc good;
  good.width = 2;
  good.height = 2;
  good.data = Pattern(16, 1);
  // Each case is the good 2 x 2 ARGB8 file with one change, so that change alone causes the
  // refusal.
  auto with = [&](const char* name, auto change) {
    DdsDesc d = good;
    change(d);
    cases.emplace_back(name, d);
  };
  with("magic", [](DdsDesc& d) { d.magic = "DDS!"; });
  with("header size 100", [](DdsDesc& d) { d.headerSize = 100; });
  // The size field must be exactly 124; a larger value is refused as well as a smaller one.
  with("header size 128", [](DdsDesc& d) { d.headerSize = 128; });
  // 0x1 alone is the alpha flag, with neither the FourCC bit nor the RGB bit set.
  with("neither FourCC nor RGB", [](DdsDesc& d) { d.pixelFlags = 0x1; });
  with("unknown FourCC", [](DdsDesc& d) {
    d.pixelFlags = 0x4;
    d.fourCC = Four("ATI2");
  });
  with("bit count 12", [](DdsDesc& d) { d.bitCount = 12; });
  with("bit count 64", [](DdsDesc& d) { d.bitCount = 64; });
  with("pitch shorter than a row", [](DdsDesc& d) {
    d.flags |= 0x8;
    d.pitch = 4;
  });
  with("width 0", [](DdsDesc& d) { d.width = 0; });
  with("data short", [](DdsDesc& d) { d.data.resize(15); });
  // 0x7FFFFFFF squared times 4 bytes cannot be allocated; the load must be refused, with nothing
  // left allocated.
  with("huge sides", [](DdsDesc& d) {
    d.width = 0x7FFFFFFF;
    d.height = 0x7FFFFFFF;
  });
  with("huge sides of blocks on six faces", [](DdsDesc& d) {
    d.pixelFlags = 0x4;
    d.fourCC = Four("DXT5");
    d.width = 0x7FFFFFFF;
    d.height = 0x7FFFFFFF;
    d.caps2 = 0xFE00;
  });
  // A level count of 0xFFFFFFFF for block data; the load is expected to fail like the others.
  with("endless levels of blocks", [](DdsDesc& d) {
    d.pixelFlags = 0x4;
    d.fourCC = Four("DXT1");
    d.flags |= 0x20000;
    d.caps |= 0x400008;
    d.mipCount = 0xFFFFFFFF;
  });
  // The count is taken before the loads and compared after, so every refused load must free
  // whatever it allocated.
  const int blocks = GetMemoryBlockCount();
  for (const auto& [name, desc] : cases) {
    SCOPED_TRACE(name);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeDdsImage, BuildDds(desc), image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

// ---- the writer ----

TEST_F(DdsTest, ASavedImageWithLevelsReadsBackExactly) {
  // Two 1 x 1 ARGB8 levels: 4 bytes each, written without padding.
  OwnedImage levels[2];
  // Struct copies of the owned images that share their pixel pointers, handed to the writer as one
  // array; the owned images still free the pixels.
  BASEIMAGE images[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CreateARGB8BaseImage(1, 1, levels[i].get()), 0);
    const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(0x10 + i), 0x20, 0x30, static_cast<std::uint8_t>(0x80 + i)};
    std::memcpy(levels[i]->pixels, pixel, 4);
    images[i] = levels[i].image;
  }
  // The fourth argument matches the two levels in the array; the third is 0 here and 1 in the cube
  // test below.
  ASSERT_EQ(SaveBaseImageToDds(PathOf("l.dds").c_str(), images, 0, 2), 0);
  const Bytes file = ReadBack("l.dds");
  // 128 bytes of header plus two 4-byte levels.
  ASSERT_EQ(file.size(), 128u + 8u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'D', 'D', 'S', ' '}));
  EXPECT_EQ(LE32At(file, 4), 124u);
  // 0x1007 plus the pitch flag 0x8 and the mip count flag 0x20000.
  EXPECT_EQ(LE32At(file, 8), 0x2100Fu);
  EXPECT_EQ(LE32At(file, 12), 1u);  // height
  EXPECT_EQ(LE32At(file, 16), 1u);  // width
  EXPECT_EQ(LE32At(file, 20), 4u);  // pitch
  EXPECT_EQ(LE32At(file, 28), 2u);  // mip count
  EXPECT_EQ(LE32At(file, 76), 32u);
  EXPECT_EQ(LE32At(file, 80), 0x41u);  // RGB with alpha
  EXPECT_EQ(LE32At(file, 88), 32u);
  EXPECT_EQ(LE32At(file, 92), 0x00FF0000u);
  EXPECT_EQ(LE32At(file, 104), 0xFF000000u);
  // Texture 0x1000, mipmap 0x400000 and complex 0x8 for the levels, plus 0x2, which the ARGB8 case
  // below also gets without levels.
  EXPECT_EQ(LE32At(file, 108), 0x401008u | 0x2u);
  EXPECT_EQ(LE32At(file, 112), 0u);
  // The bytes keep their order in memory, level after level.
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{0x10, 0x20, 0x30, 0x80, 0x11, 0x20, 0x30, 0x81}));

  OwnedImage back;
  ASSERT_EQ(RunLoader(DecodeDdsImage, file, back.get()), 0);
  EXPECT_EQ(back->mipCount, 2);
  EXPECT_EQ(back->width, 1);
  EXPECT_EQ(back->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(PixelBytes(back, 8), Bytes(file.begin() + 128, file.end()));
}

TEST_F(DdsTest, TheWriterNamesEachFormat) {
  // Bytes per pixel is channels times bits over 8, e.g. four 16-bit channels give 8.
  auto channelForm = [](int channels, int bits, int floatFlag) {
    ColorFormat f = {};
    f.channelCount = static_cast<std::uint8_t>(channels);
    f.channelBits = static_cast<std::uint8_t>(bits);
    f.floatFlag = static_cast<std::uint8_t>(floatFlag);
    f.bytesPerPixel = static_cast<std::uint8_t>(channels * bits / 8);
    return f;
  };
  // Fills a format through one of the library's setup functions, which is how the mask formats are
  // built.
  auto maskForm = [](int (*setup)(ColorFormat*)) {
    ColorFormat f = {};
    setup(&f);
    return f;
  };
  struct Case {
    const char* name;
    ColorFormat format;
    std::uint32_t pixelFlags, fourCC, bitCount;
    std::uint32_t masks[4];
    std::uint32_t caps;
  };
  // Float and 16-bit integer formats are written as numbered FourCC values with flag 0x4 and no
  // masks. 8-bit channels and mask formats use the RGB flag 0x40 with a bit count and masks. Only
  // ARGB8 adds the alpha flag 0x1 and caps bit 0x2.
  const Case cases[] = {
      {"2 x float32", channelForm(2, 32, 1), 0x4, 115, 0, {0, 0, 0, 0}, 0x1000},
      {"1 x float32", channelForm(1, 32, 1), 0x4, 114, 0, {0, 0, 0, 0}, 0x1000},
      {"4 x float16", channelForm(4, 16, 1), 0x4, 113, 0, {0, 0, 0, 0}, 0x1000},
      {"1 x float16", channelForm(1, 16, 1), 0x4, 111, 0, {0, 0, 0, 0}, 0x1000},
      {"1 x int16", channelForm(1, 16, 0), 0x4, 81, 0, {0, 0, 0, 0}, 0x1000},
      {"2 x int16", channelForm(2, 16, 0), 0x4, 34, 0, {0, 0, 0, 0}, 0x1000},
      {"4 x int16", channelForm(4, 16, 0), 0x4, 36, 0, {0, 0, 0, 0}, 0x1000},
      // Channels R, G, B, A from the first byte: red is the low byte of the word.
      {"4 x 8", channelForm(4, 8, 0), 0x40, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0x1000},
      {"3 x 8", channelForm(3, 8, 0), 0x40, 0, 24, {0xFF, 0xFF00, 0xFF0000, 0}, 0x1000},
      {"2 x 8", channelForm(2, 8, 0), 0x40, 0, 16, {0xFF00, 0xFF, 0, 0}, 0x1000},
      {"1 x 8", channelForm(1, 8, 0), 0x40, 0, 8, {0xFF, 0, 0, 0}, 0x1000},
      {"XRGB8", maskForm(SetupColorFormatXRGB8), 0x40, 0, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0x1000},
      {"R5G6B5", maskForm(SetupColorFormatR5G6B5), 0x40, 0, 16, {0xF800, 0x07E0, 0x001F, 0}, 0x1000},
      {"ARGB8", maskForm(SetupColorFormatARGB8), 0x41, 0, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       0x1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage source;
    // The pitch the library picks may exceed the row, which is why rows are filled one by one at y
    // times the pitch.
    ASSERT_EQ(CreateBaseImageWithFormat(3, 2, &c.format, source.get()), 0);
    // The unpadded row length, e.g. 12 bytes for four 8-bit channels.
    const std::size_t row = 3u * c.format.bytesPerPixel;
    for (int y = 0; y < 2; ++y) {
      const Bytes bytes = Pattern(row, static_cast<std::uint8_t>(y * 50));
      std::memcpy(static_cast<std::uint8_t*>(source->pixels) + y * source->pitch, bytes.data(), row);
    }
    ASSERT_EQ(SaveBaseImageToDds(PathOf("f.dds").c_str(), source.get(), 0, 0), 0);
    const Bytes file = ReadBack("f.dds");
    ASSERT_EQ(file.size(), 128u + 2u * row);
    // No levels: the flags are 0x1007 plus the pitch flag 0x8, the pitch field holds the unpadded
    // row, and the mip count is 0.
    EXPECT_EQ(LE32At(file, 8), 0x100Fu);
    EXPECT_EQ(LE32At(file, 20), row);
    EXPECT_EQ(LE32At(file, 28), 0u);
    EXPECT_EQ(LE32At(file, 80), c.pixelFlags);
    EXPECT_EQ(LE32At(file, 84), c.fourCC);
    EXPECT_EQ(LE32At(file, 88), c.bitCount);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LE32At(file, 92 + 4 * i), c.masks[i]) << "mask " << i;
    EXPECT_EQ(LE32At(file, 108), c.caps);
    // The rows, without the pitch's padding.
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 128 + static_cast<std::ptrdiff_t>(row)), Pattern(row, 0));
    EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(row), file.end()), Pattern(row, 50));
  }
}

// Four 8-bit channels lie R, G, B, A in each pixel's bytes. Saved and read
// back, every pixel keeps its colours: red stays red, blue stays blue.
TEST_F(DdsTest, AFourChannelImageReadsBackWithItsOwnColours) {
  // Channel form with four 8-bit channels and no masks, which the writer names with the low byte
  // as red.
  ColorFormat format = {};
  format.channelCount = 4;
  format.channelBits = 8;
  format.bytesPerPixel = 4;
  OwnedImage source;
  ASSERT_EQ(CreateBaseImageWithFormat(2, 2, &format, source.get()), 0);
  // red, green, blue and a colour of four different channels: {R, G, B, A}
  const int colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0x10, 0x20, 0x30, 0x40}};
  for (int i = 0; i < 4; ++i) {
    // Pixel i sits at row i / 2 and column i % 2, 4 bytes per pixel.
    std::uint8_t* pixel = static_cast<std::uint8_t*>(source->pixels) + (i / 2) * source->pitch + 4 * (i % 2);
    for (int c = 0; c < 4; ++c) pixel[c] = static_cast<std::uint8_t>(colours[i][c]);
  }
  ASSERT_EQ(SaveBaseImageToDds(PathOf("rgba.dds").c_str(), source.get(), 0, 0), 0);
  const Bytes file = ReadBack("rgba.dds");
  OwnedImage back;
  // RunAllLoaders must pick the DDS reader from the bytes alone.
  ASSERT_EQ(RunAllLoaders(file, back.get()), 0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    int red = -1, green = -1, blue = -1, alpha = -1;
    // Each channel must come back as written, so swapped red and blue masks would fail the first
    // and third colours.
    ASSERT_EQ(GetBaseImagePixel(back.get(), i % 2, i / 2, &red, &green, &blue, &alpha), 0);
    EXPECT_EQ(red, colours[i][0]);
    EXPECT_EQ(green, colours[i][1]);
    EXPECT_EQ(blue, colours[i][2]);
    EXPECT_EQ(alpha, colours[i][3]);
  }
}

TEST_F(DdsTest, ACubeMapSavesSixFacesAndReadsBackAsOne) {
  OwnedImage faces[6];
  BASEIMAGE images[6];
  Bytes all;
  for (int i = 0; i < 6; ++i) {
    // Six 2 x 1 XRGB8 faces of 8 bytes each; all collects them in face order for comparison with
    // the single image read back.
    ASSERT_EQ(CreateXRGB8BaseImage(2, 1, faces[i].get()), 0);
    const Bytes bytes = Pattern(8, static_cast<std::uint8_t>(i * 30));
    std::memcpy(faces[i]->pixels, bytes.data(), 8);
    all.insert(all.end(), bytes.begin(), bytes.end());
    images[i] = faces[i].image;
  }
  // Third argument 1 writes the six images as cube faces, with 0 levels.
  ASSERT_EQ(SaveBaseImageToDds(PathOf("c.dds").c_str(), images, 1, 0), 0);
  const Bytes file = ReadBack("c.dds");
  // The cube flag with all six faces.
  EXPECT_EQ(LE32At(file, 112), 0xFE00u);
  OwnedImage back;
  ASSERT_EQ(RunLoader(DecodeDdsImage, file, back.get()), 0);
  EXPECT_EQ(back->cubeFaceCount, 6);
  // The faces come back as one 48-byte buffer, in the order they were saved.
  EXPECT_EQ(PixelBytes(back, all.size()), all);
}

TEST_F(DdsTest, TheWriterRefusesWhatTheFileCannotName) {
  // Unlike the earlier helper, bytes per pixel is given directly.
  auto channelForm = [](int channels, int bits, int floatFlag, int bytes) {
    ColorFormat f = {};
    f.channelCount = static_cast<std::uint8_t>(channels);
    f.channelBits = static_cast<std::uint8_t>(bits);
    f.floatFlag = static_cast<std::uint8_t>(floatFlag);
    f.bytesPerPixel = static_cast<std::uint8_t>(bytes);
    return f;
  };
  struct Case {
    const char* name;
    ColorFormat format;
    const char* log;  // nullptr: refused without a line
  };
  // Three refusals write a log line that LogContains checks; two 32-bit integer channels are
  // refused with none.
  const Case cases[] = {
      {"3 x float16", channelForm(3, 16, 1, 6), "ＤＤＳセーブエラー：非対応のfloat型チャンネル数です"},
      {"float of 8 bits", channelForm(2, 8, 1, 2), "ＤＤＳセーブエラー：非対応のfloat型ビット数です"},
      {"3 x int16", channelForm(3, 16, 0, 6), "ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です"},
      {"2 x int32", channelForm(2, 32, 0, 8), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log so each case checks only its own line.
    RestartLog();
    OwnedImage source;
    ASSERT_EQ(CreateBaseImageWithFormat(2, 2, &c.format, source.get()), 0);
    EXPECT_EQ(SaveBaseImageToDds(PathOf("e.dds").c_str(), source.get(), 0, 0), -1);
    // A refused save must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "e.dds"));
    if (c.log != nullptr) {
      EXPECT_TRUE(LogContains(c.log));
    }
  }
  // Block data has no rows to write.
  OwnedImage blocks;
  // A DXT1 image built by hand: the 8 zeroed bytes are the one block of its 4 x 4 sides.
  blocks->format.kind = COLOR_FORMAT_KIND_DXT1;
  blocks->width = 4;
  blocks->height = 4;
  blocks->pixels = AllocMemoryBlockZeroed(8, __FILE__, __LINE__);
  EXPECT_EQ(SaveBaseImageToDds(PathOf("b.dds").c_str(), blocks.get(), 0, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "b.dds"));

  OwnedImage plain;
  ASSERT_EQ(CreateARGB8BaseImage(2, 2, plain.get()), 0);
  // The folder "no" is never created, so opening the file fails after the format has been
  // accepted.
  EXPECT_EQ(SaveBaseImageToDds(memory_test::WindowsPath(folder_ / "no" / "x.dds").c_str(), plain.get(), 0, 0), -1);
  EXPECT_TRUE(LogContains("ＤＤＳセーブ用ファイルのオープンに失敗しました"));
}

TEST_F(DdsTest, CutAndFlippedFilesFailCleanly) {
  std::vector<Bytes> files;
  // Five whole files, each accepted as it stands: DXT1 with three levels (9 blocks, 72 bytes), 3 x
  // 2 ARGB8 with two levels (24 + 4 bytes), a DXT5 cube (six 16-byte blocks), 2 x 1 four 16-bit
  // floats (16 bytes) and BC7 through the extension.
  DdsDesc levels;
  levels.width = 10;
  levels.height = 6;
  levels.pixelFlags = 0x4;
  levels.fourCC = Four("DXT1");
  levels.flags |= 0x20000;
  levels.caps |= 0x400008;
  levels.mipCount = 3;
  levels.data = Pattern(72, 1);
  files.push_back(BuildDds(levels));
  DdsDesc plain;
  plain.width = 3;
  plain.height = 2;
  plain.flags |= 0x20000;
  plain.caps |= 0x400008;
  plain.mipCount = 2;
  plain.data = Pattern(24 + 4, 2);
  files.push_back(BuildDds(plain));
  DdsDesc cube;
  cube.width = 4;
  cube.height = 4;
  cube.pixelFlags = 0x4;
  cube.fourCC = Four("DXT5");
  cube.caps2 = 0xFE00;
  cube.data = Pattern(96, 3);
  files.push_back(BuildDds(cube));
  DdsDesc half;
  half.width = 2;
  half.height = 1;
  half.pixelFlags = 0x4;
  half.fourCC = 113;
  half.data = Pattern(16, 4);
  files.push_back(BuildDds(half));
  DdsDesc bc7;
  bc7.width = 4;
  bc7.height = 4;
  bc7.pixelFlags = 0x4;
  bc7.fourCC = Four("DX10");
  for (std::uint32_t v : {98u, 3u, 0u, 1u, 0u}) PutLE32(bc7.extension, v);
  bc7.data = Pattern(16, 5);
  files.push_back(BuildDds(bc7));
  // The damage is applied to these files, each a different path through the reader.
  ExpectDamagedCopiesFailCleanly(files, DecodeDdsImage);
}

TEST_F(DdsTest, ADdsFileIsNotTakenForATgaFile) {
  DdsDesc desc;
  desc.width = 2;
  desc.height = 2;
  desc.data = Pattern(16, 1);
  const Bytes file = BuildDds(desc);
  // The DDS magic puts 'S' at byte 2, the TGA image type field, so the TGA reader refuses the file
  // by that byte.
  ASSERT_EQ(file[2], 0x53);  // 'S': not an image type of a TGA file
  OwnedImage tga;
  EXPECT_EQ(RunLoader(DecodeTgaImage, file, tga.get()), -1);
  OwnedImage image;
  // Through all loaders the file is found as DDS and read as ARGB8.
  ASSERT_EQ(RunAllLoaders(file, image.get()), 0);
  EXPECT_EQ(image->format.colorBits, 32);
  EXPECT_EQ(PixelBytes(image, 16), desc.data);
}

}  // namespace
