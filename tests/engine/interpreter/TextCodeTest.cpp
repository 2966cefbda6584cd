// The message-text expander and the internal control sequences. Every expected byte
// string below is worked out by hand from the sequence format: 0x01, the length byte, the
// code, then base-64 digits offset by 14.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VariableTestSupport.h"
#include "data/EngineSettings.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"

namespace MD_FILE_LOCAL {

using vartest::Reports;

// Builds a byte string from int values, so tests can spell control sequences and bytes above 0x7F.
// Each value keeps only its low eight bits.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out.push_back(static_cast<char>(static_cast<unsigned char>(b)));
    return out;
}

// The three bytes the expander writes for a literal backslash: lead byte 0x01, length 2 (the bytes
// after the lead), then code 0x01.
const std::string Backslash = Bytes({0x01, 0x02, 0x01});

// Collects every write made through the system-value hook, keyed by index. SetUp clears it, so
// each test sees only its own writes.
std::map<std::int32_t, std::int32_t>& WrittenSystemValues()
{
    static std::map<std::int32_t, std::int32_t> values;
    return values;
}

// System-value read hook: returns ten times the index, so \sys[3] expands to 30.
std::int32_t ReadSystemValue(VariableStore&, std::int32_t index)
{
    return index * 10;
}

// System-value write hook. The leading-number test checks index 0 here after an "@number" line.
void WriteSystemValue(VariableStore&, std::int32_t index, std::int32_t value)
{
    WrittenSystemValues()[index] = value;
}

// System-string hook: \sysS[26] expands to S26.
std::string ReadSystemString(std::int32_t index)
{
    return "S" + std::to_string(index);
}

// Picture-name service: only picture 3 has a source name. Any other picture gets the same
// <<NotFound>> text that PictureWithoutPictures expects when there is no service at all.
std::string PictureName(std::int32_t picture)
{
    return picture == 3 ? "pic/three.png" : "<<NotFound>>";
}

// Adds to the variable fixture: three system-value hooks, a picture-name service, and preset
// variables, strings and database cells that the expansion rows read back.
class TextCodeTest : public vartest::VariableFixture {
protected:
    void SetUp() override
    {
        VariableFixture::SetUp();
        // Starts from the store's current hooks and replaces only three, so its other hooks are
        // kept. InstallReachesTheServices checks that readSystemString is still this file's
        // function after installing.
        VariableStoreHooks hooks = VariableStore_Hooks();
        hooks.readSystemValue = &ReadSystemValue;
        hooks.writeSystemValue = &WriteSystemValue;
        hooks.readSystemString = &ReadSystemString;
        VariableStore_SetSystemValueHooks(hooks);
        WrittenSystemValues().clear();
        // Test play is off unless a test turns it on; the line-spacing range report only appears
        // with it on.
        EngineSettings.testPlay = 0;
        // Kept so TearDown can restore the service for the tests that follow.
        savedPictureName_ = EvServices.Pic_GetSourceName;
        EvServices.Pic_GetSourceName = &PictureName;

        // Normal variables 3 -> 5, 5 -> 42, 7 -> 3; spare array 1, index 2 -> 7.
        Var_SetInt(2000003, 5);
        // Variable 3 holds 5 and variable 5 holds 42, so \v[\v[3]] reads 3 → 5 → 42. Variable 7
        // holds 3, which is the colour in \c[\v[7]].
        Var_SetInt(2000005, 42);
        Var_SetInt(2000007, 3);
        // ID 2100002 is index 2 of spare array 1, read back by \v1[2].
        Var_SetInt(2100002, 7);
        // Self variable 3 of map event 4 on map 7.
        Store().mapOverride = 7;
        // With the map override at 7, this lands among map 7's self variables of event 4. A read
        // on map 8 finds 0 there.
        Var_SetInt(1000043, 99);
        // Common event 1: number slot 2, string slot 6.
        Var_SetInt(15000102, 11);
        // Read back as \cself[2] and \cself[6], because Expand passes common event 1.
        Var_SetString(15000106, "txt");
        // String variables: a written code, an expanded colour sequence.
        Var_SetString(3000001, "\\c[2]");
        // A colour-2 sequence that has already been expanded, followed by text. \s[2] must copy it
        // byte for byte, while \s[1]'s written code must stay as text.
        Var_SetString(3000002, Bytes({0x01, 0x06, 0x02, 0x0E, 0x0E, 0x10, 0x01}) + "red");
        // User database type 2 (number, string, number), record 1; data names.
        UserDatabase.types[2].records[1].numbers[0] = 55;
        UserDatabase.types[2].records[1].strings[0] = "hello";
        // Cell strings and data names holding codes go through a second pass: x\v[5] becomes x42
        // and N\v[5] becomes N42.
        UserDatabase.types[2].records[2].strings[0] = "x\\v[5]";
        UserDatabase.definitions[2].dataNames[3] = "Bob";
        UserDatabase.definitions[2].dataNames[1] = "N\\v[5]";
        // Variable database type 0, record 2, number item.
        VariableDatabase.types[0].records[2].numbers[0] = 8;
        // Cleared so that report counts in the tests cover only the expansion under test.
        Reports().clear();
    }

