// Command 150, the picture command: ranges in either order, moves and erases that skip
// missing numbers, the separate colour channels, the flag word's blend, anchor and link
// bits, the zoom modes, the watch log, names from string variables and the clearing of
// delayed commands. Figures ("<SQUARE>") keep the shows free of image files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/DataFile.h"
#include "data/TextUtil.h"
#include "engine/interpreter/InterpreterTestSupport.h"
#include "map/MapState.h"
#include "picture/EvCmdPicture.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"

namespace MD_FILE_LOCAL {

using namespace InterpreterTest;

// The flag word, written again here on purpose.
constexpr std::int32_t Show = 0, MoveAction = 1, Erase = 2, ClearDelayed = 3;
// Each helper shifts its value into its own field of the flag word: the action in bits 0 to 3, the
// source in 4 to 7, the blend in 8 to 11 and the anchor in 12 to 15. Relative is bit 16, the zoom
// mode sits in 20 to 23, and range, map link and tiled frame are bits 24, 25 and 27. For example,
// Show | Figure | Range is 0 + 48 + 16,777,216 = 16,777,264.
constexpr std::int32_t Source(std::int32_t kind) { return kind << 4; }
constexpr std::int32_t Blend(std::int32_t blend) { return blend << 8; }
constexpr std::int32_t Anchor(std::int32_t anchor) { return anchor << 12; }
constexpr std::int32_t Relative = 1 << 16;
constexpr std::int32_t ZoomMode(std::int32_t mode) { return mode << 20; }
constexpr std::int32_t Range = 1 << 24;
constexpr std::int32_t MapLink = 1 << 25;
constexpr std::int32_t TiledFrame = 1 << 27;
constexpr std::int32_t Figure = Source(3);

// The operands of a full command, each with what a plain command holds.
struct PictureArgs {
    // The fields are listed in operand order, operand 1 first. Their defaults are neutral: each
    // byte of 0x646464 is 100, and red, green and blue of 100 leave the tint at 0.
    std::int32_t flags = 0, number = 1, frames = 0, splitX = 100, splitY = 50, pattern = 1, opacity = 255;
    std::int32_t x = 0, y = 0, zoom = 100, angle = 0, stringVariable = 0, colour = 0x646464, delay = 0;
    std::int32_t rangeEnd = 0, red = 100, green = 100, blue = 100, zoom2 = 100;
    // The six corner values are operands 20 to 25, so a full command holds 25 operands, which is
    // the default count in Run.
    std::int32_t corners[6] = {};

    std::vector<std::int32_t> Ints() const
    {
        std::vector<std::int32_t> ints{flags, number, frames, splitX, splitY, pattern, opacity, x, y, zoom, angle,
                                       stringVariable, colour, delay, rangeEnd, red, green, blue, zoom2};
        // The corners are appended last, after zoom2, which is operand 19.
        ints.insert(ints.end(), std::begin(corners), std::end(corners));
        return ints;
    }
};

class EvCmdPictureTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        // Emptying the list here and in TearDown stops pictures from one test from showing up in
        // the next.
        PicList_Clear(Pictures, false);
        savedScrollX_ = Map_Current().scrollX;
        Map_Current().scrollX = 400;   // 100 pixels
        Ev_ResetState(I);
        // Common event 2 with no map event is the origin that the move records and the watch log
        // report.
        I.eventId = -1;
        I.commonEventId = 2;
        I.mapId = 0;
    }

    void TearDown() override
    {
        PicList_Clear(Pictures, false);
        PictureImageCache = PictureImageCacheRecord{};
        Map_Current().scrollX = savedScrollX_;
        InterpreterFixture::TearDown();
    }

    // Runs one picture command holding these operands (or the first count of them).
    void Run(const PictureArgs& args, const std::string& text = "<SQUARE>", std::size_t count = 25)
    {
        std::vector<std::int32_t> ints = args.Ints();
        // Resizing to count drops the trailing operands. A count of 14 stops before the range end
        // (operand 15), and a count of 12 stops before the colour (operand 13). A count above 25
        // would pad with zeros.
        ints.resize(count);
        EventCommand command;
        // Argument 0 is the command code, so operand n sits at args[n].
        command.args.assign(1, 150);
        command.args.insert(command.args.end(), ints.begin(), ints.end());
        command.strings = {text};
        // The command is a local of this function, so the pointer is cleared after the call and
        // the interpreter never holds it once Run returns.
        I.currentCommand = &command;
        EXPECT_TRUE(EvCmd_Picture(I));
        I.currentCommand = nullptr;
    }

    // Returns the ids in list order, which is how the tests check both which pictures exist and
    // their sort.
    static std::vector<std::int32_t> Ids()
    {
        std::vector<std::int32_t> ids;
        for (const Picture& p : Pictures.pictures)
            ids.push_back(p.id);
        return ids;
    }

    static Picture& At(std::int32_t id)
    {
        for (Picture& p : Pictures.pictures) {
            if (p.id == id)
                return p;
        }
        // On a miss the test is marked failed but goes on, returning a shared static picture.
        // Writes made to it through the returned reference persist from one call to the next.
        ADD_FAILURE() << "no picture " << id;
        static Picture none;
        return none;
    }

    EventInterpreter I;

