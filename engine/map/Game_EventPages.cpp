// A map event's life on the map: which page is active, when it asks to be started and how
// it moves by itself. The page is chosen afresh on every refresh (the highest page whose
// conditions hold); a change of page and a change of applied settings are tracked apart,
// because a refresh from a variable write (noStart) may apply another page's look without
// taking its commands or starting it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "data/Random.h"
#include "interpreter/EventFrameDriver.h"
#include "map/GameSystemState.h"
#include "map/Game_Event.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"

namespace {

// Trigger checks and autonomous movement consult this: while the common interpreter is busy,
// TouchAt and the event-touch half of CheckOwnTrigger do nothing, and movement waits unless
// moveDuringEvents is set.
bool CommonInterpreterIdle()
{
    return Ev_IsIdle(SystemState.commonInterpreter);
}

// Reads from pageCopy, the page whose commands are held, not from the page whose settings were
// last applied, so after a noStart refresh the ranges still follow the held page. A negative
// activePage or a page with too few extra bytes gives 0.
std::int32_t ExtraByte(const Game_Event& e, std::size_t index)
{
    if (e.activePage < 0 || index >= e.pageCopy.extraBytes.size())
        return 0;
    return e.pageCopy.extraBytes[index];
}

// The shortest signed difference on an axis of the given length (looping or not).
std::int64_t Shortest(std::int64_t d, bool loop, std::int64_t length)
{
    // A non-looping axis, or a length of 0 or below, returns d unchanged, which also keeps the
    // modulo below away from a zero length.
    if (!loop || length <= 0)
        return d;
    // The C++ remainder keeps the sign of d, so d lies strictly between -length and length; adding
    // or subtracting one length then tries the way round the seam. Example with length 40: d = 35
    // stays 35 after the remainder, |35 - 40| = 5 is shorter, so -5 is returned; d = -30 gives -30
    // + 40 = 10.
    d %= length;
    if (std::llabs(d + length) < std::llabs(d))
        return d + length;
    if (std::llabs(d - length) < std::llabs(d))
        return d - length;
    return d;
}

// The cell a step in numpad direction d leads to.
void StepTarget(const Game_Character& c, int d, std::int32_t& x, std::int32_t& y)
{
    // Positions are in half-tile units and a step covers stepSize of them. Digits 1, 4 and 7 go
    // left, 3, 6 and 9 right, 1, 2 and 3 down, 7, 8 and 9 up, so 5 or any other value leaves the
    // cell unchanged. Example: stepSize 2 at (10, 6) with d = 9 gives (12, 4).
    const std::int64_t s = c.stepSize;
    std::int64_t tx = c.posX;
    std::int64_t ty = c.posY;
    if (d == 1 || d == 4 || d == 7)
        tx -= s;
    if (d == 3 || d == 6 || d == 9)
        tx += s;
    if (d == 1 || d == 2 || d == 3)
        ty += s;
    if (d == 7 || d == 8 || d == 9)
        ty -= s;
    x = static_cast<std::int32_t>(tx);
    y = static_cast<std::int32_t>(ty);
}

bool HasNoGraphic(const Game_Character& c)
{
    // Both must hold: a page graphic number of -1 and an empty chip file name. Either one alone
    // makes the event count as having a graphic.
    return c.pageGraphic == -1 && c.graphicFile.empty();
}

}  // namespace

// Refresh fills pageCopy with this. pageCopy later supplies startKind, the command list and the
// range bytes.
void EventPage_Assign(EventPage& to, const EventPage& from)
{
    to.graphicNumber = from.graphicNumber;
    to.graphicFile = from.graphicFile;
    to.graphicFileWide = from.graphicFileWide;
    to.options = from.options;
    to.conditionHeader = from.conditionHeader;
    to.conditionFlags = from.conditionFlags;
    to.conditionIds = from.conditionIds;
    to.conditionValues = from.conditionValues;
    to.route = from.route;
    to.commandCount = from.commandCount;
    to.commands = from.commands;
    to.extraBytes = from.extraBytes;
}

