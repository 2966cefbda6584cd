// TIFF files through libtiff, laid out byte by byte in the test: both byte
// orders, strips placed from the top, palette images, header-only loads,
// images without rows, the byte-order check that runs before libtiff, the
// sample count checked before libtiff decodes a strip, and libtiff's messages
// in the library log.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "ImageDamageSupport.h"
#include "MdExtLib.h"
#include "MdMemory.h"
#include "MemoryTestSupport.h"

// The sanitizers' allocator hooks, when their allocator is linked in.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                          void (*)(const volatile void*)) __attribute__((weak));

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// An uncompressed TIFF: 8-bit samples, RGB (photometric 2, 3 samples) or
// palette (photometric 3, 1 sample and a colour map of 256 x 3 16-bit values).
struct TiffDesc {
  bool bigEndian = false;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t rowsPerStrip = 0;  // 0: no tag
  bool palette = false;
  std::vector<std::uint16_t> colourMap;  // red[256], green[256], blue[256]
  Bytes samples;                         // the rows as stored
  bool unknownTag = false;               // a tag libtiff does not know, which it warns about
  std::uint32_t claimedWidth = 0;        // non-zero: the sides the directory gives instead
  std::uint32_t claimedHeight = 0;
  std::uint16_t claimedSamples = 0;      // non-zero: the samples per pixel the directory gives, with one
                                         // bits-per-sample value for all of them
  std::uint16_t compression = 1;         // the compression the directory names (the samples stay as given)
};

class TiffWriter {
 public:
  explicit TiffWriter(bool bigEndian) : bigEndian_(bigEndian) {}
  void U16(std::uint32_t v) {
    if (bigEndian_) {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    } else {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  void U32(std::uint32_t v) {
    if (bigEndian_) {
      U16(v >> 16);
      U16(v & 0xFFFF);
    } else {
      U16(v & 0xFFFF);
      U16(v >> 16);
    }
  }
  Bytes out;

 private:
  bool bigEndian_;
};

Bytes BuildTiff(const TiffDesc& d) {
  TiffWriter w(d.bigEndian);
  w.out = d.bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  w.U16(42);
  w.U32(0);  // the directory's offset, filled below
  const int samples = d.palette ? 1 : 3;
  const std::uint32_t rowBytes = d.width * samples;
  const std::uint32_t rowsPerStrip = d.rowsPerStrip == 0 ? d.height : d.rowsPerStrip;
  const std::uint32_t strips = (d.height + rowsPerStrip - 1) / rowsPerStrip;
  // The strips, then the arrays the directory points at.
  std::vector<std::uint32_t> offsets, counts;
  for (std::uint32_t s = 0; s < strips; ++s) {
    const std::uint32_t first = s * rowsPerStrip;
    const std::uint32_t rows = std::min(rowsPerStrip, d.height - first);
    offsets.push_back(static_cast<std::uint32_t>(w.out.size()));
    counts.push_back(rows * rowBytes);
    w.out.insert(w.out.end(), d.samples.begin() + first * rowBytes, d.samples.begin() + (first + rows) * rowBytes);
  }
  if (w.out.size() % 2 != 0) w.out.push_back(0);
  const std::uint32_t bitsAt = static_cast<std::uint32_t>(w.out.size());
  for (int i = 0; i < 3; ++i) w.U16(8);
  const std::uint32_t offsetsAt = static_cast<std::uint32_t>(w.out.size());
  for (std::uint32_t v : offsets) w.U32(v);
  const std::uint32_t countsAt = static_cast<std::uint32_t>(w.out.size());
  for (std::uint32_t v : counts) w.U32(v);
  const std::uint32_t mapAt = static_cast<std::uint32_t>(w.out.size());
  for (std::uint16_t v : d.colourMap) w.U16(v);

  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;  // value: SHORT in the first two bytes, or LONG, or an offset
  };
  std::vector<Entry> entries = {
      {256, 4, 1, d.claimedWidth != 0 ? d.claimedWidth : d.width},
      {257, 4, 1, d.claimedHeight != 0 ? d.claimedHeight : d.height},
      d.claimedSamples != 0 ? Entry{258, 3, 1, 8}
                            : Entry{258, 3, static_cast<std::uint32_t>(samples), samples == 1 ? 8u : bitsAt},
      {259, 3, 1, d.compression},
      {262, 3, 1, d.palette ? 3u : 2u},
      {273, 4, strips, strips == 1 ? offsets[0] : offsetsAt},
      {277, 3, 1, d.claimedSamples != 0 ? d.claimedSamples : static_cast<std::uint32_t>(samples)},
  };
  if (d.rowsPerStrip != 0) entries.push_back({278, 4, 1, d.rowsPerStrip});
  entries.push_back({279, 4, strips, strips == 1 ? counts[0] : countsAt});
  if (d.palette) entries.push_back({320, 3, static_cast<std::uint32_t>(d.colourMap.size()), mapAt});
  if (d.unknownTag) entries.push_back({65000, 3, 1, 7});

  const std::uint32_t directoryAt = static_cast<std::uint32_t>(w.out.size());
  w.U16(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    w.U16(e.tag);
    w.U16(e.type);
    w.U32(e.count);
    if (e.type == 3 && e.count == 1) {
      w.U16(e.value);
      w.U16(0);
    } else {
      w.U32(e.value);
    }
  }
  w.U32(0);  // no further directory
  TiffWriter offset(d.bigEndian);
  offset.U32(directoryAt);
  std::memcpy(w.out.data() + 4, offset.out.data(), 4);
  return w.out;
}

// RGB samples of a w x h picture: pixel (x, y) is (10 x + 1, 20 y + 2, x + y + 3).
Bytes RgbSamples(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out.insert(out.end(), {static_cast<std::uint8_t>(10 * x + 1), static_cast<std::uint8_t>(20 * y + 2),
                             static_cast<std::uint8_t>(x + y + 3)});
    }
  }
  return out;
}

