// The Direct3D 9 object and device of the layer: "d3d9.dll" and GL, the
// capabilities and format checks with and without the options' profile, the
// pools an Ex device refuses, scripted creation failures and the scripted
// device loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "D3D9TestSupport.h"
#include "Win32Kernel.h"

namespace MD_FILE_LOCAL {

using D3D9Test::D3D9DeviceTest;
using D3D9Test::Held;
using D3D9Test::ScopedOptions;

// Runs first in this file: nothing in the process has loaded "d3d9.dll" yet
// (the loader keeps a module that once started, so every refusal comes
// before the first load). As "d3d11.dll", the module is offered by default
// where the GL runs on graphics hardware: Mesa's software rasterisers name
// themselves in GL_RENDERER, for which the profile's renderer stands here;
// with no renderer named, the context's own decides.
TEST(D3D9ModuleTest, LoadsWhereOfferedAndGlStartsByDefaultOnGraphicsHardware) {
  ASSERT_TRUE(Platform::User::EnsureVideo());
  ASSERT_TRUE(Platform::Gl::Start().started);
  ASSERT_EQ(GetModuleHandleA("d3d9.dll"), nullptr);
  Platform::Gl::ContextInfo context;
  ASSERT_TRUE(Platform::Gl::Query(&context));
  using Offer = Platform::Direct3DOffer;
  constexpr const char* kHardware = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  constexpr const char* kLlvmpipe = "llvmpipe (LLVM 15.0.7, 256 bits)";
  struct Case {
    Offer offer;
    const char* renderer;  // "": the context's own
    bool forceNoGl;
    bool loads;
  };
  const Case cases[] = {
      {Offer::OnGraphicsHardware, kLlvmpipe, false, false},
      {Offer::OnGraphicsHardware, "softpipe", false, false},
      {Offer::OnGraphicsHardware, kHardware, true, false},
      {Offer::Always, kLlvmpipe, true, false},
      {Offer::Never, kHardware, false, false},
      // The tests' GL is normally llvmpipe: then refused like the first row.
      {Offer::OnGraphicsHardware, "", false, !context.software},
      {Offer::OnGraphicsHardware, kHardware, false, true},
      {Offer::OnGraphicsHardware, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49)", false, true},
      {Offer::Always, kLlvmpipe, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.renderer) + (c.forceNoGl ? ", no GL" : "") + ", offer " +
                 std::to_string(static_cast<int>(c.offer)));
    Platform::GraphicsOptions options;
    options.offerDirect3D9 = c.offer;
    options.profile.renderer = c.renderer;
    options.forceNoGl = c.forceNoGl;
    ScopedOptions scoped(options);
    HMODULE module = LoadLibraryA("D3D9.DLL");
    EXPECT_EQ(module != nullptr, c.loads);
    if (module == nullptr) {
      EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr);
      continue;
    }
    EXPECT_NE(GetProcAddress(module, "Direct3DCreate9"), nullptr);
    EXPECT_NE(GetProcAddress(module, "Direct3DCreate9Ex"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "Direct3DCreate9On12"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST(D3D9CreateTest, OnlySdkVersion32MakesTheObject) {
  ASSERT_TRUE(Platform::User::EnsureVideo());
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  IDirect3D9Ex* ex = nullptr;
  EXPECT_EQ(Direct3DCreate9Ex(31, &ex), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(ex, nullptr);
  IDirect3D9* plain = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(plain, nullptr);
  // A plain object is not an Ex one; an Ex object is both.
  void* asked = nullptr;
  EXPECT_EQ(plain->QueryInterface(IID_IDirect3D9Ex, &asked), E_NOINTERFACE);
  plain->Release();
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3D_OK);
  EXPECT_EQ(ex->QueryInterface(IID_IDirect3D9, &asked), S_OK);
  static_cast<IUnknown*>(asked)->Release();
  ex->Release();
}

TEST_F(D3D9DeviceTest, CapabilitiesAreShaderModelThreeWithoutThePowerOfTwoRule) {
  D3DCAPS9 caps{};
  ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0300u);
  EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0300u);
  EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
  EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
  EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
  EXPECT_NE(caps.PrimitiveMiscCaps & 0x800u, 0u) << "BLENDOP";
  EXPECT_NE(caps.PrimitiveMiscCaps & 0x400u, 0u) << "TSSARGTEMP";
  EXPECT_NE(caps.PrimitiveMiscCaps & 0x20000u, 0u) << "SEPARATEALPHABLEND";
  // POW2 (0x2), SQUAREONLY (0x20), NONPOW2CONDITIONAL (0x100).
  EXPECT_EQ(caps.TextureCaps & (0x2u | 0x20u | 0x100u), 0u);
  EXPECT_GE(caps.MaxTextureWidth, 2048u);
  EXPECT_EQ(caps.MaxTextureWidth, caps.MaxTextureHeight);
  // The object answers the same for its adapter.
  D3DCAPS9 adapter{};
  ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &adapter), D3D_OK);
  EXPECT_EQ(adapter.PrimitiveMiscCaps, caps.PrimitiveMiscCaps);
  EXPECT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_REF, &adapter), D3DERR_NOTAVAILABLE);
}

