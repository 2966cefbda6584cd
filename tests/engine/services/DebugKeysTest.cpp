// The function keys with recording library calls: window size, frame skip, title mode,
// full screen, reset to the title, the debug window, the Windows key's restore and the
// screenshot with its notice and wait.
//
// Worked by hand:
// - F4 on a usable area of 1920 x 1080 with a 640 x 480 game: at scale 1, s = 1.01, the
//   next whole scale needs 640 x 2.01 = 1286.4 <= 1920 and 480 x 2.01 = 964.8 <= 1080:
//   scale 2 (set 2.001 then 2.0). At scale 2, 640 x 3.01 = 1926.4 > 1920: maximised. Then
//   the maximised window goes back to scale 1. On 1024 x 768, 1286.4 > 1024 at once:
//   scale 1, maximised, scale 1.
// - F5: levels (0 + 1) mod 3 = 1, 2, 0 with speeds 0.5, 0.25, 1.0.
// - F8: (0 + 1) mod 2 = 1, (1 + 1) mod 2 = 0; a pending -10 (game title) gives 1, -11
//   (frame-rate title) gives 0.
// - Screenshot at 2024-03-05 07:08:09: "ScreenShot_2024_0305_07_08_09.png". Its notice on
//   640 x 480 at scale 1: box (0, floor(480 x 0.4) = 192) to (640, 288); texts 100 wide
//   centred at 320 - 50 = 270, at y = floor(480 / 2.1) = 228 and floor(480 / 1.9) = 252;
//   with 16-pixel tiles 10 higher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win32User.h"
#include "app/AppWindowHooks.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "services/DebugKeys.h"
#include "services/DebugOverlay.h"
#include "services/DebugPermissions.h"
#include "services/DebugWatch.h"
#include "services/Input.h"
#include "services/SystemValues.h"

