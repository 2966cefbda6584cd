// The database commands in the whole program, run headless on a generated game.
//
// The variable and the user database hold type 0 "Items" of 10 records: item 0 "Price"
// (a number, record r holds 10 x (r + 1)), item 1 "Name" (a string, "N<r>"), data names
// Sword, Shield, Bow, Axe, Staff, Spear, Club, Whip, Wand, Orb.
//
// A run-once common event (compiled by the optimiser) runs, in its first frame:
//   variable Sword..: record 3 Price = 77, read back            -> V10 = 77
//   user "Items"/"Sword"/"Price" += 5 (by names)               -> user Sword 15
//   user "Shield" Price read by names                          -> V11 = 20
//   variable record 20 Price = 5 (the type grows to 21)        -> count V12 = 21
//   folder "csv" (10001/16); user records 0..2 to "csv/items.csv"; the file read into
//   user records 5..7 (so record 5 = Sword 15, 6 = Shield "N1", 7 = Bow 30)
//   5 records inserted at 2 of the variable type (26 records; Staff, record 4, is now 9)
//   variable "Staff" Price by its data name                    -> V13 = 50
//   the count again                                            -> V14 = 26
//   "csv/items.csv" copied to "csv/copy.csv" (10001/18)
//   the screen saved as "csv/screen.jpg" (10001/17, right after the folder): a baseline
//   JPEG of the whole 640 x 480 screen
//   user record 5 Price -> V15 = 15, record 7 Price -> V16 = 30, record 6 Name -> S0 "N1"
// and sets V1 = 1. A map event's parallel page, from V1 >= 1 on (the general forms),
// each frame:
//   variable record 0 Price = 111, read back                   -> V20 = 111
//   user "Items"/"Orb"/"Price" = 222 by names, read back        -> V21 = 222
//   variable "Staff" Price by its data name                     -> V23 = 50
//   variable record 40 Price = 7 (26 records grow to 41)        -> count V22 = 41
// The file: EF BB BF, "Price","Name", then 15,"N0", / 20,"N1", / 30,"N2", rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

using e2e::Command;
using e2e::NormalVariable;
using e2e::RunOnceAtStart;

constexpr std::int32_t ByType = 1 << 16;
constexpr std::int32_t ByData = 1 << 17;
constexpr std::int32_t ByItem = 1 << 18;
constexpr std::int32_t ByNames = ByType | ByData | ByItem;
constexpr std::int32_t Read = 1 << 12;
constexpr std::int32_t User = 2 << 8;
constexpr std::int32_t FirstString = 3000000;

void AddItems(GameData::DatabaseDesc& db)
{
    GameData::DbTypeValuesDesc values;
    values.slotCodes = {1000, 2000};
    for (int r = 0; r < 10; ++r)
        values.records.push_back({{10 * (r + 1)}, {"N" + std::to_string(r)}});
    GameData::DbTypeDefDesc definition;
    definition.typeName = "Items";
    definition.itemNames = {"Price", "Name"};
    definition.dataNames = {"Sword", "Shield", "Bow", "Axe", "Staff", "Spear", "Club", "Whip", "Wand", "Orb"};
    db.types = {values};
    db.definitions = {definition};
}

class DatabaseEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = e2e::MakeTempFolder("dbcmd");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { e2e::RemoveFolder(folder_); }

    std::filesystem::path folder_;
};

