// One frame of the game and the map change. The update runs every frame in one of two
// orders (games of compatibility version 230 or below update the panorama, fog and
// download after the windows), and a frame whose interpreters loaded a game, restarted
// or quit ends right after them, undrawn, so that the next frame can resume cleanly. The
// draw, when the frame timing asks for one, puts the layers down in a fixed order: map
// (darkened by the tone), the brightening tone, pictures and windows, flash, transition,
// overlays.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "app/GameScene.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/CommonEventAutoStart.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/ScreenEffects.h"

std::int32_t Scene_FrameCounter = 0;

namespace {

// Games of this compatibility version and below run the old update order.
constexpr std::int32_t OldUpdateOrderVersion = 230;
constexpr std::int32_t FrameCounterModulus = 10000000;
// Basic-data option byte of the smoothing flag: the draw mode of pictures, text and the
// map layers.
constexpr std::size_t SmoothingOption = 18;

bool tileLayersMissing = false;

void Call(void (*entry)())
{
    if (entry != nullptr)
        entry();
}

int SmoothingFlag()
{
    return SmoothingOption < BasicGameData.options.size() ? BasicGameData.options[SmoothingOption] : 0;
}

std::int64_t NowUs(const GameScene& scene)
{
    return static_cast<std::int64_t>(scene.clock.microseconds());
}

void PlayerControl(int inputPhase, int updatePhase)
{
    if (SceneServices.Player_UpdateControl != nullptr)
        SceneServices.Player_UpdateControl(inputPhase, updatePhase);
}

void UpdateScroll(bool resuming)
{
    if (SceneServices.Map_UpdateScroll != nullptr)
        SceneServices.Map_UpdateScroll(resuming);
}

void PanoramaFogAndDownload(GameScene& scene)
{
    if (SceneServices.MapDraw_ScrollPanorama != nullptr)
        SceneServices.MapDraw_ScrollPanorama(scene.panoramaScroll.data());
    if (SceneServices.MapDraw_ScrollFog != nullptr)
        SceneServices.MapDraw_ScrollFog(scene.fogScroll.data());
    Call(SceneServices.Net_PollDownload);
}

// The common-event interpreter's frame and the parallel common events'. False when the
// frame must end here: a game was loaded, a restart began or the program quits.
bool RunInterpreters()
{
    Ev_RunFrame(SystemState.commonInterpreter);
    for (CommonEventSlot& slot : Map_Current().autoStart)
        CommonEv_RunSlot(slot);
    return !(Ev_LoadedThisFrame || Runtime.PostLoadPending != 0 || Runtime.sceneIndex == -1);
}

// Map change, windows, pictures, sound, countdowns, cursor lock and screen effects.
void UpdateAfterInterpreters(GameScene& scene)
{
    if (Runtime.mapChangePending != 0)
        Scene_ChangeMap(scene);
    Call(SceneServices.ChoiceWin_Update);
    Call(SceneServices.MsgWin_Update);
    Call(SceneServices.PicList_UpdateAll);
    Call(SceneServices.Snd_FrameUpdate);
    RtState_CountDown(Runtime);
    if (SceneLibrary.IsMainWindowActive() != 0)
        RtState_ApplyCursorLock(Runtime, -1);
    SysState_UpdateEffects(SystemState);
}

// False when the frame ends without drawing.
bool Update(GameScene& scene)
{
    if (Ev_CompatibilityVersion() > OldUpdateOrderVersion) {
        // The update phase before the interpreters, the input phase after them: a step
        // or a confirm-key start of this frame takes effect after this frame's scripts.
        UpdateScroll(false);
        PlayerControl(0, 1);
        PanoramaFogAndDownload(scene);
        if (!RunInterpreters())
            return false;
        PlayerControl(1, 0);
        UpdateAfterInterpreters(scene);
        return true;
    }
    UpdateScroll(false);
    if (!RunInterpreters())
        return false;
    PlayerControl(1, 1);
    UpdateAfterInterpreters(scene);
    PanoramaFogAndDownload(scene);
    return true;
}

// The first frame after a restart pass or a loaded game.
void Resume(GameScene& scene)
{
    Ev_TextEntryDisplayCounter = 0;
    Ev_TextEntryState = -1;
    Call(SceneServices.ChoiceWin_Close);
    Call(SceneServices.Gfx_ReleaseAllGraphics);
    Scene_Reset(scene);
    Call(SceneServices.ChoiceWin_LoadImages);
    Call(SceneServices.MsgWin_Close);
    Call(SceneServices.MsgWin_LoadImages);
    Runtime.PostLoadPending = 0;
    Ev_LoadedThisFrame = false;

    Call(SceneServices.Snd_ResumeMusic);

    if (CommonEventList.empty())
        CommonEventList.emplace_back();
    CommonEv_LoadFile("BasicData/CommonEvent.dat");
    // The list is the data's own again: the events that calls by name inserted from
    // ".common" files are gone from it, so the files are forgotten (a later call inserts
    // them anew), and the names are taken from the list as it now is.
    Call(SceneServices.EvCmd_ClearNameCallCache);
    CommonEventNameIndex_Rebuild();
    CommonEventOptimizer(Var_GameStore());

    MapState& map = Map_Current();
    if (tileLayersMissing) {
        Map_LoadTiles(map.mapNumber);
        tileLayersMissing = false;
    }
    Ev_RestartWithAutoEvents(SystemState.commonInterpreter, true);
    UpdateScroll(true);
    if (SceneServices.RtState_TakeBlankScreen != nullptr && SceneServices.RtState_TakeBlankScreen()) {
        SceneLibrary.EraseDrawTarget();
        SceneLibrary.PresentBackBuffer();
    }
}

void DrawSystemOverlays()
{
    auto draw = SceneServices.Ev_DrawSystemOverlay;
    if (draw == nullptr)
        return;
    draw(SystemState.commonInterpreter);
    for (Game_Event& event : Map_Current().events)
        if (!event.interpreters.empty())
            draw(event.interpreters.front());
    for (CommonEventSlot& slot : Map_Current().autoStart)
        if (!slot.interpreters.empty())
            draw(slot.interpreters.front());
}

void Draw(GameScene& scene)
{
    const std::int64_t start = NowUs(scene);
    SysState_DrawFilter(SystemState, 0);
    SceneLibrary.EraseDrawTargetRect();
    SceneLibrary.ChangeDrawMode(0);

    if (SceneServices.RtState_MapHidden != nullptr && SceneServices.RtState_MapHidden()) {
        RtState_DrawTransition(Runtime);
    } else {
        SysState_ApplyTone(SystemState, false);
        if (SystemState.mapDrawing != 0) {
            Scene_DrawMap(scene);
        } else if (Runtime.transitionBufferB > 0) {
            SceneLibrary.ChangeBlendMode(0, 255);
            SceneLibrary.RenderGraph(0, 0, Runtime.transitionBufferB, 0);
        }

        SysState_ApplyTone(SystemState, true);
        SceneLibrary.ChangeDrawBright(255, 255, 255);
        SceneLibrary.ChangeDrawMode(SmoothingFlag());
        // A one-pixel additive box of colour 0: changes no pixel, but leaves the draw
        // state of the back end settled before the pictures.
        SceneLibrary.ChangeBlendMode(2, 255);
        SceneLibrary.RenderRectangle(0, 0, 1, 1, 0, 0, 0, 1);
        SceneLibrary.ChangeBlendMode(0, 0);

        SysState_DrawFilter(SystemState, 1);
        if (SysState_TakeSnapshot(SystemState, 1) == 1 && SceneServices.Pic_RefreshSharedImage != nullptr)
            SceneServices.Pic_RefreshSharedImage("<MAP_SCREENSHOT>");

        if (SceneServices.PicList_DrawLayer != nullptr)
            SceneServices.PicList_DrawLayer(0);
        SceneLibrary.ChangeDrawBright(255, 255, 255);
        Call(SceneServices.MsgWin_Draw);
        Call(SceneServices.ChoiceWin_Draw);
        if (SceneServices.PicList_DrawLayer != nullptr)
            SceneServices.PicList_DrawLayer(1);
        SceneLibrary.ChangeDrawMode(0);

        SysState_DrawFlash(SystemState);
        RtState_DrawTransition(Runtime);
    }

    DrawSystemOverlays();
    if (SceneServices.Dbg_DrawStatusOverlay != nullptr)
        SceneServices.Dbg_DrawStatusOverlay(SystemState.speedFactor);
    SysState_DrawFilter(SystemState, 2);

    if (SceneServices.DebugWin_Refresh != nullptr &&
        (SceneServices.DebugWin_LogChanged == nullptr || SceneServices.DebugWin_LogChanged()))
        SceneServices.DebugWin_Refresh();

    Runtime.chipReloadFlag = 0;
    scene.drawDurationUs = NowUs(scene) - start;
}

}  // namespace

