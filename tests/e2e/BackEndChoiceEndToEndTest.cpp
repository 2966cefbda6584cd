// MD_BACK_END as a user sets it for the built Game, run as a child process under SDL's
// dummy drivers in test play (which writes the library's log, "Log.txt"), until the
// library's start has ended ("ZEdirirの初期化処理終了"); SIGTERM then ends it as a closed
// window would. The GL here is llvmpipe, on which the machine's own choice offers no
// Direct3D module:
// - "d3d11" offers Direct3D 11 whatever the GL: the log names its feature level;
// - "SoftModeFlag=1" in "Game.ini" forbids the hardware whatever the variable asks: no
//   Direct3D module is even loaded;
// - a name it does not know is said on stderr, and the default is kept: Direct3D 11 is
//   not offered ("d3d11.dll の読み込み.... 失敗").

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcessSupport.h"
#include "EndToEndSupport.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

using BackEndChoiceEndToEndTest = e2e::GameFolderTest;

std::string ReadText(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = e2e::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(BackEndChoiceEndToEndTest, TheVariableOffersABackEndUnlessSoftModeForbidsTheHardware)
{
    struct Case {
        const char* what;
        const char* backEnd;
        const char* ini;   // nullptr: none
        std::vector<const char*> logHas;
        std::vector<const char*> logLacks;
        const char* said;   // on stderr; nullptr: nothing of MD_BACK_END
    };
    const Case cases[] = {
        {"Direct3D 11 asked for", "d3d11", nullptr, {"使用する機能レベル:D3D_FEATURE_LEVEL_11_0"}, {}, nullptr},
        {"Direct3D 11 asked for in soft mode",
         "d3d11",
         "[DEFAULT]\r\nSoftModeFlag=1\r\n",
         {},
         {"d3d11.dll", "d3d9.dll", "使用する機能レベル"},
         nullptr},
        {"a name it does not know",
         "directx",
         nullptr,
         {"d3d11.dll の読み込み.... 失敗"},
         {"使用する機能レベル"},
         "Game: MD_BACK_END=directx is no back end (software, d3d11, d3d9 or machine); the default, machine, is "
         "kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path game = folder_ / c.backEnd / (c.ini != nullptr ? "soft" : "plain");
        GameData::WritePlayableGame(game.string(), GameData::StarterGame());
        if (c.ini != nullptr)
            std::ofstream(game / "Game.ini", std::ios::binary) << c.ini;
        const fs::path output = game / "output.txt";
        e2e::ChildProcess player({MD_GAME_EXE, "Test_Of_Main"}, game,
                                 {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"MD_BACK_END", c.backEnd}},
                                 output);
        ASSERT_TRUE(player.Started());
        const bool started = e2e::WaitUntil(std::chrono::seconds(180), [&] {
            return ReadText(game / "Log.txt").find("ZEdirirの初期化処理終了") != std::string::npos;
        });
        player.End();
        const std::optional<int> status = player.Wait(std::chrono::seconds(120));
        const std::string log = ReadText(game / "Log.txt");
        const std::string said = ReadText(output);
        ASSERT_TRUE(started) << said << log;
        EXPECT_EQ(status, std::optional<int>(0)) << said;
        for (const char* line : c.logHas)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const char* line : c.logLacks)
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
        if (c.said != nullptr)
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        else
            EXPECT_EQ(said.find("MD_BACK_END"), std::string::npos) << said;
    }
}

}  // namespace
