// The record of a character, its construction and its save record, and its per-frame
// motion: the drawn position glides after the position at the character's speed, the
// walking animation runs, jumps follow a parabola, and flashes, shakes and fades count
// down. Arithmetic on values that scripts can set (jump distances, positions) runs in 64
// bits and is brought back into the 32-bit fields at the end.

#include "map/Game_Character.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EventCommand.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/MapHooks.h"
#include "map/MapSaveIo.h"
#include "map/MapState.h"
#include "messages/MessageCatalogue.h"

namespace {

// Save versions from which the later rows of the record are present.
constexpr std::int32_t VersionWalkAnim = 112;
constexpr std::int32_t VersionBlink = 115;
constexpr std::int32_t VersionStepSize = 120;
constexpr std::int32_t VersionFade = 133;
constexpr std::int32_t VersionOverlays = 138;
constexpr std::int32_t VersionDrawSwitch = 139;
constexpr std::int32_t VersionRestPattern = 140;

// Threshold per animSpeed 0..6, shared by every character: the animation step runs only once
// animTime exceeds it, so speed 0 (threshold 0) advances whenever any time has been added.
// AdjustAnimThresholds changes the values in place.
std::array<int, 7> AnimThresholds = {0, 6, 10, 16, 24, 60, 84};
// Set before the option check, so the adjustment is tried only once. A later change to option 7 is
// not seen, and thresholds that are already halved are not halved again.
bool AnimThresholdsAdjusted = false;

// The five-pattern cycle runs twice as many steps per swing: its thresholds shrink the
// first time any character updates.
void AdjustAnimThresholds()
{
    if (AnimThresholdsAdjusted)
        return;
    AnimThresholdsAdjusted = true;
    // Only a five-pattern sheet (option 7 equal to 5) changes the table: indices 1..4 become 3, 5,
    // 8 and 12, index 5 becomes 40 and index 6 becomes 63.
    if (Chr_Option(7) != 5)
        return;
    for (int i = 1; i <= 4; ++i)
        AnimThresholds[static_cast<std::size_t>(i)] /= 2;
    AnimThresholds[5] = 2 * 60 / 3;
    AnimThresholds[6] = 3 * 84 / 4;
}

// Saturates instead of wrapping. For example, 3000000000 becomes 2147483647 and -3000000000
// becomes -2147483648.
std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// The smallest integer not below v / 4.
std::int64_t Ceil4(std::int64_t v)
{
    // Integer division truncates toward zero, which is the ceiling for negative values. Examples:
    // 5 gives (5+3)/4 = 2, and -5 gives -(5/4) = -1, the ceiling of -1.25.
    return v >= 0 ? (v + 3) / 4 : -((-v) / 4);
}

}  // namespace

// ---- units ----

int Chr_Option(int n)
{
    // A negative n or one past the end of the options reads as 0, never out of bounds.
    if (n < 0 || static_cast<std::size_t>(n) >= BasicGameData.options.size())
        return 0;
    return BasicGameData.options[static_cast<std::size_t>(n)];
}

int Chr_PatternCount()
{
    const int p = Chr_Option(7);
    // An option of 0 or below gives 3; any positive value is returned unchanged.
    return p >= 1 ? p : 3;
}

int Chr_ChipSize()
{
    const int c = Chr_Option(0);
    // Any other option value, including 0 when the data has none, gives 32.
    return c == 16 || c == 32 || c == 40 || c == 48 ? c : 32;
}

int Chr_FrameFactor()
{
    // The max guards against division by zero, and the division truncates. An option of 60 gives
    // 1, 30 gives 2, 7 gives 8, and 0 gives 60.
    return 60 / std::max(1, Chr_Option(4));
}

int Chr_DataVersion()
{
    // A values array too short to hold the compatibility slot reads as 10000. Otherwise the value
    // is reinterpreted as signed 16 bits, so a stored 0xFFFF gives -1.
    if (BasicGameData.values.size() <= static_cast<std::size_t>(BasicGameData_ValueCompatibility))
        return 10000;
    return static_cast<std::int16_t>(BasicGameData.values[BasicGameData_ValueCompatibility]);
}