std::int32_t Game_Event::RangeX() const
{
    // Byte 1 widens the horizontal reach on both sides. With RangeX 2, PlayerWithinReach accepts
    // columns x - 3 through x + 3, because one more column is always added.
    return ExtraByte(*this, 1);
}

std::int32_t Game_Event::RangeY() const
{
    return ExtraByte(*this, 2);
}

void Game_Event::Start()
{
    // The request is ignored while an erase fade runs (eraseTicks is not -1) or when the held page
    // has no commands. A request that is already set simply stays at 1.
    if (!commands.empty() && eraseTicks == -1)
        startRequest = 1;
}

void Game_Event::Refresh(std::int32_t noStart)
{
    // 1. Page choice.
    std::int32_t a = -1;
    // An erased event matches no page. It therefore falls into the a == -1 path below and loses
    // its graphic, commands and interpreter.
    if (erased == 0) {
        // The pages are scanned from the last one down, so the highest-numbered page whose
        // conditions hold wins. a stays -1 when no page holds.
        for (std::size_t i = eventData.pages.size(); i-- > 0;) {
            if (MapData_CheckPageConditions(eventData.pages[i], characterId)) {
                a = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    // Nothing changes when both the held page and the applied settings already match a. A refresh
    // with no change in conditions therefore leaves the start request and the parallel interpreter
    // alone.
    if (a == activePage && a == appliedPage)
        return;

    // 2. Page change.
    bool pageChanged = false;
    // With noStart set, the held page never changes here, so activePage can lag behind
    // appliedPage. The next refresh with noStart 0 then takes that page and starts it.
    if (noStart == 0 && a != activePage) {
        // No page holds. The event is cleared completely, appliedPage included, and the method
        // returns before step 4, so nothing is started.
        if (a == -1) {
            activePage = -1;
            startRequest = 0;
            appliedPage = -1;
            pageGraphic = -1;
            ResolveChipFile(std::string());
            SetOverlayGraphic(std::string(), 1);
            through = 1;
            moveType = 0;
            startKind = 0;
            commands.clear();
            interpreters.clear();
            return;
        }
        // startRequest is cleared so that a request raised under the old page does not run the new
        // page's commands.
        EventPage_Assign(pageCopy, eventData.pages[static_cast<std::size_t>(a)]);
        activePage = a;
        startRequest = 0;
        pageChanged = true;
    }

    // 3. The chosen page's settings.
    if (a != appliedPage) {
        // The settings follow a even under noStart. The look and the movement can therefore come
        // from a page other than the held activePage.
        appliedPage = a;
        // Reached only through a noStart refresh that found no page: the event becomes invisible,
        // passable and still, but it keeps its held page, commands and interpreter.
        if (a < 0) {
            pageGraphic = -1;
            ResolveChipFile(std::string());
            SetOverlayGraphic(std::string(), 1);
            through = 1;
            moveType = 0;
        } else {
            const EventPage& p = eventData.pages[static_cast<std::size_t>(a)];
            const std::uint8_t flags = p.route.b4;
            pageGraphic = p.graphicNumber;
            // When the keepEventAppearance hook exists and returns true, the chip file, animation
            // flags, opacity, blend mode and move settings stay as they are. The page graphic
            // number, direction, pattern, route and the flag bits further down are still applied.
            const bool keep = MapHooks.keepEventAppearance != nullptr && MapHooks.keepEventAppearance();
            if (!keep) {
                ResolveChipFile(p.graphicFile);
                walkAnim = (flags & EventPageFlag_WalkAnim) != 0 ? 1 : 0;
                stepAnim = (flags & EventPageFlag_StepAnim) != 0 ? 1 : 0;
                opacity = p.options[2];
                blendMode = p.options[3];
                moveType = p.route.b0;
                animSpeed = p.route.b1;
                moveSpeed = p.route.b2;
                moveFrequency = p.route.b3;
            }
            const std::int16_t d = p.options[0];
            // For data versions below 317, the page direction is compared with the direction the
            // previous page set. Otherwise it is compared with the event's current facing. Under
            // the older rule, a turned event whose new page has the same direction as the old one
            // keeps its turn. Under the newer rule, it is turned back unless it already faces that
            // way.
            const bool oldRule = Chr_DataVersion() < 317;
            if (d != (oldRule ? pageDirection : direction)) {
                direction = d;
                pageDirection = d;
                drawPhase = 0;
            }
            const std::int16_t e = p.options[1];
            // The pattern follows the same rule: the resting pattern of the previous page under
            // the older rule, the current pattern otherwise.
            if (e != (oldRule ? restPattern : pattern)) {
                restPattern = e;
                pattern = e;
            }
            // A forced route keeps running; the page's own route waits behind it.
            if (forcedRoute != 0) {
                savedRoute = p.route;
                savedRouteIndex = 0;
            } else {
                route = p.route;
                routeIndex = 0;
            }
            // Applying any page cancels a running erase fade. With eraseTicks back at -1, Start
            // and the parallel run work again.
            eraseLeft = -1;
            eraseTicks = -1;
            upperHalf = (flags & EventPageFlag_UpperHalf) != 0 ? 1 : 0;
            directionFix = (flags & EventPageFlag_DirectionFix) != 0 ? 1 : 0;
            through = (flags & EventPageFlag_Through) != 0 ? 1 : 0;
            onTop = (flags & EventPageFlag_OnTop) != 0 ? 1 : 0;
            pageBytes = p.extraBytes;
            // stepSize becomes 2 half-tiles when option 8 is 1, otherwise 1. StepTarget and the
            // step target used by ContactCheck read it.
            stepSize = Chr_Option(8) == 1 ? 2 : 1;
        }
    }

    // 4. What a new page starts.
    if (!pageChanged)
        return;
    // The held page's condition header becomes startKind: 1 requests a start at once, 2 gets a
    // parallel interpreter, and 4 runs the own trigger check. Other kinds wait for the player's
    // checks. The old interpreters are always discarded.
    startKind = pageCopy.conditionHeader;
    commands = pageCopy.commands;
    interpreters.clear();
    if (startKind == 2) {
        interpreters.emplace_back();
        EventInterpreter& runner = interpreters.back();
        runner.textEntryHandle = 0;
        runner.autoStartHolder = false;
        runner.callDepth = 0;
        Ev_ResetState(runner);
        runner.parallelRun = 1;
    } else if (startKind == 4 && CommonInterpreterIdle()) {
        CheckOwnTrigger();
    } else if (startKind == 1) {
        Start();
    }
}

bool Game_Event::CanBeStoodOn() const
{
    // An event that has a graphic and is not through refuses at once. Otherwise the answer is the
    // map's passability of the event's own cell.
    if (!HasNoGraphic(*this) && through == 0)
        return false;
    return Map_IsPassable(posX, posY, 0, 1 + Chr_Option(8), 0);
}

bool Game_Event::StepDirection(int d, bool turnFirst)
{
    // 5 and values outside 1 to 9 are not directions. The step fails without any touch check.
    if (d < 1 || d > 9 || d == 5)
        return false;
    // An event with a range can reach the player from several cells away, so each of its steps
    // checks touch at the target. An event without a range checks only when CanMove refuses the
    // step.
    const bool ranged = activePage >= 0 && (RangeX() != 0 || RangeY() != 0);
    if (ranged || !CanMove(posX, posY, d)) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        StepTarget(*this, d, x, y);
        TouchAt(x, y);
    }
    // The base step runs whether or not the touch check started the event.
    return Game_Character::StepDirection(d, turnFirst);
}

void Game_Event::StepForward()
{
    // A facing outside the eight step directions (0, 5 or out of range) takes no step.
    if (direction >= 1 && direction <= 9 && direction != 5)
        StepDirection(direction, false);
}

void Game_Event::TouchAt(std::int32_t x, std::int32_t y)
{
    // Only event-touch pages (kind 4) touch, and only while the common interpreter is idle.
    if (!CommonInterpreterIdle() || startKind != 4)
        return;
    const MapState& map = Map_Current();
    // An event whose id is no longer found in the current map data never starts from here.
    if (MapData_FindEventIndex(map.mapData, characterId) < 0)
        return;
    // upperHalfBelow is true, so an upper-half player is matched one row further both above and
    // below. The event must not be one the player can stand on, and a jumping event (jumpLeft
    // above 0) never starts.
    if (PlayerWithinReach(x, y, true) && jumpLeft <= 0 && !CanBeStoodOn())
        Start();
}

bool Game_Event::PlayerWithinReach(std::int64_t x, std::int64_t y, bool upperHalfBelow) const
{
    // Example: event at (10, 8) with RangeX 0 and RangeY 1, an upper-half player and
    // upperHalfBelow false. The rows run from 8 - 1 - 1 = 6 to 8 + 1 = 9 and the columns from 9 to
    // 11, so a player at (11, 6) is within reach.
    const Game_Player& player = Player_Get();
    const std::int64_t pu = player.upperHalf != 0 ? 1 : 0;
    const std::int64_t rx = RangeX();
    const std::int64_t ry = RangeY();
    const std::int64_t px = player.posX;
    const std::int64_t py = player.posY;
    const bool rows = y - ry - pu <= py && py <= y + ry + (upperHalfBelow ? pu : 0);
    const bool columns = x - rx - 1 <= px && px <= x + rx + 1;
    return rows && columns;
}

void Game_Event::CheckOwnTrigger()
{
    // This is the walk-over case: unlike TouchAt, the event must be one the player can stand on.
    // The extra row below an upper-half player is added only when the event itself is not
    // upper-half.
    if (startKind == 4 && CommonInterpreterIdle() && PlayerWithinReach(posX, posY, upperHalf == 0) &&
        jumpLeft <= 0 && CanBeStoodOn())
        Start();
    // An autorun page raises the request again on every frame, for as long as the page stays held
    // and Start accepts it.
    if (startKind == 1)
        Start();
}

void Game_Event::UpdateFrame()
{
    // 1. Erase fade.
    if (eraseTicks != -1 && erased == 0) {
        // The fade ends once eraseLeft has run below 1. erased is set, and Refresh then finds no
        // page and clears the event. Later frames skip this block because erased is no longer 0.
        if (eraseLeft < 1) {
            erased = 1;
            Refresh(0);
        }
        // Example: eraseTicks 30 and eraseOpacity 255. Once eraseLeft is down to 15, the opacity
        // is 15 * 255 / 30 = 127. A zero eraseTicks divides by 1 instead.
        eraseLeft -= Chr_FrameFactor();
        const std::int64_t divisor = eraseTicks == 0 ? 1 : eraseTicks;
        // The frame that erases takes eraseLeft below 0; the opacity stays at 0 then
        // rather than turning negative.
        const std::int64_t value = std::int64_t{eraseLeft} * eraseOpacity / divisor;
        opacity = static_cast<std::int16_t>(std::clamp<std::int64_t>(value, 0, INT16_MAX));
    }

    // 2. Motion.
    UpdateStep();

    // 3. Autonomous movement.
    if ((SystemState.moveDuringEvents != 0 || CommonInterpreterIdle()) &&
        std::int64_t{moveFrequency} * moveFrequency * 20 < idleTicks) {
        // Movement waits until idleTicks exceeds 20 times moveFrequency squared; frequency 3, for
        // example, needs more than 180. Type 1 hands the route to the runEventMoveRoute hook when
        // it is installed.
        if (moveType == 1) {
            if (MapHooks.runEventMoveRoute != nullptr)
                MapHooks.runEventMoveRoute(*this);
        } else if (moveType == 2) {
            // Random type: a draw of 0 to 5, where 0 to 3 take a random step, 4 steps forward, and
            // 5 restarts the idle count without moving.
            const unsigned r = static_cast<unsigned>(Rng_Generate(Rng_ModeDraw)) % 6;
            if (r <= 3)
                StepRandom();
            else if (r == 4)
                StepForward();
            else
                idleTicks = 0;
        } else if (moveType == 3) {
            // Toward the player: the differences take the shorter way round a looping map, with
            // lengths of twice the map size in half-tiles. At a distance of 20 or more (summed
            // over both axes) the event wanders; nearer, 4 draws in 6 step toward the player, 1
            // steps at random and 1 steps forward.
            const MapState& map = Map_Current();
            const Game_Player& player = Player_Get();
            const std::int64_t dx = Shortest(std::int64_t{posX} - player.posX, map.loopX != 0,
                                             2 * std::int64_t{map.mapData.header.width});
            const std::int64_t dy = Shortest(std::int64_t{posY} - player.posY, map.loopY != 0,
                                             2 * std::int64_t{map.mapData.header.height});
            if (std::llabs(dx) + std::llabs(dy) >= 20) {
                StepRandom();
            } else {
                const unsigned r = static_cast<unsigned>(Rng_Generate(Rng_ModeDraw)) % 6;
                if (r <= 3)
                    StepTowardPlayer();
                else if (r == 4)
                    StepRandom();
                else
                    StepForward();
            }
        }
    }

    // 4. A diagonal shift may carry the event into the player.
    if (shiftAskedX != 0 && shiftAskedY != 0) {
        // The touched cell is one past the event along each shift. Going left or up, an offset of
        // 1 or more moves that cell back by one. Example: posX 10, offsetX 2 and a leftward shift
        // give x = 10 - 1 + 1 = 10.
        const std::int64_t ax = offsetX >= 1 ? 1 : 0;
        const std::int64_t ay = offsetY >= 1 ? 1 : 0;
        const std::int64_t x = shiftAskedX > 0 ? std::int64_t{posX} + 1 : std::int64_t{posX} - 1 + ax;
        const std::int64_t y = shiftAskedY > 0 ? std::int64_t{posY} + 1 : std::int64_t{posY} - 1 + ay;
        TouchAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    }

    // 5. Loop wrap. On x the event wraps as soon as it leaves the map; on y once its
    // drawn position has caught up with it.
    const MapState& map = Map_Current();
    const std::int64_t c2 = 2 * std::int64_t{Chr_ChipSize()};
    if (map.loopX != 0) {
        const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
        const std::int64_t x = posX;
        if ((x < 0 && drawX >= x * c2) || (x >= w2 && drawX <= x * c2)) {
            // times counts whole map widths to add. With width 20, w2 is 40: posX -3 gives times
            // (3 + 39) / 40 = 1 and posX 37, while posX 85 gives times -2 and posX 5. drawX moves
            // by the same number of pixels, so the event does not jump on screen.
            const std::int64_t times = x < 0 ? (-x + w2 - 1) / w2 : -(x / w2);
            posX = static_cast<std::int32_t>(x + times * w2);
            drawX = static_cast<std::int32_t>(std::int64_t{drawX} + times * w2 * c2);
        }
    }
    if (map.loopY != 0) {
        const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
        const std::int64_t y = posY;
        // The y test is mirrored from x. A negative posY wraps once drawY is at or above its pixel
        // spot, and a posY past the bottom wraps once drawY is at or below it.
        if ((y < 0 && drawY <= y * c2) || (y >= h2 && drawY >= y * c2)) {
            const std::int64_t times = y < 0 ? (-y + h2 - 1) / h2 : -(y / h2);
            posY = static_cast<std::int32_t>(y + times * h2);
            drawY = static_cast<std::int32_t>(std::int64_t{drawY} + times * h2 * c2);
        }
    }

    // 6. Own trigger.
    CheckOwnTrigger();

    // 7. Parallel run.
    if (!interpreters.empty() && eraseTicks == -1) {
        EventInterpreter& runner = interpreters.front();
        if (Ev_IsIdle(runner)) {
            Ev_ResetState(runner);
            runner.mapId = mapNumber;
            runner.commands.SetExternal(&commands);
            runner.eventId = characterId;
            runner.commonEventId = -1;
            runner.line = 0;
            runner.branchStates.fill(0);
        }
        // The runner names this event's command list, which moves with the event when
        // the map's event list is rebuilt: point it at the list where it is now.
        if (runner.commands.GetKind() == EvCommandListRef::Kind::External)
            runner.commands.SetExternal(&commands);
        Ev_RunFrame(runner);
    }

    // 8. Shifts are asked and done afresh each frame.
    ClearFrameShifts();
}
