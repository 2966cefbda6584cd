// The library's main window: its record, the system report, COM, start-up
// and shut-down of the window layer (MdWindow.cpp), the window procedure and
// activation (MdWindowProc.cpp), styles, sizes, scale factors, the screen
// mode and the cursor (MdWindowStyle.cpp).
//
// The library draws into exactly one top-level window owned by the main
// thread. Everything the window needs from subsystems that are built later
// (graphics, sound and movies, text input, the random generator, networking)
// is reached through the hook tables below; a null entry gives the answer of
// a library without that subsystem, so the window works on its own and each
// subsystem plugs in by filling its entries.
//
// Main thread only, inside the library call lock.
#pragma once

#include <cstdint>

#include "Win32.h"
#include "Win32User.h"
#include "Win32Gdi.h"

namespace MdLib {

struct FileDate;

constexpr int MAINWINDOW_ACTIVATION_RING_SIZE = 512;
constexpr int MAINWINDOW_NAME_UNITS = 256;
constexpr int MAINWINDOW_STYLE_PRESET_COUNT = 12;
constexpr int MAINWINDOW_DROPPED_FILE_MAX = 1000;

// Close states.
constexpr int MAINWINDOW_CLOSE_NONE = 0;
constexpr int MAINWINDOW_CLOSE_LIBRARY_END = 1;   // set by the library's end
constexpr int MAINWINDOW_CLOSE_BUTTON = 4;        // the user closed the window

// OS version codes (LogSystemInformation; compared by the window and input code).
constexpr int OSVERSION_WIN31 = 0;
constexpr int OSVERSION_WIN95 = 1;
constexpr int OSVERSION_WIN98 = 2;
constexpr int OSVERSION_WINME = 3;
constexpr int OSVERSION_NT351 = 260;
constexpr int OSVERSION_NT40 = 261;
constexpr int OSVERSION_WIN2000 = 262;
constexpr int OSVERSION_WINXP = 263;
constexpr int OSVERSION_VISTA = 264;
constexpr int OSVERSION_WIN7 = 265;
constexpr int OSVERSION_WIN8 = 266;
constexpr int OSVERSION_WIN81 = 267;
constexpr int OSVERSION_WIN10 = 268;
constexpr int OSVERSION_WIN11 = 269;

// The window-procedure hook: the procedure's own arguments and result.
using MainWindowProcHook = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The one window record. Zero at load; StartupMainWindow clears it, keeping
// the settings made before start-up.
struct MainWindowState {
  // ---- handles ----
  HINSTANCE instance;
  HWND mainWindow;                // kept until ShutdownMainWindow ends, also once destroyed
  DWORD mainThreadId;
  int processorCount;

  // ---- names ----
  WCHAR className[MAINWINDOW_NAME_UNITS + 1];
  WCHAR title[MAINWINDOW_NAME_UNITS + 1];
  int titleSet;
  int iconResourceId;             // 0: the default icon 32512

  // ---- mode and style ----
  int windowed;                   // 1 windowed, 0 full screen
  int stylePreset;                // 0..11
  int shownOnce;                  // adds WS_VISIBLE when the style is applied again
  int modeChanging;               // ChangeWindowMode is changing style and screen
  int creating;                   // StartupMainWindow is creating the window

  // ---- activity ----
  int windowEnd;                  // this layer requested the library's end; the pump reports -1
  int active;
  int minimised;
  int closing;                    // the library itself posted WM_CLOSE
  int destroyed;
  int closeState;                 // MAINWINDOW_CLOSE_*
  int runWhileInactive;
  int pumpPassRunning;            // the message pump runs one of its passes
  int activationHandling;
  int pendingRepaint;             // a partial paint waits for its present
  int lastRepaintTime;            // millisecond time of the last partial-paint present
  int pauseStartTime;             // the pump: when the inactive pause began
  int paused;                     // the pump: the inactive pause is noted
  HWND modelessDialog;            // messages for it go to IsDialogMessage
  int sizeResetPostponed;         // a position request outlived the size processing during start-up

  // Activation changes queued while the pump runs: wParam, lParam (low 32
  // bits: the handle of the other window, which the handling never reads),
  // from-app-activation flag, forced flag.
  int activationRing[MAINWINDOW_ACTIVATION_RING_SIZE][4];
  int activationRead;
  int activationWrite;
  int activationCount;

