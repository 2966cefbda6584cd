// The Theora movie decoder over generated Ogg files: the frame shown after
// seeks and advances, both colour conversions, dropped frames, and the files
// it refuses. Expected pictures come from libtheora decoding the same file
// packet by packet (TheoraTestReader.h), converted by the arithmetic written
// out below, apart from the decoder under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "MdFile.h"
#include "MdMemory.h"
#include "MdTheora.h"
#include "MemoryTestSupport.h"
#include "TheoraTestReader.h"
#include "TheoraWriter.h"

using namespace MdLib;
using theora_test::DecodedMovie;
using theora_test::DecodedPicture;
using GameData::Theora::Frame;
using GameData::Theora::Movie;
using GameData::Theora::PixelFormat;

namespace MD_FILE_LOCAL {

// ---- the colour models ----

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

int Clamp(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// BT.601 studio range in 14-bit fixed point, shifted right (rounding down).
Rgb TableModel(int y, int u, int v) {
  const int c = 19070 * (y - 16);
  return {Clamp((c + 26148 * (v - 128)) >> 14), Clamp((c - 6406 * (u - 128) - 13320 * (v - 128)) >> 14),
          Clamp((c + 33062 * (u - 128)) >> 14)};
}

// The same in floating point, truncated.
Rgb FloatModel(int y, int u, int v) {
  const double c = 1.164 * (y - 16);
  auto channel = [](double value) { return Clamp(static_cast<int>(value)); };
  return {channel(c + 1.596 * (v - 128)), channel(c - 0.391 * (u - 128) - 0.813 * (v - 128)),
          channel(c + 2.018 * (u - 128))};
}

enum class Model { Table, Float };

// The whole frame image against a decoded picture: each pixel takes the U, V
// pair at half its row and column, bytes blue, green, red, 255.
void ExpectImage(const BASEIMAGE* image, const DecodedPicture& picture, Model model, const char* what) {
  ASSERT_NE(image, nullptr) << what;
  ASSERT_EQ(image->width, picture.lumaWidth) << what;
  ASSERT_EQ(image->height, picture.lumaHeight) << what;
  for (int row = 0; row < image->height; ++row) {
    const auto* line = static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(row) * image->pitch;
    for (int x = 0; x < image->width; ++x) {
      const int y = picture.Y(x, row), u = picture.U(x / 2, row / 2), v = picture.V(x / 2, row / 2);
      const Rgb want = model == Model::Table ? TableModel(y, u, v) : FloatModel(y, u, v);
      const Rgb got{line[4 * x + 2], line[4 * x + 1], line[4 * x]};
      ASSERT_TRUE(got == want && line[4 * x + 3] == 255)
          << what << " at (" << x << ", " << row << "): got " << got.r << "," << got.g << "," << got.b << " want "
          << want.r << "," << want.g << "," << want.b;
    }
  }
}

// ---- streams ----

// A memory stream whose visible length can be cut after the open, as if the
// data ended.
struct CutStream {
  const std::vector<std::uint8_t>* bytes;
  std::size_t limit;
  std::size_t position = 0;
  int reads = 0;
  std::uint32_t peakMemory = 0;   // the library's memory in use, the most seen at a read

  static std::int64_t Tell(void* s) { return static_cast<std::int64_t>(static_cast<CutStream*>(s)->position); }
  static int Seek(void* s, std::int64_t offset, int origin) {
    auto* c = static_cast<CutStream*>(s);
    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<std::int64_t>(c->position)
                                                            : static_cast<std::int64_t>(c->limit);
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(c->limit)) return -1;
    c->position = static_cast<std::size_t>(target);
    return 0;
  }
  static std::size_t Read(void* buffer, std::size_t size, std::size_t count, void* s) {
    auto* c = static_cast<CutStream*>(s);
    ++c->reads;
    c->peakMemory = std::max(c->peakMemory, GetMemoryBlockTotalSize());
    if (size == 0) return 0;
    const std::size_t left = c->limit > c->position ? c->limit - c->position : 0;
    const std::size_t whole = std::min(count, left / size);
    std::memcpy(buffer, c->bytes->data() + c->position, whole * size);
    c->position += whole * size;
    return whole;
  }
  static int Eof(void* s) {
    auto* c = static_cast<CutStream*>(s);
    return c->position >= c->limit ? 1 : 0;
  }
  static int Idle(void*) { return 1; }
  static int Close(void*) { return 0; }
};

const StreamCallbackTable CutStreamCallbacks = {CutStream::Tell, CutStream::Seek, CutStream::Read,
                                                CutStream::Eof,  CutStream::Idle, CutStream::Close};

// A decoder over a movie's bytes through the library's memory stream.
class OpenMovie {
 public:
  explicit OpenMovie(const std::vector<std::uint8_t>& bytes, int stockSize = 20, int imageMode = 0)
      : bytes_(bytes) {
    stream_ = OpenMemoryStream(bytes_.data(), bytes_.size());
    decoder_ = OpenTheoraDecoder(GetMemoryStreamCallbacks(), stream_, stockSize, imageMode, 0);
  }
  ~OpenMovie() {
    CloseTheoraDecoder(decoder_);
    CloseMemoryStream(stream_);
  }
  TheoraDecoder* get() const { return decoder_; }

