// Inner helpers of the character-code routines shared by MdChar.cpp and
// MdCharString.cpp: unit access in each code's byte order and the decoder of
// one character that never reads past a terminator or a given unit count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdChar.h"

namespace MdLib::CharCore {

constexpr std::size_t kNoLimit = SIZE_MAX;

inline int UnitSizeOf(int code) {
  switch (code) {
    case MD_CHARCODE_SHIFTJIS:
    case MD_CHARCODE_GB2312:
    case MD_CHARCODE_UHC:
    case MD_CHARCODE_BIG5:
    case MD_CHARCODE_WINDOWS_1252:
    case MD_CHARCODE_ISO_IEC_8859_15:
    case MD_CHARCODE_ASCII:
    case MD_CHARCODE_UTF8:
      return 1;
    case MD_CHARCODE_UTF16LE:
    case MD_CHARCODE_UTF16BE:
      return 2;
    case MD_CHARCODE_UTF32LE:
    case MD_CHARCODE_UTF32BE:
      return 4;
    default:
      return -1;
  }
}

inline bool IsBigEndianCode(int code) { return code == MD_CHARCODE_UTF16BE || code == MD_CHARCODE_UTF32BE; }

// The value of the unit at p, read in the code's byte order.
inline std::uint32_t LoadUnit(const std::uint8_t* p, int unitSize, bool bigEndian) {
  switch (unitSize) {
    case 1:
      return p[0];
    case 2:
      return bigEndian ? (std::uint32_t{p[0]} << 8 | p[1]) : (std::uint32_t{p[1]} << 8 | p[0]);
    default:
      return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                       : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
  }
}

inline bool IsZeroUnit(const std::uint8_t* p, int unitSize) {
  switch (unitSize) {
    case 1:
      return p[0] == 0;
    case 2:
      return (p[0] | p[1]) == 0;
    default:
      return (p[0] | p[1] | p[2] | p[3]) == 0;
  }
}

inline bool IsShiftJisLead(std::uint32_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Double-byte code pages: a lead byte takes the next byte as its trail, unless
// that byte is the terminator or lies beyond the limit; then the lead byte
// stands alone.
template <bool ShiftJis>
inline std::size_t DecodeDoubleByte(const std::uint8_t* p, std::size_t avail, std::uint32_t* out) {
  const std::uint32_t b = p[0];
  const bool lead = ShiftJis ? IsShiftJisLead(b) : b >= 0x80;
  if (lead && avail >= 2 && p[1] != 0) {
    *out = b << 8 | p[1];
    return 2;
  }
  *out = b;
  return 1;
}

// UTF-16: a high surrogate joins the next unit whatever it is, unless that unit
// is the terminator or lies beyond the limit; a lone surrogate is its own code.
template <bool BigEndian>
inline std::size_t DecodeUtf16(const std::uint8_t* p, std::size_t avail, std::uint32_t* out) {
  const std::uint32_t u = LoadUnit(p, 2, BigEndian);
  if (u >= 0xD800 && u <= 0xDBFF && avail >= 2) {
    const std::uint32_t low = LoadUnit(p + 2, 2, BigEndian);
    if (low != 0) {
      *out = (((u & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
      return 2;
    }
  }
  *out = u;
  return 1;
}

// UTF-8 in its long form (up to 6 bytes, 31 bits, overlong forms accepted,
// following bytes not checked for 10xxxxxx). 0 for an invalid first byte or a
// character cut by the terminator or the limit.
inline std::size_t DecodeUtf8(const std::uint8_t* p, std::size_t avail, std::uint32_t* out) {
  const std::uint32_t b = p[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  std::size_t n;
  std::uint32_t c;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    c = b & 0x07;
  } else if ((b & 0xFC) == 0xF8) {
    n = 5;
    c = b & 0x03;
  } else if ((b & 0xFE) == 0xFC) {
    n = 6;
    c = b & 0x01;
  } else {
    return 0;
  }
  if (avail < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint32_t t = p[i];
    if (t == 0) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  *out = c;
  return n;
}

// One character of any code: units consumed (a terminator is one unit with
// code 0), or 0 for an invalid position or an unsupported code. avail >= 1.
inline std::size_t DecodeChar(const std::uint8_t* p, int code, std::size_t avail, std::uint32_t* out) {
  switch (code) {
    case MD_CHARCODE_SHIFTJIS:
      return DecodeDoubleByte<true>(p, avail, out);
    case MD_CHARCODE_GB2312:
    case MD_CHARCODE_UHC:
    case MD_CHARCODE_BIG5:
      return DecodeDoubleByte<false>(p, avail, out);
    case MD_CHARCODE_WINDOWS_1252:
    case MD_CHARCODE_ISO_IEC_8859_15:
    case MD_CHARCODE_ASCII:
      *out = p[0];
      return 1;
    case MD_CHARCODE_UTF16LE:
      return DecodeUtf16<false>(p, avail, out);
    case MD_CHARCODE_UTF16BE:
      return DecodeUtf16<true>(p, avail, out);
    case MD_CHARCODE_UTF32LE:
      *out = LoadUnit(p, 4, false);
      return 1;
    case MD_CHARCODE_UTF32BE:
      *out = LoadUnit(p, 4, true);
      return 1;
    case MD_CHARCODE_UTF8:
      return DecodeUtf8(p, avail, out);
    default:
      *out = 0;
      return 0;
  }
}

}  // namespace MdLib::CharCore
