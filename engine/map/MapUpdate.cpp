// The current map's per-frame update and the start of its music. The update runs in a
// fixed order (command counter, event refresh, scroll, shake, zoom, events, animation
// counter) because later steps read what earlier ones set: the drawers read the scroll
// and shake of this frame, and an event that loads a saved game must stop the rest of the
// frame before it touches the replaced map.

#include "map/MapUpdate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "data/Database.h"
#include "data/EngineSettings.h"
#include "interpreter/CommonEventAutoStart.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/MapHooks.h"
#include "map/MapState.h"

bool Map_KeepAppearance = false;
MapSoundHookTable MapSoundHooks;

void MapSoundHooks_Reset()
{
    MapSoundHooks = MapSoundHookTable{};
}

namespace {

constexpr std::int32_t AnimationCounterModulus = 2400000;
// Shake durations from this value on never run out.
constexpr std::int32_t EndlessShake = 100000;
// The base step of the instant speed class is kept below this many quarter pixels.
constexpr std::int64_t InstantLimit = 2000000000;
constexpr std::int32_t InstantSpeed = 8;
// The sound command's "nothing to play" answer.
constexpr std::int32_t NothingToPlay = -10;
// The map's system-database record: type 0, its music items.
constexpr std::int32_t MapRecordType = 0;
constexpr std::int32_t ItemBgm = 1;
constexpr std::int32_t ItemBgs = 2;
constexpr std::int32_t ItemBgmCommand = 5;
constexpr std::int32_t ItemBgsCommand = 6;
constexpr std::int32_t EntryFromCommand = -3;

std::int32_t Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t TileSize()
{
    return std::max(1, EngineSettings.tileSize);
}

std::int32_t PixelScale()
{
    return std::max(1, EngineSettings.pixelScale);
}

std::int64_t BaseStep(std::int32_t speed, std::int64_t distance)
{
    const std::int64_t tile = TileSize();
    if (speed == InstantSpeed)
        return std::min(InstantLimit / (2 * tile), distance) * tile * 2;
    // 2^(s + 1) below 8, 2^s above; the exponent is kept where a double still holds the
    // product and the speed stays a 32-bit value.
    const int exponent = std::clamp(speed < InstantSpeed ? speed + 1 : speed, -40, 31);
    return static_cast<std::int64_t>(std::ldexp(1.0, exponent));
}

std::int32_t AxisSpeed(std::int64_t distance, double length, std::int64_t base)
{
    if (length <= 0.0)
        return 1;
    const double speed = std::trunc(static_cast<double>(distance) / length * static_cast<double>(base));
    if (speed < 1.0)
        return 1;
    return speed >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(speed);
}

// One axis of the scroll. forward is the direction that grows the position (6 or 2),
// backward the other (4 or 8); mapLength and screenLength in pixels.
void ScrollAxis(std::int32_t& position, std::int32_t direction, std::int32_t& remaining, std::int32_t speed,
                std::int32_t forward, std::int32_t backward, std::int64_t mapLength, std::int64_t screenLength,
                bool loops)
{
    if (remaining <= 0)
        return;
    // A speed below 1 from a damaged save would hold the request forever.
    const std::int64_t pace = std::max<std::int32_t>(1, speed);
    const std::int64_t step = std::min<std::int64_t>(pace, remaining);
    const std::int64_t length4 = mapLength * 4;
    if (direction == forward) {
        std::int64_t next = position + step;
        if (!loops)
            next = std::max<std::int64_t>(0, std::min(next, (mapLength - screenLength) * 4));
        position = Saturate(next);
    } else if (direction == backward) {
        if (loops && length4 > 0)
            position = Saturate((length4 - step + position) % length4);
        else
            position = Saturate(std::max<std::int64_t>(0, position - step));
    }
    remaining = Saturate(std::max<std::int64_t>(0, remaining - pace));
}

void ShakeAxis(MapShakeAxis& axis, std::int32_t frameStep)
{
    if (axis.framesLeft <= 0 && axis.offset == 0)
        return;
    const std::int64_t amplitude = axis.amplitude;
    const std::int64_t delta =
        static_cast<std::int64_t>(axis.speed) * amplitude * axis.direction * 64 / std::max(1, frameStep) / 10;
    const std::int64_t offset = axis.offset;
    if (axis.framesLeft > 1 || offset * (offset + delta) > 0)
        axis.offset = Saturate(offset + delta);
    else
        axis.offset = 0;
    if (axis.offset > amplitude * 128)
        axis.direction = -1;
    if (axis.offset < -amplitude * 128)
        axis.direction = 1;
    if (axis.framesLeft >= 1 && axis.framesLeft < EndlessShake)
        --axis.framesLeft;
}

void UpdateZoom(std::array<std::int32_t, Map_ZoomValueCount>& zoom)
{
    // Target focus x, start focus x, target focus y, start focus y, target zoom, start
    // zoom, duration, remaining frames, focus x, focus y, zoom.
    std::int32_t& left = zoom[7];
    if (left > 0) {
        --left;
        if (left == 0)
            zoom[5] = zoom[4];
    }
    const std::int64_t duration = zoom[6];
    // A remaining count without a duration (a damaged save) ends the move.
    const bool moving = left > 0 && duration > 0;
    auto value = [&](std::size_t target, std::size_t start) {
        if (!moving)
            return zoom[target];
        const std::int64_t to = zoom[target];
        return Saturate(to - (to - zoom[start]) * left / duration);
    };
    zoom[8] = value(0, 1);
    zoom[9] = value(2, 3);
    zoom[10] = value(4, 5);
}

std::int32_t LastEntryVolume(int kind)
{
    return MapSoundHooks.lastEntryVolume != nullptr ? MapSoundHooks.lastEntryVolume(kind) : 100;
}

// The music of one kind from the map's record: entry item, command item.
void PlayKind(std::int32_t mapNumber, int kind, std::int32_t entryItem, std::int32_t commandItem)
{
    const std::int32_t items = Db_ItemCount(SystemDatabase, MapRecordType);
    if (items <= entryItem)
        return;
    const MapSoundHookTable& hooks = MapSoundHooks;
    const std::int32_t v = Db_GetInt(SystemDatabase, MapRecordType, mapNumber, entryItem);
    std::int32_t volume = 0;
    bool playedCommand = false;
    if (v == EntryFromCommand) {
        if (items > commandItem) {
            const std::string command = Db_GetString(SystemDatabase, MapRecordType, mapNumber, commandItem);
            const std::int32_t r = hooks.execCommand != nullptr ? hooks.execCommand(kind, command) : NothingToPlay;
            // A BGS command that found nothing still plays (and so stops the old one),
            // unless the BGS already playing came from a file command.
            const bool play = kind == 0 ? r != NothingToPlay
                                        : !(SystemState.currentBgs == EntryFromCommand && r == NothingToPlay);
            if (play && hooks.play != nullptr)
                hooks.play(kind, r);
            if (r != NothingToPlay) {
                playedCommand = true;
                volume = hooks.commandVolume != nullptr ? hooks.commandVolume(kind) : 100;
                if (hooks.setLastEntryVolume != nullptr)
                    hooks.setLastEntryVolume(kind, volume);
            }
        }
    } else if (v >= -1 && hooks.play != nullptr) {
        hooks.play(kind, v);
    }
    if (!playedCommand)
        volume = LastEntryVolume(kind);
    if (hooks.applyVolume != nullptr)
        hooks.applyVolume(kind, volume);
}

}  // namespace

