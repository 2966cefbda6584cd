// The pictures' frame: delayed commands counted in ticks and run in queue order, erases
// (at once, faded, repeated, with and without a colour), the deletion of finished
// pictures in runs, string picture text, effect counters and pattern animation.
// Expected values worked out by hand from the update rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/picture/PictureShowTestSupport.h"
#include "interpreter/EventPosition.h"

namespace MD_FILE_LOCAL {

using namespace picture_show_test;

// Runs on the global picture list, which the shared fixture clears before and after each test,
// with frame units at 1 and the scroll at zero.
class PictureUpdateTest : public PictureShowTest {
protected:
    // Pictures with these ids in the global list, each a shown square.
    static void FillList(std::initializer_list<std::int32_t> ids)
    {
        // New pictures go after any already in the list, in the order given; the index is rebuilt
        // once at the end so PicList_LowerBound sees them.
        std::int32_t position = static_cast<std::int32_t>(Pictures.pictures.size());
        for (const std::int32_t id : ids) {
            Picture& p = PicList_InsertNew(Pictures, position++, id);
            ShowArgs a;
            a.mode = 4;
            // Each is shown from <SQUARE> with mode 4 and otherwise plain-command operands, so no
            // delay.
            Show(p, "<SQUARE>", a);
        }
        PicList_RebuildIndex(Pictures);
    }

    static std::vector<std::int32_t> Ids()
    {
        std::vector<std::int32_t> ids;
        for (const Picture& p : Pictures.pictures)
            ids.push_back(p.id);
        return ids;
    }

    // Linear search by id, nullptr once the picture has been deleted; the pointer is into the
    // vector, so the tests look it up again after each update that may delete pictures.
    static Picture* Find(std::int32_t id)
    {
        for (Picture& p : Pictures.pictures) {
            if (p.id == id)
                return &p;
        }
        return nullptr;
    }
};

TEST_F(PictureUpdateTest, ADelayCountsTicksAndTheCommandRunsInTheNextUpdate)
{
    // Each update takes frameUnits, here 2, off a waiting count and runs the entries it finds at
    // zero or below: 5 becomes 3, 1 and -1, and the show runs in the fourth update.
    EngineSettings.frameUnits = 2;   // 30 frames per second
    Picture p = Fresh(1);
    ShowArgs a;
    a.mode = 4;
    a.x = 9;
    a.delay = 5;
    Show(p, "<SQUARE>", a);
    for (const std::int32_t left : {3, 1, -1}) {
        Pic_Update(p);
        ASSERT_EQ(p.delayedCommands.size(), 1u);
        EXPECT_EQ(p.delayedCommands[0][0], left);
        // Until the delayed show runs the picture stays unshown.
        EXPECT_EQ(p.unshown, 1);
    }
    Pic_Update(p);
    EXPECT_TRUE(p.delayedCommands.empty());
    EXPECT_TRUE(p.delayedTexts.empty());
    EXPECT_EQ(p.unshown, 0);
    EXPECT_EQ(p.shape, 0);
    // The show ran with its x 9, and <SQUARE> gives shape 0.
    EXPECT_EQ(p.targetX, 9.0);
}

TEST_F(PictureUpdateTest, CommandsDueTogetherRunInQueueOrder)
{
    Picture p = Fresh(1);
    ShowArgs a;
    a.mode = 4;
    // With frame units 1 the counts 1, 1 and 2 become 0, 0 and 1 after the first update; the
    // second runs both zero entries in queue order and brings the last to 0, which runs in the
    // third.
    a.delay = 1;
    Show(p, "<SQUARE>", a);
    MoveArgs m;
    m.x = 7;
    m.delay = 1;
    Move(p, m);
    m.x = 12;
    m.delay = 2;
    Move(p, m);
    Pic_Update(p);
    EXPECT_EQ(p.unshown, 1);
    Pic_Update(p);
    // The show ran first, then the first move; the second move waits one more tick.
    EXPECT_EQ(p.unshown, 0);
    EXPECT_EQ(p.targetX, 7.0);
    ASSERT_EQ(p.delayedCommands.size(), 1u);
    EXPECT_EQ(p.delayedCommands[0][0], 0);
    Pic_Update(p);
    EXPECT_EQ(p.targetX, 12.0);
    EXPECT_TRUE(p.delayedCommands.empty());
}

TEST_F(PictureUpdateTest, EntriesOfUnknownKindsAreDroppedWithoutEffect)
{
    Picture p = Fresh(1);
    // Every entry is due (count 0) but of kinds 9, 2 and 3, with text entries beside them; all
    // leave the queue in one update and none moves or erases the picture.
    p.delayedCommands = {{0, 9, 1, 2, 3}, {0, 2, 1}, {0, 3}};
    p.delayedTexts = {{""}, {""}, {""}};
    Pic_Update(p);
    EXPECT_TRUE(p.delayedCommands.empty());
    EXPECT_TRUE(p.delayedTexts.empty());
    EXPECT_EQ(p.targetX, 0.0);
    EXPECT_EQ(p.erasePending, 0);
}

TEST_F(PictureUpdateTest, AnEraseAtOnceGoesAtTheNextUpdateAndAFadedOneWhenItEnds)
{
    FillList({1, 2, 3});
    // An erase over 0 frames marks the picture removed at once; the next update of the list
    // deletes it.
    Pic_Erase(*Find(2), 0, 0, 0x1000000);
    EXPECT_EQ(Find(2)->removed, 1);
    PicList_UpdateAll();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 3}));

    // Over 30 frames the picture lasts 29 updates and goes in the 30th.
    Pic_Erase(*Find(3), 30, 0, 0x1000000);
    for (int update = 1; update < 30; ++update) {
        PicList_UpdateAll();
        ASSERT_NE(Find(3), nullptr) << update;
    }
    PicList_UpdateAll();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1}));
    // The square's name was given up by picture 3 (the release emptied the maps again).
    EXPECT_TRUE(PictureImageCache.releaseCandidates.empty());
}

