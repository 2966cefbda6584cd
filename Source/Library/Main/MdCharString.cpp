// String functions by character code: unit routines (copy, append, compare,
// length, substring search) and character routines (case changes, character
// search, case-blind comparison, indexing, number reading and writing), and
// the working-folder routines.
#include <climits>
#include <cstring>

#include "MdBase.h"
#include "MdChar.h"
#include "MdCharCore.h"
#include "MdMemory.h"
#include "MdWinAPI.h"

namespace MdLib {

using namespace CharCore;

namespace {

// A view of a string in one code: its bytes, its unit size and byte order. UnitAt(i) reads the
// i-th unit, and EndsAt(i) tells whether that unit is the zero terminator.
struct Text {
  const std::uint8_t* Bytes;
  int Unit;
  bool BigEndian;
  std::uint32_t UnitAt(std::size_t index) const { return LoadUnit(Bytes + index * Unit, Unit, BigEndian); }
  bool EndsAt(std::size_t index) const { return IsZeroUnit(Bytes + index * Unit, Unit); }
};

// Every caller checks UnitSizeOf(code) before building a Text, so Unit is 1, 2 or 4 here and never
// -1.
Text MakeText(int code, const void* text) {
  return Text{static_cast<const std::uint8_t*>(text), UnitSizeOf(code), IsBigEndianCode(code)};
}

// Units before the terminator, looking at no more than maxUnits units.
std::size_t BoundedLength(const std::uint8_t* text, int unit, std::size_t maxUnits) {
  std::size_t n = 0;
  if (unit == 1) {
    // memchr looks at no more than maxUnits bytes. When no zero is found, the length is maxUnits,
    // so a text that fills the whole limit counts as exactly maxUnits long.
    const void* end = std::memchr(text, 0, maxUnits);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - text) : maxUnits;
  }
  while (n < maxUnits && !IsZeroUnit(text + n * unit, unit)) ++n;
  return n;
}

// Single-byte text goes to strlen. Wider units are walked with no limit, so such text must be
// terminated.
std::size_t Length(const std::uint8_t* text, int unit) {
  if (unit == 1) return std::strlen(reinterpret_cast<const char*>(text));
  return BoundedLength(text, unit, kNoLimit);
}

// One character for the walkers: its code and its length in units. A position
// that does not start a valid character is one unit long and reports valid =
// false, so that a walk steps over it and never stops inside a character.
struct Step {
  // The decoded code, or the raw unit value when the position is not a valid character.
  std::uint32_t Code;
  // At least 1, so a walker always moves forward.
  std::size_t Units;
  bool Valid;
};

// Decoding is bounded only by the terminator. At the terminator DecodeChar gives 1 unit with code
// 0, so that step is valid. A UTF-8 byte such as 0x80 gives Units 1, Code 0x80 and Valid false.
Step StepAt(const std::uint8_t* p, int code, int unit) {
  Step step{};
  step.Units = DecodeChar(p, code, kNoLimit, &step.Code);
  step.Valid = step.Units != 0;
  if (!step.Valid) {
    step.Code = LoadUnit(p, unit, IsBigEndianCode(code));
    step.Units = 1;
  }
  return step;
}

// Only called once a != b, so it never returns 0.
int Sign(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : 1; }

// Stops at the first differing unit, or when both units are 0. Equal zeros mean both strings ended
// together. For "ab" against "abc", unit 2 is 0 against 'c', so the result is -1.
template <typename Compare>
int CompareUnits(const Text& a, std::size_t n, Compare unitOfB) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t ua = a.UnitAt(i);
    const std::uint32_t ub = unitOfB(i);
    if (ua != ub) return Sign(ua, ub);
    if (ua == 0) return 0;
  }
  return 0;
}

// 97..122 are 'a'..'z'. Subtracting 32 gives 'A'..'Z', and every other code passes through
// unchanged.
std::uint32_t FoldToUpper(std::uint32_t c) { return (c >= 97 && c <= 122) ? c - 32 : c; }

