// The key-input command (123) and its per-frame poll, run by the frame driver on a
// common event, reading a hand-filled input state.
//
// Expected values from the rules: the mode word holds the device class in bits 8 to 11,
// the sub-kind in bits 0 to 3, the decide, cancel and sub keys in bits 4, 5, 6 and the
// wait in bit 7. The angle of (p, q) is (2700 - trunc(atan2(q, -p) / -pi x 1800)) mod 3600:
// (0, 1000) gives 2700 - 2700 = 0 mod 3600; (1000, 0) gives 2700 + 1800 = 900;
// (0, -1000) gives 2700 - 900 = 1800. A trigger of 128 gives 128000 / 255 = 501.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "MdInput.h"
#include "MdSystem.h"
#include "engine/interpreter/InterpreterTestSupport.h"
#include "map/GameSystemState.h"
#include "services/EvCmdKeyInput.h"
#include "services/Input.h"

namespace MD_FILE_LOCAL {

using namespace InterpreterTest;

constexpr std::int32_t Target = NormalVariable(0);
constexpr std::int32_t Wait = 0x80;

class KeyInputPollTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        EvCommands_RegisterKeyInput();
        savedInput_ = Input;
        Input = InputState{};
        savedValues_ = SystemState.fiveValues;
    }
    void TearDown() override
    {
        Input = savedInput_;
        SystemState.fiveValues = savedValues_;
        InterpreterFixture::TearDown();
    }

    // Starts a common event holding one key-input command and runs its first frame.
    void StartKeyInput(std::int32_t mode, std::int32_t operand = 0)
    {
        const std::int32_t k = AddCommonEvent({Cmd(123, {Target, mode, operand})});
        RebuildStore();
        Var_SetInt(Target, -5);
        StartCommonEvent(interpreter_, k);
        RunFrame(interpreter_);
    }

    // The value stored by a non-waiting command of this mode.
    std::int32_t Query(std::int32_t mode, std::int32_t operand = 0)
    {
        StartKeyInput(mode, operand);
        return Var_GetInt(Target);
    }

    EventInterpreter interpreter_;

private:
    InputState savedInput_;
    std::array<std::int32_t, 5> savedValues_{};
};

TEST_F(KeyInputPollTest, WaitingBasicKeysEndWithTheDecideOrCancelValue)
{
    struct Case {
        int button;   // 0 decide, 1 cancel
        std::int32_t expected;
    };
    for (const Case c : {Case{0, 10}, Case{1, 11}}) {
        Input = InputState{};
        StartKeyInput(Wait | 0x30 | 1);
        EXPECT_TRUE(interpreter_.keyInputWait);
        RunFrame(interpreter_);   // nothing pressed: the wait goes on, nothing stored
        EXPECT_TRUE(interpreter_.keyInputWait);
        EXPECT_EQ(Var_GetInt(Target), -5);
        // A direction pressed in the same frame is not tested once a key value is found.
        const auto b = static_cast<std::size_t>(c.button);
        Input.buttonHeld[b] = Input.buttonPressed[b] = 1;
        Input.dir4Trigger = 6;
        RunFrame(interpreter_);
        EXPECT_FALSE(interpreter_.keyInputWait);
        EXPECT_EQ(Var_GetInt(Target), c.expected);
    }
    // Without a key the direction's trigger ends the wait.
    Input = InputState{};
    StartKeyInput(Wait | 0x30 | 1);
    Input.dir4 = Input.dir4Trigger = 4;
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Target), 4);
}

TEST_F(KeyInputPollTest, RepeatSettingsLetTheDecidePulseCountAndBlockDirections)
{
    SystemState.fiveValues[3] = 1;   // waiting input takes the decide button's repeat pulse
    StartKeyInput(Wait | 0x10 | 1);
    Input.buttonHeld[0] = 1;
    Input.buttonRepeat[0] = 1;
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Target), 10);

    // The decide button held with its repeat on: directions wait (g is 0).
    Input.buttonRepeat[0] = 0;
    StartKeyInput(Wait | 0x10 | 1);
    Input.dir4 = Input.dir4Trigger = 6;
    RunFrame(interpreter_);
    EXPECT_TRUE(interpreter_.keyInputWait);
    Input.buttonHeld[0] = 0;
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Target), 6);
}

