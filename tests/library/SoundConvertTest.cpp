// The sound converters over memory streams: the WAV and RF64 reader, Ogg
// Vorbis with its loop comments, Opus, and MP3 through the ACM layer. Every
// fixture is made here; expected values follow from the file formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "SoundTestSupport.h"

using namespace MdLib;
using namespace sound_test;

namespace MD_FILE_LOCAL {

class SoundConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(StartupSoundConversion(), 0); }
  void TearDown() override { ShutdownSoundConversion(); }
};

Bytes PcmWav(const std::vector<std::int16_t>& samples, std::uint16_t channels = 2) {
  return MakeRiff({{"fmt ", FmtBody(1, channels, 22050, 16, static_cast<std::uint16_t>(channels * 2))},
                   {"data", PcmBytes(samples)}});
}

// ---- WAV ----

TEST_F(SoundConvertTest, PcmWavDeliversItsDataExactly) {
  const auto samples = Noise(2000);
  Converter c(PcmWav(samples));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->type, SOUNDCONV_TYPE_WAVE);
  WAVEFORMATEX format{};
  GetSoundConverterFormat(c.get(), &format);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 4000);
  EXPECT_EQ(c.ReadAll(), PcmBytes(samples));
  EXPECT_EQ(IsSoundConverterAtEnd(c.get()), 1);
  std::int64_t start = 0, end = 0;
  EXPECT_EQ(GetSoundConverterLoopArea(c.get(), &start, &end), -1);
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
}

TEST_F(SoundConvertTest, SamplerChunkAfterTheDataWins) {
  const Bytes wav = MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 16, 2)},
                              {"smpl", SmplBody(10, 20)},
                              {"data", PcmBytes(Noise(300))},
                              {"smpl", SmplBody(100, 200)}});
  Converter c(wav);
  ASSERT_EQ(c.result(), 0);
  std::int64_t start = 0, end = 0;
  EXPECT_EQ(GetSoundConverterLoopArea(c.get(), &start, &end), 0);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 200);

  // Only before the data: that one.
  Converter before(MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 16, 2)}, {"smpl", SmplBody(10, 20)}, {"data", PcmBytes(Noise(300))}}));
  ASSERT_EQ(before.result(), 0);
  EXPECT_EQ(GetSoundConverterLoopArea(before.get(), &start, &end), 0);
  EXPECT_EQ(start, 10);
  EXPECT_EQ(end, 20);

  // A sampler chunk of 59 bytes carries no loop.
  Bytes shortBody = SmplBody(10, 20);
  shortBody.resize(59);
  Converter tooShort(MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 16, 2)}, {"data", PcmBytes(Noise(300))}, {"smpl", shortBody}}));
  ASSERT_EQ(tooShort.result(), 0);
  EXPECT_EQ(GetSoundConverterLoopArea(tooShort.get(), &start, &end), -1);
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
}

TEST_F(SoundConvertTest, FloatWavBecomes16BitPcm) {
  Bytes data;
  for (float f : {1.0f, -1.0f, 0.5f, -0.25f, 2.0f, -3.0f, 0.0000305f}) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(data, bits);
  }
  Converter c(MakeRiff({{"fmt ", FmtBody(3, 1, 8000, 32, 4)}, {"data", data}}));
  ASSERT_EQ(c.result(), 0);
  WAVEFORMATEX format{};
  GetSoundConverterFormat(c.get(), &format);
  EXPECT_EQ(format.wFormatTag, 1);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nBlockAlign, 2);
  EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 14);   // half the 28 data bytes
  // 0.0000305 x 32768 = 0.999...: truncated to 0.
  EXPECT_EQ(c.ReadAll(), PcmBytes({32767, -32768, 16384, -8192, 32767, -32768, 0}));
}

TEST_F(SoundConvertTest, FloatWavWithAHugeFrameKeepsItsBlocksBounded) {
  // A mono float frame declared 65532 bytes wide at 44100 Hz: one second of
  // output is 88200 bytes, and as many source frames would be 2.9 GB. Its one
  // sample is 0.5, 16384 as 16-bit PCM.
  Bytes frame(65532, 0);
  const float half = 0.5f;
  std::memcpy(frame.data(), &half, 4);
  const Bytes fmt = FmtBody(3, 1, 44100, 32, 65532);
  const std::uint32_t before = GetMemoryBlockTotalSize();
  Converter c(MakeRiff({{"fmt ", fmt}, {"data", frame}}));
  ASSERT_EQ(c.result(), 0);
  EXPECT_LT(GetMemoryBlockTotalSize() - before, 16u * 1024 * 1024);
  EXPECT_EQ(c.ReadAll(), PcmBytes({16384}));

  // The same header over a few bytes of data: nothing to play, nothing large held.
  Converter tiny(MakeRiff({{"fmt ", fmt}, {"data", Bytes(3, 0), 65532}}));
  ASSERT_EQ(tiny.result(), 0);
  EXPECT_LT(GetMemoryBlockTotalSize() - before, 32u * 1024 * 1024);
  EXPECT_EQ(tiny.ReadAll(), Bytes{});
}

TEST_F(SoundConvertTest, Rf64TakesTheDataSizeFromDs64) {
  Bytes ds64;
  Put64(ds64, 0);   // RIFF size
  Put64(ds64, 8);   // data size
  Put64(ds64, 0);   // sample count
  Put32(ds64, 0);   // table length
  const Bytes pcm = PcmBytes({1, 2, 3, 4});
  Bytes tail = pcm;
  tail.insert(tail.end(), {9, 9, 9, 9});   // bytes after the data that the 64-bit size excludes
  Converter c(MakeRiff({{"ds64", ds64}, {"fmt ", FmtBody(1, 1, 8000, 16, 2)}, {"data", tail, 0xFFFFFFFFu}}, "RF64"));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 8);
  EXPECT_EQ(c.ReadAll(), pcm);
}

TEST_F(SoundConvertTest, FormatChunkShapes) {
  // 16-byte format chunk: bits follow the block align (4 / 2 channels x 8 = 16), not the field (8).
  Converter sixteen(MakeRiff({{"fmt ", FmtBody(1, 2, 8000, 8, 4, false)}, {"data", PcmBytes(Noise(8))}}));
  ASSERT_EQ(sixteen.result(), 0);
  EXPECT_EQ(sixteen->outputFormat.wBitsPerSample, 16);
  EXPECT_EQ(sixteen->outputFormat.cbSize, 0);

  // Zero channels, rate or block align: refused by every converter.
  for (const Bytes& fmt : {FmtBody(1, 0, 8000, 16, 2), FmtBody(1, 1, 0, 16, 2), FmtBody(1, 1, 8000, 16, 0)}) {
    Converter bad(MakeRiff({{"fmt ", fmt}, {"data", PcmBytes(Noise(8))}}));
    EXPECT_EQ(bad.result(), -1);
  }
  // No data chunk, or not a WAVE form.
  Converter noData(MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 16, 2)}}));
  EXPECT_EQ(noData.result(), -1);
  Bytes notWave = PcmWav(Noise(8));
  std::memcpy(&notWave[8], "AVI ", 4);
  Converter avi(notWave);
  EXPECT_EQ(avi.result(), -1);
}

TEST_F(SoundConvertTest, TruncatedAndRaggedDataEndCleanly) {
  // Declared 100 bytes, 10 present: the data ends where the file does.
  const Bytes pcm = PcmBytes({1, 2, 3, 4, 5});
  Converter truncated(MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 16, 2)}, {"data", pcm, 100}}));
  ASSERT_EQ(truncated.result(), 0);
  EXPECT_EQ(GetSoundConverterTotalBytes(truncated.get()), 10);
  EXPECT_EQ(truncated.ReadAll(), pcm);

  // 11 bytes of stereo 16-bit data: two whole frames (8 bytes) only.
  Bytes ragged = PcmBytes({1, 2, 3, 4, 5});
  ragged.push_back(7);
  Converter partial(MakeRiff({{"fmt ", FmtBody(1, 2, 8000, 16, 4)}, {"data", ragged}}));
  ASSERT_EQ(partial.result(), 0);
  EXPECT_EQ(GetSoundConverterTotalBytes(partial.get()), 8);
  EXPECT_EQ(partial.ReadAll(), PcmBytes({1, 2, 3, 4}));

  // A hostile data size in a short file does not make the whole-sound decode overrun.
  Converter hostile(MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 16, 2)}, {"data", pcm, 0x7FFFFFF0u}}));
  ASSERT_EQ(hostile.result(), 0);
  WAVEFORMATEX format{};
  void* buffer = nullptr;
  std::int64_t size = 0;
  ASSERT_EQ(DecodeWholeSound(hostile.get(), &format, &buffer, &size), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::memcmp(buffer, pcm.data(), 10), 0);
  FreeMemoryBlock(buffer);
}

