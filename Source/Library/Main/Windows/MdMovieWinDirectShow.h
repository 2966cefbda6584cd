// Movies that neither the Theora decoder nor Media Foundation opens: a
// DirectShow filter graph decodes the file and plays its sound through its
// own audio renderer on the graph's real-time clock; the pictures arrive in
// the library's renderer (D_CMovieRender), and each update copies the newest
// one into the movie's own frame image.
// Main thread only; the renderer's streaming thread touches only the
// renderer, under its frame lock.
#pragma once

#include <cstdint>

#include "MdMovie.h"
#include "MdMovieWin.h"
#include "Win32DShow.h"

namespace MdLib {

class D_CMovieRender;

// The DirectShow part of a movie record.
struct MovieDirectShow {
  IGraphBuilder* graph;
  IMediaControl* control;
  IMediaSeeking* seeking;
  IBasicAudio* audio;
  // The movie's one reference to its renderer, released after the graph
  // (which holds its own while the renderer is in it).
  D_CMovieRender* renderer;
  std::int64_t stopTime;     // 100-ns units
  int frameCount;
  std::int64_t frameTime;    // 100-ns units
  // The graph reads a copy in the temporary folder (an archive member). The
  // copy's name is the reserved temporary name with "." and the extension
  // appended; both are removed at close.
  int temporaryCopy;
  int extensionUnits;        // units of "." + extension at the end of path
  WCHAR path[MOVIE_TEMP_PATH_UNITS];
};

// Builds the graph for the file: 0, with the record's frame image (the
// renderer's size and colour format, owned by the record), frame count and
// size set; or -1 (logged), with nothing of the attempt left, copies included.
int OpenMovieDirectShow(MovieRecord* movie, const WCHAR* fileName, int* outWidth, int* outHeight, int mode,
                        void* asyncData);
// The playing flag, cleared (and the movie stopped) once a graph that is not
// looping has stopped at its end; any other movie answers its flag.
int CheckMovieEndDirectShow(MovieRecord* movie);

// The DirectShow branches of the Windows movie operations (MdMovieWin).
int PlayMovieDirectShow(MovieRecord* movie);
int PauseMovieDirectShow(MovieRecord* movie);
int SeekMovieMsDirectShow(MovieRecord* movie, int milliseconds);
int SetMovieVolumeDirectShow(MovieRecord* movie, int level);
int SetMoviePlaybackRateDirectShow(MovieRecord* movie, double rate);
int GetMoviePositionMsDirectShow(MovieRecord* movie);
int GetMovieFrameCountDirectShow(MovieRecord* movie);
std::int64_t GetMovieFramePeriodDirectShow(MovieRecord* movie);   // microseconds
int UpdateMovieFrameDirectShow(MovieRecord* movie);
// Releases the graph's interfaces and the graph, then the renderer; removes
// the temporary copy; frees the frame image. The record's part goes too.
int CloseMovieDirectShow(MovieRecord* movie);

}  // namespace MdLib
