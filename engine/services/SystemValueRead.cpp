// The system-value table and its reader. The table says where each index lives; the
// reader answers plain fields through the store's own game-system state, and the entries
// that live elsewhere or compute their answer (message window, clocks, scroll, screen
// size, window scale and mode, download progress) one by one below.

#include <cstring>
#include <ctime>

#include "MdGraphics.h"
#include "MdInput.h"
#include "Win32User.h"
#include "Windows/MdWindow.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "services/Input.h"
#include "services/KeyConfig.h"
#include "services/SoundManager.h"
#include "services/SystemValueTable.h"

namespace SysValueTable {

namespace {

#define SYSVAR_FIELD(n, k, expr) \
    t[n] = Place{Kind::k, [](GameSystemState& s) -> void* { return &(expr); }}
#define SYSVAR_ELSEWHERE(n) t[n] = Place{Kind::Elsewhere, nullptr}

void* FollowerShadow(GameSystemState& s, std::size_t k)
{
    return k < s.followerDisplay.size() ? &s.followerDisplay[k] : nullptr;
}

std::array<Place, SysVar_Count> BuildPlaces()
{
    std::array<Place, SysVar_Count> t{};
    SYSVAR_FIELD(0, Int32, s.windowValue0);          // face graphic number
    SYSVAR_FIELD(1, Int32, s.messageWindowX);
    SYSVAR_FIELD(2, Int32, s.messageWindowY);
    SYSVAR_FIELD(3, Int32, s.choiceWindowX);
    SYSVAR_FIELD(4, Int32, s.choiceWindowY);
    SYSVAR_FIELD(5, Int16, s.messageCursorOffsets[0]);  // pause cursor x
    SYSVAR_FIELD(6, Int16, s.messageCursorOffsets[1]);
    SYSVAR_FIELD(7, Int32, s.nextChoiceCursor);
    SYSVAR_FIELD(8, Int32, s.systemTextSize);        // message font size
    SYSVAR_FIELD(9, Int32, s.messageSpeed);
    SYSVAR_FIELD(10, Int32, s.messageWindowValue);   // display wait in frames
    SYSVAR_FIELD(11, Int32, s.textWait);             // picture text speed
    SYSVAR_ELSEWHERE(12);                            // message showing
    SYSVAR_ELSEWHERE(13);                            // event running
    SYSVAR_FIELD(14, Int8, s.choiceSkin);
    SYSVAR_FIELD(15, Int32, s.keyRepeatDelay);
    SYSVAR_FIELD(16, Int32, s.keyRepeatInterval);
    SYSVAR_FIELD(17, Int32, s.choiceDecideSound);
    SYSVAR_FIELD(18, Int32, s.choiceCursorSound);
    SYSVAR_FIELD(19, Int32, s.choiceCancelSound);
    SYSVAR_ELSEWHERE(20);                            // choice cursor
    SYSVAR_ELSEWHERE(21);                            // text shadow (the game's state)
    SYSVAR_ELSEWHERE(22);                            // choice cursor display mode (the game's)
    SYSVAR_ELSEWHERE(23);                            // ruby size (the game's)
    SYSVAR_FIELD(24, Int32, s.savedFlag);
    SYSVAR_FIELD(25, Int32, s.lastSaveSlot);
    SYSVAR_FIELD(26, Int32, s.choiceOffsets[0]);     // choice cursor margins
    SYSVAR_FIELD(27, Int32, s.choiceOffsets[1]);
    SYSVAR_FIELD(28, Int32, s.frameCounter);
    SYSVAR_FIELD(29, Int32, s.playTimeSeconds);
    SYSVAR_FIELD(30, Int32, s.playTimeRemainderMs);
    SYSVAR_FIELD(31, Int32, s.internalFps);
    SYSVAR_FIELD(32, Int32, s.drawFps);
    SYSVAR_FIELD(33, Int32, s.frameSkipLevel);
    SYSVAR_ELSEWHERE(35);                            // player between squares
    SYSVAR_FIELD(36, Int16, s.partyDisplay);         // player shadow number
    SYSVAR_FIELD(37, Int16, s.followerSpacing);
    SYSVAR_ELSEWHERE(39);                            // text entry result
    SYSVAR_FIELD(40, Int16, s.overlaySizes[0]);      // text entry position
    SYSVAR_FIELD(41, Int16, s.overlaySizes[1]);
    SYSVAR_FIELD(42, Int32, s.overlayMode);          // text entry font selector
    for (int n = 43; n <= 48; ++n)
        SYSVAR_ELSEWHERE(n);                         // download progress
    SYSVAR_FIELD(49, Int32, s.characterYOffset);
    SYSVAR_FIELD(50, Int32, s.routeImmediate);
    SYSVAR_ELSEWHERE(51);                            // HTTP status
    SYSVAR_FIELD(52, Int32, s.buttonKeys[0]);
    SYSVAR_FIELD(53, Int32, s.buttonKeys[1]);
    SYSVAR_FIELD(54, Int32, s.buttonKeys[2]);
    SYSVAR_ELSEWHERE(55);                            // pad codes from the masks
    SYSVAR_ELSEWHERE(56);
    SYSVAR_ELSEWHERE(57);
    SYSVAR_FIELD(59, Int32, s.fiveValues[3]);        // decide-key repeat
    SYSVAR_FIELD(60, Int32, s.fiveValues[4]);        // cancel-key repeat
    SYSVAR_FIELD(61, Int32, s.fog[0]);
    SYSVAR_FIELD(62, Int32, s.fog[1]);
    SYSVAR_FIELD(63, Int32, s.fog[2]);
    SYSVAR_FIELD(64, Int32, s.fogBlendMode);
    SYSVAR_FIELD(65, Int32, s.fogOpacity);
    SYSVAR_FIELD(66, Int32, s.panorama[0]);
    SYSVAR_FIELD(67, Int32, s.panorama[1]);
    SYSVAR_FIELD(68, Int32, s.panorama[2]);
    for (int n = 69; n <= 72; ++n)
        SYSVAR_ELSEWHERE(n);                         // cursor lock, mouse position
    SYSVAR_FIELD(73, Int32, s.windowMouse);
    SYSVAR_FIELD(74, Byte, s.mouseCursorShown);
    for (int n = 75; n <= 85; ++n)
        SYSVAR_ELSEWHERE(n);                         // clocks, screen code, drawing mode
    // The follower shadow table never shrinks below its five entries, but a place that
    // is not there is no place (reads 0, writes nothing).
    t[87] = Place{Kind::Int32, [](GameSystemState& s) -> void* { return FollowerShadow(s, 0); }};
    t[88] = Place{Kind::Int32, [](GameSystemState& s) -> void* { return FollowerShadow(s, 1); }};
    t[89] = Place{Kind::Int32, [](GameSystemState& s) -> void* { return FollowerShadow(s, 2); }};
    t[90] = Place{Kind::Int32, [](GameSystemState& s) -> void* { return FollowerShadow(s, 3); }};
    t[91] = Place{Kind::Int32, [](GameSystemState& s) -> void* { return FollowerShadow(s, 4); }};
    SYSVAR_FIELD(95, Int32, s.bgmPlayValues[0]);     // playing BGM volume
    SYSVAR_ELSEWHERE(96);                            // BGM rate (sound manager)
    SYSVAR_FIELD(97, Int32, s.bgsPlayValues[0]);
    SYSVAR_ELSEWHERE(98);
    SYSVAR_FIELD(100, Int32, s.bgmVolumePercent);    // volume corrections
    SYSVAR_FIELD(101, Int32, s.bgsVolumePercent);
    SYSVAR_FIELD(102, Int32, s.seVolumePercent);
    SYSVAR_ELSEWHERE(104);                           // scroll
    SYSVAR_ELSEWHERE(105);
    SYSVAR_ELSEWHERE(108);                           // commands this frame
    for (int n = 110; n <= 120; ++n)
        SYSVAR_ELSEWHERE(n);                         // seed, window, engine settings
    SYSVAR_FIELD(121, Int32, s.tileMode);            // tile-set image override
    SYSVAR_FIELD(122, Int32, s.smoothDrawing);       // map sampling switch
    SYSVAR_FIELD(123, Int32, s.pictureValue);
    SYSVAR_FIELD(125, Int32, s.textThickness);
    SYSVAR_FIELD(127, Int32, s.tileLayersOutOfSaves);
    SYSVAR_FIELD(129, Int32, s.moveSpeedPercentX);
    SYSVAR_FIELD(130, Int32, s.moveSpeedPercentY);
    SYSVAR_FIELD(131, Int32, s.cameraOffsetX);
    SYSVAR_FIELD(132, Int32, s.cameraOffsetY);
    SYSVAR_FIELD(134, Byte, s.inputFlags[0]);        // pad hat as directions
    SYSVAR_FIELD(135, Byte, s.inputFlags[1]);        // pad stick as directions
    SYSVAR_ELSEWHERE(137);
    SYSVAR_ELSEWHERE(138);
    SYSVAR_ELSEWHERE(143);                           // always 0
    return t;
}

#undef SYSVAR_FIELD
#undef SYSVAR_ELSEWHERE

}  // namespace

const std::array<Place, SysVar_Count>& Places()
{
    static const std::array<Place, SysVar_Count> places = BuildPlaces();
    return places;
}

std::int32_t ReadField(const Place& place, GameSystemState& state)
{
    void* p = place.field != nullptr ? place.field(state) : nullptr;
    if (p == nullptr)
        return 0;
    switch (place.kind) {
    case Kind::Int32: return *static_cast<std::int32_t*>(p);
    case Kind::Int16: return *static_cast<std::int16_t*>(p);
    case Kind::Int8: return static_cast<std::int8_t>(*static_cast<std::uint8_t*>(p));
    case Kind::Byte: return *static_cast<std::uint8_t*>(p);
    default: return 0;
    }
}

void WriteField(const Place& place, GameSystemState& state, std::int32_t value)
{
    void* p = place.field != nullptr ? place.field(state) : nullptr;
    if (p == nullptr)
        return;
    const auto bits = static_cast<std::uint32_t>(value);
    switch (place.kind) {
    case Kind::Int32: *static_cast<std::int32_t*>(p) = value; break;
    case Kind::Int16: *static_cast<std::int16_t*>(p) = static_cast<std::int16_t>(bits & 0xFFFFu); break;
    case Kind::Int8:
    case Kind::Byte: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(bits & 0xFFu); break;
    default: break;
    }
}

}  // namespace SysValueTable

