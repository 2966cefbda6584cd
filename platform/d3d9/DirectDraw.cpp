// DirectDraw 7 as far as the library uses it: an object made through COM,
// initialised once, given a cooperative level, and waiting for the display's
// vertical blank. The display's refresh ticks lie on a grid one period apart:
// on the steady clock from its epoch, or, when the graphics options step the
// refresh clock, on that clock, which a wait moves to the next tick at once.
#include <chrono>
#include <thread>

#include "PlatformCom.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32DDraw.h"

const CLSID CLSID_DirectDraw7 = {0x6d644444, 0x0007, 0x4444, {0x44, 0x37, 0x00, 0x00, 0x6c, 0x61, 0x79, 0x72}};
const IID IID_IDirectDraw7 = {0x6d644444, 0x0107, 0x4444, {0x44, 0x37, 0x00, 0x00, 0x6c, 0x61, 0x79, 0x72}};

namespace Platform::DDraw {

namespace {

// The display's refresh rate in Hz: the options' own, else the first
// display's, else 60.
std::uint64_t RefreshRate() {
  const unsigned chosen = Platform::GetGraphicsOptions().direct3D9.refreshRate;
  if (chosen != 0) return chosen;
  Platform::User::DisplayMetrics metrics;
  if (Platform::User::GetDisplayMetricsOf(0, &metrics) && metrics.refreshRate > 0) {
    return static_cast<std::uint64_t>(metrics.refreshRate);
  }
  return 60;
}

// Waits until the first refresh tick after now. Tick n lies at n / rate
// seconds; a wait that starts on a tick waits for the next one.
void WaitForNextTick() {
  const std::uint64_t rate = RefreshRate();
  if (Platform::GetGraphicsOptions().direct3D9.steppedRefresh) {
    const std::uint64_t now = Platform::SteppedRefreshMicroseconds();
    const std::uint64_t tick = now * rate / 1'000'000 + 1;
    // The first whole microsecond at or after the tick.
    Platform::SetSteppedRefreshMicroseconds((tick * 1'000'000 + rate - 1) / rate);
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
  const auto nanoseconds = static_cast<std::uint64_t>(sinceEpoch.count());
  const std::uint64_t tick = static_cast<std::uint64_t>(static_cast<unsigned __int128>(nanoseconds) * rate / 1'000'000'000u) + 1;
  const auto next = static_cast<std::int64_t>((static_cast<unsigned __int128>(tick) * 1'000'000'000u + rate - 1) / rate);
  std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(next))));
}

class DirectDraw final : public Platform::Counted<IDirectDraw7> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return Platform::AnswerQuery<IDirectDraw7>(this, iid, &IID_IDirectDraw7, object);
  }

  HRESULT Initialize(GUID* driver) override {
    if (initialized_) return DDERR_ALREADYINITIALIZED;
    if (driver != nullptr) return DDERR_INVALIDPARAMS;
    initialized_ = true;
    return DD_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    const bool normal = (flags & DDSCL_NORMAL) != 0;
    const bool exclusive = (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) == (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    if (normal == exclusive) return DDERR_INVALIDPARAMS;
    if (exclusive && window == nullptr) return DDERR_INVALIDPARAMS;
    window_ = window;
    return DD_OK;
  }

  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    if (event != nullptr || (flags != DDWAIT_BEGIN && flags != DDWAIT_END)) return DDERR_INVALIDPARAMS;
    // The blank takes no time on the grid: its beginning and end are the tick.
    WaitForNextTick();
    return DD_OK;
  }

 private:
  bool initialized_ = false;
  HWND window_ = nullptr;
};

}  // namespace

HRESULT CreateDirectDraw7(REFIID iid, void** object) {
  auto* made = new DirectDraw;
  const HRESULT answered = made->QueryInterface(iid, object);
  made->Release();
  return answered;
}

}  // namespace Platform::DDraw
