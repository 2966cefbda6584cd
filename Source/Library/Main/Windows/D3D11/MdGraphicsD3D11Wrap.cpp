// The wrappers of every Direct3D 11 and DXGI method the back end calls, the
// live-object counts they keep and the hand-over of their ASync forms to the
// main thread. A hand-over record is the queue's request head followed by the
// call's own arguments as a typed tuple; its callback unpacks the tuple into
// the very wrapper that a direct call runs, so both paths count alike.
#include "D3D11/MdGraphicsD3D11Wrap.h"

#include <tuple>

#include "MdGraphicsHwSupport.h"
#include "MdLog.h"

namespace MdLib {

// Device, context and the three DXGI factories that every wrapper reads. They start
// zero-initialised, so until they are set each wrapper gives its missing-interface answer instead
// of calling through.
D3D11InterfaceState D3D11Interfaces{};
// Counts of calls still to refuse. All are zero at start, so nothing is refused; with FailMaps set
// to 2, the next two maps fail and the third reaches the context.
D3D11WrapFaults D3D11WrapFaultSeam{};

namespace {

// Live objects per type, indexed by the enum's value. Each counted create adds one and each
// counted release takes one away, so releasing an object that was never counted can push an entry
// below zero.
int ObjectCounts[D3D11_OBJECT_TYPE_NUM] = {};

// No range check here: every caller in this file passes a named enum value. GetD3D11ObjectCount
// takes outside input, so it checks the range itself.
int& CountOf(D3D11ObjectType type) { return ObjectCounts[static_cast<int>(type)]; }

// A create answered exactly S_OK made one object (S_FALSE, the answer to a
// probe without an out-pointer, made none).
template <typename Object>
HRESULT CountCreated(HRESULT result, Object** object, D3D11ObjectType type) {
  // A null out-pointer, a null object or any answer other than exactly S_OK leaves the count
  // alone. A create used only to validate a description therefore adds nothing.
  if (result == S_OK && object != nullptr && *object != nullptr) ++CountOf(type);
  return result;
}

// A call the fault seam refuses, as a device out of objects or memory would.
bool Refused(int& failures) {
  // Each refusal uses up one. At zero or below every call goes through, so a negative setting
  // refuses nothing.
  if (failures <= 0) return false;
  --failures;
  return true;
}
// Blend, depth-stencil, rasterizer and sampler creates all draw on this one counter. With it at 1,
// whichever of the four comes next is refused and the rest succeed.
bool RefusedByFaultSeam() { return Refused(D3D11WrapFaultSeam.FailStateObjectCreates); }

// The answer of an HRESULT method whose interface is missing.
template <typename Object>
HRESULT Missing(Object** object) {
  // The out-pointer is cleared so that a caller who tests the object rather than the HRESULT also
  // sees the failure. DXGI_ERROR_INVALID_CALL is the single answer for a missing interface or a
  // refused call.
  if (object != nullptr) *object = nullptr;
  return DXGI_ERROR_INVALID_CALL;
}

// The count goes down before Release, whatever references remain: the
// library holds one reference per object it counted.
template <typename Object>
int ReleaseCounted(Object* object, D3D11ObjectType type) {
  // Null releases nothing and returns 0 without touching the count, so unset slots can be passed
  // freely.
  if (object == nullptr) return 0;
  --CountOf(type);
  // The result is what Release returns, the number of references left after this one.
  return static_cast<int>(object->Release());
}

// Read afresh on each call, so a device or context set or cleared later is seen by the very next
// wrapper call.
ID3D11Device* Device() { return D3D11Interfaces.Device; }
ID3D11DeviceContext* Context() { return D3D11Interfaces.Context; }

// The two methods that exist only in their ASync form.
int UnmapNow(ID3D11Resource* resource, UINT subresource) {
  // Unmap returns nothing, so the only failure this can report is a missing context (-1).
  if (Context() == nullptr) return -1;
  Context()->Unmap(resource, subresource);
  return 0;
}

HRESULT CreateTexture3DNow(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                           ID3D11Texture3D** texture) {
  // Unlike the 2D create, this has no fault-seam counter; only a missing device refuses it.
  if (Device() == nullptr) return Missing(texture);
  return CountCreated(Device()->CreateTexture3D(desc, initialData, texture), texture, D3D11ObjectType::Texture3D);
}

// Asks the device for the quality levels of `format` at `count`: true when
// it answers with at least one.
bool QualityLevels(DXGI_FORMAT format, int count, UINT* levels) {
  *levels = 0;
  // Without a device no format takes any count, and the caller treats that as the count being too
  // high.
  if (Device() == nullptr) return false;
  const HRESULT result = Device()->CheckMultisampleQualityLevels(format, static_cast<UINT>(count), levels);
  // A failed query and a zero answer both mean the format cannot be multisampled at this count. A
  // true return guarantees at least one level, so the levels - 1 taken by the caller never wraps.
  return !FAILED(result) && *levels > 0;
}

}  // namespace

int GetD3D11ObjectCount(D3D11ObjectType type) {
  // An index outside the counters reads as 0, the same as a type with no live objects.
  const int index = static_cast<int>(type);
  if (index < 0 || index >= D3D11_OBJECT_TYPE_NUM) return 0;
  return ObjectCounts[index];
}

// Logs a heading, one line per type that has live objects, and a total. It returns 0 whatever it
// finds.
int DumpD3D11ObjectCounts() {
  struct Line {
    D3D11ObjectType type;
    const char16_t* format;
  };
  // Every type but the geometry shaders, in counter order.
  static const Line lines[] = {
      {D3D11ObjectType::Buffer, u"ID3D11Buffer : %d"},
      {D3D11ObjectType::Texture1D, u"ID3D11Texture1D : %d"},
      {D3D11ObjectType::Texture2D, u"ID3D11Texture2D : %d"},
      {D3D11ObjectType::Texture3D, u"ID3D11Texture3D : %d"},
      {D3D11ObjectType::ShaderResourceView, u"ID3D11ShaderResourceView : %d"},
      {D3D11ObjectType::RenderTargetView, u"ID3D11RenderTargetView : %d"},
      {D3D11ObjectType::DepthStencilView, u"ID3D11DepthStencilView : %d"},
      {D3D11ObjectType::InputLayout, u"ID3D11InputLayout : %d"},
      {D3D11ObjectType::VertexShader, u"ID3D11VertexShader : %d"},
      {D3D11ObjectType::PixelShader, u"ID3D11PixelShader : %d"},
      {D3D11ObjectType::BlendState, u"ID3D11BlendState : %d"},
      {D3D11ObjectType::DepthStencilState, u"ID3D11DepthStencilState : %d"},
      {D3D11ObjectType::RasterizerState, u"ID3D11RasterizerState : %d"},
      {D3D11ObjectType::SamplerState, u"ID3D11SamplerState : %d"},
  };
  AddLogTextUTF16(u"Direct3D11 のオブジェクト数を出力\n");
  int total = 0;
  for (const Line& line : lines) {
    const int count = CountOf(line.type);
    // Zero and negative counts are skipped and left out of the total, so a type released more
    // often than created cannot lower it. Geometry shaders are absent from the table, so they
    // never reach the total either.
    if (count <= 0) continue;
    AddLogFormatUTF16(line.format, count);
    total += count;
  }
  AddLogFormatUTF16(u"Direct3D11 のオブジェクト合計数 : %d", total);
  return 0;
}

// ---- ID3D11DeviceContext ------------------------------------------------------

int D3D11DeviceContextVSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  // Each setter forwards straight to the context. The Direct3D call returns nothing, so -1 only
  // says that no context is set.
  if (Context() == nullptr) return -1;
  Context()->VSSetConstantBuffers(startSlot, count, buffers);
  return 0;
}

