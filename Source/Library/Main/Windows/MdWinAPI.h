// The table of Windows functions that the library loads by name at run time,
// and the wrappers that call the wide-character form of a function when the
// system supports it and otherwise convert the texts and call the ANSI form.
//
// Every module and every function of the table is optional: a module that
// cannot be loaded or a function that it does not export leaves a null entry,
// and the code that needs an entry tests it. Entries of modules that our layer
// does not provide yet are kept as FARPROC; they get their real types when
// those modules arrive.
#pragma once

#include "Win32.h"
#include "Win32Winsock.h"

// The registry's types. No module of ours provides the registry (nothing in
// the player reads it), so its wrappers answer as a system without the keys.
using HKEY = struct HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;

namespace MdLib {

// Only pointers to this type appear here, so the forward declaration is enough for
// WinCoCreateInstanceMainThreadJob, which takes the main thread's side of a CoCreateInstance
// request.
struct MainThreadRequest;

// Holds one group per module: its handle, then the entries looked up in it. A decltype(&F) entry
// has the exact pointer type of the declared function, so a call through it checks its arguments.
// A FARPROC entry must be cast to the function's real type before it is called.
struct WinApiTable {
  // MakeWinApiTablePresent reads this to decide whether to load. Since FreeWinApiTable clears the
  // table, this returns to 0 after a free, and the next MakeWinApiTablePresent loads everything
  // again.
  int LoadedFlag;    // 1 once LoadWinApiTable has run
  // The wrappers declared below choose between the W entry and the A entry by this flag.
  // FreeWinApiTable leaves it as it is, so a later reload starts from the previous answer.
  int UseWideFlag;   // 1 when the system's wide-character functions work

