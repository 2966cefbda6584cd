// DXGI as the library's Direct3D 11 back end calls it: formats, the factory,
// adapters and their outputs, swap chains. Only what the back end uses.
// The layer's "dxgi.dll" (platform/d3d11/) answers these over OpenGL; the
// interface identifiers are the layer's own.
#pragma once

#include "Win32Ole.h"
#include "Win32Types.h"
#include "Win32User.h"

// ---- formats ----
enum DXGI_FORMAT : UINT {
  // The numbers are DXGI's own, so the list keeps DXGI's gaps (5, 7 to 9 and so on); because the
  // enum's underlying type is UINT, a value not listed here still converts to it without loss.
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32A32_UINT = 3,
  DXGI_FORMAT_R32G32B32A32_SINT = 4,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R16G16B16A16_UINT = 12,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_R32_SINT = 43,
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_A8_UNORM = 65,
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC3_UNORM = 77,
  DXGI_FORMAT_B5G6R5_UNORM = 85,
  DXGI_FORMAT_B5G5R5A1_UNORM = 86,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_BC7_UNORM = 98,
  DXGI_FORMAT_BC7_UNORM_SRGB = 99,
  DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

// A rate as a fraction keeps rates that are not whole numbers exact: 60000 over 1001 is about
// 59.94 Hz, which no whole number of hertz gives.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

// Count is samples per pixel and Quality the level within that count; Count 1 with Quality 0 is
// DXGI's setting for no multisampling.
struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

enum DXGI_MODE_SCANLINE_ORDER : UINT {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
};
enum DXGI_MODE_SCALING : UINT {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2,
};
enum DXGI_MODE_ROTATION : UINT {
  DXGI_MODE_ROTATION_UNSPECIFIED = 0,
  DXGI_MODE_ROTATION_IDENTITY = 1,
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};

using DXGI_USAGE = UINT;
// Bit flags that combine with OR: a buffer both drawn into and sampled takes 0x20 | 0x10 = 0x30.
constexpr DXGI_USAGE DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;

// Values follow DXGI, which has no 2 here; the two flip models are 3 and 4.
enum DXGI_SWAP_EFFECT : UINT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};
// A bit for the Flags field of either swap chain description, not a swap effect.
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;

enum DXGI_SCALING : UINT {
  DXGI_SCALING_STRETCH = 0,
  DXGI_SCALING_NONE = 1,
  DXGI_SCALING_ASPECT_RATIO_STRETCH = 2,
};
enum DXGI_ALPHA_MODE : UINT {
  DXGI_ALPHA_MODE_UNSPECIFIED = 0,
  DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
  DXGI_ALPHA_MODE_STRAIGHT = 2,
  DXGI_ALPHA_MODE_IGNORE = 3,
};

// The older description: the window, the mode (size, format, refresh rate) and the windowed state
// travel together in the one struct passed to CreateSwapChain.
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

// The newer description holds only the buffers; the window goes to CreateSwapChainForHwnd as its
// own argument, and the refresh rate, scanline order and windowed state go in its fullscreen
// description.
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
  BOOL Windowed;
};

// The LUID of an adapter: two 32-bit halves.
struct LUID {
  // The halves form one 64-bit identifier, HighPart shifted left by 32 above LowPart, HighPart
  // being the signed half; two LUIDs are equal only when both halves match.
  DWORD LowPart;
  LONG HighPart;
};

struct DXGI_ADAPTER_DESC {
  // A fixed wide buffer holding the adapter's name null-terminated within its 128 characters; the
  // memory sizes below are in bytes.
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};

struct DXGI_OUTPUT_DESC {
  // Like the adapter's name, a null-terminated wide string in a fixed buffer, here of 32
  // characters; DesktopCoordinates is the display's rectangle on the desktop in pixels.
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
};

enum DXGI_GPU_PREFERENCE : UINT {
  DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
  DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
  DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
};

// Flags for MakeWindowAssociation that combine with OR: 1 | 2 = 3 asks for both.
constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 2;
constexpr UINT DXGI_MWA_NO_PRINT_SCREEN = 4;

// ---- results ----
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022u);
// The top bit of an HRESULT marks failure; the DXGI_ERROR codes have it set (0x887A...), while
// this status has it clear (0x087A...), so SUCCEEDED is true for it and a caller that only tests
// for failure will not see it.
constexpr HRESULT DXGI_STATUS_OCCLUDED = static_cast<HRESULT>(0x087A0001);

