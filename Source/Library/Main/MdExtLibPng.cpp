// PNG files: the library's own decoder for the common files, read where they
// lie in memory, and libpng for everything that decoder leaves and for saving.
// The own decoder knows the size of its image data before inflating it, so it
// inflates the whole zlib stream in one call with libdeflate, which is more
// than twice as fast as zlib's streaming inflate at that.
#include "MdExtLib.h"

#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MdExtLibPngFilter.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate cannot expand data by more than about 1032 times; a header that
// promises more than that from its image data is not a real file.
constexpr std::uint64_t kMaxInflateRatio = 1040;

std::uint32_t ReadBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint16_t ReadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t ChunkType(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d));
}

constexpr std::uint32_t kChunkIHDR = ChunkType('I', 'H', 'D', 'R');
constexpr std::uint32_t kChunkPLTE = ChunkType('P', 'L', 'T', 'E');
constexpr std::uint32_t kChunkTRNS = ChunkType('t', 'R', 'N', 'S');
constexpr std::uint32_t kChunkIDAT = ChunkType('I', 'D', 'A', 'T');
constexpr std::uint32_t kChunkIEND = ChunkType('I', 'E', 'N', 'D');

// What the chunk walk found.
struct PngChunkInfo {
  std::uint32_t width;
  std::uint32_t height;
  int bitDepth;
  int colorType;
  int compressionMethod;
  int filterMethod;
  int interlaceMethod;
  const std::uint8_t* palette;   // PLTE data
  int paletteCount;              // entries, at most 256
  const std::uint8_t* trns;      // tRNS data
  int trnsLength;                // bytes, at most 256
  std::uint64_t idatTotal;       // bytes of all IDAT chunks
  const std::uint8_t* idatData;  // the first IDAT chunk that is not empty
  int idatParts;                 // IDAT chunks that are not empty
};

// libpng's messages: an error while reading is kept as the load's reason,
// one while writing only ends the save; warnings go nowhere. Either way
// nothing reaches stderr, and the error returns through the set-up's setjmp.
[[noreturn]] void PngReadError(png_structp png, png_const_charp message) {
  NoteImageDecodeFailure("libpng", message);
  png_longjmp(png, 1);
}

[[noreturn]] void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngWarning(png_structp, png_const_charp) {}

// The transparent colour of grey and RGB images, as full sample values.
struct PngKey {
  std::uint32_t gray;
  std::uint32_t red;
  std::uint32_t green;
  std::uint32_t blue;
};

// Walks the chunks from offset 8 to IEND, never past the data. 0, or -1 for
// anything this decoder leaves to libpng: a chunk running past the end, no
// IEND, a missing, late or repeated IHDR, a repeated PLTE, IDAT chunks that
// are not consecutive, or a grey or RGB tRNS not of the key's own size.
// PLTE and tRNS are taken wherever they stand and the last tRNS wins: a
// sprite's transparency survives a chunk order or length that libpng would
// drop it for. Each is limited to 256 entries, and nothing is read beyond
// the chunk's own length.
int WalkPngChunks(const std::uint8_t* data, std::size_t size, PngChunkInfo* info) {
  std::memset(info, 0, sizeof(*info));
  std::size_t at = 8;
  bool seenIhdr = false;
  bool seenPlte = false;
  bool seenIdat = false;
  bool idatEnded = false;
  bool seenIend = false;
  while (!seenIend) {
    if (size - at < 12) return -1;
    const std::uint32_t length = ReadBE32(data + at);
    const std::uint32_t type = ReadBE32(data + at + 4);
    if (length > 0x7FFFFFFFu || length > size - at - 12) return -1;
    const std::uint8_t* body = data + at + 8;
    if (!seenIhdr && type != kChunkIHDR) return -1;
    if (seenIdat && type != kChunkIDAT) idatEnded = true;
    switch (type) {
      case kChunkIHDR:
        if (seenIhdr || length != 13) return -1;
        seenIhdr = true;
        info->width = ReadBE32(body);
        info->height = ReadBE32(body + 4);
        info->bitDepth = body[8];
        info->colorType = body[9];
        info->compressionMethod = body[10];
        info->filterMethod = body[11];
        info->interlaceMethod = body[12];
        break;
      case kChunkPLTE:
        if (seenPlte) return -1;
        seenPlte = true;
        // Whole entries only: a trailing partial entry is not read.
        info->palette = body;
        info->paletteCount = static_cast<int>(length / 3 > 256 ? 256 : length / 3);
        break;
      case kChunkTRNS:
        info->trns = body;
        info->trnsLength = static_cast<int>(length > 256 ? 256 : length);
        break;
      case kChunkIDAT:
        if (idatEnded) return -1;
        seenIdat = true;
        info->idatTotal += length;
        if (length != 0 && info->idatParts++ == 0) info->idatData = body;
        break;
      case kChunkIEND:
        seenIend = true;
        break;
      default:
        break;
    }
    at += static_cast<std::size_t>(length) + 12;
  }
  if (!seenIhdr || !seenIdat) return -1;
  // A grey or RGB key is used only in the size the format gives it; any other
  // size is left to libpng, which decides what to make of it. A palette tRNS
  // of any length gives its alphas to the first entries and 255 to the rest.
  if (info->trns != nullptr) {
    switch (info->colorType) {
      case 0:
        if (info->trnsLength != 2) return -1;
        break;
      case 2:
        if (info->trnsLength != 6) return -1;
        break;
      case 3:
        break;
      default:
        info->trns = nullptr;   // grey and alpha, RGB and alpha: ignored
        info->trnsLength = 0;
        break;
    }
  }
  return 0;
}

