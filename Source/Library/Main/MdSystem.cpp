// The library's life cycle: start-up and shut-down of every component in a
// fixed order, and the message pump that the engine runs once per frame.
//
// The pump is where the library's per-frame services live, and it is also
// the gate of an inactive window: while the window is inactive (and running
// while inactive is off) it does not return, sleeping 1 ms per pass and
// serving only the idle services, until the window is active again or gone.
// Start-up and shut-down are not mirror images: shut-down ends the window
// layer late, pumps the last messages, and takes down the file layer, the
// log, the heaps and the Windows function table after every component.
#include "MdSystem.h"

#include "MdASyncLoad.h"
#include "MdArchive_.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdInput.h"
#include "MdInputString.h"
#include "MdLibraryLock.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystemWin.h"
#include "MdThreadWin.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

LibrarySystemState LibrarySystem;
LibraryComponentHooks LibraryComponents = [] {
  LibraryComponentHooks hooks{};
  hooks.startTextInput = StartupTextInput;
  hooks.endTextInput = ShutdownTextInput;
  return hooks;
}();
int (*ProcessTextInputFrameHook)() = ProcessTextInputFrame;

namespace {

constexpr int kError24BitScreen = 0x01010001;

// Without graphics, full screen keeps the desktop's mode (resolution mode 0)
// and no colour depth was requested (16).
int EffectiveResolutionMode() {
  return WindowGraphics.getEffectiveResolutionMode != nullptr ? WindowGraphics.getEffectiveResolutionMode() : 0;
}

int RequestedScreenBitDepth() {
  return WindowGraphics.queryScreenBitDepth != nullptr ? WindowGraphics.queryScreenBitDepth() : 16;
}

// Runs an optional component step; an absent one answers `absent`.
int RunStep(int (*step)(), int absent = 0) {
  return step != nullptr ? step() : absent;
}

// The window is paused: inactive or minimised while running while inactive is off.
bool WindowPaused() {
  return (!MainWindow.active || MainWindow.minimised) && !MainWindow.runWhileInactive;
}

bool OnMainThread() {
  return GetCallingThreadId() == MainWindow.mainThreadId;
}

// The failure path of steps 12, 13, 15 and 20.
int FailStartup() {
  ShutdownLibraryCore();
  DecreaseLogIndent();
  AddLogFormatUTF16(u"ZEdirirの初期化処理失敗");
  LibrarySystem.startingUp = 0;
  return -1;
}

// The library draws in 16 or 32 bits: a 24-bit desktop that the window
// shares (windowed, or full screen keeping the desktop's mode) is refused,
// and so is a requested depth of 24.
bool Refuses24BitScreen() {
  const int desktopBits = GetDesktopBitsPerPixel();
  if (desktopBits == 24 && (MainWindow.windowed || EffectiveResolutionMode() == 0)) return true;
  return RequestedScreenBitDepth() == 24;
}

// One message of the thread, removed from the queue: any message of the
// thread first, then a thread message, then one of the main window.
bool TakeMessage(MSG* message) {
  if (WinPeekMessage(message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (WinPeekMessage(message, nullptr, 0, 0, PM_REMOVE)) return true;
  }
  if (WinPeekMessage(message, reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)), 0, 0, PM_REMOVE)) return true;
  return WinPeekMessage(message, MainWindow.mainWindow, 0, 0, PM_REMOVE) != FALSE;
}

// The registered modeless dialog gets one message of its own after each
// message the pump takes.
void FeedModelessDialog() {
  const HWND dialog = MainWindow.modelessDialog;
  if (dialog == nullptr) return;
  MSG message{};
  if (WinPeekMessage(&message, dialog, 0, 0, PM_REMOVE)) WinIsDialogMessage(dialog, &message);
}

