// The DirectShow movie renderer, driven directly with hand-made media types
// and samples.
//
// Worked by hand:
// - frame pitches: RGB24 3w + 3 with the two low bits cleared (640 -> 1920,
//   642 -> 1929 & ~3 = 1928); RGB32 and every YUV subtype 4w (641 -> 2564,
//   642 -> 2568); RGB565 2w + 3 cleared (641 -> 1285 & ~3 = 1284); RGB8
//   w + 3 cleared (641 -> 644);
// - YUV samples become XRGB8 by full-range BT.601 in 15-bit fixed point
//   (Full601 below, written from the rule): Y 255, U = V = 128 is white;
//   Y 128, U 255, V 128 is blue (4194304 + 58064 x 127) >> 15 = 353 -> 255,
//   green (4194304 - 11272 x 127) >> 15 = 84, red 128;
// - a YV12 sample of w x h is w x h luma bytes, then the V plane and the U
//   plane of w/2 x h/2 bytes each: 4 x 2 is 8 + 2 + 2 = 12 bytes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveWriter.h"
#include "DShowBase.h"
#include "MdArchive_.h"
#include "MdBase.h"
#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdHandle.h"
#include "MdMovieWinDirectShow.h"
#include "MdUseCStrmBaseFilterMovie.h"
#include "MfTestWriter.h"
#include "MovieRenderTestSupport.h"
#include "MovieTestSupport.h"
#include "Win32Platform.h"

using namespace MdLib;

namespace MD_FILE_LOCAL {

// XRGB of Y, U, V: Y' = 32768 Y; blue Y' + 58064 (U - 128), green
// Y' - 11272 (U - 128) - 23396 (V - 128), red Y' + 45940 (V - 128); each 0
// when negative, 255 above 255 x 32768, else >> 15.
std::uint32_t Full601(int y, int u, int v) {
  auto channel = [](long long value) -> std::uint32_t {
    if (value < 0) return 0;
    if (value > 255LL * 32768) return 255;
    return static_cast<std::uint32_t>(value >> 15);
  };
  const long long luma = 32768LL * y;
  const std::uint32_t b = channel(luma + 58064LL * (u - 128));
  const std::uint32_t g = channel(luma - 11272LL * (u - 128) - 23396LL * (v - 128));
  const std::uint32_t r = channel(luma + 45940LL * (v - 128));
  return 0xFF000000u | r << 16 | g << 8 | b;
}

using movie_render_test::MakeRenderer;
using movie_render_test::RendererPtr;
using movie_render_test::TestSample;
using movie_render_test::VideoType;

std::uint32_t PixelAt(const BASEIMAGE& image, int x, int y) {
  std::uint32_t pixel;
  std::memcpy(&pixel, static_cast<const std::uint8_t*>(image.pixels) + y * image.pitch + 4 * x, 4);
  return pixel;
}

TEST(MovieRenderTest, CheckMediaTypeAcceptsTheElevenSubtypesWithTheirIndexes) {
  struct Case {
    const GUID* subtype;
    int index;
  };
  const Case cases[] = {{&MEDIASUBTYPE_RGB24, 0}, {&MEDIASUBTYPE_RGB32, 1}, {&MEDIASUBTYPE_YV12, 2},
                        {&MEDIASUBTYPE_NV12, 3},  {&MEDIASUBTYPE_YUY2, 4},  {&MEDIASUBTYPE_UYVY, 5},
                        {&MEDIASUBTYPE_YVYU, 6},  {&MEDIASUBTYPE_NV11, 7},  {&MEDIASUBTYPE_RGB565, 8},
                        {&MEDIASUBTYPE_RGB555, 9}, {&MEDIASUBTYPE_RGB8, 10}};
  RendererPtr renderer = MakeRenderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const D_CMediaType type = VideoType(*c.subtype, 64, 48);
    EXPECT_EQ(renderer->CheckMediaType(&type), S_OK);
    EXPECT_EQ(renderer->checkedSubtypeIndex.load(), c.index);
  }
}

