// The input layer's Windows back end: it starts DirectInput 8 and XInput,
// detects and reads the pads, reads keyboard and mouse through DirectInput
// or through the Windows key state, and sends vibration.
//
// Every device read may pump messages (a lost device is re-acquired after a
// pump), and a pump may re-detect the pads on a device change; so a read
// that pumped checks the pads' generation before it touches its record again.
#include "MdInputWin.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "MdBase.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// Windows virtual key -> DirectInput key code, for the Windows path. Enter
// sets both Enter codes; the punctuation follows the Japanese layout.
struct VirtualKeyCode {
  BYTE virtualKey;
  BYTE directInputKey;
};

// RefreshKeyboardStateWin walks this table entry by entry, putting each virtual key's state byte
// at its DirectInput code, so a virtual key listed twice fills two codes from one reading.
constexpr VirtualKeyCode kKeyTable[] = {
    // letters
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22},
    {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31},
    {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16},
    {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C},
    // digits
    {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07},
    {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A},
    // arrows
    {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
    // punctuation of the Japanese layout
    {0xBB, 0x27}, {0xBA, 0x92}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33},
    {0xDE, 0x90}, {0xDF, 0x29}, {0xBD, 0x0C}, {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35},
    // Delete, Escape, Space, Backspace, Tab, Enter, Num Lock
    {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39}, {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45},
    // numeric pad
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D},
    {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53},
    {0x6F, 0xB5},
    // Enter also sets the numeric-pad Enter
    {0x0D, 0x9C},
    // left and right Shift and Ctrl
    {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D},
    // Page Up, Page Down, End, Home, Insert
    {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2},
    // left and right Alt
    {0xA4, 0x38}, {0xA5, 0xB8},
    // Scroll Lock, Apps, Caps Lock, Print Screen, Pause, left and right Windows
    {0x91, 0x46}, {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7}, {0x13, 0xC5}, {0x5B, 0xDB}, {0x5C, 0xDC},
    // Kanji, Convert, No-convert, Kana
    {0xF4, 0x94}, {0x1C, 0x79}, {0x1D, 0x7B}, {0xF2, 0x70},
    // F1 to F12
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41},
    {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};
// Pins the table's size, so an added or dropped entry fails the build.
static_assert(std::size(kKeyTable) == 110);

// The default keyboard map of pad 1: bit, then its key codes.
struct DefaultMapEntry {
  // The pad bit that the keys set.
  int bit;
  // Up to two key codes; a bit with one key has 0 in the second slot.
  int codes[2];
};
// StartupInputWin writes this into KeyboardMaps[0] only when no maps were filled before.
constexpr DefaultMapEntry kDefaultKeyboardMap[] = {
    {0, {0x50, 0xD0}},  {1, {0x4B, 0xCB}}, {2, {0x4D, 0xCD}}, {3, {0x48, 0xC8}}, {4, {0x2C, 0}},
    {5, {0x2D, 0}},     {6, {0x2E, 0}},    {7, {0x1E, 0}},    {8, {0x1F, 0}},    {9, {0x20, 0}},
    {10, {0x10, 0}},    {11, {0x11, 0}},   {12, {0x01, 0}},   {13, {0x39, 0}},
};

// XInput buttons in the order of DirectInput-style buttons 0..9.
constexpr WORD kXInputButtonOrder[] = {
    XINPUT_GAMEPAD_A,    XINPUT_GAMEPAD_B,    XINPUT_GAMEPAD_X,          XINPUT_GAMEPAD_Y,
    XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_BACK,
    XINPUT_GAMEPAD_START, XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB,
};