    void TearDown() override
    {
        EngineSettings.testPlay = 0;
        EvServices.Pic_GetSourceName = savedPictureName_;
        // TextCode_Install sets this service; clearing it stops later tests from reaching the
        // expander through EvServices.
        EvServices.TextCode_Expand = nullptr;
        VariableFixture::TearDown();
    }

    static std::string Expand(const std::string& text, bool variablesOnly = false)
    {
        // Expands for map event 4, common event 1 and map 7, which are the places SetUp wrote its
        // self variables.
        return TextCode_Expand(text, 4, 1, 7, variablesOnly);
    }

    std::string (*savedPictureName_)(std::int32_t) = nullptr;
};

// One row of the expansion table. The name is streamed with a failure so the broken row can be
// found.
struct ExpandCase {
    const char* name;
    std::string text;
    bool variablesOnly;
    std::string expected;
};

TEST_F(TextCodeTest, ExpandsTable)
{
    // Worked digits, each byte minus 14 in base 64: colour 2 is 0x0E 0x0E 0x10 → 0,0,2. Speed 0's
    // 0x1D 0x4D 0x4D decode to 15·4096+63·64+63 = 65535. \m[9999]'s 0x18 0x0E decode to 640.
    // \mx[100]'s 0x5D 0x3A decode to 5100, \bx[5]'s to 5005 and \space[5]'s to 1005. Line spacing
    // is a single byte, value + 120, so 5 gives 0x7D.
    const std::vector<ExpandCase> cases = {
        {"nested variable", "\\v[\\v[3]]", false, "42"},
        {"spare array", "a\\v1[2]b", false, "a7b"},
        {"blank and sign", "\\v[ +5]", false, "42"},
        {"self variable", "\\self[3]", false, "99"},
        {"common self number", "\\cself[2]", false, "11"},
        {"common self string", "\\cself[6]", false, "txt"},
        {"system value", "\\sys[3]", false, "30"},
        {"system string", "\\sysS[26]", false, "S26"},
        {"string holding a written code stays written", "\\s[1]", false, "\\c[2]"},
        {"string holding a sequence", "<\\s[2]>", false,
         "<" + Bytes({0x01, 0x06, 0x02, 0x0E, 0x0E, 0x10, 0x01}) + "red>"},
        {"db cell number", "\\udb[2:1:0]", false, "55"},
        {"db cell string", "\\udb[2:1:1]", false, "hello"},
        {"db cell string expanded again", "\\udb[2:2:1]", false, "x42"},
        {"db type name", "\\udb[2]", false, "user2"},
        {"db data name", "\\udb[2:3]", false, "Bob"},
        {"db data name expanded again", "\\udb[2:1]", false, "N42"},
        {"second pass expands string codes too", "\\s[1]\\udb[2:3]", false,
         Bytes({0x01, 0x06, 0x02, 0x0E, 0x0E, 0x10, 0x01}) + "Bob"},
        {"variable db cell", "\\cdb[0:2:0]", false, "8"},
        {"system db type name", "\\sdb[14]", false, "sys14"},
        {"colon after the bracket is not the reference's", "\\udb[2]:1", false, "user2:1"},
        {"colour", "\\c[2]a", false, Bytes({0x01, 0x06, 0x02, 0x0E, 0x0E, 0x10, 0x01}) + "a"},
        {"colour below 0", "\\c[-5]", false, Bytes({0x01, 0x06, 0x02, 0x0E, 0x0E, 0x0E, 0x01})},
        {"colour from a variable", "\\c[\\v[7]]", false, Bytes({0x01, 0x06, 0x02, 0x0E, 0x0E, 0x11, 0x01})},
        {"speed 0 is the default", "\\sp[0]", false, Bytes({0x01, 0x06, 0x0C, 0x1D, 0x4D, 0x4D, 0x01})},
        {"font", "\\font[2]", false, Bytes({0x01, 0x04, 0x11, 0x10, 0x01})},
        {"font size", "\\f[20]", false, Bytes({0x01, 0x05, 0x03, 0x0E, 0x22, 0x01})},
        {"font size below 2", "\\f[1]", false, Bytes({0x01, 0x05, 0x03, 0x0E, 0x10, 0x01})},
        {"margin limited to the screen", "\\m[9999]", false, Bytes({0x01, 0x05, 0x04, 0x18, 0x0E, 0x01})},
        {"line spacing", "\\-[5]", false, Bytes({0x01, 0x03, 0x07, 0x7D})},
        {"space", "\\space[5]", false, Bytes({0x01, 0x04, 0x12, 0x1D, 0x3B})},
        {"icon", "\\i[300]", false, Bytes({0x01, 0x05, 0x16, 0x0E, 0x12, 0x3A})},
        {"move x", "\\mx[100]", false, Bytes({0x01, 0x05, 0x18, 0x5D, 0x3A, 0x01})},
        {"absolute y below the range", "\\ay[-6000]", false, Bytes({0x01, 0x05, 0x1E, 0x0E, 0x0E, 0x01})},
        {"edge colour none", "\\cE[-1]", false, Bytes({0x01, 0x05, 0x21, 0x0E, 0x0E, 0x0E})},
        {"shadow colour", "\\cS[5]", false, Bytes({0x01, 0x05, 0x24, 0x0E, 0x0E, 0x14})},
        {"weight", "\\wE[9]", false, Bytes({0x01, 0x05, 0x23, 0x0E, 0x13, 0x01})},
        {"box x", "\\bx[5]", false, Bytes({0x01, 0x05, 0x26, 0x5C, 0x1B, 0x01})},
        {"picture", "[\\pic[3]]", false, "[pic/three.png]"},
        {"argument-free codes", "\\E\\N\\.\\!\\^\\>\\A+\\sh-", false,
         Bytes({1, 2, 0x05, 1, 2, 0x06, 1, 2, 0x0E, 1, 2, 0x0F, 1, 2, 0x10, 1, 2, 0x20, 1, 2, 0x1A, 1, 2, 0x29})},
        {"openings keep their brackets", "\\r[a,b]\\img[x]\\imgS[y]", false,
         Bytes({1, 2, 0x09}) + "a,b]" + Bytes({1, 2, 0x17}) + "x]" + Bytes({1, 2, 0x22}) + "y]"},
        {"alignment", "<L>a<R>", false, Bytes({1, 2, 0x13}) + "a" + Bytes({1, 2, 0x15})},
        {"carriage returns go", "a\r\nb", false, "a\nb"},
        {"doubled backslash", "\\\\v[1]", false, Backslash + "v[1]"},
        {"backslash before x", "\\x", false, Backslash + "x"},
        {"backslash at the end", "abc\\", false, "abc" + Backslash},
        {"backslash before a letter that starts no code", "\\a b", false, "\\a b"},
        {"left before an alignment keeps both", "\\<L>", false, Bytes({1, 2, 0x0B, 1, 2, 0x13})},
        {"variables only: doubled backslash", "\\\\v[1]", true, "\\\\v[1]"},
        {"variables only: formatting stays", "<C>\\c[2]\r\\v[3]", true, "<C>\\c[2]\r5"},
        {"variables only: database", "f\\udb[2:1:0].png", true, "f55.png"},
        {"huge number wraps the id", "\\v[99999999999999]", false, "-2145483649"},
        {"broken sequence at the end", "a" + Bytes({0x01, 0x40}), false, "a" + Bytes({0x01, 0x40})},
        {"unterminated database reference", "\\udb[1:2", false, "\\udb[1:2"},
    };
    // EXPECT rather than ASSERT, so every failing row is reported in the same run.
    for (const ExpandCase& c : cases) {
        EXPECT_EQ(Expand(c.text, c.variablesOnly), c.expected) << c.name;
    }
}

