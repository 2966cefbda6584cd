// The call commands: 210 calls a common event by number (absolute or relative to the
// running one) or a page of a map event, 300 calls a common event by name or inserts the
// common events of a ".common" export file and calls the first of them.
//
// A called script runs in the caller's child interpreter; the frame driver serves the
// child before the caller's next command and hands the callee's return value back when
// the child ends. Both commands share one set-up of the arguments, the child and the
// pending return (StartCommonEventCall). Interpreters name a common event by its number,
// never by the address of its commands, so the list may grow under a running script; the
// variable store gives the new events blocks of their own and leaves the old ones where
// compiled commands point.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/CommonEvent.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

std::map<std::string, std::int32_t> CommonEventNameCache;

namespace {

// Deepest caller that may still call: its child runs at depth 501.
constexpr std::int32_t MaxCallingDepth = 500;
// Bits of the argument word (args[2]).
constexpr std::int32_t ArgNumberCountMask = 0x0F;
constexpr int ArgStringCountShift = 4;
constexpr int ArgNameHasCodesBit = 8;
constexpr int ArgLiteralShift = 12;
constexpr int ArgLiteralCount = 8;
constexpr int ArgReturnBit = 24;
// Number of int slots of one common event's self variables.
constexpr std::int64_t CommonSelfSlots = 100;

std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

bool TestPlay()
{
    return EngineSettings.testPlay != 0;
}

std::int32_t CommonSelfId(std::int64_t commonEvent, std::int64_t slot)
{
    return static_cast<std::int32_t>(VarId_CommonSelfBase + commonEvent * CommonSelfSlots + slot);
}

// The pending return's destination made absolute for the caller; false (after a report)
// when it names a self variable of a map event the caller does not have.
bool AbsoluteReturnTarget(const EventInterpreter& I, std::int32_t& d)
{
    if (d >= 1600000 && d <= 1699999) {
        d = CommonSelfId(I.commonEventId, d % 100);
        return true;
    }
    if (d >= 1100000 && d <= 1199999) {
        if (I.eventId == -1) {
            Ev_ShowError(true,
                         Ev_Message(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d",
                                    {d}),
                         Ev_PositionText(), "");
            return false;
        }
        d = static_cast<std::int32_t>(1000000 + static_cast<std::int64_t>(I.eventId) * 10 + d % 10);
        return true;
    }
    if (d >= 9190000 && d <= 9199999) {
        d = static_cast<std::int32_t>(9100000 + static_cast<std::int64_t>(I.eventId) * 10 + d % 10);
    }
    return true;
}

// Arguments, child and pending return of a call of common event c (an existing one).
void StartCommonEventCall(EventInterpreter& I, const EventCommand& C, std::int32_t c)
{
    const std::int32_t word = Arg(C, 2);
    const std::int32_t n = word & ArgNumberCountMask;
    const std::int32_t m = (word >> ArgStringCountShift) & ArgNumberCountMask;

    // Numbers first, then texts, all written before the child exists.
    for (std::int32_t k = 0; k < n; ++k) {
        Var_SetInt(CommonSelfId(c, k), Ev_ReadIntOperand(I, Arg(C, static_cast<std::size_t>(3 + k))));
    }
    for (std::int32_t k = 0; k < m; ++k) {
        std::string text;
        if (k < ArgLiteralCount && ((word >> (ArgLiteralShift + k)) & 1) != 0) {
            const std::size_t index = static_cast<std::size_t>(1 + k);
            const std::string literal = index < C.strings.size() ? C.strings[index] : std::string();
            text = Ev_ExpandText(literal, I.eventId, I.commonEventId, I.mapId, false, false, nullptr, nullptr, false);
        } else {
            text = Ev_ReadStringOperand(I, Arg(C, static_cast<std::size_t>(3 + n + k)));
        }
        Var_SetString(CommonSelfId(c, 5 + k), text);
    }

    I.children.clear();
    I.children.emplace_back();
    EventInterpreter& child = I.children.front();
    Ev_ResetState(child);
    child.mapId = Ev_CurrentMapId();
    child.eventId = I.eventId;
    child.commonEventId = c;
    child.commands.SetCommonEvent(c);
    child.line = 0;
    child.callDepth = I.callDepth + 1;
    child.autoStartHolder = I.autoStartHolder;
    child.parallelRun = I.parallelRun;
    child.parent = &I;

    I.returnTarget = 0;
    I.returnSource = 0;
    if (((word >> ArgReturnBit) & 1) == 0) {
        return;
    }
    // Only a real slot returns: a slot number outside the event's 100 slots would name
    // another event's variables.
    const std::int32_t slot = CommonEventList[static_cast<std::size_t>(c)].returnSlot;
    if (slot < 0 || slot >= CommonSelfSlots) {
        return;
    }
    std::int32_t d = Arg(C, static_cast<std::size_t>(3 + n + m));
    if (!AbsoluteReturnTarget(I, d)) {
        return;
    }
    I.returnTarget = d;
    I.returnSource = CommonSelfId(c, slot);
}

// A call of a page of a map event (t below 500,000).
void CallMapEventPage(EventInterpreter& I, const EventCommand& C, std::int32_t t)
{
    const std::int32_t e = t == -1 ? I.eventId : t;
    const std::int32_t p = Ev_ReadIntOperand(I, Arg(C, 2));
    Game_Character* event = Ev_FindMapEvent(e);
    const std::int32_t pages =
        event != nullptr && EvServices.Event_GetPageCount != nullptr ? EvServices.Event_GetPageCount(event) : 0;
    if (event == nullptr || p >= pages) {
        if (TestPlay()) {
            Ev_ShowError(true, Ev_Message(u"【テストプレイ専用エラー】"),
                         Ev_Message(u"存在しないマップEv%d,ページ%dを呼び出そうとしました",
                                    {t, static_cast<std::int64_t>(p) + 1}),
                         "");
        }
        return;
    }

    const std::vector<EventCommand>* source = nullptr;
    if (p >= 0) {
        source = EvServices.Event_GetPageCommandsAt != nullptr ? EvServices.Event_GetPageCommandsAt(event, p) : nullptr;
    } else {
        source = EvServices.Event_GetPageCommands != nullptr ? EvServices.Event_GetPageCommands(event) : nullptr;
    }

    I.children.clear();
    I.children.emplace_back();
    EventInterpreter& child = I.children.front();
    Ev_ResetState(child);
    if (source != nullptr && !source->empty()) {
        Ev_CopyCommandList(child.ownCommands, *source);
    } else {
        // Nothing to run: a lone end, so that the child ends at once.
        child.ownCommands.assign(1, EventCommand{});
        child.ownCommands[0].args.assign(1, EvCode_EndOfScript);
    }
    child.mapId = Ev_CurrentMapId();
    child.eventId = e;
    child.commonEventId = -1;
    child.commands.SetOwn();
    child.line = 0;
    child.parent = &I;
    child.parallelRun = I.parallelRun;
    // A page returns nothing.
    I.returnTarget = 0;
    I.returnSource = 0;
}

// Inserts the common events of a ".common" file (once per name) and recompiles every
// common event; the number of the file's first event, or -1 when there is nothing to
// call.
std::int32_t InsertCommonFile(const std::string& name)
{
    std::int32_t c = -1;
    const auto known = CommonEventNameCache.find(name);
    if (known != CommonEventNameCache.end()) {
        c = known->second;
    } else {
        const std::int32_t old = static_cast<std::int32_t>(CommonEventList.size());
        const int read = CommonEv_InsertFromFile(name, old);
        if (read <= 0) {
            return -1;
        }
        Var_AppendCommonSelfBlocks(Var_GameStore(), CommonEventList.size());
        CommonEventNameCache[name] = old;
        for (std::int32_t i = old; i < old + read; ++i) {
            const std::string& eventName = CommonEventList[static_cast<std::size_t>(i)].name;
            if (!eventName.empty()) {
                CommonEventNameIndex[eventName] = i;
            }
        }
        c = old;
    }
    // Running interpreters name their common events by number, so none needs re-pointing;
    // the compiled forms are made again for the whole list.
    CommonEventOptimizer(Var_GameStore());
    return c;
}

}  // namespace

