// The range commands (show, effects, copy) and the single-picture effects.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MdGraphicsScreen.h"
#include "data/EngineSettings.h"
#include "engine/picture/DataImageTestSupport.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureRange.h"
#include "picture/PictureShow.h"
#include "picture/PictureSources.h"

namespace MD_FILE_LOCAL {

using data_image_test::Reports;

// Tests match this text as the start of the report, with "\n<first> - <last>\n" after it, through
// rfind(..., 0) == 0.
const std::string WarnText =
    "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！";

// Empties the global list and fixes the event position at {4, -1, 9} on map 12 so that
// ExpectShownHere can check the place a command stamps on each picture it shows or copies. It also
// saves the interpreter, the map number and the movie hooks and puts them back in TearDown.
class PictureRangeTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        PicList_Clear(Pictures, true);
        savedPosition_ = Ev_Position;
        savedInterpreter_ = RunningInterpreter;
        savedMap_ = Map_Current().mapNumber;
        savedMovie_ = PictureMovieHooks;
        RunningInterpreter = nullptr;
        Ev_Position = EvPosition{4, -1, 9};
        Map_Current().mapNumber = 12;
        // One engine unit per frame, so effect lengths pass through unchanged.
        // FramesAreCountedInGameFrames sets 2 to see them halved.
        EngineSettings.frameUnits = 1;
    }

    void TearDown() override
    {
        // Filtered pictures hold private copies in privateScreen, so they are released here before
        // the records that name them are cleared.
        for (Picture& picture : Pictures.pictures)
            Pic_ReleasePrivateScreen(picture);
        PicList_Clear(Pictures, true);
        PictureImageCache = PictureImageCacheRecord{};
        Ev_Position = savedPosition_;
        RunningInterpreter = savedInterpreter_;
        Map_Current().mapNumber = savedMap_;
        PictureMovieHooks = savedMovie_;
        DataImageTest::TearDown();
    }

    // Shows "<SQUARE>" as a 60 x 40 figure over first..last.
    static void ShowSquares(std::int32_t first, std::int32_t last)
    {
        // Every range test that shows pictures goes through this one call, so the expected shape 0
        // and unshown 0 come from these arguments.
        Pic_ShowRange(first, last, 60, 40, 20, 20, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0,
                      PicShowMode_Figure, "<SQUARE>");
    }

    // Pictures with these ids, default records, in order.
    static void MakeList(const std::vector<std::int32_t>& ids)
    {
        // Appends at the end without a search, so ids must be passed in ascending order. The index
        // is rebuilt once after all of them.
        for (const std::int32_t id : ids)
            PicList_InsertNew(Pictures, static_cast<std::int32_t>(Pictures.pictures.size()), id);
        PicList_RebuildIndex(Pictures);
    }

    static std::vector<std::int32_t> Ids()
    {
        std::vector<std::int32_t> ids;
        for (const Picture& picture : Pictures.pictures)
            ids.push_back(picture.id);
        return ids;
    }

    static Picture& ById(std::int32_t id)
    {
        for (Picture& picture : Pictures.pictures) {
            // Removed pictures are skipped, so after a copy that erased an older picture with the
            // same id, the live one is found.
            if (picture.id == id && picture.removed == 0)
                return picture;
        }
        // On a miss the test is marked failed and the front picture is returned only to give the
        // caller a reference.
        ADD_FAILURE() << "no picture " << id;
        return Pictures.pictures.front();
    }

    static void ExpectShownHere(const Picture& picture)
    {
        EXPECT_EQ(picture.shownMap, 12) << picture.id;
        EXPECT_EQ(picture.shownEvent, 4) << picture.id;
        EXPECT_EQ(picture.shownCommon, -1) << picture.id;
        EXPECT_EQ(picture.shownLine, 9) << picture.id;
    }

    EvPosition savedPosition_;
    EventInterpreter* savedInterpreter_ = nullptr;
    std::int32_t savedMap_ = -1;
    PictureMovieHookTable savedMovie_;
};