TEST_F(TextCodeTest, SelfVariablesUseTheGivenMapOnly)
{
    // Map 8 is passed explicitly, but the self variable was written on map 7, so the read gives 0
    // and not 99.
    EXPECT_EQ(TextCode_Expand("\\self[3]", 4, -1, 8), "0");
    // The override is spent by the read and does not reach the next access.
    Store().mapOverride = -1;
    // The read with map 7 uses the override, and the store afterwards holds -1 again.
    EXPECT_EQ(Expand("\\self[3]"), "99");
    EXPECT_EQ(Store().mapOverride, -1);
    // An ID beyond the self variables (here a database cell) never takes the override.
    Expand("\\self[1000000000]");
    // An ID far beyond the self-variable range leaves the override untouched.
    EXPECT_EQ(Store().mapOverride, -1);
}

TEST_F(TextCodeTest, MissingBracketReplacesBackslashAndLetter)
{
    // An unclosed \v[ is reported and the text after the letter stays as written. The report's
    // second part is the current event position.
    EXPECT_EQ(Expand("\\v[7"), "3[7");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "エラー：\\v[の「]」が見つかりません");
    EXPECT_EQ(Reports()[0].second, Ev_PositionText());
    EXPECT_EQ(Reports()[0].third, "");

    // A "]" byte inside a later sequence's digits is not taken for the bracket.
    Reports().clear();
    // Expanded \mx[100] holds digit byte 0x5D, which is the ']' character. The bracket search must
    // step over whole sequences, so only one report arises and the sequence is kept intact.
    EXPECT_EQ(Expand("\\v[7 \\mx[100] end"), "3[7 " + Bytes({0x01, 0x05, 0x18, 0x5D, 0x3A, 0x01}) + " end");
    EXPECT_EQ(Reports().size(), 1u);

    Reports().clear();
    // An unclosed database reference is left entirely as written, unlike \v[ and \c[, which
    // replace the backslash and letter.
    EXPECT_EQ(Expand("\\udb[2:1"), "\\udb[2:1");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "エラー：\\?dbの「]」が見つかりません");

    Reports().clear();
    // With no value read, the colour sequence holds digits 0,0,0, and "[" is kept.
    EXPECT_EQ(Expand("\\c["), Bytes({0x01, 0x06, 0x02, 0x0E, 0x0E, 0x0E, 0x01}) + "[");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "エラー：\\cの「]」が見つかりません");

    Reports().clear();
    // Only the backslash and the letter after it are replaced.
    EXPECT_EQ(Expand("\\iS[5"), Bytes({0x01, 0x05, 0x1F, 0x0E, 0x0E, 0x13}) + "S[5");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "エラー：\\iの「]」が見つかりません");
}