// The ARGB8 bytes (blue, green, red, 255) the same picture must load as.
Bytes ExpectedArgb(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out.insert(out.end(), {static_cast<std::uint8_t>(x + y + 3), static_cast<std::uint8_t>(20 * y + 2),
                             static_cast<std::uint8_t>(10 * x + 1), 255});
    }
  }
  return out;
}

Bytes PixelBytes(const OwnedImage& image) {
  const auto* p = static_cast<const std::uint8_t*>(image.image.pixels);
  return Bytes(p, p + static_cast<std::size_t>(image.image.pitch) * image.image.height);
}

class TiffTest : public memory_test::LogFolderTest {};

TEST_F(TiffTest, BothByteOrdersLoadTheSamePicture) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "MM" : "II");
    TiffDesc desc;
    desc.bigEndian = bigEndian;
    desc.width = 3;
    desc.height = 2;
    desc.samples = RgbSamples(3, 2);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeTiffImage, BuildTiff(desc), image.get()), 0);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pitch, 12);
    EXPECT_EQ(image->format.colorBits, 32);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image->format.redMask, 0x00FF0000u);
    EXPECT_EQ(PixelBytes(image), ExpectedArgb(3, 2));
  }
}

TEST_F(TiffTest, StripsArePlacedFromTheTop) {
  // Height 5 in strips of 3: rows 0 to 2 from the first strip, 3 and 4 from
  // the second. Rows per strip above the height, or none, make one strip.
  for (std::uint32_t rowsPerStrip : {3u, 1u, 2u, 5u, 9u, 0u}) {
    SCOPED_TRACE(rowsPerStrip);
    TiffDesc desc;
    desc.width = 2;
    desc.height = 5;
    desc.rowsPerStrip = rowsPerStrip;
    desc.samples = RgbSamples(2, 5);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeTiffImage, BuildTiff(desc), image.get()), 0);
    EXPECT_EQ(PixelBytes(image), ExpectedArgb(2, 5));
  }
}

TEST_F(TiffTest, APaletteImageLoadsAsOpaqueArgb8) {
  TiffDesc desc;
  desc.palette = true;
  desc.width = 4;
  desc.height = 1;
  desc.colourMap.assign(768, 0);
  // Entry i: red i, green 255 - i, blue 7 (16-bit values: the 8-bit value x 257).
  for (int i = 0; i < 256; ++i) {
    desc.colourMap[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 257);
    desc.colourMap[256 + static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((255 - i) * 257);
    desc.colourMap[512 + static_cast<std::size_t>(i)] = 7 * 257;
  }
  desc.samples = {0, 1, 128, 255};
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeTiffImage, BuildTiff(desc), image.get()), 0);
  EXPECT_EQ(image->format.bytesPerPixel, 4);
  EXPECT_EQ(PixelBytes(image), (Bytes{7, 255, 0, 255, 7, 254, 1, 255, 7, 127, 128, 255, 7, 0, 255, 255}));
}

