// PNG files: the library's own decoder and the libpng loader on files of
// every colour type, bit depth and interlace method written by the test's
// own encoder, against pixels worked out from the samples by the format's
// rules; hand-made files for the edge rules; PNG files installed on the
// machine; damaged files; and saving.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// What a PNG so described must decode to, worked out sample by sample: bytes
// per output pixel and the pixel bytes, rows packed without padding.
struct ModelImage {
  // Bytes per output pixel, found by dividing the model's pixel bytes by the pixel count. For
  // example, 8-bit grey gives 1, and 8-bit grey with a key gives 4.
  int bytesPerPixel = 0;
  // Set for grey+alpha, RGBA, and grey or RGB with a key. A palette with tRNS is left out here
  // because its alphas live in the palette, not in the pixel bytes; ExpectPixels adds that case
  // itself.
  bool alpha = false;
  Bytes pixels;
};

// Walks the samples one pixel (channels samples) at a time and appends the bytes the decoders must
// produce for that colour type. Grey without a key gives one byte per pixel. Keyed grey and
// grey+alpha give grey, grey, grey, alpha. RGB gives blue, green, red, plus alpha when keyed. RGBA
// gives blue, green, red, alpha. A palette pixel gives its index.
ModelImage ModelDecode(const PngDesc& desc) {
  ModelImage model;
  const int channels = PngChannels(desc.colorType);
  const bool trns = !desc.trns.empty();
  // Brings a sample to 8 bits. At depth 16 it keeps the high byte. Below 16 it scales by 255 /
  // (2^depth - 1): at depth 2, value 2 gives 2 * 255 / 3 = 170; at depth 1, value 1 gives 255; at
  // depth 8 the value stays as it is.
  auto high = [&](std::uint16_t v) -> std::uint8_t {
    if (desc.depth == 16) return static_cast<std::uint8_t>(v >> 8);
    return static_cast<std::uint8_t>(v * 255 / ((1 << desc.depth) - 1));
  };
  // The key for channel ch, read big-endian from two tRNS bytes. It is compared with the raw
  // sample, not with the scaled byte, so at depth 16 both bytes of the sample must match.
  auto keyAt = [&](int ch) { return static_cast<std::uint16_t>((desc.trns[2 * ch] << 8) | desc.trns[2 * ch + 1]); };
  for (std::size_t i = 0; i < desc.samples.size(); i += channels) {
    const std::uint16_t* s = &desc.samples[i];
    switch (desc.colorType) {
      case 0:
        if (trns) {
          const std::uint8_t g = high(s[0]);
          // The pixel is transparent only when its raw sample equals the key exactly; any other
          // value gets alpha 255.
          model.pixels.insert(model.pixels.end(), {g, g, g, static_cast<std::uint8_t>(s[0] == keyAt(0) ? 0 : 255)});
        } else {
          model.pixels.push_back(high(s[0]));
        }
        break;
      case 2:
        // The colour bytes come out in blue, green, red order, the reverse of the file's R, G, B
        // samples.
        model.pixels.insert(model.pixels.end(), {high(s[2]), high(s[1]), high(s[0])});
        if (trns) {
          // The key matches only when all three channels equal their key values; one differing
          // channel keeps the pixel opaque.
          const bool key = s[0] == keyAt(0) && s[1] == keyAt(1) && s[2] == keyAt(2);
          model.pixels.push_back(key ? 0 : 255);
        }
        break;
      case 3:
        // The index is kept as it is. Palette transparency shows in the palette's alpha values, so
        // no alpha byte is added per pixel.
        model.pixels.push_back(static_cast<std::uint8_t>(s[0]));
        break;
      case 4:
        model.pixels.insert(model.pixels.end(), {high(s[0]), high(s[0]), high(s[0]), high(s[1])});
        break;
      // Among the generated cases, colour type 6 (RGBA) is the only one that reaches here.
      default:
        model.pixels.insert(model.pixels.end(), {high(s[2]), high(s[1]), high(s[0]), high(s[3])});
        break;
    }
  }
  // For example, a 13 x 7 RGB image with a key holds 91 pixels and 364 bytes, so 364 / 91 = 4.
  model.bytesPerPixel = static_cast<int>(model.pixels.size() / (static_cast<std::size_t>(desc.width) * desc.height));
  model.alpha = desc.colorType == 4 || desc.colorType == 6 || (trns && desc.colorType != 3);
  return model;
}

// Checks a decoded image against the model. Width and height must match. The pitch must be exactly
// bytesPerPixel * width, with no row padding: width 13 at 3 bytes gives 39, not 40. Alpha presence
// is checked, then each row is compared byte for byte, so a failure names its row.
void ExpectPixels(const OwnedImage& image, const PngDesc& desc, const ModelImage& model) {
  ASSERT_EQ(image.image.width, static_cast<int>(desc.width));
  ASSERT_EQ(image.image.height, static_cast<int>(desc.height));
  ASSERT_EQ(image.image.format.bytesPerPixel, model.bytesPerPixel);
  ASSERT_EQ(image.image.pitch, model.bytesPerPixel * static_cast<int>(desc.width));
  // A palette image with tRNS must report alpha in its format even though the model's pixels hold
  // indices only.
  EXPECT_EQ(image.image.format.alphaWidth != 0, model.alpha || (desc.colorType == 3 && !desc.trns.empty()));
  ASSERT_NE(image.image.pixels, nullptr);
  const std::size_t rowBytes = static_cast<std::size_t>(model.bytesPerPixel) * desc.width;
  for (std::uint32_t y = 0; y < desc.height; ++y) {
    // Row(y) is used so the rows are located through the image's pitch rather than assumed packed;
    // the model itself has no padding.
    const Bytes got(image.Row(static_cast<int>(y)), image.Row(static_cast<int>(y)) + rowBytes);
    const Bytes want(model.pixels.begin() + y * rowBytes, model.pixels.begin() + (y + 1) * rowBytes);
    ASSERT_EQ(got, want) << "row " << y;
  }
}

// One combination of colour type, bit depth, key presence and interlacing that the parameterised
// tests run.
struct PngCase {
  int colorType;
  int depth;
  bool trns;
  bool interlace;
};

// Builds a test name from the case. For example, {2, 16, true, true} gives
// "Type2Depth16TrnsInterlaced". The name holds only letters and digits, as parameterised test
// names require.
std::string CaseName(const testing::TestParamInfo<PngCase>& info) {
  const PngCase& c = info.param;
  return "Type" + std::to_string(c.colorType) + "Depth" + std::to_string(c.depth) + (c.trns ? "Trns" : "") +
         (c.interlace ? "Interlaced" : "");
}

