// The objects of the layer's Direct3D 11 device, shared by its source files.
//
// What the device provides:
//  1. Every object is counted and keeps its device alive, as Direct3D's do;
//     views keep their resource, the immediate context keeps what is bound.
//  2. Resources keep their bytes in GL: buffers are GL buffers, textures GL
//     textures with row 0 the top row (the context renders with Direct3D's
//     origin and depth range: through glClipControl(GL_UPPER_LEFT,
//     GL_ZERO_TO_ONE) where GL has it, else mapped by the programs); staging textures are GL buffers laid out subresource by
//     subresource, rows packed, so a read-back is a glReadPixels into them.
//  3. Shaders are the layer's descriptors; vertex/pixel pairs link into GL
//     programs at their first draw, once per process.
//  4. Every method runs on the video thread only; off it, HRESULT methods
//     answer DXGI_ERROR_INVALID_CALL and the others do nothing.
// The GL context is the layer's one (Platform::Gl), current on the calling
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "D3D11Formats.h"
#include "PlatformCom.h"
#include "PlatformPresent.h"
#include "ShaderDescriptor.h"
#include "Win32D3D11.h"

// GL's fence object, declared by GL's own headers.
struct __GLsync;

namespace Platform::D3D11 {

class Device;
class Context;

// What the GL context offers beyond 3.3 core, found once per device.
struct GlCaps {
  int major = 0;
  int minor = 0;
  bool s3tc = false;
  bool bptc = false;
  bool textureStorage = false;
  bool textureView = false;
  bool anisotropic = false;
  float maxAnisotropy = 1.0f;
  bool mirrorClampToEdge = false;
  bool drawBuffersBlend = false;
  bool viewportFloat = false;
  bool fixedIndexRestart = false;
  bool compressedSubImage = false;   // glGetCompressedTextureSubImage
  bool internalformatQuery = false;  // glGetInternalformativ
  bool cubeArray = false;
  int maxColorSamples = 1;
  int maxDepthSamples = 1;
  int maxIntegerSamples = 1;
  // Clip control (GL 4.5): Direct3D's origin and depth range set in GL. The
  // device without it maps positions in its programs; when the context has
  // it all the same, it keeps GL's own origin and depth range in force.
  bool clipControl = false;
  bool clipControlInContext = false;
  bool copyImage = false;  // glCopyImageSubData (GL 4.3); else blits and read-backs
};

// Whether the calling thread may use the device.
bool OnDeviceThread();

// Code that changed GL state behind the contexts raises this; every context
// applies its whole state again before its next use of GL.
std::uint64_t GlStateGeneration();
void RaiseGlStateGeneration();

// A COM object of the layer with several interfaces: `answers` lists each
// interface identifier with the pointer that stands for it; IUnknown is `self`.
struct QueryAnswer {
  const IID* iid;
  void* object;
};
HRESULT AnswerQueryAmong(IUnknown* self, REFIID iid, const QueryAnswer* answers, std::size_t count, void** object);

// A counted object that belongs to a device and keeps it alive.
template <typename Interface>
class DeviceChild : public Counted<Interface> {
 public:
  explicit DeviceChild(Device* device);
  ~DeviceChild() override;
  Device* device() const { return device_; }

