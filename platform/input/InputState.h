// The input state that the layer keeps for user32, DirectInput, XInput and
// the winmm joystick functions.
//
// 1. Keys and mouse buttons are kept from the SDL events that user32's pump
//    delivers (SDL's own keyboard state ignores events pushed by a program,
//    which is how tests and tools type), by position: SDL scancode ->
//    virtual key and DirectInput key code (KeyMap.h). Focus loss releases
//    every key and button, as Windows does for a window that loses the
//    keyboard. Each reader (GetKeyboardState, each DirectInput keyboard and
//    mouse) also sees a press it has not read yet as down for one read, so
//    a tap taken whole between two reads is not lost.
// 2. The DirectInput mouse reads relative motion and wheel collected here.
// 3. Joysticks are SDL's: game controllers go to XInput, the others to
//    DirectInput and joyGetPosEx.
// 4. Any thread may call; one lock guards the state.
#pragma once

#include <SDL2/SDL_events.h>

#include "Win32Input.h"

namespace Platform::Input {

// Called by user32's pump for every SDL event it takes, before the event
// becomes messages.
void OnSdlEvent(const SDL_Event& event);

// GetKeyboardState's answer: bit 7 set while down (or pressed since the last
// call); bit 0 the toggle of Caps,
// Num and Scroll Lock. VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1/2
// from the mouse buttons; VK_SHIFT, VK_CONTROL, VK_MENU from either side.
void GetVirtualKeyStates(BYTE states[256]);
// Whether a virtual key is down now, from the kept key states alone: no reader's
// unread press counts, and nothing is marked read.
bool IsVirtualKeyDown(BYTE virtualKey);

// CoCreateInstance(CLSID_DirectInput8, ...) lands here. IID_IDirectInput8W
// (or IID_IUnknown) gives a new, uninitialised object.
HRESULT CreateDirectInput8(REFIID iid, void** out);

// Starts SDL's joystick and game-controller subsystems once; harmless to call
// again. A system without joystick support leaves every list empty.
void EnsureJoystickSubsystem();

}  // namespace Platform::Input