 private:
  std::vector<std::uint8_t> bytes_;
  MemoryStream* stream_ = nullptr;
  TheoraDecoder* decoder_ = nullptr;
};

// Thirty frames at 30 fps, 64 x 48, in pairs: the second of a pair differs by
// one step of luma, which the encoder sends as an empty packet repeating the
// first, so half the packets can only be shown by decoding the one before.
// Pair 8 (frames 16 and 17) has a colour whose table and floating-point
// conversions differ.
Movie ThirtyFrames(bool pagePerFrame = false) {
  Movie movie;
  movie.pagePerFrame = pagePerFrame;
  for (int i = 0; i < 30; ++i) {
    const int pair = i / 2;
    Frame frame{static_cast<std::uint8_t>(40 + 12 * pair + i % 2), static_cast<std::uint8_t>(100 + 3 * pair),
                static_cast<std::uint8_t>(150 - 3 * pair)};
    if (pair == 8) frame = {static_cast<std::uint8_t>(58 + i % 2), 128, 150};
    movie.frames.push_back(frame);
  }
  return movie;
}

class TheoraDecoderTest : public memory_test::LogFolderTest {};

TEST_F(TheoraDecoderTest, SeekShowsTheFrameByTheTableFormula) {
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  const DecodedMovie reference = theora_test::ReadMovie(bytes);
  ASSERT_TRUE(reference.ok);
  ASSERT_EQ(reference.packets.size(), 30u);
  // The fixture is as meant: frame 17 repeats 16 in an empty packet, and its
  // colour tells the two conversions apart.
  const DecodedPicture& p17 = reference.packets[17];
  ASSERT_EQ(p17.bytes, 0);
  ASSERT_FALSE(TableModel(p17.Y(0, 0), p17.U(0, 0), p17.V(0, 0)) == FloatModel(p17.Y(0, 0), p17.U(0, 0), p17.V(0, 0)));

  OpenMovie movie(bytes);
  ASSERT_NE(movie.get(), nullptr);
  TheoraMovieInfo info{};
  ASSERT_EQ(GetTheoraInfo(movie.get(), &info), 0);
  EXPECT_EQ(info.frameRate, 30.0);
  EXPECT_EQ(info.frameCount, 30);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(GetTheoraCurrentFrame(movie.get()), 0);
  // The open shows frame 0 already.
  EXPECT_EQ(movie.get()->imageReady, 1);
  ExpectImage(&movie.get()->frameImage, reference.packets[0], Model::Table, "frame 0 after the open");

  EXPECT_EQ(SeekTheoraToFrame(movie.get(), 17), 0);
  EXPECT_EQ(GetTheoraCurrentFrame(movie.get()), 17);
  ExpectImage(GetTheoraFrameImage(movie.get()), p17, Model::Table, "frame 17");
  // Nothing asked for the graphs here, and no back end makes them.
  EXPECT_EQ(GetTheoraLumaGraph(movie.get()), -1);
  EXPECT_EQ(GetTheoraChromaGraph(movie.get()), -1);
  EXPECT_EQ(GetTheoraSurface(movie.get()), nullptr);
}

TEST_F(TheoraDecoderTest, SeeksClampIntoTheMovie) {
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  const DecodedMovie reference = theora_test::ReadMovie(bytes);
  OpenMovie movie(bytes);
  ASSERT_NE(movie.get(), nullptr);
  struct Case {
    int seek;
    int shown;
  };
  const Case cases[] = {{9, 9}, {-5, 0}, {40, 29}, {29, 29}, {INT_MIN, 0}, {INT_MAX, 29}, {1, 1}};
  for (const Case& c : cases) {
    SeekTheoraToFrame(movie.get(), c.seek);
    EXPECT_EQ(GetTheoraCurrentFrame(movie.get()), c.shown) << c.seek;
    ExpectImage(GetTheoraFrameImage(movie.get()), reference.packets[static_cast<std::size_t>(c.shown)], Model::Table,
                "after a seek");
  }
}

TEST_F(TheoraDecoderTest, SeekByTimeTruncatesToTheFrame) {
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  OpenMovie movie(bytes);
  ASSERT_NE(movie.get(), nullptr);
  struct Case {
    std::int64_t microseconds;
    int frame;
  };
  // A frame lasts 1,000,000 / 30 = 33,333.33 us: frame 17 starts at 566,666.67.
  const Case cases[] = {{566667, 17}, {566666, 16}, {0, 0}, {-1, 0}, {999999, 29}, {INT64_MAX, 29}};
  for (const Case& c : cases) {
    SeekTheoraToTime(movie.get(), c.microseconds);
    EXPECT_EQ(GetTheoraCurrentFrame(movie.get()), c.frame) << c.microseconds;
  }
}

TEST_F(TheoraDecoderTest, SeekToTheCurrentFrameLeavesTheThreadRunning) {
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  OpenMovie movie(bytes);
  ASSERT_NE(movie.get(), nullptr);
  TheoraDecoder* d = movie.get();
  SeekTheoraToFrame(d, 5);
  ASSERT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 1);
  EXPECT_EQ(SeekTheoraToFrame(d, 5), 0);
  EnterCriticalLock(&d->lock, __FILE__, __LINE__);
  const int pause = d->pauseRequest, seek = d->seekPending, state = d->threadState;
  LeaveCriticalLock(&d->lock);
  EXPECT_EQ(pause, 0);
  EXPECT_EQ(seek, 0);
  EXPECT_NE(state, THEORA_THREAD_PAUSED);
  EXPECT_NE(state, THEORA_THREAD_SEEKING);
  EXPECT_EQ(d->imageReady, 1);   // the picture stays
  EXPECT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 0);   // nothing left to do
}

