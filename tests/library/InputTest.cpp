// Keyboard, mouse, touch and joypads: the arithmetic on its own, then the
// whole library started headless with keys pushed as SDL events and pads
// attached as SDL virtual joysticks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "VirtualPadSupport.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"
#include "SdlEventTestSupport.h"
#include "Win32Platform.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace sdl_event_test;

// ---- the arithmetic ----

TEST(InputArithmeticTest, ThumbAxesCutTheDeadZoneAndStretchTheRest) {
  struct Case {
    int value;
    int zone;
    int expected;
  };
  // Dead zone 0.35 = 22937: d = 22937 x 32767 / 65536 = 11468, span 32767 - d = 21299.
  const Case cases[] = {
      {-32768, 22937, -1000},  {32767, 22937, 1000},  {20000, 22937, 400},   // 8532 x 1000 / 21299
      {-20000, 22937, -400},   {11468, 22937, 0},     {-11468, 22937, 0},
      {11469, 22937, 0},       {12000, 22937, 24},    {-32767, 22937, -1000},
      {0, 22937, 0},           {16384, 0, 500},       {-1, 0, 0},   // (-1 + 0) x 1000 / 32767 toward zero
      {32766, 65536, 0},       {-32768, 65536, -1000},   // a dead zone of 1 leaves only the ends
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertThumbToAxis(c.value, c.zone), c.expected) << c.value << " " << c.zone;
}

TEST(InputArithmeticTest, TriggersMakeTheZAxis) {
  // w = 22937 x 255 / 65536 = 89; span 166.
  EXPECT_EQ(ConvertTriggersToAxis(255, 0, 22937), 1000);
  EXPECT_EQ(ConvertTriggersToAxis(0, 255, 22937), -1000);
  EXPECT_EQ(ConvertTriggersToAxis(100, 0, 22937), 66);
  EXPECT_EQ(ConvertTriggersToAxis(89, 89, 22937), 0);
  EXPECT_EQ(ConvertTriggersToAxis(255, 255, 22937), 0);
  EXPECT_EQ(ConvertTriggersToAxis(255, 100, 22937), 1000 - 66);
  EXPECT_EQ(ConvertTriggersToAxis(255, 255, 65536), 0);
}

TEST(InputArithmeticTest, DpadAndHatDirections) {
  struct Dpad {
    int buttons;   // up 1, down 2, left 4, right 8
    int hat;
  };
  const Dpad dpads[] = {{0, -1},     {1, 0},      {9, 4500},  {8, 9000},  {10, 13500}, {2, 18000},
                        {6, 22500},  {4, 27000},  {5, 31500}, {3, 0},     {12, 9000},  {15, 4500}};
  for (const Dpad& d : dpads) EXPECT_EQ(ConvertDpadToHat(d.buttons), d.hat) << d.buttons;

  struct Hat {
    int hat;
    int bits;   // down 1, left 2, right 4, up 8
  };
  const Hat hats[] = {{0, 8},     {4500, 12}, {9000, 4}, {13500, 5}, {18000, 1}, {22500, 3},
                      {27000, 2}, {31500, 10}, {6000, 0}, {-1, 0},    {36000, 0}};
  for (const Hat& h : hats) EXPECT_EQ(ConvertHatToDirectionBits(h.hat), h.bits) << h.hat;
}

TEST(InputArithmeticTest, WindowsJoystickPositions) {
  // Dead zone 22937: d = 11468, g = 32768 - d = 21300.
  struct Case {
    DWORD position;
    int expected;
  };
  const Case cases[] = {{0, -1000}, {32767, 0},    {65535, 1000}, {10650, -500}, {21300, 0},
                        {44236, 0}, {54886, 500},  {1, -999},     {32768, 0}};
  for (const Case& c : cases) EXPECT_EQ(ConvertJoystickPositionToAxis(c.position, 22937), c.expected) << c.position;
  EXPECT_EQ(ConvertJoystickPositionToAxis(49152, 0), 500);   // 16384 x 1000 / 32768
  EXPECT_EQ(ConvertJoystickPositionToAxis(30000, 65536), 0);
}

