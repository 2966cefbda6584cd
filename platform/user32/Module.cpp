// The export table of "User32.dll": the functions the library looks up that
// the layer provides. Every other name stays missing.
#include <iterator>

#include "Win32Module.h"
#include "Win32Dialog.h"
#include "Win32User.h"

namespace {

// Each entry pairs the exact name the library looks up, including its W or A suffix, with the
// layer function of that name wrapped as a PlatformProc. ANSI forms are listed only for
// CreateDialogParam and ChangeDisplaySettings; every other function has its wide form alone, so a
// lookup of, say, MessageBoxA or PeekMessageA finds nothing. Timers sit in the dialogs and focus
// group although they belong to the message queue; the grouping is only for reading.
const PlatformExport kUser32Exports[] = {
    // classes and windows
    {"RegisterClassExW", PlatformProc(&RegisterClassExW)},
    {"UnregisterClassW", PlatformProc(&UnregisterClassW)},
    {"SetClassLongPtrW", PlatformProc(&SetClassLongPtrW)},
    {"CreateWindowExW", PlatformProc(&CreateWindowExW)},
    {"DestroyWindow", PlatformProc(&DestroyWindow)},
    {"IsWindow", PlatformProc(&IsWindow)},
    {"ShowWindow", PlatformProc(&ShowWindow)},
    {"UpdateWindow", PlatformProc(&UpdateWindow)},
    {"BringWindowToTop", PlatformProc(&BringWindowToTop)},
    {"SetForegroundWindow", PlatformProc(&SetForegroundWindow)},
    {"GetForegroundWindow", PlatformProc(&GetForegroundWindow)},
    {"SetActiveWindow", PlatformProc(&SetActiveWindow)},
    {"GetWindowThreadProcessId", PlatformProc(&GetWindowThreadProcessId)},
    {"AttachThreadInput", PlatformProc(&AttachThreadInput)},
    {"FindWindowW", PlatformProc(&FindWindowW)},
    {"SetWindowPos", PlatformProc(&SetWindowPos)},
    {"MoveWindow", PlatformProc(&MoveWindow)},
    {"GetWindowRect", PlatformProc(&GetWindowRect)},
    {"GetClientRect", PlatformProc(&GetClientRect)},
    {"ClientToScreen", PlatformProc(&ClientToScreen)},
    {"ScreenToClient", PlatformProc(&ScreenToClient)},
    {"AdjustWindowRectEx", PlatformProc(&AdjustWindowRectEx)},
    {"SetWindowLongW", PlatformProc(&SetWindowLongW)},
    {"GetWindowLongW", PlatformProc(&GetWindowLongW)},
    {"SetWindowTextW", PlatformProc(&SetWindowTextW)},
    // messages
    {"PeekMessageW", PlatformProc(&PeekMessageW)},
    {"GetMessageW", PlatformProc(&GetMessageW)},
    {"PostMessageW", PlatformProc(&PostMessageW)},
    {"PostThreadMessageW", PlatformProc(&PostThreadMessageW)},
    {"SendMessageW", PlatformProc(&SendMessageW)},
    {"PostQuitMessage", PlatformProc(&PostQuitMessage)},
    {"TranslateMessage", PlatformProc(&TranslateMessage)},
    {"DispatchMessageW", PlatformProc(&DispatchMessageW)},
    {"DefWindowProcW", PlatformProc(&DefWindowProcW)},
    {"IsDialogMessageW", PlatformProc(&IsDialogMessageW)},
    // dialogs and focus
    {"CreateDialogParamW", PlatformProc(&CreateDialogParamW)},
    {"CreateDialogParamA", PlatformProc(&CreateDialogParamA)},
    {"GetDlgItem", PlatformProc(&GetDlgItem)},
    {"GetDlgCtrlID", PlatformProc(&GetDlgCtrlID)},
    {"SendDlgItemMessageW", PlatformProc(&SendDlgItemMessageW)},
    {"GetScrollPos", PlatformProc(&GetScrollPos)},
    {"GetDialogBaseUnits", PlatformProc(&GetDialogBaseUnits)},
    {"MapDialogRect", PlatformProc(&MapDialogRect)},
    {"SetFocus", PlatformProc(&SetFocus)},
    {"GetFocus", PlatformProc(&GetFocus)},
    {"SetTimer", PlatformProc(&SetTimer)},
    {"KillTimer", PlatformProc(&KillTimer)},
    // painting
    {"GetDC", PlatformProc(&GetDC)},
    {"ReleaseDC", PlatformProc(&ReleaseDC)},
    {"BeginPaint", PlatformProc(&BeginPaint)},
    {"EndPaint", PlatformProc(&EndPaint)},
    // touch, keyboard, IME
    {"RegisterTouchWindow", PlatformProc(&RegisterTouchWindow)},
    {"GetTouchInputInfo", PlatformProc(&GetTouchInputInfo)},
    {"CloseTouchInputHandle", PlatformProc(&CloseTouchInputHandle)},
    {"GetKeyboardState", PlatformProc(&GetKeyboardState)},
    {"GetAsyncKeyState", PlatformProc(&GetAsyncKeyState)},
    {"WINNLSEnableIME", PlatformProc(&WINNLSEnableIME)},
    // cursor
    {"LoadCursorW", PlatformProc(&LoadCursorW)},
    {"LoadIconW", PlatformProc(&LoadIconW)},
    {"ShowCursor", PlatformProc(&ShowCursor)},
    {"SetCursor", PlatformProc(&SetCursor)},
    {"GetCursorPos", PlatformProc(&GetCursorPos)},
    {"SetCursorPos", PlatformProc(&SetCursorPos)},
    {"ClipCursor", PlatformProc(&ClipCursor)},
    // metrics and display
    {"GetSystemMetrics", PlatformProc(&GetSystemMetrics)},
    {"SystemParametersInfoW", PlatformProc(&SystemParametersInfoW)},
    {"ChangeDisplaySettingsW", PlatformProc(&ChangeDisplaySettingsW)},
    {"ChangeDisplaySettingsA", PlatformProc(&ChangeDisplaySettingsA)},
    {"EnumDisplayMonitors", PlatformProc(&EnumDisplayMonitors)},
    {"GetMonitorInfoW", PlatformProc(&GetMonitorInfoW)},
    {"MonitorFromWindow", PlatformProc(&MonitorFromWindow)},
    {"EnumDisplayDevicesW", PlatformProc(&EnumDisplayDevicesW)},
    {"EnumDisplaySettingsW", PlatformProc(&EnumDisplaySettingsW)},
    {"FillRect", PlatformProc(&FillRect)},
    // clipboard
    {"OpenClipboard", PlatformProc(&OpenClipboard)},
    {"CloseClipboard", PlatformProc(&CloseClipboard)},
    {"EmptyClipboard", PlatformProc(&EmptyClipboard)},
    {"SetClipboardData", PlatformProc(&SetClipboardData)},
    {"GetClipboardData", PlatformProc(&GetClipboardData)},
    {"IsClipboardFormatAvailable", PlatformProc(&IsClipboardFormatAvailable)},
    // message boxes
    {"MessageBoxW", PlatformProc(&MessageBoxW)},
};

}  // namespace

// std::size takes the entry count from the array itself, so adding or removing a line in the table
// above keeps the module's count right without a number kept by hand.
const PlatformModule g_User32Module = {"User32.dll", kUser32Exports, std::size(kUser32Exports)};
