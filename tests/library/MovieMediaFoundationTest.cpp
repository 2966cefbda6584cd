// Movies that the Theora decoder refuses, played through the Media
// Foundation layer: frame count and period from the stream's rate, frames
// converted to XRGB8, seeks, the frame-step rule and the sample layouts.
//
// Worked by hand for the clip (FFV1, 64 x 48, 2 fps, four flat frames, 2 s):
// - duration 20,000,000 units; frame count 20,000,000 x 2 / (1 x 10^7) = 4;
// - frame time 1 x 10^7 / 2 = 5,000,000 units, period 500,000 us;
// - a seek to m ms is frame m x 1000 x trunc(2 x 65536 / 1) / 65,536,000,000
//   = trunc(m / 500): 1000 ms is frame 2, 1999 ms frame 3, 2000 ms frame 4,
//   past the last, refused.
// Pixels: even sizes take the 14-bit table rule of the flat colour
// (movie_test::TableRgb); the odd-sized movie takes the floating-point rule,
// written again below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "ArchiveWriter.h"
#include "MdArchive_.h"
#include "MdBaseImageModule.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdFile.h"
#include "Win32Platform.h"
#include "MdMovieWin.h"
#include "MfTestWriter.h"
#include "MovieTestSupport.h"

using namespace MdLib;
using movie_test::ClockNow;
using movie_test::TableRgb;

namespace MD_FILE_LOCAL {

const std::vector<mftest::Yuv> kFourColours = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};

class MovieMediaFoundationTest : public movie_test::MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    // The image module's start builds the conversion tables in a running
    // program; this test's library starts without image components.
    BuildBaseImageTables();
  }

  std::u16string Make(const char* name, const mftest::MovieSpec& spec) {
    EXPECT_TRUE(mftest::WriteMovie((folder_ / name).string(), spec)) << name;
    return PathOf(name);
  }

  int Open(const std::u16string& path, int* width = nullptr, int* height = nullptr) {
    return OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, width, height, 0, 0, 0);
  }

  static MovieMediaFoundation& Mf(int movie) {
    static MovieMediaFoundation none{};
    MovieRecord* record = GetMovieRecord(movie);
    return record != nullptr && record->mediaFoundation != nullptr ? *record->mediaFoundation : none;
  }

  // Every pixel of the movie's frame image against the flat colour.
  static void ExpectFrameIs(int movie, const mftest::Yuv& c) {
    const BASEIMAGE* image = GetMovieRecord(movie)->currentImage;
    ASSERT_NE(image, nullptr);
    const std::uint32_t expected = 0xFF000000u | TableRgb(c.y, c.u, c.v);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, static_cast<const std::uint8_t*>(image->pixels) + y * image->pitch + 4 * x, 4);
        ASSERT_EQ(pixel, expected) << x << ", " << y;
      }
  }

  std::u16string MakeClip(int rateNum = 2, int rateDen = 1, std::vector<mftest::Yuv> frames = kFourColours) {
    mftest::MovieSpec spec;
    spec.rateNum = rateNum;
    spec.rateDen = rateDen;
    spec.frames = std::move(frames);
    return Make("clip.avi", spec);
  }
};

TEST_F(MovieMediaFoundationTest, ClipOpensWithItsCountPeriodAndFirstFrame) {
  int width = 0, height = 0;
  const int movie = Open(MakeClip(), &width, &height);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(Record(movie).theora, 0);
  EXPECT_EQ(GetMovieFrameCount(movie), 4);
  EXPECT_EQ(GetMovieFramePeriodUs(movie), 500000);
  EXPECT_EQ(Mf(movie).frameTime, 5000000);
  ExpectFrameIs(movie, kFourColours[0]);
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieMediaFoundationTest, TheSoundTrackPlaysAsASoundHandleThroughMediaFoundation) {
  // 2 s of 44.1 kHz stereo PCM beside the frames: a Sound handle of 2000 ms.
  mftest::MovieSpec spec;
  spec.frames = kFourColours;
  spec.audioRate = 44100;
  spec.audio = mftest::PatternAudio(2 * 44100 * 2);
  const int movie = Open(Make("sound.avi", spec));
  ASSERT_GE(movie, 0);
  EXPECT_GE(Record(movie).soundHandle, 0);
  EXPECT_EQ(Record(movie).soundFrequency, 44100);
  EXPECT_EQ(Record(movie).soundLengthMs, 2000);
  EXPECT_EQ(Record(movie).soundOutlastsVideo, 0);
}