TEST_F(TheoraDecoderTest, AdvancingWrapsToTheStartAndTheStockFollows) {
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  const DecodedMovie reference = theora_test::ReadMovie(bytes);
  // Small stocks, so that the decode-ahead window crosses the end often. A
  // stock of one picture holds the last frame when the movie goes round: it
  // must make room and decode on to the first.
  for (const int stock : {1, 4}) {
    SCOPED_TRACE(stock);
    OpenMovie movie(bytes, stock);
    ASSERT_NE(movie.get(), nullptr);
    TheoraDecoder* d = movie.get();
    for (int step = 1; step <= 65; ++step) {
      ASSERT_EQ(AdvanceTheoraFrames(d, 1), 0);
      const int frame = step % 30;
      ASSERT_EQ(GetTheoraCurrentFrame(d), frame);
      ASSERT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 1) << step;
      ExpectImage(&d->frameImage, reference.packets[static_cast<std::size_t>(frame)], Model::Table, "advancing");
    }
    // Now at frame 5. Steps of none or backwards do nothing; a step of more
    // than the length lands where the repeats put it.
    AdvanceTheoraFrames(d, 0);
    AdvanceTheoraFrames(d, -3);
    EXPECT_EQ(GetTheoraCurrentFrame(d), 5);
    AdvanceTheoraFrames(d, 2 * 30 + 26);   // 5 + 86 = 91 = 3 x 30 + 1
    EXPECT_EQ(GetTheoraCurrentFrame(d), 1);
    ExpectImage(GetTheoraFrameImage(d), reference.packets[1], Model::Table, "after a long step");
    AdvanceTheoraFrames(d, INT_MAX);   // 1 + 2147483647 = 2147483648 = 71582788 x 30 + 8
    EXPECT_EQ(GetTheoraCurrentFrame(d), 8);
  }
}

TEST_F(TheoraDecoderTest, OnlyHalfSizeChromaTakesTheTable) {
  struct Case {
    PixelFormat format;
    Model model;
  };
  const Case cases[] = {{PixelFormat::Yuv420, Model::Table},
                        {PixelFormat::Yuv422, Model::Float},
                        {PixelFormat::Yuv444, Model::Float}};
  for (const Case& c : cases) {
    Movie source;
    source.format = c.format;
    // Colours on which the two conversions disagree.
    source.frames = {{58, 128, 150}, {71, 127, 133}, {75, 146, 147}};
    const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(source);
    const DecodedMovie reference = theora_test::ReadMovie(bytes);
    ASSERT_EQ(reference.packets.size(), 3u);
    OpenMovie movie(bytes);
    ASSERT_NE(movie.get(), nullptr);
    for (int frame = 0; frame < 3; ++frame) {
      const DecodedPicture& p = reference.packets[static_cast<std::size_t>(frame)];
      ASSERT_FALSE(TableModel(p.Y(0, 0), p.U(0, 0), p.V(0, 0)) == FloatModel(p.Y(0, 0), p.U(0, 0), p.V(0, 0)));
      SeekTheoraToFrame(movie.get(), frame);
      ExpectImage(GetTheoraFrameImage(movie.get()), p, c.model, "conversion");
    }
  }
}

// The picture is 60 x 40; the encoded frame rounds up to whole 16-pixel
// blocks, and the image holds all of it.
TEST_F(TheoraDecoderTest, InfoGivesTheDisplayedSize) {
  Movie source;
  source.width = 60;
  source.height = 40;
  source.fpsNumerator = 24000;
  source.fpsDenominator = 1001;
  source.frames = {{90, 100, 160}, {120, 140, 110}};
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(source);
  const DecodedMovie reference = theora_test::ReadMovie(bytes);
  OpenMovie movie(bytes);
  ASSERT_NE(movie.get(), nullptr);
  TheoraMovieInfo info{};
  ASSERT_EQ(GetTheoraInfo(movie.get(), &info), 0);
  EXPECT_EQ(info.width, 60);
  EXPECT_EQ(info.height, 40);
  EXPECT_DOUBLE_EQ(info.frameRate, 24000.0 / 1001.0);
  EXPECT_EQ(info.frameCount, 2);
  SeekTheoraToFrame(movie.get(), 1);
  const BASEIMAGE* image = GetTheoraFrameImage(movie.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 48);
  EXPECT_EQ(image->pitch, 64 * 4);
  ExpectImage(image, reference.packets[1], Model::Table, "the whole encoded frame");
}

// A picture that starts inside its encoded frame: the image shows it from its
// top left, each pixel (x, y) taken from the frame at (x + offset x, y +
// offset y), its chroma at half those frame coordinates. The margin around the
// picture is painted white and each quarter of the picture has a colour of its
// own, so a picture taken from the frame's corner shows margin or the wrong
// quarter.
TEST_F(TheoraDecoderTest, APictureOffsetInsideTheFrameIsShownFromIt) {
  struct Case {
    int x, y;
    PixelFormat format;
    Model model;
  };
  const Case cases[] = {{16, 8, PixelFormat::Yuv420, Model::Table},
                        {5, 3, PixelFormat::Yuv420, Model::Table},
                        {8, 6, PixelFormat::Yuv444, Model::Float}};
  // The four quarters (top left, top right, bottom left, bottom right): Y, U, V.
  const int quarter[4][3] = {{60, 100, 170}, {120, 160, 90}, {170, 80, 140}, {90, 140, 110}};
  constexpr int kWidth = 48, kHeight = 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.x << ", " << c.y);
    Movie source;
    source.width = kWidth;
    source.height = kHeight;
    source.pictureX = c.x;
    source.pictureY = c.y;
    source.format = c.format;
    source.frames = {{235, 128, 128}, {235, 128, 128}};
    const int shiftX = c.format == PixelFormat::Yuv444 ? 0 : 1;
    const int shiftY = c.format == PixelFormat::Yuv420 ? 1 : 0;
    source.paint = [&](int, th_ycbcr_buffer& planes) {
      for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
          const int* colour = quarter[(row >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0)];
          const int fx = c.x + x, fy = c.y + row;
          planes[0].data[fy * planes[0].stride + fx] = static_cast<unsigned char>(colour[0]);
          planes[1].data[(fy >> shiftY) * planes[1].stride + (fx >> shiftX)] = static_cast<unsigned char>(colour[1]);
          planes[2].data[(fy >> shiftY) * planes[2].stride + (fx >> shiftX)] = static_cast<unsigned char>(colour[2]);
        }
      }
    };
    const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(source);
    const DecodedMovie reference = theora_test::ReadMovie(bytes);
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(reference.offsetX, c.x);
    ASSERT_EQ(reference.offsetY, c.y);
    ASSERT_EQ(reference.packets.size(), 2u);
    const DecodedPicture& p = reference.packets[1];
    // The reference holds the quarters where they were painted, counted from
    // the frame's top left (luma within a few steps: the encoding is lossy).
    for (int q = 0; q < 4; ++q) {
      const int x = c.x + (q % 2) * kWidth / 2 + kWidth / 4, y = c.y + (q / 2) * kHeight / 2 + kHeight / 4;
      ASSERT_NEAR(p.Y(x, y), quarter[q][0], 6) << "quarter " << q;
    }

    OpenMovie movie(bytes);
    ASSERT_NE(movie.get(), nullptr);
    TheoraMovieInfo info{};
    ASSERT_EQ(GetTheoraInfo(movie.get(), &info), 0);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    SeekTheoraToFrame(movie.get(), 1);
    const BASEIMAGE* image = GetTheoraFrameImage(movie.get());
    ASSERT_NE(image, nullptr);
    for (int row = 0; row < kHeight; ++row) {
      const auto* line = static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(row) * image->pitch;
      for (int x = 0; x < kWidth; ++x) {
        const int fx = c.x + x, fy = c.y + row;
        const int y = p.Y(fx, fy), u = p.U(fx / 2, fy / 2), v = p.V(fx / 2, fy / 2);
        const Rgb want = c.model == Model::Table ? TableModel(y, u, v) : FloatModel(y, u, v);
        const Rgb got{line[4 * x + 2], line[4 * x + 1], line[4 * x]};
        ASSERT_TRUE(got == want) << "at (" << x << ", " << row << "): got " << got.r << "," << got.g << "," << got.b
                                 << " want " << want.r << "," << want.g << "," << want.b;
      }
    }
  }
}