TEST_F(TextCodeTest, RangeReports)
{
    // 12000 is limited to 9999: 0x10 0x2A 0x1D decode to 2·4096+28·64+15 = 9999. The report names
    // the requested value.
    EXPECT_EQ(Expand("\\c[12000]"), Bytes({0x01, 0x06, 0x02, 0x10, 0x2A, 0x1D, 0x01}));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "エラー：\\cの[]内は9999以下までしか受け付けません");
    EXPECT_EQ(Reports()[0].second, "指定色 > 12000");
    EXPECT_EQ(Reports()[0].third, Ev_PositionText());

    Reports().clear();
    // Font 5 is reported as out of range but is not limited: 5 + 14 = 0x13 is still written.
    EXPECT_EQ(Expand("\\font[5]"), Bytes({0x01, 0x04, 0x11, 0x13, 0x01}));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "エラー：\\fontの[ ]内の値が0～3の範囲を超えています");
    EXPECT_EQ(Reports()[0].second, "");

    // The line-spacing report belongs to test play; the value is limited in both.
    Reports().clear();
    // The spacing byte is value + 120, limited to -100..100: 150 → 100 → 0xDC. No report appears
    // because test play is off.
    EXPECT_EQ(Expand("\\-[150]"), Bytes({0x01, 0x03, 0x07, 0xDC}));
    EXPECT_TRUE(Reports().empty());
    EngineSettings.testPlay = 1;
    // -150 → -100 → 0x14, and now with test play on there is one report carrying the requested
    // value.
    EXPECT_EQ(Expand("\\-[-150]"), Bytes({0x01, 0x03, 0x07, 0x14}));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "エラー：\\-の数値が-100～100の範囲を超えています");
    EXPECT_EQ(Reports()[0].second, "-150");

    // A font byte never becomes a NUL that would cut the text.
    EXPECT_EQ(Expand("\\font[-14]"), Bytes({0x01, 0x04, 0x11, 0x01, 0x01}));

    // The byte holds n + 14 up to 255 (n = 241); larger values, up to the int maximum,
    // stay at 255 and smaller ones at 1, each with its report.
    const std::pair<const char*, std::uint8_t> extremes[] = {
        {"\\font[241]", 0xFF}, {"\\font[242]", 0xFF}, {"\\font[2147483647]", 0xFF},
        {"\\font[-13]", 0x01}, {"\\font[-2147483648]", 0x01},
    };
    // Each extreme starts from an empty report list, so exactly one report per code is counted.
    for (const auto& [code, byte] : extremes) {
        Reports().clear();
        EXPECT_EQ(Expand(code), Bytes({0x01, 0x04, 0x11, byte, 0x01})) << code;
        EXPECT_EQ(Reports().size(), 1u) << code;
    }
}

