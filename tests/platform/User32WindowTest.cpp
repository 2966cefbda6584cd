// user32: classes, windows, their geometry and state, queues, sending and
// dispatching, the default procedure, timers and threads.
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "User32Fixture.h"

namespace MD_FILE_LOCAL {

using User32WindowTest = User32Test;

// Packs low into the low word and high into the high word of an LPARAM, each cut to 16 bits. This
// is the layout WM_SIZE uses for width and height and WM_MOVE uses for x and y, so the tests
// compare whole lParams against it: Pair(640, 480) holds 640 low and 480 high.
LPARAM Pair(int low, int high) { return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high)); }

TEST_F(User32WindowTest, CreationSendsCreateSizeMoveAndStaysHiddenUntilShown) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // Creation sends exactly these four messages in this order. An extra message, such as a paint or
  // an activation, would fail this check, because a window created without WS_VISIBLE must stay
  // silent after WM_MOVE.
  ASSERT_EQ(Log().size(), 4u);
  EXPECT_EQ(Log()[0].message, WM_NCCREATE);
  EXPECT_EQ(Log()[1].message, WM_CREATE);
  EXPECT_EQ(Log()[2].message, WM_SIZE);
  EXPECT_EQ(Log()[2].wParam, SIZE_RESTORED);
  // The size and the position below are the ones Create gives every window here: 640 x 480 at
  // (100, 50).
  EXPECT_EQ(Log()[2].lParam, Pair(640, 480));
  EXPECT_EQ(Log()[3].message, WM_MOVE);
  EXPECT_EQ(Log()[3].lParam, Pair(100, 50));

  // SdlWindowOf maps the handle to the SDL window behind it. Later tests use it to check that the
  // SDL window follows each change, and that it is gone once the handle is destroyed.
  SDL_Window* sdl = Platform::User::SdlWindowOf(window);
  ASSERT_NE(sdl, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN, 0u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), WS_POPUP | WS_CAPTION);

  EXPECT_FALSE(ShowWindow(window, SW_SHOW));   // it was hidden
  // A second show returns TRUE because the window is already visible. The first call returned
  // FALSE, so the return value tells the caller the earlier visibility.
  EXPECT_TRUE(ShowWindow(window, SW_SHOW));
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN, 0u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), WS_POPUP | WS_CAPTION | WS_VISIBLE);
  // Showing makes the window the foreground window. Hiding it below clears the foreground to null
  // rather than passing it to another window.
  EXPECT_EQ(GetForegroundWindow(), window);

  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN, 0u);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

// WS_VISIBLE in the creation style shows the SDL window at once, with no ShowWindow call, and the
// style keeps the bit.
TEST_F(User32WindowTest, VisibleStyleShowsAtCreation) {
  HWND window = Create(WS_POPUP | WS_VISIBLE);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(Platform::User::SdlWindowOf(window)) & SDL_WINDOW_SHOWN, 0u);
  EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
}

