// The map on its hot paths.
//
// The step test of every map event on a crowded map. CanMove asks the tiles twice
// (start and target cell) and then scans every map event for one in the way; the
// baseline is the same number of Map_IsPassable pairs alone, so the ratio is the cost
// of the event scan.
//
// One drawn map frame on the software path: the scene's map drawing (the three tile
// passes interleaved with the characters) of a 640 x 480 view of a 20 x 15 map at T 32
// with three tile layers (ground, animated autotiles, upper tiles) and 40 walking-sheet
// characters, on the library started headless, images loaded from generated PNG files
// through the engine's graphic cache. The baseline, in the same run, is a plain copy of
// a 640 x 480 frame of 32-bit pixels.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchEngineStart.h"
#include "ImageWriter.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMemImg.h"
#include "MdSystem.h"
#include "app/AppInternal.h"
#include "app/GameScene.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "graphics/GraphicCache.h"
#include "map/CharSprite.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace {

namespace fs = std::filesystem;

constexpr int MapSide = 100;
constexpr int EventCount = 300;

void BuildMap()
{
    BasicGameData_SetDefaults(BasicGameData);
    MapState& map = Map_Current();
    map = MapState{};
    map.mapNumber = 1;
    map.mapData.header.width = MapSide;
    map.mapData.header.height = MapSide;
    MapData_ResizeLayers(map.mapData);
    map.tileFlags.assign(64, 0);
    map.events.reserve(EventCount);
    for (int i = 0; i < EventCount; ++i) {
        MapEventData record;
        record.id = i;
        // Spread over the map with a step that is prime to its side.
        record.x = (i * 37) % MapSide;
        record.y = (i * 53) % MapSide;
        map.events.emplace_back(1, record);
        Game_Event& e = map.events.back();
        e.through = 0;
        if (i % 2 == 0)
            e.pageGraphic = 1;
    }
    Player_Reset();
}

void BM_CanMoveEveryEvent(benchmark::State& state)
{
    BuildMap();
    MapState& map = Map_Current();
    for (auto _ : state) {
        int open = 0;
        for (const Game_Event& e : map.events)
            open += e.CanMove(e.posX, e.posY, 6) ? 1 : 0;
        benchmark::DoNotOptimize(open);
    }
    state.SetItemsProcessed(state.iterations() * EventCount);
}
BENCHMARK(BM_CanMoveEveryEvent);

void BM_IsPassablePairsBaseline(benchmark::State& state)
{
    BuildMap();
    MapState& map = Map_Current();
    for (auto _ : state) {
        int open = 0;
        for (const Game_Event& e : map.events)
            open += Map_IsPassable(e.posX, e.posY, 6, 1, 0) && Map_IsPassable(e.posX + 1, e.posY, 4, 1, 0) ? 1 : 0;
        benchmark::DoNotOptimize(open);
    }
    state.SetItemsProcessed(state.iterations() * EventCount);
}
BENCHMARK(BM_IsPassablePairsBaseline);

// ---- one drawn map frame ----

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int Tile = 32;
constexpr int DrawnMapWidth = 20;
constexpr int DrawnMapHeight = 15;
constexpr int CharacterCount = 40;

// The generated game's images, written once into a folder of their own.
std::string ImageFolder;

