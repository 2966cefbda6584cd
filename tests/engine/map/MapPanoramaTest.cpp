// Panorama and fog: scroll positions and their wrap, direct files, reports, and the
// pieces each draw puts down, recorded through PanoramaGraphics. Expected positions are
// worked out by hand in eighths of a pixel.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "graphics/GraphicCache.h"
#include "map/GameSystemState.h"
#include "map/MapPanorama.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

using maptest::ErrorLines;
using maptest::MapFixture;

// Each graphics call is recorded as one line of text, so a draw is checked by comparing the whole
// list.
std::vector<std::string> Calls;
// The size the recording loader reports; tests change it before loading a layer.
int ImageWidth = 640;
int ImageHeight = 480;
// Handles from sub-image derivation count up from 100, so a draw's sub-images are 100, 101 and on.
int NextSubGraph = 100;

// Builds "what v1 v2 ..." with one space before each value.
std::string Join(const char* what, std::initializer_list<int> values)
{
    std::string text = what;
    for (int v : values)
        text += " " + std::to_string(v);
    return text;
}

// Graphics calls that only log; each returns 0 except the loader and the derivation.
PanoramaGraphicsCalls Recorder()
{
    PanoramaGraphicsCalls c{};
    c.LoadGraphic = [](const std::string& name, int& width, int& height) {
        Calls.push_back("load " + name);
        // Names starting with "missing" fail with -1 and leave width and height untouched; any
        // other name succeeds as handle 7 with the current size.
        if (name.rfind("missing", 0) == 0)
            return -1;
        width = ImageWidth;
        height = ImageHeight;
        return 7;
    };
    c.ChangeBlendMode = [](int mode, int param) {
        Calls.push_back(Join("blend", {mode, param}));
        return 0;
    };
    c.RenderGraphPart = [](int x, int y, int sx, int sy, int w, int h, int graph, int trans, int tx, int ty) {
        Calls.push_back(Join("part", {x, y, sx, sy, w, h, graph, trans, tx, ty}));
        return 0;
    };
    c.DeriveSubGraph = [](int x, int y, int w, int h, int graph) {
        Calls.push_back(Join("derive", {x, y, w, h, graph}));
        // Post-increment, so the first derivation returns 100.
        return NextSubGraph++;
    };
    c.RenderGraphStretched = [](int x1, int y1, int x2, int y2, int graph, int trans) {
        Calls.push_back(Join("stretch", {x1, y1, x2, y2, graph, trans}));
        return 0;
    };
    c.DisposeGraph = [](int graph) {
        Calls.push_back(Join("dispose", {graph}));
        return 0;
    };
    return c;
}

// A 640 x 480 screen at pixel scale 1 and one frame unit, with panorama and fog off, no files and
// fog opacity 255. A 640 x 480 image is then 5120 x 3840 eighths, the lengths the scroll checks
// use.
class MapPanoramaTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        saved_ = EngineSettings;
        savedSystem_ = SystemDatabase;
        EngineSettings.tileSize = 32;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        EngineSettings.frameUnits = 1;
        EngineSettings.softMode = 0;
        // The recorder replaces the graphics calls before any load or draw, so nothing reaches the
        // real library.
        PanoramaGraphics = Recorder();
        Calls.clear();
        ImageWidth = 640;
        ImageHeight = 480;
        NextSubGraph = 100;
        SystemState.panorama = {-1, 0, 0};
        SystemState.fog = {-1, 0, 0};
        SystemState.fiveValues = {};
        SystemState.panoramaFile.clear();
        SystemState.fogFile.clear();
        SystemState.fogBlendMode = 0;
        SystemState.fogOpacity = 255;
        Runtime.panoramaFogReload = {0, 0};
        // The block starts zeroed with its first two words at -1; Loaded and MapLayer_Write
        // overwrite it per test.
        block_.fill(0);
        block_[0] = block_[1] = -1;
    }

    void TearDown() override
    {
        Panorama_ResetGraphics();
        EngineSettings = saved_;
        SystemDatabase = savedSystem_;
        SystemState.panorama = {-1, 0, 0};
        SystemState.fog = {-1, 0, 0};
        SystemState.fiveValues = {};
        SystemState.panoramaFile.clear();
        SystemState.fogFile.clear();
        SystemState.fogBlendMode = 0;
        SystemState.fogOpacity = 255;
        Runtime.panoramaFogReload = {0, 0};
        MapFixture::TearDown();
    }

    // A loaded 640 x 480 layer at rest.
    void Loaded(std::int32_t entry)
    {
        // Only the entry, handle 7 and the image size are set; offsets and travel keep their
        // defaults, so a scroll starts from rest.
        MapLayerState layer;
        layer.loadedEntry = entry;
        layer.graphic = 7;
        layer.width = ImageWidth;
        layer.height = ImageHeight;
        MapLayer_Write(layer, block_.data());
    }

    MapLayerState Layer() const { return MapLayer_Read(block_.data()); }

    std::array<std::int32_t, 12> block_{};
    EngineSettingsRecord saved_;
    Database savedSystem_;
};

