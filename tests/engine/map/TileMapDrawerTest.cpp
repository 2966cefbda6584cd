// The tile-map drawer against a stand-in graphic cache that hands out numbered handles
// and records every draw: the row iteration's end counts, the autotile quarter
// arithmetic, the size reports, pass classes, looping, and the negative cell that ends
// the game. Expected values are worked out by hand from the image layouts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "TileDrawFakeSupport.h"
#include "app/AppInternal.h"
#include "app/AppMain.h"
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

int StretchedDraws = 0;

// Cell-size mode: parts of columns × rows pixels, row by row.
bool FakeLoad(int columns, int rows, int cellSizeFlag, const std::string& name)
{
    if (name.empty() || Cache.count(name) != 0)
        return true;
    auto found = Files.find(name);
    if (found == Files.end())
        return false;
    EXPECT_EQ(cellSizeFlag, 1);
    tile_fake::Store(name, found->second, (found->second.width / columns) * (found->second.height / rows));
    return true;
}

class TileMapDrawerTest : public maptest::MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSettings_ = EngineSettings;
        savedGraphics_ = MapDrawGraphics;
        EngineSettings.tileSize = 32;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        SystemState.tileMode = 0;
        SystemState.smoothDrawing = 0;
        Scene_ResetServices();
        Runtime.tileDrawingValues.fill(-99999);
        App_DataErrorEnded = false;
        tile_fake::Clear();
        StretchedDraws = 0;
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
            ++StretchedDraws;
            return 0;
        };
        // Base image "base.png" 256 x 64 (16 tiles), file number 0: plain tile n is
        // handle 1000 + n + 1. "auto.png" 96 x 160, file number 1, is the map's second
        // autotile file: the one of cell values 300000 to 399999 (k 3, file k - 2).
        Files["base.png"] = {256, 64, 0, {}};
        Files["auto.png"] = {96, 160, 1, {}};
        MapState& map = Map_Current();
        map.baseTileFile = "base.png";
        map.autotileFiles[1] = "auto.png";
        for (auto& column : map.mapData.layers[0])
            for (auto& cell : column)
                cell = 1;   // plain tile 1 under the whole map
    }

    void TearDown() override
    {
        MapDrawer = MapDraw{};
        MapDrawGraphics = savedGraphics_;
        EngineSettings = savedSettings_;
        SystemState.tileMode = 0;
        Runtime.tileDrawingValues.fill(-99999);
        App_DataErrorEnded = false;
        Scene_ResetServices();
        MapFixture::TearDown();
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

    static std::vector<Draw> DrawsAt(int x, int y)
    {
        std::vector<Draw> at;
        for (const Draw& d : Draws)
            if (d.x == x && d.y == y)
                at.push_back(d);
        return at;
    }

private:
    EngineSettingsRecord savedSettings_;
    MapDrawGraphicsTable savedGraphics_;
};

TEST_F(TileMapDrawerTest, EndRowAndColumnFollowTheScreenAndTileSize)
{
    struct Case {
        int tile;
        int endRow;
        int endColumn;
    };
    // T 32: 480 / 32 = 15 rows + 1 = 16 (16 × 32 = 512 > 511); 640 / 32 + 1 = 21.
    // T 16: 30 + 1 = 31, 31 × 16 = 496 <= 511 so 32; 40 + 1 = 41, 656 <= 671 so 42.
    for (const Case& c : {Case{32, 16, 21}, Case{16, 32, 42}}) {
        EngineSettings.tileSize = c.tile;
        Runtime.tileDrawingValues.fill(-99999);
        MapDraw_Reset();
        MapDraw_DrawTileLayer(0, -1);
        EXPECT_EQ(Runtime.tileDrawingValues[3], c.endRow) << "T " << c.tile;
        EXPECT_EQ(Runtime.tileDrawingValues[2], c.endColumn) << "T " << c.tile;
        EXPECT_EQ(Runtime.tileDrawingValues[0], -1);
        EXPECT_EQ(Runtime.tileDrawingValues[1], -1);
        EXPECT_EQ(MapDraw_EndCount(480, c.tile), c.endRow);
        EXPECT_EQ(MapDraw_EndCount(640, c.tile), c.endColumn);
    }
}

