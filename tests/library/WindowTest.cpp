// The main window headless (SDL's dummy driver: one 1024 x 768 display at
// 96 DPI): start-up and shut-down, the double-start check, style presets,
// scale factors and the DPI rule, user sizing with the aspect ratio kept and
// the window inside the work area, the wheel, characters, closing, activation
// and its deferral while the pump runs, and the inactive wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MdASyncLoad.h"
#include "MdFile.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr int kDoubleStartError = 16842754;

struct Size {
  int width;
  int height;
};

RECT ClientOnScreen(HWND window) {
  RECT client = {};
  ::GetClientRect(window, &client);
  POINT corner = {0, 0};
  ::ClientToScreen(window, &corner);
  return {corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
}

Size ClientSize(HWND window) {
  const RECT client = ClientOnScreen(window);
  return {client.right - client.left, client.bottom - client.top};
}

// What the media hooks saw.
struct MediaLog {
  int moviePauses = 0;
  int movieResumes = 0;
  std::vector<int> soundSuspends;
};
MediaLog g_media;

std::vector<WCHAR> g_chars;

class WindowTest : public memory_test::WindowFolderTest {
 protected:
  void SetUp() override {
    WindowFolderTest::SetUp();
    ResetWindowLayer();
    SetWindowModeFlag(1);
  }

  void TearDown() override {
    End();
    ResetWindowLayer();
    WindowFolderTest::TearDown();
  }

  static void ResetWindowLayer() {
    // Messages a test left behind (a quit from a destroyed window) would end
    // the next test's pump.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    std::memset(&MainWindow, 0, sizeof(MainWindow));
    WindowGraphics = {};
    WindowMedia = {};
    TextInput = {};
    WindowServices = {};
    LibrarySystem.pumpRunning = 0;
    ClearLibraryEndRequest();
    g_media = {};
    g_chars.clear();
  }

  static int Start() {
    LogSystemInformation();
    StartupCom();
    return StartupMainWindow();
  }

  static void End() {
    ShutdownMainWindow();
    ShutdownCom();
    ClearLibraryEndRequest();
  }

  static void InstallMediaHooks() {
    WindowMedia.pauseAllMovies = [] { ++g_media.moviePauses; };
    WindowMedia.resumeAllMovies = [] { ++g_media.movieResumes; };
    WindowMedia.suspendSoundHandles = [](int flag) { g_media.soundSuspends.push_back(flag); };
  }

  static HWND Window() { return GetMainHwnd(); }
};

TEST_F(WindowTest, HeadlessStartShowsTheDefaultWindowCentred) {
  ASSERT_EQ(Start(), 0);
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(std::u16string(MainWindow.className), u"D123987X");
  EXPECT_EQ(std::u16string(MainWindow.title), u"MdLib");
  // (1024 - 640) / 2 and (768 - 480) / 2.
  const RECT client = ClientOnScreen(Window());
  EXPECT_EQ(client.left, 192);
  EXPECT_EQ(client.top, 144);
  EXPECT_EQ(client.right - client.left, 640);
  EXPECT_EQ(client.bottom - client.top, 480);
  EXPECT_EQ(MainWindow.clientRect.left, 192);
  EXPECT_EQ(MainWindow.clientRect.top, 144);
  EXPECT_EQ(IsMainWindowActive(), 1);
  EXPECT_EQ(GetMouseCursorVisibleFlag(), 1);
  // The layer reports Windows 7.
  EXPECT_EQ(MainWindow.osVersionCode, 265);
  EXPECT_GT(MainWindow.processorCount, 0);
}

TEST_F(WindowTest, StartAndEndTwiceEachGiveZero) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(ClientSize(Window()).width, 640);
    EXPECT_EQ(ShutdownMainWindow(), 0);
    EXPECT_EQ(ShutdownCom(), 0);
    EXPECT_EQ(GetMainHwnd(), nullptr);
    ClearLibraryEndRequest();
    SetWindowModeFlag(1);
  }
  // Without a window the end does nothing.
  EXPECT_EQ(ShutdownMainWindow(), 0);
}

