/*
 * Tests the save record of the game system state. SysState_SaveWrite and SysState_SaveRead move
 * the state through the global SaveStreamCursor. The fixture sets the globals they depend on: the
 * save format version, text encoding, system database, basic data and speed factor, and it
 * restores them afterwards. Write sizes the record with a measuring pass and then fills a buffer
 * of exactly that size. Read points the cursor at a prefix of the bytes, so a shorter length
 * stands for a cut file. The tests pin the default layout by offset and cover round trips, cuts,
 * hostile counts, older versions, SysState_Reset and SysState_Construct.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../library/MemoryTestSupport.h"
#include "EffectsTestSupport.h"
#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"

namespace MD_FILE_LOCAL {

using effectstest::Calls;

class GameSystemStateTest : public effectstest::EffectsFixture {
protected:
    void SetUp() override
    {
        EffectsFixture::SetUp();
        savedVersion = SaveFormatVersion;
        savedUtf8 = SaveTextIsUtf8;
        // The current save version makes reads expect the full layout; individual tests lower it
        // to exercise older formats.
        SaveFormatVersion = SysState_SaveVersion;
        SaveTextIsUtf8 = true;
        savedSystemDb = SystemDatabase;
        // Clearing the database types leaves no music lists, which is why the default record
        // writes the current BGM as -3.
        SystemDatabase.types.clear();
        // SysState_Reset writes the global SystemState's speed factor, so that value is saved here
        // and put back in TearDown.
        savedSpeed = SystemState.speedFactor;
        savedBasic = BasicGameData;
        BasicGameData.options.assign(BasicGameData_OptionCount, 0);
        BasicGameData.options[BasicGameData_OptionTileSize] = 32;
    }
    void TearDown() override
    {
        SaveFormatVersion = savedVersion;
        SaveTextIsUtf8 = savedUtf8;
        // Clearing the cursor keeps a test from leaving the global pointing at a buffer that no
        // longer exists.
        SaveStreamCursor = SaveStreamCursorRecord();
        SystemDatabase = savedSystemDb;
        SystemState.speedFactor = savedSpeed;
        BasicGameData = savedBasic;
        EffectsFixture::TearDown();
    }

    static std::vector<std::uint8_t> Write(const GameSystemState& s)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        // The first pass only measures: with measureOnly set the write advances offset, and that
        // offset then sizes the buffer.
        SaveStreamCursor.measureOnly = 1;
        SysState_SaveWrite(s);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        // The second pass writes into a buffer of exactly the measured size, so the offset must
        // land on the size with no overrun.
        EXPECT_TRUE(SysState_SaveWrite(s));
        EXPECT_EQ(SaveStreamCursor.offset, SaveStreamCursor.size);
        EXPECT_EQ(SaveStreamCursor.overrun, 0);
        SaveStreamCursor = SaveStreamCursorRecord();
        return bytes;
    }

    // length may be less than bytes.size(), so the reader sees only a prefix, as in a cut file.
    // The cursor is left as it is so tests can inspect offset and overrun afterwards.
    static bool Read(GameSystemState& s, std::vector<std::uint8_t>& bytes, std::size_t length)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(length);
        return SysState_SaveRead(s);
    }

    // A state whose saved fields all differ from their defaults.
    static GameSystemState Filled()
    {
        GameSystemState s;
        s.flagBytes = {3, 4};
        s.playTimeSeconds = 3600;
        s.valueAfterPlayTime = 7;
        s.windowValue0 = 11;
        s.messageWindowX = 12;
        s.messageWindowY = 13;
        s.choiceWindowX = 14;
        s.choiceWindowY = 15;
        s.choiceDecideSound = 16;
        s.choiceCursorSound = 17;
        s.choiceCancelSound = 18;
        s.nextChoiceCursor = 2;
        s.tone = {-100, 0, 50};
        s.toneTarget = {-200, 10, 20};
        s.toneStart = {1, 2, 3};
        s.toneFadeLeft = 4;
        s.toneFadeFrames = 9;
        s.flash = {255, 128, 0};
        s.flashLeft = 6;
        s.flashFrames = 8;
        s.systemTextSize = 22;
        s.panorama = {3, -2, 1};
        s.fog = {4, 5, -6};
        s.fogBlendMode = 1;
        s.fogOpacity = 99;
        s.moveDuringEvents = 1;
        s.partyDisplay = -3;
        s.keyRepeatDelay = 20;
        s.keyRepeatInterval = 6;
        s.messageCursorOffsets = {320, 137};
        s.overlaySizes = {150, 400};
        s.messageSpeed = 60;
        s.textWait = 500;
        s.messageWindowValue = 3;
        s.choiceSkin = 0;
        s.scrollLock = 1;
        s.shadowSetting = 2;
        s.windowMouse = 1;
        s.transitionImage = 5;
        s.transitionFrames = 30;
        s.transitionFlag = 1;
        // The second name holds a multi-byte sequence, so the text goes through the UTF-8 path
        // chosen by SaveTextIsUtf8.
        s.partyGraphics = {"CharaChip/a.png", "CharaChip/\xE6\x97\xA5.png"};
        // Six follower entries, one more than the five a default state writes, so the count field
        // is really read back.
        s.followerDisplay = {1, -1, -2, 0, 3, 9};
        s.fiveValues = {1, 2, 3, 4, 5};
        s.buttonKeys = {150, 151, 152};
        s.buttonPads = {1, 2, 4};
        s.followerSpacing = 3;
        s.messagePrefix = "<";
        s.messageSuffix = ">";
        s.frameCounter = 12345;
        s.bgmVolumePercent = 50;
        s.bgsVolumePercent = 60;
        s.seVolumePercent = 70;
        s.bgmFile = "BGM/x.ogg";
        s.bgsFile = "BGS/y.ogg";
        s.bgmPlayValues = {80, 100, 0};
        s.bgsPlayValues = {90, 110, 1};
        s.panoramaFile = "Pan.png";
        s.fogFile = "Fog.png";
        s.keptStrings = {"one", "two", "three"};
        s.mouseCursorShown = 0;
        s.partyWalking = 0;
        s.characterYOffset = -4;
        s.overlayMode = 2;
        s.routeImmediate = 1;
        s.rubySize = 8;
        s.tileMode = 1;
        s.pictureValue = 1;
        s.smoothDrawing = 1;
        s.textThickness = 3;
        s.tileLayersOutOfSaves = 1;
        s.moveSpeedPercentX = 70;
        s.moveSpeedPercentY = 80;
        s.cameraOffsetX = -16;
        s.cameraOffsetY = 8;
        s.inputFlags = {0, 0};
        s.rowDrawing = 1;
        s.filterActive = 0;
        s.mapHsbMode = 1;
        s.screenHsbMode = 1;
        s.mapHue = 21;
        s.mapSaturation = 22;
        s.mapBrightness = 23;
        s.mapBlur = 24;
        s.mapHsbLeft = 25;
        s.mapBlurLeft = 26;
        s.screenHue = 31;
        s.screenSaturation = 32;
        s.screenBrightness = 33;
        s.screenBlur = 34;
        s.screenHsbLeft = 35;
        s.screenBlurLeft = 36;
        s.mapHueStart = 41;
        s.mapSaturationStart = 42;
        s.mapBrightnessStart = 43;
        s.mapBlurStart = 44;
        s.mapHsbFrames = 45;
        s.mapBlurFrames = 46;
        s.screenHueStart = 51;
        s.screenSaturationStart = 52;
        s.screenBrightnessStart = 53;
        s.screenBlurStart = 54;
        s.screenHsbFrames = 55;
        s.screenBlurFrames = 56;
        s.tileMaskSetting = 1;
        s.choiceOffsets = {7, 7};
        s.savedLanguage = -1;
        s.unnamedString = "unnamed";
        // An empty face in the middle checks that empty texts keep their position in the list.
        s.fontFaces = {"A", "", "C", "D", "E"};
        return s;
    }

    std::int16_t savedVersion = SaveFormat_Unset;
    bool savedUtf8 = true;
    Database savedSystemDb;
    float savedSpeed = 1.0f;
    BasicGameDataRecord savedBasic;
};

std::int32_t I32At(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return DataFile_GetInt32(d.data() + at);
}

std::int16_t I16At(const std::vector<std::uint8_t>& d, std::size_t at)
{
    // Little-endian 16-bit read with the low byte first, so bytes FF 7F give 32767.
    return static_cast<std::int16_t>(d[at] | (d[at + 1] << 8));
}

TEST_F(GameSystemStateTest, DefaultRecordLayout)
{
    // 183 fixed bytes; lists: 4, 4 + 5 * 4; five values 20; buttons 24; spacing 2; two
    // empty short texts 2 * 3; frame counter 4; volumes 12; BGM and BGS 2 * (3 + 12);
    // panorama and fog 2 * 3; two bytes; three texts 3 * 3; 13 * 4; two bytes; 4 * 4;
    // 24 * 4; 4 * 4; the unnamed text 5; font faces 4 + 5 * 5.
    GameSystemState s;
    s.currentBgm = 3;
    s.speedFactor = 0.5f;
    const std::vector<std::uint8_t> bytes = Write(s);
    EXPECT_EQ(bytes.size(), 542u);
    EXPECT_EQ(I32At(bytes, 10), -3);  // no system database: the entry cannot be kept
    // The speed factor is stored as raw IEEE single-precision bits: 0.5f is 0x3F000000.
    EXPECT_EQ(I32At(bytes, 18), 0x3F000000);
    // These checks pin default values at fixed offsets inside the 183-byte fixed part.
    EXPECT_EQ(I16At(bytes, 80), -1);
    EXPECT_EQ(I32At(bytes, 126), 255);
    EXPECT_EQ(I32At(bytes, 149), 120);
    EXPECT_EQ(I32At(bytes, 153), 1000000);
    EXPECT_EQ(bytes[161], 1);
    EXPECT_EQ(I32At(bytes, 174), -1);
    EXPECT_EQ(I32At(bytes, 178), 20);
    // The lists begin at offset 183 with the empty party graphics count; 187 holds the follower
    // count of 5 for the default five entries.
    EXPECT_EQ(I32At(bytes, 183), 0);
    EXPECT_EQ(I32At(bytes, 187), 5);
    EXPECT_EQ(I32At(bytes, 231), 144);  // first button, keyboard
    EXPECT_EQ(I32At(bytes, 235), 16);   // first button, pad
}

TEST_F(GameSystemStateTest, MusicEntriesNearTheEndOfTheListAreSavedAsNone)
{
    SystemDatabase.types.resize(3);
    SystemDatabase.types[1].records.resize(20);
    SystemDatabase.types[2].records.resize(12);
    struct Case {
        std::int32_t bgm, bgs, savedBgm, savedBgs;
    };
    // With 20 and 12 records, BGM 9 and BGS 1 are written as they are. BGM 10 and BGS 2, each
    // within the last ten records of its list, become -3, and -1 stays -1.
    const Case cases[] = {{9, 1, 9, 1}, {10, 2, -3, -3}, {-1, -1, -1, -1}};
    for (const Case& c : cases) {
        GameSystemState s;
        s.currentBgm = c.bgm;
        s.currentBgs = c.bgs;
        const std::vector<std::uint8_t> bytes = Write(s);
        EXPECT_EQ(I32At(bytes, 10), c.savedBgm);
        EXPECT_EQ(I32At(bytes, 14), c.savedBgs);
    }
}

TEST_F(GameSystemStateTest, RoundTripIsByteIdenticalAndKeepsRunningSpeed)
{
    GameSystemState source = Filled();
    // The speed factor and frame skip level are written, but a read leaves them at the target's
    // values, so the target starts with different ones.
    source.speedFactor = 0.25f;
    source.frameSkipLevel = 2;
    std::vector<std::uint8_t> bytes = Write(source);

    GameSystemState target;
    target.speedFactor = 1.0f;
    target.frameSkipLevel = 0;
    ASSERT_TRUE(Read(target, bytes, bytes.size()));
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(target.speedFactor, 1.0f);
    EXPECT_EQ(target.frameSkipLevel, 0);
    EXPECT_EQ(target.partyGraphics, source.partyGraphics);
    EXPECT_EQ(target.followerDisplay, source.followerDisplay);
    EXPECT_EQ(target.keptStrings, source.keptStrings);
    EXPECT_EQ(target.fontFaces, source.fontFaces);
    EXPECT_EQ(target.tone, source.tone);
    EXPECT_EQ(target.screenBlurFrames, 56);
    // The load makes exactly one effects call, which the fixture records as "cursor 0".
    EXPECT_EQ(Calls, (std::vector<std::string>{"cursor 0"}));

    // Copying back the two values the read skips is what makes the rewrite byte-identical.
    target.speedFactor = source.speedFactor;
    target.frameSkipLevel = source.frameSkipLevel;
    EXPECT_EQ(Write(target), bytes);
}

TEST_F(GameSystemStateTest, RecordCutAtEveryByteFailsWithOverrun)
{
    std::vector<std::uint8_t> bytes = Write(Filled());
    // Every length from 0 up to one byte short of the record must fail and set overrun, so no
    // field is taken from a partial value.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        // Exactly the bytes that are there: ASan sees any read past them.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        GameSystemState target;
        EXPECT_FALSE(Read(target, cut, length)) << length;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << length;
    }
}

TEST_F(GameSystemStateTest, FieldsBeforeACutHoldTheirNewValues)
{
    GameSystemState source = Filled();
    std::vector<std::uint8_t> bytes = Write(source);
    // Cut inside the first party graphic text (after its length field at 187).
    GameSystemState target;
    // The read fails, but fields before the cut already hold the source's values: transitionFrames
    // in the fixed part is 30, while messagePrefix comes after the lists and stays empty.
    EXPECT_FALSE(Read(target, bytes, 193));
    EXPECT_EQ(target.transitionFrames, 30);
    EXPECT_EQ(target.messagePrefix, "");
}

TEST_F(GameSystemStateTest, HostileCountsAndLengthsFailWithoutSizing)
{
    GameSystemState source;
    std::vector<std::uint8_t> bytes = Write(source);
    struct Case {
        std::size_t at;
        std::int32_t value;
    };
    // The party graphics count, the follower count; a negative count.
    const Case cases[] = {{183, 0x7FFFFFFF}, {187, 0x40000000}, {183, -1}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> hostile = bytes;
        DataFile_PutInt32(hostile.data() + c.at, c.value);
        GameSystemState target;
        EXPECT_FALSE(Read(target, hostile, hostile.size()));
        EXPECT_EQ(SaveStreamCursor.overrun, 1);
        EXPECT_LE(target.followerDisplay.size(), 5u);
        EXPECT_TRUE(target.partyGraphics.empty());
    }
    // A short text whose length passes the end.
    std::vector<std::uint8_t> hostile = bytes;
    // The message prefix length sits at 183 + 4 + 24 + 20 + 24 + 2 = 257; FF 7F reads as 32767,
    // far beyond the 542-byte record.
    hostile[257] = 0xFF;
    hostile[258] = 0x7F;
    GameSystemState target;
    EXPECT_FALSE(Read(target, hostile, hostile.size()));
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
}

TEST_F(GameSystemStateTest, ShortListInSaveKeepsLaterElements)
{
    GameSystemState source;
    source.partyGraphics = {"p1", "p2"};
    std::vector<std::uint8_t> bytes = Write(source);
    GameSystemState target;
    target.partyGraphics = {"a", "b", "c", "d", "e"};
    ASSERT_TRUE(Read(target, bytes, bytes.size()));
    // A save with two party graphics overwrites only the first two of the target's five entries;
    // the rest are not cleared.
    EXPECT_EQ(target.partyGraphics, (std::vector<std::string>{"p1", "p2", "c", "d", "e"}));
}

TEST_F(GameSystemStateTest, Version108StopsAfterTheBgsPlayValues)
{
    GameSystemState source;
    source.bgsPlayValues = {1, 2, 3};
    std::vector<std::uint8_t> bytes = Write(source);
    // The default record's BGS play values end at 309 (see DefaultRecordLayout).
    SaveFormatVersion = 108;
    GameSystemState target;
    target.panoramaFile = "keep.png";
    target.rubySize = 77;
    ASSERT_TRUE(Read(target, bytes, 309));
    EXPECT_EQ(SaveStreamCursor.offset, 309);
    EXPECT_EQ(target.bgsPlayValues, (std::array<std::int32_t, 3>{1, 2, 3}));
    EXPECT_EQ(target.panoramaFile, "keep.png");
    EXPECT_EQ(target.rubySize, 77);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(GameSystemStateTest, OldVersionsSkipTheExtraValueAndLackLaterGroups)
{
    // Version 96: the fixed part to the choice window flag (162 bytes), the extra value,
    // then the scroll lock; nothing after it.
    GameSystemState source;
    source.scrollLock = 5;
    std::vector<std::uint8_t> bytes = Write(source);
    // The first 162 bytes of a current default record serve as the version 96 fixed part. Four
    // 0xAA bytes fill the extra value, which the read skips, and 5 as a little-endian int32 is the
    // scroll lock.
    std::vector<std::uint8_t> old(bytes.begin(), bytes.begin() + 162);
    for (std::uint8_t b : {0xAA, 0xAA, 0xAA, 0xAA, 5, 0, 0, 0})
        old.push_back(b);
    SaveFormatVersion = 96;
    GameSystemState target;
    target.shadowSetting = 9;
    ASSERT_TRUE(Read(target, old, old.size()));
    EXPECT_EQ(target.scrollLock, 5);
    // shadowSetting does not exist at version 96, so it keeps 9; the offset of 170 is 162 + 4 + 4.
    EXPECT_EQ(target.shadowSetting, 9);
    EXPECT_EQ(SaveStreamCursor.offset, 170);
}

TEST_F(GameSystemStateTest, SavesBefore125UpgradeThePanoramaFogAndKeptStrings)
{
    // The older two-byte control sequence 0x01 0x13 becomes 0x01 0x02 0x13 in the panorama
    // and fog files and the kept strings only; version 124 ends after the route switch.
    const std::string old = "\x01\x13";
    const std::string upgraded = "\x01\x02\x13";
    GameSystemState source;
    source.messagePrefix = old;
    source.panoramaFile = old;
    source.fogFile = old;
    source.keptStrings = {old, old, old};
    source.routeImmediate = 4;
    source.rubySize = 9;
    std::vector<std::uint8_t> bytes = Write(source);
    SaveFormatVersion = 124;
    GameSystemState target;
    ASSERT_TRUE(Read(target, bytes, bytes.size()));
    // The message prefix carries the same sequence but is not upgraded.
    EXPECT_EQ(target.messagePrefix, old);
    EXPECT_EQ(target.panoramaFile, upgraded);
    EXPECT_EQ(target.fogFile, upgraded);
    EXPECT_EQ(target.keptStrings, (std::array<std::string, 3>{upgraded, upgraded, upgraded}));
    EXPECT_EQ(target.routeImmediate, 4);
    // rubySize comes after the route switch, so it is not read and keeps the fresh target's 10
    // rather than the source's 9.
    EXPECT_EQ(target.rubySize, 10);
}

TEST_F(GameSystemStateTest, SavedLanguageSelectsTheMessageLanguage)
{
    // 1 and above: English; 0 and below: Japanese; -1 (none saved) keeps the language.
    struct Case {
        std::int32_t saved;
        int before, after;
    };
    const Case cases[] = {{1, 0, 1}, {7, 0, 1}, {0, 1, 0}, {-5, 1, 0}, {-1, 0, 0}, {-1, 1, 1}};
    for (const Case& c : cases) {
        GameSystemState source;
        source.savedLanguage = c.saved;
        std::vector<std::uint8_t> bytes = Write(source);
        // The read changes this global, so each case sets its starting value first.
        EngineSettings.language = c.before;
        GameSystemState target;
        ASSERT_TRUE(Read(target, bytes, bytes.size()));
        EXPECT_EQ(EngineSettings.language, c.after) << c.saved;
    }
}

TEST_F(GameSystemStateTest, LoadedActiveFiltersGetTheirScreen)
{
    GameSystemState source;
    source.filterActive = 1;
    std::vector<std::uint8_t> bytes = Write(source);
    GameSystemState target;
    ASSERT_TRUE(Read(target, bytes, bytes.size()));
    // Reading filterActive as 1 sets filterScreen to 500, a field the source never set.
    EXPECT_EQ(target.filterScreen, 500);
}

TEST_F(GameSystemStateTest, OverlongTextIsCutAtAWholeCharacter)
{
    memory_test::fs::path folder;
    WCHAR oldFolder[1024] = {};
    // The log is sent to a temporary folder so the warning about the cut text can be read back
    // afterwards.
    memory_test::EnterLogFolder("/tmp/sysstate_test_XXXXXX", folder, oldFolder);
    GameSystemState source;
    // 32,765 bytes, then a three-byte character that would end at 32,768.
    source.messagePrefix = std::string(32765, 'a') + "\xE6\x97\xA5" + "tail";
    std::vector<std::uint8_t> bytes = Write(source);
    EXPECT_EQ(I16At(bytes, 257), 32766);  // 32,765 bytes and the NUL
    GameSystemState target;
    ASSERT_TRUE(Read(target, bytes, bytes.size()));
    // The three-byte character would push the length field, which counts the NUL, past 32767. It
    // is dropped whole along with the tail instead of being split.
    EXPECT_EQ(target.messagePrefix, std::string(32765, 'a'));

    source.messagePrefix = std::string(40000, 'b');
    bytes = Write(source);
    // 40000 bytes are cut to the largest length, 32767: 32766 bytes plus the NUL.
    EXPECT_EQ(I16At(bytes, 257), 32767);
    ASSERT_TRUE(Read(target, bytes, bytes.size()));
    EXPECT_EQ(target.messagePrefix.size(), 32766u);

    const std::string log = memory_test::ReadLogFile(folder);
    memory_test::LeaveLogFolder(folder, oldFolder);
    // The cut is logged under the field's name.
    EXPECT_NE(log.find("the message prefix"), std::string::npos) << log;
}

TEST_F(GameSystemStateTest, ResetFollowsTheLogicalScreenWidth)
{
    struct Case {
        std::int32_t width, textSize, rubySize;
    };
    // Text size steps by width: 12 below 640, 22 from 640 to 799 and 28 from 800; ruby size is 5
    // below 640 and 10 otherwise. Reset also restores volume 100 and five empty font faces,
    // whatever they held before.
    const Case cases[] = {{639, 12, 5}, {640, 22, 10}, {799, 22, 10}, {800, 28, 10}};
    for (const Case& c : cases) {
        effectstest::ScreenW = c.width;
        GameSystemState s;
        s.bgmVolumePercent = 3;
        s.fontFaces = {"x"};
        SysState_Reset(s);
        EXPECT_EQ(s.systemTextSize, c.textSize) << c.width;
        EXPECT_EQ(s.rubySize, c.rubySize) << c.width;
        EXPECT_EQ(s.bgmVolumePercent, 100);
        EXPECT_EQ(s.fontFaces, std::vector<std::string>(5));
    }
}

TEST_F(GameSystemStateTest, ConstructionSetsDefaultsThenResets)
{
    effectstest::ScreenW = 800;
    GameSystemState s;
    s.tone = {1, 2, 3};
    s.partyGraphics = {"x"};
    // Construct clears earlier contents such as tone and partyGraphics, sets the common
    // interpreter's auto-start holder, and then resets. A width of 800 gives text size 28.
    SysState_Construct(s);
    EXPECT_TRUE(s.commonInterpreter.autoStartHolder);
    EXPECT_EQ(s.tone, (std::array<std::int16_t, 3>{}));
    EXPECT_TRUE(s.partyGraphics.empty());
    EXPECT_EQ(s.systemTextSize, 28);
    EXPECT_EQ(s.followerDisplay, std::vector<std::int32_t>(5, -1));
    EXPECT_EQ(s.toneFadeLeft, -1);
    // Chip size 32: 320 and trunc(137.6); trunc(150.4) and 400.
    EXPECT_EQ(s.messageCursorOffsets, (std::array<std::int16_t, 2>{320, 137}));
    EXPECT_EQ(s.overlaySizes, (std::array<std::int16_t, 2>{150, 400}));
}

TEST_F(GameSystemStateTest, ResetClampsTheFrameSkipLevel)
{
    struct Case {
        int setting, level, clamped;
        float speed;
    };
    // frameSkipLevel takes the setting as given, while the setting itself is clamped to 0..2. The
    // global speed factor halves per clamped level: 1 for 0 or negatives, 0.5 for 1, 0.25 for 2 or
    // more.
    const Case cases[] = {{0, 0, 0, 1.0f}, {1, 1, 1, 0.5f}, {2, 2, 2, 0.25f}, {7, 7, 2, 0.25f}, {-3, -3, 0, 1.0f}};
    for (const Case& c : cases) {
        EngineSettings.frameSkip = c.setting;
        GameSystemState s;
        SysState_Reset(s);
        EXPECT_EQ(s.frameSkipLevel, c.level);
        EXPECT_EQ(EngineSettings.frameSkip, c.clamped);
        EXPECT_EQ(SystemState.speedFactor, c.speed);
    }
}

}  // namespace
