// The input front end: the queries over the key bytes, the mouse, the touch
// record and the joypads, the keyboard maps, the pad bit masks and the
// dead-zone arithmetic. Reading the devices is the back end's (MdInputWin).
//
// A pad's classic bit mask reads the same from every back end because each
// back end fills one DirectInput-style state (axes -1000..1000, hats in
// hundredths of a degree) and the bits are taken from that state alone.
#include "MdInput.h"

#include <algorithm>
#include <cstring>

#include "MdInputWin.h"
#include "MdMemImgDrawFunction3.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

// Shared by every query below and filled by the back end: the start flags, key bytes, unread
// presses, wheel total, touch record, pads and keyboard maps.
InputSystemState InputSystem;
// Only the screen-to-window mapping is used here, by MoveMouseCursorTo outside windowed mode.
InputGraphicsHooks InputGraphics;

namespace {

// The thumbs' and triggers' full scale.
constexpr int kThumbMax = 32767;
constexpr int kTriggerMax = 255;
// Every axis this file produces lies in -kAxisMax..kAxisMax.
constexpr int kAxisMax = 1000;

// Every query's preamble: wait while the window is inactive (unless an
// activation change is being handled), and start the input layer when it has
// not started. False when the query has to answer with *result, the start's
// result, instead of a reading.
bool PrepareQuery(int* result) {
  MakeWinApiTablePresent();
  // While activationHandling is set the wait is skipped, so a query made during an activation
  // change can still return.
  if (!MainWindow.activationHandling) WaitWhileInactive();
  if (InputSystem.Initialised) return true;
  *result = EnsureInputInitialized();
  // On the call that starts the layer the query returns the start's result (0 or -1), not a
  // reading; only later calls read.
  return false;
}

// The record of a 1-based pad number (keyboard bit removed), or null.
JoypadRecord* RegisteredPad(int pad) {
  const int number = pad & ~JOYPAD_KEYBOARD_BIT;
  // Pad numbers are 1-based, so 0 and anything above PadCount give null; for example 2 with the
  // keyboard bit set maps to Pads[1].
  if (number < 1 || number > InputSystem.PadCount) return nullptr;
  return &InputSystem.Pads[number - 1];
}

void ClearDIState(JoypadDIState* state) {
  std::memset(state, 0, sizeof(*state));
  // -1 is the hat value for no direction: ConvertDpadToHat returns it and
  // ConvertHatToDirectionBits maps it to no bits.
  for (int& hat : state->POV) hat = -1;
}

}  // namespace

// ---- start and end ----

int StartupInput() {
  MakeWinApiTablePresent();
  InputSystemState& s = InputSystem;
  // StartingUp stops a nested start: a query run while the back end starts sees Initialised
  // already set and reads, instead of starting again.
  if (s.Initialised || s.StartingUp) return 0;
  s.StartingUp = 1;
  s.Initialised = 1;
  // The default dead zone is set only once, so a value already set survives a restart.
  if (!s.DefaultDeadZoneSet) {
    s.DefaultDeadZoneFixed = JOYPAD_DEFAULT_DEADZONE_FIXED;
    s.DefaultDeadZone = 0.35;
    s.DefaultDeadZoneSet = 1;
  }
  if (StartupInputWin() < 0) {
    // A failed back end leaves both flags clear, so the next query tries the start again.
    s.Initialised = 0;
    s.StartingUp = 0;
    return -1;
  }
  for (JoypadRecord& pad : s.Pads) {
    // Every pad's hats start at no direction, whatever the back end left there.
    for (int& hat : pad.DIState.POV) hat = -1;
  }
  s.StartingUp = 0;
  return 0;
}

int ShutdownInput() {
  MakeWinApiTablePresent();
  const int result = ShutdownInputWin();
  // Cleared even when the back end reports failure; its result is passed through.
  InputSystem.Initialised = 0;
  return result;
}

int EnsureInputInitialized() {
  // While the window is closing nothing starts and queries answer 0.
  if (MainWindow.closing) return 0;
  return StartupInput();
}

int EnableDirectInputUse(int flag) {
  InputSystem.UseDirectInput = flag;
  // The two flags are kept opposite.
  InputSystem.DirectInputOff = flag ? 0 : 1;
  return 0;
}

// ---- keyboard ----

int RefreshKeyboardState(int pumpFirst) {
  InputSystemState& s = InputSystem;
  // A refresh that pumps messages can lead back here; the nested call returns 0 without
  // refreshing.
  if (s.KeyboardRefreshing) return 0;
  s.KeyboardRefreshing = 1;
  const int result = RefreshKeyboardStateWin(pumpFirst);
  s.KeyboardRefreshing = 0;
  return result;
}