TEST_F(TiffTest, HeaderOnlyGivesArgb8SizesWithoutPixels) {
  TiffDesc desc;
  desc.width = 7;
  desc.height = 3;
  desc.samples = RgbSamples(7, 3);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeTiffImage, BuildTiff(desc), image.get(), 1), 0);
  EXPECT_EQ(image->width, 7);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->pitch, 28);
  EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(image->pixels, nullptr);
}

// libtiff itself opens no file of height 0 (its strip size would be 0), so
// the height is made 0 where libtiff hands it out: its own tag-method hook
// answers 0 for the image length of the files opened while `ReportNoRows` is
// set. An image without rows is accepted as one.
bool ReportNoRows = false;
TIFFVGetMethod LibtiffGetField = nullptr;
TIFFExtendProc PreviousTagExtender = nullptr;

int GetFieldWithoutRows(TIFF* tiff, std::uint32_t tag, va_list arguments) {
  if (tag == TIFFTAG_IMAGELENGTH) {
    *va_arg(arguments, std::uint32_t*) = 0;
    return 1;
  }
  return LibtiffGetField(tiff, tag, arguments);
}

void ExtendWithoutRows(TIFF* tiff) {
  if (PreviousTagExtender != nullptr) PreviousTagExtender(tiff);
  if (!ReportNoRows) return;
  TIFFTagMethods* methods = TIFFAccessTagMethods(tiff);
  LibtiffGetField = methods->vgetfield;
  methods->vgetfield = GetFieldWithoutRows;
}

TEST_F(TiffTest, AnImageWithoutRowsLoadsAsAnEmptyImage) {
  static const bool extended = [] {
    PreviousTagExtender = TIFFSetTagExtender(ExtendWithoutRows);
    return true;
  }();
  ASSERT_TRUE(extended);
  TiffDesc desc;
  desc.width = 3;
  desc.height = 2;
  desc.samples = RgbSamples(3, 2);
  const Bytes file = BuildTiff(desc);
  ReportNoRows = true;
  for (int headerOnly : {0, 1}) {
    SCOPED_TRACE(headerOnly);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeTiffImage, file, image.get(), headerOnly), 0);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->pitch, 12);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    // An accepted image holds a block of its pixels, none of them here.
    EXPECT_EQ(image->pixels == nullptr, headerOnly == 1);
  }
  ReportNoRows = false;
  // The same file as libtiff reads it.
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeTiffImage, file, image.get()), 0);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(PixelBytes(image), ExpectedArgb(3, 2));
}

// The allocations of one thread are watched through the sanitizers'
// allocator hooks where that allocator is in (the sanitizer builds).
std::atomic<bool> WatchingAllocations{false};
std::thread::id WatchedThread;
std::atomic<std::size_t> LargestAllocation{0};

void NoteAllocation(const volatile void*, std::size_t size) {
  if (!WatchingAllocations.load(std::memory_order_acquire) || std::this_thread::get_id() != WatchedThread) return;
  std::size_t seen = LargestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !LargestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

void NoteFree(const volatile void*) {}

bool CanWatchAllocations() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
  return installed;
}

