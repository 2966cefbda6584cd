/*
 * Implements the two window-layer callbacks: a hook that records maximise and restore in
 * EngineSettings, and a monitor enumeration that fills the caller's MonitorRectList.
 */
#include "app/AppWindowHooks.h"

#include "data/EngineSettings.h"

LRESULT App_SysCommandHook(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_SYSCOMMAND) {
        // A maximise by double-clicking the caption arrives with low bits set.
        const WPARAM command = wParam & ~static_cast<WPARAM>(0xF);
        if (command == SC_RESTORE) {
            EngineSettings.maximised = 0;
            EngineSettings.ownMaximise = EngineSettingsRecord::OwnMaximise::None;
        } else if (command == SC_MAXIMIZE) {
            EngineSettings.maximised = 1;
        }
    }
    return 0;
}

BOOL App_MonitorEnumProc(HMONITOR, HDC, RECT* rect, LPARAM data)
{
    auto* list = reinterpret_cast<MonitorRectList*>(data);
    // The count check keeps each write inside rects.
    if (list != nullptr && rect != nullptr && list->count < App_MonitorListLimit) {
        list->rects[list->count++] = *rect;
    }
    return 1;
}