TEST(InputArithmeticTest, StateBitsFromAxesHatAndButtons) {
  JoypadDIState state = {};
  for (int& hat : state.POV) hat = -1;
  EXPECT_EQ(ConvertStateToButtonBits(state), 0);
  state.X = -1;
  state.Y = 1;
  EXPECT_EQ(ConvertStateToButtonBits(state), 2 | 1);
  state.X = 1000;
  state.Y = -5;
  state.POV[0] = 27000;   // left as well as the axis's right
  state.Buttons[0] = 0x80;
  state.Buttons[23] = 0x80;
  state.Buttons[24] = 0x80;   // past button 23: no bit
  state.Buttons[5] = 0x7F;    // bit 7 clear: not pressed
  EXPECT_EQ(ConvertStateToButtonBits(state), 4 | 8 | 2 | 0x10 | (0x10 << 23));
}

TEST(InputArithmeticTest, WheelNotchesKeepTheRemainderWithItsSign) {
  struct Case {
    int accumulator;
    int consume;
    int notches;
    int left;
  };
  const Case cases[] = {{-250, 1, -2, -10}, {-250, 0, -2, -250}, {239, 1, 1, 119},
                        {-119, 1, 0, -119}, {240, 1, 2, 0},      {0, 1, 0, 0}};
  for (const Case& c : cases) {
    int accumulator = c.accumulator;
    EXPECT_EQ(TakeWheelNotches(&accumulator, c.consume), c.notches) << c.accumulator;
    EXPECT_EQ(accumulator, c.left) << c.accumulator;
  }
  EXPECT_EQ(DeadZoneToDirectInput(22937), 3499);
  EXPECT_EQ(DeadZoneToDirectInput(9830), 1499);
}

// ---- the library, headless ----

int RecordRumble(void* userdata, Uint16 low, Uint16 high) {
  auto* log = static_cast<std::pair<int, int>*>(userdata);
  log->first = low;
  log->second = high;
  return 0;
}

class InputTest : public memory_test::WindowFolderTest {
 protected:
  void TearDown() override {
    ShutdownLibrary();
    DetachPads();
    EnableDirectInputUse(0);
    WindowFolderTest::TearDown();
  }

  // The engine's order: DirectInput chosen, then the library started.
  void Start(int useDirectInput) {
    EnableDirectInputUse(useDirectInput);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(InputSystem.Initialised, 1);
  }

  void Wheel(int notches) {
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    event.wheel.preciseY = static_cast<float>(notches);
    event.wheel.windowID = WindowId();
    Push(event);
  }

  // A virtual game controller (XInput's) and a virtual arcade stick
  // (DirectInput's), attached before the library starts.
  void AttachPads() {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    const int padIndex = input_test::AttachVirtualGameController(&rumble_, RecordRumble);
    ASSERT_GE(padIndex, 0) << SDL_GetError();
    controller_ = SDL_JoystickOpen(padIndex);
    const int stickIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 4, 1);
    ASSERT_GE(stickIndex, 0) << SDL_GetError();
    stick_ = SDL_JoystickOpen(stickIndex);
    ASSERT_NE(controller_, nullptr);
    ASSERT_NE(stick_, nullptr);
  }

  void DetachPads() {
    for (SDL_Joystick* joystick : {controller_, stick_}) {
      if (joystick == nullptr) continue;
      const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
      SDL_JoystickClose(joystick);
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
      }
    }
    controller_ = stick_ = nullptr;
  }

  std::pair<int, int> rumble_ = {-1, -1};
  SDL_Joystick* controller_ = nullptr;
  SDL_Joystick* stick_ = nullptr;
};

