// The runtime state's construction, the transition buffers and image, the transition's
// run and drawing, the cursor lock, and the interpreter's hooks into all of them.

#include "map/RuntimeState.h"

#include <algorithm>

#include "data/Database.h"
#include "data/SceneServices.h"
#include "data/EngineSettings.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/ScreenEffects.h"

RuntimeState Runtime;

namespace {

// System-database type of the transition image names.
constexpr std::int32_t TransitionImageType = 11;

void ScreenSize(std::int32_t& width, std::int32_t& height)
{
    width = 640;
    height = 480;
    Ev_ScreenSize(width, height);
}

// Deletes a graph (0 and below: none) made in `generation`, unless the library has
// deleted it already.
void DisposeIfValid(std::int32_t handle, GraphGeneration generation)
{
    if (handle > 0 && Gfx_GraphsLive(generation))
        EffectsGraphics.DisposeGraph(handle);
}

// The file name of transition image n, or empty when the system database has none.
std::string TransitionImageName(std::int32_t image)
{
    const std::vector<DbType>& types = SystemDatabase.types;
    if (static_cast<std::size_t>(TransitionImageType) >= types.size())
        return {};
    const DbType& type = types[static_cast<std::size_t>(TransitionImageType)];
    if (static_cast<std::size_t>(image) >= type.records.size())
        return {};
    return Db_GetString(SystemDatabase, TransitionImageType, image, 0);
}

std::int32_t LoadImage(const std::string& path)
{
    return EffectsGraphics.LoadBlendGraphFile(path.c_str());
}

}  // namespace

void RtState_Construct(RuntimeState& state)
{
    state = RuntimeState{};
    if (Ev_CompatibilityVersion() <= 202)
        state.compatibilityValues = {1, -1};
    state.osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&state.osVersion);
}

void RtState_Destroy(RuntimeState& state)
{
    for (std::string& text : state.windowTexts)
        text.clear();
    state.transitionImagePath.clear();
}

void RtState_CreateTransitionBuffers(RuntimeState& state)
{
    DisposeIfValid(state.transitionBufferA, state.transitionBuffersGeneration);
    DisposeIfValid(state.transitionBufferB, state.transitionBuffersGeneration);
    state.transitionBufferA = 0;
    state.transitionBufferB = 0;
    state.reservedCommonEvent = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    ScreenSize(width, height);
    const std::int32_t scale = SysState_PixelScale();
    width = scale * (width / scale);
    height = scale * (height / scale);
    state.transitionBuffersGeneration = Gfx_GraphGeneration();
    state.transitionBufferA = EffectsGraphics.MakeBlankGraph(width, height, 0);
    state.transitionBufferB = EffectsGraphics.MakeBlankGraph(width, height, 0);
}

void RtState_LoadTransitionImage(RuntimeState& state, std::int32_t image, std::int32_t frames, std::int32_t flag)
{
    const bool blendIsImage = state.transitionBlendImage == state.transitionImage &&
                              state.transitionBlendGeneration == state.transitionImageGeneration;
    if (state.transitionImage != state.transitionBlendImage)
        DisposeIfValid(state.transitionImage, state.transitionImageGeneration);
    state.transitionImage = 0;
    state.transitionImageGeneration = Gfx_GraphGeneration();
    if (image == -2) {
        // Reload after the device was lost: frames and flag stay as they were.
        if (!state.transitionImagePath.empty())
            state.transitionImage = LoadImage(state.transitionImagePath);
        // After a change of screen mode the running transition's blend graph is gone with
        // every other graph, and its value may name a new one: it goes on through the image
        // just loaded when it was that image, else through none.
        if (state.transitionBlendImage > 0 && !Gfx_GraphsLive(state.transitionBlendGeneration)) {
            state.transitionBlendImage = blendIsImage ? state.transitionImage : -1;
            state.transitionBlendGeneration = state.transitionImageGeneration;
        }
        return;
    }
    if (image >= 0) {
        state.transitionImagePath = EngineSettings.dataFolderPath + TransitionImageName(image);
        state.transitionImage = LoadImage(state.transitionImagePath);
        state.transitionPlainSetting = 0;
    } else {
        state.transitionImagePath.clear();
        state.transitionPlainSetting = 1;
    }
    state.transitionFramesSetting = frames;
    state.transitionFlagCopy = static_cast<std::uint8_t>(flag);
}

bool RtState_FreezeScreen(RuntimeState& state)
{
    if (state.windowShown != 0 || state.transitionActive != 0)
        return false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    ScreenSize(width, height);
    EffectsGraphics.CopyDrawTargetToGraph(0, 0, width, height, state.transitionBufferA);
    state.screenFrozen = 1;
    return true;
}

bool RtState_StartTransition(RuntimeState& state)
{
    if (state.transitionActive != 0)
        return false;
    state.screenFrozen = 0;
    state.transitionActive = 1;
    state.transitionCountdown = state.transitionFramesSetting;
    if (state.transitionBlendImage != state.transitionImage)
        DisposeIfValid(state.transitionBlendImage, state.transitionBlendGeneration);
    state.transitionPlain = state.transitionPlainSetting;
    state.transitionBlendImage = state.transitionImage;
    state.transitionBlendGeneration = state.transitionImageGeneration;
    state.transitionTotal = state.transitionFramesSetting;
    state.transitionLeft = state.transitionFramesSetting;
    return true;
}

