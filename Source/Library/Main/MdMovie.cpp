// Movie handles: open, play, pause, seek, volume, rate and the frame timing of
// Theora movies. The frame shown is derived only when the movie is updated
// (before each draw of its graph) from the movie clock, so that a long movie
// stays frame-exact and a movie nobody draws costs nothing.
#include "MdMovie.h"

#include <cstring>

#include "MdASyncLoad.h"
#include "MdFile.h"
#include "MdGraphics.h"
#include "MdGraphicsMovie.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSound.h"
#include "MdSystem.h"
#include "MdTheora.h"
#include "MdWindow.h"
#include "MdMovieWin.h"
#include "MdMovieWinDirectShow.h"

namespace MdLib {

namespace {

int MovieSystemStarted = 0;
MovieClockFunction MovieClock = nullptr;

constexpr int kMoviePathChars = 2048;
constexpr const char16_t* kOpenFailed = u"ムービーファイルオープン処理時に失敗しました";
constexpr const char16_t* kOpenError = u"ムービーファイルオープン処理時にエラーが発生しました";

bool Looping(const MovieRecord* movie) { return (movie->playType & MOVIE_PLAYTYPE_LOOP_BIT) != 0; }

// Served by one of the platform's decoders (Windows/MdMovieWin).
bool WindowsMovie(const MovieRecord* movie) {
  return movie->mediaFoundation != nullptr || movie->directShow != nullptr;
}

int InitMovieRecord(HandleHeader* header) {
  auto* movie = reinterpret_cast<MovieRecord*>(header);
  movie->ownerGraph = -1;
  movie->soundHandle = -1;
  movie->lumaGraph = -1;
  movie->chromaGraph = -1;
  movie->playType = 1;
  movie->playbackRate = 1.0;
  movie->stopped = 1;
  return 0;
}

void CloseSourceStream(MovieRecord* movie) {
  if (movie->sourceStream == nullptr) return;
  if (movie->sourceKind == 0) {
    CloseFileStream(movie->sourceStream);
  } else {
    CloseMemoryStream(movie->sourceStream);
  }
  movie->sourceStream = nullptr;
}

int ReleaseMovieRecord(HandleHeader* header) {
  auto* movie = reinterpret_cast<MovieRecord*>(header);
  if (WindowsMovie(movie)) CloseMovieWindows(movie);
  if (movie->lumaGraph != -1) DeleteGraph(movie->lumaGraph);
  if (movie->chromaGraph != -1) DeleteGraph(movie->chromaGraph);
  movie->lumaGraph = movie->chromaGraph = -1;
  if (movie->decoder != nullptr) {
    CloseTheoraDecoder(movie->decoder);
    movie->decoder = nullptr;
  }
  CloseSourceStream(movie);
  if (movie->soundHandle != -1) {
    DeleteSoundHandle(movie->soundHandle);
    movie->soundHandle = -1;
  }
  if (movie->frameImage.pixels != nullptr && !movie->frameImageBorrowed) DisposeBaseImage(&movie->frameImage);
  movie->currentImage = nullptr;
  // The sound and the decoder read the memory image: it goes last.
  if (movie->memoryCopy != nullptr) {
    FreeMemoryBlock(movie->memoryCopy);
    movie->memoryCopy = nullptr;
  }
  return 0;
}

// Calls visit with the handle of every live movie.
template <typename Visit>
void ForEachMovie(Visit visit) {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_MOVIE];
  if (!info.Initialized || info.LiveCount == 0) return;
  for (int slot = info.LowestSlot; slot <= info.HighestSlot && slot < info.MaxCount; ++slot) {
    HandleHeader* header = info.Slots[slot];
    if (header != nullptr) visit(header->Handle);
  }
}

// Microseconds of frame number `frame`: trunc(frame x (1,000,000 / rate)).
std::int64_t FrameStartUs(int frame, double frameRate) {
  return static_cast<std::int64_t>(static_cast<double>(frame) * (1000000.0 / frameRate));
}

void PlayMovieSound(MovieRecord* movie) {
  if (movie->soundHandle == -1) return;
  const int soundType = movie->playType != 0 && movie->soundOutlastsVideo ? movie->playType : SOUND_PLAYTYPE_BACK;
  StartSoundPlayback(movie->soundHandle, soundType, 0);
}

// The sound track of the movie's file, as a Sound handle of its own: Ogg
// Vorbis only, one buffer, kept when every sound is deleted. -1 when the file
// has no sound the converter takes (the movie then plays silently).
int LoadMovieSound(const WCHAR* fileName, const void* memory, int memorySize) {
  SoundLoadParams params;
  InitLoadSoundParams(&params);
  params.keepOnDeleteAll = 1;
  params.loadMode = fileName != nullptr ? 3 : 2;
  params.disableFlags = ~SOUNDCONV_DISABLE_OGG;
  params.vorbisVariant = 1;
  if (fileName != nullptr) return StartSoundLoadFromFile(&params, fileName, 1, -1, 0, 0);
  return StartSoundLoadFromMemoryImage(&params, 1, -1, memory, memorySize, 1, -1, 0, 0);
}

}  // namespace

