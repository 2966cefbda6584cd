#pragma once

// The one current map of the running game: the tile set and map file of the map the
// player is on, the map's events as live Game_Event objects, the per-tile flags and
// terrain tags, the view's scroll position, shake and zoom, the loop settings and the
// global tile-set list. The queries (Map_GetTileId, Map_IsPassable, ...) read the tables
// directly; they run for every step test of every character and allocate nothing.
// Main thread only; snapshots copy a whole MapState.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/MapData.h"
#include "data/TileSet.h"
#include "interpreter/CommonEventAutoStart.h"
#include "map/Game_Event.h"


struct MapScrollRequest {
    std::int32_t directionX = 0;   // 4 left, 6 right
    std::int32_t directionY = 0;   // 8 up, 2 down
    std::int32_t remainingX = 0;   // quarter pixels
    std::int32_t remainingY = 0;
    std::int32_t speedX = 4;       // quarter pixels per frame
    std::int32_t speedY = 4;
};

struct MapShakeAxis {
    std::int32_t amplitude = 0;
    std::int32_t speed = 0;
    std::int32_t framesLeft = 0;
    std::int32_t offset = 0;       // 1/2048 tile
    std::int32_t direction = 0;
};

inline constexpr int Map_ZoomValueCount = 11;

struct MapState {
    TileSet tileSet;
    MapData mapData;
    std::int32_t mapNumber = -1;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    MapScrollRequest scrollRequest;
    std::string baseTileFile;
    std::array<std::string, 32> autotileFiles;
    std::uint8_t refreshRequest = 0;
    std::vector<std::uint8_t> terrainTags;
    std::vector<std::int32_t> tileFlags;
    std::vector<std::int32_t> loadedTileFlags;
    std::vector<Game_Event> events;
    std::vector<CommonEventSlot> autoStart;
    std::int32_t animationCounter = 0;
    std::uint8_t loopX = 0;
    std::uint8_t loopY = 0;
    std::int32_t shakeOffsetX = 0;
    std::int32_t shakeOffsetY = 0;
    std::array<MapShakeAxis, 2> shake{};
    std::vector<std::int32_t> reserved;
    TileSetList tileSetList;
    // Target focus x, start focus x, target focus y, start focus y, target zoom, start
    // zoom, duration, remaining frames, focus x, focus y, zoom.
    std::array<std::int32_t, Map_ZoomValueCount> zoom{0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100};
    std::map<std::string, std::int32_t> eventNames;

    // The empty map (20 x 15 empty cells), no map number, cleared state.
    MapState();
};

// The current map (constructed on first use, alive until the program ends).
MapState& Map_Current();

void Map_Clear();
// Loads map mapNumber (file name from the system database, type 0, item 0) and builds
// its events. A missing or broken map file, or one of width or height 0, sets the scene
// index to -1 and changes nothing else.
void Map_Load(std::int32_t mapNumber);
// The tile-set half of Map_Load: the map takes a copy of tile set tileSetIndex (an empty
// one when there is no such set), its image names, chip flags (and their saved copy) and
// terrain tags.
void Map_TakeTileSet(std::int32_t tileSetIndex);
// Replaces only the three tile layers by those of the map file.
void Map_LoadTiles(std::int32_t mapNumber);
// The map's save record: the running map (Map_Current) or a snapshot's. Reading into a
// map that is not the running one never loads a map file (reload is ignored) and leaves
// the running map's tile-layer mark alone.
bool Map_SaveWriteEvents();
bool Map_RestoreEvents(bool reload);
bool Map_SaveWriteEvents(const MapState& map);
bool Map_RestoreEvents(MapState& map, bool reload);

// ---- queries ----
std::int32_t Map_GetWidth();
std::int32_t Map_GetHeight();
int Map_GetTileId(std::int32_t x, std::int32_t y, int layer);
bool Map_IsPassable(std::int32_t x, std::int32_t y, int direction, int step, std::uint8_t upperHalf);
bool Map_IsHalfTilePassable(std::int32_t x, std::int32_t y);
bool Map_IsCounterAt(std::int32_t x, std::int32_t y);
std::uint8_t Map_GetTerrainTag(std::int32_t x, std::int32_t y);
bool Map_IsCellFreeOfEvents(std::int32_t x, std::int32_t y);

// x mod 2W on a looping axis, the remainder of x + L divided by L with the sign of the
// dividend kept (as the step rules write it), and its always-positive form.
inline std::int32_t Map_WrapRem(std::int64_t x, std::int64_t length)
{
    return length > 0 ? static_cast<std::int32_t>((x + length) % length) : static_cast<std::int32_t>(x);
}
inline std::int32_t Map_WrapPositive(std::int64_t x, std::int64_t length)
{
    return length > 0 ? static_cast<std::int32_t>(((x % length) + length) % length) : static_cast<std::int32_t>(x);
}

// Plugs the map into the variable store (current map, map events, party members) and
// into the interpreter's service table; keeps every other hook as it is.
void Map_InstallServices();

// A decimal integer as the direct panorama and fog texts write it: optional blanks and
// sign, then digits up to the first other character; 0 when there are none, held within
// the int range.
std::int32_t Map_ParseLeadingInt(const std::string& text);
// The lines of a direct panorama or fog text: carriage returns dropped, split at each
// line feed (at least one line, possibly empty).
std::vector<std::string> Map_DirectTextLines(std::string text);
