// The per-frame input update: the library's keyboard, mouse and pad 1 become the game's
// directions, buttons, mouse and keys, with latches, repeat and the replay. The steps run
// in a fixed order because later ones read what earlier ones left: the pad before the
// keys, the keys (with the enable table and the forced keys applied) before the
// directions and buttons, and both of those before the latches and triggers that every
// reader sees. A replay replaces only the directions and buttons; the latches, triggers
// and repeat are computed from them the same way in both modes.

#include "services/Input.h"

#include <algorithm>

#include "MdInput.h"
#include "MdWindow.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "map/GameSystemState.h"

// Rebuilt in place by Input_Update each frame. Until the first update it holds InputState's
// defaults: every enable flag 1, the hat values -1, and the forced mouse position and wheel at
// Input_NotForced.
InputState Input;
// Starts off, so the devices drive the directions and buttons and each frame is recorded.
bool ReplayPlayback = false;

namespace {

// Keys by the library's key code.
constexpr int KeyEscape = 0x01;
constexpr int KeyBackspace = 0x0E;
constexpr int KeyEnter = 0x1C;
constexpr int KeyLeftCtrl = 0x1D;
constexpr int KeyLeftShift = 0x2A;
constexpr int KeyRightShift = 0x36;
constexpr int KeySpace = 0x39;
constexpr int KeyScrollLock = 0x46;
constexpr int KeyPad8 = 0x48;
constexpr int KeyPad4 = 0x4B;
constexpr int KeyPad6 = 0x4D;
constexpr int KeyPad2 = 0x50;
constexpr int KeyPad0 = 0x52;
constexpr int KeyKanji = 0x94;
constexpr int KeyPadEnter = 0x9C;
constexpr int KeyRightCtrl = 0x9D;
constexpr int KeyPrintScreen = 0xB7;
constexpr int KeyPause = 0xC5;
constexpr int KeyUp = 0xC8;
constexpr int KeyLeft = 0xCB;
constexpr int KeyRight = 0xCD;
constexpr int KeyDown = 0xD0;
constexpr int KeyInsert = 0xD2;
constexpr int KeyLeftWindows = 0xDB;
constexpr int KeyRightWindows = 0xDC;

// ReadPad adds these to padBits when an XInput trigger reaches TriggerThreshold; rawButton[3]
// reads the left one.
constexpr std::uint32_t PadLeftTriggerBit = 0x4000;
constexpr std::uint32_t PadRightTriggerBit = 0x8000;
// A trigger reading of 10 or more counts as pressed.
constexpr int TriggerThreshold = 10;
// A stick axis at -50 or below, or 50 or above, counts as a held direction.
constexpr int StickThreshold = 50;
// Handed once to SetJoypadDeadZone by the first Input_Update; deadZoneSet guards it.
constexpr double PadDeadZone = 0.15;
// A keyboard code in the key settings is the key code + 100.
constexpr int KeyCodeBase = 100;

// What only Input_Update remembers from one update to the next; it outlives Input_Reset.
struct FrameMemory {
    // Held directions of the previous update; compared with dirHeld to find the newly pressed
    // ones.
    std::array<std::uint8_t, 4> dirHeld{};
    std::int32_t dir8 = 0;
    // Updates that the same nonzero dir8 has lasted after its first; drives the direction repeat.
    std::int32_t dirHoldCounter = 0;
    std::array<std::uint8_t, 4> buttonHeld{};
    // Held flags of the tool keys at the previous update, for their pressed edges.
    std::uint8_t ctrl = 0;
    std::uint8_t shift = 0;
    std::uint8_t screenshot = 0;
    std::uint8_t escape = 0;
    std::uint8_t windows = 0;
    std::array<std::uint8_t, 9> function{};
    // Whether the window was active at the previous update and the one before it.
    bool activeBefore1 = false;
    bool activeBefore2 = false;
    // Set after the dead zone is applied, so it is applied once per process or once per
    // Input_ClearFrameMemory.
    bool deadZoneSet = false;
};
// Input_Reset leaves this alone, so pressed edges just after a reset are still measured against
// the flags held before it.
FrameMemory Memory;

// Reads the game's view (keys), not rawKeys. Codes below 0 or above 255 answer false, so they
// never index outside the array.
bool KeyAt(const InputState& s, int code)
{
    return code >= 0 && code < 256 && s.keys[static_cast<std::size_t>(code)] != 0;
}

// The key of a key setting (key code + 100); codes outside the keyboard hold no key.
bool SettingKey(const InputState& s, std::int32_t setting)
{
    // Example: a setting of 128 reads code 28 (KeyEnter); a setting of 0 gives -100 and holds no
    // key.
    return KeyAt(s, setting - KeyCodeBase);
}

bool PadMask(const InputState& s, std::int32_t mask)
{
    return (s.padBits & static_cast<std::uint32_t>(mask)) != 0;
}

// Step 4: pad bits, the pad's states and the triggers' bits. True when the XInput state
// was read.
bool ReadPad(InputState& s, bool active)
{
    // Inactive window or disabled pad: the state is cleared and the POV is set to centred. Neither
    // the hat nor the pad bits then report anything, and the false return makes both triggers read
    // -1.
    if (!active || s.padEnabled == 0) {
        s.padState = MdLib::JoypadDIState{};
        s.padState.POV[0] = -1;
        s.padBits = 0;
        return false;
    }
    s.padBits = static_cast<std::uint32_t>(MdLib::GetJoypadButtonBits(1));
    MdLib::GetJoypadDIState(1, &s.padState);
    // GetJoypadXIState answers 0 when it read an XInput pad; only then are the trigger bits added.
    const bool xinput = MdLib::GetJoypadXIState(1, &s.padXIState) == 0;
    if (xinput) {
        if (s.padXIState.LeftTrigger >= TriggerThreshold)
            s.padBits |= PadLeftTriggerBit;
        if (s.padXIState.RightTrigger >= TriggerThreshold)
            s.padBits |= PadRightTriggerBit;
    }
    // A centred hat sets hatTrusted again; nothing in this function clears it.
    if (s.padState.POV[0] == -1)
        s.hatTrusted = 1;
    return xinput;
}

// Step 5's hat: a diagonal chooses one of its two sides from the last straight reading.
void ReadHat(InputState& s, bool active)
{
    // All three hat values go to -1, so ReadDirections sees no hat direction.
    if (!active || s.padEnabled == 0) {
        s.hatRaw = s.hatCardinal = s.hat4 = -1;
        return;
    }
    s.hatRaw = s.padState.POV[0];
    // A centred reading returns here, so hatCardinal and hat4 keep their last values.
    if (s.hatRaw < 0)
        return;
    // A straight reading (0, 9000, 18000 or 27000) becomes both the remembered side and the
    // reduced hat.
    if (s.hatRaw % 9000 == 0) {
        s.hatCardinal = s.hat4 = s.hatRaw;
        return;
    }
    // Readings that are neither straight nor a 45-degree diagonal leave hatCardinal and hat4
    // unchanged.
    if (s.hatRaw % 9000 != 4500)
        return;
    // Each diagonal gives the side it was not coming from. Example: 13500 after a straight 9000
    // gives 18000, and after 18000 gives 9000. With any other last straight reading the fallback
    // applies: 4500 gives 0, 13500 and 22500 give 18000, 31500 gives 0.
    switch (s.hatRaw) {
    case 4500: s.hat4 = s.hatCardinal == 0 ? 9000 : 0; break;
    case 13500: s.hat4 = s.hatCardinal == 9000 ? 18000 : s.hatCardinal == 18000 ? 9000 : 18000; break;
    case 22500: s.hat4 = s.hatCardinal == 18000 ? 27000 : 18000; break;
    case 31500: s.hat4 = s.hatCardinal == 27000 ? 0 : s.hatCardinal == 0 ? 27000 : 0; break;
    default: break;
    }
}

bool HatIn(int hat, int low, int high)
{
    // Both ends are inclusive, so a diagonal such as 4500 falls in two ranges and holds both Up
    // and Right.
    return hat >= low && hat <= high;
}

// Step 8. The hat ignores the input-enabled flags; the stick and the keys obey them.
void ReadDirections(InputState& s, bool active)
{
    // inputFlags[1] switches the stick on and inputFlags[0] the hat; the hat also needs
    // hatTrusted.
    const bool useStick = SystemState.inputFlags[1] != 0;
    const bool useHat = SystemState.inputFlags[0] != 0 && s.hatTrusted != 0;
    // A centred hat (-1) lies in no range.
    const int hat = s.hatRaw;
    struct Source {
        int control;
        bool stick;
        int key1;
        int key2;
        bool hat;
    };
    // The entries follow InputDir order (Up, Down, Left, Right), because d below indexes dirHeld
    // directly.
    const Source sources[4] = {
        {InputControl_Up, s.stickY <= -StickThreshold, KeyUp, KeyPad8, HatIn(hat, 0, 4500) || HatIn(hat, 31500, 36000)},
        {InputControl_Down, s.stickY >= StickThreshold, KeyDown, KeyPad2, HatIn(hat, 13500, 22500)},
        {InputControl_Left, s.stickX <= -StickThreshold, KeyLeft, KeyPad4, HatIn(hat, 22500, 31500)},
        {InputControl_Right, s.stickX >= StickThreshold, KeyRight, KeyPad6, HatIn(hat, 4500, 13500)},
    };
    for (int d = 0; d < 4; ++d) {
        const Source& src = sources[d];
        const auto control = static_cast<std::size_t>(src.control);
        // The stick and the keys need the window active and the control's inputEnabled flag. A
        // forced control holds its direction even while the window is inactive.
        const bool devices = active && s.inputEnabled[control] != 0 &&
                             ((useStick && src.stick) || KeyAt(s, src.key1) || KeyAt(s, src.key2));
        s.dirHeld[static_cast<std::size_t>(d)] =
            (s.forcedControls[control] != 0 || devices || (useHat && src.hat)) ? 1 : 0;
    }
}

// Step 9: the mouse buttons, wheel, cursor display and position.
void ReadMouse(InputState& s, bool active)
{
    // Held and pressed flags start from zero each call; previousMouse carries the last held state.
    s.mouseHeld = {};
    s.mousePressed = {};
    const bool reading = active && s.mouseEnabled != 0;
    // Starting from the last unclamped position lets an unread mouse keep its place.
    int x = s.unclampedMouseX;
    int y = s.unclampedMouseY;
    bool positioned = false;
    if (reading) {
        MdLib::GetMouseCursorPos(&x, &y);
        positioned = true;
    }
    // A forced coordinate replaces the device's, also while the window is inactive or the mouse is
    // disabled.
    if (s.forcedMouseX != Input_NotForced) {
        x = s.forcedMouseX;
        positioned = true;
    }
    if (s.forcedMouseY != Input_NotForced) {
        y = s.forcedMouseY;
        positioned = true;
    }
    const int width = EngineSettings.screenWidth;
    const int height = EngineSettings.screenHeight;
    // Both edges are inclusive: x may equal width and y may equal height.
    const bool inside = x >= 0 && x <= width && y >= 0 && y <= height;
    const int bits = reading ? MdLib::GetMouseButtonBits() : 0;
    constexpr int ButtonBits[3] = {1, 2, 4};
    for (std::size_t b = 0; b < 3; ++b) {
        // A press that begins outside the screen is ignored; a drag that leaves it stays.
        const bool device = reading && (bits & ButtonBits[b]) != 0 && (inside || s.previousMouse[b] != 0);
        // A forced button is held wherever the pointer is.
        s.mouseHeld[b] = (s.forcedMouse[b] != 0 || device) ? 1 : 0;
        s.mousePressed[b] = (s.mouseHeld[b] != 0 && s.previousMouse[b] == 0) ? 1 : 0;
    }
    // Becomes the previous state for both the press edge and the outside-press rule next update.
    s.previousMouse = s.mouseHeld;

    // A forced wheel takes forcedWheelValue as it is, in place of the device.
    if (s.forcedWheel != 0) {
        s.wheel = s.forcedWheelValue;
    } else if (reading) {
        s.wheel = MdLib::TakeMouseWheelNotches(1);
        // Turns made while the window was being activated do not count.
        if (!(Memory.activeBefore1 && Memory.activeBefore2))
            s.wheel = 0;
    } else {
        s.wheel = 0;
    }

    s.unclampedMouseX = x;
    s.unclampedMouseY = y;
    // While the game hides the cursor, the system cursor is shown when the window is inactive or
    // the pointer is at y of -2 or above the area, and hidden at y of 0 or more. At y of -1 it is
    // left as it is.
    if (SystemState.mouseCursorShown == 0) {
        const bool shown = MdLib::GetMouseCursorVisibleFlag() != 0;
        if (!active) {
            if (!shown)
                MdLib::ShowMouseCursor(1);
        } else if (y <= -2) {
            if (!shown)
                MdLib::ShowMouseCursor(1);
        } else if (y >= 0 && shown) {
            MdLib::ShowMouseCursor(0);
        }
    }
    // Clamped to the screen and then divided by the pixel scale. Example: width 640, x of 700 and
    // pixelScale 2 give 640, then mouseX 320.
    if (positioned) {
        int cx = std::clamp(x, 0, std::max(width, 0));
        int cy = std::clamp(y, 0, std::max(height, 0));
        if (EngineSettings.pixelScale >= 2) {
            cx /= EngineSettings.pixelScale;
            cy /= EngineSettings.pixelScale;
        }
        s.mouseX = cx;
        s.mouseY = cy;
    }
    // Measured against the last game position, so an update that positions nothing gives a
    // movement of 0.
    s.mouseDx = s.mouseX - s.previousMouseX;
    s.mouseDy = s.mouseY - s.previousMouseY;
    s.previousMouseX = s.mouseX;
    s.previousMouseY = s.mouseY;
}

// Step 10: the keys of the overlay and the tools.
void ReadToolKeys(InputState& s, bool active)
{
    FrameMemory& m = Memory;
    // Ctrl, Shift and the screenshot keys read keys, which pass the enable table, and need the
    // window active.
    s.ctrlHeld = (active && (KeyAt(s, KeyLeftCtrl) || KeyAt(s, KeyRightCtrl))) ? 1 : 0;
    s.shiftHeld = (active && (KeyAt(s, KeyLeftShift) || KeyAt(s, KeyRightShift))) ? 1 : 0;
    s.screenshotHeld =
        (active && (KeyAt(s, KeyPrintScreen) || KeyAt(s, KeyScrollLock) || KeyAt(s, KeyPause))) ? 1 : 0;
    // The Windows keys read rawKeys, so they count while the window is inactive and ignore the
    // enable table.
    s.windowsHeld = (s.rawKeys[KeyLeftWindows] != 0 || s.rawKeys[KeyRightWindows] != 0) ? 1 : 0;
    // Escape reads keys, which Input_Update leaves empty while the window is inactive.
    s.escapeHeld = KeyAt(s, KeyEscape) ? 1 : 0;
    // Yields 1 only on the update where held goes from 0 to 1; it also stores held as the next
    // update's previous value.
    auto pressed = [](std::uint8_t held, std::uint8_t& before) {
        const std::uint8_t result = (held != 0 && before == 0) ? 1 : 0;
        before = held;
        return result;
    };
    s.ctrlPressed = pressed(s.ctrlHeld, m.ctrl);
    s.shiftPressed = pressed(s.shiftHeld, m.shift);
    s.screenshotPressed = pressed(s.screenshotHeld, m.screenshot);
    s.windowsPressed = pressed(s.windowsHeld, m.windows);
    s.escapePressed = pressed(s.escapeHeld, m.escape);
}

// Step 11: the buttons from the devices, recorded into the replay log with the
// directions.
void ReadButtons(InputState& s, bool active)
{
    const auto& keysSet = SystemState.buttonKeys;
    const auto& pads = SystemState.buttonPads;
    // Button 1 is the decide keys, button 2 the cancel keys, button 3 Shift; each also takes its
    // pad mask and its key setting.
    const bool sources[3] = {
        PadMask(s, pads[0]) || SettingKey(s, keysSet[0]) || KeyAt(s, KeyEnter) || KeyAt(s, KeySpace) ||
            KeyAt(s, KeyPadEnter),
        PadMask(s, pads[1]) || SettingKey(s, keysSet[1]) || KeyAt(s, KeyPad0) || KeyAt(s, KeyInsert) ||
            KeyAt(s, KeyEscape) || KeyAt(s, KeyBackspace),
        PadMask(s, pads[2]) || KeyAt(s, KeyLeftShift) || KeyAt(s, KeyRightShift) || SettingKey(s, keysSet[2]),
    };
    // Indices 0 to 2 are also InputControl_Button1 to Button3. No activity check is needed here,
    // because keys and padBits are already empty while the window is inactive.
    for (std::size_t b = 0; b < 3; ++b)
        s.rawButton[b] = (s.forcedControls[b] != 0 || (s.inputEnabled[b] != 0 && sources[b])) ? 1 : 0;
    // Button 4 is only the left trigger; it has no forcing or enable flag.
    s.rawButton[3] = (active && (s.padBits & PadLeftTriggerBit) != 0) ? 1 : 0;
    s.buttonHeld = s.rawButton;

    // Bits 0 to 3 hold Up, Down, Left, Right and bits 4 to 7 buttons 1 to 4. Example: Up with
    // button 1 gives 0x11.
    std::uint8_t state = 0;
    for (int d = 0; d < 4; ++d)
        state = static_cast<std::uint8_t>(state | (s.dirHeld[static_cast<std::size_t>(d)] << d));
    for (int b = 0; b < 4; ++b)
        state = static_cast<std::uint8_t>(state | (s.rawButton[static_cast<std::size_t>(b)] << (4 + b)));
    ReplayLog_RecordFrame(Replay_Log, state);
}

// Step 11a: the raw buttons only serve the scene's replay controls; the log gives the
// directions and buttons.
void PlayBackFrame(InputState& s)
{
    const auto& keysSet = SystemState.buttonKeys;
    const auto& pads = SystemState.buttonPads;
    // These raw flags only feed Input_ReplayFramePeriod; forced controls and enable flags do not
    // apply to them.
    s.rawButton[0] = (PadMask(s, pads[0]) || SettingKey(s, keysSet[0]) || KeyAt(s, KeyEnter) || KeyAt(s, KeySpace))
                         ? 1
                         : 0;
    s.rawButton[1] = (PadMask(s, pads[1]) || SettingKey(s, keysSet[1]) || KeyAt(s, KeyPad0) ||
                      KeyAt(s, KeyInsert) || KeyAt(s, KeyKanji) || KeyAt(s, KeyEscape) || KeyAt(s, KeyBackspace))
                         ? 1
                         : 0;
    s.rawButton[2] =
        (PadMask(s, pads[2]) || KeyAt(s, KeyLeftShift) || KeyAt(s, KeyRightShift) || SettingKey(s, keysSet[2]))
            ? 1
            : 0;
    s.rawButton[3] = 0;
    std::uint8_t outputs[8] = {};
    // The eight outputs mirror the recorded byte: four directions, then four buttons.
    Replay_NextFrameInput(Replay_Log, outputs);
    for (std::size_t i = 0; i < 4; ++i) {
        s.dirHeld[i] = outputs[i];
        s.buttonHeld[i] = outputs[4 + i];
    }
}

// One axis of latches: the direction pressed most recently that is still held.
void UpdateLatch(std::uint8_t& first, std::uint8_t& second, bool firstHeld, bool firstPressed, bool secondHeld,
                 bool secondPressed)
{
    // Example: with Up held, pressing Down makes second 1 and first 0; releasing Down while Up is
    // still held makes first 1 again. If both are pressed in one update, second wins because it is
    // checked last.
    if (firstPressed) {
        first = 1;
        second = 0;
    } else if (!firstHeld) {
        first = 0;
        if (secondHeld)
            second = 1;
    }
    if (secondPressed) {
        second = 1;
        first = 0;
    } else if (!secondHeld) {
        second = 0;
        if (firstHeld)
            first = 1;
    }
}

bool RepeatPulse(std::int32_t frames, int delay, int interval)
{
    // Example: with delay 3 and interval 2, the pulses come at frames 3, 5, 7 and so on, and never
    // at frame 0.
    return frames == delay || (frames > delay && (frames - delay) % interval == 0);
}

// Step 12: newly pressed, hold frames, latches, the direction codes, repeat, function
// keys, and the forced input consumed.
void DeriveControls(InputState& s, bool active)
{
    FrameMemory& m = Memory;
    for (std::size_t b = 0; b < 4; ++b)
        s.buttonPressed[b] = (s.buttonHeld[b] != 0 && m.buttonHeld[b] == 0) ? 1 : 0;
    m.buttonHeld = s.buttonHeld;
    // Only buttons 1 and 2 count hold frames. The update of the press counts 1, and a release
    // resets the count to 0.
    for (std::size_t b = 0; b < 2; ++b)
        s.buttonHoldFrames[b] = s.buttonHeld[b] != 0 ? s.buttonHoldFrames[b] + 1 : 0;

    for (std::size_t d = 0; d < 4; ++d)
        s.dirPressed[d] = (s.dirHeld[d] != 0 && m.dirHeld[d] == 0) ? 1 : 0;
    const auto held = [&](int d) { return s.dirHeld[static_cast<std::size_t>(d)] != 0; };
    const auto pressed = [&](int d) { return s.dirPressed[static_cast<std::size_t>(d)] != 0; };
    UpdateLatch(s.latchUp, s.latchDown, held(InputDir_Up), pressed(InputDir_Up), held(InputDir_Down),
                pressed(InputDir_Down));
    UpdateLatch(s.latchLeft, s.latchRight, held(InputDir_Left), pressed(InputDir_Left), held(InputDir_Right),
                pressed(InputDir_Right));

    // Keypad form from the latches: for example, latchUp with latchRight gives 9, and no latch
    // gives 0.
    if (s.latchUp != 0)
        s.dir8 = s.latchLeft != 0 ? 7 : s.latchRight != 0 ? 9 : 8;
    else if (s.latchDown != 0)
        s.dir8 = s.latchLeft != 0 ? 1 : s.latchRight != 0 ? 3 : 2;
    else
        s.dir8 = s.latchLeft != 0 ? 4 : s.latchRight != 0 ? 6 : 0;
    s.vertical = s.latchUp != 0 ? 8 : s.latchDown != 0 ? 2 : 0;
    s.horizontal = s.latchLeft != 0 ? 4 : s.latchRight != 0 ? 6 : 0;
    // A new or changed direction restarts the count at 0, and the count is 0 again while nothing
    // is held.
    m.dirHoldCounter = (s.dir8 != 0 && s.dir8 == m.dir8) ? m.dirHoldCounter + 1 : 0;

    // When the last-pressed direction is released, the first still-held one of the others
    // takes its place, in this order.
    constexpr int Fallback[4][3] = {{InputDir_Down, InputDir_Left, InputDir_Right},
                                    {InputDir_Up, InputDir_Left, InputDir_Right},
                                    {InputDir_Right, InputDir_Up, InputDir_Down},
                                    {InputDir_Left, InputDir_Up, InputDir_Down}};
    // Runs in Up, Down, Left, Right order. If two directions are pressed in one update, the later
    // one keeps lastPressed, because each press clears the others.
    for (int d = 0; d < 4; ++d) {
        if (pressed(d)) {
            s.lastPressed = {};
            s.lastPressed[static_cast<std::size_t>(d)] = 1;
        } else if (!held(d)) {
            s.lastPressed[static_cast<std::size_t>(d)] = 0;
            const bool anySet = s.lastPressed[0] != 0 || s.lastPressed[1] != 0 || s.lastPressed[2] != 0 ||
                                s.lastPressed[3] != 0;
            if (!anySet) {
                for (int other : Fallback[d]) {
                    if (held(other)) {
                        s.lastPressed[static_cast<std::size_t>(other)] = 1;
                        break;
                    }
                }
            }
        }
    }
    constexpr int Codes[4] = {8, 2, 4, 6};
    s.dir4 = 0;
    for (std::size_t d = 0; d < 4; ++d) {
        if (s.lastPressed[d] != 0) {
            s.dir4 = Codes[d];
            break;
        }
    }
    s.dirNewlyPressed = 0;
    // If several directions are pressed at once, the last in index order gives the code.
    for (std::size_t d = 0; d < 4; ++d)
        if (s.dirPressed[d] != 0)
            s.dirNewlyPressed = Codes[d];
    s.dir4Trigger = s.dirNewlyPressed;
    // Fires on any change of dir8, so changing to 0 yields 0.
    s.dir8Trigger = s.dir8 != m.dir8 ? s.dir8 : 0;
    // Fires only when the latched direction itself went down this update, not when the latch fell
    // back to a held key.
    s.verticalTrigger = ((s.vertical == 8 && pressed(InputDir_Up)) || (s.vertical == 2 && pressed(InputDir_Down)))
                            ? s.vertical
                            : 0;
    s.horizontalTrigger =
        ((s.horizontal == 4 && pressed(InputDir_Left)) || (s.horizontal == 6 && pressed(InputDir_Right)))
            ? s.horizontal
            : 0;

    // The repeat settings are divided by the frame step, with a minimum of 1 frame each. Example:
    // a delay of 400 with a step of 16 gives 25 frames; an interval of 100 gives 6.
    const int period = EngineSettings_FrameStep();
    const int delay = std::max(SystemState.keyRepeatDelay / period, 1);
    const int interval = std::max(SystemState.keyRepeatInterval / period, 1);
    for (std::size_t b = 0; b < 2; ++b)
        s.buttonRepeat[b] = RepeatPulse(s.buttonHoldFrames[b], delay, interval) ? 1 : 0;
    // The hold counter is 0 on the first frame of a direction, so with a delay of 25 the first
    // repeat comes 25 updates later. Each pulse re-issues all four triggers.
    if (RepeatPulse(m.dirHoldCounter, delay, interval)) {
        s.dir4Trigger = s.dir4;
        s.dir8Trigger = s.dir8;
        s.verticalTrigger = s.vertical;
        s.horizontalTrigger = s.horizontal;
    }
    // Stored only after the triggers, because they compare with the previous update's dir8.
    m.dirHeld = s.dirHeld;
    m.dir8 = s.dir8;

    // Function keys go through keys, so the enable table and forced keys apply, and they need the
    // window active.
    for (std::size_t k = 0; k < Input_FunctionKeyCodes.size(); ++k) {
        s.functionHeld[k] = (active && KeyAt(s, Input_FunctionKeyCodes[k])) ? 1 : 0;
        s.functionPressed[k] = (s.functionHeld[k] != 0 && m.function[k] == 0) ? 1 : 0;
        m.function[k] = s.functionHeld[k];
    }

    // Forced input lasts one update: whatever forces it must set it again before every update.
    s.forcedControls = {};
    s.forcedKeys = {};
    s.forcedMouse = {};
    s.forcedWheel = 0;
    s.forcedMouseX = Input_NotForced;
    s.forcedMouseY = Input_NotForced;
    s.forcedWheelValue = Input_NotForced;
}

}  // namespace

