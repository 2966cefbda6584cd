#pragma once

// The data-error mark behind the program's exit status. The map loader and the tile
// drawer set it when a map cannot be used; shut-down reads it (app/AppMain.h).

// Set once the game ends on a data error (common events or a map that cannot be
// loaded): shut-down then answers App_ExitFailure.
extern bool App_DataErrorEnded;

// Marks that the game ends on a data error (a map that cannot be loaded): the program's
// exit status becomes App_ExitFailure.
void App_NoteDataError();
