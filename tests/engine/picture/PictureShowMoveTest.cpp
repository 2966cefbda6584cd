// Moving a shown picture: a move during a move, four-corner moves, the zoom pair, the
// delayed queue, the extended move of text and figures, the corners seeded from the
// rectangle in effect, and the map link left alone. Expected values worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/picture/PictureShowTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace picture_show_test;
using Corners = std::array<double, 4>;

class PictureMoveTest : public PictureShowTest {
protected:
    // A 40 x 20 image shown as picture id at (x, y) with anchor.
    Picture ShownImage(std::int32_t x, std::int32_t y, std::int32_t anchor)
    {
        // The 40 x 20 size is what the expected edges rely on: a centre anchor at (100, 100) gives
        // left 100 - 40/2 = 80 and top 100 - 20/2 = 90.
        WriteImage("a.png", 40, 20);
        Picture p = Fresh(1);
        ShowArgs a;
        a.x = x;
        a.y = y;
        a.anchor = anchor;
        Show(p, "a.png", a);
        return p;
    }

    // Passes each corner to Pic_MoveEx, truncating it to int32, as the pair (xs[i], ys[i]); the
    // tests below expect corner order top-left, top-right, bottom-left, bottom-right. The argument
    // before relative is the delay; 0 here makes the move happen at once, while passing 2 there
    // (see the delayed test) only queues it. The other arguments stay fixed.
    static void MoveEx(Picture& p, const Corners& xs, const Corners& ys, std::int32_t frames, std::int32_t relative)
    {
        Pic_MoveEx(p, static_cast<std::int32_t>(xs[0]), static_cast<std::int32_t>(ys[0]),
                   static_cast<std::int32_t>(xs[1]), static_cast<std::int32_t>(ys[1]),
                   static_cast<std::int32_t>(xs[2]), static_cast<std::int32_t>(ys[2]),
                   static_cast<std::int32_t>(xs[3]), static_cast<std::int32_t>(ys[3]), Keep, Keep, 15, frames, Keep,
                   Keep, Keep, 0x1000000, 0, relative);
    }
};

TEST_F(PictureMoveTest, ASecondMoveStartsFromThePositionInEffect)
{
    Picture p = Fresh(1);
    ShowArgs show;
    show.mode = 4;
    Show(p, "<SQUARE>", show);
    // One update before the move, so the later update count alone takes framesLeft from 10 down to
    // 6.
    Pic_Update(p);
    MoveArgs m;
    m.x = 100;
    m.frames = 10;
    Move(p, m);
    EXPECT_EQ(p.startX, 0.0);
    EXPECT_EQ(p.targetX, 100.0);
    for (int i = 0; i < 4; ++i)
        Pic_Update(p);
    // Four updates after a 10-frame move leave 6 frames, yet the value used below counts five as
    // gone.
    ASSERT_EQ(p.framesLeft, 6);
    // The move comes before this frame's update: 100 + (0 - 100) * 5 / 10.
    m.x = 0;
    Move(p, m);
    EXPECT_EQ(p.startX, 50.0);
    EXPECT_EQ(p.targetX, 0.0);
    // The second move restarts both counters at its own 10 frames, so it runs the full length from
    // 50 rather than the 6 frames left.
    EXPECT_EQ(p.framesLeft, 10);
    EXPECT_EQ(p.framesTotal, 10);
}