  // ---- system ----
  int osVersionCode;              // OSVERSION_*
  int performanceCounterUsed;     // the timer race chose the performance counter
  std::uint64_t performanceFrequency;
  int comInitialised;
  int timerPeriodSet;             // timeBeginPeriod ran with timerPeriodMin
  UINT timerPeriodMin;

  // ---- cursor ----
  int cursorRequested;            // 1 show, 0 hide
  int cursorApplied;              // what ShowMouseCursor applied last (-1 nothing yet)
  int cursorClipped;              // the cursor is confined by ClipCursor

  // ---- geometry ----
  RECT clientRect;                // in screen coordinates
  RECT frame;                     // offsets of the non-client area: left, top, right, bottom
  int captionHeight;
  double scaleX;                  // 0 or below reads as 1
  double scaleY;
  int scaleSet;                   // the program set the factors (no DPI adjustment)
  int scaleChanging;
  int positionRequested;
  int requestedX;
  int requestedY;
  int userResize;                 // adds WS_THICKFRAME
  int keepClientSize;             // the image is not stretched with the window
  int maximised;
  RECT maximisedClientRect;       // recorded at maximise, screen coordinates
  RECT maximisedWindowRect;
  RECT lastMaximisedRect;         // the window rectangle last applied while maximised
  RECT windowRect;                // recorded on every move, size, sizing and moving message
  int sizeProcessing;             // guards the size processing against its own WM_SIZE
  int visibleSinceStartup;        // ShowWindow of the start-up ran

  // ---- window procedure ----
  MainWindowProcHook procHook;
  int procHookHandled;
  int pendingReactivation;        // a menu loop, size/move loop or move command paused the window
  int painting;
  int paintHappened;              // set by each paint; the graphics back end reads and clears it
  int lastCharTime;               // millisecond time of the last character stored
  int lastChar;
  int wheelAccumulator;           // wheel units, 120 per notch
  int privateFlag46F;             // messages 0x46F and 0x470: kept, read by nothing
  int privateFlag470;

  // ---- optional features: nothing in this system switches them on ----
  HMENU menu;
  int menuUsed;
  HWND toolbarWindow;
  HGDIOBJ toolbarBitmap;
  HGDIOBJ windowRegion;          // a region (GDI object)
  int dropAcceptance;
  int droppedFileCount;
  WCHAR* droppedFiles[MAINWINDOW_DROPPED_FILE_MAX];   // library memory blocks
  int inactiveGraph;              // a graph handle, 0 when none
  int layeredColorKey;
  int layeredPerPixelAlpha;
  HGDIOBJ layeredBitmap;         // a DIB section
};

extern MainWindowState MainWindow;

// ---------------------------------------------------------------------------
// Hooks of the subsystems built later
// ---------------------------------------------------------------------------

// One display as the graphics front end describes it.
struct WindowDisplayInfo {
  int dpiX;
  int dpiY;
  RECT rect;                      // the display's rectangle on the desktop
  int desktopWidth;
  int desktopHeight;
  int windowWidth;                // the display's window size
  int windowHeight;
  int colorBits;
  int refreshRate;
  // The part of the display that panels and docks leave free, on the
  // desktop; empty when unknown (then the whole display).
  RECT workArea;
};

// The graphics front end, its back ends and the display list.
struct WindowGraphicsHooks {
  // ---- screen and display ----
  // QueryRequestedScreenSize: the screen size the program asked for. Null: 640 x 480.
  void (*queryRequestedScreenSize)(int* width, int* height) = nullptr;
  // The size of the display mode chosen for the full-screen resolution mode
  // (SelectFullScreenDisplayMode). Null: the requested screen size, since no
  // display mode is ever changed.
  void (*queryFullScreenModeSize)(int* width, int* height) = nullptr;
  // The screen size before the screen-mode change that is running. Null: the
  // requested screen size.
  void (*queryPreviousScreenSize)(int* width, int* height) = nullptr;
  // The screen's colour bit depth. Null: there is no screen whose depth a
  // display change could invalidate, so WM_DISPLAYCHANGE changes nothing.
  int (*queryScreenBitDepth)() = nullptr;
  // GetEffectiveResolutionMode: 0..3. Null: 0 (full screen covers the desktop).
  int (*getEffectiveResolutionMode)() = nullptr;
  // The screen-mode machinery is re-creating the screen. Null: 0.
  int (*isScreenModeChanging)() = nullptr;
  // Builds the display list on first use and describes display `index`
  // (-1: the chosen one, else the default). 0, or -1 past the display count
  // or when the list cannot be built. Null: one display, display 0, from
  // GetSystemMetrics and the screen DC's capabilities (DPI 96 when they give none).
  int (*queryDisplay)(int index, WindowDisplayInfo* info) = nullptr;
  // The number of displays. Null: 1.
  int (*displayCount)() = nullptr;
  // MapWindowPosToScreenPos: full-screen window point to screen image; 0 or
  // -1 when no mapping applies. Null: -1 (the point stays as it is).
  int (*mapWindowPosToScreenPos)(int x, int y, int* xOut, int* yOut) = nullptr;
  // ReconfigureScreenMode(six values, -1 keeps; the fourth 1 forces): 0 or -1.
  // Null: 0, there is no screen to re-create.
  int (*reconfigureScreenMode)(int a, int b, int c, int force, int e, int f) = nullptr;

