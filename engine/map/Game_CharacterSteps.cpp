// Everything that moves a character one step or turns it: the passability test of a
// step (map tiles, map bounds, other events, the player), the eight steps with their
// diagonal tests and wall slides, random and chasing moves, turns, and pixel shifts with
// the camera following the party leader. Every step asks CanMove first; every random
// draw comes from Rng_Generate so that a replay repeats it.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/Random.h"
#include "interpreter/InterpreterServices.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"

namespace {

// Horizontal and vertical unit of a numpad direction.
int DirX(int d)
{
    return d == 1 || d == 4 || d == 7 ? -1 : (d == 3 || d == 6 || d == 9 ? 1 : 0);
}

int DirY(int d)
{
    return d == 1 || d == 2 || d == 3 ? 1 : (d == 7 || d == 8 || d == 9 ? -1 : 0);
}

bool HasGraphic(const Game_Character& c)
{
    return !c.graphicFile.empty() || c.pageGraphic != -1;
}

std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// A difference made shortest on a looping axis of length l.
std::int64_t Shortest(std::int64_t d, bool loops, std::int64_t l)
{
    if (!loops || l <= 0)
        return d;
    if (std::llabs(d + l) < std::llabs(d))
        return d + l;
    if (std::llabs(d - l) < std::llabs(d))
        return d - l;
    return d;
}

int MoveDirections()
{
    return Chr_Option(2);
}

}  // namespace

// ---- passability ----

bool Game_Character::CanMove(std::int32_t x, std::int32_t y, int direction) const
{
    const MapState& map = Map_Current();
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    const std::int64_t s = stepSize;
    const int passes = s == 1 && upperHalf != 0 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::int64_t py = std::int64_t{y} - pass;
        std::int64_t tx = x + DirX(direction) * s;
        std::int64_t ty = py + DirY(direction) * s;
        if (map.loopX == 0) {
            if (tx < 0 || tx >= w2 - 1)
                return false;
        } else {
            tx = Map_WrapRem(tx, w2);
        }
        if (map.loopY == 0) {
            if (ty < (upperHalf != 0 ? -1 : 0) || ty >= h2 - 1)
                return false;
        } else {
            ty = Map_WrapRem(ty, h2);
        }
        if (through != 0)
            continue;
        if (py != ClampToInt32(py))
            return false;
        if (!Map_IsPassable(x, static_cast<std::int32_t>(py), direction, static_cast<int>(s), upperHalf) ||
            !Map_IsPassable(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), 10 - direction,
                            static_cast<int>(s), upperHalf))
            return false;

        const std::int32_t rowT = Map_WrapRem(ty, h2);
        const std::int32_t rowT1 = Map_WrapRem(ty + 1, h2);
        const std::int32_t colL = Map_WrapRem(tx - 1, w2);
        const std::int32_t colR = Map_WrapRem(tx + 1, w2);
        const bool party = isPartyLeader != 0 || isFollower != 0;
        for (const Game_Event& e : map.events) {
            if (e.characterId == characterId || e.through != 0)
                continue;
            const std::int32_t ey = Map_WrapRem(e.posY, h2);
            const std::int32_t ex = Map_WrapRem(e.posX, w2);
            const bool row = ey == rowT || (e.upperHalf != 0 && ey == rowT1);
            const bool column = ex == colL || ex == tx || ex == colR;
            if (row && column && (!party || HasGraphic(e)))
                return false;
        }

        if (isPartyLeader == 0) {
            const Game_Player& player = Player_Get();
            const bool row = Map_WrapRem(player.posY, h2) == ty ||
                             (player.upperHalf != 0 && Map_WrapRem(std::int64_t{player.posY} - 1, h2) == ty);
            const std::int32_t px = Map_WrapRem(player.posX, w2);
            const bool column = px == colR || px == Map_WrapRem(tx, w2) || px == colL;
            if (row && column && player.through == 0 && HasGraphic(*this))
                return false;
        }
    }
    return true;
}

