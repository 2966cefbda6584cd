// Characters on a 20 x 15 map: construction from the basic data, gliding and animation,
// placement, the step rules, chasing, chip layouts and pixel shifts. Expected values
// are worked out from the rules by hand (C = 32: a half-tile is 64 quarter pixels).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "data/Random.h"
#include "map/Game_Character.h"
#include "map/Game_Event.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Adds nothing to MapFixture; every test here gets a fresh fixture map, so options, tiles, events
// and the player set in one test do not carry into the next.
class CharacterTest : public MapFixture {};

// ---- construction ----

TEST_F(CharacterTest, ConstructionFollowsTheBasicData)
{
    SetOption(8, 1);
    SetOption(7, 5);
    SetOption(9, 1);
    // The constructor reads the options set just above, so each character must be built after its
    // SetOption calls; with option 7 at 5, pattern, animBase and restPattern all start at 2, the
    // middle of patterns 0 to 4.
    Game_Character five;
    EXPECT_EQ(five.stepSize, 2);
    EXPECT_EQ(five.pattern, 2);
    EXPECT_EQ(five.animBase, 2);
    EXPECT_EQ(five.restPattern, 2);
    EXPECT_EQ(five.upperHalf, 1);
    EXPECT_EQ(five.pageBytes, std::vector<std::uint8_t>{0});

    SetOption(7, 3);
    SetOption(8, 0);
    // With option 7 now at 3 the starting pattern fields drop to 1, the middle of patterns 0 to 2.
    Game_Character three;
    EXPECT_EQ(three.stepSize, 1);
    EXPECT_EQ(three.pattern, 1);
    EXPECT_EQ(three.animBase, 1);
    EXPECT_EQ(three.restPattern, 1);

    // Neither 3 nor 5: the swing still stays within patterns 0 to 2.
    SetOption(7, 4);
    Game_Character other;
    EXPECT_EQ(other.animBase, 1);
    EXPECT_EQ(other.restPattern, 1);
}

TEST_F(CharacterTest, PlayerAndFollowersAreShapedByTheirConstructor)
{
    const Game_Player& player = Player_Get();
    // The player takes id -2 and follower k takes -2 - k, so the five followers are -3 to -7, as
    // the loop below checks.
    EXPECT_EQ(player.characterId, -2);
    EXPECT_EQ(player.isPartyLeader, 1);
    EXPECT_EQ(player.diagonalSlide, 1);
    // ASSERT rather than EXPECT so the loop never indexes past a shorter followers vector.
    ASSERT_EQ(player.followers.size(), 5u);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(player.followers[static_cast<std::size_t>(k - 1)].characterId, -2 - k);
        EXPECT_EQ(player.followers[static_cast<std::size_t>(k - 1)].through, 1);
        EXPECT_EQ(player.followers[static_cast<std::size_t>(k - 1)].isFollower, 1);
    }
}

TEST_F(CharacterTest, EventIsPlacedFromItsRecordAndFirstPage)
{
    MapEventData record;
    record.id = 3;
    record.x = 2;
    record.y = 4;
    record.pages[0].route.b4 = EventPageFlag_HalfLeft;
    const Game_Event event(1, record);
    EXPECT_EQ(event.characterId, 3);
    EXPECT_EQ(event.posX, 3);   // tile 2 is half-tile 4; half a tile left
    EXPECT_EQ(event.posY, 8);
    // Draw positions are the half-tile positions times 64 quarter pixels: 3 · 64 = 192 and 8 · 64
    // = 512.
    EXPECT_EQ(event.drawX, 3 * 64);
    EXPECT_EQ(event.drawY, 8 * 64);
    // The page has no conditions, so it is chosen; its flags leave through clear.
    EXPECT_EQ(event.through, 0);
    EXPECT_EQ(event.activePage, 0);
    EXPECT_EQ(event.eraseTicks, -1);
}

// ---- motion ----

