// Loading a save file: into its snapshot only, into the running game, or as the start of
// a replay. A file is read and checked whole into its snapshot first (tags, identity,
// overrun, bytes left, sum); only a file that passes is read a second time, from the same
// bytes, into the running game. Both reads are Snap_ApplyToGame, the one with the running
// game as its target.

#include <cstdint>
#include <string>
#include <vector>

#include "MdGraphicsScreen.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/DatabaseSave.h"
#include "data/ErrorLog.h"
#include "data/Random.h"
#include "graphics/GraphicCache.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "services/GameSnapshot.h"
#include "services/Input.h"
#include "services/SaveComponentRead.h"
#include "services/SaveFile.h"
#include "services/SoundManager.h"
#include "text/MessageIcons.h"
#include "text/TextFont.h"

namespace {

// Font slots that a saved system state names a face for.
constexpr int FontSlotCount = 5;

// The offset of the first component in a checked plain file: after the start tag, the
// title and the version. The file's format and text flag become SaveFormatVersion and
// SaveTextIsUtf8.
std::int32_t ComponentsOffset(const std::vector<std::uint8_t>& bytes)
{
    const std::int32_t titleLength = bytes[21] | (bytes[22] << 8);
    const std::int32_t versionAt = 23 + titleLength;
    SaveFormatVersion = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[versionAt] | (bytes[versionAt + 1] << 8)));
    SaveTextIsUtf8 = bytes[6] == Save_Utf8Flag;
    return versionAt + 2;
}

// In test play the common events are read again from the data, so that a load picks up
// what the author changed since the start; the names that calls by name go by, and the
// ".common" files they inserted, follow the list read.
void ReloadCommonEventsInTestPlay()
{
    if (EngineSettings.testPlay == 0)
        return;
    CommonEventNameIndex.clear();
    CommonEventNameCache.clear();
    if (CommonEventList.empty())
        CommonEventList.emplace_back();
    CommonEv_LoadFile("BasicData/CommonEvent.dat");
    CommonEventNameIndex_Rebuild();
    CommonEventOptimizer(Var_GameStore());
}

// Puts the running game back to new, empty state before the saved one is read into it.
// The running records' own graphs go before every graph is released, so that no old
// handle number is deleted again after the new transition buffers may have taken it.
void ClearRunningGame()
{
    MapState& map = Map_Current();
    map.events.clear();
    map.autoStart.clear();

    Snd_Play(SoundKind_Bgm, -1, 0, 0, 0);
    Snd_Play(SoundKind_Bgs, -1, 0, 0, 0);
    Snd_StopSe(-1);
    Sound.seHandles.clear();
    Sound.seDelays.clear();
    Sound.seTags.clear();

    PicList_Clear(Pictures, true);
    SysState_Destroy(SystemState);
    Gfx_ReleaseAllGraphics();
    MdLib::ReleaseAllGraphs();
    RtState_CreateTransitionBuffers(Runtime);
    // Until the scene's next frame has resumed the loaded game, no interpreter dispatches
    // and the error window stays quiet.
    Runtime.PostLoadPending = 1;

    Map_Clear();
    Txt_SelectFontFaces();
    Txt_LoadIcons();

    Var_GameStore() = VariableStore(&SystemState);
    // A new system state takes the frame-skip level from the setting (kept to 0..2) and
    // the game speed that goes with it.
    SysState_Construct(SystemState);
    Player_Reset();
    const std::int32_t formatVersion = DatabaseFormatVersion;
    Database fresh;
    DatabaseFormatVersion = formatVersion;
    Db_MoveAssign(VariableDatabase, fresh);
    VariableDatabase.kind = DbKind_Variable;
    ReloadCommonEventsInTestPlay();

    Db_LoadAll(false);
    Db_BuildNameIndex();
}

// Reads the components at the cursor into the running game and settles what hangs on
// them.
void ReadIntoRunningGame()
{
    {
        const SaveComponentReadScope scope(true);
        Map_RestoreEvents(Map_Current(), true);
        SysState_SaveRead(SystemState);
        Var_ReadSave(Var_GameStore(), true);
        Var_GameStore().systemState = &SystemState;
        Player_Get().SaveRead();
        PicList_SaveRead(Pictures, true);
        Db_LoadVariableDbFromSave(VariableDatabase);
        ReplayLog_ReadSave(Replay_Log);
    }
    Map_Current().refreshRequest = 1;
    // The player's linked byte, as a new player takes it.
    Game_Player& player = Player_Get();
    if (player.pageBytes.empty())
        player.pageBytes.resize(1);
    player.pageBytes[0] =
        static_cast<std::uint8_t>(MapHooks.partyDisplayByte != nullptr ? MapHooks.partyDisplayByte() : 0);
    RtState_LoadTransitionImage(Runtime, SystemState.transitionImage, SystemState.transitionFrames,
                                SystemState.transitionFlag);
    for (int slot = 0; slot < FontSlotCount; ++slot) {
        const std::size_t at = static_cast<std::size_t>(slot);
        Txt_SetFontSlot(slot, at < SystemState.fontFaces.size() ? SystemState.fontFaces[at] : std::string());
    }
    if (EngineSettings.testPlay != 1)
        Runtime.titleMode = -10;
}

// A save without variable-database types cannot run: the game ends.
void EndOnMissingDatabase()
{
    Runtime.PostLoadPending = 0;   // the report must show
    Runtime.sceneIndex = 1;
    ErrWin_Show(true,
                MsgCat_Lookup(u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
                Ev_PositionText(), "");
    Runtime.sceneIndex = -1;
}

}  // namespace

bool Snap_ApplyToGame(GameSnapshot& snapshot, bool applyToGame)
{
    if (applyToGame) {
        ClearRunningGame();
        ReadIntoRunningGame();
        return true;
    }
    const SaveComponentReadScope scope(false);
    Map_RestoreEvents(snapshot.map, false);
    SysState_SaveRead(snapshot.system);
    Var_ReadSave(snapshot.variables, false);
    Snap_Relink(snapshot);
    snapshot.player.SaveRead();
    PicList_SaveRead(snapshot.pictures, false);
    Db_LoadVariableDbFromSave(snapshot.variableDb);
    ReplayLog_ReadSave(snapshot.replay);
    return true;
}

bool Save_LoadFromFile(std::int32_t slot, bool applyToGame, bool startReplay, const std::string& baseName)
{
    if (!applyToGame && !startReplay)
        return Save_LoadSnapshot(slot, baseName);
    const std::string fullName = Save_FullName(slot, baseName);
    if (fullName.empty())
        return false;
    std::vector<std::uint8_t> bytes;
    if (Save_ReadIntoSnapshot(fullName, &bytes) != SaveReadResult::Loaded)
        return false;

    if (startReplay) {
        Runtime.sceneIndex = 0;
        ReplayPlayback = true;
        ReplayEnded = false;
        Replay_Log = SnapStore_Get(fullName).replay;
        return true;
    }

    RunningInterpreter = nullptr;
    // A save without variable-database types (one started from nothing by writes of
    // single values) holds no map either: the game cannot run it and ends, before any of
    // it reaches the running game (whose map would be looked for under no name).
    if (SnapStore_Get(fullName).variableDb.types.empty()) {
        EndOnMissingDatabase();
        return false;
    }
    {
        const SaveStreamKeeper keeper;
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        SaveStreamCursor.offset = ComponentsOffset(bytes);
        Snap_ApplyToGame(SnapStore_Get(fullName), true);
    }
    Ev_LoadedThisFrame = true;
    SystemState.lastSaveSlot = slot;
    SnapStore_Clear();
    return true;
}
