// The event interpreter object: construction, copies and moves, destruction, reset,
// operands relative to the running event, and characters by a script's character id.

#include "interpreter/EventInterpreter.h"

#include <functional>
#include <utility>

#include "data/BasicGameData.h"
#include "data/MapData.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

EvPosition Ev_Position;
EventInterpreter* RunningInterpreter = nullptr;
std::int32_t Ev_CommandsThisFrame = 0;
bool Ev_LoadedThisFrame = false;
bool Ev_VariablesChanged = false;
std::int32_t Ev_ReservedCommonEvent = -1;
std::int32_t Ev_TextEntryState = -1;
std::int32_t Ev_TextEntryDisplayCounter = 0;

namespace {

// The process-wide references to interpreters follow an interpreter that moves, and let
// go of one that dies, so that none of them ever names freed memory.
void RetargetReferences(const EventInterpreter* from, EventInterpreter* to)
{
    // A reference that names `from` is pointed at `to`. Passing `to` as null drops it. The three
    // references are checked separately, so one interpreter that is both the running one and a
    // window owner has all of them moved.
    if (RunningInterpreter == from) {
        RunningInterpreter = to;
    }
    if (EvMessageState.messageOwner == from) {
        EvMessageState.messageOwner = to;
    }
    if (EvMessageState.choiceOwner == from) {
        EvMessageState.choiceOwner = to;
    }
}

// Only direct children need their parent reset. A copied child's own copy constructor re-adopts
// its children, and a moved `std::vector` hands over its buffer, so the elements keep their
// addresses.
void AdoptChildren(EventInterpreter& interpreter)
{
    for (EventInterpreter& child : interpreter.children) {
        child.parent = &interpreter;
    }
}

}  // namespace

// The field defaults leave a new interpreter idle (commands `None`), with `currentLine` -1 and
// `moveWaitCharacter` `Ev_NoMoveWait`.
EventInterpreter::EventInterpreter() = default;

// `commands` is copied as a reference. For kind `Own` it resolves to the copy's own `ownCommands`,
// which the body fills. `currentCommand` starts null because the source's pointer may lead into
// the source's list.
EventInterpreter::EventInterpreter(const EventInterpreter& other)
    : autoStartHolder(other.autoStartHolder),
      callDepth(other.callDepth),
      line(other.line),
      messageWait(other.messageWait),
      moveWaitAll(other.moveWaitAll),
      keyInputWait(other.keyInputWait),
      mapId(other.mapId),
      eventId(other.eventId),
      commonEventId(other.commonEventId),
      waitCounter(other.waitCounter),
      children(other.children),
      parent(other.parent),
      branchStates(other.branchStates),
      commands(other.commands),
      ownCommands(),
      autoStartEvents(),
      loopIndents(other.loopIndents),
      loopCounters(other.loopCounters),
      keyMemory(other.keyMemory),
      padMemory(other.padMemory),
      textEntryHandle(other.textEntryHandle),
      textEntryTarget(other.textEntryTarget),
      textEntryText(other.textEntryText),
      keyInputOptions(other.keyInputOptions),
      downloadWait(other.downloadWait),
      moveWaitCharacter(other.moveWaitCharacter),
      parallelRun(other.parallelRun),
      currentCommand(nullptr),
      currentLine(other.currentLine),
      returnTarget(other.returnTarget),
      returnSource(other.returnSource),
      scrollWait(other.scrollWait)
{
    // Deep copies rebase each command's compiled operand pointers onto the copy's own literals.
    Ev_CopyCommandList(ownCommands, other.ownCommands);
    autoStartEvents.reserve(other.autoStartEvents.size());
    for (const CommonEvent& event : other.autoStartEvents) {
        autoStartEvents.push_back(Ev_CopyCommonEvent(event));
    }
    // The copied children still name `other` as their parent until they are adopted here.
    AdoptChildren(*this);
    // The command is looked up again at `currentLine` in this copy's list. If that line is out of
    // range, it stays null.
    if (other.currentCommand != nullptr) {
        currentCommand = Ev_CurrentCommandAtLine(*this);
    }
}

EventInterpreter& EventInterpreter::operator=(const EventInterpreter& other)
{
    // The copy is built first. The move assignment then releases what this interpreter held and
    // takes over the copy's fields and references.
    if (this != &other) {
        EventInterpreter copy(other);
        *this = std::move(copy);
    }
    return *this;
}