TEST_F(PictureUpdateTest, EraseNowOffersTheSourceToTheRelease)
{
    // A picture never shown, given a source name and handles directly; the erase clears both
    // handles to 0 and offers the name for release under the picture's id 4.
    Picture p = Fresh(4);
    p.source = "a.png";
    p.image = 5;
    p.previousImage = 5;
    Pic_EraseNow(p);
    EXPECT_EQ(p.removed, 1);
    EXPECT_EQ(p.unshown, 1);
    EXPECT_EQ(p.image, 0);
    EXPECT_EQ(p.previousImage, 0);
    EXPECT_EQ(PictureImageCache.releaseCandidates.count("a.png"), 1u);
    EXPECT_EQ(PictureImageCache.releasingNumbers["a.png"], 4);
}

TEST_F(PictureUpdateTest, ASecondEraseDuringTheFadeChangesNothing)
{
    Picture p = Fresh(1);
    ShowArgs a;
    a.mode = 4;
    Show(p, "<SQUARE>", a);
    Pic_Erase(p, 30, 0, 0x1000000);
    for (int i = 0; i < 5; ++i)
        Pic_Update(p);
    // The fade already running keeps its 30 frames and 25 left, and the black colour, which would
    // give a tint of -255, is not applied.
    Pic_Erase(p, 10, 0, 0x000000);
    EXPECT_EQ(p.framesTotal, 30);
    EXPECT_EQ(p.framesLeft, 25);
    EXPECT_EQ(p.tintR, 0);
}

TEST_F(PictureUpdateTest, TheEraseColourIsTheTintFadedTo)
{
    struct Case {
        std::int32_t colour;
        std::int32_t r, g, b;
    };
    // Shown with red 200 %: tint (255, 0, 0).
    const Case cases[] = {
        {0x1000000, 255, 0, 0},   // bit 24: the tint stays
        {0x000000, -255, -255, -255},
        {0x64C832, 0, 255, -127},   // (100, 200, 50)
    };
    // The tints fit (percent - 100) × 255 / 100 truncated: 200 gives 255, 100 gives 0, 0 gives
    // -255 and 50 gives -127.5, taken as -127.
    for (const Case& c : cases) {
        Picture p = Fresh(1);
        ShowArgs a;
        a.mode = 4;
        a.colour = 0xC86464;
        Show(p, "<SQUARE>", a);
        Pic_Erase(p, 10, 0, c.colour);
        // startTint keeps the tint the show set, where the fade toward the erase colour begins;
        // the picture is only pending removal until the fade ends.
        EXPECT_EQ(p.startTintR, 255);
        EXPECT_EQ(p.startTintG, 0);
        EXPECT_EQ(p.tintR, c.r);
        EXPECT_EQ(p.tintG, c.g);
        EXPECT_EQ(p.tintB, c.b);
        EXPECT_EQ(p.erasePending, 1);
        EXPECT_EQ(p.removed, 0);
    }
}

