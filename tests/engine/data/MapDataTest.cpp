/*
 * Drives MapData_LoadFile with map files that GameData::BuildMapFile writes into the base class's
 * temp data folder, and checks both the bytes written and the MapData that comes back. Hand-worked
 * byte layouts pin the format, and Dump turns a loaded map into text so a scrambled file can be
 * compared with its plain twin. The failure tests cover missing files, a wrong version, cut and
 * flipped bytes, hostile counts and a bad check byte, reading each message box from Reports(). A
 * load that fails on broken data leaves an empty map and one report, whereas a missing file leaves
 * the map unchanged.
 */
#include "data/MapData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "EventDataWriter.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Concat;
using GameDataTest::Le32;
using GameDataTest::ReadHostBytes;
using GameDataTest::Reports;
using GameDataTest::WriteHostBytes;

// This is the broken-map report text. Replace fills %s with the file name exactly as it was passed
// to the loader.
const char* const BrokenMapMessage = "エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。";

std::string Replace(std::string text, const std::string& value)
{
    // Only the first "%s" is replaced. A text without one gives npos, which std::string::replace
    // rejects by throwing std::out_of_range.
    text.replace(text.find("%s"), 2, value);
    return text;
}

// Every field of a loaded map as text, to compare two loads.
std::string Dump(const MapData& map)
{
    // Separators between fields keep adjacent numbers apart, so two dumps are equal only when
    // every listed field loaded the same.
    std::ostringstream out;
    out << map.header.title << '|' << map.header.tileSetIndex << '|' << map.header.width << '|' << map.header.height
        << '|' << map.header.eventCount << "\n";
    for (const MapLayer& layer : map.layers)
        for (const auto& column : layer)
            for (std::int32_t cell : column)
                out << cell << ',';
    out << "\n";
    for (const MapEventData& event : map.events) {
        out << event.id << '|' << event.name << '|' << event.x << '|' << event.y << '|' << event.pageCount << '|';
        for (std::uint8_t b : event.extraBytes)
            out << int(b) << ',';
        for (const EventPage& page : event.pages) {
            out << "\n  " << page.graphicNumber << '|' << page.graphicFile << '|';
            for (std::uint8_t b : page.options)
                out << int(b) << ',';
            out << int(page.conditionHeader) << '|';
            for (int k = 0; k < 4; ++k)
                out << int(page.conditionFlags[k]) << ':' << page.conditionIds[k] << ':' << page.conditionValues[k] << ',';
            out << int(page.route.b0) << int(page.route.b1) << int(page.route.b2) << int(page.route.b3)
                << int(page.route.b4) << int(page.route.b5) << '|';
            for (const MoveRouteCommand& c : page.route.commands) {
                out << int(c.code) << '(';
                for (std::int32_t a : c.args)
                    out << a << ',';
                out << c.text << ')';
            }
            out << page.commandCount << '|';
            for (const EventCommand& command : page.commands) {
                out << "[";
                for (std::int32_t a : command.args)
                    out << a << ',';
                out << int(command.indent) << ';';
                for (const std::string& s : command.strings)
                    out << s << ';';
                out << command.route.size() << ']';
            }
            for (std::uint8_t b : page.extraBytes)
                out << int(b) << ',';
        }
        out << "\n";
    }
    return out.str();
}

// Fields derive from the id so loaded events can be told apart. Id 3 gives x 6, y 4 and extra
// bytes {3, 1}, and its page 1 gets graphic number 31 and "Chara/three1.png".
GameData::EventDesc MakeEvent(std::int32_t id, const std::string& name, int pages = 1)
{
    GameData::EventDesc event;
    event.id = id;
    event.name = name;
    event.x = id * 2;
    event.y = id + 1;
    event.extraBytes = {static_cast<std::uint8_t>(id), 1};
    event.pages.assign(static_cast<std::size_t>(pages), GameData::PageDesc{});
    for (int p = 0; p < pages; ++p) {
        GameData::PageDesc& page = event.pages[static_cast<std::size_t>(p)];
        page.graphicNumber = id * 10 + p;
        page.graphicFile = "Chara/" + name + std::to_string(p) + ".png";
        GameData::CommandDesc talk;
        talk.args = {101};
        talk.strings = {"こんにちは " + name};
        GameData::CommandDesc move;
        move.args = {201, 0};
        move.indent = 1;
        move.route = GameData::RouteDesc{{1, 3, 3, 3, 0x21, 2}, {{1, {}, ""}, {40, {5, 6}, "se"}}};
        // Each page's script is a text command (101), a move command (201, indent 1) carrying its
        // own two-step route, and a default CommandDesc, which loads with args {-1}.
        page.commands = {talk, move, GameData::CommandDesc{}};
        page.route.commands = {{2, {}, ""}};
    }
    return event;
}

