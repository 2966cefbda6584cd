// The Direct3D 11 back end's one door to Direct3D 11 and DXGI: a small free
// function per interface method. Device and immediate-context wrappers fetch
// the library's device or context themselves; wrappers of other objects take
// the object first. Creating wrappers count the objects they make and
// releasing wrappers the objects they let go, per type, so that the end of
// the back end can log what was leaked. The wrappers that loading workers
// need have an `ASync` form that hands the call to the main thread, which
// alone may touch the device.
//
// What a wrapper answers when its interface is missing (no device yet, or a
// null object): an HRESULT method answers DXGI_ERROR_INVALID_CALL and clears
// its out-pointer; a method without a result does nothing and answers -1
// (0 when it ran); a Release of null answers 0 and leaves the counts. No
// wrapper ever calls through a null pointer.
//
// Hand-over: an `ASync` form with async 0, or called on the main thread,
// runs the call at once. With async 1 on a loading worker it queues a
// request record (the queue's head and then the call's typed arguments,
// on the worker's stack) and returns what the main thread stored: the
// method's HRESULT, or 0 for a method without a result. A request the
// queue refuses (a full queue, or a thread that is not a loading worker)
// answers -1 and the call is not made.
//
// The counts are plain ints: only the main thread changes them.
#pragma once

#include "MdASyncLoad.h"
#include "MdGraphicsHwComRelease.h"
#include "Win32D3D11.h"
#include "Win32Dxgi.h"

namespace MdLib {

// ---- the process-wide interfaces ------------------------------------------

// Null until the back end's start-up fills them; its end sets them back to
// null. The wrappers only read them.
struct D3D11InterfaceState {
  IDXGIFactory* Factory;          // the factory the back end uses
  IDXGIFactory1* Factory1;
  IDXGIFactory2* Factory2;
  IDXGIFactory6* Factory6;
  IDXGIAdapter* Adapter;          // the adapter in use
  ID3D11Device* Device;
  ID3D11DeviceContext* Context;   // the immediate context
  IDXGIDevice1* DXGIDevice1;
};
extern D3D11InterfaceState D3D11Interfaces;

// Test seam: the next FailStateObjectCreates blend, depth-stencil,
// rasterizer or sampler state creations, the next FailBufferCreates
// D3D11DeviceCreateBuffer calls, the next FailTexture2DCreates
// D3D11DeviceCreateTexture2D calls and the next FailMaps
// D3D11DeviceContextMap calls answer DXGI_ERROR_INVALID_CALL with no object
// or address, as a device out of objects or memory would. All 0 in the
// program.
struct D3D11WrapFaults {
  int FailStateObjectCreates;
  int FailBufferCreates;
  int FailMaps;
  int FailTexture2DCreates;
};
extern D3D11WrapFaults D3D11WrapFaultSeam;

// ---- live-object counts ---------------------------------------------------

// One counter per object type, in the order of the end-of-run dump.
enum class D3D11ObjectType : int {
  Buffer,
  Texture1D,
  Texture2D,
  Texture3D,
  ShaderResourceView,
  RenderTargetView,
  DepthStencilView,
  InputLayout,
  VertexShader,
  GeometryShader,
  PixelShader,
  BlendState,
  DepthStencilState,
  RasterizerState,
  SamplerState,
};
constexpr int D3D11_OBJECT_TYPE_NUM = 15;

// The live count of one type: raised by a create that answered exactly S_OK
// (and by DXGISwapChainGetBuffer), lowered by the type's Release wrapper.
int GetD3D11ObjectCount(D3D11ObjectType type);

// Logs the header, one line per type with a count above 0 (the geometry
// shaders are not listed) and the total of the listed counts. 0.
int DumpD3D11ObjectCounts();

// ---- ID3D11DeviceContext (the immediate context) --------------------------

int D3D11DeviceContextVSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
int D3D11DeviceContextPSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views);
int D3D11DeviceContextPSSetShader(ID3D11PixelShader* shader);
int D3D11DeviceContextPSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers);
int D3D11DeviceContextVSSetShader(ID3D11VertexShader* shader);
int D3D11DeviceContextDrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
int D3D11DeviceContextDraw(UINT vertexCount, UINT startVertex);
HRESULT D3D11DeviceContextMap(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                              D3D11_MAPPED_SUBRESOURCE* mapped);
HRESULT D3D11DeviceContextMapASync(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                                   D3D11_MAPPED_SUBRESOURCE* mapped, int async);
int D3D11DeviceContextUnmapASync(ID3D11Resource* resource, UINT subresource, int async);
int D3D11DeviceContextPSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
int D3D11DeviceContextIASetInputLayout(ID3D11InputLayout* layout);
int D3D11DeviceContextIASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                         const UINT* strides, const UINT* offsets);
int D3D11DeviceContextIASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
int D3D11DeviceContextGSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount);
int D3D11DeviceContextIASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int D3D11DeviceContextOMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                         ID3D11DepthStencilView* depthView);
int D3D11DeviceContextOMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask);
int D3D11DeviceContextOMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef);
int D3D11DeviceContextRSSetState(ID3D11RasterizerState* state);
int D3D11DeviceContextRSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
int D3D11DeviceContextCopyResource(ID3D11Resource* destination, ID3D11Resource* source);
int D3D11DeviceContextUpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                        const void* data, UINT rowPitch, UINT depthPitch);
int D3D11DeviceContextUpdateSubresourceASync(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                             const void* data, UINT rowPitch, UINT depthPitch, int async);
int D3D11DeviceContextClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]);
int D3D11DeviceContextClearRenderTargetViewASync(ID3D11RenderTargetView* view, const float color[4], int async);
int D3D11DeviceContextClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil);
int D3D11DeviceContextClearDepthStencilViewASync(ID3D11DepthStencilView* view, UINT flags, float depth,
                                                 BYTE stencil, int async);