// Clears only the record. FrameMemory, the mouse held flags, the positions and the direction state
// stay as they were.
void Input_Reset()
{
    InputState& s = Input;
    s.wheel = 0;
    s.mouseDx = s.mouseDy = 0;
    s.previousMouseX = s.previousMouseY = 0;
    s.keys = {};
    s.previousKeys = {};
    s.forcedKeys = {};
    s.forcedControls = {};
    s.forcedMouse = {};
    s.forcedWheel = 0;
    s.buttonHoldFrames = {};
    s.buttonRepeat = {};
    s.padBits = 0;
    s.latchUp = s.latchDown = s.latchLeft = s.latchRight = 0;
    s.screenshotHeld = s.screenshotPressed = 0;
    s.escapeHeld = s.escapePressed = 0;
    s.stickX = s.stickY = s.stickZ = s.rotationX = s.rotationY = 0;
    s.leftTrigger = s.rightTrigger = 0;
    s.forcedMouseX = s.forcedMouseY = s.forcedWheelValue = Input_NotForced;
    s.hatRaw = s.hatCardinal = s.hat4 = -1;
    s.keyEnabled.fill(1);
    s.inputEnabled.fill(1);
    s.controlEnabled.fill(1);
    s.mouseEnabled = 1;
    s.padEnabled = 1;
    s.hatTrusted = 1;
}

