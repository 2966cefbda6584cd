// The immediate context. Setters only record what is bound (counted, as
// Direct3D holds them) and mark what changed; a draw puts the changes into GL
// and nothing else, so repeating a draw issues no state calls, and a draw
// allocates nothing. When GL state was changed behind the context (another
// device's context, a swap chain presenting, GlStateTouched) the whole state
// is applied again first.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "D3D11Objects.h"

namespace Platform::D3D11 {

namespace {

// Texture and sampler slots. Each slot owns one bit of a 32-bit dirty mask, so 32 is the most
// those masks can track.
constexpr unsigned kTextureSlots = 32;
// Constant-buffer slots per stage. The two stages together take 28 bits of constantsDirty_.
constexpr unsigned kConstantSlots = 14;
// Vertex-buffer slots, which also bound the attribute locations. A location of 16 or more means no
// input matched, and that element is skipped.
constexpr unsigned kVertexSlots = 16;
// The first uniform-buffer binding of the pixel stage, right after the 14 vertex-stage bindings,
// so pixel slot 3 binds at 17.
constexpr unsigned kPixelBindingBase = 14;
// One wait for a staging read before the wait is taken up again.
constexpr GLuint64 kStagingWaitNanoseconds = 1000000000;

// The context whose state GL holds now.
const void* g_owner = nullptr;

// GL's mode for a topology; false for one GL cannot draw. GL_POINTS is 0, so
// the answer cannot double as the failure.
bool GlTopology(D3D11_PRIMITIVE_TOPOLOGY topology, GLenum* mode) {
  // Only these five topologies map to a GL mode. Every other value, the undefined topology
  // included, falls to the default, and the draw is then skipped.
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: *mode = GL_POINTS; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: *mode = GL_LINES; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: *mode = GL_LINE_STRIP; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: *mode = GL_TRIANGLES; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; return true;
    default: return false;
  }
}

// Turns a Direct3D interface pointer into this module's object of type T. A null argument, or an
// object of another type, gives null, which the setters treat as emptying the slot.
template <typename T, typename Interface>
T* Ours(Interface* object) {
  return object == nullptr ? nullptr : dynamic_cast<T*>(object);
}

}  // namespace

// The immediate context. Each setter, draw and transfer first checks OnDeviceThread and returns
// (Map fails) when called off that thread, before any state is touched.
class Context final : public DeviceChild<ID3D11DeviceContext> {
 public:
  explicit Context(Device* device);
  ~Context() override;
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<ID3D11DeviceContext>(this, iid, &IID_ID3D11DeviceContext, object);
  }

  // Vertex-stage constant buffers take uniform bindings 0 to 13 and the dirty bits of the same
  // numbers.
  void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
    SetConstantBuffers(vsConstants_, 0, startSlot, count, buffers);
  }
  // Pixel-stage slots are offset by kPixelBindingBase, so pixel slot 0 binds at 14 and sets bit
  // 14.
  void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
    SetConstantBuffers(psConstants_, kPixelBindingBase, startSlot, count, buffers);
  }
  void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override;
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override;
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) override;
  // Hull, domain and compute stages: the device makes no such shaders, so
  // only null (the stage off) can be set and there is nothing to do.
  void HSSetShader(ID3D11HullShader*, ID3D11ClassInstance* const*, UINT) override {}
  void DSSetShader(ID3D11DomainShader*, ID3D11ClassInstance* const*, UINT) override {}
  void CSSetShader(ID3D11ComputeShader*, ID3D11ClassInstance* const*, UINT) override {}
  void ClearState() override;
  void Flush() override;
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
  void Draw(UINT vertexCount, UINT startVertex) override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;
  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override;
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                          ID3D11DepthStencilView* depthView) override;
  void OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
  void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) override;
  void ResolveSubresource(ID3D11Resource* destination, UINT destSubresource, ID3D11Resource* source,
                          UINT sourceSubresource, DXGI_FORMAT format) override;
  void CopySubresourceRegion(ID3D11Resource* destination, UINT destSubresource, UINT destX, UINT destY,
                             UINT destZ, ID3D11Resource* source, UINT sourceSubresource,
                             const D3D11_BOX* sourceBox) override;

 private:
  // Takes GL over from whatever used it last.
  void Own();
  // Shared by both stages: slots is that stage's array, and bindingBase is both its first dirty
  // bit and its first uniform binding.
  void SetConstantBuffers(std::array<Ref<Buffer>, kConstantSlots>& slots, unsigned bindingBase, UINT start,
                          UINT count, ID3D11Buffer* const* buffers);
  // Puts every changed piece of state into GL before a draw. A false result means the draw must
  // not be issued, because there is no usable framebuffer or no program.
  bool PrepareDraw(bool indexed);
  // Rebuilds the attribute pointers of the context's vertex array from the layout, the bound
  // vertex buffers and the vertex program's input list.
  void ApplyVertexInput();
  // Copies a whole texture into another of the same shape. It picks a buffer copy, pixel reads,
  // uploads, blits or image copies according to which side is staging and what the GL caps offer.
  void CopyTexture(TextureCore& destination, TextureCore& source);
  // Copies for a context without image copies: every mip and layer, both
  // textures of one size.
  void BlitImages(TextureCore& destination, TextureCore& source);
  // Copies by reading each subresource into a temporary GL buffer in the staging layout, then
  // uploading it from there; used where a blit cannot do the copy.
  void CopyThroughBuffer(TextureCore& destination, TextureCore& source);
  // The same subresource index on both sides, for whole-texture copies where the staging texture
  // mirrors the source.
  void ReadIntoStaging(TextureCore& staging, TextureCore& source, unsigned subresource) {
    ReadIntoStaging(staging, subresource, source, subresource);
  }
  // One subresource of the source into one of the staging texture, both of one size.
  void ReadIntoStaging(TextureCore& staging, unsigned stagingSubresource, TextureCore& source,
                       unsigned subresource);
  // A fence after reads into the staging bytes, and the wait for it before
  // they are mapped.
  void FenceStagingReads(TextureCore& staging);
  // Blocks until the last fenced read into the staging bytes has finished, then drops the fence.
  // With no fence there is nothing to wait for.
  void WaitForStagingReads(TextureCore& staging);
  // Attaches one subresource layer (or a 3-D slice) to the bound read or draw framebuffer.
  void AttachLayer(GLenum framebuffer, GLenum point, const TextureCore& texture, unsigned mip, unsigned layer);

  // What is bound.
  Ref<VertexShader> vertexShader_;
  Ref<PixelShader> pixelShader_;
  Ref<GeometryShader> geometryShader_;
  Ref<InputLayout> layout_;
  // Indexed together with strides_ and offsets_. A change to any of the three marks the whole
  // vertex input dirty.
  std::array<Ref<Buffer>, kVertexSlots> vertexBuffers_;
  std::array<UINT, kVertexSlots> strides_{};
  std::array<UINT, kVertexSlots> offsets_{};
  Ref<Buffer> indexBuffer_;
  // GL type of the bound indices: 16-bit unless R32_UINT was set. indexSize_ is the matching width
  // in bytes and turns a start index into a byte offset.
  GLenum indexType_ = GL_UNSIGNED_SHORT;
  UINT indexSize_ = 2;
  // Byte offset of the index data within indexBuffer_, added to every indexed draw's offset.
  UINT indexOffset_ = 0;
  // Undefined until it is set. GlTopology rejects that value, so draws do nothing before
  // IASetPrimitiveTopology.
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  std::array<Ref<Buffer>, kConstantSlots> vsConstants_;
  std::array<Ref<Buffer>, kConstantSlots> psConstants_;
  // Shader resource views by slot. A slot's texture unit is GL_TEXTURE0 plus the slot.
  std::array<Ref<ShaderResourceView>, kTextureSlots> views_;
  std::array<Ref<SamplerState>, kTextureSlots> samplers_;
  // Render targets by slot; slots not set hold null.
  std::array<Ref<RenderTargetView>, 8> targets_;
  Ref<DepthStencilView> depthView_;
  Ref<BlendState> blend_;
  // Blend factor and sample mask as last given to OMSetBlendState, applied together with blend_ at
  // the next draw.
  float blendFactor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  UINT sampleMask_ = 0xFFFFFFFFu;
  Ref<DepthStencilState> depthStencil_;
  UINT stencilRef_ = 0;
  Ref<RasterizerState> rasterizer_;
  // Only the first viewport passed to RSSetViewports is kept.
  D3D11_VIEWPORT viewport_{};

  // What GL holds of it, and what changed since.
  std::uint64_t generation_ = 0;
  // The context's own vertex array, bound in Own. The attribute enables live in it.
  unsigned vertexArray_ = 0;
  // Sampler object bound to every texture slot that has no SamplerState.
  unsigned defaultSampler_ = 0;
  // The program in use, zero when none could be made. A draw is skipped while it is zero.
  unsigned program_ = 0;
  // One bit per attribute location enabled in the vertex array, so ApplyVertexInput enables and
  // disables only what changes.
  unsigned enabledAttributes_ = 0;
  // The texture target each unit was last bound with, zero for none. It is used to unbind that
  // target when a view of another target takes the unit.
  std::array<unsigned, kTextureSlots> boundTargets_{};
  bool programDirty_ = true;
  bool inputDirty_ = true;
  bool indexDirty_ = true;
  bool framebufferDirty_ = true;
  // Whether the last framebuffer setup gave a framebuffer. Draws are skipped while it is false,
  // and stay skipped until something sets framebufferDirty_ again.
  bool framebufferUsable_ = false;
  bool blendDirty_ = true;
  bool depthDirty_ = true;
  bool rasterDirty_ = true;
  bool viewportDirty_ = true;
  std::uint32_t constantsDirty_ = 0xFFFFFFFFu;  // VS slots in bits 0-13, PS in 14-27
  // One bit per texture slot, as in samplersDirty_. All bits start set so the first draw binds
  // every slot.
  std::uint32_t viewsDirty_ = 0xFFFFFFFFu;
  std::uint32_t samplersDirty_ = 0xFFFFFFFFu;
};

