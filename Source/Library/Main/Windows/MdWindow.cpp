// The main window's record, the system report written at start-up, COM for
// the main thread, and the start-up and shut-down of the window layer.
//
// The record outlives the window: settings the program makes before start-up
// (mode, style, title, scale, position, ...) are kept when start-up clears
// it, and the window handle stays in it after the window is destroyed until
// ShutdownMainWindow has released everything the layer started, so that an
// end after the user closed the window still stops the loading threads.
#include "MdWindow.h"

#include <cstring>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdLog.h"
#include "MdMemImgDrawFunction3.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "Win32Ole.h"

namespace MdLib {

MainWindowState MainWindow;
WindowGraphicsHooks WindowGraphics;
WindowMediaHooks WindowMedia;
TextInputHooks TextInput;
WindowServiceHooks WindowServices;

using namespace WindowDetail;

namespace {

// Version text printed by LogSystemInformation in the "Ver%s" line of the system report.
constexpr char16_t kLibraryVersion[] = u"3.24a";
// Class name used only when the program set neither a class name nor a title before
// StartupMainWindow.
constexpr char16_t kDefaultClassName[] = u"D123987X";
constexpr char16_t kDefaultTitle[] = u"MdLib";
// Resource id that IconResourceName uses in place of an icon id of 0.
constexpr int kDefaultIconId = 32512;

// Codes passed with the log text when start-up stops because another window with the class name
// exists, window creation fails, or the loading threads fail to start.
constexpr int kErrorDoubleStart = 16842754;
constexpr int kErrorWindowCreation = 16842755;
constexpr int kErrorLoadThreads = 16842756;

// Desktop composition is on until the program switches it.
int DesktopCompositionState = 1;

// The icon resource of an id (the default icon for 0).
LPCWSTR IconResourceName(int id) { return MAKEINTRESOURCEW(static_cast<WORD>(id != 0 ? id : kDefaultIconId)); }

// Copies at most MAINWINDOW_NAME_UNITS units and then writes the terminator at dest[i], so dest
// needs room for MAINWINDOW_NAME_UNITS + 1 units; a source of "abc" fills dest[0..2] and sets
// dest[3] to 0.
void CopyName(WCHAR* dest, const WCHAR* source) {
  int i = 0;
  for (; i < MAINWINDOW_NAME_UNITS && source[i] != 0; ++i) dest[i] = source[i];
  dest[i] = 0;
}

// Appends text to the end of dest within units units: the end search and the copy both stop at
// units - 1, so the terminator always lands inside the buffer; with units 64 and dest "Windows "
// (8 units), appending "11" writes dest[8..9] and dest[10] = 0.
void AppendText(WCHAR* dest, std::size_t units, const char16_t* text) {
  std::size_t at = 0;
  while (at + 1 < units && dest[at] != 0) ++at;
  for (; at + 1 < units && *text != 0; ++at, ++text) dest[at] = *text;
  dest[at] = 0;
}

// ---- the OS name of the system report ----

struct OsName {
  // Holds "Windows " plus the version word, truncated by AppendText to 63 units plus the
  // terminator.
  WCHAR text[64];
  // One of the OSVERSION_ values; LogOsName copies it to MainWindow only when known is 1, which
  // only SetOsName sets.
  int code;
  int known;
};

// Resets the text first, so the plain "Windows" that LogOsName starts with is replaced by the full
// name.
void SetOsName(OsName* name, const char16_t* word, int code) {
  name->text[0] = 0;
  AppendText(name->text, 64, u"Windows ");
  AppendText(name->text, 64, word);
  name->code = code;
  name->known = 1;
}

// Versions 6.x by their minor number.
void NameNt6(OsName* name, DWORD minor) {
  // Minor 4 and above are named 10, matching the 6.4 test in NameTrueVersion.
  switch (minor) {
    case 0: SetOsName(name, u"Vista", OSVERSION_VISTA); break;
    case 1: SetOsName(name, u"7", OSVERSION_WIN7); break;
    case 2: SetOsName(name, u"8", OSVERSION_WIN8); break;
    case 3: SetOsName(name, u"8.1", OSVERSION_WIN81); break;
    default: SetOsName(name, u"10", OSVERSION_WIN10); break;
  }
}

// Builds of 22000 or more are named 11; build 22621 gives "Windows 11" and build 19045 gives
// "Windows 10".
void NameNt10(OsName* name, DWORD build) {
  if (build >= 22000) {
    SetOsName(name, u"11", OSVERSION_WIN11);
  } else {
    SetOsName(name, u"10", OSVERSION_WIN10);
  }
}

// VerifyVersionInfoW on major and minor version with one condition.
bool VersionTest(DWORD major, DWORD minor, BYTE condition) {
  // Without VerSetConditionMask every test reports false, so NameTrueVersion falls through to its
  // last branch and names the system 8.
  if (WinAPIData.VerSetConditionMaskFunc == nullptr) return false;
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  // The same condition goes on both major and minor version; the result is true when the running
  // system meets that condition against major.minor.
  ULONGLONG mask = 0;
  mask = WinAPIData.VerSetConditionMaskFunc(mask, VER_MAJORVERSION, condition);
  mask = WinAPIData.VerSetConditionMaskFunc(mask, VER_MINORVERSION, condition);
  return WinVerifyVersionInfo(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

// Systems from 6.2 on report 6.2 to programs that do not declare themselves
// for newer versions; the true version comes from RtlGetVersion, or failing
// that from version tests.
void NameTrueVersion(OsName* name, DWORD* build) {
  if (WinAPIData.RtlGetVersionFunc != nullptr) {
    using RtlGetVersionType = LONG (*)(OSVERSIONINFOW*);
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    // Status 0 is success; on failure, and for versions other than 6.x or 10.0, naming continues
    // with the version tests below.
    if (TypedEntry<RtlGetVersionType>(WinAPIData.RtlGetVersionFunc)(reinterpret_cast<OSVERSIONINFOW*>(&info)) ==
        0) {
      *build = info.dwBuildNumber;
      if (info.dwMajorVersion == 6) {
        NameNt6(name, info.dwMinorVersion);
        return;
      }
      if (info.dwMajorVersion == 10 && info.dwMinorVersion == 0) {
        NameNt10(name, info.dwBuildNumber);
        return;
      }
    }
  }
  // The tests run from newest down and the first one that holds names the system; on 10.0 the
  // VER_GREATER test fails and the next one gives "10", while on 6.3 the tests fall through to
  // "8.1".
  if (VersionTest(10, 0, VER_GREATER)) {
    SetOsName(name, u"10 After", OSVERSION_WIN10);
  } else if (VersionTest(10, 0, VER_GREATER_EQUAL) || VersionTest(6, 4, VER_GREATER_EQUAL)) {
    SetOsName(name, u"10", OSVERSION_WIN10);
  } else if (VersionTest(6, 3, VER_GREATER_EQUAL)) {
    SetOsName(name, u"8.1", OSVERSION_WIN81);
  } else {
    SetOsName(name, u"8", OSVERSION_WIN8);
  }
}

void LogOsName() {
  AddLogTextUTF16(u"ＯＳ  ");
  OsName name = {};
  // Stays plain "Windows" with known 0 when no branch below matches, and osVersionCode then keeps
  // its earlier value.
  AppendText(name.text, 64, u"Windows");

  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  const bool haveVersion = WinGetVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
  // The build is read even when GetVersionEx fails (the zeroed info gives 0), but it is printed
  // only when haveVersion is true.
  DWORD build = info.dwBuildNumber;
  if (haveVersion) {
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    // Platform ids as in the Windows API: 0 for Win32s, 1 for the 9x family, 2 for NT.
    switch (info.dwPlatformId) {
      case 0:
        SetOsName(&name, u"3.1", OSVERSION_WIN31);
        break;
      case 1:
        // On the 9x family only the low word of dwBuildNumber is kept as the build.
        build &= 0xFFFF;
        if (minor == 0) {
          SetOsName(&name, u"95", OSVERSION_WIN95);
          if (info.szCSDVersion[0] == u'C') AppendText(name.text, 64, u" OSR2");
        } else if (minor == 10) {
          SetOsName(&name, u"98", OSVERSION_WIN98);
          if (info.szCSDVersion[0] == u'A') AppendText(name.text, 64, u" SE");
        } else if (minor == 90) {
          SetOsName(&name, u"Me", OSVERSION_WINME);
        }
        break;
      case 2:
        // A reported 6.2 or higher minor on major 6 goes to NameTrueVersion; a reported 10.0 fails
        // minor > 1 and is named by the major == 10 branch, and 6.0 or 6.1 by NameNt6.
        if (major > 5 && minor > 1) {
          NameTrueVersion(&name, &build);
        } else if (major == 3) {
          SetOsName(&name, u"NT 3.51", OSVERSION_NT351);
        } else if (major == 4) {
          SetOsName(&name, u"NT 4.0", OSVERSION_NT40);
        } else if (major == 5) {
          // Minor 0 names 2000 and any other minor on major 5 names XP.
          SetOsName(&name, minor == 0 ? u"2000" : u"XP", minor == 0 ? OSVERSION_WIN2000 : OSVERSION_WINXP);
        } else if (major == 6) {
          NameNt6(&name, minor);
        } else if (major == 10) {
          NameNt10(&name, build);
        }
        break;
      default:
        break;
    }
  }
  if (name.known) MainWindow.osVersionCode = name.code;

  if (haveVersion) {
    // The service-pack string from GetVersionEx follows the build; it is empty when the system
    // reports none.
    AddLogFormatUTF16(u"%s ( Build %d %s )", name.text, static_cast<int>(build), info.szCSDVersion);
  } else {
    AddLogFormatUTF16(u"%s", name.text);
  }
}

// ---- start-up steps ----

void LogMemoryStatus() {
  // total stays 0.0 unless GlobalMemoryStatusEx succeeds, and that zero selects the older
  // GlobalMemoryStatus path at the bottom.
  double total = 0.0;
  double available = 0.0;
  // osVersionCode is set by the system report and kept across the start-up clear, so
  // LogSystemInformation should run first for this test to see the real system.
  if (MainWindow.osVersionCode > OSVERSION_NT40) {
    HMODULE kernel = ::LoadLibraryA("Kernel32.dll");
    if (kernel != nullptr) {
      const FARPROC proc = ::GetProcAddress(kernel, "GlobalMemoryStatusEx");
      if (proc != nullptr) {
        MEMORYSTATUSEX status = {};
        status.dwLength = sizeof(status);
        if (TypedEntry<decltype(&::GlobalMemoryStatusEx)>(proc)(&status)) {
          // Bytes to megabytes by 1048576 (2^20); 8589934592 bytes prints as 8192.00MB.
          total = static_cast<double>(status.ullTotalPhys) / 1048576.0;
          available = static_cast<double>(status.ullAvailPhys) / 1048576.0;
          AddLogFormatUTF16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total, available);
        }
      }
      ::FreeLibrary(kernel);
    }
  }
  // Also taken when the Ex call ran but reported a total of zero; only this path also sends the
  // free amount to the debugger output.
  if (total == 0.0 && WinAPIData.GlobalMemoryStatusFunc != nullptr) {
    MEMORYSTATUS status = {};
    status.dwLength = sizeof(status);
    WinAPIData.GlobalMemoryStatusFunc(&status);
    total = static_cast<double>(status.dwTotalPhys) / 1048576.0;
    available = static_cast<double>(status.dwAvailPhys) / 1048576.0;
    AddLogFormatUTF16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total, available);
    WCHAR text[64];
    FormatWideStringN(text, 64, u"%.2fMB\n", available);
    WinOutputDebugString(text);
  }
}

// Counts the changes of the multimedia timer and of the performance counter
// for up to a second; the one that changes more often is the time base.
void ChooseTimer() {
  // Frequency stays 0 when QueryPerformanceFrequency is absent, and that zero makes the early
  // return below keep the multimedia timer.
  LARGE_INTEGER frequency = {};
  if (WinAPIData.QueryPerformanceFrequencyFunc != nullptr) WinAPIData.QueryPerformanceFrequencyFunc(&frequency);
  MainWindow.performanceFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
  MainWindow.performanceCounterUsed = 0;
  if (frequency.QuadPart == 0 || WinAPIData.timeGetTimeFunc == nullptr ||
      WinAPIData.QueryPerformanceCounterFunc == nullptr) {
    return;
  }

  AddLogTextUTF16(u"タイマーの精度を検査します\n");
  int i = 0;
  int j = 0;
  const DWORD start = WinAPIData.timeGetTimeFunc();
  DWORD lastTime = start;
  LARGE_INTEGER lastCount = {};
  WinAPIData.QueryPerformanceCounterFunc(&lastCount);
  // Samples both clocks until either has changed 60 times or one second passes by timeGetTime;
  // unsigned subtraction keeps the elapsed time right across a wrap of the millisecond count.
  while (i < 60 && j < 60) {
    const DWORD time = WinAPIData.timeGetTimeFunc();
    if (time - start >= 1000) break;
    if (time != lastTime) {
      lastTime = time;
      ++i;
    }
    LARGE_INTEGER count = {};
    WinAPIData.QueryPerformanceCounterFunc(&count);
    if (count.QuadPart != lastCount.QuadPart) {
      lastCount = count;
      ++j;
    }
  }
  AddLogFormatUTF16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", i, j);
  // A tie goes to the performance counter; for example, a timer that ticks once per millisecond
  // against a counter that changes on every read gives i near 0 and j of 60, which selects the
  // counter.
  if (i > j) {
    AddLogFormatUTF16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ",
                      static_cast<int>(MainWindow.timerPeriodMin));
  } else {
    MainWindow.performanceCounterUsed = 1;
    AddLogFormatUTF16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                      static_cast<double>(frequency.QuadPart) / 1000.0);
  }
}

