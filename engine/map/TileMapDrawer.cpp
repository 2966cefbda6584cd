// The tile-map drawer's image loading and its three layer passes. Loading reports a base
// image of the wrong width and autotile images that are too small, and goes on with what
// it has. The passes share one row iteration set up once a frame (in the runtime state)
// and one progress table, so pass 1, called for every screen row, and pass 2 skip every
// layer an earlier pass has drawn. 1:1 drawing with integer coordinates whenever the
// pixel scale is 1 and the zoom 100 %; stretched drawing in double precision otherwise.

#include "map/TileMapDrawer.h"

#include <algorithm>
#include <cstdlib>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "core/AppMain.h"
#include "core/EngineSettings.h"
#include "core/MapData.h"
#include "core/SceneServices.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"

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

MapDrawGraphicsTable MapDrawGraphics = MapDraw_LibraryGraphics();
MapDraw MapDrawer;

namespace {

constexpr std::int32_t AutotileUnit = MapData_EmptyCell;     // 100000
constexpr std::int32_t HighestAutotileValue = 3300000;
constexpr int RowIterationUnset = -99999;
// The zoom values of the map state: focus x, focus y, zoom percent.
constexpr std::size_t ZoomFocusX = 8, ZoomFocusY = 9, ZoomPercent = 10;

const std::vector<int>* Handles(const std::string& name)
{
    if (name.empty() || MapDrawGraphics.cachedHandles == nullptr)
        return nullptr;
    return MapDrawGraphics.cachedHandles(name);
}

bool Load(int columns, int rows, int cellSizeFlag, const std::string& name)
{
    return MapDrawGraphics.loadGraphic != nullptr && MapDrawGraphics.loadGraphic(columns, rows, cellSizeFlag, name);
}

void QuerySize(int graph, int& w, int& h)
{
    w = 0;
    h = 0;
    if (MapDrawGraphics.QueryGraphSize != nullptr)
        MapDrawGraphics.QueryGraphSize(graph, &w, &h);
}

const char* ForcedEndWarning()
{
    return MsgCat_Lookup(u"このままでは強制終了の可能性があります。");
}

const char* TileSetAdvice()
{
    return MsgCat_Lookup(u"「タイルセット設定」で適切なタイル用ファイルを選択してください");
}

int Tile()
{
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
    return id >= 0 && static_cast<std::size_t>(id) < d.drawClasses.size() ? d.drawClasses[static_cast<std::size_t>(id)] : 0;
}

std::int32_t CellValue(const MapState& map, int layer, std::int64_t x, std::int64_t y)
{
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
        if (scale == 1 && zoom == 100) {
            if (MapDrawGraphics.RenderGraph != nullptr)
                MapDrawGraphics.RenderGraph(x, y, graph, 1);
            return;
        }
        const double z = (zoom - 100) / 100.0;
        auto moveX = [&](double v) { return v + (v - scale * focusX) * z; };
        auto moveY = [&](double v) { return v + (v - scale * focusY) * z; };
        const double x1 = moveX(static_cast<double>(x) * scale);
        const double x2 = moveX(static_cast<double>(x + w) * scale);
        const double y1 = moveY(static_cast<double>(y) * scale);
        double y2 = moveY(static_cast<double>(y + h) * scale);
        if (smooth) {
            y2 += scale * zoom / 100.0 * 0.5;
            if (MapDrawGraphics.RenderGraphStretchedF != nullptr)
                MapDrawGraphics.RenderGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1),
                                                      static_cast<float>(x2), static_cast<float>(y2), graph, 1);
        } else if (MapDrawGraphics.RenderGraphStretched != nullptr) {
            MapDrawGraphics.RenderGraphStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                                 static_cast<int>(y2), graph, 1);
        }
    }
};

