// The device: creation (feature level, GL capabilities, the profile copy),
// format support, the framebuffer cache, and what the DXGI half asks of it.
// Creation of resources, views, shaders and states lives with each kind.
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "D3D11Objects.h"
#include "GlCore.h"
#include "GlFallbacks.h"
#include "LayerTextures.h"
#include "SdlVideo.h"

// The layer's own interface identifiers.
namespace {
// Builds an identifier that differs between the layer's interfaces only in its second field,
// `number`. The other fields are the same for every interface, so the number alone tells them
// apart.
constexpr IID LayerIid(std::uint16_t number) {
  return {0x6d643131, number, 0x4433, {0x44, 0x31, 0x31, 0x00, 0x6c, 0x61, 0x79, 0x72}};
}
}  // namespace

// The Direct3D 11 interfaces take numbers 0x0001 to 0x000a in sequence. Queries compare
// identifiers by value, so each number must stay distinct.
const IID IID_ID3D11Device = LayerIid(0x0001);
const IID IID_ID3D11DeviceContext = LayerIid(0x0002);
const IID IID_ID3D11Resource = LayerIid(0x0003);
const IID IID_ID3D11Buffer = LayerIid(0x0004);
const IID IID_ID3D11Texture2D = LayerIid(0x0005);
const IID IID_ID3D11Texture3D = LayerIid(0x0006);
const IID IID_ID3D11View = LayerIid(0x0007);
const IID IID_ID3D11ShaderResourceView = LayerIid(0x0008);
const IID IID_ID3D11RenderTargetView = LayerIid(0x0009);
const IID IID_ID3D11DepthStencilView = LayerIid(0x000a);
// The device is also a DXGI device, so these two are defined with it.
const IID IID_IDXGIDevice = LayerIid(0x0101);
// The DXGI pair sits in its own range from 0x0101, apart from the Direct3D 11 numbers.
const IID IID_IDXGIDevice1 = LayerIid(0x0102);

namespace Platform::D3D11 {

namespace {

// Starts at 1 and only grows. Whoever remembers the generation it applied state under can compare
// it with GlStateGeneration() to see whether GL state changed since.
std::atomic<std::uint64_t> g_generation{1};
// Starts at 1, so 0, which is the resourceId of an empty Attachment, is never handed out.
std::atomic<unsigned> g_nextId{1};

// Set by UseGl33Fallbacks: devices made while it is on ignore clip control
// and image copies.
std::atomic<bool> g_gl33Fallbacks{false};

// Reads the current GL context, so it must run after Platform::Gl::Start has succeeded.
// D3D11CreateDevice calls it once per device, and the device keeps its own copy of the result.
GlCaps ProbeCaps() {
  GlCaps caps;
  // epoxy reports the version times ten, so 4.5 gives 45 (major 4, minor 5). Every `version >= NN`
  // test below compares against that form, with the named extension as the way in for older
  // contexts.
  const int version = epoxy_gl_version();
  caps.major = version / 10;
  caps.minor = version % 10;
  caps.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  caps.bptc = version >= 42 || epoxy_has_gl_extension("GL_ARB_texture_compression_bptc");
  caps.textureStorage = version >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
  // A texture view needs immutable storage, so it is only claimed when textureStorage is.
  caps.textureView = caps.textureStorage && (version >= 43 || epoxy_has_gl_extension("GL_ARB_texture_view"));
  caps.anisotropic =
      version >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
  // The largest anisotropy is only queried when GL 4.6 or one of the two extensions is there;
  // otherwise it keeps its default of 1.
  if (caps.anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &caps.maxAnisotropy);
  caps.mirrorClampToEdge = version >= 44 || epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge");
  caps.drawBuffersBlend = version >= 40 || epoxy_has_gl_extension("GL_ARB_draw_buffers_blend");
  caps.viewportFloat = version >= 41 || epoxy_has_gl_extension("GL_ARB_viewport_array");
  caps.fixedIndexRestart = version >= 43 || epoxy_has_gl_extension("GL_ARB_ES3_compatibility");
  caps.compressedSubImage = version >= 45 || epoxy_has_gl_extension("GL_ARB_get_texture_sub_image");
  caps.internalformatQuery = version >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query");
  caps.cubeArray = version >= 40 || epoxy_has_gl_extension("GL_ARB_texture_cube_map_array");
  // GL 3.3 core has these three limits, so they are queried without a test. FormatSupport and
  // CheckMultisampleQualityLevels choose among them by format kind.
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &caps.maxColorSamples);
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &caps.maxDepthSamples);
  glGetIntegerv(GL_MAX_INTEGER_SAMPLES, &caps.maxIntegerSamples);
  caps.clipControlInContext = version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  caps.copyImage = version >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
  // clipControlInContext keeps what the context really has, while clipControl is what the device
  // will use. The fallback switch clears only the latter (and copyImage), so the device still
  // knows the context has clip control.
  caps.clipControl = caps.clipControlInContext;
  if (g_gl33Fallbacks.load(std::memory_order_relaxed)) caps.clipControl = caps.copyImage = false;
  return caps;
}

