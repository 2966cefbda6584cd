// The map draw: panorama, the deepest pictures, tile layer 0, the pictures between the
// layers, then the characters in depth order with the rows of tile layer 1 woven in, tile
// layer 2 and fog. The depth order comes from row buckets: each character is listed in
// the sub-row of its ground line, and the walk over the buckets answers, after the last
// character of each tile's worth of sub-rows, the tile-layer-1 row that covers them, so a
// character standing behind a roof row is drawn before that row and one in front after.
// Bucketing and the walk read only plain numbers, so the order can be checked by hand.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "app/GameScene.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/ScreenEffects.h"

namespace {

// Index into the basic-data options; a shorter options list reads as flag 0 through SmoothingFlag.
constexpr std::size_t SmoothingOption = 18;
// The player's entry alone decides the bucket of the whole party: followers go into whatever
// bucket the player asked for.
constexpr int PartyBucketCode = SceneCode_Player;

int SmoothingFlag()
{
    return SmoothingOption < BasicGameData.options.size() ? BasicGameData.options[SmoothingOption] : 0;
}

// The pixel scale is taken as at least 1, so a zero setting cannot divide by zero; 480 at scale 2
// gives 240.
int ViewHeight(const SceneMapView& view)
{
    return view.screenHeight / std::max(1, view.pixelScale);
}

// Sub-rows are tileSubdivision pixels tall, so a tile holds tileSize / tileSubdivision of them: a
// 32-pixel tile split by 4 has 8, a 48-pixel tile has 12.
int SubRowsPerTile(const SceneRowBuckets& rows, const SceneMapView& view)
{
    return std::max(1, view.tileSize / std::max(1, rows.tileSubdivision));
}

// Followers are coded downward from SceneCode_Follower0, so this range covers five codes:
// Follower0 and the four below it.
bool IsFollower(int code)
{
    return code <= SceneCode_Follower0 && code >= SceneCode_Follower0 - 4;
}

// The map row of tile layer 1 drawn after sub-row i.
int TileRowAfter(const SceneRowBuckets& rows, const SceneMapView& view, int topY, int i)
{
    // When topY lies inside the first sub-row the base is one row lower, and sub-rows before the
    // zoom offset d count from the row above topY's own. Example: t 32, s 4, h 8, d 0, topY 100
    // gives base 96 / 32 = 3, so sub-row 16 answers row 16 / 8 + 3 = 5.
    const std::int64_t s = std::max(1, rows.tileSubdivision);
    const std::int64_t t = std::max(1, view.tileSize);
    const std::int64_t h = SubRowsPerTile(rows, view);
    const std::int64_t d = rows.subRowOffset;
    std::int64_t base = 0;
    if (topY >= 0 && topY < s)
        base = (topY - s) / t - 1;
    else if (i < d)
        base = topY / t - 1;
    else
        base = (topY - s) / t;
    std::int64_t r = (i - d) / h + base;
    // On a vertically looping map a negative row is lifted by whole map heights: row -3 on a
    // 10-row map becomes 7.
    if (view.loopY && r < 0 && view.mapHeight > 0)
        r += (-r + view.mapHeight - 1) / view.mapHeight * view.mapHeight;
    // Any row still negative collapses to -2, and rows are capped at 1000000.
    if (r <= -1)
        r = -2;
    return static_cast<int>(std::min<std::int64_t>(r, 1000000));
}

}  // namespace

// 48-pixel tiles are the exception to tileSize / 8: they use 4, not 6. 32 gives 4, 16 gives 2, and
// anything below 16 gives 1.
int Scene_TileSubdivision(int tileSize)
{
    return tileSize == 48 ? 4 : std::max(1, tileSize / 8);
}

