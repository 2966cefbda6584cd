// The picture layout without drawing: rectangles, centres, corners and text origins worked
// out by hand from the anchor table, the pair interpolation and the effect terms.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <cstdint>
#include <vector>

#include "data/EngineSettings.h"
#include "engine/picture/PictureRecordTestSupport.h"
#include "map/MapState.h"
#include "picture/Picture.h"
#include "picture/PictureDraw.h"
#include "picture/PictureLayout.h"

namespace MD_FILE_LOCAL {

class PictureLayoutTest : public picture_record_test::PictureRecordTest {
protected:
    void SetUp() override
    {
        PictureRecordTest::SetUp();
        EngineSettings.tileSize = 32;
        EngineSettings.softMode = 0;
        Map_Current().mapData.header.width = 20;
        Map_Current().mapData.header.height = 15;
    }

    static std::array<double, 4> Last(const Picture& p)
    {
        return {p.lastLeft, p.lastTop, p.lastRight, p.lastBottom};
    }
};

TEST_F(PictureLayoutTest, AnchorsPlaceThePartAroundThePosition)
{
    struct Row {
        std::int16_t anchor;
        std::array<double, 4> rect;   // left, top, right, bottom
    };
    // One picture part of 40 x 20 at (100, 100).
    const Row rows[] = {
        {0, {100, 100, 140, 120}}, {1, {80, 90, 120, 110}}, {2, {100, 80, 140, 100}}, {3, {60, 100, 100, 120}},
        {4, {60, 80, 100, 100}},   {5, {80, 100, 120, 120}}, {6, {80, 80, 120, 100}},
    };
    for (const Row& row : rows) {
        Picture p = Shown(100, 100, 40, 20);
        p.anchor = p.startAnchor = row.anchor;
        PictureFrame f;
        EXPECT_TRUE(Pic_Layout(p, f)) << row.anchor;
        EXPECT_EQ(f.kind, PictureShapeKind::Plain);
        EXPECT_EQ(Last(p), row.rect) << row.anchor;
        EXPECT_EQ((std::array<double, 4>{f.left, f.top, f.right, f.bottom}), row.rect) << row.anchor;
    }
}

TEST_F(PictureLayoutTest, TransitionsInterpolatePositionAnchorAndZoom)
{
    // x from 0 to 100 with 2 of 5 frames left: 100 + (0 - 100) * 2 / 5 = 60; zoom from
    // 100 to 200: 160, so the 40-pixel part spans 64.
    Picture p = Shown(100, 0, 40, 20);
    p.startX = 0;
    p.zoomX = 200;
    p.framesLeft = 2;
    p.framesTotal = 5;
    PictureFrame f;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_DOUBLE_EQ(f.zoomX, 160.0);
    EXPECT_EQ(Last(p), (std::array<double, 4>{60, 0, 124, 20}));

    // Centre anchor at (100, 100): target side zoom 200 puts the left at 100 - 40 = 60, the
    // start side at zoom 100 at 100 - 20 = 80; half way: 70, and the zoom 150 spans 60.
    Picture q = Shown(100, 100, 40, 20);
    q.anchor = q.startAnchor = 1;
    q.zoomX = 200;
    q.framesLeft = 1;
    q.framesTotal = 2;
    ASSERT_TRUE(Pic_Layout(q, f));
    EXPECT_DOUBLE_EQ(q.lastLeft, 70);
    EXPECT_DOUBLE_EQ(q.lastRight, 130);
}

TEST_F(PictureLayoutTest, CoordinatesGoToTheNextLowerWholePixel)
{
    EXPECT_DOUBLE_EQ(Pic_WholePixel(-0.5), -1.0);
    EXPECT_DOUBLE_EQ(Pic_WholePixel(-3.0), -3.0);
    EXPECT_DOUBLE_EQ(Pic_WholePixel(10.7), 10.0);
    Picture p = Shown(-0.5, 10.7, 10, 10);
    PictureFrame f;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_EQ(Last(p), (std::array<double, 4>{-1, 10, 9, 20}));
}

TEST_F(PictureLayoutTest, AFadingEraseStandsStillAtItsTarget)
{
    Picture p = Shown(100, 50, 10, 10);
    p.startX = 0;
    p.startY = 0;
    p.zoomX = 150;
    p.startOpacity = 0;
    p.framesLeft = 3;
    p.framesTotal = 5;
    p.erasePending = 1;
    PictureFrame f;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_DOUBLE_EQ(p.startX, 100);
    EXPECT_DOUBLE_EQ(p.startY, 50);
    EXPECT_DOUBLE_EQ(p.startZoomX, 150);
    EXPECT_EQ(p.startOpacity, 0);   // the opacity keeps its pair
    EXPECT_DOUBLE_EQ(p.lastLeft, 100);
    EXPECT_DOUBLE_EQ(p.lastRight, 115);
}

TEST_F(PictureLayoutTest, OpacityPatternAndScreenDecideVisibility)
{
    PictureFrame f;
    // A fade-in whose start opacity 0 is still wholly in effect.
    Picture fading = Shown(0, 0, 10, 10);
    fading.startOpacity = 0;
    fading.framesLeft = 30;
    fading.framesTotal = 30;
    EXPECT_FALSE(Pic_Layout(fading, f));
    EXPECT_DOUBLE_EQ(fading.lastRight, 10);   // the geometry is stored all the same
    // One frame later: 255 + (0 - 255) * 29 / 30 = 255 - 246 = 9.
    fading.framesLeft = 29;
    ASSERT_TRUE(Pic_Layout(fading, f));
    EXPECT_EQ(f.opacity, 9);

    struct Row {
        std::int32_t pattern;
        std::int32_t animStep;
        std::int32_t animPattern;
        bool drawn;
        std::int32_t shown;
    };
    const Row rows[] = {{1, 0, 0, true, 1}, {2, 0, 0, true, 2}, {3, 0, 0, false, 0},
                        {0, 0, 0, false, 0}, {1, 1, 5, true, 2},  {1, 1, 0, false, 0}};
    for (const Row& row : rows) {
        Picture p = Shown(0, 0, 10, 10);
        p.parts = {101, 102};
        p.pattern = row.pattern;
        p.effects.animStep = row.animStep;
        p.effects.animPattern = row.animPattern;
        EXPECT_EQ(Pic_Layout(p, f), row.drawn) << row.pattern << " " << row.animPattern;
        if (row.drawn) {
            EXPECT_EQ(f.pattern, row.shown);
        }
    }

    // Off-screen culling of a 40 x 20 part on a 640 x 480 screen.
    struct Cull {
        double x, y;
        bool drawn;
    };
    const Cull culls[] = {{640, 0, true}, {641, 0, false}, {-40, 0, true}, {-41, 0, false},
                          {0, -30, true}, {0, -31, false}, {0, 480, true}, {0, 481, false}};
    for (const Cull& c : culls) {
        Picture p = Shown(c.x, c.y, 40, 20);
        EXPECT_EQ(Pic_Layout(p, f), c.drawn) << c.x << "," << c.y;
    }

    Picture removed = Shown(0, 0, 10, 10);
    removed.removed = 1;
    EXPECT_FALSE(Pic_Layout(removed, f));
    EXPECT_DOUBLE_EQ(removed.lastLeft, -100.0);   // not laid out at all
    Picture unshown = Shown(0, 0, 10, 10);
    unshown.unshown = 1;
    EXPECT_FALSE(Pic_Layout(unshown, f));
    EXPECT_DOUBLE_EQ(unshown.lastLeft, -100.0);
}

TEST_F(PictureLayoutTest, DifferingOrUnevenAnglesTakeTheRotatedPath)
{
    PictureFrame f;
    Picture p = Shown(100, 100, 40, 20);
    p.angle = 0;
    p.startAngle = 3600;
    p.framesLeft = 0;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_EQ(f.kind, PictureShapeKind::Rotated);
    // The centre of the top-left anchored 40 x 20 part.
    EXPECT_DOUBLE_EQ(f.centreX, 120);
    EXPECT_DOUBLE_EQ(f.centreY, 110);
    EXPECT_EQ(Last(p), (std::array<double, 4>{100, 100, 140, 120}));

    p.angle = p.startAngle = 3600;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_EQ(f.kind, PictureShapeKind::Plain);

    p.angle = p.startAngle = 900;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_EQ(f.kind, PictureShapeKind::Rotated);

    // Figures never rotate and use their own size.
    Picture figure = Shown(20, 20, 5, 5);
    figure.isFigure = 1;
    figure.shape = 0;
    figure.splitX = 60;
    figure.splitY = 40;
    figure.angle = figure.startAngle = 900;
    ASSERT_TRUE(Pic_Layout(figure, f));
    EXPECT_EQ(f.kind, PictureShapeKind::Figure);
    EXPECT_EQ(Last(figure), (std::array<double, 4>{20, 20, 80, 60}));
}

TEST_F(PictureLayoutTest, FourCornersAreScaledAboutTheirCentre)
{
    Picture p = Shown(0, 0, 10, 10);
    p.fourCorner = 1;
    p.cornerX = p.startCornerX = {0, 100, 0, 100};   // top-left, top-right, bottom-left, bottom-right
    p.cornerY = p.startCornerY = {0, 0, 50, 50};
    p.zoomX = p.startZoomX = 200;
    p.zoomY = p.startZoomY = 200;
    PictureFrame f;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_EQ(f.kind, PictureShapeKind::FourCorner);
    // Centre (50, 25); every corner twice as far from it.
    EXPECT_EQ(f.cornerX, (std::array<double, 4>{-50, 150, -50, 150}));
    EXPECT_EQ(f.cornerY, (std::array<double, 4>{-25, -25, 75, 75}));
    // Stored top-left, top-right, bottom-right, bottom-left.
    EXPECT_EQ(p.drawnCorners, (std::array<double, 8>{-50, -25, 150, -25, 150, 75, -50, 75}));

    // Corners interpolate in integers: 10 + (0 - 10) * 1 / 3 = 7 (not 6.67).
    Picture q = Shown(0, 0, 10, 10);
    q.fourCorner = 1;
    q.cornerX = {10, 20, 10, 20};
    q.startCornerX = {0, 20, 10, 20};
    q.cornerY = q.startCornerY = {0, 0, 10, 10};
    q.framesLeft = 1;
    q.framesTotal = 3;
    ASSERT_TRUE(Pic_Layout(q, f));
    EXPECT_DOUBLE_EQ(f.cornerX[0], 7);
}

TEST_F(PictureLayoutTest, EffectsMoveScaleAndColourThePicture)
{
    PictureFrame f;
    // Shift half way from 0 to 10 (5) plus an odd shake at counter 2 of half period 4:
    // 8 * 2 / 4 = 4.
    Picture shaken = Shown(100, 100, 40, 20);
    shaken.effects.shiftX = 10;
    shaken.effects.shiftFrames = 4;
    shaken.effects.shiftLeft = 2;
    shaken.effects.shakeX = 8;
    shaken.effects.shakeCount = 1;
    shaken.effects.shakeHalfPeriod = 4;
    shaken.effects.shakeCounter = 2;
    ASSERT_TRUE(Pic_Layout(shaken, f));
    EXPECT_DOUBLE_EQ(shaken.lastLeft, 109);
    // Even count: the shake goes the other way; past the half period it comes back:
    // (8 - 8 * (6 - 4) / 4) = 4.
    shaken.effects.shakeCount = 2;
    shaken.effects.shakeCounter = 6;
    ASSERT_TRUE(Pic_Layout(shaken, f));
    EXPECT_DOUBLE_EQ(shaken.lastLeft, 101);

    // Focus zoom 200 about (0, 0): 100 -> 200, 140 -> 280.
    Picture focused = Shown(100, 100, 40, 20);
    focused.effects.focusZoom = focused.effects.startFocusZoom = 200;
    ASSERT_TRUE(Pic_Layout(focused, f));
    EXPECT_EQ(Last(focused), (std::array<double, 4>{200, 200, 280, 240}));
    EXPECT_EQ(f.focusZoom, 200);

    // Extra zoom 50 % halves the width; a zoom pulse at counter 4 of 10 with 20 % adds
    // (10 - |4 - 10|) * 20 / 10 = 8 %: 40 * 1.08 = 43.2.
    Picture scaled = Shown(100, 100, 40, 20);
    scaled.effectActive2 = 1;
    scaled.effects.scaleX = scaled.effects.startScaleX = 50;
    ASSERT_TRUE(Pic_Layout(scaled, f));
    EXPECT_DOUBLE_EQ(scaled.lastRight, 120);
    Picture pulsing = Shown(100, 100, 40, 20);
    pulsing.effects.breatheFrames = 10;
    pulsing.effects.breatheCounter = 4;
    pulsing.effects.breatheX = 20;
    ASSERT_TRUE(Pic_Layout(pulsing, f));
    EXPECT_DOUBLE_EQ(f.zoomX, 108);
    EXPECT_DOUBLE_EQ(pulsing.lastRight, 143);

    // Orbit offset 10 at angle 0 and zoom 100: 10 right.
    Picture orbiting = Shown(100, 100, 40, 20);
    orbiting.effectActive1 = 1;
    orbiting.effects.pivotX = orbiting.effects.startPivotX = 10;
    ASSERT_TRUE(Pic_Layout(orbiting, f));
    EXPECT_DOUBLE_EQ(orbiting.lastLeft, 110);

    // An extra opacity of -255 hides the picture for this frame only.
    Picture faded = Shown(100, 100, 40, 20);
    faded.effectActive3 = 1;
    faded.effects.fade = faded.effects.startFade = -255;
    EXPECT_FALSE(Pic_Layout(faded, f));
    EXPECT_EQ(faded.opacity, 255);

    // Flash red 200 % at 5 of 20 frames: 2.55 * 100 * 2 * 5 / 20 = 127.5 -> 127; a colour
    // change to green 105 %: 2.55 * 5 * 2 = 25.5 -> 25.
    Picture coloured = Shown(100, 100, 40, 20);
    coloured.effects.flashColour = 0xC86464;
    coloured.effects.flashFrames = 20;
    coloured.effects.flashLeft = 5;
    coloured.effects.colour = coloured.effects.startColour = 0x646964;
    ASSERT_TRUE(Pic_Layout(coloured, f));
    EXPECT_EQ(f.colourOffset, (std::array<std::int32_t, 3>{127, 25, 0}));
}

TEST_F(PictureLayoutTest, AMapLinkedPictureComesRoundALoopingMap)
{
    // A 20-tile map of 32 pixels is as wide as the 640-pixel screen: the limit is 0.
    Map_Current().scrollX = 400;   // 100 pixels
    Picture p = Shown(10, 0, 40, 20);
    p.mapLinked = 1;
    PictureFrame f;
    EXPECT_FALSE(Pic_Layout(p, f));   // 10 - 100 = -90: off the screen on a plain map
    EXPECT_DOUBLE_EQ(p.lastLeft, -90);
    EXPECT_EQ(p.loopShiftX, 0);

    Map_Current().loopX = 1;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_DOUBLE_EQ(p.lastLeft, 550);
    EXPECT_EQ(p.loopShiftX, 640);

    // Beyond the right edge it jumps back one map width.
    Map_Current().scrollX = -3200;   // -800 pixels: 10 + 800 = 810
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_DOUBLE_EQ(p.lastLeft, 170);
    EXPECT_EQ(p.loopShiftX, -640);
}

TEST_F(PictureLayoutTest, AStringPictureTurnsAboutItsOwnCentre)
{
    Picture p = Shown(200, 100, 100, 20);   // the measured text is 100 x 20
    p.isStringPicture = 1;
    p.anchor = p.startAnchor = 1;
    PictureFrame f;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_EQ(f.kind, PictureShapeKind::Text);
    EXPECT_FLOAT_EQ(p.textLayout.originX, 150.0f);
    EXPECT_FLOAT_EQ(p.textLayout.originY, 90.0f);

    // Turned half round, the origin (the block's top-left) lies at the other corner.
    p.angle = p.startAngle = 1800;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_NEAR(p.textLayout.originX, 250.0f, 1e-3);
    EXPECT_NEAR(p.textLayout.originY, 110.0f, 1e-3);

    // The origin is in pixels: doubled at pixel scale 2.
    EngineSettings.pixelScale = 2;
    p.angle = p.startAngle = 0;
    ASSERT_TRUE(Pic_Layout(p, f));
    EXPECT_FLOAT_EQ(p.textLayout.originX, 300.0f);
    EXPECT_FLOAT_EQ(p.textLayout.originY, 180.0f);
}

TEST_F(PictureLayoutTest, DrawWithoutDrawingOnlyLaysOut)
{
    Picture p = Shown(30, 40, 10, 10);
    Pic_Draw(p, false);
    EXPECT_EQ(Last(p), (std::array<double, 4>{30, 40, 40, 50}));
    EXPECT_EQ(p.drawnOpacity, -1);   // no draw state was touched
}

// Values a damaged save can hold: extreme positions, zooms, counters and effect values.
Picture Hostile(int kind)
{
    Picture p;
    Picture_Construct(p);
    p.id = 1;
    p.unshown = 0;
    p.parts = {101};
    p.targetX = 1e300;
    p.startX = -1e300;
    p.targetY = std::numeric_limits<double>::quiet_NaN();
    p.zoomX = 1e300;
    p.startZoomX = -1e300;
    p.partWidth = INT32_MAX;
    p.startPartWidth = INT32_MIN;
    p.opacity = INT32_MAX;
    p.startOpacity = INT32_MIN;
    p.angle = INT32_MAX;
    p.startAngle = INT32_MIN;
    p.framesLeft = INT32_MAX;
    p.framesTotal = 1;
    p.cornerX = {1e300, -1e300, 1e19, -1e19};
    p.anchor = 99;
    p.fourCorner = kind == 1 ? 1 : 0;
    p.isStringPicture = kind == 2 ? 1 : 0;
    p.isFigure = kind == 3 ? 1 : 0;
    p.mapLinked = 1;
    p.effectActive1 = p.effectActive2 = p.effectActive3 = 1;
    PictureEffectState& e = p.effects;
    e.focusZoom = INT32_MAX;
    e.startFocusZoom = INT32_MIN;
    e.focusLeft = 1;
    e.focusX = INT32_MIN;
    e.shakeCount = 1;
    e.shakeX = INT32_MAX;
    e.shakeCounter = INT32_MAX;
    e.breatheFrames = INT32_MIN;
    e.breatheCounter = INT32_MAX;
    e.breatheX = INT32_MAX;
    e.pivotX = INT32_MAX;
    e.scaleX = INT32_MAX;
    e.turn = INT32_MAX;
    e.fade = INT32_MAX;
    e.flashLeft = INT32_MAX;
    e.flashColour = -1;
    e.pulseLeft = INT32_MAX;
    e.pulseFrames = INT32_MIN;
    e.blinkPeriod = INT32_MAX;
    e.blinkCounter = INT32_MIN;
    e.animStep = 1;
    e.animPattern = INT32_MIN;
    return p;
}

TEST_F(PictureLayoutTest, DamagedValuesAreLaidOutWithoutOverflow)
{
    Map_Current().loopX = 1;
    Map_Current().loopY = 1;
    Map_Current().scrollX = INT32_MIN;
    for (int kind = 0; kind < 4; ++kind) {
        Picture p = Hostile(kind);
        PictureFrame f;
        Pic_Layout(p, f);
        for (double v : {f.left, f.right, f.top, f.bottom, f.centreX, f.cornerX[0], f.cornerX[1]})
            EXPECT_TRUE(!(std::abs(v) > 1e9)) << kind;
    }
}

}  // namespace
