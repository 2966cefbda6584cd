// The library run on the Direct3D 9 back end, headless, with "d3d9.dll"
// offered through the layer's test seam and the display's refresh clock
// stepped: a vertical-blank wait moves the clock to the next tick instead of
// sleeping, and the back end's measurement reads the same clock, so no test
// here waits for a real display. The tables the installation fills are kept
// around each test and put back after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "GraphicsRunSupport.h"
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

class D3D9RunTest : public graphics_run::GraphicsRunTest {
 protected:
  void SetUp() override {
    GraphicsRunTest::SetUp();
    using namespace MdLib;
    savedBackEnd_ = Direct3D9BackEnd;
    savedStart_ = GraphicsStart;
    savedRestore_ = Direct3D9Restore;
    savedCaps_ = GraphicsDeviceCaps;
    savedTextureCaps_ = GraphTextureCaps;
    D3D9Start.Direct3D9ExDisabled = 0;
    PresentD3D9 = PresentStateD3D9{};
    InstallDirect3D9();
    SetVSyncClockD3D9(VSyncClockD3D9{SteppedNow, MicrosecondsPerMillisecond, SteppedSleep});
    SleptMilliseconds = 0;
    Offer(Platform::Direct3D9Profile{});
  }
  void TearDown() override {
    GraphicsRunTest::TearDown();
    using namespace MdLib;
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    SetVSyncClockD3D9(VSyncClockD3D9{});
    Direct3D9BackEnd = savedBackEnd_;
    GraphicsStart = savedStart_;
    Direct3D9Restore = savedRestore_;
    GraphicsDeviceCaps = savedCaps_;
    GraphTextureCaps = savedTextureCaps_;
    D3D9Start.Direct3D9ExDisabled = 0;
    HardwareForbiddenFlag = 0;
    Direct3D11ForbiddenFlag = 0;
    GraphicsApiType = 0;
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

  bool LogHas(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }
  int LogCount(const std::string& text) const {
    const std::string log = ReadLog();
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }

 private:
  MdLib::GraphicsBackEndHooks savedBackEnd_{};
  MdLib::GraphicsStartHooks savedStart_{};
  MdLib::GraphicsRestoreBackEndHooks savedRestore_{};
  MdLib::GraphicsDeviceCapsInfo savedCaps_{};
  MdLib::TextureDeviceCaps savedTextureCaps_{};
};

}  // namespace d3d9_run
