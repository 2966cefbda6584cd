// The variable operation plus command (124) on a 20 x 15 map with hand-placed characters,
// events, input and sound state.
//
// Worked out by hand from the rules (W = 20, H = 15):
// - half tiles (5, 7): tile X (5 / 2 + 20) mod 20 = 2, tile Y (7 / 2 + 15) mod 15 = 3;
//   half X (5 + 40) mod 40 = 5, half Y 7;
// - x = -1 on a looping map: (-1 / 2 + 20) mod 20 = 20 mod 20 = 0 (the division truncates
//   toward zero); half X (-1 + 40) mod 40 = 39 = 2W - 1;
// - 1,500,000 MiB with the limit bit: clamped to 999,999;
// - cur = 77, cur / 0: 0 counts as 1, 77 stays; 77 % 0 = 77 % 1 = 0;
// - operator 0 stores v itself: a height of 2,100,000,000 is stored as it is, while
//   operator 1 (cur + v in 64 bits) is clamped to 2,000,000,000;
// - the language byte 5 selects entry 5 of 1, 1, 6, 5, 4, 2, 3, 0, 0, 0, 5: 2 (Hangul);
//   110 mod 100 = 10: 5; 11 and -1 have no entry: 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../map/MapTestSupport.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Event.h"
#include "map/RuntimeState.h"
#include "picture/Picture.h"
#include "services/EvCmdVariablePlus.h"
#include "services/Input.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

constexpr std::int32_t Variable(std::int32_t n)
{
    return 2000000 + n;
}
constexpr std::int32_t Target = Variable(0);
// The player's height as a character value (party member 0, slot 4).
constexpr std::int32_t PlayerHeightValue = 9180004;

constexpr std::int32_t Limit = 1 << 0;
constexpr std::int32_t HalfTiles = 1 << 5;

constexpr std::int32_t Flags(int kind, int assignment = 0, std::int32_t extra = 0)
{
    return (kind << 12) | (assignment << 8) | extra;
}

EventCommand Cmd(std::int32_t code, std::vector<std::int32_t> ints = {})
{
    EventCommand command;
    command.args.assign(1, code);
    command.args.insert(command.args.end(), ints.begin(), ints.end());
    return command;
}

class EvCmdVariablePlusTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedStore_ = Var_GameStore();
        savedSystem_ = SystemState;
        savedDatabase_ = SystemDatabase;
        savedCommonEvents_ = CommonEventList;
        savedRuntime_ = Runtime;
        savedInput_ = Input;
        savedSettings_ = EngineSettings;
        savedMemory_ = EvVarPlusMemory;
        savedArmed_ = EvVarPlus_PositionWarningArmed;
        CommonEventList.clear();
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        Var_GameStore() = VariableStore();
        SystemState = GameSystemState{};
        RtState_Construct(Runtime);
        Runtime.sceneIndex = 1;
        Input = InputState{};
        EventPage_SetVariableReader([](std::int32_t id) { return Var_GetInt(id); });
        Map_InstallServices();
        RtState_InstallServices();
        EvServices.ErrWin_Show = &maptest::CollectError;
        EvHandlers = EvCommandHandlerTable{};
        EvCommands_RegisterAll();
        EvCommands_RegisterVariablePlus();
        EvVarPlus_PositionWarningArmed = true;
        Ev_CommandsThisFrame = 0;
    }

    void TearDown() override
    {
        EvHandlers = EvCommandHandlerTable{};
        RunningInterpreter = nullptr;
        EventPage_SetVariableReader(nullptr);
        EvVarPlusMemory = savedMemory_;
        EvVarPlus_PositionWarningArmed = savedArmed_;
        EngineSettings = savedSettings_;
        Input = savedInput_;
        Runtime = savedRuntime_;
        CommonEventList = savedCommonEvents_;
        SystemDatabase = savedDatabase_;
        SystemState = savedSystem_;
        Var_GameStore() = savedStore_;
        MapFixture::TearDown();
    }

    static Game_Event& AddEvent(std::int32_t id, std::int32_t x, std::int32_t y)
    {
        MapEventData record;
        record.id = id;
        record.x = x;
        record.y = y;
        record.pageCount = 1;
        record.pages = {EventPage{}};
        MapState& map = Map_Current();
        map.mapData.events.push_back(record);
        map.events.emplace_back(map.mapNumber, record);
        return map.events.back();
    }

    // Runs one command 124 in map event 0's page (on map 1) and answers the target.
    std::int32_t Run(std::vector<std::int32_t> ints, std::int32_t cur = 0)
    {
        Var_SetInt(Target, cur);
        page_ = {Cmd(124, std::move(ints)), Cmd(-1)};
        Ev_ResetState(interpreter_);
        interpreter_.commands.SetExternal(&page_);
        interpreter_.eventId = 0;
        interpreter_.commonEventId = -1;
        interpreter_.mapId = 1;
        Ev_CommandsThisFrame = 0;
        Ev_RunFrame(interpreter_);
        return Var_GetInt(Target);
    }

    static void PlacePlayer(std::int32_t x, std::int32_t y)
    {
        Game_Player& player = Player_Get();
        player.posX = x;
        player.posY = y;
        player.drawX = x * 64;
        player.drawY = y * 64;
    }

    std::vector<EventCommand> page_;
    EventInterpreter interpreter_;

