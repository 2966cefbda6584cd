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
//  Left out: candidate lists (the input method shows its own), reconversion,
//  setting a composition from the program, the Text Services Framework.
//  Main thread only.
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
constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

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

}  // namespace Platform::Imm
