// Graphs fed by a movie. The graph keeps the movie handle in its source block
// (deleting the block's last graph deletes the movie) and registers itself as
// the movie's frame callback. For a memory image, or a Theora frame on the
// device, the callback copies a frame only when the movie has a new one, so a
// graph drawn many times per frame costs one copy; the platform decoders'
// planes are converted again at each callback, one device pass.
//
// Without a hardware back end a movie graph is a memory image, filled from
// the decoder's XRGB8 frame image. On a device with shader model 200 the
// graph is a drawable texture: a decoder that hands over its frame as luma
// and chroma graphs has it converted on the device by the YUV filter (one
// draw, no conversion on the processor); any other frame image is uploaded.
#include "MdGraphicsMovie.h"

#include <algorithm>
#include <cstring>

#include "MdGraphFilter.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdTheora.h"

namespace MdLib {

namespace {

// The movie feeding the graph: -1 none, -2 invalid graph.
int MovieOfGraph(int handle) {
  const GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr || graph->source == nullptr) return -2;
  return graph->source->movie;
}

// Copies the rows of the frame straight into the memory image (same pixel
// size, no alpha half); the block's derived copies no longer match the
// pixels afterwards.
void CopyFrameRows(const BASEIMAGE* image, MEMIMG* view, int width, int height) {
  const int depth = GraphScreenBitDepth();
  const int bytesPerPixel = depth == 8 ? 1 : depth == 16 ? 2 : depth == 32 ? 4 : 0;
  if (bytesPerPixel == 0 || image->pixels == nullptr) return;
  // Never past either image, whatever the sizes the movie reports.
  const int rows = std::min({height, image->height, view->height});
  const int columns = std::min({width, image->width, view->width});
  if (rows <= 0 || columns <= 0) return;
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(bytesPerPixel);
  const auto* source = static_cast<const std::uint8_t*>(image->pixels);
  std::uint8_t* dest = view->pixels;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(dest, source, rowBytes);
    source += image->pitch;
    dest += view->block->pitch;
  }
  view->block->premulValid = 0;
  view->block->runLengthValid = 0;
}

int UpdateMemImgGraph(MovieRecord* movie, GraphRecord* graph) {
  if (movie->theora) {
    const int prepared = PrepareTheoraFrameImages(movie->decoder, 1, 0, 0, 0);
    if (prepared == 0 && movie->callbackRan) return 0;
    movie->callbackRan = 1;
  }
  const BASEIMAGE* image = movie->currentImage;
  MEMIMG* view = GetGraphMemImg(graph);
  if (image == nullptr || image->pixels == nullptr || view == nullptr) return 0;

  if (movie->frameKind != 2 && !movie->alphaHalf && image->format.colorBits == view->block->colorFormat->colorBits) {
    CopyFrameRows(image, view, movie->width, movie->height);
    return 0;
  }
  if (movie->alphaHalf) {
    // The left half is the picture, the right half (same size) its alpha.
    BASEIMAGE colour = *image;
    colour.width = image->width / 2;
    BASEIMAGE alpha = colour;
    alpha.pixels = static_cast<std::uint8_t*>(image->pixels) +
                   static_cast<std::size_t>(colour.width) * image->format.bytesPerPixel;
    CopyBaseImageToMemImg(&colour, &alpha, view, 0, 0, graph->width, graph->height, 0, 0, 0);
  } else {
    CopyBaseImageToMemImg(image, nullptr, view, 0, 0, graph->width, graph->height, 0, 0, 0);
  }
  return 0;
}

// The frame image over the graph's own rectangle: the whole image, or its
// left half with the right half (same size) as alpha.
void TransferFrameImage(const MovieRecord* movie, const BASEIMAGE* image, int handle, const GraphRecord* graph) {
  if (image == nullptr || image->pixels == nullptr) return;
  const BaseImageRect rect{0, 0, graph->width, graph->height};
  if (!movie->alphaHalf) {
    TransferImageToGraph(&rect, 0, 0, handle, image, nullptr, 0, 0, 0, nullptr);
    return;
  }
  BASEIMAGE colour = *image;
  colour.width = image->width / 2;
  BASEIMAGE alpha = colour;
  alpha.pixels = static_cast<std::uint8_t*>(image->pixels) +
                 static_cast<std::size_t>(colour.width) * image->format.bytesPerPixel;
  TransferImageToGraph(&rect, 0, 0, handle, &colour, &alpha, 0, 0, 0, nullptr);
}

// The graph a conversion is writing into, -1 when none. A filter brings the
// movie of the graph it writes to up to date first, which calls back here;
// that inner call has nothing to add.
int g_convertingGraph = -1;