int D3D11DeviceContextPSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  // The context keeps its own reference to a bound view, and no counter here records it; that is
  // why a view is unbound before it is released.
  if (Context() == nullptr) return -1;
  Context()->PSSetShaderResources(startSlot, count, views);
  return 0;
}

int D3D11DeviceContextPSSetShader(ID3D11PixelShader* shader) {
  if (Context() == nullptr) return -1;
  // No class instances are passed: this form always binds the pixel shader alone, as the vertex
  // form does.
  Context()->PSSetShader(shader, nullptr, 0);
  return 0;
}

int D3D11DeviceContextPSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  if (Context() == nullptr) return -1;
  Context()->PSSetSamplers(startSlot, count, samplers);
  return 0;
}

int D3D11DeviceContextVSSetShader(ID3D11VertexShader* shader) {
  if (Context() == nullptr) return -1;
  Context()->VSSetShader(shader, nullptr, 0);
  return 0;
}

int D3D11DeviceContextDrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  if (Context() == nullptr) return -1;
  // Draws use whatever the setters last bound; nothing here checks that a shader, layout or buffer
  // is set.
  Context()->DrawIndexed(indexCount, startIndex, baseVertex);
  return 0;
}

int D3D11DeviceContextDraw(UINT vertexCount, UINT startVertex) {
  if (Context() == nullptr) return -1;
  Context()->Draw(vertexCount, startVertex);
  return 0;
}