TEST_F(D3D9DeviceTest, TheProfileLowersShaderVersionsAndTakesCapabilitiesAway) {
  Platform::GraphicsOptions options;
  options.direct3D9.vertexShaderVersion = 0xFFFE0200;
  options.direct3D9.pixelShaderVersion = 0xFFFF0200;
  options.direct3D9.noBlendOp = true;
  options.direct3D9.noTssArgTemp = true;
  ScopedOptions scoped(options);
  D3DCAPS9 caps{};
  ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0200u);
  EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
  EXPECT_EQ(caps.PrimitiveMiscCaps & (0x800u | 0x400u), 0u);
  EXPECT_NE(caps.PrimitiveMiscCaps & 0x20000u, 0u) << "SEPARATEALPHABLEND stays";
}

TEST_F(D3D9DeviceTest, FormatChecksFollowWhatGlDoesWithEachFormat) {
  struct Case {
    const char* name;
    D3DFORMAT adapter;
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT result;
  };
  const Case cases[] = {
      {"X8R8G8B8 render target", D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, D3D_OK},
      {"A8R8G8B8 texture", D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {"A16B16G16R16F drawable texture", D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
       D3DFMT_A16B16G16R16F, D3D_OK},
      {"R32F volume", D3DFMT_X8R8G8B8, 0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_R32F, D3D_OK},
      {"D24S8 depth surface", D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
      {"D16 depth surface on a 16-bit display", D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16,
       D3D_OK},
      {"YUY2 off-screen surface", D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_YUY2, D3D_OK},
      {"YUY2 is no texture", D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_YUY2, D3DERR_NOTAVAILABLE},
      {"YV12 is no render target", D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_YV12,
       D3DERR_NOTAVAILABLE},
      {"D16 is no colour texture", D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
      {"X8R8G8B8 is no depth format", D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8,
       D3DERR_NOTAVAILABLE},
      {"A8R8G8B8 is no display format", D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
      {"an unknown format", D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, static_cast<D3DFORMAT>(99), D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, c.adapter, c.usage, c.type, c.format), c.result) << c.name;
  }
  EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d_->CheckDeviceFormat(7, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8), D3D_OK);
  EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8),
            D3DERR_NOTAVAILABLE);
  DWORD levels = 0;
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels),
            D3D_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                             static_cast<D3DMULTISAMPLE_TYPE>(17), &levels),
            D3DERR_INVALIDCALL);
}

TEST_F(D3D9DeviceTest, AMaskedFormatFailsEveryCheckAndEveryResource) {
  Platform::GraphicsOptions options;
  options.direct3D9.maskedFormats = {D3DFMT_A8R8G8B8, D3DFMT_DXT1};
  ScopedOptions scoped(options);
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_DXT1}) {
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, format),
              D3DERR_NOTAVAILABLE);
    Held<IDirect3DTexture9> texture;
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, format, D3DPOOL_DEFAULT, texture.out(), nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, format, D3DPOOL_SYSTEMMEM, texture.out(), nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture.get(), nullptr);
  }
  EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4), D3D_OK);
}

