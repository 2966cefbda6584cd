// The tile-map drawer in tile mode 1 against a stand-in graphic cache that hands out
// numbered handles and records every draw: the visible range around the zoom focus, the
// image lists and their frames, the chain of columns with tiles (no wrapped columns), the
// rebuild request, images that cannot be drawn and the stretched form. Expected values
// are worked out by hand from the range and placement arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "TileDrawFakeSupport.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace MD_FILE_LOCAL {

using tile_fake::Cache;
using tile_fake::Draw;
using tile_fake::Draws;
using tile_fake::Files;

struct StretchedDraw {
    float x1, y1, x2, y2;
    int graph;
    bool operator==(const StretchedDraw&) const = default;
};

std::vector<StretchedDraw> StretchedDraws;
int IntegerStretchedDraws = 0;

// Counts mode: columns × rows parts, row by row.
bool FakeLoad(int columns, int rows, int cellSizeFlag, const std::string& name)
{
    if (name.empty() || Cache.count(name) != 0)
        return true;
    auto found = Files.find(name);
    if (found == Files.end())
        return false;
    EXPECT_EQ(cellSizeFlag, 0) << name;
    EXPECT_EQ(columns, 1) << name;
    tile_fake::Store(name, found->second, columns * rows);
    return true;
}

// Cell values naming the images of tile mode 1: value k × 100000 is image k, plain tile v
// is image v + 33.
constexpr std::int32_t Image2 = 200000;
constexpr std::int32_t Image3 = 300000;
constexpr std::int32_t Empty = 100000;

class TileMapDrawerMode1Test : public maptest::MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSettings_ = EngineSettings;
        savedGraphics_ = MapDrawGraphics;
        savedState_ = SystemState;
        EngineSettings.tileSize = 32;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        SystemState = GameSystemState{};
        SystemState.tileMode = 1;
        Scene_ResetServices();
        Runtime.tileDrawingValues.fill(-99999);
        Runtime.mode1RebuildRequest = 0;
        tile_fake::Clear();
        StretchedDraws.clear();
        IntegerStretchedDraws = 0;
        MapDrawGraphics = MapDrawGraphicsTable{};
        MapDrawGraphics.loadGraphic = &FakeLoad;
        MapDrawGraphics.cachedHandles = &tile_fake::FakeHandles;
        MapDrawGraphics.QueryGraphSize = &tile_fake::FakeQuerySize;
        MapDrawGraphics.RenderGraph = [](int x, int y, int graph, int trans) {
            EXPECT_EQ(trans, 1);
            Draws.push_back({x, y, graph});
            return 0;
        };
        MapDrawGraphics.RenderGraphStretched = [](int, int, int, int, int, int) {
            ++IntegerStretchedDraws;
            return 0;
        };
        MapDrawGraphics.RenderGraphStretchedF = [](float x1, float y1, float x2, float y2, int graph, int trans) {
            EXPECT_EQ(trans, 1);
            StretchedDraws.push_back({x1, y1, x2, y2, graph});
            return 0;
        };
        // "a.png": one 32 × 32 frame, file number 0 (frame handle 1001). "b.png": a strip
        // of two 32 × 32 frames, file number 1 (frames 2001 and 2002).
        Files["a.png"] = {32, 32, 0, {}};
        Files["b.png"] = {32, 64, 1, {}};
        SetImages({"", "", "a.png", "b.png"});
    }

    void TearDown() override
    {
        MapDrawer = MapDraw{};
        MapDrawGraphics = savedGraphics_;
        EngineSettings = savedSettings_;
        SystemState = savedState_;
        Runtime.tileDrawingValues.fill(-99999);
        Runtime.mode1RebuildRequest = 0;
        Scene_ResetServices();
        MapFixture::TearDown();
    }

    // The image list: every image one frame of duration 1 at offset (0, 0), except as set
    // afterwards.
    static void SetImages(const std::vector<std::string>& names)
    {
        GameSystemState& s = SystemState;
        s.mode1FileNames = names;
        s.mode1XOffsets.assign(names.size(), 0);
        s.mode1YOffsets.assign(names.size(), 0);
        s.mode1Sizes.assign(names.size(), 0);
        s.mode1FrameCounts.assign(names.size(), 1);
        s.mode1FrameDurations.assign(names.size(), 1);
    }

    static void SetCell(int layer, int x, int y, std::int32_t v)
    {
        Map_Current().mapData.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)]
                                    [static_cast<std::size_t>(y)] = v;
    }

    // One frame's passes as the scene runs them: 0, then 1 for each given map row, then 2.
    static void Frame(std::vector<int> rowsForPass1 = {})
    {
        Runtime.tileDrawingValues[0] = -99999;
        MapDraw_DrawTileLayer(0, -1);
        for (int row : rowsForPass1)
            MapDraw_DrawTileLayer(1, row);
        MapDraw_DrawTileLayer(2, -1);
    }

    static std::vector<Draw> DrawsInRow(int y)
    {
        std::vector<Draw> at;
        for (const Draw& d : Draws)
            if (d.y == y)
                at.push_back(d);
        return at;
    }