// ---- the system ----

int StartupMovieSystem() {
  if (MovieSystemStarted) return -1;
  if (RegisterHandleType(HANDLETYPE_MOVIE, sizeof(MovieRecord), MOVIE_HANDLE_MAX, InitMovieRecord,
                         ReleaseMovieRecord, nullptr, u"Movie") < 0) {
    return -1;
  }
  MovieSystemStarted = 1;
  return 0;
}

int ShutdownMovieSystem() {
  if (!MovieSystemStarted) return -1;
  ShutdownMovieWindows();
  UnregisterHandleType(HANDLETYPE_MOVIE);
  MovieSystemStarted = 0;
  return 0;
}

void SetMovieClock(MovieClockFunction clock) { MovieClock = clock; }

std::uint64_t ReadMovieClock() { return MovieClock != nullptr ? MovieClock() : GetMicrosecondCount(); }

int CaptureMovieOpenSettings(MovieOpenSettings* settings) {
  // No operation of this system changes the movie settings.
  std::memset(settings, 0, sizeof(*settings));
  return 0;
}

MovieRecord* GetMovieRecord(int handle) {
  if (handle < 0 || ((handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT) != HANDLETYPE_MOVIE) return nullptr;
  if (!HandleTypeTable[HANDLETYPE_MOVIE].Initialized) return nullptr;
  HandleHeader* header = GetHandleRecord(handle);
  if (header == nullptr) return nullptr;
  if (header->AsyncLoadCount > 0) {
    if (header->AsyncJobIndex >= 0) RunAsyncLoadJobNow(header->AsyncJobIndex);
    if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
    header = GetHandleRecord(handle);
    if (header == nullptr) return nullptr;
  }
  return reinterpret_cast<MovieRecord*>(header);
}

int DeleteMovieHandle(int handle) {
  if (GetMovieRecord(handle) == nullptr) return -1;
  return DestroyHandle(handle);
}

// ---- open ----

namespace {

// Opens the record's source: the Theora decoder over the file or the memory
// copy, else (a named file) the platform's decoders. 0, or -1 logged; the
// handle stays for the caller to end.
int OpenMovieSource(int handle, const WCHAR* fileName, int memorySize, int* outWidth, int* outHeight, int mode,
                    int sizeMode, int asyncFlag) {
  auto* movie = reinterpret_cast<MovieRecord*>(GetHandleRecord(handle));
  if (movie == nullptr) return -1;
  if (fileName != nullptr) {
    movie->sourceStream = OpenFileStream(fileName, 0, 1, 0);
    movie->sourceKind = 0;
  } else if (movie->memoryCopy != nullptr) {
    movie->sourceStream = OpenMemoryStream(movie->memoryCopy, static_cast<std::size_t>(memorySize));
    movie->sourceKind = 1;
  }

  if (movie->sourceStream != nullptr) {
    const StreamCallbackTable* callbacks = movie->sourceKind == 0 ? GetFileStreamCallbacks()
                                                                   : GetMemoryStreamCallbacks();
    movie->decoder = OpenTheoraDecoder(callbacks, movie->sourceStream, MOVIE_THEORA_STOCK_SIZE,
                                       movie->settings.option[2], asyncFlag);
    if (movie->decoder == nullptr) CloseSourceStream(movie);
  }

  if (movie->decoder == nullptr) {
    // A named file goes on to the platform's decoders.
    if (fileName != nullptr &&
        OpenMovieWindows(movie, &movie->settings, fileName, outWidth, outHeight, mode, sizeMode, nullptr) == 0) {
      movie->theora = 0;
      movie->newFrame = 0;
      movie->stopped = 1;
      movie->playing = 0;
      movie->playType = 1;
      return 0;
    }
    AddLogFormatUTF16(u"%s", fileName == nullptr ? kOpenFailed : kOpenError);
    return -1;
  }

  TheoraMovieInfo info{};
  GetTheoraInfo(movie->decoder, &info);
  movie->frameRate = info.frameRate;
  movie->frameCount = info.frameCount;
  movie->width = info.width;
  movie->height = info.height;
  if (outWidth != nullptr) *outWidth = info.width;
  if (outHeight != nullptr) *outHeight = info.height;
  movie->totalLengthMs = static_cast<int>(1000.0 / movie->frameRate * movie->frameCount);

  movie->soundHandle = LoadMovieSound(fileName, movie->memoryCopy, memorySize);
  if (movie->soundHandle != -1) {
    movie->soundLengthMs = static_cast<int>(GetSoundLengthMs(movie->soundHandle));
    movie->soundFrequency = GetSoundFrequency(movie->soundHandle);
    movie->soundOutlastsVideo = movie->soundLengthMs > movie->totalLengthMs ? 1 : 0;
  }
  movie->playbackRate = 1.0;
  movie->theora = 1;
  movie->currentImage = GetTheoraFrameImage(movie->decoder);

  movie->newFrame = 0;
  movie->stopped = 1;
  movie->playing = 0;
  movie->playType = 1;
  return 0;
}

// Ends the handle's load with the open's result; a failed open leaves no
// handle. The handle, or -1.
int EndMovieOpen(int handle, int result) {
  if (HandleHeader* header = GetHandleRecord(handle)) header->AsyncResult = result < 0 ? -1 : 0;
  EndHandleAsyncLoad(handle);
  if (result < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

// An open queued as a loading job: the handle, the file name (absent for a
// memory image, whose copy the record already holds), the image's size and
// the mode.
int PackMovieOpenJob(void* area, int handle, const WCHAR* fileName, int memorySize, int mode) {
  int cursor = 0;
  PackAsyncParamInt(area, &cursor, handle);
  PackAsyncParamInt(area, &cursor, fileName != nullptr ? 1 : 0);
  if (fileName != nullptr) PackAsyncParamString(area, &cursor, fileName);
  PackAsyncParamInt(area, &cursor, memorySize);
  PackAsyncParamInt(area, &cursor, mode);
  return cursor;
}

void OpenMovieAsyncJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int cursor = 0;
  const int handle = UnpackAsyncParamInt(params, &cursor);
  const WCHAR* fileName = UnpackAsyncParamInt(params, &cursor) != 0 ? UnpackAsyncParamString(params, &cursor) : nullptr;
  const int memorySize = UnpackAsyncParamInt(params, &cursor);
  const int mode = UnpackAsyncParamInt(params, &cursor);
  EndMovieOpen(handle, OpenMovieSource(handle, fileName, memorySize, nullptr, nullptr, mode, 0, 1));
}

}  // namespace

int OpenMovieHandle(int ownerGraph, const MovieOpenSettings* settings, const WCHAR* fileName, const void* memory,
                    int memorySize, int* outWidth, int* outHeight, int mode, int sizeMode, int asyncFlag) {
  if (!MovieSystemStarted) return -1;
  // Asynchronously, the handle is loading until the open has run. Asked on
  // the main thread, the open becomes a loading job and the handle comes
  // back at once (the sizes are then known only from the record, whose
  // first use waits); asked inside another loading job (a graph loading a
  // movie), the open runs here, since that job's thread is already off the
  // main thread and may be the only one that could run another job.
  const bool queued = asyncFlag != 0 && IsMainThread();
  const int handle = CreateHandle(HANDLETYPE_MOVIE, asyncFlag != 0 && !queued ? 1 : 0, -1);
  if (handle < 0) return -1;
  auto* movie = reinterpret_cast<MovieRecord*>(GetHandleRecord(handle));
  movie->ownerGraph = ownerGraph;
  if (settings != nullptr) {
    movie->settings = *settings;
  } else {
    CaptureMovieOpenSettings(&movie->settings);
  }

  // A memory image is copied: the caller of a graph load may free its buffer
  // as soon as the load returns, while the decoder thread and the sound read
  // it for the movie's whole life.
  if (fileName == nullptr && memory != nullptr && memorySize > 0) {
    movie->memoryCopy = AllocMemoryBlock(static_cast<std::size_t>(memorySize), __FILE__, __LINE__);
    if (movie->memoryCopy != nullptr) std::memcpy(movie->memoryCopy, memory, static_cast<std::size_t>(memorySize));
  }

  if (queued) {
    // The name is made absolute now: the current folder may change before
    // the job runs.
    WCHAR absolute[kMoviePathChars];
    const WCHAR* name = fileName;
    if (fileName != nullptr && MakeAbsolutePathW(fileName, absolute, sizeof(absolute), nullptr) == 0) name = absolute;
    AsyncLoadJob* job = AllocateAsyncLoadJob(PackMovieOpenJob(nullptr, handle, name, memorySize, mode));
    if (job != nullptr) {
      PackMovieOpenJob(AsyncLoadJobParams(job), handle, name, memorySize, mode);
      job->Function = OpenMovieAsyncJob;
      if (QueueHandleAsyncLoadJob(job, &handle, 1) >= 0) return handle;
    }
    DestroyHandle(handle);
    return -1;
  }

  const int result = OpenMovieSource(handle, fileName, memorySize, outWidth, outHeight, mode, sizeMode, asyncFlag);
  if (asyncFlag != 0) return EndMovieOpen(handle, result);
  if (result < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

// ---- playback ----

int StartMoviePlayback(int handle, int playType, int resumeOnly) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  if (playType == -1) playType = movie->playType;
  if (!movie->stopped) return 0;
  if (resumeOnly == 1 && movie->playing == 0) return 0;

  movie->newFrame = 0;
  movie->stopped = 0;
  movie->playType = playType == 0 ? 1 : playType;
  movie->playing = 1;
  if (movie->theora) {
    movie->lastClock = static_cast<std::int64_t>(ReadMovieClock());
    movie->position = FrameStartUs(GetTheoraCurrentFrame(movie->decoder), movie->frameRate);
    PlayMovieSound(movie);
  } else if (WindowsMovie(movie)) {
    PlayMovieWindows(movie, playType, resumeOnly);
  }
  return 0;
}

int PauseMovieHandle(int handle, int keepPlaying) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  if (movie->stopped) return 0;
  if (movie->theora) {
    if (movie->soundHandle != -1) StopSoundHandle(movie->soundHandle, 0);
    UpdateMovieFrame(handle, 0);
  } else if (WindowsMovie(movie)) {
    // A pause the decoder refused changes nothing.
    if (PauseMovieWindows(movie, keepPlaying) != 0) return 0;
    movie = GetMovieRecord(handle);
    if (movie == nullptr) return 0;
  }
  movie->stopped = 1;
  if (!keepPlaying) movie->playing = 0;
  return 0;
}

int PauseAllMovies() {
  if (!MovieSystemStarted) return -1;
  ForEachMovie([](int handle) {
    MovieRecord* movie = GetMovieRecord(handle);
    if (movie != nullptr && !movie->stopped) PauseMovieHandle(handle, 1);
  });
  return 0;
}

int ResumeAllMovies() {
  if (!MovieSystemStarted) return -1;
  ForEachMovie([](int handle) {
    MovieRecord* movie = GetMovieRecord(handle);
    if (movie != nullptr && movie->stopped && movie->playing) StartMoviePlayback(handle, -1, 0);
  });
  return 0;
}

int SeekMovieMs(int handle, int milliseconds) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  movie->newFrame = 0;
  if (WindowsMovie(movie)) return SeekMovieMsWindows(movie, milliseconds);
  if (!movie->theora) return -1;
  if (milliseconds >= movie->totalLengthMs) return -1;
  // Before the start is the start: the sound is never sought to a negative time.
  if (milliseconds < 0) milliseconds = 0;
  SeekTheoraToTime(movie->decoder, static_cast<std::int64_t>(milliseconds) * 1000);
  movie->position = FrameStartUs(GetTheoraCurrentFrame(movie->decoder), movie->frameRate);
  if (movie->soundHandle != -1) {
    const bool running = !movie->stopped;
    if (running) StopSoundHandle(movie->soundHandle, 0);
    SeekSoundMs(milliseconds, movie->soundHandle);
    if (running) StartSoundPlayback(movie->soundHandle, SOUND_PLAYTYPE_BACK, 0);
  }
  return 0;
}

int SetMovieVolume(int level, int handle) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  if (movie->theora && movie->soundHandle != -1) SetSoundVolumeLevel(level, movie->soundHandle);
  if (WindowsMovie(movie)) SetMovieVolumeWindows(movie, level);
  return 0;
}

