// The Windows function table and the wide/ANSI wrappers.
#include "MdWinAPI.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdMemory.h"

namespace MdLib {

// The one table every wrapper reads: the module handles, the function entries, LoadedFlag and
// UseWideFlag. As a global it starts zeroed, so every entry is null before LoadWinApiTable runs.
WinApiTable WinAPIData;

namespace {

// Pairs an exported name with the place where its address is stored in WinAPIData. The offset lets
// one loop fill entries of every function type.
struct WinApiFunctionEntry {
  // The exported name, handed to GetProcAddress exactly as written.
  const char* name;
  std::size_t offset;   // of the entry within WinApiTable
};

// One DLL: the name given to LoadLibraryA, where its HMODULE lives in WinAPIData, and its list of
// functions.
struct WinApiModuleEntry {
  const char* name;
  // Offset of the HMODULE slot, read and written through ModuleSlot.
  std::size_t handleOffset;
  // The module's entries in table order. functionCount is taken from the array with std::size in
  // kModules, so the two cannot drift apart.
  const WinApiFunctionEntry* functions;
  std::size_t functionCount;
};

// Modules in loading order, each with its functions in table order.
const WinApiFunctionEntry kWs2_32Functions[] = {
    {"WSAGetLastError", offsetof(WinApiTable, WSAGetLastErrorFunc)},
    {"WSAStartup", offsetof(WinApiTable, WSAStartupFunc)},
    {"WSACleanup", offsetof(WinApiTable, WSACleanupFunc)},
    {"WSAAsyncSelect", offsetof(WinApiTable, WSAAsyncSelectFunc)},
    {"getaddrinfo", offsetof(WinApiTable, getaddrinfoFunc)},
    {"freeaddrinfo", offsetof(WinApiTable, freeaddrinfoFunc)},
    {"gethostbyaddr", offsetof(WinApiTable, gethostbyaddrFunc)},
    {"gethostbyname", offsetof(WinApiTable, gethostbynameFunc)},
    {"gethostname", offsetof(WinApiTable, gethostnameFunc)},
    {"ntohs", offsetof(WinApiTable, ntohsFunc)},
    {"htons", offsetof(WinApiTable, htonsFunc)},
    {"connect", offsetof(WinApiTable, connectFunc)},
    {"socket", offsetof(WinApiTable, socketFunc)},
    {"send", offsetof(WinApiTable, sendFunc)},
    {"sendto", offsetof(WinApiTable, sendtoFunc)},
    {"recvfrom", offsetof(WinApiTable, recvfromFunc)},
    {"accept", offsetof(WinApiTable, acceptFunc)},
    {"closesocket", offsetof(WinApiTable, closesocketFunc)},
    {"shutdown", offsetof(WinApiTable, shutdownFunc)},
    {"listen", offsetof(WinApiTable, listenFunc)},
    {"bind", offsetof(WinApiTable, bindFunc)},
    {"inet_addr", offsetof(WinApiTable, inet_addrFunc)},
    {"recv", offsetof(WinApiTable, recvFunc)},
    {"setsockopt", offsetof(WinApiTable, setsockoptFunc)},
};
// The wide forms are looked up by their exported W names. A name the DLL does not export leaves
// its entry null.
const WinApiFunctionEntry kImm32Functions[] = {
    {"ImmAssociateContext", offsetof(WinApiTable, ImmAssociateContextFunc)},
    {"ImmGetContext", offsetof(WinApiTable, ImmGetContextFunc)},
    {"ImmReleaseContext", offsetof(WinApiTable, ImmReleaseContextFunc)},
    {"ImmGetOpenStatus", offsetof(WinApiTable, ImmGetOpenStatusFunc)},
    {"ImmGetConversionStatus", offsetof(WinApiTable, ImmGetConversionStatusFunc)},
    {"ImmNotifyIME", offsetof(WinApiTable, ImmNotifyIMEFunc)},
    {"ImmSetOpenStatus", offsetof(WinApiTable, ImmSetOpenStatusFunc)},
    {"ImmGetCandidateListW", offsetof(WinApiTable, ImmGetCandidateListWFunc)},
    {"ImmGetCandidateListCountW", offsetof(WinApiTable, ImmGetCandidateListCountWFunc)},
    {"ImmGetCompositionStringW", offsetof(WinApiTable, ImmGetCompositionStringWFunc)},
    {"ImmSetCompositionStringW", offsetof(WinApiTable, ImmSetCompositionStringWFunc)},
};
// winmm is index 2 in kModules, so FreeWinApiTable frees it right after dwmapi.
const WinApiFunctionEntry kWinmmFunctions[] = {
    {"timeSetEvent", offsetof(WinApiTable, timeSetEventFunc)},
    {"timeKillEvent", offsetof(WinApiTable, timeKillEventFunc)},
    {"timeBeginPeriod", offsetof(WinApiTable, timeBeginPeriodFunc)},
    {"timeEndPeriod", offsetof(WinApiTable, timeEndPeriodFunc)},
    {"timeGetTime", offsetof(WinApiTable, timeGetTimeFunc)},
    {"timeGetDevCaps", offsetof(WinApiTable, timeGetDevCapsFunc)},
    {"joyGetPosEx", offsetof(WinApiTable, joyGetPosExFunc)},
    {"joyGetDevCapsW", offsetof(WinApiTable, joyGetDevCapsWFunc)},
    {"mciSendCommandW", offsetof(WinApiTable, mciSendCommandWFunc)},
    {"waveOutOpen", offsetof(WinApiTable, waveOutOpenFunc)},
    {"waveOutClose", offsetof(WinApiTable, waveOutCloseFunc)},
    {"waveOutPrepareHeader", offsetof(WinApiTable, waveOutPrepareHeaderFunc)},
    {"waveOutUnprepareHeader", offsetof(WinApiTable, waveOutUnprepareHeaderFunc)},
    {"waveOutWrite", offsetof(WinApiTable, waveOutWriteFunc)},
    {"waveOutReset", offsetof(WinApiTable, waveOutResetFunc)},
};
// Both the A and W forms are listed for the functions the wrappers below choose between by
// UseWideFlag. GetCurrentDirectoryW is also the probe that sets that flag.
const WinApiFunctionEntry kKernel32Functions[] = {
    {"GetModuleHandleA", offsetof(WinApiTable, GetModuleHandleAFunc)},
    {"GetModuleHandleW", offsetof(WinApiTable, GetModuleHandleWFunc)},
    {"VerifyVersionInfoA", offsetof(WinApiTable, VerifyVersionInfoAFunc)},
    {"VerifyVersionInfoW", offsetof(WinApiTable, VerifyVersionInfoWFunc)},
    {"VerSetConditionMask", offsetof(WinApiTable, VerSetConditionMaskFunc)},
    {"CreateEventA", offsetof(WinApiTable, CreateEventAFunc)},
    {"SetEvent", offsetof(WinApiTable, SetEventFunc)},
    {"ResetEvent", offsetof(WinApiTable, ResetEventFunc)},
    {"CreateThread", offsetof(WinApiTable, CreateThreadFunc)},
    {"SetThreadPriority", offsetof(WinApiTable, SetThreadPriorityFunc)},
    {"GetThreadPriority", offsetof(WinApiTable, GetThreadPriorityFunc)},
    {"ExitThread", offsetof(WinApiTable, ExitThreadFunc)},
    {"GetExitCodeThread", offsetof(WinApiTable, GetExitCodeThreadFunc)},
    {"GetCurrentThread", offsetof(WinApiTable, GetCurrentThreadFunc)},
    {"GetCurrentThreadId", offsetof(WinApiTable, GetCurrentThreadIdFunc)},
    {"SuspendThread", offsetof(WinApiTable, SuspendThreadFunc)},
    {"ResumeThread", offsetof(WinApiTable, ResumeThreadFunc)},
    {"WaitForSingleObject", offsetof(WinApiTable, WaitForSingleObjectFunc)},
    {"WaitForMultipleObjects", offsetof(WinApiTable, WaitForMultipleObjectsFunc)},
    {"CreateWaitableTimerExW", offsetof(WinApiTable, CreateWaitableTimerExWFunc)},
    {"SetWaitableTimer", offsetof(WinApiTable, SetWaitableTimerFunc)},
    {"GetProcessHeap", offsetof(WinApiTable, GetProcessHeapFunc)},
    {"HeapAlloc", offsetof(WinApiTable, HeapAllocFunc)},
    {"HeapFree", offsetof(WinApiTable, HeapFreeFunc)},
    {"VirtualAlloc", offsetof(WinApiTable, VirtualAllocFunc)},
    {"VirtualFree", offsetof(WinApiTable, VirtualFreeFunc)},
    {"VirtualQuery", offsetof(WinApiTable, VirtualQueryFunc)},
    {"GlobalAlloc", offsetof(WinApiTable, GlobalAllocFunc)},
    {"GlobalFree", offsetof(WinApiTable, GlobalFreeFunc)},
    {"GlobalLock", offsetof(WinApiTable, GlobalLockFunc)},
    {"GlobalUnlock", offsetof(WinApiTable, GlobalUnlockFunc)},
    {"GlobalSize", offsetof(WinApiTable, GlobalSizeFunc)},
    {"CreateSemaphoreA", offsetof(WinApiTable, CreateSemaphoreAFunc)},
    {"ReleaseSemaphore", offsetof(WinApiTable, ReleaseSemaphoreFunc)},
    {"GetVersionExA", offsetof(WinApiTable, GetVersionExAFunc)},
    {"GetVersionExW", offsetof(WinApiTable, GetVersionExWFunc)},
    {"GetSystemInfo", offsetof(WinApiTable, GetSystemInfoFunc)},
    {"lstrlenA", offsetof(WinApiTable, lstrlenAFunc)},
    {"lstrlenW", offsetof(WinApiTable, lstrlenWFunc)},
    {"lstrcmpA", offsetof(WinApiTable, lstrcmpAFunc)},
    {"lstrcmpW", offsetof(WinApiTable, lstrcmpWFunc)},
    {"lstrcpyA", offsetof(WinApiTable, lstrcpyAFunc)},
    {"lstrcpyW", offsetof(WinApiTable, lstrcpyWFunc)},
    {"lstrcpynA", offsetof(WinApiTable, lstrcpynAFunc)},
    {"lstrcpynW", offsetof(WinApiTable, lstrcpynWFunc)},
    {"GetTickCount", offsetof(WinApiTable, GetTickCountFunc)},
    {"QueryPerformanceCounter", offsetof(WinApiTable, QueryPerformanceCounterFunc)},
    {"QueryPerformanceFrequency", offsetof(WinApiTable, QueryPerformanceFrequencyFunc)},
    {"CloseHandle", offsetof(WinApiTable, CloseHandleFunc)},
    {"GetTempPathA", offsetof(WinApiTable, GetTempPathAFunc)},
    {"GetTempPathW", offsetof(WinApiTable, GetTempPathWFunc)},
    {"GetTempFileNameA", offsetof(WinApiTable, GetTempFileNameAFunc)},
    {"GetTempFileNameW", offsetof(WinApiTable, GetTempFileNameWFunc)},
    {"CreateFileA", offsetof(WinApiTable, CreateFileAFunc)},
    {"CreateFileW", offsetof(WinApiTable, CreateFileWFunc)},
    {"DeleteFileA", offsetof(WinApiTable, DeleteFileAFunc)},
    {"DeleteFileW", offsetof(WinApiTable, DeleteFileWFunc)},
    {"MoveFileExA", offsetof(WinApiTable, MoveFileExAFunc)},
    {"MoveFileExW", offsetof(WinApiTable, MoveFileExWFunc)},
    {"GetFileSize", offsetof(WinApiTable, GetFileSizeFunc)},
    {"WriteFile", offsetof(WinApiTable, WriteFileFunc)},
    {"ReadFile", offsetof(WinApiTable, ReadFileFunc)},
    {"SetFilePointer", offsetof(WinApiTable, SetFilePointerFunc)},
    {"FindFirstFileA", offsetof(WinApiTable, FindFirstFileAFunc)},
    {"FindFirstFileW", offsetof(WinApiTable, FindFirstFileWFunc)},
    {"FindNextFileA", offsetof(WinApiTable, FindNextFileAFunc)},
    {"FindNextFileW", offsetof(WinApiTable, FindNextFileWFunc)},
    {"FindClose", offsetof(WinApiTable, FindCloseFunc)},
    {"SetCurrentDirectoryA", offsetof(WinApiTable, SetCurrentDirectoryAFunc)},
    {"SetCurrentDirectoryW", offsetof(WinApiTable, SetCurrentDirectoryWFunc)},
    {"GetCurrentDirectoryA", offsetof(WinApiTable, GetCurrentDirectoryAFunc)},
    {"GetCurrentDirectoryW", offsetof(WinApiTable, GetCurrentDirectoryWFunc)},
    {"Sleep", offsetof(WinApiTable, SleepFunc)},
    {"InitializeCriticalSection", offsetof(WinApiTable, InitializeCriticalSectionFunc)},
    {"DeleteCriticalSection", offsetof(WinApiTable, DeleteCriticalSectionFunc)},
    {"EnterCriticalSection", offsetof(WinApiTable, EnterCriticalSectionFunc)},
    {"LeaveCriticalSection", offsetof(WinApiTable, LeaveCriticalSectionFunc)},
    {"ExitProcess", offsetof(WinApiTable, ExitProcessFunc)},
    {"LoadResource", offsetof(WinApiTable, LoadResourceFunc)},
    {"FindResourceA", offsetof(WinApiTable, FindResourceAFunc)},
    {"FindResourceW", offsetof(WinApiTable, FindResourceWFunc)},
    {"LockResource", offsetof(WinApiTable, LockResourceFunc)},
    {"SizeofResource", offsetof(WinApiTable, SizeofResourceFunc)},
    {"GetOEMCP", offsetof(WinApiTable, GetOEMCPFunc)},
    {"OutputDebugStringA", offsetof(WinApiTable, OutputDebugStringAFunc)},
    {"OutputDebugStringW", offsetof(WinApiTable, OutputDebugStringWFunc)},
    {"GlobalMemoryStatus", offsetof(WinApiTable, GlobalMemoryStatusFunc)},
    {"MulDiv", offsetof(WinApiTable, MulDivFunc)},
    {"GetLocalTime", offsetof(WinApiTable, GetLocalTimeFunc)},
    {"GetSystemPowerStatus", offsetof(WinApiTable, GetSystemPowerStatusFunc)},
    {"FileTimeToLocalFileTime", offsetof(WinApiTable, FileTimeToLocalFileTimeFunc)},
    {"FileTimeToSystemTime", offsetof(WinApiTable, FileTimeToSystemTimeFunc)},
    {"GetLastError", offsetof(WinApiTable, GetLastErrorFunc)},
    {"MultiByteToWideChar", offsetof(WinApiTable, MultiByteToWideCharFunc)},
};
// CoCreateInstance is called only through CallCoCreateInstance, which checks this entry for null.
const WinApiFunctionEntry kOle32Functions[] = {
    {"CoCreateInstance", offsetof(WinApiTable, CoCreateInstanceFunc)},
    {"CoTaskMemAlloc", offsetof(WinApiTable, CoTaskMemAllocFunc)},
    {"CoTaskMemFree", offsetof(WinApiTable, CoTaskMemFreeFunc)},
    {"CoInitializeEx", offsetof(WinApiTable, CoInitializeExFunc)},
    {"CoFreeUnusedLibraries", offsetof(WinApiTable, CoFreeUnusedLibrariesFunc)},
    {"CoUninitialize", offsetof(WinApiTable, CoUninitializeFunc)},
    {"CLSIDFromString", offsetof(WinApiTable, CLSIDFromStringFunc)},
};
const WinApiFunctionEntry kOleaut32Functions[] = {
    {"SysAllocString", offsetof(WinApiTable, SysAllocStringFunc)},
    {"SysFreeString", offsetof(WinApiTable, SysFreeStringFunc)},
    {"VariantClear", offsetof(WinApiTable, VariantClearFunc)},
    {"VariantInit", offsetof(WinApiTable, VariantInitFunc)},
};
const WinApiFunctionEntry kComctl32Functions[] = {
    {"InitCommonControls", offsetof(WinApiTable, InitCommonControlsFunc)},
};
// Loaded through a second slot, Ole32_2DLL, under the name Ole32.dll. Windows matches module names
// without regard to case, so this is the same DLL as ole32.dll. Each slot holds its own reference,
// and FreeWinApiTable releases each one.
const WinApiFunctionEntry kOle32_2Functions[] = {
    {"CoSetProxyBlanket", offsetof(WinApiTable, CoSetProxyBlanketFunc)},
    {"PropVariantClear", offsetof(WinApiTable, PropVariantClearFunc)},
};
// The A-form entries here are called through AnsiEntry with the ANSI signatures declared further
// down, and CharLowerBuffW through a cast in WinCharLowerBuff.
const WinApiFunctionEntry kUser32Functions[] = {
    {"WINNLSEnableIME", offsetof(WinApiTable, WINNLSEnableIMEFunc)},
    {"UpdateLayeredWindow", offsetof(WinApiTable, UpdateLayeredWindowFunc)},
    {"CreateWindowExA", offsetof(WinApiTable, CreateWindowExAFunc)},
    {"CreateWindowExW", offsetof(WinApiTable, CreateWindowExWFunc)},
    {"DestroyWindow", offsetof(WinApiTable, DestroyWindowFunc)},
    {"IsWindow", offsetof(WinApiTable, IsWindowFunc)},
    {"ShowWindow", offsetof(WinApiTable, ShowWindowFunc)},
    {"UpdateWindow", offsetof(WinApiTable, UpdateWindowFunc)},
    {"BringWindowToTop", offsetof(WinApiTable, BringWindowToTopFunc)},
    {"SetForegroundWindow", offsetof(WinApiTable, SetForegroundWindowFunc)},
    {"GetWindowThreadProcessId", offsetof(WinApiTable, GetWindowThreadProcessIdFunc)},
    {"SetActiveWindow", offsetof(WinApiTable, SetActiveWindowFunc)},
    {"GetForegroundWindow", offsetof(WinApiTable, GetForegroundWindowFunc)},
    {"GetDesktopWindow", offsetof(WinApiTable, GetDesktopWindowFunc)},
    {"FindWindowA", offsetof(WinApiTable, FindWindowAFunc)},
    {"FindWindowW", offsetof(WinApiTable, FindWindowWFunc)},
    {"MoveWindow", offsetof(WinApiTable, MoveWindowFunc)},
    {"SetWindowPos", offsetof(WinApiTable, SetWindowPosFunc)},
    {"GetClientRect", offsetof(WinApiTable, GetClientRectFunc)},
    {"AdjustWindowRectEx", offsetof(WinApiTable, AdjustWindowRectExFunc)},
    {"GetWindowRect", offsetof(WinApiTable, GetWindowRectFunc)},
    {"SetWindowLongA", offsetof(WinApiTable, SetWindowLongAFunc)},
    {"SetWindowLongW", offsetof(WinApiTable, SetWindowLongWFunc)},
    {"SetWindowLongPtrA", offsetof(WinApiTable, SetWindowLongPtrAFunc)},
    {"SetWindowLongPtrW", offsetof(WinApiTable, SetWindowLongPtrWFunc)},
    {"GetWindowLongA", offsetof(WinApiTable, GetWindowLongAFunc)},
    {"GetWindowLongW", offsetof(WinApiTable, GetWindowLongWFunc)},
    {"GetWindowLongPtrA", offsetof(WinApiTable, GetWindowLongPtrAFunc)},
    {"GetWindowLongPtrW", offsetof(WinApiTable, GetWindowLongPtrWFunc)},
    {"SetWindowTextA", offsetof(WinApiTable, SetWindowTextAFunc)},
    {"SetWindowTextW", offsetof(WinApiTable, SetWindowTextWFunc)},
    {"ClientToScreen", offsetof(WinApiTable, ClientToScreenFunc)},
    {"EnumDisplayDevicesA", offsetof(WinApiTable, EnumDisplayDevicesAFunc)},
    {"EnumDisplayDevicesW", offsetof(WinApiTable, EnumDisplayDevicesWFunc)},
    {"CloseTouchInputHandle", offsetof(WinApiTable, CloseTouchInputHandleFunc)},
    {"GetTouchInputInfo", offsetof(WinApiTable, GetTouchInputInfoFunc)},
    {"IsTouchWindow", offsetof(WinApiTable, IsTouchWindowFunc)},
    {"RegisterTouchWindow", offsetof(WinApiTable, RegisterTouchWindowFunc)},
    {"UnregisterTouchWindow", offsetof(WinApiTable, UnregisterTouchWindowFunc)},
    {"ShutdownBlockReasonCreate", offsetof(WinApiTable, ShutdownBlockReasonCreateFunc)},
    {"ShutdownBlockReasonDestroy", offsetof(WinApiTable, ShutdownBlockReasonDestroyFunc)},
    {"SetTimer", offsetof(WinApiTable, SetTimerFunc)},
    {"PostThreadMessageA", offsetof(WinApiTable, PostThreadMessageAFunc)},
    {"PostThreadMessageW", offsetof(WinApiTable, PostThreadMessageWFunc)},
    {"PeekMessageA", offsetof(WinApiTable, PeekMessageAFunc)},
    {"PeekMessageW", offsetof(WinApiTable, PeekMessageWFunc)},
    {"GetMessageA", offsetof(WinApiTable, GetMessageAFunc)},
    {"GetMessageW", offsetof(WinApiTable, GetMessageWFunc)},
    {"SendMessageA", offsetof(WinApiTable, SendMessageAFunc)},
    {"SendMessageW", offsetof(WinApiTable, SendMessageWFunc)},
    {"PostMessageA", offsetof(WinApiTable, PostMessageAFunc)},
    {"PostMessageW", offsetof(WinApiTable, PostMessageWFunc)},
    {"PostQuitMessage", offsetof(WinApiTable, PostQuitMessageFunc)},
    {"DefWindowProcA", offsetof(WinApiTable, DefWindowProcAFunc)},
    {"DefWindowProcW", offsetof(WinApiTable, DefWindowProcWFunc)},
    {"TranslateAcceleratorA", offsetof(WinApiTable, TranslateAcceleratorAFunc)},
    {"TranslateAcceleratorW", offsetof(WinApiTable, TranslateAcceleratorWFunc)},
    {"TranslateMessage", offsetof(WinApiTable, TranslateMessageFunc)},
    {"DispatchMessageA", offsetof(WinApiTable, DispatchMessageAFunc)},
    {"DispatchMessageW", offsetof(WinApiTable, DispatchMessageWFunc)},
    {"MsgWaitForMultipleObjects", offsetof(WinApiTable, MsgWaitForMultipleObjectsFunc)},
    {"GetQueueStatus", offsetof(WinApiTable, GetQueueStatusFunc)},
    {"RegisterWindowMessageA", offsetof(WinApiTable, RegisterWindowMessageAFunc)},
    {"RegisterWindowMessageW", offsetof(WinApiTable, RegisterWindowMessageWFunc)},
    {"RegisterClassA", offsetof(WinApiTable, RegisterClassAFunc)},
    {"RegisterClassW", offsetof(WinApiTable, RegisterClassWFunc)},
    {"RegisterClassExA", offsetof(WinApiTable, RegisterClassExAFunc)},
    {"RegisterClassExW", offsetof(WinApiTable, RegisterClassExWFunc)},
    {"UnregisterClassA", offsetof(WinApiTable, UnregisterClassAFunc)},
    {"UnregisterClassW", offsetof(WinApiTable, UnregisterClassWFunc)},
    {"SetClassLongA", offsetof(WinApiTable, SetClassLongAFunc)},
    {"SetClassLongW", offsetof(WinApiTable, SetClassLongWFunc)},
    {"SetClassLongPtrA", offsetof(WinApiTable, SetClassLongPtrAFunc)},
    {"SetClassLongPtrW", offsetof(WinApiTable, SetClassLongPtrWFunc)},
    {"GetDC", offsetof(WinApiTable, GetDCFunc)},
    {"ReleaseDC", offsetof(WinApiTable, ReleaseDCFunc)},
    {"BeginPaint", offsetof(WinApiTable, BeginPaintFunc)},
    {"EndPaint", offsetof(WinApiTable, EndPaintFunc)},
    {"MessageBoxA", offsetof(WinApiTable, MessageBoxAFunc)},
    {"MessageBoxW", offsetof(WinApiTable, MessageBoxWFunc)},
    {"GetSystemMetrics", offsetof(WinApiTable, GetSystemMetricsFunc)},
    {"ChangeDisplaySettingsA", offsetof(WinApiTable, ChangeDisplaySettingsAFunc)},
    {"ChangeDisplaySettingsW", offsetof(WinApiTable, ChangeDisplaySettingsWFunc)},
    {"ShowCursor", offsetof(WinApiTable, ShowCursorFunc)},
    {"SetCursorPos", offsetof(WinApiTable, SetCursorPosFunc)},
    {"GetCursorPos", offsetof(WinApiTable, GetCursorPosFunc)},
    {"SetCursor", offsetof(WinApiTable, SetCursorFunc)},
    {"LoadCursorA", offsetof(WinApiTable, LoadCursorAFunc)},
    {"LoadCursorW", offsetof(WinApiTable, LoadCursorWFunc)},
    {"LoadIconA", offsetof(WinApiTable, LoadIconAFunc)},
    {"LoadIconW", offsetof(WinApiTable, LoadIconWFunc)},
    {"ClipCursor", offsetof(WinApiTable, ClipCursorFunc)},
    {"LoadMenuA", offsetof(WinApiTable, LoadMenuAFunc)},
    {"LoadMenuW", offsetof(WinApiTable, LoadMenuWFunc)},
    {"CreateMenu", offsetof(WinApiTable, CreateMenuFunc)},
    {"DeleteMenu", offsetof(WinApiTable, DeleteMenuFunc)},
    {"DestroyMenu", offsetof(WinApiTable, DestroyMenuFunc)},
    {"EnableMenuItem", offsetof(WinApiTable, EnableMenuItemFunc)},
    {"GetSubMenu", offsetof(WinApiTable, GetSubMenuFunc)},
    {"SetMenuItemInfoA", offsetof(WinApiTable, SetMenuItemInfoAFunc)},
    {"SetMenuItemInfoW", offsetof(WinApiTable, SetMenuItemInfoWFunc)},
    {"GetMenuItemInfoA", offsetof(WinApiTable, GetMenuItemInfoAFunc)},
    {"GetMenuItemInfoW", offsetof(WinApiTable, GetMenuItemInfoWFunc)},
    {"SetMenu", offsetof(WinApiTable, SetMenuFunc)},
    {"DrawMenuBar", offsetof(WinApiTable, DrawMenuBarFunc)},
    {"GetMenuItemCount", offsetof(WinApiTable, GetMenuItemCountFunc)},
    {"InsertMenuItemA", offsetof(WinApiTable, InsertMenuItemAFunc)},
    {"InsertMenuItemW", offsetof(WinApiTable, InsertMenuItemWFunc)},
    {"SetWindowRgn", offsetof(WinApiTable, SetWindowRgnFunc)},
    {"FillRect", offsetof(WinApiTable, FillRectFunc)},
    {"SystemParametersInfoA", offsetof(WinApiTable, SystemParametersInfoAFunc)},
    {"SystemParametersInfoW", offsetof(WinApiTable, SystemParametersInfoWFunc)},
    {"AttachThreadInput", offsetof(WinApiTable, AttachThreadInputFunc)},
    {"UnhookWindowsHookEx", offsetof(WinApiTable, UnhookWindowsHookExFunc)},
    {"GetKeyboardState", offsetof(WinApiTable, GetKeyboardStateFunc)},
    {"KillTimer", offsetof(WinApiTable, KillTimerFunc)},
    {"EnumDisplaySettingsA", offsetof(WinApiTable, EnumDisplaySettingsAFunc)},
    {"EnumDisplaySettingsW", offsetof(WinApiTable, EnumDisplaySettingsWFunc)},
    {"EnumDisplayMonitors", offsetof(WinApiTable, EnumDisplayMonitorsFunc)},
    {"IsDialogMessageA", offsetof(WinApiTable, IsDialogMessageAFunc)},
    {"IsDialogMessageW", offsetof(WinApiTable, IsDialogMessageWFunc)},
    {"OpenClipboard", offsetof(WinApiTable, OpenClipboardFunc)},
    {"CloseClipboard", offsetof(WinApiTable, CloseClipboardFunc)},
    {"EmptyClipboard", offsetof(WinApiTable, EmptyClipboardFunc)},
    {"SetClipboardData", offsetof(WinApiTable, SetClipboardDataFunc)},
    {"GetClipboardData", offsetof(WinApiTable, GetClipboardDataFunc)},
    {"IsClipboardFormatAvailable", offsetof(WinApiTable, IsClipboardFormatAvailableFunc)},
    {"CreateAcceleratorTableA", offsetof(WinApiTable, CreateAcceleratorTableAFunc)},
    {"CreateAcceleratorTableW", offsetof(WinApiTable, CreateAcceleratorTableWFunc)},
    {"DestroyAcceleratorTable", offsetof(WinApiTable, DestroyAcceleratorTableFunc)},
    {"CopyAcceleratorTableA", offsetof(WinApiTable, CopyAcceleratorTableAFunc)},
    {"CopyAcceleratorTableW", offsetof(WinApiTable, CopyAcceleratorTableWFunc)},
    {"GetMonitorInfoA", offsetof(WinApiTable, GetMonitorInfoAFunc)},
    {"GetMonitorInfoW", offsetof(WinApiTable, GetMonitorInfoWFunc)},
    {"CharLowerBuffA", offsetof(WinApiTable, CharLowerBuffAFunc)},
    {"CharLowerBuffW", offsetof(WinApiTable, CharLowerBuffWFunc)},
    {"GetRawInputDeviceList", offsetof(WinApiTable, GetRawInputDeviceListFunc)},
    {"GetRawInputDeviceInfoA", offsetof(WinApiTable, GetRawInputDeviceInfoAFunc)},
};
const WinApiFunctionEntry kGdi32Functions[] = {
    {"AddFontMemResourceEx", offsetof(WinApiTable, AddFontMemResourceExFunc)},
    {"RemoveFontMemResourceEx", offsetof(WinApiTable, RemoveFontMemResourceExFunc)},
    {"GetFontUnicodeRanges", offsetof(WinApiTable, GetFontUnicodeRangesFunc)},
    {"GetDeviceCaps", offsetof(WinApiTable, GetDeviceCapsFunc)},
    {"EnumFontFamiliesExA", offsetof(WinApiTable, EnumFontFamiliesExAFunc)},
    {"EnumFontFamiliesExW", offsetof(WinApiTable, EnumFontFamiliesExWFunc)},
    {"CreateFontA", offsetof(WinApiTable, CreateFontAFunc)},
    {"CreateFontW", offsetof(WinApiTable, CreateFontWFunc)},
    {"GetTextMetricsA", offsetof(WinApiTable, GetTextMetricsAFunc)},
    {"GetTextMetricsW", offsetof(WinApiTable, GetTextMetricsWFunc)},
    {"GetTextExtentPoint32A", offsetof(WinApiTable, GetTextExtentPoint32AFunc)},
    {"GetTextExtentPoint32W", offsetof(WinApiTable, GetTextExtentPoint32WFunc)},
    {"GetCharacterPlacementA", offsetof(WinApiTable, GetCharacterPlacementAFunc)},
    {"GetCharacterPlacementW", offsetof(WinApiTable, GetCharacterPlacementWFunc)},
    {"GetGlyphOutlineA", offsetof(WinApiTable, GetGlyphOutlineAFunc)},
    {"GetGlyphOutlineW", offsetof(WinApiTable, GetGlyphOutlineWFunc)},
    {"TextOutA", offsetof(WinApiTable, TextOutAFunc)},
    {"TextOutW", offsetof(WinApiTable, TextOutWFunc)},
    {"SetTextColor", offsetof(WinApiTable, SetTextColorFunc)},
    {"SetBkColor", offsetof(WinApiTable, SetBkColorFunc)},
    {"SetBkMode", offsetof(WinApiTable, SetBkModeFunc)},
    {"CreateCompatibleDC", offsetof(WinApiTable, CreateCompatibleDCFunc)},
    {"CreateDCA", offsetof(WinApiTable, CreateDCAFunc)},
    {"CreateDCW", offsetof(WinApiTable, CreateDCWFunc)},
    {"GetObjectA", offsetof(WinApiTable, GetObjectAFunc)},
    {"GetObjectW", offsetof(WinApiTable, GetObjectWFunc)},
    {"GetStockObject", offsetof(WinApiTable, GetStockObjectFunc)},
    {"SelectObject", offsetof(WinApiTable, SelectObjectFunc)},
    {"DeleteObject", offsetof(WinApiTable, DeleteObjectFunc)},
    {"DeleteDC", offsetof(WinApiTable, DeleteDCFunc)},
    {"CreateSolidBrush", offsetof(WinApiTable, CreateSolidBrushFunc)},
    {"Rectangle", offsetof(WinApiTable, RectangleFunc)},
    {"BitBlt", offsetof(WinApiTable, BitBltFunc)},
    {"CreateDIBSection", offsetof(WinApiTable, CreateDIBSectionFunc)},
    {"StretchDIBits", offsetof(WinApiTable, StretchDIBitsFunc)},
    {"SetStretchBltMode", offsetof(WinApiTable, SetStretchBltModeFunc)},
    {"SetDIBitsToDevice", offsetof(WinApiTable, SetDIBitsToDeviceFunc)},
    {"CreateRectRgn", offsetof(WinApiTable, CreateRectRgnFunc)},
    {"CombineRgn", offsetof(WinApiTable, CombineRgnFunc)},
    {"GetKerningPairsW", offsetof(WinApiTable, GetKerningPairsWFunc)},
};
// The registry entries are looked up, but the WinReg wrappers at the end of this file never call
// them.
const WinApiFunctionEntry kAdvapi32Functions[] = {
    {"RegOpenKeyA", offsetof(WinApiTable, RegOpenKeyAFunc)},
    {"RegOpenKeyW", offsetof(WinApiTable, RegOpenKeyWFunc)},
    {"RegEnumKeyA", offsetof(WinApiTable, RegEnumKeyAFunc)},
    {"RegEnumKeyW", offsetof(WinApiTable, RegEnumKeyWFunc)},
    {"RegOpenKeyExA", offsetof(WinApiTable, RegOpenKeyExAFunc)},
    {"RegOpenKeyExW", offsetof(WinApiTable, RegOpenKeyExWFunc)},
    {"RegQueryValueExA", offsetof(WinApiTable, RegQueryValueExAFunc)},
    {"RegQueryValueExW", offsetof(WinApiTable, RegQueryValueExWFunc)},
};
const WinApiFunctionEntry kShell32Functions[] = {
    {"DragQueryFileA", offsetof(WinApiTable, DragQueryFileAFunc)},
    {"DragQueryFileW", offsetof(WinApiTable, DragQueryFileWFunc)},
    {"DragFinish", offsetof(WinApiTable, DragFinishFunc)},
    {"DragAcceptFiles", offsetof(WinApiTable, DragAcceptFilesFunc)},
};
const WinApiFunctionEntry kNtdllFunctions[] = {
    {"RtlGetVersion", offsetof(WinApiTable, RtlGetVersionFunc)},
};
const WinApiFunctionEntry kMfplatFunctions[] = {
    {"MFStartup", offsetof(WinApiTable, MFStartupFunc)},
    {"MFShutdown", offsetof(WinApiTable, MFShutdownFunc)},
    {"MFCreateMediaType", offsetof(WinApiTable, MFCreateMediaTypeFunc)},
    {"MFCreateWaveFormatExFromMFMediaType", offsetof(WinApiTable, MFCreateWaveFormatExFromMFMediaTypeFunc)},
    {"MFCreateAttributes", offsetof(WinApiTable, MFCreateAttributesFunc)},
    {"MFCreateAsyncResult", offsetof(WinApiTable, MFCreateAsyncResultFunc)},
    {"MFInvokeCallback", offsetof(WinApiTable, MFInvokeCallbackFunc)},
};
const WinApiFunctionEntry kMfreadwriteFunctions[] = {
    {"MFCreateSourceReaderFromURL", offsetof(WinApiTable, MFCreateSourceReaderFromURLFunc)},
    {"MFCreateSourceReaderFromByteStream", offsetof(WinApiTable, MFCreateSourceReaderFromByteStreamFunc)},
};
const WinApiFunctionEntry kPropsysFunctions[] = {
    {"PropVariantToInt64", offsetof(WinApiTable, PropVariantToInt64Func)},
};
const WinApiFunctionEntry kUsp10Functions[] = {
    {"ScriptItemize", offsetof(WinApiTable, ScriptItemizeFunc)},
    {"ScriptShape", offsetof(WinApiTable, ScriptShapeFunc)},
};
const WinApiFunctionEntry kShcoreFunctions[] = {
    {"SetProcessDpiAwareness", offsetof(WinApiTable, SetProcessDpiAwarenessFunc)},
    {"GetProcessDpiAwareness", offsetof(WinApiTable, GetProcessDpiAwarenessFunc)},
    {"GetDpiForMonitor", offsetof(WinApiTable, GetDpiForMonitorFunc)},
};
const WinApiFunctionEntry kDwmapiFunctions[] = {
    {"DwmEnableComposition", offsetof(WinApiTable, DwmEnableCompositionFunc)},
    {"DwmGetWindowAttribute", offsetof(WinApiTable, DwmGetWindowAttributeFunc)},
};

// Loaded front to back by LoadWinApiTable. kFreeOrder refers to modules by their index in this
// array, so adding or moving a module means updating that array too.
const WinApiModuleEntry kModules[] = {
    {"ws2_32.dll", offsetof(WinApiTable, Ws2_32DLL), kWs2_32Functions, std::size(kWs2_32Functions)},
    {"Imm32.dll", offsetof(WinApiTable, Imm32DLL), kImm32Functions, std::size(kImm32Functions)},
    {"winmm.dll", offsetof(WinApiTable, WinmmDLL), kWinmmFunctions, std::size(kWinmmFunctions)},
    {"kernel32.dll", offsetof(WinApiTable, Kernel32DLL), kKernel32Functions, std::size(kKernel32Functions)},
    {"ole32.dll", offsetof(WinApiTable, Ole32DLL), kOle32Functions, std::size(kOle32Functions)},
    {"oleaut32.dll", offsetof(WinApiTable, Oleaut32DLL), kOleaut32Functions, std::size(kOleaut32Functions)},
    {"comctl32.dll", offsetof(WinApiTable, Comctl32DLL), kComctl32Functions, std::size(kComctl32Functions)},
    {"Ole32.dll", offsetof(WinApiTable, Ole32_2DLL), kOle32_2Functions, std::size(kOle32_2Functions)},
    {"User32.dll", offsetof(WinApiTable, User32DLL), kUser32Functions, std::size(kUser32Functions)},
    {"gdi32.dll", offsetof(WinApiTable, Gdi32DLL), kGdi32Functions, std::size(kGdi32Functions)},
    {"advapi32.dll", offsetof(WinApiTable, Advapi32DLL), kAdvapi32Functions, std::size(kAdvapi32Functions)},
    {"shell32.dll", offsetof(WinApiTable, Shell32DLL), kShell32Functions, std::size(kShell32Functions)},
    {"ntdll.dll", offsetof(WinApiTable, NtdllDLL), kNtdllFunctions, std::size(kNtdllFunctions)},
    {"Mfplat.dll", offsetof(WinApiTable, MfplatDLL), kMfplatFunctions, std::size(kMfplatFunctions)},
    {"Mfreadwrite.dll", offsetof(WinApiTable, MfreadwriteDLL), kMfreadwriteFunctions, std::size(kMfreadwriteFunctions)},
    {"Propsys.dll", offsetof(WinApiTable, PropsysDLL), kPropsysFunctions, std::size(kPropsysFunctions)},
    {"usp10.dll", offsetof(WinApiTable, Usp10DLL), kUsp10Functions, std::size(kUsp10Functions)},
    {"shcore.dll", offsetof(WinApiTable, ShcoreDLL), kShcoreFunctions, std::size(kShcoreFunctions)},
    {"dwmapi.dll", offsetof(WinApiTable, DwmapiDLL), kDwmapiFunctions, std::size(kDwmapiFunctions)},
};

// Modules are freed in this order.
const std::size_t kFreeOrder[] = {18, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 1};
// Catches a module added without a matching free-order slot, but not an index that is repeated or
// left out.
static_assert(std::size(kFreeOrder) == std::size(kModules));

// Turns handleOffset back into a reference to the HMODULE inside WinAPIData, so loading and
// freeing can write the slot through it.
HMODULE& ModuleSlot(const WinApiModuleEntry& module) {
  return *reinterpret_cast<HMODULE*>(reinterpret_cast<char*>(&WinAPIData) + module.handleOffset);
}

// Entries have the types of their functions; every function pointer has the
// same representation, so the address is stored byte for byte.
void StoreFunction(const WinApiFunctionEntry& entry, FARPROC function) {
  std::memcpy(reinterpret_cast<char*>(&WinAPIData) + entry.offset, &function, sizeof(function));
}

}  // namespace

// Loads the modules only while LoadedFlag is clear; a call while loaded does nothing and returns
// 0. It never reports failure: missing modules and functions just leave null entries, which each
// wrapper checks.
int LoadWinApiTable() {
  if (WinAPIData.LoadedFlag) return 0;

  for (const WinApiModuleEntry& module : kModules) {
    HMODULE& handle = ModuleSlot(module);
    // A module loaded by an earlier, partial load is kept.
    if (handle == nullptr) handle = ::LoadLibraryA(module.name);
    // A module that is missing leaves all of its entries null.
    for (std::size_t i = 0; i < module.functionCount; ++i) {
      const WinApiFunctionEntry& entry = module.functions[i];
      // Entries are refilled even for a module kept from an earlier load, so a function missing
      // from a loaded module is stored as null as well.
      StoreFunction(entry, handle != nullptr ? ::GetProcAddress(handle, entry.name) : nullptr);
    }
  }

  // Wide-character calls work when GetCurrentDirectoryW writes into the buffer.
  WCHAR probe[1024];
  // 0xFFFF is a marker. A GetCurrentDirectoryW that works overwrites the first unit with the
  // folder's first character. One that is present but writes nothing leaves the marker, and a
  // missing entry skips the call. In those last two cases UseWideFlag becomes 0.
  probe[0] = 0xFFFF;
  if (WinAPIData.GetCurrentDirectoryWFunc != nullptr) WinAPIData.GetCurrentDirectoryWFunc(1024, probe);
  WinAPIData.UseWideFlag = probe[0] != 0xFFFF ? 1 : 0;

  // Set last, so a wrapper that finds the table loaded also finds UseWideFlag decided.
  WinAPIData.LoadedFlag = 1;
  return 0;
}

// Frees only when the table is loaded. Clearing LoadedFlag lets the next wrapper call load
// everything again through MakeWinApiTablePresent. UseWideFlag keeps its old value until that
// reload sets it again.
int FreeWinApiTable() {
  if (!WinAPIData.LoadedFlag) return 0;

  // kFreeOrder frees dwmapi first, then winmm through shcore in table order, and ws2_32 and Imm32
  // last.
  for (std::size_t index : kFreeOrder) {
    const WinApiModuleEntry& module = kModules[index];
    HMODULE& handle = ModuleSlot(module);
    if (handle == nullptr) continue;
    ::FreeLibrary(handle);
    handle = nullptr;
    // Entries are nulled as their module goes, so no wrapper calls into a freed module. A slot
    // that is already null is skipped; its entries were stored as null when the load found the
    // module missing.
    for (std::size_t i = 0; i < module.functionCount; ++i) StoreFunction(module.functions[i], nullptr);
  }

  WinAPIData.LoadedFlag = 0;
  return 0;
}

// Every wrapper calls this first, so the table is loaded on first use without a separate start-up
// call.
void MakeWinApiTablePresent() {
  if (WinAPIData.LoadedFlag) return;
  LoadWinApiTable();
  // Next comes SetProcessDpiAwareness(1) (system DPI aware) when the table holds
  // it. Our layer has no shcore module yet, so that entry is untyped and always
  // null; the call belongs here once the layer provides shcore.
}

// ---------------------------------------------------------------------------
// Wrappers
// ---------------------------------------------------------------------------

namespace {

// Counts units up to the terminator. The text must not be null, and each caller checks for that
// first.
int WideLength(LPCWSTR text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// A text in the wide character code converted to the library character code
// for an ANSI call: on the stack when small, else in a library block that
// lives until the end of the call.
class NarrowText {
 public:
  // Sizes the buffer at 6 bytes per wide unit plus 16. Ten units need 76 bytes and fit the
  // 512-byte stack buffer; 83 units or more (83 * 6 + 16 = 514) take a library block.
  explicit NarrowText(LPCWSTR text) {
    // A null source leaves Get() null and Failed() false, so the ANSI call receives null just as
    // the wide call would.
    if (text == nullptr) return;
    const std::size_t size = static_cast<std::size_t>(WideLength(text)) * 6 + 16;
    if (size <= sizeof(stack_)) {
      text_ = stack_;
    } else {
      text_ = static_cast<char*>(AllocMemoryBlock(size, __FILE__, __LINE__));
      if (text_ == nullptr) {
        // Only an allocation failure marks the text failed. Every wrapper then returns its failure
        // value without calling Windows.
        failed_ = true;
        return;
      }
      allocated_ = true;
    }
    // Terminated first, so the buffer holds an empty text even if the transcoding writes nothing.
    text_[0] = 0;
    TranscodeString(text, -1, GetWideCharCode(), text_, static_cast<int>(size), GetLibraryCharCode());
  }
  // Frees only a library block, never the stack buffer.
  ~NarrowText() {
    if (allocated_) FreeMemoryBlock(text_);
  }
  // Copying is deleted because text_ can point into the object's own stack_, and the destructor
  // frees the block. A copy would point at another object's stack, or free the block twice.
  NarrowText(const NarrowText&) = delete;
  NarrowText& operator=(const NarrowText&) = delete;

  bool Failed() const { return failed_; }
  LPCSTR Get() const { return text_; }   // null for a null source

 private:
  char stack_[512];
  char* text_ = nullptr;
  bool allocated_ = false;
  bool failed_ = false;
};

// Converts a text of the library character code from an ANSI call back into a
// caller's buffer of `units` wide units; the result is always terminated when
// the buffer holds a unit. Returns the units written, without the terminator.
int WidenInto(LPCSTR text, LPWSTR dest, int units) {
  // A buffer of no units is left untouched, and 0 is returned.
  if (units <= 0) return 0;
  // Terminated up front, so an empty or failed transcoding still leaves an empty text.
  dest[0] = 0;
  const int bytes = TranscodeString(text, -1, GetLibraryCharCode(), dest, units * static_cast<int>(sizeof(WCHAR)),
                                    GetWideCharCode());
  // The byte count is treated as including the terminator: "abc" gives 8 bytes, which is 4 units,
  // and 3 is returned. A result of 0 or less gives 0.
  return bytes > 0 ? bytes / static_cast<int>(sizeof(WCHAR)) - 1 : 0;
}

// Units a text of the library character code takes in the wide character code,
// with its terminator.
int WideUnitsNeeded(LPCSTR text) {
  // With no destination only the size is counted, and the large limit keeps the count from being
  // cut short. A result of 0 or less gives 1, just room for a terminator.
  const int bytes = TranscodeString(text, -1, GetLibraryCharCode(), nullptr, 0x7FFFFFFF, GetWideCharCode());
  return bytes > 0 ? bytes / static_cast<int>(sizeof(WCHAR)) : 1;
}

// The folder-reading functions answer like their wide forms: the units
// written without the terminator, or the units needed with the terminator
// when the caller's buffer is too small, or 0 on failure.
DWORD AnswerFolderText(DWORD ansiResult, DWORD ansiSize, LPCSTR text, DWORD size, LPWSTR buffer) {
  // A 0 from the ANSI call is passed on as failure.
  if (ansiResult == 0) return 0;
  if (ansiResult >= ansiSize) return ansiResult;   // did not fit even in the local buffer
  const DWORD needed = static_cast<DWORD>(WideUnitsNeeded(text));
  // A 12-character folder needs 13 units. With size 10 the answer is 13 and the buffer is not
  // written; with size 20 the text is widened and 12 comes back. A null buffer always gets the
  // units needed.
  if (buffer == nullptr || needed > size) return needed;
  return static_cast<DWORD>(WidenInto(text, buffer, static_cast<int>(size)));
}

// Copies the fixed fields as they are and converts the two names. Each name is cut and terminated
// at its array length: MAX_PATH units for cFileName and 14 for cAlternateFileName.
void WidenFindData(const WIN32_FIND_DATAA& source, WIN32_FIND_DATAW* dest) {
  dest->dwFileAttributes = source.dwFileAttributes;
  dest->ftCreationTime = source.ftCreationTime;
  dest->ftLastAccessTime = source.ftLastAccessTime;
  dest->ftLastWriteTime = source.ftLastWriteTime;
  dest->nFileSizeHigh = source.nFileSizeHigh;
  dest->nFileSizeLow = source.nFileSizeLow;
  dest->dwReserved0 = source.dwReserved0;
  dest->dwReserved1 = source.dwReserved1;
  WidenInto(source.cFileName, dest->cFileName, static_cast<int>(std::size(dest->cFileName)));
  WidenInto(source.cAlternateFileName, dest->cAlternateFileName,
            static_cast<int>(std::size(dest->cAlternateFileName)));
}

}  // namespace

DWORD WinCharLowerBuff(LPWSTR text, DWORD length) {
  MakeWinApiTablePresent();
  // User32 lower-cases the text when its wide entry is there and wide calls work; otherwise the
  // loop below does the work.
  if (WinAPIData.UseWideFlag && WinAPIData.CharLowerBuffWFunc != nullptr) {
    // User32's entries stay untyped until our layer provides that module.
    using CharLowerBuffWType = DWORD (*)(LPWSTR, DWORD);
    // The cast goes through the empty function type before the call type, the same route AnsiEntry
    // takes for the ANSI forms.
    auto untyped = reinterpret_cast<void (*)()>(WinAPIData.CharLowerBuffWFunc);
    return reinterpret_cast<CharLowerBuffWType>(untyped)(text, length);
  }
  // Lower-cased here in the wide character code: A..Z become a..z, every
  // other unit stays as it is, and nothing past `length` is touched.
  if (text == nullptr) return 0;
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<WCHAR>(text[i] + (u'a' - u'A'));
  }
  // Returns `length`, the number of units looked at.
  return length;
}

HANDLE WinCreateFile(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                     DWORD disposition, DWORD flags, HANDLE templateFile) {
  MakeWinApiTablePresent();
  // The pattern of every file wrapper. When wide calls work, it uses the W entry, or returns a
  // failure value when that entry is null. Otherwise the name is converted for the A entry, and a
  // failed conversion returns the same failure value without calling.
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.CreateFileWFunc == nullptr) return INVALID_HANDLE_VALUE;
    return WinAPIData.CreateFileWFunc(name, access, shareMode, attributes, disposition, flags, templateFile);
  }
  if (WinAPIData.CreateFileAFunc == nullptr) return INVALID_HANDLE_VALUE;
  NarrowText narrowName(name);
  if (narrowName.Failed()) return INVALID_HANDLE_VALUE;
  return WinAPIData.CreateFileAFunc(narrowName.Get(), access, shareMode, attributes, disposition, flags,
                                    templateFile);
}

