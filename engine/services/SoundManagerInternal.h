#pragma once

// What the sound manager's files share: the quiet readers of the sound-list records, the
// report of a sound error and the small volume arithmetic. Main thread only.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "data/Database.h"

namespace SoundDetail {

// Items of a sound-list record.
inline constexpr std::int32_t ItemName = 0;
inline constexpr std::int32_t ItemVolume = 1;
inline constexpr std::int32_t ItemRate = 2;
inline constexpr std::int32_t ItemLoop = 3;

// The system-database type of a kind's list.
inline std::int32_t ListType(int kind) { return kind + 1; }

// A number or text cell of a sound-list record; 0 or "" when the type, record or item is
// not there (never a report: the lists are read every frame a sound plays).
std::int32_t RecordInt(int kind, std::int32_t entry, std::int32_t item);
std::string RecordName(int kind, std::int32_t entry);
// The record's volume in percent, 0 read as 100.
std::int32_t RecordVolume(int kind, std::int32_t entry);
// The record's MIDI key shift, clamped to -24..24.
std::int32_t RecordKeyShift(std::int32_t entry);
// The data count of a kind's list type (0 when missing).
std::int32_t ListDataCount(int kind);

// The handle an entry maps to, 0 when none (nothing is inserted).
std::int32_t EntryHandle(int kind, std::int32_t entry);

// The kind's master volume in percent (GameSystemState).
std::int32_t MasterVolume(int kind);
// trunc(percent x master / 100) without overflow.
std::int32_t TargetVolume(std::int32_t percent, std::int32_t master);
// The playback frequency of a rate: the handle's base frequency x rate / 100, truncated.
int RateFrequency(std::int32_t handle, std::int32_t rate);
// Sets a handle's library volume from a 0..100-scale value (times the volume factor).
void SetVolume(std::int32_t volume, std::int32_t handle);
// The version code of the basic game data (16-bit, 10000 when absent).
std::int32_t VersionCode();

// One sound report through the error window, saves flushed first: a heading and a
// message, both catalogue keys, the message filled with args; the event position or
// an empty third line.
void Report(const char16_t* heading, const char16_t* message, std::initializer_list<DbFormatArg> args,
            bool withPosition);

// The file map of a kind: MusicFileHandles for BGM and BGS, SeFileHandles for SE.
std::map<std::string, std::int32_t>& FileMap(int kind);

// True when a name may be joined to the data folder (it cannot leave it).
bool NameIsSafe(const std::string& name);
// Reads a whole data file (data folder path + name); false when it cannot be opened or
// read.
bool ReadDataFile(const std::string& name, std::string& bytes);

// Writes a spare slot's record (item 0 name, 1 volume, 2 rate, and for BGM and BGS 3 the
// loop value), growing the list to hold it. False when the kind's list type is missing.
bool WriteSlotRecord(int kind, std::int32_t slot, const std::string& name, std::int32_t volume, std::int32_t rate,
                     std::int32_t loop);
// Clears item 0 of a record when the record and item are there.
void ClearRecordName(int kind, std::int32_t entry);

}  // namespace SoundDetail