TEST_F(TextCodeTest, LeadingNumberLine)
{
    // The last argument enables the leading "@number" line: the number goes to system value 0, and
    // the line with its newline is removed.
    EXPECT_EQ(TextCode_Expand("@12\nword", 4, 1, 7, false, false, nullptr, nullptr, true), "word");
    EXPECT_EQ(WrittenSystemValues()[0], 12);

    WrittenSystemValues().clear();
    // With no newline after the number, nothing is written and the result is empty.
    EXPECT_EQ(TextCode_Expand("@12", 4, 1, 7, false, false, nullptr, nullptr, true), "");
    EXPECT_TRUE(WrittenSystemValues().empty());

    // Nine digits are accepted without a report.
    EXPECT_EQ(TextCode_Expand("@123456789\nX", 4, 1, 7, false, false, nullptr, nullptr, true), "X");
    EXPECT_EQ(WrittenSystemValues()[0], 123456789);
    EXPECT_TRUE(Reports().empty());

    // Ten digits write 0 and report that the line may hold more than digits.
    EXPECT_EQ(TextCode_Expand("@1234567890\nX", 4, 1, 7, false, false, nullptr, nullptr, true), "X");
    EXPECT_EQ(WrittenSystemValues()[0], 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "＠後に数字だけでなく、文字が入っている可能性があります");

    // Without the flag the line is text.
    EXPECT_EQ(TextCode_Expand("@12\nword", 4, 1, 7), "@12\nword");
}

TEST_F(TextCodeTest, AffixesAreExpandedWithTheText)
{
    const std::string prefix = "<C>";
    const std::string suffix = "\\v[3]";
    // The @ line is removed first. The prefix <C> becomes the 1,2,0x14 sequence before the text,
    // and the suffix \v[3] becomes 5 after it.
    EXPECT_EQ(TextCode_Expand("@1\nhi", 4, 1, 7, false, true, &prefix, &suffix, true),
              Bytes({1, 2, 0x14}) + "hi5");
    // A suffix alone works without a prefix and without the @ line.
    EXPECT_EQ(TextCode_Expand("hi", 4, 1, 7, false, true, nullptr, &suffix, false), "hi5");
}