// Lists every combination the PNG format allows. Grey gives 5 depths x 2 key choices x 2 interlace
// choices = 20; RGB gives 8; palette gives 16; grey+alpha and RGBA give 4 each. That is 52 cases
// in all.
std::vector<PngCase> AllPngCases() {
  std::vector<PngCase> cases;
  const struct {
    int type;
    std::vector<int> depths;
    // False for the types that carry alpha channels, which the format forbids from having a tRNS
    // chunk.
    bool trnsAllowed;
  } types[] = {{0, {1, 2, 4, 8, 16}, true}, {2, {8, 16}, true}, {3, {1, 2, 4, 8}, true}, {4, {8, 16}, false},
               {6, {8, 16}, false}};
  for (const auto& t : types) {
    for (int depth : t.depths) {
      // Runs trns over 0 and 1 when a key is allowed, otherwise over 0 only.
      for (int trns = 0; trns <= (t.trnsAllowed ? 1 : 0); ++trns) {
        for (int interlace = 0; interlace <= 1; ++interlace) {
          cases.push_back({t.type, depth, trns != 0, interlace != 0});
        }
      }
    }
  }
  return cases;
}

// Builds a seeded description. It sets the header fields, a palette and/or tRNS bytes, and the
// samples from FillSamples. For 16-bit keyed cases it then overwrites the first two pixels so the
// full-sample key rule is exercised.
PngDesc MakeDesc(const PngCase& c, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  PngDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = c.depth;
  desc.colorType = c.colorType;
  desc.interlace = c.interlace;
  // Consecutive seeds step filterBase through 0 to 4.
  desc.filterBase = static_cast<int>(seed % 5);
  int paletteCount = 0;
  if (c.colorType == 3) {
    // Depth 8 gets 200 entries rather than a full 256. The smaller depths get every index their
    // bits can hold: 2, 4 or 16 entries.
    paletteCount = c.depth == 8 ? 200 : 1 << c.depth;
    Lcg lcg(seed * 7 + 1);
    for (int i = 0; i < paletteCount * 3; ++i) desc.plte.push_back(static_cast<std::uint8_t>(lcg.Next()));
    if (c.trns) {
      // The tRNS is shorter than the palette: 16 entries get 9 alpha bytes. The entries past its
      // end test the default alpha.
      for (int i = 0; i < paletteCount / 2 + 1; ++i) desc.trns.push_back(static_cast<std::uint8_t>(lcg.Next()));
    }
  } else if (c.trns) {
    // Below depth 16 the keys sit at 2/3, 1/3 and the top of the sample range. At depth 8 that is
    // 170, 85 and 255; at depth 1 it is 0, 0 and 1. At depth 16 they are fixed values whose high
    // and low bytes differ.
    const std::uint32_t maxValue = (1u << c.depth) - 1;
    const std::uint16_t keys[3] = {static_cast<std::uint16_t>(c.depth == 16 ? 0x1234 : maxValue * 2 / 3),
                                   static_cast<std::uint16_t>(c.depth == 16 ? 0xABCD : maxValue / 3),
                                   static_cast<std::uint16_t>(c.depth == 16 ? 0x00FF : maxValue)};
    // Grey writes one two-byte key, RGB writes three. Each key is written big-endian, as keyAt
    // reads it back.
    for (int ch = 0; ch < (c.colorType == 2 ? 3 : 1); ++ch) {
      desc.trns.push_back(static_cast<std::uint8_t>(keys[ch] >> 8));
      desc.trns.push_back(static_cast<std::uint8_t>(keys[ch]));
    }
  }
  FillSamples(desc, seed, paletteCount);
  // Needs at least two pixels, so a 1 x 1 image keeps its random samples.
  if (c.trns && c.depth == 16 && desc.samples.size() >= 2 * static_cast<std::size_t>(PngChannels(c.colorType))) {
    // A sample equal to the key in its high byte only is not the key.
    const int channels = PngChannels(c.colorType);
    for (int ch = 0; ch < channels; ++ch) {
      const std::uint16_t key = static_cast<std::uint16_t>((desc.trns[2 * ch] << 8) | desc.trns[2 * ch + 1]);
      // The first pixel is made equal to the key, which must turn it transparent. The second
      // differs only in the lowest bit, so its high byte, the one the output shows, is the same as
      // the key's, yet it must stay opaque.
      desc.samples[ch] = key;
      desc.samples[channels + ch] = static_cast<std::uint16_t>(key ^ 1);
    }
  }
  return desc;
}

// The parameterised fixture for the 52 cases; it adds nothing to the plain test base.
class PngGeneratedTest : public testing::TestWithParam<PngCase> {};

TEST_P(PngGeneratedTest, BothDecodersGiveTheSamplesPixels) {
  const PngCase c = GetParam();
  // Sizes include 1 x 1, and widths such as 13 and 33 that leave partly filled bytes at the end of
  // rows at depths below 8.
  const std::uint32_t sizes[][2] = {{13, 7}, {1, 1}, {3, 10}, {33, 2}};
  // The seed advances per size, so each size gets its own samples, palette and filterBase.
  std::uint32_t seed = 1;
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    const PngDesc desc = MakeDesc(c, size[0], size[1], seed++);
    const Bytes file = EncodePng(desc);
    const ModelImage model = ModelDecode(desc);

    OwnedImage viaLibpng;
    ASSERT_EQ(RunLoader(DecodePngImage, file, viaLibpng.get()), 0);
    ExpectPixels(viaLibpng, desc, model);

    OwnedImage own;
    const int ownResult = RunLoader(DecodePngImageInMemory, file, own.get());
    // The own decoder refuses interlaced files with -1 and leaves no pixels. The loop moves on to
    // the next size once libpng's result has been checked.
    if (c.interlace) {
      EXPECT_EQ(ownResult, -1);
      EXPECT_EQ(own->pixels, nullptr);
      continue;
    }
    ASSERT_EQ(ownResult, 0);
    ExpectPixels(own, desc, model);
    // The two describe the pixels alike.
    EXPECT_EQ(own->format.redMask, viaLibpng->format.redMask);
    EXPECT_EQ(own->format.greenMask, viaLibpng->format.greenMask);
    EXPECT_EQ(own->format.blueMask, viaLibpng->format.blueMask);
    EXPECT_EQ(own->format.alphaMask, viaLibpng->format.alphaMask);
    EXPECT_EQ(own->format.colorBits, viaLibpng->format.colorBits);
    // The own decoder reports the PLTE's entry count minus one as the highest index: 199 at depth
    // 8, 15 at depth 4. The RGB values must equal the PLTE bytes, and every channel, alpha
    // included, must match libpng's.
    if (c.colorType == 3) {
      const int count = static_cast<int>(desc.plte.size() / 3);
      EXPECT_EQ(own->format.maxPaletteIndex, count - 1);
      for (int i = 0; i < count; ++i) {
        const ColorPaletteEntry& a = own->format.palette[i];
        const ColorPaletteEntry& b = viaLibpng->format.palette[i];
        EXPECT_EQ(a.red, desc.plte[3 * i]);
        EXPECT_EQ(a.green, desc.plte[3 * i + 1]);
        EXPECT_EQ(a.blue, desc.plte[3 * i + 2]);
        EXPECT_EQ(b.red, a.red);
        EXPECT_EQ(b.green, a.green);
        EXPECT_EQ(b.blue, a.blue);
        EXPECT_EQ(b.alpha, a.alpha) << "entry " << i;
      }
    }
  }
}

