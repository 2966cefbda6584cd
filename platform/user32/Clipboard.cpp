// The clipboard, text only: CF_UNICODETEXT blocks of zero-terminated UTF-16
// in global memory, over SDL's clipboard text (UTF-8). Where SDL has no
// clipboard (no video, or a driver that refuses the text) the text is kept in
// the process, so that what the program puts there it can read back.
#include <mutex>
#include <string>
#include <vector>

#include "SdlVideo.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "Win32User.h"

namespace {

struct ClipboardState {
  std::mutex lock;
  bool open = false;
  DWORD openThread = 0;
  bool local = false;             // the text lives here, not in SDL
  std::u16string localText;
  std::vector<HGLOBAL> setBlocks;    // blocks handed over by SetClipboardData, freed when emptied
  std::vector<HGLOBAL> readBlocks;   // blocks handed out by GetClipboardData, freed at CloseClipboard
};

ClipboardState& Clipboard() {
  static ClipboardState* clipboard = new ClipboardState;
  return *clipboard;
}

bool OpenedByCaller(const ClipboardState& clipboard) {
  return clipboard.open && clipboard.openThread == GetCurrentThreadId();
}

void FreeBlocks(std::vector<HGLOBAL>& blocks) {
  for (HGLOBAL block : blocks) GlobalFree(block);
  blocks.clear();
}

// The clipboard's text; lock held.
std::u16string ReadTextLocked(const ClipboardState& clipboard) {
  if (clipboard.local || !Platform::User::UseVideo()) return clipboard.localText;
  if (!SDL_HasClipboardText()) return std::u16string();
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return std::u16string();
  std::u16string result = Platform::Utf8ToUtf16(text);
  SDL_free(text);
  return result;
}

// Replaces the clipboard's text; lock held.
void WriteTextLocked(ClipboardState& clipboard, const std::u16string& text) {
  clipboard.localText = text;
  clipboard.local = !Platform::User::UseVideo() || SDL_SetClipboardText(Platform::Utf16ToUtf8(text).c_str()) != 0;
}

}  // namespace

BOOL OpenClipboard(HWND) {
  ClipboardState& clipboard = Clipboard();
  std::lock_guard<std::mutex> guard(clipboard.lock);
  if (clipboard.open && clipboard.openThread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  clipboard.open = true;
  clipboard.openThread = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& clipboard = Clipboard();
  std::lock_guard<std::mutex> guard(clipboard.lock);
  if (!OpenedByCaller(clipboard)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  FreeBlocks(clipboard.readBlocks);
  clipboard.open = false;
  clipboard.openThread = 0;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& clipboard = Clipboard();
  std::lock_guard<std::mutex> guard(clipboard.lock);
  if (!OpenedByCaller(clipboard)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  FreeBlocks(clipboard.setBlocks);
  WriteTextLocked(clipboard, std::u16string());
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  ClipboardState& clipboard = Clipboard();
  std::lock_guard<std::mutex> guard(clipboard.lock);
  if (!OpenedByCaller(clipboard)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (format != CF_UNICODETEXT || data == nullptr) {   // other formats and delayed rendering are not offered
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const SIZE_T size = GlobalSize(data);
  const auto* units = static_cast<const WCHAR*>(GlobalLock(data));
  if (units == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The text ends at its terminator, or at the end of the block without one.
  std::u16string text;
  for (SIZE_T i = 0; i < size / sizeof(WCHAR) && units[i] != 0; ++i) text.push_back(units[i]);
  GlobalUnlock(data);
  WriteTextLocked(clipboard, text);
  clipboard.setBlocks.push_back(data);   // the clipboard owns the block now
  return data;
}

HANDLE GetClipboardData(UINT format) {
  ClipboardState& clipboard = Clipboard();
  std::lock_guard<std::mutex> guard(clipboard.lock);
  if (!OpenedByCaller(clipboard)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (format != CF_UNICODETEXT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const std::u16string text = ReadTextLocked(clipboard);
  if (text.empty()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const SIZE_T bytes = (text.size() + 1) * sizeof(WCHAR);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return nullptr;
  auto* units = static_cast<WCHAR*>(GlobalLock(block));
  text.copy(units, text.size());
  units[text.size()] = 0;
  GlobalUnlock(block);
  clipboard.readBlocks.push_back(block);
  return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_UNICODETEXT) return FALSE;
  ClipboardState& clipboard = Clipboard();
  std::lock_guard<std::mutex> guard(clipboard.lock);
  return ReadTextLocked(clipboard).empty() ? FALSE : TRUE;
}
