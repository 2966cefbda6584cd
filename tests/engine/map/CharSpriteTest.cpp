// Character sprites against a recording stand-in for the graphic cache and the library's
// drawing calls: which sheet is loaded with which division, which cell is chosen, and
// where and how it is drawn. Expected values are worked out by hand from the rules of
// the cell choice, placement, zoom, culling, bush split and colour pass.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "map/CharSprite.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

using maptest::ErrorLines;

// ---- a stand-in cache: files by name with their pixel size ----

struct FakeEntry {
    // Name the entry was loaded under; FakeLoad compares later requests against it, so a second
    // request for the same file returns the same index.
    std::string name;
    int width = 0;
    int height = 0;
    // Division of the sheet: the counts as asked when cellSize is 0, or the image size divided by
    // the requested cell pixels when cellSize is 1. FakeCount and the size query derive element
    // counts and part sizes from these.
    int columns = 0;
    int rows = 0;
};

// Shared by the cache hooks and the size query: files lists what may be loaded, entries what has
// been loaded, and loads every request in order, including those that hit an existing entry.
struct FakeCache {
    std::map<std::string, std::pair<int, int>> files;
    std::vector<FakeEntry> entries;
    struct LoadCall {
        int columns, rows, cellSize;
        std::string name;
    };
    // Each call to FakeLoad is recorded before the lookup, so tests count requests rather than new
    // entries; the shadow test expects three loads with only two entries.
    std::vector<LoadCall> loads;
};
// Reset to an empty cache in SetUp; the layout test keeps the file list but clears entries and
// loads for each case.
FakeCache Cache;

// Returns the index of an entry with the same name whatever division is asked, -1 for a file not
// listed, else appends an entry. With cellSize 1 the arguments are cell pixels: base.png at 256 x
// 512 cut at 32 x 32 gives 8 columns and 16 rows.
int FakeLoad(int columns, int rows, int cellSize, const std::string& name)
{
    Cache.loads.push_back({columns, rows, cellSize, name});
    // A repeated name returns the existing entry even when columns or rows differ; the request is
    // still recorded above.
    for (std::size_t i = 0; i < Cache.entries.size(); ++i)
        if (Cache.entries[i].name == name)
            return static_cast<int>(i);
    const auto file = Cache.files.find(name);
    if (file == Cache.files.end())
        return -1;
    FakeEntry e{name, file->second.first, file->second.second, columns, rows};
    if (cellSize == 1) {
        e.columns = e.width / columns;
        e.rows = e.height / rows;
    }
    Cache.entries.push_back(e);
    return static_cast<int>(Cache.entries.size() - 1);
}

int FakeCount(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= Cache.entries.size())
        return 0;
    const FakeEntry& e = Cache.entries[static_cast<std::size_t>(index)];
    // Element 0 is the whole image and elements 1 to columns × rows are the parts, so a 3 x 4
    // sheet has 13 elements; a zero division leaves only the whole image.
    return 1 + (e.columns >= 1 && e.rows >= 1 ? e.columns * e.rows : 0);
}

// Graph handle: 1000 × (entry + 1) + element.
int FakeElement(int index, int element)
{
    // Entry 0 element 2 becomes 1002 and entry 1 element 13 becomes 2013, the numbers the expected
    // draw calls use; an element at or past the count gives -1.
    return element < FakeCount(index) ? 1000 * (index + 1) + element : -1;
}

// ---- recorded library calls ----

struct Call {
    // Short name of the library call; args keeps its integer arguments in call order.
    std::string op;
    std::vector<int> args;
    // The defaulted comparison lets whole call lists be compared with EXPECT_EQ.
    bool operator==(const Call&) const = default;
};
// Every recorded call in order; cleared in SetUp and by tests just before the step they check.
std::vector<Call> Calls;
// Handles from the derive recorder start at 900001 and rise by one per call; the zoomed bush test
// expects 900001 and 900002 for its two parts.
int NextSub = 900000;

// Prints a call as op(a, b, ...) so gtest failure messages show readable lists.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    out << c.op << "(";
    for (std::size_t i = 0; i < c.args.size(); ++i)
        out << (i ? ", " : "") << c.args[i];
    return out << ")";
}