TEST_F(SoundConvertTest, SeekIgnoresDistancesBelowSixteenBytes) {
  const auto samples = Noise(200);
  const Bytes pcm = PcmBytes(samples);
  Converter c(MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 16, 2)}, {"data", pcm}}));
  ASSERT_EQ(c.result(), 0);
  std::uint8_t buffer[100];
  ASSERT_EQ(RunSoundConverter(c.get(), buffer, 100), 100);
  // Sample 57 is byte 114: 14 bytes away, nothing moves.
  EXPECT_EQ(SeekSoundConverter(c.get(), 57), 0);
  EXPECT_EQ(c->outputPosition, 100);
  ASSERT_EQ(RunSoundConverter(c.get(), buffer, 2), 2);
  EXPECT_EQ(std::memcmp(buffer, &pcm[100], 2), 0);
  // Sample 60 is byte 120: 18 bytes away from 102.
  EXPECT_EQ(SeekSoundConverter(c.get(), 60), 0);
  ASSERT_EQ(RunSoundConverter(c.get(), buffer, 2), 2);
  EXPECT_EQ(std::memcmp(buffer, &pcm[120], 2), 0);

  // At the end, a near seek leaves the converter at the end; a far one revives it.
  c.ReadAll();
  ASSERT_EQ(IsSoundConverterAtEnd(c.get()), 1);
  SeekSoundConverter(c.get(), 195);   // byte 390, 10 before the end position 400
  EXPECT_EQ(IsSoundConverterAtEnd(c.get()), 1);
  EXPECT_EQ(RunSoundConverter(c.get(), buffer, 2), 0);
  SeekSoundConverter(c.get(), 10);
  EXPECT_EQ(IsSoundConverterAtEnd(c.get()), 0);
  ASSERT_EQ(RunSoundConverter(c.get(), buffer, 2), 2);
  EXPECT_EQ(std::memcmp(buffer, &pcm[20], 2), 0);
}

// ---- Ogg Vorbis ----

struct VorbisLoopCase {
  const char* name;
  std::vector<std::string> comments;
  std::int64_t start;   // -1: no loop
  std::int64_t end;
};

class VorbisLoopTest : public SoundConvertTest, public ::testing::WithParamInterface<VorbisLoopCase> {};

constexpr std::int64_t kVorbisFrames = 150000;

TEST_P(VorbisLoopTest, LoopFromComments) {
  const VorbisLoopCase& row = GetParam();
  Converter c(EncodeVorbis(2, 44100, Noise(kVorbisFrames * 2), row.comments));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->type, SOUNDCONV_TYPE_OGG);
  std::int64_t start = 0, end = 0;
  EXPECT_EQ(GetSoundConverterLoopArea(c.get(), &start, &end), row.start < 0 ? -1 : 0);
  EXPECT_EQ(start, row.start);
  EXPECT_EQ(end, row.end);
}

INSTANTIATE_TEST_SUITE_P(
    Comments, VorbisLoopTest,
    ::testing::Values(VorbisLoopCase{"StartAndLength", {"LOOPSTART=44100", "LOOPLENGTH=88200"}, 44100, 132300},
                      VorbisLoopCase{"StartAlone", {"TITLE=x", "LOOPSTART=1000"}, 1000, kVorbisFrames},
                      VorbisLoopCase{"LengthAlone", {"LOOPLENGTH=5000"}, 0, 5000},
                      VorbisLoopCase{"LaterOverrides", {"LOOPSTART=1", "LOOPSTART=7", "LOOPLENGTH=3"}, 7, 10},
                      VorbisLoopCase{"LowerCase", {"loopstart=44100", "looplength=88200"}, -1, -1},
                      VorbisLoopCase{"ZeroLength", {"LOOPLENGTH=0"}, -1, -1},
                      VorbisLoopCase{"NoComments", {}, -1, -1},
                      // 9 x 10^18 twice passes the largest 64-bit position: no loop.
                      VorbisLoopCase{"EndBeyond64Bits", {"LOOPSTART=9000000000000000000", "LOOPLENGTH=9000000000000000000"}, -1, -1},
                      VorbisLoopCase{"EndAtTheLargest", {"LOOPSTART=4611686018427387904", "LOOPLENGTH=4611686018427387903"},
                                     4611686018427387904, INT64_MAX}),
    [](const ::testing::TestParamInfo<VorbisLoopCase>& info) { return std::string(info.param.name); });

TEST_F(SoundConvertTest, VorbisFormatLengthAndSeek) {
  Converter c(EncodeVorbis(2, 44100, Noise(20000 * 2), {}));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->outputFormat.nChannels, 2);
  EXPECT_EQ(c->outputFormat.nSamplesPerSec, 44100u);
  EXPECT_EQ(c->outputFormat.nBlockAlign, 4);
  EXPECT_EQ(c->outputFormat.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 80000);
  const Bytes all = c.ReadAll();
  ASSERT_EQ(all.size(), 80000u);
  // A seek lands on the sample asked for.
  ASSERT_EQ(SeekSoundConverter(c.get(), 12345), 0);
  std::uint8_t buffer[400];
  ASSERT_EQ(RunSoundConverter(c.get(), buffer, 400), 400);
  EXPECT_EQ(std::memcmp(buffer, &all[12345 * 4], 400), 0);

  // Sample width 1: unsigned 8-bit output.
  Converter narrow(EncodeVorbis(1, 22050, Noise(5000), {}), 1);
  ASSERT_EQ(narrow.result(), 0);
  EXPECT_EQ(narrow->outputFormat.wBitsPerSample, 8);
  EXPECT_EQ(narrow->outputFormat.nBlockAlign, 1);
  EXPECT_EQ(GetSoundConverterTotalBytes(narrow.get()), 5000);
  EXPECT_EQ(narrow.ReadAll().size(), 5000u);
}

// ---- Opus ----

TEST_F(SoundConvertTest, StereoOpusOf48000Samples) {
  Converter c(EncodeOpus(2, Noise(48000 * 2)));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->type, SOUNDCONV_TYPE_OPUS);
  EXPECT_EQ(c->outputFormat.nSamplesPerSec, 48000u);
  EXPECT_EQ(c->outputFormat.nBlockAlign, 4);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 192000);
  EXPECT_EQ(c.ReadAll().size(), 192000u);
  EXPECT_EQ(GetSoundConverterLoopArea(c.get(), nullptr, nullptr), -1);
}

// ---- lengths that Ogg headers claim ----

// A whole-sound decode of one second of stereo Opus (48000 frames, 192000
// bytes) and of one second of mono Vorbis (44100 samples, 88200 bytes), each
// file's last granule position claiming far more: 2^27 stereo frames and
// 2^28 mono samples, 512 MiB each. Both files span several pages, so the
// start of the sound is known before the last page. With the end claim gone,
// Vorbis also delivers the rest of its last block (at most one long block,
// 2048 samples), which the true granule position would have cut.
struct ClaimCase {
  const char* name;
  Bytes file;
  std::int64_t claimed;   // total output bytes the header gives
  std::int64_t decoded;   // at least
  std::int64_t slack;     // at most this many bytes more
};

class ClaimedLengthTest : public SoundConvertTest, public ::testing::WithParamInterface<ClaimCase> {};

Bytes WithLastGranule(Bytes ogg, std::int64_t granule) {
  SetLastGranule(ogg, granule);
  return ogg;
}

