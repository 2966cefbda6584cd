// DXT1 to DXT5 blocks expanded to ARGB8 pixels. The blocks are assembled here
// byte by byte and the expected pixels worked out by hand from the endpoint,
// palette and alpha-table rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MdBaseImage.h"
#include "MdMemory.h"

namespace MD_FILE_LOCAL {

using MdLib::BASEIMAGE;

// A comparable, printable pixel lets EXPECT_EQ compare decoded pixels whole and print them on
// failure.
struct Px {
  int r, g, b, a;
  bool operator==(const Px&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

void PutLE(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  // Writes the low byte first, taking only the given number of low bytes of v.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Colour block: c0, c1, then 2 bits a pixel, pixel k at bits 2k.
std::vector<std::uint8_t> ColourBlock(std::uint16_t c0, std::uint16_t c1, const int (&index)[16]) {
  // The result is 8 bytes: two little-endian endpoints, then 32 bits of 2-bit indices.
  std::vector<std::uint8_t> b;
  PutLE(b, c0, 2);
  PutLE(b, c1, 2);
  std::uint32_t bits = 0;
  for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint32_t>(index[k]) << (2 * k);
  PutLE(b, bits, 4);
  return b;
}

// The result is 16 bytes: 64 bits of 4-bit alphas, with pixel k at bits 4k, followed by the colour
// block.
std::vector<std::uint8_t> Dxt3Block(const int (&alpha4)[16], std::uint16_t c0, std::uint16_t c1,
                                    const int (&index)[16]) {
  std::vector<std::uint8_t> b;
  std::uint64_t bits = 0;
  for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint64_t>(alpha4[k]) << (4 * k);
  PutLE(b, bits, 8);
  const auto colour = ColourBlock(c0, c1, index);
  b.insert(b.end(), colour.begin(), colour.end());
  return b;
}

std::vector<std::uint8_t> Dxt5Block(int a0, int a1, const int (&alphaIndex)[16], std::uint16_t c0,
                                    std::uint16_t c1, const int (&index)[16]) {
  // The result is 16 bytes: the two alpha endpoints, two 3-byte groups holding eight 3-bit indices
  // each (pixel k at bits 3 × (k mod 8) of group k / 8), then the colour block.
  std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
  for (int group = 0; group < 2; ++group) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint32_t>(alphaIndex[8 * group + k]) << (3 * k);
    PutLE(b, bits, 3);
  }
  const auto colour = ColourBlock(c0, c1, index);
  b.insert(b.end(), colour.begin(), colour.end());
  return b;
}

// A block image over a copy of the data, owned by the library allocator.
BASEIMAGE BlockImage(int kind, int width, int height, const std::vector<std::uint8_t>& data, int mips = 0,
                     int faces = 0) {
  BASEIMAGE image;
  std::memset(&image, 0, sizeof(image));
  MdLib::SetupColorFormatARGB8(&image.format);
  image.format.kind = static_cast<std::uint8_t>(kind);
  image.format.bytesPerPixel = 0;
  // DXT1 is given 4 colour bits and the other kinds 8. The pitch stays 0 from the memset.
  image.format.colorBits = kind == 1 ? 4 : 8;
  image.width = width;
  image.height = height;
  image.mipCount = mips;
  image.cubeFaceCount = faces;
  image.pixels = MdLib::AllocMemoryBlock(data.size(), __FILE__, __LINE__);
  std::memcpy(image.pixels, data.data(), data.size());
  return image;
}

Px PixelOf(const BASEIMAGE& image, int x, int y, int face = 0) {
  // Faces are stacked one after another, each pitch × height rounded up to whole 4-row blocks (6
  // rows take 8). Bytes are read in B, G, R, A order.
  const std::uint8_t* p = static_cast<const std::uint8_t*>(image.pixels) +
                          static_cast<std::size_t>(face) * image.pitch * ((image.height + 3) / 4 * 4) +
                          y * image.pitch + x * 4;
  return Px{p[2], p[1], p[0], p[3]};
}

// Column x takes index x, so each column shows a single table entry.
constexpr int kIndexByPixel[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

TEST(BlockDecompress, Dxt1ColourTables) {
  struct {
    const char* name;
    std::uint16_t c0, c1;
    Px entry[4];
  } cases[] = {
      {"red over blue, four colours", 0xF800, 0x001F,
       {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
      {"blue under red, three colours and transparent", 0x001F, 0xF800,
       {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}}},
      {"equal endpoints", 0x07E0, 0x07E0, {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 0}}},
      // r5 16 -> 16 x 255 / 31 = 131, g6 32 -> 129.
      {"endpoint expansion", 0x8410, 0x0000,
       {{131, 129, 131, 255}, {0, 0, 0, 255}, {87, 86, 87, 255}, {43, 43, 43, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BASEIMAGE image = BlockImage(1, 4, 4, ColourBlock(c.c0, c.c1, kIndexByPixel));
    ASSERT_EQ(MdLib::DecompressBaseImage(&image, 1), 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(PixelOf(image, k % 4, k / 4), c.entry[k % 4]) << "pixel " << k;
    MdLib::DisposeBaseImage(&image);
  }
}

TEST(BlockDecompress, Dxt3AlphaAndFourColoursAlways) {
  int alpha4[16];
  // The 4-bit alphas are widened by × 17, so 15 becomes 255.
  for (int k = 0; k < 16; ++k) alpha4[k] = 15 - k;
  // c0 < c1 would be DXT1's three-colour case; here it is the four-colour table.
  BASEIMAGE image = BlockImage(3, 4, 4, Dxt3Block(alpha4, 0x001F, 0xF800, kIndexByPixel));
  ASSERT_EQ(MdLib::DecompressBaseImage(&image, 1), 0);
  // The alpha values in this table are placeholders that the loop replaces.
  const Px colours[4] = {{0, 0, 255, 0}, {255, 0, 0, 0}, {85, 0, 170, 0}, {170, 0, 85, 0}};
  for (int k = 0; k < 16; ++k) {
    Px expected = colours[k % 4];
    expected.a = (15 - k) * 17;
    EXPECT_EQ(PixelOf(image, k % 4, k / 4), expected) << "pixel " << k;
  }
  MdLib::DisposeBaseImage(&image);
}

TEST(BlockDecompress, Dxt5AlphaTables) {
  struct {
    const char* name;
    int a0, a1;
    int entry[8];
  } cases[] = {
      {"eight steps", 255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
      {"six steps with 0 and 255", 0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {"six steps, narrow", 100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
  };
  // Pixel k takes alpha index k mod 8, so pixels 7 and 8 sit at the end of
  // the first 24-bit group and the start of the second.
  int alphaIndex[16];
  for (int k = 0; k < 16; ++k) alphaIndex[k] = k % 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BASEIMAGE image = BlockImage(5, 4, 4, Dxt5Block(c.a0, c.a1, alphaIndex, 0x001F, 0xF800, kIndexByPixel));
    ASSERT_EQ(MdLib::DecompressBaseImage(&image, 1), 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(PixelOf(image, k % 4, k / 4).a, c.entry[k % 8]) << "pixel " << k;
    // The colour entry comes from the four-colour table with swapped endpoints, whatever the
    // alpha.
    EXPECT_EQ(PixelOf(image, 2, 0), (Px{85, 0, 170, c.entry[2]}));
    MdLib::DisposeBaseImage(&image);
  }
}

TEST(BlockDecompress, PremultipliedKindsAreStraightened) {
  int solid[16] = {};  // every pixel takes endpoint 0: (131, 129, 131)
  // DXT2: alpha nibbles 8 (136), 1 (17), 0 and 15.
  int alpha4[16];
  for (int k = 0; k < 16; ++k) alpha4[k] = (k % 4 == 0) ? 8 : (k % 4 == 1) ? 1 : (k % 4 == 2) ? 0 : 15;
  // Kinds 2 and 4 divide each colour by alpha and multiply by 255. For example, 131 × 255 / 136 =
  // 245.
  BASEIMAGE dxt2 = BlockImage(2, 4, 4, Dxt3Block(alpha4, 0x8410, 0x0000, solid));
  ASSERT_EQ(MdLib::DecompressBaseImage(&dxt2, 1), 0);
  EXPECT_EQ(PixelOf(dxt2, 0, 0), (Px{131 * 255 / 136, 129 * 255 / 136, 131 * 255 / 136, 136}));
  // Nibble 1 gives 17, and 131 × 255 / 17 would pass 255, so it is capped.
  EXPECT_EQ(PixelOf(dxt2, 1, 0), (Px{255, 255, 255, 17}));  // capped
  // In DXT2, alpha 0 zeroes the colour, while DXT4 below keeps it.
  EXPECT_EQ(PixelOf(dxt2, 2, 0), (Px{0, 0, 0, 0}));         // no alpha, no colour
  EXPECT_EQ(PixelOf(dxt2, 3, 0), (Px{131, 129, 131, 255}));
  MdLib::DisposeBaseImage(&dxt2);

  // DXT4 with a0 = 255, a1 = 0: alpha indices 0 (255), 2 (218) and 1 (0).
  int alphaIndex[16];
  for (int k = 0; k < 16; ++k) alphaIndex[k] = (k % 4 == 0) ? 0 : (k % 4 == 1) ? 2 : 1;
  BASEIMAGE dxt4 = BlockImage(4, 4, 4, Dxt5Block(255, 0, alphaIndex, 0x8410, 0x0000, solid));
  ASSERT_EQ(MdLib::DecompressBaseImage(&dxt4, 1), 0);
  EXPECT_EQ(PixelOf(dxt4, 0, 0), (Px{131, 129, 131, 255}));
  EXPECT_EQ(PixelOf(dxt4, 1, 0), (Px{131 * 255 / 218, 129 * 255 / 218, 131 * 255 / 218, 218}));
  EXPECT_EQ(PixelOf(dxt4, 2, 0), (Px{131, 129, 131, 0}));  // colour kept at alpha 0
  MdLib::DisposeBaseImage(&dxt4);
}

TEST(BlockDecompress, BlocksFillPaddedStorageInRowOrder) {
  // 6 x 6 pixels: 2 x 2 blocks, each a solid colour.
  const std::uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  const int zero[16] = {};
  std::vector<std::uint8_t> data;
  for (std::uint16_t c : colours) {
    const auto b = ColourBlock(c, 0, zero);
    data.insert(data.end(), b.begin(), b.end());
  }
  // The four blocks fill the image left to right, then top to bottom. The mip count of 3 is passed
  // to show the lower levels are dropped.
  BASEIMAGE image = BlockImage(1, 6, 6, data, 3);
  ASSERT_EQ(MdLib::DecompressBaseImage(&image, 1), 0);
  EXPECT_EQ(image.width, 6);
  EXPECT_EQ(image.height, 6);
  // The storage is padded to 8 × 8 pixels, so the pitch is 8 × 4 = 32.
  EXPECT_EQ(image.pitch, 32);
  EXPECT_EQ(image.format.kind, 0);
  EXPECT_EQ(image.format.bytesPerPixel, 4);
  EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(image.mipCount, 1);  // only the top level is left
  EXPECT_EQ(PixelOf(image, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelOf(image, 5, 1), (Px{0, 255, 0, 255}));
  EXPECT_EQ(PixelOf(image, 2, 5), (Px{0, 0, 255, 255}));
  EXPECT_EQ(PixelOf(image, 7, 7), (Px{255, 255, 255, 255}));  // the padding of the last block is there
  MdLib::DisposeBaseImage(&image);
}

TEST(BlockDecompress, CubeFacesSkipTheirMipLevels) {
  // 4 x 4 DXT1 cube with 3 levels: each face is 3 blocks (4x4, 2x2, 1x1).
  const int zero[16] = {};
  std::vector<std::uint8_t> data;
  for (int face = 0; face < 6; ++face) {
    // Red 5-bit value face + 1 gives each face a distinct top level. Reading it back proves the
    // lower levels were skipped when stepping to the next face.
    const auto top = ColourBlock(static_cast<std::uint16_t>((face + 1) << 11), 0, zero);
    data.insert(data.end(), top.begin(), top.end());
    for (int level = 1; level < 3; ++level) {
      const auto small = ColourBlock(0x07E0, 0, zero);  // green in the lower levels
      data.insert(data.end(), small.begin(), small.end());
    }
  }
  BASEIMAGE image = BlockImage(1, 4, 4, data, 3, 6);
  ASSERT_EQ(MdLib::DecompressBaseImage(&image, 1), 0);
  EXPECT_EQ(image.cubeFaceCount, 6);
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    EXPECT_EQ(PixelOf(image, 3, 3, face), (Px{(face + 1) * 255 / 31, 0, 0, 255}));
  }
  MdLib::DisposeBaseImage(&image);
}

TEST(BlockDecompress, KindsThatAreNotExpanded) {
  BASEIMAGE plain;
  ASSERT_EQ(MdLib::CreateXRGB8BaseImage(2, 2, &plain), 0);
  const BASEIMAGE before = plain;
  EXPECT_EQ(MdLib::DecompressBaseImage(&plain, 1), 0);
  // A plain image is returned as 0 with every byte of the record unchanged.
  EXPECT_EQ(std::memcmp(&plain, &before, sizeof(plain)), 0);
  MdLib::DisposeBaseImage(&plain);

  for (int kind : {6, 7, 9}) {
    SCOPED_TRACE(kind);
    BASEIMAGE image = BlockImage(kind, 4, 4, std::vector<std::uint8_t>(16, 0x55));
    const BASEIMAGE copy = image;
    // Kinds 6, 7 and 9 are not expanded. The call returns -1 and leaves the record as it was.
    EXPECT_EQ(MdLib::DecompressBaseImage(&image, 1), -1);
    EXPECT_EQ(std::memcmp(&image, &copy, sizeof(image)), 0);
    MdLib::DisposeBaseImage(&image);
  }
}

TEST(BlockDecompress, FreeFlag) {
  const int zero[16] = {};
  BASEIMAGE image = BlockImage(1, 4, 4, ColourBlock(0xFFFF, 0, zero));
  void* compressed = image.pixels;
  const int blocks = MdLib::GetMemoryBlockCount();
  // With a free flag of 0, the compressed block is kept and a new one is allocated, so the count
  // rises by one. The test frees the old block itself.
  ASSERT_EQ(MdLib::DecompressBaseImage(&image, 0), 0);
  EXPECT_EQ(MdLib::GetMemoryBlockCount(), blocks + 1);  // the compressed data stays with its other owner
  MdLib::FreeMemoryBlock(compressed);
  MdLib::DisposeBaseImage(&image);

  image = BlockImage(1, 4, 4, ColourBlock(0xFFFF, 0, zero));
  const int before = MdLib::GetMemoryBlockCount();
  ASSERT_EQ(MdLib::DecompressBaseImage(&image, 1), 0);
  // With a free flag of 1, the old block is freed as the new one is allocated, so the count is
  // unchanged.
  EXPECT_EQ(MdLib::GetMemoryBlockCount(), before);
  MdLib::DisposeBaseImage(&image);
}

}  // namespace
