// Base functions shared by every library component.
#include "MdBase.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "MdChar.h"
#include "MdPrintf.h"

namespace MdLib {

namespace {

// Written once during start-up, read from any thread afterwards.
std::atomic<int> g_libraryCharCode{0};
// Zero means no wide code is set yet; WideCode runs the default setup on the first read that finds
// it.
std::atomic<int> g_wideCharCode{0};
// Font character-set number from ApplyCharCodeFormat (1 to 7 for the listed codes) or from
// SetFontCharSetNumber; zero until either runs.
std::atomic<int> g_fontCharSetNumber{0};

// Lazy read: a zero code triggers SetupDefaultCharCodes and a second read. If setup still leaves
// zero, zero is returned and every later call runs setup again.
int LibraryCode() {
  int code = g_libraryCharCode.load(std::memory_order_relaxed);
  if (code == 0) {
    SetupDefaultCharCodes();
    code = g_libraryCharCode.load(std::memory_order_relaxed);
  }
  return code;
}

int WideCode() {
  int code = g_wideCharCode.load(std::memory_order_relaxed);
  if (code == 0) {
    SetupDefaultCharCodes();
    code = g_wideCharCode.load(std::memory_order_relaxed);
  }
  return code;
}

// The open bounds accept exactly the doubles whose truncation toward zero fits in an int, so
// -2147483648.9 gives INT_MIN and 2147483647.9 gives INT_MAX. NaN fails both comparisons and also
// gives INT_MIN, as do out-of-range values.
int TruncateToInt32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT_MIN;
  return static_cast<int>(x);
}

}  // namespace

float SineTableFloat[SINE_TABLE_SIZE];

// ---- character-code state ----

int GetLibraryCharCode() { return LibraryCode(); }

int GetWideCharCode() { return WideCode(); }

// Always returns 0; there is no failure path.
int SetCharCodeFormatPublic(int code) {
  ApplyCharCodeFormat(code);
  return 0;
}

// The library code is stored before the font number is worked out, so the default branch reads the
// number left by an earlier call.
void ApplyCharCodeFormat(int code) {
  g_libraryCharCode.store(code, std::memory_order_relaxed);
  int number = 0;
  switch (code) {
    case MD_CHARCODE_SHIFTJIS: number = 1; break;
    case MD_CHARCODE_UHC: number = 2; break;
    case MD_CHARCODE_BIG5: number = 3; break;
    case MD_CHARCODE_GB2312: number = 4; break;
    case MD_CHARCODE_WINDOWS_1252: number = 5; break;
    case MD_CHARCODE_ISO_IEC_8859_15: number = 6; break;
    case MD_CHARCODE_UTF8: number = 7; break;
    default:
      // Another code keeps the current number; Shift-JIS's when none is set.
      number = g_fontCharSetNumber.load(std::memory_order_relaxed);
      if (number == 0) number = 1;
      break;
  }
  g_fontCharSetNumber.store(number, std::memory_order_relaxed);
  // Only fills in UTF-16LE when no wide code is set, so a code set earlier through
  // SetWideCharCodeFormat is kept.
  if (g_wideCharCode.load(std::memory_order_relaxed) == 0) {
    g_wideCharCode.store(MD_CHARCODE_UTF16LE, std::memory_order_relaxed);
  }
}

int GetFontCharSetNumber() { return g_fontCharSetNumber.load(std::memory_order_relaxed); }

void SetFontCharSetNumber(int number) { g_fontCharSetNumber.store(number, std::memory_order_relaxed); }

void SetWideCharCodeFormat(int code) { g_wideCharCode.store(code, std::memory_order_relaxed); }

// Only reorders the arguments for MeasureCharBytes.
int MeasureCharBytesByCode(int code, const void* text) { return MeasureCharBytes(text, code); }

// ---- library-code wrappers ----

void AppendCharStringSafe(char* dest, int destSize, const char* source) {
  AppendStringSafeByCode(LibraryCode(), dest, destSize, source);
}

int CompareCharString(const char* a, const char* b) { return CompareStringByCode(LibraryCode(), a, b); }

void CopyCharString(char* dest, const char* source) { CopyStringByCode(LibraryCode(), dest, source); }

void CopyCharStringSafe(char* dest, int destSize, const char* source) {
  CopyStringSafeByCode(LibraryCode(), dest, destSize, source);
}

int GetCharStringLength(const char* text) { return GetStringLengthByCode(LibraryCode(), text); }

