// The test play's reload of the game data: a game written by our writer is edited on disk
// while "running", and the reload brings the edits in (common events with their name
// index, the map) while the view keeps its scroll and the panorama is forgotten.

#include <gtest/gtest.h>

#include "PlayableGameWriter.h"
#include "app/AppInternal.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "engine/data/GameDataTestSupport.h"
#include "map/GameSystemState.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/MapUpdate.h"

namespace MD_FILE_LOCAL {

class MapReloadTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        BasicGameData_SetDefaults(BasicGameData);
        MapHooks_Reset();
        MapSoundHooks_Reset();
        saved_[0] = std::move(UserDatabase);
        saved_[1] = std::move(VariableDatabase);
        saved_[2] = std::move(SystemDatabase);
        savedEvents_ = std::move(CommonEventList);
        savedIndex_ = std::move(CommonEventNameIndex);
        Map_Current() = MapState{};
    }
    void TearDown() override
    {
        Map_Current() = MapState{};
        MapSoundHooks_Reset();
        SystemState.panorama = {-1, 0, 0};
        UserDatabase = std::move(saved_[0]);
        VariableDatabase = std::move(saved_[1]);
        SystemDatabase = std::move(saved_[2]);
        CommonEventList = std::move(savedEvents_);
        CommonEventNameIndex = std::move(savedIndex_);
        GameFolderTest::TearDown();
    }

    static GameData::MapDesc Map(int width)
    {
        GameData::MapDesc map;
        map.width = width;
        map.height = 15;
        return map;
    }

private:
    Database saved_[3];
    std::vector<CommonEvent> savedEvents_;
    std::map<std::string, std::int32_t> savedIndex_;
};

TEST_F(MapReloadTest, BringsTheEditsInAndKeepsTheScroll)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::SetMap(game, 1, "MapData/Map001.mps", Map(20));
    GameData::WritePlayableGame(folder_, game);
    ASSERT_EQ(Db_LoadAll(false), 1);
    ASSERT_EQ(CommonEv_LoadFile("BasicData/CommonEvent.dat"), 1);
    MapState& map = Map_Current();
    ASSERT_EQ(TileSetList_LoadFile(map.tileSetList), 1);
    Map_Load(1);
    ASSERT_EQ(map.mapData.header.width, 20);
    map.scrollX = 120;
    map.scrollY = 36;
    SystemState.panorama[0] = 4;

    // The author edits: a wider map, two parallel common events, a sound table.
    GameData::SetMap(game, 1, "MapData/Map001.mps", Map(30));
    GameData::CommonEventDesc always;
    always.name = "Clock";
    always.trigger = 0x03;
    GameData::CommonEventDesc named;
    named.name = "Clock";
    named.trigger = 0x03;
    game.commonEvents.events = {always, named};
    GameData::WritePlayableGame(folder_, game);
    static int refreshed = 0;
    refreshed = 0;
    MapSoundHooks.refreshTables = [] { ++refreshed; };

    Map_ReloadGameData();
    EXPECT_EQ(map.mapNumber, 1);
    EXPECT_EQ(map.mapData.header.width, 30);
    EXPECT_EQ(map.scrollX, 120);
    EXPECT_EQ(map.scrollY, 36);
    EXPECT_EQ(SystemState.panorama[0], -1);
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(CommonEventList.size(), 2u);
    // A later duplicate name wins.
    ASSERT_EQ(CommonEventNameIndex.size(), 1u);
    EXPECT_EQ(CommonEventNameIndex.at("Clock"), 1);
    // The auto-start slots are rebuilt from the new list, each running.
    ASSERT_EQ(map.autoStart.size(), 2u);
    EXPECT_EQ(map.autoStart[1].commonEventIndex, 1);
    EXPECT_EQ(map.autoStart[1].interpreters.size(), 1u);
    EXPECT_EQ(SystemDatabase.userDb, &UserDatabase);
    EXPECT_EQ(UserDatabase.variableDb, &VariableDatabase);
}

}  // namespace
