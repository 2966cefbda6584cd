#pragma once

// The game's three databases (user, variable, system). All three share one shape: a
// database is a list of types; a type is a table whose rows are data records and whose
// columns are items; every item holds a 32-bit number or a string. Beside the values each
// type has a definition (names and per-item settings) from the ".project" file.
//
// Item and cell numbering: an item number indexes the type's slot codes; the slot code
// picks the cell: 1000 + k is number cell k of every record, 2000 + k string cell k; any
// other code holds nothing.
//
// Files: Database.cpp (the shape), DatabaseFile.cpp (the ".dat" / ".project" files,
// loading, name indexes), DatabaseCell.cpp (cell access, record counts, names).
// Main thread only, like the rest of the engine.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// ---- shape ----

// One data record.
struct DbData {
    std::vector<std::int32_t> numbers;               // number cell k at index k
    std::vector<std::string> strings{std::string()};  // string cell k at index k (UTF-8)
};

// The values of one type.
struct DbType {
    std::vector<std::int32_t> slotCodes{2000};   // one per item
    std::vector<DbData> records{DbData{}};       // index = data number
    // -2 after construction and after a save write; taken from the file when it gives one.
    std::int32_t formatTag = -2;
    // Where the records' names come from: 0 the definition's data names; 1 the first
    // string cell of each record; 2 as the nearest earlier type whose source is not 2;
    // 10000 + t / 20000 + t / 30000 + t the data names of type t of the system / user /
    // variable database.
    std::int32_t dataNameSource = 0;
};

// The definition of one type, as the ".project" file gives it.
inline constexpr int DbTypeDef_SettingKindCount = 100;

struct DbTypeDef {
    std::string typeName;
    std::string memo;
    std::vector<std::string> dataNames{std::string()};   // one per data record
    std::vector<std::string> itemNames{std::string()};   // one per item
    // 100 entries; the first hold one kind byte per item (the authoring tool's meaning).
    std::vector<std::uint8_t> itemSettingKinds = std::vector<std::uint8_t>(DbTypeDef_SettingKindCount, 0);
    std::vector<std::string> itemSettingTexts{std::string()};
    std::vector<std::vector<std::string>> itemSettingTextLists{std::vector<std::string>()};
    std::vector<std::vector<std::int32_t>> itemSettingNumberLists{std::vector<std::int32_t>()};
    // The value a number cell gets when a record is created or reset.
    std::vector<std::int32_t> itemInitialValues{0};
};

// Database kinds.
inline constexpr std::int32_t DbKind_User = 0;
inline constexpr std::int32_t DbKind_Variable = 1;
inline constexpr std::int32_t DbKind_System = 2;

struct Database {
    // While set, adding records to a type also appends an empty data name to its
    // definition, and restoring a saved variable database appends a default definition for
    // every type it adds.
    bool definitionsInStep = true;
    std::int32_t kind = DbKind_Variable;
    // The three game databases (this one included); set by Db_BuildNameIndex. Data-name
    // sources 10000+ / 20000+ / 30000+ follow them.
    Database* systemDb = nullptr;
    Database* userDb = nullptr;
    Database* variableDb = nullptr;
    std::vector<DbType> types;            // index = type number
    std::vector<DbTypeDef> definitions;   // index = type number; normally as many as types

    // Empty lists, definitions in step, kind 1, no references; also sets
    // DatabaseFormatVersion to 193 and DatabaseUsesSaveStream to 0.
    Database();
    Database(const Database&) = default;
    Database& operator=(const Database&) = default;
    // Moves leave the other database empty (see Db_MoveAssign).
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
};

// The game-wide instances, alive for the whole run.
extern Database UserDatabase;       // kind 0
extern Database VariableDatabase;   // kind 1
extern Database SystemDatabase;     // kind 2