// ---- row conversion, one loop per colour type and depth ----

// RGBA8 -> blue, green, red, alpha: red and blue change places in each pixel.
void ConvertRgba8Row(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0xFF);
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * static_cast<std::size_t>(x)));
    const __m128i swapped = _mm_or_si128(_mm_and_si128(v, keep),
                                         _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                      _mm_slli_epi32(_mm_and_si128(v, low), 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x)), swapped);
  }
#endif
  for (; x < width; ++x) {
    const std::uint8_t* s = in + 4 * static_cast<std::size_t>(x);
    std::uint8_t* d = out + 4 * static_cast<std::size_t>(x);
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = s[3];
  }
}

// Samples of Step bytes (1: 8-bit, 2: 16-bit, of which the high byte is kept).
template <int Step>
void ConvertRgbaRow(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* s = in + 4 * Step * static_cast<std::size_t>(x);
    std::uint8_t* d = out + 4 * static_cast<std::size_t>(x);
    d[0] = s[2 * Step];
    d[1] = s[Step];
    d[2] = s[0];
    d[3] = s[3 * Step];
  }
}

template <int Step>
void ConvertRgbRow(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* s = in + 3 * Step * static_cast<std::size_t>(x);
    std::uint8_t* d = out + 3 * static_cast<std::size_t>(x);
    d[0] = s[2 * Step];
    d[1] = s[Step];
    d[2] = s[0];
  }
}

template <int Step>
void ConvertGrayAlphaRow(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* s = in + 2 * Step * static_cast<std::size_t>(x);
    std::uint8_t* d = out + 4 * static_cast<std::size_t>(x);
    d[0] = d[1] = d[2] = s[0];
    d[3] = s[Step];
  }
}

template <int Step>
void ConvertGrayRow(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width) {
  if constexpr (Step == 1) {
    std::memcpy(out, in, width);
  } else {
    for (std::uint32_t x = 0; x < width; ++x) out[x] = in[Step * static_cast<std::size_t>(x)];
  }
}

// RGB against the key, each sample whole -> ARGB8.
template <int Step>
void ConvertRgbKeyRow(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width, const PngKey& key) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* s = in + 3 * Step * static_cast<std::size_t>(x);
    std::uint8_t* d = out + 4 * static_cast<std::size_t>(x);
    std::uint32_t red = s[0], green = s[Step], blue = s[2 * Step];
    if constexpr (Step == 2) {
      red = ReadBE16(s);
      green = ReadBE16(s + 2);
      blue = ReadBE16(s + 4);
    }
    d[0] = s[2 * Step];
    d[1] = s[Step];
    d[2] = s[0];
    d[3] = (red == key.red && green == key.green && blue == key.blue) ? 0 : 255;
  }
}

