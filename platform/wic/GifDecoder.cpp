// GIF through giflib's record reader: the records up to the first image are
// read (the graphics control extension before it gives the transparent
// index), the image's rows are decoded (interlaced ones into their places)
// and laid onto the logical screen. Pixels the frame does not cover take the
// transparent index when the frame has one, else the background index.
//
// giflib's whole-file reader is not used: it decodes every frame of an
// animation and allocates each frame's size before checking it against the
// data. Here every size is checked first: an LZW code of at least 3 bits
// stands for at most 4,096 pixels, so data of n bytes holds at most
// n * 8 / 3 * 4096 pixels, and a screen or frame larger than that is refused.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "WicPicture.h"

namespace Platform::Wic {

namespace {

constexpr std::uint64_t kMaxPixelsPerDataByte = 4096 * 8 / 3 + 1;

struct GifInput {
  const BYTE* data;
  std::size_t size;
  std::size_t position;
};

int ReadGifInput(GifFileType* gif, GifByteType* buffer, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t left = input->size - input->position;
  const std::size_t n = std::min(static_cast<std::size_t>(count), left);
  std::memcpy(buffer, input->data + input->position, n);
  input->position += n;
  return static_cast<int>(n);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Skips an extension's sub-blocks; the graphics control block sets the
// transparent index (-1: none).
bool ReadExtension(GifFileType* gif, int* transparentIndex) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) *transparentIndex = control.TransparentColor;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

HRESULT ReadFirstImage(GifFileType* gif, std::size_t dataSize, int transparentIndex, DecodedPicture* picture) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return WINCODEC_ERR_BADIMAGE;
  const GifImageDesc& desc = gif->Image;
  const std::uint64_t frameWidth = desc.Width > 0 ? static_cast<std::uint64_t>(desc.Width) : 0;
  const std::uint64_t frameHeight = desc.Height > 0 ? static_cast<std::uint64_t>(desc.Height) : 0;
  if (frameWidth * frameHeight > dataSize * kMaxPixelsPerDataByte) return WINCODEC_ERR_BADIMAGE;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) return WINCODEC_ERR_BADIMAGE;

  // Indices past the colour map are black.
  for (std::uint32_t& entry : picture->palette) entry = 0xFF000000u;
  const int colours = std::min(map->ColorCount, 256);
  for (int i = 0; i < colours; ++i) {
    const GifColorType& c = map->Colors[i];
    picture->palette[i] = 0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
  }
  if (transparentIndex >= 0 && transparentIndex < 256) picture->palette[transparentIndex] = 0;

  const int fill = transparentIndex >= 0 && transparentIndex < 256 ? transparentIndex : (gif->SBackGroundColor & 0xFF);
  const std::size_t width = picture->width;
  std::fill(picture->pixels.begin(), picture->pixels.end(), static_cast<BYTE>(fill));
  if (frameWidth == 0 || frameHeight == 0) return S_OK;

  std::vector<GifPixelType> frame;
  try {
    frame.resize(static_cast<std::size_t>(frameWidth * frameHeight));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const int rows = desc.Height;
  auto readRow = [&](int row) {
    return DGifGetLine(gif, frame.data() + static_cast<std::size_t>(row) * frameWidth, desc.Width) != GIF_ERROR;
  };
  if (desc.Interlace) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < rows; row += kStep[pass]) {
        if (!readRow(row)) return WINCODEC_ERR_BADIMAGE;
      }
    }
  } else {
    for (int row = 0; row < rows; ++row) {
      if (!readRow(row)) return WINCODEC_ERR_BADIMAGE;
    }
  }

  // The frame onto the screen, clipped to it.
  const std::int64_t left = desc.Left;
  const std::int64_t top = desc.Top;
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(frameHeight); ++y) {
    const std::int64_t screenY = top + y;
    if (screenY < 0 || screenY >= static_cast<std::int64_t>(picture->height)) continue;
    const std::int64_t firstX = std::max<std::int64_t>(0, -left);
    const std::int64_t endX = std::min<std::int64_t>(static_cast<std::int64_t>(frameWidth),
                                                     static_cast<std::int64_t>(width) - left);
    if (firstX >= endX) continue;
    std::memcpy(picture->pixels.data() + static_cast<std::size_t>(screenY) * width + static_cast<std::size_t>(left + firstX),
                frame.data() + static_cast<std::size_t>(y) * frameWidth + static_cast<std::size_t>(firstX),
                static_cast<std::size_t>(endX - firstX));
  }
  return S_OK;
}

}  // namespace

bool LooksLikeGif(const BYTE* data, std::size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

HRESULT DecodeGif(const BYTE* data, std::size_t size, DecodedPicture* picture) {
  if (!LooksLikeGif(data, size)) return WINCODEC_ERR_BADIMAGE;
  GifInput input{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadGifInput, &error);
  if (gif == nullptr) return WINCODEC_ERR_BADIMAGE;
  GifCloser closer{gif};

  if (gif->SWidth <= 0 || gif->SHeight <= 0) return WINCODEC_ERR_BADIMAGE;
  const std::uint64_t screenPixels = static_cast<std::uint64_t>(gif->SWidth) * static_cast<std::uint64_t>(gif->SHeight);
  if (screenPixels * 4 > kMaxPixelBytes || screenPixels > size * kMaxPixelsPerDataByte) return WINCODEC_ERR_BADIMAGE;
  picture->width = static_cast<UINT>(gif->SWidth);
  picture->height = static_cast<UINT>(gif->SHeight);
  picture->format = GUID_WICPixelFormat8bppIndexed;
  picture->bytesPerPixel = 1;
  try {
    picture->pixels.assign(static_cast<std::size_t>(screenPixels), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  int transparentIndex = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return WINCODEC_ERR_BADIMAGE;
    switch (type) {
      case EXTENSION_RECORD_TYPE:
        if (!ReadExtension(gif, &transparentIndex)) return WINCODEC_ERR_BADIMAGE;
        break;
      case IMAGE_DESC_RECORD_TYPE:
        return ReadFirstImage(gif, size, transparentIndex, picture);
      case TERMINATE_RECORD_TYPE:
        return WINCODEC_ERR_FRAMEMISSING;
      default:
        return WINCODEC_ERR_BADIMAGE;
    }
  }
}

}  // namespace Platform::Wic
