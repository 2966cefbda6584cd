#pragma once

// The engine's input state: once per frame Input_Update rebuilds one record from the
// keyboard, the mouse and the first joypad, and everything in the engine that reacts to
// input reads that record and nothing else (the player, the windows, the key-input
// command, the error window, the test-play tools). On top of the raw devices it keeps
// the game's own controls: four directions with latches, an eight-way and a four-way
// direction in numeric-keypad form (8 up, 2 down, 4 left, 6 right, 7/9/1/3 diagonals, 0
// none), key repeat and four virtual buttons (1 decide, 2 cancel, 3 sub, 4 the left
// trigger).
//
// The one decision that shapes it: the directions and buttons of every frame are
// appended to the running replay log, and while a replay plays back the log supplies
// them instead of the devices, so a recorded play repeats exactly. Nothing else of the
// record is recorded; the mouse and the function keys keep their last values during a
// playback.
//
// Main thread only; no locks. The devices are read through the library's input queries.

#include <array>
#include <cstdint>

#include "MdInput.h"

// Indices of the seven controls that the automatic-key-input and input-enable commands
// address one by one (forced flags, input-enabled and control-enabled flags).
enum InputControl : int {
    InputControl_Button1 = 0,
    InputControl_Button2 = 1,
    InputControl_Button3 = 2,
    InputControl_Up = 3,
    InputControl_Down = 4,
    InputControl_Left = 5,
    InputControl_Right = 6,
    InputControl_Count = 7,
};

// Indices of the four directions in the direction flag arrays.
enum InputDirection : int {
    InputDir_Up = 0,
    InputDir_Down = 1,
    InputDir_Left = 2,
    InputDir_Right = 3,
};

// Indices of the three mouse buttons (library bits 1, 2 and 4).
enum InputMouseButton : int {
    InputMouse_Left = 0,
    InputMouse_Right = 1,
    InputMouse_Middle = 2,
};

// The function keys the overlay and the test-play tools watch, in the order of the
// function-key flag arrays: F2, F3, F4, F5, F7, F8, F9, F11, F12.
inline constexpr std::array<int, 9> Input_FunctionKeyCodes{0x3C, 0x3D, 0x3E, 0x3F, 0x41, 0x42, 0x43, 0x57, 0x58};
inline constexpr int InputFn_F9 = 6;
inline constexpr int InputFn_F11 = 7;
inline constexpr int InputFn_F12 = 8;

// The value of a forced mouse position or wheel that forces nothing.
inline constexpr std::int32_t Input_NotForced = -1000;

struct InputState {
    // ---- mouse ----
    std::array<std::uint8_t, 3> previousMouse{};   // held flags of the previous update
    std::array<std::uint8_t, 3> mouseHeld{};
    std::array<std::uint8_t, 3> mousePressed{};    // held now, not at the previous update
    std::int32_t mouseX = 0;                       // game pixels, clamped to the screen
    std::int32_t mouseY = 0;
    std::int32_t wheel = 0;                        // notches of this frame, positive away from the user
    std::int32_t mouseDx = 0;
    std::int32_t mouseDy = 0;
    std::int32_t previousMouseX = 0;
    std::int32_t previousMouseY = 0;
    // The position read or forced this frame before clamping and scaling (screen pixels;
    // y is negative above the client area).
    std::int32_t unclampedMouseX = 0;
    std::int32_t unclampedMouseY = 0;

    // ---- directions ----
    std::array<std::uint8_t, 4> dirHeld{};
    std::array<std::uint8_t, 4> dirPressed{};
    std::uint8_t latchUp = 0;
    std::uint8_t latchDown = 0;
    std::uint8_t latchLeft = 0;
    std::uint8_t latchRight = 0;
    // At most one set: the direction pressed most recently that is still held.
    std::array<std::uint8_t, 4> lastPressed{};
    std::int32_t dir8 = 0;
    std::int32_t dir4 = 0;
    std::int32_t dirNewlyPressed = 0;
    std::int32_t dir4Trigger = 0;
    std::int32_t dir8Trigger = 0;
    std::int32_t vertical = 0;      // 8, 2 or 0 from the vertical latch
    std::int32_t horizontal = 0;    // 4, 6 or 0 from the horizontal latch
    std::int32_t verticalTrigger = 0;
    std::int32_t horizontalTrigger = 0;

    // ---- buttons (index 0 .. 3 = buttons 1 .. 4) ----
    std::array<std::uint8_t, 4> rawButton{};       // the devices' view
    std::array<std::uint8_t, 4> buttonHeld{};      // the game's view (raw, or the replay)
    std::array<std::uint8_t, 4> buttonPressed{};
    std::array<std::int32_t, 2> buttonRepeat{};    // repeat pulse of buttons 1 and 2, 0 or 1
    std::array<std::int32_t, 2> buttonHoldFrames{};

