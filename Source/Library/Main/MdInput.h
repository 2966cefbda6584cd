// Keyboard, mouse, touch and joypads: the input front end. One record,
// InputSystem, holds the 256 key bytes (indexed by DirectInput key code,
// whichever way they were read), the mouse and touch state, and up to 16
// joypads presented in one DirectInput-style state whatever their back end
// (XInput, DirectInput or the Windows joystick functions). The Windows back
// end (MdInputWin) starts the devices and reads them; this file holds the
// queries, the keyboard maps, the bit masks, the dead-zone arithmetic and the
// touch record.
//
// Main thread only. Every query first waits while the window is inactive and
// starts the input layer when it has not started, returning that start's
// result instead of a reading.
#pragma once

#include <cstdint>

#include "Win32.h"
#include "Win32Input.h"

namespace MdLib {

constexpr int JOYPAD_MAX = 16;
constexpr int JOYPAD_KEYBOARD_BIT = 0x1000;        // in a pad number: add the keyboard map
constexpr int JOYPAD_KEYBOARD_MAP_ENTRIES = 32;    // one per result bit
constexpr int JOYPAD_KEYBOARD_MAP_KEYS = 4;        // key codes per bit; <= 0 is empty
constexpr int JOYPAD_NAME_UNITS = 260;
constexpr int JOYPAD_DEFAULT_DEADZONE_FIXED = 22937;   // 0.35 in 16.16
constexpr int TOUCHINPUT_POINT_MAX = 16;
constexpr int INPUT_WHEEL_UNIT = 120;              // wheel units per notch

// ---- touch ----

struct TouchInputPoint {
  int Device;      // 0 in this system
  int Id;
  int PositionX;   // screen-image coordinates
  int PositionY;
  int Reserved;    // 0 in this system
};

struct TouchInputRecord {
  std::int64_t Time;    // microseconds (the touch message's milliseconds x 1000)
  int PointCount;       // 0..TOUCHINPUT_POINT_MAX
  TouchInputPoint Points[TOUCHINPUT_POINT_MAX];
};

// ---- joypads ----

// The DirectInput-style state every pad is presented in (DIJOYSTATE's layout).
struct JoypadDIState {
  int X;             // axes -1000..1000
  int Y;
  int Z;
  int Rx;
  int Ry;
  int Rz;
  int Slider[2];
  int POV[4];        // hundredths of a degree clockwise from up, 0..35999; -1 centred or absent
  unsigned char Buttons[32];   // pressed while bit 7 is set
};
static_assert(sizeof(JoypadDIState) == 80);

// The raw state of an XInput pad.
struct JoypadXIState {
  unsigned char Buttons[16];   // 0 or 1; byte k is bit k of the XInput button word
  unsigned char LeftTrigger;   // 0..255
  unsigned char RightTrigger;
  short ThumbLX;               // raw, up and right positive
  short ThumbLY;
  short ThumbRX;
  short ThumbRY;
};
static_assert(sizeof(JoypadXIState) == 26);

struct JoypadVibrationMotor {
  int Playing;
  int Power;            // 0..10000
  int PlayTimeLimit;    // milliseconds; negative: unlimited
  int ElapsedTime;
  DWORD LastStepTick;
  int LastSentPower;    // the value last sent (an XInput motor speed, an effect magnitude)
  DWORD LastSendTick;
  int SettingsChanged;
};

struct JoypadRecord {
  DWORD LastRefreshTick;
  JoypadVibrationMotor Motors[2];
  int DeadZoneChanged;
  int DeadZoneFixed;          // 16.16
  double DeadZone;
  JoypadDIState DIState;
  JoypadXIState XIState;
  int XInputNumber;           // 0..3; -1 for other pads
  IDirectInputDevice8W* Device;
  HANDLE Event;               // the device's notification event
  IDirectInputEffect* Effects[2];
  DWORD Capabilities;         // Windows-joystick pads: the JOYCAPS flags
  GUID ProductGuid;           // DirectInput pads
  GUID InstanceGuid;
  WCHAR InstanceName[JOYPAD_NAME_UNITS];
  WCHAR ProductName[JOYPAD_NAME_UNITS];
};

// ---- the input record ----

struct InputSystemState {
  int Initialised;
  int StartingUp;               // a nested start returns at once
  int BackEndStarting;