bool Map_IsCellFreeOfEvents(std::int32_t x, std::int32_t y)
{
    const MapState& map = Map_Current();
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    for (const Game_Event& e : map.events) {
        const std::int32_t ex = Map_WrapRem(e.posX, w2);
        const std::int32_t ey = Map_WrapRem(e.posY, h2);
        const bool column = ex == Map_WrapRem(std::int64_t{x} - 1, w2) || ex == x;
        const bool row = ey == Map_WrapRem(y, h2) || (e.upperHalf != 0 && std::int64_t{y} == std::int64_t{ey} + 1);
        if (column && row && e.through == 0 && HasGraphic(e))
            return false;
    }
    return true;
}

// ---- steps ----

bool Game_Character::Record(int d)
{
    if (isPartyLeader != 0)
        Chr_RecordLeaderStep(*this, d);
    return true;
}

void Game_Character::OffsetXCheck()
{
    if (offsetX > 0 && !CanMove(posX, posY, 6))
        offsetX = 0;
}

void Game_Character::OffsetYCheck()
{
    if (offsetY > 0 && !CanMove(posX, posY, 2))
        offsetY = 0;
}

void Game_Character::AfterStraightStep(int d)
{
    if (directionFix == 0) {
        direction = static_cast<std::int16_t>(d);
        idleTicks = 0;
    }
    posX = ClampToInt32(std::int64_t{posX} + DirX(d) * std::int64_t{stepSize});
    posY = ClampToInt32(std::int64_t{posY} + DirY(d) * std::int64_t{stepSize});
    idleTicks = 0;
    Record(d);
    lastStepDir = d;
}

bool Game_Character::StepDown(bool turnFirst)
{
    if (turnFirst && directionFix == 0) {
        direction = 2;
        idleTicks = 0;
    }
    if (!CanMove(posX, posY, 2))
        return false;
    AfterStraightStep(2);
    OffsetYCheck();
    return true;
}

bool Game_Character::StepLeft(bool turnFirst)
{
    if (turnFirst && directionFix == 0) {
        direction = 4;
        idleTicks = 0;
    }
    if (!CanMove(posX, posY, 4)) {
        offsetX = 0;
        return false;
    }
    AfterStraightStep(4);
    return true;
}

bool Game_Character::StepRight(bool turnFirst)
{
    if (turnFirst && directionFix == 0) {
        direction = 6;
        idleTicks = 0;
    }
    if (!CanMove(posX, posY, 6))
        return false;
    AfterStraightStep(6);
    OffsetXCheck();
    return true;
}

bool Game_Character::StepUp(bool turnFirst)
{
    if (turnFirst && directionFix == 0) {
        direction = 8;
        idleTicks = 0;
    }
    if (!CanMove(posX, posY, 8)) {
        offsetY = 0;
        return false;
    }
    AfterStraightStep(8);
    return true;
}

namespace {

enum class DiagonalOutcome { None, Diagonal, Horizontal, Vertical };

}  // namespace