// StartupInputWin tries these in this order and uses the first that loads.
constexpr const char16_t* kXInputModuleNames[] = {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"};
// Every XInput pad's record gets this as both its instance and product name.
constexpr const char16_t* kXInputPadName = u"Controller (XBOX 360 For Windows)";
// Each of these axis offsets gets the range and dead-zone properties in turn.
constexpr DWORD kSixAxes[] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
// Background and non-exclusive: the fallback cooperative level for every device.
constexpr DWORD kBackground = DISCL_BACKGROUND | DISCL_NONEXCLUSIVE;
// Foreground and exclusive: tried first for pads unless they read in the background, and for the
// keyboard when KeyboardExclusive is set.
constexpr DWORD kForeground = DISCL_FOREGROUND | DISCL_EXCLUSIVE;
constexpr DWORD kVibrationResend = 1000;   // ms after which an unchanged XInput vibration is sent again
// The number of queries that may reuse the pump pass's keyboard reading before one reads again;
// see KeepPassReading.
constexpr int kQueriesKeepingPassReading = 16;

// Answers timeGetTime milliseconds, or 0 when it is not loaded.
DWORD Tick() {
  return WinAPIData.timeGetTimeFunc != nullptr ? WinAPIData.timeGetTimeFunc() : 0;
}

// An optional clock for keyboard refreshes, set by SetKeyboardRefreshClock; null means Tick.
KeyboardRefreshClockFunction KeyboardRefreshClock = nullptr;

DWORD KeyboardTick() {
  return KeyboardRefreshClock != nullptr ? KeyboardRefreshClock() : Tick();
}

// GetKeyboardState reports the calling thread's view of the keys, so the Windows path reads only
// on the main window's thread. Answers false when the thread-id function is missing.
bool OnMainThread() {
  return WinAPIData.GetCurrentThreadIdFunc != nullptr &&
         WinAPIData.GetCurrentThreadIdFunc() == MainWindow.mainThreadId;
}

// A zero-time wait: true only when the event is set at this moment, and it never blocks.
bool IsSignalled(HANDLE event) {
  return event != nullptr && WinAPIData.WaitForSingleObjectFunc != nullptr &&
         WinAPIData.WaitForSingleObjectFunc(event, 0) == WAIT_OBJECT_0;
}

void Reset(HANDLE event) {
  if (event != nullptr && WinAPIData.ResetEventFunc != nullptr) WinAPIData.ResetEventFunc(event);
}

void Close(HANDLE handle) {
  if (handle != nullptr && WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(handle);
}

// The event is manual-reset and starts clear, so once set it stays set until Reset; a read skipped
// within a tick still sees it later.
HANDLE CreateManualResetEvent() {
  if (WinAPIData.CreateEventAFunc == nullptr) return nullptr;
  return WinAPIData.CreateEventAFunc(nullptr, TRUE, FALSE, nullptr);
}

// The array is cleared first, so a failed or missing GetKeyboardState leaves every key up.
bool ReadVirtualKeys(BYTE keys[256]) {
  std::memset(keys, 0, 256);
  return WinAPIData.GetKeyboardStateFunc != nullptr && WinAPIData.GetKeyboardStateFunc(keys);
}

// A log line ending in a line feed of its own, formatted (AddLogFormatUTF16
// would add a second one).
void LogFormattedText(const char16_t* format, int value) {
  WCHAR text[256];
  FormatWideStringN(text, std::size(text), format, value);
  AddLogTextUTF16(text);
}

template <typename F>
F ModuleFunction(HMODULE module, const char* name) {
  // The cast goes through a plain function-pointer type first, so the cast to F is between
  // function pointers. The result is null when the module lacks the export.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// A zeroed state with all four hats at -1, the centred value.
void ClearDIState(JoypadDIState* state) {
  std::memset(state, 0, sizeof(*state));
  for (int& hat : state->POV) hat = -1;
}

// A new record at the end of the pad list, cleared, with the default dead zone.
JoypadRecord& AppendPad() {
  InputSystemState& s = InputSystem;
  // The default dead zone is set once, on the first pad made, unless it was set before;
  // RegisterDirectInputPad does the same.
  if (!s.DefaultDeadZoneSet) {
    s.DefaultDeadZoneFixed = JOYPAD_DEFAULT_DEADZONE_FIXED;
    s.DefaultDeadZone = 0.35;
    s.DefaultDeadZoneSet = 1;
  }
  // The slot at PadCount is filled but not counted; callers raise PadCount after finishing the
  // record and check PadCount < JOYPAD_MAX before calling.
  JoypadRecord& pad = s.Pads[s.PadCount];
  std::memset(&pad, 0, sizeof(pad));
  ClearDIState(&pad.DIState);
  pad.XInputNumber = -1;
  pad.DeadZoneFixed = s.DefaultDeadZoneFixed;
  pad.DeadZone = s.DefaultDeadZone;
  return pad;
}

// Copies at most JOYPAD_NAME_UNITS - 1 units into a record's name.
void CopyName(WCHAR* out, const WCHAR* name) { CopyWideStringNSafe(out, JOYPAD_NAME_UNITS * 2, name, JOYPAD_NAME_UNITS - 1); }

// Stops and releases each counted pad's effects, then unacquires its device, detaches the event
// and releases the device, and closes the event. It then clears all records and both counts, and
// raises PadGeneration.
void ReleasePadsCore() {
  InputSystemState& s = InputSystem;
  for (int i = 0; i < s.PadCount; ++i) {
    JoypadRecord& pad = s.Pads[i];
    for (IDirectInputEffect*& effect : pad.Effects) {
      if (effect == nullptr) continue;
      effect->Stop();
      effect->Release();
      effect = nullptr;
    }
    if (pad.Device != nullptr) {
      pad.Device->Unacquire();
      pad.Device->SetEventNotification(nullptr);
      pad.Device->Release();
    }
    Close(pad.Event);
  }
  // All slots are cleared, not only the counted ones, so slots past PadCount hold no stale
  // handles.
  for (JoypadRecord& pad : s.Pads) {
    std::memset(&pad, 0, sizeof(pad));
    ClearDIState(&pad.DIState);
    pad.XInputNumber = -1;
  }
  s.PadCount = 0;
  s.XInputPadCount = 0;
  // A read that pumped messages compares this value before it touches its record again.
  ++s.PadGeneration;
}

// ---- detection ----

void DetectXInputPads() {
  InputSystemState& s = InputSystem;
  AddLogFormatUTF16(u"XInput 対応コントローラーのチェックを開始します");
  // Each XInput slot that answers XInputGetState becomes a pad, in slot order. Because
  // DetectJoypadsWin empties the list first, XInput pads take indices 0 to XInputPadCount - 1.
  for (int controller = 0; controller < static_cast<int>(XUSER_MAX_COUNT) && s.PadCount < JOYPAD_MAX; ++controller) {
    AddLogFormatUTF16(u"XInput 対応コントローラー No.%d をチェック", controller);
    XINPUT_STATE state = {};
    if (s.XInputGetStateFunc(static_cast<DWORD>(controller), &state) != ERROR_SUCCESS) {
      AddLogFormatUTF16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", controller);
      continue;
    }
    AddLogFormatUTF16(u"XInput 対応コントローラー No.%d の接続を確認しました", controller);
    JoypadRecord& pad = AppendPad();
    pad.XInputNumber = controller;
    CopyName(pad.InstanceName, kXInputPadName);
    CopyName(pad.ProductName, kXInputPadName);
    AddLogFormatUTF16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", controller, s.PadCount);
    s.PadCount += 1;
  }
  // RefreshWindowsJoystickPad subtracts this count from a pad index to get its joystick id.
  s.XInputPadCount = s.PadCount;
  AddLogFormatUTF16(u"XInput 対応コントローラーのチェック完了");
}

// The GUID's fields in printed order: Data1, Data2, Data3 and the eight bytes of Data4.
void LogGuid(const char16_t* format, const GUID& guid) {
  AddLogFormatUTF16(format, static_cast<unsigned int>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                    guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                    guid.Data4[7]);
}

// An Xbox-type controller by its instance name.
bool IsXInputDeviceName(const WCHAR* instanceName) {
  // The test runs on an upper-cased copy, so it ignores case.
  WCHAR upper[JOYPAD_NAME_UNITS];
  CopyName(upper, instanceName);
  UpperWideString(upper);
  // The product-id test through WMI applies to systems above Windows 8.1
  // only, which the system report never finds here (it reports Windows 7).
  return FindWideSubstring(upper, u"XBOX 360 FOR WINDOWS") != nullptr ||
         FindWideSubstring(upper, u"XBOX ONE FOR WINDOWS") != nullptr;
}

// Effect 0 is a sine on the X and Y axes at full magnitude with a period of 1.5 s, rising from 0
// over 0.5 s and fading to 0 over 1 s. Effect 1 is a full constant force without an envelope. Both
// run until stopped, and neither starts here. A failed effect stays null, which the vibration code
// skips.
void CreateForceFeedbackEffects(IDirectInputDevice8W* device, IDirectInputEffect* effects[2]) {
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG directions[2] = {0, 0};
  DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, DI_SECONDS / 2, 0, DI_SECONDS};
  DIPERIODIC periodic = {DI_FFNOMINALMAX, 0, 0, DI_SECONDS * 3 / 2};
  DIEFFECT effect = {};
  effect.dwSize = sizeof(DIEFFECT);
  effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  effect.dwDuration = INFINITE;
  effect.dwGain = DI_FFNOMINALMAX;
  effect.dwTriggerButton = DIEB_NOTRIGGER;
  effect.cAxes = 2;
  effect.rgdwAxes = axes;
  effect.rglDirection = directions;
  effect.lpEnvelope = &envelope;
  effect.cbTypeSpecificParams = sizeof(DIPERIODIC);
  effect.lpvTypeSpecificParams = &periodic;
  if (FAILED(device->CreateEffect(GUID_Sine, &effect, &effects[0], nullptr))) effects[0] = nullptr;
  DICONSTANTFORCE constant = {static_cast<LONG>(DI_FFNOMINALMAX)};
  effect.lpEnvelope = nullptr;
  effect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
  effect.lpvTypeSpecificParams = &constant;
  if (FAILED(device->CreateEffect(GUID_ConstantForce, &effect, &effects[1], nullptr))) effects[1] = nullptr;
}

// The fixed-point zone is converted once and set on each of the six axes by offset.
void SetAxisDeadZone(IDirectInputDevice8W* device, int deadZoneFixed) {
  DIPROPDWORD zone = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_BYOFFSET},
                      static_cast<DWORD>(DeadZoneToDirectInput(deadZoneFixed))};
  // An axis the device lacks refuses the property; the others take it.
  for (DWORD offset : kSixAxes) {
    zone.diph.dwObj = offset;
    device->SetProperty(DIPROP_DEADZONE, &zone.diph);
  }
}

