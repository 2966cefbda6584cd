// The input layer: kept key and button states, DirectInput's keyboard, mouse
// and joysticks, XInput over game controllers and winmm's joystick functions.
// Events are handed to OnSdlEvent as user32's pump does; pads are SDL's
// virtual joysticks.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "VirtualPadSupport.h"
#include "InputState.h"
#include "Win32.h"
#include "Win32Input.h"

namespace MD_FILE_LOCAL {

using Platform::Input::OnSdlEvent;

// Builds only the fields the input layer reads for a key: the type and state both carry the press,
// and the scancode names the physical key position rather than the character it types.
SDL_Event KeyEvent(SDL_Scancode scancode, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  return event;
}

// Mouse-button counterpart of KeyEvent; the button is SDL's numbering (left, middle, right, X1,
// X2), which the tests map to virtual keys 0x01 to 0x06.
SDL_Event ButtonEvent(Uint8 button, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.button = button;
  return event;
}

// A window event whose subevent says focus was gained or lost; OnSdlEvent treats the loss as
// releasing everything and unacquiring foreground devices, as the tests below check.
SDL_Event FocusEvent(bool gained) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return event;
}

// Reads all 256 virtual-key states into a fresh vector: bit 0x80 means held, and bit 0 carries the
// toggle of lock keys such as Caps Lock (0x14).
std::vector<BYTE> VirtualKeys() {
  std::vector<BYTE> states(256);
  Platform::Input::GetVirtualKeyStates(states.data());
  return states;
}

// Lets every key and button go and gives the focus back.
void ResetInput() {
  // Losing focus releases every held key and button, and gaining it again comes last so that the
  // next test starts focused and foreground devices can be acquired.
  OnSdlEvent(FocusEvent(false));
  OnSdlEvent(FocusEvent(true));
}

IDirectInput8W* NewDirectInput() {
  void* object = nullptr;
  EXPECT_EQ(Platform::Input::CreateDirectInput8(IID_IDirectInput8W, &object), S_OK);
  auto* input = static_cast<IDirectInput8W*>(object);
  EXPECT_EQ(input->Initialize(nullptr, 0x0800), DI_OK);
  return input;
}

// A device created, formatted, set background/non-exclusive and acquired.
IDirectInputDevice8W* AcquiredDevice(IDirectInput8W* input, const GUID& guid, const DIDATAFORMAT& format) {
  // Each step depends on the one before: Acquire fails with DIERR_INVALIDPARAM until a data format
  // is set, so the order here is required.
  IDirectInputDevice8W* device = nullptr;
  EXPECT_EQ(input->CreateDevice(guid, &device, nullptr), DI_OK);
  // Returning early keeps the calls below from running on a device that was never created; callers
  // ASSERT on null.
  if (device == nullptr) return nullptr;
  EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
  EXPECT_EQ(device->Acquire(), DI_OK);
  return device;
}

// Resetting on both sides keeps held keys, toggles of held state and lost focus from one test out
// of the next.
class InputLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetInput(); }
  void TearDown() override { ResetInput(); }
};