// Accepts only the seven levels from 9_1 to 11_1, so a caller's list with any other value fails as
// E_INVALIDARG before GL is started.
bool KnownLevel(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
      return true;
  }
  return false;
}

// Linear search over one of the profile's lists, of masked formats or masked sample counts.
bool Contains(const std::vector<unsigned>& list, unsigned value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool OnDeviceThread() { return Platform::User::IsVideoThread(); }

// Relaxed ordering is used throughout; the device's methods run on the video thread only.
std::uint64_t GlStateGeneration() { return g_generation.load(std::memory_order_relaxed); }
void RaiseGlStateGeneration() { g_generation.fetch_add(1, std::memory_order_relaxed); }

unsigned NextObjectId() { return g_nextId.fetch_add(1, std::memory_order_relaxed); }

// All interfaces of one object share one count, so `self` gains the reference whichever pointer is
// handed back. IUnknown always answers with `self`; an unlisted identifier clears *object and
// returns E_NOINTERFACE.
HRESULT AnswerQueryAmong(IUnknown* self, REFIID iid, const QueryAnswer* answers, std::size_t count, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    self->AddRef();
    *object = self;
    return S_OK;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (iid == *answers[i].iid) {
      self->AddRef();
      *object = answers[i].object;
      return S_OK;
    }
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// dynamic_cast reaches the ResourceCore base across the multiple inheritance of Buffer, Texture2D
// and Texture3D. Any other object gives null.
ResourceCore* CoreOf(ID3D11Resource* resource) {
  return resource == nullptr ? nullptr : dynamic_cast<ResourceCore*>(resource);
}

TextureCore* TextureOf(ID3D11Resource* resource) {
  return resource == nullptr ? nullptr : dynamic_cast<TextureCore*>(resource);
}

Buffer* BufferOf(ID3D11Resource* resource) { return resource == nullptr ? nullptr : dynamic_cast<Buffer*>(resource); }

// Orders by resource id, then mip, then layer. glName takes no part in either comparison.
bool Attachment::operator<(const Attachment& other) const {
  if (resourceId != other.resourceId) return resourceId < other.resourceId;
  if (mip != other.mip) return mip < other.mip;
  return layer < other.layer;
}

bool Attachment::operator==(const Attachment& other) const {
  return resourceId == other.resourceId && mip == other.mip && layer == other.layer;
}

// Compares the eight colour slots in order, then the depth attachment. Keys that differ only in
// one slot, even an empty one, are therefore different framebuffers.
bool Device::FramebufferKey::operator<(const FramebufferKey& other) const {
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (colours[i] < other.colours[i]) return true;
    if (other.colours[i] < colours[i]) return false;
  }
  return depth < other.depth;
}

Device::Device(D3D_FEATURE_LEVEL level, const GlCaps& caps, const GraphicsProfile& profile)
    : level_(level), caps_(caps), profile_(profile) {}

// Deletes each cached framebuffer and the two scratch ones. Deleting a bound framebuffer returns
// GL's binding to 0, so the generation is raised and contexts apply their whole state again.
Device::~Device() {
  for (const auto& entry : framebuffers_) glDeleteFramebuffers(1, &entry.second);
  if (scratchRead_ != 0) glDeleteFramebuffers(1, &scratchRead_);
  if (scratchDraw_ != 0) glDeleteFramebuffers(1, &scratchDraw_);
  RaiseGlStateGeneration();
}

HRESULT Device::QueryInterface(REFIID iid, void** object) {
  const QueryAnswer answers[] = {
      {&IID_ID3D11Device, static_cast<ID3D11Device*>(this)},
      {&IID_IDXGIDevice, static_cast<IDXGIDevice*>(this)},
      {&IID_IDXGIDevice1, static_cast<IDXGIDevice1*>(this)},
  };
  return AnswerQueryAmong(static_cast<ID3D11Device*>(this), iid, answers, std::size(answers), object);
}

// 0 selects the default of 3; a value above 16 is refused and the old value is kept.
HRESULT Device::SetMaximumFrameLatency(UINT maxLatency) {
  if (maxLatency > 16) return E_INVALIDARG;
  maxFrameLatency_ = maxLatency == 0 ? 3 : maxLatency;
  return S_OK;
}

HRESULT Device::GetMaximumFrameLatency(UINT* maxLatency) {
  if (maxLatency == nullptr) return E_INVALIDARG;
  *maxLatency = maxFrameLatency_;
  return S_OK;
}

bool Device::FormatMasked(DXGI_FORMAT format) const {
  return Contains(profile_.maskedFormats, static_cast<unsigned>(format));
}

// Builds the bits from the table entry: buffer bits for vertex and index formats, then 2-D, cube,
// mip and lockable for each remaining texture format, then what its kind adds. For example,
// R16G16B16A16_UINT is an integer format, renderable but neither filterable nor blendable. It
// gains 3-D and render target, and multisample render target only when maxIntegerSamples exceeds
// 1. It never gains sample, resolve or blend.
UINT Device::FormatSupport(DXGI_FORMAT format) const {
  const FormatInfo* info = FindFormat(format);
  // A masked format answers 0 like an unknown one, so the profile can hide a format the GL context
  // does have.
  if (info == nullptr || FormatMasked(format)) return 0;
  // Block-compressed entries are refused when the context lacks the extension their family needs.
  if (info->need == FormatNeed::kS3tc && !caps_.s3tc) return 0;
  if (info->need == FormatNeed::kBptc && !caps_.bptc) return 0;
  UINT support = 0;
  if (info->vertexComponents != 0) support |= D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
  if (info->indexFormat) support |= D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER;
  if (format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS) {
    // Only a view format: it samples the depth of a D24S8 texture.
    return support | D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP;
  }
  support |= D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE | D3D11_FORMAT_SUPPORT_MIP |
             D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
  switch (info->kind) {
    case FormatKind::kDepth:
    case FormatKind::kDepthStencil:
      support |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
      if (caps_.maxDepthSamples > 1) support |= D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
      // Among the depth entries the table marks only R24G8_TYPELESS as typeless, so D32_FLOAT,
      // D16_UNORM and D24_UNORM_S8_UINT get no sample bit here.
      if (info->typeless) support |= D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
      break;
    case FormatKind::kCompressed:
      support |= D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
      break;
    case FormatKind::kColour:
    case FormatKind::kInteger:
      support |= D3D11_FORMAT_SUPPORT_TEXTURE3D;
      if (info->filterable) support |= D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
      if (info->renderable) {
        support |= D3D11_FORMAT_SUPPORT_RENDER_TARGET;
        const int samples = info->kind == FormatKind::kInteger ? caps_.maxIntegerSamples : caps_.maxColorSamples;
        if (samples > 1) support |= D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
        // Resolve is offered for multisampled colour formats, never for integer ones.
        if (samples > 1 && info->kind == FormatKind::kColour) support |= D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
      }
      if (info->blendable) support |= D3D11_FORMAT_SUPPORT_BLENDABLE;
      break;
  }
  // Typeless R16/R32 are also depth formats when bound for depth.
  if (format == DXGI_FORMAT_R16_TYPELESS || format == DXGI_FORMAT_R32_TYPELESS) {
    support |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
  }
  return support;
}

// A format with no support bits answers E_FAIL, with *support set to 0.
HRESULT Device::CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (support == nullptr) return E_INVALIDARG;
  *support = FormatSupport(format);
  return *support == 0 ? E_FAIL : S_OK;
}