TEST_F(TileMapDrawerTest, AutotileQuartersComeFromTheirSectionsOfTheCurrentFrame)
{
    // 3 frames: the image is 6 quarters wide; element e is quarter (e - 1) % 6 across and
    // (e - 1) / 6 down; a section is two quarter rows, a frame two quarter columns.
    const std::array<int, 4> e = MapDraw_AutotileElements(301234, 4, 3);
    const int wantSection[4] = {1, 2, 3, 4};
    const int wantRight[4] = {0, 1, 0, 1};
    const int wantLower[4] = {0, 0, 1, 1};
    for (int q = 0; q < 4; ++q) {
        const int part = e[static_cast<std::size_t>(q)] - 1;
        const int across = part % 6;
        const int down = part / 6;
        EXPECT_EQ(down / 2, wantSection[q]) << "quarter " << q;
        EXPECT_EQ(across / 2, 1) << "frame of quarter " << q;   // frame 4 rem 3
        EXPECT_EQ(across % 2, wantRight[q]) << "quarter " << q;
        EXPECT_EQ(down % 2, wantLower[q]) << "quarter " << q;
    }
    EXPECT_EQ(e, (std::array<int, 4>{15, 28, 45, 58}));
}

TEST_F(TileMapDrawerTest, AnAutotileCellDrawsItsFourQuartersAtTheAnimationFrame)
{
    MapState& map = Map_Current();
    map.mapData.layers[1][2][3] = 301234;   // autotile file 1
    map.animationCounter = 80;              // animation frame 4
    MapDraw_Reset();
    Frame();
    EXPECT_EQ(MapDrawer.autotileFrameCounts[1], 3);
    const int base = 2000;
    EXPECT_EQ(DrawsAt(64, 96), (std::vector<Draw>{{64, 96, 1002}, {64, 96, base + 15}}));
    EXPECT_EQ(DrawsAt(80, 96), (std::vector<Draw>{{80, 96, base + 28}}));
    EXPECT_EQ(DrawsAt(64, 112), (std::vector<Draw>{{64, 112, base + 45}}));
    EXPECT_EQ(DrawsAt(80, 112), (std::vector<Draw>{{80, 112, base + 58}}));
    EXPECT_TRUE(maptest::ErrorLines.empty());
}

TEST_F(TileMapDrawerTest, EveryCellIsDrawnOnceAndCellsOutsideAPlainMapAreLeftOut)
{
    MapDraw_Reset();
    Frame({0, 1, 2});
    // 20 x 15 cells of tile 1, once each, although pass 1 and 2 visit them again.
    ASSERT_EQ(Draws.size(), 300u);
    EXPECT_EQ(Draws.front(), (Draw{0, 0, 1002}));
    EXPECT_EQ(Draws.back(), (Draw{608, 448, 1002}));
    EXPECT_EQ(StretchedDraws, 0);
}

TEST_F(TileMapDrawerTest, AnUpperClassTileDelaysTheLayersAboveIt)
{
    SetTile(0, 2, 3, 5, 0x10);   // tile id 37: class 2
    SetTile(1, 2, 3, 6, 0);      // class 0, but above it
    SetTile(1, 4, 3, 7, 0x100);  // class 1 over plain ground
    MapDraw_Reset();
    Runtime.tileDrawingValues[0] = -99999;
    MapDraw_DrawTileLayer(0, -1);
    EXPECT_TRUE(DrawsAt(64, 96).empty());
    EXPECT_EQ(DrawsAt(128, 96), (std::vector<Draw>{{128, 96, 1002}}));
    Draws.clear();
    MapDraw_DrawTileLayer(1, 3);
    EXPECT_EQ(Draws, (std::vector<Draw>{{128, 96, 1008}})) << "row 3: only the class-1 layer waits for pass 1";
    Draws.clear();
    MapDraw_DrawTileLayer(2, -1);
    EXPECT_EQ(Draws, (std::vector<Draw>{{64, 96, 1006}, {64, 96, 1007}}));
}

TEST_F(TileMapDrawerTest, ALoopingMapWrapsAndAPlainOneLeavesTheOutsideEmpty)
{
    MapState& map = Map_Current();
    map.mapData.layers[0][19][0] = 9;
    map.scrollX = -32 * 4;   // one tile left of the map: screen column 0 is map column -1
    for (int loop : {1, 0}) {
        map.loopX = static_cast<std::uint8_t>(loop);
        Draws.clear();
        MapDraw_Reset();
        Frame();
        if (loop == 1) {
            EXPECT_EQ(DrawsAt(0, 0), (std::vector<Draw>{{0, 0, 1010}})) << "map column 19 wraps to the left";
            // Screen columns -1 to 20: the one left of the screen is drawn too.
            EXPECT_EQ(Draws.size(), 22u * 15u);
        } else {
            EXPECT_TRUE(DrawsAt(0, 0).empty());
            EXPECT_EQ(DrawsAt(32, 0), (std::vector<Draw>{{32, 0, 1002}}));
            EXPECT_EQ(Draws.size(), 20u * 15u);
        }
    }
}

