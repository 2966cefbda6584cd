// Cell access, record counts and names of the databases.

#include <algorithm>
#include <cstdio>

#include "data/DataFile.h"
#include "data/Database.h"
#include "data/ErrorLog.h"
#include "messages/MessageCatalogue.h"

// Reads and writes the number and string cells of a database's type-value records, resizes and
// inserts records, and resolves type, item and data names. Each record keeps two vectors, and an
// item's slot code picks its cell: codes 1000–1999 index numbers at code−1000, and codes 2000–2999
// index strings at code−2000. Getters and setters check the database, type, record and item in
// turn. They report failures through Db_ShowError, which shows the error window and sets
// DatabaseRangeError to 1. New or reset records take item initial values from the type's
// definition, and data names may follow references to other types or databases, up to a depth
// limit.
std::int32_t DatabaseRangeError = 0;
DbPositionTextProvider Db_PositionText = nullptr;

namespace {

// Slot codes 1000 through 1999 mark number items; the code minus 1000 indexes a record's numbers,
// so code 1003 names numbers[3].
constexpr bool IsNumberCode(std::int32_t code)
{
    return code >= 1000 && code <= 1999;
}

// Codes 2000 through 2999 mark string items, indexed by code minus 2000; any other code, such as
// 0, names neither kind of cell.
constexpr bool IsStringCode(std::int32_t code)
{
    return code >= 2000 && code <= 2999;
}

// Last or middle line of error reports, taken from the Db_PositionText provider; an empty string
// when none is set.
std::string Position()
{
    return Db_PositionText != nullptr ? Db_PositionText() : std::string();
}

// Bounds-checked index into db.types; a negative or too-large type gives null, and each caller
// decides whether to report it.
DbType* FindType(Database& db, std::int32_t type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= db.types.size())
        return nullptr;
    return &db.types[static_cast<std::size_t>(type)];
}

// The item's initial value from the type's definition; 0 when it has none.
std::int32_t InitialValue(const Database& db, std::int32_t type, std::int32_t item)
{
    if (type < 0 || item < 0 || static_cast<std::size_t>(type) >= db.definitions.size())
        return 0;
    const std::vector<std::int32_t>& values = db.definitions[static_cast<std::size_t>(type)].itemInitialValues;
    // An item beyond the listed initial values also gives 0, e.g. item 5 when only 3 values are
    // listed.
    return static_cast<std::size_t>(item) < values.size() ? values[static_cast<std::size_t>(item)] : 0;
}