TEST_F(TheoraDecoderTest, DroppedFramesShowTheFollowingPacket) {
  Movie source;
  source.pagePerFrame = true;   // each packet carries its granule position
  for (int i = 0; i < 10; ++i) {
    source.frames.push_back({static_cast<std::uint8_t>(40 + 15 * i), static_cast<std::uint8_t>(90 + 5 * i), 140});
  }
  source.frames[4].gapBefore = 3;   // time frames 4, 5, 6 have no packet of their own
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(source);
  const DecodedMovie reference = theora_test::ReadMovie(bytes);
  ASSERT_EQ(reference.packets.size(), 10u);
  OpenMovie movie(bytes);
  ASSERT_NE(movie.get(), nullptr);
  TheoraMovieInfo info{};
  GetTheoraInfo(movie.get(), &info);
  EXPECT_EQ(info.frameCount, 13);   // 10 packets and 3 dropped frames
  // Time frame -> packet: 0..3 -> 0..3; 4, 5, 6 (dropped) and 7 -> 4; 8..12 -> 5..9.
  const int packetOf[13] = {0, 1, 2, 3, 4, 4, 4, 4, 5, 6, 7, 8, 9};
  for (int frame = 0; frame < 13; ++frame) {
    EXPECT_EQ(movie.get()->timeTable[frame], packetOf[frame]) << frame;
  }
  for (int frame : {3, 5, 7, 8, 12}) {
    SeekTheoraToFrame(movie.get(), frame);
    ExpectImage(GetTheoraFrameImage(movie.get()), reference.packets[static_cast<std::size_t>(packetOf[frame])],
                Model::Table, "around the dropped frames");
  }
  // Frames that share a packet: a seek between them moves the frame, not the
  // thread, and the picture stays.
  SeekTheoraToFrame(movie.get(), 4);
  ASSERT_EQ(PrepareTheoraFrameImages(movie.get(), 1, 0, 0, 0), 1);
  SeekTheoraToFrame(movie.get(), 6);
  EXPECT_EQ(GetTheoraCurrentFrame(movie.get()), 6);
  EXPECT_EQ(movie.get()->imageReady, 1);
  AdvanceTheoraFrames(movie.get(), 2);
  EXPECT_EQ(GetTheoraCurrentFrame(movie.get()), 8);
  ExpectImage(GetTheoraFrameImage(movie.get()), reference.packets[5], Model::Table, "two frames on");
}

// The granule positions may skip up to 65,536 frames at once; more is a
// broken file.
TEST_F(TheoraDecoderTest, GranuleJumpsAreBounded) {
  struct Case {
    int gap;
    bool opens;
  };
  const Case cases[] = {{65536, true}, {65537, false}};
  for (const Case& c : cases) {
    Movie source;
    source.pagePerFrame = true;
    source.frames = {{60, 128, 128}, {90, 128, 128}};
    source.frames[1].gapBefore = c.gap;
    OpenMovie movie(GameData::Theora::WriteMovie(source));
    EXPECT_EQ(movie.get() != nullptr, c.opens) << c.gap;
    if (movie.get() != nullptr) {
      TheoraMovieInfo info{};
      GetTheoraInfo(movie.get(), &info);
      EXPECT_EQ(info.frameCount, 2 + c.gap);
    }
  }
}