void Map_StartScroll(std::int32_t dx, std::int32_t dy, std::int32_t speed)
{
    Map_StartScroll(Map_Current(), dx, dy, speed);
}

void Map_StartScroll(MapState& map, std::int32_t dx, std::int32_t dy, std::int32_t speed)
{
    MapScrollRequest& request = map.scrollRequest;
    const std::int64_t ax = std::llabs(static_cast<std::int64_t>(dx));
    const std::int64_t ay = std::llabs(static_cast<std::int64_t>(dy));
    request.directionX = dx > 0 ? 6 : 4;
    request.directionY = dy > 0 ? 2 : 8;
    request.remainingX = Saturate(ax);
    request.remainingY = Saturate(ay);
    const double length = std::sqrt(static_cast<double>(ax) * static_cast<double>(ax) +
                                    static_cast<double>(ay) * static_cast<double>(ay));
    request.speedX = AxisSpeed(ax, length, BaseStep(speed, ax));
    request.speedY = AxisSpeed(ay, length, BaseStep(speed, ay));
}

void Map_UpdateShake(MapState& map)
{
    const std::int32_t frameStep = EngineSettings_FrameStep();
    ShakeAxis(map.shake[0], frameStep);
    ShakeAxis(map.shake[1], frameStep);
}

void Map_RefreshEvents()
{
    Map_RefreshEvents(Map_Current());
}

