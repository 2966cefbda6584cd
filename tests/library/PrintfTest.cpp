// The library's printf engine: conversions, flags, the legacy float texts,
// strings in another character code, and cutting at the buffer size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "MdChar.h"
#include "MdPrintf.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// These three codes are passed to the engine as its own code, the library code and the wide code.
// In these tests the second argument is 0 with char buffers and 1 with char16_t buffers.
constexpr int kUtf8 = MD_CHARCODE_UTF8;
constexpr int kUtf16 = MD_CHARCODE_UTF16LE;
constexpr int kSjis = MD_CHARCODE_SHIFTJIS;

// Formats with a UTF-8 engine, library code UTF-8 and wide code UTF-16.
std::string Utf8(const char* format, ...) {
  // 512 units is ample for every case that goes through this helper, so no text here is ever cut.
  char buffer[512];
  // The 0x7F fill means strlen can only stop at a terminator the engine wrote. The check at 35
  // therefore ties the returned count to the written terminator, not to leftover zeros.
  std::memset(buffer, 0x7F, sizeof buffer);
  va_list args;
  va_start(args, format);
  const int units = FormatStringVByCode(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, format, args);
  va_end(args);
  // The return value is the number of units written, without the terminator. The format is
  // streamed so a failing case names itself.
  EXPECT_EQ(units, static_cast<int>(std::strlen(buffer))) << format;
  return buffer;
}

// Each case passes exactly one int. A trailing '|' in a format makes right-side padding visible in
// the expected text.
struct IntCase {
  const char* format;
  int value;
  const char* expected;
};

TEST(PrintfTest, IntegerConversions) {
  // Among these cases, '-' beats '0' ("%-05d" pads with spaces), and a precision turns the 0 flag
  // into spaces ("%08.3d" gives "     007"). '+' beats ' ', and "%.0d" of 0 still prints "0". %hd
  // keeps the low 16 bits: 70000 - 65536 = 4464. "%+u" gets no sign, and "%03c" pads a character
  // with zeros.
  const IntCase cases[] = {
      {"%d", 0, "0"},
      {"%d", -2147483647 - 1, "-2147483648"},
      {"%+d", 5, "+5"},
      {"% d", 5, " 5"},
      {"%+ d", 5, "+5"},
      {"% d", -5, "-5"},
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%05d", -42, "-0042"},
      {"%-05d|", 42, "42   |"},
      {"%08.3d", 7, "     007"},
      {"%5.3d", -7, " -007"},
      {"%.0d", 0, "0"},
      {"%#x", 0, "0x0"},
      {"%#o", 8, "010"},
      {"%o", 8, "10"},
      {"%#X", 255, "0XFF"},
      {"%#5x", 10, "  0xa"},
      {"%-#6x|", 10, "0xa   |"},
      {"%#06x", 10, "0x000a"},
      {"%x", -1, "ffffffff"},
      {"%u", -1, "4294967295"},
      {"%+u", 5, "5"},
      {"%hd", 70000, "4464"},
      {"%hd", 65535, "-1"},
      {"%hu", -1, "65535"},
      {"%ld", -3, "-3"},
      {"%I32d", -3, "-3"},
      {"%Id", 12, "12"},
      {"%wd", 12, "12"},
      {"%c", 'A', "A"},
      {"%3c", 'A', "  A"},
      {"%-3c|", 'A', "A  |"},
      {"%03c", 'A', "00A"},
      {"%c", 'A' + 0x100, "A"},  // cut to the unit size of the library code
  };
  for (const IntCase& c : cases) EXPECT_EQ(Utf8(c.format, c.value), c.expected) << c.format;
}

