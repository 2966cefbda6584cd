#pragma once

// Database records as comma-separated text, for the database CSV command: a range of data
// records of one type is written to a text file, and such a file is read back into the
// cells of consecutive records. Both work on any Database through the cell operations.
//
// Export layout (UTF-8 with its signature EF BB BF): a header row of the item names, each
// quoted; then one row per record: a string item quoted, a number item as its decimal
// value, an item that holds nothing as an empty field (so that every field is read back
// into its own item). Every field is followed by a comma, the
// last of a row included, and every row ends with CR LF. A double quote inside a text is
// written doubled, so that reading the file back gives the same text; the engine's
// control sequences (0x01, length n, n - 1 more bytes) are copied whole.
//
// Import: an optional signature; without one the text is UTF-8 when it is well-formed
// UTF-8, otherwise text in the data code page. The first row is skipped. Rows end with LF
// (CR outside quotes is ignored); fields are separated by commas and may be quoted; inside
// quotes commas and line ends belong to the field, "" stands for one quote and a line end
// is stored as CR LF; control sequences are taken over as a unit. A last field without a
// comma or line end after it is stored too.
//
// File names are UTF-8 and relative to the game folder; a name that could reach outside it
// (File_IsSafeRelativePath) is refused with an error report. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

struct Database;

// Writes records first .. end - 1 of the type to the file. False when the name is refused
// or the file cannot be created or written.
bool Db_ExportText(Database& db, const std::string& fileName, std::int32_t type, std::int32_t first, std::int32_t end);

// Appends the text of the export (signature, header row, rows first .. end - 1) to out.
// A type that does not exist is reported as on reading a cell and gives the signature and
// an empty header row.
void Db_FormatTextRows(Database& db, std::string& out, std::int32_t type, std::int32_t first, std::int32_t end);

// Reads the file whole and parses it (Db_ParseTextRows). Answers the number of rows found;
// 0, with a report, when the file is missing or its name is refused.
std::int32_t Db_ImportText(Database& db, const std::string& fileName, std::int32_t type, std::int32_t first,
                           std::int32_t rowLimit, bool store);

// Parses a text (ending at its first NUL outside a control sequence, or at its end).
// Row k after the header goes into record first + k, field i into item i (fields beyond
// the type's items are ignored; records are not created: a missing record takes nothing).
// Stops after rowLimit rows (one row at least). Answers the rows found: the rows ended by
// LF, plus one for a last row without LF. Without store only the rows are counted, in
// exactly the same way, so a caller can first learn how many records the text needs.
// Sets DataFileCursor.textIsUtf8 to the encoding decision.
std::int32_t Db_ParseTextRows(Database& db, std::string_view text, std::int32_t type, std::int32_t first,
                              std::int32_t rowLimit, bool store);
