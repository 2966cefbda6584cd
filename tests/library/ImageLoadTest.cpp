// The image load pipeline: the loader search and its order, loads from files
// and from memory, header-only loads, mirroring, the colour key and
// premultiplied alpha, separate alpha images and their names.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// A 24-bit BMP of 3 x 2 pixels given top row first as (red, green, blue).
Bytes SmallBmp(const std::vector<std::array<int, 3>>& pixels) {
  // Builds the file with BmpDesc: a negative height makes the rows top-down, so the first three
  // entries of pixels become image row 0.
  BmpDesc desc;
  desc.width = 3;
  desc.height = -2;
  desc.bitCount = 24;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const auto& p = pixels[static_cast<std::size_t>(y) * 3 + x];
      // Each pixel is stored blue, green, red, so (10, 20, 30) is written as 30, 20, 10; the tests
      // below read bytes back in this order.
      desc.pixelData.insert(desc.pixelData.end(), {static_cast<std::uint8_t>(p[2]), static_cast<std::uint8_t>(p[1]),
                                                   static_cast<std::uint8_t>(p[0])});
    }
    // Pads each 9-byte row (3 pixels of 3 bytes) to 12, a multiple of four, which is why the loads
    // below report a pitch of 12.
    desc.pixelData.insert(desc.pixelData.end(), {0, 0, 0});
  }
  return BuildBmp(desc);
}

// Pixels 0 and 2 of row 0 equal the key colour 0xFF00FF, and the middle of row 1 differs from it
// by one in blue, so the key tests can check both an exact match and a near miss.
const std::vector<std::array<int, 3>> kPicture = {{255, 0, 255}, {10, 20, 30}, {255, 0, 255},
                                                  {1, 2, 3},     {255, 0, 254}, {40, 50, 60}};

// Saves ImageLoadDefaultSettings in SetUp and puts it back in TearDown, so a test that changes
// those defaults (the user loader list, say) does not carry them into the next test.
class ImageLoadTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    saved_ = ImageLoadDefaultSettings;
  }
  void TearDown() override {
    ImageLoadDefaultSettings = saved_;
    LogFolderTest::TearDown();
  }
  // The ofstream is destroyed when the function returns, so the file is flushed and closed before
  // the caller loads from the returned path.
  std::u16string Write(const char* name, const Bytes& data) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return PathOf(name);
  }

  ImageLoadDefaults saved_;
};

// ---- the loader search ----

struct LoaderLog {
  // The ids of the loaders in call order: 1 for the refusing loader, 2 for the accepting one.
  std::vector<int> calls;
  // Stays true only while every loader found the stream at offset 0 and the image record all zero.
  bool sawCleanState = true;
};
// Global because the loaders are plain function pointers with no user data; each test resets it
// before a run.
LoaderLog g_log;

// Compares Tell with 0, and the image bytes with a value-initialised BASEIMAGE, using memcmp.
int CheckState(ImageLoaderStream* stream, BASEIMAGE* image) {
  const BASEIMAGE empty = {};
  if (stream->callbacks.Tell(stream->handle) != 0 || std::memcmp(image, &empty, sizeof(empty)) != 0) {
    g_log.sawCleanState = false;
  }
  return 0;
}

// Moves the stream and dirties the image, then refuses.
int MessyRefusingLoader(ImageLoaderStream* stream, BASEIMAGE* image) {
  CheckState(stream, image);
  g_log.calls.push_back(1);
  // Leaves the stream at 5 and the width and pitch set, so the next loader's CheckState fails
  // unless the search rewinds the stream and clears the image between loaders.
  stream->callbacks.Seek(stream->handle, 5, FILE_SEEK_SET);
  image->width = 99;
  image->pitch = 7;
  return -1;
}

int AcceptingLoader(ImageLoaderStream* stream, BASEIMAGE* image) {
  CheckState(stream, image);
  g_log.calls.push_back(2);
  // 1234 is a width no table loader would give for the 3 x 2 file, so the result shows which
  // loader won.
  image->width = 1234;
  return 0;
}

