// The system-value writer. Plain entries of the table are stored as written (in their
// field's width); the rest clamp, fill in a default, or act: key settings with their swap
// rule, sound volumes and rates, scroll limits, the mouse, the random seed, the font
// thickness, the clock, and window scale and mode through the library.

#include <algorithm>

#include "Win32User.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "data/SceneServices.h"
#include "interpreter/VariableStore.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "services/Input.h"
#include "services/KeyConfig.h"
#include "services/SoundManager.h"
#include "services/SystemValueTable.h"
#include "text/TextFont.h"

namespace {

using SysValueTable::Kind;

// The indices the writer leaves alone: read-only values and spare entries.
bool ReadOnly(std::int32_t n)
{
    switch (n) {
    case 12: case 13: case 20: case 24: case 31: case 32: case 34: case 35: case 38: case 39:
    case 43: case 44: case 45: case 46: case 47: case 49: case 50: case 51: case 58:
    case 69: case 70: case 76: case 77: case 78: case 79: case 80: case 81: case 82:
    case 84: case 85: case 86: case 92: case 93: case 94: case 99: case 103:
    case 106: case 107: case 108: case 109: case 111: case 112: case 113: case 114: case 115:
    case 116: case 117: case 118: case 119: case 121: case 124: case 126: case 128: case 133:
    case 136:
        return true;
    default:
        return false;
    }
}

std::int32_t Clamp(std::int32_t v, std::int32_t low, std::int32_t high)
{
    return v < low ? low : v > high ? high : v;
}

// a x b / 100, truncated toward zero, kept inside 32 bits.
std::int32_t Percent(std::int32_t a, std::int32_t b)
{
    const std::int64_t v = std::int64_t{a} * std::int64_t{b} / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

void StorePlain(GameSystemState& state, std::int32_t n, std::int32_t v)
{
    SysValueTable::WriteField(SysValueTable::Places()[static_cast<std::size_t>(n)], state, v);
}

// ---- sound ----

// Playing BGM (or BGS) volume: a short fade from the volume that sounds now to the new
// one with the kind's correction applied. A save's state only keeps the value.
void SetPlayingVolume(GameSystemState& state, bool bgm, std::int32_t v)
{
    (bgm ? state.bgmPlayValues : state.bgsPlayValues)[0] = v;
    if (&state != &SystemState)
        return;
    SoundManager& s = Sound;
    (bgm ? BgmVolumePercent : BgsVolumePercent) = v;
    std::int32_t& left = bgm ? s.bgmFadeLeft : s.bgsFadeLeft;
    std::int32_t& total = bgm ? s.bgmFadeTotal : s.bgsFadeTotal;
    std::int32_t& volume = bgm ? s.bgmVolume : s.bgsVolume;
    if (left < 0) {
        left = 3;
        total = 3;
    }
    (bgm ? s.bgmFadeInFrom : s.bgsFadeInFrom) = volume;
    volume = Percent(v, bgm ? SystemState.bgmVolumePercent : SystemState.bgsVolumePercent);
}

// The BGM (or BGS) volume correction. In the running game's state the sound that plays
// takes the new correction at the next update.
void SetVolumeCorrection(GameSystemState& state, bool bgm, std::int32_t v)
{
    if (&state == &SystemState) {
        SoundManager& s = Sound;
        std::int32_t& left = bgm ? s.bgmFadeLeft : s.bgsFadeLeft;
        std::int32_t& volume = bgm ? s.bgmVolume : s.bgsVolume;
        if (left < 0) {
            (bgm ? s.bgmFadeTotal : s.bgsFadeTotal) = 1;
            left = 0;
        }
        (bgm ? s.bgmFadeInFrom : s.bgsFadeInFrom) = volume;
        volume = Percent(v, bgm ? BgmVolumePercent : BgsVolumePercent);
    }
    (bgm ? state.bgmVolumePercent : state.bgsVolumePercent) = std::max(v, 0);
}

// The rate of a playing sound: its frequency scaled from the one it was loaded with.
void ApplyRate(std::int32_t handle, std::int32_t percent)
{
    if (handle == 0)
        return;
    const auto found = Sound.baseFrequency.find(handle);
    if (found == Sound.baseFrequency.end())
        return;
    SysValueLibrary.SetSoundPlaybackRate(Percent(found->second, percent), handle);
}

void SetBgmRate(std::int32_t v)
{
    Sound.bgmRate = v;
    if (Sound.curBgmIsMidi)
        Midi_SetMasterTempo(static_cast<float>(v * 0.01));
    else
        ApplyRate(Sound.curBgm, v);
}

// ---- scroll ----

// The scroll limits in pixels: a looping axis may show up to a screen beyond either
// edge, a fixed one stops at the map's edges.
void SetScroll(bool horizontal, std::int32_t v)
{
    MapState& map = Map_Current();
    const std::int64_t t = EngineSettings.tileSize;
    std::int64_t x = v;
    if (horizontal) {
        const std::int64_t w = Map_GetWidth();
        const std::int64_t low = map.loopX != 0 ? 1 - 10 * t : 0;
        const std::int64_t high = map.loopX != 0 ? (w - 10) * t : (w - 20) * t;
        x = std::max(x, low);
        x = std::min(x, high);
    } else {
        const std::int64_t h = Map_GetHeight();
        std::int64_t low = 0;
        std::int64_t high = 0;
        if (map.loopY != 0) {
            low = -static_cast<std::int64_t>(7.5 * static_cast<double>(t)) - 1;
            high = static_cast<std::int64_t>((static_cast<double>(h) - 7.5) * static_cast<double>(t) + 1.0);
        } else {
            high = (h - 15) * t + 1;
        }
        x = std::max(x, low);
        x = std::min(x, high);
    }
    const std::int64_t quarter = std::clamp<std::int64_t>(x * 4, INT32_MIN, INT32_MAX);
    (horizontal ? map.scrollX : map.scrollY) = static_cast<std::int32_t>(quarter);
}

// ---- mouse and window ----

void ShowCursorFor(std::uint8_t flag)
{
    const bool forceShow = Input.unclampedMouseY < 0 || SysValueLibrary.IsMainWindowActive() == 0;
    SysValueLibrary.ShowMouseCursor(forceShow ? 1 : (flag != 0 ? 1 : 0));
}

void SetWindowScale(std::int32_t v)
{
    std::int32_t s = std::max(v, 25);
    int fullWidth = 0;
    int fullHeight = 0;
    SysValueLibrary.FullScreenClientSize(fullWidth, fullHeight);
    if (EngineSettings.screenWidth > 0 && EngineSettings.screenHeight > 0) {
        const std::int64_t limit = std::min(std::int64_t{fullWidth} * 100 / EngineSettings.screenWidth,
                                            std::int64_t{fullHeight} * 100 / EngineSettings.screenHeight);
        s = static_cast<std::int32_t>(std::min<std::int64_t>(s, limit));
    }
    const double f = s / 100.0;
    SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_RESTORE));
    SysValueLibrary.SelectWindowStyle(7);
    SysValueLibrary.SetWindowScaleFactor(f + 0.01, -1);
    SysValueLibrary.SelectWindowStyle(7);
    SysValueLibrary.SetWindowScaleFactor(f, -1);
}

