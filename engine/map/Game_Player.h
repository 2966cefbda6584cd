#pragma once

// The character the person playing controls, with its five followers. This file holds
// the record and its construction, the step recording that every step of the party
// leader calls, and the one global instance; the per-frame control, the triggers and the
// followers' movement are built on top of it. Main thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "map/Game_Character.h"

inline constexpr int Player_FollowerCount = 5;

// A set of start kinds, indexed 0 confirm key, 1 autorun, 2 parallel, 3 player touch,
// 4 event touch.
using PlayerStartKinds = std::array<bool, 5>;

struct Game_Player : public Game_Character {
    std::uint8_t movedThisFrame = 0;
    std::uint8_t playerSpareFlag = 0;
    // 1 when the last reading found the player off its square (between two). Not saved.
    std::uint8_t betweenSquares = 0;
    std::vector<Game_Character> followers;
    // Formation (the party command's actions 3 and 4): while set, the player's steps are
    // not queued on the trail; every follower takes the held step, the player's latest.
    // Neither is saved.
    std::uint8_t formation = 0;
    std::int32_t heldStep = 0;

    Game_Player();

    // Inserts direction at the front of the trail and sets trailChanged.
    void RecordStep(int direction);

    // ---- control, triggers and followers (Game_PlayerControl.cpp) ----
    // One frame of control: the input phase turns the direction keys into a step and the
    // confirm key into a start; the update phase moves the player and its followers,
    // records shifts, follows with the camera, wraps on looping maps and starts the touch
    // events.
    void UpdateControl(bool inputPhase, bool updatePhase);
    // After a transfer: idleTicks 0, animTime 0 and lastStepDir -1 (no step taken yet on
    // the new place).
    void ClearAfterTransfer();
    // Puts every follower on the player with a trail of 100 empty steps.
    void SyncFollowers();
    // One frame of the followers: their speed, display byte, trail step and shift.
    void UpdateFollowers();
    // The trigger checks; allowed is indexed by the start kind (0 confirm, 1 autorun,
    // 2 parallel, 3 player touch, 4 event touch). True when an event was started.
    bool TouchCheck(const PlayerStartKinds& allowed);
    bool ConfirmCheck(const PlayerStartKinds& allowed);
    bool ContactCheck(std::int32_t x, std::int32_t y, int direction);

    // ---- save record (Game_PlayerSave.cpp) ----
    // The player's record, five followers, the trail and the shift histories.
    bool SaveWrite() const;
    // Reads them back; false (overrun flag set) when the stream ends inside them or a
    // count cannot fit in what is left. Saves before version 138 keep the histories.
    bool SaveRead();
};

// The player (constructed on first use from the basic data then loaded).
Game_Player& Player_Get();
// Party member k: the player (0) or follower k (1 ..); null beyond the followers.
Game_Character* Player_PartyMember(std::int32_t k);
// Rebuilds the player from the current basic data (restart, tests).
void Player_Reset();
// Plugs the player's control and follower placement into the game scene's services.
void Player_InstallServices();
