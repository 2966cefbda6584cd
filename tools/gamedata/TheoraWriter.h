// Ogg Theora movies, written with libtheora's encoder and, when a
// sound track is asked for, libvorbisenc: flat-coloured frames of a given
// size, frame rate and pixel format, the picture at the top left of the
// encoded frame or at an offset inside it. Frames can be left out of the stream in
// two ways: as zero-byte packets of the encoder's duplicate mechanism (the
// stream still holds one packet per frame), or as a jump of the granule
// positions (no packet at all for the missing frames).
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace GameData::Theora {

enum class PixelFormat { Yuv420, Yuv422, Yuv444 };

struct Frame {
  std::uint8_t y = 16, u = 128, v = 128;  // every sample of the plane
  int gapBefore = 0;     // time frames without any packet before this one
  int duplicates = 0;    // zero-byte packets repeating this frame after it
};

struct Movie {
  int width = 64;        // the displayed picture; the encoded frame is rounded up to 16
  int height = 48;
  // Where the picture starts inside the encoded frame (at most 255 each);
  // the frame grows to hold the offset and the picture.
  int pictureX = 0;
  int pictureY = 0;
  int fpsNumerator = 30;
  int fpsDenominator = 1;
  PixelFormat format = PixelFormat::Yuv420;
  int keyframeInterval = 64;   // the longest run between key frames
  int quality = 48;            // libtheora's 0..63
  bool pagePerFrame = false;   // flush a page after every video packet
  std::vector<Frame> frames;   // none: an audio-only file
  int audioMilliseconds = 0;   // 0: no sound track
  int audioRate = 22050;
  int audioChannels = 1;
  float audioAmplitude = 0.25f;   // the 440 Hz tone's peak, 0 to 1
  // When set, paints each frame's planes after the flat fill (frame index,
  // the planes of the encoded frame): for pictures with detail and motion.
  std::function<void(int, th_ycbcr_buffer&)> paint;
};

namespace detail {

struct Page {
  double time;           // when the page's last packet ends, for interleaving
  int order;             // stable order among equal times
  std::vector<std::uint8_t> bytes;
};

inline void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

inline Page TakePage(const ogg_page& page, double time, int order) {
  Page p{time, order, {}};
  AppendPage(p.bytes, page);
  return p;
}

inline th_pixel_fmt ToTheoraFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::Yuv422: return TH_PF_422;
    case PixelFormat::Yuv444: return TH_PF_444;
    default: return TH_PF_420;
  }
}

// Header pages (first page alone, the rest flushed) and data pages of the video.
inline bool EncodeVideo(const Movie& movie, std::vector<Page>& bosPages, std::vector<Page>& headerPages,
                        std::vector<Page>& dataPages, int& order) {
  th_info info;
  th_info_init(&info);
  const int fw = (movie.pictureX + movie.width + 15) & ~15;
  const int fh = (movie.pictureY + movie.height + 15) & ~15;
  info.frame_width = static_cast<ogg_uint32_t>(fw);
  info.frame_height = static_cast<ogg_uint32_t>(fh);
  info.pic_width = static_cast<ogg_uint32_t>(movie.width);
  info.pic_height = static_cast<ogg_uint32_t>(movie.height);
  info.pic_x = static_cast<ogg_uint32_t>(movie.pictureX);
  info.pic_y = static_cast<ogg_uint32_t>(movie.pictureY);
  info.fps_numerator = static_cast<ogg_uint32_t>(movie.fpsNumerator);
  info.fps_denominator = static_cast<ogg_uint32_t>(movie.fpsDenominator);
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = ToTheoraFormat(movie.format);
  info.target_bitrate = 0;
  info.quality = movie.quality;
  info.keyframe_granule_shift = 6;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (encoder == nullptr) return false;
  int interval = movie.keyframeInterval;
  th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x7e0a);
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;
  ogg_page page;
  bool first = true;
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
    ogg_stream_packetin(&stream, &packet);
    if (first) {
      while (ogg_stream_flush(&stream, &page) != 0) bosPages.push_back(TakePage(page, 0, order++));
      first = false;
    }
  }
  while (ogg_stream_flush(&stream, &page) != 0) headerPages.push_back(TakePage(page, 0, order++));
  th_comment_clear(&comment);

  const int shift = 6;
  const int chromaShiftX = movie.format == PixelFormat::Yuv444 ? 0 : 1;
  const int chromaShiftY = movie.format == PixelFormat::Yuv420 ? 1 : 0;
  std::vector<std::uint8_t> planeY(static_cast<std::size_t>(fw * fh));
  std::vector<std::uint8_t> planeU(static_cast<std::size_t>((fw >> chromaShiftX) * (fh >> chromaShiftY)));
  std::vector<std::uint8_t> planeV(planeU.size());
  const double secondsPerFrame = static_cast<double>(movie.fpsDenominator) / movie.fpsNumerator;
  long long gap = 0;        // time frames skipped so far
  long long shown = 0;      // time frames covered so far
  bool ok = true;
  for (std::size_t i = 0; i < movie.frames.size() && ok; ++i) {
    const Frame& frame = movie.frames[i];
    gap += frame.gapBefore;
    shown += frame.gapBefore;
    std::fill(planeY.begin(), planeY.end(), frame.y);
    std::fill(planeU.begin(), planeU.end(), frame.u);
    std::fill(planeV.begin(), planeV.end(), frame.v);
    th_ycbcr_buffer buffer;
    buffer[0] = {fw, fh, fw, planeY.data()};
    buffer[1] = {fw >> chromaShiftX, fh >> chromaShiftY, fw >> chromaShiftX, planeU.data()};
    buffer[2] = {fw >> chromaShiftX, fh >> chromaShiftY, fw >> chromaShiftX, planeV.data()};
    if (movie.paint) movie.paint(static_cast<int>(i), buffer);
    if (frame.duplicates > 0) {
      int dup = frame.duplicates;
      th_encode_ctl(encoder, TH_ENCCTL_SET_DUP_COUNT, &dup, sizeof(dup));
    }
    if (th_encode_ycbcr_in(encoder, buffer) != 0) {
      ok = false;
      break;
    }
    const bool last = i + 1 == movie.frames.size();
    while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0) {
      if (packet.granulepos >= 0 && gap > 0) {
        // Both halves of the granule count frames: moving the key-frame half
        // moves every later frame by the gap.
        packet.granulepos += static_cast<ogg_int64_t>(gap) << shift;
      }
      ogg_stream_packetin(&stream, &packet);
      ++shown;
      const double time = static_cast<double>(shown) * secondsPerFrame;
      if (movie.pagePerFrame) {
        while (ogg_stream_flush(&stream, &page) != 0) dataPages.push_back(TakePage(page, time, order++));
      } else {
        while (ogg_stream_pageout(&stream, &page) != 0) dataPages.push_back(TakePage(page, time, order++));
      }
    }
  }
  const double endTime = static_cast<double>(shown) * secondsPerFrame;
  while (ogg_stream_flush(&stream, &page) != 0) dataPages.push_back(TakePage(page, endTime, order++));
  ogg_stream_clear(&stream);
  th_encode_free(encoder);
  return ok;
}

