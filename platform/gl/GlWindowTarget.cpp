// The registry of windows drawn through OpenGL targets.
#include "GlWindowTarget.h"

#include <map>
#include <mutex>

namespace Platform::Gl {

namespace {

// The window-to-target map, guarded by one mutex. It stores the pointers only; each target stays
// owned by the layer that registered it.
struct Registry {
  std::mutex lock;
  std::map<HWND, WindowTarget*> targets;
};

Registry& Targets() {
  // Allocated once and never freed, so the registry stays usable even while static objects are
  // being destroyed at exit.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void SetWindowTarget(HWND window, WindowTarget* target) {
  // A null window is ignored; a null target removes the window's entry instead of storing null.
  if (window == nullptr) return;
  Registry& registry = Targets();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (target == nullptr) {
    registry.targets.erase(window);
  } else {
    registry.targets[window] = target;
  }
}

// Erases only when the registered target is this one, so a layer letting go cannot remove a target
// registered since by another.
void ClearWindowTarget(HWND window, WindowTarget* target) {
  Registry& registry = Targets();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.targets.find(window);
  if (found != registry.targets.end() && found->second == target) registry.targets.erase(found);
}

void ForgetWindowTarget(HWND window) {
  Registry& registry = Targets();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.targets.erase(window);
}

WindowTarget* WindowTargetOf(HWND window) {
  Registry& registry = Targets();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.targets.find(window);
  // The pointer is returned after the lock is released.
  return found != registry.targets.end() ? found->second : nullptr;
}

}  // namespace Platform::Gl