// Each conversion must take exactly its argument's size from the list. If a 64-bit or double
// argument were read at the wrong size, the trailing %d would print garbage instead of 7, 9 or 3.
TEST(PrintfTest, SixtyFourBitArgumentsKeepTheFollowingArgumentsInStep) {
  EXPECT_EQ(Utf8("%lld %d", -9223372036854775807LL - 1, 7), "-9223372036854775808 7");
  EXPECT_EQ(Utf8("%I64u|%d", 18446744073709551615ULL, 9), "18446744073709551615|9");
  EXPECT_EQ(Utf8("%I64x %llX", 0x123456789ABCDEF0ULL, 0xFEDCBA9876543210ULL), "123456789abcdef0 FEDCBA9876543210");
  EXPECT_EQ(Utf8("%f %d", 1.5, 3), "1.500000 3");
  // '*' reads the width from an int argument before the value: 4 then 7 gives "   7". With '-', 3
  // then 1 gives "1  ".
  EXPECT_EQ(Utf8("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |");
  // ".*" likewise takes the precision (2) from the list before the double.
  EXPECT_EQ(Utf8("%.*f", 2, 3.14159), "3.14");
}

// %p always prints 16 upper-case hexadecimal digits, zero padded, and '#' adds an upper-case "0X".
// The cast of 0xFFFFFFFF00000000 assumes 8-byte pointers.
TEST(PrintfTest, PointerPrintsAtPointerWidth) {
  EXPECT_EQ(Utf8("%p", reinterpret_cast<void*>(0x1234)), "0000000000001234");
  EXPECT_EQ(Utf8("%p", reinterpret_cast<void*>(0xFFFFFFFF00000000ULL)), "FFFFFFFF00000000");
  EXPECT_EQ(Utf8("%#p", reinterpret_cast<void*>(0xAB)), "0X00000000000000AB");
  EXPECT_EQ(Utf8("%p %d", reinterpret_cast<void*>(1), 5), "0000000000000001 5");
}

// %n consumes its pointer argument, so the following %d reads 2. It writes nothing, and n keeps
// 1234.
TEST(PrintfTest, PercentNTakesItsPointerAndStoresNothing) {
  int n = 1234;
  EXPECT_EQ(Utf8("%d%n|%d", 1, &n, 2), "1|2");
  EXPECT_EQ(n, 1234);
}

struct FloatCase {
  const char* format;
  double value;
  const char* expected;
};

// Rounding happens only when the rest is above half a unit. 0.125 and 2.25 are exact in binary, so
// they stay at "0.12" and "2.2", while 0.1251 goes up. Exponents always have three digits. %g
// drops trailing zeros unless '#' is given, treats precision 0 as 1, and switches to exponent form
// when the exponent reaches the precision. 999999.6 rounds to 1e6, whose exponent 6 is not below
// 6. %a defaults to 6 hexadecimal digits and writes its exponent with as few digits as needed.
TEST(PrintfTest, FloatConversions) {
  const FloatCase cases[] = {
      {"%5.2f", 3.14159, " 3.14"},
      {"%f", 3.14159, "3.141590"},
      {"%.2f", 0.125, "0.12"},  // a rest of exactly half stays
      {"%.2f", 0.1251, "0.13"},
      {"%.1f", 2.25, "2.2"},
      {"%.0f", 2.5, "2"},
      {"%.0f", 2.6, "3"},
      {"%#.0f", 2.0, "2."},
      {"%.1f", 9.96, "10.0"},  // the carry reaches a new integer digit
      {"%.2f", 0.999, "1.00"},
      {"%f", 1e20, "100000000000000000000.000000"},
      {"%08.2f", -1.5, "-0001.50"},
      {"%-8.2f|", 1.5, "1.50    |"},
      {"%+.1f", 2.25, "+2.2"},
      {"% f", 1.0, " 1.000000"},
      {"%lf", 0.5, "0.500000"},
      {"%e", 0.0, "0.000000e+000"},
      {"%e", 12345.678, "1.234568e+004"},
      {"%E", -0.00015, "-1.500000E-004"},
      {"%.2e", 9.9996, "1.00e+001"},  // the carry moves the exponent
      {"%10.2e", 1234.5, " 1.23e+003"},
      {"%.0e", 25.0, "2e+001"},
      {"%#.0e", 3.0, "3.e+000"},
      {"%e", 1e-300, "1.000000e-300"},
      {"%g", 100000.0, "100000"},
      {"%g", 1000000.0, "1e+006"},
      {"%.3g", 0.0001234, "0.000123"},
      {"%g", 123.456, "123.456"},
      {"%G", 1e-10, "1E-010"},
      {"%g", 0.5, "0.5"},
      {"%g", 0.0, "0"},
      {"%#g", 1.0, "1.00000"},
      {"%.0g", 2.0, "2"},
      {"%g", 1e100, "1e+100"},
      {"%g", 0.123456789, "0.123457"},
      {"%g", 999999.5, "999999"},
      {"%g", 999999.6, "1e+006"},
      {"%g", 1.5e-5, "1.5e-005"},
      {"%#.3g", 1e-5, "1.00e-005"},
      {"%#.3g", 2.5, "2.50"},
      {"%a", 1.0, "0x1.000000p+0"},
      {"%.0a", 1.0, "0x1p+0"},
      {"%a", 0.5, "0x1.000000p-1"},
      {"%A", 255.0, "0x1.FE0000P+7"},
      {"%.1a", 1.96875, "0x1.fp+0"},      // next hexadecimal digit exactly 8 stays
      {"%.1a", 1.97265625, "0x1.0p+1"},   // above 8 carries into the exponent
      {"%a", 0.0, "0x0.000000p+0"},
      {"%a", -2.0, "-0x1.000000p+1"},
  };
  // The value is streamed too, since several cases share one format.
  for (const FloatCase& c : cases) EXPECT_EQ(Utf8(c.format, c.value), c.expected) << c.format << " " << c.value;
}

// With all digits shown, the texts are "1.#INF" or "1.#QNAN" followed by zeros up to the
// precision. A shorter precision cuts the text and raises the last kept character by one code when
// more text follows. For example, "%.3f" keeps "1.#IN" and turns it into "1.#IO", and "%.1f" turns
// '#' into '$'. Infinities keep their sign and NaNs never do. %g counts significant digits, so
// "%.3g" shows two characters after the point.
TEST(PrintfTest, InfinityAndNanTextsFollowThePrecision) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FloatCase cases[] = {
      {"%f", inf, "1.#INF00"},
      {"%.8f", inf, "1.#INF0000"},
      {"%.3f", inf, "1.#IO"},
      {"%.2f", inf, "1.#J"},
      {"%.1f", inf, "1.$"},
      {"%.0f", inf, "1"},
      {"%#.0f", inf, "1."},
      {"%e", nan, "1.#QNAN0e+000"},
      {"%.4e", nan, "1.#QNBe+000"},
      {"%.5f", nan, "1.#QNAN"},
      {"%.3f", nan, "1.#QO"},
      {"%.2f", nan, "1.#R"},
      {"%f", -nan, "1.#QNAN0"},  // NaNs have no sign
      {"%f", std::numeric_limits<double>::signaling_NaN(), "1.#QNAN0"},
      {"%g", -inf, "-1.#INF"},
      {"%g", nan, "1.#QNAN"},
      {"%.3g", inf, "1.#J"},
      {"%.2g", nan, "1.$"},
      {"%.0g", inf, "1"},
      {"%a", inf, "0x1.#INF00p+0"},
      {"%E", -inf, "-1.#INF00E+000"},
      {"%10.2f", -inf, "     -1.#J"},
      {"%010f", inf, "001.#INF00"},
  };
  // Each case feeds one double through the same UTF-8 helper.
  for (const FloatCase& c : cases) EXPECT_EQ(Utf8(c.format, c.value), c.expected) << c.format;
}