TEST_F(PictureUpdateTest, AnErasedPictureWithADelayedShowStaysUntilTheShowRuns)
{
    FillList({1, 2});
    Picture& p = *Find(2);
    // Erased at once, then given a show delayed two ticks; the queued show keeps the picture in
    // the list while it is marked removed.
    Pic_Erase(p, 0, 0, 0x1000000);
    ShowArgs a;
    a.mode = 4;
    a.x = 33;
    a.delay = 2;
    Show(p, "<LINE>", a);
    // The count goes 2 to 1, then 1 to 0, and the third update runs the show.
    PicList_UpdateAll();
    ASSERT_NE(Find(2), nullptr);
    EXPECT_EQ(Find(2)->removed, 1);
    PicList_UpdateAll();
    ASSERT_NE(Find(2), nullptr);
    PicList_UpdateAll();   // the show runs and brings the picture back
    ASSERT_NE(Find(2), nullptr);
    EXPECT_EQ(Find(2)->removed, 0);
    // <LINE> gives shape 1, where <SQUARE> gives 0.
    EXPECT_EQ(Find(2)->shape, 1);
    EXPECT_EQ(Find(2)->targetX, 33.0);
    PicList_UpdateAll();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 2}));

    // A delayed erase of a removed picture keeps it until the erase has run.
    Pic_Erase(*Find(2), 0, 0, 0x1000000);
    // The second erase is delayed one tick: the first update only counts it down, the second runs
    // it and the picture goes in that same update.
    Pic_Erase(*Find(2), 0, 1, 0x1000000);
    PicList_UpdateAll();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 2}));
    PicList_UpdateAll();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1}));
}

TEST_F(PictureUpdateTest, FinishedPicturesGoInRunsAndTheRestUpdateOnce)
{
    struct Case {
        std::vector<std::int32_t> removed;
        std::vector<std::int32_t> left;
    };
    // Runs at the start, at the end, alternating and covering the whole list, each from six
    // pictures with 10 frames left.
    const Case cases[] = {
        {{2, 3, 4}, {1, 5, 6}},
        {{5, 6}, {1, 2, 3, 4}},
        {{1, 3, 5}, {2, 4, 6}},
        {{1, 2, 3, 4, 5, 6}, {}},
    };
    for (const Case& c : cases) {
        PicList_Clear(Pictures, false);
        FillList({1, 2, 3, 4, 5, 6});
        for (Picture& p : Pictures.pictures) {
            p.framesLeft = 10;
            p.framesTotal = 10;
        }
        for (const std::int32_t id : c.removed)
            Find(id)->removed = 1;
        // One update deletes every removed picture and takes exactly one frame off each survivor.
        PicList_UpdateAll();
        EXPECT_EQ(Ids(), c.left);
        for (const Picture& p : Pictures.pictures)
            EXPECT_EQ(p.framesLeft, 9) << p.id;
        // The index is rebuilt: searches find the survivors.
        for (std::size_t i = 0; i < c.left.size(); ++i)
            EXPECT_EQ(PicList_LowerBound(c.left[i]), static_cast<std::int32_t>(i));
    }
}

TEST_F(PictureUpdateTest, StringPictureTextAdvancesByItsSpeedAndWaits)
{
    EngineSettings.frameUnits = 2;
    Picture p = Fresh(1);
    p.isStringPicture = 1;
    p.textLayout.speed = 45.0;     // 3 units per frame at 2 ticks
    p.textLayout.waitFrames = 3;   // two frames of waiting
    std::vector<double> shown;
    for (int i = 0; i < 4; ++i) {
        Pic_Update(p);
        shown.push_back(p.textLayout.shown);
    }
    EXPECT_EQ(shown, (std::vector<double>{0, 0, 3, 6}));
    // previousShown holds the amount before the last advance, 3 after the step to 6.
    EXPECT_EQ(p.textLayout.previousShown, 3);
    // The key stop flag holds the text where it is.
    p.textLayout.keyStopFlag = 1;
    Pic_Update(p);
    EXPECT_EQ(p.textLayout.shown, 6);
    p.textLayout.keyStopFlag = 0;
    p.textLayout.speed = 1e12;
    // A huge speed is held to 50000000 shown in one update.
    Pic_Update(p);
    EXPECT_EQ(p.textLayout.shown, 50000000.0);
}