// The answer is 0 or 1 quality levels, and 0 still comes with S_OK. Only a null pointer, the wrong
// thread, or a count of 0 or above Direct3D's maximum are failures.
HRESULT Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) {
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (qualityLevels == nullptr) return E_INVALIDARG;
  *qualityLevels = 0;
  if (sampleCount == 0 || sampleCount > D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT) return E_FAIL;
  const UINT support = FormatSupport(format);
  if (support == 0) return S_OK;
  // One sample gives every supported format its single quality level, whatever the sample limits
  // are.
  if (sampleCount == 1) {
    *qualityLevels = 1;
    return S_OK;
  }
  if (Contains(profile_.maskedSampleCounts, sampleCount)) return S_OK;
  if ((support & D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET) == 0) return S_OK;
  const FormatInfo& info = *FindFormat(format);
  const FormatInfo& storage = StorageFormat(info, (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0 &&
                                                     info.kind != FormatKind::kColour);
  // The limit follows the stored kind. For example, a D24S8 format with maxDepthSamples of 4 gives
  // 1 level for 4 samples and 0 for 8.
  int limit = caps_.maxColorSamples;
  if (storage.kind == FormatKind::kInteger) limit = caps_.maxIntegerSamples;
  if (storage.kind == FormatKind::kDepth || storage.kind == FormatKind::kDepthStencil) limit = caps_.maxDepthSamples;
  if (static_cast<int>(sampleCount) > limit) return S_OK;
  if (caps_.internalformatQuery) {
    GLint count = 0;
    // First asks how many sample counts GL offers for the internal format, then fetches that many.
    // A count of 0 or less leaves the list empty, and the answer is 0 levels.
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, storage.internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
    std::vector<GLint> counts(static_cast<std::size_t>(std::max(count, 0)));
    if (!counts.empty()) {
      glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, storage.internalFormat, GL_SAMPLES, count, counts.data());
    }
    // GL lists the counts it offers from the largest down; any count up to
    // the largest is made with at least that many samples.
    if (counts.empty() || static_cast<int>(sampleCount) > counts.front()) return S_OK;
  }
  *qualityLevels = 1;
  return S_OK;
}