// FALSE comes back without a call when the needed entry is null or the name cannot be converted.
BOOL WinDeleteFile(LPCWSTR name) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.DeleteFileWFunc == nullptr) return FALSE;
    return WinAPIData.DeleteFileWFunc(name);
  }
  if (WinAPIData.DeleteFileAFunc == nullptr) return FALSE;
  NarrowText narrowName(name);
  if (narrowName.Failed()) return FALSE;
  return WinAPIData.DeleteFileAFunc(narrowName.Get());
}

BOOL WinMoveFileEx(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.MoveFileExWFunc == nullptr) return FALSE;
    return WinAPIData.MoveFileExWFunc(existing, newName, flags);
  }
  if (WinAPIData.MoveFileExAFunc == nullptr) return FALSE;
  // Both names are converted before either is checked. Whichever one fails, each NarrowText frees
  // its own block on return.
  NarrowText narrowExisting(existing);
  NarrowText narrowNew(newName);
  if (narrowExisting.Failed() || narrowNew.Failed()) return FALSE;
  return WinAPIData.MoveFileExAFunc(narrowExisting.Get(), narrowNew.Get(), flags);
}

HANDLE WinFindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.FindFirstFileWFunc == nullptr) return INVALID_HANDLE_VALUE;
    return WinAPIData.FindFirstFileWFunc(pattern, data);
  }
  if (WinAPIData.FindFirstFileAFunc == nullptr) return INVALID_HANDLE_VALUE;
  NarrowText narrowPattern(pattern);
  if (narrowPattern.Failed()) return INVALID_HANDLE_VALUE;
  // Zeroed so the record is defined before the call. data is widened only for a valid handle, and
  // a null data is allowed.
  WIN32_FIND_DATAA found{};
  HANDLE find = WinAPIData.FindFirstFileAFunc(narrowPattern.Get(), &found);
  if (find != INVALID_HANDLE_VALUE && data != nullptr) WidenFindData(found, data);
  return find;
}

