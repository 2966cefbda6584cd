// Save files of a large game: 1,000,000 number variables (ten arrays of 100,000) and
// 10,000 string variables. Writing a save (serialising its snapshot, sealing and the safe
// write) is measured against writing its finished bytes through the same safe write, and
// reading a save back into its snapshot against one whole read of the same file; both
// baselines run in the same program. The empty write-back of pending snapshots, run once
// per frame, is counted in allocations.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "BenchSaveFolder.h"
#include "MdMemory.h"
#include "Win32Kernel.h"
#include "data/TextUtil.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"

namespace {

std::atomic<std::int64_t> Allocations{0};

constexpr int NumberArrays = 10;
constexpr std::size_t NumbersPerArray = 100000;
constexpr std::size_t Strings = 10000;

struct Game {
    std::filesystem::path folder;
    std::string fullName;
    std::vector<std::uint8_t> finished;   // the sealed file of the snapshot
    std::size_t fileSize = 0;
    void* libraryBlock = nullptr;

    Game()
    {
        folder = MakeSaveBenchFolder("mdsavebench");
        // A running game always holds library memory (window, graphs, fonts). Without a
        // live block the library's heap would give its unit back to the system after every
        // file handle a load opens and closes, and map it again for the next: a cost no
        // game pays.
        libraryBlock = MdLib::AllocMemoryBlock(64, __FILE__, __LINE__);

        VariableStore& store = Var_GameStore();
        store.arrays.assign(NumberArrays, {});
        for (int a = 0; a < NumberArrays; ++a) {
            store.arrays[static_cast<std::size_t>(a)].resize(NumbersPerArray);
            for (std::size_t i = 0; i < NumbersPerArray; ++i)
                store.arrays[static_cast<std::size_t>(a)][i] = static_cast<std::int32_t>(i * 7919 + a);
        }
        store.strings.assign(Strings, std::string());
        for (std::size_t i = 0; i < Strings; ++i)
            store.strings[i] = "string variable " + std::to_string(i) + " of the bench";

        fullName = Save_FullName(1, Save_DefaultBaseName);
        if (!Save_SaveToFile(1, Save_DefaultBaseName))
            std::abort();
        std::ifstream in(folder / "Save" / "SaveData01.sav", std::ios::binary);
        finished.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fileSize = finished.size();
    }
    ~Game()
    {
        MdLib::FreeMemoryBlock(libraryBlock);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Game& TheGame()
{
    static Game game;
    return game;
}

void BM_WriteSave(benchmark::State& state)
{
    Game& game = TheGame();
    for (auto _ : state) {
        if (!Save_WriteFile(false, game.fullName))
            state.SkipWithError("the save was not written");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(game.fileSize));
}
BENCHMARK(BM_WriteSave)->Unit(benchmark::kMillisecond);

void BM_WriteFinishedBytesBaseline(benchmark::State& state)
{
    Game& game = TheGame();
    for (auto _ : state) {
        if (!Save_WriteBytesSafely(false, game.fullName, game.finished, game.fileSize))
            state.SkipWithError("the bytes were not written");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(game.fileSize));
}
BENCHMARK(BM_WriteFinishedBytesBaseline)->Unit(benchmark::kMillisecond);

void BM_LoadSave(benchmark::State& state)
{
    Game& game = TheGame();
    Save_WriteBytesSafely(false, game.fullName, game.finished, game.fileSize);
    for (auto _ : state) {
        if (Save_ReadIntoSnapshot(game.fullName) != SaveReadResult::Loaded)
            state.SkipWithError("the save did not load");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(game.fileSize));
}
BENCHMARK(BM_LoadSave)->Unit(benchmark::kMillisecond);

void BM_WholeReadBaseline(benchmark::State& state)
{
    Game& game = TheGame();
    Save_WriteBytesSafely(false, game.fullName, game.finished, game.fileSize);
    const std::u16string wide = Str_Utf8ToWide(game.fullName.c_str());
    for (auto _ : state) {
        HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::vector<std::uint8_t> bytes(game.fileSize, 0);
        DWORD count = 0;
        if (file == INVALID_HANDLE_VALUE ||
            !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) || count != bytes.size())
            state.SkipWithError("the file was not read");
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(game.fileSize));
}
BENCHMARK(BM_WholeReadBaseline)->Unit(benchmark::kMillisecond);

void BM_EmptyFlushPending(benchmark::State& state)
{
    Snapshots.pending.clear();
    const std::int64_t before = Allocations.load();
    for (auto _ : state)
        Save_FlushPending();
    state.counters["allocations"] = static_cast<double>(Allocations.load() - before);
}
BENCHMARK(BM_EmptyFlushPending);

}  // namespace

// Kept out of line, with the deletes below: inlined, the malloc and free inside them would
// be taken for pairs mismatched with the new and delete expressions around them.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

BENCHMARK_MAIN();
