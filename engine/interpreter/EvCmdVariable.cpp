// Event command 121, the variable operation: the arithmetic of event scripts.
//
// A value is computed from one or two right-hand operands and stored into one variable,
// a run of consecutive variables, a variable named by another variable, or a cell of the
// variable database; a string target gets a string built from string operands instead.
// The arithmetic itself (clamps, division by zero, angles, random draws) is the shared
// rule VarOp_Apply / VarOp_ApplyReal, so a compiled command and its general form always
// give the same result.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "interpreter/EventCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

namespace {

// Bits of the flags word (int 4).
constexpr std::int32_t FlagLimit = 1 << 0;
constexpr std::int32_t FlagReal = 1 << 1;
constexpr std::int32_t FlagLiteralA = 1 << 2;
constexpr std::int32_t FlagLiteralB = 1 << 3;
constexpr std::int32_t FlagIndirectTarget = 1 << 4;
constexpr std::int32_t FlagIndirectA = 1 << 5;
constexpr std::int32_t FlagIndirectB = 1 << 6;
constexpr std::int32_t FlagRange = 1 << 16;

// The target that stands for a cell of the variable database addressed by ints 5 to 7.
constexpr std::int32_t VariableDbTarget = VarId_VariableDbBase;
// Results under the limit flag.
constexpr std::int32_t LimitBound = 999999;
// Assignment code of the angle, which the limit flag never clamps.
constexpr int AssignAngle = 9;
// Operands below this are never variable IDs.
constexpr std::int32_t FirstVariableId = 1000000;

// The ints the command uses (1 to 7); absent ones read as 0.
using OperandInts = std::array<std::int32_t, 8>;

OperandInts CopyOperands(const EventCommand& command)
{
    OperandInts ints{};
    for (std::size_t i = 0; i < ints.size() && i < command.args.size(); ++i)
        ints[i] = command.args[i];
    return ints;
}

// 32-bit wrap-around of a computed ID, as the ID space wraps.
std::int32_t WrapId(std::int64_t id)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
}

// A right-hand operand read through an ID: its number, or its string as a decimal integer.
std::int32_t ReadNumberOrText(const EventInterpreter& I, std::int32_t id)
{
    if (Var_IsNumericId(id))
        return Ev_ReadIntOperand(I, id);
    return EvCmd_TextToInt(Ev_ReadStringOperand(I, id));
}

void ReportOneValue(const char16_t* key, std::int32_t value)
{
    Ev_ShowError(true, Ev_Message(key, {value}), Ev_PositionText(), "");
}

std::string Expand(const EventInterpreter& I, const std::string& text)
{
    return Ev_ExpandText(text, I.eventId, I.commonEventId, I.mapId, false, false, nullptr, nullptr, false);
}

// A string target (no range): S1 (the present string under assignment 1) + S2 (A's
// string, plus B's under calculation 0, expanded).
void AssignString(EventInterpreter& I, const OperandInts& ints, std::int32_t target)
{
    const std::int32_t flags = ints[4];
    const int assignment = (flags >> 8) & 15;
    const int calculation = (flags >> 12) & 15;
    const std::string kept = assignment == 1 ? Ev_ReadStringOperand(I, target) : std::string();

    std::int32_t a = ints[2];
    std::int32_t b = ints[3];
    if ((flags & FlagIndirectA) != 0)
        a = Ev_ReadIntOperand(I, a);
    if ((flags & FlagIndirectB) != 0)
        b = Ev_ReadIntOperand(I, b);

    std::string built;
    if (a != 0) {
        if (Var_IsNumericId(a) || (flags & FlagLiteralA) != 0) {
            Ev_ShowError(true, Ev_Message(u"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                         Ev_Message(u"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                         Ev_PositionText());
            return;
        }
        std::string text = Ev_ReadStringOperand(I, a);
        if (text != Var_ErrorString)
            built = std::move(text);
    }
    if (calculation == 0 && b != 0) {
        const std::string text = Ev_ReadStringOperand(I, b);
        if (text != Var_ErrorString)
            built += text;
    }
    Ev_LogStringWatch(I, target, kept + Expand(I, built));
}

}  // namespace