// A null string prints nothing and also gets no padding, so "[%5s]" gives "[]". The 0 flag pads
// strings with '0'.
TEST(PrintfTest, StringConversions) {
  EXPECT_EQ(Utf8("%s", "abc"), "abc");
  EXPECT_EQ(Utf8("%5s", "abc"), "  abc");
  EXPECT_EQ(Utf8("%-5s|", "abc"), "abc  |");
  EXPECT_EQ(Utf8("%05s", "abc"), "00abc");
  EXPECT_EQ(Utf8("%.2s", "abc"), "ab");
  EXPECT_EQ(Utf8("[%5s]", static_cast<const char*>(nullptr)), "[]");
  // The precision counts units, not characters.
  EXPECT_EQ(Utf8("%.2s", "\xE3\x81\x82"), "\xE3\x81");
  // Wide interface 0: %S reads the wide code and is converted to the engine's.
  EXPECT_EQ(Utf8("<%S>", u"日本"), "<日本>");
  // "é" is two UTF-8 bytes, so a width of 4 adds only two spaces.
  EXPECT_EQ(Utf8("%4S|", u"é"), "  é|");  // width counts output units (2 bytes here)
  // %C takes an int holding one wide-code unit and converts it to the engine's code.
  EXPECT_EQ(Utf8("%C", static_cast<int>(u'é')), "é");
}

// With a UTF-16 engine, the roles swap: %s and %c read the wide code (u"ab", 0x3042), while %S and
// %C read the library code ("é", 'z'). The count 8 is in UTF-16 units, one for each of the 8
// characters written.
TEST(PrintfTest, WideEngineReadsTheWideCodeForLowerCaseConversions) {
  char16_t buffer[64];
  int units = FormatStringNByCode(kUtf16, 1, kUtf8, kUtf16, buffer, 64, u"%s-%S-%c-%C", u"ab", "é", 0x3042, 'z');
  EXPECT_EQ(std::u16string(buffer), u"ab-é-あ-z");
  EXPECT_EQ(units, 8);
  // Numbers format the same as in the byte engine; 2.25 stays at "2.2" because its rest is exactly
  // half.
  units = FormatStringNByCode(kUtf16, 1, kUtf8, kUtf16, buffer, 64, u"%5.1f|%-4d|", 2.25, 3);
  EXPECT_EQ(std::u16string(buffer), u"  2.2|3   |");
  EXPECT_EQ(units, 11);
}