TEST_F(InputLayerTest, KeysReadByPositionAsVirtualKeysAndDirectInputCodes) {
  struct Case {
    SDL_Scancode scancode;
    BYTE virtualKey;
    // For a sided modifier such as right Shift (0xA1), the generic key (0x10) must also read as
    // held; 0 means the case has no generic key.
    BYTE genericKey;   // the unsided virtual key that also goes down, or 0
    BYTE directInputKey;
  };
  // Each row pairs a physical key with its virtual key and DirectInput scan code. Return and
  // keypad Enter share virtual key 0x0D but differ in DirectInput (0x1C and 0x9C), so positions,
  // not characters, decide the codes.
  const Case cases[] = {
      {SDL_SCANCODE_Z, 0x5A, 0, 0x2C},
      {SDL_SCANCODE_RETURN, 0x0D, 0, 0x1C},
      {SDL_SCANCODE_KP_ENTER, 0x0D, 0, 0x9C},
      {SDL_SCANCODE_KP_2, 0x62, 0, 0x50},
      {SDL_SCANCODE_LEFT, 0x25, 0, 0xCB},
      {SDL_SCANCODE_ESCAPE, 0x1B, 0, 0x01},
      {SDL_SCANCODE_EQUALS, 0xDE, 0, 0x90},          // "^" on the Japanese layout
      {SDL_SCANCODE_LEFTBRACKET, 0xC0, 0, 0x91},     // "@"
      {SDL_SCANCODE_INTERNATIONAL3, 0xDC, 0, 0x7D},  // yen
      {SDL_SCANCODE_F12, 0x7B, 0, 0x58},
      {SDL_SCANCODE_RSHIFT, 0xA1, 0x10, 0x36},
      {SDL_SCANCODE_LCTRL, 0xA2, 0x11, 0x1D},
      {SDL_SCANCODE_RALT, 0xA5, 0x12, 0xB8},
  };
  IDirectInput8W* input = NewDirectInput();
  IDirectInputDevice8W* keyboard = AcquiredDevice(input, GUID_SysKeyboard, c_dfDIKeyboard);
  ASSERT_NE(keyboard, nullptr);
  BYTE keys[256];
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    // Each case presses and releases its key alone, so every other entry of the DirectInput buffer
    // must read 0.
    OnSdlEvent(KeyEvent(c.scancode, true));
    std::vector<BYTE> vk = VirtualKeys();
    EXPECT_EQ(vk[c.virtualKey], 0x80);
    if (c.genericKey != 0) {
      EXPECT_EQ(vk[c.genericKey], 0x80);
    }
    ASSERT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    // Checking all 256 codes catches a key that sets two DirectInput entries, not only a wrong
    // one.
    for (int code = 0; code < 256; ++code) EXPECT_EQ(keys[code], code == c.directInputKey ? 0x80 : 0) << code;

    OnSdlEvent(KeyEvent(c.scancode, false));
    vk = VirtualKeys();
    EXPECT_EQ(vk[c.virtualKey], 0);
    if (c.genericKey != 0) {
      EXPECT_EQ(vk[c.genericKey], 0);
    }
    ASSERT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    // Only the pressed code is rechecked after release, since the loop above already showed the
    // rest were 0.
    EXPECT_EQ(keys[c.directInputKey], 0);
  }
  keyboard->Release();
  input->Release();
}

// The generic VK_SHIFT (0x10) stays held while either side is down and drops only when the last
// side is released.
TEST_F(InputLayerTest, EitherSideKeepsTheGenericModifierDown) {
  OnSdlEvent(KeyEvent(SDL_SCANCODE_LSHIFT, true));
  OnSdlEvent(KeyEvent(SDL_SCANCODE_RSHIFT, true));
  EXPECT_EQ(VirtualKeys()[0xA0], 0x80);
  OnSdlEvent(KeyEvent(SDL_SCANCODE_LSHIFT, false));
  std::vector<BYTE> vk = VirtualKeys();
  EXPECT_EQ(vk[0x10], 0x80);   // VK_SHIFT
  EXPECT_EQ(vk[0xA0], 0);      // VK_LSHIFT
  EXPECT_EQ(vk[0xA1], 0x80);   // VK_RSHIFT
  OnSdlEvent(KeyEvent(SDL_SCANCODE_RSHIFT, false));
  EXPECT_EQ(VirtualKeys()[0x10], 0);
}

TEST_F(InputLayerTest, LockKeysToggleOnEachPress) {
  // Caps Lock's toggle bit may start either way, so the expectations are built from its starting
  // value rather than a fixed one.
  const BYTE before = VirtualKeys()[0x14] & 1;
  OnSdlEvent(KeyEvent(SDL_SCANCODE_CAPSLOCK, true));
  OnSdlEvent(KeyEvent(SDL_SCANCODE_CAPSLOCK, true));   // key repeat: no second toggle
  // One toggle for two down events: 0x80 for held plus the flipped toggle bit. With before = 0
  // this reads 0x81.
  EXPECT_EQ(VirtualKeys()[0x14], 0x80 | (before ^ 1));
  OnSdlEvent(KeyEvent(SDL_SCANCODE_CAPSLOCK, false));
  // Release clears only bit 0x80; the toggle bit stays flipped.
  EXPECT_EQ(VirtualKeys()[0x14], before ^ 1);
  OnSdlEvent(KeyEvent(SDL_SCANCODE_CAPSLOCK, true));
  OnSdlEvent(KeyEvent(SDL_SCANCODE_CAPSLOCK, false));
  // A press and release with no read in between still reports held on the next read, and with
  // before = 0 it reads 0x80, since the second tap flipped the toggle back.
  EXPECT_EQ(VirtualKeys()[0x14], 0x80 | before);   // a tap reads as down once
  // The held bit reported by a tap is cleared by that one read, so a second read shows only the
  // toggle.
  EXPECT_EQ(VirtualKeys()[0x14], before);
}

