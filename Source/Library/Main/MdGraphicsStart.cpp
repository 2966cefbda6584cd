// Graphics start, end and screen-mode change, the software screen images,
// the release of all graphs, and the installation of this component's
// entries in the library's hook tables.
//
// A mode change is an end and a new start with other values. When the new
// start fails the change falls back, in a fixed order, to modes ever more
// likely to start (the 320 x 240 emulation, the previous mode, 640 x 480 in
// 16 and then 32 bits), so a program is left with some screen whenever one
// can be had.
#include <cstring>
#include <initializer_list>

#include "MdBaseImage.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdGraphRestore.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "MdHandle.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdMath.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

GraphicsSystemState GraphicsSystem = [] {
  GraphicsSystemState state{};
  state.requestedWidth = 640;
  state.requestedHeight = 480;
  state.selectedMode = DisplayModeEntry{-1, -1, -1, -1};
  return state;
}();

MEMIMG ScreenMemImg;
MEMIMG ScreenAuxMemImg;
MEMIMG ScreenWorkMemImg;
MEMIMG ScreenWorkAlphaMemImg;

GraphicsStartHooks GraphicsStart;

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// The frames graphics start presents, so that the window shows the cleared
// screen and the frame clock has a history.
constexpr int kStartFrames = 6;

int ColorTypeFor(int bitDepth) { return bitDepth != 16 ? MEMIMG_COLORTYPE_XRGB8 : MEMIMG_COLORTYPE_R5G6B5; }

void StoreBitDepth(int bitDepth) {
  GraphicsSystem.bitDepth = bitDepth;
  SetScreenColorCodeMode(GraphicsHardwareActive, bitDepth == 0 ? 16 : bitDepth);
}

// The spare filter of the release passes: 1 spares the graph.
int KeepGraphFilter(HandleHeader* record) {
  return IsGraphKeptOnRelease(reinterpret_cast<const GraphRecord*>(record));
}

// What a flip does to the frame clock.
void ShiftFrameTimes() {
  GraphicsSystemState& g = GraphicsSystem;
  g.previousFlipTime = g.lastFlipTime;
  g.lastFlipTime = GetPerfCount();
  g.previousDrawCallCount = g.drawCallCount;
  g.drawCallCount = 0;
}

bool MainWindowExists() { return MainWindow.mainWindow != nullptr; }

// ---- hook entries ----

void QueryRequestedSizeHook(int* width, int* height) {
  *width = GraphicsSystem.requestedWidth;
  *height = GraphicsSystem.requestedHeight;
}

// The full-screen window's size: the display mode chosen for the resolution
// mode. Start-up chooses it early only for the modes that change the display;
// in desktop full screen (mode 0) the window is made before any choice, and a
// window of the requested screen size would show a quarter of a picture
// fitted to the whole display. So the choice is made here when none is.
void QueryFullScreenModeSizeHook(int* width, int* height) {
  if (GraphicsSystem.selectedMode.width <= 0 || GraphicsSystem.selectedMode.height <= 0) {
    if (DisplayList.displays == nullptr) EnumerateDisplays();
    SelectFullScreenDisplayMode();
  }
  const DisplayModeEntry& mode = GraphicsSystem.selectedMode;
  if (mode.width > 0 && mode.height > 0) {
    *width = mode.width;
    *height = mode.height;
  } else {
    QueryRequestedSizeHook(width, height);
  }
}

void QueryPreviousSizeHook(int* width, int* height) {
  if (GraphicsSystem.previousWidth > 0 && GraphicsSystem.previousHeight > 0) {
    *width = GraphicsSystem.previousWidth;
    *height = GraphicsSystem.previousHeight;
  } else {
    QueryRequestedSizeHook(width, height);
  }
}

int QueryBitDepthHook() { return GraphicsSystem.bitDepth; }
int IsModeChangingHook() { return GraphicsSystem.modeChangeRunning; }

int DescribeDisplay(const DisplayInfo& display, WindowDisplayInfo* info) {
  info->dpiX = display.dpiX > 0 ? display.dpiX : 96;
  info->dpiY = display.dpiY > 0 ? display.dpiY : 96;
  info->rect = RECT{display.left, display.top, display.right, display.bottom};
  info->desktopWidth = display.desktopWidth;
  info->desktopHeight = display.desktopHeight;
  info->windowWidth = display.width;
  info->windowHeight = display.height;
  info->colorBits = display.colorBits;
  info->refreshRate = display.refreshRate;
  if (!QueryDisplayWorkArea(display, &info->workArea)) info->workArea = RECT{};
  return 0;
}

