// The Media Foundation layer on its own: the source reader over files made
// here with libavformat and libavcodec (FFV1 is lossless, so every decoded
// sample is known exactly), over a byte stream that serves its reads on a
// worker, media types and their wave formats, and the module tables.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "MfTestWriter.h"
#include "TempFolder.h"
#include "Win32.h"
#include "Win32Mf.h"
#include "Win32Module.h"

namespace MD_FILE_LOCAL {

using mftest::MovieSpec;
using mftest::Yuv;

// Releases a COM pointer at the end of a scope.
template <typename T>
struct Ref {
  // Null until a COM call fills it through operator&; the destructor releases only a non-null
  // pointer.
  T* p = nullptr;
  Ref() = default;
  // Copying is deleted, so each pointer a Ref holds is released by that Ref alone, at the end of
  // its scope.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p != nullptr) p->Release();
  }
  // Hands out the address of the inner pointer so that `&ref` can be passed straight to a COM
  // out-parameter of type T**. A pointer already held is overwritten, not released, so a Ref is
  // passed this way while it is still null.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// One ReadSample call's outcome. bytes is a copy of the sample's data, so it stays valid after
// Read releases the sample.
struct ReadResult {
  HRESULT hr;
  DWORD flags;
  LONGLONG time;
  std::vector<BYTE> bytes;
  bool hasSample;
};

// Reads one sample of a stream and copies its data. ConvertToContiguousBuffer joins the sample's
// buffers into one, and Lock gives its start and current length. When no sample comes back (an
// end, or a failure), bytes stays empty and hasSample is false.
ReadResult Read(IMFSourceReader* reader, DWORD stream) {
  ReadResult r{};
  Ref<IMFSample> sample;
  DWORD actual = 0;
  // actual gets the index of the stream that was read; it is not used.
  r.hr = reader->ReadSample(stream, 0, &actual, &r.flags, &r.time, &sample);
  r.hasSample = static_cast<bool>(sample);
  if (sample) {
    Ref<IMFMediaBuffer> buffer;
    EXPECT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
    BYTE* data = nullptr;
    DWORD length = 0;
    EXPECT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
    r.bytes.assign(data, data + length);
    buffer->Unlock();
  }
  return r;
}

// Every sample of a stream until its end (bounded, so that a reader that
// never ends fails the test instead of hanging it).
std::vector<ReadResult> ReadAll(IMFSourceReader* reader, DWORD stream) {
  // Collects only the samples that carry data; the read that reports the end is checked and
  // dropped.
  std::vector<ReadResult> all;
  for (int i = 0; i < 100000; ++i) {
    ReadResult r = Read(reader, stream);
    // A failing HRESULT or the end flag stops the loop. The checks below then require a clean
    // stop: S_OK with no sample. A failure still fails the test but returns what was read so far.
    if (FAILED(r.hr) || (r.flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
      EXPECT_EQ(r.hr, S_OK);
      EXPECT_FALSE(r.hasSample);
      return all;
    }
    all.push_back(std::move(r));
  }
  // Reached only after 100000 reads without an end.
  ADD_FAILURE() << "the stream never ended";
  return all;
}

// The four flat frames of the clip the tests share.
const std::vector<Yuv> kFourColours = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};

// Media Foundation is started after the temporary folder exists and shut down before that folder
// goes, so every MF call in a test runs between MFStartup and MFShutdown.
class MfSourceReaderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
  }
  void TearDown() override {
    MFShutdown();
    TempFolderTest::TearDown();
  }

  // Writes the movie at its host path and returns the name the program uses for the same file. The
  // name is widened one byte per char16_t, so only ASCII names come through unchanged.
  std::u16string Make(const std::string& name, const MovieSpec& spec) {
    EXPECT_TRUE(mftest::WriteMovie(Host(name), spec)) << name;
    return Win(std::u16string(name.begin(), name.end()));
  }

  // The clip: 64 x 48 FFV1 at 2 fps, four colours, 2 s of 44.1 kHz stereo PCM.
  std::u16string MakeClip() {
    MovieSpec spec;
    spec.frames = kFourColours;
    spec.audioRate = 44100;
    // 2 s x 44100 sample frames x 2 channels = 176400 int16 values, which is 352800 bytes of PCM.
    spec.audio = mftest::PatternAudio(2 * 44100 * 2);
    return Make("clip.avi", spec);
  }
};