void Db_Destroy(Database& db);
// Takes over every field of other, leaving it empty (no types, no definitions, no
// references).
void Db_MoveAssign(Database& db, Database& other);
void DbData_CopyAssign(DbData& record, const DbData& other);
void DbData_Destroy(DbData& record);
void DbType_Destroy(DbType& type);
void DbTypeDef_Destroy(DbTypeDef& definition);

// The number of records of the type; -1 when the type does not exist.
std::int32_t Db_DataCount(const Database& db, std::int32_t type);
// The number of slot codes of an existing type (0 for a missing one).
std::int32_t Db_ItemCount(const Database& db, std::int32_t type);
// The number cell named by the item's slot code when type, data and item exist and the
// code lies in 1000..1999; otherwise null. Never creates anything. The pointer stays
// valid until the type's records or numbers are resized.
std::int32_t* Db_IntCellPointer(Database& db, std::int32_t type, std::int32_t data, std::int32_t item);
// Gives a type a new item layout: n = kinds.size() items; kind 1 takes the next number
// code, kind 2 the next string code, other kinds keep the code (new codes 0); every
// record gets the items from the old count on (numbers from initialValues, 0 where it has
// none; strings empty). Cells of the old items are not touched. A missing type does
// nothing.
void Db_SetItemLayout(Database& db, std::int32_t type, std::span<const std::int32_t> kinds,
                      std::span<const std::int32_t> initialValues);

// ---- files and loading ----

// The database format version of the last ".dat" file read: 192, 193 or 194. Decides
// whether definitions carry the settings block (not for 192).
extern std::int32_t DatabaseFormatVersion;

// The file base names under the data folder.
inline constexpr const char DbBase_System[] = "BasicData/SysDataBase";
inline constexpr const char DbBase_User[] = "BasicData/DataBase";
inline constexpr const char DbBase_Variable[] = "BasicData/CDataBase";

// Load-time copies of the variable database, one entry per type, rebuilt by Db_LoadAll:
// the record count, the item kinds (slot code / 1000) and the item initial values (the
// definition's, by item number; 0 where it has none).
extern std::vector<std::int32_t> DbLoadedRecordCounts;
extern std::vector<std::vector<std::int32_t>> DbLoadedItemKinds;
extern std::vector<std::vector<std::int32_t>> DbLoadedInitialValues;

// Loads one database from the data folder + base + ".dat" and ".project". 1 on success;
// 0 when the ".dat" has a bad version byte (silently), a bad closing byte, or ends inside
// its counts (both with the "broken or old" box). A file that cannot be opened shows the
// read-error box and ends the process with exit code 1.
int Db_LoadFiles(Database& db, const std::string& base);
// Loads all three (the variable database unless skipVariable) and gives system types 1,
// 2 and 3 ten spare records each. 1 when every file loaded; 0 otherwise, with the base
// of the first database that did not load in failedBase when given.
int Db_LoadAll(bool skipVariable, std::string* failedBase = nullptr);
// Points every game database's references at the three game databases and rebuilds the
// name indexes.
void Db_BuildNameIndex();

// One type-value record from the DataFileCursor, or from the SaveStreamCursor while
// DatabaseUsesSaveStream is 1. False when the data ends inside it (the cursor's overrun
// flag is then set) or a count is negative; the type then holds what was read.
bool Db_ReadTypeValues(DbType& type);
// One data record of nn numbers and ns strings, the same way.
bool Db_ReadRecordValues(DbData& record, std::int32_t nn, std::int32_t ns);
// One definition from the DataFileCursor; false when the data ends inside it.
bool Db_ReadDefinition(DbTypeDef& definition);

// Texts read from the save stream pass through this converter when one is set (the save
// reader sets it for saves that are not UTF-8 or are older); the raw text is the bytes up
// to the first NUL.
using DbSavedTextConverter = std::string (*)(std::string text);
extern DbSavedTextConverter Db_SavedTextConvert;

// Shows the "database file could not be read" box naming path and ends the process with
// exit code 1.
[[noreturn]] void Db_FailMissingFile(const std::string& path);

