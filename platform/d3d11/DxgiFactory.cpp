// "dxgi.dll": the factory, its adapters and their outputs. The layer has one
// renderer, the GL context, so every adapter is that renderer seen on one
// display: one adapter per display (or per rectangle of the graphics
// profile), each with the one output that covers it. Swap chains are in
// DxgiSwapChain.cpp.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>

#include "DxgiInternal.h"
#include "GlCore.h"
#include "PlatformCom.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32Module.h"
#include "Win32Platform.h"

namespace {

// The layer's own interface identifiers: "DXGI" and a number.
constexpr IID DxgiGuid(unsigned short number) {
  return IID{0x44584749u, 0x0001, number, {0x8A, 0x41, 0x47, 0x4C, 0x44, 0x58, 0x47, 0x49}};
}

}  // namespace

// IDXGIDevice and IDXGIDevice1 are the device's (D3D11Device.cpp).
const IID IID_IDXGIObject = DxgiGuid(1);
const IID IID_IDXGIOutput = DxgiGuid(2);
const IID IID_IDXGIAdapter = DxgiGuid(3);
const IID IID_IDXGISwapChain = DxgiGuid(4);
const IID IID_IDXGISwapChain1 = DxgiGuid(5);
const IID IID_IDXGIFactory = DxgiGuid(8);
const IID IID_IDXGIFactory1 = DxgiGuid(9);
const IID IID_IDXGIFactory2 = DxgiGuid(10);
const IID IID_IDXGIFactory6 = DxgiGuid(11);
// Named so that callers can ask; the layer's adapters answer none of them.
const IID IID_IDXGIAdapter1 = DxgiGuid(12);
const IID IID_IDXGIAdapter2 = DxgiGuid(13);
const IID IID_IDXGIAdapter3 = DxgiGuid(14);
const IID IID_IDXGIAdapter4 = DxgiGuid(15);

namespace Platform::Dxgi {

bool OnMainThread() { return Platform::User::IsVideoThread(); }

bool OffersDirect3D11() { return Gl::OffersDirect3D(GetGraphicsOptions().offerDirect3D11); }

std::vector<SDL_Rect> AdapterDisplays() {
  const GraphicsOptions options = GetGraphicsOptions();
  if (!options.profile.displays.empty()) return options.profile.displays;
  std::vector<SDL_Rect> displays;
  const int count = Platform::User::DisplayCount();
  for (int display = 0; display < count; ++display) {
    SDL_Rect bounds{};
    Platform::User::GetDisplayBounds(display, &bounds);
    displays.push_back(bounds);
  }
  return displays;
}

namespace {

// The refresh rate of the display behind an adapter: SDL's figure for the
// display of that number, 60 when SDL has none.
int RefreshRateOf(int display) {
  Platform::User::DisplayMetrics metrics;
  if (Platform::User::GetDisplayMetricsOf(display, &metrics) && metrics.refreshRate > 0) {
    return metrics.refreshRate;
  }
  return 60;
}

// The IUnknown three of an object answering a list of interfaces.
template <typename Interface, std::size_t N>
HRESULT AnswerOneOf(Interface* self, REFIID iid, const IID* const (&own)[N], void** object) {
  if (object == nullptr) return E_POINTER;
  bool known = iid == IID_IUnknown;
  for (const IID* candidate : own) known = known || iid == *candidate;
  if (!known) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  self->AddRef();
  *object = self;
  return S_OK;
}

void CopyUtf16(WCHAR* out, std::size_t units, const std::u16string& text) {
  const std::size_t count = std::min(text.size(), units - 1);
  std::copy_n(text.data(), count, out);
  out[count] = 0;
}

class Output final : public Platform::Counted<IDXGIOutput> {
 public:
  explicit Output(int display, const SDL_Rect& bounds) : display_(display), bounds_(bounds) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kOwn[] = {&IID_IDXGIObject, &IID_IDXGIOutput};
    return AnswerOneOf(this, iid, kOwn, object);
  }

  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (desc == nullptr) return E_INVALIDARG;
    *desc = DXGI_OUTPUT_DESC{};
    CopyUtf16(desc->DeviceName, std::size(desc->DeviceName),
              u"\\\\.\\DISPLAY" + Platform::Utf8ToUtf16(std::to_string(display_ + 1)));
    desc->DesktopCoordinates = RECT{bounds_.x, bounds_.y, bounds_.x + bounds_.w, bounds_.y + bounds_.h};
    desc->AttachedToDesktop = TRUE;
    desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    desc->Monitor = Platform::User::MonitorOfDisplay(display_);
    return S_OK;
  }

