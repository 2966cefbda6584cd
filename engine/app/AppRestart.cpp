// The restart loop, the main loop and shut-down. Each restart pass rebuilds the whole
// game state from the data files, as at a fresh start, then runs the main loop, which
// alternates the library's message processing with the current scene. The scene answers
// through the runtime state's scene index: 1 the game goes on, 0 a new pass (the return
// to the title), -1 the end. Shut-down releases what start-up took and answers the exit
// status: App_ExitFailure when the game ended on a data error. Main thread only.

#include <memory>
#include <string>

#include "MdArchive_.h"
#include "MdFont.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdSound.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Win32GdiFont.h"
#include "Win32Kernel.h"
#include "app/AppInternal.h"
#include "app/AppMain.h"
#include "app/DebugWindow.h"
#include "app/GameScene.h"
#include "app/WindowTitle.h"
#include "data/AppMessageBox.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/FileUtil.h"
#include "data/GameIni.h"
#include "data/Random.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "data/TileSet.h"
#include "graphics/MaskList.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"

AppSceneCalls App_SceneCalls = {&Scene_Create, &Scene_Destroy, &Scene_InitWindows, &Scene_CallEntry};

void App_ResetSceneCalls()
{
    App_SceneCalls = {&Scene_Create, &Scene_Destroy, &Scene_InitWindows, &Scene_CallEntry};
}