// The client and window rectangles of a windowed window whose client area
// starts at (x, y).
void PlaceWindowedRects(int x, int y, int width, int height, RECT* window) {
  // Grows the client rectangle by the frame offsets; with frame (8, 31, 8, 8) and client 640x480
  // at (100, 100), the window is (92, 69)-(748, 588).
  window->left = x - MainWindow.frame.left;
  window->top = y - MainWindow.frame.top;
  window->right = x + width + MainWindow.frame.right;
  window->bottom = y + height + MainWindow.frame.bottom;
}

HWND CreateWindowedWindow(int baseWidth, int baseHeight) {
  AddLogTextUTF16(u"ウインドウモード起動用のウインドウを作成します\n");
  // Windowed start-up shows the cursor; full-screen start-up clears this flag.
  MainWindow.cursorRequested = 1;
  const WindowStylePreset& preset = GetWindowStylePreset(MainWindow.stylePreset);
  DWORD style = preset.windowedStyle;
  if (MainWindow.shownOnce) style |= WS_VISIBLE;
  if (MainWindow.userResize) style |= WS_THICKFRAME;
  const DWORD exStyle = preset.windowedExStyle;

  WindowDisplayInfo display;
  QueryCurrentDisplay(&display);
  ApplyDpiToScaleFactors(display);
  double scaleX = 1.0;
  double scaleY = 1.0;
  ReadStoredScaleFactors(&scaleX, &scaleY);
  // Scaling truncates: base 640x480 at factor 1.5 gives 960x720, and 1.25 times 641 gives 801.
  const int width = TruncateDoubleToInt(baseWidth * scaleX);
  const int height = TruncateDoubleToInt(baseHeight * scaleY);

  // AdjustWindowRectEx grows this rectangle by the frame of the style; without it the rectangle is
  // unchanged and StoreFrameOffsets derives offsets from the unchanged rectangle.
  RECT adjusted = {0, 0, width, height};
  if (WinAPIData.AdjustWindowRectExFunc != nullptr) {
    WinAPIData.AdjustWindowRectExFunc(&adjusted, style, FALSE, exStyle);
  }
  StoreFrameOffsets(adjusted, width, height);

  const int windowWidth = width + MainWindow.frame.left + MainWindow.frame.right;
  const int windowHeight = height + MainWindow.frame.top + MainWindow.frame.bottom;
  // Centres the whole window on the desktop; a 976-unit-wide window on a 1920-unit desktop starts
  // 472 units right of the display's left edge.
  const int x = display.rect.left + (display.desktopWidth - windowWidth) / 2;
  const int y = display.rect.top + (display.desktopHeight - windowHeight) / 2;
  RECT window;
  PlaceWindowedRects(x, y, width, height, &window);
  AddLogFormatUTF16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", static_cast<int>(window.left),
                    static_cast<int>(window.top), static_cast<int>(window.right), static_cast<int>(window.bottom));
  // A requested position moves the window's top-left corner, not the client area, to (requestedX,
  // requestedY) and keeps the window's size.
  if (MainWindow.positionRequested) {
    window.right += MainWindow.requestedX - window.left;
    window.bottom += MainWindow.requestedY - window.top;
    window.left = MainWindow.requestedX;
    window.top = MainWindow.requestedY;
  }
  // The client rectangle is derived from the final window position, so it follows a requested
  // position too.
  MainWindow.clientRect = {window.left + MainWindow.frame.left, window.top + MainWindow.frame.top,
                           window.left + MainWindow.frame.left + width, window.top + MainWindow.frame.top + height};

  return WinCreateWindowEx(exStyle, MainWindow.className, MainWindow.title, style, window.left, window.top,
                           window.right - window.left, window.bottom - window.top, nullptr, nullptr,
                           MainWindow.instance, nullptr);
}