// The map of the shown case: 3 x 2 cells, five events (ids 5, 2, 3, 9, 2 in file order),
// event 3 with three pages whose second page carries start conditions.
GameData::MapDesc ShowcaseMap()
{
    GameData::MapDesc map;
    map.title = "始まりの村";
    map.tileSetIndex = 2;
    map.width = 3;
    map.height = 2;
    // Each cell holds layer * 100 + x * 10 + y, so its value tells where it was read from: layer
    // 2, x 1, y 0 holds 210.
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y)
                map.layers[static_cast<std::size_t>(layer)].push_back(layer * 100 + x * 10 + y);
    GameData::EventDesc three = MakeEvent(3, "three", 3);
    three.pages[1].conditionFlags = {0x21, 0x41, 0x61, 0x20};
    three.pages[1].conditionIds = {2000010, 1000001, 9190003, 0};
    three.pages[1].conditionValues = {7, 1100002, 12, 0};
    three.pages[1].conditionHeader = 1;
    // Two events share id 2, so the sorted order can be checked to keep equal ids in file order.
    map.events = {MakeEvent(5, "five"), MakeEvent(2, "twoA"), three, MakeEvent(9, "nine", 2), MakeEvent(2, "twoB")};
    return map;
}

class MapFileTest : public GameDataTest::GameFolderTest {
protected:
    void WriteMap(const std::string& name, const GameData::MapDesc& map)
    {
        WriteHostBytes(DataPath(name), GameData::BuildMapFile(map));
    }
};