// A movie lasts no longer than its file could hold at one byte or more for
// each second. 256 packets, each 65,536 frames after the one before, ask for
// 255 x 65,536 + 1 = 16,711,681 time frames (6.4 days at 30 fps) from a file
// of about 12.5 KB, which can hold 12,500 x 30 = 375,000 frames (3.5 hours):
// the open is refused as soon as the time line passes that bound, before the
// table grows towards 64 MB. (A single jump that its file can hold opens: see
// GranuleJumpsAreBounded.)
TEST_F(TheoraDecoderTest, GranuleGapsLongerThanTheFileCouldHoldAreRefusedEarly) {
  Movie hostile;
  hostile.pagePerFrame = true;
  for (int i = 0; i < 256; ++i) hostile.frames.push_back({static_cast<std::uint8_t>(60 + (i & 63)), 128, 128});
  for (std::size_t i = 1; i < hostile.frames.size(); ++i) hostile.frames[i].gapBefore = 65535;
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(hostile);
  ASSERT_FALSE(bytes.empty());
  // Every jump is within the per-packet limit; only the total is out of reach.
  const std::int64_t bound = static_cast<std::int64_t>(bytes.size()) * 30;
  ASSERT_LT(bound, 255 * 65536) << bytes.size() << " bytes";
  const std::uint32_t before = GetMemoryBlockTotalSize();
  CutStream stream{&bytes, bytes.size()};
  EXPECT_EQ(OpenTheoraDecoder(&CutStreamCallbacks, &stream, 20, 0, 0), nullptr);
  // At most the time line up to the bound (4 bytes an entry, twice over for a
  // table that doubles) besides the other tables: far from 2^24 entries.
  EXPECT_LT(static_cast<std::int64_t>(stream.peakMemory) - before, 8 * bound + (1 << 20))
      << "the index held " << stream.peakMemory - before << " bytes";
}

// The bytes of the header pages: they end where the first page with a
// granule position other than 0 starts.
std::ptrdiff_t HeaderLength(const std::vector<std::uint8_t>& bytes) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_page page;
  std::ptrdiff_t length = 0;
  while (ogg_sync_pageout(&sync, &page) == 1 && ogg_page_granulepos(&page) == 0) {
    length += page.header_len + page.body_len;
  }
  ogg_sync_clear(&sync);
  return length;
}

// Sets the frame-rate numerator of the identification header to 0 and mends
// the page's checksum, so that only the header is wrong.
std::vector<std::uint8_t> WithZeroFrameRate(std::vector<std::uint8_t> bytes) {
  const char magic[] = "\x80theora";
  auto at = std::search(bytes.begin(), bytes.end(), magic, magic + 7);
  if (at == bytes.end()) return {};
  const std::size_t header = static_cast<std::size_t>(at - bytes.begin());
  // 7 bytes of magic, 3 of version, 4 of macroblock counts, 6 of picture size, 2 of offset.
  std::memset(&bytes[header + 22], 0, 4);
  // The first page starts the file; its segment table ends at 27 + count.
  ogg_page page;
  const std::size_t headerLength = 27 + bytes[26];
  std::size_t bodyLength = 0;
  for (std::size_t i = 0; i < bytes[26]; ++i) bodyLength += bytes[27 + i];
  page.header = bytes.data();
  page.header_len = static_cast<long>(headerLength);
  page.body = bytes.data() + headerLength;
  page.body_len = static_cast<long>(bodyLength);
  ogg_page_checksum_set(&page);
  return bytes;
}

TEST_F(TheoraDecoderTest, FilesItCannotPlayAreRefusedQuietly) {
  Movie source;
  source.frames = {{80, 120, 140}, {90, 120, 140}};
  const std::vector<std::uint8_t> good = GameData::Theora::WriteMovie(source);
  Movie audio;
  audio.audioMilliseconds = 400;
  const std::vector<std::uint8_t> headersOnly(good.begin(), good.begin() + HeaderLength(good));
  ASSERT_GT(headersOnly.size(), 0u);
  ASSERT_LT(headersOnly.size(), good.size());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"audio only", GameData::Theora::WriteMovie(audio)},
      {"empty", {}},
      {"three bytes of OggS", {'O', 'g', 'g'}},
      {"cut in the first page", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
      {"headers without a picture", headersOnly},
      {"frame rate 0", WithZeroFrameRate(good)},
  };
  RestartLog();
  for (const Case& c : cases) {
    const int blocks = GetMemoryBlockCount();
    {
      OpenMovie movie(c.bytes);
      EXPECT_EQ(movie.get(), nullptr) << c.name;
    }
    EXPECT_EQ(GetMemoryBlockCount(), blocks) << c.name;   // everything given back
  }
  EXPECT_FALSE(LogContains("Theora")) << ReadLog();
}

TEST_F(TheoraDecoderTest, NotOggIsRefusedBeforeAnyAllocation) {
  std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  std::memcpy(bytes.data(), "RIFF", 4);
  CutStream stream{&bytes, bytes.size()};
  const int blocks = GetMemoryBlockCount();
  const std::uint32_t total = GetMemoryBlockTotalSize();
  EXPECT_EQ(OpenTheoraDecoder(&CutStreamCallbacks, &stream, 20, 0, 0), nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  EXPECT_EQ(GetMemoryBlockTotalSize(), total);
  EXPECT_EQ(stream.reads, 1);   // the four bytes of the signature, nothing more
}

TEST_F(TheoraDecoderTest, AFileCutShortPlaysWhatItHas) {
  // A page per frame, so that a cut in the data keeps whole frames before it.
  const std::vector<std::uint8_t> whole = GameData::Theora::WriteMovie(ThirtyFrames(true));
  const DecodedMovie reference = theora_test::ReadMovie(whole);
  const std::ptrdiff_t headers = HeaderLength(whole);
  ASSERT_GT(headers, 0);
  const std::size_t middle = static_cast<std::size_t>(headers + static_cast<std::ptrdiff_t>(whole.size())) / 2;
  // Index the whole file, then let the data end: frames past the cut cannot
  // come, and the image keeps its picture.
  CutStream stream{&whole, whole.size()};
  TheoraDecoder* d = OpenTheoraDecoder(&CutStreamCallbacks, &stream, 3, 0, 0);
  ASSERT_NE(d, nullptr);
  SeekTheoraToFrame(d, 2);
  ASSERT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 1);
  stream.limit = middle;
  SeekTheoraToFrame(d, 29);
  EXPECT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 0);
  EXPECT_EQ(d->imageReady, 0);
  ExpectImage(&d->frameImage, reference.packets[2], Model::Table, "the picture kept");
  // With the data back, the same frame comes.
  stream.limit = whole.size();
  SeekTheoraToFrame(d, 0);
  SeekTheoraToFrame(d, 29);
  EXPECT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 1);
  ExpectImage(&d->frameImage, reference.packets[29], Model::Table, "after the data came back");
  CloseTheoraDecoder(d);

  // A file cut at open holds the frames before the cut.
  std::vector<std::uint8_t> half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(middle));
  OpenMovie movie(half);
  ASSERT_NE(movie.get(), nullptr);
  TheoraMovieInfo info{};
  GetTheoraInfo(movie.get(), &info);
  EXPECT_GT(info.frameCount, 0);
  EXPECT_LT(info.frameCount, 30);
  SeekTheoraToFrame(movie.get(), info.frameCount - 1);
  ExpectImage(GetTheoraFrameImage(movie.get()), reference.packets[static_cast<std::size_t>(info.frameCount - 1)],
              Model::Table, "the last frame before the cut");
}

