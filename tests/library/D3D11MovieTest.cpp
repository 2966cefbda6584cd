// Movie graphs on the Direct3D 11 back end, on the whole library started
// headless: a Theora movie's frames reach the graph as a luma and a chroma
// graph that the device converts, and a frame that has not changed leaves
// the graph alone.
//
// The rules every expectation comes from:
//  - a 4:2:0 frame of W x H gives a luma graph of W x H with one 8-bit
//    channel and a chroma graph of W/2 x H/2 with two (U, then V);
//  - the device converts a Theora frame as the processor converts it into
//    the frame image, by video-range BT.601 in 14-bit fixed point: with
//    u = U - 128 and v = V - 128, red = (19070 (Y - 16) + 26148 v) >> 14,
//    green = (19070 (Y - 16) - 6406 u - 13320 v) >> 14, blue =
//    (19070 (Y - 16) + 33062 u) >> 14, each clamped to 0..255, alpha
//    opaque; each pixel takes the chroma pair of its 2 x 2 block;
//  - DirectShow's own conversion of a YUV sample is full-range BT.601 in
//    15-bit fixed point: red = (32768 Y + 45940 v) >> 15, green =
//    (32768 Y - 11272 u - 23396 v) >> 15, blue = (32768 Y + 58064 u) >> 15;
//  - the frame due at clock t after play is trunc(t x fps);
//  - a YV12 sample of w x h is w x h luma bytes, then the V plane and the U
//    plane of w/2 x h/2 each; on a device that converts YUV only its first
//    sample becomes an RGB frame, and every sample's planes reach the
//    graphs (luma w x h, U, V pairs w/2 x h/2).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "D3D11RunSupport.h"
#include "MdBaseImage.h"
#include "MdGraphFilter.h"
#include "MdGraphicsMovie.h"
#include "MdMovie.h"
#include "MdSound.h"
#include "MdTheora.h"
#include "MovieRenderTestSupport.h"
#include "MovieTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using movie_test::ClockNow;
using movie_test::DecodedFrame;

// The colour of Y, U, V as 0xAARRGGBB, with the luma term, the shift and the
// chroma factors of one range.
std::uint32_t Bt601(int lumaTerm, int shift, int u, int v, const int (&k)[4]) {
  const auto channel = [&](int chroma) {
    const int c = (lumaTerm + chroma) >> shift;
    return static_cast<std::uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c);
  };
  const int cu = u - 128, cv = v - 128;
  return 0xFF000000u | channel(k[3] * cv) << 16 | channel(k[1] * cu + k[2] * cv) << 8 | channel(k[0] * cu);
}
std::uint32_t VideoRangeRgb(int y, int u, int v) { return Bt601(19070 * (y - 16), 14, u, v, {33062, -6406, -13320, 26148}); }
std::uint32_t FullRangeRgb(int y, int u, int v) { return Bt601(32768 * y, 15, u, v, {58064, -11272, -23396, 45940}); }

class D3D11MovieTest : public d3d11_run::D3D11RunTest {
 protected:
  void SetUp() override {
    D3D11RunTest::SetUp();
    InstallSoundComponents();
    InstallMovieSystem();
    ClockNow = 10'000'000;
    SetMovieClock(&movie_test::ReadTestClock);
  }
  void TearDown() override {
    SetMovieClock(nullptr);
    D3D11RunTest::TearDown();
    SoundSystem.loadMode = 0;
  }

  std::u16string WriteMovie(const std::vector<std::uint8_t>& bytes) {
    memory_test::WriteHostFile(folder_ / "clip.ogv", bytes);
    return PathOf("clip.ogv");
  }

