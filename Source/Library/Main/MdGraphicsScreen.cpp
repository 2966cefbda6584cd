// The flip, the full-screen display mode with the window-to-screen mapping,
// and the small public calls around the screen and the graphs: the screen
// mode with its fall-back answers, the display choice, vertical sync, the
// background colour, the graph-creation settings and the graph utilities.
//
// Full screen shows the screen image centred on the display at the largest
// size that keeps its aspect ratio; every position the window reports is
// mapped back through that same rectangle, so the one computation lives in
// ComputeFullScreenDestRect and is re-run wherever it is needed.
#include <algorithm>
#include <cstdint>

#include "MdBaseImage.h"
#include "MdBaseImageDraw.h"
#include "MdBaseImageLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdMemImgDrawFunction3.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

using WindowDetail::TypedEntry;

// Fallback screen size, used whenever the stored width or height is 0 or below. ChangeGraphMode
// also compares a failed change against it.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// Each dimension falls back on its own. A stored 800x0 gives 800x480. Both outputs are therefore
// always positive, which is what lets the position mappings divide by them.
void ScreenSizeOrDefault(int* width, int* height) {
  *width = GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : kDefaultWidth;
  *height = GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : kDefaultHeight;
}

// A stored depth of 0 reads as 16. SetTransparentKeyColor uses this to skip 8-bit screens.
int ScreenBits() { return GraphicsSystem.bitDepth != 0 ? GraphicsSystem.bitDepth : 16; }

// The desktop as the system reports it, for when there is no display list.
DisplayModeEntry SystemDesktopMode() {
  // The fields run width, height, colour bits, refresh rate. Each stays -1 when the system call
  // that would fill it is not available.
  DisplayModeEntry mode{-1, -1, -1, -1};
  const WinApiTable& api = WinAPIData;
  if (api.GetSystemMetricsFunc != nullptr) {
    mode.width = api.GetSystemMetricsFunc(SM_CXSCREEN);
    mode.height = api.GetSystemMetricsFunc(SM_CYSCREEN);
  }
  if (api.GetDCFunc != nullptr && api.GetDeviceCapsFunc != nullptr) {
    const HDC dc = api.GetDCFunc(nullptr);
    if (dc != nullptr) {
      // The colour depth is the bits per pixel times the number of planes.
      mode.colorBits = api.GetDeviceCapsFunc(dc, BITSPIXEL) * api.GetDeviceCapsFunc(dc, PLANES);
      mode.refreshRate = api.GetDeviceCapsFunc(dc, VREFRESH);
      if (api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(nullptr, dc);
    }
  }
  return mode;
}

// A display record gives the desktop from its own fields. With no display, the system is asked
// directly.
DisplayModeEntry DesktopMode(const DisplayInfo* display) {
  if (display == nullptr) return SystemDesktopMode();
  return DisplayModeEntry{display->desktopWidth, display->desktopHeight, display->colorBits, display->refreshRate};
}

// k when the mode is the screen size times the whole factor k, else 0.
int MultipleOf(const DisplayModeEntry& mode, int width, int height) {
  // Example: a 1920x1440 mode on a 640x480 screen gives 3. A 1920x1080 mode gives 0, because 1080
  // % 480 is 120. A 1280x480 mode gives 0, because the width factor 2 and the height factor 1
  // differ.
  if (mode.width <= 0 || mode.height <= 0 || mode.width % width != 0 || mode.height % height != 0) return 0;
  const int k = mode.width / width;
  return mode.height / height == k ? k : 0;
}

// The product is taken in 64 bits so large modes cannot overflow an int when their areas are
// compared.
std::int64_t Area(const DisplayModeEntry& mode) { return std::int64_t{mode.width} * mode.height; }

// The on-screen log over the whole screen in plain white, the draw state
// put back afterwards.
void DrawOnScreenLogOverlay() {
  // The draw area, blend mode and brightness are saved first, because the log is drawn with a
  // full-screen area, no blending and white brightness, and the caller's state must be restored
  // afterwards.
  GraphicsSystemState& g = GraphicsSystem;
  const DrawArea area = DrawSettings.drawArea;
  int blendMode = 0;
  int blendParam = 0;
  QueryBlendMode(&blendMode, &blendParam);
  const std::uint32_t bright = DrawSettings.drawBright;
  int width = 0;
  int height = 0;
  ScreenSizeOrDefault(&width, &height);
  ChangeDrawArea(0, 0, width, height);
  ChangeBlendMode(0, 0);
  ChangeDrawBright(255, 255, 255);
  // While overlayGuard is set, a flip reached from inside the log drawing returns 0 without
  // presenting anything.
  g.overlayGuard = 1;
  GraphicsStart.drawOnScreenLog();
  g.overlayGuard = 0;
  ChangeDrawArea(area.left, area.top, area.right, area.bottom);
  ChangeBlendMode(blendMode, blendParam);
  // Brightness is stored packed as 0xRRGGBB. For example, 0xFF8040 unpacks to 255, 128, 64.
  ChangeDrawBright(static_cast<int>((bright >> 16) & 0xFF), static_cast<int>((bright >> 8) & 0xFF),
                   static_cast<int>(bright & 0xFF));
}

// Nothing is presented when there is no main window or the library has been asked to end; that
// case returns -1. A pending masked draw is ended before the log overlay, and the overlay is drawn
// before the present, so the log ends up above everything in the frame.
int ScreenFlipCore() {
  GraphicsSystemState& g = GraphicsSystem;
  g.flipInProgress = 1;
  int result = 0;
  if (!g.overlayGuard) {
    result = -1;
    if (MainWindow.mainWindow != nullptr && !GetLibraryEndRequest()) {
      if (MaskScreenData.endPending) {
        const DrawArea& area = DrawSettings.drawArea;
        EndMaskedDraw(area.left, area.top, area.right, area.bottom);
        MaskScreenData.endPending = 0;
      }
      if (GraphicsStart.isOnScreenLogEnabled != nullptr && GraphicsStart.isOnScreenLogEnabled() &&
          GraphicsStart.drawOnScreenLog != nullptr) {
        DrawOnScreenLogOverlay();
      }
      result = PresentSoftwareScreen();
      // The previous time and draw count keep one frame of history, so the pairs describe the last
      // two flips. The draw-call counter restarts at 0 for each frame.
      g.previousFlipTime = g.lastFlipTime;
      g.lastFlipTime = GetPerfCount();
      g.previousDrawCallCount = g.drawCallCount;
      g.drawCallCount = 0;
    }
  }
  g.flipInProgress = 0;
  return result;
}

// True only in full screen with a nonzero effective mode.
bool IsFullScreenWithMode() { return !MainWindow.windowed && GraphicsSystem.resolutionModeEffective != 0; }

}  // namespace