// Loads each case with the trailing argument 1 and expects the header fields with no pixel buffer.
// It compares pitch and format against libpng's full decode, so both decoders size the image alike
// before reading data.
TEST_P(PngGeneratedTest, HeaderOnlyGivesTheFormatWithoutPixels) {
  const PngCase c = GetParam();
  const PngDesc desc = MakeDesc(c, 9, 4, 11);
  const Bytes file = EncodePng(desc);
  OwnedImage full;
  ASSERT_EQ(RunLoader(DecodePngImage, file, full.get()), 0);
  for (ImageLoaderFunc loader : {DecodePngImage, DecodePngImageInMemory}) {
    // The own decoder is skipped for interlaced files, which it refuses whole.
    if (loader == DecodePngImageInMemory && c.interlace) continue;
    OwnedImage header;
    ASSERT_EQ(RunLoader(loader, file, header.get(), 1), 0);
    EXPECT_EQ(header->pixels, nullptr);
    EXPECT_EQ(header->width, 9);
    EXPECT_EQ(header->height, 4);
    EXPECT_EQ(header->pitch, full->pitch);
    EXPECT_EQ(header->format.bytesPerPixel, full->format.bytesPerPixel);
    EXPECT_EQ(header->format.alphaWidth, full->format.alphaWidth);
  }
}

// Expands into the 52 cases from AllPngCases, each named by CaseName.
INSTANTIATE_TEST_SUITE_P(AllTypes, PngGeneratedTest, testing::ValuesIn(AllPngCases()), CaseName);

// ---- hand-known files ----

PngDesc GreyDesc(int depth, std::uint32_t width, std::uint32_t height, std::vector<std::uint16_t> samples) {
  PngDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.colorType = 0;
  desc.samples = std::move(samples);
  return desc;
}

// A 1-bit grey row of 0, 1, 0 comes out as indices 0, 255, 0 into the grey ramp. With the key 1,
// the format turns into four-byte pixels and only the white pixel gets alpha 0.
TEST(PngInMemoryTest, OneBitGreyWidensToBlackAndWhiteAndTheKeyMakesWhiteTransparent) {
  PngDesc desc = GreyDesc(1, 3, 1, {0, 1, 0});
  OwnedImage plain;
  ASSERT_EQ(RunLoader(DecodePngImageInMemory, EncodePng(desc), plain.get()), 0);
  EXPECT_EQ(plain->format.bytesPerPixel, 1);
  EXPECT_EQ(plain->format.palette[255].red, 255);  // the grey ramp
  EXPECT_EQ(Bytes(plain.Row(0), plain.Row(0) + 3), (Bytes{0, 255, 0}));

  // Two bytes form the 16-bit key 1, which is white at depth 1.
  desc.trns = {0, 1};
  OwnedImage keyed;
  ASSERT_EQ(RunLoader(DecodePngImageInMemory, EncodePng(desc), keyed.get()), 0);
  EXPECT_EQ(keyed->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(Bytes(keyed.Row(0), keyed.Row(0) + 12), (Bytes{0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255}));
}

// With tRNS {7, 9}, entries 0 and 1 take those alphas. Entries 2 and 3 of the PLTE, and entries
// beyond it up to 255, get 255. Without tRNS the format has no alpha, and all 256 alphas are 0.
TEST(PngInMemoryTest, PaletteAlphasComeFromTrnsAndOtherwiseAreZero) {
  PngDesc desc;
  desc.width = 4;
  desc.height = 1;
  desc.depth = 2;
  desc.colorType = 3;
  desc.samples = {0, 1, 2, 3};
  desc.plte = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  desc.trns = {7, 9};
  OwnedImage keyed;
  ASSERT_EQ(RunLoader(DecodePngImageInMemory, EncodePng(desc), keyed.get()), 0);
  EXPECT_EQ(keyed->format.maxPaletteIndex, 3);
  EXPECT_EQ(keyed->format.alphaWidth, 8);
  const int alphas[] = {7, 9, 255, 255, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(keyed->format.palette[i].alpha, alphas[i]) << i;
  EXPECT_EQ(keyed->format.palette[255].alpha, 255);
  // Entry 1 of the PLTE bytes is (40, 50, 60), so red is 40 and blue is 60.
  EXPECT_EQ(keyed->format.palette[1].blue, 60);
  EXPECT_EQ(keyed->format.palette[1].red, 40);
  EXPECT_EQ(Bytes(keyed.Row(0), keyed.Row(0) + 4), (Bytes{0, 1, 2, 3}));

  desc.trns.clear();
  OwnedImage plain;
  ASSERT_EQ(RunLoader(DecodePngImageInMemory, EncodePng(desc), plain.get()), 0);
  EXPECT_EQ(plain->format.alphaWidth, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(plain->format.palette[i].alpha, 0) << i;
}

// ---- palette and transparency chunks out of the usual order or size ----

struct Chunk {
  const char* type;  // "IDAT" without a body: the image's whole compressed data
  Bytes body;
};

// A 4 x 1 palette image of depth 8 with the pixels 0, 1, 2, 3, its chunks
// written one by one (each with its CRC) between IHDR and IEND in the given
// order.
Bytes PaletteFileWithChunks(const std::vector<Chunk>& chunks) {
  // The description only feeds PngImageData the samples. The header below is written by hand and
  // matches it.
  PngDesc desc;
  desc.width = 4;
  desc.height = 1;
  desc.depth = 8;
  desc.colorType = 3;
  desc.samples = {0, 1, 2, 3};
  // The eight-byte PNG signature.
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, 4);
  PutBE32(ihdr, 1);
  // Depth 8, colour type 3, then compression, filter and interlace methods all 0.
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  for (const Chunk& c : chunks) {
    // An IDAT with an empty body stands for the compressed image data. Any other chunk, or a
    // non-empty IDAT, is written with the body given.
    const bool data = std::string(c.type) == "IDAT" && c.body.empty();
    PutChunk(out, c.type, data ? CompressZlib(PngImageData(desc)) : c.body);
  }
  PutChunk(out, "IEND", Bytes());
  return out;
}

// Four RGB entries: (10, 20, 30), (40, 50, 60), (70, 80, 90) and (100, 110, 120).
const Bytes kFourEntries = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

TEST(PngInMemoryTest, PaletteAndTransparencyAreTakenWhereverTheyStandAndTheLastTrnsWins) {
  const Chunk plte{"PLTE", kFourEntries};
  const Chunk idat{"IDAT", {}};
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<int> alphas;  // entries 0 to 5; empty: no tRNS, every alpha 0
  };
  // Some orders outside the usual one still decode. With PLTE after IDAT, the colours are still
  // taken, but there is no alpha. tRNS after IDAT is still read. A longer tRNS gives entry 4 the
  // alpha 5. An empty tRNS still sets alpha, with 255 everywhere.
  const Case cases[] = {
      {"in the usual order", {plte, {"tRNS", {7, 9}}, idat}, {7, 9, 255, 255, 255, 255}},
      {"tRNS before PLTE", {{"tRNS", {7, 9}}, plte, idat}, {7, 9, 255, 255, 255, 255}},
      {"second tRNS replaces the first", {plte, {"tRNS", {7, 9}}, {"tRNS", {1, 2, 3}}, idat},
       {1, 2, 3, 255, 255, 255}},
      {"tRNS after IDAT", {plte, idat, {"tRNS", {7, 9}}}, {7, 9, 255, 255, 255, 255}},
      {"PLTE after IDAT", {idat, plte}, {}},
      {"tRNS longer than PLTE", {plte, {"tRNS", {1, 2, 3, 4, 5}}, idat}, {1, 2, 3, 4, 5, 255}},
      {"empty tRNS", {plte, {"tRNS", {}}, idat}, {255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodePngImageInMemory, PaletteFileWithChunks(c.chunks), image.get()), 0);
    EXPECT_EQ(image->format.bytesPerPixel, 1);
    EXPECT_EQ(image->format.maxPaletteIndex, 3);
    // Any tRNS chunk, even an empty one, gives the format an 8-bit alpha.
    EXPECT_EQ(image->format.alphaWidth, c.alphas.empty() ? 0 : 8);
    EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 4), (Bytes{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(image->format.palette[i].red, kFourEntries[3 * i]) << i;
      EXPECT_EQ(image->format.palette[i].green, kFourEntries[3 * i + 1]) << i;
      EXPECT_EQ(image->format.palette[i].blue, kFourEntries[3 * i + 2]) << i;
    }
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(image->format.palette[i].alpha, c.alphas.empty() ? 0 : c.alphas[i]) << "entry " << i;
    }
    // Entry 255, past every tRNS here, is 255 with a tRNS and 0 without.
    EXPECT_EQ(image->format.palette[255].alpha, c.alphas.empty() ? 0 : 255);
  }
}

