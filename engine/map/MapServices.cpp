// How the map and its characters plug into the variable store (character values, the
// current map number) and into the interpreter's service table. Only the entries this
// code answers are set; every other hook keeps what it had.

#include <cstdint>

#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/MapCommandHooks.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"

namespace {

// The variable store hook and the interpreter service share this function, so both read the same
// map number.
std::int32_t CurrentMapId()
{
    return Map_Current().mapNumber;
}

// The index comes from the map data's event list, so it is checked against the live event vector
// before it is used; an unknown id gives null.
Game_Event* EventById(std::int32_t eventId)
{
    MapState& map = Map_Current();
    const int index = MapData_FindEventIndex(map.mapData, eventId);
    if (index < 0 || static_cast<std::size_t>(index) >= map.events.size())
        return nullptr;
    return &map.events[static_cast<std::size_t>(index)];
}

VarCharacter* FindMapEvent(std::int32_t eventId)
{
    return EventById(eventId);
}

VarCharacter* FindPartyMember(std::int32_t k)
{
    return Player_PartyMember(k);
}

// A shadow number written through the character values also goes into the game-system
// state, where the player and the followers take their display byte from each frame.
void RecordPartyShadow(VariableStore&, std::int32_t k, std::uint8_t value)
{
    // Slot 0 is the player, and slot k from 1 up writes followerDisplay[k - 1], so k = 2 writes
    // element 1. A k outside these ranges is dropped.
    if (k == 0) {
        SystemState.partyDisplay = value;
        return;
    }
    if (k >= 1 && static_cast<std::size_t>(k) <= SystemState.followerDisplay.size())
        SystemState.followerDisplay[static_cast<std::size_t>(k - 1)] = value;
}

// The dynamic_cast gives null for null and for any character that is not a Game_Event, which makes
// every Event_ service below fall back to its default.
Game_Event* AsEvent(Game_Character* character)
{
    return dynamic_cast<Game_Event*>(character);
}

}  // namespace

