// The main window's procedure and activation. The procedure turns messages
// into library state: activation and pausing, painting, closing, mouse,
// wheel, characters, touch and sizing, and routes IME, socket and MIDI
// notifications to their owners.
//
// Activation changes that arrive while the message pump runs are queued and
// applied after its pass: pausing and resuming sound and graphics in the
// middle of the pump's own work would act on half-processed state. A full
// queue degrades to applying the change at once.
#include <cstdlib>

#include "MdInput.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

using namespace WindowDetail;

namespace {

// Private messages of the input component and of the network.
constexpr UINT kInputFlagMessageA = 0x46F;
// These two private messages only set privateFlag46F and privateFlag470 to 1 when wParam is 1 and
// to 0 for any other value. The procedure then returns 0, so DefWindowProc never sees them.
constexpr UINT kInputFlagMessageB = 0x470;
constexpr UINT kSocketMessage = 0x505;
// The MIDI hook runs first. The message then still falls through to DefWindowProc.
constexpr UINT kMciNotifyMessage = 0x3B9;   // MM_MCINOTIFY

// In exclusive full screen with the back end's dialog-box mode on, hit tests on the top rows of
// the client area answer HTMENU. With clientRect.top 0, any y from 0 to 7 counts.
constexpr int kNcHitTestMenuRows = 8;
// Milliseconds between presents caused by partial paints. If the last present was at 1000, a
// partial paint at 1030 only sets pendingRepaint, while one at 1070 presents at once.
constexpr int kPartialPaintInterval = 64;
// On systems newer than Windows 8.1, a repeat of the last stored character within this many
// milliseconds is ignored. Key-down tests with <= and WM_CHAR with <, so at exactly 40 ms a key
// character is dropped but a typed one is kept.
constexpr int kSameCharacterWindow = 40;
// Up to this many touch inputs are read into a stack array. A larger count takes a library memory
// block instead, which is freed after the inputs are read.
constexpr int kTouchLocalInputs = 16;

// Keys that reach the character ring as control characters.
struct KeyCharacter {
  BYTE key;
  WCHAR character;
};
// Every character code here except 16 is also listed in DroppedCharacter. So WM_CHAR messages with
// those codes never reach the ring, and only the key-down path stores them. Keys not in this table
// store nothing on key-down.
constexpr KeyCharacter kKeyCharacters[] = {
    {VK_DELETE, 16}, {VK_LEFT, 29}, {VK_RIGHT, 28}, {VK_UP, 30},   {VK_DOWN, 31},
    {VK_HOME, 26},   {VK_END, 25},  {VK_PRIOR, 23}, {VK_NEXT, 21},
};

// True while the window behaves as an ordinary window: windowed, or full screen over the desktop.
// Painting, display-change handling and pausing for menu and size/move loops apply only then,
// never in exclusive full screen.
bool WindowRules() { return MainWindow.windowed || IsDesktopFullScreen(); }

// A null hook counts as no callback. A display change or the loss of an exclusive screen then ends
// the program.
bool HasRestoreCallback() {
  return WindowGraphics.hasGraphRestoreCallback != nullptr && WindowGraphics.hasGraphRestoreCallback() != 0;
}

// Keeps windowRect current on move, size, sizing and moving messages. Nothing is recorded when the
// table lacks GetWindowRect.
void RecordWindowRect(HWND window) {
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &MainWindow.windowRect);
}

// The closing flag lets the display-change and deactivation paths post WM_CLOSE at most once
// between them. Nothing in this file clears the flag.
void PostCloseOnce(HWND window) {
  if (MainWindow.closing) return;
  MainWindow.closing = 1;
  WinPostMessage(window, WM_CLOSE, 0, 0);
}

// Movies pause first, then sound handles are stopped with 1, then soft-sound players. ResumeMedia
// mirrors this with 0, which restarts only what was stopped.
void PauseMedia() {
  if (WindowMedia.pauseAllMovies != nullptr) WindowMedia.pauseAllMovies();
  if (WindowMedia.suspendSoundHandles != nullptr) WindowMedia.suspendSoundHandles(1);
  if (WindowMedia.suspendSoftSoundPlayers != nullptr) WindowMedia.suspendSoftSoundPlayers(1);
}

