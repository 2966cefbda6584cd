// The engine's graphics restore on a running library: after a device loss (run by the
// library's restore as its installed routine) the cached handles keep their values and get
// their pixels back; after a screen-mode change they are new; the panorama and fog layers
// show their images again after either; a missing file is reported and the later steps
// still run; the transition keeps its kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MdGraphRestore.h"
#include "MdHandle.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsSoftImage.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "app/GameScene.h"
#include "app/GraphicsRestore.h"
#include "app/SoftImageServices.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/picture/DataImageTestSupport.h"
#include "graphics/GraphicCache.h"
#include "graphics/MaskList.h"
#include "map/GameSystemState.h"
#include "map/MapPanorama.h"
#include "map/RuntimeState.h"
#include "map/ScreenEffects.h"
#include "map/TileMapDrawer.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureQuery.h"
#include "picture/PictureSources.h"
#include "text/ChoiceWindow.h"
#include "text/MessageIcons.h"
#include "text/MessageWindow.h"

namespace MD_FILE_LOCAL {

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

// Makes graphs until one carries `value`: after a mode change the library fills the slots
// from the first again, and its check number goes on round 255 values. The graphs left on
// the slots below go to `filling`. -1 when no graph came to carry it.
int MakeGraphCarrying(int value, std::vector<int>& filling)
{
    const int slot = value & MdLib::HANDLE_INDEX_MASK;
    for (int tries = 0; tries < 4 * slot + 1024; ++tries) {
        const int graph = MdLib::MakeBlankGraph(8, 8, 0);
        if (graph == -1 || graph == value)
            return graph;
        if ((graph & MdLib::HANDLE_INDEX_MASK) < slot)
            filling.push_back(graph);
        else
            MdLib::DisposeGraph(graph);
    }
    return -1;
}

// Every other keeper of graphs that the restore renews, each with the real steps: after a
// mode change none of them may delete, or draw onto, a new graph that has come to carry a
// value it kept from before.
TEST_F(GraphicsRestoreTest, AGraphNowCarryingAnOldHandleIsLeftAloneByEveryKeeper)
{
    WriteImage("skin.png", 48, 48, 1);
    WriteImage("cursor.png", 24, 24, 2);
    WriteImage("page.png", 16, 32, 3);
    WriteImage("tiles.png", 40, 20, 4);
    WriteImage("BasicData/icon001.png", 24, 24, 5);
    WriteImage("pic.png", 30, 20, 6);
    WriteImage("fade.png", 64, 48, 7);
    const GameSystemState savedState = SystemState;
    const Database savedSystemDb = SystemDatabase;
    const EffectsServiceTable savedEffects = EffectsServices;
    const MaskListRecord savedMasks = MaskList;
    SystemState = GameSystemState{};
    MaskList = MaskListRecord{};
    EngineSettings.screenWidth = 640;
    EngineSettings.screenHeight = 480;
    Pictures = PictureList{};
    PictureImageCache = PictureImageCacheRecord{};
    // The window images (system type 10): data 0 the page cursor, 1 the choice skin, 2 the
    // choice cursor; item 0 the file, item 1 the frames.
    SystemDatabase.types.assign(24, DbType{});
    DbType& images = SystemDatabase.types[10];
    images.slotCodes = {2000, 1000};
    images.records.assign(3, DbData{{1}, {std::string()}});
    images.records[0].strings[0] = "page.png";
    images.records[1].strings[0] = "skin.png";
    images.records[2].strings[0] = "cursor.png";
    // The snapshots are made from soft images (started here unless the library has them).
    const bool softImagesStarted = MdLib::HandleTypeTable[MdLib::HANDLETYPE_SOFTIMAGE].Initialized == 0;
    if (softImagesStarted) {
        ASSERT_EQ(MdLib::InitializeSoftImageManager(), 0);
    }
    App_InstallSoftImageServices();
    MessageWindows_InstallServices();
    SceneServices.PicList_ReloadImages = [](int mode) { PicList_ReloadImages(mode != 0); };
    Windows_Create();

    auto showPicture = [](const std::string& name, std::int32_t across) -> Picture& {
        Picture picture;
        Picture_Construct(picture);
        picture.id = static_cast<std::int32_t>(Pictures.pictures.size()) + 1;
        picture.unshown = 0;
        picture.source = name;
        Pictures.pictures.push_back(std::move(picture));
        Picture& shown = Pictures.pictures.back();
        EXPECT_TRUE(Pic_LoadImage(shown, across, 1, name));
        return shown;
    };
    auto takeMapSnapshot = [] {
        SystemState.mapSnapshotRequest = 1;
        SystemState.mapSnapshotTaken = 0;
        EXPECT_EQ(SysState_TakeSnapshot(SystemState, 1), 1);
    };
    auto lastPicture = []() -> const Picture& { return Pictures.pictures.back(); };
    struct Row {
        const char* keeper;
        // Makes the keeper's graphs.
        std::function<void()> make;
        // The handle the keeper holds: the old value before the restore, its new graph after.
        std::function<int()> held;
        // What follows the restore and may still use the old value; null for nothing.
        std::function<void()> afterwards;
    };
    const Row rows[] = {
        {"choice window skin", &ChoiceWin_LoadImages, [] { return ChoiceWin.skinParts.at(4); }, nullptr},
        {"choice window cursor", &ChoiceWin_LoadImages, [] { return ChoiceWin.cursorGraph; }, nullptr},
        {"page cursor", &MsgWin_LoadImages, [] { return MessageWin.cursorGraph; }, nullptr},
        {"graphic cache", [] { EXPECT_TRUE(LoadGraphic(2, 1, 0, "tiles.png")); },
         [] { return GraphicCache.entries.at(0).at(2); }, nullptr},
        {"message icon", &Txt_LoadIcons, [] { return MessageIcons.handles.at(1); }, nullptr},
        {"picture image", [&] { showPicture("pic.png", 3); }, [&] { return lastPicture().image; }, nullptr},
        {"picture part", [&] { showPicture("pic.png", 3); }, [&] { return lastPicture().parts.at(1); }, nullptr},
        {"filtered picture's copy",
         [&] {
             Picture& picture = showPicture("pic.png", 1);
             picture.filters.push_back({3, 0, 0, 0, 0});
             Pic_ApplyFilter(picture, picture.filters.back());
         },
         [&] { return lastPicture().privateScreen; }, nullptr},
        {"map snapshot", takeMapSnapshot, [] { return SystemState.mapSnapshot; }, nullptr},
        {"snapshot picture's part",
         [&] {
             takeMapSnapshot();
             Picture& picture = showPicture("<MAP_SCREENSHOT>", 2);
             picture.snapshotSource = 1;
             picture.heldSource = "<MAP_SCREENSHOT>";
         },
         [&] { return lastPicture().parts.at(1); }, nullptr},
        {"transition buffer", [] { RtState_CreateTransitionBuffers(Runtime); },
         [] { return Runtime.transitionBufferB; }, nullptr},
        {"transition image",
         [this] {
             Runtime.transitionImagePath = DataPath("fade.png");
             RtState_LoadTransitionImage(Runtime, -2, 0, 0);
         },
         [] { return Runtime.transitionImage; }, nullptr},
        // A running transition blends through the image it started with (the same graph
        // as the transition image); its end lets that graph go when the image has changed.
        {"running transition",
         [this] {
             Runtime.transitionImagePath = DataPath("fade.png");
             Runtime.transitionPlainSetting = 0;
             RtState_LoadTransitionImage(Runtime, -2, 0, 0);
             EXPECT_TRUE(RtState_StartTransition(Runtime));
             EXPECT_EQ(Runtime.transitionBlendImage, Runtime.transitionImage);
         },
         [] { return Runtime.transitionImage; },
         [] {
             Runtime.transitionLeft = -1;
             RtState_DrawTransition(Runtime);
         }},
        // The running transition goes on through the image loaded again, not through
        // whatever graph now carries the old value.
        {"running transition's blend",
         [this] {
             Runtime.transitionImagePath = DataPath("fade.png");
             Runtime.transitionPlainSetting = 0;
             RtState_LoadTransitionImage(Runtime, -2, 0, 0);
             EXPECT_TRUE(RtState_StartTransition(Runtime));
         },
         [] { return Runtime.transitionBlendImage; },
         [] {
             EXPECT_EQ(Runtime.transitionBlendImage, Runtime.transitionImage);
             Runtime.transitionLeft = -1;
             RtState_DrawTransition(Runtime);
         }},
        // The screen filter draws each frame into a screen of its own.
        {"screen filter",
         [] {
             SystemState.filterActive = 1;
             SysState_EnsureFilterScreen(SystemState);
         },
         [] { return SystemState.filterScreen; },
         [] {
             SysState_DrawFilter(SystemState, 0);
             MdLib::RenderRectangle(0, 0, 640, 480, MdLib::MakeScreenColorCode(0, 255, 0), 1);
             MdLib::ChangeDrawTarget(-2);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keeper);
        Reports().clear();
        row.make();
        const int old = row.held();
        ASSERT_TRUE(IsLive(old));
        const bool wide = MdLib::GraphicsSystem.screenWidth != 800;
        ASSERT_EQ(MdLib::ChangeGraphMode(wide ? 800 : 640, wide ? 600 : 480, 32, 0), 0);
        ASSERT_FALSE(IsLive(old));
        std::vector<int> filling;
        const int alias = MakeGraphCarrying(old, filling);
        ASSERT_EQ(alias, old);
        ASSERT_EQ(MdLib::FillGraph(alias, 255, 0, 0, 255, nullptr), 0);

        Gfx_RestoreAfterModeChange();
        if (row.afterwards)
            row.afterwards();

        EXPECT_TRUE(IsLive(alias));
        EXPECT_EQ(PixelOf(alias, 1, 1), 0xFF0000u);
        const int now = row.held();
        EXPECT_TRUE(IsLive(now));
        EXPECT_NE(now, alias);
        EXPECT_TRUE(Reports().empty());
        MdLib::DisposeGraph(alias);
        for (const int graph : filling)
            MdLib::DisposeGraph(graph);
        SystemState.filterActive = 0;
    }

    Windows_Destroy();
    Txt_ReleaseIcons();
    PicList_Clear(Pictures, true);
    SysState_Destroy(SystemState);
    if (softImagesStarted)
        MdLib::TerminateSoftImageManager();
    SystemState = savedState;
    SystemDatabase = savedSystemDb;
    EffectsServices = savedEffects;
    MaskList = savedMasks;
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