// ---- full-screen display mode ----

int SelectFullScreenDisplayMode() {
  // An unset screen size becomes 640x480 and an unset depth becomes 16-bit R5G6B5 before any mode
  // is chosen. The display origin is recorded for MapWindowPosToScreenPos.
  GraphicsSystemState& g = GraphicsSystem;
  if (g.screenWidth == 0 || g.screenHeight == 0) StoreScreenSize(kDefaultWidth, kDefaultHeight);
  if (g.bitDepth == 0) {
    g.bitDepth = 16;
    SetMemImgDefaultColorType(MEMIMG_COLORTYPE_R5G6B5);
  }
  const DisplayInfo* display = GetScreenDisplay();
  g.displayOriginX = display != nullptr ? display->left : 0;
  g.displayOriginY = display != nullptr ? display->top : 0;
  const int width = g.screenWidth;
  const int height = g.screenHeight;
  const int bits = g.bitDepth;

  int mode = g.resolutionModeRequested;
  // Each mode either settles or hands over to another; no mode hands back
  // to one that handed to it, so this ends within three rounds.
  for (int round = 0; round < 4; ++round) {
    g.resolutionModeEffective = mode;
    // For an out-of-range mode, the mode is still stored as effective but selectedMode is left as
    // it was.
    if (mode < 0 || mode > 3) return 0;
    const DisplayModeEntry desktop = DesktopMode(display);
    if (mode == 0) {
      g.selectedMode = desktop;
      return 0;
    }
    if (mode == 1) {
      // Example: a 1920x1080 desktop takes a 640x480 screen. A 2560x1440 screen does not fit, so
      // the choice moves to mode 3.
      if (desktop.width >= width && desktop.height >= height) {
        g.selectedMode = desktop;
        return 0;
      }
      mode = 3;
      continue;
    }
    const DisplayModeEntry* modes = display != nullptr ? display->modes : nullptr;
    // With no display list the count is 0. Mode 2 then falls back to 1, and mode 3 takes the
    // desktop.
    const int count = display != nullptr && modes != nullptr ? display->modeCount : 0;
    if (mode == 2) {
      const DisplayModeEntry* anyBits = nullptr;
      const DisplayModeEntry* sameBits = nullptr;
      const DisplayModeEntry* sameRate = nullptr;
      // Three candidates are tracked, each with the smallest whole factor: any depth; the screen's
      // depth; and the screen's depth with the requested refresh rate, where a requested rate of 0
      // matches any rate. A factor-1 match on all three cannot be bettered, so the loop stops
      // there.
      int kAny = 0, kBits = 0, kRate = 0;
      for (int i = 0; i < count; ++i) {
        const DisplayModeEntry& entry = modes[i];
        const int k = MultipleOf(entry, width, height);
        if (k == 0) continue;
        if (anyBits == nullptr || k < kAny) anyBits = &entry, kAny = k;
        if (entry.colorBits != bits) continue;
        if (sameBits == nullptr || k < kBits) sameBits = &entry, kBits = k;
        if (g.refreshRate != 0 && entry.refreshRate != g.refreshRate) continue;
        if (sameRate == nullptr || k < kRate) sameRate = &entry, kRate = k;
        if (kRate == 1) break;
      }
      if (sameRate != nullptr) {
        g.selectedMode = *sameRate;
        // Only an exact 1x mode keeps effective mode 2. A scaled mode is reported as 3, so
        // ComputeFullScreenDestRect and the mappings use a fit rectangle instead of the identity
        // mapping.
        g.resolutionModeEffective = kRate == 1 ? 2 : 3;
      } else if (sameBits != nullptr) {
        g.selectedMode = *sameBits;
        g.resolutionModeEffective = 3;
      } else if (anyBits != nullptr) {
        g.selectedMode = *anyBits;
        g.resolutionModeEffective = 3;
      } else {
        // No mode is a whole multiple of the screen, so the desktop rules of mode 1 are tried
        // next.
        mode = 1;
        continue;
      }
      return 0;
    }
    // Mode 3: the largest mode, preferring the screen's bit depth when a
    // mode of that depth is as large.
    const DisplayModeEntry* largest = nullptr;
    const DisplayModeEntry* largestSameBits = nullptr;
    for (int i = 0; i < count; ++i) {
      const DisplayModeEntry& entry = modes[i];
      // The strict comparison keeps the first of several modes with equal area.
      if (largest == nullptr || Area(entry) > Area(*largest)) largest = &entry;
      if (entry.colorBits == bits && (largestSameBits == nullptr || Area(entry) > Area(*largestSameBits))) {
        largestSameBits = &entry;
      }
    }
    if (largest == nullptr) {
      g.selectedMode = desktop;
    } else if (largestSameBits != nullptr && Area(*largestSameBits) >= Area(*largest)) {
      g.selectedMode = *largestSameBits;
    } else {
      g.selectedMode = *largest;
    }
    return 0;
  }
  return 0;
}

