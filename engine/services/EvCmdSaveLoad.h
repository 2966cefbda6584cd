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

// Commands 221 and 222: read one variable of a save into args[1], or write the value
// args[1] names into a save (args[2] the save as for command 220, args[3] the id inside
// it). Always true.
bool EvCmd_ReadSaveData(EventInterpreter& interpreter);
bool EvCmd_WriteSaveData(EventInterpreter& interpreter);

// Sets EvHandlers.EvCmd_SaveLoad, EvCmd_ReadSaveData and EvCmd_WriteSaveData.
void EvCommands_RegisterSaveLoad();
