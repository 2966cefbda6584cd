// Shared ground of the interpreter tests: a fresh game state per test (common events,
// system database sized for the variable arrays, a fresh variable store, no services),
// Japanese messages (a message is its catalogue key), the interpreter's error reports
// collected instead of shown (Errors), what the engine core reports itself (its error
// window, whose log goes to a scratch folder, and its message boxes) collected as shown
// (Logs), and a small builder of command lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "MdBase.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/EventCommand.h"
#include "data/TileSet.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/CommonEventAutoStart.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

namespace InterpreterTest {

struct ErrorReport {
    std::string first;
    std::string second;
    std::string third;
};

inline std::vector<ErrorReport>& Errors()
{
    static std::vector<ErrorReport> errors;
    return errors;
}

inline std::vector<std::string>& Logs()
{
    static std::vector<std::string> logs;
    return logs;
}

inline void CollectError(bool, const std::string& first, const std::string& second, const std::string& third)
{
    Errors().push_back({first, second, third});
}

inline void CollectLog(const std::string&, const std::string& text)
{
    Logs().push_back(text);
}

// One command: code, further ints, indent, strings.
inline EventCommand Cmd(std::int32_t code, std::initializer_list<std::int32_t> ints = {}, std::uint8_t indent = 0,
                        std::vector<std::string> strings = {})
{
    EventCommand command;
    command.args.assign(1, code);
    command.args.insert(command.args.end(), ints.begin(), ints.end());
    command.indent = indent;
    command.strings = std::move(strings);
    return command;
}

inline EventCommand End()
{
    return Cmd(EvCode_EndOfScript);
}

// The variable operation "target (assignment)= A (calculation) B" (operands below
// 1,000,000 are literals, larger ones variable IDs).
inline EventCommand VarCommand(std::int32_t target, int assignment, std::int32_t a, int calculation, std::int32_t b,
                               std::uint8_t indent = 0)
{
    return Cmd(121, {target, a, b, (assignment << 8) | (calculation << 12)}, indent);
}

// "target += A".
inline EventCommand AddCommand(std::int32_t target, std::int32_t a, std::uint8_t indent = 0)
{
    return VarCommand(target, 1, a, 0, 0, indent);
}

inline constexpr std::int32_t NormalVariable(std::int32_t index)
{
    return VarId_ArrayBase + index;
}

class InterpreterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MdLib::SetCharCodeFormatPublic(65001);
        savedLanguage_ = EngineSettings.language;
        EngineSettings.language = 0;
        savedCommonEvents_ = CommonEventList;
        savedSystemDb_ = SystemDatabase;
        savedValues_ = BasicGameData.values;
        CommonEventList.clear();
        // System types 14 .. 23 size the ten variable arrays: 100 normal variables.
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        ResetGame();
        Errors().clear();
        Logs().clear();
        scratch_.Enter("mdinterp");
        ErrorReportTest::WatchReports(&CollectLog);
    }

    void TearDown() override
    {
        ErrorReportTest::StopWatchingReports();
        scratch_.Leave();
        Ev_ResetServices();
        EvHandlers = EvCommandHandlerTable{};
        EvMessageState = EvMessageChoiceState{};
        EvDebugOutput = EvDebugOutputState{};
        CommonEventList = savedCommonEvents_;
        SystemDatabase = savedSystemDb_;
        BasicGameData.values = savedValues_;
        Var_GameStore() = VariableStore();
        EngineSettings.language = savedLanguage_;
        RunningInterpreter = nullptr;
        Db_PositionText = nullptr;
    }

    // A fresh store sized for the present common events, and fresh interpreter globals.
    void ResetGame()
    {
        Var_GameStore() = VariableStore();
        Ev_ResetServices();
        EvServices.ErrWin_Show = &CollectError;
        EvHandlers = EvCommandHandlerTable{};
        EvMessageState = EvMessageChoiceState{};
        EvDebugOutput = EvDebugOutputState{};
        Ev_CommandsThisFrame = 0;
        Ev_LoadedThisFrame = false;
        Ev_VariablesChanged = false;
        Ev_ReservedCommonEvent = -1;
        Ev_TextEntryState = -1;
        RunningInterpreter = nullptr;
        Ev_Position = EvPosition{};
        DatabaseRangeError = 0;
    }

    // A fresh store sized for the common events added since.
    static void RebuildStore() { Var_GameStore() = VariableStore(); }

    // Adds a common event with these commands (and a trailing end of script).
    std::int32_t AddCommonEvent(std::vector<EventCommand> commands, std::uint8_t trigger = 0x20,
                                std::int32_t conditionId = 2000000, std::int32_t conditionValue = 0)
    {
        CommonEvent event;
        event.id = static_cast<std::int32_t>(CommonEventList.size());
        event.trigger = trigger;
        event.conditionId = conditionId;
        event.conditionValue = conditionValue;
        commands.push_back(End());
        event.commands = std::move(commands);
        CommonEventList.push_back(std::move(event));
        return static_cast<std::int32_t>(CommonEventList.size()) - 1;
    }

    // One frame as the scene runs it: the counter starts from 0, then the interpreter runs.
    static void RunFrame(EventInterpreter& interpreter)
    {
        Ev_CommandsThisFrame = 0;
        Ev_RunFrame(interpreter);
    }

    // Starts an interpreter on common event k (as the scene starts a parallel slot).
    static void StartCommonEvent(EventInterpreter& interpreter, std::int32_t k)
    {
        Ev_ResetState(interpreter);
        interpreter.commands.SetCommonEvent(k);
        interpreter.commonEventId = k;
        interpreter.eventId = -1;
        interpreter.mapId = 0;
        interpreter.line = 0;
    }

    // Starts an interpreter on a map event's page.
    static void StartPage(EventInterpreter& interpreter, std::vector<EventCommand>& page, std::int32_t eventId,
                          std::int32_t mapId)
    {
        Ev_ResetState(interpreter);
        interpreter.commands.SetExternal(&page);
        interpreter.eventId = eventId;
        interpreter.commonEventId = -1;
        interpreter.mapId = mapId;
        interpreter.line = 0;
    }

private:
    ErrorReportTest::ScratchFolder scratch_;
    int savedLanguage_ = 1;
    std::vector<CommonEvent> savedCommonEvents_;
    Database savedSystemDb_;
    std::vector<std::uint16_t> savedValues_;
};

}  // namespace InterpreterTest
