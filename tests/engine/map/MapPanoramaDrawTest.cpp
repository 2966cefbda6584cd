// The panorama drawn by the real library, started headless: a 640 x 480 image whose left
// half is red and right half blue, wrapped at an offset of 100 pixels, must show the
// image shifted right by 100 with its last 100 columns at the left edge.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "data/EngineSettings.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"
#include "map/MapPanorama.h"
#include "map/MapState.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

int TestImage = -1;

class MapPanoramaDrawTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        saved_ = EngineSettings;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        EngineSettings.softMode = 0;
        Map_Current() = MapState{};
        ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(InitializeLibrary(), 0);

        TestImage = MakeRenderTargetGraph(640, 480, 0);
        ASSERT_NE(TestImage, -1);
        ASSERT_EQ(ChangeDrawTarget(TestImage), 0);
        ChangeBlendMode(0, 255);
        RenderRectangle(0, 0, 320, 480, MakeScreenColorCode(255, 0, 0), 1);
        RenderRectangle(320, 0, 640, 480, MakeScreenColorCode(0, 0, 255), 1);
        ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);

        PanoramaGraphics.LoadGraphic = [](const std::string&, int& width, int& height) {
            width = 640;
            height = 480;
            return TestImage;
        };
        SystemState.panorama = {-2, 0, 0};
        SystemState.panoramaFile = "sky.png";
    }

    void TearDown() override
    {
        Panorama_ResetGraphics();
        SystemState.panorama = {-1, 0, 0};
        SystemState.panoramaFile.clear();
        Map_Current() = MapState{};
        EngineSettings = saved_;
        GraphicsRunTest::TearDown();
    }

    EngineSettingsRecord saved_;
};

TEST_F(MapPanoramaDrawTest, TheWrappedImageFillsTheScreen)
{
    std::array<std::int32_t, 12> block{};
    block[0] = block[1] = -1;
    // Loads the direct file and takes one scroll step (offset 0); then the offset is put
    // at 100 pixels.
    MapDraw_LoadPanoramaSettings(block.data());
    MapLayerState layer = MapLayer_Read(block.data());
    ASSERT_EQ(layer.graphic, TestImage);
    layer.offsetX = 800;
    MapLayer_Write(layer, block.data());

    RenderRectangle(0, 0, 640, 480, MakeScreenColorCode(0, 255, 0), 1);
    MapDraw_DrawPanorama(block.data());
    const std::size_t before = frames_.size();
    PresentBackBuffer();
    ASSERT_EQ(frames_.size(), before + 1);
    const graphics_run::Frame& frame = frames_.back();
    constexpr std::uint32_t Red = 0xFF0000;
    constexpr std::uint32_t Blue = 0x0000FF;
    // Screen x shows image x - 100, and image x + 540 left of 100.
    struct Probe {
        int x, y;
        std::uint32_t colour;
    };
    const Probe probes[] = {{0, 0, Blue},     {99, 479, Blue}, {100, 0, Red},   {419, 240, Red},
                            {420, 240, Blue}, {639, 0, Blue},  {639, 479, Blue}};
    for (const Probe& p : probes)
        EXPECT_EQ(frame.At(p.x, p.y), p.colour) << p.x << "," << p.y;
}

}  // namespace

namespace MD_FILE_LOCAL {

TEST_F(MapPanoramaDrawTest, TheLibraryLoaderRefusesMissingFilesAndNamesOutsideTheData)
{
    EngineSettings.dataFolderPath = "/nonexistent-panorama-data/";
    const PanoramaGraphicsCalls library = Panorama_LibraryGraphics();
    int width = 0;
    int height = 0;
    EXPECT_EQ(library.LoadGraphic("sky.png", width, height), -1);
    EXPECT_EQ(library.LoadGraphic("../sky.png", width, height), -1);
    Panorama_ReleaseImages();
}

}  // namespace
