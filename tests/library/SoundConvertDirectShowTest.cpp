// Converter type 4 on its own (every other converter disabled): MP3 decoded
// whole through the layer's filter graph, compared with the ACM path's PCM
// (two independent decoders: FFmpeg's here, mpg123's there), its growth past
// ten times the file size, seeks, and the set-up's failures with their log
// lines.
//
// Worked by hand: 128 kbit/s MP3 of 44,100 Hz stereo is 16,000 bytes a
// second of file against 44,100 x 4 = 176,400 bytes a second of PCM, 11.0
// times as much, so its PCM always outgrows the first buffer of ten times the
// file size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "MdExtLib.h"
#include "MdLog.h"
#include "MdSoundConvert.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"
#include "SoundTestSupport.h"
#include "Win32Ole.h"

using namespace MdLib;
using namespace sound_test;

namespace MD_FILE_LOCAL {

constexpr int kOnlyDirectShow = ~SOUNDCONV_DISABLE_DSMP3;

// The conversions run as in a running program: a window-end flag left by a
// library shut down earlier in the process (the shut-down sets it) would
// stop each of them at its first wait. The flag is put back afterwards.
class SoundConvertDirectShowTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    memory_test::LogFolderTest::SetUp();
    savedWindowEnd_ = MainWindow.windowEnd;
    MainWindow.windowEnd = 0;
    ASSERT_EQ(StartupSoundConversion(), 0);
  }
  void TearDown() override {
    ShutdownSoundConversion();
    MainWindow.windowEnd = savedWindowEnd_;
    memory_test::LogFolderTest::TearDown();
  }

 private:
  int savedWindowEnd_ = 0;
};

int Sample16(const Bytes& b, std::size_t i) { return static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8); }

TEST_F(SoundConvertDirectShowTest, Mp3DecodesLikeTheAcmPathAndOutgrowsTenTimesItsSize) {
  int frames = 0;
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(44100 * 2 * 2), &frames);
  Converter acm(mp3);
  ASSERT_EQ(acm.result(), 0);
  ASSERT_EQ(acm->type, SOUNDCONV_TYPE_ACM);
  Converter ds(mp3, 2, kOnlyDirectShow);
  ASSERT_EQ(ds.result(), 0);
  ASSERT_EQ(ds->type, SOUNDCONV_TYPE_DSMP3);
  EXPECT_EQ(ds->outputFormat.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(ds->outputFormat.nChannels, 2);
  EXPECT_EQ(ds->outputFormat.nSamplesPerSec, 44100u);
  EXPECT_EQ(ds->outputFormat.nBlockAlign, 4);
  EXPECT_EQ(ds->outputFormat.wBitsPerSample, 16);
  EXPECT_EQ(ds->outputFormat.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(ds->destinationSize, 176400);

  const auto* state = static_cast<const DirectShowMp3State*>(ds->codecState);
  ASSERT_NE(state, nullptr);
  const std::int64_t tenTimes = static_cast<std::int64_t>(mp3.size()) * 10;
  EXPECT_GT(state->pcmSize, tenTimes);
  EXPECT_GE(state->capacity, state->pcmSize);
  EXPECT_EQ((state->capacity - tenTimes) % 1048576, 0);   // grown in whole 1 MB steps

  const Bytes a = acm.ReadAll(), b = ds.ReadAll();
  EXPECT_EQ(GetSoundConverterTotalBytes(ds.get()), static_cast<std::int64_t>(b.size()));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size() / 2; ++i) {
    ASSERT_LE(std::abs(Sample16(a, i) - Sample16(b, i)), 4) << "sample " << i;
  }
}

TEST_F(SoundConvertDirectShowTest, SeekContinuesAtSampleTimesBlockAlign) {
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(44100 * 2), nullptr);
  Converter ds(mp3, 2, kOnlyDirectShow);
  ASSERT_EQ(ds.result(), 0);
  const Bytes whole = ds.ReadAll();
  ASSERT_GT(whole.size(), 40000u);
  struct Case {
    std::int64_t sample;
    std::size_t from;   // the byte the next read starts at
  };
  const std::int64_t frames = static_cast<std::int64_t>(whole.size() / 4);
  const Case cases[] = {
      {5000, 20000},
      {17, 68},
      {0, 0},
      {frames, whole.size()},       // the end: nothing more
      {frames + 100000, whole.size()},   // past the end gives the end
      {-5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    ASSERT_EQ(SeekSoundConverter(ds.get(), c.sample), 0);
    const Bytes rest = ds.ReadAll();
    EXPECT_EQ(rest, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(c.from), whole.end()));
  }
}

TEST_F(SoundConvertDirectShowTest, FileWithoutAudioFailsWithItsLine) {
  // An ID3 tag over zeros: the layer's parser finds no audio stream in it and
  // refuses the connection, so the graph cannot be built (the check of the
  // grabber's connection after it is never reached with this layer).
  Bytes data = Id3v24WithFooter(64);
  data.insert(data.end(), 4096, 0);
  Converter ds(data, 2, kOnlyDirectShow);
  EXPECT_EQ(ds.result(), -1);
  EXPECT_EQ(ds->codecState, nullptr);
  EXPECT_NE(ReadLog().find("グラフの構築に失敗しました"), std::string::npos) << ReadLog();
}

TEST_F(SoundConvertDirectShowTest, StartsComForAThreadWithoutItAndEndsItAgain) {
  const Bytes mp3 = EncodeMp3(1, 22050, Noise(22050), nullptr);
  int result = -2;
  HRESULT afterwards = E_FAIL;
  std::thread fresh([&] {
    Converter ds(mp3, 2, kOnlyDirectShow);
    result = ds.result();
    // The conversion's own start of COM has ended: this is the thread's first.
    afterwards = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
  });
  fresh.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(afterwards, S_OK);
}

TEST_F(SoundConvertDirectShowTest, ProgramEndDuringTheConversionFails) {
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(44100), nullptr);
  MainWindow.windowEnd = 1;
  Converter ds(mp3, 2, kOnlyDirectShow);
  MainWindow.windowEnd = 0;
  EXPECT_EQ(ds.result(), -1);
  EXPECT_NE(ReadLog().find("MP3変換の途中でソフトが終了しました"), std::string::npos) << ReadLog();
}

}  // namespace