TEST_F(InputTest, PushedKeyThroughDirectInputReachesKeysAndThePadMap) {
  Start(1);
  ASSERT_NE(InputSystem.KeyboardDevice, nullptr);   // the DirectInput path
  Key(SDL_SCANCODE_Z, true);
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  EXPECT_EQ(IsKeyDown(0x2D), 0);
  EXPECT_EQ(GetJoypadButtonBits(0x1001), 0x10);
  EXPECT_EQ(GetJoypadButtonBits(0x1000), 0x10);   // pad 0: the keyboard alone, with pad 1's map
  EXPECT_EQ(GetJoypadButtonBits(1), 0);           // no pad and no keyboard bit
  unsigned char keys[256];
  ASSERT_EQ(GetAllKeyDownStates(keys), 0);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(keys[code], code == 0x2C ? 1 : 0) << code;

  Key(SDL_SCANCODE_Z, false);
  EXPECT_EQ(IsKeyDown(0x2C), 0);
  EXPECT_EQ(GetJoypadButtonBits(0x1001), 0);

  // Both arrow keys and the numeric pad feed the same direction bits.
  Key(SDL_SCANCODE_KP_8, true);
  Key(SDL_SCANCODE_LEFT, true);
  EXPECT_EQ(GetJoypadButtonBits(0x1001), 8 | 2);
  Key(SDL_SCANCODE_KP_8, false);
  Key(SDL_SCANCODE_LEFT, false);

  const std::string log = ReadLog();
  EXPECT_NE(log.find("DirectInput8 の取得を試みます...成功\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("キーボードデバイスの初期化... 初期化成功\r\n"), std::string::npos);
  EXPECT_NE(log.find("DirectInput 関連の初期化は正常に終了しました\r\n"), std::string::npos);
}

// Taps whose press and release both reach SDL between two frames (the
// engine's frame pumps once, then queries the pad bits and the keys, each
// query at its own millisecond): every query of that frame sees the tap,
// and the next frame does not; eight taps in a row, each seen in its own
// frame and no other.
TEST_F(InputTest, TapsBetweenFramesAreSeenByTheWholeFrameOnly) {
  Start(1);
  ASSERT_NE(InputSystem.KeyboardDevice, nullptr);
  struct Tap {
    SDL_Scancode scancode;
    int code;      // DirectInput key code
    int padBit;    // pad 1's keyboard map: down 1, left 2, right 4, up 8
  };
  const Tap taps[] = {
      {SDL_SCANCODE_UP, 0xC8, 8},   {SDL_SCANCODE_RIGHT, 0xCD, 4}, {SDL_SCANCODE_DOWN, 0xD0, 1},
      {SDL_SCANCODE_LEFT, 0xCB, 2}, {SDL_SCANCODE_LEFT, 0xCB, 2},  {SDL_SCANCODE_UP, 0xC8, 8},
      {SDL_SCANCODE_DOWN, 0xD0, 1}, {SDL_SCANCODE_RIGHT, 0xCD, 4},
  };
  const auto waitForNextTick = [] {
    const int start = GetMillisecondCount();
    while (GetMillisecondCount() == start) SDL_Delay(1);
  };
  for (std::size_t n = 0; n < std::size(taps); ++n) {
    SCOPED_TRACE(n);
    const Tap& tap = taps[n];
    for (bool down : {true, false}) {
      SDL_Event event = {};
      event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.scancode = tap.scancode;
      event.key.windowID = WindowId();
      ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    NextTickPump();   // the frame's pump takes both
    EXPECT_EQ(GetJoypadButtonBits(0x1001) & 0xF, tap.padBit);
    waitForNextTick();
    unsigned char keys[256];
    ASSERT_EQ(GetAllKeyDownStates(keys), 0);
    for (int code : {0xC8, 0xCB, 0xCD, 0xD0}) EXPECT_EQ(keys[code], code == tap.code ? 1 : 0) << code;
    waitForNextTick();
    EXPECT_EQ(IsKeyDown(tap.code), 1);

    NextTickPump();   // the next frame
    EXPECT_EQ(IsKeyDown(tap.code), 0);
    EXPECT_EQ(GetJoypadButtonBits(0x1001) & 0xF, 0);
  }

  // A release taken by a query's own pump shows at once.
  Key(SDL_SCANCODE_Z, true);
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  SDL_Event up = {};
  up.type = SDL_KEYUP;
  up.key.state = SDL_RELEASED;
  up.key.keysym.scancode = SDL_SCANCODE_Z;
  up.key.windowID = WindowId();
  ASSERT_EQ(SDL_PushEvent(&up), 1);
  waitForNextTick();
  EXPECT_EQ(IsKeyDown(0x2C), 0);
}

// A press and its release pushed to SDL together: one pump takes both.
void PushTap(SDL_Event down) {
  SDL_Event up = down;
  if (down.type == SDL_KEYDOWN) {
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
  } else {
    up.type = SDL_MOUSEBUTTONUP;
    up.button.state = SDL_RELEASED;
  }
  ASSERT_EQ(SDL_PushEvent(&down), 1);
  ASSERT_EQ(SDL_PushEvent(&up), 1);
}

SDL_Event KeyDownEvent(SDL_Scancode scancode) {
  SDL_Event event = {};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.windowID = WindowId();
  return event;
}

SDL_Event ButtonDownEvent(Uint8 button) {
  SDL_Event event = {};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.state = SDL_PRESSED;
  event.button.button = button;
  event.button.windowID = WindowId();
  return event;
}

void WaitForNextTick() {
  const int start = GetMillisecondCount();
  while (GetMillisecondCount() == start) SDL_Delay(1);
}

// Without DirectInput the keys and buttons come from GetKeyboardState, whose reader
// latches a tap for one read. A tap between two frames (X, or a left click): the frame's
// pump reads it, and every query of the frame, each at its own millisecond, sees it;
// the next frame does not.
TEST_F(InputTest, TapsBetweenFramesOnTheWindowsPathAreSeenByTheWholeFrame) {
  Start(0);
  ASSERT_EQ(InputSystem.KeyboardDevice, nullptr);
  const auto keyX = [] { return IsKeyDown(0x2D); };
  const auto leftButton = [] { return GetMouseButtonBits() & 1; };
  struct Row {
    const char* name;
    SDL_Event press;
    int (*query)();
  };
  const Row rows[] = {
      {"key", KeyDownEvent(SDL_SCANCODE_X), +keyX},
      {"left button", ButtonDownEvent(SDL_BUTTON_LEFT), +leftButton},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PushTap(row.press);
    NextTickPump();   // the frame's pump takes both
    for (int query = 0; query < 3; ++query) {
      WaitForNextTick();
      EXPECT_EQ(row.query(), 1) << query;
    }
    NextTickPump();   // the next frame
    EXPECT_EQ(row.query(), 0);
  }

  // A release taken by a query's own pump shows at once.
  Key(SDL_SCANCODE_Z, true);
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  SDL_Event up = KeyDownEvent(SDL_SCANCODE_Z);
  up.type = SDL_KEYUP;
  up.key.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&up), 1);
  WaitForNextTick();
  EXPECT_EQ(IsKeyDown(0x2C), 0);
}

// A press that only pump passes read (its release taken by a later pass, before any
// query looked) is still seen by the next query, and by the rest of that frame; on
// both paths. The next frame does not see it.
TEST_F(InputTest, APressThatOnlyThePumpPassesReadIsSeenByTheNextQueries) {
  for (const int useDirectInput : {1, 0}) {
    SCOPED_TRACE(useDirectInput);
    Start(useDirectInput);
    ASSERT_EQ(InputSystem.KeyboardDevice != nullptr, useDirectInput == 1);
    SDL_Event press = KeyDownEvent(SDL_SCANCODE_X);
    Push(press);      // a pass reads X down
    SDL_Event release = press;
    release.type = SDL_KEYUP;
    release.key.state = SDL_RELEASED;
    Push(release);    // and the next pass reads it up
    EXPECT_EQ(IsKeyDown(0x2D), 1);
    WaitForNextTick();
    unsigned char keys[256];
    ASSERT_EQ(GetAllKeyDownStates(keys), 0);
    EXPECT_EQ(keys[0x2D], 1);
    NextTickPump();   // the next frame
    EXPECT_EQ(IsKeyDown(0x2D), 0);
    ShutdownLibrary();
  }
}

// A clock of the test's own for the keyboard refresh, put back to the real one at the end.
DWORD RefreshTick = 0;
DWORD ReadRefreshTick() { return RefreshTick; }

class RefreshClockGuard {
 public:
  RefreshClockGuard() { SetKeyboardRefreshClock(&ReadRefreshTick); }
  ~RefreshClockGuard() { SetKeyboardRefreshClock(nullptr); }
  RefreshClockGuard(const RefreshClockGuard&) = delete;
  RefreshClockGuard& operator=(const RefreshClockGuard&) = delete;
};

// With a clock set for the keyboard refresh, the Windows path reads the keys once per
// tick of that clock, whatever real time does: while its tick stands, a key that went
// down stays unread across real milliseconds; the query after the tick moves reads it,
// and its release likewise.
TEST_F(InputTest, TheKeyboardRefreshKeepsTheTickOfTheClockSetForIt) {
  Start(0);
  ASSERT_EQ(InputSystem.KeyboardDevice, nullptr);
  const RefreshClockGuard guard;
  RefreshTick = 7001;
  ASSERT_EQ(PumpWindowMessages(), 0);   // the pump pass reads the keys at tick 7001
  EXPECT_EQ(IsKeyDown(0x2D), 0);

  SDL_Event press = KeyDownEvent(SDL_SCANCODE_X);
  ASSERT_EQ(SDL_PushEvent(&press), 1);
  for (int query = 0; query < 3; ++query) {
    WaitForNextTick();
    EXPECT_EQ(IsKeyDown(0x2D), 0) << query;
  }
  RefreshTick = 7002;
  EXPECT_EQ(IsKeyDown(0x2D), 1);

  SDL_Event release = press;
  release.type = SDL_KEYUP;
  release.key.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&release), 1);
  WaitForNextTick();
  EXPECT_EQ(IsKeyDown(0x2D), 1);
  RefreshTick = 7003;
  EXPECT_EQ(IsKeyDown(0x2D), 0);
}