void ResumeMedia() {
  if (WindowMedia.resumeAllMovies != nullptr) WindowMedia.resumeAllMovies();
  if (WindowMedia.suspendSoundHandles != nullptr) WindowMedia.suspendSoundHandles(0);
  if (WindowMedia.suspendSoftSoundPlayers != nullptr) WindowMedia.suspendSoftSoundPlayers(0);
}

// With runWhileInactive set, media keep playing. Input devices are reacquired either way.
void PauseAsWindowed() {
  if (!MainWindow.runWhileInactive) PauseMedia();
  ReacquireInputDevices();
}

// A menu loop, a size/move loop, a click on the frame or a move command
// holds the window; the next loop end or cursor message lets it go on.
void PauseWindow() {
  // Repeated pause triggers do nothing until ResumeAfterPause clears the flag. The activation call
  // is direct, not queued. Its wParam of 0 reads as inactive, so Deactivate runs only if the
  // window was active.
  if (MainWindow.pendingReactivation) return;
  MainWindow.pendingReactivation = 1;
  HandleWindowActivation(0, 0, 0, 1);
}

void ResumeAfterPause() {
  if (!MainWindow.pendingReactivation) return;
  // The resume goes through the queue, so while the pump runs it is applied after the pass. A
  // wParam of 1 reads as active. Without a pending pause, cursor and loop-end messages change
  // nothing here.
  MainWindow.pendingReactivation = 0;
  DeferWindowActivation(1, 0, 0, 1);
}

void ApplyCursorRule() {
  // The cursor stays visible whenever it is requested, or when a windowed cursor is outside the
  // client area, so the frame and desktop keep a cursor. Otherwise the class cursor is cleared
  // with SetCursor(null) and the show count is lowered.
  const bool outsideWindowed = MainWindow.windowed && !IsCursorInClientArea();
  if (MainWindow.cursorRequested == 1 || outsideWindowed) {
    RaiseCursorShowCount();
  } else {
    if (WinAPIData.SetCursorFunc != nullptr) WinAPIData.SetCursorFunc(nullptr);
    LowerCursorShowCount();
  }
}

void ApplyWheelRule(WPARAM wParam) {
  const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  int& accumulator = MainWindow.wheelAccumulator;
  // A reversal of direction restarts the sum: an accumulator of 240 with a delta of -120 becomes
  // -120. Moving the same way adds: 120 plus 120 gives 240. A delta of 0 adds nothing.
  if ((delta < 0 && accumulator > 0) || (delta > 0 && accumulator < 0)) {
    accumulator = delta;
  } else {
    accumulator += delta;
  }
}

// Only the Windows 10 and Windows 11 codes lie above OSVERSION_WIN81.
bool LaterInputSystem() { return MainWindow.osVersionCode > OSVERSION_WIN81; }

bool CompositionRunning() {
  return TextInput.isCompositionRunning != nullptr && TextInput.isCompositionRunning() != 0;
}

// The same character within the filter window after the last one stored.
bool RepeatedCharacter(WCHAR character, int now, bool inclusive) {
  const int elapsed = now - MainWindow.lastCharTime;
  // With inclusive set, an elapsed time of exactly 40 still counts as a repeat. Without it, 40
  // does not.
  const bool within = inclusive ? elapsed <= kSameCharacterWindow : elapsed < kSameCharacterWindow;
  return within && MainWindow.lastChar == character;
}

void StoreCharacter(WCHAR character) {
  // The store's result is ignored. With a null hook the character is lost.
  if (TextInput.storeChar != nullptr) TextInput.storeChar(character);
}

void HandleKeyDown(WPARAM key) {
  // A full ring, or a running composition on later systems, returns before lastChar and
  // lastCharTime are touched. The filter therefore compares only against characters that were
  // actually stored.
  if (TextInput.isRingFull != nullptr && TextInput.isRingFull()) return;
  if (LaterInputSystem() && CompositionRunning()) return;
  for (const KeyCharacter& entry : kKeyCharacters) {
    if (entry.key != key) continue;
    const int now = GetMillisecondCount();
    if (LaterInputSystem() && RepeatedCharacter(entry.character, now, true)) return;
    MainWindow.lastCharTime = now;
    MainWindow.lastChar = entry.character;
    StoreCharacter(entry.character);
    return;
  }
}