// Ids 5 and 7 are new and go in at their sorted positions, while 6 is reused in place, which is
// why its flash colour of 77 survives. Picture 2 lies outside the range and keeps shownLine -1. An
// indexCount of 5 shows the index was rebuilt after the inserts.
TEST_F(PictureRangeTest, ARangeShowCreatesTheMissingPicturesAndReusesTheOthers)
{
    MakeList({2, 6, 9});
    ById(6).effects.flashColour = 77;   // a field the show leaves alone

    ShowSquares(5, 7);

    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{2, 5, 6, 7, 9}));
    EXPECT_EQ(ById(6).effects.flashColour, 77);
    for (const std::int32_t id : {5, 6, 7}) {
        const Picture& picture = ById(id);
        EXPECT_EQ(picture.shape, 0) << id;
        EXPECT_EQ(picture.unshown, 0) << id;
        ExpectShownHere(picture);
    }
    EXPECT_EQ(ById(2).shownLine, -1);
    EXPECT_EQ(Pictures.indexCount, 5);
    EXPECT_TRUE(Reports().empty());
}

// 0..9999 is 10000 numbers and draws no report. 0..10000 is 10001 numbers, draws exactly one
// report, and still shows every picture.
TEST_F(PictureRangeTest, ARangeOf10000OrMoreNumbersIsWarnedAboutAndShownInFull)
{
    ShowSquares(0, 9999);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Pictures.pictures.size(), 10000u);
    PicList_Clear(Pictures, true);

    ShowSquares(0, 10000);

    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].rfind(WarnText + "\n0 - 10000\n", 0), 0u) << Reports()[0];
    EXPECT_EQ(Pictures.pictures.size(), 10001u);
    EXPECT_EQ(Pictures.pictures.back().id, 10000);
}

TEST_F(PictureRangeTest, AHugeRangeStopsBeforeTheListPasses100000Pictures)
{
    Pictures.pictures.reserve(100000);
    // Ids 0..99997 are already listed. The range reuses 99996 and 99997, adds 99998 and 99999, and
    // stops at 100000 pictures even though its end is 2000000000.
    Pictures.pictures.resize(99998);
    for (std::size_t i = 0; i < Pictures.pictures.size(); ++i) {
        Picture_Construct(Pictures.pictures[i]);
        Pictures.pictures[i].id = static_cast<std::int32_t>(i);
    }
    PicList_RebuildIndex(Pictures);

    ShowSquares(99996, 2000000000);

    ASSERT_EQ(Pictures.pictures.size(), 100000u);
    EXPECT_EQ(Pictures.pictures.back().id, 99999);
    EXPECT_EQ(Pictures.pictures.back().shape, 0);
    // The span warning, then the stop.
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].rfind(WarnText + "\n99996 - 2000000000\n", 0), 0u);
}

TEST_F(PictureRangeTest, CopyOverARange)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> list;
        std::int32_t first, last, source;
        bool eraseSource;
        std::vector<std::int32_t> ids;        // after the copy, erased ones included
        std::vector<std::int32_t> removed;    // positions erased
    };
    // In "over 1..5" the copy of 3 is inserted at its lower bound, position 2, and the old source
    // at position 3 is flagged removed whether or not eraseSource is set. In "over existing
    // pictures" the list {3, 5, 6} becomes {3, 5, 5, 6, 6}: new copies sit at positions 1 and 3,
    // and the old 5 and 6 (positions 2 and 4) and the source (position 0) are flagged.
    const Case cases[] = {
        {"over 1..5", {3}, 1, 5, 3, false, {1, 2, 3, 3, 4, 5}, {3}},
        {"over 1..5, source erased", {3}, 1, 5, 3, true, {1, 2, 3, 3, 4, 5}, {3}},
        {"the source alone", {3}, 3, 3, 3, false, {3}, {}},
        {"a missing source", {3}, 1, 5, 4, false, {3}, {}},
        {"around other pictures", {0, 3, 8}, 6, 7, 3, false, {0, 3, 6, 7, 8}, {}},
        {"over existing pictures", {3, 5, 6}, 5, 6, 3, true, {3, 5, 5, 6, 6}, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeList(c.list);
        for (Picture& picture : Pictures.pictures)
            picture.effects.blinkColour = picture.id == c.source ? 55 : 0;

        Pic_CopyRange(c.first, c.last, c.source, c.eraseSource);

        EXPECT_EQ(Ids(), c.ids);
        for (std::size_t i = 0; i < Pictures.pictures.size(); ++i) {
            const Picture& picture = Pictures.pictures[i];
            const bool erased = std::find(c.removed.begin(), c.removed.end(), static_cast<std::int32_t>(i)) !=
                                c.removed.end();
            EXPECT_EQ(picture.removed, erased ? 1 : 0) << i;
            // Copies are checked only in cases where the list grew. In the cases that leave the
            // length unchanged nothing was copied.
            const bool copy = !erased && picture.id >= c.first && picture.id <= c.last &&
                              !(c.list.size() == Ids().size());
            if (copy) {
                EXPECT_EQ(picture.effects.blinkColour, 55) << i;
                ExpectShownHere(picture);
            }
        }
        // MakeList appends, so each case must start from an empty list.
        PicList_Clear(Pictures, true);
    }
}

