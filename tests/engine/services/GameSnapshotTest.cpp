// Game snapshots and the snapshot store: the variables-to-system link through copies and
// resets, the capture of the running game as plain copies, and the store's flags.
#include <gtest/gtest.h>

#include "data/Database.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "picture/Picture.h"
#include "services/GameSnapshot.h"

namespace MD_FILE_LOCAL {

// The store is reset before and after every test, so snapshots, flags, pending writes and the
// current name from one test never reach the next.
class GameSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { SnapStore_Reset(); }
    void TearDown() override { SnapStore_Reset(); }
};

// The variables point at the system state inside the same snapshot. A member-wise copy would leave
// that pointer on the source, so every check compares it against the holder's own system member.
TEST_F(GameSnapshotTest, EveryCopyAndResetKeepsTheVariablesOnItsOwnSystemState)
{
    GameSnapshot first;
    EXPECT_EQ(first.variables.systemState, &first.system);
    EXPECT_EQ(first.system.savedFlag, 0);
    // The source gets values that differ from the defaults, so the copy and assignment checks can
    // tell copied state from fresh state.
    first.system.savedFlag = 1;
    first.system.lastSaveSlot = 7;

    GameSnapshot copy(first);
    EXPECT_EQ(copy.variables.systemState, &copy.system);
    EXPECT_EQ(copy.system.lastSaveSlot, 7);

    GameSnapshot assigned;
    assigned = first;
    EXPECT_EQ(assigned.variables.systemState, &assigned.system);
    EXPECT_EQ(assigned.system.savedFlag, 1);

    // The reset puts the saved flag back to 0 and the last slot back to -1, and the variables stay
    // linked to the same object.
    Snap_Reset(assigned);
    EXPECT_EQ(assigned.variables.systemState, &assigned.system);
    EXPECT_EQ(assigned.system.savedFlag, 0);
    EXPECT_EQ(assigned.system.lastSaveSlot, -1);
}

TEST_F(GameSnapshotTest, MakingAndResettingASnapshotKeepsTheGamesDatabaseFormatVersion)
{
    // The fixture resets only the store, so this global is kept and restored by hand. 192 is a
    // value that any overwrite during construction, reset or store lookup would change.
    const std::int32_t kept = DatabaseFormatVersion;
    DatabaseFormatVersion = 192;
    {
        GameSnapshot snapshot;
        EXPECT_EQ(DatabaseFormatVersion, 192);
        Snap_Reset(snapshot);
        EXPECT_EQ(DatabaseFormatVersion, 192);
        // Asking for an unknown name makes the store create its snapshot, so construction inside
        // the store is checked as well.
        SnapStore_Get("Z:/g/Save/SaveData01.sav");
        EXPECT_EQ(DatabaseFormatVersion, 192);
    }
    DatabaseFormatVersion = kept;
}

TEST_F(GameSnapshotTest, CaptureCopiesTheRunningGameAndLeavesItAlone)
{
    // The running game's globals are saved here and put back at the end of the test.
    GameSystemState keptSystem = SystemState;
    const PictureList keptPictures = Pictures;
    SystemState.playTimeSeconds = 4321;
    Pictures.pictures.resize(2);
    Pictures.pictures[0].id = 3;
    Pictures.pictures[1].id = 9;
    Pictures.indexCount = 2;
    // Five followers, a count that a default player would not have.
    Player_Get().followers.resize(5);

    GameSnapshot& snapshot = SnapStore_Get("Z:/g/a.sav");
    Snap_CaptureRunningGame(snapshot);
    EXPECT_EQ(snapshot.system.playTimeSeconds, 4321);
    ASSERT_EQ(snapshot.pictures.pictures.size(), 2u);
    EXPECT_EQ(snapshot.pictures.pictures[1].id, 9);
    EXPECT_EQ(snapshot.pictures.indexCount, 2);
    EXPECT_EQ(snapshot.player.followers.size(), 5u);
    EXPECT_EQ(snapshot.variables.systemState, &snapshot.system);
    // The running game is untouched and still linked to its own state.
    EXPECT_EQ(Pictures.pictures.size(), 2u);
    EXPECT_EQ(SystemState.playTimeSeconds, 4321);
    // The snapshot's variables point at the snapshot's system, and the running store's variables
    // point elsewhere. This shows that the capture copied the objects rather than sharing them.
    EXPECT_NE(Var_GameStore().systemState, &snapshot.system);

    SystemState = keptSystem;
    Pictures = keptPictures;
}

TEST_F(GameSnapshotTest, StoreFlagsReadFalseUntilSetAndClearKeepsPendingWrites)
{
    // These names only serve as map keys here; no file is read.
    const std::string a = "Z:/g/Save/SaveData01.sav";
    const std::string b = "Z:/g/Save/SaveData02.sav";
    EXPECT_FALSE(SnapStore_IsLoaded(a));
    EXPECT_FALSE(SnapStore_IsMissing(a));
    GameSnapshot& first = SnapStore_Get(a);
    EXPECT_EQ(&SnapStore_Get(a), &first);   // one snapshot per name
    // The test writes the store's maps directly, so the Is functions are checked as plain lookups:
    // a name missing from a map reads false.
    Snapshots.loaded[a] = true;
    Snapshots.missing[b] = true;
    Snapshots.pending[a] = 1;
    Snapshots.currentName = b;
    EXPECT_TRUE(SnapStore_IsLoaded(a));
    EXPECT_TRUE(SnapStore_IsMissing(b));

    // Clear empties the snapshots and both flag maps but keeps the pending writes and the current
    // name; the Reset below empties those too.
    SnapStore_Clear();
    EXPECT_TRUE(Snapshots.snapshots.empty());
    EXPECT_FALSE(SnapStore_IsLoaded(a));
    EXPECT_FALSE(SnapStore_IsMissing(b));
    EXPECT_EQ(Snapshots.pending.at(a), 1);
    EXPECT_EQ(Snapshots.currentName, b);

    SnapStore_Reset();
    EXPECT_TRUE(Snapshots.pending.empty());
    EXPECT_TRUE(Snapshots.currentName.empty());
}

}  // namespace
