// The Direct3D 9 device: creation of its swap chain and implicit surfaces,
// resource creation, the transfers between pools and surfaces (UpdateSurface,
// UpdateTexture, GetRenderTargetData, StretchRect, ColorFill), Clear, render
// targets and the viewport, scenes, the scripted device loss, and the census
// of live devices that tests read. Transfers between GL images are
// framebuffer blits; YUV sources turn into RGB on the way (BT.601, limited
// range).
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "D3D9Objects.h"
#include "GlCore.h"
#include "SdlVideo.h"
#include "Win32Kernel.h"
#include "Win32User.h"

namespace Platform::D3D9 {

void SendVolumeLevel(IDirect3DBaseTexture9* texture, unsigned level);

namespace {

// Presents counted for the profile's scripted loss, from the last
// SetGraphicsOptions.
struct LossScript {
  // Starts at ~0u with no presents; the first PresentLosesDevice call under a different options
  // generation zeroes the count, and each later change of generation does so again.
  unsigned generation = ~0u;
  // One count for the whole process: every device's presents go into this single static.
  unsigned presents = 0;
};

LossScript& Losses() {
  // Allocated once and never deleted, so no destructor runs for it at process exit.
  static LossScript* script = new LossScript;
  return *script;
}

// The devices alive in the process, and what the latest one made met: a
// device the caller has let go stays alive while its own objects hold it, so
// the default-pool objects they count are the ones a restore forgot.
struct DeviceCensus {
  // Guards every field below; the constructor, the destructor, CountAsMade and the two census
  // readers all take it.
  std::mutex lock;
  // Plain pointers, added by the constructor and removed by the destructor; they hold no
  // reference.
  std::vector<const Device*> alive;
  unsigned made = 0;
  // The sum of heldByDefaultPool_ over the live devices other than the newest, taken in that
  // device's CountAsMade.
  unsigned defaultPoolAtLastMade = 0;
};

DeviceCensus& Census() {
  static DeviceCensus* census = new DeviceCensus;
  return *census;
}

bool IsYuv(const FormatInfo& format) {
  return format.kind == FormatKind::kYuvPacked || format.kind == FormatKind::kYuvPlanar;
}

bool InsideSurface(const RECT& rect, const D3DSURFACE_DESC& desc) {
  // Right and bottom are exclusive and may equal the width and height; an empty rectangle such as
  // {0,0,0,10} is refused.
  return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
         static_cast<UINT>(rect.right) <= desc.Width && static_cast<UINT>(rect.bottom) <= desc.Height;
}

RECT Whole(const D3DSURFACE_DESC& desc) {
  return RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// A level-0 rectangle on a smaller level: halved `shift` times, rounded
// outwards, and widened to whole blocks for compressed formats.
RECT ScaleRect(const RECT& rect, unsigned shift, const FormatInfo& format, unsigned width, unsigned height) {
  // Example: {5,3,13,10} at shift 2 (step 4) becomes {1,0,4,3}: left and top round down, right and
  // bottom round up.
  const LONG step = 1L << shift;
  RECT scaled{rect.left >> shift, rect.top >> shift, (rect.right + step - 1) >> shift,
              (rect.bottom + step - 1) >> shift};
  // Compressed images move in 4×4 blocks, so {1,0,4,3} widens to {0,0,4,4}.
  if (format.kind == FormatKind::kCompressed) {
    scaled.left &= ~3L;
    scaled.top &= ~3L;
    scaled.right = (scaled.right + 3) & ~3L;
    scaled.bottom = (scaled.bottom + 3) & ~3L;
  }
  // Keeps at least one pixel, then clamps to the level, so on a 2×2 level {0,0,4,4} ends as
  // {0,0,2,2}.
  scaled.right = std::min<LONG>(std::max(scaled.right, scaled.left + 1), static_cast<LONG>(width));
  scaled.bottom = std::min<LONG>(std::max(scaled.bottom, scaled.top + 1), static_cast<LONG>(height));
  return scaled;
}

// The colour a clear or fill writes, as GL's clear colour: red, green, blue,
// alpha of the D3DCOLOR; an alpha-only format keeps its alpha in GL's red.
void ClearColourOf(D3DCOLOR colour, const FormatInfo* format, float out[4]) {
  // Example: 0x80FF0000 gives a 0.502, r 1, g 0, b 0, so out is {1,0,0,0.502} for most formats.
  const float a = static_cast<float>((colour >> 24) & 0xFF) / 255.0f;
  const float r = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  const float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>(colour & 0xFF) / 255.0f;
  // For A8 the same colour gives {0.502,0,0,1}: only the alpha byte is kept, in the red channel.
  if (format != nullptr && format->format == D3DFMT_A8) {
    out[0] = a;
    out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

}  // namespace

// Null for any IDirect3DDevice9 that is not this layer's Device, since dynamic_cast fails there.
Device* DeviceOf(IDirect3DDevice9* device) { return dynamic_cast<Device*>(device); }

Device::Device(IDirect3D9* parent, bool ex, UINT adapter, HWND focus, DWORD behaviour)
    : parent_(parent), ex_(ex), adapter_(adapter), focus_(focus), behaviour_(behaviour) {
  parent_->AddRef();
  // Every sampler starts at wrap addressing, point magnification and minification, no mip
  // filtering and anisotropy 1; all other states are zero.
  for (auto& sampler : samplers_) {
    sampler.fill(0);
    sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
  }
  // Registered from construction on, so CountAsMade of any later device counts this one's
  // default-pool objects.
  DeviceCensus& census = Census();
  const std::lock_guard<std::mutex> hold(census.lock);
  census.alive.push_back(this);
}

// Example: a device the caller has released but two default-pool textures still hold stays in the
// census; when the next device runs this, defaultPoolAtLastMade becomes 2.
void Device::CountAsMade() const {
  DeviceCensus& census = Census();
  const std::lock_guard<std::mutex> hold(census.lock);
  unsigned defaultPool = 0;
  for (const Device* device : census.alive) {
    // The device being counted is skipped, so only objects left on earlier devices are summed.
    if (device != this) defaultPool += device->heldByDefaultPool_;
  }
  ++census.made;
  census.defaultPoolAtLastMade = defaultPool;
}

// Objects that are not Bindable, null among them, are ignored; Unbind does the same.
void Device::Bind(IUnknown* object) {
  if (auto* bindable = dynamic_cast<Bindable*>(object)) bindable->BindRef();
}

void Device::Unbind(IUnknown* object) {
  if (auto* bindable = dynamic_cast<Bindable*>(object)) bindable->BindRelease();
}

Device::~Device() {
  {
    DeviceCensus& census = Census();
    const std::lock_guard<std::mutex> hold(census.lock);
    // The constructor always added `this`, so find succeeds here.
    census.alive.erase(std::find(census.alive.begin(), census.alive.end(), this));
  }
  // Slots are dropped through Unbind so each surface or texture loses the bind reference that the
  // setters took.
  for (IDirect3DBaseTexture9*& texture : textures_) {
    Unbind(texture);
    texture = nullptr;
  }
  for (IDirect3DSurface9*& target : targets_) {
    Unbind(target);
    target = nullptr;
  }
  Unbind(depth_);
  depth_ = nullptr;
  // The programmable and fixed-function state are released before the swap chain and the auto
  // depth surface are deleted.
  ReleaseProgrammable();
  ReleaseFixed();
  delete swapChain_;
  delete autoDepth_;
  // GL names can only be deleted on the video thread with GL running; TouchedGl then marks the
  // bindings as no longer known.
  if (OnVideoThread() && Platform::Gl::IsStarted()) {
    const GLuint framebuffers[] = {readFramebuffer_, drawFramebuffer_, targetFramebuffer_};
    for (GLuint framebuffer : framebuffers) {
      if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    }
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
    if (vertexBuffer_ != 0) glDeleteBuffers(1, &vertexBuffer_);
    if (scratchTexture_ != 0) glDeleteTextures(1, &scratchTexture_);
    TouchedGl();
  } else if (scratchTexture_ != 0) {
    // Off that thread only the scratch texture is handed on, to DeleteTextureLater.
    DeleteTextureLater(scratchTexture_);
  }
  // The parent interface was AddRef'd in the constructor and is released last.
  parent_->Release();
}

HRESULT Device::Start(D3DPRESENT_PARAMETERS* parameters) {
  // Works on a copy; the caller's parameters are written back, with the defaults filled in, only
  // when every step succeeded.
  D3DPRESENT_PARAMETERS chosen = *parameters;
  // The device window wins; the focus window is the fallback, and with neither there is nothing to
  // present to.
  const HWND window = chosen.hDeviceWindow != nullptr ? chosen.hDeviceWindow : focus_;
  if (window == nullptr) return D3DERR_INVALIDCALL;
  if (chosen.SwapEffect < D3DSWAPEFFECT_DISCARD || chosen.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  // A count of 0 means one back buffer; the copy effect takes exactly one, and no chain more than
  // three.
  if (chosen.BackBufferCount == 0) chosen.BackBufferCount = 1;
  if (chosen.BackBufferCount > 3 || (chosen.SwapEffect == D3DSWAPEFFECT_COPY && chosen.BackBufferCount != 1)) {
    return D3DERR_INVALIDCALL;
  }
  // Multisampling fails differently by swap effect: NOTAVAILABLE with discard, INVALIDCALL with
  // the others.
  if (chosen.MultiSampleType != D3DMULTISAMPLE_NONE) {
    // Direct3D 9 takes multisampling with the discard effect only; the
    // layer's back buffers have none.
    return chosen.SwapEffect == D3DSWAPEFFECT_DISCARD ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
  }
  D3DDISPLAYMODE display{};
  CurrentDisplayMode(adapter_, &display);
  // A windowed chain takes the display's format when it names none, and the client area's size for
  // a zero width or height.
  if (chosen.Windowed) {
    if (chosen.BackBufferFormat == D3DFMT_UNKNOWN) chosen.BackBufferFormat = display.Format;
    if (chosen.BackBufferWidth == 0 || chosen.BackBufferHeight == 0) {
      RECT client{};
      GetClientRect(window, &client);
      // At least 1, so a window whose client area is zero wide still yields a 1-pixel back buffer.
      if (chosen.BackBufferWidth == 0) chosen.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
      if (chosen.BackBufferHeight == 0) chosen.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
    }
    const D3DFORMAT format = chosen.BackBufferFormat;
    // Besides the display formats, a windowed back buffer may be A8R8G8B8, A1R5G5B5 or
    // A2R10G10B10.
    if (!IsDisplayFormat(format) && format != D3DFMT_A8R8G8B8 && format != D3DFMT_A1R5G5B5 &&
        format != D3DFMT_A2R10G10B10) {
      return D3DERR_INVALIDCALL;
    }
  } else {
    // Full screen needs a display format and an explicit non-zero size.
    if (!IsDisplayFormat(chosen.BackBufferFormat) || chosen.BackBufferWidth == 0 || chosen.BackBufferHeight == 0) {
      return D3DERR_INVALIDCALL;
    }
  }
  // A back-buffer format that cannot be rendered to is NOTAVAILABLE; an unusable depth format is
  // INVALIDCALL.
  if (CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, chosen.BackBufferFormat) != D3D_OK) {
    return D3DERR_NOTAVAILABLE;
  }
  if (chosen.EnableAutoDepthStencil &&
      CheckFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, chosen.AutoDepthStencilFormat) != D3D_OK) {
    return D3DERR_INVALIDCALL;
  }
  // The chain is kept in swapChain_ even when Start fails, and the destructor deletes it along
  // with any auto depth surface.
  swapChain_ = new SwapChain(this, chosen, window);
  const HRESULT started = swapChain_->Start();
  if (started != D3D_OK) return started;
  if (chosen.EnableAutoDepthStencil) {
    D3DSURFACE_DESC desc{};
    desc.Format = chosen.AutoDepthStencilFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Width = chosen.BackBufferWidth;
    desc.Height = chosen.BackBufferHeight;
    // The auto depth surface has the back buffer's size, is owned by the device and is not
    // lockable.
    autoDepth_ = new Surface(this, this, FindFormat(desc.Format), desc, false);
    if (!autoDepth_->Make()) return D3DERR_OUTOFVIDEOMEMORY;
    depth_ = autoDepth_;
  }
  // Render target 0 is the back buffer, and the viewport and scissor cover it whole, just as
  // SetRenderTarget(0) would set them.
  targets_[0] = swapChain_->backBuffer();
  viewport_ = D3DVIEWPORT9{0, 0, chosen.BackBufferWidth, chosen.BackBufferHeight, 0.0f, 1.0f};
  scissor_ = RECT{0, 0, static_cast<LONG>(chosen.BackBufferWidth), static_cast<LONG>(chosen.BackBufferHeight)};
  // Depth testing starts on exactly when an auto depth surface exists.
  states_.values[D3DRS_ZENABLE] = chosen.EnableAutoDepthStencil ? 1 : 0;
  *parameters = chosen;
  return D3D_OK;
}

HRESULT Device::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // IDirect3DDevice9Ex is answered only by devices created as Ex; each answer is the same pointer.
  if (iid == IID_IUnknown || iid == IID_IDirect3DDevice9 || (ex_ && iid == IID_IDirect3DDevice9Ex)) {
    AddRef();
    *object = static_cast<IDirect3DDevice9Ex*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::Release() {
  // Unlike AddRef, this can end with references that only the device's own objects hold.
  const ULONG left = --refs_;
  if (left == 0) {
    delete this;
    return 0;
  }
  const ULONG defaultPool = heldByDefaultPool_;
  // Example: the device has 3 references, two of them from objects (one in the default pool); the
  // caller's release leaves 2 == heldByObjects_, so the message reports 1 default-pool object.
  if (left == heldByObjects_ && defaultPool > 0) {
    char text[128];
    std::snprintf(text, sizeof(text),
                  "Direct3D 9: device released while %lu default-pool object%s still live; it goes with them\n",
                  static_cast<unsigned long>(defaultPool), defaultPool == 1 ? "" : "s");
    OutputDebugStringA(text);
  }
  return left;
}

// Each object keeps one reference on the device, counted apart so Release can tell the caller's
// references from the objects'.
void Device::HeldBy(D3DPOOL pool) {
  ++refs_;
  ++heldByObjects_;
  if (pool == D3DPOOL_DEFAULT) ++heldByDefaultPool_;
}

// Undoes HeldBy with the same pool; the last object letting go may delete the device.
void Device::LetGoBy(D3DPOOL pool) {
  if (pool == D3DPOOL_DEFAULT) --heldByDefaultPool_;
  --heldByObjects_;
  if (--refs_ == 0) delete this;
}

// Counts every present against the profile's script; once lost, a device stays lost and adds
// nothing to the count.
bool Device::PresentLosesDevice() {
  if (lost_) return true;
  LossScript& script = Losses();
  const unsigned generation = GraphicsOptionsGeneration();
  if (script.generation != generation) script = LossScript{generation, 0};
  ++script.presents;
  const Direct3D9Profile profile = GetGraphicsOptions().direct3D9;
  // Example: with loseAtPresent 5, the fifth present loses the device and returns true; with
  // loseAfterPresent 5, it returns false and shows its frame, and the next present finds lost_
  // set.
  const bool at = profile.loseAtPresent != 0 && script.presents == profile.loseAtPresent;
  const bool after = profile.loseAfterPresent != 0 && script.presents == profile.loseAfterPresent;
  if (!at && !after) return false;
  lost_ = true;
  // A lostAnswers of 0 still gives one DEVICELOST answer.
  lostAnswersLeft_ = std::max(1u, profile.lostAnswers);
  // Lost after the present: this one still shows its frame.
  return at;
}

// While lost, answers DEVICELOST lostAnswersLeft_ times and DEVICENOTRESET after that; with 2
// left: LOST, LOST, then NOTRESET.
HRESULT Device::TestCooperativeLevel() {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  if (!lost_) return D3D_OK;
  if (lostAnswersLeft_ > 0) {
    --lostAnswersLeft_;
    return D3DERR_DEVICELOST;
  }
  return D3DERR_DEVICENOTRESET;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!OnVideoThread() || caps == nullptr) return D3DERR_INVALIDCALL;
  *caps = MakeCaps(adapter_);
  return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) {
  if (!OnVideoThread() || swapChain == nullptr) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  // Only chain 0 exists; the out pointer is nulled before the index is checked.
  if (index != 0) return D3DERR_INVALIDCALL;
  swapChain_->AddRef();
  *swapChain = swapChain_;
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  if (!OnVideoThread() || surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  return swapChain_->GetBackBuffer(index, type, surface);
}

HRESULT Device::Present(const RECT* source, const RECT* dest, HWND windowOverride, const RGNDATA* dirtyRegion) {
  return swapChain_->Present(source, dest, windowOverride, dirtyRegion, 0);
}

HRESULT Device::SetDialogBoxMode(BOOL) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  // Presents copy into the window's picture, over which GDI dialogs draw as
  // they are: the mode changes nothing.
  return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared) {
  if (!OnVideoThread() || shared != nullptr) return D3DERR_INVALIDCALL;
  // GL is prepared before the object is made; the other Create methods that make GL images do the
  // same.
  PrepareGl();
  return MakeTexture(this, width, height, levels, usage, format, pool, texture);
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared) {
  if (!OnVideoThread() || shared != nullptr) return D3DERR_INVALIDCALL;
  PrepareGl();
  return MakeVolumeTexture(this, width, height, depth, levels, usage, format, pool, texture);
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE* shared) {
  if (!OnVideoThread() || shared != nullptr) return D3DERR_INVALIDCALL;
  PrepareGl();
  return MakeCubeTexture(this, edge, levels, usage, format, pool, texture);
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE* shared) {
  if (!OnVideoThread() || buffer == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // Pools above SCRATCH are refused, and Ex devices have no managed pool.
  if (length == 0 || pool > D3DPOOL_SCRATCH || (pool == D3DPOOL_MANAGED && ex_)) return D3DERR_INVALIDCALL;
  // Dynamic buffers cannot be managed; the same rule holds for index buffers.
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  const D3DVERTEXBUFFER_DESC desc{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
  *buffer = new VertexBuffer(this, desc, &IID_IDirect3DVertexBuffer9);
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
  if (!OnVideoThread() || buffer == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SCRATCH || (pool == D3DPOOL_MANAGED && ex_)) return D3DERR_INVALIDCALL;
  // Only 16- and 32-bit indices.
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  const D3DINDEXBUFFER_DESC desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
  *buffer = new IndexBuffer(this, desc, &IID_IDirect3DIndexBuffer9);
  return D3D_OK;
}

namespace {

// Makes a stand-alone surface after the checks its creator made.
HRESULT MakeSurface(Device* device, const D3DSURFACE_DESC& desc, bool lockable, IDirect3DSurface9** out) {
  // Size limits come from adapter 0's caps, whatever the device's adapter.
  const D3DCAPS9 caps = MakeCaps(0);
  if (desc.Width > caps.MaxTextureWidth || desc.Height > caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
  // A null owner makes the surface stand-alone, not a level of a texture or the device's own.
  auto* surface = new Surface(device, nullptr, FindFormat(desc.Format), desc, lockable);
  // A surface whose images could not be made is released before it ever reaches the caller.
  if (!surface->Make()) {
    surface->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = surface;
  return D3D_OK;
}

// Whether a multisample request is one the format has.
bool SamplesOffered(D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD quality) {
  // No multisampling goes only with quality 0; every request must have quality 0.
  if (type == D3DMULTISAMPLE_NONE) return quality == 0;
  if (type == D3DMULTISAMPLE_NONMASKABLE || type > D3DMULTISAMPLE_16_SAMPLES) return false;
  // Example: D3DMULTISAMPLE_4_SAMPLES is 4 and is offered when the format's maxSamples is 4 or
  // more; nonmaskable is never offered.
  return quality == 0 && static_cast<int>(type) <= SupportOf(*FindFormat(format)).maxSamples;
}

}  // namespace

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) {
  if (!OnVideoThread() || surface == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
  if (CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format) != D3D_OK) return D3DERR_INVALIDCALL;
  if (!SamplesOffered(format, multiSample, quality)) return D3DERR_INVALIDCALL;
  PrepareGl();
  const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality,
                             width, height};
  return MakeSurface(this, desc, lockable != FALSE, surface);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD quality, BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
  if (!OnVideoThread() || surface == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
  if (CheckFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) != D3D_OK) return D3DERR_INVALIDCALL;
  if (!SamplesOffered(format, multiSample, quality)) return D3DERR_INVALIDCALL;
  PrepareGl();
  const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality,
                             width, height};
  // Depth surfaces are made unlockable whatever the caller passes.
  return MakeSurface(this, desc, false, surface);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
  if (!OnVideoThread() || surface == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
  // Off-screen plain surfaces have no managed pool.
  if (pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // A profile switch makes system-memory surfaces fail as if memory ran out.
  if (pool == D3DPOOL_SYSTEMMEM && GetGraphicsOptions().direct3D9.refuseSystemMemorySurfaces) {
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr || FormatMasked(format)) return D3DERR_INVALIDCALL;
  if (info->kind == FormatKind::kDepth || info->kind == FormatKind::kDepthStencil) return D3DERR_INVALIDCALL;
  // Only default-pool surfaces need the format's support as a plain surface; system and scratch
  // surfaces take any known format.
  if (pool == D3DPOOL_DEFAULT && CheckFormat(0, D3DRTYPE_SURFACE, format) != D3D_OK) return D3DERR_INVALIDCALL;
  // Packed YUV keeps two pixels in one 4-byte pair, so the width must be even; planar chroma is
  // halved both ways, and compressed images are whole 4×4 blocks.
  if (info->kind == FormatKind::kYuvPacked && width % 2 != 0) return D3DERR_INVALIDCALL;
  if (info->kind == FormatKind::kYuvPlanar && (width % 2 != 0 || height % 2 != 0)) return D3DERR_INVALIDCALL;
  if (info->kind == FormatKind::kCompressed && (width % 4 != 0 || height % 4 != 0)) return D3DERR_INVALIDCALL;
  PrepareGl();
  const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  return MakeSurface(this, desc, true, surface);
}

unsigned Device::ReadFramebuffer() {
  // Made on first use and kept until the destructor deletes it; DrawFramebuffer works the same
  // way.
  if (readFramebuffer_ == 0) glGenFramebuffers(1, &readFramebuffer_);
  return readFramebuffer_;
}

unsigned Device::DrawFramebuffer() {
  if (drawFramebuffer_ == 0) glGenFramebuffers(1, &drawFramebuffer_);
  return drawFramebuffer_;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  Surface* from = SurfaceOf(source);
  Surface* to = SurfaceOf(dest);
  if (from == nullptr || to == nullptr || from == to || from->locked() || to->locked()) return D3DERR_INVALIDCALL;
  // Only system memory to the default pool, one format, into a colour surface without
  // multisampling.
  if (from->desc().Pool != D3DPOOL_SYSTEMMEM || to->desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (from->format() != to->format() || to->IsDepth() || to->samples() > 1) return D3DERR_INVALIDCALL;
  const RECT area = sourceRect != nullptr ? *sourceRect : Whole(from->desc());
  if (!InsideSurface(area, from->desc())) return D3DERR_INVALIDCALL;
  // Without a point, a given rectangle lands at its own corner and no rectangle at 0,0:
  // {8,4,24,20} with no point goes to {8,4,24,20}.
  const POINT at = destPoint != nullptr ? *destPoint : POINT{sourceRect != nullptr ? area.left : 0,
                                                             sourceRect != nullptr ? area.top : 0};
  const RECT target{at.x, at.y, at.x + (area.right - area.left), at.y + (area.bottom - area.top)};
  if (!InsideSurface(target, to->desc())) return D3DERR_INVALIDCALL;
  const FormatInfo& format = *from->format();
  // A compressed copy must start on block corners at both ends.
  if (format.kind == FormatKind::kCompressed &&
      (area.left % 4 != 0 || area.top % 4 != 0 || target.left % 4 != 0 || target.top % 4 != 0)) {
    return D3DERR_INVALIDCALL;
  }
  const std::size_t pitch = from->Pitch();
  // The source address: rows of blocks for compressed formats (top 8 skips 2 block rows), then
  // RowBytes of `left` for the column.
  const std::uint8_t* rows = from->Memory()->data() +
                             static_cast<std::size_t>(format.kind == FormatKind::kCompressed ? area.top / 4 : area.top) *
                                 pitch +
                             RowBytes(format, static_cast<unsigned>(area.left));
  // Default-pool surfaces outside GL take only YUV; anything else there is refused.
  if (!to->InGl()) {
    // A YUV surface of the default pool lives in memory.
    if (IsYuv(format)) {
      if (format.kind == FormatKind::kYuvPlanar) {
        // A planar image is copied whole, so any rectangle or point makes the call fail.
        if (sourceRect != nullptr || destPoint != nullptr) return D3DERR_INVALIDCALL;
        *to->Memory() = *from->Memory();
        return D3D_OK;
      }
      // Packed YUV goes row by row; the two surfaces may differ in pitch.
      const std::size_t bytes = RowBytes(format, static_cast<unsigned>(area.right - area.left));
      for (LONG row = 0; row < area.bottom - area.top; ++row) {
        std::memcpy(to->Memory()->data() + static_cast<std::size_t>(target.top + row) * to->Pitch() +
                        RowBytes(format, static_cast<unsigned>(target.left)),
                    rows + static_cast<std::size_t>(row) * pitch, bytes);
      }
      return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
  }
  PrepareGl();
  // The rectangle is written into the destination's GL image from the source rows with the
  // source's pitch.
  UploadRect(format, to->place(), target, rows, pitch);
  // A managed copy would now be stale; the default pool has none.
  return D3D_OK;
}

// Copies only what the source marked dirty, from system memory to a default-pool texture of the
// same type and format, then clears the marks.
HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  TextureStore* from = StoreOf(source);
  TextureStore* to = StoreOf(dest);
  if (from == nullptr || to == nullptr || from == to) return D3DERR_INVALIDCALL;
  if (from->pool != D3DPOOL_SYSTEMMEM || to->pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (from->type != to->type || from->format != to->format) return D3DERR_INVALIDCALL;
  // The source level of the destination's size: the source may have more
  // (larger) levels above it, not fewer below.
  unsigned skip = 0;
  // Example: a 256×256 source with 9 levels and a 64×64 destination with 7 give skip 2; a
  // destination of 8 levels would be refused, as only 7 remain.
  while (skip < from->levels &&
         (from->LevelWidth(skip) != to->width || from->LevelHeight(skip) != to->height ||
          from->LevelDepth(skip) != to->depth)) {
    ++skip;
  }
  if (skip == from->levels || from->levels - skip < to->levels) return D3DERR_INVALIDCALL;
  // A clean source sends nothing and still succeeds.
  if (!from->dirty) return D3D_OK;
  PrepareGl();
  const FormatInfo& format = *from->format;
  for (unsigned level = 0; level < to->levels; ++level) {
    const unsigned sourceLevel = skip + level;
    // Volume levels are copied whole in memory and sent by SendVolumeLevel, with no dirty
    // rectangle.
    if (to->type == D3DRTYPE_VOLUMETEXTURE) {
      to->memory[level] = from->memory[sourceLevel];
      SendVolumeLevel(dest, level);
      continue;
    }
    const unsigned width = to->LevelWidth(level);
    const unsigned height = to->LevelHeight(level);
    const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // The dirty rectangle is in level-0 coordinates, so it is scaled by the source level; the
    // destination level has the same size.
    const RECT area = from->allDirty ? whole : ScaleRect(from->dirtyRect, sourceLevel, format, width, height);
    const std::size_t pitch = RowBytes(format, width);
    for (unsigned face = 0; face < to->faces; ++face) {
      // Memory holds each face's levels in a row: face f, level l is f × levels + l.
      const std::vector<std::uint8_t>& image = from->memory[face * from->levels + sourceLevel];
      const std::uint8_t* rows =
          image.data() +
          static_cast<std::size_t>(format.kind == FormatKind::kCompressed ? area.top / 4 : area.top) * pitch +
          RowBytes(format, static_cast<unsigned>(area.left));
      UploadRect(format, to->PlaceOf(face, level), area, rows, pitch);
    }
  }
  // Every destination level and face has been sent, so the marks are reset.
  from->dirty = false;
  from->allDirty = false;
  from->dirtyRect = RECT{};
  return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  Surface* from = SurfaceOf(renderTarget);
  Surface* to = SurfaceOf(dest);
  if (from == nullptr || to == nullptr || from->locked() || to->locked()) return D3DERR_INVALIDCALL;
  // The source must be a single-sampled render target in GL; the copy is always its whole image.
  if (!from->IsRenderTarget() || !from->InGl() || from->samples() > 1) return D3DERR_INVALIDCALL;
  if (to->desc().Pool != D3DPOOL_SYSTEMMEM || to->format() != from->format()) return D3DERR_INVALIDCALL;
  if (to->desc().Width != from->desc().Width || to->desc().Height != from->desc().Height) return D3DERR_INVALIDCALL;
  PrepareGl();
  ReadImage(*from->format(), from->place(), from->desc().Width, from->desc().Height, to->Memory()->data());
  return D3D_OK;
}

// Turns the YUV rectangle into BGRA in memory, uploads it to a scratch texture of the rectangle's
// size, and blits that to the destination.
HRESULT Device::StretchYuv(Surface* source, const RECT& sourceRect, Surface* dest, const RECT& destRect,
                           D3DTEXTUREFILTERTYPE filter) {
  const unsigned width = static_cast<unsigned>(sourceRect.right - sourceRect.left);
  const unsigned height = static_cast<unsigned>(sourceRect.bottom - sourceRect.top);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 4);
  YuvRectToBgra(*source->format(), source->Memory()->data(), source->Pitch(), source->desc().Height, sourceRect,
                rgb.data());
  // The scratch texture is made once and reused; each call replaces its image.
  if (scratchTexture_ == 0) glGenTextures(1, &scratchTexture_);
  ImagePlace scratch;
  scratch.gl = scratchTexture_;
  scratch.target = scratch.bindTarget = GL_TEXTURE_2D;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, scratchTexture_);
  // With one level only, the texture is complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Other code may have left an unpack buffer or row settings bound; with them reset, glTexImage2D
  // reads `rgb` as tightly packed client rows.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
               GL_UNSIGNED_BYTE, rgb.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFramebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, DrawFramebuffer());
  // The scratch image is attached as A8R8G8B8, matching the BGRA bytes uploaded.
  const bool ready = AttachForTransfer(GL_READ_FRAMEBUFFER, *FindFormat(D3DFMT_A8R8G8B8), scratch) &&
                     AttachForTransfer(GL_DRAW_FRAMEBUFFER, *dest->format(), dest->place());
  if (ready) {
    // The blit reads from 0,0, as the scratch image holds only the source rectangle.
    glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), destRect.left, destRect.top,
                      destRect.right, destRect.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  }
  // Bindings changed whether or not the blit ran.
  TouchedGl();
  return ready ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  Surface* from = SurfaceOf(source);
  Surface* to = SurfaceOf(dest);
  if (from == nullptr || to == nullptr || from == to || from->locked() || to->locked()) return D3DERR_INVALIDCALL;
  if (from->desc().Pool != D3DPOOL_DEFAULT || to->desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // Only none, point and linear filters.
  if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  const RECT fromArea = sourceRect != nullptr ? *sourceRect : Whole(from->desc());
  const RECT toArea = destRect != nullptr ? *destRect : Whole(to->desc());
  if (!InsideSurface(fromArea, from->desc()) || !InsideSurface(toArea, to->desc())) return D3DERR_INVALIDCALL;
  // Any difference in width or height between the two rectangles is a stretch, shrinking included.
  const bool stretched = fromArea.right - fromArea.left != toArea.right - toArea.left ||
                         fromArea.bottom - fromArea.top != toArea.bottom - toArea.top;
  const FormatInfo& fromFormat = *from->format();
  const FormatInfo& toFormat = *to->format();
  // YUV is allowed only as a source; compressed formats neither way.
  if (IsYuv(toFormat) || toFormat.kind == FormatKind::kCompressed || fromFormat.kind == FormatKind::kCompressed) {
    return D3DERR_INVALIDCALL;
  }
  // A plain texture is no source, and only a render target takes a stretch
  // or a change of format.
  if (from->store() != nullptr && !from->IsRenderTarget()) return D3DERR_INVALIDCALL;
  if (to->store() != nullptr && !to->IsRenderTarget()) return D3DERR_INVALIDCALL;
  if (!to->IsRenderTarget() && !to->IsDepth() && (stretched || &fromFormat != &toFormat)) return D3DERR_INVALIDCALL;
  // A multisampled destination is refused; a multisampled source is resolved by the blit.
  if (to->samples() > 1) return D3DERR_INVALIDCALL;
  PrepareGl();
  // Depth can only be copied whole and unstretched with point filtering, which also matches GL's
  // rule that depth and stencil blits use GL_NEAREST.
  if (from->IsDepth() || to->IsDepth()) {
    // Depth moves whole, unstretched, between surfaces of one format.
    if (!from->IsDepth() || !to->IsDepth() || &fromFormat != &toFormat || sourceRect != nullptr ||
        destRect != nullptr || stretched || filter == D3DTEXF_LINEAR) {
      return D3DERR_INVALIDCALL;
    }
  }
  if (IsYuv(fromFormat)) return StretchYuv(from, fromArea, to, toArea, filter);
  const GLenum glFilter = filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
  // Depth-stencil formats copy both buffers; depth-only formats only depth.
  const GLbitfield mask = from->IsDepth() ? (fromFormat.kind == FormatKind::kDepthStencil
                                                  ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                                                  : GL_DEPTH_BUFFER_BIT)
                                            : GL_COLOR_BUFFER_BIT;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFramebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, DrawFramebuffer());
  bool ready = AttachForTransfer(GL_READ_FRAMEBUFFER, fromFormat, from->place()) &&
               AttachForTransfer(GL_DRAW_FRAMEBUFFER, toFormat, to->place());
  // Example: a 4-sample 640×480 source stretched to 320×240 first resolves into a single-sampled
  // 640×480 surface at the same rectangle, which is then stretched with the caller's filter.
  if (ready && from->samples() > 1 && stretched) {
    // GL resolves only unstretched: resolve into a surface of the source's
    // size, then stretch from there.
    D3DSURFACE_DESC desc = from->desc();
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.MultiSampleQuality = 0;
    // The resolved surface lives only in this block and is freed on leaving it.
    Surface resolved(this, this, &fromFormat, desc, false);
    ready = resolved.Make();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFramebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, DrawFramebuffer());
    ready = ready && AttachForTransfer(GL_DRAW_FRAMEBUFFER, fromFormat, resolved.place());
    if (ready) {
      glBlitFramebuffer(fromArea.left, fromArea.top, fromArea.right, fromArea.bottom, fromArea.left, fromArea.top,
                        fromArea.right, fromArea.bottom, mask, GL_NEAREST);
      ready = AttachForTransfer(GL_READ_FRAMEBUFFER, fromFormat, resolved.place()) &&
              AttachForTransfer(GL_DRAW_FRAMEBUFFER, toFormat, to->place());
      if (ready) {
        glBlitFramebuffer(fromArea.left, fromArea.top, fromArea.right, fromArea.bottom, toArea.left, toArea.top,
                          toArea.right, toArea.bottom, mask, glFilter);
      }
    }
    TouchedGl();
    return ready ? D3D_OK : D3DERR_INVALIDCALL;
  }
  if (ready) {
    glBlitFramebuffer(fromArea.left, fromArea.top, fromArea.right, fromArea.bottom, toArea.left, toArea.top,
                      toArea.right, toArea.bottom, mask, glFilter);
  }
  TouchedGl();
  return ready ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  Surface* target = SurfaceOf(surface);
  // Fills only default-pool surfaces, never locked ones.
  if (target == nullptr || target->locked() || target->desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // Render targets (of textures too) and off-screen plain surfaces.
  if (target->IsDepth() || (target->store() != nullptr && !target->IsRenderTarget())) return D3DERR_INVALIDCALL;
  // With no rectangle the whole surface is filled.
  const RECT area = rect != nullptr ? *rect : Whole(target->desc());
  if (!InsideSurface(area, target->desc())) return D3DERR_INVALIDCALL;
  const FormatInfo& format = *target->format();
  if (format.kind == FormatKind::kCompressed) return D3DERR_INVALIDCALL;
  if (IsYuv(format)) {
    std::uint8_t y = 0;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    // Only red, green and blue are converted; the alpha byte plays no part for YUV.
    RgbToYuv(static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
             static_cast<int>(colour & 0xFF), &y, &u, &v);
    std::vector<std::uint8_t>& image = *target->Memory();
    const std::size_t pitch = target->Pitch();
    const unsigned height = target->desc().Height;
    for (LONG row = area.top; row < area.bottom; ++row) {
      for (LONG x = area.left; x < area.right; ++x) {
        // Each pair of pixels shares 4 bytes: Y0 U Y1 V, or U Y0 V Y1 for UYVY. Example: x = 5 is
        // the odd pixel of pair 2, so its Y goes to byte 2, or byte 3 for UYVY.
        if (format.kind == FormatKind::kYuvPacked) {
          std::uint8_t* pair = image.data() + static_cast<std::size_t>(row) * pitch + static_cast<std::size_t>(x / 2) * 4;
          const bool uyvy = format.format == D3DFMT_UYVY;
          pair[uyvy ? ((x & 1) != 0 ? 3 : 1) : ((x & 1) != 0 ? 2 : 0)] = y;
          pair[uyvy ? 0 : 1] = u;
          pair[uyvy ? 2 : 3] = v;
        } else {
          // The luma plane is pitch × height; the next plane, holding V, is half the pitch and
          // (height + 1) / 2 rows, and U comes after it. Each pixel rewrites its shared chroma
          // sample.
          image[static_cast<std::size_t>(row) * pitch + static_cast<std::size_t>(x)] = y;
          const std::size_t chroma = static_cast<std::size_t>(row / 2) * (pitch / 2) + static_cast<std::size_t>(x / 2);
          image[pitch * height + chroma] = v;
          image[pitch * height + (pitch / 2) * ((height + 1) / 2) + chroma] = u;
        }
      }
    }
    return D3D_OK;
  }
  PrepareGl();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, DrawFramebuffer());
  const bool ready = AttachForTransfer(GL_DRAW_FRAMEBUFFER, format, target->place());
  if (ready) {
    float clear[4];
    ClearColourOf(colour, &format, clear);
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the clear to the rectangle; it is turned off again right after.
    glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    glClearBufferfv(GL_COLOR, 0, clear);
    glDisable(GL_SCISSOR_TEST);
  }
  TouchedGl();
  return ready ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  // There are targets_.size() slots; only slot 0 must always hold a surface.
  if (!OnVideoThread() || index >= targets_.size()) return D3DERR_INVALIDCALL;
  Surface* target = surface != nullptr ? SurfaceOf(surface) : nullptr;
  if (index == 0 && target == nullptr) return D3DERR_INVALIDCALL;
  // A non-null surface must be a render target.
  if (surface != nullptr && (target == nullptr || !target->IsRenderTarget())) return D3DERR_INVALIDCALL;
  // Binding the new surface before unbinding the old keeps a surface set again from losing its
  // last bind reference in between.
  Bind(surface);
  IDirect3DSurface9* old = targets_[index];
  targets_[index] = surface;
  Unbind(old);
  // Render target 0 brings a viewport and a scissor rectangle of its whole size.
  if (index == 0) {
    viewport_ = D3DVIEWPORT9{0, 0, target->desc().Width, target->desc().Height, 0.0f, 1.0f};
    scissor_ = RECT{0, 0, static_cast<LONG>(target->desc().Width), static_cast<LONG>(target->desc().Height)};
  }
  return D3D_OK;
}

// A null surface is allowed and just leaves the slot empty.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  Surface* depth = surface != nullptr ? SurfaceOf(surface) : nullptr;
  if (surface != nullptr && (depth == nullptr || !depth->IsDepth())) return D3DERR_INVALIDCALL;
  Bind(surface);
  IDirect3DSurface9* old = depth_;
  depth_ = surface;
  Unbind(old);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  // With no depth surface the out pointer is nulled and NOTFOUND returned; otherwise the caller
  // gets an added reference.
  if (!OnVideoThread() || surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = depth_;
  if (depth_ == nullptr) return D3DERR_NOTFOUND;
  depth_->AddRef();
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!OnVideoThread() || viewport == nullptr) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& target = SurfaceOf(targets_[0])->desc();
  // The viewport must lie within render target 0 with depth range inside [0,1]; on a 640×480
  // target X 600 with Width 100 reaches 700 and is refused.
  if (viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > target.Width ||
      viewport->Y + viewport->Height > target.Height || viewport->MinZ < 0.0f || viewport->MaxZ > 1.0f ||
      viewport->MinZ > viewport->MaxZ) {
    return D3DERR_INVALIDCALL;
  }
  viewport_ = *viewport;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!OnVideoThread() || viewport == nullptr) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  // Empty rectangles (left == right) are accepted; inverted ones are not.
  if (!OnVideoThread() || rect == nullptr || rect->left > rect->right || rect->top > rect->bottom) {
    return D3DERR_INVALIDCALL;
  }
  scissor_ = *rect;
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // Scenes do not nest: a second BeginScene and an EndScene without a scene both fail.
  if (!OnVideoThread() || inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!OnVideoThread() || !inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// Attaching an image again, even the one already there, makes GL's driver
// take the framebuffer for a new one and finish the work it queued for the
// old one first, a wait on every draw; so the targets are attached only when
// they differ from what the framebuffer holds.
bool Device::BindTargets(bool withDepth) {
  // One framebuffer for drawing, made on first use; the slots up to 3 are colour and slot 4 is
  // depth.
  if (targetFramebuffer_ == 0) glGenFramebuffers(1, &targetFramebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer_);
  std::array<TargetAttachment, 5> wanted{};
  for (unsigned index = 0; index < targets_.size(); ++index) {
    Surface* target = targets_[index] != nullptr ? SurfaceOf(targets_[index]) : nullptr;
    // Targets not held in GL leave their slot empty.
    if (target == nullptr || !target->InGl()) continue;
    const ImagePlace place = target->place();
    wanted[index] = {GL_COLOR_ATTACHMENT0 + index, place.target, place.gl, place.level};
  }
  Surface* depth = withDepth && depth_ != nullptr ? SurfaceOf(depth_) : nullptr;
  if (depth != nullptr) {
    const ImagePlace place = depth->place();
    const GLenum attachment =
        depth->format()->kind == FormatKind::kDepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    wanted[4] = {attachment, place.target, place.gl, place.level};
  }
  // Rebuilt when never built, when a target changed, or when GL textures were deleted since, as a
  // freed name given to a new texture would otherwise look unchanged.
  if (!targetsKnown_ || wanted != targetAttachments_ || targetDeletions_ != TextureDeletions()) {
    GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (unsigned index = 0; index < targets_.size(); ++index) {
      const TargetAttachment& colour = wanted[index];
      // Every colour slot is written; empty ones are detached with name 0 and drawn as GL_NONE.
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index,
                             colour.name != 0 ? colour.target : GL_TEXTURE_2D, colour.name,
                             static_cast<GLint>(colour.level));
      if (colour.name != 0) buffers[index] = colour.attachment;
    }
    glDrawBuffers(4, buffers);
    // Detaching at the depth-stencil point clears both depth and stencil, so a depth-only surface
    // leaves no stencil of an earlier one attached.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    if (wanted[4].name != 0) {
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, wanted[4].attachment, wanted[4].target, wanted[4].name,
                             static_cast<GLint>(wanted[4].level));
    }
    targetAttachments_ = wanted;
    targetDeletions_ = TextureDeletions();
    targetsKnown_ = true;
  }
  // Completeness is checked on every call, also when nothing was attached again.
  return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  // Flags must name at least one of target, z-buffer and stencil, and nothing else.
  if (count > 0 && rects == nullptr) return D3DERR_INVALIDCALL;
  if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 || flags == 0) return D3DERR_INVALIDCALL;
  Surface* depth = depth_ != nullptr ? SurfaceOf(depth_) : nullptr;
  // Depth or stencil clears need a depth surface; stencil clears need one with stencil.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depth == nullptr) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) != 0 && depth->format()->kind != FormatKind::kDepthStencil) {
    return D3DERR_INVALIDCALL;
  }
  if ((flags & D3DCLEAR_ZBUFFER) != 0 && (z < 0.0f || z > 1.0f)) return D3DERR_INVALIDCALL;
  PrepareGl();
  // The depth surface is attached only when depth or stencil is cleared.
  const bool withDepth = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
  if (!BindTargets(withDepth)) {
    // The framebuffer binding changed even on failure, so GL state is marked touched before
    // returning.
    TouchedGl();
    return D3DERR_INVALIDCALL;
  }
  D3DRECT viewport{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
                   static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
  DWORD scissorTest = 0;
  GetRenderState(D3DRS_SCISSORTESTENABLE, &scissorTest);
  if (scissorTest != 0) {
    // With the scissor test on, Clear keeps to the scissor rectangle as well.
    viewport.x1 = std::max(viewport.x1, scissor_.left);
    viewport.y1 = std::max(viewport.y1, scissor_.top);
    viewport.x2 = std::min(viewport.x2, scissor_.right);
    viewport.y2 = std::min(viewport.y2, scissor_.bottom);
  }
  float clear[4];
  // The colour is converted once with render target 0's format and written the same to every bound
  // target.
  ClearColourOf(colour, SurfaceOf(targets_[0])->format(), clear);
  glEnable(GL_SCISSOR_TEST);
  // With no rectangles, the viewport itself is cleared once.
  const DWORD areas = count == 0 ? 1 : count;
  for (DWORD index = 0; index < areas; ++index) {
    // Each rectangle is cut to the viewport (and the scissor rectangle).
    D3DRECT area = count == 0 ? viewport : rects[index];
    // Example: viewport {0,0,640,480} and rectangle {-10,20,100,600} clear {0,20,100,480}; a
    // rectangle wholly outside comes out empty and is skipped.
    area.x1 = std::max(area.x1, viewport.x1);
    area.y1 = std::max(area.y1, viewport.y1);
    area.x2 = std::min(area.x2, viewport.x2);
    area.y2 = std::min(area.y2, viewport.y2);
    if (area.x1 >= area.x2 || area.y1 >= area.y2) continue;
    glScissor(area.x1, area.y1, area.x2 - area.x1, area.y2 - area.y1);
    if ((flags & D3DCLEAR_TARGET) != 0) {
      for (GLint target = 0; target < static_cast<GLint>(targets_.size()); ++target) {
        if (targets_[static_cast<std::size_t>(target)] != nullptr) glClearBufferfv(GL_COLOR, target, clear);
      }
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0 && (flags & D3DCLEAR_STENCIL) != 0) {
      // Only the low 8 bits of the stencil value are written.
      glClearBufferfi(GL_DEPTH_STENCIL, 0, z, static_cast<GLint>(stencil & 0xFF));
    } else if ((flags & D3DCLEAR_ZBUFFER) != 0) {
      glClearBufferfv(GL_DEPTH, 0, &z);
    } else if ((flags & D3DCLEAR_STENCIL) != 0) {
      const auto value = static_cast<GLint>(stencil & 0xFF);
      glClearBufferiv(GL_STENCIL, 0, &value);
    }
  }
  glDisable(GL_SCISSOR_TEST);
  TouchedGl();
  return D3D_OK;
}