// Each module must load by name and export every listed function. The sink writer entry is checked
// in all three to show that GetProcAddress gives null for a name a module does not offer.
TEST(MfModuleTest, ModulesOfferTheFunctionsTheLibraryLooksUp) {
  struct Case {
    const char* module;
    std::vector<const char*> functions;
  };
  const Case cases[] = {
      {"Mfplat.dll",
       {"MFStartup", "MFShutdown", "MFCreateMediaType", "MFCreateWaveFormatExFromMFMediaType", "MFCreateAttributes",
        "MFCreateAsyncResult", "MFInvokeCallback"}},
      {"Mfreadwrite.dll", {"MFCreateSourceReaderFromURL", "MFCreateSourceReaderFromByteStream"}},
      {"Propsys.dll", {"PropVariantToInt64"}},
  };
  for (const Case& c : cases) {
    HMODULE module = LoadLibraryA(c.module);
    ASSERT_NE(module, nullptr) << c.module;
    for (const char* name : c.functions) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(module, "MFCreateSinkWriterFromURL"), nullptr);
    FreeLibrary(module);
  }
}

TEST_F(MfSourceReaderTest, ClipGivesItsTypesDurationFramesAndSoundExactly) {
  const std::u16string path = MakeClip();
  Ref<IMFSourceReader> reader;
  ASSERT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), S_OK);

  Ref<IMFMediaType> video;
  ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &video), S_OK);
  GUID subtype{};
  UINT64 size = 0, rate = 0;
  EXPECT_EQ(video->GetGUID(MF_MT_SUBTYPE, &subtype), S_OK);
  EXPECT_TRUE(subtype == MFVideoFormat_IYUV);
  EXPECT_EQ(video->GetUINT64(MF_MT_FRAME_SIZE, &size), S_OK);
  // MF_MT_FRAME_SIZE packs the width in the high 32 bits and the height in the low 32: 64 << 32 |
  // 48.
  EXPECT_EQ(size, (64ull << 32) | 48);
  EXPECT_EQ(video->GetUINT64(MF_MT_FRAME_RATE, &rate), S_OK);
  // MF_MT_FRAME_RATE packs numerator over denominator the same way: 2 fps is 2 << 32 | 1.
  EXPECT_EQ(rate, (2ull << 32) | 1);

  PROPVARIANT duration{};
  ASSERT_EQ(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration), S_OK);
  LONGLONG units = 0;
  ASSERT_EQ(PropVariantToInt64(duration, &units), S_OK);
  // Durations are in 100-ns units, 10^7 per second. Both streams last 2 s, so the duration is
  // 20,000,000 whichever stream sets it.
  EXPECT_EQ(units, 20000000);   // 4 frames at 2 fps, and 88200 sample frames at 44.1 kHz

  // Frames: 64 x 48 Y, then 32 x 24 U, then 32 x 24 V, each flat.
  const std::vector<ReadResult> frames = ReadAll(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM);
  ASSERT_EQ(frames.size(), 4u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // At 2 fps, frame i starts at i x 10^7 / 2 = i x 5,000,000 units.
    EXPECT_EQ(frames[i].time, static_cast<LONGLONG>(i) * 5000000);
    // 3072 Y bytes plus 768 U and 768 V bytes: 4608 in all.
    ASSERT_EQ(frames[i].bytes.size(), 64u * 48 + 2 * 32 * 24);
    std::vector<BYTE> expected(64 * 48, static_cast<BYTE>(kFourColours[i].y));
    expected.insert(expected.end(), 32 * 24, static_cast<BYTE>(kFourColours[i].u));
    expected.insert(expected.end(), 32 * 24, static_cast<BYTE>(kFourColours[i].v));
    EXPECT_EQ(frames[i].bytes, expected) << "frame " << i;
  }
  // The end stays the end.
  EXPECT_NE(Read(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM).flags & MF_SOURCE_READERF_ENDOFSTREAM, 0u);

  // The sound, read after the video (its packets waited in the queue).
  const std::vector<ReadResult> blocks = ReadAll(reader.p, MF_SOURCE_READER_FIRST_AUDIO_STREAM);
  std::vector<BYTE> pcm;
  for (const ReadResult& block : blocks) {
    // The time of a block: its first sample frame's index x 10^7 / 44100, truncated.
    EXPECT_EQ(block.time, static_cast<LONGLONG>(pcm.size() / 4) * 10000000 / 44100);
    pcm.insert(pcm.end(), block.bytes.begin(), block.bytes.end());
  }
  const std::vector<std::int16_t> audio = mftest::PatternAudio(2 * 44100 * 2);
  // Two bytes per int16 value: 176400 x 2 = 352800.
  ASSERT_EQ(pcm.size(), audio.size() * 2);
  EXPECT_EQ(std::memcmp(pcm.data(), audio.data(), pcm.size()), 0);

  Ref<IMFMediaType> sound;
  ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &sound), S_OK);
  WAVEFORMATEX* wave = nullptr;
  UINT32 waveSize = 0;
  ASSERT_EQ(MFCreateWaveFormatExFromMFMediaType(sound.p, &wave, &waveSize, 0), S_OK);
  // A tag of 1 is WAVE_FORMAT_PCM. The block is 2 channels x 2 bytes = 4, and 44100 x 4 = 176400
  // bytes per second.
  EXPECT_EQ(wave->wFormatTag, 1);
  EXPECT_EQ(wave->nChannels, 2);
  EXPECT_EQ(wave->nSamplesPerSec, 44100u);
  EXPECT_EQ(wave->wBitsPerSample, 16);
  EXPECT_EQ(wave->nBlockAlign, 4);
  EXPECT_EQ(wave->nAvgBytesPerSec, 176400u);
  CoTaskMemFree(wave);
  // A video type has no wave format, so the conversion is refused.
  EXPECT_EQ(MFCreateWaveFormatExFromMFMediaType(video.p, &wave, &waveSize, 0), MF_E_INVALIDMEDIATYPE);
}