TEST_F(User32WindowTest, CreationFailures) {
  // The error is cleared first, so the check below proves that the failed CreateWindowExW set
  // ERROR_CANNOT_FIND_WND_CLASS itself.
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A WS_CHILD style on a window made by Create is refused, and the error code names a top-level
  // window with WS_CHILD.
  EXPECT_EQ(Create(WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

  // A procedure that refuses WM_CREATE: the window is destroyed again and the
  // class has no window left.
  WNDCLASSEXW refusing{};
  refusing.cbSize = sizeof(refusing);
  // A lambda without captures converts to a window procedure. It logs every message and returns -1
  // for WM_CREATE, which makes CreateWindowExW fail. Everything else goes to the default
  // procedure, so WM_NCCREATE gets TRUE and creation reaches WM_CREATE at all.
  refusing.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    Log().push_back(Received{window, message, wParam, lParam});
    return message == WM_CREATE ? -1 : DefWindowProcW(window, message, wParam, lParam);
  };
  refusing.lpszClassName = u"MdRefusingClass";
  ASSERT_NE(RegisterClassExW(&refusing), 0);
  // The log is cleared after registering, so it holds only the refused creation and Log().front()
  // carries the handle the procedure was given.
  Log().clear();
  // The class is asked for in lower case and still found, because class names are compared without
  // case.
  HWND refused = CreateWindowExW(0, u"mdrefusingclass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(ReceivedOf(WM_DESTROY).size(), 1u);
  EXPECT_EQ(ReceivedOf(WM_NCDESTROY).size(), 1u);
  // The handle the procedure saw during creation no longer names a window after the refusal.
  EXPECT_FALSE(IsWindow(Log().front().window));
  // Unregistering succeeds, so the refused window no longer counts against the class.
  EXPECT_TRUE(UnregisterClassW(u"MdRefusingClass", nullptr));
}

TEST_F(User32WindowTest, ClassesAreNamedWithoutCaseAndKeptWhileTheyHaveWindows) {
  WNDCLASSEXW again{};
  again.cbSize = sizeof(again);
  again.lpfnWndProc = &Procedure;
  // Builds an upper-case copy of the fixture's class name, changing only the ASCII letters a to z.
  std::u16string upper = className_;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  again.lpszClassName = upper.c_str();
  // Registering the upper-case copy fails because it matches the existing class when case is
  // ignored.
  EXPECT_EQ(RegisterClassExW(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // A cbSize one byte short is rejected with ERROR_INVALID_PARAMETER. The name is new, so the size
  // alone causes the failure.
  again.cbSize = sizeof(again) - 1;
  again.lpszClassName = u"MdOtherClass";
  EXPECT_EQ(RegisterClassExW(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // The upper-case name does find the class, but a class that still has a live window cannot be
  // unregistered.
  EXPECT_FALSE(UnregisterClassW(upper.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  EXPECT_FALSE(UnregisterClassW(u"MdNeverRegistered", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  // SetClassLongPtrW returns the previous value: 0 when the icon is first set, then the icon
  // itself when it is replaced by 0.
  EXPECT_EQ(SetClassLongPtrW(window, GCL_HICON, reinterpret_cast<LONG_PTR>(icon)), 0u);
  EXPECT_EQ(SetClassLongPtrW(window, GCL_HICON, 0), reinterpret_cast<ULONG_PTR>(icon));
  // An index this code does not handle returns 0 and sets ERROR_INVALID_INDEX.
  EXPECT_EQ(SetClassLongPtrW(window, -12, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // A numeric icon resource with no module that is not among those provided gives null.
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(100)), nullptr);
}

TEST_F(User32WindowTest, GeometryWithAZeroFrame) {
  RECT rect{10, 20, 650, 500};
  // The frame is zero on every side, so adjusting leaves the rectangle unchanged and the window
  // rectangle equals the client rectangle.
  EXPECT_TRUE(AdjustWindowRectEx(&rect, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, FALSE, WS_EX_WINDOWEDGE));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 650);
  EXPECT_EQ(rect.bottom, 500);

  HWND window = Create();
  ASSERT_NE(window, nullptr);
  Log().clear();
  // A move alone sends WM_MOVE, a resize alone WM_SIZE, no change nothing.
  EXPECT_TRUE(SetWindowPos(window, nullptr, 120, 60, 640, 480, SWP_NOZORDER));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].message, WM_MOVE);
  EXPECT_EQ(Log()[0].lParam, Pair(120, 60));
  Log().clear();
  // The same position and size as now send nothing, even with repainting asked for.
  EXPECT_TRUE(MoveWindow(window, 120, 60, 640, 480, TRUE));
  EXPECT_TRUE(Log().empty());
  // SWP_NOMOVE makes the 0, 0 position arguments ignored, so only the size changes and only
  // WM_SIZE is sent.
  EXPECT_TRUE(SetWindowPos(window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].message, WM_SIZE);
  EXPECT_EQ(Log()[0].lParam, Pair(800, 600));

  RECT windowRect{};
  ASSERT_TRUE(GetWindowRect(window, &windowRect));
  EXPECT_EQ(windowRect.left, 120);
  EXPECT_EQ(windowRect.top, 60);
  // The right and bottom edges are origin plus size: 120 + 800 = 920 and 60 + 600 = 660.
  EXPECT_EQ(windowRect.right, 920);
  EXPECT_EQ(windowRect.bottom, 660);
  RECT client{};
  // The client rectangle starts at 0, 0 and has the full window size, since there is no frame.
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  int width = 0;
  int height = 0;
  // The SDL window is resized along with the recorded rectangle.
  SDL_GetWindowSize(Platform::User::SdlWindowOf(window), &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);

  POINT point{10, 10};
  // ClientToScreen adds the window origin: (10, 10) + (120, 60) = (130, 70). ScreenToClient then
  // subtracts it back to (10, 10).
  ASSERT_TRUE(ClientToScreen(window, &point));
  EXPECT_EQ(point.x, 130);
  EXPECT_EQ(point.y, 70);
  ASSERT_TRUE(ScreenToClient(window, &point));
  EXPECT_EQ(point.x, 10);
  EXPECT_EQ(point.y, 10);

  // HWND_TOPMOST sets WS_EX_TOPMOST in the extended style and HWND_NOTOPMOST clears it. SWP_NOMOVE
  // and SWP_NOSIZE make the zero position and size ignored.
  EXPECT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
  EXPECT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);

  // A handle value that names no window fails with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_FALSE(GetWindowRect(reinterpret_cast<HWND>(0x12345), &windowRect));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(User32WindowTest, StylesTextAndShowStates) {
  HWND window = Create(WS_POPUP | WS_CAPTION | WS_SYSMENU);
  ASSERT_NE(window, nullptr);
  // The state bits are the window's, whatever the caller writes.
  EXPECT_EQ(static_cast<DWORD>(SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE))),
            WS_POPUP | WS_CAPTION | WS_SYSMENU);
  // The caller wrote WS_POPUP | WS_VISIBLE to the hidden window, and it reads back as WS_POPUP
  // alone. The call itself returned the old style with the caption and system menu.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), WS_POPUP);
  // The old extended style, 0 here, is returned, and the new one reads back unchanged.
  EXPECT_EQ(SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_WINDOWEDGE)), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), WS_EX_WINDOWEDGE);
  // An unhandled index returns 0 and sets ERROR_INVALID_INDEX, so only the error code tells this 0
  // from a real value of 0.
  EXPECT_EQ(GetWindowLongW(window, -21), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

  // The UTF-16 title reaches SDL as UTF-8, non-ASCII characters included.
  EXPECT_TRUE(SetWindowTextW(window, u"題名 Title"));
  EXPECT_STREQ(SDL_GetWindowTitle(Platform::User::SdlWindowOf(window)), "題名 Title");

  Log().clear();
  // Minimising sends one WM_SIZE with SIZE_MINIMIZED and sets WS_MINIMIZE in the style.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_EQ(ReceivedOf(WM_SIZE).size(), 1u);
  EXPECT_EQ(ReceivedOf(WM_SIZE)[0].wParam, SIZE_MINIMIZED);
  EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_MINIMIZE), 0);
  // Restoring sends a second WM_SIZE with SIZE_RESTORED and the size from before minimising, 640 x
  // 480, then clears WS_MINIMIZE.
  ShowWindow(window, SW_RESTORE);
  ASSERT_EQ(ReceivedOf(WM_SIZE).size(), 2u);
  EXPECT_EQ(ReceivedOf(WM_SIZE)[1].wParam, SIZE_RESTORED);
  EXPECT_EQ(ReceivedOf(WM_SIZE)[1].lParam, Pair(640, 480));
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_MINIMIZE), 0);
}