// The movie's header pages, then many copies of one large page of another
// stream, then the movie's pictures: a file as long as we like without
// holding it in memory.
struct PaddedStream {
  std::vector<std::uint8_t> head, filler, tail;
  std::uint64_t fillerCount = 0;
  std::uint64_t position = 0;

  std::uint64_t Size() const { return head.size() + filler.size() * fillerCount + tail.size(); }

  static std::int64_t Tell(void* s) { return static_cast<std::int64_t>(static_cast<PaddedStream*>(s)->position); }
  static int Seek(void* s, std::int64_t offset, int origin) {
    auto* p = static_cast<PaddedStream*>(s);
    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<std::int64_t>(p->position)
                                                            : static_cast<std::int64_t>(p->Size());
    if (base + offset < 0 || static_cast<std::uint64_t>(base + offset) > p->Size()) return -1;
    p->position = static_cast<std::uint64_t>(base + offset);
    return 0;
  }
  static std::size_t Read(void* buffer, std::size_t size, std::size_t count, void* s) {
    auto* p = static_cast<PaddedStream*>(s);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t want = size * count, done = 0;
    while (done < want && p->position < p->Size()) {
      std::uint64_t at = p->position;
      const std::uint8_t* from;
      std::uint64_t left;
      if (at < p->head.size()) {
        from = p->head.data() + at;
        left = p->head.size() - at;
      } else if ((at -= p->head.size()) < p->filler.size() * p->fillerCount) {
        from = p->filler.data() + at % p->filler.size();
        left = p->filler.size() - at % p->filler.size();
      } else {
        at -= p->filler.size() * p->fillerCount;
        from = p->tail.data() + at;
        left = p->tail.size() - at;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, want - done));
      std::memcpy(out + done, from, n);
      done += n;
      p->position += n;
    }
    return size == 0 ? 0 : done / size;
  }
  static int Eof(void* s) {
    auto* p = static_cast<PaddedStream*>(s);
    return p->position >= p->Size() ? 1 : 0;
  }
};

const StreamCallbackTable PaddedStreamCallbacks = {PaddedStream::Tell, PaddedStream::Seek, PaddedStream::Read,
                                                   PaddedStream::Eof,  CutStream::Idle,    CutStream::Close};

// Page offsets are kept in 32 bits: a picture page past 2 GiB refuses the file.
TEST_F(TheoraDecoderTest, PagesBeyondTwoGibibytesAreRefused) {
  const std::vector<std::uint8_t> movie = GameData::Theora::WriteMovie(ThirtyFrames());
  const std::ptrdiff_t headers = HeaderLength(movie);
  ASSERT_GT(headers, 0);
  // One page of another stream with a 60,000-byte packet.
  std::vector<std::uint8_t> filler;
  {
    ogg_stream_state other;
    ogg_stream_init(&other, 0x3333);
    std::vector<unsigned char> body(60000, 0x5A);
    ogg_packet packet{};
    packet.packet = body.data();
    packet.bytes = static_cast<long>(body.size());
    packet.granulepos = 0;
    ogg_stream_packetin(&other, &packet);
    ogg_page page;
    while (ogg_stream_flush(&other, &page) != 0) {
      filler.insert(filler.end(), page.header, page.header + page.header_len);
      filler.insert(filler.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&other);
  }
  // 60,263 bytes a page: 35,636 pages put the pictures at 2,147,532,268 plus
  // the headers, past 2,147,483,647.
  ASSERT_EQ(filler.size(), 27u + 236u + 60000u);
  struct Case {
    std::uint64_t fillerCount;
    bool opens;
  };
  const Case cases[] = {{3, true}, {35636, false}};
  for (const Case& c : cases) {
    PaddedStream stream;
    stream.head.assign(movie.begin(), movie.begin() + headers);
    stream.filler = filler;
    stream.fillerCount = c.fillerCount;
    stream.tail.assign(movie.begin() + headers, movie.end());
    TheoraDecoder* d = OpenTheoraDecoder(&PaddedStreamCallbacks, &stream, 4, 0, 0);
    EXPECT_EQ(d != nullptr, c.opens) << c.fillerCount;
    if (d != nullptr) {
      TheoraMovieInfo info{};
      GetTheoraInfo(d, &info);
      EXPECT_EQ(info.frameCount, 30);
    }
    CloseTheoraDecoder(d);
  }
}

// The body ranges of every page, walked from the page headers.
struct PageSpan {
  std::size_t start, headerLength, bodyLength;
};
std::vector<PageSpan> PagesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<PageSpan> pages;
  std::size_t at = 0;
  while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
    const std::size_t segments = bytes[at + 26];
    if (at + 27 + segments > bytes.size()) break;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
    pages.push_back({at, 27 + segments, body});
    at += 27 + segments + body;
  }
  return pages;
}

void MendChecksum(std::vector<std::uint8_t>& bytes, const PageSpan& span) {
  ogg_page page;
  page.header = bytes.data() + span.start;
  page.header_len = static_cast<long>(span.headerLength);
  page.body = bytes.data() + span.start + span.headerLength;
  page.body_len = static_cast<long>(span.bodyLength);
  ogg_page_checksum_set(&page);
}