TEST(MovieRenderTest, CheckMediaTypeRefusals) {
  struct Case {
    const char* what;
    D_CMediaType type;
    HRESULT result;
  };
  const Case cases[] = {
      {"another format type", VideoType(MEDIASUBTYPE_RGB32, 64, 48, FORMAT_WaveFormatEx), E_INVALIDARG},
      {"audio", VideoType(MEDIASUBTYPE_RGB32, 64, 48, FORMAT_VideoInfo, MEDIATYPE_Audio), E_FAIL},
      {"another subtype", VideoType(MEDIASUBTYPE_PCM, 64, 48), E_FAIL},
      {"no header", VideoType(MEDIASUBTYPE_RGB32, 64, 48, FORMAT_VideoInfo, MEDIATYPE_Video, 16), E_FAIL},
      {"RGB8 without its palette",
       VideoType(MEDIASUBTYPE_RGB8, 64, 48, FORMAT_VideoInfo, MEDIATYPE_Video, sizeof(VIDEOINFOHEADER)), E_FAIL},
      {"width 0", VideoType(MEDIASUBTYPE_RGB32, 0, 48), E_FAIL},
      {"height 0", VideoType(MEDIASUBTYPE_RGB32, 64, 0), E_FAIL},
      {"hostile width", VideoType(MEDIASUBTYPE_YV12, 0x7FFFFFFF, 48), E_FAIL},
      {"hostile height", VideoType(MEDIASUBTYPE_RGB24, 64, -0x7FFFFFFF), E_FAIL},
  };
  RendererPtr renderer = MakeRenderer();
  EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
  for (const Case& c : cases) {
    EXPECT_EQ(renderer->CheckMediaType(&c.type), c.result) << c.what;
    EXPECT_EQ(renderer->checkedSubtypeIndex.load(), -1) << c.what;
  }
}

