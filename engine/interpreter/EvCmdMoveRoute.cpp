// Command 201: a character (the player, a follower or a map event) takes a forced move
// route, a copy of the one attached to the command. Games from data version 230 on have
// the route's variable operands read once, at the command, as the character's own; older
// games keep the ids and the route runner reads them as it goes. The command may make the
// interpreter wait until the route has ended (the frame driver's move wait).

#include <cstdint>

#include "data/EventCommand.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"

namespace {

// Option byte 5 of a route: wait until it is done.
constexpr std::uint8_t RouteFlagWait = 0x04;
// From this data version on, route operands are read at the command.
constexpr std::int32_t ResolveAtCommandVersion = 230;
// Route codes whose parameters from 1 on are read twice (an id whose value is an id).
constexpr std::uint8_t RouteCodeTwiceA = 28;
constexpr std::uint8_t RouteCodeTwiceB = 55;

// Puts the interpreter's map event back however the resolution ends.
class EventIdScope {
public:
    EventIdScope(EventInterpreter& interpreter, std::int32_t eventId)
        : interpreter_(interpreter), saved_(interpreter.eventId)
    {
        interpreter_.eventId = eventId;
    }
    ~EventIdScope() { interpreter_.eventId = saved_; }
    EventIdScope(const EventIdScope&) = delete;
    EventIdScope& operator=(const EventIdScope&) = delete;

private:
    EventInterpreter& interpreter_;
    std::int32_t saved_;
};

void ResolveOperands(EventInterpreter& I, MoveRoute& route, std::int32_t characterEventId)
{
    const EventIdScope scope(I, characterEventId);
    for (MoveRouteCommand& command : route.commands) {
        const bool twice = command.code == RouteCodeTwiceA || command.code == RouteCodeTwiceB;
        for (std::size_t i = 0; i < command.args.size(); ++i) {
            std::int32_t& parameter = command.args[i];
            if (!twice) {
                parameter = Ev_ReadIntOperand(I, parameter);
            } else if (i >= 1) {
                parameter = Ev_ReadIntOperand(I, Ev_ReadIntOperand(I, parameter));
            }
        }
    }
}

}  // namespace

bool EvCmd_MoveRoute(EventInterpreter& I)
{
    const EventCommand* C = I.currentCommand;
    if (C == nullptr || C->args.size() < 2) {
        return true;
    }
    const std::int32_t operand = C->args[1];
    Game_Character* character = Ev_CharacterById(I, operand);
    if (character == nullptr) {
        return true;
    }
    // Taken before the refresh, which may rebuild the page a map event's run reads.
    MoveRoute route = C->route.empty() ? MoveRoute{} : C->route.front();
    const bool wait = !C->route.empty() && (route.b5 & RouteFlagWait) != 0;

    const std::int32_t eventId = EvServices.Event_GetId != nullptr ? EvServices.Event_GetId(character) : -1;
    if (eventId >= 0 && EvServices.Character_Refresh != nullptr) {
        EvServices.Character_Refresh(character, 1);
    }
    if (wait) {
        I.moveWaitCharacter = operand;
    }
    if (Ev_CompatibilityVersion() >= ResolveAtCommandVersion) {
        ResolveOperands(I, route, eventId);
    }
    if (EvServices.Character_StartForcedRoute != nullptr) {
        EvServices.Character_StartForcedRoute(character, route);
    }
    return true;
}