// Luma into the graph with the chroma graph beside it; a frame with an alpha
// half converts its left half and takes the alpha from the right. The planes
// are read in the range the movie's own frame images are converted from, so
// a frame looks the same with and without shaders: video range for Theora
// and Media Foundation, the whole byte range for DirectShow. The picture
// starts at (pictureX, pictureY) of the luma graph: a Theora picture may lie
// inside a larger encoded frame, and is converted from its place there, each
// pixel's chroma read at half its frame coordinates as the processor's
// conversion reads it (the filter scales the luma coordinate onto the chroma
// graph, so this holds at any offset, odd ones too).
void ConvertYuvGraphs(const MovieRecord* movie, int luma, int chroma, int handle, int pictureX = 0,
                      int pictureY = 0) {
  const int outer = g_convertingGraph;
  g_convertingGraph = handle;
  const int range = SetYuvFilterRange(movie->directShow != nullptr ? YUV_RANGE_FULL : YUV_RANGE_VIDEO);
  if (movie->alphaHalf) {
    ApplyGraphFilterRectBlt(luma, handle, 0, 0, movie->width / 2, movie->height, 0, 0,
                            GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV, chroma);
  } else if (pictureX != 0 || pictureY != 0) {
    ApplyGraphFilterRectBlt(luma, handle, pictureX, pictureY, pictureX + movie->width, pictureY + movie->height, 0,
                            0, GRAPH_FILTER_YUV_TO_RGB_UV, chroma);
  } else {
    ApplyGraphFilterBlt(luma, handle, GRAPH_FILTER_YUV_TO_RGB_UV, chroma);
  }
  SetYuvFilterRange(range);
  g_convertingGraph = outer;
}

// The decoder's luma and chroma graphs hold its current frame: a failed
// upload leaves them with an earlier one, unmarked.
bool YuvGraphsHoldCurrentFrame(TheoraDecoder* decoder) {
  EnterCriticalLock(&decoder->lock, __FILE__, __LINE__);
  const bool ready = decoder->yuvGraphsReady != 0;
  LeaveCriticalLock(&decoder->lock);
  return ready;
}

int UpdateTextureGraph(MovieRecord* movie, int handle, GraphRecord* graph) {
  if (handle == g_convertingGraph) return 0;
  if (movie->theora) {
    TheoraDecoder* decoder = movie->decoder;
    const bool onDevice = QueryShaderModelLevel() >= 200 && !movie->noShaderConversion && decoder->imageMode != 1;
    const int prepared = PrepareTheoraFrameImages(decoder, onDevice ? 0 : 1, onDevice ? 1 : 0, 0, 0);
    if (prepared == 0 && movie->callbackRan) return 0;
    const int luma = GetTheoraLumaGraph(decoder);
    const int chroma = GetTheoraChromaGraph(decoder);
    // Graphs that could not take this frame go without it: the frame goes up
    // as its image, and the next call uploads the graphs again.
    if (onDevice && luma != -1 && chroma != -1 && YuvGraphsHoldCurrentFrame(decoder)) {
      TheoraMovieInfo info{};
      GetTheoraInfo(decoder, &info);
      ConvertYuvGraphs(movie, luma, chroma, handle, info.offsetX, info.offsetY);
    } else {
      TransferFrameImage(movie, GetTheoraFrameImage(decoder), handle, graph);
    }
    movie->callbackRan = 1;
    return 0;
  }
  if (movie->lumaGraph != -1 && movie->chromaGraph != -1) {
    ConvertYuvGraphs(movie, movie->lumaGraph, movie->chromaGraph, handle);
  } else {
    TransferFrameImage(movie, movie->currentImage, handle, graph);
  }
  return 0;
}

// A new graph of width x height with `channels` 8-bit channels, no alpha,
// one level, or -1.
int MakeChannelGraph(int width, int height, int channels) {
  GraphSetupParam setup;
  CaptureGraphSetupParam(&setup);
  setup.channelCount = channels;
  setup.channelBits = 8;
  setup.colorBits = 0;
  setup.alpha = 0;
  setup.keyAlpha = 0;
  setup.drawable = 0;
  setup.cubeMap = 0;
  setup.blendGraph = 0;
  setup.mipRequest = 0;
  return CreateEmptyGraphHandle(&setup, width, height, 0, 0, 0, 0, nullptr);
}

// Uploads rows of `channels` bytes per pixel into the whole graph.
int UploadPlane(const std::uint8_t* pixels, int pitch, int width, int height, int channels, int handle) {
  BASEIMAGE image{};
  SetupColorFormatFromMasks(&image.format, 8 * channels, 0, 0, 0, 0, channels, 8, 0);
  image.width = width;
  image.height = height;
  image.pitch = pitch;
  image.pixels = const_cast<std::uint8_t*>(pixels);
  const BaseImageRect rect{0, 0, width, height};
  return TransferImageToGraph(&rect, 0, 0, handle, &image, nullptr, 0, 0, 0, nullptr);
}

}  // namespace

