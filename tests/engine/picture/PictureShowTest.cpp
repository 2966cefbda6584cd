// Showing one picture: the delayed queue, figure names, cut rectangles, refused grids,
// the fade-in of a first show, the map link, the anchor compensation, the pattern check
// and the four-corner show. Expected values are worked out by hand from the show rules.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/picture/PictureShowTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace picture_show_test;

TEST_F(PictureShowTest, ADelayedShowOnlyQueuesTheCommand)
{
    Picture p = Fresh(4);
    ShowArgs a;
    a.splitX = 2;
    a.x = 5;
    a.y = 6;
    a.frames = 10;
    a.blendWord = 256 + 1;
    a.anchor = 1;
    a.delay = 3;
    a.relative = 1;
    Show(p, "a.png", a);

    // Delay 3 comes first, then kind 0 for a file show, then the given values in argument order,
    // such as split 2 by 1, position (5, 6), opacity 255, blend word 257 and 10 frames. Relative
    // comes last, and the file name goes to delayedTexts.
    const std::vector<std::int32_t> entry{3, 0, 2, 1, 5, 6, 1, 255, 257, 10, 100, 100, 0, 1, 0x646464, 1};
    ASSERT_EQ(p.delayedCommands.size(), 1u);
    EXPECT_EQ(p.delayedCommands[0], entry);
    ASSERT_EQ(p.delayedTexts.size(), 1u);
    EXPECT_EQ(p.delayedTexts[0], std::vector<std::string>{"a.png"});
    // Nothing else has changed.
    EXPECT_EQ(p.unshown, 1);
    EXPECT_EQ(p.image, 0);
    EXPECT_EQ(p.mapLinked, 0);
    EXPECT_EQ(p.source, "");
    EXPECT_EQ(p.targetX, 0.0);
    EXPECT_EQ(p.anchor, 0);
    EXPECT_EQ(p.framesLeft, 0);
    // Queueing also reports nothing.
    EXPECT_TRUE(Reports().empty());
}

// One figure name with the shape, shapeParam and shapeFilled it should give, and whether the
// picture is removed and a report made.
struct FigureCase {
    const char* name;
    std::int32_t shape, param, filled;
    bool removed;
    bool reported;
};

TEST_F(PictureShowTest, FigureNamesGiveTheirShapes)
{
    // FRAME clears filled except for LINE, where it stays 1. The TRI directions give parameter 4,
    // 1, 2 and 3 for UP, DOWN, LEFT and RIGHT. GRAD joins its two three-digit groups, 999 and 000
    // giving 999000. A two-digit group or an unknown name removes the picture and reports, while
    // an unknown direction only reports and keeps shape 3.
    const FigureCase cases[] = {
        {"<SQUARE>FRAME", 0, 7, 0, false, false},
        {"<SQUARE>", 0, 7, 1, false, false},
        {"<LINE>FRAME", 1, 7, 1, false, false},
        {"<CIRCLE>FRAME", 2, 7, 0, false, false},
        {"<TRI-UP>", 3, 4, 1, false, false},
        {"<TRI-DOWN>FRAME", 3, 1, 0, false, false},
        {"<TRI-LEFT>", 3, 2, 1, false, false},
        {"<TRI-RIGHT>", 3, 3, 1, false, false},
        {"<TRI-SIDEWAYS>", 3, 7, 1, false, true},
        {"<GRADX-999-000>", 4, 999000, 1, false, false},
        {"<GRADY-911-119>", 5, 911119, 1, false, false},
        {"<GRADX-99-000>", -1, 7, 1, true, true},
        {"<STAR>", -1, 7, 1, true, true},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reports().clear();
        Picture p = Fresh(1);
        // Set before each show so that names that leave the parameter alone can be seen keeping 7.
        p.shapeParam = 7;
        ShowArgs a;
        a.splitX = 100;
        a.splitY = 50;
        a.mode = 4;
        Show(p, c.name, a);
        EXPECT_EQ(p.removed, c.removed ? 1 : 0);
        EXPECT_EQ(p.shape, c.shape);
        EXPECT_EQ(p.shapeParam, c.param);
        EXPECT_EQ(p.shapeFilled, c.filled);
        // isFigure is expected even for a removed picture.
        EXPECT_EQ(p.isFigure, 1);
        EXPECT_EQ(Reports().size(), c.reported ? 1u : 0u);
        // Split and source are checked only for pictures that stay.
        if (!c.removed) {
            EXPECT_EQ(p.splitX, 100);
            EXPECT_EQ(p.splitY, 50);
            EXPECT_EQ(p.source, c.name);
        }
    }
}

