// Picture queries and watch lines, worked out by hand from the record's pairs, the map
// scroll and the mouse position of the scene.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/picture/PictureRecordTestSupport.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "map/MapState.h"
#include "picture/Picture.h"
#include "picture/PictureQuery.h"

namespace MD_FILE_LOCAL {

// Query codes, written again on purpose.
constexpr int QX = 0, QY = 1, QWidth = 2, QPattern = 4, QOpacity = 5, QAngle = 6, QZoom = 7, QMouse = 8,
              QExists = 9, QTextShown = 10, QZoomX = 11, QZoomY = 12;

int MouseX = 0;
int MouseY = 0;

class PictureQueryTest : public picture_record_test::PictureRecordTest {
protected:
    void SetUp() override
    {
        PictureRecordTest::SetUp();
        savedServices_ = SceneServices;
        savedDebug_ = EvDebugOutput;
        savedPosition_ = Ev_Position;
        EngineSettings.frameUnits = 1;
        BasicGameData_SetDefaults(BasicGameData);
        SceneServices.Input_MousePosition = [](int& x, int& y) {
            x = MouseX;
            y = MouseY;
        };
    }

    void TearDown() override
    {
        BasicGameData_SetDefaults(BasicGameData);
        Ev_Position = savedPosition_;
        EvDebugOutput = savedDebug_;
        SceneServices = savedServices_;
        PictureRecordTest::TearDown();
    }

    static void SetDataVersion(std::uint16_t version)
    {
        if (BasicGameData.values.size() <= static_cast<std::size_t>(BasicGameData_ValueCompatibility))
            BasicGameData.values.resize(BasicGameData_ValueCompatibility + 1);
        BasicGameData.values[BasicGameData_ValueCompatibility] = version;
    }

