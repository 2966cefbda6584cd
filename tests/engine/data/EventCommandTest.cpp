/*
 * Tests the reading of event commands, move routes and event pages from data-file bytes and the
 * checking of page start conditions. EventRecordTest attaches a byte vector to the global
 * DataFileCursor, and the GameData writers build the expected bytes so that writer and reader are
 * checked against the same layout. Condition checks read both sides through a reader function
 * installed with EventPage_SetVariableReader. RouteSaveTest runs each save twice through
 * SaveStreamCursor, first to measure and then to write. TearDown resets all three globals, so no
 * test leaks a cursor, buffer or reader into the next.
 */
#include "data/EventCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "EventDataWriter.h"
#include "data/DataFile.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Concat;
using GameDataTest::Le32;

class EventRecordTest : public ::testing::Test {
protected:
    void Attach(std::vector<std::uint8_t> bytes)
    {
        // bytes_ must outlive the attachment, because Attach keeps only a pointer and a size; the
        // vector is therefore held by the fixture, not by the test.
        bytes_ = std::move(bytes);
        DataFileCursor.Attach(bytes_.data(), static_cast<std::int32_t>(bytes_.size()));
        DataFileCursor.textIsUtf8 = 1;
    }
    void TearDown() override
    {
        DataFileCursor.Detach();
        // RouteSaveTest points this cursor at vectors local to a test, so it is replaced with a
        // default record before they go away.
        SaveStreamCursor = SaveStreamCursorRecord();
        EventPage_SetVariableReader(nullptr);
    }
    std::vector<std::uint8_t> bytes_;
};

// ---- layouts written by hand ----

TEST_F(EventRecordTest, CommandLayout)
{
    GameData::CommandDesc desc;
    desc.args = {101, 5};
    desc.indent = 2;
    desc.strings = {"ab"};
    GameData::ByteWriter out;
    // Traced: n = 2 as one byte, two int32 arguments, indent 2, string count 1, then the text as
    // an int32 length of 3 (counting the NUL) and its bytes.
    GameData::WriteCommand(out, desc, true);
    // n, args, indent, m, texts, route flag.
    const std::vector<std::uint8_t> expected =
        Concat({{2}, Le32(101), Le32(5), {2}, {1}, Le32(3), {'a', 'b', 0}, {0}});
    ASSERT_EQ(out.Data(), expected);

    Attach(expected);
    EventCommand command;
    ASSERT_TRUE(MapData_ReadCommand(command));
    EXPECT_EQ(command.args, (std::vector<std::int32_t>{101, 5}));
    EXPECT_EQ(command.indent, 2);
    EXPECT_EQ(command.strings, (std::vector<std::string>{"ab"}));
    EXPECT_TRUE(command.route.empty());
    // The reader consumes exactly the record, route flag included, so the next record starts where
    // this one ends.
    EXPECT_EQ(DataFileCursor.offset, static_cast<std::int32_t>(expected.size()));
}

TEST_F(EventRecordTest, RouteLayoutStoresTheOptionBytesOutOfOrder)
{
    GameData::RouteDesc desc;
    desc.b = {9, 1, 2, 3, 4, 5};
    desc.commands = {{7, {300}, "x"}, {8, {}, ""}};
    GameData::ByteWriter out;
    GameData::WriteRoute(out, desc);
    // b1 b2 b3 b0 b4 b5, count, then code, n, args, length byte with the NUL, bytes.
    const std::vector<std::uint8_t> expected =
        Concat({{1, 2, 3, 9, 4, 5}, Le32(2), {7, 1}, Le32(300), {2, 'x', 0}, {8, 0, 1, 0}});
    ASSERT_EQ(out.Data(), expected);

    Attach(expected);
    MoveRoute route;
    // false selects the data-file cursor; RouteSaveTest passes true to read the same layout from
    // SaveStreamCursor.
    ASSERT_TRUE(MoveRoute_Read(route, false));
    EXPECT_EQ(route.b0, 9);
    EXPECT_EQ(route.b1, 1);
    EXPECT_EQ(route.b2, 2);
    EXPECT_EQ(route.b3, 3);
    EXPECT_EQ(route.b4, 4);
    EXPECT_EQ(route.b5, 5);
    ASSERT_EQ(route.commands.size(), 2u);
    EXPECT_EQ(route.commands[0].code, 7);
    EXPECT_EQ(route.commands[0].args, (std::vector<std::int32_t>{300}));
    EXPECT_EQ(route.commands[0].text, "x");
    EXPECT_EQ(route.commands[1].text, "");   // length byte 1: the empty text
}