TEST(PngInMemoryTest, OversizedOrRaggedPaletteAndTransparencyAreCutToWholeEntriesAndAt256) {
  const Chunk idat{"IDAT", {}};
  // 300 entries: entry i is (i mod 256, 3i mod 256, 7); only 256 are taken.
  Bytes big;
  // Each value is cut to a byte. Entry 255 is (255, 765 mod 256 = 253, 7).
  for (int i = 0; i < 300; ++i) big.insert(big.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(3 * i), 7});
  Bytes longAlphas;
  // The alpha byte for entry i is i + 1 mod 256: entry 0 gets 1, entry 254 gets 255, entry 255
  // gets 0. Bytes from 256 on are dropped.
  for (int i = 0; i < 300; ++i) longAlphas.push_back(static_cast<std::uint8_t>(i + 1));
  {
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodePngImageInMemory, PaletteFileWithChunks({{"PLTE", big}, {"tRNS", longAlphas}, idat}),
                        image.get()),
              0);
    // The highest index stops at 255 even though the PLTE holds 300 entries.
    EXPECT_EQ(image->format.maxPaletteIndex, 255);
    EXPECT_EQ(image->format.palette[255].red, 255);
    EXPECT_EQ(image->format.palette[255].green, 253);  // 765 mod 256
    EXPECT_EQ(image->format.palette[255].blue, 7);
    EXPECT_EQ(image->format.palette[0].alpha, 1);
    EXPECT_EQ(image->format.palette[254].alpha, 255);  // byte 254 is 255
    EXPECT_EQ(image->format.palette[255].alpha, 0);    // byte 255 is 256 mod 256
  }
  {
    // 13 bytes: four whole entries and one byte that is no entry. The fifth
    // entry keeps the palette format's own colour: red 4 x 255 / 7, no green,
    // no blue.
    Bytes ragged = kFourEntries;
    ragged.push_back(200);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodePngImageInMemory, PaletteFileWithChunks({{"PLTE", ragged}, idat}), image.get()), 0);
    // 13 / 3 = 4 whole entries, so the highest index is 3 and the leftover byte 200 is ignored.
    EXPECT_EQ(image->format.maxPaletteIndex, 3);
    EXPECT_EQ(image->format.palette[3].blue, 120);
    // 4 x 255 / 7 = 1020 / 7, cut to 145.
    EXPECT_EQ(image->format.palette[4].red, 145);
    EXPECT_EQ(image->format.palette[4].green, 0);
    EXPECT_EQ(image->format.palette[4].blue, 0);
  }
}

TEST(PngInMemoryTest, AverageFilterOnTheFirstRowAddsHalfTheLeftNeighbour) {
  // No samples are needed, because the raw filtered data is handed over directly below.
  PngDesc desc = GreyDesc(8, 3, 1, {});
  // The first byte is the row's filter type, 3 (Average), followed by three filtered bytes. On the
  // first row there is no prior row, so the row above counts as zero.
  const Bytes raw = {3, 10, 20, 30};
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodePngImageInMemory, PngFromRawData(desc, raw), image.get()), 0);
  // 10; 20 + 10 / 2 = 25; 30 + 25 / 2 = 42.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 3), (Bytes{10, 25, 42}));
}

// Each 16-bit sample keeps only its high byte, and the bytes come out blue, green, red: 0x9ABC,
// 0x5678, 0x1234 give 0x9A, 0x56, 0x12.
TEST(PngInMemoryTest, SixteenBitRgbKeepsTheHighBytesAsBlueGreenRed) {
  PngDesc desc;
  desc.width = 1;
  desc.height = 1;
  desc.depth = 16;
  desc.colorType = 2;
  desc.samples = {0x1234, 0x5678, 0x9ABC};
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodePngImageInMemory, EncodePng(desc), image.get()), 0);
  EXPECT_EQ(image->format.bytesPerPixel, 3);
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 3), (Bytes{0x9A, 0x56, 0x12}));
}

// Key 0x1234. The first sample matches and gets alpha 0. 0x12FF shares the high byte but is
// opaque. 0x0012 and 0x3412 hold the key's bytes in other places and stay opaque. Grey is the high
// byte. libpng runs both layouts; the own decoder runs only the non-interlaced one.
TEST(PngInMemoryTest, SixteenBitKeyIsComparedWithTheWholeSampleByBothDecoders) {
  for (bool interlace : {false, true}) {
    PngDesc desc = GreyDesc(16, 4, 1, {0x1234, 0x12FF, 0x0012, 0x3412});
    desc.trns = {0x12, 0x34};
    desc.interlace = interlace;
    const Bytes file = EncodePng(desc);
    const Bytes want = {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255, 0, 0, 0, 255, 0x34, 0x34, 0x34, 255};
    OwnedImage viaLibpng;
    ASSERT_EQ(RunLoader(DecodePngImage, file, viaLibpng.get()), 0);
    EXPECT_EQ(Bytes(viaLibpng.Row(0), viaLibpng.Row(0) + 16), want);
    if (!interlace) {
      OwnedImage own;
      ASSERT_EQ(RunLoader(DecodePngImageInMemory, file, own.get()), 0);
      EXPECT_EQ(Bytes(own.Row(0), own.Row(0) + 16), want);
    }
  }
}

