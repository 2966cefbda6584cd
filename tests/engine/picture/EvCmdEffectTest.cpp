// The effect command (290), called directly with the command as the interpreter's current
// one (map event 7 of a 20 x 15 map with events 0 to 7), for the character, zoom, mask
// flag and picture-watch parts. The mask-screen fills and stamps go to the library's mask
// screen and are left to the end-to-end run.
//
// Worked out by hand from the rules:
// - flash (150, -200, 0): held to (100, -100, 0), packed 200 x 65,536 + 0 x 256 + 100 =
//   13,107,300; tint (0, 0, 0): 100 x 65,536 + 100 x 256 + 100 = 6,579,300;
// - shake with 0 frames: half period max(0, 1) = 1, counter 2;
// - an opacity change from 255 to 0 over 10 frames with 4 left shows
//   0 - (0 - 255) x 4 / 10 = 102, the new start;
// - zoom while unzoomed: the centre starts at the new one; zoom 0 is stored as 1; zoom
//   from 100 to 200 and centre (0, 0) to (100, 100) over 10 frames with 5 left shows 150
//   and (50, 50), the new starts;
// - mask code 7 over ids -10 .. 5: followers 1 to 5 (ids -3 .. -7), the player (-2), this
//   event (-1, event 7) and events 0 to 5; event 6 is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/map/MapTestSupport.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "picture/EvCmdEffect.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

constexpr std::int32_t ThisEvent = 7;

std::int32_t Flags(int kind, int code)
{
    return kind | (code << 4);
}

class EvCmdEffectTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSystem_ = SystemState;
        savedStore_ = Var_GameStore();
        savedDebug_ = EvDebugOutput;
        SystemState = GameSystemState{};
        Var_GameStore() = VariableStore();
        EvDebugOutput = EvDebugOutputState{};
        Map_InstallServices();
        EvServices.ErrWin_Show = &maptest::CollectError;
        MapState& map = Map_Current();
        for (std::int32_t id = 0; id <= ThisEvent; ++id) {
            MapEventData record;
            record.id = id;
            record.x = id;
            record.y = 1;
            map.mapData.events.push_back(record);
            map.events.emplace_back(map.mapNumber, record);
        }
    }

    void TearDown() override
    {
        EvDebugOutput = savedDebug_;
        Var_GameStore() = savedStore_;
        SystemState = savedSystem_;
        MapFixture::TearDown();
    }

    static void Run(std::int32_t flags, std::vector<std::int32_t> rest)
    {
        EventCommand command;
        command.args = {290, flags};
        command.args.insert(command.args.end(), rest.begin(), rest.end());
        EventInterpreter I;
        I.eventId = ThisEvent;
        I.commonEventId = -1;
        I.mapId = Map_Current().mapNumber;
        I.currentCommand = &command;
        EXPECT_TRUE(EvCmd_Effect(I));
    }

    static Game_Character& Event(std::int32_t id) { return Map_Current().events[static_cast<std::size_t>(id)]; }

private:
    GameSystemState savedSystem_;
    VariableStore savedStore_;
    EvDebugOutputState savedDebug_;
};

TEST(EffectPackColour, ComponentsAreHeldAndOffset)
{
    EXPECT_EQ(Effect_PackColour(150, -200, 0), 13107300);
    EXPECT_EQ(Effect_PackColour(0, 0, 0), 6579300);
    EXPECT_EQ(Effect_PackColour(-100, -100, -100), 0);
}

TEST_F(EvCmdEffectTest, FlashShakeAndTintsAreStored)
{
    Game_Character& p = Player_Get();
    Run(Flags(1, 0), {20, -2, 0, 150, -200, 0});
    EXPECT_EQ(p.flashColor, 13107300);
    EXPECT_EQ(p.flashTicks, 20);
    EXPECT_EQ(p.flashLeft, 20);

    Run(Flags(1, 1), {0, -2, 0, 3, 4, 100000});
    EXPECT_EQ(p.shakeX, 3);
    EXPECT_EQ(p.shakeY, 4);
    EXPECT_EQ(p.shakeCount, 100000);
    EXPECT_EQ(p.shakePeriod, 1);
    EXPECT_EQ(p.shakePhase, 2);

    for (const int code : {2, 3}) {
        p.blinkPhase = 9;
        Run(Flags(1, code), {30, -2, 0, 0, 0, 0});
        EXPECT_EQ(p.blinkColor, 6579300);
        EXPECT_EQ(p.blinkPeriod, 30);
        EXPECT_EQ(p.blinkPhase, 0);
        EXPECT_EQ(p.blinkMode, code == 2 ? 0 : 1);
    }
}

TEST_F(EvCmdEffectTest, OpacityChangeStartsFromTheValueShown)
{
    Game_Character& e = Event(3);
    e.fadeTarget = 0;
    e.fadeStart = 255;
    e.fadeTicks = 10;
    e.fadeLeft = 4;
    Run(Flags(1, 4), {8, 3, 0, 200});
    EXPECT_EQ(e.fadeStart, 102);
    EXPECT_EQ(e.fadeTarget, 200);
    EXPECT_EQ(e.fadeLeft, 8);
    EXPECT_EQ(e.fadeTicks, 8);
}

