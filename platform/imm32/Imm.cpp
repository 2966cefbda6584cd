// The input contexts of windows and the composition each one holds. A
// window gets its context on first use; detaching it (ImmAssociateContext
// with null) keeps the context alive for re-attaching, as Windows does. Text
// the program sets as the composition is held by the context (SDL has no way
// to give it to the system's input method) and leads what the input method
// edits until it is committed.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Win32Imm.h"
#include "Win32Module.h"
#include "Win32Platform.h"
#include "Win32User.h"

namespace {

// Per-context state. `composition` is always `held` followed by the input method's own text, and
// `attributes` has one byte per UTF-16 unit of it. `result` is the last committed text; it
// survives clearing and keeps answering GCS_RESULTSTR until the next commit.
struct InputContext {
  std::u16string composition;     // held + what the input method edits
  std::vector<BYTE> attributes;   // one per unit
  int cursor = 0;                 // units
  std::u16string result;
  bool composing = false;
  bool open = true;
  // Text the program set as the composition, which the system's input
  // method cannot be given: it leads the composition until committed.
  std::u16string held;
  std::vector<BYTE> heldAttributes;
  bool heldForReconversion = false;   // Escape gives it back unchanged
  bool editing = false;           // the input method's own text is not empty
  // ForgetWindow deletes contexts by this field, not by their current attachment.
  HWND owner = nullptr;           // the window it was made for; it goes with it
};

// `attached` maps a window to its current context; a null value means the window was detached,
// which differs from having no entry. `contexts` owns every context, keyed by its handle.
struct ImeState {
  std::mutex lock;
  std::map<HWND, HIMC> attached;
  std::map<HIMC, std::unique_ptr<InputContext>> contexts;
};

ImeState& State() {
  // Allocated once and never freed, so the maps stay usable even during static destruction.
  static ImeState* state = new ImeState;
  return *state;
}

// Under the lock.
InputContext* ContextOf(ImeState& state, HIMC handle) {
  const auto it = state.contexts.find(handle);
  return it == state.contexts.end() ? nullptr : it->second.get();
}

// An existing entry is returned even when it is null, so a detached window never gets a fresh
// context here. Only a window with no entry gets one when `create` is set.
HIMC AttachedLocked(ImeState& state, HWND window, bool create) {
  const auto it = state.attached.find(window);
  if (it != state.attached.end()) return it->second;
  if (!create) return nullptr;
  auto context = std::make_unique<InputContext>();
  context->owner = window;
  // The handle is the context's own heap address, which stays stable after the unique_ptr is moved
  // into the map.
  const HIMC handle = reinterpret_cast<HIMC>(context.get());
  state.contexts.emplace(handle, std::move(context));
  state.attached.emplace(window, handle);
  return handle;
}

using Platform::Imm::ImeMessage;

// Tells the window that the composition string, cursor and attributes all changed.
constexpr LPARAM kCompositionFlags = GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR;

// The composition becomes the held text alone (after a program set it, or
// when the input method's own text went away).
void ShowHeldLocked(InputContext& context) {
  // Whatever the input method had is dropped, and the cursor moves past the end of the held text.
  context.composition = context.held;
  context.attributes = context.heldAttributes;
  context.cursor = static_cast<int>(context.held.size());
}

// Clears the held text as well. `composing` and `result` are left alone; callers set `composing`
// themselves.
void ClearCompositionLocked(InputContext& context) {
  context.composition.clear();
  context.attributes.clear();
  context.cursor = 0;
  context.held.clear();
  context.heldAttributes.clear();
  context.heldForReconversion = false;
  context.editing = false;
}

// Sets the held text as the whole composition; the messages that tell the
// window, up to 2.
int SetHeldLocked(InputContext& context, std::u16string text, BYTE attribute, bool forReconversion,
                  ImeMessage* out) {
  int count = 0;
  // Empty text ends the composition. Messages are posted only when one was open, so clearing an
  // idle context is silent.
  if (text.empty()) {
    const bool was = context.composing;
    ClearCompositionLocked(context);
    context.composing = false;
    if (!was) return 0;
    out[count++] = ImeMessage{WM_IME_COMPOSITION, 0, kCompositionFlags};
    out[count++] = ImeMessage{WM_IME_ENDCOMPOSITION, 0, 0};
    return count;
  }
  // Every held unit gets the same attribute, which TakeImeKey's backspace relies on when it reuses
  // the first attribute.
  context.heldAttributes.assign(text.size(), attribute);
  context.held = std::move(text);
  context.heldForReconversion = forReconversion;
  context.editing = false;
  ShowHeldLocked(context);
  // The start message goes out only on the first call, so this yields 1 or 2 messages.
  if (!context.composing) {
    context.composing = true;
    out[count++] = ImeMessage{WM_IME_STARTCOMPOSITION, 0, 0};
  }
  out[count++] = ImeMessage{WM_IME_COMPOSITION, 0, kCompositionFlags};
  return count;
}

// The windows the context is attached to.
std::vector<HWND> WindowsOfLocked(const ImeState& state, HIMC handle) {
  std::vector<HWND> windows;
  for (const auto& entry : state.attached) {
    if (entry.second == handle) windows.push_back(entry.first);
  }
  return windows;
}

// Each window receives the whole sequence in order. A context shared by several windows reaches
// all of them.
void PostAll(const std::vector<HWND>& windows, const ImeMessage* messages, int count) {
  for (HWND window : windows) {
    for (int i = 0; i < count; ++i) PostMessageW(window, messages[i].message, messages[i].wParam, messages[i].lParam);
  }
}

// A reconversion record that holds together: its string inside the record,
// its composition span inside its string.
bool ReadReconversion(const void* data, DWORD bytes, RECONVERTSTRING* record, const char16_t** text) {
  // The record must be large enough to hold the fixed header before any of its fields are read.
  if (data == nullptr || bytes < sizeof(RECONVERTSTRING)) return false;
  std::memcpy(record, data, sizeof(RECONVERTSTRING));
  // A dwSize larger than the buffer cannot extend the bytes checked.
  const std::uint64_t size = std::min<std::uint64_t>(record->dwSize, bytes);
  // Computed in 64 bits, so a large offset plus a doubled length cannot wrap past the check.
  const std::uint64_t stringEnd = std::uint64_t{record->dwStrOffset} + std::uint64_t{record->dwStrLen} * 2;
  // The string must start after the header, at an even byte offset so it aligns to UTF-16 units.
  if (record->dwStrOffset < sizeof(RECONVERTSTRING) || record->dwStrOffset % 2 != 0 || stringEnd > size) {
    return false;
  }
  *text = reinterpret_cast<const char16_t*>(static_cast<const std::uint8_t*>(data) + record->dwStrOffset);
  return true;
}

}  // namespace

