// Tile mode 1 on a running headless library (software screen 640 x 480 at 32 bits): a
// 6 x 4 map at T 32 drawn from two PNG images that our image writer generated, a ground
// tile and a two-frame strip with transparent pixels drawn at an offset, loaded with the
// library and cut into frames as the graphic cache cuts them. The presented frame is
// compared pixel for pixel with a picture the test composes from the images by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "core/EngineSettings.h"
#include "core/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "MapTestSupport.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace {

using namespace MdLib;
using GameData::RgbaImage;
using GameData::RgbaPixel;
using graphics_run::Frame;

std::map<std::string, std::vector<int>> Cache;
std::u16string (*PathOfName)(const std::string&) = nullptr;

// The graphic cache's loading in a few lines: the whole image, then the parts of the
// asked division (counts, or with cellSizeFlag 1 the part size) row by row.
bool LoadCut(int columns, int rows, int cellSizeFlag, const std::string& name)
{
    if (Cache.count(name) != 0)
        return true;
    const int whole = LoadGraphFromFileW(PathOfName(name).c_str(), 0, 0, 0);
    if (whole == -1)
        return false;
    int w = 0;
    int h = 0;
    QueryGraphSize(whole, &w, &h);
    if (cellSizeFlag == 1) {
        columns = w / columns;
        rows = h / rows;
    }
    std::vector<int> handles{whole};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            handles.push_back(DeriveSubGraph(c * (w / columns), r * (h / rows), w / columns, h / rows, whole));
    Cache[name] = handles;
    return true;
}

const std::vector<int>* CachedHandles(const std::string& name)
{
    auto found = Cache.find(name);
    return found == Cache.end() ? nullptr : &found->second;
}

class TileMapDrawerMode1RunTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        savedSettings_ = EngineSettings;
        savedGraphics_ = MapDrawGraphics;
        savedState_ = SystemState;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        EngineSettings.tileSize = 32;
        EngineSettings.language = 0;
        SystemState = GameSystemState{};
        SystemState.tileMode = 1;
        Ev_ResetServices();
        Scene_ResetServices();
        Runtime.tileDrawingValues.fill(-99999);
        Runtime.mode1RebuildRequest = 0;
        Cache.clear();
        static TileMapDrawerMode1RunTest* self = nullptr;
        self = this;
        PathOfName = [](const std::string& name) { return self->PathOf(name.c_str()); };
        MapDrawGraphics = MapDraw_LibraryGraphics();
        MapDrawGraphics.loadGraphic = &LoadCut;
        MapDrawGraphics.cachedHandles = &CachedHandles;

        ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
    }

    void TearDown() override
    {
        MapDrawer = MapDraw{};
        Map_Current() = MapState{};
        MapDrawGraphics = savedGraphics_;
        EngineSettings = savedSettings_;
        SystemState = savedState_;
        Runtime.tileDrawingValues.fill(-99999);
        Ev_ResetServices();
        Scene_ResetServices();
        Cache.clear();
        GraphicsRunTest::TearDown();
    }

    void Write(const char* name, const RgbaImage& image) { GameData::WritePng((folder_ / name).string(), image); }

    EngineSettingsRecord savedSettings_;
    MapDrawGraphicsTable savedGraphics_;
    GameSystemState savedState_;
};

std::uint32_t Rgb(const RgbaPixel& p)
{
    return (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
}

// Paints the opaque pixels of a w x h block of the source at (sx, sy) onto the picture at
// (dx, dy).
void Paint(std::vector<std::uint32_t>& picture, const RgbaImage& source, int sx, int sy, int w, int h, int dx, int dy)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RgbaPixel& p = source.At(sx + x, sy + y);
            if (p.a == 255)
                picture[static_cast<std::size_t>(dy + y) * 640 + static_cast<std::size_t>(dx + x)] = Rgb(p);
        }
}

TEST_F(TileMapDrawerMode1RunTest, AFrameOfTwoImagesMatchesThePictureComposedFromThem)
{
    // "ground.png": one 32 x 32 tile. "strip.png": two 16 x 24 frames stacked, each with a
    // colour of its own and a transparent band of 4 columns on its right.
    RgbaImage ground(32, 32);
    ground.FillCell(0, 0, 32, 32, GameData::CellColour(0));
    RgbaImage strip(16, 48);
    strip.FillCell(0, 0, 16, 24, GameData::CellColour(1));
    strip.FillCell(0, 24, 16, 24, GameData::CellColour(2));
    for (int y = 0; y < 48; ++y)
        for (int x = 12; x < 16; ++x)
            strip.At(x, y) = RgbaPixel{};
    Write("ground.png", ground);
    Write("strip.png", strip);

    // Image 33 is plain tile 0, image 2 the cells 2xxxxx: the strip, 2 frames of 10
    // counts, drawn 8 right of and 4 above its cell.
    GameSystemState& s = SystemState;
    s.mode1FileNames.assign(34, "");
    s.mode1FileNames[33] = "ground.png";
    s.mode1FileNames[2] = "strip.png";
    s.mode1XOffsets.assign(34, 0);
    s.mode1YOffsets.assign(34, 0);
    s.mode1FrameCounts.assign(34, 1);
    s.mode1FrameDurations.assign(34, 1);
    s.mode1XOffsets[2] = 8;
    s.mode1YOffsets[2] = -4;
    s.mode1FrameCounts[2] = 2;
    s.mode1FrameDurations[2] = 10;

    maptest::ResetCurrentMap(6, 4);
    MapState& map = Map_Current();
    map.animationCounter = 15;   // 15 / 10 rem 2: the second frame
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y)
            map.mapData.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 0;
    map.mapData.layers[1][1][1] = 200000;
    map.mapData.layers[1][4][2] = 200000;

    MapDraw_Reset();
    EXPECT_EQ(s.mode1Sizes[2], 16 * 10000 + 48);
    ChangeBlendMode(0, 255);
    RenderRectangle(0, 0, 640, 480, MakeScreenColorCode(0, 0, 0), 1);
    Runtime.tileDrawingValues[0] = -99999;
    MapDraw_DrawTileLayer(0, -1);
    for (int row = 0; row < 4; ++row)
        MapDraw_DrawTileLayer(1, row);
    MapDraw_DrawTileLayer(2, -1);
    ASSERT_EQ(PresentBackBuffer(), 0);
    ASSERT_FALSE(frames_.empty());
    const Frame& frame = frames_.back();
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);

    // The ground at every cell of the map, black beyond it; the strip's second frame (rows
    // 24 to 47) over the cells (1, 1) and (4, 2), moved by (8, -4).
    std::vector<std::uint32_t> picture(640u * 480u, 0);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y)
            Paint(picture, ground, 0, 0, 32, 32, 32 * x, 32 * y);
    Paint(picture, strip, 0, 24, 16, 24, 32 * 1 + 8, 32 * 1 - 4);
    Paint(picture, strip, 0, 24, 16, 24, 32 * 4 + 8, 32 * 2 - 4);

    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (frame.At(x, y) != picture[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] &&
                ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << frame.At(x, y) << " expected "
                              << picture[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
    EXPECT_EQ(wrong, 0);
    // The strip's frame lands where the hand arithmetic says: its marker at (40, 28), the
    // transparent band leaving the ground visible at (52, 28).
    EXPECT_EQ(frame.At(40, 28), 0xFFFFFFu);
    EXPECT_EQ(frame.At(41, 29), Rgb(GameData::CellColour(2)));
    EXPECT_EQ(frame.At(52, 29), Rgb(GameData::CellColour(0)));
}

}  // namespace
