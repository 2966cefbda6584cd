// The message pump's SDL side: SDL's events become the messages a Windows
// program receives, queued in event order for the window they concern.
//
// Every event goes to the input layer first (key and button states are kept
// there by position). Then: close requests and SDL_QUIT -> WM_CLOSE; focus ->
// WM_ACTIVATE, and WM_ACTIVATEAPP to every top-level window when the focus
// enters or leaves the program; moves and resizes -> WM_MOVE and WM_SIZE,
// a resize by the user first sent as WM_SIZING so that the procedure can
// shape the rectangle, and a maximise or restore by the desktop -> the
// WM_SYSCOMMAND that asks for it on Windows, then WM_MOVE and WM_SIZE;
// exposure -> a paint due; mouse -> WM_SETCURSOR and the
// mouse messages; keys -> WM_KEYDOWN/WM_KEYUP and the WM_CHAR of keys that
// type control characters (SDL's text events carry none), or the IME's
// messages for a composition the input context holds, and the convert key a
// reconversion request (WM_IME_REQUEST); text -> WM_CHAR per
// UTF-16 unit; fingers -> WM_TOUCH; joystick arrivals and departures ->
// WM_DEVICECHANGE; a window destroyed from outside (OutsideDestroy.h) ->
// WM_CLOSE.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "InputState.h"
#include "KeyMap.h"
#include "OutsideDestroy.h"
#include "SdlVideo.h"
#include "UserState.h"
#include "Win32Imm.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"

namespace Platform::User {

namespace {

// One pump takes at most this many events, so that a flood cannot starve the
// program; the rest wait for the next pump.
constexpr int kEventsPerPump = 4096;

thread_local bool t_inPump = false;   // this thread's pump runs (procedures it calls may pump again)

struct PumpGuard {
  PumpGuard() { t_inPump = true; }
  ~PumpGuard() { t_inPump = false; }
};

// Windows' messages carry the generic modifier keys.
BYTE MessageVirtualKey(BYTE virtualKey) {
  switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return virtualKey;
  }
}

// The character Windows types for a key whose character SDL's text events
// leave out: Backspace, Tab, Enter, Escape, and Control with a letter (1..26).
char16_t ControlCharacter(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: break;
  }
  if ((key.mod & KMOD_CTRL) != 0 && (key.mod & KMOD_ALT) == 0 && key.sym >= SDLK_a && key.sym <= SDLK_z) {
    return static_cast<char16_t>(key.sym - SDLK_a + 1);
  }
  return 0;
}

WPARAM MouseKeyFlags(Uint32 buttons) {
  WPARAM flags = 0;
  if ((buttons & SDL_BUTTON_LMASK) != 0) flags |= MK_LBUTTON;
  if ((buttons & SDL_BUTTON_RMASK) != 0) flags |= MK_RBUTTON;
  if ((buttons & SDL_BUTTON_MMASK) != 0) flags |= MK_MBUTTON;
  if ((buttons & SDL_BUTTON_X1MASK) != 0) flags |= MK_XBUTTON1;
  if ((buttons & SDL_BUTTON_X2MASK) != 0) flags |= MK_XBUTTON2;
  const SDL_Keymod mod = SDL_GetModState();
  if ((mod & KMOD_SHIFT) != 0) flags |= MK_SHIFT;
  if ((mod & KMOD_CTRL) != 0) flags |= MK_CONTROL;
  return flags;
}

class Translator {
 public:
  Translator() : state_(State()), guard_(state_.lock) {}

  void Take(const SDL_Event& event);
  bool DevicesChanged() const { return devicesChanged_; }

 private:
  void AskReconversion(const std::shared_ptr<Window>& window);
  // The window an event concerns: its SDL window, else (for events without
  // one) the foreground window; only windows of the pumping thread.
  std::shared_ptr<Window> Target(Uint32 sdlId) {
    std::shared_ptr<Window> window = FindSdlWindowLocked(state_, sdlId);
    if (!window && sdlId == 0) window = FindWindowLocked(state_, state_.foreground);
    if (!window || window->destroying || window->threadId != GetCurrentThreadId()) return nullptr;
    return window;
  }