namespace MD_FILE_LOCAL {

using Own = EngineSettingsRecord::OwnMaximise;

// One global record that every stub below writes into and the tests read back. Reset replaces it
// with a fresh value, so each test or table row starts with scale 1, a usable area of 1920 x 1080,
// empty call lists and zero counters.
struct Recorded {
    std::vector<std::string> window;   // window calls in order
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    std::vector<std::string> boxes;
    std::vector<std::string> saved;
    // The window scale the stubs hold: SetWindowScaleFactor stores its x, and GetWindowScaleFactor
    // hands it back for both axes, so a set-up can place a starting scale by writing it here
    // directly.
    double scale = 1.0;
    // FullScreenClientSize reports these two as the usable area; the F4 and F11 tests shrink them
    // to 1024 x 768 to change which whole scales fit.
    int fullWidth = 1920;
    int fullHeight = 1080;
    // Counts of PresentBackBuffer and PumpWindowMessages calls; the pump count is also what
    // pumpEndsAt is compared against.
    int presents = 0;
    int pumps = 0;
    // At the default of 1000, the window stays open for any wait that pumps fewer times.
    int pumpEndsAt = 1000;   // the pump reports the window closed from this call on
    int restores = 0;
    int aborts = 0;
    int reloads = 0;
    // The debug window's open flag: the Open and Close hooks set and clear it, and IsOpen reports
    // it, while opened and closed count those calls.
    int debugOpen = 0;
    int opened = 0;
    int closed = 0;
    // What PrintScreenDown reports, which is the system's Print Screen state and is kept apart
    // from Input.screenshotHeld.
    bool printScreen = false;
    // The input of each poll during a wait, in order; past the end, Escape.
    std::vector<void (*)()> polls;
    // How many scripted polls NextPoll has used; it stays 0 when the script is empty and Escape
    // ends the wait at the first poll.
    std::size_t pollIndex = 0;
};
// The stubs are lambdas without captures, so this global is the only way they reach the record.
Recorded R;

// Formats with %g, so 1.0 prints as "1" and 2.001 as "2.001", which gives record entries such as
// "scale 1" and states such as "x2".
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

// Builds the system-value library table: calls that change the window append a short text to
// R.window, the scale lives in R.scale, the main window is reported active with software
// rendering, and the remaining calls do nothing and return 0.
SysValueLibraryCalls WindowRecorders()
{
    SysValueLibraryCalls c{};
    c.MoveMouseCursorTo = [](int, int) { return 0; };
    c.ShowMouseCursor = [](int flag) {
        R.window.push_back("cursor " + std::to_string(flag));
        return 0;
    };
    c.IsMainWindowActive = [] { return 1; };
    c.IsHardwareRenderingActive = [] { return 0; };
    c.SelectWindowStyle = [](int preset) {
        R.window.push_back("style " + std::to_string(preset));
        return 0;
    };
    c.SetWindowScaleFactor = [](double x, double) {
        R.scale = x;
        R.window.push_back("scale " + Number(x));
        return 0;
    };
    c.GetWindowScaleFactor = [](double* x, double* y) {
        if (x != nullptr)
            *x = R.scale;
        if (y != nullptr)
            *y = R.scale;
        return 0;
    };
    c.ChangeWindowMode = [](int windowed) {
        R.window.push_back("mode " + std::to_string(windowed));
        return 0;
    };
    c.ChangeDrawTarget = [](int target) {
        R.window.push_back("target " + std::to_string(target));
        return 0;
    };
    // The command reaches the window hook, as the window's procedure passes it on.
    c.SendSystemCommand = [](unsigned command) {
        // Maximise and restore are recorded before the hook runs, so any calls the hook makes in
        // turn appear after the command in R.window.
        if (command == SC_MAXIMIZE)
            R.window.push_back("maximise");
        else if (command == SC_RESTORE)
            R.window.push_back("restore");
        // The hook gets no window handle and a zero lParam; commands other than maximise and
        // restore still reach it but leave no record.
        App_SysCommandHook(nullptr, WM_SYSCOMMAND, command, 0);
    };
    // The usable area against which F4 checks whether the next whole scale fits.
    c.FullScreenClientSize = [](int& w, int& h) {
        w = R.fullWidth;
        h = R.fullHeight;
    };
    c.GetMainWindowOrigin = [](int* x, int* y) {
        *x = 10;
        *y = 20;
        return 0;
    };
    c.ResizeMainWindowClient = [](int, int) { return 0; };
    c.SetSoundPlaybackRate = [](int, int) { return 0; };
    c.SecondsNow = [] { return std::int64_t{0}; };
    return c;
}

// Builds the debug-key library table: the pump counts calls and reports the window closed from
// pumpEndsAt on, drawing and saving append to R, LocalTime fills one fixed time so screenshot
// names are predictable, and TextWidth is always 100, the width used to centre the notice texts.
DbgKeyCalls KeyRecorders()
{
    DbgKeyCalls c{};
    // With pumpEndsAt 3, the first two calls return 0 and the third returns 1.
    c.PumpWindowMessages = [] { return ++R.pumps >= R.pumpEndsAt ? 1 : 0; };
    c.PresentBackBuffer = [] {
        ++R.presents;
        return 0;
    };
    c.WaitMilliseconds = [](int) {};
    c.PrintScreenDown = [] { return R.printScreen; };
    // The parts are filled in the same order as Dbg_ScreenshotName takes its arguments, from year
    // down to second.
    c.LocalTime = [](int parts[6]) {
        const int t[6] = {2024, 3, 5, 7, 8, 9};
        for (int k = 0; k < 6; ++k)
            parts[k] = t[k];
    };
    // Recorded as "name WxH"; it always reports success, so the code after saving runs every time.
    c.SaveScreenImage = [](const char* name, int width, int height) {
        R.saved.push_back(std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height));
        return true;
    };
    c.SetMainWindowIcon = [](int id) {
        R.window.push_back("icon " + std::to_string(id));
        return 0;
    };
    c.SetDefaultFontSize = [](int) { return 0; };
    c.CreateFont = [](int) { return 7; };
    c.TextWidth = [](const char*, int) { return 100; };
    c.DrawTextWithFont = [](int x, int y, const char* text, int, int, int, int) {
        R.texts.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
    };
    c.DeleteFont = [](int) {};
    c.ReloadGameData = [] { ++R.reloads; };
    return c;
}

