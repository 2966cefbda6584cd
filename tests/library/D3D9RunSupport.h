// The library run on the Direct3D 9 back end, headless, with "d3d9.dll"
// offered through the layer's test seam and the display's refresh clock
// stepped: a vertical-blank wait moves the clock to the next tick instead of
// sleeping, and the back end's measurement reads the same clock, so no test
// here waits for a real display. The tables the installation fills are kept
// around each test and put back after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "HardwareRunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsD3D9.h"
#include "MdGraphicsD3D9Screen.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace d3d9_run {

// The stepped refresh clock in microseconds; a sleep moves it on.
inline std::uint64_t SteppedNow() { return Platform::SteppedRefreshMicroseconds(); }
inline std::uint64_t MicrosecondsPerMillisecond() { return 1000; }
inline int SleptMilliseconds = 0;
inline void SteppedSleep(int milliseconds) {
  SleptMilliseconds += milliseconds;
  Platform::SetSteppedRefreshMicroseconds(SteppedNow() + static_cast<std::uint64_t>(milliseconds) * 1000u);
}

class D3D9RunTest : public hardware_run::HardwareRunTest<MdLib::Direct3D9BackEnd, MdLib::Direct3D9Restore> {
 protected:
  void SetUp() override {
    HardwareRunTest::SetUp();
    using namespace MdLib;
    D3D9Start.Direct3D9ExDisabled = 0;
    PresentD3D9 = PresentStateD3D9{};
    InstallDirect3D9();
    SetVSyncClockD3D9(VSyncClockD3D9{SteppedNow, MicrosecondsPerMillisecond, SteppedSleep});
    SleptMilliseconds = 0;
    Offer(Platform::Direct3D9Profile{});
  }
  void TearDown() override {
    HardwareRunTest::TearDown();
    using namespace MdLib;
    SetVSyncClockD3D9(VSyncClockD3D9{});
    D3D9Start.Direct3D9ExDisabled = 0;
    HardwareForbiddenFlag = 0;
    Direct3D11ForbiddenFlag = 0;
  }

  // Offers "d3d9.dll" (and not Direct3D 11) to the next start, at 50 Hz on
  // the stepped clock unless the profile says otherwise.
  static void Offer(Platform::Direct3D9Profile profile) {
    Platform::GraphicsOptions options;
    options.offerDirect3D9 = true;
    if (profile.refreshRate == 0) profile.refreshRate = 50;
    profile.steppedRefresh = true;
    options.direct3D9 = profile;
    Platform::SetGraphicsOptions(options);
  }
};

}  // namespace d3d9_run
