// What the image file readers and writers share: little-endian fields in
// memory, whole reads from a loader stream and the stream's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdBaseImageLoad.h"

namespace MdLib {

inline std::uint16_t ImageFileLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t ImageFileLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void ImageFilePutLE16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void ImageFilePutLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Reads up to count bytes; the number read.
inline std::size_t ImageStreamRead(ImageLoaderStream* stream, void* buffer, std::size_t count) {
  if (count == 0) return 0;
  return stream->callbacks.Read(buffer, 1, count, stream->handle);
}

// True when exactly count bytes were read.
inline bool ImageStreamReadAll(ImageLoaderStream* stream, void* buffer, std::size_t count) {
  return ImageStreamRead(stream, buffer, count) == count;
}

// The bytes from the current position to the end; the position is kept.
inline std::int64_t ImageStreamRemaining(ImageLoaderStream* stream) {
  const std::int64_t at = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_END);
  const std::int64_t end = stream->callbacks.Tell(stream->handle);
  stream->callbacks.Seek(stream->handle, at, FILE_SEEK_SET);
  return end > at ? end - at : 0;
}

}  // namespace MdLib