// Graphics hooks that record each call and return success; nothing is drawn.
CharSpriteGraphicsCalls Recorders()
{
    CharSpriteGraphicsCalls calls{};
    calls.ChangeBlendMode = [](int m, int p) {
        Calls.push_back({"Blend", {m, p}});
        return 0;
    };
    calls.ChangeDrawBright = [](int r, int g, int b) {
        Calls.push_back({"Bright", {r, g, b}});
        return 0;
    };
    calls.RenderGraph = [](int x, int y, int graph, int trans) {
        Calls.push_back({"Graph", {x, y, graph, trans}});
        return 0;
    };
    calls.RenderGraphStretched = [](int x1, int y1, int x2, int y2, int graph, int trans) {
        Calls.push_back({"Stretched", {x1, y1, x2, y2, graph, trans}});
        return 0;
    };
    calls.RenderGraphPart = [](int x, int y, int sx, int sy, int w, int h, int graph, int trans, int tx, int ty) {
        Calls.push_back({"Part", {x, y, sx, sy, w, h, graph, trans, tx, ty}});
        return 0;
    };
    calls.DeriveSubGraph = [](int x, int y, int w, int h, int graph) {
        Calls.push_back({"Derive", {x, y, w, h, graph}});
        // Pre-increment, so the first derived part is 900001.
        return ++NextSub;
    };
    calls.DisposeGraph = [](int graph) {
        Calls.push_back({"Dispose", {graph}});
        return 0;
    };
    calls.SetMaskScreenUseFlag = [](int flag) {
        Calls.push_back({"Mask", {flag}});
        return 0;
    };
    // Decodes a handle made by FakeElement: 2013 gives entry 1, element 13. Element 0 reports the
    // whole image size, any other the image size divided by the division, so hero.png's parts are
    // 96 / 3 = 32 by 128 / 4 = 32.
    calls.QueryGraphSize = [](int graph, int* w, int* h) {
        const int index = graph / 1000 - 1;
        const int element = graph % 1000;
        // Handles outside this numbering, such as derived parts, fail with -1 and leave w and h
        // untouched.
        if (index < 0 || element >= FakeCount(index))
            return -1;
        const FakeEntry& e = Cache.entries[static_cast<std::size_t>(index)];
        *w = element == 0 ? e.width : e.width / e.columns;
        *h = element == 0 ? e.height : e.height / e.rows;
        return 0;
    };
    return calls;
}

// Only the drawing calls (blend and brightness included), in order.
std::vector<Call> Draws()
{
    return Calls;
}

class CharSpriteTest : public maptest::MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        saved_ = EngineSettings;
        savedSystem_ = SystemState;
        savedRuntime_ = Runtime;
        savedDb_ = SystemDatabase;
        // Hardware path at scale 1 on a 640 x 480 screen: the settings every expected coordinate
        // assumes unless a test overrides softMode or pixelScale.
        EngineSettings.softMode = 0;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        SystemState = GameSystemState{};
        Runtime.chipReloadFlag = 0;
        Scene_ResetServices();
        Cache = FakeCache{};
        Calls.clear();
        CharSpriteCache.Load = &FakeLoad;
        CharSpriteCache.ElementCount = &FakeCount;
        CharSpriteCache.Element = &FakeElement;
        CharSpriteGraphics = Recorders();
        // hero.png cut 3 x 4 gives 32 x 32 cells; hero8.png is double width for eight directions;
        // thin.png is one pixel narrower than the base so that the overlay size check reports it.
        Cache.files["Chara/hero.png"] = {96, 128};
        Cache.files["Chara/hero8.png"] = {192, 128};
        Cache.files["Chara/hat.png"] = {96, 128};
        Cache.files["Chara/thin.png"] = {95, 128};
        Cache.files["Chara/big.png"] = {48, 64};
        Cache.files["Map/base.png"] = {256, 512};
        Cache.files["Chara/shadow.png"] = {48, 64};
        // Loaded when a character's pageGraphic selects a tile instead of a sheet.
        Map_Current().baseTileFile = "Map/base.png";
    }

    void TearDown() override
    {
        // Tables are reset first so that no sprite built by a test reaches the next one.
        CharSprite_ResetTables();
        Scene_ResetServices();
        EngineSettings = saved_;
        SystemState = savedSystem_;
        Runtime = savedRuntime_;
        SystemDatabase = savedDb_;
        MapFixture::TearDown();
    }

    // A character on the 96 x 128 sheet (3 patterns, 4 directions), at half-tile (x, y)
    // facing down, pattern 1: its feet centre is at (16x + 16, 16y + 32).
    static Game_Character Hero(std::int32_t x, std::int32_t y)
    {
        // With the feet rule below, Hero(4, 4) stands at (80, 96) and its 32 x 32 cell's top-left
        // corner is at (64, 64), the position most expected draws use.
        Game_Character c = At(x, y);
        c.graphicFile = "Chara/hero.png";
        c.chipLayout = 0;
        c.eightDirGraphic = 0;
        c.direction = 2;
        c.pattern = 1;
        // A page byte of 255 means no shadow, so plain characters load only their sheet.
        c.pageBytes = {255};
        return c;
    }

    EngineSettingsRecord saved_;
    GameSystemState savedSystem_;
    RuntimeState savedRuntime_;
    Database savedDb_;
};

// ---- chip images ----

struct LayoutCase {
    // Inputs are the chip layout, the eight-direction flag and the pattern count set as option 7;
    // the rest are the expected cells per row and cell size in pixels.
    int layout;
    bool eightDir;
    int patterns;
    const char* file;
    int cellsPerRow;
    int cellWidth;
    int cellHeight;
};