// Adds delta to each character whose code lies in first..last. It writes the new code over the old
// one at the same position and walks by whole characters, so the trail byte of a double-byte
// character is never changed, even when it equals a letter.
void* ChangeCase(int code, void* text, std::uint32_t first, std::uint32_t last, int delta) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || text == nullptr) return text;
  std::uint8_t* p = static_cast<std::uint8_t*>(text);
  while (!IsZeroUnit(p, unit)) {
    const Step step = StepAt(p, code, unit);
    // Only a one-unit character changes in place; an overlong UTF-8 form of a
    // letter is left as it is rather than shortened.
    if (step.Valid && step.Units == 1 && step.Code >= first && step.Code <= last) {
      // The code goes through int so that a negative delta works: 'a' (97) - 32 gives 65 ('A').
      WriteCharCodeCore(static_cast<std::uint32_t>(static_cast<int>(step.Code) + delta), code, p);
    }
    p += step.Units * unit;
  }
  return text;
}

// Decodes the text into codes: on the stack up to 4096 bytes, else from the
// library allocator. Null when that allocation fails.
class DecodedText {
 public:
  // The first call measures 4 * (characters + 1) bytes, and 64 bytes are added as slack. A text of
  // up to 1007 characters fits the 4096-byte stack array: 4 * 1008 + 64 = 4096. The second call
  // fills the codes only when there is a buffer.
  DecodedText(int code, const void* text) {
    const std::size_t size = static_cast<std::size_t>(GetStringByteSizeByCode(text, code, nullptr)) + 64;
    codes_ = size <= sizeof(stack_) ? stack_ : static_cast<std::uint32_t*>(AllocMemoryBlock(size, __FILE__, __LINE__));
    if (codes_ != nullptr) GetStringByteSizeByCode(text, code, codes_);
  }
  // Only a heap block is freed; the stack array belongs to the object.
  ~DecodedText() {
    if (codes_ != nullptr && codes_ != stack_) FreeMemoryBlock(codes_);
  }
  // Copying is deleted because codes_ may point into the object's own stack_. A copy would point
  // into the original, or free the same block twice.
  DecodedText(const DecodedText&) = delete;
  DecodedText& operator=(const DecodedText&) = delete;
  // Null when the allocation failed; every caller checks this before reading.
  const std::uint32_t* Codes() const { return codes_; }

 private:
  // 1024 codes, 4096 bytes.
  std::uint32_t stack_[1024];
  std::uint32_t* codes_;
};

// Skips white space and takes a sign; returns the first digit's position.
const std::uint32_t* ScanNumberStart(const std::uint32_t* c, bool* negative) {
  while ((*c >= 9 && *c <= 13) || *c == 32) ++c;
  *negative = false;
  // Takes at most one sign. Input such as "+-5" stops at '-', and the result is 0.
  if (*c == '+' || *c == '-') {
    *negative = *c == '-';
    ++c;
  }
  return c;
}

// Only the codes of ASCII '0'..'9' count as digits; other digit characters do not.
bool IsDigitCode(std::uint32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

int GetStringLengthByCode(int code, const void* text) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || text == nullptr) return 0;
  const std::size_t n = Length(static_cast<const std::uint8_t*>(text), unit);
  // The count is in units and is clamped to INT_MAX when it does not fit an int.
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

void CopyStringByCode(int code, void* dest, const void* source) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || dest == nullptr || source == nullptr) return;
  const std::size_t n = Length(static_cast<const std::uint8_t*>(source), unit);
  // Copies the terminator too. memmove allows overlap, and nothing bounds the destination.
  std::memmove(dest, source, (n + 1) * unit);
}

void CopyStringSafeByCode(int code, void* dest, int destSize, const void* source) {
  const int unit = UnitSizeOf(code);
  // A buffer smaller than one unit is left untouched.
  if (unit < 0 || dest == nullptr || destSize < unit) return;
  // One unit is kept for the terminator. With destSize 10 and unit 2, that allows 4 units of text;
  // with destSize 9, only 3.
  const std::size_t maxUnits = static_cast<std::size_t>(destSize / unit) - 1;
  // A null source gives an empty string.
  const std::size_t n = source != nullptr ? BoundedLength(static_cast<const std::uint8_t*>(source), unit, maxUnits) : 0;
  std::uint8_t* out = static_cast<std::uint8_t*>(dest);
  if (n != 0) std::memmove(out, source, n * unit);
  std::memset(out + n * unit, 0, unit);
}

