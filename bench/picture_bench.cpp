// The picture band on its hot path: 200 pictures of 64 x 64 at half opacity in the alpha
// blend (library blend mode 1), drawn every frame through PicList_DrawLayer on the library
// started headless (software screen 640 x 480, 32 bits). Each picture is laid out (pairs,
// effect terms, culling), its draw state set and restored, and drawn through the front
// end's stretched draw.
//
// The baseline, in the same run, draws the same 200 images at the same places with
// SoftDrawImage alone in the same blend mode and parameter, so the ratio is the cost of
// the layout, the draw state and the front end on top of the blit itself.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchEngineStart.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"
#include "MdSystem.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "picture/Picture.h"
#include "picture/PictureDraw.h"

namespace {

constexpr int Count = 200;
constexpr int Size = 64;
constexpr int Opacity = 128;

struct Place {
    int x;
    int y;
};

struct Scene {
    int graph = -1;
    std::vector<Place> places;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void SetUpScene()
{
    Scene& scene = TheScene();
    scene.graph = MdLib::MakeBlankGraph(Size, Size, 0);
    MdLib::MEMIMG* pixels = MdLib::GetGraphMemImg(MdLib::GetGraphRecord(scene.graph));
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            const std::uint32_t v = 0x00402010u + static_cast<std::uint32_t>(x * 3 + y * 2);
            std::memcpy(pixels->pixels + static_cast<std::ptrdiff_t>(y) * pixels->block->pitch + x * 4, &v, 4);
        }
    std::uint32_t s = 7;
    for (int i = 0; i < Count; ++i) {
        s = s * 214013u + 2531011u;
        const int x = static_cast<int>((s >> 8) % (640 - Size));
        s = s * 214013u + 2531011u;
        const int y = static_cast<int>((s >> 8) % (480 - Size));
        scene.places.push_back({x, y});
    }

    BasicGameData_SetDefaults(BasicGameData);
    EngineSettings.pixelScale = 1;
    EngineSettings.screenWidth = 640;
    EngineSettings.screenHeight = 480;
    EngineSettings.softMode = 1;
    Pictures = PictureList{};
    for (int i = 0; i < Count; ++i) {
        Picture p;
        Picture_Construct(p);
        p.id = i;
        p.unshown = 0;
        p.image = scene.graph;
        p.parts = {scene.graph};
        p.targetX = p.startX = scene.places[static_cast<std::size_t>(i)].x;
        p.targetY = p.startY = scene.places[static_cast<std::size_t>(i)].y;
        p.partWidth = p.startPartWidth = Size;
        p.partHeight = p.startPartHeight = Size;
        p.opacity = p.startOpacity = Opacity;
        p.blend = 0;
        p.framesTotal = 1;
        Pictures.pictures.push_back(std::move(p));
    }
}

void BM_SoftDrawImageAlone(benchmark::State& state)
{
    Scene& scene = TheScene();
    MdLib::MEMIMG* screen = MdLib::GetSoftwareDrawTargetImage();
    const MdLib::MEMIMG* image = MdLib::GetGraphMemImg(MdLib::GetGraphRecord(scene.graph));
    if (screen == nullptr || image == nullptr) {
        state.SkipWithError("no software screen");
        return;
    }
    MdLib::ChangeBlendMode(1, Opacity);
    for (auto _ : state) {
        for (const Place& p : scene.places)
            MdLib::SoftDrawImage(screen, image, p.x, p.y, 1, nullptr);
        benchmark::ClobberMemory();
    }
    MdLib::ChangeBlendMode(0, 255);
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_SoftDrawImageAlone)->Unit(benchmark::kMicrosecond);

void BM_PictureBand(benchmark::State& state)
{
    for (auto _ : state) {
        PicList_DrawLayer(0);
        benchmark::ClobberMemory();
    }
    if (Pictures.pictures.front().drawnOpacity != Opacity)
        state.SkipWithError("the pictures were not drawn");
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_PictureBand)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!StartEngineBench(&argc, argv, 640, 480))
        return 1;
    SetUpScene();
    benchmark::RunSpecifiedBenchmarks();
    Pictures = PictureList{};
    MdLib::ShutdownLibrary();
    benchmark::Shutdown();
    return 0;
}