// Makes the vertex array and the default sampler; the destructor frees both.
Context::Context(Device* device) : DeviceChild(device) {
  glGenVertexArrays(1, &vertexArray_);
  defaultSampler_ = MakeGlSampler(DefaultSamplerDesc(), device->caps());
}

// Also detaches the context from the device and raises the GL state generation. Whatever uses GL
// next then finds the generation changed and applies its state in full.
Context::~Context() {
  // Counted bindings go before the device does (they hold it too).
  if (g_owner == this) g_owner = nullptr;
  glDeleteVertexArrays(1, &vertexArray_);
  glDeleteSamplers(1, &defaultSampler_);
  device()->SetContext(nullptr);
  RaiseGlStateGeneration();
}

// Returns at once when this context already owns GL and the generation is unchanged. Otherwise it
// sets the fixed GL state the context relies on and marks every piece of bound state dirty, so the
// next draw applies all of it.
void Context::Own() {
  const std::uint64_t generation = GlStateGeneration();
  if (g_owner == this && generation_ == generation) return;
  g_owner = this;
  generation_ = generation;
  const GlCaps& caps = device()->caps();
  // With clip control, GL takes Direct3D's upper-left origin and 0-to-1 depth. ProgramFor and
  // ApplyRasterizer are told through !clipControl whether the programs must remap positions
  // themselves.
  if (caps.clipControl) {
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  } else if (caps.clipControlInContext) {
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);  // the programs map positions
  }
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DITHER);
  // Strips restart at the all-ones index, as in Direct3D.
  // Without GL 4.3's fixed index, the restart index follows the index type.
  if (caps.fixedIndexRestart) {
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
  } else {
    glEnable(GL_PRIMITIVE_RESTART);
  }
  // Without scissor rectangles Direct3D's scissor test passes nothing.
  glScissor(0, 0, 0, 0);
  glBindVertexArray(vertexArray_);
  // Pixel reads pack their rows with no padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Forgets the program, so PrepareDraw calls glUseProgram again.
  program_ = 0;
  // The vertex array is the context's own: its attribute state is as left.
  boundTargets_.fill(0);
  programDirty_ = inputDirty_ = indexDirty_ = framebufferDirty_ = true;
  blendDirty_ = depthDirty_ = rasterDirty_ = viewportDirty_ = true;
  constantsDirty_ = viewsDirty_ = samplersDirty_ = 0xFFFFFFFFu;
}

void Context::SetConstantBuffers(std::array<Ref<Buffer>, kConstantSlots>& slots, unsigned bindingBase, UINT start,
                                 UINT count, ID3D11Buffer* const* buffers) {
  // The range check uses a subtraction so start plus count cannot overflow. Start 12 with count 3
  // is refused, since 3 exceeds 14 minus 12, and a refused call changes nothing.
  if (!OnDeviceThread() || start >= kConstantSlots || count > kConstantSlots - start) return;
  for (UINT i = 0; i < count; ++i) {
    Buffer* buffer = buffers != nullptr ? Ours<Buffer>(buffers[i]) : nullptr;
    // A buffer without the constant-buffer bind flag is bound as an empty slot.
    if (buffer != nullptr && (buffer->desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) == 0) buffer = nullptr;
    // An unchanged slot keeps its bit clear, so binding the same buffer again costs nothing at
    // draw time.
    if (slots[start + i].get() == buffer) continue;
    slots[start + i].Reset(buffer);
    constantsDirty_ |= 1u << (bindingBase + start + i);
  }
}

void Context::PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  // Same range rule as for constant buffers, over 32 slots. A null views array empties the whole
  // range.
  if (!OnDeviceThread() || startSlot >= kTextureSlots || count > kTextureSlots - startSlot) return;
  for (UINT i = 0; i < count; ++i) {
    ShaderResourceView* view = views != nullptr ? Ours<ShaderResourceView>(views[i]) : nullptr;
    if (views_[startSlot + i].get() == view) continue;
    views_[startSlot + i].Reset(view);
    viewsDirty_ |= 1u << (startSlot + i);
  }
}

void Context::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  if (!OnDeviceThread() || startSlot >= kTextureSlots || count > kTextureSlots - startSlot) return;
  for (UINT i = 0; i < count; ++i) {
    SamplerState* sampler = samplers != nullptr ? Ours<SamplerState>(samplers[i]) : nullptr;
    if (samplers_[startSlot + i].get() == sampler) continue;
    samplers_[startSlot + i].Reset(sampler);
    samplersDirty_ |= 1u << (startSlot + i);
  }
}

void Context::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (!OnDeviceThread()) return;
  PixelShader* ours = Ours<PixelShader>(shader);
  if (pixelShader_.get() == ours) return;
  pixelShader_.Reset(ours);
  // The program links the vertex, geometry and pixel stages, so a change to any of them means
  // ProgramFor is asked again at the next draw.
  programDirty_ = true;
}

void Context::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (!OnDeviceThread()) return;
  VertexShader* ours = Ours<VertexShader>(shader);
  if (vertexShader_.get() == ours) return;
  vertexShader_.Reset(ours);
  programDirty_ = true;
  inputDirty_ = true;  // attribute locations follow the vertex program's signature
}

void Context::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (!OnDeviceThread()) return;
  GeometryShader* ours = Ours<GeometryShader>(shader);
  if (geometryShader_.get() == ours) return;
  geometryShader_.Reset(ours);
  programDirty_ = true;
}

