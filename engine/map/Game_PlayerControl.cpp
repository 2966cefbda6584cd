// The player's frame: keys become steps, the events it touches, walks into or faces are
// started, and the five followers repeat its steps and shifts from histories kept newest
// first. Every trigger test compares half-tile positions with windows widened by the
// event's range bytes, so one event can answer from several cells away; the windows are
// kept exactly, since games place events by them.

#include <algorithm>
#include <cstdint>

#include "data/SceneServices.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/Game_Event.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"

namespace {

// Every player trigger check returns false at once while this is false, and InputAllowed refuses
// keys.
bool CommonInterpreterIdle()
{
    return Ev_IsIdle(SystemState.commonInterpreter);
}

std::uint8_t PartyDisplayByte()
{
    // This feeds byte 0 of the page bytes of the player and of any follower set to -1. Without the
    // hook it is 0.
    return static_cast<std::uint8_t>(MapHooks.partyDisplayByte != nullptr ? MapHooks.partyDisplayByte() : 0);
}

bool InputAllowed(Game_Player& player)
{
    // Keys are refused while the player is still moving, the common interpreter runs, or a forced
    // route is active.
    if (player.UpdateMoving() || !CommonInterpreterIdle() || player.forcedRoute != 0)
        return false;
    // A message or choice window on screen, whoever opened it, holds the player.
    if (Runtime.windowShown != 0)
        return false;
    // During a transition, input passes only when both the transition flag copy and the capture
    // request are clear.
    return Runtime.transitionActive == 0 || (Runtime.transitionFlagCopy == 0 && Runtime.captureRequest == 0);
}

// The direction the keys ask for, with a disabled key taking its half out of a diagonal.
int ChosenDirection(const MapInput& in)
{
    int d = 0;
    // Option 2 picks the key mode: 8 reads eightDir, and 4 reads fourDir but lets only straight
    // directions through. Any other value gives no step.
    const int m = Chr_Option(2);
    if (m == 8)
        d = in.eightDir;
    else if (m == 4)
        d = in.fourDir == 2 || in.fourDir == 4 || in.fourDir == 6 || in.fourDir == 8 ? in.fourDir : 0;
    auto enabled = [&](int straight) {
        switch (straight) {
        case 2: return in.downEnabled;
        case 4: return in.leftEnabled;
        case 6: return in.rightEnabled;
        case 8: return in.upEnabled;
        default: return false;
        }
    };
    // A diagonal falls back to whichever half is enabled. With down disabled and left enabled,
    // direction 1 becomes 4; with both disabled it gives 0.
    auto diagonal = [&](int d1, int vertical, int horizontal) {
        const bool v = enabled(vertical);
        const bool h = enabled(horizontal);
        if (v && h)
            return d1;
        if (h)
            return horizontal;
        if (v)
            return vertical;
        return 0;
    };
    switch (d) {
    case 2:
    case 4:
    case 6:
    case 8: return enabled(d) ? d : 0;
    case 1: return diagonal(1, 2, 4);
    case 3: return diagonal(3, 2, 6);
    case 7: return diagonal(7, 8, 4);
    case 9: return diagonal(9, 8, 6);
    default: return 0;
    }
}

// Steps a looping position back into 0 .. length - 1 by whole lengths, with its drawn
// position (and the view, when given) moved by the same amount.
void WrapBy(std::int32_t& pos, std::int32_t& draw, std::int64_t length, std::int64_t c2, std::int32_t* scroll)
{
    // times is the number of lengths to add, negative above the range. With length 40, pos -1
    // gives times 1 and pos 39, and pos 81 gives times -2 and pos 1. The view scroll moves by the
    // same pixels as draw.
    std::int64_t times = 0;
    if (pos < 0)
        times = (-std::int64_t{pos} + length - 1) / length;
    else if (pos >= length)
        times = -(std::int64_t{pos} / length);
    // A position already inside 0 .. length - 1 is left untouched.
    if (times == 0)
        return;
    pos = static_cast<std::int32_t>(std::int64_t{pos} + times * length);
    draw = static_cast<std::int32_t>(std::int64_t{draw} + times * length * c2);
    if (scroll != nullptr)
        *scroll = static_cast<std::int32_t>(std::int64_t{*scroll} + times * length * c2);
}

bool EventInRows(const Game_Event& e, std::int64_t low, std::int64_t high)
{
    // An upper-half event is also caught one row below the window's high edge.
    return low <= e.posY && e.posY <= high + (e.upperHalf != 0 ? 1 : 0);
}

bool EventInColumns(const Game_Event& e, std::int64_t low, std::int64_t high)
{
    return low <= e.posX && e.posX <= high;
}

}  // namespace