TEST_F(WindowTest, StartUpWritesItsReport) {
  ASSERT_EQ(Start(), 0);
  End();
  const std::vector<std::string> lines = LogLines();
  auto has = [&lines](const std::string& text) {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("\tZEdirir Ver3.24a"));
  EXPECT_TRUE(has("ＯＳ  Windows 7 ( Build "));
  EXPECT_TRUE(has("ソフトの二重起動検査... 二重起動はされていませんでした"));
  EXPECT_TRUE(has("ウインドウクラスを登録します... 登録に成功しました"));
  EXPECT_TRUE(has("ウインドウ矩形 ( 192, 144 )-( 832, 624 )"));
  EXPECT_TRUE(has("ウインドウの作成に成功しました"));
  EXPECT_TRUE(has("ウィンドウ関連の終了処理... "));
  EXPECT_TRUE(has("ウインドウが破棄されようとしています"));
}

TEST_F(WindowTest, TitleSetBeforeStartBecomesTheClassName) {
  ASSERT_EQ(SetMainWindowTitle("Quest"), 0);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(std::u16string(MainWindow.className), u"Quest");
  EXPECT_EQ(std::u16string(MainWindow.title), u"Quest");
}

TEST_F(WindowTest, SecondInstanceEndsWithTheDoubleStartError) {
  // Another window of the class already exists.
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.lpszClassName = u"D123987X";
  ASSERT_NE(::RegisterClassExW(&windowClass), 0);
  const HWND first = ::CreateWindowExW(0, u"D123987X", u"first", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                       nullptr, nullptr);
  ASSERT_NE(first, nullptr);

  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(GetLibraryLastErrorCode(), kDoubleStartError);
  EXPECT_EQ(GetLibraryEndRequest(), 1);
  EXPECT_EQ(MainWindow.windowEnd, 1);
  EXPECT_EQ(GetMainHwnd(), nullptr);
  EXPECT_TRUE(::IsWindow(first));

  ::DestroyWindow(first);
  ::UnregisterClassW(u"D123987X", nullptr);
  // The start had set up loading and the file layer before it stopped.
  TerminateFileAccess();
  TerminateAsyncLoad();
}

TEST_F(WindowTest, StylePresetsOutsideTheTwelveAreRefused) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(SelectWindowStyle(7), 0);
  EXPECT_EQ(MainWindow.stylePreset, 7);
  EXPECT_EQ(SelectWindowStyle(12), -1);
  EXPECT_EQ(SelectWindowStyle(-1), -1);
  EXPECT_EQ(MainWindow.stylePreset, 7);
  EXPECT_EQ(ClientSize(Window()).width, 640);
}

TEST_F(WindowTest, ScaleFactorTwoDoublesTheClientAndHalvesMappedPoints) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(SetWindowScaleFactor(2, 0), 0);
  double x = 0;
  double y = 0;
  GetWindowScaleFactor(&x, &y);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(y, 2.0);
  const Size size = ClientSize(Window());
  EXPECT_EQ(size.width, 1280);
  EXPECT_EQ(size.height, 960);

  const RECT client = ClientOnScreen(Window());
  int imageX = 0;
  int imageY = 0;
  MapWindowPosToScreenImage(client.left + 100, client.top + 50, &imageX, &imageY);
  EXPECT_EQ(imageX, 50);
  EXPECT_EQ(imageY, 25);

  // Zero stores 1 for both.
  ASSERT_EQ(SetWindowScaleFactor(0, 0), 0);
  GetWindowScaleFactor(&x, &y);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.0);
  EXPECT_EQ(ClientSize(Window()).width, 640);
}

TEST_F(WindowTest, MonitorDpiScalesFactorsTheProgramNeverSet) {
  // A 144-DPI display.
  WindowGraphics.queryDisplay = [](int index, WindowDisplayInfo* info) {
    if (index > 0) return -1;
    *info = {};
    info->dpiX = 144;
    info->dpiY = 144;
    info->rect = {0, 0, 1920, 1080};
    info->desktopWidth = 1920;
    info->desktopHeight = 1080;
    return 0;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Start(), 0);
    const Size size = ClientSize(Window());
    EXPECT_EQ(size.width, 960);
    EXPECT_EQ(size.height, 720);
    double x = 0;
    GetWindowScaleFactor(&x, nullptr);
    EXPECT_EQ(x, 1.5);
    End();
    SetWindowModeFlag(1);
  }
}

