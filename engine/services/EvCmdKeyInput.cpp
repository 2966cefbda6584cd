// Event command 123 (key input) and its per-frame poll. Everything is read from the
// engine's input state as the frame's input update left it, so a waiting command sees
// exactly what the player and the windows see in the same frame; "newly pressed" and
// the repeat pulses stand for a press in waiting mode, the held states otherwise.

#include "services/EvCmdKeyInput.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "MdInput.h"
#include "data/EngineSettings.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "services/Input.h"
#include "services/KeyConfig.h"

namespace {

// Bits of the mode word (int 2): bit 7 waits for a press, bit 12 reads int 3 as keyInputOptions,
// bits 4-6 choose which of decide, cancel and sub count in the basic and mouse classes.
constexpr std::int32_t WaitBit = 0x80;
constexpr std::int32_t SingleKeyBit = 0x1000;
constexpr std::int32_t DecideBit = 0x10;
constexpr std::int32_t CancelBit = 0x20;
constexpr std::int32_t SubBit = 0x40;

// The key-polling values of the game-system state: whether waiting input takes the
// repeat pulse of the decide and of the cancel button (1 = on).
constexpr std::size_t DecideRepeatValue = 3;
constexpr std::size_t CancelRepeatValue = 4;

// Device class, taken from bits 8-11 of the mode word; classes 7 to 15 store 0.
enum DeviceClass : std::int32_t {
    ClassBasic = 0,
    ClassKeyboard = 1,
    ClassPad = 2,
    ClassMouse = 3,
    ClassPadAxes = 4,
    ClassHat = 5,
    ClassTouch = 6,
};

// A missing argument reads as 0.
std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

// The direction of (p, q) in tenths of a degree, 0 .. 3599; 0 for (0, 0).
std::int32_t Angle(std::int32_t p, std::int32_t q)
{
    if (p == 0 && q == 0)
        return 0;
    // Traced examples: (1, 0) gives 900, (0, 1) gives 0, (-1, 0) gives 2700, (0, -1) gives 1800;
    // turned lies in -1800..1800, so the value before % is 900..4500 and never negative.
    const double turned = std::atan2(static_cast<double>(q), -static_cast<double>(p)) / -3.1415926535 * 1800.0;
    return (2700 - static_cast<std::int32_t>(std::trunc(turned))) % 3600;
}

std::int32_t Length(std::int32_t p, std::int32_t q)
{
    const double a = p;
    const double b = q;
    // Done in doubles so large axis values cannot overflow when squared; (3, 4) gives 5.
    return static_cast<std::int32_t>(std::trunc(std::sqrt(a * a + b * b)));
}

std::int32_t MouseValue(std::int32_t sub, std::int32_t mode, bool waiting)
{
    const InputState& s = Input;
    switch (sub) {
    // Sub 0: the first of left, right and middle whose mode bit is set and which is down gives 20,
    // 21 or 22; waiting reads newly pressed, otherwise held.
    case 0: {
        const auto& state = waiting ? s.mousePressed : s.mouseHeld;
        if ((mode & DecideBit) != 0 && state[InputMouse_Left] != 0)
            return 20;
        if ((mode & CancelBit) != 0 && state[InputMouse_Right] != 0)
            return 21;
        if ((mode & SubBit) != 0 && state[InputMouse_Middle] != 0)
            return 22;
        return 0;
    }
    case 1: return s.mouseX;
    case 2: return s.mouseY;
    case 3: return s.wheel;
    default: return 0;
    }
}

std::int32_t PadAxisValue(std::int32_t sub)
{
    const InputState& s = Input;
    const std::int32_t a = s.stickX;
    const std::int32_t b = s.stickY;
    const std::int32_t c = s.rotationX;
    const std::int32_t d = s.rotationY;
    switch (sub) {
    case 1: return a;
    case 2: return b;
    case 3: return Angle(a, b);
    case 4: return Length(a, b);
    case 5: return c;
    case 6: return d;
    case 7: return Angle(c, d);
    case 8: return Length(c, d);
    // Triggers scale 0..255 to 0..1000 with integer division; 128 gives 501.
    case 9: return s.leftTrigger * 1000 / 255;
    case 10: return s.rightTrigger * 1000 / 255;
    case 11: return s.stickZ;
    default: return 0;
    }
}

std::int32_t HatValue(std::int32_t sub)
{
    const InputState& s = Input;
    const std::int32_t h = s.hatRaw;
    // -1 means the hat is centred. A diagonal counts for both neighbours: 4500 is both up and
    // right, so subs 3 to 8 report either side.
    if (h == -1)
        return 0;
    const bool up = h <= 4500 || h >= 31500;
    const bool down = h >= 13500 && h <= 22500;
    const bool left = h >= 22500 && h <= 31500;
    const bool right = h >= 4500 && h <= 13500;
    switch (sub) {
    case 1:
        switch (s.hat4) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
        }
    case 2:
        switch (h) {
        case 0: return 8;
        case 4500: return 9;
        case 9000: return 6;
        case 13500: return 3;
        case 18000: return 2;
        case 22500: return 1;
        case 27000: return 4;
        case 31500: return 7;
        default: return 0;
        }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : up ? 8 : 0;
    case 8: return left ? 4 : right ? 6 : 0;
    default: return 0;
    }
}