int Chr_SpeedTable(bool party, int speed)
{
    // Speed is clamped to 0..6. The party reads slot 2i+1 and events read slot 2i+2; for speed 3
    // that is slot 7 for the party and slot 8 for events. Short data falls back to 1 << index,
    // which is 8 for speed 3.
    const int index = std::clamp(speed, 0, 6);
    const std::size_t slot = static_cast<std::size_t>(2 * index + (party ? 1 : 2));
    if (slot >= BasicGameData.values.size())
        return 1 << index;
    return static_cast<std::int16_t>(BasicGameData.values[slot]);
}

int Chr_AnimThreshold(int animSpeed)
{
    // Out of range, the threshold is the largest int, which animTime never exceeds, so the pattern
    // stays put.
    if (animSpeed < 0 || animSpeed > 6)
        return std::numeric_limits<int>::max();
    return AnimThresholds[static_cast<std::size_t>(animSpeed)];
}

// ---- construction ----

Game_Character::Game_Character()
{
    eightDirGraphic = Chr_Option(1) == 8 ? 1 : 0;
    // The start pattern is the middle column: 2 on a five-pattern sheet, 1 otherwise.
    pattern = Chr_Option(7) == 5 ? 2 : 1;
    ResolveChipFile(std::string());
    // One byte gives ShadowNumber and SetShadowNumber a slot to read and write.
    pageBytes.assign(1, 0);
    // Runs last so that it can overwrite the rest pattern and animation base. It sets them only
    // when option 7 is 3 or 5; any other value keeps the field defaults.
    ApplyMoveSettings();
}

void Game_Character::ApplyMoveSettings()
{
    upperHalf = Chr_Option(9) == 1 ? 1 : 0;
    // JumpBy multiplies its step counts by stepSize, so option 8 equal to 1 doubles jump
    // distances.
    stepSize = Chr_Option(8) == 1 ? 2 : 1;
    if (Chr_Option(7) == 3) {
        animBase = 1;
        restPattern = 1;
    } else if (Chr_Option(7) == 5) {
        animBase = 2;
        restPattern = 2;
    }
}

void Game_Character::SetChipFileFromText(const std::string& text)
{
    ResolveChipFile(text);
    // Only the text path asks for a reload. The constructor and SaveRead call ResolveChipFile
    // directly, and the hook is skipped when it is not installed.
    if (MapHooks.requestChipReload != nullptr)
        MapHooks.requestChipReload();
}

// ---- save record ----

bool Game_Character::SaveWrite() const
{
    using namespace MapSave;
    // The write order must match SaveRead row for row. The writer emits every row, including each
    // version-gated one.
    PutI32(characterId);
    PutI32(posX);
    PutI32(posY);
    PutI32(heightOffset);
    PutU8(erased);
    PutI32(pageGraphic);
    PutText(graphicFile, false, "character graphic file");
    PutI16(opacity);
    PutI16(blendMode);
    PutI16(direction);
    PutI16(pattern);
    PutU8(forcedRoute);
    PutU8(through);
    MoveRoute_WriteSave(route);
    MoveRoute_WriteSave(savedRoute);
    PutI16(moveType);
    PutI16(moveSpeed);
    PutI16(moveFrequency);
    PutI16(animSpeed);
    PutI16(routeIndex);
    PutI16(savedRouteIndex);
    PutU8(directionFix);
    PutU8(onTop);
    PutU8(spareFlag);
    PutI32(static_cast<std::int32_t>(extraValues.size()));
    for (const std::int32_t value : extraValues)
        PutI32(value);
    PutU8(walkAnim);
    PutU8(stepAnim);
    PutI32(blinkColor);
    PutI32(blinkPeriod);
    PutI32(blinkPhase);
    PutI32(blinkMode);
    PutI32(stepSize);
    PutI32(fadeTarget);
    PutI32(fadeTicks);
    PutI32(fadeLeft);
    // The overlay count is written in 16 bits. SetOverlayGraphic keeps the list at five names or
    // fewer.
    PutI16(static_cast<std::int16_t>(overlays.size()));
    for (const std::string& name : overlays)
        PutText(name, false, "character overlay file");
    PutI32(forcedPattern);
    PutU8(maskFlag);
    PutI32(offsetX);
    PutI32(offsetY);
    PutI32(drawSwitch);
    // restPattern goes in the low 16 bits and pageDirection in the high 16; for example, 1 and 2
    // pack to 0x00020001 = 131073. The uint16 cast keeps a negative restPattern such as -1 as
    // 0xFFFF, so it does not sign-extend into the high half.
    PutI32(static_cast<std::int32_t>(static_cast<std::uint16_t>(restPattern) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(pageDirection)) << 16)));
    return true;
}

