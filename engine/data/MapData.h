#pragma once

// One map of the game as its map file stores it: a header (title, tile set, size), three
// layers of tile cells and the map's events with their pages. The map state owns one
// MapData for the whole run and refills it with MapData_LoadFile at every map change.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/EventCommand.h"

// The value of an empty tile cell.
inline constexpr std::int32_t MapData_EmptyCell = 100000;

// The size of the reserved block at the head of a map record.
inline constexpr int MapData_ReservedSize = 5120;

// A map without layer data in its file still gets width x height cells per layer; the
// loader refuses a size above this many cells per layer as corrupt.
inline constexpr std::int64_t MapData_MaxCellsWithoutLayerData = 4 * 1024 * 1024;

// The loader refuses a width or height above this as corrupt: a side alone sizes the
// layers (a width with height 0 still makes width empty columns), and real maps stay in
// the hundreds of tiles.
inline constexpr std::int32_t MapData_MaxSide = 65536;

struct MapHeader {
    MapHeader();
    std::string title;          // the catalogue text of "なし" in a new header
    std::u16string titleWide;
    std::int32_t tileSetIndex = 0;
    std::int32_t width = 20;
    std::int32_t height = 15;
    std::int32_t eventCount = 0;
};

struct MapEventData {
    std::int32_t id = -1;
    std::string name;
    std::u16string nameWide;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pageCount = 1;
    std::vector<std::uint8_t> extraBytes;
    std::vector<EventPage> pages{EventPage{}};
};

// A tile layer: width columns of height cells, indexed [x][y].
using MapLayer = std::vector<std::vector<std::int32_t>>;

struct MapData {
    MapData();
    std::array<std::uint8_t, MapData_ReservedSize> reserved{};
    MapHeader header;
    std::vector<MapLayer> layers;       // three layers once sized, [layer][x][y]
    std::vector<MapEventData> events;   // ascending id
};

void MapHeader_Destroy(MapHeader& header);
void MapEvent_DestroyBase(MapEventData& event);
void MapEvent_Destroy(MapEventData& event);
void MapData_Destroy(MapData& map);
void MapEvent_Assign(MapEventData& target, const MapEventData& source);
// Takes over the strings and vectors of source, which is left with empty ones.
void MapEvent_MoveConstruct(MapEventData& target, MapEventData& source);

// Reads a map file named relative to the data folder into map. False when the file is
// missing (map unchanged) or broken (map reset: default header, no layers, no events); a
// failed sum test ends the process.
bool MapData_LoadFile(MapData& map, const std::string& fileName);

// Title, tile-set index, width, height, event count from the DataFileCursor.
bool MapHeader_Read(MapHeader& header);
// The event record (not its pages) from the DataFileCursor.
bool MapData_ReadEvent(MapEventData& event);
// Three layers of header.width columns of header.height empty cells; the caller keeps
// both within MapData_MaxSide.
void MapData_ResizeLayers(MapData& map);
// The index of the first event with that id, or -1.
int MapData_FindEventIndex(const MapData& map, std::int32_t id);