TEST_F(CharSpriteTest, CellsPerRowAndCellSizeFollowLayoutDirectionsAndPatterns)
{
    // In these cases the row holds patterns for layout 0 (twice that for eight directions), 4 or 8
    // cells for layout 1 and 6 or 12 for layout 2; cell width is the sheet width over that count,
    // truncated, e.g. 192 / 10 = 19 with five patterns.
    const LayoutCase cases[] = {
        // 2p halved for 4 directions: a 96 x 128 sheet has cells of 32 x 32.
        {0, false, 3, "Chara/hero.png", 3, 32, 32},
        {0, true, 3, "Chara/hero8.png", 6, 32, 32},
        {1, true, 3, "Chara/hero8.png", 8, 24, 32},
        {1, false, 3, "Chara/hero.png", 4, 24, 32},
        {2, true, 3, "Chara/hero8.png", 12, 16, 32},
        {2, false, 3, "Chara/hero.png", 6, 16, 32},
        {0, true, 5, "Chara/hero8.png", 10, 19, 32},
    };
    for (const LayoutCase& k : cases) {
        // Option 7 carries the pattern count and must be set before loading, since the division
        // depends on it.
        SetOption(7, static_cast<std::uint8_t>(k.patterns));
        // Keeps the file list but empties entries and loads, so each case makes exactly one load
        // and lands at entry 0.
        Cache = FakeCache{Cache.files, {}, {}};
        Game_Character c = Hero(4, 4);
        c.graphicFile = k.file;
        c.chipLayout = static_cast<std::int16_t>(k.layout);
        c.eightDirGraphic = k.eightDir ? 1 : 0;
        CharSprite s;
        s.character = &c;
        CharSprite_LoadChipImage(s);
        SCOPED_TRACE(testing::Message() << "layout " << k.layout << " eight " << k.eightDir << " p " << k.patterns);
        ASSERT_EQ(Cache.loads.size(), 1u);
        EXPECT_EQ(Cache.loads[0].columns, k.cellsPerRow);
        EXPECT_EQ(Cache.loads[0].rows, 4);
        // Cell size 0 means columns and rows are counts, not pixels; rows are always the four
        // directions here.
        EXPECT_EQ(Cache.loads[0].cellSize, 0);
        EXPECT_EQ(s.cellsPerRow, k.cellsPerRow);
        EXPECT_EQ(s.layout, k.layout);
        EXPECT_EQ(s.cellWidth, k.cellWidth);
        EXPECT_EQ(s.cellHeight, k.cellHeight);
        EXPECT_EQ(s.halfCellWidth, k.cellWidth / 2);
        // The anchor height equals the cell height, and the cell size is also written back to the
        // character.
        EXPECT_EQ(s.anchorHeight, k.cellHeight);
        EXPECT_EQ(c.cellWidth, k.cellWidth);
        EXPECT_EQ(c.cellHeight, k.cellHeight);
        // The sprite's graphic is the cache entry index, 0 in the freshly emptied cache.
        EXPECT_EQ(s.graphic, 0);
        EXPECT_EQ(s.loadFailed, 0);
    }
}

TEST_F(CharSpriteTest, SingleImageAndTileGraphic)
{
    Game_Character single = Hero(4, 4);
    single.graphicFile = "Chara/big.png";
    // Layout -1 loads the file undivided: one column and one row, so the cell is the whole 48 x 64
    // image.
    single.chipLayout = -1;
    CharSprite s;
    s.character = &single;
    CharSprite_LoadChipImage(s);
    ASSERT_EQ(Cache.loads.size(), 1u);
    EXPECT_EQ(Cache.loads[0].columns, 1);
    EXPECT_EQ(Cache.loads[0].rows, 1);
    EXPECT_EQ(s.cellsPerRow, 1);
    EXPECT_EQ(s.cellWidth, 48);
    EXPECT_EQ(s.cellHeight, 64);
    EXPECT_EQ(s.halfCellWidth, 24);
    EXPECT_EQ(s.anchorHeight, 64);

    // pageGraphic 12: part 13 of the base tile image, cut into 32 x 32 parts.
    Game_Character tile = Hero(4, 4);
    // Cell 13 because element 0 is the whole image; base.png, 256 pixels wide, cut into 32-pixel
    // cells has 8 per row.
    tile.pageGraphic = 12;
    CharSprite t;
    t.character = &tile;
    CharSprite_LoadChipImage(t);
    ASSERT_EQ(Cache.loads.size(), 2u);
    EXPECT_EQ(Cache.loads[1].name, "Map/base.png");
    // These are the cell's pixel sizes, because cellSize is 1.
    EXPECT_EQ(Cache.loads[1].columns, 32);
    EXPECT_EQ(Cache.loads[1].rows, 32);
    EXPECT_EQ(Cache.loads[1].cellSize, 1);
    EXPECT_EQ(t.cell, 13);
    EXPECT_EQ(t.cellsPerRow, 8);
    EXPECT_EQ(t.cellWidth, 32);
    EXPECT_EQ(t.anchorHeight, 32);
    EXPECT_EQ(t.halfCellWidth, 16);
    EXPECT_EQ(tile.cellHeight, 32);

    // Drawn 1:1 at its feet: element 13 of the base image's entry (index 1).
    Calls.clear();
    CharSprite_Update(t);
    // Entry 1 is the base image, loaded after big.png at entry 0, so element 13 is 2013; drawn at
    // the feet (80, 96) less half width 16 and height 32.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}, {"Graph", {64, 64, 2013, 1}}}));
}

