#pragma once

// The variable store and the one integer variable-ID space of event scripts.
//
// Every value a script reads or writes is named by a signed 32-bit variable ID: literal
// numbers, self variables of map events and common events, the ten numeric variable
// arrays, string variables, random numbers, system values and strings, character values
// and the cells of the three databases. The VariableStore keeps the variables that belong
// to the running game and are not database cells; Var_GetInt, Var_SetInt, Var_GetString
// and Var_SetString read and write any ID, growing storage where the rules allow it and
// reporting misuse through the error window.
//
// The game has one store (Var_GameStore). The functions without a store argument act on
// it; the forms with a store argument act on the store given (snapshots, tests).
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Database;
struct GameSystemState;
struct VariableStore;

// ---- variable-ID ranges ----

inline constexpr std::int32_t VarId_MapSelfBase = 1000000;            // .. 1,499,999
inline constexpr std::int32_t VarId_RelativeMapSelfBase = 1100000;    // .. 1,199,999 as written in a command
inline constexpr std::int32_t VarId_OldCommonSelfBase = 1500000;      // .. 1,599,999, refused
inline constexpr std::int32_t VarId_RelativeCommonSelfBase = 1600000; // .. 1,699,999 as written in a command
inline constexpr std::int32_t VarId_ArrayBase = 2000000;              // .. 2,999,999
inline constexpr std::int32_t VarId_StringBase = 3000000;             // .. 3,999,999
inline constexpr std::int32_t VarId_RandomBase = 8000000;             // .. 8,999,999
inline constexpr std::int32_t VarId_SystemValueBase = 9000000;        // .. 9,099,999
inline constexpr std::int32_t VarId_CharacterBase = 9100000;          // .. 9,179,999 map events
inline constexpr std::int32_t VarId_PartyCharacterBase = 9180000;     // .. 9,189,999 player, followers
inline constexpr std::int32_t VarId_RelativeCharacterBase = 9190000;  // .. 9,199,999 as written in a command
inline constexpr std::int32_t VarId_SystemStringBase = 9900000;       // .. 9,999,999
inline constexpr std::int32_t VarId_CommonSelfBase = 15000000;        // .. 15,999,999
inline constexpr std::int32_t VarId_UserDbBase = 1000000000;          // .. 1,099,999,999
inline constexpr std::int32_t VarId_VariableDbBase = 1100000000;      // .. 1,199,999,999
inline constexpr std::int32_t VarId_SystemDbBase = 1300000000;        // .. 1,399,999,999

// Number of numeric variable arrays (array 0: the normal variables; 1 to 9: spare ones).
inline constexpr int VarStore_ArrayCount = 10;
// Numbers and strings of one common event's self variables (strings are slots 5 to 9).
inline constexpr int VarStore_CommonSelfNumbers = 100;
inline constexpr int VarStore_CommonSelfStrings = 5;

// What an ID names, as the store decodes it (relative IDs are rewritten by the
// interpreter before they reach the store; here they fall into the ranges they lie in).
enum class VarIdKind {
    Literal,          // below 1,000,000: the number itself
    MapSelf,          // 1,000,000 .. 1,499,999
    OldCommonSelf,    // 1,500,000 .. 1,599,999: every access is reported
    Array,            // 2,000,000 .. 2,999,999
    String,           // 3,000,000 .. 3,999,999
    Random,           // 8,000,000 .. 8,999,999
    SystemValue,      // 9,000,000 .. 9,099,999
    MapEventValue,    // 9,100,000 .. 9,179,999
    PartyValue,       // 9,180,000 .. 9,189,999
    SystemString,     // 9,900,000 .. 9,999,999
    CommonSelf,       // 15,000,000 .. 15,999,999
    UserDb,           // 1,000,000,000 .. 1,099,999,999
    VariableDb,       // 1,100,000,000 .. 1,199,999,999
    SystemDb,         // 1,300,000,000 .. 1,399,999,999
    Nothing,          // every other ID (1,600,000 .. 1,999,999, 4,000,000 .. 7,999,999, ...)
};
VarIdKind Var_ClassifyId(std::int32_t id);

// The fields of a database-cell ID (base + type * 1,000,000 + data * 100 + item).
struct VarDbCell {
    int database = -1;        // 0 user, 1 variable, 2 system database; -1: not a cell ID
    std::int32_t type = 0;
    std::int32_t data = 0;
    std::int32_t item = 0;
};
VarDbCell Var_DecodeDbCell(std::int32_t id);
// The game database of a cell (0 user, 1 variable, 2 system); null for another number.
Database* Var_GameDatabase(int database);