BOOL WinFindNextFile(HANDLE find, WIN32_FIND_DATAW* data) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.FindNextFileWFunc == nullptr) return FALSE;
    return WinAPIData.FindNextFileWFunc(find, data);
  }
  if (WinAPIData.FindNextFileAFunc == nullptr) return FALSE;
  WIN32_FIND_DATAA found{};
  BOOL result = WinAPIData.FindNextFileAFunc(find, &found);
  // As in WinFindFirstFile, data is filled only when the call succeeded.
  if (result && data != nullptr) WidenFindData(found, data);
  return result;
}

DWORD WinGetCurrentDirectory(DWORD size, LPWSTR buffer) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.GetCurrentDirectoryWFunc == nullptr) return 0;
    return WinAPIData.GetCurrentDirectoryWFunc(size, buffer);
  }
  if (WinAPIData.GetCurrentDirectoryAFunc == nullptr) return 0;
  // 1024 bytes for the ANSI folder. AnswerFolderText turns the ANSI answer into what the wide
  // function would answer for the caller's size.
  char folder[1024] = {};
  const DWORD result = WinAPIData.GetCurrentDirectoryAFunc(sizeof(folder), folder);
  return AnswerFolderText(result, sizeof(folder), folder, size, buffer);
}

// A null name, which asks for the program's own module, passes through both paths as null.
HMODULE WinGetModuleHandle(LPCWSTR name) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.GetModuleHandleWFunc == nullptr) return nullptr;
    return WinAPIData.GetModuleHandleWFunc(name);
  }
  if (WinAPIData.GetModuleHandleAFunc == nullptr) return nullptr;
  NarrowText narrowName(name);
  if (narrowName.Failed()) return nullptr;
  return WinAPIData.GetModuleHandleAFunc(narrowName.Get());
}

