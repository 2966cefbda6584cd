// The screen: graphics start, end and screen-mode change, the screen size
// and mode settings, the full-screen display mode and the window-to-screen
// mapping, the flip that ends every frame, the display list and the
// software present.
//
// The screen is re-created, never resized: a mode change ends the graphics
// system and starts it again with the new values, falling back through
// smaller and safer modes until one starts. Everything that reads the
// screen's size or depth (the front end, the window) asks this component
// through the hook tables that InstallGraphicsSystem fills.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "MdMemImg.h"
#include "Win32Gdi.h"
#include "Win32Types.h"

struct RECT;

namespace MdLib {

// ---- the display list ----------------------------------------------------

struct DisplayModeEntry {
  std::int32_t width;
  std::int32_t height;
  std::int32_t colorBits;
  std::int32_t refreshRate;
};
static_assert(sizeof(DisplayModeEntry) == 16);

struct DisplayInfo {
  std::int32_t primary;
  void* monitor;                    // the monitor handle
  std::int32_t dpiX, dpiY;          // 0 without the per-monitor DPI query
  std::int32_t left, top, right, bottom;
  std::int32_t width, height;       // the device's resolution
  std::int32_t desktopWidth, desktopHeight;
  std::int32_t colorBits;
  std::int32_t refreshRate;
  WCHAR name[128];
  std::int32_t modeCount;
  DisplayModeEntry* modes;          // owned, from the process heap
};

struct DisplayListState {
  DisplayInfo* displays;            // from the process heap; null before the first build
  std::int32_t count;
  std::int32_t primary;
  std::int32_t modeChanged;         // a ChangeDisplayModeNow succeeded; the desktop mode is restored at the end
  std::int32_t borderClearCount;    // presents left that paint the whole display black first
};
extern DisplayListState DisplayList;

// count zeroed records from the process heap replacing the list (the old one
// is freed); null (and an empty list) when memory runs out.
DisplayInfo* AllocateDisplayList(int count);
// count zeroed mode entries for the record; false when memory runs out.
bool AllocateDisplayModes(DisplayInfo* display, int count);
void FreeDisplayList();
// Builds the list anew. 0, or -1 when memory runs out.
int EnumerateDisplays();
// The display the screen uses: the chosen one, else the one holding the
// window's centre, else the primary one; null without a list.
const DisplayInfo* GetScreenDisplay();
// The display's work area as the system has it now (panels come and go while
// the program runs); false when the system cannot say.
bool QueryDisplayWorkArea(const DisplayInfo& display, RECT* area);
// Switches the display into the chosen full-screen mode. 0 or -1.
int ChangeDisplayModeNow();
// The refresh rate of the display showing the main window; -1 below 20 Hz
// or without a device context.
int QueryDisplayRefreshRate();
// The display list's answers, building the list first when there is none:
// the number of displays, or -1 when the list cannot be built.
int CountDisplays();
// The number of modes of the display, -1 when the list cannot be built or
// the index is out of range.
int CountDisplayModes(int display);
// Copies the mode entry, or four zeros when the list cannot be built or an
// index is out of range; returns entry.
DisplayModeEntry* QueryDisplayModeEntry(DisplayModeEntry* entry, int modeIndex, int displayIndex);
// The window timer (ScreenRefreshTimerId) that shows the front screen while
// software drawing goes straight onto it.
constexpr UINT_PTR SCREEN_REFRESH_TIMER_ID = 0x7FFF;
void DisplayRefreshTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);

// ---- graphics system state -------------------------------------------------

struct GraphicsSystemState {
  std::int32_t initialised;
  std::int32_t ending;
  std::int32_t screenWidth, screenHeight;
  std::int32_t requestedWidth, requestedHeight;
  std::int32_t bitDepth;            // 0 until set (read as 16), else 16 or 32 (8 stored by ChangeGraphMode)
  std::int32_t refreshRate;         // 0 the display's default
  std::int32_t resolutionModeRequested, resolutionModeEffective;
  std::int32_t previousWidth, previousHeight;
  std::int32_t modeChangeRunning;
  // A mode change keeps the device and only resizes or re-creates the swap
  // chain. Nothing in the library sets it.
  std::int32_t keepDeviceOnModeChange;
  // Turns round which drawable graphs get their own depth surface on
  // Direct3D 9: with it set, those without multisampling rather than those
  // with it. Nothing in the library sets it.
  std::int32_t depthWithoutMultiSample;