// Grey samples of Depth bits against the key, the sample whole -> ARGB8.
template <int Depth>
void ConvertGrayKeyRow(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width, std::uint32_t key) {
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t sample;
    std::uint8_t grey;
    if constexpr (Depth == 16) {
      sample = ReadBE16(in + 2 * static_cast<std::size_t>(x));
      grey = static_cast<std::uint8_t>(sample >> 8);
    } else if constexpr (Depth == 8) {
      sample = in[x];
      grey = static_cast<std::uint8_t>(sample);
    } else {
      constexpr int kPerByte = 8 / Depth;
      constexpr int kMask = (1 << Depth) - 1;
      const int shift = 8 - Depth * (static_cast<int>(x % kPerByte) + 1);
      sample = (in[x / kPerByte] >> shift) & kMask;
      grey = static_cast<std::uint8_t>(sample * 255 / kMask);
    }
    std::uint8_t* d = out + 4 * static_cast<std::size_t>(x);
    d[0] = d[1] = d[2] = grey;
    d[3] = sample == key ? 0 : 255;
  }
}

// Unpacks 1-, 2- or 4-bit samples, most significant bits first, through a
// table of the output value of each sample.
template <int Depth>
void UnpackRow(std::uint8_t* out, const std::uint8_t* in, std::uint32_t width, const std::uint8_t* values) {
  constexpr int kPerByte = 8 / Depth;
  constexpr int kMask = (1 << Depth) - 1;
  std::uint32_t x = 0;
  for (; x + kPerByte <= width; x += kPerByte) {
    const int byte = *in++;
    for (int k = 0; k < kPerByte; ++k) out[x + k] = values[(byte >> (8 - Depth * (k + 1))) & kMask];
  }
  if (x < width) {
    const int byte = *in;
    for (int k = 0; x < width; ++k, ++x) out[x] = values[(byte >> (8 - Depth * (k + 1))) & kMask];
  }
}

// The conversion of one colour type and depth, chosen once per image.
enum class PngRowKind {
  Gray8, Gray16, GrayKey1, GrayKey2, GrayKey4, GrayKey8, GrayKey16, Unpack1, Unpack2, Unpack4,
  Rgb8, Rgb16, RgbKey8, RgbKey16, GrayAlpha8, GrayAlpha16, Rgba8, Rgba16,
};

void ConvertPngRow(PngRowKind kind, std::uint8_t* out, const std::uint8_t* in, std::uint32_t width, const PngKey& key,
                   const std::uint8_t* values) {
  switch (kind) {
    case PngRowKind::Gray8: ConvertGrayRow<1>(out, in, width); break;
    case PngRowKind::Gray16: ConvertGrayRow<2>(out, in, width); break;
    case PngRowKind::GrayKey1: ConvertGrayKeyRow<1>(out, in, width, key.gray); break;
    case PngRowKind::GrayKey2: ConvertGrayKeyRow<2>(out, in, width, key.gray); break;
    case PngRowKind::GrayKey4: ConvertGrayKeyRow<4>(out, in, width, key.gray); break;
    case PngRowKind::GrayKey8: ConvertGrayKeyRow<8>(out, in, width, key.gray); break;
    case PngRowKind::GrayKey16: ConvertGrayKeyRow<16>(out, in, width, key.gray); break;
    case PngRowKind::Unpack1: UnpackRow<1>(out, in, width, values); break;
    case PngRowKind::Unpack2: UnpackRow<2>(out, in, width, values); break;
    case PngRowKind::Unpack4: UnpackRow<4>(out, in, width, values); break;
    case PngRowKind::Rgb8: ConvertRgbRow<1>(out, in, width); break;
    case PngRowKind::Rgb16: ConvertRgbRow<2>(out, in, width); break;
    case PngRowKind::RgbKey8: ConvertRgbKeyRow<1>(out, in, width, key); break;
    case PngRowKind::RgbKey16: ConvertRgbKeyRow<2>(out, in, width, key); break;
    case PngRowKind::GrayAlpha8: ConvertGrayAlphaRow<1>(out, in, width); break;
    case PngRowKind::GrayAlpha16: ConvertGrayAlphaRow<2>(out, in, width); break;
    case PngRowKind::Rgba8: ConvertRgba8Row(out, in, width); break;
    case PngRowKind::Rgba16: ConvertRgbaRow<2>(out, in, width); break;
  }
}

