// The scene object's life (creation, reset, window set-up, tear-down), its two-entry
// scene table and the frame loop. The loop keeps the frame period on the millisecond
// clock (FrameTiming), presents the frame drawn last time, updates the input and runs one
// frame of update and draw; every frame is updated, only the draw may be skipped.

#include "app/GameScene.h"

#include "MdBaseImage.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdMask.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"

namespace {

// A null rectangle erases the whole draw target, which fills the no-argument slot of
// SceneLibraryCalls.
int LibEraseWhole()
{
    return MdLib::EraseDrawTargetRect(nullptr);
}

// Takes separate red, green and blue values so a recording test sees the channels, and builds the
// screen colour code only here.
int LibRectangle(int x1, int y1, int x2, int y2, int red, int green, int blue, int fill)
{
    return MdLib::RenderRectangle(x1, y1, x2, y2, MdLib::MakeScreenColorCode(red, green, blue), fill);
}

int LibFirstPadPov()
{
    // The state is value-initialised before the read; only pad 1's first point-of-view entry is
    // returned.
    MdLib::JoypadDIState state{};
    MdLib::GetJoypadDIState(1, &state);
    return state.POV[0];
}

// Both scroll blocks after a reset: two ints -1, then zeros.
void ResetScrollBlock(std::array<std::int32_t, 12>& block)
{
    // Fill first, then overwrite the head: all 12 ints become -1, -1, 0, …, 0.
    block.fill(0);
    block[0] = -1;
    block[1] = -1;
}

// Services that are not set are skipped, so a scene runs with any subset installed.
void Call(void (*entry)())
{
    if (entry != nullptr)
        entry();
}

}  // namespace

// Every slot is filled; three small wrappers adapt library signatures to the slot types.
SceneLibraryCalls Scene_LibraryCalls()
{
    SceneLibraryCalls calls{};
    calls.PumpWindowMessages = &MdLib::PumpWindowMessages;
    calls.PresentBackBuffer = &MdLib::PresentBackBuffer;
    calls.EraseDrawTargetRect = &LibEraseWhole;
    calls.EraseDrawTarget = &MdLib::EraseDrawTarget;
    calls.ChangeDrawBright = &MdLib::ChangeDrawBright;
    calls.ChangeBlendMode = &MdLib::ChangeBlendMode;
    calls.ChangeDrawMode = &MdLib::ChangeDrawMode;
    calls.RenderRectangle = &LibRectangle;
    calls.RenderGraph = &MdLib::RenderGraph;
    calls.OpenMaskScreen = &MdLib::OpenMaskScreen;
    calls.SetMaskScreenUseFlag = &MdLib::SetMaskScreenUseFlag;
    calls.FirstPadPov = &LibFirstPadPov;
    calls.IsMainWindowActive = &MdLib::IsMainWindowActive;
    return calls;
}

// Built during static initialisation with the library's functions; a test may overwrite slots to
// record the draw order.
SceneLibraryCalls SceneLibrary = Scene_LibraryCalls();

namespace {
// Set by Scene_Create; Scene_Destroy clears it only when the destroyed scene is this one.
GameScene* ActiveScene = nullptr;
}  // namespace

GameScene* Scene_Active()
{
    return ActiveScene;
}

void Scene_InstallFrameClock()
{
    // Both lambdas look up the active scene on every call, so they follow a scene created after
    // installation and answer 0 while none exists.
    EvServices.Scene_FrameStartMicroseconds = [] {
        const GameScene* scene = Scene_Active();
        return scene != nullptr ? scene->timing.frameStartUs : std::int64_t{0};
    };
    EvServices.Scene_NowMicroseconds = [] {
        const GameScene* scene = Scene_Active();
        // An empty microseconds function also yields 0 rather than a call on nothing.
        if (scene == nullptr || !scene->clock.microseconds)
            return std::int64_t{0};
        return static_cast<std::int64_t>(scene->clock.microseconds());
    };
}

GameScene* Scene_Create()
{
    auto* scene = new GameScene;
    // Set before Scene_Reset and Windows_Create run, so Scene_Active already returns this scene
    // during those calls.
    ActiveScene = scene;
    scene->clock = FrameClock_Library();
    ResetScrollBlock(scene->panoramaScroll);
    ResetScrollBlock(scene->fogScroll);
    scene->rowBuckets = SceneRowBuckets{};
    scene->rowBuckets.tileSubdivision = Scene_TileSubdivision(EngineSettings.tileSize);
    scene->rowBuckets.subRowOffset = 0;
    scene->sceneTable = {&Scene_Empty, &Scene_EnterMainLoop};
    Scene_Reset(*scene);
    Call(SceneServices.Windows_Create);
    return scene;
}

void Scene_Destroy(GameScene* scene)
{
    if (scene == nullptr)
        return;
    // The windows go first, then what the scene holds itself.
    Call(SceneServices.Windows_Destroy);
    // Destroying a scene that is not the active one leaves the active scene as it is.
    if (ActiveScene == scene)
        ActiveScene = nullptr;
    delete scene;
}

