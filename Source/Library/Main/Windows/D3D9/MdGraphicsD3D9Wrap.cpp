// The wrappers of every Direct3D 9 method the back end calls, and the
// hand-over of their ASync forms to the main thread. A hand-over record is
// the queue's request head followed by the call's own arguments as a typed
// tuple, pointers at their full width; its callback unpacks the tuple into
// the very function that a direct call runs.
#include "D3D9/MdGraphicsD3D9Wrap.h"

#include <algorithm>
#include <tuple>

#include "MdGraphicsHwSupport.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"
#include "MdWindow.h"
#include "Win32Kernel.h"

namespace MdLib {

// Every wrapper shares this state: the Direct3D object and its Ex form, the device and its Ex
// form, the swap chain and the d3d9.dll module. The release functions below null these pointers,
// and the wrappers read them through D3D() and Device() on each call, so every call sees whatever
// is current at that moment.
D3D9InterfaceState D3D9Interfaces{};
// While FailTextureLocks is above 0, each call of TextureLockRectNow uses up one count and fails
// instead of locking. Once it reaches 0, locks go to the texture again.
D3D9WrapFaults D3D9WrapFaultSeam{};

namespace {

// There is no null check, so the Direct3D object must be created before any Direct3D-object
// wrapper is called. FitMultiSampleSettingsD3D9 is the only caller that tests it first.
IDirect3D9* D3D() { return D3D9Interfaces.Direct3D9; }
// There is no null check here either. IsDirect3DDevice9Lost is the only device path that tests the
// pointer before calling through it.
IDirect3DDevice9* Device() { return D3D9Interfaces.Device; }

// The methods that have no plain wrapper: their ASync form with async 0 is
// the direct call.
HRESULT CreateIndexBufferNow(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                             HANDLE* shared) {
  return Device()->CreateIndexBuffer(length, usage, format, pool, buffer, shared);
}
// These helpers live in the anonymous namespace. Outside this file, only their ASync forms and the
// main-thread sides reach them.
HRESULT CreateVertexBufferNow(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                              HANDLE* shared) {
  return Device()->CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
}
HRESULT UpdateSurfaceNow(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                         const POINT* destPoint) {
  return Device()->UpdateSurface(source, sourceRect, dest, destPoint);
}
// This calls through the cube texture itself, so it needs a live texture but not the device
// pointer.
HRESULT GetCubeMapSurfaceNow(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                             IDirect3DSurface9** surface) {
  return texture->GetCubeMapSurface(face, level, surface);
}
HRESULT CubeLockRectNow(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                        const RECT* rect, DWORD flags) {
  return texture->LockRect(face, level, locked, rect, flags);
}
HRESULT CubeUnlockRectNow(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level) {
  return texture->UnlockRect(face, level);
}
HRESULT TextureLockRectNow(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) {
  // Example: a count of 2 makes the next two locks return D3DERR_INVALIDCALL, and the third
  // reaches the texture. The locked rectangle is zeroed, so a caller that reads its pitch or bits
  // after the failure finds 0 and null rather than whatever it held before.
  if (D3D9WrapFaultSeam.FailTextureLocks > 0) {
    --D3D9WrapFaultSeam.FailTextureLocks;
    if (locked != nullptr) *locked = D3DLOCKED_RECT{};
    return D3DERR_INVALIDCALL;
  }
  return texture->LockRect(level, locked, rect, flags);
}
HRESULT TextureUnlockRectNow(IDirect3DTexture9* texture, UINT level) { return texture->UnlockRect(level); }
// This returns ComObjectRelease's result unchanged. Both the direct and the handed-over path of
// ComObjectReleaseASync run it.
int ReleaseNow(IUnknown* object) { return ComObjectRelease(object); }

// One walk of the multisample check on `format` from the type asked for
// down; false when a check-only walk meets a refusal.
bool WalkMultiSample(D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE* type, DWORD* quality, DWORD* levels,
                     int checkOnly) {
  *levels = 0;
  // The type steps down one enum value per refusal. Example: asked for D3DMULTISAMPLE_4_SAMPLES on
  // an adapter that accepts only 2, it tries 4, then 3, then succeeds at 2, with levels set by
  // that check. Below 2 comes D3DMULTISAMPLE_NONMASKABLE and then NONE, where the loop stops.
  while (*type != D3DMULTISAMPLE_NONE) {
    // The check uses adapter 0 and the hardware device type. On success it writes the number of
    // quality levels for this type into levels.
    if (D3D()->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, *type, levels) == D3D_OK) return true;
    // A check-only walk never lowers the type. The first refusal leaves the type as asked and
    // reports failure.
    if (checkOnly) {
      *quality = 0;
      return false;
    }
    *type = static_cast<D3DMULTISAMPLE_TYPE>(*type - 1);
  }
  *quality = 0;
  // This is reached when the type asked for was NONE, or when a fitting walk fell all the way down
  // to it. Both cases count as success with quality 0.
  return true;
}

}  // namespace