EventInterpreter::EventInterpreter(EventInterpreter&& other) noexcept
    : autoStartHolder(other.autoStartHolder),
      callDepth(other.callDepth),
      line(other.line),
      messageWait(other.messageWait),
      moveWaitAll(other.moveWaitAll),
      keyInputWait(other.keyInputWait),
      mapId(other.mapId),
      eventId(other.eventId),
      commonEventId(other.commonEventId),
      waitCounter(other.waitCounter),
      children(std::move(other.children)),
      parent(other.parent),
      branchStates(other.branchStates),
      commands(other.commands),
      ownCommands(std::move(other.ownCommands)),
      autoStartEvents(std::move(other.autoStartEvents)),
      loopIndents(std::move(other.loopIndents)),
      loopCounters(std::move(other.loopCounters)),
      keyMemory(other.keyMemory),
      padMemory(other.padMemory),
      textEntryHandle(other.textEntryHandle),
      textEntryTarget(other.textEntryTarget),
      textEntryText(std::move(other.textEntryText)),
      keyInputOptions(other.keyInputOptions),
      downloadWait(other.downloadWait),
      moveWaitCharacter(other.moveWaitCharacter),
      parallelRun(other.parallelRun),
      currentCommand(other.currentCommand),
      currentLine(other.currentLine),
      returnTarget(other.returnTarget),
      returnSource(other.returnSource),
      scrollWait(other.scrollWait)
{
    // The moved-from interpreter no longer owns the text entry, its list or its children.
    other.textEntryHandle = 0;
    // Clearing the list makes `other` idle for `Ev_IsIdle`, so it cannot run the list it handed
    // over.
    other.commands.Clear();
    other.currentCommand = nullptr;
    // A moved-from vector is valid but its contents are unspecified; clearing makes it surely
    // empty.
    other.children.clear();
    AdoptChildren(*this);
    // If `other` was the running interpreter or a window owner, that role now belongs to this
    // object.
    RetargetReferences(&other, this);
}

EventInterpreter& EventInterpreter::operator=(EventInterpreter&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // What this one held dies here.
    if (textEntryHandle != 0) {
        Ev_DestroyInterpreter(*this);
    }
    // References to this object are dropped before those naming `other` are pointed here. In the
    // reverse order the second call would null the references just moved.
    RetargetReferences(this, nullptr);
    autoStartHolder = other.autoStartHolder;
    callDepth = other.callDepth;
    line = other.line;
    messageWait = other.messageWait;
    moveWaitAll = other.moveWaitAll;
    keyInputWait = other.keyInputWait;
    mapId = other.mapId;
    eventId = other.eventId;
    commonEventId = other.commonEventId;
    waitCounter = other.waitCounter;
    children = std::move(other.children);
    parent = other.parent;
    branchStates = other.branchStates;
    // The reference is copied as it stands: a common-event index or an external list pointer stays
    // the same. An `Own` reference now resolves to the `ownCommands` moved in on the next line.
    commands = other.commands;
    ownCommands = std::move(other.ownCommands);
    autoStartEvents = std::move(other.autoStartEvents);
    loopIndents = std::move(other.loopIndents);
    loopCounters = std::move(other.loopCounters);
    keyMemory = other.keyMemory;
    padMemory = other.padMemory;
    textEntryHandle = other.textEntryHandle;
    textEntryTarget = other.textEntryTarget;
    textEntryText = std::move(other.textEntryText);
    keyInputOptions = other.keyInputOptions;
    downloadWait = other.downloadWait;
    moveWaitCharacter = other.moveWaitCharacter;
    parallelRun = other.parallelRun;
    currentCommand = other.currentCommand;
    currentLine = other.currentLine;
    returnTarget = other.returnTarget;
    returnSource = other.returnSource;
    scrollWait = other.scrollWait;
    // The same hand-over as in the move constructor: `other` ends idle, childless and without a
    // text entry.
    other.textEntryHandle = 0;
    other.commands.Clear();
    other.currentCommand = nullptr;
    other.children.clear();
    AdoptChildren(*this);
    RetargetReferences(&other, this);
    return *this;
}

EventInterpreter::~EventInterpreter()
{
    // Member destructors free the vectors afterwards. Each child runs this destructor in turn,
    // releasing only its own text entry.
    if (textEntryHandle != 0) {
        Ev_DestroyInterpreter(*this);
    }
    // Afterwards no process-wide reference names this object. `RunningInterpreter` becomes null if
    // it was this one.
    RetargetReferences(this, nullptr);
}