TEST_P(ClaimedLengthTest, WholeSoundHoldsWhatTheDataDecodesTo) {
  const ClaimCase& row = GetParam();
  Converter c(row.file);
  ASSERT_EQ(c.result(), 0);
  ASSERT_EQ(GetSoundConverterTotalBytes(c.get()), row.claimed);
  const std::uint32_t before = GetMemoryBlockTotalSize();
  WAVEFORMATEX format{};
  void* buffer = nullptr;
  std::int64_t size = 0;
  ASSERT_EQ(DecodeWholeSound(c.get(), &format, &buffer, &size), 0);
  EXPECT_GE(size, row.decoded);
  EXPECT_LE(size, row.decoded + row.slack);
  // The block held is the decoded PCM, not the claim.
  EXPECT_LE(GetMemoryBlockTotalSize() - before, static_cast<std::uint32_t>(size));
  FreeMemoryBlock(buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Ogg, ClaimedLengthTest,
    ::testing::Values(ClaimCase{"Opus", WithLastGranule(EncodeOpus(2, Noise(48000 * 2)), std::int64_t{1} << 27),
                                (std::int64_t{1} << 27) * 4, 48000 * 4, 0},
                      ClaimCase{"Vorbis", WithLastGranule(EncodeVorbis(1, 44100, Noise(44100), {}), std::int64_t{1} << 28),
                                (std::int64_t{1} << 28) * 2, 44100 * 2, 2048 * 2}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

TEST_F(SoundConvertTest, LengthsWhoseBytesPass64BitsAreRefused) {
  // 2^62 frames of 4 bytes (stereo 16-bit) is 2^64 bytes.
  Converter opus(WithLastGranule(EncodeOpus(2, Noise(48000 * 2)), std::int64_t{1} << 62));
  EXPECT_EQ(opus.result(), -1);
  Converter vorbis(WithLastGranule(EncodeVorbis(2, 44100, Noise(44100 * 2), {}), std::int64_t{1} << 62));
  EXPECT_EQ(vorbis.result(), -1);
  // 2^60 frames of 4 bytes still fit.
  Converter fits(WithLastGranule(EncodeOpus(2, Noise(48000 * 2)), std::int64_t{1} << 60));
  ASSERT_EQ(fits.result(), 0);
  EXPECT_EQ(GetSoundConverterTotalBytes(fits.get()), std::int64_t{1} << 62);
}

TEST_F(SoundConvertTest, OpusLinkWithImpossibleTimestampsIsRefused) {
  // A second link whose one audio page holds 9600 samples but gives the
  // granule position 100 and does not end the stream: opusfile refuses the
  // file (and leaks the second link's tags, which the sanitizer run
  // suppresses).
  const Bytes first = EncodeOpus(2, Noise(9600 * 2));
  Bytes second = first;
  SetSerialNumber(second, 1234);
  EditOggPages(second, [](std::uint8_t* header, bool last) {
    if (!last) return;
    header[5] &= ~4;   // not the end of the stream
    for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<std::uint8_t>(i == 0 ? 100 : 0);
  });
  Bytes chained = first;
  chained.insert(chained.end(), second.begin(), second.end());
  // Only the Opus reader is asked: the MP3 scan may find frame syncs in any data.
  Converter c(chained, 2, ~SOUNDCONV_DISABLE_OPUS & 0x7F);
  EXPECT_EQ(c.result(), -1);
  // The first link alone plays.
  Converter alone(first, 2, ~SOUNDCONV_DISABLE_OPUS & 0x7F);
  ASSERT_EQ(alone.result(), 0);
  EXPECT_EQ(alone.ReadAll().size(), 9600u * 4);
}

// ---- Vorbis setup headers built bit by bit ----

// A mono 44.1 kHz Vorbis stream of short blocks (256) with two codebooks:
// book 0 classifies the residue's partitions (dimension 1, two entries of
// one bit each, no values), book 1 is the residue's only stage book. One
// floor of type 1 without partitions, one residue of type 0 over samples
// 0..127 in partitions of 32, one mapping, one mode. Each audio packet marks
// the floor used and codes partition class 0, so the decoder reads values
// through book 1. A test changes the fields it is about.
struct VorbisShape {
  std::vector<int> classLengths{1, 1};   // book 0's code lengths, 0 for an unused entry
  int classDimensions = 1;
  int stageDimensions = 1;
  int stageLookup = 2;
  int classifications = 1;
  int stageBook = 1;
  int mappingResidue = 0;
  int serial = 5;
  std::vector<int> unusedBookLengths;    // a third book, which nothing uses, when not empty
  bool pagePerPacket = false;            // each audio packet on a page of its own
  bool lastPacketNotAudio = false;
};

void PackBits(oggpack_buffer* b, unsigned long value, int bits) { oggpack_write(b, value, bits); }

Bytes PackedBytes(oggpack_buffer* b) {
  Bytes out(oggpack_get_buffer(b), oggpack_get_buffer(b) + oggpack_bytes(b));
  oggpack_writeclear(b);
  return out;
}

// A codebook with the given code lengths (sparse when one is 0); its values,
// when it has a lookup, are one bit each, minimum and delta 0.
void PackCodebook(oggpack_buffer* b, int dimensions, const std::vector<int>& lengths, int lookup) {
  const bool sparse = std::count(lengths.begin(), lengths.end(), 0) > 0;
  PackBits(b, 0x564342, 24);
  PackBits(b, static_cast<unsigned long>(dimensions), 16);
  PackBits(b, lengths.size(), 24);
  PackBits(b, 0, 1);    // not ordered
  PackBits(b, sparse ? 1 : 0, 1);
  for (const int length : lengths) {
    if (sparse) PackBits(b, length > 0 ? 1 : 0, 1);
    if (length > 0) PackBits(b, static_cast<unsigned long>(length - 1), 5);
  }
  PackBits(b, static_cast<unsigned long>(lookup), 4);
  if (lookup == 0) return;
  PackBits(b, 0, 32);   // minimum 0.0
  PackBits(b, 0, 32);   // delta 0.0
  PackBits(b, 0, 4);    // 1 bit per value
  PackBits(b, 0, 1);    // no sequence
  // Two entries. Type 1: the largest v with v^dimensions <= 2; type 2: entries x dimensions.
  const int values = lookup == 1 ? (dimensions == 1 ? 2 : dimensions == 0 ? 0 : 1) : 2 * dimensions;
  for (int i = 0; i < values; ++i) PackBits(b, 1, 1);
}

Bytes CraftVorbis(const VorbisShape& shape) {
  oggpack_buffer b;
  oggpack_writeinit(&b);
  PackBits(&b, 1, 8);
  for (char ch : std::string("vorbis")) PackBits(&b, static_cast<unsigned char>(ch), 8);
  PackBits(&b, 0, 32);       // version
  PackBits(&b, 1, 8);        // channels
  PackBits(&b, 44100, 32);   // rate
  for (int i = 0; i < 3; ++i) PackBits(&b, 0, 32);   // bitrates
  PackBits(&b, 8, 4);        // blocks of 2^8 and 2^8
  PackBits(&b, 8, 4);
  PackBits(&b, 1, 1);
  Bytes identification = PackedBytes(&b);

  oggpack_writeinit(&b);
  PackBits(&b, 3, 8);
  for (char ch : std::string("vorbis")) PackBits(&b, static_cast<unsigned char>(ch), 8);
  PackBits(&b, 4, 32);
  for (char ch : std::string("test")) PackBits(&b, static_cast<unsigned char>(ch), 8);
  PackBits(&b, 0, 32);       // no comments
  PackBits(&b, 1, 1);
  Bytes comment = PackedBytes(&b);

  oggpack_writeinit(&b);
  PackBits(&b, 5, 8);
  for (char ch : std::string("vorbis")) PackBits(&b, static_cast<unsigned char>(ch), 8);
  PackBits(&b, shape.unusedBookLengths.empty() ? 1 : 2, 8);   // two codebooks, or three
  PackCodebook(&b, shape.classDimensions, shape.classLengths, 0);
  PackCodebook(&b, shape.stageDimensions, {1, 1}, shape.stageLookup);
  if (!shape.unusedBookLengths.empty()) PackCodebook(&b, 1, shape.unusedBookLengths, 0);
  PackBits(&b, 0, 6);        // one time placeholder
  PackBits(&b, 0, 16);
  PackBits(&b, 0, 6);        // one floor: type 1, no partitions, multiplier 1, posts 0 and 128
  PackBits(&b, 1, 16);
  PackBits(&b, 0, 5);
  PackBits(&b, 0, 2);
  PackBits(&b, 7, 4);
  PackBits(&b, 0, 6);        // one residue: type 0
  PackBits(&b, 0, 16);
  PackBits(&b, 0, 24);       // begin
  PackBits(&b, 128, 24);     // end
  PackBits(&b, 31, 24);      // partitions of 32
  PackBits(&b, static_cast<unsigned long>(shape.classifications - 1), 6);
  PackBits(&b, 0, 8);        // classified by book 0
  for (int i = 0; i < shape.classifications; ++i) {
    PackBits(&b, i == 0 ? 1 : 0, 3);   // class 0 has stage 0, the others none
    PackBits(&b, 0, 1);
  }
  PackBits(&b, static_cast<unsigned long>(shape.stageBook), 8);
  PackBits(&b, 0, 6);        // one mapping: type 0, one submap, no coupling
  PackBits(&b, 0, 16);
  PackBits(&b, 0, 1);
  PackBits(&b, 0, 1);
  PackBits(&b, 0, 2);
  PackBits(&b, 0, 8);
  PackBits(&b, 0, 8);        // floor 0
  PackBits(&b, static_cast<unsigned long>(shape.mappingResidue), 8);
  PackBits(&b, 0, 6);        // one mode: short blocks, mapping 0
  PackBits(&b, 0, 1);
  PackBits(&b, 0, 16);
  PackBits(&b, 0, 16);
  PackBits(&b, 0, 8);
  PackBits(&b, 1, 1);
  Bytes setup = PackedBytes(&b);

  ogg_stream_state os;
  ogg_stream_init(&os, shape.serial);
  Bytes out;
  ogg_page page;
  auto add = [&](Bytes& data, int number, std::int64_t granule, bool last, bool flush) {
    ogg_packet packet{};
    packet.packet = data.data();
    packet.bytes = static_cast<long>(data.size());
    packet.b_o_s = number == 0 ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = number;
    ogg_stream_packetin(&os, &packet);
    while (flush && ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);
  };
  add(identification, 0, 0, false, true);
  add(comment, 1, 0, false, false);
  add(setup, 2, 0, false, true);
  // Four packets: the first only primes the overlap, each other gives 128 samples.
  for (int i = 0; i < 4; ++i) {
    oggpack_writeinit(&b);
    if (i == 3 && shape.lastPacketNotAudio) {
      PackBits(&b, 1, 1);    // not an audio packet: the decoder skips it
    } else {
      PackBits(&b, 0, 1);    // audio
      PackBits(&b, 1, 1);    // floor used
      PackBits(&b, 100, 8);  // its two posts
      PackBits(&b, 100, 8);
      PackBits(&b, 0, 1);    // partition class 0
      for (int k = 0; k < 40; ++k) PackBits(&b, 0, 1);
    }
    Bytes audio = PackedBytes(&b);
    if (shape.pagePerPacket) add(audio, 3 + i, i * 128, i == 3, true);
    else add(audio, 3 + i, i == 3 ? 384 : -1, i == 3, i == 3);
  }
  ogg_stream_clear(&os);
  return out;
}

Bytes CraftVorbis(int stageDimensions, int stageLookup, int serial = 5) {
  VorbisShape shape;
  shape.stageDimensions = stageDimensions;
  shape.stageLookup = stageLookup;
  shape.serial = serial;
  return CraftVorbis(shape);
}

struct CodebookCase {
  const char* name;
  int dimensions;
  int lookup;
  bool chainedAfterAGoodLink;
  bool plays;
};

class VorbisCodebookTest : public SoundConvertTest, public ::testing::WithParamInterface<CodebookCase> {};

TEST_P(VorbisCodebookTest, VectorBooksWithoutDimensionsAreRefused) {
  const CodebookCase& row = GetParam();
  Bytes file = CraftVorbis(row.dimensions, row.lookup);
  if (row.chainedAfterAGoodLink) {
    Bytes chained = CraftVorbis(1, 2, 6);
    chained.insert(chained.end(), file.begin(), file.end());
    file = chained;
  }
  Converter c(file);
  if (!row.plays) {
    EXPECT_EQ(c.result(), -1);
    return;
  }
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->type, SOUNDCONV_TYPE_OGG);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 384 * 2);
  EXPECT_EQ(c.ReadAll().size(), 384u * 2);
  EXPECT_EQ(SeekSoundConverter(c.get(), 100), 0);
  EXPECT_EQ(c.ReadAll().size(), 284u * 2);
}

INSTANTIATE_TEST_SUITE_P(
    Setup, VorbisCodebookTest,
    ::testing::Values(CodebookCase{"ListedValuesOfOneDimension", 1, 2, false, true},
                      CodebookCase{"LatticeOfOneDimension", 1, 1, false, true},
                      CodebookCase{"ListedValuesOfNoDimension", 0, 2, false, false},
                      CodebookCase{"LatticeOfNoDimension", 0, 1, false, false},
                      CodebookCase{"NoDimensionInTheSecondLink", 0, 2, true, false}),
    [](const ::testing::TestParamInfo<CodebookCase>& info) { return std::string(info.param.name); });

// Setup headers that the decoder library reads without complaint but cannot
// decode with. A codebook whose code lengths leave the code tree under- or
// over-full fails the library's decoder set-up at the first read; a later
// read or seek retries the set-up over the half-built books and divides by a
// book's dimension of 0. Such a file is refused at the open. So is any other
// reference the residue and the mapping make that the decoder would divide
// by or index with. Every row is read, sought back to sample 100 and read
// again, as a stream sound that loops does.
struct ShapeCase {
  const char* name;
  VorbisShape shape;
  bool plays;
};

class VorbisSetupTest : public SoundConvertTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(VorbisSetupTest, HeadersTheDecoderCannotUseAreRefused) {
  const ShapeCase& row = GetParam();
  Converter c(CraftVorbis(row.shape));
  std::size_t first = 0;
  std::size_t again = 0;
  if (c.result() == 0) {
    first = c.ReadAll().size();
    SeekSoundConverter(c.get(), 100);
    again = c.ReadAll().size();
  }
  EXPECT_EQ(c.result(), row.plays ? 0 : -1);
  if (row.plays) {
    EXPECT_EQ(first, 384u * 2);
    EXPECT_EQ(again, 284u * 2);
  }
}

VorbisShape With(void (*change)(VorbisShape&)) {
  VorbisShape shape;
  change(shape);
  return shape;
}

INSTANTIATE_TEST_SUITE_P(
    Setup, VorbisSetupTest,
    ::testing::Values(
        // Code trees: lengths 1+1 fill it; 1 alone is the one short tree decoders take.
        ShapeCase{"CompleteCode", VorbisShape{}, true},
        ShapeCase{"CompleteCodeWithAnUnusedEntry", With([](VorbisShape& s) { s.classLengths = {1, 0, 1}; }), true},
        ShapeCase{"OneEntryOfOneBit", With([](VorbisShape& s) { s.classLengths = {1}; }), true},
        ShapeCase{"UnderfullCode", With([](VorbisShape& s) { s.classLengths = {1, 2}; }), false},
        ShapeCase{"OverfullCode", With([](VorbisShape& s) { s.classLengths = {1, 1, 1}; }), false},
        ShapeCase{"OneEntryOfTwoBits", With([](VorbisShape& s) { s.classLengths = {2}; }), false},
        // The classification book codes classifications^dimensions words.
        ShapeCase{"ClassBookOfTwoDimensions", With([](VorbisShape& s) { s.classDimensions = 2; }), true},
        ShapeCase{"ClassBookWithoutDimension", With([](VorbisShape& s) { s.classDimensions = 0; }), false},
        ShapeCase{"MoreClassWordsThanEntries", With([](VorbisShape& s) { s.classifications = 3; }), false},
        // References to a book and a residue that do not exist.
        ShapeCase{"StageBookMissing", With([](VorbisShape& s) { s.stageBook = 2; }), false},
        ShapeCase{"MappingResidueMissing", With([](VorbisShape& s) { s.mappingResidue = 1; }), false}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A memory stream that remembers the furthest byte any read reached.
struct WatchedStream {
  MemoryStream* inner = nullptr;
  std::int64_t furthest = 0;
};

StreamCallbackTable WatchedCallbacks() {
  StreamCallbackTable table = *GetMemoryStreamCallbacks();
  table.Tell = [](void* s) {
    return GetMemoryStreamCallbacks()->Tell(static_cast<WatchedStream*>(s)->inner);
  };
  table.Seek = [](void* s, std::int64_t offset, int origin) {
    return GetMemoryStreamCallbacks()->Seek(static_cast<WatchedStream*>(s)->inner, offset, origin);
  };
  table.Read = [](void* buffer, std::size_t size, std::size_t count, void* s) {
    auto* w = static_cast<WatchedStream*>(s);
    const std::size_t got = GetMemoryStreamCallbacks()->Read(buffer, size, count, w->inner);
    w->furthest = std::max(w->furthest, GetMemoryStreamCallbacks()->Tell(w->inner));
    return got;
  };
  table.Eof = [](void* s) { return GetMemoryStreamCallbacks()->Eof(static_cast<WatchedStream*>(s)->inner); };
  table.IdleCheck = [](void* s) {
    return GetMemoryStreamCallbacks()->IdleCheck(static_cast<WatchedStream*>(s)->inner);
  };
  table.Close = [](void* s) { return GetMemoryStreamCallbacks()->Close(static_cast<WatchedStream*>(s)->inner); };
  return table;
}

// The decoder library reads the setup header of every link as it opens a stream, after
// a look at the stream's last page. A first link with a vector book of no dimension,
// followed by 300 good links (over 64 KiB), is refused from its own header pages (its
// first 300 bytes or so): nothing near the end is read, so the decoder never had it.
TEST_F(SoundConvertTest, AnUnusableFirstLinkIsRefusedBeforeTheDecoderOpensTheStream) {
  Bytes file = CraftVorbis(0, 2);
  const std::size_t firstLink = file.size();
  for (int i = 0; i < 300; ++i) {
    const Bytes good = CraftVorbis(1, 2, 100 + i);
    file.insert(file.end(), good.begin(), good.end());
  }
  ASSERT_LT(firstLink, 1024u);
  ASSERT_GT(file.size(), 65536u);
  WatchedStream watched;
  watched.inner = OpenMemoryStream(file.data(), file.size());
  const StreamCallbackTable callbacks = WatchedCallbacks();
  for (const int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    watched.furthest = 0;
    GetMemoryStreamCallbacks()->Seek(watched.inner, 0, 0);
    SoundConverter c{};
    EXPECT_EQ(OpenSoundConverter(&c, &callbacks, &watched, ~SOUNDCONV_DISABLE_OGG & 0x7F, 2, variant), -1);
    EXPECT_LE(watched.furthest, 16384);
  }
  CloseMemoryStream(watched.inner);
}

// Which stream of a link is checked: the link's Vorbis stream also when another stream's
// first page comes before it, and a link after a good one.
TEST_F(SoundConvertTest, TheVorbisStreamOfEveryLinkIsChecked) {
  // The first page of a stream that is not Vorbis (its one packet says "fake").
  Bytes other;
  {
    ogg_stream_state os;
    ogg_stream_init(&os, 9);
    std::uint8_t text[] = {'f', 'a', 'k', 'e'};
    ogg_packet packet{};
    packet.packet = text;
    packet.bytes = sizeof text;
    packet.b_o_s = 1;
    ogg_stream_packetin(&os, &packet);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(other, page);
    ogg_stream_clear(&os);
  }
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  struct Row {
    const char* name;
    Bytes file;
    bool plays;
  };
  const Row rows[] = {
      {"another stream first, good Vorbis", joined({other, CraftVorbis(1, 2)}), true},
      {"another stream first, Vorbis without dimension", joined({other, CraftVorbis(0, 2)}), false},
      {"good, good, then a link without dimension",
       joined({CraftVorbis(1, 2, 6), CraftVorbis(1, 1, 7), CraftVorbis(0, 1, 8)}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Converter c(row.file, 2, ~SOUNDCONV_DISABLE_OGG & 0x7F);
    if (!row.plays) {
      EXPECT_EQ(c.result(), -1);
      continue;
    }
    ASSERT_EQ(c.result(), 0);
    EXPECT_EQ(c.ReadAll().size(), 384u * 2);
  }
}

// A file a fuzzer made: a setup header that reads well enough for the
// decoder library to open the stream, over which its residue decode divides
// by zero once a read has failed and it is read again (one of its codebooks
// leaves the code tree under-full). It is refused at the open; were it not,
// it is read in blocks, and again from a quarter of its length as a looping
// sound does.
TEST_F(SoundConvertTest, AFuzzedSetupHeaderIsRefused) {
  std::ifstream in(MD_FIXTURES_DIR "/vorbis-residue-fpe.ogg", std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(file.size(), 5971u);
  Converter c(file, 2);
  if (c.result() == 0) {
    c.ReadAll();
    SeekSoundConverter(c.get(), GetSoundConverterTotalBytes(c.get()) / 4 / 4);
    c.ReadAll();
  }
  EXPECT_EQ(c.result(), -1);
}

// A link whose decoder the library cannot set up, met in a read or in a
// seek: the converter then ends the sound, and later seeks and reads find
// nothing, since the library would decode over the tables it gave up on.
// The converter's own check of the setup headers refuses such a file at the
// open, so the test seam turns the check off to hand the library one.
//
// Link 1 (serial 6): four packets, each on a page of its own with granules
// 0, 128, 256 and 384; the last is not an audio packet, so the link decodes
// to 256 samples (the first packet only primes the overlap, the next two
// give 128 each) though its granules say 384. Link 2 (serial 7): the plain
// stream of 384 samples, with a third codebook, which nothing uses, whose
// two codewords of 1 and 2 bits fill three quarters of the code tree: the
// library cannot set up its decoder. The sound is 768 mono 16-bit samples.
//
// - A read from the start gives link 1's 256 samples (512 bytes) and then
//   meets link 2.
// - A seek to sample 500 lands in link 2.
// - A seek to sample 300, in link 1 by its granules, has the library decode
//   on from the page of granule 256 towards sample 300: after a seek the
//   first packet only primes the overlap and the next is not audio, so it
//   goes on into link 2.
// Nothing is delivered after the failure, nor after a seek back to sample 0.
// With the class book in link 2 under-full instead, a decode over the
// half-built tables divides by the book's dimension of 0.
struct DecoderFailureCase {
  const char* name;
  std::vector<int> classLengths;        // link 2's
  std::vector<int> unusedBookLengths;   // link 2's
  std::int64_t seekTo;                  // -1: read from the start
  std::size_t bytes;
};

class VorbisDecoderFailureTest : public SoundConvertTest, public ::testing::WithParamInterface<DecoderFailureCase> {
 protected:
  void SetUp() override {
    SoundConvertTest::SetUp();
    VorbisSetupCheckForTest = false;
  }
  void TearDown() override {
    VorbisSetupCheckForTest = true;
    SoundConvertTest::TearDown();
  }
};

TEST_P(VorbisDecoderFailureTest, ALinkWhoseDecoderCannotBeSetUpEndsTheSound) {
  const DecoderFailureCase& row = GetParam();
  VorbisShape first;
  first.serial = 6;
  first.pagePerPacket = true;
  first.lastPacketNotAudio = true;
  VorbisShape second;
  second.serial = 7;
  second.classLengths = row.classLengths;
  second.unusedBookLengths = row.unusedBookLengths;
  Bytes file = CraftVorbis(first);
  const Bytes more = CraftVorbis(second);
  file.insert(file.end(), more.begin(), more.end());

  Converter c(file, 2, ~SOUNDCONV_DISABLE_OGG & 0x7F);
  ASSERT_EQ(c.result(), 0);
  ASSERT_EQ(c->type, SOUNDCONV_TYPE_OGG);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), 768 * 2);
  if (row.seekTo >= 0) {
    EXPECT_EQ(SeekSoundConverter(c.get(), row.seekTo), 0);
  }
  EXPECT_EQ(c.ReadAll().size(), row.bytes);
  EXPECT_EQ(SeekSoundConverter(c.get(), 0), 0);
  EXPECT_EQ(c.ReadAll().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Links, VorbisDecoderFailureTest,
    ::testing::Values(DecoderFailureCase{"ReadIntoTheLink", {1, 1}, {1, 2}, -1, 512},
                      DecoderFailureCase{"SeekIntoTheLink", {1, 1}, {1, 2}, 500, 0},
                      DecoderFailureCase{"SeekAcrossIntoTheLink", {1, 1}, {1, 2}, 300, 0},
                      DecoderFailureCase{"SeekAcrossIntoTheLinkOfAnUnderfullClassBook", {1, 2}, {}, 300, 0}),
    [](const ::testing::TestParamInfo<DecoderFailureCase>& info) { return std::string(info.param.name); });

// ---- MP3 through the ACM layer ----

TEST_F(SoundConvertTest, FrameHeaders) {
  MpegAudioFrameHeader h{};
  const std::uint8_t mpeg1[] = {0xFF, 0xFB, 0x90, 0x44};   // MPEG-1 III, 128 kbit/s, 44100, joint stereo
  ASSERT_EQ(ParseMpegAudioFrameHeader(mpeg1, &h), 0);
  EXPECT_EQ(h.layer, 3);
  EXPECT_EQ(h.bitrate, 128);
  EXPECT_EQ(h.sampleRate, 44100);
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.frameLength, 417);   // 144000 x 128 / 44100
  EXPECT_EQ(h.samplesPerFrame, 1152);
  const std::uint8_t mpeg2[] = {0xFF, 0xF3, 0x82, 0xC4};   // MPEG-2 III, 64 kbit/s, 22050, padded, mono
  ASSERT_EQ(ParseMpegAudioFrameHeader(mpeg2, &h), 0);
  EXPECT_EQ(h.frameLength, 209);   // 72000 x 64 / 22050 + 1
  EXPECT_EQ(h.samplesPerFrame, 576);
  EXPECT_EQ(h.channels, 1);
  const std::uint8_t layer1[] = {0xFF, 0xFF, 0x90, 0x00};  // MPEG-1 I, 288 kbit/s, 44100
  ASSERT_EQ(ParseMpegAudioFrameHeader(layer1, &h), 0);
  EXPECT_EQ(h.frameLength, 312);   // (12000 x 288 / 44100) x 4
  const std::uint8_t badRate[] = {0xFF, 0xFB, 0x9C, 0x00};
  const std::uint8_t badBitrate[] = {0xFF, 0xFF, 0xFC, 0x00};
  const std::uint8_t noSync[] = {0xFF, 0x1B, 0x90, 0x00};
  EXPECT_EQ(ParseMpegAudioFrameHeader(badRate, &h), -1);
  EXPECT_EQ(ParseMpegAudioFrameHeader(badBitrate, &h), -1);
  EXPECT_EQ(ParseMpegAudioFrameHeader(noSync, &h), -2);
}

TEST_F(SoundConvertTest, Mp3WithTagsDecodesEveryScannedFrame) {
  int frames = 0;
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(44100 * 2), &frames);
  ASSERT_GT(frames, 30);
  Bytes file = Id3v24WithFooter(300);
  const std::size_t tagLength = file.size();
  ASSERT_EQ(tagLength, 320u);
  file.insert(file.end(), mp3.begin(), mp3.end());
  // A trailing ID3v1 block whose text would read as a broken frame header.
  Bytes v1 = {'T', 'A', 'G', 0xFF, 0xFF, 0xFC, 0x00};
  v1.resize(128, ' ');
  file.insert(file.end(), v1.begin(), v1.end());

  Converter c(file);
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->type, SOUNDCONV_TYPE_ACM);
  EXPECT_EQ(c->dataStart, static_cast<std::int64_t>(tagLength));
  EXPECT_EQ(c->dataLength, static_cast<std::int64_t>(mp3.size()));
  EXPECT_EQ(c->outputFormat.nChannels, 2);
  EXPECT_EQ(c->outputFormat.nSamplesPerSec, 44100u);
  const std::int64_t total = static_cast<std::int64_t>(frames) * 1152 * 4;
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), total);
  EXPECT_EQ(static_cast<std::int64_t>(c.ReadAll().size()), total);
}