// Takes messages until none is left, or until one is taken after the
// window-end flag was set (that one is not dispatched).
void TakeAllMessages(bool* idle) {
  MSG message{};
  for (;;) {
    if (!TakeMessage(&message)) break;
    *idle = false;
    const HWND dialog = MainWindow.modelessDialog;
    if (dialog == nullptr || !WinIsDialogMessage(dialog, &message)) {
      if (message.message == WM_ACTIVATEAPP && (MainWindow.windowed || EffectiveResolutionMode() == 0)) {
        MainWindow.active = static_cast<int>(message.wParam & 0xFFFF);
      }
      if (MainWindow.windowEnd) return;
      if (message.message == WM_QUIT) {
        MainWindow.windowEnd = 1;
        SetLibraryEndRequest();
      }
      if (WinAPIData.TranslateMessageFunc != nullptr) WinAPIData.TranslateMessageFunc(&message);
      WinDispatchMessage(&message);
    }
    FeedModelessDialog();
  }
  FeedModelessDialog();
}

void RunStreamingSoundSteps() {
  if (MainWindow.processorCount <= 1) RunStep(LibraryComponents.runStreamingSoundSteps);
}

// Services of a paused window, run once per pass.
void RunIdleServices() {
  UpdateMemoryBlockClock();
  if (LibraryComponents.pumpNetworkMessages != nullptr) LibraryComponents.pumpNetworkMessages(1);
  RunStreamingSoundSteps();
  RunStep(LibraryComponents.deleteFinishedOneShotSounds);
  RunStep(LibraryComponents.releaseD3D9AuxObjects);
  ServeMainThreadRequests();
  SleepMilliseconds(1);
}

void RunMessagePasses() {
  bool idle = false;
  bool pauseNoted = false;
  int passes = 0;
  for (;;) {
    const bool mayRunOn = MainWindow.closing || MainWindow.activationCount > 0 || MainWindow.runWhileInactive ||
                          (MainWindow.active && !MainWindow.minimised);
    if (mayRunOn && (idle || MainWindow.windowEnd)) break;

    MainWindow.pumpPassRunning = 1;
    if (!pauseNoted && WindowPaused()) {
      MainWindow.pauseStartTime = GetMillisecondCount();
      MainWindow.paused = 1;
      pauseNoted = true;
    }

    if (WindowPaused()) {
      SleepMilliseconds(1);
      // A part of the window asked for a repaint while nothing is drawn:
      // present what there is, at most every 64 ms.
      const int now = GetMillisecondCount();
      if (MainWindow.pendingRepaint && now - MainWindow.lastRepaintTime > 64) {
        if (WindowGraphics.flipWithFullScreenRefresh != nullptr) WindowGraphics.flipWithFullScreenRefresh();
        MainWindow.lastRepaintTime = now;
        MainWindow.pendingRepaint = 0;
      }
    }

    idle = true;
    TakeAllMessages(&idle);

    if (WindowPaused()) RunIdleServices();
    MainWindow.pumpPassRunning = 0;

    if (MainWindow.windowEnd || !OnMainThread()) break;
    passes += 1;
    if (MainWindow.closeState != 0 && passes >= 10) break;
  }
  MainWindow.pumpPassRunning = 0;
}

void RunPerCallServices() {
  RunStreamingSoundSteps();
  RunStep(LibraryComponents.deleteFinishedOneShotSounds);
  RunStep(LibraryComponents.releaseD3D9AuxObjects);
  if (!MainWindow.windowEnd) ServeMainThreadRequests();
  RunStep(LibraryComponents.updateMidiPlayStates);
  RefreshKeyboardState(0);
  UpdateJoypadVibrationTimers();
  if (LibraryComponents.pumpNetworkMessages != nullptr) LibraryComponents.pumpNetworkMessages(1);
  UpdateMemoryBlockClock();
  RunStep(LibraryComponents.handleAudioDeviceChange);
  if (ProcessTextInputFrameHook != nullptr) {
    LibrarySystem.textInputGuard = 1;
    ProcessTextInputFrameHook();
    LibrarySystem.textInputGuard = 0;
  }
}

}  // namespace

// ---- flags ----

int SetLibraryEndRequest() {
  LibrarySystem.endRequest = 1;
  return 0;
}

int ClearLibraryEndRequest() {
  LibrarySystem.endRequest = 0;
  return 0;
}