// Builds the overlay library table: titles go to R.titles, rectangles are recorded as "x1,y1-x2,y2
// r/g/b" with the last argument dropped, and DrawText writes to the same R.texts list as the key
// library's text, so the order across both libraries can be checked.
DbgOverlayCalls OverlayRecorders()
{
    DbgOverlayCalls c{};
    // A fixed clock, so the frame-rate figures in the title come out the same on every run.
    c.Milliseconds = [] { return 1000; };
    c.SetWindowTitleText = [](const char* text) {
        R.titles.emplace_back(text);
        return 0;
    };
    c.WindowScale = [] { return 1.0; };
    c.DrawText = [](int x, int y, const char* text, int, int, int) {
        R.texts.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
    };
    c.ChangeBlendMode = [](int, int) {};
    c.RenderRectangle = [](int x1, int y1, int x2, int y2, int r, int g, int b, int) {
        R.boxes.push_back(std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
                          std::to_string(y2) + " " + std::to_string(r) + "/" + std::to_string(g) + "/" +
                          std::to_string(b));
    };
    return c;
}

// Stands in for the input update during the screenshot wait. It clears the function keys and
// Escape and then runs the next scripted poll; once the script is used up it presses Escape
// instead, so every wait ends.
void NextPoll()
{
    Input.functionPressed.fill(0);
    Input.functionHeld.fill(0);
    Input.escapePressed = 0;
    if (R.pollIndex < R.polls.size())
        R.polls[R.pollIndex++]();
    else
        Input.escapePressed = 1;
}

// The fixture saves every engine global the tests change, installs the recorders through Reset,
// and puts the saved values and the real library tables back in TearDown.
class DebugKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copies are taken before Reset, which overwrites these globals.
        savedState_ = SystemState;
        savedRuntime_ = Runtime;
        savedSettings_ = EngineSettings;
        savedInput_ = Input;
        savedBasic_ = BasicGameData;
        savedScene_ = SceneServices;
        // The variable-store hooks are read through a getter here and put back with
        // VariableStore_SetSystemValueHooks in TearDown.
        savedHooks_ = VariableStore_Hooks();
        savedErrors_ = ErrorLogHooks;
        Reset();
    }
    // Every recorder and setting back to the start of a test (also between table rows).
    void Reset()
    {
        R = Recorded{};
        SysValueLibrary = WindowRecorders();
        SysValueHooks = SysValueHookTable{};
        // Counts restores after a mode change; the full-screen table expects exactly one when
        // leaving full screen.
        SysValueHooks.Gfx_RestoreAfterModeChange = [] { ++R.restores; };
        DbgKeysLibrary = KeyRecorders();
        DbgOverlayLibrary = OverlayRecorders();
        // Every wait polls its input through NextPoll, which follows the per-test script in
        // R.polls.
        DbgWatchLibrary.UpdateInput = &NextPoll;
        DbgKeyHooks.DebugWin_IsOpen = [] { return R.debugOpen; };
        DbgKeyHooks.DebugWin_Open = [] {
            ++R.opened;
            R.debugOpen = 1;
        };
        DbgKeyHooks.DebugWin_Close = [] {
            ++R.closed;
            R.debugOpen = 0;
        };
        SceneServices = SceneServiceTable{};
        SceneServices.Net_AbortDownload = [] { ++R.aborts; };
        ErrorLogHooks.ErrWin_IsSilent = [] { return true; };
        SysValues_Install();
        DbgOverlay_Reset();
        DbgKeys_Reset();
        // The baseline is a 640 x 480 game in a plain window at scale 1 with 32-pixel tiles, not
        // maximised, no own-maximise mark, and with both the screenshot and F12 reset allowed.
        EngineSettings.language = 0;
        EngineSettings.testPlay = 0;
        EngineSettings.tileSize = 32;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.windowMode = 1;
        EngineSettings.maximised = 0;
        EngineSettings.ownMaximise = Own::None;
        EngineSettings.screenShotFlag = 1;
        EngineSettings.f12Reset = 1;
        EngineSettings.restartCause = 0;
        EngineSettings.selectedTextToClipboardF2 = 0;
        // Every option byte is 1, so each key is permitted until a test clears its byte.
        BasicGameData.options.assign(BasicGameData_OptionCount, 1);
        // Scene 1 is chosen so that F12's move to scene 0 and closing the window's -1 both show up
        // as changes.
        Runtime.sceneIndex = 1;
        Runtime.PostLoadPending = 0;
        Runtime.titleMode = 0;
        Runtime.cursorLockAllowed = 0;
        SystemState.frameSkipLevel = 0;
        SystemState.speedFactor = 1.0f;
        // Input is cleared last, so each test starts with no keys pressed or held.
        Input = InputState{};
    }
    void TearDown() override
    {
        SystemState = savedState_;
        Runtime = savedRuntime_;
        EngineSettings = savedSettings_;
        Input = savedInput_;
        BasicGameData = savedBasic_;
        SceneServices = savedScene_;
        VariableStore_SetSystemValueHooks(savedHooks_);
        ErrorLogHooks = savedErrors_;
        // The real library tables come back from the *_LibraryCalls functions, and both modules
        // are reset so later tests do not see this test's state.
        SysValueLibrary = SysValue_LibraryCalls();
        SysValueHooks = SysValueHookTable{};
        DbgKeysLibrary = DbgKeys_LibraryCalls();
        DbgOverlayLibrary = DbgOverlay_LibraryCalls();
        DbgWatchLibrary = DbgWatch_LibraryCalls();
        DbgKeyHooks = DbgKeyHookTable{};
        DbgOverlay_Reset();
        DbgKeys_Reset();
    }

    // Marks one function key as pressed for a single pass of Dbg_HandleFunctionKeys and clears it
    // again, so each call acts once; functionHeld is left untouched.
    static void Press(int key)
    {
        Input.functionPressed.fill(0);
        Input.functionPressed[static_cast<std::size_t>(key)] = 1;
        Dbg_HandleFunctionKeys(0);
        Input.functionPressed.fill(0);
    }

    GameSystemState savedState_;
    RuntimeState savedRuntime_;
    EngineSettingsRecord savedSettings_;
    InputState savedInput_;
    BasicGameDataRecord savedBasic_;
    SceneServiceTable savedScene_;
    VariableStoreHooks savedHooks_;
    ErrorLogHookTable savedErrors_;
};

