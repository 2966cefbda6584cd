// MultiByteToWideChar / WideCharToMultiByte.
//
// UTF-8 is converted here directly. Every other code page is turned once, on
// first use, into lookup tables built from glibc's iconv converter of that
// page, with the few places where Windows' own code page differs set right on
// top. After that a conversion is table lookups only: no lock, no iconv call,
// so the library's one-character-at-a-time table building and the engine's
// per-frame text conversions stay cheap, on any thread.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "PlatformPath.h"

namespace {

constexpr std::uint16_t kNone = 0xFFFF;
constexpr char16_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------- UTF-8 ----

// Decodes UTF-8 the way Windows does: each maximal invalid subpart (a start
// byte and the continuation bytes that were still possible) becomes one
// U+FFFD; overlong forms, surrogates and values above U+10FFFF are invalid.
// Returns the units produced, -1 on an invalid sequence when `strict`, -2
// when `dest` is too small (destUnits > 0).
long long DecodeUtf8(const std::uint8_t* source, std::size_t size, char16_t* dest, long long destUnits, bool strict) {
  long long count = 0;
  auto put = [&](char16_t unit) -> bool {
    if (dest != nullptr) {
      if (count >= destUnits) return false;
      dest[count] = unit;
    }
    ++count;
    return true;
  };
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b0 = source[i];
    if (b0 < 0x80) {
      if (!put(b0)) return -2;
      ++i;
      continue;
    }
    int needed = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    std::uint32_t value = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      needed = 1;
      value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      needed = 2;
      value = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      needed = 3;
      value = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    std::size_t taken = 1;
    bool valid = needed > 0;
    for (int k = 0; valid && k < needed; ++k) {
      if (i + taken >= size) {
        valid = false;
        break;
      }
      const std::uint8_t b = source[i + taken];
      const std::uint8_t lo = k == 0 ? low : 0x80;
      const std::uint8_t hi = k == 0 ? high : 0xBF;
      if (b < lo || b > hi) {
        valid = false;
        break;
      }
      value = (value << 6) | (b & 0x3F);
      ++taken;
    }
    if (!valid) {
      if (strict) return -1;
      if (!put(kReplacement)) return -2;
      i += taken;
      continue;
    }
    if (value >= 0x10000) {
      value -= 0x10000;
      if (!put(static_cast<char16_t>(0xD800 + (value >> 10)))) return -2;
      if (!put(static_cast<char16_t>(0xDC00 + (value & 0x3FF)))) return -2;
    } else if (!put(static_cast<char16_t>(value))) {
      return -2;
    }
    i += taken;
  }
  return count;
}

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD (EF BF BD), or
// fails (-1) when `strict`. -2 when `dest` is too small.
long long EncodeUtf8(const char16_t* source, std::size_t size, std::uint8_t* dest, long long destBytes, bool strict) {
  long long count = 0;
  std::uint8_t bytes[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t value = source[i];
    if (value >= 0xD800 && value <= 0xDFFF) {
      if (value <= 0xDBFF && i + 1 < size && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (source[i + 1] - 0xDC00);
        ++i;
      } else {
        if (strict) return -1;
        value = kReplacement;
      }
    }
    int n;
    if (value < 0x80) {
      bytes[0] = static_cast<std::uint8_t>(value);
      n = 1;
    } else if (value < 0x800) {
      bytes[0] = static_cast<std::uint8_t>(0xC0 | (value >> 6));
      bytes[1] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
      n = 2;
    } else if (value < 0x10000) {
      bytes[0] = static_cast<std::uint8_t>(0xE0 | (value >> 12));
      bytes[1] = static_cast<std::uint8_t>(0x80 | ((value >> 6) & 0x3F));
      bytes[2] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<std::uint8_t>(0xF0 | (value >> 18));
      bytes[1] = static_cast<std::uint8_t>(0x80 | ((value >> 12) & 0x3F));
      bytes[2] = static_cast<std::uint8_t>(0x80 | ((value >> 6) & 0x3F));
      bytes[3] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
      n = 4;
    }
    if (dest != nullptr) {
      if (count + n > destBytes) return -2;
      std::memcpy(dest + count, bytes, static_cast<std::size_t>(n));
    }
    count += n;
  }
  return count;
}

