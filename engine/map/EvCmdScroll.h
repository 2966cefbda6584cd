#pragma once

// Command 281: moves the map view by a distance or back to where it shows the player
// (through the map's gradual scroll, the event optionally waiting for its end), or locks
// and unlocks the view against the player's movement.
//
// Main thread only.

struct EventInterpreter;

// 281. Operation (bits 0 to 3 of the first operand): 0 by a distance (chips, or pixels
// with bit 9), 1 back to the player, 2 lock, 3 unlock, others nothing; bits 4 to 7 the
// speed; bit 8 makes the interpreter wait for the scroll's end. Always true.
bool EvCmd_ScrollControl(EventInterpreter& interpreter);
