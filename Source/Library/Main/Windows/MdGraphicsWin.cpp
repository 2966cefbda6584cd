// The display list, the display-mode change and the software present: the
// graphics front end's Windows side.
//
// The present hands GDI a DIB header that points straight at the software
// screen's pixels, so no copy of the frame is made on this side: 1:1 goes
// through SetDIBitsToDevice, any other size through StretchDIBits onto a
// rectangle centred in the window or fitted to the display.
#include <cstring>
#include <string>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace MdLib {

// This is the program's one display list: its records, their count, the primary monitor's index,
// and the mode-change and border-clear state that ChangeDisplayModeNow and PresentSoftwareScreen
// share.
DisplayListState DisplayList;

namespace {

using WindowDetail::TypedEntry;

constexpr int kErrorUnsupportedColorMode = 0x1020003;
constexpr int kErrorModeChangeFailed = 0x1020004;
// The number of software presents that paint the whole display black after a successful
// display-mode change.
constexpr int kBorderClearPresents = 10;
// The interval of the refresh timer, which DisplayRefreshTimerProc sets again after each tick.
constexpr int kRefreshTimerMs = 32;
// Refresh rates below this read as unknown in QueryDisplayRefreshRate.
constexpr int kLowestRefreshRate = 20;

// Blocks come zero-filled from the process heap, so fresh display records start with null mode
// arrays, null monitor handles and empty names. The answer is null when the heap functions are not
// loaded or the allocation fails.
void* HeapAllocate(std::size_t bytes) {
  const WinApiTable& api = WinAPIData;
  if (api.HeapAllocFunc == nullptr || api.GetProcessHeapFunc == nullptr) return nullptr;
  return api.HeapAllocFunc(api.GetProcessHeapFunc(), HEAP_ZERO_MEMORY, bytes);
}

// A null block or a missing heap function is ignored, so a record that never got modes can be
// passed here.
void HeapRelease(void* block) {
  const WinApiTable& api = WinAPIData;
  if (block != nullptr && api.HeapFreeFunc != nullptr && api.GetProcessHeapFunc != nullptr) {
    api.HeapFreeFunc(api.GetProcessHeapFunc(), 0, block);
  }
}

// Each char of the decimal text is widened to one UTF-16 unit, which holds because the text has
// only digits and a sign.
std::u16string Number(long long value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// The names are equal when the first `units` units match, or when both end at the same place
// before that. For example, "AB" and "ABC" differ at the third unit, where only one has its
// terminator.
bool SameName(const WCHAR* a, const WCHAR* b, int units) {
  for (int i = 0; i < units; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// ---- enumeration ----

// The state of one monitor pass: counting (no array) or filling.
struct MonitorPass {
  // While counting, this is the number of monitors seen. While filling, it is the index of the
  // next record and, at the end, the number of records filled.
  int count;
  int capacity;   // records in the array; 0 while counting
};

// One log line is written per monitor. The DPI figures are added whenever the per-monitor DPI
// function is loaded, even if the call failed and left them at 0.
void LogDisplay(int index, const DisplayInfo& display, bool withDpi) {
  if (withDpi) {
    AddLogFormatUTF16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", index, display.name, display.desktopWidth,
                      display.desktopHeight, display.colorBits, display.refreshRate, display.dpiX, display.dpiY);
  } else {
    AddLogFormatUTF16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", index, display.name, display.desktopWidth,
                      display.desktopHeight, display.colorBits, display.refreshRate);
  }
}

// Reads the device capabilities of a device context into the record.
void ReadDeviceFigures(HDC dc, DisplayInfo* display) {
  // Without a DC or GetDeviceCaps nothing is read, and the record keeps its zeroed figures.
  const auto getCaps = WinAPIData.GetDeviceCapsFunc;
  if (dc == nullptr || getCaps == nullptr) return;
  display->width = getCaps(dc, HORZRES);
  display->height = getCaps(dc, VERTRES);
  display->desktopWidth = getCaps(dc, DESKTOPHORZRES);
  display->desktopHeight = getCaps(dc, DESKTOPVERTRES);
  // The desktop size falls back to the HORZRES/VERTRES size when the driver answers below 1 for
  // it.
  if (display->desktopWidth < 1 || display->desktopHeight < 1) {
    display->desktopWidth = display->width;
    display->desktopHeight = display->height;
  }
  // The colour depth is bits per pixel times colour planes, so 8 bits on 1 plane gives 8, and 1
  // bit on 4 planes gives 4.
  display->colorBits = getCaps(dc, BITSPIXEL) * getCaps(dc, PLANES);
  display->refreshRate = getCaps(dc, VREFRESH);
}

// This callback runs once per monitor in each of the two enumerations. In the first (capacity 0)
// it only counts; in the second it fills record pass->count and moves on. Answering FALSE stops
// the enumeration.
BOOL EnumMonitorCallback(HMONITOR monitor, HDC, RECT*, LPARAM data) {
  auto* pass = reinterpret_cast<MonitorPass*>(data);
  if (pass->capacity == 0) {
    ++pass->count;
    return TRUE;
  }
  // A monitor that appeared between the two passes has no record.
  if (pass->count >= pass->capacity) return FALSE;
  const WinApiTable& api = WinAPIData;
  // The record index is the order within this pass, so records follow the system's enumeration
  // order.
  DisplayInfo& display = DisplayList.displays[pass->count];
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (api.GetMonitorInfoWFunc != nullptr &&
      TypedEntry<BOOL (*)(HMONITOR, MONITORINFO*)>(api.GetMonitorInfoWFunc)(monitor, &info)) {
    display.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0 ? 1 : 0;
    if (display.primary) DisplayList.primary = pass->count;
    display.left = info.rcMonitor.left;
    display.top = info.rcMonitor.top;
    display.right = info.rcMonitor.right;
    display.bottom = info.rcMonitor.bottom;
    // The device name is copied without its terminator; the record came zero-filled, so the units
    // after the copy read 0.
    for (int i = 0; i < 32 && i < 127 && info.szDevice[i] != 0; ++i) display.name[i] = info.szDevice[i];
  }
  if (api.CreateDCWFunc != nullptr) {
    using CreateDCType = HDC (*)(LPCWSTR, LPCWSTR, LPCWSTR, const void*);
    // The device name, as filled in above or empty when GetMonitorInfoW failed, opens a DC whose
    // capabilities fill the size, depth and refresh figures.
    const HDC dc = TypedEntry<CreateDCType>(api.CreateDCWFunc)(display.name, nullptr, nullptr, nullptr);
    ReadDeviceFigures(dc, &display);
    if (dc != nullptr && api.DeleteDCFunc != nullptr) TypedEntry<BOOL (*)(HDC)>(api.DeleteDCFunc)(dc);
  }
  display.monitor = monitor;
  bool withDpi = false;
  // Only a successful DPI query overwrites the zeroed dpi fields.
  if (api.GetDpiForMonitorFunc != nullptr) {
    UINT dpiX = 0;
    UINT dpiY = 0;
    using DpiType = HRESULT (*)(HMONITOR, int, UINT*, UINT*);
    if (TypedEntry<DpiType>(api.GetDpiForMonitorFunc)(monitor, 0, &dpiX, &dpiY) == 0) {
      display.dpiX = static_cast<int>(dpiX);
      display.dpiY = static_cast<int>(dpiY);
    }
    withDpi = true;
  }
  LogDisplay(pass->count, display, withDpi);
  ++pass->count;
  return TRUE;
}

// Answers true when the system lacks the multi-monitor form: a platform id below
// VER_PLATFORM_WIN32_NT or a major version below 5. It also answers true when the version cannot
// be read.
bool UseSingleDisplayForm() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (WinAPIData.GetVersionExWFunc == nullptr || !WinAPIData.GetVersionExWFunc(&version)) return true;
  return version.dwPlatformId < 2 || version.dwMajorVersion < 5;
}

// Adds the device's modes of at least 16 bits, each once. false when
// memory runs out.
bool CollectModes(const WCHAR* deviceName, DisplayInfo* display) {
  // The modes are read in two passes. The first counts those of 16 bits or more to size the array,
  // and the second fills it. A missing EnumDisplaySettingsW leaves the record without modes and
  // still answers true.
  const auto enumSettings = TypedEntry<BOOL (*)(LPCWSTR, DWORD, DEVMODEW*)>(WinAPIData.EnumDisplaySettingsWFunc);
  if (enumSettings == nullptr) return true;
  int count = 0;
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  for (DWORD i = 0; enumSettings(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel >= 16) ++count;
  }
  // When no mode qualifies, modes stays null and modeCount 0, with no allocation.
  if (count == 0) return true;
  if (!AllocateDisplayModes(display, count)) return false;
  int used = 0;
  // The used < count test stops the fill if more qualifying modes appear in this pass than were
  // counted.
  for (DWORD i = 0; used < count && enumSettings(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel < 16) continue;
    const DisplayModeEntry entry{static_cast<std::int32_t>(mode.dmPelsWidth),
                                 static_cast<std::int32_t>(mode.dmPelsHeight),
                                 static_cast<std::int32_t>(mode.dmBitsPerPel),
                                 static_cast<std::int32_t>(mode.dmDisplayFrequency)};
    // Modes are compared only by width, height, depth and refresh rate, so entries that differ in
    // other DEVMODE fields collapse into one. The scan is quadratic in the number of modes.
    bool known = false;
    for (int j = 0; j < used && !known; ++j) {
      const DisplayModeEntry& other = display->modes[j];
      known = other.width == entry.width && other.height == entry.height && other.colorBits == entry.colorBits &&
              other.refreshRate == entry.refreshRate;
    }
    if (!known) display->modes[used++] = entry;
  }
  // modeCount is the number of distinct modes kept, at most the allocated count; the slots past it
  // stay zeroed.
  display->modeCount = used;
  return true;
}

}  // namespace