TEST_F(SoundConvertTest, Mp3LastFrameIsCappedAtTheTag) {
  int frames = 0;
  Bytes mp3 = EncodeMp3(1, 44100, Noise(20000), &frames);
  mp3.resize(mp3.size() - 100);   // the last frame runs into the ID3v1 block
  Bytes v1 = {'T', 'A', 'G'};
  v1.resize(128, 'x');
  mp3.insert(mp3.end(), v1.begin(), v1.end());
  Converter c(mp3);
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->dataLength, static_cast<std::int64_t>(mp3.size() - 128));
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), static_cast<std::int64_t>(frames) * 1152 * 2);
}

TEST_F(SoundConvertTest, Mp3RateChangesAndBadHeaders) {
  int frames48 = 0, frames44 = 0;
  const Bytes at48 = EncodeMp3(2, 48000, Noise(9600 * 2), &frames48);
  const Bytes at44 = EncodeMp3(2, 44100, Noise(8820 * 2), &frames44);

  // The ACM path's frame scan alone: the DirectShow graph and Media
  // Foundation, tried after it, decode across both cases below.
  // 48 kHz frames, then 44.1 kHz ones: the second pass meets a frame of another rate.
  Bytes highFirst = at48;
  highFirst.insert(highFirst.end(), at44.begin(), at44.end());
  Converter refused(highFirst, 2, SOUNDCONV_DISABLE_DSMP3 | SOUNDCONV_DISABLE_MF);
  EXPECT_EQ(refused.result(), -1);

  // 44.1 kHz first: the sound starts at the first 48 kHz frame.
  Bytes lowFirst = at44;
  lowFirst.insert(lowFirst.end(), at48.begin(), at48.end());
  Converter accepted(lowFirst);
  ASSERT_EQ(accepted.result(), 0);
  EXPECT_EQ(accepted->dataStart, static_cast<std::int64_t>(at44.size()));
  EXPECT_EQ(accepted->outputFormat.nSamplesPerSec, 48000u);
  EXPECT_EQ(GetSoundConverterTotalBytes(accepted.get()), static_cast<std::int64_t>(frames48) * 1152 * 4);

  // FF FF FC 00 at the scan position: bitrate index 15 fails the open.
  Bytes broken = {0xFF, 0xFF, 0xFC, 0x00};
  broken.insert(broken.end(), at44.begin(), at44.end());
  Converter bad(broken, 2, SOUNDCONV_DISABLE_DSMP3 | SOUNDCONV_DISABLE_MF);
  EXPECT_EQ(bad.result(), -1);
}

