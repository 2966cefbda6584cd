// Every entry of every hook table, with the program started as a person starts it: the
// runner plays a generated game, and while its scene runs the test reads each table that
// the engine and the library fill at start-up (the interpreter's services and command
// handlers, the scene's services, the map's, effects', pictures', debug window's,
// variable store's, error log's and optimiser's hooks, the drawing-call tables, the
// library's component, window, graph, graphics-state, display, input and back-end
// hooks, and the single hook pointers). The converter of saved texts, which the save
// reader sets only while it reads a save, is read inside such a reading.
//
// An entry is either filled or on the one list below, with the subsystem of this program
// that will fill it (Later: a subsystem not built yet) or the reason it
// stays empty on purpose, a feature this program does not have (Absent). The list only shrinks: an entry that has been filled
// must leave it, and an empty entry that is not on it fails the test. Each table's size
// is checked against its list of entries, so an entry added to a table is seen here.
//
// Not here: the library's table of Windows functions (WinAPIData), whose empty entries
// are the functions the platform layer does not offer, each taking the library's own
// fallback path (the platform and library tests cover those answers).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdMask.h"
#include "MdModel.h"
#include "MdSystem.h"
#include "MdTheora.h"
#include "MdWindow.h"
#include "PlayableGameWriter.h"
#include "app/AppInternal.h"
#include "app/DebugWindow.h"
#include "app/GameScene.h"
#include "data/Database.h"
#include "data/ErrorLog.h"
#include "data/EventCommand.h"
#include "data/SceneServices.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/CharSprite.h"
#include "map/MapHooks.h"
#include "map/MapPanorama.h"
#include "map/MapUpdate.h"
#include "map/ScreenEffects.h"
#include "map/TileMapDrawer.h"
#include "picture/PictureFilter.h"
#include "picture/PictureSources.h"
#include "services/DebugKeys.h"
#include "services/DebugOverlay.h"
#include "services/DebugWatch.h"
#include "services/EvCmdSystemSpecial.h"
#include "services/SaveComponentRead.h"
#include "services/SystemValues.h"
#include "text/TextFont.h"