  // Settings.
  std::int32_t emulation320x240;
  std::int32_t stretchFilterMode, stretchFilterSecond;
  std::int32_t chosenDisplay, displayChosen;
  std::int32_t vsyncWaitOff;        // kept inverted: 0 waits
  std::int32_t backgroundColor[4];  // red, green, blue, alpha
  std::int32_t backgroundColorSet;
  std::int32_t graphCreateOptionA, graphCreateOptionB, graphLoadOptionC;   // kept inverted

  // Full screen.
  DisplayModeEntry selectedMode;    // all -1 when none
  std::int32_t destLeft, destTop, destRight, destBottom;
  std::int32_t displayOriginX, displayOriginY;

  // The flip.
  std::uint64_t lastFlipTime, previousFlipTime;
  // The part of the screen a hardware flip shows (left, top, right, bottom)
  // while flipSourceRectSet is 1; else the whole screen. Nothing in the
  // library sets it.
  std::int32_t flipSourceRect[4];
  std::int32_t flipSourceRectSet;
  std::int32_t drawCallCount, previousDrawCallCount;
  std::int32_t flipInProgress;
  // 1 while the front screen's refresh timer presents it: such a present shows
  // the front screen again and is no frame of the program's own.
  std::int32_t refreshFlipInProgress;
  std::int32_t overlayGuard;

  // 1 once the hardware back end's shaders are set up (its set-up writes
  // it); every graph filter operation runs on the CPU while it is 0, as it
  // always is on the software path.
  std::int32_t shadersReady;
};
extern GraphicsSystemState GraphicsSystem;

// The software screen set, of the screen size: the back buffer and default
// software draw target, an auxiliary image, and two work images (the second
// with alpha).
extern MEMIMG ScreenMemImg;
extern MEMIMG ScreenAuxMemImg;
extern MEMIMG ScreenWorkMemImg;
extern MEMIMG ScreenWorkAlphaMemImg;

// Subsystems that join the graphics start later. Every entry is optional.
struct GraphicsStartHooks {
  // The font system's start and end. Null: no font system.
  int (*startupFontSystem)();
  int (*shutdownFontSystem)();
  // Keeps the default font's parameters and spacing across a mode change,
  // and puts them back. Null: no default font to keep.
  int (*rememberDefaultFont)();
  int (*reapplyDefaultFont)();
  // Deletes every model, model base and Live2D model. Null: no models.
  int (*deleteAllModels)();
  // The on-screen log drawn by each flip. isOnScreenLogEnabled null: off.
  int (*isOnScreenLogEnabled)();
  int (*drawOnScreenLog)();
  // The running hardware back end's flip (ScreenFlipD3D9 / ScreenFlipD3D11),
  // its result the present's. Null: no back end presents (0).
  int (*flipHardwareScreen)();
  // The running hardware back end's end (TerminateGraphicsD3D11 /
  // TerminateGraphicsD3D9): its device, swap chains and modules go. Null:
  // no back end to end.
  int (*terminateHardwareGraphics)();
};
extern GraphicsStartHooks GraphicsStart;

// Fills the library's start-up, window, draw-state and software-display
// entries that belong to this component (start and end of the graphics
// system with the font system and its default font kept across a mode
// change, the display check, the draw targets of the start, the screen
// queries the window makes, the flip, the background colour (also the
// window's own) and the vertical-sync setting, the display-mode change). The
// program calls it once before InitializeLibrary. 0.
int InstallGraphicsSystem();

// ---- start, end and mode change ------------------------------------------------

// 0, or -1 (the system ends again) when no back end starts. 0 at once when started.
int InitializeGraphicsSystem();
int TerminateGraphicsSystem();
// Ends the running hardware back end, then frees the display list in every
// mode. 0.
int TerminateHardwareGraphics();
// -1 in an argument keeps the current value; force / force2 run the change
// even when nothing differs. 0, or -1 when even 640 x 480 x 32 fails.
int ReconfigureScreenMode(int width, int height, int bitDepth, int force, int refreshRate, int force2);
// Stores the screen size; the requested size becomes the same, 640 x 480
// where a value is 0.
int StoreScreenSize(int width, int height);
// 0, or -1 when the screen image cannot be made (logged).
int CreateScreenMemImgs();
int ReleaseScreenMemImgs();
// Deletes every graph the keep filter does not spare, then the back end's
// system-memory caches. 0.
int ReleaseAllGraphs();

// ---- flip, full-screen mode and mapping ------------------------------------------

