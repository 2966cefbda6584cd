// JPEG files through libjpeg: a source manager over the loader stream for
// reading, a destination manager over a write-only file for saving, and an
// error exit that returns to the caller instead of ending the process.
#include "MdExtLib.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "MdMemory.h"

// The 6b interface is the oldest one these managers are written for; later
// releases keep it.
static_assert(JPEG_LIB_VERSION >= 62, "libjpeg with the 6b interface or later is needed");

namespace MdLib {

namespace {

constexpr std::size_t kJpegBufferSize = 4096;

// libjpeg's standard error manager with the jump buffer kept directly after
// it, where the error exit finds it.
struct JpegErrorRecord {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

struct JpegSourceRecord {
  jpeg_source_mgr pub;
  JOCTET* buffer;
  boolean startOfFile;
  ImageLoaderStream* stream;
  std::int64_t startPosition;  // the stream's position at set-up
  std::int64_t dataSize;       // bytes from there to the end
};

struct JpegDestinationRecord {
  jpeg_destination_mgr pub;
  WholeFileWriter* file;
  JOCTET* buffer;
};

// libjpeg's messages: the error that stops a decode is kept as the load's
// reason; warnings (a cut file decodes as far as it goes) and the messages
// of a save go nowhere, never to stderr.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  if (info->is_decompressor) {
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    NoteImageDecodeFailure("libjpeg", message);
  }
  auto* record = reinterpret_cast<JpegErrorRecord*>(info->err);
  std::longjmp(record->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

void JpegSourceInit(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSourceRecord*>(info->src);
  source->startOfFile = TRUE;
}

// Loads the next block of at most 4096 bytes. At the end of the data an
// empty file is an error; otherwise libjpeg is warned and given an end-of-
// image marker, so that a cut file decodes as far as it goes.
boolean JpegSourceFillBuffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSourceRecord*>(info->src);
  ImageLoaderStream* stream = source->stream;
  const std::int64_t position = stream->callbacks.Tell(stream->handle);
  std::int64_t remaining = source->startPosition + source->dataSize - position;
  if (remaining < 0) remaining = 0;
  std::size_t count = 0;
  if (remaining >= static_cast<std::int64_t>(kJpegBufferSize)) {
    count = stream->callbacks.Read(source->buffer, 1, kJpegBufferSize, stream->handle);
  } else if (remaining != 0) {
    count = stream->callbacks.Read(source->buffer, 1, static_cast<std::size_t>(remaining), stream->handle);
  }
  if (count == 0) {
    if (source->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    count = 2;
  }
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = count;
  source->startOfFile = FALSE;
  return TRUE;
}

void JpegSourceSkipData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<JpegSourceRecord*>(info->src);
  while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
    count -= static_cast<long>(source->pub.bytes_in_buffer);
    JpegSourceFillBuffer(info);
  }
  source->pub.next_input_byte += count;
  source->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void JpegSourceTerm(j_decompress_ptr) {}

void SetupJpegStreamSource(j_decompress_ptr info, ImageLoaderStream* stream) {
  if (info->src == nullptr) {
    auto* record = static_cast<JpegSourceRecord*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSourceRecord)));
    record->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, kJpegBufferSize));
    info->src = &record->pub;
  }
  auto* source = reinterpret_cast<JpegSourceRecord*>(info->src);
  source->pub.init_source = JpegSourceInit;
  source->pub.fill_input_buffer = JpegSourceFillBuffer;
  source->pub.skip_input_data = JpegSourceSkipData;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = JpegSourceTerm;
  source->stream = stream;
  const std::int64_t position = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_END);
  const std::int64_t end = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, position, FILE_SEEK_SET);
  source->startPosition = position;
  source->dataSize = end - position;
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
}

// What the error return must release; reached through a pointer so that it
// holds the values written before a long jump.
struct JpegReadState {
  jpeg_decompress_struct info;
  JpegErrorRecord error;
  std::uint8_t* pixels;
};

int ReadJpeg(JpegReadState* state, ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  j_decompress_ptr info = &state->info;
  jpeg_create_decompress(info);
  SetupJpegStreamSource(info, stream);
  jpeg_read_header(info, TRUE);
  if (headerOnlyFlag != 0) {
    image->width = static_cast<int>(info->image_width);
    image->height = static_cast<int>(info->image_height);
    image->pitch = 0;
    image->pixels = nullptr;
    return 0;
  }
  jpeg_start_decompress(info);
  const int components = info->output_components;
  if (components != 1 && components != 3 && components != 4) return -1;
  const int outComponents = components == 4 ? 3 : components;
  const std::uint64_t width = info->output_width;
  const std::uint64_t height = info->output_height;
  const std::uint64_t pitch = width * static_cast<std::uint64_t>(outComponents);
  if (width == 0 || height == 0 || pitch > 0x7FFFFFFFu || pitch * height > 0xFFFFFFFFu) return -1;
  JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(width * components), 1);
  state->pixels = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(pitch * height), __FILE__, __LINE__));
  if (state->pixels == nullptr) return -1;
  while (info->output_scanline < info->output_height) {
    std::uint8_t* out = state->pixels + static_cast<std::size_t>(pitch) * info->output_scanline;
    if (jpeg_read_scanlines(info, row, 1) != 1) return -1;
    const JSAMPLE* in = row[0];
    switch (components) {
      case 1:
        std::memcpy(out, in, static_cast<std::size_t>(width));
        break;
      case 3:
        for (std::uint64_t x = 0; x < width; ++x) {
          out[3 * x] = in[3 * x + 2];
          out[3 * x + 1] = in[3 * x + 1];
          out[3 * x + 2] = in[3 * x];
        }
        break;
      default:
        for (std::uint64_t x = 0; x < width; ++x) {
          const unsigned c0 = in[4 * x], c1 = in[4 * x + 1], c2 = in[4 * x + 2], c3 = in[4 * x + 3];
          out[3 * x] = static_cast<std::uint8_t>(c2 * c3 / 255);
          out[3 * x + 1] = static_cast<std::uint8_t>(c1 * c3 / 255);
          out[3 * x + 2] = static_cast<std::uint8_t>(c0 * c3 / 255);
        }
        break;
    }
  }
  jpeg_finish_decompress(info);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pitch = static_cast<int>(pitch);
  if (components == 1) {
    SetupColorFormatGray(&image->format);
  } else {
    SetupColorFormatRGB8(&image->format);
  }
  image->pixels = state->pixels;
  state->pixels = nullptr;
  return 0;
}

