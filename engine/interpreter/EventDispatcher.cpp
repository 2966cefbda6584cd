// The command dispatcher: the command table, the structure commands of branches and
// loops, messages and choices, the end of a run, and the internal codes of compiled
// common events.

#include "interpreter/EventDispatcher.h"

#include <limits>
#include <string>

#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/FileUtil.h"
#include "data/GameIni.h"
#include "data/TextUtil.h"
#include "data/TileSet.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

// An entry left null is reported by Ev_CallHandler each time its command is reached, and the run
// then goes on past it.
EvCommandHandlerTable EvHandlers;
// One state shared by every interpreter: the owner fields record which interpreter opened the
// current message or choice, and while messageText or choiceText is non-empty, both message and
// choice commands wait.
EvMessageChoiceState EvMessageState;
// The last settings given by command 160, kept even when no transition-image service is set.
EvTransitionSetting EvCurrentTransition;

namespace {

// Arguments past the end of args read as 0, so a short command behaves as if its missing fields
// were zero.
std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

// The same rule for compiledOps: a missing op reads as 0.
std::int32_t Op(const EventCommand& command, std::size_t index)
{
    return index < command.compiledOps.size() ? command.compiledOps[index] : 0;
}

// The first argument is the command code; a command with no arguments gets code 0.
std::int32_t Code(const EventCommand& command)
{
    return command.args.empty() ? 0 : command.args[0];
}

// Moves the line back to the nearest earlier command of that indent (a loop start). A
// list without one is broken: the run ends there.
bool MoveBackToIndent(EventInterpreter& I, const std::vector<EventCommand>& list, std::int32_t indent)
{
    std::int32_t j = I.line - 1;
    if (static_cast<std::size_t>(I.line) > list.size()) {
        j = static_cast<std::int32_t>(list.size()) - 1;
    }
    for (; j >= 0; --j) {
        if (list[static_cast<std::size_t>(j)].indent == indent) {
            I.line = j;
            return true;
        }
    }
    // False tells the caller that the run is over and its pass must end, since Ev_EndRun has
    // cleared the command list.
    Ev_EndRun(I);
    return false;
}

void PopLoop(EventInterpreter& I)
{
    // Each stack is checked on its own, so popping an empty one does nothing.
    if (!I.loopIndents.empty()) {
        I.loopIndents.pop_back();
    }
    if (!I.loopCounters.empty()) {
        I.loopCounters.pop_back();
    }
}

void BreakLoop(EventInterpreter& I)
{
    // Command 171's handler does the work, so the counted loop and 176 leave a loop exactly as an
    // explicit 171 does.
    Ev_CallHandler(EvHandlers.EvCmd_BreakLoop, I, 171, "EvCmd_BreakLoop");
}

// Case headers: enter the case whose number the branch or choice left at this indent.
void EnterOrSkipCase(EventInterpreter& I, const EventCommand& C, bool useCompiledSkip)
{
    // branchStates holds, per indent, the case number that the branch or choice chose. A matching
    // header marks it resolved, so later headers at this indent no longer match and are skipped.
    std::int32_t& state = I.branchStates[C.indent];
    if (state == Arg(C, 1)) {
        state = Ev_BranchResolved;
        return;
    }
    // A compiled header jumps to one before compiledOps[1], so the dispatcher's increment lands on
    // that line; otherwise Ev_SkipBranch walks to the next command at this indent.
    if (useCompiledSkip && C.compiledOps.size() >= 2) {
        I.line = C.compiledOps[1] - 1;
        return;
    }
    Ev_SkipBranch(I);
}

void ShowTransitionSettings(EventInterpreter& I, const EventCommand& C)
{
    // With four or more arguments, the time is an operand read through Ev_ReadIntOperand;
    // otherwise it is the low 16 bits of argument 2. In both forms, bit 16 of argument 2 is the
    // flag: 0x1001E gives time 30 and flag 1.
    const std::int32_t number = Arg(C, 1);
    const std::int32_t time = C.args.size() >= 4 ? Ev_ReadIntOperand(I, C.args[3]) : (Arg(C, 2) & 0xFFFF);
    const std::int32_t flag = (Arg(C, 2) >> 16) & 1;
    EvCurrentTransition = {number, time, flag};
    if (EvServices.RtState_LoadTransitionImage != nullptr) {
        EvServices.RtState_LoadTransitionImage(number, time, flag);
    }
}

void CopyScreenInto(std::int32_t graph)
{
    // Without the copy service nothing is captured; otherwise the whole screen, from (0,0) to the
    // size Ev_ScreenSize reports, goes into the given graph.
    if (EvServices.CopyDrawTargetToGraph == nullptr) {
        return;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    Ev_ScreenSize(width, height);
    EvServices.CopyDrawTargetToGraph(0, 0, width, height, graph, 1);
}

void StartEventByNumber(EventInterpreter& I, const EventCommand& C)
{
    // The value picks the target by range. 500000 to 599999 reserves common event v - 500000
    // (500012 reserves 12); 600000 and up picks relative to the running common event, with 600100
    // being itself.
    const std::int32_t v = Ev_ReadIntOperand(I, Arg(C, 1));
    if (v >= 500000 && v <= 599999) {
        Ev_ReservedCommonEvent = v % 500000;
        return;
    }
    if (v >= 600000) {
        const std::int64_t count = static_cast<std::int64_t>(CommonEventList.size());
        if (count == 0) {
            return;
        }
        // The offset from the current common event is clamped into the list: in common event 5,
        // 600103 gives 8, and 600000 gives -95, clamped to 0.
        std::int64_t k = static_cast<std::int64_t>(I.commonEventId) + (static_cast<std::int64_t>(v) - 600100);
        if (k < 0) {
            k = 0;
        }
        if (k > count - 1) {
            k = count - 1;
        }
        Ev_ReservedCommonEvent = static_cast<std::int32_t>(k);
        return;
    }
    // Any other value names a map event. The request is raised only when the event exists, has
    // more pages than argument 2's value and a non-empty page command list, and, where the
    // effect-counter service exists, its counter is -1.
    Game_Character* event = Ev_FindMapEvent(v);
    if (event == nullptr) {
        return;
    }
    const std::int32_t pages = EvServices.Event_GetPageCount != nullptr ? EvServices.Event_GetPageCount(event) : 0;
    if (pages <= Ev_ReadIntOperand(I, Arg(C, 2))) {
        return;
    }
    const std::vector<EventCommand>* page =
        EvServices.Event_GetPageCommands != nullptr ? EvServices.Event_GetPageCommands(event) : nullptr;
    if (page == nullptr || page->empty()) {
        return;
    }
    if (EvServices.Event_GetEffectCounter != nullptr && EvServices.Event_GetEffectCounter(event) != -1) {
        return;
    }
    if (EvServices.Event_SetStartRequest != nullptr) {
        // The event is not run here; only its start request is set.
        EvServices.Event_SetStartRequest(event, true);
    }
}

void SetChip(EventInterpreter& I, const EventCommand& C)
{
    // -1000000 as written restores the chip settings instead of changing one.
    if (Arg(C, 1) == -1000000) {
        if (EvServices.Map_RestoreChipSettings != nullptr) {
            EvServices.Map_RestoreChipSettings();
        }
    } else {
        std::int64_t c = Ev_ReadIntOperand(I, Arg(C, 1));
        // A number written directly (below 1000000) is a chip number that
        // TileSet_ConvertChipNumber maps; a value read through a variable ID is used as it stands.
        if (Arg(C, 1) < 1000000) {
            c = TileSet_ConvertChipNumber(static_cast<int>(c));
        }
        // Below compatibility 230, or without the chip-layout flag, chip numbers from 16 up move
        // 16 further, and tile mode 1 adds one more: a converted 20 becomes 36, then 37.
        const bool chipLayout = Ev_CompatibilityVersion() >= 230 && BasicData_ChipLayoutFlag();
        if (!chipLayout && c >= 16) {
            c += 16;
        }
        if (EvServices.MapDraw_GetTileMode != nullptr && EvServices.MapDraw_GetTileMode() == 1) {
            c += 1;
        }
        const std::int32_t count = EvServices.Map_ChipSettingCount != nullptr ? EvServices.Map_ChipSettingCount() : 0;
        // An index outside the setting count, or a missing service, changes nothing, but the tiles
        // are still marked changed below.
        if (c >= 0 && c < count && EvServices.Map_SetChipSetting != nullptr) {
            EvServices.Map_SetChipSetting(static_cast<std::int32_t>(c), Arg(C, 2));
        }
    }
    if (EvServices.MapDraw_SetTileChanged != nullptr) {
        EvServices.MapDraw_SetTileChanged();
    }
}

void ChangeTileSet(EventInterpreter& I, const EventCommand& C)
{
    // A tile-set index outside 0 to count minus one is ignored, and so is every index when the
    // count service is missing.
    const std::int32_t t = Ev_ReadIntOperand(I, Arg(C, 1));
    const std::int32_t count = EvServices.TileSet_Count != nullptr ? EvServices.TileSet_Count() : 0;
    if (t >= 0 && t < count && EvServices.Map_ChangeTileSet != nullptr) {
        EvServices.Map_ChangeTileSet(t);
    }
}

void ShakeScreen(EventInterpreter& I, const EventCommand& C)
{
    // Bits 8-11 choose the action: 0 or 1 starts that kind of oscillation, 2 stops all, and any
    // other value does nothing. Bits 0-3 and 4-7 are exponents of two, so flags 0x123 start kind 1
    // with 8 and 4.
    const std::int32_t flags = Arg(C, 1);
    const int k = (flags >> 8) & 15;
    if (k == 0 || k == 1) {
        // The duration is the operand plus one frame, saturated at INT_MAX because n + 1 leaves 32
        // bits only for INT_MAX: 29 lasts 30 frames.
        const std::int64_t n = Ev_ReadIntOperand(I, Arg(C, 2));
        const std::int64_t frames = n + 1 > std::numeric_limits<std::int32_t>::max()
                                        ? std::numeric_limits<std::int32_t>::max()
                                        : n + 1;
        if (EvServices.Map_SetOscillator != nullptr) {
            EvServices.Map_SetOscillator(k, 1 << (flags & 15), 1 << ((flags >> 4) & 15), 1,
                                         static_cast<std::int32_t>(frames));
        }
    } else if (k == 2) {
        if (EvServices.Map_StopOscillators != nullptr) {
            EvServices.Map_StopOscillators();
        }
    }
}

// Command 141 only shows this report and then continues like a finished command.
void ReportSynthesisedVoice()
{
    // The catalogue's key of this message.
    Ev_ShowError(true, Ev_Message(u"【合成音声】＜エラー＞ ZELKVer2.00より、合成音声機能は使用できなくなりました。"),
                 Ev_Message(u"この処理は実行されません。"), Ev_PositionText());
}

}  // namespace

bool Ev_CallHandler(EvCommandHandler handler, EventInterpreter& interpreter, std::int32_t code, const char* name)
{
    // A registered handler gives its own answer. A missing one is reported with the given code and
    // name and then treated as done, so the dispatcher goes on after it.
    if (handler != nullptr) {
        return handler(interpreter);
    }
    Ev_ShowError(true,
                 "Event command " + std::to_string(code) + " (" + name +
                     ") is not available in this build; the command was skipped.",
                 Ev_PositionText(), "");
    return true;
}

void Ev_EndRun(EventInterpreter& I)
{
    // The list, the current command and both loop stacks are dropped, and line -1 leaves nothing
    // to resume.
    I.commands.Clear();
    I.currentCommand = nullptr;
    I.line = -1;
    I.loopIndents.clear();
    I.loopCounters.clear();
    // After a restart, the event's facing is left alone.
    if (Ev_IsRestarted()) {
        return;
    }
    // Only a top-level run holding an auto-started map event restores that event's direction. If
    // it had turned, the turn is cleared and the remembered direction is set back, unless the
    // direction is locked or 0 was remembered. The run is detached from the event even when the
    // event is not found.
    if (I.autoStartHolder && I.callDepth == 0 && I.eventId >= 0) {
        Game_Character* event = Ev_FindMapEvent(I.eventId);
        if (event != nullptr && EvServices.Event_GetTurned != nullptr && EvServices.Event_GetTurned(event)) {
            if (EvServices.Event_SetTurned != nullptr) {
                EvServices.Event_SetTurned(event, false);
            }
            const bool locked = EvServices.Event_GetDirectionLock != nullptr && EvServices.Event_GetDirectionLock(event);
            const std::int32_t remembered =
                EvServices.Event_GetRememberedDirection != nullptr ? EvServices.Event_GetRememberedDirection(event) : 0;
            if (!locked && remembered != 0 && EvServices.Character_SetDirection != nullptr) {
                EvServices.Character_SetDirection(event, remembered);
            }
        }
        I.eventId = -1;
    }
}

bool Ev_SkipBranch(EventInterpreter& I)
{
    // Without a list or a current command, nothing moves and false comes back.
    const std::vector<EventCommand>* list = Ev_CommandList(I);
    if (list == nullptr || I.currentCommand == nullptr) {
        return false;
    }
    const std::uint8_t indent = I.currentCommand->indent;
    std::int64_t j = static_cast<std::int64_t>(I.line) + 1;
    while (j >= 0 && j < static_cast<std::int64_t>(list->size())) {
        if ((*list)[static_cast<std::size_t>(j)].indent == indent) {
            return true;
        }
        I.line = static_cast<std::int32_t>(j);
        ++j;
    }
    return false;
}

bool Ev_OpenChoice(EventInterpreter& I, const EventCommand& choice)
{
    // Argument 1 packs the choice: bits 0-3 hold the count, bits 4-7 the cancel case plus 2, and
    // bits 8-11 the options. 0x253 gives 3 choices, cancel case 3 and options 2.
    EvMessageChoiceState& S = EvMessageState;
    S.choiceCloseRequest = false;
    S.choiceCount = Arg(choice, 1) & 15;
    for (std::string& label : S.choiceLabels) {
        label.clear();
    }
    S.choiceText.clear();
    bool allEmpty = true;
    std::size_t stored = 0;
    // Every string is expanded and appended to choiceText with a newline, empty ones too; only as
    // many as choiceLabels holds are also kept as labels.
    for (const std::string& text : choice.strings) {
        const std::string label =
            Ev_ExpandText(text, I.eventId, I.commonEventId, I.mapId, false, false, nullptr, nullptr, false);
        if (!label.empty()) {
            allEmpty = false;
        }
        S.choiceText += label;
        S.choiceText += '\n';
        if (stored < S.choiceLabels.size()) {
            S.choiceLabels[stored++] = label;
        }
    }
    S.choiceCommand = choice;
    I.messageWait = true;
    S.cancelCase = ((Arg(choice, 1) >> 4) & 15) - 2;
    S.choiceOptions = (Arg(choice, 1) >> 8) & 15;
    S.choiceOwner = &I;
    S.choiceIndent = choice.indent;
    // When every label expands empty, or there are no strings, no window opens. The close is
    // requested, the text is cleared, and this indent's branch state gets the raw cancel field
    // (cancelCase + 2); false reports that nothing is waiting.
    if (allEmpty) {
        S.choiceCloseRequest = true;
        S.messageAutoClose = false;
        S.choiceText.clear();
        I.branchStates[choice.indent] = S.cancelCase + 2;
        I.messageWait = false;
        return false;
    }
    return true;
}

bool EvCmd_Message(EventInterpreter& I)
{
    EvMessageChoiceState& S = EvMessageState;
    // While a message or choice is still shown, the command waits: false comes back and the line
    // stays on this command.
    if (!S.messageText.empty() || !S.choiceText.empty()) {
        return false;
    }
    const EventCommand* command = I.currentCommand;
    const std::string source = command != nullptr && !command->strings.empty() ? command->strings[0] : std::string();
    // System strings 26 and 27 are passed as the prefix and suffix of the expansion.
    const std::string prefix = Var_GetString(VarId_SystemStringBase + 26);
    const std::string suffix = Var_GetString(VarId_SystemStringBase + 27);
    std::string text = Ev_ExpandText(source, I.eventId, I.commonEventId, I.mapId, false, true, &prefix, &suffix, true);
    // An empty message becomes one space, so messageText is non-empty, which is what makes later
    // messages and choices wait for it.
    if (text.empty()) {
        text.push_back(' ');
    }
    I.messageWait = true;
    S.messageState = 1;
    S.messageOwner = &I;
    S.messageText = text;
    S.lastMessageText = text;
    if (EvServices.MsgWin_OnMessageOpened != nullptr) {
        EvServices.MsgWin_OnMessageOpened();
    }
    // The clipboard gets the text without control bytes; the service is used when set, and the
    // library copy otherwise.
    if (Ini_ClipboardCopyEnabled()) {
        const std::string plain = Str_StripCtlBytes(text);
        if (EvServices.Str_CopyToClipboard != nullptr) {
            EvServices.Str_CopyToClipboard(plain.c_str());
        } else {
            Str_CopyToClipboard(plain.c_str());
        }
    }
    S.messageAutoClose = false;

    const std::vector<EventCommand>* list = Ev_CommandList(I);
    // A choice right after the message opens with it. The line moves onto the choice, so it is not
    // run again on its own, and if all its labels are empty the together flag is cleared again.
    const std::int64_t next = static_cast<std::int64_t>(I.line) + 1;
    if (list != nullptr && next >= 0 && next < static_cast<std::int64_t>(list->size()) &&
        Code((*list)[static_cast<std::size_t>(next)]) == EvCode_Choice) {
        I.line = static_cast<std::int32_t>(next);
        if (EvServices.ChoiceWin_ResetCursor != nullptr) {
            EvServices.ChoiceWin_ResetCursor();
        }
        S.messageAndChoiceTogether = true;
        const EventCommand choice = EventCommand_Copy((*list)[static_cast<std::size_t>(next)]);
        if (!Ev_OpenChoice(I, choice)) {
            S.messageAndChoiceTogether = false;
        }
    }
    return true;
}

bool Ev_Dispatch(EventInterpreter& I)
{
    // The loop raises the line before each command, so stepping back first makes the pass start at
    // the line it was given.
    I.line -= 1;
    // The list is looked up again after every handler of another component, which may
    // grow or reload the common-event list.
    std::vector<EventCommand>* list = nullptr;
    for (;;) {
        // The pass stops, answering true, once the frame's command budget is spent or a restart is
        // pending.
        if (Ev_CommandsThisFrame >= Ev_CommandsPerFrameLimit || Ev_IsRestarted()) {
            return true;
        }
        I.line += 1;
        Ev_Position.line = I.line;
        // list is reset to null after handlers that may change the command list, so it is fetched
        // again here before the next command runs.
        if (list == nullptr) {
            list = Ev_CommandList(I);
        }
        if (list == nullptr || I.line < 0 || static_cast<std::size_t>(I.line) >= list->size()) {
            // A jump or skip ran off the list (no closing command at the needed indent):
            // the run stops here.
            Ev_EndRun(I);
            return true;
        }
        EventCommand& C = (*list)[static_cast<std::size_t>(I.line)];
        // currentCommand points into the list and so is valid only until the list changes.
        I.currentCommand = &C;
        I.currentLine = I.line;
        const std::int32_t code = Code(C);

        // Commands that return end the pass at once, with the line where they left it; those that
        // break fall through to the count and the next line.
        switch (code) {
        // ---- messages and choices ----
        case EvCode_EndOfScript:
            Ev_EndRun(I);
            return true;
        case EvCode_Message:
            return EvCmd_Message(I);
        case EvCode_Choice:
            // A lone choice waits like a message while any text is shown. Once opened it answers
            // true, even when Ev_OpenChoice closed it at once.
            if (!EvMessageState.messageText.empty() || !EvMessageState.choiceText.empty()) {
                return false;
            }
            if (EvServices.ChoiceWin_ResetCursor != nullptr) {
                EvServices.ChoiceWin_ResetCursor();
            }
            EvMessageState.messageAndChoiceTogether = false;
            Ev_OpenChoice(I, EventCommand_Copy(C));
            return true;
        // 104 and 105 only set flags in the shared state.
        case 104:
            EvMessageState.choiceCloseRequest = true;
            return true;
        case 105:
            EvMessageState.messageAutoClose = true;
            return true;

        // ---- debug output, branches, variables ----
        case 106:
            Ev_CallHandler(EvHandlers.EvCmd_DebugText, I, code, "EvCmd_DebugText");
            list = nullptr;
            break;
        case 107:
            // At debug level 0 the clear is skipped.
            if (EvDebugOutput.level >= 1) {
                EvDebugOutput.text.clear();
                EvDebugOutput.changed = true;
            }
            break;
        case 111:
            Ev_CallHandler(EvHandlers.EvCmd_BranchOnVariables, I, code, "EvCmd_BranchOnVariables");
            list = nullptr;
            break;
        case 112:
            Ev_CallHandler(EvHandlers.EvCmd_BranchOnStrings, I, code, "EvCmd_BranchOnStrings");
            list = nullptr;
            break;
        case 121:
            Ev_CallHandler(EvHandlers.EvCmd_SetVariable, I, code, "EvCmd_SetVariable");
            list = nullptr;
            break;
        case 122:
            // Returning handlers pass their own answer on; a false one leaves the pass with the
            // line still on the command.
            return Ev_CallHandler(EvHandlers.EvCmd_StringOperation, I, code, "EvCmd_StringOperation");
        case 123:
            return Ev_CallHandler(EvHandlers.EvCmd_KeyInput, I, code, "EvCmd_KeyInput");
        case 124:
            Ev_CallHandler(EvHandlers.EvCmd_SetVariablePlus, I, code, "EvCmd_SetVariablePlus");
            list = nullptr;
            break;
        case 125:
            Ev_CallHandler(EvHandlers.EvCmd_AutoKeyInput, I, code, "EvCmd_AutoKeyInput");
            list = nullptr;
            break;
        case 126:
            Ev_CallHandler(EvHandlers.EvCmd_InputEnable, I, code, "EvCmd_InputEnable");
            list = nullptr;
            break;

        // ---- transfer, sound, pictures, screen ----
        case 130:
            return Ev_CallHandler(EvHandlers.EvCmd_Transfer, I, code, "EvCmd_Transfer");
        case 140:
            Ev_CallHandler(EvHandlers.EvCmd_Sound, I, code, "EvCmd_Sound");
            list = nullptr;
            break;
        case 141:
            ReportSynthesisedVoice();
            break;
        case 150:
            Ev_CallHandler(EvHandlers.EvCmd_Picture, I, code, "EvCmd_Picture");
            list = nullptr;
            break;
        case 151:
            return Ev_CallHandler(EvHandlers.EvCmd_ColourTone, I, code, "EvCmd_ColourTone");
        case 160:
            ShowTransitionSettings(I, C);
            return true;
        case 161:
            // 161 waits while a transition is prepared or running; otherwise it sets the capture
            // flag and copies the screen into the capture graph when that service exists.
            if (Ev_TransitionPrepared() || Ev_TransitionRunning()) {
                return false;
            }
            Ev_SetCaptureFlag(true);
            if (EvServices.RtState_TransitionCaptureGraph != nullptr) {
                CopyScreenInto(EvServices.RtState_TransitionCaptureGraph());
            }
            return true;
        case 162:
            return Ev_CallHandler(EvHandlers.EvCmd_RunTransition, I, code, "EvCmd_RunTransition");

        // ---- loops and the end of a run ----
        case EvCode_LoopStart:
            // An endless loop pushes its indent with Ev_EndlessLoopCounter as its count, so loop
            // ends handle it through the same counter stack.
            I.loopIndents.push_back(C.indent);
            I.loopCounters.push_back(Ev_EndlessLoopCounter);
            break;
        case 171:
            BreakLoop(I);
            list = nullptr;
            break;
        case 172:
            Ev_EndRun(I);
            return true;
        case 173:
            return Ev_CallHandler(EvHandlers.EvCmd_EraseEvent, I, code, "EvCmd_EraseEvent");
        case 174:
            Ev_SetSceneIndex(0);
            Var_SetInt(VarId_SystemValueBase + 120, 2);
            Ev_EndRun(I);
            return true;
        case 175:
            Ev_CallHandler(EvHandlers.EvCmd_EndGame, I, code, "EvCmd_EndGame");
            return true;
        case 176:
            // 176 goes back to the loop start while the innermost count is above 0, taking one
            // off; at 0 or below it leaves the loop as 171 does. Without an open loop it does
            // nothing.
            if (!I.loopCounters.empty() && I.loopCounters.back() <= 0) {
                BreakLoop(I);
                list = nullptr;
            } else if (!I.loopIndents.empty()) {
                if (!I.loopCounters.empty()) {
                    --I.loopCounters.back();
                }
                // A failed move means the run has ended, so the pass stops without touching the
                // cleared list.
                if (!MoveBackToIndent(I, *list, I.loopIndents.back())) {
                    return true;
                }
            }
            break;
        case 177:
            // 177 copies the screen into the freeze graph before the live map stops; 178 only
            // turns it back on.
            if (EvServices.RtState_MapFreezeGraph != nullptr) {
                CopyScreenInto(EvServices.RtState_MapFreezeGraph());
            }
            Ev_SetLiveMap(false);
            return true;
        case 178:
            Ev_SetLiveMap(true);
            return true;
        case EvCode_CountedLoop: {
            I.loopIndents.push_back(C.indent);
            const std::int32_t n = Ev_ReadIntOperand(I, Arg(C, 1));
            // The counter holds the passes left after this one: n = 3 stores 2, and the loop end
            // jumps back twice for three passes. INT_MIN is stored as is, since INT_MIN - 1 would
            // overflow.
            I.loopCounters.push_back(n == std::numeric_limits<std::int32_t>::min() ? n : n - 1);
            // A count of 0 or below leaves the loop before its body runs; the operand is read a
            // second time for this check.
            if (Ev_ReadIntOperand(I, Arg(C, 1)) <= 0) {
                BreakLoop(I);
                list = nullptr;
            }
            break;
        }
        case 180:
            // A negative wait becomes 0 frames.
            if (Ev_ReadIntOperand(I, Arg(C, 1)) < 0) {
                I.waitCounter = 0;
            } else {
                I.waitCounter = Ev_ReadIntOperand(I, Arg(C, 1));
            }
            return true;

        // ---- characters, events, map ----
        case 201:
            return Ev_CallHandler(EvHandlers.EvCmd_MoveRoute, I, code, "EvCmd_MoveRoute");
        case 202:
            I.moveWaitAll = true;
            return true;
        case 210:
            return Ev_CallHandler(EvHandlers.EvCmd_CallCommonEvent, I, code, "EvCmd_CallCommonEvent");
        case 211:
            StartEventByNumber(I, C);
            return true;
        case 213:
            Ev_CallHandler(EvHandlers.EvCmd_JumpToLabel, I, code, "EvCmd_JumpToLabel");
            list = nullptr;
            break;
        case 220:
            return Ev_CallHandler(EvHandlers.EvCmd_SaveLoad, I, code, "EvCmd_SaveLoad");
        case 221:
            return Ev_CallHandler(EvHandlers.EvCmd_ReadSaveData, I, code, "EvCmd_ReadSaveData");
        case 222:
            return Ev_CallHandler(EvHandlers.EvCmd_WriteSaveData, I, code, "EvCmd_WriteSaveData");
        case 230:
        case 231:
            // 230 passes true and 231 false; without the map service, the setting goes into
            // EvStandIns.moveDuringEvents.
            if (EvServices.Map_SetMoveDuringEvents != nullptr) {
                EvServices.Map_SetMoveDuringEvents(code == 230);
            } else {
                EvStandIns.moveDuringEvents = code == 230;
            }
            return true;
        case 240:
            SetChip(I, C);
            return true;
        case 241:
            ChangeTileSet(I, C);
            return true;
        case 242:
            return Ev_CallHandler(EvHandlers.EvCmd_ChangeMapChips, I, code, "EvCmd_ChangeMapChips");
        case 250:
            Ev_CallHandler(EvHandlers.EvCmd_Database, I, code, "EvCmd_Database");
            list = nullptr;
            break;
        case 251:
            Ev_CallHandler(EvHandlers.EvCmd_DatabaseCsv, I, code, "EvCmd_DatabaseCsv");
            list = nullptr;
            break;
        case 252:
            Ev_CallHandler(EvHandlers.EvCmd_DatabaseInsert, I, code, "EvCmd_DatabaseInsert");
            list = nullptr;
            break;
        case 260:
            return Ev_CallHandler(EvHandlers.EvCmd_Download, I, code, "EvCmd_Download");
        case 270:
            return Ev_CallHandler(EvHandlers.EvCmd_Party, I, code, "EvCmd_Party");
        case 280:
            ShakeScreen(I, C);
            return true;
        case 281:
            return Ev_CallHandler(EvHandlers.EvCmd_ScrollControl, I, code, "EvCmd_ScrollControl");
        case 290:
            return Ev_CallHandler(EvHandlers.EvCmd_Effect, I, code, "EvCmd_Effect");
        case 300:
            return Ev_CallHandler(EvHandlers.EvCmd_CallCommonEventByName, I, code, "EvCmd_CallCommonEventByName");

        // ---- branch structure ----
        case 401:
        case 420:
            // A header whose first compiled op is 2 jumps straight to one before op 1. Other
            // compiled headers use op 1 only to skip when their case does not match, and
            // uncompiled ones walk.
            if (!C.compiledOps.empty() && C.compiledOps[0] == 2) {
                I.line = Op(C, 1) - 1;
            } else {
                EnterOrSkipCase(I, C, !C.compiledOps.empty());
            }
            break;
        case 402:
        case 421:
            // These headers are always matched and skipped by walking, compiled or not.
            EnterOrSkipCase(I, C, false);
            break;
        case EvCode_LoopEnd:
            // At a loop end with passes left, one is taken off and the line goes back to the loop
            // start of this indent. With none left, both loop stacks are popped and the run goes
            // on after the end; with no open loop, nothing happens.
            if (!I.loopIndents.empty()) {
                if (!I.loopCounters.empty() && I.loopCounters.back() > 0) {
                    --I.loopCounters.back();
                    if (!MoveBackToIndent(I, *list, C.indent)) {
                        return true;
                    }
                } else {
                    PopLoop(I);
                }
            }
            break;
        case EvCode_BranchEnd:
            I.branchStates[C.indent] = Ev_BranchResolved;
            break;

        // ---- codes from 1000 ----
        case 1002:
            // 1002 ends the pass without counting toward the frame's budget.
            return true;
        case 10001:
            return Ev_CallHandler(EvHandlers.EvCmd_SystemSpecial, I, code, "EvCmd_SystemSpecial");

        // ---- internal codes of compiled common events ----
        case EvCode_CommentRun:
            // These compiled codes store the line itself, not one before it: setting the line to
            // op 0 makes the next command run at op 0 + 1.
            if (!C.compiledOps.empty()) {
                I.line = C.compiledOps[0];
            }
            break;
        case EvCode_BreakLoop:
            // A compiled break jumps past the loop and pops its entries in one step.
            if (!C.compiledOps.empty()) {
                I.line = C.compiledOps[0];
                PopLoop(I);
            }
            break;
        case EvCode_LoopBack:
            // A compiled loop back acts only with both ops and an open loop. With the count spent,
            // it leaves through op 1 and pops the loop; otherwise it takes one off and returns
            // through op 0.
            if (C.compiledOps.size() >= 2 && !I.loopCounters.empty()) {
                if (I.loopCounters.back() <= 0) {
                    I.line = C.compiledOps[1];
                    PopLoop(I);
                } else {
                    --I.loopCounters.back();
                    I.line = C.compiledOps[0];
                }
            }
            break;
        case EvCode_ZeroCountLoop:
            if (!C.compiledOps.empty()) {
                I.line = C.compiledOps[0];
            }
            break;
        case EvCode_EndlessLoopEnd:
            if (!C.compiledOps.empty()) {
                I.line = C.compiledOps[0];
            }
            break;
        case EvCode_CountedLoopEnd:
            // A counted loop end with passes left and a target goes back through op 0; in every
            // other case, the loop's entries are popped and the run goes on.
            if (!I.loopCounters.empty() && I.loopCounters.back() > 0 && !C.compiledOps.empty()) {
                --I.loopCounters.back();
                I.line = C.compiledOps[0];
            } else {
                PopLoop(I);
            }
            break;
        case EvCode_ElseHeader:
            // A compiled else enters when its case number matches the indent's state; otherwise,
            // with two ops, it jumps to one before op 1.
            if (I.branchStates[C.indent] == Arg(C, 1)) {
                I.branchStates[C.indent] = Ev_BranchResolved;
            } else if (C.compiledOps.size() >= 2) {
                I.line = C.compiledOps[1] - 1;
            }
            break;
        case EvCode_DatabaseWrite:
        case EvCode_DatabaseRead:
            // Both database codes are run by EvOpt_RunDatabaseCell on the command itself.
            EvOpt_RunDatabaseCell(C);
            break;

        default:
            // The seven compiled branch codes from EvCode_BranchOne mark their indent resolved and
            // set the line from EvOpt_BranchTarget.
            if (code >= EvCode_BranchOne && code <= EvCode_BranchOne + 6) {
                I.branchStates[C.indent] = Ev_BranchResolved;
                I.line = EvOpt_BranchTarget(C);
            } else if (code >= EvCode_CellOperation && code <= EvCode_CellOperation + 43 &&
                       EvOpt_IsCellOperationCode(code)) {
                EvOpt_RunVariableOperation(C);
            }
            // Every other code is a no-op that continues (comments, labels, 1000, 1001...).
            break;
        }
        // Only commands that continue the pass are counted, so the budget limits how many run back
        // to back in one frame.
        ++Ev_CommandsThisFrame;
    }
}
