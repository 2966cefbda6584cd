// Event commands 125 and 126 on the engine's input state. A key code names keyboard key
// code - 100, held into the 256 keys of the tables, so a script's wrong code presses or
// switches an edge key rather than reaching outside them.

#include "services/EvCmdInputControl.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "services/Input.h"

namespace {

// The virtual-button bit of each control.
struct ButtonBit {
    // Bit index within the flags word (int 1) that names this control; bit 3 has no entry, so
    // setting it touches nothing.
    int bit;
    InputControl control;
};
// Both commands walk this table. A set bit presses (125) or switches (126) the control at its
// index in the InputState arrays; for example, flags 0x11 acts on button 1 and down.
constexpr std::array<ButtonBit, 7> ButtonBits{{
    {0, InputControl_Button1},
    {1, InputControl_Button2},
    {2, InputControl_Button3},
    {4, InputControl_Down},
    {5, InputControl_Left},
    {6, InputControl_Right},
    {7, InputControl_Up},
}};

// Compared with the raw operand word before it is read, so only a literal -1 in the command means
// all keys; a variable that holds -1 names a single key through KeyIndex.
constexpr std::int32_t AllKeysOperand = -1;

int KindOf(std::int32_t flags)
{
    // The shift is unsigned so a word with bit 31 set gives kinds 8 to 15 instead of a negative
    // number; both commands send those to their default cases, which do nothing.
    return static_cast<int>((static_cast<std::uint32_t>(flags) >> 28) & 15u);
}

std::size_t KeyIndex(std::int32_t keyCode)
{
    // Key code 100 is index 0. Computed in 64 bits so that INT32_MIN - 100 cannot overflow; 99
    // gives 0, 356 gives 255, 400 gives 255.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t{keyCode} - 100, 0, 255));
}

}  // namespace

// Only sets forced entries (or the forced position and wheel) and never clears any, so several of
// these commands in one frame add up.
bool EvCmd_AutoKeyInput(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t flags = EvCmd_Arg(args, 1);
    InputState& s = Input;
    switch (KindOf(flags)) {
    case 0:
        for (const ButtonBit& b : ButtonBits)
            if ((flags & (1 << b.bit)) != 0)
                s.forcedControls[static_cast<std::size_t>(b.control)] = 1;
        break;
    case 1:
        // Int 2 is an operand, read as a value or variable before being held to the key table.
        s.forcedKeys[KeyIndex(Ev_ReadIntOperand(I, EvCmd_Arg(args, 2)))] = 1;
        break;
    case 2:
        if ((flags & 1) != 0)
            s.forcedMouse[InputMouse_Left] = 1;
        if ((flags & 2) != 0)
            s.forcedMouse[InputMouse_Right] = 1;
        if ((flags & 4) != 0)
            s.forcedMouse[InputMouse_Middle] = 1;
        if ((flags & 8) != 0) {
            s.forcedMouseX = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
            s.forcedMouseY = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
        }
        if ((flags & 16) != 0) {
            s.forcedWheel = 1;
            // The wheel amount reads int 2, the same word as the x position, so a word with bits 3
            // and 4 both set gives both the same value.
            s.forcedWheelValue = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        }
        break;
    default:
        break;
    }
    return true;
}

bool EvCmd_InputEnable(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t flags = EvCmd_Arg(args, 1);
    InputState& s = Input;
    switch (KindOf(flags)) {
    case 0: {
        // Bits 8-9 as one mode: accepted is cleared for modes 2 and 3, movesPlayer for modes 1, 2
        // and 3; flags 0x101 leaves button 1 accepted but not moving the player.
        const std::uint8_t accepted = (flags & 0x200) == 0 ? 1 : 0;
        const std::uint8_t movesPlayer = (flags & 0x300) == 0 ? 1 : 0;
        for (const ButtonBit& b : ButtonBits)
            if ((flags & (1 << b.bit)) != 0) {
                s.inputEnabled[static_cast<std::size_t>(b.control)] = accepted;
                s.controlEnabled[static_cast<std::size_t>(b.control)] = movesPlayer;
            }
        break;
    }
    case 1: {
        // Bit 8 set stores 0 (disabled); clear stores 1.
        const std::uint8_t value = (flags & 0x100) == 0 ? 1 : 0;
        switch (flags & 15) {
        case 0:
            if (EvCmd_Arg(args, 2) == AllKeysOperand)
                s.keyEnabled.fill(value);
            else
                s.keyEnabled[KeyIndex(Ev_ReadIntOperand(I, EvCmd_Arg(args, 2)))] = value;
            break;
        case 1:
            s.mouseEnabled = value;
            break;
        case 2:
            s.padEnabled = value;
            break;
        case 3:
            // Sub-kind 3 switches every key, the mouse and the pad to the same value in one step.
            s.keyEnabled.fill(value);
            s.mouseEnabled = value;
            s.padEnabled = value;
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return true;
}

void EvCommands_RegisterInputControl()
{
    EvHandlers.EvCmd_AutoKeyInput = &EvCmd_AutoKeyInput;
    EvHandlers.EvCmd_InputEnable = &EvCmd_InputEnable;
}