HIMC ImmGetContext(HWND window) {
  if (window == nullptr) return nullptr;
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const auto it = state.attached.find(window);
  // This duplicates AttachedLocked's lookup; a window seen for the first time gets its own
  // context.
  if (it != state.attached.end()) return it->second;   // null while detached
  return AttachedLocked(state, window, true);
}

// Handles stay owned by the state until ForgetWindow, so releasing does nothing.
BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

HIMC ImmAssociateContext(HWND window, HIMC context) {
  if (window == nullptr) return nullptr;
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Made first so a window seen for the first time reports its own new context as the previous
  // one. Detaching changes only `attached`, so the context stays alive for re-attaching.
  const HIMC previous = AttachedLocked(state, window, true);
  // An unknown handle is refused with null. The window keeps its attachment, including one just
  // created above.
  if (context != nullptr && ContextOf(state, context) == nullptr) return nullptr;
  // Attaching another window's context shares it, and both windows then receive its messages.
  state.attached[window] = context;
  return previous;
}

BOOL ImmGetOpenStatus(HIMC handle) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const InputContext* context = ContextOf(state, handle);
  return context != nullptr && context->open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC handle, BOOL open) {
  ImeState& state = State();
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    InputContext* context = ContextOf(state, handle);
    if (context == nullptr) return FALSE;
    // Setting the same status returns TRUE without posting a notice.
    if (context->open == (open != FALSE)) return TRUE;
    context->open = open != FALSE;
    // Windows are collected under the lock, and the notice is posted after the lock is released.
    windows = WindowsOfLocked(state, handle);
  }
  const ImeMessage notice{WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0};
  PostAll(windows, &notice, 1);
  return TRUE;
}