TEST_F(MapFileTest, HandWorkedSmallMap)
{
    GameData::MapDesc desc;
    desc.title = "T";
    desc.tileSetIndex = 1;
    desc.width = 1;
    desc.height = 1;
    desc.layers = {std::vector<std::int32_t>{10}, {20}, {30}};
    const std::vector<std::uint8_t> bytes = GameData::BuildMapFile(desc);
    // Body sum: 'f' 102 + 2 + 'T' 84 + 1 + 1 + 1 + 10 + 20 + 30 + file end 0x66 = 353 -> 97.
    const std::vector<std::uint8_t> expected = Concat({
        {0, 0, 97, 0, 0, 0, 0, 0, 0, 0, 'Z', 'E', 'L', 'K', 'M', 0, 'U', 0, 0, 0},
        Le32(0), {'f'}, Le32(2), {'T', 0}, Le32(1), Le32(1), Le32(1), Le32(0),
        Le32(10), Le32(20), Le32(30), {0x66},
    });
    // The writer must produce the hand-written bytes before the loader sees them, so a writer
    // change cannot hide behind a matching loader change.
    ASSERT_EQ(bytes, expected);
    WriteHostBytes(DataPath("Small.mps"), bytes);
    MapData map;
    // The name is relative to the data folder set by the base class.
    ASSERT_TRUE(MapData_LoadFile(map, "Small.mps"));
    EXPECT_EQ(map.header.title, "T");
    EXPECT_EQ(map.header.tileSetIndex, 1);
    ASSERT_EQ(map.layers.size(), 3u);
    EXPECT_EQ(map.layers[0][0][0], 10);
    EXPECT_EQ(map.layers[1][0][0], 20);
    EXPECT_EQ(map.layers[2][0][0], 30);
    EXPECT_TRUE(map.events.empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MapFileTest, HandWorkedEventRecord)
{
    GameData::EventDesc event;
    event.id = 7;
    event.name = "e";
    event.x = 1;
    event.y = 2;
    event.extraBytes = {9};
    GameData::ByteWriter page;
    // The page is written separately with the same flag, so its bytes can be spliced into the
    // expected event record.
    GameData::WritePage(page, event.pages[0], true);
    GameData::ByteWriter out;
    GameData::WriteEvent(out, event, true);
    // Separator, 4 unused bytes, id, name, x, y, page count, extra count and bytes, the
    // pages, end byte.
    const std::vector<std::uint8_t> expected = Concat({
        {0x6F}, {0, 0, 0, 0}, Le32(7), Le32(2), {'e', 0}, Le32(1), Le32(2), Le32(1), Le32(1), {9},
        page.Data(), {0x70},
    });
    // The name is written as a length that counts its NUL, here 2 for "e", followed by the text
    // and the NUL.
    EXPECT_EQ(out.Data(), expected);
}

TEST_F(MapFileTest, ScrambledMapLoadsEqualToItsPlainTwin)
{
    GameData::MapDesc plain = ShowcaseMap();
    plain.file.seeds = {3, 0, 7};
    GameData::MapDesc scrambled = plain;
    scrambled.file.scrambled = true;
    WriteMap("MapData/Plain.mps", plain);
    WriteMap("MapData/Scrambled.mps", scrambled);
    const std::vector<std::uint8_t> plainBytes = ReadHostBytes(DataPath("MapData/Plain.mps"));
    const std::vector<std::uint8_t> scrambledBytes = ReadHostBytes(DataPath("MapData/Scrambled.mps"));
    ASSERT_EQ(plainBytes.size(), scrambledBytes.size());
    // Scrambling keeps the size. Only bytes from offset 20 on are compared, after the 20-byte
    // header.
    EXPECT_FALSE(std::equal(plainBytes.begin() + 20, plainBytes.end(), scrambledBytes.begin() + 20));

    MapData fromPlain;
    MapData fromScrambled;
    ASSERT_TRUE(MapData_LoadFile(fromPlain, "MapData/Plain.mps"));
    ASSERT_TRUE(MapData_LoadFile(fromScrambled, "MapData/Scrambled.mps"));
    // Equal dumps show that the scrambled file loads to exactly the plain map.
    EXPECT_EQ(Dump(fromPlain), Dump(fromScrambled));
    EXPECT_TRUE(Reports().empty());

    // Events come out by ascending id, equal ids in file order.
    const MapData& map = fromScrambled;
    ASSERT_EQ(map.events.size(), 5u);
    EXPECT_EQ(map.events[0].name, "twoA");
    EXPECT_EQ(map.events[1].name, "twoB");
    EXPECT_EQ(map.events[2].id, 3);
    EXPECT_EQ(map.events[3].id, 5);
    EXPECT_EQ(map.events[4].id, 9);
    EXPECT_EQ(map.header.title, "始まりの村");
    EXPECT_EQ(map.header.eventCount, 5);

    // Event 3's second page has the written conditions.
    const MapEventData& three = map.events[2];
    ASSERT_EQ(three.pages.size(), 3u);
    EXPECT_EQ(three.pageCount, 3);
    const EventPage& page = three.pages[1];
    EXPECT_EQ(page.conditionHeader, 1);
    EXPECT_EQ(page.conditionFlags, (std::array<std::uint8_t, 4>{0x21, 0x41, 0x61, 0x20}));
    EXPECT_EQ(page.conditionIds, (std::array<std::int32_t, 4>{2000010, 1000001, 9190003, 0}));
    EXPECT_EQ(page.conditionValues, (std::array<std::int32_t, 4>{7, 1100002, 12, 0}));
    EXPECT_EQ(page.graphicNumber, 31);
    EXPECT_EQ(page.graphicFile, "Chara/three1.png");
    // A page written without conditions loads each flag as 0x20.
    EXPECT_EQ(three.pages[0].conditionFlags, (std::array<std::uint8_t, 4>{0x20, 0x20, 0x20, 0x20}));
    // Its script: the text, the move route with its own route, the end code.
    ASSERT_EQ(page.commands.size(), 3u);
    EXPECT_EQ(page.commands[0].strings, (std::vector<std::string>{"こんにちは three"}));
    // The move command keeps indent 1 and its own route, whose b4 byte is the 0x21 given in
    // MakeEvent.
    EXPECT_EQ(page.commands[1].indent, 1);
    ASSERT_EQ(page.commands[1].route.size(), 1u);
    EXPECT_EQ(page.commands[1].route[0].b4, 0x21);
    ASSERT_EQ(page.commands[1].route[0].commands.size(), 2u);
    EXPECT_EQ(page.commands[1].route[0].commands[1].text, "se");
    EXPECT_EQ(page.commands[2].args, (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(three.x, 6);
    EXPECT_EQ(three.extraBytes, (std::vector<std::uint8_t>{3, 1}));
}

TEST_F(MapFileTest, LayerCellsAreStoredColumnByColumn)
{
    GameData::MapDesc desc = ShowcaseMap();
    desc.title = "";
    desc.events.clear();
    WriteMap("Order.mps", desc);
    const std::vector<std::uint8_t> bytes = ReadHostBytes(DataPath("Order.mps"));
    // Layer 0 starts after header 20, int32 4, version 1, empty title 5, four int32 16.
    const std::size_t layerAt = 46;
    const std::int32_t fileOrder[] = {0, 1, 10, 11, 20, 21};   // (0,0) (0,1) (1,0) (1,1) (2,0) (2,1)
    // Cell k of layer 0 sits 4 * k bytes after offset 46, as a little-endian int32.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + layerAt + 4 * k, bytes.begin() + layerAt + 4 * k + 4),
                  Le32(fileOrder[k]));
    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "Order.mps"));
    ASSERT_EQ(map.layers.size(), 3u);
    // The loaded layer is indexed [x][y]: 3 columns of 2 cells for this 3 by 2 map.
    ASSERT_EQ(map.layers[0].size(), 3u);
    ASSERT_EQ(map.layers[0][0].size(), 2u);
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(map.layers[layer][x][y], layer * 100 + x * 10 + y);
}