bool WriteImages()
{
    std::string pattern = (fs::temp_directory_path() / "mdmapbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    ImageFolder = pattern + "/";
    GameData::WritePng(ImageFolder + "base.png", GameData::MakeTileSetImage(Tile, 4));
    for (int i = 0; i < 3; ++i)
        GameData::WritePng(ImageFolder + "auto" + std::to_string(i) + ".png",
                           GameData::MakeAutotileImage(Tile, 3, 100u * static_cast<std::uint32_t>(i + 1)));
    GameData::WritePng(ImageFolder + "chara.png", GameData::MakeChipSheet(Tile, 48));
    return true;
}

// The scene's map: every cell ground (plain tiles 1 to 7), about a third of the cells an
// autotile of one of three animated images on layer 1 with a spread of patterns, every
// fifth cell an upper tile on layer 2 (half of them drawn above the characters); 40
// characters on the sheet, walking in all four directions, spread over the view.
void BuildDrawnMap()
{
    BasicGameData_SetDefaults(BasicGameData);
    // The bench's game has no system database, so its characters carry no shadow (the
    // shadow's file name is a database text; asking for it would report a missing type).
    if (BasicGameData.options.size() > 5)
        BasicGameData.options[5] = 0;
    EngineSettings.dataFolderPath = ImageFolder;
    EngineSettings.screenWidth = ScreenWidth;
    EngineSettings.screenHeight = ScreenHeight;
    EngineSettings.pixelScale = 1;
    EngineSettings.tileSize = Tile;
    EngineSettings.softMode = 1;
    SysState_Construct(SystemState);
    RtState_Construct(Runtime);
    Runtime.sceneIndex = 1;
    Gfx_ReleaseAllGraphics();

    MapState& map = Map_Current();
    map = MapState{};
    map.mapNumber = 1;
    map.mapData.header.width = DrawnMapWidth;
    map.mapData.header.height = DrawnMapHeight;
    MapData_ResizeLayers(map.mapData);
    map.tileFlags.assign(64, 0);
    map.tileFlags[32 + 12] = 0x10;   // upper tile 12 above the characters
    map.tileFlags[32 + 13] = 0x100;  // upper tile 13 in the characters' rows
    map.baseTileFile = "base.png";
    for (int i = 0; i < 3; ++i)
        map.autotileFiles[static_cast<std::size_t>(i)] = "auto" + std::to_string(i) + ".png";
    for (int x = 0; x < DrawnMapWidth; ++x)
        for (int y = 0; y < DrawnMapHeight; ++y) {
            const auto ux = static_cast<std::size_t>(x);
            const auto uy = static_cast<std::size_t>(y);
            map.mapData.layers[0][ux][uy] = 1 + (x + y) % 7;
            if ((x * 7 + y * 3) % 3 == 0) {
                const int k = 2 + (x + y) % 3;   // autotile files 0 to 2
                const int pattern = (x % 5) * 1000 + (y % 5) * 100 + ((x + y) % 5) * 10 + (x * y) % 5;
                map.mapData.layers[1][ux][uy] = k * 100000 + pattern;
            }
            if ((x + 2 * y) % 5 == 0)
                map.mapData.layers[2][ux][uy] = 12 + (x + y) % 2;
        }
    map.events.clear();
    map.events.reserve(CharacterCount);
    for (int i = 0; i < CharacterCount; ++i) {
        MapEventData record;
        record.id = i;
        record.x = (i * 7) % DrawnMapWidth;
        record.y = (i * 11) % DrawnMapHeight;
        map.events.emplace_back(1, record);
        Game_Event& e = map.events.back();
        e.graphicFile = "chara.png";
        e.pageGraphic = -1;
        e.chipLayout = 0;
        e.eightDirGraphic = 0;
        e.direction = static_cast<std::int16_t>(2 + 2 * (i % 4));
        e.pattern = static_cast<std::int16_t>(i % 3);
    }
    Player_Reset();

    MapDraw_Reset();
    CharSprite_ResetAll();
}

void BM_CopyFrameBaseline(benchmark::State& state)
{
    std::vector<std::uint32_t> source(static_cast<std::size_t>(ScreenWidth) * ScreenHeight);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint32_t>(i * 2654435761u);
    std::vector<std::uint32_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * 4);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrameBaseline)->Unit(benchmark::kMillisecond);

void BM_MapFrameSoftware(benchmark::State& state)
{
    if (ImageFolder.empty()) {
        state.SkipWithError("no image folder");
        return;
    }
    BuildDrawnMap();
    // The base image, three autotiles and the characters' sheet.
    if (GraphicCache.entries.size() != 5) {
        state.SkipWithError("the images did not load");
        return;
    }
    GameScene scene;
    MapState& map = Map_Current();
    // The frame reaches the screen: a black screen is covered by the ground tiles.
    MdLib::RenderRectangle(0, 0, ScreenWidth, ScreenHeight, MdLib::MakeScreenColorCode(0, 0, 0), 1);
    Scene_DrawMap(scene);
    if (MdLib::ScreenMemImg.pixels == nullptr ||
        reinterpret_cast<const std::uint32_t*>(MdLib::ScreenMemImg.pixels)[ScreenWidth / 2] == 0) {
        state.SkipWithError("the map was not drawn");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        // The animation counter moves on as in play: the autotiles change frames.
        map.animationCounter = frame;
        Scene_DrawMap(scene);
        ++frame;
    }
    const CharSprite* first = CharSprite_ForCode(0);
    if (first == nullptr || first->loadFailed != 0 || first->graphic < 0)
        state.SkipWithError("the character sheet did not load");
    state.counters["characters"] = CharacterCount;
}
BENCHMARK(BM_MapFrameSoftware)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!StartEngineBench(&argc, argv, ScreenWidth, ScreenHeight))
        return 1;
    const bool written = WriteImages();
    benchmark::RunSpecifiedBenchmarks();
    Gfx_ReleaseAllGraphics();
    MdLib::ShutdownLibrary();
    benchmark::Shutdown();
    if (written)
        fs::remove_all(ImageFolder);
    return written ? 0 : 1;
}
