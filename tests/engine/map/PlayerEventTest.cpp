// The player's control and triggers, its followers, and map events' page choice, erase
// fade and triggers, on small in-memory maps with input fed through the map hooks.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MapTestSupport.h"
#include "data/Database.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Event.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapSaveIo.h"
#include "map/MapState.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Variable ids of the normal variables, written again here on purpose.
constexpr std::int32_t Variable(std::int32_t n)
{
    return 2000000 + n;
}

// Condition flag bytes: bit 0 enables, the high nibble compares.
constexpr std::uint8_t Greater = 0x01;
constexpr std::uint8_t AtLeast = 0x11;
constexpr std::uint8_t Equal = 0x21;

// A page that starts by kind and has one command besides its end.
EventPage Page(std::uint8_t startKind)
{
    EventPage page;
    page.conditionHeader = startKind;
    page.commands.assign(2, EventCommand{});
    page.commands[0].args = {101};
    page.commands[1].args = {-1};
    page.commandCount = 2;
    return page;
}

void Condition(EventPage& page, int slot, std::uint8_t flags, std::int32_t id, std::int32_t value)
{
    page.conditionFlags[static_cast<std::size_t>(slot)] = flags;
    page.conditionIds[static_cast<std::size_t>(slot)] = id;
    page.conditionValues[static_cast<std::size_t>(slot)] = value;
}

MapEventData Record(std::int32_t id, std::int32_t x, std::int32_t y, std::vector<EventPage> pages)
{
    MapEventData record;
    record.id = id;
    record.x = x;
    record.y = y;
    record.pageCount = static_cast<std::int32_t>(pages.size());
    record.pages = std::move(pages);
    return record;
}

// The input of the current frame, read by the player through the hook.
MapInput& FrameInput()
{
    static MapInput input;
    return input;
}

class PlayerEventTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedStore_ = Var_GameStore();
        savedSystem_ = SystemState;
        savedDatabase_ = SystemDatabase;
        // System types 14 .. 23 size the ten variable arrays: 100 normal variables.
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        Var_GameStore() = VariableStore();
        EventPage_SetVariableReader([](std::int32_t id) { return Var_GetInt(id); });
        FrameInput() = MapInput{};
        MapHooks.readInput = [](MapInput& in) { in = FrameInput(); };
    }

    void TearDown() override
    {
        EventPage_SetVariableReader(nullptr);
        SystemDatabase = savedDatabase_;
        Var_GameStore() = savedStore_;
        SystemState = savedSystem_;
        MapFixture::TearDown();
    }

    // Adds an event built from record to the current map (records in ascending id).
    static Game_Event& AddEvent(const MapEventData& record)
    {
        MapState& map = Map_Current();
        map.mapData.events.push_back(record);
        map.events.emplace_back(map.mapNumber, record);
        return map.events.back();
    }

    // Places the player at half-tile (x, y), at rest.
    static Game_Player& PlacePlayer(std::int32_t x, std::int32_t y, int facing)
    {
        Game_Player& player = Player_Get();
        player.posX = x;
        player.posY = y;
        player.drawX = x * 64;
        player.drawY = y * 64;
        player.direction = static_cast<std::int16_t>(facing);
        player.moving = 0;
        return player;
    }

    // Runs frames of the player with the current input until it stands still (at most
    // 100); the number of frames run.
    static int RunUntilAtRest(Game_Player& player)
    {
        int frames = 0;
        do {
            player.UpdateControl(true, true);
            FrameInput().eightDir = 0;
            FrameInput().confirmPressed = false;
            ++frames;
        } while (player.UpdateMoving() && frames < 100);
        return frames;
    }

    VariableStore savedStore_;
    GameSystemState savedSystem_;
    Database savedDatabase_;
};

// ---- page choice ----

TEST_F(PlayerEventTest, HighestPageWhoseConditionsHoldWins)
{
    std::vector<EventPage> pages(3, Page(0));
    pages[0].graphicNumber = 10;
    Condition(pages[1], 0, Equal, Variable(1), 5);
    pages[1].graphicNumber = 11;
    pages[1].route.b4 = 0;   // solid
    Condition(pages[2], 0, AtLeast, Variable(2), 10);
    Condition(pages[2], 1, Greater, Variable(1), 0);
    pages[2].graphicNumber = 12;
    Var_SetInt(Variable(1), 5);
    Var_SetInt(Variable(2), 9);
    Game_Event& e = AddEvent(Record(1, 3, 3, pages));

    EXPECT_EQ(e.activePage, 1);   // page 2 fails on its first condition
    EXPECT_EQ(e.pageGraphic, 11);
    EXPECT_EQ(e.through, 0);

    Var_SetInt(Variable(2), 10);
    e.Refresh(0);
    EXPECT_EQ(e.activePage, 2);
    EXPECT_EQ(e.pageGraphic, 12);

    // Page 2 needs variable 1 above 0, page 1 needs it equal to 5: page 0 is left.
    Var_SetInt(Variable(1), 0);
    e.Refresh(0);
    EXPECT_EQ(e.activePage, 0);
    EXPECT_EQ(e.pageGraphic, 10);
}