void Game_Player::UpdateControl(bool inputPhase, bool updatePhase)
{
    // 1. Where the frame starts.
    const bool m0 = moving != 0;
    // The starting moving flag and position decide later whether a player-touch event may fire on
    // arrival this frame.
    const std::int32_t px0 = posX;
    const std::int32_t py0 = posY;

    MapInput input;
    // Without the input phase or a readInput hook, input stays default-built and feeds the
    // direction and confirm tests as it is.
    if (inputPhase && MapHooks.readInput != nullptr)
        MapHooks.readInput(input);

    // 2. A step from the keys.
    if (inputPhase && InputAllowed(*this)) {
        // The contact check runs on the target cell before the step, so an event the player walks
        // into can start even if the step is then refused. The step turns first unless direction
        // fix is set.
        const int d = ChosenDirection(input);
        if (d != 0) {
            const std::int64_t s = stepSize;
            std::int64_t x = posX;
            std::int64_t y = posY;
            if (d == 1 || d == 4 || d == 7)
                x -= s;
            if (d == 3 || d == 6 || d == 9)
                x += s;
            if (d == 1 || d == 2 || d == 3)
                y += s;
            if (d == 7 || d == 8 || d == 9)
                y -= s;
            ContactCheck(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0);
            StepDirection(d, directionFix == 0);
        }
    }

    // 3. The update.
    if (updatePhase) {
        // Byte 0 is rewritten only when the display byte differs from preparedPageByte. An empty
        // pageBytes first gets one byte.
        const std::uint8_t display = PartyDisplayByte();
        if (display != preparedPageByte) {
            if (pageBytes.empty())
                pageBytes.push_back(0);
            pageBytes[0] = display;
        }
        const std::int32_t oldDrawX = drawX;
        const std::int32_t oldDrawY = drawY;
        // Any change of position since the frame began counts as a move for the player-touch check
        // further down.
        if (posX != px0 || posY != py0)
            movedThisFrame = 1;

        UpdateStep();

        // Non-zero shifts done in this frame go to the front of the histories, newest first.
        // Followers read them at a stride of 3 times the spacing.
        shiftRecorded = 0;
        if (shiftDoneX != 0 || shiftDoneY != 0) {
            shiftHistX.insert(shiftHistX.begin(), shiftDoneX);
            shiftHistY.insert(shiftHistY.begin(), shiftDoneY);
            shiftRecorded = 1;
        }

        UpdateFollowers();
        FollowCamera(oldDrawX, oldDrawY);

        // Loop wrap: only while the player stands exactly on its cell.
        MapState& map = Map_Current();
        const std::int64_t c2 = 2 * std::int64_t{Chr_ChipSize()};
        const bool locked = MapHooks.scrollLocked != nullptr && MapHooks.scrollLocked();
        const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
        const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
        // Wrapping waits until drawX equals the pixel spot of posX, that is, until the player
        // stands exactly on its cell. With the scroll-lock hook true it wraps by remainder and
        // snaps drawX; otherwise it wraps by whole lengths and moves the view with it.
        if (map.loopX != 0 && w2 > 0 && drawX == std::int64_t{posX} * c2 && (posX < 0 || posX >= w2)) {
            if (locked) {
                posX = Map_WrapRem(posX, w2);
                drawX = static_cast<std::int32_t>(std::int64_t{posX} * c2);
            } else {
                WrapBy(posX, drawX, w2, c2, &map.scrollX);
            }
        }
        if (map.loopY != 0 && h2 > 0 && drawY == std::int64_t{posY} * c2 && (posY < 0 || posY >= h2)) {
            if (locked) {
                posY = Map_WrapRem(posY, h2);
                drawY = static_cast<std::int32_t>(std::int64_t{posY} * c2);
            } else {
                WrapBy(posY, drawY, h2, c2, &map.scrollY);
            }
        }

        // Routes: the player's own, then a forced one.
        if ((SystemState.moveDuringEvents != 0 || CommonInterpreterIdle()) &&
            std::int64_t{moveFrequency} * moveFrequency * 20 < idleTicks && moveType == 1 &&
            MapHooks.runPartyMoveRoute != nullptr) {
            // The player's own route runs only for moveType 1 once the idle count exceeds 20 times
            // frequency squared. A forced route calls the same hook on every frame, so a frame
            // that meets both conditions calls it twice.
            MapHooks.runPartyMoveRoute(*this);
        }
        if (forcedRoute != 0 && MapHooks.runPartyMoveRoute != nullptr)
            MapHooks.runPartyMoveRoute(*this);

        // A pixel shift that reaches an event starts it.
        if (shiftAskedX != 0 || shiftAskedY != 0) {
            const std::int32_t px = posX;
            const std::int32_t py = posY;
            // The touched cell is one past the player along each shift. Going left or up, the
            // player's own cell is used instead when its offset is 1 or more. Example: posX 10
            // with offsetX 0 and a leftward shift gives ux 9, and offsetX 2 gives 10.
            const std::int32_t ux = offsetX < 1 ? px - 1 : px;
            const std::int32_t uy = offsetY < 1 ? py - 1 : py;
            if (shiftAskedX > 0) {
                if (shiftAskedY > 0)
                    ContactCheck(px + 1, py + 1, 3);
                else if (shiftAskedY < 0)
                    ContactCheck(px + 1, uy, 9);
                else
                    ContactCheck(px + 1, py, 6);
            } else if (shiftAskedX < 0) {
                if (shiftAskedY > 0)
                    ContactCheck(ux, py + 1, 1);
                else if (shiftAskedY < 0)
                    ContactCheck(ux, uy, 7);
                else
                    ContactCheck(ux, py, 4);
            } else if (shiftAskedY > 0) {
                ContactCheck(px, py + 1, 2);
            } else {
                ContactCheck(px, uy, 8);
            }
            FaceByVector(shiftAskedX, shiftAskedY);
        }

        // Touch: a player-touch event fires on arrival, an event-touch one at rest.
        if (!UpdateMoving() || shiftCrossed != 0) {
            // This runs when the player stands still or a shift crossed a cell. Event touch is
            // always allowed. Player touch is allowed only after movement at the frame's start, a
            // move this frame or a crossing, and clearing movedThisFrame keeps that from counting
            // twice.
            PlayerStartKinds allowed{};
            allowed[4] = true;
            if (m0 || movedThisFrame != 0 || shiftCrossed != 0)
                allowed[3] = true;
            movedThisFrame = 0;
            TouchCheck(allowed);
        }

        ClearFrameShifts();
    }

    // 4. Confirm.
    if (inputPhase && InputAllowed(*this) && input.confirmEnabled && input.confirmPressed) {
        // Only confirm-key pages may start. TouchCheck takes those overlapping the player's own
        // window, then ConfirmCheck takes the one in front, so one press can start events through
        // both.
        const PlayerStartKinds confirm{true, false, false, false, false};
        TouchCheck(confirm);
        ConfirmCheck(confirm);
    }
}