void Map_RefreshEvents(MapState& map)
{
    map.refreshRequest = 0;
    if (map.mapNumber < 0)
        return;
    // The variable store reads the current map number from the map itself. An event's
    // refresh may start an autorun page but never resizes the list.
    for (std::size_t k = 0; k < map.events.size(); ++k)
        map.events[k].Refresh(0);
    for (std::size_t k = 0; k < map.autoStart.size(); ++k)
        CommonEv_CheckAutoStart(map.autoStart[k]);
}

void Map_UpdateScroll(bool keepAppearance)
{
    Map_UpdateScroll(Map_Current(), keepAppearance);
}

void Map_UpdateScroll(MapState& map, bool keepAppearance)
{
    const bool keptBefore = Map_KeepAppearance;
    Map_KeepAppearance = keepAppearance;
    Ev_CommandsThisFrame = 0;
    if (map.refreshRequest != 0)
        Map_RefreshEvents(map);

    const std::int64_t tile = TileSize();
    const std::int64_t scale = PixelScale();
    MapScrollRequest& request = map.scrollRequest;
    ScrollAxis(map.scrollX, request.directionX, request.remainingX, request.speedX, 6, 4,
               map.mapData.header.width * tile, EngineSettings.screenWidth / scale, map.loopX != 0);
    ScrollAxis(map.scrollY, request.directionY, request.remainingY, request.speedY, 2, 8,
               map.mapData.header.height * tile, EngineSettings.screenHeight / scale, map.loopY != 0);

    Map_UpdateShake(map);
    const std::int64_t chip = SysState_ChipSize();
    map.shakeOffsetX = Saturate(chip * map.shake[0].offset / 2048);
    map.shakeOffsetY = Saturate(chip * map.shake[1].offset / 2048);

    UpdateZoom(map.zoom);

    // An event's frame may load a saved game, which replaces the map's contents: the
    // flag is checked before every event, and the list is indexed afresh each time.
    for (std::size_t k = 0; k < map.events.size(); ++k) {
        if (Ev_LoadedThisFrame) {
            Map_KeepAppearance = keptBefore;
            return;
        }
        if (MapHooks.updateEvent != nullptr)
            MapHooks.updateEvent(map.events[k]);
    }
    if (Ev_LoadedThisFrame) {
        Map_KeepAppearance = keptBefore;
        return;
    }
    map.animationCounter = (map.animationCounter + 1) % AnimationCounterModulus;
    Map_KeepAppearance = keptBefore;
}

void Map_PlayMapSounds()
{
    const MapState& map = Map_Current();
    if (map.mapNumber < 0)
        return;
    PlayKind(map.mapNumber, 0, ItemBgm, ItemBgmCommand);
    PlayKind(map.mapNumber, 1, ItemBgs, ItemBgsCommand);
}