 private:
  Device* device_;
};

// A pointer that holds one count of its object.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref& operator=(const Ref& other) {
    Reset(other.object_);
    return *this;
  }
  ~Ref() { Reset(nullptr); }
  void Reset(T* object) {
    if (object == object_) return;
    if (object != nullptr) object->AddRef();
    T* old = object_;
    object_ = object;
    if (old != nullptr) old->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// ---- resources ----
enum class ResourceKind { kBuffer, kTexture2D, kTexture3D };

class ResourceCore {
 public:
  virtual ~ResourceCore() = default;
  ResourceKind kind = ResourceKind::kBuffer;
  unsigned id = 0;  // unique in the process, for the framebuffer cache
};

// The layer's object behind an ID3D11Resource, or null.
ResourceCore* CoreOf(ID3D11Resource* resource);

class Buffer final : public DeviceChild<ID3D11Buffer>, public ResourceCore {
 public:
  Buffer(Device* device, const D3D11_BUFFER_DESC& desc);
  ~Buffer() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;

  D3D11_BUFFER_DESC desc{};
  unsigned name = 0;
  bool mapped = false;
};

// A 2-D or 3-D texture (or a staging one, which holds no GL texture).
class TextureCore : public ResourceCore {
 public:
  ~TextureCore() override;
  // The offset and size of a subresource in the staging layout.
  struct Layout {
    std::size_t offset = 0;
    std::size_t rowPitch = 0;
    std::size_t depthPitch = 0;  // bytes of one 2-D slice of the subresource
    unsigned width = 0, height = 0, depth = 1;
  };

  const FormatInfo* format = nullptr;   // as created
  const FormatInfo* storage = nullptr;  // the rows as GL holds them
  unsigned width = 0, height = 0, depth = 1;
  unsigned mipLevels = 1, arraySize = 1, samples = 1;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bindFlags = 0, cpuAccess = 0, miscFlags = 0;
  unsigned glName = 0;     // the GL texture, 0 for staging
  unsigned glTarget = 0;
  unsigned cpuBuffer = 0;  // staging bytes, or the upload buffer of a mappable texture
  std::size_t cpuBytes = 0;
  std::vector<Layout> layouts;  // per subresource (mip + slice x mips)
  int mappedSubresource = -1;
  D3D11_MAP mappedType = D3D11_MAP_READ;
  // Signalled once the reads into the staging bytes have landed; a read map
  // waits for it (null: nothing outstanding).
  __GLsync* readFence = nullptr;

  bool staging() const { return usage == D3D11_USAGE_STAGING; }
  unsigned subresources() const { return mipLevels * arraySize; }
  unsigned MipWidth(unsigned mip) const { return width >> mip == 0 ? 1 : width >> mip; }
  unsigned MipHeight(unsigned mip) const { return height >> mip == 0 ? 1 : height >> mip; }
  unsigned MipDepth(unsigned mip) const { return depth >> mip == 0 ? 1 : depth >> mip; }
  // Builds `layouts` and the staging size.
  void PlanLayouts();
};

class Texture2D final : public DeviceChild<ID3D11Texture2D>, public TextureCore {
 public:
  Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc);
  ~Texture2D() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
  D3D11_TEXTURE2D_DESC desc{};
};

class Texture3D final : public DeviceChild<ID3D11Texture3D>, public TextureCore {
 public:
  Texture3D(Device* device, const D3D11_TEXTURE3D_DESC& desc);
  ~Texture3D() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  D3D11_TEXTURE3D_DESC desc{};
};

TextureCore* TextureOf(ID3D11Resource* resource);
Buffer* BufferOf(ID3D11Resource* resource);

// Moves rows between memory (Direct3D's layout: top row first, `rowPitch`
// bytes apart) and a texture's subresource region. The region is in texels;
// for compressed formats it is whole blocks.
struct Region {
  unsigned x = 0, y = 0, z = 0, width = 0, height = 0, depth = 1;
};
void UploadRegion(const TextureCore& texture, unsigned subresource, const Region& region, const void* data,
                  std::size_t rowPitch, std::size_t depthPitch);
// The same from a GL buffer holding packed rows at `offset` (GL's texel
// layout already).
void UploadFromBuffer(const TextureCore& texture, unsigned subresource, unsigned buffer, std::size_t offset);
// Rearranges D24S8 texels of a staging subresource between Direct3D's and
// GL's layouts.
void SwapStagingDepthStencil(const TextureCore& staging, unsigned subresource, bool toGl);
// The texture unit on which resources are made and filled.
constexpr unsigned kScratchTextureUnit = 40;

// ---- views ----
class ShaderResourceView final : public DeviceChild<ID3D11ShaderResourceView> {
 public:
  ShaderResourceView(Device* device, ID3D11Resource* resource, TextureCore* texture,
                     const D3D11_SHADER_RESOURCE_VIEW_DESC& desc);
  ~ShaderResourceView() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override;

  Ref<ID3D11Resource> resource;
  TextureCore* texture;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  unsigned glName = 0;  // the texture, or a GL texture view of it
  unsigned glTarget = 0;
  bool ownsName = false;
};