TEST_F(PictureRangeTest, CopiesOfAFilteredPictureOwnPrivateCopiesThatOutliveTheSource)
{
    WriteImage("a.png", 16, 16);
    MakeList({3});
    Picture& source = Pictures.pictures[0];
    source.source = "a.png";
    ASSERT_TRUE(Pic_LoadImage(source, 1, 1, "a.png"));
    const int shared = source.image;
    // Effect 24 records the filter {3, 0, 0, 0, 0} and gives the source its own private copy.
    Pic_ApplyEffect(source, 24, 0, 0, 0, 0);
    ASSERT_NE(source.privateScreen, -1);

    // Ids 1 and 2 are inserted before the source, which ends up at position 2 and is flagged
    // removed.
    Pic_CopyRange(1, 2, 3, true);

    ASSERT_EQ(Ids(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Pictures.pictures[2].removed, 1);
    std::vector<int> screens;
    for (int i = 0; i < 2; ++i) {
        const Picture& copy = Pictures.pictures[static_cast<std::size_t>(i)];
        EXPECT_NE(copy.privateScreen, -1);
        EXPECT_EQ(copy.image, copy.privateScreen);
        EXPECT_EQ(copy.savedImage, shared);
        EXPECT_EQ(copy.filters, (std::vector<std::vector<std::int32_t>>{{3, 0, 0, 0, 0}}));
        int width = 0;
        int height = 0;
        // A query result of 0 on each copy's image shows that the graph is still valid after its
        // source was erased.
        EXPECT_EQ(MdLib::QueryGraphSize(copy.image, &width, &height), 0);
        screens.push_back(copy.privateScreen);
    }
    EXPECT_NE(screens[0], screens[1]);
}

TEST_F(PictureRangeTest, EffectsOverARangeReachOnlyItsPictures)
{
    MakeList({5, 10, 15, 20, 25});

    // Code 1001 sets the effect flag on 10..20, which covers positions 1..3. Code 14 with p1 50
    // then reaches only picture 15, the single id inside 12..18.
    Pic_ApplyEffectRange(10, 20, 1001, 0, 0, 0, 0);
    Pic_ApplyEffectRange(12, 18, 14, 50, 0, 0, 0);

    const std::vector<std::int32_t> masks = {0, 1, 1, 1, 0};
    const std::vector<std::int32_t> fades = {0, 0, 50, 0, 0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Pictures.pictures[i].effectFlag, masks[i]) << i;
        EXPECT_EQ(Pictures.pictures[i].effects.fade, fades[i]) << i;
    }
    // The cursor is left at position 2, where picture 15 sits. That position is also the lower
    // bound of 12.
    EXPECT_EQ(Pictures.searchCursor, 2);

    // Code 1002 clears the flags again, here over a range wider than the whole list.
    Pic_ApplyEffectRange(0, 100, 1002, 0, 0, 0, 0);
    for (const Picture& picture : Pictures.pictures)
        EXPECT_EQ(picture.effectFlag, 0);

    // Codes 15 and 16 copy picture p1.
    Pic_ApplyEffectRange(30, 31, 16, 25, 0, 0, 0);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{5, 10, 15, 20, 25, 30, 31}));
    // In this call code 16 also flags picture 25, its source, as removed.
    EXPECT_EQ(Pictures.pictures[4].removed, 1);
}

// The effect state after one effect on a fresh picture (or one prepared by setup).
struct EffectCase {
    const char* what;
    std::int32_t code, p1, p2, p3, frames;
    // May be null when a fresh constructed picture is the starting state. expect is always called.
    void (*setup)(Picture&);
    void (*expect)(const Picture&);
};

// Packs channels as 0xRRGGBB, for example Pack(0, 100, 200) = 0 + 25600 + 200 = 25800.
std::int32_t Pack(std::int32_t r, std::int32_t g, std::int32_t b)
{
    return r * 65536 + g * 256 + b;
}

