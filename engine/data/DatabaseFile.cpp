// The database files (".dat" values, ".project" definitions), loading of the three game
// databases and their name indexes.
//
// Every count, length and offset read from a file is checked against the bytes that are
// left before anything is sized from it, so a cut or damaged file ends the load with the
// "broken" report instead of reading or allocating past its data.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "MdSystem.h"
#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "messages/MessageCatalogue.h"

// Loads each game database from two files: a values file (".dat") read through Db_ReadTypeValues
// and a definitions file (".project") read through Db_ReadDefinition. It also builds
// name-to-number indexes over the three databases. Values come through one of two cursors, the
// shared DataFileCursor or the save stream while DatabaseUsesSaveStream is 1; Db_LoadFiles forces
// the data file for its whole run and restores the flag when it returns. Db_LoadAll resets and
// loads the system, user and, unless skipped, variable databases, then takes a snapshot of the
// variable database's shape. DatabaseFormatVersion holds the last version byte accepted and
// decides whether definitions carry item settings.
std::int32_t DatabaseFormatVersion = 193;

// Taken by Db_LoadAll from the variable database right after loading: for each type, its record
// count, each item's slot code divided by 1000 (1 for a number, 2 for a string) and each item's
// initial value, or 0 when none is listed.
std::vector<std::int32_t> DbLoadedRecordCounts;
std::vector<std::vector<std::int32_t>> DbLoadedItemKinds;
std::vector<std::vector<std::int32_t>> DbLoadedInitialValues;

// Optional conversion applied to texts read from the save stream, after they are cut at their
// first NUL byte.
DbSavedTextConverter Db_SavedTextConvert = nullptr;

// Indexed 0 variable, 1 system, 2 user, in the order Db_BuildNameIndex fills them.
DbNameIndex DbNameIndexes[3];