// Control characters that the ring does not take.
bool DroppedCharacter(WCHAR character) {
  switch (character) {
    case 0: case 2: case 4: case 5: case 6: case 7: case 11: case 12: case 14: case 15:
    case 17: case 18: case 19: case 20: case 21: case 23: case 25: case 26:
    case 28: case 29: case 30: case 31:
      return true;
    default:
      return false;
  }
}

void HandleCharacter(WPARAM wParam) {
  const WCHAR character = static_cast<WCHAR>(wParam);
  const int now = GetMillisecondCount();
  if (LaterInputSystem()) {
    // Text typed through an open IME arrives as composition results.
    const bool imeOpen = TextInput.isImeOpen != nullptr && TextInput.isImeOpen() != 0;
    // With an open IME, printable characters above 31 are skipped because they arrive as
    // composition results. Control characters still pass. A running composition skips everything.
    if ((imeOpen && character > 31) || CompositionRunning()) return;
    if (RepeatedCharacter(character, now, false)) return;
  }
  // The filter state is updated even for characters dropped just below. So a control character
  // such as 0 still ends the repeat window of the character before it.
  MainWindow.lastCharTime = now;
  MainWindow.lastChar = character;
  if (DroppedCharacter(character)) return;
  // A line feed (10) is stored as a carriage return (13). Carriage return itself passes unchanged.
  StoreCharacter(character == 10 ? static_cast<WCHAR>(13) : character);
}

void HandleTouch(WPARAM wParam, LPARAM lParam) {
  const WinApiTable& api = WinAPIData;
  if (api.GetTouchInputInfoFunc == nullptr || api.CloseTouchInputHandleFunc == nullptr) return;
  const UINT count = GET_TOUCHINPUT_COUNT(wParam);
  const HTOUCHINPUT touch = reinterpret_cast<HTOUCHINPUT>(lParam);
  TOUCHINPUT local[kTouchLocalInputs];
  TOUCHINPUT* inputs = local;
  if (count > static_cast<UINT>(kTouchLocalInputs)) {
    inputs = static_cast<TOUCHINPUT*>(AllocMemoryBlock(count * sizeof(TOUCHINPUT), __FILE__, __LINE__));
    if (inputs == nullptr) return;
  }
  // A count of 0 reads nothing, and the touch handle is still closed below.
  if (count > 0 && api.GetTouchInputInfoFunc(touch, count, inputs, static_cast<int>(sizeof(TOUCHINPUT)))) {
    TouchInputRecord record = {};
    // dwTime is multiplied by 1000, so 1500 becomes 1500000.
    record.Time = static_cast<std::int64_t>(inputs[0].dwTime) * 1000;
    for (UINT i = 0; i < count && record.PointCount < TOUCHINPUT_POINT_MAX; ++i) {
      // Points with TOUCHEVENTF_UP are left out. The record holds at most TOUCHINPUT_POINT_MAX
      // points, and inputs beyond that are skipped.
      if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
      TouchInputPoint& point = record.Points[record.PointCount++];
      point.Device = 0;
      point.Id = static_cast<int>(inputs[i].dwID);
      // Touch coordinates come in hundredths of a pixel, so 51234 becomes 512 before mapping to
      // the screen image.
      MapWindowPosToScreenImage(inputs[i].x / 100, inputs[i].y / 100, &point.PositionX, &point.PositionY);
    }
    AddTouchInputData(&record);
  }
  api.CloseTouchInputHandleFunc(touch);
  if (inputs != local) FreeMemoryBlock(inputs);
}