void Scene_BucketCharactersByRow(SceneRowBuckets& rows, const SceneMapView& view,
                                 std::span<const SceneBucketEntry> characters)
{
    const std::int64_t s = std::max(1, rows.tileSubdivision);
    const std::int64_t t = std::max(1, view.tileSize);
    const std::int64_t viewHeight = ViewHeight(view);
    const std::int64_t viewRows = viewHeight / t;
    std::int64_t rowsToDraw = viewRows + 2;
    const std::int64_t h = SubRowsPerTile(rows, view);
    const std::int64_t mapHeight = std::max(0, view.mapHeight);
    // One map height plus one tile of sub-rows, widened by two more tiles when the whole map fits
    // on screen. Example: 15 rows, h 8, 15 rows visible gives 8 × 16 + 16 = 144.
    std::int64_t bucketHeight = h * (mapHeight + 1);
    if (viewRows >= mapHeight)
        bucketHeight += 2 * h;
    std::int64_t offset = 0;
    // In the zoom modes more rows are scanned and the buckets shift down by the scroll. At 50%
    // zoom with a 240-pixel view and 32-pixel tiles, rowsToDraw is at least 240 × 100 / 50 / 32 +
    // 200 / 50 = 19. Mode 1 holds the scroll row at -1 or less, so its offset is at least t / s.
    if (view.zoomMode == 1 || view.zoomMode == 2) {
        const std::int64_t z = std::max(1, view.zoomPercent);
        rowsToDraw = std::max(rowsToDraw, viewHeight * 100 / z / t + 200 / z);
        const std::int64_t scrollRow = view.zoomMode == 1 ? std::min(view.scrollRow, -1) : view.scrollRow;
        offset = -(scrollRow * t / s);
        if (view.zoomMode == 1)
            offset = std::max<std::int64_t>(0, offset);
    }
    rows.subRowOffset = static_cast<int>(offset);
    // The unbounded zoom mode can ask for fewer than no sub-rows: keep one.
    const std::int64_t size = std::max<std::int64_t>(1, offset + bucketHeight + 1);
    // Each sub-row list is resized and cleared rather than rebuilt, so last frame's codes are gone
    // while the vectors are reused.
    for (auto& bucket : rows.buckets) {
        bucket.resize(static_cast<std::size_t>(size));
        for (auto& subRow : bucket)
            subRow.clear();
    }
    // The walk state is reset here, so Scene_NextCharacterToDraw must be called only after
    // bucketing, and starts at bucket 0, sub-row 0.
    rows.subRowsToScan = static_cast<int>(rowsToDraw + 1);
    rows.subRow = 0;
    rows.index = 0;
    rows.bucket = 0;
    rows.rowCodeGiven = false;

    // A party member above the screen top is put in sub-row 0. Characters other than the player
    // are listed only when their sub-row is within reach, the scanned rows plus their graphic's
    // height in tiles. Example: h 8, a 64-pixel graphic, 32-pixel tiles and 17 rows give a reach
    // of 152, so raw 160 is dropped.
    auto list = [&](const SceneBucketEntry& c, int bucket) {
        const bool party = c.code <= SceneCode_Player;
        const std::int64_t y = party && c.screenY < 0 ? 0 : c.screenY;
        const std::int64_t raw = (y / s) % bucketHeight;
        const std::int64_t subRow = raw + offset;
        const std::int64_t reach = h * (c.graphicHeight / t + rowsToDraw);
        const bool listed = c.code == SceneCode_Player ||
                            (subRow >= (IsFollower(c.code) ? -1 : 0) && reach >= raw);
        if (!listed || subRow < 0 || subRow >= size)
            return;
        rows.buckets[static_cast<std::size_t>(bucket)][static_cast<std::size_t>(subRow)].push_back(c.code);
    };
    // Bucket values other than 0 and 2 fall into the middle bucket 1.
    auto eventBucket = [](const SceneBucketEntry& c) { return c.bucket == 0 || c.bucket == 2 ? c.bucket : 1; };

    int partyBucket = 1;
    for (const SceneBucketEntry& c : characters)
        if (c.code == PartyBucketCode)
            partyBucket = c.bucket == 0 || c.bucket == 2 ? c.bucket : 1;

    // The order of the appends fixes the draw order within a sub-row. Events of buckets 0 and 1
    // come first, then the party from the lowest follower code up to the player, then bucket-2
    // events. A party member is therefore drawn over events of the same bucket and sub-row, and
    // the player over the followers.
    for (int wanted : {0, 1})
        for (const SceneBucketEntry& c : characters)
            if (c.code >= 0 && eventBucket(c) == wanted)
                list(c, wanted);
    for (int code = SceneCode_Follower0 - 4; code <= SceneCode_Player; ++code)
        for (const SceneBucketEntry& c : characters)
            if (c.code == code)
                list(c, partyBucket);
    for (const SceneBucketEntry& c : characters)
        if (c.code >= 0 && eventBucket(c) == 2)
            list(c, 2);
}