// The steps depend on one another: the pad is read before the sticks and hat, the keys are merged
// before any reader, and DeriveControls runs last.
void Input_Update()
{
    // Once a playback's end is requested, the record keeps its last values, pressed flags
    // included, until Input_TakeReplayRestart.
    if (ReplayPlayback && ReplayEnded)
        return;
    InputState& s = Input;
    // Cleared up front so that every path rebuilds the directions.
    s.dirHeld = {};
    s.ctrlHeld = s.shiftHeld = s.escapeHeld = 0;
    const bool active = MdLib::IsMainWindowActive() != 0;

    if (!Memory.deadZoneSet) {
        MdLib::SetJoypadDeadZone(1, PadDeadZone);
        Memory.deadZoneSet = true;
    }
    const bool xinput = ReadPad(s, active);

    // previousKeys keeps the previous update's game view, after the enable table and forced keys
    // were applied.
    s.previousKeys = s.keys;
    s.keys = {};
    // rawKeys is read even while the window is inactive.
    MdLib::GetAllKeyDownStates(s.rawKeys.data());
    if (active && s.padEnabled != 0) {
        MdLib::JoypadDIState fresh{};
        MdLib::GetJoypadDIState(1, &fresh);
        s.stickX = fresh.X;
        s.stickY = fresh.Y;
        s.stickZ = fresh.Z;
        s.rotationX = fresh.Rx;
        s.rotationY = fresh.Ry;
        s.leftTrigger = xinput ? s.padXIState.LeftTrigger : -1;
        s.rightTrigger = xinput ? s.padXIState.RightTrigger : -1;
    } else {
        // Inactive window or disabled pad: sticks 0 and triggers -1, so ReadDirections sees no
        // stick direction.
        s.stickX = s.stickY = s.stickZ = s.rotationX = s.rotationY = 0;
        s.leftTrigger = s.rightTrigger = -1;
    }
    // The keys are the raw keys' reading: a second reading could miss a key pressed and
    // let go within the frame, which the first one has already taken as read.
    if (active)
        s.keys = s.rawKeys;
    ReadHat(s, active);

    // Taken before the forced keys are merged in; DeriveControls clears them at the end of this
    // update.
    s.forcedEnter = s.forcedKeys[KeyEnter];
    // The enable table masks device keys only; a forced key is down whatever its enable flag or
    // the window's state.
    for (std::size_t k = 0; k < 256; ++k)
        s.keys[k] = ((s.keys[k] != 0 && s.keyEnabled[k] != 0) || s.forcedKeys[k] != 0) ? 1 : 0;

    if (!ReplayPlayback) {
        ReadDirections(s, active);
        ReadMouse(s, active);
        ReadToolKeys(s, active);
        ReadButtons(s, active);
    } else {
        // During playback the mouse and tool keys are not read, so they keep their last values.
        PlayBackFrame(s);
    }
    DeriveControls(s, active);

    // Shifted after ReadMouse has used it: the wheel counts only when the window was active at
    // both previous updates.
    Memory.activeBefore2 = Memory.activeBefore1;
    Memory.activeBefore1 = active;
}

