// The map-chip change command. Cells are reached only through one bounds-checked accessor
// over the layer's own storage, so a map whose header and layers disagree cannot be read
// or written outside its cells; the header's size decides what counts as outside the map.

#include "map/EvCmdMapChips.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "data/BasicGameData.h"
#include "data/TileSet.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"

namespace {

// An autotile cell holds (autotile number + 1) x 100,000 + its corner code.
constexpr std::int32_t AutotileClassSize = 100000;
constexpr std::int32_t FullyJoinedCode = 4444;
// Tile ids below this are autotiles; base tile cells hold the id minus this.
constexpr std::int32_t AutotileCount = 32;
// A chip taken from a variable counts the old numbering below this data version.
constexpr std::int32_t ChipLayoutVersion = 230;
constexpr std::int32_t OldLayoutFirstShifted = 16;

// The cell (x, y) of layer l, or null where the layer has no storage for it.
std::int32_t* Cell(MapLayer& layer, std::int64_t x, std::int64_t y)
{
    if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= layer.size())
        return nullptr;
    std::vector<std::int32_t>& column = layer[static_cast<std::size_t>(x)];
    if (static_cast<std::size_t>(y) >= column.size())
        return nullptr;
    return &column[static_cast<std::size_t>(y)];
}

// One quarter's digit from its vertical, horizontal and diagonal neighbours.
std::int32_t CornerDigit(bool vertical, bool horizontal, bool diagonal)
{
    if (!vertical && !horizontal)
        return 0;
    if (vertical && !horizontal)
        return 1;
    if (!vertical)
        return 2;
    return diagonal ? 4 : 3;
}

}  // namespace

std::int32_t EvCmd_AutotileCornerCode(const std::array<bool, 9>& j)
{
    // 0 1 2
    // 3 . 5
    // 6 7 8
    return CornerDigit(j[1], j[3], j[0]) * 1000 + CornerDigit(j[1], j[5], j[2]) * 100 +
           CornerDigit(j[7], j[3], j[6]) * 10 + CornerDigit(j[7], j[5], j[8]);
}

bool EvCmd_ChangeMapChips(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int64_t l = std::int64_t{Ev_ReadIntOperand(I, EvCmd_Arg(args, 1))} - 1;
    const std::int64_t x0 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
    const std::int64_t y0 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
    std::int64_t w = Ev_ReadIntOperand(I, EvCmd_Arg(args, 4));
    std::int64_t h = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
    std::int64_t tile = Ev_ReadIntOperand(I, EvCmd_Arg(args, 6));
    if (EvCmd_Arg(args, 6) < 1000000) {
        tile = TileSet_ConvertChipNumber(static_cast<int>(tile));
    } else if (tile >= OldLayoutFirstShifted &&
               (Ev_CompatibilityVersion() < ChipLayoutVersion || !BasicData_ChipLayoutFlag())) {
        tile += OldLayoutFirstShifted;
    }

    MapState& map = Map_Current();
    const std::int64_t mapW = map.mapData.header.width;
    const std::int64_t mapH = map.mapData.header.height;
    const std::int64_t tileCount = static_cast<std::int64_t>(map.tileFlags.size());
    if (l < 0 || l > 2 || static_cast<std::size_t>(l) >= map.mapData.layers.size() || tile < 0 ||
        tile >= tileCount || x0 < 0 || x0 >= mapW || y0 < 0 || y0 >= mapH)
        return true;
    w = std::min(w, mapW - x0);
    h = std::min(h, mapH - y0);
    if (w <= 0 || h <= 0)
        return true;
    MapLayer& layer = map.mapData.layers[static_cast<std::size_t>(l)];

    const std::int32_t value = tile < AutotileCount
                                   ? static_cast<std::int32_t>(tile + 1) * AutotileClassSize + FullyJoinedCode
                                   : static_cast<std::int32_t>(tile - AutotileCount);
    for (std::int64_t x = x0; x < x0 + w; ++x)
        for (std::int64_t y = y0; y < y0 + h; ++y)
            if (std::int32_t* cell = Cell(layer, x, y))
                *cell = value;

    // Outside the map counts as joined; a cell the layer does not hold joins nothing.
    auto joinedTo = [&](std::int64_t x, std::int64_t y, std::int32_t cls) {
        if (x < 0 || y < 0 || x >= mapW || y >= mapH)
            return true;
        const std::int32_t* cell = Cell(layer, x, y);
        const std::int64_t low = std::int64_t{cls} * AutotileClassSize;
        return cell != nullptr && *cell >= low && *cell <= low + AutotileClassSize - 1;
    };
    const std::int64_t xs = std::max<std::int64_t>(0, x0 - 1);
    const std::int64_t xe = std::min(mapW - 1, x0 + w);
    const std::int64_t ys = std::max<std::int64_t>(0, y0 - 1);
    const std::int64_t ye = std::min(mapH - 1, y0 + h);
    for (std::int64_t x = xs; x <= xe; ++x) {
        for (std::int64_t y = ys; y <= ye; ++y) {
            if (x0 < x && x < x0 + w - 1 && y0 < y && y < y0 + h - 1)
                continue;
            std::int32_t* cell = Cell(layer, x, y);
            if (cell == nullptr)
                continue;
            const std::int32_t cls = *cell / AutotileClassSize;
            if (cls < 2)
                continue;
            std::array<bool, 9> joined{};
            for (int k = 0; k < 9; ++k)
                joined[static_cast<std::size_t>(k)] = joinedTo(x + k % 3 - 1, y + k / 3 - 1, cls);
            *cell = cls * AutotileClassSize + EvCmd_AutotileCornerCode(joined);
        }
    }
    if (SystemState.tileMode == 1)
        Runtime.mode1RebuildRequest = 1;
    return true;
}