TEST_F(MovieMediaFoundationTest, SeeksLandOnTheFrameOfTheTimeAndStopBeforeTheEnd) {
  const int movie = Open(MakeClip());
  ASSERT_GE(movie, 0);
  struct Case {
    int ms;
    int result;
    int frame;
  };
  for (const Case c : {Case{1000, 0, 2}, Case{1999, 0, 3}, Case{0, 0, 0}, Case{2000, -1, 0}, Case{5000, -1, 0}}) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(SeekMovieMs(movie, c.ms), c.result);
    EXPECT_EQ(Mf(movie).currentFrame, c.frame);
    ExpectFrameIs(movie, kFourColours[static_cast<std::size_t>(c.frame)]);
  }
  EXPECT_EQ(SeekMovieMs(movie, 1000), 0);
  EXPECT_EQ(GetMoviePositionMs(movie), 1000);   // 2 x 1 x 1000 / 2
}

TEST_F(MovieMediaFoundationTest, FrameTimeFollowsTheRateFraction) {
  // 30000/1001: frame time 1001 x 10^7 / 30000 = 333,666 units, period 33,366 us;
  // the frame count from the duration the reader reports.
  std::vector<mftest::Yuv> frames(10, kFourColours[1]);
  const std::u16string path = MakeClip(30000, 1001, frames);
  const int movie = Open(path);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(Mf(movie).frameTime, 333666);
  EXPECT_EQ(GetMovieFramePeriodUs(movie), 33366);
  EXPECT_EQ(Mf(movie).frameCount,
            static_cast<int>(static_cast<__int128>(Mf(movie).duration) * 30000 / (1001ll * 10000000)));
  EXPECT_EQ(Mf(movie).frameCount, 10);
}

TEST_F(MovieMediaFoundationTest, AnOrdinaryUpdateWithStepTwoReadsOneFrame) {
  // 10 fps: 200,000 us after the start frame 2 is due; the step of 2 becomes 1.
  std::vector<mftest::Yuv> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(kFourColours[static_cast<std::size_t>(i % 4)]);
  const int movie = Open(MakeClip(10, 1, frames));
  ASSERT_GE(movie, 0);
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  ClockNow += 200000;
  ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
  EXPECT_EQ(Mf(movie).currentFrame, 1);
  EXPECT_EQ(Mf(movie).lastReadFrame, 1);
  ExpectFrameIs(movie, kFourColours[1]);
  // The next update catches up: due 3 at 300,000 us, step 2 again, one frame.
  ClockNow += 100000;
  ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
  EXPECT_EQ(Mf(movie).currentFrame, 2);
  // A step of 3 is taken whole.
  ClockNow += 200000;
  ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
  EXPECT_EQ(Mf(movie).currentFrame, 5);
  ExpectFrameIs(movie, kFourColours[1]);
}