    SceneServiceTable savedServices_;
    EvDebugOutputState savedDebug_;
    EvPosition savedPosition_;
};

TEST_F(PictureQueryTest, ValuesInEffect)
{
    Picture p = Shown(300, 40, 33, 25);
    p.pattern = 4;
    p.opacity = 255;
    p.startOpacity = 0;
    p.angle = 900;
    p.startAngle = 0;
    p.zoomX = 120;
    p.startZoomX = 120;
    p.zoomY = 150;
    p.startZoomY = 150;
    p.framesLeft = 1;
    p.framesTotal = 3;

    struct Row {
        int query;
        double expected;
    };
    const Row rows[] = {
        {QX, 300},
        {QY, 40},
        {QWidth, 33},
        {QPattern, 4},
        {QOpacity, 170},   // 255 + (0 - 255) * 1 / 3
        {QAngle, 600},     // 900 + (0 - 900) * 1 / 3
        {QZoom, 120},
        {QZoomX, 120},
        {QZoomY, 150},
        {QTextShown, -1},   // not a string picture
        {13, -1},           // corners of a picture without four corners
        {20, -1},
        {23, -1},
        {-1, -1},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(Pic_Query(p, row.query), row.expected) << row.query;

    // Zoom x exactly 100: the query answers zoom y.
    p.zoomX = p.startZoomX = 100;
    EXPECT_DOUBLE_EQ(Pic_Query(p, QZoom), 150);

    // A figure's width is its size times its zoom.
    Picture figure = Shown(0, 0, 5, 5);
    figure.isFigure = 1;
    figure.splitX = 60;
    figure.zoomX = 150;
    EXPECT_DOUBLE_EQ(Pic_Query(figure, QWidth), 90);
}

TEST_F(PictureQueryTest, PositionsFollowTheMapAndTheCorners)
{
    Map_Current().scrollX = 403;   // 100 pixels
    Map_Current().scrollY = 80;    // 20 pixels
    Picture p = Shown(300, 50, 10, 10);
    p.mapLinked = 1;
    p.loopShiftX = 640;
    EXPECT_DOUBLE_EQ(Pic_Query(p, QX), 840);
    EXPECT_DOUBLE_EQ(Pic_Query(p, QY), 30);

    // Four corners: the running sum is truncated at each step: 0, 1, 2, 3 -> 0.75 (the
    // plain average would be 1).
    Picture q = Shown(0, 0, 10, 10);
    q.fourCorner = 1;
    q.cornerX = q.startCornerX = {0.5, 1.5, 1.5, 1.5};
    q.cornerY = q.startCornerY = {0, 0, 50, 50};
    EXPECT_DOUBLE_EQ(Pic_Query(q, QX), 0.75);
    EXPECT_DOUBLE_EQ(Pic_Query(q, QY), 25);
    EXPECT_DOUBLE_EQ(Pic_Query(q, 18), 50);   // corner 2 (bottom-left) y
    q.mapLinked = 1;
    q.loopShiftY = 480;   // the corner queries leave the loop shift out
    EXPECT_DOUBLE_EQ(Pic_Query(q, 18), 30);
    EXPECT_DOUBLE_EQ(Pic_Query(q, 15), 1.5 - 100);   // corner 1 (top-right) x
}

TEST_F(PictureQueryTest, ExistenceAndTextState)
{
    Picture p = Shown(0, 0, 10, 10);
    EXPECT_DOUBLE_EQ(Pic_Query(p, QExists), 1);
    p.erasePending = 1;
    p.framesLeft = 3;
    p.framesTotal = 30;
    EXPECT_DOUBLE_EQ(Pic_Query(p, QExists), 1);
    p.framesLeft = 0;   // the fade has run out but the picture is still listed
    EXPECT_DOUBLE_EQ(Pic_Query(p, QExists), 0);
    Picture removed = Shown(0, 0, 10, 10);
    removed.removed = 1;
    EXPECT_DOUBLE_EQ(Pic_Query(removed, QExists), 0);

    // Six display units at speed 30 per 30 ticks, one tick per frame: the text counts as
    // shown once trunc(shown) + hidden - 1 + 1 reaches 6.
    Picture text = Shown(0, 0, 10, 10);
    text.isStringPicture = 1;
    text.textLayout.workText = "abcdef";
    text.textLayout.speed = 30;
    text.textLayout.shown = 5.9;
    EXPECT_DOUBLE_EQ(Pic_Query(text, QTextShown), 0);
    text.textLayout.hiddenBytes = 1;
    EXPECT_DOUBLE_EQ(Pic_Query(text, QTextShown), 1);
}

TEST_F(PictureQueryTest, TheMouseHitsATurnedPictureOnlyWhereItIsDrawn)
{
    // 100 x 100 at centre anchor (200, 200), turned 45 degrees: a diamond reaching 70.7
    // pixels from the centre along the axes.
    Picture p = Shown(200, 200, 100, 100);
    p.anchor = p.startAnchor = 1;
    p.angle = p.startAngle = 450;
    struct Row {
        std::uint16_t version;
        int x, y;
        double hit;
    };
    const Row rows[] = {
        {230, 200, 200, 1}, {230, 152, 152, 0},   // a corner of the unturned square
        {230, 265, 200, 1}, {230, 200, 135, 1},   // inside the diamond's tips
        {229, 152, 152, 1}, {229, 200, 200, 1},   // older games test the unturned square
        {229, 251, 200, 0},
    };
    for (const Row& row : rows) {
        SetDataVersion(row.version);
        MouseX = row.x;
        MouseY = row.y;
        EXPECT_DOUBLE_EQ(Pic_Query(p, QMouse), row.hit) << row.version << ": " << row.x << "," << row.y;
    }
    EXPECT_DOUBLE_EQ(p.lastLeft, 150);   // the query laid the picture out

    // Unturned: the rectangle with its edges.
    SetDataVersion(230);
    Picture flat = Shown(10, 20, 30, 40);
    MouseX = 40;
    MouseY = 60;
    EXPECT_DOUBLE_EQ(Pic_Query(flat, QMouse), 1);
    MouseX = 41;
    EXPECT_DOUBLE_EQ(Pic_Query(flat, QMouse), 0);
    flat.removed = 1;
    MouseX = 20;
    EXPECT_DOUBLE_EQ(Pic_Query(flat, QMouse), 0);

    // Four corners: a triangle-shaped quadrangle (bottom-right folded onto the middle of
    // the bottom edge) is hit inside it, missed in the cut-off corner.
    Picture quad = Shown(0, 0, 10, 10);
    quad.fourCorner = 1;
    quad.cornerX = quad.startCornerX = {0, 100, 0, 50};
    quad.cornerY = quad.startCornerY = {0, 0, 100, 100};
    MouseX = 20;
    MouseY = 50;
    EXPECT_DOUBLE_EQ(Pic_Query(quad, QMouse), 1);
    MouseX = 90;
    MouseY = 90;
    EXPECT_DOUBLE_EQ(Pic_Query(quad, QMouse), 0);
    SetDataVersion(229);   // older games take the bounding box
    EXPECT_DOUBLE_EQ(Pic_Query(quad, QMouse), 1);
}

TEST_F(PictureQueryTest, WatchLinesNameThePictureTheKindAndThePlace)
{
    Picture p = Shown(0, 0, 10, 10);
    p.id = 7;
    EvDebugOutput.level = 1;
    EvDebugOutput.pictureWatches = {7};
    Ev_Position.eventId = -1;
    Ev_Position.commonEventId = 3;
    Ev_Position.line = 12;

    EngineSettings.language = 0;
    EXPECT_EQ(Pic_WatchText(p, 2), "# PictureWatch=> 7 <Delete/D>\r\n     -->[ｺﾓﾝ3/12行]");
    EngineSettings.language = 1;
    EXPECT_EQ(Pic_WatchText(p, 2), "# PictureWatch=> 7 <Delete/D>\r\n     -->[Common3/12line]");
    Ev_Position.eventId = 4;
    Ev_Position.commonEventId = -1;
    EXPECT_EQ(Pic_WatchText(p, 0), "# PictureWatch=> 7 <New/D>\r\n     -->[MapEv4/12line]");
    EXPECT_EQ(Pic_WatchText(p, 1), "# PictureWatch=> 7 <Move/D>\r\n     -->[MapEv4/12line]");

    EvDebugOutput.pictureWatches = {8};
    EXPECT_EQ(Pic_WatchText(p, 0), "");
    EvDebugOutput.pictureWatches = {7};
    EvDebugOutput.level = 0;
    EXPECT_EQ(Pic_WatchText(p, 0), "");
}

TEST_F(PictureQueryTest, DamagedValuesGiveAnswersWithoutOverflow)
{
    Picture p = Shown(1e300, -1e300, INT32_MAX, INT32_MIN);
    p.opacity = INT32_MAX;
    p.startOpacity = INT32_MIN;
    p.angle = INT32_MAX;
    p.startAngle = INT32_MIN;
    p.framesLeft = INT32_MAX;
    p.framesTotal = 1;
    p.effects.turn = INT32_MAX;
    p.effects.turnLeft = INT32_MAX;
    p.effects.startTurn = INT32_MIN;
    p.isStringPicture = 1;
    p.textLayout.speed = 1e308;
    SetDataVersion(230);
    MouseX = 5;
    MouseY = 5;
    for (int query = -1; query <= 23; ++query)
        Pic_Query(p, query);
    p.fourCorner = 1;
    p.cornerX = {1e300, -1e300, 1e300, -1e300};
    for (int query = 0; query <= 20; ++query)
        Pic_Query(p, query);
    EXPECT_DOUBLE_EQ(Pic_Query(p, QOpacity), INT32_MIN);   // kept within 32 bits
}

}  // namespace
