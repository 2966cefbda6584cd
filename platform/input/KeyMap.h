// Which Windows virtual key and which DirectInput key code each physical key
// (SDL scancode) stands for. Keys are taken by position, laid out as the
// Japanese 106/109-key keyboard that the player's games were made on: the key
// right of "0" is "-", the next one "^", the key right of "P" is "@", and so
// on. Both tables follow that one layout, so a key reads the same whether a
// program asks GetKeyboardState or a DirectInput keyboard.
#pragma once

#include <SDL2/SDL_scancode.h>

#include "Win32Types.h"

namespace Platform::Input {

struct KeyCodes {
  BYTE virtualKey;      // 0 when the key has none
  BYTE directInputKey;  // 0 when the key has none
};

// The codes of a scancode; both 0 for scancodes outside the table.
KeyCodes KeyCodesOf(SDL_Scancode scancode);

}  // namespace Platform::Input
