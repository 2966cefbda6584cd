// Commands per second of the event interpreter on an arithmetic loop: the loop compiled
// by the common-event optimiser (a common event) against the same loop run by the
// general path (a map-event page, operands decoded and variable IDs looked up on every
// command), in the same run. Beside them, a compiled loop that calls a common event
// (command 210: two number arguments, a return value, a body of one variable operation)
// on every pass: one call and return should cost no more than 8 commands of the general
// path (compare its calls/s with the general loop's commands/s). The variable operation
// plus (124) runs in the same page loop in place of the variable operation, reading the
// player's tile X and the mouse X, against that general-path loop as its baseline.
// Beside them, a compiled loop copying a system value into a variable, a plain one (the
// message speed, 9,000,009) and a computed one (the X scroll folded into the map,
// 9,000,104), against the same loop copying a normal variable. And the map-chip change
// (242) painting a 3 x 3 autotile block with its corner pass in the same page loop, against
// the general-path loop as its baseline. And the database command (250) writing and
// reading a variable-database number cell, in the page loop (its general form) against the
// general loop, and in a common event (its compiled forms 250100 and 250101) against the
// compiled loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/MapData.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/EvCmdMap.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "services/EvCmdVariablePlus.h"
#include "services/SystemValues.h"

namespace {

constexpr std::int32_t Iterations = 10000;
// The loop start, then the body and the loop end per iteration, then the end of script.
constexpr std::int64_t CommandsPerRun = 1 + 2 * static_cast<std::int64_t>(Iterations) + 1;
constexpr std::int32_t Counter = VarId_ArrayBase + 5;

EventCommand Cmd(std::int32_t code, std::vector<std::int32_t> ints, std::uint8_t indent)
{
    EventCommand command;
    command.args = {code};
    command.args.insert(command.args.end(), ints.begin(), ints.end());
    command.indent = indent;
    return command;
}

// "Counter += 1", Iterations times: a counted loop around one variable operation.
std::vector<EventCommand> LoopCommands()
{
    return {Cmd(EvCode_CountedLoop, {Iterations}, 0), Cmd(121, {Counter, 1, 0, 1 << 8}, 1),
            Cmd(EvCode_LoopEnd, {}, 0), Cmd(EvCode_EndOfScript, {}, 0)};
}

// Common event 1, "Counter = Counter + 1" as a call: slot 10 = slot 0 + slot 1, returned.
std::vector<EventCommand> CalleeCommands()
{
    return {Cmd(121, {1600010, 1600000, 1600001, 0}, 0), Cmd(EvCode_EndOfScript, {}, 0)};
}

// Common event 2: Iterations calls of common event 1 with (Counter, 1), the result back
// into Counter.
std::vector<EventCommand> CallLoopCommands()
{
    return {Cmd(EvCode_CountedLoop, {Iterations}, 0), Cmd(210, {500001, 2 | (1 << 24), Counter, 1, Counter}, 1),
            Cmd(EvCode_LoopEnd, {}, 0), Cmd(EvCode_EndOfScript, {}, 0)};
}

// "Counter += v", Iterations times, v read by command 124 with these flags and operands.
std::vector<EventCommand> PlusLoopCommands(std::int32_t flags, std::vector<std::int32_t> operands)
{
    std::vector<std::int32_t> ints = {Counter, flags};
    ints.insert(ints.end(), operands.begin(), operands.end());
    return {Cmd(EvCode_CountedLoop, {Iterations}, 0), Cmd(124, ints, 1), Cmd(EvCode_LoopEnd, {}, 0),
            Cmd(EvCode_EndOfScript, {}, 0)};
}

constexpr std::int32_t CopyTarget = VarId_ArrayBase + 6;
constexpr std::int32_t CopySource = VarId_ArrayBase + 7;
constexpr std::int32_t PlainSystemValue = VarId_SystemValueBase + 9;
constexpr std::int32_t ComputedSystemValue = VarId_SystemValueBase + 104;
// The common events of the copy loops: index 3 copies a normal variable, 4 and 5 the
// plain and the computed system value (0 to 2 are the loops above).
constexpr std::int32_t CopyNormalEvent = 3;
constexpr std::int32_t CopyPlainEvent = 4;
constexpr std::int32_t CopyComputedEvent = 5;

// "CopyTarget = source", Iterations times.
std::vector<EventCommand> CopyLoopCommands(std::int32_t source)
{
    return {Cmd(EvCode_CountedLoop, {Iterations}, 0), Cmd(121, {CopyTarget, source, 0, 0}, 1),
            Cmd(EvCode_LoopEnd, {}, 0), Cmd(EvCode_EndOfScript, {}, 0)};
}

// The common events of the database loops (after the copy loops): a write (cell += 1)
// and a read (Counter = cell) of variable database type 0, record 3, item 0.
constexpr std::int32_t DatabaseWriteEvent = 6;
constexpr std::int32_t DatabaseReadEvent = 7;
constexpr std::int32_t DatabaseWriteWord = 1 << 4;   // operation 1, selector 0, write mode
constexpr std::int32_t DatabaseReadWord = 1 << 12;   // operation 0, selector 0, read mode

std::vector<EventCommand> DatabaseLoopCommands(bool write)
{
    const EventCommand body =
        write ? Cmd(250, {0, 3, 0, DatabaseWriteWord, 1}, 1) : Cmd(250, {0, 3, 0, DatabaseReadWord, Counter}, 1);
    return {Cmd(EvCode_CountedLoop, {Iterations}, 0), body, Cmd(EvCode_LoopEnd, {}, 0),
            Cmd(EvCode_EndOfScript, {}, 0)};
}

std::int32_t& DatabaseCell()
{
    return VariableDatabase.types[0].records[3].numbers[0];
}

void SetUpGame()
{
    EngineSettings.language = 0;
    SystemDatabase.types.assign(24, DbType{});
    SystemDatabase.types[14].records.assign(100, DbData{});
    CommonEventList.clear();
    CommonEvent event;
    event.id = 0;
    event.commands = LoopCommands();
    CommonEventList.push_back(event);
    event.id = 1;
    event.commands = CalleeCommands();
    event.returnSlot = 10;
    CommonEventList.push_back(event);
    event.id = 2;
    event.commands = CallLoopCommands();
    event.returnSlot = -1;
    CommonEventList.push_back(event);
    for (std::int32_t source : {CopySource, PlainSystemValue, ComputedSystemValue}) {
        event.id = static_cast<std::int32_t>(CommonEventList.size());
        event.commands = CopyLoopCommands(source);
        CommonEventList.push_back(event);
    }
    for (const bool write : {true, false}) {
        event.id = static_cast<std::int32_t>(CommonEventList.size());
        event.commands = DatabaseLoopCommands(write);
        CommonEventList.push_back(event);
    }
    VariableDatabase.types.assign(1, DbType{});
    VariableDatabase.types[0].slotCodes = {1000};
    VariableDatabase.types[0].records.assign(10, DbData{{0}, {}});
    VariableDatabase.definitions.assign(1, DbTypeDef{});
    Db_BuildNameIndex();
    Var_GameStore() = VariableStore(&SystemState);
    SysValues_Install();
    EngineSettings.tileSize = 32;
    Map_Current().mapData.header.width = 30;
    Map_Current().loopX = 1;
    Map_Current().scrollX = 4 * 700;
    CommonEventOptimizer(Var_GameStore());
    EvCommands_RegisterAll();
}

void RunOnce(benchmark::State& state, EventInterpreter& interpreter, bool compiled,
             std::vector<EventCommand>& page)
{
    Ev_ResetState(interpreter);
    if (compiled) {
        interpreter.commands.SetCommonEvent(0);
        interpreter.commonEventId = 0;
        interpreter.eventId = -1;
    } else {
        interpreter.commands.SetExternal(&page);
        interpreter.commonEventId = -1;
        interpreter.eventId = 1;
    }
    interpreter.mapId = 0;
    Ev_CommandsThisFrame = 0;
    Ev_RunFrame(interpreter);
    if (!Ev_IsIdle(interpreter)) {
        state.SkipWithError("the loop did not finish in one frame");
    }
}

void Run(benchmark::State& state, bool compiled)
{
    SetUpGame();
    std::vector<EventCommand> page = LoopCommands();
    EventInterpreter interpreter;
    for (auto _ : state) {
        Var_GameStore().arrays[0][5] = 0;
        RunOnce(state, interpreter, compiled, page);
    }
    if (Var_GetInt(Counter) != Iterations) {
        state.SkipWithError("wrong result");
    }
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(CommandsPerRun) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

// Command 124 in the page loop: kind 1 (character) code 0 of the player (-2), the tile X
// (1, standing on half tile 2), added each time; or kind 3 code 20, the mouse X (0).
void RunPlus(benchmark::State& state, std::int32_t flags, std::vector<std::int32_t> operands, std::int32_t each)
{
    SetUpGame();
    Map_InstallServices();
    EvCommands_RegisterVariablePlus();
    Player_Get().posX = 2;
    std::vector<EventCommand> page = PlusLoopCommands(flags, std::move(operands));
    EventInterpreter interpreter;
    for (auto _ : state) {
        Var_GameStore().arrays[0][5] = 0;
        RunOnce(state, interpreter, false, page);
    }
    if (Var_GetInt(Counter) != each * Iterations) {
        state.SkipWithError("wrong result");
    }
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(CommandsPerRun) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

void BM_PlusPlayerTileXInMapEventPage(benchmark::State& state)
{
    RunPlus(state, (1 << 12) | (1 << 8), {-2, 0}, 1);
}
BENCHMARK(BM_PlusPlayerTileXInMapEventPage);

void BM_PlusMouseXInMapEventPage(benchmark::State& state)
{
    RunPlus(state, (3 << 12) | (1 << 8), {20}, 0);
}
BENCHMARK(BM_PlusMouseXInMapEventPage);

// Command 242 in the page loop: layer 1, a 3 x 3 block at (4, 4) of chip 3 (autotile 3),
// the block and its ring recomputed each time on a 30 x 15 map of base tiles.
void BM_ChangeMapChipsInMapEventPage(benchmark::State& state)
{
    SetUpGame();
    EvCommands_RegisterMapCommands();
    MapState& map = Map_Current();
    MapData_ResizeLayers(map.mapData);
    for (auto& column : map.mapData.layers[0])
        std::fill(column.begin(), column.end(), 0);
    map.tileFlags.assign(64, 0);
    std::vector<EventCommand> page = {Cmd(EvCode_CountedLoop, {Iterations}, 0), Cmd(242, {1, 4, 4, 3, 3, 3}, 1),
                                      Cmd(EvCode_LoopEnd, {}, 0), Cmd(EvCode_EndOfScript, {}, 0)};
    EventInterpreter interpreter;
    for (auto _ : state)
        RunOnce(state, interpreter, false, page);
    // Autotile 3 is class 4: the block's centre fully joined, its top-left corner code 214.
    if (map.mapData.layers[0][5][5] != 404444 || map.mapData.layers[0][4][4] != 400214) {
        state.SkipWithError("wrong result");
    }
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(CommandsPerRun) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChangeMapChipsInMapEventPage);

// Baseline: the same loop in a map-event page, through the general path.
void BM_GeneralLoopInMapEventPage(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(BM_GeneralLoopInMapEventPage);

void BM_CompiledLoopInCommonEvent(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(BM_CompiledLoopInCommonEvent);

// Runs common event `index` in one frame per iteration, array 0's cell `resetCell`
// cleared before each run; the cell `resultVariable` must end holding `expected`.
// `perRun` units counted as `counter`/s.
void RunCommonEventLoop(benchmark::State& state, std::int32_t index, std::size_t resetCell,
                        std::int32_t resultVariable, std::int32_t expected, const char* counter, double perRun)
{
    EventInterpreter interpreter;
    for (auto _ : state) {
        Var_GameStore().arrays[0][resetCell] = 0;
        Ev_ResetState(interpreter);
        interpreter.commands.SetCommonEvent(index);
        interpreter.commonEventId = index;
        interpreter.eventId = -1;
        interpreter.mapId = 0;
        Ev_CommandsThisFrame = 0;
        Ev_RunFrame(interpreter);
        if (!Ev_IsIdle(interpreter)) {
            state.SkipWithError("the loop did not finish in one frame");
        }
    }
    if (Var_GetInt(resultVariable) != expected) {
        state.SkipWithError("wrong result");
    }
    state.counters[counter] = benchmark::Counter(perRun * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_CallAndReturnLoopInCommonEvent(benchmark::State& state)
{
    SetUpGame();
    RunCommonEventLoop(state, 2, 5, Counter, Iterations, "calls/s", static_cast<double>(Iterations));
}
BENCHMARK(BM_CallAndReturnLoopInCommonEvent);

// A compiled copy loop of common event `index`; the target must end holding `expected`.
void RunCopy(benchmark::State& state, std::int32_t index, std::int32_t expected)
{
    SetUpGame();
    Var_GameStore().arrays[0][7] = expected;
    RunCommonEventLoop(state, index, 6, CopyTarget, expected, "commands/s", static_cast<double>(CommandsPerRun));
}

// Baseline of the two below: the same loop copying a normal variable.
void BM_CompiledCopyOfNormalVariable(benchmark::State& state)
{
    RunCopy(state, CopyNormalEvent, 120);
}
BENCHMARK(BM_CompiledCopyOfNormalVariable);

void BM_CompiledCopyOfPlainSystemValue(benchmark::State& state)
{
    RunCopy(state, CopyPlainEvent, 120);   // the default message speed
}
BENCHMARK(BM_CompiledCopyOfPlainSystemValue);

void BM_CompiledCopyOfComputedSystemValue(benchmark::State& state)
{
    RunCopy(state, CopyComputedEvent, -260);   // 700 folded into a looping 30 x 32 map
}
BENCHMARK(BM_CompiledCopyOfComputedSystemValue);

}  // namespace

// The database loops: write (the cell ends at Iterations) or read (Counter ends holding the
// cell, 42), in a map-event page (general form) or a common event (compiled forms).
void RunDatabase(benchmark::State& state, bool write, bool compiled)
{
    SetUpGame();
    std::vector<EventCommand> page = DatabaseLoopCommands(write);
    EventInterpreter interpreter;
    const std::int32_t event = write ? DatabaseWriteEvent : DatabaseReadEvent;
    if (compiled && CommonEventList[static_cast<std::size_t>(event)].commands[1].args[0] != 250100 + (write ? 0 : 1))
        state.SkipWithError("the database command was not compiled");
    for (auto _ : state) {
        DatabaseCell() = write ? 0 : 42;
        Var_GameStore().arrays[0][5] = 0;
        Ev_ResetState(interpreter);
        if (compiled) {
            interpreter.commands.SetCommonEvent(event);
            interpreter.commonEventId = event;
            interpreter.eventId = -1;
        } else {
            interpreter.commands.SetExternal(&page);
            interpreter.commonEventId = -1;
            interpreter.eventId = 1;
        }
        interpreter.mapId = 0;
        Ev_CommandsThisFrame = 0;
        Ev_RunFrame(interpreter);
        if (!Ev_IsIdle(interpreter))
            state.SkipWithError("the loop did not finish in one frame");
    }
    if ((write ? DatabaseCell() : Var_GetInt(Counter)) != (write ? Iterations : 42))
        state.SkipWithError("wrong result");
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(CommandsPerRun) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

// Against BM_GeneralLoopInMapEventPage.
void BM_DatabaseWriteInMapEventPage(benchmark::State& state)
{
    RunDatabase(state, true, false);
}
BENCHMARK(BM_DatabaseWriteInMapEventPage);

void BM_DatabaseReadInMapEventPage(benchmark::State& state)
{
    RunDatabase(state, false, false);
}
BENCHMARK(BM_DatabaseReadInMapEventPage);

// Against BM_CompiledLoopInCommonEvent.
void BM_DatabaseWriteInCommonEvent(benchmark::State& state)
{
    RunDatabase(state, true, true);
}
BENCHMARK(BM_DatabaseWriteInCommonEvent);

void BM_DatabaseReadInCommonEvent(benchmark::State& state)
{
    RunDatabase(state, false, true);
}
BENCHMARK(BM_DatabaseReadInCommonEvent);

BENCHMARK_MAIN();