TEST_F(SoundConvertTest, Mp3LoopStartSeekSwapsToTheLookAheadStream) {
  int frames = 0;
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(44100 * 3 * 2), &frames);
  Converter reference(mp3);
  ASSERT_EQ(reference.result(), 0);
  const Bytes all = reference.ReadAll();
  ASSERT_EQ(static_cast<std::int64_t>(all.size()), static_cast<std::int64_t>(frames) * 1152 * 4);

  Converter c(mp3);
  ASSERT_EQ(c.result(), 0);
  const std::int64_t loopSample = 44100;
  SetSoundConverterLoopStart(c.get(), loopSample);
  EXPECT_EQ(c->loopStartTarget, loopSample * 4);
  // Play past the loop start, then jump back to it.
  std::vector<std::uint8_t> played(static_cast<std::size_t>(2 * 44100 * 4));
  ASSERT_EQ(RunSoundConverter(c.get(), played.data(), static_cast<std::int64_t>(played.size())),
            static_cast<std::int64_t>(played.size()));
  EXPECT_EQ(std::memcmp(played.data(), all.data(), played.size()), 0);
  ASSERT_EQ(SeekSoundConverter(c.get(), loopSample), 0);
  EXPECT_EQ(c->outputPosition, loopSample * 4);
  std::uint8_t after[4000];
  ASSERT_EQ(RunSoundConverter(c.get(), after, sizeof(after)), static_cast<std::int64_t>(sizeof(after)));
  EXPECT_EQ(std::memcmp(after, &all[static_cast<std::size_t>(loopSample * 4)], sizeof(after)), 0);

  // Back near the start: the right samples again, whichever stream serves them.
  ASSERT_EQ(SeekSoundConverter(c.get(), 1000), 0);
  ASSERT_EQ(RunSoundConverter(c.get(), after, sizeof(after)), static_cast<std::int64_t>(sizeof(after)));
  EXPECT_EQ(std::memcmp(after, &all[4000], sizeof(after)), 0);
}

