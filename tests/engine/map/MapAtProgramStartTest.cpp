// The map and the player a program starts with, when another program ran before it in
// the same process (the headless runner and the end-to-end tests run one game after
// another): start-up builds the scene before any map is loaded, and the scene loads the
// current map's tile images and the characters' chip images at once. A map or a player
// left behind by the last program named images of the last game folder, and the missing
// file's report waited for a key that no one pressed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformPresent.h"
#include "PlayableGameWriter.h"
#include "app/AppInternal.h"
#include "app/AppMain.h"
#include "app/GameScene.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/ProgramRunSupport.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "library/MemoryTestSupport.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

// The current map as the scene found it when start-up built it.
struct MapSeen {
    int scenesBuilt = 0;
    std::int32_t mapNumber = 0;
    std::string baseTileFile;
    std::string firstAutotileFile;
    std::size_t tileFlagCount = 0;
    std::size_t events = 0;
    std::string playerGraphic;
    std::int32_t playerX = 0;
};
MapSeen Seen;

class MapAtProgramStartTest : public memory_test::WindowFolderTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        WindowFolderTest::SetUp();
        Seen = MapSeen{};
        Platform::SetMessageBoxObserver([this](const Platform::ShownMessageBox& box) { boxes_.push_back(box); });
        App_SceneCalls.create = [] {
            const MapState& map = Map_Current();
            ++Seen.scenesBuilt;
            Seen.mapNumber = map.mapNumber;
            Seen.baseTileFile = map.baseTileFile;
            Seen.firstAutotileFile = map.autotileFiles[0];
            Seen.tileFlagCount = map.tileFlags.size();
            Seen.events = map.events.size();
            Seen.playerGraphic = Player_Get().graphicFile;
            Seen.playerX = Player_Get().posX;
            return new GameScene();
        };
        App_SceneCalls.destroy = [](GameScene* scene) { delete scene; };
        App_SceneCalls.initWindows = [](GameScene&) {};
        // The game ends on its first scene entry.
        App_SceneCalls.callEntry = [](GameScene&, int) { Runtime.sceneIndex = -1; };
    }

    void TearDown() override
    {
        program_run::ResetAfterProgramRun();
        WindowFolderTest::TearDown();
    }

    std::vector<Platform::ShownMessageBox> boxes_;
};

TEST_F(MapAtProgramStartTest, TheSceneIsBuiltOnAnEmptyMapAndANewPlayerWhateverTheLastProgramLeft)
{
    GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
    // What the last program's map might hold: a loaded map of another game.
    MapState& left = Map_Current();
    left.mapNumber = 3;
    left.baseTileFile = "MapChip/Elsewhere.png";
    left.autotileFiles[0] = "MapChip/ElsewhereAuto.png";
    left.tileFlags.assign(64, 0x10);
    left.events.emplace_back();
    Player_Get().ResolveChipFile("CharaChip/ElsewhereHero.png");
    Player_Get().posX = 12;

    EXPECT_EQ(App_WinMain(nullptr, nullptr, "", 1), App_ExitNormal);

    EXPECT_EQ(Seen.scenesBuilt, 1);
    EXPECT_EQ(Seen.mapNumber, -1);
    EXPECT_EQ(Seen.baseTileFile, "");
    EXPECT_EQ(Seen.firstAutotileFile, "");
    EXPECT_EQ(Seen.tileFlagCount, MapState().tileFlags.size());
    EXPECT_EQ(Seen.events, 0u);
    EXPECT_EQ(Seen.playerGraphic, Game_Player().graphicFile);
    EXPECT_EQ(Seen.playerX, Game_Player().posX);
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().caption << ": " << boxes_.front().text;
}

}  // namespace