int ComputeFullScreenDestRect() {
  GraphicsSystemState& g = GraphicsSystem;
  const int mode = g.resolutionModeEffective;
  // Mode 2 shows the screen at 1x and has no fit rectangle, so the stored rectangle is left
  // unchanged for it, for modes out of range, and for a target without a positive size.
  if (mode != 0 && mode != 1 && mode != 3) return 0;
  DisplayModeEntry target = mode == 3 ? g.selectedMode : DesktopMode(GetScreenDisplay());
  if (target.width <= 0 || target.height <= 0) return 0;
  int width = 0;
  int height = 0;
  ScreenSizeOrDefault(&width, &height);
  const BaseImageRect dest = FitScreenIntoTarget(width, height, target.width, target.height);
  g.destLeft = dest.left;
  g.destTop = dest.top;
  g.destRight = dest.right;
  g.destBottom = dest.bottom;
  return 0;
}

// The full target height is tried first, with the width scaled to match. If that width reaches the
// target width, the full width is used instead. Example: a 640x480 screen on 1920x1080 gives width
// 1440, so the result is 240,0,1680,1080. On 1280x1024 the scaled width is 1365, which is at least
// 1280, so height 960 is used and the result is 0,32,1280,992.
BaseImageRect FitScreenIntoTarget(int screenWidth, int screenHeight, int targetWidth, int targetHeight) {
  if (screenWidth <= 0 || screenHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return BaseImageRect{0, 0, 0, 0};
  std::int64_t scaledWidth = std::int64_t{targetHeight} * screenWidth / screenHeight;
  std::int64_t scaledHeight = targetHeight;
  if (scaledWidth >= targetWidth) {
    scaledWidth = targetWidth;
    scaledHeight = std::int64_t{targetWidth} * screenHeight / screenWidth;
  }
  BaseImageRect dest;
  dest.left = static_cast<std::int32_t>((targetWidth - scaledWidth) / 2);
  dest.top = static_cast<std::int32_t>((targetHeight - scaledHeight) / 2);
  dest.right = dest.left + static_cast<std::int32_t>(scaledWidth);
  dest.bottom = dest.top + static_cast<std::int32_t>(scaledHeight);
  return dest;
}

int MapWindowPosToScreenPos(int x, int y, int* outX, int* outY) {
  GraphicsSystemState& g = GraphicsSystem;
  // Modes above 3 leave both outputs unwritten. Positions are first made relative to the chosen
  // display's origin; in mode 2 that local position is the answer.
  if (g.resolutionModeEffective > 3) return 0;
  const int localX = x - g.displayOriginX;
  const int localY = y - g.displayOriginY;
  if (g.resolutionModeEffective == 2) {
    if (outX != nullptr) *outX = localX;
    if (outY != nullptr) *outY = localY;
    return 0;
  }
  // The fit rectangle is recomputed first, so the mapping follows the current mode and screen
  // size.
  ComputeFullScreenDestRect();
  int width = 0;
  int height = 0;
  ScreenSizeOrDefault(&width, &height);
  const int destWidth = g.destRight - g.destLeft;
  const int destHeight = g.destBottom - g.destTop;
  if (outX != nullptr) {
    *outX = destWidth > 0 ? static_cast<int>(std::int64_t{localX - g.destLeft} * width / destWidth) : localX;
  }
  if (outY != nullptr) {
    *outY = destHeight > 0 ? static_cast<int>(std::int64_t{localY - g.destTop} * height / destHeight) : localY;
  }
  return 0;
}

// This is the inverse of MapWindowPosToScreenPos. It does not recompute the rectangle and does not
// add the display origin back. Example: screen x 320 maps to 320*1440/640+240 = 960.
int MapScreenPosToWindowPos(int x, int y, int* outX, int* outY) {
  const GraphicsSystemState& g = GraphicsSystem;
  if (g.resolutionModeEffective == 2) {
    if (outX != nullptr) *outX = x;
    if (outY != nullptr) *outY = y;
    return 0;
  }
  int width = 0;
  int height = 0;
  ScreenSizeOrDefault(&width, &height);
  if (outX != nullptr) *outX = static_cast<int>(std::int64_t{x} * (g.destRight - g.destLeft) / width + g.destLeft);
  if (outY != nullptr) *outY = static_cast<int>(std::int64_t{y} * (g.destBottom - g.destTop) / height + g.destTop);
  return 0;
}

// ---- the flip ----

int PresentBackBuffer() { return ScreenFlipCore(); }

// Both flip entry points run the same core.
int FlipWithFullScreenRefresh() { return ScreenFlipCore(); }

// ---- screen and device settings ----

int ChangeGraphMode(int width, int height, int colorBits, int refreshRate) {
  // With 320x240 emulation on, the requested size is replaced by 320x240. Depth 0 means 16, and
  // only 8, 16 and 32 are accepted.
  GraphicsSystemState& g = GraphicsSystem;
  if (g.emulation320x240) {
    width = 320;
    height = 240;
  } else if (width <= 0 || height <= 0) {
    return -1;
  }
  const int requestedBits = colorBits;
  if (colorBits == 0) colorBits = 16;
  if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;

  if (!LibrarySystem.initialised) {
    StoreScreenSize(width, height);
    g.refreshRate = refreshRate;
    g.bitDepth = colorBits;
    SetScreenColorCodeMode(GraphicsHardwareActive, colorBits);
    // Before initialisation the settings are only stored. XRGB8 memory images are chosen only when
    // 32 bits was asked for explicitly; 0, 8 and 16 all give R5G6B5.
    SetMemImgDefaultColorType(requestedBits == 32 ? MEMIMG_COLORTYPE_XRGB8 : MEMIMG_COLORTYPE_R5G6B5);
    return 0;
  }

  const int oldWidth = g.screenWidth;
  const int oldHeight = g.screenHeight;
  const int oldBits = g.bitDepth;
  const int oldRate = g.refreshRate;
  ReconfigureScreenMode(width, height, colorBits, 0, refreshRate, 0);

  // In full screen with a mode, only the size must match, because depth and rate follow the
  // display mode chosen there.
  const bool fullScreenMode = IsFullScreenWithMode();
  if (g.screenWidth == width && g.screenHeight == height &&
      (fullScreenMode || (g.bitDepth == colorBits && g.refreshRate == refreshRate))) {
    return 0;
  }
  const bool unchanged =
      g.screenWidth == oldWidth && g.screenHeight == oldHeight && g.bitDepth == oldBits && g.refreshRate == oldRate;
  // A failure returns -1 when nothing changed or when the screen ended at a size other than
  // 640x480. At 640x480 it returns -2 in full screen with a mode, or when the result is 16 bits at
  // rate 0.
  if (unchanged || g.screenWidth != kDefaultWidth || g.screenHeight != kDefaultHeight) return -1;
  return fullScreenMode || (g.bitDepth == 16 && g.refreshRate == 0) ? -2 : -1;
}

// This only works before initialisation. Enabling it applies 320x240 at the current depth and rate
// and sets the stretch filter mode to (1, 0). Disabling only clears the flag.
int Enable320x240Emulation(int flag) {
  if (LibrarySystem.initialised) return -1;
  GraphicsSystemState& g = GraphicsSystem;
  g.emulation320x240 = flag;
  if (flag) {
    ChangeGraphMode(320, 240, g.bitDepth, g.refreshRate);
    g.stretchFilterMode = 1;
    g.stretchFilterSecond = 0;
  }
  return 0;
}

int ChangeFullScreenResolutionMode(int mode) {
  GraphicsSystemState& g = GraphicsSystem;
  // Asking for the current requested mode does nothing. A new mode becomes effective at once, and
  // a full-screen window is restyled and reconfigured straight away.
  if (mode == g.resolutionModeRequested) return 0;
  g.resolutionModeRequested = mode;
  g.resolutionModeEffective = mode;
  if (!MainWindow.windowed && MainWindow.mainWindow != nullptr) {
    RefreshWindowStyle(1);
    ReconfigureScreenMode(-1, -1, -1, 0, -1, 1);
  }
  return 0;
}

int GetEffectiveResolutionMode() { return GraphicsSystem.resolutionModeEffective; }

int SetStretchFilterMode(int mode, int second) {
  GraphicsSystem.stretchFilterMode = mode;
  GraphicsSystem.stretchFilterSecond = second;
  return 0;
}

int SelectDisplayForScreen(int index) {
  GraphicsSystemState& g = GraphicsSystem;
  // The display list is enumerated on first use. A negative index picks the display under the
  // cursor. The bounds are half-open, so a point on a shared edge belongs to the right or lower
  // display; a cursor outside every display fails.
  if (DisplayList.displays == nullptr && EnumerateDisplays() < 0) return -1;
  if (index < 0) {
    POINT cursor{};
    if (WinAPIData.GetCursorPosFunc == nullptr || !WinAPIData.GetCursorPosFunc(&cursor)) return -1;
    index = -1;
    for (int i = 0; i < DisplayList.count; ++i) {
      const DisplayInfo& display = DisplayList.displays[i];
      if (display.left <= cursor.x && cursor.x < display.right && display.top <= cursor.y &&
          cursor.y < display.bottom) {
        index = i;
        break;
      }
    }
    if (index < 0) return -1;
  }
  if (index >= DisplayList.count) return -1;
  g.chosenDisplay = index;
  g.displayChosen = 1;
  return 0;
}

// This only works before initialisation. The flag is stored inverted, so any nonzero flag means
// wait; GetVSyncWaitFlag inverts it back to 1 or 0.
int SetVSyncWaitFlag(int flag) {
  if (LibrarySystem.initialised) return -1;
  GraphicsSystem.vsyncWaitOff = flag == 0 ? 1 : 0;
  return 0;
}

int GetVSyncWaitFlag() { return GraphicsSystem.vsyncWaitOff == 0 ? 1 : 0; }

int SetBackgroundColor(int red, int green, int blue, int alpha) {
  GraphicsSystemState& g = GraphicsSystem;
  // The values are stored unclamped. EraseDrawTargetRect converts all four into the target's
  // colour format.
  g.backgroundColor[0] = red;
  g.backgroundColor[1] = green;
  g.backgroundColor[2] = blue;
  g.backgroundColor[3] = alpha;
  g.backgroundColorSet = 1;
  return 0;
}

int GetBackgroundColor(int* red, int* green, int* blue, int* alpha) {
  const GraphicsSystemState& g = GraphicsSystem;
  if (red != nullptr) *red = g.backgroundColor[0];
  if (green != nullptr) *green = g.backgroundColor[1];
  if (blue != nullptr) *blue = g.backgroundColor[2];
  if (alpha != nullptr) *alpha = g.backgroundColor[3];
  return 0;
}

// ---- graph-creation settings ----

int SetGraphReleasableFlag(int flag) {
  // The flag is stored inverted: a flag of 0 keeps graphs through a release of all graphs.
  GraphCreateSettings.keepOnReleaseAll = flag == 0 ? 1 : 0;
  return 0;
}

int SetTransparentKeyColor(int red, int green, int blue) {
  // 8-bit screens ignore the key colour. Otherwise only the low byte of each component is kept,
  // packed as 0xRRGGBB; for example, red 300 is stored as 44.
  if (ScreenBits() == 8) return 0;
  const std::uint32_t color = (static_cast<std::uint32_t>(red & 0xFF) << 16) |
                              (static_cast<std::uint32_t>(green & 0xFF) << 8) |
                              static_cast<std::uint32_t>(blue & 0xFF);
  GraphCreateSettings.transColor = static_cast<std::int32_t>(color);
  SetImageLoadKeyColor(color);
  return 0;
}

// The alpha-image and palette switches are loading's (a separate alpha
// image looked for, palette textures made); the setup's two option bytes are
// the back end's and stay apart from them.
int SetGraphCreateOptionA(int flag) {
  // As with B and C, the flag is stored inverted and then copied to where loading reads it.
  // GraphLoadKeyFlag inverts option C back again.
  GraphicsSystem.graphCreateOptionA = flag == 0 ? 1 : 0;
  GraphCreateSettings.noAlphaImage = GraphicsSystem.graphCreateOptionA;
  return 0;
}

int SetGraphCreateOptionB(int flag) {
  GraphicsSystem.graphCreateOptionB = flag == 0 ? 1 : 0;
  GraphCreateSettings.noPalette = GraphicsSystem.graphCreateOptionB;
  return 0;
}

int SetGraphLoadOptionC(int flag) {
  GraphicsSystem.graphLoadOptionC = flag == 0 ? 1 : 0;
  GraphLoadAlphaImageFlag = GraphicsSystem.graphLoadOptionC;
  return 0;
}

// ---- per-graph flags ----

int MarkGraphDeviceBound(int graph, int flag) {
  GraphRecord* record = LookupGraphRecord(graph, 1);
  if (record == nullptr) return -1;
  record->deviceBound = flag != 0 ? 1 : 0;
  return 0;
}

// A null pointer detaches the flag. A new pointer has its int reset to 0 at once.
int AttachGraphLostFlag(int graph, int* lostFlag) {
  GraphRecord* record = GetGraphRecord(graph);
  if (record == nullptr) return -1;
  record->lostFlag = lostFlag;
  if (lostFlag != nullptr) *lostFlag = 0;
  return 0;
}

// ---- graph utilities ----

int MakeGraphFromMemImage(const void* memory, int size, const void* alphaMemory, int alphaSize, int flag,
                          int reverse) {
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  // Default load parameters are used, and asynchronous loading follows the global setting.
  return MakeGraphFromMemWithParamEx(&param, 0, 0, memory, size, alphaMemory, alphaSize, flag, reverse,
                                     IsAsyncLoadEnabled());
}

int MakeGraphFromImagePair(BASEIMAGE* image, BASEIMAGE* alphaImage, int flag, int reverse) {
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  return MakeGraphFromBaseImageWithParam(&param, 0, 0, image, alphaImage, flag, reverse, IsAsyncLoadEnabled(),
                                         nullptr);
}

// The image is used with no alpha image, flag 1 and reverse 0.
int MakeGraphFromImage(BASEIMAGE* image) { return MakeGraphFromImagePair(image, nullptr, 1, 0); }

int DisposeGraph(int graph) { return DestroyHandle(graph); }

int FillGraphRect(int graph, int x, int y, int width, int height, int red, int green, int blue, int alpha) {
  GraphRecord* record = GetGraphRecord(graph);
  if (record == nullptr) return -1;
  // A negative size is refused like a rectangle past the graph.
  if (x < 0 || y < 0 || width < 0 || height < 0 || std::int64_t{x} + width > record->width ||
      std::int64_t{y} + height > record->height) {
    return -1;
  }
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  alpha = std::clamp(alpha, 0, 255);
  const GraphSourceBlock* source = record->source;
  // True when the graph shows its whole source image from the origin.
  const bool coversSource = source != nullptr && record->usePosX == 0 && record->usePosY == 0 &&
                            record->width == source->imageWidth && record->height == source->imageHeight;
  // The whole graph over its whole source is filled as one graph.
  if (x == 0 && y == 0 && width == record->width && height == record->height && coversSource) {
    return FillGraph(graph, red, green, blue, alpha, nullptr);
  }
  // Graphs with a memory image are filled in software, with the colour code built from red, green
  // and blue.
  if (MEMIMG* image = GetGraphMemImg(record)) {
    const BaseImageRect rect{x, y, x + width, y + height};
    SoftFillBox(image, &rect, MakeScreenColorCode(red, green, blue));
    return 0;
  }
  // A drawable source is drawn into directly with blend mode 14 at the given alpha, with the draw
  // settings saved and restored around it.
  if (source != nullptr && source->format.drawable && coversSource) {
    DrawSettingsSnapshot snapshot{};
    SaveDrawSettings(&snapshot);
    ChangeDrawTarget(graph);
    ChangeDrawArea(0, 0, record->width, record->height);
    ChangeBlendMode(14, alpha);
    RenderFilledBox(x, y, x + width, y + height, MakeScreenColorCode(red, green, blue));
    RestoreDrawSettings(&snapshot);
    return 0;
  }
  // Otherwise an ARGB8 image of the rectangle's size is built and copied in. A zero-sized
  // rectangle returns 0 before anything is allocated.
  if (width == 0 || height == 0) return 0;
  BASEIMAGE image{};
  if (CreateARGB8BaseImage(width, height, &image) < 0) return -1;
  FillBaseImage(&image, red, green, blue, alpha);
  const BaseImageRect rect{0, 0, width, height};
  CopyBitmapPairRectToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, &rect, x, y, graph);
  DisposeBaseImage(&image);
  return 0;
}

