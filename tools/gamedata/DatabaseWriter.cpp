/*
 * Serialises a database description into two files: a .dat body of each type's slot codes and
 * record cells, finished by FinishDataFile, and a .project file of each type definition's names,
 * memo and optional per-item settings. Both go through ByteWriter, with every list preceded by its
 * int32 count and every text passed through EncodeText with the database's UTF-8 flag.
 * AddDatabaseFiles builds both and appends them to the game folder's other files.
 */
#include "DatabaseWriter.h"

#include <stdexcept>

namespace GameData {

namespace {

void WriteText(ByteWriter& out, const std::string& text, bool utf8)
{
    out.Text(EncodeText(text, utf8));
}

// An empty list writes only its count of 0.
void WriteTextList(ByteWriter& out, const std::vector<std::string>& list, bool utf8)
{
    out.Int32(static_cast<std::int32_t>(list.size()));
    for (const std::string& text : list)
        WriteText(out, text, utf8);
}

}  // namespace

// With no format tag the type starts straight at its slot count; a tag of -1 is written alone, and
// -2 or lower is followed by dataNameSource.
void WriteDbTypeValues(ByteWriter& out, const DbTypeValuesDesc& type, bool utf8)
{
    const auto n = static_cast<std::int32_t>(type.slotCodes.size());
    if (type.formatTag.has_value()) {
        const std::int32_t tag = *type.formatTag;
        if (tag >= 0)
            throw std::invalid_argument("a database format tag is negative");
        out.Int32(tag);
        if (tag <= -2)
            out.Int32(type.dataNameSource);
    }
    out.Int32(n);
    for (const std::int32_t code : type.slotCodes)
        out.Int32(code);

    // Slot codes 1000 to 1999 count as number cells and 2000 to 2999 as string cells; other codes
    // count as neither. For codes {1000, 1001, 2000, 5}, nn is 2 and ns is 1.
    std::size_t nn = 0;
    std::size_t ns = 0;
    for (const std::int32_t code : type.slotCodes) {
        nn += code >= 1000 && code <= 1999;
        ns += code >= 2000 && code <= 2999;
    }
    out.Int32(static_cast<std::int32_t>(type.records.size()));
    for (const DbRecordDesc& record : type.records) {
        // A record may hold fewer cells than its type: missing numbers are written as 0 and
        // missing strings as empty texts, so every record takes exactly nn int32s and then ns
        // texts. Holding more throws.
        if (record.numbers.size() > nn || record.strings.size() > ns)
            throw std::invalid_argument("a database record holds more cells than its type's slot codes");
        for (std::size_t i = 0; i < nn; ++i)
            out.Int32(i < record.numbers.size() ? record.numbers[i] : 0);
        for (std::size_t i = 0; i < ns; ++i)
            WriteText(out, i < record.strings.size() ? record.strings[i] : std::string(), utf8);
    }
}

void WriteDbTypeDef(ByteWriter& out, const DbTypeDefDesc& definition, bool utf8, bool withSettings)
{
    WriteText(out, definition.typeName, utf8);
    WriteTextList(out, definition.itemNames, utf8);
    WriteTextList(out, definition.dataNames, utf8);
    WriteText(out, definition.memo, utf8);
    if (!withSettings)
        return;

    // Each setting array left unset defaults to n entries, one per item name, of 0 or empty; a
    // given array is written at its own length, which is not checked against n.
    const std::size_t n = definition.itemNames.size();
    const std::vector<std::uint8_t> kinds = definition.settingKinds.value_or(std::vector<std::uint8_t>(n, 0));
    out.Int32(static_cast<std::int32_t>(kinds.size()));
    out.Bytes(kinds.data(), kinds.size());

    WriteTextList(out, definition.settingTexts.value_or(std::vector<std::string>(n)), utf8);

    const auto textLists = definition.settingTextLists.value_or(std::vector<std::vector<std::string>>(n));
    out.Int32(static_cast<std::int32_t>(textLists.size()));
    for (const auto& list : textLists)
        WriteTextList(out, list, utf8);

    const auto numberLists = definition.settingNumberLists.value_or(std::vector<std::vector<std::int32_t>>(n));
    out.Int32(static_cast<std::int32_t>(numberLists.size()));
    for (const auto& list : numberLists) {
        out.Int32(static_cast<std::int32_t>(list.size()));
        for (const std::int32_t value : list)
            out.Int32(value);
    }

    const std::vector<std::int32_t> initial = definition.initialValues.value_or(std::vector<std::int32_t>(n, 0));
    out.Int32(static_cast<std::int32_t>(initial.size()));
    for (const std::int32_t value : initial)
        out.Int32(value);
}

std::vector<std::uint8_t> BuildDatabaseDatBody(const DatabaseDesc& database)
{
    ByteWriter out;
    // Body order: version byte, type count, each type's values, then the closing byte.
    out.Byte(database.version);
    out.Int32(static_cast<std::int32_t>(database.types.size()));
    for (const DbTypeValuesDesc& type : database.types)
        WriteDbTypeValues(out, type, database.file.utf8);
    out.Byte(database.closing);
    return out.Take();
}

std::vector<std::uint8_t> BuildDatabaseDatFile(const DatabaseDesc& database)
{
    return FinishDataFile(BuildDatabaseDatBody(database), PlainFlagM, database.file);
}

std::vector<std::uint8_t> BuildDatabaseProjectFile(const DatabaseDesc& database)
{
    ByteWriter out;
    out.Int32(static_cast<std::int32_t>(database.definitions.size()));
    for (const DbTypeDefDesc& definition : database.definitions)
        WriteDbTypeDef(out, definition, database.file.utf8, database.version != 0xC0);
    return out.Take();
}

// The two files are appended as base.dat and then base.project.
void AddDatabaseFiles(GameFolderDesc& game, const std::string& base, const DatabaseDesc& database)
{
    game.otherFiles.emplace_back(base + ".dat", BuildDatabaseDatFile(database));
    game.otherFiles.emplace_back(base + ".project", BuildDatabaseProjectFile(database));
}

}  // namespace GameData
