// The current map: tile ids and passability on hand-built layers, loading a generated
// map file, and the map's save record (round trip, older versions, cuts, hostile sizes).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventDataWriter.h"
#include "MapTestSupport.h"
#include "data/Database.h"
#include "engine/data/GameDataTestSupport.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Query tests on the fixture's 20 x 15 map.
class MapQueryTest : public MapFixture {};

TEST_F(MapQueryTest, TileIdsWrapAndDecodeCells)
{
    MapState& map = Map_Current();
    // Cell values sit at layers[layer][column][row]; below 100000 the tile id is the value plus
    // 32.
    map.mapData.layers[0][19][0] = 5;
    map.mapData.layers[0][0][0] = 6;
    // Looping is off, to show the wrap does not depend on it.
    map.loopX = 0;
    EXPECT_EQ(Map_GetTileId(-1, 0, 0), 37);   // column 19, whatever the loop flags
    EXPECT_EQ(Map_GetTileId(40, 0, 0), 38);   // column 0

    // From 100000 up a value is decoded rather than offset: 100000 and 100001 give 0 and 250000
    // gives 1, while 99999 still gets 32 added and an empty cell reads 32.
    const std::pair<std::int32_t, int> cells[] = {
        {100000, 0}, {100001, 0}, {250000, 1}, {99999, 99999 + 32}, {0, 32},
    };
    for (const auto& [cell, id] : cells) {
        map.mapData.layers[1][3][3] = cell;
        // Half-tile position (6, 7) lies in cell (3, 3).
        EXPECT_EQ(Map_GetTileId(6, 7, 1), id) << cell;
    }
}

TEST_F(MapQueryTest, PassableBoundsNeedTwoColumns)
{
    // Position 39 is the last half column; the step needs columns 39 and 40, and 40 is off the
    // 40-wide map, while the half-tile query at 39 alone passes.
    EXPECT_FALSE(Map_IsPassable(39, 4, 2, 1, 0));
    EXPECT_TRUE(Map_IsHalfTilePassable(39, 4));
    EXPECT_FALSE(Map_IsPassable(4, -1, 2, 1, 0));
    // The same off-map step passes when the last argument is 1.
    EXPECT_TRUE(Map_IsPassable(4, -1, 2, 1, 1));
}

TEST_F(MapQueryTest, EdgesAndLayersBelow)
{
    // A layer-2 tile that asks for the layer below, over a tile blocked on its right.
    SetTile(2, 5, 5, 1, 0x200);
    SetTile(1, 5, 5, 2, 0x4);
    EXPECT_FALSE(Map_IsPassable(10, 9, 6, 1, 0));   // x even: the step leaves the tile right
    // Moving left does not cross the blocked right edge.
    EXPECT_TRUE(Map_IsPassable(10, 9, 4, 1, 0));
    // The same tile alone on layer 2 without 0x200 lets the step pass.
    SetTile(2, 5, 5, 1, 0);
    EXPECT_TRUE(Map_IsPassable(10, 9, 6, 1, 0));
}

TEST_F(MapQueryTest, QuarterModeRefusesWholeTileMovers)
{
    SetTile(0, 5, 5, 1, 0x20 | 0x1);   // only the bottom-right quarter is blocked
    // Row 10 is the tile's top half: the two top quarters are open for half-tile steps.
    EXPECT_TRUE(Map_IsPassable(10, 9, 2, 1, 0));
    // A mover of size 2 on the same tile is refused.
    EXPECT_FALSE(Map_IsPassable(10, 9, 2, 2, 0));
    // Row 11 meets the blocked quarter in column 11.
    EXPECT_FALSE(Map_IsPassable(10, 10, 2, 1, 0));
}

TEST_F(MapQueryTest, InvalidTileIdsBlock)
{
    // With the flag list cut to 10 words, tile id 33 (value 1 + 32) has no flag word, and such a
    // tile blocks both queries.
    Map_Current().tileFlags.resize(10);   // tile id 33 has no flag word
    Map_Current().mapData.layers[0][5][5] = 1;
    EXPECT_FALSE(Map_IsPassable(10, 9, 2, 1, 0));
    EXPECT_FALSE(Map_IsHalfTilePassable(10, 10));
}

