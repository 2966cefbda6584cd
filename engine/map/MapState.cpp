// The current map: construction and clearing, loading a map by number, reloading only
// its tile layers, and the map's record in a save. A map is loaded into a temporary
// record first, so that a missing or broken file leaves the running map untouched; the
// save reader checks every count against the bytes left before it sizes anything.

#include "map/MapState.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "data/AppExitStatus.h"
#include "data/AppMessageBox.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "interpreter/CommonEventAutoStart.h"
#include "interpreter/InterpreterServices.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapSaveIo.h"
#include "messages/MessageCatalogue.h"

namespace {

// Save versions that change the map record.
constexpr std::int32_t VersionLayers = 105;
// Saves older than this store each tile flag as one byte, not four.
constexpr std::int32_t VersionWordFlags = 100;
// Only saves from this version on carry the zoom values; older saves leave the map's zoom as it
// is.
constexpr std::int32_t VersionZoom = 114;
// Saves older than this carry 7 autotile names, those from here to Version31Autotiles carry 15,
// and later ones carry 31.
constexpr std::int32_t Version15Autotiles = 115;
constexpr std::int32_t Version31Autotiles = 138;
// Saves before this version kept 16 flag words fewer after the first 16.
constexpr std::int32_t VersionFlagGap = 138;
// In saves older than VersionFlagGap, FlagGapSize zero flags are inserted at this index after
// reading, so an old flag at index 16 moves to index 32.
constexpr std::int32_t FlagGapIndex = 16;
constexpr std::int32_t FlagGapSize = 16;

// Resets the run state only: tileSet, mapData, tile file names, flags, terrain tags, loop
// settings, the pending scroll, tileSetList and eventNames keep their values, and the constructor
// relies on the member initialisers for them.
void ClearState(MapState& map)
{
    map.mapNumber = -1;
    map.scrollX = 0;
    map.scrollY = 0;
    // Same eleven values as the header's default: all focus values and durations 0, and the
    // target, start and current zoom 100.
    map.zoom = {0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100};
    map.refreshRequest = 0;
    map.animationCounter = 0;
    map.shake = {};
    map.shakeOffsetX = 0;
    map.shakeOffsetY = 0;
    map.events.clear();
    map.autoStart.clear();
    map.reserved.clear();
}

std::string MapFileName(std::int32_t mapNumber)
{
    // The map file name is string item 0 of record mapNumber in system database type 0.
    return Db_GetString(SystemDatabase, 0, mapNumber, 0);
}

std::int32_t SystemTypeItemCount(std::int32_t type)
{
    // An unknown type counts as having no items, so the callers' item-count checks skip every
    // read.
    if (type < 0 || static_cast<std::size_t>(type) >= SystemDatabase.types.size())
        return 0;
    return static_cast<std::int32_t>(SystemDatabase.types[static_cast<std::size_t>(type)].slotCodes.size());
}

// Loads a map file into a temporary; false (reported) when it is missing or broken, or
// when a side is 0: the queries divide by twice the width and height.
bool LoadMapFile(std::int32_t mapNumber, MapData& out)
{
    const std::string name = MapFileName(mapNumber);
    if (!MapData_LoadFile(out, name))
        return false;
    if (out.header.width < 1 || out.header.height < 1) {
        App_ShowMessageBox(
            MsgCat_Lookup(u"マップ移動エラー"),
            Db_FormatText(MsgCat_Lookup(u"エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                          {name}));
        return false;
    }
    return true;
}

void SelectPanorama(std::int32_t mapNumber)
{
    // The panorama entry is item 4, so a type with fewer than 5 items has nothing to select.
    const std::int32_t items = SystemTypeItemCount(0);
    if (items < 5)
        return;
    const std::int32_t v = Db_GetInt(SystemDatabase, 0, mapNumber, 4);
    // Values of -1 and up name a panorama entry directly; only -3 reads a direct text from item 7,
    // and every other value leaves the panorama unchanged.
    if (v >= -1) {
        if (MapHooks.setPanoramaEntry != nullptr)
            MapHooks.setPanoramaEntry(v);
        return;
    }
    if (v != -3 || items < 8)
        return;
    const std::vector<std::string> lines = Map_DirectTextLines(Db_GetString(SystemDatabase, 0, mapNumber, 7));
    std::string file;
    std::int32_t values[3] = {0, 0, 0};
    // Map_DirectTextLines always returns at least one line, so lines[0] is safe. For
    // "a.png\n10\n-5" the file is "a.png" and the values are 10, -5, 0; for an empty text the file
    // stays empty, the direct request is turned off and entry -1 is selected.
    if (!lines[0].empty() || lines.size() > 1) {
        file = lines[0];
        for (std::size_t k = 0; k < 3; ++k)
            values[k] = k + 1 < lines.size() ? Map_ParseLeadingInt(lines[k + 1]) : 0;
    }
    if (MapHooks.setPanoramaDirect != nullptr)
        MapHooks.setPanoramaDirect(file, values[0], values[1], values[2]);
    if (MapHooks.setDirectPanoramaRequest != nullptr)
        MapHooks.setDirectPanoramaRequest(!file.empty());
    if (file.empty() && MapHooks.setPanoramaEntry != nullptr)
        MapHooks.setPanoramaEntry(-1);
}

std::int32_t CellAt(const MapData& data, int layer, std::int32_t x, std::int32_t y)
{
    // Any index outside the stored layers gives the empty cell, so the save writer can walk the
    // header's full width and height even when the layers are smaller.
    if (static_cast<std::size_t>(layer) >= data.layers.size())
        return MapData_EmptyCell;
    const MapLayer& cells = data.layers[static_cast<std::size_t>(layer)];
    if (x < 0 || static_cast<std::size_t>(x) >= cells.size())
        return MapData_EmptyCell;
    const std::vector<std::int32_t>& column = cells[static_cast<std::size_t>(x)];
    if (y < 0 || static_cast<std::size_t>(y) >= column.size())
        return MapData_EmptyCell;
    return column[static_cast<std::size_t>(y)];
}

}  // namespace

std::vector<std::string> Map_DirectTextLines(std::string text)
{
    // Dropping every carriage return first lets CRLF and LF texts split alike: "a\r\nb\n" gives
    // "a", "b" and a final empty line.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

std::int32_t Map_ParseLeadingInt(const std::string& text)
{
    std::size_t i = 0;
    // Only spaces and tabs are skipped before the sign.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // Digits stop being taken once the value passes 0x7FFFFFFF, so the 64-bit value cannot
    // overflow. The clamp then keeps results within -2147483647 to 2147483647; "  -12ab" gives
    // -12.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0 && value <= 0x7FFFFFFF) {
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    value = std::min<std::int64_t>(value, 0x7FFFFFFF);
    return static_cast<std::int32_t>(negative ? -value : value);
}

MapState::MapState()
{
    ClearState(*this);
}

MapState& Map_Current()
{
    // The map is created on the first call and lives until the program ends; there is no locking,
    // so only one thread may call this.
    static std::unique_ptr<MapState> map;
    if (!map)
        map = std::make_unique<MapState>();
    return *map;
}

void Map_Clear()
{
    ClearState(Map_Current());
}

void Map_TakeTileSet(std::int32_t tileSetIndex)
{
    MapState& map = Map_Current();
    const std::vector<TileSet>& sets = map.tileSetList.tileSets;
    // An index outside the tile-set list yields a default TileSet, so the copies below come from
    // an empty set.
    map.tileSet = tileSetIndex >= 0 && static_cast<std::size_t>(tileSetIndex) < sets.size()
                      ? sets[static_cast<std::size_t>(tileSetIndex)]
                      : TileSet{};
    // File name 0 is the base tile image and the rest fill the autotile names in order; autotile
    // slots past TileSet_FileNameCount - 1 keep their old names.
    map.baseTileFile = map.tileSet.fileNames[0];
    for (std::size_t i = 1; i < TileSet_FileNameCount; ++i)
        map.autotileFiles[i - 1] = map.tileSet.fileNames[i];
    map.tileFlags = map.tileSet.chipFlags;
    // loadedTileFlags keeps the flags as loaded, while tileFlags may be replaced later, for
    // example by a save.
    map.loadedTileFlags = map.tileSet.chipFlags;
    map.terrainTags = map.tileSet.chipTags;
}

void Map_Load(std::int32_t mapNumber)
{
    MapState& map = Map_Current();
    MapData loaded;
    // The file is read into a temporary, so on failure the current map, its events and its number
    // stay as they were.
    if (!LoadMapFile(mapNumber, loaded)) {
        App_NoteDataError();
        Ev_SetSceneIndex(-1);
        return;
    }
    map.mapNumber = mapNumber;
    map.mapData = std::move(loaded);

    // The tile set is taken from the new header after the move, so the header index must be the
    // loaded one.
    Map_TakeTileSet(map.mapData.header.tileSetIndex);
    map.scrollX = 0;
    map.scrollY = 0;
    map.refreshRequest = 0;

    // Live events are rebuilt from the records, so any event state not in the file is lost here.
    map.events.clear();
    map.events.reserve(map.mapData.events.size());
    for (const MapEventData& record : map.mapData.events)
        map.events.emplace_back(mapNumber, record);

    // The common-event auto-start slots are built only while the list is empty, that is on the
    // first load after construction or Map_Clear. Only triggers whose low four bits are 2 or 3 get
    // a slot.
    if (map.autoStart.empty()) {
        for (std::size_t i = 0; i < CommonEventList.size(); ++i) {
            const int kind = CommonEventList[i].trigger & 0x0F;
            if (kind != 2 && kind != 3)
                continue;
            CommonEventSlot slot;
            slot.commonEventIndex = static_cast<std::int32_t>(i);
            CommonEv_CheckAutoStart(slot);
            map.autoStart.push_back(std::move(slot));
        }
    }
    // Any scroll still pending from the previous map is dropped.
    map.scrollRequest = MapScrollRequest{};

    SelectPanorama(mapNumber);

    map.loopX = 0;
    map.loopY = 0;
    // Item 3 of the map record: 1 loops x, 2 loops y, 3 loops both, and any other value loops
    // neither.
    const std::int32_t loop = Db_GetInt(SystemDatabase, 0, mapNumber, 3);
    map.loopX = loop == 1 || loop == 3 ? 1 : 0;
    map.loopY = loop == 2 || loop == 3 ? 1 : 0;

    map.eventNames.clear();
    // With duplicate event names, the later record's id wins.
    for (const MapEventData& record : map.mapData.events)
        map.eventNames[record.name] = record.id;
}

void Map_LoadTiles(std::int32_t mapNumber)
{
    MapState& map = Map_Current();
    map.mapNumber = mapNumber;
    MapData loaded;
    if (!LoadMapFile(mapNumber, loaded)) {
        App_NoteDataError();
        Ev_SetSceneIndex(-1);
        return;
    }
    // Only the layers and the size are replaced; events, tile set and flags keep their current
    // state.
    map.mapData.layers = std::move(loaded.layers);
    // The queries index the layers by the header's size: a file edited to another size
    // brings its size along.
    map.mapData.header.width = loaded.header.width;
    map.mapData.header.height = loaded.header.height;
}

// ---- save record ----

bool Map_SaveWriteEvents()
{
    return Map_SaveWriteEvents(Map_Current());
}

bool Map_RestoreEvents(bool reload)
{
    return Map_RestoreEvents(Map_Current(), reload);
}

bool Map_SaveWriteEvents(const MapState& map)
{
    using namespace MapSave;
    const MapData& data = map.mapData;
    // The field order here must match the read order in Map_RestoreEvents exactly.
    PutI32(map.mapNumber);
    PutI32(map.scrollX);
    PutI32(map.scrollY);
    PutI32(data.header.width);
    PutI32(data.header.height);
    // When the hook asks for it, a single -1 replaces all 3 × width × height cells, and the reader
    // takes a first value of -1 to mean the layers were left out.
    if (MapHooks.leaveTileLayersOut != nullptr && MapHooks.leaveTileLayersOut()) {
        PutI32(-1);
    } else {
        // Cells go out layer by layer, each column x top to bottom, the same order the reader
        // fills layers, columns and cells; a 20 × 15 map writes 900 values.
        for (int layer = 0; layer < 3; ++layer)
            for (std::int32_t x = 0; x < data.header.width; ++x)
                for (std::int32_t y = 0; y < data.header.height; ++y)
                    PutI32(CellAt(data, layer, x, y));
    }
    PutText(map.baseTileFile, true, "map base tile file");
    // All 31 autotile names are written, matching what the reader expects from version
    // Version31Autotiles on.
    for (std::size_t i = 0; i < 31; ++i)
        PutText(map.autotileFiles[i], true, "map autotile file");
    PutI32(static_cast<std::int32_t>(map.tileFlags.size()));
    for (const std::int32_t flag : map.tileFlags)
        PutI32(flag);
    PutI32(static_cast<std::int32_t>(map.events.size()));
    for (const Game_Event& event : map.events)
        event.SaveWrite();
    for (const std::int32_t value : map.zoom)
        PutI32(value);
    PutI32(static_cast<std::int32_t>(map.reserved.size()));
    for (const std::int32_t value : map.reserved)
        PutI32(value);
    return true;
}

bool Map_RestoreEvents(MapState& map, bool reload)
{
    using namespace MapSave;
    // Loading the saved map and the tile-layer mark belong to the running game only; a
    // snapshot's map takes the saved record and nothing else.
    const bool running = &map == &Map_Current();
    // Only the running map may reload its file; for a snapshot, reload is forced off.
    reload = reload && running;
    const std::int32_t version = Version();
    std::int32_t number = 0;
    if (!I32(number))
        return false;
    map.mapNumber = number;
    // The saved map is loaded before the rest is read, so the saved scroll, layers, flags and
    // events overwrite what Map_Load just built.
    if (reload)
        Map_Load(number);
    if (!I32(map.scrollX) || !I32(map.scrollY))
        return false;

    // Saves before VersionLayers hold no size or layers, and the map keeps its current ones.
    if (version >= VersionLayers) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (!I32(width) || !I32(height))
            return false;
        // A save is as hostile as any file: the sides keep the map reader's limits, and
        // layers left out may not make more cells than a map file without layers.
        if (width < 1 || height < 1 || width > MapData_MaxSide || height > MapData_MaxSide ||
            std::int64_t{width} * height > MapData_MaxCellsWithoutLayerData) {
            // Setting the overrun mark makes the stream count as broken, as a short read would.
            SaveStreamCursor.overrun = 1;
            return false;
        }
        std::int32_t first = 0;
        if (!I32(first))
            return false;
        const std::int64_t cells = 3 * std::int64_t{width} * height;
        // The first cell has already been read, so only cells - 1 values of 4 bytes must remain; a
        // 20 × 15 map needs Fits(899, 4).
        if (first != -1 && !Fits(cells - 1, 4))
            return false;
        map.mapData.header.width = width;
        map.mapData.header.height = height;
        // The layers are sized to the saved width and height and zeroed, so a left-out record
        // gives an all-zero map.
        map.mapData.layers.assign(3, MapLayer(static_cast<std::size_t>(width),
                                              std::vector<std::int32_t>(static_cast<std::size_t>(height), 0)));
        if (first == -1) {
            if (running && MapHooks.setTileLayersMissing != nullptr)
                MapHooks.setTileLayersMissing(true);
        } else {
            if (running && MapHooks.setTileLayersMissing != nullptr)
                MapHooks.setTileLayersMissing(false);
            bool isFirst = true;
            for (MapLayer& layer : map.mapData.layers)
                for (std::vector<std::int32_t>& column : layer)
                    for (std::int32_t& cell : column) {
                        // The value read as the layer-missing mark is the first cell of layer 0,
                        // so it is stored instead of being read again.
                        if (isFirst) {
                            cell = first;
                            isFirst = false;
                        } else if (!I32(cell)) {
                            return false;
                        }
                    }
        }
    }

    if (!Text(map.baseTileFile, true))
        return false;
    // Autotile slots past the count for this version keep their current names.
    const std::size_t autotiles = version < Version15Autotiles ? 7 : (version < Version31Autotiles ? 15 : 31);
    for (std::size_t i = 0; i < autotiles; ++i)
        if (!Text(map.autotileFiles[i], true))
            return false;

    std::int32_t flagCount = 0;
    const bool byteFlags = version < VersionWordFlags;
    // Fits checks the count against the bytes left at 1 byte per flag for old saves and 4
    // otherwise, before the vector is sized.
    if (!I32(flagCount) || !Fits(flagCount, byteFlags ? 1 : 4))
        return false;
    map.tileFlags.resize(static_cast<std::size_t>(flagCount), 0);
    for (std::int32_t& flag : map.tileFlags) {
        if (byteFlags) {
            std::uint8_t low = 0;
            if (!U8(low))
                return false;
            // A byte flag replaces only the low byte of any flag already in that slot: 0x310 with
            // byte 0x05 becomes 0x305, and new slots start at 0.
            flag = static_cast<std::int32_t>((static_cast<std::uint32_t>(flag) & 0xFFFFFF00u) | low);
        } else if (!I32(flag)) {
            return false;
        }
    }
    // A 40-flag old save grows to 56 flags, with slots 16 to 31 zero.
    if (flagCount > FlagGapIndex && version < VersionFlagGap)
        map.tileFlags.insert(map.tileFlags.begin() + FlagGapIndex, FlagGapSize, 0);

    std::int32_t eventCount = 0;
    if (!I32(eventCount) || !Fits(eventCount, Chr_MinSavedRecordBytes))
        return false;
    // A saved count above the live count grows the list with default events, and a warning is
    // shown only on reload. Live events past the saved count keep their state.
    if (map.events.size() < static_cast<std::size_t>(eventCount)) {
        map.events.resize(static_cast<std::size_t>(eventCount));
        if (reload)
            Ev_ShowError(
                true,
                MsgCat_Lookup(u"【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
                MsgCat_Lookup(u"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                MsgCat_Lookup(u"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
    for (std::int32_t i = 0; i < eventCount; ++i)
        if (!map.events[static_cast<std::size_t>(i)].SaveRead())
            return false;

    if (version >= VersionZoom)
        for (std::int32_t& value : map.zoom)
            if (!I32(value))
                return false;

    std::int32_t reservedCount = 0;
    if (!I32(reservedCount) || !Fits(reservedCount, 4))
        return false;
    map.reserved.assign(static_cast<std::size_t>(reservedCount), 0);
    for (std::int32_t& value : map.reserved)
        if (!I32(value))
            return false;

    // For saves before Version15Autotiles, the flags read above are replaced by those of the tile
    // set that the header index names, when that set exists.
    if (version < Version15Autotiles) {
        const std::int32_t index = map.mapData.header.tileSetIndex;
        const std::vector<TileSet>& sets = map.tileSetList.tileSets;
        if (index >= 0 && static_cast<std::size_t>(index) < sets.size()) {
            map.tileSet = sets[static_cast<std::size_t>(index)];
            map.tileFlags = map.tileSet.chipFlags;
        }
    }
    return true;
}
