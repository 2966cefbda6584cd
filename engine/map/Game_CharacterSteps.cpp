// Everything that moves a character one step or turns it: the passability test of a
// step (map tiles, map bounds, other events, the player), the eight steps with their
// diagonal tests and wall slides, random and chasing moves, turns, and pixel shifts with
// the camera following the party leader. Every step asks CanMove first; every random
// draw comes from Rng_Generate so that a replay repeats it.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "data/Random.h"
#include "interpreter/InterpreterServices.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"

namespace {

// Horizontal and vertical unit of a numpad direction.
int DirX(int d)
{
    // Left columns 1, 4 and 7 give -1 and right columns 3, 6 and 9 give +1. Any other value,
    // including 5 or an out-of-range direction, gives 0, so a step in it goes nowhere.
    return d == 1 || d == 4 || d == 7 ? -1 : (d == 3 || d == 6 || d == 9 ? 1 : 0);
}

int DirY(int d)
{
    // Y grows downward: the bottom row 1, 2, 3 gives +1 and the top row 7, 8, 9 gives -1, so
    // DirX(9) = 1 and DirY(9) = -1 make up-right.
    return d == 1 || d == 2 || d == 3 ? 1 : (d == 7 || d == 8 || d == 9 ? -1 : 0);
}

bool HasGraphic(const Game_Character& c)
{
    // A character counts as visible when it names a graphic file or has a page graphic other than
    // -1; CanMove lets party members pass events that have neither.
    return !c.graphicFile.empty() || c.pageGraphic != -1;
}

std::int32_t ClampToInt32(std::int64_t value)
{
    // Saturates instead of wrapping, so a position pushed past the 32-bit range by a large step or
    // shift sticks at the limit; INT32_MAX plus one stays INT32_MAX.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// A difference made shortest on a looping axis of length l.
std::int64_t Shortest(std::int64_t d, bool loops, std::int64_t l)
{
    // Example on a loop of 40: d = 35 becomes -5 because |-5| < 35, and d = -30 becomes 10. A
    // non-looping axis or a length of zero or less returns d unchanged.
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
    // Random and chasing moves act only on the values 8 and 4; any other value makes them do
    // nothing, while fleeing falls back to the four-way rule.
    return Chr_Option(2);
}

}  // namespace

// ---- passability ----

bool Game_Character::CanMove(std::int32_t x, std::int32_t y, int direction) const
{
    const MapState& map = Map_Current();
    // Positions run over twice the header width and height, so a map 20 wide spans x values 0 to
    // 39, and w2 is the length at which a looping axis wraps.
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    const std::int64_t s = stepSize;
    // With a one-unit step, a character that has an upper half is tested twice, once on its own
    // row and once on the row above it (py = y - 1), and both passes must succeed.
    const int passes = s == 1 && upperHalf != 0 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::int64_t py = std::int64_t{y} - pass;
        std::int64_t tx = x + DirX(direction) * s;
        std::int64_t ty = py + DirY(direction) * s;
        if (map.loopX == 0) {
            // Off a looping axis the target must lie in 0 to w2 - 2, so with w2 = 40 a target x of
            // 39 is already refused; a looping axis wraps the target instead.
            if (tx < 0 || tx >= w2 - 1)
                return false;
        } else {
            tx = Map_WrapRem(tx, w2);
        }
        if (map.loopY == 0) {
            // The upper half lets a character's target row be -1 at the top edge; every character
            // is refused on row h2 - 1 or below.
            if (ty < (upperHalf != 0 ? -1 : 0) || ty >= h2 - 1)
                return false;
        } else {
            ty = Map_WrapRem(ty, h2);
        }
        // A through character is held only by the bounds above; the tile, event and player tests
        // are skipped for this pass.
        if (through != 0)
            continue;
        if (py != ClampToInt32(py))
            return false;
        // There are two tile tests: the start cell with direction, and the target cell with 10 -
        // direction, the opposite numpad direction (6 becomes 4, 9 becomes 1). If either fails,
        // the step is refused.
        if (!Map_IsPassable(x, static_cast<std::int32_t>(py), direction, static_cast<int>(s), upperHalf) ||
            !Map_IsPassable(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), 10 - direction,
                            static_cast<int>(s), upperHalf))
            return false;