HRESULT D3D11DeviceContextMap(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                              D3D11_MAPPED_SUBRESOURCE* mapped) {
  // A missing context and a fault-seam refusal answer alike: the mapped record is zeroed, so its
  // data pointer is null, and the result is DXGI_ERROR_INVALID_CALL.
  if (Context() == nullptr || Refused(D3D11WrapFaultSeam.FailMaps)) {
    if (mapped != nullptr) *mapped = D3D11_MAPPED_SUBRESOURCE{};
    return DXGI_ERROR_INVALID_CALL;
  }
  // A successful map is not counted; it is paired with D3D11DeviceContextUnmapASync on the same
  // resource and subresource.
  return Context()->Map(resource, subresource, mapType, mapFlags, mapped);
}

HRESULT D3D11DeviceContextMapASync(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                                   D3D11_MAPPED_SUBRESOURCE* mapped, int async) {
  // The mapped pointer travels with the other arguments, so on the hand-over path the answer is
  // written by the main thread. The callback runs D3D11DeviceContextMap itself, so the fault seam
  // refuses both paths alike.
  return HandOver<D3D11DeviceContextMap>::Request(async, D3D11DeviceContextMapOnMainThread, resource, subresource,
                                                  mapType, mapFlags, mapped);
}

int D3D11DeviceContextUnmapASync(ID3D11Resource* resource, UINT subresource, int async) {
  // Both paths run UnmapNow, the only unmap wrapper here, so a missing context gives -1 either
  // way.
  return HandOver<UnmapNow>::Request(async, D3D11DeviceContextUnmapOnMainThread, resource, subresource);
}

int D3D11DeviceContextPSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  if (Context() == nullptr) return -1;
  Context()->PSSetConstantBuffers(startSlot, count, buffers);
  return 0;
}

int D3D11DeviceContextIASetInputLayout(ID3D11InputLayout* layout) {
  if (Context() == nullptr) return -1;
  Context()->IASetInputLayout(layout);
  return 0;
}

int D3D11DeviceContextIASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                         const UINT* strides, const UINT* offsets) {
  if (Context() == nullptr) return -1;
  Context()->IASetVertexBuffers(startSlot, count, buffers, strides, offsets);
  return 0;
}

int D3D11DeviceContextIASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  if (Context() == nullptr) return -1;
  Context()->IASetIndexBuffer(buffer, format, offset);
  return 0;
}

int D3D11DeviceContextGSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount) {
  // Geometry, hull, domain and compute shaders take the caller's class instances, unlike the
  // vertex and pixel forms.
  if (Context() == nullptr) return -1;
  Context()->GSSetShader(shader, instances, instanceCount);
  return 0;
}

int D3D11DeviceContextIASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (Context() == nullptr) return -1;
  Context()->IASetPrimitiveTopology(topology);
  return 0;
}

int D3D11DeviceContextOMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                         ID3D11DepthStencilView* depthView) {
  if (Context() == nullptr) return -1;
  Context()->OMSetRenderTargets(count, views, depthView);
  return 0;
}

int D3D11DeviceContextOMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask) {
  if (Context() == nullptr) return -1;
  Context()->OMSetBlendState(state, blendFactor, sampleMask);
  return 0;
}

int D3D11DeviceContextOMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
  if (Context() == nullptr) return -1;
  Context()->OMSetDepthStencilState(state, stencilRef);
  return 0;
}

int D3D11DeviceContextRSSetState(ID3D11RasterizerState* state) {
  if (Context() == nullptr) return -1;
  Context()->RSSetState(state);
  return 0;
}

int D3D11DeviceContextRSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  if (Context() == nullptr) return -1;
  Context()->RSSetViewports(count, viewports);
  return 0;
}

int D3D11DeviceContextCopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  if (Context() == nullptr) return -1;
  Context()->CopyResource(destination, source);
  return 0;
}

int D3D11DeviceContextUpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                        const void* data, UINT rowPitch, UINT depthPitch) {
  if (Context() == nullptr) return -1;
  Context()->UpdateSubresource(destination, subresource, box, data, rowPitch, depthPitch);
  return 0;
}

int D3D11DeviceContextUpdateSubresourceASync(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                             const void* data, UINT rowPitch, UINT depthPitch, int async) {
  // Only the data pointer and box pointer travel to the main thread, not the bytes. The source
  // memory must stay valid until the main thread has run the call.
  return HandOver<D3D11DeviceContextUpdateSubresource>::Request(
      async, D3D11DeviceContextUpdateSubresourceOnMainThread, destination, subresource, box, data, rowPitch,
      depthPitch);
}

int D3D11DeviceContextClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
  if (Context() == nullptr) return -1;
  Context()->ClearRenderTargetView(view, color);
  return 0;
}

int D3D11DeviceContextClearRenderTargetViewASync(ID3D11RenderTargetView* view, const float color[4], int async) {
  // The colour is passed as a pointer to four floats, so on the hand-over path the array must
  // still be alive when the main thread reads it.
  return HandOver<D3D11DeviceContextClearRenderTargetView>::Request(
      async, D3D11DeviceContextClearRenderTargetViewOnMainThread, view, color);
}