void Context::IASetInputLayout(ID3D11InputLayout* layout) {
  if (!OnDeviceThread()) return;
  InputLayout* ours = Ours<InputLayout>(layout);
  if (layout_.get() == ours) return;
  layout_.Reset(ours);
  // A new layout redoes every attribute pointer at the next draw.
  inputDirty_ = true;
}

void Context::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                 const UINT* offsets) {
  if (!OnDeviceThread() || startSlot >= kVertexSlots || count > kVertexSlots - startSlot) return;
  for (UINT i = 0; i < count; ++i) {
    Buffer* buffer = buffers != nullptr ? Ours<Buffer>(buffers[i]) : nullptr;
    // A null strides or offsets array counts as zero for each slot.
    const UINT stride = strides != nullptr ? strides[i] : 0;
    const UINT offset = offsets != nullptr ? offsets[i] : 0;
    const UINT slot = startSlot + i;
    // A slot is left alone only when its buffer, stride and offset all match what is given.
    if (vertexBuffers_[slot].get() == buffer && strides_[slot] == stride && offsets_[slot] == offset) continue;
    vertexBuffers_[slot].Reset(buffer);
    strides_[slot] = stride;
    offsets_[slot] = offset;
    inputDirty_ = true;
  }
}

void Context::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  if (!OnDeviceThread()) return;
  Buffer* ours = Ours<Buffer>(buffer);
  // A non-null buffer with a format other than 16- or 32-bit unsigned indices is refused, and the
  // old binding stays. A null buffer unbinds whatever the format.
  if (ours != nullptr && format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT) return;
  indexBuffer_.Reset(ours);
  // Example: R32_UINT gives GL_UNSIGNED_INT and 4 bytes, while null or R16_UINT gives
  // GL_UNSIGNED_SHORT and 2.
  indexType_ = format == DXGI_FORMAT_R32_UINT ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  indexSize_ = format == DXGI_FORMAT_R32_UINT ? 4 : 2;
  indexOffset_ = offset;
  indexDirty_ = true;
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (!OnDeviceThread()) return;
  // Not tracked as dirty: each draw reads it directly.
  topology_ = topology;
}

void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                 ID3D11DepthStencilView* depthView) {
  // A call with more than 8 targets is refused outright.
  if (!OnDeviceThread() || count > 8) return;
  // All 8 slots are written, so slots from count upward are emptied; the call replaces the whole
  // set.
  for (UINT i = 0; i < 8; ++i) {
    RenderTargetView* view = (i < count && views != nullptr) ? Ours<RenderTargetView>(views[i]) : nullptr;
    if (targets_[i].get() != view) framebufferDirty_ = true;
    targets_[i].Reset(view);
  }
  DepthStencilView* depth = Ours<DepthStencilView>(depthView);
  if (depthView_.get() != depth) framebufferDirty_ = true;
  depthView_.Reset(depth);
}

void Context::OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask) {
  if (!OnDeviceThread()) return;
  // Not compared with what is bound, so every call marks the blend state dirty.
  blend_.Reset(Ours<BlendState>(state));
  const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::memcpy(blendFactor_, blendFactor != nullptr ? blendFactor : ones, sizeof blendFactor_);
  sampleMask_ = sampleMask;
  blendDirty_ = true;
}

void Context::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
  if (!OnDeviceThread()) return;
  DepthStencilState* ours = Ours<DepthStencilState>(state);
  if (depthStencil_.get() == ours && stencilRef_ == stencilRef) return;
  depthStencil_.Reset(ours);
  stencilRef_ = stencilRef;
  depthDirty_ = true;
}

void Context::RSSetState(ID3D11RasterizerState* state) {
  if (!OnDeviceThread()) return;
  RasterizerState* ours = Ours<RasterizerState>(state);
  if (rasterizer_.get() == ours) return;
  rasterizer_.Reset(ours);
  rasterDirty_ = true;
}

void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  if (!OnDeviceThread() || viewports == nullptr || count == 0) return;
  // Compared byte for byte, so setting an identical viewport costs nothing at draw time.
  if (std::memcmp(&viewport_, &viewports[0], sizeof viewport_) == 0) return;
  viewport_ = viewports[0];
  viewportDirty_ = true;
}

// ---- drawing ----
void Context::ApplyVertexInput() {
  // used collects the locations this layout sets up. Any location enabled before but not in it is
  // disabled at the end.
  unsigned used = 0;
  // Without a layout or a vertex program no attribute is set, and every enabled one is disabled.
  if (layout_ && vertexShader_) {
    const std::vector<ShaderInput>& inputs = vertexShader_->code->descriptor.inputs;
    for (const LayoutElement& element : layout_->elements) {
      // The location of the element's semantic in the bound vertex program.
      unsigned location = kVertexSlots;
      for (std::size_t s = 0; s < inputs.size(); ++s) {
        if (inputs[s].index != element.semanticIndex || inputs[s].semantic.size() != element.semantic.size()) {
          continue;
        }
        bool same = true;
        for (std::size_t c = 0; c < element.semantic.size() && same; ++c) {
          char a = inputs[s].semantic[c];
          // Only the program's semantic is upper-cased before the compare; the layout's is taken
          // as stored. So "texcoord" in the program matches "TEXCOORD" in the layout, but not the
          // other way round.
          if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
          same = a == element.semantic[c];
        }
        if (same) location = static_cast<unsigned>(s);
      }
      const Buffer* buffer = vertexBuffers_[element.slot].get();
      // Elements the program does not read, or whose slot has no buffer, get no attribute.
      if (location >= kVertexSlots || buffer == nullptr) continue;
      // The pointer calls record whatever buffer is bound to GL_ARRAY_BUFFER at that moment into
      // the attribute.
      glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
      // The slot offset plus the element offset, used as a byte offset into that buffer. A slot
      // offset of 16 with an element offset of 12 reads from byte 28.
      const auto* pointer = reinterpret_cast<const void*>(
          static_cast<std::uintptr_t>(offsets_[element.slot]) + element.offset);
      const GLsizei stride = static_cast<GLsizei>(strides_[element.slot]);
      const FormatInfo& format = *element.format;
      if (format.vertexInteger) {
        glVertexAttribIPointer(location, format.vertexComponents, format.vertexType, stride, pointer);
      } else {
        glVertexAttribPointer(location, format.vertexComponents, format.vertexType,
                              format.vertexNormalised ? GL_TRUE : GL_FALSE, stride, pointer);
      }
      // Per-instance elements advance every stepRate instances; a divisor of zero makes the
      // attribute per-vertex.
      glVertexAttribDivisor(location, element.perInstance ? element.stepRate : 0);
      if ((enabledAttributes_ & (1u << location)) == 0) glEnableVertexAttribArray(location);
      used |= 1u << location;
    }
  }
  // Disables the locations that the previous setup enabled and this one does not use.
  for (unsigned location = 0; location < kVertexSlots; ++location) {
    if ((enabledAttributes_ & ~used & (1u << location)) != 0) glDisableVertexAttribArray(location);
  }
  enabledAttributes_ = used;
}