void Scene_InitWindows(GameScene&)
{
    Call(SceneServices.MsgWin_LoadImages);
    Call(SceneServices.ChoiceWin_LoadImages);
    SceneLibrary.OpenMaskScreen();
    SceneLibrary.SetMaskScreenUseFlag(0);
}

void Scene_CallEntry(GameScene& scene, int sceneIndex)
{
    // A negative or too-large index does nothing; with two entries only 0 and 1 reach the table.
    if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= scene.sceneTable.size())
        return;
    const SceneEntry entry = scene.sceneTable[static_cast<std::size_t>(sceneIndex)];
    if (entry != nullptr)
        entry(scene);
}

void Scene_Empty(GameScene&) {}

void Scene_EnterMainLoop(GameScene& scene)
{
    Scene_RunMainLoop(scene);
}

void Scene_Reset(GameScene& scene)
{
    Call(SceneServices.Sprites_Reset);
    Call(SceneServices.MapDraw_Reset);
    ResetScrollBlock(scene.panoramaScroll);
    ResetScrollBlock(scene.fogScroll);
}

void Scene_RunMainLoop(GameScene& scene)
{
    const FrameClock& clock = scene.clock;
    FrameTiming& timing = scene.timing;
    // Stays at the last frame's value otherwise: the first frame of a run would present
    // a back buffer drawn before it.
    timing.frameDrawn = false;
    timing.lag = 0;
    // Also empties the accumulator, the skip count and the three remembered durations, so lateness
    // never carries over from an earlier run.
    FrameTiming_Start(timing, EngineSettings.frameUnits, clock);
    Scene_Reset(scene);

    // A pad whose hat reads off-centre at rest cannot use its hat for directions.
    SceneLibrary.PumpWindowMessages();
    // The hat is first marked usable; after another pump a POV other than -1 (off-centre at rest)
    // marks it unusable. Both branches pump twice.
    if (SceneServices.Input_SetHatSwitchUsable != nullptr) {
        SceneServices.Input_SetHatSwitchUsable(1);
        SceneLibrary.PumpWindowMessages();
        if (SceneLibrary.FirstPadPov() != -1)
            SceneServices.Input_SetHatSwitchUsable(0);
    } else {
        SceneLibrary.PumpWindowMessages();
    }

    for (;;) {
        // A non-zero answer means the window is closing: the loop returns before timing or
        // updating another frame.
        if (SceneLibrary.PumpWindowMessages() != 0)
            return;
        // The same pump goes to the high-resolution spin, so a closing window also ends that spin
        // early.
        FrameTiming_BeginFrame(timing, SystemState.speedFactor, clock, SystemState.internalFps,
                               SceneLibrary.PumpWindowMessages);
        // frameDrawn tells whether the previous update drew, so this presents the previous frame's
        // back buffer before the new update.
        if (timing.frameDrawn)
            SceneLibrary.PresentBackBuffer();
        Call(SceneServices.Dbg_ClearOverlayMark);
        Call(SceneServices.Input_Update);

        // A replay restart sets scene index 0 and closes the windows but, unlike the branch below,
        // stops no music or sound.
        if (SceneServices.Replay_TakeRestart != nullptr && SceneServices.Replay_TakeRestart()) {
            Runtime.sceneIndex = 0;
            Call(SceneServices.MsgWin_Close);
            Call(SceneServices.ChoiceWin_Close);
            return;
        }

        // Shifts the stamps back by one (3←2, 2←1, 1←0) so that index 0 holds this frame's start.
        for (std::size_t k = scene.frameStampsUs.size() - 1; k > 0; --k)
            scene.frameStampsUs[k] = scene.frameStampsUs[k - 1];
        scene.frameStampsUs[0] = static_cast<std::int64_t>(clock.microseconds());

        Scene_UpdateAndDraw(scene);
        // Index -1 ends the loop at once, skipping the function keys, the FPS counters and the
        // sound stops below.
        if (Runtime.sceneIndex == -1)
            return;

        if (SceneServices.Dbg_HandleFunctionKeys != nullptr)
            SceneServices.Dbg_HandleFunctionKeys(0);
        if (SceneServices.Dbg_UpdateFpsCounters != nullptr)
            SceneServices.Dbg_UpdateFpsCounters(1);

        // Any other index (e.g. 0) closes the windows, stops music and sound effects and frees
        // unused sounds before returning.
        if (Runtime.sceneIndex != 1) {
            Call(SceneServices.MsgWin_Close);
            Call(SceneServices.ChoiceWin_Close);
            Call(SceneServices.Midi_Stop);
            Call(SceneServices.Snd_StopSe);
            if (SceneServices.Snd_FreeUnused != nullptr)
                SceneServices.Snd_FreeUnused(1);
            return;
        }

        // The period is set again every frame, so a replay's period applies to the next frame
        // only; without the service it stays at the base period.
        timing.periodMs = SceneServices.Replay_NextPeriod != nullptr
                              ? SceneServices.Replay_NextPeriod(timing.basePeriodMs)
                              : timing.basePeriodMs;
    }
}