  void Post(const Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Queue* queue = QueueOfLocked(state_, window.threadId)) PostLocked(state_, *queue, window.handle, message, wParam, lParam);
  }

  // Windows tells every top-level window of the program when the program
  // as a whole gains or loses the focus.
  void PostToTopLevel(UINT message, WPARAM wParam) {
    for (const auto& entry : state_.windows) {
      const Window& window = *entry.second;
      if (window.threadId == GetCurrentThreadId() && !window.destroying && window.parent == nullptr) {
        Post(window, message, wParam, 0);
      }
    }
  }
  bool FocusStaysInProgram(const Window& losing) {
    SDL_Window* focused = SDL_GetKeyboardFocus();
    if (focused == nullptr) return false;
    std::shared_ptr<Window> other = FindSdlWindowLocked(state_, SDL_GetWindowID(focused));
    return other && other.get() != &losing && !other->destroying;
  }

  void TakeWindowEvent(const SDL_WindowEvent& event);
  void TakeResize(const std::shared_ptr<Window>& window, int width, int height);
  void TakeUserResize(const std::shared_ptr<Window>& window, int width, int height);
  void TakeDesktopShowState(const std::shared_ptr<Window>& window, ShowState show);
  void TakeKey(const SDL_KeyboardEvent& event);
  void TakeText(const SDL_TextInputEvent& event);
  void TakeEditing(const SDL_TextEditingEvent& event);
  void TakeMotion(const SDL_MouseMotionEvent& event);
  void TakeButton(const SDL_MouseButtonEvent& event);
  void TakeWheel(const SDL_MouseWheelEvent& event);
  void TakeFinger(const SDL_TouchFingerEvent& event);

  UserState& state_;
  std::unique_lock<std::mutex> guard_;
  bool devicesChanged_ = false;
};

void Translator::Take(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      for (const auto& entry : state_.windows) {
        const Window& window = *entry.second;
        if (window.threadId == GetCurrentThreadId() && !window.destroying && window.parent == nullptr) {
          Post(window, WM_CLOSE, 0, 0);
        }
      }
      break;
    case SDL_WINDOWEVENT: TakeWindowEvent(event.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TakeKey(event.key); break;
    case SDL_TEXTINPUT: TakeText(event.text); break;
    case SDL_TEXTEDITING: TakeEditing(event.edit); break;
    case SDL_MOUSEMOTION: TakeMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TakeButton(event.button); break;
    case SDL_MOUSEWHEEL: TakeWheel(event.wheel); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: TakeFinger(event.tfinger); break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: devicesChanged_ = true; break;
    case SDL_SYSWMEVENT: TakeWindowSystemEvent(event); break;
    default: break;
  }
}

// Whether a maximise or restore event of the SDL window is older than the state SDL
// holds for it now. Where a window manager carries these out, SDL keeps the window's
// latest state in its flags: it sets them when it asks for a maximise or a restore and
// when it hears of one. An event still queued from before (the window manager's word on
// an earlier request, read while the layer was already asking for the next) describes a
// state the window has left, and taking it as the desktop's own change would restore or
// maximise the window once more. Without a window manager, nothing keeps those flags.
bool OutdatedShowEvent(SDL_Window* sdl, Uint8 event) {
  if (event != SDL_WINDOWEVENT_MAXIMIZED && event != SDL_WINDOWEVENT_RESTORED) return false;
  if (!WindowManagerSizesWindows(sdl)) return false;
  const bool maximised = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) != 0;
  return maximised != (event == SDL_WINDOWEVENT_MAXIMIZED);
}

