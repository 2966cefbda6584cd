// The engine's text utilities: conversions and their result rings, UTF-8 tests, display
// width, control-sequence search and stripping, and the path check for script-named files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/TextUtil.h"

namespace MD_FILE_LOCAL {

const char kJapanese[] = "jpn_jpn.932";

// A string of every byte of a literal, NULs included.
template <std::size_t N>
std::string S(const char (&bytes)[N])
{
    return std::string(bytes, N - 1);
}

// ---- code page of a locale string ----

TEST(TextUtilTest, LocaleCodePageIsTheNumberAfterTheFirstDot)
{
    struct Case {
        const char* locale;
        unsigned int codePage;
    };
    const Case cases[] = {
        {"jpn_jpn.932", 932}, {"KOR_KOR.949", 949}, {"ENU_USA.1252", 1252}, {".65001", 65001},
        {"abc", 0},           {"", 0},              {"x.", 0},              {"x.12ab", 12},
        {"a.b.5", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_LocaleCodePage(c.locale), c.codePage) << c.locale;
    }
}

// ---- conversions ----

TEST(TextUtilTest, ConvertsBetweenUtf8Utf16AndTheDataCodePage)
{
    EXPECT_EQ(std::u16string(Str_Utf8ToWide("a\xE3\x81\x82")), u"a\u3042");
    EXPECT_EQ(std::u16string(Str_Utf8ToWide("")), u"");
    EXPECT_EQ(std::u16string(Str_Utf8ToWide(nullptr)), u"");
    EXPECT_EQ(std::string(Str_WideToUtf8(u"a\u3042\U0001F600")), "a\xE3\x81\x82\xF0\x9F\x98\x80");

    int length = -1;
    // "あい" in code page 932 is 82 A0 82 A2.
    EXPECT_EQ(Str_CodePageToUtf8("\x82\xA0\x82\xA2", &length, kJapanese), "\xE3\x81\x82\xE3\x81\x84");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(Str_CodePageToUtf8("", &length, kJapanese), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Str_CodePageToUtf8("abc", nullptr, kJapanese), "abc");

    EXPECT_EQ(std::string(Str_Utf8ToCodePage("\xE3\x81\x82z", kJapanese)), "\x82\xA0z");
    EXPECT_EQ(std::string(Str_WideToCodePage(u"\u3042", kJapanese)), "\x82\xA0");
}

TEST(TextUtilTest, WideToCodePageDropsALeadingByteOrderMarkOnlyBeforeText)
{
    // Code page 65001 makes the byte-order mark itself visible: EF BB BF.
    EXPECT_EQ(std::string(Str_WideToCodePage(u"\uFEFFa", ".65001")), "a");
    EXPECT_EQ(std::string(Str_WideToCodePage(u"\uFFFEa", ".65001")), "a");
    EXPECT_EQ(std::string(Str_WideToCodePage(u"\uFEFF", ".65001")), "\xEF\xBB\xBF");
    EXPECT_EQ(std::string(Str_WideToCodePage(u"a\uFEFF", ".65001")), "a\xEF\xBB\xBF");
}

TEST(TextUtilTest, CodePageToUtf8PartsKeepsControlSequencesAsBytes)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        // No control byte: the whole text is converted.
        {"\x82\xA0", "\xE3\x81\x82"},
        // A, sequence 01 02 09, B: A converted, the three bytes unchanged, B converted.
        {std::string("\x82\xA0\x01\x02\x09\x82\xA2"), std::string("\xE3\x81\x82\x01\x02\x09\xE3\x81\x84")},
        // The sequence's own bytes are copied even when they would form a character.
        {std::string("\x01\x03\x82\xA0z"), std::string("\x01\x03\x82\xA0z")},
        // A length of 0x10 or more gives up and converts the whole text.
        {std::string("\x01\x10\x82\xA0"), std::string("\x01\x10\xE3\x81\x82")},
        // A sequence cut off by the end is copied as far as it goes.
        {std::string("a\x01\x05\x09"), std::string("a\x01\x05\x09")},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_CodePageToUtf8Parts(c.input, kJapanese), c.expected);
    }
}

