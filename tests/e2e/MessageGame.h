#pragma once

// The message game shared by the end-to-end tests that show messages on either back
// end: the starter map with one white text colour, whose common event 0 runs a list of
// commands once at the start.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "PlayableGameWriter.h"

namespace message_game {

using e2e::Command;
using e2e::RunOnceAtStart;

// Command 121: target = value + 0, both literal.
inline GameData::CommandDesc SetVariable(std::int32_t target, std::int32_t value, std::uint8_t indent = 0)
{
    return Command({121, target, value, 0, (1 << 2) | (1 << 3)}, indent);
}

inline GameData::CommandDesc Message(const std::string& text)
{
    return Command({101}, 0, {text});
}

// A game on the starter map whose common event 0 runs `commands` once at the start (auto-run
// while variable 1 is 0; it then sets variable 1 to 1), with one white text colour.
inline GameData::PlayableGameDesc GameWithStartEvent(std::vector<GameData::CommandDesc> commands)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::DbTypeValuesDesc colours;
    colours.slotCodes = {1000, 1001, 1002};
    colours.records = {GameData::DbRecordDesc{{255, 255, 255}, {}}};
    game.systemDatabase.types.at(12) = colours;
    game.systemDatabase.definitions.at(12).itemNames = {"red", "green", "blue"};
    game.commonEvents.events = {RunOnceAtStart("Start", std::move(commands))};
    return game;
}

}  // namespace message_game
