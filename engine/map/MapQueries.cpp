// The read-only questions asked of the current map: the tile id at a half-tile position,
// whether a step or a single cell is passable, counters and terrain tags. They run for
// every step test of every character, so they index the tables directly and allocate
// nothing; a position outside the layers reads as an empty cell.

#include <algorithm>
#include <cstdint>

#include "data/BasicGameData.h"
#include "map/Game_Character.h"
#include "map/MapState.h"

namespace {

// The four edge bits that EdgeBit hands out for directions 2, 4, 6 and 8; when all four are set, a
// cell is blocked whatever the direction, and in quarter mode the same bits pick the blocked
// quarters.
constexpr std::int32_t FlagBlockAll = 0x0F;
constexpr std::int32_t FlagAbove = 0x10;
constexpr std::int32_t FlagQuarters = 0x20;
constexpr std::int32_t FlagCounter = 0x80;
// With this flag set, the passability tests do not stop at this tile but go on to the next
// non-empty layer below it.
constexpr std::int32_t FlagTestBelow = 0x200;

// The remainder with the sign of the dividend, as the parity rules read it: 0 even,
// 1 odd, -1 neither.
int Parity(std::int32_t v)
{
    // C++ keeps the dividend's sign, so Parity(-3) is -1; a negative odd position then fails every
    // "== 1" test as well as every "== 0" test.
    return v % 2;
}

// Any direction outside 2, 4, 6 and 8 gives 0, so the edge tests in Map_IsPassable that depend on
// the bit never fire for it.
int EdgeBit(int direction)
{
    switch (direction) {
    case 2: return 0x1;
    case 4: return 0x2;
    case 6: return 0x4;
    case 8: return 0x8;
    default: return 0;
    }
}

// The id of the highest layer at or below `from` whose tile is not empty; *layer gets
// that layer (0 when every layer is empty, with id 0).
int TopmostFrom(std::int32_t x, std::int32_t y, int from, int* layer)
{
    // Map_GetTileId answers 0 for a layer that does not exist, so a `from` above the real layer
    // count just skips those layers.
    for (int l = from; l >= 0; --l) {
        const int id = Map_GetTileId(x, y, l);
        if (id != 0) {
            *layer = l;
            return id;
        }
    }
    *layer = 0;
    return 0;
}

// v + d; a sum past the 32-bit range (positions come from scripts) is wrapped into the
// map, which reads the same cell.
std::int32_t Offset(std::int32_t v, int d, std::int64_t length)
{
    // The sum is taken in 64 bits so that it cannot overflow; for example, INT32_MAX + 1 goes
    // through Map_WrapPositive instead of turning negative.
    const std::int64_t r = std::int64_t{v} + d;
    if (r > INT32_MAX || r < INT32_MIN)
        return Map_WrapPositive(r, length);
    return static_cast<std::int32_t>(r);
}

bool ValidId(const MapState& map, int id)
{
    // A negative id, or one past the flag table, makes every caller report the cell as blocked or
    // as not a counter.
    return id >= 0 && static_cast<std::size_t>(id) < map.tileFlags.size();
}

// Quarter mode: the quarter of cell (c, r) inside its tile is blocked by its bit.
bool QuarterBlocked(std::int32_t f, std::int32_t c, std::int32_t r)
{
    // The parity pairs map to quarters as follows: even/even 0x8, even/odd 0x2, odd/even 0x4,
    // odd/odd 0x1. For example, c = 3 and r = 4 test 0x4. A negative odd coordinate leaves bit 0,
    // so that quarter never blocks.
    const int pc = Parity(c);
    const int pr = Parity(r);
    int bit = 0;
    if (pc == 0 && pr == 0)
        bit = 0x8;
    else if (pc == 0 && pr == 1)
        bit = 0x2;
    else if (pc == 1 && pr == 0)
        bit = 0x4;
    else if (pc == 1 && pr == 1)
        bit = 0x1;
    return (f & bit) != 0;
}

}  // namespace

std::int32_t Map_GetWidth()
{
    return Map_Current().mapData.header.width;
}

