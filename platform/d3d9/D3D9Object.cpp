// The Direct3D 9 object and "d3d9.dll": one adapter per SDL display, each a
// shader-model-3.0 device of the layer's GL context. Format, depth and
// multisample checks are answered from what GL does with each format
// (D3D9Formats.cpp), less what the graphics options' profile masks; the
// capabilities are those of a shader-model-3.0 adapter without the
// power-of-two rule, with the limits GL reports.
#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "D3D9Objects.h"
#include "GlCore.h"
#include "SdlVideo.h"
#include "Win32Module.h"

namespace {
// Builds one of the layer's interface identifiers: all of them share every field but the second,
// which is `number`, so two identifiers made here differ exactly when their numbers do.
constexpr IID LayerIid(std::uint16_t number) {
  return {0x6d643039, number, 0x4433, {0x44, 0x39, 0x00, 0x00, 0x6c, 0x61, 0x79, 0x72}};
}
}  // namespace

// Each interface the layer answers gets its own number from 0x0001 to 0x0010; the QueryInterface
// methods compare against these constants, so a number must never be given to two interfaces.
const IID IID_IDirect3D9 = LayerIid(0x0001);
const IID IID_IDirect3D9Ex = LayerIid(0x0002);
const IID IID_IDirect3DDevice9 = LayerIid(0x0003);
const IID IID_IDirect3DDevice9Ex = LayerIid(0x0004);
const IID IID_IDirect3DSwapChain9 = LayerIid(0x0005);
const IID IID_IDirect3DResource9 = LayerIid(0x0006);
const IID IID_IDirect3DBaseTexture9 = LayerIid(0x0007);
const IID IID_IDirect3DTexture9 = LayerIid(0x0008);
const IID IID_IDirect3DCubeTexture9 = LayerIid(0x0009);
const IID IID_IDirect3DVolumeTexture9 = LayerIid(0x000a);
const IID IID_IDirect3DSurface9 = LayerIid(0x000b);
const IID IID_IDirect3DVertexBuffer9 = LayerIid(0x000c);
const IID IID_IDirect3DIndexBuffer9 = LayerIid(0x000d);
const IID IID_IDirect3DVertexShader9 = LayerIid(0x000e);
const IID IID_IDirect3DPixelShader9 = LayerIid(0x000f);
const IID IID_IDirect3DVertexDeclaration9 = LayerIid(0x0010);

namespace Platform::D3D9 {

// The profile is fetched anew on every call, so a change of graphics options affects the next
// check. The search is linear over the masked list, and the format is compared as an unsigned
// value.
bool FormatMasked(D3DFORMAT format) {
  const Direct3D9Profile profile = GetGraphicsOptions().direct3D9;
  return std::find(profile.maskedFormats.begin(), profile.maskedFormats.end(), static_cast<unsigned>(format)) !=
         profile.maskedFormats.end();
}

// Only CheckFormat's texture types consult this list, so a format masked here still passes for
// surfaces and depth-stencil surfaces.
bool TextureFormatMasked(D3DFORMAT format) {
  const Direct3D9Profile profile = GetGraphicsOptions().direct3D9;
  return std::find(profile.maskedTextureFormats.begin(), profile.maskedTextureFormats.end(),
                   static_cast<unsigned>(format)) != profile.maskedTextureFormats.end();
}

// The format must be known and unmasked before its kind and its GL support decide the answer.
// Example: D3DFMT_D24S8 as a D3DRTYPE_SURFACE with D3DUSAGE_RENDERTARGET gives `depth` true, so
// `pass` stays false and the call returns D3DERR_NOTAVAILABLE.
HRESULT CheckFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr || FormatMasked(format)) return D3DERR_NOTAVAILABLE;
  const bool texture = type == D3DRTYPE_TEXTURE || type == D3DRTYPE_CUBETEXTURE || type == D3DRTYPE_VOLUMETEXTURE;
  if (texture && TextureFormatMasked(format)) return D3DERR_NOTAVAILABLE;
  const GlSupport support = SupportOf(*info);
  const bool depth = info->kind == FormatKind::kDepth || info->kind == FormatKind::kDepthStencil;
  const bool yuv = info->kind == FormatKind::kYuvPacked || info->kind == FormatKind::kYuvPlanar;
  bool pass = false;
  switch (type) {
    case D3DRTYPE_SURFACE:
      // Depth-stencil usage is tested before render-target usage, so a usage with both bits set is
      // judged as depth-stencil.
      if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0) {
        pass = depth && support.depthStencil;
      } else if ((usage & D3DUSAGE_RENDERTARGET) != 0) {
        pass = !depth && support.renderTarget;
      } else {
        // Off-screen plain surfaces: YUV ones live in memory.
        pass = yuv || (!depth && support.texture);
      }
      break;
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
      // YUV formats are never textures, because they have no GL form. A cube texture with depth
      // usage is refused below, since only D3DRTYPE_TEXTURE may pass with it.
      if (yuv || !support.texture) break;
      if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0) {
        pass = depth && support.depthStencil && type == D3DRTYPE_TEXTURE;
      } else if ((usage & D3DUSAGE_RENDERTARGET) != 0) {
        pass = !depth && support.renderTarget;
      } else {
        // A plain texture takes any non-depth format GL can sample, so a depth format without
        // D3DUSAGE_DEPTHSTENCIL is refused.
        pass = !depth;
      }
      break;
    case D3DRTYPE_VOLUMETEXTURE:
      // Volume textures ignore the format's kind and rely on GL's 3-D support alone; they can
      // never be render targets or depth surfaces.
      pass = support.volume && (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0;
      break;
    default:
      break;
  }
  // Generating mipmaps and vertex texture fetch need a texture GL can
  // render into (for the first) or sample (for both).
  if (pass && (usage & D3DUSAGE_AUTOGENMIPMAP) != 0) pass = support.renderTarget;
  // Only two answers are possible, so a caller can treat anything but D3D_OK as "not available".
  return pass ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Never answers zero: when SDL reports no display, or an error (a negative count), there is still
