// "dxgi.dll" under SDL's dummy video driver, on the shared headless GL
// context: adapters and outputs from the displays (or the graphics profile's
// rectangles), swap chains on windows of user32 whose presents reach the frame
// observer, and gdi32 drawing into a swap chain's window.
//
// Colours are worked by hand. A buffer cleared to (0.2, 0.4, 0.8, 1) holds
// 8-bit channels round(x * 255): 0.2 x 255 = 51 = 0x33, 0.4 x 255 = 102 =
// 0x66, 0.8 x 255 = 204 = 0xCC; a frame's XRGB pixel is R << 16 | G << 8 | B
// = 0x003366CC (bytes CC 66 33 00). In half floats the three are 0.19995,
// 0.39990 and 0.79980, x 255 = 50.99, 101.98, 203.95: the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "D3D11TestSupport.h"
#include "GlCore.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32.h"
#include "Win32D3D11.h"
#include "Win32Dxgi.h"
#include "WindowSurface.h"

namespace MD_FILE_LOCAL {

// The HRESULT that swap chain creation must return for a window that already carries a chain. It
// is compared by value in the refusal table further down.
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);
// The XRGB pixel of a buffer cleared to kColour, worked out in the header. Every present and GDI
// check compares the untouched pixels with this value.
constexpr std::uint32_t kCleared = 0x003366CCu;

// One presented frame as the observer hands it over. The pixels are copied into a vector the Frame
// owns, so they can be read after Present has returned, whatever the presenter does with its own
// storage.
struct Frame {
  HWND window;
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
  // Row-major lookup: y * width + x. For an 800 x 600 frame, (799, 599) gives 599 * 800 + 799 =
  // 479999, the last of 480000 pixels. The cast makes the product size_t. There is no bounds
  // check, so callers must stay inside width x height.
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Releases a COM pointer if one is set and nulls it. A second Drop on the same variable, such as
// the one in TearDown after a test has already dropped it, does nothing.
template <typename T>
void Drop(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The fixture owns one window with no chain yet, a factory, a device made on first use, and the
// frames the present path reports. Each test starts from default graphics options and leaves them
// that way.
class DxgiTest : public ::testing::Test {
 protected:
  // Direct3D 11 must be offered before any DXGI call here. If it is not, the fatal assertion ends
  // SetUp and gtest skips the test body.
  void SetUp() override {
    ASSERT_TRUE(D3D11Test::OfferDirect3D11());
    window_ = MakeWindow();
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory_)), S_OK);
    // The observer captures this. TearDown clears the observer before anything else, so no frame
    // can reach a fixture that is going away.
    Platform::SetFrameObserver([this](const Platform::PresentedFrame& frame) {
      frames_.push_back(Frame{frame.window, frame.width, frame.height,
                              std::vector<std::uint32_t>(frame.pixels, frame.pixels + frame.width * frame.height)});
    });
  }

  // The order matters. The observer goes first, then the COM objects, while the windows they
  // present to still exist, then the windows, and last the options, so the next test starts from
  // defaults.
  void TearDown() override {
    Platform::SetFrameObserver({});
    Drop(context_);
    Drop(device_);
    Drop(factory_);
    for (HWND window : windows_) {
      // A test may already have destroyed one of its windows, for example the destroyed-window
      // test. IsWindow keeps TearDown from destroying it a second time.
      if (IsWindow(window)) DestroyWindow(window);
    }
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
  }

  // Every window is 64 x 48. The zero-size tests expect exactly this client size. Each window is
  // recorded in windows_ so that TearDown can destroy it.
  HWND MakeWindow() {
    HWND window = D3D11Test::MakeTestWindow(64, 48);
    if (window != nullptr) windows_.push_back(window);
    return window;
  }

  // Creates the device and its immediate context together on first call. It uses EXPECT rather
  // than ASSERT because the function returns a value; if creation fails, callers get nullptr.
  ID3D11Device* Device() {
    if (device_ == nullptr) {
      const HRESULT made = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &device_, nullptr, &context_);
      EXPECT_EQ(made, S_OK);
    }
    return device_;
  }

  // A windowed DISCARD chain with two buffers, 60 Hz, and both shader-input and render-target
  // usage. That usage is what GetBuffer's BindFlags check expects to see as render-target plus
  // shader-resource binding.
  static DXGI_SWAP_CHAIN_DESC ChainDesc(HWND window, UINT width, UINT height,
                                        DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM, UINT samples = 1) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = width;
    desc.BufferDesc.Height = height;
    desc.BufferDesc.RefreshRate = DXGI_RATIONAL{60, 1};
    desc.BufferDesc.Format = format;
    desc.SampleDesc = DXGI_SAMPLE_DESC{samples, 0};
    desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    return desc;
  }

  // Builds the chain through factory_ with the lazily made device. It returns nullptr on failure,
  // so every caller asserts on the result.
  IDXGISwapChain* MakeChain(HWND window, UINT width, UINT height, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM,
                            UINT samples = 1) {
    DXGI_SWAP_CHAIN_DESC desc = ChainDesc(window, width, height, format, samples);
    IDXGISwapChain* chain = nullptr;
    EXPECT_EQ(factory_->CreateSwapChain(Device(), &desc, &chain), S_OK);
    return chain;
  }

  // Clears buffer 0 through a render-target view, the buffer let go again.
  void ClearBuffer(IDXGISwapChain* chain, const float colour[4]) {
    // The ASSERTs return early from this void helper, leaving the caller to see the failure.
    // Unbinding the render targets before dropping the view and buffer leaves nothing bound once
    // they are released.
    ID3D11Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(Device()->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    context_->ClearRenderTargetView(view, colour);
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    Drop(view);
    Drop(buffer);
  }

  // The window made in SetUp. It is also listed in windows_.
  HWND window_ = nullptr;
  // Every window from MakeWindow, in order of creation. All of them are destroyed in TearDown.
  std::vector<HWND> windows_;
  IDXGIFactory2* factory_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  // Appended by the observer in present order. Tests that present more than once clear it first,
  // because they assert on exactly one frame.
  std::vector<Frame> frames_;
};