TEST_F(CharSpriteTest, UnchangedSettingsLoadNothingAndTheReloadRequestLoadsAgain)
{
    Game_Character c = Hero(4, 4);
    CharSprite s;
    s.character = &c;
    CharSprite_LoadChipImage(s);
    // Same file and settings: the second call returns before asking the cache.
    CharSprite_LoadChipImage(s);
    EXPECT_EQ(Cache.loads.size(), 1u);
    // The runtime reload flag forces a load even though nothing changed.
    Runtime.chipReloadFlag = 1;
    CharSprite_LoadChipImage(s);
    EXPECT_EQ(Cache.loads.size(), 2u);
    Runtime.chipReloadFlag = 0;
    // A different file name loads again and is kept as chipFile.
    c.graphicFile = "Chara/hero8.png";
    CharSprite_LoadChipImage(s);
    EXPECT_EQ(Cache.loads.size(), 3u);
    EXPECT_EQ(s.chipFile, "Chara/hero8.png");
}

TEST_F(CharSpriteTest, AMissingSheetHidesTheCharacterUntilTheSpriteIsRebuilt)
{
    Game_Character c = Hero(4, 4);
    c.graphicFile = "Chara/none.png";
    CharSprite s;
    // Construct both loads and draws. A failed load sets loadFailed and no call is made, not even
    // the blend mode, yet the character still points at the sprite.
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.loadFailed, 1);
    EXPECT_EQ(c.sprite, &s);
    EXPECT_TRUE(Calls.empty());
    // The file the character names now exists, but the byte stays.
    c.graphicFile = "Chara/hero.png";
    // Update does not retry the load; loadFailed stays until Construct rebuilds the sprite.
    CharSprite_Update(s);
    EXPECT_EQ(s.loadFailed, 1);
    EXPECT_TRUE(Calls.empty());
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.loadFailed, 0);
    EXPECT_FALSE(Calls.empty());
}

TEST_F(CharSpriteTest, AnEmptyGraphicFileDrawsNothing)
{
    Game_Character c = Hero(4, 4);
    // An empty name is not a failure: graphic becomes -1, the cache is never asked and only the
    // blend mode is set.
    c.graphicFile.clear();
    CharSprite s;
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.graphic, -1);
    EXPECT_EQ(s.loadFailed, 0);
    EXPECT_TRUE(Cache.loads.empty());
    // Only the blend mode of step 7 is set.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}}));
}

TEST_F(CharSpriteTest, OverlaysLoadAndOneOfAnotherSizeIsReportedOnceAndDropped)
{
    Game_Character c = Hero(4, 4);
    // hat.png matches the 96 x 128 base; thin.png is 95 wide.
    c.overlays = {"Chara/hat.png", "Chara/thin.png"};
    c.overlaysChanged = 1;
    CharSprite s;
    s.character = &c;
    CharSprite_LoadChipImage(s);
    ASSERT_EQ(s.overlayGraphics.size(), 2u);
    // hat.png becomes cache entry 1 after the body's entry 0, with the body's cell size.
    EXPECT_EQ(s.overlayGraphics[0], 1);
    EXPECT_EQ(s.overlayCellWidths[0], 32);
    EXPECT_EQ(s.overlayHalfWidths[0], 16);
    EXPECT_EQ(s.overlayHeights[0], 32);
    // The layer of another size is dropped: graphic -1 and its name cleared on the character, so
    // it is not loaded again.
    EXPECT_EQ(s.overlayGraphics[1], -1);
    EXPECT_EQ(c.overlays[1], "");
    // overlaysChanged is cleared once the layers are handled; while it stays 0 no layer is
    // reloaded.
    EXPECT_EQ(c.overlaysChanged, 0);
    // The size report comes out as three collected lines: the message with both sizes, the file
    // name, and a third not checked here.
    ASSERT_EQ(ErrorLines.size(), 3u);
    EXPECT_EQ(ErrorLines[0], "重ねキャラチップのサイズがベースと異なります！ > 横95 縦128 (ベース 96 x 128)");
    EXPECT_EQ(ErrorLines[1], "Chara/thin.png");

    // Nothing changed: no further load, no further report.
    const std::size_t loads = Cache.loads.size();
    CharSprite_LoadChipImage(s);
    EXPECT_EQ(Cache.loads.size(), loads);
    EXPECT_EQ(ErrorLines.size(), 3u);

    // A changed second layer is loaded alone; the first stays.
    c.overlays[1] = "Chara/hat.png";
    c.overlaysChanged = 1;
    CharSprite_LoadChipImage(s);
    ASSERT_EQ(Cache.loads.size(), loads + 1);
    EXPECT_EQ(s.overlayGraphics[0], 1);
    EXPECT_EQ(s.overlayGraphics[1], 1);

    // Drawn on top of the body with the same cell.
    Calls.clear();
    CharSprite_Update(s);
    // The body from entry 0 element 2, then each overlay from entry 1 element 2 at the same
    // position, in layer order.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}},
                                          {"Graph", {64, 64, 1002, 1}},
                                          {"Graph", {64, 64, 2002, 1}},
                                          {"Graph", {64, 64, 2002, 1}}}));
}