int GetLibraryEndRequest() {
  return LibrarySystem.endRequest;
}

int SetAsyncLoadEnabled(int flag) {
  LibrarySystem.asyncLoadEnabled = flag;
  return 0;
}

int IsAsyncLoadEnabled() {
  return LibrarySystem.asyncLoadEnabled != 0 ? 1 : 0;
}

int SetLibraryLastError(int code, const WCHAR* text) {
  LibrarySystem.lastErrorCode = code;
  std::size_t length = 0;
  if (text != nullptr) {
    constexpr std::size_t kRoom = sizeof(LibrarySystem.lastErrorText) / sizeof(LibrarySystem.lastErrorText[0]) - 1;
    for (; length < kRoom && text[length] != 0; ++length) LibrarySystem.lastErrorText[length] = text[length];
  }
  LibrarySystem.lastErrorText[length] = 0;
  return 0;
}

int GetLibraryLastErrorCode() {
  return LibrarySystem.lastErrorCode;
}

const WCHAR* GetLibraryLastErrorText() {
  return LibrarySystem.lastErrorText;
}

// ---- start-up ----

int InitializeLibrary() {
  if (LibrarySystem.initialised) return 0;
  EnterLibraryLock();
  const int result = InitializeLibraryCore();
  LeaveLibraryLock();
  return result;
}

int InitializeLibraryCore() {
  LibrarySystemState& s = LibrarySystem;
  if (s.initialised) return 0;

  AddLogFormatUTF16(u"ZEdirirの初期化処理開始");
  IncreaseLogIndent();
  MakeWinApiTablePresent();
  s.startingUp = 1;
  MainWindow.windowEnd = 0;
  ClearLibraryEndRequest();

  // Character codes, the sine table, files and archives, the log.
  SetupDefaultCharCodes();
  InitializeSineTable();
  InitializeArchiveAccess();
  SetFileStreamFunctions(nullptr);
  SetFileAsyncLoadQuery(IsAsyncLoadEnabled);
  SetAsyncLoadMessageProcess(PumpWindowMessagesCore);
  GetCurrentFolder(s.startFolder, sizeof(s.startFolder));
  OpenLogFile();

  if (!MainWindow.windowed && EffectiveResolutionMode() != 0) RunStep(LibraryComponents.checkDisplayMode);

  if (Refuses24BitScreen()) {
    AddLogFormatUTF16(u"ZEdirirは２４ビットカラーモードに対応していません");
    DecreaseLogIndent();
    AddLogFormatUTF16WithError(kError24BitScreen, u"ZEdirirの初期化処理失敗");
    // The window layer reads the flag; a refused start is over.
    s.startingUp = 0;
    return -1;
  }

  s.performanceFrequency = ReadPerformanceFrequency();
  s.performanceCounterAvailable = s.performanceFrequency != 0 ? 1 : 0;

  LogSystemInformation();
  RunStep(LibraryComponents.installGraphRestoreCallback);
  StartupCom();
  if (StartupMainWindow() < 0) return FailStartup();
  if (StartupInput() < 0) return FailStartup();

  RunStep(LibraryComponents.startSoundConversion);
  RunStep(LibraryComponents.startSoundSystem);
  RunStep(LibraryComponents.startImageModule);
  RunStep(LibraryComponents.startSoftImageManager);
  RunStep(LibraryComponents.startMovieSystem);
  if (RunStep(LibraryComponents.startGraphicsSystem) < 0) return FailStartup();

  RunStep(LibraryComponents.startTextInput);
  s.initialised = 1;

  if (!MainWindow.windowed && EffectiveResolutionMode() != 0) ForceWindowToForeground(MainWindow.mainWindow, 1);
  RunStep(LibraryComponents.setUpOnScreenLog);
  if (LibraryComponents.changeDrawTarget != nullptr) {
    LibraryComponents.changeDrawTarget(-2);
    LibraryComponents.changeDrawTarget(-4);
  }
  if (RunStep(LibraryComponents.startModelModule) < 0) return FailStartup();
  RunStep(LibraryComponents.startLive2D);

  if (MainWindow.sizeResetPostponed) ResetWindowSizeAfterStartup();

  s.startingUp = 0;
  DecreaseLogIndent();
  AddLogFormatUTF16(u"ZEdirirの初期化処理終了");
  return 0;
}

