// DirectShow movie playback. The graph keeps the time: it runs on its own
// reference clock, plays the sound through its audio renderer and delivers
// pictures to D_CMovieRender on its streaming thread. The library only looks:
// each update copies the renderer's newest frame, under the renderer's frame
// lock, into the movie's own frame image, so that the frame callback and
// anything else reading the image never meet the streaming thread; and it
// watches the position for the stop time, where a looping movie starts again
// and any other pauses.
#include "MdMovieWinDirectShow.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "MdBaseImage.h"
#include "MdFile.h"
#include "MdFileWin.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdUseCStrmBaseFilterMovie.h"
#include "MdWinAPI.h"

namespace MdLib {

namespace {

constexpr std::int64_t kNoRateFrameTime = 166666;   // 1/60 s in 100-ns units
constexpr std::int64_t kUnitsPerMs = 10000;

MovieDirectShow* Ds(MovieRecord* movie) { return movie->directShow; }

bool Looping(const MovieRecord* movie) { return (movie->playType & MOVIE_PLAYTYPE_LOOP_BIT) != 0; }

template <typename T>
void ReleaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

void Log(const char16_t* text) { AddLogTextUTF16(text); }

// Removes the temporary copy and the reserved name it was made beside.
void RemoveTemporaryCopy(MovieDirectShow* ds) {
  if (!ds->temporaryCopy) return;
  WinDeleteFile(ds->path);
  std::size_t units = 0;
  while (ds->path[units] != 0) ++units;
  if (ds->extensionUnits > 0 && static_cast<std::size_t>(ds->extensionUnits) < units) {
    ds->path[units - static_cast<std::size_t>(ds->extensionUnits)] = 0;
    WinDeleteFile(ds->path);
  }
  ds->temporaryCopy = 0;
  ds->path[0] = 0;
}

// Releases everything the graph side holds, in the order that destroys the
// renderer exactly once: the graph's interfaces and the graph first (the
// graph lets go of its filters), then the movie's own reference.
void ReleaseDirectShow(MovieRecord* movie) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr) return;
  if (ds->control != nullptr) ds->control->Stop();
  ReleaseCom(ds->audio);
  ReleaseCom(ds->seeking);
  ReleaseCom(ds->control);
  ReleaseCom(ds->graph);
  if (ds->renderer != nullptr) {
    ds->renderer->Release();
    ds->renderer = nullptr;
  }
  RemoveTemporaryCopy(ds);
  if (movie->frameImage.pixels != nullptr && !movie->frameImageBorrowed) DisposeBaseImage(&movie->frameImage);
  std::memset(&movie->frameImage, 0, sizeof(movie->frameImage));
  movie->currentImage = nullptr;
  FreeMemoryBlock(ds);
  movie->directShow = nullptr;
}

// The extension of the file name's last component ("mpg" of "a\b.c\d.mpg"),
// or null when it has none.
const WCHAR* ExtensionOf(const WCHAR* fileName) {
  const WCHAR* extension = nullptr;
  for (const WCHAR* at = fileName; *at != 0; ++at) {
    if (*at == u'\\' || *at == u'/') {
      extension = nullptr;
    } else if (*at == u'.') {
      extension = at + 1;
    }
  }
  return extension != nullptr && *extension != 0 ? extension : nullptr;
}

// Copies the open archive member into a new temporary file that keeps the
// file's extension (the graph chooses its source by it); the copy's path
// goes to ds->path. false with nothing left behind.
bool CopyToTemporaryFile(MovieDirectShow* ds, void* source, const WCHAR* fileName) {
  SeekFileStream(source, 0, 2);
  const std::int64_t size = TellFileStream(source);
  SeekFileStream(source, 0, 0);
  if (size <= 0) return false;
  const WCHAR* extension = ExtensionOf(fileName);
  WCHAR tempPath[MOVIE_TEMP_PATH_UNITS] = {};
  const HANDLE file = MakeTemporaryFile(tempPath, sizeof(tempPath), extension);
  if (file == nullptr) return false;
  std::memcpy(ds->path, tempPath, sizeof(tempPath));
  ds->temporaryCopy = 1;
  ds->extensionUnits = 0;
  if (extension != nullptr) {
    while (extension[ds->extensionUnits] != 0) ++ds->extensionUnits;
    ++ds->extensionUnits;   // the "."
  }

  // A copy cut short would play as a shorter movie: refused instead.
  if (!CopyStreamIntoFile(source, file, size)) {
    RemoveTemporaryCopy(ds);
    return false;
  }
  return true;
}

}  // namespace