TEST_F(CharSpriteTest, AMissingOverlayHidesTheCharacter)
{
    Game_Character c = Hero(4, 4);
    // A missing overlay file sets loadFailed just as a missing sheet does, so nothing is drawn.
    c.overlays = {"Chara/none.png"};
    c.overlaysChanged = 1;
    CharSprite s;
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.loadFailed, 1);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(CharSpriteTest, ShadowGraphicComesFromTheSystemDatabaseUnlessTheNumberIs255)
{
    // System database type 9 with one string item and three records; only record 2 names a file,
    // and page byte 2 below loads it.
    DbType type;
    type.slotCodes = {2000};
    type.records.assign(3, DbData{{}, {std::string()}});
    type.records[2].strings[0] = "Chara/shadow.png";
    SystemDatabase.types.assign(10, DbType{});
    SystemDatabase.types[9] = type;
    SetOption(5, 1);

    Game_Character none = Hero(4, 4);
    none.pageBytes = {255};
    CharSprite s;
    s.character = &none;
    CharSprite_LoadChipImage(s);
    // Page byte 255: no shadow is loaded, and the byte is still kept as preparedPageByte.
    EXPECT_EQ(s.shadowGraphic, -1);
    EXPECT_EQ(Cache.loads.size(), 1u);
    EXPECT_EQ(none.preparedPageByte, 255);

    Game_Character c = Hero(4, 4);
    c.pageBytes = {2};
    CharSprite t;
    t.character = &c;
    CharSprite_LoadChipImage(t);
    // The sheet again (found in the cache), then the shadow.
    ASSERT_EQ(Cache.loads.size(), 3u);
    EXPECT_EQ(Cache.loads[2].name, "Chara/shadow.png");
    EXPECT_EQ(Cache.loads[2].columns, 3);
    EXPECT_EQ(Cache.loads[2].rows, 4);
    EXPECT_EQ(t.shadowGraphic, 1);
    EXPECT_EQ(t.shadowCellsPerRow, 3);
    // shadow.png at 48 x 64 cut 3 x 4 gives 16 x 16 cells.
    EXPECT_EQ(t.shadowHalfWidth, 8);   // (48 / 3) / 2
    EXPECT_EQ(t.shadowHeight, 16);

    // Drawn stretched under the feet (80, 96) before the body: shadow cell 0 * 3 + 1 + 1.
    Calls.clear();
    CharSprite_Update(t);
    // Shadow cell 2 is 2002, stretched over x 72 to 88 and y 80 to 96 around the feet, and drawn
    // before the body.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}},
                                          {"Stretched", {72, 80, 88, 96, 2002, 1}},
                                          {"Graph", {64, 64, 1002, 1}}}));
    // Lifted by 40: a = min(4 * 8 / 5, 10) = 6, b = min(4, 5) = 4; the body rises by 40.
    c.heightOffset = 40;
    Calls.clear();
    CharSprite_Update(t);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}},
                                          {"Stretched", {78, 84, 82, 92, 2002, 1}},
                                          {"Graph", {64, 24, 1002, 1}}}));
}

// ---- cell choice ----

struct CellCase {
    // cellsPerRow is passed straight in; cell is the expected 1-based element.
    int layout;
    bool eightDir;
    int cellsPerRow;
    int direction;
    int pattern;
    bool walking;
    int cell;
};