// Indices into Input.functionPressed, the same numbering as the option bytes' DbgKey values are
// not; only these indices are used.
constexpr int F3 = 1;
constexpr int F4 = 2;
constexpr int F5 = 3;
constexpr int F8 = 5;
constexpr int F11 = 7;
constexpr int F12 = 8;

TEST_F(DebugKeysTest, F5CyclesTheFrameSkipAndTheTitleNamesIt)
{
    struct Row {
        int level;
        float speed;
        const char* name;
    };
    const Row rows[] = {{1, 0.5f, "中スペック用/ノーマル"}, {2, 0.25f, "低スペック用/ガクガク"}, {0, 1.0f, "高スペック用/なめらか"}};
    // Title mode 1 selects the title that names the frame-skip level, which the loop reads back
    // after each press.
    Runtime.titleMode = 1;
    for (const Row& row : rows) {
        Press(F5);
        EXPECT_EQ(SystemState.frameSkipLevel, row.level);
        EXPECT_FLOAT_EQ(SystemState.speedFactor, row.speed);
        // The chosen level is also written to the settings, where it is expected to match the live
        // level.
        EXPECT_EQ(EngineSettings.frameSkip, row.level);
        Dbg_ClearOverlayMark();
        Dbg_DrawStatusOverlay(1.0f);
        ASSERT_FALSE(R.titles.empty());
        EXPECT_EQ(R.titles.back(), std::string("[描画FPS1/内部FPS0] [") + row.name + "(F5で変更)]　 F8:情報変更");
    }
    // Forbidden by the game: nothing changes.
    BasicGameData.options[DbgKey_OptionBytes[static_cast<int>(DbgKey::F5)]] = 0;
    // The third row left the level at 0, so reading 0 again shows the forbidden press changed
    // nothing.
    Press(F5);
    EXPECT_EQ(SystemState.frameSkipLevel, 0);
}