// A touch point's position in game pixels (the layer gives screen-image pixels), or the
// absolute value of its id; -1 for a point that does not exist.
std::int32_t TouchValue(const EventInterpreter& I, const EventCommand& command, std::int32_t sub)
{
    const std::int32_t n = Ev_ReadIntOperand(I, Arg(command, 3));
    int x = 0;
    int y = 0;
    int id = 0;
    // The point index is the operand in int 3; a negative or too-large index, or a failing query,
    // gives -1.
    if (n < 0 || n >= MdLib::GetTouchPointCount() || MdLib::GetTouchPoint(n, &x, &y, &id, nullptr, nullptr) != 0)
        return -1;
    // Held to at least 1 so the divisions cannot be by zero. Example: x 641 with scale 2 and a
    // width of 1280 gives 320, clamped to 0..640.
    const int scale = std::max(EngineSettings.pixelScale, 1);
    switch (sub) {
    case 1: return std::clamp(x / scale, 0, std::max(EngineSettings.screenWidth / scale, 0));
    case 2: return std::clamp(y / scale, 0, std::max(EngineSettings.screenHeight / scale, 0));
    // std::abs(INT32_MIN) overflows, so that id maps to INT32_MAX.
    case 3: return id == INT32_MIN ? INT32_MAX : std::abs(id);
    default: return -1;
    }
}

// Decide gives 10, cancel 11, sub 12, tried in that order; the first non-zero wins. g turns false
// while a repeat-enabled button is held, which hides the direction triggers and, for decide,
// cancel's repeat pulse.
std::int32_t BasicValue(std::int32_t sub, std::int32_t mode, bool waiting)
{
    const InputState& s = Input;
    const std::int32_t decideRepeat = SystemState.fiveValues[DecideRepeatValue];
    const std::int32_t cancelRepeat = SystemState.fiveValues[CancelRepeatValue];
    bool g = true;
    std::int32_t v = 0;
    if ((mode & DecideBit) != 0) {
        std::int32_t p = s.buttonHeld[0];
        if (waiting) {
            p = s.buttonPressed[0];
            if (decideRepeat == 1)
                p = std::max(p, s.buttonRepeat[0] & 1);
        }
        if (decideRepeat == 1 && s.buttonHeld[0] != 0)
            g = false;
        v = 10 * p;
    }
    if (v == 0 && (mode & CancelBit) != 0) {
        std::int32_t p = s.buttonHeld[1];
        if (waiting) {
            p = s.buttonPressed[1];
            if (cancelRepeat == 1 && g)
                p = std::max(p, s.buttonRepeat[1] & 1);
        }
        if (cancelRepeat == 1 && s.buttonHeld[1] != 0)
            g = false;
        v = 11 * p;
    }
    if (v == 0 && (mode & SubBit) != 0)
        v = 12 * (waiting ? s.buttonPressed[2] : s.buttonHeld[2]);
    if (v != 0)
        return v;

    auto direction = [&](int index, std::int32_t code) -> std::int32_t {
        const auto d = static_cast<std::size_t>(index);
        if (!waiting)
            return s.dirHeld[d] != 0 ? code : 0;
        // While waiting, a direction counts when newly pressed, or when held in a frame where the
        // four-way trigger fires.
        const bool pressed = s.dirPressed[d] != 0 || (s.dirHeld[d] != 0 && s.dir4Trigger != 0 && g);
        return pressed ? code : 0;
    };
    switch (sub) {
    case 1: return waiting ? (g ? s.dir4Trigger : 0) : s.dir4;
    case 2: return waiting ? (g ? s.dir8Trigger : 0) : s.dir8;
    case 3: return direction(InputDir_Up, 8);
    case 4: return direction(InputDir_Down, 2);
    case 5: return direction(InputDir_Left, 4);
    case 6: return direction(InputDir_Right, 6);
    case 7: return waiting ? (g ? s.verticalTrigger : 0) : s.vertical;
    case 8: return waiting ? (g ? s.horizontalTrigger : 0) : s.horizontal;
    default: return 0;
    }
}

