#pragma once

// The event interpreter: one EventInterpreter runs one list of event commands (a map
// event's page, a common event, or a common event called from another script). It holds
// the position in the list, the per-indent state of branches and choices, the loop
// stacks, the waits that hold it, its child interpreters (called common events run as
// children and finish before their caller goes on) and the state of a pending text
// entry.
//
// The game has one long-lived interpreter in the game-system state, which runs the
// auto-started and reserved common events and the map-event pages the player triggers
// (it is the auto-start holder); every map event owns further interpreters for its
// parallel runs, and every parallel common event slot one more.
//
// Running an interpreter frame by frame is Ev_RunFrame (EventFrameDriver.cpp); executing
// its commands is Ev_Dispatch (EventDispatcher.h).
//
// Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/CommonEvent.h"
#include "data/EventCommand.h"

struct Game_Character;

// ---- values with a meaning ----

// Entries of branchStates, and how many of them a reset clears.
inline constexpr int Ev_BranchStateCount = 500;
inline constexpr int Ev_BranchStatesReset = 50;
// A branch state meaning: resolved, no case of this level is to be entered.
inline constexpr std::int32_t Ev_BranchResolved = -100;
// moveWaitCharacter when no character is waited for.
inline constexpr std::int32_t Ev_NoMoveWait = -1000;
// The counter of an endless loop.
inline constexpr std::int32_t Ev_EndlessLoopCounter = 2000000000;
// Commands of all interpreters in one frame before the endless-loop report.
inline constexpr std::int32_t Ev_CommandsPerFrameLimit = 5000000;

// ---- the list an interpreter runs ----

// The interpreter's reference to the command list it runs. A common event's list is
// named by its number and looked up in the common-event list each time it is needed, so
// a list that grows or is reloaded (a ".common" file inserted by a script, a restart)
// never leaves an interpreter pointing at freed commands; a private copy is the
// interpreter's own ownCommands; any other list (a map event's page) belongs to the map
// code, which keeps it alive while an interpreter runs it.
class EvCommandListRef {
public:
    enum class Kind : std::uint8_t { None, Own, CommonEvent, External };

    bool IsNone() const { return kind_ == Kind::None; }
    Kind GetKind() const { return kind_; }
    std::int32_t CommonEventIndex() const { return commonEvent_; }
    std::vector<EventCommand>* External() const { return external_; }

    void Clear()
    {
        kind_ = Kind::None;
        commonEvent_ = -1;
        external_ = nullptr;
    }
    void SetOwn()
    {
        Clear();
        kind_ = Kind::Own;
    }
    void SetCommonEvent(std::int32_t index)
    {
        Clear();
        kind_ = Kind::CommonEvent;
        commonEvent_ = index;
    }
    // A null list is the same as none.
    void SetExternal(std::vector<EventCommand>* list)
    {
        Clear();
        if (list != nullptr) {
            kind_ = Kind::External;
            external_ = list;
        }
    }

private:
    Kind kind_ = Kind::None;
    std::int32_t commonEvent_ = -1;
    std::vector<EventCommand>* external_ = nullptr;
};

// ---- the interpreter ----

struct EventInterpreter {
    // True only for the game-system state's interpreter: it holds the auto-start common
    // events and, when idle at depth 0, looks for its next run. Children inherit it.
    bool autoStartHolder = false;
    // 0 for a top-level interpreter; a called common event runs at its caller's depth + 1.
    std::int32_t callDepth = 0;
    // Index of the current command in the running list.
    std::int32_t line = 0;
    // A message or choice window opened by this interpreter is showing.
    bool messageWait = false;
    // Command 202: wait until no character moves by a route.
    bool moveWaitAll = false;
    // The key-input command waits for a key.
    bool keyInputWait = false;
    // The map current when the run started; map-event self variables address it.
    std::int32_t mapId = 0;
    // The map event whose page runs, or -1.
    std::int32_t eventId = 0;
    // The common event that runs, or -1.
    std::int32_t commonEventId = 0;
    // Remaining wait in 1/60-second units; each frame subtracts the frame units.
    std::int32_t waitCounter = 0;
    // Interpreters of called common events; the first one runs first.
    std::vector<EventInterpreter> children;
    // The interpreter that holds this one in its children, or null.
    EventInterpreter* parent = nullptr;
    // Per indent: the case to enter (a branch or choice result, 0 = none true) or
    // Ev_BranchResolved.
    std::array<std::int32_t, Ev_BranchStateCount> branchStates{};
    // The list being run; none while the interpreter is idle.
    EvCommandListRef commands;
    // A private copy of a command list (auto-start, reserved common events, triggered
    // map-event pages).
    std::vector<EventCommand> ownCommands;
    // Copies of every common event whose trigger kind is 1 (Ev_RestartWithAutoEvents).
    std::vector<CommonEvent> autoStartEvents;
    // Indent and remaining repetitions of each open loop, innermost last; pushed and
    // popped together.
    std::vector<std::int32_t> loopIndents;
    std::vector<std::int32_t> loopCounters;
    // The last keyboard and pad codes seen by the key-input command.
    std::int32_t keyMemory = 0;
    std::int32_t padMemory = 0;
    // Key-input handle of a running text entry (0 = none), the variable ID that receives
    // the text, and the text the entered characters are appended to.
    std::int32_t textEntryHandle = 0;
    std::int32_t textEntryTarget = 0;
    std::string textEntryText;
    // Options of the running key-input command.
    std::int32_t keyInputOptions = 0;
    // The serial number of the download job the download command waits for; 0 none.
    std::int32_t downloadWait = 0;
    // Character id operand of a move route to wait for; Ev_NoMoveWait = none.
    std::int32_t moveWaitCharacter = Ev_NoMoveWait;
    // 1 for an interpreter of a parallel common event or map-event page; children copy it.
    std::int32_t parallelRun = 0;
    // The command being executed, set by the dispatcher before each command; valid while
    // the command runs. currentLine is its index, kept for the waits of later frames.
    EventCommand* currentCommand = nullptr;
    std::int32_t currentLine = -1;
    // The variable ID that receives the result of the first child when it ends (0 =
    // none), and the variable ID, read relative to this interpreter, of that result.
    std::int32_t returnTarget = 0;
    std::int32_t returnSource = 0;
    // The scroll command waits until the screen scroll has stopped.
    bool scrollWait = false;

