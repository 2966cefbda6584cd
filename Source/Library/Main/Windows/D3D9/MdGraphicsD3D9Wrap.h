// The Direct3D 9 back end's one door to Direct3D 9: a small free function per
// interface method, the process-wide object pointers in one place, and the
// `ASync` forms that loading workers use to have a call made on the main
// thread, the only thread that may touch the device (it is made without
// D3DCREATE_MULTITHREADED).
//
// Wrappers on the Direct3D object and on the device fetch the library's own;
// wrappers on textures, surfaces and buffers take the object first. A
// wrapper does not test its object: callers ask IsDirect3D9Created or
// IsDirect3DDevice9Created first.
//
// Hand-over: an `ASync` form with async 0, or called on the main thread,
// makes the call at once. With async 1 on a loading worker it queues a
// request record (the queue's head and then the call's typed arguments at
// their full width, on the worker's stack) and returns what the main thread
// stored: the method's HRESULT. A request the queue refuses answers -1 and
// the call is not made.
#pragma once

#include "MdASyncLoad.h"
#include "MdGraphicsHwComRelease.h"
#include "Win32D3D9.h"

namespace MdLib {

// Null until the back end's start-up fills them; its end sets them back.
struct D3D9InterfaceState {
  HMODULE Module;                  // "d3d9.dll"
  IDirect3D9* Direct3D9;
  IDirect3D9Ex* Direct3D9Ex;       // the same object when obtained through Direct3DCreate9Ex
  IDirect3DDevice9* Device;
  IDirect3DDevice9Ex* DeviceEx;    // the same device when made by CreateDeviceEx
  IDirect3DSwapChain9* SwapChain;  // swap chain 0
  UINT Adapter;                    // the adapter the device was made on
};
extern D3D9InterfaceState D3D9Interfaces;

// Test seam: the next FailTextureLocks Direct3DTexture9LockRect calls (their
// ASync forms too) answer D3DERR_INVALIDCALL with no address, as a device
// out of memory would. 0 in the program.
struct D3D9WrapFaults {
  int FailTextureLocks;
};
extern D3D9WrapFaults D3D9WrapFaultSeam;

// ---- state ------------------------------------------------------------------

int IsDirect3D9Created();
int IsDirect3D9ExAvailable();
int IsDirect3DDevice9Created();
// 1 when TestCooperativeLevel answers anything but D3D_OK; 0 without a device.
int IsDirect3DDevice9Lost();
// 0 when there was none, else what Release answered.
int ReleaseDirect3D9Object();
// The swap chain, then the device (logged). 0.
int ReleaseDirect3DDevice9();
int LoadD3D9Library();
int FreeD3D9Library();

// Lowers the multisample type (and quality) until the device takes it for
// `format` and for 16-bit depth; a check-only call answers -1 on the first
// refusal instead. 0.
int FitMultiSampleSettingsD3D9(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int checkOnly);
int FitMultiSampleSettingsD3D9ASync(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int checkOnly,
                                    int async);

// ---- the Direct3D object ------------------------------------------------------

HRESULT Direct3D9CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                        D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat);
HRESULT Direct3D9CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                   D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
HRESULT Direct3D9GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
HMONITOR Direct3D9GetAdapterMonitor(UINT adapter);
HRESULT Direct3D9GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);

// ---- the device ---------------------------------------------------------------

HRESULT Direct3DDevice9BeginScene();
HRESULT Direct3DDevice9EndScene();
HRESULT Direct3DDevice9Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                             DWORD stencil);
HRESULT Direct3DDevice9ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);
HRESULT Direct3DDevice9CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DCubeTexture9** texture, HANDLE* shared);
HRESULT Direct3DDevice9CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                 IDirect3DSurface9** surface, HANDLE* shared);
HRESULT Direct3DDevice9CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                   IDirect3DSurface9** surface, HANDLE* shared);
HRESULT Direct3DDevice9CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                          IDirect3DSurface9** surface, HANDLE* shared);
HRESULT Direct3DDevice9CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared);
HRESULT Direct3DDevice9CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                           D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                           HANDLE* shared);
HRESULT Direct3DDevice9DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                       UINT stride);
HRESULT Direct3DDevice9GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                     IDirect3DSurface9** surface);
HRESULT Direct3DDevice9GetDepthStencilSurface(IDirect3DSurface9** surface);
HRESULT Direct3DDevice9GetDeviceCaps(D3DCAPS9* caps);
HRESULT Direct3DDevice9GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest);
HRESULT Direct3DDevice9SetDepthStencilSurface(IDirect3DSurface9* surface);
HRESULT Direct3DDevice9SetDialogBoxMode(BOOL enable);
HRESULT Direct3DDevice9SetFVF(DWORD fvf);
HRESULT Direct3DDevice9CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader);
HRESULT Direct3DDevice9CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader);
HRESULT Direct3DDevice9SetVertexShader(IDirect3DVertexShader9* shader);
HRESULT Direct3DDevice9SetPixelShader(IDirect3DPixelShader9* shader);
HRESULT Direct3DDevice9SetVertexShaderConstantF(UINT start, const float* values, UINT count);
HRESULT Direct3DDevice9SetVertexShaderConstantI(UINT start, const int* values, UINT count);
HRESULT Direct3DDevice9SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count);
HRESULT Direct3DDevice9SetPixelShaderConstantF(UINT start, const float* values, UINT count);
HRESULT Direct3DDevice9SetPixelShaderConstantI(UINT start, const int* values, UINT count);
HRESULT Direct3DDevice9SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count);
HRESULT Direct3DDevice9CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                               IDirect3DVertexDeclaration9** declaration);
HRESULT Direct3DDevice9SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
HRESULT Direct3DDevice9SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
HRESULT Direct3DDevice9SetIndices(IDirect3DIndexBuffer9* indices);
HRESULT Direct3DDevice9DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex,
                                            UINT vertexCount, UINT startIndex, UINT primitiveCount);