bool Context::PrepareDraw(bool indexed) {
  // Own runs first, so if GL was changed behind the context, every flag is already dirty before
  // the checks below.
  Own();
  // The framebuffer goes first. With no usable framebuffer nothing else is applied, and the other
  // dirty flags stay set for a later draw.
  if (framebufferDirty_) {
    framebufferDirty_ = false;
    Attachment colours[8];
    unsigned count = 0;
    // count is one past the highest bound slot, and gaps stay as empty attachments: targets in
    // slots 0 and 2 give a count of 3.
    for (unsigned i = 0; i < 8; ++i) {
      if (targets_[i]) {
        colours[i] = targets_[i]->attachment;
        count = i + 1;
      }
    }
    const Attachment* depth = depthView_ ? &depthView_->attachment : nullptr;
    const bool stencil = depthView_ && depthView_->texture->storage->kind == FormatKind::kDepthStencil;
    // With no target and no depth view there is nothing to draw into, so no framebuffer is asked
    // for.
    const unsigned framebuffer =
        (count == 0 && depth == nullptr) ? 0 : device()->FramebufferFor(colours, count, depth, stencil);
    framebufferUsable_ = framebuffer != 0;
    if (framebufferUsable_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  }
  if (!framebufferUsable_) return false;
  // The flag is cleared even when no program results. program_ then stays zero, and draws stay
  // skipped until a shader changes or Own runs again.
  if (programDirty_) {
    programDirty_ = false;
    const ShaderCode* vertex = vertexShader_ ? vertexShader_->code : nullptr;
    const ShaderCode* geometry = geometryShader_ ? geometryShader_->code : nullptr;
    const ShaderCode* pixel = pixelShader_ ? pixelShader_->code : nullptr;
    program_ = ProgramFor(vertex, geometry, pixel, !device()->caps().clipControl);
    glUseProgram(program_);
  }
  if (program_ == 0) return false;
  // Placed after both early returns, so attributes are set up only for draws that will be issued.
  if (inputDirty_) {
    inputDirty_ = false;
    ApplyVertexInput();
  }
  // Index state is applied only for indexed draws; a plain draw leaves indexDirty_ set for the
  // next indexed one. The element binding is recorded in the vertex array.
  if (indexed && indexDirty_) {
    indexDirty_ = false;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_ ? indexBuffer_->name : 0);
    // Without the fixed restart index, GL restarts at an index that is set explicitly. It must
    // match the type: 0xFFFF for 16-bit indices, 0xFFFFFFFF for 32-bit.
    if (!device()->caps().fixedIndexRestart) {
      glPrimitiveRestartIndex(indexType_ == GL_UNSIGNED_INT ? 0xFFFFFFFFu : 0xFFFFu);
    }
  }
  if (constantsDirty_ != 0) {
    // Bit n is uniform-buffer binding n: 0 to 13 come from the vertex stage and 14 to 27 from the
    // pixel stage. Empty slots bind buffer 0.
    for (unsigned binding = 0; binding < 2 * kConstantSlots; ++binding) {
      if ((constantsDirty_ & (1u << binding)) == 0) continue;
      const Ref<Buffer>& buffer =
          binding < kConstantSlots ? vsConstants_[binding] : psConstants_[binding - kConstantSlots];
      glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer ? buffer->name : 0);
    }
    constantsDirty_ = 0;
  }
  if (viewsDirty_ != 0) {
    for (unsigned slot = 0; slot < kTextureSlots; ++slot) {
      if ((viewsDirty_ & (1u << slot)) == 0) continue;
      const ShaderResourceView* view = views_[slot].get();
      const unsigned target = view != nullptr ? view->glTarget : 0;
      glActiveTexture(GL_TEXTURE0 + slot);
      // A unit holds one texture per target. A texture left under another target is unbound first,
      // so it does not stay bound beside the new one.
      if (boundTargets_[slot] != 0 && boundTargets_[slot] != target) glBindTexture(boundTargets_[slot], 0);
      if (target != 0) glBindTexture(target, view->glName);
      boundTargets_[slot] = target;
    }
    viewsDirty_ = 0;
  }
  if (samplersDirty_ != 0) {
    for (unsigned slot = 0; slot < kTextureSlots; ++slot) {
      if ((samplersDirty_ & (1u << slot)) == 0) continue;
      // Slots without a sampler state use defaultSampler_, so every unit has a sampler object.
      glBindSampler(slot, samplers_[slot] ? samplers_[slot]->name : defaultSampler_);
    }
    samplersDirty_ = 0;
  }
  if (blendDirty_) {
    blendDirty_ = false;
    // A null state stands for Direct3D's default, taken from the Default*Desc helpers here and
    // below.
    const D3D11_BLEND_DESC desc = blend_ ? blend_->desc : DefaultBlendDesc();
    ApplyBlend(desc, blendFactor_, sampleMask_, device()->caps());
  }
  if (depthDirty_) {
    depthDirty_ = false;
    ApplyDepthStencil(depthStencil_ ? depthStencil_->desc : DefaultDepthStencilDesc(), stencilRef_);
  }
  if (rasterDirty_) {
    rasterDirty_ = false;
    ApplyRasterizer(rasterizer_ ? rasterizer_->desc : DefaultRasterizerDesc(), !device()->caps().clipControl);
  }
  if (viewportDirty_) {
    viewportDirty_ = false;
    // Float viewports are used where the caps allow. Otherwise the integer casts cut off
    // fractions, so 10.5 becomes 10.
    if (device()->caps().viewportFloat) {
      glViewportIndexedf(0, viewport_.TopLeftX, viewport_.TopLeftY, viewport_.Width, viewport_.Height);
    } else {
      glViewport(static_cast<GLint>(viewport_.TopLeftX), static_cast<GLint>(viewport_.TopLeftY),
                 static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
    }
    glDepthRange(viewport_.MinDepth, viewport_.MaxDepth);  // glDepthRangef is GL 4.1
  }
  return true;
}

// Drops every binding and resets every value to its default. GL itself is not touched; every dirty
// flag is set so the next draw applies the cleared state.
void Context::ClearState() {
  if (!OnDeviceThread()) return;
  vertexShader_.Reset(nullptr);
  pixelShader_.Reset(nullptr);
  geometryShader_.Reset(nullptr);
  layout_.Reset(nullptr);
  for (auto& buffer : vertexBuffers_) buffer.Reset(nullptr);
  strides_.fill(0);
  offsets_.fill(0);
  indexBuffer_.Reset(nullptr);
  indexType_ = GL_UNSIGNED_SHORT;
  indexSize_ = 2;
  indexOffset_ = 0;
  topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  for (auto& buffer : vsConstants_) buffer.Reset(nullptr);
  for (auto& buffer : psConstants_) buffer.Reset(nullptr);
  for (auto& view : views_) view.Reset(nullptr);
  for (auto& sampler : samplers_) sampler.Reset(nullptr);
  for (auto& target : targets_) target.Reset(nullptr);
  depthView_.Reset(nullptr);
  blend_.Reset(nullptr);
  for (float& factor : blendFactor_) factor = 1.0f;
  sampleMask_ = 0xFFFFFFFFu;
  depthStencil_.Reset(nullptr);
  stencilRef_ = 0;
  rasterizer_.Reset(nullptr);
  viewport_ = D3D11_VIEWPORT{};
  programDirty_ = inputDirty_ = indexDirty_ = framebufferDirty_ = true;
  blendDirty_ = depthDirty_ = rasterDirty_ = viewportDirty_ = true;
  constantsDirty_ = viewsDirty_ = samplersDirty_ = 0xFFFFFFFFu;
}

void Context::Flush() {
  if (!OnDeviceThread()) return;
  glFlush();
}

// Zero vertices and unknown topologies return before any GL call.
void Context::Draw(UINT vertexCount, UINT startVertex) {
  if (!OnDeviceThread() || vertexCount == 0) return;
  GLenum mode = 0;
  if (!GlTopology(topology_, &mode) || !PrepareDraw(false)) return;
  glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
}

