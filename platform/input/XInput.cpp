// XInput over SDL's game controllers: user index n is the n-th game
// controller in SDL's order (the first four). SDL's axes are -32768..32767
// with down positive; XInput's thumbs have up positive, and its triggers run
// 0..255 where SDL's run 0..32767.
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "InputInternal.h"
#include "Win32Kernel.h"
#include "Win32Module.h"

namespace {

using namespace Platform::Input;

struct ButtonBit {
  SDL_GameControllerButton button;
  WORD bit;
};

constexpr ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

std::int16_t Thumb(SDL_GameController* controller, SDL_GameControllerAxis axis) {
  return SDL_GameControllerGetAxis(controller, axis);
}

// SDL's down-positive axis as XInput's up-positive one; -32768 (full up)
// becomes 32767.
std::int16_t ThumbUp(SDL_GameController* controller, SDL_GameControllerAxis axis) {
  const int value = -static_cast<int>(SDL_GameControllerGetAxis(controller, axis));
  return static_cast<std::int16_t>(std::min(value, 32767));
}

BYTE Trigger(SDL_GameController* controller, SDL_GameControllerAxis axis) {
  const int value = std::clamp(static_cast<int>(SDL_GameControllerGetAxis(controller, axis)), 0, 32767);
  return static_cast<BYTE>(value * 255 / 32767);
}

// The packet number moves on whenever a user's state differs from the last
// one reported.
struct LastReport {
  DWORD packet = 0;
  XINPUT_GAMEPAD gamepad{};
};
std::array<LastReport, XUSER_MAX_COUNT> g_lastReports;

bool SameGamepad(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b) {
  return a.wButtons == b.wButtons && a.bLeftTrigger == b.bLeftTrigger && a.bRightTrigger == b.bRightTrigger &&
         a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY && a.sThumbRX == b.sThumbRX &&
         a.sThumbRY == b.sThumbRY;
}

}  // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  if (state == nullptr) return ERROR_BAD_ARGUMENTS;
  std::lock_guard<std::mutex> guard(JoystickLock());
  // Opened before the update: opening a controller puts its triggers at rest
  // until the device reports them again.
  SDL_GameController* controller = KeptControllerLocked(userIndex);
  if (controller == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  UpdateJoysticksLocked();
  XINPUT_GAMEPAD pad{};
  for (const ButtonBit& entry : kButtons) {
    if (SDL_GameControllerGetButton(controller, entry.button)) pad.wButtons |= entry.bit;
  }
  pad.bLeftTrigger = Trigger(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  pad.bRightTrigger = Trigger(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  pad.sThumbLX = Thumb(controller, SDL_CONTROLLER_AXIS_LEFTX);
  pad.sThumbLY = ThumbUp(controller, SDL_CONTROLLER_AXIS_LEFTY);
  pad.sThumbRX = Thumb(controller, SDL_CONTROLLER_AXIS_RIGHTX);
  pad.sThumbRY = ThumbUp(controller, SDL_CONTROLLER_AXIS_RIGHTY);
  LastReport& last = g_lastReports[userIndex];
  if (!SameGamepad(pad, last.gamepad)) {
    ++last.packet;
    last.gamepad = pad;
  }
  state->dwPacketNumber = last.packet;
  state->Gamepad = pad;
  return ERROR_SUCCESS;
}

// The left motor is the low-frequency one, as in SDL. The rumble lasts until
// the next call; SDL caps one rumble at about a minute, and callers that
// hold a rumble send it again well within that.
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  if (vibration == nullptr) return ERROR_BAD_ARGUMENTS;
  std::lock_guard<std::mutex> guard(JoystickLock());
  SDL_GameController* controller = KeptControllerLocked(userIndex);
  if (controller == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  // A controller without motors still takes the call, as XInput's do.
  SDL_GameControllerRumble(controller, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, 0xFFFFFFFFu);
  return ERROR_SUCCESS;
}

namespace {

const PlatformExport kXInputExports[] = {
    {"XInputGetState", PlatformProc(&XInputGetState)},
    {"XInputSetState", PlatformProc(&XInputSetState)},
};

}  // namespace

const PlatformModule g_XInputModule = {"xinput1_4.dll", kXInputExports, std::size(kXInputExports)};