int SelectFullScreenDisplayMode();
int ComputeFullScreenDestRect();
// Where a screen image of screenWidth x screenHeight lands on a target of
// targetWidth x targetHeight: as large as fits with its aspect kept, centred.
// The rectangle is in target pixels (left, top, right, bottom).
BaseImageRect FitScreenIntoTarget(int screenWidth, int screenHeight, int targetWidth, int targetHeight);
// Either output may be null. 0.
int MapWindowPosToScreenPos(int x, int y, int* outX, int* outY);
int MapScreenPosToWindowPos(int x, int y, int* outX, int* outY);
// The flip: the present's result, -1 without a window or once the library's
// end is requested.
int PresentBackBuffer();
int FlipWithFullScreenRefresh();
// Copies the software screen into the window (or hands the present to the
// running back end). 0; -1 when a layered window cannot read the screen.
int PresentSoftwareScreen();

// ---- screen, device and graph settings ----------------------------------------

// 0; -1 refused or failed; -2 fell back to 640 x 480.
int ChangeGraphMode(int width, int height, int colorBits, int refreshRate);
int Enable320x240Emulation(int flag);
int ChangeFullScreenResolutionMode(int mode);
int GetEffectiveResolutionMode();
// mode 0 nearest, 1 smooth when the screen is scaled.
int SetStretchFilterMode(int mode, int second);
// -1: the display under the cursor. 0, or -1.
int SelectDisplayForScreen(int index);
// -1 after library start-up (nothing changed).
int SetVSyncWaitFlag(int flag);
// 1 when presents wait for the vertical blank.
int GetVSyncWaitFlag();
// The colour that erasing the draw target uses (channels as given).
int SetBackgroundColor(int red, int green, int blue, int alpha);
int GetBackgroundColor(int* red, int* green, int* blue, int* alpha);

int SetGraphReleasableFlag(int flag);
// Except in 8-bit screen mode: each channel's low 8 bits, into the graph
// creation and the image loading key colours. 0.
int SetTransparentKeyColor(int red, int green, int blue);
int SetGraphCreateOptionA(int flag);
int SetGraphCreateOptionB(int flag);
int SetGraphLoadOptionC(int flag);

int MarkGraphDeviceBound(int graph, int flag);
int AttachGraphLostFlag(int graph, int* lostFlag);
struct GraphRecord;
// 1 when the graph survives every release, or survives release-all while
// the graphics system is not ending.
int IsGraphKeptOnRelease(const GraphRecord* graph);

int MakeGraphFromMemImage(const void* memory, int size, const void* alphaMemory, int alphaSize, int flag,
                          int reverse);
struct BASEIMAGE;
int MakeGraphFromImagePair(BASEIMAGE* image, BASEIMAGE* alphaImage, int flag, int reverse);
int MakeGraphFromImage(BASEIMAGE* image);
// Divides the image file in memory (with its alpha image file, or none) into
// count cells of cellWidth x cellHeight, row by row over columns x rows, from
// the current settings; their handles go into handles. Asynchronous when
// asynchronous loading is on (the memory must then live until the cells are
// used). 0, or -1 (cells made before a failure are deleted again).
int MakeDivGraphsFromMemImage(const void* memory, int size, int count, int columns, int rows, int cellWidth,
                              int cellHeight, int* handles, const void* alphaMemory, int alphaSize, int flag,
                              int reverse);
int DisposeGraph(int graph);
struct ColorFormat;
// Copies the image pair into the graph from (srcX, srcY) of the images and
// remembers them as its reload source: the images are the two bitmaps'
// pixels in the given format when bitmapsFlag is set (the alpha bitmap may
// be null), else the two given images. Before graphics start: -1.
int CopyBitmapPairToGraph(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapsFlag,
                          const BASEIMAGE* image, const BASEIMAGE* alphaImage, int srcX, int srcY, int graph);
// The rectangle of the images to (x, y) of the graph; no reload source.
struct BaseImageRect;
int CopyBitmapPairRectToGraph(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapsFlag,
                              const BASEIMAGE* image, const BASEIMAGE* alphaImage, const BaseImageRect* rect, int x,
                              int y, int graph);
// Checks (x, y, width, height) against the graph and fills it. 0 or -1.
int FillGraphRect(int graph, int x, int y, int width, int height, int red, int green, int blue, int alpha);
// The graph must be exactly (right - left) x (bottom - top). 0 or -1.
int CopyDrawTargetToGraph(int left, int top, int right, int bottom, int graph);
struct BaseImageRect;
// Fills the rectangle (null or a negative corner: all) of the draw target
// with the background colour. 0.
int EraseDrawTargetRect(const BaseImageRect* rect);
int EraseDrawTarget();
// UTF-16 units before the terminating zero.
int Utf16Length(const char16_t* text);

}  // namespace MdLib