void CopyStringNByCode(int code, void* dest, const void* source, int n) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || dest == nullptr || source == nullptr || n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  // copied is never more than n, and it ends early at the source's terminator.
  const std::size_t copied = BoundedLength(static_cast<const std::uint8_t*>(source), unit, count);
  std::uint8_t* out = static_cast<std::uint8_t*>(dest);
  if (copied != 0) std::memmove(out, source, copied * unit);
  // For "abc" with n = 5, three units are copied and two zero units follow. With n = 2, "ab" is
  // written with no terminator.
  if (copied < count) std::memset(out + copied * unit, 0, (count - copied) * unit);
}

void CopyStringNSafeByCode(int code, void* dest, int destSize, const void* source, int n) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || destSize < unit) return;
  const int maxUnits = destSize / unit;
  // n is clamped to the whole buffer, so a result that fills the buffer has no terminator. Null
  // pointers and n <= 0 are rejected inside CopyStringNByCode.
  CopyStringNByCode(code, dest, source, n < maxUnits ? n : maxUnits);
}

void AppendStringByCode(int code, void* dest, const void* source) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || dest == nullptr || source == nullptr) return;
  std::uint8_t* out = static_cast<std::uint8_t*>(dest);
  // Writes the source over the destination's terminator. Nothing bounds the result.
  CopyStringByCode(code, out + Length(out, unit) * unit, source);
}

void AppendStringSafeByCode(int code, void* dest, int destSize, const void* source) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || dest == nullptr || destSize < unit) return;
  std::uint8_t* out = static_cast<std::uint8_t*>(dest);
  // The destination is measured only within its buffer: an unterminated one
  // counts as full.
  const std::size_t lengthBytes = BoundedLength(out, unit, static_cast<std::size_t>(destSize / unit)) * unit;
  // Returns when only the terminator's slot is left. With destSize 8, unit 1 and length 7, nothing
  // is appended; with length 6, the copy gets 2 bytes, one unit plus the terminator.
  if (lengthBytes >= static_cast<std::size_t>(destSize - unit)) return;
  CopyStringSafeByCode(code, out + lengthBytes, destSize - static_cast<int>(lengthBytes), source);
}

int CompareStringByCode(int code, const void* a, const void* b) {
  if (UnitSizeOf(code) < 0 || a == nullptr || b == nullptr) return 0;
  const Text ta = MakeText(code, a);
  const Text tb = MakeText(code, b);
  // Both strings are read in the same code and byte order.
  return CompareUnits(ta, kNoLimit, [&](std::size_t i) { return tb.UnitAt(i); });
}

int CompareStringNByCode(int code, const void* a, const void* b, int n) {
  if (UnitSizeOf(code) < 0 || a == nullptr || b == nullptr || n <= 0) return 0;
  const Text ta = MakeText(code, a);
  const Text tb = MakeText(code, b);
  // n counts units, not characters, so it can stop between the two units of a surrogate pair.
  return CompareUnits(ta, static_cast<std::size_t>(n), [&](std::size_t i) { return tb.UnitAt(i); });
}

int CompareStringAsciiByCode(int code, const void* a, const char* b) {
  if (UnitSizeOf(code) < 0 || a == nullptr || b == nullptr) return 0;
  const Text ta = MakeText(code, a);
  // Each byte of b counts as one unit, so UTF-16 unit 0x41 equals 'A'.
  return CompareUnits(ta, kNoLimit, [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(b[i])}; });
}

int CompareStringNoCaseByCode(int code, const void* a, const void* b) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || a == nullptr || b == nullptr) return 0;
  const std::uint8_t* pa = static_cast<const std::uint8_t*>(a);
  const std::uint8_t* pb = static_cast<const std::uint8_t*>(b);
  for (;;) {
    const Step sa = StepAt(pa, code, unit);
    const Step sb = StepAt(pb, code, unit);
    const std::uint32_t ca = FoldToUpper(sa.Code);
    const std::uint32_t cb = FoldToUpper(sb.Code);
    // Encoded length is compared before the code. A two-unit character is greater than any
    // one-unit character, whatever their codes.
    if (sa.Units != sb.Units) return sa.Units < sb.Units ? -1 : 1;
    if (ca != cb) return Sign(ca, cb);
    // Both strings end here. When only one ends, its code 0 or its unit count differs from the
    // other's and has already decided the result.
    if (IsZeroUnit(pa, unit) && IsZeroUnit(pb, unit)) return 0;
    pa += sa.Units * unit;
    pb += sb.Units * unit;
  }
}