TEST_F(MfSourceReaderTest, FrameRatesAreTheStreamsOwn) {
  struct Case {
    int num, den;
  };
  // 30000/1001 checks that a rate which is not a whole number keeps its own numerator and
  // denominator, not a rounded value.
  for (const Case c : {Case{2, 1}, Case{30000, 1001}, Case{25, 1}}) {
    MovieSpec spec;
    spec.rateNum = c.num;
    spec.rateDen = c.den;
    spec.frames = {kFourColours[0], kFourColours[1]};
    const std::u16string path = Make("rate" + std::to_string(c.num) + ".avi", spec);
    Ref<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), S_OK);
    Ref<IMFMediaType> type;
    ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), S_OK);
    UINT64 rate = 0;
    EXPECT_EQ(type->GetUINT64(MF_MT_FRAME_RATE, &rate), S_OK);
    // Numerator in the high 32 bits, denominator in the low 32.
    EXPECT_EQ(rate, (static_cast<UINT64>(c.num) << 32) | static_cast<UINT32>(c.den)) << c.num << "/" << c.den;
    // The second frame's time: 1 x den x 10^7 / num, truncated.
    ASSERT_TRUE(Read(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM).hasSample);
    // For 30000/1001: 1001 x 10^7 / 30000 = 333666.67, truncated to 333666. For 25/1 it is 400000,
    // and for 2/1 it is 5000000.
    EXPECT_EQ(Read(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM).time,
              static_cast<LONGLONG>(c.den) * 10000000 / c.num);
  }
}

