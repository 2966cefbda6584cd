/*
 * Defines the three game database instances and the shape operations on them: moving, destroying,
 * counting, cell access and item layout. Both move operations and Db_MoveAssign go through
 * TakeFields, which hands over the type and definition lists and the three database references,
 * then empties the source. Cell access maps an item number to its slot code, and the code to a
 * number cell (1000 + k) or a string cell (2000 + k). Db_SetItemLayout rewrites those codes, so
 * pointers from Db_IntCellPointer taken before it may no longer match.
 */
#include "data/Database.h"

#include <algorithm>
#include <utility>

#include "data/DataFile.h"

Database UserDatabase;
Database VariableDatabase;
Database SystemDatabase;

namespace {

constexpr bool IsNumberCode(std::int32_t code)
{
    return code >= 1000 && code <= 1999;
}

constexpr bool IsStringCode(std::int32_t code)
{
    return code >= 2000 && code <= 2999;
}

void TakeFields(Database& db, Database& other)
{
    db.definitionsInStep = other.definitionsInStep;
    db.kind = other.kind;
    db.systemDb = other.systemDb;
    db.userDb = other.userDb;
    db.variableDb = other.variableDb;
    db.types = std::move(other.types);
    db.definitions = std::move(other.definitions);
    // A moved-from vector is only valid but unspecified, so the lists are cleared explicitly to
    // leave other empty; definitionsInStep and kind stay as they were.
    other.types.clear();
    other.definitions.clear();
    other.systemDb = nullptr;
    other.userDb = nullptr;
    other.variableDb = nullptr;
}

}  // namespace

// Every default construction, including the three game instances at start-up, resets these shared
// globals; the move constructor does not.
Database::Database()
{
    DatabaseFormatVersion = 193;
    DatabaseUsesSaveStream = 0;
}

Database::Database(Database&& other) noexcept
{
    TakeFields(*this, other);
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other)
        TakeFields(*this, other);
    return *this;
}

// Each element is destroyed before the lists are cleared, and shrink_to_fit then releases their
// storage.
void Db_Destroy(Database& db)
{
    for (DbType& type : db.types)
        DbType_Destroy(type);
    for (DbTypeDef& definition : db.definitions)
        DbTypeDef_Destroy(definition);
    db.types.clear();
    db.types.shrink_to_fit();
    db.definitions.clear();
    db.definitions.shrink_to_fit();
}

void Db_MoveAssign(Database& db, Database& other)
{
    if (&db != &other)
        TakeFields(db, other);
}

void DbData_CopyAssign(DbData& record, const DbData& other)
{
    if (&record == &other)
        return;
    record.numbers = other.numbers;
    record.strings = other.strings;
}

void DbData_Destroy(DbData& record)
{
    record.numbers.clear();
    record.numbers.shrink_to_fit();
    record.strings.clear();
    record.strings.shrink_to_fit();
}

void DbType_Destroy(DbType& type)
{
    type.slotCodes.clear();
    type.slotCodes.shrink_to_fit();
    type.records.clear();
    type.records.shrink_to_fit();
}

void DbTypeDef_Destroy(DbTypeDef& definition)
{
    // Assigning a default definition refills the lists with their one-element defaults (and 100
    // setting kinds); the clears that follow leave every list empty instead.
    definition = DbTypeDef();
    definition.dataNames.clear();
    definition.itemNames.clear();
    definition.itemSettingKinds.clear();
    definition.itemSettingTexts.clear();
    definition.itemSettingTextLists.clear();
    definition.itemSettingNumberLists.clear();
    definition.itemInitialValues.clear();
}

std::int32_t Db_DataCount(const Database& db, std::int32_t type)
{
    // A missing type answers -1 here but 0 in Db_ItemCount, so callers can tell a missing type
    // from an empty one only through this count.
    if (type < 0 || static_cast<std::size_t>(type) >= db.types.size())
        return -1;
    return static_cast<std::int32_t>(db.types[static_cast<std::size_t>(type)].records.size());
}