// --------------------------------------------------- table code pages ----

struct CodePageInfo {
  UINT codePage;
  const char* iconvName;
};

// The pages we offer besides UTF-8, with glibc's name for each.
constexpr std::array<CodePageInfo, 26> kCodePages{{
    {932, "CP932"},         {936, "CP936"},         {949, "CP949"},         {950, "CP950"},
    {874, "CP874"},         {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},
    {1253, "CP1253"},       {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},
    {1257, "CP1257"},       {1258, "CP1258"},       {437, "CP437"},         {850, "CP850"},
    {852, "CP852"},         {866, "CP866"},         {20127, "ASCII"},       {20866, "KOI8-R"},
    {21866, "KOI8-U"},      {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28595, "ISO-8859-5"},
    {28597, "ISO-8859-7"},  {28605, "ISO-8859-15"},
}};

struct CodePageTable {
  bool usable = false;
  bool doubleByte = false;
  std::array<bool, 256> lead{};
  std::array<bool, 256> trail{};
  std::array<std::uint16_t, 256> single{};
  std::vector<std::uint16_t> pairs;       // [lead << 8 | trail] -> UTF-16 unit (double-byte pages)
  std::vector<std::uint16_t> encode;      // UTF-16 unit -> byte (< 0x100) or lead << 8 | trail
  std::vector<std::uint8_t> bestFit;      // bit per unit: its encoding does not decode back to it

  std::uint16_t Decode(std::uint16_t code) const {
    return code < 0x100 ? single[code] : pairs[code];
  }
  bool IsBestFit(char16_t unit) const { return (bestFit[unit >> 3] >> (unit & 7)) & 1; }
};

// Converts `in` with an iconv descriptor into one UTF-16 unit. False unless
// the whole input turns into exactly one unit; *incomplete tells that the
// input was only the start of a character.
bool IconvDecodeOne(iconv_t cd, const std::uint8_t* in, std::size_t size, std::uint16_t* unit, bool* incomplete) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char inBuffer[4];
  std::memcpy(inBuffer, in, size);
  char16_t out[4];
  char* inPtr = inBuffer;
  std::size_t inLeft = size;
  char* outPtr = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof(out);
  const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (incomplete != nullptr) *incomplete = result == static_cast<std::size_t>(-1) && errno == EINVAL;
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return false;
  // Flush any state the converter holds back.
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  if (sizeof(out) - outLeft != 2) return false;
  *unit = out[0];
  return true;
}

// The encoding glibc gives one UTF-16 unit, as a code of our tables.
bool IconvEncodeOne(iconv_t cd, char16_t unit, std::uint16_t* code) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char inBuffer[2];
  std::memcpy(inBuffer, &unit, 2);
  std::uint8_t out[8];
  char* inPtr = inBuffer;
  std::size_t inLeft = 2;
  char* outPtr = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof(out);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
  const std::size_t produced = sizeof(out) - outLeft;
  if (produced == 1) {
    *code = out[0];
    return true;
  }
  if (produced == 2) {
    *code = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
    return true;
  }
  return false;
}

void SetSingle(CodePageTable& table, std::uint8_t byte, char16_t unit) {
  table.single[byte] = unit;
  table.lead[byte] = false;
}