// Damaged files behind valid page checksums, and files cut anywhere: each
// opens or is refused, and whatever opens seeks, advances and closes without
// a fault and gives back all its memory.
TEST_F(TheoraDecoderTest, DamagedAndCutFilesNeverFault) {
  const std::vector<std::uint8_t> good = GameData::Theora::WriteMovie(ThirtyFrames(true));
  const std::vector<PageSpan> pages = PagesOf(good);
  ASSERT_GT(pages.size(), 30u);
  auto exercise = [](const std::vector<std::uint8_t>& bytes) {
    OpenMovie movie(bytes, 4);
    TheoraDecoder* d = movie.get();
    if (d == nullptr) return false;
    TheoraMovieInfo info{};
    EXPECT_EQ(GetTheoraInfo(d, &info), 0);
    EXPECT_GT(info.frameCount, 0);
    SeekTheoraToFrame(d, info.frameCount - 1);
    GetTheoraFrameImage(d);
    AdvanceTheoraFrames(d, 1);
    PrepareTheoraFrameImages(d, 1, 1, 1, 0);
    SeekTheoraToFrame(d, info.frameCount / 2);
    return true;
  };
  const int blocks = GetMemoryBlockCount();
  std::uint32_t random = 12345;
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    random = random * 1103515245u + 12345u;
    const PageSpan& span = pages[(random >> 8) % pages.size()];
    if (span.bodyLength == 0) continue;
    std::vector<std::uint8_t> bytes = good;
    random = random * 1103515245u + 12345u;
    const std::size_t offset = span.start + span.headerLength + (random >> 8) % span.bodyLength;
    random = random * 1103515245u + 12345u;
    bytes[offset] ^= static_cast<std::uint8_t>(1u << ((random >> 16) % 8));
    MendChecksum(bytes, span);
    opened += exercise(bytes) ? 1 : 0;
  }
  for (std::size_t cut = 0; cut < good.size(); cut += 61) {
    opened += exercise(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))) ? 1 : 0;
  }
  EXPECT_GT(opened, 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

// The page that holds the first picture packet (the first page after the
// headers, whose packets have the top bit of their first byte set), in a file
// that puts each picture on a page of its own.
const PageSpan& FirstPicturePage(const std::vector<std::uint8_t>& bytes, const std::vector<PageSpan>& pages) {
  for (const PageSpan& page : pages) {
    if (page.bodyLength > 0 && (bytes[page.start + page.headerLength] & 0x80) == 0) return page;
  }
  return pages.back();
}

// Sets the three bits that a key frame's header keeps at 0, so that libtheora
// refuses the frame. The bits are read first to last from the top of each
// byte: data bit, frame type, a 6-bit quality index, then up to two more
// indexes, each announced by a set flag bit, then the three bits.
void SpoilKeyFrameHeader(std::uint8_t* packet) {
  const auto bit = [packet](int at) { return (packet[at / 8] >> (7 - at % 8)) & 1; };
  int at = 8;
  if (bit(at++) != 0) {
    at += 6;
    if (bit(at++) != 0) at += 6;
  }
  for (int i = 0; i < 3; ++i, ++at) packet[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
}

// A movie whose first picture libtheora refuses: until the decoder has made a
// picture, its output names none (only what its memory held before, such as
// the buffers of the decoder closed just before), so frame 0 cannot come and
// the image stays black. The frames after it come from the pictures the
// decoder makes of the following packets.
TEST_F(TheoraDecoderTest, AFirstPictureTheDecoderRefusesIsNeverTaken) {
  const std::vector<std::uint8_t> good = GameData::Theora::WriteMovie(ThirtyFrames(true));
  std::vector<std::uint8_t> spoiled = good;
  const std::vector<PageSpan> pages = PagesOf(spoiled);
  const PageSpan& first = FirstPicturePage(spoiled, pages);
  SpoilKeyFrameHeader(&spoiled[first.start + first.headerLength]);
  MendChecksum(spoiled, first);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      OpenMovie before(good, 4);
      ASSERT_NE(before.get(), nullptr);
      GetTheoraFrameImage(before.get());
    }
    OpenMovie movie(spoiled, 4);
    TheoraDecoder* d = movie.get();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 0);
    EXPECT_EQ(d->imageReady, 0);
    const BASEIMAGE& image = d->frameImage;
    int notBlack = 0;
    for (int row = 0; row < image.height; ++row) {
      const auto* line = static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(row) * image.pitch;
      for (int x = 0; x < image.width; ++x) {
        notBlack += line[4 * x] == 0 && line[4 * x + 1] == 0 && line[4 * x + 2] == 0 && line[4 * x + 3] == 255 ? 0 : 1;
      }
    }
    EXPECT_EQ(notBlack, 0);
    SeekTheoraToFrame(d, 2);
    EXPECT_EQ(PrepareTheoraFrameImages(d, 1, 0, 0, 0), 1);
  }
}

TEST_F(TheoraDecoderTest, ImageModeOneNeverWaitsForGraphs) {
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  OpenMovie noGraphs(bytes, 20, 1);
  ASSERT_NE(noGraphs.get(), nullptr);
  SeekTheoraToFrame(noGraphs.get(), 12);
  EXPECT_EQ(PrepareTheoraFrameImages(noGraphs.get(), 0, 1, 0, 0), 0);   // nothing it may make
  EXPECT_EQ(noGraphs.get()->imageReady, 0);
  EXPECT_EQ(PrepareTheoraFrameImages(noGraphs.get(), 0, 0, 0, 0), 0);   // nothing wanted
  // Mode 0 waits for the frame, although no back end here takes YUV graphs.
  OpenMovie graphs(bytes, 20, 0);
  ASSERT_NE(graphs.get(), nullptr);
  SeekTheoraToFrame(graphs.get(), 12);
  EXPECT_EQ(PrepareTheoraFrameImages(graphs.get(), 0, 1, 0, 0), 1);
  EXPECT_EQ(GetTheoraLumaGraph(graphs.get()), -1);
  EXPECT_EQ(GetTheoraChromaGraph(graphs.get()), -1);
}

