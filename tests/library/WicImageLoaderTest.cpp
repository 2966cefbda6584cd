// The platform image loader: the factory's life with the image module, the
// place of the loader after every built-in one, the formats kept as decoded
// and those converted to ARGB8, what it refuses, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GifTestWriter.h"
#include "ImageTestSupport.h"
#include "MdBaseImageModule.h"
#include "MdBaseImageWin.h"
#include "MdImageComponents.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "Win32Ole.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;
using gif_test::GifDesc;
using gif_test::WriteGif;

// COM runs on the test's thread, as the library's start leaves it; the
// platform-loader order is put back afterwards.
class WicImageLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeWinApiTablePresent();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    order_ = GetPlatformImageLoaderOrder();
  }
  void TearDown() override {
    ReleaseWicImagingFactory();
    SetPlatformImageLoaderOrder(order_);
    CoUninitialize();
  }

  int order_ = 0;
};

// Screen 3 x 2; the frame covers it: indices 0 1 2 / 2 1 0; colours
// 0 (10, 20, 30), 1 (40, 50, 60), 2 transparent.
Bytes ThreeByTwoGif() {
  GifDesc desc;
  desc.screenWidth = 3;
  desc.screenHeight = 2;
  desc.width = 3;
  desc.height = 2;
  desc.transparent = 2;
  desc.colours = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {0, 0, 0}};
  desc.pixels = {0, 1, 2, 2, 1, 0};
  return WriteGif(desc);
}

// ARGB8 pixels as stored (blue, green, red, alpha) of ThreeByTwoGif.
const Bytes kGifBgra = {30, 20, 10, 255, 60, 50, 40, 255, 0, 0, 0, 0,
                        0, 0, 0, 0, 60, 50, 40, 255, 30, 20, 10, 255};

Bytes Pixels(const OwnedImage& image) {
  Bytes out;
  for (int y = 0; y < image.image.height; ++y) {
    out.insert(out.end(), image.Row(y), image.Row(y) + image.image.pitch);
  }
  return out;
}

// A bitmap file with a 40-byte header; rows as stored.
Bytes Bitmap(std::int32_t width, std::int32_t height, int bits, const Bytes& rows) {
  BmpDesc desc;
  desc.width = width;
  desc.height = height;
  desc.bitCount = bits;
  desc.pixelData = rows;
  return BuildBmp(desc);
}

// The same with the 12-byte header of the oldest files, which the built-in
// reader refuses.
Bytes CoreBitmap(std::uint16_t width, std::uint16_t height, int bits, const Bytes& rows) {
  Bytes out = {'B', 'M'};
  PutLE32(out, static_cast<std::uint32_t>(26 + rows.size()));
  PutLE32(out, 0);
  PutLE32(out, 26);
  PutLE32(out, 12);
  PutLE16(out, width);
  PutLE16(out, height);
  PutLE16(out, 1);
  PutLE16(out, static_cast<std::uint32_t>(bits));
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

TEST_F(WicImageLoaderTest, GifLoadsAsArgb8AfterEveryBuiltInLoaderRefusedIt) {
  const Bytes gif = ThreeByTwoGif();
  for (const ImageLoaderFunc* loader = ImageLoaderTable; *loader != nullptr; ++loader) {
    OwnedImage refused;
    EXPECT_EQ(RunLoader(*loader, gif, refused.get()), -1);
  }
  OwnedImage before;
  EXPECT_EQ(RunAllLoaders(gif, before.get()), -1);   // no factory yet

  ASSERT_EQ(CreateWicImagingFactory(), 0);
  EXPECT_EQ(GetPlatformImageLoaderOrder(), 1);
  OwnedImage image;
  ASSERT_EQ(RunAllLoaders(gif, image.get()), 0);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pitch, 12);
  EXPECT_EQ(image->format.bytesPerPixel, 4);
  EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(image->format.redMask, 0x00FF0000u);
  EXPECT_EQ(image->format.blueMask, 0x000000FFu);
  EXPECT_EQ(image->mipCount, 0);
  EXPECT_EQ(image->cubeFaceCount, 0);
  EXPECT_EQ(Pixels(image), kGifBgra);

  // The whole pipeline from memory, and the header-only flag, which this
  // loader does not consult.
  OwnedImage loaded;
  ASSERT_EQ(LoadBaseImageOrDIB(nullptr, gif.data(), gif.size(), 1, 0, 0, 0, loaded.get(), nullptr, nullptr), 0);
  EXPECT_EQ(Pixels(loaded), kGifBgra);
  OwnedImage header;
  ASSERT_EQ(RunLoader(DecodeImageWithWic, gif, header.get(), 1), 0);
  EXPECT_NE(header->pixels, nullptr);
}