// The shared body of the four diagonal steps; the offset rules after the move differ per
// diagonal and are applied by the callers.
static DiagonalOutcome DiagonalStep(Game_Character& c, int d, bool turnFirst)
{
    const int v = DirY(d) > 0 ? 2 : 8;
    const int h = DirX(d) > 0 ? 6 : 4;
    int facing = d;
    if (c.eightDirGraphic == 0)
        facing = c.direction == 10 - h ? h : v;
    if (turnFirst && c.directionFix == 0) {
        c.direction = static_cast<std::int16_t>(facing);
        c.idleTicks = 0;
    }
    const std::int64_t s = c.stepSize;
    const std::int32_t rowAfter = ClampToInt32(c.posY + DirY(d) * s);
    const std::int32_t columnAfter = ClampToInt32(c.posX + DirX(d) * s);
    auto move = [&](int dx, int dy, int recorded) {
        c.lastStepDir = recorded;
        if (c.directionFix == 0)
            c.direction = static_cast<std::int16_t>(facing);
        c.posX = ClampToInt32(c.posX + dx * s);
        c.posY = ClampToInt32(c.posY + dy * s);
        c.idleTicks = 0;
        if (c.isPartyLeader != 0)
            Chr_RecordLeaderStep(c, recorded);
    };
    if (c.CanMove(c.posX, c.posY, v) && c.CanMove(c.posX, rowAfter, h) && c.CanMove(c.posX, c.posY, h) &&
        c.CanMove(columnAfter, c.posY, v)) {
        move(DirX(d), DirY(d), d);
        return DiagonalOutcome::Diagonal;
    }
    if (c.diagonalSlide == 0 && c.chaseSlide == 0)
        return DiagonalOutcome::None;
    const bool verticalOpen = c.CanMove(c.posX, c.posY, v);
    if (c.lastStepDir != v && verticalOpen) {
        move(0, DirY(d), v);
        return DiagonalOutcome::Vertical;
    }
    if (c.CanMove(c.posX, c.posY, h)) {
        move(DirX(d), 0, h);
        return DiagonalOutcome::Horizontal;
    }
    if (verticalOpen) {
        move(0, DirY(d), v);
        return DiagonalOutcome::Vertical;
    }
    return DiagonalOutcome::None;
}

bool Game_Character::StepDownLeft(bool turnFirst)
{
    switch (DiagonalStep(*this, 1, turnFirst)) {
    case DiagonalOutcome::None: return false;
    case DiagonalOutcome::Diagonal: OffsetYCheck(); break;
    case DiagonalOutcome::Horizontal: offsetY = 0; break;
    case DiagonalOutcome::Vertical:
        offsetX = 0;
        OffsetYCheck();
        break;
    }
    return true;
}

bool Game_Character::StepDownRight(bool turnFirst)
{
    switch (DiagonalStep(*this, 3, turnFirst)) {
    case DiagonalOutcome::None: return false;
    case DiagonalOutcome::Diagonal:
        OffsetXCheck();
        OffsetYCheck();
        break;
    case DiagonalOutcome::Horizontal: OffsetXCheck(); break;
    case DiagonalOutcome::Vertical: OffsetYCheck(); break;
    }
    return true;
}

bool Game_Character::StepUpLeft(bool turnFirst)
{
    switch (DiagonalStep(*this, 7, turnFirst)) {
    case DiagonalOutcome::None: return false;
    case DiagonalOutcome::Diagonal: break;
    case DiagonalOutcome::Horizontal: offsetY = 0; break;
    case DiagonalOutcome::Vertical: offsetX = 0; break;
    }
    return true;
}

bool Game_Character::StepUpRight(bool turnFirst)
{
    switch (DiagonalStep(*this, 9, turnFirst)) {
    case DiagonalOutcome::None: return false;
    case DiagonalOutcome::Diagonal: OffsetXCheck(); break;
    case DiagonalOutcome::Horizontal:
        offsetY = 0;
        OffsetXCheck();
        break;
    case DiagonalOutcome::Vertical: offsetX = 0; break;
    }
    return true;
}

bool Game_Character::StepDirection(int d, bool turnFirst)
{
    switch (d) {
    case 1: return StepDownLeft(turnFirst);
    case 2: return StepDown(turnFirst);
    case 3: return StepDownRight(turnFirst);
    case 4: return StepLeft(turnFirst);
    case 6: return StepRight(turnFirst);
    case 7: return StepUpLeft(turnFirst);
    case 8: return StepUp(turnFirst);
    case 9: return StepUpRight(turnFirst);
    default: return false;
    }
}

