// The sprite record and its images: which file, cut into how many cells, which shadow
// and which overlays. Every image comes from the graphic cache by name, so a sheet shared
// by many characters is read once; the record keeps what it was made for (page graphic,
// chip file, layout) and reloads only when the character's settings moved away from it.

#include "map/CharSprite.h"

#include <algorithm>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "data/Database.h"
#include "data/SceneServices.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"

// Starts with every entry null, so until the cache's owner fills it, CacheLoad answers -1,
// EntrySize answers false and every sprite load fails.
CharSpriteCacheTable CharSpriteCache;

namespace {

// Forwards all ten arguments unchanged to MdLib::RenderGraphPart; the calls table stores this
// function's address in its RenderGraphPart slot.
int LibRenderGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                       int turnY)
{
    return MdLib::RenderGraphPart(x, y, srcX, srcY, width, height, graph, trans, turnX, turnY);
}

}  // namespace

CharSpriteGraphicsCalls CharSprite_LibraryGraphics()
{
    // Value-initialised, then all nine slots are assigned, so the returned table has no null
    // entry.
    CharSpriteGraphicsCalls calls{};
    calls.ChangeBlendMode = &MdLib::ChangeBlendMode;
    calls.ChangeDrawBright = &MdLib::ChangeDrawBright;
    calls.RenderGraph = &MdLib::RenderGraph;
    calls.RenderGraphStretched = &MdLib::RenderGraphStretched;
    calls.RenderGraphPart = &LibRenderGraphPart;
    calls.DeriveSubGraph = &MdLib::DeriveSubGraph;
    calls.DisposeGraph = &MdLib::DisposeGraph;
    calls.SetMaskScreenUseFlag = &MdLib::SetMaskScreenUseFlag;
    calls.QueryGraphSize = &MdLib::QueryGraphSize;
    return calls;
}

// Set once at static start. Tests may overwrite slots with recorders, and CharSprite_ResetTables
// puts this value back.
CharSpriteGraphicsCalls CharSpriteGraphics = CharSprite_LibraryGraphics();

void CharSprite_ResetTables()
{
    // An empty cache table makes every later load fail until the cache's owner fills it again.
    CharSpriteCache = CharSpriteCacheTable{};
    CharSpriteGraphics = CharSprite_LibraryGraphics();
}