// The key is red 257, green 2, blue 3. Pixel 0 is (1, 2, 3); it would match if the key were cut to
// its low byte, yet both decoders must keep it opaque. The alpha bytes sit at offsets 3 and 7 of
// the two four-byte pixels.
TEST(PngInMemoryTest, AnEightBitKeyAbove255MatchesNoPixel) {
  PngDesc desc;
  desc.width = 2;
  desc.height = 1;
  desc.depth = 8;
  desc.colorType = 2;
  desc.samples = {1, 2, 3, 4, 5, 6};
  desc.trns = {0x01, 0x01, 0, 2, 0, 3};  // red 257: out of an 8-bit sample's range
  const Bytes file = EncodePng(desc);
  for (ImageLoaderFunc loader : {DecodePngImageInMemory, DecodePngImage}) {
    OwnedImage image;
    ASSERT_EQ(RunLoader(loader, file, image.get()), 0);
    EXPECT_EQ(image.Row(0)[3], 255);
    EXPECT_EQ(image.Row(0)[7], 255);
  }
}

// A valid 4 x 3 8-bit grey file, used as the base for the truncation and damage cases.
Bytes ValidGreyFile() { return EncodePng(GreyDesc(8, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})); }

TEST(PngInMemoryTest, RefusesWhatItDoesNotHandle) {
  PngDesc desc = GreyDesc(8, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Three rows of one filter byte plus four samples: 15 bytes.
  const Bytes full = PngImageData(desc);

  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  const Bytes valid = ValidGreyFile();
  cases.push_back({"seven bytes", Bytes(valid.begin(), valid.begin() + 7)});
  // Dropping the last 5 bytes removes exactly one row.
  cases.push_back({"data one row short", PngFromRawData(desc, Bytes(full.begin(), full.end() - 5))});
  cases.push_back({"data one byte too long", [&] {
                     Bytes longer = full;
                     longer.push_back(0);
                     return PngFromRawData(desc, longer);
                   }()});
  {
    Bytes bad = full;
    // Row 0 takes bytes 0 to 4, so byte 5 is row 1's filter byte. 5 lies above the five defined
    // filter types, 0 to 4.
    bad[5] = 5;  // the second row's filter type
    cases.push_back({"filter type 5", PngFromRawData(desc, bad)});
  }
  {
    // A hand-written 4 x 3 grey header, followed either by IEND alone or by an IDAT with no body.
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBE32(ihdr, 4);
    PutBE32(ihdr, 3);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    PutChunk(file, "IHDR", ihdr);
    Bytes noIdat = file;
    PutChunk(noIdat, "IEND", Bytes());
    cases.push_back({"no IDAT", noIdat});
    Bytes emptyIdat = file;
    PutChunk(emptyIdat, "IDAT", Bytes());
    PutChunk(emptyIdat, "IEND", Bytes());
    cases.push_back({"empty IDAT", emptyIdat});
  }
  {
    Bytes noEnd = ValidGreyFile();
    // IEND is 12 bytes: length, type and CRC, with no body.
    noEnd.resize(noEnd.size() - 12);
    cases.push_back({"no IEND", noEnd});
    Bytes pastEnd = ValidGreyFile();
    // The low byte of IEND's length field.
    pastEnd[pastEnd.size() - 12 + 3] = 40;  // IEND claims 40 bytes
    cases.push_back({"chunk past the end", pastEnd});
  }
  {
    PngDesc bad = desc;
    // 3 is not among the grey depths 1, 2, 4, 8 and 16.
    bad.depth = 3;
    cases.push_back({"grey depth 3", PngFromRawData(bad, full)});
    PngDesc palette = desc;
    palette.colorType = 3;
    // Palette images allow depths up to 8 only.
    palette.depth = 16;
    palette.plte = {1, 2, 3};
    cases.push_back({"palette depth 16", PngFromRawData(palette, full)});
    PngDesc noPalette = desc;
    noPalette.colorType = 3;
    cases.push_back({"palette without PLTE", PngFromRawData(noPalette, full)});
  }
  cases.push_back({"second PLTE", PaletteFileWithChunks({{"PLTE", kFourEntries}, {"PLTE", kFourEntries}, {"IDAT", {}}})});
  cases.push_back({"PLTE of two bytes: no whole entry", PaletteFileWithChunks({{"PLTE", {1, 2}}, {"IDAT", {}}})});
  {
    // A grey key of another size than 2 bytes is libpng's to judge.
    PngDesc keyed = desc;
    keyed.trns = {0, 1, 2};
    cases.push_back({"grey tRNS of 3 bytes", PngFromRawData(keyed, full)});
    PngDesc rgb = desc;
    rgb.colorType = 2;
    // 4 x 3 pixels x 3 channels = 36 samples.
    rgb.samples.assign(36, 5);
    rgb.trns = {0, 1, 0, 2};
    cases.push_back({"RGB tRNS of 4 bytes", EncodePng(rgb)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    // Every case must fail with -1 and leave no pixel buffer behind.
    EXPECT_EQ(RunLoader(DecodePngImageInMemory, c.file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
}

// The own decoder accepts only a stream whose callbacks are the memory stream's own table. A copy
// of that table whose Read is another function, even one that forwards to the same read, is
// refused. libpng reads through whatever callbacks it is given, so it decodes the same stream.
TEST(PngInMemoryTest, ReadsOnlyFromMemoryStreams) {
  const Bytes file = ValidGreyFile();
  MemoryStream* memory = OpenMemoryStream(file.data(), file.size());
  ImageLoaderStream stream;
  stream.callbacks = *GetMemoryStreamCallbacks();
  // The same reads through a function of another table are not a memory stream.
  stream.callbacks.Read = [](void* buffer, std::size_t size, std::size_t count, void* handle) {
    return ReadMemoryStream(buffer, size, count, handle);
  };
  stream.handle = memory;
  OwnedImage image;
  EXPECT_EQ(DecodePngImageInMemory(&stream, image.get(), 0), -1);
  // Returns to the start before libpng reads, so its read begins at the signature whatever the
  // refused call did to the position.
  stream.callbacks.Seek(memory, 0, FILE_SEEK_SET);
  EXPECT_EQ(DecodePngImage(&stream, image.get(), 0), 0);
  CloseMemoryStream(memory);
}

// ---- the image data stream: split, cut and padded ----

// A PNG file of the described header whose IDAT chunks hold the given bodies.
Bytes PngWithIdats(const PngDesc& desc, const std::vector<Bytes>& idats) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, desc.width);
  PutBE32(ihdr, desc.height);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(desc.depth), static_cast<std::uint8_t>(desc.colorType), 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  for (const Bytes& body : idats) PutChunk(out, "IDAT", body);
  PutChunk(out, "IEND", Bytes());
  return out;
}

// The stream cut into parts of at most partSize bytes.
std::vector<Bytes> SplitStream(const Bytes& stream, std::size_t partSize) {
  std::vector<Bytes> parts;
  for (std::size_t at = 0; at < stream.size(); at += partSize) {
    parts.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + partSize));
  }
  return parts;
}

// How the decoder judged the image data when it gave zlib's inflate one IDAT
// chunk after the other: accepted when the stream ended before IEND having
// produced exactly decodedSize bytes.
bool ZlibChunkWalkAccepts(const Bytes& file, std::size_t decodedSize) {
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  if (inflateInit(&z) != Z_OK) return false;
  // The output room is exactly decodedSize. A stream that would give more fills it and returns
  // Z_OK without reaching its end, so it is not accepted.
  Bytes out(decodedSize);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  bool ended = false;
  // A chunk needs at least 12 bytes for its length, type and CRC.
  for (std::size_t at = 8; !ended && at + 12 <= file.size();) {
    const std::uint32_t length = (static_cast<std::uint32_t>(file[at]) << 24) | (file[at + 1] << 16) |
                                 (file[at + 2] << 8) | file[at + 3];
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // The length is compared with the bytes left after the frame rather than added to the offset.
    // Since at + 12 fits the file, this test cannot overflow.
    if (type == "IEND" || length > file.size() - at - 12) break;
    // Empty IDATs are skipped, because inflate given no input reports Z_BUF_ERROR, which would end
    // the walk.
    if (type == "IDAT" && length != 0) {
      z.next_in = const_cast<Bytef*>(file.data() + at + 8);
      z.avail_in = length;
      const int status = inflate(&z, Z_NO_FLUSH);
      // Once the stream ends, the loop stops. Bytes after the end, and later IDATs, are never
      // looked at, which is why padded files pass.
      if (status == Z_STREAM_END) {
        ended = true;
      } else if (status != Z_OK) {
        break;
      }
    }
    // Skips the 12-byte frame and the body.
    at += length + 12;
  }
  const bool accepted = ended && z.total_out == decodedSize;
  inflateEnd(&z);
  return accepted;
}

TEST(PngInMemoryTest, TheImageDataMustBeOneStreamGivingExactlyTheImage) {
  // 16 x 8 RGBA, every row filter: 8 rows of 1 + 64 bytes.
  PngCase c{6, 8, false, false};
  const PngDesc desc = MakeDesc(c, 16, 8, 41);
  // Eight rows of 1 filter byte + 16 x 4 sample bytes: 8 x 65 = 520.
  const std::size_t decodedSize = 8 * 65;
  const Bytes raw = PngImageData(desc);
  ASSERT_EQ(raw.size(), decodedSize);
  const Bytes stream = CompressZlib(raw);
  // A stream over 100 bytes leaves each of the twenty-way splits some bytes.
  ASSERT_GT(stream.size(), 100u);
  const std::size_t n = stream.size();
  auto cut = [&](std::size_t from, std::size_t to) {
    return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(from), stream.begin() + static_cast<std::ptrdiff_t>(to));
  };
  auto withRaw = [&](const Bytes& otherRaw) { return std::vector<Bytes>{CompressZlib(otherRaw)}; };

  struct Case {
    const char* name;
    std::vector<Bytes> idats;
    bool accepted;  // by the format's rules
  };
  std::vector<Case> cases;
  cases.push_back({"one IDAT", {stream}, true});
  // Rounding up, (n + 1) / 2, keeps the split to two parts.
  cases.push_back({"two IDATs", SplitStream(stream, (n + 1) / 2), true});
  cases.push_back({"twenty IDATs", SplitStream(stream, (n + 19) / 20), true});
  {
    std::vector<Bytes> spaced;
    // Puts an empty IDAT before each part and one after the last, so empty chunks sit between the
    // pieces of data.
    for (const Bytes& part : SplitStream(stream, (n + 9) / 10)) {
      spaced.push_back(Bytes());
      spaced.push_back(part);
    }
    spaced.push_back(Bytes());
    cases.push_back({"twenty IDATs, every other one empty", spaced, true});
  }
  // The last four bytes of the stream are its Adler-32, so this split falls inside the checksum.
  cases.push_back({"split inside the Adler-32", {cut(0, n - 2), cut(n - 2, n)}, true});
  cases.push_back({"one byte short", {cut(0, n - 1)}, false});
  cases.push_back({"one byte short in the second of two IDATs", {cut(0, n / 2), cut(n / 2, n - 1)}, false});
  cases.push_back({"cut in the middle of the compressed data", {cut(0, n / 2)}, false});
  {
    Bytes padded = stream;
    padded.push_back(0x5A);
    cases.push_back({"one byte extra after the end", {padded}, true});
    cases.push_back({"an IDAT of other bytes after the end", {stream, Bytes(40, 0xEE)}, true});
    cases.push_back({"a second whole stream after the end", {stream, stream}, true});
  }
  {
    Bytes badCheck = stream;
    // Flips the lowest bit of the checksum's last byte.
    badCheck[n - 1] ^= 0x01;
    cases.push_back({"a bad Adler-32", {badCheck}, false});
    Bytes badCheckSplit = badCheck;
    cases.push_back({"a bad Adler-32 over twenty IDATs", SplitStream(badCheckSplit, (n + 19) / 20), false});
  }
  cases.push_back({"inflating to one byte fewer", withRaw(Bytes(raw.begin(), raw.end() - 1)), false});
  {
    Bytes longer = raw;
    longer.push_back(0);
    cases.push_back({"inflating to one byte more", withRaw(longer), false});
  }
  cases.push_back({"stored blocks", {CompressZlib(raw, 0)}, true});
  {
    // FDICT set: the stream needs a preset dictionary (its id follows the header).
    Bytes dictionary = {0x78, 0x20, 0, 0, 0, 1};
    // The original stream's body follows, without its own two header bytes.
    dictionary.insert(dictionary.end(), stream.begin() + 2, stream.end());
    cases.push_back({"a preset dictionary", {dictionary}, false});
    Bytes method = stream;
    method[0] = 0x77;  // compression method 7
    // FLG makes CMF x 256 + FLG a multiple of 31: 0x7700 = 30464 leaves 22, so FLG = 9, and 0x7709
    // = 31 x 983.
    method[1] = static_cast<std::uint8_t>(31 - (0x7700 % 31));
    cases.push_back({"not Deflate", {method}, false});
    Bytes window = stream;
    window[0] = 0x88;  // a window of 64 KiB, more than Deflate has
    // CINFO 8 means 2^(8+8) bytes. 0x8800 = 34816 leaves 3 over 31, so FLG = 28.
    window[1] = static_cast<std::uint8_t>(31 - (0x8800 % 31));
    cases.push_back({"a window above 32 KiB", {window}, false});
  }
  cases.push_back({"empty IDATs only", {Bytes(), Bytes()}, false});

  const ModelImage model = ModelDecode(desc);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Bytes file = PngWithIdats(desc, k.idats);
    // First checks that zlib's chunk walk agrees with each expected flag, then holds the own
    // decoder to the same flag.
    EXPECT_EQ(ZlibChunkWalkAccepts(file, decodedSize), k.accepted);
    OwnedImage image;
    const int result = RunLoader(DecodePngImageInMemory, file, image.get());
    ASSERT_EQ(result, k.accepted ? 0 : -1);
    if (k.accepted) {
      ExpectPixels(image, desc, model);
    } else {
      EXPECT_EQ(image->pixels, nullptr);
    }
  }
}

