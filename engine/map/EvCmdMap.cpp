// Event commands on the map and the screen: transfer, tone and flash, transition, erase and
// the end of the game. A transfer of the player never loads a map here: it only records the
// destination in the runtime state, and the game scene changes the map in the same frame
// after the interpreters, so every map load goes through one place.

#include "map/EvCmdMap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "data/Database.h"
#include "data/MapData.h"
#include "data/SaturatingInt.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/EvCmdMapChips.h"
#include "map/EvCmdParty.h"
#include "map/EvCmdScroll.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/ScreenEffects.h"

namespace {

// Character operands of the transfer taken literally.
constexpr std::int32_t TransferPlayer = -1;
constexpr std::int32_t TransferThisEvent = -2;
constexpr std::int32_t TransferToListedPlace = -10001;
// A read character value at or below this names no character.
constexpr std::int32_t NoCharacterBound = -1000;
// The system database's location list: type 7, items 0 map, 1 x, 2 y (tiles).
constexpr std::int32_t LocationListType = 7;

constexpr std::int32_t FlashBit = 1 << 24;

// Clamps into the 16-bit range the screen counters use: 40000 becomes 32767 and -40000 becomes
// -32768.
std::int16_t ClampToInt16(std::int64_t value)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// The transfer's options word (commands of 6 args or more).
std::int32_t TransferOptions(const std::vector<std::int32_t>& args)
{
    return args.size() >= 6 ? args[5] : 0;
}

// Reads bits 4 to 7 of the options word. For example, options 0x21 give transition option 2 (with
// the precise bit 0 set as well). Commands with fewer than six arguments never start a transition.
void StartTransferTransition(const std::vector<std::int32_t>& args)
{
    if (args.size() < 6)
        return;
    const std::int32_t option = (TransferOptions(args) >> 4) & 15;
    if (option != 1 && option != 2)
        return;
    if (option == 2)
        Runtime.mapHidden = 1;
    // The transition starts only if nothing is already prepared or running, so a transfer never
    // restarts one that is under way.
    if (!Ev_TransitionPrepared() && Runtime.transitionActive == 0)
        Map_RunPreparedTransition();
}

// A percentage of the tone command as a tone component: (c - 100) x 255 / 100, truncated.
std::int64_t ToneComponent(std::int32_t percent)
{
    // Examples: 100 gives 0, 0 gives -255, 200 gives 255. 50 gives -12750 / 100, truncated toward
    // zero to -127.
    return (std::int64_t{percent} - 100) * 255 / 100;
}

}  // namespace

// The screen is captured into transitionBufferA only once, because screenFrozen stays 1 after the
// capture. A repeated call while a transition runs returns false without capturing again.
// Otherwise the result is whatever RtState_StartTransition reports.
bool Map_RunPreparedTransition()
{
    if (Runtime.screenFrozen == 0 && !Ev_TransitionPrepared() && Runtime.transitionActive == 0) {
        Runtime.screenFrozen = 1;
        std::int32_t width = 0;
        std::int32_t height = 0;
        Ev_ScreenSize(width, height);
        EffectsGraphics.CopyDrawTargetToGraph(0, 0, width, height, Runtime.transitionBufferA);
    }
    if (Runtime.transitionActive != 0)
        return false;
    return RtState_StartTransition(Runtime);
}

// The index comes from the map data but is checked against the runtime events vector, since the
// two lists can differ in length. eraseOpacity keeps the starting opacity for the fade, and
// eraseLeft counts down from eraseTicks.
bool Map_EraseEvent(int eventId, int frames)
{
    MapState& map = Map_Current();
    const int index = MapData_FindEventIndex(map.mapData, eventId);
    if (index < 0 || static_cast<std::size_t>(index) >= map.events.size())
        return false;
    Game_Event& event = map.events[static_cast<std::size_t>(index)];
    event.eraseOpacity = event.opacity;
    event.eraseTicks = frames;
    event.eraseLeft = frames;
    // A zero-frame erase hides the event at once rather than waiting for a countdown that has
    // nothing to count.
    if (frames == 0)
        event.opacity = 0;
    return true;
}