int SetMoviePlaybackRate(int handle, double rate) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  if (movie->theora) {
    movie->playbackRate = rate;
    if (movie->soundHandle != -1) {
      SetSoundPlaybackRate(static_cast<int>(movie->soundFrequency * rate), movie->soundHandle);
    }
  } else if (WindowsMovie(movie)) {
    SetMoviePlaybackRateWindows(movie, rate);
  }
  return 0;
}

int GetMoviePositionMs(int handle) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  if (WindowsMovie(movie)) return GetMoviePositionMsWindows(movie);
  if (!movie->theora) return -1;
  UpdateMovieFrame(handle, 0);
  movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  return static_cast<int>(GetTheoraCurrentFrame(movie->decoder) * 1000.0 / movie->frameRate);
}

int GetMoviePlayingState(int handle) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  return WindowsMovie(movie) ? CheckMovieEndDirectShow(movie) : movie->playing;
}

int GetMovieFrameCount(int handle) {
  const MovieRecord* movie = GetMovieRecord(handle);
  return movie == nullptr ? -1 : movie->frameCount;
}

std::int64_t GetMovieFramePeriodUs(int handle) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  if (WindowsMovie(movie)) return GetMovieFramePeriodWindows(movie);
  return static_cast<std::int64_t>(1000000.0 / movie->frameRate);
}