// Channels 0.2, 0.4, 0.8, 1. The header works these into the bytes of kCleared.
constexpr float kColour[4] = {0.2f, 0.4f, 0.8f, 1.0f};

// ---- the factory, adapters and outputs ----

TEST_F(DxgiTest, TheFactoryIsOneObjectAnsweringItsFourInterfaces) {
  // Each IID must yield the very same object pointer: one COM identity behind every factory
  // interface asked for.
  const IID* const answered[] = {&IID_IUnknown, &IID_IDXGIObject, &IID_IDXGIFactory, &IID_IDXGIFactory1,
                                 &IID_IDXGIFactory2, &IID_IDXGIFactory6};
  for (const IID* iid : answered) {
    void* object = nullptr;
    ASSERT_EQ(factory_->QueryInterface(*iid, &object), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(object), static_cast<IUnknown*>(factory_));
    static_cast<IUnknown*>(object)->Release();
  }
  // The pointer starts at its own address. That way the null checks show that a refused query
  // writes nullptr rather than leaving the old value.
  void* other = &other;
  EXPECT_EQ(factory_->QueryInterface(IID_IDXGIAdapter, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // The creation function refuses a non-factory IID the same way QueryInterface does, and also
  // clears the out pointer.
  EXPECT_EQ(CreateDXGIFactory(IID_IDXGIAdapter, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(factory_->MakeWindowAssociation(window_, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER), S_OK);
}

TEST_F(DxgiTest, TheProfilesTwoDisplaysAreTwoAdaptersWithOneOutputEach) {
  Platform::GraphicsOptions options;
  options.offerDirect3D11 = Platform::Direct3DOffer::Always;
  options.profile.renderer = "Test Renderer";
  // The second rectangle starts at (640, -100) and is 800 x 600. Its desktop RECT is therefore
  // right 640 + 800 = 1440 and bottom -100 + 600 = 500, as listed below.
  options.profile.displays = {SDL_Rect{0, 0, 640, 480}, SDL_Rect{640, -100, 800, 600}};
  Platform::SetGraphicsOptions(options);
  struct Expected {
    const char16_t* name;
    RECT rect;
  };
  // Device names are numbered from 1, in the order of the profile's rectangles.
  const Expected expected[] = {{u"\\\\.\\DISPLAY1", RECT{0, 0, 640, 480}},
                               {u"\\\\.\\DISPLAY2", RECT{640, -100, 1440, 500}}};
  // factory_ is an IDXGIFactory2. The cast down to IDXGIFactory6 relies on the factory object
  // answering that interface at the same pointer, which the identity test above checks.
  auto* factory6 = static_cast<IDXGIFactory6*>(static_cast<IDXGIFactory*>(factory_));
  // The LUIDs are gathered so that after the loop the two adapters can be shown to differ.
  std::vector<LUID> luids;
  for (UINT index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(factory_->EnumAdapters(index, &adapter), S_OK);
    DXGI_ADAPTER_DESC desc{};
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    EXPECT_EQ(std::u16string(desc.Description), u"Test Renderer");
    luids.push_back(desc.AdapterLuid);

    IDXGIOutput* output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    DXGI_OUTPUT_DESC outputDesc{};
    ASSERT_EQ(output->GetDesc(&outputDesc), S_OK);
    EXPECT_EQ(std::u16string(outputDesc.DeviceName), expected[index].name);
    EXPECT_EQ(outputDesc.DesktopCoordinates.left, expected[index].rect.left);
    EXPECT_EQ(outputDesc.DesktopCoordinates.top, expected[index].rect.top);
    EXPECT_EQ(outputDesc.DesktopCoordinates.right, expected[index].rect.right);
    EXPECT_EQ(outputDesc.DesktopCoordinates.bottom, expected[index].rect.bottom);
    EXPECT_EQ(outputDesc.AttachedToDesktop, TRUE);
    EXPECT_EQ(outputDesc.Rotation, DXGI_MODE_ROTATION_IDENTITY);
    // The dummy driver has one display: the second rectangle has no monitor.
    EXPECT_EQ(outputDesc.Monitor, index == 0 ? MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY) : nullptr);
    // past starts out non-null, so the null check shows that the failing enumeration cleared it.
    IDXGIOutput* past = output;
    EXPECT_EQ(adapter->EnumOutputs(1, &past), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(past, nullptr);
    Drop(output);
    Drop(adapter);

    // The same list by GPU preference, as the interface asked for.
    void* byPreference = nullptr;
    // Enumerating by preference at the same index must return the same LUID. High-performance
    // preference does not reorder this list.
    ASSERT_EQ(factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter,
                                                   &byPreference),
              S_OK);
    DXGI_ADAPTER_DESC again{};
    ASSERT_EQ(static_cast<IDXGIAdapter*>(byPreference)->GetDesc(&again), S_OK);
    EXPECT_EQ(again.AdapterLuid.LowPart, desc.AdapterLuid.LowPart);
    EXPECT_EQ(again.AdapterLuid.HighPart, desc.AdapterLuid.HighPart);
    static_cast<IDXGIAdapter*>(byPreference)->Release();
  }
  // The two adapters must have distinct LUIDs; equal low and high parts would make them
  // indistinguishable.
  EXPECT_FALSE(luids[0].LowPart == luids[1].LowPart && luids[0].HighPart == luids[1].HighPart);
  IDXGIAdapter* past = nullptr;
  EXPECT_EQ(factory_->EnumAdapters(2, &past), DXGI_ERROR_NOT_FOUND);
  // A non-adapter IID is refused with a cleared pointer, and an index past the two adapters is not
  // found whatever preference is given.
  void* wrong = nullptr;
  EXPECT_EQ(factory6->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_UNSPECIFIED, IID_IDXGIFactory, &wrong),
            E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  EXPECT_EQ(factory6->EnumAdapterByGpuPreference(2, DXGI_GPU_PREFERENCE_MINIMUM_POWER, IID_IDXGIAdapter, &wrong),
            DXGI_ERROR_NOT_FOUND);
}

// With no profile set, the adapter list follows SDL's displays. Each description is the GL
// renderer string.
TEST_F(DxgiTest, WithoutAProfileEachSdlDisplayIsAnAdapterNamedAfterTheGlRenderer) {
  Platform::Gl::ContextInfo info;
  ASSERT_TRUE(Platform::Gl::Query(&info));
  const int displays = Platform::User::DisplayCount();
  ASSERT_GE(displays, 1);
  for (int index = 0; index < displays; ++index) {
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(factory_->EnumAdapters(static_cast<UINT>(index), &adapter), S_OK);
    DXGI_ADAPTER_DESC desc{};
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    std::string description;
    // Each UTF-16 unit is narrowed to char so the description can be compared with the renderer's
    // std::string unit by unit.
    for (const WCHAR* at = desc.Description; *at != 0; ++at) description.push_back(static_cast<char>(*at));
    // Description is a 128-element array. It holds at most 127 units plus the terminator, hence
    // the cut.
    EXPECT_EQ(description, info.renderer.substr(0, 127));
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    DXGI_OUTPUT_DESC outputDesc{};
    ASSERT_EQ(output->GetDesc(&outputDesc), S_OK);
    SDL_Rect bounds{};
    ASSERT_TRUE(Platform::User::GetDisplayBounds(index, &bounds));
    // Only left and bottom are compared. Bottom is y + h; for example y 0 and h 480 give 480.
    EXPECT_EQ(outputDesc.DesktopCoordinates.left, bounds.x);
    EXPECT_EQ(outputDesc.DesktopCoordinates.bottom, bounds.y + bounds.h);
    Drop(output);
    Drop(adapter);
  }
  IDXGIAdapter* past = nullptr;
  // The index equal to the display count is the first one past the end.
  EXPECT_EQ(factory_->EnumAdapters(static_cast<UINT>(displays), &past), DXGI_ERROR_NOT_FOUND);
}

// A 200-unit name has to shrink to fit. It keeps 127 units, and the terminator takes the last
// slot.
TEST_F(DxgiTest, ALongRendererNameIsCutTo127UnitsAndATerminator) {
  Platform::GraphicsOptions options;
  options.offerDirect3D11 = Platform::Direct3DOffer::Always;
  options.profile.renderer = std::string(200, 'r');
  Platform::SetGraphicsOptions(options);
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(factory_->EnumAdapters(0, &adapter), S_OK);
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
  EXPECT_EQ(std::u16string(desc.Description), std::u16string(127, u'r'));
  Drop(adapter);
}

// The adapter is made on the main thread and also released there. Only the calls inside the worker
// are expected to fail.
TEST_F(DxgiTest, EveryCallOffTheMainThreadIsAnInvalidCall) {
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(factory_->EnumAdapters(0, &adapter), S_OK);
  HRESULT enumerated = S_OK;
  HRESULT described = S_OK;
  HRESULT created = S_OK;
  // The results are captured by reference. join() comes before they are read, so the worker's
  // writes are visible.
  std::thread worker([&] {
    IDXGIAdapter* other = nullptr;
    enumerated = factory_->EnumAdapters(0, &other);
    DXGI_ADAPTER_DESC desc{};
    described = adapter->GetDesc(&desc);
    void* factory = nullptr;
    created = CreateDXGIFactory(IID_IDXGIFactory, &factory);
  });
  worker.join();
  EXPECT_EQ(enumerated, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(described, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(created, DXGI_ERROR_INVALID_CALL);
  Drop(adapter);
}

// The wait ends on the display's refresh grid: at or after the first tick
// that follows the call. Only that lower bound is asserted.
TEST_F(DxgiTest, WaitForVBlankReturnsAtTheNextTickOfTheRefreshGrid) {
  Platform::User::DisplayMetrics metrics;
  ASSERT_TRUE(Platform::User::GetDisplayMetricsOf(0, &metrics));
  // If the display reports a rate of zero or less, 60 Hz is used. The period is then 1e9 / 60 =
  // 16666666 ns.
  const long long hz = metrics.refreshRate > 0 ? metrics.refreshRate : 60;
  const long long period = 1'000'000'000LL / hz;
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(factory_->EnumAdapters(0, &adapter), S_OK);
  IDXGIOutput* output = nullptr;
  ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
  using Clock = std::chrono::steady_clock;
  const long long before =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  ASSERT_EQ(output->WaitForVBlank(), S_OK);
  const long long after =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  // Worked example: with before = 40,000,000 ns, 40,000,000 / 16,666,666 = 2, so the next tick is
  // 3 * 16,666,666 = 49,999,998. After must be at least that.
  EXPECT_GE(after, (before / period + 1) * period);
  Drop(output);
  Drop(adapter);
}

TEST_F(DxgiTest, TheModuleLoadsOnlyWhenOffered) {
  // The loader keeps a module that once started; the refusal is seen only
  // where no earlier test of this process loaded it.
  if (GetModuleHandleW(u"dxgi.dll") == nullptr) {
    // Under default options, loading is expected to be refused in this environment.
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    EXPECT_EQ(LoadLibraryW(u"dxgi.dll"), nullptr);
  }
  Platform::GraphicsOptions options;
  options.offerDirect3D11 = Platform::Direct3DOffer::Always;
  Platform::SetGraphicsOptions(options);
  HMODULE module = LoadLibraryW(u"dxgi.dll");
  ASSERT_NE(module, nullptr);
  // The module must export all three factory creators. The device creator must not be among its
  // exports.
  for (const char* name : {"CreateDXGIFactory", "CreateDXGIFactory1", "CreateDXGIFactory2"}) {
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  }
  EXPECT_EQ(GetProcAddress(module, "D3D11CreateDevice"), nullptr);
  // FreeLibrary balances the LoadLibrary above.
  EXPECT_TRUE(FreeLibrary(module));
}

// By default the two modules are offered where the GL runs on graphics
// hardware: Mesa's software rasterisers name themselves in GL_RENDERER (a
// hardware driver built on LLVM names LLVM too); the profile's renderer
// stands for GL_RENDERER here.
TEST_F(DxgiTest, ByDefaultTheModulesLoadOnlyWhereTheGlRunsOnGraphicsHardware) {
  using Offer = Platform::Direct3DOffer;
  // One loading scenario: the offer policy, the renderer string that stands for GL_RENDERER,
  // whether GL is forced off, and whether the module should load.
  struct Case {
    Offer offer;
    const char* renderer;
    bool forceNoGl;
    bool loads;
  };
  // The rows are hardware names, one of which names LLVM and still loads; two software
  // rasterisers; a hardware name with GL forced off; then Always and Never overriding the name in
  // each direction.
  const Case cases[] = {
      {Offer::OnGraphicsHardware, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, true},
      {Offer::OnGraphicsHardware, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49)", false, true},
      {Offer::OnGraphicsHardware, "llvmpipe (LLVM 15.0.7, 256 bits)", false, false},
      {Offer::OnGraphicsHardware, "softpipe", false, false},
      {Offer::OnGraphicsHardware, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, false},
      {Offer::Always, "llvmpipe (LLVM 15.0.7, 256 bits)", false, true},
      {Offer::Never, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, false},
  };
  for (const Case& c : cases) {
    // Both modules must follow the same decision for every row.
    for (const std::u16string& name : {std::u16string(u"dxgi.dll"), std::u16string(u"d3d11.dll")}) {
      SCOPED_TRACE(std::string(c.renderer) + (c.forceNoGl ? ", no GL" : "") + ", offer " +
                   std::to_string(static_cast<int>(c.offer)) + (name == u"dxgi.dll" ? ", dxgi" : ", d3d11"));
      // The loader keeps a module that once started: a refusal is seen only
      // where the process holds none.
      if (!c.loads && GetModuleHandleW(name.c_str()) != nullptr) continue;
      Platform::GraphicsOptions options;
      options.offerDirect3D11 = c.offer;
      options.profile.renderer = c.renderer;
      options.forceNoGl = c.forceNoGl;
      Platform::SetGraphicsOptions(options);
      HMODULE module = LoadLibraryW(name.c_str());
      // Options are reset straight after the load, so neither the next row nor the next test
      // inherits them. The module stays loaded until FreeLibrary.
      Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
      EXPECT_EQ(module != nullptr, c.loads);
      if (module != nullptr) {
        EXPECT_TRUE(FreeLibrary(module));
      }
    }
  }
}

// ---- swap chains ----

struct PresentCase {
  // The name becomes the suffix of the instantiated test, so it must be a valid identifier.
  const char* name;
  DXGI_FORMAT format;
  UINT samples;
};

// Reuses DxgiTest's setup, so each parameter row gets its own window, factory and observer.
class DxgiPresentTest : public DxgiTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(DxgiPresentTest, HeadlessPresentGivesTheObserverTheClearedBuffer) {
  const PresentCase& row = GetParam();
  IDXGISwapChain* chain = MakeChain(window_, 32, 16, row.format, row.samples);
  ASSERT_NE(chain, nullptr);
  ClearBuffer(chain, kColour);
  // One headless present must deliver exactly one frame, at the chain's 32 x 16 size, to the
  // observer.
  ASSERT_EQ(chain->Present(1, 0), S_OK);
  ASSERT_EQ(frames_.size(), 1u);
  const Frame& frame = frames_[0];
  EXPECT_EQ(frame.window, window_);
  EXPECT_EQ(frame.width, 32);
  EXPECT_EQ(frame.height, 16);
  // Every pixel must be kCleared in each case: RGBA8, BGRA8, half float (same bytes, as worked in
  // the header) and four samples.
  for (std::size_t pixel = 0; pixel < frame.pixels.size(); ++pixel) {
    ASSERT_EQ(frame.pixels[pixel], kCleared) << "pixel " << pixel;
  }
  Drop(chain);
}

// The lambda names each instance after its row, for example
// Formats/DxgiPresentTest.HeadlessPresentGivesTheObserverTheClearedBuffer/Half.
INSTANTIATE_TEST_SUITE_P(Formats, DxgiPresentTest,
                         ::testing::Values(PresentCase{"Rgba8", DXGI_FORMAT_R8G8B8A8_UNORM, 1},
                                           PresentCase{"Bgra8", DXGI_FORMAT_B8G8R8A8_UNORM, 1},
                                           PresentCase{"Half", DXGI_FORMAT_R16G16B16A16_FLOAT, 1},
                                           PresentCase{"Rgba8FourSamples", DXGI_FORMAT_R8G8B8A8_UNORM, 4}),
                         [](const ::testing::TestParamInfo<PresentCase>& info) { return info.param.name; });

TEST_F(DxgiTest, GetBufferCountsAndAHeldBufferStopsResizeBuffers) {
  IDXGISwapChain* chain = MakeChain(window_, 32, 16);
  ASSERT_NE(chain, nullptr);
  ID3D11Texture2D* buffer = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  // The chain's reference, the one GetBuffer gave, and this AddRef.
  EXPECT_EQ(buffer->AddRef(), 3u);
  // This Release balances the AddRef above, leaving the chain's reference and GetBuffer's.
  buffer->Release();
  D3D11_TEXTURE2D_DESC desc{};
  buffer->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  // The bind flags mirror the two usages ChainDesc asks for.
  EXPECT_EQ(desc.BindFlags, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  void* other = nullptr;
  // Only buffer 0 can be fetched: index 1 is refused even though BufferCount is 2.
  EXPECT_EQ(chain->GetBuffer(1, IID_ID3D11Texture2D, &other), DXGI_ERROR_INVALID_CALL);

  // A BufferCount of 0 keeps the current count. Because buffer is still held, the resize is
  // refused.
  EXPECT_EQ(chain->ResizeBuffers(0, 800, 600, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
  ID3D11Texture2D* again = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&again)), S_OK);
  // Getting the same pointer back shows the refused resize left the buffer in place.
  EXPECT_EQ(again, buffer);   // nothing changed
  Drop(again);
  Drop(buffer);

  // Let go: the resize goes through, and the frames follow the new size.
  ASSERT_EQ(chain->ResizeBuffers(0, 800, 600, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  DXGI_SWAP_CHAIN_DESC chainDesc{};
  ASSERT_EQ(chain->GetDesc(&chainDesc), S_OK);
  EXPECT_EQ(chainDesc.BufferDesc.Width, 800u);
  EXPECT_EQ(chainDesc.BufferDesc.Height, 600u);
  // DXGI_FORMAT_UNKNOWN in the resize kept the original format.
  EXPECT_EQ(chainDesc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(chainDesc.OutputWindow, window_);
  EXPECT_EQ(chainDesc.Windowed, TRUE);
  ClearBuffer(chain, kColour);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].width, 800);
  EXPECT_EQ(frames_[0].height, 600);
  // (799, 599) is index 479999, the last pixel. The frame really covers the new 800 x 600 size.
  EXPECT_EQ(frames_[0].At(799, 599), kCleared);

  // Zero sizes take the client size (64 x 48); an unknown format is refused.
  ASSERT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  ASSERT_EQ(chain->GetDesc(&chainDesc), S_OK);
  EXPECT_EQ(chainDesc.BufferDesc.Width, 64u);
  EXPECT_EQ(chainDesc.BufferDesc.Height, 48u);
  // A depth format cannot be a presentable buffer, so the resize is refused with it, just as chain
  // creation refuses it.
  EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_D32_FLOAT, 0), DXGI_ERROR_INVALID_CALL);
  Drop(chain);
}

TEST_F(DxgiTest, ZeroSizesTakeTheClientSizeAndTheOutputIsTheWindowsDisplay) {
  // Zero width and height at creation take the 64 x 48 client size that MakeWindow gives.
  IDXGISwapChain* chain = MakeChain(window_, 0, 0);
  ASSERT_NE(chain, nullptr);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 64u);
  EXPECT_EQ(desc.BufferDesc.Height, 48u);
  IDXGIOutput* output = nullptr;
  ASSERT_EQ(chain->GetContainingOutput(&output), S_OK);
  DXGI_OUTPUT_DESC outputDesc{};
  ASSERT_EQ(output->GetDesc(&outputDesc), S_OK);
  // The output's device name must map back to the display that holds the window.
  EXPECT_EQ(Platform::User::DisplayFromDeviceName(outputDesc.DeviceName),
            Platform::User::DisplayOfWindow(window_));
  Drop(output);
  Drop(chain);
}

TEST_F(DxgiTest, SwapChainCreationRefusesWhatItCannotPresent) {
  // first occupies window_, so the "a window that has a chain" row meets a window already taken.
  IDXGISwapChain* first = MakeChain(window_, 16, 16);
  ASSERT_NE(first, nullptr);
  // free has no chain. Each row that uses it fails for its own reason only.
  HWND free = MakeWindow();
  ASSERT_NE(free, nullptr);
  struct Case {
    const char* what;
    IUnknown* device;
    DXGI_SWAP_CHAIN_DESC desc;
    HRESULT expected;
  };
  DXGI_SWAP_CHAIN_DESC noBuffers = ChainDesc(free, 16, 16);
  noBuffers.BufferCount = 0;
  const Case cases[] = {
      {"a device not of the layer", factory_, ChainDesc(free, 16, 16), E_INVALIDARG},
      {"no window of ours", Device(), ChainDesc(reinterpret_cast<HWND>(0x7777), 16, 16), DXGI_ERROR_INVALID_CALL},
      {"a window that has a chain", Device(), ChainDesc(window_, 16, 16), kAccessDenied},
      {"no buffers", Device(), noBuffers, DXGI_ERROR_INVALID_CALL},
      {"a depth format", Device(), ChainDesc(free, 16, 16, DXGI_FORMAT_D32_FLOAT), DXGI_ERROR_INVALID_CALL},
  };
  // Every refusal must return its HRESULT and leave the out pointer null.
  for (const Case& row : cases) {
    DXGI_SWAP_CHAIN_DESC desc = row.desc;
    IDXGISwapChain* chain = nullptr;
    EXPECT_EQ(factory_->CreateSwapChain(row.device, &desc, &chain), row.expected) << row.what;
    EXPECT_EQ(chain, nullptr) << row.what;
  }
  // none starts non-null, so the check shows that a null description clears the out pointer.
  IDXGISwapChain* none = first;
  EXPECT_EQ(factory_->CreateSwapChain(Device(), nullptr, &none), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(none, nullptr);
  Drop(first);
}

TEST_F(DxgiTest, ChainsForHwndPresentLikeTheOthers) {
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = 8;
  desc.Height = 4;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{};
  fullscreen.Windowed = TRUE;
  IDXGISwapChain1* chain = nullptr;
  // The fullscreen description is windowed and there is no output restriction. The chain should
  // then present like one made through CreateSwapChain.
  ASSERT_EQ(factory_->CreateSwapChainForHwnd(Device(), window_, &desc, &fullscreen, nullptr, &chain), S_OK);
  ClearBuffer(chain, kColour);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].width, 8);
  // (7, 3) is 3 * 8 + 7 = 31, the last pixel of the 8 x 4 frame.
  EXPECT_EQ(frames_[0].At(7, 3), kCleared);
  Drop(chain);
}

// A 32 x 16 buffer cleared to 0x003366CC; FillRect of (4, 2)-(12, 6) in
// RGB(255, 128, 0) covers x 4..11 and y 2..5: 8 x 4 = 32 pixels of
// 0x00FF8000, the rest stays cleared. ReleaseDC presents it. A multisample
// buffer takes the fill on its resolved picture, which the present shows.
TEST_F(DxgiTest, GdiFillOnTheWindowDrawsIntoTheBufferWithoutAnSdlRenderer) {
  // Each pass clears frames_, because the assertions expect exactly one frame per pass.
  for (UINT samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    frames_.clear();
    IDXGISwapChain* chain = MakeChain(window_, 32, 16, DXGI_FORMAT_R8G8B8A8_UNORM, samples);
    ASSERT_NE(chain, nullptr);
    ClearBuffer(chain, kColour);
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(255, 128, 0));
    // RECT right and bottom are exclusive, so the fill covers x 4..11 and y 2..5.
    const RECT rect{4, 2, 12, 6};
    EXPECT_NE(FillRect(dc, &rect, brush), 0);
    DeleteObject(brush);
    // ReleaseDC is what presents. After it, frames_ holds the one frame.
    ReleaseDC(window_, dc);
    // The GDI drawing reached the chain's buffer without an SDL renderer being made for the
    // window.
    EXPECT_FALSE(Platform::Gdi::HasWindowRenderer(window_));
    ASSERT_EQ(frames_.size(), 1u);
    const Frame& frame = frames_[0];
    ASSERT_EQ(frame.width, 32);
    int filled = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 32; ++x) {
        const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
        // RGB(255, 128, 0) packed as R << 16 | G << 8 | B is 0xFF0000 | 0x8000 | 0 = 0x00FF8000.
        ASSERT_EQ(frame.At(x, y), inside ? 0x00FF8000u : kCleared) << x << "," << y;
        filled += inside ? 1 : 0;
      }
    }
    // 8 columns x 4 rows = 32 filled pixels, counted independently of the per-pixel checks.
    EXPECT_EQ(filled, 32);
    Drop(chain);
  }
}