// Each ring-returning function: the first result survives nine further calls of the same
// function, and the tenth further call (the eleventh in all) takes its slot. The texts have the same length so that a reused slot keeps its storage.
TEST(TextUtilTest, EachRingHoldsTenResultsAndTheEleventhCallReusesTheFirstSlot)
{
    struct Ring {
        const char* name;
        std::function<const void*(int)> call;      // result of call number i
        std::function<std::string(const void*)> read;
    };
    auto narrow = [](const void* p) { return std::string(static_cast<const char*>(p)); };
    auto wide = [](const void* p) {
        std::string out;
        for (const char16_t* w = static_cast<const char16_t*>(p); *w != 0; ++w)
            out += static_cast<char>(*w);
        return out;
    };
    auto text = [](int i) { return "t" + std::to_string(10 + i); };
    auto wideText = [&](int i) {
        const std::string t = text(i);
        return std::u16string(t.begin(), t.end());
    };
    std::vector<std::u16string> wideStore;
    const Ring rings[] = {
        {"Str_Utf8ToWide", [&](int i) -> const void* { return Str_Utf8ToWide(text(i).c_str()); }, wide},
        {"Str_WideToUtf8", [&](int i) -> const void* { return Str_WideToUtf8(wideText(i).c_str()); }, narrow},
        {"Str_Utf8ToCodePage", [&](int i) -> const void* { return Str_Utf8ToCodePage(text(i).c_str(), kJapanese); },
         narrow},
        {"Str_WideToCodePage",
         [&](int i) -> const void* { return Str_WideToCodePage(wideText(i).c_str(), kJapanese); }, narrow},
    };
    for (const Ring& ring : rings) {
        const void* first = ring.call(0);
        for (int i = 1; i <= 9; ++i)
            ring.call(i);
        EXPECT_EQ(ring.read(first), text(0)) << ring.name << ": nine further calls keep the first result";
        const void* eleventh = ring.call(10);
        EXPECT_EQ(eleventh, first) << ring.name;
        EXPECT_EQ(ring.read(first), text(10)) << ring.name << ": the eleventh call overwrites the first";
    }
}

// ---- UTF-8 test ----

TEST(TextUtilTest, IsValidUtf8)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"abc", true},
        {"\xE3\x81\x82", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\x80", false},          // lone continuation byte
        {"\xE3\x81", false},      // truncated character
        {"\xC3" "A", false},      // lead byte without continuation
        {"\xF8\x80\x80\x80", false},
        {"\xFF", false},
        {"\xC0\x80", true},       // overlong forms are not tested
        {"\xED\xA0\x80", true},   // nor surrogates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_IsValidUtf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
    }
    EXPECT_FALSE(Str_IsValidUtf8(nullptr));
}

// ---- display width ----

TEST(TextUtilTest, DisplayWidthOfMixedText)
{
    struct Case {
        std::string text;
        int width;
    };
    const Case cases[] = {
        {"", 0},
        {"ab", 2},
        {"\xEF\xBD\xB1", 1},                       // U+FF71 half-width katakana A
        {"\xE3\x81\x82", 2},                       // U+3042 hiragana A
        {"a\xE3\x81\x82" "b", 4},                  // a, あ, b
        {"\xE6\xBC\xA2\xE5\xAD\x97" "AB", 6},      // 漢字AB
        {"\xEF\xBD\xA6", 1},                       // U+FF66: first half-width form
        {"\xEF\xBD\xA5", 2},                       // U+FF65: just before the range
        {"\xEF\xBF\x9F", 1},                       // U+FFDF: last half-width form
        {"\xEF\xBF\xA0", 2},                       // U+FFE0: just after the range
        {"\xC3\xA9", 2},                           // é: every multi-byte character is wide
        {"\xF0\x9F\x98\x80", 2},
        {"a\nb", 3},                               // the line feed joins the span of b
        {"\n\xEF\xBD\xB1", 2},                     // a span beginning with a control is wide
        {"ab\n", 2},                               // trailing controls add nothing
        {S("\x01\x02\x01"), 0},
        {"\xE3\x81", 2},                           // a character cut off by the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_DisplayWidth(c.text), c.width) << testing::PrintToString(c.text);
    }
}

