// The character's save record: a full round trip is byte-identical, an older record
// keeps the fields it lacks, a record cut at any byte fails with the overrun flag, and
// hostile counts fail before anything is sized.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "map/Game_Character.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Each test writes through WriteRecord and reads back over the produced bytes, passing a length
// that can be shorter than the buffer to mimic older or cut records.
class CharacterSaveTest : public MapFixture {
protected:
    // A character with a non-default value in every saved field.
    static Game_Character Busy()
    {
        Game_Character c;
        c.characterId = 7;
        c.posX = 12;
        c.posY = 9;
        c.heightOffset = -3;
        c.erased = 1;
        c.pageGraphic = 44;
        c.ResolveChipFile("heroT.png");
        c.opacity = 128;
        c.blendMode = 2;
        c.direction = 8;
        c.pattern = 0;
        c.forcedRoute = 1;
        c.through = 1;
        c.route.b0 = 1;
        c.route.commands.push_back(MoveRouteCommand{3, {1, -2}, "go"});
        c.savedRoute.b5 = 1;
        c.moveType = 2;
        c.moveSpeed = 5;
        c.moveFrequency = 4;
        c.animSpeed = 3;
        c.routeIndex = 1;
        c.savedRouteIndex = 2;
        c.directionFix = 1;
        c.onTop = 1;
        c.spareFlag = 1;
        c.extraValues = {5, -6};
        c.walkAnim = 0;
        c.stepAnim = 1;
        c.blinkColor = 0x646464;
        c.blinkPeriod = 10;
        c.blinkPhase = 3;
        c.blinkMode = 1;
        c.stepSize = 2;
        c.fadeTarget = 100;
        c.fadeTicks = 30;
        c.fadeLeft = 12;
        c.SetOverlayGraphic("hat.png", 2);
        c.forcedPattern = 2;
        c.maskFlag = 1;
        c.offsetX = 5;
        c.offsetY = 3;
        c.drawSwitch = 1;
        c.restPattern = 2;
        c.pageDirection = 6;
        return c;
    }

    // Each call restarts the write stream, so calling it twice in one test yields two independent
    // records rather than one appended stream.
    std::vector<std::uint8_t> WriteRecord(const Game_Character& c)
    {
        StartWrite();
        EXPECT_TRUE(c.SaveWrite());
        return Written();
    }
};

TEST_F(CharacterSaveTest, RoundTripIsByteIdentical)
{
    const Game_Character original = Busy();
    std::vector<std::uint8_t> bytes = WriteRecord(original);
    StartRead(bytes, bytes.size());
    Game_Character copy;
    ASSERT_TRUE(copy.SaveRead());
    // The cursor must land exactly on the last byte: reading fewer or more bytes than were written
    // would shift every later record in a save.
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    // copy was default-built, so the position comes only from what SaveRead restored: 12 * 64 + 5
    // * 4 = 788, and below 9 * 64 + 3 * 4 = 588.
    EXPECT_EQ(copy.drawX, 12 * 64 + 5 * 4);
    EXPECT_EQ(copy.drawY, 9 * 64 + 3 * 4);
    EXPECT_EQ(copy.chipLayout, 1);
    EXPECT_EQ(copy.overlays, (std::vector<std::string>{"", "hat.png"}));
    EXPECT_EQ(copy.route, original.route);
    EXPECT_EQ(copy.restPattern, 2);
    EXPECT_EQ(copy.pageDirection, 6);
    // Writing the read-back copy must reproduce the original bytes exactly, which catches any
    // field that is skipped, reordered or changed on either side.
    EXPECT_EQ(WriteRecord(copy), bytes);
}

TEST_F(CharacterSaveTest, EmptyNameIsLengthOneAndAZero)
{
    Game_Character c;
    const std::vector<std::uint8_t> bytes = WriteRecord(c);
    // Rows 1 to 6: 4 + 4 + 4 + 4 + 1 + 4 bytes, then the name.
    ASSERT_GT(bytes.size(), 24u);
    // Rows 1 to 6 fill bytes 0 to 20, so the empty name starts at byte 21 and must still be
    // written as a length of 1 followed by zeros, not as nothing.
    EXPECT_EQ(bytes[21], 1);
    EXPECT_EQ(bytes[22], 0);
    EXPECT_EQ(bytes[23], 0);
}