  // keyboard
  unsigned char KeyboardState[256];   // by DirectInput key code, down while bit 7 is set
  DWORD KeyboardRefreshTick;          // timeGetTime of the last refresh
  int KeyboardRefreshing;             // re-entry guard
  int KeyboardPassHold;               // queries left that keep the pump pass's keyboard reading
  unsigned char KeyboardUnreadPresses[256];   // went down since the last query, bit 7
  unsigned int KeyMessageCount;       // key and mouse-button messages the main window took
  unsigned int KeyMessagesAtReading;  // that count at the last Windows-path reading

  // mouse
  unsigned char MouseButtons[5];      // left, right, middle, X1, X2 as 0 or 1
  int MouseButtonsCaptured;           // captured by a Windows-path keyboard refresh
  unsigned char MouseButtonsUnread[5];   // pressed since the last query, as 0 or 1
  int DirectInputWheel;               // the DirectInput mouse's z movement, summed

  // DirectInput and XInput
  IDirectInput8W* DirectInput;
  int WithoutDirectInput;             // the layer started without DirectInput
  IDirectInputDevice8W* MouseDevice;
  IDirectInputDevice8W* KeyboardDevice;
  HANDLE KeyboardEvent;
  HMODULE XInputModule;
  DWORD (*XInputGetStateFunc)(DWORD userIndex, XINPUT_STATE* state);
  DWORD (*XInputSetStateFunc)(DWORD userIndex, XINPUT_VIBRATION* vibration);

  // options, kept across a restart of the layer
  int UseDirectInput;
  int DirectInputOff;
  int NoXInput;
  int SkipXInputTest;
  int MouseWhileInactive;
  int KeyboardWithoutDirectInput;
  int KeyboardExclusive;
  int PadsInBackground;

  // joypads
  JoypadRecord Pads[JOYPAD_MAX];
  int PadCount;
  int XInputPadCount;
  unsigned int PadGeneration;         // changes whenever the pads are released
  int DefaultDeadZoneFixed;
  double DefaultDeadZone;
  int DefaultDeadZoneSet;
  int KeyboardMaps[JOYPAD_MAX][JOYPAD_KEYBOARD_MAP_ENTRIES][JOYPAD_KEYBOARD_MAP_KEYS];
  int KeyboardMapsFilled;

  TouchInputRecord Touch;
};

extern InputSystemState InputSystem;

// The graphics front end's full-screen mapping from screen image to window,
// which arrives with the graphics. A null entry: the point is used as it is.
struct InputGraphicsHooks {
  // MapScreenPosToWindowPos: 0 when it mapped the point, -1 when it did not.
  int (*mapScreenPosToWindowPos)(int x, int y, int* xOut, int* yOut) = nullptr;
};
extern InputGraphicsHooks InputGraphics;

// ---- start and end ----

// 0, or -1 when the back end could not start.
int StartupInput();
// 0, or -1 when the back end's end failed.
int ShutdownInput();
// 0 while the window is closing (nothing done), else StartupInput().
int EnsureInputInitialized();
// Use DirectInput 8 for keyboard and mouse (1) or not (0: no DirectInput at
// all). Takes effect at the next start. 0.
int EnableDirectInputUse(int flag);

// ---- keyboard, mouse, touch ----

// 1 while DirectInput key `code` is down, else 0.
int IsKeyDown(int code);
// 256 bytes of 0 or 1. 0; -1 for a null buffer.
int GetAllKeyDownStates(unsigned char* out);
// Bit k: mouse button k (DirectInput), or left 1, right 2, middle 4, X1 8, X2 16.
int GetMouseButtonBits();
// The cursor in screen-image coordinates; either pointer may be null. 0.
int GetMouseCursorPos(int* x, int* y);
// Whole notches turned since the last consuming call (toward zero); with
// consume non-zero only the remainder is kept.
int TakeMouseWheelNotches(int consume);
// Moves the cursor to a screen-image position. 0.
int MoveMouseCursorTo(int x, int y);
// The window procedure's touch record becomes the current one. 0; -1 for null.
int AddTouchInputData(const TouchInputRecord* record);
int GetTouchPointCount();
// -1 for an index outside the current points, else 0 with the non-null outputs filled.
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved);
// 1 when new keyboard data was read, else 0. The pump calls it with 0.
int RefreshKeyboardState(int pumpFirst);

