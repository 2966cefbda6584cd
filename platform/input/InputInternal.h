// What the input modules share inside the layer: the state lock, the kept key
// and button states, the sinks (DirectInput devices) that hear of every event,
// and SDL's joysticks.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_joystick.h>

#include <bitset>
#include <mutex>
#include <vector>

#include "Win32Input.h"

namespace Platform::Input {

// Guards the kept states and the sink list.
std::mutex& StateLock();

// A DirectInput device hears of each event after the kept state took it in.
class InputSink {
 public:
  virtual void OnEventLocked(const SDL_Event& event) = 0;

 protected:
  ~InputSink() = default;
};
void AddSinkLocked(InputSink* sink);
void RemoveSinkLocked(InputSink* sink);

// Keys by SDL scancode; mouse buttons in DirectInput's order (left, right,
// middle, X1, X2 and three more).
using KeyBits = std::bitset<SDL_NUM_SCANCODES>;
using ButtonBits = std::bitset<8>;

// False from a focus loss until the next focus gain.
bool HasFocusLocked();
// 256 bytes indexed by DirectInput key code, 0x80 while down or latched (a
// reader's presses not read yet).
void ReadDirectInputKeysLocked(const KeyBits& latched, BYTE keys[256]);
// The eight buttons, 0x80 while down or latched.
void ReadMouseButtonsLocked(const ButtonBits& latched, BYTE buttons[8]);
// A key press (its scancode) or a mouse button press (its index), for the
// readers' latches; false for any other event.
bool IsPressEvent(const SDL_Event& event, int* scancode);
bool IsButtonPressEvent(const SDL_Event& event, int* index);

// ---- SDL joysticks (SdlJoysticks.cpp) ----
// Guards the joystick handles the layer keeps open. The functions below that
// end in Locked need it held, and a handle they return stays valid while it
// is held (a handle is closed once its joystick is gone, or dropped when
// SDL's joystick subsystem was shut down and started again).
std::mutex& JoystickLock();
// Starts SDL's joystick subsystems when they are not running.
void EnsureJoystickSubsystemLocked();
// Device indexes of the attached joysticks that SDL does not open as game
// controllers, in SDL's order.
std::vector<int> PlainJoystickDeviceIndexesLocked();
// The attached joystick with this instance id, opened; null when it is gone.
SDL_Joystick* KeptJoystickLocked(SDL_JoystickID instance);
// The game controller of XInput user 0..3 (the first four SDL game
// controllers in SDL's order), opened; null when there is none.
SDL_GameController* KeptControllerLocked(DWORD userIndex);
// Takes in the joysticks' newest state (the virtual and polled drivers
// deliver their changes here).
void UpdateJoysticksLocked();

// An SDL name (UTF-8, may be null) as UTF-16, cut to `room` units with the terminator.
void CopyJoystickName(const char* utf8, WCHAR* out, std::size_t room);
// A DirectInput product GUID: PID << 16 | VID, then "\0\0PIDVID".
GUID ProductGuid(std::uint16_t vendor, std::uint16_t product);
// Our instance GUID for an SDL joystick instance id.
GUID JoystickInstanceGuid(SDL_JoystickID instance);
// The instance id inside one of our instance GUIDs; false for other GUIDs.
bool InstanceOfJoystickGuid(const GUID& guid, SDL_JoystickID* instance);
// Hundredths of a degree clockwise from up for an SDL hat; 0xFFFFFFFF centred.
DWORD HatToPov(Uint8 hat);

}  // namespace Platform::Input