// libtiff decodes a strip in the file's own samples before it turns it into
// RGBA: a directory claiming 65,535 samples of 8 bits a pixel has it allocate
// (and clear) 65,535 bytes a pixel (a row of 327,680 pixels: 21 GB), whatever
// the few bytes of compressed data behind it. Such a file is refused before
// any strip is read.
TEST_F(TiffTest, ADirectoryClaimingThousandsOfSamplesIsRefusedBeforeAStripIsRead) {
  TiffDesc desc;
  desc.width = 1;
  desc.height = 1;
  desc.samples = {2, 0, 0};  // PackBits: three bytes of a literal run
  desc.compression = 32773;
  desc.claimedWidth = 64;    // libtiff's strip buffer would be 64 x 65,535 bytes
  desc.claimedSamples = 65535;
  const Bytes file = BuildTiff(desc);
  ASSERT_LT(file.size(), 200u);
  const bool watched = CanWatchAllocations();
  const int blocks = GetMemoryBlockCount();
  LargestAllocation = 0;
  WatchedThread = std::this_thread::get_id();
  WatchingAllocations.store(true, std::memory_order_release);
  OwnedImage image;
  const int result = RunLoader(DecodeTiffImage, file, image.get());
  WatchingAllocations = false;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(image->pixels, nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  if (watched) {
    EXPECT_LT(LargestAllocation.load(), std::size_t{1} << 20);
  }
}

TEST_F(TiffTest, AMixedByteOrderIsRefusedBeforeLibtiffSeesIt) {
  TiffDesc desc;
  desc.width = 2;
  desc.height = 2;
  desc.samples = RgbSamples(2, 2);
  Bytes file = BuildTiff(desc);
  file[4] = 0xF0;  // the directory far past the end: libtiff complains
  OwnedImage image;
  EXPECT_EQ(RunLoader(DecodeTiffImage, file, image.get()), -1);
  EXPECT_TRUE(LogContains("libtiff error")) << ReadLog();

  const std::string before = ReadLog();
  file[1] = 'M';  // "IM"
  OwnedImage mixed;
  EXPECT_EQ(RunLoader(DecodeTiffImage, file, mixed.get()), -1);
  EXPECT_EQ(ReadLog(), before);  // libtiff said nothing more
}

TEST_F(TiffTest, LibtiffWarningsGoToTheLogNotToStandardError) {
  TiffDesc desc;
  desc.width = 2;
  desc.height = 2;
  desc.samples = RgbSamples(2, 2);
  desc.unknownTag = true;
  testing::internal::CaptureStderr();
  OwnedImage image;
  const int result = RunLoader(DecodeTiffImage, BuildTiff(desc), image.get());
  const std::string stderrText = testing::internal::GetCapturedStderr();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(PixelBytes(image), ExpectedArgb(2, 2));
  EXPECT_EQ(stderrText, "");
  EXPECT_TRUE(LogContains("libtiff warning")) << ReadLog();
  EXPECT_TRUE(LogContains("65000")) << ReadLog();
}

TEST_F(TiffTest, ShortAndHostileFilesAreRefused) {
  TiffDesc desc;
  desc.width = 4;
  desc.height = 4;
  desc.rowsPerStrip = 2;
  desc.samples = RgbSamples(4, 4);
  const Bytes good = BuildTiff(desc);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases = {
      {"two bytes", Bytes{'I', 'I'}},
      {"header only", Bytes(good.begin(), good.begin() + 8)},
      {"directory cut off", Bytes(good.begin(), good.begin() + 60)},
  };
  // Sides whose pixels pass 2 GiB, and sides far beyond the few bytes of data.
  for (std::uint32_t side : {0x10000u, 0x4000u}) {
    TiffDesc huge;
    huge.width = 2;
    huge.height = 2;
    huge.claimedWidth = side;
    huge.claimedHeight = side;
    huge.samples = RgbSamples(2, 2);
    cases.push_back({side == 0x10000u ? "over 2 GiB" : "far beyond the data", BuildTiff(huge)});
  }
  const int blocks = GetMemoryBlockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeTiffImage, c.file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

TEST_F(TiffTest, CutAndFlippedFilesFailCleanly) {
  std::vector<Bytes> files;
  TiffDesc strips;
  strips.width = 3;
  strips.height = 5;
  strips.rowsPerStrip = 2;
  strips.samples = RgbSamples(3, 5);
  files.push_back(BuildTiff(strips));
  strips.bigEndian = true;
  files.push_back(BuildTiff(strips));
  TiffDesc palette;
  palette.palette = true;
  palette.width = 2;
  palette.height = 2;
  palette.colourMap.assign(768, 0x8080);
  palette.samples = {0, 1, 2, 3};
  files.push_back(BuildTiff(palette));
  // The directory comes last: every byte of the small files is flipped in turn.
  ExpectDamagedCopiesFailCleanly({files[0], files[1]}, DecodeTiffImage, files[0].size());
  ExpectDamagedCopiesFailCleanly({files[2]}, DecodeTiffImage);
}

TEST_F(TiffTest, ATiffFileIsNotTakenForATgaFile) {
  TiffDesc desc;
  desc.width = 2;
  desc.height = 2;
  desc.samples = RgbSamples(2, 2);
  for (bool bigEndian : {false, true}) {
    desc.bigEndian = bigEndian;
    const Bytes file = BuildTiff(desc);
    ASSERT_EQ(file[2], bigEndian ? 0x00 : 0x2A);
    OwnedImage tga;
    EXPECT_EQ(RunLoader(DecodeTgaImage, file, tga.get()), -1);
    OwnedImage image;
    ASSERT_EQ(RunAllLoaders(file, image.get()), 0);
    EXPECT_EQ(PixelBytes(image), ExpectedArgb(2, 2));
  }
}

}  // namespace
