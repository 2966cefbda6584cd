// The library's scanf engine: conversions, sizes, scan sets, strings in
// another character code, and round trips through the printf engine.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "MdChar.h"
#include "MdPrintf.h"
#include "MdScanf.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr int kUtf8 = MD_CHARCODE_UTF8;
constexpr int kUtf16 = MD_CHARCODE_UTF16LE;
constexpr int kSjis = MD_CHARCODE_SHIFTJIS;

// Scans with a UTF-8 engine, library code UTF-8 and wide code UTF-16.
int Scan(const char* input, const char* format, ...) {
  // Arguments after the engine code are the wide-engine flag (0 here), the library code and the
  // wide code, followed by the input, the format and the variadic list.
  va_list args;
  va_start(args, format);
  const int result = ScanStringVByCode(kUtf8, 0, kUtf8, kUtf16, input, format, args);
  va_end(args);
  return result;
}

TEST(ScanfTest, IntegerConversions) {
  struct Case {
    const char* input;
    const char* format;
    int assigned;
    int value;
  };
  // A case that assigns nothing expects the value to stay at its preset 555. So a leading '+', an
  // unknown conversion or a zero width each leave the target untouched.
  const Case cases[] = {
      {"VID_045E&PID_028E", "VID_%4X", 1, 0x45E},
      {"-17", "%d", 1, -17},
      {"+17", "%d", 0, 555},
      {"   42", "%d", 1, 42},
      {"0x1A", "%i", 1, 26},
      {"017", "%i", 1, 15},
      {"42", "%i", 1, 42},
      {"-0x10", "%i", 1, -16},
      {"0", "%i", 1, 0},
      {"777", "%o", 1, 511},
      {"fF", "%x", 1, 255},
      {"0x1A", "%x", 1, 0},  // no prefix is skipped
      {"12345", "%3d", 1, 123},
      {"-12345", "%3d", 1, -12},  // the sign counts against the width
      {"abc", "%d", 0, 555},
      {"", "%d", 0, 555},
      {"5", "%0d", 0, 555},  // a width of 0 ends the scan
      {"5", "%q", 0, 555},
      {"b5", "a%d", 1, 5},  // the mismatching character is passed, the walk goes on
      {"100%5", "100%%%d", 1, 5},
  };
  for (const Case& c : cases) {
    // Presetting 555 makes it visible whether a failed conversion wrote anything.
    int value = 555;
    EXPECT_EQ(Scan(c.input, c.format, &value), c.assigned) << c.format << " over " << c.input;
    EXPECT_EQ(value, c.value) << c.format << " over " << c.input;
  }
}

TEST(ScanfTest, SizesStoreTheirWidths) {
  short s = 0;
  // The 70000 is stored in a short and wraps: 70000 - 65536 = 4464.
  EXPECT_EQ(Scan("70000", "%hd", &s), 1);
  EXPECT_EQ(s, 4464);
  long long big = 0;
  EXPECT_EQ(Scan("-9223372036854775808", "%I64d", &big), 1);
  EXPECT_EQ(big, LLONG_MIN);
  EXPECT_EQ(Scan("123456789abcdef0", "%llx", &big), 1);
  EXPECT_EQ(big, 0x123456789ABCDEF0LL);
  // The next argument is still read from its own slot.
  int after = 0;
  // After an 8-byte store, the int that follows must still be fetched from the next argument.
  EXPECT_EQ(Scan("7 8", "%I64d %d", &big, &after), 2);
  EXPECT_EQ(big, 7);
  EXPECT_EQ(after, 8);
}