// ---- shut-down ----

int ShutdownLibrary() {
  if (!LibrarySystem.initialised) return 0;
  EnterLibraryLock();
  ShutdownLibraryCore();
  LeaveLibraryLock();
  // The core shut-down freed the function table; the lock's release needs it.
  MakeWinApiTablePresent();
  ReleaseLibraryLockResources();
  return 0;
}

int ShutdownLibraryCore() {
  LibrarySystemState& s = LibrarySystem;
  if (!s.initialised) return 0;
  MakeWinApiTablePresent();
  MainWindow.closeState = 1;
  // The window layer forgets its handle when it ends; the last steps below
  // still need to know which window was the library's.
  const HWND mainWindow = MainWindow.mainWindow;

  const LibraryComponentHooks& c = LibraryComponents;
  RunStep(c.releaseAllSoftImages);
  RunStep(c.endOnScreenLog);
  RunStep(c.endNetwork);
  RunStep(c.endLive2D);
  RunStep(c.endMusicPlayback);
  RunStep(c.endModelModule);
  RunStep(c.endGraphicsSystem);
  RunStep(c.endImageModule);
  RunStep(c.endSoftImageManager);
  RunStep(c.endMovieSystem);
  ShutdownInput();
  RunStep(c.endTextInput);
  RunStep(c.endSoundSystem);
  RunStep(c.endSoundConversion);
  ShutdownMainWindow();
  ShutdownCom();

  s.initialised = 0;

  // The last messages, until the window is gone. Without a window there is
  // nothing to wait for.
  while (mainWindow != nullptr && !MainWindow.windowEnd && !MainWindow.destroyed) {
    if (PumpWindowMessagesCore() != 0) break;
  }

  // A window that outlived the pumping (the program had already ended its
  // pump, so its close was never taken) is destroyed here. The class cannot
  // be unregistered while it has a window, so that is tried again after.
  WinUnregisterClass(MainWindow.className, MainWindow.instance);
  bool destroyedHere = false;
  for (;;) {
    const HWND window = WinFindWindow(MainWindow.className, nullptr);
    if (window == nullptr || window != mainWindow) break;
    // A window that refuses to go would hold shut-down here for ever.
    if (WinAPIData.DestroyWindowFunc == nullptr || !WinAPIData.DestroyWindowFunc(window)) break;
    destroyedHere = true;
    SleepMilliseconds(100);
  }
  if (destroyedHere) WinUnregisterClass(MainWindow.className, MainWindow.instance);

  SetCurrentFolder(s.startFolder);
  CloseAllArchives();
  DumpMemoryBlocks();
  CloseLogFile();
  TerminateMemoryBlocks();
  FreeWinApiTable();
  return 0;
}

// ---- the message pump ----

int PumpWindowMessages() {
  EnterLibraryLock();
  const int result = PumpWindowMessagesCore();
  LeaveLibraryLock();
  return result;
}

int PumpWindowMessagesCore() {
  LibrarySystemState& s = LibrarySystem;
  if (s.textInputGuard) return 0;
  MakeWinApiTablePresent();
  s.pumpRunning = 1;
  s.pumpCount += 1;

  if (MainWindow.mainWindow != nullptr) {
    RunMessagePasses();
    // Only full screen needs its cursor state put back on every pass: re-applying it
    // in a window would post a cursor message to every pump for nothing.
    if (OnMainThread() && MainWindow.windowed == 0) AutoShowMenuInFullScreen();
    // Activation changes that arrived while messages were dispatched.
    if (!MainWindow.closing) ProcessDeferredWindowActivations();
    RunPerCallServices();
  }

  s.pumpRunning = 0;
  return MainWindow.windowEnd == 1 ? -1 : 0;
}

}  // namespace MdLib
