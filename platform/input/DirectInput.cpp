// DirectInput 8: the object, and the keyboard, mouse and joystick devices.
// Devices read the states kept in InputState.cpp (keys, buttons) and SDL's
// joysticks; each one is also a sink of the events user32's pump delivers,
// which collects the mouse's motion, latches the keys and buttons pressed
// since the device's last read (InputState.cpp) and sets the device's
// notification event when its state changed while it is acquired.
//
// A device's own fields (format, level, acquisition, event, properties,
// collected motion) are guarded by the state lock, as the sinks are told
// under it.
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "InputInternal.h"
#include "InputState.h"
#include "PlatformCom.h"
#include "Win32Kernel.h"

// ---- identifiers and data formats ----
const GUID CLSID_DirectInput8 = {0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Each identifier is compared as a whole by QueryInterface, CreateDevice and CreateDirectInput8.
// Keyboard and mouse devices report their own GUID as both instance and product.
const GUID IID_IDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID IID_IDirectInputDevice8W = {0x54D41081, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

namespace {
constexpr DWORD kAbsoluteAxes = 0x1;   // DIDF_ABSAXIS
constexpr DWORD kRelativeAxes = 0x2;   // DIDF_RELAXIS
}  // namespace

// SetDataFormat matches these objects by address, not by contents, so a caller must pass these
// very constants. GetDeviceState checks only dwDataSize against its size argument; for the
// keyboard that is 256 bytes, one per key.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, kRelativeAxes, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 0, kRelativeAxes, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 0, kAbsoluteAxes, sizeof(DIJOYSTATE), 0, nullptr};

namespace Platform::Input {

namespace {

// EnumDevices returns DI_OK without calling back when this flag is set, because no device here has
// force feedback.
constexpr DWORD kForceFeedbackOnly = 0x100;   // DIEDFL_FORCEFEEDBACK
constexpr DWORD kMaxJoystickAxes = 8;         // X, Y, Z, Rx, Ry, Rz, two sliders
constexpr DWORD kMaxJoystickButtons = 32;
constexpr DWORD kMaxJoystickHats = 4;
// Full scale for dead zones and for an axis's distance from the centre in Scaled: 10000 is the
// whole half range.
constexpr DWORD kSaturation = 10000;

// Copies at most room - 1 UTF-16 units and always writes a terminator, so room must be at least 1.
// For example, u"Keyboard" with room 260 copies 8 units and a 0; with room 4 it gives "Key" and a
// 0.
void CopyText(const char16_t* text, WCHAR* out, std::size_t room) {
  std::size_t n = 0;
  for (; text[n] != 0 && n + 1 < room; ++n) out[n] = text[n];
  out[n] = 0;
}

// ---- devices ----

class Device : public IDirectInputDevice8W, public InputSink {
 public:
  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IDirectInputDevice8W>(this, iid, &IID_IDirectInputDevice8W, object);
  }
  ULONG AddRef() override { return ++references_; }
  // The sink is removed under the state lock before the delete, so the pump cannot reach
  // OnEventLocked on a freed object. The count starts at 1 for the creator.
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      {
        std::lock_guard<std::mutex> guard(StateLock());
        RemoveSinkLocked(this);
      }
      delete this;
    }
    return left;
  }

  // Starts hearing of events; called once the object is fully built.
  void Listen() {
    std::lock_guard<std::mutex> guard(StateLock());
    AddSinkLocked(this);
  }

  // Only this device's own format object is accepted. It cannot be changed while acquired, and
  // Acquire and GetDeviceState refuse until it has been set.
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (format == nullptr || format != &ExpectedFormat()) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(StateLock());
    if (acquired_) return DIERR_ACQUIRED;
    formatSet_ = true;
    return DI_OK;
  }

  // Exactly one of exclusive/nonexclusive and exactly one of foreground/background must be set,
  // and foreground needs a window. Only the foreground choice is stored; the window and the
  // sharing mode are not. For example, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND with a null window is
  // accepted.
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    const DWORD sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD place = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (sharing == 0 || sharing == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || place == 0 ||
        place == (DISCL_FOREGROUND | DISCL_BACKGROUND) || (place == DISCL_FOREGROUND && window == nullptr)) {
      return DIERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(StateLock());
    foreground_ = place == DISCL_FOREGROUND;
    return DI_OK;
  }

  // The handle is set by Signal when an event changes the state; it can be replaced, or cleared
  // with null, only while unacquired.
  HRESULT SetEventNotification(HANDLE event) override {
    std::lock_guard<std::mutex> guard(StateLock());
    if (acquired_) return DIERR_ACQUIRED;
    event_ = event;
    return DI_OK;
  }

  // IsPresent runs before the state lock is taken, and the joystick's version takes the joystick
  // lock, so the two locks are not held together here. A second Acquire returns S_FALSE without
  // rerunning OnAcquiredLocked, so latched presses and collected motion are kept.
  HRESULT Acquire() override {
    if (!IsPresent()) return DIERR_UNPLUGGED;
    std::lock_guard<std::mutex> guard(StateLock());
    if (!formatSet_) return DIERR_INVALIDPARAM;
    // A foreground device can be acquired only while the window has focus; a later focus loss
    // unacquires it in OnEventLocked.
    if (foreground_ && !HasFocusLocked()) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return S_FALSE;
    acquired_ = true;
    OnAcquiredLocked();
    return DI_OK;
  }

  HRESULT Unacquire() override {
    std::lock_guard<std::mutex> guard(StateLock());
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
  }

  // The state lock is dropped before ReadState, because each ReadState takes the locks it needs
  // itself. The keyboard and mouse take the state lock again, which a held lock would deadlock on.
  HRESULT GetDeviceState(DWORD size, void* data) override {
    if (data == nullptr || size != ExpectedFormat().dwDataSize) return DIERR_INVALIDPARAM;
    {
      std::lock_guard<std::mutex> guard(StateLock());
      if (!formatSet_ || !acquired_) return DIERR_NOTACQUIRED;
    }
    return ReadState(data);
  }

  // Only the joystick overrides PollDevice; the keyboard and mouse answer DI_NOEFFECT once
  // acquired.
  HRESULT Poll() override {
    {
      std::lock_guard<std::mutex> guard(StateLock());
      if (!acquired_) return DIERR_NOTACQUIRED;
    }
    return PollDevice();
  }

  // Every field except dwSize is zeroed before the subclass fills in its own, so any field a
  // subclass leaves alone reads 0.
  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    const DWORD size = caps->dwSize;
    std::memset(caps, 0, sizeof(DIDEVCAPS));
    caps->dwSize = size;
    FillCapabilities(caps);
    return DI_OK;
  }

  HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) override {
    if (info == nullptr || info->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
    const DWORD size = info->dwSize;
    std::memset(info, 0, sizeof(DIDEVICEINSTANCEW));
    info->dwSize = size;
    FillInstance(info);
    return DI_OK;
  }

  // The header size is checked before dispatch, so SetAxisProperty can read dwSize, dwHow and
  // dwObj. Properties other than the buffer size go to SetAxisProperty, which only the joystick
  // overrides; other devices answer DIERR_UNSUPPORTED.
  HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override {
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE || header->dwObj != 0) {
        return DIERR_INVALIDPARAM;
      }
      std::lock_guard<std::mutex> guard(StateLock());
      if (acquired_) return DIERR_ACQUIRED;
      // Kept for the record: the layer offers no buffered reads
      // (GetDeviceData), only the immediate state.
      bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      return DI_OK;
    }
    return SetAxisProperty(property, header);
  }

  // Force feedback is not offered over SDL (see Win32Input.h).
  HRESULT CreateEffect(const GUID&, const DIEFFECT*, IDirectInputEffect** out, IUnknown*) override {
    // The out pointer is nulled so that a caller checking it after the failure sees no effect.
    if (out != nullptr) *out = nullptr;
    return DIERR_UNSUPPORTED;
  }

  // The pump calls this with the state lock held. Focus loss is handled whether or not the device
  // is acquired. If it was acquired, the event is signalled so a waiting reader wakes; a
  // foreground device then gets DIERR_NOTACQUIRED.
  void OnEventLocked(const SDL_Event& event) override {
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      // Every key and button was released; a foreground device also loses
      // its acquisition, as it would on Windows.
      const bool wasAcquired = acquired_;
      if (foreground_) acquired_ = false;
      OnFocusLostLocked();
      if (wasAcquired) Signal();
      return;
    }
    // Other events count only while acquired; the event is signalled only when the subclass
    // reports a change.
    if (acquired_ && TakeEventLocked(event)) Signal();
  }

 protected:
  // The destructor is protected so that only Release deletes a device.
  virtual ~Device() = default;

  virtual const DIDATAFORMAT& ExpectedFormat() const = 0;
  virtual bool IsPresent() { return true; }
  virtual void OnAcquiredLocked() {}
  virtual void OnFocusLostLocked() {}
  // Called without the state lock; each override takes the locks it needs.
  virtual HRESULT ReadState(void* data) = 0;
  virtual HRESULT PollDevice() { return DI_NOEFFECT; }
  virtual void FillCapabilities(DIDEVCAPS* caps) = 0;
  virtual void FillInstance(DIDEVICEINSTANCEW* info) = 0;
  virtual HRESULT SetAxisProperty(DIPROPID, const DIPROPHEADER*) { return DIERR_UNSUPPORTED; }
  // Takes in an event (state lock held); true when it changed the device's state.
  virtual bool TakeEventLocked(const SDL_Event& event) = 0;

  // Called with the state lock held.
  void MarkUnacquiredLocked() { acquired_ = false; }

 private:
  // Runs with the state lock held, from OnEventLocked; with no handle set, nothing is signalled.
  void Signal() {
    if (event_ != nullptr) ::SetEvent(event_);
  }

  // Starts at 1 for the reference CreateDevice hands out.
  std::atomic<ULONG> references_{1};
  bool formatSet_ = false;
  bool foreground_ = false;
  bool acquired_ = false;
  HANDLE event_ = nullptr;
  // Stored only: no read path consults it.
  DWORD bufferSize_ = 0;
};