UINT WinGetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.GetTempFileNameWFunc == nullptr) return 0;
    return WinAPIData.GetTempFileNameWFunc(path, prefix, unique, tempFileName);
  }
  if (WinAPIData.GetTempFileNameAFunc == nullptr) return 0;
  // Path and prefix are converted one at a time, and 0 is returned as soon as one fails.
  NarrowText narrowPath(path);
  if (narrowPath.Failed()) return 0;
  NarrowText narrowPrefix(prefix);
  if (narrowPrefix.Failed()) return 0;
  // The name is MAX_PATH characters; in a multi-byte code that can take up to
  // three bytes each.
  char name[MAX_PATH * 3] = {};
  // The caller's tempFileName gets at most MAX_PATH units, so it must hold that many.
  const UINT result = WinAPIData.GetTempFileNameAFunc(narrowPath.Get(), narrowPrefix.Get(), unique, name);
  // The number returned by the ANSI call is passed on unchanged. The name is converted only when
  // that number is nonzero and a buffer was given.
  if (result != 0 && tempFileName != nullptr) WidenInto(name, tempFileName, MAX_PATH);
  return result;
}

DWORD WinGetTempPath(DWORD size, LPWSTR buffer) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.GetTempPathWFunc == nullptr) return 0;
    return WinAPIData.GetTempPathWFunc(size, buffer);
  }
  if (WinAPIData.GetTempPathAFunc == nullptr) return 0;
  // 261 bytes, one more than MAX_PATH. For a longer temporary path the ANSI call answers 261 or
  // more, and that goes back to the caller as it is.
  char path[261] = {};
  const DWORD result = WinAPIData.GetTempPathAFunc(sizeof(path), path);
  return AnswerFolderText(result, sizeof(path), path, size, buffer);
}