TEST_F(TextCodeTest, ExpansionIsBounded)
{
    // A data name that names itself is expanded once more and then left.
    UserDatabase.definitions[2].dataNames[1] = "X\\udb[2:1]";
    // The inner reference is expanded in the second pass and then left as written, so a
    // self-naming entry stops instead of recursing.
    EXPECT_EQ(Expand("\\udb[2:1]"), "XX\\udb[2:1]");

    // Deep nesting costs one scan per pass; variable 0 holds 0 at every level.
    std::string nested = "0";
    // 500 levels of \v[...] around 0; variable 0 reads as 0 at every level, so the result is "0".
    for (int i = 0; i < 500; ++i)
        nested = "\\v[" + nested + "]";
    EXPECT_EQ(Expand(nested), "0");
}

TEST_F(TextCodeTest, PictureWithoutPictures)
{
    // With no picture service, the expander gives the not-found text itself.
    EvServices.Pic_GetSourceName = nullptr;
    EXPECT_EQ(Expand("\\pic[3]"), "<<NotFound>>");
}

TEST_F(TextCodeTest, ScannerKindsAndPositions)
{
    std::vector<std::int32_t> kinds;
    std::vector<std::size_t> positions;
    const std::string text = "\\sysS[1]\\self[2]\\space[3]\\sh+" + Bytes({1, 3, 7, 0x5C}) + "\\\\<R>\r\\q";
    TextCode_ScanCharacters(text, false, kinds, positions);
    // The sequence at 29 gives no entry; every other item gives one kind and its start offset.
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{41, 30, 122, 148, 1, 125, 100, 2}));
    EXPECT_EQ(positions, (std::vector<std::size_t>{0, 8, 16, 25, 33, 35, 38, 39}));
    // With the flag set, only the first two entries remain: \sysS and \self.
    TextCode_ScanCharacters(text, true, kinds, positions);
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{41, 30}));
}

TEST_F(TextCodeTest, InstallReachesTheServices)
{
    // Install routes Ev_ExpandText to this expander. It also sets the store's upgrade hook, which
    // turns the old two-byte backslash into the three-byte one.
    TextCode_Install();
    EXPECT_EQ(Ev_ExpandText("\\v[3]", 4, 1, 7, false, false, nullptr, nullptr, false), "5");
    ASSERT_NE(VariableStore_Hooks().upgradeSequences, nullptr);
    EXPECT_EQ(VariableStore_Hooks().upgradeSequences(Bytes({1, 1})), Backslash);
    // The store's other hooks are kept.
    EXPECT_EQ(VariableStore_Hooks().readSystemString, &ReadSystemString);
}

// ---- internal control sequences ----

TEST(TextCodeSequenceTest, DigitsFollowTheReadersFormula)
{
    // Two digits: value = b0·64 + b1 − 910, where 910 = 14·64 + 14. For example, 5119 + 910 = 6029
    // gives bytes 94 and 13.
    for (std::int32_t v : {0, 1, 63, 64, 4095, 5119, 10000}) {
        std::string two;
        TextCode_AppendDigits(two, v, 2);
        ASSERT_EQ(two.size(), 2u);
        const auto* b = reinterpret_cast<const unsigned char*>(two.data());
        EXPECT_EQ(b[0] * 64 + b[1] - 910, v);
        EXPECT_EQ(TextCode_DecodeDigits(b, 2), v);
    }
    // Three digits: 58254 = 14·4096 + 14·64 + 14, and 65535 is the largest value tried.
    for (std::int32_t v : {0, 1, 64, 4096, 9999, 65535}) {
        std::string three;
        TextCode_AppendDigits(three, v, 3);
        ASSERT_EQ(three.size(), 3u);
        const auto* b = reinterpret_cast<const unsigned char*>(three.data());
        EXPECT_EQ(b[0] * 4096 + b[1] * 64 + b[2] - 58254, v);
        EXPECT_EQ(TextCode_DecodeDigits(b, 3), v);
    }
}