void Game_Player::SyncFollowers()
{
    for (Game_Character& f : followers) {
        f.posX = posX;
        f.posY = posY;
        f.drawX = drawX;
        f.drawY = drawY;
        f.offsetX = offsetX;
        f.offsetY = offsetY;
    }
    // The 100 zero steps give the followers nothing to take, since 0 is not a direction, until the
    // player's new steps reach their index.
    trail.assign(100, 0);
    shiftHistX.clear();
    shiftHistY.clear();
}

void Game_Player::UpdateFollowers()
{
    const bool walking = SystemState.partyWalking != 0;
    const std::int64_t spacing = SystemState.followerSpacing;
    // Follower k reads trail index k times the spacing and shift index k times 3 times the
    // spacing, each stride at least 1. Example: spacing 2 gives follower 3 trail[6] and shift
    // entry 18.
    const std::int64_t trailStride = std::max<std::int64_t>(1, spacing);
    const std::int64_t shiftStride = std::max<std::int64_t>(1, 3 * spacing);
    const MapState& map = Map_Current();
    const std::int64_t c2 = 2 * std::int64_t{Chr_ChipSize()};
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};

    for (std::size_t i = 0; i < followers.size(); ++i) {
        Game_Character& f = followers[i];
        const std::int64_t k = static_cast<std::int64_t>(i) + 1;
        if (walking)
            f.moveSpeed = moveSpeed;

        std::int32_t display = -1;
        if (i < SystemState.followerDisplay.size())
            display = SystemState.followerDisplay[i];
        if (f.pageBytes.empty())
            f.pageBytes.push_back(0);
        // A followerDisplay of -1, or no entry, uses the party byte, any value below -1 gives 255,
        // and other values give their low byte.
        f.pageBytes[0] = display == -1 ? PartyDisplayByte()
                                       : display < -1 ? std::uint8_t{255} : static_cast<std::uint8_t>(display);

        if (walking && trailChanged != 0) {
            const std::int64_t j = k * trailStride;
            // In formation every follower takes the player's latest step. Otherwise an index past
            // the trail's end gives 0, which takes no step.
            const std::int32_t e = formation != 0                                  ? heldStep
                                   : j < static_cast<std::int64_t>(trail.size()) ? trail[static_cast<std::size_t>(j)]
                                                                                 : 0;
            if (e >= 1 && e <= 9 && e != 5)
                f.StepDirection(e, true);
        }
        // Shifts are replayed only on frames where the player recorded one. A missing history
        // entry shifts by 0.
        if (walking && shiftRecorded != 0) {
            const std::int64_t j = k * shiftStride;
            const bool held = j < static_cast<std::int64_t>(shiftHistX.size()) &&
                              j < static_cast<std::int64_t>(shiftHistY.size());
            const std::int32_t sx = held ? shiftHistX[static_cast<std::size_t>(j)] : 0;
            const std::int32_t sy = held ? shiftHistY[static_cast<std::size_t>(j)] : 0;
            f.ShiftBy(sx, sy);
            f.FaceByVector(sx, sy);
        }

        f.UpdateStep();

        // Followers wrap only when standing exactly on their cell, by remainder, and the view is
        // not moved.
        if (map.loopX != 0 && w2 > 0 && f.drawX == std::int64_t{f.posX} * c2 && (f.posX < 0 || f.posX >= w2)) {
            f.posX = Map_WrapRem(f.posX, w2);
            f.drawX = static_cast<std::int32_t>(std::int64_t{f.posX} * c2);
        }
        if (map.loopY != 0 && h2 > 0 && f.drawY == std::int64_t{f.posY} * c2 && (f.posY < 0 || f.posY >= h2)) {
            f.posY = Map_WrapRem(f.posY, h2);
            f.drawY = static_cast<std::int32_t>(std::int64_t{f.posY} * c2);
        }
    }

    // After a recorded step the oldest entry is dropped, balancing the insert at the front. In
    // formation nothing was inserted, so the trail shortens instead.
    if (trailChanged != 0 && !trail.empty())
        trail.pop_back();
    trailChanged = 0;
    // The shift histories are capped at 18 times the spacing: once a recorded frame takes them
    // past it, the oldest pair goes. Spacing 2, for example, keeps 36 entries.
    if (shiftRecorded != 0 && static_cast<std::int64_t>(shiftHistX.size()) > spacing * 18) {
        if (!shiftHistX.empty())
            shiftHistX.pop_back();
        if (!shiftHistY.empty())
            shiftHistY.pop_back();
    }
    shiftRecorded = 0;
}

