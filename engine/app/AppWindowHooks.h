#pragma once

// The two callbacks start-up hands to the window layer: the window-procedure hook that
// remembers whether the user maximised the window, and the monitor enumeration that
// collects the monitor rectangles among which start-up finds the one nearest the mouse.

#include "Win32Gdi.h"
#include "Win32User.h"

// For WM_SYSCOMMAND: SC_RESTORE sets EngineSettings.maximised to 0 and forgets the engine's
// own maximise, SC_MAXIMIZE sets maximised to 1 (the low four bits of wParam, which the
// system uses for itself, are ignored). A maximise may come from the engine or from the
// window manager; the engine marks its own after sending it. Never marks a message as
// handled; always 0.
LRESULT App_SysCommandHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// At most this many monitor rectangles are kept.
inline constexpr int App_MonitorListLimit = 32;
struct MonitorRectList {
    int count = 0;
    RECT rects[App_MonitorListLimit] = {};
};

// EnumDisplayMonitors callback; data points to a MonitorRectList. Appends the rectangle
// while the list has room (further monitors are dropped) and always continues: 1.
BOOL App_MonitorEnumProc(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);
