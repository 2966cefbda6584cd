#pragma once

// Event command 124, the variable operation plus: stores a fact of the game into a
// variable through the assignment operators of the variable operation (VarOp_Assign): a
// character's place, facing, page or sprite, a map position's tiles, tags and events, a
// global value (map, music, mouse, running event, memory) or a picture's geometry.
//
// Main thread only.

#include <cstdint>

struct EventInterpreter;

// Runs the interpreter's current command; always true.
bool EvCmd_SetVariablePlus(EventInterpreter& interpreter);

// The obtained value alone, before the assignment: kind 1 character (operand, code),
// 2 position (x, y, half tiles, code), 3 other values (code), 4 picture (number, code).
// Any other kind gives 0. The position warning of kind 2 is not part of it.
std::int32_t EvVarPlus_Value(const EventInterpreter& interpreter, int kind, std::int32_t a, std::int32_t b,
                             bool halfTiles, int code);

// The memory figures of codes 22 and 23 in bytes: the program's working set and the
// machine's available physical memory. They start as the operating system's answers; a
// test may put its own in their place.
struct EvVarPlusMemoryQueries {
    std::uint64_t (*workingSetBytes)() = nullptr;
    std::uint64_t (*availablePhysicalBytes)() = nullptr;
};
extern EvVarPlusMemoryQueries EvVarPlusMemory;
EvVarPlusMemoryQueries EvVarPlus_SystemMemoryQueries();

// The one-time warning about a position outside the map (test play): armed at program
// start, disarmed by the first out-of-map position, shown or not.
extern bool EvVarPlus_PositionWarningArmed;

// Sets EvHandlers.EvCmd_SetVariablePlus.
void EvCommands_RegisterVariablePlus();
