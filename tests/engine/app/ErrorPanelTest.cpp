// The error window on a running library (headless, software screen of 640 x 480 at 32
// bits): the panel's box blended over the game screen, its white text, the wait for the
// player through the input hooks, and a window closed during the wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MdBaseImage.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdMemImg.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"
#include "Win32User.h"
#include "app/ErrorWindow.h"
#include "data/AppExitStatus.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using graphics_run::Frame;

// What the stand-in input layer answers at each poll: 'h' confirm held, 'p' confirm just
// pressed, 'f' F12 just pressed, 'c' the player closes the window, '.' nothing. After the
// script every poll answers 'p', so a wrong count ends instead of hanging.
struct ScriptedInput {
    std::string script;
    int polls = 0;
    int functionKeyRuns = 0;
    int functionKeyFlag = -1;
    char Now() const
    {
        const std::size_t at = static_cast<std::size_t>(polls - 1);
        return at < script.size() ? script[at] : 'p';
    }
};
ScriptedInput Input;

class ErrorPanelTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        savedWidth_ = EngineSettings.screenWidth;
        savedScale_ = EngineSettings.pixelScale;
        savedExeFolder_ = EngineSettings.exeFolder;
        savedTextSize_ = SystemState.systemTextSize;
        EngineSettings.screenWidth = 640;
        EngineSettings.pixelScale = 1;
        EngineSettings.exeFolder.clear();
        SystemState.systemTextSize = 22;
        Ev_ResetServices();   // in the game: scene index 1
        Scene_ResetServices();
        ErrWin_Install();
        Ev_CommandsThisFrame = 0;
        Ev_Position = EvPosition{};
        EvDebugOutput = EvDebugOutputState{};
        Input = ScriptedInput{};

        ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
    }

    void TearDown() override
    {
        Ev_ResetServices();
        Scene_ResetServices();
        ErrorLogHooks = {};
        Ev_CommandsThisFrame = 0;
        EvDebugOutput = EvDebugOutputState{};
        EngineSettings.screenWidth = savedWidth_;
        EngineSettings.pixelScale = savedScale_;
        EngineSettings.exeFolder = savedExeFolder_;
        SystemState.systemTextSize = savedTextSize_;
        GraphicsRunTest::TearDown();
    }

    // The back screen filled with (200, 100, 40), as a game frame would leave it.
    static void PaintGameScreen()
    {
        ChangeBlendMode(0, 255);
        RenderRectangle(0, 0, 640, 480, MakeScreenColorCode(200, 100, 40), 1);
    }

    static void InstallScriptedInput()
    {
        SceneServices.Input_Update = [] {
            ++Input.polls;
            if (Input.Now() == 'c')
                ::PostMessageW(GetMainHwnd(), WM_CLOSE, 0, 0);
        };
        SceneServices.Input_ConfirmOrClickJustPressed = [] { return Input.Now() == 'p'; };
        SceneServices.Input_ConfirmOrClickHeld = [] { return Input.Now() == 'h'; };
        SceneServices.Input_FunctionKeyJustPressed = [] { return Input.Now() == 'f'; };
        SceneServices.Dbg_HandleFunctionKeys = [](int flag) {
            ++Input.functionKeyRuns;
            Input.functionKeyFlag = flag;
        };
    }


private:
    int savedWidth_ = 640;
    int savedScale_ = 1;
    std::string savedExeFolder_;
    std::int32_t savedTextSize_ = 28;
};

constexpr std::uint32_t Background = 0xC86428;   // (200, 100, 40)

// Alpha blending at 240 on a 32-bit screen moves each channel by (d * 16 + s * 240) >> 8:
// red (200 * 16 + 0) >> 8 = 12, green (100 * 16 + 50 * 240) >> 8 = 13600 >> 8 = 53,
// blue (40 * 16 + 0) >> 8 = 2.
constexpr std::uint32_t Blended = 0x0C3502;

TEST_F(ErrorPanelTest, TheBoxIsBlendedOverTheGameScreenAndTheTextIsWhite)
{
    PaintGameScreen();
    const std::size_t before = frames_.size();
    ErrWin_Show(false, "Error in the script", "second", "third");
    ASSERT_EQ(frames_.size(), before + 1) << "the panel is presented once";
    const Frame& frame = frames_.back();
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);

    // The box spans rows 192 to 287 over the whole width; the text starts at row 200 and
    // column 10, so rows 192 to 199 and the right end are box alone.
    for (int x : {0, 9, 320, 639}) {
        EXPECT_EQ(frame.At(x, 191), Background) << x;
        for (int y : {192, 199})
            EXPECT_EQ(frame.At(x, y), Blended) << x << "," << y;
        EXPECT_EQ(frame.At(x, 288), Background) << x;
    }
    for (int y : {200, 230, 260, 287})
        EXPECT_EQ(frame.At(639, y), Blended) << y;

    // The text: antialiased white over the box, so every text pixel lies between the box
    // colour and white, box + c * (white - box) for a coverage c in 0..1: red - blue =
    // 10 - 10c stays within 0..10 and green (53 + 202c) is never below red (12 + 243c).
    // Each of the three lines puts pixels in its own rows.
    int textRows[3] = {0, 0, 0};
    for (int y = 192; y < 288; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t p = frame.At(x, y);
            if (p == Blended)
                continue;
            const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
            ASSERT_TRUE(r - b >= 0 && r - b <= 10 && g >= r) << x << "," << y << " " << std::hex << p;
            ++textRows[y < 234 ? 0 : (y < 260 ? 1 : 2)];
        }
    }
    EXPECT_GT(textRows[0], 0);
    EXPECT_GT(textRows[1], 0);
    EXPECT_GT(textRows[2], 0);
    // Nothing is drawn outside the box.
    for (int x = 0; x < 640; ++x) {
        ASSERT_EQ(frame.At(x, 150), Background) << x;
        ASSERT_EQ(frame.At(x, 300), Background) << x;
    }
    // Without an input layer the game goes on, the default font back at the text size.
    EXPECT_EQ(Ev_SceneIndex(), 1);
    EXPECT_EQ(GetFontHandleSize(FONT_DEFAULT_HANDLE), 22);
}

