// The whole program run in-process on generated game folders, headless: start-up, the
// restart loop and shut-down, with a stand-in scene that plays three frames per pass and
// then asks for a restart, then for the end. The message boxes are watched through the
// layer's observer; "Game.ini" and the exit status are read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BasicDataWriter.h"
#include "DatabaseWriter.h"
#include "EventDataWriter.h"
#include "MdSystem.h"
#include "PackagingWriter.h"
#include "PlatformPresent.h"
#include "TileSetWriter.h"
#include "app/AppInternal.h"
#include "app/AppMain.h"
#include "app/GameScene.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/EventCommand.h"
#include "data/Random.h"
#include "data/SceneServices.h"
#include "data/TileSet.h"
#include "engine/ProgramRunSupport.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "library/MemoryTestSupport.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "services/Input.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using GameData::DatabaseDesc;
using GameData::DbTypeDefDesc;
using GameData::DbTypeValuesDesc;

// What the stand-in scene saw.
struct SceneRecord {
    int created = 0;
    int destroyed = 0;
    int windowsInitialised = 0;
    int passes = 0;                 // entries of scene index 1
    int frames = 0;
    std::vector<int> userCellAtPassStart;   // user database type 0, data 0, item 0
    std::vector<int> windowModeSeen;
    std::vector<int> midiAvailableSeen;
    std::vector<int> restartedSeen;
    std::vector<bool> replayPlayingSeen;
    std::vector<std::size_t> replayCodesSeen;
    bool enterMissingMap = false;   // the first pass enters a map that has no file
    std::vector<std::string> fontsAdded;
    std::vector<std::string> playerGraphicSeen;   // file and chip layout, "name:layout"
};
SceneRecord Scene;

// Three frames per pass; the first pass then returns to the title (scene index 0), the
// second ends the game (-1). The first pass changes a database cell, which the second
// must find reloaded from the file.
void StandInEntry(GameScene&, int sceneIndex)
{
    if (sceneIndex != 1)
        return;
    ++Scene.passes;
    if (Scene.enterMissingMap) {
        // As the scene's map change does: the loader ends the game on its own. Without an
        // input state the report's panel does not wait for a key that no one presses.
        SceneServices.Input_Update = nullptr;
        Map_Load(1);
        return;
    }
    Scene.userCellAtPassStart.push_back(Db_GetInt(UserDatabase, 0, 0, 0));
    Scene.windowModeSeen.push_back(EngineSettings.windowMode);
    Scene.midiAvailableSeen.push_back(EngineSettings.midiAvailable);
    Scene.fontsAdded = AddedFontList;
    Scene.restartedSeen.push_back(Runtime.PostLoadPending);
    Scene.replayPlayingSeen.push_back(ReplayPlayback);
    Scene.replayCodesSeen.push_back(Replay_Log.codes.size());
    Game_Player& player = Player_Get();
    Scene.playerGraphicSeen.push_back(player.graphicFile + ":" + std::to_string(player.chipLayout));
    player.ResolveChipFile("Changed.png");
    for (int frame = 0; frame < 3; ++frame) {
        MdLib::PumpWindowMessages();
        ++Scene.frames;
    }
    Db_SetInt(UserDatabase, 0, 0, 0, 77);
    Runtime.sceneIndex = Scene.passes == 1 ? 0 : -1;
}

DbTypeValuesDesc ValuesType(std::vector<std::int32_t> codes, std::vector<GameData::DbRecordDesc> records)
{
    DbTypeValuesDesc type;
    type.slotCodes = std::move(codes);
    type.records = std::move(records);
    return type;
}

DbTypeDefDesc Definition(const std::string& name, std::vector<std::string> items)
{
    DbTypeDefDesc definition;
    definition.typeName = name;
    definition.itemNames = std::move(items);
    return definition;
}

// System database: eight types, type 7 the start position (map 1 at 2, 3).
DatabaseDesc SystemDb()
{
    DatabaseDesc db;
    for (int t = 0; t < 8; ++t) {
        db.types.push_back(ValuesType({1000}, {}));
        db.definitions.push_back(Definition("T" + std::to_string(t), {"n"}));
    }
    db.types[7] = ValuesType({1000, 1001, 1002}, {{{1, 2, 3}, {}}});
    db.definitions[7] = Definition("Start", {"map", "x", "y"});
    return db;
}

// User database: type 0 with one number cell of 5.
DatabaseDesc UserDb()
{
    DatabaseDesc db;
    db.types.push_back(ValuesType({1000}, {{{5}, {}}}));
    db.definitions.push_back(Definition("Hero", {"HP"}));
    return db;
}

