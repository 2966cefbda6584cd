// The scroll control command. Distances are worked in 64 bits and held within the int
// range the map's scroll takes, so a hostile distance scrolls far but never wraps round.

#include "map/EvCmdScroll.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "data/EngineSettings.h"
#include "data/SaturatingInt.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/MapUpdate.h"

namespace {

constexpr std::int32_t WaitBit = 1 << 8;
constexpr std::int32_t PixelsBit = 1 << 9;
// The bounds of the scroll back count a view of this many chips, whatever the screen.
constexpr std::int64_t BoundColumns = 20;
constexpr std::int64_t BoundRows = 15;

// The scroll position that shows the player on one axis: p the precise position, screen
// the screen side, offset the view offset, cells the map side; unclamped on a looping axis.
std::int64_t PlayerTarget(std::int64_t p, std::int64_t c, std::int64_t screen, std::int64_t scale,
                          std::int64_t offset, std::int64_t cells, std::int64_t boundCells, bool loops)
{
    const std::int64_t t = 2 * ((p + 1) * c - screen / scale - 2 * offset);
    if (loops)
        return t;
    const std::int64_t m = std::min(t, (cells - boundCells) * c * 4);
    return m < 0 ? 0 : m;
}

}  // namespace

bool EvCmd_ScrollControl(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t flags = EvCmd_Arg(args, 1);
    const int operation = flags & 15;
    const std::int32_t speed = (flags >> 4) & 15;
    const std::int64_t c = Chr_ChipSize();
    MapState& map = Map_Current();
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    switch (operation) {
    case 0: {
        const std::int64_t y = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
        const std::int64_t x = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        const std::int64_t d = (flags & PixelsBit) != 0 ? c : 1;
        if (d == 0)
            return true;
        dx = (x * c * 2 / d) * 2;
        dy = (y * c * 2 / d) * 2;
        break;
    }
    case 1: {
        std::int32_t sw = 640;
        std::int32_t sh = 480;
        Ev_ScreenSize(sw, sh);
        const std::int64_t z = std::max(1, EngineSettings.pixelScale);
        const Game_Player& player = Player_Get();
        const std::int64_t tx = PlayerTarget(player.posX, c, sw, z, SystemState.cameraOffsetX,
                                             map.mapData.header.width, BoundColumns, map.loopX != 0);
        const std::int64_t ty = PlayerTarget(player.posY, c, sh, z, SystemState.cameraOffsetY,
                                             map.mapData.header.height, BoundRows, map.loopY != 0);
        dx = tx - map.scrollX;
        dy = ty - map.scrollY;
        break;
    }
    case 2:
        SystemState.scrollLock = 1;
        return true;
    case 3:
        SystemState.scrollLock = 0;
        return true;
    default:
        return true;
    }
    Map_StartScroll(map, Int32_Saturate(dx), Int32_Saturate(dy), speed);
    I.scrollWait = (flags & WaitBit) != 0;
    return true;
}