TEST_F(PictureMoveTest, FourCornerMovesShiftOrCentreTheQuad)
{
    WriteImage("a.png", 40, 20);
    Picture p = Fresh(1);
    // The same corners as the four-corner show test: (0,0), (40,0), (0,20) and (40,20).
    Pic_ShowFromFileEx(p, 1, 1, 0, 0, 40, 0, 0, 20, 40, 20, 1, 255, 0, 0, Keep, Keep, Keep, 0, 0x646464, 0, 0, 5,
                       "a.png");
    Pic_Update(p);
    MoveArgs m;
    m.x = 10;
    m.relative = 1;
    // A relative move of 10 adds 10 to every corner's x and leaves y alone, since m.y is still its
    // default.
    Move(p, m);
    EXPECT_EQ(p.cornerX, (Corners{10, 50, 10, 50}));
    EXPECT_EQ(p.cornerY, (Corners{0, 0, 20, 20}));

    Pic_Update(p);
    m.x = 50;
    m.y = 50;
    m.relative = 0;
    // An absolute move centres the quad: its mean point goes to (50, 50), so the 40 x 20 quad
    // spans x 30 to 70 and y 40 to 60.
    Move(p, m);
    EXPECT_EQ(p.cornerX, (Corners{30, 70, 30, 70}));
    EXPECT_EQ(p.cornerY, (Corners{40, 40, 60, 60}));
}

TEST_F(PictureMoveTest, BothZoomsChangeOnlyTogether)
{
    Picture p = Fresh(1);
    ShowArgs show;
    show.mode = 4;
    show.zoomX = 200;
    Show(p, "<SQUARE>", show);
    struct Case {
        std::int32_t zoomX, zoomY;
        double expectX, expectY;
    };
    const Case cases[] = {
        {100, 150, 100, 150},    // vertical zoom mode: the other axis back to 100
        {Keep, Keep, 100, 150},  // zoom mode 4
        {50, Keep, 100, 150},
        {Keep, 70, 100, 150},
        {30, 40, 30, 40},
    };
    // The cases run in order on one picture, so each expected pair is what the earlier cases left.
    // A single zoom given alone, with the other Keep, changes neither; both must be given, as
    // (100, 150) and (30, 40) show.
    for (const Case& c : cases) {
        MoveArgs m;
        m.zoomX = c.zoomX;
        m.zoomY = c.zoomY;
        Move(p, m);
        EXPECT_EQ(p.zoomX, c.expectX);
        EXPECT_EQ(p.zoomY, c.expectY);
    }
}

TEST_F(PictureMoveTest, ADelayedMoveOnlyQueuesIt)
{
    Picture p = Fresh(1);
    MoveArgs m;
    m.x = 3;
    m.y = 4;
    m.pattern = 2;
    m.opacity = 128;
    m.blend = 1;
    m.frames = 20;
    m.zoomX = 100;
    m.zoomY = 100;
    m.angle = 900;
    m.colour = 0x646464;
    m.delay = 3;
    m.relative = 1;
    Move(p, m);
    ASSERT_EQ(p.delayedCommands.size(), 1u);
    // The entry is the delay (3), the kind (2 for a move), then the move's arguments in the order
    // given, with relative last. The picture itself is untouched until the queue runs.
    EXPECT_EQ(p.delayedCommands[0], (std::vector<std::int32_t>{3, 2, 3, 4, 2, 128, 1, 20, 100, 100, 900, 0x646464, 1}));
    EXPECT_EQ(p.delayedTexts[0], std::vector<std::string>{""});
    EXPECT_EQ(p.targetX, 0.0);
    EXPECT_EQ(p.pattern, 1);

    Pic_MoveEx(p, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, Keep, Keep, Keep, 0x1000000, 2, 0);
    ASSERT_EQ(p.delayedCommands.size(), 2u);
    // An extended move is kind 6: delay 2 first, then the 16 arguments before the delay in order,
    // then relative 0. The delay is not repeated inside.
    EXPECT_EQ(p.delayedCommands[1], (std::vector<std::int32_t>{2, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, Keep, Keep,
                                                                Keep, 0x1000000, 0}));
}