struct GameOptions {
    bool commonEventsCut = false;       // "CommonEvent.dat" without its end mark
    std::uint8_t userDbVersion = 0xC1;  // a bad one makes the reader answer 0 silently
};

class AppMainTest : public memory_test::WindowFolderTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        WindowFolderTest::SetUp();
        Scene = SceneRecord{};
        boxes_.clear();
        Platform::SetMessageBoxObserver([this](const Platform::ShownMessageBox& box) { boxes_.push_back(box); });
        App_SceneCalls.create = [] {
            ++Scene.created;
            return new GameScene();
        };
        App_SceneCalls.destroy = [](GameScene* scene) {
            ++Scene.destroyed;
            delete scene;
        };
        App_SceneCalls.initWindows = [](GameScene&) { ++Scene.windowsInitialised; };
        App_SceneCalls.callEntry = &StandInEntry;
    }

    void TearDown() override
    {
        program_run::ResetAfterProgramRun();
        WindowFolderTest::TearDown();
    }

    void WriteGame(const GameOptions& options = {}) const
    {
        GameData::GameFolderDesc game;
        GameData::CommonEventFileDesc common;
        GameData::CommonEventDesc event;
        event.name = "Start";
        common.events = {event};
        game.commonEvents = common;
        // Text 2 names the player's graphic; "T.png" makes its chip layout 1.
        GameData::BasicDataDescription basic;
        basic.texts[2] = "CharaChip/HeroT.png";
        game.otherFiles.push_back({"BasicData/Game.dat", GameData::BasicDataFile(basic)});
        GameData::TileSetFileDescription tileSets;
        tileSets.tileSets.push_back(GameData::TileSetDescription{});
        game.otherFiles.push_back({"BasicData/TileSetData.dat", GameData::TileSetDataFile(tileSets)});
        DatabaseDesc user = UserDb();
        user.version = options.userDbVersion;
        GameData::AddDatabaseFiles(game, GameData::DatabaseBaseSystem, SystemDb());
        GameData::AddDatabaseFiles(game, GameData::DatabaseBaseUser, user);
        GameData::AddDatabaseFiles(game, GameData::DatabaseBaseVariable, UserDb());
        GameData::WriteGameFolder(folder_.string(), game);
        if (options.commonEventsCut) {
            const fs::path path = folder_ / "Data/BasicData/CommonEvent.dat";
            fs::resize_file(path, fs::file_size(path) - 1);
        }
    }

    void WriteIni(const GameData::GameIniSettings& settings) const
    {
        std::ofstream out(folder_ / "Game.ini", std::ios::binary);
        out << GameData::GameIniText(settings);
    }

    std::string IniText() const
    {
        std::ifstream in(folder_ / "Game.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The captions of the boxes shown, in order.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (const Platform::ShownMessageBox& box : boxes_)
            captions.push_back(box.caption);
        return captions;
    }

    std::vector<Platform::ShownMessageBox> boxes_;
};

TEST_F(AppMainTest, TwoRestartPassesThenANormalEnd)
{
    WriteGame();
    // Fonts beside the executable and in the data folder are the game's own.
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    fs::copy_file(font, folder_ / "Title.ttf");
    fs::copy_file(font, folder_ / "Data/Text Font.ttf");
    fs::copy_file(font, folder_ / "Data/Symbols.ttc");
    const int status = App_WinMain(nullptr, nullptr, "", 1);

    EXPECT_EQ(status, App_ExitNormal);
    EXPECT_EQ(Scene.created, 1);
    EXPECT_EQ(Scene.destroyed, 1);
    EXPECT_EQ(Scene.windowsInitialised, 2);
    EXPECT_EQ(Scene.passes, 2);
    EXPECT_EQ(Scene.frames, 6);
    // The second pass read the databases again: the first pass's write is gone.
    EXPECT_EQ(Scene.userCellAtPassStart, (std::vector<int>{5, 5}));
    // The return to the title reaches the next pass's first frame as the restarted mark.
    EXPECT_EQ(Scene.restartedSeen, (std::vector<int>{0, 1}));
    // Every pass gives the new player the basic data's graphic, whatever the last pass
    // made of it.
    EXPECT_EQ(Scene.playerGraphicSeen, (std::vector<std::string>{"CharaChip/HeroT.png:1", "CharaChip/HeroT.png:1"}));
    EXPECT_EQ(Scene.fontsAdded, (std::vector<std::string>{"Title.ttf", "Data/Text Font.ttf", "Data/Symbols.ttc"}));
    EXPECT_TRUE(AddedFontList.empty());
    // The game asks for MIDI ("Game.dat" option byte 3 is 1): the layer's module
    // loads, so no notice, and MIDI is available on both passes.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Scene.midiAvailableSeen, (std::vector<int>{1, 1}));
    // A missing "Game.ini" gives the defaults; shut-down writes them back with the
    // start-up marker cleared, the player's software-mode choice kept.
    const std::string ini = IniText();
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SoftModeFlag=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("WindowModeFlag=1\r\n"), std::string::npos) << ini;
}

