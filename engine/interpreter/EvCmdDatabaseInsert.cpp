// Event command 252: inserts new records into a type of the variable database, removes a
// run of its records, or copies one record over another. Insert and removal keep the
// data-name index in step, so that a data name still finds the record it named; a copy
// leaves the names alone. Only the variable database (the one saved with the game) may
// change its shape this way.

#include <cstdint>
#include <string>

#include "data/Database.h"
#include "data/EventCommand.h"
#include "interpreter/EvCmdDatabase.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"

namespace {

std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

void Report(const std::string& first)
{
    Ev_ShowError(true, first, Ev_PositionText(), "");
}

void Insert(std::int32_t type, std::int32_t data, std::int32_t count)
{
    if (count <= 0)
        return;
    const std::int32_t n = Db_DataCount(VariableDatabase, type);
    // Room for the type to reach, but never pass, the record limit.
    if (static_cast<std::int64_t>(count) >= static_cast<std::int64_t>(Db_MaxInsertRecords) - n)
        count = static_cast<std::int32_t>(static_cast<std::int64_t>(Db_MaxInsertRecords) - n);
    if (Db_InsertData(type, data, count))
        Db_ShiftStoredRows(DbIndex_Variable, type, data, count);
}

void Remove(std::int32_t type, std::int32_t data, std::int32_t count)
{
    if (count <= 0)
        return;
    const std::int32_t n = Db_DataCount(VariableDatabase, type);
    if (static_cast<std::int64_t>(count) >= static_cast<std::int64_t>(n) - data)
        count = static_cast<std::int32_t>(static_cast<std::int64_t>(n) - data);
    if (type < 0 || data < 0 || count < 0 || n < 0 || data >= n)
        return;
    std::vector<DbData>& records = VariableDatabase.types[static_cast<std::size_t>(type)].records;
    records.erase(records.begin() + data, records.begin() + data + count);
    Db_ShiftStoredRows(DbIndex_Variable, type, data, -count);
}

void Copy(std::int32_t type, std::int32_t data, std::int32_t source)
{
    if (source < 0)
        source = 0;
    const std::int32_t n = Db_DataCount(VariableDatabase, type);
    if (type < 0 || data < 0 || data >= Db_MaxInsertRecords || source >= n) {
        Report(Ev_Message(u"「このイベント」のID番号のイベントが見つかりません。"));
        return;
    }
    if (data >= n)
        Db_EnsureDataCount(VariableDatabase, type, data + 1);
    std::vector<DbData>& records = VariableDatabase.types[static_cast<std::size_t>(type)].records;
    if (static_cast<std::size_t>(data) >= records.size())
        return;
    if (data != source)
        DbData_CopyAssign(records[static_cast<std::size_t>(data)], records[static_cast<std::size_t>(source)]);
}

}  // namespace

bool EvCmd_DatabaseInsert(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& C = *I.currentCommand;
    const std::int32_t options = Arg(C, 4);
    std::int32_t type = Ev_ReadIntOperand(I, Arg(C, 1));
    std::int32_t data = Ev_ReadIntOperand(I, Arg(C, 2));
    if (((options >> 8) & 15) != 0) {
        Report(Ev_Message(u"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"));
        return true;
    }
    if (!EvDb_ResolveNames(C, DbIndex_Variable, type, data, nullptr))
        return true;
    if (type < 0)
        Report(Ev_Message(u"DB操作：タイプ番号がマイナスです！"));
    if (data < 0)
        Report(Ev_Message(u"DB操作：データ番号がマイナスです！ => データ %d", {data}));
    const std::int32_t operand = Ev_ReadIntOperand(I, Arg(C, 5));
    switch ((options >> 12) & 15) {
    case 0: Insert(type, data, operand); break;
    case 1: Remove(type, data, operand); break;
    case 2: Copy(type, data, operand); break;
    default: break;
    }
    return true;
}