TEST_F(PictureRangeTest, SinglePictureEffects)
{
    const EffectCase cases[] = {
        {"flash", 0, -200, 0, 200, 30, nullptr,
         [](const Picture& p) {
             // The expected channels fit 100 + p / 2 held in 0..200: -200 gives 0, 0 gives 100 and
             // 200 gives 200.
             EXPECT_EQ(p.effects.flashColour, Pack(0, 100, 200));
             EXPECT_EQ(p.effects.flashFrames, 30);
             EXPECT_EQ(p.effects.flashLeft, 30);
         }},
        {"colour change during a change", 1, -50, 50, 300, 8,
         [](Picture& p) {
             p.effects.colour = Pack(200, 100, 0);
             p.effects.startColour = Pack(0, 100, 200);
             p.effects.colourFrames = 4;
             p.effects.colourLeft = 1;
         },
         [](const Picture& p) {
             // The new start is the colour in effect now: 200 + (0 - 200) * 1 / 4 = 150 for red
             // and 0 + 200 * 1 / 4 = 50 for blue. In the new target, 300 is held at 200.
             EXPECT_EQ(p.effects.startColour, Pack(150, 100, 50));
             EXPECT_EQ(p.effects.colour, Pack(75, 125, 200));
             EXPECT_EQ(p.effects.colourLeft, 8);
         }},
        {"shift from halfway", 2, -10, 20, 0, 6,
         [](Picture& p) {
             p.effects.shiftX = 100;
             p.effects.shiftY = -40;
             p.effects.shiftFrames = 10;
             p.effects.shiftLeft = 5;
         },
         [](const Picture& p) {
             // Halfway through a 10-frame shift of 100 the start becomes 50, and -40 gives -20.
             EXPECT_EQ(p.effects.startShiftX, 50);
             EXPECT_EQ(p.effects.startShiftY, -20);
             EXPECT_EQ(p.effects.shiftX, -10);
             EXPECT_EQ(p.effects.shiftY, 20);
             EXPECT_EQ(p.effects.shiftFrames, 6);
         }},
        {"endless shake", 3, 4, 5, 100001, 0, nullptr,
         [](const Picture& p) {
             EXPECT_EQ(p.effects.shakeCount, 100001);
             EXPECT_EQ(p.effects.shakeHalfPeriod, 1);
             EXPECT_EQ(p.effects.shakeCounter, 2);
         }},
        {"focus zoom from none", 4, 320, 240, 200, 10, nullptr,
         [](const Picture& p) {
             // With no zoom running, the start is zoom 100 at the new focus point.
             EXPECT_EQ(p.effects.startFocusZoom, 100);
             EXPECT_EQ(p.effects.startFocusX, 320);
             EXPECT_EQ(p.effects.startFocusY, 240);
             EXPECT_EQ(p.effects.focusZoom, 200);
         }},
        {"focus zoom from a zoom", 4, 320, 240, 50, 10,
         [](Picture& p) {
             p.effects.focusZoom = 200;
             p.effects.focusX = 100;
             p.effects.focusY = 80;
         },
         [](const Picture& p) {
             // With a zoom running, the start takes the current zoom and focus, while the focus
             // target moves to (320, 240).
             EXPECT_EQ(p.effects.startFocusZoom, 200);
             EXPECT_EQ(p.effects.startFocusX, 100);
             EXPECT_EQ(p.effects.startFocusY, 80);
             EXPECT_EQ(p.effects.focusX, 320);
         }},
        {"saw-tooth blink", 6, 0, 0, 0, 12, nullptr,
         [](const Picture& p) {
             EXPECT_EQ(p.effects.blinkColour, Pack(100, 100, 100));
             EXPECT_EQ(p.effects.blinkPeriod, 12);
             EXPECT_EQ(p.effects.blinkMode, 1);
         }},
        {"zoom pulse", 7, 10, 20, 5, 15, nullptr,
         [](const Picture& p) {
             // The counter is twice the 15 frames, and p3 becomes the pause.
             EXPECT_EQ(p.effects.breatheCounter, 30);
             EXPECT_EQ(p.effects.breathePause, 5);
         }},
        {"animation there and back", 10, 1, 3, 0, 10, nullptr,
         [](const Picture& p) {
             EXPECT_EQ(p.effects.animPattern, 1);
             EXPECT_EQ(p.effects.animLast, 3);
             EXPECT_EQ(p.effects.animCounter, 10);
             EXPECT_EQ(p.effects.animStep, 10);
             EXPECT_EQ(p.effects.animMode, 2);
         }},
        {"extra zoom from halfway", 12, 300, 50, 0, 4,
         [](Picture& p) {
             p.effects.scaleX = 200;
             p.effects.scaleFrames = 2;
             p.effects.scaleLeft = 1;
         },
         [](const Picture& p) {
             // The start is 200 + (100 - 200) * 1 / 2 = 150. The y scale, which was never set,
             // starts at 100.
             EXPECT_EQ(p.effects.startScaleX, 150);
             EXPECT_EQ(p.effects.startScaleY, 100);
             EXPECT_EQ(p.effects.scaleX, 300);
         }},
        {"extra angle with frames left but no length", 13, 900, 0, 0, 0,
         [](Picture& p) {
             p.effects.turn = 100;
             p.effects.startTurn = 0;
             p.effects.turnLeft = 1;
         },
         [](const Picture& p) {
             // A length of 0 with one frame left would divide by zero. Counted as 1, it gives 100
             // + (0 - 100) * 1 / 1 = 0.
             EXPECT_EQ(p.effects.startTurn, 0);   // the length counts as 1
             EXPECT_EQ(p.effects.turn, 900);
         }},
        {"colour pulse", 17, 200, 200, -200, 20, nullptr,
         [](const Picture& p) { EXPECT_EQ(p.effects.pulseColour, Pack(200, 200, 0)); }},
        {"reset", 25, 0, 0, 0, 0,
         [](Picture& p) {
             p.effects.animMode = 1;
             p.effects.animStep = 5;
             p.effects.scaleX = 300;
             p.effects.colour = 0;
             p.effectActive2 = 1;
             p.pattern = 3;
             p.effectFlag = 1;
             p.filters = {{3, 0, 0, 0, 0}};
         },
         [](const Picture& p) {
             // A reset puts the effect state back to its defaults (colour 100 on each channel,
             // scale 100) but keeps the pattern, the effect flag and the filter list.
             EXPECT_EQ(p.effects.animStep, 0);
             EXPECT_EQ(p.effects.scaleX, 100);
             EXPECT_EQ(p.effects.colour, Pack(100, 100, 100));
             EXPECT_EQ(p.effectActive2, 0);
             EXPECT_EQ(p.pattern, 3);
             EXPECT_EQ(p.effectFlag, 1);
             EXPECT_EQ(p.filters.size(), 1u);
         }},
        {"blur on a string picture", 23, 10, 0, 0, 0, [](Picture& p) { p.isStringPicture = 1; },
         [](const Picture& p) { EXPECT_TRUE(p.filters.empty()); }},
        {"blur on a shape", 23, 10, 0, 0, 0, [](Picture& p) { p.shape = 0; },
         [](const Picture& p) { EXPECT_TRUE(p.filters.empty()); }},
        {"blur on a movie", 23, 10, 0, 0, 0, [](Picture& p) { p.isMovie = 1; },
         [](const Picture& p) { EXPECT_TRUE(p.filters.empty()); }},
        {"unknown code", 99, 1, 2, 3, 4, nullptr,
         [](const Picture& p) {
             Picture fresh;
             Picture_Construct(fresh);
             EXPECT_EQ(p.effects.flashColour, fresh.effects.flashColour);
             EXPECT_EQ(p.effects.colour, fresh.effects.colour);
         }},
    };
    // Each case starts from a freshly constructed picture, so no effect state carries over between
    // cases.
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture;
        Picture_Construct(picture);
        if (c.setup != nullptr)
            c.setup(picture);
        Pic_ApplyEffect(picture, c.code, c.p1, c.p2, c.p3, c.frames);
        c.expect(picture);
    }
}

