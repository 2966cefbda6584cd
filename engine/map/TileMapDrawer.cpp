// The tile-map drawer's image loading and its three layer passes. Loading reports a base
// image of the wrong width and autotile images that are too small, and goes on with what
// it has. The passes share one row iteration set up once a frame (in the runtime state)
// and one progress table, so pass 1, called for every screen row, and pass 2 skip every
// layer an earlier pass has drawn. 1:1 drawing with integer coordinates whenever the
// pixel scale is 1 and the zoom 100 %; stretched drawing in double precision otherwise.
//
// Tile mode 1 has its own loading (one image per list entry, cut into its frames) and
// its own pass, which walks each visible row along a chain of the columns that hold
// tiles. The chain is kept in view columns and built only from map columns inside the
// map, so a view column left or right of the map is never visited: the mode shows no
// wrapped columns.

#include "map/TileMapDrawer.h"

#include <algorithm>
#include <cstdlib>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "data/AppExitStatus.h"
#include "data/EngineSettings.h"
#include "data/MapData.h"
#include "data/SceneServices.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"

// Draws the map's three tile layers each frame through the MapDrawGraphics table, whose entries
// start as the library's functions. MapDraw_Reset and MapDraw_BuildTileFlags load the tile-set
// images and turn each tile's flag word into a draw class. MapDraw_DrawTileLayer then runs pass 0,
// which sets the origin and clears the progress table, then pass 1 once per map row, then pass 2.
// A layer is drawn only when its class is no higher than the pass, and the progress table records,
// per screen cell, the highest layer already drawn. Tile mode 1 goes through MapDraw_DrawTileRows,
// with its own images, progress table and per-row column chains.
MapDrawGraphicsTable MapDraw_LibraryGraphics()
{
    MapDrawGraphicsTable t;
    t.RenderGraph = &MdLib::RenderGraph;
    t.RenderGraphStretched = &MdLib::RenderGraphStretched;
    t.RenderGraphStretchedF = &MdLib::RenderGraphStretchedF;
    t.ChangeBlendMode = &MdLib::ChangeBlendMode;
    t.SetMaskScreenUseFlag = &MdLib::SetMaskScreenUseFlag;
    t.QueryGraphSize = &MdLib::QueryGraphSize;
    return t;
}

// The table every draw and load goes through; entries left null make the matching step draw or
// load nothing.
MapDrawGraphicsTable MapDrawGraphics = MapDraw_LibraryGraphics();
// The one drawer state shared by the passes, the loaders and the installed service hooks.
MapDraw MapDrawer;

namespace {

// Cell values from this unit up are autotiles: value / unit picks the autotile kind, and the four
// low decimal digits pick the quarter shapes.
constexpr std::int32_t AutotileUnit = MapData_EmptyCell;     // 100000
constexpr std::int32_t HighestAutotileValue = 3300000;
// tileDrawingValues[0] holds this until the row iteration has been worked out; the first pass that
// finds it fills all six values.
constexpr int RowIterationUnset = -99999;
// The zoom values of the map state: focus x, focus y, zoom percent.
constexpr std::size_t ZoomFocusX = 8, ZoomFocusY = 9, ZoomPercent = 10;

const std::vector<int>* Handles(const std::string& name)
{
    // An empty name or an absent cache yields null, which callers treat as not loaded.
    if (name.empty() || MapDrawGraphics.cachedHandles == nullptr)
        return nullptr;
    return MapDrawGraphics.cachedHandles(name);
}

bool Load(int columns, int rows, int cellSizeFlag, const std::string& name)
{
    // Without a loader every load counts as failed.
    return MapDrawGraphics.loadGraphic != nullptr && MapDrawGraphics.loadGraphic(columns, rows, cellSizeFlag, name);
}

void QuerySize(int graph, int& w, int& h)
{
    // Sizes read 0 by 0 when no size query is installed.
    w = 0;
    h = 0;
    if (MapDrawGraphics.QueryGraphSize != nullptr)
        MapDrawGraphics.QueryGraphSize(graph, &w, &h);
}

const char* ForcedEndWarning()
{
    // Both messages go through the catalogue, so they show in the active language.
    return MsgCat_Lookup(u"このままでは強制終了の可能性があります。");
}

const char* TileSetAdvice()
{
    return MsgCat_Lookup(u"「タイルセット設定」で適切なタイル用ファイルを選択してください");
}

int Tile()
{
    // At least 2, so the half-tile quarters are at least 1 pixel and the divisions by the tile
    // size are defined.
    return std::max(2, EngineSettings.tileSize);
}

int Scale()
{
    return std::max(1, EngineSettings.pixelScale);
}

// The handles of this pass: read from the cache once per pass. An image that was loaded
// but has left the cache (the cache was emptied) is loaded again once.
struct PassImages {
    const std::vector<int>* base = nullptr;
    std::array<const std::vector<int>*, MapDraw_AutotileCount> autotiles{};
};

PassImages TakeImages(MapDraw& d)
{
    // In tile mode 0 a reload sets each graphic marker back to -1 unless its image is found in the
    // cache again, so the second TakeImages asks for no further reload.
    PassImages images;
    bool reload = false;
    images.base = Handles(d.baseFile);
    if (images.base == nullptr && d.baseGraphic >= 0)
        reload = true;
    for (int i = 0; i < MapDraw_AutotileCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        images.autotiles[at] = d.autotilePresent[at] != 0 ? Handles(d.autotileFiles[at]) : nullptr;
        if (images.autotiles[at] == nullptr && d.autotileGraphics[at] >= 0 && d.autotilePresent[at] != 0)
            reload = true;
    }
    if (reload) {
        MapDraw_LoadTileSetImages();
        return TakeImages(d);
    }
    return images;
}

int ClassOf(const MapDraw& d, std::int64_t id)
{
    // Ids outside the class table count as class 0 and are drawn in pass 0.
    return id >= 0 && static_cast<std::size_t>(id) < d.drawClasses.size() ? d.drawClasses[static_cast<std::size_t>(id)] : 0;
}

std::int32_t CellValue(const MapState& map, int layer, std::int64_t x, std::int64_t y)
{
    // Layers are indexed [x][y]; a missing layer, a negative position or a position past the
    // stored cells reads as the empty cell.
    const auto& layers = map.mapData.layers;
    if (layer < 0 || static_cast<std::size_t>(layer) >= layers.size() || x < 0 || y < 0)
        return MapData_EmptyCell;
    const MapLayer& cells = layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(x) >= cells.size() || static_cast<std::size_t>(y) >= cells[static_cast<std::size_t>(x)].size())
        return MapData_EmptyCell;
    return cells[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

// Where one cell's tile or quarter goes.
struct Placement {
    int tile = 32;
    int scale = 1;
    int zoom = 100;
    double focusX = 0;
    double focusY = 0;
    bool smooth = false;

    // Draws a graph covering (x, y, w, h) in view pixels.
    void Draw(int x, int y, int w, int h, int graph) const
    {
        // At pixel scale 1 and zoom 100 the graph is drawn 1:1 at integer coordinates.
        if (scale == 1 && zoom == 100) {
            if (MapDrawGraphics.RenderGraph != nullptr)
                MapDrawGraphics.RenderGraph(x, y, graph, 1);
            return;
        }
        // Each edge is scaled by the pixel scale and then moved away from the scaled focus by
        // (zoom - 100) / 100. Example: scale 2, zoom 150, focus 160 and x = 100 give 200 + (200 -
        // 320) * 0.5 = 140.
        const double z = (zoom - 100) / 100.0;
        auto moveX = [&](double v) { return v + (v - scale * focusX) * z; };
        auto moveY = [&](double v) { return v + (v - scale * focusY) * z; };
        const double x1 = moveX(static_cast<double>(x) * scale);
        const double x2 = moveX(static_cast<double>(x + w) * scale);
        const double y1 = moveY(static_cast<double>(y) * scale);
        double y2 = moveY(static_cast<double>(y + h) * scale);
        if (smooth) {
            // Smooth drawing lowers the bottom edge by half a scaled, zoomed pixel; scale 2 at
            // zoom 150 adds 1.5.
            y2 += scale * zoom / 100.0 * 0.5;
            if (MapDrawGraphics.RenderGraphStretchedF != nullptr)
                MapDrawGraphics.RenderGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1),
                                                      static_cast<float>(x2), static_cast<float>(y2), graph, 1);
        } else if (MapDrawGraphics.RenderGraphStretched != nullptr) {
            // The integer variant truncates each edge toward zero.
            MapDrawGraphics.RenderGraphStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                                 static_cast<int>(y2), graph, 1);
        }
    }
};

