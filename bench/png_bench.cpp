// Decoding one 640 x 480 RGBA PNG: the library's own in-memory decoder
// against the libpng loader on the same file in the same run, and the inflate
// of the file's image data alone, by zlib and by libdeflate (which the own
// decoder uses), as the floor that no decoder can pass. The file is written
// by libpng with all filters at the default level, from a picture of
// gradients, shapes and noise like a game's artwork.
//
// Beside them, each row filter on rows of 640 pixels of 1 to 8 bytes,
// byte by byte and in the form the decoder takes, which shows where a vector
// form pays.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdBaseImage.h"
#include "MdExtLib.h"
#include "MdExtLibPngFilter.h"
#include "MdFile.h"
#include "MdMemory.h"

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
  // A running game always holds blocks in the library's large-block heap; one
  // held for the run stands for them, so that the heap does not give its
  // memory back to the system after each image and fault it in anew for the
  // next.
  void* held = MdLib::AllocMemoryBlock(1 << 20, __FILE__, __LINE__);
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
  MdLib::FreeMemoryBlock(held);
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

void BM_PngInflateLibdeflate(benchmark::State& state) {
  const std::vector<std::uint8_t> data = ImageData(PngFile());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth * 4 + 1) * kHeight);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t size = 0;
    if (libdeflate_zlib_decompress(inflater, data.data(), data.size(), out.data(), out.size(), &size) !=
            LIBDEFLATE_SUCCESS ||
        size != out.size()) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(inflater);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Arguments: filter type, bytes per pixel, 0 byte by byte or 1 the decoder's form.
// Rows of 640 pixels, each unfiltered in place against the one above it.
void BM_PngUnfilterRows(benchmark::State& state) {
  const int filter = static_cast<int>(state.range(0));
  const std::size_t bpp = static_cast<std::size_t>(state.range(1));
  const bool decoderForm = state.range(2) != 0;
  constexpr std::size_t kRows = 64;
  const std::size_t rowBytes = kWidth * bpp;
  std::vector<std::uint8_t> rows((kRows + 1) * rowBytes);
  std::uint32_t seed = 99;
  for (std::uint8_t& b : rows) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  for (auto _ : state) {
    for (std::size_t r = 1; r <= kRows; ++r) {
      std::uint8_t* row = &rows[r * rowBytes];
      const std::uint8_t* up = row - rowBytes;
      if (decoderForm) {
        MdLib::UnfilterPngRow(filter, row, up, rowBytes, bpp);
      } else {
        MdLib::UnfilterPngRowScalar(filter, row, up, rowBytes, bpp);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRows * rowBytes));
}

void UnfilterCases(benchmark::internal::Benchmark* b) {
  for (int filter = 1; filter <= 4; ++filter) {
    for (int bpp : {1, 2, 3, 4, 6, 8}) {
      for (int form = 0; form <= 1; ++form) b->Args({filter, bpp, form});
    }
  }
}

BENCHMARK(BM_PngInflateFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngInflateLibdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOwnDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngUnfilterRows)->Apply(UnfilterCases)->ArgNames({"filter", "bpp", "vector"})->MinTime(0.1);

}  // namespace

BENCHMARK_MAIN();
