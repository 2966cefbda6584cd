/*
 * Maps one 32-bit variable ID space onto every kind of value the interpreter reads or writes:
 * literal numbers, per-map and per-common-event self variables, numbered arrays, string variables,
 * random draws, system values and strings, character properties, and cells of the user, variable
 * and system databases. Var_GetInt, Var_SetInt, Var_GetString and Var_SetString test the ID
 * against the range bases in turn and dispatch to the matching storage; the forms without a store
 * act on the game store from Var_GameStore. Values held elsewhere are reached through the
 * installed hook set, and a missing hook gives a fixed default. Var_ResizeStore sizes the
 * common-self blocks from CommonEventList and the arrays from the system database. A map id in
 * mapOverride is used and cleared by the next Var_GetInt or Var_SetInt below the database range,
 * and Var_SetString also clears it.
 */
#include "interpreter/VariableStore.h"

#include <algorithm>
#include <limits>

#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EventCommand.h"
#include "data/Random.h"
#include "interpreter/InterpreterServices.h"
#include "messages/MessageCatalogue.h"

namespace {

// Copied in by VariableStore_SetSystemValueHooks. Each member is tested for null before it is
// called, so an empty set gives the defaults written at each use.
VariableStoreHooks Hooks;

// A map id from which no self variables are kept: the map list is indexed by map id,
// and a runaway id must not make it claim gigabytes.
constexpr std::int32_t MaxSelfVariableMapId = 999999;

// The system database keeps the sizes of the ten arrays in types 14 to 23.
constexpr std::int32_t ArraySizeFirstType = 14;
// Array sizes are read only from a system database with at least this many types.
constexpr std::int32_t ArraySizeMinTypes = 16;

// Basic game data below this compatibility version grow the variable database on reads.
constexpr std::uint16_t ReadGrowthVersionLimit = 319;

// Without a readSystemValue hook, indexes 0 to 143 read 0 and every other index reads -1.
constexpr std::int32_t SystemValueCount = 144;

std::int32_t ReadPageVariable(std::int32_t id)
{
    // Page conditions go through the same Var_GetInt path as the interpreter's reads, so such a
    // read also uses up a pending mapOverride.
    return Var_GetInt(id);
}

// The page-condition test reads variables through the store from the moment this file is
// linked into the program.
const bool PageReaderInstalled = (EventPage_SetVariableReader(&ReadPageVariable), true);

std::int32_t WrapToInt32(std::int64_t value)
{
    // Keeps the low 32 bits as a two's-complement int. Example: 2 * 1500000000 = 3000000000
    // becomes -1294967296.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

bool InRange(std::int32_t id, std::int32_t first, std::int32_t last)
{
    return id >= first && id <= last;
}

bool IsCommonSelfStringSlot(std::int32_t slot)
{
    // Common-self slots 5 to 9 hold strings, stored at index slot - 5 in commonSelfStrings. Every
    // other slot is numeric.
    return slot >= 5 && slot <= 9;
}

std::int32_t CurrentMapId()
{
    // -1 means no map: map-self reads then give 0, and map-self writes are dropped.
    return Hooks.currentMapId != nullptr ? Hooks.currentMapId() : -1;
}

// The map of map-event self variables for this access; the override is used up.
std::int32_t TakeMapId(VariableStore& store)
{
    const std::int32_t mapId = store.mapOverride != -1 ? store.mapOverride : CurrentMapId();
    store.mapOverride = -1;
    return mapId;
}

std::string Format(const char16_t* key, std::initializer_list<DbFormatArg> args)
{
    return Db_FormatText(MsgCat_Lookup(key), args);
}

std::string Decimal(std::int32_t value)
{
    return std::to_string(value);
}

// The database a cell ID addresses: the substitute stands in for the variable database.
Database* CellDatabase(const VarDbCell& cell, Database* substitute)
{
    // Only database 1 can be replaced; a substitute passed with any other database is ignored.
    if (cell.database == 1 && substitute != nullptr)
        return substitute;
    return Var_GameDatabase(cell.database);
}

const char16_t* NumberWriteRefusedKey(int database)
{
    // Chooses the message key by database: 0 for user, 1 for variable, and any other value for
    // system.
    switch (database) {
    case 0: return u"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    case 1: return u"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    default: return u"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    }
}

const char16_t* StringWriteRefusedKey(int database)
{
    switch (database) {
    case 0: return u"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    case 1: return u"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    default: return u"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    }
}

// Reads of the game's variable database below compatibility version 319 create the record
// they read (a missing type counting as -1 records is reported by the growth).
void GrowVariableDbForRead(const VarDbCell& cell)
{
    // Growth happens only when the basic game data has a compatibility value and it is below 319.
    // A read of record n then grows the type to n + 1 records.
    if (BasicGameData.values.size() <= BasicGameData_ValueCompatibility ||
        BasicGameData.values[BasicGameData_ValueCompatibility] >= ReadGrowthVersionLimit)
        return;
    if (cell.data >= Db_DataCount(VariableDatabase, cell.type))
        Db_EnsureDataCount(VariableDatabase, cell.type, cell.data + 1);
}

// Writes grow the type to the record written, whatever the version. False when the type
// does not exist (the growth has reported it).
bool GrowForWrite(Database& db, const VarDbCell& cell)
{
    // Example: writing record 7 of a type with 5 records grows it to 8. The count is checked again
    // because growing a missing type leaves it short.
    if (cell.data >= Db_DataCount(db, cell.type))
        Db_EnsureDataCount(db, cell.type, cell.data + 1);
    return Db_DataCount(db, cell.type) > cell.data;
}

// ---- character values ----

bool IsCharacterValueId(std::int32_t id)
{
    return InRange(id, VarId_CharacterBase, VarId_RelativeCharacterBase - 1);
}

// The character a character-value ID names; *missingValue receives what a read of a
// missing one answers (0 for a map event, -1 for a follower).
VarCharacter* FindCharacter(std::int32_t id, bool* isMapEvent, std::int32_t* k)
{
    // IDs below the party base name map events; the rest name party members. k is the offset from
    // the base divided by 10, and the value slot is id % 10.
    if (id < VarId_PartyCharacterBase) {
        *isMapEvent = true;
        *k = (id - VarId_CharacterBase) / 10;
        return Hooks.findMapEvent != nullptr ? Hooks.findMapEvent(*k) : nullptr;
    }
    *isMapEvent = false;
    *k = (id - VarId_PartyCharacterBase) / 10;
    return Hooks.findPartyMember != nullptr ? Hooks.findPartyMember(*k) : nullptr;
}

std::int32_t ReadCharacterValue(std::int32_t id)
{
    bool isMapEvent = false;
    std::int32_t k = 0;
    const VarCharacter* character = FindCharacter(id, &isMapEvent, &k);
    // A missing map event reads 0 and a missing party member reads -1.
    if (character == nullptr)
        return isMapEvent ? 0 : -1;
    switch (id % 10) {
    // Slots 0 and 1 give whole tiles by halving the half-tile coordinate with truncation toward
    // zero, so -3 gives -1.
    case 0: return character->HalfTileX() / 2;
    case 1: return character->HalfTileY() / 2;
    case 2: return character->HalfTileX();
    case 3: return character->HalfTileY();
    case 4: return character->Height();
    case 5: return character->HasShadowNumber() ? character->ShadowNumber() : 0;
    case 6: return character->Direction();
    case 7: return character->OffsetX();
    case 8: return character->OffsetY();
    default: return 0;   // slot 9 is a string
    }
}

void WriteCharacterValue(VariableStore& store, std::int32_t id, std::int32_t value)
{
    bool isMapEvent = false;
    std::int32_t k = 0;
    VarCharacter* character = FindCharacter(id, &isMapEvent, &k);
    // Writes to a missing character are dropped.
    if (character == nullptr)
        return;
    switch (id % 10) {
    // Whole tiles are stored doubled: writing 5 sets half-tile 10. The product is computed in 64
    // bits and then wrapped to int32.
    case 0: character->SetHalfTileX(WrapToInt32(std::int64_t{value} * 2)); break;
    case 1: character->SetHalfTileY(WrapToInt32(std::int64_t{value} * 2)); break;
    case 2: character->SetHalfTileX(value); break;
    case 3: character->SetHalfTileY(value); break;
    case 4: character->SetHeight(value); break;
    case 5: {
        if (isMapEvent)
            character->Refresh(1);
        if (!character->HasShadowNumber())
            break;
        // Only the low eight bits are kept, so 300 is stored as 44. Nothing is written when the
        // character has no shadow number.
        const auto shadow = static_cast<std::uint8_t>(value & 0xFF);
        character->SetShadowNumber(shadow);
        if (!isMapEvent && Hooks.recordPartyShadow != nullptr)
            Hooks.recordPartyShadow(store, k, shadow);
        break;
    }
    case 6: {
        if (isMapEvent)
            character->Refresh(1);
        // The value is clamped to 1..9. Without diagonals, odd directions become 2 for map events;
        // for party members, 1, 3 and 5 become 2 and 7 and 9 become 8. Direction 5 always ends as
        // 2.
        std::int32_t direction = std::clamp(value, 1, 9);
        if (!character->HasDiagonalDirections() && (direction & 1) != 0) {
            if (isMapEvent)
                direction = 2;
            else
                direction = direction < 7 ? 2 : 8;
        }
        if (direction == 5)
            direction = 2;
        character->SetDirection(direction);
        break;
    }
    // Shifts by the difference so that the offset ends at value. Example: offset 3 and value 10
    // shift by 7.
    case 7: character->ShiftBy(WrapToInt32(std::int64_t{value} - character->OffsetX()), 0); break;
    case 8: character->ShiftBy(0, WrapToInt32(std::int64_t{value} - character->OffsetY())); break;
    default: break;   // slot 9 takes strings only
    }
}

std::int32_t ReadSystemValue(VariableStore& store, std::int32_t index)
{
    if (Hooks.readSystemValue != nullptr)
        return Hooks.readSystemValue(store, index);
    // No system-value reader yet: the answer of a store without a system state.
    return index >= 0 && index < SystemValueCount ? 0 : -1;
}

}  // namespace

// ---- IDs ----

VarIdKind Var_ClassifyId(std::int32_t id)
{
    // Each test is reached only when id is at or above every earlier bound, so the cascade relies
    // on the bases rising in the order tested. IDs at or above the common-self range are
    // classified by the database that Var_DecodeDbCell finds.
    if (id < VarId_MapSelfBase)
        return VarIdKind::Literal;
    if (id < VarId_OldCommonSelfBase)
        return VarIdKind::MapSelf;
    if (id < VarId_RelativeCommonSelfBase)
        return VarIdKind::OldCommonSelf;
    if (id < VarId_ArrayBase)
        return VarIdKind::Nothing;
    if (id < VarId_StringBase)
        return VarIdKind::Array;
    if (id < VarId_StringBase + 1000000)
        return VarIdKind::String;
    if (id < VarId_RandomBase)
        return VarIdKind::Nothing;
    if (id < VarId_SystemValueBase)
        return VarIdKind::Random;
    if (id < VarId_SystemValueBase + 100000)
        return VarIdKind::SystemValue;
    if (id < VarId_PartyCharacterBase)
        return VarIdKind::MapEventValue;
    if (id < VarId_RelativeCharacterBase)
        return VarIdKind::PartyValue;
    if (id < VarId_SystemStringBase)
        return VarIdKind::Nothing;
    if (id < VarId_SystemStringBase + 100000)
        return VarIdKind::SystemString;
    if (id < VarId_CommonSelfBase)
        return VarIdKind::Nothing;
    if (id < VarId_CommonSelfBase + 1000000)
        return VarIdKind::CommonSelf;
    switch (Var_DecodeDbCell(id).database) {
    case 0: return VarIdKind::UserDb;
    case 1: return VarIdKind::VariableDb;
    case 2: return VarIdKind::SystemDb;
    default: return VarIdKind::Nothing;
    }
}

// Outside the three database ranges the default cell is returned, and callers treat a negative
// database as no cell. Each type spans a million IDs.
VarDbCell Var_DecodeDbCell(std::int32_t id)
{
    VarDbCell cell;
    std::int32_t base = 0;
    if (InRange(id, VarId_UserDbBase, VarId_VariableDbBase - 1)) {
        cell.database = 0;
        base = VarId_UserDbBase;
    } else if (InRange(id, VarId_VariableDbBase, VarId_VariableDbBase + 99999999)) {
        cell.database = 1;
        base = VarId_VariableDbBase;
    } else if (InRange(id, VarId_SystemDbBase, VarId_SystemDbBase + 99999999)) {
        cell.database = 2;
        base = VarId_SystemDbBase;
    } else {
        return cell;
    }
    cell.type = (id - base) / 1000000;
    // data is the hundreds of the last six digits of id and item its last two: last digits 012345
    // give data 123 and item 45.
    cell.data = (id % 1000000) / 100;
    cell.item = id % 100;
    return cell;
}

Database* Var_GameDatabase(int database)
{
    switch (database) {
    case 0: return &UserDatabase;
    case 1: return &VariableDatabase;
    case 2: return &SystemDatabase;
    default: return nullptr;
    }
}

// ---- the store ----

VariableStore::VariableStore() : VariableStore(nullptr) {}

VariableStore::VariableStore(GameSystemState* state) : systemState(state)
{
    // Sizes the store from the common event list and system database as they stand at
    // construction.
    Var_ResizeStore(*this);
}

VariableStore::~VariableStore() = default;

// Clears every list. It then builds a common-self block for each common event and the arrays from
// the system database. Map-self and string lists start empty and grow on writes.
void Var_ResizeStore(VariableStore& store)
{
    store.mapOverride = -1;
    store.mapSelf.clear();
    store.strings.clear();
    store.commonSelfStrings.clear();
    store.arrays = {};
    store.commonSelf = {};

    const std::size_t commonEvents = CommonEventList.size();
    store.commonSelf.assign(commonEvents, std::vector<std::int32_t>(VarStore_CommonSelfNumbers, 0));
    store.commonSelfStrings.assign(commonEvents, std::vector<std::string>(VarStore_CommonSelfStrings));
    store.arrays.assign(VarStore_ArrayCount, {});
    // Types 14 + i that a database of 16 to 23 types lacks leave their arrays empty.
    if (SystemDatabase.types.size() >= static_cast<std::size_t>(ArraySizeMinTypes)) {
        for (int i = 0; i < VarStore_ArrayCount; ++i) {
            const std::int32_t count = Db_DataCount(SystemDatabase, ArraySizeFirstType + i);
            // A type with no records, or a count of zero or less, leaves its array empty.
            if (count > 0)
                store.arrays[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(count), 0);
        }
    }
}

void Var_AppendCommonSelfBlocks(VariableStore& store, std::size_t count)
{
    // Each block is its own allocation: growing the outer list moves the block objects,
    // never their cells.
    while (store.commonSelf.size() < count)
        store.commonSelf.emplace_back(VarStore_CommonSelfNumbers, 0);
    while (store.commonSelfStrings.size() < count)
        store.commonSelfStrings.emplace_back(VarStore_CommonSelfStrings);
}

void VariableStore_Destroy(VariableStore& store)
{
    // Unlike Var_ResizeStore, this frees capacity and leaves no common-self blocks and no arrays.
    // Until Var_ResizeStore runs, reads of those give 0 or empty, common-self number writes are
    // dropped, and array writes report the size error.
    store.commonSelfStrings.clear();
    store.commonSelfStrings.shrink_to_fit();
    store.commonSelf.clear();
    store.commonSelf.shrink_to_fit();
    store.strings.clear();
    store.strings.shrink_to_fit();
    store.arrays.clear();
    store.arrays.shrink_to_fit();
    store.mapSelf.clear();
    store.mapSelf.shrink_to_fit();
}

VariableStore& Var_GameStore()
{
    // Built on the first call, and sized from the data loaded at that moment. Var_ResizeStore
    // resizes it after that data changes.
    static VariableStore store;
    (void)PageReaderInstalled;
    return store;
}

bool Var_IsNumericId(std::int32_t id)
{
    // Tests run in order and the first match decides. Up to 16000000, IDs below VarId_StringBase
    // are numeric except 1600005 to 1600009. String variables, common-self string slots, character
    // slot 9 and system strings are not numeric.
    if (id <= 16000000) {
        if (InRange(id, 1600005, 1600009))
            return false;
        if (id < VarId_StringBase)
            return true;
        if (InRange(id, VarId_CommonSelfBase, VarId_CommonSelfBase + 999999))
            return !IsCommonSelfStringSlot(id % 100);
        if (InRange(id, VarId_StringBase, VarId_StringBase + 999999))
            return false;
        if (InRange(id, VarId_CharacterBase, VarId_CharacterBase + 99999) && id % 10 == 9)
            return false;
        if (InRange(id, VarId_SystemStringBase, VarId_SystemStringBase + 99999))
            return false;
        return true;
    }
    // Above 16000000, the item's slot code decides: 1000 to 1999 is numeric. An unknown database
    // counts as numeric, while a missing type or item does not.
    const VarDbCell cell = Var_DecodeDbCell(id);
    const Database* db = Var_GameDatabase(cell.database);
    if (db == nullptr)
        return true;
    if (cell.type < 0 || static_cast<std::size_t>(cell.type) >= db->types.size())
        return false;
    const DbType& type = db->types[static_cast<std::size_t>(cell.type)];
    if (static_cast<std::size_t>(cell.item) >= type.slotCodes.size())
        return false;
    const std::int32_t code = type.slotCodes[static_cast<std::size_t>(cell.item)];
    return code >= 1000 && code <= 1999;
}

std::int32_t* Var_ResolveIntPointer(VariableStore& store, std::int32_t id, std::int32_t commonEvent)
{
    // Returns the address of a stored int for database cells, arrays and common-self numbers.
    // Nothing is grown, so null means the cell does not exist. Store addresses remain valid when
    // blocks are appended but not across Var_ResizeStore or VariableStore_Destroy, which replace
    // the lists.
    if (id > 16000000) {
        const VarDbCell cell = Var_DecodeDbCell(id);
        Database* db = Var_GameDatabase(cell.database);
        return db != nullptr ? Db_IntCellPointer(*db, cell.type, cell.data, cell.item) : nullptr;
    }
    if (InRange(id, VarId_ArrayBase, VarId_StringBase - 1)) {
        const auto array = static_cast<std::size_t>((id - VarId_ArrayBase) / 100000);
        const auto index = static_cast<std::size_t>(id % 100000);
        if (array < store.arrays.size() && index < store.arrays[array].size())
            return &store.arrays[array][index];
        return nullptr;
    }
    // Common-self IDs need the caller's common event; a negative one gives null.
    if (commonEvent < 0)
        return nullptr;
    if (InRange(id, 1600005, 1600009))
        return nullptr;
    std::int32_t event = -1;
    // The relative form takes its event from commonEvent, and the absolute form takes it from the
    // hundreds of the last six digits of id.
    if (InRange(id, VarId_RelativeCommonSelfBase, VarId_RelativeCommonSelfBase + 99))
        event = commonEvent;
    else if (InRange(id, VarId_CommonSelfBase, VarId_CommonSelfBase + 999999) && !IsCommonSelfStringSlot(id % 100))
        event = (id % 1000000) / 100;
    else
        return nullptr;
    const auto slot = static_cast<std::size_t>(id % 100);
    if (static_cast<std::size_t>(event) < store.commonSelf.size() && slot < store.commonSelf[static_cast<std::size_t>(event)].size())
        return &store.commonSelf[static_cast<std::size_t>(event)][slot];
    return nullptr;
}

std::int32_t* Var_ResolveIntPointer(std::int32_t id, std::int32_t commonEvent)
{
    return Var_ResolveIntPointer(Var_GameStore(), id, commonEvent);
}

// ---- reading and writing ----

std::int32_t Var_GetInt(VariableStore& store, std::int32_t id, Database* substitute)
{
    // Database reads leave mapOverride untouched.
    if (id >= VarId_UserDbBase) {
        const VarDbCell cell = Var_DecodeDbCell(id);
        if (cell.database < 0)
            return 0;
        if (cell.database == 1 && substitute == nullptr)
            GrowVariableDbForRead(cell);
        return Db_GetInt(*CellDatabase(cell, substitute), cell.type, cell.data, cell.item);
    }
    // Taken before any range test, so every read below the database range clears a pending
    // override, map-self or not.
    const std::int32_t mapId = TakeMapId(store);
    if (InRange(id, VarId_OldCommonSelfBase, VarId_RelativeCommonSelfBase - 1)) {
        Var_ShowError(MsgCat_Lookup(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                      Var_PositionText(), "");
        return 0;
    }
    // Literal IDs read as themselves: id 42 reads 42.
    if (id < VarId_MapSelfBase)
        return id;
    if (id < VarId_OldCommonSelfBase) {
        if (mapId < 0)
            return 0;
        const auto map = static_cast<std::size_t>(mapId);
        // Last five digits 01234 give event 123 and slot 4. A map, event or slot not yet written
        // reads 0.
        const auto event = static_cast<std::size_t>((id % 100000) / 10);
        const auto slot = static_cast<std::size_t>(id % 10);
        if (map >= store.mapSelf.size() || event >= store.mapSelf[map].size() || slot >= store.mapSelf[map][event].size())
            return 0;
        return store.mapSelf[map][event][slot];
    }
    if (InRange(id, VarId_CommonSelfBase, VarId_CommonSelfBase + 999999)) {
        const std::int32_t slot = id % 100;
        if (IsCommonSelfStringSlot(slot))
            return 0;
        // Last six digits 004507 give event 45 and slot 7. String slots and missing events read 0.
        const auto event = static_cast<std::size_t>((id % 1000000) / 100);
        if (event >= store.commonSelf.size() || static_cast<std::size_t>(slot) >= store.commonSelf[event].size())
            return 0;
        return store.commonSelf[event][static_cast<std::size_t>(slot)];
    }
    if (id < VarId_ArrayBase)
        return 0;
    if (id < VarId_StringBase) {
        const auto array = static_cast<std::size_t>((id - VarId_ArrayBase) / 100000);
        const auto index = static_cast<std::size_t>(id % 100000);
        if (array >= store.arrays.size() || index >= store.arrays[array].size())
            return 0;
        return store.arrays[array][index];
    }
    if (id < VarId_StringBase + 1000000) {
        Var_ShowError(Format(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d", {id}), Var_PositionText(), "");
        return -1;
    }
    if (id < VarId_RandomBase)
        return 0;
    if (id < VarId_SystemValueBase) {
        // Example: id = VarId_RandomBase + 9 gives range 10, so the result comes from the draw
        // modulo 10.
        const std::int32_t range = id - VarId_RandomBase + 1;
        return Rng_Generate(Rng_ModeDraw) % range;
    }
    if (id < VarId_CharacterBase)
        return ReadSystemValue(store, id - VarId_SystemValueBase);
    if (IsCharacterValueId(id))
        return ReadCharacterValue(id);
    return 0;
}

void Var_SetInt(VariableStore& store, std::int32_t id, std::int32_t value, Database* substitute)
{
    if (id >= VarId_UserDbBase) {
        const VarDbCell cell = Var_DecodeDbCell(id);
        if (cell.database < 0) {
            Var_ShowError(Format(u"格納先 %d 代入値 %d  変数処理:エラー、代入できません", {id, value}),
                          Var_PositionText(), "");
            return;
        }
        Database& db = *CellDatabase(cell, substitute);
        // The write is dropped when the type is missing.
        if (!GrowForWrite(db, cell))
            return;
        // A refused write is reported with the database's message and the target ID.
        if (!Db_SetInt(db, cell.type, cell.data, cell.item, value))
            Var_ShowError(MsgCat_Lookup(NumberWriteRefusedKey(cell.database)), Var_PositionText(),
                          Format(u"格納先 %d", {id}));
        return;
    }
    const std::int32_t mapId = TakeMapId(store);
    if (InRange(id, VarId_MapSelfBase, VarId_OldCommonSelfBase - 1)) {
        // Negative map ids and map ids above MaxSelfVariableMapId are dropped. Otherwise the map,
        // event and slot lists grow to hold the target, and new slots start at 0.
        if (mapId < 0 || mapId > MaxSelfVariableMapId)
            return;
        const auto map = static_cast<std::size_t>(mapId);
        const auto event = static_cast<std::size_t>((id % 100000) / 10);
        const auto slot = static_cast<std::size_t>(id % 10);
        if (store.mapSelf.size() <= map)
            store.mapSelf.resize(map + 1);
        auto& events = store.mapSelf[map];
        if (events.size() <= event)
            events.resize(event + 1);
        auto& slots = events[event];
        if (slots.size() <= slot)
            slots.resize(slot + 1, 0);
        slots[slot] = value;
        return;
    }
    if (InRange(id, VarId_CommonSelfBase, VarId_CommonSelfBase + 999999)) {
        const std::int32_t slot = id % 100;
        if (IsCommonSelfStringSlot(slot)) {
            Var_ShowError(MsgCat_Lookup(u"整数をコモンセルフの文字列域に代入しようとしました"), Var_PositionText(),
                          Decimal(id));
            return;
        }
        const auto event = static_cast<std::size_t>((id % 1000000) / 100);
        // Common-self numbers never grow: a write to an event without a block is dropped without a
        // message.
        if (event < store.commonSelf.size() && static_cast<std::size_t>(slot) < store.commonSelf[event].size())
            store.commonSelf[event][static_cast<std::size_t>(slot)] = value;
        return;
    }
    if (InRange(id, VarId_ArrayBase, VarId_StringBase - 1)) {
        // array is the hundred-thousands of the offset from VarId_ArrayBase, and index is the last
        // five digits of id.
        const std::int32_t array = (id - VarId_ArrayBase) / 100000;
        const std::int32_t index = id % 100000;
        if (static_cast<std::size_t>(array) < store.arrays.size()) {
            auto& cells = store.arrays[static_cast<std::size_t>(array)];
            if (static_cast<std::size_t>(index) < cells.size()) {
                cells[static_cast<std::size_t>(index)] = value;
                return;
            }
        }
        // The arrays never grow: the author is told which size to set.
        const std::string message =
            array == 0
                ? Format(u"エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください",
                         {index + 1})
                : Format(u"エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください",
                         {array, index + 1});
        // The message asks for a size of index + 1: index 250 asks for 251. Array 0 has its own
        // message, and other arrays get one that also names the array number.
        Var_ShowError(Var_PositionText(), message, Decimal(id));
        return;
    }
    // Every other ID below VarId_SystemValueBase, such as a string or random ID, is ignored
    // without a message.
    if (id < VarId_SystemValueBase)
        return;
    if (id < VarId_CharacterBase) {
        if (Hooks.writeSystemValue != nullptr)
            Hooks.writeSystemValue(store, id - VarId_SystemValueBase, value);
        return;
    }
    if (IsCharacterValueId(id))
        WriteCharacterValue(store, id, value);
}

std::string Var_GetString(VariableStore& store, std::int32_t id, Database* substitute)
{
    // Var_GetString never reads or clears mapOverride.
    if (InRange(id, VarId_OldCommonSelfBase, VarId_RelativeCommonSelfBase - 1)) {
        Var_ShowError(MsgCat_Lookup(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                      Var_PositionText(), "");
        return Var_ErrorString;
    }
    // Literal IDs, and IDs matched by no case below, give Var_ErrorString. A string or common-self
    // string slot that was never written gives an empty string instead.
    if (id < VarId_MapSelfBase)
        return Var_ErrorString;
    if (InRange(id, VarId_CommonSelfBase, VarId_CommonSelfBase + 999999) && IsCommonSelfStringSlot(id % 100)) {
        const auto event = static_cast<std::size_t>((id % 1000000) / 100);
        const auto index = static_cast<std::size_t>(id % 100 - 5);
        if (event >= store.commonSelfStrings.size() || index >= store.commonSelfStrings[event].size())
            return std::string();
        return store.commonSelfStrings[event][index];
    }
    if (InRange(id, VarId_StringBase, VarId_StringBase + 999999)) {
        const auto index = static_cast<std::size_t>(id - VarId_StringBase);
        return index < store.strings.size() ? store.strings[index] : std::string();
    }
    if (InRange(id, VarId_SystemStringBase, VarId_SystemStringBase + 99999))
        return Hooks.readSystemString != nullptr ? Hooks.readSystemString(id - VarId_SystemStringBase) : std::string();
    const VarDbCell cell = Var_DecodeDbCell(id);
    if (cell.database >= 0) {
        // As for numbers, a read of the variable database without a substitute may create the
        // record it reads.
        if (cell.database == 1 && substitute == nullptr)
            GrowVariableDbForRead(cell);
        return Db_GetString(*CellDatabase(cell, substitute), cell.type, cell.data, cell.item);
    }
    // Character slot 9 is the chip file; a missing character gives Var_ErrorString.
    if (IsCharacterValueId(id) && id % 10 == 9) {
        bool isMapEvent = false;
        std::int32_t k = 0;
        const VarCharacter* character = FindCharacter(id, &isMapEvent, &k);
        return character != nullptr ? character->ChipFile() : std::string(Var_ErrorString);
    }
    return Var_ErrorString;
}

void Var_SetString(VariableStore& store, std::int32_t id, Database* substitute, const std::string& text)
{
    // Cleared up front because no string target uses a map id.
    store.mapOverride = -1;
    if (InRange(id, VarId_OldCommonSelfBase, VarId_RelativeCommonSelfBase - 1)) {
        Var_ShowError(MsgCat_Lookup(u"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                      Var_PositionText(), "");
        return;
    }
    if (InRange(id, VarId_CommonSelfBase, VarId_CommonSelfBase + 999999)) {
        const std::int32_t slot = id % 100;
        if (!IsCommonSelfStringSlot(slot)) {
            Var_ShowError(MsgCat_Lookup(u"文字列をコモンセルフの整数域に代入しようとしました"), Var_PositionText(),
                          Format(u"格納先 %d", {id}));
            return;
        }
        const auto event = static_cast<std::size_t>((id % 1000000) / 100);
        const auto index = static_cast<std::size_t>(slot - 5);
        // Unlike common-self numbers, strings grow on demand: writing slot 7 of event 45 ensures
        // 46 blocks and 3 strings in the last one.
        if (store.commonSelfStrings.size() <= event)
            store.commonSelfStrings.resize(event + 1);
        auto& texts = store.commonSelfStrings[event];
        if (texts.size() <= index)
            texts.resize(index + 1);
        texts[index] = text;
        return;
    }
    if (InRange(id, VarId_StringBase, VarId_StringBase + 999999)) {
        const auto index = static_cast<std::size_t>(id - VarId_StringBase);
        // The string list grows to index + 1, with new entries empty.
        if (store.strings.size() <= index)
            store.strings.resize(index + 1);
        store.strings[index] = text;
        return;
    }
    if (InRange(id, VarId_SystemStringBase, VarId_SystemStringBase + 99999)) {
        if (Hooks.writeSystemString != nullptr)
            Hooks.writeSystemString(id - VarId_SystemStringBase, text);
        return;
    }
    const VarDbCell cell = Var_DecodeDbCell(id);
    if (cell.database >= 0) {
        Database& db = *CellDatabase(cell, substitute);
        if (!GrowForWrite(db, cell))
            return;
        if (!Db_SetString(db, cell.type, cell.data, cell.item, text))
            Var_ShowError(MsgCat_Lookup(StringWriteRefusedKey(cell.database)), Var_PositionText(),
                          Format(u"格納先 %d", {id}));
        return;
    }
    if (IsCharacterValueId(id)) {
        // Character slots other than 9 take no strings and are ignored without a message.
        if (id % 10 != 9)
            return;
        bool isMapEvent = false;
        std::int32_t k = 0;
        VarCharacter* character = FindCharacter(id, &isMapEvent, &k);
        if (character != nullptr)
            character->SetChipFileFromText(text);
        return;
    }
    // Every remaining ID, such as a literal, map-self, array, random or system-value ID, is
    // refused with a message naming the ID and the text.
    Var_ShowError(
        Format(u"格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", {id, text}),
        Var_PositionText(), "");
}

std::int32_t Var_GetInt(std::int32_t id, Database* substitute)
{
    // These four forms act on the game store from Var_GameStore.
    return Var_GetInt(Var_GameStore(), id, substitute);
}

void Var_SetInt(std::int32_t id, std::int32_t value, Database* substitute)
{
    Var_SetInt(Var_GameStore(), id, value, substitute);
}

std::string Var_GetString(std::int32_t id, Database* substitute)
{
    return Var_GetString(Var_GameStore(), id, substitute);
}

void Var_SetString(std::int32_t id, Database* substitute, const std::string& text)
{
    Var_SetString(Var_GameStore(), id, substitute, text);
}

// ---- services ----

void VariableStore_SetSystemValueHooks(const VariableStoreHooks& hooks)
{
    // Replaces the whole set; any member left null falls back to its default at each use.
    Hooks = hooks;
}

const VariableStoreHooks& VariableStore_Hooks()
{
    return Hooks;
}

void Var_ShowError(const std::string& first, const std::string& second, const std::string& third)
{
    Ev_ShowError(true, first, second, third);
}

std::string Var_PositionText()
{
    // The positionText hook is tried first, then Db_PositionText, and otherwise the text is empty.
    if (Hooks.positionText != nullptr)
        return Hooks.positionText();
    if (Db_PositionText != nullptr)
        return Db_PositionText();
    return std::string();
}
