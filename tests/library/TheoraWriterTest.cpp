// The test movie writer, read back by libtheora and libogg: sizes, rate,
// pixel format, flat planes, both ways of leaving frames out, and the sound
// track's length.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TheoraTestReader.h"
#include "TheoraWriter.h"

namespace MD_FILE_LOCAL {

using GameData::Theora::Frame;
using GameData::Theora::Movie;
using GameData::Theora::PixelFormat;

// Every sample of a decoded plane lies within 2 of the flat value written:
// the encoder is lossy, but a flat block keeps its DC term.
void ExpectFlat(const std::vector<std::uint8_t>& plane, int value, const char* name, std::size_t packet) {
  ASSERT_FALSE(plane.empty());
  for (std::uint8_t sample : plane) {
    ASSERT_LE(std::abs(static_cast<int>(sample) - value), 2) << name << " of packet " << packet;
  }
}

// The frame number a granule position names: key-frame count plus frames
// since, less one (bitstream 3.2.1 counts from 1).
long long GranuleFrame(long long granule) { return (granule >> 6) + (granule & 63) - 1; }

TEST(TheoraWriterTest, FramesComeBackWithTheirSizeRateFormatAndColours) {
  struct Case {
    PixelFormat format;
    int expectedPixelFormat;   // OC_PF_*
    int chromaDivX, chromaDivY;
  };
  const Case cases[] = {{PixelFormat::Yuv420, OC_PF_420, 2, 2},
                        {PixelFormat::Yuv422, OC_PF_422, 2, 1},
                        {PixelFormat::Yuv444, OC_PF_444, 1, 1}};
  for (const Case& c : cases) {
    Movie movie;
    movie.width = 60;     // the encoded frame rounds up to 64 x 48
    movie.height = 40;
    movie.fpsNumerator = 24000;
    movie.fpsDenominator = 1001;
    movie.format = c.format;
    movie.frames = {{16, 128, 128}, {235, 40, 220}, {100, 200, 60}};
    const theora_test::DecodedMovie read = theora_test::ReadMovie(GameData::Theora::WriteMovie(movie));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.encodedWidth, 64);
    EXPECT_EQ(read.encodedHeight, 48);
    EXPECT_EQ(read.displayWidth, 60);
    EXPECT_EQ(read.displayHeight, 40);
    EXPECT_EQ(read.fpsNumerator, 24000u);
    EXPECT_EQ(read.fpsDenominator, 1001u);
    EXPECT_EQ(read.pixelFormat, c.expectedPixelFormat);
    EXPECT_EQ(read.audioGranule, -1);
    ASSERT_EQ(read.packets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const theora_test::DecodedPicture& p = read.packets[i];
      EXPECT_EQ(p.lumaWidth, 64);
      EXPECT_EQ(p.lumaHeight, 48);
      EXPECT_EQ(p.chromaWidth, 64 / c.chromaDivX);
      EXPECT_EQ(p.chromaHeight, 48 / c.chromaDivY);
      ExpectFlat(p.y, movie.frames[i].y, "Y", i);
      ExpectFlat(p.u, movie.frames[i].u, "U", i);
      ExpectFlat(p.v, movie.frames[i].v, "V", i);
    }
    EXPECT_TRUE(read.packets[0].keyFrame);
  }
}

TEST(TheoraWriterTest, LeftOutFramesAreGranuleJumpsOrEmptyPackets) {
  Movie movie;
  movie.pagePerFrame = true;    // every packet carries its own granule position
  for (int i = 0; i < 6; ++i) movie.frames.push_back({static_cast<std::uint8_t>(30 + 20 * i), 128, 128});
  movie.frames[2].gapBefore = 3;     // frames 2, 3, 4 of the time line have no packet
  movie.frames[4].duplicates = 2;    // two empty packets repeat the fifth picture
  const theora_test::DecodedMovie read = theora_test::ReadMovie(GameData::Theora::WriteMovie(movie));
  ASSERT_TRUE(read.ok);
  // Packets: f0 f1 | gap 3 | f2 f3 f4 dup dup f5 -> frame numbers 0 1 5 6 7 8 9 10.
  const long long expectedFrames[] = {0, 1, 5, 6, 7, 8, 9, 10};
  const long expectedEmpty[] = {0, 0, 0, 0, 0, 1, 1, 0};
  ASSERT_EQ(read.packets.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    ASSERT_GE(read.packets[i].granulePos, 0) << i;
    EXPECT_EQ(GranuleFrame(read.packets[i].granulePos), expectedFrames[i]) << i;
    EXPECT_EQ(read.packets[i].bytes == 0, expectedEmpty[i] == 1) << i;
  }
  // An empty packet shows the picture before it again.
  ExpectFlat(read.packets[5].y, 110, "Y", 5);
  ExpectFlat(read.packets[6].y, 110, "Y", 6);
  ExpectFlat(read.packets[7].y, 130, "Y", 7);
}

TEST(TheoraWriterTest, SoundTrackHasItsLengthAndCanStandAlone) {
  Movie movie;
  movie.frames = {{50, 90, 160}, {60, 90, 160}};
  movie.audioMilliseconds = 500;
  movie.audioRate = 22050;
  const theora_test::DecodedMovie both = theora_test::ReadMovie(GameData::Theora::WriteMovie(movie));
  ASSERT_TRUE(both.ok);
  EXPECT_EQ(both.packets.size(), 2u);
  EXPECT_EQ(both.audioGranule, 11025);   // 22050 x 0.5 sample frames

  Movie audioOnly;
  audioOnly.audioMilliseconds = 300;
  const theora_test::DecodedMovie sound = theora_test::ReadMovie(GameData::Theora::WriteMovie(audioOnly));
  EXPECT_FALSE(sound.ok);
  EXPECT_EQ(sound.audioGranule, 6615);   // 22050 x 0.3
}

TEST(TheoraWriterTest, WritesAFile) {
  Movie movie;
  movie.frames = {{80, 128, 128}};
  const std::string path = ::testing::TempDir() + "theora_writer_test.ogv";
  ASSERT_TRUE(GameData::Theora::WriteMovieFile(path, movie));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char magic[4] = {};
  EXPECT_EQ(std::fread(magic, 1, 4, file), 4u);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(std::string(magic, 4), "OggS");
}

}  // namespace