// A bottom-up 2 x 2 DIB (memory: bottom row A B, top row C D) stretched to
// 4 x 4 at (8, 4) with nearest sampling: each source pixel becomes a 2 x 2
// block, C D on rows 4..5 and A B on rows 6..7. A negative destination width
// mirrors the columns: D C on top, B A below.
TEST_F(DxgiTest, GdiDibBlitsOnTheWindowDrawIntoTheBuffer) {
  // Four distinct XRGB colours, so each 2 x 2 block in the result can be told apart.
  constexpr std::uint32_t A = 0x00FF0000u, B = 0x0000FF00u, C = 0x000000FFu, D = 0x00FFFFFFu;
  // With a positive biHeight the DIB is bottom-up. The first two values are the bottom row (A B)
  // and the last two the top row (C D).
  const std::uint32_t bits[4] = {A, B, C, D};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  struct Case {
    const char* what;
    int x;
    int width;
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
  };
  // Mirrored starts at x 12 with width -4. It covers the same columns 8..11 with left and right
  // swapped.
  const Case cases[] = {{"plain", 8, 4, C, D, A, B}, {"mirrored", 12, -4, D, C, B, A}};
  IDXGISwapChain* chain = MakeChain(window_, 32, 16);
  ASSERT_NE(chain, nullptr);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    frames_.clear();
    ClearBuffer(chain, kColour);
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr);
    // StretchDIBits returns the number of lines copied, and zero means failure. The destination is
    // 4 x 4 at y 4.
    ASSERT_NE(StretchDIBits(dc, row.x, 4, row.width, 4, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0);
    ReleaseDC(window_, dc);
    ASSERT_EQ(frames_.size(), 1u);
    const Frame& frame = frames_[0];
    // The block spans rows 4..7 and columns 8..11. It splits into quadrants at row 6 and column
    // 10.
    for (int y = 4; y < 8; ++y) {
      for (int x = 8; x < 12; ++x) {
        const bool top = y < 6;
        const bool left = x < 10;
        const std::uint32_t expected =
            top ? (left ? row.topLeft : row.topRight) : (left ? row.bottomLeft : row.bottomRight);
        EXPECT_EQ(frame.At(x, y), expected) << x << "," << y;
      }
    }
    // These four pixels lie just outside the block, one on each side, and must keep the clear
    // colour.
    EXPECT_EQ(frame.At(7, 4), kCleared);
    EXPECT_EQ(frame.At(12, 7), kCleared);
    EXPECT_EQ(frame.At(8, 3), kCleared);
    EXPECT_EQ(frame.At(8, 8), kCleared);
  }
  // Neither blit created an SDL renderer for the window.
  EXPECT_FALSE(Platform::Gdi::HasWindowRenderer(window_));
  Drop(chain);
}

