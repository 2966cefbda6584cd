// The per-frame run of an interpreter: children first, then the waits, then commands
// until one ends the interpreter's work for this frame; and the holder interpreter's
// choice of its next run (reserved common event, triggered map event, auto-start common
// event).

#include <string>

#include "data/CommonEvent.h"
#include "data/Database.h"
#include "interpreter/CommonEventAutoStart.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

namespace {

void ReportEndlessLoop()
{
    const std::int32_t frameUnits = Ev_FrameUnits();
    const std::int64_t elapsed = Ev_FrameElapsedMilliseconds();
    std::string detail;
    if (elapsed >= 17 * static_cast<std::int64_t>(frameUnits)) {
        detail = Ev_Message(
            u"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください",
            {elapsed, static_cast<std::int64_t>(16) * frameUnits});
    }
    Ev_ShowError(true, Ev_Message(u"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                 detail, Ev_PositionText());
}

// Passes the result of the first child, which has just ended, to its caller.
void PassChildResult(EventInterpreter& interpreter)
{
    if (interpreter.returnTarget == 0) {
        return;
    }
    const std::int32_t slot = interpreter.returnSource % 100;
    if (slot >= 5 && slot <= 9) {
        const std::string text = Ev_ReadStringOperand(interpreter, interpreter.returnSource);
        Ev_LogStringWatch(interpreter, interpreter.returnTarget, text);
    } else {
        const std::int32_t value = Ev_ReadIntOperand(interpreter, interpreter.returnSource);
        Ev_LogIntWatch(interpreter, interpreter.returnTarget, value);
    }
    interpreter.returnTarget = 0;
    interpreter.returnSource = 0;
}

// A finished or cancelled text entry stores its text; false while the entry is still
// being edited.
bool FinishTextEntry(EventInterpreter& interpreter)
{
    const std::int32_t handle = interpreter.textEntryHandle;
    const int done = EvServices.QueryKeyInputDone != nullptr ? EvServices.QueryKeyInputDone(handle) : -1;
    if (done == 0) {
        return false;
    }
    Ev_TextEntryDisplayCounter = 0;
    if (done == 2) {
        if (EvServices.ReleaseKeyInputHandle != nullptr) {
            EvServices.ReleaseKeyInputHandle(handle);
        }
        Ev_TextEntryState = -1;
        interpreter.textEntryHandle = 0;
        Ev_LogStringWatch(interpreter, interpreter.textEntryTarget, interpreter.textEntryText);
        return true;
    }
    Ev_TextEntryState = 0;
    std::string entered;
    if (EvServices.CopyKeyInputText == nullptr || EvServices.CopyKeyInputText(entered, handle) != 0) {
        entered.clear();
    }
    if (EvServices.ReleaseKeyInputHandle != nullptr) {
        EvServices.ReleaseKeyInputHandle(handle);
    }
    interpreter.textEntryHandle = 0;
    // The entry may not carry control sequences of its own, and a backslash is kept as
    // the escaped backslash of message texts.
    std::string cleaned;
    cleaned.reserve(entered.size());
    for (const char c : entered) {
        if (c == '\x01') {
            continue;
        }
        if (c == '\\') {
            cleaned += "\x01\x02\x01";
        } else {
            cleaned += c;
        }
    }
    interpreter.textEntryText += cleaned;
    Ev_LogStringWatch(interpreter, interpreter.textEntryTarget, interpreter.textEntryText);
    return true;
}

bool AnyCharacterMovingByRoute()
{
    if (EvServices.Game_Player != nullptr && Ev_IsMovingByRoute(EvServices.Game_Player())) {
        return true;
    }
    if (EvServices.Game_Follower != nullptr) {
        for (int i = 0; i < 5; ++i) {
            if (Ev_IsMovingByRoute(EvServices.Game_Follower(i))) {
                return true;
            }
        }
    }
    const std::int32_t count = Ev_MapEventCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (Ev_IsMovingByRoute(Ev_MapEventAt(i))) {
            return true;
        }
    }
    return false;
}

// Gives the holder a copy of a list to run.
void StartOwnRun(EventInterpreter& holder, const std::vector<EventCommand>& list, std::int32_t eventId,
                 std::int32_t commonEventId)
{
    // The list may belong to the holder itself (an auto-start copy): copy it first.
    std::vector<EventCommand> copy;
    Ev_CopyCommandList(copy, list);
    Ev_ResetState(holder);
    holder.ownCommands = std::move(copy);
    holder.mapId = Ev_CurrentMapId();
    holder.eventId = eventId;
    holder.commonEventId = commonEventId;
    holder.commands.SetOwn();
    holder.line = 0;
    for (int i = 0; i < Ev_BranchStatesReset; ++i) {
        holder.branchStates[static_cast<std::size_t>(i)] = 0;
    }
}

}  // namespace

void Ev_RunFrame(EventInterpreter& interpreter)
{
    EventInterpreter& I = interpreter;
    if (Ev_LoadedThisFrame) {
        return;
    }
    Ev_Position = {I.eventId, I.commonEventId, I.line};
    for (;;) {
        // The guard against scripts that never wait.
        if (Ev_CommandsThisFrame < Ev_CommandsPerFrameLimit) {
            ++Ev_CommandsThisFrame;
        } else if (Ev_SceneIndex() == -1) {
            // The game is ending (the end command or a fatal report set the counter to its
            // limit): no interpreter runs another command in this frame.
            return;
        } else {
            ReportEndlessLoop();
            I.waitCounter = 3;
            Ev_CommandsThisFrame = 0;
        }

        // Children first; the caller runs nothing while it has one.
        if (!I.children.empty()) {
            Ev_RunFrame(I.children.front());
            if (Ev_LoadedThisFrame || Ev_SceneIndex() <= 0) {
                return;
            }
            if (!I.children.empty() && Ev_IsIdle(I.children.front())) {
                PassChildResult(I);
                I.children.erase(I.children.begin());
            }
            if (!I.children.empty()) {
                return;
            }
        }

        if (I.textEntryHandle != 0 && !FinishTextEntry(I)) {
            return;
        }
        // The wait holds the job's serial number, never an address the job writes
        // through: this interpreter may have been copied or moved since it started.
        if (I.downloadWait != 0 &&
            (EvServices.Net_DownloadRunning == nullptr || !EvServices.Net_DownloadRunning(I.downloadWait))) {
            I.downloadWait = 0;
        }
        if (I.downloadWait != 0 || I.messageWait) {
            return;
        }
        if (Ev_TransitionPrepared() && (Ev_TransitionRunning() || Ev_TransitionFading())) {
            return;
        }
        if (I.moveWaitCharacter != Ev_NoMoveWait) {
            const EventCommand* command = Ev_CurrentCommandAtLine(I);
            Game_Character* character = nullptr;
            if (command != nullptr && command->args.size() > 1) {
                character = Ev_CharacterById(I, command->args[1]);
            }
            if (Ev_IsMovingByRoute(character)) {
                return;
            }
            I.moveWaitCharacter = Ev_NoMoveWait;
        }
        if (I.moveWaitAll) {
            if (AnyCharacterMovingByRoute()) {
                return;
            }
            I.moveWaitAll = false;
        }
        if (I.scrollWait) {
            if (EvServices.Map_IsScrolling != nullptr && EvServices.Map_IsScrolling()) {
                return;
            }
            I.scrollWait = false;
        }
        if (I.keyInputWait) {
            Ev_CallHandler(EvHandlers.Ev_PollKeyInput, I, 123, "Ev_PollKeyInput");
            return;
        }
        if (I.waitCounter > 0) {
            I.waitCounter -= Ev_FrameUnits();
            return;
        }
        if (Ev_MapChangePending() && Ev_MapChangeTarget() != Ev_CurrentMapId()) {
            return;
        }
        if (Ev_SceneIndex() == 0) {
            return;
        }
        if (Ev_IsIdle(I)) {
            if (I.autoStartHolder && I.callDepth == 0) {
                Ev_CheckAutoStartEvents(I);
            }
            if (Ev_IsIdle(I)) {
                return;
            }
        }

        Ev_Position = {I.eventId, I.commonEventId, I.line};
        Ev_VariablesChanged = true;
        RunningInterpreter = &I;
        if (!Ev_Dispatch(I)) {
            return;
        }
        // A loaded game may have taken the interpreter away with the old state.
        if (Ev_LoadedThisFrame || Ev_SceneIndex() <= 0) {
            return;
        }
        if (DatabaseRangeError >= 1) {
            Ev_ShowError(true,
                         Ev_Message(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました",
                                    {I.eventId, I.commonEventId, I.line}),
                         "", "");
            DatabaseRangeError = 0;
        }
        ++I.line;
    }
}

void Ev_CheckAutoStartEvents(EventInterpreter& holder)
{
    if (Ev_VariablesChanged && EvServices.Map_RefreshEvents != nullptr) {
        EvServices.Map_RefreshEvents();
    }

    // A reserved common event.
    const std::int32_t reserved = Ev_ReservedCommonEvent;
    if (reserved >= 0) {
        Ev_ReservedCommonEvent = -1;
        if (static_cast<std::size_t>(reserved) < CommonEventList.size()) {
            const std::int32_t keptEventId = holder.eventId;
            StartOwnRun(holder, CommonEventList[static_cast<std::size_t>(reserved)].commands, keptEventId, reserved);
        }
        return;
    }

    // A map event the player triggered.
    const std::int32_t eventCount = Ev_MapEventCount();
    for (std::int32_t i = 0; i < eventCount; ++i) {
        Game_Character* event = Ev_MapEventAt(i);
        if (event == nullptr || EvServices.Event_GetStartRequest == nullptr ||
            !EvServices.Event_GetStartRequest(event)) {
            continue;
        }
        if (EvServices.Event_GetEffectCounter != nullptr && EvServices.Event_GetEffectCounter(event) != -1) {
            continue;
        }
        const std::int32_t trigger =
            EvServices.Event_GetTriggerKind != nullptr ? EvServices.Event_GetTriggerKind(event) : 0;
        if (trigger != 1) {
            if (EvServices.Event_SetStartRequest != nullptr) {
                EvServices.Event_SetStartRequest(event, false);
            }
            const bool turned = EvServices.Event_GetTurned != nullptr && EvServices.Event_GetTurned(event);
            if (!turned) {
                if (EvServices.Event_SetRememberedDirection != nullptr && EvServices.Character_GetDirection != nullptr) {
                    EvServices.Event_SetRememberedDirection(event, EvServices.Character_GetDirection(event));
                }
                if (EvServices.Character_TurnTowardPlayer != nullptr) {
                    EvServices.Character_TurnTowardPlayer(event);
                }
                if (EvServices.Event_SetTurned != nullptr) {
                    EvServices.Event_SetTurned(event, true);
                }
            }
        }
        std::vector<EventCommand>* page =
            EvServices.Event_GetPageCommands != nullptr ? EvServices.Event_GetPageCommands(event) : nullptr;
        const std::int32_t id = EvServices.Event_GetId != nullptr ? EvServices.Event_GetId(event) : -1;
        StartOwnRun(holder, page != nullptr ? *page : std::vector<EventCommand>{}, id, -1);
        if (holder.ownCommands.empty()) {
            // A page without commands has nothing to run.
            holder.commands.Clear();
        }
        return;
    }

    // An auto-start common event whose condition holds.
    for (std::size_t k = 0; k < holder.autoStartEvents.size(); ++k) {
        const CommonEvent& event = holder.autoStartEvents[k];
        if (!CommonEv_ConditionHolds(event, event.id)) {
            continue;
        }
        const std::int32_t id = event.id;
        StartOwnRun(holder, event.commands, -1, id);
        return;
    }
}