namespace {

// A key query's refresh: the state it then reads holds every press since the
// last query, and those presses count as read from here on.
void RefreshKeysForQuery() {
  RefreshKeyboardState(1);
  std::memset(InputSystem.KeyboardUnreadPresses, 0, sizeof(InputSystem.KeyboardUnreadPresses));
}

}  // namespace

int IsKeyDown(int code) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  RefreshKeysForQuery();
  // The range check comes after the refresh, so an out-of-range code still consumes the unread
  // presses and answers 0.
  if (code < 0 || code > 255) return 0;
  return (InputSystem.KeyboardState[code] & 0x80) ? 1 : 0;
}

int GetAllKeyDownStates(unsigned char* out) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  // A null buffer fails before the refresh, leaving the unread presses as they were.
  if (out == nullptr) return -1;
  RefreshKeysForQuery();
  for (int i = 0; i < 256; ++i) out[i] = (InputSystem.KeyboardState[i] & 0x80) ? 1 : 0;
  return 0;
}

// ---- mouse ----

int GetMouseButtonBits() {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  return ReadMouseButtonBitsWin();
}

int GetMouseCursorPos(int* x, int* y) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  POINT point = {0, 0};
  // Without a GetCursorPos function the point stays (0, 0) and maps from there.
  if (WinAPIData.GetCursorPosFunc != nullptr) WinAPIData.GetCursorPosFunc(&point);
  int mappedX = 0;
  int mappedY = 0;
  MapWindowPosToScreenImage(point.x, point.y, &mappedX, &mappedY);
  if (x != nullptr) *x = mappedX;
  if (y != nullptr) *y = mappedY;
  return 0;
}

int TakeWheelNotches(int* accumulator, int consume) {
  // Division truncates toward zero and % keeps the dividend's sign, so a total of minus one and a
  // half units gives -1 notch and leaves minus half a unit; with consume 0 the total is untouched,
  // so a peek loses nothing.
  const int notches = *accumulator / INPUT_WHEEL_UNIT;   // toward zero
  if (consume) *accumulator %= INPUT_WHEEL_UNIT;         // the remainder keeps the accumulator's sign
  return notches;
}

int TakeMouseWheelNotches(int consume) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  // Without the DirectInput wheel the notches come from the window's accumulator.
  if (!IsDirectInputWheelInUse()) return TakeWheelNotches(&MainWindow.wheelAccumulator, consume);
  // Reading the buttons collects the device's wheel movement.
  ReadMouseButtonBitsWin();
  return TakeWheelNotches(&InputSystem.DirectInputWheel, consume);
}

int MoveMouseCursorTo(int x, int y) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  int targetX = x;
  int targetY = y;
  if (MainWindow.windowed) {
    double factorX = 1.0;
    double factorY = 1.0;
    GetWindowScaleFactor(&factorX, &factorY);
    int screenWidth = 0;
    int screenHeight = 0;
    WindowDetail::QueryRequestedScreenSize(&screenWidth, &screenHeight);
    // The max with 0 keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the scaled size is zero or negative.
    targetX = std::clamp(TruncateDoubleToInt(x * factorX), 0, std::max(TruncateDoubleToInt(screenWidth * factorX), 0));
    targetY = std::clamp(TruncateDoubleToInt(y * factorY), 0, std::max(TruncateDoubleToInt(screenHeight * factorY), 0));
    targetX += MainWindow.clientRect.left;
    targetY += MainWindow.clientRect.top;
    if (MainWindow.maximised && !MainWindow.keepClientSize) {
      // The image is centred in the maximised client area.
      const RECT& client = MainWindow.maximisedClientRect;
      // Half the spare client space; for example a 1000-wide client, a 640-wide screen and factor
      // 1 add 180.
      targetX += TruncateDoubleToInt(((client.right - client.left) - screenWidth * factorX) / 2.0);
      targetY += TruncateDoubleToInt(((client.bottom - client.top) - screenHeight * factorY) / 2.0);
    }
  } else if (InputGraphics.mapScreenPosToWindowPos == nullptr ||
             InputGraphics.mapScreenPosToWindowPos(x, y, &targetX, &targetY) != 0) {
    targetX = x;
    targetY = y;
  }
  if (WinAPIData.SetCursorPosFunc != nullptr) WinAPIData.SetCursorPosFunc(targetX, targetY);
  return 0;
}

// ---- touch ----

int AddTouchInputData(const TouchInputRecord* record) {
  if (record == nullptr) return -1;
  InputSystem.Touch = *record;
  // The count is clamped to 0..TOUCHINPUT_POINT_MAX, so GetTouchPoint never indexes past Points.
  InputSystem.Touch.PointCount = std::clamp(record->PointCount, 0, TOUCHINPUT_POINT_MAX);
  return 0;
}