  // ---- presenting and drawing state ----
  // FlipWithFullScreenRefresh. Null: nothing is presented.
  void (*flipWithFullScreenRefresh)() = nullptr;
  // GetVSyncWaitFlag / SetVSyncWaitFlag. Null: 0 / nothing.
  int (*getVSyncWaitFlag)() = nullptr;
  void (*setVSyncWaitFlag)(int flag) = nullptr;
  // QueryDrawTarget. Null: -2, the back screen.
  int (*queryDrawTarget)() = nullptr;
  // GetMaskScreenUseFlag / SetMaskScreenUseFlag. Null: 0 / nothing (no mask screen).
  int (*getMaskScreenUseFlag)() = nullptr;
  void (*setMaskScreenUseFlag)(int flag) = nullptr;
  // GetGdiCompatibleFlag / SetGdiCompatibleFlag. Null: 0 / nothing.
  int (*getGdiCompatibleFlag)() = nullptr;
  void (*setGdiCompatibleFlag)(int flag) = nullptr;
  // The window background colour; 1 with its channels when one is set. Null: 0 (black).
  int (*queryWindowBackgroundColor)(int* red, int* green, int* blue) = nullptr;
  // Deletes a graph handle (the inactive image). Null: no graph can exist.
  void (*disposeGraph)(int graph) = nullptr;