namespace {

using SysValueTable::Kind;

std::int32_t GameValue16(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= BasicGameData.values.size())
        return 0;
    return BasicGameData.values[static_cast<std::size_t>(index)];
}

// 320 x 240 -> 0, 640 x 480 -> 1, 800 x 600 -> 2, anything else -1.
std::int32_t ScreenSizeCode()
{
    const std::int32_t w = GameValue16(BasicGameData_ValueGameWidth);
    const std::int32_t h = GameValue16(BasicGameData_ValueGameHeight);
    if (w == 320 && h == 240)
        return 0;
    if (w == 640 && h == 480)
        return 1;
    if (w == 800 && h == 600)
        return 2;
    return -1;
}

// 0 when the player stands on its square in both axes, else 1; the answer also becomes
// the player's between-squares flag.
std::int32_t PlayerBetweenSquares()
{
    Game_Player& player = Player_Get();
    const std::int64_t t = EngineSettings.tileSize;
    const bool onX = std::int64_t{player.drawX} - 4 * std::int64_t{player.offsetX} == std::int64_t{player.posX} * t * 2;
    const bool onY = std::int64_t{player.drawY} - 4 * std::int64_t{player.offsetY} == std::int64_t{player.posY} * t * 2;
    const std::int32_t answer = onX && onY ? 0 : 1;
    player.betweenSquares = static_cast<std::uint8_t>(answer);
    return answer;
}