int D3D11DeviceContextClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) {
  if (Context() == nullptr) return -1;
  Context()->ClearDepthStencilView(view, flags, depth, stencil);
  return 0;
}

int D3D11DeviceContextClearDepthStencilViewASync(ID3D11DepthStencilView* view, UINT flags, float depth,
                                                 BYTE stencil, int async) {
  return HandOver<D3D11DeviceContextClearDepthStencilView>::Request(
      async, D3D11DeviceContextClearDepthStencilViewOnMainThread, view, flags, depth, stencil);
}

int D3D11DeviceContextResolveSubresource(ID3D11Resource* destination, UINT destSubresource, ID3D11Resource* source,
                                         UINT sourceSubresource, DXGI_FORMAT format) {
  // Arguments are in Direct3D's destination-first order, with the multisample source third.
  if (Context() == nullptr) return -1;
  Context()->ResolveSubresource(destination, destSubresource, source, sourceSubresource, format);
  return 0;
}

int D3D11DeviceContextCopySubresourceRegion(ID3D11Resource* destination, UINT destSubresource, UINT destX,
                                            UINT destY, UINT destZ, ID3D11Resource* source, UINT sourceSubresource,
                                            const D3D11_BOX* sourceBox) {
  // A null source box copies the whole source subresource to the destination offset.
  if (Context() == nullptr) return -1;
  Context()->CopySubresourceRegion(destination, destSubresource, destX, destY, destZ, source, sourceSubresource,
                                   sourceBox);
  return 0;
}

int D3D11DeviceContextHSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount) {
  if (Context() == nullptr) return -1;
  Context()->HSSetShader(shader, instances, instanceCount);
  return 0;
}

int D3D11DeviceContextDSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount) {
  if (Context() == nullptr) return -1;
  Context()->DSSetShader(shader, instances, instanceCount);
  return 0;
}

int D3D11DeviceContextCSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                                  UINT instanceCount) {
  if (Context() == nullptr) return -1;
  Context()->CSSetShader(shader, instances, instanceCount);
  return 0;
}

// ---- ID3D11Device -------------------------------------------------------------

HRESULT D3D11DeviceCreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Buffer** buffer) {
  // The fault seam is asked only when a device exists, so with no device a refusal is not used up.
  // A refused create never reaches the device and counts nothing.
  if (Device() == nullptr || Refused(D3D11WrapFaultSeam.FailBufferCreates)) return Missing(buffer);
  return CountCreated(Device()->CreateBuffer(desc, initialData, buffer), buffer, D3D11ObjectType::Buffer);
}

HRESULT D3D11DeviceCreateBufferASync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                     ID3D11Buffer** buffer, int async) {
  return HandOver<D3D11DeviceCreateBuffer>::Request(async, D3D11DeviceCreateBufferOnMainThread, desc, initialData,
                                                    buffer);
}

HRESULT D3D11DeviceCreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                   ID3D11Texture2D** texture) {
  // Same order as the buffer create, but it draws on its own counter, FailTexture2DCreates.
  if (Device() == nullptr || Refused(D3D11WrapFaultSeam.FailTexture2DCreates)) return Missing(texture);
  return CountCreated(Device()->CreateTexture2D(desc, initialData, texture), texture, D3D11ObjectType::Texture2D);
}

HRESULT D3D11DeviceCreateTexture2DASync(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                        ID3D11Texture2D** texture, int async) {
  return HandOver<D3D11DeviceCreateTexture2D>::Request(async, D3D11DeviceCreateTexture2DOnMainThread, desc,
                                                       initialData, texture);
}

HRESULT D3D11DeviceCreateTexture3DASync(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                        ID3D11Texture3D** texture, int async) {
  return HandOver<CreateTexture3DNow>::Request(async, D3D11DeviceCreateTexture3DOnMainThread, desc, initialData,
                                               texture);
}

HRESULT D3D11DeviceCreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                            ID3D11ShaderResourceView** view) {
  // View creates have no fault-seam counter; only a missing device refuses them.
  if (Device() == nullptr) return Missing(view);
  return CountCreated(Device()->CreateShaderResourceView(resource, desc, view), view,
                      D3D11ObjectType::ShaderResourceView);
}

HRESULT D3D11DeviceCreateShaderResourceViewASync(ID3D11Resource* resource,
                                                 const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                 ID3D11ShaderResourceView** view, int async) {
  return HandOver<D3D11DeviceCreateShaderResourceView>::Request(
      async, D3D11DeviceCreateShaderResourceViewOnMainThread, resource, desc, view);
}