private:
    VariableStore savedStore_;
    GameSystemState savedSystem_;
    Database savedDatabase_;
    std::vector<CommonEvent> savedCommonEvents_;
    RuntimeState savedRuntime_;
    InputState savedInput_;
    EngineSettingsRecord savedSettings_;
    EvVarPlusMemoryQueries savedMemory_;
    bool savedArmed_ = true;
};

TEST_F(EvCmdVariablePlusTest, CharacterPlaceInTilesAndHalfTiles)
{
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::uint8_t loop;
        std::int32_t tileX, tileY, halfX, halfY;
    };
    for (const Case c : {Case{"inside", 5, 7, 0, 2, 3, 5, 7}, Case{"x = -1 on a looping map", -1, 7, 1, 0, 3, 39, 7}}) {
        SCOPED_TRACE(c.what);
        Map_Current().loopX = c.loop;
        PlacePlayer(c.x, c.y);
        const std::int32_t player = -2;
        EXPECT_EQ(Run({Target, Flags(1), player, 0}), c.tileX);
        EXPECT_EQ(Run({Target, Flags(1), player, 1}), c.tileY);
        EXPECT_EQ(Run({Target, Flags(1), player, 2}), c.halfX);
        EXPECT_EQ(Run({Target, Flags(1), player, 3}), c.halfY);
    }
    // A character that does not exist gives -1; a code outside the table 0.
    EXPECT_EQ(Run({Target, Flags(1), 40, 0}, 5), -1);
    PlacePlayer(5, 7);
    EXPECT_EQ(Run({Target, Flags(1), -2, 99}, 5), 0);
    // The player's page values: 0.
    EXPECT_EQ(Run({Target, Flags(1), -2, 12}, 5), 0);
    EXPECT_EQ(Run({Target, Flags(1), -2, 13}, 5), 0);
}

