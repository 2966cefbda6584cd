// The per-frame input update on the real library started headless: keys and mouse
// buttons pushed as SDL events, pad 1 a virtual SDL game controller (an XInput pad to
// the layer). Each frame pumps the window messages once and runs Input_Update, as the
// scene loop does.
//
// Expected values from the rules, by hand: at 60 frames per second the repeat delay is
// 16 / 1 and the interval 5 / 1, so a held button pulses on hold frames 16, 21, 26 ...
// and a held direction (whose counter is 0 on its first frame) on frames 17, 22, 27 ...;
// at 30 frames per second delay 16 / 2 = 8 and interval 5 / 2 = 2. The recorded state
// byte is up 1, down 2, left 4, right 8, buttons 1 to 4 at 0x10 to 0x80.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "MdInput.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "VirtualPadSupport.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "interpreter/InterpreterServices.h"
#include "library/MemoryTestSupport.h"
#include "library/SdlEventTestSupport.h"
#include "map/GameSystemState.h"
#include "services/Input.h"

namespace MD_FILE_LOCAL {

using namespace sdl_event_test;

class InputUpdateTest : public memory_test::WindowFolderTest {
protected:
    void SetUp() override
    {
        WindowFolderTest::SetUp();
        savedState_.keys = SystemState.buttonKeys;
        savedState_.pads = SystemState.buttonPads;
        savedState_.delay = SystemState.keyRepeatDelay;
        savedState_.interval = SystemState.keyRepeatInterval;
        savedState_.flags = SystemState.inputFlags;
        savedState_.cursor = SystemState.mouseCursorShown;
        savedSettings_ = EngineSettings;
        SystemState.buttonKeys = {144, 145, 146};
        SystemState.buttonPads = {16, 32, 64};
        SystemState.keyRepeatDelay = 16;
        SystemState.keyRepeatInterval = 5;
        SystemState.inputFlags = {1, 1};
        SystemState.mouseCursorShown = 1;
        EngineSettings.frameUnits = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        Input = InputState{};
        Input_ClearFrameMemory();
        ReplayPlayback = false;
        ReplayEnded = false;
        Replay_Log = ReplayLog(ReplayLog::EmptyTag{});
    }

    void TearDown() override
    {
        MdLib::ShutdownLibrary();
        if (controller_ != nullptr) {
            const SDL_JoystickID instance = SDL_JoystickInstanceID(controller_);
            SDL_JoystickClose(controller_);
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == instance)
                    SDL_JoystickDetachVirtual(i);
            controller_ = nullptr;
        }
        MdLib::EnableDirectInputUse(0);
        SystemState.buttonKeys = savedState_.keys;
        SystemState.buttonPads = savedState_.pads;
        SystemState.keyRepeatDelay = savedState_.delay;
        SystemState.keyRepeatInterval = savedState_.interval;
        SystemState.inputFlags = savedState_.flags;
        SystemState.mouseCursorShown = savedState_.cursor;
        EngineSettings = savedSettings_;
        Input = InputState{};
        Input_ClearFrameMemory();
        ReplayPlayback = false;
        ReplayEnded = false;
        Replay_Log = ReplayLog(ReplayLog::EmptyTag{});
        WindowFolderTest::TearDown();
    }

    // The engine's order: DirectInput chosen, then the library started.
    void Start()
    {
        MdLib::EnableDirectInputUse(1);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
        ASSERT_EQ(MdLib::IsMainWindowActive(), 1);
    }

    // A virtual game controller as pad 1, attached before the library starts.
    void AttachPad()
    {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        const int index = input_test::AttachVirtualGameController(nullptr, nullptr);
        ASSERT_GE(index, 0) << SDL_GetError();
        controller_ = SDL_JoystickOpen(index);
        ASSERT_NE(controller_, nullptr);
    }