// ---- the list ----

DisplayInfo* AllocateDisplayList(int count) {
  // Any earlier list and its mode arrays are released first, so pointers into the old records must
  // not outlive this call.
  FreeDisplayList();
  // A count of 0 or less leaves the list empty and answers null, which EnumerateDisplays reports
  // as -1.
  if (count <= 0) return nullptr;
  auto* records = static_cast<DisplayInfo*>(HeapAllocate(sizeof(DisplayInfo) * static_cast<std::size_t>(count)));
  // A failed allocation also leaves the list empty, since the old one is already gone.
  if (records == nullptr) return nullptr;
  DisplayList.displays = records;
  DisplayList.count = count;
  DisplayList.primary = 0;
  return records;
}

bool AllocateDisplayModes(DisplayInfo* display, int count) {
  // The record's previous modes are always released, so a second call replaces them. A count of 0
  // or less ends with no modes and answers true.
  HeapRelease(display->modes);
  display->modes = nullptr;
  display->modeCount = 0;
  if (count <= 0) return true;
  display->modes =
      static_cast<DisplayModeEntry*>(HeapAllocate(sizeof(DisplayModeEntry) * static_cast<std::size_t>(count)));
  if (display->modes == nullptr) return false;
  display->modeCount = count;
  return true;
}