// one adapter, and CurrentDisplayMode gives it a desktop of its own.
UINT AdapterCount() {
  const int count = Platform::User::DisplayCount();
  return count > 0 ? static_cast<UINT>(count) : 1;
}

// Fills `mode` from the SDL display with the same index as the adapter. A refresh rate of 0 or
// below is reported as 60.
bool CurrentDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  Platform::User::DisplayMetrics metrics;
  if (!Platform::User::GetDisplayMetricsOf(static_cast<int>(adapter), &metrics)) {
    // Without SDL video's displays the one adapter shows a desktop of its own.
    if (adapter != 0) return false;
    metrics.width = 1024;
    metrics.height = 768;
    metrics.refreshRate = 60;
  }
  mode->Width = static_cast<UINT>(metrics.width);
  mode->Height = static_cast<UINT>(metrics.height);
  mode->RefreshRate = static_cast<UINT>(metrics.refreshRate > 0 ? metrics.refreshRate : 60);
  // A 16-bit desktop shows as D3DFMT_R5G6B5; every other depth is reported as D3DFMT_X8R8G8B8.
  mode->Format = Platform::User::DesktopBitsPerPixel(static_cast<int>(adapter)) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
  return true;
}

// Needs the GL context current, because the limits come from glGetIntegerv. The starting values
// remain only where GL reports an error and writes nothing.
D3DCAPS9 MakeCaps(UINT adapter) {
  const Direct3D9Profile profile = GetGraphicsOptions().direct3D9;
  GLint maxTexture = 4096;
  GLint max3d = 256;
  GLint drawBuffers = 4;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.AdapterOrdinal = adapter;
  caps.Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                           D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_INDEPENDENTWRITEMASKS |
                           D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS |
                           D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
  // The profile can withhold these two capabilities, so callers that test for them take their
  // other paths.
  if (!profile.noTssArgTemp) caps.PrimitiveMiscCaps |= D3DPMISCCAPS_TSSARGTEMP;
  if (!profile.noBlendOp) caps.PrimitiveMiscCaps |= D3DPMISCCAPS_BLENDOP;
  caps.SrcBlendCaps = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
                      D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                      D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR |
                      D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BLENDFACTOR;
  caps.DestBlendCaps = caps.SrcBlendCaps;
  // GL 3.3 has no power-of-two or square rule, conditional or not.
  caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                     D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                     D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  caps.CubeTextureFilterCaps = caps.TextureFilterCaps;
  caps.VolumeTextureFilterCaps = caps.TextureFilterCaps;
  caps.MaxTextureWidth = static_cast<DWORD>(maxTexture);
  caps.MaxTextureHeight = static_cast<DWORD>(maxTexture);
  caps.MaxVolumeExtent = static_cast<DWORD>(max3d);
  caps.MaxAnisotropy = 1;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.MaxPrimitiveCount = 0x555555;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = 16;
  // A profile version of 0 means shader model 3.0 for the vertex stage; the pixel stage below
  // follows the same rule.
  caps.VertexShaderVersion = profile.vertexShaderVersion != 0 ? profile.vertexShaderVersion : D3DVS_VERSION(3, 0);
  caps.MaxVertexShaderConst = 256;
  caps.PixelShaderVersion = profile.pixelShaderVersion != 0 ? profile.pixelShaderVersion : D3DPS_VERSION(3, 0);
  // The value is clamped to 1..4 to match the device's four render-target slots. Example: GL
  // reports 8, so the caps say 4; a report of 0 becomes 1.
  caps.NumSimultaneousRTs = static_cast<DWORD>(std::min(4, std::max(1, drawBuffers)));
  caps.StretchRectFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
  caps.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  return caps;
}