TEST_F(ImageLoadTest, UserLoadersComeFirstEachOnARewoundStreamAndClearImage) {
  const Bytes file = SmallBmp(kPicture);
  g_log = LoaderLog();
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  // Two refusing loaders ahead of the accepting one give the expected call order {1, 1, 2}.
  params.userLoaders[0] = MessyRefusingLoader;
  params.userLoaders[1] = MessyRefusingLoader;
  params.userLoaders[2] = AcceptingLoader;
  params.userLoaderCount = 3;
  MemoryStream* memory = OpenMemoryStream(file.data(), file.size());
  ImageLoaderStream stream{*GetMemoryStreamCallbacks(), memory};
  OwnedImage image;
  ASSERT_EQ(RunImageLoaders(&params, &stream, image.get()), 0);
  EXPECT_EQ(g_log.calls, (std::vector<int>{1, 1, 2}));
  EXPECT_TRUE(g_log.sawCleanState);
  EXPECT_EQ(image->width, 1234);

  // Refused by every user loader: a table loader takes it from offset 0.
  params.userLoaderCount = 2;
  g_log = LoaderLog();
  OwnedImage fromTable;
  // The same stream is reused after the first run moved it, so this load succeeding shows the
  // search rewinds the stream itself.
  ASSERT_EQ(RunImageLoaders(&params, &stream, fromTable.get()), 0);
  EXPECT_EQ(g_log.calls, (std::vector<int>{1, 1}));
  // 3 and 12 are SmallBmp's width and padded row length, not AcceptingLoader's 1234, so the table
  // loader produced this image.
  EXPECT_EQ(fromTable->width, 3);
  EXPECT_EQ(fromTable->pitch, 12);
  CloseMemoryStream(memory);
}

TEST_F(ImageLoadTest, DefaultUserLoadersAreCopiedIntoTheParams) {
  // Fills the default list to IMAGE_USER_LOADER_MAX refusing loaders; one more add returns -1, so
  // AcceptingLoader never joins and every user loader refuses.
  ASSERT_EQ(ClearImageLoadUserLoaders(), 0);
  for (int i = 0; i < IMAGE_USER_LOADER_MAX; ++i) ASSERT_EQ(AddImageLoadUserLoader(MessyRefusingLoader), 0);
  EXPECT_EQ(AddImageLoadUserLoader(AcceptingLoader), -1);
  ImageLoadParams params;
  // The argument 1 becomes headerOnlyFlag, and the current defaults, including the full user
  // loader list, are copied into params.
  InitImageLoadParams(&params, 1);
  EXPECT_EQ(params.userLoaderCount, IMAGE_USER_LOADER_MAX);
  EXPECT_EQ(params.headerOnlyFlag, 1);
  EXPECT_EQ(params.memoryCallbacks.Read, GetMemoryStreamCallbacks()->Read);
  EXPECT_EQ(params.fileFunctions.Open, GetActiveFileStreamFunctions()->Open);
  g_log = LoaderLog();
  OwnedImage image;
  const Bytes file = SmallBmp(kPicture);
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, file.data(), file.size(), 1, 0, 0, 0, image.get(), nullptr,
                                    nullptr),
            0);
  // The table's BMP loader takes the file after the user loaders; a call count equal to the
  // maximum shows that each copied loader ran exactly once.
  EXPECT_EQ(g_log.calls.size(), static_cast<std::size_t>(IMAGE_USER_LOADER_MAX));
}