int QueryDisplayHook(int index, WindowDisplayInfo* info) {
  if (DisplayList.displays == nullptr && EnumerateDisplays() < 0) return -1;
  if (DisplayList.displays == nullptr || DisplayList.count <= 0) return -1;
  if (index < 0) {
    const DisplayInfo* display = GetScreenDisplay();
    return display != nullptr ? DescribeDisplay(*display, info) : -1;
  }
  if (index >= DisplayList.count) return -1;
  return DescribeDisplay(DisplayList.displays[index], info);
}

int DisplayCountHook() {
  if (DisplayList.displays == nullptr) EnumerateDisplays();
  return DisplayList.count > 0 ? DisplayList.count : 1;
}

int MapWindowPosHook(int x, int y, int* xOut, int* yOut) {
  if (GraphicsSystem.resolutionModeEffective > 3) return -1;
  return MapWindowPosToScreenPos(x, y, xOut, yOut);
}

int MapScreenPosHook(int x, int y, int* xOut, int* yOut) {
  if (GraphicsSystem.resolutionModeEffective > 3) return -1;
  return MapScreenPosToWindowPos(x, y, xOut, yOut);
}

void FlipHook() { FlipWithFullScreenRefresh(); }
int ScreenFlipHook() { return PresentBackBuffer(); }
int WindowGetVSyncHook() { return GetVSyncWaitFlag(); }
// The window's paint switches the wait off around its own flip, also after start-up.
void WindowSetVSyncHook(int flag) { GraphicsSystem.vsyncWaitOff = flag == 0 ? 1 : 0; }
void WindowSetMaskUseHook(int flag) { SetMaskScreenUseFlag(flag); }
void WindowSetGdiCompatibleHook(int flag) { SetGdiCompatibleFlag(flag); }
void DisposeGraphHook(int graph) { DeleteGraph(graph); }
int GraphicsApiTypeHook() { return GraphicsApiType; }

// The display check of library start-up (full screen with a resolution
// mode): the display list, and the mode that full screen will use.
int CheckDisplayModeHook() {
  if (DisplayList.displays == nullptr) EnumerateDisplays();
  return SelectFullScreenDisplayMode();
}

// The display-mode change of the software start, in full screen with a
// resolution mode in effect only.
int SoftwareDisplayModeHook() {
  if (MainWindow.windowed || GraphicsSystem.resolutionModeEffective == 0) return 0;
  return ChangeDisplayModeNow();
}

int SetVSyncHook(int flag) { return SetVSyncWaitFlag(flag); }

// The window's own background, painted while no screen exists yet: the background colour
// once one is set.
int QueryWindowBackgroundHook(int* red, int* green, int* blue) {
  const GraphicsSystemState& g = GraphicsSystem;
  if (!g.backgroundColorSet) return 0;
  *red = g.backgroundColor[0];
  *green = g.backgroundColor[1];
  *blue = g.backgroundColor[2];
  return 1;
}

}  // namespace

// ---- installation ----

