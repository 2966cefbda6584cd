// Movie handles: a video file played into a graph. The graph that loads a
// movie opens a Movie handle, registers a per-frame callback on it and calls
// UpdateMovieFrame before each draw; the callback brings the graph up to the
// frame shown.
//
// The one decision that shapes the timing: nothing runs between draws. The
// frame due is worked out inside UpdateMovieFrame from the movie clock, in
// 128-bit fixed point (rate and frame rate scaled by 65536), and the decoder
// is moved on by exactly the frames that passed; a movie that is not drawn
// does not advance, while its sound, an ordinary Sound handle, plays on.
//
// Movies are served by the library's Theora decoder; a named file it refuses
// goes to the platform's decoders (Windows/MdMovieWin).
// Main thread only; the decoder's thread belongs to MdTheora.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdHandle.h"
#include "Win32Types.h"

namespace MdLib {

struct TheoraDecoder;
struct MovieMediaFoundation;
struct MovieDirectShow;

constexpr int MOVIE_HANDLE_MAX = 100;
constexpr int MOVIE_THEORA_STOCK_SIZE = 20;

// Bit of the play type that loops the movie.
constexpr int MOVIE_PLAYTYPE_LOOP_BIT = 2;

// The three open options copied into each open request. Nothing in this
// system sets them, so all three stay 0; the third is the decoder's image
// mode.
struct MovieOpenSettings {
  std::int32_t option[3];
};

struct MovieRecord;
using MovieFrameCallback = int (*)(MovieRecord* movie, void* userValue);

struct MovieRecord {
  HandleHeader header;
  int ownerGraph;                // the graph this movie plays into
  int playType;                  // MOVIE_PLAYTYPE_LOOP_BIT loops; 0 is stored as 1
  int theora;                    // 1 when the Theora decoder serves the movie
  TheoraDecoder* decoder;
  std::int64_t lastClock;        // microseconds, the last clock reading
  std::int64_t position;         // microseconds into the movie
  int totalLengthMs;
  int frameCount;
  void* sourceStream;            // what the decoder reads
  int sourceKind;                // 0 file stream, 1 memory stream
  void* memoryCopy;              // the memory image of a movie opened from memory, owned
  double frameRate;              // frames per second
  int soundOutlastsVideo;
  int soundHandle;               // -1 without sound
  int soundFrequency;            // Hz
  int soundLengthMs;
  double playbackRate;
  std::int64_t lastFrameChange;  // microseconds
  int width, height;
  MovieOpenSettings settings;
  int playing;                   // from play until the end or a stop without the keep flag
  int stopped;                   // at open, after a pause, at the end
  int callbackRan;               // set after each call of the frame callback; the graph
                                 // also sets it once it shows the current frame
  BASEIMAGE frameImage;          // filled by the platform decoders
  int frameImageBorrowed;        // its pixels belong to another object
  int newFrame;                  // the frame shown changed since the flag was cleared
  BASEIMAGE* currentImage;       // the decoder's frame image, or frameImage
  int lumaGraph;                 // a platform decoder's planes for the device to
  int chromaGraph;               // convert; -1 when not made (delete-watched)
  // Facts about the frame that the graph side reads. Nothing in this system
  // sets them: every frame is a plain picture of the movie's size.
  int alphaHalf;                 // 1: the right half of each frame is its alpha
  int frameKind;
  int noShaderConversion;
  MovieFrameCallback frameCallback;
  void* frameCallbackUserValue;
  MovieMediaFoundation* mediaFoundation;   // set while Media Foundation serves the movie
  MovieDirectShow* directShow;             // set while a DirectShow graph serves the movie
};

// ---- the system ----

// Registers the Movie handle type; -1 when already started, else 0.
int StartupMovieSystem();
// -1 when not started; deletes every movie handle; 0.
int ShutdownMovieSystem();
// Fills the library's hook tables with the movie system (start and end,
// window activation, the graph entries).
void InstallMovieSystem();

// The movie clock, in microseconds: GetMicrosecondCount unless another clock
// is set (null puts the default back). A test runner points it at its own
// clock so that movies advance by the game's frames.
using MovieClockFunction = std::uint64_t (*)();
void SetMovieClock(MovieClockFunction clock);
std::uint64_t ReadMovieClock();

// ---- handles ----

int CaptureMovieOpenSettings(MovieOpenSettings* settings);
// Opens the file (through the file layer, archives included) or, without a
// name, the memory image (copied). sizeMode has no effect in this system.
// The new handle, or -1 (logged). With asyncFlag the handle is loading until
// the open has run: on the main thread it comes back at once, before the
// sizes are known, and its first use waits for the open (a failed one
// leaves no handle); inside another loading job the open runs there.
int OpenMovieHandle(int ownerGraph, const MovieOpenSettings* settings, const WCHAR* fileName, const void* memory,
                    int memorySize, int* outWidth, int* outHeight, int mode, int sizeMode, int asyncFlag);
// The record of a valid movie handle (its pending load completed), or null.
MovieRecord* GetMovieRecord(int handle);
int DeleteMovieHandle(int handle);

int StartMoviePlayback(int handle, int playType, int resumeOnly);
int PauseMovieHandle(int handle, int keepPlaying);
int PauseAllMovies();
int ResumeAllMovies();
int SeekMovieMs(int handle, int milliseconds);
// Volume level 0..10000 (hundredths of a decibel plus 10000), level first.
int SetMovieVolume(int level, int handle);
int SetMoviePlaybackRate(int handle, double rate);
int GetMoviePositionMs(int handle);
int GetMoviePlayingState(int handle);
int GetMovieFrameCount(int handle);
std::int64_t GetMovieFramePeriodUs(int handle);
int SetMovieFrameCallback(int handle, MovieFrameCallback callback, void* userValue);
// Advances the movie to the frame due now and runs the frame callback. The
// flag has no effect. 0, or -1 for an invalid handle.
int UpdateMovieFrame(int handle, int flag);
int MarkMovieSurfacesLost();

}  // namespace MdLib