// ---- the wave codecs and MP3 inside WAV through the ACM layer ----

// Model decoders, written here from the codecs' definitions and block by
// block over the whole data, to check the layer's byte-fed decoders.

std::int16_t ModelMuLaw(std::uint8_t code) {
  const int u = static_cast<std::uint8_t>(~code);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

std::int16_t ModelALaw(std::uint8_t code) {
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0) t += 8;
  else t = (t + 0x108) << (segment - 1);
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

int Clamp16(long v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : static_cast<int>(v); }
int Read16(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8)); }

const int kModelImaSteps[89] = {
    7,    8,    9,    10,   11,   12,   13,   14,   16,   17,   19,    21,    23,    25,    28,    31,    34,   37,
    41,   45,   50,   55,   60,   66,   73,   80,   88,   97,   107,   118,   130,   143,   157,   173,   190,  209,
    230,  253,  279,  307,  337,  371,  408,  449,  494,  544,  598,   658,   724,   796,   876,   963,   1060, 1166,
    1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,  3660,  4026,  4428,  4871,  5358,  5894, 6484,
    7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// IMA ADPCM: per channel a header (predictor, step index), then 4-bit codes,
// low nibble first; stereo data runs in 4-byte runs per channel.
std::vector<std::int16_t> ModelIma(const Bytes& data, int channels, int blockAlign) {
  std::vector<std::int16_t> out;
  for (std::size_t block = 0; block < data.size(); block += static_cast<std::size_t>(blockAlign)) {
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(blockAlign), data.size() - block);
    if (size < static_cast<std::size_t>(4 * channels)) break;
    std::vector<int> predictor(channels), index(channels);
    std::vector<std::vector<int>> codes(channels);
    for (int c = 0; c < channels; ++c) {
      predictor[c] = Read16(data, block + 4 * c);
      index[c] = std::min<int>(data[block + 4 * c + 2], 88);
    }
    const std::size_t body = size - 4 * channels;
    const std::size_t usable = channels == 1 ? body : body / 8 * 8;
    for (std::size_t i = 0; i < usable; ++i) {
      const int c = channels == 1 ? 0 : static_cast<int>(i / 4 % 2);
      const std::uint8_t b = data[block + 4 * channels + i];
      codes[c].push_back(b & 0x0F);
      codes[c].push_back(b >> 4);
    }
    std::vector<std::vector<int>> decoded(channels);
    for (int c = 0; c < channels; ++c) {
      decoded[c].push_back(predictor[c]);
      for (int code : codes[c]) {
        const int step = kModelImaSteps[index[c]];
        int difference = 0;
        if (code & 4) difference += step;
        if (code & 2) difference += step >> 1;
        if (code & 1) difference += step >> 2;
        difference += step >> 3;
        predictor[c] = Clamp16((code & 8) ? predictor[c] - difference : predictor[c] + difference);
        index[c] += (code & 7) < 4 ? -1 : 2 * ((code & 7) - 3);
        index[c] = std::max(0, std::min(88, index[c]));
        decoded[c].push_back(static_cast<std::int16_t>(predictor[c]));
      }
    }
    for (std::size_t f = 0; f < decoded[0].size(); ++f)
      for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>(decoded[c][f]));
  }
  return out;
}