// Serves a cached framebuffer for the same attachments when there is one; a cache hit binds
// nothing. A new framebuffer is built bound to GL_DRAW_FRAMEBUFFER and left bound on success. It
// is cached only when complete, so an incomplete set is rebuilt and checked again on each call.
unsigned Device::FramebufferFor(const Attachment* colours, unsigned colourCount, const Attachment* depth,
                                bool depthHasStencil) {
  FramebufferKey key;
  // Colours past eight are ignored. Slots not given keep glName 0 and stay unattached.
  for (unsigned i = 0; i < colourCount && i < key.colours.size(); ++i) key.colours[i] = colours[i];
  if (depth != nullptr) key.depth = *depth;
  auto found = framebuffers_.find(key);
  if (found != framebuffers_.end()) return found->second;
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  GLenum buffers[8];
  for (unsigned i = 0; i < 8; ++i) {
    const Attachment& colour = key.colours[i];
    // Each slot maps to its own attachment point or to GL_NONE, so fragment output i always goes
    // to colour attachment i.
    buffers[i] = colour.glName != 0 ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    if (colour.glName == 0) continue;
    // A layer of -1 attaches the whole texture, layered for an array or 3-D texture; otherwise
    // only that layer is attached.
    if (colour.layer < 0) {
      glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, colour.glName,
                           static_cast<GLint>(colour.mip));
    } else {
      glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, colour.glName,
                                static_cast<GLint>(colour.mip), colour.layer);
    }
  }
  glDrawBuffers(8, buffers);
  if (key.depth.glName != 0) {
    // depthHasStencil chooses the combined attachment point, so a D24S8 texture supplies both
    // depth and stencil.
    const GLenum point = depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    if (key.depth.layer < 0) {
      glFramebufferTexture(GL_DRAW_FRAMEBUFFER, point, key.depth.glName, static_cast<GLint>(key.depth.mip));
    } else {
      glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, point, key.depth.glName, static_cast<GLint>(key.depth.mip),
                                key.depth.layer);
    }
  }
  const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  // An incomplete framebuffer is unbound and deleted before returning 0, so no half-built name is
  // left bound or cached.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return 0;
  }
  framebuffers_.emplace(key, framebuffer);
  return framebuffer;
}

// Each key is checked in every colour slot and in its depth. erase returns the next iterator,
// which keeps the walk valid while entries are removed.
void Device::ForgetResource(unsigned resourceId) {
  for (auto at = framebuffers_.begin(); at != framebuffers_.end();) {
    bool uses = at->first.depth.resourceId == resourceId;
    for (const Attachment& colour : at->first.colours) uses = uses || colour.resourceId == resourceId;
    if (uses) {
      glDeleteFramebuffers(1, &at->second);
      at = framebuffers_.erase(at);
    } else {
      ++at;
    }
  }
}

// Made on first request and kept until the device is destroyed. Reads and draws have separate
// framebuffers, so both can be bound at once.
unsigned Device::ScratchFramebuffer(bool read) {
  unsigned& name = read ? scratchRead_ : scratchDraw_;
  if (name == 0) glGenFramebuffers(1, &name);
  return name;
}

}  // namespace Platform::D3D11