// Global name indexes, one set per game database in the index order 0 variable,
// 1 system, 2 user. The lowest number wins for equal names.
inline constexpr int DbIndex_Variable = 0;
inline constexpr int DbIndex_System = 1;
inline constexpr int DbIndex_User = 2;

struct DbNameIndex {
    std::unordered_map<std::string, std::int32_t> typeNames;                  // type name -> type
    std::vector<std::unordered_map<std::string, std::int32_t>> dataNames;     // per type: name -> data
    std::vector<std::unordered_map<std::string, std::int32_t>> itemNames;     // per type: name -> item
};
extern DbNameIndex DbNameIndexes[3];

// Keeps one type's data-name index in step after records were inserted (delta > 0) or
// removed (delta < 0) at position. databaseIndex: 0 variable, 1 system, 2 user.
void Db_ShiftStoredRows(int databaseIndex, std::int32_t type, std::int32_t position, std::int32_t delta);

// ---- cells and names ----

// Set to 1 by every database error report; the interpreter's frame driver reports it
// with the running command and resets it to 0.
extern std::int32_t DatabaseRangeError;

// The running event's position text for the third line of a report (the interpreter
// sets it; none gives an empty line).
using DbPositionTextProvider = std::string (*)();
extern DbPositionTextProvider Db_PositionText;

// The database's name in messages, by kind.
std::string Db_Name(const Database& db);

// A database report: three lines in the error window (the third is usually the position
// text); raises DatabaseRangeError.
void Db_ShowError(const std::string& line1, const std::string& line2, const std::string& line3);

// A message format filled in order: each "%s" or "%d" takes the next argument (a text or
// a number, written as it is); "%%" is "%". A conversion without an argument left stays as
// written, so a message never reads past its arguments.
struct DbFormatArg {
    DbFormatArg(const std::string& s) : isText(true), text(s) {}
    DbFormatArg(const char* s) : isText(true), text(s != nullptr ? s : "") {}
    DbFormatArg(std::int32_t v) : isText(false), number(v) {}
    bool isText;
    std::string text;
    std::int32_t number = 0;
};
std::string Db_FormatText(const char* format, std::initializer_list<DbFormatArg> args);

std::int32_t Db_GetInt(Database& db, std::int32_t type, std::int32_t data, std::int32_t item);
// "<<ERROR>>" on failure; copy, when given, receives the text read.
std::string Db_GetString(Database& db, std::int32_t type, std::int32_t data, std::int32_t item,
                         std::string* copy = nullptr);
// False only when the item does not hold numbers (strings). A missing type or record
// writes nothing and answers true (the caller grows the records first and a missing type
// has been reported by that growth); a missing item is reported as on reading, writes
// nothing and answers true.
bool Db_SetInt(Database& db, std::int32_t type, std::int32_t data, std::int32_t item, std::int32_t value);
bool Db_SetString(Database& db, std::int32_t type, std::int32_t data, std::int32_t item, const std::string& text);

// Sets the type's record count (growing with initial values, or shrinking); keeps the
// definition's data names in step while the database does.
void Db_EnsureDataCount(Database& db, std::int32_t type, std::int32_t count);
// Resets one record of the game's variable database to its initial values.
void Db_ResetRange(std::int32_t type, std::int32_t data);
// Inserts count new records at position into a type of the game's variable database
// (growing the type to position records first); false for negative arguments, a missing
// type, or more than 10000 records afterwards. Leaves data names and name indexes alone
// (see Db_ShiftStoredRows).
bool Db_InsertData(std::int32_t type, std::int32_t position, std::int32_t count);
inline constexpr std::int32_t Db_MaxInsertRecords = 10000;

std::string Db_TypeName(const Database& db, std::int32_t type);
std::string Db_ItemName(const Database& db, std::int32_t type, std::int32_t item);
// Callers pass depth 0.
std::string Db_DataName(const Database& db, std::int32_t type, std::int32_t data, std::int32_t depth = 0);

// The answer of a failed string read.
inline constexpr const char Db_ErrorText[] = "<<ERROR>>";