TEST(PngInMemoryTest, HostileChunkLengthsAreRefusedWithoutReadingPastTheData) {
  const PngDesc desc = MakeDesc(PngCase{6, 8, false, false}, 16, 8, 43);
  const Bytes stream = CompressZlib(PngImageData(desc));
  const Bytes good = PngWithIdats(desc, SplitStream(stream, 50));
  // The offset of the second IDAT's length field: signature, IHDR, first IDAT.
  const std::size_t second = 8 + 25 + 12 + 50;
  ASSERT_EQ(std::string(good.begin() + second + 4, good.begin() + second + 8), "IDAT");
  struct Case {
    const char* name;
    std::uint32_t length;
  };
  // good.size() - second - 12 is the longest length that still fits, so the first case is one past
  // it. The others sit near the top of the 32-bit range.
  const Case cases[] = {
      {"runs one byte past the end", static_cast<std::uint32_t>(good.size() - second - 12 + 1)},
      {"runs far past the end", 0x7FFFFFF0u},
      {"above 2^31", 0x80000010u},
      {"all ones", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    file[second] = static_cast<std::uint8_t>(c.length >> 24);
    file[second + 1] = static_cast<std::uint8_t>(c.length >> 16);
    file[second + 2] = static_cast<std::uint8_t>(c.length >> 8);
    file[second + 3] = static_cast<std::uint8_t>(c.length);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodePngImageInMemory, file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
  {
    // The stream's second half after IEND is not part of the image data.
    const std::vector<Bytes> halves = SplitStream(stream, (stream.size() + 1) / 2);
    Bytes file = PngWithIdats(desc, {halves[0]});
    // This IDAT follows IEND, so the data before IEND ends halfway through the stream.
    PutChunk(file, "IDAT", halves[1]);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodePngImageInMemory, file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
  OwnedImage image;
  // The unaltered file decodes, so each refusal above comes from its changed length alone.
  EXPECT_EQ(RunLoader(DecodePngImageInMemory, good, image.get()), 0);
}

TEST(PngLibpngTest, TruncatedFileFails) {
  const Bytes file = ValidGreyFile();
  // Cuts after the signature, inside IHDR, at its end (8 + 25 = 33), and inside the data.
  for (std::size_t cut : {8, 20, 33, 45, 60}) {
    ASSERT_LT(cut, file.size());
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodePngImage, Bytes(file.begin(), file.begin() + cut), image.get()), -1) << cut;
    EXPECT_EQ(image->pixels, nullptr);
  }
}

// ---- the order of the loader table ----

TEST(PngLoaderOrderTest, OrdinaryFilesAreServedByTheOwnDecoderInterlacedOnesByLibpng) {
  PngCase c{3, 4, false, false};
  // The own decoder gives a palette image the PLTE's size as its highest
  // index; libpng's reader gives 255.
  OwnedImage plain;
  // 15 is the 16-entry PLTE minus one, the own decoder's mark.
  ASSERT_EQ(RunAllLoaders(EncodePng(MakeDesc(c, 8, 8, 3)), plain.get()), 0);
  EXPECT_EQ(plain->format.maxPaletteIndex, 15);
  c.interlace = true;
  OwnedImage interlaced;
  ASSERT_EQ(RunAllLoaders(EncodePng(MakeDesc(c, 8, 8, 3)), interlaced.get()), 0);
  // 255 shows that libpng's reader served the interlaced file after the own decoder refused it.
  EXPECT_EQ(interlaced->format.maxPaletteIndex, 255);
}

// ---- PNG files installed on the machine ----

using memory_test::ReadHostFile;

// PNG files installed on the machine, at most perKind of each kind (colour
// type, bit depth and interlace method from the IHDR), so that every rare
// kind present is taken while the common one does not fill the run.
std::vector<std::filesystem::path> InstalledPngFiles(std::size_t perKind) {
  std::vector<std::filesystem::path> files;
  std::set<std::filesystem::path> seen;
  // Counts every file seen per kind, including those beyond the limit.
  std::map<std::uint32_t, std::size_t> kinds;
  // The roots overlap, since /usr/share holds the other two. The seen set keeps each path to one
  // visit.
  for (const char* root : {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share"}) {
    std::error_code error;
    // The error_code overload does not throw. A missing root sets the error and its loop does not
    // run.
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const auto& path = it->path();
      if (path.extension() != ".png" || !it->is_regular_file(error)) continue;
      // Files over 4 MiB (4 << 20 bytes) are passed over.
      if (it->file_size(error) > (4u << 20) || !seen.insert(path).second) continue;
      // 29 bytes reach the interlace byte at offset 28. The signature is 8 bytes, and IHDR's
      // length and type take 8 more. Width and height take offsets 16 to 23, the depth is at 24
      // and the colour type at 25. A short file leaves the rest zero.
      std::uint8_t header[29] = {};
      std::ifstream in(path, std::ios::binary);
      in.read(reinterpret_cast<char*>(header), sizeof(header));
      // Packs the depth, colour type and interlace bytes: 8-bit RGBA, not interlaced, gives
      // 0x000608.
      const std::uint32_t kind = header[24] | (header[25] << 8) | (header[28] << 16);
      if (kinds[kind]++ < perKind) files.push_back(path);
    }
  }
  return files;
}

// The interlace byte of a file's IHDR (the first chunk).
bool IsInterlacedPng(const Bytes& file) { return file.size() > 28 && file[28] != 0; }

// Whole-pixel comparison of two decoded images: the same size and layout, the
// same bytes in every row and, for one-byte formats, the same colour and
// alpha behind every index that occurs.
void ExpectSamePixels(const OwnedImage& own, const OwnedImage& other) {
  ASSERT_EQ(own.image.width, other.image.width);
  ASSERT_EQ(own.image.height, other.image.height);
  ASSERT_EQ(own.image.pitch, other.image.pitch);
  ASSERT_EQ(own.image.format.bytesPerPixel, other.image.format.bytesPerPixel);
  ASSERT_EQ(own.image.format.alphaWidth, other.image.format.alphaWidth);
  ASSERT_EQ(own.image.format.alphaMask, other.image.format.alphaMask);
  ASSERT_NE(own.image.pixels, nullptr);
  ASSERT_NE(other.image.pixels, nullptr);
  // Marks which indices occur, so only those palette entries are compared.
  bool used[256] = {};
  for (int y = 0; y < own.image.height; ++y) {
    // The whole pitch is compared, which is the same for both images by the assertion above.
    ASSERT_EQ(std::memcmp(own.Row(y), other.Row(y), static_cast<std::size_t>(own.image.pitch)), 0) << "row " << y;
    if (own.image.format.bytesPerPixel == 1) {
      for (int x = 0; x < own.image.width; ++x) used[own.Row(y)[x]] = true;
    }
  }
  if (own.image.format.bytesPerPixel != 1) return;
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const ColorPaletteEntry& a = own.image.format.palette[i];
    const ColorPaletteEntry& b = other.image.format.palette[i];
    EXPECT_EQ(a.red, b.red) << "entry " << i;
    EXPECT_EQ(a.green, b.green) << "entry " << i;
    EXPECT_EQ(a.blue, b.blue) << "entry " << i;
    // Alphas are compared only when the format carries alpha.
    if (own.image.format.alphaWidth != 0) {
      EXPECT_EQ(a.alpha, b.alpha) << "entry " << i;
    }
  }
}