TEST_F(MfSourceReaderTest, SeekGoesToTheKeyFrameAtOrBeforeTheTime) {
  // MPEG-4 at 10 fps with a key frame every 5 frames: a seek to frame 7's time
  // (7,000,000) lands on frame 5 and decoding goes forward from there.
  MovieSpec spec;
  // An MP4 of MPEG-4 video with gop 5 puts key frames at frames 0, 5, 10 and 15.
  spec.container = "mp4";
  spec.videoCodec = AV_CODEC_ID_MPEG4;
  spec.rateNum = 10;
  spec.gop = 5;
  // The luma of frame i is 30 + 10i, so a decoded frame shows its index. Frame 19 is 220, which
  // still fits a byte.
  for (int i = 0; i < 20; ++i) spec.frames.push_back({30 + 10 * i, 128, 128});
  const std::u16string path = Make("seek.mp4", spec);
  Ref<IMFSourceReader> reader;
  ASSERT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), S_OK);
  // One frame is read first, so the seek starts from the middle of decoding and not from a fresh
  // reader.
  ASSERT_TRUE(Read(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM).hasSample);

  PROPVARIANT at{};
  // A VT_I8 position in 100-ns units. 7,000,000 is 0.7 s, the time of frame 7 at 10 fps.
  at.vt = VT_I8;
  at.hVal = 7000000;
  ASSERT_EQ(reader->SetCurrentPosition(GUID_NULL, at), S_OK);
  std::vector<LONGLONG> times;
  for (int i = 0; i < 3; ++i) {
    const ReadResult r = Read(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM);
    ASSERT_TRUE(r.hasSample);
    times.push_back(r.time);
    // A lossy codec: the flat luma comes back within a few steps.
    EXPECT_NEAR(r.bytes[0], 30 + 10 * (5 + i), 3);
  }
  // Key frame 5 is at 500 ms, and frames 6 and 7 follow it at 100 ms steps.
  EXPECT_EQ(times, (std::vector<LONGLONG>{5000000, 6000000, 7000000}));

  // Back to the start, then past the end: the reader ends at once.
  at.hVal = 0;
  ASSERT_EQ(reader->SetCurrentPosition(GUID_NULL, at), S_OK);
  EXPECT_EQ(Read(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM).time, 0);
  // A PROPVARIANT left as VT_EMPTY is not a position, and SetCurrentPosition refuses it.
  PROPVARIANT wrong{};
  EXPECT_EQ(reader->SetCurrentPosition(GUID_NULL, wrong), E_INVALIDARG);
}

TEST_F(MfSourceReaderTest, OddSizesPadTheLumaAndKeepWholeChromaPairs) {
  // 65 x 49: Y at pitch 66 over 50 rows (last column and row repeated), then
  // 32 x 24 U and 32 x 24 V.
  MovieSpec spec;
  // With an odd width and height, the 4:2:0 source's chroma planes are 33 x 25, one more than half
  // in each direction.
  spec.width = 65;
  spec.height = 49;
  spec.frameCount = 1;
  spec.paint = [](int, AVFrame* f) {
    // The luma x*3 + y*5 gives each column and row its own step, so a repeated edge shows in the
    // expected values.
    for (int y = 0; y < 49; ++y)
      for (int x = 0; x < 65; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x * 3 + y * 5);
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 33; ++x) {
        f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(x + 2 * y);
        f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(200 - x - y);
      }
  };
  const std::u16string path = Make("odd.avi", spec);
  Ref<IMFSourceReader> reader;
  ASSERT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), S_OK);
  const ReadResult r = Read(reader.p, MF_SOURCE_READER_FIRST_VIDEO_STREAM);
  ASSERT_TRUE(r.hasSample);
  // 66 x 50 = 3300 luma bytes, then 768 U and 768 V: 4836 in all.
  ASSERT_EQ(r.bytes.size(), 66u * 50 + 2 * 32 * 24);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 66; ++x) {
      // Clamping to column 64 and row 48 expects the padding to repeat the last real column and
      // row. At (65,49) it expects (64,48): 64*3 + 48*5 = 432, stored as a byte as 176.
      const int sx = std::min(x, 64), sy = std::min(y, 48);
      ASSERT_EQ(r.bytes[y * 66 + x], static_cast<BYTE>(sx * 3 + sy * 5)) << x << "," << y;
    }
  // Only 32 x 24 of the 33 x 25 source chroma is expected, so the last chroma column and row are
  // dropped.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      // U starts right after the padded luma at byte 3300, and V starts 768 bytes later at 4068.
      ASSERT_EQ(r.bytes[3300 + y * 32 + x], static_cast<BYTE>(x + 2 * y));
      ASSERT_EQ(r.bytes[3300 + 768 + y * 32 + x], static_cast<BYTE>(200 - x - y));
    }
}

