// The error report: the error log's bytes, the lines without the game folder, the panel's
// layout, the debug log with the running event's place, and silence while the game
// restarts. The panel drawn on a running library is ErrorPanelTest's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/ErrorWindow.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "engine/data/GameDataTestSupport.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"

namespace MD_FILE_LOCAL {

int Refreshes = 0;

void CountRefresh()
{
    ++Refreshes;
}

class ErrorLogTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        savedExeFolder_ = EngineSettings.exeFolder;
        EngineSettings.exeFolder = "/games/mine/";
        Ev_ResetServices();
        Scene_ResetServices();
        EvDebugOutput = EvDebugOutputState{};
        ErrWin_LastReport.clear();
        Ev_CommandsThisFrame = 0;
        Ev_Position = EvPosition{};
        Refreshes = 0;
    }
    void TearDown() override
    {
        Ev_ResetServices();
        Scene_ResetServices();
        EvDebugOutput = EvDebugOutputState{};
        Ev_CommandsThisFrame = 0;
        EngineSettings.exeFolder = savedExeFolder_;
        GameFolderTest::TearDown();
    }

    std::string LogBytes() const
    {
        std::ifstream in(folder_ + "/Game_ErrorLog.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool LogExists() const { return std::filesystem::exists(folder_ + "/Game_ErrorLog.txt"); }

private:
    std::string savedExeFolder_;
};

TEST_F(ErrorLogTest, ReportWritesThreeLinesAndSeparatorEndingInCrCrLf)
{
    SceneServices.DebugWin_Refresh = CountRefresh;
    ErrWin_Show(false, "first", "second", "third");
    ErrWin_Show(false, "again", "", "x");
    EXPECT_EQ(LogBytes(),
              "first\r\r\nsecond\r\r\nthird\r\r\n--------------------\r\r\n"
              "again\r\r\n\r\r\nx\r\r\n--------------------\r\r\n");
    EXPECT_EQ(ErrWin_LastReport, "again\n\nx");
    EXPECT_EQ(Refreshes, 2);
    // Without a running library nothing ends the game.
    EXPECT_EQ(Ev_SceneIndex(), 1);
    EXPECT_EQ(Ev_CommandsThisFrame, 0);
    // The third line carries the running event's place, in the data code page (here
    // 932, where the line mark is 8D 73), and then the line end.
    EXPECT_EQ(EvDebugOutput.text, "first\r\nsecond\r\nthird -->[0\x8D\x73]\r\nagain\r\n\r\nx -->[0\x8D\x73]\r\n");
    EXPECT_TRUE(EvDebugOutput.changed);
}

TEST_F(ErrorLogTest, SilentDuringRestartAndOutsideTheGame)
{
    SceneServices.DebugWin_Refresh = CountRefresh;
    EvServices.RtState_IsRestarted = [] { return true; };
    ErrWin_Show(true, "a", "b", "c");
    EvServices.RtState_IsRestarted = nullptr;
    for (int scene : {0, -1}) {
        EvStandIns.sceneIndex = scene;
        ErrWin_Show(true, "a", "b", "c");
    }
    EXPECT_FALSE(LogExists());
    EXPECT_EQ(Refreshes, 0);
    EXPECT_TRUE(EvDebugOutput.text.empty());
    EXPECT_TRUE(ErrWin_LastReport.empty());
}

TEST_F(ErrorLogTest, FlushAndShortenedLinesReachTheirHooks)
{
    static int flushes;
    flushes = 0;
    SceneServices.Save_FlushPending = [] { ++flushes; };
    ErrWin_Show(false, "a", "b", "c");
    EXPECT_EQ(flushes, 0);
    ErrWin_Show(true, "Missing /games/mine/Data/x.png", "/games/mine/Data/y", "see /games/mine/z");
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(ErrWin_LastReport, "Data/x.png\nData/y\nsee z");
}

TEST_F(ErrorLogTest, TheDebugLogNamesTheRunningEventsPlace)
{
    // " -->[", "MapEv%d/" for a map event, the catalogue's "ｺﾓﾝ%d/" for a common event,
    // "%d行]", in the data code page (932: ｺ ﾓ ﾝ are BA D3 DD, 行 is 8D 73).
    struct Case {
        EvPosition position;
        std::string place;
    };
    const Case cases[] = {
        {{-1, -1, 0}, " -->[0\x8D\x73]"},
        {{4, -1, 3}, " -->[MapEv4/3\x8D\x73]"},
        {{-1, 9, 17}, " -->[\xBA\xD3\xDD" "9/17\x8D\x73]"},
        {{12, 250, 1000}, " -->[MapEv12/\xBA\xD3\xDD" "250/1000\x8D\x73]"},
    };
    for (const Case& c : cases) {
        EvDebugOutput = EvDebugOutputState{};
        Ev_Position = c.position;
        ErrWin_Show(false, "one", "two", "three");
        EXPECT_EQ(EvDebugOutput.text, "one\r\ntwo\r\nthree" + c.place + "\r\n") << c.place;
    }
}

TEST_F(ErrorLogTest, LinesLoseTheGameFolder)
{
    // The game folder as start-up makes it: "\" after the drive, "/" from there on.
    const std::string folder = "Z:\\games/mine/";
    struct Case {
        std::string in[3];
        std::string out[3];
    };
    const Case cases[] = {
        // The first line keeps what follows the folder wherever it is; the others lose it
        // wherever it is.
        {{"Missing Z:\\games/mine/a.png", "Z:\\games/mine/b", "x Z:\\games/mine/c"}, {"a.png", "b", "x c"}},
        {{"Z:\\games/mine/a Z:\\games/mine/b", "x", "Z:\\games/mine/"}, {"a Z:\\games/mine/b", "x", ""}},
        {{"no folder", "Z:\\games/other/b", " Z:\\games/mine/c Z:\\games/mine/d"},
         {"no folder", "Z:\\games/other/b", " c d"}},
        // Joined with either separator anywhere, the drive letter in either case.
        {{"Lost z:/games\\mine\\Data\\a.png", "Cannot find  Z:\\games\\mine/Data/Picture\\b.png",
          "Z:/games/mine/c and z:\\games\\mine\\d"},
         {"Data\\a.png", "Cannot find  Data/Picture\\b.png", "c and d"}},
        // Another folder that begins alike, another drive, another case of a folder's name.
        {{"Z:\\games/mine2/a", "Y:\\games/mine/b", "Z:\\Games/mine/c"},
         {"Z:\\games/mine2/a", "Y:\\games/mine/b", "Z:\\Games/mine/c"}},
    };
    for (const Case& c : cases) {
        std::string a = c.in[0], b = c.in[1], d = c.in[2];
        ErrWin_ShortenLines(folder, a, b, d);
        EXPECT_EQ(a, c.out[0]) << c.in[0];
        EXPECT_EQ(b, c.out[1]) << c.in[1];
        EXPECT_EQ(d, c.out[2]) << c.in[2];
    }
    std::string a = "keep /x", b = "/x", d = "";
    ErrWin_ShortenLines("", a, b, d);
    EXPECT_EQ(a + b, "keep /x/x");
}

// The copy on stderr puts the folder back where it was taken out, in its one form.
TEST_F(ErrorLogTest, TheFolderTakenOutCanBePutBackInOneForm)
{
    const std::string folder = "Z:\\games/mine/";
    std::string a = "Missing z:/games/mine/a.png", b = "Cannot find  Z:\\games\\mine\\b.png",
                d = "Z:/games/mine/c Z:/games/mine/d";
    ErrWin_ShortenLines(folder, a, b, d, folder);
    EXPECT_EQ(a, "Z:\\games/mine/a.png");
    EXPECT_EQ(b, "Cannot find  Z:\\games/mine/b.png");
    EXPECT_EQ(d, "Z:\\games/mine/c Z:\\games/mine/d");
}

TEST_F(ErrorLogTest, AppendTurnsLineFeedsIntoTextMode)
{
    EXPECT_EQ(File_AppendErrorLog("one\ntwo"), 1);
    EXPECT_EQ(LogBytes(), "one\r\ntwo\r\r\n");
    File_DeleteErrorLog();
    EXPECT_FALSE(LogExists());
}

TEST_F(ErrorLogTest, UnopenableLogIsMadeAnew)
{
    // A folder in the log's place cannot be opened for appending: it is removed and a
    // new file made, and the answer says the text did not reach the file as it was.
    std::filesystem::create_directory(folder_ + "/Game_ErrorLog.txt");
    EXPECT_EQ(File_AppendErrorLog("text"), 0);
    EXPECT_EQ(LogBytes(), "text\r\r\n");
    EXPECT_EQ(File_AppendErrorLog("more"), 1);
    EXPECT_EQ(LogBytes(), "text\r\r\nmore\r\r\n");
}

TEST_F(ErrorLogTest, InstalledAsTheInterpretersReport)
{
    ErrWin_Install();
    Ev_ShowError(false, "from", "the", "interpreter");
    EXPECT_EQ(LogBytes(), "from\r\r\nthe\r\r\ninterpreter\r\r\n--------------------\r\r\n");
}

TEST(ErrorLogPanelTest, Layout)
{
    // A stand-in measure: 10 pixels per byte.
    const auto measure = [](const std::string& text) { return static_cast<int>(text.size()) * 10; };
    const std::string fits(63, 'a');      // 630 < 640
    const std::string wide(64, 'b');      // 640: split
    const std::string odd(65, 'c');       // split at 32
    ErrWinPanel panel = ErrWin_PanelLayout(fits, wide, odd + odd, 640, 1, measure);
    EXPECT_EQ(panel.left, 0);
    EXPECT_EQ(panel.top, 192);
    EXPECT_EQ(panel.right, 640);
    EXPECT_EQ(panel.bottom, 288);
    EXPECT_EQ(panel.blendMode, 1);
    EXPECT_EQ(panel.blendValue, 240);
    EXPECT_EQ(panel.red * 1000000 + panel.green * 1000 + panel.blue, 50000);
    ASSERT_EQ(panel.pieces.size(), 4u);
    EXPECT_EQ(panel.pieces[0].y, 200);
    EXPECT_EQ(panel.pieces[0].text, fits);
    EXPECT_EQ(panel.pieces[1].y, 234);
    EXPECT_EQ(panel.pieces[1].text, std::string(32, 'b'));
    EXPECT_EQ(panel.pieces[2].y, 244);
    EXPECT_EQ(panel.pieces[2].text, std::string(32, 'b'));
    EXPECT_EQ(panel.pieces[3].y, 260);
    EXPECT_EQ(panel.pieces[3].text, odd + odd);
    for (const ErrWinTextPiece& piece : panel.pieces) {
        EXPECT_EQ(piece.x, 10);
    }

    panel = ErrWin_PanelLayout(odd, "", "", 641, 2, measure);
    EXPECT_EQ(panel.right, 640);
    ASSERT_EQ(panel.pieces.size(), 4u);
    EXPECT_EQ(panel.pieces[0].text, std::string(32, 'c'));
    EXPECT_EQ(panel.pieces[1].y, 210);
    EXPECT_EQ(panel.pieces[1].text, std::string(33, 'c'));
}

}  // namespace