bool Game_Player::TouchCheck(const PlayerStartKinds& allowed)
{
    if (!CommonInterpreterIdle())
        return false;
    // The rows run from posY - RangeY (one less again for an upper-half player) to posY + RangeY,
    // and the columns span RangeX each side, one wider for event-touch pages. Example: player at
    // (10, 8), not upper-half, a kind 3 event with RangeX 1 and RangeY 0 gives columns 9 to 11 and
    // row 8. Every matching event starts, not only the first.
    const std::int64_t pu = upperHalf != 0 ? 1 : 0;
    bool started = false;
    for (Game_Event& e : Map_Current().events) {
        if (e.startKind < 0 || e.startKind > 4 || !allowed[static_cast<std::size_t>(e.startKind)])
            continue;
        const std::int64_t rx = e.RangeX();
        const std::int64_t ry = e.RangeY();
        const std::int64_t widen = e.startKind == 4 ? 1 : 0;
        if (EventInRows(e, posY - ry - pu, posY + ry) &&
            EventInColumns(e, posX - rx - widen, posX + rx + widen) && e.jumpLeft <= 0) {
            e.Start();
            started = true;
        }
    }
    return started;
}

bool Game_Player::ContactCheck(std::int32_t x, std::int32_t y, int dir)
{
    if (!CommonInterpreterIdle())
        return false;
    const std::int64_t pu = upperHalf != 0 ? 1 : 0;
    // a adds a row below for a sideways move with a vertical offset, and b adds a column right for
    // a vertical move with a horizontal offset. The columns are always widened by one, and only
    // kinds 3 and 4 that cannot be stood on start.
    const std::int64_t a = (dir == 4 || dir == 6) && offsetY > 0 ? 1 : 0;
    const std::int64_t b = (dir == 2 || dir == 8) && offsetX > 0 ? 1 : 0;
    bool started = false;
    for (Game_Event& e : Map_Current().events) {
        if (e.startKind != 3 && e.startKind != 4)
            continue;
        const std::int64_t rx = e.RangeX();
        const std::int64_t ry = e.RangeY();
        if (EventInRows(e, y - ry - pu, y + ry + a) && EventInColumns(e, x - rx - 1, std::int64_t{x} + rx + 1 + b) &&
            e.jumpLeft <= 0 && !e.CanBeStoodOn()) {
            e.Start();
            started = true;
        }
    }
    return started;
}

