// The step test of every map event on a crowded map. CanMove asks the tiles twice
// (start and target cell) and then scans every map event for one in the way; the
// baseline is the same number of Map_IsPassable pairs alone, so the ratio is the cost
// of the event scan.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/BasicGameData.h"
#include "map/Game_Player.h"
#include "map/MapState.h"

namespace {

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

}  // namespace

BENCHMARK_MAIN();
