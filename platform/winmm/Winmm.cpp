// winmm: the multimedia clock and timers. One timer thread, started with the
// first timer, fires every timer in due order.
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "Win32Kernel.h"
#include "Win32Module.h"
#include "Win32Winmm.h"

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1'000'000;

using Clock = std::chrono::steady_clock;

struct Timer {
  UINT delay = 0;
  bool periodic = false;
  bool setEvent = false;   // the callback argument is an event handle to set
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  Clock::time_point due;
};

struct TimerService {
  std::mutex lock;
  std::condition_variable changed;        // the timer thread waits for this
  std::condition_variable callbackDone;   // timeKillEvent waits for this
  std::map<UINT, Timer> timers;
  UINT nextId = 1;
  UINT firingId = 0;                      // the timer whose callback runs now
  bool threadStarted = false;
  std::thread::id timerThread;
  std::map<UINT, unsigned> periods;       // timeBeginPeriod counts
};

TimerService& Service() {
  // Never destroyed: the detached timer thread uses it until the process ends.
  static TimerService* service = new TimerService;
  return *service;
}

void RunTimerThread() {
  TimerService& service = Service();
  std::unique_lock<std::mutex> lock(service.lock);
  for (;;) {
    auto next = service.timers.end();
    for (auto it = service.timers.begin(); it != service.timers.end(); ++it) {
      if (next == service.timers.end() || it->second.due < next->second.due) next = it;
    }
    if (next == service.timers.end()) {
      service.changed.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (now < next->second.due) {
      const Clock::time_point due = next->second.due;   // the timer may go while we sleep
      service.changed.wait_until(lock, due);
      continue;   // the list may have changed meanwhile
    }
    const UINT id = next->first;
    Timer& timer = next->second;
    service.firingId = id;
    if (timer.periodic) {
      // Keep the phase, but do not fire a burst for periods already missed.
      const auto period = std::chrono::milliseconds(timer.delay);
      timer.due += period;
      if (timer.due <= now) timer.due += ((now - timer.due) / period + 1) * period;
    }
    const Timer fire = timer;
    lock.unlock();
    if (fire.setEvent) SetEvent(reinterpret_cast<HANDLE>(fire.callback));
    else fire.callback(id, 0, fire.user, 0, 0);
    lock.lock();
    service.firingId = 0;
    // A one-shot timer is over once fired (unless the callback killed it already).
    if (!fire.periodic) service.timers.erase(id);
    service.callbackDone.notify_all();
  }
}

DWORD MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000u);
}

}  // namespace

DWORD timeGetTime() { return MonotonicMilliseconds(); }

// The system timer already runs at a fine resolution; the counts are kept so
// that an unmatched end is reported.
MMRESULT timeBeginPeriod(UINT period) {
  if (period < kPeriodMin || period > kPeriodMax) return TIMERR_NOCANDO;
  TimerService& service = Service();
  std::lock_guard<std::mutex> guard(service.lock);
  ++service.periods[period];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  TimerService& service = Service();
  std::lock_guard<std::mutex> guard(service.lock);
  auto found = service.periods.find(period);
  if (found == service.periods.end() || found->second == 0) return TIMERR_NOCANDO;
  if (--found->second == 0) service.periods.erase(found);
  return TIMERR_NOERROR;
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kPeriodMin;
  caps->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}

// TIME_CALLBACK_EVENT_PULSE is not offered: a pulse must release exactly the
// threads waiting at that instant, which the layer's events do not model.
MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  const UINT kind = flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE);
  if (delay < kPeriodMin || delay > kPeriodMax || callback == nullptr || kind == TIME_CALLBACK_EVENT_PULSE ||
      kind == (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) {
    return 0;
  }
  TimerService& service = Service();
  std::lock_guard<std::mutex> guard(service.lock);
  if (!service.threadStarted) {
    try {
      std::thread thread(RunTimerThread);
      service.timerThread = thread.get_id();
      thread.detach();
    } catch (const std::system_error&) {
      return 0;
    }
    service.threadStarted = true;
  }
  UINT id = service.nextId;
  while (id == 0 || service.timers.count(id) != 0) ++id;   // skip 0 and live ids after a wrap
  service.nextId = id + 1;
  Timer& timer = service.timers[id];
  timer.delay = delay;
  timer.periodic = (flags & TIME_PERIODIC) != 0;
  timer.setEvent = kind == TIME_CALLBACK_EVENT_SET;
  timer.callback = callback;
  timer.user = user;
  timer.due = Clock::now() + std::chrono::milliseconds(delay);
  service.changed.notify_one();
  return id;
}

MMRESULT timeKillEvent(UINT timerId) {
  TimerService& service = Service();
  std::unique_lock<std::mutex> lock(service.lock);
  auto found = service.timers.find(timerId);
  if (found == service.timers.end()) return MMSYSERR_INVALPARAM;
  service.timers.erase(found);
  service.changed.notify_one();
  // After the kill returns, its callback neither runs nor will run again,
  // except when the kill comes from that very callback.
  if (std::this_thread::get_id() != service.timerThread) {
    service.callbackDone.wait(lock, [&] { return service.firingId != timerId; });
  }
  return TIMERR_NOERROR;
}

const PlatformExport kWinmmExports[] = {
    {"timeGetTime", PlatformProc(&timeGetTime)},
    {"timeBeginPeriod", PlatformProc(&timeBeginPeriod)},
    {"timeEndPeriod", PlatformProc(&timeEndPeriod)},
    {"timeGetDevCaps", PlatformProc(&timeGetDevCaps)},
    {"timeSetEvent", PlatformProc(&timeSetEvent)},
    {"timeKillEvent", PlatformProc(&timeKillEvent)},
    {"joyGetDevCapsW", PlatformProc(&joyGetDevCapsW)},
    {"joyGetPosEx", PlatformProc(&joyGetPosEx)},
};

const PlatformModule g_WinmmModule = {"winmm.dll", kWinmmExports, std::size(kWinmmExports)};