TEST(TextCodeSequenceTest, EncodeDecodeRoundTrip)
{
    struct Case {
        std::uint8_t code;
        std::size_t size;
        std::vector<std::int32_t> values;
    };
    // Each code with its full size: lead, length, code, digits and, for some codes, a trailing
    // 0x01. Codes 0x01, 0x13 and 0x29 carry no value.
    const std::vector<Case> cases = {
        {0x02, 7, {0, 1, 4096, 9999}},  {0x0C, 7, {1, 60000, 65535}}, {0x03, 6, {2, 999}},
        {0x04, 6, {1, 1920}},           {0x07, 4, {-100, 0, 100}},    {0x11, 5, {0, 3}},
        {0x12, 5, {0, 1000, 2000}},     {0x16, 6, {0, 9999}},         {0x18, 6, {0, 5000, 10000}},
        {0x19, 6, {10000}},             {0x1D, 6, {77}},              {0x1E, 6, {9000}},
        {0x1F, 6, {9999}},              {0x21, 6, {0, 10000}},        {0x23, 6, {1, 5}},
        {0x24, 6, {10000}},             {0x25, 6, {999}},             {0x26, 6, {10000}},
        {0x27, 6, {0}},                 {0x01, 3, {0}},               {0x13, 3, {0}},
        {0x29, 3, {0}},
    };
    for (const Case& c : cases) {
        for (std::int32_t v : c.values) {
            // The sequence sits between "a" and "b", so a read at offset 1 must stop at the
            // sequence's own length.
            const std::string text = "a" + TextCode_MakeSequence(c.code, v) + "b";
            ASSERT_EQ(text.size(), c.size + 2) << int(c.code);
            // text[2] is the length byte, which counts every byte except the lead: colour's 7
            // bytes give 6.
            EXPECT_EQ(static_cast<unsigned char>(text[2]) + 1u, c.size) << int(c.code);
            TextCodeSequence sequence;
            ASSERT_TRUE(TextCode_ReadSequence(text, 1, sequence)) << int(c.code);
            EXPECT_EQ(sequence.code, c.code);
            EXPECT_EQ(sequence.size, c.size);
            EXPECT_EQ(sequence.value, v) << int(c.code);
        }
    }
    // A single value byte stays within 1 to 255 for any int, the extremes included.
    EXPECT_EQ(TextCode_MakeSequence(0x11, INT32_MAX), Bytes({0x01, 0x04, 0x11, 0xFF, 0x01}));
    // MakeSequence limits a single value byte only to 1..255. The spacing code gets 0xFF for the
    // int maximum, not the -100..100 limit the expander applies.
    EXPECT_EQ(TextCode_MakeSequence(0x11, INT32_MIN), Bytes({0x01, 0x04, 0x11, 0x01, 0x01}));
    EXPECT_EQ(TextCode_MakeSequence(0x07, INT32_MAX), Bytes({0x01, 0x03, 0x07, 0xFF}));
    EXPECT_EQ(TextCode_MakeSequence(0x07, INT32_MIN), Bytes({0x01, 0x03, 0x07, 0x01}));
    // Unused codes have no sequence; a cut sequence is not read.
    EXPECT_EQ(TextCode_MakeSequence(0x08), "");
    TextCodeSequence sequence;
    // The length byte asks for 7 bytes but only 4 are present, so the read fails and size holds 4.
    EXPECT_FALSE(TextCode_ReadSequence(Bytes({1, 6, 2, 14}), 0, sequence));
    EXPECT_EQ(sequence.size, 4u);
}