void HandleMove(HWND window, LPARAM lParam) {
  RECT client = {};
  if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(window, &client);
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  // lParam holds the client area's screen origin, and the size comes from GetClientRect. For
  // example, x 100, y 50 with a 640 x 480 client gives (100, 50, 740, 530).
  MainWindow.clientRect = {x, y, x + client.right - client.left, y + client.bottom - client.top};
  // The mask screen follows the window when it is drawn to the front screen.
  if (WindowGraphics.queryDrawTarget != nullptr && WindowGraphics.queryDrawTarget() == -4 &&
      WindowGraphics.getMaskScreenUseFlag != nullptr && WindowGraphics.setMaskScreenUseFlag != nullptr) {
    // Turning the mask screen off and back on with its previous setting lets the graphics side set
    // it up again for the new position.
    const int use = WindowGraphics.getMaskScreenUseFlag();
    WindowGraphics.setMaskScreenUseFlag(0);
    WindowGraphics.setMaskScreenUseFlag(use);
  }
}

void FillPaintRect(HDC dc, const RECT& rect) {
  const WinApiTable& api = WinAPIData;
  // This fill is used before the library is initialised. It uses the background colour from the
  // graphics hook when one is set, otherwise the stock black brush. Only a brush created here is
  // deleted afterwards.
  if (api.FillRectFunc == nullptr) return;
  using FillRectType = int (*)(HDC, const RECT*, HBRUSH);
  using CreateSolidBrushType = HBRUSH (*)(COLORREF);
  using DeleteObjectType = BOOL (*)(HGDIOBJ);
  int red = 0;
  int green = 0;
  int blue = 0;
  HBRUSH brush = nullptr;
  bool own = false;
  if (WindowGraphics.queryWindowBackgroundColor != nullptr &&
      WindowGraphics.queryWindowBackgroundColor(&red, &green, &blue) && api.CreateSolidBrushFunc != nullptr) {
    brush = TypedEntry<CreateSolidBrushType>(api.CreateSolidBrushFunc)(
        RGB(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue)));
    own = brush != nullptr;
  }
  if (brush == nullptr && api.GetStockObjectFunc != nullptr) {
    brush = static_cast<HBRUSH>(api.GetStockObjectFunc(BLACK_BRUSH));
  }
  TypedEntry<FillRectType>(api.FillRectFunc)(dc, &rect, brush);
  if (own && api.DeleteObjectFunc != nullptr) TypedEntry<DeleteObjectType>(api.DeleteObjectFunc)(brush);
}

void PaintWindow(HDC dc, const RECT& rect) {
  MainWindowState& w = MainWindow;
  // This is set even when nothing is drawn below, so the graphics back end learns that a paint
  // arrived.
  w.paintHappened = 1;
  if (!w.active && !w.runWhileInactive) return;   // the inactive image would go here; none exists
  if (!LibrarySystem.initialised) {
    FillPaintRect(dc, rect);
    return;
  }
  const int target = WindowGraphics.queryDrawTarget != nullptr ? WindowGraphics.queryDrawTarget() : -2;
  if (target != -2 || WindowGraphics.flipWithFullScreenRefresh == nullptr) return;

  // The vertical-blank wait is switched off for the paint's present and restored afterwards, so a
  // paint does not block on the display's refresh.
  const int vsync = WindowGraphics.getVSyncWaitFlag != nullptr ? WindowGraphics.getVSyncWaitFlag() : 0;
  if (WindowGraphics.setVSyncWaitFlag != nullptr) WindowGraphics.setVSyncWaitFlag(0);
  RECT client = {};
  if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(w.mainWindow, &client);
  // The paint counts as whole only when rcPaint equals the client rectangle. A whole repaint
  // always presents and leaves lastRepaintTime and pendingRepaint untouched.
  const bool whole = rect.left == client.left && rect.top == client.top && rect.right == client.right &&
                     rect.bottom == client.bottom;
  const int now = GetMillisecondCount();
  if (whole) {
    WindowGraphics.flipWithFullScreenRefresh();
  } else if (now - w.lastRepaintTime > kPartialPaintInterval) {
    WindowGraphics.flipWithFullScreenRefresh();
    w.lastRepaintTime = now;
    w.pendingRepaint = 0;
  } else {
    // The pump presents it once the interval has passed.
    w.pendingRepaint = 1;
  }
  if (WindowGraphics.setVSyncWaitFlag != nullptr) WindowGraphics.setVSyncWaitFlag(vsync);
}