int OpenMovieDirectShow(MovieRecord* movie, const WCHAR* fileName, int* outWidth, int* outHeight, int,
                        void* asyncData) {
  // 1. A clean record: no frame, no per-frame state.
  std::memset(&movie->frameImage, 0, sizeof(movie->frameImage));
  movie->frameImageBorrowed = 0;
  movie->currentImage = nullptr;
  movie->newFrame = 0;
  movie->lastFrameChange = 0;
  if (fileName == nullptr) return -1;

  auto* ds = static_cast<MovieDirectShow*>(AllocMemoryBlock(sizeof(MovieDirectShow), __FILE__, __LINE__));
  if (ds == nullptr) return -1;
  std::memset(ds, 0, sizeof(*ds));
  movie->directShow = ds;
  auto fail = [movie](const char16_t* message) {
    if (message != nullptr) Log(message);
    ReleaseDirectShow(movie);
    return -1;
  };

  // 2. The graph.
  void* object = nullptr;
  if (FAILED(WinCoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                 IID_IGraphBuilder, &object, asyncData != nullptr ? 1 : 0)) ||
      object == nullptr) {
    return fail(u"CoCreateInstance Error : CLSID_FilterGraph\n");
  }
  ds->graph = static_cast<IGraphBuilder*>(object);

  // 3. Our renderer: the movie keeps one reference, the graph its own.
  HRESULT created = S_OK;
  ds->renderer = CreateMovieRenderer(nullptr, &created);
  if (ds->renderer == nullptr || FAILED(created)) {
    if (ds->renderer != nullptr) ds->renderer->Release();
    ds->renderer = nullptr;
    return fail(u"Could not add renderer filter to graph!\n");
  }
  if (FAILED(ds->graph->AddFilter(ds->renderer, u"MovieRenderer"))) {
    return fail(u"Could not add renderer filter to graph!\n");
  }

  // 4. The graph's other faces.
  if (FAILED(ds->graph->QueryInterface(IID_IBasicAudio, &object))) {
    return fail(u"QueryInterface Error : IID_IBasicAudio\n");
  }
  ds->audio = static_cast<IBasicAudio*>(object);
  if (FAILED(ds->graph->QueryInterface(IID_IMediaControl, &object))) {
    return fail(u"QueryInterface Error : IID_IMediaControl\n");
  }
  ds->control = static_cast<IMediaControl*>(object);
  if (FAILED(ds->graph->QueryInterface(IID_IMediaSeeking, &object))) {
    return fail(u"QueryInterface Error : IID_IMediaSeeking\n");
  }
  ds->seeking = static_cast<IMediaSeeking*>(object);

  // 5. From here on every failure names the file.
  auto failFile = [&]() {
    AddLogFormatUTF16(u"Movie File Open Error : %s", fileName);
    return fail(nullptr);
  };
  std::size_t at = 0;
  for (; fileName[at] != 0 && at + 1 < MOVIE_TEMP_PATH_UNITS; ++at) {
    ds->path[at] = fileName[at] == u'/' ? u'\\' : fileName[at];
  }
  if (fileName[at] != 0) return failFile();   // a name cut short would name another file
  ds->path[at] = 0;

  // 6. Render the file, or a copy of it when it lives in an archive.
  void* source = OpenFileStream(fileName, 0, 1, 0);
  if (source == nullptr) return failFile();
  if (CheckFileStreamInArchive(source) == 1) {
    const bool copied = !ds->temporaryCopy && CopyToTemporaryFile(ds, source, fileName);
    CloseFileStream(source);
    if (!copied) return failFile();
  } else {
    CloseFileStream(source);
  }
  if (FAILED(ds->graph->RenderFile(ds->path, nullptr))) return failFile();

  // A file that rendered without pictures has nothing for the movie to show.
  D_CMovieRender* renderer = ds->renderer;
  if (!renderer->HasFrameFormat()) return failFile();

  // 7. Length, frame count and frame time.
  LONGLONG stop = 0, frames = 0, duration = 0;
  if (FAILED(ds->seeking->GetStopPosition(&stop)) || stop < 0) return failFile();
  ds->stopTime = stop;
  if (SUCCEEDED(ds->seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
    if (FAILED(ds->seeking->GetStopPosition(&frames)) || frames < 0) frames = 0;
    if (FAILED(ds->seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME))) return failFile();
  }
  if (FAILED(ds->seeking->GetDuration(&duration))) duration = 0;
  ds->frameCount = static_cast<int>(std::min<LONGLONG>(frames, INT_MAX));
  ds->frameTime = duration == 0 || ds->frameCount == 0 ? kNoRateFrameTime : ds->stopTime / ds->frameCount;
  if (ds->frameTime <= 0) ds->frameTime = kNoRateFrameTime;

  // 8. The frame image: the renderer's size and colour format, the record's
  // own pixels (filled from the renderer at each update).
  if (renderer->MakeFrameImage(&movie->frameImage) != 0) return failFile();
  movie->frameImageBorrowed = 0;
  movie->currentImage = &movie->frameImage;
  movie->width = movie->frameImage.width;
  movie->height = movie->frameImage.height;
  movie->frameCount = ds->frameCount;
  movie->frameRate = 10000000.0 / static_cast<double>(ds->frameTime);
  movie->totalLengthMs = static_cast<int>(std::min<std::int64_t>(ds->stopTime / kUnitsPerMs, INT_MAX));
  movie->playbackRate = 1.0;
  movie->soundHandle = -1;   // the graph plays the sound
  movie->soundOutlastsVideo = 0;
  if (outWidth != nullptr) *outWidth = movie->width;
  if (outHeight != nullptr) *outHeight = movie->height;
  return 0;
}