// Reports a negative cell and ends the game through the normal path: the scene index
// goes to -1 (the restart loop then ends the program with the data-error status).
void EndOnNegativeCell(MapDraw& d, std::int32_t v, int layer, std::int64_t mapX, std::int64_t mapY)
{
    // The message shows the layer counted from 1 and the unwrapped map position of the cell.
    Ev_ShowError(true, MsgCat_Lookup(u"【エラー】"),
                MsgCat_Lookup(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                Ev_Message(u"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)",
                           {v, static_cast<std::int32_t>(layer + 1), static_cast<std::int64_t>(mapX),
                            static_cast<std::int64_t>(mapY)}));
    // The ended flag stops every later pass until MapDraw_Reset clears it.
    d.ended = true;
    App_NoteDataError();
    Ev_SetSceneIndex(-1);
}

struct PassContext {
    MapDraw& d;
    const MapState& map;
    const PassImages& images;
    const Placement& place;
    int pass;
    int tile;
    std::int64_t width;
    std::int64_t height;
};

// Draws the layers of one screen cell still waiting; false when the game ended.
bool DrawCell(PassContext& cx, int r, int c)
{
    MapDraw& d = cx.d;
    const int t = cx.tile;
    // ox and oy are the map column and row under screen cell (0, 0).
    const std::int64_t ox = d.originX / t;
    const std::int64_t oy = d.originY / t;
    // Adding 100 map sizes keeps the dividend non-negative for origins down to about -100 map
    // widths, so the remainder is the wrapped column. Example: width 20, ox -3, c 0 gives 1997 %
    // 20 = 17.
    const std::int64_t x = (ox + 100 * cx.width + c) % cx.width;
    const std::int64_t y = (oy + 100 * cx.height + r) % cx.height;
    // Rows are shifted by 2 and columns by 1, so that screen row -2 and column -1 have slots.
    // Example: r -2, c -1 gives slot 0.
    int& progress = d.progress[static_cast<std::size_t>((r + 2) * MapDraw_ProgressSide + c + 1)];
    const int left = t * c - d.originX % t;
    const int top = t * r - d.originY % t;
    const int half = t / 2;
    // Layers drawn by an earlier pass this frame are skipped; the table starts each frame at -1,
    // so pass 0 begins at layer 0.
    for (int layer = progress + 1; layer <= 2; ++layer) {
        const std::int32_t v = CellValue(cx.map, layer, x, y);
        if (v < 0) {
            EndOnNegativeCell(d, v, layer, ox + c, oy + r);
            return false;
        }
        // A plain tile value v is handle v + 1, after the whole image at index 0, and flag id v +
        // 32, after the 32 autotile kinds. A tile past the image is skipped.
        if (v < AutotileUnit) {
            const std::vector<int>* base = cx.images.base;
            if (base == nullptr || static_cast<std::size_t>(v) + 1 >= base->size())
                continue;
            // A class above the pass stops the whole cell with its progress unchanged, so the
            // upper layers wait as well and the layer order holds.
            if (ClassOf(d, std::int64_t{v} + 32) > cx.pass)
                return true;
            progress = layer;
            cx.place.Draw(left, top, t, t, (*base)[static_cast<std::size_t>(v) + 1]);
            continue;
        }
        // k is the autotile kind; its class sits at id k - 1. Kind 1 is the empty cell and is
        // skipped after the class check.
        const std::int32_t k = v / AutotileUnit;
        if (ClassOf(d, k - 1) > cx.pass)
            return true;
        // k 33 (the values 3,300,000 and up) would name a 32nd autotile: none exists.
        if (v > HighestAutotileValue || k == 1 || k - 2 >= MapDraw_AutotileCount ||
            d.autotilePresent[static_cast<std::size_t>(k - 2)] == 0)
            continue;
        // From here the layer counts as drawn, even when its images are missing.
        progress = layer;
        const std::vector<int>* parts = cx.images.autotiles[static_cast<std::size_t>(k - 2)];
        if (parts == nullptr)
            continue;
        const std::array<int, 4> elements =
            MapDraw_AutotileElements(v, d.animationFrame, d.autotileFrameCounts[static_cast<std::size_t>(k - 2)]);
        // The quarters run top-left, top-right, bottom-left, bottom-right, each half a tile wide;
        // an element past the loaded parts is skipped.
        for (int q = 0; q < 4; ++q) {
            const auto e = static_cast<std::size_t>(elements[static_cast<std::size_t>(q)]);
            if (e < parts->size())
                cx.place.Draw(left + (q % 2) * half, top + (q / 2) * half, half, half, (*parts)[e]);
        }
    }
    return true;
}

// One screen row of a pass; false when the pass stops.
bool DrawRow(PassContext& cx, int r)
{
    MapDraw& d = cx.d;
    // Rows outside the progress table stop the pass, as a negative cell does.
    if (r + 2 < 0 || r + 2 >= MapDraw_ProgressSide)
        return false;
    const int t = cx.tile;
    // On a map that does not loop vertically, rows above or below the map are skipped but the pass
    // goes on.
    if (cx.map.loopY == 0) {
        const std::int64_t my = d.originY / t + r;
        if (my < 0 || my >= cx.height)
            return true;
    }
    // The columns run from tileDrawingValues[0] up to, but not including, tileDrawingValues[2];
    // tile mode 0 sets them to -1 and the end count of the width.
    const int first = Runtime.tileDrawingValues[0];
    const int end = Runtime.tileDrawingValues[2];
    for (int c = first; c < end; ++c) {
        // A screen wider than the progress table keeps to the columns it can track.
        if (c + 1 < 0 || c + 1 >= MapDraw_ProgressSide)
            continue;
        if (cx.map.loopX == 0) {
            const std::int64_t mx = d.originX / t + c;
            if (mx < 0 || mx >= cx.width)
                continue;
        }
        if (!DrawCell(cx, r, c))
            return false;
    }
    return true;
}

// ---- tile mode 1 ----

// The second empty pattern that tile mode 1 passes over besides the empty cell.
constexpr std::int32_t Mode1EmptyPattern = 104444;
// Bounds that keep the visible-range arithmetic of hostile zoom values inside 64 bits.
constexpr std::int64_t Mode1MaxZoom = 1000000;
constexpr std::int64_t Mode1MaxFocus = 1000000000;

// Indices past the list read the given absent value.
std::int32_t ListValue(const std::vector<std::int32_t>& list, std::size_t i, std::int32_t absent)
{
    return i < list.size() ? list[i] : absent;
}

// The image a cell value names in tile mode 1, or -1 when the value draws nothing by
// itself (an empty cell, the empty pattern, a negative value).
std::int64_t Mode1ImageIndex(std::int32_t v)
{
    if (v < 0 || v == AutotileUnit || v == Mode1EmptyPattern)
        return -1;
    // A plain value v names image v + 33, and an autotile value names its kind. Example: 5 gives
    // 38, and 2,304,321 gives 23.
    return v < AutotileUnit ? std::int64_t{v} + 33 : v / AutotileUnit;
}

// Loads every image of the game-system state's list: file i cut into its frames, one
// column of (frame count) rows, with its size written back into the state.
void LoadMode1Images(MapDraw& d)
{
    GameSystemState& s = SystemState;
    const std::size_t n = s.mode1FileNames.size();
    d.mode1Files = s.mode1FileNames;
    // Images start at 0, which the refresh and the cell drawer treat as not loaded; a failed load
    // leaves an entry at 0.
    d.mode1Images.assign(n, 0);
    d.mode1Parts.assign(n, {});
    // Fresh handles make the column chains stale, so they are built again.
    d.mode1SkipBuilt = false;
    if (s.mode1Sizes.size() < n)
        s.mode1Sizes.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = d.mode1Files[i];
        if (name.empty())
            continue;
        const int frames = std::max<std::int32_t>(1, ListValue(s.mode1FrameCounts, i, 1));
        // One column of frame-count rows: the cache's first handle is the whole strip and each
        // later handle is one frame.
        if (!Load(1, frames, 0, name))
            continue;
        const std::vector<int>* handles = Handles(name);
        if (handles == nullptr || handles->empty())
            continue;
        d.mode1Images[i] = handles->front();
        d.mode1Parts[i].assign(handles->begin() + 1, handles->end());
        int w = 0;
        int h = 0;
        QuerySize(handles->front(), w, h);
        // The size is packed as width * 10000 + height. Example: 32 by 96 gives 320096.
        s.mode1Sizes[i] = static_cast<std::int32_t>(std::int64_t{w} * 10000 + h);
    }
}

