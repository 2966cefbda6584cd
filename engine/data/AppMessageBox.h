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

// ---- the copies on stderr ----
// Every box, and every error report drawn over the game, is also written to stderr for a
// player started from a terminal: the game's texts as they are, but with the files they
// name given as host paths, and followed by what they cannot say themselves.

// The folders whose relative file names the copies write as host paths: the data folder,
// then the game folder (UTF-8, as the engine names them).
void App_SetReportFolders(const std::string& dataFolderPath, const std::string& exeFolder);
// A line, for stderr only, to follow the copy of the next box or error report: what lies
// behind it (a decoder's reason, the process that holds a lock). Paths in it may be the
// engine's own; the copy writes them as host paths.
void App_NoteReportCause(const std::string& line);
// Drops the noted lines of a report that is not made.
void App_ForgetReportCauses();
// The copy on stderr of an error report: its lines, and the noted causes after them.
void App_WriteReportCopy(const std::string& text);
