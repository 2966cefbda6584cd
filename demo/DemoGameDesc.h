#pragma once

// The demo game's description, on top of the writer's starter game: a map with animated
// autotiles, a panorama showing through its open sky and an event walking its route, the
// player's sheet named by "Game.dat", a common event that runs once at the start (and
// fades in a picture that then moves), and a message with a choice shown from the start.
// demo_gamedata writes it at build time; the end-to-end tests play it.

#include <array>
#include <cstdint>

#include "PlayableGameWriter.h"

namespace Demo {

// What the start event leaves: variable 0 = 2026, variable 1 = 1 (it runs while
// variable 1 is 0).
inline constexpr std::int32_t WelcomeVariable = 2000000;
inline constexpr std::int32_t WelcomeValue = 2026;
inline constexpr std::int32_t WelcomeDoneVariable = 2000001;

// The start event also shows picture 1, a 64 x 64 sun with its top-right corner at
// (SunX, SunY), fading in over 60 frames; 60 frames after the show it moves 40 pixels
// down over 120 frames. It stays clear of the sky's left half and of the message window.
inline constexpr std::int32_t SunPicture = 1;
inline constexpr std::int32_t SunX = 628;
inline constexpr std::int32_t SunY = 12;

// From the start a second common event shows a message with a choice of three and waits
// for the answer (confirm; cancel is off), which it stores as 1 to 3 in variable 2; it
// runs while variable 2 is 0.
inline constexpr std::int32_t ChoiceVariable = 2000002;
inline constexpr std::array<const char*, 3> ChoiceLabels = {"Watch the walker", "Look at the sky", "Rest"};

// The field: map 1, 20 x 15 tiles of 32 pixels; the player starts at tile (10, 8); map
// event 0 walks four tiles right from tile (4, 10) and back, for ever. Tile rows 0 to 2
// are open sky (the empty tile on every layer), where the panorama shows.
inline constexpr int FieldMap = 1;
inline constexpr int StartX = 10;
inline constexpr int StartY = 8;
inline constexpr int WalkerX = 4;
inline constexpr int WalkerY = 10;
inline constexpr int SkyRows = 3;

GameData::PlayableGameDesc DemoGame();

}  // namespace Demo