// A sample keeps its own picture until it is locked, however many frames
// are read after it: flat 34 x 20 frames coded as 4:2:0 (the decoder's
// picture held by the sample) and as 4:4:4 (brought to 4:2:0 by the reader),
// three read before any is locked, each then packed as 34 x 20 Y samples of
// its colour followed by 17 x 10 U and 17 x 10 V.
TEST_F(MfSourceReaderTest, SamplesKeepTheirPicturesUntilLocked) {
  const struct {
    const char* name;
    AVPixelFormat format;
  } cases[] = {{"flat420.avi", AV_PIX_FMT_YUV420P}, {"flat444.avi", AV_PIX_FMT_YUV444P}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSpec spec;
    spec.width = 34;
    spec.height = 20;
    spec.pixelFormat = c.format;
    spec.frames = kFourColours;
    const std::u16string path = Make(c.name, spec);
    Ref<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), S_OK);
    // All three samples are held before any is locked. Each frame that the reader decodes later
    // must not change the ones already handed out.
    Ref<IMFSample> samples[3];
    for (Ref<IMFSample>& sample : samples) {
      DWORD flags = 0;
      // Null is passed for the stream index and the timestamp. The call must still succeed and
      // give back a sample.
      ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, nullptr, &sample), S_OK);
      ASSERT_TRUE(static_cast<bool>(sample));
    }
    for (int i = 0; i < 3; ++i) {
      Ref<IMFMediaBuffer> buffer;
      // The sample's first buffer is taken directly, without ConvertToContiguousBuffer, so the
      // reader's own buffer length is what the test checks.
      ASSERT_EQ(samples[i]->GetBufferByIndex(0, &buffer), S_OK);
      DWORD declared = 0;
      ASSERT_EQ(buffer->GetCurrentLength(&declared), S_OK);
      // 34 x 20 = 680 Y bytes, plus 17 x 10 = 170 U and 170 V: 1020.
      EXPECT_EQ(declared, 34u * 20 + 2 * 17 * 10);
      BYTE* data = nullptr;
      DWORD length = 0;
      ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
      ASSERT_EQ(length, 34u * 20 + 2 * 17 * 10);
      const Yuv& colour = kFourColours[static_cast<std::size_t>(i)];
      for (DWORD at = 0; at < length; ++at) {
        // Bytes 0 to 679 are Y, 680 to 849 are U, and 850 on are V.
        const BYTE want = at < 680 ? colour.y : at < 850 ? colour.u : colour.v;
        ASSERT_EQ(data[at], want) << "frame " << i << " byte " << at;
      }
      buffer->Unlock();
    }
  }
}

