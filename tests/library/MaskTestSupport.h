// What the hardware mask-screen tests share: colours as 0xRRGGBB, a
// rectangle of the draw target read through one lock, the mask pattern
// with runs of passing and protecting bytes, mask handles made from a byte
// function, and a 16 x 16 sprite.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdHandle.h"
#include "MdMask.h"

namespace mask_test {

struct Rgb {
  int r, g, b;
};

inline std::uint32_t Pack(const Rgb& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b);
}

inline int Channel(std::uint32_t pixel, int index) { return static_cast<int>((pixel >> (16 - 8 * index)) & 0xFF); }

// A rectangle of the draw target as 0xRRGGBB, row-major.
struct Region {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y - top) * static_cast<std::size_t>(right - left) +
                  static_cast<std::size_t>(x - left)];
  }
};

inline Region ReadRegion(int left, int top, int right, int bottom) {
  using namespace MdLib;
  Region region{left, top, right, bottom, {}};
  BASEIMAGE image{};
  const BaseImageRect rect{left, top, right, bottom};
  EXPECT_EQ(LockGraphPixelsForRead(&rect, &image, -1, -1, -1, 0, 0), 0);
  if (image.pixels == nullptr) return region;
  for (int y = 0; y < bottom - top; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
    for (int x = 0; x < right - left; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * image.format.bytesPerPixel,
                  image.format.bytesPerPixel);
      int r = 0, g = 0, b = 0, a = 0;
      SplitFormatColorCodeF(&image.format, pixel, &r, &g, &b, &a);
      region.pixels.push_back(Pack(Rgb{r, g, b}));
    }
  }
  UnlockGraphPixels();
  return region;
}

// The mask byte of the test pattern at (x, y) of the mask: runs of passing
// and protecting bytes of several lengths, and protecting values other than
// 0xFF.
inline std::uint8_t PatternByte(int x, int y) {
  if ((x * 7 + y * 3) % 5 == 0) return 0;
  if ((x / 3 + y / 2) % 2 == 0) return 0;
  return (x + y) % 3 == 0 ? 0x01 : 0xFF;
}

// A mask handle of width x height with the bytes byte(x, y).
template <class ByteFn>
int MakeMask(int width, int height, ByteFn byte) {
  using namespace MdLib;
  const int handle = CreateHandle(HANDLETYPE_MASK, 0, -1);
  auto* record = reinterpret_cast<MaskHandleRecord*>(GetHandleRecord(handle));
  EXPECT_NE(record, nullptr);
  if (record == nullptr) return -1;
  EXPECT_EQ(CreateMaskMap(&record->pixels, &record->pitch, width, height, &record->valid), 0);
  record->width = width;
  record->height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) record->pixels[y * record->pitch + x] = byte(x, y);
  }
  return handle;
}

// A 16 x 16 opaque sprite and the same with black (the default transparent
// colour) on every fifth diagonal.
inline image_test::PngDesc SpritePng(bool keyed) {
  image_test::PngDesc png;
  png.width = 16;
  png.height = 16;
  png.colorType = 2;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      Rgb c{16 * x + 8, 16 * y + 8, (x * 37 + y * 11) % 256};
      if (keyed && (x + y) % 5 == 0) c = Rgb{0, 0, 0};
      png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(c.r), static_cast<std::uint16_t>(c.g),
                                             static_cast<std::uint16_t>(c.b)});
    }
  }
  return png;
}

// A 64 x 64 mask graph: red 4x and blue 4y at (x, y), green 100; with
// alpha, alpha 4y + 3.
inline image_test::PngDesc MaskGraphPng(bool withAlpha) {
  image_test::PngDesc png;
  png.width = 64;
  png.height = 64;
  png.colorType = withAlpha ? 6 : 2;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      png.samples.insert(png.samples.end(),
                         {static_cast<std::uint16_t>(4 * x), 100, static_cast<std::uint16_t>(4 * y)});
      if (withAlpha) png.samples.push_back(static_cast<std::uint16_t>(4 * y + 3));
    }
  }
  return png;
}

}  // namespace mask_test
