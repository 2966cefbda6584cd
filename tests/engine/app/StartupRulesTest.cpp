// The command-line words, screen geometry and frame length that start-up takes from its
// inputs.
#include <gtest/gtest.h>

#include <string>

#include "app/StartupRules.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"

namespace MD_FILE_LOCAL {

// Joins count copies of word with single spaces, with no space before the first, so a count of 0
// or less gives an empty string; for example Words(39, "x") + " Test_Of_Main" puts Test_Of_Main at
// word 40.
std::string Words(int count, const std::string& word)
{
    std::string line;
    for (int i = 0; i < count; ++i) {
        line += (i == 0 ? "" : " ") + word;
    }
    return line;
}

TEST(StartupRulesTest, CommandLineWords)
{
    // One command line and the four results expected from App_ParseCommandLine; folder is the
    // expected name with its trailing slash.
    struct Case {
        const char* name;
        std::string line;
        int testPlay;
        bool folderGiven;
        std::string folder;
        int debugWindow;
    };
    // The rules these rows encode: "-f" takes the following word as the folder and appends "/",
    // even when that word is empty or a keyword, and a later "-f" replaces an earlier one; spaces
    // and tabs both split words; a doubled space gives an empty word that stops the scan unless
    // "-f" consumes it; only the first 40 words are looked at; keywords match case-sensitively;
    // each Use_Debug_Window adds one request.
    const Case cases[] = {
        {"empty", "", 0, false, "", 0},
        {"test play", "Test_Of_Main", 1, false, "", 0},
        {"folder", "-f MyData", 0, true, "MyData/", 0},
        {"folder as last word", "Test_Of_Main -f", 1, true, "/", 0},
        {"folder word is not examined", "-f Test_Of_Main", 0, true, "Test_Of_Main/", 0},
        {"last folder wins", "-f a -f b", 0, true, "b/", 0},
        {"after an empty word", "x  Test_Of_Main", 0, false, "", 0},
        {"empty word consumed by -f", "-f  Test_Of_Main", 1, true, "/", 0},
        {"40th word", Words(39, "x") + " Test_Of_Main", 1, false, "", 0},
        {"41st word", Words(40, "x") + " Test_Of_Main", 0, false, "", 0},
        {"-f as 40th word", Words(39, "x") + " -f", 0, true, "/", 0},
        {"tabs separate", "Use_Debug_Window\tTest_Of_Main", 1, false, "", 1},
        {"debug window twice", "Use_Debug_Window -f Use_Debug_Window", 0, true, "Use_Debug_Window/", 2},
        {"debug window after empty", "Test_Of_Main  Use_Debug_Window", 1, false, "", 0},
        {"case matters", "test_of_main -F x", 0, false, "", 0},
    };
    // SCOPED_TRACE puts the case name on every failure, since all rows share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineOptions options = App_ParseCommandLine(c.line);
        EXPECT_EQ(options.testPlay, c.testPlay);
        EXPECT_EQ(options.dataFolderGiven, c.folderGiven);
        EXPECT_EQ(options.dataFolderName, c.folder);
        EXPECT_EQ(options.debugWindowRequests, c.debugWindow);
    }
}

// A 300-byte folder word keeps only 255 bytes before "/" is added, and the word after it is still
// read.
TEST(StartupRulesTest, LongWordKeepsItsFirst255Bytes)
{
    const std::string longName(300, 'd');
    const CommandLineOptions options = App_ParseCommandLine("-f " + longName + " Test_Of_Main");
    EXPECT_EQ(options.dataFolderName, std::string(255, 'd') + "/");
    EXPECT_EQ(options.testPlay, 1);

    // The splitter always returns 40 slots: "a b" fills two and leaves 38 empty strings.
    const std::vector<std::string> words = App_SplitCommandLine("a b");
    ASSERT_EQ(words.size(), 40u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[1], "b");
    for (std::size_t i = 2; i < words.size(); ++i) {
        EXPECT_TRUE(words[i].empty()) << i;
    }
}