void Map_InstallServices()
{
    // Each map event's frame, run by the map's per-frame update; the player's control
    // and follower placement, run by the game scene.
    MapHooks.updateEvent = [](Game_Event& event) { event.UpdateFrame(); };
    Player_InstallServices();
    Map_InstallCommandHooks();

    // The hooks are changed on a copy, which VariableStore_SetSystemValueHooks then installs as a
    // whole.
    VariableStoreHooks hooks = VariableStore_Hooks();
    hooks.currentMapId = &CurrentMapId;
    hooks.findMapEvent = &FindMapEvent;
    hooks.findPartyMember = &FindPartyMember;
    hooks.recordPartyShadow = &RecordPartyShadow;
    VariableStore_SetSystemValueHooks(hooks);

    EvServices.Map_CurrentMapId = &CurrentMapId;
    // This gives null while no map is loaded (map number -1), so callers can tell that case from
    // an empty map.
    EvServices.Map_CurrentMapData = []() -> const MapData* {
        const MapState& map = Map_Current();
        return map.mapNumber == -1 ? nullptr : &map.mapData;
    };
    EvServices.Map_EventCount = []() { return static_cast<std::int32_t>(Map_Current().events.size()); };
    // The index is the position in the live event vector, not the event id that Event_GetId
    // reports.
    EvServices.Map_EventAt = [](std::int32_t index) -> Game_Character* {
        MapState& map = Map_Current();
        if (index < 0 || static_cast<std::size_t>(index) >= map.events.size())
            return nullptr;
        return &map.events[static_cast<std::size_t>(index)];
    };
    // A negative remaining count reads as finished, the same as 0.
    EvServices.Map_IsScrolling = []() {
        const MapScrollRequest& request = Map_Current().scrollRequest;
        return request.remainingX > 0 || request.remainingY > 0;
    };
    EvServices.Game_Player = []() -> Game_Character* { return &Player_Get(); };
    // An index outside the follower list gives null.
    EvServices.Game_Follower = [](int index) -> Game_Character* {
        Game_Player& player = Player_Get();
        if (index < 0 || static_cast<std::size_t>(index) >= player.followers.size())
            return nullptr;
        return &player.followers[static_cast<std::size_t>(index)];
    };
    EvServices.Character_TurnTowardPlayer = [](Game_Character* character) {
        if (character != nullptr)
            character->TurnTowardPlayer();
    };
    EvServices.Character_GetDirection = [](Game_Character* character) -> std::int32_t {
        return character != nullptr ? character->direction : 0;
    };
    EvServices.Character_SetDirection = [](Game_Character* character, std::int32_t direction) {
        if (character != nullptr)
            character->direction = static_cast<std::int16_t>(direction);
    };
    // A null character gives -1; any character, event or not, otherwise gives its characterId.
    EvServices.Event_GetId = [](Game_Character* character) -> std::int32_t {
        return character != nullptr ? character->characterId : -1;
    };
    EvServices.Event_GetStartRequest = [](Game_Character* character) {
        const Game_Event* event = AsEvent(character);
        return event != nullptr && event->startRequest != 0;
    };
    EvServices.Event_SetStartRequest = [](Game_Character* character, bool value) {
        if (Game_Event* event = AsEvent(character))
            event->startRequest = value ? 1 : 0;
    };
    EvServices.Event_GetTriggerKind = [](Game_Character* character) -> std::int32_t {
        const Game_Event* event = AsEvent(character);
        return event != nullptr ? event->startKind : 0;
    };
    // The pointer is to the event's own mutable command list, and it is returned only while a page
    // is active (activePage >= 0).
    EvServices.Event_GetPageCommands = [](Game_Character* character) -> std::vector<EventCommand>* {
        Game_Event* event = AsEvent(character);
        return event != nullptr && event->activePage >= 0 ? &event->commands : nullptr;
    };
    EvServices.Event_GetPageCount = [](Game_Character* character) -> std::int32_t {
        const Game_Event* event = AsEvent(character);
        return event != nullptr ? static_cast<std::int32_t>(event->eventData.pages.size()) : 0;
    };
    // The turn toward the player for a run and back at its end; the direction lock is
    // the event's directionFix.
    EvServices.Event_GetTurned = [](Game_Character* character) {
        const Game_Event* event = AsEvent(character);
        return event != nullptr && event->turnedForRun != 0;
    };
    // The flag is stored as 0 or 1 on events only; calls for other characters do nothing.
    EvServices.Event_SetTurned = [](Game_Character* character, bool value) {
        if (Game_Event* event = AsEvent(character))
            event->turnedForRun = value ? 1 : 0;
    };
    EvServices.Event_GetRememberedDirection = [](Game_Character* character) -> std::int32_t {
        const Game_Event* event = AsEvent(character);
        return event != nullptr ? event->directionBeforeRun : 0;
    };
    EvServices.Event_SetRememberedDirection = [](Game_Character* character, std::int32_t direction) {
        if (Game_Event* event = AsEvent(character))
            event->directionBeforeRun = direction;
    };
    // This reads directionFix from any character, not only from events.
    EvServices.Event_GetDirectionLock = [](Game_Character* character) {
        return character != nullptr && character->directionFix != 0;
    };
    // An erase fade counts as the page-change effect: the event is not started while it runs.
    EvServices.Event_GetEffectCounter = [](Game_Character* character) -> std::int32_t {
        // A non-event gives -1.
        const Game_Event* event = AsEvent(character);
        return event != nullptr ? event->eraseTicks : -1;
    };
    // Unlike Event_GetPageCommands, this reads the stored pages in eventData by number, whether or
    // not a page is active.
    EvServices.Event_GetPageCommandsAt = [](Game_Character* character,
                                            std::int32_t page) -> const std::vector<EventCommand>* {
        const Game_Event* event = AsEvent(character);
        if (event == nullptr || page < 0 || static_cast<std::size_t>(page) >= event->eventData.pages.size())
            return nullptr;
        return &event->eventData.pages[static_cast<std::size_t>(page)].commands;
    };
    EvServices.Character_Refresh = [](Game_Character* character, std::int32_t mode) {
        if (character != nullptr)
            character->Refresh(mode);
    };
    EvServices.Character_StartForcedRoute = [](Game_Character* character, const MoveRoute& route) {
        if (character != nullptr)
            character->StartForcedRoute(route);
    };
    // A page graphic without a file is a tile; otherwise the chip file and the overlays.
    EvServices.Event_GetGraphicNames = [](Game_Character* character, std::int32_t& tileField,
                                          std::vector<std::string>& names) {
        // For a non-event, the result is false and neither output is touched.
        const Game_Event* event = AsEvent(character);
        if (event == nullptr)
            return false;
        names.clear();
        tileField = -1;
        // The tile case needs both an empty file name and pageGraphic >= 0. An empty name with a
        // negative pageGraphic falls through, and the empty name is then pushed as the first
        // entry.
        if (event->graphicFile.empty() && event->pageGraphic >= 0) {
            tileField = event->pageGraphic;
            return true;
        }
        // The chip file always comes first, followed by the non-empty overlays in their stored
        // order.
        names.push_back(event->graphicFile);
        for (const std::string& overlay : event->overlays)
            if (!overlay.empty())
                names.push_back(overlay);
        return true;
    };
}
