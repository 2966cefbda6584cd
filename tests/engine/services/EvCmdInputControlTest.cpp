// The automatic key input (125) and input enable (126) commands on a hand-reset input
// state. Expected values from the rules: a key code names key code - 100 held to 0..255,
// so 99 names index 0 and 400 index 255; the button bits are 0 to 2 buttons 1 to 3, 4 down,
// 5 left, 6 right, 7 up; the kind stands in bits 28 to 31.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/interpreter/InterpreterTestSupport.h"
#include "services/EvCmdInputControl.h"
#include "services/Input.h"

namespace MD_FILE_LOCAL {

using namespace InterpreterTest;

constexpr std::int32_t KindKeyboard = 1 << 28;
constexpr std::int32_t KindMouse = 2 << 28;
constexpr std::int32_t KindDevices = 1 << 28;

class EvCmdInputControlTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        EvCommands_RegisterInputControl();
        savedInput_ = Input;
        Input = InputState{};
    }
    void TearDown() override
    {
        Input = savedInput_;
        InterpreterFixture::TearDown();
    }

    // Runs one command in a common event, one frame.
    void Run(EventCommand command)
    {
        const std::int32_t k = AddCommonEvent({std::move(command)});
        RebuildStore();
        for (const auto& [id, value] : values_)
            Var_SetInt(id, value);
        EventInterpreter I;
        StartCommonEvent(I, k);
        RunFrame(I);
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> values_;

private:
    InputState savedInput_;
};

TEST_F(EvCmdInputControlTest, AutoKeyInputForcesOneKeyHeldIntoTheTable)
{
    struct Case {
        std::int32_t code;
        std::size_t index;
    };
    for (const Case c : {Case{99, 0}, Case{100, 0}, Case{144, 44}, Case{355, 255}, Case{400, 255}}) {
        Input = InputState{};
        Run(Cmd(125, {KindKeyboard, c.code}));
        for (std::size_t k = 0; k < Input.forcedKeys.size(); ++k)
            EXPECT_EQ(Input.forcedKeys[k], k == c.index ? 1 : 0) << "code " << c.code << " index " << k;
    }
    // The code read through a variable.
    Input = InputState{};
    values_ = {{NormalVariable(4), 145}};
    Run(Cmd(125, {KindKeyboard, NormalVariable(4)}));
    EXPECT_EQ(Input.forcedKeys[45], 1);
}

TEST_F(EvCmdInputControlTest, AutoKeyInputButtonsAndMouse)
{
    // Bits 0 to 7: every control; bit 3 alone forces nothing.
    Run(Cmd(125, {0xFF}));
    EXPECT_EQ(Input.forcedControls, (std::array<std::uint8_t, InputControl_Count>{1, 1, 1, 1, 1, 1, 1}));
    Input = InputState{};
    Run(Cmd(125, {0x08}));
    EXPECT_EQ(Input.forcedControls, (std::array<std::uint8_t, InputControl_Count>{}));
    // Bit 4 down, bit 7 up, bit 1 button 2.
    Run(Cmd(125, {0x92}));
    std::array<std::uint8_t, InputControl_Count> expected{};
    expected[InputControl_Button2] = 1;
    expected[InputControl_Down] = 1;
    expected[InputControl_Up] = 1;
    EXPECT_EQ(Input.forcedControls, expected);

    // Mouse: the right button, the position (30, 40).
    Input = InputState{};
    Run(Cmd(125, {KindMouse | 0x02 | 0x08, 30, 40}));
    EXPECT_EQ(Input.forcedMouse, (std::array<std::uint8_t, 3>{0, 1, 0}));
    EXPECT_EQ(Input.forcedMouseX, 30);
    EXPECT_EQ(Input.forcedMouseY, 40);
    EXPECT_EQ(Input.forcedWheel, 0);
    // Left and middle, the wheel by -3 (read from the first operand).
    Input = InputState{};
    Run(Cmd(125, {KindMouse | 0x01 | 0x04 | 0x10, -3}));
    EXPECT_EQ(Input.forcedMouse, (std::array<std::uint8_t, 3>{1, 0, 1}));
    EXPECT_EQ(Input.forcedWheel, 1);
    EXPECT_EQ(Input.forcedWheelValue, -3);
    EXPECT_EQ(Input.forcedMouseX, Input_NotForced);
}

TEST_F(EvCmdInputControlTest, InputEnableButtons)
{
    struct Case {
        std::int32_t mode;   // bits 8-9
        std::uint8_t accepted, movesPlayer;
    };
    for (const Case c : {Case{0x000, 1, 1}, Case{0x100, 1, 0}, Case{0x200, 0, 0}, Case{0x300, 0, 0}}) {
        Input = InputState{};
        // Button 1 and left.
        Run(Cmd(126, {c.mode | 0x01 | 0x20}));
        for (int control = 0; control < InputControl_Count; ++control) {
            const bool named = control == InputControl_Button1 || control == InputControl_Left;
            const auto i = static_cast<std::size_t>(control);
            EXPECT_EQ(Input.inputEnabled[i], named ? c.accepted : 1) << "mode " << c.mode << " control " << control;
            EXPECT_EQ(Input.controlEnabled[i], named ? c.movesPlayer : 1) << "mode " << c.mode << " control " << control;
        }
    }
}

TEST_F(EvCmdInputControlTest, InputEnableDevices)
{
    // A literal -1 switches every key; a variable holding -1 names key 0 only.
    Run(Cmd(126, {KindDevices | 0x100, -1}));
    for (std::uint8_t flag : Input.keyEnabled)
        EXPECT_EQ(flag, 0);
    Run(Cmd(126, {KindDevices, -1}));
    for (std::uint8_t flag : Input.keyEnabled)
        EXPECT_EQ(flag, 1);
    values_ = {{NormalVariable(2), -1}};
    Run(Cmd(126, {KindDevices | 0x100, NormalVariable(2)}));
    EXPECT_EQ(Input.keyEnabled[0], 0);
    EXPECT_EQ(Input.keyEnabled[1], 1);
    Run(Cmd(126, {KindDevices | 0x100, 144}));
    EXPECT_EQ(Input.keyEnabled[44], 0);
    EXPECT_EQ(Input.mouseEnabled, 1);

    Run(Cmd(126, {KindDevices | 0x100 | 1}));
    EXPECT_EQ(Input.mouseEnabled, 0);
    EXPECT_EQ(Input.padEnabled, 1);
    Run(Cmd(126, {KindDevices | 0x100 | 2}));
    EXPECT_EQ(Input.padEnabled, 0);
    // 3: all keys, the mouse and the pad together.
    Run(Cmd(126, {KindDevices | 3}));
    EXPECT_EQ(Input.mouseEnabled, 1);
    EXPECT_EQ(Input.padEnabled, 1);
    for (std::uint8_t flag : Input.keyEnabled)
        EXPECT_EQ(flag, 1);
    // Another kind does nothing.
    Run(Cmd(126, {(2 << 28) | 0x100 | 3}));
    EXPECT_EQ(Input.mouseEnabled, 1);
}

}  // namespace
