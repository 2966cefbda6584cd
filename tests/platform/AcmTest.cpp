// The ACM layer's conversion streams on their own: the formats it takes,
// the size it tells in advance, and conversions fed in pieces of any size
// (the library's decoders are checked sample by sample against model
// decoders in tests/library/SoundConvertTest.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Win32Acm.h"

namespace MD_FILE_LOCAL {

using Bytes = std::vector<std::uint8_t>;

// A format block with `extra` bytes after the 18.
Bytes Format(WORD tag, WORD channels, DWORD rate, DWORD bytesPerSecond, WORD blockAlign, WORD bits, const Bytes& extra) {
  Bytes b(sizeof(WAVEFORMATEX) + extra.size());
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.nAvgBytesPerSec = bytesPerSecond;
  f.nBlockAlign = blockAlign;
  f.wBitsPerSample = bits;
  f.cbSize = static_cast<WORD>(extra.size());
  std::memcpy(b.data(), &f, sizeof(f));
  if (!extra.empty()) std::memcpy(b.data() + sizeof(f), extra.data(), extra.size());
  return b;
}

void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes MsAdpcmStereo(WORD blockAlign) {
  Bytes extra;
  Put16(extra, 2 + (blockAlign - 14));   // samples per block
  Put16(extra, 7);
  for (int v : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) Put16(extra, v);
  return Format(WAVE_FORMAT_ADPCM, 2, 22050, 22050 * blockAlign / 512, blockAlign, 4, extra);
}

Bytes ImaStereo(WORD blockAlign) {
  Bytes extra;
  Put16(extra, 1 + (blockAlign - 8));
  return Format(WAVE_FORMAT_IMA_ADPCM, 2, 22050, 22050 * blockAlign / 1017, blockAlign, 4, extra);
}

WAVEFORMATEX* Wfx(Bytes& b) { return reinterpret_cast<WAVEFORMATEX*>(b.data()); }

WAVEFORMATEX Suggested(Bytes& source) {
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(source), &out, sizeof(out), ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
  return out;
}

// Converts `data` handed over in pieces of `piece` bytes; all the output.
Bytes ConvertInPieces(Bytes& source, const Bytes& data, std::size_t piece) {
  WAVEFORMATEX out = Suggested(source);
  HACMSTREAM stream = nullptr;
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, Wfx(source), &out, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
            MMSYSERR_NOERROR);
  if (stream == nullptr) return {};
  Bytes pcm;
  std::uint8_t buffer[700];   // smaller than what some pieces give: the rest waits
  for (std::size_t at = 0; at <= data.size(); at += piece) {
    Bytes in(data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, data.size())));
    for (bool first = true;; first = false) {
      ACMSTREAMHEADER header{};
      header.cbStruct = sizeof(header);
      header.pbSrc = in.data();
      header.cbSrcLength = first ? static_cast<DWORD>(in.size()) : 0;
      header.pbDst = buffer;
      header.cbDstLength = sizeof(buffer);
      EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
      EXPECT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
      EXPECT_EQ(header.cbSrcLengthUsed, header.cbSrcLength);
      EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
      pcm.insert(pcm.end(), buffer, buffer + header.cbDstLengthUsed);
      if (header.cbDstLengthUsed < sizeof(buffer)) break;
    }
  }
  acmStreamClose(stream, 0);
  return pcm;
}

Bytes Pseudo(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& v : b) {
    seed = seed * 214013u + 2531011u;
    v = static_cast<std::uint8_t>(seed >> 16);
  }
  return b;
}

struct PieceCase {
  const char* name;
  Bytes format;
  std::size_t dataBytes;
  DWORD pcmBytes;   // worked from the block shape
};

class AcmPieceTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(AcmPieceTest, AnyPiecesGiveTheSamePcmAndTheToldSize) {
  PieceCase row = GetParam();
  Bytes data = Pseudo(row.dataBytes, 77);
  // Valid block headers: stereo Microsoft ADPCM predictors 0..6, IMA step indices 0..88.
  const WAVEFORMATEX* f = Wfx(row.format);
  for (std::size_t block = 0; block < data.size(); block += f->nBlockAlign) {
    for (std::size_t c = 0; c < 2 && block + 8 <= data.size(); ++c) {
      if (f->wFormatTag == WAVE_FORMAT_ADPCM) data[block + c] %= 7;
      if (f->wFormatTag == WAVE_FORMAT_IMA_ADPCM) data[block + 4 * c + 2] %= 89;
    }
  }
  const Bytes whole = ConvertInPieces(row.format, data, data.size());
  EXPECT_EQ(whole.size(), row.pcmBytes);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{2048}}) {
    EXPECT_EQ(ConvertInPieces(row.format, data, piece), whole) << "pieces of " << piece;
  }
  WAVEFORMATEX out = Suggested(row.format);
  HACMSTREAM stream = nullptr;
  ASSERT_EQ(acmStreamOpen(&stream, nullptr, Wfx(row.format), &out, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD told = 0;
  EXPECT_EQ(acmStreamSize(stream, static_cast<DWORD>(data.size()), &told, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(told, row.pcmBytes);
  EXPECT_EQ(acmStreamSize(stream, 100, &told, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOTSUPPORTED);
  acmStreamClose(stream, 0);
}

// Stereo Microsoft ADPCM, blocks of 270: 14 header bytes, 2 + 256 frames.
// 3 blocks and 100 bytes: 3 x 258 + (2 + 86) frames = 862 frames, x 4 bytes.
// Stereo IMA ADPCM, blocks of 264: 8 header bytes, 1 + 256 frames (32 groups
// of 8 bytes, 8 frames each). 3 blocks and 100 bytes: 3 x 257 + (1 + 11 x 8)
// frames = 860 frames. µ-law stereo: 2 bytes a frame, 1001 bytes hold 500.
INSTANTIATE_TEST_SUITE_P(
    Shapes, AcmPieceTest,
    ::testing::Values(PieceCase{"MsAdpcmStereo", MsAdpcmStereo(270), 3 * 270 + 100, 862 * 4},
                      PieceCase{"ImaStereo", ImaStereo(264), 3 * 264 + 100, 860 * 4},
                      PieceCase{"MuLawStereo", Format(WAVE_FORMAT_MULAW, 2, 8000, 16000, 2, 8, {}), 1001, 500 * 4}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

TEST(AcmTest, FormatsTakenAndRefused) {
  Bytes mpeg = Format(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 1, 0, Bytes(12, 0));
  WAVEFORMATEX out = Suggested(mpeg);
  EXPECT_EQ(out.nChannels, 2);
  EXPECT_EQ(out.nSamplesPerSec, 44100u);
  EXPECT_EQ(out.wBitsPerSample, 16);
  EXPECT_EQ(out.nBlockAlign, 4);
  // MPEG audio: frames of at least 1152 x 16000 / 44100 = 417 bytes, so 1000
  // bytes hold at most 3 frames of 1152 stereo samples.
  HACMSTREAM stream = nullptr;
  ASSERT_EQ(acmStreamOpen(&stream, nullptr, Wfx(mpeg), &out, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD told = 0;
  EXPECT_EQ(acmStreamSize(stream, 1000, &told, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(told, 3u * 1152 * 4);
  acmStreamClose(stream, 0);

  // A Microsoft ADPCM block whose coefficient table is longer than its cbSize
  // says, three channels, PCM itself, 16-bit A-law: refused.
  Bytes shortTable = MsAdpcmStereo(270);
  Wfx(shortTable)->cbSize = 30;
  Bytes threeChannels = Format(WAVE_FORMAT_IMA_ADPCM, 3, 22050, 11025, 264, 4, {});
  Bytes pcm = Format(WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, {});
  Bytes wideALaw = Format(WAVE_FORMAT_ALAW, 1, 8000, 16000, 2, 16, {});
  for (Bytes* f : {&shortTable, &threeChannels, &pcm, &wideALaw}) {
    WAVEFORMATEX suggestion{};
    suggestion.wFormatTag = WAVE_FORMAT_PCM;
    EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(*f), &suggestion, sizeof(suggestion), ACM_FORMATSUGGESTF_WFORMATTAG),
              ACMERR_NOTPOSSIBLE);
  }
  // A destination other than 16-bit PCM of the same shape.
  Bytes ima = ImaStereo(264);
  WAVEFORMATEX mono = Suggested(ima);
  mono.nChannels = 1;
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, Wfx(ima), &mono, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(stream, nullptr);
}

}  // namespace