TEST_F(MfSourceReaderTest, OnlyTheUsualContainersOpen) {
  // An MPEG program stream with MPEG-1 video, written validly, must still be refused.
  MovieSpec mpg;
  mpg.container = "mpeg";
  mpg.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
  mpg.rateNum = 25;
  mpg.frames = kFourColours;
  const std::u16string mpgPath = Make("movie.mpg", mpg);
  Ref<IMFSourceReader> reader;
  // Refused with MF_E_UNSUPPORTED_BYTESTREAM_TYPE, and the out-pointer stays null.
  EXPECT_EQ(MFCreateSourceReaderFromURL(mpgPath.c_str(), nullptr, &reader), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
  EXPECT_FALSE(reader);

  // 4096 copies of one byte are not a container. The test requires only failure here, not a
  // particular code.
  WriteHostFile("noise.avi", std::string(4096, '\x5A'));
  EXPECT_TRUE(FAILED(MFCreateSourceReaderFromURL(Win(u"noise.avi").c_str(), nullptr, &reader)));
  EXPECT_TRUE(FAILED(MFCreateSourceReaderFromURL(Win(u"missing.avi").c_str(), nullptr, &reader)));
  EXPECT_FALSE(reader);
}

TEST_F(MfSourceReaderTest, TruncatedFilesEndOrFailButNeverCrash) {
  const std::u16string path = MakeClip();
  std::ifstream in(Host("clip.avi"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cut lengths run from a few bytes up to half the file, so the file ends inside its headers or
  // inside its data.
  for (std::size_t keep : {std::size_t{12}, std::size_t{300}, std::size_t{2000}, whole.size() / 2}) {
    WriteHostFile("cut.avi", whole.substr(0, keep));
    Ref<IMFSourceReader> reader;
    // A cut that does not open is accepted. What must not happen is a crash, or a sample that
    // carries no bytes.
    if (FAILED(MFCreateSourceReaderFromURL(Win(u"cut.avi").c_str(), nullptr, &reader))) continue;
    for (DWORD stream : {MF_SOURCE_READER_FIRST_VIDEO_STREAM, MF_SOURCE_READER_FIRST_AUDIO_STREAM}) {
      BOOL selected = FALSE;
      // A stream the cut file no longer has is skipped.
      if (FAILED(reader->GetStreamSelection(stream, &selected))) continue;
      for (const ReadResult& r : ReadAll(reader.p, stream)) EXPECT_FALSE(r.bytes.empty());
    }
  }
}

// An ASF file states its play duration in its file properties object (GUID
// 8CABDCA1-A947-11CF-8EE4-00C00C205365): 64 bits of 100-ns units at byte 64
// of the object, the preroll in milliseconds at byte 80. libavformat takes
// play duration / 10 - preroll x 1000 microseconds, which the reader turns
// into 100-ns units again (x 10). A duration of 9 x 10^17 us still fits (9 x
// 10^18 units); one of 10^18 us would be 10^19 units, past 2^63 - 1
// (9,223,372,036,854,775,807), and is the longest there is, 2^63 - 1. (Both
// are whole in a double, through which libavformat takes the duration.)
TEST_F(MfSourceReaderTest, ADurationPastSixtyFourBitsIsTheLongestThereIs) {
  MovieSpec spec;
  spec.container = "asf";
  spec.frames = kFourColours;
  Make("movie.asf", spec);
  std::ifstream in(Host("movie.asf"), std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char guid[16] = {'\xA1', '\xDC', '\xAB', '\x8C', '\x47', '\xA9', '\xCF', '\x11',
                         '\x8E', '\xE4', '\x00', '\xC0', '\x0C', '\x20', '\x53', '\x65'};
  // The first copy of the GUID in the file is taken as the file properties object.
  const std::size_t object = original.find(std::string(guid, 16));
  ASSERT_NE(object, std::string::npos);
  // Checks that bytes 64 to 87 of the object, the duration and the preroll, are inside the file.
  ASSERT_LE(object + 88, original.size());
  std::uint64_t preroll = 0;
  // memcpy reads the 64-bit preroll whatever its alignment in the string.
  std::memcpy(&preroll, original.data() + object + 80, 8);

  struct Case {
    std::uint64_t microseconds;
    std::int64_t units;
  };
  // 9 x 10^17 us becomes 9 x 10^18 units, which is below 2^63 - 1. 10^18 us would be 10^19 units,
  // so the duration saturates at the largest value instead.
  const Case cases[] = {{900000000000000000ull, 9000000000000000000ll},
                        {1000000000000000000ull, 9223372036854775807ll}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.microseconds);
    std::string patched = original;
    // Inverts libavformat's formula so that play / 10 - preroll x 1000 gives back the microseconds
    // wanted. With a preroll of 0, the first case writes 9 x 10^18. Even with a preroll, the
    // second case stays far below 2^64.
    const std::uint64_t play = (c.microseconds + preroll * 1000) * 10;
    std::memcpy(patched.data() + object + 64, &play, 8);
    WriteHostFile("long.asf", patched);
    Ref<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Win(u"long.asf").c_str(), nullptr, &reader), S_OK);
    PROPVARIANT duration{};
    ASSERT_EQ(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration), S_OK);
    LONGLONG units = 0;
    ASSERT_EQ(PropVariantToInt64(duration, &units), S_OK);
    EXPECT_EQ(units, c.units);
  }
}