// Code 16 gives the pattern as the sprite draws it, by the chip layout (the animation
// mode): "$.png" 0; a plain sheet its pattern; "T.png" 0 at rest (its standing cell) and
// pattern + 1 while moving; "TX.png" its pattern at rest and pattern + the pattern count
// while moving (2 + 3 = 5 with three patterns, 4 + 5 = 9 with five).
TEST_F(EvCmdVariablePlusTest, PatternShownFollowsTheAnimationMode)
{
    Game_Event& event = AddEvent(3, 4, 4);
    struct Case {
        const char* what;
        const char* file;
        std::uint8_t patterns;
        std::int16_t pattern;
        bool moving;
        bool hasPage;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"single image, walking", "a$.png", 3, 2, true, true, 0},
        {"plain sheet, walking", "a.png", 3, 2, true, true, 2},
        {"plain sheet, standing", "a.png", 3, 1, false, true, 1},
        {"standing cell, at rest", "aT.png", 3, 2, false, true, 0},
        {"standing cell, walking", "aT.png", 3, 2, true, true, 3},
        {"walking half, at rest", "aTX.png", 3, 2, false, true, 2},
        {"walking half, walking, three patterns", "aTX.png", 3, 2, true, true, 5},
        {"walking half, walking, five patterns", "aTX.png", 5, 4, true, true, 9},
        {"no active page", "aT.png", 3, 2, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BasicGameData.options[7] = c.patterns;
        event.ResolveChipFile(c.file);
        event.pattern = c.pattern;
        event.moving = c.moving ? 1 : 0;
        event.activePage = c.hasPage ? 0 : -1;
        EXPECT_EQ(Run({Target, Flags(1), 3, 16}, -9), c.expected);
    }

    // The player still counts as moving two frames after it stopped.
    BasicGameData.options[7] = 3;
    Game_Player& player = Player_Get();
    player.ResolveChipFile("heroT.png");
    player.pattern = 0;
    player.moving = player.movingBefore = 0;
    player.movingBefore2 = 1;
    EXPECT_EQ(Run({Target, Flags(1), -2, 16}, -9), 1);
    player.movingBefore2 = 0;
    EXPECT_EQ(Run({Target, Flags(1), -2, 16}, -9), 0);
}

TEST_F(EvCmdVariablePlusTest, AssignmentOperatorsOnTheObtainedValue)
{
    // v = the player's height, written through its character value.
    struct Case {
        const char* what;
        int assignment;
        std::int32_t extra;
        std::int32_t height;
        std::int32_t cur;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"= stores v unclamped", 0, 0, 2100000000, 5, 2100000000},
        {"+= is clamped", 1, 0, 2100000000, 5, 2000000000},
        {"-=", 2, 0, 30, 100, 70},
        {"*= is clamped", 3, 0, -3, 1000000000, -2000000000},
        {"/= 0 leaves the value", 4, 0, 0, 77, 77},
        {"%= 0 gives 0", 5, 0, 0, 77, 0},
        {"max", 6, 0, 30, 12, 30},
        {"min", 7, 0, 30, 12, 12},
        {"abs", 8, 0, -44, 12, 44},
        {"9 writes nothing", 9, 0, 30, 12, 12},
        {"15 writes nothing", 15, 0, 30, 12, 12},
        {"the limit bit clamps the stored value", 0, Limit, 2100000000, 5, 999999},
        {"the limit bit on a negative sum", 1, Limit, -1500000, -5, -999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Var_SetInt(PlayerHeightValue, c.height);
        ASSERT_EQ(Player_Get().heightOffset, c.height);
        EXPECT_EQ(Run({Target, Flags(1, c.assignment, c.extra), -2, 4}, c.cur), c.expected);
    }
}

TEST_F(EvCmdVariablePlusTest, IndirectTargetAndOtherKinds)
{
    // Bit 4: the target is the value of variable 3; below 1,000,000 a normal variable.
    Var_SetInt(Variable(3), 7);
    PlacePlayer(5, 7);
    Run({Variable(3), Flags(1, 0, 1 << 4), -2, 2});
    EXPECT_EQ(Var_GetInt(Variable(7)), 5);
    EXPECT_EQ(Var_GetInt(Variable(3)), 7);
    // Kinds 0 and 5 write nothing.
    EXPECT_EQ(Run({Target, Flags(0), -2, 2}, 9), 9);
    EXPECT_EQ(Run({Target, Flags(5), -2, 2}, 9), 9);
}

TEST_F(EvCmdVariablePlusTest, MemoryFiguresInMebibytes)
{
    EvVarPlusMemory.workingSetBytes = [] { return std::uint64_t{1500000} << 20; };
    EvVarPlusMemory.availablePhysicalBytes = [] { return (std::uint64_t{3} << 20) + 5; };
    EXPECT_EQ(Run({Target, Flags(3, 0, Limit), 22}), 999999);
    EXPECT_EQ(Run({Target, Flags(3), 22}), 1500000);
    EXPECT_EQ(Run({Target, Flags(3), 23}), 3);
    // The operating system's own answers: this process has a working set.
    EvVarPlusMemory = EvVarPlus_SystemMemoryQueries();
    EXPECT_GT(Run({Target, Flags(3), 22}), 0);
    EXPECT_GT(Run({Target, Flags(3), 23}), 0);
}