TEST(ScanfTest, FloatConversions) {
  double d = 0.0;
  float f = 0.0f;
  EXPECT_EQ(Scan("1.5e2", "%lf", &d), 1);
  EXPECT_EQ(d, 150.0);
  // %f without l stores a float, and %lf stores a double.
  EXPECT_EQ(Scan("1.5e2", "%f", &f), 1);
  EXPECT_EQ(f, 150.0f);
  EXPECT_EQ(Scan("-.5", "%le", &d), 1);
  EXPECT_EQ(d, -0.5);
  EXPECT_EQ(Scan("2.5E-3", "%lg", &d), 1);
  EXPECT_DOUBLE_EQ(d, 0.0025);
  // A width of 5 takes the characters "123.4" only.
  EXPECT_EQ(Scan("123.456", "%5lf", &d), 1);
  EXPECT_DOUBLE_EQ(d, 123.4);
  // 1e400 is beyond float range and is stored as infinity.
  EXPECT_EQ(Scan("1e400", "%f", &f), 1);
  EXPECT_TRUE(std::isinf(f));
  d = 9.0;
  // A lone point or a bare exponent is not a number: nothing is assigned and d keeps 9.0.
  EXPECT_EQ(Scan(".", "%lf", &d), 0);
  EXPECT_EQ(Scan("e5", "%lf", &d), 0);
  EXPECT_EQ(d, 9.0);
}

TEST(ScanfTest, StringsCharactersAndSuppression) {
  char text[16];
  std::memset(text, 'z', sizeof text);
  EXPECT_EQ(Scan("abcdef", "%3s", text), 1);
  EXPECT_STREQ(text, "abc");

  int value = 0;
  // The suppressed %*d consumes 12 but does not count toward the returned total.
  EXPECT_EQ(Scan("12 34", "%*d %d", &value), 1);
  EXPECT_EQ(value, 34);

  std::memset(text, 'z', sizeof text);
  EXPECT_EQ(Scan("abcdef", "%3c", text), 1);
  EXPECT_EQ(std::string(text, 4), "abcz");  // no terminator

  char first[16];
  char second[16];
  // Each of these characters is 3 bytes in UTF-8; %s splits only at the space.
  EXPECT_EQ(Scan("  日本 語", "%s %s", first, second), 2);
  EXPECT_STREQ(first, "日本");
  EXPECT_STREQ(second, "語");

  // The width counts units written: a character that would pass it is left.
  std::memset(text, 'z', sizeof text);
  // あ takes 3 bytes, and adding い would make 6, over the width of 4, so only あ is stored.
  EXPECT_EQ(Scan("あい", "%4s", text), 1);
  EXPECT_STREQ(text, "あ");

  // %S and %C read into the wide code.
  char16_t wide[8];
  EXPECT_EQ(Scan("日本 é", "%S %C", wide, wide + 4), 2);
  EXPECT_EQ(std::u16string(wide), u"日本");
  EXPECT_EQ(wide[4], u'é');

  EXPECT_EQ(Scan("1", "%d %d", &value, &value), 1);  // the end of the input ends the scan
}