// A window destroyed under its swap chain: the chain shows nothing, answers
// S_OK to Present, has no containing output, and goes without harm.
TEST_F(DxgiTest, AChainWhoseWindowIsDestroyedPresentsNothing) {
  // The window comes from MakeWindow, so TearDown's IsWindow check skips it after it is destroyed
  // here.
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  IDXGISwapChain* chain = MakeChain(window, 16, 16);
  ASSERT_NE(chain, nullptr);
  ASSERT_TRUE(DestroyWindow(window));
  // Present still answers S_OK, but no frame reaches the observer.
  EXPECT_EQ(chain->Present(0, 0), S_OK);
  EXPECT_TRUE(frames_.empty());
  IDXGIOutput* output = nullptr;
  EXPECT_EQ(chain->GetContainingOutput(&output), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), DXGI_ERROR_INVALID_CALL);
  // A resize with zero sizes still succeeds on the dead window, even though there is no client
  // size left to take.
  EXPECT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  Drop(chain);
}

TEST_F(DxgiTest, FullScreenTakesTheDisplayModeOfTheBufferSize) {
  // The first mode of display 0. The chain is sized to it so that full screen has a matching mode.
  SDL_DisplayMode mode{};
  ASSERT_EQ(SDL_GetDisplayMode(0, 0, &mode), 0) << SDL_GetError();
  IDXGISwapChain* chain = MakeChain(window_, static_cast<UINT>(mode.w), static_cast<UINT>(mode.h));
  ASSERT_NE(chain, nullptr);
  IDXGIOutput* output = nullptr;
  ASSERT_EQ(chain->GetContainingOutput(&output), S_OK);
  // The chain enters full screen on its own containing output. The window must go into exclusive
  // mode and the description must report Windowed FALSE.
  ASSERT_EQ(chain->SetFullscreenState(TRUE, output), S_OK);
  EXPECT_TRUE(Platform::User::IsInExclusiveMode(window_));
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Windowed, FALSE);
  ASSERT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
  EXPECT_FALSE(Platform::User::IsInExclusiveMode(window_));

  // One window at a time: a second one taking the mode puts the first back
  // on the desktop, at the size it had there.
  ASSERT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
  HWND second = MakeWindow();
  ASSERT_NE(second, nullptr);
  IDXGISwapChain* secondChain = MakeChain(second, static_cast<UINT>(mode.w), static_cast<UINT>(mode.h));
  ASSERT_NE(secondChain, nullptr);
  ASSERT_EQ(secondChain->SetFullscreenState(TRUE, nullptr), S_OK);
  EXPECT_TRUE(Platform::User::IsInExclusiveMode(second));
  EXPECT_FALSE(Platform::User::IsInExclusiveMode(window_));
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Windowed, TRUE);
  int width = 0;
  int height = 0;
  // The first window is back at the 64 x 48 that MakeWindow gave it.
  SDL_GetWindowSize(Platform::User::SdlWindowOf(window_), &width, &height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  Drop(secondChain);
  // Releasing the second chain takes its window out of exclusive mode.
  EXPECT_FALSE(Platform::User::IsInExclusiveMode(second));
  Drop(output);
  Drop(chain);

  // No display mode of 40 x 30: full screen is not to be had.
  HWND other = MakeWindow();
  ASSERT_NE(other, nullptr);
  IDXGISwapChain* small = MakeChain(other, 40, 30);
  ASSERT_NE(small, nullptr);
  // No display mode matches 40 x 30, so the request is refused and the window stays on the
  // desktop.
  EXPECT_EQ(small->SetFullscreenState(TRUE, nullptr), DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
  EXPECT_FALSE(Platform::User::IsInExclusiveMode(other));
  Drop(small);

  // Made for full screen: there when the mode exists (and left when the
  // chain goes), else windowed with the occluded status.
  struct Case {
    UINT width;
    UINT height;
    HRESULT expected;
    bool exclusive;
  };
  // A mode-sized chain is created in full screen. A 40 x 30 chain is still created, but windowed
  // and with the occluded status.
  const Case cases[] = {{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), S_OK, true},
                        {40, 30, DXGI_STATUS_OCCLUDED, false}};
  for (const Case& row : cases) {
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    DXGI_SWAP_CHAIN_DESC made = ChainDesc(window, row.width, row.height);
    made.Windowed = FALSE;
    IDXGISwapChain* fullChain = nullptr;
    // Both rows hand back a chain, even the one whose status is DXGI_STATUS_OCCLUDED.
    ASSERT_EQ(factory_->CreateSwapChain(Device(), &made, &fullChain), row.expected) << row.width;
    ASSERT_NE(fullChain, nullptr);
    EXPECT_EQ(Platform::User::IsInExclusiveMode(window), row.exclusive) << row.width;
    ASSERT_EQ(fullChain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Windowed, row.exclusive ? FALSE : TRUE) << row.width;
    Drop(fullChain);
    // Dropping the chain has to end exclusive mode.
    EXPECT_FALSE(Platform::User::IsInExclusiveMode(window)) << row.width;
  }
}

TEST_F(DxgiTest, WindowsUnderTheDummyDriverAreNotMadeForGl) {
  // Under SDL's dummy video driver, windows are not set up for GL, and their SDL windows lack the
  // OpenGL flag.
  EXPECT_FALSE(Platform::User::WindowsTakeGl());
  EXPECT_EQ(SDL_GetWindowFlags(Platform::User::SdlWindowOf(window_)) & SDL_WINDOW_OPENGL, 0u);
}

}  // namespace