namespace {

constexpr char CommonEventFile[] = "BasicData/CommonEvent.dat";

// Option bytes of "Game.dat" a pass reads.
constexpr int OptionRunWhileInactive = 19;
// System database type holding the start position (data 0: map, x, y in tiles).
constexpr int StartPositionType = 7;
// System values 1 to 4: the message and choice window positions (-1: default).
constexpr std::int32_t SystemValueBase = 9000000;

// The frame skip setting and the game speed it gives.
constexpr float SpeedFactors[3] = {1.0f, 0.5f, 0.25f};

int Option(int index)
{
    const std::size_t at = static_cast<std::size_t>(index);
    return at < BasicGameData.options.size() ? BasicGameData.options[at] : 0;
}

template <typename F, typename... Args>
void CallIfPresent(F* function, Args... args)
{
    if (function != nullptr)
        function(args...);
}

// Loads the common events; false (after the broken-file box when the loader said
// nothing) when they cannot be loaded.
bool LoadCommonEvents()
{
    CommonEventList.clear();
    const int shownBefore = App_MessageBoxCount();
    if (CommonEv_LoadFile(CommonEventFile) != 0)
        return true;
    if (App_MessageBoxCount() == shownBefore)
        App_ReportBrokenCommonEvents(EngineSettings.dataFolderName + CommonEventFile);
    return false;
}

// Loads the tile sets; false (after the broken-file box when the loader said nothing: a
// missing file or one of an unknown version) when they cannot be loaded, since a game
// without its tile sets draws no map.
bool LoadTileSets()
{
    const int shownBefore = App_MessageBoxCount();
    if (TileSetList_LoadFile(Map_Current().tileSetList) != 0)
        return true;
    if (App_MessageBoxCount() == shownBefore)
        TileSet_ReportBrokenFile(TileSet_FilePath());
    return false;
}

bool ReloadDatabases()
{
    std::string failedBase;
    const int shownBefore = App_MessageBoxCount();
    if (Db_LoadAll(false, &failedBase) == 0 && App_MessageBoxCount() == shownBefore) {
        App_ReportBrokenDatabase(failedBase);
        return false;
    }
    return true;
}

bool ReloadVariableDatabase()
{
    Database fresh;
    Db_MoveAssign(VariableDatabase, fresh);
    VariableDatabase.kind = DbKind_Variable;
    const int shownBefore = App_MessageBoxCount();
    if (Db_LoadFiles(VariableDatabase, DbBase_Variable) == 0 && App_MessageBoxCount() == shownBefore) {
        App_ReportBrokenDatabase(DbBase_Variable);
        return false;
    }
    return true;
}

// A fresh runtime state that keeps two things of the old one: the transition buffers, so
// that their next re-creation deletes them instead of losing their handles, and the
// restarted mark of a return to the title, which the scene's first frame must still see
// to run its resume step.
void ReplaceRuntimeState()
{
    const std::int32_t bufferA = Runtime.transitionBufferA;
    const std::int32_t bufferB = Runtime.transitionBufferB;
    const std::uint8_t restarted = Runtime.PostLoadPending;
    RtState_Destroy(Runtime);
    RtState_Construct(Runtime);
    Runtime.transitionBufferA = bufferA;
    Runtime.transitionBufferB = bufferB;
    Runtime.PostLoadPending = restarted;
}

// One restart pass; false when the game cannot go on (a data error).
bool RestartPass(GameScene& scene, bool& firstPass)
{
    const SceneServiceTable& services = SceneServices;

    // Graphics and windows.
    MdLib::ChangeDrawTarget(-2);
    CallIfPresent(services.Gfx_ReleaseAllGraphics);
    MdLib::ReleaseAllGraphs();
    CallIfPresent(MdLib::LibraryComponents.releaseAllSoftImages);
    CallIfPresent(services.Mask_ClearAll);
    RtState_CreateTransitionBuffers(Runtime);
    CallIfPresent(services.PicList_Clear, 1);
    App_SceneCalls.initWindows(scene);

    // The basic data again (beside the executable when the data folder lacks it). A file
    // that is there but broken ends the game: the defaults would play a game that the
    // data does not describe.
    bool broken = false;
    if (BasicGameData_LoadFile(BasicGameData, App_BasicDataPath(), false, &broken) == 0) {
        if (broken) {
            App_ReportBrokenBasicData(EngineSettings.dataFolderName + "BasicData/" + BasicGameData_FileName);
            return false;
        }
        BasicGameData_LoadFile(BasicGameData, EngineSettings.exeFolder + BasicGameData_FileName, true, &broken);
        if (broken) {
            App_ReportBrokenBasicData(BasicGameData_FileName);
            return false;
        }
    }
    const std::size_t language = BasicGameData_TextLanguage;
    if (language < BasicGameData.texts.size() && !BasicGameData.texts[language].empty() &&
        BasicGameData.texts[language] != "Japanese")
        EngineSettings.language = 1;
    // Option byte 18, the draw mode of pictures, text and map layers, is read from the
    // basic data where it is used.
    MdLib::SetRunWhileInactive(Option(OptionRunWhileInactive));
    DebugWin_SetKeepRunningFlag(Option(OptionRunWhileInactive));
    if (services.Input_MouseCursorFlag != nullptr)
        MdLib::ShowMouseCursor(services.Input_MouseCursorFlag());

    // Common events and their names.
    CommonEventNameIndex.clear();
    CallIfPresent(services.EvCmd_ClearNameCallCache);
    if (!LoadCommonEvents())
        return false;
    CommonEventNameIndex_Rebuild();
    App_UpdateWindowTitle(2);

    // Sound.
    for (int kind = 0; kind < 3; ++kind)
        CallIfPresent(services.Snd_StopKind, kind);
    for (int i = 0; i < 3; ++i)
        CallIfPresent(services.Snd_FrameUpdate);
    MdLib::DeleteAllSoundHandles();
    CallIfPresent(services.Snd_Rebuild);
    CallIfPresent(services.Snd_FrameUpdate);

    // Replay and databases (start-up has just loaded them for the first pass, except in
    // test play).
    Ev_LoadedThisFrame = false;
    if (services.Input_ReplayPlaying != nullptr && services.Input_ReplayPlaying())
        ReplayLog_StartPlayback(Replay_Log);
    else
        Replay_Log = ReplayLog();
    if ((!firstPass || EngineSettings.testPlay == 1) && !ReloadDatabases())
        return false;
    firstPass = false;
    CallIfPresent(services.Snd_CountLists);

    // Texts, runtime state, variable database, the game objects.
    CallIfPresent(services.Txt_SelectFontFaces);
    CallIfPresent(services.Txt_LoadIcons);
    ReplaceRuntimeState();
    RtState_CreateTransitionBuffers(Runtime);
    if (!ReloadVariableDatabase())
        return false;
    Var_GameStore() = VariableStore(&SystemState);
    SysState_Destroy(SystemState);
    SysState_Construct(SystemState);
    Player_Reset();
    if (static_cast<std::size_t>(BasicGameData_TextPlayerGraphic) < BasicGameData.texts.size())
        Player_Get().ResolveChipFile(BasicGameData.texts[BasicGameData_TextPlayerGraphic]);
    Map_Current() = MapState();
    CallIfPresent(services.PicList_Clear, 0);

    // Input, window positions, player options, game speed, snapshots.
    CallIfPresent(services.Input_Reset);
    for (std::int32_t n = 1; n <= 4; ++n)
        Var_SetInt(SystemValueBase + n, -1);
    Player_Get().ApplyMoveSettings();
    const int frameSkip = EngineSettings.frameSkip < 0 ? 0 : EngineSettings.frameSkip > 2 ? 2 : EngineSettings.frameSkip;
    EngineSettings.frameSkip = frameSkip;
    SystemState.frameSkipLevel = frameSkip;
    SystemState.speedFactor = SpeedFactors[frameSkip];
    CallIfPresent(services.Snapshot_Reset);

    // The start position, tile sets.
    Runtime.sceneIndex = 1;
    Map_Current().mapNumber = -1;
    Runtime.mapChangePending = 0;
    Runtime.mapChangeTarget = Db_GetInt(SystemDatabase, StartPositionType, 0, 0);
    Runtime.mapChangeX = Db_GetInt(SystemDatabase, StartPositionType, 0, 1) * 2;
    Runtime.mapChangeY = Db_GetInt(SystemDatabase, StartPositionType, 0, 2) * 2;
    RtState_CreateTransitionBuffers(Runtime);
    if (!LoadTileSets())
        return false;
    // The title starts as the frame-rate title in test play, else the game title.
    if (EngineSettings.testPlay == 1) {
        Db_BuildNameIndex();
        Runtime.titleMode = 1;
    } else {
        Runtime.titleMode = -10;
    }

    // Compiled common events, the common-event interpreter, database links.
    App_UpdateWindowTitle(3);
    CommonEventOptimizer(Var_GameStore());
    App_UpdateWindowTitle(4);
    Ev_RestartWithAutoEvents(SystemState.commonInterpreter, true);
    for (Database* db : {&SystemDatabase, &UserDatabase, &VariableDatabase}) {
        db->systemDb = &SystemDatabase;
        db->userDb = &UserDatabase;
        db->variableDb = &VariableDatabase;
    }
    return true;
}

struct SceneDeleter {
    void operator()(GameScene* scene) const { App_SceneCalls.destroy(scene); }
};

}  // namespace