int SetMovieFrameCallback(int handle, MovieFrameCallback callback, void* userValue) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  movie->frameCallback = callback;
  movie->frameCallbackUserValue = userValue;
  return 0;
}

// ---- the frame timing ----

namespace {

void AdvanceTheoraMovie(MovieRecord* movie) {
  TheoraMovieInfo info{};
  GetTheoraInfo(movie->decoder, &info);
  const int count = info.frameCount;
  if (movie->stopped || count <= 0) return;

  const std::int64_t now = static_cast<std::int64_t>(ReadMovieClock());
  // A clock that went back (another clock put in) counts as no time passed.
  const std::uint64_t elapsed = now > movie->lastClock ? static_cast<std::uint64_t>(now - movie->lastClock) : 0;
  const double rate = movie->playbackRate;
  if (rate > 0.999999999 && rate < 1.0000000001) {
    movie->position += static_cast<std::int64_t>(elapsed);
  } else if (rate > 0) {
    const auto scale = static_cast<std::uint64_t>(rate * 65536);
    const unsigned __int128 step = static_cast<unsigned __int128>(elapsed) * scale / 65536;
    movie->position += static_cast<std::int64_t>(static_cast<std::uint64_t>(step));
  }
  movie->lastClock = now;

  const std::uint64_t position = movie->position > 0 ? static_cast<std::uint64_t>(movie->position) : 0;
  const auto frameScale = static_cast<std::uint64_t>(movie->frameRate * 65536);
  const unsigned __int128 dueWide = static_cast<unsigned __int128>(position) * frameScale / 65536000000ULL;
  std::uint32_t due = static_cast<std::uint32_t>(dueWide);
  const bool loop = Looping(movie);
  if (due >= static_cast<std::uint32_t>(count)) due = loop ? due % static_cast<std::uint32_t>(count) : count - 1;

  const int dueFrame = static_cast<int>(due);
  const int current = GetTheoraCurrentFrame(movie->decoder);
  if (dueFrame != current) {
    movie->newFrame = 1;
    int step;
    if (dueFrame < current) {
      step = count - current + dueFrame;
      if (!movie->soundOutlastsVideo && movie->soundHandle != -1) {
        StartSoundPlayback(movie->soundHandle, SOUND_PLAYTYPE_BACK, 1);
      }
    } else {
      step = dueFrame - current;
    }
    AdvanceTheoraFrames(movie->decoder, step);
    movie->lastFrameChange = now;
  }

  if (dueFrame == current && current == count - 1 && !loop) {
    if (movie->soundHandle == -1 || IsSoundPlaying(movie->soundHandle) != 1) {
      movie->playing = 0;
      movie->stopped = 1;
    }
  }
}

}  // namespace