void Game_Character::StepBackward()
{
    const std::uint8_t oldFix = directionFix;
    directionFix = 1;
    const std::int64_t s = stepSize;
    switch (direction) {
    case 1: StepUpRight(false); break;
    case 3: StepUpLeft(false); break;
    case 7: StepDownRight(false); break;
    case 9: StepDownLeft(false); break;
    case 2:
        if (CanMove(posX, posY, 8)) {
            posY = ClampToInt32(posY - s);
            idleTicks = 0;
            Record(8);
            lastStepDir = 8;
        } else {
            offsetY = 0;
        }
        break;
    case 8:
        if (CanMove(posX, posY, 2)) {
            posY = ClampToInt32(posY + s);
            Record(2);
            lastStepDir = 2;
            OffsetYCheck();
        }
        break;
    case 4:
        if (CanMove(posX, posY, 6)) {
            posX = ClampToInt32(posX + s);
            Record(6);
            lastStepDir = 6;
            OffsetXCheck();
        }
        break;
    case 6:
        if (CanMove(posX, posY, 4)) {
            posX = ClampToInt32(posX - s);
            Record(4);
            lastStepDir = 4;
        } else {
            offsetX = 0;
        }
        break;
    default: break;
    }
    directionFix = oldFix;
}

// ---- random and chasing moves ----

void Game_Character::StepRandom()
{
    const int m = MoveDirections();
    if (m == 8) {
        static constexpr int Directions[8] = {2, 4, 6, 8, 1, 3, 7, 9};
        StepDirection(Directions[Rng_Generate(Rng_ModeDraw) & 7], false);
    } else if (m == 4) {
        static constexpr int Directions[4] = {2, 4, 6, 8};
        StepDirection(Directions[Rng_Generate(Rng_ModeDraw) & 3], false);
    }
}

void Game_Character::ChaseToward(std::int32_t targetX, std::int32_t targetY)
{
    const MapState& map = Map_Current();
    const std::int64_t dx =
        Shortest(std::int64_t{posX} - targetX, map.loopX != 0, 2 * std::int64_t{map.mapData.header.width});
    const std::int64_t dy =
        Shortest(std::int64_t{posY} - targetY, map.loopY != 0, 2 * std::int64_t{map.mapData.header.height});
    if (dx == 0 && dy == 0)
        return;
    const int horizontal = dx <= 0 ? 6 : 4;
    const int vertical = dy <= 0 ? 2 : 8;
    const int m = MoveDirections();
    if (m == 8) {
        chaseSlide = 1;
        if (dx != 0 && dy != 0)
            StepDirection(horizontal == 6 ? (vertical == 2 ? 3 : 9) : (vertical == 2 ? 1 : 7), true);
        else if (dx != 0)
            StepDirection(horizontal, true);
        else
            StepDirection(vertical, true);
    } else if (m == 4) {
        std::int64_t ax = std::llabs(dx);
        std::int64_t ay = std::llabs(dy);
        if (ax == ay) {
            if ((Rng_Generate(Rng_ModeDraw) & 1) == 0)
                ++ax;
            else
                ++ay;
        }
        if (ax < ay) {
            StepDirection(vertical, true);
            if (!UpdateMoving() && dx != 0)
                StepDirection(horizontal, true);
        } else {
            StepDirection(horizontal, true);
            if (!UpdateMoving() && dy != 0)
                StepDirection(vertical, true);
        }
    }
}

void Game_Character::StepTowardPlayer()
{
    const Game_Player& player = Player_Get();
    ChaseToward(player.posX, player.posY);
}

