// The engine's graphics restore on a running library: after a device loss (run by the
// library's restore as its installed routine) the cached handles keep their values and get
// their pixels back; after a screen-mode change they are new; the panorama and fog layers
// show their images again after either; a missing file is reported and the later steps
// still run; the transition keeps its kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MdGraphRestore.h"
#include "MdHandle.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "app/GameScene.h"
#include "app/GraphicsRestore.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/picture/DataImageTestSupport.h"
#include "graphics/GraphicCache.h"
#include "map/GameSystemState.h"
#include "map/MapPanorama.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace {

using data_image_test::Reports;

// The steps that run through the scene's entries, in the order they ran.
std::vector<std::string>& Steps()
{
    static std::vector<std::string> steps;
    return steps;
}

void WatchSteps()
{
    Steps().clear();
    SceneServices.ChoiceWin_LoadImages = [] { Steps().push_back("choice"); };
    SceneServices.MsgWin_LoadImages = [] { Steps().push_back("message"); };
    SceneServices.Txt_LoadIcons = [] { Steps().push_back("icons"); };
    SceneServices.PicList_ReloadImages = [](int mode) { Steps().push_back("pictures " + std::to_string(mode)); };
}

bool IsLive(int handle)
{
    int width = 0;
    int height = 0;
    return MdLib::QueryGraphSize(handle, &width, &height) == 0;
}

// The pixel the test images have at (x, y): (x, y, blue).
std::uint32_t PixelOf(int handle, int x, int y)
{
    if (MdLib::ChangeDrawTarget(handle) != 0)
        return 0xDEADBEEF;
    const std::uint32_t pixel = static_cast<std::uint32_t>(MdLib::ReadDrawTargetPixel(x, y)) & 0xFFFFFF;
    MdLib::ChangeDrawTarget(-2);
    return pixel;
}

class GraphicsRestoreTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        savedRuntime_ = Runtime;
        Runtime = RuntimeState{};
        MapDrawer.tileFlagsChanged = false;
        gameFolder_ = folder_ / "game";
        std::filesystem::create_directories(gameFolder_);
        EngineSettings.exeFolder = Utf8(Platform::FromHostPath(gameFolder_.string())) + "/";
        WatchSteps();
    }

    void TearDown() override
    {
        MdLib::ClearGraphRestoreCallback();
        SetCurrentDirectoryW(Platform::FromHostPath(folder_.string()).c_str());
        Gfx_ReleaseAllGraphics();
        Runtime = savedRuntime_;
        MapDrawer.tileFlagsChanged = false;
        DataImageTest::TearDown();
    }

    static std::string Utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }

    static std::string CurrentFolder()
    {
        WCHAR current[4096];
        const DWORD length = GetCurrentDirectoryW(4096, current);
        return Utf8(std::u16string(current, length));
    }

    // What the restore must leave behind whatever happened to the images.
    void ExpectEveryStepRan(int mode) const
    {
        const std::vector<std::string> expected{"choice", "message", "icons", "pictures " + std::to_string(mode)};
        EXPECT_EQ(Steps(), expected);
        EXPECT_TRUE(IsLive(Runtime.transitionBufferA));
        EXPECT_TRUE(IsLive(Runtime.transitionBufferB));
        EXPECT_TRUE(MapDrawer.tileFlagsChanged);
        EXPECT_NE(CurrentFolder().find("game"), std::string::npos) << CurrentFolder();
    }

    RuntimeState savedRuntime_;
    std::filesystem::path gameFolder_;
};

TEST_F(GraphicsRestoreTest, AfterADeviceLossEveryCachedHandleKeepsItsValueAndItsPixels)
{
    WriteImage("a.png", 40, 20, 9);
    WriteImage("b.png", 30, 30, 17);
    ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.png"));
    ASSERT_TRUE(LoadGraphic(3, 3, 0, "b.png"));
    const std::vector<std::vector<int>> before = GraphicCache.entries;
    for (const std::vector<int>& entry : before)
        ASSERT_EQ(MdLib::FillGraph(entry.at(0), 255, 255, 255, 255, nullptr), 0);
    ASSERT_EQ(MdLib::SetGraphRestoreCallback(&Gfx_RestoreAfterDeviceLost), 0);

    // The library's restore runs the installed routine.
    EXPECT_EQ(MdLib::RestoreAllGraphs(), 0);

    EXPECT_EQ(GraphicCache.entries, before);
    for (const std::vector<int>& entry : GraphicCache.entries) {
        for (const int handle : entry)
            EXPECT_TRUE(IsLive(handle));
    }
    EXPECT_EQ(PixelOf(before[0][0], 33, 7), 0x210709u);
    // Part 1 of b.png (column 1, row 0 of 10 x 10 parts): its (2, 3) is the image's (12, 3).
    EXPECT_EQ(PixelOf(before[1][2], 2, 3), 0x0C0311u);
    EXPECT_TRUE(Reports().empty());
    ExpectEveryStepRan(0);
}

