// Plugs the subsystems into each other once at start-up: the interpreter's service
// table, the variable store's hooks and the event pages' condition reader, the map's
// hooks into the game-system and runtime state, the runtime state, the map and the error
// window, the optimiser's window calls, and finally the command table (whose text
// expander installs itself into the store's hooks set here). Main thread only.

#include "MdGraphics.h"
#include "MdGraphicsMovie.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "app/AppInternal.h"
#include "app/DebugWindow.h"
#include "app/ErrorWindow.h"
#include "app/GraphicsRestore.h"
#include "app/GameScene.h"
#include "app/SoftImageServices.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/EventCommand.h"
#include "data/SceneServices.h"
#include "data/TileSet.h"
#include "graphics/GraphicCache.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/CharSprite.h"
#include "map/EvCmdMap.h"
#include "map/GameSystemState.h"
#include "map/MapHooks.h"
#include "map/MapPanorama.h"
#include "map/MapState.h"
#include "map/MapUpdate.h"
#include "map/MapZoomMode.h"
#include "map/MoveRoute.h"
#include "map/RuntimeState.h"
#include "map/TextInputDraw.h"
#include "map/TileMapDrawer.h"
#include "picture/EvCmdEffect.h"
#include "picture/PictureDraw.h"
#include "picture/PictureList.h"
#include "picture/PictureRelease.h"
#include "picture/PictureSources.h"
#include "picture/PictureUpdate.h"
#include "services/EvCmdDownload.h"
#include "services/EvCmdSaveLoad.h"
#include "services/EvCmdSystemSpecial.h"
#include "services/EvCmdVariablePlus.h"
#include "services/HttpDownload.h"
#include "services/Input.h"
#include "services/SaveFile.h"
#include "services/SoundManager.h"
#include "services/SystemValues.h"
#include "text/MessageWindow.h"
#include "text/TextEntry.h"
#include "text/TextFont.h"

