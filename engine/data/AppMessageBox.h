#pragma once

// Message boxes of the engine: every failure the engine reports outside the game screen
// (start-up, data location, a broken data file, a settings file that cannot be written)
// is one box through the window layer's MessageBoxW, with no owner window and an OK
// button; the reports of a data file that is missing or ends wrongly offer Cancel beside
// it, whose answer changes nothing. Main thread only.

#include <string>

enum class AppBoxButtons { Ok, OkCancel };

// Shows the box (caption and text UTF-8) and waits for it to be closed.
void App_ShowMessageBox(const std::string& caption, const std::string& text,
                        AppBoxButtons buttons = AppBoxButtons::Ok);

// Boxes shown since the program started: start-up compares it around a load to know
// whether the loader already told the player why it failed.
int App_MessageBoxCount();