TEST_F(GraphicsRestoreTest, AfterAModeChangeTheCachedHandlesAreNew)
{
    WriteImage("a.png", 40, 20, 9);
    ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.png"));
    const std::vector<int> before = GraphicCache.entries.at(0);
    // The mode change ends and starts the graphics again: every graph is gone.
    ASSERT_EQ(MdLib::ChangeGraphMode(800, 600, 32, 0), 0);
    for (const int handle : before)
        ASSERT_FALSE(IsLive(handle));

    Gfx_RestoreAfterModeChange();

    const std::vector<int>& now = GraphicCache.entries.at(0);
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t k = 0; k < now.size(); ++k) {
        EXPECT_TRUE(IsLive(now[k])) << k;
        for (const int old : before)
            EXPECT_NE(now[k], old) << k;
    }
    EXPECT_EQ(PixelOf(now[2], 1, 1), 0x150109u);
    ExpectEveryStepRan(1);
}

// The layers hold graph handles of their own loader, apart from the cache: the restore must
// give them their pixels back (device loss) or new handles (mode change).
TEST_F(GraphicsRestoreTest, ThePanoramaAndTheFogShowTheirImagesAgain)
{
    WriteImage("sky.png", 64, 48, 9);
    WriteImage("fog.png", 64, 48, 40);
    const GameSystemState savedState = SystemState;
    struct Row {
        const char* name;
        int mode;          // 0 device loss, 1 mode change
        bool skyMissing;   // the panorama's file is gone before the restore
    };
    const Row rows[] = {{"device loss", 0, false}, {"mode change", 1, false}, {"mode change, sky gone", 1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reports().clear();
        WriteImage("sky.png", 64, 48, 9);
        SystemState.panorama = {-2, 0, 0};
        SystemState.panoramaFile = "sky.png";
        SystemState.fog = {-2, 0, 0};
        SystemState.fogFile = "fog.png";
        GameScene* scene = Scene_Create();
        ASSERT_NE(scene, nullptr);
        MapDraw_LoadPanoramaSettings(scene->panoramaScroll.data());
        MapDraw_LoadFogSettings(scene->fogScroll.data());
        const int sky = MapLayer_Read(scene->panoramaScroll.data()).graphic;
        const int fog = MapLayer_Read(scene->fogScroll.data()).graphic;
        ASSERT_TRUE(IsLive(sky));
        ASSERT_TRUE(IsLive(fog));
        if (row.skyMissing)
            std::filesystem::remove(dataFolder_ / "sky.png");

        if (row.mode == 0) {
            // The pixels are lost, the graphs stay.
            ASSERT_EQ(MdLib::FillGraph(sky, 255, 255, 255, 255, nullptr), 0);
            ASSERT_EQ(MdLib::FillGraph(fog, 255, 255, 255, 255, nullptr), 0);
            ASSERT_EQ(MdLib::SetGraphRestoreCallback(&Gfx_RestoreAfterDeviceLost), 0);
            EXPECT_EQ(MdLib::RestoreAllGraphs(), 0);
        } else {
            // A size other than the current one, so that the mode really changes.
            const bool wide = MdLib::GraphicsSystem.screenWidth != 800;
            ASSERT_EQ(MdLib::ChangeGraphMode(wide ? 800 : 640, wide ? 600 : 480, 32, 0), 0);
            ASSERT_FALSE(IsLive(sky));
            ASSERT_FALSE(IsLive(fog));
            Gfx_RestoreAfterModeChange();
        }

        const int skyNow = MapLayer_Read(scene->panoramaScroll.data()).graphic;
        const int fogNow = MapLayer_Read(scene->fogScroll.data()).graphic;
        if (row.mode == 0) {
            EXPECT_EQ(skyNow, sky);
            EXPECT_EQ(fogNow, fog);
        } else {
            EXPECT_NE(fogNow, fog);
            if (!row.skyMissing) {
                EXPECT_NE(skyNow, sky);
            }
        }
        // Pixel (33, 7) of each image: (33, 7, its blue).
        EXPECT_EQ(PixelOf(fogNow, 33, 7), 0x210728u);
        if (row.skyMissing) {
            EXPECT_EQ(skyNow, -1);
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0], "■ReLoadGraphic error:ファイル " + DataPath("sky.png") +
                                        " が見つかりません\nsky.png\nファイル読み込みエラー\n");
        } else {
            EXPECT_EQ(PixelOf(skyNow, 33, 7), 0x210709u);
            EXPECT_TRUE(Reports().empty());
        }
        MdLib::ClearGraphRestoreCallback();
        Scene_Destroy(scene);
        Panorama_ReleaseImages();
    }
    SystemState = savedState;
}