namespace {

// Which parallax value of the game-system state's five belongs to the panorama.
constexpr std::size_t PanoramaParallaxValue = 1;

void InstallMapHooks()
{
    // Every hook below reads or writes the global SystemState and Runtime when it is called, not
    // when it is installed, so the values follow each restart pass's fresh state.
    MapHookTable& hooks = MapHooks;
    hooks.scrollLocked = [] { return SystemState.scrollLock != 0; };
    // Camera offset and diagonal percentages are handed back through the two reference arguments;
    // nothing is returned.
    hooks.cameraOffset = [](std::int32_t& mx, std::int32_t& my) {
        mx = SystemState.cameraOffsetX;
        my = SystemState.cameraOffsetY;
    };
    hooks.diagonalPercent = [](std::int32_t& px, std::int32_t& py) {
        px = SystemState.moveSpeedPercentX;
        py = SystemState.moveSpeedPercentY;
    };
    hooks.leaveTileLayersOut = [] { return SystemState.tileLayersOutOfSaves != 0; };
    // The lower screen bound follows the row that the tile-layer drawing has reached
    // (the second of the runtime state's row-iteration values) while the row drawing
    // switch is on.
    hooks.rowBound = [](std::int32_t& row) {
        row = Runtime.tileDrawingValues[1];
        // The row is written even while the switch is off, so a caller must check the answer
        // before using it; a rowDrawing of 0 or below reads as off.
        return SystemState.rowDrawing > 0;
    };
    hooks.partyDisplayByte = [] { return static_cast<std::int32_t>(SystemState.partyDisplay); };
    // The entry goes to panorama slot 0 only, while the direct setter below fills slots 1 and 2.
    // For example, setPanoramaDirect("a.png", 2, 3, 50) leaves slot 0 as it was.
    hooks.setPanoramaEntry = [](std::int32_t entry) { SystemState.panorama[0] = entry; };
    hooks.setPanoramaDirect = [](const std::string& file, std::int32_t speedX, std::int32_t speedY,
                                 std::int32_t parallax) {
        SystemState.panoramaFile = file;
        SystemState.panorama[1] = speedX;
        SystemState.panorama[2] = speedY;
        // The parallax goes to fiveValues[1], not to the panorama array.
        SystemState.fiveValues[PanoramaParallaxValue] = parallax;
    };
    // Only the first element of panoramaFogReload is touched: 1 for true, 0 for false.
    hooks.setDirectPanoramaRequest = [](bool value) { Runtime.panoramaFogReload[0] = value ? 1 : 0; };
    hooks.setTileLayersMissing = &Scene_SetTileLayersMissing;
    hooks.requestChipReload = [] { Runtime.chipReloadFlag = 1; };
    hooks.keepEventAppearance = [] { return Map_KeepAppearance; };
}

// The tile drawer and the sprites take their images from the one graphic cache; the
// panorama and fog keep handles of their own, released with the cache.
void InstallGraphicCacheUsers()
{
    MapDrawGraphics.loadGraphic = &LoadGraphic;
    MapDrawGraphics.cachedHandles = &Gfx_CachedEntry;
    CharSpriteCache.Load = [](int columns, int rows, int cellSize, const std::string& name) {
        // A failed load and a name the cache does not list after loading both answer -1; otherwise
        // the answer is the cache index stored for the name.
        if (!LoadGraphic(columns, rows, cellSize, name))
            return -1;
        const auto found = GraphicCache.names.find(name);
        return found == GraphicCache.names.end() ? -1 : static_cast<int>(found->second);
    };
    CharSpriteCache.ElementCount = [](int index) {
        // An index outside the cache answers 0 elements, so Element below also rejects a bad
        // index: every element number then fails its bound check and gives -1.
        if (index < 0 || static_cast<std::size_t>(index) >= GraphicCache.entries.size())
            return 0;
        return static_cast<int>(GraphicCache.entries[static_cast<std::size_t>(index)].size());
    };
    CharSpriteCache.Element = [](int index, int element) {
        if (element < 0 || element >= CharSpriteCache.ElementCount(index))
            return -1;
        return GraphicCache.entries[static_cast<std::size_t>(index)][static_cast<std::size_t>(element)];
    };
    // The restart pass and shut-down release graphics through this entry, so the panorama and fog
    // handles go together with the cache's.
    SceneServices.Gfx_ReleaseAllGraphics = [] {
        Gfx_ReleaseAllGraphics();
        Panorama_ReleaseImages();
    };
}

void InstallInterpreterServices()
{
    InterpreterServiceTable& s = EvServices;
    // frameUnits is narrowed to 32 bits on each call.
    s.Engine_FrameUnits = [] { return static_cast<std::int32_t>(EngineSettings.frameUnits); };
    s.Engine_ScreenSize = &App_ScreenSize;
    // Counts the tile sets of the current map state's list at call time, so it reflects whatever
    // the last tile-set load left there.
    s.TileSet_Count = [] { return static_cast<std::int32_t>(Map_Current().tileSetList.tileSets.size()); };
    Scene_InstallFrameClock();
}

void InstallVariableStoreHooks()
{
    // Only positionText is set; every other hook field stays as a default-constructed
    // VariableStoreHooks leaves it.
    VariableStoreHooks hooks;
    hooks.positionText = &Ev_PositionText;
    VariableStore_SetSystemValueHooks(hooks);
    // Event page conditions read a variable by its id through Var_GetInt on each check.
    EventPage_SetVariableReader([](std::int32_t id) { return Var_GetInt(id); });
}

// The system values reach the graphics restore and the scene's panorama and fog blocks.
void InstallSystemValues()
{
    SysValueHooks.Gfx_RestoreAfterModeChange = &Gfx_RestoreAfterModeChange;
    SysValueHooks.MapDraw_ReloadFogSettings = [] {
        // While no scene is active, both reloads do nothing; otherwise they hand the active
        // scene's own scroll arrays to the loader.
        if (GameScene* scene = Scene_Active())
            MapDraw_LoadFogSettings(scene->fogScroll.data());
    };
    SysValueHooks.MapDraw_ReloadPanoramaSettings = [] {
        if (GameScene* scene = Scene_Active())
            MapDraw_LoadPanoramaSettings(scene->panoramaScroll.data());
    };
    // Runs after the three hook entries above are filled.
    SysValues_Install();
}

void InstallOptimizerHooks()
{
    EventOptimizerHooks hooks;
    // The answer of the message pump is dropped here, unlike in the restart loop, which ends on a
    // non-zero answer.
    hooks.pumpMessages = [] { MdLib::PumpWindowMessages(); };
    // The title is passed as the string's own buffer, valid only for the length of this call.
    hooks.setWindowTitle = [](const std::string& text) { MdLib::SetWindowTitleText(text.c_str()); };
    hooks.waitMilliseconds = [](int ms) { MdLib::WaitMilliseconds(ms); };
    EventOptimizer_SetHooks(hooks);
}

}  // namespace

