// Converter type 5 on its own (every other converter disabled) and its byte
// stream: lengths from the duration, seeks that drop what lies before the
// target, the byte stream's answers while a read is pending, its worker's
// end, and MP3 decoded by two independent decoders (FFmpeg here, mpg123 on
// the ACM path) agreeing sample by sample.
//
// Worked by hand: 3 s of 44,100 Hz stereo 16-bit is 3 x 44,100 x 4 = 529,200
// bytes; 1.5 s is sample frame 66,150, byte 264,600.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "MdFile.h"
#include "MdSoundConvert.h"
#include "MdUseCStrmBaseFilter.h"
#include "MfTestWriter.h"
#include "SoundTestSupport.h"

using namespace MdLib;
using namespace sound_test;

namespace MD_FILE_LOCAL {

constexpr int kOnlyMediaFoundation = ~SOUNDCONV_DISABLE_MF;

Bytes Wav(const std::vector<std::int16_t>& samples) {
  return MakeRiff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", PcmBytes(samples)}});
}


class SoundConvertMediaFoundationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(StartupSoundConversion(), 0); }
  void TearDown() override { ShutdownSoundConversion(); }
};

TEST_F(SoundConvertMediaFoundationTest, ThreeSecondsReportTheirBytesAndDecodeExactly) {
  const std::vector<std::int16_t> samples = Noise(44100 * 3 * 2);
  Converter c(Wav(samples), 2, kOnlyMediaFoundation);
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c.get()->type, SOUNDCONV_TYPE_MF);
  EXPECT_EQ(c.get()->outputFormat.nChannels, 2);
  EXPECT_EQ(c.get()->outputFormat.nSamplesPerSec, 44100u);
  EXPECT_EQ(c.get()->outputFormat.nBlockAlign, 4);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 529200);
  const Bytes pcm = c.ReadAll();
  EXPECT_EQ(pcm, PcmBytes(samples));
}

TEST_F(SoundConvertMediaFoundationTest, AfterASeekNoSampleStartsBeforeTheTarget) {
  const std::vector<std::int16_t> samples = Noise(44100 * 3 * 2);
  const Bytes whole = PcmBytes(samples);
  Converter c(Wav(samples), 2, kOnlyMediaFoundation);
  ASSERT_EQ(c.result(), 0);
  std::uint8_t some[4000];
  ASSERT_EQ(RunSoundConverter(c.get(), some, sizeof(some)), 4000);
  ASSERT_EQ(SeekSoundConverter(c.get(), 66150), 0);
  const Bytes rest = c.ReadAll();
  // What comes is the file's data from a sample start at or after byte
  // 264,600, to the end.
  ASSERT_FALSE(rest.empty());
  ASSERT_LE(rest.size(), whole.size() - 264600);
  const std::size_t start = whole.size() - rest.size();
  EXPECT_GE(start, 264600u);
  EXPECT_EQ(start % 4, 0u);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + static_cast<std::ptrdiff_t>(start)));
}