    EventInterpreter();
    // Copies take every field; a copy's children name the copy as their parent, and a
    // copy that runs its own commands runs its own copy of them.
    EventInterpreter(const EventInterpreter& other);
    EventInterpreter& operator=(const EventInterpreter& other);
    // Moves keep the children's parent references and the current-interpreter reference
    // pointing at the live object.
    EventInterpreter(EventInterpreter&& other) noexcept;
    EventInterpreter& operator=(EventInterpreter&& other) noexcept;
    // Ev_DestroyInterpreter.
    ~EventInterpreter();
};

// Releases what the interpreter holds: a running text entry is ended (its handle
// released, the text-entry state set to -1 and its display counter to 0, the text
// collected so far stored into its target variable); then the text, the loop stacks, the
// auto-start copies, the own commands and the children (each destroyed the same way).
// The interpreter stays usable (idle, empty).
void Ev_DestroyInterpreter(EventInterpreter& interpreter);

// Starts the interpreter afresh: no text entry, depth 0, autoStartHolder = holder. With
// holder set, autoStartEvents becomes a copy of every common event of the common-event
// list whose trigger has the low nibble 1, in list order. Then Ev_ResetState.
void Ev_RestartWithAutoEvents(EventInterpreter& interpreter, bool holder);

// line 0, eventId and commonEventId -1, the three waits cleared, waitCounter 0, no
// commands, no children, branch states 0 to 49 cleared, loop stacks emptied, key and
// pad memories 0, no pending result. Depth, holder, parallel flag are not touched.
void Ev_ResetState(EventInterpreter& interpreter);

// The command list the interpreter runs; null when idle (or when its common event no
// longer exists).
std::vector<EventCommand>* Ev_CommandList(const EventInterpreter& interpreter);
inline bool Ev_IsIdle(const EventInterpreter& interpreter) { return interpreter.commands.IsNone(); }

// The command at the interpreter's currentLine in its list, or null.
EventCommand* Ev_CurrentCommandAtLine(const EventInterpreter& interpreter);

// Rewrites an ID relative to the interpreter (self variables and the character values of
// "this" event). includeMapSelf: also the 1,100,000 range (numeric reads).
std::int32_t Ev_MakeAbsoluteId(const EventInterpreter& interpreter, std::int32_t id, bool includeMapSelf);

// Sets the store's map override for the next access: to mapId when the interpreter runs
// no common event or the game's compatibility version is below 317.
void Ev_SetMapOverride(const EventInterpreter& interpreter);

// The value of an operand: below 1,000,000 the value itself; otherwise made absolute
// and read with Var_GetInt (every call reads again).
std::int32_t Ev_ReadIntOperand(const EventInterpreter& interpreter, std::int32_t id);
// The string of an operand through Var_GetString ("<<ERROR>>" when it names no string).
std::string Ev_ReadStringOperand(const EventInterpreter& interpreter, std::int32_t id);

// The character a script's character id names: -8 .. -3 the followers, -2 the player, -1
// the running map event, 0 and above the map event with that id; null otherwise.
Game_Character* Ev_CharacterById(const EventInterpreter& interpreter, std::int32_t operand);

// Deep copy of a command (every vector copied). Compiled operands that point at the
// command's own literals point at the copy's.
EventCommand EventCommand_Copy(const EventCommand& command);
// A list of such copies, and a common event whose commands are such copies.
void Ev_CopyCommandList(std::vector<EventCommand>& target, const std::vector<EventCommand>& source);
CommonEvent Ev_CopyCommonEvent(const CommonEvent& event);

// The compatibility version of the basic game data (value 15, signed).
std::int32_t Ev_CompatibilityVersion();

// ---- process-wide state of the interpreters ----

// The position of the command being run: event id, common event id, line.
struct EvPosition {
    std::int32_t eventId = -1;
    std::int32_t commonEventId = -1;
    std::int32_t line = 0;
};
extern EvPosition Ev_Position;

// The interpreter whose command runs; null before the first dispatch and after that
// interpreter is destroyed.
extern EventInterpreter* RunningInterpreter;

// Commands executed by all interpreters in the current frame (cleared by the map update
// at the start of each frame; set to the limit by the error window when the program must
// stop at once).
extern std::int32_t Ev_CommandsThisFrame;

// A saved game was loaded in this frame: no interpreter runs until the next frame's
// resume step (or a restart pass) clears it.
extern bool Ev_LoadedThisFrame;

// Set before every dispatch and by the numeric writes of the variable commands; the
// auto-start check and the map update re-evaluate event pages while it is set.
extern bool Ev_VariablesChanged;

// The common event reserved by command 211; -1 = none.
extern std::int32_t Ev_ReservedCommonEvent;

// -1 when no text entry is shown, 0 after an entry was accepted, 1 while one is shown;
// and the entry's display counter.
extern std::int32_t Ev_TextEntryState;
extern std::int32_t Ev_TextEntryDisplayCounter;