TEST_F(CharSpriteTest, CellChoiceByFacingPatternAndWalking)
{
    // Elements are 1-based, row × cellsPerRow + column + 1, because element 0 is the whole image;
    // the facing picks the row, and on eight-direction sheets some facings add half a row to the
    // column.
    const CellCase cases[] = {
        {0, false, 3, 4, 2, false, 6},    // 1 x 3 + 2 + 1
        {0, false, 3, 8, 0, true, 10},    // 3 x 3 + 0 + 1
        {0, true, 6, 9, 1, false, 23},    // 3 x 6 + 3 + 1 + 1
        {0, true, 6, 1, 0, false, 4},     // row 0, h 3
        {0, true, 6, 7, 2, false, 18},    // row 2: 12 + 3 + 2 + 1
        {1, false, 4, 6, 0, false, 9},    // standing: 2 x 4 + 1
        {1, false, 4, 6, 1, true, 11},    // walking: 2 x 4 + 1 + 2
        {2, true, 12, 2, 0, true, 4},     // walking straight: + patterns
        {2, true, 12, 3, 1, true, 23},    // 12 + 6 + 12 / 4 + 1 + 1
        {2, true, 12, 8, 1, false, 38},   // standing: 36 + 0 + 1 + 1
    };
    for (const CellCase& k : cases) {
        Game_Character c = Hero(4, 4);
        c.eightDirGraphic = k.eightDir ? 1 : 0;
        c.direction = static_cast<std::int16_t>(k.direction);
        c.pattern = static_cast<std::int16_t>(k.pattern);
        // moving changes the chosen cell under layouts 1 and 2.
        c.moving = k.walking ? 1 : 0;
        const CharSpriteCells cells = CharSprite_ChooseCells(c, k.layout, k.cellsPerRow, 3, 3);
        EXPECT_EQ(cells.cell, k.cell) << "layout " << k.layout << " d " << k.direction << " p " << k.pattern;
    }
    // The draw switch counts as walking; the shadow cell uses its own row length.
    Game_Character c = Hero(4, 4);
    // drawSwitch alone, with moving still 0, picks the walking cell.
    c.drawSwitch = 1;
    c.direction = 4;
    c.pattern = 2;
    EXPECT_EQ(CharSprite_ChooseCells(c, 1, 4, 3, 3).cell, 4 + 2 + 2);
    // The shadow cell counts 3 per row: facing 4 is row 1, so 3 + 2 + 1 = 6, while the body's
    // walking cell on the 4-per-row sheet is 4 + 2 + 2 = 8.
    EXPECT_EQ(CharSprite_ChooseCells(c, 1, 4, 3, 3).shadowCell, 6);
}

TEST_F(CharSpriteTest, Facing4Pattern2OnAThreePatternSheetDrawsCell6AtItsFeet)
{
    Game_Character c = Hero(4, 4);
    c.direction = 4;
    c.pattern = 2;
    CharSprite s;
    CharSprite_Construct(s, &c);
    // Facing 4 is row 1, so 3 + 2 + 1 = 6; the feet are at (80, 96) and the depth is the feet's y.
    EXPECT_EQ(s.cell, 6);
    EXPECT_EQ(s.screenX, 80);
    EXPECT_EQ(s.screenY, 96);
    EXPECT_EQ(s.depth, 96);
    EXPECT_EQ(s.opacity, 255);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}, {"Graph", {64, 64, 1006, 1}}}));

    // A forced pattern within the entry's 13 elements wins; one beyond it does not.
    c.forcedPattern = 5;
    Calls.clear();
    CharSprite_Update(s);
    EXPECT_EQ(s.cell, 5);
    c.forcedPattern = 13;
    CharSprite_Update(s);
    EXPECT_EQ(s.cell, 6);
}

TEST_F(CharSpriteTest, SoftwarePathDrawsAnOpaqueCharacterInBlendMode1At254)
{
    // On the software path a fully opaque character is drawn in blend mode 1 at 254 instead of
    // mode 0 at 255.
    EngineSettings.softMode = 1;
    Game_Character c = Hero(4, 4);
    CharSprite s;
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.opacity, 254);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {1, 254}}, {"Graph", {64, 64, 1002, 1}}}));
}

TEST_F(CharSpriteTest, BlendModesMapToTheLibrarysModes)
{
    // Opaque normal blending maps to mode 0; lower opacity or a bush to mode 1, the bush taking a
    // third (255 / 3 = 85, 90 / 3 = 30); blend 1 maps to 2, 2 to 3, 3 to 11, and blend 4 sets
    // nothing.
    struct Row {
        int blend, opacity;
        bool bush;
        bool set;
        int mode, param;
    };
    const Row rows[] = {
        {0, 255, false, true, 0, 255}, {0, 200, false, true, 1, 200}, {0, 255, true, true, 1, 85},
        {1, 255, false, true, 2, 255}, {2, 90, true, true, 3, 30},    {3, 128, false, true, 11, 128},
        {4, 255, false, false, 0, 0},
    };
    for (const Row& r : rows) {
        int mode = 0;
        int param = 0;
        // Returns false when no mode is to be set; mode and param are then left unchecked.
        const bool set = CharSprite_LibraryBlend(r.blend, r.opacity, r.bush, mode, param);
        EXPECT_EQ(set, r.set) << r.blend;
        if (set) {
            EXPECT_EQ(mode, r.mode) << r.blend << " " << r.opacity;
            EXPECT_EQ(param, r.param) << r.blend << " " << r.opacity;
        }
    }
}

TEST_F(CharSpriteTest, AFadeToZeroDrawsNothingNotEvenTheBlendMode)
{
    Game_Character c = Hero(4, 4);
    // A fade towards 0 with no ticks left leaves opacity 0, and drawing stops before even the
    // blend mode.
    c.fadeTarget = -255;
    c.fadeStart = 0;
    c.fadeLeft = 0;
    c.fadeTicks = 30;
    CharSprite s;
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.opacity, 0);
    EXPECT_TRUE(Calls.empty());
    // Halfway through the fade: 255 - 255 + 255 * 15 / 30.
    c.fadeLeft = 15;
    CharSprite_Update(s);
    // The truncated half step gives 127, and partial opacity draws in mode 1.
    EXPECT_EQ(s.opacity, 127);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {1, 127}}, {"Graph", {64, 64, 1002, 1}}}));
}

