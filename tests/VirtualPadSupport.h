// What the input tests of the layer and of the library share: a virtual game
// controller that SDL opens as a controller (so the layer lists it as an XInput
// pad), with every axis and button and a rumble callback.
#pragma once

#include <SDL2/SDL.h>

namespace input_test {

// Attaches the controller; its device index, or -1 (SDL_GetError says why).
inline int AttachVirtualGameController(void* rumbleUserdata, int (*rumble)(void*, Uint16, Uint16)) {
  SDL_VirtualJoystickDesc pad{};
  pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  pad.naxes = SDL_CONTROLLER_AXIS_MAX;
  pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  pad.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  pad.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  pad.name = "Test Pad";
  pad.userdata = rumbleUserdata;
  pad.Rumble = rumble;
  return SDL_JoystickAttachVirtualEx(&pad);
}

}  // namespace input_test
