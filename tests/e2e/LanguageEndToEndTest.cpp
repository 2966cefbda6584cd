// One language on screen: the player's own texts are in the message language, which
// start-up takes from the system locale (Japanese for a Japanese one, else English) and
// every reading of "Game.dat" takes from the game's data: Japanese-coded data (option
// byte 17 at 1) gives the language of option byte 20 (0 Japanese, 1 English), and each
// restart pass then makes it English when the data's language text (text 7) is neither
// empty nor "Japanese". So a box shown before the data is read speaks the locale's
// language, everything after it the data's. The buttons of every box are labelled as the
// desktop labels them, in the locale's language.
//
// Each game is the starter game titled "Quest", edit version 325 (value 18 > 319, so every
// reading with warnings shows the version box), "SoftModeFlag" 1 in "Game.ini"; F8 at
// frame 20, Print Screen at 30 and Escape at 31. "Game.dat" sits in "Data/BasicData/" or,
// in the rows marked beside, beside the program: then start-up's reading (with warnings)
// misses it and shows the missing-file box in the locale's language with OK and Cancel,
// and the restart pass, missing it quietly in the data folder, reads the one beside the
// program with warnings. Worked from the catalogue's rows:
//
// | locale | byte 20 | text 7  | Game.dat | boxes, in order                 | texts after |
// |--------|---------|---------|----------|---------------------------------|-------------|
// | en     | 1       |         | in place | version (en) [OK]               | English     |
// | ja     | 0       |         | in place | version (ja) [OK]               | Japanese    |
// | en     | 0       |         | beside   | missing (en) [OK, Cancel],      | Japanese    |
// |        |         |         |          | version (ja) [OK]               |             |
// | ja     | 1       |         | beside   | missing (ja) [OK, キャンセル],  | English     |
// |        |         |         |          | version (en) [OK]               |             |
// | ja     | 0       | English | in place | version (ja) [OK]               | English     |
//
// The last row: the version box is shown while the file is read, when byte 20 has made
// the language 0; the language text counts only once the restart pass has read the data.
//
// - the missing-file box: caption "読み込みエラー" / "Read Error"; its %s is the path
//   start-up reads, the program's folder "Z:\..." with every backslash from the fifth
//   character on turned into "/", then "Data/BasicData/Game.dat";
// - the version box: caption "エラー" / "Error"; its two %s are "3.25" (325 / 100 and
//   325 mod 100 as "%d.%02d") and "3.19";
// - the normal title "%s%s 　%s　 F4:画面変更 / F8:情報変更" with "Quest", "" and the
//   software mark "【ソフトウェアモード】"; in English "%s%s   %s   F4:Change Display /
//   F8:Change Info" with "[Software Mode]";
// - F8's title "[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更" with the level-0 name
//   "高スペック用/なめらか" and the hint "(F5で変更)"; in English "[ScreenFPS%d/InnerFPS%d]
//   [%s%s]   F8:Change Info" with "High Spec/Smooth" and "(Change w/ F5)"; the two rates
//   vary with the clock, so the title is checked around them;
// - Print Screen: the title "スクリーンショット撮影中です、しばらくお待ち下さい" / "Taking
//   Screenshot. Please wait." and the notice "スクリーンショットを撮影しました" /
//   "Screenshot taken" above the file name.
// Where locale and data are both English no text shown holds a byte outside ASCII.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "DemoGameDesc.h"
#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PackagingWriter.h"
#include "PlayableGameWriter.h"
#include "services/DebugKeys.h"
#include "services/DebugOverlay.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

// Every window title the overlay and the keys set, and every text the screenshot notice
// draws, in order; the library's own calls do the work.
std::vector<std::string> Titles;
std::vector<std::string> NoticeTexts;
int (*LibrarySetTitle)(const char*) = nullptr;
void (*LibraryDrawText)(int, int, const char*, int, int, int, int) = nullptr;

int RecordTitle(const char* text)
{
    Titles.emplace_back(text);
    return LibrarySetTitle != nullptr ? LibrarySetTitle(text) : 0;
}