// Where Windows' code pages differ from glibc's converters.
void ApplyWindowsDifferences(UINT codePage, CodePageTable& table) {
  if (codePage == 932) {
    // Windows gives the bytes outside Shift_JIS values of their own so that
    // they survive a round trip: 0x80 as U+0080, 0xA0 and 0xFD-0xFF in the
    // private use area.
    SetSingle(table, 0x80, 0x0080);
    SetSingle(table, 0xA0, 0xF8F0);
    SetSingle(table, 0xFD, 0xF8F1);
    SetSingle(table, 0xFE, 0xF8F2);
    SetSingle(table, 0xFF, 0xF8F3);
  } else if (codePage == 1252) {
    // The five bytes 1252 leaves unassigned map to the C1 controls of the same value.
    for (std::uint8_t byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
      if (table.single[byte] == kNone) SetSingle(table, byte, byte);
  }
}

// Order in which byte sequences that decode to the same character are
// preferred when encoding it: the lower code wins, except that on 932 the
// NEC-selected copies of the IBM extensions (lead bytes 0xED, 0xEE) come after
// the IBM extensions themselves (0xFA-0xFC), as Windows encodes them.
unsigned EncodingRank(UINT codePage, std::uint16_t code) {
  const unsigned lead = code >> 8;
  if (codePage == 932 && (lead == 0xED || lead == 0xEE)) return 0x10000u + code;
  return code;
}

// Lead bytes of the double-byte pages as Windows defines them (some of
// glibc's converters leave empty rows out); -1 for the pages whose lead bytes
// are found by asking the converter.
int WindowsLeadByte(UINT codePage, unsigned byte) {
  switch (codePage) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return -1;
  }
}

void BuildTable(const CodePageInfo& info, CodePageTable& table) {
  iconv_t decoder = iconv_open("UTF-16LE", info.iconvName);
  iconv_t encoder = iconv_open(info.iconvName, "UTF-16LE");
  if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) {
    if (decoder != reinterpret_cast<iconv_t>(-1)) iconv_close(decoder);
    if (encoder != reinterpret_cast<iconv_t>(-1)) iconv_close(encoder);
    return;
  }
  table.single.fill(kNone);
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::uint8_t in = static_cast<std::uint8_t>(byte);
    std::uint16_t unit = 0;
    bool incomplete = false;
    const int lead = WindowsLeadByte(info.codePage, byte);
    if (lead == 1) {
      table.lead[byte] = true;
      table.doubleByte = true;
    } else if (IconvDecodeOne(decoder, &in, 1, &unit, &incomplete)) {
      table.single[byte] = unit;
    } else if (incomplete && byte != 0 && lead == -1) {
      table.lead[byte] = true;
      table.doubleByte = true;
    }
  }
  if (table.doubleByte) {
    table.pairs.assign(0x10000, kNone);
    for (unsigned lead = 0; lead < 256; ++lead) {
      if (!table.lead[lead]) continue;
      for (unsigned trail = 1; trail < 256; ++trail) {
        const std::uint8_t in[2] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
        std::uint16_t unit = 0;
        if (IconvDecodeOne(decoder, in, 2, &unit, nullptr)) {
          table.pairs[lead << 8 | trail] = unit;
          table.trail[trail] = true;
        }
      }
    }
  } else {
    table.pairs.assign(1, kNone);
  }
  ApplyWindowsDifferences(info.codePage, table);

  // Encoding: the preferred byte sequence of every character that decodes
  // from some sequence; then, for characters no sequence decodes to, what
  // glibc's converter still gives (Windows' "best fit": U+00A5 -> 0x5C...).
  table.encode.assign(0x10000, kNone);
  std::vector<unsigned> bestRank(0x10000, ~0u);
  auto offer = [&](std::uint16_t code, std::uint16_t unit) {
    if (unit == kNone) return;
    const unsigned rank = EncodingRank(info.codePage, code);
    if (rank < bestRank[unit]) {
      bestRank[unit] = rank;
      table.encode[unit] = code;
    }
  };
  for (unsigned byte = 0; byte < 256; ++byte) offer(static_cast<std::uint16_t>(byte), table.single[byte]);
  if (table.doubleByte)
    for (unsigned code = 0x100; code < 0x10000; ++code)
      offer(static_cast<std::uint16_t>(code), table.pairs[code]);
  table.bestFit.assign(0x10000 / 8, 0);
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    if (table.encode[unit] != kNone || (unit >= 0xD800 && unit <= 0xDFFF) || unit == 0xFFFF) continue;
    std::uint16_t code = 0;
    if (!IconvEncodeOne(encoder, static_cast<char16_t>(unit), &code)) continue;
    const bool known = code < 0x100 ? table.single[code] != kNone : (table.doubleByte && table.pairs[code] != kNone);
    if (!known) continue;
    table.encode[unit] = code;
    table.bestFit[unit >> 3] |= static_cast<std::uint8_t>(1u << (unit & 7));
  }
  iconv_close(decoder);
  iconv_close(encoder);
  table.usable = true;
}

