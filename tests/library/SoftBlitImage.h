// Images for the software blits in every source kind, with pixel access, and the small
// random source that fills them: shared by the blit tests and the blitdigest tool, so it
// needs no test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MdMemImg.h"

namespace softblit_test {

using namespace MdLib;

enum class Kind { kPalette, kDirect, kAlpha };

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kPalette: return "palette";
    case Kind::kDirect: return "direct";
    case Kind::kAlpha: return "alpha";
  }
  return "?";
}

// A MEMIMG that is released at the end of its scope.
struct Image {
  MEMIMG image{};
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { ReleaseMemImg(&image); }

  MEMIMG* get() { return &image; }
  MemImgPixelBlock* block() { return image.block; }
  int bytes() const { return image.block->colorFormat->bytesPerPixel; }
  std::uint8_t* at(int x, int y) { return image.pixels + y * image.block->pitch + x * bytes(); }

  std::uint32_t Get(int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, at(x, y), static_cast<std::size_t>(bytes()));
    return v;
  }
  void Set(int x, int y, std::uint32_t v) { std::memcpy(at(x, y), &v, static_cast<std::size_t>(bytes())); }
  void SetPalette(int index, std::uint32_t v) {
    if (image.block->palette == nullptr) return;  // not a palette image
    const int entry = image.block->colorType == MEMIMG_COLORTYPE_R5G6B5 ? 2 : 4;
    std::memcpy(static_cast<std::uint8_t*>(image.block->palette) + index * entry, &v,
                static_cast<std::size_t>(entry));
  }
  std::size_t BlockBytes() const {
    return static_cast<std::size_t>(image.block->pitch) * static_cast<std::size_t>(image.block->height);
  }
  void Fill(std::uint32_t v) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) Set(x, y, v);
  }
};

inline std::uint16_t Rgb16(int r, int g, int b) {
  return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}
inline std::uint32_t Xrgb(int x, int r, int g, int b) {
  return (static_cast<std::uint32_t>(x) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// xorshift32: the same stream on every machine and build.
struct Random {
  std::uint32_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

}  // namespace softblit_test
