// The sprites' answer to the map draw's row buckets, through the scene's own map draw: a
// character two tiles tall is still listed where a one-tile one in the same row is too
// far below the view, a map event showing a tile of the base tile image is drawn first
// (below the middle tile layer's rows), an event on top last, and the whole party with
// it once the player is on top.
//
// Worked by hand for T 32 on a 480-pixel screen and a 40-row map: 8 sub-rows of 4 pixels
// per tile; 15 view rows, so 17 rows to draw; a character standing in tile row r has its
// ground line at 32 × (r + 1) and sits in sub-row 8 × (r + 1). It is listed while
// 8 × (its cell height / 32 + 17) reaches that sub-row: row 18 (sub-row 152) needs a cell
// 64 pixels tall (8 × 19 = 152), a 32-pixel one reaches only 144. With the view's top at
// 0, the middle layer's row r follows the characters of sub-row 8 × (r + 1).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "MapTestSupport.h"
#include "app/GameScene.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "map/CharSprite.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

// Files by name with their pixel size; an entry per loaded file, cut as asked.
std::map<std::string, std::pair<int, int>> Files;
struct Entry {
    int width, height, columns, rows;
};
std::vector<std::pair<std::string, Entry>> Entries;

int Load(int columns, int rows, int cellSize, const std::string& name)
{
    for (std::size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].first == name)
            return static_cast<int>(i);
    const auto file = Files.find(name);
    if (file == Files.end())
        return -1;
    Entry e{file->second.first, file->second.second, columns, rows};
    if (cellSize == 1) {
        e.columns = e.width / columns;
        e.rows = e.height / rows;
    }
    Entries.push_back({name, e});
    return static_cast<int>(Entries.size() - 1);
}

int Count(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= Entries.size())
        return 0;
    const Entry& e = Entries[static_cast<std::size_t>(index)].second;
    return 1 + e.columns * e.rows;
}

int Element(int index, int element)
{
    return element < Count(index) ? 1000 * (index + 1) + element : -1;
}

// What the map draw asked for, in order: "e<k>" an event, "p" the player, "f<k>" a
// follower, "row <r>" a middle-layer row, "layer <n>" a whole layer.
std::vector<std::string> Order;

class CharSpriteBucketTest : public maptest::MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSettings_ = EngineSettings;
        savedSystem_ = SystemState;
        savedRuntime_ = Runtime;
        savedLibrary_ = SceneLibrary;
        savedEffects_ = EffectsGraphics;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        EngineSettings.tileSize = 32;
        EngineSettings.softMode = 0;
        SystemState = GameSystemState{};
        Runtime.chipReloadFlag = 0;
        Scene_ResetServices();
        Files = {{"Chara/hero.png", {96, 128}}, {"Chara/tall.png", {96, 256}}, {"Map/base.png", {256, 512}}};
        Entries.clear();
        Order.clear();
        CharSpriteCache.Load = &Load;
        CharSpriteCache.ElementCount = &Count;
        CharSpriteCache.Element = &Element;
        CharSpriteGraphicsCalls quiet{};
        quiet.ChangeBlendMode = [](int, int) { return 0; };
        quiet.ChangeDrawBright = [](int, int, int) { return 0; };
        quiet.RenderGraph = [](int, int, int, int) { return 0; };
        quiet.RenderGraphStretched = [](int, int, int, int, int, int) { return 0; };
        quiet.RenderGraphPart = [](int, int, int, int, int, int, int, int, int, int) { return 0; };
        quiet.DeriveSubGraph = [](int, int, int, int, int) { return 1; };
        quiet.DisposeGraph = [](int) { return 0; };
        quiet.SetMaskScreenUseFlag = [](int) { return 0; };
        quiet.QueryGraphSize = [](int graph, int* w, int* h) {
            const int index = graph / 1000 - 1;
            if (index < 0 || graph % 1000 >= Count(index))
                return -1;
            const Entry& e = Entries[static_cast<std::size_t>(index)].second;
            *w = graph % 1000 == 0 ? e.width : e.width / e.columns;
            *h = graph % 1000 == 0 ? e.height : e.height / e.rows;
            return 0;
        };
        CharSpriteGraphics = quiet;
        SceneLibraryCalls library{};
        library.ChangeDrawBright = [](int, int, int) { return 0; };
        library.ChangeBlendMode = [](int, int) { return 0; };
        library.ChangeDrawMode = [](int) { return 0; };
        library.SetMaskScreenUseFlag = [](int) { return 0; };
        SceneLibrary = library;
        EffectsGraphics = effectstest::Recorder();

        ResetMap(20, 40);
        Map_Current().baseTileFile = "Map/base.png";
        CharSprite_InstallServices();
        SceneServices.Sprite_Draw = [](int code) {
            if (code >= 0)
                Order.push_back("e" + std::to_string(code));
            else if (code == SceneCode_Player)
                Order.push_back("p");
            else
                Order.push_back("f" + std::to_string(SceneCode_Follower0 - code));
        };
        SceneServices.MapDraw_DrawTileLayer = [](int layer, int row) {
            Order.push_back(layer == 1 ? "row " + std::to_string(row) : "layer " + std::to_string(layer));
        };
    }

    void TearDown() override
    {
        Map_Current().events.clear();
        CharSprite_ResetTables();
        Scene_ResetServices();
        SceneLibrary = savedLibrary_;
        EffectsGraphics = savedEffects_;
        EngineSettings = savedSettings_;
        SystemState = savedSystem_;
        Runtime = savedRuntime_;
        effectstest::Calls.clear();
        MapFixture::TearDown();
    }

    // A character on a sheet of 3 patterns and 4 directions, standing at tile (x, y).
    static void Place(Game_Character& c, int x, int y, const char* file)
    {
        c.posX = 2 * x;
        c.posY = 2 * y;
        c.drawX = c.posX * 64;
        c.drawY = c.posY * 64;
        c.eightDirGraphic = 0;
        c.pageBytes = {255};
        c.ResolveChipFile(file);
    }

    static std::ptrdiff_t Where(const std::string& what)
    {
        const auto at = std::find(Order.begin(), Order.end(), what);
        return at == Order.end() ? -1 : at - Order.begin();
    }

    EngineSettingsRecord savedSettings_;
    GameSystemState savedSystem_;
    RuntimeState savedRuntime_;
    SceneLibraryCalls savedLibrary_;
    EffectsGraphicsCalls savedEffects_;
};