private:
    EngineSettingsRecord savedSettings_;
    MapDrawGraphicsTable savedGraphics_;
    GameSystemState savedState_;
};

TEST_F(TileMapDrawerMode1Test, TheVisibleRangeFollowsTheZoomAndItsFocus)
{
    struct Case {
        int zoom, focusX, focusY;
        std::array<int, 6> values;   // first column, first row, end column, end row, offsets
    };
    // Z 100, focus 0: o 1; first column 0 - 1; end 640 / 32 + 3 = 23 (640 - 736 + 32 < 0);
    // first row 0 - 1 - 10 = -11; end 480 / 32 + 3 = 18.
    // Z 50, focus (320, 240): o 2; first column -16000 / 32 / 50 - 2 = -12; end
    // (320 × 2 + 320) / 32 + 6 = 36, 640 - 576 + 32 > 0 so + 3 = 39; first row
    // -12000 / 32 / 50 = -7, - 2 - 10 = -19; end (240 × 2 + 240) / 32 + 6 = 28, 480 - 448
    // + 32 > 0 so 31; offsets 12 and 19.
    // Z 10, focus 0: o 10; columns -10 .. 230 span 240 >= 150: centre 110, 35 .. 185, end
    // held to 35 + 149 = 184; rows -20 .. 180 span 200: centre 80, 5 .. 155, end 154;
    // offsets at least 1 and 2.
    for (const Case& c : {Case{100, 0, 0, {-1, -11, 23, 18, 1, 11}}, Case{50, 320, 240, {-12, -19, 39, 31, 12, 19}},
                          Case{10, 0, 0, {35, 5, 184, 154, 1, 2}}}) {
        MapState& map = Map_Current();
        map.zoom[10] = c.zoom;
        map.zoom[8] = c.focusX;
        map.zoom[9] = c.focusY;
        MapDraw_Reset();
        Frame();
        const auto& v = Runtime.tileDrawingValues;
        EXPECT_EQ((std::array<int, 6>{v[0], v[1], v[2], v[3], v[4], v[5]}), c.values) << "zoom " << c.zoom;
    }
}

TEST_F(TileMapDrawerMode1Test, ImagesAreCutIntoTheirFramesAndTheirSizesWrittenBack)
{
    SystemState.mode1FrameCounts[3] = 2;
    SystemState.mode1Sizes.clear();   // the loader sizes the list
    MapDraw_Reset();
    EXPECT_EQ(MapDrawer.mode1Images, (std::vector<int>{0, 0, 1000, 2000}));
    EXPECT_EQ(MapDrawer.mode1Parts[2], (std::vector<int>{1001}));
    EXPECT_EQ(MapDrawer.mode1Parts[3], (std::vector<int>{2001, 2002}));
    EXPECT_EQ(SystemState.mode1Sizes, (std::vector<std::int32_t>{0, 0, 320032, 320064}));
}

TEST_F(TileMapDrawerMode1Test, EachCellDrawsOnceInItsPassWithItsFrameAndOffset)
{
    // A 6 x 4 map of image 2 on layer 0; image 3 (two frames of 10 counts, offset (4, -8))
    // on layer 1 at (2, 1), its class (tile id 3 + 1) 2: drawn in pass 2.
    maptest::ResetCurrentMap(6, 4);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y)
            SetCell(0, x, y, Image2);
    SetCell(1, 2, 1, Image3);
    Map_Current().tileFlags[4] = 0x10;
    Map_Current().animationCounter = 15;   // 15 / 10 = 1: the second frame
    SystemState.mode1FrameCounts[3] = 2;
    SystemState.mode1FrameDurations[3] = 10;
    SystemState.mode1XOffsets[3] = 4;
    SystemState.mode1YOffsets[3] = -8;
    MapDraw_Reset();

    Runtime.tileDrawingValues[0] = -99999;
    MapDraw_DrawTileLayer(0, -1);
    std::vector<Draw> ground;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ground.push_back({32 * x, 32 * y, 1001});
    EXPECT_EQ(Draws, ground);
    Draws.clear();
    for (int row = 0; row < 4; ++row)
        MapDraw_DrawTileLayer(1, row);
    EXPECT_TRUE(Draws.empty()) << "pass 1 finds every cell drawn or waiting for pass 2";
    MapDraw_DrawTileLayer(2, -1);
    EXPECT_EQ(Draws, (std::vector<Draw>{{64 + 4, 32 - 8, 2002}}));
    EXPECT_TRUE(StretchedDraws.empty());
}

