// The frame loop's pacing and cost: the whole program runs an empty scene (one empty map,
// no events) headless at 60 and at 30 frames per second (frameUnits 1 and 2), and reports
// over 300 frame periods the mean, the median and the 99th percentile of the period
// between presents against the ideal 16.6 and 33.2 ms, and the processor time per frame
// (of the whole process and of the main thread).
// The same scene runs on Direct3D 11 too (the runner's backEnd d3d11, the layer over
// OpenGL, each frame read back by the runner's observer) at frameUnits 1, after the
// software rows: its `vs_software_ms` is its mean period less the software row's of the
// same run (goal: within 0.2 ms), its `api` the back end the library ran on (2).
// The baseline, in the same run, is a bare present loop: the same 640 x 480 frame
// uploaded and presented through SDL's software renderer, read back as the runner's
// observer reads every frame, and paced to the same period by sleeping to absolute
// deadlines.
//
// BM_WaitSpinMargin measures the frame wait's spin margin: 300 waits of 17 ms in a row,
// back to back, with each margin in turn; the period between the waits' returns is the
// wait's own accuracy (ideal 17 ms). Run it on a loaded machine to choose the margin, e.g.
//   taskset -c 0,1 sh -c 'yes >/dev/null' & (twice), then
//   taskset -c 0,1 frame_bench --benchmark_filter=WaitSpinMargin
//
// Each benchmark makes one run of 300 frames (the measure is the distribution over the
// frames, not an iteration time); the results are counters in milliseconds.

#include <benchmark/benchmark.h>
#include <SDL.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessRunner.h"
#include "MdGraphics.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdSystemWin.h"
#include "MdWindow.h"
#include "PlayableGameWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 300;
// The library's start presents a few frames of its own (the first paint, the cleared
// screens) and start-up waits in between: the game's frames are measured after these.
constexpr int kWarmupFrames = 60;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Processor time of the whole process (every thread: the mixer, the loaders) and of the
// calling thread (the presents run on the game's main thread).
double CpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Present times and processor times of frames 1 to n, turned into the counters.
struct FrameTimes {
    std::vector<double> presentMs;
    std::vector<double> cpuMs;
    std::vector<double> threadCpuMs;

    void Record()
    {
        presentMs.push_back(NowMs());
        cpuMs.push_back(CpuMs(CLOCK_PROCESS_CPUTIME_ID));
        threadCpuMs.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID));
    }

    void Report(benchmark::State& state, double idealMs) const
    {
        if (presentMs.size() < 2) {
            state.SkipWithError("fewer than two frames were presented");
            return;
        }
        std::vector<double> periods;
        for (std::size_t i = 1; i < presentMs.size(); ++i)
            periods.push_back(presentMs[i] - presentMs[i - 1]);
        double sum = 0;
        for (double period : periods)
            sum += period;
        std::vector<double> sorted = periods;
        std::sort(sorted.begin(), sorted.end());
        const auto p99 = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(sorted.size()))) - 1;
        const double frames = static_cast<double>(periods.size());
        state.counters["frames"] = static_cast<double>(presentMs.size());
        state.counters["ideal_ms"] = idealMs;
        state.counters["mean_ms"] = sum / frames;
        state.counters["p50_ms"] = sorted[sorted.size() / 2];
        state.counters["p99_ms"] = sorted[p99];
        state.counters["max_ms"] = sorted.back();
        state.counters["cpu_per_frame_ms"] = (cpuMs.back() - cpuMs.front()) / frames;
        state.counters["main_cpu_per_frame_ms"] = (threadCpuMs.back() - threadCpuMs.front()) / frames;
    }
};

// The software rows' mean periods by frameUnits, for the Direct3D 11 rows (0: not run).
double softwareMeanMs[3] = {0, 0, 0};