TEST_F(MapQueryTest, TerrainTagsTakeTheLargerOfTheTopmostLayer)
{
    MapState& map = Map_Current();
    map.mapData.layers[2][5][5] = 1;
    map.mapData.layers[2][6][5] = 2;
    // Tags are indexed by tile id: values 1 and 2 are ids 33 and 34 with tags 3 and 5, and the
    // larger, 5, wins.
    map.terrainTags[33] = 3;
    map.terrainTags[34] = 5;
    EXPECT_EQ(Map_GetTerrainTag(11, 9), 5);   // cells (11, 10) and (12, 10)
    map.mapData.layers[0][3][3] = 3;
    map.terrainTags[35] = 4;
    EXPECT_EQ(Map_GetTerrainTag(6, 5), 4);    // only layer 0 tagged
    // With no map loaded (number -1), the tag is 0.
    map.mapNumber = -1;
    EXPECT_EQ(Map_GetTerrainTag(11, 9), 0);
}

TEST_F(MapQueryTest, CounterInFrontOfThePlayer)
{
    // Flag 0x80 on the layer-1 tile at cell (5, 5) marks a counter, found from half-tile (11, 10).
    SetTile(1, 5, 5, 1, 0x80);
    EXPECT_TRUE(Map_IsCounterAt(11, 10));
    EXPECT_FALSE(Map_IsCounterAt(20, 20));
    Map_Current().mapNumber = -1;
    // With no map loaded there is no counter.
    EXPECT_FALSE(Map_IsCounterAt(11, 10));
}

TEST_F(MapQueryTest, CellsFreeOfEvents)
{
    MapEventData record;
    record.id = 0;
    record.x = 3;
    record.y = 3;
    Map_Current().events.emplace_back(1, record);
    Game_Event& e = Map_Current().events[0];
    // Through 0, so the event can take up its cell.
    e.through = 0;
    // An event without a graphic leaves its cell free.
    EXPECT_TRUE(Map_IsCellFreeOfEvents(6, 6));   // no graphic
    e.pageGraphic = 1;
    // With a graphic, the event at tile (3, 3) takes half columns 6 and 7 on row 6, but not column
    // 8.
    EXPECT_FALSE(Map_IsCellFreeOfEvents(6, 6));
    EXPECT_FALSE(Map_IsCellFreeOfEvents(7, 6));
    EXPECT_TRUE(Map_IsCellFreeOfEvents(8, 6));
}

// ---- the save record ----

class MapSaveTest : public MapFixture {
protected:
    // Sets a distinct value in each saved part, from map number and scroll to events, zoom and
    // reserved values, so the round trip covers each of them.
    void FillMap()
    {
        MapState& map = Map_Current();
        map.mapNumber = 4;
        map.scrollX = 12;
        map.scrollY = -8;
        map.mapData.layers[0][1][2] = 77;
        // A value from the decoded range, so the record is seen to keep the stored value rather
        // than a tile id.
        map.mapData.layers[2][19][14] = 250003;
        map.baseTileFile = "base.png";
        map.autotileFiles[30] = "auto31.png";
        map.tileFlags = {1, 2, 3};
        MapEventData record;
        record.id = 0;
        record.x = 2;
        record.y = 4;
        map.events.emplace_back(4, record);
        // Sets the event's graphic file, read back as graphicFile.
        map.events[0].ResolveChipFile("npc.png");
        map.events[0].offsetX = 3;
        map.zoom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        map.reserved = {42};
    }

    std::vector<std::uint8_t> WriteMap()
    {
        // Each write starts a fresh stream and returns its bytes.
        StartWrite();
        EXPECT_TRUE(Map_SaveWriteEvents());
        return Written();
    }
};

TEST_F(MapSaveTest, RoundTripIsByteIdentical)
{
    FillMap();
    std::vector<std::uint8_t> bytes = WriteMap();
    // The map is reset to an empty 20 x 15 and cleared, so the read has to supply every value.
    ResetMap(20, 15);
    Map_Clear();
    StartRead(bytes, bytes.size());
    ASSERT_TRUE(Map_RestoreEvents(false));
    // The read consumes exactly the written bytes.
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    const MapState& map = Map_Current();
    EXPECT_EQ(map.mapNumber, 4);
    EXPECT_EQ(map.mapData.layers[2][19][14], 250003);
    ASSERT_EQ(map.events.size(), 1u);
    EXPECT_EQ(map.events[0].graphicFile, "npc.png");
    // Tile x 2 comes back as half-tile 4.
    EXPECT_EQ(map.events[0].posX, 4);
    // Writing the restored map again gives the same bytes.
    EXPECT_EQ(WriteMap(), bytes);
}