std::int32_t Map_GetHeight()
{
    return Map_Current().mapData.header.height;
}

int Map_GetTileId(std::int32_t x, std::int32_t y, int layer)
{
    const MapState& map = Map_Current();
    // Positions count half tiles, so the bounds are twice the header size; 64 bits keep the
    // doubling from overflowing.
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    if (w2 <= 0 || h2 <= 0 || layer < 0 || static_cast<std::size_t>(layer) >= map.mapData.layers.size())
        return 0;
    // The double modulo wraps any position, even a negative one, into the map. With width 10, w2
    // is 20; x = -3 gives (20 - 3) % 20 = 17, which is half-tile 17 and cell column 8.
    const auto cx = static_cast<std::size_t>((w2 + x % w2) % w2 / 2);
    const auto cy = static_cast<std::size_t>((h2 + y % h2) % h2 / 2);
    const MapLayer& cells = map.mapData.layers[static_cast<std::size_t>(layer)];
    // A layer with fewer columns or rows than the header gives reads the missing cells as empty.
    if (cx >= cells.size() || cy >= cells[cx].size())
        return 0;
    const std::int32_t cell = cells[cx][cy];
    // A cell equal to MapData_EmptyCell decodes to 0, the empty id that TopmostFrom skips, while a
    // cell below it becomes cell + 32.
    return cell < MapData_EmptyCell ? cell + 32 : cell / MapData_EmptyCell - 1;
}

bool Map_IsPassable(std::int32_t x, std::int32_t y, int direction, int step, std::uint8_t upperHalf)
{
    const MapState& map = Map_Current();
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    // A step test reads columns x and x + 1, so on a map that does not loop, the last x it accepts
    // is w2 - 2.
    if (map.loopX == 0 && (x < 0 || x > w2 - 2))
        return false;
    // The tested row is y + 1, so upperHalf lets y be -1, which still reads row 0 of the map.
    if (map.loopY == 0 && (y < (upperHalf != 0 ? -1 : 0) || y > h2 - 2))
        return false;
    // For example, x = 6 and y = 4 test half-cells (6, 5) and (7, 5); both columns must pass on
    // every layer inspected.
    const std::int32_t row = Offset(y, 1, h2);
    const int bit = EdgeBit(direction);
    for (int i = 0; i < 2; ++i) {
        const std::int32_t c = Offset(x, i, w2);
        int layer = 2;
        int id = TopmostFrom(c, row, 2, &layer);
        for (;;) {
            if (!ValidId(map, id))
                return false;
            const std::int32_t f = map.tileFlags[static_cast<std::size_t>(id)];
            if ((f & FlagQuarters) != 0) {
                // In quarter mode, step 2 is blocked by any of the four low bits; otherwise only
                // the quarter lying under (c, row) counts.
                if (step == 2 && (f & FlagBlockAll) != 0)
                    return false;
                if (QuarterBlocked(f, c, row))
                    return false;
            } else {
                // These two checks ignore step. From an odd x, a move in direction 6 is blocked by
                // bit 0x4 on column x, and a move in direction 4 by bit 0x2 on column x + 1.
                if (direction == 6 && i == 0 && (f & 0x4) != 0 && Parity(x) == 1)
                    return false;
                if (direction == 4 && i == 1 && (f & 0x2) != 0 && Parity(x) == 1)
                    return false;
                // With step 1, the direction's edge bit blocks only on the matching parity. For
                // example, direction 2 with bit 0x1 blocks at y = 4 but not at y = 5, and
                // direction 8 does the opposite.
                if (step == 1 && (f & bit) != 0) {
                    if ((direction == 6 || direction == 4) && i == 0 && Parity(x) == 0)
                        return false;
                    if (direction == 2 && Parity(y) == 0)
                        return false;
                    if (direction == 8 && Parity(y) == 1)
                        return false;
                }
                if (step == 2 && (f & bit) != 0)
                    return false;
                if ((f & FlagBlockAll) == FlagBlockAll)
                    return false;
            }
            // The first layer without FlagTestBelow, or layer 0, ends the inspection of this
            // column.
            if ((f & FlagTestBelow) == 0 || layer == 0)
                break;
            id = TopmostFrom(c, row, layer - 1, &layer);
        }
    }
    return true;
}

