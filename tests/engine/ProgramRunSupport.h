// Tests that run the whole program in-process: start-up plugs every subsystem into its
// hook tables and leaves the game's state behind; the other suites start from empty
// tables and a fresh state.
#pragma once

#include "PlatformPresent.h"
#include "app/AppInternal.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/EventCommand.h"
#include "data/SceneServices.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"

namespace program_run {

// Undoes what a program run installed and left: the scene calls, every hook table, the
// common events, the runtime state, the current map, the player and the settings.
inline void ResetAfterProgramRun()
{
    Platform::SetMessageBoxObserver(nullptr);
    App_ResetSceneCalls();
    Ev_ResetServices();
    MapHooks_Reset();
    VariableStore_SetSystemValueHooks(VariableStoreHooks{});
    EventPage_SetVariableReader(nullptr);
    EventOptimizer_SetHooks(EventOptimizerHooks{});
    Scene_ResetServices();
    Db_PositionText = nullptr;
    CommonEventList.clear();
    Runtime = RuntimeState{};
    Map_Current() = MapState();
    Player_Reset();
    EngineSettings = EngineSettingsRecord{};
}

}  // namespace program_run
