// The Live2D module in the whole program: a generated game in test play (so that the
// library writes "Log.txt" into the game folder) with a test core copied beside its data
// as libLive2DCubismCore.so, the name the player looks for.
//
// Worked from the rules:
// - The library starts the Live2D module after graphics; the headless run draws in
//   software (GraphicsApiType 0), so the core is loaded and logged, every entry point is
//   resolved, the shader set-up is refused and the module tears down again. The log holds
//   "Live2DCubismCore.dll の読み込みに成功しました" and no error line; the game runs on.
// - The core lacking csmResetDrawableDynamicFlags (entry 36, 4 argument bytes, one tab)
//   is loaded and logged, then the check stops at that entry:
//   "Error : Live2D API _csmResetDrawableDynamicFlags@4", a tab, "を取得できませんでした".
//   The game runs on without Live2D.
// The log writes each line feed as CR LF.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "MdLog.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

const std::string kLoadedLine = "Live2DCubismCore.dll の読み込みに成功しました\r\n";

class Live2DEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = e2e::MakeTempFolder("live2d");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { e2e::RemoveFolder(folder_); }

    // Plays the starter game in test play for 30 frames with the core beside it; the log's text.
    std::string PlayWithCore(const char* core)
    {
        GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
        fs::copy_file(core, folder_ / "libLive2DCubismCore.so");
        // The log keeps the folder of its first line for the process: this run's is its own.
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.gameWords = {"Test_Of_Main"};
        options.frames = 30;
        options.steppedClock = true;
        const Headless::RunResult result = Headless::RunGame(options);
        e2e::ExpectRunWentWell(result, 30);
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        const std::vector<std::uint8_t> bytes = e2e::ReadBytes(folder_ / "Log.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path folder_;
};

TEST_F(Live2DEndToEndTest, TheCoreBesideTheGameIsLoadedAndLogged)
{
    const std::string log = PlayWithCore(MD_TEST_CUBISM_CORE);
    EXPECT_NE(log.find(kLoadedLine), std::string::npos) << log;
    EXPECT_EQ(log.find("Error : Live2D API"), std::string::npos) << log;
}

TEST_F(Live2DEndToEndTest, ACoreLackingAnEntryPointIsReportedAndTheGameRunsOn)
{
    const std::string log = PlayWithCore(MD_TEST_CUBISM_CORE_WITHOUT_RESET);
    EXPECT_NE(log.find(kLoadedLine), std::string::npos) << log;
    EXPECT_NE(log.find("Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