TEST_F(PictureShowTest, FigureReportsNameTheFigure)
{
    Picture p = Fresh(1);
    ShowArgs a;
    a.mode = 4;
    Show(p, "<STAR>", a);
    Show(p, "<TRI-NORTH>", a);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0],
              ReportOf("[ピクチャ表示]対応する図形モードがありません　＞　<STAR>",
                       "選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]",
                       Ev_PositionText()));
    EXPECT_EQ(Reports()[1], ReportOf("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです",
                                     "<TRI-NORTH>", Ev_PositionText()));
}

TEST_F(PictureShowTest, ACutShowsItsRectangleKeptInsideTheImage)
{
    WriteImage("a.png", 32, 32);
    struct Case {
        const char* name;
        std::int32_t cutX, cutWidth, cutY, cutHeight, partWidth, partHeight;
    };
    const Case cases[] = {
        {"<CUT/X10-50/Y0-20>a.png", 10, 22, 0, 20, 22, 20},
        {"<CUT/X4-12/Y8-9>a.png", 4, 8, 8, 1, 8, 1},
        // Starting beyond the image, and ending before it starts: one pixel at the edge.
        {"<CUT/X40-50/Y5-2>a.png", 31, 1, 5, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = Fresh(1);
        Show(p, c.name, ShowArgs{});
        ASSERT_EQ(p.removed, 0);
        EXPECT_EQ(p.cut, 1);
        EXPECT_EQ(p.cutX, c.cutX);
        EXPECT_EQ(p.cutWidth, c.cutWidth);
        EXPECT_EQ(p.cutY, c.cutY);
        EXPECT_EQ(p.cutHeight, c.cutHeight);
        EXPECT_EQ(p.partWidth, c.partWidth);
        EXPECT_EQ(p.partHeight, c.partHeight);
        EXPECT_EQ(p.source, "a.png");
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PictureShowTest, GridsOfTenThousandPartsAreRefusedAndEmptyOnesBecomeOne)
{
    WriteImage("a.png", 10, 10);
    Picture big = Fresh(3);
    ShowArgs a;
    a.splitX = 100;
    a.splitY = 100;
    // 100 x 100 is exactly 10000 parts, which is enough to be refused: the picture is removed with
    // no image, and the report gives its number 3 and both counts.
    Show(big, "a.png", a);
    EXPECT_EQ(big.removed, 1);
    EXPECT_EQ(big.image, 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], ReportOf("【エラー】ﾋﾟｸﾁｬ 3 の分割数が10000個以上です！ > 横100 縦100",
                                     "このピクチャは表示されません。分割数は1万個以内にしてください！",
                                     Ev_PositionText()));

    // Outside test play an empty grid is taken as 1 silently; in test play it is reported.
    Reports().clear();
    a.splitX = 0;
    a.splitY = 5;
    Picture thin = Fresh(2);
    Show(thin, "a.png", a);
    EXPECT_EQ(thin.removed, 0);
    EXPECT_EQ(thin.splitX, 1);
    EXPECT_EQ(thin.splitY, 5);
    // A split of 0 by 5 becomes 1 by 5, giving 1 x 5 = 5 parts.
    EXPECT_EQ(thin.parts.size(), 5u);
    EXPECT_TRUE(Reports().empty());

    // With testPlay on, the same grid still shows with splitY 5 but now makes one report giving
    // picture 2 and both counts.
    EngineSettings.testPlay = 1;
    Picture tested = Fresh(2);
    Show(tested, "a.png", a);
    EXPECT_EQ(tested.splitY, 5);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], ReportOf("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ 2 が分割数(ｻｲｽﾞ)0以下です！ > 横0 縦5",
                                     "ディレイを使用していた場合は↓と位置が変わることがあります", Ev_PositionText()));
}