TEST_F(EventRecordTest, CommandCountsAndRouteFlags)
{
    // A command with no arguments at all, a route flag of 128 (no route) and then one
    // with route flag 1 and a default route.
    const std::vector<std::uint8_t> noRoute = {0, 0, 0, 128};
    // After the argument 210 come indent 0, string count 0 and route flag 1, then six option bytes
    // and a route command count of 0. Reordered as b1 b2 b3 b0 b4 b5, these give b0 = 0, b1 to b4
    // = 3 and b5 = 2, which equals a default MoveRoute.
    const std::vector<std::uint8_t> withRoute = Concat({{1}, Le32(210), {0, 0, 1}, {3, 3, 3, 0, 3, 2}, Le32(0)});
    Attach(Concat({noRoute, withRoute}));
    EventCommand first;
    ASSERT_TRUE(MapData_ReadCommand(first));
    EXPECT_TRUE(first.args.empty());
    EXPECT_TRUE(first.route.empty());
    EventCommand second;
    ASSERT_TRUE(MapData_ReadCommand(second));
    ASSERT_EQ(second.route.size(), 1u);
    EXPECT_EQ(second.route[0], MoveRoute());

    // n = 200 reads as negative: the command is corrupt.
    Attach({200, 0, 0, 0});
    EventCommand bad;
    EXPECT_FALSE(MapData_ReadCommand(bad));
    // n = 0 and indent 0, then a string count byte of 0xF0, which also makes the command fail.
    Attach(Concat({{0, 0}, {0xF0}}));
    EXPECT_FALSE(MapData_ReadCommand(bad));
}

TEST_F(EventRecordTest, RouteAboveTheCommandLimitIsRefused)
{
    // The count 65537 is refused as soon as it is read. The offset stops at 6 option bytes + 4 =
    // 10, and the bytes after it are never touched.
    Attach(Concat({{3, 3, 3, 0, 3, 2}, Le32(65537), {1, 0, 1, 0}}));
    MoveRoute route;
    route.commands.resize(2);
    EXPECT_FALSE(MoveRoute_Read(route, false));
    // A refused read leaves its output as it was; the caller must not take the route as cleared.
    EXPECT_EQ(route.commands.size(), 2u);   // old commands kept
    EXPECT_EQ(DataFileCursor.offset, 10);   // after the count
    EXPECT_FALSE(DataFileCursor.overrun);

    // 1000 is within the limit, but the commands are absent, so the read fails on the missing
    // bytes.
    Attach(Concat({{3, 3, 3, 0, 3, 2}, Le32(1000)}));   // a count the file cannot hold
    EXPECT_FALSE(MoveRoute_Read(route, false));
}

// ---- pages ----

std::vector<std::uint8_t> PageBytes(const GameData::PageDesc& page)
{
    GameData::ByteWriter out;
    GameData::WritePage(out, page, true);
    return out.Take();
}