void RecordNoticeText(int x, int y, const char* text, int red, int green, int blue, int font)
{
    NoticeTexts.emplace_back(text);
    if (LibraryDrawText != nullptr)
        LibraryDrawText(x, y, text, red, green, blue, font);
}

// Puts the recorders in for the life of the guard.
class ShownTextRecorder {
public:
    ShownTextRecorder()
    {
        Titles.clear();
        NoticeTexts.clear();
        LibrarySetTitle = DbgOverlayLibrary.SetWindowTitleText;
        LibraryDrawText = DbgKeysLibrary.DrawTextWithFont;
        DbgOverlayLibrary.SetWindowTitleText = &RecordTitle;
        DbgKeysLibrary.DrawTextWithFont = &RecordNoticeText;
    }
    ~ShownTextRecorder()
    {
        DbgOverlayLibrary.SetWindowTitleText = LibrarySetTitle;
        DbgKeysLibrary.DrawTextWithFont = LibraryDrawText;
    }
    ShownTextRecorder(const ShownTextRecorder&) = delete;
    ShownTextRecorder& operator=(const ShownTextRecorder&) = delete;
};

bool Contains(const std::vector<std::string>& texts, const std::string& wanted)
{
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

bool AnyFramesTitle(const std::vector<std::string>& texts, const std::string& head, const std::string& tail)
{
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    });
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& text : texts)
        all += "\n  " + text;
    return all;
}

bool AllAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The program's folder as start-up names it: the Windows path on drive Z: with every
// backslash from the fifth character on turned into "/".
std::string ProgramFolder(const fs::path& folder)
{
    std::string text = "Z:";
    for (char c : folder.string())
        text += c == '/' ? '\\' : c;
    text += '\\';
    for (std::size_t i = 4; i < text.size(); ++i)
        if (text[i] == '\\')
            text[i] = '/';
    return text;
}

enum class Language { Japanese, English };

struct ExpectedBox {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;
};

ExpectedBox MissingFileBox(Language language, const std::string& path)
{
    if (language == Language::English)
        return {"Read Error",
                "Cannot locate basic info data " + path +
                    ".\r\nThe following are possible reasons.\r\n* The file is missing.\r\n"
                    "* The version of the encrypted file and Game.exe are different.",
                {"OK", "Cancel"}};
    return {"読み込みエラー",
            "基本情報データ " + path +
                " が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n"
                "・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。",
            {"OK", "キャンセル"}};
}

// The buttons are "OK" in either language.
ExpectedBox VersionBox(Language language)
{
    if (language == Language::English)
        return {"Error",
                "Game.exe version is older than the game data. \r\n"
                "You should use the new Game.exe.\r\n\r\n"
                "Game data version : 3.25\r\n"
                "Game.exe version : 3.19",
                {"OK"}};
    return {"エラー",
            "編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n"
            "古いため、クラッシュする可能性があります。\r\n"
            "その場合は新しいGame.exeを使用してください。\r\n\r\n"
            "ゲームデータのバージョン:3.25\r\n"
            "Game.exeのバージョン:3.19",
            {"OK"}};
}

// The texts the game shows once its data is read.
struct ShownTexts {
    const char* title;
    const char* framesHead;
    const char* framesTail;
    const char* screenshotTitle;
    const char* notice;
};

const ShownTexts EnglishTexts = {"Quest   [Software Mode]   F4:Change Display / F8:Change Info", "[ScreenFPS",
                                 "] [High Spec/Smooth(Change w/ F5)]   F8:Change Info",
                                 "Taking Screenshot. Please wait.", "Screenshot taken"};
const ShownTexts JapaneseTexts = {"Quest 　【ソフトウェアモード】　 F4:画面変更 / F8:情報変更", "[描画FPS",
                                  "] [高スペック用/なめらか(F5で変更)]　 F8:情報変更",
                                  "スクリーンショット撮影中です、しばらくお待ち下さい", "スクリーンショットを撮影しました"};