TEST_F(TheoraDecoderTest, SurfaceCallsGiveTheSoftwareAnswer) {
  OpenMovie movie(GameData::Theora::WriteMovie(ThirtyFrames()));
  ASSERT_NE(movie.get(), nullptr);
  EXPECT_EQ(GetTheoraSurface(movie.get()), nullptr);
  EXPECT_EQ(movie.get()->surfaceFormat, 0);
  EXPECT_EQ(InvalidateTheoraSurface(movie.get()), 0);
  EXPECT_EQ(movie.get()->surfaceMustRecreate, 1);
  EXPECT_EQ(CreateTheoraSurface(movie.get(), 0), 0);
  EXPECT_EQ(movie.get()->surfaceFormat, 0);
  EXPECT_EQ(GetTheoraSurface(movie.get()), nullptr);
}

TEST_F(TheoraDecoderTest, CloseWhileTheThreadWorksGivesEverythingBack) {
  const std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(ThirtyFrames());
  const int blocks = GetMemoryBlockCount();
  for (int seek : {0, 13, 29}) {
    OpenMovie movie(bytes, 20);
    ASSERT_NE(movie.get(), nullptr);
    SeekTheoraToFrame(movie.get(), seek);   // the thread is seeking when the close comes
  }
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  EXPECT_EQ(CloseTheoraDecoder(nullptr), 0);
  EXPECT_EQ(GetTheoraInfo(nullptr, nullptr), -1);
}

// Closes that come while the decode thread works, many times over, after
// the calls a movie handle makes: the frame image after the open, then up to
// three seeks or advances, each followed by the current frame, the outputs
// and the frame image, and the close, or a close right after a move (the
// thread seeking, or going round to the start). The movies are small and
// differ in size, pixel format, key-frame spacing and page layout; some are
// damaged (a first picture the decoder refuses, a bit flipped in a page, the
// file cut short); stocks hold 1 to 8 pictures, with and without YUV
// graphs. Each close returns only once the thread has left the decoder (the
// sanitizer sees no access to freed memory), and every block comes back.
TEST_F(TheoraDecoderTest, ClosesWhileDecodingNeverOutrunTheThread) {
  std::vector<std::vector<std::uint8_t>> corpus;
  const PixelFormat formats[] = {PixelFormat::Yuv420, PixelFormat::Yuv422, PixelFormat::Yuv444};
  for (int variant = 0; variant < 6; ++variant) {
    Movie m;
    m.width = 16 + 24 * (variant % 3);
    m.height = 16 + 16 * (variant % 2);
    m.format = formats[variant % 3];
    m.pagePerFrame = variant % 2 == 0;
    m.keyframeInterval = variant < 3 ? 64 : 4;
    for (int i = 0; i < 16; ++i) m.frames.push_back({static_cast<std::uint8_t>(40 + 9 * i), 110, 150});
    m.paint = [](int index, th_ycbcr_buffer& planes) {
      for (int y = 0; y < planes[0].height; ++y)
        for (int x = 0; x < planes[0].width; ++x)
          planes[0].data[y * planes[0].stride + x] = static_cast<unsigned char>((x * 7 + y * 13 + index * 29) & 0xFF);
    };
    std::vector<std::uint8_t> bytes = GameData::Theora::WriteMovie(m);
    ASSERT_FALSE(bytes.empty());
    const std::vector<PageSpan> pages = PagesOf(bytes);
    if (m.pagePerFrame) {
      std::vector<std::uint8_t> spoiled = bytes;
      const PageSpan& first = FirstPicturePage(spoiled, pages);
      SpoilKeyFrameHeader(&spoiled[first.start + first.headerLength]);
      MendChecksum(spoiled, first);
      corpus.push_back(std::move(spoiled));
    }
    const PageSpan& middle = pages[pages.size() / 2];
    if (middle.bodyLength > 0) {
      std::vector<std::uint8_t> flipped = bytes;
      flipped[middle.start + middle.headerLength + middle.bodyLength / 2] ^= 0x10;
      MendChecksum(flipped, middle);
      corpus.push_back(std::move(flipped));
    }
    corpus.push_back(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3)));
    corpus.push_back(std::move(bytes));
  }
  const int blocks = GetMemoryBlockCount();
  std::uint32_t random = 2024;
  const auto next = [&random](std::uint32_t range) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % range;
  };
  int opened = 0;
  for (int round = 0; round < 240; ++round) {
    OpenMovie movie(corpus[static_cast<std::size_t>(round) % corpus.size()], 1 + round % 8, round / 8 % 2);
    TheoraDecoder* d = movie.get();
    if (d == nullptr) continue;
    ++opened;
    TheoraMovieInfo info{};
    GetTheoraInfo(d, &info);
    GetTheoraFrameImage(d);
    const std::uint32_t moves = next(4);
    for (std::uint32_t i = 0; i < moves; ++i) {
      if (next(2) == 0) SeekTheoraToFrame(d, static_cast<int>(next(static_cast<std::uint32_t>(info.frameCount) + 2)) - 1);
      else AdvanceTheoraFrames(d, static_cast<int>(next(2 * static_cast<std::uint32_t>(info.frameCount))));
      if (i + 1 == moves && next(3) == 0) break;   // closed during the move
      GetTheoraCurrentFrame(d);
      PrepareTheoraFrameImages(d, 1, 1, 1, 0);
      GetTheoraFrameImage(d);
    }
  }
  EXPECT_GE(opened, 120);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

}  // namespace
