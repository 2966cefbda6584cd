// Movies that the Theora decoder refuses: the platform's decoders. A Media
// Foundation source reader gives IYUV frames one by one, up to the frame the
// movie clock says is due, and the library converts them to XRGB8 itself or,
// when the device's shaders convert YUV, hands their planes to a luma and a
// chroma graph;
// the sound plays as an ordinary Sound handle through the Media Foundation
// sound converter. A file that Media Foundation refuses goes to a DirectShow
// graph (MdMovieWinDirectShow); every operation below takes the branch of
// the decoder that opened the movie.
// Main thread only; the reader is used synchronously.
#pragma once

#include <cstdint>

#include "MdMovie.h"
#include "Win32Mf.h"

namespace MdLib {

// Set once Media Foundation has been started, by whichever of the movie
// player and the sound converter first needs it; the movie system's end
// shuts it down and clears it.
extern int MediaFoundationStarted;

constexpr int MOVIE_TEMP_PATH_UNITS = 3072;

// The Media Foundation part of a movie record.
struct MovieMediaFoundation {
  IMFSourceReader* reader;
  IMFMediaType* currentType;
  IMFMediaType* requestedType;
  int width, height;
  int rateNumerator, rateDenominator;
  int aspectNumerator, aspectDenominator;
  std::int64_t duration;          // 100-ns units
  int frameCount;
  std::int64_t frameTime;         // 100-ns units
  std::int64_t lastSampleTime;
  int lastReadFrame;              // -1 after a seek
  int currentFrame;               // the frame that should be shown
  int rgbMade;                    // the frame at the current position is in the frame image
  int yuvGraphsMade;
  std::uint8_t* yBuffer;          // width x height at yPitch
  std::uint8_t* chromaBuffer;     // U, V pairs at yPitch, (height + 1) / 2 rows
  int yPitch;
  int temporaryCopy;              // the reader reads a copy in the temporary folder
  WCHAR path[MOVIE_TEMP_PATH_UNITS];
};

// Media Foundation, then DirectShow: 0 when one of them opened the file
// (the record's frame image, size, frame count and sound are set), else -1.
int OpenMovieWindows(MovieRecord* movie, const MovieOpenSettings* settings, const WCHAR* fileName, int* outWidth,
                     int* outHeight, int mode, int sizeOnly, void* asyncData);
int OpenMovieMediaFoundation(MovieRecord* movie, const WCHAR* fileName, int* outWidth, int* outHeight, int sizeOnly,
                             void* asyncData);
// Reads up to the current frame and makes what is wanted of it: 0, or -1
// when the reader ends or fails before that frame (the last frame stays).
int ReadMovieFrameMediaFoundation(MovieRecord* movie, int wantRgb, int wantYuvGraphs, void* asyncData);
int AdvanceMovieFramesMediaFoundation(MovieRecord* movie, int step);

int PlayMovieWindows(MovieRecord* movie, int playType, int resume);
int PauseMovieWindows(MovieRecord* movie, int keep);
int SeekMovieFrameWindows(MovieRecord* movie, int frame);
int SeekMovieMsWindows(MovieRecord* movie, int milliseconds);
int SetMovieVolumeWindows(MovieRecord* movie, int level);
int SetMoviePlaybackRateWindows(MovieRecord* movie, double rate);
int GetMoviePositionMsWindows(MovieRecord* movie);
int GetMovieFrameCountWindows(MovieRecord* movie);
std::int64_t GetMovieFramePeriodWindows(MovieRecord* movie);   // microseconds
int UpdateMovieFrameWindows(MovieRecord* movie, int flag);
int CloseMovieWindows(MovieRecord* movie);
int ShutdownMovieWindows();

// Copies `size` bytes of the open file-layer stream `source` into `file` in
// 1 MB chunks and closes `file`: true when every byte was written (a temporary
// copy of an archived movie).
bool CopyStreamIntoFile(void* source, HANDLE file, std::int64_t size);

// The layout of a sample buffer's IYUV planes (pitches and row counts of
// the Y and of each chroma plane): the first of the usual alignments whose
// planes fit in `length` bytes. false when none fits.
struct IyuvLayout {
  int yPitch, yRows, uvPitch, uvRows;
};
bool FindIyuvLayout(int width, int height, std::size_t length, IyuvLayout* layout);

}  // namespace MdLib
