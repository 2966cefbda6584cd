#pragma once

// The variable database inside save data. Every save carries the values of all its types
// (the type-value records); the definitions are not saved but read again from the game's
// "BasicData/CDataBase.project" when a save is loaded, and the saved types are brought up
// to the game's current layout: types the game defines beyond the saved ones are added,
// and saved types with fewer items than the game's type had at load get the missing items
// with their initial values.
//
// Section layout (little-endian, through the SaveStreamCursor): the section byte 0x6F,
// an int32 type count T, then T type-value records, each with its full lead: -2, the
// data-name source, the slot-code count n, n slot codes, the record count m and m records
// (one int32 per number code, then one string per string code; a string is an int32
// length counting its NUL, the UTF-8 bytes and the NUL). Writes follow the cursor's
// measure-only mode. Main thread only.

#include <cstdint>
#include <string>

struct Database;
struct DbData;
struct DbType;

inline constexpr std::uint8_t DbSave_SectionByte = 0x6F;

// Writes the whole section: the section byte, T and every type (DatabaseUsesSaveStream is
// 1 meanwhile and 0 afterwards).
void Db_WriteVariableDbToSave(Database& db);

// Writes one type-value record with its full lead and sets the type's format tag to -2.
void Db_WriteSaveCopy(DbType& type);

// Writes one record: nn numbers, then ns strings. A record holding fewer is first grown to
// that many (new numbers 0, new strings empty).
void Db_WriteSavedValues(DbData& record, std::int32_t nn, std::int32_t ns);

// Reads the section from the save stream into db and rebuilds it against the game's
// definitions and load-time layout. False when the save data ends inside the section or
// holds a count it cannot: the cursor's overrun flag is set and db is left unchanged.
// Saved strings pass through Db_SavedTextConvert when the save reader has set one.
// A missing ".project" file shows the read-error box and ends the process with exit code
// 1; a broken one is reported and leaves the definitions and the layout as they were.
bool Db_LoadVariableDbFromSave(Database& db);

// The converter the save reader sets for saves whose texts are not UTF-8: the text between
// control sequences is converted from the data code page, the sequences are kept as they
// are.
std::string Db_SavedTextFromCodePage(std::string text);