namespace {

// Version bytes 192 to 194 are accepted, both at the start of a values file and as its closing
// byte.
constexpr bool IsVersionByte(std::uint8_t value)
{
    return value >= 192 && value <= 194;
}

// Records of a type without cells take no bytes in the file; their count is bounded by
// this instead of by the bytes left.
constexpr std::int64_t MaxCelllessRecords = 1000000;

// The two sources of type-value records: the data file being loaded, or the save data
// while DatabaseUsesSaveStream is 1.
bool FromSave()
{
    return DatabaseUsesSaveStream == 1;
}

// Sets the current source's overrun flag so the callers' overrun checks see the failure.
void MarkOverrun()
{
    if (FromSave())
        SaveStreamCursor.overrun = 1;
    else
        DataFileCursor.overrun = true;
}

// Bytes left in the current source; a save stream without a buffer, or with its offset outside
// 0..size, counts as empty.
std::int64_t Remaining()
{
    if (FromSave()) {
        const SaveStreamCursorRecord& in = SaveStreamCursor;
        return in.buffer != nullptr && in.offset >= 0 && in.offset <= in.size ? in.size - in.offset : 0;
    }
    return DataFileCursor.Remaining();
}

// For the data file, success is judged by the cursor moving, since ReadInt32 returns only the
// value.
bool ReadInt(std::int32_t& value)
{
    if (FromSave())
        return SaveStreamCursor.ReadInt32(value);
    DataFileCursorRecord& in = DataFileCursor;
    const std::int32_t before = in.offset;
    value = in.ReadInt32();
    return in.offset != before;
}

// True when count entries of at least minBytesEach bytes can still follow; otherwise
// raises the source's overrun flag.
bool CanHold(std::int64_t count, std::int64_t minBytesEach)
{
    // A positive minimum divides the bytes left instead of multiplying the count, so no product
    // can overflow; e.g. 100 bytes left allow at most 25 entries of 4 bytes. A minimum of 0 or
    // less uses the MaxCelllessRecords bound instead.
    const bool fits = count >= 0 && (minBytesEach > 0 ? count <= Remaining() / minBytesEach : count <= MaxCelllessRecords);
    if (!fits)
        MarkOverrun();
    return fits;
}

bool ReadText(std::string& text)
{
    if (!FromSave()) {
        DataFileCursorRecord& in = DataFileCursor;
        const std::int32_t before = in.offset;
        text = in.ReadText();
        return in.offset != before;
    }
    std::int32_t length = 0;
    if (!SaveStreamCursor.ReadInt32(length))
        return false;
    // The length is checked against the bytes left before the buffer is allocated.
    if (length < 0 || length > Remaining()) {
        SaveStreamCursor.overrun = 1;
        return false;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (!SaveStreamCursor.ReadBytes(bytes.data(), length))
        return false;
    // A text ends at its first NUL byte, so any stored terminator or padding after it is dropped.
    bytes.resize(std::strlen(bytes.c_str()));
    text = Db_SavedTextConvert != nullptr ? Db_SavedTextConvert(std::move(bytes)) : std::move(bytes);
    return true;
}

bool ReadTextList(std::vector<std::string>& list, std::int32_t count)
{
    // Each text takes at least its 4-byte length, which bounds count before the list is sized.
    if (!CanHold(count, 4))
        return false;
    list.assign(static_cast<std::size_t>(count), std::string());
    for (std::string& text : list)
        if (!ReadText(text))
            return false;
    return true;
}

// The box of a database whose file `path` is broken, named by its base.
void ReportBroken(const std::string& base, const std::string& path)
{
    DataFile_NoteUnreadable(path);
    App_ShowMessageBox("MsgBox", Db_FormatText(MsgCat_Lookup(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                                               {base}));
}

// The settings block of a definition: one list of count entries read from the file and
// kept within the definition's list (entries beyond it are read and dropped).
bool ReadSettingTexts(std::vector<std::string>& list)
{
    DataFileCursorRecord& in = DataFileCursor;
    const std::int32_t count = in.ReadInt32();
    if (in.overrun || !CanHold(count, 4))
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::string text = in.ReadText();
        // Entries past the definition's item count are still read, so the cursor lands on the next
        // block.
        if (static_cast<std::size_t>(i) < list.size())
            list[static_cast<std::size_t>(i)] = std::move(text);
    }
    return !in.overrun;
}

bool ReadSettingTextLists(std::vector<std::vector<std::string>>& lists)
{
    DataFileCursorRecord& in = DataFileCursor;
    const std::int32_t count = in.ReadInt32();
    if (in.overrun || !CanHold(count, 4))
        return false;
    std::vector<std::string> scratch;
    for (std::int32_t i = 0; i < count; ++i) {
        // Lists past the item count are read into a scratch list and dropped, keeping the cursor
        // in line.
        std::vector<std::string>& list = static_cast<std::size_t>(i) < lists.size() ? lists[static_cast<std::size_t>(i)] : scratch;
        if (!ReadTextList(list, in.ReadInt32()) || in.overrun)
            return false;
    }
    return true;
}

bool ReadSettingNumberLists(std::vector<std::vector<std::int32_t>>& lists)
{
    DataFileCursorRecord& in = DataFileCursor;
    const std::int32_t count = in.ReadInt32();
    if (in.overrun || !CanHold(count, 4))
        return false;
    std::vector<std::int32_t> scratch;
    for (std::int32_t i = 0; i < count; ++i) {
        std::vector<std::int32_t>& list = static_cast<std::size_t>(i) < lists.size() ? lists[static_cast<std::size_t>(i)] : scratch;
        const std::int32_t length = in.ReadInt32();
        // Each list length is checked on its own against the bytes left before the list is
        // assigned.
        if (in.overrun || !CanHold(length, 4))
            return false;
        list.assign(static_cast<std::size_t>(length), 0);
        for (std::int32_t& value : list)
            value = in.ReadInt32();
    }
    return !in.overrun;
}

bool ReadDefinitions(Database& db)
{
    DataFileCursorRecord& in = DataFileCursor;
    const std::int32_t count = in.ReadInt32();
    // The smallest definition: type name, item count, data count and memo.
    if (in.overrun || !CanHold(count, 16))
        return false;
    // Definitions are read in order, and the first failure stops with the ones already read kept.
    db.definitions.resize(static_cast<std::size_t>(count));
    for (DbTypeDef& definition : db.definitions)
        if (!Db_ReadDefinition(definition))
            return false;
    return true;
}

}  // namespace

// Notes the path, shows the box, shuts the library down and ends the process with exit status 1;
// it never returns to the caller.
[[noreturn]] void Db_FailMissingFile(const std::string& path)
{
    DataFile_NoteUnreadable(path);
    const std::string title = MsgCat_Lookup(u"読み込みエラー");
    App_ShowMessageBox(
        title,
        Db_FormatText(MsgCat_Lookup(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
                      {path}));
    MdLib::ShutdownLibrary();
    std::exit(1);
}

// Reads nn numbers and then ns strings; the vectors are sized only after the number count fits in
// the bytes left, and a failed read stops at once with the record partly filled.
bool Db_ReadRecordValues(DbData& record, std::int32_t nn, std::int32_t ns)
{
    if (nn < 0 || ns < 0 || !CanHold(nn, 4)) {
        MarkOverrun();
        return false;
    }
    record.numbers.assign(static_cast<std::size_t>(nn), 0);
    record.strings.assign(static_cast<std::size_t>(ns), std::string());
    for (std::int32_t& value : record.numbers)
        if (!ReadInt(value))
            return false;
    for (std::string& text : record.strings)
        if (!ReadText(text))
            return false;
    return true;
}

// Reads one type's slot codes and records from the current source, counting number and string
// codes on the way so every record is read with the same nn and ns.
bool Db_ReadTypeValues(DbType& type)
{
    std::int32_t lead = 0;
    if (!ReadInt(lead))
        return false;
    std::int32_t n = lead;
    // A negative first value is a format tag kept in formatTag, and a tag of −2 or below is
    // followed by dataNameSource before the slot count; e.g. −2, 1, 3 gives tag −2, source 1 and 3
    // slots.
    if (lead < 0) {
        if (lead <= -2 && !ReadInt(type.dataNameSource))
            return false;
        type.formatTag = lead;
        if (!ReadInt(n))
            return false;
    }
    if (!CanHold(n, 4))
        return false;
    type.slotCodes.assign(static_cast<std::size_t>(n), 0);
    std::int32_t nn = 0;
    std::int32_t ns = 0;
    for (std::int32_t& code : type.slotCodes) {
        if (!ReadInt(code))
            return false;
        nn += code >= 1000 && code <= 1999;
        ns += code >= 2000 && code <= 2999;
    }

    std::int32_t m = 0;
    if (!ReadInt(m))
        return false;
    // Every number takes 4 bytes and every text at least its 4-byte length.
    if (!CanHold(m, 4 * (static_cast<std::int64_t>(nn) + ns)))
        return false;
    // Example: 2 numbers and 1 string need 12 bytes per record, so 120 bytes left allow at most 10
    // records.
    type.records.assign(static_cast<std::size_t>(m), DbData{});
    for (DbData& record : type.records)
        if (!Db_ReadRecordValues(record, nn, ns))
            return false;
    return true;
}

// Reads a definition's type name, item names, data names and memo. For any version but 192 it then
// reads the item settings and initial values; version 192 stops after the memo with those lists
// zeroed.
bool Db_ReadDefinition(DbTypeDef& definition)
{
    DataFileCursorRecord& in = DataFileCursor;
    definition.typeName = in.ReadText();
    const std::int32_t n = in.ReadInt32();
    if (in.overrun || !ReadTextList(definition.itemNames, n))
        return false;
    const std::int32_t m = in.ReadInt32();
    if (in.overrun || !ReadTextList(definition.dataNames, m))
        return false;
    definition.memo = in.ReadText();
    if (in.overrun)
        return false;

    // The per-item lists are sized by the item count n, so longer blocks later in the file are
    // read and their extra entries dropped.
    const auto items = static_cast<std::size_t>(n);
    definition.itemSettingKinds.assign(DbTypeDef_SettingKindCount, 0);
    definition.itemSettingTexts.assign(items, std::string());
    definition.itemSettingTextLists.assign(items, std::vector<std::string>());
    definition.itemSettingNumberLists.assign(items, std::vector<std::int32_t>());
    definition.itemInitialValues.assign(items, 0);
    if (DatabaseFormatVersion == 192)
        return true;

    const std::int32_t kindCount = in.ReadInt32();
    if (in.overrun || !CanHold(kindCount, 1))
        return false;
    for (std::int32_t i = 0; i < kindCount; ++i) {
        const std::uint8_t kind = in.ReadByte();
        // Only the first DbTypeDef_SettingKindCount kind bytes are kept; the rest are read and
        // dropped.
        if (i < DbTypeDef_SettingKindCount)
            definition.itemSettingKinds[static_cast<std::size_t>(i)] = kind;
    }
    if (!ReadSettingTexts(definition.itemSettingTexts) || !ReadSettingTextLists(definition.itemSettingTextLists) ||
        !ReadSettingNumberLists(definition.itemSettingNumberLists))
        return false;

    const std::int32_t initialCount = in.ReadInt32();
    if (in.overrun || !CanHold(initialCount, 4))
        return false;
    for (std::int32_t i = 0; i < initialCount; ++i) {
        const std::int32_t value = in.ReadInt32();
        if (static_cast<std::size_t>(i) < items)
            definition.itemInitialValues[static_cast<std::size_t>(i)] = value;
    }
    return !in.overrun;
}

// Returns 1 when both files of base were read and 0 after a damaged file. A file that cannot be
// opened at all ends the process through Db_FailMissingFile.
int Db_LoadFiles(Database& db, const std::string& base)
{
    DataFileCursorRecord& in = DataFileCursor;
    DataFileCursorRelease release;
    // Definitions are read from the data file even while a save is being read.
    const std::uint8_t savedSource = DatabaseUsesSaveStream;
    DatabaseUsesSaveStream = 0;
    // Restores the caller's source flag on every return, including the early ones.
    struct RestoreSource {
        std::uint8_t value;
        ~RestoreSource() { DatabaseUsesSaveStream = value; }
    } restoreSource{savedSource};

    const std::string datPath = EngineSettings.dataFolderName + base + ".dat";
    std::vector<std::uint8_t> storage;
    const DataFileLoadResult loaded = DataFile_ReadWhole(datPath, storage);
    if (loaded == DataFileLoadResult::OpenFailed)
        Db_FailMissingFile(datPath);
    if (loaded != DataFileLoadResult::Ok || !DataFile_OpenBody(DataFilePlainFlag, datPath.c_str())) {
        ReportBroken(base, datPath);
        return 0;
    }

    const std::uint8_t version = in.ReadByte();
    if (in.overrun || !IsVersionByte(version))
        return 0;
    // The version stored here governs how the definitions are read later in the same load.
    DatabaseFormatVersion = version;

    const std::int32_t typeCount = in.ReadInt32();
    // The smallest type-value record: a lead of 0 and a record count.
    if (in.overrun || !CanHold(typeCount, 8)) {
        ReportBroken(base, datPath);
        return 0;
    }
    // Types are sized before they are read, so a failure leaves the later types empty.
    db.types.resize(static_cast<std::size_t>(typeCount));
    for (DbType& type : db.types) {
        if (!Db_ReadTypeValues(type)) {
            ReportBroken(base, datPath);
            return 0;
        }
    }
    const std::uint8_t closing = in.ReadByte();
    if (in.overrun || !IsVersionByte(closing)) {
        ReportBroken(base, datPath);
        return 0;
    }
    DataFile_CheckBodySum(datPath.c_str());

    // The text-encoding flag found while reading the values file is kept across the detach and
    // written back before the definitions are read.
    const std::int32_t textIsUtf8 = in.textIsUtf8;
    in.Detach();
    storage.clear();
    const std::string projectPath = EngineSettings.dataFolderName + base + ".project";
    const DataFileLoadResult projectLoaded = DataFile_ReadWhole(projectPath, storage);
    if (projectLoaded == DataFileLoadResult::OpenFailed)
        Db_FailMissingFile(projectPath);
    in.textIsUtf8 = textIsUtf8;
    if (projectLoaded != DataFileLoadResult::Ok || !ReadDefinitions(db)) {
        ReportBroken(base, projectPath);
        return 0;
    }
    return 1;
}

// Returns 1 when every attempted load succeeded. On the first failure it returns 0 and stores that
// base in *failedBase, and later failures leave it unchanged. Loads go on after a failure.
int Db_LoadAll(bool skipVariable, std::string* failedBase)
{
    int result = 1;
    auto load = [&](Database& db, const char* base) {
        if (Db_LoadFiles(db, base) == 0 && result == 1) {
            result = 0;
            if (failedBase != nullptr)
                *failedBase = base;
        }
    };
    {
        // Each database is replaced with an empty one before loading so nothing from an earlier
        // load remains; the kind is set after the move so error texts name the right database.
        Database fresh;
        Db_MoveAssign(SystemDatabase, fresh);
        SystemDatabase.kind = DbKind_System;
    }
    {
        Database fresh;
        Db_MoveAssign(UserDatabase, fresh);
        UserDatabase.kind = DbKind_User;
    }
    load(SystemDatabase, DbBase_System);
    load(UserDatabase, DbBase_User);

    // Spare records for the sound entries that a loaded save may name by file.
    for (std::int32_t type = 1; type <= 3; ++type)
        Db_EnsureDataCount(SystemDatabase, type, Db_DataCount(SystemDatabase, type) + 10);

    // With skipVariable, the variable database and the snapshots are left as they were.
    if (skipVariable)
        return result;
    {
        Database fresh;
        Db_MoveAssign(VariableDatabase, fresh);
        VariableDatabase.kind = DbKind_Variable;
    }
    load(VariableDatabase, DbBase_Variable);

    DbLoadedRecordCounts.clear();
    DbLoadedItemKinds.clear();
    DbLoadedInitialValues.clear();
    for (std::size_t t = 0; t < VariableDatabase.types.size(); ++t) {
        const DbType& type = VariableDatabase.types[t];
        DbLoadedRecordCounts.push_back(static_cast<std::int32_t>(type.records.size()));
        std::vector<std::int32_t> kinds;
        std::vector<std::int32_t> initial;
        for (std::size_t i = 0; i < type.slotCodes.size(); ++i) {
            // Dividing by 1000 gives the item kind, e.g. code 1004 gives 1 and code 2001 gives 2.
            kinds.push_back(type.slotCodes[i] / 1000);
            std::int32_t value = 0;
            if (t < VariableDatabase.definitions.size()) {
                const std::vector<std::int32_t>& values = VariableDatabase.definitions[t].itemInitialValues;
                if (i < values.size())
                    value = values[i];
            }
            initial.push_back(value);
        }
        DbLoadedItemKinds.push_back(std::move(kinds));
        DbLoadedInitialValues.push_back(std::move(initial));
    }
    return result;
}

void Db_BuildNameIndex()
{
    // Each database gets pointers to all three, itself included, so data-name sources 10000–39999
    // can reach any of them.
    Database* const all[3] = {&VariableDatabase, &SystemDatabase, &UserDatabase};
    for (Database* db : all) {
        db->systemDb = &SystemDatabase;
        db->userDb = &UserDatabase;
        db->variableDb = &VariableDatabase;
    }
    for (int index = 0; index < 3; ++index) {
        const Database& db = *all[index];
        DbNameIndex& names = DbNameIndexes[index];
        const std::size_t typeCount = db.types.size();
        names.typeNames.clear();
        names.dataNames.assign(typeCount, {});
        names.itemNames.assign(typeCount, {});
        // Downwards, so that the lowest number wins for equal names.
        for (std::size_t t = typeCount; t-- > 0;) {
            const auto type = static_cast<std::int32_t>(t);
            // Because the walk runs downward and each insert overwrites, two types sharing a name
            // at 2 and 5 end up mapped to 2.
            names.typeNames.insert_or_assign(Db_TypeName(db, type), type);
            const DbType& values = db.types[t];
            for (std::size_t d = values.records.size(); d-- > 0;)
                names.dataNames[t].insert_or_assign(Db_DataName(db, type, static_cast<std::int32_t>(d), 0),
                                                    static_cast<std::int32_t>(d));
            for (std::size_t i = values.slotCodes.size(); i-- > 0;)
                names.itemNames[t].insert_or_assign(Db_ItemName(db, type, static_cast<std::int32_t>(i)),
                                                    static_cast<std::int32_t>(i));
        }
    }
}

// Moves the stored data numbers in one type's name index after rows shift. A positive delta moves
// every entry at or after position up by delta, and a zero delta changes nothing. A negative delta
// marks entries in the removed range with −1 and moves later ones down; e.g. position 3 and delta
// −2 turn 3 and 4 into −1 and 7 into 5.
void Db_ShiftStoredRows(int databaseIndex, std::int32_t type, std::int32_t position, std::int32_t delta)
{
    // Only database indexes 0 to 2, in DbNameIndexes order, and existing types are adjusted;
    // anything else returns with no change.
    if (databaseIndex < 0 || databaseIndex > 2)
        return;
    std::vector<std::unordered_map<std::string, std::int32_t>>& lists = DbNameIndexes[databaseIndex].dataNames;
    if (type < 0 || static_cast<std::size_t>(type) >= lists.size())
        return;
    const std::int64_t end = static_cast<std::int64_t>(position) - delta;
    // Shifted numbers are worked out in 64 bits and kept within int32.
    auto shifted = [delta](std::int32_t data) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(data) + delta, INT32_MIN, INT32_MAX));
    };
    for (auto& [name, data] : lists[static_cast<std::size_t>(type)]) {
        if (delta > 0) {
            if (data >= position)
                data = shifted(data);
        } else if (delta < 0) {
            if (data >= position && data < end)
                data = -1;
            else if (data >= end)
                data = shifted(data);
        }
    }
}
