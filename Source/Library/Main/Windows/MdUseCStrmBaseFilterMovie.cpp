// The movie renderer. Every sample becomes a whole frame in the renderer's
// own buffer at once: YUV samples are converted to XRGB8 first (no graphics
// back end here converts YUV in its shaders, so the luma and chroma buffers
// a shader path would take are never made), RGB samples are copied, rows
// reversed when the stream is bottom-up. The buffer and its layout change
// only under the frame lock, which the movie player takes to copy the frame
// out, so a frame is never read half written.
#include "MdUseCStrmBaseFilterMovie.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "MdGraphicsMovie.h"
#include "MdMemory.h"

namespace MdLib {

// {5D8F2C61-3B7E-4A19-9C42-6E1D0B7A8F34}
const CLSID CLSID_MovieRenderer = {0x5d8f2c61, 0x3b7e, 0x4a19, {0x9c, 0x42, 0x6e, 0x1d, 0x0b, 0x7a, 0x8f, 0x34}};

namespace {

// The subtypes in the order they are compared, with their indexes.
struct SubtypeRow {
  // Points at a subtype GUID declared elsewhere; ClassifyVideoType compares the GUID's value, not
  // this pointer.
  const GUID* subtype;
  int index;
};

// ClassifyVideoType walks this table from front to back and stops at the first subtype equal to
// the offered one. Each GUID should therefore appear once. The index it stores is the enum value,
// not the row position.
const SubtypeRow kSubtypes[] = {
    {&MEDIASUBTYPE_RGB8, MOVIE_RENDER_RGB8},     {&MEDIASUBTYPE_RGB555, MOVIE_RENDER_RGB555},
    {&MEDIASUBTYPE_RGB565, MOVIE_RENDER_RGB565}, {&MEDIASUBTYPE_NV11, MOVIE_RENDER_NV11},
    {&MEDIASUBTYPE_YVYU, MOVIE_RENDER_YVYU},     {&MEDIASUBTYPE_UYVY, MOVIE_RENDER_UYVY},
    {&MEDIASUBTYPE_YUY2, MOVIE_RENDER_YUY2},     {&MEDIASUBTYPE_NV12, MOVIE_RENDER_NV12},
    {&MEDIASUBTYPE_YV12, MOVIE_RENDER_YV12},     {&MEDIASUBTYPE_RGB32, MOVIE_RENDER_RGB32},
    {&MEDIASUBTYPE_RGB24, MOVIE_RENDER_RGB24},
};

// True for indexes 2 through 7 (YV12, NV12, YUY2, UYVY, YVYU, NV11). This depends on those six
// being numbered in one run in MovieRenderSubtype, so RGB24, RGB32 and the RGB layouts numbered 8
// and up fall outside it.
bool IsYuv(int index) { return index >= MOVIE_RENDER_YV12 && index <= MOVIE_RENDER_NV11; }

// Splits a YUV sample into the Y plane and the U, V pairs: 0, or -1.
int Split(int index, const void* data, int width, int height, void* y, void* uv) {
  // Any index outside the six YUV layouts gives -1, and DoRenderSample then leaves newFrame alone
  // for that sample.
  switch (index) {
    case MOVIE_RENDER_YV12:
      return SplitYV12ToYAndUV(data, width, height, y, uv);
    case MOVIE_RENDER_NV12:
      return SplitNV12ToYAndUV(data, width, height, y, uv);
    case MOVIE_RENDER_YUY2:
      return SplitYUY2ToYAndUV(data, width, height, y, uv);
    case MOVIE_RENDER_UYVY:
      return SplitUYVYToYAndUV(data, width, height, y, uv);
    case MOVIE_RENDER_YVYU:
      return SplitYVYUToYAndUV(data, width, height, y, uv);
    case MOVIE_RENDER_NV11:
      return SplitNV11ToYAndUV(data, width, height, y, uv);
    default:
      return -1;
  }
}

// Bytes of one frame-buffer row: whole DWORDs for the RGB layouts, 4 per
// pixel for everything converted to XRGB8.
int FramePitch(int index, int width) {
  // Rounds up to a multiple of 4 by adding 3 and clearing the low two bits. RGB24 at width 5 gives
  // 15 + 3 = 18, masked to 16. RGB565 at width 3 gives 6 + 3 = 9, masked to 8. RGB8 at width 5
  // gives 8. RGB32 and every YUV layout take 4 * width, which needs no rounding.
  switch (index) {
    case MOVIE_RENDER_RGB24:
      return (3 * width + 3) & ~3;
    case MOVIE_RENDER_RGB565:
    case MOVIE_RENDER_RGB555:
      return (2 * width + 3) & ~3;
    case MOVIE_RENDER_RGB8:
      return (width + 3) & ~3;
    default:
      return 4 * width;
  }
}

// The frame block's minimum length: the header, and the palette for RGB8.
std::size_t FormatBytesNeeded(int index) {
  // RGB8 needs the whole VIDEOINFO because SetMediaType reads its bmiColors table for the palette.
  // Every other subtype needs only the VIDEOINFOHEADER that is copied out.
  return index == MOVIE_RENDER_RGB8 ? sizeof(VIDEOINFO) : sizeof(VIDEOINFOHEADER);
}

// Fills `image`, made by EnsureFrameBuffers at the frame's width and height, with the frame in
// XRGB8. A non-YUV index gives -1, and any nonzero result makes DoRenderSample drop the sample.
int Convert(int index, const void* source, int width, int height, BASEIMAGE* image) {
  switch (index) {
    case MOVIE_RENDER_YV12:
      return DecodeYV12ToXRGB32(source, width, height, image);
    case MOVIE_RENDER_NV12:
      return DecodeNV12ToXRGB32(source, width, height, image);
    case MOVIE_RENDER_YUY2:
      return DecodeYUY2ToXRGB32(source, width, height, image);
    case MOVIE_RENDER_UYVY:
      return DecodeUYVYToXRGB32(source, width, height, image);
    case MOVIE_RENDER_YVYU:
      return DecodeYVYUToXRGB32(source, width, height, image);
    case MOVIE_RENDER_NV11:
      return DecodeNV11ToXRGB32(source, width, height, image);
    default:
      return -1;
  }
}

}  // namespace

// The checks run in a fixed order. A null type gives E_POINTER before anything is read. A format
// type other than VideoInfo gives E_INVALIDARG even when the major type is not video. Only after
// that is the major type tested.
HRESULT ClassifyVideoType(const AM_MEDIA_TYPE* type, int* index) {
  if (type == nullptr) return E_POINTER;
  if (type->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  if (type->majortype != MEDIATYPE_Video) return E_FAIL;
  for (const SubtypeRow& row : kSubtypes) {
    if (type->subtype != *row.subtype) continue;
    // The header (and an 8-bit type's palette) must be there to be read, and
    // the size must be one a frame buffer can be made for.
    if (type->pbFormat == nullptr || type->cbFormat < FormatBytesNeeded(row.index)) return E_FAIL;
    // Copied out rather than read in place, so the header's alignment inside pbFormat does not
    // matter.
    VIDEOINFOHEADER header;
    std::memcpy(&header, type->pbFormat, sizeof(header));
    const LONG w = header.bmiHeader.biWidth, h = header.bmiHeader.biHeight;
    // A negative height marks a top-down frame, so heights from -MOVIE_RENDER_MAX_SIDE to -1 and
    // from 1 to MOVIE_RENDER_MAX_SIDE pass, while the width must be positive. A type whose subtype
    // matches but which fails here ends the search with E_FAIL.
    if (w < 1 || w > MOVIE_RENDER_MAX_SIDE || h == 0 || h < -MOVIE_RENDER_MAX_SIDE || h > MOVIE_RENDER_MAX_SIDE) {
      return E_FAIL;
    }
    *index = row.index;
    return S_OK;
  }
  // No row matched the offered subtype.
  return E_FAIL;
}

D_CMovieRender::D_CMovieRender(IUnknown* owner, HRESULT* result)
    : D_CBaseVideoRenderer(CLSID_MovieRenderer, "MovieRender", owner, result) {}

D_CMovieRender::~D_CMovieRender() { FreeBuffers(); }

// Releases each buffer only when it exists and nulls its pointer, so a second call, or a call
// before anything was allocated, does nothing. The conversion image needs both steps:
// DisposeBaseImage for its pixels, and delete for the struct that EnsureFrameBuffers made with
// new.
void D_CMovieRender::FreeBuffers() {
  if (conversionImage != nullptr) {
    DisposeBaseImage(conversionImage);
    delete conversionImage;
    conversionImage = nullptr;
  }
  if (frameBuffer != nullptr) {
    FreeMemoryBlock(frameBuffer);
    frameBuffer = nullptr;
  }
  if (yuvBuffer != nullptr) {
    FreeMemoryBlock(yuvBuffer);
    yuvBuffer = nullptr;
  }
}

HRESULT D_CMovieRender::CheckMediaType(const D_CMediaType* type) {
  int index = -1;
  const HRESULT result = ClassifyVideoType(type, &index);
  // Only an accepted type updates checkedSubtypeIndex; a rejected one leaves the last accepted
  // index in place.
  if (result == S_OK) checkedSubtypeIndex = index;
  return result;
}

HRESULT D_CMovieRender::SetMediaType(const D_CMediaType* type) {
  D_CAutoLock lock(&frameLock_);
  // The index comes from this type, not from whatever type was checked last.
  int index = -1;
  const HRESULT checked = ClassifyVideoType(type, &index);
  if (checked != S_OK) return checked;
  subtypeIndex = index;
  VIDEOINFOHEADER header;
  std::memcpy(&header, type->pbFormat, sizeof(header));
  width = header.bmiHeader.biWidth;
  // The frame is stored upright, so height is kept as a magnitude and the sign goes into bottomUp.
  // For example, biHeight 480 gives height 480 with bottomUp 1, and -480 gives 480 with bottomUp
  // 0.
  height = header.bmiHeader.biHeight < 0 ? -header.bmiHeader.biHeight : header.bmiHeader.biHeight;
  bottomUp = header.bmiHeader.biHeight > 0 ? 1 : 0;

  // The old buffers have the old layout, so all of them are freed before the new pitch and plane
  // sizes are worked out. EnsureFrameBuffers then makes them again at the new size.
  FreeBuffers();
  pitch = FramePitch(subtypeIndex, width);
  convert = 0;
  yWidth = yHeight = yPitch = uvWidth = uvHeight = uvPitch = 0;
  if (IsYuv(subtypeIndex)) {
    // The decoders write the XRGB8 image top-down, so a YUV frame is never flipped, whatever the
    // sign in the header.
    bottomUp = 0;
    convert = 1;
    // Decided once per media type. When the level is below 200, yuvBuffer is never made and every
    // YUV sample is converted on the processor.
    noYuvBuffer = QueryShaderModelLevel() < 200 ? 1 : 0;
    // The planes as the splitters write them: the 4:2:0 layouts one U, V
    // pair per 2 x 2 block, the packed ones per pixel pair, NV11 per four
    // pixels of a row.
    yWidth = yPitch = width;
    yHeight = height;
    if (subtypeIndex == MOVIE_RENDER_YV12 || subtypeIndex == MOVIE_RENDER_NV12) {
      // For width 5 and height 3 this gives uvWidth 2, uvHeight 1 and uvPitch 4. Each pitch row
      // holds the U, V pairs of one row of 2 x 2 blocks.
      uvWidth = width / 2;
      uvHeight = height / 2;
      uvPitch = width & ~1;
    } else if (subtypeIndex == MOVIE_RENDER_NV11) {
      // For width 10 and height 4 this gives uvWidth 2, uvHeight 4 and uvPitch 4, one row of pairs
      // for each frame row.
      uvWidth = width / 4;
      uvHeight = height;
      uvPitch = 2 * (width / 4);
    } else {
      // The packed layouts at width 5 give uvWidth 2 and uvPitch 4, with one row of pairs for each
      // frame row.
      uvWidth = width / 2;
      uvHeight = height;
      uvPitch = 2 * (width / 2);
    }
  }
  if (subtypeIndex == MOVIE_RENDER_RGB8) {
    const auto* info = reinterpret_cast<const VIDEOINFO*>(type->pbFormat);
    // All 256 entries are read, which ClassifyVideoType has allowed by checking that cbFormat
    // covers a whole VIDEOINFO. Each RGBQUAD is copied out and given an opaque alpha.
    for (int i = 0; i < 256; ++i) {
      RGBQUAD entry;
      std::memcpy(&entry, &info->bmiColors[i], sizeof(entry));
      palette[i].blue = entry.rgbBlue;
      palette[i].green = entry.rgbGreen;
      palette[i].red = entry.rgbRed;
      palette[i].alpha = 255;
    }
  }
  newFrame = 0;
  // Set before EnsureFrameBuffers, which refuses to allocate without it. It is cleared again on
  // failure, so HasFrameFormat and MakeFrameImage then report no format.
  mediaTypeSet = 1;
  if (EnsureFrameBuffers() != 0) {
    mediaTypeSet = 0;
    FreeBuffers();
    return E_OUTOFMEMORY;
  }
  // The base class is told of the type only after the buffers exist; on E_OUTOFMEMORY it never
  // sees the type.
  return D_CBaseVideoRenderer::SetMediaType(type);
}

int D_CMovieRender::EnsureFrameBuffers() {
  // Called from SetMediaType and at the start of every sample. It fills in only what is still
  // null, so a sample after an out-of-memory failure tries again for the missing buffers. Pieces
  // made before a failure are kept.
  if (!mediaTypeSet) return -1;
  if (convert && conversionImage == nullptr) {
    auto* image = new (std::nothrow) BASEIMAGE{};
    if (image == nullptr) return -1;
    if (CreateXRGB8BaseImage(width, height, image) != 0) {
      DisposeBaseImage(image);
      delete image;
      return -1;
    }
    conversionImage = image;
  }
  if (frameBuffer == nullptr) {
    // pitch x height bytes; for RGB24 at 5 x 3 that is 16 * 3 = 48. The block is zeroed, so a
    // frame read before the first sample holds zero bytes.
    const std::size_t bytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
    frameBuffer = static_cast<std::uint8_t*>(AllocMemoryBlock(bytes, __FILE__, __LINE__));
    if (frameBuffer == nullptr) return -1;
    std::memset(frameBuffer, 0, bytes);
  }
  if (yuvBuffer == nullptr && !noYuvBuffer && IsYuv(subtypeIndex)) {
    // The Y plane followed by the U, V plane: YV12 at 5 x 3 takes 5 * 3 + 4 * 1 = 19 bytes. These
    // planes are not zeroed.
    const std::size_t bytes = static_cast<std::size_t>(yPitch) * static_cast<std::size_t>(yHeight) +
                              static_cast<std::size_t>(uvPitch) * static_cast<std::size_t>(uvHeight);
    yuvBuffer = static_cast<std::uint8_t*>(AllocMemoryBlock(bytes, __FILE__, __LINE__));
    if (yuvBuffer == nullptr) return -1;
  }
  return 0;
}

// The least length DoRenderSample accepts. YV12 at 5 x 3 needs 15 + 2 * 2 * 1 = 19 bytes, the
// packed YUV forms need 2 bytes per pixel, and the RGB subtypes need pitch x height, so RGB24 at 5
// x 3 needs 48.
std::size_t D_CMovieRender::SampleBytes() const {
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  switch (subtypeIndex) {
    case MOVIE_RENDER_YV12:
      return w * h + 2 * (w / 2) * (h / 2);
    case MOVIE_RENDER_NV12:
      return w * h + w * (h / 2);
    case MOVIE_RENDER_YUY2:
    case MOVIE_RENDER_UYVY:
    case MOVIE_RENDER_YVYU:
      return 2 * w * h;
    case MOVIE_RENDER_NV11:
      return w * h + (w / 2) * h;
    default:
      return static_cast<std::size_t>(pitch) * h;
  }
}

HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
  // Every dropped sample still answers S_OK, so a bad sample, a short sample or a missing buffer
  // only skips that frame. Only a null sample gives an error.
  if (sample == nullptr) return E_POINTER;
  // The lock is held for the whole copy, so TakeNewFrame and TakeNewYuvFrame wait until the frame
  // is complete.
  D_CAutoLock lock(&frameLock_);
  if (EnsureFrameBuffers() != 0) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
  const LONG length = sample->GetActualDataLength();
  // A negative length, or one shorter than SampleBytes, is dropped before anything is read from
  // `data`.
  if (length < 0 || static_cast<std::size_t>(length) < SampleBytes()) return S_OK;

  // When planes are kept, every sample is split into them. Only the first sample also goes on to
  // the RGB conversion below; after it, convertedOnce makes later samples return here.
  if (yuvBuffer != nullptr) {
    // The device converts the planes; the frame buffer keeps the first
    // frame in RGB only.
    std::uint8_t* uv = yuvBuffer + static_cast<std::size_t>(yPitch) * static_cast<std::size_t>(yHeight);
    if (Split(subtypeIndex, data, width, height, yuvBuffer, uv) == 0) newFrame = 1;
    if (convertedOnce) return S_OK;
  }
  convertedOnce = 1;
  // RGB samples are read straight from the sample with the frame's own pitch, and converted ones
  // from conversionImage with that image's pitch.
  const std::uint8_t* source = data;
  std::size_t sourcePitch = static_cast<std::size_t>(pitch);
  if (convert) {
    if (Convert(subtypeIndex, data, width, height, conversionImage) != 0) return S_OK;
    source = static_cast<const std::uint8_t*>(conversionImage->pixels);
    sourcePitch = static_cast<std::size_t>(conversionImage->pitch);
  }
  const std::size_t rowBytes = static_cast<std::size_t>(pitch);
  // A bottom-up source is flipped, so frame row 0 takes source row height - 1. With height 3, rows
  // 0, 1 and 2 come from source rows 2, 1 and 0. Only RGB frames reach this branch with bottomUp
  // set.
  if (bottomUp) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(frameBuffer + static_cast<std::size_t>(y) * rowBytes,
                  source + static_cast<std::size_t>(height - 1 - y) * sourcePitch, rowBytes);
    }
  } else if (sourcePitch == rowBytes) {
    // The pitches match, so the rows are contiguous in both buffers and one copy moves the whole
    // frame.
    std::memcpy(frameBuffer, source, rowBytes * static_cast<std::size_t>(height));
  } else {
    for (int y = 0; y < height; ++y) {
      std::memcpy(frameBuffer + static_cast<std::size_t>(y) * rowBytes,
                  source + static_cast<std::size_t>(y) * sourcePitch, rowBytes);
    }
  }
  newFrame = 1;
  return S_OK;
}