namespace {

// The profile's scripted device-creation failures, counted from the last
// SetGraphicsOptions.
struct CreationScript {
  // ~0u starts out unequal to any other generation, so the first ScriptedFailure call resets the
  // counts.
  unsigned generation = ~0u;
  unsigned exFailed = 0;
  unsigned plainFailed = 0;
};

CreationScript& Script() {
  // The object is made on the heap and never deleted, so no destructor runs for it at exit.
  static CreationScript* script = new CreationScript;
  return *script;
}

// Whether this creation is one the profile makes fail.
bool ScriptedFailure(bool ex) {
  CreationScript& script = Script();
  const unsigned generation = GraphicsOptionsGeneration();
  if (script.generation != generation) script = CreationScript{generation, 0, 0};
  const Direct3D9Profile profile = GetGraphicsOptions().direct3D9;
  unsigned& failed = ex ? script.exFailed : script.plainFailed;
  const unsigned wanted = ex ? profile.failCreateDeviceEx : profile.failCreateDevice;
  if (failed >= wanted) return false;
  ++failed;
  return true;
}

class Direct3D final : public Counted<IDirect3D9Ex> {
 public:
  // `ex` decides whether IDirect3D9Ex is answered by QueryInterface and whether CreateDeviceEx is
  // allowed.
  explicit Direct3D(bool ex) : ex_(ex) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Every accepted identifier gets the same pointer and one added count.
    if (iid == IID_IUnknown || iid == IID_IDirect3D9 || (ex_ && iid == IID_IDirect3D9Ex)) {
      AddRef();
      *object = static_cast<IDirect3D9Ex*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  // Off the video thread there are no adapters, so an enumeration there finds nothing instead of
  // failing.
  UINT GetAdapterCount() override { return OnVideoThread() ? AdapterCount() : 0; }

  // A renderer name in the profile replaces GL's own. DeviceName numbers displays from 1 (adapter
  // 0 is DISPLAY1), and snprintf cuts each string to its field's size.
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (!OnVideoThread() || identifier == nullptr || adapter >= AdapterCount()) return D3DERR_INVALIDCALL;
    *identifier = D3DADAPTER_IDENTIFIER9{};
    Platform::Gl::ContextInfo info;
    Platform::Gl::Query(&info);
    const std::string renderer =
        GetGraphicsOptions().profile.renderer.empty() ? info.renderer : GetGraphicsOptions().profile.renderer;
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "OpenGL %s", info.version.c_str());
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s", renderer.c_str());
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    return D3D_OK;
  }