BOOL ImmNotifyIME(HIMC handle, DWORD action, DWORD index, DWORD) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  InputContext* context = ContextOf(state, handle);
  // Only cancelling or completing the composition string is handled; any other action fails.
  if (context == nullptr || action != NI_COMPOSITIONSTR || (index != CPS_CANCEL && index != CPS_COMPLETE)) {
    return FALSE;
  }
  // Both cancel and complete discard the text, including the held text. Neither moves it into the
  // result, and no messages are posted.
  ClearCompositionLocked(*context);
  return TRUE;
}

BOOL ImmSetCompositionStringW(HIMC handle, DWORD index, LPVOID composition, DWORD compositionBytes, LPVOID,
                              DWORD) {
  ImeState& state = State();
  ImeMessage messages[2];
  int count = 0;
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    InputContext* context = ContextOf(state, handle);
    if (context == nullptr) return FALSE;
    if (index == SCS_SETSTR) {
      std::u16string text;
      if (composition != nullptr) {
        const auto* units = static_cast<const char16_t*>(composition);
        // Reads at most compositionBytes/2 units and stops at the first null. For example, 7 bytes
        // gives at most 3 units. Empty text ends the composition.
        for (DWORD i = 0; i < compositionBytes / 2 && units[i] != 0; ++i) text.push_back(units[i]);
      }
      count = SetHeldLocked(*context, std::move(text), ATTR_INPUT, false, messages);
    } else if (index == SCS_QUERYRECONVERTSTRING || index == SCS_SETRECONVERTSTRING) {
      RECONVERTSTRING record{};
      const char16_t* text = nullptr;
      if (!ReadReconversion(composition, compositionBytes, &record, &text)) return FALSE;
      // No input method here looks for word edges: the span asked for, kept
      // inside the string, or the whole string when that leaves nothing.
      DWORD start = std::min<DWORD>(record.dwCompStrOffset / 2, record.dwStrLen);
      DWORD length = std::min<DWORD>(record.dwCompStrLen, record.dwStrLen - start);
      if (length == 0) {
        start = 0;
        length = record.dwStrLen;
      }
      // Only an empty string still has nothing to convert.
      if (length == 0) return FALSE;
      // A query writes the chosen span back into the caller's record (offsets in bytes, lengths in
      // units). It changes no state and posts nothing.
      if (index == SCS_QUERYRECONVERTSTRING) {
        auto* out = static_cast<RECONVERTSTRING*>(composition);
        out->dwCompStrOffset = start * 2;
        out->dwCompStrLen = length;
        out->dwTargetStrOffset = start * 2;
        out->dwTargetStrLen = length;
        return TRUE;
      }
      // Marked for reconversion, so Escape later commits the span unchanged.
      count = SetHeldLocked(*context, std::u16string(text + start, text + start + length), ATTR_TARGET_CONVERTED,
                            true, messages);
    } else {
      return FALSE;
    }
    windows = WindowsOfLocked(state, handle);
  }
  // Posted outside the lock, to every window the context is attached to.
  PostAll(windows, messages, count);
  return TRUE;
}

LONG ImmGetCompositionStringW(HIMC handle, DWORD index, LPVOID buffer, DWORD bufferBytes) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const InputContext* context = ContextOf(state, handle);
  if (context == nullptr) return IMM_ERROR_GENERAL;
  const void* data = nullptr;
  DWORD bytes = 0;
  switch (index) {
    // Answered directly, without using the buffer.
    case GCS_CURSORPOS: return context->cursor;
    case GCS_COMPSTR:
      data = context->composition.data();
      bytes = static_cast<DWORD>(context->composition.size() * 2);
      break;
    case GCS_RESULTSTR:
      data = context->result.data();
      bytes = static_cast<DWORD>(context->result.size() * 2);
      break;
    case GCS_COMPATTR:
      data = context->attributes.data();
      bytes = static_cast<DWORD>(context->attributes.size());
      break;
    default: return IMM_ERROR_NODATA;
  }
  // With no buffer the answer is the size needed in bytes; otherwise it is the number of bytes
  // copied, which may be fewer.
  if (buffer == nullptr || bufferBytes == 0) return static_cast<LONG>(bytes);
  const DWORD copied = std::min(bytes, bufferBytes);
  if (copied > 0) std::memcpy(buffer, data, copied);
  return static_cast<LONG>(copied);
}