void App_ReportBrokenCommonEvents(const std::string& path)
{
    DataFile_NoteUnreadable(path);
    std::string text = MsgCat_Lookup(u"コモンイベントファイル \"%s\"が破損しています。");
    text = Str_ReplaceAll(text, "%s", path);
    App_ShowMessageBox(MsgCat_Lookup(u"エラー"), text);
}

void App_ReportBrokenBasicData(const std::string& path)
{
    DataFile_NoteUnreadable(EngineSettings.exeFolder + path);
    std::string text = MsgCat_Lookup(u"基本情報データ %s が破損しています");
    text = Str_ReplaceAll(text, "%s", path);
    App_ShowMessageBox(MsgCat_Lookup(u"読み込みエラー"), text);
}

void App_ReportBrokenDatabase(const std::string& base)
{
    DataFile_NoteUnreadable(EngineSettings.dataFolderName + base + ".dat");
    std::string text = MsgCat_Lookup(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。");
    text = Str_ReplaceAll(text, "%s", EngineSettings.dataFolderName + base + ".dat");
    App_ShowMessageBox(MsgCat_Lookup(u"エラー"), text);
}

int App_RunRestartLoop(GameScene* created)
{
    // The scene is destroyed however the loop is left, an exception included.
    std::unique_ptr<GameScene, SceneDeleter> scene(created);
    bool firstPass = true;
    for (;;) {
        if (!RestartPass(*scene, firstPass)) {
            App_DataErrorEnded = true;
            break;
        }
        bool restart = false;
        while (MdLib::PumpWindowMessages() == 0) {
            App_SceneCalls.callEntry(*scene, Runtime.sceneIndex);
            if (Runtime.sceneIndex == 0) {
                Runtime.PostLoadPending = 1;
                restart = true;
                break;
            }
            if (Runtime.sceneIndex == -1)
                break;
        }
        if (!restart)
            break;
    }
    scene.reset();
    CallIfPresent(SceneServices.Save_FlushPending);
    return App_Shutdown();
}

int App_FailAfterLibraryStart()
{
    App_DataErrorEnded = true;
    return App_Shutdown();
}

int App_Shutdown()
{
    const SceneServiceTable& services = SceneServices;
    if (DebugWin_IsOpen())
        DebugWin_Close();
    CallIfPresent(services.Net_AbortDownload);
    for (const std::string& path : PreloadedArchiveList)
        MdLib::ReleasePreloadedArchive(path.c_str());
    PreloadedArchiveList.clear();

    // The engine's records of graphs and masks go with the library's handles: a program
    // started again in the same process must not find handles of the library that ended.
    CallIfPresent(services.Gfx_ReleaseAllGraphics);
    Mask_ClearAll();
    MdLib::CloseMaskScreen();
    MaskList = MaskListRecord{};
    MdLib::ReleaseAllGraphs();
    CallIfPresent(MdLib::LibraryComponents.releaseAllSoftImages);
    MdLib::DeleteAllFontHandles();
    MdLib::DeleteAllSoundHandles();

    if (EngineSettings.midiAvailable == 1) {
        Midi_EnsurePlayer();
        if (MidiModule.clearList != nullptr)
            reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(MidiModule.clearList))();
    }

    if (App_SettingsRead)
        Ini_Write(0, EngineSettings.frameSkip);
    Sleep(100);

    SetCurrentDirectoryW(std::u16string(Str_Utf8ToWide(EngineSettings.exeFolder.c_str())).c_str());
    for (const std::string& name : AddedFontList)
        RemoveFontResourceExW(std::u16string(Str_Utf8ToWide(name.c_str())).c_str(), FR_PRIVATE, nullptr);
    AddedFontList.clear();

    MdLib::ShutdownLibrary();
    if (MidiModule.module != nullptr) {
        FreeLibrary(MidiModule.module);
        MidiModule = MidiModuleRecord{};
    }
    return App_DataErrorEnded ? App_ExitFailure : App_ExitNormal;
}
