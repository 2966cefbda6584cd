#pragma once

// What the debug output window shows and where it goes, kept apart from the dialog so
// that a long log costs no more than a short one: only its end is put into the control.

#include <string>

// The debug window shows at most this many bytes from the end of the log.
inline constexpr std::size_t DebugWin_VisibleBytes = 2000;

// The end of the log as the window shows it: the last 2,000 bytes (all of a shorter log;
// a character cut at the start shows as it falls) with every backslash sequence turned
// into a plain backslash.
std::string DebugWin_VisibleText(const std::string& log);

// The window's left edge: right of the game window, but never further right than 200
// pixels before the monitor's right edge.
int DebugWin_PlaceX(int mainWindowRight, int monitorRight);
