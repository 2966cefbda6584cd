// The demo's map frame on both back ends, in one run: the whole program plays the demo
// game (the field with its animated pond and flowers, the walker, the panorama, the sun
// picture and the greeting's framed message with its choice) headless through the
// runner, first on the software path, then on Direct3D 11 (the layer over OpenGL). The
// game keeps time on the runner's stepped clock, so no frame waits and none is skipped:
// the period between two presents is the whole cost of one update and its drawn frame
// (the scene's work, the drawing, the present and the runner's frame observer, which
// reads every Direct3D 11 frame back from the device).
//
// Each row makes one run and reports over its frames the mean, the median and the 99th
// percentile of the period and the processor time per frame; the Direct3D 11 row adds
// its mean against the software row's of the same run (`vs_software`). Where the only
// GL rasterises on the processor (llvmpipe), the device's frame is drawn by the CPU too,
// so the ratio is reported and has no goal there.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoGameDesc.h"
#include "HeadlessRunner.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "PlayableGameWriter.h"

namespace {

namespace fs = std::filesystem;

// Start-up presents a few screens of its own before the scene's first frame, and the
// first frames of the scene load the map's images and open the greeting: the measured
// frames come after these.
constexpr int kWarmupFrames = 40;
constexpr int kFrames = 300;

double Milliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The demo written once into a temporary folder for every row; removed at exit.
class DemoFolder {
public:
    DemoFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "mddemobench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            GameData::WritePlayableGame(path_, Demo::DemoGame());
        }
    }
    ~DemoFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

const DemoFolder& TheDemo()
{
    static const DemoFolder folder;
    return folder;
}

// The software row's mean period, for the Direct3D 11 row's ratio (0: not measured).
double softwareMeanMs = 0;

// arg 0: 0 software, 1 Direct3D 11.
void BM_DemoMapFrame(benchmark::State& state)
{
    const bool direct3D11 = state.range(0) != 0;
    if (TheDemo().Path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (auto _ : state) {
        std::vector<double> presentMs;
        std::vector<double> cpuMs;
        int apiType = -1;
        Headless::RunOptions options;
        options.gameFolder = TheDemo().Path();
        options.steppedClock = true;
        options.backEnd = direct3D11 ? Headless::BackEnd::Direct3D11 : Headless::BackEnd::Software;
        // kFrames + 1 presents give kFrames periods.
        options.frames = kWarmupFrames + kFrames + 1;
        options.onFrame = [&](int frame) {
            if (frame <= kWarmupFrames)
                return;
            presentMs.push_back(Milliseconds(CLOCK_MONOTONIC));
            cpuMs.push_back(Milliseconds(CLOCK_PROCESS_CPUTIME_ID));
            apiType = MdLib::GraphicsApiType;
        };
        const Headless::RunResult result = Headless::RunGame(options);
        if (result.exitStatus != 0 || result.framesPresented < options.frames || presentMs.size() < 2) {
            state.SkipWithError(("the demo ended with status " + std::to_string(result.exitStatus) + " after " +
                                 std::to_string(result.framesPresented) + " frames")
                                    .c_str());
            break;
        }
        // The library falls back to software when the device does not start: such a row
        // would compare the software path with itself.
        if (apiType != (direct3D11 ? 2 : 0)) {
            state.SkipWithError("the demo did not run on the back end asked for");
            break;
        }
        std::vector<double> periods;
        for (std::size_t i = 1; i < presentMs.size(); ++i)
            periods.push_back(presentMs[i] - presentMs[i - 1]);
        double sum = 0;
        for (double period : periods)
            sum += period;
        const double frames = static_cast<double>(periods.size());
        const double mean = sum / frames;
        std::sort(periods.begin(), periods.end());
        const auto p99 = static_cast<std::size_t>(std::ceil(0.99 * frames)) - 1;
        state.counters["frames"] = frames;
        state.counters["mean_ms"] = mean;
        state.counters["p50_ms"] = periods[periods.size() / 2];
        state.counters["p99_ms"] = periods[p99];
        state.counters["cpu_per_frame_ms"] = (cpuMs.back() - cpuMs.front()) / frames;
        if (!direct3D11)
            softwareMeanMs = mean;
        else if (softwareMeanMs > 0)
            state.counters["vs_software"] = mean / softwareMeanMs;
    }
}
// Software first: the Direct3D 11 row divides by its mean.
BENCHMARK(BM_DemoMapFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    // Each start takes the flag into its presents.
    MdLib::SetVSyncWaitFlag(0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