void Ev_DestroyInterpreter(EventInterpreter& interpreter)
{
    if (interpreter.textEntryHandle != 0) {
        // The handle is zeroed before it is released, so a later call, such as the destructor
        // after an explicit destroy, does not release it twice.
        const std::int32_t handle = interpreter.textEntryHandle;
        interpreter.textEntryHandle = 0;
        // The release service is optional; when it is not set, only the interpreter's own state is
        // reset.
        if (EvServices.ReleaseKeyInputHandle != nullptr) {
            EvServices.ReleaseKeyInputHandle(handle);
        }
        Ev_TextEntryState = -1;
        Ev_TextEntryDisplayCounter = 0;
        // The target variable ID and the text collected so far go to `Ev_LogStringWatch`. The text
        // is cleared only after this.
        Ev_LogStringWatch(interpreter, interpreter.textEntryTarget, interpreter.textEntryText);
    }
    interpreter.textEntryText.clear();
    interpreter.loopIndents.clear();
    interpreter.loopCounters.clear();
    interpreter.autoStartEvents.clear();
    interpreter.commands.Clear();
    interpreter.currentCommand = nullptr;
    interpreter.ownCommands.clear();
    // Clearing `commands` and `children` leaves the interpreter idle. The line, waits and depth
    // keep their values until a reset.
    interpreter.children.clear();
}

void Ev_RestartWithAutoEvents(EventInterpreter& interpreter, bool holder)
{
    Ev_InstallPositionText();
    interpreter.textEntryHandle = 0;
    interpreter.callDepth = 0;
    interpreter.autoStartHolder = holder;
    if (holder) {
        interpreter.autoStartEvents.clear();
        for (const CommonEvent& event : CommonEventList) {
            // Only the low four bits of the trigger are compared. For example, trigger 0x11
            // qualifies and 0x12 does not. A non-holder keeps its `autoStartEvents` as they were.
            if ((event.trigger & 0x0F) == 1) {
                // Each copy is deep, so a later reload of `CommonEventList` does not change the
                // holder's copies.
                interpreter.autoStartEvents.push_back(Ev_CopyCommonEvent(event));
            }
        }
    }
    Ev_ResetState(interpreter);
}

void Ev_ResetState(EventInterpreter& interpreter)
{
    interpreter.line = 0;
    interpreter.eventId = -1;
    interpreter.commonEventId = -1;
    interpreter.messageWait = false;
    interpreter.moveWaitAll = false;
    interpreter.keyInputWait = false;
    interpreter.waitCounter = 0;
    interpreter.commands.Clear();
    interpreter.currentCommand = nullptr;
    interpreter.children.clear();
    // Only the first `Ev_BranchStatesReset` entries of the `Ev_BranchStateCount` are cleared.
    for (int i = 0; i < Ev_BranchStatesReset; ++i) {
        interpreter.branchStates[static_cast<std::size_t>(i)] = 0;
    }
    interpreter.loopIndents.clear();
    interpreter.loopCounters.clear();
    interpreter.keyMemory = 0;
    interpreter.padMemory = 0;
    interpreter.returnTarget = 0;
    interpreter.returnSource = 0;
}

std::vector<EventCommand>* Ev_CommandList(const EventInterpreter& interpreter)
{
    switch (interpreter.commands.GetKind()) {
    case EvCommandListRef::Kind::None:
        return nullptr;
    case EvCommandListRef::Kind::Own:
        // The interpreter is taken as const, but callers get a mutable list, so the `const` is
        // cast away.
        return const_cast<std::vector<EventCommand>*>(&interpreter.ownCommands);
    case EvCommandListRef::Kind::CommonEvent: {
        // The index is checked on every call. If the common-event list has shrunk, the result is
        // null even though `Ev_IsIdle`, which looks only at the kind, still reports the
        // interpreter as running.
        const std::int32_t index = interpreter.commands.CommonEventIndex();
        if (index < 0 || static_cast<std::size_t>(index) >= CommonEventList.size()) {
            return nullptr;
        }
        return &CommonEventList[static_cast<std::size_t>(index)].commands;
    }
    case EvCommandListRef::Kind::External:
        // `SetExternal` never stores a null list under this kind.
        return interpreter.commands.External();
    }
    // Reached only for a kind value outside the enumeration.
    return nullptr;
}

EventCommand* Ev_CurrentCommandAtLine(const EventInterpreter& interpreter)
{
    std::vector<EventCommand>* list = Ev_CommandList(interpreter);
    // The default `currentLine` of -1 yields null.
    if (list == nullptr || interpreter.currentLine < 0 ||
        static_cast<std::size_t>(interpreter.currentLine) >= list->size()) {
        return nullptr;
    }
    return &(*list)[static_cast<std::size_t>(interpreter.currentLine)];
}

std::int32_t Ev_MakeAbsoluteId(const EventInterpreter& interpreter, std::int32_t id, bool includeMapSelf)
{
    // Computed in 64 bits: event and common-event numbers come from game data and may be
    // anything; the result wraps to 32 bits as the ID space does.
    if (includeMapSelf && id >= 1100000 && id <= 1199999) {
        return static_cast<std::int32_t>(1000000 + static_cast<std::int64_t>(interpreter.eventId) * 10 + id % 10);
    }
    if (id >= 1600000 && id <= 1699999) {
        return static_cast<std::int32_t>(15000000 + static_cast<std::int64_t>(interpreter.commonEventId) * 100 +
                                         id % 100);
    }
    if (id >= 9190000 && id <= 9199999) {
        return static_cast<std::int32_t>(9100000 + static_cast<std::int64_t>(interpreter.eventId) * 10 + id % 10);
    }
    return id;
}