TEST(MovieRenderTest, SetMediaTypeGivesThePitchOfEachLayout) {
  struct Case {
    const GUID* subtype;
    int width;
    int pitch;
    int convert;
  };
  const Case cases[] = {{&MEDIASUBTYPE_RGB24, 640, 1920, 0}, {&MEDIASUBTYPE_RGB24, 642, 1928, 0},
                        {&MEDIASUBTYPE_RGB32, 641, 2564, 0}, {&MEDIASUBTYPE_RGB565, 641, 1284, 0},
                        {&MEDIASUBTYPE_RGB555, 641, 1284, 0}, {&MEDIASUBTYPE_RGB8, 641, 644, 0},
                        {&MEDIASUBTYPE_YV12, 642, 2568, 1}, {&MEDIASUBTYPE_NV11, 641, 2564, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    RendererPtr renderer = MakeRenderer();
    const D_CMediaType type = VideoType(*c.subtype, c.width, 4);
    ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
    EXPECT_EQ(renderer->mediaTypeSet, 1);
    EXPECT_EQ(renderer->width, c.width);
    EXPECT_EQ(renderer->height, 4);
    EXPECT_EQ(renderer->pitch, c.pitch);
    EXPECT_EQ(renderer->convert, c.convert);
    EXPECT_EQ(renderer->bottomUp, c.convert ? 0 : 1);   // positive height: bottom-up RGB
    EXPECT_NE(renderer->frameBuffer, nullptr);
    EXPECT_EQ(renderer->conversionImage != nullptr, c.convert == 1);
  }
}

TEST(MovieRenderTest, BottomUpRgb24IsShownUpright) {
  // 3 x 2, pitch 12. The sample's first row is the picture's bottom row.
  const std::vector<std::uint8_t> bottom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  const std::vector<std::uint8_t> top = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  for (const int height : {2, -2}) {
    SCOPED_TRACE(height);
    RendererPtr renderer = MakeRenderer();
    const D_CMediaType type = VideoType(MEDIASUBTYPE_RGB24, 3, height);
    ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
    std::vector<std::uint8_t> bytes = height > 0 ? bottom : top;
    bytes.insert(bytes.end(), (height > 0 ? top : bottom).begin(), (height > 0 ? top : bottom).end());
    TestSample sample(bytes);
    EXPECT_EQ(renderer->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(renderer->newFrame, 1);

    BASEIMAGE image{};
    ASSERT_EQ(renderer->MakeFrameImage(&image), 0);
    EXPECT_EQ(image.format.bytesPerPixel, 3);
    EXPECT_EQ(image.format.redMask, 0xFF0000u);
    ASSERT_EQ(renderer->TakeNewFrame(&image), 1);
    EXPECT_EQ(renderer->newFrame, 0);
    const auto* pixels = static_cast<const std::uint8_t*>(image.pixels);
    EXPECT_EQ(0, std::memcmp(pixels, top.data(), 9));
    EXPECT_EQ(0, std::memcmp(pixels + image.pitch, bottom.data(), 9));
    EXPECT_EQ(renderer->TakeNewFrame(&image), 0);   // nothing new since
    DisposeBaseImage(&image);
  }
}

TEST(MovieRenderTest, EveryYv12SampleIsConvertedToXrgb8) {
  // 4 x 2: luma row 0 = 16, 128, 255, 0; row 1 = 64, 200, 90, 30; one
  // chroma pair per 2 x 2 block: V plane then U plane.
  struct Frame {
    std::uint8_t y[8];
    std::uint8_t u[2];
    std::uint8_t v[2];
  };
  const Frame frames[] = {{{16, 128, 255, 0, 64, 200, 90, 30}, {255, 128}, {128, 20}},
                          {{255, 255, 128, 128, 0, 1, 254, 100}, {128, 255}, {128, 128}}};
  RendererPtr renderer = MakeRenderer();
  const D_CMediaType type = VideoType(MEDIASUBTYPE_YV12, 4, 2);
  ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
  BASEIMAGE image{};
  ASSERT_EQ(renderer->MakeFrameImage(&image), 0);
  EXPECT_EQ(image.format.bytesPerPixel, 4);
  for (const Frame& f : frames) {
    std::vector<std::uint8_t> bytes(f.y, f.y + 8);
    bytes.insert(bytes.end(), f.v, f.v + 2);
    bytes.insert(bytes.end(), f.u, f.u + 2);
    TestSample sample(bytes);
    ASSERT_EQ(renderer->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(renderer->convertedOnce, 1);
    ASSERT_EQ(renderer->TakeNewFrame(&image), 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(PixelAt(image, x, y) | 0xFF000000u, Full601(f.y[y * 4 + x], f.u[x / 2], f.v[x / 2]))
            << x << "," << y;
      }
  }
  // The rule's own corner cases land here too.
  EXPECT_EQ(Full601(255, 128, 128), 0xFFFFFFFFu);
  EXPECT_EQ(Full601(128, 255, 128), 0xFF8054FFu);
  DisposeBaseImage(&image);
}

TEST(MovieRenderTest, ShortSamplesAndNullAreRefusedWithoutTouchingTheFrame) {
  RendererPtr renderer = MakeRenderer();
  EXPECT_EQ(renderer->DoRenderSample(nullptr), E_POINTER);
  const D_CMediaType type = VideoType(MEDIASUBTYPE_YV12, 4, 2);
  ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
  TestSample shortSample(std::vector<std::uint8_t>(11, 200));   // one byte short of 12
  EXPECT_EQ(renderer->DoRenderSample(&shortSample), S_OK);
  EXPECT_EQ(renderer->newFrame, 0);
  EXPECT_EQ(renderer->convertedOnce, 0);
}

TEST(MovieRenderTest, AnEightBitFrameCarriesThePaletteWithFullAlpha) {
  D_CMediaType type = VideoType(MEDIASUBTYPE_RGB8, 2, -1);
  auto* info = reinterpret_cast<VIDEOINFO*>(type.Format());
  info->bmiColors[0] = RGBQUAD{10, 20, 30, 0};
  info->bmiColors[7] = RGBQUAD{200, 100, 50, 0};
  RendererPtr renderer = MakeRenderer();
  ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
  TestSample sample({7, 0, 0, 0});   // pitch 4
  ASSERT_EQ(renderer->DoRenderSample(&sample), S_OK);
  BASEIMAGE image{};
  ASSERT_EQ(renderer->MakeFrameImage(&image), 0);
  ASSERT_EQ(renderer->TakeNewFrame(&image), 1);
  EXPECT_EQ(image.format.bytesPerPixel, 1);
  EXPECT_EQ(static_cast<const std::uint8_t*>(image.pixels)[0], 7);
  EXPECT_EQ(static_cast<const std::uint8_t*>(image.pixels)[1], 0);
  const ColorPaletteEntry& seven = image.format.palette[7];
  EXPECT_EQ(seven.blue, 200);
  EXPECT_EQ(seven.green, 100);
  EXPECT_EQ(seven.red, 50);
  EXPECT_EQ(seven.alpha, 255);
  EXPECT_EQ(image.format.palette[0].red, 30);
  EXPECT_EQ(image.format.palette[0].alpha, 255);
  DisposeBaseImage(&image);
}

TEST(MovieRenderTest, ANewMediaTypeRemakesTheFrameAndTheImageFollows) {
  RendererPtr renderer = MakeRenderer();
  const D_CMediaType small = VideoType(MEDIASUBTYPE_RGB32, 2, -1);
  ASSERT_EQ(renderer->SetMediaType(&small), S_OK);
  BASEIMAGE image{};
  ASSERT_EQ(renderer->MakeFrameImage(&image), 0);
  const D_CMediaType large = VideoType(MEDIASUBTYPE_RGB32, 3, -2);
  ASSERT_EQ(renderer->SetMediaType(&large), S_OK);
  EXPECT_EQ(renderer->newFrame, 0);
  std::vector<std::uint8_t> bytes(24);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  TestSample sample(bytes);
  ASSERT_EQ(renderer->DoRenderSample(&sample), S_OK);
  ASSERT_EQ(renderer->TakeNewFrame(&image), 1);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(PixelAt(image, 2, 1), 0x18171615u);
  DisposeBaseImage(&image);
}

// ---- the player, on graphs the layer builds from files ----
//
// The clip: FFV1 (lossless), 64 x 48, 4:2:0, four flat frames at 2 fps, so
// stop time 4 x 10^7 / 2 = 20,000,000 units, frame count 4, frame time
// 20,000,000 / 4 = 5,000,000 units, period 500,000 us. The graph decodes it
// to YV12 and the renderer converts with Full601. The graph runs on the
// real-time clock: the tests wait for what they expect with generous
// deadlines and check order and content, never timing.

const std::vector<mftest::Yuv> kFourColours = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};

class MovieDirectShowTest : public movie_test::MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    // Temporary copies go to a folder of the test's own, so that what is
    // left there can be counted.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) savedTmp_ = old;
    hadTmp_ = old != nullptr;
    tmp_ = folder_ / "tmp";
    std::filesystem::create_directories(tmp_);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    LeaveArchives();
    if (hadTmp_) {
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    MovieTest::TearDown();
  }

  std::u16string Make(const char* name, const mftest::MovieSpec& spec) {
    EXPECT_TRUE(mftest::WriteMovie((folder_ / name).string(), spec)) << name;
    return PathOf(name);
  }

  std::u16string MakeClip() {
    mftest::MovieSpec spec;
    spec.frames = kFourColours;
    return Make("clip.avi", spec);
  }

  // A movie handle served by DirectShow, opened as OpenMovieHandle opens a
  // file that Theora and Media Foundation refused; -1 when the open fails.
  int OpenDirectShow(const std::u16string& path, int* width = nullptr, int* height = nullptr) {
    const int handle = CreateHandle(HANDLETYPE_MOVIE, 0, -1);
    if (handle < 0) return -1;
    MovieRecord* movie = GetMovieRecord(handle);
    if (OpenMovieDirectShow(movie, path.c_str(), width, height, 0, nullptr) != 0) {
      DestroyHandle(handle);
      return -1;
    }
    return handle;
  }

  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_)) names.push_back(entry.path().filename());
    return names;
  }

  // Which of the colours the whole frame image shows (by Full601, every
  // pixel), or -1 when it is not one flat colour of them.
  static int ShownColour(const BASEIMAGE& image, const std::vector<mftest::Yuv>& colours, int tolerance = 0) {
    for (std::size_t c = 0; c < colours.size(); ++c) {
      const std::uint32_t want = Full601(colours[c].y, colours[c].u, colours[c].v);
      bool all = image.pixels != nullptr;
      for (int y = 0; all && y < image.height; ++y)
        for (int x = 0; all && x < image.width; ++x) {
          const std::uint32_t got = PixelAt(image, x, y);
          for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>(got >> shift & 0xFF), b = static_cast<int>(want >> shift & 0xFF);
            if (a - b > tolerance || b - a > tolerance) all = false;
          }
        }
      if (all) return static_cast<int>(c);
    }
    return -1;
  }

  // Updates the movie every few milliseconds until `done` holds (true) or
  // a generous deadline passes (false); `seen` gets each new frame's colour.
  template <typename Done>
  bool UpdateUntil(int movie, Done done, std::vector<int>* seen = nullptr, int tolerance = 0,
                   const std::vector<mftest::Yuv>& colours = kFourColours) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (UpdateMovieFrame(movie, 0) != 0) return false;
      MovieRecord* record = GetMovieRecord(movie);
      if (record == nullptr) return false;
      if (record->newFrame) {
        record->newFrame = 0;
        if (seen != nullptr) {
          const int colour = ShownColour(*record->currentImage, colours, tolerance);
          if (seen->empty() || seen->back() != colour) seen->push_back(colour);
        }
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return false;
  }

  // The archive "Data.mda" holding `bytes` as "Data\<name>", the file
  // layer reading archives; undone by LeaveArchives.
  void EnterArchive(const char* name, const std::vector<std::uint8_t>& bytes) {
    MdArchiveTool::ArchiveMemberInput member;
    member.path = name;
    member.data = bytes;
    std::string error;
    const std::vector<std::uint8_t> archive =
        MdArchiveTool::BuildArchive({member}, MdArchiveTool::ArchiveWriteOptions{}, &error);
    ASSERT_FALSE(archive.empty()) << error;
    WriteFile("Data.mda", archive);
    savedCode_ = GetLibraryCharCode();
    SetCharCodeFormatPublic(MD_CHARCODE_UTF8);
    savedFiles_ = *GetActiveFileStreamFunctions();
    InitializeArchiveAccess();
    ConfigureArchiveUse(1);
    SetFileStreamFunctionsW(nullptr);
    inArchive_ = true;
  }
  void LeaveArchives() {
    if (!inArchive_) return;
    CloseAllArchives();
    RegisterArchiveFileStreamFunctions(nullptr);
    SetFileStreamFunctionsW(&savedFiles_);
    SetCharCodeFormatPublic(savedCode_);
    inArchive_ = false;
  }

  std::filesystem::path tmp_;
  std::string savedTmp_;
  bool hadTmp_ = false;
  int savedCode_ = 0;
  FileStreamFunctions savedFiles_{};
  bool inArchive_ = false;
};

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(MovieDirectShowTest, TheClipPlaysItsFramesInOrderEachPixelConvertedAndPausesAtItsEnd) {
  int width = 0, height = 0;
  const int movie = OpenDirectShow(MakeClip(), &width, &height);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(GetMovieFrameCount(movie), 4);
  EXPECT_EQ(GetMovieFramePeriodUs(movie), 500000);
  EXPECT_EQ(Record(movie).directShow->stopTime, 20000000);
  EXPECT_EQ(Record(movie).currentImage, &Record(movie).frameImage);
  EXPECT_EQ(Record(movie).frameImageBorrowed, 0);

  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  EXPECT_EQ(GetMoviePlayingState(movie), 1);
  std::vector<int> seen;
  ASSERT_TRUE(UpdateUntil(movie, [&] { return GetMoviePlayingState(movie) == 0; }, &seen));
  // Every frame shown was one of the clip's colours, exactly, in order, up
  // to the last one, which stays.
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_GE(seen[i], 0) << "frame " << i << " is no flat colour of the clip";
    if (i > 0) {
      EXPECT_GT(seen[i], seen[i - 1]);
    }
  }
  EXPECT_EQ(seen.back(), 3);
  EXPECT_EQ(Record(movie).stopped, 1);
  EXPECT_EQ(ShownColour(*Record(movie).currentImage, kFourColours), 3);
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieDirectShowTest, ALoopingMovieStartsAgainAtItsStopTime) {
  const int movie = OpenDirectShow(MakeClip());
  ASSERT_GE(movie, 0);
  ASSERT_EQ(StartMoviePlayback(movie, MOVIE_PLAYTYPE_LOOP_BIT, 0), 0);
  std::vector<int> seen;
  // The last colour, then the first again: the update put the graph back to
  // 0 and ran it, and the movie kept playing.
  ASSERT_TRUE(UpdateUntil(movie, [&] { return seen.size() >= 2 && seen.back() == 0 && seen[seen.size() - 2] == 3; },
                          &seen));
  EXPECT_EQ(GetMoviePlayingState(movie), 1);
  EXPECT_EQ(Record(movie).stopped, 0);
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieDirectShowTest, ASeekMovesTheGraphAndPlayGoesOnFromThere) {
  // 1200 ms is 12,000,000 units, inside frame 2 (1000..1500 ms).
  const int movie = OpenDirectShow(MakeClip());
  ASSERT_GE(movie, 0);
  EXPECT_EQ(SeekMovieMs(movie, 1200), 0);
  EXPECT_EQ(GetMoviePositionMs(movie), 1200);
  EXPECT_EQ(SetMovieVolume(5000, movie), 0);
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  std::vector<int> seen;
  ASSERT_TRUE(UpdateUntil(movie, [&] { return GetMoviePlayingState(movie) == 0; }, &seen));
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.front(), 2);
  EXPECT_EQ(seen.back(), 3);
  EXPECT_GE(GetMoviePositionMs(movie), 2000);
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieDirectShowTest, CloseReleasesTheGraphsAndTheMoviesReferencesToTheRenderer) {
  // A reference of the test's own outlives the close: after it only that
  // one is left, so the graph let go of the renderer and the movie released
  // its own reference once.
  const int movie = OpenDirectShow(MakeClip());
  ASSERT_GE(movie, 0);
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  D_CMovieRender* renderer = Record(movie).directShow->renderer;
  ASSERT_NE(renderer, nullptr);
  renderer->AddRef();
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
  EXPECT_EQ(renderer->Release(), 0u);
}

