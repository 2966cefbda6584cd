// The keyboard state as the input layer keeps it, and the IME setting of
// each window (read by the text-input layer).
#include "InputState.h"
#include "SdlVideo.h"
#include "UserState.h"
#include "Win32Imm.h"
#include "Win32Kernel.h"

using namespace Platform::User;

// Returns FALSE with ERROR_INVALID_PARAMETER only for a null array; otherwise the input layer
// fills the 256 entries and the call cannot fail.
BOOL GetKeyboardState(BYTE states[256]) {
  if (states == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Platform::Input::GetVirtualKeyStates(states);
  return TRUE;
}

std::int16_t GetAsyncKeyState(int virtualKey) {
  // Key 0, negative codes and anything above 255 always read as up, so the byte cast below never
  // wraps a code such as 256 onto key 0.
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  // Only the held-now bit 0x8000 is ever set; the low pressed-since-last-call bit stays 0.
  return Platform::Input::IsVirtualKeyDown(static_cast<BYTE>(virtualKey)) ? static_cast<std::int16_t>(0x8000) : 0;
}

BOOL WINNLSEnableIME(HWND handle, BOOL enable) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> window = FindWindowLocked(state, handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The return value is the window's earlier setting, not success, so a call that disables a
  // window which had the IME off returns FALSE without any error being set.
  const BOOL previous = window->imeEnabled ? TRUE : FALSE;
  window->imeEnabled = enable != FALSE;
  // The text-input wish takes this window's new value whatever other windows hold, so the last
  // call on any window decides it.
  Platform::Imm::SetTextInputWanted(window->imeEnabled);
  return previous;
}

namespace Platform::User {

bool IsImeEnabled(HWND handle) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> window = FindWindowLocked(state, handle);
  // An unknown or destroyed handle reads as IME off rather than as an error.
  return window && window->imeEnabled;
}

}  // namespace Platform::User