// The scroll in pixels folded into one turn of the map: the remainder of a division by
// the map's size, then one turn less while above the limit.
std::int32_t FoldedScroll(std::int32_t quarterPixels, std::int32_t tiles, double visibleTiles)
{
    const std::int64_t t = EngineSettings.tileSize;
    const std::int64_t turn = std::int64_t{tiles} * t;
    std::int64_t v = quarterPixels / 4;
    if (turn <= 0)
        return static_cast<std::int32_t>(v);
    v %= turn;
    const double limit = (static_cast<double>(tiles) - visibleTiles) * static_cast<double>(t);
    while (static_cast<double>(v) > limit)
        v -= turn;
    return static_cast<std::int32_t>(v);
}

// The broken-down time now plus the clock offset: UTC with clock mode 1, else local.
// False when the time cannot be broken down.
bool ClockNow(std::tm& out, bool offset)
{
    std::int64_t seconds = SysValueLibrary.SecondsNow();
    if (offset)
        seconds += Runtime.clockOffset;
    const auto t = static_cast<std::time_t>(seconds);
    if (offset && Runtime.clockMode == 1)
        return gmtime_r(&t, &out) != nullptr;
    return localtime_r(&t, &out) != nullptr;
}

std::int32_t ClockField(std::int32_t index)
{
    std::tm tm{};
    if (!ClockNow(tm, index != 76))
        return 0;
    switch (index) {
    case 76: return tm.tm_isdst > 0 ? 1 : 0;
    case 77: return tm.tm_year + 1900;
    case 78: return tm.tm_mon + 1;
    case 79: return tm.tm_mday;
    case 80: return tm.tm_hour;
    case 81: return tm.tm_min;
    default: return tm.tm_sec;
    }
}

