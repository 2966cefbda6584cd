// The data loaders read through the library's file layer, so a game whose data folder is
// packed into an archive loads the same as one on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "EventDataWriter.h"
#include "MdArchive_.h"
#include "MdFile.h"
#include "data/CommonEvent.h"
#include "data/MapData.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Reports;

class GameDataArchiveTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // The active stream functions are copied by value before archive access changes them, so
        // TearDown can hand the same table back and later tests read plain host files again.
        saved_ = *MdLib::GetActiveFileStreamFunctions();
        // Archive use is switched on with a null key and priority 0 before the stream functions
        // are set to null, so the loaders in these tests read through the archive layer.
        MdLib::InitializeArchiveAccess();
        MdLib::ConfigureArchiveUse(1);
        MdLib::ConfigureArchiveKey(nullptr);
        MdLib::ConfigureArchivePriority(0);
        MdLib::SetFileStreamFunctionsW(nullptr);
        // CommonEventList is global and is filled by CommonEv_LoadFile, so it is emptied here and
        // in TearDown to keep another test's entries out of the size checks.
        CommonEventList.clear();
    }
    void TearDown() override
    {
        // Archives are closed before the saved stream functions return and before the base class
        // deletes the folder that holds Data.mda.
        MdLib::CloseAllArchives();
        MdLib::SetFileStreamFunctionsW(&saved_);
        CommonEventList.clear();
        GameFolderTest::TearDown();
    }

    // Writes the game folder, packs its data folder into "Data.mda" beside it and removes
    // the folder, so that only the archive holds the files.
    void WritePackedGame(const GameData::GameFolderDesc& game)
    {
        GameData::WriteGameFolder(folder_, game);
        std::string error;
        // An ASSERT here returns only from this helper. The caller's check that the map file is
        // gone then fails too, because the folder was not removed.
        ASSERT_TRUE(MdArchiveTool::PackFolder(folder_ + "/Data", folder_ + "/Data.mda", {}, &error)) << error;
        std::filesystem::remove_all(folder_ + "/Data");
    }

    MdLib::FileStreamFunctions saved_{};
};

GameData::MapDesc SmallMap(bool scrambled)
{
    GameData::MapDesc map;
    map.file.scrambled = scrambled;
    map.file.seeds = {3, 0, 7};
    map.title = "倉庫";
    map.width = 2;
    map.height = 2;
    map.layers = {std::vector<std::int32_t>{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    GameData::EventDesc event;
    event.id = 4;
    event.name = "箱";
    map.events = {event};
    return map;
}

TEST_F(GameDataArchiveTest, MapsAndCommonEventsLoadFromTheArchive)
{
    GameData::GameFolderDesc game;
    game.maps = {{"MapData/Map001.mps", SmallMap(true)}};
    GameData::CommonEventFileDesc common;
    common.file.scrambled = true;
    common.file.seeds = {9, 8, 7};
    GameData::CommonEventDesc event;
    event.name = "共通";
    common.events = {event, event};
    game.commonEvents = common;
    WritePackedGame(game);
    ASSERT_FALSE(std::filesystem::exists(DataPath("MapData/Map001.mps")));

    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "MapData/Map001.mps"));
    EXPECT_EQ(map.header.title, "倉庫");
    // Layer cells are stored column by column. With height 2, cell x 1, y 0 is index 2 of {5, 6,
    // 7, 8}, which is 7.
    EXPECT_EQ(map.layers[1][1][0], 7);
    ASSERT_EQ(map.events.size(), 1u);
    EXPECT_EQ(map.events[0].name, "箱");

    ASSERT_EQ(CommonEv_LoadFile("BasicData/CommonEvent.dat"), 1);
    ASSERT_EQ(CommonEventList.size(), 2u);
    EXPECT_EQ(CommonEventList[1].name, "共通");
    EXPECT_EQ(CommonEventList[1].id, 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GameDataArchiveTest, ABrokenMemberCannotBeRenamedYetEndsTheProcess)
{
    GameData::MapDesc broken = SmallMap(true);
    GameData::GameFolderDesc game;
    game.maps = {{"Map002.mps", broken}};
    GameData::WriteGameFolder(folder_, game);
    std::vector<std::uint8_t> bytes = GameDataTest::ReadHostBytes(DataPath("Map002.mps"));
    // Byte 2 of the header is the check byte (97 in MapDataTest's hand-worked header), so flipping
    // a bit makes the scrambled member fail its check.
    bytes[2] ^= 0x10;
    GameDataTest::WriteHostBytes(DataPath("Map002.mps"), bytes);
    std::string error;
    ASSERT_TRUE(MdArchiveTool::PackFolder(folder_ + "/Data", folder_ + "/Data.mda", {}, &error)) << error;
    std::filesystem::remove_all(folder_ + "/Data");

    GTEST_FLAG_SET(death_test_style, "fast");   // the child reports into this folder
    EXPECT_EXIT(
        {
            MapData map;
            MapData_LoadFile(map, "Map002.mps");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ErrorLogBytes().find("Map002.mps が改竄されたか"), std::string::npos) << ErrorLogBytes();
    // The map tests see a loose file renamed, but the archive stays where it was after the child
    // exits.
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/Data.mda"));
}

}  // namespace