TEST_F(InputTest, WithoutDirectInputBothEnterKeysSetBothEnterCodes) {
  Start(0);
  EXPECT_EQ(InputSystem.DirectInput, nullptr);
  EXPECT_EQ(InputSystem.WithoutDirectInput, 1);
  for (SDL_Scancode enter : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}) {
    SCOPED_TRACE(SDL_GetScancodeName(enter));
    Key(enter, true);
    EXPECT_EQ(IsKeyDown(0x1C), 1);
    EXPECT_EQ(IsKeyDown(0x9C), 1);
    Key(enter, false);
    EXPECT_EQ(IsKeyDown(0x1C), 0);
    EXPECT_EQ(IsKeyDown(0x9C), 0);
  }
  Key(SDL_SCANCODE_Z, true);
  EXPECT_EQ(GetJoypadButtonBits(0x1001), 0x10);
  Key(SDL_SCANCODE_Z, false);
  EXPECT_NE(ReadLog().find("入力関連の初期化をしました\r\n"), std::string::npos);
}

TEST_F(InputTest, MouseButtonsOnTheWindowsPath) {
  Start(0);
  SDL_Event button = {};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.state = SDL_PRESSED;
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.windowID = WindowId();
  Push(button);
  EXPECT_EQ(GetMouseButtonBits(), 2);
  button.button.button = SDL_BUTTON_X2;   // Windows 7: the X buttons count
  Push(button);
  EXPECT_EQ(GetMouseButtonBits(), 2 | 16);
  button.type = SDL_MOUSEBUTTONUP;
  button.button.state = SDL_RELEASED;
  Push(button);
  button.button.button = SDL_BUTTON_RIGHT;
  Push(button);
  EXPECT_EQ(GetMouseButtonBits(), 0);
}

