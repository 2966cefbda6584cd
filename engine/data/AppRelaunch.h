#pragma once

// The request of a running game to be started again: the system special command's
// restart sets it and ends the scene loop; once the program has shut down normally
// (saves flushed, "Game.ini" written, the library ended), the Game executable starts
// its own file again with the arguments it was given and ends with status 0. The
// program never ends its own process inside a command, so a tool that runs it in its
// own process goes on.

#include <string>

// Set by the restart; cleared at every start of the program.
extern bool App_RelaunchRequested;

// The running program's own executable as the layer names it (a Windows path), the file
// a restart starts again; empty when the layer cannot give it whole.
std::u16string App_OwnExecutablePath();