TEST_F(EventRecordTest, PageLayout)
{
    GameData::PageDesc desc;
    desc.graphicNumber = 4;
    desc.graphicFile = "g";
    desc.options = {1, 2, 3, 4};
    desc.conditionHeader = 9;
    desc.conditionFlags = {0x21, 0x00, 0x30, 0x40};
    desc.conditionIds = {2000001, 0, 0, 0};
    desc.conditionValues = {5, 0, 0, 0};
    desc.commands = {GameData::CommandDesc{{0}, 0, {}, {}}};
    desc.extraBytes = {7};
    // Traced: the opening byte 0x79 and graphic number 4, then "g" with its length 2, options,
    // header, flags, four ids and four values. After these come a default route (six bytes, count
    // 0), command count 1 with a bare command (n 1, argument 0, indent 0, no strings, no route),
    // extra count 1, the byte 7 and the closing byte 0x7A.
    const std::vector<std::uint8_t> expected = Concat({
        {0x79}, Le32(4), Le32(2), {'g', 0}, {1, 2, 3, 4}, {9}, {0x21, 0x00, 0x30, 0x40},
        Le32(2000001), Le32(0), Le32(0), Le32(0), Le32(5), Le32(0), Le32(0), Le32(0),
        {3, 3, 3, 0, 3, 2}, Le32(0),
        Le32(1), {1}, Le32(0), {0, 0, 0},
        Le32(1), {7}, {0x7A},
    });
    ASSERT_EQ(PageBytes(desc), expected);

    Attach(expected);
    EventPage page;
    ASSERT_TRUE(MapData_ReadEventPage(page));
    EXPECT_EQ(page.graphicNumber, 4);
    EXPECT_EQ(page.graphicFile, "g");
    EXPECT_EQ(page.options, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(page.conditionHeader, 9);
    EXPECT_EQ(page.conditionFlags, (std::array<std::uint8_t, 4>{0x21, 0x00, 0x30, 0x40}));
    EXPECT_EQ(page.conditionIds[0], 2000001);
    EXPECT_EQ(page.conditionValues[0], 5);
    EXPECT_EQ(page.commandCount, 1);
    ASSERT_EQ(page.commands.size(), 1u);
    // The stored argument 0 reads back as -1, because the reader writes the end code into the last
    // command.
    EXPECT_EQ(page.commands[0].args, (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(page.extraBytes, (std::vector<std::uint8_t>{7}));
    EXPECT_EQ(DataFileCursor.offset, static_cast<std::int32_t>(expected.size()));
}

TEST_F(EventRecordTest, LastCommandOfAPageBecomesTheEndCode)
{
    // Both stored codes give -1, so the last command's code is overwritten whatever it held, while
    // earlier commands keep theirs.
    for (std::int32_t storedCode : {0, 101}) {
        GameData::PageDesc desc;
        desc.commands = {GameData::CommandDesc{{102, 1}, 0, {}, {}}, GameData::CommandDesc{{storedCode}, 0, {}, {}}};
        Attach(PageBytes(desc));
        EventPage page;
        ASSERT_TRUE(MapData_ReadEventPage(page));
        ASSERT_EQ(page.commands.size(), 2u);
        EXPECT_EQ(page.commands[0].args[0], 102);
        EXPECT_EQ(page.commands[1].args[0], -1);
    }
    // A last command without arguments still gets the end code.
    GameData::PageDesc desc;
    desc.commands = {GameData::CommandDesc{{}, 0, {}, {}}};
    Attach(PageBytes(desc));
    EventPage page;
    ASSERT_TRUE(MapData_ReadEventPage(page));
    EXPECT_EQ(page.commands[0].args, (std::vector<std::int32_t>{-1}));
}

TEST_F(EventRecordTest, PagesWithBadCountsAreCorrupt)
{
    GameData::PageDesc desc;
    desc.commands.clear();   // no command at all: no end command either
    Attach(PageBytes(desc));
    EventPage page;
    EXPECT_FALSE(MapData_ReadEventPage(page));

    // A negative extra count.
    std::vector<std::uint8_t> bytes = PageBytes(GameData::PageDesc{});
    // Counting back 1 + 3 + 4 bytes from the end passes the closing byte and three bytes and lands
    // on the int32 extra count, which is then set to -3.
    const std::size_t extraAt = bytes.size() - 1 - 3 - 4;
    GameData::ByteWriter patch;
    patch.Data() = bytes;
    patch.PatchInt32(extraAt, -3);
    Attach(patch.Take());
    EXPECT_FALSE(MapData_ReadEventPage(page));
}

// ---- start conditions ----

std::map<std::int32_t, std::int32_t>& Variables()
{
    // A function-local static gives one map shared by all tests, so each test assigns the contents
    // it needs.
    static std::map<std::int32_t, std::int32_t> values;
    return values;
}

std::vector<std::int32_t>& ReadIds()
{
    static std::vector<std::int32_t> ids;
    return ids;
}

// Records every id it is asked for. Ids below 1,000,000 return themselves, so a plain number works
// as a constant; larger ids are looked up, and a missing one reads 0.
std::int32_t ReadVariable(std::int32_t id)
{
    ReadIds().push_back(id);
    if (id < 1000000)
        return id;
    const auto found = Variables().find(id);
    return found != Variables().end() ? found->second : 0;
}

TEST_F(EventRecordTest, ConditionIdsAreRemappedToThisEvent)
{
    EventPage_SetVariableReader(ReadVariable);
    Variables() = {{1000073, 4}, {9100072, 11}, {1000075, 4}};
    EventPage page;
    // The low bit enables a slot and the high nibble picks the comparison, with 2 meaning equal.
    // Slots 2 and 3 are 0x20, disabled, so only two slots are checked.
    page.conditionFlags = {0x21, 0x21, 0x20, 0x20};
    page.conditionIds = {1000003, 9190002, 0, 0};
    page.conditionValues = {4, 11, 0, 0};
    ReadIds().clear();
    EXPECT_TRUE(MapData_CheckPageConditions(page, 7));
    // For event 7, id 1,000,003 reads 1,000,073 and 9,190,002 reads 9,100,072. The values 4 and 11
    // come back unchanged, because they are below one million.
    EXPECT_EQ(ReadIds(), (std::vector<std::int32_t>{1000073, 4, 9100072, 11}));

    // The value side is remapped only from 1,100,000 on.
    page.conditionFlags = {0x21, 0x20, 0x20, 0x20};
    page.conditionValues = {1000005, 0, 0, 0};
    ReadIds().clear();
    MapData_CheckPageConditions(page, 7);
    EXPECT_EQ(ReadIds(), (std::vector<std::int32_t>{1000073, 1000005}));
    page.conditionValues = {1100005, 0, 0, 0};
    ReadIds().clear();
    EXPECT_TRUE(MapData_CheckPageConditions(page, 7));
    EXPECT_EQ(ReadIds(), (std::vector<std::int32_t>{1000073, 1000075}));
}

TEST_F(EventRecordTest, ConditionStopsAtTheFirstDisabledSlot)
{
    EventPage_SetVariableReader(ReadVariable);
    EventPage page;
    page.conditionFlags = {0x01, 0x20, 0x01, 0x01};   // slot 0: 1 > 0 holds; slot 1 disabled
    page.conditionIds = {1, 0, 0, 0};
    page.conditionValues = {0, 0, 99, 99};
    ReadIds().clear();
    EXPECT_TRUE(MapData_CheckPageConditions(page, 1));
    // Only slot 0's id 1 and value 0 are read. Slots 2 and 3 would fail against 99, but the check
    // stops at slot 1 and returns true.
    EXPECT_EQ(ReadIds().size(), 2u);
}

TEST_F(EventRecordTest, ComparisonTable)
{
    EventPage_SetVariableReader(ReadVariable);
    struct Case {
        std::uint8_t nibble;
        std::int32_t left;
        std::int32_t right;
        bool holds;
    };
    // From the cases: nibble 0 is >, 1 is >=, 2 is ==, 3 is <=, 4 is <, 5 is !=, and 6 holds when
    // left AND right equals right (13 & 5 = 5 holds, 12 & 5 = 4 fails). Nibbles 7 and 15 never
    // hold. Event 0 is used with ids below one million, so both sides are constants.
    const Case cases[] = {
        {0, 5, 4, true},  {0, 4, 4, false}, {1, 4, 4, true},  {1, 3, 4, false}, {2, 4, 4, true},
        {2, 4, 5, false}, {3, 4, 4, true},  {3, 5, 4, false}, {4, 3, 4, true},  {4, 4, 4, false},
        {5, 3, 4, true},  {5, 4, 4, false}, {6, 13, 5, true}, {6, 12, 5, false}, {6, 7, 5, true},
        {7, 4, 4, false}, {15, 4, 4, false},
    };
    for (const Case& c : cases) {
        EventPage page;
        page.conditionFlags = {static_cast<std::uint8_t>((c.nibble << 4) | 1), 0, 0, 0};
        page.conditionIds = {c.left, 0, 0, 0};
        page.conditionValues = {c.right, 0, 0, 0};
        EXPECT_EQ(MapData_CheckPageConditions(page, 0), c.holds)
            << "nibble " << int(c.nibble) << " left " << c.left << " right " << c.right;
    }
    // Nibble 6 compares with the stored value, not with the remapped one: for event 2 the
    // value 1,100,005 reads self variable 1,000,025 (= 5), yet the AND is compared with
    // 1,100,005 itself.
    Variables() = {{2000000, 0x7FFFFFFF}, {1000025, 5}};
    EventPage page;
    page.conditionFlags = {0x61, 0, 0, 0};
    page.conditionIds = {2000000, 0, 0, 0};
    page.conditionValues = {1100005, 0, 0, 0};
    // 0x7FFFFFFF AND the read value 5 gives 5. That differs from the stored 1,100,005, so the
    // check fails; against the remapped 5 it would have held.
    EXPECT_FALSE(MapData_CheckPageConditions(page, 2));
}

// ---- move routes in saves ----

class RouteSaveTest : public EventRecordTest {
protected:
    // The first pass sets measureOnly, so only the offset advances. The buffer then gets 100 spare
    // bytes, so a second pass that wrote more than it measured would show as an offset mismatch,
    // not as an overrun.
    std::vector<std::uint8_t> Write(const MoveRoute& route)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.measureOnly = 1;
        EXPECT_TRUE(MoveRoute_WriteSave(route));
        const std::int32_t measured = SaveStreamCursor.offset;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(measured) + 100, 0);
        SaveStreamCursor.measureOnly = 0;
        SaveStreamCursor.offset = 0;
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        EXPECT_TRUE(MoveRoute_WriteSave(route));
        EXPECT_EQ(SaveStreamCursor.offset, measured);
        EXPECT_EQ(SaveStreamCursor.overrun, 0);
        // Trimming to the measured size lets Read treat any read past the route as an overrun.
        bytes.resize(static_cast<std::size_t>(measured));
        return bytes;
    }
    bool Read(std::vector<std::uint8_t>& bytes, MoveRoute& route)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        return MoveRoute_Read(route, true);
    }
};