void WinOutputDebugString(LPCWSTR text) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    // Output is skipped quietly when the entry is missing, since there is no result to report.
    if (WinAPIData.OutputDebugStringWFunc != nullptr) WinAPIData.OutputDebugStringWFunc(text);
    return;
  }
  if (WinAPIData.OutputDebugStringAFunc == nullptr) return;
  NarrowText narrowText(text);
  if (narrowText.Failed()) return;
  WinAPIData.OutputDebugStringAFunc(narrowText.Get());
}

BOOL WinSetCurrentDirectory(LPCWSTR path) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.SetCurrentDirectoryWFunc == nullptr) return FALSE;
    return WinAPIData.SetCurrentDirectoryWFunc(path);
  }
  if (WinAPIData.SetCurrentDirectoryAFunc == nullptr) return FALSE;
  NarrowText narrowPath(path);
  if (narrowPath.Failed()) return FALSE;
  return WinAPIData.SetCurrentDirectoryAFunc(narrowPath.Get());
}

// The string functions fall back to unit routines over the wide character
// code itself; they need no ANSI form.

int WinLstrcmp(LPCWSTR a, LPCWSTR b) {
  MakeWinApiTablePresent();
  // The fallback compares unit values in order, not by locale as lstrcmpW does. For example, "ab"
  // against "abc" reaches 0 against 'c' and gives -1.
  if (WinAPIData.UseWideFlag && WinAPIData.lstrcmpWFunc != nullptr) return WinAPIData.lstrcmpWFunc(a, b);
  // Null sorts before any text, and two nulls are equal.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

LPWSTR WinLstrcpy(LPWSTR dest, LPCWSTR source) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag && WinAPIData.lstrcpyWFunc != nullptr) return WinAPIData.lstrcpyWFunc(dest, source);
  // Nulls give null without writing anything. Otherwise units are copied up to and including the
  // terminator, and dest is returned.
  if (dest == nullptr || source == nullptr) return nullptr;
  LPWSTR out = dest;
  while ((*out++ = *source++) != 0) {
  }
  return dest;
}