TEST_F(CharacterSaveTest, Version111KeepsTheLaterFields)
{
    std::vector<std::uint8_t> bytes = WriteRecord(Busy());
    // Rows 15 to 22 of a record with one empty and one named overlay: 2 + 16 + 4 + 12 +
    // (2 + 3 + 10) + 13 + 4 + 4 bytes.
    const std::size_t later = 2 + 16 + 4 + 12 + (2 + 3 + 10) + 13 + 4 + 4;
    ASSERT_GT(bytes.size(), later);
    const std::size_t size = bytes.size() - later;
    SaveFormatVersion = 111;
    StartRead(bytes, size);
    Game_Character c;
    // These sentinels are set before reading; version 111 has none of their rows, so each must
    // survive SaveRead unchanged.
    c.walkAnim = 9;
    c.stepAnim = 9;
    c.blinkPeriod = 99;
    c.stepSize = 9;
    c.fadeLeft = 99;
    c.overlays = {"keep.png"};
    c.forcedPattern = 9;
    // With offsetX zeroed, drawX has to be exactly posX * 64 = 768 if the read adds no offset.
    c.offsetX = 0;
    c.drawSwitch = 9;
    c.restPattern = 9;
    ASSERT_TRUE(c.SaveRead());
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(size));
    EXPECT_EQ(c.characterId, 7);
    EXPECT_EQ(c.extraValues, (std::vector<std::int32_t>{5, -6}));
    EXPECT_EQ(c.walkAnim, 9);
    EXPECT_EQ(c.stepAnim, 9);
    EXPECT_EQ(c.blinkPeriod, 99);
    EXPECT_EQ(c.stepSize, 9);
    EXPECT_EQ(c.fadeLeft, 99);
    EXPECT_EQ(c.overlays, std::vector<std::string>{"keep.png"});
    EXPECT_EQ(c.forcedPattern, 9);
    EXPECT_EQ(c.drawSwitch, 9);
    EXPECT_EQ(c.restPattern, 9);
    EXPECT_EQ(c.drawX, 12 * 64);   // no offsets in this version
}

TEST_F(CharacterSaveTest, Version138HasOverlaysButNoDrawSwitch)
{
    std::vector<std::uint8_t> bytes = WriteRecord(Busy());
    SaveFormatVersion = 138;
    // Dropping the last 8 bytes removes the two final 4-byte rows; overlays and offsets must still
    // be read while drawSwitch keeps its sentinel 9.
    StartRead(bytes, bytes.size() - 8);
    Game_Character c;
    c.drawSwitch = 9;
    ASSERT_TRUE(c.SaveRead());
    EXPECT_EQ(c.overlays, (std::vector<std::string>{"", "hat.png"}));
    EXPECT_EQ(c.offsetX, 5);
    EXPECT_EQ(c.drawSwitch, 9);
}

TEST_F(CharacterSaveTest, RecordCutAtEveryByteFails)
{
    std::vector<std::uint8_t> bytes = WriteRecord(Busy());
    // n runs from 0, an empty buffer, up to one byte short of the full record, and every prefix
    // must both fail and raise the overrun flag.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        StartRead(cut, n);
        Game_Character c;
        EXPECT_FALSE(c.SaveRead()) << n;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << n;
    }
}

TEST_F(CharacterSaveTest, HostileCountsFailWithoutSizing)
{
    std::vector<std::uint8_t> bytes = WriteRecord(Game_Character());
    // Row 14's count sits 4 + 2 + 2 bytes before the record's later rows (no values).
    const std::size_t later = 2 + 16 + 4 + 12 + 2 + 13 + 4 + 4;
    const std::size_t countAt = bytes.size() - later - 4;
    // A zero byte here confirms the offset really landed on the empty count before it is altered.
    ASSERT_EQ(bytes[countAt], 0);
    bytes[countAt + 3] = 0x7F;   // about 2 billion values
    StartRead(bytes, bytes.size());
    Game_Character c;
    EXPECT_FALSE(c.SaveRead());
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
    // An empty vector shows the count was rejected before any storage was sized for it.
    EXPECT_TRUE(c.extraValues.empty());
}

TEST_F(CharacterSaveTest, OverlongNameIsCutAtAWholeCharacter)
{
    Game_Character c;
    std::string name(32765, 'a');
    // The 'a's fill bytes 0 to 32764 and the character takes 32765 to 32767, so it straddles the
    // limit and must be dropped whole, leaving exactly 32765 bytes.
    name += "\xE3\x81\x82";   // a three-byte character across the limit of 32,766 bytes
    c.graphicFile = name;
    std::vector<std::uint8_t> bytes = WriteRecord(c);
    StartRead(bytes, bytes.size());
    Game_Character back;
    ASSERT_TRUE(back.SaveRead());
    EXPECT_EQ(back.graphicFile, std::string(32765, 'a'));
}

}  // namespace