TEST_F(InputTest, WheelNotchesFromTheWindowAccumulator) {
  Start(0);
  Wheel(1);
  Wheel(1);
  Wheel(-1);
  EXPECT_EQ(MainWindow.wheelAccumulator, -120);
  EXPECT_EQ(TakeMouseWheelNotches(0), -1);
  EXPECT_EQ(TakeMouseWheelNotches(1), -1);
  EXPECT_EQ(MainWindow.wheelAccumulator, 0);

  MainWindow.wheelAccumulator = -250;
  EXPECT_EQ(TakeMouseWheelNotches(0), -2);
  EXPECT_EQ(MainWindow.wheelAccumulator, -250);
  EXPECT_EQ(TakeMouseWheelNotches(1), -2);
  EXPECT_EQ(MainWindow.wheelAccumulator, -10);
}

TEST_F(InputTest, WheelThroughTheDirectInputMouse) {
  Start(1);
  ASSERT_NE(InputSystem.MouseDevice, nullptr);
  EXPECT_EQ(GetMouseButtonBits(), 0);   // acquires the mouse: motion counts from here
  Wheel(1);
  Wheel(1);
  Wheel(1);
  EXPECT_EQ(TakeMouseWheelNotches(1), 3);
  EXPECT_EQ(InputSystem.DirectInputWheel, 0);
  Wheel(-2);
  EXPECT_EQ(TakeMouseWheelNotches(0), -2);
}

