// The party command (270), called directly with the command as the interpreter's current
// one, on the player and its five followers (members 1 to 6).
//
// Worked out by hand from the rules:
// - insert at member 1 of P, F1 .. F5: new, P, F1, F2, F3, F4 (F5 dropped);
// - close gaps on A, -, B, -, C, -: A, B, C, -, -, -;
// - "a\\\\b" (two backslashes) and the internal form 01 02 01 twice reach the character as
//   one backslash; a run of four becomes one;
// - member 7 is reported with the "7" texts; the followers' shadow values are reset first.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "data/Database.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/EvCmdParty.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;
using Names = std::array<std::string, 6>;

// Flag bit 8 takes the graphic name from the variable in the fourth argument instead of the
// command's text: either a string variable id itself, or a normal variable whose value is that id.
constexpr std::int32_t FromStringVariable = 1 << 8;

// Builds the flags for a party-wide action. The low value 4 selects that mode and the action
// number sits from bit 4 up, so Action(7) is 4 | 112 = 116 and Action(0) is just 4.
std::int32_t Action(int action)
{
    return 4 | (action << 4);
}

class EvCmdPartyTest : public MapFixture {
protected:
    // Saves the three globals the command touches so TearDown can restore them, then starts every
    // test from an empty system state and variable store.
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSystem_ = SystemState;
        savedStore_ = Var_GameStore();
        savedDatabase_ = SystemDatabase;
        // Normal variables are sized by the system database's type 14.
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        SystemState = GameSystemState{};
        Var_GameStore() = VariableStore();
    }

    void TearDown() override
    {
        SystemDatabase = savedDatabase_;
        Var_GameStore() = savedStore_;
        SystemState = savedSystem_;
        MapFixture::TearDown();
    }

    // Maps member numbers to characters: 1 is the player itself and 2 to 6 are followers[0] to
    // followers[4]. A k outside 1..6 is not checked.
    static Game_Character& Member(int k)
    {
        Game_Player& p = Player_Get();
        return k == 1 ? static_cast<Game_Character&>(p) : p.followers[static_cast<std::size_t>(k - 2)];
    }

    static void SetNames(const Names& names)
    {
        for (int k = 1; k <= 6; ++k)
            Member(k).ResolveChipFile(names[static_cast<std::size_t>(k - 1)]);
    }

    static Names GetNames()
    {
        Names names;
        for (int k = 1; k <= 6; ++k)
            names[static_cast<std::size_t>(k - 1)] = Member(k).graphicFile;
        return names;
    }

    // Builds command 270 with flags, member and variable id as arguments plus a single text. It
    // makes that the interpreter's current command and calls the handler once; every case expects
    // the handler to return true.
    static void Run(std::int32_t flags, std::int32_t member = 0, const std::string& name = "", std::int32_t var = 0)
    {
        EventCommand command;
        command.args = {270, flags, member, var};
        command.strings = {name};
        EventInterpreter I;
        I.currentCommand = &command;
        EXPECT_TRUE(EvCmd_Party(I));
    }

private:
    Database savedDatabase_;
    GameSystemState savedSystem_;
    VariableStore savedStore_;
};

// Insert (1) at member 1 shifts everyone down and drops the last follower, while insert at member
// 6 only overwrites the last slot. Replace (2) changes one slot, and remove (0) empties a slot
// without closing the gap.
TEST_F(EvCmdPartyTest, InsertReplaceAndRemove)
{
    SetNames({"p.png", "f1.png", "f2.png", "f3.png", "f4.png", "f5.png"});
    Run(1, 1, "new.png");
    EXPECT_EQ(GetNames(), (Names{"new.png", "p.png", "f1.png", "f2.png", "f3.png", "f4.png"}));
    Run(1, 6, "last.png");
    EXPECT_EQ(GetNames(), (Names{"new.png", "p.png", "f1.png", "f2.png", "f3.png", "last.png"}));
    Run(2, 3, "r.png");
    EXPECT_EQ(GetNames(), (Names{"new.png", "p.png", "r.png", "f2.png", "f3.png", "last.png"}));
    Run(0, 2);
    EXPECT_EQ(GetNames(), (Names{"new.png", "", "r.png", "f2.png", "f3.png", "last.png"}));
}

// Remove by file (3) clears every member whose name equals the text byte for byte, so a different
// case or an extra suffix survives.
TEST_F(EvCmdPartyTest, RemoveByFileComparesTheWholeNameExactly)
{
    SetNames({"Hero.png", "hero.png", "Hero.png", "Hero.png.bak", "", "x.png"});
    Run(3, 0, "Hero.png");
    EXPECT_EQ(GetNames(), (Names{"", "hero.png", "", "Hero.png.bak", "", "x.png"}));
}

TEST_F(EvCmdPartyTest, CloseGaps)
{
    SetNames({"A", "", "B", "", "C", ""});
    Run(Action(0));
    EXPECT_EQ(GetNames(), (Names{"A", "B", "C", "", "", ""}));
    SetNames({"", "", "", "", "", ""});
    Run(Action(0));
    EXPECT_EQ(GetNames(), (Names{"", "", "", "", "", ""}));
}

