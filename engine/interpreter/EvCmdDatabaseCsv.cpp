// Event command 251: a range of records of one database type written to a CSV file, or
// filled from one. The file format belongs to the database's text import and export
// (DatabaseText.h); this command chooses the database, the type and the range, refuses
// names that could leave the game folder before any file is touched, grows the type for
// a file with more rows than it has records, and creates the file's folders for a write.

#include <algorithm>
#include <cstdint>
#include <string>

#include "data/Database.h"
#include "data/DatabaseText.h"
#include "data/DataLocation.h"
#include "data/EngineSettings.h"
#include "data/EventCommand.h"
#include "data/TextUtil.h"
#include "interpreter/EvCmdDatabase.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"

namespace {

std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

// The file name: control codes expanded, internal sequences written back as codes.
std::string FileName(const EventInterpreter& I, const EventCommand& C)
{
    const std::string raw = C.strings.empty() ? std::string() : C.strings[0];
    return TextCode_SequencesToText(
        Ev_ExpandText(raw, I.eventId, I.commonEventId, I.mapId, false, false, nullptr, nullptr, false));
}

void ReadIntoDatabase(Database& db, const std::string& file, std::int32_t type, std::int32_t first, std::int32_t count)
{
    const std::int32_t n = Db_DataCount(db, type);
    if (static_cast<std::int64_t>(first) + count >= n) {
        const std::int32_t rows = std::min(Db_ImportText(db, file, type, first, count, false), count);
        // No cell ID reaches a record beyond the limit, so a file never grows a type past it.
        const std::int64_t needed =
            std::min<std::int64_t>(static_cast<std::int64_t>(first) + rows, Db_MaxInsertRecords);
        if (needed >= Db_DataCount(db, type))
            Db_EnsureDataCount(db, type, static_cast<std::int32_t>(needed));
    }
    Db_ImportText(db, file, type, first, count, true);
}

void WriteFromDatabase(Database& db, const std::string& file, std::int32_t type, std::int32_t first, std::int32_t count)
{
    const std::int64_t left = static_cast<std::int64_t>(Db_DataCount(db, type)) - first;
    const std::int64_t rows = std::clamp<std::int64_t>(std::min<std::int64_t>(count, left), 0, count);
    File_CreateFolderChain(file, EngineSettings.exeFolder);
    Db_ExportText(db, file, type, first, static_cast<std::int32_t>(first + rows));
}

}  // namespace

bool EvCmd_DatabaseCsv(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& C = *I.currentCommand;
    const std::int32_t options = Arg(C, 4);
    std::int32_t type = Ev_ReadIntOperand(I, Arg(C, 1));
    std::int32_t first = Ev_ReadIntOperand(I, Arg(C, 2));
    const int selector = (options >> 8) & 15;
    Database* db = EvDb_Selected(selector);
    if (db == nullptr) {
        Ev_ShowError(true, Ev_Message(u"DB操作：CSV読み書き　データベース指定がおかしいです"), Ev_PositionText(), "");
        return true;
    }
    if (!EvDb_ResolveNames(C, selector, type, first, nullptr))
        return true;
    if (type < 0)
        Ev_ShowError(true, Ev_Message(u"DB操作：タイプ番号がマイナスです！"), Ev_PositionText(), "");
    if (first < 0)
        Ev_ShowError(true, Ev_Message(u"DB操作：データ番号がマイナスです！ => データ %d", {first}), Ev_PositionText(), "");
    const std::int32_t count = Ev_ReadIntOperand(I, Arg(C, 5));
    if (count <= 0)
        return true;
    const std::string file = FileName(I, C);
    if (!File_IsSafeRelativePath(file.c_str(), 1)) {
        Ev_ShowError(true, Ev_Message(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), file,
                     Ev_PositionText());
        return true;
    }
    // A type the database does not hold has no records to read into or write from.
    if (Db_DataCount(*db, type) < 0)
        return true;
    switch ((options >> 12) & 15) {
    case 0: ReadIntoDatabase(*db, file, type, first, count); break;
    case 1: WriteFromDatabase(*db, file, type, first, count); break;
    default: break;
    }
    return true;
}