// Every installed file that libpng decodes, the own decoder decodes to the
// same pixels, interlaced files alone excepted (those it leaves to libpng by
// design).
TEST(PngInstalledFilesTest, DecodeWithoutErrorAndAlikeInBothDecoders) {
  const auto files = InstalledPngFiles(40);
  // Skips rather than fails on a machine with no PNG files in these folders.
  if (files.empty()) GTEST_SKIP() << "no PNG files installed";
  int interlacedCount = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const Bytes file = ReadHostFile(path);
    OwnedImage viaLibpng;
    ASSERT_EQ(RunLoader(DecodePngImage, file, viaLibpng.get()), 0);
    OwnedImage viaPipeline;
    // The full loader table must also succeed on every file that libpng decodes.
    ASSERT_EQ(RunAllLoaders(file, viaPipeline.get()), 0);
    OwnedImage own;
    const int ownResult = RunLoader(DecodePngImageInMemory, file, own.get());
    if (IsInterlacedPng(file)) {
      EXPECT_EQ(ownResult, -1);
      ++interlacedCount;
      continue;
    }
    ASSERT_EQ(ownResult, 0);
    ExpectSamePixels(own, viaLibpng);
  }
  // Records the file counts in the test report.
  RecordProperty("files", static_cast<int>(files.size()));
  RecordProperty("interlaced", interlacedCount);
}

