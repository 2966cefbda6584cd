/*
 * Loads map files into MapData from the data folder. The fixed-size file header decides whether
 * the body goes through File_ScrambleBody and whether texts are UTF-8. ParseMapBody then reads the
 * header record, three layers of cells and the events with their pages through the shared
 * DataFileCursor. Reads past the end only set the cursor's overrun flag, which is tested at
 * checkpoints, and each count is tested against the bytes left before anything is allocated. A
 * failed load leaves the map reset and shows one error box; the other functions clear, copy, move,
 * size and search the records.
 */
#include "data/MapData.h"

#include <algorithm>
#include <utility>

#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "messages/MessageCatalogue.h"

namespace {

// Smallest sizes of the records, for testing counts against the bytes that are left.
constexpr std::int64_t MinEventBytes = 1 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;
// The sums are 30 bytes per event and 73 per page. They go to in.CanHold with a count, so a count
// too large for the bytes left is refused before any reserve or resize.
constexpr std::int64_t MinPageBytes = 1 + 4 + 4 + 4 + 1 + 4 + 16 + 16 + 10 + 4 + 4 + 4 + 1;

std::string FormatWithText(const char* format, const std::string& value)
{
    // Only the first "%s" is replaced and the value goes in as plain text, so a file name holding
    // "%" is shown as it is.
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

void ResetMap(MapData& map)
{
    // Layers are cleared rather than resized, so a map reset after a failed load has no layers at
    // all.
    map.reserved.fill(0);
    map.header = MapHeader();
    map.layers.clear();
    map.events.clear();
}

void ReportBrokenMap(const std::string& fileName)
{
    App_ShowMessageBox(MsgCat_Lookup(u"マップ移動エラー"),
                       FormatWithText(MsgCat_Lookup(u"エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                                      fileName));
}

// Reads the three layers, x outer and y inner; the caller has made sure that the cells
// are all in the buffer.
void ReadLayerCells(MapData& map)
{
    // Reads straight from the buffer and moves the cursor's offset once per column, by four bytes
    // per cell.
    DataFileCursorRecord& in = DataFileCursor;
    for (MapLayer& layer : map.layers) {
        // Each layer is indexed [x][y], because MapData_ResizeLayers builds width columns of
        // height cells.
        for (std::vector<std::int32_t>& column : layer) {
            const std::uint8_t* p = in.buffer + in.offset;
            for (std::int32_t& cell : column) {
                cell = DataFile_GetInt32(p);
                p += 4;
            }
            in.offset += static_cast<std::int32_t>(column.size() * 4);
        }
    }
}

// The body of the loader from the version byte on. False when the file is broken.
bool ParseMapBody(MapData& map)
{
    DataFileCursorRecord& in = DataFileCursor;
    in.ReadInt32();   // not used
    const std::uint8_t version = in.ReadByte();
    // A version byte read past the end is caught by the overrun test on the same line, before its
    // value matters.
    if (in.overrun || (version != 'e' && version != 'f'))
        return false;

    if (!MapHeader_Read(map.header))
        return false;
    const MapHeader& header = map.header;
    // Negative sizes and counts are refused here, before any of them is cast to size_t for a
    // resize or reserve.
    if (header.width < 0 || header.height < 0 || header.eventCount < 0)
        return false;
    // Each side on its own, not only the cell count: a zero side hides any other, and with
    // both sides bounded 3 x cells cannot overflow below.
    if (header.width > MapData_MaxSide || header.height > MapData_MaxSide)
        return false;
    const std::int64_t cells = static_cast<std::int64_t>(header.width) * header.height;
    // A first int of -1 where cell data would start marks a file without layer data. Peeking
    // leaves the offset on it, so the marker is skipped only after the size tests.
    const bool noLayerData = in.PeekInt32() == -1;
    if (in.overrun)
        return false;
    // Without layer data, nothing in the file bounds the allocation, so a fixed cell limit
    // applies. With data, three layers of 4-byte cells must be in the buffer: 500 x 400 gives
    // 600,000 cells, which is 2,400,000 bytes.
    if (noLayerData ? cells > MapData_MaxCellsWithoutLayerData : !in.CanHold(3 * cells, 4))
        return false;
    // Built only after the size checks. Every cell holds MapData_EmptyCell until ReadLayerCells
    // overwrites it, and stays that way when there is no layer data.
    MapData_ResizeLayers(map);
    if (noLayerData)
        in.Skip(4);
    else
        ReadLayerCells(map);

    if (!in.CanHold(header.eventCount, MinEventBytes))
        return false;
    // Bounded by the bytes left, since CanHold has just checked this count.
    map.events.reserve(static_cast<std::size_t>(header.eventCount));
    for (std::int32_t i = 0; i < header.eventCount; ++i) {
        map.events.emplace_back();
        MapEventData& event = map.events.back();
        in.Skip(1);   // separator
        if (!MapData_ReadEvent(event))
            return false;
        // A negative page count is refused before it can be cast to size_t.
        if (event.pageCount < 0 || !in.CanHold(event.pageCount, MinPageBytes))
            return false;
        if (event.pageCount > 1)
            event.pages.resize(static_cast<std::size_t>(event.pageCount));
        for (std::int32_t p = 0; p < event.pageCount; ++p)
            if (!MapData_ReadEventPage(event.pages[static_cast<std::size_t>(p)]))
                return false;
        in.Skip(1);   // event end
    }
    // Events sorted by ascending id, equal ids in file order: the order that inserting
    // each event behind the last one with an id not above its own gives, in n log n.
    std::stable_sort(map.events.begin(), map.events.end(),
                     [](const MapEventData& a, const MapEventData& b) { return a.id < b.id; });
    in.Skip(1);   // file end
    // This last overrun test covers the skips and page reads made after the earlier checkpoints.
    return !in.overrun;
}

}  // namespace

// The default title is the catalogue's text for the key "なし", looked up each time a header is
// constructed.
MapHeader::MapHeader() : title(MsgCat_Lookup(u"なし")) {}

MapData::MapData()
{
    // Sized from the default header; MapData_ResizeLayers clamps negative sides to zero.
    MapData_ResizeLayers(*this);
}

void MapHeader_Destroy(MapHeader& header)
{
    header.title.clear();
    header.titleWide.clear();
}

void MapEvent_DestroyBase(MapEventData& event)
{
    event.name.clear();
    event.nameWide.clear();
    event.extraBytes.clear();
}

void MapEvent_Destroy(MapEventData& event)
{
    MapEvent_DestroyBase(event);
    event.pages.clear();
}

void MapData_Destroy(MapData& map)
{
    map.events.clear();
    map.layers.clear();
    MapHeader_Destroy(map.header);
}

void MapEvent_Assign(MapEventData& target, const MapEventData& source)
{
    target = source;
}

void MapEvent_MoveConstruct(MapEventData& target, MapEventData& source)
{
    target = std::move(source);
    // A move leaves strings and vectors valid but unspecified, so the source's fields are cleared
    // to leave them surely empty.
    source.name.clear();
    source.nameWide.clear();
    source.extraBytes.clear();
    source.pages.clear();
}

bool MapHeader_Read(MapHeader& header)
{
    DataFileCursorRecord& in = DataFileCursor;
    header.title = in.ReadText();
    header.tileSetIndex = in.ReadInt32();
    header.width = in.ReadInt32();
    header.height = in.ReadInt32();
    header.eventCount = in.ReadInt32();
    // Each read goes on past the end and only sets overrun, so this one test after the five reads
    // covers them all.
    return !in.overrun;
}

bool MapData_ReadEvent(MapEventData& event)
{
    DataFileCursorRecord& in = DataFileCursor;
    in.Skip(4);   // not used
    event.id = in.ReadInt32();
    event.name = in.ReadText();
    event.x = in.ReadInt32();
    event.y = in.ReadInt32();
    event.pageCount = in.ReadInt32();
    const std::int32_t extraCount = in.ReadInt32();
    // The overrun test comes first, so a count read past the end is never used for the block.
    if (in.overrun || !in.ReadByteBlock(extraCount, event.extraBytes))
        return false;
    return !in.overrun;
}

void MapData_ResizeLayers(MapData& map)
{
    const auto width = static_cast<std::size_t>(map.header.width > 0 ? map.header.width : 0);
    const auto height = static_cast<std::size_t>(map.header.height > 0 ? map.header.height : 0);
    // Three layers of width columns, each holding height cells of MapData_EmptyCell; a zero side
    // gives layers with no cells.
    map.layers.assign(3, MapLayer(width, std::vector<std::int32_t>(height, MapData_EmptyCell)));
}

int MapData_FindEventIndex(const MapData& map, std::int32_t id)
{
    // The first event with the id wins. After the stable sort, that is the earliest in file order
    // among equal ids.
    for (std::size_t i = 0; i < map.events.size(); ++i)
        if (map.events[i].id == id)
            return static_cast<int>(i);
    return -1;
}

bool MapData_LoadFile(MapData& map, const std::string& fileName)
{
    const std::string path = EngineSettings.dataFolderPath + fileName;
    std::vector<std::uint8_t> storage;
    const DataFileLoadResult loaded = DataFile_ReadWhole(path, storage);
    // Only a file that cannot be opened gets these boxes. Every other failed result falls through
    // to the broken-map report below.
    if (loaded == DataFileLoadResult::OpenFailed) {
        const std::string title = MsgCat_Lookup(u"読み込みエラー");
        DataFile_NoteUnreadable(path);
        if (fileName.empty())
            App_ShowMessageBox(title, MsgCat_Lookup(u"マップファイル名が設定されていないマップに移動しようとしました。"),
                               AppBoxButtons::OkCancel);
        else
            App_ShowMessageBox(title, FormatWithText(MsgCat_Lookup(u"マップファイル %s がありません"), path),
                               AppBoxButtons::OkCancel);
        return false;
    }

    DataFileCursorRecord& in = DataFileCursor;
    // Reset before parsing, so nothing from the previous map survives into the new one.
    ResetMap(map);
    bool parsed = false;
    // A file shorter than its header ends before its data does.
    if (loaded == DataFileLoadResult::Ok && in.size < MapFileHeaderSize)
        in.overrun = true;
    if (loaded == DataFileLoadResult::Ok && in.size >= MapFileHeaderSize) {
        const std::uint8_t* head = in.buffer;
        // Unless bytes 10 to 14 hold these five marker letters, the body from MapFileHeaderSize to
        // the end goes through File_ScrambleBody, with header bytes 0, 3 and 9 as seeds.
        const bool plain = head[10] == 'Z' && head[11] == 'E' && head[12] == 'L' && head[13] == 'K' && head[14] == 'M';
        const std::uint8_t seeds[3] = {head[0], head[3], head[9]};
        if (!plain)
            File_ScrambleBody(in.buffer, MapFileHeaderSize, in.size, 3, seeds, 0, nullptr, path.c_str());
        // Header byte 16 equal to 'U' makes the cursor read texts as UTF-8.
        in.textIsUtf8 = head[16] == 'U' ? 1 : 0;
        in.offset = MapFileHeaderSize;
        parsed = ParseMapBody(map);
        // After a good parse with any non-zero seed, a second File_ScrambleBody pass runs over the
        // bytes read so far, with header byte 2.
        if (parsed && (seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0)) {
            std::uint8_t check = head[2];
            File_ScrambleBody(in.buffer, MapFileHeaderSize, in.offset, 0, nullptr, 3, &check, path.c_str());
        }
    }
    // Runs on every path once the file has been read, whether it parsed or not.
    in.Detach();
    if (!parsed) {
        // Reset again, so a half-read map never reaches the caller.
        ResetMap(map);
        DataFile_NoteUnreadable(path);
        ReportBrokenMap(fileName);
        return false;
    }
    return true;
}
