// The variable database inside save data: its section writer and reader.

#include "data/DatabaseSave.h"

#include <cstring>
#include <span>
#include <vector>

#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/TextUtil.h"
#include "messages/MessageCatalogue.h"

namespace {

constexpr std::int32_t SavedFormatTag = -2;
// The smallest type-value record a reader accepts: a lead of 0 and a record count.
constexpr std::int64_t MinTypeRecordBytes = 8;
// The smallest definition: type name, item count, data count and memo.
constexpr std::int64_t MinDefinitionBytes = 16;

constexpr bool IsNumberCode(std::int32_t code)
{
    return code >= 1000 && code <= 1999;
}

constexpr bool IsStringCode(std::int32_t code)
{
    return code >= 2000 && code <= 2999;
}

// Puts DatabaseUsesSaveStream back to 0 however the reader leaves.
struct SaveStreamSource {
    SaveStreamSource() { DatabaseUsesSaveStream = 1; }
    ~SaveStreamSource() { DatabaseUsesSaveStream = 0; }
    SaveStreamSource(const SaveStreamSource&) = delete;
    SaveStreamSource& operator=(const SaveStreamSource&) = delete;
};

std::int64_t SaveBytesLeft()
{
    const SaveStreamCursorRecord& in = SaveStreamCursor;
    return in.buffer != nullptr && in.offset >= 0 && in.offset <= in.size ? in.size - in.offset : 0;
}

void WriteSavedString(const std::string& text)
{
    // The text as the reader will take it: up to its first NUL.
    const auto length = static_cast<std::int32_t>(std::strlen(text.c_str()));
    SaveStreamCursor.WriteInt32(length + 1);
    SaveStreamCursor.WriteBytes(text.c_str(), length + 1);
}

void ReportBrokenProject(const char* base, const std::string& path)
{
    DataFile_NoteUnreadable(path);
    std::string text =
        MsgCat_Lookup(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。");
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, base);
    App_ShowMessageBox("MsgBox", text);
}

// The game's variable-database definitions from its ".project" file. False when the file
// is broken (reported); a missing file ends the process.
bool ReadGameDefinitions(std::vector<DbTypeDef>& definitions)
{
    const std::string path = EngineSettings.dataFolderName + DbBase_Variable + ".project";
    std::vector<std::uint8_t> storage;
    const DataFileLoadResult loaded = DataFile_ReadWhole(path, storage);
    if (loaded == DataFileLoadResult::OpenFailed)
        Db_FailMissingFile(path);
    DataFileCursorRecord& in = DataFileCursor;
    bool ok = false;
    if (loaded == DataFileLoadResult::Ok) {
        const std::int32_t count = in.ReadInt32();
        if (!in.overrun && in.CanHold(count, MinDefinitionBytes)) {
            definitions.resize(static_cast<std::size_t>(count));
            ok = true;
            for (DbTypeDef& definition : definitions) {
                if (!Db_ReadDefinition(definition)) {
                    ok = false;
                    break;
                }
            }
        }
    }
    in.Detach();
    if (!ok)
        ReportBrokenProject(DbBase_Variable, path);
    return ok;
}

}  // namespace

void Db_WriteSavedValues(DbData& record, std::int32_t nn, std::int32_t ns)
{
    if (nn > 0 && record.numbers.size() < static_cast<std::size_t>(nn))
        record.numbers.resize(static_cast<std::size_t>(nn), 0);
    if (ns > 0 && record.strings.size() < static_cast<std::size_t>(ns))
        record.strings.resize(static_cast<std::size_t>(ns));
    for (std::int32_t k = 0; k < nn; ++k)
        SaveStreamCursor.WriteInt32(record.numbers[static_cast<std::size_t>(k)]);
    for (std::int32_t k = 0; k < ns; ++k)
        WriteSavedString(record.strings[static_cast<std::size_t>(k)]);
}

void Db_WriteSaveCopy(DbType& type)
{
    type.formatTag = SavedFormatTag;
    SaveStreamCursor.WriteInt32(SavedFormatTag);
    SaveStreamCursor.WriteInt32(type.dataNameSource);
    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(type.slotCodes.size()));
    std::int32_t nn = 0;
    std::int32_t ns = 0;
    for (const std::int32_t code : type.slotCodes) {
        SaveStreamCursor.WriteInt32(code);
        nn += IsNumberCode(code);
        ns += IsStringCode(code);
    }
    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(type.records.size()));
    for (DbData& record : type.records)
        Db_WriteSavedValues(record, nn, ns);
}

void Db_WriteVariableDbToSave(Database& db)
{
    SaveStreamSource source;
    SaveStreamCursor.WriteByte(DbSave_SectionByte);
    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(db.types.size()));
    for (DbType& type : db.types)
        Db_WriteSaveCopy(type);
}

bool Db_LoadVariableDbFromSave(Database& db)
{
    std::vector<DbType> types;
    {
        SaveStreamSource source;
        std::uint8_t section = 0;
        std::int32_t count = 0;
        if (!SaveStreamCursor.ReadByte(section) || !SaveStreamCursor.ReadInt32(count))
            return false;
        // The count is checked against the bytes left before anything is sized from it.
        if (count < 0 || count > SaveBytesLeft() / MinTypeRecordBytes) {
            SaveStreamCursor.overrun = 1;
            return false;
        }
        // Read aside, so that a save cut inside the section leaves the database as it was.
        types.resize(static_cast<std::size_t>(count));
        for (DbType& type : types) {
            if (!Db_ReadTypeValues(type)) {
                SaveStreamCursor.overrun = 1;
                return false;
            }
        }
    }
    db.types = std::move(types);

    std::vector<DbTypeDef> definitions;
    if (!ReadGameDefinitions(definitions))
        return true;
    db.definitions = std::move(definitions);
    const std::size_t defined = db.definitions.size();

    if (db.types.empty())
        return true;
    // Types the game defines beyond the saved ones, each with one record.
    while (defined > db.types.size()) {
        db.types.emplace_back();
        if (db.definitionsInStep)
            db.definitions.emplace_back();
        Db_EnsureDataCount(db, static_cast<std::int32_t>(db.types.size() - 1), 1);
    }
    // Saved types with fewer items than the game's type had at load take its layout; the
    // saved cells keep their values.
    for (std::size_t t = 0; t < defined; ++t) {
        if (t >= DbLoadedItemKinds.size())
            break;
        const std::vector<std::int32_t>& kinds = DbLoadedItemKinds[t];
        if (kinds.size() <= db.types[t].slotCodes.size())
            continue;
        const std::span<const std::int32_t> initial =
            t < DbLoadedInitialValues.size() ? std::span<const std::int32_t>(DbLoadedInitialValues[t])
                                             : std::span<const std::int32_t>();
        Db_SetItemLayout(db, static_cast<std::int32_t>(t), kinds, initial);
    }
    return true;
}

std::string Db_SavedTextFromCodePage(std::string text)
{
    return Str_CodePageToUtf8Parts(text, DataFile_TextLocaleName());
}