// ---- scroll ----

TEST_F(MapPanoramaTest, PanoramaSpeed8MovesOnePixelAFrameAt60)
{
    // Entry -2 is a directly named file; it matches the loaded entry, so the scroll does not
    // reload. X speed 8, Y speed 0.
    SystemState.panorama = {-2, 8, 0};
    Loaded(-2);
    MapDraw_ScrollPanorama(block_.data());
    // travel 8 + 5120; X + W8 = 10248 > 5120: offset 8, travel 8 - 5120.
    EXPECT_EQ(Layer().offsetX, 8);
    EXPECT_EQ(Layer().travelX, 8 - 5120);
    // Y = 3840 + 3840 = 7680 > 3840: offset 0, travel 0 - 3840.
    EXPECT_EQ(Layer().offsetY, 0);
    EXPECT_EQ(Layer().travelY, -3840);
    // A second frame adds another 8 eighths: 16.
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 16);
    EXPECT_EQ(Layer().travelX, 16 - 5120);
}

TEST_F(MapPanoramaTest, PanoramaScrollsFrameStepTimesFaster)
{
    // Two frame units double each step: x 2 x 8 = 16.
    EngineSettings.frameUnits = 2;
    SystemState.panorama = {-2, 8, -3};
    Loaded(-2);
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 16);
    // 2 x -3 = -6 eighths: 3840 - 6.
    EXPECT_EQ(Layer().offsetY, 3834);
}

TEST_F(MapPanoramaTest, FogSpeed8MovesHalfAPixelAFrameAt30)
{
    EngineSettings.frameUnits = 2;
    SystemState.fog = {-2, 8, 0};
    Loaded(-2);
    // Fog speed 8 at two frame units gives 4 eighths a call, where the panorama at the same
    // settings gives 16.
    MapDraw_ScrollFog(block_.data());
    EXPECT_EQ(Layer().offsetX, 4);
    MapDraw_ScrollFog(block_.data());
    // 4 + 4 = 8.
    EXPECT_EQ(Layer().offsetX, 8);
    // 7 / 2 truncates to 3.
    SystemState.fog[1] = 7;
    MapDraw_ScrollFog(block_.data());
    // 8 + 3 = 11.
    EXPECT_EQ(Layer().offsetX, 11);
}

TEST_F(MapPanoramaTest, ParallaxFollowsTheMapScroll)
{
    // Parallax 2, map scrolled 400 quarter pixels (100 pixels) right: -800 / 2 = -400
    // eighths, the panorama 50 pixels to the left: offset 5120 - 400.
    SystemState.panorama = {-2, 0, 0};
    SystemState.fiveValues[1] = 2;
    Map_Current().scrollX = 400;
    Map_Current().scrollY = 40;
    Loaded(-2);
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 4720);
    // Y: 40 quarter pixels are -80 eighths, halved to -40, so 3840 - 40 = 3800.
    EXPECT_EQ(Layer().offsetY, 3800);
    // Parallax 0 ignores the map scroll; the shake offset adds its pixels as they are.
    SystemState.fiveValues[1] = 0;
    // At parallax 0 only the shake counts: its 3 pixels add 3 to the offset unscaled, and Y stays
    // 0.
    Map_Current().shakeOffsetX = 3;
    // Rewriting the layer resets the offsets to 0, so the second scroll starts from rest.
    Loaded(-2);
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 3);
    EXPECT_EQ(Layer().offsetY, 0);
}