class KeyboardDevice final : public Device {
 public:
 protected:
  // Keys come from the shared state plus latched_, the scancodes pressed since acquisition or
  // since the last read. Both OnAcquiredLocked and a focus loss clear it.
  const DIDATAFORMAT& ExpectedFormat() const override { return c_dfDIKeyboard; }

  // Presses from before the acquisition are not this device's.
  void OnAcquiredLocked() override { latched_.reset(); }
  void OnFocusLostLocked() override { latched_.reset(); }

  // The latch is passed to ReadDirectInputKeysLocked and then cleared under the same lock, so a
  // press is reported by exactly one read.
  HRESULT ReadState(void* data) override {
    std::lock_guard<std::mutex> guard(StateLock());
    ReadDirectInputKeysLocked(latched_, static_cast<BYTE*>(data));
    latched_.reset();
    return DI_OK;
  }

  void FillCapabilities(DIDEVCAPS* caps) override {
    caps->dwFlags = DIDC_ATTACHED;
    caps->dwDevType = DI8DEVTYPE_KEYBOARD | (4u << 8);   // enhanced PC keyboard
    // 128 buttons are reported, though the state holds 256 bytes.
    caps->dwButtons = 128;
  }

  void FillInstance(DIDEVICEINSTANCEW* info) override {
    info->guidInstance = GUID_SysKeyboard;
    info->guidProduct = GUID_SysKeyboard;
    info->dwDevType = DI8DEVTYPE_KEYBOARD | (4u << 8);
    CopyText(u"Keyboard", info->tszInstanceName, 260);
    CopyText(u"Keyboard", info->tszProductName, 260);
  }