bool Game_Character::SaveRead()
{
    using namespace MapSave;
    const std::int32_t version = Version();
    // Quarter pixels per half tile: a half tile is C/2 pixels, that is 2C quarter pixels. With C =
    // 32 this is 64, and the product with posX is formed in 64 bits before clamping.
    const std::int64_t c2 = 2 * Chr_ChipSize();
    if (!I32(characterId) || !I32(posX) || !I32(posY) || !I32(heightOffset) || !U8(erased))
        return false;
    // The drawn position starts exactly on the loaded grid position, so nothing glides after
    // loading. The pixel offset is added once the overlay row has been read.
    drawX = ClampToInt32(posX * c2);
    drawY = ClampToInt32(posY * c2);
    std::string name;
    if (!I32(pageGraphic) || !Text(name, false))
        return false;
    // chipLayout is not stored in the record; it is derived again from the name.
    ResolveChipFile(name);
    if (!I16(opacity) || !I16(blendMode) || !I16(direction) || !I16(pattern) || !U8(forcedRoute) || !U8(through))
        return false;
    if (!MoveRoute_Read(route, true) || !MoveRoute_Read(savedRoute, true)) {
        // A failed route read sets the overrun flag here, so the caller sees the same flag as for
        // any other record cut short.
        SaveStreamCursor.overrun = 1;
        return false;
    }
    if (!I16(moveType) || !I16(moveSpeed) || !I16(moveFrequency) || !I16(animSpeed) || !I16(routeIndex) ||
        !I16(savedRouteIndex) || !U8(directionFix) || !U8(onTop) || !U8(spareFlag))
        return false;
    std::int32_t count = 0;
    // Fits is checked with 4 bytes per value before assign sizes the vector to count.
    if (!I32(count) || !Fits(count, 4))
        return false;
    extraValues.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t& value : extraValues)
        if (!I32(value))
            return false;
    // An older save leaves the rows it lacks at their current values, which are the field defaults
    // for a freshly constructed character.
    if (version >= VersionWalkAnim && (!U8(walkAnim) || !U8(stepAnim)))
        return false;
    if (version >= VersionBlink && (!I32(blinkColor) || !I32(blinkPeriod) || !I32(blinkPhase) || !I32(blinkMode)))
        return false;
    if (version >= VersionStepSize && !I32(stepSize))
        return false;
    if (version >= VersionFade && (!I32(fadeTarget) || !I32(fadeTicks) || !I32(fadeLeft)))
        return false;
    if (version >= VersionOverlays) {
        std::int16_t n = 0;
        if (!I16(n) || !Fits(n, 2))
            return false;
        // Names go through SetOverlayGraphic for layers 1..n. That clamps any layer above 5 to
        // layer 5, where the last such name wins, and drops trailing empty names.
        overlays.clear();
        for (int i = 0; i < n; ++i) {
            // Overlay names are stored as the game wrote them: no code-page conversion.
            std::int16_t length = 0;
            if (!I16(length) || !Fits(length, 1))
                return false;
            std::string overlay(static_cast<std::size_t>(length), '\0');
            if (length > 0 && !SaveStreamCursor.ReadBytes(overlay.data(), length))
                return false;
            // Cuts the text at the first zero byte, so the stored terminator and anything after an
            // embedded zero are dropped. For example, 6 bytes "a.png\0" become 5 characters.
            overlay.resize(std::char_traits<char>::length(overlay.c_str()));
            SetOverlayGraphic(overlay, i + 1);
        }
        std::int32_t readOffsetX = 0;
        std::int32_t readOffsetY = 0;
        if (!I32(forcedPattern) || !U8(maskFlag) || !I32(readOffsetX) || !I32(readOffsetY))
            return false;
        offsetX = readOffsetX;
        offsetY = readOffsetY;
        // Offsets are in pixels and the drawn position is in quarter pixels, hence the factor of
        // 4, matching the glide target in InterpolateStep.
        drawX = ClampToInt32(std::int64_t{drawX} + std::int64_t{offsetX} * 4);
        drawY = ClampToInt32(std::int64_t{drawY} + std::int64_t{offsetY} * 4);
    }
    if (version >= VersionDrawSwitch && !I32(drawSwitch))
        return false;
    if (version >= VersionRestPattern) {
        std::int32_t packed = 0;
        if (!I32(packed))
            return false;
        // Mirrors the packing in SaveWrite; the int16 casts bring back negative values.
        restPattern = static_cast<std::int16_t>(packed & 0xFFFF);
        pageDirection = static_cast<std::int16_t>((static_cast<std::uint32_t>(packed) >> 16) & 0xFFFF);
    }
    return true;
}