TEST_F(PictureRangeTest, FramesAreCountedInGameFrames)
{
    EngineSettings.frameUnits = 2;
    const std::int32_t frames[] = {0, 1, 2, 3, 31};
    // Frames are halved with truncation, but a nonzero length never drops below 1: 1 gives 1, 3
    // gives 1, 31 gives 15.
    const std::int32_t expected[] = {0, 1, 1, 1, 15};
    for (int i = 0; i < 5; ++i) {
        Picture picture;
        Picture_Construct(picture);
        Pic_ApplyEffect(picture, 14, 10, 0, 0, frames[i]);
        EXPECT_EQ(picture.effects.fadeFrames, expected[i]) << frames[i];
    }
}

std::vector<std::string>& MovieCalls()
{
    // A function-local static lets the capture-less hook lambdas below record their calls.
    static std::vector<std::string> calls;
    return calls;
}

TEST_F(PictureRangeTest, MovieEffectsRecordTheirValuesAndCallTheMovie)
{
    MovieCalls().clear();
    PictureMovieHooks.SetGraphMoviePlayRate = [](int graph, double rate) {
        // The rate is logged times 100, so "rate 42 150" means a play rate of 1.5.
        MovieCalls().push_back("rate " + std::to_string(graph) + " " + std::to_string(static_cast<int>(rate * 100)));
        return 0;
    };
    PictureMovieHooks.PlayGraphMovie = [](int graph, int type, int) {
        MovieCalls().push_back("play " + std::to_string(graph) + " " + std::to_string(type));
        return 0;
    };
    PictureMovieHooks.StopGraphMovie = [](int graph) {
        MovieCalls().push_back("stop " + std::to_string(graph));
        return 0;
    };
    PictureMovieHooks.SeekGraphMovie = [](int graph, int ms) {
        MovieCalls().push_back("seek " + std::to_string(graph) + " " + std::to_string(ms));
        return 0;
    };
    PictureMovieHooks.SetGraphMovieVolume = [](int volume, int graph) {
        MovieCalls().push_back("volume " + std::to_string(graph) + " " + std::to_string(volume));
        return 0;
    };
    const std::int32_t savedBgm = SystemState.bgmVolumePercent;
    SystemState.bgmVolumePercent = 50;
    Picture picture;
    Picture_Construct(picture);
    picture.image = 42;

    // Code 18 with a nonzero speed sets the rate and then plays. With 0 it stops instead.
    Pic_ApplyEffect(picture, 18, 150, 0, 0, 0);
    EXPECT_EQ(picture.movieSpeed, 150);
    EXPECT_EQ(picture.moviePlaying, 1);
    Pic_ApplyEffect(picture, 19, 2500, 0, 0, 0);
    EXPECT_EQ(picture.movieSeek, 2500);
    // v = 80 * 50 / 100 = 40: 10000 - 60^3 / 100 = 7840.
    Pic_ApplyEffect(picture, 20, 80, 0, 0, 0);
    EXPECT_EQ(picture.movieVolume, 80);
    Pic_ApplyEffect(picture, 18, 0, 0, 0, 0);
    EXPECT_EQ(picture.movieSpeed, 0);
    EXPECT_EQ(picture.moviePlaying, 0);
    SystemState.bgmVolumePercent = savedBgm;

    // Each hook receives graph 42, the picture's image, and the calls come in the order the
    // effects were applied.
    EXPECT_EQ(MovieCalls(), (std::vector<std::string>{"rate 42 150", "play 42 1", "seek 42 2500", "volume 42 7840",
                                                       "stop 42"}));
}