// After a mode change the library hands out slots from the first again while the check
// number goes on round its 255 values, so a new graph can come to carry the very value of
// a deleted one. The restore must leave such a graph alone.
TEST_F(GraphicsRestoreTest, AGraphNowCarryingTheOldPanoramaHandleIsLeftAlone)
{
    WriteImage("sky.png", 64, 48, 9);
    const GameSystemState savedState = SystemState;
    SystemState.panorama = {-2, 0, 0};
    SystemState.panoramaFile = "sky.png";
    GameScene* scene = Scene_Create();
    ASSERT_NE(scene, nullptr);
    MapDraw_LoadPanoramaSettings(scene->panoramaScroll.data());
    const int sky = MapLayer_Read(scene->panoramaScroll.data()).graphic;
    ASSERT_TRUE(IsLive(sky));
    ASSERT_EQ(MdLib::ChangeGraphMode(800, 600, 32, 0), 0);
    ASSERT_FALSE(IsLive(sky));

    // Graphs take the slots below the old one; in that slot one is made and deleted again
    // until it carries the old value.
    const int slot = sky & MdLib::HANDLE_INDEX_MASK;
    std::vector<int> made;
    int alias = -1;
    for (int tries = 0; tries < 4 * slot + 1024 && alias == -1; ++tries) {
        const int graph = MdLib::MakeBlankGraph(8, 8, 0);
        ASSERT_NE(graph, -1);
        if (graph == sky)
            alias = graph;
        else if ((graph & MdLib::HANDLE_INDEX_MASK) < slot)
            made.push_back(graph);
        else
            MdLib::DisposeGraph(graph);
    }
    ASSERT_NE(alias, -1) << "slot " << slot;
    ASSERT_EQ(MdLib::FillGraph(alias, 255, 0, 0, 255, nullptr), 0);

    Gfx_RestoreAfterModeChange();

    EXPECT_TRUE(IsLive(alias));
    EXPECT_EQ(PixelOf(alias, 1, 1), 0xFF0000u);
    const int skyNow = MapLayer_Read(scene->panoramaScroll.data()).graphic;
    EXPECT_NE(skyNow, alias);
    EXPECT_EQ(PixelOf(skyNow, 33, 7), 0x210709u);
    EXPECT_TRUE(Reports().empty());
    MdLib::DisposeGraph(alias);
    for (const int graph : made)
        MdLib::DisposeGraph(graph);
    Scene_Destroy(scene);
    Panorama_ReleaseImages();
    SystemState = savedState;
}

TEST_F(GraphicsRestoreTest, AMissingFileIsReportedAndTheRemainingStepsStillRun)
{
    WriteImage("a.png", 20, 20);
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "a.png"));
    std::filesystem::remove(dataFolder_ / "a.png");

    Gfx_RestoreAfterDeviceLost();

    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "■ReLoadGraphic error:ファイル " + DataPath("a.png") +
                                " が見つかりません\na.png\nファイル読み込みエラー\n");
    ExpectEveryStepRan(0);
}

TEST_F(GraphicsRestoreTest, TheTransitionKeepsItsKindFramesFlagAndReservation)
{
    WriteImage("fade.png", 64, 48);
    struct Case {
        const char* image;   // the kept transition image, null for a plain fade
        int mode;
    };
    const Case cases[] = {{nullptr, 0}, {nullptr, 1}, {"fade.png", 0}, {"fade.png", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image != nullptr ? c.image : "plain") + " mode " + std::to_string(c.mode));
        Runtime = RuntimeState{};
        Runtime.transitionFramesSetting = 45;
        Runtime.transitionFlagCopy = 1;
        Runtime.reservedCommonEvent = 12;
        if (c.image != nullptr) {
            Runtime.transitionImagePath = DataPath(c.image);
            Runtime.transitionPlainSetting = 0;
        }
        if (c.mode == 0)
            Gfx_RestoreAfterDeviceLost();
        else
            Gfx_RestoreAfterModeChange();

        EXPECT_EQ(Runtime.transitionPlainSetting, c.image != nullptr ? 0 : 1);
        if (c.image != nullptr)
            EXPECT_TRUE(IsLive(Runtime.transitionImage));
        else
            EXPECT_EQ(Runtime.transitionImage, 0);
        EXPECT_EQ(Runtime.transitionFramesSetting, 45);
        EXPECT_EQ(Runtime.transitionFlagCopy, 1);
        EXPECT_EQ(Runtime.reservedCommonEvent, 12);
    }
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