void Poll(EventInterpreter& I, const EventCommand& command, bool waiting)
{
    if (Ev_LoadedThisFrame || Ev_TextEntryState == 1)
        return;
    const std::int32_t mode = Arg(command, 2);
    // Device class from bits 8-11, sub-selector from bits 0-3.
    const std::int32_t deviceClass = (mode >> 8) & 0xF;
    const std::int32_t sub = mode & 0xF;
    std::int32_t v = 0;
    switch (deviceClass) {
    case ClassBasic: v = BasicValue(sub, mode, waiting); break;
    case ClassKeyboard: v = KeyCfg_GetPressedKey(false, waiting, I.keyMemory, I.keyInputOptions); break;
    case ClassPad: v = KeyCfg_GetPressedPadButton(false, waiting, I.padMemory, I.keyInputOptions); break;
    case ClassMouse: v = MouseValue(sub, mode, waiting); break;
    case ClassPadAxes: v = PadAxisValue(sub); break;
    case ClassHat: v = HatValue(sub); break;
    case ClassTouch: v = TouchValue(I, command, sub); break;
    default: break;
    }
    // A waiting poll that sees 0 stores nothing and leaves keyInputWait set; a non-waiting poll
    // stores 0 as well.
    if (waiting && v == 0)
        return;
    // Int 1 names the variable that receives the value.
    Ev_LogIntWatch(I, Arg(command, 1), v);
    if (waiting)
        I.keyInputWait = false;
}

}  // namespace

bool Ev_PollKeyInput(EventInterpreter& I)
{
    // The driver has already moved past the waiting command.
    const std::vector<EventCommand>* list = Ev_CommandList(I);
    // Ending the wait when the index falls outside the list keeps an interpreter from waiting on a
    // command that is not there.
    const std::int32_t at = I.line - 1;
    if (list == nullptr || at < 0 || static_cast<std::size_t>(at) >= list->size()) {
        I.keyInputWait = false;
        return true;
    }
    Poll(I, (*list)[static_cast<std::size_t>(at)], true);
    return true;
}

bool EvCmd_KeyInput(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& command = *I.currentCommand;
    const std::int32_t mode = Arg(command, 2);
    // Reset on every run so options from an earlier key-input command do not carry over.
    I.keyInputOptions = 0;
    if ((mode & SingleKeyBit) != 0 && command.args.size() > 3)
        I.keyInputOptions = Ev_ReadIntOperand(I, command.args[3]);
    if ((mode & WaitBit) == 0) {
        Poll(I, command, false);
        return true;
    }
    // What is held now is remembered, so that the wait ignores it.
    I.keyInputWait = true;
    switch ((mode >> 8) & 0xF) {
    // The first argument true makes this call record the held key into keyMemory; its return value
    // is not needed.
    case ClassKeyboard: KeyCfg_GetPressedKey(true, false, I.keyMemory, 0); break;
    case ClassPad: {
        I.padMemory = 0;
        // Pad buttons start at bit 4. The lowest held one is remembered as KeyCfg_PadCodeBase + 1
        // + k, so bit 6 gives base + 3; with none held, padMemory stays 0.
        for (std::int32_t k = 0; k < 15; ++k) {
            if ((Input.padBits & (0x10u << static_cast<unsigned>(k))) != 0) {
                I.padMemory = KeyCfg_PadCodeBase + 1 + k;
                break;
            }
        }
        break;
    }
    default: break;
    }
    return true;
}

void EvCommands_RegisterKeyInput()
{
    // Both handlers are set together, since a waiting command started here is only advanced by
    // Ev_PollKeyInput.
    EvHandlers.EvCmd_KeyInput = &EvCmd_KeyInput;
    EvHandlers.Ev_PollKeyInput = &Ev_PollKeyInput;
}