// Gives up on a detected device.
BOOL AbandonDevice(IDirectInputDevice8W* device, HANDLE event) {
  AddLogFormatUTF16(u"検出した DirectInput 対応入力装置の初期化を中断します");
  if (device != nullptr) device->Release();
  Close(event);
  // Answering DIENUM_CONTINUE lets the enumeration go on with the next device.
  return DIENUM_CONTINUE;
}

// The EnumDevices callback for each attached game controller. It creates the device and drops it
// if it duplicates an XInput pad. It then sets the data format, cooperative level, axis range,
// dead zone, effects and event, acquires the device, and appends it as a pad. Answers DIENUM_STOP
// once the list is full.
BOOL RegisterDirectInputPad(const DIDEVICEINSTANCEW* instance, void*) {
  InputSystemState& s = InputSystem;
  if (s.PadCount >= JOYPAD_MAX) return DIENUM_STOP;
  AddLogFormatUTF16(u"DirectInput 対応入力装置を検出しました");
  LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidProduct);
  LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidInstance);

  AddLogTextUTF16(u"DirectInputDevice8 の作成... ");
  IDirectInputDevice8W* device = nullptr;
  if (FAILED(s.DirectInput->CreateDevice(instance->guidInstance, &device, nullptr)) || device == nullptr) {
    AddLogTextUTF16(u"失敗\n");
    return AbandonDevice(nullptr, nullptr);
  }
  AddLogTextUTF16(u"成功\n");
  AddLogTextUTF16(u"DirectInputDevice の情報を取得します... ");
  DIDEVICEINSTANCEW info = {};
  info.dwSize = sizeof(info);
  if (FAILED(device->GetDeviceInfo(&info))) {
    AddLogTextUTF16(u"失敗\n");
    return AbandonDevice(device, nullptr);
  }
  AddLogTextUTF16(u"成功\n");
  AddLogFormatUTF16(u"Device Instance Name : %s", info.tszInstanceName);
  AddLogFormatUTF16(u"Device Product Name  : %s", info.tszProductName);

  // A device named like an XInput controller is dropped as soon as the list holds any XInput pad,
  // whichever controller that is; SkipXInputTest turns this test off.
  if (!s.SkipXInputTest && IsXInputDeviceName(info.tszInstanceName)) {
    for (int i = 0; i < s.PadCount; ++i) {
      // Already read through XInput.
      if (s.Pads[i].XInputNumber >= 0) return AbandonDevice(device, nullptr);
    }
  }

  // c_dfDIJoystick fixes the DIJOYSTATE layout that RefreshDirectInputPad reads.
  if (FAILED(device->SetDataFormat(&c_dfDIJoystick))) return AbandonDevice(device, nullptr);
  const HWND window = MainWindow.mainWindow;
  // Foreground exclusive is tried unless pads read in the background. A refusal falls back to
  // background non-exclusive, and a refusal of that drops the device.
  if (s.PadsInBackground || FAILED(device->SetCooperativeLevel(window, kForeground))) {
    if (FAILED(device->SetCooperativeLevel(window, kBackground))) return AbandonDevice(device, nullptr);
  }

  // Every axis the device has reports -1000 to 1000.
  DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_BYOFFSET}, -1000, 1000};
  for (DWORD offset : kSixAxes) {
    range.diph.dwObj = offset;
    device->SetProperty(DIPROP_RANGE, &range.diph);   // an axis the device lacks refuses it
  }
  DIDEVCAPS caps = {};
  caps.dwSize = sizeof(caps);
  if (FAILED(device->GetCapabilities(&caps))) return AbandonDevice(device, nullptr);
  AddLogFormatUTF16(u"成功　ボタンの数は %d 個です", static_cast<int>(caps.dwButtons));
  if (!s.DefaultDeadZoneSet) {
    s.DefaultDeadZoneFixed = JOYPAD_DEFAULT_DEADZONE_FIXED;
    s.DefaultDeadZone = 0.35;
    s.DefaultDeadZoneSet = 1;
  }
  SetAxisDeadZone(device, s.DefaultDeadZoneFixed);

  IDirectInputEffect* effects[2] = {nullptr, nullptr};
  // Effects are created whenever pads are not set to read in the background, even if the
  // foreground level was refused above.
  if (!s.PadsInBackground) CreateForceFeedbackEffects(device, effects);

  HANDLE event = CreateManualResetEvent();
  const HRESULT notified = event != nullptr ? device->SetEventNotification(event) : E_FAIL;
  // DI_POLLEDDEVICE is accepted, because RefreshDirectInputPad polls before every read. Any other
  // failure releases the effects, the device and the event.
  if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
    for (IDirectInputEffect* effect : effects) {
      if (effect != nullptr) effect->Release();
    }
    return AbandonDevice(device, event);
  }
  // A refused acquire is retried at the background level. The pad is kept even if that fails too;
  // later reads acquire again.
  if (FAILED(device->Acquire())) {
    device->SetCooperativeLevel(window, kBackground);
    device->Acquire();
  }

  JoypadRecord& pad = AppendPad();
  pad.Device = device;
  pad.Event = event;
  pad.Effects[0] = effects[0];
  pad.Effects[1] = effects[1];
  pad.ProductGuid = instance->guidProduct;
  pad.InstanceGuid = instance->guidInstance;
  CopyName(pad.InstanceName, info.tszInstanceName);
  CopyName(pad.ProductName, info.tszProductName);
  AddLogFormatUTF16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", s.PadCount);
  AddLogTextUTF16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  s.PadCount += 1;
  // The enumeration stops once the last slot is taken.
  return s.PadCount >= JOYPAD_MAX ? DIENUM_STOP : DIENUM_CONTINUE;
}

// The fallback when DirectInput is absent. Windows joystick ids are tried from 0 up, each one that
// answers becomes a pad, and the first id that fails ends the scan. Ids therefore follow the
// XInput pads without gaps.
void DetectWindowsJoysticks() {
  InputSystemState& s = InputSystem;
  if (WinAPIData.joyGetDevCapsWFunc == nullptr) return;
  for (UINT id = 0; id < static_cast<UINT>(JOYPAD_MAX) && s.PadCount < JOYPAD_MAX; ++id) {
    JOYCAPSW caps = {};
    if (WinAPIData.joyGetDevCapsWFunc(id, &caps, sizeof(caps)) != JOYERR_NOERROR) break;
    JoypadRecord& pad = AppendPad();
    pad.Capabilities = caps.wCaps;
    // The buffer is one unit longer than szPname and zeroed, so a name that fills szPname still
    // ends.
    WCHAR name[std::size(caps.szPname) + 1] = {};
    std::copy(std::begin(caps.szPname), std::end(caps.szPname), name);
    CopyName(pad.InstanceName, name);
    CopyName(pad.ProductName, name);
    s.PadCount += 1;
  }
}

// ---- reading the pads ----

