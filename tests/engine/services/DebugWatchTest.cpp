// The test-play pages, the text copy and the debug log, with recording library calls and
// scripted input polls.
//
// Worked by hand:
// - Picture list on 640 x 480 with 32-pixel tiles: line height L = 10, rows per page
//   R = (480 - 28) / 40 = 11; 25 pictures: last page (25 - 1) / 11 = 2. The footer counts
//   the pictures up to the end of the page: 11, 22, 25 of 25. With no pictures the
//   footer reads 0 / 0 at y = 2L = 20.
// - Variable watch on 640 x 480: page width (640 + 20) / 320 x 320 = 640, two columns a
//   page. The first column holds the heading at y 10 and entries at 20 .. 450 (44); the
//   others entries at 10 .. 450 (45). 200 normal variables: 44 + 45 on page 1, 45 + 45
//   on page 2, 21 on page 3 with the three other headings: three waits, then closed.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../picture/PictureRecordTestSupport.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventPosition.h"
#include "interpreter/VariableStore.h"
#include "map/RuntimeState.h"
#include "picture/Picture.h"
#include "services/DebugKeys.h"
#include "services/DebugOverlay.h"
#include "services/DebugWatch.h"
#include "services/Input.h"
#include "services/SystemValues.h"
#include "text/ChoiceWindow.h"

namespace MD_FILE_LOCAL {

struct Recorded {
    std::vector<std::string> texts;
    std::vector<std::string> clipboard;
    std::vector<std::string> opened;
    std::vector<std::string> reports;
    int presents = 0;
    int pumps = 0;
    int polls = 0;
    int captures = 0;
    int deleted = 0;
    // The input of each poll, in order; past the end the window closes.
    std::vector<void (*)()> script;
};
Recorded W;

void ClearPollInput()
{
    Input.buttonPressed.fill(0);
    Input.buttonHeld.fill(0);
    Input.mousePressed.fill(0);
    Input.mouseHeld.fill(0);
    Input.ctrlPressed = 0;
    Input.functionHeld.fill(0);
    Input.functionPressed.fill(0);
    Input.dir4 = 0;
    Input.dir4Trigger = 0;
    Input.wheel = 0;
}

DbgKeyCalls KeyCalls()
{
    DbgKeyCalls c{};
    // The window closes once the script has run out, so no page can wait for ever.
    c.PumpWindowMessages = [] {
        ++W.pumps;
        return static_cast<std::size_t>(W.polls) >= W.script.size() ? 1 : 0;
    };
    c.PresentBackBuffer = [] {
        ++W.presents;
        return 0;
    };
    c.WaitMilliseconds = [](int) {};
    c.SetDefaultFontSize = [](int) { return 0; };
    return c;
}

DbgOverlayCalls OverlayCalls()
{
    DbgOverlayCalls c{};
    c.DrawText = [](int x, int y, const char* text, int, int, int) {
        W.texts.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
    };
    return c;
}

DbgWatchCalls WatchCalls()
{
    DbgWatchCalls c{};
    c.CaptureScreen = [](int, int) {
        ++W.captures;
        return 55;
    };
    c.DeleteGraph = [](int graph) {
        if (graph == 55)
            ++W.deleted;
    };
    c.UpdateInput = [] {
        ClearPollInput();
        const std::size_t at = static_cast<std::size_t>(W.polls++);
        if (at < W.script.size())
            W.script[at]();
    };
    c.CopyToClipboard = [](const char* text) {
        W.clipboard.emplace_back(text);
        return 1;
    };
    c.OpenFile = [](const char* name) { W.opened.emplace_back(name); };
    return c;
}

void Confirm()
{
    Input.buttonPressed[0] = 1;
    Input.buttonHeld[0] = 1;
}
void Down()
{
    Input.dir4Trigger = 2;
    Input.dir4 = 2;
}
void Ctrl()
{
    Input.ctrlPressed = 1;
}

class DebugWatchTest : public picture_record_test::PictureRecordTest {
protected:
    void SetUp() override
    {
        PictureRecordTest::SetUp();
        savedRuntime_ = Runtime;
        savedInput_ = Input;
        savedPictures_ = Pictures.pictures;
        savedSystem_ = SystemDatabase;
        savedStore_ = Var_GameStore();
        savedHooks_ = VariableStore_Hooks();
        savedErrors_ = ErrorLogHooks;
        savedScene_ = SceneServices;
        savedMessage_ = EvMessageState;
        savedDebug_ = EvDebugOutput;
        savedChoiceCursor_ = ChoiceWin.cursor;
        W = Recorded{};
        DbgKeysLibrary = KeyCalls();
        DbgOverlayLibrary = OverlayCalls();
        DbgWatchLibrary = WatchCalls();
        DbgWatch = DbgWatchState{};
        ErrorLogHooks.ErrWin_Show = [](bool, const std::string& first, const std::string&, const std::string&) {
            W.reports.push_back(first);
        };
        ErrorLogHooks.ErrWin_IsSilent = [] { return false; };
        SysValues_Install();
        EngineSettings.language = 0;
        EngineSettings.testPlay = 1;
        EngineSettings.tileSize = 32;
        EngineSettings.clipboardUse = 1;
        EngineSettings.selectedTextToClipboardF2 = 1;
        Runtime.sceneIndex = 1;
        Input = InputState{};
        Pictures.pictures.clear();
        EvMessageState.choiceText.clear();
    }
    void TearDown() override
    {
        Runtime = savedRuntime_;
        Input = savedInput_;
        Pictures.pictures = savedPictures_;
        SystemDatabase = savedSystem_;
        Var_GameStore() = savedStore_;
        VariableStore_SetSystemValueHooks(savedHooks_);
        ErrorLogHooks = savedErrors_;
        SceneServices = savedScene_;
        EvMessageState = savedMessage_;
        EvDebugOutput = savedDebug_;
        ChoiceWin.cursor = savedChoiceCursor_;
        DbgKeysLibrary = DbgKeys_LibraryCalls();
        DbgOverlayLibrary = DbgOverlay_LibraryCalls();
        DbgWatchLibrary = DbgWatch_LibraryCalls();
        DbgWatch = DbgWatchState{};
        PictureRecordTest::TearDown();
    }