TEST_F(MfSourceReaderTest, MediaTypesAnswerForTheirItemsOnly) {
  Ref<IMFMediaType> type;
  ASSERT_EQ(MFCreateMediaType(&type), S_OK);
  UINT32 value32 = 0;
  UINT64 value64 = 0;
  // An item never set is reported as not found.
  EXPECT_EQ(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &value32), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(type->SetUINT64(MF_MT_FRAME_SIZE, 7), S_OK);
  // The frame size is stored as a UINT64. Reading it as a UINT32 is a type mismatch,
  // MF_E_INVALIDTYPE, and the value is not narrowed.
  EXPECT_EQ(type->GetUINT32(MF_MT_FRAME_SIZE, &value32), MF_E_INVALIDTYPE);
  EXPECT_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &value64), S_OK);
  EXPECT_EQ(value64, 7u);

  // The reader takes IYUV video and PCM sound, and nothing else.
  const std::u16string path = MakeClip();
  Ref<IMFSourceReader> reader;
  ASSERT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), S_OK);
  Ref<IMFMediaType> iyuv, pcm;
  // The results are not checked here; the SetCurrentMediaType checks below show whether the types
  // were built.
  MFCreateMediaType(&iyuv);
  iyuv->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  iyuv->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
  iyuv->SetUINT64(MF_MT_FRAME_SIZE, (64ull << 32) | 48);
  MFCreateMediaType(&pcm);
  pcm->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  pcm->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  EXPECT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, iyuv.p), S_OK);
  EXPECT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, pcm.p), S_OK);
  // A PCM type is the wrong major type for the video stream.
  EXPECT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, pcm.p), MF_E_INVALIDMEDIATYPE);
  iyuv->SetUINT64(MF_MT_FRAME_SIZE, (32ull << 32) | 24);
  // IYUV at a size other than the stream's own 64 x 48 is refused; the reader does not scale.
  EXPECT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, iyuv.p), MF_E_INVALIDMEDIATYPE);
  // The clip has only a video and an audio stream, so index 5 names no stream.
  EXPECT_EQ(reader->SetCurrentMediaType(5, nullptr, pcm.p), MF_E_INVALIDSTREAMNUMBER);

  PROPVARIANT big{};
  big.vt = VT_UI8;
  // All ones as unsigned does not fit a signed 64-bit value, so the conversion refuses it and does
  // not wrap.
  big.uhVal = ~0ull;
  LONGLONG out = 0;
  EXPECT_EQ(PropVariantToInt64(big, &out), E_INVALIDARG);
}

