#pragma once

// Common events that start by themselves. Kind 1 (auto-start) events run one at a time
// on the game-system state's interpreter when their condition holds (frame driver);
// kind 2 (on a condition) and kind 3 (always) events run in parallel, each on an
// interpreter of its own in a slot of the map state's list. CommonEv_CheckAutoStart
// decides, for one slot, whether its interpreter exists; the map code calls it for every
// slot after a map is loaded and whenever it re-evaluates the map's events.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "data/CommonEvent.h"
#include "interpreter/EventInterpreter.h"

// One parallel slot: the index of a common event in the common-event list, and a list
// that holds at most one interpreter.
struct CommonEventSlot {
    std::int32_t commonEventIndex = -1;
    std::vector<EventInterpreter> interpreters;
};

// Kind 3, or kind 2 with its condition true: the slot gets an idle interpreter (parallel
// run) when it has none, and an existing one is left alone. Anything else (kind 2 with
// its condition false, other kinds, an index that names no common event): every
// interpreter of the slot is destroyed.
void CommonEv_CheckAutoStart(CommonEventSlot& slot);

// The start condition of a common event: its condition variable (1,600,000 .. 1,699,999
// naming a self variable of that same event, number index) compared with its constant by
// the operator in the high nibble of the trigger: 0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=,
// 6 (value AND constant) = constant; 7 to 15 are never true.
bool CommonEv_ConditionHolds(const CommonEvent& event, std::int32_t index);

// The scene's frame step of one slot: an idle interpreter is given the common event's
// run from its first command (map id the current map, no map event), then it runs its
// frame. A slot without an interpreter does nothing.
void CommonEv_RunSlot(CommonEventSlot& slot);
