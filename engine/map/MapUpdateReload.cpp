// The test play's reload of the game data: common events, databases, tile sets and the
// current map are read again from the data folder while the game runs, so that an author
// sees an edit without restarting. The view keeps its scroll position; the panorama
// entry is forgotten so that the panorama is loaded afresh on its next draw.

#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/SceneServices.h"
#include "data/TileSet.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/MapUpdate.h"
#include "map/RuntimeState.h"

void Map_ReloadGameData()
{
    MapState& map = Map_Current();
    const std::int32_t scrollX = map.scrollX;
    const std::int32_t scrollY = map.scrollY;

    if (SceneServices.EvCmd_ClearNameCallCache != nullptr)
        SceneServices.EvCmd_ClearNameCallCache();
    CommonEventNameIndex.clear();
    if (CommonEventList.empty())
        CommonEventList.emplace_back();
    CommonEv_LoadFile("BasicData/CommonEvent.dat");
    CommonEventNameIndex_Rebuild();

    SystemState.panorama[0] = -1;
    // The variable database keeps what the play has written into it.
    Db_LoadAll(true);
    Db_BuildNameIndex();
    CommonEventOptimizer(Var_GameStore());
    TileSetList_LoadFile(map.tileSetList);
    if (MapSoundHooks.refreshTables != nullptr)
        MapSoundHooks.refreshTables();

    map.autoStart.clear();
    Ev_RestartWithAutoEvents(SystemState.commonInterpreter, true);
    for (Database* db : {&SystemDatabase, &UserDatabase, &VariableDatabase}) {
        db->systemDb = &SystemDatabase;
        db->userDb = &UserDatabase;
        db->variableDb = &VariableDatabase;
    }

    Map_Load(map.mapNumber);
    if (Runtime.sceneIndex == -1)
        return;
    Map_PlayMapSounds();
    Map_Current().scrollX = scrollX;
    Map_Current().scrollY = scrollY;
}