// Bytes of one pixel in the frame buffer. TakeNewFrame copies width times this many bytes per row,
// so the pitch's padding is left out.
int D_CMovieRender::BytesPerPixel() const {
  switch (subtypeIndex) {
    case MOVIE_RENDER_RGB24:
      return 3;
    case MOVIE_RENDER_RGB565:
    case MOVIE_RENDER_RGB555:
      return 2;
    case MOVIE_RENDER_RGB8:
      return 1;
    default:
      return 4;
  }
}

void D_CMovieRender::FrameColorFormat(ColorFormat* format) const {
  // Zeroed first, so anything the setup call leaves unset holds zero.
  std::memset(format, 0, sizeof(*format));
  switch (subtypeIndex) {
    case MOVIE_RENDER_RGB24:
      SetupColorFormatRGB8(format);
      break;
    case MOVIE_RENDER_RGB565:
      SetupColorFormatR5G6B5(format);
      break;
    case MOVIE_RENDER_RGB555:
      SetupColorFormatX1R5G5B5(format);
      break;
    case MOVIE_RENDER_RGB8:
      SetupColorFormatPAL8(format, 0);
      // The palette captured in SetMediaType goes into the format, so a new RGB8 image is made
      // with it.
      std::memcpy(format->palette, palette, sizeof(palette));
      break;
    default:
      SetupColorFormatXRGB8(format);
      break;
  }
}

