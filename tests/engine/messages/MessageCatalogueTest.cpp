/*
 * Checks the message catalogue's lookups in both supported languages: language 0 gives each key
 * back, language 1 its English text, and both come as a wide string and as UTF-8 that must agree.
 * Two helpers written here, a UTF-8 decoder and a printf-conversion scanner, check the catalogue's
 * texts without using its own code. The fixture lets each test set EngineSettings.language freely
 * and puts it back afterwards. The later tests cover how long narrow results stay readable: found
 * lookups use a ring of MsgCat_ResultSlots slots, misses use none, and a language change keeps
 * earlier results intact.
 */
#include "data/EngineSettings.h"
#include "messages/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace MD_FILE_LOCAL {

// Sets the message language for one test and puts back the language of the run after it.
class MessageCatalogueTest : public ::testing::Test {
protected:
    // Tests change the shared language setting, so it is saved here and restored in TearDown;
    // otherwise the next test would run in whatever language this one left.
    void SetUp() override { saved_ = EngineSettings.language; }
    void TearDown() override { EngineSettings.language = saved_; }

private:
    int saved_ = 1;
};

// UTF-8 to UTF-16, written here independently of the catalogue's own conversion.
std::u16string Utf8ToUtf16(const char* text)
{
    std::u16string out;
    // Bytes are read as unsigned so the lead-byte masks below compare without sign extension.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        char32_t c = 0;
        int extra = 0;
        // Lead byte: 0xxxxxxx is the whole character, 110xxxxx keeps 5 bits and needs one
        // continuation byte, 1110xxxx keeps 4 bits and needs two, and anything else is taken as a
        // four-byte lead keeping 3 bits.
        if (*p < 0x80) {
            c = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            c = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            c = *p & 0x0F;
            extra = 2;
        } else {
            c = *p & 0x07;
            extra = 3;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            // A continuation byte must be 10xxxxxx; the terminating zero fails this too, so a
            // sequence cut short stops here instead of reading past the end.
            if ((*p & 0xC0) != 0x80) {
                ADD_FAILURE() << "malformed UTF-8";
                return out;
            }
            // Each continuation adds 6 bits: E3 82 A8 gives 3, then 3 << 6 | 0x02 = 0xC2, then
            // 0xC2 << 6 | 0x28 = 0x30A8.
            c = (c << 6) | (*p & 0x3F);
        }
        // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD800
        // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// The printf conversions of a text, in order ("%%" is not one; a % that
// starts no conversion, such as "[%]", is a bare sign).
std::vector<std::string> FormatConversions(std::u16string_view text)
{
    std::string ascii;
    for (char16_t c : text) {
        // Non-ASCII units become 0x7F, one char per unit, so a wide character can never pass for
        // '%' or a conversion letter.
        ascii += c < 0x80 ? static_cast<char>(c) : '\x7F';
    }
    // Matches "%%" or flags, a width, a precision (digits or *), an optional length including I64,
    // I32 and I, and a conversion letter; static, so it is built once.
    static const std::regex conversion(
        R"(%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t|I64|I32|I)?[diouxXeEfFgGaAcspn]))");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ascii.size();) {
        std::smatch m;
        // A match is tried only at a '%' and match_continuous pins it to start there; with no
        // match the '%' is a bare sign and scanning moves one character on.
        if (ascii[i] == '%' && std::regex_search(ascii.cbegin() + static_cast<std::ptrdiff_t>(i), ascii.cend(),
                                                 m, conversion, std::regex_constants::match_continuous)) {
            // "%%" is consumed whole, so in "%%%s" the second '%' cannot start a conversion and
            // only "%s" is reported.
            if (m.str() != "%%") {
                out.push_back(m.str());
            }
            i += static_cast<std::size_t>(m.length());
        } else {
            ++i;
        }
    }
    return out;
}

TEST(FormatConversionsHelper, FindsConversionsAndSkipsBareSigns)
{
    // "[%]" has no conversion letter after the '%', so nothing is found; "% s" counts, with a
    // space flag.
    EXPECT_EQ(FormatConversions(u"a%db%.2i %5d%%%s%I64d %.2f [%] % s"),
              (std::vector<std::string>{"%d", "%.2i", "%5d", "%s", "%I64d", "%.2f", "% s"}));
}

