// imm32: the input method of a window over SDL's text editing. The user32
// event pump hands SDL's editing and committed text to this layer
// (Platform::Imm::TakeTextEditing / TakeCommittedText), which keeps the
// composition of the window's input context and tells the pump which IME
// messages to post:
//  1. Editing text arrives as WM_IME_STARTCOMPOSITION (first), then
//     WM_IME_COMPOSITION with GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR (the
//     edited span is the conversion target, ATTR_TARGET_CONVERTED); empty
//     editing text ends the composition (WM_IME_ENDCOMPOSITION).
//  2. Text committed while a composition is open arrives as
//     WM_IME_COMPOSITION with GCS_RESULTSTR, then WM_IME_ENDCOMPOSITION,
//     instead of WM_CHAR.
//  3. WINNLSEnableIME switches SDL text input: on while the IME is wanted,
//     off otherwise, so that an input method never takes game keys.
//  4. The program may set a composition (ImmSetCompositionStringW with
//     SCS_SETSTR, as after the window is activated again) or have text
//     reconverted (SCS_QUERYRECONVERTSTRING, SCS_SETRECONVERTSTRING). SDL
//     cannot hand text to the system's input method, so the context holds
//     it: it leads the composition that the input method edits, is
//     committed with it, and while the input method composes nothing Enter
//     commits it, Escape drops it (text taken for reconversion goes back
//     unchanged) and Backspace shortens it (TakeImeKey).
//     The Henkan (convert) key, with no composition open, asks the window
//     for reconversion (WM_IME_REQUEST, IMR_RECONVERTSTRING) as the key does
//     on Windows (Platform::User's pump, through WantsReconversion).
//  5. ImmSetOpenStatus tells the windows of the context (WM_IME_NOTIFY,
//     IMN_SETOPENSTATUS) when the status changes.
//  Left out: candidate lists (the input method shows its own; SDL reports
//  none), the Text Services Framework. Main thread only.
#pragma once

#include "Win32Types.h"

using HIMC = struct HIMC__*;

constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_COMPATTR = 0x0010;
constexpr DWORD GCS_COMPCLAUSE = 0x0020;
constexpr DWORD GCS_CURSORPOS = 0x0080;
constexpr DWORD GCS_RESULTSTR = 0x0800;
constexpr BYTE ATTR_INPUT = 0x00;
constexpr BYTE ATTR_TARGET_CONVERTED = 0x01;
constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
constexpr DWORD CPS_COMPLETE = 0x0001;
constexpr DWORD CPS_CANCEL = 0x0004;
constexpr DWORD SCS_SETSTR = 0x0009;
constexpr DWORD SCS_SETRECONVERTSTRING = 0x00010000;
constexpr DWORD SCS_QUERYRECONVERTSTRING = 0x00020000;
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
constexpr WPARAM IMR_RECONVERTSTRING = 0x0004;
constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

// The text offered for reconversion: a 32-byte header, then the string.
// dwStrOffset counts bytes from the start of the record, the composition and
// target offsets bytes from the start of the string; lengths are UTF-16 units.
struct RECONVERTSTRING {
  DWORD dwSize;
  DWORD dwVersion;
  DWORD dwStrLen;
  DWORD dwStrOffset;
  DWORD dwCompStrLen;
  DWORD dwCompStrOffset;
  DWORD dwTargetStrLen;
  DWORD dwTargetStrOffset;
};

HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// The context the window had before; null detaches the window's context.
HIMC ImmAssociateContext(HWND window, HIMC context);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
// NI_COMPOSITIONSTR with CPS_CANCEL or CPS_COMPLETE drops the composition.
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
// Bytes (or, for GCS_CURSORPOS, the cursor in units); the size needed when
// the buffer is null or its size 0.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes);
// SCS_SETSTR: the composition becomes the text (bytes may count a
// terminator; an empty text ends the composition). SCS_QUERYRECONVERTSTRING:
// checks the record and keeps its composition span inside the string (an
// empty span becomes the whole string). SCS_SETRECONVERTSTRING: the span
// becomes the composition, all of it the conversion target. FALSE for a
// record that does not hold together or another index.
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID composition, DWORD compositionBytes,
                              LPVOID reading, DWORD readingBytes);

namespace Platform::Imm {

// What the pump has to post for an event; several of these in order.
struct ImeMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// SDL editing text (UTF-8) with the edited span (start, length in
// characters); fills up to 3 messages, returns how many.
int TakeTextEditing(HWND window, const char* text, int start, int length, ImeMessage* out);
// SDL committed text: when a composition of the window is open, fills the
// result messages and returns their count (the text is not typed as
// characters); 0 otherwise.
int TakeCommittedText(HWND window, const char* text, ImeMessage* out);
// Starts or stops SDL text input for a window whose IME use changes.
void SetTextInputWanted(bool wanted);
// A key (SDL scancode: by position) going down while the window's context
// holds a composition that the input method is not editing: Enter, Escape
// and Backspace act on it and fill up to 3 messages (the key types no
// character then); 0 otherwise.
int TakeImeKey(HWND window, int sdlScancode, ImeMessage* out);
// The window is destroyed: its context goes with it, as on Windows.
void ForgetWindow(HWND window);
// True when the window has an open context with no composition, so that
// the convert key may ask for reconversion.
bool WantsReconversion(HWND window);

}  // namespace Platform::Imm
