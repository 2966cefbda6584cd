// SDL's joysticks as the layer's input modules see them: game controllers
// for XInput, the other joysticks for DirectInput and joyGetPosEx, and the
// handles the layer keeps open for them.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "InputInternal.h"
#include "InputState.h"
#include "Win32Platform.h"

namespace Platform::Input {

namespace {

constexpr Uint32 kJoystickSystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

// Handles kept open by instance id.
struct KeptHandles {
  std::map<SDL_JoystickID, SDL_GameController*> controllers;
  std::map<SDL_JoystickID, SDL_Joystick*> joysticks;
};

KeptHandles& Kept() {
  static KeptHandles* kept = new KeptHandles;
  return *kept;
}

// Closes the handles whose joystick went away.
void DropDetachedLocked(KeptHandles& kept) {
  for (auto it = kept.controllers.begin(); it != kept.controllers.end();) {
    if (SDL_GameControllerGetAttached(it->second)) {
      ++it;
    } else {
      SDL_GameControllerClose(it->second);
      it = kept.controllers.erase(it);
    }
  }
  for (auto it = kept.joysticks.begin(); it != kept.joysticks.end();) {
    if (SDL_JoystickGetAttached(it->second)) {
      ++it;
    } else {
      SDL_JoystickClose(it->second);
      it = kept.joysticks.erase(it);
    }
  }
}

// The instance GUID's fixed part: "SDLJ" in Data2/Data3 and "joystick" in Data4.
constexpr WORD kInstanceData2 = 0x5344;
constexpr WORD kInstanceData3 = 0x4C4A;
constexpr BYTE kInstanceData4[8] = {'j', 'o', 'y', 's', 't', 'i', 'c', 'k'};

}  // namespace

std::mutex& JoystickLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

void EnsureJoystickSubsystemLocked() {
  static bool hintSet = false;
  if (!hintSet) {
    // The window's focus decides what the program does with a pad (the
    // library waits while inactive), so SDL need not drop pad input on its
    // own. A setting in the environment still wins. SDL follows the hint
    // also when its joystick subsystem was started by someone else.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1", SDL_HINT_DEFAULT);
    hintSet = true;
  }
  if (SDL_WasInit(kJoystickSystems) == kJoystickSystems) return;
  // Whatever was kept belonged to a subsystem that has been shut down, which
  // closed it.
  Kept().controllers.clear();
  Kept().joysticks.clear();
  SDL_InitSubSystem(kJoystickSystems);
}

void EnsureJoystickSubsystem() {
  std::lock_guard<std::mutex> guard(JoystickLock());
  EnsureJoystickSubsystemLocked();
}

void UpdateJoysticksLocked() {
  EnsureJoystickSubsystemLocked();
  SDL_JoystickUpdate();
}

std::vector<int> PlainJoystickDeviceIndexesLocked() {
  EnsureJoystickSubsystemLocked();
  std::vector<int> indexes;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i)) indexes.push_back(i);
  }
  return indexes;
}

SDL_Joystick* KeptJoystickLocked(SDL_JoystickID instance) {
  EnsureJoystickSubsystemLocked();
  KeptHandles& kept = Kept();
  DropDetachedLocked(kept);
  auto found = kept.joysticks.find(instance);
  if (found != kept.joysticks.end()) return found->second;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) != instance) continue;
    SDL_Joystick* joystick = SDL_JoystickOpen(i);
    if (joystick != nullptr) kept.joysticks[instance] = joystick;
    return joystick;
  }
  return nullptr;
}

SDL_GameController* KeptControllerLocked(DWORD userIndex) {
  EnsureJoystickSubsystemLocked();
  if (userIndex >= XUSER_MAX_COUNT) return nullptr;
  int deviceIndex = -1;
  DWORD seen = 0;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count && deviceIndex < 0; ++i) {
    if (SDL_IsGameController(i) && seen++ == userIndex) deviceIndex = i;
  }
  if (deviceIndex < 0) return nullptr;
  KeptHandles& kept = Kept();
  DropDetachedLocked(kept);
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  auto found = kept.controllers.find(instance);
  if (found != kept.controllers.end()) return found->second;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller != nullptr) kept.controllers[instance] = controller;
  return controller;
}

void CopyJoystickName(const char* utf8, WCHAR* out, std::size_t room) {
  if (room == 0) return;
  const std::u16string name = Platform::Utf8ToUtf16(utf8 != nullptr ? utf8 : "");
  std::size_t n = std::min(name.size(), room - 1);
  // Never end on the first half of a surrogate pair.
  if (n > 0 && n < name.size() && name[n - 1] >= 0xD800 && name[n - 1] < 0xDC00) --n;
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

GUID ProductGuid(std::uint16_t vendor, std::uint16_t product) {
  GUID guid{};
  guid.Data1 = static_cast<DWORD>(product) << 16 | vendor;
  const BYTE tail[8] = {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
  std::memcpy(guid.Data4, tail, sizeof(tail));
  return guid;
}

GUID JoystickInstanceGuid(SDL_JoystickID instance) {
  GUID guid{};
  guid.Data1 = static_cast<DWORD>(instance);
  guid.Data2 = kInstanceData2;
  guid.Data3 = kInstanceData3;
  std::memcpy(guid.Data4, kInstanceData4, sizeof(kInstanceData4));
  return guid;
}

bool InstanceOfJoystickGuid(const GUID& guid, SDL_JoystickID* instance) {
  if (guid.Data2 != kInstanceData2 || guid.Data3 != kInstanceData3 ||
      std::memcmp(guid.Data4, kInstanceData4, sizeof(kInstanceData4)) != 0) {
    return false;
  }
  *instance = static_cast<SDL_JoystickID>(guid.Data1);
  return true;
}

DWORD HatToPov(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

}  // namespace Platform::Input
