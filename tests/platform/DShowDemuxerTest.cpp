// The layer's demultiplexer over a reader callback, as the MPEG audio parser opens it:
// what it reads must belong to the streams it exposed at the open, also when the
// container meets another stream only while reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../platform/dshow/FfCore.h"
#include "MfTestWriter.h"
#include "TempFolder.h"

namespace MD_FILE_LOCAL {

using Platform::DShow::FfDemuxer;

class DShowDemuxerTest : public TempFolderTest {};

// An MPEG program stream of one picture (the writer's), followed by a sound packet that
// announces 2030 bytes but is cut short after 13, its bytes holding the start code of
// sound stream 7 (00 00 01 C7): a program stream has no header, and its demultiplexer
// meets that stream only while reading, after the open.
TEST_F(DShowDemuxerTest, AStreamMetOnlyWhileReadingGivesNoPackets) {
  mftest::MovieSpec spec;
  spec.container = "mpeg";
  spec.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
  spec.width = 32;
  spec.height = 32;
  spec.rateNum = 25;
  spec.frames = {{60, 100, 150}};
  ASSERT_TRUE(mftest::WriteMovie(Host("picture.mpg"), spec));
  std::ifstream file(Host("picture.mpg"), std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::vector<std::uint8_t> cutShort = {0x00, 0x00, 0x01, 0xC0, 0x07, 0xEE, 0x0F, 0x00, 0x00, 0x01,
                                              0xC7, 0x63, 0xCA, 0x26, 0x59, 0xB6, 0x19, 0x5A, 0x00};
  bytes.insert(bytes.end(), cutShort.begin(), cutShort.end());

  struct Case {
    const char* name;
    std::vector<REFERENCE_TIME> seeks;   // each followed by reading to the end
  };
  const Case cases[] = {{"read from the open", {}},
                        {"again from the start", {0}},
                        {"past the end, twice", {4'916'700'000, 9'833'400'000}}};
  for (const Case& c : cases) {
    FfDemuxer demuxer;
    const auto read = [&bytes](std::int64_t position, std::uint8_t* buffer, int length) -> int {
      if (position >= static_cast<std::int64_t>(bytes.size())) return 0;
      const auto n = static_cast<int>(std::min<std::int64_t>(length, static_cast<std::int64_t>(bytes.size()) - position));
      std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
      return n;
    };
    ASSERT_TRUE(demuxer.OpenReader(read, static_cast<std::int64_t>(bytes.size()), false)) << c.name;
    AVPacket* packet = av_packet_alloc();
    int pictures = 0, foreign = 0;
    for (std::size_t round = 0; round <= c.seeks.size(); ++round) {
      if (round > 0) demuxer.Seek(c.seeks[round - 1]);
      for (int i = 0; i < 100 && demuxer.ReadPacket(packet) == 0; ++i) {
        const auto exposed = std::find_if(demuxer.streams().begin(), demuxer.streams().end(),
                                          [&](const AVStream* s) { return s->index == packet->stream_index; });
        if (exposed == demuxer.streams().end())
          ++foreign;
        else if ((*exposed)->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
          ++pictures;
        av_packet_unref(packet);
      }
    }
    av_packet_free(&packet);
    EXPECT_EQ(foreign, 0) << c.name;
    EXPECT_GE(pictures, 1) << c.name;
  }
}

}  // namespace