PngRowKind ChoosePngRowKind(int colorType, int depth, bool trns) {
  const bool wide = depth == 16;
  switch (colorType) {
    case 0:
      if (trns) {
        switch (depth) {
          case 1: return PngRowKind::GrayKey1;
          case 2: return PngRowKind::GrayKey2;
          case 4: return PngRowKind::GrayKey4;
          case 8: return PngRowKind::GrayKey8;
          default: return PngRowKind::GrayKey16;
        }
      }
      [[fallthrough]];
    case 3:
      switch (depth) {
        case 1: return PngRowKind::Unpack1;
        case 2: return PngRowKind::Unpack2;
        case 4: return PngRowKind::Unpack4;
        case 8: return PngRowKind::Gray8;
        default: return PngRowKind::Gray16;
      }
    case 2:
      if (trns) return wide ? PngRowKind::RgbKey16 : PngRowKind::RgbKey8;
      return wide ? PngRowKind::Rgb16 : PngRowKind::Rgb8;
    case 4:
      return wide ? PngRowKind::GrayAlpha16 : PngRowKind::GrayAlpha8;
    default:
      return wide ? PngRowKind::Rgba16 : PngRowKind::Rgba8;
  }
}

// Inflates the image data, all IDAT chunks as one zlib stream, into decoded.
// The stream must end and give exactly decodedSize bytes; whatever follows
// its end is ignored. The chunks are joined into one block first when there
// are several; one is read where it lies. 0 or -1.
int InflatePngData(const std::uint8_t* data, std::size_t size, const PngChunkInfo& info, std::uint8_t* decoded,
                   std::size_t decodedSize) {
  if (info.idatParts == 0) return -1;
  const std::uint8_t* input = info.idatData;
  std::size_t inputSize = static_cast<std::size_t>(info.idatTotal);
  std::uint8_t* joined = nullptr;
  if (info.idatParts > 1) {
    joined = static_cast<std::uint8_t*>(AllocMemoryBlock(inputSize, __FILE__, __LINE__));
    if (joined == nullptr) return -1;
    // The walk was checked before: every chunk up to IEND lies inside the
    // data, and their IDAT bodies add up to idatTotal.
    std::size_t filled = 0;
    for (std::size_t at = 8; size - at >= 12;) {
      const std::uint32_t length = ReadBE32(data + at);
      const std::uint32_t type = ReadBE32(data + at + 4);
      if (type == kChunkIEND) break;
      if (type == kChunkIDAT) {
        if (length > inputSize - filled) break;
        std::memcpy(joined + filled, data + at + 8, length);
        filled += length;
      }
      at += static_cast<std::size_t>(length) + 12;
    }
    input = joined;
    inputSize = filled;
  }
  int result = -1;
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater != nullptr) {
    std::size_t inputUsed = 0;
    std::size_t produced = 0;
    if (libdeflate_zlib_decompress_ex(inflater, input, inputSize, decoded, decodedSize, &inputUsed, &produced) ==
            LIBDEFLATE_SUCCESS &&
        produced == decodedSize) {
      result = 0;
    }
    libdeflate_free_decompressor(inflater);
  }
  FreeMemoryBlock(joined);
  return result;
}

