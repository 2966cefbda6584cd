// What the Direct3D 11 tests share: a device on the process's one GL context,
// the simple-transfer shaders as descriptors, and read-back of a texture
// through a staging copy (rows top row first, as Direct3D gives them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "GlCore.h"
#include "GlFallbacks.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "ShaderDescriptor.h"
#include "Win32D3D11.h"
#include "Win32Gdi.h"
#include "Win32User.h"

namespace D3D11Test {

// Releases a counted object at the end of a scope.
template <typename T>
struct Held {
  T* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (object != nullptr) object->Release();
  }
  T** out() { return &object; }
  T* operator->() const { return object; }
  T* get() const { return object; }
};

inline std::vector<unsigned char> VertexDescriptor(const char* program, unsigned textureCoordinates) {
  Platform::D3D11::ShaderDescriptor descriptor;
  descriptor.stage = Platform::D3D11::ShaderStage::kVertex;
  descriptor.program = program;
  descriptor.inputs.push_back({"POSITION", 0, 2});
  for (unsigned i = 0; i < textureCoordinates; ++i) descriptor.inputs.push_back({"TEXCOORD", i, 2});
  return Platform::D3D11::BuildShaderDescriptor(descriptor);
}

inline std::vector<unsigned char> PixelDescriptor(const char* program) {
  Platform::D3D11::ShaderDescriptor descriptor;
  descriptor.stage = Platform::D3D11::ShaderStage::kPixel;
  descriptor.program = program;
  return Platform::D3D11::BuildShaderDescriptor(descriptor);
}

// A texture's mip 0 as packed rows of bytesPerTexel bytes, top row first,
// through a staging copy.
inline std::vector<unsigned char> ReadBackTexture(ID3D11Device* device, ID3D11DeviceContext* context,
                                                  ID3D11Texture2D* texture, unsigned bytesPerTexel) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  desc.MipLevels = 1;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  Held<ID3D11Texture2D> staging;
  EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, staging.out()), S_OK);
  if (staging.get() == nullptr) return {};
  context->CopyResource(staging.get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  std::vector<unsigned char> rows(static_cast<std::size_t>(desc.Width) * desc.Height * bytesPerTexel);
  if (mapped.pData == nullptr) return rows;
  for (unsigned y = 0; y < desc.Height; ++y) {
    std::memcpy(rows.data() + static_cast<std::size_t>(y) * desc.Width * bytesPerTexel,
                static_cast<unsigned char*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch,
                static_cast<std::size_t>(desc.Width) * bytesPerTexel);
  }
  context->Unmap(staging.get(), 0);
  return rows;
}

// Texel (x, y) of a texture's mip 0 as its bytesPerTexel bytes.
inline std::vector<unsigned char> ReadTexel(ID3D11Device* device, ID3D11DeviceContext* context,
                                            ID3D11Texture2D* texture, unsigned x, unsigned y,
                                            unsigned bytesPerTexel) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  const std::vector<unsigned char> rows = ReadBackTexture(device, context, texture, bytesPerTexel);
  if (rows.empty()) return {};
  const auto at = rows.begin() + (static_cast<std::ptrdiff_t>(y) * desc.Width + x) * bytesPerTexel;
  return std::vector<unsigned char>(at, at + bytesPerTexel);
}

// Starts SDL video and the GL context and offers "d3d11.dll" and "dxgi.dll";
// false (with the reason as a test failure) when either cannot start.
inline bool OfferDirect3D11() {
  if (!Platform::User::EnsureVideo()) {
    ADD_FAILURE() << "SDL video did not start";
    return false;
  }
  const Platform::Gl::StartResult start = Platform::Gl::Start();
  if (!start.started) {
    ADD_FAILURE() << start.reason;
    return false;
  }
  Platform::GraphicsOptions options;
  options.offerDirect3D11 = Platform::Direct3DOffer::Always;
  Platform::SetGraphicsOptions(options);
  return true;
}

// A borderless window of user32 for swap chains to present on (its class is
// registered at the first call); null when user32 refuses it.
inline HWND MakeTestWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      return DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = u"MdD3D11Test";
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"MdD3D11Test", u"D3D11", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

class DeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    const Platform::Gl::StartResult start = Platform::Gl::Start();
    ASSERT_TRUE(start.started) << start.reason;
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.out(), &level, context.out()),
              S_OK);
  }

  Held<ID3D11Device> device;
  Held<ID3D11DeviceContext> context;

  // A w x h texture of `format` with one row-major image (top row first).
  void MakeTexture(DXGI_FORMAT format, unsigned w, unsigned h, UINT bind, const void* data, unsigned pitch,
                   Held<ID3D11Texture2D>* texture) {
    D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{data, pitch, 0};
    ASSERT_EQ(device->CreateTexture2D(&desc, data != nullptr ? &initial : nullptr, texture->out()), S_OK);
  }

  // The texture's mip 0 as packed rows, top row first.
  std::vector<unsigned char> ReadBack(ID3D11Texture2D* texture, unsigned bytesPerTexel) {
    return ReadBackTexture(device.get(), context.get(), texture, bytesPerTexel);
  }
};

// The two ways the device can reach Direct3D's behaviour: with GL's clip
// control and image copies, as this context offers them, and without them,
// as on a plain OpenGL 3.3 core context.
enum class GlPath { kAsOffered, kGl33 };

inline const char* GlPathText(GlPath path) { return path == GlPath::kAsOffered ? "AsOffered" : "Gl33"; }
inline std::string GlPathName(const testing::TestParamInfo<GlPath>& info) { return GlPathText(info.param); }
inline void PrintTo(GlPath path, std::ostream* out) { *out << GlPathText(path); }

// A device made on each path; the expectations are the same on both.
class GlPathTest : public DeviceTest, public testing::WithParamInterface<GlPath> {
 protected:
  void SetUp() override {
    Platform::D3D11::UseGl33Fallbacks(GetParam() == GlPath::kGl33);
    DeviceTest::SetUp();
    Platform::D3D11::UseGl33Fallbacks(false);
  }
};

}  // namespace D3D11Test