std::int32_t Ev_CompatibilityVersion()
{
    // When the values are too short to hold the compatibility entry, 10000 is returned.
    if (BasicGameData.values.size() <= static_cast<std::size_t>(BasicGameData_ValueCompatibility)) {
        return 10000;
    }
    // The stored value is truncated to 16 bits and sign-extended. For example, 40000 reads as
    // -25536.
    return static_cast<std::int16_t>(BasicGameData.values[BasicGameData_ValueCompatibility]);
}

void Ev_SetMapOverride(const EventInterpreter& interpreter)
{
    // For example, a common event (`commonEventId` not -1) under compatibility 320 leaves the
    // override untouched.
    if (interpreter.commonEventId == -1 || Ev_CompatibilityVersion() < 317) {
        Var_GameStore().mapOverride = interpreter.mapId;
    }
}

std::int32_t Ev_ReadIntOperand(const EventInterpreter& interpreter, std::int32_t id)
{
    // Negative numbers also return unchanged here. This is how `Ev_CharacterById` receives its
    // literal -8 to -1.
    if (id < 1000000) {
        return id;
    }
    const std::int32_t absolute = Ev_MakeAbsoluteId(interpreter, id, true);
    // The override is set after the ID is made absolute and before the read it applies to.
    Ev_SetMapOverride(interpreter);
    return Var_GetInt(absolute);
}

std::string Ev_ReadStringOperand(const EventInterpreter& interpreter, std::int32_t id)
{
    // There is no literal shortcut for strings. Because `includeMapSelf` is false, the 1,100,000
    // range passes through unchanged.
    const std::int32_t absolute = Ev_MakeAbsoluteId(interpreter, id, false);
    Ev_SetMapOverride(interpreter);
    return Var_GetString(absolute);
}

Game_Character* Ev_CharacterById(const EventInterpreter& interpreter, std::int32_t operand)
{
    // The operand is read like any number, so it may name a variable that holds the character id.
    const std::int32_t c = Ev_ReadIntOperand(interpreter, operand);
    if (c < -8) {
        return nullptr;
    }
    if (c <= -3) {
        // -3 is the first follower; the player has five, so -8 names none.
        const int index = -3 - c;
        // For example, c = -3 gives follower 0 and c = -7 gives follower 4. The follower service
        // is optional, and null is returned when it is not set.
        if (index >= 5 || EvServices.Game_Follower == nullptr) {
            return nullptr;
        }
        return EvServices.Game_Follower(index);
    }
    if (c == -2) {
        return EvServices.Game_Player != nullptr ? EvServices.Game_Player() : nullptr;
    }
    if (c == -1) {
        // An interpreter with no map event, such as a common event started on its own, has no
        // "this" event.
        if (interpreter.eventId == -1) {
            return nullptr;
        }
        return Ev_FindMapEvent(interpreter.eventId);
    }
    return Ev_FindMapEvent(c);
}

EventCommand EventCommand_Copy(const EventCommand& command)
{
    EventCommand copy = command;
    // A compiled operand that points at a literal of the command itself must point at
    // the copy's literal, or the copy would read the original's (or freed) memory.
    const std::int32_t* begin = command.args.data();
    const std::int32_t* end = begin + command.args.size();
    // `std::less` gives a total order even for pointers into unrelated arrays, where a plain `<`
    // does not.
    const std::less<const std::int32_t*> before;
    for (std::int32_t*& pointer : copy.operandPointers) {
        // Only pointers inside the half-open range [`begin`, `end`) of the command's own arguments
        // are rebased. A pointer at `args[2]` becomes the copy's `args.data() + 2`. Every other
        // pointer is kept as it is.
        if (pointer != nullptr && !before(pointer, begin) && before(pointer, end)) {
            pointer = copy.args.data() + (pointer - begin);
        }
    }
    return copy;
}

void Ev_CopyCommandList(std::vector<EventCommand>& target, const std::vector<EventCommand>& source)
{
    // Copying a list onto itself would clear the source before reading it, so it returns at once.
    if (&target == &source) {
        return;
    }
    target.clear();
    target.reserve(source.size());
    for (const EventCommand& command : source) {
        target.push_back(EventCommand_Copy(command));
    }
}

CommonEvent Ev_CopyCommonEvent(const CommonEvent& event)
{
    CommonEvent copy = event;
    // The plain copy above still carries operand pointers into `event`'s arguments. Recopying the
    // list rebases them.
    Ev_CopyCommandList(copy.commands, event.commands);
    return copy;
}
