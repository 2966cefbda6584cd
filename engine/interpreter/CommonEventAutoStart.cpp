// Common-event auto-start: the parallel slots of kind 2 and 3 common events, and the
// start condition shared with the auto-start holder.

#include "interpreter/CommonEventAutoStart.h"

#include "interpreter/EventFrameDriver.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

// Decides on and drives the parallel interpreters of common events. CommonEv_CheckAutoStart takes
// the event's kind from the low nibble of its trigger and, for kind 2, tests the condition with
// CommonEv_ConditionHolds. It then either empties the slot or gives it one idle interpreter.
// CommonEv_RunSlot restarts an idle interpreter at the event's first command and runs one frame,
// so the event runs again after each finish for as long as the slot keeps its interpreter.
bool CommonEv_ConditionHolds(const CommonEvent& event, std::int32_t index)
{
    std::int32_t id = event.conditionId;
    if (id >= 1600000 && id <= 1699999) {
        // The last two digits select the event's own self variable. For example, event index 12
        // with condition 1600005 reads 15000000 + 1200 + 5 = 15001205.
        id = static_cast<std::int32_t>(15000000 + static_cast<std::int64_t>(index) * 100 + id % 100);
    }
    const std::int32_t value = Var_GetInt(id);
    const std::int32_t constant = event.conditionValue;
    switch (event.trigger >> 4) {
    case 0:
        return value > constant;
    case 1:
        return value >= constant;
    case 2:
        return value == constant;
    case 3:
        return value <= constant;
    case 4:
        return value < constant;
    case 5:
        return value != constant;
    case 6:
        return (value & constant) == constant;
    default:
        return false;
    }
}

void CommonEv_CheckAutoStart(CommonEventSlot& slot)
{
    const std::int32_t k = slot.commonEventIndex;
    bool wanted = false;
    if (k >= 0 && static_cast<std::size_t>(k) < CommonEventList.size()) {
        const CommonEvent& event = CommonEventList[static_cast<std::size_t>(k)];
        const int kind = event.trigger & 0x0F;
        // Kinds other than 2 and 3, including kind 1, leave wanted false, so their slot is
        // emptied.
        wanted = kind == 3 || (kind == 2 && CommonEv_ConditionHolds(event, k));
    }
    if (!wanted) {
        slot.interpreters.clear();
        return;
    }
    // A running interpreter keeps its place. Only an empty slot gets a new one.
    if (!slot.interpreters.empty()) {
        return;
    }
    EventInterpreter interpreter;
    interpreter.textEntryHandle = 0;
    interpreter.callDepth = 0;
    interpreter.autoStartHolder = false;
    Ev_ResetState(interpreter);
    interpreter.parallelRun = 1;
    slot.interpreters.insert(slot.interpreters.begin(), std::move(interpreter));
}

void CommonEv_RunSlot(CommonEventSlot& slot)
{
    if (slot.interpreters.empty()) {
        return;
    }
    EventInterpreter& interpreter = slot.interpreters.front();
    // Restarting only when idle lets a script that spans several frames continue from its current
    // line.
    if (Ev_IsIdle(interpreter)) {
        Ev_ResetState(interpreter);
        interpreter.mapId = Ev_CurrentMapId();
        interpreter.commands.SetCommonEvent(slot.commonEventIndex);
        interpreter.eventId = -1;
        interpreter.commonEventId = slot.commonEventIndex;
        interpreter.line = 0;
    }
    Ev_RunFrame(interpreter);
}