// An Ex device has no managed pool; a device made by CreateDevice has.
TEST_F(D3D9DeviceTest, TheManagedPoolIsRefusedOnAnExDeviceOnly) {
  Held<IDirect3DDevice9> plain;
  ASSERT_EQ(MakeDevice(false, plain.out()), D3D_OK);
  struct Maker {
    const char* name;
    HRESULT (*make)(IDirect3DDevice9* device, D3DPOOL pool);
  };
  const Maker makers[] = {
      {"texture",
       [](IDirect3DDevice9* device, D3DPOOL pool) {
         IDirect3DTexture9* made = nullptr;
         const HRESULT result = device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, pool, &made, nullptr);
         if (made != nullptr) made->Release();
         return result;
       }},
      {"cube texture",
       [](IDirect3DDevice9* device, D3DPOOL pool) {
         IDirect3DCubeTexture9* made = nullptr;
         const HRESULT result = device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, pool, &made, nullptr);
         if (made != nullptr) made->Release();
         return result;
       }},
      {"volume texture",
       [](IDirect3DDevice9* device, D3DPOOL pool) {
         IDirect3DVolumeTexture9* made = nullptr;
         const HRESULT result = device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, pool, &made, nullptr);
         if (made != nullptr) made->Release();
         return result;
       }},
      {"vertex buffer",
       [](IDirect3DDevice9* device, D3DPOOL pool) {
         IDirect3DVertexBuffer9* made = nullptr;
         const HRESULT result = device->CreateVertexBuffer(64, 0, 0, pool, &made, nullptr);
         if (made != nullptr) made->Release();
         return result;
       }},
      {"index buffer",
       [](IDirect3DDevice9* device, D3DPOOL pool) {
         IDirect3DIndexBuffer9* made = nullptr;
         const HRESULT result = device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, pool, &made, nullptr);
         if (made != nullptr) made->Release();
         return result;
       }},
  };
  for (const Maker& maker : makers) {
    EXPECT_EQ(maker.make(device_.get(), D3DPOOL_MANAGED), D3DERR_INVALIDCALL) << maker.name;
    EXPECT_EQ(maker.make(device_.get(), D3DPOOL_DEFAULT), D3D_OK) << maker.name;
    EXPECT_EQ(maker.make(plain.get(), D3DPOOL_MANAGED), D3D_OK) << maker.name;
  }
}

TEST_F(D3D9DeviceTest, PoolsTakeOnlyTheUsesAndLocksDirect3D9Allows) {
  Held<IDirect3DTexture9> texture;
  // A render target lives in the default pool only.
  EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, texture.out(),
                                   nullptr),
            D3DERR_INVALIDCALL);
  // Block-compressed textures come in whole blocks.
  EXPECT_EQ(device_->CreateTexture(6, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, texture.out(), nullptr),
            D3DERR_INVALIDCALL);
  // A full chain of a 8 x 2 texture has levels 8x2, 4x1, 2x1, 1x1.
  ASSERT_EQ(device_->CreateTexture(8, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(), nullptr), D3D_OK);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(texture->GetLevelDesc(3, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  D3DLOCKED_RECT locked{};
  // A default-pool texture that is not dynamic cannot be locked.
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  texture.Reset();
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(), nullptr),
            D3D_OK);
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_EQ(locked.Pitch, 32);
  // Locked once at a time; a rectangle outside the surface is refused.
  D3DLOCKED_RECT again{};
  EXPECT_EQ(texture->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
  const RECT outside{4, 4, 9, 8};
  EXPECT_EQ(texture->LockRect(0, &again, &outside, 0), D3DERR_INVALIDCALL);
  // A dynamic texture's lock reads back what was written.
  const RECT box{2, 1, 4, 3};
  ASSERT_EQ(texture->LockRect(0, &locked, &box, 0), D3D_OK);
  auto* rows = static_cast<std::uint8_t*>(locked.pBits);
  const std::uint32_t written[2][2] = {{0x11223344u, 0x55667788u}, {0x99AABBCCu, 0xDDEEFF00u}};
  for (int y = 0; y < 2; ++y) std::memcpy(rows + y * locked.Pitch, written[y], 8);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  rows = static_cast<std::uint8_t*>(locked.pBits);
  std::uint32_t read[2][2] = {};
  for (int y = 0; y < 2; ++y) std::memcpy(read[y], rows + (1 + y) * locked.Pitch + 2 * 4, 8);
  EXPECT_EQ(read[0][0], written[0][0]);
  EXPECT_EQ(read[0][1], written[0][1]);
  EXPECT_EQ(read[1][0], written[1][0]);
  EXPECT_EQ(read[1][1], written[1][1]);
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  // Buffers lock from an offset; 0 bytes mean up to the end.
  Held<IDirect3DVertexBuffer9> buffer;
  ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, buffer.out(), nullptr), D3D_OK);
  void* data = nullptr;
  EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(buffer->Lock(16, 0, &data, 0), D3D_OK);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(buffer->Unlock(), D3D_OK);
}