void Context::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  // An indexed draw without an index buffer is skipped.
  if (!OnDeviceThread() || indexCount == 0 || !indexBuffer_) return;
  GLenum mode = 0;
  if (!GlTopology(topology_, &mode) || !PrepareDraw(true)) return;
  // Byte offset of the first index: indexOffset_ 8 with startIndex 3 of 2-byte indices gives 14.
  const std::uintptr_t offset = indexOffset_ + static_cast<std::uintptr_t>(startIndex) * indexSize_;
  glDrawElementsBaseVertex(mode, static_cast<GLsizei>(indexCount), indexType_, reinterpret_cast<const void*>(offset),
                           baseVertex);
}

// ---- clears ----
void Context::ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
  // A null colour or a view that is not this module's is ignored.
  if (!OnDeviceThread() || color == nullptr) return;
  RenderTargetView* ours = Ours<RenderTargetView>(view);
  if (ours == nullptr) return;
  Own();
  const unsigned framebuffer = device()->FramebufferFor(&ours->attachment, 1, nullptr, false);
  // The draw framebuffer binding is replaced below, so the next draw must bind its own again.
  framebufferDirty_ = true;
  if (framebuffer == 0) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // Direct3D's clears ignore the scissor and the write masks.
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Scissor and colour mask belong to the rasterizer and blend states, which the next draw puts
  // back.
  rasterDirty_ = blendDirty_ = true;
  const FormatInfo& format = *ours->texture->storage;
  if (format.kind == FormatKind::kInteger) {
    // Signed integer targets take the colour as signed values. Unsigned ones clamp negatives to
    // zero first, as a negative float has no unsigned value.
    const bool isSigned = format.pixelType == GL_INT || format.pixelType == GL_SHORT || format.pixelType == GL_BYTE;
    if (isSigned) {
      const GLint values[4] = {static_cast<GLint>(color[0]), static_cast<GLint>(color[1]),
                               static_cast<GLint>(color[2]), static_cast<GLint>(color[3])};
      glClearBufferiv(GL_COLOR, 0, values);
    } else {
      const GLuint values[4] = {static_cast<GLuint>(std::max(color[0], 0.0f)),
                                static_cast<GLuint>(std::max(color[1], 0.0f)),
                                static_cast<GLuint>(std::max(color[2], 0.0f)),
                                static_cast<GLuint>(std::max(color[3], 0.0f))};
      glClearBufferuiv(GL_COLOR, 0, values);
    }
  } else if (ours->format != nullptr && ours->format->alphaOnly) {
    // For an alpha-only view the alpha value goes to the first channel, and the other channels are
    // cleared to zero.
    const float alpha[4] = {color[3], 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, alpha);
  } else {
    glClearBufferfv(GL_COLOR, 0, color);
  }
}

void Context::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) {
  if (!OnDeviceThread()) return;
  DepthStencilView* ours = Ours<DepthStencilView>(view);
  // With neither the depth nor the stencil flag set there is nothing to clear.
  if (ours == nullptr || (flags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) == 0) return;
  Own();
  const bool hasStencil = ours->texture->storage->kind == FormatKind::kDepthStencil;
  const unsigned framebuffer = device()->FramebufferFor(nullptr, 0, &ours->attachment, hasStencil);
  framebufferDirty_ = true;
  if (framebuffer == 0) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glDisable(GL_SCISSOR_TEST);
  // The write masks would limit the clear. The depth-stencil state restores them at the next draw.
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  rasterDirty_ = depthDirty_ = true;
  const bool clearDepth = (flags & D3D11_CLEAR_DEPTH) != 0;
  // Stencil is cleared only where the format has one, so a stencil-only request on a depth format
  // clears nothing.
  const bool clearStencil = (flags & D3D11_CLEAR_STENCIL) != 0 && hasStencil;
  if (clearDepth && clearStencil) {
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
  } else if (clearDepth) {
    glClearBufferfv(GL_DEPTH, 0, &depth);
  } else if (clearStencil) {
    const GLint value = stencil;
    glClearBufferiv(GL_STENCIL, 0, &value);
  }
}

// ---- transfers ----
HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT /*mapFlags*/,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
  // Emptied before any check, so a failed call leaves no stale pointer.
  if (mapped != nullptr) *mapped = {};
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  // A mapType outside READ to WRITE_NO_OVERWRITE is refused.
  if (mapped == nullptr || mapType < D3D11_MAP_READ || mapType > D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
  const bool reads = mapType == D3D11_MAP_READ || mapType == D3D11_MAP_READ_WRITE;
  const bool writes = mapType != D3D11_MAP_READ;
  if (Buffer* buffer = BufferOf(resource)) {
    // A buffer maps whole and once: the subresource must be 0, and a second map before Unmap is
    // refused.
    if (subresource != 0 || buffer->mapped) return E_INVALIDARG;
    GLbitfield access = 0;
    // Dynamic buffers take only the two write-only modes. Staging buffers take read, write or
    // read-write within their CPU access flags. Other usages cannot be mapped.
    if (buffer->desc.Usage == D3D11_USAGE_DYNAMIC) {
      if (mapType == D3D11_MAP_WRITE_DISCARD) {
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
      } else if (mapType == D3D11_MAP_WRITE_NO_OVERWRITE) {
        // No-overwrite skips synchronisation, so the caller must not touch bytes that pending
        // draws still read.
        access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
      } else {
        return E_INVALIDARG;
      }
    } else if (buffer->desc.Usage == D3D11_USAGE_STAGING) {
      if (mapType == D3D11_MAP_WRITE_DISCARD || mapType == D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
      if ((reads && (buffer->desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) == 0) ||
          (writes && (buffer->desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) == 0)) {
        return E_INVALIDARG;
      }
      access = (reads ? GL_MAP_READ_BIT : 0) | (writes ? GL_MAP_WRITE_BIT : 0);
    } else {
      return E_INVALIDARG;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    // A discard orphans the store: GL hands back fresh memory without waiting
    // for draws still reading the old contents, and drivers recycle orphaned
    // stores where a mapped invalidation may allocate anew each time.
    if (mapType == D3D11_MAP_WRITE_DISCARD) {
      glBufferData(GL_COPY_WRITE_BUFFER, buffer->desc.ByteWidth, nullptr, GL_STREAM_DRAW);
    }
    void* data = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, buffer->desc.ByteWidth, access);
    // The mapping stays valid while the buffer is unbound; Unmap binds it again.
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (data == nullptr) return E_OUTOFMEMORY;
    buffer->mapped = true;
    mapped->pData = data;
    // Both pitches report the buffer's full width.
    mapped->RowPitch = buffer->desc.ByteWidth;
    mapped->DepthPitch = buffer->desc.ByteWidth;
    return S_OK;
  }
  TextureCore* texture = TextureOf(resource);
  // A texture maps one subresource at a time; mappedSubresource is -1 when none is mapped.
  if (texture == nullptr || subresource >= texture->subresources() || texture->mappedSubresource >= 0) {
    return E_INVALIDARG;
  }
  GLbitfield access = 0;
  // Staging textures map their bytes in place, under the same mode rules as staging buffers. Other
  // textures take only WRITE_DISCARD, and only when dynamic.
  if (texture->staging()) {
    if (mapType == D3D11_MAP_WRITE_DISCARD || mapType == D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
    if ((reads && (texture->cpuAccess & D3D11_CPU_ACCESS_READ) == 0) ||
        (writes && (texture->cpuAccess & D3D11_CPU_ACCESS_WRITE) == 0)) {
      return E_INVALIDARG;
    }
    access = (reads ? GL_MAP_READ_BIT : 0) | (writes ? GL_MAP_WRITE_BIT : 0);
  } else if (texture->usage == D3D11_USAGE_DYNAMIC && mapType == D3D11_MAP_WRITE_DISCARD) {
    // The rows wait in an upload buffer and go to the texture at Unmap.
    if (texture->cpuBuffer == 0) {
      glGenBuffers(1, &texture->cpuBuffer);
      glBindBuffer(GL_COPY_WRITE_BUFFER, texture->cpuBuffer);
      glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(texture->cpuBytes), nullptr, GL_STREAM_DRAW);
    }
    // Invalidating the mapped range drops its old contents without waiting.
    access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
  } else {
    return E_INVALIDARG;
  }
  const TextureCore::Layout& layout = texture->layouts[subresource];
  // Pending reads into the staging bytes are waited out before the bytes are handed to the caller.
  if (texture->staging()) WaitForStagingReads(*texture);
  glBindBuffer(GL_COPY_WRITE_BUFFER, texture->cpuBuffer);
  // Maps this subresource only: depthPitch times depth bytes, starting at its offset.
  void* data = glMapBufferRange(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(layout.offset),
                                static_cast<GLsizeiptr>(layout.depthPitch * layout.depth), access);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  if (data == nullptr) return E_OUTOFMEMORY;
  texture->mappedSubresource = static_cast<int>(subresource);
  texture->mappedType = mapType;
  mapped->pData = data;
  mapped->RowPitch = static_cast<UINT>(layout.rowPitch);
  mapped->DepthPitch = static_cast<UINT>(layout.depthPitch);
  return S_OK;
}

// A resource that is not mapped, or a subresource other than the mapped one, is ignored.
void Context::Unmap(ID3D11Resource* resource, UINT subresource) {
  if (!OnDeviceThread()) return;
  if (Buffer* buffer = BufferOf(resource)) {
    if (!buffer->mapped || subresource != 0) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    buffer->mapped = false;
    return;
  }
  TextureCore* texture = TextureOf(resource);
  if (texture == nullptr || texture->mappedSubresource != static_cast<int>(subresource)) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, texture->cpuBuffer);
  glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  texture->mappedSubresource = -1;
  // Dynamic textures send the written rows to the GL texture now; staging bytes stay in their
  // buffer.
  if (!texture->staging()) {
    UploadFromBuffer(*texture, subresource, texture->cpuBuffer, texture->layouts[subresource].offset);
  }
}