// A colour or depth attachment: what the framebuffer cache keys on.
struct Attachment {
  unsigned resourceId = 0;
  unsigned glName = 0;
  unsigned mip = 0;
  int layer = -1;  // -1: every layer (or a texture without layers)
  bool operator<(const Attachment& other) const;
  bool operator==(const Attachment& other) const;
};

class RenderTargetView final : public DeviceChild<ID3D11RenderTargetView> {
 public:
  RenderTargetView(Device* device, ID3D11Resource* resource, TextureCore* texture,
                   const D3D11_RENDER_TARGET_VIEW_DESC& desc, const Attachment& attachment);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) override;

  Ref<ID3D11Resource> resource;
  TextureCore* texture;
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  Attachment attachment;
  const FormatInfo* format = nullptr;
};

class DepthStencilView final : public DeviceChild<ID3D11DepthStencilView> {
 public:
  DepthStencilView(Device* device, ID3D11Resource* resource, TextureCore* texture,
                   const D3D11_DEPTH_STENCIL_VIEW_DESC& desc, const Attachment& attachment);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  void GetResource(ID3D11Resource** resource) override;

  Ref<ID3D11Resource> resource;
  TextureCore* texture;
  D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
  Attachment attachment;
};

// ---- shaders and input layouts ----
// A compiled-once identity of a descriptor: equal descriptors share it.
struct ShaderCode {
  ShaderDescriptor descriptor;
  unsigned id = 0;
  std::string source;  // complete GLSL with its version and definitions
  std::size_t bodyStart = 0;  // where the program's own text begins in `source`
};

// The interned code of a descriptor (null when its program is unknown or is
// of another stage).
const ShaderCode* InternShader(const ShaderDescriptor& descriptor);

template <typename Interface>
class Shader final : public DeviceChild<Interface> {
 public:
  Shader(Device* device, const ShaderCode* code, const IID* own) : DeviceChild<Interface>(device), code(code), own_(own) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<Interface>(this, iid, own_, object);
  }
  const ShaderCode* code;

 private:
  const IID* own_;
};
using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;
using GeometryShader = Shader<ID3D11GeometryShader>;

// The GL program of a vertex, geometry (may be null) and pixel code, linked
// once per process; 0 when it does not link (said once on stderr). With
// `mapPositions` the last stage before rasterisation turns Direct3D's clip
// positions into GL's (y down to y up, depth 0..1 to -1..1), for a context
// without clip control.
unsigned ProgramFor(const ShaderCode* vertex, const ShaderCode* geometry, const ShaderCode* pixel,
                    bool mapPositions);

struct LayoutElement {
  std::string semantic;  // matched against the vertex program bound at the draw
  unsigned semanticIndex = 0;
  unsigned location = 0;  // in the signature the layout was made with
  const FormatInfo* format = nullptr;
  unsigned slot = 0;
  unsigned offset = 0;
  bool perInstance = false;
  unsigned stepRate = 0;
};

class InputLayout final : public DeviceChild<ID3D11InputLayout> {
 public:
  InputLayout(Device* device, std::vector<LayoutElement> elements);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  std::vector<LayoutElement> elements;
  unsigned id;
};

// ---- state objects ----
class BlendState final : public DeviceChild<ID3D11BlendState> {
 public:
  BlendState(Device* device, const D3D11_BLEND_DESC& desc) : DeviceChild(device), desc(desc) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  D3D11_BLEND_DESC desc;
};

class DepthStencilState final : public DeviceChild<ID3D11DepthStencilState> {
 public:
  DepthStencilState(Device* device, const D3D11_DEPTH_STENCIL_DESC& desc) : DeviceChild(device), desc(desc) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  D3D11_DEPTH_STENCIL_DESC desc;
};

class RasterizerState final : public DeviceChild<ID3D11RasterizerState> {
 public:
  RasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc) : DeviceChild(device), desc(desc) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  D3D11_RASTERIZER_DESC desc;
};

class SamplerState final : public DeviceChild<ID3D11SamplerState> {
 public:
  SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc, unsigned name)
      : DeviceChild(device), desc(desc), name(name) {}
  ~SamplerState() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  D3D11_SAMPLER_DESC desc;
  unsigned name;
};