// A 4 x 2 x 2 volume of 4-byte texels: rows of 16 bytes, slices of 32; the
// box from (1, 0, 1) starts 32 + 4 = 36 bytes into the level.
TEST_F(D3D9DeviceTest, VolumeBoxesAreAddressedBySliceRowAndTexel) {
  Held<IDirect3DVolumeTexture9> memory;
  ASSERT_EQ(device_->CreateVolumeTexture(4, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, memory.out(), nullptr),
            D3D_OK);
  D3DLOCKED_BOX whole{};
  ASSERT_EQ(memory->LockBox(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(whole.RowPitch, 16);
  EXPECT_EQ(whole.SlicePitch, 32);
  ASSERT_EQ(memory->UnlockBox(0), D3D_OK);
  const D3DBOX box{1, 0, 3, 2, 1, 2};
  D3DLOCKED_BOX part{};
  ASSERT_EQ(memory->LockBox(0, &part, &box, 0), D3D_OK);
  EXPECT_EQ(static_cast<std::uint8_t*>(part.pBits) - static_cast<std::uint8_t*>(whole.pBits), 36);
  ASSERT_EQ(memory->UnlockBox(0), D3D_OK);
  const D3DBOX deep{0, 0, 1, 1, 1, 3};
  EXPECT_EQ(memory->LockBox(0, &part, &deep, 0), D3DERR_INVALIDCALL);
  Held<IDirect3DVolumeTexture9> target;
  ASSERT_EQ(device_->CreateVolumeTexture(4, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(), nullptr),
            D3D_OK);
  // A default-pool volume that is not dynamic cannot be locked; it is filled
  // by UpdateTexture.
  EXPECT_EQ(target->LockBox(0, &part, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->UpdateTexture(memory.get(), target.get()), D3D_OK);
}

TEST_F(D3D9DeviceTest, ScriptedCreationFailuresCountFromTheOptions) {
  Platform::GraphicsOptions options;
  options.direct3D9.failCreateDeviceEx = 2;
  options.direct3D9.failCreateDevice = 1;
  ScopedOptions scoped(options);
  const HRESULT expected[] = {D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3D_OK, D3D_OK};
  for (HRESULT result : expected) {
    Held<IDirect3DDevice9> device;
    EXPECT_EQ(MakeDevice(true, device.out()), result);
    EXPECT_EQ(device.get() != nullptr, result == D3D_OK);
  }
  const HRESULT plain[] = {D3DERR_NOTAVAILABLE, D3D_OK};
  for (HRESULT result : plain) {
    Held<IDirect3DDevice9> device;
    EXPECT_EQ(MakeDevice(false, device.out()), result);
  }
  // New options start the count again.
  Platform::SetGraphicsOptions(options);
  Held<IDirect3DDevice9> device;
  EXPECT_EQ(MakeDevice(true, device.out()), D3DERR_NOTAVAILABLE);
}

// The second present loses the device: it and every later present answer
// DEVICELOST, the test answers DEVICELOST twice, then DEVICENOTRESET, until
// the device goes; a new device is whole.
TEST_F(D3D9DeviceTest, AScriptedLossLastsUntilTheDeviceIsReleased) {
  Platform::GraphicsOptions options;
  options.direct3D9.loseAtPresent = 2;
  options.direct3D9.lostAnswers = 2;
  ScopedOptions scoped(options);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  const HRESULT answers[] = {D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, D3DERR_DEVICENOTRESET};
  for (HRESULT answer : answers) EXPECT_EQ(device_->TestCooperativeLevel(), answer);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  device_.Reset();
  ASSERT_EQ(MakeDevice(true, device_.out()), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
}

// A loss scripted for after the second present lets that present show; the
// device is lost from the next call on, as a loss at a present leaves it.
TEST_F(D3D9DeviceTest, ALossAfterAPresentLetsItShow) {
  Platform::GraphicsOptions options;
  options.direct3D9.loseAfterPresent = 2;
  ScopedOptions scoped(options);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0), D3D_OK);
  std::vector<std::uint32_t> shown;
  Platform::SetFrameObserver([&shown](const Platform::PresentedFrame& frame) { shown.push_back(frame.pixels[0]); });
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const HRESULT answers[] = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
  for (HRESULT answer : answers) EXPECT_EQ(device_->TestCooperativeLevel(), answer);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  Platform::SetFrameObserver({});
  // Two frames shown, both the clear colour (XRGB, the fourth byte 0).
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{0x00204060u, 0x00204060u}));
}