TEST_F(MapSaveTest, LayersLeftOutAreOneMarkAndComeBackEmpty)
{
    FillMap();
    MapHooks.leaveTileLayersOut = []() { return true; };
    // Static so the capture-less hook lambda can set it.
    static bool missing = false;
    MapHooks.setTileLayersMissing = [](bool value) { missing = value; };
    std::vector<std::uint8_t> bytes = WriteMap();
    // Map number, scroll x and y, width, height, then the single -1.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 20, bytes.begin() + 24),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    StartRead(bytes, bytes.size());
    ASSERT_TRUE(Map_RestoreEvents(false));
    // Reading the mark reports the layers missing and leaves them empty.
    EXPECT_TRUE(missing);
    EXPECT_EQ(Map_Current().mapData.layers[0][1][2], 0);
}

TEST_F(MapSaveTest, ASnapshotsMapIsWrittenAndReadWithoutTouchingTheRunningMap)
{
    FillMap();
    const std::vector<std::uint8_t> running = WriteMap();
    // A copy of the running map with a different number and scroll, written through the overload
    // that takes a map.
    MapState other = Map_Current();
    other.mapNumber = 9;
    other.scrollX = 0;
    StartWrite();
    ASSERT_TRUE(Map_SaveWriteEvents(other));
    std::vector<std::uint8_t> otherBytes = Written();
    EXPECT_NE(otherBytes, running);

    static int marks = 0;
    marks = 0;
    // Counts each missing-layers report; none is expected, since the layers are in the record.
    MapHooks.setTileLayersMissing = [](bool) { ++marks; };
    MapState target;
    StartRead(otherBytes, otherBytes.size());
    // A reload into a map that is not the running one loads no map file.
    ASSERT_TRUE(Map_RestoreEvents(target, true));
    EXPECT_EQ(target.mapNumber, 9);
    EXPECT_EQ(target.scrollX, 0);
    EXPECT_EQ(target.mapData.layers[2][19][14], 250003);
    ASSERT_EQ(target.events.size(), 1u);
    EXPECT_EQ(marks, 0);
    // The running map keeps its number and scroll, and writing it again gives the earlier bytes.
    EXPECT_EQ(Map_Current().mapNumber, 4);
    EXPECT_EQ(Map_Current().scrollX, 12);
    EXPECT_EQ(WriteMap(), running);
}

// A version-130 record written by hand: 1 x 1 map, 15 autotile names, 40 flag words,
// no events, the zoom values and no reserved values.
std::vector<std::uint8_t> Version130Record()
{
    using GameDataTest::Le32;
    std::vector<std::uint8_t> out;
    // Appends a value as four little-endian bytes.
    auto put = [&](std::int32_t v) {
        const auto b = Le32(v);
        out.insert(out.end(), b.begin(), b.end());
    };
    // Each name is its length including the terminating zero, then its bytes, then the zero.
    auto text = [&](const std::string& s) {
        put(static_cast<std::int32_t>(s.size() + 1));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    };
    put(2);                       // map number
    put(0);
    put(0);                       // scroll
    put(1);
    put(1);                       // 1 x 1
    // One cell for each of the three layers of the 1 x 1 map.
    put(5);
    put(6);
    put(7);                       // three cells
    text("base.png");
    for (int i = 0; i < 15; ++i)
        text("");
    // A count, then 40 flag words 1000 to 1039, so each word shows where it lands.
    put(40);
    for (int i = 0; i < 40; ++i)
        put(1000 + i);
    put(0);                       // no events
    // Eleven zoom values.
    for (int i = 0; i < 11; ++i)
        put(i);
    put(0);                       // no reserved values
    return out;
}