// The frame's handles, read again from the cache (a change of screen mode renews every
// handle). A list that changed since the load, or a loaded image that has left the cache
// (the cache was emptied), loads the images again.
void RefreshMode1Images(MapDraw& d)
{
    // A changed name list reloads everything, resizing the image tables to the new list.
    if (d.mode1Files != SystemState.mode1FileNames) {
        LoadMode1Images(d);
        return;
    }
    for (std::size_t i = 0; i < d.mode1Images.size(); ++i) {
        // Entries that never loaded are not checked, so a file that cannot load does not set off a
        // reload every frame.
        if (d.mode1Images[i] == 0)
            continue;
        const std::vector<int>* handles = Handles(d.mode1Files[i]);
        if (handles == nullptr || handles->empty()) {
            LoadMode1Images(d);
            return;
        }
        std::vector<int>& parts = d.mode1Parts[i];
        // Handles that changed in the cache are copied in place without a reload.
        if (handles->front() != d.mode1Images[i] || parts.size() + 1 != handles->size() ||
            !std::equal(parts.begin(), parts.end(), handles->begin() + 1)) {
            d.mode1Images[i] = handles->front();
            parts.assign(handles->begin() + 1, handles->end());
        }
    }
}

// One axis of the visible range around the zoom focus: the first and end index (the end
// not drawn) and the offset that makes the first index non-negative.
struct Mode1Axis {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;
};