TEST_F(PictureShowTest, AFirstShowFadesInAndALaterShowStartsFromWhatIsSeen)
{
    WriteImage("a.png", 8, 8);
    WriteImage("b.png", 8, 8, 50);
    Picture p = Fresh(1);
    ShowArgs a;
    a.frames = 30;
    a.x = 10;
    Show(p, "a.png", a);
    // A first show fades in from opacity 0 at its target, so startX is the given 10 and there is
    // no slide.
    EXPECT_EQ(p.startOpacity, 0);
    EXPECT_EQ(p.opacity, 255);
    EXPECT_EQ(p.startX, 10.0);
    EXPECT_EQ(p.framesLeft, 30);
    for (int i = 0; i < 15; ++i)
        Pic_Update(p);
    // 255 + (0 - 255) * 15 / 30, truncated toward zero.
    EXPECT_EQ(Pic_ValueInEffect(p.opacity, p.startOpacity, p.framesLeft, p.framesTotal), 128);
    for (int i = 0; i < 15; ++i)
        Pic_Update(p);
    // After all 30 frames the value in effect is the target 255.
    EXPECT_EQ(Pic_ValueInEffect(p.opacity, p.startOpacity, p.framesLeft, p.framesTotal), 255);

    a.opacity = 100;
    a.frames = 10;
    Show(p, "b.png", a);
    // A later show starts from the 255 in effect and heads for 100.
    EXPECT_EQ(p.startOpacity, 255);
    EXPECT_EQ(p.opacity, 100);
    EXPECT_EQ(p.source, "b.png");
    // a.png was given up by picture 1 and waits for the end-of-frame release.
    EXPECT_EQ(PictureImageCache.releaseCandidates.count("a.png"), 1u);
    EXPECT_EQ(PictureImageCache.releasingNumbers["a.png"], 1);
    // b.png is in use, so it is not a release candidate.
    EXPECT_EQ(PictureImageCache.releaseCandidates.count("b.png"), 0u);
}

TEST_F(PictureShowTest, TheMapLinkAddsTheViewOnceAndTakesItOutAgain)
{
    // Quarter pixels: 403 / 4 truncates to 100 and 200 / 4 is 50.
    Map_Current().scrollX = 403;   // 100 pixels (quarter pixels, truncated)
    Map_Current().scrollY = 200;   // 50
    Picture p = Fresh(1);
    ShowArgs a;
    a.mode = 4;
    a.blendWord = 256;
    a.x = 10;
    a.y = 20;
    Show(p, "<SQUARE>", a);
    EXPECT_EQ(p.mapLinked, 1);
    // 10 + 100 and 20 + 50: blend word 256 links the picture and the view is added once.
    EXPECT_EQ(p.targetX, 110.0);
    EXPECT_EQ(p.targetY, 70.0);

    // Relative to a linked picture: the view is not added again.
    a.relative = 1;
    a.x = 5;
    a.y = 5;
    Show(p, "<SQUARE>", a);
    EXPECT_EQ(p.targetX, 115.0);
    // 110 + 5 and 70 + 5, with no second view added.
    EXPECT_EQ(p.targetY, 75.0);

    // Unlinked and relative: back to screen pixels.
    a.blendWord = 0;
    a.x = 0;
    a.y = 0;
    Show(p, "<SQUARE>", a);
    EXPECT_EQ(p.mapLinked, 0);
    // Leaving the link takes the view back out: 115 - 100 = 15 and 75 - 50 = 25.
    EXPECT_EQ(p.targetX, 15.0);
    EXPECT_EQ(p.targetY, 25.0);
}