TEST_F(WicImageLoaderTest, TwentyFourAndThirtyTwoBitBitmapsKeepTheirLayout) {
  ASSERT_EQ(CreateWicImagingFactory(), 0);
  struct Case {
    const char* name;
    Bytes file;
    int bytesPerPixel;
    std::uint32_t alphaMask, redMask, blueMask;
    int pitch;
    Bytes pixels;   // rows top first
  };
  const Case cases[] = {
      // 2 x 2, bottom-up, file rows of 6 bytes padded to 8; the image's
      // pitch is 3 x width, without padding.
      {"24-bit", Bitmap(2, 2, 24, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), 3, 0, 0x00FF0000u,
       0x000000FFu, 6, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      {"24-bit, 12-byte header", CoreBitmap(1, 2, 24, {1, 2, 3, 0, 4, 5, 6, 0}), 3, 0, 0x00FF0000u, 0x000000FFu, 3,
       {4, 5, 6, 1, 2, 3}},
      {"32-bit, 12-byte header", CoreBitmap(1, 1, 32, {1, 2, 3, 4}), 4, 0, 0x00FF0000u, 0x000000FFu, 4, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeImageWithWic, c.file, image.get()), 0);
    EXPECT_EQ(image->format.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(image->format.colorBits, 8 * c.bytesPerPixel);
    EXPECT_EQ(image->format.alphaMask, c.alphaMask);
    EXPECT_EQ(image->format.redMask, c.redMask);
    EXPECT_EQ(image->format.blueMask, c.blueMask);
    EXPECT_EQ(image->pitch, c.pitch);
    EXPECT_EQ(Pixels(image), c.pixels);
  }
  // A 12-byte-header file reaches the platform loader through the pipeline.
  OwnedImage core;
  ASSERT_EQ(RunAllLoaders(CoreBitmap(1, 2, 24, {1, 2, 3, 0, 4, 5, 6, 0}), core.get()), 0);
  EXPECT_EQ(Pixels(core), (Bytes{4, 5, 6, 1, 2, 3}));
}

TEST_F(WicImageLoaderTest, RefusesWhatIsNotAMemoryStreamOrNotDecoded) {
  ASSERT_EQ(CreateWicImagingFactory(), 0);
  const Bytes gif = ThreeByTwoGif();
  const int blocks = GetMemoryBlockCount();
  // The same memory behind other callbacks is not a memory stream.
  MemoryStream* memory = OpenMemoryStream(gif.data(), gif.size());
  ASSERT_NE(memory, nullptr);
  ImageLoaderStream stream;
  stream.callbacks = *GetFileStreamCallbacks();
  stream.handle = memory;
  OwnedImage image;
  EXPECT_EQ(DecodeImageWithWic(&stream, image.get(), 0), -1);
  CloseMemoryStream(memory);

  const Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
  Bytes broken = gif;
  broken.resize(broken.size() / 2);
  for (const Bytes* data : {&png, static_cast<const Bytes*>(&broken)}) {
    OwnedImage refused;
    EXPECT_EQ(RunLoader(DecodeImageWithWic, *data, refused.get()), -1);
    EXPECT_EQ(refused->pixels, nullptr);
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

TEST_F(WicImageLoaderTest, AfterTheReleaseEveryLoadRefusesAndTheOrderStays) {
  const Bytes gif = ThreeByTwoGif();
  ASSERT_EQ(CreateWicImagingFactory(), 0);
  OwnedImage loaded;
  ASSERT_EQ(RunLoader(DecodeImageWithWic, gif, loaded.get()), 0);
  EXPECT_EQ(ReleaseWicImagingFactory(), 0);
  EXPECT_EQ(ReleaseWicImagingFactory(), 0);
  OwnedImage refused;
  EXPECT_EQ(RunLoader(DecodeImageWithWic, gif, refused.get()), -1);
  EXPECT_EQ(GetPlatformImageLoaderOrder(), 1);

  // Without COM on the thread the factory cannot be made; the order is set
  // all the same and the built-in loaders go on.
  CoUninitialize();
  SetPlatformImageLoaderOrder(0);
  EXPECT_EQ(CreateWicImagingFactory(), 0);
  EXPECT_EQ(GetPlatformImageLoaderOrder(), 1);
  EXPECT_EQ(RunLoader(DecodeImageWithWic, gif, refused.get()), -1);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
}

// The image module starts and ends with the library once installed: its
// start makes the factory, its end releases it.
TEST_F(WicImageLoaderTest, TheImageModuleOwnsTheFactory) {
  const LibraryComponentHooks saved = LibraryComponents;
  LibraryComponents.startImageModule = nullptr;
  LibraryComponents.endImageModule = nullptr;
  InstallImageComponents();
  EXPECT_EQ(LibraryComponents.startImageModule, &InitBaseImageModule);
  EXPECT_EQ(LibraryComponents.endImageModule, &TermBaseImageModule);
  LibraryComponents = saved;

  if (IsBaseImageModuleStarted()) {
    ASSERT_EQ(TermBaseImageModule(), 0);
  }
  const Bytes gif = ThreeByTwoGif();
  ASSERT_EQ(InitBaseImageModule(), 0);
  OwnedImage image;
  EXPECT_EQ(RunAllLoaders(gif, image.get()), 0);
  ASSERT_EQ(TermBaseImageModule(), 0);
  OwnedImage refused;
  EXPECT_EQ(RunAllLoaders(gif, refused.get()), -1);
}

TEST_F(WicImageLoaderTest, CutAndFlippedFilesFailCleanly) {
  ASSERT_EQ(CreateWicImagingFactory(), 0);
  GifDesc interlaced;
  interlaced.screenWidth = 6;
  interlaced.screenHeight = 7;
  interlaced.left = 1;
  interlaced.top = 2;
  interlaced.width = 4;
  interlaced.height = 5;
  interlaced.interlace = true;
  interlaced.localMap = true;
  interlaced.transparent = 1;
  interlaced.colours = {{1, 2, 3}, {4, 5, 6}};
  for (int i = 0; i < 20; ++i) interlaced.pixels.push_back(static_cast<std::uint8_t>(i % 3 == 0));
  const std::vector<Bytes> files = {ThreeByTwoGif(), WriteGif(interlaced),
                                    CoreBitmap(3, 2, 24, Bytes(24, 5)), CoreBitmap(2, 1, 32, Bytes(8, 6))};
  const int blocks = GetMemoryBlockCount();
  for (const Bytes& file : files) {
    ASSERT_FALSE(file.empty());
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
      OwnedImage image;
      if (RunLoader(DecodeImageWithWic, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
                    image.get()) == 0) {
        EXPECT_NE(image->pixels, nullptr);
      }
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
      for (std::uint8_t flip : {0xFF, 0x80, 0x08, 0x01}) {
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

}  // namespace