  // The display's refresh ticks lie on a grid of the steady clock, one
  // period apart from the clock's epoch; the wait ends at the first tick
  // after the call.
  HRESULT WaitForVBlank() override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / RefreshRateOf(display_));
    const auto sinceEpoch = Clock::now().time_since_epoch();
    const auto next = (sinceEpoch / period + 1) * period;
    std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(next)));
    return S_OK;
  }

 private:
  int display_;
  SDL_Rect bounds_;
};

// System memory that the renderer may use, as Windows counts shared memory:
// half the machine's memory. The renderer has no memory of its own that the
// layer can ask about, so the dedicated figures are 0.
SIZE_T SharedSystemMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<SIZE_T>(pages) * static_cast<SIZE_T>(pageSize) / 2;
}

class Adapter final : public Platform::Counted<IDXGIAdapter> {
 public:
  Adapter(int index, const SDL_Rect& bounds) : index_(index), bounds_(bounds) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kOwn[] = {&IID_IDXGIObject, &IID_IDXGIAdapter};
    return AnswerOneOf(this, iid, kOwn, object);
  }

  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    if (index != 0) return DXGI_ERROR_NOT_FOUND;
    *output = new Output(index_, bounds_);
    return S_OK;
  }

  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (desc == nullptr) return E_INVALIDARG;
    *desc = DXGI_ADAPTER_DESC{};
    std::string renderer = GetGraphicsOptions().profile.renderer;
    if (renderer.empty()) {
      Platform::Gl::ContextInfo info;
      if (Platform::Gl::Query(&info)) renderer = info.renderer;
    }
    CopyUtf16(desc->Description, std::size(desc->Description), Platform::Utf8ToUtf16(renderer));
    desc->SharedSystemMemory = SharedSystemMemory();
    // Locally unique: the adapter's number, above 0.
    desc->AdapterLuid = LUID{static_cast<DWORD>(index_ + 1), 0};
    return S_OK;
  }

 private:
  int index_;
  SDL_Rect bounds_;
};

HRESULT MakeAdapter(UINT index, IDXGIAdapter** adapter) {
  const std::vector<SDL_Rect> displays = AdapterDisplays();
  if (index >= displays.size()) return DXGI_ERROR_NOT_FOUND;
  *adapter = new Adapter(static_cast<int>(index), displays[index]);
  return S_OK;
}

