// Plugs the test-play tools into the scene, the interpreter and the debug window. The
// overlay's counters read the game scene's own clock, so that they count frames on the
// clock the frames are timed by.

#include "app/AppInternal.h"
#include "app/DebugWindow.h"
#include "app/GameScene.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "services/DebugKeys.h"
#include "services/DebugOverlay.h"
#include "services/DebugWatch.h"

namespace {

void InstallOverlay()
{
    DbgOverlayLibrary.Milliseconds = [] {
        const GameScene* scene = Scene_Active();
        if (scene != nullptr && scene->clock.milliseconds)
            return scene->clock.milliseconds();
        return DbgOverlay_LibraryCalls().Milliseconds();
    };
    DbgOverlayLibrary.SceneDurations = [](std::int64_t& updateUs, std::int64_t& drawUs) {
        const GameScene* scene = Scene_Active();
        updateUs = scene != nullptr ? scene->updateDurationUs : 0;
        drawUs = scene != nullptr ? scene->drawDurationUs : 0;
    };
    SceneServices.Dbg_ClearOverlayMark = &Dbg_ClearOverlayMark;
    SceneServices.Dbg_DrawStatusOverlay = &Dbg_DrawStatusOverlay;
    SceneServices.Dbg_UpdateFpsCounters = [](int countFrame) { Dbg_UpdateFpsCounters(countFrame); };
    EvServices.Dbg_FormatEventLocation = &Dbg_FormatEventLocation;
}

void InstallKeys()
{
    DbgKeyHooks.DebugWin_IsOpen = &DebugWin_IsOpen;
    DbgKeyHooks.DebugWin_Open = [] { DebugWin_Open(static_cast<HINSTANCE>(EngineSettings.instanceHandle)); };
    DbgKeyHooks.DebugWin_Close = &DebugWin_Close;
    SceneServices.Dbg_HandleFunctionKeys = &Dbg_HandleFunctionKeys;
    DebugWinHooks.Dbg_SaveDebugLog = &Dbg_SaveDebugLog;
}

}  // namespace

void App_InstallDebugTools()
{
    // Every start of the program counts afresh (a tool may run it more than once).
    DbgOverlay_Reset();
    DbgKeys_Reset();
    DbgWatch = DbgWatchState{};
    InstallOverlay();
    InstallKeys();
}