// An empty list is accepted. Afterwards displays is null, count 0 and primary 0.
void FreeDisplayList() {
  if (DisplayList.displays != nullptr) {
    for (int i = 0; i < DisplayList.count; ++i) HeapRelease(DisplayList.displays[i].modes);
    HeapRelease(DisplayList.displays);
  }
  DisplayList.displays = nullptr;
  DisplayList.count = 0;
  DisplayList.primary = 0;
}

// Counts the monitors and display devices and sizes the list to the monitor count. A second
// monitor pass then fills the records, and each record gets the modes of the display device whose
// name matches it. Without multi-monitor support, a single record is made from the desktop DC.
// Answers 0, or -1 after a failed allocation.
int EnumerateDisplays() {
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  AddLogFormatUTF16(u"ディスプレイ情報のセットアップ開始");
  IncreaseLogIndent();

  // The single form is used on old systems and whenever EnumDisplayMonitors is not loaded.
  const bool single = UseSingleDisplayForm() || api.EnumDisplayMonitorsFunc == nullptr;
  using EnumMonitorsType = BOOL (*)(HDC, const RECT*, MONITORENUMPROC, LPARAM);
  using EnumDevicesType = BOOL (*)(LPCWSTR, DWORD, DISPLAY_DEVICEW*, DWORD);
  const auto enumDevices = TypedEntry<EnumDevicesType>(api.EnumDisplayDevicesWFunc);
  // Both counts stay 1 in the single form, so the list gets exactly one record.
  int monitorCount = 1;
  int deviceCount = 1;
  MonitorPass pass{0, 0};
  if (!single) {
    TypedEntry<EnumMonitorsType>(api.EnumDisplayMonitorsFunc)(nullptr, nullptr, EnumMonitorCallback,
                                                              reinterpret_cast<LPARAM>(&pass));
    monitorCount = pass.count;
    deviceCount = 0;
    // Devices are counted by asking for index 0, 1, ... until EnumDisplayDevicesW refuses one; a
    // missing function leaves the count at 0.
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    while (enumDevices != nullptr && enumDevices(nullptr, static_cast<DWORD>(deviceCount), &device, 0)) ++deviceCount;
  }
  AddLogFormatUTF16(u"モニターの数：%d  ディスプレイデバイスの数：%d", monitorCount, deviceCount);

  if (AllocateDisplayList(monitorCount) == nullptr) {
    AddLogFormatUTF16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
    DecreaseLogIndent();
    return -1;
  }

  if (single) {
    DisplayInfo& display = DisplayList.displays[0];
    display.primary = 1;
    if (api.GetDCFunc != nullptr) {
      // GetDC(null) gives the screen's DC. Its size also becomes the desktop size, and the
      // record's rectangle runs from the origin to that size.
      const HDC dc = api.GetDCFunc(nullptr);
      ReadDeviceFigures(dc, &display);
      display.desktopWidth = display.width;
      display.desktopHeight = display.height;
      if (dc != nullptr && api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(nullptr, dc);
    }
    display.right = display.width;
    display.bottom = display.height;
    // sizeof counts the terminator, so the copied name ends properly.
    std::memcpy(display.name, u"DISPLAY", sizeof(u"DISPLAY"));
    LogDisplay(0, display, false);
    // A null device name makes EnumDisplaySettingsW list the current display device.
    if (!CollectModes(nullptr, &display)) {
      DecreaseLogIndent();
      return -1;
    }
  } else {
    // In the second pass, capacity is the counted number, so the callback fills records from 0
    // upward.
    pass = MonitorPass{0, monitorCount};
    TypedEntry<EnumMonitorsType>(api.EnumDisplayMonitorsFunc)(nullptr, nullptr, EnumMonitorCallback,
                                                              reinterpret_cast<LPARAM>(&pass));
    // The count follows the records actually filled, so a monitor that went away between the
    // passes shrinks the list.
    DisplayList.count = pass.count;
    // Each device index is queried again, since the first loop only counted.
    for (int index = 0; index < deviceCount; ++index) {
      DISPLAY_DEVICEW device{};
      device.cb = sizeof(device);
      if (!enumDevices(nullptr, static_cast<DWORD>(index), &device, 0)) continue;
      DisplayInfo* match = nullptr;
      for (int i = 0; i < DisplayList.count && match == nullptr; ++i) {
        // Monitor records hold the device name from MONITORINFOEXW, which is compared against
        // DeviceName over at most 32 units.
        if (SameName(DisplayList.displays[i].name, device.DeviceName, 32)) match = &DisplayList.displays[i];
      }
      // A device that drives no monitor contributes no modes.
      if (match == nullptr) continue;
      if (!CollectModes(device.DeviceName, match)) {
        DecreaseLogIndent();
        return -1;
      }
    }
  }
  DecreaseLogIndent();
  AddLogFormatUTF16(u"ディスプレイ情報のセットアップ完了");
  return 0;
}

// Choice order: first the display chosen in the settings, if its index is in range. Else the
// monitor containing the midpoint of the main window's client rectangle. Else the primary monitor,
// or record 0 when the primary index is out of range. Null only for an empty list.
const DisplayInfo* GetScreenDisplay() {
  const DisplayListState& list = DisplayList;
  if (list.displays == nullptr || list.count <= 0) return nullptr;
  const GraphicsSystemState& g = GraphicsSystem;
  if (g.displayChosen && g.chosenDisplay >= 0 && g.chosenDisplay < list.count) return &list.displays[g.chosenDisplay];
  if (MainWindow.mainWindow != nullptr) {
    const RECT& client = MainWindow.clientRect;
    // For example, a client rectangle {100, 100, 740, 580} gives the point (420, 340). The test
    // below is half-open, so a point on a monitor's right or bottom edge does not belong to it.
    const int x = client.left + (client.right - client.left) / 2;
    const int y = client.top + (client.bottom - client.top) / 2;
    for (int i = 0; i < list.count; ++i) {
      const DisplayInfo& display = list.displays[i];
      if (display.left <= x && x < display.right && display.top <= y && y < display.bottom) return &display;
    }
  }
  const int primary = list.primary >= 0 && list.primary < list.count ? list.primary : 0;
  return &list.displays[primary];
}

// The work area leaves out the taskbar and docked bars. Answers false when the record has no
// monitor handle (the single form) or the query fails, leaving *area untouched.
bool QueryDisplayWorkArea(const DisplayInfo& display, RECT* area) {
  const WinApiTable& api = WinAPIData;
  if (display.monitor == nullptr || api.GetMonitorInfoWFunc == nullptr) return false;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!TypedEntry<BOOL (*)(HMONITOR, MONITORINFO*)>(api.GetMonitorInfoWFunc)(static_cast<HMONITOR>(display.monitor),
                                                                             &info)) {
    return false;
  }
  *area = info.rcWork;
  return true;
}

