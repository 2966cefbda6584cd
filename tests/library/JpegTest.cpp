// JPEG files through libjpeg: images encoded by libjpeg in the test and
// decoded back within the codec's tolerance, grey and CMYK files, header-only
// loads, damaged and cut files, and saving.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "MemoryTestSupport.h"

// After the platform's declarations: libjpeg defines TRUE and FALSE as macros.
#include <jpeglib.h>

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace image_test;

// A destination manager of the test's own, into a vector.
struct VectorDestination {
  // pub must stay the first member: libjpeg only holds info->dest, a pointer to pub, and the
  // callbacks cast that pointer back to the whole VectorDestination.
  jpeg_destination_mgr pub;
  Bytes* out;
  // Bytes collect here and are appended to *out when libjpeg fills the buffer and once more at the
  // end, so out grows by up to 1024 bytes at a time.
  JOCTET buffer[1024];
};

// Called by jpeg_start_compress; it hands libjpeg the whole empty buffer before any byte is
// written.
void VectorInit(j_compress_ptr info) {
  auto* d = reinterpret_cast<VectorDestination*>(info->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof(d->buffer);
}

// libjpeg calls this only when free_in_buffer reaches zero, so the full 1024 bytes are appended;
// returning TRUE tells it to carry on rather than suspend.
boolean VectorEmpty(j_compress_ptr info) {
  auto* d = reinterpret_cast<VectorDestination*>(info->dest);
  d->out->insert(d->out->end(), d->buffer, d->buffer + sizeof(d->buffer));
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof(d->buffer);
  return TRUE;
}

void VectorTerm(j_compress_ptr info) {
  auto* d = reinterpret_cast<VectorDestination*>(info->dest);
  // Only the used part is appended: with 300 bytes still free, 1024 - 300 = 724 bytes go to out.
  d->out->insert(d->out->end(), d->buffer, d->buffer + (sizeof(d->buffer) - d->pub.free_in_buffer));
}

// samples: width * height * components, row by row, in the colour space given.
Bytes EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples, int quality = 95,
                 bool progressive = false) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error manager is attached before jpeg_create_compress; libjpeg's standard handler ends the
  // program on a fatal error, so a bad argument here stops the whole test run.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  Bytes out;
  VectorDestination destination;
  destination.pub.init_destination = VectorInit;
  destination.pub.empty_output_buffer = VectorEmpty;
  destination.pub.term_destination = VectorTerm;
  destination.out = &out;
  info.dest = &destination.pub;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  // jpeg_set_defaults reads in_color_space to choose the file's colour space, so the size,
  // components and space must be set before it.
  jpeg_set_defaults(&info);
  // TRUE limits the quantization values to the baseline range.
  jpeg_set_quality(&info, quality, TRUE);
  // Factor 1 on every component turns off colour subsampling, so each pixel keeps its own colour
  // and the decoded comparison can use a tight tolerance.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  // Called after the defaults so that its scan script replaces the sequential one.
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Row n starts at n * width * components; row 2 of a 32-wide RGB image starts at byte 192. The
    // const_cast only fits libjpeg's non-const row type, and the samples are only read.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(info.next_scanline) * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Finishing flushes the last partial buffer through VectorTerm, so out is complete before it is
  // returned.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return out;
}

// A smooth colour picture, RGB samples.
Bytes Gradient(int width, int height) {
  Bytes samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The divisors need width and height of at least 2; x = 31 in a width of 32 gives 31 * 255 /
      // 31 = 255.
      samples.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
      samples.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
      // The third channel reaches 255 only at the bottom-right corner, where x + y = width +
      // height - 2.
      samples.push_back(static_cast<std::uint8_t>((x + y) * 255 / (width + height - 2)));
    }
  }
  return samples;
}

// Gives the absolute difference of a and b.
int MaxDifference(int a, int b) { return a > b ? a - b : b - a; }

TEST(JpegTest, ColourImageDecodesToBlueGreenRedWithinTolerance) {
  const int width = 32, height = 24;
  const Bytes samples = Gradient(width, height);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    const Bytes file = EncodeJpeg(width, height, 3, JCS_RGB, samples, 95, progressive);
    OwnedImage image;
    ASSERT_EQ(RunLoader(DecodeJpegImage, file, image.get()), 0);
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    EXPECT_EQ(image->pitch, width * 3);
    EXPECT_EQ(image->format.bytesPerPixel, 3);
    // With blue in the low byte, each pixel is stored blue, green, red, which is why p[2] is
    // compared with the red sample s[0].
    EXPECT_EQ(image->format.redMask, 0xFF0000u);
    EXPECT_EQ(image->format.blueMask, 0x0000FFu);
    int worst = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* s = &samples[(static_cast<std::size_t>(y) * width + x) * 3];
        const std::uint8_t* p = image.Row(y) + 3 * x;
        worst = std::max({worst, MaxDifference(p[2], s[0]), MaxDifference(p[1], s[1]), MaxDifference(p[0], s[2])});
      }
    }
    EXPECT_LE(worst, 12);
  }
}