TEST_F(EvCmdVariablePlusTest, OtherValues)
{
    AddEvent(0, 1, 1);
    AddEvent(4, 2, 2);
    Input.mousePressed[InputMouse_Left] = 1;
    Input.mouseHeld[InputMouse_Left] = 1;
    Input.mouseHeld[InputMouse_Middle] = 1;
    Input.wheel = -2;
    Input.mouseDx = 7;
    Input.mouseX = 33;
    Input.mouseY = 44;
    struct Case {
        int code;
        std::int32_t expected;
    };
    for (const Case c : {Case{0, 1}, Case{7, 2}, Case{8, 0}, Case{9, 1}, Case{10, -2}, Case{11, 7}, Case{14, 0},
                         Case{15, 20}, Case{16, 15}, Case{17, -1}, Case{20, 33}, Case{21, 44}, Case{26, 2},
                         Case{27, 0}}) {
        EXPECT_EQ(Run({Target, Flags(3), c.code}, -9), c.expected) << "code " << c.code;
    }
    // The event under the mouse: event 0 stands at pixel (32, 32) and is hit in the lower
    // half of its 32-pixel cell, (40, 60) is there; event 4 (64, 64) is not.
    Input.mouseX = 40;
    Input.mouseY = 60;
    EXPECT_EQ(Run({Target, Flags(3), 13}), 0);
    Input.mouseY = 40;
    EXPECT_EQ(Run({Target, Flags(3), 13}), -1);
    // While a map change is pending (scripts wait then, the value is read directly), the
    // destination.
    Runtime.mapChangePending = 1;
    Runtime.mapChangeTarget = 6;
    EXPECT_EQ(EvVarPlus_Value(interpreter_, 3, 0, 0, false, 0), 6);
}

TEST_F(EvCmdVariablePlusTest, TheInnermostRunOfTheCommonInterpreter)
{
    EXPECT_EQ(Run({Target, Flags(3), 18}), -1) << "idle";
    EXPECT_EQ(Run({Target, Flags(3), 19}), -1);
    EventInterpreter& top = SystemState.commonInterpreter;
    top.commands.SetCommonEvent(0);
    top.commonEventId = 0;
    top.children.emplace_back();
    EventInterpreter& child = top.children.back();
    child.commands.SetCommonEvent(4);
    child.commonEventId = 4;
    child.eventId = -1;
    child.line = 3;
    EXPECT_EQ(Run({Target, Flags(3), 18}), 500004);
    EXPECT_EQ(Run({Target, Flags(3), 19}), 3);
    // A map event's page: its id.
    child.commonEventId = -1;
    child.eventId = 12;
    EXPECT_EQ(Run({Target, Flags(3), 18}), 12);
}

TEST_F(EvCmdVariablePlusTest, LanguageCharacterSet)
{
    struct Case {
        std::uint8_t byte;
        std::int32_t expected;
    };
    for (const Case c : {Case{0, 1}, Case{5, 2}, Case{2, 6}, Case{110, 5}, Case{11, 0}, Case{0xFF, 0}}) {
        BasicGameData.options[BasicGameData_OptionCodePage] = c.byte;
        EXPECT_EQ(Run({Target, Flags(3), 24}, 9), c.expected) << "byte " << int(c.byte);
    }
}

