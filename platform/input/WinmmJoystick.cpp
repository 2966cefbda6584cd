// winmm's joystick functions over the SDL joysticks that are not game
// controllers (game controllers are XInput's). Joystick id n is the n-th of
// them in SDL's order; axes 0..5 are X, Y, Z, R, U, V.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "InputInternal.h"
#include "Win32Winmm.h"

namespace {

using namespace Platform::Input;

// Ids at or above this are refused before any SDL call, both here and in the two winmm entry
// points.
constexpr UINT kMaxJoysticks = 16;
constexpr UINT kMaxAxes = 6;
constexpr UINT kMaxButtons = 32;

// The plain joystick with this id, opened; null when there is none.
SDL_Joystick* JoystickOfIdLocked(UINT_PTR id) {
  if (id >= kMaxJoysticks) return nullptr;
  // The list is rebuilt on each call, so an id names whichever plain joystick now holds that
  // place; unplugging the first moves every later one down by one.
  const std::vector<int> indexes = PlainJoystickDeviceIndexesLocked();
  if (id >= indexes.size()) return nullptr;
  // The handle stays in the kept map, so later calls reuse it rather than opening it again.
  return KeptJoystickLocked(SDL_JoystickGetDeviceInstanceID(indexes[id]));
}

// Turns SDL's signed axis into winmm's 0..65535 by adding 32768: -32768 gives 0, 0 gives 32768,
// 32767 gives 65535. An axis the joystick lacks reads as the centre, 32768.
DWORD Position(SDL_Joystick* joystick, int axis) {
  if (axis >= SDL_JoystickNumAxes(joystick)) return 32768;
  return static_cast<DWORD>(static_cast<int>(SDL_JoystickGetAxis(joystick, axis)) + 32768);
}

}  // namespace

MMRESULT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size) {
  // The caller's size must cover the whole struct, since all of it is zeroed and filled below.
  if (caps == nullptr || size < sizeof(JOYCAPSW)) return JOYERR_PARMS;
  if (joystickId >= kMaxJoysticks) return MMSYSERR_NODRIVER;
  std::lock_guard<std::mutex> guard(JoystickLock());
  // Takes in attach and detach changes before the id is looked up.
  UpdateJoysticksLocked();
  SDL_Joystick* joystick = JoystickOfIdLocked(joystickId);
  if (joystick == nullptr) return MMSYSERR_NODRIVER;
  std::memset(caps, 0, sizeof(JOYCAPSW));
  caps->wMid = SDL_JoystickGetVendor(joystick);
  caps->wPid = SDL_JoystickGetProduct(joystick);
  CopyJoystickName(SDL_JoystickName(joystick), caps->szPname, std::size(caps->szPname));
  // A negative count from SDL is clamped to 0 first, so the cast to UINT cannot wrap; at most six
  // axes, X through V.
  const UINT axes = std::min<UINT>(static_cast<UINT>(std::max(SDL_JoystickNumAxes(joystick), 0)), kMaxAxes);
  const UINT buttons =
      std::min<UINT>(static_cast<UINT>(std::max(SDL_JoystickNumButtons(joystick), 0)), kMaxButtons);
  // Every axis range is 0..65535, the range Position gives.
  caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  caps->wNumButtons = buttons;
  caps->wMaxButtons = kMaxButtons;
  caps->wPeriodMin = 10;
  caps->wPeriodMax = 1000;
  caps->wNumAxes = axes;
  caps->wMaxAxes = kMaxAxes;
  // X and Y are taken as given; each further axis adds one flag, so four axes set Z and R.
  if (axes > 2) caps->wCaps |= JOYCAPS_HASZ;
  if (axes > 3) caps->wCaps |= JOYCAPS_HASR;
  if (axes > 4) caps->wCaps |= JOYCAPS_HASU;
  if (axes > 5) caps->wCaps |= JOYCAPS_HASV;
  // Only hat 0 is read by joyGetPosEx.
  if (SDL_JoystickNumHats(joystick) > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POVCTS;
  return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(UINT joystickId, JOYINFOEX* info) {
  if (info == nullptr || info->dwSize < sizeof(JOYINFOEX)) return JOYERR_PARMS;
  if (joystickId >= kMaxJoysticks) return MMSYSERR_NODRIVER;
  std::lock_guard<std::mutex> guard(JoystickLock());
  UpdateJoysticksLocked();
  SDL_Joystick* joystick = JoystickOfIdLocked(joystickId);
  if (joystick == nullptr) return JOYERR_UNPLUGGED;
  // Only the fields whose flags are set are written; the others keep the caller's values.
  const DWORD flags = info->dwFlags;
  if (flags & JOY_RETURNX) info->dwXpos = Position(joystick, 0);
  if (flags & JOY_RETURNY) info->dwYpos = Position(joystick, 1);
  if (flags & JOY_RETURNZ) info->dwZpos = Position(joystick, 2);
  if (flags & JOY_RETURNR) info->dwRpos = Position(joystick, 3);
  if (flags & JOY_RETURNU) info->dwUpos = Position(joystick, 4);
  if (flags & JOY_RETURNV) info->dwVpos = Position(joystick, 5);
  if (flags & JOY_RETURNBUTTONS) {
    // Buttons past 32 are left out so that 1u << i stays inside the DWORD mask.
    const int count = std::min(SDL_JoystickNumButtons(joystick), static_cast<int>(kMaxButtons));
    info->dwButtons = 0;
    info->dwButtonNumber = 0;
    for (int i = 0; i < count; ++i) {
      if (SDL_JoystickGetButton(joystick, i)) {
        info->dwButtons |= 1u << i;
        // Counts the buttons down: buttons 0 and 3 give mask 0x9 and a count of 2.
        ++info->dwButtonNumber;
      }
    }
  }
  if (flags & JOY_RETURNPOV) {
    const DWORD pov = SDL_JoystickNumHats(joystick) > 0 ? HatToPov(SDL_JoystickGetHat(joystick, 0)) : 0xFFFFFFFFu;
    // HatToPov's centred value becomes JOY_POVCENTERED; a joystick without hats also reads as
    // centred.
    info->dwPOV = pov == 0xFFFFFFFFu ? JOY_POVCENTERED : pov;
  }
  return JOYERR_NOERROR;
}
