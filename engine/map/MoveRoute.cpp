// The route runner: one frame of a character's route, the start of a forced route and
// its return to the normal route, and the remapping of "this character" operands. Both
// runners share one body; the party runner differs only in that the route-immediate
// switch lets it run while the character is still jumping or gliding, and in that it
// refuses self-variable operands on the party, which has no self variables.

#include "map/MoveRoute.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/MapHooks.h"
#include "messages/MessageCatalogue.h"

namespace {

constexpr std::int32_t CommonSelfEnd = VarId_RelativeCommonSelfBase + 99999;
constexpr std::int32_t RelativeMapSelfEnd = VarId_RelativeMapSelfBase + 99999;
constexpr std::int32_t RelativeCharacterEnd = VarId_RelativeCharacterBase + 9999;

bool RouteImmediate()
{
    return MapHooks.routeImmediate != nullptr && MapHooks.routeImmediate();
}

bool InParty(const Game_Character& c)
{
    return c.isPartyLeader != 0 || c.isFollower != 0;
}

std::int32_t Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void ReportRefused(const char16_t* key)
{
    Ev_ShowError(true, MsgCat_Lookup(key), Ev_PositionText(), "");
}

// The operand as the variable store reads it for character c: "this character" ranges
// become the ranges of c's own id.
std::int32_t RemapOperand(const Game_Character& c, std::int32_t id, bool partyRunner)
{
    if (id >= VarId_RelativeMapSelfBase && id <= RelativeMapSelfEnd) {
        if (partyRunner && InParty(c)) {
            ReportRefused(u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
            return 0;
        }
        return Saturate(std::int64_t{id % 10} + std::int64_t{c.characterId} * 10 + VarId_MapSelfBase);
    }
    if (id >= VarId_RelativeCharacterBase && id <= RelativeCharacterEnd) {
        // The party's values lie in their own range (player 0, followers 1 to 5); the
        // map-event formula would land a party id (-2 .. -7) among the system values.
        if (c.characterId <= -2)
            return Saturate(std::int64_t{id % 10} + (-2 - std::int64_t{c.characterId}) * 10 + VarId_PartyCharacterBase);
        return Saturate(std::int64_t{id % 10} + std::int64_t{c.characterId} * 10 + VarId_CharacterBase);
    }
    if (id >= VarId_RelativeCommonSelfBase && id <= CommonSelfEnd) {
        ReportRefused(u"[動作指定]ではコモンセルフ変数を利用できません。");
        return 0;
    }
    return id;
}

bool BetweenCellsOrJumping(Game_Character& c)
{
    return c.jumpLeft > 0 || c.UpdateMoving();
}

void RunRouteFrame(Game_Character& c, bool partyRunner)
{
    if (!(partyRunner && RouteImmediate()) && BetweenCellsOrJumping(c))
        return;
    // A save can hold any index; one outside the route runs nothing, as one past its end.
    if (c.routeIndex < 0 || static_cast<std::size_t>(c.routeIndex) > c.route.commands.size())
        return;

    std::vector<std::int32_t> operands;
    for (;;) {
        if (c.waitTicks >= 1)
            return;
        const std::size_t count = c.route.commands.size();
        const std::size_t index = static_cast<std::size_t>(c.routeIndex);
        if (index >= count) {
            if ((c.route.b5 & MoveRouteFlag_Repeat) != 0) {
                c.routeIndex = 0;
                return;
            }
            if (c.forcedRoute != 0) {
                c.forcedRoute = 0;
                c.route = std::move(c.savedRoute);
                c.routeIndex = c.savedRouteIndex;
                c.savedRoute.commands.clear();
            }
            c.idleTicks = 0;
            return;
        }

        // Everything the runner needs of the command is taken before it runs, so the
        // command may replace the route it belongs to.
        const MoveRouteCommand& command = c.route.commands[index];
        const std::uint8_t code = command.code;
        operands.clear();
        for (const std::int32_t id : command.args)
            operands.push_back(RemapOperand(c, id, partyRunner));
        const std::uint8_t flags = c.route.b5;

        switch (MoveRoute_CommandClass(code)) {
        case MoveRouteCommandClass::Move:
            MoveRoute_Execute(c, code, operands);
            if ((flags & MoveRouteFlag_SkipBlocked) != 0 || c.UpdateMoving() || c.jumpLeft > 0)
                ++c.routeIndex;
            else
                c.moving = 0;
            return;
        case MoveRouteCommandClass::Turn:
            MoveRoute_Execute(c, code, operands);
            ++c.routeIndex;
            return;
        case MoveRouteCommandClass::Setting:
            MoveRoute_Execute(c, code, operands);
            ++c.routeIndex;
            break;
        }
    }
}

}  // namespace

void Game_Character::RunEventMoveRoute()
{
    RunRouteFrame(*this, false);
}

void Game_Character::RunPartyMoveRoute()
{
    RunRouteFrame(*this, true);
}

void Game_Character::StartForcedRoute(const MoveRoute& newRoute)
{
    // A forced route replacing another forced route keeps the normal route aside: saving
    // the running forced route would make it the character's normal route afterwards.
    if (forcedRoute == 0) {
        savedRoute = std::move(route);
        savedRouteIndex = routeIndex;
    }
    route = newRoute;
    forcedRoute = 1;
    routeIndex = 0;
    waitTicks = 0;
    drawPhase = 0;
    RunPartyMoveRoute();
    if (RouteImmediate())
        RunPartyMoveRoute();
}

void MoveRouteCommand_Destroy(MoveRouteCommand& command)
{
    std::vector<std::int32_t>().swap(command.args);
    std::string().swap(command.text);
}

void MoveRoute_InstallServices()
{
    MapHooks.runPartyMoveRoute = [](Game_Character& c) { c.RunPartyMoveRoute(); };
    MapHooks.runEventMoveRoute = [](Game_Character& c) { c.RunEventMoveRoute(); };
    MapHooks.routeImmediate = [] { return SystemState.routeImmediate != 0; };
    EvServices.Character_IsMovingByRoute = [](Game_Character* c) { return c != nullptr && c->forcedRoute != 0; };
}