TEST_F(InputTest, GameControllerIsXInputPadOneAndTheArcadeStickPadTwo) {
  AttachPads();
  Start(1);
  ASSERT_EQ(InputSystem.PadCount, 2);
  EXPECT_EQ(InputSystem.XInputPadCount, 1);
  EXPECT_EQ(IsXInputJoypad(1), 1);
  EXPECT_EQ(IsXInputJoypad(2), 0);
  EXPECT_EQ(IsXInputJoypad(3), -1);
  EXPECT_NE(InputSystem.Pads[1].Device, nullptr);   // through DirectInput
  EXPECT_EQ(std::u16string(InputSystem.Pads[0].InstanceName), u"Controller (XBOX 360 For Windows)");

  // Pad 1: the stick fully left, then at 20000 with the dead zone of 0.35.
  SDL_JoystickSetVirtualAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  NextTickPump();
  JoypadDIState state = {};
  ASSERT_EQ(GetJoypadDIState(1, &state), 0);
  EXPECT_EQ(state.X, -1000);
  EXPECT_EQ(GetJoypadButtonBits(1), 2);
  SDL_JoystickSetVirtualAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  SDL_JoystickSetVirtualButton(controller_, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
  NextTickPump();
  ASSERT_EQ(GetJoypadDIState(1, &state), 0);
  EXPECT_EQ(state.X, 400);
  EXPECT_EQ(state.Buttons[1], 128);
  EXPECT_EQ(GetJoypadButtonBits(1), 4 | 0x20);
  JoypadXIState raw = {};
  ASSERT_EQ(GetJoypadXIState(1, &raw), 0);
  EXPECT_EQ(raw.ThumbLX, 20000);
  EXPECT_EQ(raw.Buttons[13], 1);   // B is bit 13 of the XInput word
  EXPECT_EQ(GetJoypadXIState(2, &raw), -1);

  // Pad 2: the arcade stick's hat.
  SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_RIGHT);
  NextTickPump();
  EXPECT_EQ(GetJoypadButtonBits(2), 4);
  SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_CENTERED);
  SDL_JoystickSetVirtualAxis(stick_, 1, -32768);
  SDL_JoystickSetVirtualButton(stick_, 2, SDL_PRESSED);
  NextTickPump();
  ASSERT_EQ(GetJoypadDIState(2, &state), 0);
  EXPECT_EQ(state.Y, -1000);
  EXPECT_EQ(state.POV[0], -1);
  EXPECT_EQ(GetJoypadButtonBits(2), 8 | (0x10 << 2));

  // Unregistered pads.
  EXPECT_EQ(GetJoypadDIState(3, &state), -1);
  EXPECT_EQ(state.X, 0);
  EXPECT_EQ(state.POV[0], -1);
  EXPECT_EQ(GetJoypadButtonBits(3), 0);

  EXPECT_EQ(SetJoypadDeadZone(1, 0.15), 0);
  EXPECT_EQ(InputSystem.Pads[0].DeadZoneFixed, 9830);
  EXPECT_EQ(SetJoypadDeadZone(1, 5.0), 0);
  EXPECT_EQ(InputSystem.Pads[0].DeadZoneFixed, 65536);
  EXPECT_EQ(SetJoypadDeadZone(9, 0.5), 0);

  const std::string log = ReadLog();
  EXPECT_NE(log.find("XInput 対応コントローラー No.0 を入力ナンバー 0 で登録します\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("検出した DirectInput 対応入力装置を入力ナンバー 1 で登録します\r\n"), std::string::npos);
}

TEST_F(InputTest, PadsAreDetectedAgainWhenADeviceArrives) {
  Start(1);
  EXPECT_EQ(InputSystem.PadCount, 0);
  AttachPads();
  NextTickPump();   // the pump hands the device change to the window
  EXPECT_EQ(InputSystem.PadCount, 2);
  EXPECT_EQ(IsXInputJoypad(1), 1);
  EXPECT_NE(ReadLog().find("ジョイパッドの初期化は正常に終了しました\r\n"), std::string::npos);
}

TEST_F(InputTest, WindowsJoysticksWithoutDirectInput) {
  AttachPads();
  Start(0);
  ASSERT_EQ(InputSystem.PadCount, 2);
  EXPECT_EQ(IsXInputJoypad(2), 0);
  EXPECT_EQ(InputSystem.Pads[1].Device, nullptr);   // joyGetPosEx
  SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_RIGHT);
  SDL_JoystickSetVirtualAxis(stick_, 0, -32768);
  NextTickPump();
  EXPECT_EQ(GetJoypadButtonBits(2), 4 | 2);
  EXPECT_NE(ReadLog().find("パッドの数は 2 個です\r\n"), std::string::npos);
}