private:
    std::int32_t savedScrollX_ = 0;
};

TEST_F(EvCmdPictureTest, ARangeGivenBackwardsActsOnItsNumbersInOrder)
{
    PictureArgs show;
    show.flags = Show | Figure | Range;
    show.number = 10;
    show.rangeEnd = 5;
    Run(show);
    // Numbers 10 down to 5 give six pictures, kept in ascending id order.
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{5, 6, 7, 8, 9, 10}));
    for (const Picture& p : Pictures.pictures) {
        EXPECT_EQ(p.shape, 0) << p.id;
        EXPECT_EQ(p.splitX, 100) << p.id;
        EXPECT_EQ(p.splitY, 50) << p.id;
    }

    // The erase keeps its range end in operand 6.
    PictureArgs erase;
    erase.flags = Erase | Range;
    // For an erase, number 9 with a range end of 7 in operand 6 covers pictures 7 to 9 whichever
    // way round they are given.
    erase.number = 9;
    erase.pattern = 7;
    erase.splitX = 0;   // operand 4: the erase's delay
    Run(erase);
    for (const Picture& p : Pictures.pictures)
        EXPECT_EQ(p.removed, (p.id >= 7 && p.id <= 9) ? 1 : 0) << p.id;

    // A delayed erase of 20 frames, queued on picture 5 only, keeps the tint.
    erase.flags = Erase;
    erase.number = 5;
    erase.frames = 20;
    erase.splitX = 4;
    Run(erase);
    // The erase is only queued, so erasePending stays 0 until the delay runs out.
    ASSERT_EQ(At(5).delayedCommands.size(), 1u);
    EXPECT_EQ(At(5).delayedCommands[0], (std::vector<std::int32_t>{4, 3, 20, 0x1000000}));
    EXPECT_EQ(At(5).erasePending, 0);

    // Without its range operand the command acts on its one number.
    PictureArgs single = show;
    single.number = 20;
    // With 14 operands the range bit has no end, so only picture 20 is shown. That makes the list
    // 5 to 10 plus 20, seven ids.
    Run(single, "<SQUARE>", 14);
    EXPECT_EQ(Ids().back(), 20);
    EXPECT_EQ(Ids().size(), 7u);
}

TEST_F(EvCmdPictureTest, AMoveSkipsMissingNumbersAndRecordsWhereItCameFrom)
{
    PictureArgs show;
    show.flags = Show | Figure;
    show.number = 6;
    Run(show);
    show.number = 8;
    Run(show);
    // The move copies these three values into movedEvent, movedCommon and movedLine.
    Ev_Position = EvPosition{-1, 2, 12};

    PictureArgs move;
    move.flags = MoveAction | Range;
    move.number = 5;
    move.rangeEnd = 9;
    move.x = 40;
    move.y = 30;
    Run(move);
    // The range 5 to 9 touches only the existing 6 and 8 and creates no picture for the missing
    // numbers.
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{6, 8}));
    for (const std::int32_t id : {6, 8}) {
        const Picture& p = At(id);
        EXPECT_EQ(p.targetX, 40.0);
        EXPECT_EQ(p.targetY, 30.0);
        EXPECT_EQ(p.movedMap, Ev_CurrentMapId());
        EXPECT_EQ(p.movedEvent, -1);
        EXPECT_EQ(p.movedCommon, 2);
        EXPECT_EQ(p.movedLine, 12);
    }
}