int DecodePngFromMemory(const std::uint8_t* data, std::size_t size, BASEIMAGE* image, int headerOnlyFlag) {
  if (size < 8 || std::memcmp(data, kPngSignature, 8) != 0) return -1;
  PngChunkInfo info;
  if (WalkPngChunks(data, size, &info) != 0) return -1;
  if (info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFFu || info.height > 0x7FFFFFFFu) return -1;
  if (info.compressionMethod != 0 || info.filterMethod != 0 || info.interlaceMethod != 0) return -1;

  const int depth = info.bitDepth;
  const bool trns = info.trns != nullptr;
  int samples;             // samples per file pixel
  int outBytes;            // bytes per output pixel
  switch (info.colorType) {
    case 0:
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return -1;
      samples = 1;
      outBytes = trns ? 4 : 1;
      break;
    case 2:
      if (depth != 8 && depth != 16) return -1;
      samples = 3;
      outBytes = trns ? 4 : 3;
      break;
    case 3:
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
      if (info.palette == nullptr || info.paletteCount == 0) return -1;
      samples = 1;
      outBytes = 1;
      break;
    case 4:
      if (depth != 8 && depth != 16) return -1;
      samples = 2;
      outBytes = 4;
      break;
    case 6:
      if (depth != 8 && depth != 16) return -1;
      samples = 4;
      outBytes = 4;
      break;
    default:
      return -1;
  }

  const std::uint64_t width = info.width;
  const std::uint64_t height = info.height;
  const std::uint64_t pitch = width * static_cast<std::uint64_t>(outBytes);
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(samples) * depth * width + 7) / 8;
  const std::uint64_t decodedSize = height * (rowBytes + 1);
  if (pitch > 0x7FFFFFFFu || decodedSize > 0xFFFFFFFFu || pitch * height > 0xFFFFFFFFu) return -1;
  if (decodedSize > info.idatTotal * kMaxInflateRatio) return -1;

  image->width = static_cast<int>(info.width);
  image->height = static_cast<int>(info.height);
  ColorFormat* format = &image->format;
  PngKey key = {0x10000u, 0x10000u, 0x10000u, 0x10000u};  // matches no sample
  switch (info.colorType) {
    case 0:
      if (trns) {
        SetupColorFormatARGB8(format);
        key.gray = ReadBE16(info.trns);
      } else {
        SetupColorFormatGray(format);
      }
      break;
    case 2:
      if (trns) {
        SetupColorFormatARGB8(format);
        key.red = ReadBE16(info.trns);
        key.green = ReadBE16(info.trns + 2);
        key.blue = ReadBE16(info.trns + 4);
      } else {
        SetupColorFormatRGB8(format);
      }
      break;
    case 3:
      SetupColorFormatPAL8(format, trns ? 1 : 0);
      for (int i = 0; i < info.paletteCount; ++i) {
        format->palette[i].blue = info.palette[3 * i + 2];
        format->palette[i].green = info.palette[3 * i + 1];
        format->palette[i].red = info.palette[3 * i];
      }
      format->maxPaletteIndex = info.paletteCount - 1;
      for (int i = 0; i < 256; ++i) {
        format->palette[i].alpha = !trns ? 0 : i < info.trnsLength ? info.trns[i] : 255;
      }
      break;
    default:
      SetupColorFormatARGB8(format);
      break;
  }
  image->pitch = static_cast<int>(pitch);
  if (headerOnlyFlag != 0) return 0;

  auto* pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(pitch * height), __FILE__, __LINE__));
  auto* decoded = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(decodedSize), __FILE__, __LINE__));
  // A row of zeros stands above the first row.
  auto* zeroRow = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(static_cast<std::size_t>(rowBytes), __FILE__, __LINE__));
  int result = -1;
  if (pixels != nullptr && decoded != nullptr && zeroRow != nullptr &&
      InflatePngData(data, size, info, decoded, static_cast<std::size_t>(decodedSize)) == 0) {
    const std::size_t rb = static_cast<std::size_t>(rowBytes);
    const std::size_t p = static_cast<std::size_t>(pitch);
    const std::size_t bpp = depth < 8 ? 1 : static_cast<std::size_t>(samples * depth / 8);
    const PngRowKind kind = ChoosePngRowKind(info.colorType, depth, trns);
    std::uint8_t values[16];
    const int maxValue = depth < 8 ? (1 << depth) - 1 : 255;
    for (int i = 0; i < 16; ++i) {
      values[i] = static_cast<std::uint8_t>(info.colorType == 3 ? i : (i & maxValue) * 255 / maxValue);
    }
    // Each row is unfiltered where it lies in the decoded buffer, against the
    // finished row above it there, and converted into the output at once,
    // while both are still in the cache.
    const std::uint8_t* up = zeroRow;
    result = 0;
    for (std::uint32_t y = 0; y < info.height; ++y) {
      std::uint8_t* row = decoded + static_cast<std::size_t>(y) * (rb + 1);
      if (UnfilterPngRow(row[0], row + 1, up, rb, bpp) != 0) {
        result = -1;  // no such filter: the file is left to libpng
        break;
      }
      ConvertPngRow(kind, pixels + static_cast<std::size_t>(y) * p, row + 1, info.width, key, values);
      up = row + 1;
    }
  }
  FreeMemoryBlock(zeroRow);
  FreeMemoryBlock(decoded);
  if (result != 0) {
    FreeMemoryBlock(pixels);
    return -1;
  }
  image->pixels = pixels;
  return 0;
}

// ---- libpng ----