void RefreshXInputPad(JoypadRecord& pad, DWORD now) {
  // At most one read per tick; a second query in the same tick keeps the last state.
  if (now == pad.LastRefreshTick) return;
  pad.LastRefreshTick = now;
  XINPUT_STATE state = {};
  if (InputSystem.XInputGetStateFunc == nullptr ||
      InputSystem.XInputGetStateFunc(static_cast<DWORD>(pad.XInputNumber), &state) != ERROR_SUCCESS) {
    // A disconnected or unreadable controller reads as all zero and centred.
    std::memset(&pad.XIState, 0, sizeof(pad.XIState));
    ClearDIState(&pad.DIState);
    return;
  }
  const XINPUT_GAMEPAD& g = state.Gamepad;
  JoypadXIState& xi = pad.XIState;
  // Button bits 0 to 15 of wButtons, one byte each.
  for (int k = 0; k < 16; ++k) xi.Buttons[k] = static_cast<unsigned char>((g.wButtons >> k) & 1);
  xi.LeftTrigger = g.bLeftTrigger;
  xi.RightTrigger = g.bRightTrigger;
  xi.ThumbLX = g.sThumbLX;
  xi.ThumbLY = g.sThumbLY;
  xi.ThumbRX = g.sThumbRX;
  xi.ThumbRY = g.sThumbRY;

  JoypadDIState& di = pad.DIState;
  ClearDIState(&di);
  const int zone = pad.DeadZoneFixed;
  // The sticks and the combined triggers go through the converters with the pad's dead zone, so
  // they read like a DirectInput pad's axes.
  di.X = ConvertThumbToAxis(g.sThumbLX, zone);
  di.Rx = ConvertThumbToAxis(g.sThumbRX, zone);
  di.Y = -ConvertThumbToAxis(g.sThumbLY, zone);    // up is negative
  di.Ry = -ConvertThumbToAxis(g.sThumbRY, zone);
  di.Z = ConvertTriggersToAxis(g.bLeftTrigger, g.bRightTrigger, zone);
  for (int i = 0; i < static_cast<int>(std::size(kXInputButtonOrder)); ++i) {
    // Buttons read 128 when down, like DirectInput's button bytes; buttons past the tenth stay 0.
    di.Buttons[i] = (g.wButtons & kXInputButtonOrder[i]) ? 128 : 0;
  }
  // The low four button bits are the d-pad, turned into a hat value.
  di.POV[0] = ConvertDpadToHat(g.wButtons & 0xF);
}

void RefreshDirectInputPad(int index, DWORD now) {
  InputSystemState& s = InputSystem;
  JoypadRecord& pad = s.Pads[index];
  // A set event means new data, which is read even within the same tick. The event is reset only
  // after a successful read.
  const bool signalled = IsSignalled(pad.Event);
  if (now == pad.LastRefreshTick && !signalled) return;
  IDirectInputDevice8W* device = pad.Device;
  DIJOYSTATE state = {};
  // The device is polled first, for devices that update only when polled.
  device->Poll();
  HRESULT result = device->GetDeviceState(sizeof(state), &state);
  if (FAILED(result)) {
    // The pump may re-detect the pads. A nonzero pump answer, a changed generation or an index no
    // longer counted abandons the read without touching `pad` or `device` again.
    const unsigned int generation = s.PadGeneration;
    if (PumpWindowMessagesCore() != 0 || generation != s.PadGeneration || index >= s.PadCount) return;
    if (FAILED(device->Acquire())) {
      device->SetCooperativeLevel(MainWindow.mainWindow, kBackground);
      device->Acquire();
    }
    device->Poll();
    result = device->GetDeviceState(sizeof(state), &state);
  }
  // The tick is stored even after a failed read, so the next attempt waits for a new tick or a
  // signal.
  pad.LastRefreshTick = now;
  if (FAILED(result)) {
    ClearDIState(&pad.DIState);   // reads as centred with no buttons
    return;
  }
  JoypadDIState& di = pad.DIState;
  di.X = state.lX;
  di.Y = state.lY;
  di.Z = state.lZ;
  di.Rx = state.lRx;
  di.Ry = state.lRy;
  di.Rz = state.lRz;
  di.Slider[0] = state.rglSlider[0];
  di.Slider[1] = state.rglSlider[1];
  for (int i = 0; i < 4; ++i) di.POV[i] = static_cast<int>(state.rgdwPOV[i]);
  std::memcpy(di.Buttons, state.rgbButtons, sizeof(di.Buttons));
  if (signalled) Reset(pad.Event);
}

void RefreshWindowsJoystickPad(int index, DWORD now) {
  InputSystemState& s = InputSystem;
  JoypadRecord& pad = s.Pads[index];
  if (now == pad.LastRefreshTick) return;
  pad.LastRefreshTick = now;
  JOYINFOEX info = {};
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNALL;
  // Pads after the XInput ones are the Windows joysticks in id order, so the id is the index past
  // them. For example, with 2 XInput pads, pad index 3 reads joystick 1.
  const UINT id = static_cast<UINT>(index - s.XInputPadCount);
  if (WinAPIData.joyGetPosExFunc == nullptr || WinAPIData.joyGetPosExFunc(id, &info) != JOYERR_NOERROR) {
    ClearDIState(&pad.DIState);
    return;
  }
  JoypadDIState& di = pad.DIState;
  ClearDIState(&di);
  const int zone = pad.DeadZoneFixed;
  const DWORD caps = pad.Capabilities;
  // X and Y are always read. Z, R, U and V are read only when the capability bits list them, with
  // U going to Rx, V to Ry and R to Rz.
  di.X = ConvertJoystickPositionToAxis(info.dwXpos, zone);
  di.Y = ConvertJoystickPositionToAxis(info.dwYpos, zone);
  if (caps & JOYCAPS_HASZ) di.Z = ConvertJoystickPositionToAxis(info.dwZpos, zone);
  if (caps & JOYCAPS_HASR) di.Rz = ConvertJoystickPositionToAxis(info.dwRpos, zone);
  if (caps & JOYCAPS_HASU) di.Rx = ConvertJoystickPositionToAxis(info.dwUpos, zone);
  if (caps & JOYCAPS_HASV) di.Ry = ConvertJoystickPositionToAxis(info.dwVpos, zone);
  // Up to 24 buttons come from the button bit mask, 128 when down.
  for (int i = 0; i < 24; ++i) di.Buttons[i] = ((info.dwButtons >> i) & 1) ? 128 : 0;
  // A centred hat becomes -1; other values pass through unchanged.
  if (caps & JOYCAPS_HASPOV) di.POV[0] = info.dwPOV == JOY_POVCENTERED ? -1 : static_cast<int>(info.dwPOV);
}

// ---- vibration ----

void SendXInputVibration(JoypadRecord& pad, bool active, DWORD now) {
  int speeds[2];
  for (int m = 0; m < 2; ++m) {
    const JoypadVibrationMotor& motor = pad.Motors[m];
    // Power 0 to 10000 scales to XInput's 0 to 65535, so 5000 gives 5000 * 65535 / 10000 = 32767.
    // A stopped motor or an inactive window sends 0.
    speeds[m] = active && motor.Playing ? motor.Power * 65535 / 10000 : 0;
  }
  const bool changed = speeds[0] != pad.Motors[0].LastSentPower || speeds[1] != pad.Motors[1].LastSentPower;
  // An unchanged pair is sent again once more than kVibrationResend ms have passed since motor 0's
  // last send. The unsigned subtraction stays correct across a wrap of the tick counter.
  if (!changed && now - pad.Motors[0].LastSendTick <= kVibrationResend) return;
  XINPUT_VIBRATION vibration = {static_cast<WORD>(speeds[0]), static_cast<WORD>(speeds[1])};
  InputSystem.XInputSetStateFunc(static_cast<DWORD>(pad.XInputNumber), &vibration);
  for (int m = 0; m < 2; ++m) {
    pad.Motors[m].LastSentPower = speeds[m];
    pad.Motors[m].LastSendTick = now;
    pad.Motors[m].SettingsChanged = 0;
  }
}

