// An independent reading of an Ogg Theora file for tests: every video packet
// of the first Theora stream decoded in order by libtheora, with its granule
// position and the decoded planes. Tests compare the library's frames with
// these pictures, converted by their own arithmetic.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace theora_test {

struct DecodedPicture {
  long bytes = 0;                     // packet size; 0 for a repeated frame
  bool keyFrame = false;
  long long granulePos = -1;          // as the packet carried it (-1 when none)
  int lumaWidth = 0, lumaHeight = 0;  // the encoded frame
  int chromaWidth = 0, chromaHeight = 0;
  std::vector<std::uint8_t> y, u, v;  // tightly packed planes

  std::uint8_t Y(int x, int row) const { return y[static_cast<std::size_t>(row * lumaWidth + x)]; }
  std::uint8_t U(int x, int row) const { return u[static_cast<std::size_t>(row * chromaWidth + x)]; }
  std::uint8_t V(int x, int row) const { return v[static_cast<std::size_t>(row * chromaWidth + x)]; }

  // The pixel at (x, row) of a 4:2:0 picture as 0xRRGGBB by the 14-bit fixed-point
  // BT.601 rule: R = (19070 (Y - 16) + 26148 (V - 128)) >> 14, G = (19070 (Y - 16)
  // - 6406 (U - 128) - 13320 (V - 128)) >> 14, B = (19070 (Y - 16) + 33062 (U - 128))
  // >> 14, each clamped to 0..255, with U and V of the 2 x 2 block.
  std::uint32_t TableRgb(int x, int row) const {
    auto clamp = [](int c) { return c < 0 ? 0 : c > 255 ? 255 : c; };
    const int luma = 19070 * (Y(x, row) - 16);
    const int cu = U(x / 2, row / 2) - 128;
    const int cv = V(x / 2, row / 2) - 128;
    return static_cast<std::uint32_t>(clamp((luma + 26148 * cv) >> 14) << 16 |
                                      clamp((luma - 6406 * cu - 13320 * cv) >> 14) << 8 |
                                      clamp((luma + 33062 * cu) >> 14));
  }
};

struct DecodedMovie {
  bool ok = false;                    // a Theora stream with its three headers
  int encodedWidth = 0, encodedHeight = 0;
  int displayWidth = 0, displayHeight = 0;
  int offsetX = 0, offsetY = 0;       // where the displayed picture starts, from the top left
  unsigned fpsNumerator = 0, fpsDenominator = 0;
  int pixelFormat = -1;               // OC_PF_420, OC_PF_422, OC_PF_444
  std::vector<DecodedPicture> packets;
  std::vector<long long> lastGranules;   // per page of the video stream: its granule position
  long long audioGranule = -1;        // the last granule position of a Vorbis stream, else -1
};

inline DecodedMovie ReadMovie(const std::vector<std::uint8_t>& bytes) {
  DecodedMovie out;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));

  theora_info info;
  theora_comment comment;
  theora_info_init(&info);
  theora_comment_init(&comment);
  theora_state state;
  bool decoderStarted = false;
  ogg_stream_state video;
  bool haveVideo = false;
  int videoSerial = 0;
  int audioSerial = -1;
  int headers = 0;
  bool pictureMade = false;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    const int serial = ogg_page_serialno(&page);
    if (ogg_page_bos(&page)) {
      ogg_stream_state probe;
      ogg_stream_init(&probe, serial);
      ogg_stream_pagein(&probe, &page);
      ogg_packet packet;
      const bool first = ogg_stream_packetout(&probe, &packet) == 1;
      if (first && packet.bytes >= 7 && packet.packet[0] == 1 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0) {
        audioSerial = serial;
      } else if (first && !haveVideo && theora_decode_header(&info, &comment, &packet) == 0) {
        haveVideo = true;
        videoSerial = serial;
        headers = 1;
        video = probe;   // the stream keeps its place after the first header
        continue;
      }
      ogg_stream_clear(&probe);
      if (serial != audioSerial) continue;
    }
    if (serial == audioSerial && ogg_page_granulepos(&page) >= 0) out.audioGranule = ogg_page_granulepos(&page);
    if (!haveVideo || serial != videoSerial) continue;
    ogg_stream_pagein(&video, &page);
    if (headers >= 3) out.lastGranules.push_back(ogg_page_granulepos(&page));
    ogg_packet packet;
    while (ogg_stream_packetout(&video, &packet) == 1) {
      if (headers < 3) {
        if (theora_decode_header(&info, &comment, &packet) != 0) break;
        if (++headers == 3) {
          theora_decode_init(&state, &info);
          decoderStarted = true;
          out.encodedWidth = static_cast<int>(info.width);
          out.encodedHeight = static_cast<int>(info.height);
          out.displayWidth = static_cast<int>(info.frame_width);
          out.displayHeight = static_cast<int>(info.frame_height);
          out.offsetX = static_cast<int>(info.offset_x);
          out.offsetY = static_cast<int>(info.offset_y);
          out.fpsNumerator = info.fps_numerator;
          out.fpsDenominator = info.fps_denominator;
          out.pixelFormat = info.pixelformat;
        }
        continue;
      }
      DecodedPicture picture;
      picture.bytes = packet.bytes;
      picture.keyFrame = theora_packet_iskeyframe(&packet) == 1;
      picture.granulePos = packet.granulepos;
      if (packet.granulepos >= 0) {
        ogg_int64_t granule = packet.granulepos;
        theora_control(&state, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
      }
      // Until libtheora has taken a packet, its output names no picture.
      if (theora_decode_packetin(&state, &packet) == 0) pictureMade = true;
      yuv_buffer yuv;
      if (!pictureMade || theora_decode_YUVout(&state, &yuv) != 0) continue;
      picture.lumaWidth = yuv.y_width;
      picture.lumaHeight = yuv.y_height;
      picture.chromaWidth = yuv.uv_width;
      picture.chromaHeight = yuv.uv_height;
      for (int row = 0; row < yuv.y_height; ++row) {
        const unsigned char* line = yuv.y + row * yuv.y_stride;
        picture.y.insert(picture.y.end(), line, line + yuv.y_width);
      }
      for (int row = 0; row < yuv.uv_height; ++row) {
        const unsigned char* lineU = yuv.u + row * yuv.uv_stride;
        const unsigned char* lineV = yuv.v + row * yuv.uv_stride;
        picture.u.insert(picture.u.end(), lineU, lineU + yuv.uv_width);
        picture.v.insert(picture.v.end(), lineV, lineV + yuv.uv_width);
      }
      out.packets.push_back(std::move(picture));
    }
  }
  out.ok = haveVideo && headers == 3;
  if (haveVideo) ogg_stream_clear(&video);
  if (decoderStarted) theora_clear(&state);
  theora_comment_clear(&comment);
  theora_info_clear(&info);
  ogg_sync_clear(&sync);
  return out;
}

}  // namespace theora_test