TEST_F(CharSpriteTest, Zoom200AboutTheScreenCentreMovesX420To520AndDoublesTheCell)
{
    // Zoom focus (320, 240) at 200 percent: x 420 lies 100 right of the focus, doubled to 200, so
    // 520; y 240 is on the focus and stays.
    Map_Current().zoom[8] = 320;
    Map_Current().zoom[9] = 240;
    Map_Current().zoom[10] = 200;
    Game_Character c = Hero(4, 4);
    // drawX / 4 is the cell's left edge, so the feet are 16 further right.
    c.drawX = (420 - 16) * 4;   // screen x 420
    c.drawY = (240 - 32) * 4;   // screen y 240, depth 240
    CharSprite s;
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.screenX, 420);
    // X 520, Y 240; half width 32 and height 64.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}, {"Stretched", {488, 176, 552, 240, 1002, 1}}}));
}

TEST_F(CharSpriteTest, PixelScale2StretchesEveryCoordinate)
{
    // Scale 2 doubles position and size alike: the 64 to 96 cell becomes 128 to 192 on each axis.
    EngineSettings.pixelScale = 2;
    Game_Character c = Hero(4, 4);
    CharSprite s;
    CharSprite_Construct(s, &c);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}, {"Stretched", {128, 128, 192, 192, 1002, 1}}}));
}

TEST_F(CharSpriteTest, CullingAtTheLeftBound)
{
    // X + cell width = -T - 1 is culled; -T is drawn.
    Game_Character c = Hero(4, 4);
    // Feet at x -65 draw nothing past the blend mode; one pixel to the right, at -64, the cell is
    // drawn at -80.
    c.drawX = (-65 - 16) * 4;
    CharSprite s;
    CharSprite_Construct(s, &c);
    EXPECT_EQ(s.screenX, -65);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}}));
    c.drawX = (-64 - 16) * 4;
    Calls.clear();
    CharSprite_Update(s);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}, {"Graph", {-80, 64, 1002, 1}}}));
}

TEST_F(CharSpriteTest, OnTwoBushTilesTheBottom16PixelsDrawAtOneThirdOpacity)
{
    // Half-tile x 5 stands across tiles 2 and 3; the cells under its feet are row 2.
    SetTile(0, 2, 2, 1, 0x40);
    SetTile(0, 3, 2, 2, 0x40);
    Game_Character c = Hero(5, 4);
    CharSprite s;
    CharSprite_Construct(s, &c);
    // Cell 2 is cut from the whole image at x 32: its lower 16 rows (source y 16) go to y 80 in
    // mode 1 at 85, then the upper 16 rows go to y 64 at full opacity.
    ASSERT_TRUE(CharSprite_InBush(c));
    // Feet (96, 96); cell 2 is column 1, row 0 of the whole image (element 1000).
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {1, 85}},
                                          {"Part", {80, 80, 32, 16, 32, 16, 1000, 1, 0, 0}},
                                          {"Blend", {1, 255}},
                                          {"Part", {80, 64, 32, 0, 32, 16, 1000, 1, 0, 0}}}));

    // Jumping or lifted: drawn whole.
    c.jumpLeft = 1;
    c.jumpPeak = 1;
    EXPECT_FALSE(CharSprite_InBush(c));
    c.jumpLeft = 0;
    c.heightOffset = 1;
    EXPECT_FALSE(CharSprite_InBush(c));
    c.heightOffset = 0;

    // One bush tile only: no bush; a higher layer with both tiles decides first.
    SetTile(0, 3, 2, 2, 0);
    EXPECT_FALSE(CharSprite_InBush(c));
    // Layer 2 has both tiles flagged, so it decides before layer 0's single one and the character
    // is in a bush again.
    SetTile(2, 2, 2, 3, 0x40);
    SetTile(2, 3, 2, 4, 0x40);
    EXPECT_TRUE(CharSprite_InBush(c));
}

TEST_F(CharSpriteTest, ABushUnderZoomDrawsDerivedPartsStretchedAndReleasesThem)
{
    SetTile(0, 2, 2, 1, 0x40);
    SetTile(0, 3, 2, 2, 0x40);
    Map_Current().zoom[10] = 200;   // focus (0, 0)
    Game_Character c = Hero(5, 4);
    CharSprite s;
    // Each half is cut as a derived graph, stretched to 64 x 32 and disposed straight after its
    // draw, so no derived handle outlives the sprite's draw.
    CharSprite_Construct(s, &c);
    // X 192, Y 192, hw 32, ah 64, cw 64, ch 64: B = 192, the line at 192 - 32 = 160.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {1, 85}},
                                          {"Derive", {32, 16, 32, 16, 1000}},
                                          {"Stretched", {160, 160, 224, 192, 900001, 1}},
                                          {"Dispose", {900001}},
                                          {"Blend", {1, 255}},
                                          {"Derive", {32, 0, 32, 16, 1000}},
                                          {"Stretched", {160, 128, 224, 160, 900002, 1}},
                                          {"Dispose", {900002}}}));
}