        // An event blocks when it sits within one column either side of the target and on the
        // target row. An event with an upper half also blocks from the row just below the target.
        const std::int32_t rowT = Map_WrapRem(ty, h2);
        const std::int32_t rowT1 = Map_WrapRem(ty + 1, h2);
        const std::int32_t colL = Map_WrapRem(tx - 1, w2);
        const std::int32_t colR = Map_WrapRem(tx + 1, w2);
        // Party members are blocked only by events with a graphic; any other character is blocked
        // by every non-through event, visible or not.
        const bool party = isPartyLeader != 0 || isFollower != 0;
        for (const Game_Event& e : map.events) {
            // The mover itself is skipped by matching characterId, and through events never block.
            if (e.characterId == characterId || e.through != 0)
                continue;
            const std::int32_t ey = Map_WrapRem(e.posY, h2);
            const std::int32_t ex = Map_WrapRem(e.posX, w2);
            const bool row = ey == rowT || (e.upperHalf != 0 && ey == rowT1);
            const bool column = ex == colL || ex == tx || ex == colR;
            if (row && column && (!party || HasGraphic(e)))
                return false;
        }

        // The player blocks every character except the leader, using the same three-column window
        // and its own row (or the row above, when it has an upper half). It blocks only when the
        // player is not through and the mover itself has a graphic.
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
    // Unlike CanMove, this tests a two-column window (x - 1 and x) and treats every event alike.
    // An event counts only when it is not through and has a graphic, and one with an upper half
    // also covers the row just below it.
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
    // Only the party leader's steps go to Chr_RecordLeaderStep; the result is always true.
    if (isPartyLeader != 0)
        Chr_RecordLeaderStep(*this, d);
    return true;
}

void Game_Character::OffsetXCheck()
{
    // A positive offsetX means the character stands part-way toward the right. The offset survives
    // only while a step right is still open; otherwise the character snaps back to its cell.
    if (offsetX > 0 && !CanMove(posX, posY, 6))
        offsetX = 0;
}

void Game_Character::OffsetYCheck()
{
    // Same rule downward: a positive offsetY stays only while a step down (2) is still open.
    if (offsetY > 0 && !CanMove(posX, posY, 2))
        offsetY = 0;
}

void Game_Character::AfterStraightStep(int d, bool resetsIdle)
{
    // A fixed facing keeps both the direction and the idle count here; resetsIdle below clears the
    // idle count even then.
    if (directionFix == 0) {
        direction = static_cast<std::int16_t>(d);
        idleTicks = 0;
    }
    // The step is stepSize units along d, computed in 64 bits and clamped, so a stepSize of 2
    // moving left from x = 10 lands on 8.
    posX = ClampToInt32(std::int64_t{posX} + DirX(d) * std::int64_t{stepSize});
    posY = ClampToInt32(std::int64_t{posY} + DirY(d) * std::int64_t{stepSize});
    if (resetsIdle)
        idleTicks = 0;
    Record(d);
    // DiagonalStep reads lastStepDir to decide which way to slide first on its next blocked
    // diagonal.
    lastStepDir = d;
}

// A blocked step left or up drops the pixel offset on that axis; a step right or down
// keeps it only while the cell beyond stays open.
bool Game_Character::StraightStep(int d, bool turnFirst, bool resetsIdle)
{
    // Turning happens before the passability test, so a blocked step with turnFirst still faces
    // the wall.
    if (turnFirst && directionFix == 0) {
        direction = static_cast<std::int16_t>(d);
        idleTicks = 0;
    }
    const bool horizontal = DirX(d) != 0;
    // Forward means right (6) or down (2), whose unit sum is +1; left and up sum to -1.
    const bool forward = DirX(d) + DirY(d) > 0;
    if (!CanMove(posX, posY, d)) {
        if (!forward)
            (horizontal ? offsetX : offsetY) = 0;
        return false;
    }
    // The pixel offset is checked only after the move, against the cell beyond the new position.
    AfterStraightStep(d, resetsIdle);
    if (forward) {
        if (horizontal)
            OffsetXCheck();
        else
            OffsetYCheck();
    }
    return true;
}