  // The graph's pixels as 0xAARRGGBB, row by row.
  static std::vector<std::uint32_t> ReadArgb(int graph) {
    BASEIMAGE image{};
    if (ReadGraphRectToBaseImage(graph, &image, nullptr) < 0) return {};
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
        pixels.push_back(static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
                         static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b));
      }
    }
    DisposeBaseImage(&image);
    return pixels;
  }

  // Every pixel of the graph against the video-range conversion of the frame.
  static void ExpectGraphShows(int graph, const DecodedFrame& frame, const char* what) {
    const std::vector<std::uint32_t> pixels = ReadArgb(graph);
    ASSERT_EQ(pixels.size(), 64u * 48u) << what;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(pixels[static_cast<std::size_t>(y * 64 + x)],
                  VideoRangeRgb(frame.Y(x, y), frame.U(x / 2, y / 2), frame.V(x / 2, y / 2)))
            << what << " at " << x << ", " << y;
      }
    }
  }
};

struct PlaneShape {
  int width, height, channels;
};

PlaneShape ShapeOf(int graph) {
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr || record->source == nullptr) return {-1, -1, -1};
  return {record->width, record->height, record->source->format.channelCount};
}

TEST_F(D3D11MovieTest, TheoraFramesReachTheGraphAsLumaAndChromaGraphsConvertedOnTheDevice) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const std::vector<std::uint8_t> bytes = movie_test::FlatMovie(10, 30, 64, 48, 0);
  const std::vector<DecodedFrame> frames = movie_test::DecodeTheoraFrames(bytes);
  ASSERT_EQ(frames.size(), 10u);
  const std::u16string path = WriteMovie(bytes);
  const int graph = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->source->format.isTexture, 1);
  EXPECT_EQ(record->source->format.drawable, 1);
  const int movie = record->source->movie;
  MovieRecord* movieRecord = GetMovieRecord(movie);
  ASSERT_NE(movieRecord, nullptr);
  TheoraDecoder* decoder = movieRecord->decoder;
  ASSERT_NE(decoder, nullptr);

  ASSERT_EQ(RenderGraph(0, 0, graph, 0), 0);
  const int luma = GetTheoraLumaGraph(decoder);
  const int chroma = GetTheoraChromaGraph(decoder);
  struct Expected {
    const char* name;
    int graph;
    PlaneShape shape;
  };
  for (const Expected& e : {Expected{"luma", luma, {64, 48, 1}}, Expected{"chroma", chroma, {32, 24, 2}}}) {
    const PlaneShape s = ShapeOf(e.graph);
    EXPECT_EQ(s.width, e.shape.width) << e.name;
    EXPECT_EQ(s.height, e.shape.height) << e.name;
    EXPECT_EQ(s.channels, e.shape.channels) << e.name;
  }
  ExpectGraphShows(graph, frames[0], "frame 0");

  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  ClockNow += 150'000;   // frame trunc(0.15 x 30) = 4
  ASSERT_EQ(RenderGraph(0, 0, graph, 0), 0);
  ExpectGraphShows(graph, frames[4], "frame 4");
  // The same two graphs carry every frame.
  EXPECT_EQ(GetTheoraLumaGraph(decoder), luma);
  EXPECT_EQ(GetTheoraChromaGraph(decoder), chroma);

  // Still frame 4: the graph is not converted again, so planes of white
  // put into the two graphs by hand do not reach it.
  const std::vector<std::uint8_t> white(64 * 48, 255), neutral(32 * 24 * 2, 128);
  int lumaCopy = luma, chromaCopy = chroma;
  ASSERT_EQ(UploadMovieYuvGraphs(white.data(), 64, 64, 48, neutral.data(), 64, 32, 24, &lumaCopy, &chromaCopy), 0);
  EXPECT_EQ(lumaCopy, luma);
  EXPECT_EQ(chromaCopy, chroma);
  ClockNow += 10'000;
  ASSERT_EQ(RenderGraph(0, 0, graph, 0), 0);
  ExpectGraphShows(graph, frames[4], "frame 4, drawn again");

  // A plane graph deleted elsewhere leaves -1 behind, and the next frame
  // makes it again.
  ASSERT_EQ(DeleteGraph(chroma), 0);
  EXPECT_EQ(GetTheoraChromaGraph(decoder), -1);
  ClockNow += 100'000;   // 0.26 s: frame 7
  ASSERT_EQ(RenderGraph(0, 0, graph, 0), 0);
  EXPECT_EQ(ShapeOf(GetTheoraChromaGraph(decoder)).channels, 2);
  ExpectGraphShows(graph, frames[7], "frame 7");

  // Deleting the movie graph closes the decoder and its plane graphs.
  const int lumaNow = GetTheoraLumaGraph(decoder);
  const int chromaNow = GetTheoraChromaGraph(decoder);
  ASSERT_EQ(DeleteGraph(graph), 0);
  EXPECT_EQ(LookupGraphRecord(lumaNow, 0), nullptr);
  EXPECT_EQ(LookupGraphRecord(chromaNow, 0), nullptr);
}