TEST_F(MovieDirectShowTest, AnArchivedMoviePlaysFromAPrivateCopyThatKeepsItsExtension) {
  mftest::MovieSpec spec;
  spec.frames = kFourColours;
  ASSERT_TRUE(mftest::WriteMovie((folder_ / "clip.avi").string(), spec));
  const std::vector<std::uint8_t> bytes = ReadAll(folder_ / "clip.avi");
  std::filesystem::remove(folder_ / "clip.avi");
  EnterArchive("clip.avi", bytes);

  const int movie = OpenDirectShow(PathOf("Data") + u"\\clip.avi");
  ASSERT_GE(movie, 0);
  const MovieDirectShow& ds = *Record(movie).directShow;
  EXPECT_EQ(ds.temporaryCopy, 1);
  const std::string copy = Platform::ToHostPath(ds.path);
  EXPECT_EQ(std::filesystem::path(copy).extension(), ".avi");
  EXPECT_EQ(std::filesystem::path(copy).parent_path(), tmp_);
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadAll(copy), bytes);

  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  std::vector<int> seen;
  ASSERT_TRUE(UpdateUntil(movie, [&] { return !seen.empty(); }, &seen));
  EXPECT_GE(seen.front(), 0);
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
  LeaveArchives();
  // The copy and the name reserved for it are gone.
  EXPECT_NE(stat(copy.c_str(), &st), 0);
  EXPECT_TRUE(TemporaryFiles().empty()) << TemporaryFiles().front();
}

