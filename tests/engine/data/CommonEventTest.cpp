/*
 * Checks the reading of the common-event data file and of ".common" export files into the global
 * CommonEventList. Each test builds bytes with the GameData writers (BuildCommonEventFile,
 * WriteCommonEventRecord, BuildCommonExportFile), writes them under the fixture's data folder,
 * then loads them with CommonEv_LoadFile or CommonEv_InsertFromFile; two tests also compare the
 * writer against bytes worked out by hand. Dump flattens an event into one string, so a plain and
 * a scrambled load can be compared whole. Messages are checked through the Reports() list of the
 * test support, and the fixture empties CommonEventList before and after each test.
 */
#include "data/CommonEvent.h"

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

// Relative to the data folder: loads pass it as it is, writes pass it through DataPath.
const char* const FileName = "BasicData/CommonEvent.dat";
// The message expected for a section byte the loader does not expect but reads past.
const char* const VersionWarning =
    "コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。";

// The broken-file message carries the path with its "Data/" prefix, as the loader reports it.
std::string BrokenMessage()
{
    return "コモンイベントファイル \"Data/BasicData/CommonEvent.dat\"が破損しています。";
}

// Writes the event's fields in a fixed order with |, ;, / and , between them. Byte fields are cast
// to int so they print as numbers, not characters. Two events with equal dumps therefore agree on
// every field listed here.
std::string Dump(const CommonEvent& e)
{
    std::ostringstream out;
    out << e.id << '|' << e.name << '|' << int(e.trigger) << '|' << e.conditionId << '|' << e.conditionValue << '|'
        << int(e.option1) << int(e.option2) << '|' << e.commands.size() << '|';
    for (const EventCommand& c : e.commands) {
        for (std::int32_t a : c.args)
            out << a << ',';
        for (const std::string& s : c.strings)
            out << s << ';';
        out << '/';
    }
    for (std::uint8_t b : e.extraBytes)
        out << int(b) << ',';
    out << e.note << '|';
    for (const std::string& s : e.argNames)
        out << s << ';';
    for (std::uint8_t b : e.argKinds)
        out << int(b) << ',';
    for (const auto& list : e.argOptionNames) {
        for (const std::string& s : list)
            out << s << ';';
        out << '/';
    }
    for (const auto& list : e.argOptionValues) {
        for (std::int32_t v : list)
            out << v << ';';
        out << '/';
    }
    for (std::int32_t v : e.argDefaults)
        out << v << ',';
    out << e.storedNumber << '|';
    for (const std::string& s : e.selfNames)
        out << s << ';';
    out << e.memo << '|' << e.returnName << '|' << e.returnSlot;
    return out.str();
}

// Gives every section a non-default value, so each list length and section boundary is exercised.
// The commands are a text command with one string, a four-argument command, and an empty
// CommandDesc. There are 3 argument names, 4 kinds, 12 option-name lists with the first and last
// filled, 7 defaults, and 100 self names with the last one set.
GameData::CommonEventDesc FullEvent(const std::string& name)
{
    GameData::CommonEventDesc e;
    e.trigger = 0x12;
    e.conditionId = 2000005;
    e.conditionValue = 3;
    e.option1 = 1;
    e.option2 = 2;
    e.name = name;
    GameData::CommandDesc text;
    text.args = {101};
    text.strings = {"こんにちは"};
    e.commands = {text, GameData::CommandDesc{{121, 2000000, 0, 1}, 0, {}, {}}, GameData::CommandDesc{}};
    e.extraBytes = {4, 5};
    e.note = "メモ";
    e.argNames = {"数値1", "数値2", "文字"};
    e.argKinds = {1, 2, 3, 4};
    e.argOptionNames = std::vector<std::vector<std::string>>(12);
    e.argOptionNames[0] = {"はい", "いいえ"};
    e.argOptionNames[11] = {"last"};
    e.argOptionValues = {{1, 2}, {}, {-7}};
    e.argDefaults = {9, 8, 7, 6, 5, 4, 3};
    e.storedNumber = 44;
    e.selfNames = {"self0", "self1"};
    e.selfNames.resize(100);
    e.selfNames[99] = "self99";
    e.memo = "memo text";
    e.returnName = "結果";
    e.returnSlot = 12;
    return e;
}

class CommonEventFileTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        CommonEventList.clear();
    }
    void TearDown() override
    {
        CommonEventList.clear();
        GameFolderTest::TearDown();
    }
    // Writes the whole built file at the data path of FileName.
    void WriteFile(const GameData::CommonEventFileDesc& desc)
    {
        WriteHostBytes(DataPath(FileName), GameData::BuildCommonEventFile(desc));
    }
};

// A one-event file with section 1 only, built both by the writer and by hand.
TEST_F(CommonEventFileTest, HandWorkedFile)
{
    GameData::CommonEventFileDesc desc;
    GameData::CommonEventDesc event;
    event.name = "c";
    event.note = "n";
    event.sections = 1;
    desc.events = {event};
    // Start byte 0x0A, id, trigger, condition id and value, two option bytes, the name as a
    // length-prefixed string with its zero byte, one default command, one extra byte, the note,
    // and 0x8E, which ends the record after section 1.
    const std::vector<std::uint8_t> record = Concat({
        {0x0A}, Le32(0), {0x20}, Le32(2000000), Le32(0), {0, 0}, Le32(2), {'c', 0},
        Le32(1), {1}, Le32(0), {0, 0, 0},
        Le32(1), {0}, Le32(2), {'n', 0}, {0x8E},
    });
    // 0x90 before the event count and 0x90 after the last record, the two bytes that
    // FileLevelFailures varies as version and terminator.
    const std::vector<std::uint8_t> body = Concat({{0x90}, Le32(1), record, {0x90}});
    // Only the low byte of this sum goes into header byte 2, and the cast drops the rest.
    unsigned sum = 0;
    for (std::uint8_t b : body)
        sum += b;
    const std::vector<std::uint8_t> expected =
        Concat({{0, 'Z', static_cast<std::uint8_t>(sum), 0, 'E', 'L', 'U', 'K', 'C', 0}, body});
    ASSERT_EQ(GameData::BuildCommonEventFile(desc), expected);

    WriteHostBytes(DataPath(FileName), expected);
    ASSERT_EQ(CommonEv_LoadFile(FileName), 1);
    ASSERT_EQ(CommonEventList.size(), 1u);
    const CommonEvent& e = CommonEventList[0];
    EXPECT_EQ(e.name, "c");
    EXPECT_EQ(e.note, "n");
    EXPECT_EQ(e.conditionId, 2000000);
    // Section 1 only: every argument field keeps its reset value.
    EXPECT_EQ(e.argNames.size(), 11u);
    EXPECT_EQ(e.argKinds, std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(e.argOptionNames.size(), 10u);
    EXPECT_EQ(e.argOptionValues.size(), 10u);
    EXPECT_EQ(e.argDefaults, std::vector<std::int32_t>(5, 0));
    EXPECT_EQ(e.returnSlot, -1);
    ASSERT_EQ(e.commands.size(), 1u);
    // An empty CommandDesc loads as a command with the single argument -1.
    EXPECT_EQ(e.commands[0].args, (std::vector<std::int32_t>{-1}));
    EXPECT_TRUE(Reports().empty());
}

// Writes one record with all five sections and reads it back directly through DataFileCursor and
// CommonEvent_Read, with no file header around it.
TEST_F(CommonEventFileTest, HandWorkedSections)
{
    GameData::CommonEventDesc desc;
    desc.extraBytes.clear();
    desc.argNames = {"a"};
    desc.argKinds = {2};
    desc.argOptionNames = {{"b"}};
    desc.argOptionValues = {{3}};
    desc.argDefaults = {4};
    desc.storedNumber = 5;
    desc.memo = "m";
    desc.returnName = "r";
    desc.returnSlot = 6;
    // 100 empty self names, each one a length of 1 followed by its zero byte.
    std::vector<std::uint8_t> selfNames;
    for (int i = 0; i < 100; ++i)
        selfNames = Concat({selfNames, Le32(1), {0}});
    // 0x8F opens section 2, which holds the names, kinds, option-name lists, option-value lists
    // and defaults, each one count-prefixed. 0x90 opens the stored number and self names, 0x91 the
    // memo, and 0x92 the return name and slot. The final 0x92 ends the record.
    const std::vector<std::uint8_t> expected = Concat({
        {0x0A}, Le32(0), {0x20}, Le32(2000000), Le32(0), {0, 0}, Le32(1), {0},
        Le32(1), {1}, Le32(0), {0, 0, 0}, Le32(0),
        {0x8F}, Le32(1), Le32(2), {'a', 0}, Le32(1), {2}, Le32(1), Le32(1), Le32(2), {'b', 0},
        Le32(1), Le32(1), Le32(3), Le32(1), Le32(4),
        {0x90}, Le32(5), selfNames,
        {0x91}, Le32(2), {'m', 0},
        {0x92}, Le32(2), {'r', 0}, Le32(6),
        {0x92},
    });
    GameData::ByteWriter out;
    GameData::WriteCommonEventRecord(out, desc, true);
    ASSERT_EQ(out.Data(), expected);

    std::vector<std::uint8_t> bytes = expected;
    DataFileCursor.Attach(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Set here because no file header is read to supply it.
    DataFileCursor.textIsUtf8 = 1;
    CommonEvent event;
    ASSERT_TRUE(CommonEvent_Read(event));
    // An offset equal to the size shows the reader took exactly the record, its last byte
    // included.
    EXPECT_EQ(DataFileCursor.offset, static_cast<std::int32_t>(bytes.size()));
    DataFileCursor.Detach();
    // Names are padded to 11 and defaults to 5 with zeros, while kinds keep the single entry that
    // was read.
    EXPECT_EQ(event.argNames.size(), 11u);
    EXPECT_EQ(event.argNames[0], "a");
    EXPECT_EQ(event.argKinds, (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(event.argOptionNames[0], (std::vector<std::string>{"b"}));
    EXPECT_EQ(event.argOptionValues[0], (std::vector<std::int32_t>{3}));
    EXPECT_EQ(event.argDefaults, (std::vector<std::int32_t>{4, 0, 0, 0, 0}));
    EXPECT_EQ(event.storedNumber, 5);
    EXPECT_EQ(event.memo, "m");
    EXPECT_EQ(event.returnName, "r");
    EXPECT_EQ(event.returnSlot, 6);
    EXPECT_TRUE(Reports().empty());
}

// The same three events with the same seeds are written plain, then scrambled, and both loads must
// dump alike. After that, single fields are checked against FullEvent.
TEST_F(CommonEventFileTest, EverySectionPlainAndScrambled)
{
    GameData::CommonEventFileDesc desc;
    GameData::CommonEventDesc small = FullEvent("small");
    small.argNames = {"a", "b", "c"};                 // k1 = 3: still 11 names
    small.extraBytes.clear();                          // no note in the file
    small.note = "never written";
    GameData::CommonEventDesc wide = FullEvent("wide");
    wide.argNames.assign(14, "n");                     // k1 = 14: 14 names
    desc.events = {FullEvent("first"), small, wide};
    desc.file.seeds = {3, 0, 7};
    WriteFile(desc);
    ASSERT_EQ(CommonEv_LoadFile(FileName), 1);
    std::vector<std::string> plain;
    for (const CommonEvent& e : CommonEventList)
        plain.push_back(Dump(e));

    desc.file.scrambled = true;
    WriteFile(desc);
    CommonEventList.clear();
    ASSERT_EQ(CommonEv_LoadFile(FileName), 1);
    ASSERT_EQ(CommonEventList.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Dump(CommonEventList[i]), plain[i]);
    EXPECT_TRUE(Reports().empty());

    const CommonEvent& first = CommonEventList[0];
    EXPECT_EQ(first.id, 0);
    EXPECT_EQ(first.trigger, 0x12);
    EXPECT_EQ(first.conditionId, 2000005);
    EXPECT_EQ(first.option2, 2);
    EXPECT_EQ(first.note, "メモ");
    ASSERT_EQ(first.commands.size(), 3u);
    EXPECT_EQ(first.commands[0].strings[0], "こんにちは");
    EXPECT_EQ(first.commands[1].args, (std::vector<std::int32_t>{121, 2000000, 0, 1}));
    EXPECT_EQ(first.commands[2].args, (std::vector<std::int32_t>{-1}));
    // After loading, names are padded to 11 and option values to 10. Option names keep their 12
    // lists and defaults their 7 entries.
    EXPECT_EQ(first.argNames.size(), 11u);
    EXPECT_EQ(first.argNames[2], "文字");
    EXPECT_EQ(first.argKinds, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(first.argOptionNames.size(), 12u);
    EXPECT_EQ(first.argOptionNames[0], (std::vector<std::string>{"はい", "いいえ"}));
    EXPECT_EQ(first.argOptionNames[11], (std::vector<std::string>{"last"}));
    EXPECT_EQ(first.argOptionValues.size(), 10u);
    EXPECT_EQ(first.argOptionValues[2], (std::vector<std::int32_t>{-7}));
    EXPECT_EQ(first.argDefaults, (std::vector<std::int32_t>{9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(first.storedNumber, 44);
    EXPECT_EQ(first.selfNames[1], "self1");
    EXPECT_EQ(first.selfNames[99], "self99");
    EXPECT_EQ(first.memo, "memo text");
    EXPECT_EQ(first.returnName, "結果");
    EXPECT_EQ(first.returnSlot, 12);

    // Ids follow position in the file. The second event has no extra bytes, so no note was read
    // for it.
    EXPECT_EQ(CommonEventList[1].id, 1);
    EXPECT_EQ(CommonEventList[1].argNames.size(), 11u);
    EXPECT_EQ(CommonEventList[1].argNames[2], "c");
    EXPECT_TRUE(CommonEventList[1].extraBytes.empty());
    EXPECT_EQ(CommonEventList[1].note, "");
    EXPECT_EQ(CommonEventList[2].argNames.size(), 14u);
}

// The texts are stored in the data code page and come back equal to the UTF-8 they were written
// from.
TEST_F(CommonEventFileTest, TextsInTheDataCodePage)
{
    GameData::CommonEventFileDesc desc;
    desc.file.utf8 = false;
    desc.events = {FullEvent("名前")};
    WriteFile(desc);
    ASSERT_EQ(CommonEv_LoadFile(FileName), 1);
    EXPECT_EQ(CommonEventList[0].name, "名前");
    EXPECT_EQ(CommonEventList[0].argOptionNames[0][1], "いいえ");
    EXPECT_EQ(CommonEventList[0].returnName, "結果");
}

// Three overridden section bytes give three warnings. Each record is still read to its end, so
// "last" loads after them.
TEST_F(CommonEventFileTest, UnexpectedSectionBytesWarnAndGoOn)
{
    GameData::CommonEventFileDesc desc;
    GameData::CommonEventDesc odd1 = FullEvent("odd1");
    odd1.sectionByteOverride[0] = 0x95;   // after section 1: warn, read section 2 anyway
    GameData::CommonEventDesc odd3 = FullEvent("odd3");
    odd3.sections = 3;
    odd3.sectionByteOverride[2] = 0x99;   // after section 3: warn, the record ends
    GameData::CommonEventDesc odd5 = FullEvent("odd5");
    odd5.sectionByteOverride[4] = 0;      // after section 5 even 0 only warns
    desc.events = {odd1, odd3, odd5, FullEvent("last")};
    WriteFile(desc);
    ASSERT_EQ(CommonEv_LoadFile(FileName), 1);
    ASSERT_EQ(Reports().size(), 3u);
    for (const GameDataTest::Report& report : Reports()) {
        EXPECT_EQ(report.title, "読み込み失敗");
        EXPECT_EQ(report.text, VersionWarning);
    }
    ASSERT_EQ(CommonEventList.size(), 4u);
    EXPECT_EQ(CommonEventList[0].argKinds.size(), 4u);
    EXPECT_EQ(CommonEventList[0].returnSlot, 12);
    // odd3 stops after section 3: the stored number is read, and the memo of section 4 keeps its
    // empty value.
    EXPECT_EQ(CommonEventList[1].storedNumber, 44);
    EXPECT_EQ(CommonEventList[1].memo, "");
    EXPECT_EQ(CommonEventList[3].name, "last");
}

// Each case changes one byte of the middle record or of the file frame around three events.
TEST_F(CommonEventFileTest, FileLevelFailures)
{
    struct Case {
        const char* what;
        std::uint8_t version;
        std::uint8_t terminator;
        int sectionIndex;          // -1: none
        std::uint8_t sectionByte;
        // Dump, reading and interpreting a seek-type or any other field: check code. Actually no.
        std::uint8_t startByte;
        bool broken;               // the broken-file message
    };
    // Only the first case loads. A wrong version or terminator fails with no report. A zero
    // section byte after section 1 or 4, or a zero start byte, fails with the broken-file report,
    // and the list still holds three entries.
    const Case cases[] = {
        {"version 0xC9 is fine", 0xC9, 0x8F, -1, 0, 0x0A, false},
        {"bad version", 0x91, 0x90, -1, 0, 0x0A, false},
        {"bad terminator", 0x90, 0x91, -1, 0, 0x0A, false},
        {"section byte 0 after section 1", 0x90, 0x90, 0, 0, 0x0A, true},
        {"section byte 0 after section 4", 0x90, 0x90, 3, 0, 0x0A, true},
        {"start byte 0", 0x90, 0x90, -1, 0, 0, true},
    };
    for (const Case& c : cases) {
        GameData::CommonEventFileDesc desc;
        desc.version = c.version;
        desc.terminator = c.terminator;
        GameData::CommonEventDesc bad = FullEvent("bad");
        if (c.sectionIndex >= 0)
            bad.sectionByteOverride[static_cast<std::size_t>(c.sectionIndex)] = c.sectionByte;
        bad.startByte = c.startByte;
        desc.events = {FullEvent("good"), bad, FullEvent("after")};
        WriteFile(desc);
        CommonEventList.clear();
        Reports().clear();
        const bool fine = c.version == 0xC9;
        EXPECT_EQ(CommonEv_LoadFile(FileName), fine ? 1 : 0) << c.what;
        if (c.broken) {
            ASSERT_EQ(Reports().size(), 1u) << c.what;
            EXPECT_EQ(Reports()[0].title, "Error");
            EXPECT_EQ(Reports()[0].text, BrokenMessage());
            ASSERT_EQ(CommonEventList.size(), 3u);
            EXPECT_EQ(CommonEventList[0].name, "good");
            EXPECT_EQ(CommonEventList[1].id, 1);
        } else {
            EXPECT_TRUE(Reports().empty()) << c.what;
        }
    }

    // With the file gone, the load fails with the read-error report.
    std::filesystem::remove(DataPath(FileName));
    Reports().clear();
    EXPECT_EQ(CommonEv_LoadFile(FileName), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "読み込みエラー");
    EXPECT_EQ(Reports()[0].text, "コモンイベントデータの読み込みに失敗しました");
}

TEST_F(CommonEventFileTest, CutAndFlippedFilesNeverReadOutside)
{
    GameData::CommonEventFileDesc desc;
    desc.events = {FullEvent("a"), FullEvent("b")};
    const std::vector<std::uint8_t> bytes = GameData::BuildCommonEventFile(desc);
    // Every cut in the first 80 bytes, then every fifth, must fail.
    for (std::size_t cut = 0; cut < bytes.size(); cut += (cut < 80 ? 1 : 5)) {
        WriteHostBytes(DataPath(FileName), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        CommonEventList.clear();
        EXPECT_EQ(CommonEv_LoadFile(FileName), 0) << cut;
    }
    // Flips start at byte 10, past the header. Here the result is not checked, only that loading
    // returns.
    for (std::size_t at = 10; at < bytes.size(); ++at) {
        for (std::uint8_t mask : {0x80, 0xFF}) {
            std::vector<std::uint8_t> flipped = bytes;
            flipped[at] ^= mask;
            WriteHostBytes(DataPath(FileName), flipped);
            CommonEventList.clear();
            CommonEv_LoadFile(FileName);
        }
    }
    // Counts the file cannot hold.
    GameData::ByteWriter patch;
    patch.Data() = bytes;
    // Offset 11 is the event count, after the version byte at 10. A count of 0x40000000 must fail
    // with one report and leave the list empty.
    patch.PatchInt32(11, 0x40000000);
    WriteHostBytes(DataPath(FileName), patch.Data());
    Reports().clear();
    EXPECT_EQ(CommonEv_LoadFile(FileName), 0);
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(CommonEventList.empty());
}

// Flipping a bit of the check byte at offset 2 makes the load end the process with code 1.
// Afterwards the error log names the file, the file is gone, and a ".broken" copy holds the exact
// bytes.
TEST_F(CommonEventFileTest, WrongCheckByteRenamesTheFileAndEndsTheProcess)
{
    GameData::CommonEventFileDesc desc;
    desc.events = {FullEvent("a")};
    desc.file.seeds = {1, 2, 3};
    std::vector<std::uint8_t> bytes = GameData::BuildCommonEventFile(desc);
    bytes[2] ^= 0x40;
    WriteHostBytes(DataPath(FileName), bytes);
    GTEST_FLAG_SET(death_test_style, "fast");   // the child reports into this folder
    EXPECT_EXIT(CommonEv_LoadFile(FileName), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ErrorLogBytes().find("Data/BasicData/CommonEvent.dat が改竄されたか"), std::string::npos)
        << ErrorLogBytes();
    EXPECT_FALSE(std::filesystem::exists(DataPath(FileName)));
    EXPECT_EQ(ReadHostBytes(DataPath(std::string(FileName) + ".broken")), bytes);
}

// ---- ".common" export files ----

class CommonExportTest : public CommonEventFileTest {
protected:
    // Writes an export of the given events into the fixture folder and returns its path.
    std::string WriteExport(const std::vector<GameData::CommonEventDesc>& events, bool utf8)
    {
        const std::string path = folder_ + "/Export.common";
        WriteHostBytes(path, GameData::BuildCommonExportFile(events, utf8));
        return path;
    }
};

// The export head is the value 0x030C386D and then the event count. Inserting at 250 into 100
// entries grows the list to 253: entries 100 to 249 are default events, and the three inserted
// take ids 250 to 252.
TEST_F(CommonExportTest, InsertingBeyondTheEndGrowsTheList)
{
    CommonEventList_Resize(100);
    const std::string path = WriteExport({FullEvent("x"), FullEvent("y"), FullEvent("z")}, true);
    const std::vector<std::uint8_t> bytes = ReadHostBytes(path);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8), Concat({Le32(0x030C386D), Le32(3)}));
    EXPECT_EQ(CommonEv_InsertFromFile(path, 250), 3);
    ASSERT_EQ(CommonEventList.size(), 253u);
    EXPECT_EQ(CommonEventList[100].id, 0);
    EXPECT_EQ(CommonEventList[249].id, 0);
    EXPECT_EQ(CommonEventList[249].name, "");
    EXPECT_EQ(CommonEventList[250].id, 250);
    EXPECT_EQ(CommonEventList[251].name, "y");
    EXPECT_EQ(CommonEventList[252].id, 252);
}

// Inserting at 5 overwrites entries 5 to 7 and sets ids by position. The size stays 100, and entry
// 8 is untouched.
TEST_F(CommonExportTest, InsertingInsideTheListOverwrites)
{
    CommonEventList_Resize(100);
    const std::string path = WriteExport({FullEvent("x"), FullEvent("y"), FullEvent("z")}, false);
    EXPECT_EQ(CommonEv_InsertFromFile(path, 5), 3);
    EXPECT_EQ(CommonEventList.size(), 100u);
    EXPECT_EQ(CommonEventList[5].name, "x");
    EXPECT_EQ(CommonEventList[7].name, "z");
    EXPECT_EQ(CommonEventList[7].id, 7);
    EXPECT_EQ(CommonEventList[6].argOptionNames[0][0], "はい");   // converted from the code page
    EXPECT_EQ(CommonEventList[8].name, "");
}

// A missing file, a wrong head value, a count of 0x7FFFFFFF and a two-byte file each give -1 and
// leave the 10 entries.
TEST_F(CommonExportTest, MissingFilesBadMagicAndHostileCounts)
{
    CommonEventList_Resize(10);
    EXPECT_EQ(CommonEv_InsertFromFile(folder_ + "/None.common", 0), -1);
    const std::string path = folder_ + "/Bad.common";
    WriteHostBytes(path, Concat({Le32(0x030C386E), Le32(0)}));
    EXPECT_EQ(CommonEv_InsertFromFile(path, 0), -1);
    WriteHostBytes(path, Concat({Le32(0x030C386D), Le32(0x7FFFFFFF)}));
    EXPECT_EQ(CommonEv_InsertFromFile(path, 0), -1);
    WriteHostBytes(path, {0x6D, 0x38});
    EXPECT_EQ(CommonEv_InsertFromFile(path, 0), -1);
    EXPECT_EQ(CommonEventList.size(), 10u);

    // Cut export files read what they hold and never more.
    const std::vector<std::uint8_t> bytes = GameData::BuildCommonExportFile({FullEvent("x"), FullEvent("y")}, true);
    for (std::size_t cut = 8; cut < bytes.size(); cut += 3) {
        WriteHostBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        CommonEv_InsertFromFile(path, 0);
    }
    EXPECT_EQ(CommonEventList.size(), 10u);
}

// Every cut gives -1, at index 1 inside the list and at index 3 past its end, with no entry
// changed and no entry added. The whole file at 3 adds 2.
TEST_F(CommonExportTest, AnExportCutInsideARecordAddsNothing)
{
    CommonEventList_Resize(3);
    for (CommonEvent& event : CommonEventList)
        event.name = "kept";
    const std::string path = folder_ + "/Cut.common";
    const std::vector<std::uint8_t> bytes = GameData::BuildCommonExportFile({FullEvent("x"), FullEvent("y")}, true);
    // Past the 8-byte head, every cut ends inside one of the two records.
    for (std::size_t cut = 9; cut < bytes.size(); cut += 5) {
        WriteHostBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(CommonEv_InsertFromFile(path, 1), -1) << "cut at " << cut;
        EXPECT_EQ(CommonEv_InsertFromFile(path, 3), -1) << "cut at " << cut;
        ASSERT_EQ(CommonEventList.size(), 3u);
        EXPECT_EQ(CommonEventList[1].name, "kept");
        EXPECT_EQ(CommonEventList[2].name, "kept");
    }
    WriteHostBytes(path, bytes);
    EXPECT_EQ(CommonEv_InsertFromFile(path, 3), 2);
    EXPECT_EQ(CommonEventList[4].name, "y");
}

}  // namespace
