// Character codes: measuring, reading and writing one character, the code-page
// mapping tables, and conversion of characters and strings between codes.
#include "MdChar.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "MdBase.h"
#include "MdCharCore.h"
#include "MdWinAPI.h"

namespace MdLib {

using namespace CharCore;

namespace {

// ---------------------------------------------------------------------------
// Code-page tables

// One code page's two flat maps. Entry 0 of a map means "no mapping" (except
// index 0 itself). Built once on first need and never freed; concurrent first
// uses are serialised by the once flag, and readers test the built flag.
struct CodePageTables {
  // Set to 1, with release order, only after both maps are filled; readers load it with acquire
  // order, so a nonzero value means every entry written by the build is visible to them.
  std::atomic<std::uint32_t> BuiltFlag;
  std::once_flag BuildOnce;
  // Indexed by a code-page character code: a single byte, or two bytes with the high one first
  // (0x82A0 for bytes 0x82, 0xA0). Holds one UTF-16 unit.
  std::uint16_t CodeToUnicode[65536];
  // Indexed by a UTF-16 unit; holds the code-page character code that entered it last.
  std::uint16_t UnicodeToCode[65536];
};

// One slot per code page, in the order TableIndexOf gives. Static storage starts every map at zero
// and every flag unset; each slot is two maps of 128 KiB.
CodePageTables g_CodePageTables[6];

// The -1 case covers the Unicode forms, ASCII and unknown codes; EnsureCodePageTables and
// BuiltTables both treat it as "no tables", and ConvertDedicated relies on Shift-JIS being slot 0.
int TableIndexOf(int code) {
  switch (code) {
    case MD_CHARCODE_SHIFTJIS:
      return 0;
    case MD_CHARCODE_GB2312:
      return 1;
    case MD_CHARCODE_UHC:
      return 2;
    case MD_CHARCODE_BIG5:
      return 3;
    case MD_CHARCODE_WINDOWS_1252:
      return 4;
    case MD_CHARCODE_ISO_IEC_8859_15:
      return 5;
    default:
      return -1;
  }
}

bool IsTableCodePage(int code) { return TableIndexOf(code) >= 0; }

// ASCII is not in this set, which is why TranscodeCharCore tests for it on its own.
bool IsUnicodeCode(int code) {
  return code == MD_CHARCODE_UTF16LE || code == MD_CHARCODE_UTF16BE || code == MD_CHARCODE_UTF32LE ||
         code == MD_CHARCODE_UTF32BE || code == MD_CHARCODE_UTF8;
}

// Fills both maps by handing each candidate byte sequence to the system converter and keeping only
// those that become exactly one UTF-16 unit.
void BuildCodePageTables(CodePageTables& tables, int code) {
  MakeWinApiTablePresent();
  const auto multiByteToWideChar = WinAPIData.MultiByteToWideCharFunc;
  if (multiByteToWideChar == nullptr) return;  // no converter: nothing maps

  // ISO-8859-15 is built from code page 1252 and then patched at eight positions below; every
  // other code value is passed as the system code-page number as it stands.
  const UINT systemCodePage = code == MD_CHARCODE_ISO_IEC_8859_15 ? 1252u : static_cast<UINT>(code);
  // Enters one value whose bytes the system turns into exactly one UTF-16 unit.
  auto enter = [&](std::uint32_t value, int byteCount) {
    // Zero-filled, so the sequence is always terminated for the length -1 passed below: bytes[1]
    // ends a single byte and bytes[2] ends a pair.
    char bytes[4] = {};
    if (byteCount == 2) {
      bytes[0] = static_cast<char>(value >> 8);
      bytes[1] = static_cast<char>(value & 0xFF);
    } else {
      bytes[0] = static_cast<char>(value);
    }
    WCHAR out[8] = {};
    // With length -1 the count returned includes the terminator; MB_ERR_INVALID_CHARS makes an
    // invalid sequence fail with 0, and such a value stays unmapped.
    const int units = multiByteToWideChar(systemCodePage, MB_ERR_INVALID_CHARS, bytes, -1, out, 8);
    if (units <= 0) return;
    // One character and the terminator; anything else is not one character.
    if (value != 0 && units != 2) return;
    // Value 0 comes back as one unit (the terminator alone) with out[0] zero, so index 0 maps to 0
    // in both maps.
    const std::uint16_t w = out[0];
    tables.CodeToUnicode[value] = w;
    // Values are entered in rising order, so when two values give the same unit the higher one
    // owns the reverse entry.
    tables.UnicodeToCode[w] = static_cast<std::uint16_t>(value);
  };

  // Single bytes are tried for all six pages first, so two-byte entries entered later overwrite a
  // shared reverse entry.
  for (std::uint32_t value = 0; value < 256; ++value) enter(value, 1);
  // The four double-byte pages also try every value from 256 to 65535 with a nonzero low byte;
  // Shift-JIS additionally skips high bytes that IsShiftJisLead rejects.
  if (code == MD_CHARCODE_SHIFTJIS || code == MD_CHARCODE_GB2312 || code == MD_CHARCODE_UHC ||
      code == MD_CHARCODE_BIG5) {
    for (std::uint32_t value = 256; value < 65536; ++value) {
      const std::uint32_t lead = value >> 8;
      if (code == MD_CHARCODE_SHIFTJIS && !IsShiftJisLead(lead)) continue;
      // A zero second byte would end the string after the first byte.
      if ((value & 0xFF) == 0) continue;
      enter(value, 2);
    }
  }
  if (code == MD_CHARCODE_ISO_IEC_8859_15) {
    // Each pair is a byte position and the Unicode character that ISO-8859-15 puts there.
    static const std::uint16_t kChanges[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                                 {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
    // The characters that 1252 keeps at these positions (U+00A4, U+00A6...)
    // are not in ISO-8859-15.
    for (const auto& change : kChanges) tables.UnicodeToCode[change[0]] = 0;
    // After both loops, 0xA4 decodes to U+20AC and U+20AC encodes to 0xA4, while the characters
    // that sat at these positions under 1252 no longer encode.
    for (const auto& change : kChanges) {
      tables.CodeToUnicode[change[0]] = change[1];
      tables.UnicodeToCode[change[1]] = change[0];
    }
  }
}

// Does nothing for codes without tables. After the first build the acquire load returns before
// call_once; concurrent first callers wait inside call_once until the build ends.
void EnsureCodePageTables(int code) {
  const int index = TableIndexOf(code);
  if (index < 0) return;
  CodePageTables& tables = g_CodePageTables[index];
  if (tables.BuiltFlag.load(std::memory_order_acquire) != 0) return;
  std::call_once(tables.BuildOnce, [&] {
    // The flag is set even when the build returned early without a converter: the maps then stay
    // all zero, every lookup finds no mapping, and the build is not tried again.
    BuildCodePageTables(tables, code);
    tables.BuiltFlag.store(1, std::memory_order_release);
  });
}

// The tables of a code page once built, else none.
const CodePageTables* BuiltTables(int code) {
  const int index = TableIndexOf(code);
  if (index < 0) return nullptr;
  const CodePageTables& tables = g_CodePageTables[index];
  return tables.BuiltFlag.load(std::memory_order_acquire) != 0 ? &tables : nullptr;
}

// ---------------------------------------------------------------------------
// Writers of one character

inline int Utf8Size(std::uint32_t c) {
  // Lengths 5 and 6 reach 0x7FFFFFFF; 0 for anything larger, which writers treat as a character
  // they cannot encode. U+20AC gives 3.
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  if (c < 0x200000) return 4;
  if (c < 0x4000000) return 5;
  if (c < 0x80000000u) return 6;
  return 0;
}

// Writes c (below 0x80000000) in UTF-8; bytes written.
inline int PutUtf8Char(std::uint8_t* out, std::uint32_t c) {
  // The common lengths first: ASCII, and the three bytes of kana and kanji.
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  // U+3042: c >> 12 is 3 giving 0xE3, the middle six bits are 0x01 giving 0x81, the low six bits
  // are 0x02 giving 0x82.
  if (c >= 0x800 && c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  // The remaining lengths are filled from the last byte back, six bits at a time; U+00E9 gives A9
  // for byte 1, leaving 3, and then C0 | 3 = C3 for byte 0.
  const int n = Utf8Size(c);
  static const std::uint8_t kFirstMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = n - 1; i > 0; --i) {
    out[i] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<std::uint8_t>(kFirstMark[n] | c);
  return n;
}

inline void Store16(std::uint8_t* out, std::uint32_t u, bool bigEndian) {
  if (bigEndian) {
    out[0] = static_cast<std::uint8_t>(u >> 8);
    out[1] = static_cast<std::uint8_t>(u);
  } else {
    out[0] = static_cast<std::uint8_t>(u);
    out[1] = static_cast<std::uint8_t>(u >> 8);
  }
}

inline void Store32(std::uint8_t* out, std::uint32_t u, bool bigEndian) {
  if (bigEndian) {
    out[0] = static_cast<std::uint8_t>(u >> 24);
    out[1] = static_cast<std::uint8_t>(u >> 16);
    out[2] = static_cast<std::uint8_t>(u >> 8);
    out[3] = static_cast<std::uint8_t>(u);
  } else {
    out[0] = static_cast<std::uint8_t>(u);
    out[1] = static_cast<std::uint8_t>(u >> 8);
    out[2] = static_cast<std::uint8_t>(u >> 16);
    out[3] = static_cast<std::uint8_t>(u >> 24);
  }
}

// 0 above 0x10FFFF marks a character UTF-16 cannot hold.
inline int Utf16Size(std::uint32_t c) { return c <= 0xFFFF ? 2 : (c <= 0x10FFFF ? 4 : 0); }

// Writes c (up to 0x10FFFF) as one unit or a surrogate pair; bytes written.
template <bool BigEndian>
inline int PutUtf16Char(std::uint8_t* out, std::uint32_t c) {
  if (c <= 0xFFFF) {
    Store16(out, c, BigEndian);
    return 2;
  }
  // U+1F600: c >> 10 is 0x7D, minus 64 gives 0x3D, so the high unit is D83D; the low ten bits
  // 0x200 give DE00.
  Store16(out, 0xD800 | (((c >> 10) - 64) & 0x3FF), BigEndian);
  Store16(out + 2, 0xDC00 | (c & 0x3FF), BigEndian);
  return 4;
}

inline int PutUtf16LEChar(std::uint8_t* out, std::uint32_t c) { return PutUtf16Char<false>(out, c); }
inline int PutUtf16BEChar(std::uint8_t* out, std::uint32_t c) { return PutUtf16Char<true>(out, c); }

// Writes a code-page character code: one byte below 256, else two, high first.
inline int PutShiftJisChar(std::uint8_t* out, std::uint32_t c) {
  // Used by ConvertDedicated for a Shift-JIS destination; c comes from UnicodeToCode and so never
  // exceeds 0xFFFF.
  if (c < 256) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  out[0] = static_cast<std::uint8_t>(c >> 8);
  out[1] = static_cast<std::uint8_t>(c);
  return 2;
}

// UTF-8 reader of the dedicated converters: units consumed, 0 ends the input.
inline std::size_t TakeUtf8Char(const std::uint8_t* p, std::size_t avail, std::uint32_t* out) {
  const std::uint32_t b = p[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  // Three bytes (kana and kanji) without the general loop; a zero following
  // byte is left to the general decoder, which ends the text there.
  if ((b & 0xF0) == 0xE0 && avail >= 3 && p[1] != 0 && p[2] != 0) {
    *out = (b & 0x0F) << 12 | (std::uint32_t{p[1]} & 0x3F) << 6 | (std::uint32_t{p[2]} & 0x3F);
    return 3;
  }
  // Every other lead byte, and a three-byte form that is cut short or holds a zero byte, goes to
  // DecodeUtf8.
  return DecodeUtf8(p, avail, out);
}

// Results are returned as int, saturating at INT_MAX.
int ClampToInt(std::size_t value) { return value > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value); }

// ---------------------------------------------------------------------------
// String conversion

// Same code on both sides: units copied as they are, no decoding.
template <int UnitSize>
int CopySameCode(const std::uint8_t* source, std::size_t avail, std::uint8_t* dest, int destSize) {
  // With no buffer only the length is measured: units up to the first zero unit or avail, plus one
  // for the terminator, in bytes.
  std::size_t units = 0;
  if (dest == nullptr) {
    while (units < avail && !IsZeroUnit(source + units * UnitSize, UnitSize)) ++units;
    return ClampToInt((units + 1) * UnitSize);
  }
  if (destSize < UnitSize) return 0;
  // One unit is kept back for the terminator: destSize 7 with 2-byte units leaves 3 units, so 2
  // are copied and 6 is returned.
  const std::size_t maxUnits = static_cast<std::size_t>(destSize / UnitSize) - 1;
  while (units < avail && units < maxUnits && !IsZeroUnit(source + units * UnitSize, UnitSize)) ++units;
  // memmove keeps the copy correct when source and destination overlap.
  std::memmove(dest, source, units * UnitSize);
  std::memset(dest + units * UnitSize, 0, UnitSize);
  return ClampToInt((units + 1) * UnitSize);
}

// Every code other than the UTF-16 and UTF-32 forms counts as a one-byte unit here.
constexpr int UnitSizeConst(int code) {
  return (code == MD_CHARCODE_UTF16LE || code == MD_CHARCODE_UTF16BE)   ? 2
         : (code == MD_CHARCODE_UTF32LE || code == MD_CHARCODE_UTF32BE) ? 4
                                                                        : 1;
}

// Dedicated converter of one pair: the source is read into Unicode, the
// character is written only when it fits together with the terminator, and a
// character that does not fit or has no mapping is skipped.
template <int Source, int Dest>
int ConvertDedicated(const std::uint8_t* source, std::size_t avail, std::uint8_t* dest, int destSize) {
  constexpr int kSourceUnit = UnitSizeConst(Source);
  constexpr int kTerminator = UnitSizeConst(Dest);
  const bool hasBuffer = dest != nullptr;
  if (hasBuffer && destSize < kTerminator) return 0;
  // limit is the byte count characters may fill before the terminator; a size query has no limit.
  const std::size_t limit = hasBuffer ? static_cast<std::size_t>(destSize) - kTerminator : SIZE_MAX;

  // Slot 0 is Shift-JIS; these maps are read only in the Shift-JIS branches, after TranscodeString
  // has built them.
  const std::uint16_t* toUnicode = g_CodePageTables[0].CodeToUnicode;
  const std::uint16_t* fromUnicode = g_CodePageTables[0].UnicodeToCode;
  std::size_t written = 0;
  while (avail > 0) {
    std::uint32_t c;
    std::size_t units;
    if constexpr (Source == MD_CHARCODE_SHIFTJIS) {
      units = DecodeDoubleByte<true>(source, avail, &c);
    } else if constexpr (Source == MD_CHARCODE_UTF16LE) {
      units = DecodeUtf16<false>(source, avail, &c);
    } else if constexpr (Source == MD_CHARCODE_UTF16BE) {
      units = DecodeUtf16<true>(source, avail, &c);
    } else if constexpr (Source == MD_CHARCODE_UTF32LE) {
      c = LoadUnit(source, 4, false);
      units = 1;
    } else if constexpr (Source == MD_CHARCODE_UTF32BE) {
      c = LoadUnit(source, 4, true);
      units = 1;
    } else {
      units = TakeUtf8Char(source, avail, &c);
    }
    // A failed decode or a zero character ends the input even when avail is left.
    if (units == 0 || c == 0) break;
    source += units * kSourceUnit;
    avail -= units;
    if constexpr (Source == MD_CHARCODE_SHIFTJIS) {
      // A Shift-JIS code without a Unicode mapping is dropped.
      c = toUnicode[c];
      if (c == 0) continue;
    }

    // A size query (no buffer) only counts: no pointer is formed from the null one.
    std::uint8_t* out = hasBuffer ? dest + written : nullptr;
    if constexpr (Dest == MD_CHARCODE_SHIFTJIS) {
      // UnicodeToCode has no entries past 0xFFFF, so such characters are dropped.
      if (c > 0xFFFF) continue;
      const std::uint32_t m = fromUnicode[c];
      if (m == 0) continue;
      const std::size_t n = m < 256 ? 1 : 2;
      // A character that does not fit is skipped and the loop goes on: with one byte left, a
      // two-byte character is dropped and a later single-byte one is still written.
      if (written + n > limit) continue;
      if (hasBuffer) PutShiftJisChar(out, m);
      written += n;
    } else if constexpr (Dest == MD_CHARCODE_ASCII) {
      // Any code below 256 is kept as one byte.
      if (c >= 256) continue;
      if (written + 1 > limit) continue;
      if (hasBuffer) out[0] = static_cast<std::uint8_t>(c);
      written += 1;
    } else if constexpr (Dest == MD_CHARCODE_UTF16LE || Dest == MD_CHARCODE_UTF16BE) {
      const int n = Utf16Size(c);
      if (n == 0) continue;
      if (written + n > limit) continue;
      if (hasBuffer) {
        if constexpr (Dest == MD_CHARCODE_UTF16LE) {
          PutUtf16LEChar(out, c);
        } else {
          PutUtf16BEChar(out, c);
        }
      }
      written += n;
    } else if constexpr (Dest == MD_CHARCODE_UTF32LE || Dest == MD_CHARCODE_UTF32BE) {
      // The decoded value is written as it stands, four bytes a character.
      if (written + 4 > limit) continue;
      if (hasBuffer) Store32(out, c, Dest == MD_CHARCODE_UTF32BE);
      written += 4;
    } else {
      const int n = Utf8Size(c);
      if (n == 0) continue;
      if (written + n > limit) continue;
      if (hasBuffer) PutUtf8Char(out, c);
      written += n;
    }
  }
  if (hasBuffer) std::memset(dest + written, 0, kTerminator);
  // The count includes the terminator both when writing and on a size query.
  return ClampToInt(written + kTerminator);
}

using DedicatedConverter = int (*)(const std::uint8_t*, std::size_t, std::uint8_t*, int);

// Null when both sides are the same code or the destination has no dedicated converter, which
// sends TranscodeString to ConvertGeneral.
template <int Source>
DedicatedConverter PickDestination(int dest) {
  switch (dest) {
    case MD_CHARCODE_SHIFTJIS:
      return Source == MD_CHARCODE_SHIFTJIS ? nullptr : &ConvertDedicated<Source, MD_CHARCODE_SHIFTJIS>;
    case MD_CHARCODE_UTF16LE:
      return Source == MD_CHARCODE_UTF16LE ? nullptr : &ConvertDedicated<Source, MD_CHARCODE_UTF16LE>;
    case MD_CHARCODE_UTF16BE:
      return Source == MD_CHARCODE_UTF16BE ? nullptr : &ConvertDedicated<Source, MD_CHARCODE_UTF16BE>;
    case MD_CHARCODE_ASCII:
      return &ConvertDedicated<Source, MD_CHARCODE_ASCII>;
    case MD_CHARCODE_UTF32LE:
      return Source == MD_CHARCODE_UTF32LE ? nullptr : &ConvertDedicated<Source, MD_CHARCODE_UTF32LE>;
    case MD_CHARCODE_UTF32BE:
      return Source == MD_CHARCODE_UTF32BE ? nullptr : &ConvertDedicated<Source, MD_CHARCODE_UTF32BE>;
    case MD_CHARCODE_UTF8:
      return Source == MD_CHARCODE_UTF8 ? nullptr : &ConvertDedicated<Source, MD_CHARCODE_UTF8>;
    default:
      return nullptr;
  }
}

// Only Shift-JIS and the five Unicode forms have dedicated sources; every other source gives null.
DedicatedConverter PickDedicatedConverter(int source, int dest) {
  switch (source) {
    case MD_CHARCODE_SHIFTJIS:
      return PickDestination<MD_CHARCODE_SHIFTJIS>(dest);
    case MD_CHARCODE_UTF16LE:
      return PickDestination<MD_CHARCODE_UTF16LE>(dest);
    case MD_CHARCODE_UTF16BE:
      return PickDestination<MD_CHARCODE_UTF16BE>(dest);
    case MD_CHARCODE_UTF32LE:
      return PickDestination<MD_CHARCODE_UTF32LE>(dest);
    case MD_CHARCODE_UTF32BE:
      return PickDestination<MD_CHARCODE_UTF32BE>(dest);
    case MD_CHARCODE_UTF8:
      return PickDestination<MD_CHARCODE_UTF8>(dest);
    default:
      return nullptr;
  }
}

// Every other pair: character by character through TranscodeCharCore; the
// first character that does not fit together with the terminator ends it.
int ConvertGeneral(const std::uint8_t* source, std::size_t avail, int sourceCode, int sourceUnit, std::uint8_t* dest,
                   int destSize, int destCode) {
  const bool hasBuffer = dest != nullptr;
  // A size query measures the whole result, whatever size came with it.
  int room = hasBuffer ? destSize : INT_MAX;
  // Writes nothing yet: it measures the terminator against room, and returns 0 when even the
  // terminator would not fit.
  const int terminator = WriteCharCode(0, destCode, dest, room);
  if (terminator == 0) return 0;
  std::size_t counted = 0;
  while (avail > 0) {
    std::uint32_t c;
    const std::size_t units = DecodeChar(source, sourceCode, avail, &c);
    if (units == 0 || c == 0) break;
    source += units * sourceUnit;
    avail -= units;
    const std::uint32_t converted = TranscodeCharCore(c, sourceCode, destCode);
    if (converted == 0) continue;
    std::uint8_t* out = hasBuffer ? dest + counted : nullptr;
    // With a null out WriteCharCode only measures, which serves the size query.
    const int n = WriteCharCode(converted, destCode, out, room);
    // Unlike the dedicated converters, a character that cannot be encoded or does not fit stops
    // the conversion here.
    if (n == 0) break;
    // The character is kept only when the terminator still fits after it.
    if (hasBuffer && room < n + terminator) break;
    counted += static_cast<std::size_t>(n);
    if (hasBuffer) {
      room -= n;
      // Once only the terminator's room is left, no later character can fit.
      if (room <= terminator) break;
    }
  }
  if (hasBuffer) WriteCharCode(0, destCode, dest + counted, room);
  return ClampToInt(counted + static_cast<std::size_t>(terminator));
}

}  // namespace

// ---------------------------------------------------------------------------
// Public routines

int GetCharCodeUnitSize(int code) { return UnitSizeOf(code); }
int GetCharCodeUnitSizeCore(int code) { return UnitSizeOf(code); }

// Bytes of the first character: units decoded times unit size. -1 for an unknown code, null text
// or a failed decode; the read has no length limit, so text must hold a whole character.
int MeasureCharBytesCore(const void* text, int code) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || text == nullptr) return -1;
  std::uint32_t c;
  const std::size_t units = DecodeChar(static_cast<const std::uint8_t*>(text), code, kNoLimit, &c);
  if (units == 0) return -1;
  return static_cast<int>(units) * unit;
}

int MeasureCharBytes(const void* text, int code) { return MeasureCharBytesCore(text, code); }

// Returns 0 with *bytes 0 on any failure; *unitCounter is added to, not set, so a caller can total
// units over several calls.
std::uint32_t ReadCharCodeCore(const void* text, int code, int* bytes, int* unitCounter) {
  const int unit = UnitSizeOf(code);
  std::uint32_t c = 0;
  std::size_t units = 0;
  if (unit > 0 && text != nullptr) units = DecodeChar(static_cast<const std::uint8_t*>(text), code, kNoLimit, &c);
  if (units == 0) c = 0;
  if (bytes != nullptr) *bytes = static_cast<int>(units) * (unit > 0 ? unit : 0);
  if (unitCounter != nullptr) *unitCounter += static_cast<int>(units);
  return c;
}

std::uint32_t ReadCharCode(const void* text, int code, int* bytes) { return ReadCharCodeCore(text, code, bytes, nullptr); }

// A null buffer only measures. Returns the byte count, or 0 for an unknown code or a character too
// large for UTF-16 or UTF-8.
int WriteCharCodeCore(std::uint32_t charCode, int code, void* buffer) {
  std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
  switch (code) {
    case MD_CHARCODE_SHIFTJIS:
    case MD_CHARCODE_GB2312:
    case MD_CHARCODE_UHC:
    case MD_CHARCODE_BIG5:
      if (charCode < 256) {
        if (out != nullptr) out[0] = static_cast<std::uint8_t>(charCode);
        return 1;
      }
      // Two bytes, high first; bits above 16 are not written.
      if (out != nullptr) {
        out[0] = static_cast<std::uint8_t>(charCode >> 8);
        out[1] = static_cast<std::uint8_t>(charCode);
      }
      return 2;
    case MD_CHARCODE_WINDOWS_1252:
    case MD_CHARCODE_ISO_IEC_8859_15:
    case MD_CHARCODE_ASCII:
      // Only the low byte of charCode is written.
      if (out != nullptr) out[0] = static_cast<std::uint8_t>(charCode);
      return 1;
    case MD_CHARCODE_UTF16LE:
    case MD_CHARCODE_UTF16BE: {
      const int n = Utf16Size(charCode);
      if (n != 0 && out != nullptr) {
        if (code == MD_CHARCODE_UTF16LE) {
          PutUtf16LEChar(out, charCode);
        } else {
          PutUtf16BEChar(out, charCode);
        }
      }
      return n;
    }
    case MD_CHARCODE_UTF32LE:
    case MD_CHARCODE_UTF32BE:
      if (out != nullptr) Store32(out, charCode, code == MD_CHARCODE_UTF32BE);
      return 4;
    case MD_CHARCODE_UTF8: {
      const int n = Utf8Size(charCode);
      if (n != 0 && out != nullptr) PutUtf8Char(out, charCode);
      return n;
    }
    default:
      return 0;
  }
}

// Measures first and writes only when all n bytes fit in room, so a short buffer is never partly
// written; 0 means not encodable or no room.
int WriteCharCodeBoundedCore(std::uint32_t charCode, int code, void* buffer, int room) {
  const int n = WriteCharCodeCore(charCode, code, nullptr);
  if (n == 0 || room < n) return 0;
  if (buffer != nullptr) WriteCharCodeCore(charCode, code, buffer);
  return n;
}

int WriteCharCode(std::uint32_t charCode, int code, void* buffer, int room) {
  return WriteCharCodeBoundedCore(charCode, code, buffer, room);
}

// Returns the bytes of an array of 32-bit codes with a terminating 0: five characters give 4 x 6 =
// 24. codes must hold count + 1 entries; an unknown code or null text gives 4.
int GetStringByteSizeByCode(const void* text, int code, std::uint32_t* codes) {
  const int unit = UnitSizeOf(code);
  std::size_t count = 0;
  if (unit > 0 && text != nullptr) {
    const std::uint8_t* p = static_cast<const std::uint8_t*>(text);
    // Bounded so that 4 * (count + 1) stays an int.
    constexpr std::size_t kMaxCount = INT_MAX / 4 - 1;
    while (count < kMaxCount) {
      std::uint32_t c;
      const std::size_t units = DecodeChar(p, code, kNoLimit, &c);
      if (units == 0 || c == 0) break;
      if (codes != nullptr) codes[count] = c;
      ++count;
      p += units * unit;
    }
  }
  if (codes != nullptr) codes[count] = 0;
  return static_cast<int>(4 * (count + 1));
}

// Builds no tables. Same code, and an ASCII source, return the value unchanged; table pages go
// through Unicode via CodeToUnicode and then UnicodeToCode; 0 means no mapping.
std::uint32_t TranscodeCharCore(std::uint32_t code, int sourceCode, int destCode) {
  if (UnitSizeOf(sourceCode) < 0 || UnitSizeOf(destCode) < 0) return 0;
  if (sourceCode == destCode) return code;
  if (sourceCode == MD_CHARCODE_ASCII) return code;
  if (IsTableCodePage(sourceCode)) {
    if (destCode == MD_CHARCODE_ASCII) return code < 256 ? code : 0;
    const CodePageTables* source = BuiltTables(sourceCode);
    if (source == nullptr || code > 0xFFFF) return 0;
    const std::uint32_t u = source->CodeToUnicode[code];
    // A Unicode destination receives the code point; its byte form is left to the writer.
    if (IsUnicodeCode(destCode)) return u;
    const CodePageTables* dest = BuiltTables(destCode);
    return dest != nullptr ? dest->UnicodeToCode[u] : 0;
  }
  // Unicode source.
  if (IsUnicodeCode(destCode)) return code;
  if (destCode == MD_CHARCODE_ASCII) return code < 256 ? code : 0;
  const CodePageTables* dest = BuiltTables(destCode);
  if (dest == nullptr || code > 0xFFFF) return 0;
  return dest->UnicodeToCode[code];
}

// Builds both sides' tables first, so table pages map even on first use.
std::uint32_t TranscodeChar(std::uint32_t code, int sourceCode, int destCode) {
  EnsureCodePageTables(sourceCode);
  EnsureCodePageTables(destCode);
  return TranscodeCharCore(code, sourceCode, destCode);
}

// A null source reads as an empty string; a negative length reads up to the terminator. The tables
// are built before either converter runs, since both read them without building.
int TranscodeString(const void* source, int sourceLength, int sourceCode, void* dest, int destSize, int destCode) {
  static const std::uint8_t kEmpty[4] = {};
  const int sourceUnit = UnitSizeOf(sourceCode);
  const int destUnit = UnitSizeOf(destCode);
  const std::uint8_t* src = source != nullptr ? static_cast<const std::uint8_t*>(source) : kEmpty;
  const std::size_t avail = sourceLength < 0 ? kNoLimit : static_cast<std::size_t>(sourceLength);
  std::uint8_t* out = static_cast<std::uint8_t*>(dest);

  if (sourceCode == destCode) {
    switch (sourceUnit) {
      case 1:
        return CopySameCode<1>(src, avail, out, destSize);
      case 2:
        return CopySameCode<2>(src, avail, out, destSize);
      case 4:
        return CopySameCode<4>(src, avail, out, destSize);
      default:
        // -1 only when both sides are the same unknown code; differing unknown codes give 0 below.
        return -1;
    }
  }
  if (sourceUnit < 0 || destUnit < 0) return 0;
  EnsureCodePageTables(sourceCode);
  EnsureCodePageTables(destCode);
  if (const DedicatedConverter converter = PickDedicatedConverter(sourceCode, destCode)) {
    return converter(src, avail, out, destSize);
  }
  return ConvertGeneral(src, avail, sourceCode, sourceUnit, out, destSize, destCode);
}

// Picks the default character set and code from the OEM code page once per process.
void SetupDefaultCharCodes() {
  // A font or log call made while the state is being set up comes back here
  // on the same thread: let it through instead of waiting on itself.
  thread_local bool settingUp = false;
  // A thread_local flag, so another thread arriving during setup still goes on to wait in
  // call_once.
  if (settingUp) return;
  settingUp = true;
  if (GetFontCharSetNumber() == 0) {
    static std::once_flag setupOnce;
    std::call_once(setupOnce, [] {
      // Checked again inside the once body, since the number may have been set between the first
      // test and this call.
      if (GetFontCharSetNumber() != 0) return;
      MakeWinApiTablePresent();
      SetWideCharCodeFormat(MD_CHARCODE_UTF16LE);
      // Without GetOEMCP the page is 0, which falls to the default: number 1 with Shift-JIS.
      const UINT oemCodePage = WinAPIData.GetOEMCPFunc != nullptr ? WinAPIData.GetOEMCPFunc() : 0;
      int number = 1;
      int code = MD_CHARCODE_SHIFTJIS;
      switch (oemCodePage) {
        case 936:
          number = 4;
          code = MD_CHARCODE_GB2312;
          break;
        case 949:
          number = 2;
          code = MD_CHARCODE_UHC;
          break;
        case 950:
          number = 3;
          code = MD_CHARCODE_BIG5;
          break;
        case 1252:
          number = 5;
          code = MD_CHARCODE_WINDOWS_1252;
          break;
        case 32764:
          number = 6;
          code = MD_CHARCODE_ISO_IEC_8859_15;
          break;
        default:
          break;
      }
      SetFontCharSetNumber(number);
      ApplyCharCodeFormat(code);
    });
  }
  settingUp = false;
}

}  // namespace MdLib
