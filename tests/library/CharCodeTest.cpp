// Character codes: lengths and codes per format, writers, character and
// string conversion, the code-page tables (932 with 0x5C trail bytes, 1252 and
// ISO-8859-15), and the start-up character-code state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MdBase.h"
#include "MdChar.h"

using namespace MdLib;

namespace MD_FILE_LOCAL {

using Bytes = std::vector<std::uint8_t>;

// Builds a byte vector from int literals. Each value is cut to its low eight bits, so 0x141 would
// become 0x41; the literals in this file stay within 0x00 to 0xFF.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Copies the bytes of a null-terminated narrow string, without the terminator. With the UTF-8
// literals used here the result is their UTF-8 encoding, e.g. "é" gives C3 A9.
Bytes FromChars(const char* text) {
  Bytes out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<std::uint8_t>(*p));
  return out;
}

// Serializes each UTF-16 unit low byte first, the order the 1200 cases expect. A character above
// U+FFFF is already two units in a u16string, so U+1F600 gives 3D D8 00 DE.
Bytes FromUtf16(const std::u16string& text) {
  Bytes out;
  for (char16_t u : text) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// Serializes each code point as four bytes, most significant first, to match the 32767 cases:
// U+1F600 gives 00 01 F6 00.
Bytes FromUtf32BE(const std::u32string& text) {
  Bytes out;
  for (char32_t c : text) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(c >> shift));
  }
  return out;
}

// The bytes with a terminator of the given unit size, in a buffer of exactly
// that size, so that a read past the terminator is caught by the sanitizer.
std::unique_ptr<std::uint8_t[]> Terminated(const Bytes& bytes, int unit) {
  // The buffer is sized to the text plus exactly one terminator. Three bytes of text with a
  // four-byte unit give a seven-byte buffer whose last four bytes are zero.
  auto buffer = std::make_unique<std::uint8_t[]>(bytes.size() + unit);
  std::copy(bytes.begin(), bytes.end(), buffer.get());
  for (int i = 0; i < unit; ++i) buffer[bytes.size() + i] = 0;
  return buffer;
}

// Converts a terminated source; returns the result and the written bytes
// (excluding nothing: the terminator included, as written).
struct Converted {
  // The value TranscodeString returned. The cases below show three kinds: bytes written including
  // the terminator, 0 when nothing could be written, and -1 for an unsupported code converted to
  // itself.
  int Result;
  Bytes Out;
};

Converted Convert(const Bytes& source, int sourceCode, int destCode, int destSize, int sourceLength = -1) {
  // An unsupported code reports unit size -1, so the terminator falls back to one byte. Passing -1
  // on would make Terminated size its buffer one byte shorter than the text.
  const int unit = GetCharCodeUnitSize(sourceCode) > 0 ? GetCharCodeUnitSize(sourceCode) : 1;
  auto src = Terminated(source, unit);
  // Eight guard bytes of 0xCC follow the destSize bytes that the converter is told it may use. The
  // loop after the call checks that every guard byte is still 0xCC.
  Bytes out(destSize + 8, 0xCC);
  // sourceLength is passed through unchanged: -1 means read up to the terminator, otherwise the
  // source is bounded by a unit count.
  const int result = TranscodeString(src.get(), sourceLength, sourceCode, out.data(), destSize, destCode);
  // Nothing may be written beyond the given size.
  for (int i = destSize; i < destSize + 8; ++i) EXPECT_EQ(out[i], 0xCC) << "write past the buffer at " << i;
  // Only the written prefix is kept. A result of 0 or -1 leaves Out empty, which is why table
  // tests compare bytes only when the result is positive.
  out.resize(result > 0 ? result : 0);
  return {result, out};
}

// ---------------------------------------------------------------------------

struct MeasureCase {
  const char* Name;
  int Code;
  Bytes Text;
  int Measured;        // MeasureCharBytes
  std::uint32_t Read;  // ReadCharCode
  // Bytes ReadCharCode reports as consumed; 0 wherever Measured is -1 or the code is unsupported.
  int ReadBytes;
};

class CharCodeMeasure : public testing::TestWithParam<MeasureCase> {};

TEST_P(CharCodeMeasure, LengthAndCodeOfFirstCharacter) {
  const MeasureCase& c = GetParam();
  // Every case gets a four-byte zero terminator, wide enough for any unit size, so reading the
  // terminator as a UTF-32 unit stays inside the buffer.
  auto text = Terminated(c.Text, 4);
  EXPECT_EQ(MeasureCharBytes(text.get(), c.Code), c.Measured);
  // -7 is a value no case expects, so the check proves ReadCharCode stored the count, including
  // when it stores 0.
  int bytes = -7;
  EXPECT_EQ(ReadCharCode(text.get(), c.Code, &bytes), c.Read);
  EXPECT_EQ(bytes, c.ReadBytes);
  // ReadCharCodeCore adds the units it consumed to the counter rather than overwriting it.
  // Starting from 10, the UTF-16 surrogate pair (4 bytes, unit 2) must leave 12, and an invalid
  // UTF-8 first byte (0 bytes) must leave 10.
  int units = 10;
  ReadCharCodeCore(text.get(), c.Code, nullptr, &units);
  // An unsupported code has unit size -1. The guard then expects the counter unchanged instead of
  // dividing by a negative unit.
  const int unit = GetCharCodeUnitSize(c.Code);
  EXPECT_EQ(units, 10 + (unit > 0 ? c.ReadBytes / unit : 0));
}