TEST_F(MapPanoramaTest, AViewJumpAgainstParallaxStillWrapsIntoTheImage)
{
    // -200000 eighths: X + W8 = 5120 - 200000 + 5120 = -189760, which is 4800 modulo 5120.
    SystemState.panorama = {-2, 0, 0};
    SystemState.fiveValues[1] = 1;
    Map_Current().scrollX = 100000;
    Loaded(-2);
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 4800);
    // The travel took whole image lengths: the same offset comes again next frame.
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 4800);
    // Even after the jump, travel stays within two image lengths.
    EXPECT_GE(Layer().travelX, -2 * 5120);
}

TEST_F(MapPanoramaTest, TravelStaysBoundedOverALongRun)
{
    // X speed -999 and Y speed 999 for 200000 frames, so unbounded travel would pass 199 million
    // eighths.
    SystemState.panorama = {-2, -999, 999};
    Loaded(-2);
    for (int k = 0; k < 200000; ++k)
        MapDraw_ScrollPanorama(block_.data());
    // 200000 x -999 = -199,800,000 eighths; 5120 x 39023 = 199,797,760 leaves 2240, so
    // the offset is 5120 - 2240; y 199,800,000 less 3840 x 52031 = 199,799,040 is 960.
    EXPECT_EQ(Layer().offsetX, 2880);
    EXPECT_EQ(Layer().offsetY, 960);
    // Travel stays within two image lengths on each axis, because the wrap takes whole lengths off
    // as it goes.
    EXPECT_LE(std::abs(Layer().travelX), 2 * 5120);
    EXPECT_LE(std::abs(Layer().travelY), 2 * 3840);
}

TEST_F(MapPanoramaTest, NothingScrollsWithoutAnImage)
{
    SystemState.panorama = {-1, 8, 8};
    Loaded(-1);
    // Entry -1 means no panorama, so the offset stays 0 whatever the speeds.
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 0);
    // Entry 3 with a default layer that has nothing loaded also leaves the offset alone.
    SystemState.panorama = {3, 8, 8};
    MapLayerState empty;
    MapLayer_Write(empty, block_.data());
    MapDraw_ScrollPanorama(block_.data());
    EXPECT_EQ(Layer().offsetX, 0);
}

// ---- loading ----

TEST_F(MapPanoramaTest, DirectFileWithItsValueLines)
{
    // The name is followed by value lines, x speed 4, y speed 0 and parallax 5000; lines may end
    // in CR LF.
    SystemState.panoramaFile = "Picture/far.png\r\n4\r\n0\r\n5000";
    Runtime.panoramaFogReload[0] = 1;
    SystemState.fiveValues[1] = 7;
    // The draw sees the reload flag, loads the file and clears the flag.
    MapDraw_DrawPanorama(block_.data());
    EXPECT_EQ(Runtime.panoramaFogReload[0], 0);
    // The value lines are cut off the stored name.
    EXPECT_EQ(SystemState.panoramaFile, "Picture/far.png");
    EXPECT_EQ(SystemState.panorama, (std::array<std::int32_t, 3>{-2, 4, 0}));
    // Parallax 5000 clamps to 999, replacing the earlier 7.
    EXPECT_EQ(SystemState.fiveValues[1], 999);
    const MapLayerState layer = Layer();
    EXPECT_EQ(layer.loadedEntry, -2);
    EXPECT_EQ(layer.graphic, 7);
    EXPECT_EQ(layer.width, 640);
    EXPECT_EQ(layer.offsetX, 0);
    // The load comes before the blend that starts the draw.
    ASSERT_GE(Calls.size(), 2u);
    EXPECT_EQ(Calls[0], "load Picture/far.png");
    EXPECT_EQ(Calls[1], "blend 0 255");
    EXPECT_TRUE(ErrorLines.empty());
}