// ---- state ------------------------------------------------------------------

int IsDirect3D9Created() { return D3D9Interfaces.Direct3D9 != nullptr ? 1 : 0; }
// This reports only whether the Ex interface was obtained. The plain object can exist without it.
int IsDirect3D9ExAvailable() { return D3D9Interfaces.Direct3D9Ex != nullptr ? 1 : 0; }
int IsDirect3DDevice9Created() { return D3D9Interfaces.Device != nullptr ? 1 : 0; }

// Having no device counts as not lost. Any result other than D3D_OK counts as lost, so a device
// that is lost and one that is only waiting for a reset both give 1.
int IsDirect3DDevice9Lost() {
  if (Device() == nullptr) return 0;
  return Device()->TestCooperativeLevel() != D3D_OK ? 1 : 0;
}

int ReleaseDirect3D9Object() {
  D3D9InterfaceState& d = D3D9Interfaces;
  if (d.Direct3D9 == nullptr) return 0;
  // The result is the reference count left after this release. Both pointers are cleared whatever
  // that count is, and Direct3D9Ex gets no Release of its own here.
  const int left = static_cast<int>(d.Direct3D9->Release());
  d.Direct3D9 = nullptr;
  d.Direct3D9Ex = nullptr;
  return left;
}

int ReleaseDirect3DDevice9() {
  D3D9InterfaceState& d = D3D9Interfaces;
  // The swap chain is released before the device it came from. DeviceEx is cleared without a
  // Release of its own. The function always returns 0, even when nothing was held.
  if (d.SwapChain != nullptr) {
    d.SwapChain->Release();
    d.SwapChain = nullptr;
  }
  if (d.Device != nullptr) {
    AddLogTextUTF16(u"Direct3DDevice9 の解放 2\n");
    d.Device->Release();
    d.Device = nullptr;
    d.DeviceEx = nullptr;
  }
  return 0;
}

int LoadD3D9Library() {
  // The module is loaded at most once. A second call while it is held does not raise its load
  // count.
  if (D3D9Interfaces.Module != nullptr) return 0;
  D3D9Interfaces.Module = LoadLibraryW(u"d3d9.dll");
  // On failure Module stays null, so a later call tries the load again.
  return D3D9Interfaces.Module != nullptr ? 0 : -1;
}

int FreeD3D9Library() {
  // Direct3D objects made from this module must be released before it is freed, so
  // ReleaseDirect3DDevice9 and ReleaseDirect3D9Object belong before this call. Clearing Module
  // lets LoadD3D9Library load it again.
  if (D3D9Interfaces.Module == nullptr) return 0;
  AddLogTextUTF16(u"d3d9.dll の解放 1\n");
  FreeLibrary(D3D9Interfaces.Module);
  D3D9Interfaces.Module = nullptr;
  return 0;
}