void Translator::TakeWindowEvent(const SDL_WindowEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window) return;
  const WORD minimised = window->show == ShowState::Minimized ? 1 : 0;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Post(*window, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      state_.foreground = window->handle;
      state_.active = window->handle;
      PostToTopLevel(WM_ACTIVATEAPP, TRUE);
      Post(*window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimised), 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (state_.foreground == window->handle) state_.foreground = nullptr;
      if (state_.active == window->handle) state_.active = nullptr;
      Post(*window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimised), 0);
      // The program stays active while the focus only moves between its own
      // windows (to its dialog and back).
      if (!FocusStaysInProgram(*window)) PostToTopLevel(WM_ACTIVATEAPP, FALSE);
      break;
    case SDL_WINDOWEVENT_MOVED: {
      const LONG x = event.data1;
      const LONG y = event.data2;
      // SDL has heard of a later place already: that one is the window's, and its own
      // event follows.
      const RECT now = SdlWindowRect(window->sdl);
      if (x != now.left || y != now.top) break;
      if (x == window->rect.left && y == window->rect.top) break;   // our own move coming back
      window->rect = RECT{x, y, x + (window->rect.right - window->rect.left),
                          y + (window->rect.bottom - window->rect.top)};
      Post(*window, WM_MOVE, 0, PackPoint(x, y));
      break;
    }
    case SDL_WINDOWEVENT_RESIZED:
      TakeResize(window, event.data1, event.data2);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (window->show == ShowState::Minimized) break;
      window->show = ShowState::Minimized;
      Post(*window, WM_SIZE, SIZE_MINIMIZED, 0);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      if (window->show != ShowState::Maximized && !OutdatedShowEvent(window->sdl, event.event)) {
        TakeDesktopShowState(window, ShowState::Maximized);
      }
      break;
    case SDL_WINDOWEVENT_RESTORED: {
      if (window->show == ShowState::Maximized) {
        if (OutdatedShowEvent(window->sdl, event.event)) break;
        TakeDesktopShowState(window, ShowState::Normal);
        break;
      }
      if (window->show == ShowState::Normal) break;
      // Back from the task bar, where it keeps its place.
      window->show = ShowState::Normal;
      int width = 0;
      int height = 0;
      SDL_GetWindowSize(window->sdl, &width, &height);
      window->rect.right = window->rect.left + width;
      window->rect.bottom = window->rect.top + height;
      window->paintDue = true;
      Post(*window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      window->paintDue = true;
      break;
    case SDL_WINDOWEVENT_ENTER:
      state_.cursorInside = true;
      break;
    case SDL_WINDOWEVENT_LEAVE:
      state_.cursorInside = false;
      break;
    default:
      break;
  }
}

