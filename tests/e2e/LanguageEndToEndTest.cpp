// One language on screen: a game that asks for no message language of its own (Japanese
// data with option byte 20 at 0, as every new game has) shows the player's own texts in
// the language of the system locale, from the start-up box to the title bar, F8's title
// and the screenshot's title and notice.
//
// Worked from the catalogue's rows (the game's title "Quest", no title addition,
// "SoftModeFlag" 1 in "Game.ini", no cursor lock, F5 permitted):
// - the edit-version box (value 18 = 325 > 319): caption "エラー" / "Error"; its two %s
//   are "3.25" (325 / 100 and 325 mod 100 as "%d.%02d") and "3.19";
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
// In English no text shown holds a byte outside ASCII: nothing is left in Japanese.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PackagingWriter.h"
#include "PlayableGameWriter.h"
#include "services/DebugKeys.h"
#include "services/DebugOverlay.h"

namespace {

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

using LanguageEndToEndTest = e2e::GameFolderTest;

TEST_F(LanguageEndToEndTest, ThePlayersTextsFollowTheSystemLocale)
{
    struct Case {
        const char* locale;
        bool english;
        const char* boxCaption;
        const char* boxText;
        const char* title;
        const char* framesHead;
        const char* framesTail;
        const char* screenshotTitle;
        const char* notice;
    };
    const Case cases[] = {
        {"en_US.UTF-8", true, "Error",
         "Game.exe version is older than the game data. \r\n"
         "You should use the new Game.exe.\r\n\r\n"
         "Game data version : 3.25\r\n"
         "Game.exe version : 3.19",
         "Quest   [Software Mode]   F4:Change Display / F8:Change Info", "[ScreenFPS",
         "] [High Spec/Smooth(Change w/ F5)]   F8:Change Info", "Taking Screenshot. Please wait.", "Screenshot taken"},
        {"ja_JP.UTF-8", false, "エラー",
         "編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n"
         "古いため、クラッシュする可能性があります。\r\n"
         "その場合は新しいGame.exeを使用してください。\r\n\r\n"
         "ゲームデータのバージョン:3.25\r\n"
         "Game.exeのバージョン:3.19",
         "Quest 　【ソフトウェアモード】　 F4:画面変更 / F8:情報変更", "[描画FPS",
         "] [高スペック用/なめらか(F5で変更)]　 F8:情報変更",
         "スクリーンショット撮影中です、しばらくお待ち下さい", "スクリーンショットを撮影しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const e2e::ScopedLocale locale(c.locale);
        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.basicData.texts[0] = "Quest";
        game.basicData.values[18] = 325;
        ASSERT_EQ(game.basicData.options[17], 1);   // Japanese data ...
        ASSERT_EQ(game.basicData.options[20], 0);   // ... that names no message language
        const std::filesystem::path folder = folder_ / (c.english ? "en" : "ja");
        GameData::WritePlayableGame(folder.string(), game);
        GameData::GameIniSettings ini;
        ini.softModeFlag = 1;
        {
            std::ofstream out(folder / "Game.ini", std::ios::binary);
            out << GameData::GameIniText(ini);
        }

        Headless::RunOptions options;
        options.gameFolder = folder.string();
        options.steppedClock = true;
        options.frames = 45;
        for (const auto& [key, frame] : {std::pair{SDL_SCANCODE_F8, 20}, std::pair{SDL_SCANCODE_PRINTSCREEN, 30},
                                         std::pair{SDL_SCANCODE_ESCAPE, 31}})
            for (const Headless::ScriptEvent& event : e2e::KeyHeld(key, frame, frame + 1))
                options.events.push_back(event);
        Headless::RunResult result;
        {
            const ShownTextRecorder recorder;
            result = Headless::RunGame(options);
        }
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();

        ASSERT_EQ(result.boxes.size(), 1u);
        EXPECT_EQ(result.boxes[0].caption, c.boxCaption);
        EXPECT_EQ(result.boxes[0].text, c.boxText);
        EXPECT_TRUE(Contains(Titles, c.title)) << Joined(Titles);
        EXPECT_TRUE(AnyFramesTitle(Titles, c.framesHead, c.framesTail)) << Joined(Titles);
        EXPECT_TRUE(Contains(Titles, c.screenshotTitle)) << Joined(Titles);
        ASSERT_EQ(NoticeTexts.size(), 2u);
        EXPECT_EQ(NoticeTexts[0], c.notice);
        if (c.english) {
            for (const std::string& text : Titles)
                EXPECT_TRUE(AllAscii(text)) << text;
            EXPECT_TRUE(AllAscii(result.boxes[0].caption + result.boxes[0].text));
        }
    }
}

}  // namespace