HRESULT D3D11DeviceCreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                          ID3D11RenderTargetView** view) {
  if (Device() == nullptr) return Missing(view);
  return CountCreated(Device()->CreateRenderTargetView(resource, desc, view), view,
                      D3D11ObjectType::RenderTargetView);
}

HRESULT D3D11DeviceCreateRenderTargetViewASync(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                               ID3D11RenderTargetView** view, int async) {
  return HandOver<D3D11DeviceCreateRenderTargetView>::Request(async, D3D11DeviceCreateRenderTargetViewOnMainThread,
                                                              resource, desc, view);
}

HRESULT D3D11DeviceCreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                          ID3D11DepthStencilView** view) {
  if (Device() == nullptr) return Missing(view);
  return CountCreated(Device()->CreateDepthStencilView(resource, desc, view), view,
                      D3D11ObjectType::DepthStencilView);
}

HRESULT D3D11DeviceCreateDepthStencilViewASync(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                               ID3D11DepthStencilView** view, int async) {
  return HandOver<D3D11DeviceCreateDepthStencilView>::Request(async, D3D11DeviceCreateDepthStencilViewOnMainThread,
                                                              resource, desc, view);
}

HRESULT D3D11DeviceCreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT elementCount,
                                     const void* shaderBytecode, SIZE_T bytecodeLength, ID3D11InputLayout** layout) {
  if (Device() == nullptr) return Missing(layout);
  return CountCreated(Device()->CreateInputLayout(elements, elementCount, shaderBytecode, bytecodeLength, layout),
                      layout, D3D11ObjectType::InputLayout);
}

HRESULT D3D11DeviceCreateVertexShader(const void* bytecode, SIZE_T length, ID3D11VertexShader** shader) {
  if (Device() == nullptr) return Missing(shader);
  // The class linkage is always null here, while the geometry and pixel forms take one from the
  // caller.
  return CountCreated(Device()->CreateVertexShader(bytecode, length, nullptr, shader), shader,
                      D3D11ObjectType::VertexShader);
}

HRESULT D3D11DeviceCreateVertexShaderASync(const void* bytecode, SIZE_T length, ID3D11VertexShader** shader,
                                           int async) {
  return HandOver<D3D11DeviceCreateVertexShader>::Request(async, D3D11DeviceCreateVertexShaderOnMainThread, bytecode,
                                                          length, shader);
}

HRESULT D3D11DeviceCreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                        ID3D11GeometryShader** shader) {
  if (Device() == nullptr) return Missing(shader);
  return CountCreated(Device()->CreateGeometryShader(bytecode, length, linkage, shader), shader,
                      D3D11ObjectType::GeometryShader);
}

HRESULT D3D11DeviceCreateGeometryShaderASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                             ID3D11GeometryShader** shader, int async) {
  return HandOver<D3D11DeviceCreateGeometryShader>::Request(async, D3D11DeviceCreateGeometryShaderOnMainThread,
                                                            bytecode, length, linkage, shader);
}

HRESULT D3D11DeviceCreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11PixelShader** shader) {
  if (Device() == nullptr) return Missing(shader);
  return CountCreated(Device()->CreatePixelShader(bytecode, length, linkage, shader), shader,
                      D3D11ObjectType::PixelShader);
}

HRESULT D3D11DeviceCreatePixelShaderASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                          ID3D11PixelShader** shader, int async) {
  return HandOver<D3D11DeviceCreatePixelShader>::Request(async, D3D11DeviceCreatePixelShaderOnMainThread, bytecode,
                                                         length, linkage, shader);
}

HRESULT D3D11DeviceCreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  // Because of the short-circuit, the shared state counter is used up only when a device is
  // present.
  if (Device() == nullptr || RefusedByFaultSeam()) return Missing(state);
  return CountCreated(Device()->CreateBlendState(desc, state), state, D3D11ObjectType::BlendState);
}

HRESULT D3D11DeviceCreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
  if (Device() == nullptr || RefusedByFaultSeam()) return Missing(state);
  return CountCreated(Device()->CreateDepthStencilState(desc, state), state, D3D11ObjectType::DepthStencilState);
}

HRESULT D3D11DeviceCreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
  if (Device() == nullptr || RefusedByFaultSeam()) return Missing(state);
  return CountCreated(Device()->CreateRasterizerState(desc, state), state, D3D11ObjectType::RasterizerState);
}

HRESULT D3D11DeviceCreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  if (Device() == nullptr || RefusedByFaultSeam()) return Missing(state);
  return CountCreated(Device()->CreateSamplerState(desc, state), state, D3D11ObjectType::SamplerState);
}

HRESULT D3D11DeviceCheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  if (Device() == nullptr) {
    // Support is zeroed so that a caller who reads it without checking the HRESULT sees no
    // capability bits.
    if (support != nullptr) *support = 0;
    return DXGI_ERROR_INVALID_CALL;
  }
  return Device()->CheckFormatSupport(format, support);
}