int FitMultiSampleSettingsD3D9(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int checkOnly) {
  // Without a Direct3D object the setting falls back to no multisampling. A check-only call
  // reports that as -1; a fitting call reports it as success.
  if (D3D() == nullptr) {
    *type = D3DMULTISAMPLE_NONE;
    *quality = 0;
    return checkOnly ? -1 : 0;
  }
  // The multisample check takes a windowed flag, so its answer follows the current mode. Windowed
  // mode, or effective resolution mode 0, is checked as windowed.
  const BOOL windowed = IsWindowedMode() || GetEffectiveResolutionMode() == 0 ? TRUE : FALSE;
  DWORD colourLevels = 0;
  DWORD depthLevels = 0;
  // The colour format's walk runs first and may lower the type. The D16 depth walk then starts
  // from that lowered type, so it can only lower it further. Each walk sets its own level count to
  // 0 before checking.
  if (!WalkMultiSample(format, windowed, type, quality, &colourLevels, checkOnly)) return -1;
  if (!WalkMultiSample(D3DFMT_D16, windowed, type, quality, &depthLevels, checkOnly)) return -1;
  // Both walks already set quality to 0 when they ended at NONE, so there is nothing left to
  // clamp.
  if (*type == D3DMULTISAMPLE_NONE) return 0;
  // A quality level count of 0 would wrap below 0: the smallest quality is 0.
  const DWORD levels = std::min(colourLevels, depthLevels);
  const DWORD highest = levels > 0 ? levels - 1 : 0;
  if (highest < *quality) *quality = highest;
  return 0;
}

// ---- the Direct3D object ------------------------------------------------------

HRESULT Direct3D9CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                        D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
  // Like every wrapper in this section, it passes its arguments through unchanged and returns the
  // object's HRESULT. The Direct3D object must already exist.
  return D3D()->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat, depthFormat);
}
HRESULT Direct3D9CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                   D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
  return D3D()->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, checkFormat);
}
HRESULT Direct3D9GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
  return D3D()->GetAdapterIdentifier(adapter, flags, identifier);
}
HMONITOR Direct3D9GetAdapterMonitor(UINT adapter) { return D3D()->GetAdapterMonitor(adapter); }
HRESULT Direct3D9GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  return D3D()->GetDeviceCaps(adapter, type, caps);
}

// ---- the device ---------------------------------------------------------------

HRESULT Direct3DDevice9BeginScene() { return Device()->BeginScene(); }
// The device wrappers hold no state and test nothing. Each forwards its arguments to the current
// device and returns its HRESULT, so the device must exist.
HRESULT Direct3DDevice9EndScene() { return Device()->EndScene(); }
HRESULT Direct3DDevice9Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                             DWORD stencil) {
  return Device()->Clear(count, rects, flags, colour, z, stencil);
}
HRESULT Direct3DDevice9ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
  return Device()->ColorFill(surface, rect, colour);
}
// One edge length serves all six faces and every level's size is derived from it.
HRESULT Direct3DDevice9CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DCubeTexture9** texture, HANDLE* shared) {
  return Device()->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}
HRESULT Direct3DDevice9CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                 IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
}
HRESULT Direct3DDevice9CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                   IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}
HRESULT Direct3DDevice9CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                          IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
}
HRESULT Direct3DDevice9CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) {
  return Device()->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}
HRESULT Direct3DDevice9CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                           D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                           HANDLE* shared) {
  return Device()->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, shared);
}
// The vertices are read from the caller's memory during the call, so they only need to live until
// it returns.
HRESULT Direct3DDevice9DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                       UINT stride) {
  return Device()->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}
