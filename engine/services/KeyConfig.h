#pragma once

// Key configuration: which keyboard key and which pad button act as the three
// configurable buttons (0 decide, 1 cancel, 2 sub), their display names, and the
// questions of the key-input command ("which key is pressed now?").
//
// Key codes are plain integers: 100 .. 355 a keyboard key (the library's key code + 100),
// 301 .. 315 pad button n = 300 + n, whose bit in the pad's bit mask is 0x10 shifted
// left by n - 1; 0 none. The two ranges overlap, so every operation takes a separate
// keyboard flag. The settings live in GameSystemState (buttonKeys, buttonPads) and are
// saved with the game; a state argument of null means the running game's.
//
// Main thread only.

#include <cstdint>
#include <string>

struct GameSystemState;

inline constexpr std::int32_t KeyCfg_KeyCodeBase = 100;
inline constexpr std::int32_t KeyCfg_PadCodeBase = 300;

// Stores a setting. A keyboard code must lie in 100 .. 355; a pad code in 301 .. 320,
// which becomes a bit mask (codes 318 and 319 give the masks of 307 and 310). Any other
// value changes nothing and is reported in test play only. Another button that already
// holds the new value takes the old value of the button being set, so setting button 0
// to button 1's value exchanges the two.
void KeyCfg_SetKey(std::int32_t code, int button, bool keyboard, GameSystemState* state);

// The keyboard code of a button, or the pad code of its mask (0x10 -> 301 ... 0x40000 ->
// 315); 0 for any other mask and for a button outside 0 .. 2.
std::int32_t KeyCfg_GetKeySetting(int button, bool keyboard, const GameSystemState* state);

// The display name of a button's key (UTF-8): the key's name, or "Button n" from the
// message catalogue for a pad mask of buttons 1 .. 15; empty for any other mask or
// button. Always reads the running game's settings.
std::string KeyCfg_GetKeyName(int button, bool keyboard);

// The display name of one keyboard key by its key code (at most 31 bytes); "???" for a
// key without a name.
std::string KeyCfg_ScanCodeName(int scanCode);

// The keyboard key pressed now, as a key code, or 0. A code in 100 .. 355 asks about
// that key alone. Otherwise the key codes 0x02 .. 0x92 are scanned in order, skipping
// Enter, both Shift keys, Backspace, Space, Caps and Kana; with start or fresh set, a
// key equal to lastKey or held at the previous update is passed over, and lastKey
// becomes the key found when start is set (0 otherwise). start clears lastKey first.
std::int32_t KeyCfg_GetPressedKey(bool start, bool fresh, std::int32_t& lastKey, std::int32_t code);

// The pad button of pad 1 pressed now, as a pad code, or 0; lastButton suppresses the
// button already reported. A code in 300 .. 320 asks about one button.
std::int32_t KeyCfg_GetPressedPadButton(bool start, bool fresh, std::int32_t& lastButton, std::int32_t code);
