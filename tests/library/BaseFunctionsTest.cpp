// Base functions: the character-code state, the printf wrappers, the sine
// table, the 128-bit helpers, truncations and byte blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "MdBase.h"
#include "MdChar.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Keeps the process-wide character-code state as the other suites expect it.
class BaseCharCodeStateTest : public testing::Test {
 protected:
  // Saves the process-wide library code, wide code and font character-set number before each test,
  // since the tests here change them.
  void SetUp() override {
    savedLibrary_ = GetLibraryCharCode();
    savedWide_ = GetWideCharCode();
    savedNumber_ = GetFontCharSetNumber();
  }
  // ApplyCharCodeFormat runs first because, as the first test shows, it also sets the wide code
  // and may pick a new font number; the two setters after it put the saved values back over those
  // side effects.
  void TearDown() override {
    ApplyCharCodeFormat(savedLibrary_);
    SetWideCharCodeFormat(savedWide_);
    SetFontCharSetNumber(savedNumber_);
  }
  // The state as before the first use: nothing set.
  static void ClearState() {
    // The library code is not reset here; each test overwrites it through ApplyCharCodeFormat or
    // SetCharCodeFormatPublic.
    SetFontCharSetNumber(0);
    SetWideCharCodeFormat(0);
  }

  int savedLibrary_ = 0;
  int savedWide_ = 0;
  int savedNumber_ = 0;
};

// From a cleared number the listed codes 65001, 932, 949, 950, 936, 1252 and 32764 pick 7, 1, 2,
// 3, 4, 5 and 6. 932 and 65001 also replace a number already set. 1200 picks 1 only when none is
// set and keeps 5 otherwise, and the unlisted 12345 keeps 3.
TEST_F(BaseCharCodeStateTest, ApplyCharCodeFormatPicksTheCharacterSetNumber) {
  struct Case {
    int code;
    int numberBefore;
    int numberAfter;
  };
  const Case cases[] = {
      {65001, 0, 7}, {932, 0, 1}, {949, 0, 2},  {950, 0, 3},  {936, 0, 4},  {1252, 0, 5},
      {32764, 0, 6}, {932, 7, 1}, {1200, 0, 1}, {1200, 5, 5}, {12345, 3, 3}, {65001, 3, 7},
  };
  for (const Case& c : cases) {
    ClearState();
    // Presets the number so the cases can tell codes that override an existing number from codes
    // that keep it.
    SetFontCharSetNumber(c.numberBefore);
    ApplyCharCodeFormat(c.code);
    EXPECT_EQ(GetFontCharSetNumber(), c.numberAfter) << c.code << " after " << c.numberBefore;
    EXPECT_EQ(GetLibraryCharCode(), c.code);
    // The wide code becomes 1200 in every case because ClearState left it at 0.
    EXPECT_EQ(GetWideCharCode(), 1200);
  }
}

TEST_F(BaseCharCodeStateTest, WideCodeIsOnlySetWhenUnset) {
  ClearState();
  SetWideCharCodeFormat(MD_CHARCODE_UTF32LE);
  // The call still returns 0 but leaves the wide code set beforehand in place.
  EXPECT_EQ(SetCharCodeFormatPublic(65001), 0);
  EXPECT_EQ(GetWideCharCode(), MD_CHARCODE_UTF32LE);
}

// There is no ClearState here, so 65001 and its number 7 are already in place when
// SetupDefaultCharCodes runs, and both survive it.
TEST_F(BaseCharCodeStateTest, SetupDoesNotReplaceACodeSetByTheEngine) {
  SetCharCodeFormatPublic(65001);
  SetupDefaultCharCodes();
  EXPECT_EQ(GetLibraryCharCode(), 65001);
  EXPECT_EQ(GetFontCharSetNumber(), 7);
}