void Input_ClearFrameMemory()
{
    Memory = FrameMemory{};
}

bool Input_ConfirmOrClickJustPressed()
{
    return Input.buttonPressed[0] != 0 || Input.mousePressed[InputMouse_Left] != 0;
}

bool Input_ConfirmOrClickHeld()
{
    return Input.buttonHeld[0] != 0 || Input.mouseHeld[InputMouse_Left] != 0;
}

bool Input_FunctionKeyJustPressed()
{
    return Input.functionPressed[InputFn_F11] != 0 || Input.functionPressed[InputFn_F12] != 0;
}

bool Input_TakeReplayRestart()
{
    // Answers true once per ended playback, because it clears both flags.
    if (!ReplayPlayback || !ReplayEnded)
        return false;
    ReplayPlayback = false;
    ReplayEnded = false;
    return true;
}

// Reads the raw buttons left by the last update. Example: raw button 1 gives 5, adding raw button
// 3 gives 1. Raw button 2 sets ReplayEnded, which stops the next Input_Update.
int Input_ReplayFramePeriod(int basePeriod)
{
    if (!ReplayPlayback)
        return basePeriod;
    if (Input.rawButton[1] != 0)
        ReplayEnded = true;
    if (Input.rawButton[0] != 0)
        return Input.rawButton[2] != 0 ? 1 : 5;
    return basePeriod;
}