void Context::UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                const void* data, UINT rowPitch, UINT depthPitch) {
  if (!OnDeviceThread() || data == nullptr) return;
  if (Buffer* buffer = BufferOf(destination)) {
    // Only default-usage buffers take updates.
    if (subresource != 0 || buffer->desc.Usage != D3D11_USAGE_DEFAULT) return;
    UINT left = 0, right = buffer->desc.ByteWidth;
    if (box != nullptr) {
      left = box->left;
      right = box->right;
    }
    // The byte range runs from left up to, but not including, right. A box of 16 to 48 writes 32
    // bytes at byte 16; an empty or overrunning range is ignored.
    if (left >= right || right > buffer->desc.ByteWidth) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, left, right - left, data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return;
  }
  TextureCore* texture = TextureOf(destination);
  // Multisampled, dynamic, immutable and depth-stencil textures are not updated.
  if (texture == nullptr || subresource >= texture->subresources() || texture->samples > 1) return;
  if (texture->usage != D3D11_USAGE_DEFAULT && texture->usage != D3D11_USAGE_STAGING) return;
  if ((texture->bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) return;
  const TextureCore::Layout& layout = texture->layouts[subresource];
  Region region;
  region.width = layout.width;
  region.height = layout.height;
  region.depth = layout.depth;
  if (box != nullptr) {
    if (box->left >= box->right || box->top >= box->bottom || box->front >= box->back) return;  // empty
    if (box->right > layout.width || box->bottom > layout.height || box->back > layout.depth) return;
    if (texture->storage->kind == FormatKind::kCompressed) {
      // Compressed data moves in 4-by-4 blocks, so each box edge must be a multiple of 4 or the
      // level's own edge. With a width of 10, left 4 and right 10 pass, but right 6 does not.
      const auto aligned = [](UINT value, UINT edge) { return value % 4 == 0 || value == edge; };
      if (!aligned(box->left, layout.width) || !aligned(box->right, layout.width) ||
          !aligned(box->top, layout.height) || !aligned(box->bottom, layout.height)) {
        return;
      }
    }
    // The region holds the origin, then the size: a box with left 4 and right 12 gives x 4 and
    // width 8.
    region = {box->left, box->top, box->front, box->right - box->left, box->bottom - box->top, box->back - box->front};
  }
  UploadRegion(*texture, subresource, region, data, rowPitch, depthPitch);
}

// Plain and multisampled 2-D textures have one layer and ignore the layer argument. For a cube,
// the layer picks the face in GL's +X, -X, +Y, -Y, +Z, -Z order. Arrays and 3-D textures attach
// that layer or slice.
void Context::AttachLayer(GLenum framebuffer, GLenum point, const TextureCore& texture, unsigned mip,
                          unsigned layer) {
  if (texture.glTarget == GL_TEXTURE_2D || texture.glTarget == GL_TEXTURE_2D_MULTISAMPLE) {
    glFramebufferTexture2D(framebuffer, point, texture.glTarget, texture.glName, static_cast<GLint>(mip));
  } else if (texture.glTarget == GL_TEXTURE_CUBE_MAP) {
    glFramebufferTexture2D(framebuffer, point, GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer, texture.glName,
                           static_cast<GLint>(mip));
  } else {
    glFramebufferTextureLayer(framebuffer, point, texture.glName, static_cast<GLint>(mip), static_cast<GLint>(layer));
  }
}

// Subresources are numbered mip first: with 3 mip levels, subresource 7 is mip 1 of slice 2.
void Context::ReadIntoStaging(TextureCore& staging, unsigned stagingSubresource, TextureCore& source,
                              unsigned subresource) {
  const TextureCore::Layout& layout = staging.layouts[stagingSubresource];
  const unsigned mip = subresource % source.mipLevels;
  const unsigned slice = subresource / source.mipLevels;
  const FormatInfo& format = *source.storage;
  // With the pack buffer bound, the read calls' pointer arguments become byte offsets into the
  // staging buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, staging.cpuBuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows come out tight, exactly the read width, matching the staging layout's pitch.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (format.kind == FormatKind::kCompressed) {
    if (device()->caps().compressedSubImage) {
      // Reads one layer, at the slice, of at most depthPitch bytes.
      glGetCompressedTextureSubImage(source.glName, static_cast<GLint>(mip), 0, 0, static_cast<GLint>(slice),
                                     static_cast<GLsizei>(layout.width), static_cast<GLsizei>(layout.height), 1,
                                     static_cast<GLsizei>(layout.depthPitch),
                                     reinterpret_cast<void*>(layout.offset));
    } else if (source.glTarget == GL_TEXTURE_2D || source.glTarget == GL_TEXTURE_CUBE_MAP) {
      // GL 3.3 reads a whole level (of one face): what a subresource is here.
      // Compressed arrays have no such read and stay as they were.
      glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
      glBindTexture(source.glTarget, source.glName);
      const GLenum target = source.glTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice
                                                                    : GL_TEXTURE_2D;
      glGetCompressedTexImage(target, static_cast<GLint>(mip), reinterpret_cast<void*>(layout.offset));
      glBindTexture(source.glTarget, 0);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return;
  }
  const bool depth = format.kind == FormatKind::kDepth || format.kind == FormatKind::kDepthStencil;
  // The attachment point follows the format: depth-stencil, depth, or the first colour attachment.
  const GLenum point = format.kind == FormatKind::kDepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT
                       : depth                                  ? GL_DEPTH_ATTACHMENT
                                                                : GL_COLOR_ATTACHMENT0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device()->ScratchFramebuffer(true));
  // For a 3-D texture each z is a slice of its own. For other kinds the layer is the array slice
  // for every z.
  for (unsigned z = 0; z < layout.depth; ++z) {
    const unsigned layer = source.kind == ResourceKind::kTexture3D ? z : slice;
    AttachLayer(GL_READ_FRAMEBUFFER, point, source, mip, layer);
    // Depth formats are read with no colour buffer selected.
    glReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(layout.width), static_cast<GLsizei>(layout.height), format.pixelFormat,
                 format.pixelType, reinterpret_cast<void*>(layout.offset + z * layout.depthPitch));
  }
  // Detached so the scratch framebuffer keeps no reference to the source.
  glFramebufferTexture(GL_READ_FRAMEBUFFER, point, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Compressed reads return before this point, so only pixel reads are fenced.
  FenceStagingReads(staging);
  // The byte swap runs on the CPU, so the reads must be finished first.
  if (format.swapDepthStencil) {
    WaitForStagingReads(staging);
    SwapStagingDepthStencil(staging, stagingSubresource, false);
  }
}

