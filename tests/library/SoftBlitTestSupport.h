// Shared helpers of the software blit tests: images in every source kind, pixel
// access and a fixture that puts the software draw state into a known state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "MdBaseImage.h"
#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"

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
  void Fill(std::uint32_t v) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) Set(x, y, v);
  }
};

// Sets up `out` as a colour-type 0 / 1 image of the given kind (with the
// run-length buffer when `runLengthBuffer`), colour key `key`.
inline void MakeImage(Image& out, int width, int height, int colorType, Kind kind, std::uint32_t key = 0,
                      bool runLengthBuffer = false) {
  ASSERT_EQ(SetupMemImg(out.get(), width, height, -1, key, colorType, kind == Kind::kPalette ? 1 : 0,
                        kind == Kind::kAlpha ? 1 : 0, runLengthBuffer ? 1 : 0, nullptr),
            0);
}

// A one-byte-per-pixel blend-graph image.
inline void MakeGraph(Image& out, int width, int height) {
  ASSERT_EQ(SetupMemImg(out.get(), width, height, -1, 0, MEMIMG_COLORTYPE_BYTE, 0, 0, 0, nullptr), 0);
}

inline std::uint16_t Rgb16(int r, int g, int b) {
  return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}
inline std::uint32_t Xrgb(int x, int r, int g, int b) {
  return (static_cast<std::uint32_t>(x) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// Puts SoftDrawState into a known state for each test: tables built, a
// generous clip rectangle, mode 0, no bright, and a blend-graph table that
// maps each byte to itself (so a test chooses g by the graph byte).
class SoftBlitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildSoftDrawTables();
    const BaseImageRect clip{0, 0, 4096, 4096};
    SetSoftDrawClipRect(&clip);
    SetSoftDrawBlendMode(0, 255);
    SetSoftDrawBright(0xFFFFFFFFu);
    for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(i);
  }
  void SetClip(int l, int t, int r, int b) {
    const BaseImageRect clip{l, t, r, b};
    SetSoftDrawClipRect(&clip);
  }
};

}  // namespace softblit_test