TEST_F(PlayerEventTest, NoPageHoldingLeavesAThroughEventWithoutGraphicThatStaysPut)
{
    std::vector<EventPage> pages(1, Page(1));
    Condition(pages[0], 0, Equal, Variable(1), 1);
    pages[0].route.b0 = 2;   // random movement, were the page active
    Game_Event& e = AddEvent(Record(1, 3, 3, pages));
    EXPECT_EQ(e.activePage, -1);
    EXPECT_EQ(e.pageGraphic, -1);
    EXPECT_EQ(e.through, 1);
    EXPECT_EQ(e.moveType, 0);
    EXPECT_EQ(e.startRequest, 0);
    for (int i = 0; i < 300; ++i)
        e.UpdateFrame();
    EXPECT_EQ(e.posX, 6);
    EXPECT_EQ(e.posY, 6);
}

TEST_F(PlayerEventTest, AutorunStartsOnRefreshAndNoStartOnlyAppliesTheLook)
{
    std::vector<EventPage> pages{Page(1), Page(0)};
    pages[1].graphicNumber = 7;
    Condition(pages[1], 0, Equal, Variable(1), 1);
    Game_Event& e = AddEvent(Record(1, 3, 3, pages));
    EXPECT_EQ(e.activePage, 0);
    EXPECT_EQ(e.startRequest, 1);

    e.startRequest = 0;
    Var_SetInt(Variable(1), 1);
    e.Refresh(1);   // a variable write: the look changes, the page and its start stay
    EXPECT_EQ(e.activePage, 0);
    EXPECT_EQ(e.appliedPage, 1);
    EXPECT_EQ(e.pageGraphic, 7);
    EXPECT_EQ(e.startKind, 1);
    e.Refresh(0);
    EXPECT_EQ(e.activePage, 1);
    EXPECT_EQ(e.startKind, 0);
    EXPECT_EQ(e.startRequest, 0);
}

TEST_F(PlayerEventTest, ParallelPageGetsARunnerAndNoStartRequest)
{
    Game_Event& e = AddEvent(Record(1, 3, 3, {Page(2)}));
    ASSERT_EQ(e.interpreters.size(), 1u);
    EXPECT_EQ(e.interpreters.front().parallelRun, 1);
    e.UpdateFrame();
    EXPECT_EQ(e.startRequest, 0);
}

TEST_F(PlayerEventTest, PageChangeUnderAForcedRouteKeepsItAndQueuesThePageRoute)
{
    std::vector<EventPage> pages{Page(0), Page(0)};
    pages[1].route.commands.assign(2, MoveRouteCommand{});
    Condition(pages[1], 0, Equal, Variable(1), 1);
    Game_Event& e = AddEvent(Record(1, 3, 3, pages));
    MoveRoute forced;
    forced.commands.assign(5, MoveRouteCommand{});
    e.route = forced;
    e.routeIndex = 3;
    e.forcedRoute = 1;
    Var_SetInt(Variable(1), 1);
    e.Refresh(0);
    EXPECT_EQ(e.activePage, 1);
    EXPECT_EQ(e.route.commands.size(), 5u);
    EXPECT_EQ(e.routeIndex, 3);
    EXPECT_EQ(e.savedRoute.commands.size(), 2u);
    EXPECT_EQ(e.savedRouteIndex, 0);
}

// ---- erase fade ----

struct FadeCase {
    const char* name;
    std::uint8_t framesPerSecond;
    int fadeFrames;
    int opacityAfterFirst;
};

class EraseFadeTest : public PlayerEventTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(EraseFadeTest, ThirtyTicksOfFade)
{
    SetOption(4, GetParam().framesPerSecond);
    Game_Event& e = AddEvent(Record(1, 3, 3, {Page(0)}));
    e.eraseTicks = 30;
    e.eraseLeft = 30;
    e.eraseOpacity = 255;
    int frames = 0;
    e.UpdateFrame();
    ++frames;
    EXPECT_EQ(e.opacity, GetParam().opacityAfterFirst);
    while (e.opacity > 0 && frames < 100) {
        e.UpdateFrame();
        ++frames;
    }
    EXPECT_EQ(frames, GetParam().fadeFrames);
    EXPECT_EQ(e.erased, 0);
    e.UpdateFrame();   // the next frame erases: page -1 until the map loads again
    EXPECT_EQ(e.erased, 1);
    EXPECT_EQ(e.activePage, -1);
    EXPECT_EQ(e.opacity, 0);
    e.Refresh(0);
    EXPECT_EQ(e.activePage, -1);
}