// Motor 0 is the sine effect and gets a periodic magnitude; motor 1 is the constant force. Only
// the type-specific parameters change, and the effect is started when the magnitude is above 0.
void SendEffectMagnitude(IDirectInputEffect* effect, int motor, int magnitude) {
  DIPERIODIC periodic = {static_cast<DWORD>(magnitude), 0, 0, DI_SECONDS * 3 / 2};
  DICONSTANTFORCE constant = {magnitude};
  DIEFFECT parameters = {};
  parameters.dwSize = sizeof(DIEFFECT);
  if (motor == 0) {
    parameters.cbTypeSpecificParams = sizeof(periodic);
    parameters.lpvTypeSpecificParams = &periodic;
  } else {
    parameters.cbTypeSpecificParams = sizeof(constant);
    parameters.lpvTypeSpecificParams = &constant;
  }
  effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS | (magnitude > 0 ? DIEP_START : 0));
}

void SendEffectVibration(JoypadRecord& pad, bool active, DWORD now) {
  for (int m = 0; m < 2; ++m) {
    IDirectInputEffect* effect = pad.Effects[m];
    JoypadVibrationMotor& motor = pad.Motors[m];
    if (effect == nullptr) continue;
    // While active, a motor is sent only when its power changed or its settings were marked
    // changed, and power 0 stops its effect. While inactive, a motor that last sent a nonzero
    // power is stopped and set to magnitude 0, once.
    if (active) {
      const int power = motor.Playing ? motor.Power : 0;
      if (power == motor.LastSentPower && !motor.SettingsChanged) continue;
      if (power > 0) {
        SendEffectMagnitude(effect, m, power);
      } else {
        effect->Stop();
      }
      motor.LastSentPower = power;
    } else {
      if (motor.LastSentPower == 0) continue;
      effect->Stop();
      SendEffectMagnitude(effect, m, 0);
      motor.LastSentPower = 0;
    }
    motor.LastSendTick = now;
    motor.SettingsChanged = 0;
  }
}

}  // namespace

// ---- start and end ----

int StartupInputWin() {
  InputSystemState& s = InputSystem;
  // Answers 0 at once when the back end has already started, is already running without
  // DirectInput, or is mid-start, which BackEndStarting marks until the end of this function.
  if (s.DirectInput != nullptr || s.WithoutDirectInput || s.BackEndStarting) return 0;

  // Options, dead zone and keyboard maps outlive a restart; the rest starts clean.
  {
    // Holds the keyboard maps while the state is cleared below.
    static int keptMaps[JOYPAD_MAX][JOYPAD_KEYBOARD_MAP_ENTRIES][JOYPAD_KEYBOARD_MAP_KEYS];
    const InputSystemState kept = s;
    std::memcpy(keptMaps, s.KeyboardMaps, sizeof(keptMaps));
    // Everything not restored below (devices, modules, counts, keyboard and mouse readings) starts
    // at zero.
    std::memset(&s, 0, sizeof(s));
    s.Initialised = kept.Initialised;
    s.StartingUp = kept.StartingUp;
    s.UseDirectInput = kept.UseDirectInput;
    s.DirectInputOff = kept.DirectInputOff;
    s.NoXInput = kept.NoXInput;
    s.SkipXInputTest = kept.SkipXInputTest;
    s.MouseWhileInactive = kept.MouseWhileInactive;
    s.KeyboardWithoutDirectInput = kept.KeyboardWithoutDirectInput;
    s.KeyboardExclusive = kept.KeyboardExclusive;
    s.PadsInBackground = kept.PadsInBackground;
    // One past the old generation, so a read that pumped across a restart sees its pads gone.
    s.PadGeneration = kept.PadGeneration + 1;
    s.DefaultDeadZoneFixed = kept.DefaultDeadZoneFixed;
    s.DefaultDeadZone = kept.DefaultDeadZone;
    s.DefaultDeadZoneSet = kept.DefaultDeadZoneSet;
    std::memcpy(s.KeyboardMaps, keptMaps, sizeof(keptMaps));
    s.KeyboardMapsFilled = kept.KeyboardMapsFilled;
    // Every slot starts with a centred state and no XInput number.
    for (JoypadRecord& pad : s.Pads) {
      ClearDIState(&pad.DIState);
      pad.XInputNumber = -1;
    }
  }
  s.BackEndStarting = 1;

  if (!s.NoXInput) {
    AddLogTextUTF16(u"XInput DLL の読み込み中... ");
    // The first module that loads is used. A missing export leaves its function null, which the
    // callers check before use.
    for (const char16_t* name : kXInputModuleNames) {
      s.XInputModule = ::LoadLibraryW(name);
      if (s.XInputModule != nullptr) break;
    }
    if (s.XInputModule != nullptr) {
      s.XInputGetStateFunc = ModuleFunction<decltype(s.XInputGetStateFunc)>(s.XInputModule, "XInputGetState");
      s.XInputSetStateFunc = ModuleFunction<decltype(s.XInputSetStateFunc)>(s.XInputModule, "XInputSetState");
      AddLogTextUTF16(u"成功\n");
    } else {
      AddLogTextUTF16(u"失敗、XInputは使用しません\n");
    }
  }

  if (!s.DirectInputOff) {
    AddLogTextUTF16(u"DirectInput関係初期化処理\n");
    AddLogTextUTF16(u"DirectInput8 の取得を試みます...");
    void* object = nullptr;
    // DirectInput 8 is made through COM and initialised with the program instance. On failure the
    // object is released and DirectInputOff is set, so the rest of the layer takes the Windows
    // paths.
    const HRESULT created =
        WinCoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, &object, 0);
    if (FAILED(created) || object == nullptr) {
      AddLogTextUTF16(u"取得に失敗。");
    } else {
      AddLogTextUTF16(u"成功\n");
      AddLogTextUTF16(u"引き続き初期化処理... ");
      auto* directInput = static_cast<IDirectInput8W*>(object);
      if (FAILED(directInput->Initialize(MainWindow.instance, DIRECTINPUT_VERSION))) {
        AddLogTextUTF16(u"初期化に失敗。");
        directInput->Release();
      } else {
        AddLogTextUTF16(u"初期化成功\n");
        s.DirectInput = directInput;
      }
    }
    if (s.DirectInput == nullptr) {
      AddLogTextUTF16(u"DirectInput を使用しません。\n");
      s.DirectInputOff = 1;
    }
  }

  if (s.DirectInput != nullptr) {
    const HWND window = MainWindow.mainWindow;
    // Pending messages are pumped before the pads are detected.
    PumpWindowMessagesCore();
    DetectJoypadsWin();

    AddLogTextUTF16(u"マウスデバイスの初期化... ");
    IDirectInputDevice8W* mouse = nullptr;
    // The mouse uses the DIMOUSESTATE2 layout at the background level. Any failing step releases
    // it, and the mouse is then read through the Windows key state.
    if (SUCCEEDED(s.DirectInput->CreateDevice(GUID_SysMouse, &mouse, nullptr)) && mouse != nullptr &&
        SUCCEEDED(mouse->SetDataFormat(&c_dfDIMouse2)) &&
        SUCCEEDED(mouse->SetCooperativeLevel(window, kBackground))) {
      s.MouseDevice = mouse;
      AddLogTextUTF16(u"初期化成功\n");
    } else {
      if (mouse != nullptr) mouse->Release();
      AddLogTextUTF16(u"マウスデバイスの取得に失敗しました\n");
    }

    if (!s.KeyboardWithoutDirectInput) {
      AddLogTextUTF16(u"キーボードデバイスの初期化... ");
      IDirectInputDevice8W* keyboard = nullptr;
      HANDLE event = nullptr;
      bool ready = SUCCEEDED(s.DirectInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) &&
                   keyboard != nullptr && SUCCEEDED(keyboard->SetDataFormat(&c_dfDIKeyboard));
      if (ready) {
        // Exclusive foreground is tried only when asked for; otherwise, or when refused,
        // background non-exclusive is used.
        ready = (s.KeyboardExclusive && SUCCEEDED(keyboard->SetCooperativeLevel(window, kForeground))) ||
                SUCCEEDED(keyboard->SetCooperativeLevel(window, kBackground));
      }
      if (ready) {
        // A buffer of 100 events; a refusal is logged but does not stop the keyboard.
        const DIPROPDWORD buffer = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
        if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) {
          AddLogTextUTF16(u"キーボードのプロパティ設定に失敗しました\n");
        }
        // The keyboard must have an event, because RefreshKeyboardStateWin uses it to read again
        // within a tick.
        event = CreateManualResetEvent();
        if (event == nullptr || FAILED(keyboard->SetEventNotification(event))) {
          AddLogTextUTF16(u"キーボードイベントのセットアップが失敗しました\n");
          ready = false;
        }
      }
      // Acquire is tried twice.
      if (ready) ready = SUCCEEDED(keyboard->Acquire()) || SUCCEEDED(keyboard->Acquire());
      if (ready) {
        s.KeyboardDevice = keyboard;
        s.KeyboardEvent = event;
        AddLogTextUTF16(u"初期化成功\n");
      } else {
        // On any failure the keyboard is released and its event closed, so keys are read through
        // the Windows path.
        if (keyboard != nullptr) {
          keyboard->SetEventNotification(nullptr);
          keyboard->Release();
        }
        Close(event);
        AddLogTextUTF16(u"キーボードデバイスの取得に失敗しました\n");
      }
    }
    // The refresh tick starts at now, so a refresh in this same tick reads only if the event is
    // set.
    s.KeyboardRefreshTick = KeyboardTick();
    AddLogTextUTF16(u"DirectInput 関連の初期化は正常に終了しました\n");
  } else {
    PumpWindowMessagesCore();
    DetectJoypadsWin();
    LogFormattedText(u"パッドの数は %d 個です\n", s.PadCount);
    AddLogTextUTF16(u"入力関連の初期化をしました\n");
    // Marks a start without DirectInput, which ShutdownInputWin and the next StartupInputWin
    // check.
    s.WithoutDirectInput = 1;
  }

  // Pad 1's default map is written only when no map was kept from before.
  if (!s.KeyboardMapsFilled) {
    for (const DefaultMapEntry& entry : kDefaultKeyboardMap) {
      for (int k = 0; k < 2; ++k) s.KeyboardMaps[0][entry.bit][k] = entry.codes[k];
    }
    s.KeyboardMapsFilled = 1;
  }
  s.BackEndStarting = 0;
  return 0;
}