TEST_F(TileMapDrawerMode1Test, ARowDrawsNothingRightOfItsLastTileAndNoColumnWraps)
{
    // A 20 x 15 map that loops both ways; row 2 holds tiles in columns 0 to 3 only.
    MapState& map = Map_Current();
    map.loopX = 1;
    map.loopY = 1;
    for (int x = 0; x <= 3; ++x)
        SetCell(0, x, 2, Image2);
    struct Case {
        int scrollTiles;   // view left edge in map columns
        int firstX;        // screen x of map column 0
    };
    // Scroll 0: map column 0 at x 0; view columns -1, 20 and 21 would wrap to columns 19,
    // 0 and 1. Two tiles left of the map: view columns 0 and 1 lie left of it (they would
    // wrap to 18 and 19) and column 0 is at x 64.
    for (const Case& c : {Case{0, 0}, Case{-2, 64}}) {
        map.scrollX = c.scrollTiles * 32 * 4;
        Draws.clear();
        MapDraw_Reset();
        Frame();
        std::vector<Draw> row;
        for (int x = 0; x <= 3; ++x)
            row.push_back({c.firstX + 32 * x, 64, 1001});
        EXPECT_EQ(DrawsInRow(64), row) << "scroll " << c.scrollTiles;
        // Rows wrap: view row 17 (x 544) shows map row 2 again; nothing else is drawn.
        EXPECT_EQ(DrawsInRow(544).size(), 4u) << "scroll " << c.scrollTiles;
        EXPECT_EQ(Draws.size(), 8u) << "scroll " << c.scrollTiles;
    }
    // The chain of row 2 (table row 2 + 11) at the last scroll: the first visible column
    // is view column -1 (map column -3), so map columns 0 to 3 are table columns 3 to 6;
    // the last names the column count 25, past the end: nothing right of it is visited.
    const int* chain = &MapDrawer.mode1Skip[13 * 200];
    EXPECT_EQ((std::vector<int>{chain[0], chain[3], chain[4], chain[5], chain[6]}), (std::vector<int>{3, 4, 5, 6, 25}));
}

TEST_F(TileMapDrawerMode1Test, TheRebuildRequestRebuildsTheTableOfEmptyCells)
{
    SetCell(0, 1, 2, Image2);
    MapDraw_Reset();
    Frame();
    ASSERT_EQ(Draws, (std::vector<Draw>{{32, 64, 1001}}));

    // A cell changed without the request: the table of the same view still ends the row
    // at column 1.
    SetCell(0, 6, 2, Image2);
    Draws.clear();
    Frame();
    EXPECT_EQ(Draws, (std::vector<Draw>{{32, 64, 1001}}));

    Runtime.mode1RebuildRequest = 1;
    Draws.clear();
    Frame();
    EXPECT_EQ(Draws, (std::vector<Draw>{{32, 64, 1001}, {192, 64, 1001}}));
    EXPECT_EQ(Runtime.mode1RebuildRequest, 0);
}

TEST_F(TileMapDrawerMode1Test, AnImageBeyondTheListOrWithoutAHandleDrawsNothing)
{
    // 34 images: 2 "a.png", 3 a missing file, 32 "a.png" again, 33 (plain tile 0) none.
    std::vector<std::string> names(34);
    names[2] = "a.png";
    names[3] = "missing.png";
    names[32] = "a.png";
    SetImages(names);
    struct Case {
        std::int32_t value;
        const char* why;
    };
    for (const Case& c : {Case{Image3, "the file could not be loaded"}, Case{400000, "image 4 has no name"},
                          Case{3400000, "image 34 is beyond the list"}, Case{150000, "image 1 has no name"},
                          Case{0, "plain tile 0 is image 33: no name"},
                          Case{-1, "a negative cell names no image"}, Case{104444, "the empty pattern"}}) {
        maptest::ResetCurrentMap(20, 15);
        SetCell(0, 5, 5, c.value);
        SetCell(0, 7, 5, Image2);   // drawn: the pass itself works
        Draws.clear();
        MapDraw_Reset();
        Frame();
        EXPECT_EQ(Draws, (std::vector<Draw>{{224, 160, 1001}})) << c.value << ": " << c.why;
    }
}