TEST_F(EvCmdPictureTest, SeparateColourChannelsAreClampedToTwoHundredPercent)
{
    PictureArgs show;
    show.flags = Show | Figure;
    // Bit 25 of the colour operand makes the command read operands 16 to 18 as separate
    // percentages.
    show.colour = 0x2000000;
    show.red = 300;
    show.green = -5;
    show.blue = 150;
    Run(show);
    // 200 %, 0 % and 150 %: (c - 100) x 2.55, truncated.
    const Picture& p = At(1);
    EXPECT_EQ(p.tintR, 255);
    EXPECT_EQ(p.tintG, -255);
    EXPECT_EQ(p.tintB, 127);

    // A packed colour without bit 25 is passed as it is; a short command is neutral.
    show.colour = 0x00C864;
    // The bytes are 0x00, 0xC8 and 0x64, that is 0, 200 and 100 per cent. Traced through (c - 100)
    // x 2.55, they give -255, 255 and 0.
    Run(show);
    EXPECT_EQ(At(1).tintR, -255);
    EXPECT_EQ(At(1).tintG, 255);
    EXPECT_EQ(At(1).tintB, 0);
    show.colour = 0;
    // Twelve operands end before the colour, so the tint resets to 0.
    Run(show, "<SQUARE>", 12);
    EXPECT_EQ(At(1).tintR, 0);
    EXPECT_EQ(At(1).tintG, 0);
}

TEST_F(EvCmdPictureTest, TheFlagWordCarriesBlendAnchorAndTheLinkBits)
{
    struct Case {
        std::int32_t flags;
        std::int32_t blend, anchor;
        std::uint8_t mapLinked, tiledFrame;
        double targetX;
    };
    const Case cases[] = {
        {Blend(2) | Anchor(1), 2, 1, 0, 0, 10},
        {Blend(4) | Anchor(6) | MapLink, 4, 6, 1, 0, 110},
        // The tiled frame parts win over the map link.
        {Blend(1) | MapLink | TiledFrame, 1, 0, 0, 1, 10},
    };
    std::int32_t number = 1;
    for (const Case& c : cases) {
        PictureArgs show;
        show.flags = Show | Figure | c.flags;
        show.number = number;
        show.x = 10;
        Run(show);
        const Picture& p = At(number);
        EXPECT_EQ(p.blend, c.blend) << number;
        EXPECT_EQ(p.anchor, c.anchor) << number;
        EXPECT_EQ(p.mapLinked, c.mapLinked) << number;
        EXPECT_EQ(p.tiledFrame, c.tiledFrame) << number;
        EXPECT_EQ(p.targetX, c.targetX) << number;
        ++number;
    }

    // Blend 15 leaves the blend; a relative show adds to the position.
    PictureArgs again;
    again.flags = Show | Figure | Blend(15) | Relative;
    again.number = 1;
    again.x = 5;
    // Picture 1 already exists, so the show keeps its blend of 2 and starts from its targetX of
    // 10.
    Run(again);
    EXPECT_EQ(At(1).blend, 2);
    EXPECT_EQ(At(1).targetX, 15.0);
}

TEST_F(EvCmdPictureTest, ZoomModesSetOneAxisBothOrNeither)
{
    PictureArgs show;
    show.flags = Show | Figure;
    show.zoom = 150;
    Run(show);
    struct Case {
        std::int32_t mode;
        double zoomX, zoomY;
    };
    const Case cases[] = {
        {4, 150, 150},   // unchanged
        {1, 100, 50},    // vertical
        {2, 50, 100},    // horizontal
        {3, 50, 70},     // both, the second from operand 19
        {0, 50, 50},
        {4, 50, 50},
    };
    // Every row moves the same picture 1, so each expectation follows from the row before. Modes 1
    // and 2 set one axis to the zoom and put the other back to 100 (150 becomes 100), mode 3 takes
    // the second axis from zoom2, and mode 4 leaves both.
    for (const Case& c : cases) {
        PictureArgs move;
        move.flags = MoveAction | ZoomMode(c.mode);
        move.zoom = 50;
        move.zoom2 = 70;
        Run(move);
        EXPECT_EQ(At(1).zoomX, c.zoomX) << c.mode;
        EXPECT_EQ(At(1).zoomY, c.zoomY) << c.mode;
    }
}