TEST(PrintfTest, ShiftJisEngineWritesItsOwnCodeBack) {
  // "表" is 0x95 0x5C in Shift-JIS: the trail byte must not be taken apart.
  char buffer[64];
  // Literal Shift-JIS text is copied unchanged, and the UTF-16 argument of %S is converted into
  // Shift-JIS.
  const int units = FormatStringNByCode(kSjis, 0, kSjis, kUtf16, buffer, sizeof buffer,
                                        "\x95\x5C%d%S\x95\x5C", 12, u"表ア");
  EXPECT_STREQ(buffer, "\x95\x5C" "12" "\x95\x5C\x83\x41" "\x95\x5C");
  // The count is in bytes: five two-byte pieces give 10.
  EXPECT_EQ(units, 10);
}

// When a conversion breaks off, the code that broke it is written and the text after it is copied
// literally. So "%5-d" gives "-d", "%.2.3f" gives ".3f", and the second 'h' of "%hhd" ends the
// spec, leaving "hd". A conversion cut off by the end of the format writes nothing. 'Z' is dropped
// outright, so "a%Zb" gives "ab".
TEST(PrintfTest, AbandonedConversionsWriteTheOffendingCode) {
  EXPECT_EQ(Utf8("%y"), "y");
  EXPECT_EQ(Utf8("%5-d"), "-d");
  EXPECT_EQ(Utf8("%.2.3f"), ".3f");
  EXPECT_EQ(Utf8("%hhd", 1), "hd");
  EXPECT_EQ(Utf8("100%%"), "100%");
  EXPECT_EQ(Utf8("100%"), "100");
  EXPECT_EQ(Utf8("a%Zb"), "ab");
  EXPECT_EQ(Utf8("x%5"), "x");
}

TEST(PrintfTest, OutputIsCutAtTheBufferSizeAndTerminated) {
  char buffer[16];
  std::memset(buffer, 0x7F, sizeof buffer);
  // A size of 1 leaves room only for the terminator. The result is 0, and buffer[1] stays
  // untouched.
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 1, "abc"), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0x7F);

  std::memset(buffer, 0x7F, sizeof buffer);
  // The return value counts what was written (3), not the full length (6). Nothing is written past
  // the size, so buffer[4] keeps 0x7F.
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 4, "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 0x7F);

  std::memset(buffer, 0x7F, sizeof buffer);
  // Cutting also applies inside a conversion: size 5 keeps 4 of the 6 digits.
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 5, "%d", 123456), 4);
  EXPECT_STREQ(buffer, "1234");

  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 4, "%s!", "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");

  // A character that does not fit with the terminator is not split.
  std::memset(buffer, 0x7F, sizeof buffer);
  // "a" is 1 byte and "あ" is 3, so size 3 has room for only 2 bytes plus the terminator. The
  // 3-byte character is left out whole, and the count is 1.
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 3, "aあ"), 1);
  EXPECT_STREQ(buffer, "a");

  std::memset(buffer, 0x7F, sizeof buffer);
  // Padding is cut the same way: 5 of the 8 field units fit.
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 6, "%8d", 5), 5);
  EXPECT_STREQ(buffer, "     ");

  std::memset(buffer, 0x7F, sizeof buffer);
  // A size of 0 writes nothing at all, not even a terminator.
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 0, "abc"), 0);
  EXPECT_EQ(buffer[0], 0x7F);

  char16_t wide[8];
  std::memset(wide, 0x7F, sizeof wide);
  // Sizes are in units of the engine's code. Three char16_t units hold "ab" and a terminator, and
  // wide[3] keeps its 0x7F7F fill.
  EXPECT_EQ(FormatStringNByCode(kUtf16, 1, kUtf8, kUtf16, wide, 3, u"abcdef"), 2);
  EXPECT_EQ(std::u16string(wide), u"ab");
  EXPECT_EQ(wide[3], 0x7F7F);
}

TEST(PrintfTest, UnsupportedEngineCodeWritesNothing) {
  char buffer[8] = "xxxxxxx";
  // An engine code outside the known ones returns 0 and leaves the buffer as it was, unterminated
  // by the engine.
  EXPECT_EQ(FormatStringNByCode(12345, 0, kUtf8, kUtf16, buffer, sizeof buffer, "abc"), 0);
  EXPECT_STREQ(buffer, "xxxxxxx");
}