int GetTouchPointCount() {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  return InputSystem.Touch.PointCount;
}

int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  if (index < 0 || index >= InputSystem.Touch.PointCount) return -1;
  const TouchInputPoint& point = InputSystem.Touch.Points[index];
  if (x != nullptr) *x = point.PositionX;
  if (y != nullptr) *y = point.PositionY;
  if (id != nullptr) *id = point.Id;
  if (device != nullptr) *device = point.Device;
  if (reserved != nullptr) *reserved = point.Reserved;
  return 0;
}

// ---- joypads: the arithmetic ----

int ConvertThumbToAxis(int value, int deadZoneFixed) {
  // Both extremes map straight to the ends, which keeps the divisions below for values strictly
  // inside the range.
  if (value <= -kThumbMax - 1) return -kAxisMax;
  if (value >= kThumbMax) return kAxisMax;
  const long long zone = static_cast<long long>(deadZoneFixed) * kThumbMax / 65536;
  // The dead zone is cut out and the rest stretched to the full range; with fixed 32768 the zone
  // is 16383, and 20000 gives 3617 * 1000 / 16384 = 220.
  if (value < -zone) return static_cast<int>((value + zone) * kAxisMax / (kThumbMax - zone));
  if (value > zone) return static_cast<int>((value - zone) * kAxisMax / (kThumbMax - zone));
  return 0;
}

int ConvertTriggersToAxis(int left, int right, int deadZoneFixed) {
  const long long zone = static_cast<long long>(deadZoneFixed) * kTriggerMax / 65536;
  long long z = 0;
  // Left drives the axis positive and right negative, so both fully pressed cancel to 0; with
  // fixed 0, left 255 alone gives 1000.
  if (left > zone) z += (left - zone) * kAxisMax / (kTriggerMax - zone);
  if (right > zone) z -= (right - zone) * kAxisMax / (kTriggerMax - zone);
  return static_cast<int>(z);
}

int ConvertDpadToHat(int buttons) {
  // Input bits: 1 up, 2 down, 4 left, 8 right.
  const bool up = buttons & 1;
  const bool down = buttons & 2;
  const bool left = buttons & 4;
  const bool right = buttons & 8;
  // The first matching check wins: up with down gives 0, left with right gives 9000, up, left and
  // right give 4500, and nothing pressed gives -1.
  if (up && !left && !right) return 0;
  if (up && right) return 4500;
  if (right && !up && !down) return 9000;
  if (down && right) return 13500;
  if (down && !left && !right) return 18000;
  if (down && left) return 22500;
  if (left && !up && !down) return 27000;
  if (up && left) return 31500;
  return -1;
}

int ConvertJoystickPositionToAxis(DWORD position, int deadZoneFixed) {
  // Positions run 0..65535 with 32767 as the centre; the three exact points skip the arithmetic.
  if (position == 0) return -kAxisMax;
  if (position == 32767) return 0;
  if (position == 65535) return kAxisMax;
  const long long value = position;
  const long long zone = deadZoneFixed / 2;
  const long long span = 32768 - zone;
  // A full dead zone (fixed 65536) leaves a span of 0, so every other position reads 0 rather than
  // dividing by zero.
  if (span <= 0) return 0;
  // With fixed 6554 the zone is 3277 and the span 29491, so 10000 gives -19491 * 1000 / 29491 =
  // -660; positions from the span up to 32768 plus the zone give 0.
  if (value < span) return static_cast<int>(-(span - value) * kAxisMax / span);
  if (value > 32768 + zone) return static_cast<int>((value - zone - 32768) * kAxisMax / span);
  return 0;
}

int ConvertHatToDirectionBits(int hat) {
  switch (hat) {
    // Output bits: 1 down, 2 left, 4 right, 8 up, the same layout ConvertStateToButtonBits uses
    // for the axes; any other value, -1 included, gives 0.
    case 0: return 8;
    case 4500: return 8 | 4;
    case 9000: return 4;
    case 13500: return 1 | 4;
    case 18000: return 1;
    case 22500: return 1 | 2;
    case 27000: return 2;
    case 31500: return 8 | 2;
    default: return 0;
  }
}

int ConvertStateToButtonBits(const JoypadDIState& state) {
  int bits = 0;
  // Any nonzero axis sets its direction bit, and the first hat's bits are merged with them.
  if (state.X < 0) bits |= 2;
  if (state.X > 0) bits |= 4;
  if (state.Y < 0) bits |= 8;
  if (state.Y > 0) bits |= 1;
  bits |= ConvertHatToDirectionBits(state.POV[0]);
  for (int i = 0; i < 24; ++i) {
    // Buttons 0..23 land in bits 4..27.
    if (state.Buttons[i] & 0x80) bits |= 0x10 << i;
  }
  return bits;
}