// ---- motion ----

bool Game_Character::UpdateMoving()
{
    const std::int64_t c2 = 2 * Chr_ChipSize();
    // The glide target is the grid position in quarter pixels plus the pixel offset. With C = 32,
    // posX 3 gives 192, so drawX 180 with offsetX 0 counts as moving.
    moving = (std::int64_t{drawX} - std::int64_t{offsetX} * 4 != posX * c2 ||
              std::int64_t{drawY} - std::int64_t{offsetY} * 4 != posY * c2)
                 ? 1
                 : 0;
    return moving != 0;
}

void Game_Character::UpdateStep()
{
    AdjustAnimThresholds();
    const int f = Chr_FrameFactor();
    const std::int64_t c2 = 2 * Chr_ChipSize();

    // 1. Jump, glide or rest.
    if (jumpLeft > 0) {
        // The weighted average below moves the drawn position 1/(left+1) of the remaining way each
        // frame. From 0 toward 128 with 3 frames left it gives 32, then 64 and 96, and lands
        // exactly on 128 when left reaches 0.
        jumpLeft = std::max(0, jumpLeft - f);
        const std::int64_t left = jumpLeft;
        drawX = ClampToInt32((drawX * left + posX * c2 + std::int64_t{offsetX} * 4) / (left + 1));
        drawY = ClampToInt32((drawY * left + posY * c2 + std::int64_t{offsetY} * 4) / (left + 1));
    } else if (UpdateMoving() || shifted != 0) {
        // A character at rest but shifted this frame also glides.
        InterpolateStep();
    } else {
        // At rest, animTime still grows in three cases: draw switch 1 with walking animation,
        // stepping animation at three quarters of the rate, or a pattern off rest, so that step 6
        // can return it. idleTicks grows only here and when a glide arrives.
        if (drawSwitch == 1 && walkAnim != 0)
            animTime += f;
        else if (stepAnim != 0)
            animTime += 0.75 * f;
        else if (pattern != restPattern)
            animTime += f;
        idleTicks += f;
    }

    // 2. to 5. Flash, repeating flash, shake, fade.
    if (flashLeft > 0)
        --flashLeft;
    // Mode 0 cycles the phase through 0..2·period-1 and mode 1 through 0..period-1; other modes
    // leave it. The 64-bit add avoids overflow at the largest int.
    if (blinkPeriod > 0) {
        if (blinkMode == 0)
            blinkPhase = static_cast<std::int32_t>((std::int64_t{blinkPhase} + 1) % (2 * std::int64_t{blinkPeriod}));
        else if (blinkMode == 1)
            blinkPhase = static_cast<std::int32_t>((std::int64_t{blinkPhase} + 1) % blinkPeriod);
    }
    if (shakeCount < 1) {
        shakeOffsetX = 0;
        shakeOffsetY = 0;
    } else {
        // The sign flips with the parity of shakeCount, so successive swings alternate direction.
        const std::int64_t sign = (shakeCount & 1) != 0 ? 1 : -1;
        const std::int64_t t = shakePhase;
        const std::int64_t m = std::max(1, shakePeriod);
        // The phase counts down from 2m, and this gives a triangle: zero at 2m, full amplitude a
        // at m, back toward zero near 1. For a = 8 and m = 4, phases 8, 6, 4, 2, 1 give 0, 4, 8,
        // 4, 2.
        auto amplitude = [&](std::int64_t a) { return t < m ? a * t / m : a - a * (t - m) / m; };
        shakeOffsetX = ClampToInt32(sign * amplitude(shakeX));
        shakeOffsetY = ClampToInt32(sign * amplitude(shakeY));
        const std::int32_t before = shakePhase;
        shakePhase = before - 1;
        // When the phase runs out, the count changes and the phase restarts. An even count of
        // 100000 or more goes up and the resulting odd count goes down, so 100000 alternates with
        // 100001 and never reaches 0.
        if (before <= 1) {
            if ((shakeCount & 1) != 0 || shakeCount < 100000)
                --shakeCount;
            else
                ++shakeCount;
            shakePhase = ClampToInt32(2 * std::int64_t{shakePeriod});
        }
    }
    if (fadeLeft > 0)
        --fadeLeft;

    // 6. Animation step.
    if (animTime > static_cast<double>(Chr_AnimThreshold(animSpeed))) {
        // After more than one frame idle, without stepping animation and with draw switch 0, the
        // character snaps to its rest pattern instead of stepping.
        if (stepAnim == 0 && idleTicks > f && drawSwitch == 0) {
            pattern = restPattern;
            animStep = 0;
        } else {
            const int p = Chr_Option(7);
            if (Chr_Option(34) != 0) {
                if (p > 0) {
                    // Option 34 cycles plainly through p patterns from animBase. For p = 3 and
                    // base 1, steps 1, 2, 0 give patterns 2, 0, 1.
                    animStep = static_cast<std::int16_t>((animStep + 1) % p);
                    pattern = static_cast<std::int16_t>((animBase + animStep) % p);
                }
            } else if (p == 3) {
                // Ping-pong over four steps. With base 1, steps 0..3 give patterns 1, 2, 1, 0.
                animStep = static_cast<std::int16_t>((animStep + 1) % 4);
                pattern = static_cast<std::int16_t>(animStep < 2 ? animBase + animStep : animBase - animStep + 2);
            } else if (p == 5) {
                // Ping-pong over eight steps. With base 2, steps 0..7 give patterns 2, 3, 4, 3, 2,
                // 1, 0, 1. Any other pattern count leaves the pattern unchanged, although animTime
                // still resets.
                animStep = static_cast<std::int16_t>((animStep + 1) % 8);
                pattern = static_cast<std::int16_t>(animStep < 5 ? animBase + 2 - std::abs(2 - animStep)
                                                                 : animBase - 2 + std::abs(6 - animStep));
            }
        }
        // Resets after every crossing, including the snap to rest, so the next change waits a full
        // threshold again.
        animTime = 0;
    }

    // 7. Waits and forced routes.
    if (waitTicks > 0)
        waitTicks -= f;
    else if (isPartyLeader == 0 && forcedRoute != 0 && MapHooks.runPartyMoveRoute != nullptr)
        MapHooks.runPartyMoveRoute(*this);

    // 8. History.
    movingBefore2 = movingBefore;
    movingBefore = moving;
    // Each value moves to its two-frame slot before its one-frame slot is overwritten; the reverse
    // order would copy the same value into both slots.
    shiftPrevX2 = shiftPrevX;
    shiftPrevX = shiftDoneX;
    shiftPrevY2 = shiftPrevY;
    shiftPrevY = shiftDoneY;
}