int D_CMovieRender::HasFrameFormat() {
  D_CAutoLock lock(&frameLock_);
  return mediaTypeSet && frameBuffer != nullptr ? 1 : 0;
}

int D_CMovieRender::MakeFrameImage(BASEIMAGE* image) {
  D_CAutoLock lock(&frameLock_);
  // The image is cleared before it is created, so a failed creation is disposed from a known
  // state. On success its pixels are zeroed over pitch x height bytes.
  if (!mediaTypeSet) return -1;
  ColorFormat format;
  FrameColorFormat(&format);
  std::memset(image, 0, sizeof(*image));
  if (CreateBaseImageWithFormat(width, height, &format, image) != 0) {
    DisposeBaseImage(image);
    return -1;
  }
  std::memset(image->pixels, 0, static_cast<std::size_t>(image->pitch) * static_cast<std::size_t>(height));
  return 0;
}

int D_CMovieRender::TakeNewFrame(BASEIMAGE* image) {
  D_CAutoLock lock(&frameLock_);
  // newFrame is shared with TakeNewYuvFrame. After a sample, whichever of the two runs first takes
  // the frame and clears the flag.
  if (!newFrame || frameBuffer == nullptr) return 0;
  ColorFormat format;
  FrameColorFormat(&format);
  // The caller's image is reused when it has pixels, the frame's size, the same bytes per pixel
  // and the same colour masks. Anything else, including an empty image, is disposed and made
  // again.
  const bool sameLayout = image->pixels != nullptr && image->width == width && image->height == height &&
                          image->format.bytesPerPixel == format.bytesPerPixel &&
                          image->format.redMask == format.redMask && image->format.greenMask == format.greenMask &&
                          image->format.blueMask == format.blueMask;
  if (!sameLayout) {
    DisposeBaseImage(image);
    if (CreateBaseImageWithFormat(width, height, &format, image) != 0) {
      DisposeBaseImage(image);
      return -1;
    }
  } else if (subtypeIndex == MOVIE_RENDER_RGB8) {
    // A reused RGB8 image still gets the current palette, because a new media type can change the
    // palette without changing the layout.
    std::memcpy(image->format.palette, palette, sizeof(palette));
  }
  // Copies width * BytesPerPixel bytes per row, so the frame buffer's DWORD padding is left out.
  // RGB24 at width 5 copies 15 of each 16-byte row, and each row goes to its own pitch in the
  // image.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(BytesPerPixel());
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(image->pixels) + static_cast<std::size_t>(y) * image->pitch,
                frameBuffer + static_cast<std::size_t>(y) * pitch, rowBytes);
  }
  newFrame = 0;
  return 1;
}