  // ---- back ends and device loss ----
  // GraphicsApiType: 0 software, 1 Direct3D 9, 2 Direct3D 11. Null: 0.
  int (*graphicsApiType)() = nullptr;
  // The back end's dialog-box mode flag. Null: 0.
  int (*getDialogBoxMode)() = nullptr;
  // The back end keeps a DirectDraw object for vertical-blank waits. Null: 0.
  int (*hasDirectDrawObject)() = nullptr;
  // HasGraphRestoreCallback. Null: 0, no callback (the window ends the
  // program where a lost screen could not be restored).
  int (*hasGraphRestoreCallback)() = nullptr;
  // CheckD3D9DeviceLost. Null: nothing, no device.
  void (*checkD3D9DeviceLost)() = nullptr;
  // SetFullscreenStateD3D11(flag). Null: nothing, no swap chain.
  void (*setFullscreenStateD3D11)(int flag) = nullptr;
  // RestoreGraphicsSystem. Null: nothing, no device to set up again.
  void (*restoreGraphicsSystem)() = nullptr;
  // ReleaseDeviceObjectsForReset. Null: nothing, no device objects.
  void (*releaseDeviceObjectsForReset)() = nullptr;
};

// Sound, soft-sound players, movies and MIDI.
struct WindowMediaHooks {
  // SuspendSoundHandles(1 stop / 0 restart those stopped). Null: no sound handles.
  void (*suspendSoundHandles)(int flag) = nullptr;
  // SuspendSoftSoundPlayers(flag). Null: no soft-sound players.
  void (*suspendSoftSoundPlayers)(int flag) = nullptr;
  // PauseAllMovies / ResumeAllMovies. Null: no movies.
  void (*pauseAllMovies)() = nullptr;
  void (*resumeAllMovies)() = nullptr;
  // HandleMidiPlayNotify (MM_MCINOTIFY). Null: no MIDI plays.
  void (*handleMidiPlayNotify)() = nullptr;
};

// The text-input component: the character ring, the IME and the key-input
// handles. Character and IME messages reach it only through this table.
struct TextInputHooks {
  // Stores a character in the ring. Null: the character is dropped.
  int (*storeChar)(WCHAR ch) = nullptr;
  // The ring is full. Null: 0.
  int (*isRingFull)() = nullptr;
  // An IME composition is in progress. Null: 0.
  int (*isCompositionRunning)() = nullptr;
  // The IME is open. Null: 0.
  int (*isImeOpen)() = nullptr;
  // Handles an IME message and gives the procedure's result. Null: the
  // message goes to DefWindowProc.
  LRESULT (*imeMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  // Character input has switched IME use on for the window. Null: 0 (IME disabled).
  int (*isImeUseEnabled)() = nullptr;
  // On activation: re-opens an IME that was open, with its composition. Null: nothing.
  void (*restoreImeOnActivation)() = nullptr;
  // ReleaseAllKeyInputHandles (with the composition drawing buffer). Null: none exist.
  void (*releaseAllKeyInputHandles)() = nullptr;
};

// Other services of later subsystems.
struct WindowServiceHooks {
  // SeedMersenneTwister(seed). Null: the generator keeps its own seed.
  void (*seedMersenneTwister)(std::uint32_t seed) = nullptr;
  // HandleSocketMessage for message 0x505. Null: no network handles, result 0.
  LRESULT (*handleSocketMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
};

extern WindowGraphicsHooks WindowGraphics;
extern WindowMediaHooks WindowMedia;
extern TextInputHooks TextInput;
extern WindowServiceHooks WindowServices;

// ---------------------------------------------------------------------------
// State, start-up and shut-down (MdWindow.cpp)
// ---------------------------------------------------------------------------

// The system report to the log: version, processors, OS, timer period. 0.
int LogSystemInformation();
// COM for the main thread: 0, or -1 when it failed or was already started.
int StartupCom();
// 0, or -1 when COM was not started.
int ShutdownCom();
// Creates class and window; 0, or -1 (the library's end is then requested).
int StartupMainWindow();
// 0; does nothing without a window.
int ShutdownMainWindow();
// Brings the window to the foreground despite the foreground lock; with
// topmost 1 the main window becomes top-most. 0.
int ForceWindowToForeground(HWND window, int topmost);

HWND GetMainHwnd();
HWND GetOutputTargetHwnd();
int IsWindowedMode();
int IsMainWindowActive();
int IsWindowClosing();
int GetRunWhileInactive();
int GetMouseCursorVisibleFlag();
// Top-left corner of the window rectangle; either pointer may be null. 0.
int GetMainWindowOrigin(int* x, int* y);
// 1 when the close button was pressed; the request stays until the library ends.
int TakeWindowCloseRequest(int reset);

int SetRunWhileInactive(int flag);
int SetModelessDialogHwnd(HWND window);
// The title in the library character code; -1 when it cannot be converted.
int SetMainWindowTitle(const char* text);
int SetWindowTitleText(const char* text);
int SetMainWindowIconResource(int id);
int ApplyFileDropAcceptance();
int SetDesktopCompositionEnabled(int flag);
// The height of the tool bar; 0, no tool bar exists in this system.
int MeasureToolbarHeight();

// A Windows file time (100 ns since 1601, UTC) as a local date. Used by the file layer.
void ConvertFileTimeToDate(const std::uint64_t* fileTime, FileDate* date);

// ---------------------------------------------------------------------------
// Window procedure and activation (MdWindowProc.cpp)
// ---------------------------------------------------------------------------

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Null removes the hook. 0.
int SetWindowProcHook(MainWindowProcHook hook);
// The hook handled the current message. 0.
int SetWindowProcHookHandled(int flag);
// Applies an activation change; 0, or -1 when it ends the program.
int HandleWindowActivation(WPARAM wParam, LPARAM lParam, int fromAppActivation, int forced);
// Queues the change while the pump runs, else applies it. 0.
int DeferWindowActivation(WPARAM wParam, LPARAM lParam, int fromAppActivation, int forced);
// Applies every queued activation change, oldest first (the pump's step
// after its message passes). 0.
int ProcessDeferredWindowActivations();
// 0 to go on, -1 when the library ends while waiting.
int WaitWhileInactive();
// 1 when callers must wait now.
int IsWindowInactiveWaitNeeded();

// ---------------------------------------------------------------------------
// Style, size, scale, mode and cursor (MdWindowStyle.cpp)
// ---------------------------------------------------------------------------

// Windowed (1) or full screen (0); the screen re-creation's result.
int ChangeWindowMode(int windowed);
int SetWindowModeFlag(int windowed);
// 0..11; -1 for any other preset.
int SelectWindowStyle(int preset);
int SetWindowScaleFactor(double x, double y);
// The factors in effect (1 in exclusive full screen, the fitted factor while
// maximised with the image stretched); either pointer may be null. 0.
int GetWindowScaleFactor(double* x, double* y);
int AllowWindowResize(int resizable, int stretch);
int SetMainWindowPosition(int x, int y);
// The same request under the name the engine and the full-screen present use:
// (x, y) becomes the requested window position and the size processing runs
// (the present passes (0, 0) so that the window re-applies its client size
// after a display-mode change). In exclusive full screen the size processing
// leaves the window alone, and the request is not kept for later: it would
// otherwise move the window into the corner at the next switch to a window.
int ResizeMainWindowClient(int x, int y);
// 1 show, 0 hide, -1 apply the stored request again. 0.
int ShowMouseCursor(int flag);
// Applies style, size and position again, centred with centre 1. 0.
int RefreshWindowStyle(int centre);
// Clears a position request that start-up had to keep. 0.
int ResetWindowSizeAfterStartup();
int QueryWindowClientBaseSize(int* width, int* height);
// Each output may be null. 0.
int QueryDesktopMetrics(int* desktopWidth, int* desktopHeight, int* colorBits, int* refreshRate, int* originX,
                        int* originY, int* displayWidth, int* displayHeight, int* dpiX, int* dpiY);
// Display < 0: the current one. 0, or -1 past the display count.
int GetMonitorDpi(int* x, int* y, int display);
int MapWindowPosToScreenImage(int x, int y, int* xOut, int* yOut);
int IsCursorInClientArea();
int AutoShowMenuInFullScreen();

// Called by the window procedure.
int ProcessWindowSize();
int ApplyMaximiseRule(int wasMinimised);
int ApplySizingRule(int edge, RECT* proposed);

// Screen situations.
int IsExclusiveFullScreen();   // full screen with a changed display mode
int IsDesktopFullScreen();     // full screen over the desktop at its resolution

// ---------------------------------------------------------------------------
// Shared by the window's source files
// ---------------------------------------------------------------------------

namespace WindowDetail {

// One style preset: ShowWindow command, windowed style and ex-style,
// full-screen style and ex-style.
struct WindowStylePreset {
  int showCommand;
  DWORD windowedStyle;
  DWORD windowedExStyle;
  DWORD fullScreenStyle;
  DWORD fullScreenExStyle;
};

// The preset of an index 0..11 (others give preset 0).
const WindowStylePreset& GetWindowStylePreset(int preset);
// Sets the end flag of the window layer and requests the library's end.
void RequestLibraryEnd();
// The current display (the graphics hook, else display 0 of the system).
void QueryCurrentDisplay(WindowDisplayInfo* display);
// Multiplies factors that the program never set by the display's DPI / 96
// when that is not 96, and stores them.
void ApplyDpiToScaleFactors(const WindowDisplayInfo& display);
// The stored factors, 0 or below read as 1.
void ReadStoredScaleFactors(double* x, double* y);
// The requested screen size (640 x 480 without graphics).
void QueryRequestedScreenSize(int* width, int* height);
// Frame offsets from AdjustWindowRectEx of a client rectangle (0, 0, width, height).
void StoreFrameOffsets(const RECT& adjusted, int width, int height);
// The full-screen client rectangle: the display's, or origin plus base size
// in resolution modes 2 and 3.
void SetFullScreenClientRect(const WindowDisplayInfo& display, int baseWidth, int baseHeight);
// The client rectangle from GetClientRect, both corners to screen coordinates.
void ReadClientRectOnScreen();
// ShowCursor until the count is 0 (shown) or -1 (hidden), so that the count
// never drifts however often it is applied.
void RaiseCursorShowCount();
void LowerCursorShowCount();
int GetResolutionMode();

// A table entry of a module that our layer does not provide (kept as FARPROC,
// or typed later) called with the type the function has on a system that
// has it.
template <typename F, typename Entry>
F TypedEntry(Entry entry) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace WindowDetail

}  // namespace MdLib