    // ---- keys, by the library's key code ----
    std::array<std::uint8_t, 256> keys{};          // the game's view
    std::array<std::uint8_t, 256> rawKeys{};       // as the keyboard reports them, also while inactive
    std::array<std::uint8_t, 256> previousKeys{};
    std::uint8_t ctrlHeld = 0;
    std::uint8_t shiftHeld = 0;
    std::uint8_t ctrlPressed = 0;
    std::uint8_t shiftPressed = 0;
    std::uint8_t screenshotHeld = 0;
    std::uint8_t screenshotPressed = 0;
    std::uint8_t escapeHeld = 0;
    std::uint8_t escapePressed = 0;
    std::uint8_t windowsHeld = 0;
    std::uint8_t windowsPressed = 0;
    std::array<std::uint8_t, 9> functionHeld{};      // order of Input_FunctionKeyCodes
    std::array<std::uint8_t, 9> functionPressed{};
    std::uint8_t forcedEnter = 0;   // the forced Enter as it stood when this update began

    // ---- pad 1 ----
    std::uint32_t padBits = 0;      // library bits, + 0x4000 / 0x8000 for the triggers
    MdLib::JoypadDIState padState{};
    MdLib::JoypadXIState padXIState{};
    std::int32_t hatRaw = -1;       // hundredths of a degree clockwise from up, -1 centred
    std::int32_t hatCardinal = -1;  // the last reading that was a multiple of 9000
    std::int32_t hat4 = -1;         // the hat reduced to 0, 9000, 18000 or 27000
    std::int32_t stickX = 0;
    std::int32_t stickY = 0;
    std::int32_t stickZ = 0;
    std::int32_t rotationX = 0;
    std::int32_t rotationY = 0;
    std::int32_t leftTrigger = 0;   // 0 .. 255; -1 when pad 1 is not read or is no XInput pad
    std::int32_t rightTrigger = 0;
    std::uint8_t hatTrusted = 1;    // hat directions count only while set

    // ---- forced input: one update only ----
    std::array<std::uint8_t, InputControl_Count> forcedControls{};
    std::array<std::uint8_t, 256> forcedKeys{};
    std::array<std::uint8_t, 3> forcedMouse{};     // InputMouseButton order
    std::uint8_t forcedWheel = 0;
    std::int32_t forcedMouseX = Input_NotForced;
    std::int32_t forcedMouseY = Input_NotForced;
    std::int32_t forcedWheelValue = Input_NotForced;

    // ---- enable table ----
    std::array<std::uint8_t, 256> keyEnabled = FilledOnes<256>();
    std::array<std::uint8_t, InputControl_Count> inputEnabled = FilledOnes<InputControl_Count>();
    std::array<std::uint8_t, InputControl_Count> controlEnabled = FilledOnes<InputControl_Count>();
    std::uint8_t mouseEnabled = 1;
    std::uint8_t padEnabled = 1;

private:
    template <std::size_t N>
    static constexpr std::array<std::uint8_t, N> FilledOnes()
    {
        std::array<std::uint8_t, N> a{};
        a.fill(1);
        return a;
    }
};

// The running game's input state.
extern InputState Input;

// While set, the directions and buttons come from the replay log (Replay_Log) instead of
// the devices. Loading a save in replay mode sets it; the scene loop clears it once the
// replay has ended (Input_TakeReplayRestart).
extern bool ReplayPlayback;

// Clears the record to its start values: wheel, movement, keys, forced input, hold
// frames and repeat pulses, pad bits, latches, the screenshot and Escape flags, sticks
// and triggers 0; the forced mouse position and wheel -1000; the three hat values -1;
// every enable flag 1; hat trusted 1. The frame-to-frame memory of Input_Update is kept.
void Input_Reset();

// One frame: the devices (or the replay) become the record, as described above. Does
// nothing while a replay plays back and its end has been requested.
void Input_Update();

// ---- what the scene, the error window and the player ask ----

// The decide button or the left mouse button went down at the last update.
bool Input_ConfirmOrClickJustPressed();
// The decide button or the left mouse button is held.
bool Input_ConfirmOrClickHeld();
// F11 or F12 went down at the last update.
bool Input_FunctionKeyJustPressed();
// During replay playback, once the replay's end has been requested: switches playback
// off, clears the request and answers true. Otherwise false.
bool Input_TakeReplayRestart();
// The period of the next frame during replay playback: 5 ms while raw button 1 is held
// (1 ms with raw button 3 too), and raw button 2 requests the replay's end; otherwise,
// and outside playback, basePeriod.
int Input_ReplayFramePeriod(int basePeriod);

// Fills the scene's input entries, the error window's wait, the player's input and the
// key-input command. Start-up calls it once.
void Input_InstallServices();

// Forgets the frame-to-frame memory (previous flags, hold counters, window activity, the
// one-time dead-zone setting) as at the start of the process. For tests, which share one
// process.
void Input_ClearFrameMemory();