TEST_F(MessageCatalogueTest, EveryKeyIsListedOnce)
{
    std::set<std::u16string_view> keys;
    for (const MsgCatPair& pair : MsgCat_Pairs()) {
        EXPECT_TRUE(keys.insert(pair.key).second) << "duplicate key";
        EXPECT_FALSE(pair.key.empty());
        // Key and text hold no embedded zero, so their data can be used as C strings of the same
        // length.
        EXPECT_EQ(std::char_traits<char16_t>::length(pair.key.data()), pair.key.size());
        EXPECT_EQ(std::char_traits<char16_t>::length(pair.english.data()), pair.english.size());
    }
    EXPECT_FALSE(keys.empty());
}

TEST_F(MessageCatalogueTest, BothLookupsAgreeOnEveryKeyInBothLanguages)
{
    for (int language : {0, 1}) {
        EngineSettings.language = language;
        for (const MsgCatPair& pair : MsgCat_Pairs()) {
            const std::u16string_view expected = language == 0 ? pair.key : pair.english;
            const char16_t* wide = MsgCat_LookupWide(std::u16string(pair.key));
            const char* narrow = MsgCat_Lookup(std::u16string(pair.key));
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(std::u16string_view(wide), expected) << "language " << language;
            // The narrow result must be exactly the UTF-8 form of the wide one.
            EXPECT_EQ(Utf8ToUtf16(narrow), std::u16string(wide)) << "language " << language;
        }
    }
}

// Rows whose English text changes a printf conversion of the key: kept as the
// catalogue has them. A space flag on %s is ignored by printf; on %d it adds a space.
const std::u16string_view kChangedConversionRows[] = {
    u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d",
    u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d",
};

bool HasChangedConversion(std::u16string_view key)
{
    for (std::u16string_view exception : kChangedConversionRows) {
        if (exception == key) {
            return true;
        }
    }
    return false;
}

TEST_F(MessageCatalogueTest, EnglishKeepsTheKeysConversionsInOrder)
{
    for (const MsgCatPair& pair : MsgCat_Pairs()) {
        const std::vector<std::string> keyConversions = FormatConversions(pair.key);
        const std::vector<std::string> englishConversions = FormatConversions(pair.english);
        // The English text may leave out trailing conversions, never add, reorder or
        // change one.
        const bool keeps = englishConversions.size() <= keyConversions.size() &&
                           std::equal(englishConversions.begin(), englishConversions.end(), keyConversions.begin());
        // Rows on the changed list must fail the check: a listed row whose English text later
        // matched its key would fail here too, which keeps the list exact.
        EXPECT_EQ(keeps, !HasChangedConversion(pair.key)) << "English: " << std::string(MsgCat_Lookup(std::u16string(pair.key)));
    }
}

TEST_F(MessageCatalogueTest, RowsWithChangedConversionsAreInTheCatalogue)
{
    EngineSettings.language = 1;
    for (std::u16string_view key : kChangedConversionRows) {
        // A listed text that were not a key would be marked as changed without ever being checked,
        // so each one must actually be found.
        EXPECT_STRNE(MsgCat_Lookup(std::u16string(key)), MsgCat_ErrorString);
    }
}

struct SpotCheck {
    const char16_t* key;
    const char* english;
};