TEST_F(CharSpriteBucketTest, TallCharacterTileEventAndOnTopEventLandInTheirBuckets)
{
    Game_Player& player = Player_Get();
    Place(player, 2, 2, "Chara/hero.png");
    player.SyncFollowers();
    MapState& map = Map_Current();
    map.events.resize(5);
    for (std::size_t k = 0; k < map.events.size(); ++k)
        map.events[k].characterId = static_cast<std::int32_t>(k);
    Place(map.events[0], 5, 18, "Chara/tall.png");   // two tiles tall, far below
    Place(map.events[1], 6, 18, "Chara/hero.png");   // one tile tall, as far below
    Place(map.events[2], 3, 3, "");                  // shows tile 3 of the base image
    map.events[2].pageGraphic = 3;
    Place(map.events[3], 4, 1, "Chara/hero.png");    // on top
    map.events[3].onTop = 1;
    Place(map.events[4], 7, 2, "Chara/hero.png");
    SceneServices.Sprites_Reset();
    ASSERT_EQ(map.events[0].cellHeight, 64);
    ASSERT_EQ(map.events[1].cellHeight, 32);
    ASSERT_EQ(map.events[2].cellHeight, 32);

    // The entry itself: height from the loaded sheet, bucket from the flags.
    int height = 32;
    int bucket = 1;
    SceneServices.Sprite_BucketInfo(0, height, bucket);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(bucket, 1);
    SceneServices.Sprite_BucketInfo(2, height, bucket);
    EXPECT_EQ(bucket, 0);
    SceneServices.Sprite_BucketInfo(3, height, bucket);
    EXPECT_EQ(bucket, 2);
    height = 7;
    bucket = 5;
    SceneServices.Sprite_BucketInfo(9, height, bucket);   // no such event
    EXPECT_EQ(height, 7);
    EXPECT_EQ(bucket, 5);

    GameScene scene;
    Scene_DrawMap(scene);
    // Bucket 0 before any middle-layer row; the tall event listed, the short one not.
    EXPECT_EQ(Where("e2"), Where("layer 0") + 1);
    EXPECT_LT(Where("e2"), Where("row 0"));
    EXPECT_GE(Where("e0"), 0);
    EXPECT_EQ(Where("e1"), -1);
    // Bucket 1 by rows: event 4 and the party (row 2, sub-row 24) between rows 1 and 2;
    // the tall event (row 18) after row 17.
    EXPECT_EQ(Where("e4") + 1, Where("f4"));
    EXPECT_EQ(Where("p"), Where("f0") + 1);
    EXPECT_EQ(Where("p") + 1, Where("row 2"));
    EXPECT_EQ(Where("row 1") + 1, Where("e4"));
    EXPECT_EQ(Where("row 17") + 1, Where("e0"));
    // Bucket 2 last, then the upper layer.
    EXPECT_EQ(Where("e3") + 1, Where("layer 2"));
    EXPECT_GT(Where("e3"), Where("e0"));

    // The player on top takes the whole party into bucket 2, ordered by rows with the
    // event on top: that event (row 1) first, then followers 4 to 0 and the player.
    player.onTop = 1;
    Order.clear();
    Scene_DrawMap(scene);
    ASSERT_GE(Order.size(), 8u);
    const std::vector<std::string> tail(Order.end() - 8, Order.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"e3", "f4", "f3", "f2", "f1", "f0", "p", "layer 2"}));
    EXPECT_LT(Where("row 2"), Where("f4"));
}

}  // namespace