TEST_F(DebugKeysTest, F8TogglesTheTitleMode)
{
    // Each pair holds the title mode before one F8 and the value expected after it.
    const int rows[][2] = {{0, 1}, {1, 0}, {-10, 1}, {-11, 0}};
    for (const auto& row : rows) {
        Runtime.titleMode = row[0];
        Press(F8);
        EXPECT_EQ(Runtime.titleMode, row[1]) << row[0];
    }
}

TEST_F(DebugKeysTest, F12ResetsToTheTitleWhenAllowed)
{
    // With f12Reset 1 and the option byte set, one F12 sets the restart cause, moves to scene 0
    // with a post-load pending, aborts a download and presents once.
    Press(F12);
    EXPECT_EQ(Var_GetInt(9000120), 1);
    EXPECT_EQ(EngineSettings.restartCause, 1);
    EXPECT_EQ(Runtime.sceneIndex, 0);
    EXPECT_EQ(Runtime.PostLoadPending, 1);
    EXPECT_EQ(R.aborts, 1);
    EXPECT_EQ(R.presents, 1);

    // Reset restores scene 1 and zero counters, so with f12Reset 0 every effect is shown to be
    // absent, the present included.
    Reset();
    EngineSettings.f12Reset = 0;
    Press(F12);
    EXPECT_EQ(EngineSettings.restartCause, 0);
    EXPECT_EQ(Runtime.sceneIndex, 1);
    EXPECT_EQ(R.aborts, 0);
    EXPECT_EQ(R.presents, 0);
}

TEST_F(DebugKeysTest, F11ByModeAndPermission)
{
    // The two calls that make the engine's own full screen from a plain window: style 2, then a
    // maximise.
    const std::vector<std::string> maximise = {"style 2", "maximise"};
    struct Row {
        int testPlay;
        bool shift;
        int permitted;
        std::vector<std::string> window;
        int reloads;
    };
    const Row rows[] = {
        {0, false, 1, maximise, 0},
        {0, false, 0, {}, 0},
        {1, true, 0, maximise, 0},   // Shift+F11 in test play needs no permission
        {1, false, 1, {}, 1},        // plain F11 in test play reloads the data
    };
    for (const Row& row : rows) {
        // Each row starts from Reset, so no calls or counters carry over from the row before.
        Reset();
        EngineSettings.testPlay = row.testPlay;
        Input.shiftHeld = row.shift ? 1 : 0;
        BasicGameData.options[DbgKey_OptionBytes[static_cast<int>(DbgKey::F11)]] =
            static_cast<std::uint8_t>(row.permitted);
        Press(F11);
        EXPECT_EQ(R.window, row.window) << row.testPlay << row.shift;
        EXPECT_EQ(R.reloads, row.reloads) << row.testPlay << row.shift;
        if (row.reloads == 1) {
            // The notice was drawn and presented, and the scene rebuilds on a blank screen.
            EXPECT_EQ(R.presents, 1);
            EXPECT_EQ(Runtime.PostLoadPending, 1);
            EXPECT_EQ(Runtime.blankScreenPending, 1);
            // The reload notice draws seven texts, and the last one is checked for its position,
            // 50,294.
            ASSERT_EQ(R.texts.size(), 7u);
            EXPECT_EQ(R.texts[6], "50,294 ※可変データベースは更新されませんのでご注意下さい。");
        }
    }
}

