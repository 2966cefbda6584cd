// What the CPU filter operations share: the shader test, pixel rows of the
// ARGB8 work images (bytes B, G, R, A) and the luminance and colour-byte
// arithmetic. Internal to the graph filters.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdGraphFilter.h"
#include "MdGraphicsScreen.h"

namespace MdLib {
namespace filter_work {

// The operation hands its work to the back end.
inline bool ShadersReady() { return GraphicsSystem.shadersReady == 1; }

inline std::uint8_t* Row(BASEIMAGE& image, int y) {
  return static_cast<std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
}

// Luminance in 1/4096 units (at most 254 x 4096 + ...: Y >> 12 <= 254).
inline int Luma(int blue, int green, int red) { return 2404 * green + 1224 * red + 466 * blue; }

// A colour channel given as a real 0..1: truncated x 255, clamped.
inline int ColorByte(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<int>(scaled);
}

inline int ClampByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Calls pixel(source, dest) for every pixel of the work size, each pointer
// at the pixel's B byte.
template <typename PixelFn>
void ForEachPixel(GraphFilterContext* context, PixelFn pixel) {
  for (int y = 0; y < context->workHeight; ++y) {
    const std::uint8_t* s = Row(context->sourceImage, y);
    std::uint8_t* d = Row(context->destImage, y);
    for (int x = 0; x < context->workWidth; ++x, s += 4, d += 4) pixel(s, d);
  }
}

// As ForEachPixel, but each row first goes to rowStart(source, dest, width),
// which computes the row's leading pixels and returns how many; pixel()
// computes the rest.
template <typename RowFn, typename PixelFn>
void ForEachPixelAfterRowStart(GraphFilterContext* context, RowFn rowStart, PixelFn pixel) {
  for (int y = 0; y < context->workHeight; ++y) {
    const std::uint8_t* s = Row(context->sourceImage, y);
    std::uint8_t* d = Row(context->destImage, y);
    const int done = rowStart(s, d, context->workWidth);
    s += static_cast<std::ptrdiff_t>(done) * 4;
    d += static_cast<std::ptrdiff_t>(done) * 4;
    for (int x = done; x < context->workWidth; ++x, s += 4, d += 4) pixel(s, d);
  }
}

}  // namespace filter_work
}  // namespace MdLib
