// The interpreter's calls into the subsystems around it, with the answers used while a
// subsystem is not present.

#include "interpreter/InterpreterServices.h"

#include "data/BasicGameData.h"
#include "data/MapData.h"

// The hook table that every Ev_ wrapper below consults; all its hooks start null.
InterpreterServiceTable EvServices;
InterpreterStandIns EvStandIns;

void Ev_ResetServices()
{
    EvServices = InterpreterServiceTable{};
    EvStandIns = InterpreterStandIns{};
}

// With no error window installed, the report is dropped and flushSaves has no effect.
void Ev_ShowError(bool flushSaves, const std::string& first, const std::string& second, const std::string& third)
{
    if (EvServices.ErrWin_Show != nullptr) {
        EvServices.ErrWin_Show(flushSaves, first, second, third);
    }
}

std::int32_t Ev_FrameUnits()
{
    if (EvServices.Engine_FrameUnits != nullptr) {
        return EvServices.Engine_FrameUnits();
    }
    return 1;
}

// With a hook present, 640 x 480 is filled in first, so a hook that writes nothing leaves those
// values. Without one, each stored value is read as signed 16-bit, so 0xFFFF becomes -1. A missing
// index reads as 0, and 0 or less falls back to 640 or 480.
void Ev_ScreenSize(std::int32_t& width, std::int32_t& height)
{
    if (EvServices.Engine_ScreenSize != nullptr) {
        width = 640;
        height = 480;
        EvServices.Engine_ScreenSize(width, height);
        return;
    }
    // The game's own size; the record's values are signed 16-bit numbers.
    const std::vector<std::uint16_t>& values = BasicGameData.values;
    auto value = [&](int index, std::int32_t fallback) {
        const std::int32_t v = static_cast<std::size_t>(index) < values.size()
                                   ? static_cast<std::int16_t>(values[static_cast<std::size_t>(index)])
                                   : 0;
        return v > 0 ? v : fallback;
    };
    width = value(BasicGameData_ValueGameWidth, 640);
    height = value(BasicGameData_ValueGameHeight, 480);
}

// Integer division truncates: 2,500 microseconds since the frame start give 2.
std::int64_t Ev_FrameElapsedMilliseconds()
{
    if (EvServices.Scene_FrameStartMicroseconds == nullptr || EvServices.Scene_NowMicroseconds == nullptr) {
        return 0;
    }
    return (EvServices.Scene_NowMicroseconds() - EvServices.Scene_FrameStartMicroseconds()) / 1000;
}

// The setter below writes to the same place this reads from, so without the hook a set value is
// read back from EvStandIns.
std::int32_t Ev_SceneIndex()
{
    if (EvServices.RtState_GetSceneIndex != nullptr) {
        return EvServices.RtState_GetSceneIndex();
    }
    return EvStandIns.sceneIndex;
}

void Ev_SetSceneIndex(std::int32_t value)
{
    if (EvServices.RtState_SetSceneIndex != nullptr) {
        EvServices.RtState_SetSceneIndex(value);
        return;
    }
    EvStandIns.sceneIndex = value;
}

// A missing runtime-state hook answers false here and in the three transition queries below:
// nothing is pending or running.
bool Ev_IsRestarted()
{
    return EvServices.RtState_IsRestarted != nullptr && EvServices.RtState_IsRestarted();
}

bool Ev_TransitionPrepared()
{
    return EvServices.RtState_TransitionPrepared != nullptr && EvServices.RtState_TransitionPrepared();
}

bool Ev_TransitionRunning()
{
    return EvServices.RtState_TransitionRunning != nullptr && EvServices.RtState_TransitionRunning();
}

bool Ev_TransitionFading()
{
    return EvServices.RtState_TransitionFading != nullptr && EvServices.RtState_TransitionFading();
}

// Without the hook, the flag lands in EvStandIns, and nothing in this file reads it back.
void Ev_SetCaptureFlag(bool value)
{
    if (EvServices.RtState_SetCaptureFlag != nullptr) {
        EvServices.RtState_SetCaptureFlag(value);
        return;
    }
    EvStandIns.captureFlag = value;
}

void Ev_SetLiveMap(bool value)
{
    if (EvServices.RtState_SetLiveMap != nullptr) {
        EvServices.RtState_SetLiveMap(value);
        return;
    }
    EvStandIns.liveMap = value;
}

bool Ev_MapChangePending()
{
    return EvServices.RtState_MapChangePending != nullptr && EvServices.RtState_MapChangePending();
}

// -1 here and from Ev_CurrentMapId below means no target or no map.
std::int32_t Ev_MapChangeTarget()
{
    return EvServices.RtState_MapChangeTarget != nullptr ? EvServices.RtState_MapChangeTarget() : -1;
}

std::int32_t Ev_CurrentMapId()
{
    return EvServices.Map_CurrentMapId != nullptr ? EvServices.Map_CurrentMapId() : -1;
}

const MapData* Ev_CurrentMapData()
{
    return EvServices.Map_CurrentMapData != nullptr ? EvServices.Map_CurrentMapData() : nullptr;
}

std::int32_t Ev_MapEventCount()
{
    return EvServices.Map_EventCount != nullptr ? EvServices.Map_EventCount() : 0;
}

// The index is checked against Ev_MapEventCount, so without a count hook the count is 0 and every
// index gives null.
Game_Character* Ev_MapEventAt(std::int32_t index)
{
    if (EvServices.Map_EventAt == nullptr || index < 0 || index >= Ev_MapEventCount()) {
        return nullptr;
    }
    return EvServices.Map_EventAt(index);
}

// Looks the ID up through the map data's event index, then goes through the bounds check of
// Ev_MapEventAt.
Game_Character* Ev_FindMapEvent(std::int32_t eventId)
{
    const MapData* map = Ev_CurrentMapData();
    if (map == nullptr) {
        return nullptr;
    }
    const int index = MapData_FindEventIndex(*map, eventId);
    if (index < 0) {
        return nullptr;
    }
    return Ev_MapEventAt(index);
}

// A null character or a missing hook counts as not moving by route.
bool Ev_IsMovingByRoute(Game_Character* character)
{
    return character != nullptr && EvServices.Character_IsMovingByRoute != nullptr &&
           EvServices.Character_IsMovingByRoute(character);
}

// Without the expander, no control code is replaced. The affixes are added only when asked for,
// and a null prefix or suffix counts as empty.
std::string Ev_ExpandText(const std::string& text, std::int32_t eventId, std::int32_t commonEventId,
                          std::int32_t mapId, bool variablesOnly, bool addAffixes, const std::string* prefix,
                          const std::string* suffix, bool leadingNumber)
{
    if (EvServices.TextCode_Expand != nullptr) {
        return EvServices.TextCode_Expand(text, eventId, commonEventId, mapId, variablesOnly, addAffixes, prefix,
                                          suffix, leadingNumber);
    }
    if (!addAffixes) {
        return text;
    }
    return (prefix != nullptr ? *prefix : std::string()) + text + (suffix != nullptr ? *suffix : std::string());
}