TEST_F(InputLayerTest, MouseButtonsAreVirtualKeysAndFocusLossReleasesEverything) {
  struct Case {
    Uint8 button;
    BYTE virtualKey;
  };
  const Case cases[] = {{SDL_BUTTON_LEFT, 0x01}, {SDL_BUTTON_RIGHT, 0x02}, {SDL_BUTTON_MIDDLE, 0x04},
                        {SDL_BUTTON_X1, 0x05},   {SDL_BUTTON_X2, 0x06}};
  // All five buttons and a key are held together, so the focus loss below has to release both
  // kinds.
  for (const Case& c : cases) OnSdlEvent(ButtonEvent(c.button, true));
  OnSdlEvent(KeyEvent(SDL_SCANCODE_A, true));
  std::vector<BYTE> vk = VirtualKeys();
  for (const Case& c : cases) EXPECT_EQ(vk[c.virtualKey], 0x80) << int(c.button);
  EXPECT_EQ(vk[0x41], 0x80);

  OnSdlEvent(FocusEvent(false));
  vk = VirtualKeys();
  // Only bit 0x80 is checked, because a focus loss releases keys but need not clear lock toggles.
  for (int key = 0; key < 256; ++key) EXPECT_EQ(vk[key] & 0x80, 0) << key;
  // Focus is given back here so the test ends focused even before TearDown runs.
  OnSdlEvent(FocusEvent(true));
}