  // "ws2_32.dll"
  HMODULE Ws2_32DLL;
  // The Winsock entries take their types from the Winsock namespace's declarations rather than
  // from global ones, so their pointer types follow that layer's socket and address types.
  decltype(&Winsock::WSAGetLastError) WSAGetLastErrorFunc;
  decltype(&Winsock::WSAStartup) WSAStartupFunc;
  decltype(&Winsock::WSACleanup) WSACleanupFunc;
  decltype(&Winsock::WSAAsyncSelect) WSAAsyncSelectFunc;
  // Address lookup, byte-order and datagram functions stay FARPROC, so a caller needs a cast to
  // the matching signature, and a null test, before each call.
  FARPROC getaddrinfoFunc;
  FARPROC freeaddrinfoFunc;
  FARPROC gethostbyaddrFunc;
  FARPROC gethostbynameFunc;
  FARPROC gethostnameFunc;
  FARPROC ntohsFunc;
  FARPROC htonsFunc;
  decltype(&Winsock::connect) connectFunc;
  decltype(&Winsock::socket) socketFunc;
  decltype(&Winsock::send) sendFunc;
  FARPROC sendtoFunc;
  FARPROC recvfromFunc;
  decltype(&Winsock::accept) acceptFunc;
  decltype(&Winsock::closesocket) closesocketFunc;
  FARPROC shutdownFunc;
  decltype(&Winsock::listen) listenFunc;
  decltype(&Winsock::bind) bindFunc;
  FARPROC inet_addrFunc;
  decltype(&Winsock::recv) recvFunc;
  FARPROC setsockoptFunc;
  // "Imm32.dll"
  HMODULE Imm32DLL;
  // Every input-method entry is untyped. The candidate-list and composition-string functions are
  // looked up only in their W form, so there is no ANSI fallback for them here.
  FARPROC ImmAssociateContextFunc;
  FARPROC ImmGetContextFunc;
  FARPROC ImmReleaseContextFunc;
  FARPROC ImmGetOpenStatusFunc;
  FARPROC ImmGetConversionStatusFunc;
  FARPROC ImmNotifyIMEFunc;
  FARPROC ImmSetOpenStatusFunc;
  FARPROC ImmGetCandidateListWFunc;
  FARPROC ImmGetCandidateListCountWFunc;
  FARPROC ImmGetCompositionStringWFunc;
  FARPROC ImmSetCompositionStringWFunc;
  // "winmm.dll"
  HMODULE WinmmDLL;
  // The multimedia timer entries are typed. Only timeGetTime takes no arguments, so it is the one
  // entry that can be called without building any structure.
  decltype(&::timeSetEvent) timeSetEventFunc;
  decltype(&::timeKillEvent) timeKillEventFunc;
  decltype(&::timeBeginPeriod) timeBeginPeriodFunc;
  decltype(&::timeEndPeriod) timeEndPeriodFunc;
  decltype(&::timeGetTime) timeGetTimeFunc;
  decltype(&::timeGetDevCaps) timeGetDevCapsFunc;
  decltype(&::joyGetPosEx) joyGetPosExFunc;
  // Only the W form of joyGetDevCaps is in the table, so joystick names come back in the wide code
  // or not at all.
  decltype(&::joyGetDevCapsW) joyGetDevCapsWFunc;
  // MCI and wave-out entries are untyped and, like every entry, null when winmm.dll or the export
  // is missing.
  FARPROC mciSendCommandWFunc;
  FARPROC waveOutOpenFunc;
  FARPROC waveOutCloseFunc;
  FARPROC waveOutPrepareHeaderFunc;
  FARPROC waveOutUnprepareHeaderFunc;
  FARPROC waveOutWriteFunc;
  FARPROC waveOutResetFunc;
  // "kernel32.dll"
  HMODULE Kernel32DLL;
  // Both forms are kept so that WinGetModuleHandle can call GetModuleHandleW when the wide flag is
  // set, or convert the name and call GetModuleHandleA otherwise.
  decltype(&::GetModuleHandleA) GetModuleHandleAFunc;
  decltype(&::GetModuleHandleW) GetModuleHandleWFunc;
  // The A form is untyped while the W form is typed. WinVerifyVersionInfo takes an
  // OSVERSIONINFOEXW, so its ANSI path has to move the record's fields into the ANSI layout.
  FARPROC VerifyVersionInfoAFunc;
  decltype(&::VerifyVersionInfoW) VerifyVersionInfoWFunc;
  // Builds the DWORDLONG condition mask that WinVerifyVersionInfo takes, one call per field and
  // comparison.
  decltype(&::VerSetConditionMask) VerSetConditionMaskFunc;
  decltype(&::CreateEventA) CreateEventAFunc;
  decltype(&::SetEvent) SetEventFunc;
  decltype(&::ResetEvent) ResetEventFunc;
  decltype(&::CreateThread) CreateThreadFunc;
  decltype(&::SetThreadPriority) SetThreadPriorityFunc;
  decltype(&::GetThreadPriority) GetThreadPriorityFunc;
  decltype(&::ExitThread) ExitThreadFunc;
  decltype(&::GetExitCodeThread) GetExitCodeThreadFunc;
  decltype(&::GetCurrentThread) GetCurrentThreadFunc;
  decltype(&::GetCurrentThreadId) GetCurrentThreadIdFunc;
  decltype(&::SuspendThread) SuspendThreadFunc;
  decltype(&::ResumeThread) ResumeThreadFunc;
  decltype(&::WaitForSingleObject) WaitForSingleObjectFunc;
  decltype(&::WaitForMultipleObjects) WaitForMultipleObjectsFunc;
  // Only the W form exists in the table, so a waitable timer is created with a wide name or none.
  decltype(&::CreateWaitableTimerExW) CreateWaitableTimerExWFunc;
  decltype(&::SetWaitableTimer) SetWaitableTimerFunc;
  decltype(&::GetProcessHeap) GetProcessHeapFunc;
  decltype(&::HeapAlloc) HeapAllocFunc;
  decltype(&::HeapFree) HeapFreeFunc;
  decltype(&::VirtualAlloc) VirtualAllocFunc;
  decltype(&::VirtualFree) VirtualFreeFunc;
  decltype(&::VirtualQuery) VirtualQueryFunc;
  decltype(&::GlobalAlloc) GlobalAllocFunc;
  decltype(&::GlobalFree) GlobalFreeFunc;
  decltype(&::GlobalLock) GlobalLockFunc;
  decltype(&::GlobalUnlock) GlobalUnlockFunc;
  decltype(&::GlobalSize) GlobalSizeFunc;
  decltype(&::CreateSemaphoreA) CreateSemaphoreAFunc;
  decltype(&::ReleaseSemaphore) ReleaseSemaphoreFunc;
  // WinGetVersionEx picks one of these two by the wide flag.
  decltype(&::GetVersionExA) GetVersionExAFunc;
  decltype(&::GetVersionExW) GetVersionExWFunc;
  decltype(&::GetSystemInfo) GetSystemInfoFunc;
  // The lstr pairs back WinLstrlen, WinLstrcmp, WinLstrcpy and WinLstrcpyn.
  decltype(&::lstrlenA) lstrlenAFunc;
  decltype(&::lstrlenW) lstrlenWFunc;
  decltype(&::lstrcmpA) lstrcmpAFunc;
  decltype(&::lstrcmpW) lstrcmpWFunc;
  decltype(&::lstrcpyA) lstrcpyAFunc;
  decltype(&::lstrcpyW) lstrcpyWFunc;
  decltype(&::lstrcpynA) lstrcpynAFunc;
  decltype(&::lstrcpynW) lstrcpynWFunc;
  decltype(&::GetTickCount) GetTickCountFunc;
  decltype(&::QueryPerformanceCounter) QueryPerformanceCounterFunc;
  decltype(&::QueryPerformanceFrequency) QueryPerformanceFrequencyFunc;
  decltype(&::CloseHandle) CloseHandleFunc;
  // The temporary-path, file and directory pairs back the file wrappers below, which all take wide
  // names.
  decltype(&::GetTempPathA) GetTempPathAFunc;
  decltype(&::GetTempPathW) GetTempPathWFunc;
  decltype(&::GetTempFileNameA) GetTempFileNameAFunc;
  decltype(&::GetTempFileNameW) GetTempFileNameWFunc;
  decltype(&::CreateFileA) CreateFileAFunc;
  decltype(&::CreateFileW) CreateFileWFunc;
  decltype(&::DeleteFileA) DeleteFileAFunc;
  decltype(&::DeleteFileW) DeleteFileWFunc;
  decltype(&::MoveFileExA) MoveFileExAFunc;
  decltype(&::MoveFileExW) MoveFileExWFunc;
  decltype(&::GetFileSize) GetFileSizeFunc;
  decltype(&::WriteFile) WriteFileFunc;
  decltype(&::ReadFile) ReadFileFunc;
  decltype(&::SetFilePointer) SetFilePointerFunc;
  decltype(&::FindFirstFileA) FindFirstFileAFunc;
  decltype(&::FindFirstFileW) FindFirstFileWFunc;
  decltype(&::FindNextFileA) FindNextFileAFunc;
  decltype(&::FindNextFileW) FindNextFileWFunc;
  decltype(&::FindClose) FindCloseFunc;
  decltype(&::SetCurrentDirectoryA) SetCurrentDirectoryAFunc;
  decltype(&::SetCurrentDirectoryW) SetCurrentDirectoryWFunc;
  decltype(&::GetCurrentDirectoryA) GetCurrentDirectoryAFunc;
  decltype(&::GetCurrentDirectoryW) GetCurrentDirectoryWFunc;
  decltype(&::Sleep) SleepFunc;
  decltype(&::InitializeCriticalSection) InitializeCriticalSectionFunc;
  decltype(&::DeleteCriticalSection) DeleteCriticalSectionFunc;
  decltype(&::EnterCriticalSection) EnterCriticalSectionFunc;
  decltype(&::LeaveCriticalSection) LeaveCriticalSectionFunc;
  decltype(&::ExitProcess) ExitProcessFunc;
  // The resource entries are untyped. FindResourceA and FindResourceW are both kept, but no
  // wrapper for them is declared here.
  FARPROC LoadResourceFunc;
  FARPROC FindResourceAFunc;
  FARPROC FindResourceWFunc;
  FARPROC LockResourceFunc;
  FARPROC SizeofResourceFunc;
  decltype(&::GetOEMCP) GetOEMCPFunc;
  decltype(&::OutputDebugStringA) OutputDebugStringAFunc;
  decltype(&::OutputDebugStringW) OutputDebugStringWFunc;
  decltype(&::GlobalMemoryStatus) GlobalMemoryStatusFunc;
  decltype(&::MulDiv) MulDivFunc;
  decltype(&::GetLocalTime) GetLocalTimeFunc;
  FARPROC GetSystemPowerStatusFunc;
  decltype(&::FileTimeToLocalFileTime) FileTimeToLocalFileTimeFunc;
  decltype(&::FileTimeToSystemTime) FileTimeToSystemTimeFunc;
  decltype(&::GetLastError) GetLastErrorFunc;
  // Only the multi-byte-to-wide direction is in the table.
  decltype(&::MultiByteToWideChar) MultiByteToWideCharFunc;
  // "ole32.dll"
  HMODULE Ole32DLL;
  // WinCoCreateInstance calls through this entry, either on the calling thread or on the main
  // thread when the request is handed over.
  decltype(&::CoCreateInstance) CoCreateInstanceFunc;
  decltype(&::CoTaskMemAlloc) CoTaskMemAllocFunc;
  decltype(&::CoTaskMemFree) CoTaskMemFreeFunc;
  decltype(&::CoInitializeEx) CoInitializeExFunc;
  FARPROC CoFreeUnusedLibrariesFunc;
  decltype(&::CoUninitialize) CoUninitializeFunc;
  FARPROC CLSIDFromStringFunc;
  // "oleaut32.dll"
  HMODULE Oleaut32DLL;
  FARPROC SysAllocStringFunc;
  FARPROC SysFreeStringFunc;
  FARPROC VariantClearFunc;
  FARPROC VariantInitFunc;
  // "comctl32.dll"
  HMODULE Comctl32DLL;
  FARPROC InitCommonControlsFunc;
  // "Ole32.dll"
  HMODULE Ole32_2DLL;
  // These entries are found through a second handle of "Ole32.dll". Windows matches module names
  // without regard to case, so this names the same module as the ole32.dll group.
  FARPROC CoSetProxyBlanketFunc;
  FARPROC PropVariantClearFunc;
  // "User32.dll"
  HMODULE User32DLL;
  // The typed User32 entries are the W forms and the functions without a text form. Their A
  // partners stay FARPROC, so only the wrappers' fallback paths cast them.
  decltype(&::WINNLSEnableIME) WINNLSEnableIMEFunc;
  FARPROC UpdateLayeredWindowFunc;
  FARPROC CreateWindowExAFunc;
  decltype(&::CreateWindowExW) CreateWindowExWFunc;
  decltype(&::DestroyWindow) DestroyWindowFunc;
  decltype(&::IsWindow) IsWindowFunc;
  decltype(&::ShowWindow) ShowWindowFunc;
  decltype(&::UpdateWindow) UpdateWindowFunc;
  decltype(&::BringWindowToTop) BringWindowToTopFunc;
  decltype(&::SetForegroundWindow) SetForegroundWindowFunc;
  decltype(&::GetWindowThreadProcessId) GetWindowThreadProcessIdFunc;
  decltype(&::SetActiveWindow) SetActiveWindowFunc;
  decltype(&::GetForegroundWindow) GetForegroundWindowFunc;
  FARPROC GetDesktopWindowFunc;
  FARPROC FindWindowAFunc;
  decltype(&::FindWindowW) FindWindowWFunc;
  decltype(&::MoveWindow) MoveWindowFunc;
  decltype(&::SetWindowPos) SetWindowPosFunc;
  decltype(&::GetClientRect) GetClientRectFunc;
  decltype(&::AdjustWindowRectEx) AdjustWindowRectExFunc;
  decltype(&::GetWindowRect) GetWindowRectFunc;
  // The 32-bit and pointer-sized forms of the window-long functions are kept apart.
  // WinSetWindowLong and WinGetWindowLong move LONG values only.
  FARPROC SetWindowLongAFunc;
  decltype(&::SetWindowLongW) SetWindowLongWFunc;
  FARPROC SetWindowLongPtrAFunc;
  FARPROC SetWindowLongPtrWFunc;
  FARPROC GetWindowLongAFunc;
  decltype(&::GetWindowLongW) GetWindowLongWFunc;
  FARPROC GetWindowLongPtrAFunc;
  FARPROC GetWindowLongPtrWFunc;
  FARPROC SetWindowTextAFunc;
  decltype(&::SetWindowTextW) SetWindowTextWFunc;
  decltype(&::ClientToScreen) ClientToScreenFunc;
  FARPROC EnumDisplayDevicesAFunc;
  FARPROC EnumDisplayDevicesWFunc;
  // Touch entries are null on a user32.dll without touch support, so window setup must test
  // RegisterTouchWindow before it registers.
  decltype(&::CloseTouchInputHandle) CloseTouchInputHandleFunc;
  decltype(&::GetTouchInputInfo) GetTouchInputInfoFunc;
  FARPROC IsTouchWindowFunc;
  decltype(&::RegisterTouchWindow) RegisterTouchWindowFunc;
  FARPROC UnregisterTouchWindowFunc;
  FARPROC ShutdownBlockReasonCreateFunc;
  FARPROC ShutdownBlockReasonDestroyFunc;
  decltype(&::SetTimer) SetTimerFunc;
  FARPROC PostThreadMessageAFunc;
  decltype(&::PostThreadMessageW) PostThreadMessageWFunc;
  FARPROC PeekMessageAFunc;
  decltype(&::PeekMessageW) PeekMessageWFunc;
  FARPROC GetMessageAFunc;
  decltype(&::GetMessageW) GetMessageWFunc;
  FARPROC SendMessageAFunc;
  decltype(&::SendMessageW) SendMessageWFunc;
  FARPROC PostMessageAFunc;
  decltype(&::PostMessageW) PostMessageWFunc;
  decltype(&::PostQuitMessage) PostQuitMessageFunc;
  FARPROC DefWindowProcAFunc;
  decltype(&::DefWindowProcW) DefWindowProcWFunc;
  FARPROC TranslateAcceleratorAFunc;
  FARPROC TranslateAcceleratorWFunc;
  decltype(&::TranslateMessage) TranslateMessageFunc;
  FARPROC DispatchMessageAFunc;
  decltype(&::DispatchMessageW) DispatchMessageWFunc;
  FARPROC MsgWaitForMultipleObjectsFunc;
  FARPROC GetQueueStatusFunc;
  FARPROC RegisterWindowMessageAFunc;
  FARPROC RegisterWindowMessageWFunc;
  FARPROC RegisterClassAFunc;
  FARPROC RegisterClassWFunc;
  FARPROC RegisterClassExAFunc;
  decltype(&::RegisterClassExW) RegisterClassExWFunc;
  FARPROC UnregisterClassAFunc;
  decltype(&::UnregisterClassW) UnregisterClassWFunc;
  FARPROC SetClassLongAFunc;
  FARPROC SetClassLongWFunc;
  FARPROC SetClassLongPtrAFunc;
  // Only the pointer-sized W form of SetClassLong is typed. WinSetClassLong returns ULONG_PTR so
  // that a handle stored in a class slot is not cut to 32 bits.
  decltype(&::SetClassLongPtrW) SetClassLongPtrWFunc;
  decltype(&::GetDC) GetDCFunc;
  decltype(&::ReleaseDC) ReleaseDCFunc;
  decltype(&::BeginPaint) BeginPaintFunc;
  decltype(&::EndPaint) EndPaintFunc;
  FARPROC MessageBoxAFunc;
  decltype(&::MessageBoxW) MessageBoxWFunc;
  decltype(&::GetSystemMetrics) GetSystemMetricsFunc;
  FARPROC ChangeDisplaySettingsAFunc;
  decltype(&::ChangeDisplaySettingsW) ChangeDisplaySettingsWFunc;
  decltype(&::ShowCursor) ShowCursorFunc;
  decltype(&::SetCursorPos) SetCursorPosFunc;
  decltype(&::GetCursorPos) GetCursorPosFunc;
  decltype(&::SetCursor) SetCursorFunc;
  FARPROC LoadCursorAFunc;
  decltype(&::LoadCursorW) LoadCursorWFunc;
  FARPROC LoadIconAFunc;
  decltype(&::LoadIconW) LoadIconWFunc;
  decltype(&::ClipCursor) ClipCursorFunc;
  FARPROC LoadMenuAFunc;
  FARPROC LoadMenuWFunc;
  FARPROC CreateMenuFunc;
  FARPROC DeleteMenuFunc;
  FARPROC DestroyMenuFunc;
  FARPROC EnableMenuItemFunc;
  FARPROC GetSubMenuFunc;
  FARPROC SetMenuItemInfoAFunc;
  FARPROC SetMenuItemInfoWFunc;
  FARPROC GetMenuItemInfoAFunc;
  FARPROC GetMenuItemInfoWFunc;
  FARPROC SetMenuFunc;
  FARPROC DrawMenuBarFunc;
  FARPROC GetMenuItemCountFunc;
  FARPROC InsertMenuItemAFunc;
  FARPROC InsertMenuItemWFunc;
  FARPROC SetWindowRgnFunc;
  FARPROC FillRectFunc;
  FARPROC SystemParametersInfoAFunc;
  decltype(&::SystemParametersInfoW) SystemParametersInfoWFunc;
  decltype(&::AttachThreadInput) AttachThreadInputFunc;
  FARPROC UnhookWindowsHookExFunc;
  decltype(&::GetKeyboardState) GetKeyboardStateFunc;
  decltype(&::KillTimer) KillTimerFunc;
  FARPROC EnumDisplaySettingsAFunc;
  FARPROC EnumDisplaySettingsWFunc;
  FARPROC EnumDisplayMonitorsFunc;
  FARPROC IsDialogMessageAFunc;
  decltype(&::IsDialogMessageW) IsDialogMessageWFunc;
  decltype(&::OpenClipboard) OpenClipboardFunc;
  decltype(&::CloseClipboard) CloseClipboardFunc;
  decltype(&::EmptyClipboard) EmptyClipboardFunc;
  decltype(&::SetClipboardData) SetClipboardDataFunc;
  decltype(&::GetClipboardData) GetClipboardDataFunc;
  decltype(&::IsClipboardFormatAvailable) IsClipboardFormatAvailableFunc;
  FARPROC CreateAcceleratorTableAFunc;
  FARPROC CreateAcceleratorTableWFunc;
  FARPROC DestroyAcceleratorTableFunc;
  FARPROC CopyAcceleratorTableAFunc;
  FARPROC CopyAcceleratorTableWFunc;
  FARPROC GetMonitorInfoAFunc;
  FARPROC GetMonitorInfoWFunc;
  FARPROC CharLowerBuffAFunc;
  FARPROC CharLowerBuffWFunc;
  FARPROC GetRawInputDeviceListFunc;
  // Raw-input device details are looked up only in their A form.
  FARPROC GetRawInputDeviceInfoAFunc;
  // "gdi32.dll"
  HMODULE Gdi32DLL;
  // All gdi32 entries but two are untyped, so text, font and bitmap calls each need a cast at the
  // call site.
  FARPROC AddFontMemResourceExFunc;
  FARPROC RemoveFontMemResourceExFunc;
  FARPROC GetFontUnicodeRangesFunc;
  decltype(&::GetDeviceCaps) GetDeviceCapsFunc;
  FARPROC EnumFontFamiliesExAFunc;
  FARPROC EnumFontFamiliesExWFunc;
  FARPROC CreateFontAFunc;
  FARPROC CreateFontWFunc;
  FARPROC GetTextMetricsAFunc;
  FARPROC GetTextMetricsWFunc;
  FARPROC GetTextExtentPoint32AFunc;
  FARPROC GetTextExtentPoint32WFunc;
  FARPROC GetCharacterPlacementAFunc;
  FARPROC GetCharacterPlacementWFunc;
  FARPROC GetGlyphOutlineAFunc;
  FARPROC GetGlyphOutlineWFunc;
  FARPROC TextOutAFunc;
  FARPROC TextOutWFunc;
  FARPROC SetTextColorFunc;
  FARPROC SetBkColorFunc;
  FARPROC SetBkModeFunc;
  FARPROC CreateCompatibleDCFunc;
  FARPROC CreateDCAFunc;
  FARPROC CreateDCWFunc;
  FARPROC GetObjectAFunc;
  FARPROC GetObjectWFunc;
  decltype(&::GetStockObject) GetStockObjectFunc;
  FARPROC SelectObjectFunc;
  FARPROC DeleteObjectFunc;
  FARPROC DeleteDCFunc;
  FARPROC CreateSolidBrushFunc;
  FARPROC RectangleFunc;
  FARPROC BitBltFunc;
  FARPROC CreateDIBSectionFunc;
  FARPROC StretchDIBitsFunc;
  FARPROC SetStretchBltModeFunc;
  FARPROC SetDIBitsToDeviceFunc;
  FARPROC CreateRectRgnFunc;
  FARPROC CombineRgnFunc;
  // Kerning pairs are looked up only in the W form.
  FARPROC GetKerningPairsWFunc;
  // "advapi32.dll"
  HMODULE Advapi32DLL;
  // These entries exist, but the registry wrappers below give their fixed answers without a key,
  // whatever the entries hold.
  FARPROC RegOpenKeyAFunc;
  FARPROC RegOpenKeyWFunc;
  FARPROC RegEnumKeyAFunc;
  FARPROC RegEnumKeyWFunc;
  FARPROC RegOpenKeyExAFunc;
  FARPROC RegOpenKeyExWFunc;
  FARPROC RegQueryValueExAFunc;
  FARPROC RegQueryValueExWFunc;
  // "shell32.dll"
  HMODULE Shell32DLL;
  // The drag-and-drop pair follows the wide and ANSI scheme, and DragFinish releases the drop
  // handle after the file names are read.
  FARPROC DragQueryFileAFunc;
  FARPROC DragQueryFileWFunc;
  FARPROC DragFinishFunc;
  FARPROC DragAcceptFilesFunc;
  // "ntdll.dll"
  HMODULE NtdllDLL;
  // RtlGetVersion is looked up in ntdll.dll by name, so it stays null where ntdll.dll does not
  // export it.
  FARPROC RtlGetVersionFunc;
  // "Mfplat.dll"
  HMODULE MfplatDLL;
  // Media Foundation entries are null on a system without Mfplat.dll, so audio decoding through
  // them must test MFStartup before anything else.
  FARPROC MFStartupFunc;
  FARPROC MFShutdownFunc;
  FARPROC MFCreateMediaTypeFunc;
  FARPROC MFCreateWaveFormatExFromMFMediaTypeFunc;
  FARPROC MFCreateAttributesFunc;
  FARPROC MFCreateAsyncResultFunc;
  FARPROC MFInvokeCallbackFunc;
  // "Mfreadwrite.dll"
  HMODULE MfreadwriteDLL;
  // The source-reader creators are kept in their own group because they live in a separate module
  // from the Mfplat.dll entries.
  FARPROC MFCreateSourceReaderFromURLFunc;
  FARPROC MFCreateSourceReaderFromByteStreamFunc;
  // "Propsys.dll"
  HMODULE PropsysDLL;
  FARPROC PropVariantToInt64Func;
  // "usp10.dll"
  HMODULE Usp10DLL;
  // The two Uniscribe entries, itemizing first and then shaping, are the only shaping calls in the
  // table.
  FARPROC ScriptItemizeFunc;
  FARPROC ScriptShapeFunc;
  // "shcore.dll"
  HMODULE ShcoreDLL;
  // These entries are null where shcore.dll or the export is missing, so a DPI call must test its
  // entry first.
  FARPROC SetProcessDpiAwarenessFunc;
  FARPROC GetProcessDpiAwarenessFunc;
  FARPROC GetDpiForMonitorFunc;
  // "dwmapi.dll"
  HMODULE DwmapiDLL;
  // DWM entries are untyped and null without dwmapi.dll.
  FARPROC DwmEnableCompositionFunc;
  FARPROC DwmGetWindowAttributeFunc;
};

// The process has one table, and every wrapper reads its entries and wide flag from here.
extern WinApiTable WinAPIData;

// Loads every module and looks up every function; does nothing when loaded. 0.
int LoadWinApiTable();
// Frees every module and clears the table (the use-wide flag keeps its value). 0.
int FreeWinApiTable();
// Loads the table when it is not loaded and then switches the process to
// system DPI awareness when the system offers that. Every table user calls
// this first, so that the table is present whatever library function runs first.
void MakeWinApiTablePresent();

// ---- wrappers over the functions with a wide and an ANSI form ----
// Each takes the arguments of the function it wraps, every text in the wide
// character code, and returns that function's result. A missing function
// gives the failure value of the function it wraps.
DWORD WinCharLowerBuff(LPWSTR text, DWORD length);
// The failure value of CreateFile is INVALID_HANDLE_VALUE, not null, so a caller must compare
// against that.
HANDLE WinCreateFile(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
// A missing function gives FALSE.
BOOL WinDeleteFile(LPCWSTR name);
// Both names are converted on the ANSI path. A null newName is passed on, which asks MoveFileEx to
// delete the file when that flag is given.
BOOL WinMoveFileEx(LPCWSTR existing, LPCWSTR newName, DWORD flags);
// The record is the wide one on both paths, so an ANSI search result has its names converted into
// it. Failure is INVALID_HANDLE_VALUE.
HANDLE WinFindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data);
// Takes the handle from WinFindFirstFile and fills the same wide record. FALSE ends the search.
BOOL WinFindNextFile(HANDLE find, WIN32_FIND_DATAW* data);
// The size counts characters, not bytes. When the buffer is too small, GetCurrentDirectory returns
// the needed count, terminator included.
DWORD WinGetCurrentDirectory(DWORD size, LPWSTR buffer);
// A null name is passed on, and GetModuleHandle then answers with the running executable's handle.
HMODULE WinGetModuleHandle(LPCWSTR name);
// With unique 0 the system makes the file and writes its name. The buffer needs room for MAX_PATH
// characters.
UINT WinGetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
// Like WinGetCurrentDirectory, the size is in characters and a too-small buffer yields the needed
// count.
DWORD WinGetTempPath(DWORD size, LPWSTR buffer);
// Returns nothing, so a missing function just drops the text.
void WinOutputDebugString(LPCWSTR text);
// A missing function gives FALSE, and the current directory stays as it was.
BOOL WinSetCurrentDirectory(LPCWSTR path);
// Returns below zero, zero or above zero, in the manner of lstrcmp.
int WinLstrcmp(LPCWSTR a, LPCWSTR b);
// The destination must be large enough for the whole source and its terminator, because lstrcpy
// takes no size.
LPWSTR WinLstrcpy(LPWSTR dest, LPCWSTR source);
// The max counts the terminator. For example, max 4 with source "abcdef" writes "abc" and a null.
LPWSTR WinLstrcpyn(LPWSTR dest, LPCWSTR source, int max);
// Counts characters up to the terminator.
int WinLstrlen(LPCWSTR text);

// Windows, classes and messages.
HWND WinCreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// Returns the class atom, or 0 on failure or when the function is missing.
ATOM WinRegisterClassEx(const WNDCLASSEXW* windowClass);
// The class name and instance must match those used at registration.
BOOL WinUnregisterClass(LPCWSTR className, HINSTANCE instance);
// Unhandled messages of a window whose procedure is wide go through here, so the default handling
// sees the same character code.
LRESULT WinDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The message usually comes from WinPeekMessage, so both calls use the same character form.
LRESULT WinDispatchMessage(const MSG* message);
// The remove argument takes PM_REMOVE or PM_NOREMOVE. A nonzero result means a message was written
// to the record.
BOOL WinPeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Posting returns at once, while WinSendMessage waits for the window procedure and returns its
// result.
BOOL WinPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Either text may be null, and a null text matches any window.
HWND WinFindWindow(LPCWSTR className, LPCWSTR title);
// Returns the id of the chosen button, or 0 on failure.
int WinMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The text is converted on the ANSI path, so characters the ANSI code page lacks do not survive
// there.
BOOL WinSetWindowText(HWND window, LPCWSTR text);
// Moves 32-bit values only, so pointer-sized data belongs in the Ptr forms of the table.
LONG WinSetWindowLong(HWND window, int index, LONG value);
LONG WinGetWindowLong(HWND window, int index);
// The value is pointer-sized (an icon handle does not fit 32 bits).
ULONG_PTR WinSetClassLong(HWND window, int index, LONG_PTR value);
// The name may be a resource number made with MAKEINTRESOURCE. That number is passed on unchanged
// rather than converted as text.
HCURSOR WinLoadCursor(HINSTANCE instance, LPCWSTR name);
// As with WinLoadCursor, a null instance with a predefined id loads a system icon.
HICON WinLoadIcon(HINSTANCE instance, LPCWSTR name);
// Returns nonzero when the message was handled for the dialog and must not be translated or
// dispatched again.
BOOL WinIsDialogMessage(HWND dialog, LPMSG message);
// Parameter meanings depend on the action, so pvParam may point at a wide structure that the ANSI
// path has to pass differently.
BOOL WinSystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

// The system version. A null record gives 0.
BOOL WinGetVersionEx(OSVERSIONINFOW* info);
// The conditionMask comes from calls to the table's VerSetConditionMask entry, one per field named
// in typeMask.
BOOL WinVerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask);

// CoCreateInstance; with mainThread 1 from an asynchronous-loading worker,
// the call is handed to the main thread and its result returned.
HRESULT WinCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object,
                            int mainThread);
// The main thread's side of such a request.
int WinCoCreateInstanceMainThreadJob(MainThreadRequest* request);

// The registry: every key is missing (ERROR_FILE_NOT_FOUND, for an
// enumeration ERROR_NO_MORE_ITEMS) and the out handle becomes null.
LSTATUS WinRegOpenKey(HKEY key, LPCWSTR subKey, HKEY* result);
// Gives ERROR_FILE_NOT_FOUND and a null result for any key, so callers fall back to their
// defaults.
LSTATUS WinRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
// Every index gives ERROR_NO_MORE_ITEMS, so an enumeration loop that starts at index 0 ends at
// once with nothing listed.
LSTATUS WinRegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD nameUnits);
// Reports a missing value for any key, so nothing is written into data.
LSTATUS WinRegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                           LPDWORD dataBytes);

}  // namespace MdLib