void Context::FenceStagingReads(TextureCore& staging) {
  // Only the latest fence is kept: it signals once every command before it is done, earlier reads
  // included.
  if (staging.readFence != nullptr) glDeleteSync(staging.readFence);
  staging.readFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void Context::WaitForStagingReads(TextureCore& staging) {
  if (staging.readFence == nullptr) return;
  // A map of the bytes is not always held back for a pixel read still under
  // way (llvmpipe under load handed out the bytes of an earlier read, an old
  // picture): the map waits for the reads itself, as Direct3D's map of a
  // staging texture waits for the copy into it.
  GLenum status = glClientWaitSync(staging.readFence, GL_SYNC_FLUSH_COMMANDS_BIT, kStagingWaitNanoseconds);
  // Waits in one-second slices until the fence signals or the wait fails. Only the first wait
  // flushes, which is enough for the fence to be reached.
  while (status == GL_TIMEOUT_EXPIRED) {
    status = glClientWaitSync(staging.readFence, 0, kStagingWaitNanoseconds);
  }
  glDeleteSync(staging.readFence);
  staging.readFence = nullptr;
}

void Context::BlitImages(TextureCore& destination, TextureCore& source) {
  const FormatInfo& format = *source.storage;
  GLenum point = GL_COLOR_ATTACHMENT0;
  GLbitfield mask = GL_COLOR_BUFFER_BIT;
  // The attachment point and the blit mask follow the format kind.
  if (format.kind == FormatKind::kDepthStencil) {
    point = GL_DEPTH_STENCIL_ATTACHMENT;
    mask = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  } else if (format.kind == FormatKind::kDepth) {
    point = GL_DEPTH_ATTACHMENT;
    mask = GL_DEPTH_BUFFER_BIT;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device()->ScratchFramebuffer(true));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device()->ScratchFramebuffer(false));
  // Depth blits read and draw no colour buffer.
  if (point == GL_COLOR_ATTACHMENT0) {
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
  } else {
    glReadBuffer(GL_NONE);
    glDrawBuffer(GL_NONE);
  }
  // A blit passes the scissor test and nothing else of the fragment stages.
  glDisable(GL_SCISSOR_TEST);
  for (unsigned mip = 0; mip < source.mipLevels; ++mip) {
    // A 3-D texture blits each slice of each mip, up to that mip's depth; other kinds blit each
    // array layer.
    const unsigned layers = source.kind == ResourceKind::kTexture3D ? source.MipDepth(mip) : source.arraySize;
    const GLint w = static_cast<GLint>(source.MipWidth(mip)), h = static_cast<GLint>(source.MipHeight(mip));
    for (unsigned layer = 0; layer < layers; ++layer) {
      AttachLayer(GL_READ_FRAMEBUFFER, point, source, mip, layer);
      AttachLayer(GL_DRAW_FRAMEBUFFER, point, destination, mip, layer);
      // Equal rectangles with nearest filtering copy texels one for one.
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, mask, GL_NEAREST);
    }
  }
  glFramebufferTexture(GL_READ_FRAMEBUFFER, point, 0, 0);
  glFramebufferTexture(GL_DRAW_FRAMEBUFFER, point, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The draw framebuffer is left on the scratch one and the scissor is off; both flags make the
  // next draw set them again.
  framebufferDirty_ = true;
  rasterDirty_ = true;
}

void Context::CopyThroughBuffer(TextureCore& destination, TextureCore& source) {
  // A staging twin of the source that lives for this copy only.
  TextureCore bytes;
  bytes.kind = source.kind;
  bytes.format = source.format;
  bytes.storage = source.storage;
  bytes.width = source.width;
  bytes.height = source.height;
  bytes.depth = source.depth;
  bytes.mipLevels = source.mipLevels;
  bytes.arraySize = source.arraySize;
  bytes.usage = D3D11_USAGE_STAGING;
  // PlanLayouts fills in the twin's layouts and cpuBytes, and the buffer is then sized to match.
  bytes.PlanLayouts();
  glGenBuffers(1, &bytes.cpuBuffer);
  glBindBuffer(GL_COPY_WRITE_BUFFER, bytes.cpuBuffer);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.cpuBytes), nullptr, GL_STREAM_COPY);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  // For each subresource: read it into the twin, swap it with true into upload order, then upload
  // it.
  for (unsigned sub = 0; sub < source.subresources(); ++sub) {
    ReadIntoStaging(bytes, source, sub);
    SwapStagingDepthStencil(bytes, sub, true);
    UploadFromBuffer(destination, sub, bytes.cpuBuffer, bytes.layouts[sub].offset);
  }
}

void Context::CopyTexture(TextureCore& destination, TextureCore& source) {
  // Staging to staging: both hold bytes in the same layout, so the whole buffer is copied once
  // pending reads into the source have finished.
  if (destination.staging() && source.staging()) {
    WaitForStagingReads(source);
    glBindBuffer(GL_COPY_READ_BUFFER, source.cpuBuffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, destination.cpuBuffer);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                        static_cast<GLsizeiptr>(source.cpuBytes));
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  } else if (destination.staging()) {
    if (source.samples > 1) return;  // a multisampled texture is resolved first
    for (unsigned sub = 0; sub < source.subresources(); ++sub) ReadIntoStaging(destination, source, sub);
  } else if (source.staging()) {
    if (destination.samples > 1) return;
    for (unsigned sub = 0; sub < source.subresources(); ++sub) {
      SwapStagingDepthStencil(source, sub, true);
      UploadFromBuffer(destination, sub, source.cpuBuffer, source.layouts[sub].offset);
      SwapStagingDepthStencil(source, sub, false);
    }
  } else if (!device()->caps().copyImage) {
    // Without image copies: blits where GL holds both in one format (they
    // move texels as they are), otherwise the bytes go through a GL buffer in
    // the staging layout, as a staging copy would take them there and back.
    if (source.storage->internalFormat == destination.storage->internalFormat &&
        source.storage->kind != FormatKind::kCompressed) {
      BlitImages(destination, source);
    } else if (source.samples == 1) {
      CopyThroughBuffer(destination, source);
    }
  } else {
    // With image copies, each mip is copied whole, all its layers or 3-D slices at once.
    for (unsigned mip = 0; mip < source.mipLevels; ++mip) {
      const GLsizei depth = static_cast<GLsizei>(source.kind == ResourceKind::kTexture3D ? source.MipDepth(mip)
                                                                                          : source.arraySize);
      glCopyImageSubData(source.glName, source.glTarget, static_cast<GLint>(mip), 0, 0, 0, destination.glName,
                         destination.glTarget, static_cast<GLint>(mip), 0, 0, 0,
                         static_cast<GLsizei>(source.MipWidth(mip)), static_cast<GLsizei>(source.MipHeight(mip)),
                         depth);
    }
  }
}