// Raises libpng's error when fewer bytes than asked remain before the end
// recorded at set-up, else reads them through the stream.
void PngStreamRead(png_structp png, png_bytep buffer, png_size_t length) {
  auto* record = static_cast<PngStreamReadRecord*>(png_get_io_ptr(png));
  ImageLoaderStream* stream = record->stream;
  const std::int64_t position = stream->callbacks.Tell(stream->handle);
  if (record->dataSize - position < static_cast<std::int64_t>(length)) png_error(png, "Read Error");
  if (length != 0 && stream->callbacks.Read(buffer, 1, length, stream->handle) != length) {
    png_error(png, "Read Error");
  }
}

int SetupPngStreamRead(png_structp png, PngStreamReadRecord* record, ImageLoaderStream* stream) {
  record->stream = stream;
  const std::int64_t position = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_END);
  record->dataSize = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, position, FILE_SEEK_SET);
  png_set_read_fn(png, record, PngStreamRead);
  return 0;
}

// Everything the libpng read touches that the error return must release.
// It is reached through a pointer, so the values written before a long jump
// are still there after it.
struct PngReadState {
  png_structp png;
  png_infop info;
  png_bytep* rows;
  std::uint8_t* block;      // the rows as libpng delivers them
  std::uint8_t* converted;  // the 4-byte conversion
  PngStreamReadRecord record;
};

void ReleasePngReadState(PngReadState* state) {
  png_destroy_read_struct(&state->png, &state->info, nullptr);
  FreeMemoryBlock(state->rows);
  FreeMemoryBlock(state->block);
  FreeMemoryBlock(state->converted);
  state->rows = nullptr;
  state->block = nullptr;
  state->converted = nullptr;
}