int D3D11DeviceContextResolveSubresource(ID3D11Resource* destination, UINT destSubresource, ID3D11Resource* source,
                                         UINT sourceSubresource, DXGI_FORMAT format);
int D3D11DeviceContextCopySubresourceRegion(ID3D11Resource* destination, UINT destSubresource, UINT destX,
                                            UINT destY, UINT destZ, ID3D11Resource* source, UINT sourceSubresource,
                                            const D3D11_BOX* sourceBox);
int D3D11DeviceContextHSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount);
int D3D11DeviceContextDSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount);
int D3D11DeviceContextCSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount);

// ---- ID3D11Device ---------------------------------------------------------

HRESULT D3D11DeviceCreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Buffer** buffer);
HRESULT D3D11DeviceCreateBufferASync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                     ID3D11Buffer** buffer, int async);
HRESULT D3D11DeviceCreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                   ID3D11Texture2D** texture);
HRESULT D3D11DeviceCreateTexture2DASync(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                        ID3D11Texture2D** texture, int async);
HRESULT D3D11DeviceCreateTexture3DASync(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                        ID3D11Texture3D** texture, int async);
HRESULT D3D11DeviceCreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                            ID3D11ShaderResourceView** view);
HRESULT D3D11DeviceCreateShaderResourceViewASync(ID3D11Resource* resource,
                                                 const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                 ID3D11ShaderResourceView** view, int async);
HRESULT D3D11DeviceCreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                          ID3D11RenderTargetView** view);
HRESULT D3D11DeviceCreateRenderTargetViewASync(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                               ID3D11RenderTargetView** view, int async);
HRESULT D3D11DeviceCreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                          ID3D11DepthStencilView** view);
HRESULT D3D11DeviceCreateDepthStencilViewASync(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                               ID3D11DepthStencilView** view, int async);
HRESULT D3D11DeviceCreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT elementCount,
                                     const void* shaderBytecode, SIZE_T bytecodeLength, ID3D11InputLayout** layout);
HRESULT D3D11DeviceCreateVertexShader(const void* bytecode, SIZE_T length, ID3D11VertexShader** shader);
HRESULT D3D11DeviceCreateVertexShaderASync(const void* bytecode, SIZE_T length, ID3D11VertexShader** shader,
                                           int async);
HRESULT D3D11DeviceCreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                        ID3D11GeometryShader** shader);
HRESULT D3D11DeviceCreateGeometryShaderASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                             ID3D11GeometryShader** shader, int async);
HRESULT D3D11DeviceCreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11PixelShader** shader);
HRESULT D3D11DeviceCreatePixelShaderASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                          ID3D11PixelShader** shader, int async);
HRESULT D3D11DeviceCreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state);
HRESULT D3D11DeviceCreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state);
HRESULT D3D11DeviceCreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state);
HRESULT D3D11DeviceCreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state);
HRESULT D3D11DeviceCheckFormatSupport(DXGI_FORMAT format, UINT* support);

// ---- Release ----------------------------------------------------------------

// Each lowers its type's count, then releases; the reference count left.
int D3D11BufferRelease(ID3D11Buffer* buffer);
int D3D11BufferReleaseASync(ID3D11Buffer* buffer, int async);
int D3D11Texture2DRelease(ID3D11Texture2D* texture);
int D3D11Texture2DReleaseASync(ID3D11Texture2D* texture, int async);
int D3D11Texture3DRelease(ID3D11Texture3D* texture);
int D3D11Texture3DReleaseASync(ID3D11Texture3D* texture, int async);
int D3D11ShaderResourceViewRelease(ID3D11ShaderResourceView* view);
int D3D11RenderTargetViewRelease(ID3D11RenderTargetView* view);
int D3D11DepthStencilViewRelease(ID3D11DepthStencilView* view);
int D3D11DepthStencilViewReleaseASync(ID3D11DepthStencilView* view, int async);
int D3D11InputLayoutRelease(ID3D11InputLayout* layout);
int D3D11VertexShaderRelease(ID3D11VertexShader* shader);
int D3D11VertexShaderReleaseASync(ID3D11VertexShader* shader, int async);
int D3D11GeometryShaderRelease(ID3D11GeometryShader* shader);
int D3D11PixelShaderRelease(ID3D11PixelShader* shader);
int D3D11PixelShaderReleaseASync(ID3D11PixelShader* shader, int async);
int D3D11BlendStateRelease(ID3D11BlendState* state);
int D3D11DepthStencilStateRelease(ID3D11DepthStencilState* state);
int D3D11RasterizerStateRelease(ID3D11RasterizerState* state);
int D3D11SamplerStateRelease(ID3D11SamplerState* state);
// Anything uncounted (DXGI objects, swap chains, outputs): ComObjectRelease,
// MdGraphicsHwComRelease.