TEST_F(InputLayerTest, DeviceCallsCheckFormatAcquisitionAndSizes) {
  IDirectInput8W* input = nullptr;
  void* object = nullptr;
  ASSERT_EQ(Platform::Input::CreateDirectInput8(IID_IDirectInput8W, &object), S_OK);
  input = static_cast<IDirectInput8W*>(object);
  IDirectInputDevice8W* device = nullptr;
  // CreateDevice is refused until Initialize has succeeded.
  EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DIERR_NOTINITIALIZED);
  // Versions below 0x0800 are too old and versions above it are reported as beta; only 0x0800
  // itself succeeds.
  EXPECT_EQ(input->Initialize(nullptr, 0x0700), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(input->Initialize(nullptr, 0x0900), DIERR_BETADIRECTINPUTVERSION);
  ASSERT_EQ(input->Initialize(nullptr, 0x0800), DI_OK);
  // A GUID that names no device, here the class ID of DirectInput itself, is not a registered
  // device.
  EXPECT_EQ(input->CreateDevice(CLSID_DirectInput8, &device, nullptr), DIERR_DEVICENOTREG);
  ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);

  BYTE keys[256];
  EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM);                 // no data format yet
  EXPECT_EQ(device->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);   // a keyboard is no mouse
  ASSERT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  EXPECT_EQ(device->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
  // Background use must also say exclusive or non-exclusive, so DISCL_BACKGROUND alone is refused.
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_BACKGROUND), DIERR_INVALIDPARAM);
  // A foreground, exclusive level needs a window, so a null handle is refused while the non-null
  // value below is accepted.
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_FOREGROUND | DISCL_EXCLUSIVE), DIERR_INVALIDPARAM);
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
  ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE), DI_OK);
  // The header fills in its own size, the header size, object 0 and DIPH_DEVICE for the whole
  // device; 100 is the buffer size asked for.
  DIPROPDWORD buffer{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
  EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph), DI_OK);
  // A range is an axis property and the keyboard has no axes, so DIPROP_RANGE is unsupported.
  EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &buffer.diph), DIERR_UNSUPPORTED);

  // A foreground device cannot be acquired without the focus, and loses its
  // acquisition with the focus.
  OnSdlEvent(FocusEvent(false));
  // The device is foreground, so without focus Acquire returns DIERR_OTHERAPPHASPRIO rather than
  // succeeding.
  EXPECT_EQ(device->Acquire(), DIERR_OTHERAPPHASPRIO);
  OnSdlEvent(FocusEvent(true));
  ASSERT_EQ(device->Acquire(), DI_OK);
  // A second Acquire on an acquired device succeeds with S_FALSE, not DI_OK.
  EXPECT_EQ(device->Acquire(), S_FALSE);
  // The data format can only be changed while unacquired.
  EXPECT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
  // The keyboard format needs exactly 256 bytes; 255 is refused.
  EXPECT_EQ(device->GetDeviceState(255, keys), DIERR_INVALIDPARAM);
  EXPECT_EQ(device->GetDeviceState(256, keys), DI_OK);
  OnSdlEvent(FocusEvent(false));
  // A focus loss drops a foreground device's acquisition, so reads fail until Acquire is called
  // again.
  EXPECT_EQ(device->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
  OnSdlEvent(FocusEvent(true));

  // The out pointer is set to a non-null value first, so the check below proves CreateEffect
  // writes null on failure.
  IDirectInputEffect* effect = reinterpret_cast<IDirectInputEffect*>(&keys);
  EXPECT_EQ(device->CreateEffect(GUID_Sine, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
  EXPECT_EQ(effect, nullptr);

  DIDEVICEINSTANCEW info{};
  // GetDeviceInfo checks dwSize before filling the structure, so a zeroed size is refused.
  EXPECT_EQ(device->GetDeviceInfo(&info), DIERR_INVALIDPARAM);   // size not set
  info.dwSize = sizeof(info);
  ASSERT_EQ(device->GetDeviceInfo(&info), DI_OK);
  EXPECT_TRUE(info.guidInstance == GUID_SysKeyboard);
  // The low byte of dwDevType holds the device type.
  EXPECT_EQ(info.dwDevType & 0xFF, DI8DEVTYPE_KEYBOARD);
  // Release returning 0 shows this was the last reference; the same holds for the DirectInput
  // object below.
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(input->Release(), 0u);

  // Asking for an interface that is not IDirectInput8W fails and clears the out pointer.
  EXPECT_EQ(Platform::Input::CreateDirectInput8(GUID_SysMouse, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(InputLayerTest, KeyboardSetsItsEventOnlyWhileAcquired) {
  IDirectInput8W* input = NewDirectInput();
  IDirectInputDevice8W* keyboard = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  // A manual-reset event, so once set it stays signalled until reset, and WaitForSingleObject with
  // 0 only polls it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
  ASSERT_EQ(keyboard->SetEventNotification(event), DI_OK);

  // The key goes down before Acquire, so it must not set the event.
  OnSdlEvent(KeyEvent(SDL_SCANCODE_X, true));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  // The notification handle can only be changed while unacquired.
  EXPECT_EQ(keyboard->SetEventNotification(event), DIERR_ACQUIRED);
  // Mouse input does not signal the keyboard's event.
  OnSdlEvent(ButtonEvent(SDL_BUTTON_LEFT, true));   // not the keyboard's business
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  OnSdlEvent(KeyEvent(SDL_SCANCODE_X, false));
  // A key change while acquired sets the event; here it is the release of the key pressed before
  // Acquire.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  keyboard->Release();
  input->Release();
  CloseHandle(event);
}

TEST_F(InputLayerTest, MouseReportsMotionAndWheelSinceTheLastRead) {
  IDirectInput8W* input = NewDirectInput();
  IDirectInputDevice8W* mouse = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);

  // Only the relative motion is filled in; the mouse device counts xrel and yrel while acquired.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 7;
  motion.motion.yrel = -2;
  // Motion before Acquire is not counted, so the totals below are 7 - 3 = 4 for X and -2 + 5 = 3
  // for Y.
  OnSdlEvent(motion);   // before the acquisition: not counted
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  OnSdlEvent(motion);
  motion.motion.xrel = -3;
  motion.motion.yrel = 5;
  OnSdlEvent(motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  // Each wheel unit is 120 in lZ, taken from preciseY, so fractions count: two events of 1.0 give
  // 240.
  wheel.wheel.preciseY = 1.0f;
  OnSdlEvent(wheel);
  OnSdlEvent(wheel);
  wheel.wheel.y = 0;
  // With y = 0 and preciseY = -0.5 the event still adds -60, so the fractional value is what
  // counts, not y.
  wheel.wheel.preciseY = -0.5f;
  OnSdlEvent(wheel);
  wheel.wheel.preciseY = 1.0f;
  // A flipped wheel negates its value, so this 1.0 adds -120; the total is 120 + 120 - 60 - 120 =
  // 60.
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  OnSdlEvent(wheel);
  OnSdlEvent(ButtonEvent(SDL_BUTTON_RIGHT, true));
  OnSdlEvent(ButtonEvent(SDL_BUTTON_X2, true));

  DIMOUSESTATE2 state{};
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 4);
  EXPECT_EQ(state.lY, 3);
  EXPECT_EQ(state.lZ, 120 + 120 - 60 - 120);
  // Right is button index 1 and X2 is index 4 in DIMOUSESTATE2's button array.
  const BYTE buttons[8] = {0, 0x80, 0, 0, 0x80, 0, 0, 0};
  EXPECT_EQ(std::memcmp(state.rgbButtons, buttons, 8), 0);

  // Motion and wheel are reported since the last read, so a second read gives 0 for each axis
  // while the buttons keep their state.
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 0);
  EXPECT_EQ(state.lY, 0);
  EXPECT_EQ(state.lZ, 0);
  EXPECT_EQ(state.rgbButtons[1], 0x80);   // still held
  mouse->Release();
  input->Release();
}

// ---- pads ----

struct RumbleLog {
  // Counts the rumble callback's calls and keeps the last low- and high-frequency strengths it was
  // given.
  int calls = 0;
  Uint16 low = 0;
  Uint16 high = 0;
};

// Rumble callback for the virtual controller: it records into the RumbleLog passed as userdata and
// returns 0 for success.
int RecordRumble(void* userdata, Uint16 low, Uint16 high) {
  auto* log = static_cast<RumbleLog*>(userdata);
  ++log->calls;
  log->low = low;
  log->high = high;
  return 0;
}

// One virtual game controller (XInput's) and one virtual arcade stick
// (DirectInput's and winmm's), attached for each test.
class InputLayerPadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started before attaching, so that the virtual devices are attached with the joystick
    // subsystem running.
    Platform::Input::EnsureJoystickSubsystem();
    const int padIndex = input_test::AttachVirtualGameController(&rumble_, RecordRumble);
    ASSERT_GE(padIndex, 0) << SDL_GetError();
    // The instance ID is kept because device indexes can shift as devices come and go, while
    // events and DirectInput identify a joystick by its instance.
    padInstance_ = SDL_JoystickGetDeviceInstanceID(padIndex);
    padJoystick_ = SDL_JoystickOpen(padIndex);
    ASSERT_NE(padJoystick_, nullptr);
    ASSERT_TRUE(SDL_IsGameController(padIndex));

    // The arcade stick has 2 axes, 8 buttons and 1 hat, the counts the capability checks below
    // expect.
    const int stickIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 8, 1);
    ASSERT_GE(stickIndex, 0) << SDL_GetError();
    stickInstance_ = SDL_JoystickGetDeviceInstanceID(stickIndex);
    stick_ = SDL_JoystickOpen(stickIndex);
    ASSERT_NE(stick_, nullptr);
    // The stick must not be a game controller, because that decides which API sees it: XInput
    // takes controllers, DirectInput and winmm take the rest.
    ASSERT_FALSE(SDL_IsGameController(stickIndex));
  }

  void TearDown() override {
    for (SDL_Joystick* joystick : {padJoystick_, stick_}) {
      // A test may already have detached a device and nulled its pointer, as the unplug check does
      // with stick_.
      if (joystick == nullptr) continue;
      const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
      SDL_JoystickClose(joystick);
      // Detaching needs the current device index, so each one is found again by its instance ID.
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
      }
    }
    // Updating and flushing keeps the removal events of this test's devices from reaching the next
    // test.
    SDL_JoystickUpdate();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  RumbleLog rumble_;
  // -1 marks an instance not yet attached.
  SDL_JoystickID padInstance_ = -1;
  SDL_JoystickID stickInstance_ = -1;
  SDL_Joystick* padJoystick_ = nullptr;
  SDL_Joystick* stick_ = nullptr;
};