    static void AddPictures(int count)
    {
        for (int id = 1; id <= count; ++id) {
            Picture p = Shown(10, 10, 20, 20);
            p.id = id;
            p.source = "p" + std::to_string(id) + ".png";
            Pictures.pictures.push_back(p);
        }
    }

    // The footer of the last page drawn.
    static std::string LastFooter()
    {
        for (auto it = W.texts.rbegin(); it != W.texts.rend(); ++it)
            if (it->find("■■■■  ") != std::string::npos)
                return it->substr(it->find(' ') + 1);
        return std::string();
    }

    RuntimeState savedRuntime_;
    InputState savedInput_;
    std::vector<Picture> savedPictures_;
    Database savedSystem_;
    VariableStore savedStore_;
    VariableStoreHooks savedHooks_;
    ErrorLogHookTable savedErrors_;
    SceneServiceTable savedScene_;
    EvMessageChoiceState savedMessage_;
    EvDebugOutputState savedDebug_;
    std::int32_t savedChoiceCursor_ = 0;
};

TEST_F(DebugWatchTest, EmptyPictureListShowsZeroOfZeroAndButtonOneCloses)
{
    W.script = {&Confirm};
    Dbg_ShowPictureList();
    ASSERT_EQ(W.texts.size(), 2u);
    EXPECT_EQ(W.texts[1], "0,20 ■■■■  0 / 0 ■■■■");
    EXPECT_EQ(W.polls, 1);
    EXPECT_EQ(Runtime.sceneIndex, 1);
    EXPECT_EQ(W.deleted, 1);
    EXPECT_EQ(DbgWatch.rememberedPage, 0);
}

TEST_F(DebugWatchTest, PictureListRemembersThePageClosedWithCtrl)
{
    AddPictures(25);
    // Down twice reaches the last page; Ctrl closes and keeps it.
    W.script = {&Down, &Down, &Ctrl};
    Dbg_ShowPictureList();
    EXPECT_EQ(LastFooter(), "■■■■  25 / 25 ■■■■");
    EXPECT_EQ(DbgWatch.rememberedPage, 2);

    // Reopened on that page; button 1 on the last page closes and forgets it.
    W = Recorded{};
    W.script = {&Confirm};
    Dbg_ShowPictureList();
    EXPECT_EQ(LastFooter(), "■■■■  25 / 25 ■■■■");
    EXPECT_EQ(DbgWatch.rememberedPage, 0);

    W = Recorded{};
    W.script = {&Ctrl};
    Dbg_ShowPictureList();
    EXPECT_EQ(LastFooter(), "■■■■  11 / 25 ■■■■");
    EXPECT_EQ(Runtime.sceneIndex, 1);
}

TEST_F(DebugWatchTest, PictureListOnlyInTestPlayAndClosedWindowEndsIt)
{
    EngineSettings.testPlay = 0;
    Dbg_ShowPictureList();
    EXPECT_EQ(W.captures, 0);

    // A closing window during the list: the program ends, the page is cleaned up.
    EngineSettings.testPlay = 1;
    AddPictures(3);
    W.script = {};
    Dbg_ShowPictureList();
    EXPECT_EQ(Runtime.sceneIndex, -1);
    EXPECT_EQ(Ev_CommandsThisFrame, Ev_CommandsPerFrameLimit);
    EXPECT_EQ(W.deleted, 1);
    Ev_CommandsThisFrame = 0;
}

TEST_F(DebugWatchTest, ShiftListsOnlyThePicturesUnderTheMouse)
{
    AddPictures(3);
    Pictures.pictures[1].targetX = Pictures.pictures[1].startX = 300;
    SceneServices.Input_MousePosition = [](int& x, int& y) {
        x = 15;
        y = 15;
    };
    std::vector<int> all;
    for (Picture* p : Dbg_ListedPictures(false))
        all.push_back(p->id);
    std::vector<int> under;
    for (Picture* p : Dbg_ListedPictures(true))
        under.push_back(p->id);
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(under, (std::vector<int>{1, 3}));
}

TEST_F(DebugWatchTest, PictureSourceTexts)
{
    Picture text = Shown(0, 0, 10, 10);
    text.isStringPicture = 1;
    text.textLayout.sourceText = "Hello\nWorld";
    EXPECT_EQ(Dbg_PictureSourceText(text), "文字列:Hello\\nWorld");
    text.textLayout.sourceText = std::string(200, 'a');
    EXPECT_EQ(Dbg_PictureSourceText(text), "文字列:" + std::string(150, 'a'));
    Picture file = Shown(0, 0, 10, 10);
    file.source = "Picture/a.png";
    EXPECT_EQ(Dbg_PictureSourceText(file), "ファイル:Picture/a.png");
    file.tiledFrame = 1;
    EXPECT_EQ(Dbg_PictureSourceText(file), "ウィンドウ:Picture/a.png");
}

TEST_F(DebugWatchTest, PictureLocationTexts)
{
    Picture p = Shown(0, 0, 10, 10);
    p.shownMap = 4;
    p.shownEvent = 7;
    p.shownLine = 12;
    p.movedCommon = 3;
    p.movedLine = 5;
    EXPECT_EQ(Dbg_PictureLocationText(p, false), " Map4 Ev7 / 12行 ");
    EXPECT_EQ(Dbg_PictureLocationText(p, true), " コモン3 / 5行 ");
    Picture none = Shown(0, 0, 10, 10);
    EXPECT_EQ(Dbg_PictureLocationText(none, false), "");
}

// A system database of 24 types without records (a new type holds one record).
void EmptySystemTypes()
{
    SystemDatabase.types.assign(24, DbType{});
    SystemDatabase.definitions.assign(24, DbTypeDef{});
    for (DbType& type : SystemDatabase.types)
        type.records.clear();
}

// Names of the system database's name types for the watch; the variable store sized to
// them.
void NameType(int type, int records)
{
    SystemDatabase.types[static_cast<std::size_t>(type)].records.assign(static_cast<std::size_t>(records), DbData{});
    SystemDatabase.types[static_cast<std::size_t>(type)].dataNameSource = 0;
    std::vector<std::string>& names = SystemDatabase.definitions[static_cast<std::size_t>(type)].dataNames;
    names.clear();
    for (int k = 0; k < records; ++k)
        names.push_back("n" + std::to_string(k));
    Var_ResizeStore(Var_GameStore());
}

TEST_F(DebugWatchTest, WatchEntriesCutStringsToThirtyTwoBytes)
{
    EmptySystemTypes();
    NameType(4, 2);
    NameType(14, 1);
    Var_SetString(3000000, std::string(40, 'x'));
    Var_SetString(3000001, "short");
    Var_SetInt(2000000, 7);
    EXPECT_EQ(Dbg_WatchEntries(1),
              (std::vector<std::string>{"●S00:" + std::string(32, 'x') + "(n0)", "●S01:short(n1)"}));
    EXPECT_EQ(Dbg_WatchEntries(0), (std::vector<std::string>{"■V0-00:    7(n0)"}));
}

TEST_F(DebugWatchTest, WatchWithMoreEntriesThanColumnsClosesAfterItsLastPage)
{
    EmptySystemTypes();
    NameType(14, 200);
    W.script = {&Confirm, &Confirm, &Confirm, &Confirm, &Confirm};
    Dbg_ShowVariableWatch(true);
    EXPECT_EQ(W.polls, 3);
    EXPECT_EQ(W.presents, 3);
    EXPECT_EQ(Runtime.sceneIndex, 1);
    EXPECT_EQ(W.deleted, 1);
    // The last page: variables 179 .. 199 in the first column, then the three headings.
    EXPECT_EQ(W.texts.back(), "0,240 ■ｼｽﾃﾑ文字列(読み取り専用)---");
}

// Cancel leaves the watch as it leaves the picture list, and F9 (which opened it) does too:
// on the first page of three, nothing more is drawn and nothing waits again. The header
// line tells how to go on and how to leave.
TEST_F(DebugWatchTest, CancelOrF9LeavesTheWatchAtOnce)
{
    EmptySystemTypes();
    NameType(14, 200);
    struct Case {
        const char* what;
        void (*input)();
    };
    const Case cases[] = {
        {"button 2 held", [] { Input.buttonHeld[1] = 1; }},
        {"right button held", [] { Input.mouseHeld[InputMouse_Right] = 1; }},
        {"Ctrl", [] { Input.ctrlPressed = 1; }},
        {"F9", [] { Input.functionPressed[InputFn_F9] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        W = Recorded{};
        W.script = {c.input, &Confirm, &Confirm};
        Dbg_ShowVariableWatch(true);
        EXPECT_EQ(W.polls, 1);
        EXPECT_EQ(W.presents, 1);
        EXPECT_EQ(W.deleted, 1);
        EXPECT_EQ(Runtime.sceneIndex, 1);
        // Page 1 ends with variable 88 at the foot of the second column (44 + 45 entries).
        EXPECT_EQ(W.texts.back(), "320,450 ■V0-88:    0(n88)");
        EXPECT_NE(std::find(W.texts.begin(), W.texts.end(),
                            "160,0 （決定･クリックで次のページ / キャンセル･F9で抜ける）"),
                  W.texts.end());
    }
    // Function keys held from before the watch opened are not newly pressed and do not leave.
    W = Recorded{};
    W.script = {[] { Input.functionHeld[InputFn_F9] = 1; }, &Confirm, &Confirm, &Confirm};
    Dbg_ShowVariableWatch(true);
    EXPECT_EQ(W.polls, 4);
    EXPECT_EQ(Runtime.sceneIndex, 1);
}

TEST_F(DebugWatchTest, CopyTakesTheSelectedChoiceOverAStringPicture)
{
    Picture text = Shown(0, 0, 100, 100);
    text.isStringPicture = 1;
    text.textLayout.sourceText = "picture text";
    text.drawnOpacity = 255;
    Pictures.pictures.push_back(text);
    SceneServices.Input_MousePosition = [](int& x, int& y) {
        x = 50;
        y = 50;
    };
    EvMessageState.choiceText = "Yes\nNo\n";
    EvMessageState.choiceLabels[0] = "Yes";
    EvMessageState.choiceLabels[1] = "No";
    EvMessageState.choiceCount = 2;
    ChoiceWin.cursor = 1;
    Dbg_CopySelectedText();
    EXPECT_EQ(W.clipboard, (std::vector<std::string>{"No"}));

    // Without a choice, the string picture under the mouse.
    EvMessageState.choiceText.clear();
    Dbg_CopySelectedText();
    EXPECT_EQ(W.clipboard, (std::vector<std::string>{"No", "picture text"}));

    // Not drawn (opacity 0), or the setting off: nothing.
    Pictures.pictures[0].drawnOpacity = 0;
    Dbg_CopySelectedText();
    EngineSettings.selectedTextToClipboardF2 = 0;
    EvMessageState.choiceText = "Yes\nNo\n";
    Dbg_CopySelectedText();
    EXPECT_EQ(W.clipboard.size(), 2u);
}

TEST_F(DebugWatchTest, DebugLogIsWrittenOpenedAndReported)
{
    // The layer's current folder, where the log goes.
    WCHAR before[1024];
    const DWORD length = GetCurrentDirectoryW(1024, before);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, 1024u);
    // A folder of this run's own: another run of the tests on the machine writes its log too.
    std::string pattern = (std::filesystem::temp_directory_path() / "md-debuglog-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    ASSERT_TRUE(SetCurrentDirectoryW(Platform::FromHostPath(folder.string()).c_str()));
    // The stored backslash sequence is bytes 01 02 01.
    EvDebugOutput.text = std::string("a\x01\x02\x01") + "b\r\nline2\r\n";
    Dbg_SaveDebugLog();
    std::ifstream in(folder / "DebugLog.txt", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SetCurrentDirectoryW(before);
    EXPECT_EQ(written, "a\\b\r\nline2\r\n");
    EXPECT_EQ(W.opened, (std::vector<std::string>{"DebugLog.txt"}));
    EXPECT_EQ(W.reports, (std::vector<std::string>{"デバッグウィンドウの内容をDebugLog.txtにセーブしました"}));
    std::filesystem::remove_all(folder);
}

}  // namespace
