/*
 * Checks the per-frame screen effects kept in GameSystemState: tone darkening and adding, the tone
 * and flash fades, hue wrapping, the filter pass and snapshots. SysState_UpdateEffects advances
 * the effects, with its frame step set through effectstest::FrameStep. The SysState_ draw
 * functions draw them, and their library calls are compared as strings in Calls. The filter tests
 * replace the graph filter service with a recorder and call the filter draw with phases 0, 1 and 2
 * around a frame. The snapshot tests replace the soft-image services with fakes that count
 * captures.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "map/GameSystemState.h"
#include "map/ScreenEffects.h"

namespace MD_FILE_LOCAL {

using effectstest::Calls;
using Strings = std::vector<std::string>;

// Each test starts from a default GameSystemState; the box calls below cover a 640 x 480 screen.
class ScreenEffectsTest : public effectstest::EffectsFixture {
protected:
    GameSystemState state;
};

TEST_F(ScreenEffectsTest, ToneDarkensNegativePartsAndAddsPositiveParts)
{
    state.tone = {-100, 0, 50};
    std::array<std::int32_t, 3> out{};
    // -100 darkens red to 255 - 100 = 155, while the other parts stay 255. When an output array is
    // given, these factors are written to it instead of drawn.
    SysState_ApplyTone(state, false, &out);
    EXPECT_EQ(out, (std::array<std::int32_t, 3>{155, 255, 255}));
    SysState_ApplyTone(state, true);
    // The draw sets the darkening as the bright value, switches to blend mode 2, restores full
    // brightness and adds the positive parts as a box of 0, 0, 50.
    EXPECT_EQ(Calls, (Strings{"bright 155 255 255", "blend 2 255", "bright 255 255 255", "box 0 0 640 480 0 0 50"}));
}

TEST_F(ScreenEffectsTest, AllPositiveToneOnlyBrightens)
{
    state.tone = {10, 20, 30};
    std::array<std::int32_t, 3> out{-1, -1, -1};
    SysState_ApplyTone(state, false, &out);
    // With no negative part, the output array is left untouched.
    EXPECT_EQ(out, (std::array<std::int32_t, 3>{-1, -1, -1}));
    SysState_ApplyTone(state, true);
    EXPECT_EQ(Calls, (Strings{"blend 2 255", "bright 255 255 255", "box 0 0 640 480 10 20 30"}));
}

TEST_F(ScreenEffectsTest, ToneWithoutPositivePartDrawsNoBox)
{
    state.tone = {-255, -1, 0};
    SysState_ApplyTone(state, true);
    EXPECT_EQ(Calls, (Strings{"blend 2 255", "bright 255 255 255"}));
}

// A fade from 0 to -255 over 10 frames stores 11 in both counters; each step shows
// target + (start - target) * left / frames, truncated toward zero.
TEST_F(ScreenEffectsTest, ToneFadeStepsAndEndsOnTarget)
{
    struct Case {
        std::int32_t frameStep;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {1, {0, -24, -47, -70, -93, -116, -140, -163, -186, -209, -232, -255}},
        {2, {0, -47, -93, -140, -186, -232, -255}},
    };
    for (const Case& c : cases) {
        effectstest::FrameStep = c.frameStep;
        GameSystemState s;
        s.toneTarget = {-255, 0, 0};
        s.toneStart = {0, 0, 0};
        s.toneFadeLeft = 11;
        s.toneFadeFrames = 11;
        std::vector<int> shown;
        // The loop stops once toneFadeLeft drops below 0, and the size cap stops a fade that never
        // ends.
        while (s.toneFadeLeft >= 0 && shown.size() < 20) {
            SysState_UpdateEffects(s);
            // With step 1, the count runs from 11 down to 0: at 10, -255 + 2550 / 11 = -255 + 231
            // = -24. With step 2, it runs 11, 9, ..., 1 (1 gives -232), and the last update, which
            // passes 0, shows the target itself.
            shown.push_back(s.tone[0]);
        }
        EXPECT_EQ(shown, c.shown) << "frame step " << c.frameStep;
        EXPECT_EQ(s.toneFadeLeft, -1);
    }
}

TEST_F(ScreenEffectsTest, ZeroFadeLengthFromASaveShowsTheTarget)
{
    state.toneTarget = {-30, 40, 0};
    state.toneStart = {100, 100, 100};
    state.toneFadeLeft = 3;
    state.toneFadeFrames = 0;
    // A frame count of 0 shows the target at once, whatever count is left.
    SysState_UpdateEffects(state);
    EXPECT_EQ(state.tone, (std::array<std::int16_t, 3>{-30, 40, 0}));
}

TEST_F(ScreenEffectsTest, FlashCountsDownAndDrawsItsShare)
{
    state.flash = {300, -5, 128};
    state.flashLeft = 5;
    state.flashFrames = 10;
    // Components are held to 0..255 (300 becomes 255, -5 becomes 0), and the alpha is 255 * 5 / 10
    // = 127.
    SysState_DrawFlash(state);
    EXPECT_EQ(Calls, (Strings{"blend 1 127", "bright 255 255 255", "box 0 0 640 480 255 0 128"}));

    effectstest::FrameStep = 2;
    // Each update subtracts the frame step (5, 3, 1, -1), and a negative count draws nothing.
    SysState_UpdateEffects(state);
    EXPECT_EQ(state.flashLeft, 3);
    SysState_UpdateEffects(state);
    SysState_UpdateEffects(state);
    EXPECT_EQ(state.flashLeft, -1);
    Calls.clear();
    SysState_DrawFlash(state);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(ScreenEffectsTest, HueWrapping)
{
    struct Case {
        std::int32_t mode, hue, wrapped;
    };
    const Case cases[] = {{0, 200, -160}, {0, -540, -180}, {0, 180, 180},  {0, -181, 179}, {0, 900, 180},
                          {1, -30, 330},  {1, -1, 359},    {1, 361, 1},    {1, 360, 360},  {2, 999, 999}};
    // Mode 0 folds by 360 into -180..180 (200 to -160, -181 to 179, 900 to 180, -540 to -180).
    // Mode 1 folds into 0..360 (-30 to 330, 361 to 1, 360 kept). Mode 2 returns the hue unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(SysState_WrapHue(c.mode, c.hue), c.wrapped) << c.mode << " " << c.hue;
}

// Holds one recorded call of the graph filter service; the defaulted comparison lets whole lists
// be compared.
struct FilterCall {
    int graph, type, a, b, c, d;
    bool operator==(const FilterCall&) const = default;
};
std::vector<FilterCall> FilterCalls;

class ScreenFilterTest : public ScreenEffectsTest {
protected:
    void SetUp() override
    {
        ScreenEffectsTest::SetUp();
        FilterCalls.clear();
        // The filter service is replaced by a recorder so its arguments can be checked, and
        // filterActive is switched on for every test in this group.
        EffectsServices.ApplyGraphFilter = [](int graph, int type, int a, int b, int c, int d) {
            FilterCalls.push_back({graph, type, a, b, c, d});
        };
        state.filterActive = 1;
    }
};

TEST_F(ScreenFilterTest, FrameIsDrawnIntoTheFilterScreenAndShownAtTheEnd)
{
    state.screenBlur = 20;
    // Phase 0 creates the 640 x 480 filter screen (handle 500) and draws into it. Phase 1 runs the
    // filters on it. Phase 2 returns to target -2 and draws the filter screen.
    SysState_DrawFilter(state, 0);
    SysState_DrawFilter(state, 1);
    SysState_DrawFilter(state, 2);
    EXPECT_EQ(Calls, (Strings{"rendertarget 640 480 0", "target 500", "target -2", "graph 0 0 500 0"}));
    // A static blur of 20: strength 2000, width 16, with no upper bound.
    EXPECT_EQ(FilterCalls, (std::vector<FilterCall>{{500, 1, 16, 2000, 0, 0}}));
}

TEST_F(ScreenFilterTest, ChangingValuesRunBetweenStartAndEnd)
{
    state.filterScreen = 7;
    // Hue from 100 to 300 (mode 0), 5 of 10 frames left: 300 + (100 - 300) * 5 / 10 = 200,
    // wrapped to -160. Blur from 30 to 20 halfway: 2000 + 10 * 5 * 100 / 10 = 2500, capped.
    state.mapHue = 300;
    state.mapHueStart = 100;
    state.mapSaturation = 40;
    state.mapSaturationStart = 0;
    state.mapHsbLeft = 5;
    state.mapHsbFrames = 10;
    state.mapBlur = 20;
    state.mapBlurStart = 30;
    state.mapBlurLeft = 5;
    state.mapBlurFrames = 10;
    SysState_DrawFilter(state, 1);
    // Saturation 40 from 0, halfway through, is 20. The HSB call (type 5) comes before the blur
    // call (type 1).
    EXPECT_EQ(FilterCalls, (std::vector<FilterCall>{{7, 5, 0, -160, 20, 0}, {7, 1, 16, 1600, 0, 0}}));

    // A small blur during a change: 4 from 0, 1 of 2 frames left: 400 - 400 / 2 = 200,
    // width 8.
    FilterCalls.clear();
    state.mapHsbLeft = state.mapHsbFrames;
    state.mapHue = state.mapSaturation = 0;
    state.mapBlur = 4;
    state.mapBlurStart = 0;
    state.mapBlurLeft = 1;
    state.mapBlurFrames = 2;
    SysState_DrawFilter(state, 1);
    // With hue and saturation set to 0, the expected list holds the blur call alone.
    EXPECT_EQ(FilterCalls, (std::vector<FilterCall>{{7, 1, 8, 200, 0, 0}}));
}

TEST_F(ScreenFilterTest, HsbModeOneRunsEvenWithNeutralValues)
{
    state.filterScreen = 7;
    state.mapHsbMode = 1;
    state.mapHue = -30;
    SysState_DrawFilter(state, 1);
    // Mode 1 wraps -30 to 330, and the call carries mode 1 as its first value.
    EXPECT_EQ(FilterCalls, (std::vector<FilterCall>{{7, 5, 1, 330, 0, 0}}));
}

TEST_F(ScreenFilterTest, WithoutFilterScreenTheFiltersAreSkipped)
{
    // A render-target result of -1 leaves filterScreen at -1: the frame goes straight to target -2
    // and no filter runs.
    effectstest::RenderTargetResult = -1;
    state.mapBlur = 3;
    state.screenBlur = 3;
    SysState_DrawFilter(state, 0);
    SysState_DrawFilter(state, 1);
    SysState_DrawFilter(state, 2);
    EXPECT_EQ(Calls, (Strings{"rendertarget 640 480 0", "target -2"}));
    EXPECT_TRUE(FilterCalls.empty());
    EXPECT_EQ(state.filterScreen, -1);
}

TEST_F(ScreenFilterTest, CountersFallByOneAndStopAtZero)
{
    // The frame step of 3 does not speed these counters. After two updates, 2 becomes 0, 1 becomes
    // 0, 0 stays 0 and 5 becomes 3.
    effectstest::FrameStep = 3;
    state.mapHsbLeft = 2;
    state.mapBlurLeft = 1;
    state.screenHsbLeft = 0;
    state.screenBlurLeft = 5;
    SysState_UpdateEffects(state);
    SysState_UpdateEffects(state);
    EXPECT_EQ(state.mapHsbLeft, 0);
    EXPECT_EQ(state.mapBlurLeft, 0);
    EXPECT_EQ(state.screenHsbLeft, 0);
    EXPECT_EQ(state.screenBlurLeft, 3);
}

TEST_F(ScreenEffectsTest, SnapshotsCaptureOncePerFrameAndOnRequest)
{
    // A static local lets the capture-free lambdas share the count.
    static int captures;
    captures = 0;
    EffectsServices.MakeXrgb8SoftImage = [](int, int) { return 40; };
    EffectsServices.CaptureDrawTargetToSoftImage = [](int, int, int, int, int) {
        ++captures;
        return 0;
    };
    // Each new graph handle is 60 plus the captures so far, so the first snapshot is 61 and the
    // next is 62.
    EffectsServices.MakeGraphFromSoftImage = [](int) { return 60 + captures; };

    // Kind 2 fills screenSnapshot, and mapSnapshot stays -1.
    EXPECT_EQ(SysState_TakeSnapshot(state, 2), 1);  // none yet
    EXPECT_EQ(state.screenSnapshot, 61);
    EXPECT_EQ(SysState_TakeSnapshot(state, 2), 0);  // exists, no request
    state.screenSnapshotRequest = 1;
    EXPECT_EQ(SysState_TakeSnapshot(state, 2), 0);  // already taken this frame
    // An update starts a new frame, so the pending request is honoured: the old snapshot 61 is
    // disposed and the request is cleared.
    SysState_UpdateEffects(state);
    EXPECT_EQ(SysState_TakeSnapshot(state, 2), 1);
    EXPECT_EQ(state.screenSnapshot, 62);
    EXPECT_EQ(state.screenSnapshotRequest, 0);
    EXPECT_EQ(Calls, (Strings{"dispose 61"}));
    EXPECT_EQ(state.mapSnapshot, -1);
}

TEST_F(ScreenEffectsTest, WithoutSoftImagesNoSnapshotIsTaken)
{
    // With the fixture's soft-image services left in place, kind 1 takes no snapshot and
    // mapSnapshot stays -1.
    EXPECT_EQ(SysState_TakeSnapshot(state, 1), 0);
    EXPECT_EQ(state.mapSnapshot, -1);
}

}  // namespace
