// The writer's starter game and the demo game's ground read back through the engine's own
// loaders: every file a start-up reads loads, and the values the program takes by number
// (the start map's file, the start place, the variable array sizes, the sound lists with
// their spare records) are where the player looks for them.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "EventDataWriter.h"
#include "PlayableGameWriter.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/MapData.h"
#include "data/TileSet.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

class PlayableGameTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        saved_[0] = std::move(UserDatabase);
        saved_[1] = std::move(VariableDatabase);
        saved_[2] = std::move(SystemDatabase);
        savedEvents_ = std::move(CommonEventList);
    }
    void TearDown() override
    {
        UserDatabase = std::move(saved_[0]);
        VariableDatabase = std::move(saved_[1]);
        SystemDatabase = std::move(saved_[2]);
        CommonEventList = std::move(savedEvents_);
        GameFolderTest::TearDown();
    }

private:
    Database saved_[3];
    std::vector<CommonEvent> savedEvents_;
};

TEST_F(PlayableGameTest, StarterGameLoadsWithTheValuesStartUpReads)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::CommonEventDesc event;
    event.name = "Hello";
    event.trigger = 0x21;
    game.commonEvents.events = {event};
    GameData::WritePlayableGame(folder_, game);

    BasicGameDataRecord basic;
    ASSERT_EQ(BasicGameData_LoadFile(basic, DataPath("BasicData/Game.dat"), false), 1);
    EXPECT_EQ(basic.options[3], 0);    // no MIDI module
    EXPECT_EQ(basic.options[4], 60);   // frames per second: frameUnits 1
    EXPECT_EQ(basic.values[BasicGameData_ValueGameWidth], 640);
    EXPECT_EQ(basic.values[BasicGameData_ValueGameHeight], 480);

    ASSERT_EQ(Db_LoadAll(false), 1);
    EXPECT_EQ(Db_GetString(SystemDatabase, 0, 0, 0), "MapData/Map000.mps");
    EXPECT_EQ(Db_GetInt(SystemDatabase, 0, 0, 3), 0);   // no looping
    for (int item = 0; item < 3; ++item)
        EXPECT_EQ(Db_GetInt(SystemDatabase, 7, 0, item), 0) << item;
    // 100 normal variables, 10 in each spare array.
    EXPECT_EQ(Db_DataCount(SystemDatabase, 14), 100);
    for (int type = 15; type <= 23; ++type)
        EXPECT_EQ(Db_DataCount(SystemDatabase, type), 10) << type;
    // Empty sound lists, plus the 10 spare records the loader adds.
    for (int type = 1; type <= 3; ++type)
        EXPECT_EQ(Db_DataCount(SystemDatabase, type), 10) << type;
    EXPECT_EQ(UserDatabase.types.size(), 1u);
    EXPECT_EQ(VariableDatabase.types.size(), 1u);

    ASSERT_EQ(CommonEv_LoadFile("BasicData/CommonEvent.dat"), 1);
    ASSERT_EQ(CommonEventList.size(), 1u);
    EXPECT_EQ(CommonEventList[0].name, "Hello");
    EXPECT_EQ(CommonEventList[0].trigger, 0x21);

    TileSetList tiles;
    ASSERT_EQ(TileSetList_LoadFileFrom(tiles, DataPath("BasicData/TileSetData.dat")), 1);
    EXPECT_EQ(tiles.tileSets.size(), 1u);

    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "MapData/Map000.mps"));
    EXPECT_EQ(map.header.width, 20);
    EXPECT_EQ(map.header.height, 15);
    EXPECT_TRUE(map.events.empty());
}

TEST_F(PlayableGameTest, ExtraFilesGoToTheDataFolderAndBesideIt)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::CommonEventDesc event;
    event.name = "Shipped";
    game.files = {{"Extra/notes.bin", {1, 2, 3}}};
    game.gameFolderFiles = {{"extra.common", GameData::BuildCommonExportFile({event}, true)}};
    GameData::WritePlayableGame(folder_, game);

    EXPECT_EQ(GameDataTest::ReadHostBytes(folder_ + "/Data/Extra/notes.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/Data/extra.common"));
    CommonEventList_Resize(2);
    ASSERT_EQ(CommonEv_InsertFromFile(folder_ + "/extra.common", 2), 1);
    EXPECT_EQ(CommonEventList[2].name, "Shipped");
}

}  // namespace