TEST_F(ImageLoadTest, DataThatNoLoaderAcceptsFailsAndKeepsNothing) {
  const int blocks = GetMemoryBlockCount();
  // Starts with a GIF signature but has no valid content after it.
  const Bytes junk = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  OwnedImage image;
  EXPECT_EQ(LoadBaseImageOrDIB(nullptr, junk.data(), junk.size(), 1, 0, 0, 0, image.get(), nullptr, nullptr), -1);
  EXPECT_EQ(LoadBaseImageOrDIB(Write("junk.gif", junk).c_str(), nullptr, 0, 0, 0, 0, 0, image.get(), nullptr, nullptr),
            -1);
  EXPECT_EQ(LoadBaseImageOrDIB(PathOf("absent.png").c_str(), nullptr, 0, 0, 0, 0, 0, image.get(), nullptr, nullptr),
            -1);
  EXPECT_EQ(LoadBaseImageOrDIB(nullptr, nullptr, 10, 1, 0, 0, 0, image.get(), nullptr, nullptr), -1);
  EXPECT_EQ(LoadBaseImageOrDIB(Write("empty.bmp", {}).c_str(), nullptr, 0, 0, 0, 0, 0, image.get(), nullptr, nullptr),
            -1);
  // All five failures used the same record: no pixels are left in it and no block is left
  // outstanding.
  EXPECT_EQ(image->pixels, nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

TEST_F(ImageLoadTest, FilesAndMemoryGiveTheSameImageWhateverThePlatformOrder) {
  PngDesc desc;
  desc.width = 4;
  desc.height = 2;
  // Colour type 6 at the default depth 8 gives 4 bytes per pixel, so a row of 4 pixels has the
  // pitch of 16 checked below.
  desc.colorType = 6;
  FillSamples(desc, 3);
  const Bytes png = EncodePng(desc);
  const std::u16string path = Write("pic.png", png);
  // Under each platform loader order, the file load and the memory load must give byte-identical
  // rows.
  for (int order : {1, 0}) {
    SetPlatformImageLoaderOrder(order);
    EXPECT_EQ(GetPlatformImageLoaderOrder(), order);
    OwnedImage fromFile;
    OwnedImage fromMemory;
    ASSERT_EQ(LoadBaseImageOrDIB(path.c_str(), nullptr, 0, 0, 0, 0, 0, fromFile.get(), nullptr, nullptr), 0);
    ASSERT_EQ(LoadBaseImageOrDIB(nullptr, png.data(), png.size(), 1, 0, 0, 0, fromMemory.get(), nullptr, nullptr), 0);
    ASSERT_EQ(fromFile->pitch, 16);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(fromFile.Row(y), fromMemory.Row(y), 16), 0);
    EXPECT_EQ(fromFile.Row(1)[3], desc.samples[4 * 4 + 3]);  // alpha of the first pixel of row 1
  }
}

TEST_F(ImageLoadTest, HeaderOnlyLoadsRunNoFurtherStep) {
  const Bytes file = SmallBmp(kPicture);
  ImageLoadParams params;
  InitImageLoadParams(&params, 1);
  // Premultiply, the colour key and the flag the mirror test sets are all asked for; a header-only
  // load must skip them, leaving 3 bytes per pixel, no pixels and no new blocks.
  params.premultiplyFlag = 1;
  params.colorKeyFlag = 1;
  params.keyColor = 0xFF00FF;
  OwnedImage image;
  const int blocks = GetMemoryBlockCount();
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, file.data(), file.size(), 1, 0, 1, 0, image.get(), nullptr,
                                    nullptr),
            0);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pitch, 12);
  EXPECT_EQ(image->format.bytesPerPixel, 3);  // not made ARGB8
  EXPECT_EQ(image->pixels, nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

TEST_F(ImageLoadTest, MirrorFlagReversesEveryRow) {
  const Bytes file = SmallBmp(kPicture);
  OwnedImage image;
  // Each row is reversed pixel by pixel, while each pixel keeps its blue, green, red byte order:
  // row 1's last pixel (40, 50, 60) comes first as 60, 50, 40.
  ASSERT_EQ(LoadBaseImageOrDIB(nullptr, file.data(), file.size(), 1, 0, 1, 0, image.get(), nullptr, nullptr), 0);
  EXPECT_EQ(std::vector<int>(image.Row(0), image.Row(0) + 9), (std::vector<int>{255, 0, 255, 30, 20, 10, 255, 0, 255}));
  EXPECT_EQ(std::vector<int>(image.Row(1), image.Row(1) + 9), (std::vector<int>{60, 50, 40, 254, 0, 255, 3, 2, 1}));
}

TEST_F(ImageLoadTest, PremultiplyWithColourKeyMakesKeyPixelsTransparent) {
  const Bytes file = SmallBmp(kPicture);
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  params.premultiplyFlag = 1;
  params.colorKeyFlag = 1;
  params.keyColor = 0xFF00FF;
  OwnedImage image;
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, file.data(), file.size(), 1, 0, 0, 0, image.get(), nullptr,
                                    nullptr),
            0);
  EXPECT_EQ(image->format.bytesPerPixel, 4);
  EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
  auto pixel = [&](int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, image.Row(y) + 4 * x, 4);
    return v;
  };
  // Key pixels become zero in all four bytes, alpha included.
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(2, 0), 0u);
  // Read from the high byte as alpha, red, green, blue: 0xFF, 0x0A = 10, 0x14 = 20, 0x1E = 30, the
  // opaque pixel (10, 20, 30).
  EXPECT_EQ(pixel(1, 0), 0xFF0A141Eu);
  EXPECT_EQ(pixel(1, 1), 0xFFFF00FEu);  // one step from the key stays

  // A separate alpha image keeps the key from making transparency.
  OwnedImage withAlphaImage;
  // The same load with the alpha-image flag set stays at 3 bytes per pixel, and key pixel 0 keeps
  // its blue byte of 255.
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, file.data(), file.size(), 1, 0, 0, 1, withAlphaImage.get(),
                                    nullptr, nullptr),
            0);
  EXPECT_EQ(withAlphaImage->format.bytesPerPixel, 3);
  EXPECT_EQ(withAlphaImage.Row(0)[0], 255);
}