int ShutdownInputWin() {
  InputSystemState& s = InputSystem;
  // Answers 0 when nothing was started.
  if (s.DirectInput == nullptr && !s.WithoutDirectInput) return 0;
  if (s.WithoutDirectInput) {
    AddLogTextUTF16(u"入力関連の終了処理... 完了\n");
    ReleasePadsCore();
    s.WithoutDirectInput = 0;
  } else {
    AddLogTextUTF16(u"DirectInput 関連の終了処理... 完了\n");
    // The pads go first, then the keyboard, the mouse, and finally the DirectInput object that
    // created them.
    ReleasePadsCore();
    if (s.KeyboardDevice != nullptr) {
      s.KeyboardDevice->SetEventNotification(nullptr);
      s.KeyboardDevice->Unacquire();
      s.KeyboardDevice->Release();
      s.KeyboardDevice = nullptr;
    }
    Close(s.KeyboardEvent);
    s.KeyboardEvent = nullptr;
    if (s.MouseDevice != nullptr) {
      s.MouseDevice->Unacquire();
      s.MouseDevice->Release();
      s.MouseDevice = nullptr;
    }
    s.DirectInput->Release();
    s.DirectInput = nullptr;
  }
  // On both paths the XInput module is freed and its function pointers cleared.
  if (s.XInputModule != nullptr) ::FreeLibrary(s.XInputModule);
  s.XInputModule = nullptr;
  s.XInputGetStateFunc = nullptr;
  s.XInputSetStateFunc = nullptr;
  return 0;
}

// ---- keyboard and mouse ----

namespace {

// Takes a fresh reading of the keys (by DirectInput key code) into the
// keyboard state. A key that went down since the last query read the state
// stays down in it until a query has read it: a press that only the pump
// passes' refreshes saw (a program may pump several times between two input
// updates) is not lost when a later refresh finds the key up again.
void TakeKeyReading(const BYTE fresh[256]) {
  InputSystemState& s = InputSystem;
  // Worked: a key up in the state and down in the fresh reading gets 0x80 in its unread byte, and
  // the state reads 0x80. If the next fresh reading finds it up, the state still reads 0x80
  // through the unread byte.
  for (int code = 0; code < 256; ++code) {
    if ((fresh[code] & 0x80) && !(s.KeyboardState[code] & 0x80)) s.KeyboardUnreadPresses[code] = 0x80;
    s.KeyboardState[code] = static_cast<unsigned char>(fresh[code] | s.KeyboardUnreadPresses[code]);
  }
}

// The same for the mouse buttons of a Windows-path reading.
void TakeButtonReading(const unsigned char fresh[5]) {
  InputSystemState& s = InputSystem;
  for (int i = 0; i < 5; ++i) {
    // The same rule, with 1 meaning down.
    if (fresh[i] && !s.MouseButtons[i]) s.MouseButtonsUnread[i] = 1;
    s.MouseButtons[i] = (fresh[i] || s.MouseButtonsUnread[i]) ? 1 : 0;
  }
}

// A query after the pump pass read the keyboard: without a key event since,
// the keys can differ from that reading only by a tap the reading showed as
// down (each reader reports a press once, even when the key is already up
// again). Keep the reading so that every query of the frame sees the tap; the
// next pass reads afresh. The count only bounds a program that queries
// without ever pumping. True when the reading is kept.
bool KeepPassReading(bool keyEventSince) {
  InputSystemState& s = InputSystem;
  // A key event since the reading, or a spent hold, reads afresh; each kept query spends one unit
  // of the hold.
  if (keyEventSince || s.KeyboardPassHold <= 0) return false;
  s.KeyboardPassHold -= 1;
  return true;
}

}  // namespace