TEST_F(D3D11MovieTest, AYv12StreamMakesOneRgbFrameAndThenOnlyGraphUploads) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  // 4 x 2: one chroma pair per 2 x 2 block.
  struct Frame {
    std::uint8_t y[8];
    std::uint8_t u[2];
    std::uint8_t v[2];
  };
  const Frame frames[] = {{{16, 128, 255, 0, 64, 200, 90, 30}, {255, 128}, {128, 20}},
                          {{255, 255, 128, 128, 0, 1, 254, 100}, {128, 255}, {128, 128}},
                          {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10}, {11, 12}}};
  movie_render_test::RendererPtr renderer = movie_render_test::MakeRenderer();
  const D_CMediaType type = movie_render_test::VideoType(MEDIASUBTYPE_YV12, 4, 2);
  ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
  EXPECT_EQ(renderer->noYuvBuffer, 0);
  ASSERT_EQ(renderer->HasYuvBuffer(), 1);

  int luma = -1, chroma = -1;
  std::vector<std::uint8_t> firstRgb;
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    const Frame& f = frames[i];
    std::vector<std::uint8_t> bytes(f.y, f.y + 8);
    bytes.insert(bytes.end(), f.v, f.v + 2);
    bytes.insert(bytes.end(), f.u, f.u + 2);
    movie_render_test::TestSample sample(bytes);
    ASSERT_EQ(renderer->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(renderer->convertedOnce, 1);
    const std::vector<std::uint8_t> rgb(renderer->frameBuffer, renderer->frameBuffer + 4 * 4 * 2);
    if (i == 0) {
      firstRgb = rgb;
      for (int x = 0; x < 4; ++x) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, rgb.data() + 4 * x, 4);
        EXPECT_EQ(pixel | 0xFF000000u, FullRangeRgb(f.y[x], f.u[x / 2], f.v[x / 2])) << "first frame at " << x;
      }
    } else {
      EXPECT_EQ(rgb, firstRgb) << "sample " << i << " made an RGB frame";
    }
    // The planes of this sample: Y rows, then U, V pairs.
    const std::uint8_t expected[12] = {f.y[0], f.y[1], f.y[2], f.y[3], f.y[4], f.y[5],
                                       f.y[6], f.y[7], f.u[0], f.v[0], f.u[1], f.v[1]};
    EXPECT_EQ(std::memcmp(renderer->yuvBuffer, expected, sizeof(expected)), 0) << "sample " << i;
    ASSERT_EQ(renderer->TakeNewYuvFrame(&luma, &chroma), 1) << "sample " << i;
    EXPECT_EQ(renderer->TakeNewYuvFrame(&luma, &chroma), 0) << "nothing new after sample " << i;
    const PlaneShape l = ShapeOf(luma), c = ShapeOf(chroma);
    EXPECT_EQ((std::vector<int>{l.width, l.height, l.channels, c.width, c.height, c.channels}),
              (std::vector<int>{4, 2, 1, 2, 1, 2}));
  }
  DeleteGraph(luma);
  DeleteGraph(chroma);
}

}  // namespace