// Case names become test names. For UTF-8 the first byte fixes the length: E8 gives three bytes,
// F0 four, F8 five, FC and FD six, while 80 to BF, FE and FF give -1. E8 A1 A8 decodes as
// (0x8<<12)|(0x21<<6)|0x28 = 0x8868. For 932, the bytes 0x95, 0xE0 and 0xFC start a pair, but
// 0xA0, 0xB1 and 0xFD stand alone.
INSTANTIATE_TEST_SUITE_P(
    CharCodeFormats, CharCodeMeasure,
    testing::Values(
        MeasureCase{"SjisAscii", 932, B({0x41}), 1, 0x41, 1},
        MeasureCase{"SjisKanjiTrail5C", 932, B({0x95, 0x5C}), 2, 0x955C, 2},
        MeasureCase{"SjisLeadE0", 932, B({0xE0, 0x40}), 2, 0xE040, 2},
        MeasureCase{"SjisLeadFC", 932, B({0xFC, 0x4B}), 2, 0xFC4B, 2},
        MeasureCase{"SjisHalfWidthKana", 932, B({0xB1, 0x41}), 1, 0xB1, 1},
        MeasureCase{"SjisA0NotLead", 932, B({0xA0, 0x41}), 1, 0xA0, 1},
        MeasureCase{"SjisFDNotLead", 932, B({0xFD, 0x41}), 1, 0xFD, 1},
        MeasureCase{"SjisLeadBeforeTerminator", 932, B({0x95}), 1, 0x95, 1},
        MeasureCase{"GbkLead80", 936, B({0x80, 0x41}), 2, 0x8041, 2},
        MeasureCase{"UhcPair", 949, B({0xB0, 0xA1}), 2, 0xB0A1, 2},
        MeasureCase{"Big5Pair", 950, B({0xA4, 0x40}), 2, 0xA440, 2},
        MeasureCase{"Cp1252HighByte", 1252, B({0xE9, 0x41}), 1, 0xE9, 1},
        MeasureCase{"Iso885915HighByte", 32764, B({0xA4}), 1, 0xA4, 1},
        MeasureCase{"AsciiFF", 32765, B({0xFF}), 1, 0xFF, 1},
        MeasureCase{"Utf16Unit", 1200, B({0x41, 0x00}), 2, 0x41, 2},
        MeasureCase{"Utf16SurrogatePair", 1200, B({0x3D, 0xD8, 0x00, 0xDE}), 4, 0x1F600, 4},
        MeasureCase{"Utf16HighJoinsAnyUnit", 1200, B({0x3D, 0xD8, 0x41, 0x00}), 4, 0x1F441, 4},
        MeasureCase{"Utf16LoneLowPassedOn", 1200, B({0x00, 0xDC, 0x41, 0x00}), 2, 0xDC00, 2},
        MeasureCase{"Utf16HighBeforeTerminator", 1200, B({0x3D, 0xD8}), 2, 0xD83D, 2},
        MeasureCase{"Utf16BEPair", 1201, B({0xD8, 0x3D, 0xDE, 0x00}), 4, 0x1F600, 4},
        MeasureCase{"Utf16BEUnit", 1201, B({0x30, 0x42}), 2, 0x3042, 2},
        MeasureCase{"Utf32LE", 32766, B({0x00, 0xF6, 0x01, 0x00}), 4, 0x1F600, 4},
        MeasureCase{"Utf32BE", 32767, B({0x00, 0x01, 0xF6, 0x00}), 4, 0x1F600, 4},
        MeasureCase{"Utf8Ascii", 65001, B({0x41}), 1, 0x41, 1},
        MeasureCase{"Utf8TwoBytes", 65001, B({0xC3, 0xA9}), 2, 0xE9, 2},
        MeasureCase{"Utf8ThreeBytes", 65001, B({0xE8, 0xA1, 0xA8}), 3, 0x8868, 3},
        MeasureCase{"Utf8FourBytes", 65001, B({0xF0, 0x9F, 0x98, 0x80}), 4, 0x1F600, 4},
        MeasureCase{"Utf8FiveBytes", 65001, B({0xF8, 0x88, 0x80, 0x80, 0x80}), 5, 0x200000, 5},
        MeasureCase{"Utf8SixBytes", 65001, B({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), 6, 0x4000000, 6},
        MeasureCase{"Utf8SixBytesTop", 65001, B({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), 6, 0x7FFFFFFF, 6},
        MeasureCase{"Utf8OverlongA", 65001, B({0xC1, 0x81}), 2, 0x41, 2},
        MeasureCase{"Utf8OverlongZero", 65001, B({0xC0, 0x80}), 2, 0, 2},
        MeasureCase{"Utf8FollowingByteUnchecked", 65001, B({0xE8, 0x41, 0x41}), 3, 0x8041, 3},
        MeasureCase{"Utf8Continuation80", 65001, B({0x80}), -1, 0, 0},
        MeasureCase{"Utf8ContinuationBF", 65001, B({0xBF, 0x41}), -1, 0, 0},
        MeasureCase{"Utf8FE", 65001, B({0xFE}), -1, 0, 0},
        MeasureCase{"Utf8FF", 65001, B({0xFF}), -1, 0, 0},
        MeasureCase{"Utf8CutByTerminator", 65001, B({0xE8, 0xA1}), -1, 0, 0},
        MeasureCase{"TerminatorUtf8", 65001, B({}), 1, 0, 1},
        MeasureCase{"TerminatorUtf16", 1200, B({}), 2, 0, 2},
        MeasureCase{"TerminatorUtf32", 32767, B({}), 4, 0, 4},
        MeasureCase{"Unsupported", 12345, B({0x41}), -1, 0, 0}),
    [](const testing::TestParamInfo<MeasureCase>& info) { return std::string(info.param.Name); });

// Every single-byte code page and UTF-8 use unit 1, the UTF-16 pair uses 2 and the UTF-32 pair 4.
// The codes 0, 437 and 65000 are unsupported and must give -1 from both the public and the Core
// form.
TEST(CharCodeUnits, UnitSizePerFormat) {
  const std::pair<int, int> cases[] = {{932, 1},   {936, 1},   {949, 1},   {950, 1},   {1252, 1},  {32764, 1},
                                       {32765, 1}, {65001, 1}, {1200, 2},  {1201, 2},  {32766, 4}, {32767, 4},
                                       {0, -1},    {437, -1},  {65000, -1}};
  for (const auto& [code, unit] : cases) {
    EXPECT_EQ(GetCharCodeUnitSize(code), unit) << code;
    EXPECT_EQ(GetCharCodeUnitSizeCore(code), unit) << code;
  }
}

// ---------------------------------------------------------------------------

struct WriteCase {
  const char* Name;
  std::uint32_t Char;
  int Code;
  // Number of bytes the writer may use; a character that needs more is not written at all.
  int Room;
  Bytes Expected;  // empty: nothing written, result 0
};

class CharCodeWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(CharCodeWrite, BytesOfOneCharacter) {
  const WriteCase& c = GetParam();
  // Sixteen bytes of 0xCC, more than any Room used (at most 8). buffer[result] is therefore always
  // inside the array and shows whether a byte past the reported count was touched.
  std::uint8_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), 0xCC);
  const int result = WriteCharCode(c.Char, c.Code, buffer, c.Room);
  // ASSERT rather than EXPECT, because the next lines read the buffer up to result.
  ASSERT_EQ(result, static_cast<int>(c.Expected.size()));
  EXPECT_EQ(Bytes(buffer, buffer + result), c.Expected);
  EXPECT_EQ(buffer[result], 0xCC);
  // Without a buffer the room still applies.
  EXPECT_EQ(WriteCharCode(c.Char, c.Code, nullptr, c.Room), result);
  // The Core form takes no room, so it is compared only where room did not decide the outcome:
  // ample room of 8, or a write that succeeded. For Utf8RoomShort, Core would count 3 bytes while
  // the roomed call gives 0.
  if (c.Room >= 8 || !c.Expected.empty()) {
    EXPECT_EQ(WriteCharCodeCore(c.Char, c.Code, nullptr), static_cast<int>(c.Expected.size()));
  }
}