// ---- Release ------------------------------------------------------------------

int D3D11BufferRelease(ID3D11Buffer* buffer) { return ReleaseCounted(buffer, D3D11ObjectType::Buffer); }

// Release hand-overs exist only for buffers, 2D and 3D textures, depth-stencil views, and vertex
// and pixel shaders. The other release wrappers have no ASync form and run where they are called.
int D3D11BufferReleaseASync(ID3D11Buffer* buffer, int async) {
  return HandOver<D3D11BufferRelease>::Request(async, D3D11BufferReleaseOnMainThread, buffer);
}

int D3D11Texture2DRelease(ID3D11Texture2D* texture) { return ReleaseCounted(texture, D3D11ObjectType::Texture2D); }

int D3D11Texture2DReleaseASync(ID3D11Texture2D* texture, int async) {
  return HandOver<D3D11Texture2DRelease>::Request(async, D3D11Texture2DReleaseOnMainThread, texture);
}

int D3D11Texture3DRelease(ID3D11Texture3D* texture) { return ReleaseCounted(texture, D3D11ObjectType::Texture3D); }

int D3D11Texture3DReleaseASync(ID3D11Texture3D* texture, int async) {
  return HandOver<D3D11Texture3DRelease>::Request(async, D3D11Texture3DReleaseOnMainThread, texture);
}

int D3D11ShaderResourceViewRelease(ID3D11ShaderResourceView* view) {
  return ReleaseCounted(view, D3D11ObjectType::ShaderResourceView);
}

int D3D11RenderTargetViewRelease(ID3D11RenderTargetView* view) {
  return ReleaseCounted(view, D3D11ObjectType::RenderTargetView);
}

int D3D11DepthStencilViewRelease(ID3D11DepthStencilView* view) {
  return ReleaseCounted(view, D3D11ObjectType::DepthStencilView);
}

int D3D11DepthStencilViewReleaseASync(ID3D11DepthStencilView* view, int async) {
  return HandOver<D3D11DepthStencilViewRelease>::Request(async, D3D11DepthStencilViewReleaseOnMainThread, view);
}

int D3D11InputLayoutRelease(ID3D11InputLayout* layout) {
  return ReleaseCounted(layout, D3D11ObjectType::InputLayout);
}

int D3D11VertexShaderRelease(ID3D11VertexShader* shader) {
  return ReleaseCounted(shader, D3D11ObjectType::VertexShader);
}

int D3D11VertexShaderReleaseASync(ID3D11VertexShader* shader, int async) {
  return HandOver<D3D11VertexShaderRelease>::Request(async, D3D11VertexShaderReleaseOnMainThread, shader);
}

int D3D11GeometryShaderRelease(ID3D11GeometryShader* shader) {
  return ReleaseCounted(shader, D3D11ObjectType::GeometryShader);
}

int D3D11PixelShaderRelease(ID3D11PixelShader* shader) {
  return ReleaseCounted(shader, D3D11ObjectType::PixelShader);
}

int D3D11PixelShaderReleaseASync(ID3D11PixelShader* shader, int async) {
  return HandOver<D3D11PixelShaderRelease>::Request(async, D3D11PixelShaderReleaseOnMainThread, shader);
}

int D3D11BlendStateRelease(ID3D11BlendState* state) { return ReleaseCounted(state, D3D11ObjectType::BlendState); }

int D3D11DepthStencilStateRelease(ID3D11DepthStencilState* state) {
  return ReleaseCounted(state, D3D11ObjectType::DepthStencilState);
}

int D3D11RasterizerStateRelease(ID3D11RasterizerState* state) {
  return ReleaseCounted(state, D3D11ObjectType::RasterizerState);
}

int D3D11SamplerStateRelease(ID3D11SamplerState* state) {
  return ReleaseCounted(state, D3D11ObjectType::SamplerState);
}

// ---- descriptions and views ----------------------------------------------------

int D3D11ViewGetDesc(ID3D11ShaderResourceView* view, D3D11_SHADER_RESOURCE_VIEW_DESC* desc) {
  // Description getters count nothing and fail only for a null object; the description pointer is
  // passed through unchecked.
  if (view == nullptr) return -1;
  view->GetDesc(desc);
  return 0;
}

int D3D11ViewGetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) {
  if (view == nullptr) return -1;
  view->GetDesc(desc);
  return 0;
}

HRESULT DXGIAdapterGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
  // DXGI getters answer DXGI_ERROR_INVALID_CALL for a null object and otherwise the object's own
  // HRESULT.
  if (adapter == nullptr) return DXGI_ERROR_INVALID_CALL;
  return adapter->GetDesc(desc);
}

