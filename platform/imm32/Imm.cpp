// The input contexts of windows and the composition each one holds. A
// window gets its context on first use; detaching it (ImmAssociateContext
// with null) keeps the context alive for re-attaching, as Windows does.
#include <SDL.h>

#include <algorithm>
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

struct InputContext {
  std::u16string composition;
  std::vector<BYTE> attributes;   // one per unit
  int cursor = 0;                 // units
  std::u16string result;
  bool composing = false;
  bool open = true;
};

struct ImeState {
  std::mutex lock;
  std::map<HWND, HIMC> attached;
  std::map<HIMC, std::unique_ptr<InputContext>> contexts;
};

ImeState& State() {
  static ImeState* state = new ImeState;
  return *state;
}

// Under the lock.
InputContext* ContextOf(ImeState& state, HIMC handle) {
  const auto it = state.contexts.find(handle);
  return it == state.contexts.end() ? nullptr : it->second.get();
}

HIMC AttachedLocked(ImeState& state, HWND window, bool create) {
  const auto it = state.attached.find(window);
  if (it != state.attached.end()) return it->second;
  if (!create) return nullptr;
  auto context = std::make_unique<InputContext>();
  const HIMC handle = reinterpret_cast<HIMC>(context.get());
  state.contexts.emplace(handle, std::move(context));
  state.attached.emplace(window, handle);
  return handle;
}

}  // namespace

HIMC ImmGetContext(HWND window) {
  if (window == nullptr) return nullptr;
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const auto it = state.attached.find(window);
  if (it != state.attached.end()) return it->second;   // null while detached
  return AttachedLocked(state, window, true);
}

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

HIMC ImmAssociateContext(HWND window, HIMC context) {
  if (window == nullptr) return nullptr;
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const HIMC previous = AttachedLocked(state, window, true);
  if (context != nullptr && ContextOf(state, context) == nullptr) return nullptr;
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
  std::lock_guard<std::mutex> guard(state.lock);
  InputContext* context = ContextOf(state, handle);
  if (context == nullptr) return FALSE;
  context->open = open != FALSE;
  return TRUE;
}

BOOL ImmNotifyIME(HIMC handle, DWORD action, DWORD index, DWORD) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  InputContext* context = ContextOf(state, handle);
  if (context == nullptr || action != NI_COMPOSITIONSTR || (index != CPS_CANCEL && index != CPS_COMPLETE)) {
    return FALSE;
  }
  context->composition.clear();
  context->attributes.clear();
  context->cursor = 0;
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
  if (buffer == nullptr || bufferBytes == 0) return static_cast<LONG>(bytes);
  const DWORD copied = std::min(bytes, bufferBytes);
  if (copied > 0) std::memcpy(buffer, data, copied);
  return static_cast<LONG>(copied);
}

namespace Platform::Imm {

int TakeTextEditing(HWND window, const char* text, int start, int length, ImeMessage* out) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  InputContext* context = ContextOf(state, AttachedLocked(state, window, true));
  if (context == nullptr || text == nullptr) return 0;
  const std::u16string composition = Platform::Utf8ToUtf16(text);
  int count = 0;
  if (composition.empty()) {
    if (!context->composing) return 0;
    context->composing = false;
    context->composition.clear();
    context->attributes.clear();
    context->cursor = 0;
    out[count++] = ImeMessage{WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR)};
    out[count++] = ImeMessage{WM_IME_ENDCOMPOSITION, 0, 0};
    return count;
  }
  if (!context->composing) {
    context->composing = true;
    out[count++] = ImeMessage{WM_IME_STARTCOMPOSITION, 0, 0};
  }
  context->composition = composition;
  // SDL counts characters; the span and cursor become UTF-16 units.
  std::vector<int> unitOfCharacter;
  for (std::size_t i = 0; i < composition.size(); ++i) {
    if (!(composition[i] >= 0xDC00 && composition[i] <= 0xDFFF)) unitOfCharacter.push_back(static_cast<int>(i));
  }
  unitOfCharacter.push_back(static_cast<int>(composition.size()));
  const int characters = static_cast<int>(unitOfCharacter.size()) - 1;
  const int first = std::clamp(start, 0, characters);
  const int last = std::clamp(start + std::max(length, 0), first, characters);
  context->attributes.assign(composition.size(), ATTR_INPUT);
  for (int u = unitOfCharacter[first]; u < unitOfCharacter[last]; ++u) context->attributes[u] = ATTR_TARGET_CONVERTED;
  context->cursor = unitOfCharacter[first];
  out[count++] = ImeMessage{WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR)};
  return count;
}

int TakeCommittedText(HWND window, const char* text, ImeMessage* out) {
  ImeState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  InputContext* context = ContextOf(state, AttachedLocked(state, window, true));
  if (context == nullptr || !context->composing || text == nullptr) return 0;
  context->result = Platform::Utf8ToUtf16(text);
  context->composition.clear();
  context->attributes.clear();
  context->cursor = 0;
  context->composing = false;
  out[0] = ImeMessage{WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_RESULTSTR | GCS_COMPSTR)};
  out[1] = ImeMessage{WM_IME_ENDCOMPOSITION, 0, 0};
  return 2;
}

void SetTextInputWanted(bool wanted) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (wanted) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

}  // namespace Platform::Imm

namespace {

const PlatformExport kImm32Exports[] = {
    {"ImmAssociateContext", PlatformProc(&ImmAssociateContext)},
    {"ImmGetCompositionStringW", PlatformProc(&ImmGetCompositionStringW)},
    {"ImmGetContext", PlatformProc(&ImmGetContext)},
    {"ImmGetOpenStatus", PlatformProc(&ImmGetOpenStatus)},
    {"ImmNotifyIME", PlatformProc(&ImmNotifyIME)},
    {"ImmReleaseContext", PlatformProc(&ImmReleaseContext)},
    {"ImmSetOpenStatus", PlatformProc(&ImmSetOpenStatus)},
};

}  // namespace

const PlatformModule g_Imm32Module = {"Imm32.dll", kImm32Exports, std::size(kImm32Exports)};