TEST_F(EvCmdVariablePlusTest, PositionValues)
{
    // Tile (5, 4): event 1 erased, event 2 standing; tile (6, 4) base tile 3 in layer 1
    // with tag 7 and flag word bits 4 and 9.
    Game_Event& erased = AddEvent(1, 5, 4);
    erased.eraseLeft = 0;
    erased.eraseTicks = 0;
    AddEvent(2, 5, 4);
    SetTile(1, 6, 4, 3, (1 << 4) | (1 << 9));
    Map_Current().terrainTags[35] = 7;
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::int32_t extra;   // bit 5 for half tiles
        int code;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"the first event not erased", 5, 4, 0, 1, 2},
        {"the same in half tiles", 10, 8, HalfTiles, 1, 2},
        {"half tile (11, 9) is inside tile (5, 4) but not the event's place", 11, 9, HalfTiles, 1, -1},
        {"no event", 6, 4, 0, 1, -1},
        {"topmost tile id", 6, 4, 0, 4, 35},
        {"layer 1 tile id", 6, 4, 0, 6, 35},
        {"layer 0 tile id", 6, 4, 0, 5, 0},
        {"layer 1 tag", 6, 4, 0, 9, 7},
        {"layer 1 flags", 6, 4, 0, 18, 1 | 4},
        {"layer 2 flags of tile id 0", 6, 4, 0, 19, 0},
        {"no autotile: -1", 6, 4, 0, 11, -1},
        {"a code outside the table", 6, 4, 0, 40, 0},
    };
    BasicGameData.textIsUtf8 = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run({Target, Flags(2, 0, c.extra | (c.code << 16)), c.x, c.y}, 99), c.expected);
    }
    // Games that do not declare UTF-8 text (or are older than version 230) count base
    // tiles 16 lower: 35 reads 19; IDs 16 to 31 read -1.
    BasicGameData.textIsUtf8 = 0;
    EXPECT_EQ(Run({Target, Flags(2, 0, 6 << 16), 6, 4}), 19);
    SetTile(0, 7, 4, -12, 0);   // tile id -12 + 32 = 20
    EXPECT_EQ(Run({Target, Flags(2, 0, 5 << 16), 7, 4}), -1);
    BasicGameData.textIsUtf8 = 1;
    EXPECT_EQ(Run({Target, Flags(2, 0, 5 << 16), 7, 4}), 20);
}

TEST_F(EvCmdVariablePlusTest, TheOutOfMapWarningShowsOncePerRunInTestPlayOnly)
{
    // Not in test play: nothing, and the warning stays armed.
    EngineSettings.testPlay = 0;
    Run({Target, Flags(2, 0, 1 << 16), -1, 0});
    EXPECT_TRUE(maptest::ErrorLines.empty());
    EXPECT_TRUE(EvVarPlus_PositionWarningArmed);

    EngineSettings.testPlay = 1;
    Run({Target, Flags(2, 0, 1 << 16), 20, 3});
    ASSERT_EQ(maptest::ErrorLines.size(), 3u);
    EXPECT_EQ(maptest::ErrorLines[0],
              "【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)");
    EXPECT_EQ(maptest::ErrorLines[1], "指定した位置 X 20 Y 3  （マップ限界 X 20  Y 15）");
    // The command went on with the position: tile (20, 3) holds no event.
    EXPECT_EQ(Var_GetInt(Target), -1);
    Run({Target, Flags(2, 0, HalfTiles | (1 << 16)), 5, -1});
    EXPECT_EQ(maptest::ErrorLines.size(), 3u) << "once per run";

    // An old game disarms it without showing it.
    EvVarPlus_PositionWarningArmed = true;
    maptest::ErrorLines.clear();
    BasicGameData.values[BasicGameData_ValueCompatibility] = 229;
    Run({Target, Flags(2, 0, 1 << 16), -1, 0});
    EXPECT_TRUE(maptest::ErrorLines.empty());
    EXPECT_FALSE(EvVarPlus_PositionWarningArmed);
}

TEST_F(EvCmdVariablePlusTest, AMissingPicture)
{
    ASSERT_TRUE(Pictures.pictures.empty());
    Var_SetInt(Variable(5), 12);
    EXPECT_EQ(Run({Target, Flags(4), Variable(5), 9}, 5), 0);
    EXPECT_EQ(Run({Target, Flags(4), Variable(5), 0}, 5), -1);
    EXPECT_EQ(Run({Target, Flags(4), 12, 5}, 5), -1);
}

}  // namespace
