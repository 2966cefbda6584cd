// Pictures drawn by the running library (headless, software screen of 32 bits), read back
// from the presented frame. Images are one-colour PNGs of full and empty channels (black,
// the transparent colour, is not used); every expected pixel is worked out by hand from
// the layout, the blend table and the software renderer's arithmetic: an alpha blend
// gives (d * (256 - p) + s * p) >> 8 (a parameter of 255 copies), an additive blend adds
// s * p / 255 with saturation, and the bright colour scales each channel by k / 255.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "library/GraphicsRunSupport.h"
#include "library/ImageTestSupport.h"
#include "map/GameSystemState.h"
#include "picture/Picture.h"
#include "picture/PictureDraw.h"

namespace MD_FILE_LOCAL {

using graphics_run::Frame;

// A w x h PNG: colour left of column split, colour2 from it on.
std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h, std::uint32_t colour, std::uint32_t colour2,
                              std::uint32_t split)
{
    image_test::PngDesc desc;
    desc.width = w;
    desc.height = h;
    desc.colorType = 2;
    desc.samples.resize(static_cast<std::size_t>(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t c = x < split ? colour : colour2;
            const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
            desc.samples[at] = static_cast<std::uint16_t>((c >> 16) & 0xFF);
            desc.samples[at + 1] = static_cast<std::uint16_t>((c >> 8) & 0xFF);
            desc.samples[at + 2] = static_cast<std::uint16_t>(c & 0xFF);
        }
    return image_test::EncodePng(desc);
}

class PictureDrawTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        savedSettings_ = EngineSettings;
        savedServices_ = SceneServices;
        EngineSettings.softMode = 1;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        BasicGameData_SetDefaults(BasicGameData);
        SystemState = GameSystemState{};
        Pictures = PictureList{};
        SceneServices.RtState_MaskFlag = nullptr;

        memory_test::WriteHostFile(folder_ / "red.png", Png(8, 8, 0xFF0000, 0xFF0000, 8));
        memory_test::WriteHostFile(folder_ / "white.png", Png(8, 8, 0xFFFFFF, 0xFFFFFF, 8));
        memory_test::WriteHostFile(folder_ / "grey.png", Png(8, 8, 0x808080, 0x808080, 8));
        memory_test::WriteHostFile(folder_ / "halves.png", Png(8, 4, 0xFF0000, 0x00FF00, 4));

        ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
        ASSERT_EQ(MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK), 0);
    }

    void TearDown() override
    {
        Pictures = PictureList{};
        SystemState = GameSystemState{};
        BasicGameData_SetDefaults(BasicGameData);
        SceneServices = savedServices_;
        EngineSettings = savedSettings_;
        GraphicsRunTest::TearDown();
    }

    int Load(const char* name)
    {
        const std::u16string path = PathOf(name);
        const int graph = MdLib::LoadGraphFromFile(std::string(path.begin(), path.end()).c_str(), 0);
        EXPECT_NE(graph, -1) << name;
        return graph;
    }

    static void SetDataVersion(std::uint16_t version)
    {
        if (BasicGameData.values.size() <= static_cast<std::size_t>(BasicGameData_ValueCompatibility))
            BasicGameData.values.resize(BasicGameData_ValueCompatibility + 1);
        BasicGameData.values[BasicGameData_ValueCompatibility] = version;
    }

    // A shown, opaque image picture of the whole graph (w x h) at (x, y), top-left anchor.
    static Picture Shown(std::int32_t id, int graph, double x, double y, std::int32_t w, std::int32_t h)
    {
        Picture p;
        Picture_Construct(p);
        p.id = id;
        p.unshown = 0;
        p.image = graph;
        p.parts = {graph};
        p.targetX = p.startX = x;
        p.targetY = p.startY = y;
        p.partWidth = p.startPartWidth = w;
        p.partHeight = p.startPartHeight = h;
        p.opacity = p.startOpacity = 255;
        p.framesTotal = 1;
        return p;
    }

    void Clear()
    {
        MdLib::ChangeBlendMode(0, 255);
        MdLib::EraseDrawTarget();
    }

    const Frame& Present()
    {
        const std::size_t before = frames_.size();
        MdLib::PresentBackBuffer();
        EXPECT_EQ(frames_.size(), before + 1);
        return frames_.back();
    }

    // Clears the screen, draws the one picture and presents.
    const Frame& DrawOne(Picture& p)
    {
        Clear();
        Pic_Draw(p, true);
        return Present();
    }

    EngineSettingsRecord savedSettings_;
    SceneServiceTable savedServices_;
};

