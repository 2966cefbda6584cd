// Single values read from a loaded save: 10,000 Save_ReadSaveVariable of one slot against
// 10,000 Var_GetInt on the running store, in the same program. The read of a save adds
// the choice of its snapshot (its name and the store's look-up) to the variable store's
// own read; two slots read in turn show that choice made afresh on every call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "BenchSaveFolder.h"
#include "data/Database.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"
#include "services/SaveValue.h"

namespace {

constexpr int Reads = 10000;
constexpr std::int32_t Variables = 100;
constexpr std::int32_t FirstNormal = 2000000;

struct Game {
    std::filesystem::path folder;
    const std::string baseName = Save_DefaultBaseName;

    Game()
    {
        folder = MakeSaveBenchFolder("mdsavevaluebench");
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(Variables, DbData{});
        Var_GameStore() = VariableStore(&SystemState);
        for (std::int32_t i = 0; i < Variables; ++i)
            Var_SetInt(FirstNormal + i, i * 3);
        if (!Save_SaveToFile(1, baseName) || !Save_SaveToFile(2, baseName))
            std::abort();
        SnapStore_Reset();
        // Both slots loaded into the store before anything is measured.
        if (Save_ReadSaveVariable(1, FirstNormal + 1, baseName) != 3 ||
            Save_ReadSaveVariable(2, FirstNormal + 1, baseName) != 3)
            std::abort();
    }
    ~Game()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Game& TheGame()
{
    static Game game;
    return game;
}

void BM_GetIntBaseline(benchmark::State& state)
{
    TheGame();
    VariableStore& store = Var_GameStore();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < Reads; ++i)
            sum += Var_GetInt(store, FirstNormal + i % Variables);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Reads);
}
BENCHMARK(BM_GetIntBaseline)->Unit(benchmark::kMicrosecond);

void BM_ReadSaveVariable(benchmark::State& state)
{
    Game& game = TheGame();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < Reads; ++i)
            sum += Save_ReadSaveVariable(1, FirstNormal + i % Variables, game.baseName);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Reads);
}
BENCHMARK(BM_ReadSaveVariable)->Unit(benchmark::kMicrosecond);

void BM_ReadSaveVariableTwoSlotsInTurn(benchmark::State& state)
{
    Game& game = TheGame();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < Reads; ++i)
            sum += Save_ReadSaveVariable(1 + i % 2, FirstNormal + i % Variables, game.baseName);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Reads);
}
BENCHMARK(BM_ReadSaveVariableTwoSlotsInTurn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