TEST_F(TileMapDrawerTest, WrongImageSizesAreReportedAndDrawingGoesOn)
{
    Files["base.png"] = {250, 64, 0, {}};
    Files["small.png"] = {96, 128, 2, {}};
    Map_Current().autotileFiles[3] = "small.png";
    MapDraw_Reset();
    ASSERT_EQ(maptest::ErrorLines.size(), 6u);
    // language 0: each text is its catalogue key, filled in.
    EXPECT_EQ(maptest::ErrorLines[0], "基本タイルセットの横サイズが256ピクセルになっていません！ => 横250ピクセル");
    EXPECT_EQ(maptest::ErrorLines[1], "このままでは強制終了の可能性があります。");
    EXPECT_EQ(maptest::ErrorLines[2], "「タイルセット設定」で適切なタイル用ファイルを選択してください");
    EXPECT_EQ(maptest::ErrorLines[3],
              "オートタイル「small.png」が既定値より小さいサイズです！ => 横96 x 縦128ピクセル(既定 32 x 160)");
    EXPECT_EQ(MapDrawer.autotileFrameCounts[1], 3) << "96 x 160 passes";
    EXPECT_EQ(MapDrawer.autotileFrameCounts[3], 3);
    Frame();
    EXPECT_FALSE(Draws.empty());
}

TEST_F(TileMapDrawerTest, TheTileFlagListGrowsToCoverTheBaseImage)
{
    Map_Current().tileFlags.assign(40, 0);
    MapDraw_Reset();
    // 64 pixels = 2 rows of 8 tiles: 32 + 16 words.
    EXPECT_EQ(Map_Current().tileFlags.size(), 48u);
    EXPECT_EQ(MapDrawer.drawClasses.size(), 48u);
}

TEST_F(TileMapDrawerTest, MissingImagesAndTooHighValuesDrawNothing)
{
    MapState& map = Map_Current();
    map.mapData.layers[1][0][0] = 20;          // beyond the 16 tiles of the base image
    map.mapData.layers[1][1][0] = 3300001;     // above the highest autotile value
    map.mapData.layers[1][2][0] = 400000;      // autotile file 2: none
    map.mapData.layers[1][3][0] = 3300000;     // a 32nd autotile: none exists
    MapDraw_Reset();
    Frame();
    for (int x : {0, 32, 64, 96})
        EXPECT_EQ(DrawsAt(x, 0), (std::vector<Draw>{{x, 0, 1002}})) << x;
}

TEST_F(TileMapDrawerTest, ANegativeCellIsReportedAndEndsTheGameOutsideTheDraw)
{
    Map_Current().mapData.layers[1][1][2] = -5;
    Ev_SetSceneIndex(1);
    MapDraw_Reset();
    Frame({0, 1, 2});
    ASSERT_EQ(maptest::ErrorLines.size(), 3u);
    EXPECT_EQ(maptest::ErrorLines[0], "【エラー】");
    EXPECT_EQ(maptest::ErrorLines[2], "　=>　タイルID -5 　座標(レイヤー2 X:1 Y:2)");
    EXPECT_EQ(Ev_SceneIndex(), -1);
    EXPECT_TRUE(App_DataErrorEnded);
    // The pass stopped at the cell; the later passes drew nothing and reported nothing.
    EXPECT_EQ(DrawsAt(32, 64).size(), 1u);
    const std::size_t drawn = Draws.size();
    Frame({3});
    EXPECT_EQ(Draws.size(), drawn);
    EXPECT_EQ(maptest::ErrorLines.size(), 3u);
}