int D3D11ViewGetResource(ID3D11View* view, ID3D11Resource** resource) {
  if (view == nullptr) {
    // For a null view the out-pointer is cleared first. Otherwise GetResource adds a reference to
    // the returned resource, and no counter here records it.
    if (resource != nullptr) *resource = nullptr;
    return -1;
  }
  view->GetResource(resource);
  return 0;
}

HRESULT DXGIOutputGetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) {
  if (output == nullptr) return DXGI_ERROR_INVALID_CALL;
  return output->GetDesc(desc);
}

int D3D11Texture2DGetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
  if (texture == nullptr) return -1;
  texture->GetDesc(desc);
  return 0;
}

// ---- DXGI -----------------------------------------------------------------------

HRESULT DXGIFactoryEnumAdapters(UINT index, IDXGIAdapter** adapter) {
  // Adapters, outputs and swap chains from DXGI are not counted; only swap-chain back buffers go
  // into the Texture2D count.
  if (D3D11Interfaces.Factory == nullptr) return Missing(adapter);
  return D3D11Interfaces.Factory->EnumAdapters(index, adapter);
}

HRESULT DXGIFactoryMakeWindowAssociation(HWND window, UINT flags) {
  if (D3D11Interfaces.Factory == nullptr) return DXGI_ERROR_INVALID_CALL;
  return D3D11Interfaces.Factory->MakeWindowAssociation(window, flags);
}

HRESULT DXGIFactoryCreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
  // Needs both the factory and the device, since the swap chain is made for the current device.
  if (D3D11Interfaces.Factory == nullptr || Device() == nullptr) return Missing(swapChain);
  return D3D11Interfaces.Factory->CreateSwapChain(Device(), desc, swapChain);
}

HRESULT DXGIFactory2CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                           IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) {
  // Each factory generation is checked on its own, so a missing Factory2 or Factory6 fails only
  // its own calls.
  if (D3D11Interfaces.Factory2 == nullptr || Device() == nullptr) return Missing(swapChain);
  return D3D11Interfaces.Factory2->CreateSwapChainForHwnd(Device(), window, desc, fullscreenDesc, restrictToOutput,
                                                          swapChain);
}

HRESULT DXGIFactory6EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                               void** adapter) {
  if (D3D11Interfaces.Factory6 == nullptr) return Missing(adapter);
  return D3D11Interfaces.Factory6->EnumAdapterByGpuPreference(index, preference, iid, adapter);
}

HRESULT DXGIAdapterEnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output) {
  if (adapter == nullptr) return Missing(output);
  return adapter->EnumOutputs(index, output);
}

HRESULT DXGIOutputWaitForVBlank(IDXGIOutput* output) {
  if (output == nullptr) return DXGI_ERROR_INVALID_CALL;
  return output->WaitForVBlank();
}

HRESULT DXGISwapChainPresent(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags) {
  if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
  return swapChain->Present(syncInterval, flags);
}

HRESULT DXGISwapChainGetBuffer(IDXGISwapChain* swapChain, UINT buffer, REFIID iid, void** surface) {
  if (swapChain == nullptr) return Missing(surface);
  // The back buffer counts as a 2D texture, so releasing it through D3D11Texture2DRelease keeps
  // that count even.
  return CountCreated(swapChain->GetBuffer(buffer, iid, surface), surface, D3D11ObjectType::Texture2D);
}

HRESULT DXGISwapChainSetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* target) {
  if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
  return swapChain->SetFullscreenState(fullscreen, target);
}

HRESULT DXGISwapChainGetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc) {
  if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
  return swapChain->GetDesc(desc);
}

HRESULT DXGISwapChainResizeBuffers(IDXGISwapChain* swapChain, UINT bufferCount, UINT width, UINT height,
                                   DXGI_FORMAT format, UINT flags) {
  if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
  return swapChain->ResizeBuffers(bufferCount, width, height, format, flags);
}

HRESULT DXGISwapChainGetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output) {
  if (swapChain == nullptr) return Missing(output);
  return swapChain->GetContainingOutput(output);
}

// ---- routines on the wrappers -----------------------------------------------------