// The smallest WAV that claims a rate: 12 bytes of RIFF header, an 8-byte
// chunk head and 16 bytes of format, an 8-byte chunk head and 4 stereo
// 16-bit frames = 60 bytes. A rate is taken within 1..768,000 Hz, whose byte
// rate (4 x rate, at most 3,072,000) the format states; 2^30 Hz, whose byte
// rate 2^32 no 32-bit field holds, is refused like any rate past the range.
TEST_F(SoundConvertMediaFoundationTest, SampleRatesPastTheRangeAreRefused) {
  struct Case {
    std::uint32_t rate;
    bool opens;
  };
  const Case cases[] = {{8000, true}, {768000, true}, {768001, false}, {1u << 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const Bytes wav = MakeRiff({{"fmt ", FmtBody(1, 2, c.rate, 16, 4, false)},
                                {"data", PcmBytes({100, -100, 200, -200, 300, -300, 400, -400})}});
    ASSERT_EQ(wav.size(), 60u);
    Converter converter(wav, 2, kOnlyMediaFoundation);
    EXPECT_EQ(converter.result() == 0, c.opens);
    if (converter.result() != 0) continue;
    EXPECT_EQ(converter.get()->outputFormat.nSamplesPerSec, c.rate);
    EXPECT_EQ(converter.get()->outputFormat.nAvgBytesPerSec, 4 * c.rate);
    EXPECT_EQ(converter.ReadAll(), PcmBytes({100, -100, 200, -200, 300, -300, 400, -400}));
  }
}

// An ASF file of 8-channel 768 kHz PCM whose play duration (64 bits of
// 100-ns units at byte 64 of the file properties object, GUID
// 8CABDCA1-A947-11CF-8EE4-00C00C205365, less the preroll in milliseconds at
// byte 80) claims 10^18 us: the reader gives the longest duration there is,
// 2^63 - 1 units, and the total bytes, 2 x 8 x 768,000 = 12,288,000 a second
// x (2^63 - 1) / 10^7 = 1.1 x 10^19, past 2^63 - 1, are that longest length
// too, never a length wrapped below 0.
TEST_F(SoundConvertMediaFoundationTest, ATotalPastSixtyFourBitsIsTheLongestThereIs) {
  char folder[] = "/tmp/mdmfconv_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/long.asf";
  mftest::MovieSpec spec;
  spec.container = "asf";
  spec.videoCodec = AV_CODEC_ID_NONE;
  spec.audioRate = 768000;
  spec.audioChannels = 8;
  spec.audio = mftest::PatternAudio(8 * 64);
  spec.frameCount = 1;
  ASSERT_TRUE(mftest::WriteMovie(path, spec));
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(folder);
  const std::uint8_t guid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  const auto object = std::search(bytes.begin(), bytes.end(), guid, guid + 16);
  ASSERT_NE(object, bytes.end());
  const std::size_t at = static_cast<std::size_t>(object - bytes.begin());
  ASSERT_LE(at + 88, bytes.size());
  std::uint64_t preroll = 0;
  std::memcpy(&preroll, &bytes[at + 80], 8);
  const std::uint64_t play = (1000000000000000000ull + preroll * 1000) * 10;
  std::memcpy(&bytes[at + 64], &play, 8);

  Converter converter(bytes, 2, kOnlyMediaFoundation);
  ASSERT_EQ(converter.result(), 0);
  EXPECT_EQ(converter.get()->outputFormat.nAvgBytesPerSec, 12288000u);
  EXPECT_EQ(GetSoundConverterTotalBytes(converter.get()), INT64_MAX);
}

TEST_F(SoundConvertMediaFoundationTest, Mp3DecodesLikeTheAcmPath) {
  int frames = 0;
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(44100 * 2 * 2), &frames);
  Converter acm(mp3);
  ASSERT_EQ(acm.result(), 0);
  ASSERT_EQ(acm.get()->type, SOUNDCONV_TYPE_ACM);
  Converter mf(mp3, 2, kOnlyMediaFoundation);
  ASSERT_EQ(mf.result(), 0);
  ASSERT_EQ(mf.get()->type, SOUNDCONV_TYPE_MF);
  const Bytes a = acm.ReadAll(), b = mf.ReadAll();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
    const int sa = static_cast<std::int16_t>(a[i] | a[i + 1] << 8);
    const int sb = static_cast<std::int16_t>(b[i] | b[i + 1] << 8);
    ASSERT_LE(std::abs(sa - sb), 4) << "sample " << i / 2;
  }
}

// A callback that records the result the worker hands back.
class RecordingCallback final : public IMFAsyncCallback {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }   // lives on the test's stack
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    std::lock_guard lock(mutex_);
    result_ = result;
    done_.notify_all();
    return S_OK;
  }
  IMFAsyncResult* WaitForResult() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(30), [this] { return result_ != nullptr; });
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  IMFAsyncResult* result_ = nullptr;
};

TEST_F(SoundConvertMediaFoundationTest, ByteStreamWhileAReadIsPending) {
  Bytes data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  MemoryStream* memory = OpenMemoryStream(data.data(), data.size());
  SoundConverter owner{};
  owner.stream = *GetMemoryStreamCallbacks();
  owner.streamData = memory;
  D_SoundConvertMFByteStream* stream = D_SoundConvertMFByteStream::Make(&owner, 1000);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->StartWorker(), S_OK);

  BYTE got[100] = {};
  RecordingCallback callback;
  ASSERT_EQ(stream->BeginRead(got, 100, &callback, nullptr), S_OK);
  IMFAsyncResult* result = callback.WaitForResult();
  ASSERT_NE(result, nullptr);
  // Pending until EndRead: the position stays, synchronous reads fail.
  EXPECT_EQ(stream->ReadPending(), 1);
  EXPECT_EQ(stream->SetCurrentPosition(500), S_OK);
  QWORD position = 0;
  EXPECT_EQ(stream->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 100u);
  BYTE other[10];
  ULONG read = 0;
  EXPECT_EQ(stream->Read(other, 10, &read), E_FAIL);
  EXPECT_EQ(stream->BeginRead(other, 10, &callback, nullptr), E_FAIL);

  EXPECT_EQ(stream->EndRead(result, &read), S_OK);
  EXPECT_EQ(read, 100u);
  EXPECT_EQ(std::memcmp(got, data.data(), 100), 0);
  EXPECT_EQ(stream->EndRead(result, &read), E_FAIL);   // nothing pending any more

  EXPECT_EQ(stream->Seek(msoEnd, 0, 0, &position), E_INVALIDARG);
  EXPECT_EQ(stream->Seek(msoBegin, 990, 0, &position), S_OK);
  EXPECT_EQ(position, 990u);
  BOOL end = TRUE;
  EXPECT_EQ(stream->IsEndOfStream(&end), S_OK);
  EXPECT_FALSE(end);
  EXPECT_EQ(stream->Read(other, 10, &read), S_OK);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(stream->IsEndOfStream(&end), S_OK);
  EXPECT_TRUE(end);

  // Closing while the worker waits for a request ends the worker.
  EXPECT_EQ(stream->WorkerFinished(), 0);
  EXPECT_EQ(stream->Close(), S_OK);
  EXPECT_EQ(stream->WorkerFinished(), 1);
  EXPECT_EQ(stream->Release(), 0u);
  CloseMemoryStream(memory);
}

}  // namespace