// The surface comes back with a reference added, and the caller must release it.
HRESULT Direct3DDevice9GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                     IDirect3DSurface9** surface) {
  return Device()->GetBackBuffer(swapChain, index, type, surface);
}
HRESULT Direct3DDevice9GetDepthStencilSurface(IDirect3DSurface9** surface) {
  return Device()->GetDepthStencilSurface(surface);
}
HRESULT Direct3DDevice9GetDeviceCaps(D3DCAPS9* caps) { return Device()->GetDeviceCaps(caps); }
// This copies a render target into dest, which is expected to be a system-memory surface of the
// same size and format.
HRESULT Direct3DDevice9GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  return Device()->GetRenderTargetData(renderTarget, dest);
}
HRESULT Direct3DDevice9SetDepthStencilSurface(IDirect3DSurface9* surface) {
  return Device()->SetDepthStencilSurface(surface);
}
HRESULT Direct3DDevice9SetDialogBoxMode(BOOL enable) { return Device()->SetDialogBoxMode(enable); }
HRESULT Direct3DDevice9SetFVF(DWORD fvf) { return Device()->SetFVF(fvf); }
HRESULT Direct3DDevice9CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader) {
  return Device()->CreateVertexShader(byteCode, shader);
}
HRESULT Direct3DDevice9CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader) {
  return Device()->CreatePixelShader(byteCode, shader);
}
HRESULT Direct3DDevice9SetVertexShader(IDirect3DVertexShader9* shader) { return Device()->SetVertexShader(shader); }
HRESULT Direct3DDevice9SetPixelShader(IDirect3DPixelShader9* shader) { return Device()->SetPixelShader(shader); }
HRESULT Direct3DDevice9SetVertexShaderConstantF(UINT start, const float* values, UINT count) {
  return Device()->SetVertexShaderConstantF(start, values, count);
}
HRESULT Direct3DDevice9SetVertexShaderConstantI(UINT start, const int* values, UINT count) {
  return Device()->SetVertexShaderConstantI(start, values, count);
}
HRESULT Direct3DDevice9SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count) {
  return Device()->SetVertexShaderConstantB(start, values, count);
}
HRESULT Direct3DDevice9SetPixelShaderConstantF(UINT start, const float* values, UINT count) {
  return Device()->SetPixelShaderConstantF(start, values, count);
}
HRESULT Direct3DDevice9SetPixelShaderConstantI(UINT start, const int* values, UINT count) {
  return Device()->SetPixelShaderConstantI(start, values, count);
}
HRESULT Direct3DDevice9SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count) {
  return Device()->SetPixelShaderConstantB(start, values, count);
}
HRESULT Direct3DDevice9CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                               IDirect3DVertexDeclaration9** declaration) {
  return Device()->CreateVertexDeclaration(elements, declaration);
}
HRESULT Direct3DDevice9SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  return Device()->SetVertexDeclaration(declaration);
}
HRESULT Direct3DDevice9SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  return Device()->SetStreamSource(stream, buffer, offset, stride);
}
HRESULT Direct3DDevice9SetIndices(IDirect3DIndexBuffer9* indices) { return Device()->SetIndices(indices); }
HRESULT Direct3DDevice9DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex,
                                            UINT vertexCount, UINT startIndex, UINT primitiveCount) {
  return Device()->DrawIndexedPrimitive(type, baseVertexIndex, minIndex, vertexCount, startIndex, primitiveCount);
}
HRESULT Direct3DDevice9DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                              UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                              const void* vertices, UINT stride) {
  return Device()->DrawIndexedPrimitiveUP(type, minVertexIndex, vertexCount, primitiveCount, indices, indexFormat,
                                          vertices, stride);
}
HRESULT Direct3DDevice9SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return Device()->SetTextureStageState(stage, type, value);
}
HRESULT Direct3DDevice9SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  return Device()->SetTransform(state, matrix);
}
HRESULT Direct3DDevice9SetLight(DWORD index, const D3DLIGHT9* light) { return Device()->SetLight(index, light); }
HRESULT Direct3DDevice9LightEnable(DWORD index, BOOL enable) { return Device()->LightEnable(index, enable); }
HRESULT Direct3DDevice9SetMaterial(const D3DMATERIAL9* material) { return Device()->SetMaterial(material); }
HRESULT Direct3DDevice9GetMaterial(D3DMATERIAL9* material) { return Device()->GetMaterial(material); }
HRESULT Direct3DDevice9SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  return Device()->SetRenderState(state, value);
}
HRESULT Direct3DDevice9SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  return Device()->SetRenderTarget(index, surface);
}
HRESULT Direct3DDevice9SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return Device()->SetSamplerState(sampler, type, value);
}
HRESULT Direct3DDevice9SetScissorRect(const RECT* rect) { return Device()->SetScissorRect(rect); }
HRESULT Direct3DDevice9SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  return Device()->SetTexture(stage, texture);
}
HRESULT Direct3DDevice9SetViewport(const D3DVIEWPORT9* viewport) { return Device()->SetViewport(viewport); }
HRESULT Direct3DDevice9StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                   const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  return Device()->StretchRect(source, sourceRect, dest, destRect, filter);
}
// This copies a system-memory texture into a default-pool one. Tile uploads that write a staging
// texture rely on it to reach textures the CPU cannot lock.
HRESULT Direct3DDevice9UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  return Device()->UpdateTexture(source, dest);
}