TEST_F(InputTest, XInputVibrationFollowsTheMotorsAndStopsWhenTheTimeIsUp) {
  AttachPads();
  Start(1);
  JoypadVibrationMotor& motor = InputSystem.Pads[0].Motors[0];
  motor.Playing = 1;
  motor.Power = 5000;
  motor.PlayTimeLimit = 30;
  motor.LastStepTick = GetMillisecondCount();
  ASSERT_EQ(RefreshJoypadVibration(), 0);
  EXPECT_EQ(rumble_.first, 32767);   // 5000 x 65535 / 10000
  EXPECT_EQ(rumble_.second, 0);
  SDL_Delay(40);
  ASSERT_EQ(UpdateJoypadVibrationTimers(), 0);
  EXPECT_EQ(motor.Playing, 0);
  EXPECT_EQ(rumble_.first, 0);
}

TEST_F(InputTest, CursorMovesToScreenImagePositions) {
  SetWindowModeFlag(1);
  Start(0);
  ASSERT_EQ(MainWindow.windowed, 1);
  struct Case {
    double scale;
    int x, y;
    int clientX, clientY;   // where the cursor lands in the client area
    int readX, readY;       // what reading it back gives
  };
  const Case cases[] = {
      {1.0, 10, 20, 10, 20, 10, 20},
      {1.0, -5, 9999, 0, 480, 0, 480},   // clamped to the image
      {2.0, 10, 21, 20, 42, 10, 21},
      {2.0, 700, 5, 1280, 10, 640, 5},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetWindowScaleFactor(c.scale, c.scale), 0);
    ASSERT_EQ(MoveMouseCursorTo(c.x, c.y), 0);
    POINT raw = {};
    ASSERT_TRUE(WinAPIData.GetCursorPosFunc(&raw));
    EXPECT_EQ(raw.x - MainWindow.clientRect.left, c.clientX) << c.x;
    EXPECT_EQ(raw.y - MainWindow.clientRect.top, c.clientY) << c.y;
    int x = -1;
    int y = -1;
    ASSERT_EQ(GetMouseCursorPos(&x, &y), 0);
    EXPECT_EQ(x, c.readX);
    EXPECT_EQ(y, c.readY);
  }
  SetWindowScaleFactor(1.0, 1.0);
  ShutdownLibrary();
  SetWindowModeFlag(0);
}

TEST_F(InputTest, TouchPointsOfTheCurrentRecord) {
  Start(0);
  TouchInputRecord record = {};
  record.Time = 1234000;
  record.PointCount = 2;
  record.Points[0] = {0, 7, 10, 20, 0};
  record.Points[1] = {0, 9, 300, 200, 0};
  ASSERT_EQ(AddTouchInputData(&record), 0);
  EXPECT_EQ(GetTouchPointCount(), 2);
  int x = 0, y = 0, id = 0, device = -1, reserved = -1;
  ASSERT_EQ(GetTouchPoint(1, &x, &y, &id, &device, &reserved), 0);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(device, 0);
  EXPECT_EQ(reserved, 0);
  EXPECT_EQ(GetTouchPoint(2, &x, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetTouchPoint(-1, &x, nullptr, nullptr, nullptr, nullptr), -1);
  record.PointCount = 99;   // a count past the record's room is cut
  ASSERT_EQ(AddTouchInputData(&record), 0);
  EXPECT_EQ(GetTouchPointCount(), TOUCHINPUT_POINT_MAX);
}

TEST_F(InputTest, QueryBeforeTheStartStartsTheInputLayerAndReadsNothing) {
  ASSERT_EQ(InputSystem.Initialised, 0);
  // As in a fresh process: an earlier library end left its closing flag,
  // which holds off any start.
  MainWindow.closing = 0;
  EnableDirectInputUse(0);
  EXPECT_EQ(IsKeyDown(0x2C), 0);
  EXPECT_EQ(InputSystem.Initialised, 1);
  EXPECT_EQ(ShutdownInput(), 0);
  EXPECT_EQ(InputSystem.Initialised, 0);
}

}  // namespace
