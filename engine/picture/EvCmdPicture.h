#pragma once

// Event command 150, the picture command: shows, moves and erases pictures and clears
// their delayed commands, for one picture number or a range of numbers.

struct EventInterpreter;

// Command 150 (EvHandlers.EvCmd_Picture). Always true.
bool EvCmd_Picture(EventInterpreter& interpreter);