void* FindCharByCode(int code, const void* text, std::uint32_t charCode) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || text == nullptr) return nullptr;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(text);
  while (!IsZeroUnit(p, unit)) {
    const Step step = StepAt(p, code, unit);
    // Only valid characters match. A charCode of 0 is never found, because the walk stops before
    // the terminator.
    if (step.Valid && step.Code == charCode) return const_cast<std::uint8_t*>(p);
    p += step.Units * unit;
  }
  return nullptr;
}

void* FindSubstringByCode(int code, const void* text, const void* pattern) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || text == nullptr || pattern == nullptr) return nullptr;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(text);
  // An empty text finds nothing, even an empty pattern. A non-empty text matches an empty pattern
  // at its start.
  if (IsZeroUnit(p, unit)) return nullptr;
  const Text pat = MakeText(code, pattern);
  const bool bigEndian = IsBigEndianCode(code);
  // Start positions go character by character, so that a match never begins
  // on the trail byte of a double-byte character (which can be 0x5C).
  while (!IsZeroUnit(p, unit)) {
    std::size_t i = 0;
    for (;; ++i) {
      if (pat.EndsAt(i)) return const_cast<std::uint8_t*>(p);
      const std::uint8_t* t = p + i * unit;
      if (IsZeroUnit(t, unit)) return nullptr;  // the text ends before the pattern: no later match either
      // Units are compared one by one, so the pattern must be encoded exactly as the text is.
      if (LoadUnit(t, unit, bigEndian) != pat.UnitAt(i)) break;
    }
    p += StepAt(p, code, unit).Units * unit;
  }
  return nullptr;
}

// 65..90 are 'A'..'Z'; adding 32 gives 'a'..'z'.
void* LowerStringByCode(int code, void* text) { return ChangeCase(code, text, 65, 90, 32); }
void* UpperStringByCode(int code, void* text) { return ChangeCase(code, text, 97, 122, -32); }

int StringToIntByCode(int code, const void* text) {
  if (text == nullptr || UnitSizeOf(code) < 0) return 0;
  const DecodedText decoded(code, text);
  // An allocation failure gives -1, which is indistinguishable from the text "-1".
  if (decoded.Codes() == nullptr) return -1;
  bool negative;
  const std::uint32_t* c = ScanNumberStart(decoded.Codes(), &negative);
  // The magnitude saturates just past the 32-bit range, so that any number of
  // digits clamps instead of wrapping.
  constexpr std::uint64_t kSaturated = 2147483649ull;
  std::uint64_t magnitude = 0;
  // Stops at the first non-digit. No digits at all gives 0.
  for (; IsDigitCode(*c); ++c) {
    magnitude = magnitude * 10 + (*c - '0');
    if (magnitude > kSaturated) magnitude = kSaturated;
  }
  // "-2147483648" gives INT_MIN, and a longer negative number saturates to INT_MIN too.
  // "99999999999" gives INT_MAX.
  if (negative) return magnitude >= 2147483648ull ? INT_MIN : -static_cast<int>(magnitude);
  return magnitude > 2147483647ull ? INT_MAX : static_cast<int>(magnitude);
}

std::int64_t StringToInt64ByCode(int code, const void* text) {
  if (text == nullptr || UnitSizeOf(code) < 0) return 0;
  const DecodedText decoded(code, text);
  if (decoded.Codes() == nullptr) return -1;
  bool negative;
  const std::uint32_t* c = ScanNumberStart(decoded.Codes(), &negative);
  std::size_t digits = 0;
  while (IsDigitCode(c[digits])) ++digits;
  // 256 or more digits give -1.
  if (digits >= 256) return -1;
  std::uint64_t value = 0;  // wraps, as the 64-bit reader always has
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (c[i] - '0');
  // The negation is done on the unsigned value, so "-9223372036854775808" becomes 2^63 and then
  // the lowest int64 value, with no signed overflow.
  if (negative) value = 0 - value;
  return static_cast<std::int64_t>(value);
}