void Game_Character::StepToward(bool byCharacter, std::int32_t a, std::int32_t b)
{
    if (!byCharacter) {
        ChaseToward(ClampToInt32(2 * std::int64_t{a}), ClampToInt32(2 * std::int64_t{b}));
        return;
    }
    MapState& map = Map_Current();
    if (map.events.empty() || a == -1)
        return;
    const Game_Character* target = nullptr;
    Game_Player& player = Player_Get();
    if (a == -2) {
        target = &player;
    } else if (a < -2) {
        const std::int64_t k = -2 - std::int64_t{a};
        if (k >= 1 && k <= static_cast<std::int64_t>(player.followers.size()))
            target = &player.followers[static_cast<std::size_t>(k - 1)];
    } else {
        const int index = MapData_FindEventIndex(map.mapData, a);
        if (index >= 0 && static_cast<std::size_t>(index) < map.events.size())
            target = &map.events[static_cast<std::size_t>(index)];
    }
    if (target == nullptr)
        return;
    const int quarter = Chr_ChipSize() / 4;
    ChaseToward(ClampToInt32(std::int64_t{target->posX} + (target->offsetX >= quarter ? 1 : 0)),
                ClampToInt32(std::int64_t{target->posY} + (target->offsetY >= quarter ? 1 : 0)));
}

void Game_Character::StepAwayFromPlayer()
{
    const MapState& map = Map_Current();
    const Game_Player& player = Player_Get();
    const std::int64_t dx =
        Shortest(std::int64_t{posX} - player.posX, map.loopX != 0, 2 * std::int64_t{map.mapData.header.width});
    const std::int64_t dy =
        Shortest(std::int64_t{posY} - player.posY, map.loopY != 0, 2 * std::int64_t{map.mapData.header.height});
    if (dx == 0 && dy == 0)
        return;
    const int vertical = dy <= 0 ? 8 : 2;
    const int horizontal = dx <= 0 ? 4 : 6;
    std::int64_t ax = std::llabs(dx);
    std::int64_t ay = std::llabs(dy);
    if (MoveDirections() == 8 && Chr_DataVersion() > 219) {
        chaseSlide = 1;
        if (dx != 0 && dy != 0 && 3 * ax >= ay && 3 * ay >= ax)
            StepDirection(dx <= 0 ? (dy <= 0 ? 7 : 1) : (dy <= 0 ? 9 : 3), true);
        else if (dx != 0 && dy != 0)
            StepDirection(ay >= ax ? vertical : horizontal, true);
        else if (dx != 0)
            StepDirection(horizontal, true);
        else
            StepDirection(vertical, true);
        return;
    }
    if (ax == ay) {
        if ((Rng_Generate(Rng_ModeDraw) & 1) != 0)
            ++ay;
        else
            ++ax;
    }
    if (ay >= ax) {
        StepDirection(vertical, true);
        if (!UpdateMoving() && dx != 0)
            StepDirection(horizontal, true);
    } else {
        StepDirection(horizontal, true);
        if (!UpdateMoving() && dy != 0)
            StepDirection(vertical, true);
    }
}

// ---- turning ----

void Game_Character::TurnRight()
{
    if (directionFix != 0)
        return;
    static constexpr int Four[10] = {0, 1, 4, 3, 8, 5, 2, 7, 6, 9};
    static constexpr int Eight[10] = {0, 4, 1, 2, 7, 5, 3, 8, 9, 6};
    if (direction >= 0 && direction <= 9)
        direction = static_cast<std::int16_t>(eightDirGraphic != 0 ? Eight[direction] : Four[direction]);
    idleTicks = 0;
}

void Game_Character::TurnLeft()
{
    if (directionFix != 0)
        return;
    static constexpr int Four[10] = {0, 1, 6, 3, 2, 5, 8, 7, 4, 9};
    static constexpr int Eight[10] = {0, 2, 3, 6, 1, 5, 9, 4, 7, 8};
    if (direction >= 0 && direction <= 9)
        direction = static_cast<std::int16_t>(eightDirGraphic != 0 ? Eight[direction] : Four[direction]);
    idleTicks = 0;
}

