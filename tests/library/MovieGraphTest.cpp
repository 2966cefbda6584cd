// Graphs fed by a movie, on the software path (memory-image graphs): a file no
// image loader takes opens as a movie, the graph shows the frame due before
// each draw, the graph controls reach the movie, and deleting the last graph
// of the image deletes the movie.
//
// The expected pixels come from the frames as libtheora's own decoder gives
// them in the test, converted by the table rule of 4:2:0 frames (TableRgb).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MovieTestSupport.h"

using namespace MdLib;
using movie_test::ClockNow;
using movie_test::DecodedFrame;
using movie_test::FrameRgb;
using movie_test::GraphPixelArgb;

namespace MD_FILE_LOCAL {

class MovieGraphTest : public movie_test::MovieTest {
 protected:
  // 10 flat frames of different colours at 30 fps, 64 x 48, 4:2:0, silent.
  void SetUpClip() {
    bytes_ = movie_test::FlatMovie(10, 30, 64, 48, 0);
    frames_ = movie_test::DecodeTheoraFrames(bytes_);
    ASSERT_EQ(frames_.size(), 10u);
    path_ = WriteFile("clip.ogv", bytes_);
    graph_ = LoadGraphFromFileW(path_.c_str(), 0, 0, 0);
    ASSERT_GE(graph_, 0);
    movie_ = LookupGraphRecord(graph_, 0)->source->movie;
    ASSERT_GE(movie_, 0);
  }

  // Every pixel of the graph against frame k.
  void ExpectGraphShows(int graph, const DecodedFrame& frame) {
    int width = 0, height = 0;
    ASSERT_EQ(QueryGraphSize(graph, &width, &height), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(GraphPixelArgb(graph, x, y) & 0xFFFFFF, FrameRgb(frame, x, y)) << x << ", " << y;
      }
    }
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<DecodedFrame> frames_;
  std::u16string path_;
  int graph_ = -1;
  int movie_ = -1;
};

TEST_F(MovieGraphTest, AMovieFileLoadsAsAGraphThatShowsTheFrameDueAtEachDraw) {
  SetUpClip();
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(graph_, &width, &height), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(Record(movie_).ownerGraph, graph_);
  // Cleared to black until the movie is first drawn.
  EXPECT_EQ(GraphPixelArgb(graph_, 5, 5) & 0xFFFFFF, 0u);

  ASSERT_EQ(RenderGraph(0, 0, graph_, 0), 0);
  ExpectGraphShows(graph_, frames_[0]);

  ASSERT_EQ(PlayGraphMovie(graph_, 1, 0), 0);
  ClockNow += 150'000;   // frame trunc(0.15 x 30) = 4
  ASSERT_EQ(RenderGraph(0, 0, graph_, 0), 0);
  ExpectGraphShows(graph_, frames_[4]);
  EXPECT_EQ(QueryGraphMoviePlayTime(graph_), 133);   // trunc(4 x 1000 / 30)
  EXPECT_EQ(GetGraphMoviePlayState(graph_), 1);
  EXPECT_EQ(QueryGraphMovieFrameCount(graph_), 10);
  EXPECT_EQ(QueryGraphMovieFrameTime(graph_), 33333);

  // Stopped, sought and played again through the graph.
  ASSERT_EQ(StopGraphMovie(graph_), 0);
  EXPECT_EQ(GetGraphMoviePlayState(graph_), 0);
  ASSERT_EQ(SeekGraphMovie(graph_, 250), 0);   // frame trunc(0.25 x 30) = 7
  ASSERT_EQ(RenderGraph(0, 0, graph_, 0), 0);
  ExpectGraphShows(graph_, frames_[7]);
  EXPECT_EQ(SeekGraphMovie(graph_, 334), -1);  // at the length trunc(1000 / 30 x 10) = 333: refused
  ASSERT_EQ(SetGraphMoviePlayRate(graph_, 0.5), 0);
  EXPECT_EQ(Record(movie_).playbackRate, 0.5);
  ASSERT_EQ(SetGraphMovieVolume(9000, graph_), 0);
}

TEST_F(MovieGraphTest, AnUnchangedFrameLeavesTheGraphUntouched) {
  SetUpClip();
  ASSERT_EQ(UpdateMovieFrame(movie_, 0), 0);
  ExpectGraphShows(graph_, frames_[0]);
  ASSERT_EQ(PlayGraphMovie(graph_, 1, 0), 0);

  // A mark in the graph's pixels survives updates that find no new frame.
  GraphRecord* graph = LookupGraphRecord(graph_, 0);
  MEMIMG* view = GetGraphMemImg(graph);
  ASSERT_NE(view, nullptr);
  const std::uint32_t mark = 0x00123456;
  std::memcpy(view->pixels + 3 * view->block->pitch + 2 * 4, &mark, 4);
  ClockNow += 20'000;   // still frame 0
  ASSERT_EQ(UpdateMovieFrame(movie_, 0), 0);
  ASSERT_EQ(RenderGraph(0, 0, graph_, 0), 0);
  EXPECT_EQ(GraphPixelArgb(graph_, 2, 3) & 0xFFFFFF, mark);

  ClockNow += 20'000;   // 40 ms: frame 1 is new and overwrites the mark
  ASSERT_EQ(UpdateMovieFrame(movie_, 0), 0);
  ExpectGraphShows(graph_, frames_[1]);
}

TEST_F(MovieGraphTest, TheCopyOfAFrameKindTwoTakesTheConvertingPathToTheSamePixels) {
  SetUpClip();
  Record(movie_).frameKind = 2;
  ASSERT_EQ(PlayGraphMovie(graph_, 1, 0), 0);
  ClockNow += 70'000;   // frame 2
  ASSERT_EQ(UpdateMovieFrame(movie_, 0), 0);
  ExpectGraphShows(graph_, frames_[2]);
}

TEST_F(MovieGraphTest, DeletingTheLastGraphOfTheImageDeletesTheMovie) {
  SetUpClip();
  const int part = DeriveSubGraph(0, 0, 32, 24, graph_);
  ASSERT_GE(part, 0);
  ASSERT_EQ(DeleteGraph(graph_), 0);
  EXPECT_NE(GetMovieRecord(movie_), nullptr);   // the part still shows it
  // Drawing the part advances the movie; the frame callback finds its graph gone
  // and leaves everything as it is.
  ASSERT_EQ(PlayGraphMovie(part, 1, 0), 0);
  ClockNow += 100'000;
  ASSERT_EQ(RenderGraph(0, 0, part, 0), 0);
  EXPECT_EQ(CurrentFrame(movie_), 3);
  ASSERT_EQ(DeleteGraph(part), 0);
  EXPECT_EQ(GetMovieRecord(movie_), nullptr);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);
}