int UploadMovieYuvGraphs(const std::uint8_t* luma, int lumaPitch, int width, int height, const std::uint8_t* chroma,
                         int chromaPitch, int chromaWidth, int chromaHeight, int* lumaGraph, int* chromaGraph) {
  if (luma == nullptr || chroma == nullptr || width <= 0 || height <= 0 || chromaWidth <= 0 || chromaHeight <= 0 ||
      lumaPitch < width || chromaPitch < chromaWidth * 2) {
    return -1;
  }
  const auto ensure = [](int* field, int w, int h, int channels) {
    if (*field != -1) return true;
    const int graph = MakeChannelGraph(w, h, channels);
    if (graph < 0) return false;
    *field = graph;
    SetHandleDeleteWatch(graph, field);
    return true;
  };
  if (!ensure(lumaGraph, width, height, 1) || !ensure(chromaGraph, chromaWidth, chromaHeight, 2)) return -1;
  if (UploadPlane(luma, lumaPitch, width, height, 1, *lumaGraph) < 0) return -1;
  return UploadPlane(chroma, chromaPitch, chromaWidth, chromaHeight, 2, *chromaGraph) < 0 ? -1 : 0;
}

int OpenGraphMovie(GraphLoadJob* job, int handle, const WCHAR* name, const void* memory, int size, int flag,
                   int movieOption, void* asyncContext) {
  int width = 0;
  int height = 0;
  const int movieHandle = OpenMovieHandle(handle, &job->load.movieSettings, name, memory, size, &width, &height,
                                          movieOption, 0, asyncContext != nullptr ? 1 : 0);
  if (movieHandle < 0) {
    AddLogFormatUTF16(u"Image File Load Error : %s \n", name != nullptr ? name : u"");
    return -1;
  }
  if (SetUpMovieGraph(job, handle, movieHandle, name, flag, asyncContext) < 0) {
    DeleteMovieHandle(movieHandle);
    return -1;
  }
  return 0;
}

int SetUpMovieGraph(GraphLoadJob* job, int handle, int movieHandle, const WCHAR* name, int flag,
                    void* asyncContext) {
  const MovieRecord* movie = GetMovieRecord(movieHandle);
  if (movie == nullptr) return -1;
  GraphSetupParam& setup = job->load.setup;
  setup.colorBits = GraphScreenBitDepth();
  // Only the platform's renderer gives frames with alpha, and this system has none.
  setup.alpha = 0;
  setup.channelCount = 0;
  setup.channelBits = 0;
  setup.keyAlpha = 0;
  setup.cubeMap = 0;
  setup.textureManaged = 0;
  setup.mipRequest = 0;
  setup.option1 = 1;
  setup.option2 = 0;
  setup.fixedSetup = 1;
  if (!movie->alphaHalf && QueryShaderModelLevel() >= 200) {
    // The frames are converted on the device into the graph.
    setup.drawable = 1;
    setup.screenAlpha = 0;
    setup.screenFloat = 0;
    setup.screenDepthBuffer = 0;
    setup.screenMipCount = 0;
    setup.screenChannelCount = 0;
  }

  const int width = movie->alphaHalf ? movie->width / 2 : movie->width;
  const int alpha = movie->alphaHalf ? 1 : setup.alpha;
  if (SetupGraphSourceBlock(&setup, handle, width, movie->height, flag, alpha, 0, 0, 0, -1, asyncContext) < 0) {
    AddLogFormatUTF16(u"Graph Handle Setup Error : %s", name != nullptr ? name : u"");
    return -1;
  }
  GraphRecord* graph = LookupGraphRecord(handle, 1);
  graph->source->movie = movieHandle;
  SetMovieFrameCallback(movieHandle, UpdateGraphFromMovieFrame,
                        reinterpret_cast<void*>(static_cast<std::intptr_t>(handle)));
  return 0;
}

int UpdateGraphFromMovieFrame(MovieRecord* movie, void* graphHandle) {
  const int handle = static_cast<int>(reinterpret_cast<std::intptr_t>(graphHandle));
  GraphRecord* graph = LookupGraphRecord(handle, 1);
  if (graph == nullptr || graph->source == nullptr) return 0;
  if (!graph->source->format.memImage) return UpdateTextureGraph(movie, handle, graph);
  return UpdateMemImgGraph(movie, graph);
}

int PlayGraphMovie(int handle, int playType, int option) {
  const int movie = MovieOfGraph(handle);
  if (movie == -2) return -1;
  return movie == -1 ? 0 : StartMoviePlayback(movie, playType, option);
}

int StopGraphMovie(int handle) {
  const int movie = MovieOfGraph(handle);
  if (movie == -2) return -1;
  return movie == -1 ? 0 : PauseMovieHandle(movie, 0);
}

int SeekGraphMovie(int handle, int milliseconds) {
  const int movie = MovieOfGraph(handle);
  if (movie == -2) return -1;
  return movie == -1 ? 0 : SeekMovieMs(movie, milliseconds);
}

int SetGraphMovieVolume(int volume, int handle) {
  const int movie = MovieOfGraph(handle);
  if (movie == -2) return -1;
  return movie == -1 ? 0 : SetMovieVolume(volume, movie);
}

int SetGraphMoviePlayRate(int handle, double rate) {
  const int movie = MovieOfGraph(handle);
  if (movie == -2) return -1;
  return movie == -1 ? 0 : SetMoviePlaybackRate(movie, rate);
}

int QueryGraphMoviePlayTime(int handle) {
  const int movie = MovieOfGraph(handle);
  if (movie == -2) return -1;
  return movie == -1 ? 0 : GetMoviePositionMs(movie);
}

}  // namespace MdLib