TEST_F(MapFileTest, WithoutLayerDataEveryCellIsEmpty)
{
    GameData::MapDesc desc = ShowcaseMap();
    // Without layer data the loader still sizes three layers of width by height cells, here 4
    // columns of 5, each holding MapData_EmptyCell.
    desc.writeLayers = false;
    desc.width = 4;
    desc.height = 5;
    WriteMap("NoLayers.mps", desc);
    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "NoLayers.mps"));
    ASSERT_EQ(map.layers.size(), 3u);
    for (const MapLayer& layer : map.layers) {
        ASSERT_EQ(layer.size(), 4u);
        for (const auto& column : layer) {
            ASSERT_EQ(column.size(), 5u);
            for (std::int32_t cell : column)
                EXPECT_EQ(cell, MapData_EmptyCell);
        }
    }
    // Events after the absent layer data still load.
    EXPECT_EQ(map.events.size(), 5u);
}

TEST_F(MapFileTest, TextsInTheDataCodePage)
{
    GameData::MapDesc desc = ShowcaseMap();
    // The texts are written in the data code page instead of UTF-8, yet they load equal to the
    // same literals as the UTF-8 file.
    desc.file.utf8 = false;
    WriteMap("Sjis.mps", desc);
    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "Sjis.mps"));
    EXPECT_EQ(map.header.title, "始まりの村");
    EXPECT_EQ(map.events[2].pages[0].commands[0].strings[0], "こんにちは three");
}

TEST_F(MapFileTest, FindEventIndex)
{
    WriteMap("Find.mps", ShowcaseMap());
    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "Find.mps"));
    // The search runs over the sorted events. Id 2 is held by twoA at 0 and twoB at 1 and answers
    // 0, id 9 is last at 4, and the absent id 4 gives -1.
    EXPECT_EQ(MapData_FindEventIndex(map, 2), 0);
    EXPECT_EQ(MapData_FindEventIndex(map, 9), 4);
    EXPECT_EQ(MapData_FindEventIndex(map, 4), -1);
}