// ---- descriptions and views ------------------------------------------------

int D3D11ViewGetDesc(ID3D11ShaderResourceView* view, D3D11_SHADER_RESOURCE_VIEW_DESC* desc);
int D3D11ViewGetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc);
HRESULT DXGIAdapterGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
// The viewed resource, counted by the object (not by the library's counts).
int D3D11ViewGetResource(ID3D11View* view, ID3D11Resource** resource);
HRESULT DXGIOutputGetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
int D3D11Texture2DGetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);

// ---- DXGI -------------------------------------------------------------------

// On the process-wide factory (IDXGIFactory, 2 or 6 as named); the swap
// chains are made for the library's device.
HRESULT DXGIFactoryEnumAdapters(UINT index, IDXGIAdapter** adapter);
HRESULT DXGIFactoryMakeWindowAssociation(HWND window, UINT flags);
HRESULT DXGIFactoryCreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain);
HRESULT DXGIFactory2CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                           IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain);
HRESULT DXGIFactory6EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                               void** adapter);
HRESULT DXGIAdapterEnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output);
HRESULT DXGIOutputWaitForVBlank(IDXGIOutput* output);
HRESULT DXGISwapChainPresent(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags);
// Raises the Texture2D count when it answers S_OK: the buffer is released
// later through D3D11Texture2DRelease.
HRESULT DXGISwapChainGetBuffer(IDXGISwapChain* swapChain, UINT buffer, REFIID iid, void** surface);
HRESULT DXGISwapChainSetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* target);
HRESULT DXGISwapChainGetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc);
HRESULT DXGISwapChainResizeBuffers(IDXGISwapChain* swapChain, UINT bufferCount, UINT width, UINT height,
                                   DXGI_FORMAT format, UINT flags);
HRESULT DXGISwapChainGetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output);

// ---- routines on the wrappers ----------------------------------------------

// Fits a multisample count and quality to what the device offers for
// `format` and for the 16-bit depth format: the count is lowered until both
// formats report quality levels for it (failFlag: give up at the first
// refusal, -1 with quality 0), at 1 the quality is 0; otherwise the quality
// is capped at the smaller level count minus 1. A count below 1 becomes 1.
// 0, or -1 (failFlag, or null pointers).
int FitMultiSampleSettingsD3D11(DXGI_FORMAT format, int* count, int* quality, int failFlag);
int FitMultiSampleSettingsD3D11ASync(DXGI_FORMAT format, int* count, int* quality, int failFlag, int async);

// Resolves a graph tile's multisample texture into its single-sample one
// (the tile's two textures in the order the tile keeps them): subresource
// `subresource` of the one into the same of the other. 0, -1 without a
// context.
int ResolveGraphTextureD3D11(ID3D11Texture2D* msaaTexture, ID3D11Texture2D* texture, UINT subresource,
                             DXGI_FORMAT format);

// ---- main-thread callbacks of the ASync forms --------------------------------

int D3D11DeviceContextMapOnMainThread(MainThreadRequest* request);
int D3D11DeviceContextUnmapOnMainThread(MainThreadRequest* request);
int D3D11DeviceContextUpdateSubresourceOnMainThread(MainThreadRequest* request);
int D3D11DeviceContextClearRenderTargetViewOnMainThread(MainThreadRequest* request);
int D3D11DeviceContextClearDepthStencilViewOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateBufferOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateTexture2DOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateTexture3DOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateShaderResourceViewOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateRenderTargetViewOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateDepthStencilViewOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateVertexShaderOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreateGeometryShaderOnMainThread(MainThreadRequest* request);
int D3D11DeviceCreatePixelShaderOnMainThread(MainThreadRequest* request);
int D3D11BufferReleaseOnMainThread(MainThreadRequest* request);
int D3D11Texture2DReleaseOnMainThread(MainThreadRequest* request);
int D3D11Texture3DReleaseOnMainThread(MainThreadRequest* request);
int D3D11DepthStencilViewReleaseOnMainThread(MainThreadRequest* request);
int D3D11VertexShaderReleaseOnMainThread(MainThreadRequest* request);
int D3D11PixelShaderReleaseOnMainThread(MainThreadRequest* request);
int FitMultiSampleSettingsD3D11OnMainThread(MainThreadRequest* request);

}  // namespace MdLib