TEST_F(User32WindowTest, MaximiseWithoutAWindowManagerCoversTheWorkAreaAndRestoreGoesBack) {
  // The dummy display: 1024 x 768, all of it usable, and no window manager to act on a
  // maximise. The system command's default carries it out, as for a program's own.
  HWND window = Create(WS_POPUP | WS_SYSMENU);   // 640 x 480 at (100, 50)
  ASSERT_NE(window, nullptr);
  // Showing and painting first mean that any WM_PAINT found inside the loop comes from the size
  // change alone, not from the first showing.
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SDL_Window* sdl = Platform::User::SdlWindowOf(window);
  // Each step sends one system command, then checks the window rectangle it expects and the wParam
  // of the WM_SIZE it expects.
  struct Step {
    WPARAM command;
    RECT expected;
    WPARAM sizeKind;
  };
  // Maximising fills the 1024 x 768 display from (0, 0). Restoring goes back to (100, 50) and 640
  // x 480, which gives right 740 and bottom 530.
  const Step steps[] = {
      {SC_MAXIMIZE, {0, 0, 1024, 768}, SIZE_MAXIMIZED},
      {SC_RESTORE, {100, 50, 740, 530}, SIZE_RESTORED},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command == SC_MAXIMIZE ? "maximise" : "restore");
    Log().clear();
    // The command is sent, so the whole change and its messages happen within this call, before
    // the log is read.
    SendMessageW(window, WM_SYSCOMMAND, step.command, 0);
    const std::vector<Received> moves = ReceivedOf(WM_MOVE);
    const std::vector<Received> sizes = ReceivedOf(WM_SIZE);
    // Each step yields exactly one WM_MOVE and one WM_SIZE.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].lParam, Pair(step.expected.left, step.expected.top));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, step.sizeKind);
    // The size is derived from the expected rectangle: 1024 - 0 by 768 - 0 for the maximise, and
    // 740 - 100 = 640 by 530 - 50 = 480 for the restore.
    EXPECT_EQ(sizes[0].lParam,
              Pair(step.expected.right - step.expected.left, step.expected.bottom - step.expected.top));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, step.expected.left);
    EXPECT_EQ(rect.top, step.expected.top);
    EXPECT_EQ(rect.right, step.expected.right);
    EXPECT_EQ(rect.bottom, step.expected.bottom);
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The SDL window is moved and resized as well, not only the rectangle the handle reports.
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(x, step.expected.left);
    EXPECT_EQ(y, step.expected.top);
    EXPECT_EQ(width, step.expected.right - step.expected.left);
    EXPECT_EQ(height, step.expected.bottom - step.expected.top);
    // The new size is painted.
    MSG message{};
    EXPECT_TRUE(PeekMessageW(&message, window, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // Painting now clears the pending WM_PAINT, so the next step's peek sees only the paint its
    // own change caused.
    UpdateWindow(window);
  }
  // The default of the system command is the show state: maximised, then normal.
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_MAXIMIZE), 0);
}