void Scene_SetTileLayersMissing(bool missing)
{
    tileLayersMissing = missing;
}

void Scene_UpdateAndDraw(GameScene& scene)
{
    const std::int64_t start = NowUs(scene);
    if (Map_Current().mapNumber == -1)
        Scene_ChangeMap(scene);
    if (Runtime.sceneIndex == -1)
        return;
    if (Runtime.PostLoadPending != 0)
        Resume(scene);

    // The game-system state's counter is the same count, read by scripts and by the
    // animated images of text; it is saved, so it goes on from a loaded game.
    Scene_FrameCounter = (Scene_FrameCounter + 1) % FrameCounterModulus;
    SystemState.frameCounter = (SystemState.frameCounter + 1) % FrameCounterModulus;
    Call(SceneServices.MapDraw_RefreshTileFlags);

    if (!Update(scene))
        return;

    Call(SceneServices.Save_FlushPending);
    scene.updateDurationUs = NowUs(scene) - start;
    const MapState& map = Map_Current();
    scene.mapOriginX = map.scrollX / 4;
    scene.mapOriginY = map.scrollY / 4;

    if (Runtime.chipReloadFlag != 0)
        Call(SceneServices.Sprites_ReloadEventChips);

    scene.timing.frameDrawn = false;
    if (scene.timing.drawThisFrame && Runtime.screenFrozen == 0) {
        // A drawn frame empties the speed accumulator.
        FrameTiming_EndFrame(scene.timing, true);
        Draw(scene);
    }
}