LPWSTR WinLstrcpyn(LPWSTR dest, LPCWSTR source, int max) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag && WinAPIData.lstrcpynWFunc != nullptr) {
    return WinAPIData.lstrcpynWFunc(dest, source, max);
  }
  if (dest == nullptr || source == nullptr) return nullptr;
  // A max of 0 or less writes nothing, not even a terminator.
  if (max <= 0) return dest;
  // At most max - 1 units, then always a terminator.
  int i = 0;
  // With max 4 and "hello", this copies "hel" and then terminates at dest[3].
  for (; i < max - 1 && source[i] != 0; ++i) dest[i] = source[i];
  dest[i] = 0;
  return dest;
}

int WinLstrlen(LPCWSTR text) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag && WinAPIData.lstrlenWFunc != nullptr) return WinAPIData.lstrlenWFunc(text);
  // A null text counts as 0 units.
  return text == nullptr ? 0 : WideLength(text);
}

// ---- windows, classes and messages ----

namespace {

// The ANSI forms: no module of ours exports them, so their entries stay
// untyped and are called through the ANSI signatures below. They run only
// where wide-character calls do not work.
template <typename F>
F AnsiEntry(FARPROC entry) {
  // Goes through void (*)() before the target type. The call through F reaches the export
  // correctly only when F matches that export's real signature.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

// A class, menu or resource name: a text, or a number carried in the
// pointer, which passes unchanged.
class NarrowName {
 public:
  // IS_INTRESOURCE is true for a value that fits in the low 16 bits. Such a name gives text_ a
  // null source, so nothing is converted.
  explicit NarrowName(LPCWSTR name) : text_(IS_INTRESOURCE(name) ? nullptr : name), name_(name) {}
  bool Failed() const { return text_.Failed(); }
  // A number goes back as the same pointer value cast to LPCSTR, so the ANSI call sees the same
  // resource or atom number.
  LPCSTR Get() const { return IS_INTRESOURCE(name_) ? reinterpret_cast<LPCSTR>(name_) : text_.Get(); }

 private:
  NarrowText text_;
  LPCWSTR name_;
};

using CreateWindowExAType = HWND (*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                     LPVOID);
using RegisterClassExAType = ATOM (*)(const WNDCLASSEXA*);
using UnregisterClassAType = BOOL (*)(LPCSTR, HINSTANCE);
using MessageProcAType = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DispatchMessageAType = LRESULT (*)(const MSG*);
using PeekMessageAType = BOOL (*)(LPMSG, HWND, UINT, UINT, UINT);
using PostMessageAType = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FindWindowAType = HWND (*)(LPCSTR, LPCSTR);
using MessageBoxAType = int (*)(HWND, LPCSTR, LPCSTR, UINT);
using SetWindowTextAType = BOOL (*)(HWND, LPCSTR);
using SetWindowLongAType = LONG (*)(HWND, int, LONG);
using GetWindowLongAType = LONG (*)(HWND, int);
using SetClassLongPtrAType = ULONG_PTR (*)(HWND, int, LONG_PTR);
using LoadCursorAType = HCURSOR (*)(HINSTANCE, LPCSTR);
using LoadIconAType = HICON (*)(HINSTANCE, LPCSTR);
using IsDialogMessageAType = BOOL (*)(HWND, LPMSG);
using SystemParametersInfoAType = BOOL (*)(UINT, UINT, PVOID, UINT);
using VerifyVersionInfoAType = BOOL (*)(OSVERSIONINFOEXA*, DWORD, DWORDLONG);

// A request of CoCreateInstance handed to the main thread: the two ids by
// value, the rest as given.
struct CoCreateRequest {
  // Must stay the first member, because WinCoCreateInstanceMainThreadJob casts the
  // MainThreadRequest pointer straight back to the whole request.
  MainThreadRequest Head;
  CLSID ClassId;
  IUnknown* Outer;
  DWORD Context;
  IID InterfaceId;
  // The caller's out pointer, where the main thread's call writes the interface. It is nulled
  // before the request is made.
  LPVOID* Object;
};

HRESULT CallCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
  // With no CoCreateInstance entry, the call fails as an unregistered class and the out pointer is
  // nulled.
  if (WinAPIData.CoCreateInstanceFunc == nullptr) {
    if (object != nullptr) *object = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  return WinAPIData.CoCreateInstanceFunc(classId, outer, context, iid, object);
}

}  // namespace

HWND WinCreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.CreateWindowExWFunc == nullptr) return nullptr;
    return WinAPIData.CreateWindowExWFunc(exStyle, className, title, style, x, y, width, height, parent, menu,
                                          instance, parameter);
  }
  // The class goes through NarrowName because a number can stand in for the class name; the title
  // is always text.
  if (WinAPIData.CreateWindowExAFunc == nullptr) return nullptr;
  NarrowName narrowClass(className);
  NarrowText narrowTitle(title);
  if (narrowClass.Failed() || narrowTitle.Failed()) return nullptr;
  return AnsiEntry<CreateWindowExAType>(WinAPIData.CreateWindowExAFunc)(
      exStyle, narrowClass.Get(), narrowTitle.Get(), style, x, y, width, height, parent, menu, instance, parameter);
}

