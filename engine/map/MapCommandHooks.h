#pragma once

// The map's side of the commands the dispatcher runs itself: the move-during-events switch
// (230, 231), the chip settings (240), the tile-set change (241), the screen oscillators
// (280), and the tile set's image names that the string command reads (122).
//
// Main thread only.

#include <cstdint>
#include <string>

// 230 and 231: the switch the player and the map events read.
void Map_SetMoveDuringEvents(bool value);
// 240: the chip-setting list back to the tile set's flags, its length, and entry `index`
// (out of range: nothing).
void Map_RestoreChipSettings();
std::int32_t Map_ChipSettingCount();
void Map_SetChipSetting(std::int32_t index, std::int32_t value);
// 241: the map takes tile set `tileSet` (images, chip flags, tags); the drawer reloads its
// images and flags, and in tile mode 1 rebuilds its row chains.
void Map_ChangeTileSet(std::int32_t tileSet);
// 280: oscillator k (0 or 1; others nothing) gets amplitude, speed, direction and
// duration; the stop ends both.
void Map_SetOscillator(int k, std::int32_t amplitude, std::int32_t speed, std::int32_t direction,
                       std::int32_t frames);
void Map_StopOscillators();
// The current tile set's image name `index` (0 the base image, 1 to 31 the autotiles);
// empty out of range.
std::string Map_TileSetFileName(std::int32_t index);

// Fills the interpreter's entries for the functions above.
void Map_InstallCommandHooks();