bool EvCmd_Transfer(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    // A copy: reading an operand may reach code that replaces the command list.
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t operand = EvCmd_Arg(args, 1);
    const bool precise = (TransferOptions(args) & 1) != 0;

    bool fullTransfer = false;
    bool characterFromVariable = false;
    Game_Character* character = nullptr;
    // Literal -1 and -10001 move the player across maps, and -2 moves the running event in place.
    // Any other operand is read as a value. A read -2 means a full transfer kept on the current
    // map, a value above -1000 is a character id, and a value at or below -1000 does nothing.
    if (operand == TransferPlayer || operand == TransferToListedPlace) {
        fullTransfer = true;
    } else if (operand == TransferThisEvent) {
        character = Ev_CharacterById(I, -1);
    } else {
        const std::int32_t value = Ev_ReadIntOperand(I, operand);
        if (value == TransferThisEvent) {
            fullTransfer = true;
            characterFromVariable = true;
        } else if (value > NoCharacterBound) {
            character = Ev_CharacterById(I, value);
        }
    }

    // A single character moves at once on the current map. If no character is found, the command
    // simply finishes.
    if (!fullTransfer) {
        if (character == nullptr)
            return true;
        const std::int32_t x = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        const std::int32_t y = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
        character->MoveTo(x, y, precise ? 1 : 0);
        StartTransferTransition(args);
        return true;
    }

    // Returning false makes the dispatcher retry next frame. Setting the flag first makes a second
    // transfer in the same frame wait until the map code has consumed this one.
    if (Runtime.mapChangePending != 0 || Runtime.transitionActive != 0)
        return false;
    Runtime.mapChangePending = 1;
    std::int32_t map = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (operand == TransferToListedPlace) {
        const std::int32_t place = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        map = Ev_ReadIntOperand(I, Db_GetInt(SystemDatabase, LocationListType, place, 0));
        // The location list holds operands, which are read in turn. Its tile coordinates are
        // always doubled: tile (3, 5) becomes (6, 10), whatever the precise bit says.
        x = 2 * std::int64_t{Ev_ReadIntOperand(I, Db_GetInt(SystemDatabase, LocationListType, place, 1))};
        y = 2 * std::int64_t{Ev_ReadIntOperand(I, Db_GetInt(SystemDatabase, LocationListType, place, 2))};
    } else {
        const std::int32_t mapOperand = EvCmd_Arg(args, 4);
        // A map operand of -1, or a character value read from a variable, keeps the destination on
        // the current map.
        map = mapOperand == -1 || characterFromVariable ? Map_Current().mapNumber
                                                        : Ev_ReadIntOperand(I, mapOperand);
        // Precise coordinates are taken as given, while tile coordinates are doubled. The 64-bit
        // product is then saturated to 32 bits below.
        const std::int64_t scale = precise ? 1 : 2;
        x = scale * Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        y = scale * Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
    }
    Runtime.mapChangeTarget = map;
    Runtime.mapChangeX = Int32_Saturate(x);
    Runtime.mapChangeY = Int32_Saturate(y);
    // The player keeps its current facing across the map change.
    Runtime.mapChangeDirection = Player_Get().direction;
    // This holds the interpreter for one wait unit, so its next command runs after the pending
    // change has been applied.
    I.waitCounter = 1;
    StartTransferTransition(args);
    return true;
}

bool EvCmd_ColourTone(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t flags = EvCmd_Arg(args, 1);
    const std::int32_t time = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
    // Without operands, the three percentages come from bytes 0, 1 and 2 of the flags word. Bit 24
    // chooses flash instead of tone.
    std::int32_t percent[3] = {flags & 0xFF, (flags >> 8) & 0xFF, (flags >> 16) & 0xFF};
    if (args.size() >= 4)
        for (std::size_t k = 0; k < 3; ++k)
            percent[k] = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3 + k));
    // The counters are 16-bit: a longer time is held at 32,767 frames, a negative one runs
    // no frames at all.
    const std::int16_t frames = ClampToInt16(std::max<std::int64_t>(0, std::int64_t{time} + 1));

    GameSystemState& s = SystemState;
    if ((flags & FlashBit) != 0) {
        for (std::size_t k = 0; k < 3; ++k)
            s.flash[k] = ClampToInt16(ToneComponent(percent[k]) + 255);
        s.flashFrames = frames;
        s.flashLeft = frames;
        return true;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        // The fade starts from whatever tone is on screen now, so a new command interrupts a
        // running fade smoothly.
        s.toneStart[k] = s.tone[k];
        s.toneTarget[k] = ClampToInt16(ToneComponent(percent[k]));
    }
    s.toneFadeFrames = frames;
    s.toneFadeLeft = frames;
    return true;
}

bool EvCmd_RunTransition(EventInterpreter&)
{
    return Map_RunPreparedTransition();
}

bool EvCmd_EraseEvent(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t operand = EvCmd_Arg(args, 1);
    // Negative frame counts are treated as 0, so the erase happens at once.
    const std::int32_t frames = std::max(0, Ev_ReadIntOperand(I, EvCmd_Arg(args, 2)));
    // Erasing another event moves to the next line and returns false, so the following command
    // waits until next frame. An unknown event id is ignored.
    if (operand >= 0) {
        Map_EraseEvent(Ev_ReadIntOperand(I, operand), frames);
        I.line += 1;
        return false;
    }
    if (I.eventId < 0) {
        Ev_ShowError(true,
                     Ev_Message(u"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                     Ev_PositionText(), "");
        I.line += 1;
        return false;
    }
    // A run whose map is no longer current just ends, erasing nothing.
    if (I.mapId != Map_Current().mapNumber) {
        Ev_EndRun(I);
        return false;
    }
    Map_EraseEvent(I.eventId, frames);
    // This is read before Ev_EndRun, so the check reflects the run as it stood while the command
    // executed.
    const bool holderAtTop = I.autoStartHolder && I.callDepth == 0;
    Ev_EndRun(I);
    if (holderAtTop)
        Ev_CheckAutoStartEvents(I);
    return false;
}

bool EvCmd_EndGame(EventInterpreter& I)
{
    Runtime.sceneIndex = -1;
    Ev_EndRun(I);
    // Filling the per-frame command budget stops every interpreter from running another command
    // this frame.
    Ev_CommandsThisFrame = Ev_CommandsPerFrameLimit;
    return true;
}

void EvCommands_RegisterMapCommands()
{
    EvHandlers.EvCmd_Transfer = &EvCmd_Transfer;
    EvHandlers.EvCmd_ColourTone = &EvCmd_ColourTone;
    EvHandlers.EvCmd_RunTransition = &EvCmd_RunTransition;
    EvHandlers.EvCmd_EraseEvent = &EvCmd_EraseEvent;
    EvHandlers.EvCmd_EndGame = &EvCmd_EndGame;
    EvHandlers.EvCmd_ChangeMapChips = &EvCmd_ChangeMapChips;
    EvHandlers.EvCmd_ScrollControl = &EvCmd_ScrollControl;
    EvHandlers.EvCmd_Party = &EvCmd_Party;
}
