#pragma once

// Move routes as characters run them: a route is a list of commands (steps, turns,
// setting changes, variable operations, a sound, a wait) that a character works through
// frame by frame. A frame runs any number of setting commands and then at most one step
// or turn, so that a route reads like a script but moves at walking pace. The runner
// itself is Game_Character::RunEventMoveRoute / RunPartyMoveRoute (MoveRoute.cpp); the
// command table is MoveRouteCommands.cpp. Main thread only.

#include <cstdint>
#include <vector>

#include "data/EventCommand.h"

struct Game_Character;

// Option byte 5 of a route: the bits the runner reads.
inline constexpr std::uint8_t MoveRouteFlag_Repeat = 0x01;
inline constexpr std::uint8_t MoveRouteFlag_SkipBlocked = 0x02;

// How the runner goes on after a command.
enum class MoveRouteCommandClass {
    Move,      // a step or jump: retried until it starts, then the frame ends
    Turn,      // a change of facing: the frame ends
    Setting,   // anything else: the next command runs in the same frame
};
MoveRouteCommandClass MoveRoute_CommandClass(std::uint8_t code);

// Carries out command `code` on the character with its operands already remapped for
// it (see MoveRoute.cpp); value operands are resolved here through the variable store.
// A command with fewer operands than it reads takes 0 for the missing ones.
void MoveRoute_Execute(Game_Character& character, std::uint8_t code, const std::vector<std::int32_t>& operands);

// Releases one command's operands and text.
void MoveRouteCommand_Destroy(MoveRouteCommand& command);

// Plugs the runners into the map's hooks (forced routes of followers and events, the
// routes of map events, the route-immediate switch) and the interpreter's
// moving-by-route question. Done once at start-up.
void MoveRoute_InstallServices();