// ---- the store ----

struct VariableStore {
    // The game-system state through which system values are read and written.
    GameSystemState* systemState = nullptr;
    // Map id for map-event self variables in the next access; -1: the current map.
    std::int32_t mapOverride = -1;
    // [map id][event id][slot]; grows on writes only.
    std::vector<std::vector<std::vector<std::int32_t>>> mapSelf;
    // Exactly 10 arrays; their lengths are fixed at reset.
    std::vector<std::vector<std::int32_t>> arrays;
    std::vector<std::string> strings;
    // One block of 100 numbers and one list of (at least) 5 strings per common event.
    std::vector<std::vector<std::int32_t>> commonSelf;
    std::vector<std::vector<std::string>> commonSelfStrings;

    // Empty lists, the reference set, then Var_ResizeStore (sized from the common-event
    // list and the system database as they are now).
    VariableStore();
    explicit VariableStore(GameSystemState* state);
    VariableStore(const VariableStore&) = default;
    VariableStore(VariableStore&&) = default;
    VariableStore& operator=(const VariableStore&) = default;
    VariableStore& operator=(VariableStore&&) = default;
    ~VariableStore();
};

// The reset: map override -1, no self variables of maps, no strings; one block of 100
// zeros and 5 empty strings per common event; 10 arrays, array i sized to the data count
// of system-database type 14 + i when that type exists (empty otherwise).
void Var_ResizeStore(VariableStore& store);
void VariableStore_Destroy(VariableStore& store);

// Gives every common event up to count its self variables: whole blocks of 100 zeros and
// 5 empty strings are appended until both tables have count entries. Blocks already there
// keep their cells where they are, so the cell pointers of compiled commands (and of the
// copies the auto-start holder keeps) stay valid while common events are added at run
// time. Never shrinks.
void Var_AppendCommonSelfBlocks(VariableStore& store, std::size_t count);

// The game's one store (rebuilt by assigning a fresh VariableStore on every restart pass).
VariableStore& Var_GameStore();

// True when the ID names a number (literals included); false for string slots and
// string database items, and for database IDs whose type or item is missing.
bool Var_IsNumericId(std::int32_t id);

// A direct pointer to the integer cell an ID names, or null. commonEvent is the index of
// the common event whose commands are compiled (-1: none); it resolves 1,600,000 ..
// 1,600,099. Database IDs give the database's cell pointer (never creating records).
// A store pointer stays valid until the store is reset or replaced.
std::int32_t* Var_ResolveIntPointer(VariableStore& store, std::int32_t id, std::int32_t commonEvent);
std::int32_t* Var_ResolveIntPointer(std::int32_t id, std::int32_t commonEvent);

// ---- reading and writing ----
// substitute, when given, stands in for the variable database in 1,100,000,000 ..
// 1,199,999,999 (a save file's variable database); it is never grown by the reads.

std::int32_t Var_GetInt(VariableStore& store, std::int32_t id, Database* substitute = nullptr);
void Var_SetInt(VariableStore& store, std::int32_t id, std::int32_t value, Database* substitute = nullptr);
std::string Var_GetString(VariableStore& store, std::int32_t id, Database* substitute = nullptr);
void Var_SetString(VariableStore& store, std::int32_t id, Database* substitute, const std::string& text);

std::int32_t Var_GetInt(std::int32_t id, Database* substitute = nullptr);
void Var_SetInt(std::int32_t id, std::int32_t value, Database* substitute = nullptr);
std::string Var_GetString(std::int32_t id, Database* substitute = nullptr);
void Var_SetString(std::int32_t id, Database* substitute, const std::string& text);
inline void Var_SetString(std::int32_t id, const std::string& text) { Var_SetString(id, nullptr, text); }

// The answer of a string read through an ID that names no string.
inline constexpr const char Var_ErrorString[] = "<<ERROR>>";

// ---- save files ----

// Writes the store into the SaveStreamCursor (measuring only in its measure-only mode).
bool Var_WriteSave(const VariableStore& store);
// Reads the store from the SaveStreamCursor. With setSeed the random generator's seed is
// set from the record, otherwise the seed is skipped. False on bad data or when the
// record runs past the end (the cursor's overrun flag is then set); the store is changed
// only when the whole record was read and found sound.
bool Var_ReadSave(VariableStore& store, bool setSeed);
// Keeps a store's storage (its arrays' and texts' buffers) for the next Var_ReadSave to
// read into, in place of the storage kept before; the store is left empty.
void Var_RecycleStore(VariableStore&& store);