// Passing null goes back to Tick.
void SetKeyboardRefreshClock(KeyboardRefreshClockFunction clock) { KeyboardRefreshClock = clock; }

int RefreshKeyboardStateWin(int pumpFirst) {
  InputSystemState& s = InputSystem;
  const int os = MainWindow.osVersionCode;
  // The Windows path serves when DirectInput is off or not used for the keyboard, when no keyboard
  // device exists, and on systems after XP unless UseDirectInput asks for DirectInput.
  const bool windowsPath = s.DirectInputOff || s.KeyboardWithoutDirectInput || s.KeyboardDevice == nullptr ||
                           (!s.UseDirectInput && os > OSVERSION_WINXP);
  const DWORD now = KeyboardTick();
  if (windowsPath) {
    // At most one reading per clock tick, and only on the main thread.
    if (!OnMainThread() || now == s.KeyboardRefreshTick) return 0;
    // The key and button messages the window took tell of key events here.
    if (pumpFirst) {
      // With pumpFirst set, the call is a query: it pumps first, and a nonzero pump answer leaves
      // the state as it was. The query then keeps the pump pass's reading if no key message came
      // in since.
      if (PumpWindowMessagesCore() != 0) return 0;
      if (KeepPassReading(s.KeyMessageCount != s.KeyMessagesAtReading)) return 0;
    }
    BYTE keys[256];
    if (!ReadVirtualKeys(keys)) return 0;
    // Later queries compare the message count against this value.
    s.KeyMessagesAtReading = s.KeyMessageCount;
    BYTE fresh[256] = {};
    // Virtual-key bytes land at their DirectInput codes; codes not in kKeyTable read up.
    for (const VirtualKeyCode& entry : kKeyTable) fresh[entry.directInputKey] = keys[entry.virtualKey];
    TakeKeyReading(fresh);
    // The X buttons count only from Vista on.
    const bool extraButtons = os >= OSVERSION_VISTA;
    const unsigned char buttons[5] = {
        static_cast<unsigned char>((keys[VK_LBUTTON] & 0x80) ? 1 : 0),
        static_cast<unsigned char>((keys[VK_RBUTTON] & 0x80) ? 1 : 0),
        static_cast<unsigned char>((keys[VK_MBUTTON] & 0x80) ? 1 : 0),
        static_cast<unsigned char>(extraButtons && (keys[VK_XBUTTON1] & 0x80) ? 1 : 0),
        static_cast<unsigned char>(extraButtons && (keys[VK_XBUTTON2] & 0x80) ? 1 : 0),
    };
    TakeButtonReading(buttons);
    // Tells ReadMouseButtonBitsWin that MouseButtons hold a reading.
    s.MouseButtonsCaptured = 1;
    s.KeyboardRefreshTick = now;
    // With pumpFirst 0 this is the pump pass's own reading, and it grants the following queries
    // their hold.
    if (!pumpFirst) s.KeyboardPassHold = kQueriesKeepingPassReading;
    return 1;
  }

  // On the DirectInput path, a set event (keys changed) overrides the once-per-tick rule.
  bool signalled = IsSignalled(s.KeyboardEvent);
  if (now == s.KeyboardRefreshTick && !signalled) return 0;
  if (pumpFirst) {
    if (PumpWindowMessagesCore() != 0) return 0;
    // The event is checked again after the pump; if it is still set, a key event came in since the
    // pass's reading.
    signalled = IsSignalled(s.KeyboardEvent);
    if (KeepPassReading(signalled)) return 0;
  }
  IDirectInputDevice8W* keyboard = s.KeyboardDevice;
  if (keyboard == nullptr) return 0;   // ended while the pump ran
  BYTE keys[256];
  // A lost device is acquired again and read once more; a second failure leaves the state as it
  // was and answers 0.
  if (FAILED(keyboard->GetDeviceState(sizeof(keys), keys))) {
    keyboard->Acquire();
    if (FAILED(keyboard->GetDeviceState(sizeof(keys), keys))) return 0;
  }
  BYTE virtualKeys[256];
  // Right Shift's byte is taken from the Windows key state whenever that can be read.
  if (ReadVirtualKeys(virtualKeys)) keys[DIK_RSHIFT] = virtualKeys[VK_RSHIFT];
  TakeKeyReading(keys);
  s.KeyboardRefreshTick = now;
  if (!pumpFirst) s.KeyboardPassHold = kQueriesKeepingPassReading;
  // The event is reset only after a reading was taken.
  if (signalled) Reset(s.KeyboardEvent);
  return 1;
}

// Nonzero when the mouse, and so its wheel, is read through DirectInput.
int IsDirectInputWheelInUse() {
  const InputSystemState& s = InputSystem;
  return !(s.DirectInputOff || s.MouseDevice == nullptr || (!s.UseDirectInput && MainWindow.osVersionCode > OSVERSION_WINXP));
}

int ReadMouseButtonBitsWin() {
  InputSystemState& s = InputSystem;
  const int os = MainWindow.osVersionCode;
  // DirectInput reads the mouse when it is on, the device exists, and either UseDirectInput asks
  // for it or the system is older than Vista. It reads only while the window is active, unless
  // MouseWhileInactive is set.
  const bool directInput = !s.DirectInputOff && s.MouseDevice != nullptr && (s.UseDirectInput || os < OSVERSION_VISTA);
  if (directInput && (MainWindow.active || s.MouseWhileInactive)) {
    DIMOUSESTATE2 state = {};
    if (FAILED(s.MouseDevice->GetDeviceState(sizeof(state), &state))) {
      s.MouseDevice->Acquire();
      if (FAILED(s.MouseDevice->GetDeviceState(sizeof(state), &state))) return 0;
    }
    // Wheel movement adds up in 64 bits and is clamped to the int range, so a long spin stops at
    // the limit instead of wrapping.
    const long long wheel = static_cast<long long>(s.DirectInputWheel) + state.lZ;
    s.DirectInputWheel = static_cast<int>(std::clamp<long long>(wheel, -0x7FFFFFFF - 1, 0x7FFFFFFF));
    int bits = 0;
    // Up to eight buttons, with bit k for button k.
    for (int k = 0; k < 8; ++k) {
      if (state.rgbButtons[k] & 0x80) bits |= 1 << k;
    }
    return bits;
  }

  // On the Windows path, a query refresh first brings MouseButtons up to date. A captured reading
  // is used and its unread presses cleared; otherwise the key state is read directly, with every
  // button up if that read fails.
  RefreshKeyboardState(1);
  unsigned char buttons[5] = {};
  if (s.MouseButtonsCaptured) {
    std::memcpy(buttons, s.MouseButtons, sizeof(buttons));
    std::memset(s.MouseButtonsUnread, 0, sizeof(s.MouseButtonsUnread));
  } else {
    BYTE keys[256];
    ReadVirtualKeys(keys);
    buttons[0] = (keys[VK_LBUTTON] & 0x80) ? 1 : 0;
    buttons[1] = (keys[VK_RBUTTON] & 0x80) ? 1 : 0;
    buttons[2] = (keys[VK_MBUTTON] & 0x80) ? 1 : 0;
    buttons[3] = (keys[VK_XBUTTON1] & 0x80) ? 1 : 0;
    buttons[4] = (keys[VK_XBUTTON2] & 0x80) ? 1 : 0;
  }
  int bits = (buttons[0] ? 1 : 0) | (buttons[1] ? 2 : 0) | (buttons[2] ? 4 : 0);
  // Bits 1, 2 and 4 are left, right and middle; 8 and 16 are the X buttons, only from Vista on.
  if (os >= OSVERSION_VISTA) bits |= (buttons[3] ? 8 : 0) | (buttons[4] ? 16 : 0);
  return bits;
}