void RtState_CountDown(RuntimeState& state)
{
    const std::int64_t step = Ev_FrameUnits();
    state.transitionCountdown = static_cast<std::int32_t>(std::max<std::int64_t>(-10, state.transitionCountdown - step));
    state.transitionLeft = static_cast<std::int32_t>(std::max<std::int64_t>(-10, state.transitionCountdown - step));
}

void RtState_DrawTransition(RuntimeState& state)
{
    if (state.transitionActive == 0) {
        // Nothing to hide the map for: the transition it came with is over.
        state.mapHidden = 0;
        return;
    }
    EffectsGraphics.ChangeDrawBright(255, 255, 255);
    if (state.transitionLeft >= 0 && state.transitionTotal > 0) {
        const auto part =
            static_cast<int>(static_cast<std::int64_t>(state.transitionLeft) * 255 / state.transitionTotal);
        if (state.transitionPlain != 0) {
            EffectsGraphics.ChangeBlendMode(1, part);
            EffectsGraphics.RenderGraph(0, 0, state.transitionBufferA, 0);
        } else {
            EffectsGraphics.ChangeBlendMode(1, 255);
            EffectsGraphics.RenderGraphWithBlendImage(0, 0, state.transitionBufferA, 0, state.transitionBlendImage,
                                                      255 - part, 64);
        }
        return;
    }
    if (state.captureRequest != 0) {
        // The transition restarts from a new capture.
        state.captureRequest = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        ScreenSize(width, height);
        EffectsGraphics.CopyDrawTargetToGraph(0, 0, width, height, state.transitionBufferA);
        state.screenFrozen = 0;
        state.transitionActive = 1;
        state.transitionCountdown = state.transitionTotal;
        state.transitionLeft = state.transitionTotal;
        return;
    }
    state.transitionActive = 0;
    state.mapHidden = 0;
    state.transitionPlain = -1;
    if (state.transitionBlendImage != state.transitionImage) {
        DisposeIfValid(state.transitionBlendImage, state.transitionBlendGeneration);
        state.transitionBlendImage = -1;
    }
}

void RtState_ApplyCursorLock(RuntimeState& state, std::int32_t mode)
{
    if (mode != -1)
        state.cursorLock = std::clamp(mode, 0, 1);
    if (EngineSettings.windowMode != 0 && state.cursorLock != 0 && state.cursorLockAllowed != 0) {
        int left = 0;
        int top = 0;
        if (EffectsGraphics.ClientOrigin(left, top)) {
            double scaleX = 1.0;
            double scaleY = 1.0;
            EffectsGraphics.WindowScaleFactor(scaleX, scaleY);
            std::int32_t width = 0;
            std::int32_t height = 0;
            ScreenSize(width, height);
            EffectsGraphics.ConfineCursor(left, top, left + static_cast<int>(width * scaleX),
                                          top + static_cast<int>(height * scaleY));
            return;
        }
    }
    EffectsGraphics.ReleaseCursor();
}

void RtState_InstallServices()
{
    InterpreterServiceTable& s = EvServices;
    s.RtState_GetSceneIndex = [] { return Runtime.sceneIndex; };
    s.RtState_SetSceneIndex = [](std::int32_t value) { Runtime.sceneIndex = value; };
    s.RtState_IsRestarted = [] { return Runtime.PostLoadPending != 0; };
    // The interpreters wait for a transition while its wait setting is on and it runs or
    // is about to restart from a capture. The freeze command, which refuses while a
    // transition is "prepared or running", thereby refuses only while one is under way:
    // the wait setting alone must not block it for good.
    s.RtState_TransitionPrepared = [] {
        return Runtime.transitionFlagCopy != 0 && (Runtime.transitionActive != 0 || Runtime.captureRequest != 0);
    };
    s.RtState_TransitionRunning = [] { return Runtime.transitionActive != 0; };
    s.RtState_TransitionFading = [] { return Runtime.captureRequest != 0; };
    s.RtState_SetCaptureFlag = [](bool value) { Runtime.screenFrozen = value ? 1 : 0; };
    s.RtState_TransitionCaptureGraph = [] { return Runtime.transitionBufferA; };
    s.RtState_MapFreezeGraph = [] { return Runtime.transitionBufferB; };
    s.RtState_SetLiveMap = [](bool value) { SystemState.mapDrawing = value ? 1 : 0; };
    s.RtState_MapChangePending = [] { return Runtime.mapChangePending != 0; };
    s.RtState_MapChangeTarget = [] { return Runtime.mapChangeTarget; };
    s.RtState_LoadTransitionImage = [](std::int32_t number, std::int32_t time, std::int32_t flag) {
        RtState_LoadTransitionImage(Runtime, number, time, flag);
    };
    SceneServices.RtState_MapHidden = [] { return Runtime.mapHidden != 0; };
    SceneServices.RtState_TakeBlankScreen = [] {
        const bool pending = Runtime.blankScreenPending != 0;
        Runtime.blankScreenPending = 0;
        return pending;
    };
    s.CopyDrawTargetToGraph = [](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 std::int32_t graph, int) {
        return EffectsGraphics.CopyDrawTargetToGraph(x1, y1, x2, y2, graph);
    };
}