TEST_F(PictureUpdateTest, PatternAnimationThereAndBack)
{
    Picture p = Fresh(1);
    PictureEffectState& e = p.effects;
    e.animFirst = 1;
    e.animLast = 3;
    e.animPattern = 1;
    e.animStep = 2;
    e.animCounter = 2;
    // animCounter counts updates down and the pattern moves one step in the update where it
    // reaches 0, then reloads from animStep, so 2 gives a new pattern every second update; mode 2
    // turns back at either end, so 3 is followed by 2 and 1 by 2.
    e.animMode = 2;
    std::vector<std::int32_t> patterns;
    for (int i = 0; i < 12; ++i) {
        Pic_Update(p);
        patterns.push_back(p.pattern);
    }
    EXPECT_EQ(patterns, (std::vector<std::int32_t>{1, 2, 2, 3, 3, 2, 2, 1, 1, 2, 2, 3}));

    // Once: from 1 to 3 and stop there.
    Picture once = Fresh(2);
    once.effects.animFirst = 1;
    once.effects.animLast = 3;
    once.effects.animPattern = 1;
    once.effects.animStep = 1;
    once.effects.animCounter = 1;
    // Mode 0 stops at the last pattern and zeroes animStep.
    once.effects.animMode = 0;
    patterns.clear();
    for (int i = 0; i < 4; ++i) {
        Pic_Update(once);
        patterns.push_back(once.pattern);
    }
    EXPECT_EQ(patterns, (std::vector<std::int32_t>{2, 3, 3, 3}));
    EXPECT_EQ(once.effects.animStep, 0);

    // Loop, counting down: 3, 2, 1, back to 3.
    Picture loop = Fresh(3);
    loop.effects.animFirst = 3;
    loop.effects.animLast = 1;
    loop.effects.animPattern = 3;
    loop.effects.animStep = 1;
    loop.effects.animCounter = 1;
    // With first above last the steps count down; mode 1 goes from the last straight back to the
    // first.
    loop.effects.animMode = 1;
    patterns.clear();
    for (int i = 0; i < 4; ++i) {
        Pic_Update(loop);
        patterns.push_back(loop.pattern);
    }
    EXPECT_EQ(patterns, (std::vector<std::int32_t>{2, 1, 3, 2}));
}

TEST_F(PictureUpdateTest, EffectCountersRunDownAndSettle)
{
    Picture p = Fresh(1);
    PictureEffectState& e = p.effects;
    e.flashLeft = 2;
    e.shakeCount = 2;
    e.shakeHalfPeriod = 1;
    // The shake counter runs from 2 to 1; when it runs out the count drops by one and the counter
    // starts again at 2, twice the half period.
    e.shakeCounter = 2;
    e.focusZoom = 150;
    e.focusLeft = 1;
    e.blinkPeriod = 2;
    e.scaleX = 120;
    e.scaleLeft = 1;
    e.turn = 90;
    e.turnLeft = 1;
    Pic_Update(p);
    EXPECT_EQ(e.flashLeft, 1);
    EXPECT_EQ(e.shakeCounter, 1);
    EXPECT_EQ(e.shakeCount, 2);
    // The start values of focus, scale and turn are taken from their targets in the first update.
    EXPECT_EQ(e.startFocusZoom, 150);
    EXPECT_EQ(e.blinkCounter, 1);
    EXPECT_EQ(e.startScaleX, 120);
    EXPECT_EQ(e.startTurn, 90);
    EXPECT_EQ(p.effectActive1, 0);
    EXPECT_EQ(p.effectActive2, 1);
    EXPECT_EQ(p.effectActive3, 1);
    Pic_Update(p);
    EXPECT_EQ(e.flashLeft, 0);
    EXPECT_EQ(e.shakeCount, 1);
    EXPECT_EQ(e.shakeCounter, 2);
    EXPECT_EQ(e.blinkCounter, 2);
    Pic_Update(p);
    Pic_Update(p);
    EXPECT_EQ(e.shakeCount, 0);
    EXPECT_EQ(e.blinkCounter, 0);   // mode 0 runs over twice the period

    // An endless shake swings between two counts and never runs out.
    Picture endless = Fresh(2);
    // A count above 100000 never runs out: from 100001 it drops to 100000 and two updates later is
    // put back to 100001, so the four values repeat.
    endless.effects.shakeCount = 100001;
    endless.effects.shakeHalfPeriod = 1;
    std::vector<std::int32_t> counts;
    for (int i = 0; i < 6; ++i) {
        Pic_Update(endless);
        counts.push_back(endless.effects.shakeCount);
    }
    EXPECT_EQ(counts, (std::vector<std::int32_t>{100000, 100000, 100001, 100001, 100000, 100000}));
}

