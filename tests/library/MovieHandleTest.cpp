// Movie handles: open, length and seeks, the frame due on the movie clock,
// loops and ends with and without sound, rate, and the pause and resume of
// every movie when the program loses and regains the focus.
//
// Worked by hand for the 30 fps movies (frame rate 30/1):
// - length trunc(1000 / 30 x 30) = trunc(1000.0000000000001) = 1000 ms for
//   30 frames; a seek to 1000 ms is at the end and refused;
// - frame period trunc(1,000,000 / 30) = 33,333 microseconds;
// - frame due at position p microseconds: p x trunc(30 x 65536) / 65,536,000,000
//   = p x 1,966,080 / 65,536,000,000 = trunc(p x 30 / 1,000,000);
// - at rate 2.0 the position moves (elapsed x trunc(2 x 65536)) / 65536 = 2 x
//   elapsed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "MdASyncLoad.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MovieTestSupport.h"
#include "SoundTestSupport.h"

using namespace MdLib;
using movie_test::ClockNow;

namespace MD_FILE_LOCAL {

std::atomic<int> g_release{0};
std::atomic<int> g_holding{0};
void HoldWorker(AsyncLoadJob*) {
  g_holding = 1;
  while (!g_release) SleepMilliseconds(0);
}

// Asynchronous loading on, with its one worker held by a job of its own, so
// that a queued job runs only when a first use makes it run at once.
class HeldLoader {
 public:
  HeldLoader() {
    SetAsyncLoadThreadCount(1);
    g_release = 0;
    g_holding = 0;
    AsyncLoadJob* hold = AllocateAsyncLoadJob(0);
    hold->Function = HoldWorker;
    EXPECT_GE(QueueAsyncLoadJob(hold), 0);
    while (!g_holding) SleepMilliseconds(0);
    LibrarySystem.asyncLoadEnabled = 1;
  }
  ~HeldLoader() {
    LibrarySystem.asyncLoadEnabled = 0;
    g_release = 1;
    while (GetAsyncLoadJobCount() > 0) SleepMilliseconds(1);
    AsyncLoadData.PresetThreadCountFlag = 0;
  }
};

class MovieHandleTest : public movie_test::MovieTest {
 protected:
  // A movie of `frames` flat frames at 30 fps, 64 x 48, 4:2:0, with a mono
  // Vorbis track of `soundSeconds` at 8000 Hz when that is above 0.
  std::vector<std::uint8_t> Clip(int frames, double soundSeconds) {
    return movie_test::FlatMovie(frames, 30, 64, 48, soundSeconds);
  }

  int OpenFile(const char* name, const std::vector<std::uint8_t>& bytes) {
    const std::u16string path = WriteFile(name, bytes);
    int width = 0, height = 0;
    return OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, &width, &height, 0, 0, 0);
  }

  static void Step(int movie, std::int64_t microseconds) {
    ClockNow += microseconds;
    ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
  }
};

TEST_F(MovieHandleTest, OpenGivesSizeLengthAndPeriodAndSeeksStopAtTheLength) {
  const std::u16string path = WriteFile("clip.ogv", Clip(30, 0));
  int width = 0, height = 0;
  const int movie = OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, &width, &height, 0, 0, 0);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(Record(movie).totalLengthMs, 1000);
  EXPECT_EQ(GetMovieFrameCount(movie), 30);
  EXPECT_EQ(GetMovieFramePeriodUs(movie), 33333);
  // Without a Vorbis track the movie has no sound, and opens all the same.
  EXPECT_EQ(Record(movie).soundHandle, -1);
  EXPECT_EQ(Record(movie).stopped, 1);
  EXPECT_EQ(GetMoviePlayingState(movie), 0);

  EXPECT_EQ(SeekMovieMs(movie, 1000), -1);
  EXPECT_EQ(CurrentFrame(movie), 0);
  // 999 ms: frame trunc(0.999 x 30) = 29, shown from 29 x 33,333.33 = 966,666 us.
  EXPECT_EQ(SeekMovieMs(movie, 999), 0);
  EXPECT_EQ(CurrentFrame(movie), 29);
  EXPECT_EQ(Record(movie).position, 966666);
  EXPECT_EQ(GetMoviePositionMs(movie), 966);   // trunc(29 x 1000 / 30)
  EXPECT_EQ(DeleteMovieHandle(movie), 0);
  EXPECT_EQ(GetMovieRecord(movie), nullptr);
  EXPECT_EQ(GetMoviePlayingState(movie), -1);
}