Mode1Axis VisibleAxis(std::int64_t screenPixels, std::int64_t scale, std::int64_t focus, std::int64_t tile,
                      std::int64_t zoom, std::int64_t before, std::int64_t leastOffset)
{
    // Zoom below 100 widens the range: o adds columns before the focus, and 300 / m adds them
    // after it. Example: screen 640, scale 1, focus 320, tile 32, zoom 50 give first -12 and end
    // 36, widened to 39 because 640 - 576 + 32 > 0; zoom 100 gives -1 and 23.
    const std::int64_t m = std::min<std::int64_t>(zoom, 100);
    const std::int64_t o = 100 / m;
    Mode1Axis a;
    a.first = (zoom - 100) * focus / tile / zoom - o - before;
    a.end = ((screenPixels / scale - focus) * 100 / zoom + focus) / tile + 300 / m;
    if (screenPixels - tile * zoom * a.end / 100 + 32 > 0)
        a.end += o + 1;
    // A span of 150 or more is cut to 150 around its middle, and the end is then held to at most
    // first + 149, within the 150-slot tables.
    if (a.end - a.first >= 150) {
        const std::int64_t k = (a.end + a.first) / 2;
        a.first = k - 75;
        a.end = k + 75;
    }
    // The offset is at least leastOffset, or large enough to bring the first index to 0.
    a.offset = std::max(leastOffset, -a.first);
    a.end = std::min(a.first + 149, a.end);
    return a;
}

std::int64_t Wrap(std::int64_t v, std::int64_t size)
{
    // A remainder that is never negative. Example: -1 wrapped in 20 gives 19; the size must be
    // above 0, which the callers check.
    const std::int64_t r = v % size;
    return r < 0 ? r + size : r;
}

// A cell has tiles when any of the three layers names an image, loaded or not.
bool Mode1CellHasTiles(const MapState& map, std::int64_t x, std::int64_t y)
{
    for (int layer = 0; layer <= 2; ++layer)
        if (Mode1ImageIndex(CellValue(map, layer, x, y)) >= 0)
            return true;
    return false;
}

struct Mode1Pass {
    MapDraw& d;
    const MapState& map;
    int pass;
    std::int64_t tile;
    std::int64_t scale;
    std::int64_t zoom;
    double focusX;
    double focusY;
    std::int64_t width;
    std::int64_t height;
    std::int64_t firstColumn;
    std::int64_t firstRow;
    std::int64_t endColumn;
    std::int64_t endRow;
    // The map cell under the first visible cell, not wrapped.
    std::int64_t left;
    std::int64_t top;
};

// The chains of the columns with tiles, one per visible row (see MapDraw::mode1Skip). Built
// when the view moved, the map or the range changed, or a command asked for it.
void BuildMode1Skip(const Mode1Pass& px)
{
    MapDraw& d = px.d;
    // The chains span one column more than the visible range, and rows run through endRow
    // inclusive.
    const std::int64_t columns = px.endColumn - px.firstColumn + 1;
    const std::int64_t rows = px.endRow - px.firstRow;
    const std::array<std::int64_t, 6> view{px.left, px.top, columns, rows, px.width, px.height};
    // The chains are reused while the view tuple matches and no command has asked for a rebuild;
    // the request flag is cleared by the rebuild.
    if (d.mode1SkipBuilt && d.mode1SkipView == view && Runtime.mode1RebuildRequest == 0)
        return;
    d.mode1SkipBuilt = true;
    d.mode1SkipView = view;
    Runtime.mode1RebuildRequest = 0;
    std::fill(d.mode1Skip.begin(), d.mode1Skip.end(), 0);
    for (std::int64_t j = 0; j <= rows && j < MapDraw_ProgressSide; ++j) {
        std::int64_t y = px.top + j;
        if (px.map.loopY != 0)
            y = Wrap(y, px.height);
        else if (y < 0 || y >= px.height)
            continue;
        int* entry = &d.mode1Skip[static_cast<std::size_t>(j * MapDraw_ProgressSide)];
        // Each column with tiles gets, in the slot of the previous one, its own index; slot 0
        // starts the chain, and the last tiled column points at the column count. Example: 10
        // columns with tiles at 3 and 7 give slot 0 = 3, slot 3 = 7, slot 7 = 10.
        std::int64_t last = 0;
        for (std::int64_t u = 0; u < columns && u < MapDraw_ProgressSide; ++u) {
            const std::int64_t x = px.left + u;
            // Columns left or right of the map never join a chain, so no wrapped column is
            // visited.
            if (x < 0 || x >= px.width || !Mode1CellHasTiles(px.map, x, y))
                continue;
            entry[last] = static_cast<int>(u);
            last = u;
        }
        entry[last] = static_cast<int>(columns);
    }
}