void* IntToStringByCode(int code, int value, void* buffer, int radix) {
  if (UnitSizeOf(code) < 0 || buffer == nullptr) return buffer;
  std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
  // A bad radix writes just a terminator.
  if (radix < 2 || radix > 36) {
    WriteCharCodeCore(0, code, out);
    return buffer;
  }
  // The magnitude is taken unsigned, so INT_MIN becomes 2147483648 without overflow.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    out += WriteCharCodeCore('-', code, out);
    magnitude = 0u - magnitude;
  }
  // 32 places are enough: the largest magnitude, 2^31, needs 32 digits in radix 2.
  char digits[32];
  int count = 0;
  // do-while, so 0 still writes "0".
  do {
    const std::uint32_t digit = magnitude % static_cast<std::uint32_t>(radix);
    // Digits above 9 use lowercase letters: 255 in radix 16 gives "ff".
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= static_cast<std::uint32_t>(radix);
  } while (magnitude != 0);
  while (count > 0) out += WriteCharCodeCore(static_cast<unsigned char>(digits[--count]), code, out);
  WriteCharCodeCore(0, code, out);
  return buffer;
}

void* GetCharPointerByIndex(const void* text, int code, int index) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || text == nullptr || index < 0) return nullptr;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(text);
  for (int i = 0; i < index; ++i) {
    // An index past the end gives null. An index equal to the character count gives the
    // terminator's position.
    if (IsZeroUnit(p, unit)) return nullptr;
    std::uint32_t c;
    const std::size_t units = DecodeChar(p, code, kNoLimit, &c);
    // An invalid character before the index gives null.
    if (units == 0) return nullptr;
    p += units * unit;
  }
  return const_cast<std::uint8_t*>(p);
}

int CountCharsByCode(const void* text, int code) {
  const int unit = UnitSizeOf(code);
  if (unit < 0 || text == nullptr) return 0;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(text);
  int count = 0;
  while (!IsZeroUnit(p, unit) && count < INT_MAX) {
    std::uint32_t c;
    const std::size_t units = DecodeChar(p, code, kNoLimit, &c);
    // Counting stops at an invalid character; only the characters before it are counted.
    if (units == 0) break;
    p += units * unit;
    ++count;
  }
  return count;
}

int ChangeWorkingFolder(const void* path) {
  // Both setup calls run before the null check, so they happen on every call.
  MakeWinApiTablePresent();
  SetupDefaultCharCodes();
  if (path == nullptr) return -1;
  const int wideCode = GetWideCharCode();
  constexpr int kPathBytes = 2048;
  // A path that does not fit whole is refused rather than cut to another folder.
  const int needed = TranscodeString(path, -1, wideCode, nullptr, 0, MD_CHARCODE_UTF16LE);
  // The path needs at most 2048 bytes, 1024 UTF-16 units including the terminator. Converting a
  // longer one into the fixed buffer would cut it.
  if (needed <= 0 || needed > kPathBytes) return -1;
  WCHAR utf16[kPathBytes / 2];
  if (TranscodeString(path, -1, wideCode, utf16, kPathBytes, MD_CHARCODE_UTF16LE) <= 0) return -1;
  const auto setCurrentDirectory = WinAPIData.SetCurrentDirectoryWFunc;
  // The function may be missing from the table; that counts as refusal.
  if (setCurrentDirectory == nullptr) return -1;
  // The call reports success as non-zero, which becomes 0 here.
  return setCurrentDirectory(utf16) != 0 ? 0 : -1;
}

void* ReadWorkingFolder(void* buffer, int bufferSize) {
  MakeWinApiTablePresent();
  SetupDefaultCharCodes();
  if (buffer == nullptr) return buffer;
  const int wideCode = GetWideCharCode();
  constexpr DWORD kFolderUnits = 1024;
  WCHAR folder[kFolderUnits];
  folder[0] = 0;
  const auto getCurrentDirectory = WinAPIData.GetCurrentDirectoryWFunc;
  // The call gives the units written without the terminator, or the units needed when the buffer
  // is too small.
  const DWORD units = getCurrentDirectory != nullptr ? getCurrentDirectory(kFolderUnits, folder) : 0;
  if (units == 0 || units >= kFolderUnits) folder[0] = 0;  // failed or longer than the buffer
  // A folder that does not fit whole gives an empty text, never a cut one.
  const int needed = TranscodeString(folder, -1, MD_CHARCODE_UTF16LE, nullptr, 0, wideCode);
  // bufferSize is in bytes. A bufferSize of zero or less also empties the folder.
  if (needed <= 0 || needed > bufferSize) folder[0] = 0;
  // With an empty folder, only the terminator is written. Nothing at all is written when
  // bufferSize cannot hold one.
  TranscodeString(folder, -1, MD_CHARCODE_UTF16LE, buffer, bufferSize, wideCode);
  return buffer;
}

}  // namespace MdLib