namespace {

// The differences toward the player that the turns use: the player counts half a cell
// further right and down when its offset passes a quarter chip.
void TurnDifferences(const Game_Character& c, std::int64_t& hx, std::int64_t& hy)
{
    const MapState& map = Map_Current();
    const Game_Player& player = Player_Get();
    const int quarter = Chr_ChipSize() / 4;
    const std::int64_t qx = player.offsetX >= quarter ? 1 : 0;
    const std::int64_t qy = player.offsetY >= quarter ? 1 : 0;
    const std::int64_t dx = std::int64_t{c.posX} - player.posX;
    const std::int64_t dy = std::int64_t{c.posY} - player.posY;
    hx = dx - qx;
    hy = dy - qy;
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    if (map.loopX != 0) {
        if (std::llabs(dx + w2) < std::llabs(dx))
            hx = dx + w2;
        else if (std::llabs(dx - w2) < std::llabs(dx))
            hx = dx - w2;
    }
    if (map.loopY != 0) {
        if (std::llabs(dy + h2) < std::llabs(dy))
            hy = dy + h2;
        else if (std::llabs(dy - h2) < std::llabs(dy))
            hy = dy - h2;
    }
}

bool NearDiagonal(std::int64_t hx, std::int64_t hy)
{
    return hx != 0 && hy != 0 && 3 * std::llabs(hx) >= std::llabs(hy) && 3 * std::llabs(hy) >= std::llabs(hx);
}

// A diagonal facing for a character without eight-direction graphics: the horizontal
// part when it faced the opposite way, else the vertical part.
int FourWayFacing(int diagonal, int facing)
{
    const int h = DirX(diagonal) > 0 ? 6 : 4;
    const int v = DirY(diagonal) > 0 ? 2 : 8;
    return facing == 10 - h ? h : v;
}

}  // namespace

void Game_Character::TurnTowardPlayer()
{
    std::int64_t hx = 0;
    std::int64_t hy = 0;
    TurnDifferences(*this, hx, hy);
    if ((hx == 0 && hy == 0) || directionFix != 0)
        return;
    int d = 0;
    if (NearDiagonal(hx, hy)) {
        d = hx <= 0 ? (hy <= 0 ? 3 : 9) : (hy <= 0 ? 1 : 7);
        if (eightDirGraphic == 0)
            d = FourWayFacing(d, direction);
    } else if (std::llabs(hy) < std::llabs(hx)) {
        d = hx <= 0 ? 6 : 4;
    } else {
        d = hy <= 0 ? 2 : 8;
    }
    direction = static_cast<std::int16_t>(d);
    idleTicks = 0;
}

void Game_Character::TurnAwayFromPlayer()
{
    std::int64_t hx = 0;
    std::int64_t hy = 0;
    TurnDifferences(*this, hx, hy);
    if ((hx == 0 && hy == 0) || directionFix != 0)
        return;
    int d = 0;
    const bool diagonals = MoveDirections() == 8 && Chr_DataVersion() >= 220;
    if (diagonals && NearDiagonal(hx, hy)) {
        d = hx <= 0 ? (hy <= 0 ? 7 : 1) : (hy <= 0 ? 9 : 3);
        if (eightDirGraphic == 0)
            d = FourWayFacing(d, direction);
    } else if (std::llabs(hy) >= std::llabs(hx)) {
        d = hy <= 0 ? 8 : 2;
    } else {
        d = hx <= 0 ? 4 : 6;
    }
    direction = static_cast<std::int16_t>(d);
    idleTicks = 0;
}

