#pragma once

// Command 270: the party of the player (member 1) and its five followers (members 2 to 6).
// A member is present when its chip file name is not empty; the command inserts, replaces
// and removes members by that name, closes gaps, remembers and restores the party, and
// switches the party-wide settings (formation, follower walking, visibility).
//
// Main thread only.

struct EventInterpreter;

// 270. Always true; a member number outside 1 to 6 is reported and ends the command.
bool EvCmd_Party(EventInterpreter& interpreter);