int InstallGraphicsSystem() {
  // The font system starts and ends with graphics: glyph caches draw into graphs.
  GraphicsStart.startupFontSystem = StartupFontSystem;
  GraphicsStart.shutdownFontSystem = TerminateFontSystem;
  GraphicsStart.rememberDefaultFont = RememberDefaultFont;
  GraphicsStart.reapplyDefaultFont = ReapplyDefaultFont;
  LibraryComponents.checkDisplayMode = CheckDisplayModeHook;
  LibraryComponents.startGraphicsSystem = InitializeGraphicsSystem;
  LibraryComponents.endGraphicsSystem = TerminateGraphicsSystem;
  LibraryComponents.changeDrawTarget = ChangeDrawTarget;

  WindowGraphicsHooks& w = WindowGraphics;
  w.queryRequestedScreenSize = QueryRequestedSizeHook;
  w.queryFullScreenModeSize = QueryFullScreenModeSizeHook;
  w.queryPreviousScreenSize = QueryPreviousSizeHook;
  w.queryScreenBitDepth = QueryBitDepthHook;
  w.getEffectiveResolutionMode = GetEffectiveResolutionMode;
  w.isScreenModeChanging = IsModeChangingHook;
  w.queryDisplay = QueryDisplayHook;
  w.displayCount = DisplayCountHook;
  w.mapWindowPosToScreenPos = MapWindowPosHook;
  w.reconfigureScreenMode = ReconfigureScreenMode;
  w.flipWithFullScreenRefresh = FlipHook;
  w.getVSyncWaitFlag = WindowGetVSyncHook;
  w.setVSyncWaitFlag = WindowSetVSyncHook;
  w.queryDrawTarget = QueryDrawTarget;
  w.getMaskScreenUseFlag = GetMaskScreenUseFlag;
  w.setMaskScreenUseFlag = WindowSetMaskUseHook;
  w.getGdiCompatibleFlag = GetGdiCompatibleFlag;
  w.setGdiCompatibleFlag = WindowSetGdiCompatibleHook;
  w.disposeGraph = DisposeGraphHook;
  w.graphicsApiType = GraphicsApiTypeHook;
  w.queryWindowBackgroundColor = QueryWindowBackgroundHook;
  // Activation after a loss, the lost-device check and the restore query.
  InstallGraphRestore();

  InputGraphics.mapScreenPosToWindowPos = MapScreenPosHook;

  GraphicsStateServices.screenFlip = ScreenFlipHook;
  GraphicsStateServices.getBackgroundColor = GetBackgroundColor;
  GraphicsStateServices.setBackgroundColor = SetBackgroundColor;
  GraphicsStateServices.getVSyncWaitFlag = GetVSyncWaitFlag;
  GraphicsStateServices.setVSyncWaitFlag = SetVSyncHook;
  GraphicsStateServices.createDirectionalLight = CreateDirectionalLightRecord;
  GraphicsStateServices.deleteLight = DeleteLightRecord;
  GraphicsStateServices.deleteAllLights = DeleteAllLightRecords;

  SoftwareDisplay.changeDisplayModeNow = SoftwareDisplayModeHook;
  return 0;
}

// ---- screen size and images ----

int StoreScreenSize(int width, int height) {
  GraphicsSystemState& g = GraphicsSystem;
  g.screenWidth = width;
  g.screenHeight = height;
  g.requestedWidth = width != 0 ? width : kDefaultWidth;
  g.requestedHeight = height != 0 ? height : kDefaultHeight;
  SetProjectionScreenSize(g.requestedWidth, g.requestedHeight);
  return 0;
}