// Draws the layers of one visible cell still waiting for their pass.
void DrawMode1Cell(const Mode1Pass& px, std::int64_t r, std::int64_t c, std::int64_t x, std::int64_t y, int& progress)
{
    MapDraw& d = px.d;
    const GameSystemState& s = SystemState;
    const std::int64_t t = px.tile;
    // Layers resume after this cell's progress, and a class above the pass stops the cell, as in
    // tile mode 0; an image's class sits at id i + 1.
    for (int layer = progress + 1; layer <= 2; ++layer) {
        const std::int64_t i = Mode1ImageIndex(CellValue(px.map, layer, x, y));
        if (i < 0 || static_cast<std::size_t>(i) >= d.mode1Images.size() ||
            d.mode1Images[static_cast<std::size_t>(i)] == 0)
            continue;
        if (ClassOf(d, i + 1) > px.pass)
            return;
        progress = layer;
        const auto at = static_cast<std::size_t>(i);
        const std::vector<int>& parts = d.mode1Parts[at];
        const std::int64_t frames = std::max<std::int32_t>(1, ListValue(s.mode1FrameCounts, at, 1));
        const std::int64_t duration = std::max<std::int32_t>(1, ListValue(s.mode1FrameDurations, at, 1));
        // Example: counter 95, duration 10 and 4 frames give frame 9 wrapped to 1. A frame past
        // the cut parts draws nothing, which also leaves an empty parts list before the division
        // below.
        const std::int64_t frame = Wrap(px.map.animationCounter / duration, frames);
        if (static_cast<std::size_t>(frame) >= parts.size())
            continue;
        const int graph = parts[static_cast<std::size_t>(frame)];
        // The image's offsets are added in screen pixels, unscaled in the 1:1 draw and after
        // scaling in the stretched one.
        const std::int64_t offsetX = ListValue(s.mode1XOffsets, at, 0);
        const std::int64_t offsetY = ListValue(s.mode1YOffsets, at, 0);
        const std::int64_t bx = t * c - d.originX % t;
        const std::int64_t by = t * r - d.originY % t;
        if (px.scale == 1 && px.zoom == 100) {
            if (MapDrawGraphics.RenderGraph != nullptr)
                MapDrawGraphics.RenderGraph(static_cast<int>(offsetX + bx), static_cast<int>(offsetY + by), graph, 1);
            continue;
        }
        // The size is the whole strip's; one frame is its height divided among the frames
        // the image was cut into, as the 1:1 draw shows it.
        const std::int32_t size = ListValue(s.mode1Sizes, at, 0);
        // Example: size 320096 cut into 3 frames gives w 32 and h 96 / 3 = 32.
        const std::int64_t w = size / 10000;
        const std::int64_t h = size % 10000 / static_cast<std::int64_t>(parts.size());
        const double z = static_cast<double>(px.zoom - 100) / 100.0;
        const double p = static_cast<double>(px.scale);
        auto moveX = [&](std::int64_t v) { return static_cast<double>(v) + (static_cast<double>(v) - p * px.focusX) * z; };
        auto moveY = [&](std::int64_t v) { return static_cast<double>(v) + (static_cast<double>(v) - p * px.focusY) * z; };
        const double x1 = moveX(px.scale * bx + offsetX);
        const double x2 = moveX(px.scale * (bx + w) + offsetX);
        const double y1 = moveY(px.scale * by + offsetY);
        const double y2 = moveY(px.scale * (by + h) + offsetY);
        if (MapDrawGraphics.RenderGraphStretchedF != nullptr)
            MapDrawGraphics.RenderGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                                  static_cast<float>(y2), graph, 1);
    }
}

// One visible row r: the columns along the row's chain, inside the map only.
void DrawMode1Row(const Mode1Pass& px, std::int64_t r)
{
    MapDraw& d = px.d;
    const std::int64_t j = r - px.firstRow;
    // j indexes the row's chain and progress slots; it stays inside the range the chains were
    // built for.
    if (j < 0 || j > px.endRow - px.firstRow || j >= MapDraw_ProgressSide)
        return;
    std::int64_t y = px.top + j;
    if (px.map.loopY != 0)
        y = Wrap(y, px.height);
    else if (y < 0 || y >= px.height)
        return;
    const int* entry = &d.mode1Skip[static_cast<std::size_t>(j * MapDraw_ProgressSide)];
    int* progress = &d.mode1Progress[static_cast<std::size_t>(j * MapDraw_ProgressSide)];
    // Slot 0 is always visited, even when empty; from each visited column the chain gives the next
    // one, and a slot holding no forward index falls back to the next column.
    for (std::int64_t u = 0; px.firstColumn + u < px.endColumn && u < MapDraw_ProgressSide;) {
        const std::int64_t x = px.left + u;
        if (x >= 0 && x < px.width)
            DrawMode1Cell(px, r, px.firstColumn + u, x, y, progress[u]);
        const std::int64_t next = entry[u];
        u = next > u ? next : u + 1;
    }
}

}  // namespace

