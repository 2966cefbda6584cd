// Standard MIDI files: the bytes after three leading ones are a .mid file image, handed to
// the MIDI module as the sound manager hands it (GGS4AddListFromMemory, which reads it
// with the module's SMF reader), its information read back (GGS4GetSmfInformation), then
// played from a start position through the synthesiser into the sound output's extra
// sources for a bounded number of frames, so that the merged events, the tempo map, the
// loop point and the system-exclusive bodies are all used. The leading bytes:
//   flags: bit 0 looped play, bit 1 a fade-in, bit 2 a pause and restart, bit 3 a fade-out;
//   the start position in tenths of a second; the key shift (a signed byte).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "GuruGuruSmf.h"
#include "Win32Kernel.h"
#include "Win32Sound.h"

namespace {

struct Module {
    GGS4OpenDeviceFn open = nullptr;
    GGS4PlayFn play = nullptr;
    GGS4StopFn stop = nullptr;
    GGS4PauseFn pause = nullptr;
    GGS4RestartFn restart = nullptr;
    GGS4GetPlayerStatusFn status = nullptr;
    GGS4AddListFromMemoryFn add = nullptr;
    GGS4ClearListFn clear = nullptr;
    GGS4GetSmfInformationFn info = nullptr;
};
Module M;

constexpr int BlockFrames = 512;
constexpr int Blocks = 8;

template <typename F>
void Find(HMODULE module, const char* name, F* out)
{
    *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    if (*out == nullptr) {
        std::fprintf(stderr, "fuzz_midi: the MIDI module has no %s\n", name);
        std::abort();
    }
}

void Render(int blocks)
{
    static std::vector<float> mix(static_cast<std::size_t>(BlockFrames) * 2);
    for (int i = 0; i < blocks; ++i) {
        std::fill(mix.begin(), mix.end(), 0.0f);
        Platform::Audio::MixExtraSources(mix.data(), BlockFrames);
    }
}

bool RunOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return true;
    const std::uint8_t flags = data[0];
    const int startMs = data[1] * 100;
    const int keyShift = static_cast<std::int8_t>(data[2]);
    const int key = 1;
    const int added = M.add(data + 3, static_cast<int>(size - 3), 1, key);
    static const bool print = std::getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        std::fprintf(stderr, "report add: %d\n", added);
    if (added != GGS4_OK)
        return true;
    GGS4SMFINFORMATION info{};
    M.info(&info, sizeof(info), key);
    if (print)
        std::fprintf(stderr, "report song: base %d, %d ticks, %d ms, loop %d ticks, %d ms\n", info.timeBase,
                     info.totalTick, info.totalTime, info.loopTick, info.loopTime);
    M.play((flags & 1) ? GGS4_PLAY_LOOP : 0, key, startMs, (flags & 2) ? 50 : 0, keyShift);
    Render(Blocks);
    if (flags & 4) {
        M.pause();
        Render(1);
        M.restart();
        Render(2);
    }
    if (flags & 8) {
        M.stop(20);
        Render(2);
    }
    GGS4PLAYERSTATUS status{};
    M.status(&status, sizeof(status));
    M.stop(0);
    M.clear();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    const std::u16string path = Platform::FromHostPath(fuzz::Folder() + "/GuruGuruSMF4.dll");
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "fuzz_midi: FluidSynth or the General MIDI soundfont did not start\n");
        std::abort();
    }
    Find(module, "GGS4OpenDevice", &M.open);
    Find(module, "GGS4Play", &M.play);
    Find(module, "GGS4Stop", &M.stop);
    Find(module, "GGS4Pause", &M.pause);
    Find(module, "GGS4Restart", &M.restart);
    Find(module, "GGS4GetPlayerStatus", &M.status);
    Find(module, "GGS4AddListFromMemory", &M.add);
    Find(module, "GGS4ClearList", &M.clear);
    Find(module, "GGS4GetSmfInformation", &M.info);
    if (M.open(-1, nullptr) != GGS4_OK) {
        std::fprintf(stderr, "fuzz_midi: the MIDI module found no output\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
