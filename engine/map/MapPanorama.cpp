// Panorama and fog: loading a layer from its settings or a direct file, the per-frame
// scroll and the draw. The scroll keeps the travel bounded by taking whole image lengths
// off it each frame, so a layer that scrolls for hours never overflows; the draw puts
// the image down as four pieces around the wrap offset, 1:1 from the graph itself, or,
// when zoomed or pixel-scaled, as four temporary sub-graphs stretched to the mapped
// corners.

#include "map/MapPanorama.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "graphics/GraphicCache.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"

namespace {

// The system-database type of panorama and fog images: file, speed x, speed y, parallax.
constexpr std::int32_t ImageType = 13;
// Which of the game-system state's five values holds each layer's parallax.
constexpr std::size_t PanoramaParallaxValue = 1;
constexpr std::size_t FogParallaxValue = 2;
// Used both ways by DirectValue, so a direct file's line reading -1500 loads as -999 and one
// reading 1500 loads as 999.
constexpr std::int32_t DirectLimit = 999;

// An image the library loader keeps. The library writes -1 into `alive` when it deletes
// the graph (a change of screen mode deletes every graph): a handle value can name another
// graph later, so a deleted one is never asked about or disposed of again.
struct KeptImage {
    // -1 while nothing is loaded; LoadKept sets it to the library's handle, which is again -1 when
    // the load fails.
    int graph = -1;
    // Copied from graph on load, so it starts equal to the handle, and afterwards only the
    // library's delete watch turns it to -1.
    int alive = -1;
};

// The cache is a function-local static, built on first use. std::map keeps each node at one
// address while others are added or erased, which the delete watch registered in LoadKept depends
// on.
std::map<std::string, KeptImage>& NameCache()
{
    static std::map<std::string, KeptImage> cache;
    return cache;
}

// Loads the image of `name` into its cache entry (which must stay where it is: the library
// keeps its address). False when the file cannot be loaded.
bool LoadKept(const std::string& name, KeptImage& kept)
{
    // The name is taken relative to the data folder and widened from UTF-8 for the library's
    // wide-character loader.
    const std::string path = EngineSettings.dataFolderPath + name;
    kept.graph = MdLib::LoadGraphFromFileW(reinterpret_cast<const WCHAR*>(Str_Utf8ToWide(path.c_str())), 0, 0, 0);
    // alive starts as the handle, so a failed load already reads as deleted.
    kept.alive = kept.graph;
    if (kept.graph == -1)
        return false;
    // Only a loaded graph is watched; the library writes through &kept.alive, which is why the
    // entry must not move.
    MdLib::SetHandleDeleteWatch(kept.graph, &kept.alive);
    return true;
}

// The loader installed in PanoramaGraphics returns a graph handle and fills width and height, or
// returns -1. A cached graph is reused only while it is still alive and its size can be queried;
// otherwise its entry is dropped and the file is loaded anew.
int LibLoadGraphic(const std::string& name, int& width, int& height)
{
    auto found = NameCache().find(name);
    if (found != NameCache().end()) {
        if (found->second.alive != -1 && MdLib::QueryGraphSize(found->second.graph, &width, &height) == 0)
            return found->second.graph;
        // Deleted behind the cache's back (a graphics reset): load it again.
        if (found->second.alive != -1)
            MdLib::DisposeGraph(found->second.graph);
        // The entry is dropped whether the graph was deleted or only failed the size query, so a
        // fresh load follows.
        NameCache().erase(found);
    }
    // Names outside the data folder are refused before any cache entry is made.
    if (!Gfx_IsNameInsideDataFolder(name))
        return -1;
    // The entry is placed first and loaded in place, because the delete watch keeps the address of
    // its alive field.
    const auto placed = NameCache().emplace(name, KeptImage{}).first;
    if (!LoadKept(name, placed->second)) {
        // A failed load leaves no entry behind, so the next call tries the file again.
        NameCache().erase(placed);
        return -1;
    }
    if (MdLib::QueryGraphSize(placed->second.graph, &width, &height) != 0)
        return -1;
    return placed->second.graph;
}

// What distinguishes the two layers: their settings in the game-system and runtime
// state and their report texts.
struct LayerSettings {
    // True for the fog layer. Its scroll divides the speed by the frame step, and its draw takes
    // opacity and blend mode from the game-system state.
    bool fog;
    // These are references into the global records, so LoadSettings and LoadImage change the
    // game-system and runtime state directly. Entry -1 means no layer, -2 a direct file, and 0 or
    // more a system-database entry.
    std::int32_t& entry;
    std::int32_t& speedX;
    std::int32_t& speedY;
    std::int32_t& parallax;
    std::string& file;
    // The runtime reload request: Draw calls LoadImage while it is nonzero, and LoadImage clears
    // it first.
    std::uint8_t& request;
    // Message-catalogue keys for the three reports; the entry text is formatted with the entry
    // number and the size text with four sizes.
    const char16_t* missingEntryText;
    const char16_t* missingFileText;
    const char16_t* smallImageText;
};

// Built anew at each call; the references stay valid because they point at global records.
LayerSettings Panorama()
{
    return {false,
            SystemState.panorama[0],
            SystemState.panorama[1],
            SystemState.panorama[2],
            SystemState.fiveValues[PanoramaParallaxValue],
            SystemState.panoramaFile,
            Runtime.panoramaFogReload[0],
            u"遠景画像%d番に変更されましたが、画像がありません！",
            u"遠景画像が変更されましたが、以下の画像はありません！",
            u"変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};
}

LayerSettings Fog()
{
    return {true,
            SystemState.fog[0],
            SystemState.fog[1],
            SystemState.fog[2],
            SystemState.fiveValues[FogParallaxValue],
            SystemState.fogFile,
            Runtime.panoramaFogReload[1],
            u"フォグ画像%d番に変更されましたが、画像がありません！",
            u"フォグ画像が変更されましたが、以下の画像はありません！",
            u"変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};
}

// Clamps to the int32 range, e.g. 3000000000 becomes 2147483647, so the 64-bit travel cannot wrap
// when it is stored back.
std::int32_t Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Gives a remainder in 0..length-1 for either sign, e.g. value -3 with length 800 gives ((-3 %
// 800) + 800) % 800 = 797. length must be nonzero, which Scroll ensures with max(1, ...).
std::int64_t PositiveRem(std::int64_t value, std::int64_t length)
{
    return ((value % length) + length) % length;
}

// Advances one frame of travel and sets the wrapped offset that the draw uses. Positions are in
// eighths of a pixel, since one image length is 8 times the pixel size.
void Scroll(const LayerSettings& settings, MapLayerState& layer)
{
    if (settings.entry == -1 || layer.graphic < 0)
        return;
    const MapState& map = Map_Current();
    const std::int64_t w8 = 8 * static_cast<std::int64_t>(std::max(1, layer.width));
    const std::int64_t h8 = 8 * static_cast<std::int64_t>(std::max(1, layer.height));
    const std::int64_t frame = EngineSettings_FrameStep();
    std::int64_t travelX = layer.travelX;
    std::int64_t travelY = layer.travelY;
    // Worked frame for width 100 (w8 800), travel 0, panorama speed 3, frame step 1, no parallax
    // or shake: travel becomes 803 and x = 1603. That wraps to offset 3, and the stored travel
    // becomes 803 + 3 - 1603 = -797. The next frame gives offset 6 and travel -794.
    if (settings.fog) {
        travelX += settings.speedX / frame + w8;
        travelY += settings.speedY / frame + h8;
    } else {
        travelX += frame * settings.speedX + w8;
        travelY += frame * settings.speedY + h8;
    }
    std::int64_t px = 0;
    std::int64_t py = 0;
    // A parallax of 0 leaves the layer unmoved by the map scroll. Otherwise the layer moves
    // against the scroll, e.g. scrollX 400 with parallax 4 gives px = -800 / 4 = -200.
    if (settings.parallax != 0) {
        px = -(2 * static_cast<std::int64_t>(map.scrollX)) / settings.parallax;
        py = -(2 * static_cast<std::int64_t>(map.scrollY)) / settings.parallax;
    }
    const std::int64_t x = travelX + px + map.shakeOffsetX + w8;
    const std::int64_t y = travelY + h8 + py + map.shakeOffsetY;
    // Whole image lengths come off the travel whenever the position leaves one image
    // length, on either side: a view jump against a large parallax can push it below
    // zero, where a plain remainder would give a negative offset.
    const std::int64_t wrappedX = PositiveRem(x, w8);
    const std::int64_t wrappedY = PositiveRem(y, h8);
    // An x exactly equal to w8 leaves the travel unchanged, while its offset still wraps to 0.
    if (x > w8 || x < 0)
        travelX += wrappedX - x;
    if (y > h8 || y < 0)
        travelY += wrappedY - y;
    layer.travelX = Saturate(travelX);
    layer.travelY = Saturate(travelY);
    // Offsets always lie in 0..w8-1 and 0..h8-1.
    layer.offsetX = static_cast<std::int32_t>(wrappedX);
    layer.offsetY = static_cast<std::int32_t>(wrappedY);
}

void ReportMissingEntry(const LayerSettings& settings, std::int32_t entry, const std::string& name)
{
    Ev_ShowError(true, Db_FormatText(MsgCat_Lookup(settings.missingEntryText), {entry}), name, std::string());
}

// The layer restarts from a default state, so the block's old graph handle is overwritten without
// being disposed of here.
void LoadSettings(const LayerSettings& settings, MapLayerState& layer)
{
    layer = MapLayerState{};
    const std::int32_t entry = settings.entry;
    // Entry -1 clears the file and sets loadedEntry to match, so Draw does not reload it each
    // frame.
    if (entry == -1) {
        settings.file.clear();
        layer.loadedEntry = -1;
        return;
    }
    std::string name;
    // For -2, the stored file text, with its text-code sequences converted, names the image; the
    // speeds and parallax keep their values.
    if (entry == -2) {
        name = TextCode_SequencesToText(settings.file);
    } else if (entry >= 0) {
        name = Db_GetString(SystemDatabase, ImageType, entry, 0);
        settings.speedX = Db_GetInt(SystemDatabase, ImageType, entry, 1);
        settings.speedY = Db_GetInt(SystemDatabase, ImageType, entry, 2);
        if (Db_ItemCount(SystemDatabase, ImageType) >= 4)
            settings.parallax = Db_GetInt(SystemDatabase, ImageType, entry, 3);
    }
    if (!name.empty()) {
        int width = 0;
        int height = 0;
        const int graph = PanoramaGraphics.LoadGraphic(name, width, height);
        // On failure loadedEntry is still set to the entry, so Draw reports once rather than every
        // frame; the stored file name is cleared.
        if (graph < 0) {
            ReportMissingEntry(settings, entry, name);
            settings.file.clear();
            layer.loadedEntry = entry;
            return;
        }
        layer.graphic = graph;
        // Sizes of at least 1 keep Scroll's image lengths nonzero.
        layer.width = std::max(1, width);
        layer.height = std::max(1, height);
        settings.file = name;
    }
    layer.loadedEntry = entry;
    // One scroll step fills the offsets, so the first draw already has a wrapped position.
    Scroll(settings, layer);
}

// A value of a direct file's line, held within +-999.
std::int32_t DirectValue(const std::string& line)
{
    return std::clamp(Map_ParseLeadingInt(line), -DirectLimit, DirectLimit);
}

// Loads a direct file. A single-line text is just the file name; a multi-line text is a name line
// followed by up to three lines holding speed x, speed y and parallax.
void LoadImage(const LayerSettings& settings, MapLayerState& layer)
{
    // The request is cleared first, so a failure below is not retried on the next frame.
    settings.request = 0;
    std::string name;
    if (settings.file.find('\n') == std::string::npos) {
        name = TextCode_SequencesToText(settings.file);
    } else {
        const std::vector<std::string> lines = Map_DirectTextLines(settings.file);
        name = TextCode_SequencesToText(lines[0]);
        // The stored text is cut down to the name, so a later settings load of entry -2 sees a
        // single line and keeps the values read here.
        settings.file = name;
        std::int32_t* values[3] = {&settings.speedX, &settings.speedY, &settings.parallax};
        // Missing lines leave their values unchanged, e.g. a text of two lines sets only speed x.
        for (std::size_t k = 0; k < 3 && k + 1 < lines.size(); ++k)
            *values[k] = DirectValue(lines[k + 1]);
    }
    // An empty name switches the layer off through entry -1. Draw returns at once, and on the next
    // frame its entry check reloads the settings for -1.
    if (name.empty()) {
        settings.entry = -1;
        return;
    }
    int width = 0;
    int height = 0;
    const int graph = PanoramaGraphics.LoadGraphic(name, width, height);
    // A failed load leaves entry and loadedEntry as they were and sets graphic to -1, so nothing
    // is drawn until the next change.
    if (graph < 0) {
        Ev_ShowError(true, MsgCat_Lookup(settings.missingFileText), name, std::string());
        layer.graphic = -1;
        return;
    }
    layer.graphic = graph;
    layer.width = std::max(1, width);
    layer.height = std::max(1, height);
    // The size check uses screen pixels divided by the pixel scale, e.g. a 640x480 screen at scale
    // 2 needs at least 320x240. A smaller image is reported but still used.
    const int scale = std::max(1, EngineSettings.pixelScale);
    const int screenWidth = EngineSettings.screenWidth / scale;
    const int screenHeight = EngineSettings.screenHeight / scale;
    if (width < screenWidth || height < screenHeight) {
        Ev_ShowError(true,
                    Db_FormatText(MsgCat_Lookup(settings.smallImageText), {width, height, screenWidth, screenHeight}),
                    name, MsgCat_Lookup(u"このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    }
    // A new direct image starts unscrolled. Both entry and loadedEntry become -2, so Draw does not
    // reload it through LoadSettings.
    layer.offsetX = layer.offsetY = 0;
    layer.travelX = layer.travelY = 0;
    settings.entry = -2;
    layer.loadedEntry = -2;
}

int ClampInt(std::int64_t value)
{
    return static_cast<int>(Saturate(value));
}

// The panorama uses mode soft with parameter 255 - soft. The fog's opacity is clamped to
// 0..255-soft, and its blend setting maps 0 or below to 1, 1 to 2, 2 to 3, and 3 or above to 4.
void SetBlend(const LayerSettings& settings)
{
    const int soft = EngineSettings.softMode != 0 ? 1 : 0;
    if (!settings.fog) {
        PanoramaGraphics.ChangeBlendMode(soft, 255 - soft);
        return;
    }
    const int param = std::max(0, std::min<int>(SystemState.fogOpacity, 255 - soft));
    const std::int32_t mode = SystemState.fogBlendMode;
    PanoramaGraphics.ChangeBlendMode(mode <= 0 ? 1 : mode >= 3 ? 4 : mode + 1, param);
}

// A source rectangle of the graph, in pixels.
struct Piece {
    int srcX, srcY, width, height;
};

// Draws one layer per frame: it reloads the settings when the entry changed, loads a requested
// direct file, then draws. Scrolling is left to the scroll calls.
void Draw(const LayerSettings& settings, MapLayerState& layer)
{
    if (layer.loadedEntry != settings.entry)
        LoadSettings(settings, layer);
    if (settings.request != 0)
        LoadImage(settings, layer);
    if (settings.entry == -1 || layer.graphic < 0)
        return;
    SetBlend(settings);

    const MapState& map = Map_Current();
    const std::int64_t zoom = map.zoom[10];
    const std::int64_t scale = std::max(1, EngineSettings.pixelScale);
    const int trans = settings.fog ? 1 : 0;
    const int w = layer.width;
    const int h = layer.height;
    // Drawn 1:1 only when zoom times pixel scale is exactly 100, e.g. zoom 100 at scale 1, or zoom
    // 50 at scale 2.
    const bool plain = zoom * scale == 100;
    if (!plain) {
        // Half a pixel or more of the first pixel counts as one when scaled.
        if (layer.offsetX >= 4 && layer.offsetX <= 7)
            layer.offsetX = 8;
        // The same rounding is applied to y, e.g. offsetY 5 becomes 8 and dy goes from 0 to 1;
        // WithLayer writes the rounded offsets back to the block.
        if (layer.offsetY >= 4 && layer.offsetY <= 7)
            layer.offsetY = 8;
    }
    // dx and dy are the offset in whole pixels, capped at the image size. Piece 0 (the left-top
    // part) goes at (dx, dy), piece 1 (the right-bottom part) at the origin, and pieces 2 and 3 at
    // the remaining corners, so the image joins up across the wrap point.
    const int dx = std::min(w, layer.offsetX / 8);
    const int dy = std::min(h, layer.offsetY / 8);
    const Piece pieces[4] = {{0, 0, w - dx, h - dy}, {w - dx, h - dy, dx, dy}, {w - dx, 0, dx, h - dy},
                             {0, h - dy, w - dx, dy}};
    if (plain) {
        const int at[4][2] = {{dx, dy}, {0, 0}, {0, dy}, {dx, 0}};
        for (int k = 0; k < 4; ++k) {
            const Piece& p = pieces[k];
            // Empty pieces are skipped; these occur when dx or dy is 0 or equals the image size.
            if (p.width > 0 && p.height > 0)
                PanoramaGraphics.RenderGraphPart(at[k][0], at[k][1], p.srcX, p.srcY, p.width, p.height, layer.graphic,
                                                 trans, 0, 0);
        }
        return;
    }
    // Gives the scaled shift of v away from a focus point, e.g. v 0, focus 160, zoom 150 and scale
    // 1 give (0 - 160) * 50 * 1 / 100 = -80.
    const auto mapped = [&](std::int64_t v, std::int64_t focus) { return (v - focus) * (zoom - 100) * scale / 100; };
    const std::int64_t fx = map.zoom[8];
    const std::int64_t fy = map.zoom[9];
    const int x0 = ClampInt(mapped(0, fx));
    // Each edge is its unzoomed position plus the mapped shift; xd and yd use the exact
    // eighth-pixel offset times the scale.
    const int xd = ClampInt(scale * layer.offsetX / 8 + mapped(dx, fx));
    const int xw = ClampInt(scale * w + mapped(w, fx));
    const int y0 = ClampInt(mapped(0, fy));
    const int yd = ClampInt(scale * layer.offsetY / 8 + mapped(dy, fy));
    const int yh = ClampInt(scale * h + mapped(h, fy));
    const int to[4][4] = {{xd, yd, xw, yh}, {x0, y0, xd, yd}, {x0, yd, xd, yh}, {xd, y0, xw, yd}};
    int subGraphs[4] = {-1, -1, -1, -1};
    // A sub-graph is derived only for a non-empty piece; -1 marks a skipped one.
    for (int k = 0; k < 4; ++k) {
        const Piece& p = pieces[k];
        if (p.width > 0 && p.height > 0)
            subGraphs[k] = PanoramaGraphics.DeriveSubGraph(p.srcX, p.srcY, p.width, p.height, layer.graphic);
    }
    for (int k = 0; k < 4; ++k) {
        if (subGraphs[k] != -1)
            PanoramaGraphics.RenderGraphStretched(to[k][0], to[k][1], to[k][2], to[k][3], subGraphs[k], trans);
    }
    // The temporary sub-graphs are disposed of within the same call, after all four draws.
    for (int k = 0; k < 4; ++k) {
        if (subGraphs[k] != -1)
            PanoramaGraphics.DisposeGraph(subGraphs[k]);
    }
}

// Copies the eight-value block into a MapLayerState, runs body on it and writes the result back; a
// null block does nothing.
template <typename Body>
void WithLayer(std::int32_t* block, const LayerSettings& settings, Body body)
{
    if (block == nullptr)
        return;
    MapLayerState layer = MapLayer_Read(block);
    body(settings, layer);
    MapLayer_Write(layer, block);
}

}  // namespace

PanoramaGraphicsCalls Panorama_LibraryGraphics()
{
    PanoramaGraphicsCalls calls{};
    calls.LoadGraphic = &LibLoadGraphic;
    calls.ChangeBlendMode = &MdLib::ChangeBlendMode;
    calls.RenderGraphPart = &MdLib::RenderGraphPart;
    calls.DeriveSubGraph = &MdLib::DeriveSubGraph;
    calls.RenderGraphStretched = &MdLib::RenderGraphStretched;
    calls.DisposeGraph = &MdLib::DisposeGraph;
    return calls;
}

// The global table that all layer loading and drawing calls go through; Panorama_ResetGraphics
// restores the library's set.
PanoramaGraphicsCalls PanoramaGraphics = Panorama_LibraryGraphics();

void Panorama_ResetGraphics()
{
    PanoramaGraphics = Panorama_LibraryGraphics();
}

// Reloads every cached image after a graphics change. In mode 0, a living graph is refilled in
// place and keeps its handle. Any other mode, or a deleted graph, gets a new handle, and renewed
// records the change so the two blocks can follow it.
void Panorama_ReloadImages(int mode, std::int32_t* panoramaBlock, std::int32_t* fogBlock)
{
    // Old handle to new, for the images made anew; -1 when one could not be loaded again.
    std::map<int, int> renewed;
    for (auto it = NameCache().begin(); it != NameCache().end();) {
        KeptImage& kept = it->second;
        const std::string path = EngineSettings.dataFolderPath + it->first;
        bool loaded = false;
        if (mode == 0 && kept.alive != -1) {
            loaded = MdLib::RefillGraphFromFile(reinterpret_cast<const WCHAR*>(Str_Utf8ToWide(path.c_str())),
                                                kept.graph, 0) == 0;
        } else {
            // A graph the mode change left alive (the mode did not change after all) is
            // replaced all the same, and must not be left behind.
            if (kept.alive != -1)
                MdLib::DisposeGraph(kept.graph);
            const int old = kept.graph;
            loaded = LoadKept(it->first, kept);
            renewed[old] = kept.graph;
        }
        // A failure is reported with the full path and the name; the entry is erased only when its
        // graph ended as -1.
        if (!loaded) {
            const std::string first =
                Db_FormatText(MsgCat_Lookup(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"), {path, it->first});
            ErrWin_Show(true, first, MsgCat_Lookup(u"ファイル読み込みエラー"), std::string());
        }
        if (kept.graph == -1)
            it = NameCache().erase(it);
        else
            ++it;
    }
    for (std::int32_t* block : {panoramaBlock, fogBlock}) {
        if (block == nullptr)
            continue;
        MapLayerState layer = MapLayer_Read(block);
        // A block keeps its handle unless that handle was renewed. One renewed to -1 ends with
        // graphic -1, so Draw skips it.
        const auto found = renewed.find(layer.graphic);
        if (layer.graphic < 0 || found == renewed.end())
            continue;
        layer.graphic = found->second;
        MapLayer_Write(layer, block);
    }
}

// Disposes of every graph still alive and empties the cache; handles already stored in blocks are
// left as they are.
void Panorama_ReleaseImages()
{
    for (auto& [name, kept] : NameCache()) {
        if (kept.alive != -1)
            MdLib::DisposeGraph(kept.graph);
    }
    NameCache().clear();
}

// Block layout at indices 0 to 7: loadedEntry, graphic, width, height, travel x, travel y, offset
// x, offset y. MapLayer_Write uses the same order.
MapLayerState MapLayer_Read(const std::int32_t* block)
{
    MapLayerState layer;
    layer.loadedEntry = block[0];
    layer.graphic = block[1];
    layer.width = block[2];
    layer.height = block[3];
    layer.travelX = block[4];
    layer.travelY = block[5];
    layer.offsetX = block[6];
    layer.offsetY = block[7];
    return layer;
}

void MapLayer_Write(const MapLayerState& layer, std::int32_t* block)
{
    block[0] = layer.loadedEntry;
    block[1] = layer.graphic;
    block[2] = layer.width;
    block[3] = layer.height;
    block[4] = layer.travelX;
    block[5] = layer.travelY;
    block[6] = layer.offsetX;
    block[7] = layer.offsetY;
}

// Each of the eight entry points runs one step on the panorama or fog block through WithLayer.
void MapDraw_LoadPanoramaSettings(std::int32_t* block)
{
    WithLayer(block, Panorama(), LoadSettings);
}

void MapDraw_LoadFogSettings(std::int32_t* block)
{
    WithLayer(block, Fog(), LoadSettings);
}

void MapDraw_LoadPanoramaImage(std::int32_t* block)
{
    WithLayer(block, Panorama(), LoadImage);
}

void MapDraw_LoadFogImage(std::int32_t* block)
{
    WithLayer(block, Fog(), LoadImage);
}

void MapDraw_ScrollPanorama(std::int32_t* block)
{
    WithLayer(block, Panorama(), Scroll);
}

void MapDraw_ScrollFog(std::int32_t* block)
{
    WithLayer(block, Fog(), Scroll);
}

void MapDraw_DrawPanorama(std::int32_t* block)
{
    WithLayer(block, Panorama(), Draw);
}

void MapDraw_DrawFog(std::int32_t* block)
{
    WithLayer(block, Fog(), Draw);
}