TEST_F(MapFileTest, MissingFilesLeaveTheMapAsItWas)
{
    WriteMap("Find.mps", ShowcaseMap());
    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "Find.mps"));
    const std::string before = Dump(map);

    // A missing file reports the full host path and returns false without touching the map.
    EXPECT_FALSE(MapData_LoadFile(map, "MapData/None.mps"));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "読み込みエラー");
    EXPECT_EQ(Reports()[0].text, "マップファイル " + DataPath("MapData/None.mps") + " がありません");
    // An empty name gets its own message instead of a path.
    EXPECT_FALSE(MapData_LoadFile(map, ""));
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1].text, "マップファイル名が設定されていないマップに移動しようとしました。");
    EXPECT_EQ(Dump(map), before);
}

TEST_F(MapFileTest, WrongVersionResetsTheMap)
{
    GameData::MapDesc desc = ShowcaseMap();
    // Version 'g' is refused while 'e' loads. The good load fills the map first, so the reset is
    // visible.
    desc.version = 'g';
    WriteMap("Old.mps", desc);
    GameData::MapDesc good = ShowcaseMap();
    good.version = 'e';
    WriteMap("Good.mps", good);
    MapData map;
    ASSERT_TRUE(MapData_LoadFile(map, "Good.mps"));
    EXPECT_FALSE(MapData_LoadFile(map, "Old.mps"));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "マップ移動エラー");
    EXPECT_EQ(Reports()[0].text, Replace(BrokenMapMessage, "Old.mps"));
    // A refused file resets the map: no layers, no events, and the reset header with width 20.
    EXPECT_TRUE(map.layers.empty());
    EXPECT_TRUE(map.events.empty());
    EXPECT_EQ(map.header.title, "なし");
    EXPECT_EQ(map.header.width, 20);
}