// A run of the program in a process where an earlier run ended in the middle of a replay
// (a tool runs the program more than once): the new game plays live from its first pass,
// with a log of its own holding only its starting seed.
TEST_F(AppMainTest, AReplayLeftByAnEarlierRunDoesNotPlayInTheNextOne)
{
    WriteGame();
    ReplayPlayback = true;
    ReplayEnded = true;
    Replay_Log = ReplayLog(ReplayLog::EmptyTag{});
    Replay_Log.codes = {Replay_CodeSeed, 200, 200};
    Replay_Log.values = {99, 0x08, 0x01};

    EXPECT_EQ(App_WinMain(nullptr, nullptr, "", 1), App_ExitNormal);

    EXPECT_EQ(Scene.replayPlayingSeen, (std::vector<bool>{false, false}));
    EXPECT_EQ(Scene.replayCodesSeen, (std::vector<std::size_t>{1, 1}));
    EXPECT_FALSE(ReplayEnded);
    ReplayPlayback = false;
    ReplayEnded = false;
}

TEST_F(AppMainTest, AStartUpThatDidNotFinishStartsWindowedAfterTheNotice)
{
    WriteGame();
    GameData::GameIniSettings settings;
    settings.start = 1;
    settings.softModeFlag = 0;
    settings.windowModeFlag = 0;
    WriteIni(settings);

    EXPECT_EQ(App_WinMain(nullptr, nullptr, "", 1), App_ExitNormal);

    const std::vector<std::string> captions = Captions();
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], MsgCat_Lookup(u"起動中です、初期化処理を行っています"));
    EXPECT_NE(boxes_[0].text.find("SoftModeFlag=1"), std::string::npos) << boxes_[0].text;
    EXPECT_EQ(Scene.windowModeSeen, (std::vector<int>{1, 1}));
    const std::string ini = IniText();
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("WindowModeFlag=1\r\n"), std::string::npos) << ini;
}

TEST_F(AppMainTest, AFolderWithoutGameDataStopsAtTheDataLocationBox)
{
    EXPECT_EQ(App_WinMain(nullptr, nullptr, "", 1), App_ExitFailure);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Error!");
    EXPECT_NE(boxes_[0].text.find("Data/"), std::string::npos) << boxes_[0].text;
    EXPECT_EQ(Scene.created, 0);
    // "Game.ini" was never read, so it is not written either.
    EXPECT_FALSE(fs::exists(folder_ / "Game.ini"));
}

TEST_F(AppMainTest, AMapThatCannotBeLoadedEndsTheGameWithTheFailureStatus)
{
    WriteGame();
    Scene.enterMissingMap = true;
    EXPECT_EQ(App_WinMain(nullptr, nullptr, "", 1), App_ExitFailure);
    EXPECT_EQ(Scene.passes, 1);
    EXPECT_EQ(Runtime.sceneIndex, -1);
    EXPECT_EQ(Scene.destroyed, 1);
    const std::string ini = IniText();
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
}

// A loader that answers 0 without a word gets the broken-file box naming the file, and
// the program ends with the failure status.
TEST_F(AppMainTest, SilentlyBrokenDataFilesAreNamedAndEndTheProgram)
{
    struct Case {
        const char* what;
        GameOptions options;
        std::string named;
        int scenesMade;
    };
    const Case cases[] = {
        {"common events cut", {true, 0xC1}, "Data/BasicData/CommonEvent.dat", 1},
        {"database version", {false, 0x50}, "Data/BasicData/DataBase.dat", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_ / "Data");
        fs::remove(folder_ / "Game.ini");
        boxes_.clear();
        Scene = SceneRecord{};
        WriteGame(c.options);

        EXPECT_EQ(App_WinMain(nullptr, nullptr, "", 1), App_ExitFailure);

        ASSERT_FALSE(boxes_.empty());
        const Platform::ShownMessageBox& last = boxes_.back();
        EXPECT_NE(last.text.find(c.named), std::string::npos) << last.text;
        EXPECT_EQ(Scene.passes, 0);
        EXPECT_EQ(Scene.created, c.scenesMade);
        EXPECT_EQ(Scene.destroyed, c.scenesMade);
        const std::string ini = IniText();
        EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    }
}

}  // namespace
