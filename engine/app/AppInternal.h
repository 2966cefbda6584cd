#pragma once

// What the three pieces of the program's spine share: start-up (AppStartup.cpp), the
// restart loop with shut-down (AppRestart.cpp) and the hooks every subsystem is plugged
// in with (AppServices.cpp). Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Win32Types.h"
#include "data/AppExitStatus.h"
#include "data/CommonEvent.h"
#include "services/MidiModule.h"

struct GameScene;

// The font files start-up added to the system (the plain name for fonts beside the
// executable, the data folder name and the name for fonts in the data folder), in the
// order added; shut-down removes them with the executable's folder current.
extern std::vector<std::string> AddedFontList;

// The archives start-up preloaded (UTF-8 paths); shut-down releases them in this order.
extern std::vector<std::string> PreloadedArchiveList;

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

// Whether "Game.ini" was read by this start-up: shut-down rewrites it only then, so a
// start-up that failed before reading it leaves the player's settings alone.
extern bool App_SettingsRead;

// The drawn screen in pixels: the screen the library made once it runs, before that the
// size start-up asks it for (EngineSettings.screenWidth and screenHeight).
void App_ScreenSize(std::int32_t& width, std::int32_t& height);

// Plugs every subsystem into the interpreter's services, the variable store, the event
// pages' condition reader, the map's hooks and the command table. Once at start-up.
void App_InstallServices();
// Fills the screen effects' and the pictures' filter entries with the library's graph filter.
void App_InstallGraphFilters();
// Fills the entries of the test-play tools: the frame counters and the status overlay
// (on the game scene's clock), the function keys, the watch pages and the debug log.
void App_InstallDebugTools();

// The basic game data's file in the data folder ("<exe folder><data folder>BasicData/Game.dat").
std::string App_BasicDataPath();

// Shows the broken-file text the message catalogue has for a data file (common events
// or a database), naming it. For a loader that answered 0 without showing anything.
void App_ReportBrokenCommonEvents(const std::string& path);
void App_ReportBrokenDatabase(const std::string& base);
// The same for "Game.dat", named by its path from the game folder.
void App_ReportBrokenBasicData(const std::string& path);

// The restart loop with its main loop, from the first pass until the program ends;
// returns the exit status of App_Shutdown.
int App_RunRestartLoop(GameScene* scene);

// Ends the program after a start-up failure once the library runs: shut-down with the
// data-error status.
int App_FailAfterLibraryStart();