TEST_F(MapFileTest, CutAndFlippedFilesNeverReadOutside)
{
    GameData::MapDesc desc = ShowcaseMap();
    const std::vector<std::uint8_t> bytes = GameData::BuildMapFile(desc);
    // Every cut gives the broken-map error and a reset map.
    for (std::size_t cut = 0; cut < bytes.size(); cut += (cut < 64 ? 1 : 7)) {
        WriteHostBytes(DataPath("Cut.mps"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        Reports().clear();
        MapData map;
        EXPECT_FALSE(MapData_LoadFile(map, "Cut.mps")) << cut;
        ASSERT_EQ(Reports().size(), 1u) << cut;
        EXPECT_EQ(Reports()[0].text, Replace(BrokenMapMessage, "Cut.mps")) << cut;
        EXPECT_TRUE(map.events.empty());
    }
    // Flipped bytes (seeds 0, so no sum test) load or fail, but stay inside the buffer.
    for (std::size_t at = 20; at < bytes.size(); ++at) {
        for (std::uint8_t mask : {0x80, 0xFF}) {
            std::vector<std::uint8_t> flipped = bytes;
            flipped[at] ^= mask;
            WriteHostBytes(DataPath("Flip.mps"), flipped);
            Reports().clear();
            MapData map;
            // A flipped file may still load; only a failed load must have shown exactly one
            // report.
            if (!MapData_LoadFile(map, "Flip.mps")) {
                EXPECT_EQ(Reports().size(), 1u) << at;
            }
        }
    }
}

TEST_F(MapFileTest, HostileCountsAreRefused)
{
    struct Case {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        bool layers;
    };
    const Case cases[] = {
        {"negative width", -1, 2, true},
        {"cells past the end", 1000, 1000, true},
        {"huge map without layer data", 100000, 100000, false},
        // A zero side makes the cell count 0, yet the other side alone sizes the layers.
        {"huge width, height 0, no layer data", 0x7FFFFFFF, 0, false},
        {"huge width, height 0, empty layer data", 0x7FFFFFFF, 0, true},
        {"width 0, huge height", 0, 0x7FFFFFFF, false},
        {"both sides at the int maximum", 0x7FFFFFFF, 0x7FFFFFFF, true},
        {"both sides at the int maximum, no layer data", 0x7FFFFFFF, 0x7FFFFFFF, false},
        {"one past the side limit", MapData_MaxSide + 1, 1, false},
    };
    for (const Case& c : cases) {
        GameData::MapDesc desc;
        desc.writeLayers = false;
        std::vector<std::uint8_t> bytes = GameData::BuildMapFile(desc);
        // Header 20, int32 4, version 1, empty title 5, four int32 16, no-layer mark 4, end 1.
        ASSERT_EQ(bytes.size(), 51u);
        // Patch width and height (after header 20, int32, version, empty title 5, tile set).
        GameData::ByteWriter patch;
        patch.Data() = bytes;
        // The width offset 34 is 20 + 4 + 1 + 5 plus the tile set's 4, and the height follows at
        // 38, before the event count at 42.
        patch.PatchInt32(34, c.width);
        patch.PatchInt32(38, c.height);
        // Writing 0 over the no-layer mark at 46 makes the loader take the layer data as present.
        if (c.layers)
            patch.PatchInt32(46, 0);
        WriteHostBytes(DataPath("Hostile.mps"), patch.Data());
        Reports().clear();
        MapData map;
        EXPECT_FALSE(MapData_LoadFile(map, "Hostile.mps")) << c.what;
        ASSERT_EQ(Reports().size(), 1u) << c.what;
        EXPECT_EQ(Reports()[0].text, Replace(BrokenMapMessage, "Hostile.mps")) << c.what;
        EXPECT_TRUE(map.layers.empty()) << c.what;
    }
    // The side limit itself loads.
    {
        GameData::MapDesc desc;
        desc.writeLayers = false;
        // The side limit itself loads, giving MapData_MaxSide columns of one empty cell in each
        // layer.
        desc.width = MapData_MaxSide;
        desc.height = 1;
        WriteHostBytes(DataPath("Wide.mps"), GameData::BuildMapFile(desc));
        Reports().clear();
        MapData map;
        ASSERT_TRUE(MapData_LoadFile(map, "Wide.mps"));
        ASSERT_EQ(map.layers.size(), 3u);
        EXPECT_EQ(map.layers[2].size(), static_cast<std::size_t>(MapData_MaxSide));
        EXPECT_EQ(map.layers[2].back(), std::vector<std::int32_t>{MapData_EmptyCell});
        EXPECT_TRUE(Reports().empty());
    }
    // An event count, a page count and an extra count that the file cannot hold.
    for (std::size_t at : {42u, 73u, 77u}) {
        GameData::MapDesc desc;
        desc.writeLayers = false;
        desc.events = {MakeEvent(1, "a")};
        GameData::ByteWriter patch;
        patch.Data() = GameData::BuildMapFile(desc);
        // 0x10000000 entries are far more than the remaining bytes can hold, and -5 is negative;
        // both must be refused.
        patch.PatchInt32(at, 0x10000000);
        WriteHostBytes(DataPath("Hostile.mps"), patch.Data());
        MapData map;
        EXPECT_FALSE(MapData_LoadFile(map, "Hostile.mps")) << at;
        patch.PatchInt32(at, -5);
        WriteHostBytes(DataPath("Hostile.mps"), patch.Data());
        // The same map object is reused, and each patched file must be refused on its own.
        EXPECT_FALSE(MapData_LoadFile(map, "Hostile.mps")) << at;
    }
}

TEST_F(MapFileTest, WrongCheckByteRenamesTheMapAndEndsTheProcess)
{
    GameData::MapDesc desc = ShowcaseMap();
    desc.file.seeds = {3, 0, 7};
    desc.file.scrambled = true;
    std::vector<std::uint8_t> bytes = GameData::BuildMapFile(desc);
    // Byte 2 is the check byte, so flipping its low bit makes the scrambled file fail its check.
    bytes[2] ^= 1;
    WriteHostBytes(DataPath("Broken.mps"), bytes);
    GTEST_FLAG_SET(death_test_style, "fast");   // the child reports into this folder
    // In the child the load does not return: the process exits with code 1 after writing the error
    // log.
    EXPECT_EXIT(
        {
            MapData map;
            MapData_LoadFile(map, "Broken.mps");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ErrorLogBytes().find("Broken.mps が改竄されたか"), std::string::npos) << ErrorLogBytes();
    // The child renames the loose file to Broken.mps.broken with its bytes unchanged, whereas the
    // archive test sees Data.mda left in place.
    EXPECT_FALSE(std::filesystem::exists(DataPath("Broken.mps")));
    EXPECT_EQ(ReadHostBytes(DataPath("Broken.mps.broken")), bytes);
}

}  // namespace