inline bool EncodeAudio(const Movie& movie, std::vector<Page>& bosPages, std::vector<Page>& headerPages,
                        std::vector<Page>& dataPages, int& order) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, movie.audioChannels, movie.audioRate, 0.1f) != 0) {
    vorbis_info_clear(&info);
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x50dd);
  ogg_packet header, commentPacket, codebook;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
  ogg_page page;
  ogg_stream_packetin(&stream, &header);
  while (ogg_stream_flush(&stream, &page) != 0) bosPages.push_back(TakePage(page, 0, order++));
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebook);
  while (ogg_stream_flush(&stream, &page) != 0) headerPages.push_back(TakePage(page, 0, order++));

  const long total = static_cast<long>(static_cast<long long>(movie.audioRate) * movie.audioMilliseconds / 1000);
  long written = 0;
  const long chunk = 1024;
  bool finished = false;
  while (!finished) {
    const long count = std::min(chunk, total - written);
    if (count > 0) {
      float** buffers = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
      for (long s = 0; s < count; ++s) {
        const float sample = movie.audioAmplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 *
                                                                 static_cast<double>(written + s) / movie.audioRate));
        for (int c = 0; c < movie.audioChannels; ++c) buffers[c][s] = sample;
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(count));
      written += count;
    } else {
      vorbis_analysis_wrote(&dsp, 0);
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          const double time = static_cast<double>(ogg_page_granulepos(&page)) / movie.audioRate;
          dataPages.push_back(TakePage(page, time, order++));
          if (ogg_page_eos(&page)) finished = true;
        }
      }
    }
    if (count <= 0) finished = true;
  }
  while (ogg_stream_flush(&stream, &page) != 0) {
    dataPages.push_back(TakePage(page, static_cast<double>(total) / movie.audioRate, order++));
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return true;
}

}  // namespace detail

// The file's bytes: the video's first header page, then the sound's, then the
// remaining header pages, then the data pages of both streams in time order.
// Empty when an encoder refused the description.
inline std::vector<std::uint8_t> WriteMovie(const Movie& movie) {
  std::vector<detail::Page> bos, headers, data;
  int order = 0;
  if (!movie.frames.empty() && !detail::EncodeVideo(movie, bos, headers, data, order)) return {};
  if (movie.audioMilliseconds > 0 && !detail::EncodeAudio(movie, bos, headers, data, order)) return {};
  std::stable_sort(data.begin(), data.end(), [](const detail::Page& a, const detail::Page& b) {
    return a.time < b.time || (a.time == b.time && a.order < b.order);
  });
  std::vector<std::uint8_t> out;
  for (const auto* list : {&bos, &headers, &data}) {
    for (const detail::Page& page : *list) out.insert(out.end(), page.bytes.begin(), page.bytes.end());
  }
  return out;
}

// Writes the movie to a file; false when encoding or writing failed.
inline bool WriteMovieFile(const std::string& path, const Movie& movie) {
  const std::vector<std::uint8_t> bytes = WriteMovie(movie);
  if (bytes.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace GameData::Theora