TEST_F(PictureShowTest, TiledFramePartsComeFromTheFileShowOnly)
{
    WriteImage("frame.png", 12, 12);
    Picture p = Fresh(1);
    ShowArgs a;
    a.mode = 4;
    // Flag 512 makes a tiled frame, and the low part, 2, becomes the blend. Flag 256 is not set,
    // so there is no map link.
    a.blendWord = 512 + 2;
    a.splitX = 60;
    a.splitY = 40;
    Show(p, "frame.png", a);
    EXPECT_EQ(p.removed, 0);
    EXPECT_EQ(p.tiledFrame, 1);
    EXPECT_EQ(p.mapLinked, 0);
    EXPECT_EQ(p.blend, 2);
    EXPECT_EQ(p.parts.size(), 9u);   // a window frame is split 3 x 3
    EXPECT_EQ(p.splitX, 60);          // and keeps its size
    EXPECT_EQ(p.splitY, 40);

    Picture q = Fresh(2);
    // The extended file show with blend word 512 does not make a tiled frame.
    Pic_ShowFromFileEx(q, 1, 1, 0, 0, 12, 0, 0, 12, 12, 12, 1, 255, 512, 0, Keep, Keep, Keep, 0, 0x646464, 0, 0, 5,
                       "frame.png");
    EXPECT_EQ(q.tiledFrame, 0);
}

TEST_F(PictureShowTest, AChangedAnchorStartsThePictureWhereItWasSeen)
{
    WriteImage("a.png", 40, 20);
    Picture p = Fresh(1);
    ShowArgs a;
    a.x = 100;
    a.y = 100;
    Show(p, "a.png", a);
    Pic_Update(p);

    a.anchor = 1;   // centre: the centre now lies at (100, 100)
    a.frames = 10;
    Show(p, "a.png", a);
    // The old top-left point (100, 100) is the centre (120, 110) of the new anchor.
    EXPECT_EQ(p.startX, 120.0);
    EXPECT_EQ(p.startY, 110.0);
    EXPECT_EQ(p.targetX, 100.0);
    EXPECT_EQ(p.targetY, 100.0);
    EXPECT_EQ(p.startAnchor, 1);
    EXPECT_EQ(p.anchor, 1);

    // At 200 % the offset doubles.
    Picture z = Fresh(2);
    a.anchor = 0;
    // This show keeps x and y at 100 from above; with 0 frames it lands at once.
    a.frames = 0;
    a.zoomX = 200;
    a.zoomY = 200;
    Show(z, "a.png", a);
    Pic_Update(z);
    a.anchor = 4;   // bottom-right
    Show(z, "a.png", a);
    // Bottom-right at 200 %: 100 + 40 x 2 = 180 and 100 + 20 x 2 = 140.
    EXPECT_EQ(z.startX, 180.0);
    EXPECT_EQ(z.startY, 140.0);
}

TEST_F(PictureShowTest, APatternBeyondThePartsIsReportedAndSetsNoTransition)
{
    WriteImage("a.png", 20, 10);
    Picture p = Fresh(6);
    ShowArgs a;
    // A 2 by 1 split of the 20 x 10 image gives 2 parts, so pattern 3 is above the maximum of 2.
    a.splitX = 2;
    a.pattern = 3;
    a.frames = 10;
    a.x = 40;
    Show(p, "a.png", a);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], ReportOf("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID6 パターン3(Max2)",
                                     "※ディレイが設定されていた場合は、↓の位置とは異なります", Ev_PositionText()));
    EXPECT_EQ(p.removed, 0);
    EXPECT_EQ(p.pattern, 3);
    EXPECT_EQ(p.targetX, 40.0);
    // The picture is still shown and keeps pattern 3, but it lands at x 40 with no transition.
    EXPECT_EQ(p.framesTotal, 0);
    EXPECT_NE(p.framesLeft, 10);
}