// ---- other objects ------------------------------------------------------------

HRESULT Direct3DTexture9GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface) {
  // The level's surface here, like the cube face's surface from GetCubeMapSurfaceNow, comes back
  // with a reference added that the caller releases.
  return texture->GetSurfaceLevel(level, surface);
}
// Each lock in this section must be paired with its unlock on the same object before the device
// uses that object again.
HRESULT Direct3DSurface9LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  return surface->LockRect(locked, rect, flags);
}
HRESULT Direct3DSurface9UnlockRect(IDirect3DSurface9* surface) { return surface->UnlockRect(); }
HRESULT Direct3DSurface9GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc) { return surface->GetDesc(desc); }
HRESULT Direct3DVertexBuffer9Lock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
  return buffer->Lock(offset, size, data, flags);
}
HRESULT Direct3DVertexBuffer9Unlock(IDirect3DVertexBuffer9* buffer) { return buffer->Unlock(); }
HRESULT Direct3DIndexBuffer9Lock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
  return buffer->Lock(offset, size, data, flags);
}
HRESULT Direct3DIndexBuffer9Unlock(IDirect3DIndexBuffer9* buffer) { return buffer->Unlock(); }

// ---- main-thread sides ----------------------------------------------------------

namespace {
// The macro defines name##OnMainThread, which runs `direct` through HandOver. The two names may
// differ: the index-buffer side runs CreateIndexBufferNow, because that method has no plain
// wrapper.
#define MD_D3D9_MAIN_THREAD_SIDE(name, direct) \
  int name##OnMainThread(MainThreadRequest* request) { return HandOver<direct>::Run(request); }
// Each side's function must be the one named in the matching ASync form's HandOver argument,
// because Run reads the record back as that function's argument tuple. Naming a different function
// would read the arguments with a different layout.
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9ColorFill, Direct3DDevice9ColorFill)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreateCubeTexture, Direct3DDevice9CreateCubeTexture)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreateDepthStencilSurface, Direct3DDevice9CreateDepthStencilSurface)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreateIndexBuffer, CreateIndexBufferNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreatePixelShader, Direct3DDevice9CreatePixelShader)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreateVertexShader, Direct3DDevice9CreateVertexShader)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreateOffscreenPlainSurface, Direct3DDevice9CreateOffscreenPlainSurface)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreateRenderTarget, Direct3DDevice9CreateRenderTarget)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9CreateVertexBuffer, CreateVertexBufferNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9UpdateSurface, UpdateSurfaceNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DDevice9UpdateTexture, Direct3DDevice9UpdateTexture)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DCubeTexture9GetCubeMapSurface, GetCubeMapSurfaceNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DCubeTexture9LockRect, CubeLockRectNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DCubeTexture9UnlockRect, CubeUnlockRectNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DTexture9GetSurfaceLevel, Direct3DTexture9GetSurfaceLevel)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DTexture9LockRect, TextureLockRectNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DTexture9UnlockRect, TextureUnlockRectNow)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DSurface9LockRect, Direct3DSurface9LockRect)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DSurface9UnlockRect, Direct3DSurface9UnlockRect)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DVertexBuffer9Lock, Direct3DVertexBuffer9Lock)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DVertexBuffer9Unlock, Direct3DVertexBuffer9Unlock)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DIndexBuffer9Lock, Direct3DIndexBuffer9Lock)
MD_D3D9_MAIN_THREAD_SIDE(Direct3DIndexBuffer9Unlock, Direct3DIndexBuffer9Unlock)
MD_D3D9_MAIN_THREAD_SIDE(ComObjectRelease, ReleaseNow)
MD_D3D9_MAIN_THREAD_SIDE(FitMultiSampleSettingsD3D9, FitMultiSampleSettingsD3D9)
#undef MD_D3D9_MAIN_THREAD_SIDE
}  // namespace

// This side is written out instead of going through the macro, and sits outside the anonymous
// namespace, so it alone can be named from other files.
int Direct3DDevice9CreateTextureOnMainThread(MainThreadRequest* request) {
  return HandOver<Direct3DDevice9CreateTexture>::Run(request);
}

// ---- main-thread variants -------------------------------------------------------