// The work after the recovery point; a libpng error long-jumps out of it.
int ReadPngWithLibpng(PngReadState* state, ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  png_structp png = state->png;
  png_infop info = state->info;
  SetupPngStreamRead(png, &state->record, stream);
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

  png_bytep trnsAlpha = nullptr;
  int trnsCount = 0;
  png_color_16p trnsColor = nullptr;
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0 &&
                       png_get_tRNS(png, info, &trnsAlpha, &trnsCount, &trnsColor) != 0;
  // Grey and RGB with a key keep their samples whole until they are compared
  // with the key, as the format defines it; everything else is brought to 8
  // bits here.
  const bool keyed = hasTrns && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB);
  if (!keyed) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8 && !keyed) png_set_expand_gray_1_2_4_to_8(png);
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);

  const std::uint64_t outPitch = (keyed || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
                                     ? 4 * static_cast<std::uint64_t>(width)
                                     : static_cast<std::uint64_t>(rowBytes);
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || rowBytes > 0x7FFFFFFFu ||
      outPitch > 0x7FFFFFFFu || static_cast<std::uint64_t>(rowBytes) * height > 0xFFFFFFFFu ||
      outPitch * height > 0xFFFFFFFFu) {
    return -1;
  }
  // The decoded image can be no larger than the file's data inflated at the
  // highest ratio zlib reaches, its samples unpacked and widened to 4 bytes.
  if (outPitch * height > static_cast<std::uint64_t>(state->record.dataSize) * kMaxInflateRatio * 32 + 65536) {
    return -1;
  }

  if (headerOnlyFlag == 0) {
    state->rows = static_cast<png_bytep*>(AllocMemoryBlock(sizeof(png_bytep) * height, __FILE__, __LINE__));
    state->block = static_cast<std::uint8_t*>(AllocMemoryBlock(rowBytes * height, __FILE__, __LINE__));
    if (state->rows == nullptr || state->block == nullptr) return -1;
    for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->block + rowBytes * y;
    png_read_image(png, state->rows);
    png_read_end(png, nullptr);
    FreeMemoryBlock(state->rows);
    state->rows = nullptr;
  }

  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pitch = static_cast<int>(rowBytes);
  ColorFormat* format = &image->format;
  switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      SetupColorFormatPalette(format);
      png_colorp palette = nullptr;
      int paletteCount = 0;
      if (png_get_PLTE(png, info, &palette, &paletteCount) == 0) paletteCount = 0;
      if (paletteCount > 256) paletteCount = 256;
      for (int i = 0; i < paletteCount; ++i) {
        format->palette[i].blue = palette[i].blue;
        format->palette[i].green = palette[i].green;
        format->palette[i].red = palette[i].red;
        format->palette[i].alpha = 0;
      }
      if (hasTrns) {
        // An alpha channel takes the place of the unused byte of the entry.
        format->alphaWidth = 8;
        format->alphaShift = 24;
        format->alphaMask = 0xFF000000u;
        format->unusedMask = 0;
        format->unusedShift = 0;
        format->unusedWidth = 0;
        if (trnsCount > 256) trnsCount = 256;
        for (int i = 0; i < paletteCount; ++i) {
          format->palette[i].alpha = i < trnsCount ? trnsAlpha[i] : 255;
        }
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      if (!keyed) {
        SetupColorFormatGray(format);
        break;
      }
      [[fallthrough]];
    case PNG_COLOR_TYPE_RGB:
      if (!keyed) {
        SetupColorFormatRGB8(format);
        break;
      }
      [[fallthrough]];
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      SetupColorFormatARGB8(format);
      image->pitch = static_cast<int>(outPitch);
      if (headerOnlyFlag != 0) break;
      state->converted = static_cast<std::uint8_t*>(AllocMemoryBlock(outPitch * height, __FILE__, __LINE__));
      if (state->converted == nullptr) return -1;
      const std::uint32_t key = keyed && colorType == PNG_COLOR_TYPE_GRAY ? trnsColor->gray : 0;
      PngKey rgbKey = {0, 0, 0, 0};
      if (keyed && colorType == PNG_COLOR_TYPE_RGB) {
        rgbKey.red = trnsColor->red;
        rgbKey.green = trnsColor->green;
        rgbKey.blue = trnsColor->blue;
      }
      for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* in = state->block + rowBytes * y;
        std::uint8_t* out = state->converted + outPitch * y;
        for (png_uint_32 x = 0; x < width; ++x) {
          std::uint8_t* o = out + 4 * static_cast<std::size_t>(x);
          if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            o[0] = o[1] = o[2] = in[2 * x];
            o[3] = in[2 * x + 1];
          } else if (colorType == PNG_COLOR_TYPE_GRAY) {
            std::uint32_t sample;
            std::uint8_t grey;
            if (bitDepth == 16) {
              sample = ReadBE16(in + 2 * static_cast<std::size_t>(x));
              grey = static_cast<std::uint8_t>(sample >> 8);
            } else {
              // One sample per byte, not yet widened to 8 bits.
              sample = in[x];
              grey = static_cast<std::uint8_t>(sample * 255 / ((1u << bitDepth) - 1));
            }
            o[0] = o[1] = o[2] = grey;
            o[3] = sample == key ? 0 : 255;
          } else if (bitDepth == 16) {
            // Samples in blue, green, red order, each big-endian.
            const std::uint8_t* s = in + 6 * static_cast<std::size_t>(x);
            const std::uint32_t blue = ReadBE16(s);
            const std::uint32_t green = ReadBE16(s + 2);
            const std::uint32_t red = ReadBE16(s + 4);
            o[0] = s[0];
            o[1] = s[2];
            o[2] = s[4];
            o[3] = (red == rgbKey.red && green == rgbKey.green && blue == rgbKey.blue) ? 0 : 255;
          } else {
            const std::uint8_t* s = in + 3 * static_cast<std::size_t>(x);
            o[0] = s[0];
            o[1] = s[1];
            o[2] = s[2];
            o[3] = (s[2] == rgbKey.red && s[1] == rgbKey.green && s[0] == rgbKey.blue) ? 0 : 255;
          }
        }
      }
      FreeMemoryBlock(state->block);
      state->block = state->converted;
      state->converted = nullptr;
      break;
    }
    default:  // RGB and alpha: libpng's rows as they are
      SetupColorFormatARGB8(format);
      break;
  }
  if (headerOnlyFlag == 0) {
    image->pixels = state->block;
    state->block = nullptr;
  }
  return 0;
}

// libpng's write function: the bytes go to the file. A write that cannot put
// them all marks the file, which takes nothing more; libpng finishes into it
// and the file is then dropped.
void PngFileWrite(png_structp png, png_bytep data, png_size_t length) {
  WriteWholeFile(static_cast<WholeFileWriter*>(png_get_io_ptr(png)), data, length);
}

void PngFileFlush(png_structp) {}

struct PngWriteState {
  png_structp png;
  png_infop info;
  png_bytep* rows;
  int rowCount;
  WholeFileWriter file;
};