TEST_F(MovieGraphTest, ControlsOfAGraphWithoutAMovieAnswerZeroAndOfNoGraphMinusOne) {
  const int still = MakeBlankGraph(8, 8, 0);
  const int gone = MakeBlankGraph(8, 8, 0);
  ASSERT_GE(still, 0);
  ASSERT_EQ(DeleteGraph(gone), 0);
  struct Case {
    int handle;
    int expected;
  };
  for (const Case& c : {Case{still, 0}, Case{-1, -1}, Case{gone, -1}}) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(PlayGraphMovie(c.handle, 1, 0), c.expected);
    EXPECT_EQ(StopGraphMovie(c.handle), c.expected);
    EXPECT_EQ(SeekGraphMovie(c.handle, 0), c.expected);
    EXPECT_EQ(SetGraphMovieVolume(10000, c.handle), c.expected);
    EXPECT_EQ(SetGraphMoviePlayRate(c.handle, 1.0), c.expected);
    EXPECT_EQ(QueryGraphMoviePlayTime(c.handle), c.expected);
  }
}

TEST_F(MovieGraphTest, FramesWithAnAlphaHalfGiveAGraphOfHalfTheWidthWithAlpha) {
  const std::vector<std::uint8_t> bytes = movie_test::FlatMovie(2, 30, 640, 240, 0);
  const std::vector<DecodedFrame> frames = movie_test::DecodeTheoraFrames(bytes);
  ASSERT_EQ(frames.size(), 2u);
  const std::u16string path = WriteFile("alpha.ogv", bytes);
  int width = 0, height = 0;
  const int movie = OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, &width, &height, 0, 0, 0);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(width, 640);
  Record(movie).alphaHalf = 1;

  const int graph = CreateHandle(HANDLETYPE_GRAPH, 0, -1);
  ASSERT_GE(graph, 0);
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  ASSERT_EQ(SetUpMovieGraph(&job, graph, movie, path.c_str(), 0, nullptr), 0);
  ASSERT_EQ(QueryGraphSize(graph, &width, &height), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(LookupGraphRecord(graph, 0)->source->memImg.block->hasAlpha, 1);

  // Colour from the left half, alpha from the red of the right half's pixel.
  ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
  for (int y = 0; y < 240; y += 7) {
    for (int x = 0; x < 320; x += 5) {
      const std::uint32_t alpha = (FrameRgb(frames[0], x + 320, y) >> 16) & 0xFF;
      ASSERT_EQ(GraphPixelArgb(graph, x, y), alpha << 24 | FrameRgb(frames[0], x, y)) << x << ", " << y;
    }
  }
  ASSERT_EQ(DeleteGraph(graph), 0);
  EXPECT_EQ(GetMovieRecord(movie), nullptr);
}

}  // namespace