void Game_Character::InterpolateStep()
{
    const int f = Chr_FrameFactor();
    const std::int64_t c2 = 2 * Chr_ChipSize();
    const bool party = isPartyLeader != 0 || isFollower != 0;
    // v is the speed in quarter pixels per frame; a table entry of 8 with F = 1 gives 8.
    const std::int64_t v = std::int64_t{Chr_SpeedTable(party, moveSpeed)} * f;
    const std::int64_t tx = posX * c2 + std::int64_t{offsetX} * 4;
    const std::int64_t ty = posY * c2 + std::int64_t{offsetY} * 4;
    std::int32_t px = 100;
    std::int32_t py = 100;
    // The hook may lower the per-axis percentage used while both axes still differ from the
    // target.
    if (MapHooks.diagonalPercent != nullptr)
        MapHooks.diagonalPercent(px, py);
    // Never below 1, so a diagonal glide always progresses. With v = 8 and 70 percent, the part is
    // 5.
    auto part = [&](std::int64_t p) { return std::max<std::int64_t>(1, v * p / 100); };
    std::int64_t x = drawX;
    std::int64_t y = drawY;

    // An axis gets full speed once the other axis is aligned, and the percentage part otherwise.
    // From (0,0) toward (64,64) with v = 8 and 70 percent, y becomes 5 and then x becomes 5.
    if (y < ty)
        y = std::min(y + (x == tx ? v : part(py)), ty);
    if (tx < x)
        x = std::max(x - (y == ty ? v : part(px)), tx);
    bool done = false;
    if (x < tx) {
        if (y == ty) {
            x = std::min(x + v, tx);
            done = true;
        } else {
            x = std::min(x + part(px), tx);
        }
    }
    if (!done && ty < y)
        y = std::max(y - (x == tx ? v : part(py)), ty);
    drawX = ClampToInt32(x);
    drawY = ClampToInt32(y);

    // chaseSlide is cleared while the character is still gliding purely leftward, right of its
    // target on the target's row.
    if (posX * c2 < std::int64_t{drawX} - std::int64_t{offsetX} * 4 &&
        std::int64_t{drawY} - std::int64_t{offsetY} * 4 == posY * c2)
        chaseSlide = 0;
    // The frame of arrival already counts toward idle time.
    if (drawX == tx && drawY == ty)
        idleTicks += f;
    if (walkAnim != 0)
        animTime += f;
    else if (stepAnim != 0)
        animTime += 0.75 * f;
}