TEST_F(TileMapDrawerMode1Test, AFrameCountOrDurationBelowOneCountsAsOne)
{
    struct Case {
        std::int32_t frames;
        std::int32_t duration;
        std::int32_t counter;
        int graph;   // frame k of "b.png" is 2001 + k
    };
    // Frames below 1: the strip is cut as one frame and frame 0 drawn. Duration below 1:
    // the frame is the counter rem the frames.
    for (const Case& c : {Case{0, 10, 25, 2001}, Case{-3, -1, 7, 2001}, Case{2, 0, 3, 2002}, Case{2, -5, 4, 2001},
                          Case{2, 10, 15, 2002}, Case{2, 10, 25, 2001}}) {
        Cache.clear();   // the first load of a name fixes its frames
        SystemState.mode1FrameCounts[3] = c.frames;
        SystemState.mode1FrameDurations[3] = c.duration;
        maptest::ResetCurrentMap(20, 15);
        Map_Current().animationCounter = c.counter;
        SetCell(0, 0, 0, Image3);
        Draws.clear();
        MapDraw_Reset();
        Frame();
        EXPECT_EQ(Draws, (std::vector<Draw>{{0, 0, c.graph}}))
            << "frames " << c.frames << " duration " << c.duration << " counter " << c.counter;
    }
}

TEST_F(TileMapDrawerMode1Test, TheStretchedFormScalesZoomsAndDrawsOneFrame)
{
    // Image 3: the 32 × 64 strip of two frames at offset (4, -8), second frame shown;
    // the cell (2, 1) has bx 64 and by 32. One frame is 32 × 32.
    SetCell(0, 2, 1, Image3);
    Map_Current().animationCounter = 1;
    SystemState.mode1FrameCounts[3] = 2;
    SystemState.mode1XOffsets[3] = 4;
    SystemState.mode1YOffsets[3] = -8;
    struct Case {
        int scale;
        int zoom;
        int focusX;
        int focusY;
        int smooth;
        StretchedDraw want;
    };
    // P 2, Z 100: x 2 × 64 + 4 = 132 to 2 × 96 + 4 = 196; y 2 × 32 - 8 = 56 to
    // 2 × 64 - 8 = 120.
    // P 1, Z 200 about (100, 50): x 68 + (68 - 100) = 36, 100 + 0 = 100; y 24 + (24 - 50)
    // = -2, 56 + 6 = 62. The smooth switch changes nothing in this mode.
    for (const Case& c : {Case{2, 100, 0, 0, 0, {132, 56, 196, 120, 2002}},
                          Case{1, 200, 100, 50, 1, {36, -2, 100, 62, 2002}}}) {
        EngineSettings.pixelScale = c.scale;
        SystemState.smoothDrawing = c.smooth;
        MapState& map = Map_Current();
        map.zoom[10] = c.zoom;
        map.zoom[8] = c.focusX;
        map.zoom[9] = c.focusY;
        StretchedDraws.clear();
        MapDraw_Reset();
        Frame();
        EXPECT_EQ(StretchedDraws, (std::vector<StretchedDraw>{c.want})) << "P " << c.scale << " Z " << c.zoom;
    }
    EXPECT_TRUE(Draws.empty());
    EXPECT_EQ(IntegerStretchedDraws, 0);
}

TEST_F(TileMapDrawerMode1Test, AnEmptiedCacheOrAChangedListLoadsTheImagesAgain)
{
    SetCell(0, 0, 0, Image2);
    MapDraw_Reset();
    Frame();
    ASSERT_EQ(Draws, (std::vector<Draw>{{0, 0, 1001}}));

    // The cache was emptied (a map change, a loaded game): the image comes back.
    Cache.clear();
    Draws.clear();
    Frame();
    EXPECT_EQ(Draws, (std::vector<Draw>{{0, 0, 1001}}));

    // The list now names another file for image 2.
    SystemState.mode1FileNames[2] = "b.png";
    Draws.clear();
    Frame();
    EXPECT_EQ(Draws, (std::vector<Draw>{{0, 0, 2001}}));
}

}  // namespace