int MapDraw_EndCount(int screenPixels, int tileSize)
{
    const int t = std::max(1, tileSize);
    // The ceiling of screen / tile plus one, plus one more when that still covers less than 31
    // extra pixels. Example: 480 at tile 32 gives 16; at tile 16 it gives 31, then 32, because 496
    // <= 511.
    int end = screenPixels / t + (screenPixels % t > 0 ? 1 : 0) + 1;
    if (end * t <= screenPixels + 31)
        ++end;
    return end;
}

std::array<int, 4> MapDraw_AutotileElements(std::int32_t value, int animationFrame, int frames)
{
    // With a frame count of 0 the animation step is 0, and the elements are 1, 2, 1, 2.
    const int f = std::max(0, frames);
    const int a = animationFrame % std::max(1, f);
    // p is the four low digits. Example: value 2,301,234, 3 frames, animation frame 4 give a 1 and
    // digits 1, 2, 3, 4, so the elements are 15, 28, 45, 58; left quarters are odd and right
    // quarters even.
    const std::int32_t p = value - value / AutotileUnit * AutotileUnit;
    const int d1 = p / 1000;
    const int d2 = p % 1000 / 100;
    const int d3 = p % 100 / 10;
    const int d4 = p % 10;
    return {2 * (a + 2 * f * d1) + 1, 2 * (a + 2 * f * d2) + 2, 2 * (a + f * (2 * d3 + 1)) + 1,
            2 * (a + f * (2 * d4 + 1)) + 2};
}

void MapDraw_Reset()
{
    MapDraw& d = MapDrawer;
    d.baseFile.clear();
    for (auto& f : d.autotileFiles)
        f.clear();
    d.baseGraphic = -1;
    d.autotileGraphics.fill(-1);
    d.autotileFrameCounts.fill(0);
    d.autotilePresent.fill(0);
    d.drawClasses.assign(Map_Current().tileFlags.size(), 0);
    // Both progress tables and the chain table are square, one slot per screen cell the drawer can
    // track.
    d.progress.assign(MapDraw_ProgressSide * MapDraw_ProgressSide, -1);
    d.mode1Progress.assign(MapDraw_ProgressSide * MapDraw_ProgressSide, -1);
    d.mode1Skip.assign(MapDraw_ProgressSide * MapDraw_ProgressSide, 0);
    d.mode1SkipBuilt = false;
    d.mode1Files.clear();
    d.mode1Images.clear();
    d.mode1Parts.clear();
    d.ended = false;
    d.current = false;
    d.tileFlagsChanged = false;
    // Loads the images first, which may grow the flag list; the class table is then sized to
    // match.
    MapDraw_BuildTileFlags();
    d.originX = 0;
    d.originY = 0;
    d.animationFrame = 0;
}

void MapDraw_BuildTileFlags()
{
    MapDraw_LoadTileSetImages();
    MapDraw& d = MapDrawer;
    const std::vector<std::int32_t>& flags = Map_Current().tileFlags;
    d.drawClasses.assign(flags.size(), 0);
    for (std::size_t id = 0; id < flags.size(); ++id)
        d.drawClasses[id] = (flags[id] & 0x10) != 0 ? 2 : (flags[id] & 0x100) != 0 ? 1 : 0;
}

void MapDraw_LoadTileSetImages()
{
    if (SystemState.tileMode == 1) {
        LoadMode1Images(MapDrawer);
        return;
    }
    // Tile modes other than 0 and 1 load nothing.
    if (SystemState.tileMode != 0)
        return;
    MapDraw& d = MapDrawer;
    MapState& map = Map_Current();
    const int t = Tile();
    d.baseFile = map.baseTileFile;
    for (int i = 0; i < MapDraw_AutotileCount; ++i)
        d.autotileFiles[static_cast<std::size_t>(i)] = map.autotileFiles[static_cast<std::size_t>(i)];

    d.baseGraphic = -1;
    // The base image is cut into tile-size cells; its marker becomes 0 only when the cache holds
    // its handles.
    if (!d.baseFile.empty() && Load(t, t, 1, d.baseFile)) {
        const std::vector<int>* handles = Handles(d.baseFile);
        if (handles != nullptr && !handles->empty()) {
            d.baseGraphic = 0;
            int w = 0;
            int h = 0;
            QuerySize(handles->front(), w, h);
            // The base image must be exactly 8 tiles wide; a wrong width is reported and loading
            // goes on with the image as it is.
            if (w != 8 * t)
                Ev_ShowError(true,
                            Ev_Message(u"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル",
                                       {static_cast<std::int32_t>(8 * t), static_cast<std::int32_t>(w)}),
                            ForcedEndWarning(), TileSetAdvice());
            // Every plain tile of the image gets a flag word.
            const std::size_t words = 32 + static_cast<std::size_t>(std::max(0, h / t)) * 8;
            // Example: tile 32 and height 480 give 15 rows, so 32 + 120 = 152 words; the list only
            // grows, never shrinks.
            if (map.tileFlags.size() < words)
                map.tileFlags.resize(words, 0);
        }
    }

    for (int i = 0; i < MapDraw_AutotileCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const std::string& name = d.autotileFiles[at];
        d.autotileGraphics[at] = -1;
        if (name.empty()) {
            d.autotilePresent[at] = 0;
            continue;
        }
        // A named autotile counts as present even when its load fails, so its cells are passed
        // over silently.
        d.autotilePresent[at] = 1;
        if (!Load(t / 2, t / 2, 1, name))
            continue;
        const std::vector<int>* handles = Handles(name);
        if (handles == nullptr || handles->empty())
            continue;
        d.autotileGraphics[at] = 0;
        int w = 0;
        int h = 0;
        QuerySize(handles->front(), w, h);
        // Each animation frame is one tile wide. Example: 96 pixels at tile 32 give 3 frames.
        d.autotileFrameCounts[at] = w / t;
        // At least one tile wide and five tiles high; a smaller image is reported but kept.
        if (w < t || h < 5 * t)
            Ev_ShowError(true,
                        Ev_Message(u"オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)",
                                   {name, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                    static_cast<std::int32_t>(t), static_cast<std::int32_t>(5 * t)}),
                        ForcedEndWarning(), TileSetAdvice());
    }
}

