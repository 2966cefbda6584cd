// What the image loader tests share: running a loader over bytes in memory,
// a small PNG writer (every colour type and depth, Adam7, all five filters)
// built on zlib alone, and a BMP builder that lays out files byte by byte;
// and a rectangle of read-back pixels for the drawing tests.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdExtLib.h"
#include "MdFile.h"
#include "MdMemory.h"

namespace image_test {

using Bytes = std::vector<std::uint8_t>;

// An image record that frees its pixels when it goes.
struct OwnedImage {
  MdLib::BASEIMAGE image;
  OwnedImage() { std::memset(&image, 0, sizeof(image)); }
  ~OwnedImage() { MdLib::DisposeBaseImage(&image); }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  MdLib::BASEIMAGE* operator->() { return &image; }
  MdLib::BASEIMAGE* get() { return &image; }
  const std::uint8_t* Row(int y) const {
    return static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::size_t>(y) * image.pitch;
  }
};

// A rectangle of the draw target as 0xRRGGBB, row-major.
struct Region {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y - top) * static_cast<std::size_t>(right - left) +
                  static_cast<std::size_t>(x - left)];
  }
};

// Runs one table loader over the bytes through a memory stream, as the
// pipeline would (stream at 0, image cleared).
inline int RunLoader(MdLib::ImageLoaderFunc loader, const Bytes& data, MdLib::BASEIMAGE* image, int headerOnly = 0) {
  MdLib::MemoryStream* memory = MdLib::OpenMemoryStream(data.data(), data.size());
  if (memory == nullptr) return -2;
  MdLib::ImageLoaderStream stream;
  stream.callbacks = *MdLib::GetMemoryStreamCallbacks();
  stream.handle = memory;
  std::memset(image, 0, sizeof(*image));
  const int result = loader(&stream, image, headerOnly);
  MdLib::CloseMemoryStream(memory);
  return result;
}

// The whole pipeline's loader search over the bytes.
inline int RunAllLoaders(const Bytes& data, MdLib::BASEIMAGE* image, int headerOnly = 0) {
  MdLib::ImageLoadParams params;
  MdLib::InitImageLoadParams(&params, headerOnly);
  MdLib::MemoryStream* memory = MdLib::OpenMemoryStream(data.data(), data.size());
  if (memory == nullptr) return -2;
  MdLib::ImageLoaderStream stream;
  stream.callbacks = *MdLib::GetMemoryStreamCallbacks();
  stream.handle = memory;
  const int result = MdLib::RunImageLoaders(&params, &stream, image);
  MdLib::CloseMemoryStream(memory);
  return result;
}

// A small generator of reproducible values.
struct Lcg {
  std::uint32_t state;
  explicit Lcg(std::uint32_t seed) : state(seed) {}
  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// ---- PNG writer ----

inline void PutBE32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void PutChunk(Bytes& out, const char* type, const Bytes& body) {
  PutBE32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBE32(out, static_cast<std::uint32_t>(crc));
}

struct PngDesc {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int depth = 8;
  int colorType = 0;
  bool interlace = false;
  std::vector<std::uint16_t> samples;  // width * height * channels, row by row
  Bytes plte;                          // red, green, blue per entry
  Bytes trns;                          // the chunk's bytes as written
  int idatParts = 3;                   // the compressed data is spread over this many IDATs
  int filterBase = 0;                  // row r uses filter (r + filterBase) % 5
  int fixedFilter = -1;                // >= 0: every row uses this filter
};

inline int PngChannels(int colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

inline int PaethForTest(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Filters a finished row the way an encoder does: each byte less its
// predictor from the finished bytes.
inline Bytes FilterRow(int filter, const Bytes& done, const Bytes& up, std::size_t bpp) {
  Bytes out(done.size());
  for (std::size_t i = 0; i < done.size(); ++i) {
    const int a = i >= bpp ? done[i - bpp] : 0;
    const int b = up[i];
    const int c = i >= bpp ? up[i - bpp] : 0;
    int predictor = 0;
    switch (filter) {
      case 1: predictor = a; break;
      case 2: predictor = b; break;
      case 3: predictor = (a + b) / 2; break;
      case 4: predictor = PaethForTest(a, b, c); break;
      default: break;
    }
    out[i] = static_cast<std::uint8_t>(done[i] - predictor);
  }
  return out;
}

// The filtered scanlines of one (sub-)image given by its pixel coordinates.
inline void AppendFilteredRows(const PngDesc& desc, std::uint32_t x0, std::uint32_t y0, std::uint32_t dx,
                               std::uint32_t dy, Bytes& raw) {
  const int channels = PngChannels(desc.colorType);
  std::uint32_t pw = desc.width > x0 ? (desc.width - x0 + dx - 1) / dx : 0;
  std::uint32_t ph = desc.height > y0 ? (desc.height - y0 + dy - 1) / dy : 0;
  if (pw == 0 || ph == 0) return;
  const std::size_t rowBytes = (static_cast<std::size_t>(channels) * desc.depth * pw + 7) / 8;
  const std::size_t bpp = std::max<std::size_t>(1, static_cast<std::size_t>(channels * desc.depth / 8));
  Bytes previous(rowBytes, 0);
  for (std::uint32_t r = 0; r < ph; ++r) {
    const std::uint32_t y = y0 + r * dy;
    Bytes row(rowBytes, 0);
    std::size_t bit = 0;
    for (std::uint32_t c = 0; c < pw; ++c) {
      const std::uint32_t x = x0 + c * dx;
      for (int ch = 0; ch < channels; ++ch) {
        const std::uint16_t v = desc.samples[(static_cast<std::size_t>(y) * desc.width + x) * channels + ch];
        if (desc.depth == 16) {
          row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
          row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
        } else if (desc.depth == 8) {
          row[bit / 8] = static_cast<std::uint8_t>(v);
        } else {
          row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - desc.depth - bit % 8));
        }
        bit += desc.depth;
      }
    }
    const int filter = desc.fixedFilter >= 0 ? desc.fixedFilter : static_cast<int>((r + desc.filterBase) % 5);
    raw.push_back(static_cast<std::uint8_t>(filter));
    const Bytes filtered = FilterRow(filter, row, previous, bpp);
    raw.insert(raw.end(), filtered.begin(), filtered.end());
    previous = row;
  }
}

inline Bytes CompressZlib(const Bytes& raw, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
  out.resize(size);
  return out;
}

inline Bytes PngImageData(const PngDesc& desc) {
  Bytes raw;
  if (!desc.interlace) {
    AppendFilteredRows(desc, 0, 0, 1, 1, raw);
  } else {
    static const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) AppendFilteredRows(desc, p[0], p[1], p[2], p[3], raw);
  }
  return raw;
}