// ---- display-mode change ----

int ChangeDisplayModeNow() {
  MakeWinApiTablePresent();
  GraphicsSystemState& g = GraphicsSystem;
  // The opening log line shows the requested width, height and depth.
  const std::u16string opening = u"画面モードの変更処理を開始します " + Number(static_cast<unsigned>(g.screenWidth)) +
                                 u" x " + Number(static_cast<unsigned>(g.screenHeight)) + u"  " +
                                 Number(static_cast<unsigned>(g.bitDepth)) + u" bit ";
  AddLogTextUTF16(opening.c_str());
  IncreaseLogIndent();

  // SelectFullScreenDisplayMode puts its pick into g.selectedMode, and only a 16- or 32-bit pick
  // goes on.
  SelectFullScreenDisplayMode();
  const DisplayModeEntry chosen = g.selectedMode;
  if (chosen.colorBits != 16 && chosen.colorBits != 32) {
    AddLogTextUTF16(u"失敗しました\n");
    AddLogTextUTF16WithError(kErrorUnsupportedColorMode, u"ZEdirirが対応していない画面カラーモードが指定されました\n");
    DecreaseLogIndent();
    return -1;
  }
  AddLogTextUTF16(u"画面解像度を変更します... ");

  // Through ChangeDisplaySettingsA, the display is set to the chosen mode's size at the requested
  // depth g.bitDepth, plus the refresh rate when one was asked for.
  const auto change = TypedEntry<LONG (*)(DEVMODEA*, DWORD)>(WinAPIData.ChangeDisplaySettingsAFunc);
  DEVMODEA mode{};
  mode.dmSize = sizeof(DEVMODEA);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  if (g.refreshRate != 0) mode.dmFields |= DM_DISPLAYFREQUENCY;
  mode.dmBitsPerPel = static_cast<DWORD>(g.bitDepth);
  mode.dmPelsWidth = static_cast<DWORD>(chosen.width);
  mode.dmPelsHeight = static_cast<DWORD>(chosen.height);
  mode.dmDisplayFrequency = static_cast<DWORD>(g.refreshRate);

  // The change is attempted in order: first as a full-screen (temporary) change with the refresh
  // rate, then without the refresh rate as a normal change, and, when HardwareForbiddenFlag is
  // set, once more forced to 32 bits. A missing function fails at once.
  bool changed = change != nullptr && change(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
  if (!changed && change != nullptr) {
    // The display refused the refresh rate: it is dropped for good.
    mode.dmFields &= ~DM_DISPLAYFREQUENCY;
    g.refreshRate = 0;
    changed = change(&mode, 0) == DISP_CHANGE_SUCCESSFUL;
    if (!changed && HardwareForbiddenFlag) {
      mode.dmBitsPerPel = 32;
      changed = change(&mode, 0) == DISP_CHANGE_SUCCESSFUL;
    }
  }
  if (!changed) {
    AddLogTextUTF16WithError(kErrorModeChangeFailed, u"画面モードの変更に失敗しました\n");
    DecreaseLogIndent();
    return -1;
  }
  // Only a successful change marks the display changed and arms the border clearing for the next
  // kBorderClearPresents full-screen presents.
  DisplayList.modeChanged = 1;
  AddLogTextUTF16(u"成功しました\n");
  DisplayList.borderClearCount = kBorderClearPresents;
  DecreaseLogIndent();
  return 0;
}

// Reads the main window's refresh rate from its DC. Answers -1 when it cannot be read or is below
// kLowestRefreshRate, which covers the 0 and 1 that GetDeviceCaps gives for a hardware default.
int QueryDisplayRefreshRate() {
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  if (api.GetDCFunc == nullptr || api.GetDeviceCapsFunc == nullptr) return -1;
  const HDC dc = api.GetDCFunc(GetMainHwnd());
  if (dc == nullptr) return -1;
  const int rate = api.GetDeviceCapsFunc(dc, VREFRESH);
  if (api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(GetMainHwnd(), dc);
  return rate < kLowestRefreshRate ? -1 : rate;
}

// ---- the software present ----

namespace {

// A BITMAPINFO with the three masks of BI_BITFIELDS.
struct ScreenBitmapInfo {
  BITMAPINFOHEADER header;
  // The masks follow the header directly, because BI_BITFIELDS takes the red, green and blue masks
  // in place of a colour table.
  DWORD masks[3];
};

}  // namespace

// When the hardware back end is active, its flip does the present. Otherwise the software screen
// goes to the output window as a top-down DIB over ScreenMemImg's pixels. The software path
// answers 0 even when nothing could be drawn.
int PresentSoftwareScreen() {
  MakeWinApiTablePresent();
  if (GraphicsHardwareActive) {
    return GraphicsStart.flipHardwareScreen != nullptr ? GraphicsStart.flipHardwareScreen() : 0;
  }
  GraphicsSystemState& g = GraphicsSystem;
  const int screenWidth = g.screenWidth;
  const int screenHeight = g.screenHeight;
  // Full screen here means no window and a nonzero effective resolution mode; every other case
  // computes a destination size from the requested size and the window scale.
  const bool fullScreenMode = !MainWindow.windowed && g.resolutionModeEffective != 0;

  int destWidth = screenWidth;
  int destHeight = screenHeight;
  if (!fullScreenMode) {
    int requestedWidth = 0;
    int requestedHeight = 0;
    QueryRequestedScreenSize(&requestedWidth, &requestedHeight);
    double scaleX = 1.0;
    double scaleY = 1.0;
    GetWindowScaleFactor(&scaleX, &scaleY);
    // The requested size is multiplied by the window scale, but with a toolbar window only the
    // width is scaled. For example, 640 x 480 at scale 1.5 gives 960 x 720, or 960 x 480 with a
    // toolbar.
    destWidth = static_cast<int>(requestedWidth * scaleX);
    destHeight = MainWindow.toolbarWindow != nullptr ? requestedHeight : static_cast<int>(requestedHeight * scaleY);
  }
  // Both memory images must be valid; otherwise nothing is drawn and 0 is answered.
  if (!IsMemImgValid(&ScreenMemImg) || !IsMemImgValid(&ScreenAuxMemImg)) return 0;

  // The vertical-blank wait is the layer's present itself.
  Platform::SetPresentVSync(GetVSyncWaitFlag() != 0);

  const MemImgPixelBlock& block = *ScreenMemImg.block;
  const ColorFormat& format = *block.colorFormat;
  const int bytesPerPixel = format.bytesPerPixel > 0 ? format.bytesPerPixel : 4;
  ScreenBitmapInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  // The DIB width is the row pitch in pixels, so GDI steps rows by the image's real stride. A
  // pitch of 2600 bytes at 4 bytes a pixel reads as 650 pixels wide, even when only 640 are drawn.
  // A format without a byte size counts as 4.
  info.header.biWidth = block.pitch / bytesPerPixel;
  // A negative height makes the DIB top-down, so the image's first row is drawn at the top.
  info.header.biHeight = -screenHeight;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(format.colorBits);
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = format.redMask;
  info.masks[1] = format.greenMask;
  info.masks[2] = format.blueMask;
  const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(&info);
  const void* bits = ScreenMemImg.pixels;

  const WinApiTable& api = WinAPIData;
  const HWND window = GetOutputTargetHwnd();
  // Without a window, GetDC or a DC nothing is presented, and 0 is still answered.
  if (window == nullptr || api.GetDCFunc == nullptr) return 0;
  const HDC dc = api.GetDCFunc(window);
  if (dc == nullptr) return 0;

  using SetDIBitsType = int (*)(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void*, const BITMAPINFO*,
                                UINT);
  using StretchType = int (*)(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*, UINT, DWORD);
  const auto setDIBits = TypedEntry<SetDIBitsType>(api.SetDIBitsToDeviceFunc);
  const auto stretch = TypedEntry<StretchType>(api.StretchDIBitsFunc);
  // Copies the whole screen 1:1 to (x, y) of the window DC; skipped when SetDIBitsToDevice is not
  // loaded.
  auto copy = [&](int x, int y) {
    if (setDIBits != nullptr) {
      setDIBits(dc, x, y, static_cast<DWORD>(screenWidth), static_cast<DWORD>(screenHeight), 0, 0, 0,
                static_cast<UINT>(screenHeight), bits, bitmapInfo, DIB_RGB_COLORS);
    }
  };
  // Stretches the top-left sourceWidth x sourceHeight of the screen onto the destination
  // rectangle; skipped when StretchDIBits is not loaded.
  auto stretchOnto = [&](int x, int y, int width, int height, int sourceWidth, int sourceHeight) {
    if (stretch != nullptr) {
      stretch(dc, x, y, width, height, 0, 0, sourceWidth, sourceHeight, bits, bitmapInfo, DIB_RGB_COLORS, SRCCOPY);
    }
  };
  // The stretch-filter setting picks the scaling: 1 nearest, anything else
  // smooth (the engine passes 0 when the player asked for smoothing).
  if (api.SetStretchBltModeFunc != nullptr) {
    TypedEntry<int (*)(HDC, int)>(api.SetStretchBltModeFunc)(dc, g.stretchFilterMode == 1 ? COLORONCOLOR : HALFTONE);
  }

  // The 320 x 240 emulation comes first in a window or with resolution mode 0: the top-left 320 x
  // 240 pixels are doubled onto 640 x 480 at the window's origin.
  if ((MainWindow.windowed || g.resolutionModeEffective == 0) && g.emulation320x240) {
    stretchOnto(0, 0, 640, 480, 320, 240);
  } else if (MainWindow.windowed) {
    // A window at the screen size takes the unscaled copy. Other sizes are centred in the client
    // area, so a 640 x 480 picture in an 800 x 600 client lands at (80, 60), and a picture larger
    // than the client gets negative offsets.
    if (destWidth == screenWidth && destHeight == screenHeight) {
      copy(0, 0);
    } else {
      RECT client{};
      if (api.GetClientRectFunc != nullptr) api.GetClientRectFunc(window, &client);
      const int x = (client.right - client.left - destWidth) / 2;
      const int y = (client.bottom - client.top - destHeight) / 2;
      stretchOnto(x, y, destWidth, destHeight, screenWidth, screenHeight);
    }
  } else {
    // Each of these presents counts one down and paints the whole selected mode black before
    // drawing.
    if (DisplayList.borderClearCount > 0) {
      --DisplayList.borderClearCount;
      // After a display-mode change the window takes its client size again.
      ResizeMainWindowClient(0, 0);
      // The whole display black, as the stock black brush paints it.
      if (api.FillRectFunc != nullptr && api.GetStockObjectFunc != nullptr) {
        const RECT all{0, 0, g.selectedMode.width, g.selectedMode.height};
        TypedEntry<int (*)(HDC, const RECT*, HBRUSH)>(api.FillRectFunc)(
            dc, &all, static_cast<HBRUSH>(api.GetStockObjectFunc(BLACK_BRUSH)));
      }
    }
    // Mode 2 draws 1:1 at the top left. Modes 0, 1 and 3 stretch into the rectangle that
    // ComputeFullScreenDestRect leaves in destLeft to destBottom. Any other mode draws nothing.
    const int mode = g.resolutionModeEffective;
    if (mode == 2) {
      copy(0, 0);
    } else if (mode == 0 || mode == 1 || mode == 3) {
      ComputeFullScreenDestRect();
      stretchOnto(g.destLeft, g.destTop, g.destRight - g.destLeft, g.destBottom - g.destTop, screenWidth,
                  screenHeight);
    }
  }
  if (api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(window, dc);
  return 0;
}

// The timer is killed on entry and set again at the end, so each tick finishes before the next is
// scheduled. When the first draw target is not the front buffer, has a surface, or the window is
// layered, the function returns before setting the timer, so no further tick follows from this
// one.
void DisplayRefreshTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  const WinApiTable& api = WinAPIData;
  const HWND window = GetMainHwnd();
  if (api.KillTimerFunc != nullptr) api.KillTimerFunc(window, SCREEN_REFRESH_TIMER_ID);
  const RenderTargetSlot slot = DrawSettings.targetSlots[0];
  const bool layered = MainWindow.layeredColorKey != 0 || MainWindow.layeredPerPixelAlpha != 0;
  if (slot.handle != DRAW_TARGET_FRONT || slot.surface != 0 || layered) return;
  if (IsMainWindowActive()) {
    // The full-screen refresh runs only while the main window is active, with
    // refreshFlipInProgress set for the length of the flip.
    GraphicsSystem.refreshFlipInProgress = 1;
    FlipWithFullScreenRefresh();
    GraphicsSystem.refreshFlipInProgress = 0;
  }
  if (api.SetTimerFunc != nullptr) {
    api.SetTimerFunc(window, SCREEN_REFRESH_TIMER_ID, kRefreshTimerMs, DisplayRefreshTimerProc);
  }
}

}  // namespace MdLib