// The codes are read once before va_start, and the library code is passed both as the buffer's
// code and as the narrow-side code. The flag argument is 0 here and 1 in the wide formatters.
int FormatCharStringN(char* buffer, std::size_t size, const char* format, ...) {
  const int libraryCode = LibraryCode();
  const int wideCode = WideCode();
  va_list args;
  va_start(args, format);
  const int result = FormatStringVByCode(libraryCode, 0, libraryCode, wideCode, buffer, size, format, args);
  va_end(args);
  return result;
}

// ---- wide-code wrappers ----

int FormatWideStringN(WCHAR* buffer, std::size_t size, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatWideStringNV(buffer, size, format, args);
  va_end(args);
  return result;
}

int FormatWideString(WCHAR* buffer, const WCHAR* format, ...) {
  const int wideCode = WideCode();
  const int libraryCode = LibraryCode();
  va_list args;
  va_start(args, format);
  const int result = FormatStringVUnboundedByCode(wideCode, 1, libraryCode, wideCode, buffer, format, args);
  va_end(args);
  return result;
}

int FormatWideStringNV(WCHAR* buffer, std::size_t size, const WCHAR* format, va_list args) {
  const int wideCode = WideCode();
  const int libraryCode = LibraryCode();
  return FormatStringVByCode(wideCode, 1, libraryCode, wideCode, buffer, size, format, args);
}

WCHAR* IntToWideString(int value, WCHAR* buffer, int radix) {
  return static_cast<WCHAR*>(IntToStringByCode(WideCode(), value, buffer, radix));
}

void AppendWideString(WCHAR* dest, const WCHAR* source) { AppendStringByCode(WideCode(), dest, source); }

void AppendWideStringSafe(WCHAR* dest, int destSize, const WCHAR* source) {
  AppendStringSafeByCode(WideCode(), dest, destSize, source);
}

// The cast keeps only the low 16 bits, so 0x1F600 is searched for as 0xF600.
WCHAR* FindWideChar(const WCHAR* text, int character) {
  return static_cast<WCHAR*>(FindCharByCode(WideCode(), text, static_cast<std::uint16_t>(character)));
}

int CompareWideString(const WCHAR* a, const WCHAR* b) { return CompareStringByCode(WideCode(), a, b); }

void CopyWideString(WCHAR* dest, const WCHAR* source) { CopyStringByCode(WideCode(), dest, source); }

void CopyWideStringSafe(WCHAR* dest, int destSize, const WCHAR* source) {
  CopyStringSafeByCode(WideCode(), dest, destSize, source);
}

int CompareWideStringNoCase(const WCHAR* a, const WCHAR* b) { return CompareStringNoCaseByCode(WideCode(), a, b); }

void CopyWideStringNSafe(WCHAR* dest, int destSize, const WCHAR* source, int n) {
  CopyStringNSafeByCode(WideCode(), dest, destSize, source, n);
}

WCHAR* FindWideSubstring(const WCHAR* text, const WCHAR* pattern) {
  return static_cast<WCHAR*>(FindSubstringByCode(WideCode(), text, pattern));
}

WCHAR* UpperWideString(WCHAR* text) { return static_cast<WCHAR*>(UpperStringByCode(WideCode(), text)); }

// ---- sine table and math ----

int InitializeSineTable() {
  // The angle is formed in single precision exactly as the rotations that
  // index the table expect, then widened for the double-precision sine.
  const float pi = 3.14159274f;
  const float step = 1.0f / 65536.0f;
  for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
    // volatile makes each multiply round to float separately, in this order. Index 16384 gives
    // 16384 x pi_f x 2 / 65536 = pi_f / 2 exactly, since each step scales by a power of two, and
    // its sine is about 1.
    volatile float angle = static_cast<float>(i) * pi;
    angle = angle * 2.0f;
    angle = angle * step;
    SineTableFloat[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
  }
  return 0;
}

// A null output pointer skips that result; the sine and cosine are computed in double and narrowed
// to float.
void ComputeSinCos(float angle, float* sine, float* cosine) {
  const double a = angle;
  if (sine != nullptr) *sine = static_cast<float>(std::sin(a));
  if (cosine != nullptr) *cosine = static_cast<float>(std::cos(a));
}

void ComputeSinCosDouble(double angle, double* sine, double* cosine) {
  if (sine != nullptr) *sine = std::sin(angle);
  if (cosine != nullptr) *cosine = std::cos(angle);
}

float AcosFloat(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }

float ExpFloat(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

float PowFloat(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }

float SqrtFloat(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

double SqrtDouble(double x) { return std::sqrt(x); }

double Log10Double(double x) { return std::log10(x); }

double Atan2Float(double y, double x) { return std::atan2(y, x); }

std::int64_t DoubleToInt64(double x) {
  // NaN and values outside the int64 range give INT64_MIN instead of going to the cast.
  if (std::isnan(x) || x >= 9223372036854775808.0 || x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(x);
}

void DoubleArray4ToInt(const double in[4], int out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = TruncateToInt32(in[i]);
}

void FloatArray4ToInt(const float in[4], int out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = TruncateToInt32(in[i]);
}

// ---- 128-bit helpers ----

void Multiply128(std::uint64_t a, std::uint64_t b, std::uint32_t out[4]) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu;
  const std::uint64_t bHigh = b >> 32;
  const std::uint64_t low = aLow * bLow;
  const std::uint64_t middle1 = aHigh * bLow;
  const std::uint64_t middle2 = aLow * bHigh;
  const std::uint64_t high = aHigh * bHigh;
  // Sum the 32-bit columns with their carries.
  std::uint64_t column = (low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu);
  out[0] = static_cast<std::uint32_t>(low);
  out[1] = static_cast<std::uint32_t>(column);
  column = (column >> 32) + (middle1 >> 32) + (middle2 >> 32) + (high & 0xFFFFFFFFu);
  out[2] = static_cast<std::uint32_t>(column);
  column = (column >> 32) + (high >> 32);
  out[3] = static_cast<std::uint32_t>(column);
}

// Returns 0 with the low 64 bits of dividend / divisor. For example, dividend {0, 0, 1, 0} (2^64)
// with divisor 3 gives 0x5555555555555555, and the remainder 1 is not returned.
int Divide128(const std::uint32_t dividend[4], std::uint64_t divisor, std::uint64_t* quotient) {
  if (divisor == 0) {
    // The long division would never end; callers pass a non-zero frequency.
    if (quotient != nullptr) *quotient = 0;
    return -1;
  }
  // Shift-and-subtract long division over a 128-bit remainder held as two
  // 64-bit halves; quotient bits above 63 are dropped.
  std::uint64_t remHigh = (static_cast<std::uint64_t>(dividend[3]) << 32) | dividend[2];
  std::uint64_t remLow = (static_cast<std::uint64_t>(dividend[1]) << 32) | dividend[0];
  std::uint64_t q = 0;
  for (int bit = 127; bit >= 0; --bit) {
    // Does divisor << bit fit under the remainder?
    std::uint64_t shiftedHigh;
    std::uint64_t shiftedLow;
    if (bit >= 64) {
      // Skips bit positions where divisor << bit would lose set bits past bit 127. At bit 64 the
      // shift is by zero, and the test is skipped to avoid a 64-bit right shift.
      if (bit - 64 > 0 && (divisor >> (128 - bit)) != 0) continue;  // shifted past 128 bits
      shiftedHigh = divisor << (bit - 64);
      shiftedLow = 0;
    } else if (bit == 0) {
      shiftedHigh = 0;
      shiftedLow = divisor;
    } else {
      shiftedHigh = divisor >> (64 - bit);
      shiftedLow = divisor << bit;
    }
    // This is a 128-bit compare of the shifted divisor against the remainder, high halves first.
    const bool fits = shiftedHigh < remHigh || (shiftedHigh == remHigh && shiftedLow <= remLow);
    if (!fits) continue;
    // The borrow out of the low half is taken from the high half along with shiftedHigh.
    const std::uint64_t borrow = remLow < shiftedLow ? 1 : 0;
    remLow -= shiftedLow;
    remHigh -= shiftedHigh + borrow;
    // Positions 64 and up are still subtracted so the lower quotient bits come out right, but they
    // set no quotient bit.
    if (bit < 64) q |= std::uint64_t{1} << bit;
  }
  if (quotient != nullptr) *quotient = q;
  return 0;
}

// ---- byte blocks ----

void CopyMemoryBytes(void* dest, const void* source, std::size_t length) {
  // With zero length memcpy is not called, so a null pointer paired with zero length never reaches
  // it; the same guard is on the move and fill below.
  if (length != 0) std::memcpy(dest, source, length);
}

void MoveMemoryBytes(void* dest, const void* source, std::size_t length) {
  if (length != 0) std::memmove(dest, source, length);
}

void FillMemoryBytes(void* dest, int value, std::size_t length) {
  if (length != 0) std::memset(dest, value, length);
}

void FillInt32Array(void* dest, std::int32_t value, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(dest);
  // Each value is copied through memcpy, so dest needs no 4-byte alignment; the bytes are in host
  // order.
  for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i * 4, &value, 4);
}

int CompareMemoryBytes(const void* a, const void* b, std::size_t length) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  for (std::size_t i = 0; i < length; ++i) {
    if (pa[i] != pb[i]) return pa[i] > pb[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace MdLib