void MapDraw_DrawTileLayer(int pass, int row)
{
    MapDraw& d = MapDrawer;
    if (d.ended || pass < 0 || pass > 2)
        return;
    if (SceneServices.RtState_MaskFlag != nullptr && SceneServices.RtState_MaskFlag() == 1 &&
        MapDrawGraphics.SetMaskScreenUseFlag != nullptr) {
        // Mask use follows the setting: -1 and 0 turn it off, 1 turns it on, and other values
        // leave it as it was.
        if (SystemState.tileMaskSetting == -1 || SystemState.tileMaskSetting == 0)
            MapDrawGraphics.SetMaskScreenUseFlag(0);
        else if (SystemState.tileMaskSetting == 1)
            MapDrawGraphics.SetMaskScreenUseFlag(1);
    }
    if (SystemState.tileMode == 1) {
        MapDraw_DrawTileRows(pass, row);
        return;
    }
    if (SystemState.tileMode != 0)
        return;
    const MapState& map = Map_Current();
    // A changed base file rebuilds the classes, which reloads the images.
    if (map.baseTileFile != d.baseFile)
        MapDraw_BuildTileFlags();
    const int zoom = map.zoom[ZoomPercent];
    if (zoom <= 0)
        return;
    const std::int64_t width = map.mapData.header.width;
    const std::int64_t height = map.mapData.header.height;
    if (width <= 0 || height <= 0)
        return;
    d.current = true;

    const int t = Tile();
    const std::int64_t mapPixelsY = t * height;
    // Pass 0 sets the origin from the scroll divided by 4. A negative vertical origin is moved up
    // by one map height and then reduced by it. Example: height 20 at tile 32 gives 640 pixels,
    // and scroll -400 gives -100 + 640 = 540. The shake offset is then subtracted.
    if (pass == 0) {
        d.originX = map.scrollX / 4;
        std::int64_t oy = map.scrollY / 4;
        if (oy < 0)
            oy += mapPixelsY;
        oy %= mapPixelsY;
        d.originX -= map.shakeOffsetX;
        d.originY = static_cast<int>(oy - map.shakeOffsetY);
        // Progress is reset only here, so pass 0 must run first in each frame.
        std::fill(d.progress.begin(), d.progress.end(), -1);
    } else {
        // Later passes reduce the stored origin again; C++ % keeps the sign of a negative origin.
        d.originY = static_cast<int>(d.originY % mapPixelsY);
    }
    // The animation frame advances once per 20 counter units.
    d.animationFrame = map.animationCounter / 20;
    if (MapDrawGraphics.ChangeBlendMode != nullptr)
        MapDrawGraphics.ChangeBlendMode(0, 255);

    auto& rows = Runtime.tileDrawingValues;
    // Example: a 640 by 480 screen, scale 1, tile 32 gives columns -1 to 21 and rows -1 to 16.
    if (rows[0] == RowIterationUnset) {
        const int p = Scale();
        rows[3] = MapDraw_EndCount(EngineSettings.screenHeight / p, t);
        rows[2] = MapDraw_EndCount(EngineSettings.screenWidth / p, t);
        rows[0] = -1;
        rows[1] = -1;
        rows[4] = 1;
        rows[5] = 2;
    }
    if (rows[1] >= rows[3])
        return;

    Placement place;
    place.tile = t;
    place.scale = Scale();
    place.zoom = zoom;
    place.focusX = map.zoom[ZoomFocusX];
    place.focusY = map.zoom[ZoomFocusY];
    place.smooth = SystemState.smoothDrawing == 1;
    const PassImages images = TakeImages(d);
    PassContext cx{d, map, images, place, pass, t, width, height};

    if (pass == 1) {
        std::int64_t oy = d.originY;
        if (d.originY + map.shakeOffsetY < 0 && d.originY < 0)
            oy += mapPixelsY;
        // The given row becomes a screen row by subtracting the origin's row. Example: origin 100
        // at tile 32 turns row 5 into screen row 2.
        const std::int64_t r = row - oy / t;
        if (r > rows[3] || r < -2 || r > MapDraw_ProgressSide)
            return;
        DrawRow(cx, static_cast<int>(r));
        return;
    }
    // Passes 0 and 2 draw every row; a negative cell or a row outside the table stops the pass.
    for (int r = rows[1]; r < rows[3]; ++r)
        if (!DrawRow(cx, r))
            return;
}

