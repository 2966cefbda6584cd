// Event command 250, the database command: one cell of a database, addressed by type,
// data record and item (numbers, variables or names), is written from an operand, read
// into a variable, reset to its defaults, or asked for its names and counts.
//
// The general form runs every operand through the variable store, so it accepts what a
// script may give (variables, strings, indirect operands); the compiled forms that the
// common-event optimiser makes of simple commands (EvOpt_RunDatabaseCell) must give the
// same cells. Both therefore address the database the selector names, grow a record that
// a write reaches beyond the end first, and share the arithmetic DbOp_Apply.

#include "interpreter/EvCmdDatabase.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/Database.h"
#include "data/EventCommand.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

namespace {

// Fields of the control word (int 4).
constexpr std::int32_t FlagTypeName = 1 << 16;
constexpr std::int32_t FlagDataName = 1 << 17;
constexpr std::int32_t FlagItemName = 1 << 18;
constexpr std::int32_t NameFlags = 0xF0000;

// Raw operand words with a meaning of their own.
constexpr std::int32_t WordReset = -2;
constexpr std::int32_t WordQuery = -3;
constexpr std::int32_t WordCount = -1;

// System types whose loading adds ten spare records that a count does not show.
constexpr std::int32_t SpareRecords = 10;

std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

void Report(const std::string& first, const std::string& second, const std::string& third)
{
    Ev_ShowError(true, first, second, third);
}

std::string Expand(const EventInterpreter& I, const std::string& text)
{
    return Ev_ExpandText(text, I.eventId, I.commonEventId, I.mapId, false, false, nullptr, nullptr, false);
}

std::int32_t CellBase(int selector)
{
    switch (selector) {
    case 0: return VarId_VariableDbBase;
    case 1: return VarId_SystemDbBase;
    default: return VarId_UserDbBase;
    }
}

// base + (type * 10,000 + data) * 100 + item; the callers keep the numbers within their
// fields (FitsInCellId), so the ID stays in the selected database's range.
std::int32_t CellId(int selector, std::int32_t type, std::int32_t data, std::int32_t item)
{
    const std::int64_t id = static_cast<std::int64_t>(CellBase(selector)) +
                            (static_cast<std::int64_t>(type) * 10000 + data) * 100 + item;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
}

// The largest numbers a cell ID has room for; a larger one would name a cell of another
// record, type or database, so such a command touches nothing (as the compiled forms,
// which never write past record 9,999).
constexpr std::int32_t MaxType = 99;
constexpr std::int32_t MaxData = 9999;
constexpr std::int32_t MaxItem = 99;

bool FitsInCellId(std::int32_t type, std::int32_t data, std::int32_t item)
{
    return type <= MaxType && data <= MaxData && item <= MaxItem;
}

// A write reaching beyond a type's records grows the type first (as the store does on the
// write itself), so that the present value an operation starts from is the new record's
// default, exactly as in the compiled form.
void GrowForWrite(std::int32_t cellId)
{
    const VarDbCell cell = Var_DecodeDbCell(cellId);
    Database* db = Var_GameDatabase(cell.database);
    if (db == nullptr)
        return;
    const std::int32_t count = Db_DataCount(*db, cell.type);
    if (count >= 0 && cell.data >= count)
        Db_EnsureDataCount(*db, cell.type, cell.data + 1);
}

void ReportNegatives(std::int32_t type, std::int32_t data)
{
    if (type < 0)
        Report(Ev_Message(u"DB操作：タイプ番号がマイナスです！"), std::to_string(type), Ev_PositionText());
    if (data < 0)
        Report(Ev_Message(u"DB操作：データ番号がマイナスです！ => データ %d", {data}), Ev_PositionText(), "");
}

// ---- initialisation ----

void ResetRecords(std::int32_t type, std::int32_t data)
{
    if (data != WordReset) {
        Db_ResetRange(type, data);
        return;
    }
    // Every record: the type first gets back the records it had when it was loaded. A
    // type the loaded counts do not know is left alone.
    if (type < 0 || static_cast<std::size_t>(type) >= DbLoadedRecordCounts.size() ||
        Db_DataCount(VariableDatabase, type) < 0)
        return;
    const std::int32_t loaded = DbLoadedRecordCounts[static_cast<std::size_t>(type)];
    if (Db_DataCount(VariableDatabase, type) < loaded)
        Db_EnsureDataCount(VariableDatabase, type, loaded);
    const std::int32_t count = Db_DataCount(VariableDatabase, type);
    for (std::int32_t record = 0; record < count; ++record)
        Db_ResetRange(type, record);
}

// ---- write mode ----

struct Control {
    int kind;
    int operation;
    int selector;
    int mode;
};

void WriteNumberCell(EventInterpreter& I, const EventCommand& C, const Control& k, std::int32_t cellId)
{
    const std::int32_t word = Arg(C, 5);
    std::int32_t operand = word;
    switch (k.kind) {
    case 0:
        if (!Var_IsNumericId(word)) {
            Report(Ev_Message(u"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"), Ev_PositionText(), "");
            return;
        }
        break;
    case 1:
        operand = Ev_ReadIntOperand(I, word);
        if (!Var_IsNumericId(operand)) {
            Report(Ev_Message(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                   Ev_Message(u"代入先 %d", {cellId}), Ev_PositionText());
            return;
        }
        break;
    case 2:
        Report(Ev_Message(u"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), Ev_PositionText(), "");
        return;
    default:
        return;
    }
    GrowForWrite(cellId);
    const std::int32_t c = Ev_ReadIntOperand(I, cellId);
    const std::int32_t v = Ev_ReadIntOperand(I, operand);
    std::int32_t result = 0;
    if (k.operation == 6 || k.operation == 7) {
        // Keep the cell, or take the operand read once more (a random operand draws anew).
        const bool keep = k.operation == 6 ? c >= v : c <= v;
        result = keep ? c : Ev_ReadIntOperand(I, operand);
    } else if (!DbOp_Apply(k.operation, c, v, &result)) {
        return;
    }
    Ev_LogIntWatch(I, cellId, result);
}

void WriteStringCell(EventInterpreter& I, const EventCommand& C, const Control& k, std::int32_t cellId)
{
    const std::int32_t word = Arg(C, 5);
    std::string text;
    switch (k.kind) {
    case 0:
        if (Var_IsNumericId(word)) {
            Report(Ev_Message(u"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), Ev_PositionText(),
                   std::to_string(cellId));
            return;
        }
        text = Ev_ReadStringOperand(I, word);
        break;
    case 1: {
        const std::int32_t id = Ev_ReadIntOperand(I, word);
        if (Var_IsNumericId(id)) {
            Report(Ev_Message(u"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"), Ev_PositionText(), "");
            return;
        }
        text = Ev_ReadStringOperand(I, id);
        break;
    }
    case 2:
        text = Expand(I, C.strings.empty() ? std::string() : C.strings[0]);
        break;
    default:
        return;
    }
    if (k.operation == 0) {
        Ev_LogStringWatch(I, cellId, text);
    } else if (k.operation == 1) {
        GrowForWrite(cellId);
        Ev_LogStringWatch(I, cellId, Ev_ReadStringOperand(I, cellId) + text);
    }
}

// ---- read mode ----

class Reader {
public:
    Reader(EventInterpreter& I, const EventCommand& C, const Control& k, Database& db)
        : I_(I), C_(C), k_(k), db_(db),
          destination_(k.kind == 1 ? Ev_ReadIntOperand(I, Arg(C, 5)) : Arg(C, 5))
    {
    }

    void Run(std::int32_t type, std::int32_t data, std::int32_t item)
    {
        const std::int32_t rawData = Arg(C_, 2);
        const std::int32_t rawItem = Arg(C_, 3);
        const bool named = (Arg(C_, 4) & NameFlags) != 0 && C_.strings.size() >= 4;
        const std::int32_t flags = named ? Arg(C_, 4) : 0;
        if (rawData == WordQuery && rawItem == WordQuery) {
            if ((flags & FlagTypeName) != 0)
                StoreNumberChecked(type);
            else
                StoreName(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
                          Db_TypeName(db_, Ev_ReadIntOperand(I_, Arg(C_, 1))));
            return;
        }
        if (rawItem == WordQuery) {
            if ((flags & FlagDataName) != 0)
                StoreNumberChecked(data);
            else
                StoreName(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)",
                          Db_DataName(db_, type, data));
            return;
        }
        if (rawData == WordQuery) {
            if ((flags & FlagItemName) != 0)
                StoreNumberChecked(item);
            else
                StoreName(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)",
                          EvDb_NumberItemName(Db_ItemName(db_, type, item), Ev_ReadIntOperand(I_, rawItem)));
            return;
        }
        if (rawData == WordCount || rawItem == WordCount) {
            Count(type, rawItem == WordCount);
            return;
        }
        ReadCell(type, data, item);
    }

private:
    bool DestinationIsNumber() const { return Var_IsNumericId(destination_); }

    void StoreNumber(std::int32_t x)
    {
        std::int32_t result = 0;
        if (DbOp_Apply(k_.operation, Ev_ReadIntOperand(I_, destination_), x, &result))
            Ev_LogIntWatch(I_, destination_, result);
    }

    void StoreNumberChecked(std::int32_t x)
    {
        if (!DestinationIsNumber()) {
            Report(Ev_Message(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), Ev_PositionText(), "");
            return;
        }
        StoreNumber(x);
    }

    void StoreText(const std::string& raw)
    {
        const std::string text = Expand(I_, raw);
        if (k_.operation == 0)
            Ev_LogStringWatch(I_, destination_, text);
        else if (k_.operation == 1)
            Ev_LogStringWatch(I_, destination_, Ev_ReadStringOperand(I_, destination_) + text);
    }

    void StoreName(const char16_t* refusal, const std::string& name)
    {
        if (DestinationIsNumber()) {
            Report(Ev_Message(refusal, {destination_}), Ev_PositionText(), "");
            return;
        }
        StoreText(name);
    }

    void Count(std::int32_t type, bool items)
    {
        const std::int32_t records = Db_DataCount(db_, type);
        if (records < 0) {
            const char16_t* where = k_.selector == 0   ? u"可変DB タイプ%d"
                                    : k_.selector == 1 ? u"ｼｽﾃﾑDB タイプ%d"
                                                       : u"ユーザDB タイプ%d";
            Report(Ev_Message(u"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "), Ev_Message(where, {type}),
                   Ev_PositionText());
            return;
        }
        std::int32_t x = records;
        if (items)
            x = Db_ItemCount(db_, type);
        else if (k_.selector == 1 && type >= 1 && type <= 3)
            x -= SpareRecords;
        StoreNumber(x);
    }

    void ReadCell(std::int32_t type, std::int32_t data, std::int32_t item)
    {
        if (type < 0)
            Report(Ev_Message(u"DB操作：タイプ番号がマイナスです！"), Ev_PositionText(), "");
        if (data < 0)
            Report(Ev_Message(u"DB操作：データ番号がマイナスです！ => データ %d", {data}), Ev_PositionText(), "");
        if (item < 0) {
            Report(Ev_Message(u"DB操作：内容番号がマイナスです！"), Ev_PositionText(), "");
            return;
        }
        if (type < 0 || data < 0 || !FitsInCellId(type, data, item))
            return;
        const std::int32_t cellId = CellId(k_.selector, type, data, item);
        if (Var_IsNumericId(cellId)) {
            if (!DestinationIsNumber()) {
                Report(Ev_Message(u"DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                       Ev_Message(u"代入先 %d 代入元 %d", {destination_, cellId}), Ev_PositionText());
                return;
            }
            StoreNumber(Ev_ReadIntOperand(I_, cellId));
            return;
        }
        if (DestinationIsNumber()) {
            Report(Ev_Message(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)",
                              {cellId, destination_}),
                   Ev_PositionText(), "");
            return;
        }
        StoreText(Ev_ReadStringOperand(I_, cellId));
    }

    EventInterpreter& I_;
    const EventCommand& C_;
    const Control& k_;
    Database& db_;
    std::int32_t destination_;
};

// A name in the per-type table of a name index; false when the type has no table or the
// table no such name.
bool FindInTable(const std::vector<std::unordered_map<std::string, std::int32_t>>& tables, std::int32_t type,
                 const std::string& name, std::int32_t& number)
{
    if (type < 0 || static_cast<std::size_t>(type) >= tables.size())
        return false;
    const auto& table = tables[static_cast<std::size_t>(type)];
    const auto found = table.find(name);
    if (found == table.end())
        return false;
    number = found->second;
    return true;
}

}  // namespace

Database* EvDb_Selected(int selector)
{
    switch (selector) {
    case 0: return &VariableDatabase;
    case 1: return &SystemDatabase;
    case 2: return &UserDatabase;
    default: return nullptr;
    }
}

bool EvDb_ResolveNames(const EventCommand& command, int nameIndex, std::int32_t& type, std::int32_t& data,
                       std::int32_t* item)
{
    const std::int32_t flags = Arg(command, 4);
    if ((flags & NameFlags) == 0 || command.strings.size() < 4 || nameIndex < 0 || nameIndex > 2)
        return true;
    const DbNameIndex& names = DbNameIndexes[nameIndex];
    if ((flags & FlagTypeName) != 0) {
        const auto found = names.typeNames.find(command.strings[1]);
        if (found == names.typeNames.end()) {
            Report(Ev_Message(u"【DB操作】 以下のタイプ名は存在しません"), command.strings[1], Ev_PositionText());
            return false;
        }
        type = found->second;
    }
    if ((flags & FlagDataName) != 0 && !FindInTable(names.dataNames, type, command.strings[2], data)) {
        Report(Ev_Message(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません", {type}), command.strings[2],
               Ev_PositionText());
        return false;
    }
    if (item != nullptr && (flags & FlagItemName) != 0 && !FindInTable(names.itemNames, type, command.strings[3], *item)) {
        Report(Ev_Message(u"【DB操作】 タイプ%d データ%d には以下の項目名は存在しません", {type, data}),
               command.strings[3], Ev_PositionText());
        return false;
    }
    return true;
}

std::string EvDb_NumberItemName(std::string name, std::int32_t offset)
{
    static const std::string tag = "\\d[";
    for (std::size_t at = name.find(tag); at != std::string::npos; at = name.find(tag)) {
        const std::size_t close = name.find(']', at + tag.size());
        if (close == std::string::npos) {
            name.erase(at, 2);
            continue;
        }
        const std::int64_t n =
            static_cast<std::int64_t>(EvCmd_TextToInt(std::string_view(name).substr(at + tag.size()))) + offset;
        name.replace(at, close + 1 - at, std::to_string(n));
    }
    return name;
}

bool EvCmd_Database(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& C = *I.currentCommand;
    const std::int32_t control = Arg(C, 4);
    const Control k{control & 15, (control >> 4) & 15, (control >> 8) & 15, (control >> 12) & 15};
    Database* db = EvDb_Selected(k.selector);
    // No database and no name tables exist for the other selectors.
    if (db == nullptr)
        return true;

    std::int32_t type = Ev_ReadIntOperand(I, Arg(C, 1));
    std::int32_t data = Ev_ReadIntOperand(I, Arg(C, 2));
    std::int32_t item = Ev_ReadIntOperand(I, Arg(C, 3));
    if (!EvDb_ResolveNames(C, k.selector, type, data, &item))
        return true;

    if (k.mode == 1) {
        Reader(I, C, k, *db).Run(type, data, item);
        return true;
    }
    if (k.mode != 0)
        return true;

    if (Arg(C, 2) == WordReset || Arg(C, 3) == WordReset) {
        ResetRecords(type, data);
        return true;
    }

    ReportNegatives(type, data);
    if (item < 0) {
        Report(Ev_Message(u"DB操作：内容番号がマイナスです！"), std::to_string(item), Ev_PositionText());
        return true;
    }
    if (type < 0 || data < 0 || !FitsInCellId(type, data, item))
        return true;

    const std::int32_t cellId = CellId(k.selector, type, data, item);
    if (Var_IsNumericId(cellId))
        WriteNumberCell(I, C, k, cellId);
    else
        WriteStringCell(I, C, k, cellId);
    return true;
}

void EvCommands_RegisterDatabase()
{
    EvHandlers.EvCmd_Database = &EvCmd_Database;
    EvHandlers.EvCmd_DatabaseCsv = &EvCmd_DatabaseCsv;
    EvHandlers.EvCmd_DatabaseInsert = &EvCmd_DatabaseInsert;
}
