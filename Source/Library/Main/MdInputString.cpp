// Key-input handles and the text-input frame. Characters, editing keys and
// IME results arrive in a ring from the window procedure; once per pump the
// frame takes them out and edits the active field. The field's text is
// UTF-16 and every index (caret, selection, scroll start) counts UTF-16
// units, moving over a surrogate pair as one character; the length limit is
// measured in the library's own character code, which is what the caller
// gets back.
#include "MdInputString.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MdBase.h"
#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdFont.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "Win32Imm.h"

namespace MdLib {

TextInputState TextInputData;
KeyInputRecord KeyInputTable[KEYINPUT_HANDLE_MAX];

namespace {

// The check number a new handle gets: it fills the 8-bit field at bits 18..25 of a handle, so a
// handle kept after its slot was freed and reused no longer matches that slot.
int NextCheckNumber = 0;   // 0 .. 254, then 0 again

// IME functions of the Windows table, whose imm32 entries are untyped.
template <typename F>
F* Imm(FARPROC entry) {
  // FARPROC converts to another function-pointer type only through a cast, so it passes through a
  // plain void() pointer first.
  return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(entry));
}
using ImmAssociateContextFn = decltype(::ImmAssociateContext);
using ImmGetContextFn = decltype(::ImmGetContext);
using ImmReleaseContextFn = decltype(::ImmReleaseContext);
using ImmGetOpenStatusFn = decltype(::ImmGetOpenStatus);
using ImmSetOpenStatusFn = decltype(::ImmSetOpenStatus);
using ImmNotifyIMEFn = decltype(::ImmNotifyIME);
using ImmGetCompositionStringWFn = decltype(::ImmGetCompositionStringW);
using ImmSetCompositionStringWFn = decltype(::ImmSetCompositionStringW);

constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
// The record's text is written straight after its header, so the header size is also the text's
// byte offset from the start of the record.
constexpr DWORD kReconvertHeaderBytes = sizeof(RECONVERTSTRING);

// Takes the main window's input context for one scope and releases it when the scope ends; context
// stays null when there is no window or the table lacks the function, so every user checks it
// first.
struct ImeContext {
  HIMC context = nullptr;
  HWND window = nullptr;
  ImeContext() {
    window = MainWindow.mainWindow;
    auto* get = Imm<ImmGetContextFn>(WinAPIData.ImmGetContextFunc);
    if (window != nullptr && get != nullptr) context = get(window);
  }
  ~ImeContext() {
    auto* release = Imm<ImmReleaseContextFn>(WinAPIData.ImmReleaseContextFunc);
    if (context != nullptr && release != nullptr) release(window, context);
  }
};

// Any key, IME message or caret move calls this, so the caret is drawn at once and the blink
// period counts from that moment.
void RestartBlink() {
  TextInputData.caretVisible = 1;
  TextInputData.blinkTime = GetMillisecondCount();
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Units of the character at index i (1 or 2) and before index i.
int UnitsAt(const KeyInputRecord& k, int i) {
  // 2 only when a high half at i is followed, inside the text, by a low half; a lone half counts
  // as one character. For "a", 0xD83D, 0xDE00: UnitsAt(1) is 2 and UnitsBefore(3) is 2.
  return i + 1 < k.length && IsHigh(k.text[i]) && IsLow(k.text[i + 1]) ? 2 : 1;
}
int UnitsBefore(const KeyInputRecord& k, int i) {
  return i >= 2 && IsLow(k.text[i - 1]) && IsHigh(k.text[i - 2]) ? 2 : 1;
}

// Both -1 marks no selection; the drawing and the copy code test it through HasSelection.
void ClearSelection(KeyInputRecord& k) {
  k.selectionAnchor = -1;
  k.selectionEnd = -1;
}

bool HasSelection(const KeyInputRecord& k) {
  // An anchor equal to its end, left by a shifted move back to the start point, counts as no
  // selection.
  return k.selectionAnchor >= 0 && k.selectionEnd >= 0 && k.selectionAnchor != k.selectionEnd;
}

// The memmove count includes the terminator, so the text stays zero-ended. The caret keeps its
// character: length 10, removing [2,5) moves a caret at 7 to 4 and a caret at 3 to 2.
void RemoveRange(KeyInputRecord& k, int from, int to) {
  from = std::clamp(from, 0, k.length);
  to = std::clamp(to, from, k.length);
  std::memmove(k.text + from, k.text + to, sizeof(char16_t) * static_cast<std::size_t>(k.length - to + 1));
  k.length -= to - from;
  if (k.caret > to) {
    k.caret -= to - from;
  } else if (k.caret > from) {
    k.caret = from;
  }
  if (k.scrollStart > k.length) k.scrollStart = k.length;
}

void DeleteSelection(KeyInputRecord& k) {
  // An empty selection (anchor equal to end) still has its markers reset here.
  if (!HasSelection(k)) {
    ClearSelection(k);
    return;
  }
  const int from = std::min(k.selectionAnchor, k.selectionEnd);
  const int to = std::max(k.selectionAnchor, k.selectionEnd);
  RemoveRange(k, from, to);
  k.caret = from;
  if (k.scrollStart > from) k.scrollStart = from;
  ClearSelection(k);
}

void CopySelection(const KeyInputRecord& k) {
  if (!HasSelection(k)) return;
  const int from = std::min(k.selectionAnchor, k.selectionEnd);
  const int to = std::max(k.selectionAnchor, k.selectionEnd);
  // The range is copied into a string so the clipboard gets a zero-ended text that is not part of
  // the field.
  std::u16string text(k.text + from, k.text + to);
  WriteClipboardText(text.c_str());
}

// Lines break only at line feeds: LineStart gives the index after the previous '\n' (or 0),
// LineEnd the index of the next '\n' (or length).
int LineStart(const KeyInputRecord& k, int i) {
  while (i > 0 && k.text[i - 1] != u'\n') --i;
  return i;
}
int LineEnd(const KeyInputRecord& k, int i) {
  while (i < k.length && k.text[i] != u'\n') ++i;
  return i;
}
int CharactersBetween(const KeyInputRecord& k, int from, int to) {
  int count = 0;
  // A surrogate pair counts once, so the up and down keys keep the column in characters, not
  // units.
  for (int i = from; i < to; i += UnitsAt(k, i)) ++count;
  return count;
}
int AdvanceCharacters(const KeyInputRecord& k, int from, int count, int limit) {
  int i = from;
  while (count-- > 0 && i < limit) i += UnitsAt(k, i);
  // Stops at limit even when the last step was a pair, so the result never passes the line's end.
  // Column 5 on a 3-character line gives that line's end.
  return std::min(i, limit);
}

// Units of a UTF-16 text in the library's character code.
int LibraryUnits(const char16_t* text, int length) {
  const int code = GetLibraryCharCode();
  const int bytes = TranscodeString(text, length, MD_CHARCODE_UTF16LE, nullptr, 0, code);
  const int unit = GetCharCodeUnitSize(code);
  // The first call only measures; the byte count includes the terminator, which the -1 drops. With
  // a one-byte code, 2 bytes give 1 unit.
  return bytes <= 0 ? 0 : bytes / unit - 1;   // without the terminator
}

void InsertCharacter(KeyInputRecord& k, const char16_t* unit, int units) {
  // A selection is replaced even when the character is then refused by the filters below.
  DeleteSelection(k);
  if (k.digitsOnly) {
    const char16_t c = unit[0];
    const bool digit = units == 1 && c >= u'0' && c <= u'9';
    // In a digits-only field a minus is taken only at the start and a point only while the text
    // has none.
    const bool minus = units == 1 && c == u'-' && k.caret == 0;
    const bool point = units == 1 && c == u'.' && std::char_traits<char16_t>::find(k.text, k.length, u'.') == nullptr;
    if (!digit && !minus && !point) return;
  }
  const int charUnits = LibraryUnits(unit, units);
  // These two filters measure the one character in the library's code, not in UTF-16.
  if (k.singleUnitOnly && charUnits > 1) return;
  if (k.multiUnitOnly && charUnits == 1) return;
  // The buffer holds maxLength units: the UTF-16 length is kept within it
  // too, whatever the library's code measures.
  auto overfull = [&]() {
    return LibraryUnits(k.text, k.length) + charUnits > k.maxLength || k.caret + units > k.maxLength ||
           k.length + units > k.maxLength;
  };
  // When the new character does not fit, characters are dropped from the end of the text, a pair
  // at a time, until it does. maxLength 4, "abcd", caret 1, typing 'x': 'd' goes, then "axbc".
  while (k.length > 0 && overfull()) {
    const int last = UnitsBefore(k, k.length);
    const bool atEnd = k.caret == k.length;
    k.length -= last;
    k.text[k.length] = 0;
    if (atEnd || k.caret > k.length) k.caret = k.length;
    if (k.scrollStart > k.length) k.scrollStart = k.length;
  }
  // Reached with an empty text only when the character alone exceeds the limit, e.g. a pair in a
  // field of maxLength 1.
  if (overfull()) return;
  // The shift moves the terminator too.
  std::memmove(k.text + k.caret + units, k.text + k.caret,
               sizeof(char16_t) * static_cast<std::size_t>(k.length - k.caret + 1));
  std::memcpy(k.text + k.caret, unit, sizeof(char16_t) * static_cast<std::size_t>(units));
  k.caret += units;
  k.length += units;
}

// Clipboard text goes back through the ring, not into the field, so each character passes the same
// command and filter rules; ProcessTextInputFrame keeps reading the ring, so it is applied in the
// same frame. Units that find the ring full are lost.
void PasteClipboard(const KeyInputRecord& k) {
  const int size = ReadClipboardText(nullptr);
  if (size <= 0) return;
  // Zero-filled and two units longer, so the loop always meets a terminator.
  std::vector<char16_t> text(static_cast<std::size_t>(size) / 2 + 2, 0);
  if (ReadClipboardText(text.data()) != 0) return;
  for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    const char16_t c = text[i];
    if (!k.multiLine && (c == u'\r' || c == u'\n')) continue;
    // A high half with no low half after it is not pushed.
    if (IsHigh(c)) {
      if (i + 1 < text.size() && IsLow(text[i + 1])) {
        // Both halves or neither: a pair never enters the ring split.
        const int room = (TextInputData.writeIndex + 2) % INPUT_RING_SLOTS != TextInputData.readIndex &&
                         (TextInputData.writeIndex + 1) % INPUT_RING_SLOTS != TextInputData.readIndex;
        if (room) {
          PushInputChar(c);
          PushInputChar(text[i + 1]);
        }
        ++i;
      }
      continue;
    }
    if (c == u'\r' && k.multiLine) continue;   // a line break arrives as its line feed
    PushInputChar(c);
  }
}

bool ShiftDown() { return IsKeyDown(0x2A) || IsKeyDown(0x36); }
// Either side's key counts.
bool CtrlDown() { return IsKeyDown(0x1D) || IsKeyDown(0x9D); }

// A caret move with the selection rule of the movement keys.
void MoveCaret(KeyInputRecord& k, int newCaret, bool shift) {
  if (shift) {
    if (!HasSelection(k)) k.selectionAnchor = k.caret;
    k.caret = newCaret;
    k.selectionEnd = newCaret;
  } else {
    ClearSelection(k);
    k.caret = newCaret;
  }
}

void ApplyCharacter(int handle, KeyInputRecord& k, const char16_t* unit, int units) {
  const char16_t c = unit[0];
  // A pair is always text; command codes are single units.
  if (units == 2) {
    InsertCharacter(k, unit, 2);
    return;
  }
  switch (c) {
    // Copy.
    case 3:
      CopySelection(k);
      return;
    // Deletes one character before the caret (a pair as one).
    case 8:
      if (HasSelection(k)) {
        DeleteSelection(k);
      } else if (k.caret > 0) {
        const int back = UnitsBefore(k, k.caret);
        const bool lineFeed = k.text[k.caret - back] == u'\n';
        const int oldCaret = k.caret;
        RemoveRange(k, k.caret - back, k.caret);
        k.caret = oldCaret - back;
        // When a line break was removed and the scroll start was at or after the caret, the scroll
        // start moves to the joined line's start so that line stays drawn.
        if (lineFeed && k.scrollStart >= k.caret && k.scrollStart > 0) k.scrollStart = LineStart(k, k.caret);
      }
      return;
    // Never inserted and never acted on.
    case 9:
    case 21:
    case 23:
      return;
    // In a multi-line field Enter inserts a line feed; otherwise it finishes the field, which also
    // stops ProcessTextInputFrame's loop.
    case 13:
      if (k.multiLine) {
        const char16_t lineFeed = u'\n';
        InsertCharacter(k, &lineFeed, 1);
      } else {
        k.finished = 1;
        if (TextInputData.activeHandle == handle) TextInputData.activeHandle = -1;
      }
      return;
    // Deletes the character after the caret, or the selection; with Shift held the selection is
    // cut.
    case 16:
      if (HasSelection(k) && ShiftDown()) {
        CopySelection(k);
        DeleteSelection(k);
      } else if (HasSelection(k)) {
        DeleteSelection(k);
      } else if (k.caret < k.length) {
        RemoveRange(k, k.caret, k.caret + UnitsAt(k, k.caret));
      }
      return;
    // Paste, through the ring.
    case 22:
      PasteClipboard(k);
      return;
    // Cut.
    case 24:
      if (HasSelection(k)) {
        CopySelection(k);
        DeleteSelection(k);
      }
      return;
    // To the end of the line, or of the whole text with Ctrl held.
    case 25:
      MoveCaret(k, CtrlDown() ? k.length : LineEnd(k, k.caret), ShiftDown());
      return;
    // To the start of the line, or of the whole text with Ctrl held.
    case 26:
      MoveCaret(k, CtrlDown() ? 0 : LineStart(k, k.caret), ShiftDown());
      return;
    case 27:
      // Without cancelAllowed the key has no effect; with it QueryKeyInputDone reports 2.
      if (k.cancelAllowed) {
        k.cancelled = 1;
        k.finished = 1;
        if (TextInputData.activeHandle == handle) TextInputData.activeHandle = -1;
      }
      return;
    // Right one character; at the end only an unshifted press changes anything, by dropping the
    // selection.
    case 28:
      if (k.caret < k.length) {
        MoveCaret(k, k.caret + UnitsAt(k, k.caret), ShiftDown());
      } else if (!ShiftDown()) {
        ClearSelection(k);
      }
      return;
    case 29:
      if (k.caret > 0) {
        const int back = UnitsBefore(k, k.caret);
        const bool lineFeed = k.text[k.caret - back] == u'\n';
        MoveCaret(k, k.caret - back, ShiftDown());
        // Moving left over a line break onto a line above the scroll start brings that line back
        // into view.
        if (lineFeed && k.scrollStart >= k.caret) k.scrollStart = LineStart(k, k.caret);
      } else if (!ShiftDown()) {
        ClearSelection(k);
      }
      return;
    // Up and down keep the column in characters. On a line whose caret is at column 5, up to a
    // 3-character line stops at that line's end; up on the first line or down on the last does not
    // move.
    case 30:
    case 31: {
      const bool shift = ShiftDown();
      const int start = LineStart(k, k.caret);
      const int column = CharactersBetween(k, start, k.caret);
      int target = -1;
      if (c == 30 && start > 0) {
        const int previous = LineStart(k, start - 1);
        // start - 1 is the previous line's line feed, which bounds the column walk to that line.
        target = AdvanceCharacters(k, previous, column, start - 1);
        if (k.scrollStart > target) k.scrollStart = LineStart(k, target);
      } else if (c == 31) {
        const int end = LineEnd(k, k.caret);
        // end + 1 is the first unit after the line feed, the next line's start.
        if (end < k.length) target = AdvanceCharacters(k, end + 1, column, LineEnd(k, end + 1));
      }
      if (target >= 0) {
        MoveCaret(k, target, shift);
      } else if (!shift) {
        ClearSelection(k);
      }
      return;
    }
    // Every other single unit, a line feed from the ring included, is text.
    default:
      InsertCharacter(k, unit, 1);
      return;
  }
}

void FreeCandidates() {
  // The size is reset with the pointer so nothing reads the freed list.
  MD_FREE(TextInputData.candidates);
  TextInputData.candidates = nullptr;
  TextInputData.candidateSize = 0;
}

void SetDefaultColours() {
  // Of these 17 slots the drawing code reads 0 (text), 1 (caret), 2 and 15 (composition), 5
  // (converted clause), 7 (text edge) and 12..14 (selection); 16 is used only once colour17Set is
  // 1.
  std::uint32_t* c = TextInputData.colours;
  c[0] = MakeScreenColorCode(255, 255, 255);
  c[1] = MakeScreenColorCode(255, 255, 255);
  c[2] = MakeScreenColorCode(255, 255, 0);
  c[3] = MakeScreenColorCode(0, 255, 255);
  c[4] = MakeScreenColorCode(255, 255, 255);
  c[5] = MakeScreenColorCode(255, 0, 0);
  c[6] = MakeScreenColorCode(255, 255, 20);
  c[7] = MakeScreenColorCode(0, 0, 0);
  c[8] = MakeScreenColorCode(0, 0, 0);
  c[9] = MakeScreenColorCode(0, 0, 0);
  c[10] = MakeScreenColorCode(255, 255, 0);
  c[11] = MakeScreenColorCode(0, 0, 0);
  c[12] = MakeScreenColorCode(255, 255, 255);
  c[13] = MakeScreenColorCode(0, 0, 0);
  c[14] = MakeScreenColorCode(128, 128, 128);
  c[15] = MakeScreenColorCode(0, 0, 0);
  c[16] = MakeScreenColorCode(0, 0, 0);
  TextInputData.colour17Set = 0;
}

// Reads one composition string of the IME (GCS_COMPSTR or GCS_RESULTSTR).
int ReadImeString(HIMC context, DWORD which, char16_t* out, int maxUnits) {
  auto* get = Imm<ImmGetCompositionStringWFn>(WinAPIData.ImmGetCompositionStringWFunc);
  out[0] = 0;
  if (get == nullptr || context == nullptr) return 0;
  // The function takes and returns bytes; out must hold maxUnits + 1 units, since the terminator
  // is written after the clamped count. A negative answer gives an empty string.
  const LONG bytes = get(context, which, out, static_cast<DWORD>(maxUnits * 2));
  const int units = bytes > 0 ? std::min<int>(bytes / 2, maxUnits) : 0;
  out[units] = 0;
  return units;
}

// IMR_RECONVERTSTRING: the active field offers its selection, or its whole
// text when nothing is selected. Without a record (lParam 0) the answer is
// the size the record needs; with one, the record is filled (when it is
// large enough), the input method asked, and the range it takes for
// reconversion leaves the field: its composition replaces it.
LRESULT OfferReconversion(LPARAM lParam) {
  KeyInputRecord* k = GetKeyInputRecord(TextInputData.activeHandle);
  if (k == nullptr) return 0;
  const bool selected = HasSelection(*k);
  const int from = selected ? std::min(k->selectionAnchor, k->selectionEnd) : 0;
  const int to = selected ? std::max(k->selectionAnchor, k->selectionEnd) : k->length;
  const DWORD units = static_cast<DWORD>(to - from);
  // Text bytes plus the header plus a terminator: a 3-unit selection needs 6 + header + 2 bytes.
  const DWORD needed = units * 2 + kReconvertHeaderBytes + 2;
  if (lParam == 0) return static_cast<LRESULT>(needed);
  auto* record = reinterpret_cast<RECONVERTSTRING*>(lParam);
  if (record->dwSize < needed) return 0;
  record->dwVersion = 0;
  record->dwStrLen = units;
  record->dwStrOffset = kReconvertHeaderBytes;
  record->dwCompStrLen = units;
  record->dwCompStrOffset = selected ? 0 : static_cast<DWORD>(k->caret) * 2;
  record->dwTargetStrLen = 0;
  record->dwTargetStrOffset = 0;
  auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<std::uint8_t*>(record) + kReconvertHeaderBytes);
  std::memcpy(text, k->text + from, units * 2);
  text[units] = 0;
  ImeContext ime;
  auto* setString = Imm<ImmSetCompositionStringWFn>(WinAPIData.ImmSetCompositionStringWFunc);
  if (setString == nullptr || ime.context == nullptr) return 0;
  // The query lets the input method adjust the record's range before the set call uses it.
  setString(ime.context, SCS_QUERYRECONVERTSTRING, record, record->dwSize, nullptr, 0);
  if (!setString(ime.context, SCS_SETRECONVERTSTRING, record, record->dwSize, nullptr, 0)) return 0;
  if (!selected) {
    // The range the input method took, kept inside the offered text.
    const int start = std::min<int>(static_cast<int>(record->dwCompStrOffset / 2), static_cast<int>(units));
    const int length = std::min<int>(static_cast<int>(record->dwCompStrLen), static_cast<int>(units) - start);
    k->selectionAnchor = from + start;
    k->selectionEnd = from + start + length;
    k->caret = from + start;
  }
  // With a selection the whole selection goes; otherwise only the range set just above. The input
  // method's composition then takes its place through the ring.
  DeleteSelection(*k);
  return 0;
}