HRESULT Direct3DDevice9DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                              UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                              const void* vertices, UINT stride);
HRESULT Direct3DDevice9SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT Direct3DDevice9SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT Direct3DDevice9SetLight(DWORD index, const D3DLIGHT9* light);
HRESULT Direct3DDevice9LightEnable(DWORD index, BOOL enable);
HRESULT Direct3DDevice9SetMaterial(const D3DMATERIAL9* material);
HRESULT Direct3DDevice9GetMaterial(D3DMATERIAL9* material);
HRESULT Direct3DDevice9SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
HRESULT Direct3DDevice9SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
HRESULT Direct3DDevice9SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT Direct3DDevice9SetScissorRect(const RECT* rect);
HRESULT Direct3DDevice9SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT Direct3DDevice9SetViewport(const D3DVIEWPORT9* viewport);
HRESULT Direct3DDevice9StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                   const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
HRESULT Direct3DDevice9UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);

// ---- other objects ------------------------------------------------------------

HRESULT Direct3DTexture9GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface);
HRESULT Direct3DSurface9LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT Direct3DSurface9UnlockRect(IDirect3DSurface9* surface);
HRESULT Direct3DSurface9GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc);
HRESULT Direct3DVertexBuffer9Lock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT Direct3DVertexBuffer9Unlock(IDirect3DVertexBuffer9* buffer);
HRESULT Direct3DIndexBuffer9Lock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT Direct3DIndexBuffer9Unlock(IDirect3DIndexBuffer9* buffer);
// Release of any interface: ComObjectRelease, MdGraphicsHwComRelease.

// ---- main-thread variants -------------------------------------------------------

HRESULT Direct3DDevice9ColorFillASync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int async);
HRESULT Direct3DDevice9CreateCubeTextureASync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, IDirect3DCubeTexture9** texture, HANDLE* shared,
                                              int async);
HRESULT Direct3DDevice9CreateDepthStencilSurfaceASync(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                      IDirect3DSurface9** surface, HANDLE* shared, int async);
HRESULT Direct3DDevice9CreateIndexBufferASync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** buffer, HANDLE* shared, int async);
HRESULT Direct3DDevice9CreateOffscreenPlainSurfaceASync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** surface, HANDLE* shared, int async);
HRESULT Direct3DDevice9CreatePixelShaderASync(const DWORD* byteCode, IDirect3DPixelShader9** shader, int async);
HRESULT Direct3DDevice9CreateVertexShaderASync(const DWORD* byteCode, IDirect3DVertexShader9** shader, int async);
HRESULT Direct3DDevice9CreateRenderTargetASync(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                               IDirect3DSurface9** surface, HANDLE* shared, int async);
HRESULT Direct3DDevice9CreateTextureASync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared, int async);
HRESULT Direct3DDevice9CreateVertexBufferASync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** buffer, HANDLE* shared, int async);
HRESULT Direct3DDevice9UpdateSurfaceASync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                          const POINT* destPoint, int async);
HRESULT Direct3DDevice9UpdateTextureASync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int async);
HRESULT Direct3DCubeTexture9GetCubeMapSurfaceASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face,
                                                   UINT level, IDirect3DSurface9** surface, int async);
HRESULT Direct3DCubeTexture9LockRectASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                          D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async);
HRESULT Direct3DCubeTexture9UnlockRectASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                            int async);
HRESULT Direct3DTexture9GetSurfaceLevelASync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface,
                                             int async);
HRESULT Direct3DTexture9LockRectASync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked,
                                      const RECT* rect, DWORD flags, int async);
HRESULT Direct3DTexture9UnlockRectASync(IDirect3DTexture9* texture, UINT level, int async);
HRESULT Direct3DSurface9LockRectASync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                      DWORD flags, int async);
HRESULT Direct3DSurface9UnlockRectASync(IDirect3DSurface9* surface, int async);
HRESULT Direct3DVertexBuffer9LockASync(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data,
                                       DWORD flags, int async);
HRESULT Direct3DVertexBuffer9UnlockASync(IDirect3DVertexBuffer9* buffer, int async);
HRESULT Direct3DIndexBuffer9LockASync(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data,
                                      DWORD flags, int async);
HRESULT Direct3DIndexBuffer9UnlockASync(IDirect3DIndexBuffer9* buffer, int async);
int ComObjectReleaseASync(IUnknown* object, int async);

// The main-thread sides of the variants above.
int Direct3DDevice9CreateTextureOnMainThread(MainThreadRequest* request);

}  // namespace MdLib
