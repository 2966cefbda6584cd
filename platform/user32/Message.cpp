// Message queues: posting, peeking and waiting, sending, dispatching, the
// default procedure and timers.
//
// A thread's messages come in the order Windows gives them: posted messages
// (including everything the SDL pump turned into messages) first, then
// WM_QUIT, then WM_PAINT for a window with a paint due, then WM_TIMER for a
// timer that is due. The last three are made when asked for, never queued.
#include <algorithm>
#include <chrono>
#include <utility>

#include "SdlVideo.h"
#include "UserState.h"
#include "Win32Kernel.h"
#include "Win32Winsock.h"

using namespace Platform::User;

namespace {

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// USER_TIMER_MINIMUM and USER_TIMER_MAXIMUM.
constexpr UINT kTimerMinimum = 10;
constexpr UINT kTimerMaximum = 0x7FFFFFFF;

// While nothing is queued the video thread still looks at SDL's events (and
// every thread at its selected sockets) this often.
constexpr auto kVideoPollInterval = std::chrono::milliseconds(5);

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

bool MatchesWindow(HWND messageWindow, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return messageWindow == nullptr;
  return messageWindow == filter;
}

enum class Take { Found, None, BadFilter };

// One look at the calling thread's messages, under the lock.
Take TakeLocked(UserState& state, MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
  const DWORD threadId = GetCurrentThreadId();
  if (filter != nullptr && filter != kThreadMessagesOnly) {
    std::shared_ptr<Window> window = FindWindowLocked(state, filter);
    if (!window || window->threadId != threadId) return Take::BadFilter;
  }
  Queue& queue = OwnQueueLocked(state);
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (MatchesWindow(it->hwnd, filter) && InRange(it->message, filterMin, filterMax)) {
      *out = *it;
      if (remove) queue.messages.erase(it);
      return Take::Found;
    }
  }
  if (queue.quitPosted) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(queue.quitCode);
    out->time = GetTickCount();
    out->pt = state.cursor;
    if (remove) queue.quitPosted = false;
    return Take::Found;
  }
  if (filter != kThreadMessagesOnly && InRange(WM_PAINT, filterMin, filterMax)) {
    for (const auto& entry : state.windows) {
      const Window& window = *entry.second;
      if (window.threadId == threadId && window.paintDue && window.visible && !window.destroying &&
          MatchesWindow(window.handle, filter)) {
        *out = MSG{};
        out->hwnd = window.handle;
        out->message = WM_PAINT;
        out->time = GetTickCount();
        out->pt = state.cursor;
        return Take::Found;   // stays due until painted
      }
    }
  }
  if (InRange(WM_TIMER, filterMin, filterMax)) {
    const ULONGLONG now = GetTickCount64();
    for (Timer& timer : state.timers) {
      if (timer.threadId == threadId && timer.due <= now && MatchesWindow(timer.window, filter)) {
        *out = MSG{};
        out->hwnd = timer.window;
        out->message = WM_TIMER;
        out->wParam = timer.id;
        out->lParam = reinterpret_cast<LPARAM>(timer.procedure);
        out->time = static_cast<DWORD>(now);
        out->pt = state.cursor;
        if (remove) timer.due = now + timer.elapse;
        return Take::Found;
      }
    }
  }
  return Take::None;
}

// Set on the video thread by a look at all of its messages that read the
// devices and found nothing. A look at part of them (one window's, a range)
// right after it takes SDL's queued events but does not read the devices
// again: that would find at most what arrived in the microseconds between
// the two looks, which the next look at all messages reads. Reading the
// display costs a round of system calls, and a program's pump makes these two
// looks one after the other whenever its queue is empty (about a thousand
// times a second while it waits off a frame).
thread_local bool t_readAllFoundNothing = false;

