#pragma once

// The movie tests' library: started headless with graphics, sound and movies
// installed, a 32-bit screen, and the movie clock on a counter the test moves
// by hand, so that which frame is due never depends on how fast the machine
// runs. TearDown puts back every table the installation filled.

#include <gtest/gtest.h>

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
#include "TheoraTestReader.h"
#include "TheoraWriter.h"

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

// A movie of `frames` flat frames, each of its own colour, at `fps` frames a
// second, width x height, 4:2:0; with a mono Vorbis track of `soundSeconds`
// at 8000 Hz when that is above 0.
inline std::vector<std::uint8_t> FlatMovie(int frames, int fps, int width, int height, double soundSeconds) {
  GameData::Theora::Movie movie;
  movie.width = width;
  movie.height = height;
  movie.fpsNumerator = fps;
  movie.fpsDenominator = 1;
  for (int i = 0; i < frames; ++i) {
    GameData::Theora::Frame frame;
    frame.y = static_cast<std::uint8_t>(40 + i * 37 % 180);
    frame.u = static_cast<std::uint8_t>(90 + i * 53 % 80);
    frame.v = static_cast<std::uint8_t>(170 - i * 29 % 80);
    movie.frames.push_back(frame);
  }
  movie.audioMilliseconds = static_cast<int>(soundSeconds * 1000);
  movie.audioRate = 8000;
  return GameData::Theora::WriteMovie(movie);
}

using DecodedFrame = theora_test::DecodedPicture;

// Every picture of the file in packet order, as libtheora decodes it.
inline std::vector<DecodedFrame> DecodeTheoraFrames(const std::vector<std::uint8_t>& file) {
  return theora_test::ReadMovie(file).packets;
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