ATOM WinRegisterClassEx(const WNDCLASSEXW* windowClass) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.RegisterClassExWFunc == nullptr) return 0;
    return WinAPIData.RegisterClassExWFunc(windowClass);
  }
  // A null class gives 0 before anything is read; on the wide path a null class is passed on to
  // Windows.
  if (WinAPIData.RegisterClassExAFunc == nullptr || windowClass == nullptr) return 0;
  NarrowName narrowMenu(windowClass->lpszMenuName);
  NarrowName narrowClass(windowClass->lpszClassName);
  if (narrowMenu.Failed() || narrowClass.Failed()) return 0;
  WNDCLASSEXA ansi{};
  // The ANSI record is filled field by field, with cbSize set to its own size, so the caller's
  // cbSize is never copied. The converted names live in narrowMenu and narrowClass until the call
  // returns.
  ansi.cbSize = sizeof(ansi);
  ansi.style = windowClass->style;
  ansi.lpfnWndProc = windowClass->lpfnWndProc;
  ansi.cbClsExtra = windowClass->cbClsExtra;
  ansi.cbWndExtra = windowClass->cbWndExtra;
  ansi.hInstance = windowClass->hInstance;
  ansi.hIcon = windowClass->hIcon;
  ansi.hCursor = windowClass->hCursor;
  ansi.hbrBackground = windowClass->hbrBackground;
  ansi.lpszMenuName = narrowMenu.Get();
  ansi.lpszClassName = narrowClass.Get();
  ansi.hIconSm = windowClass->hIconSm;
  return AnsiEntry<RegisterClassExAType>(WinAPIData.RegisterClassExAFunc)(&ansi);
}

BOOL WinUnregisterClass(LPCWSTR className, HINSTANCE instance) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.UnregisterClassWFunc == nullptr) return FALSE;
    return WinAPIData.UnregisterClassWFunc(className, instance);
  }
  if (WinAPIData.UnregisterClassAFunc == nullptr) return FALSE;
  // The class may be a number, and NarrowName keeps it as it is.
  NarrowName narrowClass(className);
  if (narrowClass.Failed()) return FALSE;
  return AnsiEntry<UnregisterClassAType>(WinAPIData.UnregisterClassAFunc)(narrowClass.Get(), instance);
}

// The message functions need no text conversion. Only the entry changes, and it is called through
// its ANSI signature.
LRESULT WinDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.DefWindowProcWFunc == nullptr) return 0;
    return WinAPIData.DefWindowProcWFunc(window, message, wParam, lParam);
  }
  if (WinAPIData.DefWindowProcAFunc == nullptr) return 0;
  return AnsiEntry<MessageProcAType>(WinAPIData.DefWindowProcAFunc)(window, message, wParam, lParam);
}

LRESULT WinDispatchMessage(const MSG* message) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.DispatchMessageWFunc == nullptr) return 0;
    return WinAPIData.DispatchMessageWFunc(message);
  }
  if (WinAPIData.DispatchMessageAFunc == nullptr) return 0;
  // The same MSG record goes to the A entry unchanged.
  return AnsiEntry<DispatchMessageAType>(WinAPIData.DispatchMessageAFunc)(message);
}

BOOL WinPeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.PeekMessageWFunc == nullptr) return FALSE;
    return WinAPIData.PeekMessageWFunc(message, window, filterMin, filterMax, remove);
  }
  if (WinAPIData.PeekMessageAFunc == nullptr) return FALSE;
  return AnsiEntry<PeekMessageAType>(WinAPIData.PeekMessageAFunc)(message, window, filterMin, filterMax, remove);
}

BOOL WinPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.PostMessageWFunc == nullptr) return FALSE;
    return WinAPIData.PostMessageWFunc(window, message, wParam, lParam);
  }
  if (WinAPIData.PostMessageAFunc == nullptr) return FALSE;
  return AnsiEntry<PostMessageAType>(WinAPIData.PostMessageAFunc)(window, message, wParam, lParam);
}

LRESULT WinSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.SendMessageWFunc == nullptr) return 0;
    return WinAPIData.SendMessageWFunc(window, message, wParam, lParam);
  }
  if (WinAPIData.SendMessageAFunc == nullptr) return 0;
  return AnsiEntry<MessageProcAType>(WinAPIData.SendMessageAFunc)(window, message, wParam, lParam);
}

HWND WinFindWindow(LPCWSTR className, LPCWSTR title) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.FindWindowWFunc == nullptr) return nullptr;
    return WinAPIData.FindWindowWFunc(className, title);
  }
  if (WinAPIData.FindWindowAFunc == nullptr) return nullptr;
  // Either name may be null, and NarrowName and NarrowText each pass a null on as null.
  NarrowName narrowClass(className);
  NarrowText narrowTitle(title);
  if (narrowClass.Failed() || narrowTitle.Failed()) return nullptr;
  return AnsiEntry<FindWindowAType>(WinAPIData.FindWindowAFunc)(narrowClass.Get(), narrowTitle.Get());
}

int WinMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.MessageBoxWFunc == nullptr) return 0;
    return WinAPIData.MessageBoxWFunc(owner, text, caption, type);
  }
  if (WinAPIData.MessageBoxAFunc == nullptr) return 0;
  // Text and caption are converted separately, and a null caption passes through as null.
  NarrowText narrowText(text);
  NarrowText narrowCaption(caption);
  if (narrowText.Failed() || narrowCaption.Failed()) return 0;
  return AnsiEntry<MessageBoxAType>(WinAPIData.MessageBoxAFunc)(owner, narrowText.Get(), narrowCaption.Get(), type);
}