TEST_F(PictureDrawTest, APlainPictureIsStretchedByItsZoom)
{
    Picture p = Shown(5, Load("red.png"), 10, 20, 8, 8);
    p.zoomX = p.startZoomX = 200;
    p.zoomY = p.startZoomY = 200;
    const Frame& frame = DrawOne(p);
    // (10, 20)-(26, 36), right and bottom edges open.
    for (int y = 20; y < 36; ++y)
        for (int x = 10; x < 26; ++x)
            ASSERT_EQ(frame.At(x, y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(frame.At(9, 25), 0u);
    EXPECT_EQ(frame.At(26, 25), 0u);
    EXPECT_EQ(frame.At(15, 19), 0u);
    EXPECT_EQ(frame.At(15, 36), 0u);
    EXPECT_EQ(p.drawnOpacity, 255);
    int mode = -1;
    int param = -1;
    MdLib::QueryBlendMode(&mode, &param);
    EXPECT_EQ(mode, 0);   // the draw state is restored
    EXPECT_EQ(param, 255);
}

TEST_F(PictureDrawTest, BlendNumbersAndOpacityOverBlack)
{
    struct Row {
        std::int32_t blend;
        std::int32_t opacity;
        std::uint32_t pixel;
    };
    const Row rows[] = {
        {0, 128, 0x7F0000},   // alpha: 255 * 128 >> 8
        {1, 128, 0x800000},   // additive: 255 * 128 / 255
        {7, 128, 0xFF0000},   // no blending
    };
    const int red = Load("red.png");
    for (const Row& row : rows) {
        Picture p = Shown(5, red, 10, 10, 8, 8);
        p.blend = row.blend;
        p.opacity = p.startOpacity = row.opacity;
        const Frame& frame = DrawOne(p);
        EXPECT_EQ(frame.At(12, 12), row.pixel) << row.blend;
        EXPECT_EQ(p.drawnOpacity, row.opacity);
    }

    // A fading erase with 1 of 2 frames left draws at 255 * 1 / 2 = 127: 255 * 127 >> 8.
    Picture erasing = Shown(5, red, 10, 10, 8, 8);
    erasing.erasePending = 1;
    erasing.framesLeft = 1;
    erasing.framesTotal = 2;
    const Frame& frame = DrawOne(erasing);
    EXPECT_EQ(erasing.drawnOpacity, 127);
    EXPECT_EQ(frame.At(12, 12), 0x7E0000u);
}

TEST_F(PictureDrawTest, TintsDarkenInOnePassAndBrightenInASecondAdditivePass)
{
    // -100 % red: bright red 0, drawn once.
    Picture cyan = Shown(5, Load("white.png"), 10, 10, 8, 8);
    cyan.tintR = cyan.startTintR = -255;
    EXPECT_EQ(DrawOne(cyan).At(12, 12), 0x00FFFFu);

    // +100 % red on grey: the first pass copies 0x80, the second adds 0x80 * 255 / 255 to
    // red only (bright 255, 0, 0), which saturates.
    Picture warm = Shown(5, Load("grey.png"), 10, 10, 8, 8);
    warm.tintR = warm.startTintR = 255;
    EXPECT_EQ(DrawOne(warm).At(12, 12), 0xFF8080u);

    // A red flash adds the same way: an offset of 2.55 * 100 * 2 * 5 / 20 = 127 on red
    // brightens the second pass to (127, 0, 0): 0x80 + 128 * 127 / 255 = 0x80 + 63.
    Picture flashed = Shown(5, Load("grey.png"), 10, 10, 8, 8);
    flashed.effects.flashColour = 0xC86464;
    flashed.effects.flashFrames = 20;
    flashed.effects.flashLeft = 5;
    EXPECT_EQ(DrawOne(flashed).At(12, 12), 0xBF8080u);
}

TEST_F(PictureDrawTest, NegativeToneDarkensLowPicturesOfNewerGames)
{
    SystemState.tone = {-128, 0, 0};
    const int white = Load("white.png");
    struct Row {
        std::int32_t id;
        std::uint16_t version;
        std::uint32_t pixel;
    };
    // Tone -128: factor 127, bright red 255 * 127 / 255 = 127, white becomes 127 red.
    const Row rows[] = {{-5, 306, 0x7FFFFF}, {-5, 305, 0xFFFFFF}, {5, 306, 0xFFFFFF}};
    for (const Row& row : rows) {
        SetDataVersion(row.version);
        Picture p = Shown(row.id, white, 10, 10, 8, 8);
        EXPECT_EQ(DrawOne(p).At(12, 12), row.pixel) << row.id << " " << row.version;
    }
}

TEST_F(PictureDrawTest, BandsDrawTheirIdRangesInOrder)
{
    const int red = Load("red.png");
    Pictures.pictures.push_back(Shown(-100005, red, 60, 0, 8, 8));
    Pictures.pictures.push_back(Shown(-5, red, 0, 0, 8, 8));
    Pictures.pictures.push_back(Shown(5, red, 20, 0, 8, 8));
    Pictures.pictures.push_back(Shown(100005, red, 40, 0, 8, 8));
    struct Row {
        int band;
        int drawnX;   // -1 none
    };
    const Row rows[] = {{-2, 60}, {-1, 0}, {0, 20}, {1, 40}, {2, -1}, {-3, -1}};
    for (const Row& row : rows) {
        Clear();
        PicList_DrawLayer(row.band);
        const Frame& frame = Present();
        for (int x : {0, 20, 40, 60})
            EXPECT_EQ(frame.At(x + 2, 2), x == row.drawnX ? 0xFF0000u : 0u) << row.band << " at " << x;
    }
    Clear();
    PicList_DrawBelowTiles();
    const Frame& frame = Present();
    EXPECT_EQ(frame.At(62, 2), 0xFF0000u);
    EXPECT_EQ(frame.At(22, 2), 0u);
}

TEST_F(PictureDrawTest, AnInvisiblePictureLeavesTheDrawStateAlone)
{
    Picture p = Shown(5, Load("red.png"), 10, 10, 8, 8);
    p.startOpacity = 0;
    p.framesLeft = 30;
    p.framesTotal = 30;
    MdLib::ChangeBlendMode(3, 77);
    Pic_Draw(p, true);
    int mode = -1;
    int param = -1;
    MdLib::QueryBlendMode(&mode, &param);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(param, 77);
    EXPECT_EQ(p.drawnOpacity, -1);
}

TEST_F(PictureDrawTest, ATurnedPictureIsDrawnAboutItsCentre)
{
    // Red left half, green right half, 8 x 4 at (100, 100): turned half round about its
    // centre (104, 102) the green half lies on the left.
    Picture p = Shown(5, Load("halves.png"), 100, 100, 8, 4);
    p.angle = p.startAngle = 1800;
    SetDataVersion(230);
    const Frame& turned = DrawOne(p);
    EXPECT_EQ(turned.At(101, 101), 0x00FF00u);
    EXPECT_EQ(turned.At(106, 102), 0xFF0000u);
    EXPECT_EQ(turned.At(104, 98), 0u);

    // Older games take the one-scale rotated draw: the same picture.
    SetDataVersion(229);
    const Frame& older = DrawOne(p);
    EXPECT_EQ(older.At(101, 101), 0x00FF00u);
    EXPECT_EQ(older.At(106, 102), 0xFF0000u);
}

TEST_F(PictureDrawTest, ASquareFigureIsWhiteTintedByItsColour)
{
    Picture p = Shown(2, -1, 20, 20, 0, 0);
    p.image = 0;
    p.parts.clear();
    p.isFigure = 1;
    p.shape = 0;
    p.shapeFilled = 1;
    p.splitX = 60;
    p.splitY = 40;
    p.tintB = p.startTintB = -255;   // blue 0 %
    const Frame& frame = DrawOne(p);
    // (20, 20)-(80, 60), right and bottom edges open, in bright (255, 255, 0). The
    // renderer brightens a solid colour by (c * k) >> 8: 255 * 255 >> 8 = 254.
    EXPECT_EQ(frame.At(20, 20), 0xFEFE00u);
    EXPECT_EQ(frame.At(79, 59), 0xFEFE00u);
    EXPECT_EQ(frame.At(50, 40), 0xFEFE00u);
    EXPECT_EQ(frame.At(80, 40), 0u);
    EXPECT_EQ(frame.At(50, 60), 0u);
    EXPECT_EQ(frame.At(19, 40), 0u);

    // As an outline only the border is drawn.
    p.shapeFilled = 0;
    const Frame& outline = DrawOne(p);
    EXPECT_EQ(outline.At(20, 40), 0xFEFE00u);
    EXPECT_EQ(outline.At(79, 40), 0xFEFE00u);
    EXPECT_EQ(outline.At(50, 40), 0u);
}

TEST_F(PictureDrawTest, AGradientIsDrawnInStripsOfOneLogicalPixel)
{
    // Digits 9, 0, 0 to 0, 0, 9: red to blue. 5 logical pixels at scale 2: 5 strips of 2
    // pixels, strip i at 255 - 255 * i / 5 red and 255 * i / 5 blue; the closing
    // rectangle is empty.
    EngineSettings.pixelScale = 2;
    Picture p = Shown(3, -1, 10, 10, 0, 0);
    p.image = 0;
    p.parts.clear();
    p.isFigure = 1;
    p.shape = 4;
    p.shapeParam = 900009;
    p.splitX = 5;
    p.splitY = 2;
    const Frame& frame = DrawOne(p);
    const std::uint32_t strips[5] = {0xFF0000, 0xCC0033, 0x990066, 0x660099, 0x3300CC};
    for (int i = 0; i < 5; ++i)
        for (int dx = 0; dx < 2; ++dx) {
            EXPECT_EQ(frame.At(20 + 2 * i + dx, 20), strips[i]) << i;
            EXPECT_EQ(frame.At(20 + 2 * i + dx, 23), strips[i]) << i;
        }
    EXPECT_EQ(frame.At(30, 21), 0u);
    EXPECT_EQ(frame.At(20, 24), 0u);
    EXPECT_EQ(frame.At(19, 21), 0u);
}

TEST_F(PictureDrawTest, InMaskModeEachPictureChoosesTheMaskAndTheBandEndsWithoutIt)
{
    // The mask screen protects every pixel while it is in use.
    ASSERT_EQ(MdLib::OpenMaskScreen(), 0);
    ASSERT_EQ(MdLib::PaintMaskScreen(1), 0);
    SceneServices.RtState_MaskFlag = [] { return 1; };
    const int red = Load("red.png");
    Pictures.pictures.push_back(Shown(1, red, 0, 0, 8, 8));    // mask on: hidden
    Pictures.pictures.push_back(Shown(2, red, 20, 0, 8, 8));   // 5 leaves it on: hidden
    Pictures.pictures.push_back(Shown(3, red, 40, 0, 8, 8));   // mask off: drawn
    Pictures.pictures[0].effectFlag = 1;
    Pictures.pictures[1].effectFlag = 5;
    Pictures.pictures[2].effectFlag = 0;
    Clear();
    PicList_DrawLayer(0);
    EXPECT_EQ(MdLib::GetMaskScreenUseFlag(), 0);
    const Frame& frame = Present();
    EXPECT_EQ(frame.At(2, 2), 0u);
    EXPECT_EQ(frame.At(22, 2), 0u);
    EXPECT_EQ(frame.At(42, 2), 0xFF0000u);
    MdLib::CloseMaskScreen();
}

TEST_F(PictureDrawTest, ExtremeValuesDrawWithoutOverflow)
{
    const int red = Load("red.png");
    std::vector<Picture> pictures;
    Picture huge = Shown(5, red, -5, -5, 8, 8);
    huge.zoomX = huge.startZoomX = 1e12;
    huge.zoomY = huge.startZoomY = 1e12;
    pictures.push_back(huge);
    Picture turned = huge;
    turned.angle = turned.startAngle = 450;
    pictures.push_back(turned);
    SetDataVersion(229);
    Picture quad = Shown(5, red, 0, 0, 8, 8);
    quad.fourCorner = 1;
    quad.cornerX = quad.startCornerX = {-1e15, 1e15, -1e15, 1e15};
    quad.cornerY = quad.startCornerY = {-1e15, -1e15, 1e15, 1e15};
    pictures.push_back(quad);
    Picture frame = Shown(5, red, 0, 0, 0, 0);
    frame.isFigure = 1;
    frame.tiledFrame = 1;
    frame.parts.assign(9, red);
    frame.splitX = INT32_MAX;
    frame.splitY = INT32_MAX;
    frame.angle = frame.startAngle = 900;
    pictures.push_back(frame);
    Picture gradient = Shown(5, -1, 0, 0, 0, 0);
    gradient.isFigure = 1;
    gradient.shape = 5;
    gradient.shapeParam = INT32_MIN;
    gradient.splitX = 640;
    gradient.splitY = INT32_MAX;
    pictures.push_back(gradient);
    for (Picture& p : pictures) {
        Clear();
        Pic_Draw(p, true);
    }
    // The whole screen is covered by the first picture's red.
    Clear();
    Pic_Draw(pictures[0], true);
    EXPECT_EQ(Present().At(320, 240), 0xFF0000u);
}

}  // namespace