bool Game_Character::StepDown(bool turnFirst)
{
    // All four straight steps pass resetsIdle as true; in this file only StepBackward passes
    // anything else.
    return StraightStep(2, turnFirst, true);
}

bool Game_Character::StepLeft(bool turnFirst)
{
    return StraightStep(4, turnFirst, true);
}

bool Game_Character::StepRight(bool turnFirst)
{
    return StraightStep(6, turnFirst, true);
}

bool Game_Character::StepUp(bool turnFirst)
{
    return StraightStep(8, turnFirst, true);
}

namespace {

enum class DiagonalOutcome { None, Diagonal, Horizontal, Vertical };

}  // namespace

// The shared body of the four diagonal steps; the offset rules after the move differ per
// diagonal and are applied by the callers.
static DiagonalOutcome DiagonalStep(Game_Character& c, int d, bool turnFirst)
{
    // v and h are the straight parts of d: for 3 (down-right) v = 2 and h = 6; for 7 (up-left) v =
    // 8 and h = 4.
    const int v = DirY(d) > 0 ? 2 : 8;
    const int h = DirX(d) > 0 ? 6 : 4;
    int facing = d;
    // Without eight-direction graphics the character faces the horizontal part only when it was
    // facing the opposite way, else the vertical part. Going 3 while facing 4 faces 6; while
    // facing 8 it faces 2.
    if (c.eightDirGraphic == 0)
        facing = c.direction == 10 - h ? h : v;
    if (turnFirst && c.directionFix == 0) {
        c.direction = static_cast<std::int16_t>(facing);
        c.idleTicks = 0;
    }
    const std::int64_t s = c.stepSize;
    // rowAfter and columnAfter are the cells reached after the vertical part alone and after the
    // horizontal part alone.
    const std::int32_t rowAfter = ClampToInt32(c.posY + DirY(d) * s);
    const std::int32_t columnAfter = ClampToInt32(c.posX + DirX(d) * s);
    // Each move, full or sliding, resets the idle count even under a fixed facing. For the leader
    // it records the direction actually taken rather than d.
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
    // The full diagonal needs both L-shaped paths open, vertical then horizontal and horizontal
    // then vertical, which takes four CanMove tests in all.
    if (c.CanMove(c.posX, c.posY, v) && c.CanMove(c.posX, rowAfter, h) && c.CanMove(c.posX, c.posY, h) &&
        c.CanMove(columnAfter, c.posY, v)) {
        move(DirX(d), DirY(d), d);
        return DiagonalOutcome::Diagonal;
    }
    // Either slide flag lets a blocked diagonal fall back to one of its straight parts. With
    // neither flag the step fails without moving, though it may already have turned.
    if (c.diagonalSlide == 0 && c.chaseSlide == 0)
        return DiagonalOutcome::None;
    const bool verticalOpen = c.CanMove(c.posX, c.posY, v);
    // The vertical part is tried first unless the last step already was that vertical, then the
    // horizontal part, then the vertical anyway. Against a wall the slides therefore alternate:
    // after stepping 2, a blocked 3 tries 6 before 2.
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

namespace {

// What a diagonal step does to the pixel offset of one axis afterwards.
enum class OffsetRule : std::uint8_t { Keep, Clear, Check };

struct OffsetRules {
    OffsetRule x;
    OffsetRule y;
};

// Per diagonal, the rules after a full diagonal move, a slide along the horizontal and a
// slide along the vertical. A move right or down checks the offset of that axis; a slide
// drops the offset of the axis it gave up, except on the down-right diagonal.
struct DiagonalOffsetRules {
    int direction;
    OffsetRules diagonal;
    OffsetRules horizontal;
    OffsetRules vertical;
};

using enum OffsetRule;

// StepDiagonal finds an entry by its direction field; a direction missing here leaves both offsets
// untouched.
constexpr DiagonalOffsetRules DiagonalOffsets[4] = {
    {1, {Keep, Check}, {Keep, Clear}, {Clear, Check}},
    {3, {Check, Check}, {Check, Keep}, {Keep, Check}},
    {7, {Keep, Keep}, {Keep, Clear}, {Clear, Keep}},
    {9, {Check, Keep}, {Check, Clear}, {Clear, Keep}},
};

}  // namespace

bool Game_Character::StepDiagonal(int d, bool turnFirst)
{
    // A failed diagonal changes no offset, though DiagonalStep may already have turned the
    // character.
    const DiagonalOutcome outcome = DiagonalStep(*this, d, turnFirst);
    if (outcome == DiagonalOutcome::None)
        return false;
    const DiagonalOffsetRules* table = nullptr;
    for (const DiagonalOffsetRules& entry : DiagonalOffsets)
        if (entry.direction == d)
            table = &entry;
    if (table == nullptr)
        return true;
    // The outcome picks the row of rules: the full move, or whichever straight part the slide
    // took.
    const OffsetRules rules = outcome == DiagonalOutcome::Diagonal     ? table->diagonal
                              : outcome == DiagonalOutcome::Horizontal ? table->horizontal
                                                                       : table->vertical;
    // Drops first, then the checks, horizontal before vertical.
    if (rules.x == OffsetRule::Clear)
        offsetX = 0;
    if (rules.y == OffsetRule::Clear)
        offsetY = 0;
    if (rules.x == OffsetRule::Check)
        OffsetXCheck();
    if (rules.y == OffsetRule::Check)
        OffsetYCheck();
    return true;
}

bool Game_Character::StepDownLeft(bool turnFirst)
{
    return StepDiagonal(1, turnFirst);
}

bool Game_Character::StepDownRight(bool turnFirst)
{
    return StepDiagonal(3, turnFirst);
}

bool Game_Character::StepUpLeft(bool turnFirst)
{
    return StepDiagonal(7, turnFirst);
}

bool Game_Character::StepUpRight(bool turnFirst)
{
    return StepDiagonal(9, turnFirst);
}

bool Game_Character::StepDirection(int d, bool turnFirst)
{
    // Directions outside the eight numpad moves, such as 0 or 5, do nothing and return false
    // without turning.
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
    // Fixing the facing for the step makes the character back away while still looking the same
    // way. The old value is put back whether or not the step went.
    directionFix = 1;
    const int d = direction;
    // A diagonal facing steps the opposite diagonal through StepDirection; any facing other than 1
    // to 4 or 6 to 9 makes no step.
    if (d == 1 || d == 3 || d == 7 || d == 9)
        StepDirection(10 - d, false);
    else if (d == 2 || d == 4 || d == 6 || d == 8)
        // Only backing up while facing down restarts the idle count.
        StraightStep(10 - d, false, d == 2);
    directionFix = oldFix;
}

// ---- random and chasing moves ----

namespace {

// A four-way chase or flight: a step along the axis with the longer distance, then one
// along the other when the first did not start a move. A tie is broken by a draw.
void StepLongerAxisFirst(Game_Character& c, std::int64_t dx, std::int64_t dy, int horizontal, int vertical)
{
    // On a tie such as dx = 3 and dy = -3, an even draw makes ax 4 so the horizontal step goes
    // first, and an odd draw makes ay 4 so the vertical goes first. One draw is spent, and only on
    // a tie.
    std::int64_t ax = std::llabs(dx);
    std::int64_t ay = std::llabs(dy);
    if (ax == ay) {
        if ((Rng_Generate(Rng_ModeDraw) & 1) == 0)
            ++ax;
        else
            ++ay;
    }
    if (ax < ay) {
        c.StepDirection(vertical, true);
        // The second step is skipped when its axis distance is zero, since there is nothing to
        // close on it.
        if (!c.UpdateMoving() && dx != 0)
            c.StepDirection(horizontal, true);
    } else {
        c.StepDirection(horizontal, true);
        if (!c.UpdateMoving() && dy != 0)
            c.StepDirection(vertical, true);
    }
}

}  // namespace

void Game_Character::StepRandom()
{
    // With eight directions the low three bits of one draw pick any of the eight; with four, the
    // low two bits pick a straight one. Any other setting draws nothing and stays put, and random
    // steps never turn first.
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
    // dx and dy run from the target to the character, so a negative dx means the target lies to
    // the right.
    const std::int64_t dx =
        Shortest(std::int64_t{posX} - targetX, map.loopX != 0, 2 * std::int64_t{map.mapData.header.width});
    const std::int64_t dy =
        Shortest(std::int64_t{posY} - targetY, map.loopY != 0, 2 * std::int64_t{map.mapData.header.height});
    // When the character is already on the target cell, there is no step and no turn.
    if (dx == 0 && dy == 0)
        return;
    // A zero difference still picks right or down here, but the branches below only use an axis
    // whose difference is nonzero.
    const int horizontal = dx <= 0 ? 6 : 4;
    const int vertical = dy <= 0 ? 2 : 8;
    const int m = MoveDirections();
    if (m == 8) {
        // chaseSlide lets the diagonal below slide along a straight part when blocked; nothing
        // here clears it again.
        chaseSlide = 1;
        // Example: dx = -3 and dy = 2 put the target right and up, so horizontal is 6, vertical is
        // 8 and the step is 9.
        if (dx != 0 && dy != 0)
            StepDirection(horizontal == 6 ? (vertical == 2 ? 3 : 9) : (vertical == 2 ? 1 : 7), true);
        else if (dx != 0)
            StepDirection(horizontal, true);
        else
            StepDirection(vertical, true);
    } else if (m == 4) {
        StepLongerAxisFirst(*this, dx, dy, horizontal, vertical);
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
        // Cell coordinates are doubled into position units, so cell (5, 3) targets position (10,
        // 6).
        ChaseToward(ClampToInt32(2 * std::int64_t{a}), ClampToInt32(2 * std::int64_t{b}));
        return;
    }
    MapState& map = Map_Current();
    // A value of -1, or a map without events, gives no step, even when the target would be the
    // player.
    if (map.events.empty() || a == -1)
        return;
    const Game_Character* target = nullptr;
    Game_Player& player = Player_Get();
    // -2 names the player, and -3, -4 and so on name followers 0, 1 and onward. A follower number
    // past the list, or an event id not found, leaves no target.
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
    // A target standing a quarter chip or more into its next cell counts one unit further right or
    // down; with a chip of 16 the threshold is an offset of 4.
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
    // The directions are reversed from ChaseToward: a negative dx, with the player to the right,
    // flees left.
    const int vertical = dy <= 0 ? 8 : 2;
    const int horizontal = dx <= 0 ? 4 : 6;
    const std::int64_t ax = std::llabs(dx);
    const std::int64_t ay = std::llabs(dy);
    // Eight-way fleeing also needs a data version above 219. Otherwise, and with any setting other
    // than 8, the four-way rule below runs, which draws once on a tie.
    if (MoveDirections() == 8 && Chr_DataVersion() > 219) {
        chaseSlide = 1;
        // Near-diagonal means neither distance exceeds three times the other. dx = 2 and dy = 5
        // flee diagonally, while dx = 1 and dy = 5 flee straight along the longer vertical axis.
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
    StepLongerAxisFirst(*this, dx, dy, horizontal, vertical);
}

// ---- turning ----

namespace {

// A quarter or eighth turn: the new facing for each numpad direction, by whether the
// character has eight-direction graphics.
void TurnByTable(Game_Character& c, const int (&four)[10], const int (&eight)[10])
{
    // A fixed facing leaves both direction and idle count alone. A direction outside 0 to 9 keeps
    // its value but still resets the idle count.
    if (c.directionFix != 0)
        return;
    if (c.direction >= 0 && c.direction <= 9)
        c.direction = static_cast<std::int16_t>(c.eightDirGraphic != 0 ? eight[c.direction] : four[c.direction]);
    c.idleTicks = 0;
}

}  // namespace

void Game_Character::TurnRight()
{
    // Clockwise: the four-way table turns a quarter (2 to 4, 4 to 8, 8 to 6, 6 to 2) and leaves
    // diagonals as they are. The eight-way table turns an eighth, such as 8 to 9 and 2 to 1.
    static constexpr int Four[10] = {0, 1, 4, 3, 8, 5, 2, 7, 6, 9};
    static constexpr int Eight[10] = {0, 4, 1, 2, 7, 5, 3, 8, 9, 6};
    TurnByTable(*this, Four, Eight);
}

void Game_Character::TurnLeft()
{
    // Counter-clockwise mirror of TurnRight: a quarter turn 2 to 6, 6 to 8, 8 to 4, 4 to 2 in
    // four-way, and an eighth turn such as 8 to 7 in eight-way.
    static constexpr int Four[10] = {0, 1, 6, 3, 2, 5, 8, 7, 4, 9};
    static constexpr int Eight[10] = {0, 2, 3, 6, 1, 5, 9, 4, 7, 8};
    TurnByTable(*this, Four, Eight);
}

namespace {

// The differences toward the player that the turns use: the player counts half a cell
// further right and down when its offset passes a quarter chip. False when there is
// nothing to turn to or the facing is fixed.
bool TurnDifferences(const Game_Character& c, std::int64_t& hx, std::int64_t& hy)
{
    const MapState& map = Map_Current();
    const Game_Player& player = Player_Get();
    const int quarter = Chr_ChipSize() / 4;
    // With a chip of 16 the player counts as one unit further on once its offset reaches 4.
    const std::int64_t qx = player.offsetX >= quarter ? 1 : 0;
    const std::int64_t qy = player.offsetY >= quarter ? 1 : 0;
    const std::int64_t dx = std::int64_t{c.posX} - player.posX;
    const std::int64_t dy = std::int64_t{c.posY} - player.posY;
    hx = dx - qx;
    hy = dy - qy;
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    // When wrapping round a looping axis gives a shorter distance, the wrapped raw difference
    // replaces hx without the quarter-chip adjustment. On a loop of 40, dx = 35 gives hx = -5.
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
    // hx and hy are written even when the result is false.
    return (hx != 0 || hy != 0) && c.directionFix == 0;
}

bool NearDiagonal(std::int64_t hx, std::int64_t hy)
{
    // Neither distance may be zero or more than three times the other: (2, 5) counts, while (1, 4)
    // and (0, 3) do not.
    return hx != 0 && hy != 0 && 3 * std::llabs(hx) >= std::llabs(hy) && 3 * std::llabs(hy) >= std::llabs(hx);
}

// A diagonal facing for a character without eight-direction graphics: the horizontal
// part when it faced the opposite way, else the vertical part.
int FourWayFacing(int diagonal, int facing)
{
    const int h = DirX(diagonal) > 0 ? 6 : 4;
    const int v = DirY(diagonal) > 0 ? 2 : 8;
    // Example: diagonal 9 while facing 4 gives 6; while facing anything else it gives 8.
    return facing == 10 - h ? h : v;
}

}  // namespace

void Game_Character::TurnTowardPlayer()
{
    std::int64_t hx = 0;
    std::int64_t hy = 0;
    if (!TurnDifferences(*this, hx, hy))
        return;
    int d = 0;
    // Unlike TurnAwayFromPlayer, the diagonal facing here does not depend on the move-direction
    // setting or the data version.
    if (NearDiagonal(hx, hy)) {
        // hx <= 0 means the player is right of or level with the character, so hx = -2 and hy = -3
        // face 3, down-right.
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
    if (!TurnDifferences(*this, hx, hy))
        return;
    int d = 0;
    // Diagonal facings need the eight-direction setting and data version 220 or later. Otherwise
    // only straight facings are chosen, and equal lengths go vertical.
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
    // Only characters with eight-direction graphics and a free facing turn; the others keep both
    // direction and idle count.
    if (directionFix != 0 || eightDirGraphic == 0)
        return;
    // Since y grows downward, atan2(dx, -dy) measures the angle clockwise from up, and t turns it
    // into tenths of a degree in 0 to 3599.
    const double a = std::atan2(static_cast<double>(dx), -static_cast<double>(dy));
    const auto t = static_cast<std::int64_t>(std::trunc(a / 3.1415926535 * 1800 + 3600)) % 3600;
    // Each octant spans 450 tenths centred on a facing. (dx, dy) = (1, 0) gives t = 900 and octant
    // (900 + 225) / 450 = 2, facing 6; t from 3375 up reaches octant 8, which is up again.
    const std::int64_t octant = (t + 225) / 450;
    static constexpr int Facing[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
    direction = static_cast<std::int16_t>(Facing[std::clamp<std::int64_t>(octant, 0, 8)]);
    idleTicks = 0;
}

// ---- pixel shifts ----

namespace {

// Shifts c by d pixels along one axis, h pixels to a cell, crossing into the next cell
// while the way is open, and moves the quarter-pixel draw position with it. A character
// standing part-way into the next cell across also needs that cell's neighbour open.
void ShiftAlong(Game_Character& c, bool horizontal, std::int64_t d, std::int64_t h, std::int64_t& draw)
{
    // pos and offset belong to the shifted axis and acrossOffset to the other. across is the
    // direction crossing the shifted axis: down for a horizontal shift, right for a vertical one.
    std::int32_t& pos = horizontal ? c.posX : c.posY;
    std::int32_t& offset = horizontal ? c.offsetX : c.offsetY;
    const std::int32_t& acrossOffset = horizontal ? c.offsetY : c.offsetX;
    const int across = horizontal ? 2 : 6;
    // A character standing part-way into the next cell across (acrossOffset > 0) is also blocked
    // unless the cell one step along the shift allows a move in the across direction.
    auto blocked = [&](int direction, int sign) {
        if (!c.CanMove(c.posX, c.posY, direction))
            return true;
        if (acrossOffset <= 0)
            return false;
        const std::int32_t next = ClampToInt32(std::int64_t{pos} + sign);
        return horizontal ? !c.CanMove(next, c.posY, across) : !c.CanMove(c.posX, next, across);
    };
    // shifted is set on every call, even when nothing moves.
    c.shifted = 1;
    if (d > 0) {
        for (;;) {
            // When blocked forward, the offset already held is dropped and the draw position
            // pulled back by the same amount, four quarter-pixels per pixel.
            if (blocked(horizontal ? 6 : 2, 1)) {
                draw -= std::int64_t{offset} * 4;
                offset = 0;
                break;
            }
            // Example with h = 8, offset 3 and d = 6: 9 does not fit, so pos goes up one, draw
            // gains 32 and d becomes -2. The next loop fits -2 into the offset, leaving offset 1
            // and 24 quarter-pixels of draw movement in all.
            if (d + offset < h) {
                offset = ClampToInt32(offset + d);
                draw += d * 4;
                break;
            }
            pos = ClampToInt32(std::int64_t{pos} + 1);
            c.shiftCrossed = 1;
            draw += h * 4;
            // A shift of exactly one cell crosses once and keeps the old offset.
            if (d == h)
                break;
            d -= h;
        }
    } else {
        while (d != 0) {
            if (blocked(horizontal ? 4 : 8, -1)) {
                // When blocked backward, the character can still retreat to the start of its cell:
                // with offset 3 and d = -5, m is -3 and the offset ends at 0.
                const std::int64_t m = std::max<std::int64_t>(d, -std::int64_t{offset});
                draw += m * 4;
                offset = ClampToInt32(offset + m);
                break;
            }
            // Example with h = 8, offset 2 and d = -5: -3 does not fit, so pos goes down one, draw
            // loses 32 and d becomes 3. That then sets offset 5, for -20 quarter-pixels in all.
            if (d + offset >= 0) {
                offset = ClampToInt32(offset + d);
                draw += d * 4;
                break;
            }
            pos = ClampToInt32(std::int64_t{pos} - 1);
            c.shiftCrossed = 1;
            draw -= h * 4;
            d += h;
        }
    }
}

}  // namespace

void Game_Character::ShiftBy(std::int32_t dxIn, std::int32_t dyIn)
{
    const MapState& map = Map_Current();
    const std::int32_t oldStep = stepSize;
    // A shift moves cell by cell, so CanMove is asked about one-unit steps while it runs; the real
    // step size is restored afterwards.
    stepSize = 1;
    // h is the pixel length of one position unit, half a chip; draw positions are in quarter
    // pixels.
    const std::int64_t h = Chr_ChipSize() / 2;
    const std::int32_t oldDrawX = drawX;
    const std::int32_t oldDrawY = drawY;
    // shiftAsked adds up what was asked, and shiftDone below adds up what the draw position
    // actually moved, in pixels, so the two differ after a blocked shift.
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
    // Example: a map 20 wide with h = 8 loops every 320 pixels, so dx = 1000 becomes 320 + 1000 %
    // 320 = 360.
    if (map.loopX != 0 && loopWidth > 0 && std::llabs(dx) > 2 * loopWidth)
        dx = (dx > 0 ? 1 : -1) * (loopWidth + std::llabs(dx) % loopWidth);
    if (map.loopY != 0 && loopHeight > 0 && std::llabs(dy) > 2 * loopHeight)
        dy = (dy > 0 ? 1 : -1) * (loopHeight + std::llabs(dy) % loopHeight);

    if (dx != 0)
        ShiftAlong(*this, true, dx, h, x);
    if (dy != 0)
        ShiftAlong(*this, false, dy, h, y);
    drawX = ClampToInt32(x);
    drawY = ClampToInt32(y);
    shiftDoneX = ClampToInt32(std::int64_t{shiftDoneX} + (std::int64_t{drawX} - oldDrawX) / 4);
    shiftDoneY = ClampToInt32(std::int64_t{shiftDoneY} + (std::int64_t{drawY} - oldDrawY) / 4);
    stepSize = oldStep;
    // Only the leader drags the camera, by how far its draw position moved.
    if (isPartyLeader != 0)
        FollowCamera(oldDrawX, oldDrawY);
}

namespace {

// One axis of the camera: the leader's place on screen (brought into range on a looping
// map) against a margin of half the screen, and the scroll moved by the growth of its
// draw position, clamped to the map or wrapped where the map loops.
std::int64_t FollowAxis(std::int64_t scroll, std::int32_t draw, std::int64_t grow, std::int32_t margin,
                        std::int32_t screen, std::int64_t c, std::int64_t tiles, bool loops)
{
    // onScreen is the leader's pixel distance from the left or top of the view; on a looping map a
    // negative value is lifted by whole map lengths.
    std::int64_t onScreen = std::int64_t{draw} / 4 - scroll / 4;
    if (loops && c * tiles > 0)
        while (onScreen < 0)
            onScreen += c * tiles;
    // edge is four times the threshold (2 * margin + screen - chip) / 2. With a screen of 320, a
    // chip of 16 and margin 0, the scroll moves once the leader passes pixel 152, where it is
    // centred on screen.
    const std::int64_t edge = 2 * (2 * std::int64_t{margin} + screen - c);
    if (grow > 0 && 4 * onScreen > edge) {
        // The scroll moves by exactly the leader's growth, so the leader keeps its screen place.
        // Off a loop it stops at 0 and at 4 * (map pixels - screen), e.g. 1280 for 40 tiles of 16
        // and a 320 screen.
        scroll += grow;
        if (!loops)
            scroll = std::max<std::int64_t>(0, std::min(scroll, 4 * (c * tiles - screen)));
    }
    if (grow < 0 && 4 * onScreen < edge) {
        scroll += grow;
        // Scrolling back on a looping map wraps into 0 up to the map length in quarter pixels.
        if (loops && c * tiles > 0)
            scroll = (scroll + 4 * c * tiles) % (4 * c * tiles);
        else
            scroll = std::max<std::int64_t>(0, scroll);
    }
    return scroll;
}

}  // namespace

void Game_Character::FollowCamera(std::int32_t oldDrawX, std::int32_t oldDrawY)
{
    // If the scroll-lock hook returns true, the camera stays where it is.
    if (MapHooks.scrollLocked != nullptr && MapHooks.scrollLocked())
        return;
    MapState& map = Map_Current();
    const std::int64_t c = Chr_ChipSize();
    std::int32_t screenW = 0;
    std::int32_t screenH = 0;
    Ev_ScreenSize(screenW, screenH);
    std::int32_t mx = 0;
    std::int32_t my = 0;
    // Without a camera offset hook, both margins are zero.
    if (MapHooks.cameraOffset != nullptr)
        MapHooks.cameraOffset(mx, my);
    const std::int64_t scrollX = FollowAxis(map.scrollX, drawX, std::int64_t{drawX} - oldDrawX, mx, screenW, c,
                                            map.mapData.header.width, map.loopX != 0);
    const std::int64_t scrollY = FollowAxis(map.scrollY, drawY, std::int64_t{drawY} - oldDrawY, my, screenH, c,
                                            map.mapData.header.height, map.loopY != 0);
    map.scrollX = ClampToInt32(scrollX);
    map.scrollY = ClampToInt32(scrollY);
}
