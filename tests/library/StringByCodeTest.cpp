// String functions by character code: unit routines and character routines
// across the codes, with Shift-JIS trail bytes in the letter and 0x5C ranges.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MdChar.h"
#include "MdWinAPI.h"

using namespace MdLib;

namespace MD_FILE_LOCAL {

using Bytes = std::vector<std::uint8_t>;

// The codes that the length, copy, append and comparison tests loop over. The case names below
// treat 1200 and 1201 as UTF-16, 32766 as UTF-32 and 32767 as big-endian UTF-32. Byte offsets
// scale with each code's unit size.
const int kAllCodes[] = {932, 936, 949, 950, 1252, 32764, 32765, 65001, 1200, 1201, 32766, 32767};

// Takes the unit size from the library, so these helpers follow whatever width it reports for a
// code. Terminated guards against a result that is not positive.
int UnitOf(int code) { return GetCharCodeUnitSize(code); }
// Only 1201 and 32767 put the most significant byte first. Every other code is written
// little-endian, which makes no difference for one-byte units.
bool BigEndian(int code) { return code == 1201 || code == 32767; }

// Units of the given values in the code's size and byte order (written here
// independently of the library), without a terminator.
Bytes Units(int code, const std::vector<std::uint32_t>& values) {
  Bytes out;
  const int unit = UnitOf(code);
  for (std::uint32_t v : values) {
    for (int i = 0; i < unit; ++i) {
      // For code 1201 (unit 2) and value 0x3042: at i=0 the shift is 8, giving 0x30, and at i=1
      // the shift is 0, giving 0x42. Little-endian gives 0x42 0x30. Bits above the unit width are
      // dropped by the cast.
      const int shift = BigEndian(code) ? 8 * (unit - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  return out;
}

// Turns each byte of a C string into one unit value of the code. A byte above 0x7F, such as
// "\xE9", becomes the unit 0xE9 in every width.
Bytes Ascii(int code, const char* text) {
  std::vector<std::uint32_t> values;
  // Casting through unsigned char keeps 0xE9 from sign-extending into 0xFFFFFFE9 before it is
  // widened.
  for (const char* p = text; *p != 0; ++p) values.push_back(static_cast<unsigned char>(*p));
  return Units(code, values);
}

// Gives bytes exactly as listed, with no unit conversion. Multibyte encodings such as Shift-JIS
// and UTF-8 are spelled this way.
Bytes Raw(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A heap buffer holding exactly the text and its terminator.
struct Buffer {
  // Owns the allocation, so each case frees its own text.
  std::unique_ptr<std::uint8_t[]> Data;
  // A byte count that includes the terminator: "ab" in UTF-16 gives 4 + 2 = 6.
  std::size_t Size;
  std::uint8_t* get() const { return Data.get(); }
};

// Allocates exactly the text plus one zero unit and nothing more, so any byte past the terminator
// lies outside the allocation.
Buffer Terminated(int code, const Bytes& text) {
  // Falls back to a one-byte terminator when the reported unit is not positive, as it may be for
  // the unsupported code 4321.
  const int unit = UnitOf(code) > 0 ? UnitOf(code) : 1;
  Buffer b{std::make_unique<std::uint8_t[]>(text.size() + unit), text.size() + unit};
  std::copy(text.begin(), text.end(), b.Data.get());
  // The terminator is one whole unit of zeros: 2 bytes for UTF-16 and 4 for UTF-32.
  std::memset(b.Data.get() + text.size(), 0, unit);
  return b;
}

Bytes Contents(const void* p, std::size_t bytes) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return Bytes(b, b + bytes);
}

// Returns -1 for a null pointer, so the tables can write "not found" as a plain number next to
// byte offsets.
std::ptrdiff_t Offset(const void* base, const void* p) {
  return p == nullptr ? -1 : static_cast<const std::uint8_t*>(p) - static_cast<const std::uint8_t*>(base);
}

// ---------------------------------------------------------------------------
// Unit routines

TEST(StringByCodeUnits, LengthCopyAndAppendInEveryCode) {
  for (int code : kAllCodes) {
    const int unit = UnitOf(code);
    SCOPED_TRACE(code);
    Buffer abc = Terminated(code, Ascii(code, "abc"));
    // The length is counted in units, not bytes: "abc" gives 3 in every code.
    EXPECT_EQ(GetStringLengthByCode(code, abc.get()), 3);

    // The 0xCC fill marks every byte the routine never wrote.
    Bytes dest(32, 0xCC);
    CopyStringByCode(code, dest.data(), abc.get());
    // Compares four units: the three characters and the terminator.
    EXPECT_EQ(Contents(dest.data(), 4 * unit), Contents(abc.get(), 4 * unit));
    Buffer de = Terminated(code, Ascii(code, "de"));
    // The append starts at the destination's terminator and overwrites it with "de".
    AppendStringByCode(code, dest.data(), de.get());
    Buffer abcde = Terminated(code, Ascii(code, "abcde"));
    EXPECT_EQ(Contents(dest.data(), abcde.Size), Contents(abcde.get(), abcde.Size));
    // The byte just after the new terminator must still be the fill, so the append wrote nothing
    // beyond it.
    EXPECT_EQ(dest[abcde.Size], 0xCC);
  }
}

TEST(StringByCodeUnits, BoundedCopies) {
  struct Case {
    const char* Name;
    int Code;
    const char* Source;
    int DestSize;  // bytes; -1 for the unbounded N copy
    int N;         // -1 for the safe copy without n
    Bytes Expected;  // every byte of the destination that is written
  };
  // Reading the safe cases: a 6-byte or 7-byte UTF-16 buffer both hold 3 whole units, so two
  // characters and the terminator fit. Seven bytes of 32767 hold one 4-byte unit, which gets only
  // the terminator. Three bytes of 32766 hold no unit at all, so nothing is written. The N copies
  // stop after N units with no terminator, or pad the rest of the N units with zeros.
  const Case cases[] = {
      {"SafeUtf16SixBytes", 1200, "abcdef", 6, -1, Raw({'a', 0, 'b', 0, 0, 0})},
      {"SafeUtf16OddSize", 1200, "abcdef", 7, -1, Raw({'a', 0, 'b', 0, 0, 0})},
      {"SafeFits", 65001, "ab", 8, -1, Raw({'a', 'b', 0})},
      {"SafeOneUnitOnlyTerminator", 32767, "ab", 7, -1, Raw({0, 0, 0, 0})},
      {"SafeSmallerThanUnitWritesNothing", 32766, "ab", 3, -1, Raw({})},
      {"NStopsWithoutTerminator", 65001, "abcdef", -1, 3, Raw({'a', 'b', 'c'})},
      {"NPadsWithZeros", 65001, "a", -1, 3, Raw({'a', 0, 0})},
      {"NPadsUtf16", 1200, "a", -1, 3, Raw({'a', 0, 0, 0, 0, 0})},
      {"NSafeLimitedBySize", 1200, "abcdef", 4, 5, Raw({'a', 0, 'b', 0})},
      {"NSafeLimitedByN", 65001, "abcdef", 8, 2, Raw({'a', 'b'})},
      {"NSafeSmallerThanUnit", 1200, "abc", 1, 3, Raw({})},
  };
  // A negative DestSize picks the N copy, a negative N picks the safe copy, and otherwise the copy
  // bounded by both is used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Buffer source = Terminated(c.Code, Ascii(c.Code, c.Source));
    Bytes dest(32, 0xCC);
    if (c.DestSize < 0) {
      CopyStringNByCode(c.Code, dest.data(), source.get(), c.N);
    } else if (c.N < 0) {
      CopyStringSafeByCode(c.Code, dest.data(), c.DestSize, source.get());
    } else {
      CopyStringNSafeByCode(c.Code, dest.data(), c.DestSize, source.get(), c.N);
    }
    EXPECT_EQ(Contents(dest.data(), c.Expected.size()), c.Expected);
    EXPECT_EQ(dest[c.Expected.size()], 0xCC) << "written past the expected bytes";
  }
}

TEST(StringByCodeUnits, SafeAppendRespectsTheBuffer) {
  // UTF-16, 8-byte buffer: "ab" (4 bytes) leaves room for one unit and the terminator.
  Bytes dest = Raw({'a', 0, 'b', 0, 0, 0, 0xCC, 0xCC, 0xCC});
  Buffer xyz = Terminated(1200, Ascii(1200, "xyz"));
  // The buffer is 8 bytes. "ab" and its terminator use 6, so only 'x' and a new terminator fit.
  // Byte 8 lies outside the size passed and must stay 0xCC.
  AppendStringSafeByCode(1200, dest.data(), 8, xyz.get());
  EXPECT_EQ(dest, Raw({'a', 0, 'b', 0, 'x', 0, 0, 0, 0xCC}));
  // Full: length 6 bytes >= 8 - 2, nothing appended.
  AppendStringSafeByCode(1200, dest.data(), 8, xyz.get());
  // A second append finds no room and must leave every byte unchanged.
  EXPECT_EQ(dest, Raw({'a', 0, 'b', 0, 'x', 0, 0, 0, 0xCC}));
  // An unterminated destination is not read past its buffer and gets nothing.
  auto full = std::make_unique<std::uint8_t[]>(4);
  // Four bytes with no zero byte, so the destination has no terminator inside its size.
  std::memset(full.get(), 'q', 4);
  // Code 65001 has one-byte units, so the 4-byte limit is also the longest scan the routine may
  // make.
  AppendStringSafeByCode(65001, full.get(), 4, xyz.get());
  EXPECT_EQ(Contents(full.get(), 4), Raw({'q', 'q', 'q', 'q'}));
}

// The expected results are exactly -1, 0 and 1, not just any value with the right sign.
TEST(StringByCodeUnits, Comparisons) {
  struct Case {
    const char* A;
    const char* B;
    int Expected;
  } const cases[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
                     {"abc", "ab", 1},  {"", "", 0},         {"", "a", -1},    {"\xE9", "a", 1}};
  for (int code : kAllCodes) {
    for (const Case& c : cases) {
      Buffer a = Terminated(code, Ascii(code, c.A));
      Buffer b = Terminated(code, Ascii(code, c.B));
      EXPECT_EQ(CompareStringByCode(code, a.get(), b.get()), c.Expected) << code << " " << c.A << "/" << c.B;
      // The ASCII variant takes its second text as a plain char string whatever the code. "\xE9"
      // against "a" gives 1 because 0xE9 compares above 0x61 as unsigned.
      EXPECT_EQ(CompareStringAsciiByCode(code, a.get(), c.B), c.Expected) << code << " " << c.A << "/" << c.B;
    }
  }
  // Units compare by value in the code's byte order.
  Buffer high = Terminated(1201, Units(1201, {0x0100}));
  Buffer low = Terminated(1201, Units(1201, {0x00FF}));
  // The code value 0x0100 must compare above 0x00FF when the units are stored big-endian.
  EXPECT_EQ(CompareStringByCode(1201, high.get(), low.get()), 1);
  Buffer high32 = Terminated(32767, Units(32767, {0x10000}));
  Buffer low32 = Terminated(32767, Units(32767, {0xFFFF}));
  EXPECT_EQ(CompareStringByCode(32767, high32.get(), low32.get()), 1);

  Buffer x = Terminated(65001, Ascii(65001, "abcX"));
  Buffer y = Terminated(65001, Ascii(65001, "abcY"));
  // Only the first three units are compared, and they match. With 4, 'X' against 'Y' gives -1.
  // With 0, nothing is compared and the result is 0.
  EXPECT_EQ(CompareStringNByCode(65001, x.get(), y.get(), 3), 0);
  EXPECT_EQ(CompareStringNByCode(65001, x.get(), y.get(), 4), -1);
  EXPECT_EQ(CompareStringNByCode(65001, x.get(), y.get(), 0), 0);
}

TEST(StringByCodeUnits, FindSubstring) {
  // Covers unit sizes 1, 1, 2 and 4, so the expected offsets are scaled by the unit.
  for (int code : {932, 65001, 1200, 32767}) {
    SCOPED_TRACE(code);
    const int unit = UnitOf(code);
    Buffer text = Terminated(code, Ascii(code, "abcabc"));
    Buffer ca = Terminated(code, Ascii(code, "ca"));
    Buffer empty = Terminated(code, Ascii(code, ""));
    Buffer longer = Terminated(code, Ascii(code, "abcabcd"));
    Buffer tail = Terminated(code, Ascii(code, "bc"));
    // "ca" starts at character 2 of "abcabc", which is byte 2 * unit.
    EXPECT_EQ(Offset(text.get(), FindSubstringByCode(code, text.get(), ca.get())), 2 * unit);
    EXPECT_EQ(Offset(text.get(), FindSubstringByCode(code, text.get(), tail.get())), 1 * unit);
    // An empty pattern matches at the start of a non-empty text.
    EXPECT_EQ(Offset(text.get(), FindSubstringByCode(code, text.get(), empty.get())), 0);
    // An empty text gives null even for an empty pattern.
    EXPECT_EQ(FindSubstringByCode(code, empty.get(), empty.get()), nullptr);
    EXPECT_EQ(FindSubstringByCode(code, empty.get(), ca.get()), nullptr);
    // A pattern longer than the text gives null.
    EXPECT_EQ(FindSubstringByCode(code, text.get(), longer.get()), nullptr);
  }
  // A match never starts on a trail byte: "表\" is 95 5C 5C, the backslash is at 2.
  Buffer path = Terminated(932, Raw({0x95, 0x5C, 0x5C, 'x'}));
  Buffer backslash = Terminated(932, Raw({0x5C}));
  // The lead byte 0x95 takes the 0x5C at offset 1 as its trail, so the first match is the separate
  // backslash at offset 2.
  EXPECT_EQ(Offset(path.get(), FindSubstringByCode(932, path.get(), backslash.get())), 2);
  Buffer onlyKanji = Terminated(932, Raw({0x95, 0x5C, 'x'}));
  // The only 0x5C here is a trail byte, so there is no match.
  EXPECT_EQ(FindSubstringByCode(932, onlyKanji.get(), backslash.get()), nullptr);
  Buffer kanjiPattern = Terminated(932, Raw({0x95, 0x5C}));
  // A pattern holding the whole two-byte character matches at offset 0.
  EXPECT_EQ(Offset(onlyKanji.get(), FindSubstringByCode(932, onlyKanji.get(), kanjiPattern.get())), 0);
}

// ---------------------------------------------------------------------------
// Character routines

TEST(StringByCodeChars, FindCharStepsByWholeCharacters) {
  // Wanted is a whole character: for Shift-JIS the lead and trail bytes together, as in 0x955C,
  // and for UTF-16 the code point a surrogate pair stands for, as in 0x1F600 from 3D D8 00 DE.
  // Offsets are in bytes, so the third UTF-32 unit is at 8. An invalid UTF-8 byte is stepped over,
  // and an unsupported code gives null.
  struct Case {
    const char* Name;
    int Code;
    Bytes Text;
    std::uint32_t Wanted;
    std::ptrdiff_t Offset;  // -1: none
  } const cases[] = {
      {"SjisBackslashAfterKanji", 932, Raw({0x95, 0x5C, 0x5C, 'x'}), 0x5C, 2},
      {"SjisTrailNeverMatches", 932, Raw({0x95, 0x5C, 'x'}), 0x5C, -1},
      {"SjisKanji", 932, Raw({'a', 0x95, 0x5C}), 0x955C, 1},
      {"SjisTrailLetter", 932, Raw({0x83, 0x61, 'a'}), 'a', 2},
      {"Utf8Kanji", 65001, Raw({'A', 0xE8, 0xA1, 0xA8, 'B'}), 0x8868, 1},
      {"Utf8InvalidSteppedOver", 65001, Raw({0xFF, 'A'}), 'A', 1},
      {"Utf16Pair", 1200, Raw({'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0}), 0x1F600, 2},
      {"Utf16BE", 1201, Units(1201, {'a', 0x3042}), 0x3042, 2},
      {"Utf32", 32766, Units(32766, {'a', 'b', 0x10FFFF}), 0x10FFFF, 8},
      {"Missing", 65001, Raw({'a', 'b'}), 'c', -1},
      {"Unsupported", 4321, Raw({'a'}), 'a', -1},
  };
  for (const Case& c : cases) {
    Buffer text = Terminated(c.Code, c.Text);
    EXPECT_EQ(Offset(text.get(), FindCharByCode(c.Code, text.get(), c.Wanted)), c.Offset) << c.Name;
  }
}

TEST(StringByCodeChars, CaseChangesLeaveMultiUnitCharactersAlone) {
  struct Case {
    const char* Name;
    int Code;
    bool Upper;
    Bytes Text;
    Bytes Expected;
  } const cases[] = {
      // ヂ is 83 61: its trail byte is 'a' and stays.
      {"SjisUpperKeepsTrail", 932, true, Raw({'a', 0x83, 0x61, 'z'}), Raw({'A', 0x83, 0x61, 'Z'})},
      // ア is 83 41: its trail byte is 'A' and stays.
      {"SjisLowerKeepsTrail", 932, false, Raw({'A', 0x83, 0x41, 'Q'}), Raw({'a', 0x83, 0x41, 'q'})},
      {"GbkUpperKeepsTrail", 936, true, Raw({0x81, 0x61, 'b'}), Raw({0x81, 0x61, 'B'})},
      {"Utf8UpperSkipsInvalid", 65001, true, Raw({'a', 0xFF, 'b', 0xC3, 0xA9}), Raw({'A', 0xFF, 'B', 0xC3, 0xA9})},
      {"Utf16Upper", 1200, true, Units(1200, {'a', 0xE9, 'z', '{', '`'}), Units(1200, {'A', 0xE9, 'Z', '{', '`'})},
      {"Utf16BELower", 1201, false, Units(1201, {'A', 0x0141, 'Z', '@', '['}),
       Units(1201, {'a', 0x0141, 'z', '@', '['})},
      {"Utf32Upper", 32767, true, Units(32767, {'m', 0x1F600}), Units(32767, {'M', 0x1F600})},
      {"Cp1252UpperOnlyAscii", 1252, true, Raw({'a', 0xE9}), Raw({'A', 0xE9})},
  };
  for (const Case& c : cases) {
    Buffer text = Terminated(c.Code, c.Text);
    // Both routines change the text in place and return the pointer they were given.
    void* result = c.Upper ? UpperStringByCode(c.Code, text.get()) : LowerStringByCode(c.Code, text.get());
    EXPECT_EQ(result, text.get()) << c.Name;
    // '{', '`', '@' and '[' sit just outside a..z and A..Z, so they check the range ends. Bytes
    // above 0x7F stay unchanged in every code, including 1252.
    EXPECT_EQ(Contents(text.get(), c.Expected.size()), c.Expected) << c.Name;
  }
}

TEST(StringByCodeChars, CompareNoCase) {
  struct Case {
    const char* Name;
    int Code;
    Bytes A;
    Bytes B;
    int Expected;
  } const cases[] = {
      {"Utf8Equal", 65001, Raw({'a', 'b', 'c'}), Raw({'A', 'B', 'C'}), 0},
      {"Utf16Equal", 1200, Units(1200, {'a', 'B'}), Units(1200, {'A', 'b'}), 0},
      {"Utf32BEEqual", 32767, Units(32767, {'x'}), Units(32767, {'X'}), 0},
      {"Differ", 65001, Raw({'a', 'b', 'c'}), Raw({'A', 'B', 'D'}), -1},
      {"Shorter", 65001, Raw({'a', 'b'}), Raw({'A', 'B', 'C'}), -1},
      {"Longer", 65001, Raw({'a', 'b', 'c'}), Raw({'A', 'B'}), 1},
      // Only a..z fold: '_' (95) sorts after 'A' (65) but before 'a' (97).
      {"FoldsToUpper", 65001, Raw({'_'}), Raw({'a'}), 1},
      // A shorter encoding sorts first whatever the codes.
      {"Utf8OneByteBeforeThree", 65001, Raw({'a'}), Raw({0xE3, 0x81, 0x82}), -1},
      {"Utf8ThreeAfterOne", 65001, Raw({0xE3, 0x81, 0x82}), Raw({'z'}), 1},
      {"Utf8ShorterFirstEvenWhenLarger", 65001, Raw({'z'}), Raw({0xC1, 0x81}), -1},
      {"SjisKanaBeforeKanji", 932, Raw({0xB1}), Raw({0x82, 0xA0}), -1},
      {"SjisKanjiAfterKana", 932, Raw({0x82, 0xA0}), Raw({0xB1}), 1},
      {"SjisSameKanjiFolded", 932, Raw({0x95, 0x5C, 'a'}), Raw({0x95, 0x5C, 'A'}), 0},
      {"TerminatorBeforeTwoByte", 932, Raw({}), Raw({0x82, 0xA0}), -1},
      {"Utf16PairAfterUnit", 1200, Units(1200, {0xD83D, 0xDE00}), Units(1200, {0xFFFF}), 1},
      {"Unsupported", 4321, Raw({'a'}), Raw({'b'}), 0},
  };
  // The unsupported code 4321 compares as equal. An empty text sorts before a two-byte character.
  // A UTF-16 surrogate pair sorts after the single unit 0xFFFF, which fits the
  // shorter-encoding-first order.
  for (const Case& c : cases) {
    Buffer a = Terminated(c.Code, c.A);
    Buffer b = Terminated(c.Code, c.B);
    EXPECT_EQ(CompareStringNoCaseByCode(c.Code, a.get(), b.get()), c.Expected) << c.Name;
  }
}

TEST(StringByCodeChars, IndexAndCount) {
  struct Case {
    const char* Name;
    int Code;
    Bytes Text;
    int Count;
    std::vector<std::ptrdiff_t> Offsets;  // of index 0.., then -1 for the first index past the end
  } const cases[] = {
      {"Ascii", 65001, Raw({'a', 'b', 'c'}), 3, {0, 1, 2, 3, -1}},
      {"SjisKanji", 932, Raw({0x95, 0x5C, 'A', 0x83, 0x5C}), 3, {0, 2, 3, 5, -1}},
      {"Utf8Mixed", 65001, Raw({'A', 0xE8, 0xA1, 0xA8, 0xF0, 0x9F, 0x98, 0x80}), 3, {0, 1, 4, 8, -1}},
      {"Utf8StopsAtInvalid", 65001, Raw({'a', 0x80, 'b'}), 1, {0, 1, -1}},
      {"Utf16Pair", 1200, Units(1200, {'a', 0xD83D, 0xDE00, 'b'}), 3, {0, 2, 6, 8, -1}},
      {"Utf32", 32766, Units(32766, {1, 2}), 2, {0, 4, 8, -1}},
      {"Empty", 1201, Raw({}), 0, {0, -1}},
  };
  for (const Case& c : cases) {
    Buffer text = Terminated(c.Code, c.Text);
    // This routine and GetCharPointerByIndex take the text before the code, unlike the other
    // routines.
    EXPECT_EQ(CountCharsByCode(text.get(), c.Code), c.Count) << c.Name;
    for (std::size_t i = 0; i < c.Offsets.size(); ++i) {
      // The index equal to the count gives the terminator's offset, as with 3 for "abc" or 0 for
      // an empty text. The next index gives null. In "a", 0x80, "b" the count stops at the invalid
      // byte, so index 1 points at that byte and index 2 is null.
      EXPECT_EQ(Offset(text.get(), GetCharPointerByIndex(text.get(), c.Code, static_cast<int>(i))), c.Offsets[i])
          << c.Name << " index " << i;
    }
  }
  Buffer abc = Terminated(65001, Ascii(65001, "abc"));
  // A negative index gives null.
  EXPECT_EQ(GetCharPointerByIndex(abc.get(), 65001, -1), nullptr);
  // An unsupported code counts no characters.
  EXPECT_EQ(CountCharsByCode(abc.get(), 4321), 0);
}

// After optional whitespace and one sign, digits are read up to the first non-digit. The 32-bit
// routine clamps to INT_MIN..INT_MAX. The 64-bit one wraps modulo 2^64: 18446744073709551617 is
// 2^64 + 1, which gives 1. A space or a second sign after the sign gives 0.
TEST(StringByCodeNumbers, StringToInt) {
  struct Case {
    const char* Text;
    int Expected32;
    std::int64_t Expected64;
  } const cases[] = {
      {"  -42abc", -42, -42},
      {"99999999999", INT_MAX, 99999999999LL},
      {"-99999999999", INT_MIN, -99999999999LL},
      {"2147483647", INT_MAX, 2147483647LL},
      {"2147483648", INT_MAX, 2147483648LL},
      {"-2147483648", INT_MIN, -2147483648LL},
      {"-2147483649", INT_MIN, -2147483649LL},
      {"+", 0, 0},
      {"-", 0, 0},
      {"abc", 0, 0},
      {"", 0, 0},
      {"\t\n\v\f\r 17", 17, 17},
      {"+0012x", 12, 12},
      {"- 5", 0, 0},
      {"--5", 0, 0},
      {"100000000000000000000000000000000000000000", INT_MAX, 0x4395CA0000000000LL /* 10^41 mod 2^64 */},
      {"-100000000000000000000000000000000000000000", INT_MIN, -0x4395CA0000000000LL},
      {"9223372036854775807", INT_MAX, INT64_MAX},
      {"-9223372036854775808", INT_MIN, INT64_MIN},
      {"18446744073709551617", INT_MAX, 1},
  };
  // Covers unit sizes 1, 2 and 4 in both byte orders.
  for (int code : {65001, 932, 1252, 1200, 1201, 32766, 32767}) {
    for (const Case& c : cases) {
      Buffer text = Terminated(code, Ascii(code, c.Text));
      EXPECT_EQ(StringToIntByCode(code, text.get()), c.Expected32) << code << " '" << c.Text << "'";
      EXPECT_EQ(StringToInt64ByCode(code, text.get()), c.Expected64) << code << " '" << c.Text << "'";
    }
  }
  // Full-width digits are not digits.
  Buffer wide = Terminated(932, Raw({0x82, 0x50, 0x82, 0x51}));
  EXPECT_EQ(StringToIntByCode(932, wide.get()), 0);
  // A null text gives 0.
  EXPECT_EQ(StringToIntByCode(932, nullptr), 0);
  // An unsupported code gives 0 even for text that is present.
  EXPECT_EQ(StringToIntByCode(4321, wide.get()), 0);
}

TEST(StringByCodeNumbers, DigitLimitsAndLongTexts) {
  const std::string digits300(300, '7');
  // These std::string texts are passed as-is, since 65001 has one-byte units. Three hundred digits
  // give -1 from the 64-bit routine but INT_MAX from the 32-bit one.
  EXPECT_EQ(StringToInt64ByCode(65001, digits300.c_str()), -1);
  EXPECT_EQ(StringToIntByCode(65001, digits300.c_str()), INT_MAX);
  const std::string digits255 = std::string(254, '0') + "7";
  // 255 digits, leading zeros included, are still read: the value is 7.
  EXPECT_EQ(StringToInt64ByCode(65001, digits255.c_str()), 7);
  const std::string digits256 = std::string(255, '0') + "7";
  // With 256 digits the 64-bit routine gives -1, while the 32-bit routine still reads 7.
  EXPECT_EQ(StringToInt64ByCode(65001, digits256.c_str()), -1);
  EXPECT_EQ(StringToIntByCode(65001, digits256.c_str()), 7);
  // A text whose decoded form does not fit on the stack.
  const std::string longText = " -31" + std::string(5000, 'x');
  // Parsing stops at the first 'x', so the 5,000 letters after it do not change the value.
  EXPECT_EQ(StringToIntByCode(65001, longText.c_str()), -31);
  EXPECT_EQ(StringToInt64ByCode(65001, longText.c_str()), -31);
}

TEST(StringByCodeNumbers, IntToString) {
  struct Case {
    int Value;
    int Radix;
    const char* Expected;
  } const cases[] = {{255, 16, "ff"},
                     {INT_MIN, 10, "-2147483648"},
                     {INT_MAX, 10, "2147483647"},
                     {0, 10, "0"},
                     {0, 2, "0"},
                     {-255, 2, "-11111111"},
                     {35, 36, "z"},
                     {-1, 16, "-1"},
                     {INT_MIN, 2, "-10000000000000000000000000000000"},
                     {12345, 0, ""},
                     {12345, 37, ""}};
  for (int code : {65001, 932, 1200, 1201, 32766, 32767}) {
    for (const Case& c : cases) {
      // 160 bytes is enough for the longest text: INT_MIN in base 2 is 33 characters plus a
      // terminator, which is 34 units or 136 bytes in UTF-32.
      Bytes buffer(40 * 4, 0xCC);
      // The routine always returns the buffer. A radix outside 2..36, such as 0 or 37, writes only
      // a terminator. A negative value in any radix gets a '-' and its magnitude, so -1 in hex is
      // "-1".
      EXPECT_EQ(IntToStringByCode(code, c.Value, buffer.data(), c.Radix), buffer.data());
      Buffer expected = Terminated(code, Ascii(code, c.Expected));
      EXPECT_EQ(Contents(buffer.data(), expected.Size), Contents(expected.get(), expected.Size))
          << code << " " << c.Value << " radix " << c.Radix;
      // The byte after the terminator stays 0xCC, so nothing is written past the text.
      EXPECT_EQ(buffer[expected.Size], 0xCC);
    }
  }
}

TEST(StringByCodeUnsupported, EveryRoutineDoesNothing) {
  const int code = 4321;
  Bytes text = Raw({'a', 'b', 0});
  Bytes dest(8, 0xCC);
  EXPECT_EQ(GetStringLengthByCode(code, text.data()), 0);
  CopyStringByCode(code, dest.data(), text.data());
  CopyStringSafeByCode(code, dest.data(), 8, text.data());
  CopyStringNByCode(code, dest.data(), text.data(), 2);
  AppendStringSafeByCode(code, dest.data(), 8, text.data());
  IntToStringByCode(code, 5, dest.data(), 10);
  // None of the writing routines touched the destination under code 4321.
  EXPECT_EQ(dest, Bytes(8, 0xCC));
  // Comparisons under an unsupported code give 0 whatever the texts.
  EXPECT_EQ(CompareStringByCode(code, text.data(), "x"), 0);
  EXPECT_EQ(CompareStringAsciiByCode(code, text.data(), "x"), 0);
  EXPECT_EQ(FindSubstringByCode(code, text.data(), text.data()), nullptr);
  UpperStringByCode(code, text.data());
  EXPECT_EQ(text, Raw({'a', 'b', 0}));
}

// ---------------------------------------------------------------------------
// Working folder

TEST(StringByCodeWorkingFolder, ReadChangeAndRefuse) {
  char16_t original[1024];
  // The size is passed in bytes (2,048 here), and the call returns the buffer it filled.
  ASSERT_EQ(ReadWorkingFolder(original, sizeof original), original);
  ASSERT_NE(original[0], 0);

  // mkdtemp replaces the XXXXXX and creates the folder, so each run gets a folder of its own.
  char pattern[] = "/tmp/mdchars_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string japanese = std::string(pattern) + "/表示フォルダ";
  ASSERT_EQ(mkdir(japanese.c_str(), 0700), 0);
  // The target is written in the form these routines take: a "Z:" prefix, the host path, and
  // backslash separators.
  std::u16string target = u"Z:" + std::u16string(pattern, pattern + std::strlen(pattern)) + u"\\表示フォルダ";
  for (auto& c : target) c = c == u'/' ? u'\\' : c;

  ASSERT_EQ(ChangeWorkingFolder(target.c_str()), 0);
  char16_t now[1024];
  ReadWorkingFolder(now, sizeof now);
  // Reading back gives exactly the form that was set.
  EXPECT_EQ(std::u16string(now), target);
  // Too small for the folder: an empty text, never a cut one.
  std::uint8_t small[8];
  std::memset(small, 0xCC, sizeof small);
  // Eight bytes are too small for the folder name.
  ReadWorkingFolder(small, sizeof small);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[1], 0);
  // Only one UTF-16 terminator is written (two zero bytes); the third byte keeps its fill.
  EXPECT_EQ(small[2], 0xCC);

  EXPECT_EQ(ChangeWorkingFolder(u"Z:\\no_such_folder_for_chars_test\\x"), -1);
  std::u16string tooLong = target + u"\\" + std::u16string(1100, u'a');
  // Both refused changes give -1, and the check below confirms the working folder is unchanged.
  EXPECT_EQ(ChangeWorkingFolder(tooLong.c_str()), -1);
  ReadWorkingFolder(now, sizeof now);
  EXPECT_EQ(std::u16string(now), target);

  // Restores the starting folder before cleaning up, so later tests run from where they started.
  ASSERT_EQ(ChangeWorkingFolder(original), 0);
  // The inner folder goes first, since rmdir removes only empty folders.
  rmdir(japanese.c_str());
  rmdir(pattern);
}

}  // namespace