TEST_F(DatabaseEndToEndTest, CommonEventAndMapPageWorkOnTheDatabases)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    AddItems(game.variableDatabase);
    AddItems(game.userDatabase);

    game.commonEvents.events = {RunOnceAtStart(
        "Database", {
                        Command({250, 0, 3, 0, 0, 77}),
                        Command({250, 0, 3, 0, Read, NormalVariable(10)}),
                        Command({250, 0, 0, 0, (1 << 4) | User | ByNames, 5}, {"", "Items", "Sword", "Price"}),
                        Command({250, 0, 0, 0, User | Read | ByNames, NormalVariable(11)},
                                {"", "Items", "Shield", "Price"}),
                        Command({250, 0, 20, 0, 0, 5}),
                        Command({250, 0, -1, 0, Read, NormalVariable(12)}),
                        Command({10001, 16}, {"csv"}),
                        Command({10001, 17}, {"csv/screen.jpg"}),
                        Command({251, 0, 0, 0, User | (1 << 12), 3}, {"csv/items.csv"}),
                        Command({251, 0, 5, 0, User, 3}, {"csv/items.csv"}),
                        Command({252, 0, 2, 0, 0, 5}),
                        Command({250, 0, 0, 0, Read | ByData, NormalVariable(13)}, {"", "", "Staff", ""}),
                        Command({250, 0, -1, 0, Read, NormalVariable(14)}),
                        Command({10001, 18}, {"csv/items.csv>>csv/copy.csv"}),
                        Command({250, 0, 5, 0, User | Read, NormalVariable(15)}),
                        Command({250, 0, 7, 0, User | Read, NormalVariable(16)}),
                        Command({250, 0, 6, 1, User | Read, FirstString}),
                    })};

    GameData::EventDesc event;
    event.id = 0;
    event.x = 3;
    event.y = 3;
    GameData::PageDesc& page = event.pages.front();
    page.conditionHeader = 2;   // parallel
    page.conditionFlags[0] = 0x11;   // V1 >= 1
    page.conditionIds[0] = NormalVariable(1);
    page.conditionValues[0] = 1;
    page.commands = {
        Command({250, 0, 0, 0, 0, 111}),
        Command({250, 0, 0, 0, Read, NormalVariable(20)}),
        Command({250, 0, 0, 0, User | ByNames, 222}, {"", "Items", "Orb", "Price"}),
        Command({250, 0, 0, 0, User | Read | ByNames, NormalVariable(21)}, {"", "Items", "Orb", "Price"}),
        Command({250, 0, 0, 0, Read | ByData, NormalVariable(23)}, {"", "", "Staff", ""}),
        Command({250, 0, 40, 0, 0, 7}),
        Command({250, 0, -1, 0, Read, NormalVariable(22)}),
        GameData::CommandDesc{},
    };
    GameData::MapDesc map;
    map.events = {event};
    GameData::SetMap(game, 0, "MapData/Map000.mps", map);
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 10;
    options.steppedClock = true;
    const std::vector<std::int32_t> ids = {10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23};
    for (const std::int32_t id : ids)
        options.variables.push_back(NormalVariable(id));
    options.variables.push_back(FirstString);
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 10);
    const std::vector<std::uint8_t> errors = e2e::ReadBytes(folder_ / "Game_ErrorLog.txt");
    EXPECT_TRUE(errors.empty()) << std::string(errors.begin(), errors.end());

    const std::vector<std::string> expected = {"77", "20", "21", "50", "26", "15", "30",
                                               "111", "222", "41", "50", "N1"};
    ASSERT_EQ(result.variables.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(result.variables[k].second, expected[k]) << "variable " << result.variables[k].first;

    const std::vector<std::uint8_t> csv = e2e::ReadBytes(folder_ / "csv" / "items.csv");
    const std::string text(csv.begin(), csv.end());
    EXPECT_EQ(text, "\xEF\xBB\xBF\"Price\",\"Name\",\r\n15,\"N0\",\r\n20,\"N1\",\r\n30,\"N2\",\r\n");
    EXPECT_EQ(e2e::ReadBytes(folder_ / "csv" / "copy.csv"), csv);

    // The JPEG's start-of-frame segment (FF C0: length, precision, height, width).
    const std::vector<std::uint8_t> jpeg = e2e::ReadBytes(folder_ / "csv" / "screen.jpg");
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    int width = 0, height = 0;
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            height = jpeg[i + 5] * 256 + jpeg[i + 6];
            width = jpeg[i + 7] * 256 + jpeg[i + 8];
            break;
        }
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

}  // namespace
