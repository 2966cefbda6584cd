// DirectInput 8 and XInput: the input interfaces of our layer, over SDL2.
//
// 1. DirectInput 8 (CoCreateInstance(CLSID_DirectInput8) or
//    Platform::Input::CreateDirectInput8) offers three kinds of device: the
//    system keyboard (GUID_SysKeyboard, 256-byte DIK_* state), the system
//    mouse (GUID_SysMouse, DIMOUSESTATE2 with relative motion since the last
//    read) and every SDL joystick that SDL does not open as a game controller
//    (DIJOYSTATE, class DI8DEVCLASS_GAMECTRL). Game controllers are XInput's,
//    so no pad is listed twice.
// 2. Devices read the states the layer keeps from the events that user32's
//    pump delivers (Platform::Input::OnSdlEvent); a device's notification
//    event is set when its state changes while it is acquired.
// 3. Left out: buffered data (GetDeviceData), force feedback (CreateEffect
//    answers DIERR_UNSUPPORTED and no device reports DIDC_FORCEFEEDBACK),
//    action maps and the control panel.
// 4. XInput ("xinput1_4.dll") serves the first four SDL game controllers;
//    XInputSetState rumbles them.
// 5. Calls may come from any thread; the layer serialises them.
//
// The interfaces are C++ classes with the methods the library calls;
// SetProperty names its property by a DIPROPID value instead of a GUID
// reference.
#pragma once

#include "Win32Ole.h"
#include "Win32Types.h"

// ---- DirectInput: results ----
constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;         // S_FALSE: nothing to do
constexpr HRESULT DI_PROPNOEFFECT = 1;
constexpr HRESULT DI_POLLEDDEVICE = 2;     // notification works only when polled
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = static_cast<HRESULT>(0x80070481u);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DIERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x800704DFu);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// ---- DirectInput: enumeration ----
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_DEVICE = 1;
constexpr DWORD DI8DEVCLASS_POINTER = 2;
constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ALLDEVICES = 0x0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;

struct DIDEVICEINSTANCEW {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  WCHAR tszInstanceName[260];
  WCHAR tszProductName[260];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
using LPDIENUMDEVICESCALLBACKW = BOOL (*)(const DIDEVICEINSTANCEW* instance, void* context);

constexpr DWORD DIDC_ATTACHED = 0x1;
constexpr DWORD DIDC_POLLEDDEVICE = 0x2;
constexpr DWORD DIDC_FORCEFEEDBACK = 0x100;

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};

// ---- DirectInput: co-operative levels ----
constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;
constexpr DWORD DISCL_NOWINKEY = 0x10;

// ---- DirectInput: data formats ----
// The layer knows its three formats by identity; the object list that a
// format would describe is fixed by the device kind.
struct DIOBJECTDATAFORMAT;
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;     // bytes of the state that GetDeviceState fills
  DWORD dwNumObjs;
  const DIOBJECTDATAFORMAT* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;   // 256 bytes, DIK_* indexed
extern const DIDATAFORMAT c_dfDIMouse2;     // DIMOUSESTATE2
extern const DIDATAFORMAT c_dfDIJoystick;   // DIJOYSTATE

struct DIMOUSESTATE2 {
  LONG lX;                // motion since the last read
  LONG lY;
  LONG lZ;                // wheel, 120 per notch
  BYTE rgbButtons[8];     // left, right, middle, X1, X2; 0x80 while down
};

struct DIJOYSTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  LONG lRx;
  LONG lRy;
  LONG lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];       // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

// Byte offsets of the DIJOYSTATE fields, as DIPH_BYOFFSET takes them.
constexpr DWORD DIJOFS_X = 0;
constexpr DWORD DIJOFS_Y = 4;
constexpr DWORD DIJOFS_Z = 8;
constexpr DWORD DIJOFS_RX = 12;
constexpr DWORD DIJOFS_RY = 16;
constexpr DWORD DIJOFS_RZ = 20;
constexpr DWORD DIJOFS_SLIDER(int n) { return 24 + 4 * static_cast<DWORD>(n); }
constexpr DWORD DIJOFS_POV(int n) { return 32 + 4 * static_cast<DWORD>(n); }
constexpr DWORD DIJOFS_BUTTON(int n) { return 48 + static_cast<DWORD>(n); }

// ---- DirectInput: properties ----
enum class DIPROPID : std::uintptr_t {};
constexpr DIPROPID DIPROP_BUFFERSIZE{1};
constexpr DIPROPID DIPROP_RANGE{4};
constexpr DIPROPID DIPROP_DEADZONE{5};

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;