TEST_F(PictureMoveTest, AnExtendedMoveOfTextOrAFigureIsAPlainMove)
{
    Picture text = Fresh(1);
    text.isStringPicture = 1;
    // For a string picture, only the first corner (30, 40) is used, as the target of a plain move.
    Pic_MoveEx(text, 30, 40, 90, 40, 30, 80, 90, 80, Keep, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_EQ(text.fourCorner, 0);
    EXPECT_EQ(text.targetX, 30.0);
    EXPECT_EQ(text.targetY, 40.0);

    Picture figure = Fresh(2);
    ShowArgs show;
    show.mode = 4;
    Show(figure, "<CIRCLE>", show);
    // A figure behaves the same way: (7, 8) becomes the target and the other three corners are
    // dropped.
    Pic_MoveEx(figure, 7, 8, 90, 40, 30, 80, 90, 80, Keep, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_EQ(figure.fourCorner, 0);
    EXPECT_EQ(figure.targetX, 7.0);
    EXPECT_EQ(figure.targetY, 8.0);
}

TEST_F(PictureMoveTest, AnExtendedMoveSeedsTheCornersFromTheRectangleSeen)
{
    // Centre anchor at (100, 100), 40 x 20 at 100 %: left 80, right 120, top 90, bottom 110.
    Picture p = ShownImage(100, 100, 1);
    // Zero offsets with relative set and 0 frames leave each corner on the edge of the rectangle
    // in effect, recorded in lastLeft, lastRight, lastTop and lastBottom.
    MoveEx(p, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1);
    EXPECT_EQ(p.lastLeft, 80.0);
    EXPECT_EQ(p.lastRight, 120.0);
    EXPECT_EQ(p.lastTop, 90.0);
    EXPECT_EQ(p.lastBottom, 110.0);
    EXPECT_EQ(p.cornerX, (Corners{80, 120, 80, 120}));
    EXPECT_EQ(p.cornerY, (Corners{90, 90, 110, 110}));
    EXPECT_EQ(p.fourCorner, 1);
}

TEST_F(PictureMoveTest, CornersSeededDuringAMoveStartWhereThePictureIs)
{
    Picture p = ShownImage(0, 0, 0);
    Pic_Update(p);
    MoveArgs m;
    m.x = 100;
    m.frames = 10;
    Move(p, m);
    for (int i = 0; i < 5; ++i)
        Pic_Update(p);
    // Five of the 10 frames gone, moving from 0 toward 100.
    ASSERT_EQ(p.framesLeft, 5);
    // Halfway: left at 50; the quad stays there while its corners take their new targets.
    MoveEx(p, {0, 0, 0, 0}, {0, 0, 0, 0}, 10, 1);
    EXPECT_EQ(p.lastLeft, 50.0);
    // lastRight is 50 plus the 40 pixel width.
    EXPECT_EQ(p.lastRight, 90.0);
    EXPECT_EQ(p.startCornerX, (Corners{50, 90, 50, 90}));
    EXPECT_EQ(p.startCornerY, (Corners{0, 0, 20, 20}));
    EXPECT_EQ(p.cornerX, (Corners{50, 90, 50, 90}));
    // The extended move restarts the count at its own 10 frames.
    EXPECT_EQ(p.framesLeft, 10);
}

TEST_F(PictureMoveTest, AMoveOfALinkedPictureTakesMapCoordinates)
{
    Map_Current().scrollX = 400;
    Picture p = Fresh(1);
    ShowArgs show;
    show.mode = 4;
    show.blendWord = 256;
    Show(p, "<SQUARE>", show);
    // 400 quarter pixels of scroll is 100 pixels, added to the show's x of 0 because the picture
    // is linked.
    ASSERT_EQ(p.targetX, 100.0);
    MoveArgs m;
    m.x = 5;
    m.y = 6;
    Move(p, m);
    EXPECT_EQ(p.mapLinked, 1);
    // The move's (5, 6) is taken as already being in map coordinates, so the 100 is not added
    // again.
    EXPECT_EQ(p.targetX, 5.0);
    EXPECT_EQ(p.targetY, 6.0);
}

}  // namespace