TEST_F(EvCmdEffectTest, PatternHeightAndSteppingOfTheCharacterNamed)
{
    Game_Player& player = Player_Get();
    Run(Flags(1, 5), {0, -3, 0, 3});
    EXPECT_EQ(player.followers[0].forcedPattern, 3);
    Run(Flags(1, 6), {0, -1, 0, 16});
    EXPECT_EQ(Event(ThisEvent).heightOffset, 16);
    struct Case {
        std::int32_t written;
        std::uint8_t flag;
    };
    for (const Case c : {Case{5, 1}, Case{-3, 0}, Case{1, 1}, Case{0, 0}}) {
        Run(Flags(1, 8), {0, -2, 0, c.written});
        EXPECT_EQ(player.stepAnim, c.flag) << c.written;
    }
    // An id that names no character changes nothing.
    const Game_Character before = Event(2);
    Run(Flags(1, 6), {0, 99, 0, 40});
    Run(Flags(1, 6), {0, -8, 0, 40});
    EXPECT_EQ(Event(2).heightOffset, before.heightOffset);
    EXPECT_EQ(player.heightOffset, 0);
}

TEST_F(EvCmdEffectTest, ZoomFromUnzoomedMovesTheCentreAtOnce)
{
    Run(Flags(2, 0), {30, 0, 0, 320, 240, 0});
    const std::array<std::int32_t, Map_ZoomValueCount>& z = Map_Current().zoom;
    EXPECT_EQ(z[0], 320);
    EXPECT_EQ(z[1], 320);
    EXPECT_EQ(z[2], 240);
    EXPECT_EQ(z[3], 240);
    EXPECT_EQ(z[4], 1);
    EXPECT_EQ(z[5], 100);
    EXPECT_EQ(z[6], 30);
    EXPECT_EQ(z[7], 30);
}

TEST_F(EvCmdEffectTest, ZoomWhileZoomingStartsFromTheValuesShown)
{
    std::array<std::int32_t, Map_ZoomValueCount>& z = Map_Current().zoom;
    z = {100, 0, 100, 0, 200, 100, 10, 5, 50, 50, 150};
    Run(Flags(2, 0), {20, 0, 0, 10, 20, 300});
    EXPECT_EQ(z[0], 10);
    EXPECT_EQ(z[1], 50);
    EXPECT_EQ(z[2], 20);
    EXPECT_EQ(z[3], 50);
    EXPECT_EQ(z[4], 300);
    EXPECT_EQ(z[5], 150);
    EXPECT_EQ(z[6], 20);
    EXPECT_EQ(z[7], 20);
    // Another code of kind 2 does nothing.
    const auto before = z;
    Run(Flags(2, 1), {20, 0, 0, 1, 2, 3});
    EXPECT_EQ(z, before);
}

TEST_F(EvCmdEffectTest, MaskFlagsOfCharactersInTheIdRange)
{
    Run(Flags(3, 7), {0, -10, 5});
    Game_Player& player = Player_Get();
    for (const Game_Character& f : player.followers)
        EXPECT_EQ(f.maskFlag, 1);
    EXPECT_EQ(player.maskFlag, 1);
    for (std::int32_t id = 0; id <= ThisEvent; ++id)
        EXPECT_EQ(Event(id).maskFlag, id == 6 ? 0 : 1) << "event " << id;

    // Reversed ids, code 8: followers 2 and 3 (ids -4, -5) only.
    Run(Flags(3, 8), {0, -4, -5});
    for (std::size_t k = 0; k < player.followers.size(); ++k)
        EXPECT_EQ(player.followers[k].maskFlag, k == 1 || k == 2 ? 0 : 1) << "follower " << k + 1;
    EXPECT_EQ(player.maskFlag, 1);

    Run(Flags(3, 9), {});
    EXPECT_EQ(SystemState.tileMaskSetting, 1);
    Run(Flags(3, 10), {});
    EXPECT_EQ(SystemState.tileMaskSetting, 0);
}

TEST_F(EvCmdEffectTest, PictureWatchLogsOnlyWithTheDebugWindowOpen)
{
    EvDebugOutput.pictureWatches = {3, 9};
    Run(Flags(0, 20), {10, 5, 1, 0, 0, 0});
    EXPECT_EQ(EvDebugOutput.text, "");
    EXPECT_FALSE(EvDebugOutput.changed);

    EvDebugOutput.level = 1;
    Run(Flags(0, 20), {10, 5, 1, 0, 0, 0});
    const std::string head = "# PictureWatch=> 3 <Effect>\r\n     -->[";
    ASSERT_GE(EvDebugOutput.text.size(), head.size());
    EXPECT_EQ(EvDebugOutput.text.substr(0, head.size()), head);
    EXPECT_EQ(EvDebugOutput.text.find("PictureWatch=> 9"), std::string::npos);
    EXPECT_EQ(EvDebugOutput.text.substr(EvDebugOutput.text.size() - 2), "\r\n");
    EXPECT_TRUE(EvDebugOutput.changed);
}

}  // namespace