struct GlideCase {
    const char* name;
    // Passed as option 4; 30 gives 2 ticks per frame and 60 gives 1.
    std::uint8_t framesPerSecond;
    int frames;
};

class GlideTest : public MapFixture, public ::testing::WithParamInterface<GlideCase> {};

TEST_P(GlideTest, HalfTileStepAtSpeedThree)
{
    SetOption(4, GetParam().framesPerSecond);
    Game_Character c = At(10, 10);
    // The step is accepted at once; the glide from drawX 640 to 704 then runs one frame per loop
    // pass.
    ASSERT_TRUE(c.StepRight(true));
    int frames = 0;
    // The 100-frame cap turns a glide that never ends into a wrong count instead of a hang; 64 /
    // (8 · 2) = 4 frames at 30 and 64 / (8 · 1) = 8 at 60.
    while (c.UpdateMoving() && frames < 100) {
        c.UpdateStep();
        ++frames;
    }
    EXPECT_EQ(frames, GetParam().frames);
    EXPECT_EQ(c.drawX, 11 * 64);
}

// Speed 3 is 8 quarter pixels per tick; F ticks per frame; a half tile is 64.
INSTANTIATE_TEST_SUITE_P(Frames, GlideTest,
                         ::testing::Values(GlideCase{"F2", 30, 4}, GlideCase{"F1", 60, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CharacterTest, DiagonalGlideUsesThePercentages)
{
    // The hook sets the percent of the straight speed that each axis gets on a diagonal; 50 halves
    // it.
    MapHooks.diagonalPercent = [](std::int32_t& px, std::int32_t& py) { px = py = 50; };
    Game_Character c = At(10, 10);
    ASSERT_TRUE(c.StepDownRight(true));
    // A single interpolation, so each axis shows exactly one tick's share.
    c.InterpolateStep();
    // v = 8; both axes move, each by 8 * 50 / 100 = 4 (down first, then right).
    EXPECT_EQ(c.drawY, 10 * 64 + 4);
    EXPECT_EQ(c.drawX, 10 * 64 + 4);
}

TEST_F(CharacterTest, PatternsSwing)
{
    struct Case {
        std::uint8_t patterns;
        std::vector<int> expected;
    };
    // The pattern bounces between 0 and the last index, one step per update: three patterns start
    // at 1 and go up to 2 first, five start at 2 and go up to 4 first.
    const Case cases[] = {
        {3, {2, 1, 0, 1, 2}},
        {5, {3, 4, 3, 2, 1, 0, 1, 2}},
    };
    for (const Case& k : cases) {
        SetOption(7, k.patterns);
        Game_Character c = At(10, 10);
        c.walkAnim = 1;
        c.drawSwitch = 1;
        // Walking animation on and animSpeed 0, so each UpdateStep moves the pattern by exactly
        // one.
        c.animSpeed = 0;
        std::vector<int> seen;
        for (std::size_t i = 0; i < k.expected.size(); ++i) {
            c.UpdateStep();
            seen.push_back(c.pattern);
        }
        EXPECT_EQ(seen, k.expected) << static_cast<int>(k.patterns) << " patterns";
    }
}

TEST_F(CharacterTest, StandingStillReturnsToRestPattern)
{
    Game_Character c = At(10, 10);
    c.pattern = 0;
    c.animSpeed = 0;
    // A nonzero idleTicks is the standing case, in which one update is enough to snap back to the
    // rest pattern.
    c.idleTicks = 5;
    c.UpdateStep();   // pattern differs from restPattern: animTime 1 > 0
    EXPECT_EQ(c.pattern, c.restPattern);
    EXPECT_EQ(c.animStep, 0);
}

TEST_F(CharacterTest, ShakeCountEndsOrRunsForever)
{
    Game_Character c = At(10, 10);
    c.shakeX = 4;
    c.shakePeriod = 1;
    c.shakeCount = 3;
    c.shakePhase = 2;
    int frames = 0;
    while (c.shakeCount > 0 && frames < 100) {
        c.UpdateStep();
        ++frames;
    }
    EXPECT_EQ(frames, 2 + 2 + 2);   // each swing lasts 2·period frames
    // A count this large is not used up: after 50 updates it is still at or above where it
    // started.
    c.shakeCount = 100000;
    for (int i = 0; i < 50; ++i)
        c.UpdateStep();
    EXPECT_GE(c.shakeCount, 100000);
}

TEST_F(CharacterTest, MoveToOutsideTheMapIsReportedAndClamped)
{
    Game_Character c = At(0, 0);
    // Column 25 is past the 20-tile map, so x is clamped to the last tile 19, half-tile 38; row 3
    // is inside and becomes half-tile 6.
    c.MoveTo(25, 3, 0);
    EXPECT_EQ(c.posX, 38);
    EXPECT_EQ(c.posY, 6);
    EXPECT_EQ(c.drawX, 38 * 64);
    // The clamp reports three lines; only the first two are compared word for word.
    ASSERT_EQ(maptest::ErrorLines.size(), 3u);
    EXPECT_EQ(maptest::ErrorLines[0], "エラー：キャラクター50をマップ外[X25 Y3](Map1)に場所移動させようとしました");
    EXPECT_EQ(maptest::ErrorLines[1], "強制的にマップ内におさめます、このマップ最大位置は[19,14]です");
}

TEST_F(CharacterTest, JumpLiftFollowsTheParabola)
{
    Game_Character c = At(10, 10);
    c.jumpPeak = 10;
    c.jumpLeft = 10;
    // (0 - 100) · 3 / (160 / 32) = -60 above the cell's bottom edge.
    EXPECT_EQ(c.GetScreenY(false), 10 * 16 + 32 - 60);
    c.moveSpeed = 3;
    // A jump in place at moveSpeed 3 sets the peak to 6 and the remaining ticks to twice that, 12.
    c.JumpBy(0, 0);
    EXPECT_EQ(c.jumpPeak, 6);   // (0 - 3 + 15) / 2
    EXPECT_EQ(c.jumpLeft, 12);
}

// ---- steps ----

TEST_F(CharacterTest, MapBoundsStopSteps)
{
    // A character covers columns x and x + 1: on a 20-tile map it may stand at 38 (the
    // last tile) but not at 39.
    Game_Character c = At(38, 10);
    EXPECT_FALSE(c.StepRight(false));
    // Setting through changes nothing: the map edge blocks even characters that pass through
    // others.
    c.through = 1;
    EXPECT_FALSE(c.StepRight(false));
    Game_Character left = At(0, 10);
    // Half-tile 0 is the left edge, so a step left from it is refused.
    EXPECT_FALSE(left.StepLeft(false));
    Game_Character ok = At(37, 10);
    EXPECT_TRUE(ok.StepRight(false));
    EXPECT_EQ(ok.posX, 38);
}

TEST_F(CharacterTest, UpperHalfCharacterMayStandAboveTheTopRow)
{
    Game_Character wide = At(10, 1);
    // A stepSize of 2 moves two half-tiles, from row 1 to row -1, one half-tile above the map,
    // which an upper-half character may occupy.
    wide.upperHalf = 1;
    wide.stepSize = 2;
    EXPECT_TRUE(wide.StepUp(false));
    EXPECT_EQ(wide.posY, -1);

    Game_Character narrow = At(10, 0);
    narrow.upperHalf = 1;
    narrow.stepSize = 1;
    EXPECT_FALSE(narrow.StepUp(false));   // the second pass tests row -2
}

TEST_F(CharacterTest, PartyWalksOverEventsWithoutGraphic)
{
    MapEventData record;
    record.id = 0;
    record.x = 6;
    record.y = 5;
    Game_Event event(1, record);
    // through is cleared so the event could block; pageGraphic is left at its default, so the
    // event has no graphic.
    event.through = 0;
    Map_Current().events.push_back(event);

    Game_Player& player = Player_Get();
    player.posX = 10;
    player.posY = 10;
    player.through = 0;
    // Record x 6 is half-tile 12, which the player's right column reaches after stepping from 10
    // to 11; the party passes anyway and trail gains the step's direction, 6.
    EXPECT_TRUE(player.StepRight(false));
    EXPECT_EQ(player.posX, 11);
    EXPECT_EQ(player.trail, std::vector<std::int32_t>{6});

    Game_Character other = At(10, 10);
    // A plain character is blocked by the same event.
    EXPECT_FALSE(other.StepRight(false));

    // Once the event's page has a graphic, the player is blocked too; posX is reset so the retry
    // starts from 10 again.
    Map_Current().events[0].pageGraphic = 7;
    player.posX = 10;
    EXPECT_FALSE(player.StepRight(false));
}

TEST_F(CharacterTest, EventsHalfATileApartBlockEachOther)
{
    MapEventData a;
    a.id = 0;
    MapEventData b;
    b.id = 1;
    Map_Current().events.emplace_back(1, a);
    Map_Current().events.emplace_back(1, b);
    for (Game_Event& e : Map_Current().events) {
        e.through = 0;
        e.posY = 10;
        // drawY is 10 · 64 = 640, matching posY, so both events sit at rest on row 10.
        e.drawY = 640;
    }
    Map_Current().events[0].posX = 10;
    Map_Current().events[1].posX = 11;
    Game_Event& first = Map_Current().events[0];
    // The first event covers half-tiles 10 and 11 and the second covers 11 and 12, so the
    // rightward step is refused.
    EXPECT_FALSE(first.StepRight(false));
}

TEST_F(CharacterTest, BlockedDiagonalSlidesAlongTheWall)
{
    SetOption(1, 8);
    SetTile(0, 5, 6, 1, 0x0F);   // the tile below (10, 10) is solid
    Game_Character c = At(10, 10);
    c.diagonalSlide = 1;
    // With diagonalSlide set, the blocked down-left step slides left instead: x goes from 10 to 9,
    // the row stays at 10, lastStepDir 4 records the slide and direction 1 keeps the diagonal that
    // was asked for.
    EXPECT_TRUE(c.StepDownLeft(true));
    EXPECT_EQ(c.posX, 9);
    EXPECT_EQ(c.posY, 10);
    EXPECT_EQ(c.lastStepDir, 4);
    EXPECT_EQ(c.direction, 1);

    Game_Character still = At(10, 10);
    still.direction = 6;
    // Without the slide the step fails, and only the facing changes, from 6 to 1.
    EXPECT_FALSE(still.StepDownLeft(true));
    EXPECT_EQ(still.posX, 10);
    EXPECT_EQ(still.direction, 1);   // turned, not moved
}

TEST_F(CharacterTest, StepBackwardKeepsTheFacing)
{
    Game_Character c = At(10, 10);
    c.direction = 2;
    // Backing away from a down-facing character (2) moves it up one half-tile, 10 to 9, without
    // turning it and without leaving directionFix set.
    c.StepBackward();
    EXPECT_EQ(c.posY, 9);
    EXPECT_EQ(c.direction, 2);
    EXPECT_EQ(c.directionFix, 0);
}

TEST_F(CharacterTest, ChasingAcrossTheLoopingEdge)
{
    // With loopX set, the 40 half-tiles wrap: from 1 the way left to 38 runs 1, 0, 39, 38.
    Map_Current().loopX = 1;
    Game_Player& player = Player_Get();
    player.posX = 38;
    player.posY = 10;
    Game_Character c = At(1, 10);
    c.StepTowardPlayer();
    EXPECT_EQ(c.posX, 0);   // 3 half-tiles to the left instead of 37 to the right
    EXPECT_EQ(c.direction, 4);
    EXPECT_EQ(c.chaseSlide, 1);
}

// The generator draws seed · 16807 first: seed 1 gives an odd draw, seed 2 an even one.
TEST_F(CharacterTest, FourDirectionTiesAreBrokenByOneDraw)
{
    struct Case {
        const char* name;
        std::uint8_t directions;
        std::uint16_t dataVersion;
        bool away;
        int seed;
        std::int32_t x, y;   // where the character ends
    };
    // The player stands two half-tiles right of and two below (10, 10).
    const Case cases[] = {
        {"toward, even: right first", 4, 10000, false, 2, 11, 10},
        {"toward, odd: down first", 4, 10000, false, 1, 10, 11},
        {"away at 219, odd: up first", 8, 219, true, 1, 10, 9},
        {"away at 219, even: left first", 8, 219, true, 2, 9, 10},
        {"away at 220: the diagonal, no draw", 8, 220, true, 1, 9, 9},
    };
    // Each case sets the options, compatibility value, player and seed before it moves, so no case
    // depends on another case's draws.
    for (const Case& k : cases) {
        SetOption(2, k.directions);
        // At 219 an away step with eight directions still picks one axis by the draw; at 220 it
        // takes the diagonal, 10 to 9 on both axes.
        BasicGameData.values[BasicGameData_ValueCompatibility] = k.dataVersion;
        Game_Player& player = Player_Get();
        player.posX = 12;
        player.posY = 12;
        Game_Character c = At(10, 10);
        // Seeded right before the step, so the tie-break uses the first draw after seeding.
        Rng_Generate(Rng_ModeSetSeed, k.seed);
        if (k.away)
            c.StepAwayFromPlayer();
        else
            c.StepTowardPlayer();
        EXPECT_EQ(c.posX, k.x) << k.name;
        EXPECT_EQ(c.posY, k.y) << k.name;
    }
}

TEST_F(CharacterTest, StepTowardMissingEventDoesNothing)
{
    MapEventData record;
    record.id = 0;
    Map_Current().events.emplace_back(1, record);
    Game_Character c = At(10, 10);
    // Only event 0 exists, so asking to step toward event 99 leaves the character where it is.
    c.StepToward(true, 99, 0);
    EXPECT_EQ(c.posX, 10);
    EXPECT_EQ(c.posY, 10);
}

TEST_F(CharacterTest, TurnsAndFacingByVector)
{
    Game_Character c = At(10, 10);
    c.eightDirGraphic = 0;
    c.direction = 2;
    // With four-direction graphics, TurnRight from down (2) gives left (4), and TurnLeft undoes
    // it; directionFix then freezes the facing.
    c.TurnRight();
    EXPECT_EQ(c.direction, 4);
    c.TurnLeft();
    EXPECT_EQ(c.direction, 2);
    c.directionFix = 1;
    c.TurnRight();
    EXPECT_EQ(c.direction, 2);

    c.directionFix = 0;
    c.eightDirGraphic = 1;
    // With eight-direction graphics the facing follows the vector's signs: (5, 0) gives right 6,
    // (0, 5) down 2 and (-3, -3) up-left 7.
    c.FaceByVector(5, 0);
    EXPECT_EQ(c.direction, 6);
    c.FaceByVector(0, 5);
    EXPECT_EQ(c.direction, 2);
    c.FaceByVector(-3, -3);
    EXPECT_EQ(c.direction, 7);
}

// ---- chip graphic, overlays, shifts ----

TEST_F(CharacterTest, ChipLayoutFromTheFileName)
{
    // Only the end of the stem counts: T gives 1, TX gives 2, a trailing $ gives -1, while a
    // leading $ or a lowercase t gives 0.
    const std::pair<const char*, int> cases[] = {
        {"actor.png", 0}, {"fooT.png", 1}, {"fooTX.png", 2}, {"$foo.png", 0}, {"foo$.png", -1}, {"foot.png", 0},
    };
    Game_Character c;
    for (const auto& [name, layout] : cases) {
        // One character is reused, so each call must replace both chipLayout and graphicFile with
        // values from the new name.
        c.ResolveChipFile(name);
        EXPECT_EQ(c.chipLayout, layout) << name;
        EXPECT_EQ(c.graphicFile, name);
    }
}

TEST_F(CharacterTest, OverlaysStayWithinFiveLayers)
{
    Game_Character c;
    // Layer 7 is past the five layers and lands in the last slot, index 4, with the slots before
    // it padded with empty names.
    c.SetOverlayGraphic("a.png", 7);
    EXPECT_EQ(c.overlays, (std::vector<std::string>{"", "", "", "", "a.png"}));
    Game_Character d;
    d.SetOverlayGraphic("one.png", 1);
    d.SetOverlayGraphic("three.png", 3);
    // Layers count from 1, so layer 1 is index 0; clearing layer 3 also drops the trailing empty
    // entries, leaving one element.
    d.SetOverlayGraphic("", 3);
    EXPECT_EQ(d.overlays, std::vector<std::string>{"one.png"});
}

TEST_F(CharacterTest, ShiftCrossesIntoTheNextCell)
{
    Game_Character c = At(10, 10);
    c.offsetX = 10;
    c.drawX = 10 * 64 + 40;
    // The offset goes from 10 to 20 pixels; a half-tile is 64 / 4 = 16 pixels, so posX advances to
    // 11 and 4 pixels remain, while shiftDoneX records the full 10.
    c.ShiftBy(10, 0);
    EXPECT_EQ(c.posX, 11);
    EXPECT_EQ(c.offsetX, 4);
    EXPECT_EQ(c.drawX, 10 * 64 + 80);   // 10 pixels further
    EXPECT_EQ(c.shiftDoneX, 10);
    EXPECT_EQ(c.shiftCrossed, 1);
}

TEST_F(CharacterTest, ShiftAgainstWalls)
{
    // Wall to the left of (10, 10): the tile of half-tiles 8 and 9 is solid.
    SetTile(0, 4, 5, 1, 0x0F);
    Game_Character left = At(10, 10);
    left.offsetX = 4;
    left.drawX = 10 * 64 + 16;
    // The wall allows only the 4 pixels back to the cell's edge: offsetX ends at 0 and drawX at
    // 640.
    left.ShiftBy(-20, 0);
    EXPECT_EQ(left.offsetX, 0);
    EXPECT_EQ(left.drawX, 10 * 64);   // moved only 4 pixels

    // Wall to the right of (6, 10): a rightward shift snaps back to the cell's edge.
    SetTile(0, 4, 5, 1, 0x0F);
    Game_Character right = At(6, 10);
    right.offsetX = 5;
    right.drawX = 6 * 64 + 20;
    // Even a 3-pixel shift toward the wall ends at the cell's edge, so the existing offset of 5 is
    // dropped as well.
    right.ShiftBy(3, 0);
    EXPECT_EQ(right.offsetX, 0);
    EXPECT_EQ(right.drawX, 6 * 64);
}

TEST_F(CharacterTest, CameraFollowsTheLeaderUnlessLocked)
{
    // A 100 x 100 map leaves the camera room to scroll past the screen's centre.
    ResetMap(100, 100);
    EvServices.Engine_ScreenSize = [](std::int32_t& w, std::int32_t& h) {
        w = 640;
        h = 480;
    };
    Game_Player& player = Player_Get();
    player.posX = 40;   // 640 pixels across: past (640 - 32) / 2
    player.posY = 40;
    player.drawX = 40 * 64;
    player.drawY = 40 * 64;
    player.through = 1;
    // through is set so nothing blocks the shift; 8 pixels are 8 · 4 = 32 quarter pixels of
    // scroll.
    player.ShiftBy(8, 0);
    EXPECT_EQ(Map_Current().scrollX, 32);   // the growth of 8 pixels in quarter pixels

    // While the hook reports a lock, a further shift leaves scrollX at 32.
    MapHooks.scrollLocked = []() { return true; };
    player.ShiftBy(4, 0);
    EXPECT_EQ(Map_Current().scrollX, 32);
}

}  // namespace