namespace MD_FILE_LOCAL {

struct Slot {
    const char* name;
    std::size_t offset;
};

struct Table {
    const char* name;
    const void* live;
    std::size_t size;
    std::vector<Slot> slots;
};

#define SLOT(T, m) Slot{#m, offsetof(T, m)}

// The single hook pointers, read into one-entry tables.
struct SingleHooks {
    EventVariableReader eventPageVariableReader;
    DbPositionTextProvider dbPositionText;
    DbSavedTextConverter dbSavedTextConvert;
    int (*txtIsFontNameInstalled)(const char* name, int charSet);
    int (*processTextInputFrame)();
};
SingleHooks Singles{};

void ReadSingles()
{
    Singles.eventPageVariableReader = EventPage_InstalledVariableReader();
    Singles.dbPositionText = Db_PositionText;
    // The save reader sets its converter of saved texts only while it reads a save that
    // is older or not in UTF-8, and puts the one before back afterwards: read it there.
    const std::int16_t version = SaveFormatVersion;
    const bool utf8 = SaveTextIsUtf8;
    SaveFormatVersion = 124;
    SaveTextIsUtf8 = false;
    {
        const SaveComponentReadScope reading(true);
        Singles.dbSavedTextConvert = Db_SavedTextConvert;
    }
    SaveFormatVersion = version;
    SaveTextIsUtf8 = utf8;
    Singles.txtIsFontNameInstalled = Txt_IsFontNameInstalled;
    Singles.processTextInputFrame = MdLib::ProcessTextInputFrameHook;
}

// Each assertion fixes how many function-pointer-sized entries a table struct holds. Adding a
// member to one of these structs breaks the build until this count and its slot list in Tables()
// are updated with it. For AppSceneCalls the count is four, matching the four slots listed for
// App_SceneCalls. Some structs have no assertion here: the model back-end hooks, the D3D11 screen,
// batch and state hooks, the D3D9 shader hooks and EvSystemSpecialFacilities. For those, only the
// slot-count check at run time holds the list to the struct.
static_assert(sizeof(AppSceneCalls) == 4 * sizeof(void (*)()));
static_assert(sizeof(CharSpriteCacheTable) == 3 * sizeof(void (*)()));
static_assert(sizeof(CharSpriteGraphicsCalls) == 9 * sizeof(void (*)()));
static_assert(sizeof(DebugWinHookTable) == 1 * sizeof(void (*)()));
static_assert(sizeof(DbgOverlayCalls) == 11 * sizeof(void (*)()));
static_assert(sizeof(DbgKeyCalls) == 13 * sizeof(void (*)()));
static_assert(sizeof(DbgKeyHookTable) == 3 * sizeof(void (*)()));
static_assert(sizeof(DbgWatchCalls) == 8 * sizeof(void (*)()));
static_assert(sizeof(EffectsGraphicsCalls) == 16 * sizeof(void (*)()));
static_assert(sizeof(EffectsServiceTable) == 5 * sizeof(void (*)()));
static_assert(sizeof(ErrorLogHookTable) == 2 * sizeof(void (*)()));
static_assert(sizeof(EvCommandHandlerTable) == 34 * sizeof(void (*)()));
static_assert(sizeof(EventOptimizerHooks) == 3 * sizeof(void (*)()));
static_assert(sizeof(InterpreterServiceTable) == 71 * sizeof(void (*)()));
static_assert(sizeof(MapDrawGraphicsTable) == 8 * sizeof(void (*)()));
static_assert(sizeof(MapHookTable) == 18 * sizeof(void (*)()));
static_assert(sizeof(MapSoundHookTable) == 7 * sizeof(void (*)()));
static_assert(sizeof(MdLib::GraphHandleHooks) == 7 * sizeof(void (*)()));
static_assert(sizeof(MdLib::GraphicsBackEndHooks) == 98 * sizeof(void (*)()));
static_assert(sizeof(MdLib::GraphicsRestoreBackEndHooks) == 4 * sizeof(void (*)()));
static_assert(sizeof(MdLib::GraphicsStartHooks) == 9 * sizeof(void (*)()));
static_assert(sizeof(MdLib::GraphicsStateHooks) == 14 * sizeof(void (*)()));
static_assert(sizeof(MdLib::InputGraphicsHooks) == 1 * sizeof(void (*)()));
static_assert(sizeof(MdLib::LibraryComponentHooks) == 32 * sizeof(void (*)()));
static_assert(sizeof(MdLib::MaskBackEndHooks) == 9 * sizeof(void (*)()));
static_assert(sizeof(MdLib::SoftwareDisplayHooks) == 4 * sizeof(void (*)()));
static_assert(sizeof(MdLib::TextInputHooks) == 8 * sizeof(void (*)()));
static_assert(sizeof(MdLib::TheoraSurfaceHooks) == 4 * sizeof(void (*)()));
static_assert(sizeof(MdLib::WindowGraphicsHooks) == 28 * sizeof(void (*)()));
static_assert(sizeof(MdLib::WindowMediaHooks) == 5 * sizeof(void (*)()));
static_assert(sizeof(MdLib::WindowServiceHooks) == 2 * sizeof(void (*)()));
static_assert(sizeof(PanoramaGraphicsCalls) == 6 * sizeof(void (*)()));
static_assert(sizeof(PictureFilterHookTable) == 1 * sizeof(void (*)()));
static_assert(sizeof(PictureMovieHookTable) == 6 * sizeof(void (*)()));
static_assert(sizeof(SceneLibraryCalls) == 13 * sizeof(void (*)()));
static_assert(sizeof(SceneServiceTable) == 78 * sizeof(void (*)()));
static_assert(sizeof(VariableStoreHooks) == 10 * sizeof(void (*)()));
static_assert(sizeof(SingleHooks) == 5 * sizeof(void (*)()));
static_assert(sizeof(SysValueHookTable) == 3 * sizeof(void (*)()));
static_assert(sizeof(SysValueLibraryCalls) == 15 * sizeof(void (*)()));

std::vector<Table> Tables()
{
    return {
        Table{"EvServices", &EvServices, sizeof(InterpreterServiceTable), {SLOT(InterpreterServiceTable, ErrWin_Show), SLOT(InterpreterServiceTable, Dbg_FormatEventLocation), SLOT(InterpreterServiceTable, Engine_FrameUnits), SLOT(InterpreterServiceTable, Engine_ScreenSize), SLOT(InterpreterServiceTable, Scene_FrameStartMicroseconds), SLOT(InterpreterServiceTable, Scene_NowMicroseconds), SLOT(InterpreterServiceTable, RtState_GetSceneIndex), SLOT(InterpreterServiceTable, RtState_SetSceneIndex), SLOT(InterpreterServiceTable, RtState_IsRestarted), SLOT(InterpreterServiceTable, RtState_TransitionPrepared), SLOT(InterpreterServiceTable, RtState_TransitionRunning), SLOT(InterpreterServiceTable, RtState_TransitionFading), SLOT(InterpreterServiceTable, RtState_SetCaptureFlag), SLOT(InterpreterServiceTable, RtState_TransitionCaptureGraph), SLOT(InterpreterServiceTable, RtState_MapFreezeGraph), SLOT(InterpreterServiceTable, RtState_SetLiveMap), SLOT(InterpreterServiceTable, RtState_MapChangePending), SLOT(InterpreterServiceTable, RtState_MapChangeTarget), SLOT(InterpreterServiceTable, RtState_LoadTransitionImage), SLOT(InterpreterServiceTable, CopyDrawTargetToGraph), SLOT(InterpreterServiceTable, Map_CurrentMapId), SLOT(InterpreterServiceTable, Map_CurrentMapData), SLOT(InterpreterServiceTable, Map_EventCount), SLOT(InterpreterServiceTable, Map_EventAt), SLOT(InterpreterServiceTable, Map_IsScrolling), SLOT(InterpreterServiceTable, Map_RefreshEvents), SLOT(InterpreterServiceTable, Map_SetMoveDuringEvents), SLOT(InterpreterServiceTable, Map_RestoreChipSettings), SLOT(InterpreterServiceTable, Map_ChipSettingCount), SLOT(InterpreterServiceTable, Map_SetChipSetting), SLOT(InterpreterServiceTable, MapDraw_GetTileMode), SLOT(InterpreterServiceTable, MapDraw_SetTileChanged), SLOT(InterpreterServiceTable, TileSet_Count), SLOT(InterpreterServiceTable, Map_ChangeTileSet), SLOT(InterpreterServiceTable, Map_SetOscillator), SLOT(InterpreterServiceTable, Map_StopOscillators), SLOT(InterpreterServiceTable, Game_Player), SLOT(InterpreterServiceTable, Game_Follower), SLOT(InterpreterServiceTable, Character_IsMovingByRoute), SLOT(InterpreterServiceTable, Character_TurnTowardPlayer), SLOT(InterpreterServiceTable, Character_GetDirection), SLOT(InterpreterServiceTable, Character_SetDirection), SLOT(InterpreterServiceTable, Event_GetId), SLOT(InterpreterServiceTable, Event_GetStartRequest), SLOT(InterpreterServiceTable, Event_SetStartRequest), SLOT(InterpreterServiceTable, Event_GetEffectCounter), SLOT(InterpreterServiceTable, Event_GetTriggerKind), SLOT(InterpreterServiceTable, Event_GetPageCommands), SLOT(InterpreterServiceTable, Event_GetPageCount), SLOT(InterpreterServiceTable, Event_GetTurned), SLOT(InterpreterServiceTable, Event_SetTurned), SLOT(InterpreterServiceTable, Event_GetRememberedDirection), SLOT(InterpreterServiceTable, Event_SetRememberedDirection), SLOT(InterpreterServiceTable, Event_GetDirectionLock), SLOT(InterpreterServiceTable, MsgWin_OnMessageOpened), SLOT(InterpreterServiceTable, ChoiceWin_ResetCursor), SLOT(InterpreterServiceTable, TextCode_Expand), SLOT(InterpreterServiceTable, Str_CopyToClipboard), SLOT(InterpreterServiceTable, QueryKeyInputDone), SLOT(InterpreterServiceTable, ReleaseKeyInputHandle), SLOT(InterpreterServiceTable, CopyKeyInputText), SLOT(InterpreterServiceTable, TextEntry_Open), SLOT(InterpreterServiceTable, Sound_GetLengthMs), SLOT(InterpreterServiceTable, Pic_GetSourceName), SLOT(InterpreterServiceTable, Map_TileSetFileName), SLOT(InterpreterServiceTable, Event_GetGraphicNames), SLOT(InterpreterServiceTable, Event_GetPageCommandsAt), SLOT(InterpreterServiceTable, Character_Refresh), SLOT(InterpreterServiceTable, Character_StartForcedRoute), SLOT(InterpreterServiceTable, Net_DownloadValue), SLOT(InterpreterServiceTable, Net_DownloadRunning)}},
        Table{"EvHandlers", &EvHandlers, sizeof(EvCommandHandlerTable), {SLOT(EvCommandHandlerTable, EvCmd_DebugText), SLOT(EvCommandHandlerTable, EvCmd_BranchOnVariables), SLOT(EvCommandHandlerTable, EvCmd_BranchOnStrings), SLOT(EvCommandHandlerTable, EvCmd_SetVariable), SLOT(EvCommandHandlerTable, EvCmd_StringOperation), SLOT(EvCommandHandlerTable, EvCmd_KeyInput), SLOT(EvCommandHandlerTable, EvCmd_SetVariablePlus), SLOT(EvCommandHandlerTable, EvCmd_AutoKeyInput), SLOT(EvCommandHandlerTable, EvCmd_InputEnable), SLOT(EvCommandHandlerTable, EvCmd_Transfer), SLOT(EvCommandHandlerTable, EvCmd_Sound), SLOT(EvCommandHandlerTable, EvCmd_Picture), SLOT(EvCommandHandlerTable, EvCmd_ColourTone), SLOT(EvCommandHandlerTable, EvCmd_RunTransition), SLOT(EvCommandHandlerTable, EvCmd_BreakLoop), SLOT(EvCommandHandlerTable, EvCmd_EraseEvent), SLOT(EvCommandHandlerTable, EvCmd_EndGame), SLOT(EvCommandHandlerTable, EvCmd_MoveRoute), SLOT(EvCommandHandlerTable, EvCmd_CallCommonEvent), SLOT(EvCommandHandlerTable, EvCmd_JumpToLabel), SLOT(EvCommandHandlerTable, EvCmd_SaveLoad), SLOT(EvCommandHandlerTable, EvCmd_ReadSaveData), SLOT(EvCommandHandlerTable, EvCmd_WriteSaveData), SLOT(EvCommandHandlerTable, EvCmd_ChangeMapChips), SLOT(EvCommandHandlerTable, EvCmd_Database), SLOT(EvCommandHandlerTable, EvCmd_DatabaseCsv), SLOT(EvCommandHandlerTable, EvCmd_DatabaseInsert), SLOT(EvCommandHandlerTable, EvCmd_Download), SLOT(EvCommandHandlerTable, EvCmd_Party), SLOT(EvCommandHandlerTable, EvCmd_ScrollControl), SLOT(EvCommandHandlerTable, EvCmd_Effect), SLOT(EvCommandHandlerTable, EvCmd_CallCommonEventByName), SLOT(EvCommandHandlerTable, EvCmd_SystemSpecial), SLOT(EvCommandHandlerTable, Ev_PollKeyInput)}},
        Table{"SceneServices", &SceneServices, sizeof(SceneServiceTable), {SLOT(SceneServiceTable, RtState_MaskFlag), SLOT(SceneServiceTable, Save_FlushPending), SLOT(SceneServiceTable, DebugWin_Refresh), SLOT(SceneServiceTable, Gfx_ReleaseAllGraphics), SLOT(SceneServiceTable, Mask_ClearAll), SLOT(SceneServiceTable, PicList_Clear), SLOT(SceneServiceTable, Snd_StopKind), SLOT(SceneServiceTable, Snd_FrameUpdate), SLOT(SceneServiceTable, Snd_Rebuild), SLOT(SceneServiceTable, Snd_CountLists), SLOT(SceneServiceTable, EvCmd_ClearNameCallCache), SLOT(SceneServiceTable, Input_ReplayPlaying), SLOT(SceneServiceTable, Input_Reset), SLOT(SceneServiceTable, Input_MouseCursorFlag), SLOT(SceneServiceTable, Txt_SelectFontFaces), SLOT(SceneServiceTable, Txt_LoadIcons), SLOT(SceneServiceTable, Snapshot_Reset), SLOT(SceneServiceTable, Net_AbortDownload), SLOT(SceneServiceTable, Sprites_Reset), SLOT(SceneServiceTable, Sprites_ReloadEventChips), SLOT(SceneServiceTable, Sprite_Draw), SLOT(SceneServiceTable, Sprite_BucketInfo), SLOT(SceneServiceTable, MapDraw_Reset), SLOT(SceneServiceTable, MapDraw_RefreshTileFlags), SLOT(SceneServiceTable, MapDraw_DrawTileLayer), SLOT(SceneServiceTable, MapDraw_ScrollPanorama), SLOT(SceneServiceTable, MapDraw_ScrollFog), SLOT(SceneServiceTable, MapDraw_DrawPanorama), SLOT(SceneServiceTable, MapDraw_DrawFog), SLOT(SceneServiceTable, MapDraw_ZoomMode), SLOT(SceneServiceTable, Map_UpdateScroll), SLOT(SceneServiceTable, Map_PlayMapSounds), SLOT(SceneServiceTable, Player_UpdateControl), SLOT(SceneServiceTable, Player_AfterTransfer), SLOT(SceneServiceTable, Player_SyncFollowers), SLOT(SceneServiceTable, PicList_DrawLayer), SLOT(SceneServiceTable, PicList_DrawBelowTiles), SLOT(SceneServiceTable, PicList_UpdateAll), SLOT(SceneServiceTable, Pic_RefreshSharedImage), SLOT(SceneServiceTable, PicList_ReloadImages), SLOT(SceneServiceTable, Windows_Create), SLOT(SceneServiceTable, Windows_Destroy), SLOT(SceneServiceTable, MsgWin_LoadImages), SLOT(SceneServiceTable, ChoiceWin_LoadImages), SLOT(SceneServiceTable, MsgWin_Close), SLOT(SceneServiceTable, ChoiceWin_Close), SLOT(SceneServiceTable, MsgWin_Update), SLOT(SceneServiceTable, ChoiceWin_Update), SLOT(SceneServiceTable, MsgWin_Draw), SLOT(SceneServiceTable, ChoiceWin_Draw), SLOT(SceneServiceTable, Input_ConfirmPressed), SLOT(SceneServiceTable, Input_CancelPressed), SLOT(SceneServiceTable, Input_ExtraButtonPressed), SLOT(SceneServiceTable, Input_LeftClicked), SLOT(SceneServiceTable, Input_RightClicked), SLOT(SceneServiceTable, Input_Direction4), SLOT(SceneServiceTable, Input_MousePosition), SLOT(SceneServiceTable, Snd_PlaySeEntry), SLOT(SceneServiceTable, Snd_FreeUnused), SLOT(SceneServiceTable, Snd_StopSe), SLOT(SceneServiceTable, Midi_Stop), SLOT(SceneServiceTable, Snd_ResumeMusic), SLOT(SceneServiceTable, Input_SetHatSwitchUsable), SLOT(SceneServiceTable, Replay_TakeRestart), SLOT(SceneServiceTable, Replay_NextPeriod), SLOT(SceneServiceTable, Dbg_ClearOverlayMark), SLOT(SceneServiceTable, Dbg_DrawStatusOverlay), SLOT(SceneServiceTable, Dbg_UpdateFpsCounters), SLOT(SceneServiceTable, DebugWin_LogChanged), SLOT(SceneServiceTable, Net_PollDownload), SLOT(SceneServiceTable, Ev_DrawSystemOverlay), SLOT(SceneServiceTable, RtState_MapHidden), SLOT(SceneServiceTable, RtState_TakeBlankScreen), SLOT(SceneServiceTable, Input_Update), SLOT(SceneServiceTable, Input_ConfirmOrClickJustPressed), SLOT(SceneServiceTable, Input_ConfirmOrClickHeld), SLOT(SceneServiceTable, Input_FunctionKeyJustPressed), SLOT(SceneServiceTable, Dbg_HandleFunctionKeys)}},
        Table{"MapHooks", &MapHooks, sizeof(MapHookTable), {SLOT(MapHookTable, scrollLocked), SLOT(MapHookTable, cameraOffset), SLOT(MapHookTable, diagonalPercent), SLOT(MapHookTable, leaveTileLayersOut), SLOT(MapHookTable, rowBound), SLOT(MapHookTable, partyDisplayByte), SLOT(MapHookTable, setPanoramaEntry), SLOT(MapHookTable, setPanoramaDirect), SLOT(MapHookTable, updateEvent), SLOT(MapHookTable, runPartyMoveRoute), SLOT(MapHookTable, routeImmediate), SLOT(MapHookTable, playSound), SLOT(MapHookTable, runEventMoveRoute), SLOT(MapHookTable, readInput), SLOT(MapHookTable, keepEventAppearance), SLOT(MapHookTable, setDirectPanoramaRequest), SLOT(MapHookTable, setTileLayersMissing), SLOT(MapHookTable, requestChipReload)}},
        Table{"EffectsServices", &EffectsServices, sizeof(EffectsServiceTable), {SLOT(EffectsServiceTable, ApplyGraphFilter), SLOT(EffectsServiceTable, MakeXrgb8SoftImage), SLOT(EffectsServiceTable, CaptureDrawTargetToSoftImage), SLOT(EffectsServiceTable, MakeGraphFromSoftImage), SLOT(EffectsServiceTable, DeleteSoftImage)}},
        Table{"EffectsGraphics", &EffectsGraphics, sizeof(EffectsGraphicsCalls), {SLOT(EffectsGraphicsCalls, ChangeDrawBright), SLOT(EffectsGraphicsCalls, ChangeBlendMode), SLOT(EffectsGraphicsCalls, RenderFilledBox), SLOT(EffectsGraphicsCalls, ChangeDrawTarget), SLOT(EffectsGraphicsCalls, RenderGraph), SLOT(EffectsGraphicsCalls, RenderGraphWithBlendImage), SLOT(EffectsGraphicsCalls, MakeRenderTargetGraph), SLOT(EffectsGraphicsCalls, MakeBlankGraph), SLOT(EffectsGraphicsCalls, DisposeGraph), SLOT(EffectsGraphicsCalls, LoadBlendGraphFile), SLOT(EffectsGraphicsCalls, CopyDrawTargetToGraph), SLOT(EffectsGraphicsCalls, ShowMouseCursor), SLOT(EffectsGraphicsCalls, ClientOrigin), SLOT(EffectsGraphicsCalls, WindowScaleFactor), SLOT(EffectsGraphicsCalls, ConfineCursor), SLOT(EffectsGraphicsCalls, ReleaseCursor)}},
        Table{"PictureFilterHooks", &PictureFilterHooks, sizeof(PictureFilterHookTable), {SLOT(PictureFilterHookTable, ApplyGraphFilter)}},
        Table{"PictureMovieHooks", &PictureMovieHooks, sizeof(PictureMovieHookTable), {SLOT(PictureMovieHookTable, PlayGraphMovie), SLOT(PictureMovieHookTable, StopGraphMovie), SLOT(PictureMovieHookTable, SeekGraphMovie), SLOT(PictureMovieHookTable, SetGraphMoviePlayRate), SLOT(PictureMovieHookTable, SetGraphMovieVolume), SLOT(PictureMovieHookTable, QueryGraphMoviePlayTime)}},
        Table{"DebugWinHooks", &DebugWinHooks, sizeof(DebugWinHookTable), {SLOT(DebugWinHookTable, Dbg_SaveDebugLog)}},
        Table{"VariableStoreHooks", &VariableStore_Hooks(), sizeof(VariableStoreHooks), {SLOT(VariableStoreHooks, currentMapId), SLOT(VariableStoreHooks, readSystemValue), SLOT(VariableStoreHooks, writeSystemValue), SLOT(VariableStoreHooks, readSystemString), SLOT(VariableStoreHooks, writeSystemString), SLOT(VariableStoreHooks, findMapEvent), SLOT(VariableStoreHooks, findPartyMember), SLOT(VariableStoreHooks, recordPartyShadow), SLOT(VariableStoreHooks, positionText), SLOT(VariableStoreHooks, upgradeSequences)}},
        Table{"ErrorLogHooks", &ErrorLogHooks, sizeof(ErrorLogHookTable), {SLOT(ErrorLogHookTable, ErrWin_Show), SLOT(ErrorLogHookTable, ErrWin_IsSilent)}},
        Table{"EventOptimizerHooks", &EventOptimizer_Hooks(), sizeof(EventOptimizerHooks), {SLOT(EventOptimizerHooks, pumpMessages), SLOT(EventOptimizerHooks, setWindowTitle), SLOT(EventOptimizerHooks, waitMilliseconds)}},
        Table{"MapSoundHooks", &MapSoundHooks, sizeof(MapSoundHookTable), {SLOT(MapSoundHookTable, execCommand), SLOT(MapSoundHookTable, play), SLOT(MapSoundHookTable, commandVolume), SLOT(MapSoundHookTable, lastEntryVolume), SLOT(MapSoundHookTable, setLastEntryVolume), SLOT(MapSoundHookTable, applyVolume), SLOT(MapSoundHookTable, refreshTables)}},
        Table{"PanoramaGraphics", &PanoramaGraphics, sizeof(PanoramaGraphicsCalls), {SLOT(PanoramaGraphicsCalls, LoadGraphic), SLOT(PanoramaGraphicsCalls, ChangeBlendMode), SLOT(PanoramaGraphicsCalls, RenderGraphPart), SLOT(PanoramaGraphicsCalls, DeriveSubGraph), SLOT(PanoramaGraphicsCalls, RenderGraphStretched), SLOT(PanoramaGraphicsCalls, DisposeGraph)}},
        Table{"MapDrawGraphics", &MapDrawGraphics, sizeof(MapDrawGraphicsTable), {SLOT(MapDrawGraphicsTable, loadGraphic), SLOT(MapDrawGraphicsTable, cachedHandles), SLOT(MapDrawGraphicsTable, RenderGraph), SLOT(MapDrawGraphicsTable, RenderGraphStretched), SLOT(MapDrawGraphicsTable, RenderGraphStretchedF), SLOT(MapDrawGraphicsTable, ChangeBlendMode), SLOT(MapDrawGraphicsTable, SetMaskScreenUseFlag), SLOT(MapDrawGraphicsTable, QueryGraphSize)}},
        Table{"CharSpriteGraphics", &CharSpriteGraphics, sizeof(CharSpriteGraphicsCalls), {SLOT(CharSpriteGraphicsCalls, ChangeBlendMode), SLOT(CharSpriteGraphicsCalls, ChangeDrawBright), SLOT(CharSpriteGraphicsCalls, RenderGraph), SLOT(CharSpriteGraphicsCalls, RenderGraphStretched), SLOT(CharSpriteGraphicsCalls, RenderGraphPart), SLOT(CharSpriteGraphicsCalls, DeriveSubGraph), SLOT(CharSpriteGraphicsCalls, DisposeGraph), SLOT(CharSpriteGraphicsCalls, SetMaskScreenUseFlag), SLOT(CharSpriteGraphicsCalls, QueryGraphSize)}},
        Table{"CharSpriteCache", &CharSpriteCache, sizeof(CharSpriteCacheTable), {SLOT(CharSpriteCacheTable, Load), SLOT(CharSpriteCacheTable, ElementCount), SLOT(CharSpriteCacheTable, Element)}},
        Table{"SceneLibrary", &SceneLibrary, sizeof(SceneLibraryCalls), {SLOT(SceneLibraryCalls, PumpWindowMessages), SLOT(SceneLibraryCalls, PresentBackBuffer), SLOT(SceneLibraryCalls, EraseDrawTargetRect), SLOT(SceneLibraryCalls, EraseDrawTarget), SLOT(SceneLibraryCalls, ChangeDrawBright), SLOT(SceneLibraryCalls, ChangeBlendMode), SLOT(SceneLibraryCalls, ChangeDrawMode), SLOT(SceneLibraryCalls, RenderRectangle), SLOT(SceneLibraryCalls, RenderGraph), SLOT(SceneLibraryCalls, OpenMaskScreen), SLOT(SceneLibraryCalls, SetMaskScreenUseFlag), SLOT(SceneLibraryCalls, FirstPadPov), SLOT(SceneLibraryCalls, IsMainWindowActive)}},
        Table{"App_SceneCalls", &App_SceneCalls, sizeof(AppSceneCalls), {SLOT(AppSceneCalls, create), SLOT(AppSceneCalls, destroy), SLOT(AppSceneCalls, initWindows), SLOT(AppSceneCalls, callEntry)}},
        Table{"LibraryComponents", &MdLib::LibraryComponents, sizeof(MdLib::LibraryComponentHooks), {SLOT(MdLib::LibraryComponentHooks, checkDisplayMode), SLOT(MdLib::LibraryComponentHooks, installGraphRestoreCallback), SLOT(MdLib::LibraryComponentHooks, startSoundConversion), SLOT(MdLib::LibraryComponentHooks, startSoundSystem), SLOT(MdLib::LibraryComponentHooks, startImageModule), SLOT(MdLib::LibraryComponentHooks, startSoftImageManager), SLOT(MdLib::LibraryComponentHooks, startMovieSystem), SLOT(MdLib::LibraryComponentHooks, startGraphicsSystem), SLOT(MdLib::LibraryComponentHooks, startTextInput), SLOT(MdLib::LibraryComponentHooks, setUpOnScreenLog), SLOT(MdLib::LibraryComponentHooks, changeDrawTarget), SLOT(MdLib::LibraryComponentHooks, startModelModule), SLOT(MdLib::LibraryComponentHooks, startLive2D), SLOT(MdLib::LibraryComponentHooks, releaseAllSoftImages), SLOT(MdLib::LibraryComponentHooks, endOnScreenLog), SLOT(MdLib::LibraryComponentHooks, endNetwork), SLOT(MdLib::LibraryComponentHooks, endLive2D), SLOT(MdLib::LibraryComponentHooks, endMusicPlayback), SLOT(MdLib::LibraryComponentHooks, endModelModule), SLOT(MdLib::LibraryComponentHooks, endGraphicsSystem), SLOT(MdLib::LibraryComponentHooks, endImageModule), SLOT(MdLib::LibraryComponentHooks, endSoftImageManager), SLOT(MdLib::LibraryComponentHooks, endMovieSystem), SLOT(MdLib::LibraryComponentHooks, endTextInput), SLOT(MdLib::LibraryComponentHooks, endSoundSystem), SLOT(MdLib::LibraryComponentHooks, endSoundConversion), SLOT(MdLib::LibraryComponentHooks, pumpNetworkMessages), SLOT(MdLib::LibraryComponentHooks, runStreamingSoundSteps), SLOT(MdLib::LibraryComponentHooks, deleteFinishedOneShotSounds), SLOT(MdLib::LibraryComponentHooks, releaseD3D9AuxObjects), SLOT(MdLib::LibraryComponentHooks, updateMidiPlayStates), SLOT(MdLib::LibraryComponentHooks, handleAudioDeviceChange)}},
        Table{"WindowGraphics", &MdLib::WindowGraphics, sizeof(MdLib::WindowGraphicsHooks), {SLOT(MdLib::WindowGraphicsHooks, queryRequestedScreenSize), SLOT(MdLib::WindowGraphicsHooks, queryFullScreenModeSize), SLOT(MdLib::WindowGraphicsHooks, queryPreviousScreenSize), SLOT(MdLib::WindowGraphicsHooks, queryScreenBitDepth), SLOT(MdLib::WindowGraphicsHooks, getEffectiveResolutionMode), SLOT(MdLib::WindowGraphicsHooks, isScreenModeChanging), SLOT(MdLib::WindowGraphicsHooks, queryDisplay), SLOT(MdLib::WindowGraphicsHooks, displayCount), SLOT(MdLib::WindowGraphicsHooks, mapWindowPosToScreenPos), SLOT(MdLib::WindowGraphicsHooks, reconfigureScreenMode), SLOT(MdLib::WindowGraphicsHooks, flipWithFullScreenRefresh), SLOT(MdLib::WindowGraphicsHooks, getVSyncWaitFlag), SLOT(MdLib::WindowGraphicsHooks, setVSyncWaitFlag), SLOT(MdLib::WindowGraphicsHooks, queryDrawTarget), SLOT(MdLib::WindowGraphicsHooks, getMaskScreenUseFlag), SLOT(MdLib::WindowGraphicsHooks, setMaskScreenUseFlag), SLOT(MdLib::WindowGraphicsHooks, getGdiCompatibleFlag), SLOT(MdLib::WindowGraphicsHooks, setGdiCompatibleFlag), SLOT(MdLib::WindowGraphicsHooks, queryWindowBackgroundColor), SLOT(MdLib::WindowGraphicsHooks, disposeGraph), SLOT(MdLib::WindowGraphicsHooks, graphicsApiType), SLOT(MdLib::WindowGraphicsHooks, getDialogBoxMode), SLOT(MdLib::WindowGraphicsHooks, hasDirectDrawObject), SLOT(MdLib::WindowGraphicsHooks, hasGraphRestoreCallback), SLOT(MdLib::WindowGraphicsHooks, checkD3D9DeviceLost), SLOT(MdLib::WindowGraphicsHooks, setFullscreenStateD3D11), SLOT(MdLib::WindowGraphicsHooks, restoreGraphicsSystem), SLOT(MdLib::WindowGraphicsHooks, releaseDeviceObjectsForReset)}},
        Table{"WindowMedia", &MdLib::WindowMedia, sizeof(MdLib::WindowMediaHooks), {SLOT(MdLib::WindowMediaHooks, suspendSoundHandles), SLOT(MdLib::WindowMediaHooks, suspendSoftSoundPlayers), SLOT(MdLib::WindowMediaHooks, pauseAllMovies), SLOT(MdLib::WindowMediaHooks, resumeAllMovies), SLOT(MdLib::WindowMediaHooks, handleMidiPlayNotify)}},
        Table{"TextInput", &MdLib::TextInput, sizeof(MdLib::TextInputHooks), {SLOT(MdLib::TextInputHooks, storeChar), SLOT(MdLib::TextInputHooks, isRingFull), SLOT(MdLib::TextInputHooks, isCompositionRunning), SLOT(MdLib::TextInputHooks, isImeOpen), SLOT(MdLib::TextInputHooks, imeMessage), SLOT(MdLib::TextInputHooks, isImeUseEnabled), SLOT(MdLib::TextInputHooks, restoreImeOnActivation), SLOT(MdLib::TextInputHooks, releaseAllKeyInputHandles)}},
        Table{"WindowServices", &MdLib::WindowServices, sizeof(MdLib::WindowServiceHooks), {SLOT(MdLib::WindowServiceHooks, seedMersenneTwister), SLOT(MdLib::WindowServiceHooks, handleSocketMessage)}},
        Table{"GraphHandleServices", &MdLib::GraphHandleServices, sizeof(MdLib::GraphHandleHooks), {SLOT(MdLib::GraphHandleHooks, releaseGraphFromDrawState), SLOT(MdLib::GraphHandleHooks, deleteMovieHandle), SLOT(MdLib::GraphHandleHooks, openMovieGraph), SLOT(MdLib::GraphHandleHooks, getMoviePlayState), SLOT(MdLib::GraphHandleHooks, queryMovieFrameCount), SLOT(MdLib::GraphHandleHooks, queryMovieFrameTime), SLOT(MdLib::GraphHandleHooks, updateMovieFrame)}},
        Table{"GraphicsStart", &MdLib::GraphicsStart, sizeof(MdLib::GraphicsStartHooks), {SLOT(MdLib::GraphicsStartHooks, startupFontSystem), SLOT(MdLib::GraphicsStartHooks, shutdownFontSystem), SLOT(MdLib::GraphicsStartHooks, rememberDefaultFont), SLOT(MdLib::GraphicsStartHooks, reapplyDefaultFont), SLOT(MdLib::GraphicsStartHooks, deleteAllModels), SLOT(MdLib::GraphicsStartHooks, isOnScreenLogEnabled), SLOT(MdLib::GraphicsStartHooks, drawOnScreenLog), SLOT(MdLib::GraphicsStartHooks, flipHardwareScreen), SLOT(MdLib::GraphicsStartHooks, terminateHardwareGraphics)}},
        Table{"GraphicsStateServices", &MdLib::GraphicsStateServices, sizeof(MdLib::GraphicsStateHooks), {SLOT(MdLib::GraphicsStateHooks, flushPendingModelDraw), SLOT(MdLib::GraphicsStateHooks, getMaskScreenUseFlag), SLOT(MdLib::GraphicsStateHooks, setMaskScreenUseFlag), SLOT(MdLib::GraphicsStateHooks, recreateMaskScreen), SLOT(MdLib::GraphicsStateHooks, activeMaskImage), SLOT(MdLib::GraphicsStateHooks, endPendingMaskedDraw), SLOT(MdLib::GraphicsStateHooks, screenFlip), SLOT(MdLib::GraphicsStateHooks, getBackgroundColor), SLOT(MdLib::GraphicsStateHooks, setBackgroundColor), SLOT(MdLib::GraphicsStateHooks, getVSyncWaitFlag), SLOT(MdLib::GraphicsStateHooks, setVSyncWaitFlag), SLOT(MdLib::GraphicsStateHooks, createDirectionalLight), SLOT(MdLib::GraphicsStateHooks, deleteLight), SLOT(MdLib::GraphicsStateHooks, deleteAllLights)}},
        Table{"SoftwareDisplay", &MdLib::SoftwareDisplay, sizeof(MdLib::SoftwareDisplayHooks), {SLOT(MdLib::SoftwareDisplayHooks, createDirectDrawObject), SLOT(MdLib::SoftwareDisplayHooks, releaseDirectDrawObject), SLOT(MdLib::SoftwareDisplayHooks, changeDisplayModeNow), SLOT(MdLib::SoftwareDisplayHooks, measureVSyncInterval)}},
        Table{"InputGraphics", &MdLib::InputGraphics, sizeof(MdLib::InputGraphicsHooks), {SLOT(MdLib::InputGraphicsHooks, mapScreenPosToWindowPos)}},
        Table{"Direct3D9BackEnd", &MdLib::Direct3D9BackEnd, sizeof(MdLib::GraphicsBackEndHooks), {SLOT(MdLib::GraphicsBackEndHooks, initializeFirstStage), SLOT(MdLib::GraphicsBackEndHooks, isDeviceCreated), SLOT(MdLib::GraphicsBackEndHooks, initHardwareGraphics), SLOT(MdLib::GraphicsBackEndHooks, initializeSecondStage), SLOT(MdLib::GraphicsBackEndHooks, releaseSysMemCaches), SLOT(MdLib::GraphicsBackEndHooks, reapplyDeviceDrawState), SLOT(MdLib::GraphicsBackEndHooks, checkCompressedFormatMismatch), SLOT(MdLib::GraphicsBackEndHooks, uploadImageToTexture), SLOT(MdLib::GraphicsBackEndHooks, createGraphTextures), SLOT(MdLib::GraphicsBackEndHooks, releaseGraphTextures), SLOT(MdLib::GraphicsBackEndHooks, fillGraph), SLOT(MdLib::GraphicsBackEndHooks, copyRectToGraph), SLOT(MdLib::GraphicsBackEndHooks, readPixel), SLOT(MdLib::GraphicsBackEndHooks, lockDrawScreen), SLOT(MdLib::GraphicsBackEndHooks, unlockDrawScreen), SLOT(MdLib::GraphicsBackEndHooks, drawGraphUnscaled), SLOT(MdLib::GraphicsBackEndHooks, drawGraphStretched), SLOT(MdLib::GraphicsBackEndHooks, drawGraphQuad), SLOT(MdLib::GraphicsBackEndHooks, drawGraphRotated), SLOT(MdLib::GraphicsBackEndHooks, drawGraphRotatedFast), SLOT(MdLib::GraphicsBackEndHooks, drawCircleFilled), SLOT(MdLib::GraphicsBackEndHooks, drawCircleRing), SLOT(MdLib::GraphicsBackEndHooks, drawOvalFilled), SLOT(MdLib::GraphicsBackEndHooks, drawOvalRing), SLOT(MdLib::GraphicsBackEndHooks, drawBoxFilled), SLOT(MdLib::GraphicsBackEndHooks, drawBoxFrame), SLOT(MdLib::GraphicsBackEndHooks, drawLine), SLOT(MdLib::GraphicsBackEndHooks, drawTriangle), SLOT(MdLib::GraphicsBackEndHooks, drawQuadrangle), SLOT(MdLib::GraphicsBackEndHooks, drawVertexQuads), SLOT(MdLib::GraphicsBackEndHooks, drawPrimitive2D), SLOT(MdLib::GraphicsBackEndHooks, copyMovieFrameToGraph), SLOT(MdLib::GraphicsBackEndHooks, clearDrawTarget), SLOT(MdLib::GraphicsBackEndHooks, flushVertexBatch), SLOT(MdLib::GraphicsBackEndHooks, applyDrawColorState), SLOT(MdLib::GraphicsBackEndHooks, setBlendGraph), SLOT(MdLib::GraphicsBackEndHooks, uploadAddColor), SLOT(MdLib::GraphicsBackEndHooks, applyDrawArea), SLOT(MdLib::GraphicsBackEndHooks, setDrawMode), SLOT(MdLib::GraphicsBackEndHooks, setFogEnable), SLOT(MdLib::GraphicsBackEndHooks, setFogVertexMode), SLOT(MdLib::GraphicsBackEndHooks, setFogColor), SLOT(MdLib::GraphicsBackEndHooks, setFogStartEnd), SLOT(MdLib::GraphicsBackEndHooks, applyFogEnableToDevice), SLOT(MdLib::GraphicsBackEndHooks, setMaxAnisotropy), SLOT(MdLib::GraphicsBackEndHooks, setTextureAddressUV), SLOT(MdLib::GraphicsBackEndHooks, setLightEnable), SLOT(MdLib::GraphicsBackEndHooks, setLightingEnable), SLOT(MdLib::GraphicsBackEndHooks, setLightState), SLOT(MdLib::GraphicsBackEndHooks, setTextureTransform), SLOT(MdLib::GraphicsBackEndHooks, invalidateShaderState), SLOT(MdLib::GraphicsBackEndHooks, refreshShaderUseIndex), SLOT(MdLib::GraphicsBackEndHooks, queryShaderModelLevel), SLOT(MdLib::GraphicsBackEndHooks, setViewMatrixState), SLOT(MdLib::GraphicsBackEndHooks, setWorldMatrixState), SLOT(MdLib::GraphicsBackEndHooks, setViewMatrix), SLOT(MdLib::GraphicsBackEndHooks, setWorldMatrix), SLOT(MdLib::GraphicsBackEndHooks, uploadCombinedMatrix), SLOT(MdLib::GraphicsBackEndHooks, bindGraphAsRenderTarget), SLOT(MdLib::GraphicsBackEndHooks, isDrawScreenRenderTexture), SLOT(MdLib::GraphicsBackEndHooks, checkRenderTargetGraph), SLOT(MdLib::GraphicsBackEndHooks, ensureSubBackBuffer), SLOT(MdLib::GraphicsBackEndHooks, selectDepthSurface), SLOT(MdLib::GraphicsBackEndHooks, afterDrawScreenChange), SLOT(MdLib::GraphicsBackEndHooks, setRenderTargetSlot), SLOT(MdLib::GraphicsBackEndHooks, createUserShader), SLOT(MdLib::GraphicsBackEndHooks, releaseUserShader), SLOT(MdLib::GraphicsBackEndHooks, releaseConstantBuffer), SLOT(MdLib::GraphicsBackEndHooks, writeVertexBuffer), SLOT(MdLib::GraphicsBackEndHooks, writeIndexBuffer), SLOT(MdLib::GraphicsBackEndHooks, releaseBufferObject), SLOT(MdLib::GraphicsBackEndHooks, uploadShadowMapParams), SLOT(MdLib::GraphicsBackEndHooks, uploadShadowMapMatrices), SLOT(MdLib::GraphicsBackEndHooks, releaseShadowMap), SLOT(MdLib::GraphicsBackEndHooks, filterRectBltSetup), SLOT(MdLib::GraphicsBackEndHooks, filterDrawPass), SLOT(MdLib::GraphicsBackEndHooks, filterRestoreDrawParams), SLOT(MdLib::GraphicsBackEndHooks, filterCopyBack), SLOT(MdLib::GraphicsBackEndHooks, filterMono), SLOT(MdLib::GraphicsBackEndHooks, filterGauss), SLOT(MdLib::GraphicsBackEndHooks, filterDownScale), SLOT(MdLib::GraphicsBackEndHooks, filterBrightClip), SLOT(MdLib::GraphicsBackEndHooks, filterBrightScale), SLOT(MdLib::GraphicsBackEndHooks, filterHsb), SLOT(MdLib::GraphicsBackEndHooks, filterInvert), SLOT(MdLib::GraphicsBackEndHooks, filterLevel), SLOT(MdLib::GraphicsBackEndHooks, filterTwoColor), SLOT(MdLib::GraphicsBackEndHooks, filterGradientMap), SLOT(MdLib::GraphicsBackEndHooks, filterReplacement), SLOT(MdLib::GraphicsBackEndHooks, filterPremulAlpha), SLOT(MdLib::GraphicsBackEndHooks, filterInterpAlpha), SLOT(MdLib::GraphicsBackEndHooks, filterYuvToRgb), SLOT(MdLib::GraphicsBackEndHooks, filterBicubic), SLOT(MdLib::GraphicsBackEndHooks, filterLanczos3), SLOT(MdLib::GraphicsBackEndHooks, filterSsao), SLOT(MdLib::GraphicsBackEndHooks, filterFloatColorScale), SLOT(MdLib::GraphicsBackEndHooks, blendBasic), SLOT(MdLib::GraphicsBackEndHooks, blendRgbaMix)}},
        Table{"Direct3D11BackEnd", &MdLib::Direct3D11BackEnd, sizeof(MdLib::GraphicsBackEndHooks), {SLOT(MdLib::GraphicsBackEndHooks, initializeFirstStage), SLOT(MdLib::GraphicsBackEndHooks, isDeviceCreated), SLOT(MdLib::GraphicsBackEndHooks, initHardwareGraphics), SLOT(MdLib::GraphicsBackEndHooks, initializeSecondStage), SLOT(MdLib::GraphicsBackEndHooks, releaseSysMemCaches), SLOT(MdLib::GraphicsBackEndHooks, reapplyDeviceDrawState), SLOT(MdLib::GraphicsBackEndHooks, checkCompressedFormatMismatch), SLOT(MdLib::GraphicsBackEndHooks, uploadImageToTexture), SLOT(MdLib::GraphicsBackEndHooks, createGraphTextures), SLOT(MdLib::GraphicsBackEndHooks, releaseGraphTextures), SLOT(MdLib::GraphicsBackEndHooks, fillGraph), SLOT(MdLib::GraphicsBackEndHooks, copyRectToGraph), SLOT(MdLib::GraphicsBackEndHooks, readPixel), SLOT(MdLib::GraphicsBackEndHooks, lockDrawScreen), SLOT(MdLib::GraphicsBackEndHooks, unlockDrawScreen), SLOT(MdLib::GraphicsBackEndHooks, drawGraphUnscaled), SLOT(MdLib::GraphicsBackEndHooks, drawGraphStretched), SLOT(MdLib::GraphicsBackEndHooks, drawGraphQuad), SLOT(MdLib::GraphicsBackEndHooks, drawGraphRotated), SLOT(MdLib::GraphicsBackEndHooks, drawGraphRotatedFast), SLOT(MdLib::GraphicsBackEndHooks, drawCircleFilled), SLOT(MdLib::GraphicsBackEndHooks, drawCircleRing), SLOT(MdLib::GraphicsBackEndHooks, drawOvalFilled), SLOT(MdLib::GraphicsBackEndHooks, drawOvalRing), SLOT(MdLib::GraphicsBackEndHooks, drawBoxFilled), SLOT(MdLib::GraphicsBackEndHooks, drawBoxFrame), SLOT(MdLib::GraphicsBackEndHooks, drawLine), SLOT(MdLib::GraphicsBackEndHooks, drawTriangle), SLOT(MdLib::GraphicsBackEndHooks, drawQuadrangle), SLOT(MdLib::GraphicsBackEndHooks, drawVertexQuads), SLOT(MdLib::GraphicsBackEndHooks, drawPrimitive2D), SLOT(MdLib::GraphicsBackEndHooks, copyMovieFrameToGraph), SLOT(MdLib::GraphicsBackEndHooks, clearDrawTarget), SLOT(MdLib::GraphicsBackEndHooks, flushVertexBatch), SLOT(MdLib::GraphicsBackEndHooks, applyDrawColorState), SLOT(MdLib::GraphicsBackEndHooks, setBlendGraph), SLOT(MdLib::GraphicsBackEndHooks, uploadAddColor), SLOT(MdLib::GraphicsBackEndHooks, applyDrawArea), SLOT(MdLib::GraphicsBackEndHooks, setDrawMode), SLOT(MdLib::GraphicsBackEndHooks, setFogEnable), SLOT(MdLib::GraphicsBackEndHooks, setFogVertexMode), SLOT(MdLib::GraphicsBackEndHooks, setFogColor), SLOT(MdLib::GraphicsBackEndHooks, setFogStartEnd), SLOT(MdLib::GraphicsBackEndHooks, applyFogEnableToDevice), SLOT(MdLib::GraphicsBackEndHooks, setMaxAnisotropy), SLOT(MdLib::GraphicsBackEndHooks, setTextureAddressUV), SLOT(MdLib::GraphicsBackEndHooks, setLightEnable), SLOT(MdLib::GraphicsBackEndHooks, setLightingEnable), SLOT(MdLib::GraphicsBackEndHooks, setLightState), SLOT(MdLib::GraphicsBackEndHooks, setTextureTransform), SLOT(MdLib::GraphicsBackEndHooks, invalidateShaderState), SLOT(MdLib::GraphicsBackEndHooks, refreshShaderUseIndex), SLOT(MdLib::GraphicsBackEndHooks, queryShaderModelLevel), SLOT(MdLib::GraphicsBackEndHooks, setViewMatrixState), SLOT(MdLib::GraphicsBackEndHooks, setWorldMatrixState), SLOT(MdLib::GraphicsBackEndHooks, setViewMatrix), SLOT(MdLib::GraphicsBackEndHooks, setWorldMatrix), SLOT(MdLib::GraphicsBackEndHooks, uploadCombinedMatrix), SLOT(MdLib::GraphicsBackEndHooks, bindGraphAsRenderTarget), SLOT(MdLib::GraphicsBackEndHooks, isDrawScreenRenderTexture), SLOT(MdLib::GraphicsBackEndHooks, checkRenderTargetGraph), SLOT(MdLib::GraphicsBackEndHooks, ensureSubBackBuffer), SLOT(MdLib::GraphicsBackEndHooks, selectDepthSurface), SLOT(MdLib::GraphicsBackEndHooks, afterDrawScreenChange), SLOT(MdLib::GraphicsBackEndHooks, setRenderTargetSlot), SLOT(MdLib::GraphicsBackEndHooks, createUserShader), SLOT(MdLib::GraphicsBackEndHooks, releaseUserShader), SLOT(MdLib::GraphicsBackEndHooks, releaseConstantBuffer), SLOT(MdLib::GraphicsBackEndHooks, writeVertexBuffer), SLOT(MdLib::GraphicsBackEndHooks, writeIndexBuffer), SLOT(MdLib::GraphicsBackEndHooks, releaseBufferObject), SLOT(MdLib::GraphicsBackEndHooks, uploadShadowMapParams), SLOT(MdLib::GraphicsBackEndHooks, uploadShadowMapMatrices), SLOT(MdLib::GraphicsBackEndHooks, releaseShadowMap), SLOT(MdLib::GraphicsBackEndHooks, filterRectBltSetup), SLOT(MdLib::GraphicsBackEndHooks, filterDrawPass), SLOT(MdLib::GraphicsBackEndHooks, filterRestoreDrawParams), SLOT(MdLib::GraphicsBackEndHooks, filterCopyBack), SLOT(MdLib::GraphicsBackEndHooks, filterMono), SLOT(MdLib::GraphicsBackEndHooks, filterGauss), SLOT(MdLib::GraphicsBackEndHooks, filterDownScale), SLOT(MdLib::GraphicsBackEndHooks, filterBrightClip), SLOT(MdLib::GraphicsBackEndHooks, filterBrightScale), SLOT(MdLib::GraphicsBackEndHooks, filterHsb), SLOT(MdLib::GraphicsBackEndHooks, filterInvert), SLOT(MdLib::GraphicsBackEndHooks, filterLevel), SLOT(MdLib::GraphicsBackEndHooks, filterTwoColor), SLOT(MdLib::GraphicsBackEndHooks, filterGradientMap), SLOT(MdLib::GraphicsBackEndHooks, filterReplacement), SLOT(MdLib::GraphicsBackEndHooks, filterPremulAlpha), SLOT(MdLib::GraphicsBackEndHooks, filterInterpAlpha), SLOT(MdLib::GraphicsBackEndHooks, filterYuvToRgb), SLOT(MdLib::GraphicsBackEndHooks, filterBicubic), SLOT(MdLib::GraphicsBackEndHooks, filterLanczos3), SLOT(MdLib::GraphicsBackEndHooks, filterSsao), SLOT(MdLib::GraphicsBackEndHooks, filterFloatColorScale), SLOT(MdLib::GraphicsBackEndHooks, blendBasic), SLOT(MdLib::GraphicsBackEndHooks, blendRgbaMix)}},
        Table{"Direct3D9ModelBackEnd", &MdLib::Direct3D9ModelBackEnd, sizeof(MdLib::ModelBackEndHooks), {SLOT(MdLib::ModelBackEndHooks, beginModelDraw), SLOT(MdLib::ModelBackEndHooks, drawMesh), SLOT(MdLib::ModelBackEndHooks, endModelDraw), SLOT(MdLib::ModelBackEndHooks, refreshShapeVertices), SLOT(MdLib::ModelBackEndHooks, setupModelBaseVertexBuffers), SLOT(MdLib::ModelBackEndHooks, createShapeVertexBuffers), SLOT(MdLib::ModelBackEndHooks, onDeleteModelBase), SLOT(MdLib::ModelBackEndHooks, releaseTriangleListMemory), SLOT(MdLib::ModelBackEndHooks, releaseModelBaseVertexBuffers), SLOT(MdLib::ModelBackEndHooks, releaseModelVertexBuffers), SLOT(MdLib::ModelBackEndHooks, terminateModelBackEnd)}},
        Table{"Direct3D11ModelBackEnd", &MdLib::Direct3D11ModelBackEnd, sizeof(MdLib::ModelBackEndHooks), {SLOT(MdLib::ModelBackEndHooks, beginModelDraw), SLOT(MdLib::ModelBackEndHooks, drawMesh), SLOT(MdLib::ModelBackEndHooks, endModelDraw), SLOT(MdLib::ModelBackEndHooks, refreshShapeVertices), SLOT(MdLib::ModelBackEndHooks, setupModelBaseVertexBuffers), SLOT(MdLib::ModelBackEndHooks, createShapeVertexBuffers), SLOT(MdLib::ModelBackEndHooks, onDeleteModelBase), SLOT(MdLib::ModelBackEndHooks, releaseTriangleListMemory), SLOT(MdLib::ModelBackEndHooks, releaseModelBaseVertexBuffers), SLOT(MdLib::ModelBackEndHooks, releaseModelVertexBuffers), SLOT(MdLib::ModelBackEndHooks, terminateModelBackEnd)}},
        Table{"Direct3D9Restore", &MdLib::Direct3D9Restore, sizeof(MdLib::GraphicsRestoreBackEndHooks), {SLOT(MdLib::GraphicsRestoreBackEndHooks, restoreGraphicsSystem), SLOT(MdLib::GraphicsRestoreBackEndHooks, releaseDeviceObjects), SLOT(MdLib::GraphicsRestoreBackEndHooks, endOpenScene), SLOT(MdLib::GraphicsRestoreBackEndHooks, isDeviceLost)}},
        Table{"Direct3D11Restore", &MdLib::Direct3D11Restore, sizeof(MdLib::GraphicsRestoreBackEndHooks), {SLOT(MdLib::GraphicsRestoreBackEndHooks, restoreGraphicsSystem), SLOT(MdLib::GraphicsRestoreBackEndHooks, releaseDeviceObjects), SLOT(MdLib::GraphicsRestoreBackEndHooks, endOpenScene), SLOT(MdLib::GraphicsRestoreBackEndHooks, isDeviceLost)}},
        Table{"Direct3D9MaskBackEnd", &MdLib::Direct3D9MaskBackEnd, sizeof(MdLib::MaskBackEndHooks), {SLOT(MdLib::MaskBackEndHooks, createMaskScreenStage1), SLOT(MdLib::MaskBackEndHooks, createMaskScreenStage2), SLOT(MdLib::MaskBackEndHooks, setAsideMaskScreenSurfaces), SLOT(MdLib::MaskBackEndHooks, releaseMaskScreen), SLOT(MdLib::MaskBackEndHooks, fillMaskScreen), SLOT(MdLib::MaskBackEndHooks, uploadMaskImageRect), SLOT(MdLib::MaskBackEndHooks, bindDrawTargetForMask), SLOT(MdLib::MaskBackEndHooks, redirectDrawToMaskBuffer), SLOT(MdLib::MaskBackEndHooks, applyMaskScreen)}},
        Table{"Direct3D11MaskBackEnd", &MdLib::Direct3D11MaskBackEnd, sizeof(MdLib::MaskBackEndHooks), {SLOT(MdLib::MaskBackEndHooks, createMaskScreenStage1), SLOT(MdLib::MaskBackEndHooks, createMaskScreenStage2), SLOT(MdLib::MaskBackEndHooks, setAsideMaskScreenSurfaces), SLOT(MdLib::MaskBackEndHooks, releaseMaskScreen), SLOT(MdLib::MaskBackEndHooks, fillMaskScreen), SLOT(MdLib::MaskBackEndHooks, uploadMaskImageRect), SLOT(MdLib::MaskBackEndHooks, bindDrawTargetForMask), SLOT(MdLib::MaskBackEndHooks, redirectDrawToMaskBuffer), SLOT(MdLib::MaskBackEndHooks, applyMaskScreen)}},
        Table{"D3D11Screen", &MdLib::D3D11Screen, sizeof(MdLib::D3D11ScreenHooks), {SLOT(MdLib::D3D11ScreenHooks, querySoftwareScreen), SLOT(MdLib::D3D11ScreenHooks, queryFlipSourceRect), SLOT(MdLib::D3D11ScreenHooks, queryMultiSample), SLOT(MdLib::D3D11ScreenHooks, storeMultiSample), SLOT(MdLib::D3D11ScreenHooks, presentToLayeredWindow), SLOT(MdLib::D3D11ScreenHooks, textureClassFormat), SLOT(MdLib::D3D11ScreenHooks, colorFormatOfDxgiFormat)}},
        Table{"D3D11BatchServices", &MdLib::D3D11BatchServices, sizeof(MdLib::D3D11BatchHooks), {SLOT(MdLib::D3D11BatchHooks, setupNormal3DDraw)}},
        Table{"TheoraSurfaceBackEnd", &MdLib::TheoraSurfaceBackEnd, sizeof(MdLib::TheoraSurfaceHooks), {SLOT(MdLib::TheoraSurfaceHooks, resetSurfaceState), SLOT(MdLib::TheoraSurfaceHooks, getSurface), SLOT(MdLib::TheoraSurfaceHooks, releaseSurface), SLOT(MdLib::TheoraSurfaceHooks, uploadFrame)}},
        Table{"D3D9ShaderServices", &MdLib::D3D9ShaderServices, sizeof(MdLib::D3D9ShaderHooks), {SLOT(MdLib::D3D9ShaderHooks, readShaderUseInput)}},
        Table{"D3D11StateServices", &MdLib::D3D11StateServices, sizeof(MdLib::D3D11StateHooks), {SLOT(MdLib::D3D11StateHooks, reapplyDrawTexture), SLOT(MdLib::D3D11StateHooks, applyDrawBlendSettings)}},
        Table{"SysValueHooks", &SysValueHooks, sizeof(SysValueHookTable), {SLOT(SysValueHookTable, Gfx_RestoreAfterModeChange), SLOT(SysValueHookTable, MapDraw_ReloadFogSettings), SLOT(SysValueHookTable, MapDraw_ReloadPanoramaSettings)}},
        Table{"SysValueLibrary", &SysValueLibrary, sizeof(SysValueLibraryCalls), {SLOT(SysValueLibraryCalls, MoveMouseCursorTo), SLOT(SysValueLibraryCalls, ShowMouseCursor), SLOT(SysValueLibraryCalls, IsMainWindowActive), SLOT(SysValueLibraryCalls, IsHardwareRenderingActive), SLOT(SysValueLibraryCalls, SelectWindowStyle), SLOT(SysValueLibraryCalls, SetWindowScaleFactor), SLOT(SysValueLibraryCalls, GetWindowScaleFactor), SLOT(SysValueLibraryCalls, ChangeWindowMode), SLOT(SysValueLibraryCalls, ChangeDrawTarget), SLOT(SysValueLibraryCalls, SendSystemCommand), SLOT(SysValueLibraryCalls, FullScreenClientSize), SLOT(SysValueLibraryCalls, GetMainWindowOrigin), SLOT(SysValueLibraryCalls, ResizeMainWindowClient), SLOT(SysValueLibraryCalls, SetSoundPlaybackRate), SLOT(SysValueLibraryCalls, SecondsNow)}},
        Table{"DbgOverlayLibrary", &DbgOverlayLibrary, sizeof(DbgOverlayCalls), {SLOT(DbgOverlayCalls, Milliseconds), SLOT(DbgOverlayCalls, SetWindowTitleText), SLOT(DbgOverlayCalls, WindowScale), SLOT(DbgOverlayCalls, CountGraphHandles), SLOT(DbgOverlayCalls, MousePosition), SLOT(DbgOverlayCalls, SceneDurations), SLOT(DbgOverlayCalls, DrawText), SLOT(DbgOverlayCalls, ChangeDrawBright), SLOT(DbgOverlayCalls, ChangeBlendMode), SLOT(DbgOverlayCalls, RenderRectangle), SLOT(DbgOverlayCalls, SetDefaultFont)}},
        Table{"DbgKeysLibrary", &DbgKeysLibrary, sizeof(DbgKeyCalls), {SLOT(DbgKeyCalls, PumpWindowMessages), SLOT(DbgKeyCalls, PresentBackBuffer), SLOT(DbgKeyCalls, WaitMilliseconds), SLOT(DbgKeyCalls, PrintScreenDown), SLOT(DbgKeyCalls, LocalTime), SLOT(DbgKeyCalls, SaveScreenImage), SLOT(DbgKeyCalls, SetMainWindowIcon), SLOT(DbgKeyCalls, SetDefaultFontSize), SLOT(DbgKeyCalls, CreateFont), SLOT(DbgKeyCalls, TextWidth), SLOT(DbgKeyCalls, DrawTextWithFont), SLOT(DbgKeyCalls, DeleteFont), SLOT(DbgKeyCalls, ReloadGameData)}},
        Table{"DbgKeyHooks", &DbgKeyHooks, sizeof(DbgKeyHookTable), {SLOT(DbgKeyHookTable, DebugWin_IsOpen), SLOT(DbgKeyHookTable, DebugWin_Open), SLOT(DbgKeyHookTable, DebugWin_Close)}},
        Table{"DbgWatchLibrary", &DbgWatchLibrary, sizeof(DbgWatchCalls), {SLOT(DbgWatchCalls, CaptureScreen), SLOT(DbgWatchCalls, DrawGraph), SLOT(DbgWatchCalls, DeleteGraph), SLOT(DbgWatchCalls, RenderLine), SLOT(DbgWatchCalls, RenderTriangle), SLOT(DbgWatchCalls, UpdateInput), SLOT(DbgWatchCalls, CopyToClipboard), SLOT(DbgWatchCalls, OpenFile)}},
        Table{"EvSystemSpecial", &EvSystemSpecial, sizeof(EvSystemSpecialFacilities), {SLOT(EvSystemSpecialFacilities, saveScreenJpeg)}},
        Table{"Single", &Singles, sizeof(SingleHooks),
              {SLOT(SingleHooks, eventPageVariableReader), SLOT(SingleHooks, dbPositionText),
               SLOT(SingleHooks, dbSavedTextConvert), SLOT(SingleHooks, txtIsFontNameInstalled),
               SLOT(SingleHooks, processTextInputFrame)}},
    };
}

enum class Why {
    Later,   // a subsystem of this program that is not built yet fills it
    Absent,  // stays empty: a feature this program does not have
};

struct Pending {
    const char* entry;  // "Table.entry"
    Why why;
    const char* reason;
};

// The entries that stay empty while the program runs, each with its reason.
const Pending PendingEntries[] = {
    // no second clipboard: while empty the engine core's own clipboard utility answers, which is the program's clipboard
    {"EvServices.Str_CopyToClipboard", Why::Absent, "no second clipboard: while empty the engine core's own clipboard utility answers, which is the program's clipboard"},
    // images: saving the screen to an image file, for the system special command's screen image (17)
    // downloads: the download command (260)
    // saves: the game-state snapshots and their write-back to the save files
    // downloads: the download command's worker thread
    // the library's graphics restore after a device loss, reached through the hardware back ends
    // no on-screen log: the library keeps its log lines in "Log.txt" only, and no flip draws them over the screen
    {"LibraryComponents.setUpOnScreenLog", Why::Absent, "no on-screen log: the library keeps its log lines in \"Log.txt\" only, and no flip draws them over the screen"},
    {"LibraryComponents.endOnScreenLog", Why::Absent, "no on-screen log: the library keeps its log lines in \"Log.txt\" only, and no flip draws them over the screen"},
    {"GraphicsStart.isOnScreenLogEnabled", Why::Absent, "no on-screen log: the library keeps its log lines in \"Log.txt\" only, and no flip draws them over the screen"},
    {"GraphicsStart.drawOnScreenLog", Why::Absent, "no on-screen log: the library keeps its log lines in \"Log.txt\" only, and no flip draws them over the screen"},
    // no music handles: the library never plays music itself (MIDI music plays through the engine's MIDI module), so no background-music handle exists to end
    {"LibraryComponents.endMusicPlayback", Why::Absent, "no music handles: the library never plays music itself (MIDI music plays through the engine's MIDI module), so no background-music handle exists to end"},
    // no music handles: the library never plays MIDI itself (the engine's MIDI module does), so no MIDI notification comes to the window
    {"WindowMedia.handleMidiPlayNotify", Why::Absent, "no music handles: the library never plays MIDI itself (the engine's MIDI module does), so no MIDI notification comes to the window"},
    // the software mask screen needs no redirected draw target: a masked draw writes into the real target and its bracket puts the protected pixels back
    {"GraphicsStateServices.activeMaskImage", Why::Absent, "the software mask screen needs no redirected draw target: a masked draw writes into the real target and its bracket puts the protected pixels back"},
    // the Direct3D 9 back end: entries it has no use for
    {"Direct3D9BackEnd.releaseConstantBuffer", Why::Absent, "constant-buffer handles exist only on Direct3D 11: the dispatch answers -1 on Direct3D 9"},
    {"Direct3D9BackEnd.filterSsao", Why::Absent, "no Direct3D 9 body: the dispatch does nothing and answers 0"},
    {"Direct3D9BackEnd.filterFloatColorScale", Why::Absent, "no Direct3D 9 body: the dispatch does nothing and answers 0"},
    // the Direct3D 11 back end: entries it has no use for
    {"Direct3D11BackEnd.releaseSysMemCaches", Why::Absent, "Direct3D 11 keeps no system-memory surfaces or textures: there is nothing to release"},
    {"Direct3D11BackEnd.copyMovieFrameToGraph", Why::Absent, "movie frames reach Direct3D 11 graphs through the texture upload; only Direct3D 9 has a frame surface to copy"},
    {"Direct3D11BackEnd.setMaxAnisotropy", Why::Absent, "on Direct3D 11 the draw preparation takes the maximum anisotropy from the draw settings itself"},
    {"Direct3D11BackEnd.refreshShaderUseIndex", Why::Absent, "Direct3D 11 chooses its shaders at each draw preparation and keeps no use index"},
    {"Direct3D11BackEnd.checkRenderTargetGraph", Why::Absent, "every drawable graph can be a Direct3D 11 render target: nothing to check"},
    // the Direct3D 11 back end: its device restore
    // Direct3D 11 has no scenes to end and no lost devices: its restore never asks
    {"Direct3D11Restore.endOpenScene", Why::Absent, "Direct3D 11 has no scenes to end and no lost devices: its restore never asks"},
    {"Direct3D11Restore.isDeviceLost", Why::Absent, "Direct3D 11 has no scenes to end and no lost devices: its restore never asks"},
    // the Direct3D 11 flip
    {"D3D11Screen.presentToLayeredWindow", Why::Absent, "no transparent window modes: nothing in this program makes the main window layered"},
    // the model back ends: nothing to do
    {"Direct3D9ModelBackEnd.onDeleteModelBase", Why::Absent, "Direct3D 9 holds no objects for a whole model base: a base's buffers go with its vertex-buffer release"},
    {"Direct3D11ModelBackEnd.onDeleteModelBase", Why::Absent, "Direct3D 11 holds no objects for a whole model base: a base's buffers go with its vertex-buffer release"},
    {"Direct3D9ModelBackEnd.endModelDraw", Why::Absent, "nothing to re-set after a Direct3D 9 model draw: its start marked the world as not applied, so the front end applies its own again when it next needs it"},
    {"Direct3D9ModelBackEnd.terminateModelBackEnd", Why::Absent, "the Direct3D 9 model back end keeps no work buffer: nothing to free when the model module ends"},
};

using HookEndToEndTest = e2e::GameFolderTest;

TEST_F(HookEndToEndTest, EveryHookIsFilledOrListedWithItsReason)
{
    std::set<std::string> listed;
    for (const Pending& p : PendingEntries) {
        EXPECT_TRUE(listed.insert(p.entry).second) << p.entry << " is listed twice";
        EXPECT_GT(std::strlen(p.reason), 10u) << p.entry << " needs its reason";
        // Direct3D 11 is built: each of its entries is filled, or absent for a reason.
        const std::string entry = p.entry;
        if (entry.rfind("Direct3D11", 0) == 0 || entry.rfind("D3D11", 0) == 0) {
            EXPECT_EQ(p.why, Why::Absent) << p.entry << " waits for nothing: fill it or say why it stays empty";
        }
    }

    GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
    const std::vector<Table> tables = Tables();
    std::map<std::string, std::vector<unsigned char>> seen;
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 15;
    options.steppedClock = true;
    options.onFrame = [&](int frame) {
        if (frame != 12)
            return;
        ReadSingles();
        for (const Table& table : tables) {
            const auto* bytes = static_cast<const unsigned char*>(table.live);
            seen[table.name].assign(bytes, bytes + table.size);
        }
    };
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_EQ(seen.size(), tables.size()) << "the scene never ran";

    std::set<std::string> known;
    for (const Table& table : tables) {
        ASSERT_EQ(table.slots.size() * sizeof(void (*)()), table.size) << table.name;
        const std::vector<unsigned char>& bytes = seen[table.name];
        for (const Slot& slot : table.slots) {
            const std::string entry = std::string(table.name) + "." + slot.name;
            known.insert(entry);
            void (*value)() = nullptr;
            std::memcpy(&value, bytes.data() + slot.offset, sizeof(value));
            const bool onList = listed.count(entry) != 0;
            if (value == nullptr)
                EXPECT_TRUE(onList) << entry << " is empty: fill it at start-up or list it with its reason";
            else
                EXPECT_FALSE(onList) << entry << " is filled now: take it off the list";
        }
    }
    for (const std::string& entry : listed)
        EXPECT_TRUE(known.count(entry) != 0) << entry << " is listed but no table has it";
}

}  // namespace
