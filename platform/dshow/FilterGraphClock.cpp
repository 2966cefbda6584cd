// The layer's reference clock (CLSID_SystemClock): the monotonic clock in
// 100-ns units. One thread of the clock serves every advise: it sleeps until
// the earliest one is due, then sets its event (one-shot) or releases its
// semaphore (periodic, and sets up the next period).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "FilterGraph.h"
#include "PlatformCom.h"
#include "Win32Kernel.h"

namespace Platform::DShow {

namespace {

REFERENCE_TIME MonotonicNow() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

class SystemClock final : public Counted<IReferenceClock> {
 public:
  SystemClock() : worker_([this] { Serve(); }) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IReferenceClock>(this, iid, &IID_IReferenceClock, object);
  }

  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (time == nullptr) return E_POINTER;
    // Never backwards, never the same twice in a row for a caller that
    // compares: the monotonic clock already guarantees the first.
    *time = MonotonicNow();
    return S_OK;
  }

  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) override {
    if (event == nullptr || cookie == nullptr) return E_POINTER;
    if (baseTime < 0 || streamTime < 0 || baseTime > INT64_MAX - streamTime) return E_INVALIDARG;
    return Add({0, baseTime + streamTime, 0, event}, cookie);
  }

  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HANDLE semaphore,
                         DWORD_PTR* cookie) override {
    if (semaphore == nullptr || cookie == nullptr) return E_POINTER;
    if (startTime < 0 || periodTime <= 0) return E_INVALIDARG;
    return Add({0, startTime, periodTime, semaphore}, cookie);
  }

  HRESULT Unadvise(DWORD_PTR cookie) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(advises_.begin(), advises_.end(), [&](const Advise& a) { return a.cookie == cookie; });
    if (found == advises_.end()) return S_FALSE;
    advises_.erase(found);
    return S_OK;
  }

 private:
  struct Advise {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;   // 0: one-shot event
    HANDLE handle;
  };

  ~SystemClock() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  HRESULT Add(Advise advise, DWORD_PTR* cookie) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      advise.cookie = nextCookie_++;
      advises_.push_back(advise);
      *cookie = advise.cookie;
    }
    wake_.notify_all();
    return S_OK;
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      const REFERENCE_TIME now = MonotonicNow();
      REFERENCE_TIME next = INT64_MAX;
      for (auto it = advises_.begin(); it != advises_.end();) {
        if (it->due <= now) {
          if (it->period == 0) {
            SetEvent(it->handle);
            it = advises_.erase(it);
            continue;
          }
          ReleaseSemaphore(it->handle, 1, nullptr);
          // A late clock skips the periods it missed instead of bursting.
          it->due += ((now - it->due) / it->period + 1) * it->period;
        }
        next = std::min(next, it->due);
        ++it;
      }
      if (next == INT64_MAX) {
        wake_.wait(lock);
      } else {
        wake_.wait_for(lock, std::chrono::nanoseconds((next - now) * 100));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Advise> advises_;
  DWORD_PTR nextCookie_ = 1;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

IReferenceClock* MakeSystemClock() { return new (std::nothrow) SystemClock(); }

HRESULT CreateSystemClock(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IReferenceClock* clock = MakeSystemClock();
  if (clock == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = clock->QueryInterface(iid, object);
  clock->Release();
  return hr;
}

}  // namespace Platform::DShow
