/*
 * Checks RuntimeState's transition, freeze, cursor-lock and interpreter-hook behaviour through the
 * RtState_ and Ev_ functions, comparing the library calls recorded in Calls with exact strings. A
 * transition runs in a fixed order: the buffers are created, an image or a plain fade is loaded,
 * StartTransition arms it, and each frame calls CountDown before DrawTransition until
 * transitionActive falls to 0. The image handles in the expectations follow the order in which
 * each test makes images, so buffers made first take 100 and 101. The fixture saves the globals
 * that some tests change and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "data/Database.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

using effectstest::Calls;
using Strings = std::vector<std::string>;

class RuntimeStateTest : public effectstest::EffectsFixture {
protected:
    void SetUp() override
    {
        EffectsFixture::SetUp();
        // Some tests write Runtime, SystemDatabase and SystemState.mapDrawing, either directly or
        // through the interpreter hooks. Saving them here and restoring them in TearDown keeps one
        // test's changes from reaching the next.
        savedRuntime = Runtime;
        savedSystemDb = SystemDatabase;
        savedMapDrawing = SystemState.mapDrawing;
        // Each test starts from a freshly constructed state, whose defaults ConstructionDefaults
        // checks.
        RtState_Construct(state);
    }
    void TearDown() override
    {
        Runtime = savedRuntime;
        SystemDatabase = savedSystemDb;
        SystemState.mapDrawing = savedMapDrawing;
        EffectsFixture::TearDown();
    }

    // The blend parameters of the plain draws until the transition ends.
    std::vector<int> RunPlainTransition()
    {
        std::vector<int> alphas;
        // The 100-frame cap ends the loop even if transitionActive never clears. Each frame counts
        // down before drawing, the same order the other tests use.
        for (int frame = 0; frame < 100 && state.transitionActive != 0; ++frame) {
            // Clearing Calls each frame means only this frame's draw is scanned.
            Calls.clear();
            RtState_CountDown(state);
            RtState_DrawTransition(state);
            // rfind at position 0 is a prefix test. The 8 characters of "blend 1 " are skipped and
            // the rest is parsed as the alpha, so "blend 1 229" gives 229.
            for (const std::string& call : Calls)
                if (call.rfind("blend 1 ", 0) == 0)
                    alphas.push_back(std::stoi(call.substr(8)));
        }
        return alphas;
    }

    RuntimeState state;
    RuntimeState savedRuntime;
    Database savedSystemDb;
    std::uint8_t savedMapDrawing = 1;
};

TEST_F(RuntimeStateTest, ConstructionDefaults)
{
    EXPECT_EQ(state.sceneIndex, 0);
    EXPECT_EQ(state.transitionPlainSetting, 1);
    EXPECT_EQ(state.transitionFramesSetting, 20);
    EXPECT_EQ(state.transitionBufferA, 0);
    EXPECT_EQ(state.cursorLock, 1);
    EXPECT_EQ(state.cursorLockAllowed, 0);
    EXPECT_EQ(state.transitionLeft, -1);
    // The layer answers as the NT family, which the text layout's font-size rule reads.
    EXPECT_EQ(state.osVersion.dwOSVersionInfoSize, 148u);
    // A size of 148 matches the ANSI OSVERSIONINFO layout, and platform id 2 is the Windows NT
    // value.
    EXPECT_EQ(state.osVersion.dwPlatformId, 2u);
    // Construction touches no library object, so nothing is recorded.
    EXPECT_TRUE(Calls.empty());
}

// TransitionLeft trails the countdown by one frame step: a 20-frame plain fade draws with
// TransitionLeft 18 down to 0, each alpha TransitionLeft * 255 / 20 truncated.
TEST_F(RuntimeStateTest, PlainTransitionAlphas)
{
    // The buffers are made first, so they take handles 100 and 101. The plain draw shows buffer
    // 100.
    RtState_CreateTransitionBuffers(state);
    // -1 selects a plain fade of 20 frames with the flag off.
    RtState_LoadTransitionImage(state, -1, 20, 0);
    ASSERT_TRUE(RtState_StartTransition(state));
    // A second start is refused while the first transition is active.
    EXPECT_FALSE(RtState_StartTransition(state));
    const std::vector<int> alphas = RunPlainTransition();
    EXPECT_EQ(alphas, (std::vector<int>{229, 216, 204, 191, 178, 165, 153, 140, 127, 114, 102, 89, 76, 63, 51, 38,
                                        25, 12, 0}));
    // After the last draw at alpha 0, the transition is inactive and transitionPlain reads -1.
    EXPECT_EQ(state.transitionActive, 0);
    EXPECT_EQ(state.transitionPlain, -1);
    // A plain fade's blend image is the current image handle (0, none): nothing to delete.
    EXPECT_EQ(state.transitionBlendImage, 0);
    EXPECT_FALSE(std::find(Calls.begin(), Calls.end(), "dispose 0") != Calls.end());
}

TEST_F(RuntimeStateTest, PlainDrawShowsTheFrozenScreen)
{
    RtState_CreateTransitionBuffers(state);
    // Freezing needs no window shown and no transition running (see the next test).
    ASSERT_TRUE(RtState_FreezeScreen(state));
    EXPECT_EQ(state.screenFrozen, 1);
    ASSERT_TRUE(RtState_StartTransition(state));
    // Starting the transition consumes the freeze flag.
    EXPECT_EQ(state.screenFrozen, 0);
    Calls.clear();
    RtState_CountDown(state);
    RtState_DrawTransition(state);
    // One countdown leaves TransitionLeft at 18 of 20, so buffer 100 draws at 18 * 255 / 20 = 229.
    EXPECT_EQ(Calls, (Strings{"bright 255 255 255", "blend 1 229", "graph 0 0 100 0"}));
}

TEST_F(RuntimeStateTest, FreezeIsRefusedWhileAWindowIsShownOrATransitionRuns)
{
    state.windowShown = 1;
    EXPECT_FALSE(RtState_FreezeScreen(state));
    state.windowShown = 0;
    state.transitionActive = 1;
    // Either condition alone refuses the freeze and records no call.
    EXPECT_FALSE(RtState_FreezeScreen(state));
    EXPECT_EQ(state.screenFrozen, 0);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(RuntimeStateTest, BlendImageTransitionBorderRisesFromZero)
{
    // With the system database's types cleared, the loaded path is the data folder alone, as
    // LoadingTransitionImages also shows.
    SystemDatabase.types.clear();
    EngineSettings.dataFolderPath = "/game/Data/";
    RtState_CreateTransitionBuffers(state);
    // Image 3 over 10 frames with the flag on turns the plain setting off. The image takes handle
    // 102, after the two buffers.
    RtState_LoadTransitionImage(state, 3, 10, 1);
    EXPECT_EQ(state.transitionPlainSetting, 0);
    EXPECT_EQ(state.transitionImage, 102);
    EXPECT_EQ(state.transitionFlagCopy, 1);
    ASSERT_TRUE(RtState_StartTransition(state));
    Calls.clear();
    RtState_DrawTransition(state);  // before the first countdown: left = total
    RtState_CountDown(state);
    RtState_DrawTransition(state);  // left 8 of 10: 255 - 204
    EXPECT_EQ(Calls, (Strings{"bright 255 255 255", "blend 1 255", "blendgraph 0 0 100 0 102 0 64",
                              "bright 255 255 255", "blend 1 255", "blendgraph 0 0 100 0 102 51 64"}));
    // The blend image is the current transition image: the end keeps it.
    RunPlainTransition();
    EXPECT_EQ(state.transitionBlendImage, 102);
    EXPECT_EQ(state.transitionImage, 102);
}

TEST_F(RuntimeStateTest, StartingDropsAnOlderRunningBlendImage)
{
    state.transitionBlendImage = 40;  // left running by an earlier transition
    state.transitionImage = 41;
    state.transitionPlainSetting = 0;
    ASSERT_TRUE(RtState_StartTransition(state));
    // Only the older image is disposed. The new blend image is taken from transitionImage, and
    // transitionPlain copies the setting of 0.
    EXPECT_EQ(Calls, (Strings{"dispose 40"}));
    EXPECT_EQ(state.transitionBlendImage, 41);
    EXPECT_EQ(state.transitionPlain, 0);
}

TEST_F(RuntimeStateTest, LoadingTransitionImages)
{
    SystemDatabase.types.clear();
    EngineSettings.dataFolderPath = "/game/Data/";
    // No buffers are made in this test, so the first load takes handle 100.
    RtState_LoadTransitionImage(state, 0, 15, 1);
    EXPECT_EQ(state.transitionImagePath, "/game/Data/");
    EXPECT_EQ(Calls, (Strings{"load /game/Data/"}));

    // -2 reloads the same path; frames and flag stay.
    Calls.clear();
    RtState_LoadTransitionImage(state, -2, 99, 0);
    // The reload disposes the previous image (100) before loading again, and the new load takes
    // 101.
    EXPECT_EQ(Calls, (Strings{"dispose 100", "load /game/Data/"}));
    EXPECT_EQ(state.transitionFramesSetting, 15);
    EXPECT_EQ(state.transitionFlagCopy, 1);

    // Any other negative number: a plain fade, nothing loaded.
    Calls.clear();
    RtState_LoadTransitionImage(state, -1, 7, 0);
    // Switching to a plain fade disposes image 101 and clears both the handle and the path.
    EXPECT_EQ(Calls, (Strings{"dispose 101"}));
    EXPECT_EQ(state.transitionImage, 0);
    EXPECT_EQ(state.transitionImagePath, "");
    EXPECT_EQ(state.transitionPlainSetting, 1);
    EXPECT_EQ(state.transitionFramesSetting, 7);

    // -2 without a path loads nothing and keeps the settings.
    Calls.clear();
    RtState_LoadTransitionImage(state, -2, 50, 1);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(state.transitionFramesSetting, 7);
    // transitionFlagCopy keeps the 0 from the -1 call rather than the 1 passed here.
    EXPECT_EQ(state.transitionFlagCopy, 0);
}

TEST_F(RuntimeStateTest, CaptureRequestRestartsTheTransition)
{
    RtState_CreateTransitionBuffers(state);
    RtState_LoadTransitionImage(state, -1, 2, 0);
    ASSERT_TRUE(RtState_StartTransition(state));
    // Countdowns 1, 0, -1 and lefts 0, -1, -2: one draw at alpha 0, then the request.
    RtState_CountDown(state);
    RtState_DrawTransition(state);
    RtState_CountDown(state);
    state.captureRequest = 1;
    Calls.clear();
    RtState_DrawTransition(state);
    // The capture copies the 640 x 480 screen into buffer 100 instead of drawing a fade step.
    EXPECT_EQ(Calls, (Strings{"bright 255 255 255", "copy 0 0 640 480 100"}));
    EXPECT_EQ(state.captureRequest, 0);
    EXPECT_EQ(state.transitionActive, 1);
    // Both counters restart at the 2-frame setting, and the transition stays active.
    EXPECT_EQ(state.transitionLeft, 2);
    EXPECT_EQ(state.transitionCountdown, 2);
}

TEST_F(RuntimeStateTest, TransitionBuffersAreWholeMultiplesOfThePixelScale)
{
    effectstest::ScreenW = 801;
    effectstest::ScreenH = 601;
    EngineSettings.pixelScale = 2;
    state.reservedCommonEvent = 12;
    // The second call disposes the first pair (100, 101) before making 102 and 103. At scale 2,
    // 801 x 601 rounds down to 800 x 600, since 801 / 2 = 400 and 400 * 2 = 800.
    RtState_CreateTransitionBuffers(state);
    RtState_CreateTransitionBuffers(state);
    EXPECT_EQ(Calls, (Strings{"blank 800 600 0", "blank 800 600 0", "dispose 100", "dispose 101",
                              "blank 800 600 0", "blank 800 600 0"}));
    // Creating the buffers resets reservedCommonEvent to -1.
    EXPECT_EQ(state.reservedCommonEvent, -1);
    EXPECT_EQ(state.transitionBufferA, 102);
    EXPECT_EQ(state.transitionBufferB, 103);
}

TEST_F(RuntimeStateTest, CursorLock)
{
    struct Case {
        int windowMode;
        std::int32_t allowed, mode, lock;
        std::string call;
    };
    // Client origin (100, 50), scale 1.5 x 2.0, screen 640 x 480.
    const Case cases[] = {
        {1, 1, 5, 1, "confine 100 50 1060 1010"},
        {1, 1, -7, 0, "release"},
        {1, 1, -1, 1, "confine 100 50 1060 1010"},
        {0, 1, 1, 1, "release"},  // full screen
        {1, 0, 1, 1, "release"},  // nothing allows the lock
    };
    // With window mode 1 and the lock allowed, modes 5 and -1 leave cursorLock at 1 and confine
    // the cursor to (100, 50)-(100 + 640 * 1.5, 50 + 480 * 2.0) = (1060, 1010), while -7 clears
    // the lock. In full screen, or without the allowance, the cursor is released even though the
    // lock reads 1.
    for (const Case& c : cases) {
        EngineSettings.windowMode = c.windowMode;
        // Each case uses a new state, so no case inherits the previous lock.
        RuntimeState s;
        s.cursorLockAllowed = c.allowed;
        Calls.clear();
        RtState_ApplyCursorLock(s, c.mode);
        EXPECT_EQ(s.cursorLock, c.lock) << c.mode;
        EXPECT_EQ(Calls, (Strings{c.call})) << c.mode;
    }
}

TEST_F(RuntimeStateTest, InterpreterHooksReachTheGlobalState)
{
    // Installs the Ev_ hooks so they act on the global Runtime, which is then constructed afresh.
    RtState_InstallServices();
    RtState_Construct(Runtime);
    Ev_SetSceneIndex(1);
    EXPECT_EQ(Runtime.sceneIndex, 1);
    Runtime.sceneIndex = -1;
    EXPECT_EQ(Ev_SceneIndex(), -1);

    // Ev_SetLiveMap maps false and true to mapDrawing 0 and 1.
    Ev_SetLiveMap(false);
    EXPECT_EQ(SystemState.mapDrawing, 0);
    Ev_SetLiveMap(true);
    EXPECT_EQ(SystemState.mapDrawing, 1);

    // The wait setting alone does not hold a freeze back; a running transition does.
    Runtime.transitionFlagCopy = 1;
    EXPECT_FALSE(Ev_TransitionPrepared());
    Runtime.transitionActive = 1;
    EXPECT_TRUE(Ev_TransitionPrepared());
    EXPECT_TRUE(Ev_TransitionRunning());

    // A capture flag of true freezes the global state's screen.
    Ev_SetCaptureFlag(true);
    EXPECT_EQ(Runtime.screenFrozen, 1);
    // The service form passes no state; the load lands in Runtime, so its 33-frame setting shows
    // there.
    EvServices.RtState_LoadTransitionImage(-1, 33, 0);
    EXPECT_EQ(Runtime.transitionFramesSetting, 33);
}

}  // namespace