bool Map_IsHalfTilePassable(std::int32_t x, std::int32_t y)
{
    const MapState& map = Map_Current();
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    // A single cell is tested here, unlike a step, so x and y may reach w2 - 1 and h2 - 1.
    if (map.loopX == 0 && (x < 0 || x > w2 - 1))
        return false;
    if (map.loopY == 0 && (y < 0 || y > h2 - 1))
        return false;
    int layer = 2;
    int id = TopmostFrom(x, y, 2, &layer);
    for (;;) {
        if (!ValidId(map, id))
            return false;
        const std::int32_t f = map.tileFlags[static_cast<std::size_t>(id)];
        if ((f & FlagBlockAll) == FlagBlockAll)
            return false;
        // The decision falls on the first layer without FlagTestBelow. A quarter tile answers by
        // its quarter and a tile without FlagAbove passes, while a FlagAbove tile leaves the
        // answer to the layers below; when layer 0 is passed this way, the cell is passable.
        if ((f & FlagTestBelow) == 0) {
            if ((f & FlagQuarters) != 0)
                return !QuarterBlocked(f, x, y);
            if ((f & FlagAbove) == 0)
                return true;
        }
        if (layer == 0)
            return true;
        id = TopmostFrom(x, y, layer - 1, &layer);
    }
}

bool Map_IsCounterAt(std::int32_t x, std::int32_t y)
{
    const MapState& map = Map_Current();
    // A map number of -1 means no map is loaded, so there is nothing to test.
    if (map.mapNumber == -1)
        return false;
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    auto isCounter = [&](int id) {
        return ValidId(map, id) && (map.tileFlags[static_cast<std::size_t>(id)] & FlagCounter) != 0;
    };
    // When Chr_Option(8) is nonzero, only the cell itself is tested, on each layer.
    if (Chr_Option(8) != 0) {
        for (int l = 2; l >= 0; --l)
            if (isCounter(Map_GetTileId(x, y, l)))
                return true;
        return false;
    }
    // Otherwise each layer is given a 3 by 2 block: columns x - 1 to x + 1 and rows y and y + 1.
    // For x = 5 and y = 7 that is columns 4 to 6, rows 7 and 8. The layer counts only if one of
    // those tiles is a counter and none of them decodes to -1.
    for (int l = 2; l >= 0; --l) {
        bool anyMissing = false;
        bool anyCounter = false;
        for (std::int32_t dy = 0; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                const int id = Map_GetTileId(Offset(x, dx, w2), Offset(y, dy, h2), l);
                anyMissing = anyMissing || id == -1;
                anyCounter = anyCounter || isCounter(id);
            }
        if (!anyMissing && anyCounter)
            return true;
    }
    return false;
}

std::uint8_t Map_GetTerrainTag(std::int32_t x, std::int32_t y)
{
    const MapState& map = Map_Current();
    if (map.mapNumber == -1)
        return 0;
    // Ids outside the tag table read as tag 0, the same as an untagged tile.
    auto tag = [&](int id) -> std::uint8_t {
        return id >= 0 && static_cast<std::size_t>(id) < map.terrainTags.size()
                   ? map.terrainTags[static_cast<std::size_t>(id)]
                   : 0;
    };
    // Like a step test, the tag is read from row y + 1 at columns x and x + 1.
    const std::int32_t row = Offset(y, 1, 2 * std::int64_t{map.mapData.header.height});
    const std::int32_t right = Offset(x, 1, 2 * std::int64_t{map.mapData.header.width});
    for (int l = 2; l >= 0; --l) {
        const std::uint8_t a = tag(Map_GetTileId(x, row, l));
        const std::uint8_t b = tag(Map_GetTileId(right, row, l));
        // The topmost layer where either cell has a tag decides the result, and the larger tag
        // wins; tags 0 and 3 give 3.
        if (a != 0 || b != 0)
            return std::max(a, b);
    }
    return 0;
}
