#pragma once

// The player's own settings file "Game.ini" beside the executable: one "[DEFAULT]" section,
// one "key=value" per line. Ini_Read fills EngineSettings from it at start-up; Ini_Write
// rewrites it whole whenever a setting changes, at start-up and at shut-down. Main thread
// only.

// Longest part of "Game.ini" that is read; bytes beyond it are ignored.
inline constexpr int GameIni_ReadLimit = 5000;

// Reads "Game.ini" (every space removed first; a missing key, or a missing or empty file,
// gives the key's default) into the five out-parameters ("Start", "SoftModeFlag",
// "WindowModeFlag", "SEandBGM", "FrameSkip") and the other nine settings of
// EngineSettings.
void Ini_Read(int& start, int& softModeFlag, int& windowModeFlag, int& seAndBgm, int& frameSkip);

// Writes "Game.ini" whole with the given "Start" and "FrameSkip" values and the current
// EngineSettings values of the others, with the line ends of Windows text mode. 1 when
// written; 0 (after the "could not write" box) when the file cannot be opened or written.
int Ini_Write(int start, int frameSkip);

// The message command copies each message's text to the clipboard when both clipboard
// settings, "ClipBoard_Use" and "MainText_to_ClipBoard", are 1 or more.
bool Ini_ClipboardCopyEnabled();
