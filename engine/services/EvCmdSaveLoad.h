#pragma once

// Event command 220: save the game (mode 0), load a saved game into the running one
// (mode 1) or restart the game in replay playback from a saved game (mode 2). The save is
// a slot of the default base name "Save/SaveData", or, when the command's operand names a
// string, that string as the file's own name (slot 0).
//
// Main thread only.

#include <string>

struct EventInterpreter;

// Runs the interpreter's current command; always true. After a successful load the
// interpreter may be gone: nothing touches it afterwards.
bool EvCmd_SaveLoad(EventInterpreter& interpreter);

// A file base name from a script's text: every escaped backslash of the text codes (the
// bytes 1, 2, 1) becomes a backslash, then pairs of backslashes become one until none is
// left.
std::string EvSave_BaseNameFromText(std::string text);

// Sets EvHandlers.EvCmd_SaveLoad.
void EvCommands_RegisterSaveLoad();