// The save format the component readers follow: the loaded save's version and text flag,
// set by the save reader before it calls them (140 and UTF-8 while a save is written).
// Below version 111 string lengths are 16-bit, below 125 texts carry the older control
// sequences; texts that are not UTF-8 are in the data code page. Before any save is read
// the version is SaveFormat_Unset, which every reader takes as the newest layout.
inline constexpr std::int16_t SaveFormat_Unset = 9999;
extern std::int16_t SaveFormatVersion;
extern bool SaveTextIsUtf8;

// ---- the services of other subsystems ----
//
// The store reaches the map's characters, the system values and strings, the running
// event's position text and the upgrade of old control sequences only through these
// hooks, so that those subsystems plug in here. A hook left null gives the failure or
// default answer of the subsystem it stands for.

// One character (a map event, the player or a follower) as the character values see it.
// Positions are in half tiles (2 per tile).
class VarCharacter {
public:
    virtual ~VarCharacter() = default;
    virtual std::int32_t HalfTileX() const = 0;
    virtual std::int32_t HalfTileY() const = 0;
    virtual void SetHalfTileX(std::int32_t value) = 0;
    virtual void SetHalfTileY(std::int32_t value) = 0;
    virtual std::int32_t Height() const = 0;
    virtual void SetHeight(std::int32_t value) = 0;
    // False when the character has no shadow-number byte (reads 0, writes nothing).
    virtual bool HasShadowNumber() const = 0;
    virtual std::uint8_t ShadowNumber() const = 0;
    virtual void SetShadowNumber(std::uint8_t value) = 0;
    virtual std::int32_t Direction() const = 0;
    virtual void SetDirection(std::int32_t value) = 0;
    // True when the character turns in 8 directions (the basic data selects them).
    virtual bool HasDiagonalDirections() const = 0;
    // Game_Character::Refresh.
    virtual void Refresh(std::int32_t mode) = 0;
    virtual std::int32_t OffsetX() const = 0;
    virtual std::int32_t OffsetY() const = 0;
    // Game_Character::ShiftBy: moves the pixel offsets by (dx, dy).
    virtual void ShiftBy(std::int32_t dx, std::int32_t dy) = 0;
    virtual std::string ChipFile() const = 0;
    // Sets the chip graphic from a text as Game_Character::ResolveChipFile does and raises
    // the chip-graphics reload flag of the runtime state.
    virtual void SetChipFileFromText(const std::string& text) = 0;
};

struct VariableStoreHooks {
    // The current map's id; -1 (the default) when no map is loaded.
    std::int32_t (*currentMapId)() = nullptr;
    // System value n (SysVar_Get); default: -1 outside 0 .. 143, else 0 (no system state).
    std::int32_t (*readSystemValue)(VariableStore& store, std::int32_t index) = nullptr;
    // SysVar_Set; default: nothing.
    void (*writeSystemValue)(VariableStore& store, std::int32_t index, std::int32_t value) = nullptr;
    // System string n (SysStr_Get); default: the empty string.
    std::string (*readSystemString)(std::int32_t index) = nullptr;
    // SysStr_Set; default: nothing.
    void (*writeSystemString)(std::int32_t index, const std::string& text) = nullptr;
    // The map event with this id on the current map; default: none.
    VarCharacter* (*findMapEvent)(std::int32_t eventId) = nullptr;
    // k = 0 the player, k >= 1 follower k; none beyond the followers. Default: none.
    VarCharacter* (*findPartyMember)(std::int32_t k) = nullptr;
    // Records a written shadow number of the player (k = 0) or follower k in the
    // game-system state. Default: nothing.
    void (*recordPartyShadow)(VariableStore& store, std::int32_t k, std::uint8_t value) = nullptr;
    // The running event's position text for error reports (Ev_PositionText); default "".
    std::string (*positionText)() = nullptr;
    // TextCode_UpgradeSequences for texts of saves older than version 125; default: the
    // text unchanged.
    std::string (*upgradeSequences)(const std::string& text) = nullptr;
};

// Replaces every hook (a default-constructed record restores the defaults).
void VariableStore_SetSystemValueHooks(const VariableStoreHooks& hooks);
const VariableStoreHooks& VariableStore_Hooks();

// Shows an error through the error window: three lines, in the order given.
void Var_ShowError(const std::string& first, const std::string& second, const std::string& third);
// The running event's position text (the hook's, or empty).
std::string Var_PositionText();