void Game_Character::FaceByVector(std::int32_t dx, std::int32_t dy)
{
    if (directionFix != 0 || eightDirGraphic == 0)
        return;
    const double a = std::atan2(static_cast<double>(dx), -static_cast<double>(dy));
    const auto t = static_cast<std::int64_t>(std::trunc(a / 3.1415926535 * 1800 + 3600)) % 3600;
    const std::int64_t octant = (t + 225) / 450;
    static constexpr int Facing[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
    direction = static_cast<std::int16_t>(Facing[std::clamp<std::int64_t>(octant, 0, 8)]);
    idleTicks = 0;
}

// ---- pixel shifts ----

void Game_Character::ShiftBy(std::int32_t dxIn, std::int32_t dyIn)
{
    const MapState& map = Map_Current();
    const std::int32_t oldStep = stepSize;
    stepSize = 1;
    const std::int64_t h = Chr_ChipSize() / 2;
    const std::int32_t oldDrawX = drawX;
    const std::int32_t oldDrawY = drawY;
    shiftAskedX = ClampToInt32(std::int64_t{shiftAskedX} + dxIn);
    shiftAskedY = ClampToInt32(std::int64_t{shiftAskedY} + dyIn);
    std::int64_t x = drawX;
    std::int64_t y = drawY;
    std::int64_t dx = dxIn;
    std::int64_t dy = dyIn;
    // On a looping axis a shift of whole map widths comes back to the same cells: drop
    // all but one so that a script's huge shift does not walk the map cell by cell.
    const std::int64_t loopWidth = 2 * std::int64_t{map.mapData.header.width} * h;
    const std::int64_t loopHeight = 2 * std::int64_t{map.mapData.header.height} * h;
    if (map.loopX != 0 && loopWidth > 0 && std::llabs(dx) > 2 * loopWidth)
        dx = (dx > 0 ? 1 : -1) * (loopWidth + std::llabs(dx) % loopWidth);
    if (map.loopY != 0 && loopHeight > 0 && std::llabs(dy) > 2 * loopHeight)
        dy = (dy > 0 ? 1 : -1) * (loopHeight + std::llabs(dy) % loopHeight);

    if (dx != 0) {
        shifted = 1;
        if (dx > 0) {
            for (;;) {
                if (!CanMove(posX, posY, 6) || (offsetY > 0 && !CanMove(ClampToInt32(std::int64_t{posX} + 1), posY, 2))) {
                    x -= std::int64_t{offsetX} * 4;
                    offsetX = 0;
                    break;
                }
                if (dx + offsetX < h) {
                    offsetX = ClampToInt32(offsetX + dx);
                    x += dx * 4;
                    break;
                }
                posX = ClampToInt32(std::int64_t{posX} + 1);
                shiftCrossed = 1;
                x += h * 4;
                if (dx == h)
                    break;
                dx -= h;
            }
        } else {
            while (dx != 0) {
                if (!CanMove(posX, posY, 4) || (offsetY > 0 && !CanMove(ClampToInt32(std::int64_t{posX} - 1), posY, 2))) {
                    const std::int64_t m = std::max<std::int64_t>(dx, -std::int64_t{offsetX});
                    x += m * 4;
                    offsetX = ClampToInt32(offsetX + m);
                    break;
                }
                if (dx + offsetX >= 0) {
                    offsetX = ClampToInt32(offsetX + dx);
                    x += dx * 4;
                    break;
                }
                posX = ClampToInt32(std::int64_t{posX} - 1);
                shiftCrossed = 1;
                x -= h * 4;
                dx += h;
            }
        }
    }
    if (dy != 0) {
        shifted = 1;
        if (dy > 0) {
            for (;;) {
                if (!CanMove(posX, posY, 2) || (offsetX > 0 && !CanMove(posX, ClampToInt32(std::int64_t{posY} + 1), 6))) {
                    y -= std::int64_t{offsetY} * 4;
                    offsetY = 0;
                    break;
                }
                if (dy + offsetY < h) {
                    offsetY = ClampToInt32(offsetY + dy);
                    y += dy * 4;
                    break;
                }
                posY = ClampToInt32(std::int64_t{posY} + 1);
                shiftCrossed = 1;
                y += h * 4;
                if (dy == h)
                    break;
                dy -= h;
            }
        } else {
            while (dy != 0) {
                if (!CanMove(posX, posY, 8) || (offsetX > 0 && !CanMove(posX, ClampToInt32(std::int64_t{posY} - 1), 6))) {
                    const std::int64_t m = std::max<std::int64_t>(dy, -std::int64_t{offsetY});
                    y += m * 4;
                    offsetY = ClampToInt32(offsetY + m);
                    break;
                }
                if (dy + offsetY >= 0) {
                    offsetY = ClampToInt32(offsetY + dy);
                    y += dy * 4;
                    break;
                }
                posY = ClampToInt32(std::int64_t{posY} - 1);
                shiftCrossed = 1;
                y -= h * 4;
                dy += h;
            }
        }
    }
    drawX = ClampToInt32(x);
    drawY = ClampToInt32(y);
    shiftDoneX = ClampToInt32(std::int64_t{shiftDoneX} + (std::int64_t{drawX} - oldDrawX) / 4);
    shiftDoneY = ClampToInt32(std::int64_t{shiftDoneY} + (std::int64_t{drawY} - oldDrawY) / 4);
    stepSize = oldStep;
    if (isPartyLeader != 0)
        FollowCamera(oldDrawX, oldDrawY);
}

void Game_Character::FollowCamera(std::int32_t oldDrawX, std::int32_t oldDrawY)
{
    if (MapHooks.scrollLocked != nullptr && MapHooks.scrollLocked())
        return;
    MapState& map = Map_Current();
    const std::int64_t c = Chr_ChipSize();
    const std::int64_t w = map.mapData.header.width;
    const std::int64_t hTiles = map.mapData.header.height;
    std::int32_t screenW = 0;
    std::int32_t screenH = 0;
    Ev_ScreenSize(screenW, screenH);
    std::int32_t mx = 0;
    std::int32_t my = 0;
    if (MapHooks.cameraOffset != nullptr)
        MapHooks.cameraOffset(mx, my);
    std::int64_t sx = std::int64_t{drawX} / 4 - std::int64_t{map.scrollX} / 4;
    std::int64_t sy = std::int64_t{drawY} / 4 - std::int64_t{map.scrollY} / 4;
    if (map.loopX != 0 && c * w > 0)
        while (sx < 0)
            sx += c * w;
    if (map.loopY != 0 && c * hTiles > 0)
        while (sy < 0)
            sy += c * hTiles;
    std::int64_t scrollX = map.scrollX;
    std::int64_t scrollY = map.scrollY;
    const std::int64_t growX = std::int64_t{drawX} - oldDrawX;
    const std::int64_t growY = std::int64_t{drawY} - oldDrawY;
    if (growY > 0 && 4 * sy > 2 * (2 * std::int64_t{my} + screenH - c)) {
        scrollY += growY;
        if (map.loopY == 0)
            scrollY = std::max<std::int64_t>(0, std::min(scrollY, 4 * (c * hTiles - screenH)));
    }
    if (growX < 0 && 4 * sx < 2 * (screenW + 2 * std::int64_t{mx} - c)) {
        scrollX += growX;
        if (map.loopX != 0 && c * w > 0)
            scrollX = (scrollX + 4 * c * w) % (4 * c * w);
        else
            scrollX = std::max<std::int64_t>(0, scrollX);
    }
    if (growX > 0 && 4 * sx > 2 * (2 * std::int64_t{mx} + screenW - c)) {
        scrollX += growX;
        if (map.loopX == 0)
            scrollX = std::max<std::int64_t>(0, std::min(scrollX, 4 * (c * w - screenW)));
    }
    if (growY < 0 && 4 * sy < 2 * (screenH + 2 * std::int64_t{my} - c)) {
        scrollY += growY;
        if (map.loopY != 0 && c * hTiles > 0)
            scrollY = (scrollY + 4 * c * hTiles) % (4 * c * hTiles);
        else
            scrollY = std::max<std::int64_t>(0, scrollY);
    }
    map.scrollX = ClampToInt32(scrollX);
    map.scrollY = ClampToInt32(scrollY);
}
