// TIFF files through libtiff: libtiff reads the loader stream through client
// procedures and its RGBA strip reader converts whatever photometric
// interpretation, sample layout or compression the file uses; the strips,
// delivered bottom row first, become ARGB8 rows from the top. libtiff's
// warnings and errors go to the library log, never to the standard streams.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "MdBaseImageFileBytes.h"
#include "MdBaseImagePixelBytes.h"
#include "MdExtLib.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

// Compressed strips can hold far more pixels than bytes, but not without
// bound: even a blank 1-bit fax page keeps below 2^16 pixels a byte of file.
// Sides that promise more are a damaged or hostile header, refused before
// anything the size of the image is allocated.
constexpr std::int64_t kMaxTiffPixelsPerFileByte = std::int64_t{1} << 16;

// libtiff decodes each strip in the file's own samples before turning it into
// RGBA: a buffer of rows x width x samples x bits / 8 bytes, sized by the
// directory alone. The RGBA reader takes 1, 2, 4, 8 or 16 bits a sample and
// uses at most four colour samples and an alpha; a pixel may bring up to 16
// bytes (eight 16-bit samples), four times the pixel it becomes, so that
// libtiff's buffer stays in proportion to the loader's own. A directory of a
// few bytes claiming thousands of samples is refused before any strip is read.
constexpr std::int64_t kMaxTiffBitsPerPixel = 128;

bool IsTiffSampleSize(std::uint16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// What libtiff's client procedures get: the stream and where its data ends.
struct TiffStreamClient {
  ImageLoaderStream* stream;
  std::int64_t end;
};

tmsize_t TiffStreamRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* client = static_cast<TiffStreamClient*>(handle);
  const std::int64_t position = client->stream->callbacks.Tell(client->stream->handle);
  std::int64_t count = size;
  if (count > client->end - position) count = client->end - position;
  if (count <= 0) return 0;
  return static_cast<tmsize_t>(
      client->stream->callbacks.Read(buffer, 1, static_cast<std::size_t>(count), client->stream->handle));
}

tmsize_t TiffStreamWrite(thandle_t, void*, tmsize_t size) { return size; }

toff_t TiffStreamSeek(thandle_t handle, toff_t offset, int whence) {
  auto* client = static_cast<TiffStreamClient*>(handle);
  const int origin = whence == SEEK_CUR ? FILE_SEEK_CUR : whence == SEEK_END ? FILE_SEEK_END : FILE_SEEK_SET;
  client->stream->callbacks.Seek(client->stream->handle, static_cast<std::int64_t>(offset), origin);
  return static_cast<toff_t>(client->stream->callbacks.Tell(client->stream->handle));
}

int TiffStreamClose(thandle_t) { return 0; }

toff_t TiffStreamSize(thandle_t handle) { return static_cast<toff_t>(static_cast<TiffStreamClient*>(handle)->end); }

int TiffStreamMap(thandle_t, void**, toff_t*) { return 0; }

void TiffStreamUnmap(thandle_t, void*, toff_t) {}

// One log line "libtiff <kind>: <module>: <text>"; libtiff's texts are ASCII.
void LogTiffMessage(const char* kind, const char* module, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, arguments);
  std::u16string line = u"libtiff ";
  auto append = [&line](const char* s) {
    for (; s != nullptr && *s != '\0'; ++s) {
      const auto c = static_cast<unsigned char>(*s);
      line += c < 0x80 ? static_cast<char16_t>(c) : u'?';
    }
  };
  append(kind);
  line += u": ";
  if (module != nullptr) {
    append(module);
    line += u": ";
  }
  append(text);
  line += u'\n';
  AddLogTextUTF16(line.c_str());
}

void LogTiffError(const char* module, const char* format, va_list arguments) {
  LogTiffMessage("error", module, format, arguments);
}

void LogTiffWarning(const char* module, const char* format, va_list arguments) {
  LogTiffMessage("warning", module, format, arguments);
}

// libtiff's handlers are process-wide; they are set once, before the first
// file is opened.
void RouteTiffMessagesToLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(LogTiffError);
    TIFFSetWarningHandler(LogTiffWarning);
  });
}

