// Command 10001, the system special command: the tile-mode-1 image lists (sub-code 20),
// folders (16), file copies (18), the screen image's names (17) and the restart request
// (14), and a restart that cannot name the program's executable.
//
// Sub-code 20's text "name=>n,x,y/patterns,frames" sets entry e = n + 1 of the five lists
// (lists of e entries or fewer grow to e + 1), patterns and frames at least 1; "=>5" reads 5 for n and for
// both offsets (fields without their comma or "/" take the whole rest), 1 pattern of 1
// frame. n at or below 0, or above 9,999, changes nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Win32Platform.h"
#include "data/AppRelaunch.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/TextUtil.h"
#include "engine/interpreter/InterpreterTestSupport.h"
#include "interpreter/EventCommands.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "services/EvCmdSystemSpecial.h"

namespace MD_FILE_LOCAL {

using namespace InterpreterTest;

const std::string Refused = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

struct TileImages {
    std::vector<std::string> names;
    std::vector<std::int32_t> x, y, patterns, frames;
    bool operator==(const TileImages&) const = default;
};

TileImages Lists()
{
    const GameSystemState& s = SystemState;
    return {s.mode1FileNames, s.mode1XOffsets, s.mode1YOffsets, s.mode1FrameCounts, s.mode1FrameDurations};
}

class EvCmdSystemSpecialTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        savedState_ = SystemState;
        savedRuntime_ = Runtime;
        savedFolder_ = EngineSettings.exeFolder;
        folder_ = std::filesystem::current_path();
        EngineSettings.exeFolder = folder_.string() + "/";
        SystemState.mode1FileNames.clear();
        SystemState.mode1XOffsets.clear();
        SystemState.mode1YOffsets.clear();
        SystemState.mode1FrameCounts.clear();
        SystemState.mode1FrameDurations.clear();
        Runtime.mode1RebuildRequest = 0;
    }
    void TearDown() override
    {
        SystemState = savedState_;
        Runtime = savedRuntime_;
        EngineSettings.exeFolder = savedFolder_;
        App_RelaunchRequested = false;
        EvSystemSpecial = EvSystemSpecialFacilities{};
        InterpreterFixture::TearDown();
    }

    void Run(std::int32_t subCode, const std::string& text)
    {
        CommonEventList.clear();
        const std::int32_t k = AddCommonEvent({Cmd(10001, {subCode}, 0, {text})});
        RebuildStore();
        EvCommands_RegisterSystemSpecial();
        EventInterpreter I;
        StartCommonEvent(I, k);
        RunFrame(I);
    }

    std::string ReadHost(const std::string& name) const
    {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteHost(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    static std::vector<std::string> ReportLines()
    {
        std::vector<std::string> lines;
        for (const ErrorReport& report : Errors())
            lines.push_back(report.first + " | " + report.second);
        return lines;
    }

    std::filesystem::path folder_;

private:
    GameSystemState savedState_;
    RuntimeState savedRuntime_;
    std::string savedFolder_;
};

TEST_F(EvCmdSystemSpecialTest, TileImageEntries)
{
    Run(20, "img=>3,0,0/4,8");
    TileImages expected{{"", "", "", "", "img"}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 4}, {0, 0, 0, 0, 8}};
    EXPECT_EQ(Lists(), expected);
    EXPECT_EQ(Runtime.mode1RebuildRequest, 1);

    Runtime.mode1RebuildRequest = 0;
    Run(20, "=>5");
    expected = TileImages{{"", "", "", "", "img", "", ""}, {0, 0, 0, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 0, 5},
                          {0, 0, 0, 0, 4, 0, 1}, {0, 0, 0, 0, 8, 0, 1}};
    EXPECT_EQ(Lists(), expected);
    EXPECT_EQ(Runtime.mode1RebuildRequest, 1);

    // Patterns and frames of 0 or below are stored as 1; an entry inside the lists does
    // not grow them.
    Run(20, "b=>1,-2,3/0,-4");
    expected.names[2] = "b";
    expected.x[2] = -2;
    expected.y[2] = 3;
    expected.patterns[2] = 1;
    expected.frames[2] = 1;
    EXPECT_EQ(Lists(), expected);

    // n of 0, below 0 or above 9,999 changes nothing, reports nothing, requests nothing.
    Runtime.mode1RebuildRequest = 0;
    for (const char* text : {"c=>0,1,1/1,1", "c=>-3", "c=>2147483647,1,1/1,1", "c=>10000"})
        Run(20, text);
    EXPECT_EQ(Lists(), expected);
    EXPECT_EQ(Runtime.mode1RebuildRequest, 0);
    EXPECT_TRUE(Errors().empty());

    // "RESET" empties every list without a reload request.
    Run(20, "RESET");
    EXPECT_EQ(Lists(), TileImages{});
    EXPECT_EQ(Runtime.mode1RebuildRequest, 0);

    Run(20, "no arrow");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "[MapSetting Error] Not found \"=>\"");
}

TEST_F(EvCmdSystemSpecialTest, LargestEntryGrowsTheListsOnce)
{
    Run(20, "z=>9999");
    EXPECT_EQ(SystemState.mode1FileNames.size(), 10001u);
    EXPECT_EQ(SystemState.mode1FrameDurations.size(), 10001u);
    EXPECT_EQ(SystemState.mode1FileNames[10000], "z");
}

