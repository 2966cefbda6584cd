#include "app/DebugWindow.h"

#include <string>

#include "MdWindow.h"
#include "app/DebugWindowText.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "interpreter/EventPosition.h"

DebugWinHookTable DebugWinHooks;

namespace {

// Scrolling by this many lines shows the last lines whatever the log's length.
constexpr LPARAM ScrollToBottomLines = 65535;

HWND DialogHandle = nullptr;
HWND MainWindowHandle = nullptr;
int OpenFlag = 0;
int KeepRunningFlag = 0;

// The right edge of the monitor the window goes on: the one start-up found nearest the
// mouse; when a display number is configured start-up leaves that empty, and the
// monitor holding the game window takes its place.
int MonitorRight(HWND mainWindow)
{
    const int* rect = EngineSettings.monitorRect;
    if (rect[2] > rect[0])
        return rect[2];
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    const HMONITOR monitor = MonitorFromWindow(mainWindow, MONITOR_DEFAULTTONEAREST);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info))
        return info.rcMonitor.right;
    return 0;
}

// The log's bytes (in the data code page) as the text the control shows.
std::u16string DisplayText(const std::string& bytes)
{
    const std::string utf8 = Str_CodePageToUtf8(bytes.c_str(), nullptr, DataFile_TextLocaleName());
    return Str_Utf8ToWide(utf8.c_str());
}

void DestroyDialog()
{
    const HWND dialog = DialogHandle;
    OpenFlag = 0;
    DialogHandle = nullptr;
    if (dialog == nullptr)
        return;
    MdLib::SetModelessDialogHwnd(nullptr);
    DestroyWindow(dialog);
}

}  // namespace

void DebugWin_Open(HINSTANCE instance)
{
    // A second open replaces the dialog instead of losing track of it.
    if (DialogHandle != nullptr)
        DestroyDialog();
    MainWindowHandle = MdLib::GetMainHwnd();
    const HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(DebugWin_TemplateId), MainWindowHandle,
                                           DebugWin_DialogProc, 0);
    if (dialog == nullptr)
        return;
    DialogHandle = dialog;
    MdLib::SetModelessDialogHwnd(dialog);

    RECT main{};
    GetWindowRect(MainWindowHandle, &main);
    const int x = DebugWin_PlaceX(main.right, MonitorRight(MainWindowHandle));
    SetWindowPos(dialog, nullptr, x, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
    if (MainWindowHandle != nullptr)
        SetFocus(MainWindowHandle);

    EvDebugOutput.text.clear();
    EvDebugOutput.changed = true;
    OpenFlag = 1;
}

void DebugWin_Refresh()
{
    if (DialogHandle != nullptr && OpenFlag != 0) {
        const HWND text = GetDlgItem(DialogHandle, DebugWin_TextControl);
        const int column = GetScrollPos(text, SB_HORZ);
        SendMessageW(text, WM_SETREDRAW, FALSE, 0);
        const std::u16string shown = DisplayText(DebugWin_VisibleText(EvDebugOutput.text));
        SendMessageW(text, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        SendMessageW(text, EM_LINESCROLL, static_cast<WPARAM>(column / DebugWin_ColumnWidth), ScrollToBottomLines);
        SendMessageW(text, WM_SETREDRAW, TRUE, 0);
    }
    EvDebugOutput.changed = false;
}

void DebugWin_Close()
{
    DestroyDialog();
}

INT_PTR DebugWin_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_CLOSE) {
        if (dialog == DialogHandle) {
            DestroyDialog();
        } else {
            OpenFlag = 0;
            DestroyWindow(dialog);
        }
        return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == DebugWin_SaveButton) {
        // Saving opens the log in another program: the game keeps running meanwhile.
        MdLib::SetRunWhileInactive(1);
        if (DebugWinHooks.Dbg_SaveDebugLog != nullptr)
            DebugWinHooks.Dbg_SaveDebugLog();
        MdLib::SetRunWhileInactive(KeepRunningFlag);
        if (IsWindow(dialog))
            SetFocus(dialog);
        if (MainWindowHandle != nullptr && IsWindow(MainWindowHandle))
            SetFocus(MainWindowHandle);
    }
    return 0;
}

int DebugWin_IsOpen()
{
    return OpenFlag;
}

HWND DebugWin_Dialog()
{
    return DialogHandle;
}

void DebugWin_SetKeepRunningFlag(int flag)
{
    KeepRunningFlag = flag;
}

int DebugWin_KeepRunningFlag()
{
    return KeepRunningFlag;
}

bool DebugWin_LogChanged()
{
    return EvDebugOutput.changed;
}

void DebugWin_Install()
{
    SceneServices.DebugWin_Refresh = DebugWin_Refresh;
    SceneServices.DebugWin_LogChanged = DebugWin_LogChanged;
}
