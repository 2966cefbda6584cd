// What the Direct3D 9 tests share: a device on the process's one GL context
// presenting to a borderless test window, graphics options set for one test,
// and the pixels of a surface read back top row first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "GlCore.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32D3D9.h"
#include "Win32Gdi.h"
#include "Win32GdiFont.h"
#include "Win32User.h"

namespace D3D9Test {

// Releases a counted object at the end of a scope.
template <typename T>
struct Held {
  T* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { Reset(); }
  void Reset() {
    if (object != nullptr) object->Release();
    object = nullptr;
  }
  T** out() { return &object; }
  T* operator->() const { return object; }
  T* get() const { return object; }
};

// Sets graphics options for one test and puts the defaults back after it.
struct ScopedOptions {
  explicit ScopedOptions(const Platform::GraphicsOptions& options) { Platform::SetGraphicsOptions(options); }
  ~ScopedOptions() { Platform::SetGraphicsOptions({}); }
};

// A borderless window of user32 (its class registered at the first call).
inline HWND MakeTestWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      return DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = u"MdD3D9Test";
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"MdD3D9Test", u"D3D9", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

// Windowed present parameters with the copy effect, as the library asks.
inline D3DPRESENT_PARAMETERS WindowedParameters(HWND window, UINT width, UINT height) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.hDeviceWindow = window;
  parameters.Windowed = TRUE;
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return parameters;
}

// A 32-bit surface's pixels (top row first) through a system-memory copy.
inline std::vector<std::uint32_t> ReadPixels(IDirect3DDevice9* device, IDirect3DSurface9* target) {
  D3DSURFACE_DESC desc{};
  EXPECT_EQ(target->GetDesc(&desc), D3D_OK);
  Held<IDirect3DSurface9> copy;
  EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.out(),
                                                nullptr),
            D3D_OK);
  if (copy.get() == nullptr) return {};
  EXPECT_EQ(device->GetRenderTargetData(target, copy.get()), D3D_OK);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(desc.Width) * desc.Height);
  if (locked.pBits == nullptr) return pixels;
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(&pixels[static_cast<std::size_t>(y) * desc.Width],
                static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                desc.Width * 4u);
  }
  EXPECT_EQ(copy->UnlockRect(), D3D_OK);
  return pixels;
}

// A device on a 32 x 16 window with a 32 x 16 X8R8G8B8 back buffer.
class D3D9DeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Platform::User::EnsureVideo());
    const Platform::Gl::StartResult start = Platform::Gl::Start();
    ASSERT_TRUE(start.started) << start.reason;
    window_ = MakeTestWindow(32, 16);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, d3d_.out()), D3D_OK);
    ASSERT_EQ(MakeDevice(true, device_.out()), D3D_OK);
  }
  void TearDown() override {
    device_.Reset();
    d3d_.Reset();
    if (window_ != nullptr) DestroyWindow(window_);
  }

  // A device of the Ex object: an Ex device, or one made by CreateDevice.
  HRESULT MakeDevice(bool ex, IDirect3DDevice9** device) {
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(window_, 32, 16);
    if (!ex) {
      return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, device);
    }
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT result =
        d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, nullptr, &made);
    *device = made;
    return result;
  }

  HWND window_ = nullptr;
  Held<IDirect3D9Ex> d3d_;
  Held<IDirect3DDevice9> device_;
};

}  // namespace D3D9Test