HRESULT Direct3DDevice9ColorFillASync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int async) {
  // Every ASync form below has this shape: HandOver names the direct function, the second argument
  // names its main-thread side, and the call's arguments follow in the direct function's order.
  return HandOver<Direct3DDevice9ColorFill>::Request(async, Direct3DDevice9ColorFillOnMainThread, surface, rect,
                                                     colour);
}
HRESULT Direct3DDevice9CreateCubeTextureASync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, IDirect3DCubeTexture9** texture, HANDLE* shared,
                                              int async) {
  // The texture pointer is an out parameter, filled by the creation on whichever thread runs it.
  return HandOver<Direct3DDevice9CreateCubeTexture>::Request(async, Direct3DDevice9CreateCubeTextureOnMainThread,
                                                             edge, levels, usage, format, pool, texture, shared);
}
HRESULT Direct3DDevice9CreateDepthStencilSurfaceASync(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                      IDirect3DSurface9** surface, HANDLE* shared, int async) {
  return HandOver<Direct3DDevice9CreateDepthStencilSurface>::Request(
      async, Direct3DDevice9CreateDepthStencilSurfaceOnMainThread, width, height, format, multiSample, quality,
      discard, surface, shared);
}
HRESULT Direct3DDevice9CreateIndexBufferASync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** buffer, HANDLE* shared, int async) {
  // This names CreateIndexBufferNow, the same function as its main-thread side, so both paths run
  // one body.
  return HandOver<CreateIndexBufferNow>::Request(async, Direct3DDevice9CreateIndexBufferOnMainThread, length, usage,
                                                 format, pool, buffer, shared);
}
HRESULT Direct3DDevice9CreateOffscreenPlainSurfaceASync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** surface, HANDLE* shared, int async) {
  return HandOver<Direct3DDevice9CreateOffscreenPlainSurface>::Request(
      async, Direct3DDevice9CreateOffscreenPlainSurfaceOnMainThread, width, height, format, pool, surface, shared);
}
HRESULT Direct3DDevice9CreatePixelShaderASync(const DWORD* byteCode, IDirect3DPixelShader9** shader, int async) {
  // The tuple carries only the byte-code pointer, so the code it points at must stay valid until
  // the creation has run.
  return HandOver<Direct3DDevice9CreatePixelShader>::Request(async, Direct3DDevice9CreatePixelShaderOnMainThread,
                                                             byteCode, shader);
}
HRESULT Direct3DDevice9CreateVertexShaderASync(const DWORD* byteCode, IDirect3DVertexShader9** shader, int async) {
  return HandOver<Direct3DDevice9CreateVertexShader>::Request(async, Direct3DDevice9CreateVertexShaderOnMainThread,
                                                              byteCode, shader);
}
HRESULT Direct3DDevice9CreateRenderTargetASync(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                               IDirect3DSurface9** surface, HANDLE* shared, int async) {
  return HandOver<Direct3DDevice9CreateRenderTarget>::Request(async, Direct3DDevice9CreateRenderTargetOnMainThread,
                                                              width, height, format, multiSample, quality, lockable,
                                                              surface, shared);
}
HRESULT Direct3DDevice9CreateTextureASync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared, int async) {
  return HandOver<Direct3DDevice9CreateTexture>::Request(async, Direct3DDevice9CreateTextureOnMainThread, width,
                                                         height, levels, usage, format, pool, texture, shared);
}
HRESULT Direct3DDevice9CreateVertexBufferASync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** buffer, HANDLE* shared, int async) {
  return HandOver<CreateVertexBufferNow>::Request(async, Direct3DDevice9CreateVertexBufferOnMainThread, length, usage,
                                                  fvf, pool, buffer, shared);
}
HRESULT Direct3DDevice9UpdateSurfaceASync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                          const POINT* destPoint, int async) {
  return HandOver<UpdateSurfaceNow>::Request(async, Direct3DDevice9UpdateSurfaceOnMainThread, source, sourceRect,
                                             dest, destPoint);
}
HRESULT Direct3DDevice9UpdateTextureASync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int async) {
  return HandOver<Direct3DDevice9UpdateTexture>::Request(async, Direct3DDevice9UpdateTextureOnMainThread, source,
                                                         dest);
}
HRESULT Direct3DCubeTexture9GetCubeMapSurfaceASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face,
                                                   UINT level, IDirect3DSurface9** surface, int async) {
  return HandOver<GetCubeMapSurfaceNow>::Request(async, Direct3DCubeTexture9GetCubeMapSurfaceOnMainThread, texture,
                                                 face, level, surface);
}
HRESULT Direct3DCubeTexture9LockRectASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                          D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async) {
  // The locked rectangle is written through its pointer by the thread that runs the lock. The bits
  // it describes stay locked until the matching Direct3DCubeTexture9UnlockRectASync runs.
  return HandOver<CubeLockRectNow>::Request(async, Direct3DCubeTexture9LockRectOnMainThread, texture, face, level,
                                            locked, rect, flags);
}
HRESULT Direct3DCubeTexture9UnlockRectASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                            int async) {
  return HandOver<CubeUnlockRectNow>::Request(async, Direct3DCubeTexture9UnlockRectOnMainThread, texture, face,
                                              level);
}
HRESULT Direct3DTexture9GetSurfaceLevelASync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface,
                                             int async) {
  return HandOver<Direct3DTexture9GetSurfaceLevel>::Request(async, Direct3DTexture9GetSurfaceLevelOnMainThread,
                                                            texture, level, surface);
}
HRESULT Direct3DTexture9LockRectASync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked,
                                      const RECT* rect, DWORD flags, int async) {
  // Both the direct and the handed-over path run TextureLockRectNow, so the lock-failure count
  // applies to both.
  return HandOver<TextureLockRectNow>::Request(async, Direct3DTexture9LockRectOnMainThread, texture, level, locked,
                                               rect, flags);
}
HRESULT Direct3DTexture9UnlockRectASync(IDirect3DTexture9* texture, UINT level, int async) {
  return HandOver<TextureUnlockRectNow>::Request(async, Direct3DTexture9UnlockRectOnMainThread, texture, level);
}
HRESULT Direct3DSurface9LockRectASync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                      DWORD flags, int async) {
  return HandOver<Direct3DSurface9LockRect>::Request(async, Direct3DSurface9LockRectOnMainThread, surface, locked,
                                                     rect, flags);
}
HRESULT Direct3DSurface9UnlockRectASync(IDirect3DSurface9* surface, int async) {
  return HandOver<Direct3DSurface9UnlockRect>::Request(async, Direct3DSurface9UnlockRectOnMainThread, surface);
}
HRESULT Direct3DVertexBuffer9LockASync(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data,
                                       DWORD flags, int async) {
  return HandOver<Direct3DVertexBuffer9Lock>::Request(async, Direct3DVertexBuffer9LockOnMainThread, buffer, offset,
                                                      size, data, flags);
}
HRESULT Direct3DVertexBuffer9UnlockASync(IDirect3DVertexBuffer9* buffer, int async) {
  return HandOver<Direct3DVertexBuffer9Unlock>::Request(async, Direct3DVertexBuffer9UnlockOnMainThread, buffer);
}
HRESULT Direct3DIndexBuffer9LockASync(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data,
                                      DWORD flags, int async) {
  return HandOver<Direct3DIndexBuffer9Lock>::Request(async, Direct3DIndexBuffer9LockOnMainThread, buffer, offset,
                                                     size, data, flags);
}
HRESULT Direct3DIndexBuffer9UnlockASync(IDirect3DIndexBuffer9* buffer, int async) {
  return HandOver<Direct3DIndexBuffer9Unlock>::Request(async, Direct3DIndexBuffer9UnlockOnMainThread, buffer);
}
// This returns int rather than HRESULT, because the result is ComObjectRelease's.
int ComObjectReleaseASync(IUnknown* object, int async) {
  return HandOver<ReleaseNow>::Request(async, ComObjectReleaseOnMainThread, object);
}
// type and quality are in-out: they carry the asked-for values into the check and come back
// possibly lowered.
int FitMultiSampleSettingsD3D9ASync(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int checkOnly,
                                    int async) {
  return HandOver<FitMultiSampleSettingsD3D9>::Request(async, FitMultiSampleSettingsD3D9OnMainThread, format, type,
                                                       quality, checkOnly);
}

}  // namespace MdLib
