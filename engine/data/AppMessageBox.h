#pragma once

// Message boxes of the engine: every failure the engine reports outside the game screen
// (start-up, data location, a broken data file, a settings file that cannot be written)
// is one box through the window layer's MessageBoxW, with no owner window and an OK
// button. Main thread only.

#include <string>

// Shows the box (caption and text UTF-8) and waits for it to be closed.
void App_ShowMessageBox(const std::string& caption, const std::string& text);

// Boxes shown since the program started: start-up compares it around a load to know
// whether the loader already told the player why it failed.
int App_MessageBoxCount();