void WriteSoftwareModeIni(const fs::path& folder)
{
    GameData::GameIniSettings ini;
    ini.softModeFlag = 1;
    std::ofstream out(folder / "Game.ini", std::ios::binary);
    out << GameData::GameIniText(ini);
}

// Runs the game 45 frames with F8 at frame 20, Print Screen at 30 and Escape at 31,
// recording the titles and the screenshot notice.
Headless::RunResult RunWithTheKeys(const fs::path& folder)
{
    Headless::RunOptions options;
    options.gameFolder = folder.string();
    options.steppedClock = true;
    options.frames = 45;
    for (const auto& [key, frame] : {std::pair{SDL_SCANCODE_F8, 20}, std::pair{SDL_SCANCODE_PRINTSCREEN, 30},
                                     std::pair{SDL_SCANCODE_ESCAPE, 31}})
        for (const Headless::ScriptEvent& event : e2e::KeyHeld(key, frame, frame + 1))
            options.events.push_back(event);
    const ShownTextRecorder recorder;
    return Headless::RunGame(options);
}

using LanguageEndToEndTest = e2e::GameFolderTest;

TEST_F(LanguageEndToEndTest, TheLocaleSpeaksUntilTheDataIsReadAndTheDataAfterIt)
{
    struct Case {
        const char* name;
        const char* locale;
        std::uint8_t languageByte;   // option byte 20
        const char* languageText;    // text 7
        bool besideProgram;          // "Game.dat" beside the program, not in the data folder
        Language beforeData;         // the locale's: the box shown before the data is read
        Language afterData;          // the data's: the texts once it is read
    };
    const Case cases[] = {
        {"english-english", "en_US.UTF-8", 1, "", false, Language::English, Language::English},
        {"japanese-japanese", "ja_JP.UTF-8", 0, "", false, Language::Japanese, Language::Japanese},
        {"english-japanese", "en_US.UTF-8", 0, "", true, Language::English, Language::Japanese},
        {"japanese-english", "ja_JP.UTF-8", 1, "", true, Language::Japanese, Language::English},
        {"japanese-named-english", "ja_JP.UTF-8", 0, "English", false, Language::Japanese, Language::English},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::ScopedLocale locale(c.locale);
        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.basicData.texts[0] = "Quest";
        game.basicData.texts[7] = c.languageText;
        game.basicData.values[18] = 325;
        ASSERT_EQ(game.basicData.options[17], 1);   // Japanese-coded data
        game.basicData.options[20] = c.languageByte;
        const fs::path folder = folder_ / c.name;
        GameData::WritePlayableGame(folder.string(), game);
        WriteSoftwareModeIni(folder);
        if (c.besideProgram)
            fs::rename(folder / "Data" / "BasicData" / "Game.dat", folder / "Game.dat");

        const Headless::RunResult result = RunWithTheKeys(folder);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();

        // The version box is shown while the file is read: in byte 20's language.
        const Language reading = c.languageByte == 1 ? Language::English : Language::Japanese;
        std::vector<ExpectedBox> expected;
        if (c.besideProgram)
            expected.push_back(MissingFileBox(c.beforeData, ProgramFolder(folder) + "Data/BasicData/Game.dat"));
        expected.push_back(VersionBox(reading));
        ASSERT_EQ(result.boxes.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(result.boxes[i].caption, expected[i].caption);
            EXPECT_EQ(result.boxes[i].text, expected[i].text);
            EXPECT_EQ(result.boxes[i].buttons, expected[i].buttons);
        }

        const ShownTexts& texts = c.afterData == Language::English ? EnglishTexts : JapaneseTexts;
        EXPECT_TRUE(Contains(Titles, texts.title)) << Joined(Titles);
        EXPECT_TRUE(AnyFramesTitle(Titles, texts.framesHead, texts.framesTail)) << Joined(Titles);
        EXPECT_TRUE(Contains(Titles, texts.screenshotTitle)) << Joined(Titles);
        ASSERT_EQ(NoticeTexts.size(), 2u);
        EXPECT_EQ(NoticeTexts[0], texts.notice);
        if (c.beforeData == Language::English && c.afterData == Language::English) {
            for (const std::vector<std::string>* texts : {&Titles, &NoticeTexts})
                for (const std::string& text : *texts)
                    EXPECT_TRUE(AllAscii(text)) << text;
            for (const Headless::ShownBox& box : result.boxes)
                EXPECT_TRUE(AllAscii(box.caption + box.text)) << box.caption;
        }
    }
}