// Download progress without a download subsystem: nothing received, and the state and
// HTTP status -1 (0 at 48 would read "in progress").
std::int32_t DownloadValue(std::int32_t index)
{
    if (EvServices.Net_DownloadValue != nullptr)
        return EvServices.Net_DownloadValue(index);
    return index == 48 || index == 51 ? -1 : 0;
}

std::int32_t ReadElsewhere(VariableStore& store, GameSystemState& state, std::int32_t index)
{
    switch (index) {
    case 12: return EvMessageState.messageActive;
    case 13: return state.commonInterpreter.commands.IsNone() ? 0 : 1;
    case 20: return EvMessageState.currentChoiceCursor;
    case 21: return SystemState.shadowSetting;
    case 22: return SystemState.fiveValues[0];
    case 23: return SystemState.rubySize;
    case 35: return PlayerBetweenSquares();
    case 39: return Ev_TextEntryState;
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
    case 48:
    case 51: return DownloadValue(index);
    case 55:
    case 56:
    case 57: return KeyCfg_GetKeySetting(index - 55, false, &state);
    case 69: return Runtime.cursorLockAllowed;
    case 70: return Runtime.cursorLock;
    case 71: return Input.mouseX;
    case 72: return Input.mouseY;
    case 75: return Runtime.clockMode;
    case 76:
    case 77:
    case 78:
    case 79:
    case 80:
    case 81:
    case 82: return ClockField(index);
    case 83: return Runtime.clockOffset;
    case 84: return ScreenSizeCode();
    case 85: return SysValueLibrary.IsHardwareRenderingActive() == 1 ? 0 : 1;
    case 96: return Sound.bgmRate;
    case 98: return Sound.bgsRate;
    case 104: return FoldedScroll(Map_Current().scrollX, Map_GetWidth(), 10.0);
    case 105: return FoldedScroll(Map_Current().scrollY, Map_GetHeight(), 7.5);
    case 108: return Ev_CommandsThisFrame;
    case 110: return Rng_Generate(Rng_ModeGetSeed);
    case 111: return SysValueLibrary.IsMainWindowActive();
    case 112: return EngineSettings.testPlay;
    case 113:
    case 114:
    case 143: return 0;
    case 115: return BasicGameData_PlayerEditVersion;
    case 116: return EngineSettings.pixelScale > 0 ? EngineSettings.screenWidth / EngineSettings.pixelScale : 0;
    case 117: return EngineSettings.pixelScale > 0 ? EngineSettings.screenHeight / EngineSettings.pixelScale : 0;
    case 118:
        return BasicGameData.options.empty() ? 0 : static_cast<std::int8_t>(BasicGameData.options[BasicGameData_OptionTileSize]);
    case 119: return EngineSettings.pixelScale;
    case 120: return EngineSettings.restartCause;
    case 137: {
        double x = 1.0;
        SysValueLibrary.GetWindowScaleFactor(&x, nullptr);
        return static_cast<std::int32_t>((x + 0.001) * 100.0);
    }
    case 138: return EngineSettings.windowMode == 0 ? 2 : EngineSettings.maximised == 1 ? 1 : 0;
    default: (void)store; return -1;
    }
}

}  // namespace

std::int32_t SysVar_Get(VariableStore& store, std::int32_t index)
{
    GameSystemState* state = store.systemState;
    if (state == nullptr)
        return 0;
    if (index < 0 || index >= SysVar_Count)
        return -1;
    const SysValueTable::Place& place = SysValueTable::Places()[static_cast<std::size_t>(index)];
    switch (place.kind) {
    case Kind::Spare: return -1;
    case Kind::Elsewhere: return ReadElsewhere(store, *state, index);
    case Kind::Byte:
        // The show-mouse-pointer byte reads as a flag; the pad switches as stored.
        if (index == 74)
            return SysValueTable::ReadField(place, *state) != 0 ? 1 : 0;
        return SysValueTable::ReadField(place, *state);
    default: return SysValueTable::ReadField(place, *state);
    }
}