// A 30 fps movie drawn by a game at 20 frames a second: an update every 50 ms
// on the movie clock, whose position the sound follows. At update k the
// position is 50,000 k us and the frame due trunc(1.5 k). The steps come out
// 1, 2, 2, 3, ...: each step of 2 is taken as 1 (the time of the last frame
// change plus a hundredth of a frame time, less now, is never 2 tenths of a
// frame time ahead), and the next step of 3 is taken whole. So the frames
// shown are 1, 2, 3, 6, then the same four steps again, 4 updates (6 frames)
// a round: the picture is 0, 1, 1, 0 frames behind the clock, never more, and
// 120 updates (6 s) in it is on the frame due.
TEST_F(MovieMediaFoundationTest, AMovieDrawnAtTwentyFramesASecondKeepsUpWithItsClock) {
  std::vector<mftest::Yuv> frames;
  for (int i = 0; i < 200; ++i) frames.push_back(kFourColours[static_cast<std::size_t>(i % 4)]);
  const int movie = Open(MakeClip(30, 1, frames));
  ASSERT_GE(movie, 0);
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  const int firstRound[4] = {1, 2, 3, 6};
  int mostBehind = 0;
  for (int k = 1; k <= 120; ++k) {
    ClockNow += 50000;
    ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
    const int due = 3 * k / 2;
    const int shown = Mf(movie).currentFrame;
    EXPECT_EQ(shown, 6 * ((k - 1) / 4) + firstRound[(k - 1) % 4]) << "update " << k;
    mostBehind = std::max(mostBehind, due - shown);
  }
  EXPECT_EQ(mostBehind, 1);
  EXPECT_EQ(Mf(movie).currentFrame, 180);
  EXPECT_EQ(Mf(movie).lastReadFrame, 180);
  ExpectFrameIs(movie, kFourColours[0]);   // 180 mod 4
}

TEST_F(MovieMediaFoundationTest, AStoppedMovieShowsItsFirstFrameWhenDrawn) {
  const std::u16string path = MakeClip();
  const int graph = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  const int movie = LookupGraphRecord(graph, 0)->source->movie;
  ASSERT_GE(movie, 0);
  EXPECT_EQ(Record(movie).stopped, 1);
  ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
  const std::uint32_t expected = TableRgb(kFourColours[0].y, kFourColours[0].u, kFourColours[0].v);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(movie_test::GraphPixelArgb(graph, x, y) & 0xFFFFFF, expected);
  DeleteGraph(graph);
}

TEST_F(MovieMediaFoundationTest, OddSizesTakeTheFloatingPointForm) {
  // 65 x 49; the last column and row have no chroma pair of their own and
  // take the nearest one (31, 23).
  auto lumaAt = [](int x, int y) { return (x * 3 + y * 5) & 0xFF; };
  auto uAt = [](int x, int y) { return 60 + x * 4 + y; };
  auto vAt = [](int x, int y) { return 200 - x * 3 - y * 2; };
  mftest::MovieSpec spec;
  spec.width = 65;
  spec.height = 49;
  spec.frameCount = 1;
  spec.paint = [&](int, AVFrame* f) {
    for (int y = 0; y < 49; ++y)
      for (int x = 0; x < 65; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(lumaAt(x, y));
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 33; ++x) {
        f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(uAt(x, y));
        f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(vAt(x, y));
      }
  };
  const int movie = Open(Make("odd.avi", spec));
  ASSERT_GE(movie, 0);
  const BASEIMAGE* image = GetMovieRecord(movie)->currentImage;
  auto channel = [](double value) { return static_cast<int>(std::clamp(value, 0.0, 255.0)); };
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 65; ++x) {
      const int cx = std::min(x / 2, 31), cy = std::min(y / 2, 23);
      const double l = 1.164 * (lumaAt(x, y) - 16);
      const double u = uAt(cx, cy) - 128.0, v = vAt(cx, cy) - 128.0;
      const std::uint8_t* px = static_cast<const std::uint8_t*>(image->pixels) + y * image->pitch + 4 * x;
      ASSERT_EQ(px[0], channel(l + 2.018 * u)) << x << "," << y;
      ASSERT_EQ(px[1], channel(l - 0.391 * u - 0.813 * v)) << x << "," << y;
      ASSERT_EQ(px[2], channel(l + 1.596 * v)) << x << "," << y;
      ASSERT_EQ(px[3], 255);
    }
}

