// The state behind user32: window classes, windows, per-thread queues,
// timers, touch handles and the pointer's last known place, under one lock.
//
// The lock is never held while a window procedure, a timer procedure or a
// blocking SDL call runs: procedures may call back into user32 freely. A
// window is kept alive by shared ownership while a procedure runs, so a window
// destroyed by its own procedure is released only when that call returns.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Win32User.h"

namespace Platform::User {

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int windowCount = 0;
  int instanceLock = -1;   // the lock file that shows the class to other processes (FindWindow.cpp)
};

enum class ShowState { Normal, Minimized, Maximized };

// A control's and a dialog's own state (Dialog.h); touched only on the
// window's thread, so not under the lock.
struct ControlState;
struct DialogState;

struct TouchPoint {
  SDL_FingerID id = 0;
  SDL_TouchID device = 0;
  double x = 0;   // screen pixels
  double y = 0;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> windowClass;
  DWORD threadId = 0;
  DWORD style = 0;     // without WS_VISIBLE, WS_MINIMIZE, WS_MAXIMIZE (those come from the state)
  DWORD exStyle = 0;
  std::u16string title;
  RECT rect{};         // client area = window, in screen coordinates
  SDL_Window* sdl = nullptr;
  Uint32 sdlId = 0;
  bool visible = false;
  ShowState show = ShowState::Normal;
  // Where the window was before it was last maximised: a restore puts it back there
  // when no window manager does (Window.cpp).
  RECT restoreRect{};
  bool hasRestoreRect = false;
  bool destroying = false;   // DestroyWindow has begun: no more messages are queued for it
  bool paintDue = false;
  bool touchRegistered = false;
  bool imeEnabled = true;
  std::vector<TouchPoint> fingers;   // fingers down on the window, oldest first
  // A child window (a dialog's control) has a parent and no SDL window; its
  // rect is in the parent's client coordinates. A top-level window may have
  // an owner, which takes it along when destroyed.
  HWND parent = nullptr;
  HWND owner = nullptr;
  int controlId = 0;
  std::shared_ptr<ControlState> control;
  std::shared_ptr<DialogState> dialog;
};

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC procedure = nullptr;
  DWORD threadId = 0;
  ULONGLONG due = 0;   // GetTickCount64 time
};

struct Queue {
  std::deque<MSG> messages;
  bool quitPosted = false;
  int quitCode = 0;
  std::condition_variable changed;   // waited on with the state lock
};

struct TouchInputBlock {
  HWND window = nullptr;
  std::vector<TOUCHINPUT> inputs;
};

struct UserState {
  std::mutex lock;
  std::map<std::uintptr_t, std::shared_ptr<Window>> windows;   // by handle value
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::map<DWORD, std::unique_ptr<Queue>> queues;              // by thread id
  std::vector<Timer> timers;
  std::map<std::uintptr_t, TouchInputBlock> touchInputs;       // by HTOUCHINPUT value
  std::uintptr_t nextWindow = 0x20000;
  std::uintptr_t nextTouch = 0x1000;
  ATOM nextAtom = 0xC000;
  UINT_PTR nextThreadTimer = 1;
  HWND foreground = nullptr;
  HWND active = nullptr;
  HWND focus = nullptr;        // SetFocus
  // The pointer as the delivered mouse events left it, in screen coordinates.
  POINT cursor{};
  bool cursorInside = false;   // over one of our windows (between enter and leave)
  Uint32 mouseButtons = 0;     // SDL_BUTTON masks of the buttons held, from the delivered events
};

// Never destroyed: threads may still post while the process ends.
UserState& State();

// Handle values stand for windows only while the map holds them; one value is
// reserved for a window of another process (FindWindow.cpp).
HWND ForeignWindowHandle();

// Lookups under the lock. Null when the handle is not a live window.
std::shared_ptr<Window> FindWindowLocked(const UserState& state, HWND window);
std::shared_ptr<Window> FindSdlWindowLocked(const UserState& state, Uint32 sdlId);
std::shared_ptr<WindowClass> FindClassLocked(const UserState& state, LPCWSTR name);
// The calling thread's queue, created on first use; the queue of another thread or null.
Queue& OwnQueueLocked(UserState& state);
Queue* QueueOfLocked(UserState& state, DWORD threadId);

// Appends a message to the queue of the window's thread (or of `threadId`
// for a thread message). False when that queue is full.
bool PostLocked(UserState& state, Queue& queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure on the calling thread, without the lock. 0
// when the window is gone.
LRESULT CallWindowProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates a top-level window of the class (CreateWindowExW after its class
// lookup); `owner` becomes the window's owner.
HWND CreateTopLevelWindow(const std::shared_ptr<WindowClass>& windowClass, DWORD exStyle, LPCWSTR className,
                          LPCWSTR title, DWORD style, int x, int y, int width, int height, HWND owner, HMENU menu,
                          HINSTANCE instance, LPVOID parameter);

// The window's rectangle in screen coordinates (a child's is offset by its
// parent's client origin).
RECT ScreenRectLocked(const UserState& state, const Window& window);

// Drains SDL's events into the queues (Events.cpp): reads the devices (the
// display connection, joysticks) into SDL's queue first unless readDevices is
// false, then takes what SDL's queue holds. Does nothing off the video thread
// or when called again from inside a procedure it calls.
void PumpSdlEvents(bool readDevices = true);

// Frees the touch-input blocks of a window (on destroy).
void DropTouchInputsLocked(UserState& state, HWND window);

// The class lock files (FindWindow.cpp).
int AcquireClassLock(const std::u16string& className);
void ReleaseClassLock(int lock, const std::u16string& className);

// ASCII case-insensitive equality of UTF-16 texts (class names and titles).
bool SameName(std::u16string_view a, std::u16string_view b);

inline LONG Width(const RECT& rect) { return rect.right - rect.left; }
inline LONG Height(const RECT& rect) { return rect.bottom - rect.top; }

// Where SDL last heard the SDL window is, and its size: the client area in screen
// coordinates (an empty rectangle for no window).
RECT SdlWindowRect(SDL_Window* sdl);
// Lets SDL hear from the desktop until the SDL window's size differs from `from`, for at
// most a quarter of a second (a window manager answers within a few milliseconds; the
// wait runs out only when it keeps the size the window had). SDL keeps the events it
// reads for the next pump, which finds them describing the place the window already has.
void WaitForNewSize(SDL_Window* sdl, const RECT& from);

// The show-state part of the style bits (WS_VISIBLE, WS_MINIMIZE, WS_MAXIMIZE).
DWORD StateStyle(const Window& window);
// WM_SIZE's wParam for the window's show state.
WPARAM SizeKind(const Window& window);
inline LPARAM PackPoint(LONG x, LONG y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)), static_cast<WORD>(static_cast<std::int16_t>(y)));
}

}  // namespace Platform::User
