// The library run on the Direct3D 9 back end, headless, with "d3d9.dll"
// offered through the layer's test seam and the display's refresh clock
// stepped: a vertical-blank wait moves the clock to the next tick instead of
// sleeping, and the back end's measurement reads the same clock, so no test
// here waits for a real display. The tables the installation fills are kept
// around each test and put back after it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "HardwareRunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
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

// A surface's pixels as 0xRRGGBB, row by row, read through a system-memory
// copy; empty when the surface cannot be read.
struct Readback {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int Red(int x, int y) const { return static_cast<int>((At(x, y) >> 16) & 0xFF); }
  int Green(int x, int y) const { return static_cast<int>((At(x, y) >> 8) & 0xFF); }
  int Blue(int x, int y) const { return static_cast<int>(At(x, y) & 0xFF); }
};

inline Readback ReadSurface(IDirect3DSurface9* surface) {
  using namespace MdLib;
  Readback r;
  D3DSURFACE_DESC desc{};
  if (surface == nullptr || Direct3DSurface9GetDesc(surface, &desc) != D3D_OK) return r;
  IDirect3DSurface9* copy = nullptr;
  if (Direct3DDevice9CreateOffscreenPlainSurfaceASync(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr, 0) != D3D_OK) {
    return r;
  }
  D3DLOCKED_RECT locked{};
  if (Direct3DDevice9GetRenderTargetData(surface, copy) == D3D_OK &&
      Direct3DSurface9LockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    r.width = static_cast<int>(desc.Width);
    r.height = static_cast<int>(desc.Height);
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y) {
      const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch;
      for (int x = 0; x < r.width; ++x) {
        std::uint32_t value = 0;
        std::memcpy(&value, row + x * 4, 4);
        r.pixels[static_cast<std::size_t>(y) * r.width + x] = value & 0xFFFFFFu;
      }
    }
    Direct3DSurface9UnlockRect(copy);
  }
  copy->Release();
  return r;
}

// Render target 0 of the state cache (the back buffer before any is set).
inline Readback ReadTarget() {
  IDirect3DSurface9* target = MdLib::D3D9State.renderTargetSurface[0];
  return ReadSurface(target != nullptr ? target : MdLib::D3D9Start.BackBuffer);
}

// The library's debug output written to standard error while `run()` runs.
template <class Run>
std::string DebugOutputOf(Run run) {
  setenv("MD_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  run();
  std::string written = testing::internal::GetCapturedStderr();
  unsetenv("MD_DEBUG_OUTPUT");
  return written;
}

// Presents into a loss the profile scripted and lets the library restore;
// the debug output written meanwhile.
inline std::string LoseAndRestore() {
  using namespace MdLib;
  EXPECT_EQ(PresentScreenD3D9(), -1);
  std::string written = DebugOutputOf([] { CheckD3D9DeviceLost(); });
  EXPECT_EQ(IsDirect3DDevice9Created(), 1);
  return written;
}

class D3D9RunTest : public hardware_run::HardwareRunTest {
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

  // Starts the library on the back end with programmable shaders. Call
  // through ASSERT_NO_FATAL_FAILURE.
  static void StartWithShaders() {
    using namespace MdLib;
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(GraphicsSystem.shadersReady, 1);
  }

  // Offers "d3d9.dll" (and not Direct3D 11) to the next start, at 50 Hz on
  // the stepped clock unless the profile says otherwise.
  static void Offer(Platform::Direct3D9Profile profile) {
    Platform::GraphicsOptions options;
    options.offerDirect3D11 = Platform::Direct3DOffer::Never;
    options.offerDirect3D9 = Platform::Direct3DOffer::Always;
    if (profile.refreshRate == 0) profile.refreshRate = 50;
    profile.steppedRefresh = true;
    options.direct3D9 = profile;
    Platform::SetGraphicsOptions(options);
  }
};

}  // namespace d3d9_run