void Scene_ChangeMap(GameScene& scene)
{
    Runtime.mapChangePending = 0;
    MapState& map = Map_Current();
    bool loaded = false;
    if (map.mapNumber != Runtime.mapChangeTarget) {
        if (SceneServices.Snd_FreeUnused != nullptr)
            SceneServices.Snd_FreeUnused(0);
        Map_Load(Runtime.mapChangeTarget);
        if (Runtime.sceneIndex == -1)
            return;
        loaded = true;
        Call(SceneServices.Map_PlayMapSounds);
    }

    Game_Player& player = Player_Get();
    player.MoveTo(Runtime.mapChangeX, Runtime.mapChangeY, 1);

    const int scale = std::max(1, EngineSettings.pixelScale);
    const int tileSize = EngineSettings.tileSize;
    map.scrollX = Scene_CentreScroll(Runtime.mapChangeX, EngineSettings.screenWidth / scale,
                                     SystemState.cameraOffsetX, tileSize, map.mapData.header.width, map.loopX != 0);
    map.scrollY = Scene_CentreScroll(Runtime.mapChangeY, EngineSettings.screenHeight / scale,
                                     SystemState.cameraOffsetY, tileSize, map.mapData.header.height, map.loopY != 0);

    Call(SceneServices.Player_AfterTransfer);
    UpdateScroll(false);

    if (loaded) {
        Call(SceneServices.Gfx_ReleaseAllGraphics);
        Scene_Reset(scene);
    }
    Call(SceneServices.Player_SyncFollowers);
}

std::int32_t Scene_CentreScroll(std::int32_t destination, int viewSize, std::int32_t screenOffset, int tileSize,
                                std::int32_t mapTiles, bool loops)
{
    // Quarter pixels: the destination cell's centre less half the view.
    const std::int64_t value = (2 * std::int64_t{destination} + 2) * tileSize -
                               2 * (std::int64_t{viewSize} + 2 * std::int64_t{screenOffset});
    std::int64_t scroll = value;
    if (!loops) {
        const std::int64_t largest = (std::int64_t{mapTiles} * tileSize - viewSize) * 4;
        scroll = std::max<std::int64_t>(0, std::min(value, largest));
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(scroll, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