// The whole program on an empty scene at 60 / frameUnits frames per second: arg 0
// frameUnits, arg 1 the back end (0 software, 1 Direct3D 11).
void BM_GameEmptyScene(benchmark::State& state)
{
    const int frameUnits = static_cast<int>(state.range(0));
    const bool direct3D11 = state.range(1) != 0;
    std::string pattern = (fs::temp_directory_path() / "mdframebench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.options[4] = static_cast<std::uint8_t>(60 / frameUnits);
    GameData::WritePlayableGame(pattern, game);

    for (auto _ : state) {
        FrameTimes times;
        int apiType = -1;
        Headless::RunOptions options;
        options.gameFolder = pattern;
        options.backEnd = direct3D11 ? Headless::BackEnd::Direct3D11 : Headless::BackEnd::Software;
        // kFrames + 1 presents give kFrames periods.
        options.frames = kWarmupFrames + kFrames + 1;
        options.onFrame = [&times, &apiType](int frame) {
            if (frame > kWarmupFrames) {
                times.Record();
                apiType = MdLib::GraphicsApiType;
            }
        };
        const Headless::RunResult result = Headless::RunGame(options);
        if (result.exitStatus != 0 || result.framesPresented < options.frames) {
            state.SkipWithError(("the program ended with status " + std::to_string(result.exitStatus) + " after " +
                                 std::to_string(result.framesPresented) + " frames")
                                    .c_str());
            break;
        }
        // The library falls back to software when the device does not start: such a
        // row would compare the software path with itself.
        if (apiType != (direct3D11 ? 2 : 0)) {
            state.SkipWithError("the program did not run on the back end asked for");
            break;
        }
        times.Report(state, 16.6 * frameUnits);
        state.counters["api"] = apiType;
        const double mean = state.counters["mean_ms"];
        if (!direct3D11)
            softwareMeanMs[frameUnits] = mean;
        else if (softwareMeanMs[frameUnits] > 0)
            state.counters["vs_software_ms"] = mean - softwareMeanMs[frameUnits];
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}
// The software rows first: the Direct3D 11 row compares with them.
BENCHMARK(BM_GameEmptyScene)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// The bare present loop, paced to the same period.
void BM_BarePresentLoop(benchmark::State& state)
{
    const int frameUnits = static_cast<int>(state.range(0));
    const double periodMs = 16.6 * frameUnits;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("SDL video unavailable");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                                   SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                               : nullptr;
    if (texture == nullptr) {
        state.SkipWithError("SDL renderer unavailable");
    } else {
        std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight, 0x00204060u);
        std::vector<std::uint32_t> readBack(frame.size());
        for (auto _ : state) {
            FrameTimes times;
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            const long periodNs = static_cast<long>(periodMs * 1e6);
            for (int i = 0; i <= kFrames; ++i) {
                SDL_UpdateTexture(texture, nullptr, frame.data(), kWidth * 4);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, readBack.data(), kWidth * 4);
                times.Record();
                SDL_RenderPresent(renderer);
                // Sleep to the next deadline (absolute, so that the periods do not drift).
                deadline.tv_nsec += periodNs;
                while (deadline.tv_nsec >= 1000000000L) {
                    deadline.tv_nsec -= 1000000000L;
                    ++deadline.tv_sec;
                }
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
                }
            }
            times.Report(state, periodMs);
        }
    }
    if (texture != nullptr)
        SDL_DestroyTexture(texture);
    if (renderer != nullptr)
        SDL_DestroyRenderer(renderer);
    if (window != nullptr)
        SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_BarePresentLoop)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The frame wait alone, with the spin margin in microseconds of the argument (the
// platform's own margin is reported as `platform_margin_us`).
void BM_WaitSpinMargin(benchmark::State& state)
{
    constexpr int kWaitMs = 17;
    const int marginUs = static_cast<int>(state.range(0));
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    MdLib::SetLogOutputFlag(0);
    MdLib::SetWindowModeFlag(1);
    if (MdLib::InitializeLibrary() != 0) {
        state.SkipWithError("the library did not start");
        return;
    }
    for (auto _ : state) {
        FrameTimes times;
        times.Record();
        for (int i = 0; i < kFrames; ++i) {
            MdLib::WaitWithSpinMargin(kWaitMs, marginUs);
            times.Record();
        }
        times.Report(state, kWaitMs);
    }
    state.counters["margin_us"] = marginUs;
    state.counters["platform_margin_us"] = MdLib::kWaitSpinMarginMicroseconds;
    MdLib::ShutdownLibrary();
}
BENCHMARK(BM_WaitSpinMargin)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Arg(300)
    ->Arg(500)
    ->Arg(800)
    ->Arg(1000)
    ->Arg(1100)
    ->Arg(1200)
    ->Arg(1300)
    ->Arg(1500)
    ->Arg(2000)
    ->Arg(4000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