TEST(PrintfTest, LongFormatsStringsAndPrecisionsAreWrittenWhole) {
  // A format of 2002 characters is copied and formatted whole; the result is 2000 'x's and "42".
  std::string format(2000, 'x');
  format += "%d";
  std::string out(4096, '\0');
  int units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), format.c_str(), 42);
  EXPECT_EQ(units, 2002);
  EXPECT_EQ(std::string(out.c_str()), std::string(2000, 'x') + "42");

  // A precision of 1100 gives "0.5" and 1099 zeros, 1102 units in all.
  units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), "%.1100f", 0.5);
  EXPECT_EQ(std::string(out.c_str()), "0.5" + std::string(1099, '0'));
  EXPECT_EQ(units, 1102);

  // An integer precision of 1500 pads 1 with 1499 leading zeros.
  units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), "%.1500d", 1);
  EXPECT_EQ(std::string(out.c_str()), std::string(1499, '0') + "1");
  EXPECT_EQ(units, 1500);

  // A string argument in another code larger than the stack conversion buffer.
  std::u16string longWide(300, u'あ');
  units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), "%S", longWide.c_str());
  // Each "あ" becomes 3 UTF-8 bytes, so 300 of them give 900 units.
  EXPECT_EQ(units, 900);
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "あ";
  EXPECT_EQ(std::string(out.c_str()), expected);
}

// ---- a plain model of the float texts, every digit stored ----
//
// Digits come from repeated multiplication of the remaining fraction by 10 (16 for
// hexadecimal) in double arithmetic, rounded once at the last place when the rest is
// above half a unit; exponents have three decimal digits (hexadecimal: as few as needed).

// Adds one unit at the end of a digit string (points skipped); true on a carry out.
bool ModelIncrement(std::string& digits) {
  // This walks from the last character backwards. Each '9' becomes '0' and carries left; the first
  // other digit is raised and ends the walk. If every digit was '9' (for example "9.9" becomes
  // "0.0"), it returns true so the caller can add the leading 1.
  for (std::size_t i = digits.size(); i > 0; --i) {
    char& d = digits[i - 1];
    if (d == '.') continue;
    if (d != '9') {
      ++d;
      return false;
    }
    d = '0';
  }
  return true;
}

int ModelDigit(double fraction) {
  // The truncated value is clamped to 0..9, so a rest that double arithmetic leaves slightly out
  // of range still yields a digit.
  const int d = static_cast<int>(fraction);
  return d < 0 ? 0 : (d > 9 ? 9 : d);
}

// The leading digit and `count` more, and the decimal exponent.
std::string ModelExponentDigits(double m, int count, int* exponent) {
  int x = 0;
  // This scales m into [1, 10) and counts the decimal exponent; 12345.678 becomes 1.2345678 with x
  // = 4. Zero skips both loops and keeps exponent 0.
  if (m != 0.0) {
    while (m >= 10.0) {
      m /= 10.0;
      ++x;
    }
    while (m < 1.0) {
      m *= 10.0;
      --x;
    }
  }
  std::string digits;
  int d = ModelDigit(m);
  digits += static_cast<char>('0' + d);
  double rest = m - d;
  for (int i = 0; i < count; ++i) {
    rest *= 10.0;
    d = ModelDigit(rest);
    digits += static_cast<char>('0' + d);
    rest -= d;
  }
  // The digits round up only when the rest is above half the last unit. On a carry out, all digits
  // are '0', so the first becomes '1' and the exponent grows. For example, 9.9996 at 2 digits
  // gives "999" with rest 0.6, then "100" and x = 1, printed as "1.00e+001".
  if (rest * 10.0 > 5.0 && ModelIncrement(digits)) {
    digits[0] = '1';
    ++x;
  }
  *exponent = x;
  return digits;
}

std::string ModelExponent(char letter, int x) {
  char text[16];
  // The snprintf pattern yields the letter, a sign and at least three digits, such as "e-004".
  std::snprintf(text, sizeof text, "%c%c%03d", letter, x < 0 ? '-' : '+', x < 0 ? -x : x);
  return text;
}

