#pragma once

#include <string>

// The engine-wide values that start-up fills and the whole engine reads. One instance
// for the life of the process; plain fields, no locking, main thread only.
struct EngineSettingsRecord {
    // Message language: 0 Japanese, 1 English. Any other value leaves the message
    // catalogue empty. It is 1 from the moment the program loads, because the first
    // message lookup happens while global data is still being constructed; start-up then
    // chooses it from the system locale, and every reading of the basic game data, every
    // restart pass and loading a save that stores one set it again.
    int language = 1;
    // 1 when "Test_Of_Main" is on the command line: the authoring tool's test play,
    // with its debug tools and the checks that only help authors.
    int testPlay = 0;
    // The data folder's name relative to the executable's folder, ending with "/"
    // ("-f <name>" on the command line changes it), and the executable's folder followed
    // by that name. Loaders open data files by these paths.
    std::string dataFolderName = "Data/";
    std::string dataFolderPath;
    // The executable's folder (UTF-8, ending with "/"), and the extension of data
    // archives with its dot. A list file beside the executable or in the data folder may
    // name another extension.
    std::string exeFolder;
    std::string archiveExtension = ".zelk";

    // The program's instance and the command line the entry received; the instance is
    // kept for dialogs and the function-key handler.
    void* instanceHandle = nullptr;
    std::string commandLine;
    // Bit 0: test play found "Game_PosErrorStop.txt" beside the executable.
    int posErrorStop = 0;
    // The library's main window, recorded once the library runs.
    void* mainWindow = nullptr;
    // The monitor nearest the mouse at start-up (left, top, right, bottom); all 0 when a
    // display number is configured. The debug window keeps inside it.
    int monitorRect[4] = {0, 0, 0, 0};
    // 1 after the user maximised the window, 0 after a restore.
    int maximised = 0;
    // Whether the maximised window is the engine's own borderless one (F11's full screen
    // in a window, F4's and system value 138's maximised window), and where F11 takes it
    // back to; any restore forgets it. The window system reports the engine's maximise and
    // the window manager's alike, so only the engine can tell them apart.
    enum class OwnMaximise { None, FromWindow, FromWindowManager };
    OwnMaximise ownMaximise = OwnMaximise::None;
    // Screen geometry from "Game.dat": 2 for a 320 x 240 game drawn at double size, the
    // drawn screen size in pixels, the chip size (16, 32, 40 or 48).
    int pixelScale = 1;
    int screenWidth = 640;
    int screenHeight = 480;
    int tileSize = 32;
    // 1/60-second ticks per game frame: 60 divided by the game's frames per second.
    int frameUnits = 1;
    // 0 when the MIDI module was asked for and is missing.
    int midiAvailable = 1;
    // Why the game last went back to its title: 0 it has not (program start), 1 the
    // reset key, 2 the title command. Kept here because it must outlive the restart pass
    // that rebuilds the runtime state; scripts read and write it.
    int restartCause = 0;

    // The values of "Game.ini", with the defaults a missing key gives.
    int startFlag = 0;            // "Start": 1 while a start-up is in progress
    int softMode = 0;             // "SoftModeFlag": software rendering
    int windowMode = 1;           // "WindowModeFlag": 1 window, 0 full screen (-1 possible)
    int soundMode = 3;            // "SEandBGM": 0 none, 1 effects, 2 music, 3 both
    int frameSkip = 0;            // "FrameSkip"
    std::string proxy;            // "Proxy": HTTP proxy host
    std::string proxyPort;        // "ProxyPort"
    int screenShotFlag = 1;       // "ScreenShotFlag"
    int f12Reset = 1;             // "F12_Reset"
    int displayNumber = 0;        // "Display_Number": 0 the library's choice, n display n - 1
    int oldDirectXUse = 0;        // "Old_DirectX_Use": the older graphics back end
    int clipboardUse = 1;         // "ClipBoard_Use"
    int mainTextToClipboard = 0;  // "MainText_to_ClipBoard"
    int selectedTextToClipboardF2 = 0;   // "SelectedText_to_ClipBoard_F2"

    // 1 when softMode is 1 only because no hardware renderer runs: "Game.ini"
    // keeps the player's own choice.
    int softModeFromRenderer = 0;
};

extern EngineSettingsRecord EngineSettings;

// The frame step every timer counts down by: frameUnits, at least 1 (a zero from a bad
// setting would stop timers and divide by zero).
inline int EngineSettings_FrameStep()
{
    return EngineSettings.frameUnits > 1 ? EngineSettings.frameUnits : 1;
}

// Once graphics have started: without a hardware renderer (hardwareActive 0)
// the text, window and map drawers must take their software paths, so
// softMode becomes 1 whatever "Game.ini" said.
void EngineSettings_FollowRenderer(int hardwareActive);
