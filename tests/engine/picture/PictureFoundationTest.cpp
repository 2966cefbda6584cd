// The picture record: its defaults, what a reset keeps, copies, the value in effect of an
// animated pair and the tint of a command colour. Expected values are worked out by hand
// from the record's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "picture/Picture.h"

namespace MD_FILE_LOCAL {

// The fields are set to non-default values before construction, to prove Picture_Construct
// overwrites every field rather than filling only blank ones.
TEST(PictureRecordTest, AFreshRecordHoldsEveryDefault)
{
    Picture p;
    p.id = 42;
    p.zoomX = 3.0;
    p.unshown = 0;
    p.parts = {5, 6};
    Picture_Construct(p);

    // The value is held as int64 so every integer field, whatever its width, compares without
    // narrowing.
    struct IntField {
        const char* name;
        std::int64_t value, expected;
    };
    const IntField ints[] = {
        {"id", p.id, -1},
        {"image", p.image, 0},
        {"previousImage", p.previousImage, 0},
        {"pattern", p.pattern, 1},
        {"opacity", p.opacity, 0},
        {"blend", p.blend, 0},
        {"framesLeft", p.framesLeft, 0},
        {"splitX", p.splitX, 1},
        {"splitY", p.splitY, 1},
        {"tintR", p.tintR, 0},
        {"tintG", p.tintG, 0},
        {"tintB", p.tintB, 0},
        {"shape", p.shape, -1},
        {"shapeParam", p.shapeParam, -1},
        {"shapeFilled", p.shapeFilled, 1},
        {"unshown", p.unshown, 1},
        {"removed", p.removed, 0},
        {"erasePending", p.erasePending, 0},
        {"anchor", p.anchor, 0},
        {"shownMap", p.shownMap, -1},
        {"movedLine", p.movedLine, -1},
        {"movieSeek", p.movieSeek, -1},
        {"moviePlaying", p.moviePlaying, -1},
        {"movieLoop", p.movieLoop, 0},
        {"privateScreen", p.privateScreen, -1},
        {"savedImage", p.savedImage, -1},
        {"snapshotSource", p.snapshotSource, 0},
        {"drawnOpacity", p.drawnOpacity, -1},
        {"effects.colour", p.effects.colour, 0x646464},
        {"effects.focusZoom", p.effects.focusZoom, 100},
        {"effects.scaleX", p.effects.scaleX, 100},
    };
    for (const IntField& f : ints)
        EXPECT_EQ(f.value, f.expected) << f.name;

    EXPECT_EQ(p.zoomX, 100.0);
    EXPECT_EQ(p.zoomY, 100.0);
    EXPECT_EQ(p.startZoomX, 100.0);
    EXPECT_EQ(p.startZoomY, 100.0);
    // The last sides start at -100.0, which the layout tests read as meaning the picture was never
    // laid out.
    for (const double side : {p.lastLeft, p.lastRight, p.lastTop, p.lastBottom})
        EXPECT_EQ(side, -100.0);
    EXPECT_TRUE(p.parts.empty());
    EXPECT_TRUE(p.delayedCommands.empty());
    EXPECT_TRUE(p.delayedTexts.empty());
    EXPECT_TRUE(p.filters.empty());
    EXPECT_TRUE(p.source.empty());
}

// A reset keeps the loaded source, the graph handles, the filters, the delayed texts, the corner
// starts, the drawn corners and the movie volume and speed. It returns the id, opacity, zoom and
// delayed commands to their defaults.
TEST(PictureRecordTest, AResetDefaultsTheFieldsButKeepsWhatItMustKeep)
{
    Picture p;
    Picture_Construct(p);
    p.source = "a.png";
    p.heldSource = "a.png";
    p.parts = {11, 12};
    p.savedParts = {13};
    p.filters = {{2, 10, 0, 0, 0}};
    p.delayedTexts = {{"x"}};
    p.delayedCommands = {{3, 0, 1}};
    p.startCornerX = {1, 2, 3, 4};
    p.drawnCorners[7] = 9.5;
    p.movieVolume = 70;
    p.movieSpeed = 150;
    p.opacity = 200;
    p.zoomX = 50.0;
    p.id = 8;

    Picture_Reset(p);
    // Kept.
    EXPECT_EQ(p.source, "a.png");
    EXPECT_EQ(p.heldSource, "a.png");
    EXPECT_EQ(p.parts, (std::vector<std::int32_t>{11, 12}));
    EXPECT_EQ(p.savedParts, (std::vector<std::int32_t>{13}));
    EXPECT_EQ(p.filters.size(), 1u);
    EXPECT_EQ(p.delayedTexts.size(), 1u);
    EXPECT_EQ(p.startCornerX[3], 4.0);
    EXPECT_EQ(p.drawnCorners[7], 9.5);
    EXPECT_EQ(p.movieVolume, 70);
    EXPECT_EQ(p.movieSpeed, 150);
    // Defaulted.
    EXPECT_TRUE(p.delayedCommands.empty());
    EXPECT_EQ(p.opacity, 0);
    EXPECT_EQ(p.zoomX, 100.0);
    EXPECT_EQ(p.id, -1);
}

// Changes made to the source after copying must not show in the copy, so its lists and strings are
// separate. The handle numbers 77, 78 and 79 are copied as plain integers.
TEST(PictureRecordTest, ACopyOwnsItsListsAndSharesOnlyHandleNumbers)
{
    Picture source;
    Picture_Construct(source);
    source.id = 4;
    source.image = 77;
    source.parts = {78, 79};
    source.filters = {{0, 30, 0, 0, 0}};
    source.delayedCommands = {{5, 2, 1, 0}};
    source.delayedTexts = {{""}};
    source.source = "b.png";

    Picture copy;
    Picture_CopyConstruct(copy, source);
    source.parts.push_back(80);
    source.filters[0][1] = 99;
    source.delayedCommands.clear();
    source.source = "c.png";

    EXPECT_EQ(copy.id, 4);
    EXPECT_EQ(copy.image, 77);
    EXPECT_EQ(copy.parts, (std::vector<std::int32_t>{78, 79}));
    EXPECT_EQ(copy.filters[0][1], 30);
    EXPECT_EQ(copy.delayedCommands.size(), 1u);
    EXPECT_EQ(copy.source, "b.png");
}

// The value in effect is target + (start - target) * left / total. With 4 frames left: 100 + (0 -
// 100) * 4 / 5 = 20.
TEST(PictureTransitionTest, FiveFramesFromZeroToAHundred)
{
    // x 0 -> 100 over 5 frames: after the counter steps 4, 3, 2, 1, 0.
    const double expected[] = {20, 40, 60, 80, 100};
    for (int left = 4; left >= 0; --left) {
        // The integer version gives the same values here because every step divides exactly.
        EXPECT_DOUBLE_EQ(Pic_ValueInEffect(100.0, 0.0, left, 5), expected[4 - left]) << left;
        EXPECT_EQ(Pic_ValueInEffect(std::int32_t{100}, std::int32_t{0}, left, 5),
                  static_cast<std::int32_t>(expected[4 - left]))
            << left;
    }
}

TEST(PictureTransitionTest, IntegerPairsTruncateTowardZeroAndNeverOverflow)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t target, start, left, total, expected;
    };
    // Min + (Max - Min) * 2 / 1 lies far beyond int32 and must come back as Max, not wrap round. A
    // left of 0 or less, or a total of 0, returns the target without dividing.
    const Case cases[] = {
        {0, -7, 1, 2, -3},       // -3.5 truncates toward zero
        {0, 7, 1, 2, 3},
        {255, 0, 1, 3, 170},     // (0 - 255) * 1 / 3 = -85
        {10, 90, 0, 4, 10},      // no transition: the target
        {10, 90, -1, 4, 10},
        {10, 90, 2, 0, 10},      // no length: the target, no division by zero
        {Min, Max, 2, 1, Max},   // extrapolated beyond int32: clamped
        {Max, Min, 2, 1, Min},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pic_ValueInEffect(c.target, c.start, c.left, c.total), c.expected)
            << c.target << " " << c.start << " " << c.left << "/" << c.total;
    // Doubles keep the fraction.
    EXPECT_DOUBLE_EQ(Pic_ValueInEffect(100.0, 50.0, 1, 3), 100.0 - 50.0 / 3.0);
}