class Factory final : public Platform::Counted<IDXGIFactory6> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kOwn[] = {&IID_IDXGIObject, &IID_IDXGIFactory, &IID_IDXGIFactory1,
                                      &IID_IDXGIFactory2, &IID_IDXGIFactory6};
    return AnswerOneOf(this, iid, kOwn, object);
  }

  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    return MakeAdapter(index, adapter);
  }

  HRESULT MakeWindowAssociation(HWND, UINT flags) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    // Recorded only: the layer makes no window changes of its own (no
    // Alt+Enter, no print-screen handling) whatever the flags say.
    associationFlags_ = flags;
    return S_OK;
  }

  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
    *swapChain = nullptr;
    if (desc == nullptr) return DXGI_ERROR_INVALID_CALL;
    SwapChainSettings settings;
    settings.width = desc->BufferDesc.Width;
    settings.height = desc->BufferDesc.Height;
    settings.format = desc->BufferDesc.Format;
    settings.refreshRate = desc->BufferDesc.RefreshRate;
    settings.samples = desc->SampleDesc;
    settings.usage = desc->BufferUsage;
    settings.bufferCount = desc->BufferCount;
    settings.swapEffect = desc->SwapEffect;
    settings.flags = desc->Flags;
    settings.windowed = desc->Windowed;
    IDXGISwapChain1* made = nullptr;
    const HRESULT result = Platform::Dxgi::CreateSwapChain(device, desc->OutputWindow, settings, &made);
    *swapChain = made;
    return result;
  }

  HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput*,
                                 IDXGISwapChain1** swapChain) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
    *swapChain = nullptr;
    if (desc == nullptr) return DXGI_ERROR_INVALID_CALL;
    // Stereo buffers have no meaning for a window of the layer.
    if (desc->Stereo) return DXGI_ERROR_UNSUPPORTED;
    SwapChainSettings settings;
    settings.width = desc->Width;
    settings.height = desc->Height;
    settings.format = desc->Format;
    settings.samples = desc->SampleDesc;
    settings.usage = desc->BufferUsage;
    settings.bufferCount = desc->BufferCount;
    settings.swapEffect = desc->SwapEffect;
    settings.flags = desc->Flags;
    if (fullscreenDesc != nullptr) {
      settings.refreshRate = fullscreenDesc->RefreshRate;
      settings.windowed = fullscreenDesc->Windowed;
    }
    return Platform::Dxgi::CreateSwapChain(device, window, settings, swapChain);
  }

  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                     void** adapter) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    if (preference > DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) return E_INVALIDARG;
    // One renderer: every preference gives the same list.
    IDXGIAdapter* made = nullptr;
    const HRESULT result = MakeAdapter(index, &made);
    if (FAILED(result)) return result;
    const HRESULT answer = made->QueryInterface(iid, adapter);
    made->Release();
    return answer;
  }

 private:
  UINT associationFlags_ = 0;
};

HRESULT CreateFactory(REFIID iid, void** factory) {
  if (factory == nullptr) return E_INVALIDARG;
  *factory = nullptr;
  if (!Platform::Dxgi::OnMainThread()) return DXGI_ERROR_INVALID_CALL;
  auto* made = new Factory;
  const HRESULT result = made->QueryInterface(iid, factory);
  made->Release();
  return result;
}

BOOL AttachDxgi() { return Platform::Dxgi::OffersDirect3D11() ? TRUE : FALSE; }

const PlatformExport kDxgiExports[] = {
    {"CreateDXGIFactory", PlatformProc(&CreateDXGIFactory)},
    {"CreateDXGIFactory1", PlatformProc(&CreateDXGIFactory1)},
    {"CreateDXGIFactory2", PlatformProc(&CreateDXGIFactory2)},
};

}  // namespace

HRESULT MakeOutput(int display, IDXGIOutput** output) {
  if (output == nullptr) return E_INVALIDARG;
  *output = nullptr;
  const std::vector<SDL_Rect> displays = AdapterDisplays();
  if (display < 0 || static_cast<std::size_t>(display) >= displays.size()) return DXGI_ERROR_NOT_FOUND;
  *output = new Output(display, displays[static_cast<std::size_t>(display)]);
  return S_OK;
}

}  // namespace Platform::Dxgi

HRESULT CreateDXGIFactory(REFIID iid, void** factory) { return Platform::Dxgi::CreateFactory(iid, factory); }
HRESULT CreateDXGIFactory1(REFIID iid, void** factory) { return Platform::Dxgi::CreateFactory(iid, factory); }
HRESULT CreateDXGIFactory2(UINT, REFIID iid, void** factory) { return Platform::Dxgi::CreateFactory(iid, factory); }

const PlatformModule g_DxgiModule = {"dxgi.dll", Platform::Dxgi::kDxgiExports, std::size(Platform::Dxgi::kDxgiExports),
                                     &Platform::Dxgi::AttachDxgi};