bool EvCmd_CallCommonEvent(EventInterpreter& I)
{
    if (I.currentCommand == nullptr) {
        return true;
    }
    const EventCommand& C = *I.currentCommand;
    const std::int32_t t = Ev_ReadIntOperand(I, Arg(C, 1));
    if (t < 500000) {
        CallMapEventPage(I, C, t);
        return true;
    }

    const std::int64_t count = static_cast<std::int64_t>(CommonEventList.size());
    std::int64_t c = 0;
    if (t >= 600000) {
        // 600,100 is the running common event itself.
        c = static_cast<std::int64_t>(I.commonEventId) + t - 600100;
        c = std::max<std::int64_t>(std::min<std::int64_t>(c, count - 1), 0);
    } else {
        c = t - 500000;
    }
    if (c >= count) {
        if (TestPlay()) {
            Ev_ShowError(true, Ev_Message(u"【テストプレイ専用エラー】"),
                         Ev_Message(u"存在しないコモンEv%dを呼び出そうとしました", {Ev_ReadIntOperand(I, Arg(C, 1)) % 500000}),
                         "");
        }
        return true;
    }
    if (I.callDepth > MaxCallingDepth) {
        const std::string& name = CommonEventList[static_cast<std::size_t>(c)].name;
        Ev_ShowError(
            true,
            Ev_Message(u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
            Ev_Message(u"コモンイベント %d [%s]", {static_cast<std::int32_t>(c), name}), Ev_PositionText());
        return true;
    }
    StartCommonEventCall(I, C, static_cast<std::int32_t>(c));
    return true;
}

bool EvCmd_CallCommonEventByName(EventInterpreter& I)
{
    if (I.currentCommand == nullptr) {
        return true;
    }
    const EventCommand* C = I.currentCommand;
    std::string name = C->strings.empty() ? std::string() : C->strings[0];
    if (((Arg(*C, 2) >> ArgNameHasCodesBit) & 1) != 0) {
        name = Ev_ExpandText(name, I.eventId, I.commonEventId, Ev_CurrentMapId(), true, false, nullptr, nullptr, false);
    }

    EventCommand copy;
    std::int32_t c = -1;
    if (name.size() >= 7 && name.find(".common") != std::string::npos) {
        if (I.parallelRun != 0) {
            Ev_ShowError(true, Ev_Message(u"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                         Ev_PositionText(), "");
            return true;
        }
        if (TestPlay()) {
            Ev_ShowError(true,
                         Ev_Message(u"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                         Ev_Message(u"正常動作は保証できませんのでご了承ください"), Ev_PositionText());
        }
        // A name that could reach outside the game's folder is refused as a missing file is.
        if (!File_IsSafeRelativePath(name.c_str(), 1)) {
            return true;
        }
        // The insertion may replace the command lists (the optimiser's undo in test
        // play): the call goes on with a copy of the command.
        copy = *C;
        C = &copy;
        c = InsertCommonFile(name);
        I.currentCommand = Ev_CurrentCommandAtLine(I);
    } else {
        const auto found = CommonEventNameIndex.find(name);
        if (found != CommonEventNameIndex.end()) {
            c = found->second;
        }
    }
    if (c < 0 || static_cast<std::size_t>(c) >= CommonEventList.size()) {
        return true;
    }
    if (I.callDepth > MaxCallingDepth) {
        // Reported, and called all the same.
        Ev_ShowError(true, Ev_Message(u"コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                     Ev_PositionText(), "");
    }
    StartCommonEventCall(I, *C, c);
    return true;
}

void EvCmd_ClearNameCallCache()
{
    CommonEventNameCache.clear();
}

void EvCommands_RegisterCalls()
{
    EvHandlers.EvCmd_CallCommonEvent = &EvCmd_CallCommonEvent;
    EvHandlers.EvCmd_CallCommonEventByName = &EvCmd_CallCommonEventByName;
    SceneServices.EvCmd_ClearNameCallCache = &EvCmd_ClearNameCallCache;
}