// A box shown after the data is read speaks the data's language, and its buttons the
// locale's. An English system and Japanese data (byte 20 at 0, text 7 empty, edit version
// 319: no version box): "Game.dat" goes missing after frame 14 and F12 (frames 15 to 16)
// restarts the game. The restart pass misses the file quietly in the data folder, then
// with warnings beside the program: the missing-file box, in Japanese as the data left the
// language, with its path the program's folder followed by "Game.dat", and the buttons OK
// and Cancel as an English desktop labels them. It is the only box of the run.
TEST_F(LanguageEndToEndTest, ABoxAfterTheDataSpeaksTheDataAndItsButtonsTheLocale)
{
    const e2e::ScopedLocale locale("en_US.UTF-8");
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.texts[0] = "Quest";
    ASSERT_EQ(game.basicData.options[17], 1);
    ASSERT_EQ(game.basicData.options[20], 0);
    ASSERT_EQ(game.basicData.values[18], 319);
    GameData::WritePlayableGame(folder_.string(), game);
    WriteSoftwareModeIni(folder_);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 30;
    options.events = e2e::KeyHeld(SDL_SCANCODE_F12, 15, 16);
    const fs::path basicData = folder_ / "Data" / "BasicData" / "Game.dat";
    options.onFrame = [&basicData](int frame) {
        if (frame == 14)
            fs::remove(basicData);
    };
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_FALSE(fs::exists(basicData));

    ASSERT_EQ(result.boxes.size(), 1u);
    ExpectedBox expected = MissingFileBox(Language::Japanese, ProgramFolder(folder_) + "Game.dat");
    expected.buttons = {"OK", "Cancel"};
    EXPECT_EQ(result.boxes[0].caption, expected.caption);
    EXPECT_EQ(result.boxes[0].text, expected.text);
    EXPECT_EQ(result.boxes[0].type, 1u);   // MB_OKCANCEL
    EXPECT_EQ(result.boxes[0].buttons, expected.buttons);
}

// The demo is an English game: on a Japanese system too its title bar, F8's title and the
// screenshot's title and notice are English ("Demo" and no title addition, software mode
// from "Game.ini"), and nothing it shows holds a byte outside ASCII.
TEST_F(LanguageEndToEndTest, TheDemoIsEnglishOnAJapaneseSystem)
{
    const e2e::ScopedLocale locale("ja_JP.UTF-8");
    GameData::WritePlayableGame(folder_.string(), Demo::DemoGame());
    WriteSoftwareModeIni(folder_);

    const Headless::RunResult result = RunWithTheKeys(folder_);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    EXPECT_TRUE(Contains(Titles, "Demo   [Software Mode]   F4:Change Display / F8:Change Info")) << Joined(Titles);
    EXPECT_TRUE(AnyFramesTitle(Titles, EnglishTexts.framesHead, EnglishTexts.framesTail)) << Joined(Titles);
    EXPECT_TRUE(Contains(Titles, EnglishTexts.screenshotTitle)) << Joined(Titles);
    ASSERT_EQ(NoticeTexts.size(), 2u);
    EXPECT_EQ(NoticeTexts[0], EnglishTexts.notice);
    for (const std::string& text : Titles)
        EXPECT_TRUE(AllAscii(text)) << text;
    for (const std::string& text : NoticeTexts)
        EXPECT_TRUE(AllAscii(text)) << text;
}

}  // namespace