// ---- damaged files ----

TEST(PngDamageTest, CutAndFlippedFilesFailCleanly) {
  std::vector<Bytes> files;
  // Covers RGBA, 2-bit palette with tRNS, interlaced 16-bit keyed grey, and keyed RGB.
  for (const PngCase& c : {PngCase{6, 8, false, false}, PngCase{3, 2, true, false}, PngCase{0, 16, true, true},
                           PngCase{2, 8, true, false}}) {
    files.push_back(EncodePng(MakeDesc(c, 6, 5, 21)));
  }
  for (const Bytes& file : files) {
    // Every third prefix length, from the empty file on, must fail through the whole loader table.
    for (std::size_t cut = 0; cut < file.size(); cut += 3) {
      OwnedImage image;
      EXPECT_EQ(RunAllLoaders(Bytes(file.begin(), file.begin() + cut), image.get()), -1) << cut;
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
      // Flips every bit, the top bit or the lowest bit of each byte in turn.
      for (std::uint8_t flip : {0xFF, 0x80, 0x01}) {
        Bytes damaged = file;
        damaged[at] ^= flip;
        OwnedImage image;
        const int result = RunAllLoaders(damaged, image.get());
        // A flip may leave a file that still loads. Then it must come with pixels.
        if (result == 0) {
          EXPECT_NE(image->pixels, nullptr);
        }
      }
    }
  }
}

// A file cut inside its image data: libpng's read stops at the end of the data, and its
// message ("Read Error", the read callback's) is kept as the load's reason instead of
// reaching stderr; the next load that succeeds has no reason.
TEST(PngDamageTest, ACutFileLeavesLibpngsReasonAndPrintsNothing) {
  const Bytes file = EncodePng(MakeDesc(PngCase{6, 8, false, false}, 32, 32, 9));
  OwnedImage image;
  testing::internal::CaptureStderr();
  // Cuts the file halfway, inside its image data.
  EXPECT_EQ(RunAllLoaders(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)), image.get()),
            -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(GetImageDecodeFailure(), "libpng: Read Error");
  OwnedImage whole;
  ASSERT_EQ(RunAllLoaders(file, whole.get()), 0);
  // A successful load clears the stored reason to the empty string.
  EXPECT_STREQ(GetImageDecodeFailure(), "");
}

TEST(PngDamageTest, AHeaderPromisingAHugeImageIsRefusedBeforeAllocating) {
  PngDesc desc = GreyDesc(8, 1, 1, {0});
  Bytes file = EncodePng(desc);
  // IHDR width and height 30000 x 30000 (the CRC is left wrong; the own
  // decoder does not check it, libpng does).
  const std::uint8_t big[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
  std::memcpy(file.data() + 16, big, 8);
  const int blocks = GetMemoryBlockCount();
  OwnedImage image;
  EXPECT_EQ(RunLoader(DecodePngImageInMemory, file, image.get()), -1);
  EXPECT_EQ(RunAllLoaders(file, image.get()), -1);
  // The block count after both refusals equals the count before, so no buffer was kept.
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

// ---- saving ----

class PngSaveTest : public memory_test::LogFolderTest {};

// Byte 25 of the file is IHDR's colour type; a shorter file gives -1.
int PngColorTypeOf(const Bytes& file) { return file.size() > 25 ? file[25] : -1; }

TEST_F(PngSaveTest, SavesRgbOrRgbaAndReadsBackTheSamePixels) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    OwnedImage source;
    ASSERT_EQ(alpha ? CreateARGB8BaseImage(5, 3, source.get()) : CreateXRGB8BaseImage(5, 3, source.get()), 0);
    Lcg lcg(5);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // Fills every four-byte pixel, the X byte included, with random bits.
        std::uint32_t v = lcg.Next();
        std::memcpy(static_cast<std::uint8_t*>(source->pixels) + y * source->pitch + 4 * x, &v, 4);
      }
    }
    const std::u16string path = memory_test::WindowsPath(folder_ / "saved.png");
    ASSERT_EQ(SaveBaseImageToPngFile(path.c_str(), source.get(), 6), 0);
    const Bytes file = ReadHostFile(folder_ / "saved.png");
    // An alpha source must be saved as RGBA (type 6), the other as RGB (type 2).
    EXPECT_EQ(PngColorTypeOf(file), alpha ? 6 : 2);
    OwnedImage back;
    ASSERT_EQ(RunAllLoaders(file, back.get()), 0);
    ASSERT_EQ(back->width, 5);
    ASSERT_EQ(back->height, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        const std::uint8_t* s = static_cast<const std::uint8_t*>(source->pixels) + y * source->pitch + 4 * x;
        // Steps through the loaded row by the loaded format's own pixel size, which may differ
        // from the source's four bytes.
        const std::uint8_t* b = back.Row(y) + back->format.bytesPerPixel * x;
        EXPECT_EQ(b[0], s[0]);
        EXPECT_EQ(b[1], s[1]);
        EXPECT_EQ(b[2], s[2]);
        // The alpha byte is compared only for the ARGB source; the X byte of an XRGB pixel is not
        // saved.
        if (alpha) {
          EXPECT_EQ(b[3], s[3]);
        }
      }
    }
  }
}

TEST_F(PngSaveTest, AFileThatCannotBeCreatedFails) {
  OwnedImage source;
  ASSERT_EQ(CreateRGB8BaseImage(2, 2, source.get()), 0);
  // Neither folder is created, so the file cannot be opened for writing.
  const std::u16string path = memory_test::WindowsPath(folder_ / "missing" / "folder" / "x.png");
  EXPECT_EQ(SaveBaseImageToPng(path.c_str(), source.get(), 6), -1);
}

}  // namespace