// The clock of the keyboard refresh, which reads the keys at most once per tick:
// timeGetTime unless another is set (null puts it back). A test runner whose game
// keeps a clock of its own gives its tick here, so that which query takes a key
// does not depend on how many real milliseconds a frame took.
using KeyboardRefreshClockFunction = DWORD (*)();
void SetKeyboardRefreshClock(KeyboardRefreshClockFunction clock);

// ---- joypads ----
// Pad numbers are 1-based; JOYPAD_KEYBOARD_BIT adds the keyboard map (bit
// masks only); 0 with that bit is the keyboard alone.

int GetJoypadButtonBits(int pad);
// 0, or -1 (output zeroed, hats -1) for a pad number that is not registered.
int GetJoypadDIState(int pad, JoypadDIState* out);
// 0 for a registered XInput pad, else -1 with the output zeroed.
int GetJoypadXIState(int pad, JoypadXIState* out);
// 1 XInput pad, 0 other pad, -1 not registered.
int IsXInputJoypad(int pad);
// Zone clamped to 0..1. 0 (also for a pad number that is not registered).
int SetJoypadDeadZone(int pad, double zone);
// The pump's step: advances and ends timed vibrations, then sends them. 0.
int UpdateJoypadVibrationTimers();
// Motor < 0 stops both. 0.
int StopJoypadVibration(int pad, int motor);
// Detects every pad again (the window procedure's device-change step). 0, or
// -1 when the input layer has not started or detection failed.
int ReinitializeJoypads();
// Sends the motors' state (stopped while the window is inactive). 0.
int RefreshJoypadVibration();
// After an activation change: co-operative levels and acquisition again. 0.
int ReacquireInputDevices();
// Releases every pad; -1 when the input layer has not started.
int ReleaseJoypads();

// ---- the arithmetic, shared by the back end ----

// An XInput thumb value as an axis: -32768 -> -1000, 32767 -> 1000, with the
// dead zone (16.16) cut around the centre and the rest stretched.
int ConvertThumbToAxis(int value, int deadZoneFixed);
// The two triggers (0..255) as the Z axis: left positive, right negative.
int ConvertTriggersToAxis(int left, int right, int deadZoneFixed);
// The XInput D-pad bits (up 1, down 2, left 4, right 8) as a hat value, -1 for none.
int ConvertDpadToHat(int buttons);
// A Windows-joystick position 0..65535 as an axis.
int ConvertJoystickPositionToAxis(DWORD position, int deadZoneFixed);
// Direction bits of a hat value (down 1, left 2, right 4, up 8); 0 between the eight directions.
int ConvertHatToDirectionBits(int hat);
// The pad's classic bits from its DirectInput-style state.
int ConvertStateToButtonBits(const JoypadDIState& state);
// Whole notches in a wheel accumulator, keeping the remainder when consuming.
int TakeWheelNotches(int* accumulator, int consume);
// The dead zone of a pad (16.16) as a DirectInput dead-zone property (0..10000).
int DeadZoneToDirectInput(int deadZoneFixed);

}  // namespace MdLib