TEST_F(BaseCharCodeStateTest, PrintfWrappersPassBothCodes) {
  SetCharCodeFormatPublic(65001);
  SetWideCharCodeFormat(1200);
  char bytes[32];
  // "é" is two bytes and "日" three, plus two '|' and the '5': 2 + 1 + 3 + 1 + 1 = 8.
  EXPECT_EQ(FormatCharStringN(bytes, sizeof bytes, "%s|%S|%d", "é", u"日", 5), 8);  // units of UTF-8
  EXPECT_STREQ(bytes, "é|日|5");
  char16_t wide[32];
  // The count is in 16-bit units: 日 and é are one unit each, so 1 + 1 + 1 + 1 plus "0.2" gives 7;
  // 0.25 is exact in binary and %.1f rounds it to even, giving 0.2.
  EXPECT_EQ(FormatWideStringN(wide, 32, u"%s|%S|%.1f", u"日", "é", 0.25), 7);
  EXPECT_EQ(std::u16string(wide), u"日|é|0.2");
  EXPECT_EQ(FormatWideString(wide, u"%5d", -3), 5);
  EXPECT_EQ(std::u16string(wide), u"   -3");
  // A limit of 3 units leaves room for two characters and the terminator, and the return counts
  // the 2 written, not the 6 of the format.
  EXPECT_EQ(FormatWideStringN(wide, 3, u"abcdef"), 2);
  EXPECT_EQ(std::u16string(wide), u"ab");

  // In Shift-JIS the byte wrappers measure and compare in that code.
  SetCharCodeFormatPublic(932);
  // The length is in bytes: the two-byte sequence, measured as 2 below, plus 'a'.
  EXPECT_EQ(GetCharStringLength("\x95\x5C" "a"), 3);
  EXPECT_EQ(MeasureCharBytesByCode(932, "\x95\x5C"), 2);
  // MeasureCharBytesByCode takes its code as an argument, so it measures in 65001 while the
  // library code is 932.
  EXPECT_EQ(MeasureCharBytesByCode(65001, "\xE3\x81\x82"), 3);
}

TEST_F(BaseCharCodeStateTest, WideStringWrappersUseTheWideCode) {
  SetWideCharCodeFormat(1200);
  char16_t text[16];
  CopyWideStringSafe(text, 8, u"abcdef");  // 8 bytes: three units and the terminator
  EXPECT_EQ(std::u16string(text), u"abc");
  AppendWideString(text, u"xy");
  EXPECT_EQ(std::u16string(text), u"abcxy");
  // 0x10062 becomes 0x62, which is 'b' at index 1.
  EXPECT_EQ(FindWideChar(text, 0x10062), text + 1);  // the character is cut to 16 bits
  EXPECT_EQ(FindWideSubstring(text, u"cx"), text + 2);
  // UpperWideString changes text in place and returns it, so the caseless compare sees "ABCXY" and
  // text stays upper-case afterwards.
  EXPECT_EQ(CompareWideStringNoCase(UpperWideString(text), u"abcxy"), 0);
  EXPECT_EQ(std::u16string(text), u"ABCXY");
  // Base 16 writes lower-case digits after a leading minus: -255 becomes "-ff".
  EXPECT_EQ(std::u16string(IntToWideString(-255, text, 16)), u"-ff");
}

// The values show 65536 entries per full turn: 8192, 16384, 32768 and 49152 are an eighth, a
// quarter, a half and three quarters of it.
TEST(BaseFunctionsTest, SineTableEntries) {
  ASSERT_EQ(InitializeSineTable(), 0);
  EXPECT_EQ(SineTableFloat[0], 0.0f);
  EXPECT_FLOAT_EQ(SineTableFloat[8192], 0.70710677f);
  EXPECT_EQ(SineTableFloat[16384], 1.0f);
  // The angle is the float nearest to pi, a little above it.
  EXPECT_FLOAT_EQ(SineTableFloat[32768], -8.742278e-08f);
  EXPECT_EQ(SineTableFloat[49152], -1.0f);
}

TEST(BaseFunctionsTest, SinCosAndTruncations) {
  float s = 0.0f;
  float c = 0.0f;
  ComputeSinCos(static_cast<float>(M_PI / 6), &s, &c);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(c, 0.8660254f);
  // Conversion truncates toward zero, so -2.9 gives -2.
  EXPECT_EQ(DoubleToInt64(-2.9), -2);
  // 1e15 + 0.5 is exact in a double, being below 2^53, and truncates to 1e15.
  EXPECT_EQ(DoubleToInt64(1e15 + 0.5), 1000000000000000LL);
  // Values outside the 64-bit range and NaN both give LLONG_MIN.
  EXPECT_EQ(DoubleToInt64(1e300), LLONG_MIN);
  EXPECT_EQ(DoubleToInt64(std::numeric_limits<double>::quiet_NaN()), LLONG_MIN);
  const double d[4] = {1.9, -1.9, 2147483647.5, 3e9};
  int out[4];
  // The 32-bit version follows the same rule: 2147483647.5 truncates to INT_MAX, while 3e9 is out
  // of range and gives INT_MIN.
  DoubleArray4ToInt(d, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], 2147483647);
  EXPECT_EQ(out[3], INT_MIN);
  const float f[4] = {0.99f, -0.99f, 7.5f, -std::numeric_limits<float>::infinity()};
  // The float version also truncates toward zero (±0.99 gives 0), and negative infinity gives
  // INT_MIN.
  FloatArray4ToInt(f, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(out[3], INT_MIN);
}

