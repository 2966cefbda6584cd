// The map's side of the dispatcher's own map commands. Each works on the current map,
// the game-system state and the drawer directly; the dispatcher reaches them through its
// service table because it sits below the map.

#include "map/MapCommandHooks.h"

#include <cstddef>

#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

void Map_SetMoveDuringEvents(bool value)
{
    SystemState.moveDuringEvents = value ? 1 : 0;
}

void Map_RestoreChipSettings()
{
    MapState& map = Map_Current();
    map.tileFlags = map.loadedTileFlags;
}

std::int32_t Map_ChipSettingCount()
{
    return static_cast<std::int32_t>(Map_Current().tileFlags.size());
}

void Map_SetChipSetting(std::int32_t index, std::int32_t value)
{
    std::vector<std::int32_t>& flags = Map_Current().tileFlags;
    if (index >= 0 && static_cast<std::size_t>(index) < flags.size())
        flags[static_cast<std::size_t>(index)] = value;
}

void Map_ChangeTileSet(std::int32_t tileSet)
{
    Map_TakeTileSet(tileSet);
    // The drawer's refresh reloads the images named by the map and rebuilds its flags.
    MapDrawer.tileFlagsChanged = true;
    if (SystemState.tileMode == 1)
        Runtime.mode1RebuildRequest = 1;
}

void Map_SetOscillator(int k, std::int32_t amplitude, std::int32_t speed, std::int32_t direction,
                       std::int32_t frames)
{
    if (k < 0 || k > 1)
        return;
    MapShakeAxis& axis = Map_Current().shake[static_cast<std::size_t>(k)];
    axis.amplitude = amplitude;
    axis.speed = speed;
    axis.direction = direction;
    axis.framesLeft = frames;
}

void Map_StopOscillators()
{
    for (MapShakeAxis& axis : Map_Current().shake)
        axis.framesLeft = 0;
}

std::string Map_TileSetFileName(std::int32_t index)
{
    const MapState& map = Map_Current();
    if (index < 0 || index >= TileSet_FileNameCount)
        return std::string();
    return map.tileSet.fileNames[static_cast<std::size_t>(index)];
}

void Map_InstallCommandHooks()
{
    EvServices.Map_SetMoveDuringEvents = &Map_SetMoveDuringEvents;
    EvServices.Map_RestoreChipSettings = &Map_RestoreChipSettings;
    EvServices.Map_ChipSettingCount = &Map_ChipSettingCount;
    EvServices.Map_SetChipSetting = &Map_SetChipSetting;
    EvServices.Map_ChangeTileSet = &Map_ChangeTileSet;
    EvServices.Map_SetOscillator = &Map_SetOscillator;
    EvServices.Map_StopOscillators = &Map_StopOscillators;
    EvServices.Map_TileSetFileName = &Map_TileSetFileName;
}
