// Touch windows and the touch-input blocks that WM_TOUCH messages carry.
// The pump makes one block per finger event (Events.cpp); the procedure
// reads it with GetTouchInputInfo and frees it with CloseTouchInputHandle
// (DefWindowProcW frees it for a procedure that does not).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "UserState.h"
#include "Win32Kernel.h"

using namespace Platform::User;

namespace Platform::User {

void DropTouchInputsLocked(UserState& state, HWND window) {
  for (auto it = state.touchInputs.begin(); it != state.touchInputs.end();) {
    it = it->second.window == window ? state.touchInputs.erase(it) : std::next(it);
  }
}

}  // namespace Platform::User

BOOL RegisterTouchWindow(HWND handle, ULONG) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> window = FindWindowLocked(state, handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  window->touchRegistered = true;
  return TRUE;
}

BOOL GetTouchInputInfo(HTOUCHINPUT touch, UINT count, TOUCHINPUT* inputs, int size) {
  if (inputs == nullptr || count == 0 || size != static_cast<int>(sizeof(TOUCHINPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto found = state.touchInputs.find(reinterpret_cast<std::uintptr_t>(touch));
  if (found == state.touchInputs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const std::vector<TOUCHINPUT>& block = found->second.inputs;
  const std::size_t copied = std::min<std::size_t>(count, block.size());
  std::memcpy(inputs, block.data(), copied * sizeof(TOUCHINPUT));
  return TRUE;
}

BOOL CloseTouchInputHandle(HTOUCHINPUT touch) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.touchInputs.erase(reinterpret_cast<std::uintptr_t>(touch)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
