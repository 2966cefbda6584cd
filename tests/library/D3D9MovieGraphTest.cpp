// Movie graphs on the Direct3D 9 back end, on the whole library started
// headless: a Theora movie's frames reach the graph through a luma and a
// chroma graph that the device converts, and a frame whose two graphs could
// not be uploaded never shows the graphs of the frame before.
//
// The rules every expectation comes from:
//  - the device converts a Theora frame as the processor converts it into
//    the frame image, by video-range BT.601 in 14-bit fixed point: with
//    u = U - 128 and v = V - 128, red = (19070 (Y - 16) + 26148 v) >> 14,
//    green = (19070 (Y - 16) - 6406 u - 13320 v) >> 14, blue =
//    (19070 (Y - 16) + 33062 u) >> 14, each clamped to 0..255; each pixel
//    takes the chroma pair of its 2 x 2 block; so the graph shows the same
//    colours whichever of the two ways the frame took;
//  - the frame due at clock t after play is trunc(t x fps): 0.15 s at 30
//    frames a second is frame 4;
//  - the flat movie's frames each have their own colour, so frame 0 and
//    frame 4 differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdBaseImage.h"
#include "MdGraphFilter.h"
#include "MdGraphicsMovie.h"
#include "MdMovie.h"
#include "MdSound.h"
#include "MdTheora.h"
#include "MovieTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using movie_test::ClockNow;
using movie_test::DecodedFrame;

class D3D9MovieGraphTest : public d3d9_run::D3D9RunTest {
 protected:
  void SetUp() override {
    D3D9RunTest::SetUp();
    InstallSoundComponents();
    InstallMovieSystem();
    ClockNow = 10'000'000;
    SetMovieClock(&movie_test::ReadTestClock);
    D3D9WrapFaultSeam = D3D9WrapFaults{};
  }
  void TearDown() override {
    D3D9WrapFaultSeam = D3D9WrapFaults{};
    SetMovieClock(nullptr);
    D3D9RunTest::TearDown();
    SoundSystem.loadMode = 0;
  }

  std::u16string WriteMovie(const std::vector<std::uint8_t>& bytes) {
    memory_test::WriteHostFile(folder_ / "clip.ogv", bytes);
    return PathOf("clip.ogv");
  }

  // Every pixel of the 64 x 48 graph against the conversion of the frame,
  // as 0xRRGGBB.
  static void ExpectGraphShows(int graph, const DecodedFrame& frame, const char* what) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadGraphRectToBaseImage(graph, &image, nullptr), 0) << what;
    ASSERT_EQ(image.width, 64) << what;
    ASSERT_EQ(image.height, 48) << what;
    bool same = true;
    for (int y = 0; y < 48 && same; ++y) {
      for (int x = 0; x < 64 && same; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
        const std::uint32_t shown = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
        const std::uint32_t expected = movie_test::FrameRgb(frame, x, y);
        EXPECT_EQ(shown, expected) << what << " at " << x << ", " << y;
        same = shown == expected;
      }
    }
    DisposeBaseImage(&image);
  }

  static int YuvGraphsReady(TheoraDecoder* decoder) {
    EnterCriticalLock(&decoder->lock, __FILE__, __LINE__);
    const int ready = decoder->yuvGraphsReady;
    LeaveCriticalLock(&decoder->lock);
    return ready;
  }
};

// Frame 4's luma upload is refused (the device will not lock the texture it
// goes through): the two graphs still hold frame 0, so they are not marked
// as frame 4's, and the graph gets frame 4 from its frame image instead.
// The next draw of the same frame uploads the graphs again and converts
// them.
TEST_F(D3D9MovieGraphTest, AFrameWhoseGraphsWereNotUploadedReachesTheGraphThroughItsImage) {
  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  const std::vector<std::uint8_t> bytes = movie_test::FlatMovie(10, 30, 64, 48, 0);
  const std::vector<DecodedFrame> frames = movie_test::DecodeTheoraFrames(bytes);
  ASSERT_EQ(frames.size(), 10u);
  const std::u16string path = WriteMovie(bytes);
  const int graph = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->source->format.drawable, 1);
  MovieRecord* movie = GetMovieRecord(record->source->movie);
  ASSERT_NE(movie, nullptr);
  TheoraDecoder* decoder = movie->decoder;
  ASSERT_NE(decoder, nullptr);

  ASSERT_EQ(RenderGraph(0, 0, graph, 0), 0);
  const int luma = GetTheoraLumaGraph(decoder);
  const int chroma = GetTheoraChromaGraph(decoder);
  ASSERT_GT(luma, 0);
  ASSERT_GT(chroma, 0);
  EXPECT_EQ(YuvGraphsReady(decoder), 1);
  ExpectGraphShows(graph, frames[0], "frame 0");

  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  ClockNow += 150'000;
  D3D9WrapFaultSeam.FailTextureLocks = 1;
  ASSERT_EQ(RenderGraph(0, 0, graph, 0), 0);
  EXPECT_EQ(D3D9WrapFaultSeam.FailTextureLocks, 0) << "the upload never met the refusal";
  EXPECT_EQ(YuvGraphsReady(decoder), 0);
  ExpectGraphShows(graph, frames[4], "frame 4, its graphs refused");

  ClockNow += 10'000;
  ASSERT_EQ(RenderGraph(0, 0, graph, 0), 0);
  EXPECT_EQ(YuvGraphsReady(decoder), 1);
  EXPECT_EQ(GetTheoraLumaGraph(decoder), luma);
  EXPECT_EQ(GetTheoraChromaGraph(decoder), chroma);
  ExpectGraphShows(graph, frames[4], "frame 4, its graphs uploaded");
  ASSERT_EQ(DeleteGraph(graph), 0);
}

}  // namespace