TEST_F(WindowTest, SizingKeepsTheAspectRatio) {
  struct Case {
    WPARAM edge;
    int proposedWidth;
    int proposedHeight;
    int width;
    int height;
    double factor;
    bool applied;   // the size processing keeps the rectangle once it is applied
  };
  const Case cases[] = {
      {WMSZ_RIGHT, 800, 480, 800, 600, 1.25, true},
      {WMSZ_LEFT, 800, 480, 800, 600, 1.25, true},
      {WMSZ_BOTTOM, 640, 540, 720, 540, 1.125, true},
      // Corner: 700 / 640 < 600 / 480, so the height leads.
      {WMSZ_BOTTOMRIGHT, 700, 600, 800, 600, 1.25, true},
      // Below 16: the smaller side stops at 16, the other follows (640 * 16 / 480);
      // the factor comes from the width, so the image's height is 480 * 21 / 640.
      {WMSZ_RIGHT, 10, 480, 21, 16, 21.0 / 640, false},
  };
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(AllowWindowResize(1, 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    ASSERT_EQ(SetWindowScaleFactor(1, 1), 0);
    const RECT before = ClientOnScreen(Window());
    RECT proposed = before;
    if (c.edge == WMSZ_LEFT) {
      proposed.left = proposed.right - c.proposedWidth;
    } else {
      proposed.right = proposed.left + c.proposedWidth;
    }
    proposed.bottom = proposed.top + c.proposedHeight;
    ::SendMessageW(Window(), WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.right - proposed.left, c.width);
    EXPECT_EQ(proposed.bottom - proposed.top, c.height);
    // The dragged edge moves, the opposite one stays.
    if (c.edge == WMSZ_LEFT) {
      EXPECT_EQ(proposed.right, before.right);
    } else {
      EXPECT_EQ(proposed.left, before.left);
    }
    EXPECT_EQ(proposed.top, before.top);
    EXPECT_DOUBLE_EQ(MainWindow.scaleX, c.factor);
    EXPECT_DOUBLE_EQ(MainWindow.scaleY, c.factor);

    if (!c.applied) continue;
    // The system applies the rectangle; the size processing keeps it.
    ::MoveWindow(Window(), proposed.left, proposed.top, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, TRUE);
    const Size size = ClientSize(Window());
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST_F(WindowTest, SizingKeepsTheWindowInsideTheWorkArea) {
  // The dummy display is all work area, 1024 x 768 at (0, 0), and the window
  // has no frame. The window (client 640 x 480) is first put at `place`; the
  // drag keeps the edges opposite its handle, so the room is what lies between
  // them and the work area's far edges. At (100, 200): 924 to the right, 740 to
  // the left, 568 down, 680 up. At (300, 50): 724 to the right, 718 down.
  struct Case {
    const char* what;
    POINT place;
    WPARAM edge;
    int proposedWidth;   // the client the drag asks for
    int proposedHeight;
    RECT client;         // what it gets, on the screen
    double factor;
  };
  const Case cases[] = {
      // Width 1000 -> 924 (room), height 693 > 568 -> 568, width 568 * 4 / 3 = 757.
      {"wider, then too tall", {100, 200}, WMSZ_RIGHT, 1000, 480, {100, 200, 857, 768}, 568.0 / 480},
      // Width 900 -> 740, height 555 fits below.
      {"wider to the left", {100, 200}, WMSZ_LEFT, 900, 480, {0, 200, 740, 755}, 740.0 / 640},
      // Height 700, width 933 > 924: 924 x 693; 693 > 680 up: 906 (906.7) x 680.
      {"taller upwards", {100, 200}, WMSZ_TOP, 640, 700, {100, 0, 1006, 680}, 680.0 / 480},
      // Height 700 fits below (718), but its width 933 does not: 724, height 543.
      {"taller, then too wide", {300, 50}, WMSZ_BOTTOM, 640, 700, {300, 50, 1024, 593}, 724.0 / 640},
      // 1000 / 640 > 700 / 480: the width leads, as in the first case.
      {"both, bottom-right", {100, 200}, WMSZ_BOTTOMRIGHT, 1000, 700, {100, 200, 857, 768}, 568.0 / 480},
      // Height 900 stops at the desktop's 768 and leads (1000 / 640 < 768 / 480),
      // width 1024 > 740 to the left: 740 x 555, which fits in the 680 up.
      {"both, top-left", {100, 200}, WMSZ_TOPLEFT, 1000, 900, {0, 125, 740, 680}, 740.0 / 640},
      {"inside", {100, 200}, WMSZ_RIGHT, 720, 480, {100, 200, 820, 740}, 1.125},
      // Already 112 below the bottom: 800 x 600 would grow it, so it keeps its size.
      {"already past, growing", {100, 400}, WMSZ_RIGHT, 800, 480, {100, 400, 740, 880}, 1.0},
      {"already past, shrinking", {100, 400}, WMSZ_RIGHT, 600, 480, {100, 400, 700, 850}, 600.0 / 640},
  };
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(AllowWindowResize(1, 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetWindowScaleFactor(1, 1), 0);
    ASSERT_EQ(SetMainWindowPosition(c.place.x, c.place.y), 0);
    const RECT before = ClientOnScreen(Window());
    ASSERT_EQ(before.left, c.place.x);
    ASSERT_EQ(before.top, c.place.y);
    ASSERT_EQ(before.right - before.left, 640);
    ASSERT_EQ(before.bottom - before.top, 480);
    RECT proposed = before;
    const bool leftHandle = c.edge == WMSZ_LEFT || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_BOTTOMLEFT;
    const bool topHandle = c.edge == WMSZ_TOP || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_TOPRIGHT;
    if (leftHandle) {
      proposed.left = proposed.right - c.proposedWidth;
    } else {
      proposed.right = proposed.left + c.proposedWidth;
    }
    if (topHandle) {
      proposed.top = proposed.bottom - c.proposedHeight;
    } else {
      proposed.bottom = proposed.top + c.proposedHeight;
    }
    ::SendMessageW(Window(), WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.left, c.client.left);
    EXPECT_EQ(proposed.top, c.client.top);
    EXPECT_EQ(proposed.right, c.client.right);
    EXPECT_EQ(proposed.bottom, c.client.bottom);
    EXPECT_DOUBLE_EQ(MainWindow.scaleX, c.factor);
    EXPECT_DOUBLE_EQ(MainWindow.scaleY, c.factor);

    // The system applies the rectangle; the size processing keeps it.
    ::MoveWindow(Window(), proposed.left, proposed.top, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, TRUE);
    const RECT applied = ClientOnScreen(Window());
    EXPECT_EQ(applied.left, c.client.left);
    EXPECT_EQ(applied.top, c.client.top);
    EXPECT_EQ(applied.right, c.client.right);
    EXPECT_EQ(applied.bottom, c.client.bottom);
  }
}

TEST_F(WindowTest, WheelAccumulatorRestartsOnAChangeOfDirection) {
  struct Case {
    std::vector<int> deltas;
    int accumulator;
  };
  const Case cases[] = {
      {{120, 120, -120}, -120},
      {{120, 120}, 240},
      {{-120, -240, 120}, 120},
      {{60, 60, 60}, 180},
  };
  ASSERT_EQ(Start(), 0);
  for (const Case& c : cases) {
    MainWindow.wheelAccumulator = 0;
    for (int delta : c.deltas) {
      ::SendMessageW(Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    }
    EXPECT_EQ(MainWindow.wheelAccumulator, c.accumulator);
  }
}

TEST_F(WindowTest, CharactersReachTheRingThroughTheHook) {
  ASSERT_EQ(Start(), 0);
  // Without a text-input component characters are dropped.
  ::SendMessageW(Window(), WM_CHAR, u'a', 0);

  TextInput.storeChar = [](WCHAR ch) {
    g_chars.push_back(ch);
    return 0;
  };
  ::SendMessageW(Window(), WM_CHAR, u'a', 0);
  ::SendMessageW(Window(), WM_CHAR, 10, 0);    // line feed becomes 13
  ::SendMessageW(Window(), WM_CHAR, 5, 0);     // dropped
  ::SendMessageW(Window(), WM_CHAR, 8, 0);     // backspace kept
  ::SendMessageW(Window(), WM_KEYDOWN, VK_DELETE, 0);
  ::SendMessageW(Window(), WM_KEYDOWN, VK_PRIOR, 0);
  ::SendMessageW(Window(), WM_KEYDOWN, 'A', 0);   // not a control key
  EXPECT_EQ(g_chars, (std::vector<WCHAR>{u'a', 13, 8, 16, 23}));

  // A full ring takes no key characters.
  TextInput.isRingFull = [] { return 1; };
  ::SendMessageW(Window(), WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(g_chars.size(), 5u);
}

TEST_F(WindowTest, CloseButtonSetsCloseStateFourAndDestroysTheWindow) {
  ASSERT_EQ(Start(), 0);
  const HWND window = Window();
  EXPECT_EQ(TakeWindowCloseRequest(0), 0);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(PumpWindowMessagesCore(), -1);
  EXPECT_EQ(MainWindow.closeState, 4);
  EXPECT_EQ(MainWindow.destroyed, 1);
  EXPECT_FALSE(::IsWindow(window));
  // The request stays, also when taken with reset.
  EXPECT_EQ(TakeWindowCloseRequest(1), 1);
  EXPECT_EQ(TakeWindowCloseRequest(0), 1);
  EXPECT_EQ(PumpWindowMessagesCore(), -1);
  // The end after a user close still releases the layer.
  EXPECT_EQ(ShutdownMainWindow(), 0);
  EXPECT_EQ(GetMainHwnd(), nullptr);
}

TEST_F(WindowTest, DeactivationPausesMediaAndActivationResumesIt) {
  InstallMediaHooks();
  ASSERT_EQ(Start(), 0);
  ::SendMessageW(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(IsMainWindowActive(), 0);
  EXPECT_EQ(g_media.moviePauses, 1);
  EXPECT_EQ(IsWindowInactiveWaitNeeded(), 1);
  // A second deactivation changes nothing.
  ::SendMessageW(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(g_media.moviePauses, 1);

  ::SendMessageW(Window(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(IsMainWindowActive(), 1);
  EXPECT_EQ(g_media.movieResumes, 1);
  EXPECT_EQ(g_media.soundSuspends, (std::vector<int>{1, 0}));
  EXPECT_EQ(IsWindowInactiveWaitNeeded(), 0);

  // Active but minimised (high word) counts as inactive.
  ::SendMessageW(Window(), WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0);
  EXPECT_EQ(IsMainWindowActive(), 0);
}

TEST_F(WindowTest, RunWhileInactivePausesNothingAndNeverWaits) {
  InstallMediaHooks();
  ASSERT_EQ(Start(), 0);
  SetRunWhileInactive(1);
  ::SendMessageW(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(IsMainWindowActive(), 0);
  EXPECT_EQ(g_media.moviePauses, 0);
  EXPECT_TRUE(g_media.soundSuspends.empty());
  EXPECT_EQ(IsWindowInactiveWaitNeeded(), 0);
  EXPECT_EQ(WaitWhileInactive(), 0);
}

// The pump puts the cursor and the GDI-compatible flag back on every pass in full screen
// only; in a window it leaves both alone.
int g_gdiFlagSets = 0;

TEST_F(WindowTest, ThePumpReappliesTheCursorStateOnlyInFullScreen) {
  struct Case {
    int windowed;
    bool reapplied;
  };
  for (const Case c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.windowed);
    ResetWindowLayer();
    SetWindowModeFlag(c.windowed);
    WindowGraphics.getGdiCompatibleFlag = [] { return 1; };
    WindowGraphics.setGdiCompatibleFlag = [](int) { ++g_gdiFlagSets; };
    ASSERT_EQ(Start(), 0);
    g_gdiFlagSets = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PumpWindowMessagesCore(), 0);
    if (c.reapplied) {
      EXPECT_EQ(g_gdiFlagSets, 3);
    } else {
      EXPECT_EQ(g_gdiFlagSets, 0);
    }
    End();
  }
}

TEST_F(WindowTest, InactiveWaitEndsWhenTheWindowCloses) {
  ASSERT_EQ(Start(), 0);
  ::SendMessageW(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
  ASSERT_EQ(IsWindowInactiveWaitNeeded(), 1);
  ::PostMessageW(Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitWhileInactive(), -1);
  EXPECT_EQ(MainWindow.destroyed, 1);
}

TEST_F(WindowTest, ActivationIsQueuedWhileThePumpRunsUntilTheRingIsFull) {
  InstallMediaHooks();
  ASSERT_EQ(Start(), 0);
  LibrarySystem.pumpRunning = 1;
  DeferWindowActivation(WA_INACTIVE, 0, 0, 0);
  EXPECT_EQ(IsMainWindowActive(), 1);
  EXPECT_EQ(MainWindow.activationCount, 1);
  // 511 more fill the ring; every one still waits.
  for (int i = 1; i < 512; ++i) DeferWindowActivation(i % 2 == 0 ? WA_INACTIVE : WA_ACTIVE, 0, 0, 0);
  EXPECT_EQ(MainWindow.activationCount, 512);
  EXPECT_EQ(g_media.moviePauses, 0);
  // A full ring applies the change at once.
  DeferWindowActivation(WA_INACTIVE, 0, 0, 0);
  EXPECT_EQ(IsMainWindowActive(), 0);
  EXPECT_EQ(g_media.moviePauses, 1);
  EXPECT_EQ(MainWindow.activationCount, 512);
  LibrarySystem.pumpRunning = 0;

  // Drained in order: inactive (already), active, inactive, ..., the last (511) active.
  ProcessDeferredWindowActivations();
  EXPECT_EQ(MainWindow.activationCount, 0);
  EXPECT_EQ(IsMainWindowActive(), 1);
  EXPECT_EQ(g_media.moviePauses, 256);
  EXPECT_EQ(g_media.movieResumes, 256);
}

TEST_F(WindowTest, RequestedPositionMovesTheWindowKeepingItsSize) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(SetMainWindowPosition(100, 0), 0);
  const RECT client = ClientOnScreen(Window());
  EXPECT_EQ(client.left, 100);
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right - client.left, 640);
  EXPECT_EQ(client.bottom - client.top, 480);
  EXPECT_EQ(MainWindow.positionRequested, 0);
}

TEST_F(WindowTest, DisplayQueriesDescribeDisplayZero) {
  int dpiX = 0;
  int dpiY = 0;
  EXPECT_EQ(GetMonitorDpi(&dpiX, &dpiY, 0), 0);
  EXPECT_EQ(dpiX, 96);
  EXPECT_EQ(dpiY, 96);
  EXPECT_EQ(GetMonitorDpi(&dpiX, &dpiY, -1), 0);
  EXPECT_EQ(GetMonitorDpi(&dpiX, &dpiY, 1), -1);
  int width = 0;
  int height = 0;
  QueryDesktopMetrics(&width, &height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 768);
  EXPECT_EQ(MeasureToolbarHeight(), 0);
}

TEST_F(WindowTest, CursorShowCountDoesNotDriftWhenApplied) {
  ASSERT_EQ(Start(), 0);
  for (int i = 0; i < 5; ++i) ShowMouseCursor(-1);
  for (int i = 0; i < 5; ++i) ::SendMessageW(Window(), WM_MOUSEMOVE, 0, 0);
  // The count sits at 0: one more show gives 1.
  EXPECT_EQ(::ShowCursor(TRUE), 1);
  ::ShowCursor(FALSE);
}

}  // namespace