TEST_F(PictureUpdateTest, ExtremeValuesOfASavedRecordNeverOverflow)
{
    // A save may hold any 32-bit value in the counters; updates, moves and shows on such
    // a record must stay defined (the sanitizers check every step).
    Picture p = Fresh(1);
    // framesTotal 0 beside a negative framesLeft, and counters at both ends of the 32-bit range.
    p.framesLeft = INT32_MIN;
    p.framesTotal = 0;
    p.partWidth = INT32_MIN;
    p.partHeight = INT32_MAX;
    p.anchor = 1;
    PictureEffectState& e = p.effects;
    e.shakeCount = 5;
    e.shakeCounter = INT32_MIN;
    e.shakeHalfPeriod = INT32_MAX;
    e.breatheFrames = INT32_MAX;
    e.breatheCounter = INT32_MIN;
    e.breathePause = INT32_MIN;
    e.animStep = 1;
    e.animCounter = INT32_MIN;
    e.animFirst = INT32_MIN;
    e.animLast = INT32_MIN + 1;
    e.animPattern = INT32_MAX;
    e.animMode = 0;
    e.blinkPeriod = INT32_MAX;
    e.blinkCounter = INT32_MAX;
    for (int i = 0; i < 3; ++i)
        Pic_Update(p);
    EXPECT_EQ(p.framesLeft, -1);
    EXPECT_EQ(e.animPattern, INT32_MAX);
    EXPECT_EQ(e.shakeCounter, INT32_MAX - 2);
    EXPECT_EQ(e.blinkCounter, 2);

    p.framesLeft = INT32_MIN;
    MoveArgs m;
    m.x = INT32_MAX;
    m.relative = 1;
    // A relative move by INT32_MAX on a record whose frame count is INT32_MIN.
    Move(p, m);
    p.image = 7;   // as if shown before: the anchor compensation runs
    p.framesLeft = INT32_MIN;
    ShowArgs a;
    a.mode = 4;
    a.anchor = 4;
    Show(p, "<SQUARE>", a);
    // Anchor 4 after anchor 1 with an image set: the compensated show still lands on x 0.
    EXPECT_EQ(p.targetX, 0.0);
    p.framesLeft = INT32_MIN;
    p.erasePending = 1;
    // A pending erase with framesLeft at INT32_MIN finishes in one update and marks the picture
    // removed.
    Pic_Update(p);
    EXPECT_EQ(p.removed, 1);
}

TEST_F(PictureUpdateTest, ADelayedCommandLogsItsWatchLineWhenItRuns)
{
    // Test play, level 1 and a watch on picture 1: the delayed move stores its watch line beside
    // it as a second text.
    EngineSettings.testPlay = 1;
    EvDebugOutput.level = 1;
    EvDebugOutput.pictureWatches = {1};
    Picture p = Fresh(1);
    MoveArgs m;
    m.delay = 1;
    Move(p, m);
    ASSERT_EQ(p.delayedTexts.size(), 1u);
    ASSERT_EQ(p.delayedTexts[0].size(), 2u);
    ASSERT_FALSE(p.delayedTexts[0][1].empty());
    Pic_Update(p);
    // The first update only counts the delay down, so nothing is logged yet; the line appears when
    // the move runs, ends in CR LF and marks the output changed.
    EXPECT_TRUE(EvDebugOutput.text.empty());
    Pic_Update(p);
    EXPECT_EQ(EvDebugOutput.text.rfind("# PictureWatch=> 1 <Move/D>\r\n     -->[", 0), 0u) << EvDebugOutput.text;
    EXPECT_EQ(EvDebugOutput.text.substr(EvDebugOutput.text.size() - 2), "\r\n");
    EXPECT_TRUE(EvDebugOutput.changed);

    // Not watched: nothing queued beside the text, nothing logged.
    EvDebugOutput.text.clear();
    Picture other = Fresh(2);
    Move(other, m);
    Pic_Update(other);
    Pic_Update(other);
    EXPECT_TRUE(EvDebugOutput.text.empty());
}

}  // namespace