int D_CMovieRender::HasYuvBuffer() {
  D_CAutoLock lock(&frameLock_);
  return yuvBuffer != nullptr ? 1 : 0;
}

int D_CMovieRender::TakeNewYuvFrame(int* lumaGraph, int* chromaGraph) {
  D_CAutoLock lock(&frameLock_);
  if (!newFrame || yuvBuffer == nullptr) return 0;
  // The U, V pairs start right after the Y plane, yPitch * yHeight bytes in, where DoRenderSample
  // split them.
  const std::uint8_t* uv = yuvBuffer + static_cast<std::size_t>(yPitch) * static_cast<std::size_t>(yHeight);
  // The graph handles are passed through as given; UploadMovieYuvGraphs decides what a -1 handle
  // leads to.
  UploadMovieYuvGraphs(yuvBuffer, yPitch, yWidth, yHeight, uv, uvPitch, uvWidth, uvHeight, lumaGraph, chromaGraph);
  newFrame = 0;
  return 1;
}

D_CMovieRender* CreateMovieRenderer(IUnknown* owner, HRESULT* result) {
  HRESULT hr = S_OK;
  auto* renderer = new (std::nothrow) D_CMovieRender(owner, &hr);
  // The renderer is returned even when construction reported a failure in hr, so callers must
  // check `result`. It holds E_OUTOFMEMORY only when the allocation itself failed.
  if (result != nullptr) *result = renderer == nullptr ? E_OUTOFMEMORY : hr;
  return renderer;
}

}  // namespace MdLib