// The last show-state event of the SDL window still waiting in SDL's queue (0 for
// none): a desktop that maximises or restores a window may report the new size first.
Uint8 PendingShowEvent(Uint32 sdlId) {
  constexpr int kLookAhead = 256;
  std::vector<SDL_Event> pending(kLookAhead);
  const int count = SDL_PeepEvents(pending.data(), kLookAhead, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  Uint8 last = 0;
  for (int i = 0; i < count; ++i) {
    const SDL_WindowEvent& event = pending[static_cast<std::size_t>(i)].window;
    if (event.windowID != sdlId) continue;
    if (event.event == SDL_WINDOWEVENT_MAXIMIZED || event.event == SDL_WINDOWEVENT_RESTORED ||
        event.event == SDL_WINDOWEVENT_MINIMIZED) {
      last = event.event;
    }
  }
  return last;
}

// The desktop gave the window a new size.
void Translator::TakeResize(const std::shared_ptr<Window>& window, int width, int height) {
  // SDL has heard of a later size already: that one is the window's, and its own event
  // follows.
  const RECT now = SdlWindowRect(window->sdl);
  if (width != now.right - now.left || height != now.bottom - now.top) return;
  // A size that comes with a maximise or a restore by the desktop (a click on the
  // frame's button, the window manager's key) belongs to the new state.
  Uint8 pending = PendingShowEvent(window->sdlId);
  if (OutdatedShowEvent(window->sdl, pending)) pending = 0;
  if (pending == SDL_WINDOWEVENT_MAXIMIZED && window->show != ShowState::Maximized) {
    TakeDesktopShowState(window, ShowState::Maximized);
    return;
  }
  if (pending == SDL_WINDOWEVENT_RESTORED && window->show == ShowState::Maximized) {
    TakeDesktopShowState(window, ShowState::Normal);
    return;
  }
  TakeUserResize(window, width, height);
}

// The desktop maximised or restored the window. Windows asks the window's procedure
// first (the system command, whose default carries it out, here already done) and then
// tells it the new place and size.
void Translator::TakeDesktopShowState(const std::shared_ptr<Window>& window, ShowState show) {
  // SDL may hear of a window manager's maximise before the size that comes with it, so
  // that the window still has its old size. Told with that size, the window's procedure
  // takes it as the maximised one and sizes the window back to it when the new size
  // follows; the manager refuses that for a maximised window while SDL takes the size
  // as given, so that SDL's size (and the drawable's) would stay the old one for good.
  // The window manager is given its moment to report the size first.
  if (show == ShowState::Maximized && WindowManagerSizesWindows(window->sdl)) {
    SDL_Window* sdl = window->sdl;
    const RECT before = SdlWindowRect(sdl);
    if (Width(before) == Width(window->rect) && Height(before) == Height(window->rect)) {
      guard_.unlock();
      WaitForNewSize(sdl, before);
      guard_.lock();
      if (FindWindowLocked(state_, window->handle) != window || window->destroying) return;
    }
  }
  if (show == ShowState::Maximized && window->show == ShowState::Normal) {
    window->restoreRect = window->rect;
    window->hasRestoreRect = true;
  }
  window->show = show;
  const RECT now = SdlWindowRect(window->sdl);
  const bool moved = now.left != window->rect.left || now.top != window->rect.top;
  window->rect = now;
  window->paintDue = true;
  Post(*window, WM_SYSCOMMAND, show == ShowState::Maximized ? SC_MAXIMIZE : SC_RESTORE, 0);
  if (moved) Post(*window, WM_MOVE, 0, PackPoint(now.left, now.top));
  Post(*window, WM_SIZE, SizeKind(*window),
       MAKELPARAM(static_cast<WORD>(now.right - now.left), static_cast<WORD>(now.bottom - now.top)));
}

// The desktop resized the window: a user drag, or a new size of a maximised window.
void Translator::TakeUserResize(const std::shared_ptr<Window>& window, int width, int height) {
  const LONG left = window->rect.left;
  const LONG top = window->rect.top;
  const LONG oldWidth = window->rect.right - left;
  const LONG oldHeight = window->rect.bottom - top;
  if (width == oldWidth && height == oldHeight) return;   // our own resize coming back
  if (window->show != ShowState::Normal) {
    window->rect.right = left + width;
    window->rect.bottom = top + height;
    window->paintDue = true;
    Post(*window, WM_SIZE, SizeKind(*window), MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    return;
  }
  // SDL does not say which edge was dragged; the window's corner stays where
  // it is, so the edge is the right one, the bottom one, or that corner.
  const WPARAM edge = width != oldWidth && height != oldHeight ? WMSZ_BOTTOMRIGHT
                      : width != oldWidth                     ? WMSZ_RIGHT
                                                              : WMSZ_BOTTOM;
  RECT proposed{left, top, left + width, top + height};
  guard_.unlock();
  CallWindowProcedure(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&proposed));
  guard_.lock();
  if (FindWindowLocked(state_, window->handle) != window || window->destroying) return;
  const LONG finalWidth = std::max<LONG>(proposed.right - proposed.left, 0);
  const LONG finalHeight = std::max<LONG>(proposed.bottom - proposed.top, 0);
  const bool moved = proposed.left != left || proposed.top != top;
  window->rect = RECT{proposed.left, proposed.top, proposed.left + finalWidth, proposed.top + finalHeight};
  window->paintDue = true;
  Post(*window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(finalWidth), static_cast<WORD>(finalHeight)));
  if (moved) Post(*window, WM_MOVE, 0, PackPoint(proposed.left, proposed.top));
  const bool resize = finalWidth != width || finalHeight != height;
  if (!resize && !moved) return;
  guard_.unlock();
  if (resize) SDL_SetWindowSize(window->sdl, std::max<int>(finalWidth, 1), std::max<int>(finalHeight, 1));
  if (moved) SDL_SetWindowPosition(window->sdl, proposed.left, proposed.top);
  guard_.lock();
}

void Translator::TakeKey(const SDL_KeyboardEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window) return;
  const BYTE virtualKey = MessageVirtualKey(Platform::Input::KeyCodesOf(event.keysym.scancode).virtualKey);
  if (virtualKey == 0) return;
  // Repeat count 1; bit 30: the key was down before; bit 31: released. The
  // scan-code bits stay 0: programs read the virtual key.
  const bool down = event.type == SDL_KEYDOWN;
  LPARAM flags = 1;
  if (!down || event.repeat != 0) flags |= LPARAM{1} << 30;
  if (!down) flags |= LPARAM{1} << 31;
  Post(*window, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, flags);
  if (!down) return;
  // A composition held by the window's input context (one the program set,
  // which SDL's input method does not know) takes Enter, Escape and Backspace.
  Platform::Imm::ImeMessage messages[3];
  const int count = Platform::Imm::TakeImeKey(window->handle, event.keysym.scancode, messages);
  for (int i = 0; i < count; ++i) Post(*window, messages[i].message, messages[i].wParam, messages[i].lParam);
  if (count > 0) return;
  if (event.keysym.scancode == SDL_SCANCODE_INTERNATIONAL4 && event.repeat == 0 &&
      Platform::Imm::WantsReconversion(window->handle)) {
    AskReconversion(window);
    return;
  }
  const char16_t character = ControlCharacter(event.keysym);
  if (character != 0) Post(*window, WM_CHAR, character, flags);
}

