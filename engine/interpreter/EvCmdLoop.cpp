// Leaving a loop (command 171, and the ends of counted loops that run out, 176 and 179):
// the interpreter jumps to the loop end of the innermost open loop and forgets that loop.
// The loop end is found by its indent, searching forward; the list's last command is never
// looked at (it is the end of the script), so a loop end standing there is not found and
// the command does nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"

namespace {

bool IsLoopEnd(const EventCommand& command)
{
    if (command.args.empty())
        return false;
    const std::int32_t code = command.args[0];
    return code == EvCode_LoopEnd || (code >= EvCode_EndlessLoopEnd && code <= EvCode_EndlessLoopEnd + 999);
}

}  // namespace

bool EvCmd_BreakLoop(EventInterpreter& I)
{
    if (I.loopIndents.empty())
        return true;
    const std::vector<EventCommand>* list = Ev_CommandList(I);
    if (list == nullptr || list->size() < 2)
        return true;
    const std::int32_t indent = I.loopIndents.back();
    const std::int64_t last = static_cast<std::int64_t>(list->size()) - 2;
    for (std::int64_t j = std::int64_t{I.line} + 1; j <= last; ++j) {
        if (j < 0)
            continue;
        const EventCommand& command = (*list)[static_cast<std::size_t>(j)];
        if (command.indent == indent && IsLoopEnd(command)) {
            I.loopIndents.pop_back();
            if (!I.loopCounters.empty())
                I.loopCounters.pop_back();
            I.line = static_cast<std::int32_t>(j);
            return true;
        }
    }
    return true;
}

void EvCommands_RegisterLoop()
{
    EvHandlers.EvCmd_BreakLoop = &EvCmd_BreakLoop;
}