HRESULT Device::SetMaximumFrameLatency(UINT maxLatency) {
  // 0 means the default of 3; values above 20 are refused.
  if (!OnVideoThread() || maxLatency > 20) return D3DERR_INVALIDCALL;
  // The layer's presents never queue frames, so every latency holds.
  maxLatency_ = maxLatency == 0 ? 3 : maxLatency;
  return D3D_OK;
}

HRESULT Device::GetMaximumFrameLatency(UINT* maxLatency) {
  if (!OnVideoThread() || maxLatency == nullptr) return D3DERR_INVALIDCALL;
  *maxLatency = maxLatency_;
  return D3D_OK;
}

}  // namespace Platform::D3D9

namespace Platform {

// The number of devices that have run CountAsMade since the process started.
unsigned Direct3D9DevicesMade() {
  D3D9::DeviceCensus& census = D3D9::Census();
  const std::lock_guard<std::mutex> hold(census.lock);
  return census.made;
}

// Reads the sum CountAsMade recorded for the latest device made; 0 before any.
unsigned Direct3D9DefaultPoolObjectsAliveAtLastDeviceCreation() {
  D3D9::DeviceCensus& census = D3D9::Census();
  const std::lock_guard<std::mutex> hold(census.lock);
  return census.defaultPoolAtLastMade;
}

}  // namespace Platform