// A save made without a variable database is read or written through an empty stand-in.
bool ReportMissingVariableDb(const Database& db)
{
    // Fires only for the variable database, and only when it holds no types at all; any other
    // database passes on to the caller's own checks.
    if (db.kind != DbKind_Variable || !db.types.empty())
        return false;
    Db_ShowError(MsgCat_Lookup(u"【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
                 MsgCat_Lookup(u"※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
                 Position());
    return true;
}

// The message carries the database name from Db_Name and the bad type number, and the position
// text moves up to the second line.
void ReportMissingType(const Database& db, std::int32_t type)
{
    Db_ShowError(Db_FormatText(MsgCat_Lookup(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"), {Db_Name(db), type}),
                 Position(), std::string());
}

void ReportMissingData(const Database& db, std::int32_t type, std::int32_t data)
{
    Db_ShowError(Db_FormatText(MsgCat_Lookup(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                               {Db_Name(db), type, data}),
                 Position(), std::string());
}

// Indexes db.types without a check, so the type passed must already be one that FindType accepts;
// the message shows that type's item count as the maximum.
void ReportMissingItem(const Database& db, std::int32_t type, std::int32_t data, std::int32_t item)
{
    const std::string line1 = MsgCat_Lookup(u"エラー：存在しない内容番号を読みに行っています");
    const auto count = static_cast<std::int32_t>(db.types[static_cast<std::size_t>(type)].slotCodes.size());
    Db_ShowError(line1,
                 Db_FormatText(MsgCat_Lookup(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                               {Db_Name(db), type, data, item, count}),
                 Position());
}

// The record a set writes and the item's slot code. Null when the set does nothing: no
// variable database, no such type or record, or no such item (which is reported).
DbData* SettableRecord(Database& db, std::int32_t type, std::int32_t data, std::int32_t item, std::int32_t& code)
{
    if (ReportMissingVariableDb(db))
        return nullptr;
    DbType* values = FindType(db, type);
    // Unlike the getters, a missing type or record is skipped without any error window.
    if (values == nullptr || data < 0 || static_cast<std::size_t>(data) >= values->records.size())
        return nullptr;
    if (item < 0 || static_cast<std::size_t>(item) >= values->slotCodes.size()) {
        ReportMissingItem(db, type, data, item);
        return nullptr;
    }
    // code is written only when a record is returned, so callers initialise it and read it only
    // after a non-null result.
    code = values->slotCodes[static_cast<std::size_t>(item)];
    return &values->records[static_cast<std::size_t>(data)];
}

// Counts the number codes (numbers true) or the string codes among the slot codes; e.g. codes
// {1000, 2000, 1001, 0} give 2 numbers and 1 string, and a code in neither range counts toward
// neither.
std::int32_t CountCodes(const DbType& values, bool numbers)
{
    std::int32_t count = 0;
    for (const std::int32_t code : values.slotCodes)
        count += numbers ? IsNumberCode(code) : IsStringCode(code);
    return count;
}

// Gives the number items of one record their initial values. Every item is visited (not
// only the first numbers-plus-strings of them), so a number item placed after items that
// hold nothing gets its value too.
void SetInitialNumbers(Database& db, std::int32_t type, std::int32_t data, bool onlyDefined)
{
    // Indexes db.types directly, so the caller must pass a type already checked or grown.
    const DbType& values = db.types[static_cast<std::size_t>(type)];
    const auto itemCount = static_cast<std::int32_t>(values.slotCodes.size());
    // Null when the type has no definition, which leaves every number item without a defined
    // value.
    const std::vector<std::int32_t>* initial =
        static_cast<std::size_t>(type) < db.definitions.size() ? &db.definitions[static_cast<std::size_t>(type)].itemInitialValues
                                                               : nullptr;
    for (std::int32_t i = 0; i < itemCount; ++i) {
        if (!IsNumberCode(values.slotCodes[static_cast<std::size_t>(i)]))
            continue;
        const bool defined = initial != nullptr && static_cast<std::size_t>(i) < initial->size();
        // With onlyDefined, items without a listed initial value are left untouched; otherwise
        // they are written with 0.
        if (onlyDefined && !defined)
            continue;
        // Writing through Db_SetInt maps the item to its number cell by slot code and grows the
        // numbers vector when the code reaches past its end.
        Db_SetInt(db, type, data, i, defined ? (*initial)[static_cast<std::size_t>(i)] : 0);
    }
}

// A record holding the type's current nn numbers and ns strings, all empty.
DbData EmptyRecord(std::int32_t nn, std::int32_t ns)
{
    DbData record;
    record.numbers.assign(static_cast<std::size_t>(nn), 0);
    record.strings.assign(static_cast<std::size_t>(ns), std::string());
    return record;
}

// The text every name lookup returns when it finds no type, item or data name.
const char* NoData()
{
    return MsgCat_Lookup(u"×NoData");
}

// Depth at which a chain of data-name references is taken as a loop.
constexpr std::int32_t DataNameMaxDepth = 51;

}  // namespace

// A kind outside the three known ones gets a fixed text that does not go through the catalogue.
std::string Db_Name(const Database& db)
{
    switch (db.kind) {
    case DbKind_User:
        return MsgCat_Lookup(u"ユーザDB");
    case DbKind_Variable:
        return MsgCat_Lookup(u"可変DB");
    case DbKind_System:
        return MsgCat_Lookup(u"システムDB");
    default:
        return "Error DB";
    }
}

// Every reported failure in this file passes through here, so any of them sets DatabaseRangeError
// to 1.
void Db_ShowError(const std::string& line1, const std::string& line2, const std::string& line3)
{
    ErrWin_Show(true, line1, line2, line3);
    DatabaseRangeError = 1;
}

std::string Db_FormatText(const char* format, std::initializer_list<DbFormatArg> args)
{
    std::string out;
    const DbFormatArg* next = args.begin();
    for (const char* p = format != nullptr ? format : ""; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next != args.end()) {
            if (next->isText) {
                out += next->text;
            } else {
                char digits[16];
                // Any int32 needs at most 12 characters with its sign and terminator, so 16 bytes
                // always hold it.
                std::snprintf(digits, sizeof digits, "%d", static_cast<int>(next->number));
                out += digits;
            }
            ++next;
            // Skips the conversion letter along with the percent sign.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Checks, in order, that the variable database has types, then the type, the record and the item.
// Each failure returns 0, except a missing record, which returns the item's initial value.
std::int32_t Db_GetInt(Database& db, std::int32_t type, std::int32_t data, std::int32_t item)
{
    if (ReportMissingVariableDb(db))
        return 0;
    DbType* values = FindType(db, type);
    if (values == nullptr) {
        ReportMissingType(db, type);
        return 0;
    }
    if (data < 0 || static_cast<std::size_t>(data) >= values->records.size()) {
        // A record past the end of the variable database is not an error: it reads as the item's
        // defined initial value, as a freshly created record would. Other databases report the
        // missing record but still return that value.
        if (db.kind != DbKind_Variable)
            ReportMissingData(db, type, data);
        return InitialValue(db, type, item);
    }
    if (item < 0 || static_cast<std::size_t>(item) >= values->slotCodes.size()) {
        ReportMissingItem(db, type, data, item);
        return 0;
    }
    // Db_IntCellPointer finds the cell, and a null result reads as 0.
    const std::int32_t* cell = Db_IntCellPointer(db, type, data, item);
    return cell != nullptr ? *cell : 0;
}

// Returns the text by value and also copies it into *copy when one is given; every failure returns
// Db_ErrorText and leaves *copy as it was.
std::string Db_GetString(Database& db, std::int32_t type, std::int32_t data, std::int32_t item, std::string* copy)
{
    if (ReportMissingVariableDb(db))
        return Db_ErrorText;
    DbType* values = FindType(db, type);
    if (values == nullptr) {
        ReportMissingType(db, type);
        return Db_ErrorText;
    }
    const bool itemExists = item >= 0 && static_cast<std::size_t>(item) < values->slotCodes.size();
    if (data < 0 || static_cast<std::size_t>(data) >= values->records.size()) {
        // For the variable database, a missing record reads as empty text when the item is a
        // string item, matching a fresh record. Otherwise it gives the error text, and no report
        // is made.
        if (db.kind == DbKind_Variable)
            return itemExists && IsStringCode(values->slotCodes[static_cast<std::size_t>(item)]) ? std::string()
                                                                                                  : std::string(Db_ErrorText);
        ReportMissingData(db, type, data);
        return Db_ErrorText;
    }
    if (!itemExists) {
        ReportMissingItem(db, type, data, item);
        return Db_ErrorText;
    }
    const std::int32_t code = values->slotCodes[static_cast<std::size_t>(item)];
    const std::vector<std::string>& strings = values->records[static_cast<std::size_t>(data)].strings;
    // A code beyond the strings the record holds names no cell.
    if (!IsStringCode(code) || static_cast<std::size_t>(code - 2000) >= strings.size())
        return Db_ErrorText;
    const std::string& text = strings[static_cast<std::size_t>(code - 2000)];
    if (copy != nullptr)
        *copy = text;
    return text;
}

// Returns true when the value was written or the write was skipped because the database, type,
// record or item is missing. Returns false only when the item exists but is not a number item.
bool Db_SetInt(Database& db, std::int32_t type, std::int32_t data, std::int32_t item, std::int32_t value)
{
    std::int32_t code = 0;
    DbData* record = SettableRecord(db, type, data, item, code);
    if (record == nullptr)
        return true;
    if (!IsNumberCode(code))
        return false;
    std::vector<std::int32_t>& numbers = record->numbers;
    const auto cell = static_cast<std::size_t>(code - 1000);
    // A record shorter than the code's cell grows with zeros, e.g. code 1005 on a record with 3
    // numbers grows it to 6 before numbers[5] is written.
    if (numbers.size() <= cell)
        numbers.resize(cell + 1, 0);
    numbers[cell] = value;
    return true;
}

// Same rules as Db_SetInt, applied to string items; a record that is too short grows with empty
// texts.
bool Db_SetString(Database& db, std::int32_t type, std::int32_t data, std::int32_t item, const std::string& text)
{
    std::int32_t code = 0;
    DbData* record = SettableRecord(db, type, data, item, code);
    if (record == nullptr)
        return true;
    if (!IsStringCode(code))
        return false;
    std::vector<std::string>& strings = record->strings;
    const auto cell = static_cast<std::size_t>(code - 2000);
    if (strings.size() <= cell)
        strings.resize(cell + 1);
    strings[cell] = text;
    return true;
}

// Sets the type's record count to exactly count, growing or shrinking it, and a negative count
// acts as 0. It then brings every record's numbers and strings to the type's current number and
// string item counts, and gives the added records their initial numbers.
void Db_EnsureDataCount(Database& db, std::int32_t type, std::int32_t count)
{
    DbType* values = FindType(db, type);
    if (values == nullptr) {
        Db_ShowError(
            Db_FormatText(MsgCat_Lookup(u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), {type}),
            Position(), std::string());
        return;
    }
    count = std::max<std::int32_t>(count, 0);
    // Data names follow the record count only while definitionsInStep is set and the type has a
    // definition; otherwise the names are left alone.
    DbTypeDef* definition =
        db.definitionsInStep && static_cast<std::size_t>(type) < db.definitions.size() ? &db.definitions[static_cast<std::size_t>(type)]
                                                                                         : nullptr;
    const auto old = static_cast<std::int32_t>(values->records.size());
    if (old < count) {
        values->records.resize(static_cast<std::size_t>(count));
        if (definition != nullptr)
            definition->dataNames.resize(definition->dataNames.size() + static_cast<std::size_t>(count - old));
    } else {
        values->records.resize(static_cast<std::size_t>(count));
        // When records shrink, names are only trimmed, never grown.
        if (definition != nullptr && definition->dataNames.size() > static_cast<std::size_t>(count))
            definition->dataNames.resize(static_cast<std::size_t>(count));
    }

    const std::int32_t nn = CountCodes(*values, true);
    const std::int32_t ns = CountCodes(*values, false);
    for (DbData& record : values->records) {
        record.numbers.resize(static_cast<std::size_t>(nn), 0);
        record.strings.resize(static_cast<std::size_t>(ns));
    }
    // Only the new indexes, old through count−1, get initial numbers; existing records keep their
    // values.
    for (std::int32_t data = old; data < count; ++data)
        SetInitialNumbers(db, type, data, false);
}

// Works only on the variable database. A type past the end or a negative record number is
// reported, while a negative type or a record past the end is skipped without a report.
void Db_ResetRange(std::int32_t type, std::int32_t data)
{
    Database& db = VariableDatabase;
    if (type >= static_cast<std::int32_t>(db.types.size())) {
        Db_ShowError(Db_FormatText(MsgCat_Lookup(u"DB初期化:初期化しようとしたタイプ番号%dがありません"), {type}), Position(),
                     std::string());
        return;
    }
    if (data < 0) {
        Db_ShowError(Db_FormatText(MsgCat_Lookup(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), {data}), Position(),
                     std::string());
        return;
    }
    if (type < 0 || static_cast<std::size_t>(data) >= db.types[static_cast<std::size_t>(type)].records.size())
        return;
    DbData& record = db.types[static_cast<std::size_t>(type)].records[static_cast<std::size_t>(data)];
    // Every cell is cleared first and then only the defined initial values are written, so items
    // without one end at 0 or an empty text.
    std::fill(record.numbers.begin(), record.numbers.end(), 0);
    for (std::string& text : record.strings)
        text.clear();
    SetInitialNumbers(db, type, data, true);
}

// Inserts count empty records at position in a variable-database type, first growing the type to
// position records when it is shorter. The inserted records get their initial numbers. Negative
// arguments, an unknown type or a total past Db_MaxInsertRecords return false with nothing
// changed.
bool Db_InsertData(std::int32_t type, std::int32_t position, std::int32_t count)
{
    Database& db = VariableDatabase;
    DbType* values = FindType(db, type);
    if (type < 0 || position < 0 || count < 0 || values == nullptr)
        return false;
    // The limit holds for the count after the growth to position as well, so a far
    // position cannot carry the type past it.
    const std::int64_t before = std::max<std::int64_t>(static_cast<std::int64_t>(values->records.size()), position);
    // Example: with 10 records, position 50 and count 5, before is 50 and the check uses 55.
    if (before + count > Db_MaxInsertRecords)
        return false;
    // Growing through Db_EnsureDataCount also pads data names and initialises the records between
    // the old end and position.
    if (values->records.size() <= static_cast<std::size_t>(position))
        Db_EnsureDataCount(db, type, position);

    const std::int32_t nn = CountCodes(*values, true);
    const std::int32_t ns = CountCodes(*values, false);
    // One empty record sized to the type's current item counts is copied count times at position,
    // shifting later records up.
    values->records.insert(values->records.begin() + position, static_cast<std::size_t>(count), EmptyRecord(nn, ns));
    for (std::int32_t data = position; data < position + count; ++data)
        SetInitialNumbers(db, type, data, false);
    return true;
}

// Reads only definitions; a type without a definition gives the NoData text.
std::string Db_TypeName(const Database& db, std::int32_t type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= db.definitions.size())
        return NoData();
    return db.definitions[static_cast<std::size_t>(type)].typeName;
}

std::string Db_ItemName(const Database& db, std::int32_t type, std::int32_t item)
{
    if (type < 0 || item < 0 || static_cast<std::size_t>(type) >= db.definitions.size())
        return NoData();
    const std::vector<std::string>& names = db.definitions[static_cast<std::size_t>(type)].itemNames;
    if (static_cast<std::size_t>(item) >= names.size())
        return NoData();
    return names[static_cast<std::size_t>(item)];
}

// Resolves a data name from the type's dataNameSource. Source 0 uses the definition's own name and
// 1 the record's first string. Source 2 uses the nearest lower type whose source is not 2, and
// 10000–39999 names a type of another database. depth counts the references followed, and reaching
// 51 gives the loop-error text; any other source gives an empty string.
std::string Db_DataName(const Database& db, std::int32_t type, std::int32_t data, std::int32_t depth)
{
    if (depth >= DataNameMaxDepth)
        return MsgCat_Lookup(u"×LoopError");
    if (type < 0 || data < 0 || static_cast<std::size_t>(type) >= db.definitions.size())
        return NoData();
    const DbTypeDef& definition = db.definitions[static_cast<std::size_t>(type)];
    if (static_cast<std::size_t>(data) >= definition.dataNames.size())
        return NoData();

    // Definitions and value types normally match; a definition without values takes its
    // own names.
    const std::int32_t source =
        static_cast<std::size_t>(type) < db.types.size() ? db.types[static_cast<std::size_t>(type)].dataNameSource : 0;
    if (source == 0)
        return definition.dataNames[static_cast<std::size_t>(data)];
    if (source == 1) {
        const DbType& values = db.types[static_cast<std::size_t>(type)];
        if (static_cast<std::size_t>(data) >= values.records.size())
            return std::string();
        const std::vector<std::string>& strings = values.records[static_cast<std::size_t>(data)].strings;
        // A record without strings gives an empty name; the definition's name list only bounds
        // which data numbers are accepted.
        return strings.empty() ? std::string() : strings.front();
    }
    if (source == 2) {
        // Steps down past every type that itself defers downward; e.g. with types 3 and 4 both at
        // source 2, type 4 takes its name from type 2.
        std::int32_t t = type - 1;
        while (t >= 0 && db.types[static_cast<std::size_t>(t)].dataNameSource == 2)
            --t;
        // The lower type must have a data name at this index; otherwise the result is NoData.
        if (t < 0 || db.definitions[static_cast<std::size_t>(t)].dataNames.size() < static_cast<std::size_t>(data) + 1)
            return NoData();
        return Db_DataName(db, t, data, depth + 1);
    }
    if (source >= 10000 && source <= 39999) {
        // The ten-thousands digit picks the database (1 system, 2 user, 3 variable) and the last
        // four digits give the type, e.g. 20005 reads type 5 of the user database.
        const Database* other = source < 20000 ? db.systemDb : source < 30000 ? db.userDb : db.variableDb;
        const std::int32_t t = source % 10000;
        if (other == nullptr || static_cast<std::size_t>(t) >= other->definitions.size() ||
            static_cast<std::size_t>(data) >= other->definitions[static_cast<std::size_t>(t)].dataNames.size())
            return NoData();
        // A target type that carries the very same source is cut off here instead of recursing
        // until the depth limit.
        if (static_cast<std::size_t>(t) < other->types.size() && other->types[static_cast<std::size_t>(t)].dataNameSource == source)
            return NoData();
        return Db_DataName(*other, t, data, depth + 1);
    }
    return std::string();
}
