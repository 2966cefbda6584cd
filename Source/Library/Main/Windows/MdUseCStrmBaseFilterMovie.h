// The library's own DirectShow video renderer for movies: it accepts the
// RGB and YUV subtypes the graph's decoders give, keeps the latest frame in
// a buffer of its own (YUV frames converted to XRGB8 on the processor, rows
// of bottom-up RGB turned upright), and raises a new-frame flag that the
// movie player takes on the main thread.
// DoRenderSample runs on the graph's streaming thread, the player's calls on
// the main thread; the frame lock guards the frame buffer, its layout and
// the new-frame flag between the two.
#pragma once

#include <atomic>
#include <cstdint>

#include "DShowBase.h"
#include "MdBaseImage.h"

namespace MdLib {

// The renderer's class identifier (the layer's private block has none for it).
extern const CLSID CLSID_MovieRenderer;

// Index of each accepted subtype.
enum MovieRenderSubtype {
  MOVIE_RENDER_RGB24 = 0,
  MOVIE_RENDER_RGB32 = 1,
  MOVIE_RENDER_YV12 = 2,
  MOVIE_RENDER_NV12 = 3,
  MOVIE_RENDER_YUY2 = 4,
  MOVIE_RENDER_UYVY = 5,
  MOVIE_RENDER_YVYU = 6,
  MOVIE_RENDER_NV11 = 7,
  MOVIE_RENDER_RGB565 = 8,
  MOVIE_RENDER_RGB555 = 9,
  MOVIE_RENDER_RGB8 = 10,
};

// The largest frame side accepted (the image module's limit).
constexpr int MOVIE_RENDER_MAX_SIDE = 16384;

// The answer CheckMediaType gives for `type`, with the subtype's index in
// `index` on S_OK.
HRESULT ClassifyVideoType(const AM_MEDIA_TYPE* type, int* index);

class D_CMovieRender final : public D_CBaseVideoRenderer {
 public:
  D_CMovieRender(IUnknown* owner, HRESULT* result);
  ~D_CMovieRender() override;

  // S_OK for a video type in one of the eleven subtypes with a
  // VIDEOINFOHEADER (its index goes to checkedSubtypeIndex); E_POINTER for null; E_INVALIDARG
  // for another format type; E_FAIL otherwise, also for a format block too
  // short for its header (and palette) or a frame size outside
  // 1..MOVIE_RENDER_MAX_SIDE.
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  // Takes the connected type's size and layout and remakes the buffers.
  HRESULT SetMediaType(const D_CMediaType* type) override;
  // Copies (or converts) the sample into the frame buffer; E_POINTER for
  // null; a sample shorter than its frame is dropped.
  HRESULT DoRenderSample(IMediaSample* sample) override;

  // ---- the movie player's side (main thread) ----

  // 1 once a media type has been set, so that the frame's size and format are known.
  int HasFrameFormat();
  // A new image of the frame's size and colour format, zeroed: 0, or -1.
  int MakeFrameImage(BASEIMAGE* image);
  // When a new frame arrived since the last call: copies it into `image`
  // (remade when the frame's size or format changed), clears the flag and
  // gives 1. 0 when there is none; -1 when the image cannot be remade.
  int TakeNewFrame(BASEIMAGE* image);
  // 1 when YUV samples are kept as planes for the device to convert.
  int HasYuvBuffer();
  // When a new frame arrived since the last call and the renderer keeps YUV
  // planes: uploads them into the luma and chroma graphs (made when -1, see
  // UploadMovieYuvGraphs), clears the flag and gives 1; else 0.
  int TakeNewYuvFrame(int* lumaGraph, int* chromaGraph);

  // ---- the renderer's state, read by tests under no lock once the
  // streaming has stopped ----
  int mediaTypeSet = 0;
  // 1 when the device cannot convert YUV (shader model below 200): every
  // YUV sample is converted to XRGB8 here. 0: only the first is, and every
  // sample is split into yuvBuffer for the luma and chroma graphs.
  int noYuvBuffer = 1;
  int convertedOnce = 0;      // an RGB frame was made from a YUV sample
  std::uint8_t* yuvBuffer = nullptr;   // Y plane, then the U, V pairs
  int yWidth = 0, yHeight = 0, yPitch = 0;
  int uvWidth = 0, uvHeight = 0, uvPitch = 0;
  int convert = 0;            // YUV samples are converted into conversionImage
  BASEIMAGE* conversionImage = nullptr;
  int subtypeIndex = -1;          // of the type set, under the frame lock
  // Of the last type CheckMediaType accepted. Kept apart from subtypeIndex:
  // a type offered while streaming must not change how samples are read.
  std::atomic<int> checkedSubtypeIndex{-1};
  ColorPaletteEntry palette[256] = {};
  std::uint8_t* frameBuffer = nullptr;   // pitch x height bytes
  int newFrame = 0;
  int bottomUp = 0;           // the source rows run from the bottom up
  int width = 0, height = 0, pitch = 0;

 private:
  // Allocates what SetMediaType left missing: 0, or -1 when memory runs out.
  int EnsureFrameBuffers();
  void FreeBuffers();
  // Bytes a sample of the current type must hold.
  std::size_t SampleBytes() const;
  // The frame image's colour format for the current subtype.
  void FrameColorFormat(ColorFormat* format) const;
  int BytesPerPixel() const;

  D_CCritSec frameLock_;
};

// A new renderer with the one reference its creator holds, or null when
// memory runs out; `result` gets the construction's result.
D_CMovieRender* CreateMovieRenderer(IUnknown* owner, HRESULT* result);

}  // namespace MdLib
