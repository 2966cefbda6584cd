// DirectDraw 7 through COM: the object's start, and the vertical-blank wait
// on the stepped refresh clock, which moves to the display's next tick.
//
// Ticks by hand: at 60 Hz tick n lies at n x 16666.67 us, so the first whole
// microsecond at or after tick 1 is 16667, after tick 2 33334 (33333.33
// rounded up), after tick 3 50000. At 50 Hz the ticks are 20000 us apart, and
// a wait that starts on a tick goes on to the next one.
#include <gtest/gtest.h>

#include "PlatformPresent.h"
#include "Win32DDraw.h"
#include "Win32Ole.h"

namespace MD_FILE_LOCAL {

class DirectDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    void* made = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &made), S_OK);
    draw_ = static_cast<IDirectDraw7*>(made);
  }
  void TearDown() override {
    if (draw_ != nullptr) draw_->Release();
    Platform::SetGraphicsOptions({});
    Platform::SetSteppedRefreshMicroseconds(0);
    CoUninitialize();
  }

  static void Step(unsigned rate) {
    Platform::GraphicsOptions options;
    options.direct3D9.refreshRate = rate;
    options.direct3D9.steppedRefresh = true;
    Platform::SetGraphicsOptions(options);
  }

  IDirectDraw7* draw_ = nullptr;
};

TEST_F(DirectDrawTest, TheObjectWaitsOnlyOnceInitialised) {
  EXPECT_EQ(draw_->WaitForVerticalBlank(DDWAIT_BEGIN, nullptr), DDERR_NOTINITIALIZED);
  EXPECT_EQ(draw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DDERR_NOTINITIALIZED);
  GUID driver{};
  EXPECT_EQ(draw_->Initialize(&driver), DDERR_INVALIDPARAMS);
  ASSERT_EQ(draw_->Initialize(nullptr), DD_OK);
  EXPECT_EQ(draw_->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
  EXPECT_EQ(draw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(draw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL | DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  Step(60);
  int event = 0;
  EXPECT_EQ(draw_->WaitForVerticalBlank(DDWAIT_BEGIN, &event), DDERR_INVALIDPARAMS);
  EXPECT_EQ(draw_->WaitForVerticalBlank(0x2, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(Platform::SteppedRefreshMicroseconds(), 0u) << "a refused wait does not move the clock";
}

TEST_F(DirectDrawTest, AWaitOnTheSteppedClockEndsAtTheNextRefreshTick) {
  ASSERT_EQ(draw_->Initialize(nullptr), DD_OK);
  struct Case {
    unsigned rate;
    std::uint64_t from;
    std::uint64_t to;
  };
  const Case cases[] = {
      {60, 0, 16667},     {60, 16667, 33334}, {60, 33334, 50000}, {60, 40000, 50000},
      {50, 20000, 40000}, {50, 39999, 40000}, {50, 0, 20000},
  };
  for (const Case& c : cases) {
    Step(c.rate);
    Platform::SetSteppedRefreshMicroseconds(c.from);
    ASSERT_EQ(draw_->WaitForVerticalBlank(DDWAIT_BEGIN, nullptr), DD_OK);
    EXPECT_EQ(Platform::SteppedRefreshMicroseconds(), c.to) << c.rate << " Hz from " << c.from;
  }
}

TEST(DirectDrawComTest, TheClassNeedsComAndAnswersOnlyItsInterface) {
  void* made = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &made), CO_E_NOTINITIALIZED);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, other, &made), E_NOINTERFACE);
  EXPECT_EQ(made, nullptr);
  CoUninitialize();
}

}  // namespace