// Action 7 copies all six names, gaps included, into partyGraphics and action 1 clears the party.
// Action 8 writes the list back from member 1 and leaves members past its end empty, so a one-name
// or empty list still blanks the rest.
TEST_F(EvCmdPartyTest, RememberAndRestore)
{
    const Names party{"a.png", "b.png", "", "d.png", "e.png", "f.png"};
    SetNames(party);
    Run(Action(7));
    EXPECT_EQ(SystemState.partyGraphics, (std::vector<std::string>(party.begin(), party.end())));
    Run(Action(1));
    EXPECT_EQ(GetNames(), (Names{"", "", "", "", "", ""}));
    Run(Action(8));
    EXPECT_EQ(GetNames(), party);

    SystemState.partyGraphics = {"only.png"};
    Run(Action(8));
    EXPECT_EQ(GetNames(), (Names{"only.png", "", "", "", "", ""}));
    SystemState.partyGraphics.clear();
    Run(Action(8));
    EXPECT_EQ(GetNames(), (Names{"", "", "", "", "", ""}));
}

// Every written form ends up as a single backslash in graphicFile, whether it was written as two,
// four or one backslash, or as the internal sequence twice.
TEST_F(EvCmdPartyTest, BackslashesReachTheCharacterSingle)
{
    struct Case {
        std::string written;
        std::string name;
    };
    for (const Case& c : {Case{"a\\\\b.png", "a\\b.png"}, Case{"a\x01\x02\x01\x01\x02\x01" "b.png", "a\\b.png"},
                          Case{"a\\\\\\\\b.png", "a\\b.png"}, Case{"a\\b.png", "a\\b.png"}}) {
        Run(2, 1, c.written);
        EXPECT_EQ(Member(1).graphicFile, c.name);
    }
}

TEST_F(EvCmdPartyTest, NameFromAStringVariable)
{
    Var_SetString(3000002, "var.png");
    Run(2 | FromStringVariable, 2, "", 3000002);
    EXPECT_EQ(Member(2).graphicFile, "var.png");
    // A normal variable holding the string variable's id.
    Var_SetInt(2000005, 3000002);
    Run(2 | FromStringVariable, 3, "", 2000005);
    EXPECT_EQ(Member(3).graphicFile, "var.png");
}

// Members 7 and 0 both fail and the names stay as they were. Even so, followerDisplay becomes five
// -1 entries and each follower's shadow number goes from 9 to 4, the partyDisplay value set here.
// Three lines are logged and the first two are checked.
TEST_F(EvCmdPartyTest, BadMemberIsReportedAfterTheShadowReset)
{
    struct Case {
        std::int32_t member;
        std::string first;
        std::string second;
    };
    for (const Case& c : {Case{7, "キャラ操作エラー：「7」人目以上の値が指定されました",
                                "この指定は「6」人目以下でなければなりません"},
                          Case{0, "キャラ操作エラー：「0」人目以下の値が指定されました",
                                "この指定は「1」人目以上でなければなりません"}}) {
        SetNames({"p.png", "f1.png", "", "", "", ""});
        SystemState.partyDisplay = 4;
        SystemState.followerDisplay.assign(5, 3);
        for (Game_Character& f : Player_Get().followers)
            f.SetShadowNumber(9);
        maptest::ErrorLines.clear();
        Run(1, c.member, "x.png");
        ASSERT_EQ(maptest::ErrorLines.size(), 3u);
        EXPECT_EQ(maptest::ErrorLines[0], c.first);
        EXPECT_EQ(maptest::ErrorLines[1], c.second);
        EXPECT_EQ(GetNames(), (Names{"p.png", "f1.png", "", "", "", ""}));
        EXPECT_EQ(SystemState.followerDisplay, std::vector<std::int32_t>(5, -1));
        for (const Game_Character& f : Player_Get().followers)
            EXPECT_EQ(f.ShadowNumber(), 4);
    }
}

// Actions 5 and 6 set every member's opacity to 0 and 255; actions 10 and 9 set partyWalking to 0
// and 1; actions 3 and 4 set formation to 1 and 0, and both clear a held step.
TEST_F(EvCmdPartyTest, PartyWideSettings)
{
    Run(Action(5));
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(Member(k).opacity, 0);
    Run(Action(6));
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(Member(k).opacity, 255);
    Run(Action(10));
    EXPECT_EQ(SystemState.partyWalking, 0);
    Run(Action(9));
    EXPECT_EQ(SystemState.partyWalking, 1);
    Player_Get().heldStep = 4;
    Run(Action(3));
    EXPECT_EQ(Player_Get().formation, 1);
    EXPECT_EQ(Player_Get().heldStep, 0);
    Player_Get().heldStep = 4;
    Run(Action(4));
    EXPECT_EQ(Player_Get().formation, 0);
    EXPECT_EQ(Player_Get().heldStep, 0);
}

// With formation off, RecordStep puts the step at the front and lengthens the trail from three
// entries to four. With formation on, later steps leave the trail untouched: only the latest, 4,
// is kept in heldStep, and trailChanged is set.
TEST_F(EvCmdPartyTest, FormationHoldsTheLatestStepInsteadOfQueueing)
{
    Game_Player& player = Player_Get();
    player.trail.assign(3, 0);
    player.RecordStep(2);
    EXPECT_EQ(player.trail, (std::vector<std::int32_t>{2, 0, 0, 0}));
    Run(Action(3));
    player.RecordStep(6);
    player.RecordStep(4);
    EXPECT_EQ(player.trail, (std::vector<std::int32_t>{2, 0, 0, 0}));
    EXPECT_EQ(player.heldStep, 4);
    EXPECT_EQ(player.trailChanged, 1);
}

}  // namespace
