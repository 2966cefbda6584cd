// Single values of a save file written and read by event commands, on the stepped clock.
// A common event that runs once at the start
//   1. reads variable 2,000,005 and string 3,000,002 of slot 4 into variable 12 and
//      string 3 (command 221): what an earlier run left there, 0 and "" when none did;
//   2. writes 77 into variable 2,000,005 of slot 4 and "abc" into its string 3,000,002
//      (command 222, the text from string 9, set by command 122);
//   3. reads both back in the same frame into variable 10 and string 1 (command 221).
// The first run finds no slot 4: 0 and "" first, 77 and "abc" after the writes, all from
// the store, and the frame's flush leaves Save/SaveData04.sav. A second runner process on
// the same folder finds that file: its first reads already give 77 and "abc".
#include <gtest/gtest.h>


#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "data/BasicGameData.h"
#include "data/ErrorLog.h"
#include "data/EngineSettings.h"
#include "interpreter/VariableStore.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"

namespace MD_FILE_LOCAL {

using e2e::Command;
using e2e::NormalVariable;

constexpr std::int32_t Text(std::int32_t n)
{
    return 3000000 + n;
}
constexpr const char Title[] = "Values";

void WriteGame(const std::filesystem::path& folder)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.texts[0] = Title;
    game.commonEvents.events = {e2e::RunOnceAtStart(
        "Values", {
                      Command({221, NormalVariable(12), 4, NormalVariable(5), 0}),
                      Command({221, Text(3), 4, Text(2), 0}),
                      Command({122, Text(9), 0, 0}, {"abc"}),
                      Command({222, 77, 4, NormalVariable(5), 0}),
                      Command({222, Text(9), 4, Text(2), 0}),
                      Command({221, NormalVariable(10), 4, NormalVariable(5), 0}),
                      Command({221, Text(1), 4, Text(2), 0}),
                  })};
    GameData::WritePlayableGame(folder.string(), game);
}

using SaveValueEndToEndTest = e2e::GameFolderTest;

TEST_F(SaveValueEndToEndTest, ValuesWrittenIntoASaveAreReadBackAndReachItsFileForTheNextProcess)
{
    WriteGame(folder_);
    const std::vector<std::int32_t> watched = {NormalVariable(12), Text(3), NormalVariable(10), Text(1)};

    Headless::RunOptions first;
    first.gameFolder = folder_.string();
    first.steppedClock = true;
    first.frames = 10;
    first.variables = watched;
    first.copySaves = {{"Save/SaveData04.sav", (folder_ / "kept.sav").string()}};
    const Headless::RunResult ran = Headless::RunGame(first);
    e2e::ExpectRunWentWell(ran, 10);
    const std::vector<std::pair<std::int32_t, std::string>> firstValues = {
        {NormalVariable(12), "0"}, {Text(3), ""}, {NormalVariable(10), "77"}, {Text(1), "abc"}};
    EXPECT_EQ(ran.variables, firstValues);

    // The kept copy is a whole save that the loader reads with both values (in the game
    // folder, whose variable database definitions a save's copy of it takes).
    {
        const EngineSettingsRecord keptSettings = EngineSettings;
        const std::vector<std::string> keptTexts = BasicGameData.texts;
        WCHAR current[4096];
        ASSERT_GT(GetCurrentDirectoryW(4096, current), 0u);
        ASSERT_TRUE(SetCurrentDirectoryW(Platform::FromHostPath(folder_.string()).c_str()));
        const std::u16string wide = Platform::FromHostPath(folder_.string());
        std::string gameFolder(wide.begin(), wide.end());
        for (char& ch : gameFolder)
            if (ch == '\\')
                ch = '/';
        EngineSettings.exeFolder = gameFolder + "/";
        EngineSettings.dataFolderName = "Data/";
        EngineSettings.dataFolderPath = EngineSettings.exeFolder + "Data/";
        BasicGameData.texts.assign(1, Title);
        SnapStore_Reset();
        ASSERT_TRUE(Save_LoadFromFile(0, false, false, "kept.sav"));
        GameSnapshot& kept = SnapStore_Get(EngineSettings.exeFolder + "kept.sav");
        EXPECT_EQ(Var_GetInt(kept.variables, NormalVariable(5)), 77);
        EXPECT_EQ(Var_GetString(kept.variables, Text(2)), "abc");
        EXPECT_TRUE(kept.variableDb.types.empty());
        SnapStore_Reset();
        BasicGameData.texts = keptTexts;
        EngineSettings = keptSettings;
        SetCurrentDirectoryW(current);
    }

    // A second process on the same folder reads the file the first one left.
    const e2e::Ran second = e2e::RunCommand(e2e::Quoted(MD_HEADLESS_EXE) + " --game " + e2e::Quoted(folder_.string()) +
                                          " --stepped-clock --frames 10 --var " + std::to_string(NormalVariable(12)) +
                                          "," + std::to_string(Text(3)));
    const std::string& output = second.output;
    EXPECT_EQ(second.status, 0) << output;
    EXPECT_NE(output.find(std::to_string(NormalVariable(12)) + "=77\n"), std::string::npos) << output;
    EXPECT_NE(output.find(std::to_string(Text(3)) + "=abc\n"), std::string::npos) << output;
}

// A save started from nothing holds new state and no variable database: applied as a
// load it ends the game. The load command writes the pending value first, so the file it
// loads is whole.
TEST_F(SaveValueEndToEndTest, ASaveStartedFromNothingEndsTheGameWhenItIsLoaded)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.texts[0] = Title;
    game.commonEvents.events = {e2e::RunOnceAtStart("Load", {
                                                                Command({222, 77, 4, NormalVariable(5), 0}),
                                                                Command({220, 1, 4}),
                                                            })};
    GameData::WritePlayableGame(folder_.string(), game);
    ErrWin_LastReport.clear();

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 20;
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    // The report alone: nothing of the save was run (its map has no name).
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    const bool named = ErrWin_LastReport.find("マップならびに可変DB情報が保存されていないセーブデータ") != std::string::npos ||
                       ErrWin_LastReport.find("Loaded save data with no map or Variant DB saved") != std::string::npos;
    EXPECT_TRUE(named) << ErrWin_LastReport;
    EXPECT_GT(std::filesystem::file_size(folder_ / "Save" / "SaveData04.sav"), 20u);
}

}  // namespace
