#pragma once

// The error window (see data/ErrorLog.h for what a report does): the panel over the game
// screen, the debug log's lines with the running event's place, and the wait for the
// player. Main thread only.

// Makes the error window the one every report goes to: the readers' ErrWin_Show
// (ErrorLogHooks) and the interpreter's error report (EvServices.ErrWin_Show).
void ErrWin_Install();