int CreateScreenMemImgs() {
  const GraphicsSystemState& g = GraphicsSystem;
  const int colorType = ColorTypeFor(g.bitDepth);
  if (CreateMemImg(&ScreenMemImg, g.screenWidth, g.screenHeight, colorType) < 0) {
    AddLogTextUTF16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  if (CreateMemImg(&ScreenAuxMemImg, g.screenWidth, g.screenHeight, colorType) < 0) {
    AddLogTextUTF16(u"補助用の MEMIMG の作成に失敗しました\n");
    ReleaseScreenMemImgs();
    return -1;
  }
  std::memset(&ScreenWorkMemImg, 0, sizeof(ScreenWorkMemImg));
  std::memset(&ScreenWorkAlphaMemImg, 0, sizeof(ScreenWorkAlphaMemImg));
  if (SetupMemImg(&ScreenWorkMemImg, g.screenWidth, g.screenHeight, -1, 0, colorType, 0, 0, 0, nullptr) < 0 ||
      SetupMemImg(&ScreenWorkAlphaMemImg, g.screenWidth, g.screenHeight, -1, 0, colorType, 0, 1, 0, nullptr) < 0) {
    ReleaseScreenMemImgs();
    return -1;
  }
  const std::uint32_t background = MakeFormatColorCode(ScreenMemImg.block->colorFormat, g.backgroundColor[0],
                                                       g.backgroundColor[1], g.backgroundColor[2],
                                                       g.backgroundColor[3]);
  FillMemImgRect(&ScreenMemImg, nullptr, background);
  // The front screen shows the back screen's image on the software path.
  SetSoftwareScreenImages(&ScreenMemImg, nullptr);
  return 0;
}

int ReleaseScreenMemImgs() {
  SetSoftwareScreenImages(nullptr, nullptr);
  for (MEMIMG* image : {&ScreenMemImg, &ScreenAuxMemImg, &ScreenWorkMemImg, &ScreenWorkAlphaMemImg}) {
    if (IsMemImgValid(image)) ReleaseMemImg(image);
  }
  return 0;
}

int ReleaseAllGraphs() {
  DeleteAllHandlesOfType(HANDLETYPE_GRAPH, KeepGraphFilter);
  if (HandleTypeTable[HANDLETYPE_SHADOWMAP].Initialized) DeleteAllHandlesOfType(HANDLETYPE_SHADOWMAP, nullptr);
  ReleaseSysMemCachesHw();
  return 0;
}

int IsGraphKeptOnRelease(const GraphRecord* graph) {
  if (graph == nullptr) return 0;
  if (graph->keepAlways) return 1;
  return graph->keepOnReleaseAll && !GraphicsSystem.ending ? 1 : 0;
}

// ---- start and end ----

int InitializeGraphicsSystem() {
  GraphicsSystemState& g = GraphicsSystem;
  if (g.initialised) return 0;
  if (g.screenWidth == 0 || g.screenHeight == 0) {
    g.screenWidth = g.requestedWidth = kDefaultWidth;
    g.screenHeight = g.requestedHeight = kDefaultHeight;
    SetProjectionScreenSize(kDefaultWidth, kDefaultHeight);
  }
  if (g.bitDepth == 0) {
    StoreBitDepth(16);
    SetMemImgDefaultColorType(MEMIMG_COLORTYPE_R5G6B5);
  }
  if (HandleTypeTable[HANDLETYPE_GRAPH].Initialized == 0 && InitializeGraphHandles() < 0) return -1;
  if (InitializeGraphicsResourceHandles() < 0) {
    TerminateGraphHandles();
    return -1;
  }

  if (SelectAndStartBackEnd() < 0) {
    TerminateGraphicsResourceHandles();
    TerminateGraphHandles();
    return -1;
  }
  g.initialised = 1;
  if (GraphicsHardwareActive) {
    InitHardwareGraphics();
  } else if (CreateScreenMemImgs() < 0) {
    // Nothing could ever be shown: the start fails, and a mode change
    // falls back to another mode.
    TerminateGraphicsSystem();
    return -1;
  }

  InitializeDrawSettings();
  BuildSoftDrawTables();
  if (GraphicsStart.startupFontSystem != nullptr) GraphicsStart.startupFontSystem();
  InitializeMaskManager();
  if (InitializeSecondStageHw() < 0) {
    TerminateGraphicsSystem();
    return -1;
  }

  for (int i = 0; i < kStartFrames; ++i) {
    g.flipInProgress = 1;
    EraseDrawTargetRect(nullptr);
    PresentSoftwareScreen();
    ShiftFrameTimes();
    g.flipInProgress = 0;
  }
  return 0;
}

int TerminateGraphicsSystem() {
  GraphicsSystemState& g = GraphicsSystem;
  if (GraphicsStart.shutdownFontSystem != nullptr) GraphicsStart.shutdownFontSystem();
  if (!g.initialised) return 0;

  g.ending = 1;
  TerminateMaskManager();
  if (GraphicsStart.deleteAllModels != nullptr) GraphicsStart.deleteAllModels();

  // With ending set only the graphs kept always survive this pass; every
  // shadow map goes with them.
  ReleaseAllGraphs();
  DeleteGraphicsResourceHandles();

  DeleteAllLightHandles();
  DeleteLightHandle(DrawTransforms.defaultLight);
  DrawTransforms.defaultLight = -1;

  ReleaseScreenMemImgs();

  // The back end's end: a running device goes with its display list; the
  // software path lets go of the vertical-blank object and the desktop's
  // mode when full screen changed it, and the display list.
  if (GraphicsHardwareActive) {
    TerminateHardwareGraphics();
  } else {
    if (SoftwareDisplay.releaseDirectDrawObject != nullptr) SoftwareDisplay.releaseDirectDrawObject();
    if (DisplayList.modeChanged) {
      if (WinAPIData.ChangeDisplaySettingsWFunc != nullptr) WinAPIData.ChangeDisplaySettingsWFunc(nullptr, 0);
      DisplayList.modeChanged = 0;
    }
    FreeDisplayList();
  }

  // Unregistering deletes every handle still alive.
  TerminateGraphicsResourceHandles();
  TerminateGraphHandles();
  FreeDrawScratchBuffers();
  ResetLightDeviceSlots();
  DrawSettings.started = 0;
  g.ending = 0;
  g.initialised = 0;
  return 0;
}

int TerminateHardwareGraphics() {
  if (GraphicsStart.terminateHardwareGraphics != nullptr) GraphicsStart.terminateHardwareGraphics();
  FreeDisplayList();
  return 0;
}

// ---- screen-mode change ----

namespace {

// One attempt of the fall-back chain.
bool StartWith(int width, int height, int bitDepth, int refreshRate) {
  StoreScreenSize(width, height);
  GraphicsSystem.refreshRate = refreshRate;
  StoreBitDepth(bitDepth);
  SetMemImgDefaultColorType(ColorTypeFor(bitDepth));
  return InitializeGraphicsSystem() >= 0;
}

}  // namespace

int ReconfigureScreenMode(int width, int height, int bitDepth, int force, int refreshRate, int force2) {
  GraphicsSystemState& g = GraphicsSystem;
  g.modeChangeRunning = 1;
  FlushDrawBatch();

  if (width == -1) width = g.screenWidth;
  if (height == -1) height = g.screenHeight;
  if (bitDepth == -1) bitDepth = g.bitDepth;
  if (refreshRate == -1) refreshRate = g.refreshRate;
  if (width == g.screenWidth && height == g.screenHeight && bitDepth == g.bitDepth && refreshRate == g.refreshRate &&
      force == 0 && force2 == 0) {
    g.modeChangeRunning = 0;
    return 0;
  }

  AddLogTextUTF16(u"画面モード変更処理を開始します\n");
  IncreaseLogIndent();
  if (g.initialised && GraphicsStart.rememberDefaultFont != nullptr) GraphicsStart.rememberDefaultFont();

  g.previousWidth = g.screenWidth;
  g.previousHeight = g.screenHeight;
  const int previousBitDepth = g.bitDepth;
  const int previousRefreshRate = g.refreshRate;
  if (!MainWindowExists()) {
    // The caller stores the change; the new mode applies at start-up.
    DecreaseLogIndent();
    g.modeChangeRunning = 0;
    return 0;
  }

  if (g.initialised) TerminateGraphicsSystem();
  StoreScreenSize(width, height);
  g.resolutionModeEffective = g.resolutionModeRequested;
  g.refreshRate = refreshRate;
  StoreBitDepth(bitDepth);
  SetMemImgDefaultColorType(bitDepth == 32 ? MEMIMG_COLORTYPE_XRGB8 : MEMIMG_COLORTYPE_R5G6B5);
  if (GraphicsStart.reapplyDefaultFont != nullptr) GraphicsStart.reapplyDefaultFont();

  if (InitializeGraphicsSystem() < 0) {
    bool started = false;
    if (width == 320 && height == 240) {
      started = StartWith(kDefaultWidth, kDefaultHeight, g.bitDepth, g.refreshRate);
      if (started) g.emulation320x240 = 1;
    }
    if (!started) started = StartWith(g.previousWidth, g.previousHeight, previousBitDepth, previousRefreshRate);
    if (!started) started = StartWith(kDefaultWidth, kDefaultHeight, 16, 0);
    if (!started) started = StartWith(kDefaultWidth, kDefaultHeight, 32, 0);
    if (!started) {
      AddLogTextUTF16(u"予期せぬ画面モード変更不能現象が起きました2\n");
      DecreaseLogIndent();
      g.modeChangeRunning = 0;
      return -1;
    }
  }

  if (MainWindow.windowed || g.resolutionModeEffective == 0) RefreshWindowStyle(1);
  DecreaseLogIndent();
  AddLogTextUTF16(u"画面モード変更処理は正常に終了しました\n");
  PumpWindowMessagesCore();

  const RenderTargetSlot slot = DrawSettings.targetSlots[0];
  AttachRenderTargetSlot(0, slot.handle, slot.surface, slot.mipLevel);
  if (GraphicsHardwareActive) {
    for (int i = 1; i < RENDER_TARGET_SLOT_COUNT; ++i) {
      DrawSettings.targetSlots[i] = RenderTargetSlot{-1, 0, 0};
      BindGraphAsRenderTargetHw(i, -1, 0, 0);
    }
  }
  ApplyFileDropAcceptance();
  g.modeChangeRunning = 0;
  return 0;
}

}  // namespace MdLib