TEST_F(User32WindowTest, PaintIsDueAfterShowingAndExposureUntilPainted) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  UpdateWindow(window);
  // UpdateWindow on the hidden window sends no WM_PAINT.
  EXPECT_TRUE(ReceivedOf(WM_PAINT).empty());   // hidden windows are not painted
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  // After showing, one UpdateWindow sends exactly one WM_PAINT.
  EXPECT_EQ(ReceivedOf(WM_PAINT).size(), 1u);
  UpdateWindow(window);
  EXPECT_EQ(ReceivedOf(WM_PAINT).size(), 1u);   // painted by the default procedure

  // PushWindowEvent feeds an SDL exposure event, which the next peek turns into a WM_PAINT for
  // this window.
  PushWindowEvent(window, SDL_WINDOWEVENT_EXPOSED);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
  EXPECT_EQ(message.hwnd, window);
  ASSERT_TRUE(PeekMessageW(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));   // due until painted
  PAINTSTRUCT paint{};
  // BeginPaint covers the whole 640 x 480 client area, and paint.hdc is the same context that it
  // returns.
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(paint.hdc, dc);
  EXPECT_EQ(paint.rcPaint.left, 0);
  EXPECT_EQ(paint.rcPaint.top, 0);
  EXPECT_EQ(paint.rcPaint.right, 640);
  EXPECT_EQ(paint.rcPaint.bottom, 480);
  // The context reports 32 bits per pixel while painting is open.
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  EXPECT_TRUE(EndPaint(window, &paint));
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0);   // released with EndPaint
  // EndPaint validated the window, so no WM_PAINT is due any more.
  EXPECT_FALSE(PeekMessageW(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
}

TEST_F(User32WindowTest, DefaultProcedureClosesByDestroying) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // The posted message waits in the queue, so the check after the close can show that destruction
  // dropped it.
  ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 2));
  Log().clear();
  // Closing returns 0. The log shows the default WM_CLOSE destroying the window, with WM_DESTROY
  // and then WM_NCDESTROY sent inside this same call.
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  ASSERT_EQ(Log().size(), 3u);
  EXPECT_EQ(Log()[0].message, WM_CLOSE);
  EXPECT_EQ(Log()[1].message, WM_DESTROY);
  EXPECT_EQ(Log()[1].window, window);
  EXPECT_EQ(Log()[2].message, WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(window));
  // The SDL window is released along with the handle.
  EXPECT_EQ(Platform::User::SdlWindowOf(window), nullptr);
  // Messages still queued for it went with it.
  EXPECT_TRUE(Collect().empty());
  // Posting to the destroyed handle fails with ERROR_INVALID_WINDOW_HANDLE, and destroying it a
  // second time fails too.
  EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(User32WindowTest, DefaultProcedureAnswers) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // The default WM_NCCREATE answer is TRUE, which lets creation go on.
  EXPECT_EQ(DefWindowProcW(window, WM_NCCREATE, 0, 0), TRUE);
  // An unknown message gets 0.
  EXPECT_EQ(DefWindowProcW(window, WM_USER + 5, 1, 2), 0);
  // WM_SETCURSOR returns TRUE over the client area, where the default sets the cursor, and FALSE
  // over the caption.
  EXPECT_EQ(DefWindowProcW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, 0)), TRUE);
  EXPECT_EQ(DefWindowProcW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCAPTION, 0)), FALSE);
  MSG message{};
  // A zeroed MSG is not taken as a dialog message.
  EXPECT_FALSE(IsDialogMessageW(window, &message));
}

