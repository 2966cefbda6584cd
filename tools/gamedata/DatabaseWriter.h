#pragma once

// Our writer of the database files: "<base>.dat" (the version byte, the type count, one
// type-value record per type, the closing byte, behind the common 10-byte header with
// plain flag 'M') and "<base>.project" (no header: the definition count and one
// definition per type). The ".project" texts follow the UTF-8 choice of the ".dat" file.
// The three bases are those of the system, user and variable databases.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EventDataWriter.h"
#include "GameDataWriter.h"

namespace GameData {

inline constexpr const char DatabaseBaseSystem[] = "BasicData/SysDataBase";
inline constexpr const char DatabaseBaseUser[] = "BasicData/DataBase";
inline constexpr const char DatabaseBaseVariable[] = "BasicData/CDataBase";

struct DbRecordDesc {
    // Written as one int32 per number slot code and one text per string slot code of the
    // type; missing entries are written as 0 and empty. More entries than the type has
    // codes for are an error of the description.
    std::vector<std::int32_t> numbers;
    std::vector<std::string> strings;
};

struct DbTypeValuesDesc {
    // The lead: absent writes the slot-code count as the lead (no tag, no source); a tag
    // (negative) writes the tag, then the data-name source when the tag is -2 or lower,
    // then the count.
    std::optional<std::int32_t> formatTag = -2;
    std::int32_t dataNameSource = 0;
    std::vector<std::int32_t> slotCodes;
    std::vector<DbRecordDesc> records;
};

struct DbTypeDefDesc {
    std::string typeName;
    std::vector<std::string> itemNames;
    std::vector<std::string> dataNames;
    std::string memo;
    // The settings block (left out of files of version 192). An absent list is written as
    // the authoring tool writes it: one default entry per item name.
    std::optional<std::vector<std::uint8_t>> settingKinds;
    std::optional<std::vector<std::string>> settingTexts;
    std::optional<std::vector<std::vector<std::string>>> settingTextLists;
    std::optional<std::vector<std::vector<std::int32_t>>> settingNumberLists;
    std::optional<std::vector<std::int32_t>> initialValues;
};

struct DatabaseDesc {
    DataFileOptions file;
    std::uint8_t version = 0xC1;   // 0xC0, 0xC1 or 0xC2 (192, 193, 194)
    std::uint8_t closing = 0xC1;   // likewise
    std::vector<DbTypeValuesDesc> types;
    std::vector<DbTypeDefDesc> definitions;
};

// The parts, appended to a ByteWriter (texts encoded for utf8).
void WriteDbTypeValues(ByteWriter& out, const DbTypeValuesDesc& type, bool utf8);
// withSettings: the settings block follows the memo (every version but 192).
void WriteDbTypeDef(ByteWriter& out, const DbTypeDefDesc& definition, bool utf8, bool withSettings);

// The ".dat" body (from the version byte on) and the complete files.
std::vector<std::uint8_t> BuildDatabaseDatBody(const DatabaseDesc& database);
std::vector<std::uint8_t> BuildDatabaseDatFile(const DatabaseDesc& database);
std::vector<std::uint8_t> BuildDatabaseProjectFile(const DatabaseDesc& database);

// Adds "<base>.dat" and "<base>.project" to a game folder's files.
void AddDatabaseFiles(GameFolderDesc& game, const std::string& base, const DatabaseDesc& database);

}  // namespace GameData