TEST_F(MovieMediaFoundationTest, SampleLayoutsAreTriedInOrder) {
  struct Case {
    int w, h;
    std::size_t length;
    bool found;
    IyuvLayout layout;
  };
  const Case cases[] = {
      // 1280 x 720 with 16-pixel pitch and 32-row Y alignment: 1280 x 736 Y,
      // then 640 x 368 for U and for V.
      {1280, 720, 1280u * 736 + 2 * 640 * 368, true, {1280, 736, 640, 368}},
      // Packed 64 x 48 is the second layout: a32(48) = 64 rows would not fit.
      {64, 48, 64u * 48 + 2 * 32 * 24, true, {64, 48, 32, 24}},
      // 65 x 49 as the reader packs it: Y at 66 x 50, chroma 32 x 24.
      {65, 49, 66u * 50 + 2 * 32 * 24, true, {66, 50, 32, 24}},
      {64, 48, 64u * 48 + 2 * 32 * 24 - 1, false, {}},
  };
  for (const Case& c : cases) {
    IyuvLayout layout{};
    EXPECT_EQ(FindIyuvLayout(c.w, c.h, c.length, &layout), c.found) << c.w << "x" << c.h;
    if (!c.found) continue;
    EXPECT_EQ(layout.yPitch, c.layout.yPitch);
    EXPECT_EQ(layout.yRows, c.layout.yRows);
    EXPECT_EQ(layout.uvPitch, c.layout.uvPitch);
    EXPECT_EQ(layout.uvRows, c.layout.uvRows);
  }
}

TEST_F(MovieMediaFoundationTest, AnMpegProgramStreamIsRefusedHere) {
  // Media Foundation refuses it; the open goes on to DirectShow.
  mftest::MovieSpec spec;
  spec.container = "mpeg";
  spec.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
  spec.rateNum = 25;
  spec.frames = kFourColours;
  const int movie = Open(Make("movie.mpg", spec));
  ASSERT_GE(movie, 0);
  EXPECT_EQ(Record(movie).mediaFoundation, nullptr);
  EXPECT_NE(Record(movie).directShow, nullptr);
}

TEST_F(MovieMediaFoundationTest, AMovieInsideAnArchivePlaysFromAPrivateTemporaryCopy) {
  // The clip is written, read back and packed as "Data\\clip.avi" into
  // "Data.mda"; the file itself is removed, so only the archive holds it.
  mftest::MovieSpec spec;
  spec.frames = kFourColours;
  spec.audioRate = 44100;
  spec.audio = mftest::PatternAudio(44100 * 2 * 2);
  ASSERT_TRUE(mftest::WriteMovie((folder_ / "clip.avi").string(), spec));
  std::ifstream in(folder_ / "clip.avi", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(folder_ / "clip.avi");
  MdArchiveTool::ArchiveMemberInput member;
  member.path = "clip.avi";
  member.data = bytes;
  std::string error;
  const std::vector<std::uint8_t> archive = MdArchiveTool::BuildArchive({member}, MdArchiveTool::ArchiveWriteOptions{}, &error);
  ASSERT_FALSE(archive.empty()) << error;
  WriteFile("Data.mda", archive);

  const int savedCode = GetLibraryCharCode();
  SetCharCodeFormatPublic(MD_CHARCODE_UTF8);
  const FileStreamFunctions saved = *GetActiveFileStreamFunctions();
  InitializeArchiveAccess();
  ConfigureArchiveUse(1);
  SetFileStreamFunctionsW(nullptr);

  const int movie = Open(PathOf("Data") + u"\\clip.avi");
  ASSERT_GE(movie, 0);
  EXPECT_EQ(Mf(movie).temporaryCopy, 1);
  const std::string copy = Platform::ToHostPath(Mf(movie).path);
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
  ExpectFrameIs(movie, kFourColours[0]);
  EXPECT_EQ(SeekMovieMs(movie, 1500), 0);
  ExpectFrameIs(movie, kFourColours[3]);
  EXPECT_GE(Record(movie).soundHandle, 0);   // the sound reads the copy too
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
  EXPECT_NE(stat(copy.c_str(), &st), 0);

  CloseAllArchives();
  RegisterArchiveFileStreamFunctions(nullptr);
  SetFileStreamFunctionsW(&saved);
  SetCharCodeFormatPublic(savedCode);
}

}  // namespace