// The convert key with no composition open: the window is asked for the
// text to reconvert, first the size of the record, then the record itself
// (the procedure hands it to the input context).
void Translator::AskReconversion(const std::shared_ptr<Window>& window) {
  guard_.unlock();
  const LRESULT size = CallWindowProcedure(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0);
  constexpr LRESULT kLargest = 1 << 20;   // far above any field's text
  if (size >= static_cast<LRESULT>(sizeof(RECONVERTSTRING)) && size <= kLargest) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(size), 0);
    reinterpret_cast<RECONVERTSTRING*>(record.data())->dwSize = static_cast<DWORD>(size);
    CallWindowProcedure(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(record.data()));
  }
  guard_.lock();
}

void Translator::TakeText(const SDL_TextInputEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window) return;
  // Text that ends an IME composition arrives as its result string.
  Platform::Imm::ImeMessage messages[3];
  const int count = Platform::Imm::TakeCommittedText(window->handle, event.text, messages);
  for (int i = 0; i < count; ++i) Post(*window, messages[i].message, messages[i].wParam, messages[i].lParam);
  if (count > 0) return;
  for (const char16_t unit : Platform::Utf8ToUtf16(event.text)) Post(*window, WM_CHAR, unit, 1);
}

void Translator::TakeEditing(const SDL_TextEditingEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window) return;
  Platform::Imm::ImeMessage messages[3];
  const int count = Platform::Imm::TakeTextEditing(window->handle, event.text, event.start, event.length, messages);
  for (int i = 0; i < count; ++i) Post(*window, messages[i].message, messages[i].wParam, messages[i].lParam);
}

void Translator::TakeMotion(const SDL_MouseMotionEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window) return;
  state_.cursor = POINT{window->rect.left + event.x, window->rect.top + event.y};
  state_.cursorInside = true;
  const LPARAM position = PackPoint(event.x, event.y);
  const WPARAM keys = MouseKeyFlags(state_.mouseButtons);
  // Moves pile up into one, as on Windows: a WM_SETCURSOR and WM_MOUSEMOVE
  // pair still waiting for this window takes the new position.
  if (Queue* queue = QueueOfLocked(state_, window->threadId)) {
    auto& messages = queue->messages;
    const std::size_t count = messages.size();
    if (count >= 2 && messages[count - 1].hwnd == window->handle && messages[count - 1].message == WM_MOUSEMOVE &&
        messages[count - 2].hwnd == window->handle && messages[count - 2].message == WM_SETCURSOR) {
      messages[count - 1].wParam = keys;
      messages[count - 1].lParam = position;
      messages[count - 1].pt = state_.cursor;
      return;
    }
  }
  Post(*window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window->handle), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  Post(*window, WM_MOUSEMOVE, keys, position);
}

void Translator::TakeButton(const SDL_MouseButtonEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window) return;
  const bool down = event.type == SDL_MOUSEBUTTONDOWN;
  UINT message = 0;
  WORD xButton = 0;
  switch (event.button) {
    case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1: message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; xButton = XBUTTON1; break;
    case SDL_BUTTON_X2: message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; xButton = XBUTTON2; break;
    default: return;
  }
  const Uint32 mask = SDL_BUTTON(event.button);
  state_.mouseButtons = down ? (state_.mouseButtons | mask) : (state_.mouseButtons & ~mask);
  state_.cursor = POINT{window->rect.left + event.x, window->rect.top + event.y};
  const WPARAM keys = MouseKeyFlags(state_.mouseButtons);
  if (down) Post(*window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window->handle), MAKELPARAM(HTCLIENT, static_cast<WORD>(message)));
  Post(*window, message, xButton != 0 ? MAKEWPARAM(static_cast<WORD>(keys), xButton) : keys, PackPoint(event.x, event.y));
}