// The walk resumes from the state kept in rows, one code per call: a character, a tile-layer-1 row
// as SceneCode_TileRowBase minus the row, or SceneCode_Done once all three buckets are exhausted.
int Scene_NextCharacterToDraw(SceneRowBuckets& rows, const SceneMapView& view, int topY)
{
    const std::int64_t s = std::max(1, rows.tileSubdivision);
    const std::int64_t t = std::max(1, view.tileSize);
    const std::int64_t viewHeight = ViewHeight(view);
    const std::int64_t viewRows = viewHeight / t;
    const std::int64_t h = SubRowsPerTile(rows, view);
    // Only the first scan sub-rows of each bucket are read. With 7 visible rows, 32-pixel tiles
    // and s 4 that is 37 × 8 = 296.
    std::int64_t scan = (viewRows + 30) * t / s;
    if (view.zoomMode == 1 || view.zoomMode == 2) {
        const std::int64_t z = std::max(1, view.zoomPercent);
        scan = std::max(scan, viewHeight * 100 / z / t + 3000 / z);
    }
    // Phase aligns tile rows with the map's scroll. With topY 100, s 4 and h 8, 25 % 8 = 1 gives
    // phase 7, so rows are answered after sub-rows 7, 15, 23 and so on.
    const std::int64_t phase = (h - (topY / s) % h) % h;

    while (rows.bucket >= 0 && rows.bucket <= 2) {
        const auto& bucket = rows.buckets[static_cast<std::size_t>(rows.bucket)];
        const std::int64_t limit = std::min<std::int64_t>(scan, static_cast<std::int64_t>(bucket.size()));
        while (rows.subRow >= 0 && rows.subRow < limit) {
            const std::vector<int>& codes = bucket[static_cast<std::size_t>(rows.subRow)];
            if (rows.index >= 0 && static_cast<std::size_t>(rows.index) < codes.size())
                return codes[static_cast<std::size_t>(rows.index++)];
            // Only bucket 1 answers tile rows, and only after all of that sub-row's characters. So
            // bucket 0 always lies under every layer-1 row and bucket 2 over them. rowCodeGiven
            // keeps a sub-row from answering its row twice.
            if (rows.bucket == 1 && !rows.rowCodeGiven && rows.subRow % h == phase) {
                rows.rowCodeGiven = true;
                return SceneCode_TileRowBase - TileRowAfter(rows, view, topY, rows.subRow);
            }
            ++rows.subRow;
            rows.index = 0;
            rows.rowCodeGiven = false;
        }
        ++rows.bucket;
        rows.subRow = 0;
        rows.index = 0;
        rows.rowCodeGiven = false;
    }
    return SceneCode_Done;
}

int Scene_MapTopY(std::int32_t scrollY, int mapHeight, int tileSize, int screenHeight, bool loopX, bool loopY)
{
    const std::int64_t t = std::max(1, tileSize);
    const std::int64_t mapPixels = std::int64_t{mapHeight} * t;
    // scrollY is in quarter pixels. A map with no height returns the top unwrapped.
    std::int64_t top = scrollY / 4;
    if (mapPixels <= 0)
        return static_cast<int>(top);
    top %= mapPixels;
    if (!loopY && top < 0)
        top += mapPixels;
    // With only horizontal looping, a top past the last full screen is moved up by whole map
    // heights. Example: 20 rows of 32 pixels with a 480-pixel screen give a bound of 160, so top
    // 600 becomes -40.
    if (loopX && !loopY) {
        const std::int64_t bound = (mapHeight - screenHeight / t) * t;
        if (top > bound)
            top -= (top - bound + mapPixels - 1) / mapPixels * mapPixels;
    }
    return static_cast<int>(top);
}