TEST(StartupRulesTest, ScreenGeometry)
{
    // Inputs to App_ScreenGeometry (requested size, tile option, snap mode, current tile size) and
    // the expected geometry.
    struct Case {
        const char* name;
        int width, height, tileOption, snap, currentTile;
        ScreenGeometry expected;
    };
    // In these rows, a 320 x 240 result is doubled to 640 x 480 with pixel scale 2. Snap 0 keeps
    // the size. Snap 1 and 2 move to the nearest entry of a size list, measured as width
    // difference plus height difference; for example, 330 x 250 is 20 from 320 x 240. Tile options
    // 16, 32, 40 and 48 are taken, while 24 and 0 keep the current tile size.
    const Case cases[] = {
        {"plain", 640, 480, 32, 0, 32, {1, 640, 480, 32}},
        {"320 x 240 doubles", 320, 240, 16, 0, 32, {2, 640, 480, 16}},
        {"no snap keeps size", 800, 480, 48, 0, 32, {1, 800, 480, 48}},
        // 848 x 480 is 48 away, 800 x 600 is 120 away.
        {"snap 800 x 480", 800, 480, 40, 1, 32, {1, 848, 480, 40}},
        {"snap to 320 x 240 doubles", 330, 250, 32, 2, 32, {2, 640, 480, 32}},
        // 848 x 480 and 854 x 480 are both 3 away: the first wins.
        {"tie goes to first", 851, 480, 32, 1, 32, {1, 848, 480, 32}},
        {"snap 1280 x 800", 1280, 800, 32, 1, 32, {1, 1280, 720, 32}},
        {"odd tile keeps current", 640, 480, 24, 0, 40, {1, 640, 480, 40}},
        {"zero tile keeps current", 640, 480, 0, 0, 32, {1, 640, 480, 32}},
        // Further than 99999 from every entry: nothing is nearer, the size stays.
        {"too far to snap", 65535, 65535, 32, 1, 32, {1, 65535, 65535, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenGeometry g = App_ScreenGeometry(c.width, c.height, c.tileOption, c.snap, c.currentTile);
        EXPECT_EQ(g.pixelScale, c.expected.pixelScale);
        EXPECT_EQ(g.screenWidth, c.expected.screenWidth);
        EXPECT_EQ(g.screenHeight, c.expected.screenHeight);
        EXPECT_EQ(g.tileSize, c.expected.tileSize);
    }
}

TEST(StartupRulesTest, FrameUnitsAndColourDepth)
{
    // Each row is a rate and its frame units. The rows fit 60 divided by the rate, remainder
    // dropped: 7 gives 8 and 20 gives 3. A rate below 1 gives 60 and a rate above 60 gives 1.
    const int fps[][2] = {{60, 1}, {30, 2}, {20, 3}, {7, 8}, {1, 60}, {0, 60}, {-5, 60}, {61, 1}, {255, 1}};
    for (const auto& row : fps) {
        EXPECT_EQ(App_FrameUnits(row[0]), row[1]) << row[0];
    }
    // 16 stays 16, while 24 and 32 both give 32.
    EXPECT_EQ(App_ColourDepth(16), 16);
    EXPECT_EQ(App_ColourDepth(24), 32);
    EXPECT_EQ(App_ColourDepth(32), 32);
}

}  // namespace

namespace MD_FILE_LOCAL {

// Copies the global EngineSettings and BasicGameData before each test and writes them back after,
// so the App_Apply calls below leave nothing behind for later tests.
class StartupApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_ = EngineSettings;
        data_ = BasicGameData;
    }
    void TearDown() override
    {
        EngineSettings = settings_;
        BasicGameData = data_;
    }

private:
    EngineSettingsRecord settings_;
    BasicGameDataRecord data_;
};

TEST_F(StartupApplyTest, CommandLineReachesTheSettings)
{
    // Preset so the test can see "-f Other" replace it, and later see that a line without "-f"
    // leaves it alone while testPlay drops back to 0.
    EngineSettings.dataFolderName = "Data/";
    App_ApplyCommandLine("Test_Of_Main -f Other");
    EXPECT_EQ(EngineSettings.commandLine, "Test_Of_Main -f Other");
    EXPECT_EQ(EngineSettings.testPlay, 1);
    EXPECT_EQ(EngineSettings.dataFolderName, "Other/");
    App_ApplyCommandLine("");
    EXPECT_EQ(EngineSettings.testPlay, 0);
    EXPECT_EQ(EngineSettings.dataFolderName, "Other/");
    // A null line is taken as an empty command line.
    App_ApplyCommandLine(nullptr);
    EXPECT_EQ(EngineSettings.commandLine, "");
}

TEST_F(StartupApplyTest, GameGeometryReachesTheSettings)
{
    // Built by hand. Values 16 and 17 are the requested width and height. Option 0 is the tile
    // size, option 4 the rate (60 / 30 = 2 frame units), and option 21 is snap mode 1, which turns
    // 800 x 480 into 848 x 480.
    BasicGameDataRecord data;
    data.options.assign(35, 0);
    data.values.assign(22, 0);
    data.values[16] = 800;
    data.values[17] = 480;
    data.options[0] = 40;
    data.options[4] = 30;
    data.options[21] = 1;
    EngineSettings.tileSize = 32;
    App_ApplyGameGeometry(data);
    EXPECT_EQ(EngineSettings.pixelScale, 1);
    EXPECT_EQ(EngineSettings.screenWidth, 848);
    EXPECT_EQ(EngineSettings.screenHeight, 480);
    EXPECT_EQ(EngineSettings.tileSize, 40);
    EXPECT_EQ(EngineSettings.frameUnits, 2);
    // The apply step writes 1 into options 22 to 31 and leaves every other option as set above.
    for (int i = 0; i < 35; ++i) {
        EXPECT_EQ(data.options[i], (i >= 22 && i <= 31) ? 1 : (i == 0 ? 40 : i == 4 ? 30 : i == 21 ? 1 : 0)) << i;
    }

    // A record without options or values: the default screen, 60 ticks per frame,
    // nothing written.
    BasicGameDataRecord empty;
    // Both vectors are cleared so the apply step has nothing to read. The tile size stays 40,
    // carried over from the first call, as no tile option exists.
    empty.options.clear();
    empty.values.clear();
    App_ApplyGameGeometry(empty);
    EXPECT_EQ(EngineSettings.screenWidth, 640);
    EXPECT_EQ(EngineSettings.screenHeight, 480);
    EXPECT_EQ(EngineSettings.tileSize, 40);
    EXPECT_EQ(EngineSettings.frameUnits, 60);
    EXPECT_TRUE(empty.options.empty());
}

}  // namespace