// These hooks go into TextInput at start-up and are cleared at shut-down, so the window procedure
// reaches the ring and the IME flags only through them.
int StoreCharHook(WCHAR c) { return PushInputChar(c); }
int RingFullHook() {
  const TextInputState& s = TextInputData;
  // The same full test as PushInputChar.
  return (s.writeIndex + 1) % INPUT_RING_SLOTS == s.readIndex ? 1 : 0;
}
int CompositionHook() { return TextInputData.composing; }
int ImeOpenHook() { return TextInputData.imeOpen; }
int ImeUseHook() { return TextInputData.appliedIme; }
void RestoreImeHook() {
  // The four-step reopen is only scheduled here; ProcessTextInputFrame runs it at the next pump.
  if (TextInputData.appliedIme && TextInputData.imeOpen) TextInputData.reopenStep = 1;
}
void ReleaseAllHook() { ReleaseAllKeyInputHandles(); }

}  // namespace

// ---- the ring ----

int PushInputChar(char16_t unit) {
  TextInputState& s = TextInputData;
  // One slot always stays empty so that equal indices mean empty, not full: the ring holds
  // INPUT_RING_SLOTS - 1 units, and a unit that finds it full is dropped with -1.
  if ((s.writeIndex + 1) % INPUT_RING_SLOTS == s.readIndex) return -1;
  s.ring[s.writeIndex] = unit;
  s.writeIndex = (s.writeIndex + 1) % INPUT_RING_SLOTS;
  return 0;
}