TEST(BaseFunctionsTest, Multiply128GivesTheFullProduct) {
  std::uint32_t out[4];
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1, held as 32-bit words lowest first: 1, 0, 0xFFFFFFFE,
  // 0xFFFFFFFF.
  Multiply128(~0ULL, ~0ULL, out);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 0xFFFFFFFEu);
  EXPECT_EQ(out[3], 0xFFFFFFFFu);
  Multiply128(0x123456789ABCDEF0ULL, 0x0FEDCBA987654321ULL, out);
  EXPECT_EQ(out[0], 0xE5618CF0u);
  EXPECT_EQ(out[1], 0x2236D88Fu);
  EXPECT_EQ(out[2], 0xAD77D742u);
  EXPECT_EQ(out[3], 0x0121FA00u);
}

TEST(BaseFunctionsTest, Divide128BeyondSixtyFourBits) {
  std::uint64_t q = 0;
  const std::uint32_t threeTerra[4] = {0x7DEF3000u, 0x2BAu, 0, 0};  // 3 * 10^12
  // 0x2BA * 2^32 + 0x7DEF3000 = 3 * 10^12; a return of 0 marks success.
  EXPECT_EQ(Divide128(threeTerra, 1000000, &q), 0);
  EXPECT_EQ(q, 3000000u);

  // 2^100 + 12345 divided by 3: the quotient passes 64 bits and is kept modulo 2^64.
  const std::uint32_t big[4] = {0x3039u, 0, 0, 0x10u};
  EXPECT_EQ(Divide128(big, 3, &q), 0);
  EXPECT_EQ(q, 0x5555555555556568ULL);

  // A product of two 64-bit values divided by one of them gives the other.
  std::uint32_t product[4];
  Multiply128(0xFEDCBA9876543210ULL, 0xFFFFFFFFFFFFFFC5ULL, product);
  // The divisor sits just below 2^64, so the division is checked with a full 64-bit divisor
  // against the multiply.
  EXPECT_EQ(Divide128(product, 0xFFFFFFFFFFFFFFC5ULL, &q), 0);
  EXPECT_EQ(q, 0xFEDCBA9876543210ULL);

  // The time conversion: 2^40 counts at 10 MHz in microseconds.
  Multiply128(1ULL << 40, 1000000, product);
  // 2^40 * 10^6 / 10^7 = 2^40 / 10, truncated.
  EXPECT_EQ(Divide128(product, 10000000, &q), 0);
  EXPECT_EQ(q, (1ULL << 40) / 10);

  // q is preset so the zero-divisor case shows it cleared to 0 as well as the -1 return.
  q = 77;
  EXPECT_EQ(Divide128(big, 0, &q), -1);
  EXPECT_EQ(q, 0u);
}

TEST(BaseFunctionsTest, ByteBlocks) {
  char a[8] = "abcdef";
  // With the destination after the source, "abcdef" shifts right to "aabcde" without repeating the
  // first byte through the block.
  MoveMemoryBytes(a + 1, a, 5);
  EXPECT_STREQ(a, "aabcde");
  // The opposite overlap shifts "aabcde" left; the last byte keeps its old value, giving "abcdee".
  MoveMemoryBytes(a, a + 1, 5);
  EXPECT_STREQ(a, "abcdee");

  char b[8] = "abcdee";
  EXPECT_EQ(CompareMemoryBytes(a, b, 7), 0);
  b[2] = 'a';  // a's byte is the larger
  // The sign is the reverse of memcmp: -1 when the first block's byte is larger, 1 when it is
  // smaller.
  EXPECT_EQ(CompareMemoryBytes(a, b, 7), -1);
  b[2] = 'z';
  EXPECT_EQ(CompareMemoryBytes(a, b, 7), 1);
  // Only two bytes are compared, so the difference at index 2 is never reached.
  EXPECT_EQ(CompareMemoryBytes(a, b, 2), 0);
  b[0] = static_cast<char>(0xF0);  // bytes compare unsigned
  // 0xF0 counts as 240, above 'a', so the result is 1; a signed compare would treat it as
  // negative.
  EXPECT_EQ(CompareMemoryBytes(a, b, 1), 1);

  FillMemoryBytes(a, 'q', 3);
  EXPECT_STREQ(a, "qqqdee");
  CopyMemoryBytes(a, "xyz", 0);
  EXPECT_STREQ(a, "qqqdee");
  CopyMemoryBytes(a + 3, "xyz", 3);
  EXPECT_STREQ(a, "qqqxyz");

  std::uint8_t words[16] = {};
  // Each 32-bit value is stored low byte first over bytes 1 to 12, so 0x44 lands at 1, 0x11 at 4
  // and 12, and byte 13 stays 0.
  FillInt32Array(words + 1, 0x11223344, 3);  // no alignment needed
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 0x44);
  EXPECT_EQ(words[4], 0x11);
  EXPECT_EQ(words[12], 0x11);
  EXPECT_EQ(words[13], 0);
}

}  // namespace