TEST_F(D3D9DeviceTest, PresentParametersAreCheckedAndCompleted) {
  D3DPRESENT_PARAMETERS parameters = D3D9Test::WindowedParameters(window_, 0, 0);
  parameters.BackBufferFormat = D3DFMT_UNKNOWN;
  Held<IDirect3DDevice9> device;
  ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                               device.out()),
            D3D_OK);
  // A size of 0 takes the window's client size; an unknown format the display's.
  EXPECT_EQ(parameters.BackBufferWidth, 32u);
  EXPECT_EQ(parameters.BackBufferHeight, 16u);
  EXPECT_NE(parameters.BackBufferFormat, D3DFMT_UNKNOWN);
  device.Reset();
  parameters = D3D9Test::WindowedParameters(window_, 32, 16);
  const DWORD twoKinds = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, twoKinds, &parameters, device.out()), D3DERR_INVALIDCALL);
  parameters.BackBufferCount = 2;
  EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters,
                               device.out()),
            D3DERR_INVALIDCALL)
      << "the copy effect has one back buffer";
  parameters = D3D9Test::WindowedParameters(window_, 32, 16);
  D3DDISPLAYMODEEX mode{sizeof(D3DDISPLAYMODEEX), 32, 16, 60, D3DFMT_X8R8G8B8, D3DSCANLINEORDERING_PROGRESSIVE};
  IDirect3DDevice9Ex* ex = nullptr;
  EXPECT_EQ(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &mode, &ex),
            D3DERR_INVALIDCALL)
      << "a windowed Ex device takes no display mode";
  EXPECT_EQ(ex, nullptr);
}

TEST_F(D3D9DeviceTest, CallsFromAnotherThreadAreRefused) {
  HRESULT results[4] = {};
  std::thread other([&] {
    results[0] = device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    results[1] = device_->TestCooperativeLevel();
    results[2] = device_->Present(nullptr, nullptr, nullptr, nullptr);
    IDirect3DTexture9* texture = nullptr;
    results[3] = device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
  });
  other.join();
  for (HRESULT result : results) EXPECT_EQ(result, D3DERR_INVALIDCALL);
}

// The caller's last release of a device that its own objects still hold is
// reported on the debugger output when default-pool objects are among them;
// the device stays until the last object goes, and then goes quietly.
TEST_F(D3D9DeviceTest, ReleasingTheDeviceWhileDefaultPoolObjectsLiveIsReported) {
  setenv("MD_DEBUG_OUTPUT", "1", 1);
  // The Direct3D object's count shows whether a device (which holds one) is gone.
  const auto objectCount = [this] {
    d3d_->AddRef();
    return d3d_->Release();
  };
  const ULONG withoutDevice = objectCount() - 1;

  // Objects in memory only: nothing to report.
  IDirect3DTexture9* memoryTexture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memoryTexture, nullptr), D3D_OK);
  testing::internal::CaptureStderr();
  EXPECT_EQ(device_.object->Release(), 1u);
  device_.object = nullptr;
  memoryTexture->Release();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(objectCount(), withoutDevice);

  // Three default-pool objects and one in memory outlive the caller's count.
  ASSERT_EQ(MakeDevice(true, device_.out()), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* memorySurface = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vertices, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memorySurface, nullptr),
            D3D_OK);
  // A second count given up is no release of the device.
  EXPECT_EQ(device_->AddRef(), 6u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(device_->Release(), 5u);
  EXPECT_EQ(device_.object->Release(), 4u);
  device_.object = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Direct3D 9: device released while 3 default-pool objects still live; it goes with them\n");

  testing::internal::CaptureStderr();
  texture->Release();
  vertices->Release();
  target->Release();
  EXPECT_EQ(objectCount(), withoutDevice + 1);
  memorySurface->Release();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(objectCount(), withoutDevice);
  unsetenv("MD_DEBUG_OUTPUT");
}