// 255 * 28 / 30 = 238 after one frame at F 2; 255 * 29 / 30 = 246 at F 1.
INSTANTIATE_TEST_SUITE_P(Frames, EraseFadeTest,
                         ::testing::Values(FadeCase{"F2", 30, 15, 238}, FadeCase{"F1", 60, 30, 246}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- player triggers ----

TEST_F(PlayerEventTest, PlayerTouchEventFiresOnceOnArrival)
{
    Game_Event& e = AddEvent(Record(1, 5, 6, {Page(3)}));   // half-tile (10, 12), no graphic
    Game_Player& player = PlacePlayer(10, 11, 2);
    FrameInput().eightDir = 2;
    RunUntilAtRest(player);
    EXPECT_EQ(player.posY, 12);
    EXPECT_EQ(e.startRequest, 1);
    e.startRequest = 0;   // the interpreter takes it
    for (int i = 0; i < 10; ++i)
        player.UpdateControl(true, true);
    EXPECT_EQ(e.startRequest, 0);
}

TEST_F(PlayerEventTest, EventTouchUnderThePlayerFiresEveryFrameAtRest)
{
    Game_Event& e = AddEvent(Record(1, 5, 5, {Page(4)}));
    Game_Player& player = PlacePlayer(10, 10, 2);
    for (int i = 0; i < 3; ++i) {
        e.startRequest = 0;
        player.UpdateControl(true, true);
        EXPECT_EQ(e.startRequest, 1) << "frame " << i;
    }
}

TEST_F(PlayerEventTest, SolidEventTouchEventStartsWhenItStepsIntoThePlayer)
{
    std::vector<EventPage> pages{Page(4)};
    pages[0].graphicNumber = 3;
    pages[0].route.b4 = 0;   // not through
    Game_Event& e = AddEvent(Record(1, 5, 5, pages));   // (10, 10)
    PlacePlayer(11, 10, 2);
    EXPECT_FALSE(e.StepRight(false));   // the player blocks the way
    EXPECT_EQ(e.startRequest, 1);
}

TEST_F(PlayerEventTest, HeldDiagonalWithDownDisabledMovesLeft)
{
    Game_Player& player = PlacePlayer(10, 10, 2);
    FrameInput().eightDir = 1;
    FrameInput().downEnabled = false;
    RunUntilAtRest(player);
    EXPECT_EQ(player.posX, 9);
    EXPECT_EQ(player.posY, 10);
}

TEST_F(PlayerEventTest, NoInputHookLeavesThePlayerStanding)
{
    MapHooks.readInput = nullptr;
    Game_Player& player = PlacePlayer(10, 10, 2);
    for (int i = 0; i < 5; ++i)
        player.UpdateControl(true, true);
    EXPECT_EQ(player.posX, 10);
    EXPECT_EQ(player.posY, 10);
}

TEST_F(PlayerEventTest, ConfirmReachesAnEventBeyondACounter)
{
    // Tile (5, 5) is a counter: half-tiles 10 and 11 across, 10 and 11 down. The player at
    // (11, 9) faces down onto (11, 10); the event stands two half-tiles beyond, at (11, 12).
    SetTile(1, 5, 5, 1, 0x80);
    std::vector<EventPage> pages{Page(0)};
    pages[0].graphicNumber = 3;
    pages[0].route.b4 = 0;
    MapEventData record = Record(1, 5, 6, pages);
    Game_Event& e = AddEvent(record);
    e.posX = 11;
    e.drawX = 11 * 64;
    Game_Player& player = PlacePlayer(11, 9, 2);
    FrameInput().confirmPressed = true;
    player.UpdateControl(true, true);
    EXPECT_EQ(e.startRequest, 1);

    // Without the counter the press reaches nothing.
    e.startRequest = 0;
    SetTile(1, 5, 5, 1, 0);
    FrameInput().confirmPressed = true;
    player.UpdateControl(true, true);
    EXPECT_EQ(e.startRequest, 0);

    // A disabled confirm key reaches nothing either.
    SetTile(1, 5, 5, 1, 0x80);
    FrameInput().confirmPressed = true;
    FrameInput().confirmEnabled = false;
    player.UpdateControl(true, true);
    EXPECT_EQ(e.startRequest, 0);
}

// ---- followers ----

TEST_F(PlayerEventTest, FollowersRepeatTheLeadersEarlierSteps)
{
    SystemState.followerSpacing = 1;
    SystemState.partyWalking = 1;
    Game_Player& player = PlacePlayer(10, 10, 2);
    player.SyncFollowers();
    const Game_Character& f1 = player.followers[0];
    const Game_Character& f2 = player.followers[1];

    // Right, down, left: follower 1 repeats the step before the last, follower 2 the one
    // before that.
    FrameInput().eightDir = 6;
    RunUntilAtRest(player);
    EXPECT_EQ(f1.posX, 10);
    EXPECT_EQ(f2.posX, 10);
    FrameInput().eightDir = 2;
    RunUntilAtRest(player);
    EXPECT_EQ(f1.posX, 11);
    EXPECT_EQ(f1.posY, 10);
    EXPECT_EQ(f2.posX, 10);
    FrameInput().eightDir = 4;
    RunUntilAtRest(player);
    EXPECT_EQ(player.posX, 10);
    EXPECT_EQ(player.posY, 11);
    EXPECT_EQ(f1.posX, 11);
    EXPECT_EQ(f1.posY, 11);
    EXPECT_EQ(f2.posX, 11);
    EXPECT_EQ(f2.posY, 10);
    EXPECT_EQ(player.trail.size(), 100u);
}

TEST_F(PlayerEventTest, FollowersTakeTheirDisplayBytes)
{
    MapHooks.partyDisplayByte = []() -> std::int32_t { return 7; };
    SystemState.followerDisplay = {-1, -2, 3, -1, 0};
    Game_Player& player = PlacePlayer(10, 10, 2);
    player.UpdateControl(true, true);
    EXPECT_EQ(player.pageBytes[0], 7);
    EXPECT_EQ(player.followers[0].pageBytes[0], 7);
    EXPECT_EQ(player.followers[1].pageBytes[0], 255);
    EXPECT_EQ(player.followers[2].pageBytes[0], 3);
    EXPECT_EQ(player.followers[4].pageBytes[0], 0);
}

// ---- the player's save record ----

TEST_F(PlayerEventTest, SaveRecordRoundTripsAndOlderSavesKeepTheShiftHistories)
{
    Game_Player& player = PlacePlayer(10, 10, 4);
    player.SyncFollowers();
    player.followers[2].posX = 33;
    player.trail[0] = 6;
    player.trailChanged = 1;
    player.shiftHistX = {3, -2};
    player.shiftHistY = {0, 5};
    StartWrite();
    ASSERT_TRUE(player.SaveWrite());
    std::vector<std::uint8_t> bytes = Written();

    Player_Reset();
    Game_Player& back = Player_Get();
    StartRead(bytes, bytes.size());
    ASSERT_TRUE(back.SaveRead());
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    ASSERT_EQ(back.followers.size(), 5u);
    EXPECT_EQ(back.followers[2].posX, 33);
    EXPECT_EQ(back.trail.size(), 100u);
    EXPECT_EQ(back.trail[0], 6);
    EXPECT_EQ(back.shiftHistX, (std::vector<std::int32_t>{3, -2}));
    EXPECT_EQ(back.shiftHistY, (std::vector<std::int32_t>{0, 5}));
    StartWrite();
    ASSERT_TRUE(back.SaveWrite());
    EXPECT_EQ(Written(), bytes);

    // A version-137 save has no histories: the reader stops before them and keeps its own.
    SaveFormatVersion = 137;
    back.shiftHistX = {9};
    back.shiftHistY = {8};
    StartRead(bytes, bytes.size() - 4 - 16);
    EXPECT_TRUE(back.SaveRead());
    EXPECT_EQ(back.shiftHistX, (std::vector<std::int32_t>{9}));
    SaveFormatVersion = SaveFormat_Unset;
    SaveTextIsUtf8 = true;

    // Cut anywhere, the record fails with the overrun flag.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        Player_Reset();
        StartRead(bytes, cut);
        EXPECT_FALSE(Player_Get().SaveRead()) << cut;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << cut;
    }
}

TEST_F(PlayerEventTest, HostileFollowerCountIsRefused)
{
    // The smallest character record is 73 bytes (rows 1 to 14: 4 x 4 + 1 + 4 + 3 + 4 x 2
    // + 2 + 2 x 10 + 6 x 2 + 3 + 4, empty routes and name): a count needs that many per
    // follower behind it before the list grows.
    const struct {
        std::int32_t count;
        std::size_t bytesAfter;
    } cases[] = {{0x7FFFFFFF, 0}, {1000, 1000 * 4}, {3, 3 * 73 - 1}};
    for (const auto& c : cases) {
        Game_Player& player = PlacePlayer(10, 10, 2);
        StartWrite();
        ASSERT_TRUE(player.Game_Character::SaveWrite());
        MapSave::PutI32(c.count);
        std::vector<std::uint8_t> bytes = Written();
        bytes.resize(bytes.size() + c.bytesAfter, 0);
        Player_Reset();
        const std::size_t followers = Player_Get().followers.size();
        StartRead(bytes, bytes.size());
        EXPECT_FALSE(Player_Get().SaveRead()) << c.count;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << c.count;
        EXPECT_EQ(Player_Get().followers.size(), followers) << c.count;
    }
}

}  // namespace
