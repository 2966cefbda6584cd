// The kept keyboard and mouse state. user32's pump hands every SDL event to
// OnSdlEvent; the state changes here first, then each DirectInput device
// hears of the event (to set its notification event or collect motion).
//
// A program reads the state once per frame, while a pump may take a press
// and its release together (a short tap between two frames). So each reader
// latches the presses it has not seen yet: a key pressed since the reader's
// last read reads as down once, even when it is up again. GetKeyboardState
// has one latch here; each DirectInput keyboard and mouse keeps its own.
#include <algorithm>
#include <array>
#include <bitset>

#include "InputInternal.h"
#include "InputState.h"
#include "KeyMap.h"

namespace Platform::Input {

namespace {

// Virtual keys this file names.
constexpr BYTE kVkLButton = 0x01;
constexpr BYTE kVkRButton = 0x02;
constexpr BYTE kVkMButton = 0x04;
constexpr BYTE kVkXButton1 = 0x05;
constexpr BYTE kVkXButton2 = 0x06;
constexpr BYTE kVkShift = 0x10;
constexpr BYTE kVkControl = 0x11;
constexpr BYTE kVkMenu = 0x12;
constexpr BYTE kVkCapital = 0x14;
constexpr BYTE kVkNumLock = 0x90;
constexpr BYTE kVkScroll = 0x91;
constexpr BYTE kVkLShift = 0xA0;
constexpr BYTE kVkRShift = 0xA1;
constexpr BYTE kVkLControl = 0xA2;
constexpr BYTE kVkRControl = 0xA3;
constexpr BYTE kVkLMenu = 0xA4;
constexpr BYTE kVkRMenu = 0xA5;

struct KeptState {
  KeyBits keysDown;
  KeyBits keysLatched;                 // pressed since GetKeyboardState's last read
  ButtonBits buttonsDown;              // DirectInput order: left, right, middle, X1, X2
  ButtonBits buttonsLatched;
  bool capsToggled = false;
  bool numToggled = false;
  bool scrollToggled = false;
  bool focused = true;                 // until SDL says otherwise
  std::vector<InputSink*> sinks;
};

KeptState& State() {
  static KeptState* state = new KeptState;
  return *state;
}

// SDL's button numbers (1 left, 2 middle, 3 right, 4 X1, 5 X2) in
// DirectInput's order; -1 for others.
int ButtonIndex(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

void TakeKey(KeptState& state, const SDL_KeyboardEvent& key) {
  const SDL_Scancode scancode = key.keysym.scancode;
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  const bool down = key.state == SDL_PRESSED;
  if (down && !state.keysDown.test(scancode)) {
    const BYTE vk = KeyCodesOf(scancode).virtualKey;
    if (vk == kVkCapital) state.capsToggled = !state.capsToggled;
    if (vk == kVkNumLock) state.numToggled = !state.numToggled;
    if (vk == kVkScroll) state.scrollToggled = !state.scrollToggled;
  }
  state.keysDown.set(scancode, down);
  if (down) state.keysLatched.set(scancode);
}

void ReleaseEverything(KeptState& state) {
  state.keysDown.reset();
  state.keysLatched.reset();
  state.buttonsDown.reset();
  state.buttonsLatched.reset();
}

}  // namespace

std::mutex& StateLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

void AddSinkLocked(InputSink* sink) { State().sinks.push_back(sink); }

void RemoveSinkLocked(InputSink* sink) {
  auto& sinks = State().sinks;
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

bool HasFocusLocked() { return State().focused; }

void ReadDirectInputKeysLocked(const KeyBits& latched, BYTE keys[256]) {
  std::fill(keys, keys + 256, BYTE{0});
  const KeyBits down = State().keysDown | latched;
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    if (!down.test(scancode)) continue;
    const BYTE code = KeyCodesOf(static_cast<SDL_Scancode>(scancode)).directInputKey;
    if (code != 0) keys[code] = 0x80;
  }
}

void ReadMouseButtonsLocked(const ButtonBits& latched, BYTE buttons[8]) {
  const ButtonBits down = State().buttonsDown | latched;
  for (int i = 0; i < 8; ++i) buttons[i] = down.test(i) ? 0x80 : 0;
}

bool IsPressEvent(const SDL_Event& event, int* scancode) {
  if ((event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) || event.key.state != SDL_PRESSED) return false;
  const int code = event.key.keysym.scancode;
  if (code < 0 || code >= SDL_NUM_SCANCODES) return false;
  *scancode = code;
  return true;
}

bool IsButtonPressEvent(const SDL_Event& event, int* index) {
  if ((event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) || event.button.state != SDL_PRESSED) {
    return false;
  }
  const int found = ButtonIndex(event.button.button);
  if (found < 0) return false;
  *index = found;
  return true;
}

void OnSdlEvent(const SDL_Event& event) {
  std::lock_guard<std::mutex> guard(StateLock());
  KeptState& state = State();
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TakeKey(state, event.key);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int index = ButtonIndex(event.button.button);
      if (index < 0) break;
      const bool down = event.button.state == SDL_PRESSED;
      state.buttonsDown.set(index, down);
      if (down) state.buttonsLatched.set(index);
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        state.focused = false;
        ReleaseEverything(state);
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        state.focused = true;
      }
      break;
    default:
      break;
  }
  // A device leaves the list only under the lock, so none goes away here.
  for (InputSink* sink : state.sinks) sink->OnEventLocked(event);
}

void GetVirtualKeyStates(BYTE states[256]) {
  std::fill(states, states + 256, BYTE{0});
  std::lock_guard<std::mutex> guard(StateLock());
  KeptState& state = State();
  const KeyBits keys = state.keysDown | state.keysLatched;
  const ButtonBits buttons = state.buttonsDown | state.buttonsLatched;
  state.keysLatched.reset();
  state.buttonsLatched.reset();
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    if (!keys.test(scancode)) continue;
    const BYTE vk = KeyCodesOf(static_cast<SDL_Scancode>(scancode)).virtualKey;
    if (vk != 0) states[vk] = 0x80;
  }
  const auto either = [&](BYTE generic, BYTE left, BYTE right) {
    if ((states[left] | states[right]) & 0x80) states[generic] = 0x80;
  };
  either(kVkShift, kVkLShift, kVkRShift);
  either(kVkControl, kVkLControl, kVkRControl);
  either(kVkMenu, kVkLMenu, kVkRMenu);
  const BYTE mouseKeys[5] = {kVkLButton, kVkRButton, kVkMButton, kVkXButton1, kVkXButton2};
  for (int i = 0; i < 5; ++i) {
    if (buttons.test(i)) states[mouseKeys[i]] = 0x80;
  }
  if (state.capsToggled) states[kVkCapital] |= 0x01;
  if (state.numToggled) states[kVkNumLock] |= 0x01;
  if (state.scrollToggled) states[kVkScroll] |= 0x01;
}

bool IsVirtualKeyDown(BYTE virtualKey) {
  std::lock_guard<std::mutex> guard(StateLock());
  const KeyBits& keys = State().keysDown;
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    if (keys.test(scancode) && KeyCodesOf(static_cast<SDL_Scancode>(scancode)).virtualKey == virtualKey) return true;
  }
  return false;
}

}  // namespace Platform::Input
