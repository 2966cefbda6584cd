/*
 * Implements the snapshot's copy and reset rules and the global snapshot store. Every constructor,
 * copy, capture and reset ends in Snap_Relink, because copied variables would otherwise still
 * point at another snapshot's or the running game's system state. References handed out by the
 * store stay valid until SnapStore_Clear or SnapStore_Reset, and both of them advance the epoch.
 */
#include "services/GameSnapshot.h"

#include <utility>

SnapshotStore Snapshots;

namespace {
// Starts at 1 and only grows, once per clear or reset, so a caller holding an older value can tell
// that references may be stale.
std::uint64_t StoreEpoch = 1;
}

// Constructing a Database stamps the database format version with its default; the
// game's value (which decides how its definitions are read again) is put back.
struct GameSnapshot::KeepDatabaseFormatVersion {
    // Taken before any Database member is built and written back by the destructor afterwards.
    std::int32_t kept = DatabaseFormatVersion;
    ~KeepDatabaseFormatVersion() { DatabaseFormatVersion = kept; }
};

// The temporary helper lives until the delegated constructor has finished, so the Database member
// is built while the old version is held, and that version is restored afterwards.
GameSnapshot::GameSnapshot() : GameSnapshot(KeepDatabaseFormatVersion{}) {}

GameSnapshot::GameSnapshot(KeepDatabaseFormatVersion&&)
{
    SysState_Construct(system);
    system.savedFlag = 0;
    Snap_Relink(*this);
}

// The member copy leaves variables.systemState pointing at other's system state; the relink points
// it at this one.
GameSnapshot::GameSnapshot(const GameSnapshot& other)
    : map(other.map), system(other.system), variables(other.variables), player(other.player),
      pictures(other.pictures), variableDb(other.variableDb), replay(other.replay)
{
    Snap_Relink(*this);
}

GameSnapshot& GameSnapshot::operator=(const GameSnapshot& other)
{
    if (this != &other) {
        map = other.map;
        system = other.system;
        variables = other.variables;
        player = other.player;
        pictures = other.pictures;
        variableDb = other.variableDb;
        replay = other.replay;
    }
    Snap_Relink(*this);
    return *this;
}

void Snap_Relink(GameSnapshot& snapshot)
{
    snapshot.variables.systemState = &snapshot.system;
}

void Snap_CaptureRunningGame(GameSnapshot& snapshot)
{
    snapshot.variables = Var_GameStore();
    snapshot.system = SystemState;
    snapshot.map = Map_Current();
    snapshot.player = Player_Get();
    snapshot.pictures = Pictures;
    snapshot.variableDb = VariableDatabase;
    Snap_Relink(snapshot);
}

void Snap_Reset(GameSnapshot& snapshot)
{
    // Database() below stamps the format version; this helper puts the old value back when the
    // function returns.
    const GameSnapshot::KeepDatabaseFormatVersion keep;
    snapshot.map = MapState();
    SysState_Construct(snapshot.system);
    // The old variables are handed to Var_RecycleStore before the moved-from member gets a fresh
    // store.
    Var_RecycleStore(std::move(snapshot.variables));
    snapshot.variables = VariableStore();
    snapshot.player = Game_Player();
    snapshot.pictures = PictureList();
    snapshot.variableDb = Database();
    snapshot.replay = ReplayLog(ReplayLog::EmptyTag{});
    snapshot.system.savedFlag = 0;
    Snap_Relink(snapshot);
}

GameSnapshot& SnapStore_Get(const std::string& fullName)
{
    // try_emplace builds a snapshot only for a new name; std::map nodes never move, so the
    // reference holds until the entry is erased.
    return Snapshots.snapshots.try_emplace(fullName).first->second;
}

bool SnapStore_IsLoaded(const std::string& fullName)
{
    const auto found = Snapshots.loaded.find(fullName);
    return found != Snapshots.loaded.end() && found->second;
}

bool SnapStore_IsMissing(const std::string& fullName)
{
    const auto found = Snapshots.missing.find(fullName);
    return found != Snapshots.missing.end() && found->second;
}

void SnapStore_Clear()
{
    Snapshots.snapshots.clear();
    Snapshots.loaded.clear();
    Snapshots.missing.clear();
    ++StoreEpoch;
}

void SnapStore_Reset()
{
    // Unlike SnapStore_Clear, this also empties pending and currentName.
    Snapshots = SnapshotStore();
    ++StoreEpoch;
}

std::uint64_t SnapStore_Epoch()
{
    return StoreEpoch;
}
