#pragma once

// What the three pieces of the program's spine share: start-up (AppStartup.cpp), the
// restart loop with shut-down (AppRestart.cpp) and the hooks every subsystem is plugged
// in with (AppServices.cpp). Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Win32Types.h"

struct GameScene;

// The font files start-up added to the system (the plain name for fonts beside the
// executable, the data folder name and the name for fonts in the data folder), in the
// order added; shut-down removes them with the executable's folder current.
extern std::vector<std::string> AddedFontList;

// The archives start-up preloaded (UTF-8 paths); shut-down releases them in this order.
extern std::vector<std::string> PreloadedArchiveList;

// The optional MIDI module "GuruGuruSMF4.dll": its handle (null when not loaded) and the
// twelve functions the sound manager calls, each null when the module lacks it. The
// player object is the sound manager's handle on the module; it is made on first need.
struct MidiModuleRecord {
    HMODULE module = nullptr;
    FARPROC openDevice = nullptr;        // "GGS4OpenDevice"
    FARPROC play = nullptr;              // "GGS4Play"
    FARPROC stop = nullptr;              // "GGS4Stop"
    FARPROC pause = nullptr;             // "GGS4Pause"
    FARPROC restart = nullptr;           // "GGS4Restart"
    FARPROC setMasterTempo = nullptr;    // "GGS4SetMasterTempo"
    FARPROC setMasterVolume = nullptr;   // "GGS4SetMasterVolume"
    FARPROC getPlayerStatus = nullptr;   // "GGS4GetPlayerStatus"
    FARPROC addListFromMemory = nullptr; // "GGS4AddListFromMemory"
    FARPROC deleteListItem = nullptr;    // "GGS4DeleteListItem"
    FARPROC clearList = nullptr;         // "GGS4ClearList"
    FARPROC getSmfInformation = nullptr; // "GGS4GetSmfInformation"
    bool playerCreated = false;
};
extern MidiModuleRecord MidiModule;

// Makes the MIDI player object when it does not exist yet.
void Midi_EnsurePlayer();

// The common-event name map: name -> number, rebuilt by every restart pass after the
// common events are loaded (a later event of the same name wins). The call-by-name
// command reads it.
extern std::map<std::string, std::int32_t> CommonEventNameIndex;

// The game scene as the restart loop drives it. By default the game scene of
// GameScene.h; the headless runner's tests put a scene of their own in its place.
struct AppSceneCalls {
    GameScene* (*create)();
    void (*destroy)(GameScene* scene);
    void (*initWindows)(GameScene& scene);
    void (*callEntry)(GameScene& scene, int sceneIndex);
};
extern AppSceneCalls App_SceneCalls;
// Puts the game scene of GameScene.h back.
void App_ResetSceneCalls();

// Set once the game ends on a data error (common events or a map that cannot be
// loaded): shut-down then answers App_ExitFailure.
extern bool App_DataErrorEnded;

// Whether "Game.ini" was read by this start-up: shut-down rewrites it only then, so a
// start-up that failed before reading it leaves the player's settings alone.
extern bool App_SettingsRead;

// Plugs every subsystem into the interpreter's services, the variable store, the event
// pages' condition reader, the map's hooks and the command table. Once at start-up.
void App_InstallServices();

// The basic game data's file in the data folder ("<exe folder><data folder>BasicData/Game.dat").
std::string App_BasicDataPath();

// Shows the broken-file text the message catalogue has for a data file (common events
// or a database), naming it. For a loader that answered 0 without showing anything.
void App_ReportBrokenCommonEvents(const std::string& path);
void App_ReportBrokenDatabase(const std::string& base);

// The restart loop with its main loop, from the first pass until the program ends;
// returns the exit status of App_Shutdown.
int App_RunRestartLoop(GameScene* scene);

// Ends the program after a start-up failure once the library runs: shut-down with the
// data-error status.
int App_FailAfterLibraryStart();