TEST_F(MapPanoramaTest, DirectFileLinesParseAndClamp)
{
    // Missing lines leave their settings; "-12x" reads -12, "x" reads 0, -5000 clamps.
    SystemState.fogFile = "fog.png\n-12x\nx";
    // Entry -1 becomes -2 once the file loads, and the speeds 50 and 60 give way to the lines.
    SystemState.fog = {-1, 50, 60};
    SystemState.fiveValues[2] = 9;
    Runtime.panoramaFogReload[1] = 1;
    MapDraw_LoadFogImage(block_.data());
    EXPECT_EQ(SystemState.fog, (std::array<std::int32_t, 3>{-2, -12, 0}));
    // With no parallax line, the fog parallax keeps 9.
    EXPECT_EQ(SystemState.fiveValues[2], 9);
    SystemState.fogFile = "fog.png\n1\n2\n-5000";
    MapDraw_LoadFogImage(block_.data());
    // -5000 clamps to -999.
    EXPECT_EQ(SystemState.fiveValues[2], -999);
    // An empty name turns the layer off.
    SystemState.fogFile = "\n1";
    MapDraw_LoadFogImage(block_.data());
    // An empty first line turns the fog off: entry -1.
    EXPECT_EQ(SystemState.fog[0], -1);
}

TEST_F(MapPanoramaTest, MissingDirectFileIsReportedAndLeavesTheEntry)
{
    SystemState.panorama[0] = 3;
    SystemState.panoramaFile = "missing.png";
    MapDraw_LoadPanoramaImage(block_.data());
    // Three report lines; the second names the file.
    ASSERT_EQ(ErrorLines.size(), 3u);
    EXPECT_EQ(ErrorLines[0], "遠景画像が変更されましたが、以下の画像はありません！");
    EXPECT_EQ(ErrorLines[1], "missing.png");
    // The entry is left as it was and nothing is loaded.
    EXPECT_EQ(SystemState.panorama[0], 3);
    EXPECT_EQ(Layer().graphic, -1);
}

TEST_F(MapPanoramaTest, SmallDirectImageIsReportedAndUsed)
{
    // 320 x 480 is narrower than the 640 x 480 screen.
    ImageWidth = 320;
    ImageHeight = 480;
    SystemState.fogFile = "small.png";
    MapDraw_LoadFogImage(block_.data());
    ASSERT_EQ(ErrorLines.size(), 3u);
    EXPECT_EQ(ErrorLines[0],
              "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横320 縦480 (必須 640x480以上)");
    EXPECT_EQ(ErrorLines[1], "small.png");
    EXPECT_EQ(ErrorLines[2], "このままでは正常に表示されません、画像のサイズを１画面分に増やしてください");
    // The small image is still loaded and the entry becomes -2.
    EXPECT_EQ(Layer().graphic, 7);
    EXPECT_EQ(SystemState.fog[0], -2);
    // At pixel scale 2 the screen is 320 x 240: no report.
    ErrorLines.clear();
    // 640 x 480 at scale 2 is 320 x 240 image pixels, which 320 x 480 covers.
    EngineSettings.pixelScale = 2;
    MapDraw_LoadFogImage(block_.data());
    EXPECT_TRUE(ErrorLines.empty());
}

TEST_F(MapPanoramaTest, EntryFromTheDatabaseLoadsAndScrollsOnce)
{
    DbType type;
    // A string slot for the file, then three number slots read as x speed, y speed and parallax:
    // record 2's {8, -8, 4} gives speeds 8 and -8 and parallax 4.
    type.slotCodes = {2000, 1000, 1001, 1002};
    type.records.assign(3, DbData{{0, 0, 0}, {std::string()}});
    type.records[2].strings[0] = "Picture/sky.png";
    type.records[2].numbers = {8, -8, 4};
    type.records[1].strings[0] = "missing/sky.png";
    // Fourteen types, so index 13, the table these entries are read from, exists.
    SystemDatabase.types.assign(14, DbType{});
    SystemDatabase.types[13] = type;
    SystemState.panorama = {2, 0, 0};
    Map_Current().scrollX = 64;   // parallax 4: -128 / 4 = -32 eighths
    MapDraw_LoadPanoramaSettings(block_.data());
    EXPECT_EQ(SystemState.panorama, (std::array<std::int32_t, 3>{2, 8, -8}));
    EXPECT_EQ(SystemState.fiveValues[1], 4);
    EXPECT_EQ(SystemState.panoramaFile, "Picture/sky.png");
    EXPECT_EQ(Layer().loadedEntry, 2);
    EXPECT_EQ(Layer().offsetX, 8 - 32 + 5120);
    // Y speed -8 taken from 3840: 3840 - 8.
    EXPECT_EQ(Layer().offsetY, 3840 - 8);

    // A missing image: reported with the entry, the file emptied, nothing loaded.
    SystemState.panorama[0] = 1;
    // Entry 1 names a file the loader refuses.
    MapDraw_LoadPanoramaSettings(block_.data());
    ASSERT_EQ(ErrorLines.size(), 3u);
    EXPECT_EQ(ErrorLines[0], "遠景画像1番に変更されましたが、画像がありません！");
    EXPECT_EQ(ErrorLines[1], "missing/sky.png");
    EXPECT_EQ(SystemState.panoramaFile, "");
    // The entry is recorded as loaded even though the graphic stays -1.
    EXPECT_EQ(Layer().loadedEntry, 1);
    EXPECT_EQ(Layer().graphic, -1);
}