BOOL WinSetWindowText(HWND window, LPCWSTR text) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.SetWindowTextWFunc == nullptr) return FALSE;
    return WinAPIData.SetWindowTextWFunc(window, text);
  }
  if (WinAPIData.SetWindowTextAFunc == nullptr) return FALSE;
  NarrowText narrowText(text);
  if (narrowText.Failed()) return FALSE;
  return AnsiEntry<SetWindowTextAType>(WinAPIData.SetWindowTextAFunc)(window, narrowText.Get());
}

// These take and return LONG values, which are 32 bits whatever the pointer size.
LONG WinSetWindowLong(HWND window, int index, LONG value) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.SetWindowLongWFunc == nullptr) return 0;
    return WinAPIData.SetWindowLongWFunc(window, index, value);
  }
  if (WinAPIData.SetWindowLongAFunc == nullptr) return 0;
  return AnsiEntry<SetWindowLongAType>(WinAPIData.SetWindowLongAFunc)(window, index, value);
}

LONG WinGetWindowLong(HWND window, int index) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.GetWindowLongWFunc == nullptr) return 0;
    return WinAPIData.GetWindowLongWFunc(window, index);
  }
  if (WinAPIData.GetWindowLongAFunc == nullptr) return 0;
  return AnsiEntry<GetWindowLongAType>(WinAPIData.GetWindowLongAFunc)(window, index);
}

ULONG_PTR WinSetClassLong(HWND window, int index, LONG_PTR value) {
  MakeWinApiTablePresent();
  // The pointer-sized forms: a handle stored in a class long is 64 bits here.
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.SetClassLongPtrWFunc == nullptr) return 0;
    return WinAPIData.SetClassLongPtrWFunc(window, index, value);
  }
  if (WinAPIData.SetClassLongPtrAFunc == nullptr) return 0;
  return AnsiEntry<SetClassLongPtrAType>(WinAPIData.SetClassLongPtrAFunc)(window, index, value);
}

HCURSOR WinLoadCursor(HINSTANCE instance, LPCWSTR name) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.LoadCursorWFunc == nullptr) return nullptr;
    return WinAPIData.LoadCursorWFunc(instance, name);
  }
  if (WinAPIData.LoadCursorAFunc == nullptr) return nullptr;
  // Cursor and icon names are often numbers such as those made by MAKEINTRESOURCE, and NarrowName
  // passes them unchanged.
  NarrowName narrowName(name);
  if (narrowName.Failed()) return nullptr;
  return AnsiEntry<LoadCursorAType>(WinAPIData.LoadCursorAFunc)(instance, narrowName.Get());
}

HICON WinLoadIcon(HINSTANCE instance, LPCWSTR name) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.LoadIconWFunc == nullptr) return nullptr;
    return WinAPIData.LoadIconWFunc(instance, name);
  }
  if (WinAPIData.LoadIconAFunc == nullptr) return nullptr;
  NarrowName narrowName(name);
  if (narrowName.Failed()) return nullptr;
  return AnsiEntry<LoadIconAType>(WinAPIData.LoadIconAFunc)(instance, narrowName.Get());
}

BOOL WinIsDialogMessage(HWND dialog, LPMSG message) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.IsDialogMessageWFunc == nullptr) return FALSE;
    return WinAPIData.IsDialogMessageWFunc(dialog, message);
  }
  if (WinAPIData.IsDialogMessageAFunc == nullptr) return FALSE;
  return AnsiEntry<IsDialogMessageAType>(WinAPIData.IsDialogMessageAFunc)(dialog, message);
}

BOOL WinSystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  MakeWinApiTablePresent();
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.SystemParametersInfoWFunc == nullptr) return FALSE;
    return WinAPIData.SystemParametersInfoWFunc(action, uiParam, pvParam, winIni);
  }
  if (WinAPIData.SystemParametersInfoAFunc == nullptr) return FALSE;
  return AnsiEntry<SystemParametersInfoAType>(WinAPIData.SystemParametersInfoAFunc)(action, uiParam, pvParam,
                                                                                   winIni);
}

BOOL WinGetVersionEx(OSVERSIONINFOW* info) {
  MakeWinApiTablePresent();
  // A null record fails on both paths before any call is made.
  if (info == nullptr) return FALSE;
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.GetVersionExWFunc == nullptr) return FALSE;
    return WinAPIData.GetVersionExWFunc(info);
  }
  if (WinAPIData.GetVersionExAFunc == nullptr) return FALSE;
  // The caller's record size says whether it is the extended one.
  const bool extended = info->dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXW);
  OSVERSIONINFOEXA ansi{};
  ansi.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
  const BOOL result = WinAPIData.GetVersionExAFunc(reinterpret_cast<OSVERSIONINFOA*>(&ansi));
  if (!result) return result;
  info->dwMajorVersion = ansi.dwMajorVersion;
  info->dwMinorVersion = ansi.dwMinorVersion;
  info->dwBuildNumber = ansi.dwBuildNumber;
  info->dwPlatformId = ansi.dwPlatformId;
  // The ANSI service-pack text is terminated at its last byte before widening, so a full array
  // cannot be read past its end.
  ansi.szCSDVersion[sizeof(ansi.szCSDVersion) - 1] = 0;
  WidenInto(ansi.szCSDVersion, info->szCSDVersion, static_cast<int>(std::size(info->szCSDVersion)));
  if (extended) {
    // Reached only when the caller's size says the record is the extended one, so the extra fields
    // are there to be written.
    OSVERSIONINFOEXW* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = ansi.wServicePackMajor;
    ex->wServicePackMinor = ansi.wServicePackMinor;
    ex->wSuiteMask = ansi.wSuiteMask;
    ex->wProductType = ansi.wProductType;
    ex->wReserved = ansi.wReserved;
  }
  return result;
}

BOOL WinVerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) {
  MakeWinApiTablePresent();
  // A null record fails before any call is made.
  if (info == nullptr) return FALSE;
  if (WinAPIData.UseWideFlag) {
    if (WinAPIData.VerifyVersionInfoWFunc == nullptr) return FALSE;
    return WinAPIData.VerifyVersionInfoWFunc(info, typeMask, conditionMask);
  }
  if (WinAPIData.VerifyVersionInfoAFunc == nullptr) return FALSE;
  OSVERSIONINFOEXA ansi{};
  // Always the extended size, because this record is passed to VerifyVersionInfoA as an
  // OSVERSIONINFOEXA. The caller's own size field is not copied.
  ansi.dwOSVersionInfoSize = sizeof(ansi);
  ansi.dwMajorVersion = info->dwMajorVersion;
  ansi.dwMinorVersion = info->dwMinorVersion;
  ansi.dwBuildNumber = info->dwBuildNumber;
  ansi.dwPlatformId = info->dwPlatformId;
  // Converts the whole fixed-size array with an explicit length, into the ANSI array's bytes,
  // rather than reading up to a terminator.
  TranscodeString(info->szCSDVersion, static_cast<int>(std::size(info->szCSDVersion)), GetWideCharCode(),
                  ansi.szCSDVersion, static_cast<int>(sizeof(ansi.szCSDVersion)), GetLibraryCharCode());
  ansi.wServicePackMajor = info->wServicePackMajor;
  ansi.wServicePackMinor = info->wServicePackMinor;
  ansi.wSuiteMask = info->wSuiteMask;
  ansi.wProductType = info->wProductType;
  ansi.wReserved = info->wReserved;
  return AnsiEntry<VerifyVersionInfoAType>(WinAPIData.VerifyVersionInfoAFunc)(&ansi, typeMask, conditionMask);
}

HRESULT WinCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object,
                            int mainThread) {
  MakeWinApiTablePresent();
  // Only a worker of asynchronous loading can hand the call over; the main
  // thread itself (or a program without workers) calls at once.
  if (mainThread && AsyncLoadData.Initialized && !IsMainThread()) {
    // The out pointer is nulled before the hand-over, so it reads null unless the main thread's
    // call fills it.
    if (object != nullptr) *object = nullptr;
    CoCreateRequest request{};
    request.Head.Function = WinCoCreateInstanceMainThreadJob;
    request.ClassId = classId;
    request.Outer = outer;
    request.Context = context;
    request.InterfaceId = iid;
    request.Object = object;
    return static_cast<HRESULT>(RequestMainThreadCall(&request.Head));
  }
  return CallCoCreateInstance(classId, outer, context, iid, object);
}

// Runs on the main thread with the request built in WinCoCreateInstance. It loads the table itself
// in case nothing on that thread has done so yet.
int WinCoCreateInstanceMainThreadJob(MainThreadRequest* request) {
  MakeWinApiTablePresent();
  // E_POINTER goes back through the int result, just as the call's HRESULT does.
  if (request == nullptr) return E_POINTER;
  // The head is the request's first member.
  CoCreateRequest* call = reinterpret_cast<CoCreateRequest*>(request);
  return CallCoCreateInstance(call->ClassId, call->Outer, call->Context, call->InterfaceId, call->Object);
}

// Reports every key as missing without touching the registry, and nulls result so the caller never
// reads a leftover handle.
LSTATUS WinRegOpenKey(HKEY /*key*/, LPCWSTR /*subKey*/, HKEY* result) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

// Same answer as WinRegOpenKey: no key opens, and result is nulled.
LSTATUS WinRegOpenKeyEx(HKEY /*key*/, LPCWSTR /*subKey*/, DWORD /*options*/, REGSAM /*access*/, HKEY* result) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

// Reports the end of the enumeration at once, with name emptied when it has room for one unit, so
// a loop over keys runs zero times.
LSTATUS WinRegEnumKey(HKEY /*key*/, DWORD /*index*/, LPWSTR name, DWORD nameUnits) {
  constexpr LSTATUS kNoMoreItems = 259;   // ERROR_NO_MORE_ITEMS
  if (name != nullptr && nameUnits > 0) name[0] = 0;
  return kNoMoreItems;
}

// Every value is missing, and none of the out parameters is written.
LSTATUS WinRegQueryValueEx(HKEY /*key*/, LPCWSTR /*valueName*/, LPDWORD /*reserved*/, LPDWORD /*type*/,
                           BYTE* /*data*/, LPDWORD /*dataBytes*/) {
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

}  // namespace MdLib