TEST_F(PictureShowTest, TheFourCornerShowPlacesItsCornersAndARelativeOneShiftsThem)
{
    WriteImage("a.png", 40, 20);
    Picture p = Fresh(1);
    Pic_ShowFromFileEx(p, 1, 1, 0, 0, 40, 0, 0, 20, 40, 20, 1, 255, 0, 0, Keep, Keep, Keep, 0, 0x646464, 0, 0, 5,
                       "a.png");
    EXPECT_EQ(p.fourCorner, 1);
    // Corner order is top-left, top-right, bottom-left, bottom-right, and the first show fades in
    // from opacity 0.
    EXPECT_EQ(p.cornerX, (std::array<double, 4>{0, 40, 0, 40}));
    EXPECT_EQ(p.cornerY, (std::array<double, 4>{0, 0, 20, 20}));
    EXPECT_EQ(p.startCornerX, p.cornerX);
    EXPECT_EQ(p.startOpacity, 0);
    Pic_Update(p);

    Pic_ShowFromFileEx(p, 1, 1, 10, 5, 10, 5, 10, 5, 10, 5, 1, 255, 0, 0, Keep, Keep, Keep, 0, 0x646464, 0, 1, 5,
                       "a.png");
    EXPECT_EQ(p.cornerX, (std::array<double, 4>{10, 50, 10, 50}));
    EXPECT_EQ(p.cornerY, (std::array<double, 4>{5, 5, 25, 25}));

    // A file show with the same name moves the whole quad so its mean point is (100, 100).
    Pic_Update(p);
    ShowArgs a;
    a.x = 100;
    a.y = 100;
    Show(p, "a.png", a);
    EXPECT_EQ(p.fourCorner, 1);
    // The mean point of the 40 x 20 quad is set to (100, 100), so it spans x 80 to 120 and y 90 to
    // 110, and the picture stays four-corner.
    EXPECT_EQ(p.cornerX, (std::array<double, 4>{80, 120, 80, 120}));
    EXPECT_EQ(p.cornerY, (std::array<double, 4>{90, 90, 110, 110}));
}

TEST_F(PictureShowTest, AStringPictureGivesUpItsImageAndFadesInWhereItIsPut)
{
    WriteImage("a.png", 8, 8);
    SystemState.pictureValue = 1;
    SystemState.textWait = 90;
    Picture p = Fresh(2);
    ShowArgs a;
    a.x = 50;
    Show(p, "a.png", a);
    Pic_Update(p);

    // Text at (7, 9), opacity 200, blend 3, over 20 frames, with delay 0 and relative 0.
    Pic_ShowString(p, 7, 9, Keep, 200, 3, 20, 100, 100, 0, 0, 0x646464, 0, 0, "AB");
    EXPECT_EQ(p.isStringPicture, 1);
    EXPECT_EQ(p.image, 0);
    EXPECT_EQ(p.previousImage, 0);
    EXPECT_EQ(p.source, "");
    EXPECT_EQ(p.heldSource, "");
    // Here a.png becomes a release candidate but gets no entry in releasingNumbers, unlike a file
    // replaced by another file.
    EXPECT_EQ(PictureImageCache.releaseCandidates.count("a.png"), 1u);
    EXPECT_EQ(PictureImageCache.releasingNumbers.count("a.png"), 0u);
    // Always a first show: from opacity 0 at the new place.
    EXPECT_EQ(p.startOpacity, 0);
    EXPECT_EQ(p.opacity, 200);
    EXPECT_EQ(p.blend, 3);
    EXPECT_EQ(p.startX, 7.0);
    EXPECT_EQ(p.targetX, 7.0);
    EXPECT_EQ(p.framesLeft, 20);
    EXPECT_EQ(p.drawModeFlag, 1);
    EXPECT_EQ(p.textLayout.sourceText, "AB");
    EXPECT_EQ(p.textLayout.nearestFlag, 1);
    EXPECT_EQ(p.textLayout.originX, 7.0f);
    EXPECT_EQ(p.textLayout.originY, 9.0f);
    // The speed expected is the 90 set in SystemState.textWait.
    EXPECT_EQ(p.textLayout.speed, 90.0);
    // The start part size equals the current one, so the size does not change during the fade.
    EXPECT_EQ(p.partWidth, p.startPartWidth);
    EXPECT_EQ(p.partHeight, p.startPartHeight);

    // Delayed, the text is queued as kind 1.
    Pic_ShowString(p, 1, 2, Keep, 255, 0, 0, 100, 100, 0, 0, 0x646464, 4, 1, "CD");
    ASSERT_EQ(p.delayedCommands.size(), 1u);
    // Delay 4, kind 1 for text, then the arguments from (1, 2) to the colour, and relative 1 last.
    // The delay is not repeated, and the text goes to delayedTexts.
    EXPECT_EQ(p.delayedCommands[0],
              (std::vector<std::int32_t>{4, 1, 1, 2, Keep, 255, 0, 0, 100, 100, 0, 0, 0x646464, 1}));
    EXPECT_EQ(p.delayedTexts[0], std::vector<std::string>{"CD"});
}

}  // namespace