void Translator::TakeWheel(const SDL_MouseWheelEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window) return;
  // Precise steps when SDL has them (fractions from smooth wheels); events
  // made without them carry whole steps only.
  double steps = event.preciseY != 0.0f ? event.preciseY : static_cast<double>(event.y);
  if (event.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
  const double delta = std::round(steps * WHEEL_DELTA);
  if (delta == 0) return;
  const auto clamped = static_cast<short>(std::clamp<double>(delta, std::numeric_limits<short>::min(),
                                                              std::numeric_limits<short>::max()));
  // A wheel message's position is in screen coordinates.
  Post(*window, WM_MOUSEWHEEL,
       MAKEWPARAM(static_cast<WORD>(MouseKeyFlags(state_.mouseButtons)), static_cast<WORD>(clamped)),
       PackPoint(state_.cursor.x, state_.cursor.y));
}

void Translator::TakeFinger(const SDL_TouchFingerEvent& event) {
  std::shared_ptr<Window> window = Target(event.windowID);
  if (!window || !window->touchRegistered) return;
  const double x = window->rect.left + static_cast<double>(event.x) * (window->rect.right - window->rect.left);
  const double y = window->rect.top + static_cast<double>(event.y) * (window->rect.bottom - window->rect.top);
  auto& fingers = window->fingers;
  auto found = std::find_if(fingers.begin(), fingers.end(), [&](const TouchPoint& point) {
    return point.id == event.fingerId && point.device == event.touchId;
  });
  if (found == fingers.end()) {
    if (event.type == SDL_FINGERUP) return;   // a finger we never saw go down
    fingers.push_back(TouchPoint{event.fingerId, event.touchId, x, y});
    found = std::prev(fingers.end());
  } else {
    found->x = x;
    found->y = y;
  }
  const DWORD changedFlags = event.type == SDL_FINGERDOWN ? (TOUCHEVENTF_DOWN | TOUCHEVENTF_INRANGE)
                             : event.type == SDL_FINGERUP ? TOUCHEVENTF_UP
                                                          : (TOUCHEVENTF_MOVE | TOUCHEVENTF_INRANGE);
  TouchInputBlock block;
  block.window = window->handle;
  for (auto it = fingers.begin(); it != fingers.end(); ++it) {
    TOUCHINPUT input{};
    input.x = static_cast<LONG>(std::lround(it->x * 100));
    input.y = static_cast<LONG>(std::lround(it->y * 100));
    input.hSource = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(it->device));
    input.dwID = static_cast<DWORD>(it->id);
    input.dwFlags = it == found ? changedFlags : (TOUCHEVENTF_MOVE | TOUCHEVENTF_INRANGE);
    if (it == fingers.begin()) input.dwFlags |= TOUCHEVENTF_PRIMARY;
    input.dwTime = event.timestamp;
    block.inputs.push_back(input);
  }
  if (event.type == SDL_FINGERUP) fingers.erase(found);
  const std::uintptr_t handle = state_.nextTouch++;
  const WPARAM count = block.inputs.size();
  state_.touchInputs.emplace(handle, std::move(block));
  Queue* queue = QueueOfLocked(state_, window->threadId);
  if (queue == nullptr || !PostLocked(state_, *queue, window->handle, WM_TOUCH, count, static_cast<LPARAM>(handle))) {
    state_.touchInputs.erase(handle);
  }
}

}  // namespace

void PumpSdlEvents(bool readDevices) {
  if (t_inPump || !IsVideoThread()) return;
  PumpGuard pumping;
  if (readDevices) SDL_PumpEvents();
  RefreshNativeIds();
  bool devicesChanged = false;
  SDL_Event event;
  for (int taken = 0; taken < kEventsPerPump; ++taken) {
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) break;
    Platform::Input::OnSdlEvent(event);
    Translator translator;
    translator.Take(event);
    devicesChanged = devicesChanged || translator.DevicesChanged();
  }
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (const Uint32 gone : TakeGoneWindows()) {
    std::shared_ptr<Window> window = FindSdlWindowLocked(state, gone);
    if (!window || window->destroying) continue;
    if (Queue* queue = QueueOfLocked(state, window->threadId)) PostLocked(state, *queue, window->handle, WM_CLOSE, 0, 0);
  }
  if (!devicesChanged) return;
  // Windows tells every top-level window once, however many devices changed.
  for (const auto& entry : state.windows) {
    const Window& window = *entry.second;
    if (window.threadId != GetCurrentThreadId() || window.destroying) continue;
    if (Queue* queue = QueueOfLocked(state, window.threadId)) {
      PostLocked(state, *queue, window.handle, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }
  }
}

}  // namespace Platform::User
