// MultiByteToWideChar / WideCharToMultiByte with Windows semantics.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Win32.h"

namespace MD_FILE_LOCAL {

// A whole conversion, or "<error N>" (as UTF-16 for the wide direction).
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (needed == 0) {
    const std::string error = "<error " + std::to_string(GetLastError()) + ">";
    return std::u16string(error.begin(), error.end());
  }
  std::u16string out(static_cast<std::size_t>(needed), u'#');
  EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), needed),
            needed);
  return out;
}

std::string ToBytes(UINT codePage, const std::u16string& text, DWORD flags = 0, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr) {
  const int units = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(codePage, flags, text.data(), units, nullptr, 0, defaultChar, usedDefault);
  if (needed == 0) return "<error " + std::to_string(GetLastError()) + ">";
  std::string out(static_cast<std::size_t>(needed), '#');
  EXPECT_EQ(WideCharToMultiByte(codePage, flags, text.data(), units, out.data(), needed, defaultChar, usedDefault),
            needed);
  return out;
}

// A line of Japanese text in Windows' code page 932, worked out by hand from
// the code page: hiragana, katakana, the kanji and katakana whose second byte
// is 0x5C, the NEC special row, the IBM extension row, the wave dash and the
// not sign as Windows maps them, half-width katakana, and the two ASCII bytes
// that some Shift_JIS tables turn into yen and overline.
const std::string kSjisLine =
    "\x82\xA0\x83\x41\x95\x5C\x83\x5C\x87\x40\xFB\xFC\x81\x60\x81\xCA\xB1\xDF\xA1 \\~A";
const std::u16string kSjisText = u"あア表ソ①髙～￢ｱﾟ｡ \\~A";

TEST(CodePageTest, JapaneseLineRoundTripsInCodePage932) {
  EXPECT_EQ(ToWide(932, kSjisLine), kSjisText);
  BOOL usedDefault = TRUE;
  EXPECT_EQ(ToBytes(932, kSjisText, 0, &usedDefault), kSjisLine);
  EXPECT_FALSE(usedDefault);
}

TEST(CodePageTest, Windows932ChoicesForCharactersWithSeveralCodes) {
  const struct {
    std::string bytes;
    char16_t unit;
  } decoded[] = {
      {"\x87\x54", u'Ⅰ'},     // NEC row 13
      {"\xED\x40", u'纊'},     // NEC-selected IBM extension
      {"\xEE\xEF", u'ⅰ'},     // NEC-selected copy of an IBM extension...
      {"\xFA\x40", u'ⅰ'},     // ...and the IBM extension itself
      {"\x81\xE0", u'≒'},
      {"\x87\x90", u'≒'},     // NEC row 13 copy of a JIS character
  };
  for (const auto& c : decoded) EXPECT_EQ(ToWide(932, c.bytes), std::u16string(1, c.unit)) << c.bytes;

  // Encoding takes JIS X 0208 first, then the NEC row, then IBM (FA-FC)
  // before the NEC-selected copies (ED/EE).
  const struct {
    char16_t unit;
    std::string bytes;
  } encoded[] = {
      {u'≒', "\x81\xE0"}, {u'∵', "\x81\xE6"}, {u'Ⅰ', "\x87\x54"}, {u'ⅰ', "\xFA\x40"},
      {u'纊', "\xFA\x5C"}, {u'￢', "\x81\xCA"}, {u'～', "\x81\x60"}, {u'＼', "\x81\x5F"},
  };
  for (const auto& c : encoded) EXPECT_EQ(ToBytes(932, std::u16string(1, c.unit)), c.bytes) << c.bytes;
}