void Context::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  // A null, a copy of a resource onto itself, or a call off the thread does nothing.
  if (!OnDeviceThread() || destination == nullptr || source == nullptr || destination == source) return;
  Buffer* toBuffer = BufferOf(destination);
  Buffer* fromBuffer = BufferOf(source);
  if (toBuffer != nullptr || fromBuffer != nullptr) {
    // Buffer copies need two buffers of one byte width, a destination that is not immutable, and
    // neither buffer mapped. A buffer paired with a texture is ignored.
    if (toBuffer == nullptr || fromBuffer == nullptr || toBuffer->desc.ByteWidth != fromBuffer->desc.ByteWidth ||
        toBuffer->desc.Usage == D3D11_USAGE_IMMUTABLE || toBuffer->mapped || fromBuffer->mapped) {
      return;
    }
    glBindBuffer(GL_COPY_READ_BUFFER, fromBuffer->name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, toBuffer->name);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, fromBuffer->desc.ByteWidth);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return;
  }
  TextureCore* to = TextureOf(destination);
  TextureCore* from = TextureOf(source);
  // Direct3D copies only between resources of one kind, size and layout.
  if (to == nullptr || from == nullptr || to->kind != from->kind || to->width != from->width ||
      to->height != from->height || to->depth != from->depth || to->mipLevels != from->mipLevels ||
      to->arraySize != from->arraySize || to->samples != from->samples || to->format->bytes != from->format->bytes ||
      to->format->kind != from->format->kind || to->usage == D3D11_USAGE_IMMUTABLE || to->mappedSubresource >= 0 ||
      from->mappedSubresource >= 0) {
    return;
  }
  // Own runs before copying, since the copy paths bind framebuffers, textures and scissor state
  // that the context tracks.
  Own();
  CopyTexture(*to, *from);
}

void Context::ResolveSubresource(ID3D11Resource* destination, UINT destSubresource, ID3D11Resource* source,
                                 UINT sourceSubresource, DXGI_FORMAT format) {
  if (!OnDeviceThread()) return;
  TextureCore* to = TextureOf(destination);
  TextureCore* from = TextureOf(source);
  // A resolve goes from a multisampled texture to a single-sampled texture that is not staging.
  if (to == nullptr || from == nullptr || to->staging() || from->samples == 1 || to->samples != 1 ||
      destSubresource >= to->subresources() || sourceSubresource >= from->subresources()) {
    return;
  }
  // Example: with 4 mip levels, destination subresource 5 is mip 1 of layer 1.
  const unsigned mip = destSubresource % to->mipLevels;
  // The destination mip must match the source's full size, since the blit copies without scaling.
  if (to->MipWidth(mip) != from->width || to->MipHeight(mip) != from->height) return;
  const FormatInfo* info = FindFormat(format);
  // Only colour formats are resolved.
  if (info == nullptr || info->kind != FormatKind::kColour) return;
  Own();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device()->ScratchFramebuffer(true));
  AttachLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *from, 0, sourceSubresource);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device()->ScratchFramebuffer(false));
  AttachLayer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *to, mip, destSubresource / to->mipLevels);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &drawBuffer);
  glDisable(GL_SCISSOR_TEST);
  const GLint w = static_cast<GLint>(from->width), h = static_cast<GLint>(from->height);
  // A blit from a multisampled read attachment to a single-sampled draw attachment resolves the
  // samples.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glFramebufferTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
  glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // As in BlitImages, the scratch draw framebuffer and the disabled scissor are restored by the
  // next draw.
  framebufferDirty_ = true;
  rasterDirty_ = true;
}

void Context::CopySubresourceRegion(ID3D11Resource* destination, UINT destSubresource, UINT destX, UINT destY,
                                    UINT destZ, ID3D11Resource* source, UINT sourceSubresource,
                                    const D3D11_BOX* sourceBox) {
  if (!OnDeviceThread()) return;
  TextureCore* to = TextureOf(destination);
  TextureCore* from = TextureOf(source);
  // Copying a subresource onto itself is ignored.
  if (to == nullptr || from == nullptr || destSubresource >= to->subresources() ||
      sourceSubresource >= from->subresources() || (to == from && destSubresource == sourceSubresource)) {
    return;
  }
  // Whole subresources of one size, single-sampled, of one texel layout: what
  // the library copies (a texture's level or slice read back on its own).
  const TextureCore::Layout& toLayout = to->layouts[destSubresource];
  const unsigned mip = sourceSubresource % from->mipLevels;
  const UINT width = from->MipWidth(mip), height = from->MipHeight(mip);
  // Only whole-subresource copies to offset zero pass: both textures single-sampled, of one kind
  // and texel size, and the destination subresource the size of the source mip.
  if (destX != 0 || destY != 0 || destZ != 0 || to->samples != 1 || from->samples != 1 ||
      to->kind != from->kind || to->format->bytes != from->format->bytes || to->format->kind != from->format->kind ||
      toLayout.width != width || toLayout.height != height || to->usage == D3D11_USAGE_IMMUTABLE ||
      to->mappedSubresource >= 0 || from->mappedSubresource >= 0) {
    return;
  }
  // A box, if given, must cover the whole source subresource with a depth of one. For a 64 by 32
  // mip that means 0 to 64, 0 to 32 and 0 to 1.
  if (sourceBox != nullptr && (sourceBox->left != 0 || sourceBox->top != 0 || sourceBox->right != width ||
                               sourceBox->bottom != height || sourceBox->front != 0 || sourceBox->back != 1)) {
    return;
  }
  Own();
  if (to->staging() && from->staging()) {
    glBindBuffer(GL_COPY_READ_BUFFER, from->cpuBuffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, to->cpuBuffer);
    // Copies the source subresource's bytes into the destination's. The byte count is the
    // destination's, which equals the source's since sizes and texel bytes match.
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER,
                        static_cast<GLintptr>(from->layouts[sourceSubresource].offset),
                        static_cast<GLintptr>(toLayout.offset),
                        static_cast<GLsizeiptr>(toLayout.depthPitch * toLayout.depth));
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  } else if (to->staging()) {
    ReadIntoStaging(*to, destSubresource, *from, sourceSubresource);
  } else if (from->staging()) {
    SwapStagingDepthStencil(*from, sourceSubresource, true);
    UploadFromBuffer(*to, destSubresource, from->cpuBuffer, from->layouts[sourceSubresource].offset);
    SwapStagingDepthStencil(*from, sourceSubresource, false);
  } else {
    // Through a staging twin of the source that lives for this copy only.
    TextureCore bytes;
    bytes.kind = from->kind;
    bytes.format = from->format;
    bytes.storage = from->storage;
    bytes.width = from->width;
    bytes.height = from->height;
    bytes.depth = from->depth;
    bytes.mipLevels = from->mipLevels;
    bytes.arraySize = from->arraySize;
    bytes.usage = D3D11_USAGE_STAGING;
    bytes.PlanLayouts();
    glGenBuffers(1, &bytes.cpuBuffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, bytes.cpuBuffer);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.cpuBytes), nullptr, GL_STREAM_COPY);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // The twin has the source's shape, so the source's subresource index also places the bytes
    // within it.
    ReadIntoStaging(bytes, sourceSubresource, *from, sourceSubresource);
    SwapStagingDepthStencil(bytes, sourceSubresource, true);
    UploadFromBuffer(*to, destSubresource, bytes.cpuBuffer, bytes.layouts[sourceSubresource].offset);
  }
}

// Creates the context and registers it with the device; the destructor undoes the registration.
Context* MakeImmediateContext(Device* device) {
  auto* context = new Context(device);
  device->SetContext(context);
  return context;
}

// An upcast to the interface that callers hold.
ID3D11DeviceContext* AsInterface(Context* context) { return context; }

}  // namespace Platform::D3D11