void RestoreGraphics()
{
    if (SysValueHooks.Gfx_RestoreAfterModeChange != nullptr)
        SysValueHooks.Gfx_RestoreAfterModeChange();
}

void SetWindowMode(std::int32_t v)
{
    const int previous = EngineSettings.windowMode;
    const std::uint8_t cursorFlag = SystemState.mouseCursorShown;
    switch (v) {
    case 0: {
        EngineSettings.windowMode = 1;
        double f = 1.0;
        SysValueLibrary.GetWindowScaleFactor(&f, nullptr);
        if (f <= 0.01 || previous == 0 || EngineSettings.maximised == 1)
            f = 1.0;
        SysValueLibrary.ChangeWindowMode(1);
        SysValueLibrary.ChangeDrawTarget(-2);
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_RESTORE));
        ShowCursorFor(cursorFlag);
        if (previous <= 0)
            RestoreGraphics();
        SysValueLibrary.SelectWindowStyle(7);
        SysValueLibrary.SetWindowScaleFactor(f + 0.01, -1);
        SysValueLibrary.SelectWindowStyle(7);
        SysValueLibrary.SetWindowScaleFactor(f, -1);
        int x = 0;
        int y = 0;
        SysValueLibrary.GetMainWindowOrigin(&x, &y);
        if (y < 0)
            SysValueLibrary.ResizeMainWindowClient(x, 0);
        break;
    }
    case 1:
        EngineSettings.windowMode = 1;
        SysValueLibrary.ChangeWindowMode(1);
        SysValueLibrary.ChangeDrawTarget(-2);
        SysValueLibrary.SelectWindowStyle(2);
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_MAXIMIZE));
        // The borderless maximise is the engine's own, which F11 takes back to a window;
        // one that F11 made keeps where F11 takes it.
        if (EngineSettings.ownMaximise == EngineSettingsRecord::OwnMaximise::None)
            EngineSettings.ownMaximise = EngineSettingsRecord::OwnMaximise::FromWindow;
        ShowCursorFor(cursorFlag);
        if (previous <= 0)
            RestoreGraphics();
        break;
    case 2:
        EngineSettings.windowMode = 0;
        SysValueLibrary.ChangeWindowMode(0);
        SysValueLibrary.ChangeDrawTarget(-2);
        RestoreGraphics();
        ShowCursorFor(cursorFlag);
        break;
    default:
        break;
    }
}