void HandlePaint(HWND window) {
  const WinApiTable& api = WinAPIData;
  if (api.BeginPaintFunc == nullptr || api.EndPaintFunc == nullptr) return;
  PAINTSTRUCT paint = {};
  // BeginPaint and EndPaint stay paired even when nothing is drawn, for example in exclusive full
  // screen. This validates the update region, so WM_PAINT is not sent again.
  const HDC dc = api.BeginPaintFunc(window, &paint);
  if (WindowRules()) {
    MainWindow.painting = 1;
    PaintWindow(dc, paint.rcPaint);
    MainWindow.painting = 0;
  }
  api.EndPaintFunc(window, &paint);
}

void HandleDisplayChange(HWND window, WPARAM wParam) {
  // Mode changes made by the library itself, and setups without a screen-depth hook, ignore
  // display changes.
  if (!WindowRules() || MainWindow.modeChanging || WindowGraphics.queryScreenBitDepth == nullptr) return;
  // wParam holds the new colour depth in bits per pixel. An unchanged depth does nothing.
  const int depth = static_cast<int>(wParam);
  if (depth == WindowGraphics.queryScreenBitDepth()) return;
  // The program closes when no restore callback exists, or when the new depth is 8 or 24 bits.
  // Otherwise only the movies are resumed.
  if (!HasRestoreCallback() || depth == 8 || depth == 24) {
    AddLogTextUTF16(
        u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
    PostCloseOnce(window);
  } else if (WindowMedia.resumeAllMovies != nullptr) {
    WindowMedia.resumeAllMovies();
  }
}

void HandleSize(HWND window, WPARAM wParam) {
  RecordWindowRect(window);
  // The previous minimised state goes to the maximise rule, so it can tell a maximise from a
  // restore out of the taskbar.
  const int wasMinimised = MainWindow.minimised;
  MainWindow.minimised = wParam == SIZE_MINIMIZED ? 1 : 0;
  if (wParam == SIZE_MAXIMIZED) {
    ApplyMaximiseRule(wasMinimised);
    return;
  }
  // Any other size type clears the maximised flag, including a restore from maximised.
  MainWindow.maximised = 0;
  // A minimised window has no client area to size.
  if (wParam != SIZE_MINIMIZED) ProcessWindowSize();
}

// ---- activation ----

void Activate() {
  MainWindowState& w = MainWindow;
  // Activation runs in this order: IME state first, then the device-lost check, then the graphics
  // and media resume, and input devices last.
  if (TextInput.restoreImeOnActivation != nullptr) TextInput.restoreImeOnActivation();
  if (WindowRules() && WindowGraphics.checkD3D9DeviceLost != nullptr) WindowGraphics.checkD3D9DeviceLost();
  if (IsExclusiveFullScreen() && LibrarySystem.initialised) {
    const int api = WindowGraphics.graphicsApiType != nullptr ? WindowGraphics.graphicsApiType() : 0;
    // Graphics API type 2 re-enters the swap chain's full-screen state. The other back ends
    // restore the graphics system. Media resume here regardless of runWhileInactive.
    if (api == 2) {
      if (WindowGraphics.setFullscreenStateD3D11 != nullptr) WindowGraphics.setFullscreenStateD3D11(1);
    } else if (WindowGraphics.restoreGraphicsSystem != nullptr) {
      WindowGraphics.restoreGraphicsSystem();
    }
    ResumeMedia();
  } else {
    if (!w.runWhileInactive) ResumeMedia();
    // Desktop full screen becomes top-most again on activation. Deactivate lowers it to not
    // top-most so other windows can come in front.
    if (IsDesktopFullScreen() && WinAPIData.SetWindowPosFunc != nullptr && w.mainWindow != nullptr) {
      WinAPIData.SetWindowPosFunc(w.mainWindow, HWND_TOPMOST, 0, 0, 0, 0,
                                  SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
  }
  ReacquireInputDevices();
}

// -1 when the program ends because a lost screen could not be restored.
int Deactivate() {
  // Returns 0, or -1 after posting WM_CLOSE when a lost screen cannot be restored. On that path it
  // clears activationHandling itself.
  MainWindowState& w = MainWindow;
  const WinApiTable& api = WinAPIData;
  if (w.windowed || IsDesktopFullScreen()) {
    PauseAsWindowed();
  } else {
    const int graphicsApi = WindowGraphics.graphicsApiType != nullptr ? WindowGraphics.graphicsApiType() : 0;
    if (graphicsApi == 2) {
      if (WindowGraphics.setFullscreenStateD3D11 != nullptr) WindowGraphics.setFullscreenStateD3D11(0);
    } else if (WindowGraphics.releaseDeviceObjectsForReset != nullptr) {
      WindowGraphics.releaseDeviceObjectsForReset();
    }
    const int dialogMode = WindowGraphics.getDialogBoxMode != nullptr ? WindowGraphics.getDialogBoxMode() : 0;
    // In exclusive full screen the display mode is restored and the window minimised. The only
    // exception is Windows XP or older while the back end's dialog-box mode is on.
    if (w.osVersionCode > OSVERSION_WINXP || !dialogMode) {
      if (api.ChangeDisplaySettingsWFunc != nullptr) api.ChangeDisplaySettingsWFunc(nullptr, 0);
      if (api.ShowWindowFunc != nullptr && w.mainWindow != nullptr) api.ShowWindowFunc(w.mainWindow, SW_MINIMIZE);
    }
    // With a DirectDraw object, desktop composition is switched back on. Without a restore
    // callback the program then ends. With one, media are paused even when runWhileInactive is
    // set.
    if (WindowGraphics.hasDirectDrawObject != nullptr && WindowGraphics.hasDirectDrawObject()) {
      SetDesktopCompositionEnabled(1);
      if (!HasRestoreCallback()) {
        AddLogTextUTF16(u"復元関数が登録されていないため終了します\n");
        if (w.mainWindow != nullptr) PostCloseOnce(w.mainWindow);
        w.activationHandling = 0;
        return -1;
      }
      PauseMedia();
    } else {
      PauseAsWindowed();
    }
  }
  // A confined cursor is released so it can reach other windows while the library is inactive.
  if (w.cursorClipped) {
    if (api.ClipCursorFunc != nullptr) api.ClipCursorFunc(nullptr);
    w.cursorClipped = 0;
  }
  if (IsDesktopFullScreen() && api.SetWindowPosFunc != nullptr && w.mainWindow != nullptr) {
    api.SetWindowPosFunc(w.mainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // Unless forced, the inactive image would be drawn here; none exists.
  return 0;
}

// These are the messages counted for reading the keyboard without DirectInput.
bool IsKeyOrButtonMessage(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The window procedure
// ---------------------------------------------------------------------------

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The table is made present first, because every handler below calls through WinAPIData.
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  // Key events for the keyboard's reading without DirectInput.
  if (IsKeyOrButtonMessage(message)) InputSystem.KeyMessageCount += 1;
  // The hook sees every message first. Its result is returned only if it calls
  // SetWindowProcHookHandled(1) during this call, because the flag is reset before each call.
  if (w.procHook != nullptr) {
    w.procHookHandled = 0;
    const LRESULT result = w.procHook(window, message, wParam, lParam);
    if (w.procHookHandled) return result;
  }

  switch (message) {
    case WM_CREATE:
      // A window region would be applied here; none exists in this system.
      break;
    // The quit message and the library end request are both issued. The message then still goes on
    // to DefWindowProc.
    case WM_DESTROY:
      AddLogTextUTF16(u"ウインドウが破棄されようとしています\n");
      w.destroyed = 1;
      if (WinAPIData.PostQuitMessageFunc != nullptr) WinAPIData.PostQuitMessageFunc(0);
      RequestLibraryEnd();
      AddLogTextUTF16(u"ソフトを終了する準備が整いました\n");
      break;
    case WM_MOVE:
      RecordWindowRect(window);
      // Exclusive full screen and the library's own mode changes leave clientRect as it is.
      if (!IsExclusiveFullScreen() && !w.modeChanging) HandleMove(window, lParam);
      break;
    case WM_SIZE:
      HandleSize(window, wParam);
      break;
    case WM_ACTIVATE:
      // wParam is queued unchanged. HandleWindowActivation later reads both its low word and its
      // high (minimised) word.
      DeferWindowActivation(wParam, lParam, 0, 0);
      break;
    case WM_PAINT:
      HandlePaint(window);
      return 0;
    case WM_CLOSE:
      AddLogTextUTF16(u"ウインドウを閉じようとしています\n");
      if (WinAPIData.DestroyWindowFunc != nullptr) WinAPIData.DestroyWindowFunc(window);
      // An earlier close state, such as the library-end state 1, is kept. Returning 0 keeps
      // DefWindowProc out, so this code alone destroys the window.
      if (w.closeState == MAINWINDOW_CLOSE_NONE) w.closeState = MAINWINDOW_CLOSE_BUTTON;
      return 0;
    case WM_ACTIVATEAPP:
      // Only the loss of application activation is queued. Activation itself arrives through
      // WM_ACTIVATE.
      if (wParam == 0) DeferWindowActivation(0, lParam, 1, 0);
      break;
    case WM_SETCURSOR:
      ResumeAfterPause();
      ApplyCursorRule();
      break;
    case WM_DISPLAYCHANGE:
      HandleDisplayChange(window, wParam);
      break;
    case WM_NCHITTEST:
      if (IsExclusiveFullScreen() && WindowGraphics.getDialogBoxMode != nullptr && WindowGraphics.getDialogBoxMode() &&
          GET_Y_LPARAM(lParam) < w.clientRect.top + kNcHitTestMenuRows) {
        return HTMENU;
      }
      break;
    case WM_NCLBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      if (WindowRules()) PauseWindow();
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      ResumeAfterPause();
      break;
    case WM_KEYDOWN:
      HandleKeyDown(wParam);
      break;
    case WM_CHAR:
      HandleCharacter(wParam);
      break;
    case WM_SYSCHAR:
      // Alt combinations neither beep nor open the system menu.
      return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
      if (TextInput.imeMessage != nullptr) return TextInput.imeMessage(window, message, wParam, lParam);
      break;
    case WM_SYSCOMMAND: {
      // The low four bits of a system command are used by the system, so they are masked off
      // before comparing.
      const WPARAM command = wParam & ~static_cast<WPARAM>(0xF);
      if (command == SC_MOVE) PauseWindow();
      // The monitor stays on and no screen saver starts.
      if (command == SC_MONITORPOWER || command == SC_SCREENSAVE) return 1;
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      ApplyCursorRule();
      break;
    case WM_MOUSEWHEEL:
      ApplyWheelRule(wParam);
      break;
    case WM_SIZING:
      RecordWindowRect(window);
      ApplySizingRule(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      RecordWindowRect(window);
      // In exclusive full screen the proposed rectangle is replaced by the one just recorded, so
      // dragging cannot move the window.
      if (IsExclusiveFullScreen() && lParam != 0) *reinterpret_cast<RECT*>(lParam) = w.windowRect;
      break;
    case WM_DEVICECHANGE:
      // Joypads are enumerated again only when device nodes change, not for other device events.
      if (wParam == DBT_DEVNODES_CHANGED) ReinitializeJoypads();
      break;
    case WM_TOUCH:
      HandleTouch(wParam, lParam);
      break;
    case kMciNotifyMessage:
      if (WindowMedia.handleMidiPlayNotify != nullptr) WindowMedia.handleMidiPlayNotify();
      break;
    case kInputFlagMessageA:
      w.privateFlag46F = wParam == 1 ? 1 : 0;
      return 0;
    case kInputFlagMessageB:
      w.privateFlag470 = wParam == 1 ? 1 : 0;
      return 0;
    case kSocketMessage:
      // The socket handler's result is returned directly, and DefWindowProc never sees this
      // message.
      return WindowServices.handleSocketMessage != nullptr
                 ? WindowServices.handleSocketMessage(window, message, wParam, lParam)
                 : 0;
    default:
      break;
  }
  // Every message that breaks out of the switch, handled or not, ends here.
  return WinDefWindowProc(window, message, wParam, lParam);
}

int SetWindowProcHook(MainWindowProcHook hook) {
  MainWindow.procHook = hook;
  return 0;
}

int SetWindowProcHookHandled(int flag) {
  MainWindow.procHookHandled = flag;
  return 0;
}

// ---------------------------------------------------------------------------
// Activation
// ---------------------------------------------------------------------------

int HandleWindowActivation(WPARAM wParam, LPARAM lParam, int fromAppActivation, int forced) {
  static_cast<void>(lParam);
  static_cast<void>(fromAppActivation);
  static_cast<void>(forced);
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  w.activationHandling = 1;
  // During creation only the low word of wParam is recorded, and none of the media or graphics
  // work runs.
  if (w.creating) {
    w.active = LOWORD(wParam) != 0 ? 1 : 0;
    w.activationHandling = 0;
    return 0;
  }
  // Active: the low word is non-zero and the high word (minimised) is not.
  const int active = wParam >= 1 && wParam <= 0xFFFF ? 1 : 0;
  // A change to the state already held does nothing, so repeated and queued duplicates are
  // harmless.
  if (active == w.active) {
    w.activationHandling = 0;
    return 0;
  }
  w.active = active;
  if (active) {
    Activate();
  } else if (Deactivate() != 0) {
    // This return skips RefreshJoypadVibration. Deactivate has already cleared activationHandling.
    return -1;
  }
  RefreshJoypadVibration();
  w.activationHandling = 0;
  return 0;
}

int DeferWindowActivation(WPARAM wParam, LPARAM lParam, int fromAppActivation, int forced) {
  MainWindowState& w = MainWindow;
  // The change is applied at once when the pump is idle, during creation, or when all 512 ring
  // entries are in use.
  if (!LibrarySystem.pumpRunning || w.creating || w.activationCount >= MAINWINDOW_ACTIVATION_RING_SIZE) {
    HandleWindowActivation(wParam, lParam, fromAppActivation, forced);
    return 0;
  }
  int* entry = w.activationRing[w.activationWrite];
  // Both parameters are stored as int. Only the low 32 bits of lParam are kept, and wParam is read
  // back through unsigned int.
  entry[0] = static_cast<int>(wParam);
  entry[1] = static_cast<int>(lParam);
  entry[2] = fromAppActivation;
  entry[3] = forced;
  w.activationWrite = (w.activationWrite + 1) % MAINWINDOW_ACTIVATION_RING_SIZE;
  ++w.activationCount;
  return 0;
}

int ProcessDeferredWindowActivations() {
  MainWindowState& w = MainWindow;
  // Entries are applied oldest first until the count reaches 0. Read and write indices wrap at the
  // ring size.
  while (w.activationCount > 0) {
    const int* entry = w.activationRing[w.activationRead];
    const WPARAM wParam = static_cast<WPARAM>(static_cast<unsigned int>(entry[0]));
    const LPARAM lParam = entry[1];
    const int fromAppActivation = entry[2];
    w.activationRead = (w.activationRead + 1) % MAINWINDOW_ACTIVATION_RING_SIZE;
    --w.activationCount;
    // The fourth value (whether the handler may repaint) goes as 0.
    HandleWindowActivation(wParam, lParam, fromAppActivation, 0);
  }
  return 0;
}

int IsWindowInactiveWaitNeeded() {
  const MainWindowState& w = MainWindow;
  // No wait while the screen is being re-created, while a paint runs, or with runWhileInactive
  // set. Otherwise only an active, non-minimised window is exempt.
  if (WindowGraphics.isScreenModeChanging != nullptr && WindowGraphics.isScreenModeChanging()) return 0;
  if (w.painting || w.runWhileInactive) return 0;
  if (w.active && !w.minimised) return 0;
  return 1;
}

int WaitWhileInactive() {
  // There is no wait without need, after an end request, or without a window. In all of these
  // cases the result is 0.
  if (!IsWindowInactiveWaitNeeded() || GetLibraryEndRequest() || MainWindow.mainWindow == nullptr) return 0;
  int result = 0;
  do {
    result = PumpWindowMessagesCore();
  } while (result == 0 && (!MainWindow.active || MainWindow.minimised));
  return result;
}

}  // namespace MdLib