// Rows copied by hand from the catalogue's description.
const SpotCheck kSpotChecks[] = {
    {u"エラー", "Error"},
    {u"新規ゲーム名", "New Game Name"},
    {u"Meiryo", "MS Gothic"},
    {u"□ ", "|"},
    {u"■ ", "/"},
    {u"★", "*"},
    {u"■", "@"},
    {u"行 %d 】", "Live %d] "},
    {u"←", "←"},
    {u";", ";"},
    {u"Delay Reset", "Reset Delay"},
    {u"New", "New"},
    {u"ＭＳ ゴシック", "MS UI Gothic"},
    {u"エラー：\\v[の「]」が見つかりません", "ERROR: Cannot find \\v[ of ]"},
    {u"■ファイル %s (分割 %d,%d)が見つかりません\n", "File Read Error"},
    {u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
     "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"},
    {u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
     "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
    {u"コモンイベントファイル \"%s\"が破損しています。", "Exception : \"%s\" is broken."},
    {u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください",
     "Failed to read database file. Shutting down.Check for file \n\r\n\r%s\r\n"},
    {u"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\n"
     u"その場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s",
     "Game.exe version is older than the game data. \r\nYou should use the new Game.exe.\r\n\r\n"
     "Game data version : %s\r\nGame.exe version : %s"},
    {u"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)",
     "  Opacity:%d / Angle:%d / Zoom X%d％ Y%d％ /Frame:rest %d (Delay:%d)"},
};

TEST_F(MessageCatalogueTest, SpotChecksInBothLanguages)
{
    for (const SpotCheck& row : kSpotChecks) {
        EngineSettings.language = 1;
        // Some rows keep the key's text unchanged as their English text.
        EXPECT_STREQ(MsgCat_Lookup(row.key), row.english);
        EngineSettings.language = 0;
        const char16_t* wide = MsgCat_LookupWide(row.key);
        EXPECT_EQ(std::u16string_view(wide), std::u16string_view(row.key));
    }
    EngineSettings.language = 0;
    EXPECT_STREQ(MsgCat_Lookup(u"エラー"), "エラー");
}

TEST_F(MessageCatalogueTest, SettingsFileTemplateDiffersOnlyInTheSoundComment)
{
    const char16_t* key =
        u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"
        u"FrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\n"
        u"ClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";
    EngineSettings.language = 1;
    // The two texts differ only in the comment after SEandBGM.
    EXPECT_STREQ(MsgCat_Lookup(key),
                 "[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\n"
                 "FrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\n"
                 "ClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n");
}

TEST_F(MessageCatalogueTest, UnknownKeysGiveTheErrorString)
{
    // Matching is exact: a trailing space, a half-width form, a missing space, an added newline
    // and \n in place of \r\n all miss, and so does the empty key.
    const char16_t* misses[] = {
        u"",
        u"存在しないキー",
        u"エラー ",               // trailing space
        u"ｴﾗｰ",                   // half-width form
        u"□",                     // missing trailing space
        u"エラー：\\v[の「]」が見つかりません\n",
        u"Game.iniに書き込めませんでした。\nアクセス権限などをご確認下さい。",  // \n for \r\n
    };
    for (int language : {0, 1}) {
        EngineSettings.language = language;
        for (const char16_t* key : misses) {
            EXPECT_STREQ(MsgCat_Lookup(key), "<ERROR STRING>");
            EXPECT_EQ(std::u16string_view(MsgCat_LookupWide(key)), u"<ERROR STRING>");
        }
    }
}

TEST_F(MessageCatalogueTest, OtherLanguagesHaveNoTexts)
{
    // Any language other than 0 and 1, negative ones included, misses even a key that exists.
    for (int language : {2, -1, 100}) {
        EngineSettings.language = language;
        EXPECT_STREQ(MsgCat_Lookup(u"エラー"), "<ERROR STRING>");
        EXPECT_EQ(std::u16string_view(MsgCat_LookupWide(u"エラー")), u"<ERROR STRING>");
    }
    EngineSettings.language = 1;
    EXPECT_STREQ(MsgCat_Lookup(u"エラー"), "Error");
    EXPECT_EQ(std::u16string_view(MsgCat_LookupWide(u"エラー")), u"Error");
}

// 31 found lookups of distinct texts; returns the result pointers and their expected texts.
void Lookup31(std::vector<const char*>& results, std::vector<std::string>& expected)
{
    EngineSettings.language = 0;
    for (const MsgCatPair& pair : MsgCat_Pairs()) {
        // Takes the first 31 keys; a catalogue with fewer than 31 rows fails the assert below.
        if (results.size() == 31) {
            break;
        }
        results.push_back(MsgCat_Lookup(std::u16string(pair.key)));
        // The text is copied at once, before a later lookup can reuse the slot it points to.
        expected.emplace_back(results.back());
    }
    ASSERT_EQ(results.size(), 31u);
}

TEST_F(MessageCatalogueTest, ThirtyOneLookupsKeepResultsTwoToThirtyOne)
{
    std::vector<const char*> results;
    std::vector<std::string> expected;
    Lookup31(results, expected);
    // The 31st reused the 1st's slot; the 2nd to the 31st are all intact.
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_STREQ(results[i], expected[i].c_str()) << "result " << i + 1;
    }
}

