/*
 * Tests the binary save record of a variable store. Write runs Var_WriteSave twice through the
 * global SaveStreamCursor: the first pass only measures, and the second writes into a buffer of
 * exactly that size. Read points the same cursor at a byte vector and then calls Var_ReadSave. The
 * tests pin the little-endian byte layout, round trips and the random seed, older format versions
 * and text encodings. They also check how a read fits saved data to the running game's common
 * events and array lengths, and, using records built with Bytes, that truncated or out-of-range
 * counts are refused without touching the store.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VariableTestSupport.h"
#include "data/DataFile.h"
#include "data/Random.h"
#include "interpreter/VariableStore.h"

namespace MD_FILE_LOCAL {

// Little-endian bytes of a record written by hand.
struct Bytes {
    std::vector<std::uint8_t> data;
    // Appends four bytes, lowest first. The cast to unsigned keeps the shifts well defined for
    // negative values, so -1 becomes four 0xFF bytes.
    Bytes& I32(std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    // Two bytes, low then high. These are the string lengths of version 110 records.
    Bytes& I16(std::int16_t v)
    {
        const auto u = static_cast<std::uint16_t>(v);
        data.push_back(static_cast<std::uint8_t>(u));
        data.push_back(static_cast<std::uint8_t>(u >> 8));
        return *this;
    }
    Bytes& U8(std::uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    // Copies the string's bytes and adds no terminator, so records that need a NUL add it with
    // U8(0) or put it inside the string.
    Bytes& Raw(const std::string& s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

// Decodes with the engine's own reader, so the layout checks use the same byte order as
// Var_ReadSave.
std::int32_t I32At(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return DataFile_GetInt32(d.data() + at);
}

class VariableStoreSaveTest : public vartest::VariableFixture {
protected:
    // Saves the global format settings and forces an unset version with UTF-8 text, so each test
    // starts from the layout Write produces. Tests that change these settings rely on TearDown to
    // restore them.
    void SetUp() override
    {
        VariableFixture::SetUp();
        savedVersion = SaveFormatVersion;
        savedUtf8 = SaveTextIsUtf8;
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
    }
    void TearDown() override
    {
        SaveFormatVersion = savedVersion;
        SaveTextIsUtf8 = savedUtf8;
        // Resets the cursor so the global keeps no pointer into a test's destroyed byte vector.
        SaveStreamCursor = SaveStreamCursorRecord();
        VariableFixture::TearDown();
    }

    static std::vector<std::uint8_t> Write(const VariableStore& store)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        // With measureOnly set, the write only advances offset, which leaves the exact record size
        // in it.
        SaveStreamCursor.measureOnly = 1;
        EXPECT_TRUE(Var_WriteSave(store));
        std::vector<std::uint8_t> out(static_cast<std::size_t>(SaveStreamCursor.offset));
        // The second pass writes into a buffer of exactly the measured size. The checks below
        // require both passes to agree and the cursor never to run past the end.
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = out.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(out.size());
        EXPECT_TRUE(Var_WriteSave(store));
        EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(out.size()));
        EXPECT_EQ(SaveStreamCursor.overrun, 0);
        return out;
    }

    // Reads the whole vector as one record. setSeed decides whether the record's seed is passed to
    // the random generator. The cursor is left in place so callers can check offset and overrun
    // afterwards.
    static bool Read(VariableStore& store, std::vector<std::uint8_t>& bytes, bool setSeed = false)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        return Var_ReadSave(store, setSeed);
    }

    // Compares only the parts a save carries. mapOverride is left out, and
    // StorageLeftByAnotherStoreShowsNothingOfIt checks that a read leaves it alone.
    static bool SameStore(const VariableStore& a, const VariableStore& b)
    {
        return a.mapSelf == b.mapSelf && a.arrays == b.arrays && a.strings == b.strings &&
               a.commonSelf == b.commonSelf && a.commonSelfStrings == b.commonSelfStrings;
    }

    // A store with something in every list.
    static VariableStore Filled()
    {
        VariableStore s;
        // The override sends the next map self write to map 2, because one integer access uses up
        // the override.
        s.mapOverride = 2;
        Var_SetInt(s, 1000123, -9);
        Var_SetInt(s, 1000000, 4);
        Var_SetInt(s, 2000003, 123456789);
        Var_SetInt(s, 2300009, -1);
        // The text's byte count differs from its character count, which exercises length prefixes
        // measured in bytes.
        Var_SetString(s, 3000002, nullptr, "日本語のテキスト");
        Var_SetString(s, 3000000, nullptr, "a");
        Var_SetInt(s, 15000099, 5);
        // Checks that the most negative value survives the four-byte encoding inside common event
        // 4's block.
        Var_SetInt(s, 15000400, INT32_MIN);
        Var_SetString(s, 15000207, nullptr, "self");
        return s;
    }

    std::int16_t savedVersion = SaveFormat_Unset;
    bool savedUtf8 = true;
};

TEST_F(VariableStoreSaveTest, ByteLayoutOfASmallStore)
{
    VariableStore s;
    s.mapSelf = {{}, {{7}}};
    s.arrays.assign(10, {});
    s.arrays[0] = {1, -1};
    s.strings = {"ab"};
    s.commonSelf.assign(1, std::vector<std::int32_t>(100, 0));
    s.commonSelf[0][0] = 5;
    // Common event 0's string list: four empty strings, then "x" in the fifth slot.
    s.commonSelfStrings = {{"", "", "", "", "x"}};
    const std::vector<std::uint8_t> d = Write(s);

    // Worked size: seed 4 + map count 4 + two event counts 8 + slot byte 1 + one value 4 = 21.
    // Array count 4 + array 0 (4 + 8) + nine empty lengths 36 brings it to 73. One string (4 + 3)
    // reaches 84. Event count 4 + slot byte 1 + 100 values (400) reaches 489. List count 4 + slot
    // byte 1 + four empty strings (20) + "x" (6) gives 520.
    ASSERT_EQ(d.size(), 520u);
    EXPECT_NE(I32At(d, 0), 0);     // seed
    EXPECT_EQ(I32At(d, 4), 2);     // maps
    EXPECT_EQ(I32At(d, 8), 0);     // map 0: no events
    EXPECT_EQ(I32At(d, 12), 1);    // map 1: one event
    EXPECT_EQ(d[16], 1);           // one slot
    EXPECT_EQ(I32At(d, 17), 7);
    EXPECT_EQ(I32At(d, 21), 10);   // arrays
    EXPECT_EQ(I32At(d, 25), 2);
    EXPECT_EQ(I32At(d, 29), 1);
    EXPECT_EQ(I32At(d, 33), -1);
    // Arrays 1 to 9 are empty, so each is just a zero length, four bytes apart from offset 37.
    for (int k = 1; k < 10; ++k)
        EXPECT_EQ(I32At(d, 37 + 4 * static_cast<std::size_t>(k - 1)), 0);
    EXPECT_EQ(I32At(d, 73), 1);    // strings
    EXPECT_EQ(I32At(d, 77), 3);    // "ab" and its NUL
    EXPECT_EQ(d[81], 'a');
    EXPECT_EQ(d[83], 0);
    EXPECT_EQ(I32At(d, 84), 1);    // common events
    EXPECT_EQ(d[88], 100);
    EXPECT_EQ(I32At(d, 89), 5);
    EXPECT_EQ(I32At(d, 489), 1);   // common-self string lists
    EXPECT_EQ(d[493], 5);
    EXPECT_EQ(I32At(d, 494), 1);   // an empty string is its NUL
    // The fifth string follows four empty strings of five bytes each: 494 + 4 × 5 = 514.
    EXPECT_EQ(I32At(d, 514), 2);
    EXPECT_EQ(d[518], 'x');
}

TEST_F(VariableStoreSaveTest, RoundTripAndSeed)
{
    const VariableStore original = Filled();
    std::vector<std::uint8_t> bytes = Write(original);
    std::vector<std::uint8_t> again = Write(VariableStore());
    EXPECT_EQ(I32At(bytes, 0), I32At(again, 0));   // one seed per run

    VariableStore loaded;
    // A known seed set before the read lets the test see whether the read replaced it.
    Rng_Generate(Rng_ModeSetSeed, 99);
    ASSERT_TRUE(Read(loaded, bytes));
    // The reader consumes the record exactly and leaves the cursor at its end.
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(SameStore(loaded, original));
    EXPECT_EQ(loaded.strings[2], "日本語のテキスト");
    EXPECT_EQ(loaded.commonSelf[4][0], INT32_MIN);
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), 99);   // a snapshot read skips the seed

    VariableStore game;
    ASSERT_TRUE(Read(game, bytes, true));
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), I32At(bytes, 0));
}

TEST_F(VariableStoreSaveTest, SaveOfFewerCommonEventsAndShorterArrays)
{
    // The save is made with three common events and the game then has five, so the read must fill
    // in the blocks the save lacks.
    CommonEventList_Resize(3);
    VariableStore old;
    old.arrays[0].resize(3);
    old.arrays[0] = {4, 5, 6};
    old.commonSelf[2][1] = 8;
    old.commonSelfStrings[2][0] = "two";
    std::vector<std::uint8_t> bytes = Write(old);

    CommonEventList_Resize(5);
    VariableStore game;
    // Filling array 0 with 77 shows that the read zeroes the entries the save lacks rather than
    // keeping the game's values.
    game.arrays[0].assign(10, 77);
    ASSERT_TRUE(Read(game, bytes));
    ASSERT_EQ(game.commonSelf.size(), 5u);
    EXPECT_EQ(game.commonSelf[2][1], 8);
    EXPECT_EQ(game.commonSelf[3], std::vector<std::int32_t>(100, 0));
    EXPECT_EQ(game.commonSelf[4], std::vector<std::int32_t>(100, 0));
    ASSERT_EQ(game.commonSelfStrings.size(), 5u);
    EXPECT_EQ(game.commonSelfStrings[2][0], "two");
    EXPECT_EQ(game.commonSelfStrings[4], std::vector<std::string>(5));
    // The array keeps its length in the running game; the entries beyond the save are 0.
    EXPECT_EQ(game.arrays[0], (std::vector<std::int32_t>{4, 5, 6, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(VariableStoreSaveTest, OldVersionsCodePagesAndSequences)
{
    // Version 110: string lengths are 16-bit.
    Bytes b;
    // Fields: seed 1, no maps, no arrays, one string with a 16-bit length of 5 that includes its
    // NUL, then zero common events and zero string lists.
    b.I32(1).I32(0).I32(0).I32(1).I16(5).Raw(std::string("abcd\0", 5)).I32(0).I32(0);
    SaveFormatVersion = 110;
    VariableStore s;
    ASSERT_TRUE(Read(s, b.data));
    ASSERT_EQ(s.strings.size(), 1u);
    EXPECT_EQ(s.strings[0], "abcd");
    // A record with no arrays still leaves the store its ten arrays.
    EXPECT_EQ(s.arrays.size(), 10u);

    // A save whose text is in the data code page (932 by default).
    Bytes c;
    // The same shape with a 32-bit length of 3: two text bytes and a NUL. With SaveTextIsUtf8
    // false, the reader converts those bytes from the data code page into the store's UTF-8 text.
    c.I32(1).I32(0).I32(0).I32(1).I32(3).Raw("\x82\xa0").U8(0).I32(0).I32(0);
    SaveFormatVersion = 200;
    SaveTextIsUtf8 = false;
    VariableStore t;
    ASSERT_TRUE(Read(t, c.data));
    EXPECT_EQ(t.strings[0], "あ");

    // Saves before version 125 have their control sequences upgraded.
    VariableStoreHooks hooks = VariableStore_Hooks();
    // The hook marks its output so the test can tell whether the reader called it.
    hooks.upgradeSequences = [](const std::string& text) { return "up:" + text; };
    VariableStore_SetSystemValueHooks(hooks);
    Bytes e;
    e.I32(1).I32(0).I32(0).I32(1).I32(2).Raw("q").U8(0).I32(0).I32(0);
    SaveTextIsUtf8 = true;
    SaveFormatVersion = 124;
    VariableStore u;
    ASSERT_TRUE(Read(u, e.data));
    EXPECT_EQ(u.strings[0], "up:q");
    // Reading the same bytes at version 125 leaves the text as stored, which puts the upgrade
    // boundary between 124 and 125.
    SaveFormatVersion = 125;
    ASSERT_TRUE(Read(u, e.data));
    EXPECT_EQ(u.strings[0], "q");
}

TEST_F(VariableStoreSaveTest, TruncatedRecordChangesNothing)
{
    std::vector<std::uint8_t> bytes = Write(Filled());
    const VariableStore before = Filled();
    // Tries every prefix from the empty record up to one byte short. The test requires each one to
    // fail as an overrun and to leave the store equal to its copy, so a failed read is all or
    // nothing.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        VariableStore s = before;
        EXPECT_FALSE(Read(s, prefix)) << cut;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << cut;
        EXPECT_TRUE(SameStore(s, before)) << cut;
    }
}

TEST_F(VariableStoreSaveTest, StorageLeftByAnotherStoreShowsNothingOfIt)
{
    // A read goes into storage that an earlier store let go of; here that storage is full
    // of other values, longer arrays and more and longer texts than the record holds.
    CommonEventList_Resize(2);
    VariableStore saved;
    saved.arrays.assign(10, {});
    saved.arrays[0] = {4, 5, 6};
    saved.strings = {"x"};
    saved.commonSelf[1][3] = 8;
    std::vector<std::uint8_t> bytes = Write(saved);

    VariableStore stale = Filled();
    stale.arrays[0].assign(1000, 9);
    stale.arrays[1].assign(50, 9);
    stale.strings.assign(50, std::string(40, 'z'));
    stale.mapSelf.assign(3, {{1, 2}});
    // The stale store is handed over for reuse before the read, so any of its values that leak
    // would show in the checks below.
    Var_RecycleStore(std::move(stale));

    VariableStore game;
    game.mapOverride = 7;
    game.arrays.assign(10, {});
    game.arrays[1].assign(2, 3);
    game.strings = {"", "kept"};
    ASSERT_TRUE(Read(game, bytes));
    // The record holds no override, so the game's value of 7 must survive.
    EXPECT_EQ(game.mapOverride, 7);
    // The record has no maps, so none of the stale store's three maps may appear.
    EXPECT_TRUE(game.mapSelf.empty());
    EXPECT_EQ(game.arrays[0], (std::vector<std::int32_t>{4, 5, 6}));
    // Arrays the record leaves empty keep the game's length, zeroed.
    EXPECT_EQ(game.arrays[1], (std::vector<std::int32_t>{0, 0}));
    for (std::size_t k = 2; k < game.arrays.size(); ++k)
        EXPECT_TRUE(game.arrays[k].empty()) << k;
    // Texts past the record's count are the game's own.
    EXPECT_EQ(game.strings, (std::vector<std::string>{"x", "kept"}));
    // The block count follows CommonEventList_Resize(2), and every slot the record leaves unset
    // reads 0.
    ASSERT_EQ(game.commonSelf.size(), 2u);
    std::vector<std::int32_t> block(100, 0);
    EXPECT_EQ(game.commonSelf[0], block);
    block[3] = 8;
    EXPECT_EQ(game.commonSelf[1], block);
    EXPECT_EQ(game.commonSelfStrings, (std::vector<std::vector<std::string>>(2, std::vector<std::string>(5))));
}

TEST_F(VariableStoreSaveTest, HostileCountsAreRefused)
{
    // Each record breaks one rule.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> build;
        // Whether the failure must come from reading past the data (overrun set) or from the value
        // itself being refused before any overrun.
        bool overrun;
    };
    // Each record starts with seed 1 and holds only the fields needed to reach its bad count.
    // Counts that are legal but larger than the remaining data fail as overruns. Negative counts,
    // an array count of 10000 and common-event or string-list counts above 10000 are refused
    // outright.
    const Case cases[] = {
        {"negative map count", [](Bytes& b) { b.I32(1).I32(-1); }, false},
        {"map count beyond the data", [](Bytes& b) { b.I32(1).I32(1000000000).I32(0); }, true},
        {"negative event count", [](Bytes& b) { b.I32(1).I32(1).I32(-1); }, false},
        {"event count beyond the data", [](Bytes& b) { b.I32(1).I32(1).I32(2000000000).U8(0); }, true},
        {"array count 10000", [](Bytes& b) { b.I32(1).I32(0).I32(10000); }, false},
        {"negative array count", [](Bytes& b) { b.I32(1).I32(0).I32(-1); }, false},
        {"negative array length", [](Bytes& b) { b.I32(1).I32(0).I32(1).I32(-2); }, false},
        {"array length beyond the data", [](Bytes& b) { b.I32(1).I32(0).I32(1).I32(100000000).I32(0); }, true},
        {"negative string count", [](Bytes& b) { b.I32(1).I32(0).I32(0).I32(-1); }, false},
        {"negative string length", [](Bytes& b) { b.I32(1).I32(0).I32(0).I32(1).I32(-1); }, false},
        {"string length beyond the data", [](Bytes& b) { b.I32(1).I32(0).I32(0).I32(1).I32(500000000).Raw("x"); }, true},
        {"common events above 10000", [](Bytes& b) { b.I32(1).I32(0).I32(0).I32(0).I32(10001); }, false},
        {"negative common events", [](Bytes& b) { b.I32(1).I32(0).I32(0).I32(0).I32(-1); }, false},
        {"string lists above 10000", [](Bytes& b) { b.I32(1).I32(0).I32(0).I32(0).I32(0).I32(10001); }, false},
        {"common events beyond the data", [](Bytes& b) { b.I32(1).I32(0).I32(0).I32(0).I32(9000).U8(0); }, true},
    };
    const VariableStore before = Filled();
    for (const Case& c : cases) {
        Bytes b;
        c.build(b);
        // Each case starts from a fresh copy, so a change left by one refused record cannot hide
        // behind another.
        VariableStore s = before;
        EXPECT_FALSE(Read(s, b.data)) << c.what;
        EXPECT_EQ(SaveStreamCursor.overrun, c.overrun ? 1 : 0) << c.what;
        EXPECT_TRUE(SameStore(s, before)) << c.what;
    }
}

TEST_F(VariableStoreSaveTest, OddButReadableCountsKeepTheStoreInvariants)
{
    // Three arrays only: the store keeps ten, the missing ones cleared to 0.
    Bytes three;
    // Fields: seed, no maps, three arrays (lengths 1, 0, 0, with array 0 holding 9), then zero
    // strings, zero common events and zero string lists.
    three.I32(1).I32(0).I32(3).I32(1).I32(9).I32(0).I32(0).I32(0).I32(0).I32(0);
    VariableStore s = Filled();
    ASSERT_TRUE(Read(s, three.data));
    ASSERT_EQ(s.arrays.size(), 10u);
    EXPECT_EQ(s.arrays[0][0], 9);
    // Array 3 keeps the length 10 it had in the Filled store, and its entries are zeroed.
    EXPECT_EQ(s.arrays[3].size(), 10u);
    EXPECT_EQ(s.arrays[3][9], 0);

    // Twelve arrays: the two extra are read past and dropped.
    Bytes twelve;
    twelve.I32(1).I32(0).I32(12);
    for (int k = 0; k < 12; ++k)
        twelve.I32(1).I32(k + 100);
    // Zero strings, zero common events and zero string lists end the record.
    twelve.I32(0).I32(0).I32(0);
    ASSERT_TRUE(Read(s, twelve.data));
    ASSERT_EQ(s.arrays.size(), 10u);
    EXPECT_EQ(s.arrays[9][0], 109);

    // Common-self blocks of 3 and of 200 numbers still have their 100 slots; a list of
    // 2 strings still has the 5 string slots.
    Bytes blocks;
    // Two common-event blocks: the first holds 3 values (1, 2, 3), the second holds 200 values (0
    // to 199), of which only the first 100 fit.
    blocks.I32(1).I32(0).I32(0).I32(0).I32(2).U8(3).I32(1).I32(2).I32(3).U8(200);
    for (int k = 0; k < 200; ++k)
        blocks.I32(k);
    // One string list with two slots: "a" with its NUL (length 2) and an empty string (length 1).
    blocks.I32(1).U8(2).I32(2).Raw("a").U8(0).I32(1).U8(0);
    ASSERT_TRUE(Read(s, blocks.data));
    // The game's five common events set the count here, not the record's two.
    ASSERT_EQ(s.commonSelf.size(), 5u);
    EXPECT_EQ(s.commonSelf[0].size(), 100u);
    EXPECT_EQ(s.commonSelf[0][2], 3);
    EXPECT_EQ(s.commonSelf[0][3], 0);
    EXPECT_EQ(s.commonSelf[1].size(), 100u);
    EXPECT_EQ(s.commonSelf[1][99], 99);
    EXPECT_EQ(s.commonSelfStrings[0], (std::vector<std::string>{"a", "", "", "", ""}));
    // Every slot is reachable after such a save.
    EXPECT_NE(Var_ResolveIntPointer(s, 15000099, 0), nullptr);
}

}  // namespace