TEST_F(CharSpriteTest, AFlashAddsAColourPassAndPutsTheToneBrightnessBack)
{
    // The tone's brightness, 255 - 55 = 200 for red and 255 for green and blue, is what the last
    // call puts back after the flash pass.
    SystemState.tone = {-55, 0, 10};
    Game_Character c = Hero(4, 4);
    // Red +100, green -100, blue 0; half the flash left: e1 = 500.
    c.flashColor = (200 << 16) | (0 << 8) | 100;
    c.flashTicks = 2;
    c.flashLeft = 1;
    CharSprite s;
    // The flash pass draws the same cell again in blend mode 2 with the flash's signed brightness.
    CharSprite_Construct(s, &c);
    // red trunc(2.55 x 50) = 127, green trunc(2.55 x -50) = -127, blue 0.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}},
                                          {"Bright", {255, 128, 255}},
                                          {"Graph", {64, 64, 1002, 1}},
                                          {"Blend", {2, 255}},
                                          {"Bright", {127, -127, 0}},
                                          {"Graph", {64, 64, 1002, 1}},
                                          {"Bright", {200, 255, 255}}}));
}

TEST_F(CharSpriteTest, MaskFlagOfTheCharacterSetsTheMaskUse)
{
    // With the scene's mask flag on, a character whose mask flag is 0 first turns mask use off;
    // with its flag at 2 no mask call is made.
    SceneServices.RtState_MaskFlag = [] { return 1; };
    Game_Character c = Hero(4, 4);
    c.maskFlag = 0;
    CharSprite s;
    CharSprite_Construct(s, &c);
    ASSERT_FALSE(Calls.empty());
    EXPECT_EQ(Calls[0], (Call{"Mask", {0}}));
    c.maskFlag = 2;
    Calls.clear();
    CharSprite_Update(s);
    EXPECT_EQ(Calls[0], (Call{"Blend", {0, 255}}));
}

TEST_F(CharSpriteTest, SceneListsFollowThePartyAndTheEventsAndRebuildAStaleSprite)
{
    // After this, Sprites_Reset builds a sprite for the player and for each map event.
    CharSprite_InstallServices();
    ASSERT_NE(SceneServices.Sprites_Reset, nullptr);
    Game_Player& player = Player_Get();
    player.graphicFile = "Chara/hero.png";
    player.chipLayout = 0;
    player.eightDirGraphic = 0;
    player.direction = 2;
    player.pattern = 1;
    player.drawX = 4 * 64;
    player.drawY = 4 * 64;
    MapState& map = Map_Current();
    map.events.resize(2);
    map.events[1].graphicFile = "Chara/hero.png";
    SceneServices.Sprites_Reset();
    // Code -10 is the player and event codes are their indices; 2 has no event yet and -16 has no
    // sprite.
    ASSERT_NE(CharSprite_ForCode(-10), nullptr);
    EXPECT_EQ(CharSprite_ForCode(-10)->character, &player);
    EXPECT_EQ(player.sprite, CharSprite_ForCode(-10));
    EXPECT_EQ(CharSprite_ForCode(1)->character, &map.events[1]);
    EXPECT_EQ(CharSprite_ForCode(2), nullptr);
    EXPECT_EQ(CharSprite_ForCode(-16), nullptr);

    Calls.clear();
    SceneServices.Sprite_Draw(-10);
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}, {"Graph", {64, 64, 1002, 1}}}));

    // The event list moved (a map change before the scene rebuilt its sprites).
    map.events.resize(3);
    map.events.shrink_to_fit();
    SceneServices.Sprite_Draw(1);
    EXPECT_EQ(CharSprite_ForCode(1)->character, &map.events[1]);
    // Event 2 has no record yet: one is made for it alone, and nothing else is drawn.
    map.events[2].graphicFile = "Chara/hero.png";
    map.events[2].drawX = 8 * 64;
    map.events[2].eightDirGraphic = 0;
    map.events[2].direction = 2;
    map.events[2].pattern = 1;
    Calls.clear();
    SceneServices.Sprite_Draw(2);
    ASSERT_NE(CharSprite_ForCode(2), nullptr);
    EXPECT_EQ(CharSprite_ForCode(2)->character, &map.events[2]);
    // Event 2's drawX 512 puts its feet at 144 and its left edge at 128; drawY 0 draws the cell at
    // y 0.
    EXPECT_EQ(Draws(), (std::vector<Call>{{"Blend", {0, 255}}, {"Graph", {128, 0, 1002, 1}}}));
    // Clears the events this test added before the fixture tears down.
    map.events.clear();
}

}  // namespace