int UpdateMovieFrame(int handle, int flag) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  if (movie->theora) AdvanceTheoraMovie(movie);
  if (WindowsMovie(movie)) UpdateMovieFrameWindows(movie, flag);
  if (movie->frameCallback != nullptr) {
    movie->frameCallback(movie, movie->frameCallbackUserValue);
    // The callback may have deleted the graph, and with it the movie.
    movie = GetMovieRecord(handle);
    if (movie != nullptr) movie->callbackRan = 1;
  }
  return 0;
}

int MarkMovieSurfacesLost() {
  ForEachMovie([](int handle) {
    MovieRecord* movie = GetMovieRecord(handle);
    if (movie != nullptr && movie->theora && movie->decoder != nullptr) InvalidateTheoraSurface(movie->decoder);
  });
  return 0;
}

// ---- installation ----

namespace {
void PauseAllMoviesHook() { PauseAllMovies(); }
void ResumeAllMoviesHook() { ResumeAllMovies(); }
}  // namespace

void InstallMovieSystem() {
  LibraryComponents.startMovieSystem = StartupMovieSystem;
  LibraryComponents.endMovieSystem = ShutdownMovieSystem;
  WindowMedia.pauseAllMovies = PauseAllMoviesHook;
  WindowMedia.resumeAllMovies = ResumeAllMoviesHook;
  GraphHandleHooks& graphs = GraphHandleServices;
  graphs.openMovieGraph = OpenGraphMovie;
  graphs.deleteMovieHandle = DeleteMovieHandle;
  graphs.getMoviePlayState = GetMoviePlayingState;
  graphs.queryMovieFrameCount = GetMovieFrameCount;
  graphs.queryMovieFrameTime = GetMovieFramePeriodUs;
  graphs.updateMovieFrame = UpdateMovieFrame;
}

}  // namespace MdLib