struct TableSlot {
  std::once_flag once;
  CodePageTable table;
};

std::array<TableSlot, kCodePages.size()>& TableSlots() {
  // Never destroyed: conversions may run on other threads while the process exits.
  static auto* slots = new std::array<TableSlot, kCodePages.size()>;
  return *slots;
}

UINT ActualCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return GetACP();
  if (codePage == CP_OEMCP) return GetOEMCP();
  return codePage;
}

const CodePageTable* TableFor(UINT codePage) {
  for (std::size_t i = 0; i < kCodePages.size(); ++i) {
    if (kCodePages[i].codePage != codePage) continue;
    TableSlot& slot = TableSlots()[i];
    std::call_once(slot.once, [&] { BuildTable(kCodePages[i], slot.table); });
    return slot.table.usable ? &slot.table : nullptr;
  }
  return nullptr;
}

long long DecodeTable(const CodePageTable& table, const std::uint8_t* source, std::size_t size, char16_t* dest,
                      long long destUnits, bool strict) {
  long long count = 0;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t byte = source[i];
    char16_t unit;
    if (table.lead[byte]) {
      const std::uint8_t next = i + 1 < size ? source[i + 1] : 0;
      const std::uint16_t pair = table.pairs[byte << 8 | next];
      if (pair != kNone) {
        unit = pair;
        i += 2;
      } else {
        if (strict) return -1;
        unit = kReplacement;
        // A byte that may follow a lead byte is taken with it; any other
        // (an ASCII character, the terminator) stays a character of its own.
        i += (i + 1 < size && table.trail[next]) ? 2 : 1;
      }
    } else {
      unit = table.single[byte];
      if (unit == kNone) {
        if (strict) return -1;
        unit = kReplacement;
      }
      ++i;
    }
    if (dest != nullptr) {
      if (count >= destUnits) return -2;
      dest[count] = unit;
    }
    ++count;
  }
  return count;
}

long long EncodeTable(const CodePageTable& table, const char16_t* source, std::size_t size, std::uint8_t* dest,
                      long long destBytes, bool noBestFit, LPCSTR defaultChar, bool* usedDefault) {
  std::uint8_t fallback[2] = {'?', 0};
  int fallbackSize = 1;
  if (defaultChar != nullptr) {
    fallback[0] = static_cast<std::uint8_t>(defaultChar[0]);
    if (table.doubleByte && table.lead[fallback[0]] && defaultChar[1] != 0) {
      fallback[1] = static_cast<std::uint8_t>(defaultChar[1]);
      fallbackSize = 2;
    }
  }
  long long count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t unit = source[i];
    std::uint8_t bytes[2];
    int n;
    std::uint16_t code = kNone;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // No table page holds characters beyond the BMP: a pair is one unknown character.
      if (unit <= 0xDBFF && i + 1 < size && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF) ++i;
    } else {
      code = table.encode[unit];
      if (code != kNone && noBestFit && table.IsBestFit(unit)) code = kNone;
    }
    if (code == kNone) {
      bytes[0] = fallback[0];
      bytes[1] = fallback[1];
      n = fallbackSize;
      *usedDefault = true;
    } else if (code < 0x100) {
      bytes[0] = static_cast<std::uint8_t>(code);
      n = 1;
    } else {
      bytes[0] = static_cast<std::uint8_t>(code >> 8);
      bytes[1] = static_cast<std::uint8_t>(code & 0xFF);
      n = 2;
    }
    if (dest != nullptr) {
      if (count + n > destBytes) return -2;
      dest[count] = bytes[0];
      if (n == 2) dest[count + 1] = bytes[1];
    }
    count += n;
  }
  return count;
}