int GetInputCharFromRing(char16_t* out, int consume) {
  TextInputState& s = TextInputData;
  if (s.readIndex == s.writeIndex) return 0;
  const char16_t first = s.ring[s.readIndex];
  const int next = (s.readIndex + 1) % INPUT_RING_SLOTS;
  int units = 1;
  if (IsHigh(first)) {
    // A high half is never handed out alone: it waits in the ring, reported as empty, until its
    // low half is written.
    if (next == s.writeIndex) return 0;   // the low half has not arrived
    units = 2;
  }
  // out must hold three units: a pair and its terminator. With consume 0 the call only peeks.
  if (out != nullptr) {
    out[0] = first;
    if (units == 2) out[1] = s.ring[next];
    out[units] = 0;
  }
  if (consume) s.readIndex = (s.readIndex + units) % INPUT_RING_SLOTS;
  return units;
}

int ClearInputCharRing() {
  TextInputState& s = TextInputData;
  s.writeIndex = 0;
  s.readIndex = 0;
  // The input method's own composition is cancelled too, so text typed before the clear cannot
  // arrive afterwards as a result string.
  if (s.appliedIme && s.imeOpen) {
    s.composition[0] = 0;
    ImeContext ime;
    auto* notify = Imm<ImmNotifyIMEFn>(WinAPIData.ImmNotifyIMEFunc);
    if (notify != nullptr && ime.context != nullptr) notify(ime.context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  }
  return 0;
}

int EnableImeInput(int flag) {
  TextInputData.userIme = flag != 0;
  RefreshImeState(0);
  return 0;
}

int RefreshImeState(int force) {
  TextInputState& s = TextInputData;
  // The IME is wanted when either the caller or the active field asks; force re-applies the state
  // even when it has not changed, as at start-up.
  const int wanted = s.userIme || s.fieldIme ? 1 : 0;
  if (wanted == s.appliedIme && !force) return 0;
  HWND window = MainWindow.mainWindow;
  if (WinAPIData.WINNLSEnableIMEFunc != nullptr && window != nullptr) WinAPIData.WINNLSEnableIMEFunc(window, wanted);
  s.appliedIme = wanted;
  auto* associate = Imm<ImmAssociateContextFn>(WinAPIData.ImmAssociateContextFunc);
  // Switching off detaches the window's context and keeps it in keptContext; switching on
  // re-attaches that kept context.
  if (!wanted) {
    if (associate != nullptr && window != nullptr) {
      HIMC previous = associate(window, nullptr);
      if (previous != nullptr) s.keptContext = previous;
    }
    FreeCandidates();
    s.composing = 0;
    s.composition[0] = 0;
  } else if (associate != nullptr && window != nullptr && s.keptContext != nullptr) {
    associate(window, static_cast<HIMC>(s.keptContext));
  }
  return 0;
}

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TextInputState& s = TextInputData;
  RestartBlink();
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
      s.compositionCursor = 0;
      s.composing = 1;
      return 0;
    case WM_IME_ENDCOMPOSITION:
      s.composition[0] = 0;
      s.composing = 0;
      return 0;
    case WM_IME_COMPOSITION: {
      ImeContext ime;
      const DWORD flags = static_cast<DWORD>(lParam);
      if (flags & GCS_COMPSTR) ReadImeString(ime.context, GCS_COMPSTR, s.composition, IME_COMPOSITION_MAX);
      // Result units enter the ring as typed characters; units that find it full are lost, since
      // PushInputChar's result is not checked.
      if (flags & GCS_RESULTSTR) {
        char16_t result[IME_COMPOSITION_MAX + 1];
        const int units = ReadImeString(ime.context, GCS_RESULTSTR, result, IME_COMPOSITION_MAX);
        for (int i = 0; i < units; ++i) PushInputChar(result[i]);
        ReadImeString(ime.context, GCS_COMPSTR, s.composition, IME_COMPOSITION_MAX);
        FreeCandidates();
      }
      auto* get = Imm<ImmGetCompositionStringWFn>(WinAPIData.ImmGetCompositionStringWFunc);
      if ((flags & GCS_CURSORPOS) && get != nullptr && ime.context != nullptr) {
        // The IME gives the cursor in units; low halves are not counted, so it becomes characters.
        // A pair then one unit before cursor 3 gives 2.
        const LONG position = get(ime.context, GCS_CURSORPOS, nullptr, 0);
        int characters = 0;
        for (int i = 0; i < position && s.composition[i] != 0; ++i) {
          if (!IsLow(s.composition[i])) ++characters;
        }
        if (characters != s.compositionCursor) FreeCandidates();
        s.compositionCursor = characters;
      }
      if ((flags & GCS_COMPCLAUSE) && get != nullptr && ime.context != nullptr) {
        const LONG bytes = get(ime.context, GCS_COMPCLAUSE, s.clauses, sizeof(s.clauses));
        // Clause offsets are 4-byte values.
        s.clauseCount = bytes > 0 ? static_cast<int>(bytes / 4) : 0;
      }
      if ((flags & GCS_COMPATTR) && get != nullptr && ime.context != nullptr) {
        const LONG bytes = get(ime.context, GCS_COMPATTR, s.attributes, sizeof(s.attributes));
        // One attribute byte per composition unit; the drawing code indexes them by unit.
        s.attributeCount = bytes > 0 ? static_cast<int>(bytes) : 0;
      }
      return 0;
    }
    case WM_IME_SETCONTEXT:
      // lParam 0 clears the ISC show flags, so the default procedure opens no composition or
      // candidate windows of its own; the composition is drawn by DrawKeyInputTextScaled.
      return WinDefWindowProc(window, message, wParam, 0);
    case WM_IME_NOTIFY:
      if (wParam == IMN_CLOSECANDIDATE) {
        FreeCandidates();
        return 0;
      }
      if (wParam == IMN_SETOPENSTATUS) {
        // The pump below dispatches messages, which can bring this notification again; the guard
        // drops such nested ones.
        if (s.openStatusGuard) return 0;
        s.openStatusGuard = 1;
        WinDefWindowProc(window, message, wParam, lParam);
        // What the switch set off arrives as messages of its own: let them
        // through (until the pump reports an end, at most 2 ms, one pass at
        // least) before the status is read.
        const std::uint64_t start = GetPerfCount();
        const std::uint64_t span = MillisecondsToPerfCount(2);
        do {
          if (PumpWindowMessagesCore() != 0) break;
        } while (GetPerfCount() - start < span);
        ImeContext ime;
        auto* open = Imm<ImmGetOpenStatusFn>(WinAPIData.ImmGetOpenStatusFunc);
        s.imeOpen = open != nullptr && ime.context != nullptr && open(ime.context) ? 1 : 0;
        s.openStatusGuard = 0;
        return 0;
      }
      // Candidate lists stay the input method's own here.
      if (wParam == 0x0003 || wParam == 0x0005 || wParam == 0x0009) return 0;
      return WinDefWindowProc(window, message, wParam, lParam);
    case WM_IME_REQUEST:
      // Reconversion is only offered while a field is active; other requests go to the default
      // procedure.
      if (wParam == IMR_RECONVERTSTRING && s.activeHandle != -1) return OfferReconversion(lParam);
      WinDefWindowProc(window, message, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

int ProcessTextInputFrame() {
  TextInputState& s = TextInputData;
  // The reopen runs from reopenStep to 4: 1 saves the composition and cancels it, 2 closes the
  // IME, 3 opens it, 4 opens it and puts the saved composition back. The step resets even when no
  // context was found.
  if (s.reopenStep != 0) {
    ImeContext ime;
    auto* setOpen = Imm<ImmSetOpenStatusFn>(WinAPIData.ImmSetOpenStatusFunc);
    auto* notify = Imm<ImmNotifyIMEFn>(WinAPIData.ImmNotifyIMEFunc);
    auto* setString = Imm<ImmSetCompositionStringWFn>(WinAPIData.ImmSetCompositionStringWFunc);
    if (ime.context != nullptr) {
      for (int step = s.reopenStep; step <= 4; ++step) {
        if (step == 1) {
          ReadImeString(ime.context, GCS_COMPSTR, s.savedComposition, IME_COMPOSITION_MAX);
          if (notify != nullptr) notify(ime.context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
        } else if (setOpen != nullptr) {
          setOpen(ime.context, step == 2 ? FALSE : TRUE);
          if (step == 4 && setString != nullptr && s.savedComposition[0] != 0) {
            const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(s.savedComposition) + 1) * 2);
            setString(ime.context, SCS_SETSTR, s.savedComposition, bytes, nullptr, 0);
          }
        }
      }
    }
    s.reopenStep = 0;
  }
  if (s.activeHandle == -1) return 0;
  const int handle = s.activeHandle;
  KeyInputRecord* k = GetKeyInputRecord(handle);
  if (k == nullptr) return -1;
  if (k->finished) return 0;
  char16_t unit[3];
  // Enter or Escape can finish the field mid-loop; the units after them stay in the ring.
  while (!k->finished) {
    const int units = GetInputCharFromRing(unit, 1);
    if (units == 0) break;
    RestartBlink();
    ApplyCharacter(handle, *k, unit, units);
  }
  return 0;
}

int StartupTextInput() {
  AddLogTextUTF16(u"文字コードバッファの初期化を行います... ");
  TextInputState& s = TextInputData;
  // These three survive the memset, so the IME choice and the detached context outlast a restart.
  const int userIme = s.userIme, appliedIme = s.appliedIme;
  void* kept = s.keptContext;
  FreeCandidates();
  std::memset(&s, 0, sizeof(s));
  s.userIme = userIme;
  s.appliedIme = appliedIme;
  s.keptContext = kept;
  // With the IME off, the context is detached now so no input method takes keys before a field
  // asks for one.
  if (!s.appliedIme) {
    auto* associate = Imm<ImmAssociateContextFn>(WinAPIData.ImmAssociateContextFunc);
    if (associate != nullptr && MainWindow.mainWindow != nullptr) {
      HIMC previous = associate(MainWindow.mainWindow, nullptr);
      if (previous != nullptr) s.keptContext = previous;
    }
  }
  SetDefaultColours();
  s.activeHandle = -1;
  s.inputFont = -1;
  s.blink = 0;
  s.blinkPeriod = 500;
  s.caretVisible = 1;
  s.started = 1;
  TextInput.storeChar = StoreCharHook;
  TextInput.isRingFull = RingFullHook;
  TextInput.isCompositionRunning = CompositionHook;
  TextInput.isImeOpen = ImeOpenHook;
  TextInput.imeMessage = HandleImeMessage;
  TextInput.isImeUseEnabled = ImeUseHook;
  TextInput.restoreImeOnActivation = RestoreImeHook;
  TextInput.releaseAllKeyInputHandles = ReleaseAllHook;
  // The window starts with the IME switched as wanted, so that an input
  // method is not running (and taking keys) before anything asks for it.
  RefreshImeState(1);
  AddLogTextUTF16(u"完了しました\n");
  return 0;
}

int ShutdownTextInput() {
  ReleaseAllKeyInputHandles();
  FreeCandidates();
  TextInputData.started = 0;
  TextInput = TextInputHooks{};
  return 0;
}

// ---- handles ----

KeyInputRecord* GetKeyInputRecord(int handle) {
  // Handle bits: 26..30 the type, 18..25 the check number, 0..17 the slot index. Type
  // KEYINPUT_TYPE, check 5, slot 3 gives (KEYINPUT_TYPE << 26) | (5 << 18) | 3.
  if (handle < 0 || ((handle >> 26) & 0x1F) != KEYINPUT_TYPE) return nullptr;
  const int index = handle & 0x3FFFF;
  if (index >= KEYINPUT_HANDLE_MAX) return nullptr;
  KeyInputRecord& k = KeyInputTable[index];
  if (!k.used || k.checkNumber != ((handle >> 18) & 0xFF)) return nullptr;
  return &k;
}

int CreateKeyInputHandle(int maxLength, int cancelAllowed, int singleUnitOnly, int digitsOnly, int multiUnitOnly,
                         int multiLine) {
  if (maxLength <= 0) return -1;
  int index = 0;
  while (index < KEYINPUT_HANDLE_MAX && KeyInputTable[index].used) ++index;
  if (index == KEYINPUT_HANDLE_MAX) return -1;
  // One block holds the text, maxLength + 1 units, and after it the conversion buffer of maxLength
  // * 2 + 2 bytes: maxLength 10 gives 44 bytes, the buffer at offset 22.
  auto* block = static_cast<std::uint8_t*>(MD_ALLOC_ZEROED(static_cast<std::size_t>(maxLength) * 4 + 4));
  if (block == nullptr) return -1;
  KeyInputRecord& k = KeyInputTable[index];
  k = KeyInputRecord{};
  k.used = 1;
  k.maxLength = maxLength;
  k.text = reinterpret_cast<char16_t*>(block);
  k.conversion = reinterpret_cast<char*>(block + (static_cast<std::size_t>(maxLength) + 1) * 2);
  k.conversionSize = maxLength * 2 + 2;
  k.cancelAllowed = cancelAllowed;
  k.singleUnitOnly = singleUnitOnly;
  k.digitsOnly = digitsOnly;
  k.multiUnitOnly = multiUnitOnly;
  k.multiLine = multiLine;
  ClearSelection(k);
  k.checkNumber = NextCheckNumber;
  NextCheckNumber = NextCheckNumber >= 254 ? 0 : NextCheckNumber + 1;
  // A new handle sets the field IME even before it is selected, and empties the ring so earlier
  // typing does not reach it.
  TextInputData.fieldIme = singleUnitOnly ? 0 : 1;
  RefreshImeState(0);
  ClearInputCharRing();
  return (KEYINPUT_TYPE << 26) | (k.checkNumber << 18) | index;
}

int QueryKeyInputDone(int handle) {
  const KeyInputRecord* k = GetKeyInputRecord(handle);
  if (k == nullptr) return -1;
  // 2 cancelled, 1 finished, 0 still editing, -1 a handle that does not resolve; cancelled is
  // tested first because a cancel also sets finished.
  return k->cancelled ? 2 : k->finished ? 1 : 0;
}

namespace {
// The check number stays in the slot so the next handle for it gets NextCheckNumber, not a reset
// value. Freeing text also frees the conversion buffer in the same block.
void FreeSlot(KeyInputRecord& k) {
  MD_FREE(k.text);
  const int check = k.checkNumber;
  k = KeyInputRecord{};
  k.checkNumber = check;
}
}  // namespace

int ReleaseKeyInputHandle(int handle) {
  KeyInputRecord* k = GetKeyInputRecord(handle);
  if (k == nullptr) return -1;
  FreeSlot(*k);
  if (TextInputData.activeHandle == handle) TextInputData.activeHandle = -1;
  const bool anyUsed = std::any_of(std::begin(KeyInputTable), std::end(KeyInputTable),
                                   [](const KeyInputRecord& r) { return r.used != 0; });
  // The field IME is switched off only when the last handle goes.
  if (!anyUsed) {
    TextInputData.fieldIme = 0;
    RefreshImeState(0);
  }
  return 0;
}

int ReleaseAllKeyInputHandles() {
  for (KeyInputRecord& k : KeyInputTable) {
    if (k.used) FreeSlot(k);
  }
  // Unlike ReleaseKeyInputHandle, this leaves fieldIme as it is.
  TextInputData.activeHandle = -1;
  return 0;
}

int SelectActiveKeyInput(int handle) {
  TextInputState& s = TextInputData;
  KeyInputRecord* k = nullptr;
  if (handle >= 0) {
    k = GetKeyInputRecord(handle);
    if (k == nullptr) return -1;
  }
  RestartBlink();
  // Selecting the active, unfinished handle again only restarts the blink.
  if (k != nullptr && s.activeHandle == handle && !k->finished) return 0;
  if (KeyInputRecord* previous = GetKeyInputRecord(s.activeHandle)) ClearSelection(*previous);
  if (k == nullptr) {
    s.activeHandle = -1;
    s.fieldIme = 0;
  } else {
    // Selecting a field clears the ring and reopens a finished or cancelled one.
    ClearInputCharRing();
    s.activeHandle = handle;
    k->finished = 0;
    k->cancelled = 0;
    s.fieldIme = k->singleUnitOnly ? 0 : 1;
  }
  RefreshImeState(0);
  return 0;
}

int StoreKeyInputTextUtf16(const char16_t* text, int handle) {
  KeyInputRecord* k = GetKeyInputRecord(handle);
  if (k == nullptr) return -1;
  int n = 0;
  while (text != nullptr && n < k->maxLength && text[n] != 0) ++n;
  // A cut at maxLength that would leave a high half drops that half too.
  if (n > 0 && n == k->maxLength && IsHigh(text[n - 1])) --n;   // never half a pair
  std::memcpy(k->text, text, sizeof(char16_t) * static_cast<std::size_t>(n));
  k->text[n] = 0;
  k->length = n;
  k->caret = n;
  ClearSelection(*k);
  if (k->scrollStart > n) k->scrollStart = n;
  RestartBlink();
  return 0;
}

int StoreKeyInputText(const char* text, int handle) {
  if (GetKeyInputRecord(handle) == nullptr) return -1;
  if (text == nullptr) return StoreKeyInputTextUtf16(u"", handle);
  const int code = GetLibraryCharCode();
  // A measuring call sizes the buffer; the extra unit keeps it zero-ended.
  const int bytes = TranscodeString(text, -1, code, nullptr, 0, MD_CHARCODE_UTF16LE);
  if (bytes <= 0) return -1;
  std::vector<char16_t> wide(static_cast<std::size_t>(bytes) / 2 + 1, 0);
  TranscodeString(text, -1, code, wide.data(), static_cast<int>(wide.size() * 2), MD_CHARCODE_UTF16LE);
  return StoreKeyInputTextUtf16(wide.data(), handle);
}

int CopyKeyInputText(char* out, int handle) {
  const KeyInputRecord* k = GetKeyInputRecord(handle);
  if (k == nullptr || out == nullptr) return -1;
  const int code = GetLibraryCharCode();
  // out must hold the bytes this measuring call reports, terminator included.
  const int bytes = TranscodeString(k->text, k->length, MD_CHARCODE_UTF16LE, nullptr, 0, code);
  TranscodeString(k->text, k->length, MD_CHARCODE_UTF16LE, out, bytes, code);
  return 0;
}

int SetKeyInputColorSet(std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4, std::uint64_t c5,
                        std::uint64_t c6, std::uint64_t c7, std::uint64_t c8, std::uint64_t c9, std::uint64_t c10,
                        std::uint64_t c11, std::uint64_t c12, std::uint64_t c13, std::uint64_t c14,
                        std::uint64_t c15, std::uint64_t c16, std::uint64_t c17) {
  const std::uint64_t given[17] = {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17};
  const std::uint32_t defaults[4] = {MakeScreenColorCode(0, 0, 0), MakeScreenColorCode(255, 255, 255),
                                     MakeScreenColorCode(0, 0, 0), MakeScreenColorCode(128, 128, 128)};
  // A value of all ones keeps the slot's colour, except slots 11..14, which fall back to the
  // defaults above.
  constexpr std::uint64_t kKeep = ~0ull;
  std::uint32_t* colours = TextInputData.colours;
  for (int i = 0; i < 17; ++i) {
    if (given[i] != kKeep) {
      colours[i] = static_cast<std::uint32_t>(given[i]);
    } else if (i >= 11 && i <= 14) {
      colours[i] = defaults[i - 11];
    }
  }
  // With c11 kept and c3 given, slot 10 takes c3's value: c3 = 5, c11 all ones sets colours[10] to
  // 5.
  if (c11 == kKeep && c3 != kKeep) colours[10] = static_cast<std::uint32_t>(c3);
  if (c17 != kKeep) TextInputData.colour17Set = 1;
  return 0;
}

// ---- drawing ----

namespace {

struct LayoutPoint {
  int x, y;
};

// Width of one character (one or two units) in the input font.
int CharWidth(const char16_t* unit, int units, int font, bool scaled, double scaleX) {
  // A one- or two-unit copy, zero-ended, so each character is measured alone.
  char16_t text[3] = {unit[0], units == 2 ? unit[1] : u'\0', 0};
  return scaled ? MeasureScaledUtf16TextWidth(scaleX, text, units, -1, font, 0)
                : MeasureUtf16TextWidth(text, units, -1, font, 0);
}

}  // namespace

int DrawKeyInputText(int x, int y, int handle, int showCandidates) {
  return DrawKeyInputTextScaled(x, y, 0, 1.0, 1.0, handle, showCandidates);
}

int DrawKeyInputTextScaled(int x, int y, int scaled, double scaleX, double scaleY, int handle, int) {
  KeyInputRecord* k = GetKeyInputRecord(handle);
  if (k == nullptr || k->finished) return -1;
  TextInputState& s = TextInputData;
  const int font = s.inputFont == -1 ? EnsureDefaultFont() : s.inputFont;
  const int size = GetFontHandleSize(font);
  if (size < 0) return -1;
  const int lineSize = scaled ? static_cast<int>(size * scaleY) : size;
  // Lines are 30% taller than the font, in whole tenths: size 16 gives 16 + 3 = 19.
  const int lineHeight = lineSize + (lineSize / 10) * 3;
  // With blinking off the caret stays shown.
  if (s.blink && GetMillisecondCount() - s.blinkTime > s.blinkPeriod) {
    s.caretVisible = !s.caretVisible;
    s.blinkTime = GetMillisecondCount();
  } else if (!s.blink) {
    s.caretVisible = 1;
  }
  const DrawArea area = DrawSettings.drawArea;
  const int areaWidth = area.right - area.left;
  if (areaWidth <= 0 || area.bottom <= area.top || lineHeight <= 0) return -1;
  x = std::max(x, area.left);
  y = std::max(y, area.top);
  // A start at or past the right edge wraps onto the following lines.
  while (x >= area.right) {
    x -= areaWidth;
    y += lineHeight;
  }
  const int visibleLines = std::max(1, (area.bottom - y) / lineHeight);

  // Lays out [from, to) from the start point; the point after the last character.
  auto layout = [&](int from, int to, auto&& each) {
    LayoutPoint p{x, y};
    for (int i = from; i < to;) {
      const int units = UnitsAt(*k, i);
      if (k->text[i] == u'\n') {
        p = LayoutPoint{x, p.y + lineHeight};
        i += 1;
        continue;
      }
      const int width = CharWidth(k->text + i, units, font, scaled != 0, scaleX);
      if (p.x + width > area.right && p.x > x) p = LayoutPoint{x, p.y + lineHeight};
      each(i, units, p, width);
      p.x += width;
      i += units;
    }
    return p;
  };
  auto none = [](int, int, LayoutPoint, int) {};
  const int lastLineY = y + (visibleLines - 1) * lineHeight;
  // When the whole text fits, the view starts at the top; otherwise the start advances one
  // character at a time until the caret lands on a visible line (the first line when only one is
  // visible).
  if (layout(0, k->length, none).y <= lastLineY) {
    k->scrollStart = 0;
  } else {
    if (k->caret < k->scrollStart) k->scrollStart = k->caret;
    while (k->scrollStart < k->caret) {
      const LayoutPoint at = layout(k->scrollStart, k->caret, none);
      const bool hidden = visibleLines == 1 ? at.y != y : at.y >= lastLineY;
      if (!hidden) break;
      k->scrollStart += UnitsAt(*k, k->scrollStart);
    }
  }
  LayoutPoint caret = layout(k->scrollStart, k->caret, none);
  // The 2-pixel caret wraps to the next line when it would cross the right edge.
  if (caret.x + 2 > area.right) caret = LayoutPoint{x, caret.y + lineHeight};
  const bool active = s.activeHandle == handle;
  if (s.caretVisible && active) RenderFilledBox(caret.x, caret.y, caret.x + 2, caret.y + lineSize, s.colours[1]);

  const int from = std::min(k->selectionAnchor, k->selectionEnd);
  const int to = std::max(k->selectionAnchor, k->selectionEnd);
  layout(k->scrollStart, k->length, [&](int i, int units, LayoutPoint p, int width) {
    // Characters below the last visible line are laid out but not drawn.
    if (p.y > lastLineY) return;
    const bool selected = HasSelection(*k) && i >= from && i < to;
    if (selected) RenderFilledBox(p.x, p.y, p.x + width, p.y + lineSize, s.colours[14]);
    const std::uint32_t colour = selected ? s.colours[12] : s.colours[0];
    const std::uint32_t edge = selected ? s.colours[13] : s.colours[7];
    if (scaled) {
      DrawScaledUtf16TextWithFont(p.x, p.y, scaleX, scaleY, k->text + i, units, colour, font, edge, 0);
    } else {
      DrawUtf16TextWithFont(p.x, p.y, k->text + i, units, colour, font, edge, 0);
    }
  });

  // The composition, laid out from the caret.
  if (active && s.appliedIme && s.composing && s.composition[0] != 0) {
    LayoutPoint p = caret;
    const int compositionLength = static_cast<int>(std::char_traits<char16_t>::length(s.composition));
    for (int i = 0; i < compositionLength;) {
      const int units = IsHigh(s.composition[i]) && i + 1 < compositionLength ? 2 : 1;
      const int width = CharWidth(s.composition + i, units, font, scaled != 0, scaleX);
      if (p.x + width > area.right && p.x > x) p = LayoutPoint{x, p.y + lineHeight};
      const bool target = i < s.attributeCount && s.attributes[i] == ATTR_TARGET_CONVERTED;
      RenderFilledBox(p.x, p.y, p.x + width, p.y + lineHeight, target ? s.colours[5] : s.colours[2]);
      const std::uint32_t colour = target ? MakeScreenColorCode(0, 0, 0) : s.colours[15];
      const std::uint32_t edge = target ? s.colours[5] : (s.colour17Set ? s.colours[16] : s.colours[2]);
      DrawUtf16TextWithFont(p.x, p.y, s.composition + i, units, colour, font, edge, 0);
      p.x += width;
      i += units;
    }
  }
  return 0;
}

}  // namespace MdLib