  // Any key down or up counts as a change and signals the event, but only a press, as IsPressEvent
  // judges it, sets the latch at its scancode.
  bool TakeEventLocked(const SDL_Event& event) override {
    int scancode = 0;
    if (IsPressEvent(event, &scancode)) latched_.set(scancode);
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
  }

 private:
  KeyBits latched_;
};

class MouseDevice final : public Device {
 public:
 protected:
  const DIDATAFORMAT& ExpectedFormat() const override { return c_dfDIMouse2; }

  // Motion and presses count from the acquisition on.
  void OnAcquiredLocked() override {
    dx_ = dy_ = dz_ = 0;
    latched_.reset();
  }
  void OnFocusLostLocked() override { latched_.reset(); }

  // Motion is relative: the sums collected since the acquisition or the last read are clamped,
  // reported, then zeroed under the lock. The lock is released before the copy to the caller's
  // buffer.
  HRESULT ReadState(void* data) override {
    DIMOUSESTATE2 state{};
    {
      std::lock_guard<std::mutex> guard(StateLock());
      state.lX = Clamped(dx_);
      state.lY = Clamped(dy_);
      state.lZ = Clamped(dz_);
      dx_ = dy_ = dz_ = 0;
      ReadMouseButtonsLocked(latched_, state.rgbButtons);
      latched_.reset();
    }
    std::memcpy(data, &state, sizeof(state));
    return DI_OK;
  }

