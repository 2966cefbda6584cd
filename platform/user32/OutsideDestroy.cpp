// Windows destroyed from outside the program (OutsideDestroy.h).
//
// The watched windows sit in a fixed table of atomics, because the X error
// handler reads it on whatever thread Xlib met the error, with Xlib's own
// lock held: it may take no lock of ours and make no X request.
#include "OutsideDestroy.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace Platform::User {

namespace {

enum SlotState : int { kFree = 0, kLive = 1, kGone = 2, kGoneTold = 3 };

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<Uint32> sdlId{0};
  std::atomic<unsigned long> nativeId{0};   // the X window; 0 off X11
};

// A program has a main window and a debug window at most; a gone window
// keeps its entry for the life of the process.
constexpr int kSlots = 64;
Slot g_slots[kSlots];
std::atomic<int> g_goneUntold{0};

void MarkGone(Slot& slot) {
  int expected = kLive;
  if (slot.state.compare_exchange_strong(expected, kGone)) g_goneUntold.fetch_add(1);
}

#if defined(SDL_VIDEO_DRIVER_X11)

using XErrorHandlerProc = int (*)(Display*, XErrorEvent*);
XErrorHandlerProc g_previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
  const unsigned long named = error->resourceid;
  if (named != 0) {
    for (Slot& slot : g_slots) {
      const int state = slot.state.load();
      if (state == kFree || slot.nativeId.load() != named) continue;
      if (state == kGone || state == kGoneTold) return 0;
      if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        MarkGone(slot);
        return 0;
      }
    }
  }
  return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
}

using PutBackEventProc = int (*)(Display*, XEvent*);
PutBackEventProc g_putBackEvent = nullptr;

// Ours goes on top of SDL's, once SDL's video runs on X11. libX11 is loaded
// already (SDL's X11 driver uses it); it is looked up rather than linked, so
// that nothing changes where SDL has no X11.
void WatchX11() {
  static std::once_flag once;
  std::call_once(once, [] {
    using SetHandler = XErrorHandlerProc (*)(XErrorHandlerProc);
    auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
    if (set == nullptr) return;
    g_previousHandler = set(&OnXError);
    g_putBackEvent = reinterpret_cast<PutBackEventProc>(dlsym(RTLD_DEFAULT, "XPutBackEvent"));
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  });
}

#endif

// The window system's own id of an SDL window; 0 off X11. SDL may replace a
// window's X window (a renderer that needs another visual), so the id is
// asked for again whenever it matters.
unsigned long NativeIdOf(SDL_Window* sdl) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl == nullptr || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
#else
  (void)sdl;
  return 0;
#endif
}

}  // namespace

void WatchWindow(SDL_Window* sdl) {
  if (sdl == nullptr) return;
#if defined(SDL_VIDEO_DRIVER_X11)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) WatchX11();
#endif
  const unsigned long nativeId = NativeIdOf(sdl);
  for (Slot& slot : g_slots) {
    if (slot.state.load() != kFree) continue;
    slot.sdlId.store(SDL_GetWindowID(sdl));
    slot.nativeId.store(nativeId);
    slot.state.store(kLive);
    return;
  }
}

void BeforeHide(SDL_Window* sdl) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (sdl == nullptr || g_putBackEvent == nullptr) return;
  const Uint32 sdlId = SDL_GetWindowID(sdl);
  bool gone = false;
  for (Slot& slot : g_slots) {
    const int state = slot.state.load();
    if ((state == kGone || state == kGoneTold) && slot.sdlId.load() == sdlId) gone = true;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!gone || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // SDL takes the unmapping from the queue when it hides the window, and
  // leaves an unused one to the next pump, which finds no window for it.
  XEvent unmapped;
  std::memset(&unmapped, 0, sizeof(unmapped));
  unmapped.xunmap.type = UnmapNotify;
  unmapped.xunmap.display = info.info.x11.display;
  unmapped.xunmap.event = info.info.x11.window;
  unmapped.xunmap.window = info.info.x11.window;
  g_putBackEvent(info.info.x11.display, &unmapped);
#else
  (void)sdl;
#endif
}

void UnwatchWindow(Uint32 sdlId) {
  for (Slot& slot : g_slots) {
    int expected = kLive;
    if (slot.sdlId.load() == sdlId && slot.state.compare_exchange_strong(expected, kFree)) return;
  }
}

void NoteWindowGone(Uint32 sdlId) {
  for (Slot& slot : g_slots) {
    if (slot.state.load() == kLive && slot.sdlId.load() == sdlId) MarkGone(slot);
  }
}

void TakeWindowSystemEvent(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const SDL_SysWMmsg* message = event.syswm.msg;
  if (event.type != SDL_SYSWMEVENT || message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = message->msg.x11.event;
  if (x.type != DestroyNotify) return;
  // SDL's own replacement of a window's X window brings a DestroyNotify too:
  // only the window's present X window counts.
  for (Slot& slot : g_slots) {
    if (slot.state.load() != kLive) continue;
    const unsigned long present = NativeIdOf(SDL_GetWindowFromID(slot.sdlId.load()));
    if (present == x.xdestroywindow.window) MarkGone(slot);
  }
#else
  (void)event;
#endif
}

void RefreshNativeIds() {
  for (Slot& slot : g_slots) {
    if (slot.state.load() != kLive) continue;
    const unsigned long present = NativeIdOf(SDL_GetWindowFromID(slot.sdlId.load()));
    if (present != 0) slot.nativeId.store(present);
  }
}

std::vector<Uint32> TakeGoneWindows() {
  std::vector<Uint32> gone;
  if (g_goneUntold.load() == 0) return gone;
  for (Slot& slot : g_slots) {
    int expected = kGone;
    if (slot.state.compare_exchange_strong(expected, kGoneTold)) {
      gone.push_back(slot.sdlId.load());
      g_goneUntold.fetch_sub(1);
    }
  }
  return gone;
}

}  // namespace Platform::User