TEST(ScanfTest, ScanSets) {
  char text[16];
  EXPECT_EQ(Scan("abcd", "%[a-c]", text), 1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(Scan("x,y", "%[^,]", text), 1);
  EXPECT_STREQ(text, "x");
  // A reversed range matches the same characters as a-c.
  EXPECT_EQ(Scan("abcd", "%[c-a]", text), 1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(Scan("abcd", "%2[a-z]", text), 1);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(Scan("xyzab", "%[^a-c]%[a-c]", text, text + 8), 2);
  EXPECT_STREQ(text, "xyz");
  EXPECT_STREQ(text + 8, "ab");
  // The l size on a scan set makes the conversion assign nothing.
  EXPECT_EQ(Scan("aaa", "%l[a]", text), 0);
  EXPECT_EQ(Scan("zzz", "%[a-c]", text), 0);
}

TEST(ScanfTest, WideEngineReadsTheWideCodeForLowerCaseConversions) {
  int value = 0;
  char16_t wide[8];
  char bytes[8];
  // In the wide engine the roles swap: %s writes UTF-16 and %S writes the library code, so é
  // arrives as its two UTF-8 bytes.
  EXPECT_EQ(ScanStringByCode(kUtf16, 1, kUtf8, kUtf16, u"42 ab é", u"%d %s %S", &value, wide, bytes), 3);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(std::u16string(wide), u"ab");
  EXPECT_STREQ(bytes, "é");
}

// What the printf engine writes, the scanf engine reads back.
TEST(ScanfTest, RoundTripsThroughPrintf) {
  char buffer[128];
  struct IntCase {
    const char* printFormat;
    const char* scanFormat;
    int value;
  };
  const IntCase ints[] = {
      {"%d", "%d", -123456}, {"%x", "%x", 0xBEEF}, {"%#o", "%i", 0755}, {"%#x", "%i", 0x7F},
      {"%X", "%X", 0xC0DE},  {"%10d", "%d", -7},   {"%.5d", "%d", 12},  {"%-4d|", "%d|", 3},
  };
  for (const IntCase& c : ints) {
    FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, c.printFormat, c.value);
    int back = 0;
    EXPECT_EQ(Scan(buffer, c.scanFormat, &back), 1) << buffer;
    EXPECT_EQ(back, c.value) << c.printFormat << " -> " << buffer;
  }

  struct FloatCase {
    const char* printFormat;
    double value;
  };
  const FloatCase floats[] = {
      {"%f", 3.25}, {"%e", -1.5e-7}, {"%g", 0.000123}, {"%.3f", 2.5}, {"%E", 6.02e23}, {"%G", 1e-10}, {"%12.4f", -0.5},
  };
  for (const FloatCase& c : floats) {
    FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, c.printFormat, c.value);
    double back = 0.0;
    EXPECT_EQ(Scan(buffer, "%lf", &back), 1) << buffer;
    // The tolerance is one part in a billion of the value, so it scales with the magnitude.
    EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-9) << c.printFormat << " -> " << buffer;
  }

  long long big = 0;
  FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, "%I64d", -1234567890123LL);
  EXPECT_EQ(Scan(buffer, "%I64d", &big), 1);
  EXPECT_EQ(big, -1234567890123LL);

  // The pointer needs 64-bit storage. Since %x-style conversions stop at an "0x" prefix, getting
  // the full value back means %p's text here has no such prefix.
  void* pointer = reinterpret_cast<void*>(0xFEDCBA9876543210ULL);
  FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, "%p", pointer);
  EXPECT_EQ(Scan(buffer, "%I64X", &big), 1);
  EXPECT_EQ(static_cast<unsigned long long>(big), 0xFEDCBA9876543210ULL);

  char text[32];
  // The padded field prints "[abc   ]", and %s stops at the first space.
  FormatStringNByCode(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, "[%-6s]", "abc");
  EXPECT_EQ(Scan(buffer, "[%s]", text), 1);
  EXPECT_STREQ(text, "abc");
}

TEST(ScanfTest, ShiftJisRoundTripKeepsTrailBytes) {
  // "表" ends in 0x5C; the string goes out to Shift-JIS and back to UTF-16.
  char sjis[64];
  FormatStringNByCode(kSjis, 0, kSjis, kUtf16, sjis, sizeof sjis, "%d:%S", 7, u"表示");
  // 0x5C is the trail byte of 表, which the scan must read as part of that character and not as a
  // separate ASCII byte.
  EXPECT_STREQ(sjis, "7:\x95\x5C\x8E\xA6");
  int value = 0;
  char16_t back[8];
  EXPECT_EQ(ScanStringByCode(kSjis, 0, kSjis, kUtf16, sjis, "%d:%S", &value, back), 2);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(std::u16string(back), u"表示");
}

TEST(ScanfTest, LongInputsUseAllocatedArrays) {
  // The 3000 leading spaces must all be skipped before the digits 99 are read.
  std::string input(3000, ' ');
  input += "99";
  int value = 0;
  EXPECT_EQ(Scan(input.c_str(), "%d", &value), 1);
  EXPECT_EQ(value, 99);
}

}  // namespace
