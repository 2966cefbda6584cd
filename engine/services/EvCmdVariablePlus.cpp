// Event command 124: a fact of the game stored into a variable. The value is read from the
// live records (characters, the current map and its drawer, the sound manager, the input
// state, the pictures) in the frame the command runs; the assignment that follows is the
// variable operation's own step (VarOp_Assign), so the obtained value itself is never
// clamped as a calculation would be.

#include "services/EvCmdVariablePlus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "MdSound.h"
#include "Win32Kernel.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/SaturatingInt.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/CharSprite.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/Game_Event.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "picture/PictureQuery.h"
#include "services/Input.h"
#include "services/MidiModule.h"
#include "services/SoundManager.h"
#include "GuruGuruSmf.h"

// Cleared by WarnOutsideMap on the first out-of-map position it sees in test play, after which
// that warning never shows while the flag stays false.
bool EvVarPlus_PositionWarningArmed = true;

namespace {

// Bits of the flags word (int 2).
constexpr std::int32_t FlagLimit = 1 << 0;
// Bit 4 reads args[1] as an operand naming the target; bit 5 makes kind 2 positions half-tile
// units. The kind sits in bits 12 to 15, the assignment operation in bits 8 to 11, and the kind-2
// code in bits 16 to 23.
constexpr std::int32_t FlagIndirectTarget = 1 << 4;
constexpr std::int32_t FlagHalfTiles = 1 << 5;
// With bit 0 set, the assigned result is clamped to -999999 through 999999.
constexpr std::int32_t LimitBound = 999999;
// An indirect target below this gets NormalVariableBase added, so an id of 15 becomes 2000015,
// while 1000005 stays as it is.
constexpr std::int32_t FirstVariableId = 1000000;
constexpr std::int32_t NormalVariableBase = 2000000;

// Any kind outside 1 to 4 ends the command before any variable is touched.
enum Kind : int { KindCharacter = 1, KindPosition = 2, KindOther = 3, KindPicture = 4 };

std::int32_t MapWidth()
{
    return Map_Current().mapData.header.width;
}

std::int32_t MapHeight()
{
    return Map_Current().mapData.header.height;
}

// (value + length) mod length as the rules write it (the remainder keeps the sign of a
// dividend still below 0); the value itself for a map of no size.
std::int32_t WrapOnce(std::int64_t value, std::int64_t length)
{
    // With length 20, -1 gives 19 and 25 gives 5, but -25 gives -5 because the sum is still
    // negative.
    return length > 0 ? Int32_Saturate((value + length) % length) : Int32_Saturate(value);
}

// ---- kind 1, characters ----

bool IsMoving(const Game_Character& c, bool player)
{
    // The player also counts as moving during the two frames its earlier moving fields still
    // remember; every other character counts only its current field.
    if (player)
        return c.moving != 0 || c.movingBefore != 0 || c.movingBefore2 != 0;
    return c.moving != 0;
}

// The pattern drawn, counted as the sprite picks its cell after the row's first: the
// chip layout is the character's animation mode. A single-image graphic ("$.png") has no
// pattern to pick; a plain sheet shows the pattern field; a sheet with a standing cell
// ("T.png") shows that cell at rest and the walking cells after it; a sheet with a
// walking half ("TX.png") shows the pattern in its walking half while moving.
std::int32_t AnimationPatternShown(const Game_Character& c, bool moving)
{
    // With layout 1 and pattern 2, a moving character gives 3 and a resting one 0; with layout 2,
    // pattern 1 and a pattern count of 3, moving gives 4.
    switch (c.chipLayout) {
    case -1: return 0;
    case 1: return moving ? c.pattern + 1 : 0;
    case 2: return moving ? c.pattern + Chr_PatternCount() : c.pattern;
    default: return c.pattern;
    }
}

std::int32_t OnScreen(const Game_Character& c)
{
    const std::int64_t chip = Chr_ChipSize();
    const std::int64_t mapW = std::int64_t{MapWidth()} * chip;
    const std::int64_t mapH = std::int64_t{MapHeight()} * chip;
    std::int64_t sx = c.GetScreenX(true);
    std::int64_t sy = c.GetScreenY(true);
    // Screen coordinates are folded into the map's pixel size only when that size is positive.
    if (mapW > 0)
        sx %= mapW;
    if (mapH > 0)
        sy %= mapH;
    std::int32_t screenW = 0;
    std::int32_t screenH = 0;
    Ev_ScreenSize(screenW, screenH);
    const std::int64_t scale = std::max(1, EngineSettings.pixelScale);
    // Visible means within one chip beyond the left, top and right edges and two chips below the
    // bottom, in screen pixels divided by the pixel scale (at least 1); with chip 16, a 640 wide
    // screen and scale 2, sx must lie between -16 and 336.
    const bool shown = sx > -chip && sx < screenW / scale + chip && sy > -chip && sy < screenH / scale + 2 * chip;
    return shown ? 1 : 0;
}

std::int32_t CharacterValue(const EventInterpreter& I, std::int32_t operand, int code)
{
    Game_Character* found = Ev_CharacterById(I, operand);
    // A character the operand does not name gives -1 whatever the code.
    if (found == nullptr)
        return -1;
    Game_Character& c = *found;
    // Only map events can have an active page, so hasPage is false for the player and for any
    // other kind of character.
    const Game_Event* event = dynamic_cast<const Game_Event*>(&c);
    const bool player = c.isPartyLeader != 0;
    const bool hasPage = event != nullptr && event->activePage >= 0;
    const std::int64_t w = MapWidth();
    const std::int64_t h = MapHeight();
    switch (code) {
    // Positions are stored in half tiles: posX 41 on a 20 tile wide map gives tile 20, wrapped to
    // 0; codes 2 and 3 wrap the half-tile value against twice the size.
    case 0: return WrapOnce(c.posX / 2, w);
    case 1: return WrapOnce(c.posY / 2, h);
    case 2: return WrapOnce(c.posX, 2 * w);
    case 3: return WrapOnce(c.posY, 2 * h);
    case 4: return c.heightOffset;
    case 5: return c.direction;
    case 6: return c.GetScreenX(Map_Current().loopX != 0);
    case 7: return c.GetScreenY(Map_Current().loopY != 0);
    case 8: return c.pageBytes.empty() ? -1 : c.pageBytes[0];
    case 9: return Map_GetTerrainTag(c.posX, c.posY);
    case 10: return c.characterId;
    case 11: return OnScreen(c);
    case 12: return hasPage ? event->activePage + 1 : 0;
    // Without a page, an event under compatibility 230 or later gives -1; the player, other
    // characters and older versions give 0.
    case 13:
        if (hasPage)
            return event->pageCopy.conditionHeader;
        return event != nullptr && Ev_CompatibilityVersion() >= 230 ? -1 : 0;
    case 14:
    case 15: {
        // Codes 14 and 15 take extraBytes[1] and extraBytes[2], so fewer than three bytes give 0.
        if (!hasPage || event->pageCopy.extraBytes.size() < 3)
            return 0;
        return event->pageCopy.extraBytes[static_cast<std::size_t>(code - 13)];
    }
    case 16:
        // A pageless event gives 0, while characters that are not events are always asked.
        if (event != nullptr && !hasPage)
            return 0;
        return AnimationPatternShown(c, IsMoving(c, player));
    case 17:
        if (event != nullptr && !hasPage)
            return 0;
        return IsMoving(c, player) ? 1 : 0;
    case 18:
    case 19:
    case 20: {
        if (c.sprite == nullptr)
            return 0;
        // The chip image is loaded first so that the sprite's fields below describe the graphic
        // actually shown.
        CharSprite_LoadChipImage(*c.sprite);
        const CharSprite& sprite = *c.sprite;
        const bool tile = sprite.tileGraphic >= 0;
        // A tile graphic counts as a single cell each way; any other sheet gives its cells per row
        // and four rows, and code 20 returns tileGraphic itself.
        if (code == 18)
            return tile ? 1 : sprite.cellsPerRow;
        if (code == 19)
            return tile ? 1 : 4;
        return sprite.tileGraphic;
    }
    case 21: return c.sprite != nullptr ? c.offsetX : 0;
    case 22: return c.sprite != nullptr ? c.offsetY : 0;
    default: return 0;
    }
}

// ---- kind 2, positions ----

std::int32_t TileTag(std::int32_t tileId)
{
    const MapState& map = Map_Current();
    // Tile ids outside the tag list, negative ones included, have tag 0.
    if (tileId < 0 || static_cast<std::size_t>(tileId) >= map.terrainTags.size())
        return 0;
    return map.terrainTags[static_cast<std::size_t>(tileId)];
}

// Tile IDs of old games count base tiles 16 lower and have no IDs 16 to 31.
std::int32_t OldNumbering(std::int32_t id)
{
    // Ids pass unchanged only for compatibility 230 or later with UTF-8 text; otherwise 40 gives
    // 24, 20 gives -1 and ids below 16 stay.
    if (Ev_CompatibilityVersion() >= 230 && BasicGameData.textIsUtf8 == 1)
        return id;
    if (id >= 16 && id <= 31)
        return -1;
    return id >= 32 ? id - 16 : id;
}

std::int32_t TileFlags(std::int32_t tileId)
{
    const MapState& map = Map_Current();
    if (tileId < 0 || static_cast<std::size_t>(tileId) >= map.tileFlags.size())
        return -1;
    const std::int32_t word = map.tileFlags[static_cast<std::size_t>(tileId)];
    std::int32_t v = 0;
    // Bits 4, 8, 9, 6 and 7 of the word become bits 0 to 4 of the result, so a word with bits 4
    // and 7 set gives 17; an id outside the flag list gives -1.
    if ((word & (1 << 4)) != 0)
        v |= 1;
    if ((word & (1 << 8)) != 0)
        v |= 2;
    if ((word & (1 << 9)) != 0)
        v |= 4;
    if ((word & (1 << 6)) != 0)
        v |= 8;
    if ((word & (1 << 7)) != 0)
        v |= 16;
    return v;
}

bool Passable(std::int32_t x, std::int32_t y, bool halfTiles)
{
    if (halfTiles)
        return Map_IsHalfTilePassable(x, y);
    const std::int32_t hx = Int32_Saturate(2 * std::int64_t{x});
    const std::int32_t hy = Int32_Saturate(2 * std::int64_t{y});
    // Option 0 checks the tile's half-tile cell alone; option 1 also checks the half tile above it
    // with last argument 1; any other option gives impassable.
    switch (Chr_Option(9)) {
    case 0: return Map_IsPassable(hx, hy, 0, 0, 0);
    case 1: return Map_IsPassable(hx, hy, 0, 0, 0) && Map_IsPassable(hx, Int32_Saturate(std::int64_t{hy} - 1), 0, 0, 1);
    default: return false;
    }
}

std::int32_t PositionValue(std::int32_t x, std::int32_t y, bool halfTiles, int code)
{
    // The half-tile position a tile stands for.
    const std::int32_t px = halfTiles ? x : Int32_Saturate(2 * std::int64_t{x});
    const std::int32_t py = halfTiles ? y : Int32_Saturate(2 * std::int64_t{y});
    // Scans layers 2, 1 and 0 and returns the first whose tile id the test accepts, or -1 when
    // none does.
    auto topmost = [&](auto&& accept) -> int {
        for (int layer = 2; layer >= 0; --layer)
            if (accept(Map_GetTileId(px, py, layer)))
                return layer;
        return -1;
    };
    switch (code) {
    case 0: {
        if (!halfTiles)
            return Map_GetTerrainTag(px, py);
        const std::int32_t version = Ev_CompatibilityVersion();
        // In this version range a half-tile position reads the terrain tag at its cell directly;
        // other versions take the tag of the topmost layer with a nonzero tag, 0 when there is
        // none.
        if (version > 202 && version < 318)
            return Map_GetTerrainTag(x, y);
        const int layer = topmost([](int id) { return TileTag(id) != 0; });
        return layer < 0 ? 0 : TileTag(Map_GetTileId(px, py, layer));
    }
    case 1:
        // Erased events are skipped, and the first match in list order wins, which need not be the
        // smallest id; whole-tile positions compare the event's position halved.
        for (const Game_Event& event : Map_Current().events) {
            if (event.eraseLeft != -1 || event.erased != 0)
                continue;
            const bool here = halfTiles ? event.posX == x && event.posY == y
                                        : event.posX / 2 == x && event.posY / 2 == y;
            if (here)
                return event.characterId;
        }
        return -1;
    case 2:
        return Passable(x, y, halfTiles) ? 0 : 1;
    case 3:
        // 0 means free: code 2 asks only passability, code 3 also needs the cell free of events.
        return Passable(x, y, halfTiles) && Map_IsCellFreeOfEvents(px, py) ? 0 : 1;
    case 4: {
        // The topmost layer with any tile, tile id 0 when all three are empty, renumbered for old
        // games.
        const int layer = topmost([](int id) { return id != 0; });
        return OldNumbering(layer < 0 ? 0 : Map_GetTileId(px, py, layer));
    }
    case 5:
    case 6:
    case 7:
        return OldNumbering(Map_GetTileId(px, py, code - 5));
    case 8:
    case 9:
    case 10: {
        const int layer = code - 8;
        if (halfTiles)
            return TileTag(Map_GetTileId(x, y, layer));
        // A whole tile takes the larger tag of the two half tiles of its lower row: tile (3, 4)
        // reads half tiles (7, 9) and (6, 9).
        const std::int32_t below = Int32_Saturate(std::int64_t{py} + 1);
        return std::max(TileTag(Map_GetTileId(Int32_Saturate(std::int64_t{px} + 1), below, layer)),
                        TileTag(Map_GetTileId(px, below, layer)));
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
        const auto isAutotile = [](int id) { return id >= 1 && id <= 31; };
        // Ids 1 to 31 count as autotiles; with none on any layer, layer 0 is read and its tile
        // must still be one, and without a current drawer the result is -1.
        const int found = topmost(isAutotile);
        const int layer = found < 0 ? 0 : found;
        const int id = Map_GetTileId(px, py, layer);
        if (!isAutotile(id) || !MapDrawer.current)
            return -1;
        // Codes 11 to 16 ask the drawer for info 0 to 5, and only info 5 is renumbered for old
        // games.
        const std::int32_t v = MapDraw_GetTileInfo(code - 11, id, px, py, layer, halfTiles);
        return code == 16 ? OldNumbering(v) : v;
    }
    case 17:
    case 18:
    case 19:
        return TileFlags(Map_GetTileId(px, py, code - 17));
    default:
        return 0;
    }
}

void WarnOutsideMap(std::int32_t x, std::int32_t y, bool halfTiles)
{
    // Only test play with posErrorStop off checks positions, and only while armed.
    if (!EvVarPlus_PositionWarningArmed || EngineSettings.testPlay == 0 || EngineSettings.posErrorStop != 0)
        return;
    const std::int64_t s = halfTiles ? 2 : 1;
    // The map limits are in tiles, or doubled for half tiles: on a 20 tile wide map x 20 is
    // outside, while half-tile x 39 is inside.
    const std::int64_t limitX = MapWidth() * s;
    const std::int64_t limitY = MapHeight() * s;
    if (x >= 0 && y >= 0 && x < limitX && y < limitY)
        return;
    // Disarmed before the version test, so an old game also loses the warning without seeing it.
    EvVarPlus_PositionWarningArmed = false;
    if (Ev_CompatibilityVersion() < 230)
        return;
    Ev_ShowError(true,
                 Ev_Message(u"【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
                 Ev_Message(u"指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）", {x, y, limitX, limitY}),
                 Ev_PositionText());
}

// ---- kind 3, other values ----

std::int32_t MouseButton(int button)
{
    const auto b = static_cast<std::size_t>(button);
    // Pressed gives 2, held 1, neither 0.
    if (Input.mousePressed[b] != 0)
        return 2;
    return Input.mouseHeld[b] != 0 ? 1 : 0;
}

std::int32_t EventUnderMouse()
{
    const MapState& map = Map_Current();
    const std::int64_t chip = Chr_ChipSize();
    const std::int64_t mapW = std::int64_t{map.mapData.header.width} * chip;
    const std::int64_t mapH = std::int64_t{map.mapData.header.height} * chip;
    // A map of no size has no event under the mouse.
    if (mapW <= 0 || mapH <= 0)
        return -1;
    // The mouse is placed in map pixels by adding the scroll divided by 4, then wrapped once into
    // the map; the event draw positions are divided by 4 the same way.
    const std::int64_t mx = (map.scrollX / 4 + std::int64_t{Input.mouseX} + mapW) % mapW;
    const std::int64_t my = (map.scrollY / 4 + std::int64_t{Input.mouseY} + mapH) % mapH;
    std::int32_t best = -1;
    for (const Game_Event& event : map.events) {
        const std::int64_t ex = event.drawX / 4;
        const std::int64_t ey = event.drawY / 4;
        // An event that stands half a tile up fills its whole cell; any other only the
        // lower half of it.
        const std::int64_t top = event.upperHalf != 0 ? 0 : chip / 2;
        const std::int64_t dx = mx - ex;
        const std::int64_t dy = my - ey;
        // Each hit box is one chip wide; among overlapping hits the smallest characterId wins, and
        // -1 stays when none is hit.
        if (dx >= 0 && dx < chip && dy >= top && dy < chip && (best == -1 || event.characterId < best))
            best = event.characterId;
    }
    return best;
}

const EventInterpreter* InnermostRun()
{
    const EventInterpreter* run = &SystemState.commonInterpreter;
    // Follows the first child at each level, starting from the common interpreter.
    while (!run->children.empty())
        run = &run->children.front();
    return run;
}

std::int32_t MidiStatusMs(bool length)
{
    if (length) {
        const auto info = reinterpret_cast<GGS4GetSmfInformationFn>(reinterpret_cast<void (*)()>(MidiModule.getSmfInformation));
        GGS4SMFINFORMATION smf{};
        // A missing function or a nonzero status gives -1, both for length and for position.
        if (info == nullptr || info(&smf, sizeof(smf), Sound.midiKey) != 0)
            return -1;
        return smf.totalTime;
    }
    const auto status = reinterpret_cast<GGS4GetPlayerStatusFn>(reinterpret_cast<void (*)()>(MidiModule.getPlayerStatus));
    GGS4PLAYERSTATUS player{};
    if (status == nullptr || status(&player, sizeof(player)) != 0)
        return -1;
    return player.time;
}

std::int32_t MusicMs(int kind, bool length)
{
    // Only background music can be MIDI; background sound always goes through the sound library,
    // with its result saturated to 32 bits.
    if (kind == SoundKind_Bgm && Sound.curBgmIsMidi)
        return MidiStatusMs(length);
    const std::int32_t handle = kind == SoundKind_Bgm ? Sound.curBgm : Sound.curBgs;
    return Int32_Saturate(length ? MdLib::GetSoundLengthMs(handle) : MdLib::GetSoundPlayPositionMs(handle));
}

std::int32_t MusicEntry(int kind)
{
    const std::int32_t entry = kind == SoundKind_Bgm ? SystemState.currentBgm : SystemState.currentBgs;
    // An entry at or past its list's length gives -1.
    return entry < SoundListLength[static_cast<std::size_t>(kind)] ? entry : -1;
}

std::int32_t Mebibytes(std::uint64_t (*query)())
{
    if (query == nullptr)
        return 0;
    // Whole mebibytes, capped at INT32_MAX: 3221225472 bytes give 3072; a null query gives 0.
    return Int32_Saturate(static_cast<std::int64_t>(std::min<std::uint64_t>(query() >> 20, INT32_MAX)));
}

std::int32_t LanguageCharacterSet()
{
    static constexpr std::int32_t Table[] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0, 5};
    // The option byte is read as a signed 8-bit value and taken mod 100, so option 102 uses the
    // same entry as 2; a negative remainder or an index past the table gives 0.
    const int byte = static_cast<std::int8_t>(Chr_Option(BasicGameData_OptionCodePage));
    const int index = byte % 100;
    if (index < 0 || index >= static_cast<int>(std::size(Table)))
        return 0;
    return Table[index];
}

std::int32_t OtherValue(const EventInterpreter& I, int code)
{
    const MapState& map = Map_Current();
    switch (code) {
    // While a map change is pending, the map being moved to counts as the current one.
    case 0: return Runtime.mapChangePending != 0 ? Runtime.mapChangeTarget : map.mapNumber;
    case 1: return MusicEntry(SoundKind_Bgm);
    case 2: return MusicEntry(SoundKind_Bgs);
    case 3: return MusicMs(SoundKind_Bgm, false);
    case 4: return MusicMs(SoundKind_Bgs, false);
    case 5: return MusicMs(SoundKind_Bgm, true);
    case 6: return MusicMs(SoundKind_Bgs, true);
    case 7: return MouseButton(InputMouse_Left);
    case 8: return MouseButton(InputMouse_Right);
    case 9: return MouseButton(InputMouse_Middle);
    case 10: return Input.wheel;
    case 11: return Input.mouseDx;
    case 12: return Input.mouseDy;
    case 13: return EventUnderMouse();
    case 14: return I.eventId;
    case 15: return map.mapData.header.width;
    case 16: return map.mapData.header.height;
    case 17: return I.commonEventId;
    case 18:
    case 19: {
        // Codes 18 and 19 describe the innermost running interpreter, not the caller; an idle run
        // or one with neither id gives -1.
        const EventInterpreter* run = InnermostRun();
        if (Ev_IsIdle(*run) || (run->commonEventId < 0 && run->eventId < 0))
            return -1;
        if (code == 19)
            return run->line;
        // Common events are offset by 500000, so common event 3 gives 500003; map events give
        // their id.
        return run->commonEventId >= 0 ? run->commonEventId + 500000 : run->eventId;
    }
    case 20: return Input.mouseX;
    case 21: return Input.mouseY;
    case 22: return Mebibytes(EvVarPlusMemory.workingSetBytes);
    case 23: return Mebibytes(EvVarPlusMemory.availablePhysicalBytes);
    case 24: return LanguageCharacterSet();
    case 25: return map.mapData.header.tileSetIndex;
    case 26: return static_cast<std::int32_t>(map.events.size());
    default: return 0;
    }
}

// ---- kind 4, pictures ----

std::int32_t PictureValue(std::int32_t number, int code)
{
    // The lower bound must hold exactly the asked number; a missing picture gives 0 for the
    // existence code and -1 for every other code.
    const std::int32_t position = PicList_LowerBound(number);
    if (position < 0 || static_cast<std::size_t>(position) >= Pictures.pictures.size() ||
        Pictures.pictures[static_cast<std::size_t>(position)].id != number)
        return code == PicQuery_Exists ? 0 : -1;
    const double value = Pic_Query(Pictures.pictures[static_cast<std::size_t>(position)], code);
    if (!std::isfinite(value))
        return 0;
    // Non-finite values give 0; others are truncated toward zero and clamped before the 64-bit
    // cast so the cast stays in range, then saturated: 2.7 gives 2, -2.7 gives -2 and 1e20 gives
    // INT32_MAX.
    return Int32_Saturate(static_cast<std::int64_t>(std::clamp(std::trunc(value), -9.0e18, 9.0e18)));
}

std::uint64_t SystemWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return counters.WorkingSetSize;
}

