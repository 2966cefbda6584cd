// The window title before play: the game's title, and the start-up notice with its gauge.
#include <gtest/gtest.h>

#include <string>

#include "app/WindowTitle.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"

namespace MD_FILE_LOCAL {

// Saves EngineSettings and the game texts. It then sets software mode off and gives a 13-text
// record whose title "Quest" and addition " II" form the game title. Everything is restored after
// each test.
class WindowTitleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings_ = EngineSettings;
        savedTexts_ = BasicGameData.texts;
        EngineSettings.softMode = 0;
        BasicGameData.texts.assign(13, std::string());
        BasicGameData.texts[0] = "Quest";
        BasicGameData.texts[1] = " II";
    }
    void TearDown() override
    {
        EngineSettings = savedSettings_;
        BasicGameData.texts = savedTexts_;
    }

private:
    EngineSettingsRecord savedSettings_;
    std::vector<std::string> savedTexts_;
};

TEST_F(WindowTitleTest, GaugeSteps)
{
    // Language 0 gives the Japanese text and 1 the English one. step is the gauge position, and a
    // nonzero softMode appends the software-mode mark.
    struct Case {
        int language;
        int softMode;
        int step;
        std::string expected;
    };
    const std::string jp = "起動中です、初期化処理を行っています ";
    const std::string en = "Starting up, initializing system ";
    // Step n fills the first n of four gauge cells (■ in Japanese, / in English); softMode 1 and 2
    // both add the mark.
    const Case cases[] = {
        {0, 0, 0, jp + "□ □ □ □   "},
        {0, 0, 2, jp + "■ ■ □ □   "},
        {0, 0, 4, jp + "■ ■ ■ ■   "},
        {0, 1, 1, jp + "■ □ □ □   【ソフトウェアモード】"},
        {1, 0, 0, en + "||||  "},
        {1, 0, 3, en + "///|  "},
        {1, 2, 4, en + "////  [Software Mode]"},
    };
    for (const Case& c : cases) {
        EngineSettings.language = c.language;
        EngineSettings.softMode = c.softMode;
        EXPECT_EQ(App_WindowTitleText(c.step), c.expected) << c.language << " " << c.step;
    }
}

TEST_F(WindowTitleTest, GameTitleNeverShowsTheSoftwareMark)
{
    // Step -1 gives the game title: text 0, then text 1, then the key hint, with the same result
    // for softMode 0 and 1.
    for (int softMode : {0, 1}) {
        EngineSettings.softMode = softMode;
        EngineSettings.language = 0;
        EXPECT_EQ(App_WindowTitleText(-1), "Quest II　 　 F4:画面変更 / F8:情報変更");
        EngineSettings.language = 1;
        EXPECT_EQ(App_WindowTitleText(-1), "Quest II      F4:Change Display / F8:Change Info");
    }
    // A record cut short has no addition.
    BasicGameData.texts.resize(1);
    // With text 1 gone, only text 0 comes before the key hint.
    EXPECT_EQ(App_WindowTitleText(-1), "Quest      F4:Change Display / F8:Change Info");
}

}  // namespace