void Scene_DrawMap(GameScene& scene)
{
    const MapState& map = Map_Current();
    const SceneServiceTable& services = SceneServices;

    SysState_ApplyTone(SystemState, false);
    if (services.MapDraw_DrawPanorama != nullptr)
        services.MapDraw_DrawPanorama(scene.panoramaScroll.data());
    if (services.PicList_DrawBelowTiles != nullptr)
        services.PicList_DrawBelowTiles();
    if (services.RtState_MaskFlag != nullptr && services.RtState_MaskFlag() == 1)
        SceneLibrary.SetMaskScreenUseFlag(0);

    SysState_ApplyTone(SystemState, false);
    // Smooth drawing draws tile layer 0 in mode 2, then the in-between pictures by the smoothing
    // option, and the characters and upper layers in mode 1 or 0.
    const bool tileFilter = SystemState.smoothDrawing == 1;
    if (tileFilter)
        SceneLibrary.ChangeDrawMode(2);
    // The tile drawer sets its row iteration up afresh for this frame.
    Runtime.tileDrawingValues[0] = -99999;
    if (services.MapDraw_DrawTileLayer != nullptr)
        services.MapDraw_DrawTileLayer(0, -1);

    SceneLibrary.ChangeDrawMode(SmoothingFlag());
    if (services.PicList_DrawLayer != nullptr)
        services.PicList_DrawLayer(-1);
    SceneLibrary.ChangeDrawMode(tileFilter ? 1 : 0);

    SysState_ApplyTone(SystemState, false);
    SceneMapView view;
    view.screenHeight = EngineSettings.screenHeight;
    view.pixelScale = EngineSettings.pixelScale;
    view.tileSize = EngineSettings.tileSize;
    view.mapHeight = map.mapData.header.height;
    view.loopY = map.loopY != 0;
    if (services.MapDraw_ZoomMode != nullptr)
        view.zoomMode = services.MapDraw_ZoomMode(view.zoomPercent, view.scrollRow);

    std::vector<SceneBucketEntry> entries;
    // Each character defaults to a graphic one tile high in bucket 1, unless Sprite_BucketInfo is
    // present.
    auto entry = [&](int code, const Game_Character& character) {
        SceneBucketEntry e;
        e.code = code;
        e.screenY = character.GetScreenZ();
        e.graphicHeight = view.tileSize;
        e.bucket = 1;
        if (services.Sprite_BucketInfo != nullptr)
            services.Sprite_BucketInfo(code, e.graphicHeight, e.bucket);
        entries.push_back(e);
    };
    for (std::size_t k = 0; k < map.events.size(); ++k)
        entry(static_cast<int>(k), map.events[k]);
    Game_Player& player = Player_Get();
    // Followers are limited both by the list's size and by Player_FollowerCount.
    for (std::size_t k = 0; k < player.followers.size() && k < Player_FollowerCount; ++k)
        entry(SceneCode_Follower0 - static_cast<int>(k), player.followers[k]);
    entry(SceneCode_Player, player);
    Scene_BucketCharactersByRow(scene.rowBuckets, view, entries);

    std::array<std::int32_t, 3> bright{255, 255, 255};
    SysState_ApplyTone(SystemState, false, &bright);

    const int topY = Scene_MapTopY(map.scrollY, view.mapHeight, view.tileSize, EngineSettings.screenHeight,
                                   map.loopX != 0, map.loopY != 0);
    for (;;) {
        // The brightness from the tone is set again before each item, so every sprite or tile row
        // starts from the same brightness.
        SceneLibrary.ChangeDrawBright(bright[0], bright[1], bright[2]);
        const int code = Scene_NextCharacterToDraw(scene.rowBuckets, view, topY);
        if (code == SceneCode_Done)
            break;
        if (code >= 0 || (code <= SceneCode_Player && code >= SceneCode_Follower0 - 4)) {
            if (services.Sprite_Draw != nullptr)
                services.Sprite_Draw(code);
        } else if (code <= SceneCode_TileRowBase) {
            // The row number is recovered by undoing SceneCode_TileRowBase - row from
            // TileRowAfter.
            if (services.MapDraw_DrawTileLayer != nullptr)
                services.MapDraw_DrawTileLayer(1, SceneCode_TileRowBase - code);
        }
    }

    // Tile layer 2 and the fog come after the walk, so they cover every character.
    if (services.MapDraw_DrawTileLayer != nullptr)
        services.MapDraw_DrawTileLayer(2, -1);
    if (services.MapDraw_DrawFog != nullptr)
        services.MapDraw_DrawFog(scene.fogScroll.data());
}