TEST_F(MovieHandleTest, SourcesThatAreNotTheoraFailWithTheirMessage) {
  struct Case {
    const char* what;
    bool fromMemory;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const std::vector<std::uint8_t> vorbis = sound_test::EncodeVorbis(1, 8000, sound_test::Noise(8000), {});
  const std::vector<Case> cases = {
      {"memory image of text", true, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'},
       "ムービーファイルオープン処理時に失敗しました"},
      {"memory image of an audio-only Ogg", true, vorbis, "ムービーファイルオープン処理時に失敗しました"},
      {"file of text", false, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'},
       "ムービーファイルオープン処理時にエラーが発生しました"},
      {"file of an audio-only Ogg", false, vorbis, "ムービーファイルオープン処理時にエラーが発生しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestartLog();
    int width = -7, height = -7;
    int movie;
    if (c.fromMemory) {
      movie = OpenMovieHandle(-1, nullptr, nullptr, c.bytes.data(), static_cast<int>(c.bytes.size()), &width, &height,
                              0, 0, 0);
    } else {
      const std::u16string path = WriteFile("notmovie.ogv", c.bytes);
      movie = OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, &width, &height, 0, 0, 0);
    }
    EXPECT_EQ(movie, -1);
    EXPECT_EQ(width, -7);
    EXPECT_TRUE(LogContains(c.message)) << ReadLog();
    EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);
  }
  // No memory image at all, and a file that is not there.
  EXPECT_EQ(OpenMovieHandle(-1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(OpenMovieHandle(-1, nullptr, PathOf("missing.ogv").c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);
}

TEST_F(MovieHandleTest, AMovieFromMemoryKeepsItsOwnCopyOfTheImage) {
  std::vector<std::uint8_t> bytes = Clip(30, 0);
  int width = 0, height = 0;
  const int movie =
      OpenMovieHandle(-1, nullptr, nullptr, bytes.data(), static_cast<int>(bytes.size()), &width, &height, 0, 0, 0);
  ASSERT_GE(movie, 0);
  // The caller's buffer is gone; seeking makes the decoder read the file again.
  bytes.assign(bytes.size(), 0);
  bytes.clear();
  bytes.shrink_to_fit();
  ASSERT_EQ(SeekMovieMs(movie, 510), 0);   // frame trunc(0.51 x 30) = 15
  EXPECT_EQ(CurrentFrame(movie), 15);
  EXPECT_EQ(Record(movie).sourceKind, 1);
}

// With the asynchronous flag the handle comes back at once, still loading,
// and the open runs as a loading job; the first use of the handle runs it and
// waits, and the movie is then the one an open at once gives. A failed open
// leaves no handle, and a handle deleted before its open ran leaves nothing.
// A movie graph loaded asynchronously opens its movie inside the graph's job.
TEST_F(MovieHandleTest, AMovieOpenedAsynchronouslyComesBackLoadingAndItsFirstUseWaits) {
  const std::u16string path = WriteFile("clip.ogv", Clip(30, 0));
  std::vector<std::uint8_t> image = Clip(30, 0);
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'};
  HeldLoader loader;

  int width = -7, height = -7;
  const int movie = OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, &width, &height, 0, 0, 1);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(IsHandleAsyncLoading(movie), 1);
  EXPECT_EQ(width, -7);   // not known before the open has run
  EXPECT_EQ(GetMovieFrameCount(movie), 30);
  EXPECT_EQ(IsHandleAsyncLoading(movie), 0);
  EXPECT_EQ(Record(movie).theora, 1);
  EXPECT_EQ(Record(movie).width, 64);
  EXPECT_EQ(Record(movie).height, 48);
  EXPECT_EQ(Record(movie).totalLengthMs, 1000);
  EXPECT_EQ(SeekMovieMs(movie, 510), 0);   // frame trunc(0.51 x 30) = 15
  EXPECT_EQ(CurrentFrame(movie), 15);
  EXPECT_EQ(DeleteMovieHandle(movie), 0);

  // From memory: the image is copied before the call returns.
  const int fromMemory =
      OpenMovieHandle(-1, nullptr, nullptr, image.data(), static_cast<int>(image.size()), nullptr, nullptr, 0, 0, 1);
  ASSERT_GE(fromMemory, 0);
  EXPECT_EQ(IsHandleAsyncLoading(fromMemory), 1);
  image.assign(image.size(), 0);
  EXPECT_EQ(SeekMovieMs(fromMemory, 510), 0);
  EXPECT_EQ(CurrentFrame(fromMemory), 15);
  EXPECT_EQ(DeleteMovieHandle(fromMemory), 0);

  RestartLog();
  const int refused =
      OpenMovieHandle(-1, nullptr, nullptr, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0, 1);
  ASSERT_GE(refused, 0);
  EXPECT_EQ(IsHandleAsyncLoading(refused), 1);
  EXPECT_EQ(GetMovieFrameCount(refused), -1);
  EXPECT_EQ(GetMovieRecord(refused), nullptr);
  EXPECT_TRUE(LogContains("ムービーファイルオープン処理時に失敗しました")) << ReadLog();
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);

  const int blocks = GetMemoryBlockCount();
  const int dropped =
      OpenMovieHandle(-1, nullptr, nullptr, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0, 1);
  ASSERT_GE(dropped, 0);
  EXPECT_EQ(DestroyHandle(dropped), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);

  const int graph = LoadGraphFromFileW(path.c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(IsHandleAsyncLoading(graph), 1);
  int graphWidth = 0, graphHeight = 0;
  EXPECT_EQ(QueryGraphSize(graph, &graphWidth, &graphHeight), 0);
  EXPECT_EQ(graphWidth, 64);
  EXPECT_EQ(graphHeight, 48);
  const int graphMovie = LookupGraphRecord(graph, 0)->source->movie;
  EXPECT_EQ(IsHandleAsyncLoading(graphMovie), 0);
  EXPECT_EQ(GetMovieFrameCount(graphMovie), 30);
  EXPECT_EQ(DeleteGraph(graph), 0);
}

TEST_F(MovieHandleTest, TheFrameDueFollowsTheClockAndJumpsAfterAPauseOfTheProgram) {
  const int movie = OpenFile("long.ogv", Clip(200, 0));
  ASSERT_GE(movie, 0);
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  EXPECT_EQ(GetMoviePlayingState(movie), 1);

  // Drawn every 50 ms: positions 50, 100, 150, 200 ms give frames 1, 3, 4, 6,
  // steps of 1 or 2.
  const int expected[] = {1, 3, 4, 6};
  for (int frame : expected) {
    Step(movie, 50'000);
    EXPECT_EQ(CurrentFrame(movie), frame);
    EXPECT_EQ(Record(movie).newFrame, 1);
  }
  // 5 s of the program pass without a draw: 5,200,000 us is frame 156, 150 on.
  Step(movie, 5'000'000);
  EXPECT_EQ(CurrentFrame(movie), 156);
  EXPECT_EQ(Record(movie).lastFrameChange, ClockNow);

  // Paused, the movie stays where it is however long the program runs.
  ASSERT_EQ(PauseMovieHandle(movie, 0), 0);
  Step(movie, 3'000'000);
  EXPECT_EQ(CurrentFrame(movie), 156);
  EXPECT_EQ(GetMoviePlayingState(movie), 0);
  // Played again, it goes on from its frame: 156 x 33,333.33 = 5,200,000 us,
  // and 100 ms later frame trunc(5.3 x 30) = 159.
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  Step(movie, 100'000);
  EXPECT_EQ(CurrentFrame(movie), 159);
}

TEST_F(MovieHandleTest, RateTwoDoublesTheSoundFrequencyAndThePace) {
  const int movie = OpenFile("sound.ogv", Clip(200, 10.0));
  ASSERT_GE(movie, 0);
  const int sound = Record(movie).soundHandle;
  ASSERT_GE(sound, 0);
  EXPECT_EQ(Record(movie).soundFrequency, 8000);
  EXPECT_EQ(Record(movie).soundLengthMs, 10000);
  EXPECT_EQ(Record(movie).soundOutlastsVideo, 1);   // 10,000 ms against trunc(1000 / 30 x 200) = 6666 ms

  ASSERT_EQ(SetMoviePlaybackRate(movie, 2.0), 0);
  EXPECT_EQ(GetSoundFrequency(sound), 16000);
  ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
  // 100 ms of the program are 200 ms of the movie: frame 6.
  Step(movie, 100'000);
  EXPECT_EQ(CurrentFrame(movie), 6);
  // A rate within 1e-9 of 1 counts as 1: 100 ms more are frame trunc(0.3 x 30) = 9.
  ASSERT_EQ(SetMoviePlaybackRate(movie, 1.00000000005), 0);
  Step(movie, 100'000);
  EXPECT_EQ(CurrentFrame(movie), 9);
  EXPECT_EQ(GetSoundFrequency(sound), 8000);
}

TEST_F(MovieHandleTest, ALoopingMovieWrapsAndRestartsAShorterSound) {
  struct Case {
    const char* what;
    double soundSeconds;
    bool restartedAtWrap;
  };
  // The video lasts trunc(1000 / 30 x 60) = 2000 ms.
  const std::vector<Case> cases = {
      {"sound shorter than the video", 1.5, true},
      {"sound longer than the video", 3.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int movie = OpenFile("loop.ogv", Clip(60, c.soundSeconds));
    ASSERT_GE(movie, 0);
    const int sound = Record(movie).soundHandle;
    ASSERT_GE(sound, 0);
    ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
    // The sound is stopped at a point beyond one second, so that a restart
    // shows as a position before it.
    ASSERT_EQ(StopSoundHandle(sound, 0), 0);
    ASSERT_EQ(SeekSoundMs(1400, sound), 0);
    Step(movie, 1'900'000);   // frame 57
    EXPECT_EQ(CurrentFrame(movie), 57);
    EXPECT_EQ(IsSoundPlaying(sound), 0);
    Step(movie, 200'000);     // 2.1 s: frame 63 wraps to 3
    EXPECT_EQ(CurrentFrame(movie), 3);
    EXPECT_EQ(GetMoviePlayingState(movie), 1);
    if (c.restartedAtWrap) {
      EXPECT_EQ(IsSoundPlaying(sound), 1);
      EXPECT_LT(GetSoundPlayPositionMs(sound), 1400);
    } else {
      EXPECT_EQ(IsSoundPlaying(sound), 0);
    }
    // A looping movie never ends by itself.
    Step(movie, 10'000'000);
    EXPECT_EQ(GetMoviePlayingState(movie), 1);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
  }
}

TEST_F(MovieHandleTest, WithoutTheLoopBitTheMovieEndsOnlyAfterItsSound) {
  // Silent: it ends on the last frame.
  const int silent = OpenFile("silent.ogv", Clip(30, 0));
  ASSERT_GE(silent, 0);
  ASSERT_EQ(StartMoviePlayback(silent, 1, 0), 0);
  Step(silent, 1'500'000);   // due 45, held at the last frame 29
  EXPECT_EQ(CurrentFrame(silent), 29);
  EXPECT_EQ(GetMoviePlayingState(silent), 1);
  Step(silent, 10'000);      // due = current = 29: ended
  EXPECT_EQ(GetMoviePlayingState(silent), 0);
  EXPECT_EQ(Record(silent).stopped, 1);

  // With a sound of 20 s, the last frame stays while it plays.
  const int voiced = OpenFile("voiced.ogv", Clip(30, 20.0));
  ASSERT_GE(voiced, 0);
  const int sound = Record(voiced).soundHandle;
  ASSERT_GE(sound, 0);
  ASSERT_EQ(StartMoviePlayback(voiced, 1, 0), 0);
  Step(voiced, 1'500'000);
  Step(voiced, 10'000);
  EXPECT_EQ(CurrentFrame(voiced), 29);
  EXPECT_EQ(IsSoundPlaying(sound), 1);
  EXPECT_EQ(GetMoviePlayingState(voiced), 1);
  ASSERT_EQ(StopSoundHandle(sound, 0), 0);   // the sound's end
  Step(voiced, 10'000);
  EXPECT_EQ(GetMoviePlayingState(voiced), 0);
  // An ended movie is not resumed.
  EXPECT_EQ(PauseAllMovies(), 0);
  EXPECT_EQ(ResumeAllMovies(), 0);
  EXPECT_EQ(Record(voiced).stopped, 1);
}

TEST_F(MovieHandleTest, ResumeAllRestartsOnlyWhatPauseAllPaused) {
  const int playing = OpenFile("a.ogv", Clip(30, 0));
  const int paused = OpenFile("b.ogv", Clip(30, 0));
  ASSERT_GE(playing, 0);
  ASSERT_GE(paused, 0);
  ASSERT_EQ(StartMoviePlayback(playing, 1, 0), 0);
  ASSERT_EQ(StartMoviePlayback(paused, 1, 0), 0);
  ASSERT_EQ(PauseMovieHandle(paused, 0), 0);   // paused by the game

  ASSERT_EQ(PauseAllMovies(), 0);               // the focus goes
  EXPECT_EQ(Record(playing).stopped, 1);
  EXPECT_EQ(Record(playing).playing, 1);
  // While the program is away, the clock runs but the movie does not.
  Step(playing, 400'000);
  EXPECT_EQ(CurrentFrame(playing), 0);

  ASSERT_EQ(ResumeAllMovies(), 0);              // the focus comes back
  EXPECT_EQ(Record(playing).stopped, 0);
  EXPECT_EQ(Record(paused).stopped, 1);
  EXPECT_EQ(Record(paused).playing, 0);
  Step(playing, 100'000);
  EXPECT_EQ(CurrentFrame(playing), 3);
  // Through the window's own entries as the activation handling calls them.
  ASSERT_NE(WindowMedia.pauseAllMovies, nullptr);
  WindowMedia.pauseAllMovies();
  EXPECT_EQ(Record(playing).stopped, 1);
  WindowMedia.resumeAllMovies();
  EXPECT_EQ(Record(playing).stopped, 0);
}

TEST_F(MovieHandleTest, OperationsRefuseWhatIsNotAMovie) {
  const int notMovie = MakeBlankGraph(8, 8, 0);
  ASSERT_GE(notMovie, 0);
  for (int handle : {-1, 0, notMovie}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(StartMoviePlayback(handle, 1, 0), -1);
    EXPECT_EQ(PauseMovieHandle(handle, 0), -1);
    EXPECT_EQ(SeekMovieMs(handle, 0), -1);
    EXPECT_EQ(SetMovieVolume(5000, handle), -1);
    EXPECT_EQ(SetMoviePlaybackRate(handle, 1.0), -1);
    EXPECT_EQ(GetMoviePositionMs(handle), -1);
    EXPECT_EQ(GetMovieFrameCount(handle), -1);
    EXPECT_EQ(UpdateMovieFrame(handle, 0), -1);
    EXPECT_EQ(GetMovieRecord(handle), nullptr);
  }
  EXPECT_EQ(StartupMovieSystem(), -1);   // already started with the library
}

}  // namespace