// Frees what the save holds and ends the file: kept under its name only when
// the whole image was written. 0 when it was, else -1.
int ReleasePngWriteState(PngWriteState* state, bool written) {
  FreeExtLibWriteRows(&state->rows, state->rowCount);
  png_destroy_write_struct(&state->png, &state->info);
  return EndWholeFileWrite(&state->file, written ? 1 : 0);
}

int WritePngWithLibpng(PngWriteState* state, BASEIMAGE* image, int compressionLevel) {
  png_structp png = state->png;
  png_infop info = state->info;
  png_set_write_fn(png, &state->file, PngFileWrite, PngFileFlush);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, compressionLevel);
  const bool alpha = image->format.alphaWidth != 0;
  const int width = image->width;
  const int height = image->height;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (BuildExtLibWriteRows(image, alpha ? 4 : 3, &state->rows, &state->rowCount) != 0) return -1;
  png_write_image(png, state->rows);
  png_write_end(png, info);
  return 0;
}

}  // namespace

int DecodePngImageInMemory(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  if (stream->callbacks.Read != GetMemoryStreamCallbacks()->Read) return -1;
  const auto* memory = static_cast<const MemoryStream*>(stream->handle);
  if (memory == nullptr || memory->Data == nullptr) return -1;
  return DecodePngFromMemory(memory->Data, memory->Size, image, headerOnlyFlag);
}

int DecodePngImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  std::uint8_t signature[8] = {};
  const std::size_t got = stream->callbacks.Read(signature, 1, 8, stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_SET);
  if (got != 8 || std::memcmp(signature, kPngSignature, 8) != 0) return -1;

  PngReadState state;
  std::memset(&state, 0, sizeof(state));
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngReadError, PngWarning);
  if (state.png == nullptr) return -1;
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    png_destroy_read_struct(&state.png, nullptr, nullptr);
    return -1;
  }
  PngReadState* volatile statePointer = &state;
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    ReleasePngReadState(statePointer);
    return -1;
  }
  const int result = ReadPngWithLibpng(statePointer, stream, image, headerOnlyFlag);
  if (result != 0) image->pixels = nullptr;
  ReleasePngReadState(statePointer);
  return result;
}

int SaveBaseImageToPngFile(const WCHAR* fileName, BASEIMAGE* image, int compressionLevel) {
  return SaveBaseImageToPng(fileName, image, compressionLevel);
}

int SaveBaseImageToPng(const WCHAR* fileName, BASEIMAGE* image, int compressionLevel) {
  if (image->width <= 0 || image->height <= 0) return -1;
  PngWriteState state;
  std::memset(&state, 0, sizeof(state));
  if (BeginWholeFileWrite(&state.file, fileName) != 0) return -1;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWarning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  if (state.png == nullptr || state.info == nullptr) {
    ReleasePngWriteState(&state, false);
    return -1;
  }
  PngWriteState* volatile statePointer = &state;
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    ReleasePngWriteState(statePointer, false);
    return -1;
  }
  const int result = WritePngWithLibpng(statePointer, image, compressionLevel);
  return ReleasePngWriteState(statePointer, result == 0);
}

int BuildExtLibWriteRows(BASEIMAGE* image, int channels, std::uint8_t*** rows, int* rowCount) {
  const int width = image->width;
  const int height = image->height;
  *rows = static_cast<std::uint8_t**>(AllocMemoryBlockZeroed(sizeof(std::uint8_t*) * height, __FILE__, __LINE__));
  if (*rows == nullptr) return -1;
  *rowCount = height;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(width) * channels, __FILE__, __LINE__));
    if (row == nullptr) return -1;
    (*rows)[y] = row;
    for (int x = 0; x < width; ++x) {
      int red = 0, green = 0, blue = 0, alpha = 0;
      GetBaseImagePixel(image, x, y, &red, &green, &blue, &alpha);
      row[x * channels] = static_cast<std::uint8_t>(red);
      row[x * channels + 1] = static_cast<std::uint8_t>(green);
      row[x * channels + 2] = static_cast<std::uint8_t>(blue);
      if (channels == 4) row[x * channels + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return 0;
}

void FreeExtLibWriteRows(std::uint8_t*** rows, int rowCount) {
  if (*rows == nullptr) return;
  for (int y = 0; y < rowCount; ++y) FreeMemoryBlock((*rows)[y]);
  FreeMemoryBlock(*rows);
  *rows = nullptr;
}

}  // namespace MdLib
