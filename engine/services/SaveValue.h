#pragma once

// One variable or string of a save file, read or changed without loading that save into
// the running game. Every access goes through the file's snapshot in the SnapshotStore:
// a read loads the file once (the load without flags) and answers from memory from then
// on; a write changes the snapshot and flags the file pending, and the frame's
// Save_FlushPending writes the whole file later through the safe write. Variable ids are
// the variable store's; database cells of the variable database are the snapshot's own
// copy of it.
//
// Ids that the running event resolves for itself (its map event's and its common event's
// self variables as a command writes them) mean nothing inside a save and are refused:
// numbers 1,100,000 .. 1,199,999 and 1,600,000 .. 1,699,999, strings 1,600,000 ..
// 1,699,999.
//
// A value written into a save goes into the save only. System values go into the save's
// own system state where it holds them, never acting on the running game; the values of
// the map's and the party's characters (9,100,000 .. 9,189,999) and the system strings
// (9,900,000 ..) belong to the running game alone, and writes of them do nothing.
//
// Main thread only.

#include <cstdint>
#include <string>

// The number behind id in the save (slot, base name as Save_FullName takes them). 0 for
// a negative slot, a refused id, or a file that is missing, broken or refused.
std::int32_t Save_ReadSaveVariable(std::int32_t slot, std::int32_t id, const std::string& baseName);

// The string behind id in the save. For a negative slot the catalogue text of "ERROR
// -1番目以下のデータを読みに行っています"; empty for a refused id or a file that is
// missing, broken or refused.
std::string Save_ReadSaveString(std::int32_t slot, std::int32_t id, const std::string& baseName);

// Sets id in the save's snapshot and flags the file pending (loaded, not missing). A file
// that could not be loaded starts from nothing: the snapshot gets new state, and where no
// file exists yet its folders and an empty file are made at once (a file that exists but
// could not be read is left for the flush to replace). A file that cannot be made is
// reported; the value stays in the store. A refused id, an id of the running game alone
// or a negative slot does nothing.
void Save_WriteSaveVariable(std::int32_t slot, std::int32_t id, std::int32_t value, const std::string& baseName);
void Save_WriteSaveString(std::int32_t slot, std::int32_t id, const std::string& value, const std::string& baseName);
