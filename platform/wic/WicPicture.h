// The imaging layer's decoded pictures: each decoder turns a whole file into
// one DecodedPicture in memory when its frame is asked for; frames and the
// converter read from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Win32Wic.h"

namespace Platform::Wic {

// No picture's pixels (at four bytes a pixel, as the converter makes them)
// may pass 2 GiB.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 31;

struct DecodedPicture {
  UINT width = 0;
  UINT height = 0;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  UINT bytesPerPixel = 0;
  std::vector<BYTE> pixels;                 // top-down rows of width * bytesPerPixel bytes
  std::array<std::uint32_t, 256> palette{}; // 0xAARRGGBB, for 8bppIndexed
};

bool LooksLikeGif(const BYTE* data, std::size_t size);
bool LooksLikeBmp(const BYTE* data, std::size_t size);

// S_OK with the picture filled, or a failure (WINCODEC_ERR_BADIMAGE for
// damaged or hostile data, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for a layout
// not read, E_OUTOFMEMORY).
HRESULT DecodeGif(const BYTE* data, std::size_t size, DecodedPicture* picture);
HRESULT DecodeBmp(const BYTE* data, std::size_t size, DecodedPicture* picture);

}  // namespace Platform::Wic