TEST_F(KeyInputPollTest, NonWaitingQueriesStoreTheirValueAtOnce)
{
    Input.hatRaw = 13500;
    Input.hat4 = 18000;
    Input.stickX = 0;
    Input.stickY = 1000;
    Input.rotationX = 300;
    Input.rotationY = -400;
    Input.leftTrigger = 255;
    Input.rightTrigger = 128;
    Input.stickZ = -77;
    Input.mouseX = 123;
    Input.mouseY = 45;
    Input.wheel = -2;
    Input.mouseHeld[InputMouse_Right] = 1;
    Input.dir8 = 3;
    Input.dir4 = 2;
    Input.dirHeld[InputDir_Down] = 1;
    Input.dirHeld[InputDir_Right] = 1;
    Input.vertical = 2;
    Input.horizontal = 6;
    Input.buttonHeld[2] = 1;
    struct Case {
        std::int32_t mode;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0x502, 3},    {0x504, 2},    {0x503, 0},    {0x501, 2},   {0x507, 2},   {0x508, 6},
        {0x403, 0},    {0x404, 1000}, {0x407, 1432}, {0x408, 500},
        {0x409, 1000}, {0x40A, 501},  {0x40B, -77},  {0x405, 300}, {0x406, -400},
        {0x301, 123},  {0x302, 45},   {0x303, -2},   {0x300 | 0x30, 21}, {0x300 | 0x10, 0},
        {0x002, 3},    {0x001, 2},    {0x004, 2},    {0x003, 0},   {0x006, 6},   {0x007, 2},
        {0x008, 6},    {0x040 | 1, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(c.mode), c.expected) << std::hex << c.mode;
    Input.hatRaw = -1;
    EXPECT_EQ(Query(0x502), 0);
    EXPECT_EQ(Query(0x501), 0);
}

TEST_F(KeyInputPollTest, AnglesOfTheAxes)
{
    struct Case {
        std::int32_t a, b, angle;
    };
    const Case cases[] = {{0, 1000, 0}, {0, 0, 0}, {1000, 0, 900}, {0, -1000, 1800}, {-1000, 0, 2700}};
    for (const Case& c : cases) {
        Input.stickX = c.a;
        Input.stickY = c.b;
        EXPECT_EQ(Query(0x403), c.angle) << c.a << ", " << c.b;
    }
}

TEST_F(KeyInputPollTest, KeyboardAndPadRememberWhatIsHeldWhenTheWaitStarts)
{
    // Pad: buttons 3 and 5 held when the command starts.
    Input.padBits = 0x40 | 0x100;
    StartKeyInput(Wait | 0x200);
    EXPECT_EQ(interpreter_.padMemory, 303);
    RunFrame(interpreter_);   // button 3 is the remembered one
    EXPECT_TRUE(interpreter_.keyInputWait);
    Input.padBits = 0x100;
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Target), 305);

    // Keyboard: Z goes down in the frame the command starts; X after it.
    Input = InputState{};
    Input.keys[0x2C] = 1;
    StartKeyInput(Wait | 0x100);
    EXPECT_TRUE(interpreter_.keyInputWait);   // the remembered Z is not the answer
    EXPECT_EQ(Var_GetInt(Target), -5);
    Input.previousKeys = Input.keys;
    RunFrame(interpreter_);
    EXPECT_TRUE(interpreter_.keyInputWait);
    Input.keys[0x2D] = 1;
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Target), 145);

    // The single-key test: bit 12 with operand 120 asks about T alone.
    Input = InputState{};
    Input.keys[0x2D] = 1;
    EXPECT_EQ(Query(0x1100, 120), 0);
    Input.keys[0x14] = 1;
    EXPECT_EQ(Query(0x1100, 120), 120);
}

TEST_F(KeyInputPollTest, NothingHappensInTheFrameAGameWasLoadedOrWhileATextEntryShows)
{
    StartKeyInput(Wait | 0x10);
    Input.buttonHeld[0] = Input.buttonPressed[0] = 1;
    Ev_LoadedThisFrame = true;
    Ev_PollKeyInput(interpreter_);
    Ev_LoadedThisFrame = false;
    EXPECT_TRUE(interpreter_.keyInputWait);
    Ev_TextEntryState = 1;
    Ev_PollKeyInput(interpreter_);
    Ev_TextEntryState = -1;
    EXPECT_TRUE(interpreter_.keyInputWait);
    EXPECT_EQ(Var_GetInt(Target), -5);
    Ev_PollKeyInput(interpreter_);
    EXPECT_FALSE(interpreter_.keyInputWait);
    EXPECT_EQ(Var_GetInt(Target), 10);
}

TEST_F(KeyInputPollTest, MissingTouchPointStoresMinusOne)
{
    ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    EXPECT_EQ(MdLib::GetTouchPointCount(), 0);
    EXPECT_EQ(Query(0x601, 0), -1);
    EXPECT_EQ(Query(0x602, 3), -1);
    MdLib::ShutdownLibrary();
}

}  // namespace