HWND CreateFullScreenWindow(int baseWidth, int baseHeight) {
  AddLogTextUTF16(u"フルスクリーンモード用のウインドウを作成します\n");
  WindowDisplayInfo display;
  QueryCurrentDisplay(&display);
  // The factors matter for a later switch to windowed mode.
  ApplyDpiToScaleFactors(display);
  MainWindow.cursorRequested = 0;
  const WindowStylePreset& preset = GetWindowStylePreset(MainWindow.stylePreset);
  // The full-screen window sits at the display's origin with the unscaled base size.
  SetFullScreenClientRect(display, baseWidth, baseHeight);
  return WinCreateWindowEx(preset.fullScreenExStyle, MainWindow.className, MainWindow.title,
                           preset.fullScreenStyle, display.rect.left, display.rect.top, baseWidth, baseHeight,
                           nullptr, nullptr, MainWindow.instance, nullptr);
}

// The fields a program may set before start-up, kept across its clear.
void ClearKeepingSettings() {
  // Takes a full copy of the record before zeroing it; only the fields copied back below survive,
  // and every other field starts at zero.
  static MainWindowState kept;
  kept = MainWindow;
  std::memset(&MainWindow, 0, sizeof(MainWindow));
  MainWindowState& w = MainWindow;
  w.processorCount = kept.processorCount;
  std::memcpy(w.className, kept.className, sizeof(w.className));
  std::memcpy(w.title, kept.title, sizeof(w.title));
  w.titleSet = kept.titleSet;
  w.iconResourceId = kept.iconResourceId;
  w.windowed = kept.windowed;
  w.stylePreset = kept.stylePreset;
  w.runWhileInactive = kept.runWhileInactive;
  w.modelessDialog = kept.modelessDialog;
  w.osVersionCode = kept.osVersionCode;
  w.comInitialised = kept.comInitialised;
  w.timerPeriodSet = kept.timerPeriodSet;
  w.timerPeriodMin = kept.timerPeriodMin;
  w.cursorRequested = kept.cursorRequested;
  w.cursorClipped = kept.cursorClipped;
  // Factors the program did not set came from the DPI rule of the last
  // start-up, which applies them again.
  if (kept.scaleSet) {
    w.scaleX = kept.scaleX;
    w.scaleY = kept.scaleY;
    w.scaleSet = 1;
  }
  w.positionRequested = kept.positionRequested;
  w.requestedX = kept.requestedX;
  w.requestedY = kept.requestedY;
  w.userResize = kept.userResize;
  w.keepClientSize = kept.keepClientSize;
  w.procHook = kept.procHook;
  w.dropAcceptance = kept.dropAcceptance;
  // The applied-cursor state starts at -1 rather than at the zero the clear leaves.
  w.cursorApplied = -1;
}