TEST_F(MapSaveTest, Version130GainsSixteenFlagWords)
{
    std::vector<std::uint8_t> bytes = Version130Record();
    SaveFormatVersion = 130;
    StartRead(bytes, bytes.size());
    ASSERT_TRUE(Map_RestoreEvents(false));
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    const std::vector<std::int32_t>& flags = Map_Current().tileFlags;
    // 40 + 16 = 56: the first 16 words stay, 16 zeros go in at 16 to 31, and old words 16 to 39
    // move to 32 to 55 (1016 at 32, 1039 at 55).
    ASSERT_EQ(flags.size(), 56u);
    EXPECT_EQ(flags[15], 1015);
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(flags[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_EQ(flags[32], 1016);
    EXPECT_EQ(flags[55], 1039);
    // The third cell value, 7, lands in layer 2.
    EXPECT_EQ(Map_Current().mapData.layers[2][0][0], 7);
}

TEST_F(MapSaveTest, RecordsCutAtEveryByteFail)
{
    FillMap();
    const std::vector<std::uint8_t> current = WriteMap();
    const std::pair<std::int32_t, std::vector<std::uint8_t>> records[] = {
        {9999, current},
        {130, Version130Record()},
    };
    for (const auto& [version, bytes] : records) {
        SaveFormatVersion = version;
        // Each length from 0 up is tried, one byte at a time within 400 bytes of either end and
        // every 13th byte in between; the complete record is never read.
        for (std::size_t n = 0; n < bytes.size(); n += (n < 400 || bytes.size() - n < 400 ? 1 : 13)) {
            std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            StartRead(cut, n);
            EXPECT_FALSE(Map_RestoreEvents(false)) << version << " " << n;
            // Each cut fails by running past the data, not through some other check.
            EXPECT_EQ(SaveStreamCursor.overrun, 1) << version << " " << n;
        }
    }
}

TEST_F(MapSaveTest, HostileSizesFailBeforeSizing)
{
    using GameDataTest::Concat;
    using GameDataTest::Le32;
    // Each record's sizes must be refused before any list is sized from them.
    const std::vector<std::vector<std::uint8_t>> records = {
        // 65536 x 65536 with the layers left out: far past the 4M-cell limit.
        Concat({Le32(1), Le32(0), Le32(0), Le32(65536), Le32(65536), Le32(-1)}),
        // 2000 x 2000 cells claimed, one given.
        Concat({Le32(1), Le32(0), Le32(0), Le32(2000), Le32(2000), Le32(5)}),
        // A side of 0 would make the queries divide by 0.
        Concat({Le32(1), Le32(0), Le32(0), Le32(0), Le32(15), Le32(-1)}),
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<std::uint8_t> bytes = records[i];
        StartRead(bytes, bytes.size());
        EXPECT_FALSE(Map_RestoreEvents(false)) << i;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << i;
        // Refused records leave the map's width at 20.
        EXPECT_EQ(Map_Current().mapData.header.width, 20) << i;
    }
}

TEST_F(MapSaveTest, MoreSavedEventsThanTheMapHasGrowsTheList)
{
    FillMap();
    std::vector<std::uint8_t> bytes = WriteMap();
    // The list is emptied, so the read must grow it to hold the saved event.
    Map_Current().events.clear();
    StartRead(bytes, bytes.size());
    ASSERT_TRUE(Map_RestoreEvents(false));
    ASSERT_EQ(Map_Current().events.size(), 1u);
    EXPECT_EQ(Map_Current().events[0].graphicFile, "npc.png");
    EXPECT_TRUE(maptest::ErrorLines.empty());   // the warning belongs to a reload
}

// ---- loading map files ----

class MapLoadTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        // A game folder with basic defaults, fresh services, hooks, map and player, and a one-type
        // map database in which record 1 names a map file and record 2 a file that is not written.
        GameFolderTest::SetUp();
        BasicGameData_SetDefaults(BasicGameData);
        Ev_ResetServices();
        MapHooks_Reset();
        Map_Current() = MapState{};
        Player_Reset();
        savedSystem_ = SystemDatabase;
        DbType type;
        // Item 0 the file name, items 1 to 4 numbers (3 the loop setting, 4 the panorama).
        type.slotCodes = {2000, 1000, 1001, 1002, 1003};
        type.records.assign(3, DbData{{0, 0, 0, 0}, {std::string()}});
        type.records[1].strings[0] = "MapData/Map001.mps";
        // numbers[2] is item 3, the loop setting; 3 is what gives loopX and loopY both 1 in the
        // first load test.
        type.records[1].numbers[2] = 3;
        type.records[2].strings[0] = "MapData/Missing.mps";
        SystemDatabase.types.assign(1, type);
    }

    void TearDown() override
    {
        SystemDatabase = savedSystem_;
        Map_Current() = MapState{};
        Ev_ResetServices();
        MapHooks_Reset();
        // The character-values test installs system value hooks, so they are cleared here.
        VariableStore_SetSystemValueHooks(VariableStoreHooks{});
        Player_Reset();
        GameFolderTest::TearDown();
    }

    Database savedSystem_;
};