namespace Platform::Imm {

int TakeTextEditing(HWND window, const char* text, int start, int length, ImeMessage* out) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // A detached window (null attachment) finds no context and gets no messages. `out` must have
  // room for 2 messages.
  InputContext* context = ContextOf(state, AttachedLocked(state, window, true));
  if (context == nullptr || text == nullptr) return 0;
  const std::u16string edited = Platform::Utf8ToUtf16(text);
  int count = 0;
  context->editing = !edited.empty();
  if (edited.empty()) {
    // When the input method's text empties and the held text stays, the composition falls back to
    // the held text and remains open.
    if (!context->composing) return 0;
    if (!context->held.empty()) {
      // The input method's text went away; the held text stays composed.
      ShowHeldLocked(*context);
      out[count++] = ImeMessage{WM_IME_COMPOSITION, 0, kCompositionFlags};
      return count;
    }
    context->composing = false;
    ClearCompositionLocked(*context);
    out[count++] = ImeMessage{WM_IME_COMPOSITION, 0, kCompositionFlags};
    out[count++] = ImeMessage{WM_IME_ENDCOMPOSITION, 0, 0};
    return count;
  }
  if (!context->composing) {
    context->composing = true;
    out[count++] = ImeMessage{WM_IME_STARTCOMPOSITION, 0, 0};
  }
  // The input method's text always follows the held text, so its units start at `offset`.
  context->composition = context->held + edited;
  const int offset = static_cast<int>(context->held.size());
  // SDL counts characters of its own text; the span and cursor become
  // UTF-16 units of the whole composition.
  std::vector<int> unitOfCharacter;
  // Maps SDL's character index to a unit index, skipping low surrogates so a surrogate pair counts
  // as one character. With held "ab" and edited x, an emoji (2 units), y, the map is [2,3,5,6]
  // with 3 characters.
  for (std::size_t i = 0; i < edited.size(); ++i) {
    if (!(edited[i] >= 0xDC00 && edited[i] <= 0xDFFF)) unitOfCharacter.push_back(offset + static_cast<int>(i));
  }
  // The extra end entry lets `last` equal `characters`.
  unitOfCharacter.push_back(offset + static_cast<int>(edited.size()));
  const int characters = static_cast<int>(unitOfCharacter.size()) - 1;
  const int first = std::clamp(start, 0, characters);
  // A negative length counts as 0. Continuing the example, start 1 and length 5 give first 1 and
  // last 3, so units 3 to 5 (the emoji and y) are marked and the cursor goes to 3.
  const int last = std::clamp(start + std::max(length, 0), first, characters);
  context->attributes = context->heldAttributes;
  // Held units keep their attributes, and the input method's units default to input.
  context->attributes.resize(context->composition.size(), ATTR_INPUT);
  for (int u = unitOfCharacter[first]; u < unitOfCharacter[last]; ++u) context->attributes[u] = ATTR_TARGET_CONVERTED;
  context->cursor = unitOfCharacter[first];
  out[count++] = ImeMessage{WM_IME_COMPOSITION, 0, kCompositionFlags};
  return count;
}

int TakeCommittedText(HWND window, const char* text, ImeMessage* out) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  InputContext* context = ContextOf(state, AttachedLocked(state, window, true));
  if (context == nullptr || !context->composing || text == nullptr) return 0;
  // Committed text arrives only while composing. The held text leads it into the result.
  context->result = context->held + Platform::Utf8ToUtf16(text);
  ClearCompositionLocked(*context);
  context->composing = false;
  // Tells the window that both the result and the now-empty composition changed.
  out[0] = ImeMessage{WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_RESULTSTR | GCS_COMPSTR)};
  out[1] = ImeMessage{WM_IME_ENDCOMPOSITION, 0, 0};
  return 2;
}

