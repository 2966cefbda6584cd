// The byte-level pieces that the base-image functions and the pixel converter
// share: channel masks of a bit width, one pixel of 1 to 4 bytes read and
// written in memory order, and the size bound of a whole image.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

namespace MdLib {

// Rows are padded to whole 4-byte words; the whole image is kept below 2 GiB
// so that every pitch x row product of the callers fits in 32 bits.
inline constexpr std::int64_t kMaxBaseImageBytes = INT32_MAX;

// The mask of the low `bits` bits (0 for none, all ones from 32 on).
inline std::uint32_t PixelLowBits(int bits) {
  if (bits <= 0) return 0;
  if (bits >= 32) return 0xFFFFFFFFu;
  return (1u << bits) - 1u;
}

// The value of a pixel of `bytes` bytes (1 to 4; 0 for any other size).
inline std::uint32_t ReadPixelBytes(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    case 3: return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    case 4: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: return 0;
  }
}

// Stores the low `bytes` bytes (1 to 4; nothing for any other size) of v.
inline void WritePixelBytes(std::uint8_t* p, int bytes, std::uint32_t v) {
  switch (bytes) {
    case 1: p[0] = static_cast<std::uint8_t>(v); break;
    case 2: {
      const std::uint16_t s = static_cast<std::uint16_t>(v);
      std::memcpy(p, &s, 2);
      break;
    }
    case 3:
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      break;
    case 4: std::memcpy(p, &v, 4); break;
    default: break;
  }
}

}  // namespace MdLib