constexpr float SpeedFactors[3] = {1.0f, 0.5f, 0.25f};

}  // namespace

void SysVar_Set(VariableStore& store, std::int32_t n, std::int32_t v)
{
    if (n < 0 || n > SysVar_LastWritable || ReadOnly(n))
        return;
    if (n >= 52 && n <= 57) {
        // Key settings go to the store's state, or the game's when the store has none.
        GameSystemState* keys = store.systemState != nullptr ? store.systemState : &SystemState;
        if (n <= 54)
            KeyCfg_SetKey(v, n - 52, true, keys);
        else
            KeyCfg_SetKey(v, n - 55, false, keys);
        return;
    }
    if (store.systemState == nullptr)
        return;
    GameSystemState& state = *store.systemState;
    // A save's store (a value written into a save file) keeps what its own state holds;
    // whatever acts on the running game (sound, cursor, seed, clock, window, download,
    // reloads, the settings) is left out for it.
    const bool running = &state == &SystemState;
    const std::int32_t tile = EngineSettings.tileSize;
    switch (n) {
    case 1: state.messageWindowX = v == -1 ? tile / 2 : v; return;
    case 2: state.messageWindowY = v == -1 ? static_cast<std::int32_t>(tile * 9.5) : v; return;
    case 3: state.choiceWindowX = v == -1 ? tile * 10 : v; return;
    case 4: state.choiceWindowY = v == -1 ? 170 / std::max(EngineSettings.pixelScale, 1) : v; return;
    case 15:
    case 16: StorePlain(state, n, std::max(v, 1)); return;
    // The text settings belong to the running game alone.
    case 21:
        if (running)
            SystemState.shadowSetting = v;
        return;
    case 22:
        if (running)
            SystemState.fiveValues[0] = Clamp(v, 0, 3);
        return;
    case 23:
        if (running)
            SystemState.rubySize = std::max(v, 0);
        return;
    case 26:
    case 27: {
        const auto version = static_cast<std::int16_t>(BasicGameData.values.size() > BasicGameData_ValueCompatibility
                                                           ? BasicGameData.values[BasicGameData_ValueCompatibility]
                                                           : 0);
        if (version >= 230)
            StorePlain(state, n, v);
        return;
    }
    case 33: {
        state.frameSkipLevel = v;
        if (!running)
            return;
        const std::int32_t level = Clamp(v, 0, 2);
        SystemState.frameSkipLevel = level;
        EngineSettings.frameSkip = level;
        SystemState.speedFactor = SpeedFactors[level];
        return;
    }
    case 42: state.overlayMode = Clamp(v, 0, 3); return;
    case 48:
        if (running && v == -1 && SceneServices.Net_AbortDownload != nullptr)
            SceneServices.Net_AbortDownload();
        return;
    case 61:
        state.fog[0] = v;
        if (running && SysValueHooks.MapDraw_ReloadFogSettings != nullptr)
            SysValueHooks.MapDraw_ReloadFogSettings();
        return;
    case 66:
        state.panorama[0] = v;
        if (running && SysValueHooks.MapDraw_ReloadPanoramaSettings != nullptr)
            SysValueHooks.MapDraw_ReloadPanoramaSettings();
        return;
    case 71:
    case 72: {
        if (!running)
            return;
        const int scale = EngineSettings.pixelScale;
        const std::int64_t x = n == 71 ? v : Input.mouseX;
        const std::int64_t y = n == 72 ? v : Input.mouseY;
        SysValueLibrary.MoveMouseCursorTo(static_cast<int>(std::clamp<std::int64_t>(x * scale, INT32_MIN, INT32_MAX)),
                                          static_cast<int>(std::clamp<std::int64_t>(y * scale, INT32_MIN, INT32_MAX)));
        if (n == 71)
            Input.mouseX = Input.previousMouseX = v;
        else
            Input.mouseY = Input.previousMouseY = v;
        return;
    }
    case 74:
        state.mouseCursorShown = v != 0 ? 1 : 0;
        if (running)
            ShowCursorFor(state.mouseCursorShown);
        return;
    case 75:
        if (running)
            Runtime.clockMode = v;
        return;
    case 83:
        if (running)
            Runtime.clockOffset = v;
        return;
    case 95: SetPlayingVolume(state, true, v); return;
    case 96:
        if (running)
            SetBgmRate(v);
        return;
    case 97: SetPlayingVolume(state, false, v); return;
    case 98:
        if (running) {
            Sound.bgsRate = v;
            ApplyRate(Sound.curBgs, v);
        }
        return;
    case 100: SetVolumeCorrection(state, true, v); return;
    case 101: SetVolumeCorrection(state, false, v); return;
    case 104:
    case 105:
        if (running)
            SetScroll(n == 104, v);
        return;
    case 110:
        if (running)
            Rng_Generate(Rng_ModeSetSeed, v);
        return;
    case 120:
        if (running)
            EngineSettings.restartCause = Clamp(v, 0, 2);
        return;
    case 122:
    case 123:
    case 127: StorePlain(state, n, Clamp(v, 0, 1)); return;
    case 125: {
        const std::int32_t previous = state.textThickness;
        state.textThickness = Clamp(v, 1, 10);
        if (running && v != previous)
            FontCache_Clear();
        return;
    }
    case 129:
    case 130: StorePlain(state, n, Clamp(v, 0, 10000)); return;
    case 131:
    case 132: StorePlain(state, n, Clamp(v, -99999, 99999)); return;
    case 134:
    case 135: StorePlain(state, n, Clamp(v, 0, 1) == 1 ? 1 : 0); return;
    case 137:
        if (running)
            SetWindowScale(v);
        return;
    case 138:
        if (running)
            SetWindowMode(v);
        return;
    default:
        // Plain fields (their width keeps the low bits: 5, 6, 36, 37, 40, 41, 14), the
        // play-time millisecond field (30) and the follower shadows (87 to 91).
        StorePlain(state, n, v);
        return;
    }
}