void Game_Character::JumpBy(std::int32_t dxSteps, std::int32_t dySteps)
{
    const std::int64_t dx = std::int64_t{dxSteps} * stepSize;
    const std::int64_t dy = std::int64_t{dySteps} * stepSize;
    if (directionFix == 0) {
        // The larger axis decides the facing and vertical wins a tie. A jump in place (0,0) faces
        // 6, and a fixed direction keeps the facing.
        if (std::llabs(dy) >= std::llabs(dx) && (dx != 0 || dy != 0))
            direction = dy < 0 ? 8 : 2;
        else
            direction = dx < 0 ? 4 : 6;
        idleTicks = 0;
    }
    const std::int64_t landX = posX + dx;
    const std::int64_t landY = posY + dy;
    if (dx != 0 || dy != 0) {
        // A landing outside the 32-bit range, or one that CanMove rejects, cancels the jump before
        // the position changes. A jump in place is not checked.
        if (landX != ClampToInt32(landX) || landY != ClampToInt32(landY))
            return;
        if (!CanMove(static_cast<std::int32_t>(landX), static_cast<std::int32_t>(landY), 0))
            return;
    }
    if (walkAnim != 0 || stepAnim != 0)
        pattern = restPattern;
    animTime = 0;
    drawPhase = 0;
    posX = static_cast<std::int32_t>(landX);
    posY = static_cast<std::int32_t>(landY);
    idleTicks = 0;
    const auto d = static_cast<std::int64_t>(std::sqrt(static_cast<double>(dx) * static_cast<double>(dx) +
                                                       static_cast<double>(dy) * static_cast<double>(dy)));
    // d is the truncated distance in half tiles. For dx = 2, dy = 0 and speed 3, the peak is
    // (2-3+15)/2 = 7 and jumpLeft is 14, so the jump lasts 14 frames at F = 1. The clamp keeps
    // 2·jumpPeak within 32 bits.
    const std::int64_t peak = (d - moveSpeed + 15) / 2;
    jumpPeak = static_cast<std::int32_t>(std::clamp<std::int64_t>(peak, std::numeric_limits<std::int32_t>::min() / 2,
                                                                   std::numeric_limits<std::int32_t>::max() / 2));
    jumpLeft = 2 * jumpPeak;
}