TEST(TextCodeSequenceTest, UpgradesTwoByteSequences)
{
    struct Case {
        const char* name;
        std::string old;
        std::string expected;
    };
    // The old format is lead 0x01 followed directly by the code. Upgrading inserts the length byte
    // and keeps digits and end bytes as they were.
    const std::vector<Case> cases = {
        {"no sequence", "plain \\ text", "plain \\ text"},
        {"backslash", Bytes({'a', 1, 1, 'b'}), Bytes({'a', 1, 2, 1, 'b'})},
        {"colour keeps its digits", Bytes({'x', 1, 2, 0x10, 0x2A, 0x1D, 1, 'y'}),
         Bytes({'x', 1, 6, 2, 0x10, 0x2A, 0x1D, 1, 'y'})},
        {"icon", Bytes({1, 0x16, 0x0E, 0x12, 0x3A}), Bytes({1, 5, 0x16, 0x0E, 0x12, 0x3A})},
        {"font then spacing", Bytes({1, 0x11, 0x10, 1, 1, 7, 0x7D}), Bytes({1, 4, 0x11, 0x10, 1, 1, 3, 7, 0x7D})},
        {"space has no end byte", Bytes({1, 0x12, 0x1D, 0x3B, 1, 0x14}), Bytes({1, 4, 0x12, 0x1D, 0x3B, 1, 2, 0x14})},
        {"old 0x1F is a backslash", Bytes({1, 0x1F, 'z'}), Bytes({1, 2, 1, 'z'})},
        {"unknown code resumes after the lead byte", Bytes({1, 8, 1, 5}), Bytes({1, 8, 1, 2, 5})},
        {"lead byte at the end", Bytes({'a', 1}), Bytes({'a', 1})},
        {"cut sequence at the end", Bytes({1, 2, 0x10}), Bytes({1, 6, 2, 0x10})},
    };
    // Unknown old codes are copied, and scanning resumes right after their lead byte.
    for (const Case& c : cases) {
        EXPECT_EQ(TextCode_UpgradeSequences(c.old), c.expected) << c.name;
    }
    // Saved text gets the same conversion: old <C> (0x13) gains its length byte.
    EXPECT_EQ(TextCode_UpgradeSavedText(Bytes({1, 0x13})), Bytes({1, 2, 0x13}));
}

TEST_F(TextCodeTest, SequencesBackToWrittenCodes)
{
    const std::string written = "\\E\\N\\r[x]\\<\\>\\.\\!\\^<L><C>\\img[a]\\A+\\A-\\imgS[b]\\sh+\\sh-";
    // Written codes survive expansion and conversion back unchanged. The doubled backslash returns
    // as one, and <R> returns with a trailing ^.
    EXPECT_EQ(TextCode_SequencesToText(Expand(written)), written);
    EXPECT_EQ(TextCode_SequencesToText(Expand("\\\\")), "\\");
    EXPECT_EQ(TextCode_SequencesToText(Expand("<R>")), "<R>^");

    // The listed length-5 sequences are dropped.
    EXPECT_EQ(TextCode_SequencesToText(Expand("a\\f[20]b\\i[3]\\mx[1]\\my[1]\\ax[1]\\ay[1]\\iS[1]\\cE[1]\\wE[1]\\cS[1]c")),
              "abc");
    // The other length-5 ones, and colour, speed, spacing, font and space stay as bytes.
    for (const char* kept : {"\\m[20]", "\\isize[5]", "\\bx[5]", "\\f+[5]", "\\c[3]", "\\sp[9]", "\\-[3]",
                             "\\font[1]", "\\space[2]"}) {
        // Angle brackets around the bytes show that a kept sequence does not disturb its
        // neighbours.
        const std::string expanded = "<" + Expand(kept) + ">";
        EXPECT_EQ(TextCode_SequencesToText(expanded), expanded) << kept;
    }
    // Neighbours of kept sequences are still converted; a cut sequence stays.
    EXPECT_EQ(TextCode_SequencesToText(Expand("\\m[20]\\E")), Expand("\\m[20]") + "\\E");
    // A sequence cut at the end, or one with a zero length byte, passes through as it is.
    EXPECT_EQ(TextCode_SequencesToText(Bytes({'a', 1, 2})), Bytes({'a', 1, 2}));
    EXPECT_EQ(TextCode_SequencesToText(Bytes({1, 0, 'a'})), Bytes({1, 0, 'a'}));
}

TEST(TextCodeSequenceTest, EscapesBackslashSequences)
{
    // Each backslash sequence becomes one written backslash; the written backslash already in the
    // text is left alone.
    EXPECT_EQ(TextCode_EscapeBackslashes("a" + Backslash + "b\\c" + Backslash), "a\\b\\c\\");
    EXPECT_EQ(TextCode_EscapeBackslashes(Bytes({1, 2, 0x13})), Bytes({1, 2, 0x13}));
}

}  // namespace