// The open file and the blocks of one load, released however it ends.
struct TiffLoad {
  TIFF* tiff = nullptr;
  std::uint32_t* strip = nullptr;
  std::uint8_t* pixels = nullptr;
  ~TiffLoad() {
    if (tiff != nullptr) TIFFClose(tiff);
    if (strip != nullptr) FreeMemoryBlock(strip);
    if (pixels != nullptr) FreeMemoryBlock(pixels);
  }
};

}  // namespace

int DecodeTiffImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  const std::int64_t start = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_END);
  TiffStreamClient client = {stream, stream->callbacks.Tell(stream->handle)};
  stream->callbacks.Seek(stream->handle, start, FILE_SEEK_SET);

  std::uint8_t order[2];
  if (!ImageStreamReadAll(stream, order, 2)) return -1;
  if (!((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;
  stream->callbacks.Seek(stream->handle, -2, FILE_SEEK_CUR);

  RouteTiffMessagesToLog();
  TiffLoad load;
  load.tiff = TIFFClientOpen("Read", "r", &client, TiffStreamRead, TiffStreamWrite, TiffStreamSeek, TiffStreamClose,
                             TiffStreamSize, TiffStreamMap, TiffStreamUnmap);
  if (load.tiff == nullptr) return -1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rowsPerStrip = 0;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t bitsPerSample = 1;
  TIFFGetField(load.tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(load.tiff, TIFFTAG_IMAGELENGTH, &height);
  // Without the tag libtiff reports 2^32 - 1 rows: one strip of the whole image.
  TIFFGetFieldDefaulted(load.tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetFieldDefaulted(load.tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(load.tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  if (width == 0 || rowsPerStrip == 0) return -1;
  if (!IsTiffSampleSize(bitsPerSample) || std::int64_t{samplesPerPixel} * bitsPerSample > kMaxTiffBitsPerPixel) {
    return -1;
  }
  const std::int64_t pitch = std::int64_t{width} * 4;
  if (pitch > INT32_MAX || pitch * height > kMaxBaseImageBytes) return -1;
  if (std::int64_t{width} * height > kMaxTiffPixelsPerFileByte * (client.end - start)) return -1;
  if (rowsPerStrip > height) rowsPerStrip = height;

  SetupColorFormatARGB8(&image->format);
  image->width = static_cast<std::int32_t>(width);
  image->height = static_cast<std::int32_t>(height);
  image->pitch = static_cast<std::int32_t>(pitch);
  if (headerOnlyFlag != 0) return 0;
  if (height == 0) {
    // An image without rows is a whole image: no strip to read, and a block
    // of its (empty) pixels as every accepted image has.
    image->pixels = AllocMemoryBlock(0, __FILE__, __LINE__);
    return image->pixels != nullptr ? 0 : -1;
  }

  const std::size_t rowBytes = static_cast<std::size_t>(pitch);
  load.strip = static_cast<std::uint32_t*>(AllocMemoryBlock(rowBytes * rowsPerStrip, __FILE__, __LINE__));
  if (load.strip == nullptr) return -1;
  for (std::uint32_t row = 0; row < height; row += rowsPerStrip) {
    if (TIFFReadRGBAStrip(load.tiff, row, load.strip) == 0) return -1;
    // The whole image is allocated once the file has shown a strip it can decode.
    if (load.pixels == nullptr) {
      load.pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(rowBytes * height, __FILE__, __LINE__));
      if (load.pixels == nullptr) return -1;
    }
    const std::uint32_t rows = rowsPerStrip < height - row ? rowsPerStrip : height - row;
    for (std::uint32_t i = 0; i < rows; ++i) {
      const std::uint32_t* in = load.strip + static_cast<std::size_t>(i) * width;
      std::uint8_t* out = load.pixels + static_cast<std::size_t>(row + rows - 1 - i) * rowBytes;
      for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        const std::uint32_t rgba = in[x];
        out[0] = static_cast<std::uint8_t>(TIFFGetB(rgba));
        out[1] = static_cast<std::uint8_t>(TIFFGetG(rgba));
        out[2] = static_cast<std::uint8_t>(TIFFGetR(rgba));
        out[3] = static_cast<std::uint8_t>(TIFFGetA(rgba));
      }
    }
  }
  image->pixels = load.pixels;
  load.pixels = nullptr;
  return 0;
}

}  // namespace MdLib