// ---- interfaces ----
// Each object answers IUnknown and the interfaces its type derives from; a
// device of the layer is also an IDXGIDevice1.
struct IDXGIObject : IUnknown {
 protected:
  // A protected destructor stops code holding any of these interfaces from deleting the object
  // through it; the object goes away through the reference counting of IUnknown instead. Each
  // derived interface repeats this so no level of the hierarchy can be deleted directly.
  ~IDXGIObject() = default;
};

struct IDXGIOutput : IDXGIObject {
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  // Returns at the display's next refresh tick.
  virtual HRESULT WaitForVBlank() = 0;

 protected:
  ~IDXGIOutput() = default;
};

struct IDXGIAdapter : IDXGIObject {
  virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;

 protected:
  ~IDXGIAdapter() = default;
};

struct IDXGIDeviceSubObject : IDXGIObject {
 protected:
  ~IDXGIDeviceSubObject() = default;
};

struct IDXGISwapChain : IDXGIDeviceSubObject {
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT GetBuffer(UINT buffer, REFIID iid, void** surface) = 0;
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  virtual HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;

 protected:
  ~IDXGISwapChain() = default;
};

// Adds no methods over IDXGISwapChain; CreateSwapChainForHwnd hands out this type, and its calls
// are those of the base.
struct IDXGISwapChain1 : IDXGISwapChain {
 protected:
  ~IDXGISwapChain1() = default;
};

struct IDXGIDevice : IDXGIObject {
 protected:
  ~IDXGIDevice() = default;
};

struct IDXGIDevice1 : IDXGIDevice {
  // How many frames may be queued before a present waits: 1..16, 0 for the
  // default of 3; E_INVALIDARG above 16.
  virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
  virtual HRESULT GetMaximumFrameLatency(UINT* maxLatency) = 0;

 protected:
  ~IDXGIDevice1() = default;
};

// The factory levels stack by inheritance, so an IDXGIFactory6 pointer can be used as any of the
// earlier levels without a QueryInterface.
struct IDXGIFactory : IDXGIObject {
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  // `device` is the ID3D11Device the swap chain's buffers belong to.
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;

 protected:
  ~IDXGIFactory() = default;
};

struct IDXGIFactory1 : IDXGIFactory {
 protected:
  ~IDXGIFactory1() = default;
};

struct IDXGIOutput;
struct IDXGIFactory2 : IDXGIFactory1 {
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                         IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) = 0;

 protected:
  ~IDXGIFactory2() = default;
};

// Since the layer's adapters do not offer IID_IDXGIAdapter1 to 4 (below), IID_IDXGIAdapter is the
// adapter interface to name in iid here.
struct IDXGIFactory6 : IDXGIFactory2 {
  virtual HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                             void** adapter) = 0;

 protected:
  ~IDXGIFactory6() = default;
};

// Passed as the REFIID of QueryInterface and of the calls in this file that take one.
extern const IID IID_IDXGIObject;
extern const IID IID_IDXGIOutput;
extern const IID IID_IDXGIAdapter;
extern const IID IID_IDXGISwapChain;
extern const IID IID_IDXGISwapChain1;
extern const IID IID_IDXGIDevice;
extern const IID IID_IDXGIDevice1;
extern const IID IID_IDXGIFactory;
extern const IID IID_IDXGIFactory1;
extern const IID IID_IDXGIFactory2;
extern const IID IID_IDXGIFactory6;
// The later adapter interfaces, which the layer's adapters do not offer.
extern const IID IID_IDXGIAdapter1;
extern const IID IID_IDXGIAdapter2;
extern const IID IID_IDXGIAdapter3;
extern const IID IID_IDXGIAdapter4;

// ---- "dxgi.dll" ----
// The factory answers IDXGIFactory, 1, 2 and 6. DXGI_ERROR_INVALID_CALL off
// the main thread; E_NOINTERFACE for any other interface.
HRESULT CreateDXGIFactory(REFIID iid, void** factory);
// The three entry points share the contract above; CreateDXGIFactory2 only adds a flags argument
// ahead of the identifier.
HRESULT CreateDXGIFactory1(REFIID iid, void** factory);
HRESULT CreateDXGIFactory2(UINT flags, REFIID iid, void** factory);