TEST_F(MapLoadTest, LoadsTheMapAndBuildsItsEvents)
{
    GameData::MapDesc desc;
    desc.width = 20;
    desc.height = 15;
    // Tile set 1 from the list below supplies the base image and 40 flags.
    desc.tileSetIndex = 1;
    GameData::EventDesc event;
    event.id = 3;
    event.name = "door";
    event.x = 2;
    event.y = 4;
    // Tile (2, 4) with a half tile left gives half-tile (3, 8).
    event.pages[0].route.b[4] = 0x80;   // half a tile left
    desc.events.push_back(event);
    GameData::EventDesc twin;
    twin.id = 4;
    twin.name = "door";
    // A second event with the same name and id 4.
    desc.events.push_back(twin);
    GameDataTest::WriteHostBytes(DataPath("MapData/Map001.mps"), GameData::BuildMapFile(desc));

    MapState& map = Map_Current();
    map.tileSetList.tileSets.resize(2);
    map.tileSetList.tileSets[1].fileNames[0] = "tiles.png";
    map.tileSetList.tileSets[1].chipFlags.assign(40, 0x10);
    // Loading resets this scroll to 0.
    map.scrollX = 99;

    Map_Load(1);
    EXPECT_EQ(map.mapNumber, 1);
    EXPECT_EQ(map.baseTileFile, "tiles.png");
    // The flags come from tile set 1 and are also kept as the saved list.
    EXPECT_EQ(map.tileFlags.size(), 40u);
    EXPECT_EQ(map.loadedTileFlags, map.tileFlags);
    EXPECT_EQ(map.scrollX, 0);
    EXPECT_EQ(map.loopX, 1);
    EXPECT_EQ(map.loopY, 1);
    ASSERT_EQ(map.events.size(), 2u);
    EXPECT_EQ(map.events[0].characterId, 3);
    EXPECT_EQ(map.events[0].posX, 3);
    EXPECT_EQ(map.events[0].posY, 8);
    EXPECT_EQ(map.eventNames.at("door"), 4);   // the later event wins
}

TEST_F(MapLoadTest, MissingOrEmptyMapEndsTheGameAndKeepsTheMap)
{
    Map_Current().scrollX = 5;
    // Record 2 names a file that does not exist: the scene index becomes -1 and the map keeps its
    // scroll of 5.
    Map_Load(2);
    EXPECT_EQ(Ev_SceneIndex(), -1);
    EXPECT_EQ(Map_Current().mapNumber, -1);
    EXPECT_EQ(Map_Current().scrollX, 5);

    // Services are reset so the next failure sets the scene index afresh.
    Ev_ResetServices();
    GameData::MapDesc flat;
    // A width of 0 is refused like a missing file, and the header keeps its width of 20.
    flat.width = 0;
    flat.height = 15;
    GameDataTest::WriteHostBytes(DataPath("MapData/Map001.mps"), GameData::BuildMapFile(flat));
    Map_Load(1);
    EXPECT_EQ(Ev_SceneIndex(), -1);
    EXPECT_EQ(Map_Current().mapData.header.width, 20);
}

TEST_F(MapLoadTest, CharacterValuesReachTheMap)
{
    GameData::MapDesc desc;
    GameData::EventDesc event;
    event.id = 3;
    event.x = 5;
    event.y = 7;
    desc.events.push_back(event);
    GameDataTest::WriteHostBytes(DataPath("MapData/Map001.mps"), GameData::BuildMapFile(desc));
    Map_Load(1);
    // Installed after the load, the services read and write the loaded map's characters through
    // these variable numbers.
    Map_InstallServices();
    Player_Get().posX = 10;
    Player_Get().posY = 14;
    EXPECT_EQ(Var_GetInt(9100032), 10);   // event 3, half-tile x
    EXPECT_EQ(Var_GetInt(9100033), 14);
    EXPECT_EQ(Var_GetInt(9180002), 10);   // the player
    EXPECT_EQ(Var_GetInt(9180003), 14);
    EXPECT_EQ(Var_GetInt(9180060), -1);   // no sixth follower
    Var_SetInt(9100032, 12);
    // Writing the event's x variable moves the event itself.
    EXPECT_EQ(Map_Current().events[0].posX, 12);
    EXPECT_EQ(Ev_CurrentMapId(), 1);
    // Event id 3 resolves to the first map event.
    EXPECT_EQ(Ev_FindMapEvent(3), &Map_Current().events[0]);

    // A shadow number written to the player or a follower is kept in the game-system
    // state too (the low byte: 300 keeps 44); one written to an event is not.
    SystemState.partyDisplay = 0;
    SystemState.followerDisplay.assign(5, -1);
    Var_SetInt(9180005, 300);
    // Follower 2 is index 1 of the follower list.
    Var_SetInt(9180025, 3);   // follower 2
    Var_SetInt(9100035, 9);   // event 3
    EXPECT_EQ(SystemState.partyDisplay, 44);
    EXPECT_EQ(SystemState.followerDisplay, (std::vector<std::int32_t>{-1, 3, -1, -1, -1}));
}

}  // namespace
