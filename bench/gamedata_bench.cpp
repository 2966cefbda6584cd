// Game data files: descrambling a body with its check sum (at each level the CPU runs:
// scalar 0, SSE2 1, AVX2 2), and loading a 500 x 500 map with 1,000 events. Each is
// measured against a baseline in the same run: a plain byte sum over the same buffer for
// the descrambler, and reading the same map file whole (no parsing) for the map loader.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EventDataWriter.h"
#include "MdBase.h"
#include "data/DataFile.h"
#include "data/DataFileScramble.h"
#include "data/EngineSettings.h"
#include "data/MapData.h"

namespace {

constexpr std::size_t kBodyBytes = 4 << 20;

std::vector<std::uint8_t>& Body()
{
    static std::vector<std::uint8_t> body = [] {
        std::vector<std::uint8_t> bytes(kBodyBytes);
        std::uint32_t x = 12345;
        for (std::uint8_t& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return bytes;
    }();
    return body;
}

void BM_ByteSumBaseline(benchmark::State& state)
{
    std::vector<std::uint8_t>& body = Body();
    for (auto _ : state) {
        unsigned sum = 0;
        for (std::uint8_t b : body)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_ByteSumBaseline);

void BM_DescrambleAndCheck(benchmark::State& state)
{
    std::vector<std::uint8_t>& body = Body();
    const std::uint8_t seeds[3] = {3, 0, 7};
    DataFile_ScrambleForceLevel(static_cast<ScrambleLevel>(state.range(0)));
    if (DataFile_ScrambleCurrentLevel() != static_cast<ScrambleLevel>(state.range(0)))
        state.SkipWithError("this CPU does not run the level");
    for (auto _ : state) {
        // Descramble, then the check form; scrambling back keeps the input the same for
        // the next round, so every round does the same work (two descrambles).
        std::uint8_t sum = 0;
        File_ScrambleBody(body.data(), 0, static_cast<std::int64_t>(body.size()), 3, seeds, -3, &sum, "bench");
        File_ScrambleBody(body.data(), 0, static_cast<std::int64_t>(body.size()), 3, seeds, 0, nullptr, "bench");
        File_ScrambleBody(body.data(), 0, static_cast<std::int64_t>(body.size()), 0, nullptr, 3, &sum, "bench");
        benchmark::DoNotOptimize(body.data());
    }
    // Two scrambling rounds over the body per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            static_cast<std::int64_t>(body.size()));
    DataFile_ScrambleForceLevel(DataFile_ScrambleBestLevel());
}
BENCHMARK(BM_DescrambleAndCheck)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// A game folder with one scrambled 500 x 500 map of 1,000 events, written once.
struct MapFolder {
    std::string folder;
    std::string mapName = "MapData/Big.mps";
    std::size_t fileBytes = 0;

    MapFolder()
    {
        MdLib::SetCharCodeFormatPublic(65001);
        std::string pattern = (std::filesystem::temp_directory_path() / "mdbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        GameData::MapDesc map;
        map.file.scrambled = true;
        map.file.seeds = {3, 0, 7};
        map.title = "大きな町";
        map.width = 500;
        map.height = 500;
        for (auto& layer : map.layers) {
            layer.resize(500 * 500);
            for (std::size_t i = 0; i < layer.size(); ++i)
                layer[i] = static_cast<std::int32_t>(i % 4096);
        }
        for (int i = 0; i < 1000; ++i) {
            GameData::EventDesc event;
            event.id = (i * 7919) % 1000;   // not in order: the loader sorts them
            event.name = "Event" + std::to_string(i);
            event.x = i % 500;
            event.y = i / 2;
            GameData::PageDesc page;
            GameData::CommandDesc text;
            text.args = {101};
            text.strings = {"町の人「こんにちは！」"};
            GameData::CommandDesc set;
            set.args = {121, 2000000 + i, 0, 1, 0x100};
            page.commands = {text, set, GameData::CommandDesc{}};
            page.route.commands = {{1, {}, ""}, {2, {}, ""}};
            event.pages = {page, page};
            map.events.push_back(event);
        }
        GameData::GameFolderDesc game;
        game.maps = {{mapName, map}};
        GameData::WriteGameFolder(folder, game);
        EngineSettings.dataFolderPath = folder + "/Data/";
        fileBytes = std::filesystem::file_size(EngineSettings.dataFolderPath + mapName);
    }
    ~MapFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

MapFolder& Folder()
{
    static MapFolder folder;
    return folder;
}

void BM_ReadMapFileBaseline(benchmark::State& state)
{
    MapFolder& folder = Folder();
    const std::string path = EngineSettings.dataFolderPath + folder.mapName;
    std::vector<std::uint8_t> storage;
    for (auto _ : state) {
        if (DataFile_ReadWhole(path, storage) != DataFileLoadResult::Ok)
            state.SkipWithError("cannot read the map");
        DataFileCursor.Detach();
        benchmark::DoNotOptimize(storage.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(folder.fileBytes));
}
BENCHMARK(BM_ReadMapFileBaseline)->Unit(benchmark::kMillisecond);

void BM_LoadMap500x500With1000Events(benchmark::State& state)
{
    MapFolder& folder = Folder();
    MapData map;
    for (auto _ : state) {
        if (!MapData_LoadFile(map, folder.mapName))
            state.SkipWithError("the map did not load");
        benchmark::DoNotOptimize(map.events.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(folder.fileBytes));
}
BENCHMARK(BM_LoadMap500x500With1000Events)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