// In a window, full screen is the engine's own borderless maximise (style 2), told from
// the window manager's maximise by its mark; F11 goes back to where it came from.
TEST_F(DebugKeysTest, FullScreenToggleFromEachState)
{
    // Going back to a window sets style 7 and scale 1.001, then style 7 and scale 1 again: the
    // same two-step change F4 makes with 2.001 and then 2.0.
    const std::vector<std::string> toScaleOne = {"style 7", "scale 1.001", "style 7", "scale 1"};
    struct Row {
        const char* state;
        int windowMode;
        int maximised;
        Own own;
        std::vector<std::string> window;
        int restores;
        int maximisedAfter;
        Own ownAfter;
    };
    // Leaving real full screen switches to window mode 1, draw target -2 and a shown cursor, then
    // goes to scale 1 and sets icon 100.
    std::vector<std::string> fromFull = {"mode 1", "target -2", "cursor 1"};
    fromFull.insert(fromFull.end(), toScaleOne.begin(), toScaleOne.end());
    fromFull.push_back("icon 100");
    // Leaving the engine's own full screen first restores the window and then goes to scale 1.
    std::vector<std::string> fromMaximised = {"restore"};
    fromMaximised.insert(fromMaximised.end(), toScaleOne.begin(), toScaleOne.end());
    fromMaximised.push_back("icon 100");
    const Row rows[] = {
        {"full screen", 0, 0, Own::None, fromFull, 1, 0, Own::None},
        {"full screen, a mark left over", 0, 1, Own::FromWindowManager, fromFull, 1, 1, Own::None},
        {"plain window", 1, 0, Own::None, {"style 2", "maximise"}, 0, 1, Own::FromWindow},
        {"plain window, a mark left over", 1, 0, Own::FromWindowManager, {"style 2", "maximise"}, 0, 1,
         Own::FromWindow},
        {"maximised by the window manager", 1, 1, Own::None, {"restore", "style 2", "maximise"}, 0, 1,
         Own::FromWindowManager},
        {"own full screen from a window", 1, 1, Own::FromWindow, fromMaximised, 0, 0, Own::None},
        {"own full screen from the window manager's maximise", 1, 1, Own::FromWindowManager,
         {"restore", "style 7", "maximise", "icon 100"}, 0, 1, Own::None},
    };
    for (const Row& row : rows) {
        Reset();
        EngineSettings.windowMode = row.windowMode;
        EngineSettings.maximised = row.maximised;
        EngineSettings.ownMaximise = row.own;
        // With the cursor marked as shown, leaving full screen records "cursor 1".
        SystemState.mouseCursorShown = 1;
        Dbg_ToggleFullScreen();
        EXPECT_EQ(R.window, row.window) << row.state;
        EXPECT_EQ(R.restores, row.restores) << row.state;
        // Whatever the starting state, every row ends in window mode 1.
        EXPECT_EQ(EngineSettings.windowMode, 1) << row.state;
        EXPECT_EQ(EngineSettings.maximised, row.maximisedAfter) << row.state;
        EXPECT_EQ(EngineSettings.ownMaximise, row.ownAfter) << row.state;
    }
}