TEST_F(MovieDirectShowTest, AFileThatCannotBeRenderedLeavesNoCopy) {
  EnterArchive("broken.avi", std::vector<std::uint8_t>(4096, 0x5A));
  RestartLog();
  EXPECT_EQ(OpenDirectShow(PathOf("Data") + u"\\broken.avi"), -1);
  LeaveArchives();
  EXPECT_TRUE(TemporaryFiles().empty()) << TemporaryFiles().front();
  EXPECT_TRUE(LogContains("Movie File Open Error : ")) << ReadLog();
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);
  // A plain file that is missing fails the same way.
  EXPECT_EQ(OpenDirectShow(PathOf("missing.avi")), -1);
}

TEST_F(MovieDirectShowTest, AnMpegProgramStreamPlaysThroughTheWindowsOpen) {
  // MPEG-1 video is lossy: a flat colour comes back within a few steps.
  // 10 frames of one colour and 20 of another at 25 fps; the program
  // stream's length is what libavformat estimates from its time stamps
  // (small packets give it one per frame or two), somewhat under 1.2 s but
  // well past the second colour's start at 400 ms.
  const std::vector<mftest::Yuv> colours = {{81, 90, 240}, {210, 16, 146}};
  mftest::MovieSpec spec;
  spec.container = "mpeg";
  spec.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
  spec.rateNum = 25;
  spec.gop = 5;
  spec.packetSize = 128;
  spec.frames.insert(spec.frames.end(), 10, colours[0]);
  spec.frames.insert(spec.frames.end(), 20, colours[1]);
  int width = 0, height = 0;
  const int movie = OpenMovieHandle(-1, nullptr, Make("movie.mpg", spec).c_str(), nullptr, 0, &width, &height, 0, 0, 0);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(Record(movie).mediaFoundation, nullptr);
  ASSERT_NE(Record(movie).directShow, nullptr);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  std::vector<int> seen;
  ASSERT_TRUE(UpdateUntil(movie, [&] { return GetMoviePlayingState(movie) == 0; }, &seen, 8, colours));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1);
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

}  // namespace