TEST_F(MessageCatalogueTest, MissesUseNoResultSlot)
{
    EngineSettings.language = 1;
    const char* first = MsgCat_Lookup(u"エラー");
    // 29 more found lookups, each after a miss: with the misses not counted, the first
    // result has not been reused yet.
    int found = 0;
    for (const MsgCatPair& pair : MsgCat_Pairs()) {
        // Together with the first lookup this makes MsgCat_ResultSlots found lookups, one short of
        // the one that would reuse the first slot.
        if (found == MsgCat_ResultSlots - 1) {
            break;
        }
        // A miss before each found lookup: if misses used slots, the first result would already be
        // overwritten.
        EXPECT_STREQ(MsgCat_Lookup(u"no such key"), "<ERROR STRING>");
        // The first key is skipped so that all found lookups here are of other texts.
        if (pair.key != u"エラー") {
            MsgCat_Lookup(std::u16string(pair.key));
            ++found;
        }
    }
    EXPECT_STREQ(first, "Error");
}

TEST_F(MessageCatalogueTest, LanguageChangeRebuildsAndEarlierResultsStayReadable)
{
    EngineSettings.language = 0;
    const char* japanese = MsgCat_Lookup(u"エラー");
    const char16_t* japaneseWide = MsgCat_LookupWide(u"エラー");
    EXPECT_STREQ(japanese, "エラー");
    EXPECT_EQ(std::u16string_view(japaneseWide), u"エラー");

    EngineSettings.language = 1;
    const char* english = MsgCat_Lookup(u"エラー");
    EXPECT_STREQ(english, "Error");
    EXPECT_EQ(std::u16string_view(MsgCat_LookupWide(u"エラー")), u"Error");
    // The Japanese result taken before the language change still reads the same after the rebuild.
    EXPECT_STREQ(japanese, "エラー");

    EngineSettings.language = 0;
    EXPECT_STREQ(MsgCat_Lookup(u"Meiryo"), "Meiryo");
    EngineSettings.language = 1;
    EXPECT_STREQ(MsgCat_Lookup(u"Meiryo"), "MS Gothic");
}

TEST_F(MessageCatalogueTest, ResultsFormatWithTheKeysArguments)
{
    EngineSettings.language = 1;
    char buffer[256];
    // The English result is used as the format string with the arguments the key's conversions
    // expect.
    std::snprintf(buffer, sizeof buffer, MsgCat_Lookup(u"乱数シードが違います 保存=%d 現在=%d"), 12, 34);
    EXPECT_STREQ(buffer, "Random Seed differs Saved=12 Current=34");
    // The nested lookup of the type name also returns English, so the result holds two live slots
    // while snprintf runs.
    std::snprintf(buffer, sizeof buffer, MsgCat_Lookup(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                  MsgCat_Lookup(u"ユーザDB"), 7);
    EXPECT_STREQ(buffer, "[User DB] ERROR: Non-existant Type Number  7 is being read.");
}

TEST(LanguageTableTest, LocaleNamesByIndex)
{
    // Indices 0 and 1 share a locale name; indices 7, 9, 10 and -1 give the empty string.
    EXPECT_STREQ(LanguageTable_LocaleName(0), "jpn_jpn.932");
    EXPECT_STREQ(LanguageTable_LocaleName(1), "jpn_jpn.932");
    EXPECT_STREQ(LanguageTable_LocaleName(2), "KOR_KOR.949");
    EXPECT_STREQ(LanguageTable_LocaleName(3), "cht_hkg.950");
    EXPECT_STREQ(LanguageTable_LocaleName(4), "chs_chn.936");
    EXPECT_STREQ(LanguageTable_LocaleName(5), "ENU_USA.1252");
    EXPECT_STREQ(LanguageTable_LocaleName(6), "DEU_DEU.1252");
    EXPECT_STREQ(LanguageTable_LocaleName(7), "");
    EXPECT_STREQ(LanguageTable_LocaleName(9), "");
    EXPECT_STREQ(LanguageTable_LocaleName(10), "");
    EXPECT_STREQ(LanguageTable_LocaleName(-1), "");
    // The table's name and character-set fields are wide strings, compared as views.
    EXPECT_EQ(std::u16string_view(LanguageTable[2].englishName), u"Korean (Hangul)");
    EXPECT_EQ(std::u16string_view(LanguageTable[4].characterSet), u"GB2312");
    EXPECT_EQ(std::u16string_view(LanguageTable[6].japaneseName), u"西欧文字");
}

}  // namespace