int PlayMovieDirectShow(MovieRecord* movie) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr || ds->control == nullptr) return -1;
  ds->control->Run();
  return 0;
}

int PauseMovieDirectShow(MovieRecord* movie) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr || ds->control == nullptr) return -1;
  ds->control->Pause();
  return 0;
}

int SeekMovieMsDirectShow(MovieRecord* movie, int milliseconds) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr || ds->seeking == nullptr) return -1;
  LONGLONG position = static_cast<LONGLONG>(std::max(milliseconds, 0)) * kUnitsPerMs;
  ds->seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  return 0;
}

int SetMovieVolumeDirectShow(MovieRecord* movie, int level) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr || ds->audio == nullptr) return -1;
  level = std::clamp(level, 0, 10000);
  ds->audio->put_Volume(level - 10000);
  return 0;
}

int SetMoviePlaybackRateDirectShow(MovieRecord* movie, double rate) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr || ds->seeking == nullptr) return -1;
  ds->seeking->SetRate(rate);
  return 0;
}

int GetMoviePositionMsDirectShow(MovieRecord* movie) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr || ds->seeking == nullptr) return -1;
  LONGLONG position = 0;
  if (FAILED(ds->seeking->GetCurrentPosition(&position))) return -1;
  return static_cast<int>(std::clamp<LONGLONG>(position / kUnitsPerMs, INT_MIN, INT_MAX));
}

int GetMovieFrameCountDirectShow(MovieRecord* movie) {
  return Ds(movie) != nullptr ? Ds(movie)->frameCount : -1;
}

std::int64_t GetMovieFramePeriodDirectShow(MovieRecord* movie) {
  return Ds(movie) != nullptr ? Ds(movie)->frameTime / 10 : -1;
}

int CheckMovieEndDirectShow(MovieRecord* movie) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr || ds->seeking == nullptr || ds->control == nullptr) return movie->playing;
  OAFilterState state = State_Stopped;
  if (ds->control->GetState(1000, &state) != S_OK) return movie->playing;
  LONGLONG position = 0;
  if (FAILED(ds->seeking->GetCurrentPosition(&position))) return movie->playing;
  if (Looping(movie)) return movie->playing;
  if (position >= ds->stopTime && state == State_Stopped) {
    movie->playing = 0;
    movie->stopped = 1;
  }
  return movie->playing;
}

int UpdateMovieFrameDirectShow(MovieRecord* movie) {
  MovieDirectShow* ds = Ds(movie);
  if (ds == nullptr) return -1;
  if (ds->renderer != nullptr && ds->renderer->HasYuvBuffer()) {
    // The device converts the planes: the graphs take each new frame.
    if (ds->renderer->TakeNewYuvFrame(&movie->lumaGraph, &movie->chromaGraph) == 1) movie->newFrame = 1;
  } else if (ds->renderer != nullptr && ds->renderer->TakeNewFrame(&movie->frameImage) == 1) {
    movie->newFrame = 1;
    movie->currentImage = &movie->frameImage;
    movie->width = movie->frameImage.width;
    movie->height = movie->frameImage.height;
  }
  // The end: a running movie that reached its stop time starts again when
  // it loops and pauses there otherwise. A movie the program paused stays.
  if (ds->seeking == nullptr || ds->control == nullptr || movie->stopped) return 0;
  LONGLONG position = 0;
  if (FAILED(ds->seeking->GetCurrentPosition(&position)) || position < ds->stopTime) return 0;
  if (Looping(movie)) {
    LONGLONG start = 0;
    ds->seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    ds->control->Run();
  } else {
    ds->control->Pause();
    movie->playing = 0;
    movie->stopped = 1;
  }
  return 0;
}

int CloseMovieDirectShow(MovieRecord* movie) {
  ReleaseDirectShow(movie);
  return 0;
}

}  // namespace MdLib