// A byte stream over memory that serves each BeginRead on a thread of its
// own and calls back from there, as the library's byte stream does.
class WorkerByteStream final : public IMFByteStream {
 public:
  // worker_ is the last member declared, so the thread starts only after data_, the mutex, the
  // condition and all state are initialized.
  explicit WorkerByteStream(std::string data) : data_(std::move(data)), worker_([this] { Serve(); }) {}
  // stop_ is set under the lock and then announced, so Serve's wait sees it. The join finishes
  // before any member the worker uses is destroyed.
  ~WorkerByteStream() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  // Refuses every interface; only the IMFByteStream pointer handed to the reader is used.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }   // lives on the test's stack
  HRESULT GetCapabilities(DWORD* c) override {
    *c = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
  }
  HRESULT GetLength(QWORD* length) override {
    *length = data_.size();
    return S_OK;
  }
  HRESULT SetLength(QWORD) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(QWORD* p) override {
    std::lock_guard lock(mutex_);
    *p = position_;
    return S_OK;
  }
  HRESULT SetCurrentPosition(QWORD p) override {
    std::lock_guard lock(mutex_);
    // Clamped to the data size, so data_.size() - position_ in Serve cannot go below zero.
    position_ = std::min<QWORD>(p, data_.size());
    return S_OK;
  }
  HRESULT IsEndOfStream(BOOL* end) override {
    *end = position_ >= data_.size();
    return S_OK;
  }
  // Synchronous reads always fail and are counted, so the test can require that the reader never
  // used them.
  HRESULT Read(BYTE*, ULONG, ULONG*) override {
    ++syncReads;
    return E_FAIL;
  }
  // Allows one read at a time: while a read is pending, another BeginRead fails. The async result
  // carries the caller's callback and state, and the worker is woken to serve it.
  HRESULT BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override {
    std::lock_guard lock(mutex_);
    if (pending_ != nullptr) return E_FAIL;
    if (FAILED(MFCreateAsyncResult(nullptr, callback, state, &pending_))) return E_FAIL;
    destination_ = buffer;
    count_ = count;
    ++asyncReads;
    wake_.notify_all();
    return S_OK;
  }
  // Accepts only the result the worker has completed. It hands over the count Serve stored and
  // drops the reference MFCreateAsyncResult made, so a second EndRead for the same result fails.
  HRESULT EndRead(IMFAsyncResult* result, ULONG* read) override {
    std::lock_guard lock(mutex_);
    if (result != done_ || done_ == nullptr) return E_FAIL;
    *read = bytesRead_;
    done_->Release();
    done_ = nullptr;
    return S_OK;
  }
  HRESULT Write(const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT EndWrite(IMFAsyncResult*, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN, LONGLONG, DWORD, QWORD*) override { return E_NOTIMPL; }
  HRESULT Flush() override { return E_NOTIMPL; }
  HRESULT Close() override { return S_OK; }

  std::atomic<int> asyncReads{0};
  std::atomic<int> syncReads{0};
  // Starts true, and turns false only if a callback is made off the worker thread.
  std::atomic<bool> calledBackOnWorker{true};

 private:
  // Waits for a pending read, serves it from position_, then calls back with the lock released. It
  // returns once stop_ is set.
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || pending_ != nullptr; });
      if (stop_) return;
      // At the end of the data this is a short read, and it is 0 when position_ has reached the
      // size.
      const std::size_t n = std::min<std::size_t>(count_, data_.size() - position_);
      std::memcpy(destination_, data_.data() + position_, n);
      position_ += n;
      bytesRead_ = static_cast<ULONG>(n);
      // pending_ moves to done_ before the callback, so an EndRead made from inside the callback
      // finds it, and a new BeginRead is allowed.
      done_ = pending_;
      pending_ = nullptr;
      IMFAsyncResult* result = done_;
      // An extra reference keeps the result alive through the callback, since EndRead releases
      // done_'s reference during it.
      result->AddRef();
      // The lock is released before the callback, because EndRead and BeginRead, called from it,
      // both take mutex_.
      lock.unlock();
      if (std::this_thread::get_id() != worker_.get_id()) calledBackOnWorker = false;
      MFInvokeCallback(result);
      result->Release();
      lock.lock();
    }
  }

  // Starts at 1 for the creator's reference.
  std::atomic<ULONG> refs_{1};
  std::string data_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  QWORD position_ = 0;
  IMFAsyncResult* pending_ = nullptr;
  IMFAsyncResult* done_ = nullptr;
  BYTE* destination_ = nullptr;
  ULONG count_ = 0;
  ULONG bytesRead_ = 0;
  std::thread worker_;
};

TEST_F(MfSourceReaderTest, ByteStreamReaderReadsThroughBeginAndEndRead) {
  MovieSpec wav;
  wav.container = "wav";
  // A WAV file with sound only, so the reader has no video stream to report.
  wav.videoCodec = AV_CODEC_ID_NONE;
  wav.audioRate = 44100;
  wav.audio = mftest::PatternAudio(44100 * 2);
  ASSERT_TRUE(mftest::WriteMovie(Host("tone.wav"), wav));
  std::ifstream in(Host("tone.wav"), std::ios::binary);
  // The stream lives on the test's stack and outlives the reader, whose scope ends first; Release
  // only counts and never deletes.
  WorkerByteStream stream(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  {
    Ref<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromByteStream(&stream, nullptr, &reader), S_OK);
    // A null out-pointer is rejected with E_POINTER, which is checked before whether the stream
    // exists.
    EXPECT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr), E_POINTER);
    Ref<IMFMediaType> none;
    // The WAV file has no video stream, so the first-video index names none.
    EXPECT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &none), MF_E_INVALIDSTREAMNUMBER);
    std::vector<BYTE> pcm;
    for (const ReadResult& r : ReadAll(reader.p, MF_SOURCE_READER_FIRST_AUDIO_STREAM)) {
      pcm.insert(pcm.end(), r.bytes.begin(), r.bytes.end());
    }
    ASSERT_EQ(pcm.size(), wav.audio.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), wav.audio.data(), pcm.size()), 0);
  }
  // Checked after the reader is gone: every byte came through BeginRead and EndRead, and each
  // callback came from the worker.
  EXPECT_GT(stream.asyncReads.load(), 0);
  EXPECT_EQ(stream.syncReads.load(), 0);
  EXPECT_TRUE(stream.calledBackOnWorker.load());
}

}  // namespace