// ---- pads ----

int DetectJoypadsWin() {
  InputSystemState& s = InputSystem;
  // Answers -1 when DirectInput should be there but is not; otherwise the list is rebuilt from
  // nothing.
  if (!s.DirectInputOff && s.DirectInput == nullptr) return -1;
  ReleasePadsCore();
  AddLogTextUTF16(u"ジョイパッドの初期化... \n");
  // XInput pads come first and hold the lowest indices, followed by DirectInput controllers or,
  // without DirectInput, Windows joysticks.
  if (s.XInputModule != nullptr && s.XInputGetStateFunc != nullptr) DetectXInputPads();
  if (s.DirectInput != nullptr) {
    AddLogFormatUTF16(u"DirectInput 対応ジョイパッドの列挙を開始します");
    s.DirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, RegisterDirectInputPad, nullptr, DIEDFL_ATTACHEDONLY);
    AddLogFormatUTF16(u"DirectInput 対応ジョイパッドの列挙終了");
  } else {
    // Also on a re-detection: the Windows joysticks would otherwise vanish at
    // the first device change.
    DetectWindowsJoysticks();
  }
  return 0;
}

void RefreshJoypadWin(int index) {
  InputSystemState& s = InputSystem;
  if (index < 0 || index >= s.PadCount) return;
  JoypadRecord& pad = s.Pads[index];
  const DWORD now = Tick();
  // The pad's kind decides the read: an XInput number, a DirectInput device, or neither for a
  // Windows joystick. An out-of-range index is ignored.
  if (pad.XInputNumber >= 0) {
    RefreshXInputPad(pad, now);
  } else if (pad.Device != nullptr) {
    RefreshDirectInputPad(index, now);
  } else {
    RefreshWindowsJoystickPad(index, now);
  }
}

void ApplyJoypadDeadZoneWin(int index) {
  const InputSystemState& s = InputSystem;
  // Only DirectInput pads take the dead zone as a device property; the other kinds apply
  // DeadZoneFixed in their conversions on each read.
  if (index < 0 || index >= s.PadCount || s.Pads[index].Device == nullptr) return;
  SetAxisDeadZone(s.Pads[index].Device, s.Pads[index].DeadZoneFixed);
}

int ReinitializeJoypads() {
  MakeWinApiTablePresent();
  // Answers -1 before initialisation, or when DirectInput is expected but absent.
  if (!InputSystem.Initialised || DetectJoypadsWin() < 0) return -1;
  AddLogTextUTF16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int ReleaseJoypads() {
  if (!InputSystem.Initialised) return -1;
  ReleasePadsCore();
  return 0;
}

// For every DirectInput pad: unacquire, choose foreground exclusive only when the window is active
// and pads do not read in the background, otherwise background, then acquire, falling back to
// background if that fails. The keyboard is reacquired at its current level.
int ReacquireInputDevices() {
  InputSystemState& s = InputSystem;
  if (!s.Initialised) return 0;
  const HWND window = MainWindow.mainWindow;
  for (int i = 0; i < s.PadCount; ++i) {
    IDirectInputDevice8W* device = s.Pads[i].Device;
    if (device == nullptr) continue;
    device->Unacquire();
    if (!MainWindow.active || s.PadsInBackground || FAILED(device->SetCooperativeLevel(window, kForeground))) {
      device->SetCooperativeLevel(window, kBackground);
    }
    if (FAILED(device->Acquire())) {
      device->SetCooperativeLevel(window, kBackground);
      device->Acquire();
    }
  }
  if (s.KeyboardDevice != nullptr) {
    s.KeyboardDevice->Unacquire();
    s.KeyboardDevice->Acquire();
  }
  return 0;
}

int RefreshJoypadVibration() {
  InputSystemState& s = InputSystem;
  if (!s.Initialised) return 0;
  MakeWinApiTablePresent();
  // Vibration continues in an inactive window only when the program runs while inactive.
  const bool active = MainWindow.active || MainWindow.runWhileInactive;
  const DWORD now = Tick();
  for (int i = 0; i < s.PadCount; ++i) {
    JoypadRecord& pad = s.Pads[i];
    if (pad.XInputNumber >= 0) {
      if (s.XInputSetStateFunc != nullptr) SendXInputVibration(pad, active, now);
    } else if (pad.Device != nullptr) {
      SendEffectVibration(pad, active, now);
    }
  }
  return 0;
}

int UpdateJoypadVibrationTimers() {
  InputSystemState& s = InputSystem;
  if (!s.Initialised) return 0;
  MakeWinApiTablePresent();
  const DWORD now = Tick();
  for (int i = 0; i < s.PadCount; ++i) {
    for (JoypadVibrationMotor& motor : s.Pads[i].Motors) {
      if (!motor.Playing) continue;
      // A tick counter that went backwards restarts the step.
      if (now >= motor.LastStepTick) {
        // Elapsed milliseconds add up in 64 bits and stop at the int maximum.
        const long long elapsed = static_cast<long long>(motor.ElapsedTime) + (now - motor.LastStepTick);
        motor.ElapsedTime = static_cast<int>(std::min<long long>(elapsed, 0x7FFFFFFF));
      }
      motor.LastStepTick = now;
      // A negative limit plays until stopped. Reaching the limit stops the motor and marks it
      // changed, so the send below turns it off.
      if (motor.PlayTimeLimit >= 0 && motor.ElapsedTime >= motor.PlayTimeLimit) {
        motor.Playing = 0;
        motor.SettingsChanged = 1;
      }
    }
  }
  // The new states are sent at once.
  return RefreshJoypadVibration();
}

int StopJoypadVibration(int pad, int motor) {
  InputSystemState& s = InputSystem;
  const int number = pad & ~JOYPAD_KEYBOARD_BIT;
  // Pad numbers are 1-based with the keyboard bit masked off. Motor 0 or 1 stops one motor and a
  // negative motor stops both; a larger motor or an unknown pad does nothing.
  if (number < 1 || number > s.PadCount || motor > 1) return 0;
  JoypadRecord& record = s.Pads[number - 1];
  for (int m = 0; m < 2; ++m) {
    if (motor >= 0 && m != motor) continue;
    JoypadVibrationMotor& entry = record.Motors[m];
    if (!entry.Playing) continue;
    entry.Playing = 0;
    entry.Power = 10000;
    entry.SettingsChanged = 1;
  }
  // The stopped states are sent at once.
  return RefreshJoypadVibration();
}

}  // namespace MdLib
