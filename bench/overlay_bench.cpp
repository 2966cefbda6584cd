// The status overlay's cost per frame on the software path: 1,000 frames of a 640 x 480
// scene drawn by the library's software renderer (the back buffer cleared, a full-screen
// graph and forty alpha-blended boxes drawn, the back buffer presented), each with the
// overlay in test play with the detailed timing title (Dbg_DrawStatusOverlay, rebuilding
// the title on every fifth frame), against the same frames without it, in the same run.
// Goal: at most 2 % more time per frame with the overlay.
//
// This is its own program, beside interpreter_bench, because it needs the library and
// its software renderer started (StartEngineBench); the interpreter benchmarks run
// without them.

#include <benchmark/benchmark.h>

#include "BenchEngineStart.h"
#include "MdBaseImage.h"
#include "MdGraphicsDraw.h"
#include "data/EngineSettings.h"
#include "map/RuntimeState.h"
#include "services/DebugOverlay.h"

namespace {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int FramesPerRun = 1000;

int SceneGraph = -1;

void DrawFrame()
{
    MdLib::EraseDrawTarget();
    MdLib::ChangeBlendMode(0, 255);
    MdLib::RenderGraph(0, 0, SceneGraph, 0);
    MdLib::ChangeBlendMode(1, 128);
    for (int k = 0; k < 40; ++k)
        MdLib::RenderRectangle(k * 15, k * 10, k * 15 + 64, k * 10 + 48, MdLib::MakeScreenColorCode(200, 40 + k, 90),
                               1);
    MdLib::ChangeBlendMode(0, 255);
}

void RunFrames(benchmark::State& state, bool overlay, int testPlay = 1)
{
    EngineSettings.testPlay = testPlay;
    Runtime.titleMode = testPlay == 1 ? 1 : -10;
    DbgOverlay_Reset();
    for (auto _ : state) {
        for (int frame = 0; frame < FramesPerRun; ++frame) {
            Dbg_ClearOverlayMark();
            DrawFrame();
            if (overlay)
                Dbg_DrawStatusOverlay(1.0f);
            Dbg_UpdateFpsCounters(1);
            MdLib::PresentBackBuffer();
        }
    }
    // One iteration is 1,000 frames: its time in milliseconds reads as microseconds per frame.
}

void BM_FramesWithoutOverlay(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_FramesWithoutOverlay)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FramesWithOverlay(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_FramesWithOverlay)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// For comparison: outside test play with the game's title, which is set once.
void BM_FramesWithOverlayGameTitle(benchmark::State& state)
{
    RunFrames(state, true, 0);
}
BENCHMARK(BM_FramesWithOverlayGameTitle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    if (!StartEngineBench(&argc, argv, ScreenWidth, ScreenHeight))
        return 1;
    SceneGraph = MdLib::MakeRenderTargetGraph(ScreenWidth, ScreenHeight, 0);
    MdLib::ChangeDrawTarget(SceneGraph);
    MdLib::RenderRectangle(0, 0, ScreenWidth, ScreenHeight, MdLib::MakeScreenColorCode(30, 120, 60), 1);
    MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK);
    benchmark::RunSpecifiedBenchmarks();
    MdLib::ShutdownLibrary();
    benchmark::Shutdown();
    return 0;
}