std::string ModelFixed(double m, int p, bool hash) {
  // Integer parts below 2^64 go through uint64_t. Larger ones, up to about 1.8e308, are built
  // digit by digit with fmod, so no integer conversion overflows.
  double integer = std::floor(m);
  double rest = m - integer;
  std::string whole;
  if (integer < 1.0) {
    whole = "0";
  } else if (integer < 18446744073709551616.0) {
    whole = std::to_string(static_cast<std::uint64_t>(integer));
  } else {
    while (integer >= 1.0) {
      const double d = std::fmod(integer, 10.0);
      whole.insert(whole.begin(), static_cast<char>('0' + static_cast<int>(d)));
      integer = std::floor((integer - d) / 10.0);
    }
  }
  // The spare leading '0' takes a carry out of the integer part. For example, 9.96 at .1 gives
  // "09.9" with rest 0.6, which becomes "10.0". Because of this, ModelIncrement's result is not
  // needed, and the spare '0' is stripped at 401 when unused.
  std::string text = "0" + whole;
  if (p > 0 || hash) text += '.';
  for (int i = 0; i < p; ++i) {
    rest *= 10.0;
    const int d = ModelDigit(rest);
    text += static_cast<char>('0' + d);
    rest -= d;
  }
  if (rest * 10.0 > 5.0) ModelIncrement(text);
  return text[0] == '0' ? text.substr(1) : text;
}

std::string ModelScientific(double m, int p, bool hash, bool upper) {
  int x = 0;
  // ModelExponentDigits returns the leading digit plus p more, already rounded, together with the
  // exponent.
  const std::string digits = ModelExponentDigits(m, p, &x);
  std::string text = digits.substr(0, 1);
  if (p > 0 || hash) text += "." + digits.substr(1);
  return text + ModelExponent(upper ? 'E' : 'e', x);
}

std::string ModelGeneral(double m, int p, bool hash, bool upper) {
  // Here p counts significant digits, so only p - 1 follow the leading one.
  if (p == 0) p = 1;
  int x = 0;
  const std::string digits = ModelExponentDigits(m, p - 1, &x);
  int last = 0;  // the last non-zero digit after the leading one
  for (int i = 1; i < p; ++i)
    if (digits[static_cast<std::size_t>(i)] != '0') last = i;
  // Exponent form is used when x < -4 or x >= p. Without '#' it shows digits up to the last
  // non-zero one; with '#' it shows all p - 1.
  if (x < -4 || x >= p) {
    const int shown = hash ? p - 1 : last;
    std::string text = digits.substr(0, 1);
    if (shown > 0 || hash) text += "." + digits.substr(1, static_cast<std::size_t>(shown));
    return text + ModelExponent(upper ? 'E' : 'e', x);
  }
  // Fixed: the significant digits placed around the point, zeros where none are left.
  auto digitAt = [&](int index) { return index >= 0 && index < p ? digits[static_cast<std::size_t>(index)] : '0'; };
  // For 0.0001234 at p = 3, the digits are "123", x = -4 and last = 2. fractionDigits is then
  // min(2 + 4, 3 + 4 - 1) = 6, and digitAt(-3..2) gives "0.000123".
  const int fractionDigits = hash ? p - x - 1 : std::max(0, std::min(last - x, p - x - 1));
  std::string text;
  if (x >= 0) {
    for (int i = 0; i <= x; ++i) text += digitAt(i);
  } else {
    text = "0";
  }
  if (fractionDigits > 0 || hash) text += '.';
  for (int k = 1; k <= fractionDigits; ++k) text += digitAt(x + k);
  return text;
}

std::string ModelHex(double m, int p, bool hash, bool upper) {
  int e = 0;
  // This scales m into [1, 2) by halving or doubling, counting the binary exponent; zero keeps a
  // lead of 0 and e = 0.
  if (m != 0.0) {
    while (m >= 2.0) {
      m /= 2.0;
      ++e;
    }
    while (m < 1.0) {
      m *= 2.0;
      --e;
    }
  }
  int lead = static_cast<int>(m);
  double rest = m - lead;
  std::vector<int> values;
  for (int i = 0; i < p; ++i) {
    rest *= 16.0;
    const int d = std::min(15, static_cast<int>(rest));
    values.push_back(d);
    rest -= d;
  }
  // The digits round up only when the rest is above 8/16. A carry turns 15s into 0s, and if it
  // passes every digit the lead reaches 2 and is renormalised to 1 with e + 1. For example,
  // 1.97265625 at 1 digit gives f with rest 9/16, so the text becomes "0x1.0p+1".
  if (rest * 16.0 > 8.0) {
    int i = p - 1;
    while (i >= 0 && values[static_cast<std::size_t>(i)] == 15) values[static_cast<std::size_t>(i--)] = 0;
    if (i >= 0) {
      ++values[static_cast<std::size_t>(i)];
    } else if (++lead == 2) {
      lead = 1;
      ++e;
    }
  }
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The prefix stays "0x" even for upper case, and the lead is a single decimal digit.
  std::string text = "0x" + std::to_string(lead);
  if (p > 0 || hash) text += '.';
  for (int v : values) text += set[v];
  return text + (upper ? "P" : "p") + (e < 0 ? "-" : "+") + std::to_string(e < 0 ? -e : e);
}