TEST_F(User32WindowTest, QueueOrderFiltersAndQuit) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // The queue now holds, in order: window WM_USER + 1, thread WM_USER + 2, thread WM_USER + 3 and
  // window WM_USER + 4.
  ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 10, 0));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 20, 0));
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 3, 30, 0));   // a thread message too
  ASSERT_TRUE(PostMessageW(window, WM_USER + 4, 40, 0));

  MSG message{};
  // Looking does not take.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_USER + 1u);
  // (HWND)-1: thread messages only, in order.
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
  // The thread-only filter skips the window's WM_USER + 1 and takes WM_USER + 2 with a null hwnd.
  // This leaves WM_USER + 3 as the only thread message.
  ASSERT_TRUE(PeekMessageW(&message, threadOnly, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 2u);
  EXPECT_EQ(message.hwnd, nullptr);
  // A range filter skips what lies outside it.
  ASSERT_TRUE(PeekMessageW(&message, window, WM_USER + 4, WM_USER + 4, PM_REMOVE));
  EXPECT_EQ(message.wParam, 40u);
  // Quit comes after the posted messages, whatever the filter.
  PostQuitMessage(7);
  // The window filter gets WM_USER + 1, the one posted message left for the window, ahead of the
  // quit.
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 3u);
  // No posted message is left, and WM_USER matches nothing, yet WM_QUIT is still returned through
  // the range and window filter.
  ASSERT_TRUE(PeekMessageW(&message, window, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  // GetMessageW returns 0 for WM_QUIT, and wParam carries the exit code 7 that was passed to
  // PostQuitMessage.
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 7u);
  // The quit is delivered once. After GetMessageW has taken it, the queue is empty.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

  // A window filter that is no window of ours.
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(0x4444), 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // GetMessageW returns -1 for a bad window filter, which tells it apart from the 0 it returns for
  // a quit.
  EXPECT_EQ(GetMessageW(&message, reinterpret_cast<HWND>(0x4444), 0, 0), -1);
}

TEST_F(User32WindowTest, DispatchCallsTheClassProcedure) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageW(window, WM_USER + 9, 3, 4));
  Log().clear();
  // Pump takes the one posted message and dispatches it to the class procedure, with wParam and
  // lParam unchanged.
  const std::vector<MSG> taken = Pump();
  ASSERT_EQ(taken.size(), 1u);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].window, window);
  EXPECT_EQ(Log()[0].message, WM_USER + 9u);
  EXPECT_EQ(Log()[0].wParam, 3u);
  EXPECT_EQ(Log()[0].lParam, 4);
  // TranslateMessage returns FALSE because WM_USER + 9 is no keyboard message.
  EXPECT_FALSE(TranslateMessage(&taken[0]));
}