int FitMultiSampleSettingsD3D11(DXGI_FORMAT format, int* count, int* quality, int failFlag) {
  // Null outputs are refused with -1 before anything is written.
  if (count == nullptr || quality == nullptr) return -1;
  // A count of 1 or below means no multisampling: it is set to 1 with quality 0, and no device
  // query is made.
  if (*count <= 1) {
    *count = 1;
    *quality = 0;
    return 0;
  }
  // Both the colour format and the depth buffer's format must take the
  // count. When the depth format makes the count go down, the colour format
  // is asked again at the lower count: its levels at the higher count say
  // nothing about the lower one.
  UINT colourLevels = 0;
  UINT depthLevels = 0;
  for (;;) {
    // The depth format is asked only after the colour format answers, and D16_UNORM is the only
    // depth format tried.
    if (QualityLevels(format, *count, &colourLevels) && QualityLevels(DXGI_FORMAT_D16_UNORM, *count, &depthLevels)) {
      break;
    }
    // With failFlag set, the first refused count ends the call: -1, quality 0, and the count left
    // as asked.
    if (failFlag) {
      *quality = 0;
      return -1;
    }
    // Otherwise the count steps down one sample at a time, for example 8, 7, 6, 5, 4, until both
    // formats answer. On the success paths the caller's count is left at the value reached, and
    // reaching 1 gives up multisampling with quality 0 and success.
    --*count;
    if (*count == 1) {
      *quality = 0;
      return 0;
    }
  }
  // Quality is capped by the smaller level count. Colour 4 and depth 2 give levels 2 and highest
  // 1, so a requested quality 3 becomes 1 while 0 stays 0.
  const UINT levels = colourLevels < depthLevels ? colourLevels : depthLevels;
  const int highest = static_cast<int>(levels - 1);
  if (*quality > highest) *quality = highest;
  return 0;
}

int FitMultiSampleSettingsD3D11ASync(DXGI_FORMAT format, int* count, int* quality, int failFlag, int async) {
  // Count and quality go to the main thread as pointers and are written there by the same routine.
  return HandOver<FitMultiSampleSettingsD3D11>::Request(async, FitMultiSampleSettingsD3D11OnMainThread, format,
                                                        count, quality, failFlag);
}

int ResolveGraphTextureD3D11(ID3D11Texture2D* msaaTexture, ID3D11Texture2D* texture, UINT subresource,
                             DXGI_FORMAT format) {
  // The same subresource index is used on both textures. The multisample texture is the source and
  // the single-sample texture shaders read is the destination.
  return D3D11DeviceContextResolveSubresource(texture, subresource, msaaTexture, subresource, format);
}

// ---- main-thread callbacks ------------------------------------------------------------

int D3D11DeviceContextMapOnMainThread(MainThreadRequest* request) {
  // Each callback pairs with an ASync wrapper above and feeds the request's tuple into the same
  // direct wrapper. Its result, its counts and its fault-seam refusals therefore match a direct
  // call.
  return HandOver<D3D11DeviceContextMap>::Run(request);
}
int D3D11DeviceContextUnmapOnMainThread(MainThreadRequest* request) { return HandOver<UnmapNow>::Run(request); }
int D3D11DeviceContextUpdateSubresourceOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceContextUpdateSubresource>::Run(request);
}
int D3D11DeviceContextClearRenderTargetViewOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceContextClearRenderTargetView>::Run(request);
}
int D3D11DeviceContextClearDepthStencilViewOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceContextClearDepthStencilView>::Run(request);
}
int D3D11DeviceCreateBufferOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreateBuffer>::Run(request);
}
int D3D11DeviceCreateTexture2DOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreateTexture2D>::Run(request);
}
int D3D11DeviceCreateTexture3DOnMainThread(MainThreadRequest* request) {
  return HandOver<CreateTexture3DNow>::Run(request);
}
int D3D11DeviceCreateShaderResourceViewOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreateShaderResourceView>::Run(request);
}
int D3D11DeviceCreateRenderTargetViewOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreateRenderTargetView>::Run(request);
}
int D3D11DeviceCreateDepthStencilViewOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreateDepthStencilView>::Run(request);
}
int D3D11DeviceCreateVertexShaderOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreateVertexShader>::Run(request);
}
int D3D11DeviceCreateGeometryShaderOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreateGeometryShader>::Run(request);
}
int D3D11DeviceCreatePixelShaderOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DeviceCreatePixelShader>::Run(request);
}
int D3D11BufferReleaseOnMainThread(MainThreadRequest* request) { return HandOver<D3D11BufferRelease>::Run(request); }
int D3D11Texture2DReleaseOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11Texture2DRelease>::Run(request);
}
int D3D11Texture3DReleaseOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11Texture3DRelease>::Run(request);
}
int D3D11DepthStencilViewReleaseOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11DepthStencilViewRelease>::Run(request);
}
int D3D11VertexShaderReleaseOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11VertexShaderRelease>::Run(request);
}
int D3D11PixelShaderReleaseOnMainThread(MainThreadRequest* request) {
  return HandOver<D3D11PixelShaderRelease>::Run(request);
}
int FitMultiSampleSettingsD3D11OnMainThread(MainThreadRequest* request) {
  // Writes the fitted count and quality through the pointers the request carries, for the waiting
  // caller to read.
  return HandOver<FitMultiSampleSettingsD3D11>::Run(request);
}

}  // namespace MdLib
