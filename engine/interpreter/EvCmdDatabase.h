#pragma once

// The database commands of event scripts: 250 reads, writes, resets and queries one cell
// of a database, 251 exchanges a range of records with a CSV file, 252 inserts, removes
// or copies records of the variable database. The dispatcher goes on with the next
// command after each of them, whatever they answer.
//
// Main thread only.

#include <cstdint>
#include <string>

struct Database;
struct EventCommand;
struct EventInterpreter;

// Command 250 (general form); always true.
bool EvCmd_Database(EventInterpreter& interpreter);
// Command 251; always true.
bool EvCmd_DatabaseCsv(EventInterpreter& interpreter);
// Command 252; always true.
bool EvCmd_DatabaseInsert(EventInterpreter& interpreter);

// The database a command's selector names (0 variable, 1 system, 2 user); null for any
// other value.
Database* EvDb_Selected(int selector);

// The name lookups of the three commands, when any of option bits 16 to 19 is set and
// the command carries at least four strings: bit 16 replaces type by the number of the
// type named by string 1, bit 17 data by the record named by string 2 in that type, and
// (item given) bit 18 item by the item named by string 3. nameIndex is the selector
// (0 variable, 1 system, 2 user). A missing name is reported and answers false: the
// command ends.
bool EvDb_ResolveNames(const EventCommand& command, int nameIndex, std::int32_t& type, std::int32_t& data,
                       std::int32_t* item);

// An item name with its numbering tags filled in: every "\d[n]" becomes n + offset; a
// "\d[" without a closing "]" loses its "\d".
std::string EvDb_NumberItemName(std::string name, std::int32_t offset);

// Sets EvHandlers.EvCmd_Database, EvCmd_DatabaseCsv and EvCmd_DatabaseInsert.
void EvCommands_RegisterDatabase();