    // One frame: the messages pumped, then the update.
    static void Frame()
    {
        NextTickPump();
        Input_Update();
    }
    // A key goes down or up, then the update.
    static void KeyFrame(SDL_Scancode scancode, bool down)
    {
        Key(scancode, down);
        Input_Update();
    }
    static void MouseButton(Uint8 button, bool down)
    {
        SDL_Event event = {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.button = button;
        event.button.windowID = WindowId();
        Push(event);
    }
    static void Wheel(int notches)
    {
        SDL_Event event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = notches;
        event.wheel.preciseY = static_cast<float>(notches);
        event.wheel.windowID = WindowId();
        Push(event);
    }
    void PadButton(SDL_GameControllerButton button, bool down)
    {
        SDL_JoystickSetVirtualButton(controller_, button, down ? SDL_PRESSED : SDL_RELEASED);
    }

    SDL_Joystick* controller_ = nullptr;

private:
    struct SavedState {
        std::array<std::int32_t, 3> keys{};
        std::array<std::int32_t, 3> pads{};
        std::int32_t delay = 16;
        std::int32_t interval = 5;
        std::array<std::uint8_t, 2> flags{};
        std::uint8_t cursor = 1;
    } savedState_;
    EngineSettingsRecord savedSettings_;
};

TEST_F(InputUpdateTest, HeldButtonAndDirectionRepeatAfterTheDelayThenEveryInterval)
{
    Start();
    struct Case {
        int frameUnits;
        int frames;
        std::vector<int> buttonPulses;
        std::vector<int> directionRepeats;   // frames after the first whose 4-way trigger is 6
    };
    const Case cases[] = {
        {1, 28, {16, 21, 26}, {17, 22, 27}},
        {2, 13, {8, 10, 12}, {9, 11, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameUnits);
        EngineSettings.frameUnits = c.frameUnits;
        Key(SDL_SCANCODE_Z, true);
        Key(SDL_SCANCODE_RIGHT, true);
        std::vector<int> pulses;
        std::vector<int> repeats;
        for (int frame = 1; frame <= c.frames; ++frame) {
            if (frame == 1)
                Input_Update();
            else
                Frame();
            EXPECT_EQ(Input.buttonHeld[0], 1);
            EXPECT_EQ(Input.buttonHoldFrames[0], frame);
            EXPECT_EQ(Input.buttonPressed[0], frame == 1 ? 1 : 0);
            if (Input.buttonRepeat[0] != 0)
                pulses.push_back(frame);
            if (frame == 1) {
                EXPECT_EQ(Input.dir4Trigger, 6);   // newly pressed
                EXPECT_EQ(Input.dir8Trigger, 6);
                EXPECT_EQ(Input.horizontalTrigger, 6);
            } else if (Input.dir4Trigger == 6) {
                EXPECT_EQ(Input.dir8Trigger, 6);
                EXPECT_EQ(Input.horizontalTrigger, 6);
                repeats.push_back(frame);
            } else {
                EXPECT_EQ(Input.dir8Trigger, 0);
                EXPECT_EQ(Input.horizontalTrigger, 0);
            }
        }
        EXPECT_EQ(pulses, c.buttonPulses);
        EXPECT_EQ(repeats, c.directionRepeats);
        Key(SDL_SCANCODE_Z, false);
        KeyFrame(SDL_SCANCODE_RIGHT, false);
        EXPECT_EQ(Input.buttonHoldFrames[0], 0);
        EXPECT_EQ(Input.dir8, 0);
    }
}

TEST_F(InputUpdateTest, LatchesKeepTheLatestDirectionOfEachAxis)
{
    Start();
    struct Step {
        SDL_Scancode key;
        bool down;
        int dir8, dir4, vertical, horizontal, newlyPressed;
    };
    const Step steps[] = {
        {SDL_SCANCODE_UP, true, 8, 8, 8, 0, 8},
        {SDL_SCANCODE_RIGHT, true, 9, 6, 8, 6, 6},
        {SDL_SCANCODE_RIGHT, false, 8, 8, 8, 0, 0},
        // Down while up is still held takes the vertical axis and the 4-way direction.
        {SDL_SCANCODE_DOWN, true, 2, 2, 2, 0, 2},
        {SDL_SCANCODE_DOWN, false, 8, 8, 8, 0, 0},
        // Left through the numeric pad.
        {SDL_SCANCODE_KP_4, true, 7, 4, 8, 4, 4},
        {SDL_SCANCODE_UP, false, 4, 4, 0, 4, 0},
        {SDL_SCANCODE_KP_4, false, 0, 0, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(SDL_GetScancodeName(s.key));
        KeyFrame(s.key, s.down);
        EXPECT_EQ(Input.dir8, s.dir8);
        EXPECT_EQ(Input.dir4, s.dir4);
        EXPECT_EQ(Input.vertical, s.vertical);
        EXPECT_EQ(Input.horizontal, s.horizontal);
        EXPECT_EQ(Input.dirNewlyPressed, s.newlyPressed);
    }
}

TEST_F(InputUpdateTest, ButtonsFromTheirKeysAndTheEnableFlags)
{
    Start();
    struct Case {
        SDL_Scancode key;
        int button;   // 0 none
    };
    const Case cases[] = {
        {SDL_SCANCODE_Z, 1},      {SDL_SCANCODE_RETURN, 1}, {SDL_SCANCODE_SPACE, 1}, {SDL_SCANCODE_KP_ENTER, 1},
        {SDL_SCANCODE_X, 2},      {SDL_SCANCODE_ESCAPE, 2}, {SDL_SCANCODE_KP_0, 2},  {SDL_SCANCODE_INSERT, 2},
        {SDL_SCANCODE_BACKSPACE, 2}, {SDL_SCANCODE_C, 3},   {SDL_SCANCODE_LSHIFT, 3}, {SDL_SCANCODE_RSHIFT, 3},
        {SDL_SCANCODE_V, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        KeyFrame(c.key, true);
        for (int b = 1; b <= 3; ++b)
            EXPECT_EQ(Input.buttonHeld[static_cast<std::size_t>(b - 1)], b == c.button ? 1 : 0) << b;
        if (c.button != 0) {
            // Input disabled: the key no longer makes the button; forcing still does.
            Input.inputEnabled[static_cast<std::size_t>(c.button - 1)] = 0;
            Frame();
            EXPECT_EQ(Input.buttonHeld[static_cast<std::size_t>(c.button - 1)], 0);
            Input.forcedControls[static_cast<std::size_t>(c.button - 1)] = 1;
            Frame();
            EXPECT_EQ(Input.buttonHeld[static_cast<std::size_t>(c.button - 1)], 1);
            Input.inputEnabled[static_cast<std::size_t>(c.button - 1)] = 1;
        }
        KeyFrame(c.key, false);
        EXPECT_EQ(Input.buttonHeld, (std::array<std::uint8_t, 4>{}));
    }
    // The keyboard codes exchanged: X decides and Z cancels.
    SystemState.buttonKeys = {145, 144, 146};
    KeyFrame(SDL_SCANCODE_X, true);
    EXPECT_EQ(Input.buttonHeld[0], 1);
    EXPECT_EQ(Input.buttonHeld[1], 0);
    KeyFrame(SDL_SCANCODE_X, false);
}

TEST_F(InputUpdateTest, DisabledKeyIsInvisibleButAForcedKeyShowsForOneUpdate)
{
    Start();
    Input.keyEnabled[0x2C] = 0;
    KeyFrame(SDL_SCANCODE_Z, true);
    EXPECT_EQ(Input.keys[0x2C], 0);
    EXPECT_EQ(Input.rawKeys[0x2C], 1);
    EXPECT_EQ(Input.buttonHeld[0], 0);
    Input.forcedKeys[0x2C] = 1;
    Frame();
    EXPECT_EQ(Input.keys[0x2C], 1);
    EXPECT_EQ(Input.buttonHeld[0], 1);
    Frame();
    EXPECT_EQ(Input.keys[0x2C], 0);
    EXPECT_EQ(Input.buttonHeld[0], 0);
    // The forced Enter is the one that stood when the update began.
    Input.forcedKeys[0x1C] = 1;
    Frame();
    EXPECT_EQ(Input.forcedEnter, 1);
    EXPECT_EQ(Input.forcedKeys[0x1C], 0);
    Frame();
    EXPECT_EQ(Input.forcedEnter, 0);
    KeyFrame(SDL_SCANCODE_Z, false);
}

// A key pressed and let go within one frame is down at that update, in the raw keys and in
// the keys alike, and F4 is newly pressed. Here the tap arrives while the update's first
// reading pumps the messages, after enough key queries that the frame's pump reading no
// longer stands for them, and the library's millisecond clock moves on at every reading:
// a second reading of the keyboard within the update would find the key up again.
TEST_F(InputUpdateTest, ATapWithinOneFrameIsDownAtThatUpdateWhateverTheClockDoes)
{
    static DWORD now = 0;
    const auto savedClock = MdLib::WinAPIData.timeGetTimeFunc;
    Start();
    now = 100000;
    MdLib::WinAPIData.timeGetTimeFunc = [] { return ++now; };
    Frame();
    for (int query = 0; query < 20; ++query)
        MdLib::IsKeyDown(0x3E);
    constexpr int F4 = 2;   // in the function-key arrays
    for (bool down : {true, false}) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_SCANCODE_F4;
        event.key.windowID = WindowId();
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    Input_Update();
    const std::uint8_t raw = Input.rawKeys[0x3E], key = Input.keys[0x3E], pressed = Input.functionPressed[F4];
    Frame();
    const std::uint8_t after = Input.keys[0x3E];
    MdLib::WinAPIData.timeGetTimeFunc = savedClock;
    EXPECT_EQ(raw, 1);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(after, 0);
}

TEST_F(InputUpdateTest, WheelReadsZeroForTheFirstTwoUpdatesOfAnActiveWindow)
{
    Start();
    std::vector<int> wheels;
    for (int frame = 0; frame < 4; ++frame) {
        Wheel(1);
        Input_Update();
        wheels.push_back(Input.wheel);
    }
    EXPECT_EQ(wheels, (std::vector<int>{0, 0, 1, 1}));
    Input.forcedWheel = 1;
    Input.forcedWheelValue = -3;
    Frame();
    EXPECT_EQ(Input.wheel, -3);
    Frame();
    EXPECT_EQ(Input.wheel, 0);
    EXPECT_EQ(Input.forcedWheelValue, Input_NotForced);
}

TEST_F(InputUpdateTest, MousePressMustStartOnTheScreenAndStaysHeldWhenDraggedOff)
{
    Start();
    // A press that begins outside (x 700 > 640) does not count.
    Input.forcedMouseX = 700;
    Input.forcedMouseY = 10;
    MouseButton(SDL_BUTTON_LEFT, true);
    Input_Update();
    EXPECT_EQ(Input.mouseHeld[InputMouse_Left], 0);
    EXPECT_EQ(Input.unclampedMouseX, 700);
    EXPECT_EQ(Input.mouseX, 640);   // clamped
    MouseButton(SDL_BUTTON_LEFT, false);
    Input_Update();

    // A press inside, dragged outside, stays held.
    Input.forcedMouseX = 100;
    Input.forcedMouseY = 10;
    MouseButton(SDL_BUTTON_LEFT, true);
    Input_Update();
    EXPECT_EQ(Input.mouseHeld[InputMouse_Left], 1);
    EXPECT_EQ(Input.mousePressed[InputMouse_Left], 1);
    EXPECT_TRUE(Input_ConfirmOrClickJustPressed());
    Input.forcedMouseX = 700;
    Input.forcedMouseY = -20;
    Frame();
    EXPECT_EQ(Input.mouseHeld[InputMouse_Left], 1);
    EXPECT_EQ(Input.mousePressed[InputMouse_Left], 0);
    EXPECT_FALSE(Input_ConfirmOrClickJustPressed());
    EXPECT_TRUE(Input_ConfirmOrClickHeld());
    EXPECT_EQ(Input.mouseY, 0);
    EXPECT_EQ(Input.unclampedMouseY, -20);
    MouseButton(SDL_BUTTON_LEFT, false);
    Input_Update();
    EXPECT_EQ(Input.mouseHeld[InputMouse_Left], 0);
    EXPECT_FALSE(Input_ConfirmOrClickHeld());

    // Forced buttons need no device.
    Input.forcedMouse[InputMouse_Middle] = 1;
    Frame();
    EXPECT_EQ(Input.mouseHeld[InputMouse_Middle], 1);
    EXPECT_EQ(Input.mousePressed[InputMouse_Middle], 1);
}

TEST_F(InputUpdateTest, MousePositionIsHalvedInAScaledGameAndKeptWhileTheMouseIsDisabled)
{
    Start();
    EngineSettings.pixelScale = 2;
    struct Case {
        int x, y;
        int mouseX, mouseY;
        int dx, dy;
    };
    const Case cases[] = {
        {301, 101, 150, 50, 150, 50},
        {641, 481, 320, 240, 170, 190},   // clamped to 640 x 480 first
        {-9, 3, 0, 1, -320, -239},
    };
    for (const Case& c : cases) {
        Input.forcedMouseX = c.x;
        Input.forcedMouseY = c.y;
        Frame();
        EXPECT_EQ(Input.mouseX, c.mouseX) << c.x;
        EXPECT_EQ(Input.mouseY, c.mouseY) << c.y;
        EXPECT_EQ(Input.mouseDx, c.dx) << c.x;
        EXPECT_EQ(Input.mouseDy, c.dy) << c.y;
    }
    Input.mouseEnabled = 0;
    Frame();
    EXPECT_EQ(Input.mouseX, 0);
    EXPECT_EQ(Input.mouseY, 1);
    EXPECT_EQ(Input.mouseDx, 0);
    EXPECT_EQ(Input.mouseDy, 0);
}

TEST_F(InputUpdateTest, PadButtonsTriggerAndHat)
{
    AttachPad();
    Start();
    ASSERT_EQ(MdLib::IsXInputJoypad(1), 1);

    // Pad button 1 (A) is button 1's default mask; the left trigger is button 4.
    PadButton(SDL_CONTROLLER_BUTTON_A, true);
    SDL_JoystickSetVirtualAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    Frame();
    EXPECT_EQ(Input.padBits & 0x10, 0x10u);
    EXPECT_EQ(Input.padBits & 0x4000, 0x4000u);
    EXPECT_EQ(Input.buttonHeld[0], 1);
    EXPECT_EQ(Input.buttonHeld[3], 1);
    EXPECT_EQ(Input.leftTrigger, 255);
    EXPECT_EQ(Input.rightTrigger, 0);
    // A trigger's axis runs over the whole joystick range: -32768 is released.
    PadButton(SDL_CONTROLLER_BUTTON_A, false);
    SDL_JoystickSetVirtualAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    Frame();
    EXPECT_EQ(Input.buttonHeld[0], 0);
    EXPECT_EQ(Input.buttonHeld[3], 0);
    EXPECT_EQ(Input.leftTrigger, 0);

    // The pad's up and right together read as the hat at 4500: up and right held.
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Frame();
    EXPECT_EQ(Input.hatRaw, 4500);
    EXPECT_EQ(Input.dirHeld[InputDir_Up], 1);
    EXPECT_EQ(Input.dirHeld[InputDir_Right], 1);
    EXPECT_EQ(Input.dir8, 9);
    // No straight reading came first: the diagonal's 4-way value takes the first side.
    EXPECT_EQ(Input.hat4, 0);

    // With the use-hat flag clear the hat is ignored.
    SystemState.inputFlags[0] = 0;
    Frame();
    EXPECT_EQ(Input.dirHeld[InputDir_Up], 0);
    EXPECT_EQ(Input.dirHeld[InputDir_Right], 0);
    SystemState.inputFlags[0] = 1;

    // A hat that is not trusted gives nothing until it reads centred once.
    Input.hatTrusted = 0;
    Frame();
    EXPECT_EQ(Input.dirHeld[InputDir_Up], 0);
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    Frame();
    EXPECT_EQ(Input.hatRaw, -1);
    EXPECT_EQ(Input.hatTrusted, 1);
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Frame();
    EXPECT_EQ(Input.hatRaw, 9000);
    EXPECT_EQ(Input.hatCardinal, 9000);
    EXPECT_EQ(Input.dirHeld[InputDir_Right], 1);
    // From a straight right, right-and-down turns the 4-way value down.
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    Frame();
    EXPECT_EQ(Input.hatRaw, 13500);
    EXPECT_EQ(Input.hatCardinal, 9000);
    EXPECT_EQ(Input.hat4, 18000);
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    Frame();

    // The pad disabled: no bits, no hat, triggers -1.
    Input.padEnabled = 0;
    PadButton(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    EXPECT_EQ(Input.padBits, 0u);
    EXPECT_EQ(Input.buttonHeld[0], 0);
    EXPECT_EQ(Input.hatRaw, -1);
    EXPECT_EQ(Input.leftTrigger, -1);
}

TEST_F(InputUpdateTest, FramesAreRecordedAsRunsAndPlayedBack)
{
    Start();
    Replay_Log = ReplayLog();   // starts with the seed (code 250)
    // 300 unchanged frames, then 3 frames of right and button 1, then 2 of nothing.
    for (int frame = 0; frame < 300; ++frame)
        Frame();
    Key(SDL_SCANCODE_RIGHT, true);
    KeyFrame(SDL_SCANCODE_Z, true);
    Frame();
    Frame();
    Key(SDL_SCANCODE_RIGHT, false);
    KeyFrame(SDL_SCANCODE_Z, false);
    Frame();
    ReplayLog_FlushRun(Replay_Log);
    EXPECT_EQ(Replay_Log.codes, (std::vector<std::uint8_t>{250, 240, 60, 3, 2}));
    EXPECT_EQ(std::vector<std::int32_t>(Replay_Log.values.begin() + 1, Replay_Log.values.end()),
              (std::vector<std::int32_t>{0, 0, 0x18, 0}));

    // Playback: the keys pressed now are not what the game sees.
    const std::int32_t savedScene = Ev_SceneIndex();
    Ev_SetSceneIndex(0);   // the replay's end report stays silent
    ReplayPlayback = true;
    ReplayLog_StartPlayback(Replay_Log);
    KeyFrame(SDL_SCANCODE_LEFT, true);
    EXPECT_EQ(Input.dirHeld[InputDir_Left], 0);
    for (int frame = 1; frame < 300; ++frame)
        Frame();
    EXPECT_EQ(Input.dir8, 0);
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_EQ(Input.dirHeld[InputDir_Right], 1);
        EXPECT_EQ(Input.buttonHeld[0], 1);
        EXPECT_EQ(Input.dir8, 6);
    }
    Frame();
    Frame();
    EXPECT_EQ(Input.dir8, 0);
    EXPECT_FALSE(ReplayEnded);
    // Out of codes: the end is requested, and the update stands still afterwards.
    Frame();
    EXPECT_TRUE(ReplayEnded);
    Input.forcedControls[InputControl_Up] = 1;
    Frame();
    EXPECT_EQ(Input.forcedControls[InputControl_Up], 1);
    EXPECT_TRUE(Input_TakeReplayRestart());
    EXPECT_FALSE(ReplayPlayback);
    EXPECT_FALSE(ReplayEnded);
    EXPECT_FALSE(Input_TakeReplayRestart());
    Ev_SetSceneIndex(savedScene);
    KeyFrame(SDL_SCANCODE_LEFT, false);
}

TEST_F(InputUpdateTest, ReplayControlsSetTheFramePeriodAndEndThePlayback)
{
    Start();
    EXPECT_EQ(Input_ReplayFramePeriod(16), 16);   // not playing back
    ReplayPlayback = true;
    Replay_Log = ReplayLog();
    Replay_Log.codes.push_back(200);
    Replay_Log.values.push_back(0);
    ReplayLog_StartPlayback(Replay_Log);
    KeyFrame(SDL_SCANCODE_Z, true);
    EXPECT_EQ(Input.rawButton[0], 1);
    EXPECT_EQ(Input.buttonHeld[0], 0);   // the replay's
    EXPECT_EQ(Input_ReplayFramePeriod(16), 5);
    KeyFrame(SDL_SCANCODE_C, true);
    EXPECT_EQ(Input_ReplayFramePeriod(16), 1);
    Key(SDL_SCANCODE_Z, false);
    KeyFrame(SDL_SCANCODE_C, false);
    EXPECT_EQ(Input_ReplayFramePeriod(16), 16);
    EXPECT_FALSE(ReplayEnded);
    // Button 2 ends the playback.
    KeyFrame(SDL_SCANCODE_X, true);
    EXPECT_EQ(Input_ReplayFramePeriod(16), 16);
    EXPECT_TRUE(ReplayEnded);
    EXPECT_TRUE(Input_TakeReplayRestart());
    KeyFrame(SDL_SCANCODE_X, false);
}

}  // namespace