bool Game_Player::ConfirmCheck(const PlayerStartKinds& allowed)
{
    if (!CommonInterpreterIdle())
        return false;
    // The front cell lies one stepSize along the facing, but 2 upward for an upper-half player. A
    // leftward facing with offsetX of 1 or more, or a facing of 7, 8 or 9 with offsetY above 0,
    // moves it back by one.
    const int f = direction;
    const std::int64_t s = stepSize;
    const std::int64_t pu = upperHalf != 0 ? 1 : 0;

    // 1. The cell in front.
    std::int64_t cx = posX;
    std::int64_t cy = posY;
    const bool leftward = f == 1 || f == 4 || f == 7;
    const bool rightward = f == 3 || f == 6 || f == 9;
    const bool downward = f == 1 || f == 2 || f == 3;
    const bool upward = f == 7 || f == 8 || f == 9;
    if (leftward)
        cx -= s;
    if (rightward)
        cx += s;
    if (downward)
        cy += s;
    if (upward)
        cy -= upperHalf != 0 ? 2 : s;
    if (leftward && offsetX >= 1)
        cx += 1;
    if (f > 6 && offsetY > 0)
        cy += 1;
    const MapState& map = Map_Current();
    const std::int64_t w2 = 2 * std::int64_t{map.mapData.header.width};
    const std::int64_t h2 = 2 * std::int64_t{map.mapData.header.height};
    // On looping maps the front cell wraps: at or past w2 - 1 it drops by w2 - 1, and below 0 it
    // gains w2. Example: with w2 40, cx 40 becomes 1 and cx -2 becomes 38.
    if (map.loopX != 0) {
        if (cx >= w2 - 1)
            cx += 1 - w2;
        else if (cx < 0)
            cx += w2;
    }
    if (map.loopY != 0) {
        if (cy >= h2 - 1)
            cy += 1 - h2;
        else if (cy < 0)
            cy += h2;
    }

    // 2. The events in front.
    const std::int64_t v = f == 4 || f == 5 || f == 6 ? pu : 0;
    const std::int64_t a = (f == 4 || f == 6) && offsetY > 0 ? 1 : 0;
    const std::int64_t b = (f == 2 || f == 8) && offsetX > 0 ? 1 : 0;
    Game_Event* taken = nullptr;
    std::vector<Game_Event>& events = Map_Current().events;
    for (Game_Event& e : events) {
        if (e.startKind < 0 || e.startKind > 4 || !allowed[static_cast<std::size_t>(e.startKind)])
            continue;
        const std::int64_t rx = e.RangeX();
        const std::int64_t ry = e.RangeY();
        if (EventInRows(e, cy - ry - v, cy + ry + a) && EventInColumns(e, cx - rx - 1, cx + rx + 1 + b) &&
            e.jumpLeft <= 0 && !e.CanBeStoodOn()) {
            // Only the first matching event in list order is taken.
            taken = &e;
            break;
        }
    }

    // 3. Across a counter.
    if (taken == nullptr) {
        // With nothing in front, a counter at the front cell moves the search two half-tiles
        // further along the facing, so facing 6 from cx 12 tries 14. That search uses plain
        // windows, without the upper-half or offset widening.
        if (!Map_IsCounterAt(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)))
            return false;
        if (rightward)
            cx += 2;
        if (leftward)
            cx -= 2;
        if (downward)
            cy += 2;
        if (upward)
            cy -= 2;
        for (Game_Event& e : events) {
            if (e.startKind < 0 || e.startKind > 4 || !allowed[static_cast<std::size_t>(e.startKind)])
                continue;
            const std::int64_t rx = e.RangeX();
            const std::int64_t ry = e.RangeY();
            if (EventInRows(e, cy - ry, cy + ry) && EventInColumns(e, cx - rx - 1, cx + rx + 1) &&
                e.jumpLeft <= 0 && !e.CanBeStoodOn()) {
                taken = &e;
                break;
            }
        }
        if (taken == nullptr)
            return false;
    }

    // 4. Start it.
    taken->Start();
    return true;
}

void Player_InstallServices()
{
    // Each service goes through Player_Get at call time, so it reaches the current player,
    // including one rebuilt by Player_Reset.
    SceneServices.Player_UpdateControl = [](int inputPhase, int updatePhase) {
        Player_Get().UpdateControl(inputPhase != 0, updatePhase != 0);
    };
    SceneServices.Player_SyncFollowers = [] { Player_Get().SyncFollowers(); };
    SceneServices.Player_AfterTransfer = [] { Player_Get().ClearAfterTransfer(); };
}

void Game_Player::ClearAfterTransfer()
{
    // No move is set aside before a transfer in this player, so there is none to put
    // back: only the idle counter, the animation timer and the last step start afresh.
    idleTicks = 0;
    animTime = 0.0;
    lastStepDir = -1;
}