void Game_Character::MoveTo(std::int32_t x, std::int32_t y, int halfUnits)
{
    const MapState& map = Map_Current();
    const std::int32_t w = map.mapData.header.width;
    const std::int32_t h = map.mapData.header.height;
    // halfUnits 1 takes x and y in half tiles (unit 2), and 0 takes whole tiles; the bound check
    // divides by the unit to compare in tiles.
    const int unit = halfUnits + 1;
    if (x / unit >= w || y / unit >= h) {
        const std::string first =
            Db_FormatText(MsgCat_Lookup(u"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                          {characterId, x, y, map.mapNumber});
        const std::string second =
            Db_FormatText(MsgCat_Lookup(u"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"), {w - 1, h - 1});
        Ev_ShowError(true, first, second, Ev_PositionText());
        // After the error is shown, the coordinates are clamped to w-1 and h-1 and the move goes
        // on.
        x = std::min(x, w - 1);
        y = std::min(y, h - 1);
    }
    // At least 1, so an empty map header cannot cause a modulo by zero.
    const std::int64_t w2 = std::max<std::int64_t>(1, 2 * std::int64_t{w});
    const std::int64_t h2 = std::max<std::int64_t>(1, 2 * std::int64_t{h});
    // Whole tiles are doubled onto the half-tile grid and half units are kept. With w = 20, x = 5
    // and halfUnits 0, posX is 10.
    posX = ClampToInt32((x % w2) * (2 - halfUnits));
    posY = ClampToInt32((y % h2) * (2 - halfUnits));
    // Clearing the offsets and setting the drawn position onto the grid makes MoveTo a jump cut
    // with no glide.
    offsetX = 0;
    offsetY = 0;
    drawPhase = 0;
    const std::int64_t c2 = 2 * Chr_ChipSize();
    drawX = ClampToInt32(posX * c2);
    drawY = ClampToInt32(posY * c2);
}

int Game_Character::GetScreenX(bool wrap) const
{
    const MapState& map = Map_Current();
    const std::int64_t c = Chr_ChipSize();
    const std::int64_t wc = std::int64_t{map.mapData.header.width} * c;
    // The difference is converted from quarter pixels to pixels, rounding up, and C/2 is added.
    // With C = 32, drawX 192 and scroll 0, the result is 48 + 16 = 64.
    std::int64_t x = Ceil4(std::int64_t{drawX} - map.scrollX) + c / 2;
    if (map.loopX != 0 && wc > 0) {
        if (wrap)
            while (x < 0)
                x += wc;
        std::int32_t sw = 0;
        std::int32_t sh = 0;
        Ev_ScreenSize(sw, sh);
        // On a looping map, x moves back one map width once it passes the screen width plus half
        // of the map's extra width. With screen 640 and map width 1280 the limit is 960.
        if (sw + std::max<std::int64_t>(0, (wc - sw) / 2) < x)
            x -= wc;
    }
    return ClampToInt32(x + shakeOffsetX);
}

namespace {

std::int64_t ScreenLowerBound()
{
    std::int32_t row = 0;
    if (MapHooks.rowBound != nullptr && MapHooks.rowBound(row))
        return std::min<std::int64_t>(0, 4 * std::int64_t{Chr_ChipSize()} * (std::int64_t{row} + 1));
    return 0;
}

}  // namespace

int Game_Character::GetScreenY(bool wrap) const
{
    const MapState& map = Map_Current();
    const std::int64_t c = Chr_ChipSize();
    const std::int64_t hc = std::int64_t{map.mapData.header.height} * c;
    const std::int64_t b = std::llabs(std::int64_t{jumpLeft} - jumpPeak);
    const std::int64_t peak = jumpPeak;
    // The jump arc is 0 at the start and end of a jump and deepest at its middle. With peak 7 and
    // C = 32 (divisor 5), the middle gives (0-49)·3/5 = -29, which lifts the character 29 pixels.
    std::int64_t y = (b * b - peak * peak) * 3 / (160 / c) + Ceil4(std::int64_t{drawY} - map.scrollY) + c -
                     heightOffset;
    const std::int64_t h = ScreenLowerBound();
    // On a looping map, y is folded so it ends above the lower bound h and at or below h plus the
    // map height.
    if (map.loopY != 0 && hc > 0) {
        if (wrap)
            while (y < h)
                y += hc;
        if (y > hc)
            y -= hc;
        if (y <= h)
            y += hc;
    }
    return ClampToInt32(y + shakeOffsetY);
}

int Game_Character::GetScreenZ() const
{
    const MapState& map = Map_Current();
    const std::int64_t c = Chr_ChipSize();
    const std::int64_t hc = std::int64_t{map.mapData.header.height} * c;
    // Unlike GetScreenY, this value leaves out the jump arc and heightOffset and depends only on
    // the drawn row and scroll.
    std::int64_t z = c + Ceil4(std::int64_t{drawY} - map.scrollY);
    const std::int64_t h = ScreenLowerBound();
    if (map.loopY != 0 && hc > 0) {
        while (z < h)
            z += hc;
        // Folds z back by one map height when it passes the map height less the scroll in pixels;
        // here the wrap runs without a wrap flag.
        if (hc - map.scrollY / 4 < z)
            z -= hc;
        if (z <= h)
            z += hc;
        if (z > hc)
            z -= hc;
    }
    return ClampToInt32(z + shakeOffsetY);
}

// ---- chip graphic and overlays ----

void Game_Character::ResolveChipFile(const std::string& name)
{
    graphicFile = name;
    chipLayout = 0;
    auto has = [&](const char* lower, const char* upper) {
        return name.find(lower) != std::string::npos || name.find(upper) != std::string::npos;
    };
    // The matches are substrings anywhere in the name, and only all-lower and all-upper extensions
    // count. Later checks override earlier ones, so a name holding both "TX.png" and "$.png" gets
    // -1.
    if (has("T.png", "T.PNG"))
        chipLayout = 1;
    if (has("TX.png", "TX.PNG"))
        chipLayout = 2;
    if (has("$.png", "$.PNG"))
        chipLayout = -1;
}

void Game_Character::SetOverlayGraphic(const std::string& name, int layer)
{
    // The layer is clamped to 1..5, so layer 9 writes the fifth slot and layer 0 the first.
    const auto n = static_cast<std::size_t>(std::clamp(layer, 1, 5));
    if (overlays.size() < n)
        overlays.resize(n);
    overlays[n - 1] = name;
    overlaysChanged = 1;
    // Trailing empty names are removed, so clearing the top layer shrinks the list; empty names
    // below a non-empty one stay.
    while (!overlays.empty() && overlays.back().empty())
        overlays.pop_back();
}