// One F11 from any window goes full screen, the next one back; the window mode that
// system value 138 reads follows (0 window, 1 maximised window, the engine's borderless
// full screen among them), and F4 and 138 leave marks that F11 reads the same way.
TEST_F(DebugKeysTest, F11TwiceComesBackToTheWindowBeforeIt)
{
    // System value 138, the window mode described above, read and written through the variable
    // store.
    constexpr std::int32_t WindowModeValue = 9000138;
    struct Row {
        const char* start;
        void (*setUp)();
        std::vector<std::string> states;   // after the set-up and each F11
    };
    // A state: the last style and the scale, "max" with 138's value when maximised.
    const auto state = [] {
        std::string style = "none";
        for (const std::string& call : R.window)
            if (call.rfind("style ", 0) == 0)
                style = call;
        const std::string size = EngineSettings.maximised == 1 ? "max" : "x" + Number(R.scale);
        return style + " " + size + " " + std::to_string(Var_GetInt(WindowModeValue));
    };
    const Row rows[] = {
        {"a window at scale 2",
         [] {
             R.scale = 2.0;
             R.window.push_back("style 7");
         },
         {"style 7 x2 0", "style 2 max 1", "style 7 x1 0", "style 2 max 1"}},
        {"the window manager's maximise",
         [] {
             R.window.push_back("style 7");
             // The command goes straight to the hook as the window's procedure would pass it, so
             // no "maximise" text is recorded.
             App_SysCommandHook(nullptr, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
         },
         {"style 7 max 1", "style 2 max 1", "style 7 max 1", "style 2 max 1"}},
        {"F4's maximised window", [] { Press(F4); },   // 1024 x 768 fits no scale 2
         {"style 2 max 1", "style 7 x1 0", "style 2 max 1"}},
        {"system value 138's maximised window", [] { Var_SetInt(WindowModeValue, 1); },
         {"style 2 max 1", "style 7 x1 0", "style 2 max 1"}},
    };
    for (const Row& row : rows) {
        Reset();
        // At 1024 x 768, a 640 x 480 game has no room for scale 2, so F4's first press maximises.
        R.fullWidth = 1024;
        R.fullHeight = 768;
        row.setUp();
        std::vector<std::string> states = {state()};
        // The first state is the one after the set-up, so the loop presses F11 once for each later
        // state expected.
        while (states.size() < row.states.size()) {
            Press(F11);
            states.push_back(state());
        }
        EXPECT_EQ(states, row.states) << row.start;
    }
}

TEST_F(DebugKeysTest, F4StepsThroughTheScalesThatFit)
{
    struct Row {
        int fullWidth;
        int fullHeight;
        std::vector<std::string> states;   // after each press: "x<scale>" or "max"
    };
    const Row rows[] = {
        {1920, 1080, {"x2", "max", "x1", "x2"}},
        {1024, 768, {"max", "x1", "max"}},
    };
    for (const Row& row : rows) {
        Reset();
        R.fullWidth = row.fullWidth;
        R.fullHeight = row.fullHeight;
        std::vector<std::string> states;
        // Each row presses F4 once per expected state and reads the state after every press.
        for (std::size_t k = 0; k < row.states.size(); ++k) {
            Press(F4);
            states.push_back(EngineSettings.maximised == 1 ? "max" : "x" + Number(R.scale));
        }
        EXPECT_EQ(states, row.states) << row.fullWidth;
    }
    // Full screen: back to scale 1 and nothing else.
    Reset();
    EngineSettings.windowMode = 0;
    // Starting at scale 2 in full screen, one F4 records only the return to scale 1.
    R.scale = 2.0;
    Press(F4);
    EXPECT_EQ(R.window, (std::vector<std::string>{"scale 1"}));
}

TEST_F(DebugKeysTest, F3OpensAndClosesTheDebugWindowInTestPlay)
{
    // Outside test play, F3 is ignored.
    Press(F3);
    EXPECT_EQ(R.opened, 0);
    EngineSettings.testPlay = 1;
    // Two presses in test play open the debug window and then close it again.
    Press(F3);
    Press(F3);
    EXPECT_EQ(R.opened, 1);
    EXPECT_EQ(R.closed, 1);
    EXPECT_EQ(R.debugOpen, 0);
}

TEST_F(DebugKeysTest, WindowsKeyRestoresFullScreenOnTheNextFrame)
{
    EngineSettings.windowMode = 0;
    // In full screen, a Windows-key press does not restore anything on the same frame.
    Input.windowsPressed = 1;
    Dbg_HandleFunctionKeys(0);
    EXPECT_EQ(R.restores, 0);
    Input.windowsPressed = 0;
    // On the next frame, with the key released, the mode is restored once, recording scale 1 and
    // then the cursor.
    Dbg_HandleFunctionKeys(0);
    EXPECT_EQ(R.restores, 1);
    EXPECT_EQ(R.window, (std::vector<std::string>{"scale 1", "cursor 1"}));
    // A third frame adds no second restore.
    Dbg_HandleFunctionKeys(0);
    EXPECT_EQ(R.restores, 1);
}

TEST(DebugScreenshotName, FromTheLocalTime)
{
    // The year keeps four digits, and month, day, hour, minute and second are padded to two, so
    // month 3 and day 5 become "0305".
    EXPECT_EQ(Dbg_ScreenshotName(2024, 3, 5, 7, 8, 9), "ScreenShot_2024_0305_07_08_09.png");
    EXPECT_EQ(Dbg_ScreenshotName(1999, 12, 31, 23, 59, 58), "ScreenShot_1999_1231_23_59_58.png");
}

TEST_F(DebugKeysTest, ScreenshotSavesShowsTheNoticeAndWaits)
{
    struct Row {
        int tileSize;
        int textY;
        int nameY;
    };
    // The two rows differ only in tile size, which moves both notice texts by the same amount.
    for (const Row row : {Row{32, 228, 252}, Row{16, 218, 242}}) {
        Reset();
        EngineSettings.tileSize = row.tileSize;
        // Only the screenshot key is held, and the poll script is empty, so the wait ends with
        // Escape at the first poll.
        Input.screenshotHeld = 1;
        Dbg_HandleFunctionKeys(0);
        EXPECT_EQ(R.titles, (std::vector<std::string>{"スクリーンショット撮影中です、しばらくお待ち下さい"}));
        EXPECT_EQ(R.saved, (std::vector<std::string>{"ScreenShot_2024_0305_07_08_09.png 640x480"}));
        // The notice box spans the whole 640-pixel width in the colour 0/90/0.
        EXPECT_EQ(R.boxes, (std::vector<std::string>{"0,192-640,288 0/90/0"}));
        EXPECT_EQ(R.texts, (std::vector<std::string>{"270," + std::to_string(row.textY) + " スクリーンショットを撮影しました",
                                                      "270," + std::to_string(row.nameY) +
                                                          " ScreenShot_2024_0305_07_08_09.png"}));
        // One present shows the notice before the wait begins.
        EXPECT_EQ(R.presents, 1);
        // Escape at the first poll ends the wait and asks for the game title again.
        EXPECT_EQ(R.pollIndex, 0u);
        EXPECT_EQ(Runtime.titleMode, -10);
    }
}

TEST_F(DebugKeysTest, ScreenshotNeedsTheSettingThePermissionAndAKey)
{
    struct Row {
        int flag;
        int permitted;
        int held;
        bool systemKey;
        int enabled;
        std::size_t saved;
    };
    const Row rows[] = {
        {1, 1, 1, false, 1, 1},  // the screenshot key
        {1, 1, 0, true, 1, 1},   // Print Screen as the system reports it
        {1, 1, 0, true, 0, 0},   // ... while the key is disabled
        {0, 1, 1, false, 1, 0},  // "ScreenShotFlag" 0
        {1, 0, 1, false, 1, 0},  // forbidden by the game
        {1, 1, 0, false, 1, 0},  // no key
    };
    for (const Row& row : rows) {
        Reset();
        EngineSettings.screenShotFlag = row.flag;
        BasicGameData.options[DbgKey_OptionBytes[static_cast<int>(DbgKey::Screenshot)]] =
            static_cast<std::uint8_t>(row.permitted);
        Input.screenshotHeld = static_cast<std::uint8_t>(row.held);
        R.printScreen = row.systemKey;
        // Only the third row clears this keyEnabled entry, and in that row the key the system
        // reports takes no screenshot.
        Input.keyEnabled[0xB7] = static_cast<std::uint8_t>(row.enabled);
        Dbg_HandleFunctionKeys(0);
        // The row's values are printed on failure to tell the rows apart.
        EXPECT_EQ(R.saved.size(), row.saved) << row.flag << row.permitted << row.held << row.systemKey;
    }
}

TEST_F(DebugKeysTest, F12DuringTheScreenshotWaitRunsTheKeysOnceMore)
{
    // The key stays held, but the second run takes no second screenshot.
    Input.screenshotHeld = 1;
    // The one scripted poll holds and presses index 8, which is F12 in the constants above; the
    // next poll finds the script used up and presses Escape.
    R.polls = {[] {
        Input.functionHeld[8] = 1;
        Input.functionPressed[8] = 1;
    }};
    Dbg_HandleFunctionKeys(0);
    EXPECT_EQ(R.saved.size(), 1u);
    EXPECT_EQ(Runtime.sceneIndex, 0);
    EXPECT_EQ(EngineSettings.restartCause, 1);
}

TEST_F(DebugKeysTest, ClosingTheWindowEndsTheScreenshotWait)
{
    Input.screenshotHeld = 1;
    // Three empty polls, with the pump reporting the window closed from its third call on: the
    // wait stops after two polls and sets scene -1, and the frame's command count reaches the
    // per-frame limit.
    R.polls = {[] {}, [] {}, [] {}};
    R.pumpEndsAt = 3;
    Dbg_HandleFunctionKeys(0);
    EXPECT_EQ(Runtime.sceneIndex, -1);
    EXPECT_EQ(Ev_CommandsThisFrame, Ev_CommandsPerFrameLimit);
    EXPECT_EQ(R.pollIndex, 2u);
    // The fixture does not save this global, so it is set back to 0 here to keep it from leaking
    // into later tests.
    Ev_CommandsThisFrame = 0;
}

}  // namespace