TEST_F(EvCmdPictureTest, AWatchedPictureLogsTheActionWithItsDelay)
{
    EvDebugOutput.level = 1;
    EvDebugOutput.pictureWatches = {3, 50};
    Ev_Position = EvPosition{-1, 2, 4};
    PictureArgs show;
    show.flags = Show | Figure | Range;
    show.number = 1;
    show.rangeEnd = 5;
    show.delay = 30;
    // Of pictures 1 to 5 only the watched 3 is logged. The delay of 30 shows as D30.
    Run(show);
    const std::string line = "# PictureWatch=> 3 <New(D30)>\r\n     -->[ｺﾓﾝ2/4行]";
    EXPECT_EQ(EvDebugOutput.text, std::string(Str_Utf8ToCodePage(line.c_str(), DataFile_TextLocaleName())) + "\r\n");
    EXPECT_TRUE(EvDebugOutput.changed);

    // The text is emptied so that the reset's line is compared on its own.
    EvDebugOutput.text.clear();
    PictureArgs reset;
    reset.flags = ClearDelayed;
    reset.number = 3;
    Run(reset);
    const std::string resetLine = "# PictureWatch=> 3 <Delay Reset>\r\n     -->[ｺﾓﾝ2/4行]";
    EXPECT_EQ(EvDebugOutput.text,
              std::string(Str_Utf8ToCodePage(resetLine.c_str(), DataFile_TextLocaleName())) + "\r\n");
}

TEST_F(EvCmdPictureTest, NamesFromStringVariablesShowLineFeedsOnlyForFiles)
{
    Var_SetString(VarId_StringBase + 1, "a\nb");
    ASSERT_EQ(Var_GetString(VarId_StringBase + 1), "a\nb");
    PictureArgs show;
    show.flags = Show | Source(1);
    show.stringVariable = VarId_StringBase + 1;
    show.delay = 5;
    // A string variable supplies the name, so the command's own text is not used. The delay of 5
    // keeps the show queued, which puts the name in delayedTexts.
    Run(show, "ignored");
    ASSERT_EQ(At(1).delayedTexts.size(), 1u);
    // For a file show the line feed is stored as the two characters backslash and n. The figure
    // source keeps it raw.
    EXPECT_EQ(At(1).delayedTexts[0][0], "a\\nb");
    EXPECT_EQ(At(1).delayedCommands[0][1], 0);   // a file show

    show.flags = Show | Source(4);
    show.number = 2;
    Run(show, "ignored");
    ASSERT_EQ(At(2).delayedTexts.size(), 1u);
    EXPECT_EQ(At(2).delayedTexts[0][0], "a\nb");
    EXPECT_EQ(At(2).delayedCommands[0][1], 4);   // a figure show

    // A name leaving the data folder is refused as a missing file.
    Var_SetString(VarId_StringBase + 2, "../outside.png");
    show.flags = Show | Source(1);
    show.stringVariable = VarId_StringBase + 2;
    show.number = 7;
    show.delay = 0;
    // With no delay the refused show runs at once. It leaves picture 7 removed with image 0 and
    // logs one read error.
    Run(show, "ignored");
    EXPECT_EQ(At(7).removed, 1);
    EXPECT_EQ(At(7).image, 0);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0].rfind("【ピクチャ表示】ファイル読み込みエラー\n", 0), 0u) << Logs()[0];
    // Dropping picture 7 leaves only 1 and 2, which the check after the source-5 show relies on.
    Pictures.pictures.pop_back();

    // Sources above 4 show nothing.
    show.flags = Show | Source(5);
    show.number = 3;
    Run(show);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(EvCmdPictureTest, ClearingDelayedCommandsTakesItsRangeEndFromOperandThree)
{
    PictureArgs show;
    show.flags = Show | Figure | Range;
    show.number = 1;
    show.rangeEnd = 3;
    show.delay = 10;
    Run(show);
    ASSERT_EQ(Ids(), (std::vector<std::int32_t>{1, 2, 3}));
    PictureArgs reset;
    reset.flags = ClearDelayed | Range;
    reset.number = 2;
    // Number 2 with an end of 1 clears pictures 1 and 2, taken in either order, and leaves picture
    // 3's queued show in place.
    reset.frames = 1;   // the range end
    Run(reset);
    EXPECT_TRUE(At(1).delayedCommands.empty());
    EXPECT_TRUE(At(1).delayedTexts.empty());
    EXPECT_TRUE(At(2).delayedCommands.empty());
    EXPECT_EQ(At(3).delayedCommands.size(), 1u);
    EXPECT_EQ(At(3).delayedTexts.size(), 1u);
}

}  // namespace
