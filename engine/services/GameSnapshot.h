#pragma once

// Game snapshots and their store: a saveable copy of everything a save file holds, one
// per save file the game touched, keyed by the file's full name, with the flags that say
// whether the copy is current, whether the file is known to be missing and whether the
// copy still has to be written.
//
// A snapshot owns no library handles: its members are plain value copies of the running
// game's (picture lists and system states hold handle numbers that belong to the running
// game), so a snapshot is never cleared with a releasing PicList_Clear nor destroyed
// through SysState_Destroy; it simply goes out of scope.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>

#include "data/Database.h"
#include "data/Random.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "picture/Picture.h"

struct GameSnapshot {
    MapState map;
    GameSystemState system;
    VariableStore variables;
    Game_Player player;
    PictureList pictures;
    Database variableDb;
    ReplayLog replay{ReplayLog::EmptyTag{}};

    // Default members, an empty picture list, the saved flag 0 and the variables pointing
    // at this snapshot's system state.
    GameSnapshot();
    GameSnapshot(const GameSnapshot& other);
    GameSnapshot& operator=(const GameSnapshot& other);
    GameSnapshot(GameSnapshot&&) = delete;
    GameSnapshot& operator=(GameSnapshot&&) = delete;
    // GameSnapshot_Destroy: the members go in the reverse order of the list above.
    ~GameSnapshot() = default;

    // Keeps DatabaseFormatVersion across the construction of a snapshot's Database.
    struct KeepDatabaseFormatVersion;

private:
    explicit GameSnapshot(KeepDatabaseFormatVersion&&);
};

// Points a snapshot's variables at its own system state (after every copy, read or reset).
void Snap_Relink(GameSnapshot& snapshot);

// Copies the running game into the snapshot: variables, system state, map state, player
// with followers, pictures (plain copies, no handle taken over), variable database; the
// variables then point at the snapshot's system state. The replay log is not captured.
void Snap_CaptureRunningGame(GameSnapshot& snapshot);

// Puts a snapshot back to a new one (every member fresh, saved flag 0, relinked).
void Snap_Reset(GameSnapshot& snapshot);

// Reads the components of a save at the SaveStreamCursor (just after the title and the
// version; the file's format and text flag already set) in the file's order: map with
// its events, system state, variables, player, pictures, variable database, replay log.
// Without applyToGame they go into the snapshot (a reset one; the running game is not
// touched), which is then relinked. With applyToGame they go into the running game,
// which is emptied first: music and sounds stopped, graphics released, the frame loop's
// PostLoadPending set, fonts and icons chosen again, a new system state, variables,
// player and pictures, in test play the common events read again, the databases loaded
// again; afterwards the map refreshes, the player takes its linked byte, the transition
// image and font faces come from the restored state. The readers stop at the end of the
// buffer and set the cursor's overrun flag; the caller tests it. True.
bool Snap_ApplyToGame(GameSnapshot& snapshot, bool applyToGame);

// Snapshots and flags are dropped only through SnapStore_Clear and SnapStore_Reset; the
// one store (Snapshots) goes with its destructor, SnapshotStore_Destroy, at program exit.
struct SnapshotStore {
    std::map<std::string, GameSnapshot> snapshots;
    std::map<std::string, bool> loaded;
    std::map<std::string, bool> missing;
    std::string currentName;
    std::map<std::string, std::int32_t> pending;
};

extern SnapshotStore Snapshots;

// The snapshot of a full name, created empty on first look-up.
GameSnapshot& SnapStore_Get(const std::string& fullName);
// A flag never set reads false (0).
bool SnapStore_IsLoaded(const std::string& fullName);
bool SnapStore_IsMissing(const std::string& fullName);
// Drops every snapshot and the loaded and missing flags; pending and currentName stay.
void SnapStore_Clear();
// Replaces the whole store by an empty one (each restart pass).
void SnapStore_Reset();
// Grows whenever snapshots and flags may have been dropped (SnapStore_Clear,
// SnapStore_Reset): while it stays the same, a snapshot and its loaded flag stay where
// they are, so a reference taken to them may be kept.
std::uint64_t SnapStore_Epoch();