std::uint64_t SystemAvailablePhysical()
{
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx requires dwLength to be set before the call.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullAvailPhys;
}

}  // namespace

EvVarPlusMemoryQueries EvVarPlus_SystemMemoryQueries()
{
    return EvVarPlusMemoryQueries{&SystemWorkingSet, &SystemAvailablePhysical};
}

// Mebibytes reads memory through these pointers, so a null member makes its code give 0.
EvVarPlusMemoryQueries EvVarPlusMemory = EvVarPlus_SystemMemoryQueries();

std::int32_t EvVarPlus_Value(const EventInterpreter& I, int kind, std::int32_t a, std::int32_t b, bool halfTiles,
                             int code)
{
    // Kinds 3 ignore a and b, kinds 1 and 4 ignore b, and only kind 2 uses halfTiles.
    switch (kind) {
    case KindCharacter: return CharacterValue(I, a, code);
    case KindPosition: return PositionValue(a, b, halfTiles, code);
    case KindOther: return OtherValue(I, code);
    case KindPicture: return PictureValue(a, code);
    default: return 0;
    }
}

bool EvCmd_SetVariablePlus(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    // A copy: reads through variable IDs may reach code that replaces the command list.
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t flags = EvCmd_Arg(args, 2);
    const int kind = (flags >> 12) & 15;

    std::int32_t target = EvCmd_Arg(args, 1);
    if ((flags & FlagIndirectTarget) != 0) {
        target = Ev_ReadIntOperand(I, target);
        if (target < FirstVariableId)
            target += NormalVariableBase;
    }
    // The target's current value is read before the fact is obtained and becomes the left operand
    // of the assignment.
    const std::int32_t cur = Ev_ReadIntOperand(I, target);

    std::int32_t v = 0;
    switch (kind) {
    case KindCharacter:
        // Kinds 1 and 4 read their character or picture number through args[3] and take the code
        // from args[4]; kind 3 takes its code from args[3].
        v = EvVarPlus_Value(I, kind, Ev_ReadIntOperand(I, EvCmd_Arg(args, 3)), 0, false, EvCmd_Arg(args, 4));
        break;
    case KindPosition: {
        const bool halfTiles = (flags & FlagHalfTiles) != 0;
        const std::int32_t x = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
        const std::int32_t y = Ev_ReadIntOperand(I, EvCmd_Arg(args, 4));
        // The warning sees the same x and y that the value is read for, before the read.
        WarnOutsideMap(x, y, halfTiles);
        v = EvVarPlus_Value(I, kind, x, y, halfTiles, (flags >> 16) & 0xFF);
        break;
    }
    case KindOther:
        v = EvVarPlus_Value(I, kind, 0, 0, false, EvCmd_Arg(args, 3));
        break;
    case KindPicture:
        v = EvVarPlus_Value(I, kind, Ev_ReadIntOperand(I, EvCmd_Arg(args, 3)), 0, false, EvCmd_Arg(args, 4));
        break;
    default:
        return true;
    }

    // Set once a kind is valid, even when the assignment below refuses to write.
    Ev_VariablesChanged = true;
    std::int32_t value = 0;
    // A false from VarOp_Assign leaves the target unwritten.
    if (!VarOp_Assign((flags >> 8) & 15, cur, v, &value))
        return true;
    if ((flags & FlagLimit) != 0)
        value = std::clamp(value, -LimitBound, LimitBound);
    // The target receives the result only here, after the optional clamp.
    Ev_LogIntWatch(I, target, value);
    return true;
}

void EvCommands_RegisterVariablePlus()
{
    EvHandlers.EvCmd_SetVariablePlus = &EvCmd_SetVariablePlus;
}