// The default states Direct3D applies when a null state is set.
D3D11_BLEND_DESC DefaultBlendDesc();
D3D11_DEPTH_STENCIL_DESC DefaultDepthStencilDesc();
D3D11_RASTERIZER_DESC DefaultRasterizerDesc();
D3D11_SAMPLER_DESC DefaultSamplerDesc();
// Checks a description's values; false for any outside Direct3D's.
bool ValidBlendDesc(const D3D11_BLEND_DESC& desc);
bool ValidDepthStencilDesc(const D3D11_DEPTH_STENCIL_DESC& desc);
bool ValidRasterizerDesc(const D3D11_RASTERIZER_DESC& desc);
bool ValidSamplerDesc(const D3D11_SAMPLER_DESC& desc);
// Makes the GL sampler object of a description.
unsigned MakeGlSampler(const D3D11_SAMPLER_DESC& desc, const GlCaps& caps);
// Applies a state to GL (the context calls these when the state changed).
void ApplyBlend(const D3D11_BLEND_DESC& desc, const float factor[4], UINT sampleMask, const GlCaps& caps);
void ApplyDepthStencil(const D3D11_DEPTH_STENCIL_DESC& desc, UINT stencilRef);
// `mappedPositions`: the programs flip y (no clip control), which turns the
// windings GL sees the other way round.
void ApplyRasterizer(const D3D11_RASTERIZER_DESC& desc, bool mappedPositions);

// ---- the device ----
class Device final : public Counted<ID3D11Device>, public IDXGIDevice1 {
 public:
  Device(D3D_FEATURE_LEVEL level, const GlCaps& caps, const GraphicsProfile& profile);
  ~Device() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return Counted<ID3D11Device>::AddRef(); }
  ULONG Release() override { return Counted<ID3D11Device>::Release(); }
  HRESULT SetMaximumFrameLatency(UINT maxLatency) override;
  HRESULT GetMaximumFrameLatency(UINT* maxLatency) override;

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                          ID3D11Texture3D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT elementCount, const void* shaderBytecode,
                            SIZE_T bytecodeLength, ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override;
  HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override;
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) override;

  // The format's support bits, 0 when masked or unsupported.
  UINT FormatSupport(DXGI_FORMAT format) const;
  bool FormatMasked(DXGI_FORMAT format) const;

  D3D_FEATURE_LEVEL level() const { return level_; }
  const GlCaps& caps() const { return caps_; }
  Context* context() const { return context_; }
  void SetContext(Context* context) { context_ = context; }

  // The framebuffer of a set of attachments (made on first use, kept until
  // one of its resources goes); 0 when GL finds it incomplete.
  unsigned FramebufferFor(const Attachment* colours, unsigned colourCount, const Attachment* depth,
                          bool depthHasStencil);
  // Drops the framebuffers that use a resource about to go.
  void ForgetResource(unsigned resourceId);
  // A framebuffer of its own for one-off transfers.
  unsigned ScratchFramebuffer(bool read);

 private:
  HRESULT CreateTexture(TextureCore* texture, const D3D11_SUBRESOURCE_DATA* initialData);

  D3D_FEATURE_LEVEL level_;
  GlCaps caps_;
  GraphicsProfile profile_;
  Context* context_ = nullptr;
  // Kept for the asking: the layer's presents never queue frames, so every
  // latency holds.
  UINT maxFrameLatency_ = 3;
  struct FramebufferKey {
    std::array<Attachment, 8> colours{};
    Attachment depth{};
    bool operator<(const FramebufferKey& other) const;
  };
  std::map<FramebufferKey, unsigned> framebuffers_;
  unsigned scratchRead_ = 0;
  unsigned scratchDraw_ = 0;
};

template <typename Interface>
DeviceChild<Interface>::DeviceChild(Device* device) : device_(device) {
  static_cast<ID3D11Device*>(device_)->AddRef();
}

template <typename Interface>
DeviceChild<Interface>::~DeviceChild() {
  static_cast<ID3D11Device*>(device_)->Release();
}

// Makes the immediate context of a device (counted once, for the caller).
Context* MakeImmediateContext(Device* device);
ID3D11DeviceContext* AsInterface(Context* context);

// Unique numbers for resources and input layouts.
unsigned NextObjectId();

}  // namespace Platform::D3D11