  // The mode list is rebuilt on every call, so the indices EnumAdapterModes takes stay valid only
  // while SDL's list stays the same.
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (!OnVideoThread() || adapter >= AdapterCount()) return 0;
    return static_cast<UINT>(Modes(adapter, format).size());
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override {
    if (!OnVideoThread() || displayMode == nullptr || adapter >= AdapterCount()) return D3DERR_INVALIDCALL;
    const std::vector<D3DDISPLAYMODE> modes = Modes(adapter, format);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override {
    if (!OnVideoThread() || displayMode == nullptr) return D3DERR_INVALIDCALL;
    return adapter < AdapterCount() && CurrentDisplayMode(adapter, displayMode) ? D3D_OK : D3DERR_INVALIDCALL;
  }

  // The dynamic, write-only and query flags are removed before the check, so they can never cause
  // a refusal. Example: D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET is judged as a render target
  // alone.
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override {
    const HRESULT common = CheckAdapter(adapter, type, adapterFormat);
    if (common != D3D_OK) return common;
    return CheckFormat(usage & ~(D3DUSAGE_DYNAMIC | D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_VERTEXTEXTURE |
                                 D3DUSAGE_WRITEONLY),
                       resourceType, checkFormat);
  }

  // `qualityLevels` is set to 0 first, so every failure path leaves 0. The adapter is checked with
  // D3DFMT_X8R8G8B8, and the windowed flag is ignored.
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                     D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override {
    if (qualityLevels != nullptr) *qualityLevels = 0;
    const HRESULT common = CheckAdapter(adapter, type, D3DFMT_X8R8G8B8);
    if (common != D3D_OK) return common;
    if (multiSample > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || FormatMasked(format)) return D3DERR_NOTAVAILABLE;
    const GlSupport support = SupportOf(*info);
    // The format only needs to be attachable in some way, as colour or as depth; its kind is not
    // compared with the attachment.
    if (!support.renderTarget && !support.depthStencil) return D3DERR_NOTAVAILABLE;
    const auto maxSamples = static_cast<DWORD>(support.maxSamples);
    if (multiSample == D3DMULTISAMPLE_NONE) {
      if (qualityLevels != nullptr) *qualityLevels = 1;
      return D3D_OK;
    }
    if (multiSample == D3DMULTISAMPLE_NONMASKABLE) {
      // One quality level per sample count GL offers beyond 1.
      DWORD levels = 0;
      // Counts the powers of two from 2 up to the lesser of GL's maximum and 16. Example: a
      // maximum of 8 counts 2, 4 and 8, giving 3 quality levels; a maximum of 1 gives none and is
      // refused.
      for (DWORD count = 2; count <= maxSamples && count <= 16; count *= 2) ++levels;
      if (levels == 0) return D3DERR_NOTAVAILABLE;
      if (qualityLevels != nullptr) *qualityLevels = levels;
      return D3D_OK;
    }
    // A maskable type's value is its sample count. Example: D3DMULTISAMPLE_4_SAMPLES passes when
    // GL allows 8 samples, and always with a single quality level.
    if (static_cast<DWORD>(multiSample) > maxSamples) return D3DERR_NOTAVAILABLE;
    if (qualityLevels != nullptr) *qualityLevels = 1;
    return D3D_OK;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                 D3DFORMAT depthStencilFormat) override {
    const HRESULT common = CheckAdapter(adapter, type, adapterFormat);
    if (common != D3D_OK) return common;
    // A GL framebuffer takes any colour attachment beside any depth one.
    if (CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, renderTargetFormat) != D3D_OK) return D3DERR_NOTAVAILABLE;
    if (CheckFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthStencilFormat) != D3D_OK) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  // The caps are the same for every adapter except AdapterOrdinal; they are made fresh from GL's
  // limits on each call.
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    const HRESULT common = CheckAdapter(adapter, type, D3DFMT_X8R8G8B8);
    if (common != D3D_OK) return common;
    *caps = MakeCaps(adapter);
    return D3D_OK;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    if (!OnVideoThread() || adapter >= AdapterCount()) return nullptr;
    return Platform::User::MonitorOfDisplay(static_cast<int>(adapter));
  }

  // Goes through the same Make as CreateDeviceEx, but with `ex` false. `*device` is cleared first,
  // so a failure leaves null behind.
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT result = Make(false, adapter, type, focusWindow, behaviour, parameters, nullptr, &made);
    *device = made;
    return result;
  }

  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode,
                         IDirect3DDevice9Ex** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!ex_) return D3DERR_INVALIDCALL;
    // Windowed parameters must come without a full-screen mode, and full-screen ones with one.
    // Example: Windowed TRUE with a mode is refused. Null parameters pass here and are refused in
    // Make.
    if (parameters != nullptr && (parameters->Windowed != FALSE) == (fullScreenMode != nullptr)) {
      return D3DERR_INVALIDCALL;
    }
    if (fullScreenMode != nullptr && fullScreenMode->Size != sizeof(D3DDISPLAYMODEEX)) return D3DERR_INVALIDCALL;
    return Make(true, adapter, type, focusWindow, behaviour, parameters, fullScreenMode, device);
  }

 private:
  // Errors come in a fixed order: the wrong thread or adapter gives D3DERR_INVALIDCALL; a non-HAL
  // type, a GL context not started, or a non-display adapter format gives D3DERR_NOTAVAILABLE.
  static HRESULT CheckAdapter(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat) {
    if (!OnVideoThread() || adapter >= AdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !Platform::Gl::IsStarted()) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  // SDL modes are mapped by pixel depth: 16 bits to R5G6B5, 15 to X1R5G5B5, and any other depth to
  // X8R8G8B8. Only modes of the asked format are kept. An SDL error count below zero gives an
  // empty list, and modes that fail to read are skipped.
  static std::vector<D3DDISPLAYMODE> Modes(UINT adapter, D3DFORMAT format) {
    std::vector<D3DDISPLAYMODE> modes;
    const int display = static_cast<int>(adapter);
    const int count = SDL_GetNumDisplayModes(display);
    for (int index = 0; index < count; ++index) {
      SDL_DisplayMode sdl{};
      if (SDL_GetDisplayMode(display, index, &sdl) != 0) continue;
      const int bits = SDL_BITSPERPIXEL(sdl.format);
      const D3DFORMAT shown = bits == 16 ? D3DFMT_R5G6B5 : bits == 15 ? D3DFMT_X1R5G5B5 : D3DFMT_X8R8G8B8;
      if (shown != format) continue;
      const D3DDISPLAYMODE mode{static_cast<UINT>(sdl.w), static_cast<UINT>(sdl.h),
                                static_cast<UINT>(sdl.refresh_rate > 0 ? sdl.refresh_rate : 60), shown};
      // Several SDL pixel formats can map to one Direct3D format, so modes with equal size and
      // refresh rate are listed only once.
      const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& other) {
        return other.Width == mode.Width && other.Height == mode.Height && other.RefreshRate == mode.RefreshRate;
      });
      if (!seen) modes.push_back(mode);
    }
    return modes;
  }

  // The parameters are validated first, then the scripted failure is counted, then GL is started.
  // A scripted failure therefore uses up one count without touching GL.
  HRESULT Make(bool ex, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
               D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** device) {
    if (!OnVideoThread() || parameters == nullptr || adapter >= AdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                          D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex-processing flag must be given. Example: HARDWARE | MIXED, or no flag at
    // all, is refused.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
      return D3DERR_INVALIDCALL;
    }
    if (ScriptedFailure(ex)) return D3DERR_NOTAVAILABLE;
    if (!Platform::Gl::Start().started) return D3DERR_NOTAVAILABLE;
    auto* made = new Device(this, ex, adapter, focusWindow, behaviour);
    const HRESULT started = made->Start(parameters);
    if (started != D3D_OK) {
      // Drops the one count the new device starts with, so a device whose Start fails goes away
      // and is never counted as made.
      made->Release();
      return started;
    }
    // Only a started device is counted among those made, before it is handed out.
    made->CountAsMade();
    *device = made;
    return D3D_OK;
  }

  bool ex_;
};

