#pragma once

// The program: entry, start-up, the restart loop with the main loop, and shut-down.
// Everything runs on the main thread. The functions return the process's exit status
// instead of ending the process, so that a tool can run the whole program in-process
// (the Game executable's main returns what App_WinMain answers).

#include "Win32Types.h"
#include "data/AppExitStatus.h"

// Exit statuses: a normal end, and a start-up that failed or a game that ended on a
// data error (common events or a map that cannot be loaded).
inline constexpr int App_ExitNormal = 0;
inline constexpr int App_ExitFailure = 1;

// The Windows-style entry: App_Run, then App_Shutdown. Answers the exit status.
int App_WinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showMode);

// Start-up, then the restart loop and main loop, then shut-down. -1 when start-up failed
// before the library ran (after its message box); otherwise the status of App_Shutdown.
int App_Run(HINSTANCE instance, const char* commandLine);

// Releases what start-up took, writes "Game.ini" and ends the library; answers the exit
// status to end the process with (App_ExitNormal unless a data error ended the game).
int App_Shutdown();