TEST_F(MapPanoramaTest, ChangedEntryReloadsOnDrawAndNoneDrawsNothing)
{
    SystemState.panorama = {-1, 0, 0};
    SystemState.panoramaFile = "old.png";
    Loaded(-2);
    // Entry -1 against a layer loaded as -2: the draw clears the file and the layer and makes no
    // graphics call.
    MapDraw_DrawPanorama(block_.data());
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(SystemState.panoramaFile, "");
    EXPECT_EQ(Layer().loadedEntry, -1);
    EXPECT_EQ(Layer().graphic, -1);
}

TEST(PanoramaNames, OnlyNamesInsideTheDataFolder)
{
    struct Case {
        const char* name;
        bool inside;
    };
    // Plain relative names pass, including ".." inside a longer name. Refused: a ".." component
    // with either separator, a leading slash or backslash, a drive prefix and a trailing "..".
    const Case cases[] = {{"Picture/sky.png", true}, {"a..b/c.png", true},  {"../x.png", false},
                          {"Picture\\..\\..\\x.png", false}, {"/etc/passwd", false}, {"\\x.png", false},
                          {"C:x.png", false}, {"Picture/..", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Gfx_IsNameInsideDataFolder(c.name), c.inside) << c.name;
}

// ---- drawing ----

TEST_F(MapPanoramaTest, PlainDrawPutsFourPiecesAroundTheOffset)
{
    ImageWidth = 200;
    ImageHeight = 150;
    SystemState.panorama = {-2, 0, 0};
    Loaded(-2);
    MapLayerState layer = Layer();
    // 803 eighths is 100 pixels with 3 eighths dropped; 400 is 50 pixels.
    layer.offsetX = 803;   // 100 pixels and 3 eighths
    layer.offsetY = 400;
    MapLayer_Write(layer, block_.data());
    MapDraw_DrawPanorama(block_.data());
    // Each piece is (screen x, y, source x, y, width, height): the image's top-left 100 x 100 at
    // (100, 50), its bottom-right 100 x 50 at (0, 0), its top-right 100 x 100 at (0, 50) and its
    // bottom-left 100 x 50 at (100, 0).
    EXPECT_EQ(Calls, (std::vector<std::string>{"blend 0 255", "part 100 50 0 0 100 100 7 0 0 0",
                                               "part 0 0 100 100 100 50 7 0 0 0", "part 0 50 100 0 100 100 7 0 0 0",
                                               "part 100 0 0 100 100 50 7 0 0 0"}));
    // The plain draw leaves the stored offset unrounded.
    EXPECT_EQ(Layer().offsetX, 803);
}

TEST_F(MapPanoramaTest, SoftwarePathDrawsAt254)
{
    EngineSettings.softMode = 1;
    SystemState.panorama = {-2, 0, 0};
    Loaded(-2);
    MapDraw_DrawPanorama(block_.data());
    ASSERT_FALSE(Calls.empty());
    // Software mode draws the panorama with blend 1 and parameter 254 instead of 0 and 255.
    EXPECT_EQ(Calls[0], "blend 1 254");
    // Offset 0: one piece, the whole image.
    EXPECT_EQ(Calls, (std::vector<std::string>{"blend 1 254", "part 0 0 0 0 640 480 7 0 0 0"}));
}

TEST_F(MapPanoramaTest, FogBlendAndTransparency)
{
    struct Case {
        int soft, mode, opacity;
        const char* blend;
    };
    // Fog modes 0, 1 and 2 map to blends 1, 2 and 3; mode 7 gives 4 and -1 gives 1. Opacity clamps
    // into 0 to 255 (300 to 255, -5 to 0), and software mode with fog mode 0 draws at 254.
    const Case cases[] = {{0, 0, 255, "blend 1 255"}, {1, 0, 255, "blend 1 254"}, {0, 1, 128, "blend 2 128"},
                          {0, 2, 10, "blend 3 10"},   {0, 7, 300, "blend 4 255"}, {0, -1, -5, "blend 1 0"}};
    for (const Case& c : cases) {
        Calls.clear();
        EngineSettings.softMode = c.soft;
        SystemState.fogBlendMode = c.mode;
        SystemState.fogOpacity = c.opacity;
        SystemState.fog = {-2, 0, 0};
        Loaded(-2);
        MapDraw_DrawFog(block_.data());
        // Fog pieces pass transparency flag 1, while the panorama's pieces pass 0.
        EXPECT_EQ(Calls, (std::vector<std::string>{c.blend, "part 0 0 0 0 640 480 7 1 0 0"})) << c.blend;
    }
}

TEST_F(MapPanoramaTest, ZoomedDrawStretchesSubGraphsToTheMappedCorners)
{
    // Zoom 200 about (320, 240): e(v) = v - focus. Offset x 5 eighths counts as one
    // pixel (stored as 8): X0 = -320, Xd = 1 + (1 - 320) = -318, Xw = 640 + 320 = 960;
    // Y0 = Yd = -240, Yh = 480 + 240 = 720. The zero-high pieces are left out.
    MapState& map = Map_Current();
    // zoom[8] and zoom[9] hold the focus, and zoom[10] holds the zoom of 200.
    map.zoom[8] = 320;
    map.zoom[9] = 240;
    map.zoom[10] = 200;
    SystemState.panorama = {-2, 0, 0};
    Loaded(-2);
    MapLayerState layer = Layer();
    layer.offsetX = 5;
    MapLayer_Write(layer, block_.data());
    MapDraw_DrawPanorama(block_.data());
    // With an x offset of one pixel the image splits at 639: columns 0 to 638 stretch from the
    // offset corner, and column 639 stretches into the 2-wide strip at the left. The sub-images
    // are disposed after drawing.
    EXPECT_EQ(Calls, (std::vector<std::string>{"blend 0 255", "derive 0 0 639 480 7", "derive 639 0 1 480 7",
                                               "stretch -318 -240 960 720 100 0", "stretch -320 -240 -318 720 101 0",
                                               "dispose 100", "dispose 101"}));
    // The zoomed draw writes the rounded offset back, so 5 becomes 8.
    EXPECT_EQ(Layer().offsetX, 8);
}

TEST_F(MapPanoramaTest, PixelScale2DrawsEveryPieceDoubled)
{
    // Zoom 100 at scale 2: e(v) = 0; the corners are P x offset / 8 and P x size.
    EngineSettings.pixelScale = 2;
    ImageWidth = 320;
    ImageHeight = 240;
    SystemState.panorama = {-2, 0, 0};
    Loaded(-2);
    MapLayerState layer = Layer();
    layer.offsetX = 80;   // 10 pixels
    layer.offsetY = 164;  // 20 pixels and a half: 20
    MapLayer_Write(layer, block_.data());
    MapDraw_DrawPanorama(block_.data());
    // The stretch corners use the unrounded offsets, 2 x 80 / 8 = 20 and 2 x 164 / 8 = 41, while
    // the derived pieces split the image at whole pixels, 310 = 320 - 10 and 220 = 240 - 20.
    EXPECT_EQ(Calls, (std::vector<std::string>{
                         "blend 0 255", "derive 0 0 310 220 7", "derive 310 220 10 20 7", "derive 310 0 10 220 7",
                         "derive 0 220 310 20 7", "stretch 20 41 640 480 100 0", "stretch 0 0 20 41 101 0",
                         "stretch 0 41 20 480 102 0", "stretch 20 0 640 41 103 0", "dispose 100", "dispose 101",
                         "dispose 102", "dispose 103"}));
}

}  // namespace