void DeleteGdiObject(void* object) {
  using DeleteObjectType = BOOL (*)(void*);
  // Null objects and a missing DeleteObject are skipped, so callers may pass any field whether or
  // not it was created.
  if (object != nullptr && WinAPIData.DeleteObjectFunc != nullptr) {
    TypedEntry<DeleteObjectType>(WinAPIData.DeleteObjectFunc)(object);
  }
}

// Releases the optional features that exist (none in this system).
void ReleaseWindowFeatures() {
  MainWindowState& w = MainWindow;
  const WinApiTable& api = WinAPIData;
  if (w.windowRegion != nullptr) {
    // The window gives the region back to the system, which deletes it.
    using SetWindowRgnType = int (*)(HWND, HGDIOBJ, BOOL);
    if (api.SetWindowRgnFunc != nullptr) {
      // Passing a null region removes the window's region without a redraw.
      TypedEntry<SetWindowRgnType>(api.SetWindowRgnFunc)(w.mainWindow, nullptr, FALSE);
    }
    w.windowRegion = nullptr;
  }
  if (w.menu != nullptr) {
    using SetMenuType = BOOL (*)(HWND, HMENU);
    using DestroyMenuType = BOOL (*)(HMENU);
    // Detaches the menu from the window before destroying it.
    if (api.SetMenuFunc != nullptr) TypedEntry<SetMenuType>(api.SetMenuFunc)(w.mainWindow, nullptr);
    if (api.DestroyMenuFunc != nullptr) TypedEntry<DestroyMenuType>(api.DestroyMenuFunc)(w.menu);
    w.menu = nullptr;
    w.menuUsed = 0;
  }
  if (w.toolbarWindow != nullptr) {
    if (api.DestroyWindowFunc != nullptr) api.DestroyWindowFunc(w.toolbarWindow);
    w.toolbarWindow = nullptr;
  }
  DeleteGdiObject(w.toolbarBitmap);
  w.toolbarBitmap = nullptr;
}

