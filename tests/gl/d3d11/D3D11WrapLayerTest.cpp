// The library's Direct3D 11 wrappers on the layer's own device and swap chain:
// the multisample fitting against what OpenGL offers, and the texture count
// that a swap chain's buffer raises and its release lowers.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11TestSupport.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32D3D11.h"
#include "Win32User.h"

namespace MD_FILE_LOCAL {

using MdLib::D3D11Interfaces;
using MdLib::D3D11ObjectType;

class D3D11WrapLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(D3D11Test::OfferDirect3D11());
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device_, nullptr, &context_),
              S_OK);
    ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory, reinterpret_cast<void**>(&factory_)), S_OK);
    D3D11Interfaces.Device = device_;
    D3D11Interfaces.Context = context_;
    D3D11Interfaces.Factory = factory_;
  }

  void TearDown() override {
    D3D11Interfaces = MdLib::D3D11InterfaceState{};
    if (window_ != nullptr) DestroyWindow(window_);
    if (factory_ != nullptr) factory_->Release();
    if (context_ != nullptr) context_->Release();
    if (device_ != nullptr) device_->Release();
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
  }

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  IDXGIFactory* factory_ = nullptr;
  HWND window_ = nullptr;
};

// Asked for 8 samples, the fitting settles on the most that OpenGL makes for
// both the colour format and the 16-bit depth format (llvmpipe: 4).
TEST_F(D3D11WrapLayerTest, MultisampleFittingSettlesOnWhatOpenGlOffers) {
  GLint colourSamples = 0;
  GLint depthSamples = 0;
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &colourSamples);
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depthSamples);
  const int offered = std::min({8, static_cast<int>(colourSamples), static_cast<int>(depthSamples)});
  ASSERT_GE(offered, 1);
  int count = 8;
  int quality = 5;
  EXPECT_EQ(MdLib::FitMultiSampleSettingsD3D11(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
  EXPECT_EQ(count, offered);
  EXPECT_EQ(quality, 0);  // one quality level at each count: level 0

  // With failFlag the first refusal fails instead of lowering the count.
  if (offered < 8) {
    count = 8;
    quality = 5;
    EXPECT_EQ(MdLib::FitMultiSampleSettingsD3D11(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), -1);
    EXPECT_EQ(quality, 0);
  }
}

// GetBuffer through the wrapper counts a texture; its release through the
// wrapper takes the count back, and the chain's own reference stays.
TEST_F(D3D11WrapLayerTest, ASwapChainBufferIsCountedUntilItsReleaseWrapper) {
  window_ = D3D11Test::MakeTestWindow(32, 32);
  ASSERT_NE(window_, nullptr);
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 32;
  desc.BufferDesc.Height = 32;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window_;
  desc.Windowed = TRUE;
  IDXGISwapChain* chain = nullptr;
  ASSERT_EQ(MdLib::DXGIFactoryCreateSwapChain(&desc, &chain), S_OK);
  ASSERT_NE(chain, nullptr);

  const int before = MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture2D);
  ID3D11Texture2D* buffer = nullptr;
  ASSERT_EQ(MdLib::DXGISwapChainGetBuffer(chain, 0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture2D), before + 1);
  // A refused GetBuffer counts nothing.
  ID3D11Texture2D* none = nullptr;
  EXPECT_NE(MdLib::DXGISwapChainGetBuffer(chain, 0, IID_IDXGIFactory, reinterpret_cast<void**>(&none)), S_OK);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture2D), before + 1);

  MdLib::D3D11Texture2DRelease(buffer);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture2D), before);
  // The chain still holds its buffer: it can hand it out again.
  ASSERT_EQ(MdLib::DXGISwapChainGetBuffer(chain, 0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  MdLib::D3D11Texture2DRelease(buffer);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::Texture2D), before);
  MdLib::ComObjectRelease(chain);
}

}  // namespace