TEST_F(ErrorPanelTest, TheBoxEndsAtTheLastWholePixelOfTheScale)
{
    // 640 reduced to a multiple of 3 is 639: column 639 keeps the game's pixel.
    EngineSettings.pixelScale = 3;
    PaintGameScreen();
    ErrWin_Show(false, "a", "b", "c");
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_.back().At(638, 195), Blended);
    EXPECT_EQ(frames_.back().At(639, 195), Background);
}

TEST_F(ErrorPanelTest, TheWaitEndsOnTheInputOfThePlayer)
{
    struct Case {
        const char* name;
        std::string script;
        int polls;
        int functionKeyRuns;
    };
    const Case cases[] = {
        {"pressed", "..p", 3, 0},
        // Held from before the panel: more than 10 polls in a row.
        {"held", std::string(11, 'h'), 11, 0},
        {"held, let go, held", std::string(5, 'h') + "." + std::string(11, 'h'), 17, 0},
        {"held ten times only", std::string(10, 'h') + "..p", 13, 0},
        // F12 runs the function keys once and ends the wait.
        {"function key", ".f", 2, 1},
    };
    InstallScriptedInput();
    for (const Case& c : cases) {
        Input = ScriptedInput{};
        Input.script = c.script;
        SetDefaultFontSize(16);
        const std::size_t before = frames_.size();
        ErrWin_Show(false, "a", "b", "c");
        EXPECT_EQ(Input.polls, c.polls) << c.name;
        // The panel is presented once, then again at every poll after the first, so that
        // a watcher of the presented frames sees the wait go on.
        EXPECT_EQ(frames_.size() - before, static_cast<std::size_t>(c.polls)) << c.name;
        EXPECT_EQ(Input.functionKeyRuns, c.functionKeyRuns) << c.name;
        if (c.functionKeyRuns > 0) {
            EXPECT_EQ(Input.functionKeyFlag, 0) << c.name;
        }
        EXPECT_EQ(Ev_SceneIndex(), 1) << c.name;
        EXPECT_EQ(GetFontHandleSize(FONT_DEFAULT_HANDLE), 22) << c.name;
    }
}

TEST_F(ErrorPanelTest, AWindowClosedDuringTheWaitEndsTheGame)
{
    InstallScriptedInput();
    Input.script = ".c";
    SetDefaultFontSize(16);
    App_DataErrorEnded = false;
    ErrWin_Show(false, "first", "second", "third");
    // The close is seen at the message processing after the second poll; the game ends
    // on the unanswered report, with the error status.
    EXPECT_EQ(Input.polls, 2);
    EXPECT_TRUE(App_DataErrorEnded);
    App_DataErrorEnded = false;
    EXPECT_EQ(Ev_SceneIndex(), -1);
    EXPECT_EQ(Ev_CommandsThisFrame, Ev_CommandsPerFrameLimit);
    const std::vector<unsigned char> log = ReadBack(ErrWin_LogFileName);
    EXPECT_EQ(std::string(log.begin(), log.end()), "first\r\r\nsecond\r\r\nthird\r\r\n--------------------\r\r\n");
}

TEST_F(ErrorPanelTest, AClosingWindowGetsNoPanel)
{
    // The library has posted a close to its own window: the report is logged and the
    // game ends without a panel or a wait.
    InstallScriptedInput();
    MainWindow.closing = 1;
    const std::size_t before = frames_.size();
    ErrWin_Show(false, "first", "second", "third");
    MainWindow.closing = 0;
    EXPECT_EQ(frames_.size(), before);
    EXPECT_EQ(Input.polls, 0);
    EXPECT_EQ(Ev_SceneIndex(), -1);
    EXPECT_EQ(Ev_CommandsThisFrame, Ev_CommandsPerFrameLimit);
    EXPECT_FALSE(ReadBack(ErrWin_LogFileName).empty());
    EXPECT_TRUE(EvDebugOutput.text.empty());
}

TEST_F(ErrorPanelTest, AReportDuringARestartShowsNothing)
{
    InstallScriptedInput();
    EvServices.RtState_IsRestarted = [] { return true; };
    const std::size_t before = frames_.size();
    ErrWin_Show(true, "first", "second", "third");
    EXPECT_EQ(frames_.size(), before);
    EXPECT_EQ(Input.polls, 0);
    EXPECT_TRUE(ReadBack(ErrWin_LogFileName).empty());
    EXPECT_TRUE(EvDebugOutput.text.empty());
    EXPECT_EQ(Ev_SceneIndex(), 1);
}

}  // namespace
