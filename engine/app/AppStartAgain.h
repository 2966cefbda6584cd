#pragma once

// The second half of the system special command's restart: once the program has ended
// normally and App_RelaunchRequested is set, the Game executable starts its own file
// again with the arguments it was given, unchanged (each argument passes as it was; no
// shell reads them).

#include <string>
#include <vector>

// Starts the running program's executable with the arguments (argv[1] on) when a
// restart was requested. True when it was requested (the caller then ends with status
// 0, whether the start succeeded or not); false when nothing was requested.
bool App_StartAgainIfRequested(const std::vector<std::string>& arguments);