void ReleaseDroppedFiles() {
  // Bounded by both the stored count and the array size, so a count above
  // MAINWINDOW_DROPPED_FILE_MAX frees only the array's entries.
  for (int i = 0; i < MainWindow.droppedFileCount && i < MAINWINDOW_DROPPED_FILE_MAX; ++i) {
    FreeMemoryBlock(MainWindow.droppedFiles[i]);
    MainWindow.droppedFiles[i] = nullptr;
  }
  MainWindow.droppedFileCount = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the procedure and style files
// ---------------------------------------------------------------------------

void WindowDetail::RequestLibraryEnd() {
  // Sets the window-layer end flag as well as the library-wide end request.
  MainWindow.windowEnd = 1;
  SetLibraryEndRequest();
}

// ---------------------------------------------------------------------------
// System report and COM
// ---------------------------------------------------------------------------

int LogSystemInformation() {
  // Loads the API table before any WinAPIData pointer is tested.
  MakeWinApiTablePresent();
  AddLogTextUTF16(u"システムの情報を出力します\n");
  IncreaseLogIndent();

  WCHAR line[64];
  FormatWideStringN(line, 64, u"ZEdirir Ver%s\n", kLibraryVersion);
  AddLogTextUTF16(line);

  SYSTEM_INFO system = {};
  if (WinAPIData.GetSystemInfoFunc != nullptr) WinAPIData.GetSystemInfoFunc(&system);
  // Stays 0 when GetSystemInfo is absent; the count is kept across the start-up clear and sizes
  // the loading threads in StartupMainWindow.
  MainWindow.processorCount = static_cast<int>(system.dwNumberOfProcessors);
  AddLogFormatUTF16(u"論理プロセッサの数 : %d", MainWindow.processorCount);

  // Sets MainWindow.osVersionCode, which LogMemoryStatus then uses to choose its memory query.
  LogOsName();

  if (WinAPIData.timeGetDevCapsFunc != nullptr && WinAPIData.timeBeginPeriodFunc != nullptr) {
    TIMECAPS caps = {};
    if (WinAPIData.timeGetDevCapsFunc(&caps, sizeof(caps)) == TIMERR_NOERROR) {
      // A period started by an earlier report is ended first, so that
      // periods never pile up.
      if (MainWindow.timerPeriodSet && WinAPIData.timeEndPeriodFunc != nullptr) {
        WinAPIData.timeEndPeriodFunc(MainWindow.timerPeriodMin);
      }
      MainWindow.timerPeriodMin = caps.wPeriodMin;
      // Marked as set only when timeBeginPeriod succeeds; ShutdownMainWindow ends the period with
      // the same timerPeriodMin.
      MainWindow.timerPeriodSet = WinAPIData.timeBeginPeriodFunc(caps.wPeriodMin) == TIMERR_NOERROR ? 1 : 0;
    }
  }

  DecreaseLogIndent();
  return 0;
}

int StartupCom() {
  MakeWinApiTablePresent();
  // A second start-up returns -1 without calling CoInitializeEx again, so one ShutdownCom balances
  // one successful StartupCom.
  if (MainWindow.comInitialised) return -1;
  AddLogTextUTF16(u"ＣＯＭの初期化... ");
  const HRESULT result = WinAPIData.CoInitializeExFunc != nullptr
                             ? WinAPIData.CoInitializeExFunc(nullptr, COINIT_APARTMENTTHREADED)
                             : E_FAIL;
  // Only negative HRESULTs count as failure, so S_FALSE from an already initialised thread is
  // accepted.
  if (result < 0) {
    AddLogTextUTF16(u"失敗\n");
    return -1;
  }
  AddLogTextUTF16(u"成功\n");
  MainWindow.comInitialised = 1;
  return 0;
}

int ShutdownCom() {
  MakeWinApiTablePresent();
  // Returns -1 without calling CoUninitialize when StartupCom has not succeeded since the last
  // shut-down.
  if (!MainWindow.comInitialised) return -1;
  if (WinAPIData.CoUninitializeFunc != nullptr) WinAPIData.CoUninitializeFunc();
  AddLogTextUTF16(u"ＣＯＭを終了... 完了\n");
  MainWindow.comInitialised = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Start-up and shut-down
// ---------------------------------------------------------------------------

int StartupMainWindow() {
  // Runs first so that only the kept settings survive from any earlier start-up.
  ClearKeepingSettings();
  MainWindowState& w = MainWindow;

  MakeWinApiTablePresent();
  w.instance = WinGetModuleHandle(nullptr);
  w.mainThreadId = WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
  // The async loader is given the main thread's id before any loading thread starts at the end of
  // start-up.
  InitializeAsyncLoad(w.mainThreadId);
  InitializeFileAccess();

  // The double-start check below looks for this name, so two programs with the same title count as
  // a double start.
  if (w.className[0] == 0) CopyName(w.className, w.titleSet ? w.title : kDefaultClassName);

  LogMemoryStatus();

  int baseWidth = 0;
  int baseHeight = 0;
  QueryWindowClientBaseSize(&baseWidth, &baseHeight);

  ChooseTimer();

  if (WindowServices.seedMersenneTwister != nullptr) {
    // Seeded from the current millisecond count, and only when a seeding hook is installed.
    WindowServices.seedMersenneTwister(static_cast<std::uint32_t>(GetMillisecondCount()));
  }

  // Turns the screensaver off while the window runs; ShutdownMainWindow turns it back on.
  WinSystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDWININICHANGE);

  AddLogTextUTF16(u"ソフトの二重起動検査... ");
  // When another window with this class name exists, start-up stops before registering a class or
  // creating a window.
  if (WinFindWindow(w.className, nullptr) != nullptr) {
    AddLogTextUTF16WithError(kErrorDoubleStart, u"二重起動されています、ソフトを終了します\n");
    RequestLibraryEnd();
    return -1;
  }
  AddLogTextUTF16(u"二重起動はされていませんでした\n");

  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = w.instance;
  windowClass.hIcon = WinLoadIcon(w.instance, IconResourceName(w.iconResourceId));
  windowClass.hCursor = WinLoadCursor(nullptr, IDC_ARROW);
  // The null brush leaves the class without a background fill.
  windowClass.hbrBackground = WinAPIData.GetStockObjectFunc != nullptr
                                  ? static_cast<HBRUSH>(WinAPIData.GetStockObjectFunc(NULL_BRUSH))
                                  : nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = w.className;
  AddLogTextUTF16(u"ウインドウクラスを登録します... ");
  if (WinRegisterClassEx(&windowClass) != 0) {
    AddLogTextUTF16(u"登録に成功しました\n");
  } else {
    // The window creation below then fails and reports it.
    RequestLibraryEnd();
  }

  // Runs after the class name is chosen, so an untitled program uses the default class name rather
  // than the default title.
  if (!w.titleSet) CopyName(w.title, kDefaultTitle);

  // Set during creation and the first size processing; it is cleared on the failure path and after
  // ProcessWindowSize.
  w.creating = 1;
  const HWND window = w.windowed ? CreateWindowedWindow(baseWidth, baseHeight)
                                 : CreateFullScreenWindow(baseWidth, baseHeight);
  if (window == nullptr) {
    w.creating = 0;
    RequestLibraryEnd();
    AddLogTextUTF16WithError(kErrorWindowCreation, u"ウインドウの作成に失敗しました\n");
    return -1;
  }
  w.mainWindow = window;
  AddLogTextUTF16(u"ウインドウの作成に成功しました\n");

  AddLogTextUTF16(u"ウインドウを表示します\n");
  if (WinAPIData.ShowWindowFunc != nullptr) {
    WinAPIData.ShowWindowFunc(window, GetWindowStylePreset(w.stylePreset).showCommand);
  }
  if (WinAPIData.UpdateWindowFunc != nullptr) WinAPIData.UpdateWindowFunc(window);
  w.visibleSinceStartup = 1;
  if (WinAPIData.RegisterTouchWindowFunc != nullptr) WinAPIData.RegisterTouchWindowFunc(window, 0);

  w.closing = 0;
  w.destroyed = 0;
  w.active = 1;

  // Exclusive full screen hides the cursor and skips reading the client rectangle on screen.
  const int exclusive = IsExclusiveFullScreen();
  if (exclusive) {
    AddLogTextUTF16(u"カーソルを不可視にしました\n");
    if (WinAPIData.SetCursorFunc != nullptr) WinAPIData.SetCursorFunc(nullptr);
  }

  AddLogTextUTF16(u"ＩＭＥを無効にしました\n");
  if (WinAPIData.WINNLSEnableIMEFunc != nullptr) {
    // The IME stays off unless the text-input hook reports that it is in use.
    const int imeUse = TextInput.isImeUseEnabled != nullptr ? TextInput.isImeUseEnabled() : 0;
    WinAPIData.WINNLSEnableIMEFunc(window, imeUse ? TRUE : FALSE);
  }

  if (!exclusive) ReadClientRectOnScreen();

  ShowMouseCursor(-1);
  w.closeState = MAINWINDOW_CLOSE_NONE;
  if (WinAPIData.BringWindowToTopFunc != nullptr) WinAPIData.BringWindowToTopFunc(window);
  ProcessWindowSize();
  w.creating = 0;
  // Cleared so a requested position applies to one start-up only; later start-ups centre the
  // window unless it is requested again.
  w.positionRequested = 0;
  ApplyFileDropAcceptance();

  // On failure the window stays in the record, so ShutdownMainWindow still releases it.
  if (StartAsyncLoadThreads(w.processorCount) != 0) {
    AddLogTextUTF16WithError(kErrorLoadThreads, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    RequestLibraryEnd();
    return -1;
  }
  return 0;
}

int ShutdownMainWindow() {
  MakeWinApiTablePresent();
  MainWindowState& w = MainWindow;
  const HWND window = w.mainWindow;
  // With no window nothing was started, or shut-down already ran; a second call returns here.
  if (window == nullptr) return 0;
  AddLogTextUTF16(u"ウィンドウ関連の終了処理... ");

  // Turns the screensaver back on, undoing start-up.
  WinSystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDWININICHANGE);

  if (WinAPIData.WINNLSEnableIMEFunc != nullptr) WinAPIData.WINNLSEnableIMEFunc(window, TRUE);
  ShowMouseCursor(1);
  ReleaseWindowFeatures();

  // WM_CLOSE is posted only once, even if the window is already closing.
  if (!w.closing) {
    w.closing = 1;
    WinPostMessage(window, WM_CLOSE, 0, 0);
  }
  // A window that is already gone (or a layer without IsWindow that lost
  // it) cannot receive the close; the loop then stops with the pump's end.
  while (!w.destroyed && PumpWindowMessagesCore() == 0) {
    if (WinAPIData.IsWindowFunc != nullptr && !WinAPIData.IsWindowFunc(window)) break;
  }
  // Unregistering runs after the wait so the class has no window left.
  WinUnregisterClass(w.className, w.instance);

  if (TextInput.releaseAllKeyInputHandles != nullptr) TextInput.releaseAllKeyInputHandles();
  if (w.inactiveGraph != 0) {
    if (WindowGraphics.disposeGraph != nullptr) WindowGraphics.disposeGraph(w.inactiveGraph);
    w.inactiveGraph = 0;
  }
  ReleaseDroppedFiles();

  // The loading threads are closed before file access and the async loader they use are torn down.
  CloseAsyncLoadThreads();
  TerminateFileAccess();
  TerminateAsyncLoad();

  // Ends the timer period that LogSystemInformation began.
  if (w.timerPeriodSet && WinAPIData.timeEndPeriodFunc != nullptr) {
    WinAPIData.timeEndPeriodFunc(w.timerPeriodMin);
  }
  w.timerPeriodSet = 0;
  DeleteGdiObject(w.layeredBitmap);
  w.layeredBitmap = nullptr;

  // Cleared last, after every release above, which is the point at which an end after the user
  // closed the window has stopped the loading threads.
  w.mainWindow = nullptr;
  AddLogTextUTF16(u"完了\n");
  return 0;
}

// Attaches the window's input thread to the foreground thread and sets the foreground lock timeout
// to zero around SetForegroundWindow, then restores both.
int ForceWindowToForeground(HWND window, int topmost) {
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  const HWND foreground = api.GetForegroundWindowFunc != nullptr ? api.GetForegroundWindowFunc() : nullptr;
  DWORD ownThread = 0;
  DWORD foregroundThread = 0;
  if (api.GetWindowThreadProcessIdFunc != nullptr) {
    ownThread = api.GetWindowThreadProcessIdFunc(window, nullptr);
    if (foreground != nullptr) foregroundThread = api.GetWindowThreadProcessIdFunc(foreground, nullptr);
  }
  const bool attach = api.AttachThreadInputFunc != nullptr && ownThread != 0 && foregroundThread != 0 &&
                      ownThread != foregroundThread;
  // Attaches only when both thread ids are known and differ, and detaches under the same
  // condition.
  if (attach) api.AttachThreadInputFunc(ownThread, foregroundThread, TRUE);

  DWORD timeout = 0;
  // Reads the current lock timeout and sets it to zero (a null value), then passes the saved value
  // back as a pointer-sized number.
  WinSystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  WinSystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  if (api.SetForegroundWindowFunc != nullptr) api.SetForegroundWindowFunc(window);
  WinSystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                          reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(timeout)), 0);

  if (attach) api.AttachThreadInputFunc(ownThread, foregroundThread, FALSE);

  // The topmost order is applied to MainWindow.mainWindow, not to the window argument, and without
  // activating it.
  if (topmost && api.SetWindowPosFunc != nullptr && MainWindow.mainWindow != nullptr) {
    api.SetWindowPosFunc(MainWindow.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Queries and setters
// ---------------------------------------------------------------------------

HWND GetMainHwnd() { return MainWindow.mainWindow; }
HWND GetOutputTargetHwnd() { return MainWindow.mainWindow; }
int IsWindowedMode() { return MainWindow.windowed; }
int IsMainWindowActive() { return MainWindow.active; }
int IsWindowClosing() { return MainWindow.closing; }
int GetRunWhileInactive() { return MainWindow.runWhileInactive; }
int GetMouseCursorVisibleFlag() { return MainWindow.cursorRequested; }

int GetMainWindowOrigin(int* x, int* y) {
  MakeWinApiTablePresent();
  RECT rect = {};
  if (MainWindow.mainWindow != nullptr && WinAPIData.GetWindowRectFunc != nullptr) {
    WinAPIData.GetWindowRectFunc(MainWindow.mainWindow, &rect);
  }
  // Both outputs are 0 when there is no window or GetWindowRect is absent.
  if (x != nullptr) *x = rect.left;
  if (y != nullptr) *y = rect.top;
  return 0;
}

int TakeWindowCloseRequest(int reset) {
  // Closing is not left to the program: the request stays visible (also
  // with reset) until the library ends.
  static_cast<void>(reset);
  return MainWindow.closeState == MAINWINDOW_CLOSE_BUTTON ? 1 : 0;
}

int SetRunWhileInactive(int flag) {
  MainWindow.runWhileInactive = flag;
  return 0;
}

int SetModelessDialogHwnd(HWND window) {
  MainWindow.modelessDialog = window;
  return 0;
}

int SetMainWindowTitle(const char* text) {
  MakeWinApiTablePresent();
  if (text == nullptr) return -1;
  // Texts of up to 496 bytes convert on the stack; the buffer holds the
  // units of any of them (at most one per byte) with the terminator.
  const int length = static_cast<int>(std::strlen(text));
  WCHAR local[512];
  WCHAR* converted = local;
  int size = static_cast<int>(sizeof(local));
  // A text of 496 bytes gives 512 and stays on the stack; 497 bytes gives a heap buffer of
  // 2*497+32 = 1026 bytes. size is a byte count either way.
  if (length + 16 > 512) {
    size = 2 * length + 32;
    converted = static_cast<WCHAR*>(AllocMemoryBlock(static_cast<std::size_t>(size), __FILE__, __LINE__));
    if (converted == nullptr) return -1;
  }
  converted[0] = 0;
  TranscodeString(text, -1, GetLibraryCharCode(), converted, size, MD_CHARCODE_UTF16LE);
  // Titles longer than MAINWINDOW_NAME_UNITS units are truncated.
  CopyName(MainWindow.title, converted);
  if (converted != local) FreeMemoryBlock(converted);

  // titleSet also makes this title the class name of a later start-up that has no class name.
  MainWindow.titleSet = 1;
  if (MainWindow.mainWindow != nullptr) WinSetWindowText(MainWindow.mainWindow, MainWindow.title);
  return 0;
}

int SetWindowTitleText(const char* text) { return SetMainWindowTitle(text); }

int SetMainWindowIconResource(int id) {
  MakeWinApiTablePresent();
  // The id is stored for class registration at the next start-up; a live window has its class icon
  // replaced now.
  MainWindow.iconResourceId = id;
  if (MainWindow.mainWindow != nullptr) {
    const HICON icon = WinLoadIcon(MainWindow.instance, IconResourceName(id));
    WinSetClassLong(MainWindow.mainWindow, GCL_HICON, reinterpret_cast<LONG_PTR>(icon));
  }
  return 0;
}

int ApplyFileDropAcceptance() {
  MakeWinApiTablePresent();
  if (MainWindow.mainWindow != nullptr && WinAPIData.DragAcceptFilesFunc != nullptr) {
    using DragAcceptFilesType = void (*)(HWND, BOOL);
    TypedEntry<DragAcceptFilesType>(WinAPIData.DragAcceptFilesFunc)(MainWindow.mainWindow,
                                                                    MainWindow.dropAcceptance ? TRUE : FALSE);
  }
  return 0;
}

int SetDesktopCompositionEnabled(int flag) {
  MakeWinApiTablePresent();
  const int state = flag ? 1 : 0;
  // Returns early when the state matches; the state is recorded even when DwmEnableComposition is
  // absent.
  if (state == DesktopCompositionState) return 0;
  if (WinAPIData.DwmEnableCompositionFunc != nullptr) {
    using DwmEnableCompositionType = HRESULT (*)(UINT);
    TypedEntry<DwmEnableCompositionType>(WinAPIData.DwmEnableCompositionFunc)(static_cast<UINT>(state));
  }
  DesktopCompositionState = state;
  return 0;
}

int MeasureToolbarHeight() {
  // Returns 0 when there is no toolbar or no GetWindowRect.
  if (MainWindow.toolbarWindow == nullptr || WinAPIData.GetWindowRectFunc == nullptr) return 0;
  RECT rect = {};
  WinAPIData.GetWindowRectFunc(MainWindow.toolbarWindow, &rect);
  return rect.bottom - rect.top;
}

// ---------------------------------------------------------------------------
// Utilities
// ---------------------------------------------------------------------------

void ConvertFileTimeToDate(const std::uint64_t* fileTime, FileDate* date) {
  if (date == nullptr) return;
  // The date is zeroed first, so any early return leaves every field at 0.
  std::memset(date, 0, sizeof(*date));
  if (fileTime == nullptr) return;
  MakeWinApiTablePresent();
  if (WinAPIData.FileTimeToLocalFileTimeFunc == nullptr || WinAPIData.FileTimeToSystemTimeFunc == nullptr) return;
  FILETIME utc;
  // Splits the 64-bit count into halves; 0x0000000100000002 gives high 1 and low 2.
  utc.dwLowDateTime = static_cast<DWORD>(*fileTime & 0xFFFFFFFFu);
  utc.dwHighDateTime = static_cast<DWORD>(*fileTime >> 32);
  FILETIME local = {};
  SYSTEMTIME time = {};
  // Converts to local time before splitting into calendar fields, so the date shows the local
  // clock.
  if (!WinAPIData.FileTimeToLocalFileTimeFunc(&utc, &local)) return;
  if (!WinAPIData.FileTimeToSystemTimeFunc(&local, &time)) return;
  date->Year = time.wYear;
  date->Month = time.wMonth;
  date->Day = time.wDay;
  date->Hour = time.wHour;
  date->Minute = time.wMinute;
  date->Second = time.wSecond;
}

}  // namespace MdLib