  void FillCapabilities(DIDEVCAPS* caps) override {
    caps->dwFlags = DIDC_ATTACHED;
    caps->dwDevType = DI8DEVTYPE_MOUSE | (2u << 8);   // traditional mouse
    caps->dwAxes = 3;
    caps->dwButtons = 5;
  }

  void FillInstance(DIDEVICEINSTANCEW* info) override {
    info->guidInstance = GUID_SysMouse;
    info->guidProduct = GUID_SysMouse;
    info->dwDevType = DI8DEVTYPE_MOUSE | (2u << 8);
    CopyText(u"Mouse", info->tszInstanceName, 260);
    CopyText(u"Mouse", info->tszProductName, 260);
  }

  bool TakeEventLocked(const SDL_Event& event) override {
    switch (event.type) {
      case SDL_MOUSEMOTION:
        dx_ += event.motion.xrel;
        dy_ += event.motion.yrel;
        return true;
      case SDL_MOUSEWHEEL: {
        // 120 units per notch, fractions of a notch from precise wheels.
        const double notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.preciseY
                                                                               : event.wheel.preciseY;
        dz_ += std::llround(notches * 120.0);
        return true;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int index = 0;
        if (IsButtonPressEvent(event, &index)) latched_.set(index);
        // A release also counts as a change, so the event is signalled, but only a press is
        // latched.
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Clamps to LONG's range; for example, a sum of 3000000000 is reported as 2147483647.
  static LONG Clamped(long long value) {
    return static_cast<LONG>(std::clamp<long long>(value, std::numeric_limits<LONG>::min(),
                                                   std::numeric_limits<LONG>::max()));
  }

  // The 64-bit sums cannot overflow between reads before Clamped narrows them.
  long long dx_ = 0;
  long long dy_ = 0;
  long long dz_ = 0;
  ButtonBits latched_;
};

// Axis order of DIJOYSTATE: SDL axis n is field n (X, Y, Z, Rx, Ry, Rz,
// slider 0, slider 1).
class JoystickDevice final : public Device {
  // Default range 0..65535 with no dead zone; SetAxisProperty changes these per axis.
  struct Axis {
    LONG min = 0;
    LONG max = 65535;
    DWORD deadZone = 0;   // 0..10000 of the half range around the centre
  };

 public:
  JoystickDevice(SDL_JoystickID instance, const DIDEVICEINSTANCEW& identity)
      : instance_(instance), identity_(identity) {}

 protected:
  const DIDATAFORMAT& ExpectedFormat() const override { return c_dfDIJoystick; }

  // Present means the joystick is still kept and SDL reports it attached.
  bool IsPresent() override {
    std::lock_guard<std::mutex> guard(JoystickLock());
    SDL_Joystick* joystick = KeptJoystickLocked(instance_);
    return joystick != nullptr && SDL_JoystickGetAttached(joystick);
  }

  // Unlike ReadState, a missing joystick here returns DIERR_INPUTLOST without marking the device
  // unacquired.
  HRESULT PollDevice() override {
    std::lock_guard<std::mutex> guard(JoystickLock());
    UpdateJoysticksLocked();
    return KeptJoystickLocked(instance_) != nullptr ? DI_OK : DIERR_INPUTLOST;
  }

  // The axis settings are copied under the state lock, then SDL is read under the joystick lock,
  // so the two locks are never held at once. A lost joystick marks the device unacquired and
  // leaves the caller's buffer untouched.
  HRESULT ReadState(void* data) override {
    std::array<Axis, kMaxJoystickAxes> axes;
    {
      std::lock_guard<std::mutex> guard(StateLock());
      axes = axes_;
    }
    DIJOYSTATE state{};
    bool lost = false;
    {
      std::lock_guard<std::mutex> guard(JoystickLock());
      UpdateJoysticksLocked();
      SDL_Joystick* joystick = KeptJoystickLocked(instance_);
      lost = joystick == nullptr;
      if (!lost) ReadJoystickLocked(joystick, axes, &state);
    }
    if (lost) {
      std::lock_guard<std::mutex> guard(StateLock());
      MarkUnacquiredLocked();
      return DIERR_INPUTLOST;
    }
    std::memcpy(data, &state, sizeof(state));
    return DI_OK;
  }

  // Axes the device lacks stay 0 and buttons it lacks stay 0 (released). Hats it lacks read
  // 0xFFFFFFFF, the centred value; pressed buttons read 0x80.
  static void ReadJoystickLocked(SDL_Joystick* joystick, const std::array<Axis, kMaxJoystickAxes>& axes,
                                 DIJOYSTATE* state) {
    LONG* fields[kMaxJoystickAxes] = {&state->lX,  &state->lY,  &state->lZ,           &state->lRx,
                                      &state->lRy, &state->lRz, &state->rglSlider[0], &state->rglSlider[1]};
    const int axisCount = std::min<int>(SDL_JoystickNumAxes(joystick), kMaxJoystickAxes);
    for (int i = 0; i < axisCount; ++i) *fields[i] = Scaled(SDL_JoystickGetAxis(joystick, i), axes[i]);
    const int hats = SDL_JoystickNumHats(joystick);
    for (int i = 0; i < static_cast<int>(kMaxJoystickHats); ++i) {
      state->rgdwPOV[i] = i < hats ? HatToPov(SDL_JoystickGetHat(joystick, i)) : 0xFFFFFFFFu;
    }
    const int buttons = std::min<int>(SDL_JoystickNumButtons(joystick), kMaxJoystickButtons);
    for (int i = 0; i < buttons; ++i) state->rgbButtons[i] = SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
  }

  // dwDevType comes from the identity even when the joystick is gone. Flags and counts then stay
  // 0, so the device reads as not attached.
  void FillCapabilities(DIDEVCAPS* caps) override {
    std::lock_guard<std::mutex> guard(JoystickLock());
    caps->dwDevType = identity_.dwDevType;
    SDL_Joystick* joystick = KeptJoystickLocked(instance_);
    if (joystick == nullptr) return;
    caps->dwFlags = DIDC_ATTACHED;
    // A negative count from SDL becomes 0 through max before the cap is applied.
    caps->dwAxes = std::min<DWORD>(static_cast<DWORD>(std::max(SDL_JoystickNumAxes(joystick), 0)), kMaxJoystickAxes);
    caps->dwButtons =
        std::min<DWORD>(static_cast<DWORD>(std::max(SDL_JoystickNumButtons(joystick), 0)), kMaxJoystickButtons);
    caps->dwPOVs = std::min<DWORD>(static_cast<DWORD>(std::max(SDL_JoystickNumHats(joystick), 0)), kMaxJoystickHats);
  }

  void FillInstance(DIDEVICEINSTANCEW* info) override { *info = identity_; }

  // dwObj is a byte offset into DIJOYSTATE, whose axis fields are 4-byte LONGs in the order of
  // fields in ReadJoystickLocked. For example, 8 picks axis 2 (lZ) and 24 picks slider 0. Offsets
  // of 32 or more, or not a multiple of 4, are not found.
  HRESULT SetAxisProperty(DIPROPID property, const DIPROPHEADER* header) override {
    if (property != DIPROP_RANGE && property != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
    const DWORD expectedSize = property == DIPROP_RANGE ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD);
    if (header->dwSize != expectedSize) return DIERR_INVALIDPARAM;
    // Which axes: all of them, or the one at a DIJOYSTATE offset.
    int first = 0;
    int last = static_cast<int>(kMaxJoystickAxes) - 1;
    if (header->dwHow == DIPH_BYOFFSET) {
      if (header->dwObj % 4 != 0 || header->dwObj / 4 >= kMaxJoystickAxes) return DIERR_OBJECTNOTFOUND;
      first = last = static_cast<int>(header->dwObj / 4);
      // The axis must exist on the device now. AxisCount takes the joystick lock before the state
      // lock is taken below.
      if (first >= AxisCount()) return DIERR_OBJECTNOTFOUND;
    } else if (header->dwHow != DIPH_DEVICE || header->dwObj != 0) {
      return DIERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(StateLock());
    if (property == DIPROP_RANGE) {
      const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
      // An empty or inverted range is refused, so Scaled always has min < max.
      if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
      for (int i = first; i <= last; ++i) {
        axes_[i].min = range->lMin;
        axes_[i].max = range->lMax;
      }
    } else {
      const DWORD zone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      if (zone > kSaturation) return DIERR_INVALIDPARAM;
      for (int i = first; i <= last; ++i) axes_[i].deadZone = zone;
    }
    return DI_OK;
  }

  // Only events for this joystick, its removal included, count; they just signal, since ReadState
  // reads SDL directly.
  bool TakeEventLocked(const SDL_Event& event) override {
    switch (event.type) {
      case SDL_JOYAXISMOTION: return event.jaxis.which == instance_;
      case SDL_JOYHATMOTION: return event.jhat.which == instance_;
      case SDL_JOYBALLMOTION: return event.jball.which == instance_;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP: return event.jbutton.which == instance_;
      case SDL_JOYDEVICEREMOVED: return event.jdevice.which == instance_;
      default: return false;
    }
  }

 private:
  // 0 when the joystick is no longer kept, so every axis offset is then not found.
  int AxisCount() {
    std::lock_guard<std::mutex> guard(JoystickLock());
    SDL_Joystick* joystick = KeptJoystickLocked(instance_);
    return joystick == nullptr ? 0 : std::min<int>(SDL_JoystickNumAxes(joystick), kMaxJoystickAxes);
  }

  // SDL's -32768..32767 into the axis's range: the distance from the centre
  // as 0..10000; inside the dead zone the centre, beyond it the rest of the
  // distance stretched over the whole half range.
  static LONG Scaled(Sint16 value, const Axis& axis) {
    // The distance from the centre is on a 0..10000 scale. For example, a value of 16384 gives
    // 163840000 / 32767 = 5000.
    const long long magnitude =
        value >= 0 ? static_cast<long long>(value) * kSaturation / 32767 : -static_cast<long long>(value) * kSaturation / 32768;
    const long long min = axis.min;
    const long long max = axis.max;
    const long long centre = min + (max - min) / 2;
    // A dead zone of 10000 or more returns the centre here, which also keeps the division below
    // from being by zero.
    if (magnitude <= axis.deadZone || axis.deadZone >= kSaturation) return static_cast<LONG>(centre);
    // Continuing the example with dead zone 1000 and range 0..65535: the centre is 32767,
    // stretched is 4000 * 10000 / 9000 = 4444, and the result is 32767 + 4444 * 32768 / 10000 =
    // 47329.
    const long long stretched = (magnitude - axis.deadZone) * kSaturation / (kSaturation - axis.deadZone);
    if (value >= 0) return static_cast<LONG>(centre + stretched * (max - centre) / kSaturation);
    return static_cast<LONG>(centre - stretched * (centre - min) / kSaturation);
  }

  const SDL_JoystickID instance_;
  const DIDEVICEINSTANCEW identity_;
  // Guarded by the state lock; written by SetAxisProperty and copied by ReadState.
  std::array<Axis, kMaxJoystickAxes> axes_;
};

// The identity of an attached plain joystick (JoystickLock held).
DIDEVICEINSTANCEW JoystickIdentityLocked(int deviceIndex) {
  DIDEVICEINSTANCEW info{};
  info.dwSize = sizeof(info);
  // CreateDevice turns this instance GUID back into the SDL instance id with
  // InstanceOfJoystickGuid.
  info.guidInstance = JoystickInstanceGuid(SDL_JoystickGetDeviceInstanceID(deviceIndex));
  info.guidProduct = ProductGuid(SDL_JoystickGetDeviceVendor(deviceIndex), SDL_JoystickGetDeviceProduct(deviceIndex));
  const SDL_JoystickType type = SDL_JoystickGetDeviceType(deviceIndex);
  // Game controllers and arcade pads are both reported as gamepads.
  const bool gamepad = type == SDL_JOYSTICK_TYPE_GAMECONTROLLER || type == SDL_JOYSTICK_TYPE_ARCADE_PAD;
  info.dwDevType = (gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK) | (2u << 8);   // standard subtype
  CopyJoystickName(SDL_JoystickNameForIndex(deviceIndex), info.tszInstanceName, 260);
  CopyJoystickName(SDL_JoystickNameForIndex(deviceIndex), info.tszProductName, 260);
  info.wUsagePage = 0x01;                 // generic desktop
  info.wUsage = gamepad ? 0x05 : 0x04;    // game pad / joystick
  return info;
}

// ---- the DirectInput object ----

class DirectInput8 final : public IDirectInput8W {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IDirectInput8W>(this, iid, &IID_IDirectInput8W, object);
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Only DIRECTINPUT_VERSION itself is accepted. CreateDevice and EnumDevices refuse until
  // Initialize has succeeded, so the joystick subsystem is ready before any device exists.
  HRESULT Initialize(HINSTANCE, DWORD version) override {
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    EnsureJoystickSubsystem();
    initialised_ = true;
    return DI_OK;
  }

  HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** device, IUnknown* outer) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (!initialised_) return DIERR_NOTINITIALIZED;
    Device* created = nullptr;
    if (instance == GUID_SysKeyboard) {
      created = new (std::nothrow) KeyboardDevice;
    } else if (instance == GUID_SysMouse) {
      created = new (std::nothrow) MouseDevice;
    } else {
      SDL_JoystickID joystickInstance = -1;
      // A joystick GUID must decode to an instance id and name a plain joystick currently listed;
      // otherwise the device is not registered.
      if (!InstanceOfJoystickGuid(instance, &joystickInstance)) return DIERR_DEVICENOTREG;
      DIDEVICEINSTANCEW identity{};
      {
        std::lock_guard<std::mutex> guard(JoystickLock());
        const int deviceIndex = DeviceIndexLocked(joystickInstance);
        if (deviceIndex < 0) return DIERR_DEVICENOTREG;
        identity = JoystickIdentityLocked(deviceIndex);
      }
      created = new (std::nothrow) JoystickDevice(joystickInstance, identity);
    }
    if (created == nullptr) return DIERR_OUTOFMEMORY;
    // The sink is added only after full construction, so the pump never sees a half-built device.
    // The caller receives the single starting reference.
    created->Listen();
    *device = created;
    return DI_OK;
  }

  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context, DWORD flags) override {
    if (!initialised_) return DIERR_NOTINITIALIZED;
    // Classes above DI8DEVCLASS_GAMECTRL are refused; the listing order is mouse, keyboard, then
    // plain joysticks.
    if (callback == nullptr || deviceClass > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
    // Every device listed is attached; none has force feedback.
    if (flags & kForceFeedbackOnly) return DI_OK;
    std::vector<DIDEVICEINSTANCEW> listed;
    const auto addSystemDevice = [&](const GUID& guid, DWORD type, const char16_t* name) {
      DIDEVICEINSTANCEW info{};
      info.dwSize = sizeof(info);
      info.guidInstance = guid;
      info.guidProduct = guid;
      info.dwDevType = type;
      CopyText(name, info.tszInstanceName, 260);
      CopyText(name, info.tszProductName, 260);
      listed.push_back(info);
    };
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_POINTER) {
      addSystemDevice(GUID_SysMouse, DI8DEVTYPE_MOUSE | (2u << 8), u"Mouse");
    }
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_KEYBOARD) {
      addSystemDevice(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD | (4u << 8), u"Keyboard");
    }
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_GAMECTRL) {
      std::lock_guard<std::mutex> guard(JoystickLock());
      // The joystick list is refreshed before it is read, so newly attached joysticks are listed.
      UpdateJoysticksLocked();
      for (int deviceIndex : PlainJoystickDeviceIndexesLocked()) listed.push_back(JoystickIdentityLocked(deviceIndex));
    }
    // The callback runs without any lock of ours: it creates devices.
    for (const DIDEVICEINSTANCEW& info : listed) {
      if (callback(&info, context) == DIENUM_STOP) break;
    }
    return DI_OK;
  }

 private:
  ~DirectInput8() = default;

  // A plain joystick's device index (game controllers are XInput's), or -1.
  static int DeviceIndexLocked(SDL_JoystickID instance) {
    // Only plain joysticks are searched, so a game controller's GUID gives DIERR_DEVICENOTREG in
    // CreateDevice.
    for (int deviceIndex : PlainJoystickDeviceIndexesLocked()) {
      if (SDL_JoystickGetDeviceInstanceID(deviceIndex) == instance) return deviceIndex;
    }
    return -1;
  }

  std::atomic<ULONG> references_{1};
  // Atomic because CreateDevice and EnumDevices may read it on other threads than the one that
  // called Initialize.
  std::atomic<bool> initialised_{false};
};

}  // namespace

// Hands out one reference to a new object that is not yet initialised; the caller must run
// Initialize first. Asking for IID_IUnknown yields the same IDirectInput8W pointer.
HRESULT CreateDirectInput8(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(iid == IID_IDirectInput8W) && !(iid == IID_IUnknown)) return E_NOINTERFACE;
  auto* object = new (std::nothrow) DirectInput8;
  if (object == nullptr) return E_OUTOFMEMORY;
  *out = static_cast<IDirectInput8W*>(object);
  return S_OK;
}

}  // namespace Platform::Input