void MapDraw_DrawTileRows(int pass, int row)
{
    MapDraw& d = MapDrawer;
    if (d.ended || pass < 0 || pass > 2)
        return;
    const MapState& map = Map_Current();
    const std::int64_t width = map.mapData.header.width;
    const std::int64_t height = map.mapData.header.height;
    // Zoom and focus are bounded so the range arithmetic stays inside 64 bits.
    const std::int64_t zoom = std::min<std::int64_t>(map.zoom[ZoomPercent], Mode1MaxZoom);
    if (width <= 0 || height <= 0 || zoom <= 0)
        return;
    const int t = Tile();
    const int scale = Scale();
    if (pass == 0) {
        // Unlike tile mode 0 the origin is not brought into the map's range.
        d.originX = map.scrollX / 4 - map.shakeOffsetX;
        d.originY = map.scrollY / 4 - map.shakeOffsetY;
        // Pass 0 resets the mode-1 progress table and renews the image handles before any row is
        // drawn.
        std::fill(d.mode1Progress.begin(), d.mode1Progress.end(), -1);
        RefreshMode1Images(d);
    }
    d.animationFrame = map.animationCounter / 20;
    if (MapDrawGraphics.ChangeBlendMode != nullptr)
        MapDrawGraphics.ChangeBlendMode(0, 255);

    const std::int64_t focusX = std::clamp<std::int64_t>(map.zoom[ZoomFocusX], -Mode1MaxFocus, Mode1MaxFocus);
    const std::int64_t focusY = std::clamp<std::int64_t>(map.zoom[ZoomFocusY], -Mode1MaxFocus, Mode1MaxFocus);
    auto& rows = Runtime.tileDrawingValues;
    if (rows[0] == RowIterationUnset) {
        // Columns start right at the focus range; lines start 10 rows earlier, and their offset is
        // at least 2.
        const Mode1Axis columns = VisibleAxis(EngineSettings.screenWidth, scale, focusX, t, zoom, 0, 1);
        const Mode1Axis lines = VisibleAxis(EngineSettings.screenHeight, scale, focusY, t, zoom, 10, 2);
        rows[0] = static_cast<std::int32_t>(columns.first);
        rows[1] = static_cast<std::int32_t>(lines.first);
        rows[2] = static_cast<std::int32_t>(columns.end);
        rows[3] = static_cast<std::int32_t>(lines.end);
        rows[4] = static_cast<std::int32_t>(columns.offset);
        rows[5] = static_cast<std::int32_t>(lines.offset);
    }
    // left and top are the map cell under the first visible cell: the origin's tile plus the first
    // index.
    Mode1Pass px{d,
                 map,
                 pass,
                 t,
                 scale,
                 zoom,
                 static_cast<double>(focusX),
                 static_cast<double>(focusY),
                 width,
                 height,
                 rows[0],
                 rows[1],
                 rows[2],
                 rows[3],
                 d.originX / t + std::int64_t{rows[0]},
                 d.originY / t + std::int64_t{rows[1]}};
    if (px.endColumn < px.firstColumn || px.endRow < px.firstRow)
        return;
    // The chains are checked and rebuilt only in pass 0; passes 1 and 2 use them as they stand.
    if (pass == 0)
        BuildMode1Skip(px);

    if (pass == 1) {
        // Pass 1 draws the one screen row under the given row and may reach endRow itself, which
        // passes 0 and 2 stop short of.
        const std::int64_t r = row - d.originY / t;
        if (r <= px.endRow)
            DrawMode1Row(px, r);
        return;
    }
    for (std::int64_t r = px.firstRow; r < px.endRow; ++r)
        DrawMode1Row(px, r);
}

int MapDraw_GetTileInfo(int kind, int value, int x, int y, int layer, bool perQuarter)
{
    const MapState& map = Map_Current();
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    std::int32_t v = 0;
    // x and y are in half tiles and wrap on both axes. Example: double width 40 and x -3 give (40
    // - 3) % 40 / 2 = cell 18.
    if (w2 > 0 && h2 > 0)
        v = CellValue(map, layer, (w2 + x % w2) % w2 / 2, (h2 + y % h2) % h2 / 2);
    // q is the quarter: odd x gives the right half and odd y the lower half; negative positions
    // use the magnitude of the remainder.
    const int q = std::abs(x % 2) + 2 * std::abs(y % 2);
    const std::int32_t k = v / AutotileUnit;
    const int f = k >= 2 && k <= 32 && k - 2 < MapDraw_AutotileCount
                      ? MapDrawer.autotileFrameCounts[static_cast<std::size_t>(k - 2)]
                      : 0;
    const int a = MapDrawer.animationFrame % std::max(1, f);
    const std::int32_t digits[4] = {v % 10000 / 1000, v % 1000 / 100, v % 100 / 10, v % 10};
    switch (kind) {
    case 0:
        // Example: value 2,301,234 gives 1234 + 1111 = 2345 for the whole cell, or 1 + 1 = 2 for
        // quarter 0.
        return perQuarter ? digits[q] + 1 : v % 10000 + 1111;
    case 1:
        return a + 1;
    case 2:
        return f;
    case 3:
        return perQuarter ? MapDraw_AutotileElements(v % AutotileUnit, MapDrawer.animationFrame, f)[static_cast<std::size_t>(q)]
                          : -1;
    case 4:
        // Frame count times 20: the counter units in one animation cycle, since the frame advances
        // every 20.
        return f * 20;
    case 5:
        return value;
    default:
        return kind;
    }
}

void MapDraw_InstallServices()
{
    SceneServices.MapDraw_Reset = &MapDraw_Reset;
    // The flags are rebuilt only after a command has marked a tile change, and only once per mark.
    SceneServices.MapDraw_RefreshTileFlags = [] {
        if (!MapDrawer.tileFlagsChanged)
            return;
        MapDrawer.tileFlagsChanged = false;
        MapDraw_BuildTileFlags();
    };
    SceneServices.MapDraw_DrawTileLayer = &MapDraw_DrawTileLayer;
    EvServices.MapDraw_GetTileMode = [] { return SystemState.tileMode; };
    EvServices.MapDraw_SetTileChanged = [] { MapDrawer.tileFlagsChanged = true; };
}
