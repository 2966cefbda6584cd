// The library's printf engine: conversions, flags, the legacy float texts,
// strings in another character code, and cutting at the buffer size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "MdChar.h"
#include "MdPrintf.h"

namespace {

using namespace MdLib;

constexpr int kUtf8 = MD_CHARCODE_UTF8;
constexpr int kUtf16 = MD_CHARCODE_UTF16LE;
constexpr int kSjis = MD_CHARCODE_SHIFTJIS;

// Formats with a UTF-8 engine, library code UTF-8 and wide code UTF-16.
std::string Utf8(const char* format, ...) {
  char buffer[512];
  std::memset(buffer, 0x7F, sizeof buffer);
  va_list args;
  va_start(args, format);
  const int units = FormatStringVByCode(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, format, args);
  va_end(args);
  EXPECT_EQ(units, static_cast<int>(std::strlen(buffer))) << format;
  return buffer;
}

struct IntCase {
  const char* format;
  int value;
  const char* expected;
};

TEST(PrintfTest, IntegerConversions) {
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

TEST(PrintfTest, SixtyFourBitArgumentsKeepTheFollowingArgumentsInStep) {
  EXPECT_EQ(Utf8("%lld %d", -9223372036854775807LL - 1, 7), "-9223372036854775808 7");
  EXPECT_EQ(Utf8("%I64u|%d", 18446744073709551615ULL, 9), "18446744073709551615|9");
  EXPECT_EQ(Utf8("%I64x %llX", 0x123456789ABCDEF0ULL, 0xFEDCBA9876543210ULL), "123456789abcdef0 FEDCBA9876543210");
  EXPECT_EQ(Utf8("%f %d", 1.5, 3), "1.500000 3");
  EXPECT_EQ(Utf8("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |");
  EXPECT_EQ(Utf8("%.*f", 2, 3.14159), "3.14");
}

TEST(PrintfTest, PointerPrintsAtPointerWidth) {
  EXPECT_EQ(Utf8("%p", reinterpret_cast<void*>(0x1234)), "0000000000001234");
  EXPECT_EQ(Utf8("%p", reinterpret_cast<void*>(0xFFFFFFFF00000000ULL)), "FFFFFFFF00000000");
  EXPECT_EQ(Utf8("%#p", reinterpret_cast<void*>(0xAB)), "0X00000000000000AB");
  EXPECT_EQ(Utf8("%p %d", reinterpret_cast<void*>(1), 5), "0000000000000001 5");
}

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
  for (const FloatCase& c : cases) EXPECT_EQ(Utf8(c.format, c.value), c.expected) << c.format << " " << c.value;
}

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
  for (const FloatCase& c : cases) EXPECT_EQ(Utf8(c.format, c.value), c.expected) << c.format;
}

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
  EXPECT_EQ(Utf8("%4S|", u"é"), "  é|");  // width counts output units (2 bytes here)
  EXPECT_EQ(Utf8("%C", static_cast<int>(u'é')), "é");
}

TEST(PrintfTest, WideEngineReadsTheWideCodeForLowerCaseConversions) {
  char16_t buffer[64];
  int units = FormatStringNByCode(kUtf16, 1, kUtf8, kUtf16, buffer, 64, u"%s-%S-%c-%C", u"ab", "é", 0x3042, 'z');
  EXPECT_EQ(std::u16string(buffer), u"ab-é-あ-z");
  EXPECT_EQ(units, 8);
  units = FormatStringNByCode(kUtf16, 1, kUtf8, kUtf16, buffer, 64, u"%5.1f|%-4d|", 2.25, 3);
  EXPECT_EQ(std::u16string(buffer), u"  2.2|3   |");
  EXPECT_EQ(units, 11);
}

TEST(PrintfTest, ShiftJisEngineWritesItsOwnCodeBack) {
  // "表" is 0x95 0x5C in Shift-JIS: the trail byte must not be taken apart.
  char buffer[64];
  const int units = FormatStringNByCode(kSjis, 0, kSjis, kUtf16, buffer, sizeof buffer,
                                        "\x95\x5C%d%S\x95\x5C", 12, u"表ア");
  EXPECT_STREQ(buffer, "\x95\x5C" "12" "\x95\x5C\x83\x41" "\x95\x5C");
  EXPECT_EQ(units, 10);
}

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
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 1, "abc"), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0x7F);

  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 4, "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 0x7F);

  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 5, "%d", 123456), 4);
  EXPECT_STREQ(buffer, "1234");

  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 4, "%s!", "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");

  // A character that does not fit with the terminator is not split.
  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 3, "aあ"), 1);
  EXPECT_STREQ(buffer, "a");

  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 6, "%8d", 5), 5);
  EXPECT_STREQ(buffer, "     ");

  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, 0, "abc"), 0);
  EXPECT_EQ(buffer[0], 0x7F);

  char16_t wide[8];
  std::memset(wide, 0x7F, sizeof wide);
  EXPECT_EQ(FormatStringNByCode(kUtf16, 1, kUtf8, kUtf16, wide, 3, u"abcdef"), 2);
  EXPECT_EQ(std::u16string(wide), u"ab");
  EXPECT_EQ(wide[3], 0x7F7F);
}

TEST(PrintfTest, UnsupportedEngineCodeWritesNothing) {
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(FormatStringNByCode(12345, 0, kUtf8, kUtf16, buffer, sizeof buffer, "abc"), 0);
  EXPECT_STREQ(buffer, "xxxxxxx");
}

TEST(PrintfTest, LongFormatsAndPrecisionsUseAllocatedBuffers) {
  std::string format(2000, 'x');
  format += "%d";
  std::string out(4096, '\0');
  int units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), format.c_str(), 42);
  EXPECT_EQ(units, 2002);
  EXPECT_EQ(std::string(out.c_str()), std::string(2000, 'x') + "42");

  units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), "%.1100f", 0.5);
  EXPECT_EQ(std::string(out.c_str()), "0.5" + std::string(1099, '0'));
  EXPECT_EQ(units, 1102);

  units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), "%.1500d", 1);
  EXPECT_EQ(std::string(out.c_str()), std::string(1499, '0') + "1");
  EXPECT_EQ(units, 1500);

  // A string argument in another code larger than the stack conversion buffer.
  std::u16string longWide(300, u'あ');
  units = FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size(), "%S", longWide.c_str());
  EXPECT_EQ(units, 900);
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "あ";
  EXPECT_EQ(std::string(out.c_str()), expected);
}

TEST(PrintfTest, ParseDecimalCountReadsTheLeadingDigits) {
  const std::uint32_t codes[] = {'1', '2', '0', 'x', 0};
  int count = -1;
  EXPECT_EQ(ParseDecimalCount(codes, &count), 120);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ParseDecimalCount(codes + 3, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST(PrintfTest, ClassifyDoubleTellsTheSpecialClassesApart) {
  EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::infinity()), MD_FPCLASS_PINF);
  EXPECT_EQ(ClassifyDouble(-std::numeric_limits<double>::infinity()), MD_FPCLASS_NINF);
  EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::quiet_NaN()), MD_FPCLASS_QNAN);
  EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::signaling_NaN()), MD_FPCLASS_SNAN);
  EXPECT_EQ(ClassifyDouble(-0.0), MD_FPCLASS_NZ);
  EXPECT_EQ(ClassifyDouble(1.0), MD_FPCLASS_PN);
  EXPECT_EQ(ClassifyDouble(-std::numeric_limits<double>::denorm_min()), MD_FPCLASS_ND);
}

}  // namespace