// Each byte of the colour is a percentage, where 0x64 is 100. The offset is (percent - 100) *
// 2.55, truncated toward zero and held to ±255. With bit 24 set, or a negative colour, the call
// returns false.
TEST(PictureTintTest, CommandColoursGiveOffsetsOfTwoPointFivePerPercent)
{
    struct Case {
        std::int32_t colour;
        bool changed;
        std::int32_t red, green, blue;
    };
    const Case cases[] = {
        {0x646464, true, 0, 0, 0},           // 100 % each: neutral
        {0xC80000, true, 255, -255, -255},   // 200, 0, 0
        {0x7D4B96, true, 63, -63, 127},      // 125, 75, 150: 63.75, -63.75, 127.5
        {0x650063, true, 2, -255, -2},       // 101 -> 2.55, 99 -> -2.55
        {0xFFFFFF, true, 255, 255, 255},     // 255 % would be 395: kept in range
        {0x1000000, false, 9, 9, 9},         // bit 24: unchanged
        {0x1C80000, false, 9, 9, 9},
        {-1, false, 9, 9, 9},
    };
    // The outputs start at 9 so a row that must leave them alone shows whether they were written.
    for (const Case& c : cases) {
        std::int32_t red = 9;
        std::int32_t green = 9;
        std::int32_t blue = 9;
        EXPECT_EQ(Pic_TintFromColour(c.colour, red, green, blue), c.changed) << std::hex << c.colour;
        EXPECT_EQ(red, c.red) << std::hex << c.colour;
        EXPECT_EQ(green, c.green) << std::hex << c.colour;
        EXPECT_EQ(blue, c.blue) << std::hex << c.colour;
    }
}

}  // namespace