std::int32_t EvCmd_TextToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' ||
                               text[i] == '\f' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated up to one past the largest magnitude, so it never overflows.
    constexpr std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > cap)
            value = cap;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

bool EvCmd_SetVariable(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    EventCommand& command = *I.currentCommand;
    // The compiled forms (two operands or one source) run directly on their cells.
    if (!command.compiledOps.empty() && EvOpt_RunVariableOperation(command))
        return true;

    // Operands are copied: the reads and writes below may reach code that replaces the
    // command list.
    const OperandInts ints = CopyOperands(command);
    const std::int32_t flags = ints[4];
    const int assignment = (flags >> 8) & 15;
    const int calculation = (flags >> 12) & 15;
    const std::int64_t count = (flags & FlagRange) != 0 && ints[5] > 0 ? ints[5] : 0;
    const bool databaseTarget = ints[1] == VariableDbTarget;

    for (std::int64_t i = 0; i <= count; ++i) {
        // The written ID (unresolved) and the ID it stands for.
        std::int32_t named = 0;
        if (databaseTarget) {
            const std::int64_t type = Ev_ReadIntOperand(I, ints[5]);
            const std::int64_t data = Ev_ReadIntOperand(I, ints[6]);
            const std::int64_t item = Ev_ReadIntOperand(I, ints[7]);
            named = WrapId(std::int64_t{VarId_VariableDbBase} + type * 1000000 + data * 100 + item);
        } else {
            // A run past the last ID has nothing more to write.
            const std::int64_t id = std::int64_t{ints[1]} + i;
            if (id > std::numeric_limits<std::int32_t>::max())
                break;
            named = static_cast<std::int32_t>(id);
        }
        std::int32_t target = named;
        if ((flags & FlagIndirectTarget) != 0)
            target = Ev_ReadIntOperand(I, named);

        if (!Var_IsNumericId(target)) {
            if (count > 0)
                continue;
            AssignString(I, ints, target);
            return true;
        }

        std::int32_t cur = Ev_ReadIntOperand(I, named);
        std::int32_t a = (flags & FlagLiteralA) != 0 ? ints[2] : ReadNumberOrText(I, ints[2]);
        std::int32_t b = (flags & FlagLiteralB) != 0 ? ints[3] : ReadNumberOrText(I, ints[3]);
        if ((flags & FlagIndirectA) != 0) {
            if (a < FirstVariableId) {
                ReportOneValue(u"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", a);
                return true;
            }
            a = ReadNumberOrText(I, a);
        }
        if ((flags & FlagIndirectB) != 0) {
            if (b < FirstVariableId) {
                ReportOneValue(u"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", b);
                return true;
            }
            b = ReadNumberOrText(I, b);
        }
        if ((flags & FlagIndirectTarget) != 0) {
            const std::int32_t written = cur;
            if (written < FirstVariableId) {
                ReportOneValue(u"変数操作エラーD：999999以下の場所に格納しようとしました > %d", written);
                return true;
            }
            cur = Ev_ReadIntOperand(I, written);
        }

        Ev_VariablesChanged = true;
        std::int32_t value = 0;
        const bool write = (flags & FlagReal) != 0 ? VarOp_ApplyReal(assignment, calculation, cur, a, b, &value)
                                                   : VarOp_Apply(assignment, calculation, cur, a, b, &value);
        if (!write)
            continue;
        if ((flags & FlagLimit) != 0 && assignment != AssignAngle) {
            if (value > LimitBound)
                value = LimitBound;
            else if (value < -LimitBound)
                value = -LimitBound;
        }
        Ev_LogIntWatch(I, target, value);
    }
    return true;
}