using namespace Platform::D3D11;

// Adapter, software module, flags and SDK version are ignored. Both outputs are cleared first, so
// each failure path leaves them null.
HRESULT D3D11CreateDevice(IDXGIAdapter* /*adapter*/, D3D_DRIVER_TYPE driverType, HMODULE /*software*/,
                          UINT /*flags*/, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT /*sdkVersion*/,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_UNKNOWN &&
      driverType != D3D_DRIVER_TYPE_WARP) {
    return E_INVALIDARG;
  }
  static const D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                     D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                     D3D_FEATURE_LEVEL_9_2, D3D_FEATURE_LEVEL_9_1};
  // A null list stands for the six default levels, from 11_0 down. A non-null list with a count of
  // zero is refused.
  if (levels == nullptr) {
    levels = kDefaultLevels;
    levelCount = static_cast<UINT>(std::size(kDefaultLevels));
  } else if (levelCount == 0) {
    return E_INVALIDARG;
  }
  for (UINT i = 0; i < levelCount; ++i) {
    if (!KnownLevel(levels[i])) return E_INVALIDARG;
  }
  // GL must start before ProbeCaps can read the context. If it does not start, the call answers
  // DXGI_ERROR_UNSUPPORTED.
  const Platform::Gl::StartResult start = Platform::Gl::Start();
  if (!start.started) return DXGI_ERROR_UNSUPPORTED;
  const Platform::GraphicsOptions options = Platform::GetGraphicsOptions();
  const GlCaps caps = ProbeCaps();
  // Level values grow with the level, so a numeric cap works. GL 4.3 or later allows up to 11_0,
  // older contexts up to 10_0, and a nonzero profile cap lowers that further. For example, GL 3.3
  // with the default list passes over 11_0 and 10_1 and chooses 10_0.
  unsigned maximum = caps.major * 10 + caps.minor >= 43 ? D3D_FEATURE_LEVEL_11_0 : D3D_FEATURE_LEVEL_10_0;
  if (options.profile.levelCap != 0) maximum = std::min(maximum, options.profile.levelCap);
  // The first level of the list that the renderer reaches, as Direct3D takes it.
  const D3D_FEATURE_LEVEL* chosen = nullptr;
  for (UINT i = 0; i < levelCount && chosen == nullptr; ++i) {
    if (static_cast<unsigned>(levels[i]) <= maximum) chosen = &levels[i];
  }
  if (chosen == nullptr) return DXGI_ERROR_UNSUPPORTED;
  if (level != nullptr) *level = *chosen;
  // With neither output wanted, the call only reports the level it would choose and answers
  // S_FALSE without making a device.
  if (device == nullptr && context == nullptr) return S_FALSE;
  auto* made = new Device(*chosen, caps, options.profile);
  Context* immediate = MakeImmediateContext(made);  // holds one count of the device
  if (context != nullptr) {
    *context = AsInterface(immediate);
  } else {
    AsInterface(immediate)->Release();  // the device keeps it while it lives
  }
  if (device != nullptr) {
    *device = made;
  } else {
    made->Release();
  }
  return S_OK;
}

namespace Platform::D3D11 {

// Only 2-D textures with a GL texture qualify. Staging textures (glName 0), buffers, 3-D textures
// and a null out-pointer give false and leave *texture untouched.
bool GlTextureOf(ID3D11Resource* resource, GlTexture* texture) {
  TextureCore* core = TextureOf(resource);
  if (core == nullptr || core->kind != ResourceKind::kTexture2D || core->glName == 0 || texture == nullptr) {
    return false;
  }
  texture->name = core->glName;
  texture->target = core->glTarget;
  texture->width = core->width;
  texture->height = core->height;
  texture->format = core->format->format;
  texture->samples = core->samples;
  return true;
}

// dynamic_cast tells this layer's Device apart from any other IUnknown; a null pointer gives
// false.
bool IsLayerDevice(IUnknown* device) {
  return device != nullptr && dynamic_cast<Device*>(device) != nullptr;
}

// For code outside the contexts that changed GL state. Raising the generation makes each context
// apply its whole state again before it next uses GL.
void GlStateTouched() { RaiseGlStateGeneration(); }

// Only ProbeCaps reads this, so it affects devices created afterwards; an existing device keeps
// the caps it was made with.
void UseGl33Fallbacks(bool on) { g_gl33Fallbacks.store(on, std::memory_order_relaxed); }

}  // namespace Platform::D3D11