TEST(JpegTest, GreyImageDecodesToEightBitGrey) {
  const int width = 17, height = 9;
  Bytes samples;
  // Column x gets x * 15, from 0 up to 240 for a width of 17, the same on every row.
  for (int i = 0; i < width * height; ++i) samples.push_back(static_cast<std::uint8_t>(i % width * 15));
  const Bytes file = EncodeJpeg(width, height, 1, JCS_GRAYSCALE, samples);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeJpegImageEntry, file, image.get()), 0);
  EXPECT_EQ(image->pitch, width);
  EXPECT_EQ(image->format.bytesPerPixel, 1);
  EXPECT_EQ(image->format.palette[200].green, 200);  // the grey ramp
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) EXPECT_LE(MaxDifference(image.Row(y)[x], x * 15), 10) << x << "," << y;
  }
}

TEST(JpegTest, CmykSamplesAreMultipliedByTheFourthChannel) {
  const int width = 16, height = 16;
  Bytes samples;
  // Every pixel gets the four samples 255, 0, 128, 255; the checks below expect each of the first
  // three scaled by the fourth over 255.
  for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), {255, 0, 128, 255});
  const Bytes file = EncodeJpeg(width, height, 4, JCS_CMYK, samples, 100);
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeJpegImage, file, image.get()), 0);
  EXPECT_EQ(image->format.bytesPerPixel, 3);
  EXPECT_EQ(image->pitch, width * 3);
  // blue = 128 x 255 / 255, green = 0, red = 255 x 255 / 255.
  const std::uint8_t* p = image.Row(7) + 3 * 7;
  EXPECT_LE(MaxDifference(p[0], 128), 2);
  EXPECT_LE(MaxDifference(p[1], 0), 2);
  EXPECT_LE(MaxDifference(p[2], 255), 2);
}

TEST(JpegTest, HeaderOnlyGivesTheSizeAndAnEmptyFormat) {
  const Bytes file = EncodeJpeg(20, 11, 3, JCS_RGB, Gradient(20, 11));
  for (bool pipeline : {false, true}) {
    OwnedImage image;
    // The trailing 1 asks for the header only, checked once through the JPEG loader alone and once
    // through the full loader chain.
    ASSERT_EQ(pipeline ? RunAllLoaders(file, image.get(), 1) : RunLoader(DecodeJpegImage, file, image.get(), 1), 0);
    EXPECT_EQ(image->width, 20);
    EXPECT_EQ(image->height, 11);
    EXPECT_EQ(image->pitch, 0);
    EXPECT_EQ(image->pixels, nullptr);
    const ColorFormat empty = {};
    // The format is compared byte for byte, padding included, with a zero-initialised ColorFormat.
    EXPECT_EQ(std::memcmp(&image->format, &empty, sizeof(empty)), 0);
  }
}

TEST(JpegTest, RefusesFilesThatAreNotJpeg) {
  // The cases are an empty file, a wrong first byte, a single byte, 0xFF without the start marker,
  // and start and end markers with no frame between them.
  const Bytes cases[] = {{}, {0x00, 0xD8, 0xFF}, {0xFF}, {0xFF, 0x00, 0x12, 0x34}, {0xFF, 0xD8, 0xFF, 0xD9}};
  for (const Bytes& file : cases) {
    OwnedImage image;
    EXPECT_EQ(RunLoader(DecodeJpegImage, file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
  }
}

TEST(JpegTest, AFileCutInItsScanDataStillLoads) {
  const int width = 32, height = 32;
  const Bytes samples = Gradient(width, height);
  const Bytes file = EncodeJpeg(width, height, 3, JCS_RGB, samples);
  // Integer arithmetic keeps the first three quarters: a 2000-byte file becomes 1500 bytes.
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 3 / 4));
  OwnedImage image;
  ASSERT_EQ(RunLoader(DecodeJpegImage, cut, image.get()), 0);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  // The first rows came through whole.
  EXPECT_LE(MaxDifference(image.Row(0)[2], samples[0]), 12);
}

// libjpeg's messages stay off stderr: a file that ends right after its start marker
// stops jpeg_read_header with "JPEG datastream contains no image", kept as the load's
// reason; a file cut in its scan data loads with warnings only, and leaves no reason.
TEST(JpegTest, ItsMessagesBecomeTheLoadsReasonAndNeverReachStderr) {
  const Bytes file = EncodeJpeg(32, 32, 3, JCS_RGB, Gradient(32, 32));
  const Bytes noImage = {0xFF, 0xD8, 0xFF, 0xD9};
  OwnedImage image;
  // Capture covers both loads, the failing one and the cut one, and ends at GetCapturedStderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunAllLoaders(noImage, image.get()), -1);
  const std::string reason = GetImageDecodeFailure();
  OwnedImage cut;
  EXPECT_EQ(RunAllLoaders(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 3 / 4)),
                          cut.get()),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reason, "libjpeg: JPEG datastream contains no image");
  EXPECT_STREQ(GetImageDecodeFailure(), "");
}