void JpegDestinationInit(j_compress_ptr info) {
  auto* destination = reinterpret_cast<JpegDestinationRecord*>(info->dest);
  destination->buffer = static_cast<JOCTET*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kJpegBufferSize));
  destination->pub.next_output_byte = destination->buffer;
  destination->pub.free_in_buffer = kJpegBufferSize;
}

boolean JpegDestinationEmptyBuffer(j_compress_ptr info) {
  auto* destination = reinterpret_cast<JpegDestinationRecord*>(info->dest);
  WriteWholeFile(destination->file, destination->buffer, kJpegBufferSize);
  destination->pub.next_output_byte = destination->buffer;
  destination->pub.free_in_buffer = kJpegBufferSize;
  return TRUE;
}

void JpegDestinationTerm(j_compress_ptr info) {
  auto* destination = reinterpret_cast<JpegDestinationRecord*>(info->dest);
  if (destination->pub.free_in_buffer != kJpegBufferSize) {
    WriteWholeFile(destination->file, destination->buffer, kJpegBufferSize - destination->pub.free_in_buffer);
  }
}

struct JpegWriteState {
  jpeg_compress_struct info;
  JpegErrorRecord error;
  JSAMPROW* rows;
  int rowCount;
  WholeFileWriter file;
  bool created;
};

// Frees what the save holds and ends the file: kept under its name only when
// the whole image was written (a write that fell short marks the file, and
// libjpeg goes on into a file that takes nothing more). 0 when it was, else -1.
int ReleaseJpegWriteState(JpegWriteState* state, bool written) {
  FreeExtLibWriteRows(&state->rows, state->rowCount);
  if (state->created) jpeg_destroy_compress(&state->info);
  state->created = false;
  return EndWholeFileWrite(&state->file, written ? 1 : 0);
}

int WriteJpeg(JpegWriteState* state, BASEIMAGE* image, int quality) {
  j_compress_ptr info = &state->info;
  jpeg_create_compress(info);
  state->created = true;
  if (info->dest == nullptr) {
    info->dest = static_cast<jpeg_destination_mgr*>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegDestinationRecord)));
  }
  auto* destination = reinterpret_cast<JpegDestinationRecord*>(info->dest);
  destination->pub.init_destination = JpegDestinationInit;
  destination->pub.empty_output_buffer = JpegDestinationEmptyBuffer;
  destination->pub.term_destination = JpegDestinationTerm;
  destination->file = &state->file;

  const int width = image->width;
  const int height = image->height;
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);

  if (BuildExtLibWriteRows(image, 3, &state->rows, &state->rowCount) != 0) return -1;
  JDIMENSION written = 0;
  while (written < static_cast<JDIMENSION>(height)) {
    const JDIMENSION count = jpeg_write_scanlines(info, state->rows + written, static_cast<JDIMENSION>(height) - written);
    if (count == 0) return -1;
    written += count;
  }
  jpeg_finish_compress(info);
  return 0;
}

}  // namespace

int DecodeJpegImageEntry(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  return DecodeJpegImage(stream, image, headerOnlyFlag);
}

int DecodeJpegImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  std::uint8_t first = 0;
  const std::size_t got = stream->callbacks.Read(&first, 1, 1, stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_SET);
  if (got != 1 || first != 0xFF) return -1;

  JpegReadState state;
  std::memset(&state, 0, sizeof(state));
  state.info.err = jpeg_std_error(&state.error.pub);
  state.error.pub.error_exit = JpegErrorExit;
  state.error.pub.output_message = JpegQuiet;
  JpegReadState* volatile statePointer = &state;
  if (setjmp(state.error.jump) != 0) {
    jpeg_destroy_decompress(&statePointer->info);
    FreeMemoryBlock(statePointer->pixels);
    return -1;
  }
  const int result = ReadJpeg(statePointer, stream, image, headerOnlyFlag);
  jpeg_destroy_decompress(&statePointer->info);
  FreeMemoryBlock(statePointer->pixels);
  return result;
}

int SaveBaseImageToJpegFile(const WCHAR* fileName, BASEIMAGE* image, int quality, int /*sampling*/) {
  return SaveBaseImageToJpeg(fileName, image, quality);
}

int SaveBaseImageToJpeg(const WCHAR* fileName, BASEIMAGE* image, int quality) {
  if (image->width <= 0 || image->height <= 0) return -1;
  JpegWriteState state;
  std::memset(&state, 0, sizeof(state));
  if (BeginWholeFileWrite(&state.file, fileName) != 0) return -1;
  state.info.err = jpeg_std_error(&state.error.pub);
  state.error.pub.error_exit = JpegErrorExit;
  state.error.pub.output_message = JpegQuiet;
  JpegWriteState* volatile statePointer = &state;
  if (setjmp(state.error.jump) != 0) {
    ReleaseJpegWriteState(statePointer, false);
    return -1;
  }
  const int result = WriteJpeg(statePointer, image, quality);
  return ReleaseJpegWriteState(statePointer, result == 0);
}

}  // namespace MdLib
