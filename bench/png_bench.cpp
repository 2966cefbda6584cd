// Decoding one 640 x 480 RGBA PNG: the library's own in-memory decoder
// against the libpng loader on the same file in the same run, and zlib's
// inflate of the file's image data alone as the floor that no decoder can
// pass. The file is written by libpng with all filters at the default level,
// from a picture of gradients, shapes and noise like a game's artwork.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdBaseImage.h"
#include "MdExtLib.h"
#include "MdFile.h"

namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

std::vector<std::uint8_t> MakePicture() {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>((state >> 24) & 7);
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      const int dx = static_cast<int>(x) - 320, dy = static_cast<int>(y) - 240;
      const bool inCircle = dx * dx + dy * dy < 150 * 150;
      p[0] = static_cast<std::uint8_t>((x * 255 / kWidth + noise) & 255);
      p[1] = static_cast<std::uint8_t>((y * 255 / kHeight + noise) & 255);
      p[2] = static_cast<std::uint8_t>(inCircle ? 200 : ((x ^ y) & 0x3F) + noise);
      p[3] = static_cast<std::uint8_t>(inCircle ? 255 : (x < 40 || y < 40 ? 0 : 160));
    }
  }
  return rgba;
}

std::vector<std::uint8_t> EncodeWithLibpng(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) std::abort();
  png_set_write_fn(png, &file, AppendToVector, NoFlush);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<std::size_t>(y) * kWidth * 4]));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// The zlib stream of all IDAT chunks, in order.
std::vector<std::uint8_t> ImageData(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> data;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = (static_cast<std::uint32_t>(file[at]) << 24) | (file[at + 1] << 16) |
                                 (file[at + 2] << 8) | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
      data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += length + 12;
  }
  return data;
}

const std::vector<std::uint8_t>& PngFile() {
  static const std::vector<std::uint8_t> file = EncodeWithLibpng(MakePicture());
  return file;
}

void RunDecoder(benchmark::State& state, MdLib::ImageLoaderFunc decoder) {
  const std::vector<std::uint8_t>& file = PngFile();
  MdLib::MemoryStream* memory = MdLib::OpenMemoryStream(file.data(), file.size());
  MdLib::ImageLoaderStream stream{*MdLib::GetMemoryStreamCallbacks(), memory};
  for (auto _ : state) {
    MdLib::BASEIMAGE image;
    std::memset(&image, 0, sizeof(image));
    stream.callbacks.Seek(memory, 0, MdLib::FILE_SEEK_SET);
    if (decoder(&stream, &image, 0) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    MdLib::DisposeBaseImage(&image);
  }
  MdLib::CloseMemoryStream(memory);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_PngOwnDecoder(benchmark::State& state) { RunDecoder(state, MdLib::DecodePngImageInMemory); }
void BM_PngLibpng(benchmark::State& state) { RunDecoder(state, MdLib::DecodePngImage); }

void BM_PngInflateFloor(benchmark::State& state) {
  const std::vector<std::uint8_t> data = ImageData(PngFile());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth * 4 + 1) * kHeight);
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK || size != out.size()) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_PngInflateFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOwnDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