TEST_F(RouteSaveTest, ClassicLayoutRoundTrip)
{
    MoveRoute route;
    route.b0 = 9;
    route.b1 = 1;
    route.b4 = 0x3F;
    route.commands = {{7, {300, -1}, "x"}, {8, {}, std::string(254, 'q')}};
    std::vector<std::uint8_t> bytes = Write(route);
    // The same layout as in the data files.
    GameData::RouteDesc desc;
    // The option bytes not set on the route come out as their defaults: b2 and b3 are 3 and b5 is
    // 2.
    desc.b = {9, 1, 3, 3, 0x3F, 2};
    desc.commands = {{7, {300, -1}, "x"}, {8, {}, std::string(254, 'q')}};
    GameData::ByteWriter expected;
    GameData::WriteRoute(expected, desc);
    // With few arguments and texts of at most 254 bytes, the save uses the data-file layout byte
    // for byte.
    EXPECT_EQ(bytes, expected.Data());

    MoveRoute back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(back, route);
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
}

TEST_F(RouteSaveTest, LongArgumentListsAndLongTextsSurvive)
{
    MoveRoute route;
    MoveRouteCommand many;
    many.code = 3;
    // 300 arguments and a 255-byte text, whose length byte with the NUL would be 256, are more
    // than the one-byte counts of the data-file layout can hold.
    for (int i = 0; i < 300; ++i)
        many.args.push_back(i * 7 - 50);
    MoveRouteCommand longText;
    longText.code = 4;
    longText.text = std::string(255, 'z');
    MoveRouteCommand longerText;
    longerText.text = std::string(1000, 'y');
    route.commands = {many, longText, longerText, {5, {1}, "ok"}};
    std::vector<std::uint8_t> bytes = Write(route);
    // The count is stored as -(count + 1), then int32 counts per command.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 6, bytes.begin() + 10), Le32(-5));
    // Bytes 10 to 14 are the first command's code byte and then its argument count 300 as an
    // int32.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 10, bytes.begin() + 15), Concat({{3}, Le32(300)}));

    MoveRoute back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(back, route);
}

TEST_F(RouteSaveTest, SaveReadsStopAtTheEnd)
{
    MoveRoute route;
    route.commands = {{7, {1, 2, 3}, "abc"}};
    const std::vector<std::uint8_t> bytes = Write(route);
    // No truncated prefix reads as a whole route, and every cut, even at zero bytes, sets the
    // overrun flag.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        MoveRoute back;
        EXPECT_FALSE(Read(part, back)) << cut;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << cut;
    }
    // A wide-form count in a data file is corrupt there.
    std::vector<std::uint8_t> wide = Concat({{3, 3, 3, 0, 3, 2}, Le32(-2)});
    Attach(wide);
    MoveRoute back;
    EXPECT_FALSE(MoveRoute_Read(back, false));
}

}  // namespace