// Reports a negative cell and ends the game through the normal path: the scene index
// goes to -1 (the restart loop then ends the program with the data-error status).
void EndOnNegativeCell(MapDraw& d, std::int32_t v, int layer, std::int64_t mapX, std::int64_t mapY)
{
    Ev_ShowError(true, MsgCat_Lookup(u"【エラー】"),
                MsgCat_Lookup(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                Ev_Message(u"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)",
                           {v, static_cast<std::int32_t>(layer + 1), static_cast<std::int64_t>(mapX),
                            static_cast<std::int64_t>(mapY)}));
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
    const std::int64_t ox = d.originX / t;
    const std::int64_t oy = d.originY / t;
    const std::int64_t x = (ox + 100 * cx.width + c) % cx.width;
    const std::int64_t y = (oy + 100 * cx.height + r) % cx.height;
    int& progress = d.progress[static_cast<std::size_t>((r + 2) * MapDraw_ProgressSide + c + 1)];
    const int left = t * c - d.originX % t;
    const int top = t * r - d.originY % t;
    const int half = t / 2;
    for (int layer = progress + 1; layer <= 2; ++layer) {
        const std::int32_t v = CellValue(cx.map, layer, x, y);
        if (v < 0) {
            EndOnNegativeCell(d, v, layer, ox + c, oy + r);
            return false;
        }
        if (v < AutotileUnit) {
            const std::vector<int>* base = cx.images.base;
            if (base == nullptr || static_cast<std::size_t>(v) + 1 >= base->size())
                continue;
            if (ClassOf(d, std::int64_t{v} + 32) > cx.pass)
                return true;
            progress = layer;
            cx.place.Draw(left, top, t, t, (*base)[static_cast<std::size_t>(v) + 1]);
            continue;
        }
        const std::int32_t k = v / AutotileUnit;
        if (ClassOf(d, k - 1) > cx.pass)
            return true;
        // k 33 (the values 3,300,000 and up) would name a 32nd autotile: none exists.
        if (v > HighestAutotileValue || k == 1 || k - 2 >= MapDraw_AutotileCount ||
            d.autotilePresent[static_cast<std::size_t>(k - 2)] == 0)
            continue;
        progress = layer;
        const std::vector<int>* parts = cx.images.autotiles[static_cast<std::size_t>(k - 2)];
        if (parts == nullptr)
            continue;
        const std::array<int, 4> elements =
            MapDraw_AutotileElements(v, d.animationFrame, d.autotileFrameCounts[static_cast<std::size_t>(k - 2)]);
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
    if (r + 2 < 0 || r + 2 >= MapDraw_ProgressSide)
        return false;
    const int t = cx.tile;
    if (cx.map.loopY == 0) {
        const std::int64_t my = d.originY / t + r;
        if (my < 0 || my >= cx.height)
            return true;
    }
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

}  // namespace

int MapDraw_EndCount(int screenPixels, int tileSize)
{
    const int t = std::max(1, tileSize);
    int end = screenPixels / t + (screenPixels % t > 0 ? 1 : 0) + 1;
    if (end * t <= screenPixels + 31)
        ++end;
    return end;
}

std::array<int, 4> MapDraw_AutotileElements(std::int32_t value, int animationFrame, int frames)
{
    const int f = std::max(0, frames);
    const int a = animationFrame % std::max(1, f);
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
    d.progress.assign(MapDraw_ProgressSide * MapDraw_ProgressSide, -1);
    d.ended = false;
    d.current = false;
    d.tileFlagsChanged = false;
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
    if (SystemState.tileMode != 0)
        return;
    MapDraw& d = MapDrawer;
    MapState& map = Map_Current();
    const int t = Tile();
    d.baseFile = map.baseTileFile;
    for (int i = 0; i < MapDraw_AutotileCount; ++i)
        d.autotileFiles[static_cast<std::size_t>(i)] = map.autotileFiles[static_cast<std::size_t>(i)];

    d.baseGraphic = -1;
    if (!d.baseFile.empty() && Load(t, t, 1, d.baseFile)) {
        const std::vector<int>* handles = Handles(d.baseFile);
        if (handles != nullptr && !handles->empty()) {
            d.baseGraphic = 0;
            int w = 0;
            int h = 0;
            QuerySize(handles->front(), w, h);
            if (w != 8 * t)
                Ev_ShowError(true,
                            Ev_Message(u"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル",
                                       {static_cast<std::int32_t>(8 * t), static_cast<std::int32_t>(w)}),
                            ForcedEndWarning(), TileSetAdvice());
            // Every plain tile of the image gets a flag word.
            const std::size_t words = 32 + static_cast<std::size_t>(std::max(0, h / t)) * 8;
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
        d.autotileFrameCounts[at] = w / t;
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
        if (SystemState.tileMaskSetting == -1 || SystemState.tileMaskSetting == 0)
            MapDrawGraphics.SetMaskScreenUseFlag(0);
        else if (SystemState.tileMaskSetting == 1)
            MapDrawGraphics.SetMaskScreenUseFlag(1);
    }
    if (SystemState.tileMode != 0)
        return;   // tile mode 1 is not built: nothing is drawn
    const MapState& map = Map_Current();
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
    if (pass == 0) {
        d.originX = map.scrollX / 4;
        std::int64_t oy = map.scrollY / 4;
        if (oy < 0)
            oy += mapPixelsY;
        oy %= mapPixelsY;
        d.originX -= map.shakeOffsetX;
        d.originY = static_cast<int>(oy - map.shakeOffsetY);
        std::fill(d.progress.begin(), d.progress.end(), -1);
    } else {
        d.originY = static_cast<int>(d.originY % mapPixelsY);
    }
    d.animationFrame = map.animationCounter / 20;
    if (MapDrawGraphics.ChangeBlendMode != nullptr)
        MapDrawGraphics.ChangeBlendMode(0, 255);

    auto& rows = Runtime.tileDrawingValues;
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
        const std::int64_t r = row - oy / t;
        if (r > rows[3] || r < -2 || r > MapDraw_ProgressSide)
            return;
        DrawRow(cx, static_cast<int>(r));
        return;
    }
    for (int r = rows[1]; r < rows[3]; ++r)
        if (!DrawRow(cx, r))
            return;
}

int MapDraw_GetTileInfo(int kind, int value, int x, int y, int layer, bool perQuarter)
{
    const MapState& map = Map_Current();
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    std::int32_t v = 0;
    if (w2 > 0 && h2 > 0)
        v = CellValue(map, layer, (w2 + x % w2) % w2 / 2, (h2 + y % h2) % h2 / 2);
    const int q = std::abs(x % 2) + 2 * std::abs(y % 2);
    const std::int32_t k = v / AutotileUnit;
    const int f = k >= 2 && k <= 32 && k - 2 < MapDraw_AutotileCount
                      ? MapDrawer.autotileFrameCounts[static_cast<std::size_t>(k - 2)]
                      : 0;
    const int a = MapDrawer.animationFrame % std::max(1, f);
    const std::int32_t digits[4] = {v % 10000 / 1000, v % 1000 / 100, v % 100 / 10, v % 10};
    switch (kind) {
    case 0:
        return perQuarter ? digits[q] + 1 : v % 10000 + 1111;
    case 1:
        return a + 1;
    case 2:
        return f;
    case 3:
        return perQuarter ? MapDraw_AutotileElements(v % AutotileUnit, MapDrawer.animationFrame, f)[static_cast<std::size_t>(q)]
                          : -1;
    case 4:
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
