// user32 dialogs: modeless dialogs built from the templates the layer holds
// itself, their edit, static and push-button controls, and focus.
//
// The back-end contract:
//  1. There are no resources, so a dialog template is named by its id
//     (MAKEINTRESOURCE) and looked up among the templates the layer carries;
//     an unknown name fails with ERROR_RESOURCE_NAME_NOT_FOUND.
//  2. The dialog is a top-level window of user32 (one SDL window, hidden
//     until ShowWindow, destroyed with its owner); its controls are child
//     windows of that dialog without SDL windows of their own, placed in its
//     client area. Dialog units become pixels with the layer's fixed base
//     units (GetDialogBaseUnits): x * 6 / 4 and y * 13 / 8, rounded.
//  3. The dialog procedure gets WM_INITDIALOG after the controls exist, every
//     message sent or dispatched to the dialog, WM_COMMAND (control id,
//     BN_CLICKED) when a push button is clicked (pressed and released inside
//     it) and WM_CLOSE when the user closes the SDL window. A procedure that
//     ignores WM_CLOSE keeps the dialog.
//  4. The edit control is multi-line without wrapping: lines end at CR LF. It
//     answers WM_SETTEXT (which scrolls back to the top left), WM_GETTEXT,
//     WM_GETTEXTLENGTH, WM_SETREDRAW, EM_LINESCROLL (columns of 6 pixels and
//     lines, kept inside the text), EM_GETFIRSTVISIBLELINE, EM_GETLINECOUNT;
//     GetScrollPos gives its horizontal offset in pixels (SB_HORZ) and its
//     first visible line (SB_VERT). The mouse wheel over it scrolls three
//     lines a notch (columns with Shift). Read-only: it takes no typing.
//  5. Drawn simply with the layer's fonts: the edit's lines in the dialog
//     font, static texts and buttons as texts in boxes. Dialog frames are not
//     shown to the frame observer (only the program's own windows are).
//  6. IsDialogMessageW dispatches the messages of the dialog and its controls
//     and answers TRUE for them; it does no keyboard navigation.
//  7. Left out: other templates, modal dialogs, other control kinds and
//     styles, keyboard navigation (Tab, Enter, Escape), selection, ANSI
//     message texts.
//  8. Main thread (the thread that started SDL video) only.
#pragma once

#include "Win32User.h"

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id)); }

// ---- messages ----
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;

// WM_COMMAND notification of a push button.
constexpr WORD BN_CLICKED = 0;

// ---- styles ----
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD DS_SETFONT = 0x0040u;
constexpr DWORD DS_MODALFRAME = 0x0080u;
constexpr DWORD ES_MULTILINE = 0x0004u;
constexpr DWORD ES_AUTOVSCROLL = 0x0040u;
constexpr DWORD ES_AUTOHSCROLL = 0x0080u;
constexpr DWORD ES_READONLY = 0x0800u;
constexpr DWORD SS_LEFT = 0x0000u;
constexpr DWORD BS_PUSHBUTTON = 0x0000u;

// GetScrollPos bars.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;

constexpr DWORD ERROR_NO_SCROLLBAR = 1447;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

// The debug output window's template: its id and its controls' ids.
constexpr WORD IDD_DEBUG_OUTPUT = 103;
constexpr int IDC_DEBUG_OUTPUT_TEXT = 1001;
constexpr int IDC_DEBUG_OUTPUT_HINT = 1003;
constexpr int IDC_DEBUG_OUTPUT_SAVE = 1005;

// A modeless dialog from the template `name` (an id), owned by `owner`, run
// by `procedure`; `param` reaches WM_INITDIALOG as lParam. Null on failure
// (unknown template, no video, a procedure that destroyed the dialog during
// WM_INITDIALOG), with the error set.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM param);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM param);
// The dialog's control of that id, or null (ERROR_CONTROL_ID_NOT_FOUND).
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
// SendMessageW to the dialog's control of that id (0 when there is none).
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessageW(HWND dialog, LPMSG message);
// The edit control's scroll positions (see the contract); 0 with
// ERROR_NO_SCROLLBAR for any other window.
int GetScrollPos(HWND window, int bar);
// The layer's dialog base units: 6 in the low word, 13 in the high word.
LONG GetDialogBaseUnits();
// Dialog units of the dialog's template to pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// The window that takes keyboard input: the focus moves to the window and
// its top-level window becomes the active one (raised when it was not).
// Returns the window that had the focus.
HWND SetFocus(HWND window);
HWND GetFocus();