// The error of a conversion's result: -1 a character with no form (strict
// conversions), -2 a buffer too small, or a count beyond int. True after
// setting it; false for a count to answer.
bool ConversionFailed(long long result) {
  if (result == -1) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return true;
  }
  if (result == -2) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return true;
  }
  if (result > INT_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
  }
  return false;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR dest, int destUnits) {
  if (source == nullptr || sourceBytes == 0 || sourceBytes < -1 || destUnits < 0 ||
      (dest == nullptr && destUnits != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t size = sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceBytes);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(source);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  char16_t* out = destUnits == 0 ? nullptr : dest;
  long long result;
  const UINT actual = ActualCodePage(codePage);
  if (actual == CP_UTF8) {
    result = DecodeUtf8(bytes, size, out, destUnits, strict);
  } else {
    const CodePageTable* table = TableFor(actual);
    if (table == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    result = DecodeTable(*table, bytes, size, out, destUnits, strict);
  }
  if (ConversionFailed(result)) return 0;
  return static_cast<int>(result);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits, LPSTR dest, int destBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (source == nullptr || sourceUnits == 0 || sourceUnits < -1 || destBytes < 0 ||
      (dest == nullptr && destBytes != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t size;
  if (sourceUnits == -1) {
    size = 0;
    while (source[size] != 0) ++size;
    ++size;
  } else {
    size = static_cast<std::size_t>(sourceUnits);
  }
  auto* out = destBytes == 0 ? nullptr : reinterpret_cast<std::uint8_t*>(dest);
  long long result;
  const UINT actual = ActualCodePage(codePage);
  bool usedDefault = false;
  if (actual == CP_UTF8) {
    // Windows refuses a default character for UTF-8; every character has a
    // form there, so we answer "none used" instead of failing the call.
    result = EncodeUtf8(source, size, out, destBytes, (flags & WC_ERR_INVALID_CHARS) != 0);
  } else {
    const CodePageTable* table = TableFor(actual);
    if (table == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    result = EncodeTable(*table, source, size, out, destBytes, (flags & WC_NO_BEST_FIT_CHARS) != 0, defaultChar,
                         &usedDefault);
  }
  if (ConversionFailed(result)) return 0;
  if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return static_cast<int>(result);
}

namespace Platform {

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string result;
  if (text.empty()) return result;
  const long long size = EncodeUtf8(text.data(), text.size(), nullptr, 0, false);
  result.resize(static_cast<std::size_t>(size));
  EncodeUtf8(text.data(), text.size(), reinterpret_cast<std::uint8_t*>(result.data()), size, false);
  return result;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string result;
  if (text.empty()) return result;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const long long size = DecodeUtf8(bytes, text.size(), nullptr, 0, false);
  result.resize(static_cast<std::size_t>(size));
  DecodeUtf8(bytes, text.size(), result.data(), size, false);
  return result;
}

std::u16string AnsiToWide(LPCSTR text, bool* ok) {
  if (ok != nullptr) *ok = text != nullptr;
  std::u16string result;
  if (text == nullptr || text[0] == 0) return result;
  const int bytes = static_cast<int>(std::strlen(text));
  const int units = MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
  if (units <= 0) return result;
  result.resize(static_cast<std::size_t>(units));
  MultiByteToWideChar(CP_ACP, 0, text, bytes, result.data(), units);
  return result;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string result;
  if (text.empty()) return result;
  const int units = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return result;
  result.resize(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_ACP, 0, text.data(), units, result.data(), bytes, nullptr, nullptr);
  return result;
}

DWORD CopyOutWide(std::u16string_view text, LPWSTR buffer, DWORD size) {
  const std::size_t length = text.size();
  if (buffer == nullptr || size <= length) return static_cast<DWORD>(length + 1);
  std::memcpy(buffer, text.data(), length * sizeof(char16_t));
  buffer[length] = 0;
  return static_cast<DWORD>(length);
}

DWORD CopyOutAnsi(std::u16string_view text, LPSTR buffer, DWORD size) {
  const std::string ansi = WideToAnsi(text);
  const std::size_t length = ansi.size();
  if (buffer == nullptr || size <= length) return static_cast<DWORD>(length + 1);
  std::memcpy(buffer, ansi.data(), length);
  buffer[length] = 0;
  return static_cast<DWORD>(length);
}

}  // namespace Platform