TEST_F(ImageLoadTest, PremultiplyScalesColourByAlpha) {
  PngDesc desc;
  desc.width = 1;
  desc.height = 1;
  desc.colorType = 6;
  desc.samples = {255, 128, 64, 128};
  const Bytes png = EncodePng(desc);
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  params.premultiplyFlag = 1;
  params.colorKeyFlag = 1;
  OwnedImage image;
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, png.data(), png.size(), 1, 0, 0, 0, image.get(), nullptr,
                                    nullptr),
            0);
  // Bytes come out blue, green, red, alpha: 64 x 128 / 255 gives 32, 128 x 128 / 255 gives 64, 255
  // x 128 / 255 gives 128, and alpha stays 128.
  EXPECT_EQ(std::vector<int>(image.Row(0), image.Row(0) + 4), (std::vector<int>{32, 64, 128, 128}));
}

TEST_F(ImageLoadTest, TheDibFormComesOutInItsOwnBlocksAndFailsCleanlyWithoutThem) {
  const Bytes file = SmallBmp(kPicture);
  const int blocks = GetMemoryBlockCount();
  OwnedImage image;
  // Without somewhere to put the DIB the load fails and keeps nothing.
  EXPECT_EQ(LoadBaseImageOrDIB(nullptr, file.data(), file.size(), 1, 1, 0, 0, image.get(), nullptr, nullptr), -1);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  // With them, the header and the rows are the caller's two blocks; nothing else stays.
  void* info = nullptr;
  void* pixels = nullptr;
  ASSERT_EQ(LoadBaseImageOrDIB(nullptr, file.data(), file.size(), 1, 1, 0, 0, image.get(), &info, &pixels), 0);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(pixels, nullptr);
  // A negative biHeight marks a top-down DIB.
  EXPECT_EQ(static_cast<const BITMAPINFO*>(info)->bmiHeader.biHeight < 0, true);
  // Exactly two new blocks, the header and the rows, which the caller now owns; freeing both
  // brings the count back.
  EXPECT_EQ(GetMemoryBlockCount(), blocks + 2);
  FreeMemoryBlock(pixels);
  FreeMemoryBlock(info);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

// ---- separate alpha images ----

TEST(MakeAlphaImagePathTest, InsertsBeforeTheLastDot) {
  // Cases show that "_a" goes before the last dot anywhere in the path, even a dot in a directory
  // name as in "a.b/c". A path with no dot gets it at the end, so the empty path gives "_a".
  const struct {
    std::u16string path;
    std::u16string want;
  } cases[] = {{u"pic/title.png", u"pic/title_a.png"},
               {u"pic/title", u"pic/title_a"},
               {u"a.b/c", u"a_a.b/c"},
               {u"x.tar.gz", u"x.tar_a.gz"},
               {u"画像.png", u"画像_a.png"},
               {u"", u"_a"}};
  for (const auto& c : cases) {
    WCHAR buffer[64];
    // The buffer size is given in bytes, not in WCHARs.
    EXPECT_EQ(MakeAlphaImagePath(c.path.c_str(), buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::u16string(buffer), c.want);
  }
}

TEST(MakeAlphaImagePathTest, StaysWithinTheBuffer) {
  WCHAR buffer[8];
  // Fills the buffer with '#' so that any write past the allowed four units shows at buffer[4].
  for (WCHAR& c : buffer) c = u'#';
  // A room of 4 units holds "tit" and its terminator; the call's result is not checked here, only
  // the contents.
  MakeAlphaImagePath(u"title.png", buffer, 4 * sizeof(WCHAR));
  EXPECT_EQ(std::u16string(buffer), u"tit");
  EXPECT_EQ(buffer[4], u'#');
}

TEST_F(ImageLoadTest, AlphaImagesLoadFromTheirFileOrFromMemory) {
  const Bytes colour = SmallBmp(kPicture);
  const Bytes alpha = SmallBmp({{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}, {5, 5, 5}, {4, 4, 4}});
  const std::u16string path = Write("c.bmp", colour);
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);

  OwnedImage image, alphaImage;
  // The colour image loads, but with no alpha file the call returns 1 and leaves the alpha record
  // empty.
  EXPECT_EQ(LoadBaseImageWithAlphaImage(&params, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, image.get(),
                                        alphaImage.get(), 0, 0),
            1);  // no c_a.bmp yet
  EXPECT_NE(image->pixels, nullptr);
  EXPECT_EQ(alphaImage->pixels, nullptr);

  // Named by the MakeAlphaImagePath rule, so the next load finds it beside c.bmp.
  Write("c_a.bmp", alpha);
  OwnedImage image2, alpha2;
  EXPECT_EQ(LoadBaseImageWithAlphaImage(&params, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, image2.get(),
                                        alpha2.get(), 1, 0),
            0);
  // Alpha row 0 holds 9, 8, 7; mirrored, 7 comes first. Likewise the colour image's middle pixel
  // shows its blue byte of 30 at offset 3.
  EXPECT_EQ(alpha2.Row(0)[0], 7);  // mirrored like the colour image
  EXPECT_EQ(image2.Row(0)[3], 30);

  OwnedImage image3, alpha3;
  EXPECT_EQ(LoadBaseImageWithAlphaImage(&params, nullptr, colour.data(), colour.size(), 1, alpha.data(), alpha.size(),
                                        1, image3.get(), alpha3.get(), 0, 0),
            0);
  // Not mirrored: row 1 starts with the pixel (6, 6, 6).
  EXPECT_EQ(alpha3.Row(1)[0], 6);

  OwnedImage image4, alpha4;
  EXPECT_EQ(LoadBaseImageWithAlphaImage(&params, nullptr, colour.data(), colour.size(), 1, alpha.data(), alpha.size(),
                                        2, image4.get(), alpha4.get(), 0, 0),
            1);
  OwnedImage image5;
  EXPECT_EQ(LoadBaseImageWithAlphaImage(&params, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, image5.get(), nullptr, 0,
                                        0),
            1);
  OwnedImage image6, alpha6;
  EXPECT_EQ(LoadBaseImageWithAlphaImage(&params, PathOf("none.bmp").c_str(), nullptr, 0, 0, nullptr, 0, 0,
                                        image6.get(), alpha6.get(), 0, 0),
            -1);
}

}  // namespace