std::int32_t Db_ItemCount(const Database& db, std::int32_t type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= db.types.size())
        return 0;
    return static_cast<std::int32_t>(db.types[static_cast<std::size_t>(type)].slotCodes.size());
}

std::int32_t* Db_IntCellPointer(Database& db, std::int32_t type, std::int32_t data, std::int32_t item)
{
    if (type < 0 || data < 0 || item < 0 || static_cast<std::size_t>(type) >= db.types.size())
        return nullptr;
    DbType& values = db.types[static_cast<std::size_t>(type)];
    if (static_cast<std::size_t>(data) >= values.records.size() ||
        static_cast<std::size_t>(item) >= values.slotCodes.size())
        return nullptr;
    const std::int32_t code = values.slotCodes[static_cast<std::size_t>(item)];
    if (!IsNumberCode(code))
        return nullptr;
    // A file may name a cell beyond the numbers its records hold (codes need not be
    // consecutive); such a cell does not exist.
    std::vector<std::int32_t>& numbers = values.records[static_cast<std::size_t>(data)].numbers;
    // Example: slot code 1003 names number cell 3, which exists only when the record holds at
    // least four numbers.
    const auto cell = static_cast<std::size_t>(code - 1000);
    return cell < numbers.size() ? &numbers[cell] : nullptr;
}

void Db_SetItemLayout(Database& db, std::int32_t type, std::span<const std::int32_t> kinds,
                      std::span<const std::int32_t> initialValues)
{
    if (type < 0 || static_cast<std::size_t>(type) >= db.types.size())
        return;
    DbType& values = db.types[static_cast<std::size_t>(type)];
    const std::size_t n = kinds.size();
    const std::size_t old = values.slotCodes.size();

    // New items start with code 0, so an item whose kind is neither 1 nor 2 holds nothing unless
    // it already had a code.
    values.slotCodes.resize(n, 0);
    // Only an existing definition is resized; itemSettingKinds keeps its size.
    if (static_cast<std::size_t>(type) < db.definitions.size()) {
        DbTypeDef& definition = db.definitions[static_cast<std::size_t>(type)];
        definition.itemNames.resize(n);
        definition.itemSettingTexts.resize(n);
        definition.itemSettingTextLists.resize(n);
        definition.itemSettingNumberLists.resize(n);
        definition.itemInitialValues.resize(n, 0);
    }

    // Codes are renumbered from scratch on every call: kinds {1, 2, 1, 5} give 1000, 2000, 1001
    // and the fourth item's old code, or 0 if it is new.
    std::int32_t nextNumber = 1000;
    std::int32_t nextString = 2000;
    for (std::size_t i = 0; i < n; ++i) {
        if (kinds[i] == 1)
            values.slotCodes[i] = nextNumber++;
        else if (kinds[i] == 2)
            values.slotCodes[i] = nextString++;
    }

    // The new items' cells are placed by their codes: in a record that holds exactly its
    // old cells this is the same as appending them, and a record with stray extra cells
    // does not shift the new values away from their codes.
    for (DbData& record : values.records) {
        // Only items from the old count on are filled; with old 2 and n 4 just items 2 and 3 are
        // touched in each record.
        for (std::size_t i = old; i < n; ++i) {
            const std::int32_t code = values.slotCodes[i];
            if (IsNumberCode(code)) {
                const auto cell = static_cast<std::size_t>(code - 1000);
                if (record.numbers.size() <= cell)
                    record.numbers.resize(cell + 1, 0);
                // An item beyond initialValues gets 0.
                record.numbers[cell] = i < initialValues.size() ? initialValues[i] : 0;
            } else if (IsStringCode(code)) {
                const auto cell = static_cast<std::size_t>(code - 2000);
                if (record.strings.size() <= cell)
                    record.strings.resize(cell + 1);
                record.strings[cell].clear();
            }
        }
    }
}
