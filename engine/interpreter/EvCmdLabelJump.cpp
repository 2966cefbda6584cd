// Command 213: the interpreter goes on after the label (command 212) of its list whose
// expanded name equals the jump's. Loops keep run-time state in the interpreter (the loop
// stacks), so the jump also closes the loops it leaves and opens the loops it enters, as
// if execution had reached the label by itself: loop ends after the label then behave.
//
// A compiled common event carries the jump worked out in advance (the optimiser's target
// line and loop-stack changes); otherwise the list is scanned. Hand-made lists need not
// balance their loops: a loop end with nothing open and a pop of empty stacks do nothing.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "data/EventCommand.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/InterpreterServices.h"

namespace {

constexpr std::int32_t CodeLabel = 212;
// A loop-stack change that closes the innermost loop; any other change opens a loop and
// is its code: indent * 10 + 1 for an endless loop, indent * 10 for a counted one.
constexpr std::int32_t ChangePop = -1;

std::int32_t Code(const EventCommand& command)
{
    return command.args.empty() ? 0 : command.args[0];
}

bool IsLoopStart(std::int32_t code)
{
    return code == EvCode_LoopStart || code == EvCode_CountedLoop || code == EvCode_ZeroCountLoop;
}

bool IsLoopEnd(std::int32_t code)
{
    return code == EvCode_LoopEnd || code == EvCode_EndlessLoopEnd || code == EvCode_CountedLoopEnd;
}

std::int32_t LoopCode(const EventCommand& command)
{
    return command.indent * 10 + (Code(command) == EvCode_LoopStart ? 1 : 0);
}

void PopLoop(EventInterpreter& I)
{
    if (!I.loopIndents.empty()) {
        I.loopIndents.pop_back();
    }
    if (!I.loopCounters.empty()) {
        I.loopCounters.pop_back();
    }
}

void PushLoop(EventInterpreter& I, std::int32_t indent, std::int32_t counter)
{
    I.loopIndents.push_back(indent);
    I.loopCounters.push_back(counter);
}

std::string Expanded(const EventInterpreter& I, const EventCommand& command)
{
    const std::string text = command.strings.empty() ? std::string() : command.strings[0];
    return Ev_ExpandText(text, I.eventId, I.commonEventId, I.mapId, false, false, nullptr, nullptr, false);
}

// compiledOps: [1, label line, pair count, pairs (a, b)...]; a = -1 closes a loop, any
// other a opens one with indent a and counter b.
void ApplyCompiledJump(EventInterpreter& I, const std::vector<std::int32_t>& ops)
{
    const std::size_t pairs = ops[2] > 0 ? static_cast<std::size_t>(ops[2]) : 0;
    for (std::size_t k = 0; k < pairs && 3 + 2 * k + 1 < ops.size(); ++k) {
        const std::int32_t a = ops[3 + 2 * k];
        if (a == -1) {
            PopLoop(I);
        } else {
            PushLoop(I, a, ops[3 + 2 * k + 1]);
        }
    }
    I.line = ops[1];
}

// The scan of the whole list; when no label matches nothing changes.
void ScanAndJump(EventInterpreter& I, const std::vector<EventCommand>& list)
{
    const std::string target = Expanded(I, *I.currentCommand);
    const std::size_t jump = static_cast<std::size_t>(I.line);
    std::vector<std::int32_t> open;       // codes of the loops open at the scan's place
    std::deque<std::int32_t> changes;     // the loop-stack changes to apply, in order
    std::int64_t found = -1;

    // Before the jump: the first matching label wins; the loops between it and the jump
    // are undone in reverse.
    std::size_t j = 0;
    for (; j < jump && found < 0; ++j) {
        const EventCommand& command = list[j];
        const std::int32_t code = Code(command);
        if (IsLoopStart(code)) {
            open.push_back(LoopCode(command));
        } else if (IsLoopEnd(code)) {
            if (!open.empty()) {
                open.pop_back();
            }
        } else if (code == CodeLabel && Expanded(I, command) == target) {
            found = static_cast<std::int64_t>(j);
        }
    }
    if (found >= 0) {
        for (; j < jump; ++j) {
            const EventCommand& command = list[j];
            const std::int32_t code = Code(command);
            if (IsLoopStart(code)) {
                open.push_back(LoopCode(command));
                changes.push_front(ChangePop);
            } else if (IsLoopEnd(code) && !open.empty()) {
                changes.push_front(open.back());
                open.pop_back();
            }
        }
    } else {
        // After the jump: the loops entered and left on the way to the first match.
        for (j = jump + 1; j < list.size(); ++j) {
            const EventCommand& command = list[j];
            const std::int32_t code = Code(command);
            if (IsLoopStart(code)) {
                open.push_back(LoopCode(command));
                changes.push_back(open.back());
            } else if (IsLoopEnd(code)) {
                if (!open.empty()) {
                    open.pop_back();
                    changes.push_back(ChangePop);
                }
            } else if (code == CodeLabel && Expanded(I, command) == target) {
                found = static_cast<std::int64_t>(j);
                break;
            }
        }
    }
    if (found < 0) {
        return;
    }
    for (const std::int32_t change : changes) {
        if (change == ChangePop) {
            PopLoop(I);
        } else {
            PushLoop(I, change / 10, change % 10 == 1 ? Ev_EndlessLoopCounter : 0);
        }
    }
    I.line = static_cast<std::int32_t>(found);
}

}  // namespace

bool EvCmd_JumpToLabel(EventInterpreter& I)
{
    const EventCommand* C = I.currentCommand;
    const std::vector<EventCommand>* list = Ev_CommandList(I);
    if (C == nullptr || list == nullptr || I.line < 0 || static_cast<std::size_t>(I.line) >= list->size()) {
        return true;
    }
    if (C->compiledOps.size() >= 3 && C->compiledOps[0] == 1) {
        ApplyCompiledJump(I, C->compiledOps);
        return true;
    }
    ScanAndJump(I, *list);
    return true;
}

void EvCommands_RegisterRoutesAndLabels()
{
    EvHandlers.EvCmd_MoveRoute = &EvCmd_MoveRoute;
    EvHandlers.EvCmd_JumpToLabel = &EvCmd_JumpToLabel;
}