TEST_F(PictureRangeTest, FilterEffectsStackOnAPrivateCopyAndClearingGivesTheSharedImageBack)
{
    WriteImage("a.png", 40, 20);
    Picture picture;
    Picture_Construct(picture);
    picture.source = "a.png";
    ASSERT_TRUE(Pic_LoadImage(picture, 2, 1, "a.png"));
    const int shared = picture.image;
    const std::vector<std::int32_t> sharedParts = picture.parts;

    // Code 23 records {2, 10, 0, 0, 0} and code 26 records {5, 0, 255, 100, 0}. Both stack on one
    // private copy.
    Pic_ApplyEffect(picture, 23, 10, 0, 0, 0);
    Pic_ApplyEffect(picture, 26, 0, 255, 100, 0);

    EXPECT_EQ(picture.filters, (std::vector<std::vector<std::int32_t>>{{2, 10, 0, 0, 0}, {5, 0, 255, 100, 0}}));
    ASSERT_NE(picture.privateScreen, -1);
    EXPECT_NE(picture.image, shared);

    // Code 27 drops every filter, releases the private copy and restores the shared image and its
    // parts.
    Pic_ApplyEffect(picture, 27, 0, 0, 0, 0);

    EXPECT_EQ(picture.privateScreen, -1);
    EXPECT_EQ(picture.image, shared);
    EXPECT_EQ(picture.parts, sharedParts);
    EXPECT_TRUE(picture.filters.empty());
}

TEST_F(PictureRangeTest, EffectColourPacking)
{
    // These pairs follow 100 + v / 2 truncated and held in 0..200: -201 gives 0, 1 and -1 give
    // 100, and 5000 gives 200.
    const std::int32_t r[] = {-200, -201, 0, 1, -1, 200, 5000};
    const std::int32_t channel[] = {0, 0, 100, 100, 100, 200, 200};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Pic_PackEffectColour(r[i], 0, r[i]), Pack(channel[i], 100, channel[i])) << r[i];
}

}  // namespace