IDirect3D9Ex* MakeDirect3D(bool ex) { return new Direct3D(ex); }

}  // namespace

}  // namespace Platform::D3D9

// Gives no error code: a wrong SDK version, or a call off the video thread, simply returns null.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION || !Platform::D3D9::OnVideoThread()) return nullptr;
  return Platform::D3D9::MakeDirect3D(false);
}

// A null out-pointer or a call off the video thread gives D3DERR_INVALIDCALL. A wrong SDK version
// gives D3DERR_NOTAVAILABLE with `*object` left null.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object) {
  if (object == nullptr || !Platform::D3D9::OnVideoThread()) return D3DERR_INVALIDCALL;
  *object = nullptr;
  if (sdkVersion != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
  *object = Platform::D3D9::MakeDirect3D(true);
  return D3D_OK;
}

namespace {

// The entry points "d3d9.dll" offers, found by name.
const PlatformExport kD3D9Exports[] = {
    {"Direct3DCreate9", PlatformProc(&Direct3DCreate9)},
    {"Direct3DCreate9Ex", PlatformProc(&Direct3DCreate9Ex)},
};

// Offered as "d3d11.dll" is: by default where the layer's GL context (OpenGL
// 3.3 core or better) starts on graphics hardware; otherwise the module is
// missing and the library takes its next path. A refusal is not remembered.
BOOL AttachD3D9() {
  // The graphics options are read at every attach, so a later attach can succeed after an earlier
  // refusal.
  return Platform::Gl::OffersDirect3D(Platform::GetGraphicsOptions().offerDirect3D9) ? TRUE : FALSE;
}

}  // namespace

// The export count comes from std::size, so an entry added to kD3D9Exports needs no other change.
const PlatformModule g_D3D9Module = {"d3d9.dll", kD3D9Exports, std::size(kD3D9Exports), &AttachD3D9};