// ---- control-sequence search and stripping ----

TEST(TextUtilTest, FindSkippingControlSequences)
{
    // 01 03 17 'A' is one sequence of four bytes; the only "A" outside it is at 5.
    const std::string withSequence("\x01\x03\x17" "AbA", 6);
    const std::string onlyInside("x\x01\x03\x17" "Ay", 6);
    const std::string longSequence("\x01\x05\x09" "ABCD", 7);   // D is outside the sequence
    struct Case {
        const std::string* text;
        std::string needle;
        int start;
        int expected;
    };
    const std::string plain = "abab";
    const std::string control("a\x01\x02\x01", 4);
    const Case cases[] = {
        {&withSequence, "A", 0, 5},
        {&onlyInside, "A", 0, -1},
        {&longSequence, "ABC", 0, -1},     // short needles skip the sequence
        {&longSequence, "ABCD", 0, 3},     // long needles are plain substring searches
        {&longSequence, "D", 0, 6},
        {&plain, "b", 0, 1},
        {&plain, "b", 2, 3},
        {&plain, "ab", 3, -1},
        {&plain, "", 0, -1},
        {&plain, "b", 10, -1},
        {&control, S("\x01\x02"), 0, 1},   // a needle that is a sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_FindSkippingCtl(*c.text, c.needle, c.start), c.expected)
            << testing::PrintToString(*c.text) << " / " << testing::PrintToString(c.needle);
    }
}

TEST(TextUtilTest, StripControlBytesLeavesTheVisibleText)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {S("a\x01\x02\x01" "b"), "a\\b"},                        // backslash
        {S("\x01\x02\x09" "base,ruby]tail"), "basetail"},      // ruby
        {S("\x01\x02\x17" "pic.png]x"), "x"},                  // image
        {S("\x01\x02\x22" "pic.png]x"), "x"},                  // image (second form)
        {S("\x01\x06\x02\x0E\x0E\x0F\x01" "red"), "red"},      // colour: nothing
        {S("a\x01\x02\x05"), "a"},                             // other class
        {S("\x01\x02\x17" "no bracket"), ""},                 // image without "]"
        {S("\x01\x02\x09" "no comma]"), "no comma]"},          // ruby without ","
        {S("a\x01"), "a"},                                     // cut-off sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_StripCtlBytes(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// ---- paths named by scripts ----

TEST(TextUtilTest, SafeRelativePath)
{
    struct Case {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"Save/a.txt", true},
        {"Save\\a.txt", true},
        {"a.txt", true},
        {"..", false},           // ".." alone names the parent folder
        {"..a", false},
        {"C:x", false},
        {"a/../b", false},
        {"%TEMP%", false},
        {"//host/x", false},
        {"\\\\host\\x", false},
        {"a..b", false},
        {"../a", false},
        {"..\\a", false},
        {"./a", false},
        {".\\a", false},
        {"/etc/passwd", false},  // absolute: on Linux this is a real path
        {"\\Windows\\x", false},
        {"Save/C:/x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File_IsSafeRelativePath(c.path), c.safe) << c.path;
        EXPECT_EQ(File_IsSafeRelativePath(c.path, 1), c.safe) << c.path << " (mode 1)";
    }
    EXPECT_FALSE(File_IsSafeRelativePath(nullptr));
}

}  // namespace