namespace {

// The images of a bitmap-pair call: from the bitmaps, or the given ones.
bool PairImages(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapsFlag,
                const BASEIMAGE* image, const BASEIMAGE* alphaImage, BASEIMAGE* colorOut, BASEIMAGE* alphaOut,
                const BASEIMAGE** color, const BASEIMAGE** alpha) {
  // Without bitmaps, the given images are used, and the call fails only when there is no colour
  // image. With bitmaps, each bitmap is viewed into the caller's header; the alpha bitmap is
  // optional.
  if (!bitmapsFlag) {
    *color = image;
    *alpha = alphaImage;
    return image != nullptr;
  }
  if (!ViewBitmapAsBaseImage(format, bitmap, colorOut)) return false;
  *color = colorOut;
  *alpha = nullptr;
  if (alphaBitmap != nullptr) {
    if (!ViewBitmapAsBaseImage(format, alphaBitmap, alphaOut)) return false;
    *alpha = alphaOut;
  }
  return true;
}

int GraphLoadKeyFlag() { return GraphicsSystem.graphLoadOptionC == 0 ? 1 : 0; }

}  // namespace

int CopyBitmapPairToGraph(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapsFlag,
                          const BASEIMAGE* image, const BASEIMAGE* alphaImage, int srcX, int srcY, int graph) {
  // Fails before graphics initialisation. A nonzero transfer result is passed back as it is, and
  // no reload source is recorded in that case.
  if (!GraphicsSystem.initialised) return -1;
  BASEIMAGE colorHeader{};
  BASEIMAGE alphaHeader{};
  const BASEIMAGE* color = nullptr;
  const BASEIMAGE* alpha = nullptr;
  if (!PairImages(format, bitmap, alphaBitmap, bitmapsFlag, image, alphaImage, &colorHeader, &alphaHeader, &color,
                  &alpha)) {
    return -1;
  }
  const int result = TransferImageToGraphFromOffset(color, alpha, srcX, srcY, graph, GraphLoadKeyFlag(), nullptr);
  if (result != 0) return result;
  // The graph can be made again from what it was copied from (the pixels
  // are copied with the record).
  if (bitmapsFlag) {
    // The reload source is recorded as either the bitmaps or the images, matching how the pixels
    // were obtained.
    AttachGraphReloadSource(graph, nullptr, format, bitmap, alphaBitmap, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0,
                            GraphLoadAlphaImageFlag, -1);
  } else {
    AttachGraphReloadSource(graph, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, color, alpha, 0, 0,
                            GraphLoadAlphaImageFlag, -1);
  }
  return 0;
}

