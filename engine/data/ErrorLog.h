#pragma once

// The engine's one way to report a run-time error of the game: ErrWin_Show appends the
// three lines of the report to "Game_ErrorLog.txt", draws them in a panel over the game
// screen, adds them with the running event's place to the debug log and holds the game
// until the player dismisses the panel. Nothing is reported while the game restarts or
// resumes a loaded game, or outside the game (scene index 0 or below); a window that is
// closing (or closes during the wait) ends the game instead of waiting.
//
// This file keeps the error log itself (its file, its lines, the panel's layout); the
// window that shows a report is the program's (app/ErrorWindow.h), reached through
// ErrorLogHooks, which start-up fills (ErrWin_Install).
//
// Main thread only.

#include <functional>
#include <string>
#include <vector>

// The error log: a text file in the current folder (the executable's), deleted at every
// start-up. Each report adds its three lines and the separator.
inline constexpr const char ErrWin_LogFileName[] = "Game_ErrorLog.txt";
inline constexpr const char ErrWin_Separator[] = "--------------------";

// The latest report's three lines joined by "\n" (UTF-8), for the test-play tools.
extern std::string ErrWin_LastReport;

// Appends text and a line end to the error log, in Windows text mode: every "\n" goes
// out as "\r\n", so each line ends in CR CR LF. 1 when the text was appended to the file
// as it was; 0 when that file could not be opened, in which case it is deleted, made
// anew and the text written to the new one if that works.
int File_AppendErrorLog(const std::string& text);

// Deletes the error log of the previous run.
void File_DeleteErrorLog();

// The report's lines without the game folder, so that a file is named from its place in
// the game on: the first line is kept from after the first place where exeFolder occurs,
// the others lose exeFolder wherever it occurs. The folder is found whichever separator
// ("\\" or "/") joined each of its parts and in either case of its drive letter.
// `replacement` goes where the folder was taken out (the copy on stderr puts the folder
// back in one form, so that it can name the host path).
void ErrWin_ShortenLines(const std::string& exeFolder, std::string& first, std::string& second,
                         std::string& third, const std::string& replacement = "");

// Where the panel's box and text go on a screen screenWidth wide: a box from (0, 192) to
// (screenWidth reduced to a multiple of pixelScale, 288), filled in (0, 50, 0) with alpha
// blending at 240; the first line at (10, 200) and the second at (10, 234), each split at
// half its bytes into two rows 10 pixels apart when measure says it is not narrower than
// the screen; the third at (10, 260), never split.
struct ErrWinTextPiece {
    int x;
    int y;
    std::string text;
};
struct ErrWinPanel {
    int left = 0;
    int top = 192;
    int right = 0;
    int bottom = 288;
    int red = 0, green = 50, blue = 0;
    int blendMode = 1;
    int blendValue = 240;
    std::vector<ErrWinTextPiece> pieces;
};
ErrWinPanel ErrWin_PanelLayout(const std::string& first, const std::string& second, const std::string& third,
                               int screenWidth, int pixelScale,
                               const std::function<int(const std::string&)>& measure);

// The error window as the readers reach it. Both entries are filled together by
// ErrWin_Install; null means no game is running (no window to report in), so every
// report is silent and shows nothing.
struct ErrorLogHookTable {
    void (*ErrWin_Show)(bool flushSaves, const std::string& first, const std::string& second,
                        const std::string& third) = nullptr;
    bool (*ErrWin_IsSilent)() = nullptr;
};
extern ErrorLogHookTable ErrorLogHooks;

// True while a report shows nothing: the game restarts or resumes a loaded game, or the
// scene index is 0 or below (outside the game); also while no error window is installed.
bool ErrWin_IsSilent();

// Reports a run-time error (see the file's head). flushSaves first writes every changed
// save snapshot back. The lines are UTF-8, in the caller's order. The panel is drawn
// only on a running screen; the wait reads the input through SceneServices and, without
// an input layer, leaves the panel up until the next drawn frame. A closed window sets
// the per-frame command guard to its limit and the scene index to -1.
void ErrWin_Show(bool flushSaves, const std::string& first, const std::string& second, const std::string& third);
