// Character sprites drawn by the running library (headless, software screen): a chip
// sheet written as a PNG, loaded through a small cache of the test's own built on the
// library's loading and part derivation, and the presented frame read back. Every
// expected pixel is worked out by hand from the cell layout, the feet position and the
// blend arithmetic of a 32-bit screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "library/GraphicsRunSupport.h"
#include "library/ImageTestSupport.h"
#include "map/CharSprite.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

using graphics_run::Frame;

// The sheet: 3 patterns, 4 directions, cells of 8 x 12 pixels (24 x 48). Every cell is
// one colour made of full and empty channels only, so that it reads back exactly
// whatever the graph's pixel format; black is the transparent colour and is not used.
constexpr int CellW = 8;
constexpr int CellH = 12;
constexpr std::uint32_t CellColour[12] = {
    0xFF0000, 0x00FF00, 0x0000FF,   // row 0 (down): cells 1, 2, 3
    0xFFFF00, 0xFF00FF, 0x00FFFF,   // row 1 (left): cells 4, 5, 6
    0xFFFFFF, 0xFF0000, 0x00FF00,   // row 2
    0x0000FF, 0xFFFF00, 0xFF00FF,   // row 3
};

std::vector<std::uint8_t> SheetPng()
{
    image_test::PngDesc desc;
    desc.width = 3 * CellW;
    desc.height = 4 * CellH;
    desc.colorType = 2;
    desc.samples.resize(static_cast<std::size_t>(desc.width) * desc.height * 3);
    for (std::uint32_t y = 0; y < desc.height; ++y)
        for (std::uint32_t x = 0; x < desc.width; ++x) {
            const std::uint32_t c = CellColour[(y / CellH) * 3 + x / CellW];
            const std::size_t at = (static_cast<std::size_t>(y) * desc.width + x) * 3;
            desc.samples[at] = static_cast<std::uint16_t>((c >> 16) & 0xFF);
            desc.samples[at + 1] = static_cast<std::uint16_t>((c >> 8) & 0xFF);
            desc.samples[at + 2] = static_cast<std::uint16_t>(c & 0xFF);
        }
    return image_test::EncodePng(desc);
}

// The test's cache: one entry per file, the whole image and its parts.
struct TestCache {
    std::string folder;   // Windows path of the folder, with a trailing separator
    std::vector<std::string> names;
    std::vector<std::vector<int>> entries;
};
TestCache Cache;

int CacheLoad(int columns, int rows, int cellSize, const std::string& name)
{
    for (std::size_t i = 0; i < Cache.names.size(); ++i)
        if (Cache.names[i] == name)
            return static_cast<int>(i);
    const int graph = MdLib::LoadGraphFromFile((Cache.folder + name).c_str(), 0);
    if (graph == -1)
        return -1;
    int w = 0;
    int h = 0;
    MdLib::QueryGraphSize(graph, &w, &h);
    if (cellSize == 1) {
        columns = w / columns;
        rows = h / rows;
    }
    std::vector<int> entry{graph};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            entry.push_back(MdLib::DeriveSubGraph(c * (w / columns), r * (h / rows), w / columns, h / rows, graph));
    Cache.names.push_back(name);
    Cache.entries.push_back(entry);
    return static_cast<int>(Cache.entries.size() - 1);
}

int CacheCount(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < Cache.entries.size()
               ? static_cast<int>(Cache.entries[static_cast<std::size_t>(index)].size())
               : 0;
}

int CacheElement(int index, int element)
{
    return element >= 0 && element < CacheCount(index)
               ? Cache.entries[static_cast<std::size_t>(index)][static_cast<std::size_t>(element)]
               : -1;
}

class CharSpriteDrawnTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        savedSettings_ = EngineSettings;
        EngineSettings.softMode = 0;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        BasicGameData_SetDefaults(BasicGameData);
        BasicGameData.options[0] = 16;   // tile size 16: the bush line is 8 pixels up
        SystemState = GameSystemState{};
        Runtime.chipReloadFlag = 0;
        Scene_ResetServices();
        Ev_ResetServices();
        MapHooks_Reset();
        maptest::ResetCurrentMap(20, 15);

        const std::u16string folder = PathOf("");
        Cache = TestCache{};
        Cache.folder.assign(folder.begin(), folder.end());
        if (Cache.folder.empty() || (Cache.folder.back() != '\\' && Cache.folder.back() != '/'))
            Cache.folder += '\\';
        memory_test::WriteHostFile(folder_ / "hero.png", SheetPng());
        CharSpriteCache.Load = &CacheLoad;
        CharSpriteCache.ElementCount = &CacheCount;
        CharSpriteCache.Element = &CacheElement;

        ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
        ASSERT_EQ(MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK), 0);
    }

    void TearDown() override
    {
        CharSprite_ResetTables();
        Cache = TestCache{};
        Map_Current() = MapState{};
        BasicGameData_SetDefaults(BasicGameData);
        EngineSettings = savedSettings_;
        GraphicsRunTest::TearDown();
    }

    // A character on the sheet at half-tile (x, y): with tile size 16 its feet centre is
    // at (8x + 8, 8y + 16).
    static Game_Character Hero(std::int32_t x, std::int32_t y)
    {
        Game_Character c;
        c.characterId = 1;
        c.posX = x;
        c.posY = y;
        c.drawX = x * 32;
        c.drawY = y * 32;
        c.graphicFile = "hero.png";
        c.chipLayout = 0;
        c.eightDirGraphic = 0;
        c.pageBytes = {255};
        return c;
    }

    const Frame& DrawAndPresent(Game_Character& c)
    {
        MdLib::ChangeBlendMode(0, 255);
        MdLib::EraseDrawTarget();
        CharSprite s;
        CharSprite_Construct(s, &c);
        EXPECT_EQ(s.loadFailed, 0);
        const std::size_t before = frames_.size();
        MdLib::PresentBackBuffer();
        EXPECT_EQ(frames_.size(), before + 1);
        return frames_.back();
    }

    EngineSettingsRecord savedSettings_;
};

TEST_F(CharSpriteDrawnTest, Facing4Pattern2DrawsCell6AboveItsFeet)
{
    Game_Character c = Hero(10, 10);   // feet (88, 96)
    c.direction = 4;
    c.pattern = 2;
    const Frame& frame = DrawAndPresent(c);
    ASSERT_EQ(frame.width, 640);
    // Cell 6 (row 1, column 2) covers x 84..91 and y 84..95.
    for (int y = 84; y <= 95; ++y)
        for (int x = 84; x <= 91; ++x)
            ASSERT_EQ(frame.At(x, y), CellColour[5]) << x << "," << y;
    for (int y : {84, 90, 95}) {
        EXPECT_EQ(frame.At(83, y), 0u) << y;
        EXPECT_EQ(frame.At(92, y), 0u) << y;
    }
    for (int x : {84, 88, 91}) {
        EXPECT_EQ(frame.At(x, 83), 0u) << x;
        EXPECT_EQ(frame.At(x, 96), 0u) << x;
    }
}

TEST_F(CharSpriteDrawnTest, OnTwoBushTilesTheBottomHalfTileIsDrawnAtOneThirdOpacity)
{
    // Half-tile x 21 stands across tiles 10 and 11; under its feet is tile row 5.
    MapState& map = Map_Current();
    map.mapData.layers[0][10][5] = 1;
    map.mapData.layers[0][11][5] = 2;
    map.tileFlags[33] = 0x40;
    map.tileFlags[34] = 0x40;
    Game_Character c = Hero(21, 10);   // feet (176, 96), facing down, pattern 1: cell 2
    const Frame& frame = DrawAndPresent(c);
    // Cell 2 is green over x 172..179, y 84..95. The lower 8 rows blend at 255 / 3 = 85
    // over black: (0 x 171 + 255 x 85) >> 8 = 84. The upper 4 rows at 255 are copied.
    for (int x = 172; x <= 179; ++x) {
        for (int y = 84; y <= 87; ++y)
            ASSERT_EQ(frame.At(x, y), 0x00FF00u) << x << "," << y;
        for (int y = 88; y <= 95; ++y)
            ASSERT_EQ(frame.At(x, y), 0x005400u) << x << "," << y;
    }
    EXPECT_EQ(frame.At(171, 90), 0u);
    EXPECT_EQ(frame.At(180, 90), 0u);
    EXPECT_EQ(frame.At(176, 83), 0u);
    EXPECT_EQ(frame.At(176, 96), 0u);
}

}  // namespace