// The whole field: sign, padding to the width, cut to what a buffer of `units` holds.
std::string ModelField(char style, double value, int precision, bool hash, int width, bool zeroPad,
                       std::size_t units) {
  // Every style letter other than f, e, E, g and G falls to the hexadecimal model.
  const bool upper = style == 'E' || style == 'G' || style == 'A';
  const double m = std::fabs(value);
  std::string text;
  switch (style) {
    case 'f': text = ModelFixed(m, precision, hash); break;
    case 'e': case 'E': text = ModelScientific(m, precision, hash, upper); break;
    case 'g': case 'G': text = ModelGeneral(m, precision, hash, upper); break;
    default: text = ModelHex(m, precision, hash, upper); break;
  }
  // signbit, not a comparison, decides the sign. The magnitude m carries no sign, so every model
  // works on positive values.
  const std::string sign = std::signbit(value) ? "-" : "";
  const long long pad = static_cast<long long>(width) - static_cast<long long>(sign.size() + text.size());
  const std::string padding(pad > 0 ? static_cast<std::size_t>(pad) : 0, zeroPad ? '0' : ' ');
  // With zero padding, the zeros go between the sign and the digits; otherwise spaces go before
  // the sign.
  const std::string field = zeroPad ? sign + padding + text : padding + sign + text;
  // The field is cut to units - 1 characters, as the engine leaves one unit for the terminator.
  return field.substr(0, units - 1);
}

TEST(PrintfTest, FloatTextsMatchAPlainModelAtEveryPrecision) {
  // Values whose digits run out early, late (the smallest numbers take over a thousand
  // fraction digits before the rest is 0) or carry at the last place.
  const double values[] = {0.0, 0.5, 0.1, 1.0 / 3.0, -2.0 / 3.0, 123.456, 9.96, 0.999, 1e20, 1.7976931348623157e308,
                           -1e300, 2.2250738585072014e-308, 4.9406564584124654e-324, 1e-5, 3.141592653589793,
                           999999.5, 0.0001234, 255.0, 1.97265625};
  // The 19 values, 20 precisions, 7 styles and 3 variants give 7,980 calls, each checked against
  // the model.
  const int precisions[] = {0, 1, 2, 5, 6, 13, 17, 20, 52, 60, 100, 330, 400, 1023, 1024, 1074, 1075, 1100, 1500, 3000};
  const char styles[] = {'f', 'e', 'E', 'g', 'G', 'a', 'A'};
  constexpr std::size_t kUnits = 4096;
  std::string out(kUnits, '\0');
  for (double value : values) {
    for (int precision : precisions) {
      for (char style : styles) {
        for (int variant = 0; variant < 3; ++variant) {
          // Plain; '#'; zero padding to a width past the buffer.
          const bool hash = variant == 1;
          // A width of 3600 with 4096 units puts padding and cutting together. At large precisions
          // the text itself passes the buffer and is cut there.
          const int width = variant == 2 ? 3600 : 0;
          // The zero flag is written as the leading '0' of "%03600.".
          const std::string format = std::string(variant == 1 ? "%#." : variant == 2 ? "%03600." : "%.") +
                                     std::to_string(precision) + style;
          const int units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), kUnits, format.c_str(), value);
          const std::string expected = ModelField(style, value, precision, hash, width, variant == 2, kUnits);
          // ASSERT stops at the first mismatch instead of repeating it over thousands of
          // combinations.
          ASSERT_EQ(std::string(out.c_str()), expected) << format << " " << value;
          ASSERT_EQ(units, static_cast<int>(expected.size())) << format << " " << value;
        }
      }
    }
  }
}