TEST(JpegTest, CutAndFlippedFilesNeverReadOutsideTheirData) {
  const Bytes file = EncodeJpeg(24, 16, 3, JCS_RGB, Gradient(24, 16), 80);
  // The count is taken after encoding, so the comparison at the end covers only what the loads
  // allocate.
  const int blocks = GetMemoryBlockCount();
  // Cuts go in steps of 7 bytes, starting with an empty file.
  for (std::size_t cut = 0; cut < file.size(); cut += 7) {
    OwnedImage image;
    RunAllLoaders(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), image.get());
  }
  for (std::size_t at = 0; at < file.size(); at += 3) {
    Bytes damaged = file;
    // XOR with 0xFF inverts one byte at every third offset, one damaged copy at a time.
    damaged[at] ^= 0xFF;
    OwnedImage image;
    // A damaged file may fail to load; only a load that succeeds must come with pixels.
    if (RunAllLoaders(damaged, image.get()) == 0) {
      EXPECT_NE(image->pixels, nullptr);
    }
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

// ---- saving ----

class JpegSaveTest : public memory_test::LogFolderTest {};

// Any 0xFF followed by the marker byte counts, wherever it sits in the file.
bool HasMarker(const Bytes& file, std::uint8_t marker) {
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == marker) return true;
  }
  return false;
}

TEST_F(JpegSaveTest, SavesABaselineFileOfTheImage) {
  // With grey noise (the writer subsamples colour, not brightness): several
  // 4096-byte blocks at quality 100.
  const int width = 96, height = 64;
  Bytes samples = Gradient(width, height);
  Lcg lcg(9);
  for (std::size_t i = 0; i < samples.size(); i += 3) {
    // Noise from 0 to 23 is added to all three channels alike and clamped at 255, so 250 + 10
    // gives 255.
    const unsigned noise = lcg.Next() % 24;
    for (int c = 0; c < 3; ++c) samples[i + c] = static_cast<std::uint8_t>(std::min(255u, samples[i + c] + noise));
  }
  OwnedImage source;
  ASSERT_EQ(CreateARGB8BaseImage(width, height, source.get()), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s = &samples[(static_cast<std::size_t>(y) * width + x) * 3];
      // ARGB8 rows are pitch bytes apart and each pixel takes 4 bytes: blue, green, red, then the
      // fourth byte, set to 0.
      std::uint8_t* p = static_cast<std::uint8_t*>(source->pixels) + y * source->pitch + 4 * x;
      p[0] = s[2];
      p[1] = s[1];
      p[2] = s[0];
      p[3] = 0;
    }
  }
  ASSERT_EQ(SaveBaseImageToJpegFile(PathOf("a.jpg").c_str(), source.get(), 100, 0), 0);
  ASSERT_EQ(SaveBaseImageToJpegFile(PathOf("b.jpg").c_str(), source.get(), 100, 2), 0);
  // Quality 10, expected to give a smaller file than quality 100.
  ASSERT_EQ(SaveBaseImageToJpeg(PathOf("c.jpg").c_str(), source.get(), 10), 0);
  const Bytes a = ReadBack("a.jpg");
  EXPECT_EQ(a, ReadBack("b.jpg"));  // the sampling argument changes nothing
  EXPECT_LT(ReadBack("c.jpg").size(), a.size());
  EXPECT_GT(a.size(), 4096u);
  EXPECT_TRUE(HasMarker(a, 0xC0));   // baseline frame
  EXPECT_FALSE(HasMarker(a, 0xC2));  // not progressive
  OwnedImage back;
  ASSERT_EQ(RunAllLoaders(a, back.get()), 0);
  ASSERT_EQ(back->width, width);
  ASSERT_EQ(back->height, height);
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s = static_cast<const std::uint8_t*>(source->pixels) + y * source->pitch + 4 * x;
      const std::uint8_t* b = back.Row(y) + 3 * x;
      // Both images hold blue, green, red in their first three bytes, so the channels are compared
      // index for index.
      worst = std::max({worst, MaxDifference(s[0], b[0]), MaxDifference(s[1], b[1]), MaxDifference(s[2], b[2])});
    }
  }
  EXPECT_LE(worst, 12);
}

TEST_F(JpegSaveTest, AFileThatCannotBeCreatedFails) {
  OwnedImage source;
  ASSERT_EQ(CreateRGB8BaseImage(2, 2, source.get()), 0);
  // The folder "no" is never created, so the file cannot be opened and the save must return -1.
  EXPECT_EQ(SaveBaseImageToJpeg(memory_test::WindowsPath(folder_ / "no" / "x.jpg").c_str(), source.get(), 80), -1);
}

}  // namespace