int CopyBitmapPairRectToGraph(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapsFlag,
                              const BASEIMAGE* image, const BASEIMAGE* alphaImage, const BaseImageRect* rect, int x,
                              int y, int graph) {
  BASEIMAGE colorHeader{};
  BASEIMAGE alphaHeader{};
  const BASEIMAGE* color = nullptr;
  const BASEIMAGE* alpha = nullptr;
  if (!PairImages(format, bitmap, alphaBitmap, bitmapsFlag, image, alphaImage, &colorHeader, &alphaHeader, &color,
                  &alpha)) {
    return -1;
  }
  // Unlike CopyBitmapPairToGraph, this call has no initialisation check and records no reload
  // source.
  return TransferImageToGraphAt(color, alpha, rect, x, y, graph, GraphLoadKeyFlag(), nullptr);
}

int CopyDrawTargetToGraph(int left, int top, int right, int bottom, int graph) {
  GraphRecord* record = GetGraphRecord(graph);
  if (record == nullptr) return -1;
  // The rectangle must match the graph's size exactly. It is copied from the current target's
  // handle, surface and mip level to the graph at (0, 0).
  if (record->width != right - left || record->height != bottom - top) return -1;
  const RenderTargetSlot slot = DrawSettings.targetSlots[0];
  return CopyGraphRectToGraph(slot.handle, slot.surface, slot.mipLevel, left, top, right, bottom, 0, 0, graph);
}

