// The shared state of user32 and its lookups.
#include "UserState.h"

#include "Win32Kernel.h"

namespace Platform::User {

namespace {

// Windows drops posts beyond this many messages in one queue.
constexpr std::size_t kQueueLimit = 10000;

// Removes the thread's queue when the thread ends; messages posted to it
// afterwards fail as posts to a thread without a queue do.
struct QueueOwner {
  // Stays zero until the thread's first OwnQueueLocked, so a thread that never made a queue takes
  // no lock when it ends.
  DWORD threadId = 0;
  // Runs at thread exit and takes the state lock, so that thread must not still hold the lock when
  // it ends.
  ~QueueOwner() {
    if (threadId == 0) return;
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.queues.erase(threadId);
  }
};

thread_local QueueOwner t_queueOwner;

// Only A to Z are folded; every other code unit, accented letters included, must match exactly.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

UserState& State() {
  // Allocated and never deleted, so QueueOwner destructors running at thread exit late in shutdown
  // still find it.
  static UserState* state = new UserState;
  return *state;
}

HWND ForeignWindowHandle() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1FFFE)); }

std::shared_ptr<Window> FindWindowLocked(const UserState& state, HWND window) {
  // Handle values are the map keys; any handle not in the map, including one of a destroyed
  // window, gives null.
  auto found = state.windows.find(reinterpret_cast<std::uintptr_t>(window));
  return found == state.windows.end() ? nullptr : found->second;
}

std::shared_ptr<Window> FindSdlWindowLocked(const UserState& state, Uint32 sdlId) {
  // Windows without an SDL window keep sdlId 0, so asking for 0 returns null rather than the first
  // such window.
  if (sdlId == 0) return nullptr;
  for (const auto& entry : state.windows) {
    if (entry.second->sdlId == sdlId) return entry.second;
  }
  return nullptr;
}

std::shared_ptr<WindowClass> FindClassLocked(const UserState& state, LPCWSTR name) {
  if (name == nullptr) return nullptr;
  // An atom passed in the name's place: for example a name of 0xC001 finds the class whose atom is
  // 0xC001.
  if (IS_INTRESOURCE(name)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (const auto& windowClass : state.classes) {
      if (windowClass->atom == atom) return windowClass;
    }
    return nullptr;
  }
  for (const auto& windowClass : state.classes) {
    if (SameName(windowClass->name, name)) return windowClass;
  }
  return nullptr;
}

Queue& OwnQueueLocked(UserState& state) {
  const DWORD threadId = GetCurrentThreadId();
  // operator[] inserts an empty pointer on a thread's first call; it is filled just below, and the
  // thread's exit hook is armed.
  auto& slot = state.queues[threadId];
  if (!slot) {
    slot = std::make_unique<Queue>();
    t_queueOwner.threadId = threadId;
  }
  return *slot;
}

Queue* QueueOfLocked(UserState& state, DWORD threadId) {
  auto found = state.queues.find(threadId);
  return found == state.queues.end() ? nullptr : found->second.get();
}

bool PostLocked(UserState& state, Queue& queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A full queue refuses the post and the message is lost; the caller decides what failure to
  // report.
  if (queue.messages.size() >= kQueueLimit) return false;
  MSG posted{};
  posted.hwnd = window;
  posted.message = message;
  posted.wParam = wParam;
  posted.lParam = lParam;
  posted.time = GetTickCount();
  // The last position the delivered mouse events left, not a live query of the pointer.
  posted.pt = state.cursor;
  queue.messages.push_back(posted);
  // Wakes every thread waiting on this queue; they wait with the state lock, which the caller
  // holds here.
  queue.changed.notify_all();
  return true;
}

LRESULT CallWindowProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = nullptr;
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Identity check: a destroyed window, or a newer window under the same handle value, gives 0
    // without any call.
    if (FindWindowLocked(state, window->handle) != window) return 0;
    procedure = window->windowClass->procedure;
  }
  // Called after the lock is released, so the procedure may call back into user32.
  return procedure != nullptr ? procedure(window->handle, message, wParam, lParam) : 0;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

RECT SdlWindowRect(SDL_Window* sdl) {
  if (sdl == nullptr) return RECT{};
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  SDL_GetWindowSize(sdl, &width, &height);
  return RECT{x, y, x + width, y + height};
}

void WaitForNewSize(SDL_Window* sdl, const RECT& from) {
  constexpr Uint32 kWindowManagerWaitMs = 250;
  const Uint32 start = SDL_GetTicks();
  for (;;) {
    SDL_PumpEvents();
    const RECT now = SdlWindowRect(sdl);
    // Only a change of width or height ends the wait early; a move alone does not.
    if (Width(now) != Width(from) || Height(now) != Height(from)) return;
    if (SDL_GetTicks() - start >= kWindowManagerWaitMs) return;
    SDL_Delay(2);
  }
}

// The show state holds one value, so at most one of WS_MINIMIZE and WS_MAXIMIZE is set.
DWORD StateStyle(const Window& window) {
  DWORD style = window.visible ? WS_VISIBLE : 0;
  if (window.show == ShowState::Minimized) style |= WS_MINIMIZE;
  if (window.show == ShowState::Maximized) style |= WS_MAXIMIZE;
  return style;
}

WPARAM SizeKind(const Window& window) {
  switch (window.show) {
    case ShowState::Minimized: return SIZE_MINIMIZED;
    case ShowState::Maximized: return SIZE_MAXIMIZED;
    case ShowState::Normal: break;
  }
  return SIZE_RESTORED;
}

}  // namespace Platform::User
