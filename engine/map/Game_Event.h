#pragma once

// One map event as it lives on the current map: a Game_Character built from the map
// file's event record, with the state of its active page, its start request, its parallel
// interpreter and its erase fade. Game_Event.cpp builds it; Game_EventPages.cpp holds the
// page choice (Refresh), the triggers and the autonomous movement. Main thread only.

#include <cstdint>
#include <vector>

#include "data/EventCommand.h"
#include "data/MapData.h"
#include "interpreter/EventInterpreter.h"
#include "map/Game_Character.h"

// Page option flags of a page route's option byte 4.
inline constexpr std::uint8_t EventPageFlag_StepAnim = 0x01;
inline constexpr std::uint8_t EventPageFlag_WalkAnim = 0x02;
inline constexpr std::uint8_t EventPageFlag_DirectionFix = 0x04;
inline constexpr std::uint8_t EventPageFlag_Through = 0x08;
inline constexpr std::uint8_t EventPageFlag_OnTop = 0x10;
inline constexpr std::uint8_t EventPageFlag_UpperHalf = 0x20;
inline constexpr std::uint8_t EventPageFlag_HalfUp = 0x40;
inline constexpr std::uint8_t EventPageFlag_HalfLeft = 0x80;

struct Game_Event : public Game_Character {
    std::int32_t mapNumber = 0;
    std::vector<EventInterpreter> interpreters;
    std::int32_t activePage = -1;
    std::int32_t appliedPage = -1;
    EventPage pageCopy;
    std::int32_t startKind = 0;
    std::uint8_t startRequest = 0;
    MapEventData eventData;
    std::vector<EventCommand> commands;
    std::int32_t eraseLeft = -1;
    std::int32_t eraseTicks = -1;
    std::int32_t eraseOpacity = 0;
    // A run the player started with the confirm key turns the event toward the player;
    // the run's end turns it back to the direction it had. Not saved.
    std::uint8_t turnedForRun = 0;
    std::int32_t directionBeforeRun = 0;

    // A default event (used when a save holds more events than the map): id -1, through.
    Game_Event();
    // Builds the event of record on map mapNumber: its id, its place (tile position,
    // moved half a tile up or left by the first page's option flags).
    Game_Event(std::int32_t mapNumber, const MapEventData& record);

    // ---- pages, triggers and autonomous movement (Game_EventPages.cpp) ----
    // Chooses the highest page whose conditions hold and applies it; with noStart set the
    // active page, its commands and its start stay and only the settings are applied.
    void Refresh(std::int32_t noStart) override;
    // One frame: erase fade, motion, autonomous movement, trigger check, parallel run.
    void UpdateFrame();
    // True when the player may stand on the event: no graphic or through, and its own
    // cell passable.
    bool CanBeStoodOn() const;
    // The event's steps: a step that cannot be taken plainly (or any step of an event
    // with a range) first checks whether it reaches the player (TouchAt).
    bool StepDirection(int d, bool turnFirst) override;
    bool StepDown(bool turnFirst) { return StepDirection(2, turnFirst); }
    bool StepLeft(bool turnFirst) { return StepDirection(4, turnFirst); }
    bool StepRight(bool turnFirst) { return StepDirection(6, turnFirst); }
    bool StepUp(bool turnFirst) { return StepDirection(8, turnFirst); }
    bool StepDownLeft(bool turnFirst) { return StepDirection(1, turnFirst); }
    bool StepDownRight(bool turnFirst) { return StepDirection(3, turnFirst); }
    bool StepUpLeft(bool turnFirst) { return StepDirection(7, turnFirst); }
    bool StepUpRight(bool turnFirst) { return StepDirection(9, turnFirst); }
    // The step in the facing direction, never turning first.
    void StepForward();
    // Event-touch check toward cell (x, y): starts the event when the player is there.
    void TouchAt(std::int32_t x, std::int32_t y);
    // The event's own per-frame trigger check (walk-over event touch, autorun).
    void CheckOwnTrigger();
    // Bytes 1 (horizontal) and 2 (vertical) of the active page's extra bytes; 0 when
    // there is no active page or the byte is missing.
    std::int32_t RangeX() const;
    std::int32_t RangeY() const;
    // Whether the player stands within the event's reach around half-tile (x, y): RangeX
    // and one more column each side, RangeY rows, one more above an upper-half player
    // and, when upperHalfBelow, one more below it too.
    bool PlayerWithinReach(std::int64_t x, std::int64_t y, bool upperHalfBelow) const;
    // Sets the start request when the active page has commands and no erase runs.
    void Start();
};

// Member-wise copy of a page.
void EventPage_Assign(EventPage& to, const EventPage& from);
