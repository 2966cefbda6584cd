// The debug output window on a running library (headless): where it opens, what its
// text shows of the debug log, the changed mark, closing by the user and by the engine,
// and the save button.
#include <gtest/gtest.h>

#include <string>

#include "../../library/MemoryTestSupport.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"
#include "app/DebugWindow.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/EventPosition.h"

namespace MD_FILE_LOCAL {

// Control number of the window's text box, read back by Shown; SaveId is the save button's, sent
// with BN_CLICKED in the save test.
constexpr int TextId = 1001;
constexpr int SaveId = 1005;

// Both reset in SetUp; -1 means CountSave never ran in the current test.
int Saves = 0;
int RunWhileInactiveDuringSave = -1;

// Stands in for the log saver and records the run-while-inactive flag at the moment of saving, so
// a test can see it raised during the save and dropped back afterwards.
void CountSave()
{
    ++Saves;
    RunWhileInactiveDuringSave = MdLib::MainWindow.runWhileInactive;
}

// Repeats the alphabet, so 28 gives "abcdefghijklmnopqrstuvwxyzab"; each offset gets a letter that
// depends on it, which lets a shown tail be compared with a substring.
std::string Letters(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

class DebugWindowTest : public memory_test::WindowFolderTest {
protected:
    void SetUp() override
    {
        WindowFolderTest::SetUp();
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
        // Headless the window never gains the desktop's focus: the pump must not wait.
        MdLib::SetRunWhileInactive(1);
        // Saved before any change below so TearDown can put both globals back exactly.
        savedSettings_ = EngineSettings;
        savedCodePage_ = DataCodePageIndex;
        EngineSettings.monitorRect[0] = 0;
        EngineSettings.monitorRect[1] = 0;
        EngineSettings.monitorRect[2] = 1024;
        EngineSettings.monitorRect[3] = 768;
        DataCodePageIndex = 1;   // Japanese (code page 932)
        EvDebugOutput = EvDebugOutputState{};
        DebugWinHooks = DebugWinHookTable{};
        // The stored flag that a save restores afterwards; the save test sets it to 0 to tell it
        // apart from the 1 set above.
        DebugWin_SetKeepRunningFlag(1);
        Saves = 0;
        RunWhileInactiveDuringSave = -1;
    }
    void TearDown() override
    {
        // The dialog is closed while the library still runs, before ShutdownLibrary;
        // Scene_ResetServices then undoes what DebugWin_Install put into the scene's table.
        DebugWin_Close();
        DebugWinHooks = DebugWinHookTable{};
        EvDebugOutput = EvDebugOutputState{};
        EngineSettings = savedSettings_;
        DataCodePageIndex = savedCodePage_;
        Scene_ResetServices();
        MdLib::ShutdownLibrary();
        WindowFolderTest::TearDown();
    }

    static RECT RectOf(HWND window)
    {
        // Zeroed so a failed GetWindowRect yields an all-zero rectangle, not garbage.
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }

    static std::u16string Shown()
    {
        const HWND text = GetDlgItem(DebugWin_Dialog(), TextId);
        const auto length = static_cast<std::size_t>(SendMessageW(text, WM_GETTEXTLENGTH, 0, 0));
        // One extra character because WM_GETTEXT counts the terminator in its buffer size; the
        // resize then drops it, keeping only the copied characters.
        std::u16string shown(length + 1, u'\0');
        const LRESULT copied = SendMessageW(text, WM_GETTEXT, shown.size(), reinterpret_cast<LPARAM>(shown.data()));
        shown.resize(static_cast<std::size_t>(copied));
        return shown;
    }

    // A left click inside the save button (141..197 x 445..474), through the library's pump.
    static void ClickSaveButton(HWND dialog)
    {
        // Press and release are both queued before a single pump, so one pump delivers the whole
        // click at 160, 460.
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event click{};
            click.type = type;
            click.button.button = SDL_BUTTON_LEFT;
            click.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            click.button.x = 160;
            click.button.y = 460;
            ASSERT_TRUE(Platform::QueueInputEvent(dialog, click));
        }
        MdLib::PumpWindowMessages();
    }

    // Widens byte by byte, which is only right for ASCII text.
    static std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

    EngineSettingsRecord savedSettings_;
    int savedCodePage_ = 1;
};

TEST_F(DebugWindowTest, OpensBesideTheGameWithinTheMonitor)
{
    const HWND main = MdLib::GetMainHwnd();
    ASSERT_NE(main, nullptr);
    const RECT game = RectOf(main);
    struct Case {
        int monitorRight;   // 0: none recorded (a display number was configured)
        LONG expectedX;
    };
    // The headless display is 1,024 pixels wide.
    const Case cases[] = {
        {1024, std::min<LONG>(game.right + 2, 824)},
        {5000, game.right + 2},
        {0, std::min<LONG>(game.right + 2, 824)},
    };
    // Each case opens from closed and closes again, so every placement is computed afresh. A
    // recorded right of 1,024 and a missing one (0, falling back to the display) both cap the left
    // edge at 824; a right of 5,000 leaves it just beside the game.
    for (const Case& c : cases) {
        EngineSettings.monitorRect[2] = c.monitorRight;
        // Set so the checks below can see that opening empties the log and raises the changed
        // mark.
        EvDebugOutput.text = "from before";
        EvDebugOutput.changed = false;
        DebugWin_Open(nullptr);
        const HWND dialog = DebugWin_Dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(DebugWin_IsOpen(), 1);
        const RECT placed = RectOf(dialog);
        EXPECT_EQ(placed.left, c.expectedX) << c.monitorRight;
        EXPECT_EQ(placed.top, game.top);
        EXPECT_EQ(placed.right - placed.left, 198);   // its size stays the template's
        EXPECT_NE(GetWindowLongW(dialog, GWL_STYLE) & WS_VISIBLE, 0);
        // The game window keeps the focus after the opening.
        EXPECT_EQ(GetFocus(), main);
        EXPECT_EQ(EvDebugOutput.text, "");
        EXPECT_TRUE(EvDebugOutput.changed);
        // Opening registers the dialog as the library's modeless dialog; closing clears that.
        EXPECT_EQ(MdLib::MainWindow.modelessDialog, dialog);
        DebugWin_Close();
        EXPECT_EQ(DebugWin_IsOpen(), 0);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(MdLib::MainWindow.modelessDialog, nullptr);
    }
}

TEST_F(DebugWindowTest, RefreshShowsTheEndOfTheLog)
{
    DebugWin_Open(nullptr);
    ASSERT_EQ(DebugWin_IsOpen(), 1);
    struct Case {
        std::string log;
        std::u16string shown;
    };
    // 2,500 letters show as their last 2,000, while 1,999 show whole.
    const std::string longLog = Letters(2500);
    const std::string shortLog = Letters(1999);
    const Case cases[] = {
        {longLog, Wide(longLog.substr(500))},
        {shortLog, Wide(shortLog)},
        {"", u""},
        // A backslash sequence shows as a plain backslash.
        {"C:\x01\x02\x01" "data", u"C:\\data"},
        // The log is in the data code page.
        {"\x8A\xBF\x8E\x9A\r\n", u"漢字\r\n"},
    };
    for (const Case& c : cases) {
        EvDebugOutput.text = c.log;
        EvDebugOutput.changed = true;
        // Each refresh clears the changed mark, whatever text it shows.
        DebugWin_Refresh();
        EXPECT_EQ(Shown(), c.shown) << c.log.size();
        EXPECT_FALSE(EvDebugOutput.changed);
    }
}

TEST_F(DebugWindowTest, RefreshKeepsTheLastLinesAndTheColumnInView)
{
    DebugWin_Open(nullptr);
    const HWND text = GetDlgItem(DebugWin_Dialog(), TextId);
    // The 300-character first line makes the box scroll sideways, which the column check below
    // needs.
    std::string log = std::string(300, 'W') + "\r\n";
    for (int i = 0; i < 99; ++i)
        log += "line\r\n";
    EvDebugOutput.text = log;   // 896 bytes: 101 lines, the last one empty
    DebugWin_Refresh();
    // 33 lines fit: the view starts at line 101 - 33.
    EXPECT_EQ(SendMessageW(text, EM_GETFIRSTVISIBLELINE, 0, 0), 68);
    EXPECT_EQ(GetScrollPos(text, SB_HORZ), 0);
    // Scrolled sideways by the user, the view keeps its column through a refresh.
    SendMessageW(text, EM_LINESCROLL, 4, 0);
    // Four characters sideways give the position 24; the refresh must keep both that column and
    // the last-lines view at 68.
    ASSERT_EQ(GetScrollPos(text, SB_HORZ), 24);
    DebugWin_Refresh();
    EXPECT_EQ(GetScrollPos(text, SB_HORZ), 24);
    EXPECT_EQ(SendMessageW(text, EM_GETFIRSTVISIBLELINE, 0, 0), 68);
}

TEST_F(DebugWindowTest, ClosedWindowOnlyClearsTheChangedMark)
{
    // With no window open, a refresh clears only the mark, leaving the text and creating no
    // dialog.
    EvDebugOutput.text = "kept";
    EvDebugOutput.changed = true;
    DebugWin_Refresh();
    EXPECT_FALSE(EvDebugOutput.changed);
    EXPECT_EQ(EvDebugOutput.text, "kept");
    EXPECT_EQ(DebugWin_Dialog(), nullptr);
}

TEST_F(DebugWindowTest, UserClosesTheWindowThroughTheLibraryPump)
{
    DebugWin_Open(nullptr);
    const HWND dialog = DebugWin_Dialog();
    ASSERT_NE(dialog, nullptr);
    // A window-close event queued for the dialog, handled by the library's pump as a user's close.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_TRUE(Platform::QueueInputEvent(dialog, close));
    MdLib::PumpWindowMessages();
    EXPECT_EQ(DebugWin_IsOpen(), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(DebugWin_Dialog(), nullptr);
    EXPECT_EQ(MdLib::MainWindow.modelessDialog, nullptr);
    EXPECT_TRUE(IsWindow(MdLib::GetMainHwnd()));   // the game goes on
    // Closing the debug window asks the library for no end.
    EXPECT_EQ(MdLib::GetLibraryEndRequest(), 0);
}

TEST_F(DebugWindowTest, SaveButtonSavesWhileTheGameKeepsRunning)
{
    DebugWinHooks.Dbg_SaveDebugLog = CountSave;
    // Stored flag 0 while SetUp left run-while-inactive at 1, so the save's restore becomes
    // visible as a change to 0.
    DebugWin_SetKeepRunningFlag(0);
    DebugWin_Open(nullptr);
    const HWND dialog = DebugWin_Dialog();
    const HWND button = GetDlgItem(dialog, SaveId);
    ASSERT_NE(button, nullptr);
    // Sent straight to the dialog, bypassing the pump; the save runs with the flag raised to 1,
    // then the flag drops to the stored 0 and the focus returns to the game.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(SaveId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    EXPECT_EQ(Saves, 1);
    EXPECT_EQ(RunWhileInactiveDuringSave, 1);
    EXPECT_EQ(MdLib::MainWindow.runWhileInactive, 0);   // back to the stored flag
    EXPECT_EQ(GetFocus(), MdLib::GetMainHwnd());
    // Another control's command saves nothing.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(TextId, 0), 0);
    EXPECT_EQ(Saves, 1);

    // A click on the button through the library's pump; without the saver nothing is
    // saved, and the flag still comes back.
    MdLib::SetRunWhileInactive(1);
    DebugWin_SetKeepRunningFlag(1);
    DebugWinHooks.Dbg_SaveDebugLog = nullptr;
    ClickSaveButton(dialog);
    EXPECT_EQ(Saves, 1);
    EXPECT_EQ(MdLib::MainWindow.runWhileInactive, 1);
    EXPECT_EQ(DebugWin_IsOpen(), 1);

    // With the saver back, the same pumped click reaches it.
    DebugWinHooks.Dbg_SaveDebugLog = CountSave;
    ClickSaveButton(dialog);
    EXPECT_EQ(Saves, 2);
}

TEST_F(DebugWindowTest, InstallMakesTheRefreshAndTheMarkTheScenesServices)
{
    // Emptied first so the checks see only what DebugWin_Install puts in.
    Scene_ResetServices();
    DebugWin_Install();
    EXPECT_EQ(SceneServices.DebugWin_Refresh, &DebugWin_Refresh);
    ASSERT_NE(SceneServices.DebugWin_LogChanged, nullptr);
    EvDebugOutput.changed = true;
    // The mark query reports EvDebugOutput.changed; the refresh called through the table clears
    // it, even with no window open.
    EXPECT_TRUE(SceneServices.DebugWin_LogChanged());
    SceneServices.DebugWin_Refresh();
    EXPECT_FALSE(SceneServices.DebugWin_LogChanged());
}

}  // namespace
