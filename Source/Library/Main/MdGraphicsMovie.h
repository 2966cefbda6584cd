// Graphs fed by a movie: a file that no image loader accepts is opened as a
// movie, and the graph shows the movie's current frame. The movie calls back
// into the graph whenever it is updated (before each draw of the graph), and
// the graph controls below play, stop, seek and tune the movie through the
// graph handle.
#pragma once

#include "MdGraphics.h"
#include "MdMovie.h"

namespace MdLib {

// Opens the job's file (or memory image) as a movie and sets the graph up to
// show its frames: 0, or -1 (logged) when it is not a movie the library plays
// or the graph cannot be made. The loader clears the graph afterwards.
int OpenGraphMovie(GraphLoadJob* job, int handle, const WCHAR* name, const void* memory, int size, int flag,
                   int movieOption, void* asyncContext);
// The graph side of the open: sets the graph up from the job's setup block
// for the frames of the open movie (half their width when their right half is
// alpha) and registers the graph as the movie's frame callback. 0 or -1
// (logged); the movie stays open either way.
int SetUpMovieGraph(GraphLoadJob* job, int handle, int movieHandle, const WCHAR* name, int flag,
                    void* asyncContext);
// The movie's frame callback: brings the graph (its handle is the user value)
// up to the movie's current frame. Nothing happens for a graph that is gone.
int UpdateGraphFromMovieFrame(MovieRecord* movie, void* graphHandle);

// A decoded YUV frame as two graphs for the device's colour conversion: the
// luma plane (one 8-bit channel, width x height) and the chroma plane (two
// 8-bit channels, U then V, chromaWidth x chromaHeight). Each graph is made
// when its handle is -1, with the handle's field delete-watched so that a
// graph deleted elsewhere leaves -1 behind; then both planes are uploaded.
// 0, or -1 when a graph cannot be made or filled (the fields stay valid).
int UploadMovieYuvGraphs(const std::uint8_t* luma, int lumaPitch, int width, int height, const std::uint8_t* chroma,
                         int chromaPitch, int chromaWidth, int chromaHeight, int* lumaGraph, int* chromaGraph);

// Controls of the movie feeding a graph: -1 for an invalid graph, 0 when no
// movie feeds it, else the movie operation's result.
int PlayGraphMovie(int handle, int playType, int option);
int StopGraphMovie(int handle);
int SeekGraphMovie(int handle, int milliseconds);
// Volume level 0..10000 first, then the graph.
int SetGraphMovieVolume(int volume, int handle);
int SetGraphMoviePlayRate(int handle, double rate);
int QueryGraphMoviePlayTime(int handle);

}  // namespace MdLib