std::vector<DIDEVICEINSTANCEW> EnumeratePads(IDirectInput8W* input) {
  std::vector<DIDEVICEINSTANCEW> found;
  // Only attached game-control devices are listed; the capture-free lambda converts to a plain
  // callback, and context carries the vector that collects each instance.
  const HRESULT result = input->EnumDevices(
      DI8DEVCLASS_GAMECTRL,
      [](const DIDEVICEINSTANCEW* instance, void* context) -> BOOL {
        static_cast<std::vector<DIDEVICEINSTANCEW>*>(context)->push_back(*instance);
        // Continuing after every device means all of them are collected, not just the first.
        return DIENUM_CONTINUE;
      },
      &found, DIEDFL_ATTACHEDONLY);
  EXPECT_EQ(result, DI_OK);
  return found;
}

TEST_F(InputLayerPadTest, DirectInputListsTheArcadeStickButNotTheGameController) {
  IDirectInput8W* input = NewDirectInput();
  const std::vector<DIDEVICEINSTANCEW> pads = EnumeratePads(input);
  // Exactly one device is listed: the arcade stick, because the game controller belongs to XInput.
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].dwDevType & 0xFF, DI8DEVTYPE_JOYSTICK);
  EXPECT_EQ(pads[0].tszInstanceName[0], u'V');   // SDL names it "Virtual Arcade Stick"

  // A game controller cannot be opened through DirectInput either.
  const GUID padGuid = {static_cast<DWORD>(padInstance_), 0x5344, 0x4C4A, {'j', 'o', 'y', 's', 't', 'i', 'c', 'k'}};
  IDirectInputDevice8W* device = nullptr;
  // Even a GUID built from the controller's instance is refused, and the out pointer comes back
  // null.
  EXPECT_EQ(input->CreateDevice(padGuid, &device, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(device, nullptr);
  input->Release();
}

TEST_F(InputLayerPadTest, ArcadeStickReadsWithRangeDeadZoneHatAndButtons) {
  IDirectInput8W* input = NewDirectInput();
  const std::vector<DIDEVICEINSTANCEW> pads = EnumeratePads(input);
  ASSERT_EQ(pads.size(), 1u);
  IDirectInputDevice8W* stick = nullptr;
  ASSERT_EQ(input->CreateDevice(pads[0].guidInstance, &stick, nullptr), DI_OK);
  ASSERT_EQ(stick->SetDataFormat(&c_dfDIJoystick), DI_OK);
  ASSERT_EQ(stick->SetCooperativeLevel(nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
  // Sets -1000..1000 on X and then Y, addressed by their offsets in the DIJOYSTATE format.
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET}, -1000, 1000};
  ASSERT_EQ(stick->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  range.diph.dwObj = DIJOFS_Y;
  ASSERT_EQ(stick->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  range.diph.dwObj = DIJOFS_Z;   // the stick has two axes
  // Z is outside the stick's two axes, so no object is found.
  EXPECT_EQ(stick->SetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
  range.lMin = 5;
  range.lMax = 5;
  range.diph.dwObj = DIJOFS_X;
  // A range whose minimum equals its maximum is empty and refused.
  EXPECT_EQ(stick->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
  // Dead zones are in 1/10000 of the half range: 3499 is accepted, while 10001, past the whole
  // half range, is refused below.
  DIPROPDWORD zone{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 3499};
  ASSERT_EQ(stick->SetProperty(DIPROP_DEADZONE, &zone.diph), DI_OK);
  zone.dwData = 10001;
  EXPECT_EQ(stick->SetProperty(DIPROP_DEADZONE, &zone.diph), DIERR_INVALIDPARAM);

  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(stick->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 2u);
  EXPECT_EQ(caps.dwButtons, 8u);
  EXPECT_EQ(caps.dwPOVs, 1u);
  // Rumble was given only to the game controller, so the stick reports no force feedback.
  EXPECT_EQ(caps.dwFlags & DIDC_FORCEFEEDBACK, 0u);

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(stick->SetEventNotification(event), DI_OK);
  ASSERT_EQ(stick->Acquire(), DI_OK);

  // Distances from the centre in 1/10000 of the half range: 20000 is 6103,
  // past the dead zone of 3499 by 2604 of 6501, so 4005 of the whole range:
  // 400 of 1000. Full deflection reaches the end of the range.
  struct Case {
    Sint16 x, y;
    Uint8 hat;
    LONG expectedX, expectedY;
    DWORD expectedPov;
  };
  // POV values are hundredths of a degree clockwise from up: right is 9000, down 18000, up-left
  // 31500, and centred is 0xFFFFFFFF. -32768 and 32767 each reach the end of the range.
  const Case cases[] = {
      {-32768, 32767, SDL_HAT_RIGHT, -1000, 1000, 9000},
      {20000, -20000, SDL_HAT_LEFTUP, 400, -400, 31500},
      {11468, -11468, SDL_HAT_CENTERED, 0, 0, 0xFFFFFFFFu},   // inside the dead zone
      {0, 0, SDL_HAT_DOWN, 0, 0, 18000},
  };
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualAxis(stick_, 0, c.x);
    SDL_JoystickSetVirtualAxis(stick_, 1, c.y);
    SDL_JoystickSetVirtualHat(stick_, 0, c.hat);
    // Button 3 is pressed every round; button 2 stays released and must read 0.
    SDL_JoystickSetVirtualButton(stick_, 3, SDL_PRESSED);
    // Poll picks up the virtual stick's new values before the state is read.
    ASSERT_EQ(stick->Poll(), DI_OK);
    DIJOYSTATE state{};
    ASSERT_EQ(stick->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, c.expectedX) << c.x;
    EXPECT_EQ(state.lY, c.expectedY) << c.y;
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.rgdwPOV[0], c.expectedPov);
    // The stick has one hat, so the second POV reads centred.
    EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
    EXPECT_EQ(state.rgbButtons[3], 0x80);
    EXPECT_EQ(state.rgbButtons[2], 0);
  }

  // The pump's joystick events for this stick set its event; another's do not.
  SDL_Event motion{};
  motion.type = SDL_JOYAXISMOTION;
  // Motion from the game controller's instance must not signal the stick's event.
  motion.jaxis.which = padInstance_;
  OnSdlEvent(motion);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  motion.jaxis.which = stickInstance_;
  OnSdlEvent(motion);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  // Unplugged: the read fails and the device cannot be acquired again.
  SDL_JoystickClose(stick_);
  stick_ = nullptr;
  // Detaching needs the current device index, so the stick is found again by its instance ID.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == stickInstance_) SDL_JoystickDetachVirtual(i);
  }
  DIJOYSTATE state{};
  // The device was acquired when the stick went away, so the read reports the input as lost.
  EXPECT_EQ(stick->GetDeviceState(sizeof(state), &state), DIERR_INPUTLOST);
  // Acquiring again reports the device as unplugged rather than merely lost.
  EXPECT_EQ(stick->Acquire(), DIERR_UNPLUGGED);
  stick->Release();
  input->Release();
  CloseHandle(event);
}

using XInputGetStateProc = DWORD (*)(DWORD, XINPUT_STATE*);
using XInputSetStateProc = DWORD (*)(DWORD, XINPUT_VIBRATION*);

TEST_F(InputLayerPadTest, XInputReadsAndRumblesTheFirstGameController) {
  HMODULE module = LoadLibraryW(u"xinput1_4.dll");
  ASSERT_NE(module, nullptr);
  // The exports are fetched from the loaded module, and the cast through a plain function pointer
  // converts GetProcAddress's result to the real signature.
  auto getState = reinterpret_cast<XInputGetStateProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "XInputGetState")));
  auto setState = reinterpret_cast<XInputSetStateProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "XInputSetState")));
  ASSERT_NE(getState, nullptr);
  ASSERT_NE(setState, nullptr);

  SDL_JoystickSetVirtualAxis(padJoystick_, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  // SDL's Y axes grow downward and XInput's grow upward, so Y is negated: -32768 reads as 32767,
  // the largest value, and 32767 reads as -32767.
  SDL_JoystickSetVirtualAxis(padJoystick_, SDL_CONTROLLER_AXIS_LEFTY, -32768);   // up
  SDL_JoystickSetVirtualAxis(padJoystick_, SDL_CONTROLLER_AXIS_RIGHTX, 1234);
  SDL_JoystickSetVirtualAxis(padJoystick_, SDL_CONTROLLER_AXIS_RIGHTY, 32767);   // down
  SDL_JoystickSetVirtualAxis(padJoystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  // The virtual controller's triggers are whole axes: -32768 at rest, 0 half way.
  SDL_JoystickSetVirtualAxis(padJoystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  SDL_JoystickSetVirtualButton(padJoystick_, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(padJoystick_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(padJoystick_, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED);

  XINPUT_STATE state{};
  ASSERT_EQ(getState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.sThumbLX, -32768);
  EXPECT_EQ(state.Gamepad.sThumbLY, 32767);
  EXPECT_EQ(state.Gamepad.sThumbRX, 1234);
  EXPECT_EQ(state.Gamepad.sThumbRY, -32767);
  EXPECT_EQ(state.Gamepad.bLeftTrigger, 255);
  EXPECT_EQ(state.Gamepad.bRightTrigger, 127);   // half of 0..255, truncated
  EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_RIGHT | XINPUT_GAMEPAD_START);

  // The packet number changes only when the state does, so an unchanged read keeps it and
  // releasing A moves it.
  const DWORD packet = state.dwPacketNumber;
  ASSERT_EQ(getState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.dwPacketNumber, packet);   // nothing changed
  SDL_JoystickSetVirtualButton(padJoystick_, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
  ASSERT_EQ(getState(0, &state), ERROR_SUCCESS);
  EXPECT_NE(state.dwPacketNumber, packet);

  // One controller: users 1 to 3 are not connected (the arcade stick is not XInput's).
  EXPECT_EQ(getState(1, &state), ERROR_DEVICE_NOT_CONNECTED);
  // User index 4 is past the four user slots, so it is not connected either.
  EXPECT_EQ(getState(4, &state), ERROR_DEVICE_NOT_CONNECTED);

  // The left (low-frequency) motor is set to 40000 and the right to 1000, and both reach the
  // rumble callback unchanged.
  XINPUT_VIBRATION vibration{40000, 1000};
  EXPECT_EQ(setState(0, &vibration), ERROR_SUCCESS);
  EXPECT_EQ(rumble_.calls, 1);
  EXPECT_EQ(rumble_.low, 40000);
  EXPECT_EQ(rumble_.high, 1000);
  // Rumble to an unconnected user fails without calling the callback; the count below stays 1.
  EXPECT_EQ(setState(1, &vibration), ERROR_DEVICE_NOT_CONNECTED);
  FreeLibrary(module);
}

TEST_F(InputLayerPadTest, WinmmJoystickFunctionsSeeOnlyTheArcadeStick) {
  HMODULE winmm = LoadLibraryA("winmm.dll");
  // Both functions must be exported by winmm.dll; the calls below use them by name.
  ASSERT_NE(GetProcAddress(winmm, "joyGetPosEx"), nullptr);
  ASSERT_NE(GetProcAddress(winmm, "joyGetDevCapsW"), nullptr);

  JOYCAPSW caps{};
  // Index 0 is the arcade stick, the only joystick winmm sees; the capabilities match its 2 axes,
  // 8 buttons and one hat with continuous POV.
  ASSERT_EQ(joyGetDevCapsW(0, &caps, sizeof(caps)), JOYERR_NOERROR);
  EXPECT_EQ(caps.wNumAxes, 2u);
  EXPECT_EQ(caps.wNumButtons, 8u);
  EXPECT_EQ(caps.wCaps, JOYCAPS_HASPOV | JOYCAPS_POVCTS);
  // winmm axes run from 0 to 65535.
  EXPECT_EQ(caps.wXmax, 65535u);
  EXPECT_EQ(joyGetDevCapsW(1, &caps, sizeof(caps)), MMSYSERR_NODRIVER);   // the controller is XInput's
  // A size one byte short of JOYCAPSW is refused.
  EXPECT_EQ(joyGetDevCapsW(0, &caps, sizeof(caps) - 1), JOYERR_PARMS);

  SDL_JoystickSetVirtualAxis(stick_, 0, -32768);
  SDL_JoystickSetVirtualAxis(stick_, 1, 32767);
  SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_RIGHTDOWN);
  SDL_JoystickSetVirtualButton(stick_, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(stick_, 7, SDL_PRESSED);
  JOYINFOEX info{};
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNALL;
  // JOY_RETURNALL asks for every field. X at -32768 reads 0 and Y at 32767 reads 65535.
  ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 65535u);
  EXPECT_EQ(info.dwZpos, 32768u);   // absent axes rest at the centre
  // Buttons 0 and 7 set bits 0x01 and 0x80, giving 0x81; dwButtonNumber counts the buttons held,
  // here 2.
  EXPECT_EQ(info.dwButtons, 0x81u);
  EXPECT_EQ(info.dwButtonNumber, 2u);
  // Right-down is 13500 hundredths of a degree clockwise from up.
  EXPECT_EQ(info.dwPOV, 13500u);
  SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_CENTERED);
  ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwPOV, JOY_POVCENTERED);
  // There is no joystick at index 1, so it reports unplugged.
  EXPECT_EQ(joyGetPosEx(1, &info), JOYERR_UNPLUGGED);
  // A dwSize smaller than JOYINFOEX is refused with JOYERR_PARMS.
  info.dwSize = 8;
  EXPECT_EQ(joyGetPosEx(0, &info), JOYERR_PARMS);
  FreeLibrary(winmm);
}

}  // namespace