const int kStandardCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// Microsoft ADPCM: a header of predictor numbers, deltas, first and second
// samples (per channel each), the second sample played first, then 4-bit
// codes high nibble first, channels alternating code by code.
std::vector<std::int16_t> ModelMsAdpcm(const Bytes& data, int channels, int blockAlign) {
  static const int adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
  std::vector<std::int16_t> out;
  for (std::size_t block = 0; block < data.size(); block += static_cast<std::size_t>(blockAlign)) {
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(blockAlign), data.size() - block);
    if (size < static_cast<std::size_t>(7 * channels)) break;
    long c1[2], c2[2], delta[2], s1[2], s2[2];
    for (int c = 0; c < channels; ++c) {
      c1[c] = kStandardCoefficients[data[block + c]][0];
      c2[c] = kStandardCoefficients[data[block + c]][1];
      delta[c] = Read16(data, block + channels + 2 * c);
      s1[c] = Read16(data, block + 3 * channels + 2 * c);
      s2[c] = Read16(data, block + 5 * channels + 2 * c);
    }
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>(s2[c]));
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>(s1[c]));
    int c = 0;
    for (std::size_t i = 7 * channels; i < size; ++i) {
      for (int code : {data[block + i] >> 4, data[block + i] & 0x0F}) {
        const long prediction = (s1[c] * c1[c] + s2[c] * c2[c]) / 256;   // toward zero
        const long value = Clamp16(prediction + (code >= 8 ? code - 16 : code) * delta[c]);
        s2[c] = s1[c];
        s1[c] = value;
        delta[c] = std::max(16L, delta[c] * adaptation[code] / 256);
        out.push_back(static_cast<std::int16_t>(value));
        c = (c + 1) % channels;
      }
    }
  }
  return out;
}

Bytes CodecFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t blockAlign,
               const Bytes& extra) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * blockAlign / 256);   // nominal; the decoders do not use it
  Put16(b, blockAlign);
  Put16(b, bits);
  Put16(b, static_cast<std::uint16_t>(extra.size()));
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

Bytes ImaFmt(std::uint16_t channels, std::uint16_t blockAlign) {
  Bytes extra;
  Put16(extra, static_cast<std::uint16_t>(1 + (blockAlign - 4 * channels) * 2 / channels));
  return CodecFmt(0x11, channels, 22050, 4, blockAlign, extra);
}

Bytes MsAdpcmFmt(std::uint16_t channels, std::uint16_t blockAlign) {
  Bytes extra;
  Put16(extra, static_cast<std::uint16_t>(2 + (blockAlign - 7 * channels) * 2 / channels));
  Put16(extra, 7);
  for (const auto& pair : kStandardCoefficients) {
    Put16(extra, static_cast<std::uint16_t>(pair[0]));
    Put16(extra, static_cast<std::uint16_t>(pair[1]));
  }
  return CodecFmt(2, channels, 22050, 4, blockAlign, extra);
}

// Noise-filled blocks with valid headers; the last block is cut short.
// Microsoft ADPCM codes are kept to -4..4: larger ones grow the delta on
// average, and noise of them would drive it past any real stream.
std::uint8_t SmallMsCodes(std::uint8_t b) {
  auto small = [](int n) { const int m = (n & 7) % 5; return n & 8 ? (16 - m) & 15 : m; };
  return static_cast<std::uint8_t>(small(b >> 4) << 4 | small(b & 15));
}

Bytes AdpcmData(bool ms, int channels, int blockAlign, int blocks, int lastBytes, std::uint32_t seed) {
  const auto noise = Noise(static_cast<std::size_t>(blockAlign * (blocks + 1)), seed);
  Bytes data;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(noise[i] ^ (noise[i] >> 8));
    data.push_back(ms ? SmallMsCodes(b) : b);
  }
  data.resize(static_cast<std::size_t>(blockAlign * blocks + lastBytes));
  for (std::size_t block = 0; block < data.size(); block += static_cast<std::size_t>(blockAlign)) {
    for (int c = 0; c < channels; ++c) {
      if (ms) {
        data[block + c] = static_cast<std::uint8_t>(data[block + c] % 7);
        data[block + channels + 2 * c + 1] &= 0x03;   // a delta below 1024
      } else {
        data[block + 4 * c + 2] = static_cast<std::uint8_t>(data[block + 4 * c + 2] % 89);
        data[block + 4 * c + 3] = 0;
      }
    }
  }
  return data;
}

struct CodecCase {
  const char* name;
  Bytes fmt;
  Bytes data;
  std::vector<std::int16_t> expected;
  int channels;
};

CodecCase G711Case(const char* name, std::uint16_t tag, int channels) {
  Bytes data;
  for (int i = 0; i < 6000 * channels; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + i / 256));
  std::vector<std::int16_t> expected;
  for (std::uint8_t b : data) expected.push_back(tag == 7 ? ModelMuLaw(b) : ModelALaw(b));
  return {name, CodecFmt(tag, static_cast<std::uint16_t>(channels), 8000, 8, static_cast<std::uint16_t>(channels), {}),
          data, expected, channels};
}

CodecCase AdpcmCase(const char* name, bool ms, int channels, int blockAlign, int blocks, int lastBytes) {
  const Bytes data = AdpcmData(ms, channels, blockAlign, blocks, lastBytes, 900 + static_cast<std::uint32_t>(blockAlign));
  return {name,
          ms ? MsAdpcmFmt(static_cast<std::uint16_t>(channels), static_cast<std::uint16_t>(blockAlign))
             : ImaFmt(static_cast<std::uint16_t>(channels), static_cast<std::uint16_t>(blockAlign)),
          data, ms ? ModelMsAdpcm(data, channels, blockAlign) : ModelIma(data, channels, blockAlign), channels};
}