TEST(CodePageTest, BestFitCharactersAndUnmappableOnes) {
  // U+00AC (not sign) has no code of its own in 932; Windows writes the
  // full-width not sign for it unless best fit is refused.
  BOOL usedDefault = TRUE;
  EXPECT_EQ(ToBytes(932, u"\u00AC", 0, &usedDefault), "\x81\xCA");
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(ToBytes(932, u"\u00AC", WC_NO_BEST_FIT_CHARS, &usedDefault), "?");
  EXPECT_TRUE(usedDefault);
  // Not in the code page at all: '?', or the caller's default character.
  EXPECT_EQ(ToBytes(932, u"a\u00E9b", 0, &usedDefault), "a?b");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(ToBytes(932, u"a\u00E9b", 0, &usedDefault, "*"), "a*b");
  // A character beyond the BMP is one unknown character, not two.
  EXPECT_EQ(ToBytes(932, u"x\U0001F600y", 0, &usedDefault), "x?y");
  EXPECT_EQ(ToBytes(932, u"x\xD800y"), "x?y");
}

TEST(CodePageTest, InvalidSequencesBecomeReplacementCharacters) {
  const struct {
    UINT codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {932, "\x81 ", u"\uFFFD "},            // lead byte, then a byte that cannot follow it
      {932, "\x81", u"\uFFFD"},              // lead byte at the end
      {932, "\x85\x40" "b", u"\uFFFDb"},     // an empty cell: both bytes go
      {65001, "\xC3(", u"\uFFFD("},
      {65001, "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},   // overlong
      {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
      {65001, "\xF0\x9F\x98", u"\uFFFD"},               // cut short
      {65001, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},   // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ToWide(c.codePage, c.bytes), c.text);
    EXPECT_EQ(ToWide(c.codePage, c.bytes, MB_ERR_INVALID_CHARS), u"<error 1113>");
  }
  // With length -1, a lead byte just before the terminator does not swallow it.
  WCHAR out[8];
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x81", -1, out, 8), 3);
  EXPECT_EQ(std::u16string(out, 3), std::u16string(u"a\uFFFD\0", 3));
}

TEST(CodePageTest, OtherCodePagesRoundTrip) {
  const struct {
    UINT codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1252, "\x80 caf\xE9 \x9F", u"€ café Ÿ"},
      {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},   // unassigned in 1252: C1 controls
      {936, "\xD6\xD0\xCE\xC4", u"中文"},
      {949, "\xC7\xD1\xB1\xB9", u"한국"},
      {950, "\xA4\xA4\xA4\xE5", u"中文"},
      {65001, "a\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80", u"aé表\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(ToWide(c.codePage, c.bytes), c.text);
    EXPECT_EQ(ToBytes(c.codePage, c.text), c.bytes);
  }
  // Every byte of 932 that decodes to something encodes back to itself.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u16string text = ToWide(932, byte);
    if (text.size() == 1 && text[0] != 0xFFFD) {
      EXPECT_EQ(ToBytes(932, text), byte) << b;
    }
  }
}

TEST(CodePageTest, Utf8LoneSurrogates) {
  EXPECT_EQ(ToBytes(CP_UTF8, u"a\xDC00" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToBytes(CP_UTF8, u"a\xDC00" "b", WC_ERR_INVALID_CHARS), "<error 1113>");
}

TEST(CodePageTest, SizesTerminatorsAndBuffers) {
  // -1 counts the terminator; an explicit length does not add one.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x95\x5C" "a", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x95\x5C" "a", 3, nullptr, 0), 2);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"表a", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"表a", 2, nullptr, 0, nullptr, nullptr), 4);

  WCHAR wide[2];
  EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char bytes[3];
  // A double-byte character that does not fit whole is refused.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"ab表", 3, bytes, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"表", 1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  EXPECT_EQ(MultiByteToWideChar(932, 0, nullptr, -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a", 0, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePageTest, FirstUseFromSeveralThreadsAgrees) {
  // 949 is built on first use; several threads race to it.
  std::vector<std::u16string> results(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = ToWide(949, "\xC7\xD1\xB1\xB9"); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, u"한국");
}

}  // namespace
