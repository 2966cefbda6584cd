// Event commands 106 (debug text), 111 (branch on variables) and 112 (branch on
// strings), and the registration of this file's and the variable operation's handlers.
//
// A branch leaves in branchStates[indent] the number of the case to enter (1 for the
// first condition that holds, 0 for none); the case headers and the branch end that
// follow are run by the dispatcher. A compiled branch jumps straight to its case instead.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/FileUtil.h"
#include "data/TextUtil.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

namespace {

// Conditions a branch can hold (the low nibble of int 1).
constexpr std::int32_t ConditionMask = 15;
// Entries of a compiled branch's compiledOps.
constexpr std::size_t CompiledBranchOps = 12;

std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string Expand(const EventInterpreter& I, const std::string& text)
{
    return Ev_ExpandText(text, I.eventId, I.commonEventId, I.mapId, false, false, nullptr, nullptr, false);
}

// Appends a UTF-8 text to the debug text in the data code page.
void AppendToDebugText(const std::string& utf8)
{
    const char* converted = Str_Utf8ToCodePage(utf8.c_str(), DataFile_TextLocaleName());
    if (converted != nullptr)
        EvDebugOutput.text += converted;
}

// A modal message box with no owner, the caption "Message" and an OK button.
void ShowMessageBox(const std::string& text)
{
    App_ShowMessageBox("Message", text);
}

// "ON=" switches a watch on, "OFF=" off; anything else switches it off and stays in the
// text.
bool TakeOnOff(std::string& rest)
{
    if (StartsWith(rest, "ON=")) {
        rest.erase(0, 3);
        return true;
    }
    if (StartsWith(rest, "OFF="))
        rest.erase(0, 4);
    return false;
}

// A watch change's line: in the debug text only at level 1; the changed flag always.
void LogWatchLine(const std::string& line)
{
    if (EvDebugOutput.level == 1) {
        AppendToDebugText(line);
        EvDebugOutput.text += "\r\n";
    }
    EvDebugOutput.changed = true;
}

bool CompareStrings(int op, const std::string& left, const std::string& right)
{
    switch (op) {
    case 0: return left == right;
    case 1: return left != right;
    case 2: return Str_FindSkippingCtl(left, right, 0) >= 0;
    case 3: return Str_FindSkippingCtl(left, right, 0) == 0;
    default: return false;
    }
}

}  // namespace

bool EvCmd_DebugText(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::string text = I.currentCommand->strings.empty() ? std::string() : I.currentCommand->strings[0];

    constexpr std::string_view messageBox = "MessageBox:";
    constexpr std::string_view pictureWatch = "PictureWatch:";
    constexpr std::string_view valueWatch = "ValWatch:";
    if (StartsWith(text, messageBox))
        ShowMessageBox(Expand(I, text.substr(messageBox.size())));

    if (StartsWith(text, pictureWatch)) {
        std::string rest = text.substr(pictureWatch.size());
        const bool on = TakeOnOff(rest);
        const std::int32_t picture = EvCmd_TextToInt(Expand(I, rest));
        if (on)
            EvDebugOutput.pictureWatches.insert(picture);
        else
            EvDebugOutput.pictureWatches.erase(picture);
        LogWatchLine(Ev_Message(on ? u"# 開始 ﾋﾟｸﾁｬ番号監視 %d" : u"# 終了 ﾋﾟｸﾁｬ番号監視 %d", {picture}));
        return true;
    }

    if (StartsWith(text, valueWatch)) {
        std::string rest = text.substr(valueWatch.size());
        const bool on = TakeOnOff(rest);
        const std::int32_t id = EvCmd_TextToInt(Expand(I, rest));
        if (id >= VarId_RelativeMapSelfBase && id <= VarId_RelativeMapSelfBase + 99999 && I.eventId == -1) {
            Ev_ShowError(true,
                         Ev_Message(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d",
                                    {id}),
                         Ev_PositionText(), "");
            return true;
        }
        // Watches hold absolute IDs, as the watched writes compare them.
        const std::int32_t watched = Ev_MakeAbsoluteId(I, id, true);
        if (on)
            EvDebugOutput.valueWatches.insert(watched);
        else
            EvDebugOutput.valueWatches.erase(watched);
        LogWatchLine(Ev_Message(on ? u"# 開始 変数監視=> %d" : u"# 停止 変数監視=> %d", {watched}));
        return true;
    }

    if (EvDebugOutput.level != 1)
        return true;
    const std::string shown = Str_ReplaceAll(Expand(I, text), "\n", "\r\n");
    AppendToDebugText(Str_StripCtlBytes(shown));
    AppendToDebugText(Ev_DebugPlaceSuffix());
    EvDebugOutput.text += "\r\n";
    EvDebugOutput.changed = true;
    return true;
}

bool EvCmd_BranchOnVariables(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    EventCommand& command = *I.currentCommand;
    const std::size_t indent = command.indent;
    if (command.compiledOps.size() >= CompiledBranchOps) {
        // Compiled: straight to the case header of the first condition that holds, or to
        // the else header (or the branch end).
        I.branchStates[indent] = Ev_BranchResolved;
        I.line = EvOpt_BranchTarget(command);
        return true;
    }

    // The ints are copied: the operand reads may reach code that replaces the list.
    const std::int32_t n = Arg(command, 1) & ConditionMask;
    std::array<std::int32_t, 3 * ConditionMask> conditions{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(3 * n); ++i)
        conditions[i] = Arg(command, 2 + i);

    std::int32_t state = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t* condition = &conditions[static_cast<std::size_t>(3 * k)];
        const std::int32_t flags = condition[2];
        const std::int32_t left = Ev_ReadIntOperand(I, condition[0]);
        const std::int32_t right = (flags & (1 << 4)) != 0 ? condition[1] : Ev_ReadIntOperand(I, condition[1]);
        if (EvOpt_Compare(flags & 15, left, right)) {
            state = k + 1;
            break;
        }
    }
    I.branchStates[indent] = state;
    return true;
}

bool EvCmd_BranchOnStrings(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& command = *I.currentCommand;
    const std::size_t indent = command.indent;
    const std::int32_t n = Arg(command, 1) & ConditionMask;
    // Everything the conditions use is copied before the first read (see above).
    std::array<std::int32_t, ConditionMask> words{};
    std::array<std::int32_t, ConditionMask> sources{};
    std::array<std::string, ConditionMask> texts{};
    for (std::int32_t k = 0; k < n; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        words[slot] = Arg(command, 2 + slot);
        sources[slot] = Arg(command, 2 + static_cast<std::size_t>(n) + slot);
        if (slot < command.strings.size())
            texts[slot] = command.strings[slot];
    }

    std::int32_t state = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        const auto word = static_cast<std::uint32_t>(words[slot]);
        const std::string left = Ev_ReadStringOperand(I, static_cast<std::int32_t>(word & 0xFFFFFF));
        const std::string right =
            Expand(I, ((word >> 24) & 15) != 0 ? Ev_ReadStringOperand(I, sources[slot]) : texts[slot]);
        if (CompareStrings(static_cast<int>(word >> 28), left, right)) {
            state = k + 1;
            break;
        }
    }
    I.branchStates[indent] = state;
    return true;
}

void EvCommands_RegisterBranchAndVariable()
{
    EvHandlers.EvCmd_DebugText = &EvCmd_DebugText;
    EvHandlers.EvCmd_BranchOnVariables = &EvCmd_BranchOnVariables;
    EvHandlers.EvCmd_BranchOnStrings = &EvCmd_BranchOnStrings;
    EvHandlers.EvCmd_SetVariable = &EvCmd_SetVariable;
}