// A device made while a default-pool texture of a device the caller has let
// go still lives meets that one object; objects in memory are not counted,
// and once the texture is gone (and its device with it) the next device
// meets none.
TEST_F(D3D9DeviceTest, ANewDeviceCountsTheDefaultPoolObjectsStillAlive) {
  const unsigned madeBefore = Platform::Direct3D9DevicesMade();
  IDirect3DTexture9* texture = nullptr;
  IDirect3DTexture9* memoryTexture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memoryTexture, nullptr), D3D_OK);
  device_.Reset();

  Held<IDirect3DDevice9> second;
  ASSERT_EQ(MakeDevice(true, second.out()), D3D_OK);
  EXPECT_EQ(Platform::Direct3D9DevicesMade(), madeBefore + 1);
  EXPECT_EQ(Platform::Direct3D9DefaultPoolObjectsAliveAtLastDeviceCreation(), 1u);

  texture->Release();
  second.Reset();
  ASSERT_EQ(MakeDevice(false, device_.out()), D3D_OK);
  EXPECT_EQ(Platform::Direct3D9DevicesMade(), madeBefore + 2);
  EXPECT_EQ(Platform::Direct3D9DefaultPoolObjectsAliveAtLastDeviceCreation(), 0u);
  memoryTexture->Release();
}

TEST_F(D3D9DeviceTest, AdaptersAreTheDisplaysNamedAfterTheRenderer) {
  const UINT count = d3d_->GetAdapterCount();
  EXPECT_EQ(count, static_cast<UINT>(std::max(1, Platform::User::DisplayCount())));
  Platform::GraphicsOptions options;
  options.profile.renderer = "Profiled Renderer";
  ScopedOptions scoped(options);
  D3DADAPTER_IDENTIFIER9 identifier{};
  ASSERT_EQ(d3d_->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
  EXPECT_STREQ(identifier.Description, "Profiled Renderer");
  EXPECT_STREQ(identifier.DeviceName, "\\\\.\\DISPLAY1");
  EXPECT_EQ(d3d_->GetAdapterIdentifier(count, 0, &identifier), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d_->GetAdapterMonitor(0), MonitorFromWindow(window_, 0));
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_GT(mode.Width, 0u);
  EXPECT_TRUE(mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_R5G6B5);
}

// The adapter's modes are SDL's display modes; a full-screen device takes the
// display's mode of its back buffer's size while it lives.
TEST_F(D3D9DeviceTest, AFullScreenDeviceTakesAModeOfTheAdaptersList) {
  SDL_DisplayMode sdl{};
  ASSERT_EQ(SDL_GetDisplayMode(0, 0, &sdl), 0) << SDL_GetError();
  const UINT count = d3d_->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  ASSERT_GE(count, 1u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, static_cast<UINT>(sdl.w));
  EXPECT_EQ(mode.Height, static_cast<UINT>(sdl.h));
  EXPECT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &mode), D3DERR_INVALIDCALL);
  device_.Reset();
  D3DPRESENT_PARAMETERS parameters = D3D9Test::WindowedParameters(window_, mode.Width, mode.Height);
  parameters.Windowed = FALSE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.FullScreen_RefreshRateInHz = mode.RefreshRate;
  D3DDISPLAYMODEEX exMode{sizeof(D3DDISPLAYMODEEX), mode.Width, mode.Height, mode.RefreshRate, D3DFMT_X8R8G8B8,
                          D3DSCANLINEORDERING_PROGRESSIVE};
  IDirect3DDevice9Ex* device = nullptr;
  EXPECT_EQ(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, nullptr,
                                 &device),
            D3DERR_INVALIDCALL)
      << "full screen needs the display mode";
  ASSERT_EQ(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &exMode,
                                 &device),
            D3D_OK);
  EXPECT_TRUE(Platform::User::IsInExclusiveMode(window_));
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  device->Release();
  EXPECT_FALSE(Platform::User::IsInExclusiveMode(window_));
  // A size the display has no mode of is refused.
  parameters.BackBufferWidth = mode.Width + 3;
  exMode.Width = mode.Width + 3;
  EXPECT_EQ(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &exMode,
                                 &device),
            D3DERR_NOTAVAILABLE);
  EXPECT_FALSE(Platform::User::IsInExclusiveMode(window_));
}

}  // namespace
