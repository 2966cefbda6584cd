#pragma once

// The character the person playing controls, with its five followers. This file holds
// the record and its construction, the step recording that every step of the party
// leader calls, and the one global instance; the per-frame control, the triggers and the
// followers' movement are built on top of it. Main thread only.

#include <cstdint>
#include <vector>

#include "map/Game_Character.h"

inline constexpr int Player_FollowerCount = 5;

struct Game_Player : public Game_Character {
    std::uint8_t movedThisFrame = 0;
    std::uint8_t playerSpareFlag = 0;
    std::vector<Game_Character> followers;

    Game_Player();

    // Inserts direction at the front of the trail and sets trailChanged.
    void RecordStep(int direction);
};

// The player (constructed on first use from the basic data then loaded).
Game_Player& Player_Get();
// Rebuilds the player from the current basic data (restart, tests).
void Player_Reset();