namespace {

int CacheLoad(int columns, int rows, int cellSize, const std::string& name)
{
    // A missing Load entry answers -1, the same as a failure the cache reported, so callers need
    // only one test.
    return CharSpriteCache.Load != nullptr ? CharSpriteCache.Load(columns, rows, cellSize, name) : -1;
}

// The whole image's size of cache entry `index`; false when the entry has no image.
bool EntrySize(int index, int& width, int& height)
{
    // Zeroed first, so a false return always leaves 0 x 0 for the caller.
    width = 0;
    height = 0;
    if (index < 0 || CharSpriteCache.Element == nullptr)
        return false;
    // Element 0 is the whole image, so its size is the full sheet before any division into cells.
    const int graph = CharSpriteCache.Element(index, 0);
    if (graph == -1 || CharSpriteGraphics.QueryGraphSize(graph, &width, &height) == -1) {
        width = 0;
        height = 0;
        return false;
    }
    return true;
}

void LoadBaseSheet(CharSprite& s, Game_Character& c, int patterns)
{
    // The settings are recorded before loading, so next frame's change test in
    // CharSprite_LoadChipImage compares against them even when this load fails.
    s.tileGraphic = c.pageGraphic;
    s.chipFile = c.graphicFile;
    const int t = Chr_ChipSize();
    if (c.pageGraphic >= 0) {
        // A tile of the map's base tile image as graphic.
        s.graphic = CacheLoad(t, t, 1, Map_Current().baseTileFile);
        // The base tile image is cut into t x t pixel parts (cellSize 1), and element 0 is the
        // whole image, so tile k is element k + 1. For example, pageGraphic 0 gives cell 1.
        s.cell = c.pageGraphic + 1;
        s.cellWidth = t;
        s.cellHeight = t;
        s.anchorHeight = t;
        s.halfCellWidth = t / 2;
        s.cellsPerRow = 8;
    } else {
        // Set before the file test, so a character with no graphic file gets layout 0 and 2 x
        // patterns cells per row, with no graphic or shadow.
        s.layout = 0;
        s.cellsPerRow = 2 * patterns;
        if (c.graphicFile.empty()) {
            s.graphic = -1;
            s.shadowGraphic = -1;
        } else {
            s.layout = c.chipLayout;
            // With 3 patterns, layout 0 gives 6 cells per row, layout 1 gives 8 and layout 2 gives
            // 12. A graphic without eight directions halves this, so layout 1 gives 4. Sheets
            // always have four rows.
            s.cellsPerRow = s.layout == 1 ? 2 * patterns + 2 : s.layout == 2 ? 4 * patterns : 2 * patterns;
            if (c.eightDirGraphic == 0)
                s.cellsPerRow /= 2;
            if (s.layout == -1) {
                s.cellsPerRow = 1;
                s.graphic = CacheLoad(1, 1, 0, c.graphicFile);
                int w = 0;
                int h = 0;
                // A failed load returns before the cell size is copied to the character. The
                // caller also returns at once, so the shadow and overlays are left as they were.
                if (s.graphic < 0 || !EntrySize(s.graphic, w, h)) {
                    s.graphic = -1;
                    s.loadFailed = 1;
                    return;
                }
                s.cellWidth = w;
                s.cellHeight = h;
                s.halfCellWidth = w / 2;
                s.anchorHeight = h;
            } else {
                s.graphic = CacheLoad(s.cellsPerRow, 4, 0, c.graphicFile);
                int w = 0;
                int h = 0;
                if (s.graphic < 0 || !EntrySize(s.graphic, w, h)) {
                    s.graphic = -1;
                    s.loadFailed = 1;
                    return;
                }
                // Integer division drops leftover pixels. For example, a 288 x 256 sheet with 6
                // cells per row gives 48 x 64 cells, a half width of 24 and an anchor height of
                // 64.
                s.cellWidth = w / s.cellsPerRow;
                s.cellHeight = h / 4;
                s.halfCellWidth = s.cellWidth / 2;
                s.anchorHeight = s.cellHeight;
            }
        }
    }
    // CharSprite_BucketInfo reads the character's copy of the cell height as graphicHeight.
    c.cellWidth = s.cellWidth;
    c.cellHeight = s.cellHeight;
}

void LoadShadow(CharSprite& s, Game_Character& c, int patterns)
{
    // A character without a shadow number has no shadow (as number 255).
    const int number = c.pageBytes.empty() ? 255 : c.pageBytes[0];
    // Recording the number here lets CharSprite_LoadChipImage skip this function until the
    // character's first page byte changes.
    c.preparedPageByte = static_cast<std::int16_t>(number);
    // The shadow sheet's division depends only on the pattern count and the eight-direction
    // setting, not on the base layout.
    s.shadowCellsPerRow = 2 * patterns;
    if (c.eightDirGraphic == 0)
        s.shadowCellsPerRow /= 2;
    // Cleared before the early returns, so a number of 255, option 5 not set to 1, an empty name
    // or a failed load each leave no shadow. None of these sets the load-failed byte.
    s.shadowGraphic = -1;
    if (number == 255 || Chr_Option(5) != 1)
        return;
    const std::string name = Db_GetString(SystemDatabase, 9, number, 0);
    if (name.empty())
        return;
    const int index = CacheLoad(s.shadowCellsPerRow, 4, 0, name);
    int w = 0;
    int h = 0;
    if (index < 0 || !EntrySize(index, w, h))
        return;
    s.shadowGraphic = index;
    // For example, a 192 x 128 shadow sheet with 6 cells per row gives a half width of 16 and a
    // height of 32.
    s.shadowHalfWidth = (w / s.shadowCellsPerRow) / 2;
    s.shadowHeight = h / 4;
}

// Loads overlay layer i; false when its sheet failed to load (the load-failed byte is
// then set).
bool LoadOverlay(CharSprite& s, Game_Character& c, std::size_t i)
{
    const std::string name = c.overlays[i];
    // The name is stored before loading, so the partial pass in LoadOverlays compares against the
    // file that was attempted, whether it loaded or not.
    s.overlayFiles[i] = name;
    s.overlayGraphics[i] = -1;
    if (name.empty())
        return true;
    // An overlay is cut with the base sheet's division, never its own: 1 x 1 for the single-image
    // layout, otherwise the base's cells per row by 4.
    const bool single = s.layout == -1;
    const int index = single ? CacheLoad(1, 1, 0, name) : CacheLoad(s.cellsPerRow, 4, 0, name);
    int w = 0;
    int h = 0;
    if (index < 0 || !EntrySize(index, w, h)) {
        s.loadFailed = 1;
        return false;
    }
    if (single) {
        s.overlayCellWidths[i] = w;
        s.overlayCellHeights[i] = h;
        s.overlayHalfWidths[i] = w / 2;
        s.overlayHeights[i] = h;
    } else {
        s.overlayCellWidths[i] = w / s.cellsPerRow;
        s.overlayHalfWidths[i] = s.overlayCellWidths[i] / 2;
        s.overlayCellHeights[i] = h / 4;
        s.overlayHeights[i] = h / 4;
    }
    // The overlay must match the whole base sheet. For example, base cells of 48 x 64 with 6 per
    // row expect 288 x 256. A mismatch reports both sizes with the file name and event position,
    // clears the character's overlay so it is not drawn, and still returns true so later layers
    // load.
    const int expectedW = single ? s.cellWidth : s.cellsPerRow * s.cellWidth;
    const int expectedH = single ? s.cellHeight : 4 * s.cellHeight;
    if (w != expectedW || h != expectedH) {
        Ev_ShowError(true,
                     Db_FormatText(MsgCat_Lookup(u"重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                                   {w, h, expectedW, expectedH}),
                     name, Ev_PositionText());
        c.overlays[i].clear();
        return true;
    }
    s.overlayGraphics[i] = index;
    return true;
}

void LoadOverlays(CharSprite& s, Game_Character& c, bool layoutUnchanged, bool reloadRequested)
{
    const std::size_t count = c.overlays.size();
    // The partial pass needs the same layout, no global reload request and an unchanged layer
    // count. It reloads only the layers whose file name changed. Otherwise all six vectors are
    // reset to the new count.
    const bool partial = layoutUnchanged && !reloadRequested && count == s.overlayFiles.size();
    if (!partial) {
        s.overlayGraphics.assign(count, -1);
        s.overlayFiles.assign(count, std::string());
        s.overlayHalfWidths.assign(count, 0);
        s.overlayHeights.assign(count, 0);
        s.overlayCellWidths.assign(count, 0);
        s.overlayCellHeights.assign(count, 0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (partial && c.overlays[i] == s.overlayFiles[i])
            continue;
        // A failed layer stops the loop, so later layers are not loaded and overlaysChanged stays
        // set for the next call.
        if (!LoadOverlay(s, c, i))
            return;
    }
    for (std::size_t i = count; i < s.overlayGraphics.size(); ++i)
        s.overlayGraphics[i] = -1;
    c.overlaysChanged = 0;
}

}  // namespace

void CharSprite_LoadChipImage(CharSprite& s)
{
    if (s.character == nullptr)
        return;
    Game_Character& c = *s.character;
    // The fast path reads only the reload flag and compares the page graphic, the layout and the
    // file name; nothing is allocated when nothing differs.
    const bool reloadRequested = Runtime.chipReloadFlag != 0;
    const int patterns = Chr_PatternCount();
    // Taken before the base sheet can reload, so LoadOverlays can tell whether the division its
    // overlays were cut with has changed.
    const std::int32_t layoutBefore = s.layout;
    bool reloaded = false;
    if (reloadRequested || c.pageGraphic != s.tileGraphic || c.chipLayout != s.layout || c.graphicFile != s.chipFile) {
        reloaded = true;
        LoadBaseSheet(s, c, patterns);
        if (s.loadFailed != 0)
            return;
    }
    // 255 stands for "no shadow number", matching LoadShadow. The shadow reloads with the base
    // sheet, or when this number moved while the character has a chip file.
    const int number = c.pageBytes.empty() ? 255 : c.pageBytes[0];
    if (reloaded || (c.preparedPageByte != number && !c.graphicFile.empty()))
        LoadShadow(s, c, patterns);
    if (c.overlaysChanged != 0)
        LoadOverlays(s, c, s.layout == layoutBefore, reloadRequested);
}

void CharSprite_Construct(CharSprite& s, Game_Character* character)
{
    // Resetting to defaults drops the old cache indices without disposing anything, since the
    // cache owns the images.
    s = CharSprite{};
    s.character = character;
    if (character != nullptr)
        character->sprite = &s;
    // This update loads the images and draws the character once.
    CharSprite_Update(s);
}

// ---- the scene's sprite lists ----

namespace {

// Characters hold pointers into these records, so the vectors are resized only in
// CharSprite_ResetAll and CharSprite_DrawCode.
struct SceneSprites {
    CharSprite player;
    std::vector<CharSprite> followers;
    std::vector<CharSprite> events;
};

SceneSprites& Sprites()
{
    // Built on first use and kept for the life of the program.
    static SceneSprites sprites;
    return sprites;
}

// Scene codes of the row buckets.
constexpr int CodePlayer = -10;
// Follower k has code -11 - k. With Player_FollowerCount 5, that covers -11 to -15.
constexpr int CodeFollower0 = -11;

}  // namespace

void CharSprite_ResetAll()
{
    SceneSprites& sprites = Sprites();
    Game_Player& player = Player_Get();
    CharSprite_Construct(sprites.player, &player);
    // Followers beyond Player_FollowerCount get no record.
    const std::size_t followers = std::min<std::size_t>(player.followers.size(), Player_FollowerCount);
    // Sized first: the characters point at these records, which must not move.
    sprites.followers.clear();
    // Cleared before resizing, so every record starts from defaults and is then constructed for
    // its own character.
    sprites.followers.resize(followers);
    for (std::size_t k = 0; k < followers; ++k)
        CharSprite_Construct(sprites.followers[k], &player.followers[k]);
    MapState& map = Map_Current();
    sprites.events.clear();
    sprites.events.resize(map.events.size());
    for (std::size_t k = 0; k < map.events.size(); ++k)
        CharSprite_Construct(sprites.events[k], &map.events[k]);
}

void CharSprite_ReloadEventChips()
{
    // Runs the load step only; nothing is drawn here.
    for (CharSprite& s : Sprites().events)
        CharSprite_LoadChipImage(s);
}

CharSprite* CharSprite_ForCode(int code)
{
    SceneSprites& sprites = Sprites();
    if (code >= 0) {
        const auto k = static_cast<std::size_t>(code);
        return k < sprites.events.size() ? &sprites.events[k] : nullptr;
    }
    if (code == CodePlayer)
        return &sprites.player;
    if (code <= CodeFollower0 && code > CodeFollower0 - Player_FollowerCount) {
        // For example, code -13 gives k = -11 - (-13) = 2, follower 2. An index past the list
        // answers null.
        const auto k = static_cast<std::size_t>(CodeFollower0 - code);
        return k < sprites.followers.size() ? &sprites.followers[k] : nullptr;
    }
    return nullptr;
}

namespace {

// The character a scene code names now, or null.
Game_Character* CharacterOfCode(int code)
{
    // Decodes codes the same way as CharSprite_ForCode, but against the live character lists, so
    // CharSprite_DrawCode can tell whether a record still belongs to its character.
    Game_Player& player = Player_Get();
    if (code >= 0) {
        MapState& map = Map_Current();
        return static_cast<std::size_t>(code) < map.events.size() ? &map.events[static_cast<std::size_t>(code)]
                                                                  : nullptr;
    }
    if (code == CodePlayer)
        return &player;
    if (code <= CodeFollower0 && code > CodeFollower0 - Player_FollowerCount) {
        const auto k = static_cast<std::size_t>(CodeFollower0 - code);
        return k < player.followers.size() ? &player.followers[k] : nullptr;
    }
    return nullptr;
}

}  // namespace

bool CharSprite_DrawsBelowCharacters(const Game_Character& character)
{
    return character.onTop == 0 && character.pageGraphic >= 0;
}

void CharSprite_BucketInfo(int code, int& graphicHeight, int& bucket)
{
    // The whole party shares the player's bucket.
    const Game_Character* character = code < 0 ? CharacterOfCode(CodePlayer) : CharacterOfCode(code);
    if (character == nullptr)
        return;
    const Game_Character* drawn = code < 0 ? CharacterOfCode(code) : character;
    // cellHeight stays 0 until LoadBaseSheet has copied a loaded sheet's size, so before that the
    // height passed in is kept.
    if (drawn != nullptr && drawn->cellHeight > 0)
        graphicHeight = drawn->cellHeight;
    // The on-top test comes first. The below-characters test applies only to event codes, so the
    // player and followers never get bucket 0.
    if (character->onTop != 0)
        bucket = 2;
    else if (code >= 0 && CharSprite_DrawsBelowCharacters(*character))
        bucket = 0;
    else
        bucket = 1;
}

void CharSprite_DrawCode(int code)
{
    // The character a code names now. A sprite list older than the character lists (a
    // map change or a loaded game before the scene rebuilt them) would point at records
    // that moved: such a sprite is rebuilt for the character that is there now.
    Game_Character* character = CharacterOfCode(code);
    if (character == nullptr)
        return;
    Game_Player& player = Player_Get();
    CharSprite* sprite = CharSprite_ForCode(code);
    if (sprite == nullptr) {
        // More characters than records: new empty records, built below for their
        // character alone (rebuilding the whole list would draw every other sprite now).
        SceneSprites& sprites = Sprites();
        // Growing may move existing records. Each one's character gets its back pointer again from
        // CharSprite_Update, which sets it on every draw.
        if (code >= 0)
            sprites.events.resize(Map_Current().events.size());
        else
            sprites.followers.resize(std::min<std::size_t>(player.followers.size(), Player_FollowerCount));
        sprite = CharSprite_ForCode(code);
        if (sprite == nullptr)
            return;
    }
    // A fresh record has no character, and a stale one has a different character. Either way it is
    // rebuilt for the one there now.
    if (sprite->character != character) {
        CharSprite_Construct(*sprite, character);
        return;   // construction drew it once already
    }
    CharSprite_Update(*sprite);
}

void CharSprite_InstallServices()
{
    // These four entries are the scene's only way into the sprite lists.
    SceneServices.Sprites_Reset = &CharSprite_ResetAll;
    SceneServices.Sprites_ReloadEventChips = &CharSprite_ReloadEventChips;
    SceneServices.Sprite_Draw = &CharSprite_DrawCode;
    SceneServices.Sprite_BucketInfo = &CharSprite_BucketInfo;
}
