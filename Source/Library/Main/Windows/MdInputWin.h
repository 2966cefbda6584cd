// The Windows back end of the input layer: DirectInput 8 (keyboard, mouse,
// game controllers), XInput and the Windows joystick functions; the keyboard
// read through DirectInput or through GetKeyboardState and the key table.
//
// 1. Start: XInput first, then DirectInput with the pads, the mouse and the
//    keyboard; without DirectInput the pads come from XInput and the
//    Windows joystick functions, keyboard and mouse from GetKeyboardState.
// 2. Pads are registered XInput first (controllers 0..3), then DirectInput
//    or Windows-joystick pads; an Xbox-type DirectInput device is skipped
//    when XInput pads exist.
// 3. Force feedback is asked for but may be absent; vibration then reaches
//    XInput pads only.
// Main thread only.
#pragma once

#include "MdInput.h"

namespace MdLib {

// Back-end start and end (the front end's StartupInput / ShutdownInput). 0 or -1.
int StartupInputWin();
int ShutdownInputWin();

// One keyboard refresh, DirectInput or Windows path. 1 when new data was read.
int RefreshKeyboardStateWin(int pumpFirst);
// The mouse button bits; the DirectInput path also collects the wheel.
int ReadMouseButtonBitsWin();
// 1 when the wheel comes from the DirectInput mouse, 0 when from the window.
int IsDirectInputWheelInUse();

// Detects the pads (ReinitializeJoypads and the start). 0, or -1 when
// DirectInput is on but its object is missing.
int DetectJoypadsWin();
// Brings pad `index` (0-based) up to date.
void RefreshJoypadWin(int index);
// Sets the device dead zone of a DirectInput pad from its record.
void ApplyJoypadDeadZoneWin(int index);

}  // namespace MdLib
