#pragma once

// The debug output window of test play: a modeless dialog beside the game window that
// shows the end of the debug log (EvDebugOutput.text: error reports, debug texts, value
// watches), kept scrolled to the bottom, with a button that saves the log. What it shows
// and where it goes are DebugWindowText's rules; this file drives the dialog.
//
// Main thread only.

#include "Win32Dialog.h"

// The dialog's template and controls.
inline constexpr WORD DebugWin_TemplateId = 103;
inline constexpr int DebugWin_TextControl = 1001;
inline constexpr int DebugWin_SaveButton = 1005;
// The edit control scrolls sideways by columns this many pixels wide.
inline constexpr int DebugWin_ColumnWidth = 6;

// The save button's work, done by a later part of the engine. Null: the button saves
// nothing.
struct DebugWinHookTable {
    // Saves the debug log to "DebugLog.txt" and opens it.
    void (*Dbg_SaveDebugLog)() = nullptr;
};
extern DebugWinHookTable DebugWinHooks;

// Creates the dialog owned by the library's main window, places it right of that window
// (never closer than 200 pixels to the monitor's right edge), shows it, gives the focus
// back to the game, empties the debug log and marks it changed. When the dialog cannot
// be made nothing opens.
void DebugWin_Open(HINSTANCE instance);
// Copies the end of the log into the dialog's text (keeping the sideways scroll, showing
// the last lines) while the dialog is open; always clears the changed mark.
void DebugWin_Refresh();
// Destroys the dialog.
void DebugWin_Close();
// The dialog's procedure: closing destroys the dialog, the save button saves the log.
// 0 for every message.
INT_PTR DebugWin_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// 1 while the dialog exists; the dialog (null when none).
int DebugWin_IsOpen();
HWND DebugWin_Dialog();

// The keep-running-while-inactive flag of the basic data (option byte 19), stored by
// each restart pass; the save button puts the library back to it afterwards.
void DebugWin_SetKeepRunningFlag(int flag);
int DebugWin_KeepRunningFlag();

// The changed mark: the log gained text since the last refresh.
bool DebugWin_LogChanged();

// Makes DebugWin_Refresh and DebugWin_LogChanged reachable as the SceneServices entries
// of those names (start-up).
void DebugWin_Install();