int EraseDrawTargetRect(const BaseImageRect* rect) {
  // A pending masked draw is ended only if the mask is still active, but the pending flag is
  // cleared either way.
  if (MaskScreenData.endPending) {
    if (IsMaskScreenActive()) {
      const DrawArea& area = DrawSettings.drawArea;
      EndMaskedDraw(area.left, area.top, area.right, area.bottom);
    }
    MaskScreenData.endPending = 0;
  }
  // A rectangle with a negative left or top is treated as the whole target.
  if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
  if (IsHardwareDrawing()) {
    ClearDrawTargetHw(rect);
    return 0;
  }
  const int target = DrawSettings.targetSlots[0].handle;
  MEMIMG* image = nullptr;
  // A negative target handle is the screen image, used only when it is valid. When no image is
  // found the call still returns 0.
  if (target < 0) {
    image = IsMemImgValid(&ScreenMemImg) ? &ScreenMemImg : nullptr;
  } else if (GraphRecord* graph = LookupGraphRecord(target, 1)) {
    image = GetGraphMemImg(graph);
  }
  if (image == nullptr || image->block == nullptr) return 0;
  const GraphicsSystemState& g = GraphicsSystem;
  const std::uint32_t color = MakeFormatColorCode(image->block->colorFormat, g.backgroundColor[0],
                                                  g.backgroundColor[1], g.backgroundColor[2], g.backgroundColor[3]);
  FillMemImgRect(image, rect, color);
  return 0;
}

int EraseDrawTarget() { return EraseDrawTargetRect(nullptr); }

// Counts 16-bit units up to the terminating zero. The text must be non-null and terminated.
int Utf16Length(const char16_t* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace MdLib