TEST_F(TileMapDrawerTest, TileInfoAnswersForAnAutotileCell)
{
    Map_Current().mapData.layers[1][2][3] = 301234;
    Map_Current().animationCounter = 80;
    MapDraw_Reset();
    Frame();
    // Half-tile (5, 7): quarter 1 + 2 × 1 = 3 (bottom right) of cell (2, 3).
    EXPECT_EQ(MapDraw_GetTileInfo(0, 0, 5, 7, 1, true), 5);
    EXPECT_EQ(MapDraw_GetTileInfo(0, 0, 5, 7, 1, false), 1234 + 1111);
    EXPECT_EQ(MapDraw_GetTileInfo(1, 0, 5, 7, 1, false), 2);
    EXPECT_EQ(MapDraw_GetTileInfo(2, 0, 5, 7, 1, false), 3);
    EXPECT_EQ(MapDraw_GetTileInfo(3, 0, 5, 7, 1, true), 58);
    EXPECT_EQ(MapDraw_GetTileInfo(3, 0, 5, 7, 1, false), -1);
    EXPECT_EQ(MapDraw_GetTileInfo(4, 0, 5, 7, 1, false), 60);
    EXPECT_EQ(MapDraw_GetTileInfo(5, 77, 5, 7, 1, false), 77);
    EXPECT_EQ(MapDraw_GetTileInfo(9, 0, 5, 7, 1, false), 9);
}

TEST_F(TileMapDrawerTest, ZoomDrawsStretchedAboutTheFocus)
{
    Map_Current().zoom[10] = 200;
    Map_Current().zoom[8] = 320;
    Map_Current().zoom[9] = 240;
    static int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    MapDrawGraphics.RenderGraphStretched = [](int a, int b, int c, int d, int, int) {
        if (StretchedDraws++ == 0) {
            x1 = a;
            y1 = b;
            x2 = c;
            y2 = d;
        }
        return 0;
    };
    MapDraw_Reset();
    Frame();
    EXPECT_TRUE(Draws.empty());
    EXPECT_EQ(StretchedDraws, 300);
    // The first cell (0, 0)-(32, 32): v + (v - focus) × 1 gives (-320, -240)-(-256, -176).
    EXPECT_EQ(x1, -320);
    EXPECT_EQ(y1, -240);
    EXPECT_EQ(x2, -256);
    EXPECT_EQ(y2, -176);
}

TEST_F(TileMapDrawerTest, InstallFillsTheSceneAndInterpreterEntries)
{
    MapDraw_InstallServices();
    EXPECT_EQ(SceneServices.MapDraw_DrawTileLayer, &MapDraw_DrawTileLayer);
    ASSERT_NE(SceneServices.MapDraw_Reset, nullptr);
    ASSERT_NE(SceneServices.MapDraw_RefreshTileFlags, nullptr);
    ASSERT_NE(EvServices.MapDraw_SetTileChanged, nullptr);
    SceneServices.MapDraw_Reset();
    Map_Current().tileFlags[33] = 0x10;
    SceneServices.MapDraw_RefreshTileFlags();
    EXPECT_EQ(MapDrawer.drawClasses[33], 0) << "no change marked: nothing rebuilt";
    EvServices.MapDraw_SetTileChanged();
    SceneServices.MapDraw_RefreshTileFlags();
    EXPECT_EQ(MapDrawer.drawClasses[33], 2);
    EXPECT_FALSE(MapDrawer.tileFlagsChanged);
}

}  // namespace

namespace MD_FILE_LOCAL {

float SmoothCorners[4];
int SmoothDraws = 0;

TEST_F(TileMapDrawerTest, SmoothDrawingAtPixelScaleTwoLowersTheBottomEdge)
{
    EngineSettings.pixelScale = 2;
    EngineSettings.screenWidth = 1280;
    EngineSettings.screenHeight = 960;
    SystemState.smoothDrawing = 1;
    SmoothDraws = 0;
    MapDrawGraphics.RenderGraphStretchedF = [](float x1, float y1, float x2, float y2, int, int) {
        if (SmoothDraws++ == 0) {
            SmoothCorners[0] = x1;
            SmoothCorners[1] = y1;
            SmoothCorners[2] = x2;
            SmoothCorners[3] = y2;
        }
        return 0;
    };
    MapDraw_Reset();
    Frame();
    SystemState.smoothDrawing = 0;
    EXPECT_TRUE(Draws.empty());
    EXPECT_EQ(StretchedDraws, 0);
    EXPECT_EQ(SmoothDraws, 300);
    // (0, 0)-(32, 32) scaled by 2, zoom 100: (0, 0)-(64, 64), the bottom lowered by
    // 2 × 100 / 100 × 0.5 = 1.
    EXPECT_EQ(SmoothCorners[0], 0.0f);
    EXPECT_EQ(SmoothCorners[1], 0.0f);
    EXPECT_EQ(SmoothCorners[2], 64.0f);
    EXPECT_EQ(SmoothCorners[3], 65.0f);
}

}  // namespace