TEST_F(User32WindowTest, WindowTimersComeAsMessagesUntilKilled) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // A window timer keeps the id the caller gave, 7.
  EXPECT_EQ(SetTimer(window, 7, 10, nullptr), 7u);
  MSG message{};
  // GetMessageW waits until the 10 ms timer fires. The timer message carries the id in wParam and
  // 0 in lParam, because no procedure was given.
  ASSERT_EQ(GetMessageW(&message, window, WM_TIMER, WM_TIMER), TRUE);
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_EQ(message.lParam, 0);
  EXPECT_TRUE(KillTimer(window, 7));
  // A second kill fails because the timer is already gone.
  EXPECT_FALSE(KillTimer(window, 7));
  // 30 ms is three periods, so a timer that survived would have posted by now.
  Sleep(30);
  EXPECT_FALSE(PeekMessageW(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// Timer procedures are plain function pointers with no context, so the counts are kept in globals.
// They are atomics because timer procedures are called from outside the test body.
std::atomic<int> g_timerCalls{0};
std::atomic<UINT_PTR> g_timerId{0};
// Counts only calls made with WM_TIMER and records the id each call gets.
void CountTimer(HWND, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) ++g_timerCalls;
  g_timerId = id;
}
// Adds 100, so a call to this procedure would show up as a jump in the count.
void OtherTimer(HWND, UINT, UINT_PTR, DWORD) { g_timerCalls += 100; }

TEST_F(User32WindowTest, ThreadTimerProceduresRunThroughDispatch) {
  g_timerCalls = 0;
  // A null window with id 0 lets the system pick the id, which must be nonzero.
  const UINT_PTR id = SetTimer(nullptr, 0, 10, &CountTimer);
  ASSERT_NE(id, 0u);
  MSG message{};
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
  // A thread timer's message has no window, so the thread-only filter takes it.
  ASSERT_EQ(GetMessageW(&message, threadOnly, WM_TIMER, WM_TIMER), TRUE);
  EXPECT_EQ(message.wParam, id);
  // For WM_TIMER with a procedure, dispatch calls the timer procedure instead of a window
  // procedure.
  DispatchMessageW(&message);
  EXPECT_EQ(g_timerCalls, 1);
  EXPECT_EQ(g_timerId, id);
  // A WM_TIMER naming a procedure that no timer has is not followed.
  message.lParam = reinterpret_cast<LPARAM>(&OtherTimer);
  DispatchMessageW(&message);
  EXPECT_EQ(g_timerCalls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(User32WindowTest, OtherThreadsPostButDoNotSend) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  SetLastError(0);
  // SetLastError(0) above makes sure that ERROR_INVALID_THREAD_ID comes from this failed post.
  EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));   // a thread without a queue
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

  std::promise<DWORD> ready;
  std::promise<MSG> received;
  std::atomic<LRESULT> sent{-1};
  std::atomic<DWORD> sendError{0};
  std::atomic<BOOL> posted{FALSE};
  std::thread worker([&] {
    MSG message{};
    // Peeking creates the worker's queue before its id is handed over, so the main thread's
    // PostThreadMessageW always finds a queue.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);   // makes the queue
    // Sending to a window of another thread is refused: the call returns 0 and sets
    // ERROR_ACCESS_DENIED. Posting to the same window still works.
    sent = SendMessageW(window, WM_USER, 0, 0);
    sendError = GetLastError();
    posted = PostMessageW(window, WM_USER + 1, 5, 6);
    ready.set_value(GetCurrentThreadId());
    // The first GetMessageW waits for the WM_APP that the main thread posts once it has the id.
    GetMessageW(&message, nullptr, 0, 0);
    received.set_value(message);
    // The worker keeps its queue until WM_QUIT, for which GetMessageW returns 0, or until an error
    // returns -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
  });
  const DWORD workerId = ready.get_future().get();
  ASSERT_TRUE(PostThreadMessageW(workerId, WM_APP, 11, 12));
  const MSG message = received.get_future().get();
  EXPECT_EQ(message.message, WM_APP);
  EXPECT_EQ(message.wParam, 11u);
  EXPECT_EQ(message.lParam, 12);
  // WM_QUIT posted as a thread message ends the worker's loop, so join returns.
  ASSERT_TRUE(PostThreadMessageW(workerId, WM_QUIT, 0, 0));
  worker.join();
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(sendError, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(posted);
  // The worker's post landed in the queue of the window's own thread, this one, so Collect drains
  // it here.
  const std::vector<MSG> mine = Only(Collect(), WM_USER + 1);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].hwnd, window);
  EXPECT_EQ(mine[0].wParam, 5u);
  // The worker's queue went with it.
  EXPECT_FALSE(PostThreadMessageW(workerId, WM_USER, 0, 0));
}

TEST_F(User32WindowTest, ForegroundActivationAndThreads) {
  HWND first = Create();
  HWND second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(SetForegroundWindow(first));
  EXPECT_EQ(GetForegroundWindow(), first);
  // SetActiveWindow returns the window that was active before, the foreground window that was set
  // just above.
  EXPECT_EQ(SetActiveWindow(second), first);
  EXPECT_TRUE(BringWindowToTop(second));
  DWORD process = 0;
  // GetWindowThreadProcessId returns the creating thread and writes the process id, which equals
  // getpid().
  EXPECT_EQ(GetWindowThreadProcessId(second, &process), GetCurrentThreadId());
  EXPECT_EQ(process, static_cast<DWORD>(getpid()));
  // Attaching a thread to itself fails, and so does attaching to a thread id without a queue.
  EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), GetCurrentThreadId(), TRUE));
  EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), 0xFFFFFFF0u, TRUE));
}

}  // namespace