int DeadZoneToDirectInput(int deadZoneFixed) {
  // Converts the 16.16 fraction to the 0..10000 scale; 32768 gives 5000.
  return static_cast<int>(static_cast<long long>(deadZoneFixed) * 10000 / 65536);
}

// ---- joypads: the queries ----

int GetJoypadButtonBits(int pad) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  InputSystemState& s = InputSystem;
  const int number = pad & ~JOYPAD_KEYBOARD_BIT;
  const bool withKeyboard = (pad & JOYPAD_KEYBOARD_BIT) != 0;
  int bits = 0;
  // A pad number past the registered pads without the keyboard bit answers 0 at once.
  if (s.PadCount > 0 && number > s.PadCount && !withKeyboard) return 0;
  if (number >= 1 && number <= s.PadCount) {
    // The refresh may pump messages, and a device change re-detects the pads.
    if (number <= JOYPAD_MAX) RefreshJoypadWin(number - 1);
    // The refresh may pump messages, and a device change re-detects the pads.
    if (number <= s.PadCount) bits = ConvertStateToButtonBits(s.Pads[number - 1].DIState);
  }
  if (withKeyboard) {
    RefreshKeysForQuery();
    // Number 0 with the keyboard bit uses the first keyboard map.
    const int map = (number == 0 ? 1 : number) - 1;
    if (map >= 0 && map < JOYPAD_MAX) {
      for (int bit = 0; bit < JOYPAD_KEYBOARD_MAP_ENTRIES; ++bit) {
        for (int code : s.KeyboardMaps[map][bit]) {
          // A bit is set when any of its listed keys is down; code 0 marks an empty slot.
          if (code > 0 && code < 256 && (s.KeyboardState[code] & 0x80)) {
            bits |= 1 << bit;
            break;
          }
        }
      }
    }
  }
  return bits;
}

int GetJoypadDIState(int pad, JoypadDIState* out) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  const int number = pad & ~JOYPAD_KEYBOARD_BIT;
  // The refresh runs before the record is looked up, since it can re-detect the pads.
  if (number >= 1 && number <= InputSystem.PadCount) RefreshJoypadWin(number - 1);
  const JoypadRecord* record = RegisteredPad(pad);
  if (record == nullptr) {
    // On failure the caller still gets a cleared state with hats at no direction.
    if (out != nullptr) ClearDIState(out);
    return -1;
  }
  if (out != nullptr) *out = record->DIState;
  return 0;
}

int GetJoypadXIState(int pad, JoypadXIState* out) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  const JoypadRecord* record = RegisteredPad(pad);
  if (record == nullptr || record->XInputNumber < 0) {
    if (out != nullptr) std::memset(out, 0, sizeof(*out));
    return -1;
  }
  RefreshJoypadWin((pad & ~JOYPAD_KEYBOARD_BIT) - 1);
  // Looked up again because the refresh may have re-detected the pads and shrunk the count.
  record = RegisteredPad(pad);
  if (record == nullptr) {
    if (out != nullptr) std::memset(out, 0, sizeof(*out));
    return -1;
  }
  if (out != nullptr) *out = record->XIState;
  return 0;
}

int IsXInputJoypad(int pad) {
  int result = 0;
  if (!PrepareQuery(&result)) return result;
  const JoypadRecord* record = RegisteredPad(pad);
  if (record == nullptr) return -1;
  // 1 for an XInput pad, 0 for another pad, -1 for an unknown number.
  return record->XInputNumber >= 0 ? 1 : 0;
}

int SetJoypadDeadZone(int pad, double zone) {
  int result = 0;
  // A setting, not a reading: after starting the layer it still applies.
  if (!PrepareQuery(&result) && !InputSystem.Initialised) return 0;
  JoypadRecord* record = RegisteredPad(pad);
  if (record == nullptr) return 0;
  // Comparisons with NaN are false, so NaN falls through to 0.
  const double clamped = zone > 1.0 ? 1.0 : (zone >= 0.0 ? zone : 0.0);   // NaN counts as 0
  // 16.16 fixed point; 0.35 gives 22937.
  const int fixed = static_cast<int>(clamped * 65536);
  record->DeadZone = clamped;
  // Only a change in the fixed form marks the pad and, when a device is open, has the back end
  // apply it.
  if (fixed != record->DeadZoneFixed) {
    record->DeadZoneFixed = fixed;
    record->DeadZoneChanged = 1;
    if (record->Device != nullptr) ApplyJoypadDeadZoneWin((pad & ~JOYPAD_KEYBOARD_BIT) - 1);
  }
  return 0;
}

}  // namespace MdLib