struct DIPROPHEADER {
  DWORD dwSize;         // of the whole property record
  DWORD dwHeaderSize;   // sizeof(DIPROPHEADER)
  DWORD dwObj;          // 0 with DIPH_DEVICE, else the field's offset
  DWORD dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

// ---- DirectInput: effects (declared for callers; no device creates one) ----
constexpr DWORD DI_FFNOMINALMAX = 10000;
constexpr DWORD DI_SECONDS = 1000000;
constexpr DWORD DIEFF_OBJECTOFFSETS = 0x2;
constexpr DWORD DIEFF_CARTESIAN = 0x10;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFFu;
constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x100;
constexpr DWORD DIEP_START = 0x20000000;
constexpr DWORD DIEP_NORESTART = 0x40000000;

struct DIENVELOPE {
  DWORD dwSize;
  DWORD dwAttackLevel;
  DWORD dwAttackTime;
  DWORD dwFadeLevel;
  DWORD dwFadeTime;
};
struct DIPERIODIC {
  DWORD dwMagnitude;
  LONG lOffset;
  DWORD dwPhase;
  DWORD dwPeriod;
};
struct DICONSTANTFORCE {
  LONG lMagnitude;
};
struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;
  DWORD dwSamplePeriod;
  DWORD dwGain;
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  DWORD* rgdwAxes;
  LONG* rglDirection;
  DIENVELOPE* lpEnvelope;
  DWORD cbTypeSpecificParams;
  void* lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

// ---- DirectInput: identifiers ----
extern const GUID CLSID_DirectInput8;
extern const GUID IID_IDirectInput8W;
extern const GUID IID_IDirectInputDevice8W;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID GUID_Sine;
extern const GUID GUID_ConstantForce;

// ---- DirectInput: key codes (the ones callers name) ----
constexpr BYTE DIK_ESCAPE = 0x01;
constexpr BYTE DIK_RETURN = 0x1C;
constexpr BYTE DIK_LCONTROL = 0x1D;
constexpr BYTE DIK_A = 0x1E;
constexpr BYTE DIK_LSHIFT = 0x2A;
constexpr BYTE DIK_Z = 0x2C;
constexpr BYTE DIK_X = 0x2D;
constexpr BYTE DIK_RSHIFT = 0x36;
constexpr BYTE DIK_SPACE = 0x39;
constexpr BYTE DIK_NUMPADENTER = 0x9C;
constexpr BYTE DIK_RCONTROL = 0x9D;
constexpr BYTE DIK_UP = 0xC8;
constexpr BYTE DIK_LEFT = 0xCB;
constexpr BYTE DIK_RIGHT = 0xCD;
constexpr BYTE DIK_DOWN = 0xD0;

// ---- DirectInput: interfaces ----
struct IDirectInputEffect : IUnknown {
  virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
};

struct IDirectInputDevice8W : IUnknown {
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // `size` must be the data format's size.
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetEventNotification(HANDLE event) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) = 0;
  virtual HRESULT CreateEffect(const GUID& effect, const DIEFFECT* parameters, IDirectInputEffect** out,
                               IUnknown* outer) = 0;
  virtual HRESULT Poll() = 0;
};

struct IDirectInput8W : IUnknown {
  virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** device, IUnknown* outer) = 0;
  virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context,
                              DWORD flags) = 0;
  virtual HRESULT Initialize(HINSTANCE instance, DWORD version) = 0;
};

// ---- XInput ----
constexpr DWORD XUSER_MAX_COUNT = 4;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_BAD_ARGUMENTS = 160;

constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr WORD XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr WORD XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr WORD XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr WORD XINPUT_GAMEPAD_START = 0x0010;
constexpr WORD XINPUT_GAMEPAD_BACK = 0x0020;
constexpr WORD XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr WORD XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr WORD XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr WORD XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr WORD XINPUT_GAMEPAD_A = 0x1000;
constexpr WORD XINPUT_GAMEPAD_B = 0x2000;
constexpr WORD XINPUT_GAMEPAD_X = 0x4000;
constexpr WORD XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
  WORD wButtons;
  BYTE bLeftTrigger;          // 0..255
  BYTE bRightTrigger;
  std::int16_t sThumbLX;      // up and right are positive
  std::int16_t sThumbLY;
  std::int16_t sThumbRX;
  std::int16_t sThumbRY;
};
struct XINPUT_STATE {
  DWORD dwPacketNumber;       // changes whenever the state changed
  XINPUT_GAMEPAD Gamepad;
};
struct XINPUT_VIBRATION {
  WORD wLeftMotorSpeed;       // low-frequency motor, 0..65535
  WORD wRightMotorSpeed;      // high-frequency motor
};

// ERROR_SUCCESS, or ERROR_DEVICE_NOT_CONNECTED for a user index without a controller.
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);