// Looks at the queue, pumping SDL's events once when it holds nothing that
// the filter takes.
Take TakeMessage(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
  UserState& state = State();
  const bool readAllBefore = std::exchange(t_readAllFoundNothing, false);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    const Take first = TakeLocked(state, out, filter, filterMin, filterMax, remove);
    if (first != Take::None) return first;
  }
  // Selected sockets of this thread post their due notifications now.
  if (Platform::Winsock::PostSocketNotifications()) {
    std::lock_guard<std::mutex> guard(state.lock);
    const Take socketMessage = TakeLocked(state, out, filter, filterMin, filterMax, remove);
    if (socketMessage != Take::None) return socketMessage;
  }
  // SDL's events become messages of windows only: a look for thread
  // messages alone (the filter -1) would read the display for nothing, and
  // leaves the mark of the look before it for the next one.
  if (!IsVideoThread()) return Take::None;
  if (filter == kThreadMessagesOnly) {
    t_readAllFoundNothing = readAllBefore;
    return Take::None;
  }
  const bool all = filter == nullptr && filterMin == 0 && filterMax == 0;
  PumpSdlEvents(all || !readAllBefore);
  std::lock_guard<std::mutex> guard(state.lock);
  const Take result = TakeLocked(state, out, filter, filterMin, filterMax, remove);
  t_readAllFoundNothing = all && result == Take::None;
  return result;
}

}  // namespace

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (message == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Take result = TakeMessage(message, window, filterMin, filterMax, (remove & PM_REMOVE) != 0);
  if (result == Take::BadFilter) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return result == Take::Found ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  if (message == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  UserState& state = State();
  for (;;) {
    const Take result = TakeMessage(message, window, filterMin, filterMax, true);
    if (result == Take::BadFilter) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    if (result == Take::Found) return message->message == WM_QUIT ? 0 : TRUE;
    // Sleep until a post, the next timer, or (on the video thread) the next
    // look at SDL's events.
    std::unique_lock<std::mutex> guard(state.lock);
    Queue& queue = OwnQueueLocked(state);
    if (!queue.messages.empty() || queue.quitPosted) continue;
    const DWORD threadId = GetCurrentThreadId();
    auto wait = std::chrono::milliseconds::max();
    const ULONGLONG now = GetTickCount64();
    for (const Timer& timer : state.timers) {
      if (timer.threadId != threadId) continue;
      wait = std::min(wait, std::chrono::milliseconds(timer.due > now ? timer.due - now : 0));
    }
    if (IsVideoThread() || Platform::Winsock::HasSelectedSockets()) {
      wait = std::min<std::chrono::milliseconds>(wait, kVideoPollInterval);
    }
    if (wait == std::chrono::milliseconds::max()) {
      queue.changed.wait(guard);
    } else {
      queue.changed.wait_for(guard, wait);
    }
  }
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Queue* queue = nullptr;
  if (window == nullptr) {
    queue = &OwnQueueLocked(state);
  } else {
    std::shared_ptr<Window> target = FindWindowLocked(state, window);
    if (!target) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (target->destroying) return TRUE;   // the message would be dropped with the window
    queue = QueueOfLocked(state, target->threadId);
  }
  if (queue == nullptr || !PostLocked(state, *queue, window, message, wParam, lParam)) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Queue* queue = QueueOfLocked(state, threadId);
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  if (!PostLocked(state, *queue, nullptr, message, wParam, lParam)) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> target;
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    target = FindWindowLocked(state, window);
    if (!target) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (target->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  return CallWindowProcedure(target, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Queue& queue = OwnQueueLocked(state);
  queue.quitPosted = true;
  queue.quitCode = exitCode;
  queue.changed.notify_all();
}

BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr) return FALSE;
  switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT DispatchMessageW(const MSG* message) {
  if (message == nullptr) return 0;
  UserState& state = State();
  if (message->message == WM_TIMER && message->lParam != 0) {
    // Only a procedure that a live timer of this thread was set with is called.
    TIMERPROC procedure = nullptr;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      for (const Timer& timer : state.timers) {
        if (timer.threadId == GetCurrentThreadId() && timer.window == message->hwnd &&
            timer.id == message->wParam && reinterpret_cast<LPARAM>(timer.procedure) == message->lParam) {
          procedure = timer.procedure;
        }
      }
    }
    if (procedure != nullptr) procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (message->hwnd == nullptr) return 0;
  std::shared_ptr<Window> target;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    target = FindWindowLocked(state, message->hwnd);
    if (!target || target->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  const LRESULT result = CallWindowProcedure(target, message->message, message->wParam, message->lParam);
  if (message->message == WM_PAINT) {
    // A procedure that does not paint is not asked again until the next exposure.
    std::lock_guard<std::mutex> guard(state.lock);
    target->paintDue = false;
  }
  return result;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The two system commands the program sends itself: SDL's maximise and restore.
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
          ShowWindow(window, SW_SHOWMAXIMIZED);
          break;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
      return 0;
    }
    case WM_SETCURSOR: {
      if (LOWORD(static_cast<std::uintptr_t>(lParam)) != HTCLIENT) return FALSE;
      HCURSOR cursor = nullptr;
      {
        UserState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        std::shared_ptr<Window> target = FindWindowLocked(state, window);
        if (!target || target->windowClass->cursor == nullptr) return FALSE;
        cursor = target->windowClass->cursor;
      }
      SetCursor(cursor);
      return TRUE;
    }
    case WM_TOUCH:
      CloseTouchInputHandle(reinterpret_cast<HTOUCHINPUT>(lParam));
      return 0;
    default:
      return 0;
  }
}

UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC procedure) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const DWORD threadId = GetCurrentThreadId();
  if (window != nullptr) {
    std::shared_ptr<Window> target = FindWindowLocked(state, window);
    if (!target) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (target->threadId != threadId) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  Queue& queue = OwnQueueLocked(state);
  const auto existing = [&](UINT_PTR id) {
    return std::find_if(state.timers.begin(), state.timers.end(), [&](const Timer& timer) {
      return timer.window == window && timer.id == id && timer.threadId == threadId;
    });
  };
  if (window == nullptr && (timerId == 0 || existing(timerId) == state.timers.end())) {
    // A thread timer gets a fresh id unless it replaces one of its own.
    do {
      timerId = state.nextThreadTimer++;
      if (state.nextThreadTimer == 0) state.nextThreadTimer = 1;
    } while (timerId == 0 || existing(timerId) != state.timers.end());
  }
  Timer timer;
  timer.window = window;
  timer.id = timerId;
  timer.elapse = std::clamp(elapse, kTimerMinimum, kTimerMaximum);
  timer.procedure = procedure;
  timer.threadId = threadId;
  timer.due = GetTickCount64() + timer.elapse;
  auto found = existing(timerId);
  if (found != state.timers.end()) {
    *found = timer;
  } else {
    state.timers.push_back(timer);
  }
  queue.changed.notify_all();   // a waiting GetMessageW recomputes its wake-up time
  return timerId != 0 ? timerId : 1;
}

BOOL KillTimer(HWND window, UINT_PTR timerId) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const DWORD threadId = GetCurrentThreadId();
  auto found = std::find_if(state.timers.begin(), state.timers.end(), [&](const Timer& timer) {
    return timer.window == window && timer.id == timerId && timer.threadId == threadId;
  });
  if (found == state.timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state.timers.erase(found);
  return TRUE;
}
