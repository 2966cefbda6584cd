#pragma once

// One map event as it lives on the current map: a Game_Character built from the map
// file's event record, with the state of its active page, its start request, its parallel
// interpreter and its erase fade. This file holds the record and its construction; the
// page choice (Refresh), the triggers and the autonomous movement are built on top of it.
// Main thread only.

#include <cstdint>
#include <vector>

#include "core/EventCommand.h"
#include "core/MapData.h"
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

    // A default event (used when a save holds more events than the map): id -1, through.
    Game_Event();
    // Builds the event of record on map mapNumber: its id, its place (tile position,
    // moved half a tile up or left by the first page's option flags).
    Game_Event(std::int32_t mapNumber, const MapEventData& record);
};