TEST_F(EvCmdSystemSpecialTest, CopyReplacesTheDestinationOnlyWhenComplete)
{
    WriteHost("a.txt", "new text");
    WriteHost("b.txt", "old");
    Run(18, "a.txt>>b.txt");
    EXPECT_EQ(ReadHost("b.txt"), "new text");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "b.txt.copying"));

    // A missing source keeps the destination.
    WriteHost("b.txt", "old");
    Run(18, "none.txt>>b.txt");
    EXPECT_EQ(ReadHost("b.txt"), "old");
    EXPECT_TRUE(Errors().empty());

    // Into a folder of the game, with a Japanese name.
    std::filesystem::create_directory(folder_ / "d");
    Run(18, "a.txt>>d/\xE3\x81\x82.txt");
    EXPECT_EQ(ReadHost("d/\xE3\x81\x82.txt"), "new text");

    Run(18, "a.txt b.txt");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "[Copy Error] Not found \">>\"");
}

TEST_F(EvCmdSystemSpecialTest, NamesOutsideTheGameFolderOrOfProgramCodeAreRefused)
{
    WriteHost("a", "x");
    struct Case {
        std::int32_t subCode;
        const char* text;
        const char* refused;
    };
    const Case cases[] = {
        {18, "a>>../b", "../b"},
        {18, "/etc/x>>b", "/etc/x"},
        {18, "a>>x.dll", "x.dll"},
        {18, "a>>lib/x.so.1", "lib/x.so.1"},
        {18, "a>>X.EXE", "X.EXE"},
        {16, "../md-special-x", "../md-special-x"},
        {16, "C:x", "C:x"},
        {17, "../a.jpg", "../a.jpg"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Run(c.subCode, c.text);
        EXPECT_EQ(ReportLines(), std::vector<std::string>{Refused + " | " + c.refused}) << c.text;
    }
    for (const char* name : {"b", "x.dll", "lib", "X.EXE"})
        EXPECT_FALSE(std::filesystem::exists(folder_ / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "b"));
    EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "md-special-x"));
}

TEST_F(EvCmdSystemSpecialTest, CreatesFoldersInTheGameFolder)
{
    Run(16, "shots");
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "shots"));
    Run(16, "shots");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdSystemSpecialTest, ScreenImageGoesToTheFacilityWithTheGameFolderPath)
{
    static std::vector<std::string> saved;
    saved.clear();
    // Without the library's image saving nothing is written and nothing is reported.
    Run(17, "shots/a.jpg");
    EXPECT_TRUE(Errors().empty());
    EvSystemSpecial.saveScreenJpeg = [](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                        const std::string& path, int quality, int sampling) {
        saved.push_back(std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
                        std::to_string(y2) + " " + path + " " + std::to_string(quality) + " " +
                        std::to_string(sampling));
        return 0;
    };
    Run(17, "shots/a.jpg");
    // The screen size without the program around it is the game's own: 640 x 480.
    EXPECT_EQ(saved, std::vector<std::string>{"0,0,640,480 " + folder_.string() + "/shots/a.jpg 95 1"});
}

TEST_F(EvCmdSystemSpecialTest, RestartEndsTheSceneAndAsksForAStart)
{
    Ev_SetSceneIndex(1);
    Run(14, "");
    EXPECT_TRUE(App_RelaunchRequested);
    EXPECT_EQ(Ev_SceneIndex(), -1);
    EXPECT_GE(Ev_CommandsThisFrame, Ev_CommandsPerFrameLimit);

    // Other sub-codes do nothing.
    App_RelaunchRequested = false;
    Ev_SetSceneIndex(1);
    for (const std::int32_t subCode : {13, 15, 19, 21, 0, -14})
        Run(subCode, "a>>b");
    EXPECT_FALSE(App_RelaunchRequested);
    EXPECT_EQ(Ev_SceneIndex(), 1);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdSystemSpecialTest, ARestartThatCannotNameTheExecutableIsReportedAndTheGameGoesOn)
{
    const std::string text =
        "【再起動】実行ファイルの場所がわからないため再起動できません。ゲームはこのまま続きます。";
    // A game folder so deep that "<folder>\Game.exe" does not fit the layer's answer of
    // 4,096 units: the layer cannot name the executable.
    Platform::SetGameFolder((u"Z:\\" + std::u16string(4100, u'd')).c_str());
    Ev_SetSceneIndex(1);
    CommonEventList.clear();
    const std::int32_t k = AddCommonEvent({Cmd(10001, {14}), AddCommand(NormalVariable(1), 1)});
    RebuildStore();
    EvCommands_RegisterAll();
    EvCommands_RegisterSystemSpecial();
    EventInterpreter I;
    StartCommonEvent(I, k);
    RunFrame(I);
    Platform::SetGameFolder(nullptr);

    EXPECT_FALSE(App_RelaunchRequested);
    EXPECT_EQ(Ev_SceneIndex(), 1);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 1) << "the next command ran in the same frame";
    EXPECT_EQ(Logs(), std::vector<std::string>{text});
    EXPECT_EQ(Str_CodePageToUtf8(EvDebugOutput.text.c_str(), nullptr, DataFile_TextLocaleName()),
              text + " -->[ｺﾓﾝ0/0行]\r\n");
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