TEST(PrintfTest, HugePrecisionsWriteOnlyWhatTheBufferHolds) {
  // Each text is cut after 4,095 characters, long before its 10^9 digits end.
  constexpr std::size_t kUnits = 4096;
  // The zeros are appended to each expected prefix and then cut to 4095 characters. This rests on
  // every case printing only zeros after its prefix.
  const std::string zeros(kUnits, '0');
  auto cut = [&](const std::string& text) { return text.substr(0, kUnits - 1); };
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {"%.1000000000f", 0.5, "0.5"},
      {"%.1000000000e", 1.5, "1.5"},
      {"%.1000000000E", -2.0, "-2."},
      {"%.1000000000A", 1.0, "0x1."},  // the prefix stays lower-case, as in every %A
      {"%.1000000000a", 0.75, "0x1.8"},
      {"%#.1000000000G", 1.0, "1."},
      {"%.1000000000f", inf, "1.#INF"},
      {"%.1000000000e", -inf, "-1.#INF"},
      {"%+.2147483647f", 2.0, "+2."},
  };
  // The buffer is longer than the size given and filled with 0x7F, so the check at 547 catches any
  // write past kUnits.
  std::string out(kUnits + 16, '\x7F');
  for (const FloatCase& c : cases) {
    const int units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), kUnits, c.format, c.value);
    EXPECT_EQ(std::string(out.c_str()), cut(c.expected + zeros)) << c.format;
    // The count is the 4095 units written, not the 10^9 asked for.
    EXPECT_EQ(units, static_cast<int>(kUnits - 1)) << c.format;
    EXPECT_EQ(out[kUnits], '\x7F') << c.format;
  }
  // Without '#' the trailing zeros of %g go, so the text is short.
  EXPECT_EQ(Utf8("%.1000000000G", 0.5), "0.5");
  // Values with long expansions: their digits end (the rest of a double is 0 after at
  // most 1074 of them) inside the buffer, so the model at precision 5,000 gives the
  // same cut text.
  struct ModelCase {
    const char* format;
    char style;
    bool hash;
    double value;
  };
  const ModelCase modelCases[] = {
      {"%.1000000000f", 'f', false, 1.0 / 3.0},   {"%.1000000000f", 'f', false, 4.9406564584124654e-324},
      {"%.1000000000e", 'e', false, 0.1},         {"%#.1000000000g", 'g', true, 1e-10},
      {"%.1000000000g", 'g', false, 1e-10},       {"%#.1000000000G", 'G', true, 123.456},
      {"%.1000000000a", 'a', false, 0.1},
  };
  for (const ModelCase& c : modelCases) {
    const int units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), kUnits, c.format, c.value);
    // Precision 5000 reaches past 4095 characters, so the model's text is cut at the same place as
    // the engine's.
    const std::string expected = ModelField(c.style, c.value, 5000, c.hash, 0, false, kUnits);
    EXPECT_EQ(std::string(out.c_str()), expected) << c.format << " " << c.value;
    EXPECT_EQ(units, static_cast<int>(expected.size())) << c.format << " " << c.value;
  }

  // A wide engine, cut the same way.
  std::u16string wide(kUnits, u'\0');
  // "0.25", 4091 zeros and a terminator fill the 4096 units.
  FormatStringNByCode(kUtf16, 1, kUtf8, kUtf16, wide.data(), kUnits, u"%.1000000000f", 0.25);
  EXPECT_EQ(std::u16string(wide.c_str()), u"0.25" + std::u16string(kUnits - 5, u'0'));

  // Without a size, a precision above 65,536 is taken as 65,536.
  std::string unbounded(70000, '\x7F');
  // The precision is capped at 65536, giving "0.5" plus 65535 zeros plus '|'. That totals 1 + 1 +
  // 65536 + 1 = 65539 units, inside the 70000-unit buffer.
  EXPECT_EQ(FormatStringByCode(kUtf8, 0, kUtf8, kUtf16, unbounded.data(), "%.1000000000f|", 0.5), 65539);
  EXPECT_EQ(std::string(unbounded.c_str()), "0.5" + std::string(65535, '0') + "|");
}

TEST(PrintfTest, ParseDecimalCountReadsTheLeadingDigits) {
  const std::uint32_t codes[] = {'1', '2', '0', 'x', 0};
  int count = -1;
  // It reads '1', '2' and '0' as 120, stops at 'x', and stores the 3 codes consumed through the
  // pointer.
  EXPECT_EQ(ParseDecimalCount(codes, &count), 120);
  EXPECT_EQ(count, 3);
  // Starting at a non-digit gives the value 0 and stores a count of 0.
  EXPECT_EQ(ParseDecimalCount(codes + 3, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST(PrintfTest, ClassifyDoubleTellsTheSpecialClassesApart) {
  // Both infinities, both NaN kinds, negative zero, a positive normal number and the smallest
  // negative subnormal each map to their own listed class.
  EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::infinity()), MD_FPCLASS_PINF);
  EXPECT_EQ(ClassifyDouble(-std::numeric_limits<double>::infinity()), MD_FPCLASS_NINF);
  EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::quiet_NaN()), MD_FPCLASS_QNAN);
  EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::signaling_NaN()), MD_FPCLASS_SNAN);
  EXPECT_EQ(ClassifyDouble(-0.0), MD_FPCLASS_NZ);
  EXPECT_EQ(ClassifyDouble(1.0), MD_FPCLASS_PN);
  EXPECT_EQ(ClassifyDouble(-std::numeric_limits<double>::denorm_min()), MD_FPCLASS_ND);
}

}  // namespace
