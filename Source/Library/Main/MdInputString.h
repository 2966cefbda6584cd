// Text entry: key-input handles (fields with a caret, a selection, a scroll
// start and input restrictions), the character ring that the window
// procedure fills, the per-pump processing that applies typed characters and
// editing keys to the active field, and the IME (composition text from the
// input method, switched on only while wanted, with the composition set back
// after the window is activated again and reconversion of the field's text).
// Candidate lists stay the input method's own in this system (SDL's text
// input reports none) and the Text Services Framework is not used. Main
// thread only.
#pragma once

#include <cstdint>

#include "Win32Types.h"

namespace MdLib {

constexpr int KEYINPUT_HANDLE_MAX = 256;
constexpr int KEYINPUT_TYPE = 9;
constexpr int INPUT_RING_SLOTS = 1025;
constexpr int IME_COMPOSITION_MAX = 512;

struct KeyInputRecord {
  int used;
  int checkNumber;
  int finished;
  int cancelled;
  int length;                 // UTF-16 units
  int maxLength;
  int selectionAnchor;        // -1 when nothing is selected
  int selectionEnd;
  int scrollStart;
  int caret;
  char16_t* text;             // maxLength + 1 units, always terminated
  char* conversion;           // maxLength * 2 + 2 bytes, right after the text
  int conversionSize;
  int cancelAllowed;
  int singleUnitOnly;
  int digitsOnly;
  int multiUnitOnly;
  int multiLine;
};

struct TextInputState {
  char16_t ring[INPUT_RING_SLOTS];
  int writeIndex;
  int readIndex;

  char16_t composition[IME_COMPOSITION_MAX + 1];
  int compositionCursor;      // characters
  std::uint32_t clauses[1024];
  int clauseCount;
  std::uint8_t attributes[1024];
  int attributeCount;
  int composing;

  int userIme;
  int fieldIme;
  int appliedIme;
  void* keptContext;          // HIMC kept while the IME is switched off
  int imeOpen;
  int reopenStep;
  char16_t savedComposition[IME_COMPOSITION_MAX + 1];
  int openStatusGuard;        // 1 while an open-status notification is handled
  std::uint8_t* candidates;   // CANDIDATELIST layout, or null
  int candidateSize;

  int activeHandle;           // -1: none
  int inputFont;              // -1: the default font
  int blink;
  int blinkPeriod;
  int blinkTime;
  int caretVisible;
  std::uint32_t colours[17];
  int colour17Set;
  int started;
};

extern TextInputState TextInputData;
extern KeyInputRecord KeyInputTable[KEYINPUT_HANDLE_MAX];

// ---- the character ring and the frame (6.108) ----
int PushInputChar(char16_t unit);
int GetInputCharFromRing(char16_t* out, int consume);
int ClearInputCharRing();
int EnableImeInput(int flag);
int RefreshImeState(int force);
LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ProcessTextInputFrame();
int StartupTextInput();
int ShutdownTextInput();

// ---- key-input handles (6.107) ----
int CreateKeyInputHandle(int maxLength, int cancelAllowed, int singleUnitOnly, int digitsOnly, int multiUnitOnly,
                         int multiLine);
int QueryKeyInputDone(int handle);
int ReleaseKeyInputHandle(int handle);
int ReleaseAllKeyInputHandles();
int SelectActiveKeyInput(int handle);
// The text in the library's character code.
int StoreKeyInputText(const char* text, int handle);
int CopyKeyInputText(char* out, int handle);
int StoreKeyInputTextUtf16(const char16_t* text, int handle);
// The record of a valid handle, or null.
KeyInputRecord* GetKeyInputRecord(int handle);
// Each argument's low 32 bits are a colour; all 64 bits set keeps the slot
// (slots 12 to 15 return to their defaults).
int SetKeyInputColorSet(std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4, std::uint64_t c5,
                        std::uint64_t c6, std::uint64_t c7, std::uint64_t c8, std::uint64_t c9, std::uint64_t c10,
                        std::uint64_t c11, std::uint64_t c12, std::uint64_t c13, std::uint64_t c14,
                        std::uint64_t c15, std::uint64_t c16, std::uint64_t c17);
int DrawKeyInputText(int x, int y, int handle, int showCandidates);
int DrawKeyInputTextScaled(int x, int y, int scaled, double scaleX, double scaleY, int handle, int showCandidates);

}  // namespace MdLib