inline Bytes PngFromRawData(const PngDesc& desc, const Bytes& raw) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, desc.width);
  PutBE32(ihdr, desc.height);
  ihdr.push_back(static_cast<std::uint8_t>(desc.depth));
  ihdr.push_back(static_cast<std::uint8_t>(desc.colorType));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(desc.interlace ? 1 : 0);
  PutChunk(out, "IHDR", ihdr);
  PutChunk(out, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  if (!desc.plte.empty()) PutChunk(out, "PLTE", desc.plte);
  if (!desc.trns.empty()) PutChunk(out, "tRNS", desc.trns);
  const Bytes compressed = CompressZlib(raw);
  const int parts = desc.idatParts < 1 ? 1 : desc.idatParts;
  const std::size_t part = (compressed.size() + parts - 1) / parts;
  for (std::size_t at = 0; at < compressed.size(); at += part) {
    PutChunk(out, "IDAT", Bytes(compressed.begin() + at, compressed.begin() + std::min(compressed.size(), at + part)));
  }
  PutChunk(out, "IEND", Bytes());
  return out;
}

inline Bytes EncodePng(const PngDesc& desc) { return PngFromRawData(desc, PngImageData(desc)); }

// Random samples of the described depth; about one pixel in eight is made equal
// to the transparent key when one is given.
inline void FillSamples(PngDesc& desc, std::uint32_t seed, int paletteCount = 0) {
  Lcg lcg(seed);
  const int channels = PngChannels(desc.colorType);
  const std::uint32_t maxValue = desc.colorType == 3 ? static_cast<std::uint32_t>(paletteCount - 1)
                                                      : (1u << desc.depth) - 1;
  desc.samples.resize(static_cast<std::size_t>(desc.width) * desc.height * channels);
  for (std::size_t i = 0; i < desc.samples.size(); i += channels) {
    const bool key = !desc.trns.empty() && desc.colorType != 3 && lcg.Next() % 8 == 0;
    for (int ch = 0; ch < channels; ++ch) {
      std::uint16_t v = static_cast<std::uint16_t>(lcg.Next() % (maxValue + 1));
      if (key) v = static_cast<std::uint16_t>((desc.trns[2 * ch] << 8) | desc.trns[2 * ch + 1]);
      desc.samples[i + ch] = v;
    }
  }
}

// ---- BMP builder ----

inline void PutLE16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void PutLE32(Bytes& out, std::uint32_t v) {
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}

struct BmpDesc {
  std::int32_t width = 1;
  std::int32_t height = 1;          // negative: rows top-down
  int bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t headerSize = 40;    // larger headers are padded with zeros after the first 40 bytes
  std::uint32_t colorsUsed = 0;
  Bytes palette;                    // entries of 4 bytes as written
  std::vector<std::uint32_t> masks; // written after the 40 header bytes (inside a larger header)
  Bytes pixelData;                  // as stored in the file
};

inline Bytes BuildBmp(const BmpDesc& desc) {
  Bytes header;
  PutLE32(header, desc.headerSize);
  PutLE32(header, static_cast<std::uint32_t>(desc.width));
  PutLE32(header, static_cast<std::uint32_t>(desc.height));
  PutLE16(header, 1);
  PutLE16(header, static_cast<std::uint32_t>(desc.bitCount));
  PutLE32(header, desc.compression);
  PutLE32(header, static_cast<std::uint32_t>(desc.pixelData.size()));
  PutLE32(header, 2835);
  PutLE32(header, 2835);
  PutLE32(header, desc.colorsUsed);
  PutLE32(header, 0);
  for (std::uint32_t m : desc.masks) PutLE32(header, m);
  while (header.size() < desc.headerSize) header.push_back(0);
  Bytes out = {'B', 'M'};
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + header.size() + desc.palette.size());
  PutLE32(out, static_cast<std::uint32_t>(offset + desc.pixelData.size()));
  PutLE32(out, 0);
  PutLE32(out, offset);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), desc.palette.begin(), desc.palette.end());
  out.insert(out.end(), desc.pixelData.begin(), desc.pixelData.end());
  return out;
}

}  // namespace image_test
