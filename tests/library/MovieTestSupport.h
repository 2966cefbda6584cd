#pragma once

// The movie tests' library: started headless with graphics, sound and movies
// installed, a 32-bit screen, and the movie clock on a counter the test moves
// by hand, so that which frame is due never depends on how fast the machine
// runs. TearDown puts back every table the installation filled.

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GraphicsRunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsMovie.h"
#include "MdMovie.h"
#include "MdSound.h"
#include "MdTheora.h"
#include "MdWindow.h"

namespace movie_test {

// The test's movie clock in microseconds.
inline std::int64_t ClockNow = 0;
inline std::uint64_t ReadTestClock() { return static_cast<std::uint64_t>(ClockNow); }

class MovieTest : public graphics_run::GraphicsRunTest {
 protected:
  void SetUp() override {
    GraphicsRunTest::SetUp();
    savedGraphHooks_ = MdLib::GraphHandleServices;
    savedMedia_ = MdLib::WindowMedia;
    MdLib::InstallSoundComponents();
    MdLib::InstallMovieSystem();
    ClockNow = 10'000'000;
    MdLib::SetMovieClock(&ReadTestClock);
    ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(MdLib::InitializeLibrary(), 0);
  }
  void TearDown() override {
    MdLib::SetMovieClock(nullptr);
    GraphicsRunTest::TearDown();
    MdLib::GraphHandleServices = savedGraphHooks_;
    MdLib::WindowMedia = savedMedia_;
    MdLib::SoundSystem.loadMode = 0;
  }

  // Writes the bytes into the test's folder; the file's Windows path.
  std::u16string WriteFile(const char* name, const std::vector<std::uint8_t>& bytes) {
    memory_test::WriteHostFile(folder_ / name, bytes);
    return PathOf(name);
  }

  static MdLib::MovieRecord& Record(int movie) {
    MdLib::MovieRecord* record = MdLib::GetMovieRecord(movie);
    EXPECT_NE(record, nullptr);
    static MdLib::MovieRecord none{};
    return record != nullptr ? *record : none;
  }

  static int CurrentFrame(int movie) {
    MdLib::MovieRecord* record = MdLib::GetMovieRecord(movie);
    return record != nullptr && record->decoder != nullptr ? MdLib::GetTheoraCurrentFrame(record->decoder) : -100;
  }

  MdLib::GraphHandleHooks savedGraphHooks_{};
  MdLib::WindowMediaHooks savedMedia_{};
};

// XRGB of Y, U, V by the 14-bit fixed-point BT.601 rule of 4:2:0 frames:
// R = (19070 (Y - 16) + 26148 (V - 128)) >> 14, G = (19070 (Y - 16) - 6406 (U - 128)
// - 13320 (V - 128)) >> 14, B = (19070 (Y - 16) + 33062 (U - 128)) >> 14, each
// clamped to 0..255.
inline std::uint32_t TableRgb(int y, int u, int v) {
  auto clamp = [](int c) { return c < 0 ? 0 : c > 255 ? 255 : c; };
  const int yy = 19070 * (y - 16);
  const int r = clamp((yy + 26148 * (v - 128)) >> 14);
  const int g = clamp((yy - 6406 * (u - 128) - 13320 * (v - 128)) >> 14);
  const int b = clamp((yy + 33062 * (u - 128)) >> 14);
  return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

// One decoded picture: the planes as libtheora's own decoder gives them.
struct DecodedFrame {
  int width = 0, height = 0;             // luma
  int chromaWidth = 0, chromaHeight = 0;
  std::vector<std::uint8_t> y, u, v;
  int Y(int x, int row) const { return y[static_cast<std::size_t>(row) * width + x]; }
  int U(int x, int row) const { return u[static_cast<std::size_t>(row) * chromaWidth + x]; }
  int V(int x, int row) const { return v[static_cast<std::size_t>(row) * chromaWidth + x]; }
};

// Every picture of the file's Theora stream in packet order, decoded with
// libtheora's own loop (an independent reading of the file).
inline std::vector<DecodedFrame> DecodeTheoraFrames(const std::vector<std::uint8_t>& file) {
  std::vector<DecodedFrame> frames;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  th_info info;
  th_comment comment;
  th_info_init(&info);
  th_comment_init(&comment);
  th_setup_info* setup = nullptr;
  th_dec_ctx* decoder = nullptr;
  ogg_stream_state stream;
  bool haveStream = false;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!haveStream) {
      if (!ogg_page_bos(&page)) continue;
      ogg_stream_state probe;
      ogg_stream_init(&probe, ogg_page_serialno(&page));
      ogg_stream_pagein(&probe, &page);
      ogg_packet packet;
      if (ogg_stream_packetout(&probe, &packet) == 1 && th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
        stream = probe;
        haveStream = true;
      } else {
        ogg_stream_clear(&probe);
      }
      continue;
    }
    if (ogg_page_serialno(&page) != stream.serialno) continue;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      if (decoder == nullptr) {
        if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
        decoder = th_decode_alloc(&info, setup);
      }
      if (decoder == nullptr) break;
      ogg_int64_t granule = 0;
      th_decode_packetin(decoder, &packet, &granule);
      th_ycbcr_buffer planes;
      th_decode_ycbcr_out(decoder, planes);
      DecodedFrame frame;
      frame.width = planes[0].width;
      frame.height = planes[0].height;
      frame.chromaWidth = planes[1].width;
      frame.chromaHeight = planes[1].height;
      for (int row = 0; row < frame.height; ++row) {
        const unsigned char* line = planes[0].data + static_cast<std::ptrdiff_t>(row) * planes[0].stride;
        frame.y.insert(frame.y.end(), line, line + frame.width);
      }
      for (int row = 0; row < frame.chromaHeight; ++row) {
        const unsigned char* lineU = planes[1].data + static_cast<std::ptrdiff_t>(row) * planes[1].stride;
        const unsigned char* lineV = planes[2].data + static_cast<std::ptrdiff_t>(row) * planes[2].stride;
        frame.u.insert(frame.u.end(), lineU, lineU + frame.chromaWidth);
        frame.v.insert(frame.v.end(), lineV, lineV + frame.chromaWidth);
      }
      frames.push_back(std::move(frame));
    }
  }
  if (decoder != nullptr) th_decode_free(decoder);
  th_setup_free(setup);
  if (haveStream) ogg_stream_clear(&stream);
  th_comment_clear(&comment);
  th_info_clear(&info);
  ogg_sync_clear(&sync);
  return frames;
}

// The picture of a decoded 4:2:0 frame as XRGB by the table rule.
inline std::uint32_t FrameRgb(const DecodedFrame& frame, int x, int row) {
  return TableRgb(frame.Y(x, row), frame.U(x / 2, row / 2), frame.V(x / 2, row / 2));
}

// The 32-bit pixel of a memory-image graph at (x, y), alpha included.
inline std::uint32_t GraphPixelArgb(int handle, int x, int y) {
  MdLib::GraphRecord* graph = MdLib::LookupGraphRecord(handle, 1);
  if (graph == nullptr) return 0xDEADBEEF;
  const MdLib::MEMIMG* view = MdLib::GetGraphMemImg(graph);
  if (view == nullptr) return 0xDEADBEEF;
  std::uint32_t pixel;
  std::memcpy(&pixel, view->pixels + y * view->block->pitch + x * 4, 4);
  return pixel;
}

}  // namespace movie_test