class WaveCodecTest : public SoundConvertTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(WaveCodecTest, PlaysSampleExactly) {
  const CodecCase& row = GetParam();
  const Bytes wav = MakeRiff({{"fmt ", row.fmt}, {"data", row.data}});
  const Bytes expected = PcmBytes(row.expected);
  Converter c(wav);
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->type, SOUNDCONV_TYPE_ACM);
  EXPECT_EQ(c->outputFormat.wFormatTag, 1);
  EXPECT_EQ(c->outputFormat.nChannels, row.channels);
  EXPECT_EQ(c->outputFormat.wBitsPerSample, 16);
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(c.ReadAll(), expected);

  // A seek back lands on its sample; the whole-sound decode holds it all.
  const std::int64_t frame = static_cast<std::int64_t>(row.expected.size()) / row.channels / 3;
  ASSERT_EQ(SeekSoundConverter(c.get(), frame), 0);
  const Bytes rest = c.ReadAll();
  EXPECT_EQ(rest, Bytes(expected.begin() + frame * row.channels * 2, expected.end()));
  WAVEFORMATEX format{};
  void* buffer = nullptr;
  std::int64_t size = 0;
  ASSERT_EQ(DecodeWholeSound(c.get(), &format, &buffer, &size), 0);
  ASSERT_EQ(size, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(std::memcmp(buffer, expected.data(), expected.size()), 0);
  FreeMemoryBlock(buffer);
}

// Blocks of 300 and 1100 bytes do not divide the converter's 2048-byte
// pieces, so blocks arrive in parts; each file ends in a short block.
INSTANTIATE_TEST_SUITE_P(
    Acm, WaveCodecTest,
    ::testing::Values(G711Case("MuLawMono", 7, 1), G711Case("ALawStereo", 6, 2),
                      AdpcmCase("ImaMono", false, 1, 300, 30, 101), AdpcmCase("ImaStereo", false, 2, 1100, 12, 40),
                      AdpcmCase("MsAdpcmMono", true, 1, 300, 30, 50), AdpcmCase("MsAdpcmStereo", true, 2, 1100, 12, 31)),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// A few samples of each worked by hand from the definitions.
struct HandCase {
  const char* name;
  Bytes fmt;
  Bytes data;
  std::vector<std::int16_t> expected;
};

class WaveCodecByHandTest : public SoundConvertTest, public ::testing::WithParamInterface<HandCase> {};

TEST_P(WaveCodecByHandTest, Decodes) {
  const HandCase& row = GetParam();
  Converter c(MakeRiff({{"fmt ", row.fmt}, {"data", row.data}}));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c.ReadAll(), PcmBytes(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Acm, WaveCodecByHandTest,
    ::testing::Values(
        // µ-law: the code is inverted; 0x00 is -(((15 << 3) + 132) << 7) + 132 = -32124.
        HandCase{"MuLaw", CodecFmt(7, 1, 8000, 8, 1, {}), {0x00, 0x7F, 0x80, 0xFF}, {-32124, 0, 32124, 0}},
        // A-law: the code is xor 0x55, its top bit set for positive; 0xAA: ((15 << 4) + 264) << 6 = 32256.
        HandCase{"ALaw", CodecFmt(6, 1, 8000, 8, 1, {}), {0xD5, 0x55, 0xAA, 0x2A}, {8, -8, 32256, -32256}},
        // IMA: predictor 0, index 0. Code 7 (step 7): 0 + 1 + 3 + 7 = 11, index 8;
        // code 3 (step 16): 2 + 4 + 8 = 14, 25, index 7.
        HandCase{"Ima", ImaFmt(1, 5), {0, 0, 0, 0, 0x37}, {0, 11, 25}},
        // Microsoft ADPCM, predictor 1 (512, -256), delta 16, samples 100 and 50:
        // 50, 100; code 1: (51200 - 12800) / 256 + 16 = 166; delta 16 x 230 / 256 = 14, raised to 16;
        // code 15 (-1): (84992 - 25600) / 256 - 16 = 216.
        HandCase{"MsAdpcm", MsAdpcmFmt(1, 8), {1, 16, 0, 100, 0, 50, 0, 0x1F}, {50, 100, 166, 216}},
        // Predictor 5 (460, -208), samples -3 and 0: -1380 / 256 = -5 and -1676 / 256 = -6,
        // rounded toward zero.
        HandCase{"MsAdpcmNegative", MsAdpcmFmt(1, 8), {5, 16, 0, 0xFD, 0xFF, 0, 0, 0x00}, {0, -3, -5, -6}}),
    [](const ::testing::TestParamInfo<HandCase>& info) { return std::string(info.param.name); });

TEST_F(SoundConvertTest, BrokenCodecFormatsAreRefused) {
  const Bytes data(600, 0x11);
  Bytes shortCoefficients = MsAdpcmFmt(1, 300);
  shortCoefficients.resize(shortCoefficients.size() - 4);   // the chunk ends inside the table
  for (const Bytes& fmt : {CodecFmt(7, 1, 8000, 16, 2, {}),      // µ-law is 8 bits a sample
                           CodecFmt(0x11, 1, 8000, 4, 4, {}),    // an IMA block no larger than its header
                           CodecFmt(2, 3, 8000, 4, 300, {}),     // three channels
                           shortCoefficients, CodecFmt(0x1234, 1, 8000, 4, 256, {})}) {
    Converter c(MakeRiff({{"fmt ", fmt}, {"data", data}}));
    EXPECT_EQ(c.result(), -1);
  }
  // A predictor number beyond the table ends the sound at that block.
  Bytes blocks = AdpcmData(true, 1, 300, 3, 0, 5);
  blocks[300] = 7;
  Converter c(MakeRiff({{"fmt ", MsAdpcmFmt(1, 300)}, {"data", blocks}}));
  ASSERT_EQ(c.result(), 0);
  const auto first = ModelMsAdpcm(Bytes(blocks.begin(), blocks.begin() + 300), 1, 300);
  EXPECT_EQ(c.ReadAll(), PcmBytes(first));
}

TEST_F(SoundConvertTest, Mp3InsideAWavPlays) {
  int frames = 0;
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(44100 * 2), &frames);
  // The MPEG Layer-3 format block: 128 kbit/s is 16000 bytes a second,
  // frames of 417 or 418 bytes.
  Bytes extra;
  Put16(extra, 1);       // MPEG
  Put32(extra, 2);       // padding as needed
  Put16(extra, 418);     // block size
  Put16(extra, 1);       // frames per block
  Put16(extra, 1105);    // codec delay
  Bytes fmt;
  Put16(fmt, 0x55);
  Put16(fmt, 2);
  Put32(fmt, 44100);
  Put32(fmt, 16000);
  Put16(fmt, 1);
  Put16(fmt, 0);
  Put16(fmt, 12);
  fmt.insert(fmt.end(), extra.begin(), extra.end());
  Converter c(MakeRiff({{"fmt ", fmt}, {"fact", Bytes(4, 0)}, {"data", mp3}}));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->type, SOUNDCONV_TYPE_ACM);
  // Every frame decodes to 1152 stereo frames; the size the layer tells in
  // advance allows for frames of the shortest length, 417 bytes.
  const std::int64_t decoded = static_cast<std::int64_t>(frames) * 1152 * 4;
  const std::int64_t told = (static_cast<std::int64_t>(mp3.size()) + 416) / 417 * 1152 * 4;
  EXPECT_EQ(GetSoundConverterTotalBytes(c.get()), told);
  WAVEFORMATEX format{};
  void* buffer = nullptr;
  std::int64_t size = 0;
  ASSERT_EQ(DecodeWholeSound(c.get(), &format, &buffer, &size), 0);
  EXPECT_EQ(size, decoded);
  EXPECT_EQ(format.nChannels, 2);
  // The same samples as the bare MP3 file.
  Converter bare(mp3);
  ASSERT_EQ(bare.result(), 0);
  const Bytes reference = bare.ReadAll();
  ASSERT_EQ(static_cast<std::int64_t>(reference.size()), decoded);
  EXPECT_EQ(std::memcmp(buffer, reference.data(), reference.size()), 0);
  FreeMemoryBlock(buffer);
}

}  // namespace