void ForgetWindow(HWND window) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Erased first, so the check below does not count this window's own attachment as use elsewhere.
  state.attached.erase(window);
  // Its own context goes with it (attached or kept detached), unless another
  // window uses it now.
  for (auto it = state.contexts.begin(); it != state.contexts.end();) {
    const bool usedElsewhere =
        std::any_of(state.attached.begin(), state.attached.end(),
                    [&](const std::pair<const HWND, HIMC>& entry) { return entry.second == it->first; });
    // A context made for another window but attached here survives; only its attachment to this
    // window went.
    if (it->second->owner == window && !usedElsewhere) {
      it = state.contexts.erase(it);
    } else {
      ++it;
    }
  }
}

int TakeImeKey(HWND window, int sdlScancode, ImeMessage* out) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const auto attached = state.attached.find(window);
  InputContext* context = attached == state.attached.end() ? nullptr : ContextOf(state, attached->second);
  // Keys are taken only while held text shows alone. Returning 0 leaves the key for the window,
  // and a window without an entry does not get a context here.
  if (context == nullptr || context->held.empty() || context->editing) return 0;
  // Escape on reconversion text acts as Return: the span goes back unchanged as the result.
  const bool giveBack = sdlScancode == SDL_SCANCODE_ESCAPE && context->heldForReconversion;
  switch (giveBack ? SDL_SCANCODE_RETURN : sdlScancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      // Committed; text taken for reconversion goes back unchanged on Escape.
      context->result = context->held;
      ClearCompositionLocked(*context);
      context->composing = false;
      out[0] = ImeMessage{WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_RESULTSTR | GCS_COMPSTR)};
      out[1] = ImeMessage{WM_IME_ENDCOMPOSITION, 0, 0};
      return 2;
    // Escape on ordinary held text discards it and ends the composition.
    case SDL_SCANCODE_ESCAPE: return SetHeldLocked(*context, std::u16string(), ATTR_INPUT, false, out);
    case SDL_SCANCODE_BACKSPACE: {
      std::u16string text = context->held;
      // When the last unit is a low surrogate, its high surrogate is removed too. For example, "a"
      // followed by an emoji becomes "a". Removing the last character ends the composition.
      text.pop_back();
      if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
      const BYTE attribute = context->heldAttributes.empty() ? ATTR_INPUT : context->heldAttributes.front();
      return SetHeldLocked(*context, std::move(text), attribute, context->heldForReconversion, out);
    }
    default: return 0;
  }
}

bool WantsReconversion(HWND window) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const auto attached = state.attached.find(window);
  const InputContext* context = attached == state.attached.end() ? nullptr : ContextOf(state, attached->second);
  // Does not create a context; a window without one never wants reconversion.
  return context != nullptr && context->open && !context->composing && SDL_IsTextInputActive();
}

void SetTextInputWanted(bool wanted) {
  // Does nothing until SDL's video subsystem has been initialised.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (wanted) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

}  // namespace Platform::Imm

namespace {

// Only these eight functions can be found by name through the module.
const PlatformExport kImm32Exports[] = {
    {"ImmAssociateContext", PlatformProc(&ImmAssociateContext)},
    {"ImmGetCompositionStringW", PlatformProc(&ImmGetCompositionStringW)},
    {"ImmGetContext", PlatformProc(&ImmGetContext)},
    {"ImmGetOpenStatus", PlatformProc(&ImmGetOpenStatus)},
    {"ImmNotifyIME", PlatformProc(&ImmNotifyIME)},
    {"ImmReleaseContext", PlatformProc(&ImmReleaseContext)},
    {"ImmSetCompositionStringW", PlatformProc(&ImmSetCompositionStringW)},
    {"ImmSetOpenStatus", PlatformProc(&ImmSetOpenStatus)},
};

}  // namespace

const PlatformModule g_Imm32Module = {"Imm32.dll", kImm32Exports, std::size(kImm32Exports)};
