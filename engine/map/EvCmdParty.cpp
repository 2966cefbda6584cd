// The party command. Every name goes through Game_Character::ResolveChipFile so that the
// chip's pattern rules always follow its name. The member number is read again at each
// use, as a variable operand may name a value that a report's window changes meanwhile.

#include "map/EvCmdParty.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"

namespace {

constexpr int MemberCount = 6;
// When bit 8 of the flags is set, the file name comes from a string operand; otherwise it is the
// command's first string.
constexpr std::int32_t FromStringVariableBit = 1 << 8;

// Member k (1 to 6): the player, then the followers; null for a follower the player lacks.
Game_Character* Member(int k)
{
    Game_Player& player = Player_Get();
    if (k == 1)
        return &player;
    const std::size_t i = static_cast<std::size_t>(k - 2);
    // For k below 2, the unsigned index wraps around, but the k >= 2 test already rejects it.
    return k >= 2 && i < player.followers.size() ? &player.followers[i] : nullptr;
}

// An absent follower and a blank name both come out empty, so the party actions treat them alike.
std::string NameOf(int k)
{
    const Game_Character* c = Member(k);
    return c != nullptr ? c->graphicFile : std::string();
}

void SetName(int k, const std::string& name)
{
    if (Game_Character* c = Member(k))
        c->ResolveChipFile(name);
}

std::string FileName(const EventInterpreter& I, const EventCommand& C)
{
    const std::int32_t flags = EvCmd_Arg(C.args, 1);
    std::string name;
    if ((flags & FromStringVariableBit) == 0) {
        name = C.strings.empty() ? std::string() : C.strings[0];
    } else {
        name = Ev_ReadStringOperand(I, EvCmd_Arg(C.args, 3));
        // If the read yields the error string, the operand is read as a number and that number is
        // used as the string operand.
        if (name == Var_ErrorString)
            name = Ev_ReadStringOperand(I, Ev_ReadIntOperand(I, EvCmd_Arg(C.args, 3)));
    }
    return EvCmd_UnescapeFileName(name);
}

// False (after the report) when the member number is outside 1 to 6.
bool CheckMember(const EventInterpreter& I, const EventCommand& C)
{
    // The same operand is read again by the cases in EvCmd_Party.
    const std::int32_t m = Ev_ReadIntOperand(I, EvCmd_Arg(C.args, 2));
    if (m < 1) {
        Ev_ShowError(true, Ev_Message(u"キャラ操作エラー：「0」人目以下の値が指定されました"),
                     Ev_Message(u"この指定は「1」人目以上でなければなりません"), Ev_PositionText());
        return false;
    }
    if (m > MemberCount) {
        Ev_ShowError(true, Ev_Message(u"キャラ操作エラー：「7」人目以上の値が指定されました"),
                     Ev_Message(u"この指定は「6」人目以下でなければなりません"), Ev_PositionText());
        return false;
    }
    return true;
}

void PartyAction(int action)
{
    Game_Player& player = Player_Get();
    switch (action) {
    // Non-empty names are packed toward the front. For example, A, blank, B becomes A, B and then
    // blanks. An all-empty party is left untouched.
    case 0: {
        std::vector<std::string> present;
        for (int k = 1; k <= MemberCount; ++k)
            if (!NameOf(k).empty())
                present.push_back(NameOf(k));
        if (present.empty())
            return;
        for (int k = 1; k <= MemberCount; ++k)
            SetName(k, static_cast<std::size_t>(k) <= present.size() ? present[static_cast<std::size_t>(k - 1)]
                                                                      : std::string());
        return;
    }
    case 1:
        for (int k = 1; k <= MemberCount; ++k)
            SetName(k, std::string());
        return;
    case 2:
        player.SyncFollowers();
        return;
    case 3:
        player.formation = 1;
        player.heldStep = 0;
        return;
    case 4:
        player.formation = 0;
        player.heldStep = 0;
        return;
    // 5 hides every present member and 6 shows them at full opacity.
    case 5:
    case 6:
        for (int k = 1; k <= MemberCount; ++k)
            if (Game_Character* c = Member(k))
                c->opacity = action == 5 ? 0 : 255;
        return;
    // Exactly six names are saved, blanks included. Action 8 restores them, and any missing entry
    // becomes empty.
    case 7:
        SystemState.partyGraphics.clear();
        for (int k = 1; k <= MemberCount; ++k)
            SystemState.partyGraphics.push_back(NameOf(k));
        return;
    case 8: {
        // Read all first: the list is ours to read while the names change.
        const std::vector<std::string> saved = SystemState.partyGraphics;
        for (int k = 1; k <= MemberCount; ++k)
            SetName(k, static_cast<std::size_t>(k) <= saved.size() ? saved[static_cast<std::size_t>(k - 1)]
                                                                    : std::string());
        return;
    }
    case 9:
        SystemState.partyWalking = 1;
        return;
    case 10:
        SystemState.partyWalking = 0;
        return;
    default:
        return;
    }
}

}  // namespace

bool EvCmd_Party(EventInterpreter& I)
{
    // The followers show the party's shadow whatever follows, even a report.
    Game_Player& player = Player_Get();
    // The display entries are reset only as far as both the followers and the display list reach.
    for (std::size_t i = 0; i < player.followers.size() && i < SystemState.followerDisplay.size(); ++i)
        SystemState.followerDisplay[i] = -1;
    for (Game_Character& f : player.followers)
        f.SetShadowNumber(static_cast<std::uint8_t>(SystemState.partyDisplay));

    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& C = *I.currentCommand;
    const std::int32_t flags = EvCmd_Arg(C.args, 1);
    // The low four bits select the operation. Operations 0 to 2 need a valid member number, and
    // operation 4 takes its action from bits 4 to 7.
    const int operation = flags & 15;
    if (operation <= 2 && !CheckMember(I, C))
        return true;
    switch (operation) {
    case 0:
        SetName(Ev_ReadIntOperand(I, EvCmd_Arg(C.args, 2)), std::string());
        return true;
    case 1: {
        const std::string name = FileName(I, C);
        const int m = Ev_ReadIntOperand(I, EvCmd_Arg(C.args, 2));
        // A random operand may answer otherwise on this second read: only a member counts.
        if (m < 1 || m > MemberCount)
            return true;
        // Inserting shifts members down one place, and the sixth member drops off the end. For m =
        // 2: 6 takes 5, 5 takes 4, 4 takes 3, 3 takes 2, and then 2 gets the new name.
        for (int k = MemberCount - 1; k >= m; --k)
            SetName(k + 1, NameOf(k));
        SetName(m, name);
        return true;
    }
    case 2: {
        const std::string name = FileName(I, C);
        SetName(Ev_ReadIntOperand(I, EvCmd_Arg(C.args, 2)), name);
        return true;
    }
    case 3: {
        const std::string name = FileName(I, C);
        // Every member with that name is cleared where it stands, so the gaps are not closed up.
        for (int k = 1; k <= MemberCount; ++k)
            if (NameOf(k) == name)
                SetName(k, std::string());
        return true;
    }
    case 4:
        PartyAction((flags >> 4) & 15);
        return true;
    default:
        return true;
    }
}