// Worked values: 0x1F600 in UTF-8 is F0, then 0x80|0x1F, 0x80|0x18 and 0x80|0x00, giving F0 9F 98
// 80. In UTF-16, 0x1F600 - 0x10000 = 0xF600 splits into 0xD800+0x3D and 0xDC00+0x200. Single-byte
// pages keep only the low byte (0x1E9 gives E9), and 932 keeps the low 16 bits (0x1955C gives 95
// 5C).
INSTANTIATE_TEST_SUITE_P(
    CharCodeFormats, CharCodeWrite,
    testing::Values(
        WriteCase{"Utf8Ascii", 0x41, 65001, 8, B({0x41})},
        WriteCase{"Utf8Two", 0xE9, 65001, 8, B({0xC3, 0xA9})},
        WriteCase{"Utf8TwoTop", 0x7FF, 65001, 8, B({0xDF, 0xBF})},
        WriteCase{"Utf8Three", 0x8868, 65001, 8, B({0xE8, 0xA1, 0xA8})},
        WriteCase{"Utf8Four", 0x1F600, 65001, 8, B({0xF0, 0x9F, 0x98, 0x80})},
        WriteCase{"Utf8FourTop", 0x1FFFFF, 65001, 8, B({0xF7, 0xBF, 0xBF, 0xBF})},
        WriteCase{"Utf8Five", 0x200000, 65001, 8, B({0xF8, 0x88, 0x80, 0x80, 0x80})},
        WriteCase{"Utf8Six", 0x7FFFFFFF, 65001, 8, B({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
        WriteCase{"Utf8TopBitNotWritten", 0x80000000u, 65001, 8, B({})},
        WriteCase{"Utf8RoomShort", 0x8868, 65001, 2, B({})},
        WriteCase{"Utf8RoomExact", 0x8868, 65001, 3, B({0xE8, 0xA1, 0xA8})},
        WriteCase{"Utf16Unit", 0x3042, 1200, 8, B({0x42, 0x30})},
        WriteCase{"Utf16Pair", 0x1F600, 1200, 8, B({0x3D, 0xD8, 0x00, 0xDE})},
        WriteCase{"Utf16PairTop", 0x10FFFF, 1200, 8, B({0xFF, 0xDB, 0xFF, 0xDF})},
        WriteCase{"Utf16BEPair", 0x1F600, 1201, 8, B({0xD8, 0x3D, 0xDE, 0x00})},
        WriteCase{"Utf16AboveRange", 0x110000, 1200, 8, B({})},
        WriteCase{"Utf16PairRoomShort", 0x1F600, 1200, 3, B({})},
        WriteCase{"Utf32LE", 0x1F600, 32766, 8, B({0x00, 0xF6, 0x01, 0x00})},
        WriteCase{"Utf32BE", 0x1F600, 32767, 8, B({0x00, 0x01, 0xF6, 0x00})},
        WriteCase{"SjisOneByte", 0x41, 932, 8, B({0x41})},
        WriteCase{"SjisTwoBytes", 0x955C, 932, 8, B({0x95, 0x5C})},
        WriteCase{"SjisHighBitsDropped", 0x1955C, 932, 8, B({0x95, 0x5C})},
        WriteCase{"SjisRoomShort", 0x955C, 932, 1, B({})},
        WriteCase{"UhcTwoBytes", 0xB0A1, 949, 8, B({0xB0, 0xA1})},
        WriteCase{"Cp1252LowByte", 0x1E9, 1252, 8, B({0xE9})},
        WriteCase{"AsciiLowByte", 0xFF, 32765, 8, B({0xFF})},
        WriteCase{"Unsupported", 0x41, 1234, 8, B({})}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------

TEST(CharCodeTranscodeChar, RulesBetweenGroups) {
  struct Case {
    std::uint32_t Code;
    int From, To;
    std::uint32_t Expected;
  } const cases[] = {
      {0x41, 65001, 936, 0x41},        {0x41, 65001, 949, 0x41},        {0x41, 65001, 950, 0x41},
      {0x8868, 65001, 932, 0x955C},    {0x955C, 932, 1200, 0x8868},     {0x955C, 932, 32767, 0x8868},
      {0x30BD, 1200, 932, 0x835C},     {0x5C, 932, 65001, 0x5C},        {0x7E, 932, 65001, 0x7E},
      {0x1F600, 1200, 932, 0},         {0x1F600, 1200, 65001, 0x1F600}, {0x1F600, 65001, 32765, 0},
      {0xE9, 65001, 32765, 0xE9},      {0xB1, 932, 32765, 0xB1},        {0x955C, 932, 32765, 0},
      {0xE9, 32765, 932, 0xE9},        {0x1234, 32765, 1200, 0x1234},   {0xE9, 1252, 1200, 0xE9},
      {0x80, 1252, 65001, 0x20AC},     {0x20AC, 1200, 1252, 0x80},      {0x955C, 932, 932, 0x955C},
      {0x41, 1234, 1200, 0},           {0x41, 1200, 1234, 0},           {0x41, 1234, 1234, 0},
      {0x10041, 932, 1200, 0},  // beyond the table: no mapping, no read outside it
  };
  // A result of 0 means the target has no form for the character: U+1F600 has none in 932 or
  // 32765, and a 932 pair has none in 32765. The same code on both sides returns the value
  // unchanged, and any unsupported side gives 0. A 1252 value of 0x80 becomes U+20AC, and U+20AC
  // becomes 0x80 again.
  for (const Case& c : cases) {
    EXPECT_EQ(TranscodeChar(c.Code, c.From, c.To), c.Expected)
        << std::hex << c.Code << " " << std::dec << c.From << "->" << c.To;
  }
}

// Windows code page 932 as game data written on Windows has it: 0x5C and 0x7E
// are ASCII, and the NEC row 13 and IBM extension rows are present.
TEST(CharCodeTranscodeChar, WindowsMappingOf932) {
  struct Case {
    std::uint32_t Sjis;
    std::uint32_t Unicode;
  } const cases[] = {
      {0x5C, 0x5C},       {0x7E, 0x7E},       {0xA5, 0xFF65},     {0x8740, 0x2460} /* ① NEC row 13 */,
      {0x8754, 0x2160},   {0xED40, 0x7E8A},   {0xFA40, 0x2170} /* ⅰ IBM */,
      {0xFA5C, 0x7E8A} /* 纊 with a 0x5C trail */, {0x815F, 0xFF3C} /* ＼ */,
      {0x8160, 0xFF5E} /* ～ */, {0x817C, 0xFF0D} /* － */,
  };
  // Each 932 code must give its Unicode value, including double-byte codes whose trail byte is
  // 0x5C, such as 0xFA5C.
  for (const Case& c : cases) {
    EXPECT_EQ(TranscodeChar(c.Sjis, 932, 1200), c.Unicode) << std::hex << c.Sjis;
  }
  // Unique characters come back to their own codes; IBM extension characters
  // come back to their IBM codes.
  EXPECT_EQ(TranscodeChar(0x2460, 1200, 932), 0x8740u);
  EXPECT_EQ(TranscodeChar(0x2170, 1200, 932), 0xFA40u);
  // 0xED40 and 0xFA5C both map to U+7E8A, so the reverse direction has a choice. It must pick
  // 0xFA5C, the IBM code.
  EXPECT_EQ(TranscodeChar(0x7E8A, 1200, 932), 0xFA5Cu);
  EXPECT_EQ(TranscodeChar(0xFF3C, 1200, 932), 0x815Fu);
}

// ISO-8859-15 is 1252 with eight positions changed, both ways.
TEST(CharCodeTranscodeChar, Iso885915EightChanges) {
  const std::pair<std::uint32_t, std::uint32_t> changes[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161},
                                                             {0xB4, 0x017D}, {0xB8, 0x017E}, {0xBC, 0x0152},
                                                             {0xBD, 0x0153}, {0xBE, 0x0178}};
  // Each changed position is checked in four ways. The ISO-8859-15 byte and its Unicode value map
  // to each other. 1252 gives the Latin-1 value at that byte. That Latin-1 value, or the same byte
  // read as 1252, has no ISO-8859-15 form and gives 0.
  for (const auto& [byte, unicode] : changes) {
    EXPECT_EQ(TranscodeChar(byte, 32764, 1200), unicode) << std::hex << byte;
    EXPECT_EQ(TranscodeChar(unicode, 1200, 32764), byte) << std::hex << unicode;
    // 1252 keeps the Latin-1 character at the position...
    EXPECT_EQ(TranscodeChar(byte, 1252, 1200), byte) << std::hex << byte;
    // ...which ISO-8859-15 does not have.
    EXPECT_EQ(TranscodeChar(byte, 1200, 32764), 0u) << std::hex << byte;
    EXPECT_EQ(TranscodeChar(byte, 1252, 32764), 0u) << std::hex << byte;
  }
  // Bytes 0x80 to 0x9F keep the 1252 characters; other positions are Latin-1.
  EXPECT_EQ(TranscodeChar(0x80, 32764, 1200), 0x20ACu);
  EXPECT_EQ(TranscodeChar(0x8A, 32764, 1200), 0x0160u);
  EXPECT_EQ(TranscodeChar(0xE9, 32764, 1200), 0xE9u);
  // The result equals the 1252 byte for the same Unicode value: ISO 0xA4 is U+20AC, which 1252
  // holds at 0x80.
  EXPECT_EQ(TranscodeChar(0xA4, 32764, 1252), 0x80u);  // the euro sign moves
  EXPECT_EQ(TranscodeChar(0x20AC, 1200, 1252), 0x80u);
}

// ---------------------------------------------------------------------------

// A line of Japanese text whose Shift-JIS form has many 0x5C trail bytes
// (表 95 5C, ソ 83 5C, 予 97 5C, 能 94 5C, 十 8F 5C) and ends with a real
// backslash.
const char kLineUtf8[] = "表計算ソフトで予定表を作る。能力は十分、ＡＢＣ＼ok\\!";
// The u16string and u32string built from these literals stop at the literal's null, so FromUtf16
// and FromUtf32BE produce bytes without a terminator.
const char16_t kLineUtf16[] = u"表計算ソフトで予定表を作る。能力は十分、ＡＢＣ＼ok\\!";
const char32_t kLineUtf32[] = U"表計算ソフトで予定表を作る。能力は十分、ＡＢＣ＼ok\\!";
const std::uint8_t kLineSjis[] = {0x95, 0x5C, 0x8C, 0x76, 0x8E, 0x5A, 0x83, 0x5C, 0x83, 0x74, 0x83, 0x67, 0x82,
                                  0xC5, 0x97, 0x5C, 0x92, 0xE8, 0x95, 0x5C, 0x82, 0xF0, 0x8D, 0xEC, 0x82, 0xE9,
                                  0x81, 0x42, 0x94, 0x5C, 0x97, 0xCD, 0x82, 0xCD, 0x8F, 0x5C, 0x95, 0xAA, 0x81,
                                  0x41, 0x82, 0x60, 0x82, 0x61, 0x82, 0x62, 0x81, 0x5F, 0x6F, 0x6B, 0x5C, 0x21};

TEST(CharCodeTranscodeString, JapaneseLineRoundTripThroughEveryUnicodeForm) {
  const Bytes sjis(std::begin(kLineSjis), std::end(kLineSjis));
  const Bytes utf8 = FromChars(kLineUtf8);
  const Bytes utf16 = FromUtf16(kLineUtf16);
  const Bytes utf32be = FromUtf32BE(kLineUtf32);
  // The line has 24 full-width characters and 4 ASCII characters. That gives 24*2+4 = 52 Shift-JIS
  // bytes and 24*3+4 = 76 UTF-8 bytes.
  ASSERT_EQ(sjis.size(), 52u);
  ASSERT_EQ(utf8.size(), 76u);

  // Appends one terminator of the destination's unit size, as every successful conversion writes
  // one.
  auto withTerminator = [](Bytes b, int unit) {
    b.insert(b.end(), unit, 0);
    return b;
  };
  // Results count the terminator: 76 + 1 = 77 in UTF-8, 28 units * 2 + 2 = 58 in UTF-16, and 52 +
  // 1 = 53 back in Shift-JIS. The chain passes through every Unicode form and ends in Shift-JIS,
  // so each 0x5C trail byte must survive all four steps.
  Converted toUtf8 = Convert(sjis, 932, 65001, 200);
  EXPECT_EQ(toUtf8.Result, 77);
  EXPECT_EQ(toUtf8.Out, withTerminator(utf8, 1));
  Converted toUtf16 = Convert(utf8, 65001, 1200, 200);
  EXPECT_EQ(toUtf16.Result, 58);
  EXPECT_EQ(toUtf16.Out, withTerminator(utf16, 2));
  Converted toUtf32 = Convert(utf16, 1200, 32767, 400);
  EXPECT_EQ(toUtf32.Out, withTerminator(utf32be, 4));
  Converted back = Convert(utf32be, 32767, 932, 200);
  EXPECT_EQ(back.Result, 53);
  EXPECT_EQ(back.Out, withTerminator(sjis, 1));

  // The other direct pairs give the same texts.
  EXPECT_EQ(Convert(sjis, 932, 1200, 200).Out, withTerminator(utf16, 2));
  EXPECT_EQ(Convert(utf16, 1200, 932, 200).Out, withTerminator(sjis, 1));
  EXPECT_EQ(Convert(utf8, 65001, 932, 200).Out, withTerminator(sjis, 1));
  EXPECT_EQ(Convert(sjis, 932, 32767, 400).Out, withTerminator(utf32be, 4));
  // Size queries give the full sizes.
  auto src = Terminated(sjis, 1);
  EXPECT_EQ(TranscodeString(src.get(), -1, 932, nullptr, 0, 65001), 77);
  EXPECT_EQ(TranscodeString(src.get(), -1, 932, nullptr, 0, 1200), 58);
  EXPECT_EQ(TranscodeString(src.get(), -1, 932, nullptr, 0, 32766), 116);
}

struct StringCase {
  const char* Name;
  int From;
  Bytes Source;
  int To;
  // Destination size handed to the converter; Convert adds eight guard bytes beyond it.
  int DestSize;
  int Result;
  Bytes Expected;  // bytes written, terminator included
  // Defaults to -1 so that most cases read up to the terminator. A non-negative value counts
  // source units, not bytes.
  int SourceLength = -1;
};

class CharCodeTranscodeTable : public testing::TestWithParam<StringCase> {};

TEST_P(CharCodeTranscodeTable, Converts) {
  const StringCase& c = GetParam();
  const Converted got = Convert(c.Source, c.From, c.To, c.DestSize, c.SourceLength);
  EXPECT_EQ(got.Result, c.Result);
  // Out is empty when Result is 0 or -1, so bytes are compared only for positive results; those
  // other cases list B({}).
  if (c.Result > 0) {
    EXPECT_EQ(got.Out, c.Expected);
  }
}

// Worked room cases. PairNeedsSixBytes needs a 4-byte pair plus a 2-byte terminator, 6 > 5, so
// only the terminator is written (2). KanjiSkippedLetterWritten: with 2 bytes the pair plus
// terminator (3) does not fit, but A plus terminator (2) does. SameCodeUtf16: 5 bytes hold two
// whole units, so one unit is copied plus the terminator (4). GbkToSjisStopsAtFirstMiss: 2 + 1 > 2
// ends the conversion, leaving only the terminator.
INSTANTIATE_TEST_SUITE_P(
    CharCodeCases, CharCodeTranscodeTable,
    testing::Values(
        // Empty sources give only the terminator, on every path.
        StringCase{"EmptyToUtf8", 1200, B({}), 65001, 8, 1, B({0})},
        StringCase{"EmptyToUtf16", 65001, B({}), 1200, 8, 2, B({0, 0})},
        StringCase{"EmptyToUtf32", 932, B({}), 32767, 8, 4, B({0, 0, 0, 0})},
        StringCase{"EmptyGeneralToUtf16", 1252, B({}), 1200, 8, 2, B({0, 0})},
        StringCase{"EmptyGeneralToCp1252", 65001, B({}), 1252, 8, 1, B({0})},
        // Surrogate pairs.
        StringCase{"Utf16PairToUtf8", 1200, B({0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}), 65001, 16, 6,
                   B({0x41, 0xF0, 0x9F, 0x98, 0x80, 0})},
        StringCase{"Utf8ToUtf16Pair", 65001, B({0xF0, 0x9F, 0x98, 0x80}), 1200, 16, 6,
                   B({0x3D, 0xD8, 0x00, 0xDE, 0, 0})},
        StringCase{"PairNeedsSixBytes", 65001, B({0xF0, 0x9F, 0x98, 0x80}), 1200, 5, 2, B({0, 0})},
        StringCase{"LoneLowSurrogatePassedOn", 1200, B({0x00, 0xDC}), 65001, 16, 4, B({0xED, 0xB0, 0x80, 0})},
        StringCase{"Utf16BEToUtf16LE", 1201, B({0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41}), 1200, 16, 8,
                   B({0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00, 0, 0})},
        // UTF-8 input ends at an invalid first byte.
        StringCase{"Utf8StrayContinuationEnds", 65001, B({0x41, 0x80, 0x42}), 1200, 16, 4, B({0x41, 0, 0, 0})},
        StringCase{"Utf8FEEnds", 65001, B({0x41, 0xFE, 0x42}), 932, 16, 2, B({0x41, 0})},
        StringCase{"Utf8FFEnds", 65001, B({0x41, 0xFF, 0x42}), 32766, 16, 8, B({0x41, 0, 0, 0, 0, 0, 0, 0})},
        StringCase{"Utf8OverlongAccepted", 65001, B({0xC1, 0x81}), 1200, 16, 4, B({0x41, 0, 0, 0})},
        StringCase{"Utf8FiveBytesToUtf32", 65001, B({0xF8, 0x88, 0x80, 0x80, 0x80}), 32766, 16, 8,
                   B({0x00, 0x00, 0x20, 0x00, 0, 0, 0, 0})},
        StringCase{"Utf8FiveBytesSkippedInUtf16", 65001, B({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}), 1200, 16, 4,
                   B({0x41, 0, 0, 0})},
        StringCase{"Utf8SixBytesToUtf8", 32767, B({0x7F, 0xFF, 0xFF, 0xFF}), 65001, 16, 7,
                   B({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0})},
        StringCase{"Utf32TopBitSkippedInUtf8", 32766, B({0, 0, 0, 0x80, 0x41, 0, 0, 0}), 65001, 16, 2, B({0x41, 0})},
        // Room: a dedicated converter skips what does not fit and goes on.
        StringCase{"KanjiFitsInThree", 65001, B({0xE8, 0xA1, 0xA8, 0x41}), 932, 3, 3, B({0x95, 0x5C, 0})},
        StringCase{"KanjiSkippedLetterWritten", 65001, B({0xE8, 0xA1, 0xA8, 0x41}), 932, 2, 2, B({0x41, 0})},
        StringCase{"Utf16DestOfOneByte", 65001, B({0x41}), 1200, 1, 0, B({})},
        StringCase{"Utf32DestOfThreeBytes", 1200, B({0x41, 0}), 32767, 3, 0, B({})},
        StringCase{"ZeroSize", 65001, B({0x41}), 932, 0, 0, B({})},
        // The general path stops at the first character that does not fit.
        StringCase{"GbkToSjisStopsAtFirstMiss", 936, B({0xB1, 0xED, 0x41}), 932, 2, 1, B({0})},
        StringCase{"GbkToSjis", 936, B({0xB1, 0xED, 0x41}), 932, 8, 4, B({0x95, 0x5C, 0x41, 0})},
        StringCase{"Cp1252ToUtf8Fits", 1252, B({0xE9, 0x41}), 65001, 3, 3, B({0xC3, 0xA9, 0})},
        StringCase{"Cp1252ToUtf8Short", 1252, B({0xE9, 0x41}), 65001, 2, 1, B({0})},
        StringCase{"Cp1252ToUtf8", 1252, B({0xE9, 0x80, 0x41}), 65001, 16, 7,
                   B({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x41, 0})},
        // 32765 and the code pages.
        StringCase{"SjisKanaDroppedFromAscii", 932, B({0xB1, 0x41}), 32765, 8, 2, B({0x41, 0})},
        StringCase{"Cp1252KeepsOwnByteInAscii", 1252, B({0xE9}), 32765, 8, 2, B({0xE9, 0})},
        StringCase{"AsciiByteIsLatin1InUtf16", 32765, B({0xE9}), 1200, 8, 4, B({0xE9, 0, 0, 0})},
        StringCase{"Utf16AboveFFToAsciiDropped", 1200, B({0x00, 0x01, 0x41, 0x00}), 32765, 8, 2, B({0x41, 0})},
        StringCase{"EuroToIso885915", 1200, B({0xAC, 0x20, 0xA4, 0x00}), 32764, 8, 2, B({0xA4, 0})},
        StringCase{"Iso885915ToUtf8", 32764, B({0xA4, 0xBE}), 65001, 16, 6, B({0xE2, 0x82, 0xAC, 0xC5, 0xB8, 0})},
        StringCase{"Iso885915To1252", 32764, B({0xA4, 0xA6, 0xE9}), 1252, 16, 4, B({0x80, 0x8A, 0xE9, 0})},
        StringCase{"LetterAToGbk", 65001, B({0x41}), 936, 8, 2, B({0x41, 0})},
        StringCase{"LetterAToUhc", 65001, B({0x41}), 949, 8, 2, B({0x41, 0})},
        StringCase{"LetterAToBig5", 65001, B({0x41}), 950, 8, 2, B({0x41, 0})},
        // Same code: units copied without decoding, even half a character.
        StringCase{"SameCodeCutsCharacter", 932, B({0x95, 0x5C}), 932, 2, 2, B({0x95, 0})},
        StringCase{"SameCodeUtf16", 1200, B({0x41, 0, 0x42, 0}), 1200, 5, 4, B({0x41, 0, 0, 0})},
        StringCase{"SameCodeTooSmall", 32766, B({0x41, 0, 0, 0}), 32766, 3, 0, B({})},
        StringCase{"SameUnsupported", 777, B({0x41}), 777, 8, -1, B({})},
        StringCase{"OneUnsupported", 65001, B({0x41}), 777, 8, 0, B({})},
        // Source lengths count units; a terminator within them still ends.
        StringCase{"LengthInUnits", 1200, B({0x41, 0, 0x42, 0, 0x43, 0}), 65001, 8, 3, B({0x41, 0x42, 0}), 2},
        StringCase{"TerminatorWithinLength", 65001, B({0x41, 0, 0x42}), 1200, 8, 4, B({0x41, 0, 0, 0}), 3},
        StringCase{"LengthZero", 65001, B({0x41}), 1200, 8, 2, B({0, 0}), 0},
        StringCase{"SameCodeLength", 65001, B({0x41, 0x42, 0x43}), 65001, 8, 3, B({0x41, 0x42, 0}), 2}),
    [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.Name); });

// A source given by length need not be terminated: nothing past its last
// unit is read, even when a character is cut there.
TEST(CharCodeTranscodeString, LengthBoundedSourceIsNotReadPastItsEnd) {
  // Sixteen bytes, more than any result below needs.
  std::uint8_t out[16];
  // Each source is allocated at exactly its given length with no terminator, so reading even one
  // unit more would leave the allocation.
  auto sjisLead = std::make_unique<std::uint8_t[]>(2);
  sjisLead[0] = 0x41;
  sjisLead[1] = 0x95;  // lead byte whose trail lies beyond the length
  // 0x95 starts a pair whose trail would lie past the length. It is dropped, and only A and a
  // terminator are written (2).
  EXPECT_EQ(TranscodeString(sjisLead.get(), 2, 932, out, sizeof out, 65001), 2);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], 0);

  auto utf8Cut = std::make_unique<std::uint8_t[]>(3);
  utf8Cut[0] = 0x41;
  utf8Cut[1] = 0xE8;
  utf8Cut[2] = 0xA1;
  // The cut three-byte sequence is dropped. UTF-16 gets A (2) plus terminator (2) = 4; 1252 gets 1
  // + 1 = 2.
  EXPECT_EQ(TranscodeString(utf8Cut.get(), 3, 65001, out, sizeof out, 1200), 4);
  EXPECT_EQ(TranscodeString(utf8Cut.get(), 3, 65001, out, sizeof out, 1252), 2);

  auto highSurrogate = std::make_unique<std::uint8_t[]>(2);
  highSurrogate[0] = 0x3D;
  highSurrogate[1] = 0xD8;
  // A length of one unit holds only the high surrogate 0xD83D, which is written to UTF-8 by
  // itself: E0|0xD, 0x80|0x20, 0x80|0x3D = ED A0 BD, then the terminator.
  EXPECT_EQ(TranscodeString(highSurrogate.get(), 1, 1200, out, sizeof out, 65001), 4);
  EXPECT_EQ(Bytes(out, out + 4), B({0xED, 0xA0, 0xBD, 0}));

  auto sameCode = std::make_unique<std::uint8_t[]>(3);
  std::fill(sameCode.get(), sameCode.get() + 3, 0x41);
  // The same code copies three units and adds a terminator, 4 bytes, whether writing into out or
  // only counting with a null destination.
  EXPECT_EQ(TranscodeString(sameCode.get(), 3, 932, out, sizeof out, 932), 4);
  EXPECT_EQ(TranscodeString(sameCode.get(), 3, 932, nullptr, 0, 932), 4);
}

TEST(CharCodeTranscodeString, SizeQueryIgnoresTheGivenSizeOnEveryPath) {
  const Bytes utf8 = FromChars("é表😀A");
  auto src = Terminated(utf8, 1);
  // Dedicated: é and 😀 have no 932 form; 表 2 + A 1 + terminator.
  EXPECT_EQ(TranscodeString(src.get(), -1, 65001, nullptr, 0, 932), 4);
  EXPECT_EQ(TranscodeString(src.get(), -1, 65001, nullptr, 0, 1200), 12);
  // General: UTF-8 to 1252 keeps é and A (表 and 😀 have no 1252 form).
  EXPECT_EQ(TranscodeString(src.get(), -1, 65001, nullptr, 0, 1252), 3);
  // A null destination makes this a query even with size 1, so the count 3 is returned although
  // one byte could not hold it.
  EXPECT_EQ(TranscodeString(src.get(), -1, 65001, nullptr, 1, 1252), 3);
  std::uint8_t out[8];
  EXPECT_EQ(TranscodeString(src.get(), -1, 65001, out, sizeof out, 1252), 3);
  // é becomes E9 and A stays 41; the two characters without a 1252 form leave nothing behind.
  EXPECT_EQ(Bytes(out, out + 3), B({0xE9, 0x41, 0}));
}

TEST(CharCodeTranscodeString, SizeQueryCountsWithoutABufferForEveryDedicatedDestination) {
  // "A表あB": four characters, two of them outside ASCII and inside 932.
  const Bytes utf16 = FromUtf16(u"A表あB");
  auto src = Terminated(utf16, 2);
  struct Case {
    int destCode;
    int expected;  // bytes with the terminator
  };
  // Per character: 932 gives 1+2+2+1 plus a 1-byte terminator; UTF-16BE gives 2 each plus 2;
  // UTF-32 gives 4 each plus 4; UTF-8 gives 1+3+3+1 plus 1. ASCII keeps only A and B, plus the
  // terminator.
  const Case cases[] = {
      {932, 1 + 2 + 2 + 1 + 1},       {1201, 4 * 2 + 2},  {32766, 4 * 4 + 4}, {32767, 4 * 4 + 4},
      {65001, 1 + 3 + 3 + 1 + 1},     {MD_CHARCODE_ASCII, 2 + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranscodeString(src.get(), -1, 1200, nullptr, 0, c.destCode), c.expected) << c.destCode;
    // The count is the size a conversion into a buffer then gives.
    EXPECT_EQ(Convert(utf16, 1200, c.destCode, 64).Result, c.expected) << c.destCode;
  }
}

// ---------------------------------------------------------------------------

TEST(CharCodeByteSize, DecodesUntilTerminatorOrInvalid) {
  struct Case {
    int Code;
    Bytes Text;
    std::vector<std::uint32_t> Codes;
  } const cases[] = {
      {65001, FromChars("A表😀"), {0x41, 0x8868, 0x1F600}},
      {65001, B({0x41, 0xFF, 0x42}), {0x41}},
      {65001, B({0x41, 0xC0, 0x80, 0x42}), {0x41}},  // a decoded 0 ends
      {932, B({0x95, 0x5C, 0x41}), {0x955C, 0x41}},
      {1200, FromUtf16(u"a😀"), {0x61, 0x1F600}},
      {32767, FromUtf32BE(U"xy"), {0x78, 0x79}},
      {4321, B({0x41}), {}},
  };
  for (const Case& c : cases) {
    auto text = Terminated(c.Text, 4);
    // Returns four bytes per decoded code plus four for a final zero. "A表😀" gives 16, and an
    // unsupported code gives 4, the zero alone. Decoding stops at a terminator or an invalid byte.
    const int size = GetStringByteSizeByCode(text.get(), c.Code, nullptr);
    EXPECT_EQ(size, static_cast<int>(4 * (c.Codes.size() + 1))) << c.Code;
    // The vector has two slots more than the size implies, filled with 0xDEADBEEF. After the call,
    // the slot right after the written zero must still hold that value, showing nothing was
    // written past it.
    std::vector<std::uint32_t> codes(size / 4 + 2, 0xDEADBEEF);
    EXPECT_EQ(GetStringByteSizeByCode(text.get(), c.Code, codes.data()), size);
    std::vector<std::uint32_t> expected = c.Codes;
    expected.push_back(0);
    expected.push_back(0xDEADBEEF);
    codes.resize(expected.size());
    EXPECT_EQ(codes, expected) << c.Code;
  }
}

// ---------------------------------------------------------------------------

// Many threads making the first use of a code page at once all see complete
// tables. Run in a fresh process so that the tables are not built yet.
TEST(CharCodeTablesDeathTest, ConcurrentFirstUseSeesCompleteTables) {
  // The threadsafe style runs the child in a freshly started copy of the test binary, so the
  // conversion tables are first built inside the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int i = 0; i < 8; ++i) {
          // Odd threads convert U+8868 to 932 and even threads convert 0x955C from 932 to UTF-8,
          // so both directions are first used at the same time. Each must get the other's value
          // back.
          threads.emplace_back([&wrong, i] {
            const std::uint32_t sjis = (i & 1) ? TranscodeChar(0x8868, 1200, 932) : 0;
            const std::uint32_t unicode = (i & 1) ? 0 : TranscodeChar(0x955C, 932, 65001);
            // Wrong answers are counted atomically, and the child exits with 0 only when no thread
            // saw one.
            if ((i & 1) ? sjis != 0x955C : unicode != 0x8868) wrong.fetch_add(1);
          });
        }
        for (auto& t : threads) t.join();
        std::exit(wrong.load() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The state comes from the OEM code page once, while no character set is set.
TEST(CharCodeSetupDeathTest, DefaultCodesFromTheOemCodePage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* Lang;
    int Number;
    int Code;
  } const cases[] = {{"ja_JP.UTF-8", 1, 932}, {"zh_CN.UTF-8", 4, 936}, {"ko_KR.UTF-8", 2, 949},
                     {"zh_TW.UTF-8", 3, 950}, {"en_US.UTF-8", 5, 1252}};
  // Each locale runs in its own child, so every SetupDefaultCharCodes call starts in a process
  // where no code has been set yet.
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("LC_ALL", c.Lang, 1);
          setenv("LANG", c.Lang, 1);
          SetupDefaultCharCodes();
          const bool ok =
              GetFontCharSetNumber() == c.Number && GetLibraryCharCode() == c.Code && GetWideCharCode() == 1200;
          std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.Lang;
  }
  // Once a code is set, the system's code page never replaces it.
  EXPECT_EXIT(
      {
        setenv("LC_ALL", "ko_KR.UTF-8", 1);
        SetCharCodeFormatPublic(65001);
        SetupDefaultCharCodes();
        std::exit(GetLibraryCharCode() == 65001 && GetFontCharSetNumber() == 7 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