void App_ScreenSize(std::int32_t& width, std::int32_t& height)
{
    // Before the library has initialised, this answers the configured size, so a 640 by 480
    // setting gives 640 and 480; afterwards it asks the library and leaves the third dimension
    // unrequested.
    if (MdLib::LibrarySystem.initialised == 0) {
        width = EngineSettings.screenWidth;
        height = EngineSettings.screenHeight;
        return;
    }
    int w = 0;
    int h = 0;
    MdLib::QueryScreenDimensions(&w, &h, nullptr);
    width = w;
    height = h;
}

namespace {

// Movie pictures play through the library's movie-backed graphs.
void InstallPictureMovies()
{
    // The library's movie functions are stored directly, with no wrapper between the picture code
    // and the library.
    PictureMovieHooks.PlayGraphMovie = MdLib::PlayGraphMovie;
    PictureMovieHooks.StopGraphMovie = MdLib::StopGraphMovie;
    PictureMovieHooks.SeekGraphMovie = MdLib::SeekGraphMovie;
    PictureMovieHooks.SetGraphMoviePlayRate = MdLib::SetGraphMoviePlayRate;
    PictureMovieHooks.SetGraphMovieVolume = MdLib::SetGraphMovieVolume;
    PictureMovieHooks.QueryGraphMoviePlayTime = MdLib::QueryGraphMoviePlayTime;
}

}  // namespace

void App_InstallServices()
{
    // The interpreter's table and the variable store's hooks are filled first, then the map hooks,
    // the subsystems' own installers and the command registrations.
    InstallInterpreterServices();
    InstallVariableStoreHooks();
    InstallMapHooks();
    InstallOptimizerHooks();
    RtState_InstallServices();
    Map_InstallServices();
    MapDraw_InstallServices();
    CharSprite_InstallServices();
    MapUpdate_InstallServices();
    MoveRoute_InstallServices();
    Gfx_InstallServices();
    MessageWindows_InstallServices();
    Txt_InstallServices();
    PicList_InstallServices();
    PicRelease_InstallServices();
    PicDraw_InstallServices();
    PicUpdate_InstallServices();
    InstallPictureMovies();
    InstallGraphicCacheUsers();
    ErrWin_Install();
    Ev_InstallPositionText();
    DebugWin_Install();
    EvCommands_RegisterAll();
    EvCommands_RegisterMapCommands();
    EvCmdEffect_Register();
    TextInput_InstallServices();
    TextEntry_InstallServices();
    MapZoom_InstallServices();
    EvCommands_RegisterVariablePlus();
    EvCommands_RegisterSystemSpecial();
    // The rectangle's corners, the path, the quality and the sampling are passed through
    // unchanged, and the library's answer is returned as the command's result.
    EvSystemSpecial.saveScreenJpeg = [](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                        const std::string& path, int quality, int sampling) {
        return MdLib::SaveScreenAreaToImageFile(x1, y1, x2, y2, path.c_str(), quality, sampling);
    };
    Snd_InstallServices();
    Input_InstallServices();
    Save_InstallServices();
    EvCommands_RegisterSaveLoad();
    // The download state is initialised before the network services and download commands are
    // installed.
    Net_InitDownloadState();
    Net_InstallServices();
    EvCommands_RegisterDownload();
    InstallSystemValues();
    App_InstallSoftImageServices();
    App_InstallGraphFilters();
    // Last of all, the debug tools reset the overlay, key and watch state and then overwrite their
    // entries in the scene and interpreter tables, so an earlier installer cannot leave its own
    // values there.
    App_InstallDebugTools();
}
