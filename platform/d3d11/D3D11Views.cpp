// Shader-resource, render-target and depth-stencil views. A shader-resource
// view that sees its whole texture in its own format samples the texture
// itself; one that sees part of it, or another format of a typeless texture,
// gets a GL texture view. Render-target and depth views are attachments that
// the device's framebuffer cache keys on.
#include <epoxy/gl.h>

#include <iterator>

#include "D3D11Objects.h"

namespace Platform::D3D11 {

namespace {

// Formats a typeless texture may be viewed as, by their texel size.
bool CompatibleViewFormat(const FormatInfo& texture, const FormatInfo& view) {
  // A view in the texture's own format is always accepted, whether or not the texture is typeless.
  if (texture.format == view.format) return true;
  // A typed texture accepts only its own format.
  if (!texture.typeless) return false;
  // The three depth-capable typeless families list their members outright, because each family
  // mixes a depth format with color formats of the same size. R24G8_TYPELESS, for example, accepts
  // R24_UNORM_X8_TYPELESS for sampling and D24_UNORM_S8_UINT for a depth view, and nothing else.
  if (texture.format == DXGI_FORMAT_R24G8_TYPELESS) return view.format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS ||
                                                            view.format == DXGI_FORMAT_D24_UNORM_S8_UINT;
  if (texture.format == DXGI_FORMAT_R32_TYPELESS) return view.format == DXGI_FORMAT_R32_FLOAT ||
                                                          view.format == DXGI_FORMAT_D32_FLOAT ||
                                                          view.format == DXGI_FORMAT_R32_UINT ||
                                                          view.format == DXGI_FORMAT_R32_SINT;
  if (texture.format == DXGI_FORMAT_R16_TYPELESS) return view.format == DXGI_FORMAT_R16_UNORM ||
                                                          view.format == DXGI_FORMAT_D16_UNORM ||
                                                          view.format == DXGI_FORMAT_R16_UINT ||
                                                          view.format == DXGI_FORMAT_R16_FLOAT;
  // Any other typeless texture accepts a color format with the same texel size. A 4-byte typeless
  // texture takes any 4-byte format that is not depth, depth-stencil or compressed.
  return texture.bytes == view.bytes && view.kind != FormatKind::kDepth && view.kind != FormatKind::kDepthStencil &&
         view.kind != FormatKind::kCompressed;
}

// A cube texture of 6 layers counts as an array target here too.
bool IsArrayTarget(const TextureCore& texture) { return texture.arraySize > 1; }

}  // namespace

// ---- objects ----
ShaderResourceView::ShaderResourceView(Device* device, ID3D11Resource* resource, TextureCore* texture,
                                       const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
    : DeviceChild(device), resource(resource), texture(texture), desc(desc) {}

// Only a view that made its own GL texture view deletes a name. A view that shares the texture's
// name leaves it to the texture.
ShaderResourceView::~ShaderResourceView() {
  if (ownsName && glName != 0) glDeleteTextures(1, &glName);
}

HRESULT ShaderResourceView::QueryInterface(REFIID iid, void** object) {
  const QueryAnswer answers[] = {{&IID_ID3D11ShaderResourceView, static_cast<ID3D11ShaderResourceView*>(this)},
                                 {&IID_ID3D11View, static_cast<ID3D11View*>(this)}};
  return AnswerQueryAmong(this, iid, answers, std::size(answers), object);
}

// With a null out pointer nothing happens. Otherwise the caller receives an added reference and
// must release it.
void ShaderResourceView::GetResource(ID3D11Resource** out) {
  if (out == nullptr) return;
  *out = resource.get();
  resource->AddRef();
}

// Returns the description as it was given or built at creation. A mip count of 0 or -1 stays as
// given, because the resolved count is kept only inside creation.
void ShaderResourceView::GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* out) {
  if (out != nullptr) *out = desc;
}

RenderTargetView::RenderTargetView(Device* device, ID3D11Resource* resource, TextureCore* texture,
                                   const D3D11_RENDER_TARGET_VIEW_DESC& desc, const Attachment& attachment)
    : DeviceChild(device), resource(resource), texture(texture), desc(desc), attachment(attachment) {
  // The format comes from the view's description, not the texture's. Creation has already checked
  // that the lookup succeeds.
  format = FindFormat(desc.Format);
}

HRESULT RenderTargetView::QueryInterface(REFIID iid, void** object) {
  const QueryAnswer answers[] = {{&IID_ID3D11RenderTargetView, static_cast<ID3D11RenderTargetView*>(this)},
                                 {&IID_ID3D11View, static_cast<ID3D11View*>(this)}};
  return AnswerQueryAmong(this, iid, answers, std::size(answers), object);
}

void RenderTargetView::GetResource(ID3D11Resource** out) {
  if (out == nullptr) return;
  *out = resource.get();
  resource->AddRef();
}

void RenderTargetView::GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* out) {
  if (out != nullptr) *out = desc;
}

DepthStencilView::DepthStencilView(Device* device, ID3D11Resource* resource, TextureCore* texture,
                                   const D3D11_DEPTH_STENCIL_VIEW_DESC& desc, const Attachment& attachment)
    : DeviceChild(device), resource(resource), texture(texture), desc(desc), attachment(attachment) {}

HRESULT DepthStencilView::QueryInterface(REFIID iid, void** object) {
  const QueryAnswer answers[] = {{&IID_ID3D11DepthStencilView, static_cast<ID3D11DepthStencilView*>(this)},
                                 {&IID_ID3D11View, static_cast<ID3D11View*>(this)}};
  return AnswerQueryAmong(this, iid, answers, std::size(answers), object);
}

// Depth-stencil views have no GetDesc here, only the resource getter.
void DepthStencilView::GetResource(ID3D11Resource** out) {
  if (out == nullptr) return;
  *out = resource.get();
  resource->AddRef();
}

// ---- creation ----
HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* given,
                                         ID3D11ShaderResourceView** view) {
  // The out pointer is cleared first, so every failure below leaves it null.
  if (view != nullptr) *view = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  TextureCore* texture = TextureOf(resource);
  // Staging textures, and textures without the shader-resource bind flag, cannot be sampled
  // through a view.
  if (texture == nullptr || texture->staging() || (texture->bindFlags & D3D11_BIND_SHADER_RESOURCE) == 0) {
    return E_INVALIDARG;
  }
  const bool cube = (texture->miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  // Without a description, the view covers the whole texture in its own format. A typeless texture
  // has no format to sample in, so it needs an explicit description.
  if (given == nullptr) {
    if (texture->format->typeless) return E_INVALIDARG;
    desc.Format = texture->format->format;
    if (texture->kind == ResourceKind::kTexture3D) {
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
      // A pair of 0 and mipLevels means the most detailed mip is 0 and all mips are included.
      desc.Texture3D = {0, texture->mipLevels};
    } else if (texture->samples > 1) {
      // Multisampling is tested before the cube flag, so a multisampled cube texture gets a
      // multisample view.
      desc.ViewDimension = IsArrayTarget(*texture) ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY
                                                   : D3D11_SRV_DIMENSION_TEXTURE2DMS;
    } else if (cube && texture->arraySize == 6) {
      // Only a cube of exactly 6 layers defaults to a cube view. A 12-layer cube texture falls
      // through to a 2-D array view.
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      desc.TextureCube = {0, texture->mipLevels};
    } else if (IsArrayTarget(*texture)) {
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, texture->mipLevels, 0, texture->arraySize};
    } else {
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      desc.Texture2D = {0, texture->mipLevels};
    }
  } else {
    desc = *given;
  }
  const FormatInfo* format = FindFormat(desc.Format);
  // An unknown format, or one the texture cannot be reinterpreted as, is refused before any GL
  // work.
  if (format == nullptr || !CompatibleViewFormat(*texture->format, *format)) return E_INVALIDARG;
  // The view's mips, layers and GL target.
  unsigned firstMip = 0, mips = 0, firstLayer = 0, layers = 1;
  GLenum target = 0;
  const bool is3D = texture->kind == ResourceKind::kTexture3D;
  // Each dimension first checks that the texture has a matching shape, then reads that dimension's
  // fields of the description union.
  switch (desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE2D:
      if (is3D || texture->samples > 1) return E_INVALIDARG;
      firstMip = desc.Texture2D.MostDetailedMip;
      mips = desc.Texture2D.MipLevels;
      target = GL_TEXTURE_2D;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
      if (is3D || texture->samples > 1) return E_INVALIDARG;
      firstMip = desc.Texture2DArray.MostDetailedMip;
      mips = desc.Texture2DArray.MipLevels;
      firstLayer = desc.Texture2DArray.FirstArraySlice;
      layers = desc.Texture2DArray.ArraySize;
      target = GL_TEXTURE_2D_ARRAY;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMS:
      // Multisample views always see a single mip.
      if (texture->samples == 1) return E_INVALIDARG;
      mips = 1;
      target = GL_TEXTURE_2D_MULTISAMPLE;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
      if (texture->samples == 1) return E_INVALIDARG;
      mips = 1;
      // A multisample array view always covers every layer from layer 0. The description's slice
      // fields are not read.
      layers = texture->arraySize;
      target = GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
      if (!is3D) return E_INVALIDARG;
      firstMip = desc.Texture3D.MostDetailedMip;
      mips = desc.Texture3D.MipLevels;
      target = GL_TEXTURE_3D;
      break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
      if (!cube) return E_INVALIDARG;
      firstMip = desc.TextureCube.MostDetailedMip;
      mips = desc.TextureCube.MipLevels;
      // A cube view is always the 6 faces starting at layer 0.
      layers = 6;
      target = GL_TEXTURE_CUBE_MAP;
      break;
    default:
      return E_INVALIDARG;
  }
  // A count of 0 or -1 means every mip from firstMip down. With 10 mips and firstMip 3, that gives
  // 7. If firstMip is out of range, this subtraction wraps, but the next check tests firstMip
  // first and refuses it.
  if (mips == UINT(-1) || mips == 0) mips = texture->mipLevels - firstMip;
  // The range is tested as mips > mipLevels - firstMip rather than firstMip + mips > mipLevels, so
  // large values cannot overflow the sum.
  if (firstMip >= texture->mipLevels || mips > texture->mipLevels - firstMip) return E_INVALIDARG;
  // The same form is used for layers. With 6 layers, firstLayer 4 and layers 3, 3 exceeds the 2
  // remaining, so the view is refused.
  if (layers == 0 || firstLayer >= texture->arraySize || layers > texture->arraySize - firstLayer) {
    return E_INVALIDARG;
  }
  // What the texture itself serves: all of it, in its own storage, through
  // its own target (a one-layer 2-D array viewed as 2-D also needs a view).
  const bool whole = firstMip == 0 && mips == texture->mipLevels && firstLayer == 0 && layers == texture->arraySize &&
                     target == texture->glTarget;
  // GL storage chosen for the view's format, compared below with the texture's actual storage.
  const FormatInfo& viewStorage = StorageFormat(*format, false);
  // The alpha flags count as part of the storage, because they are applied as swizzle on a
  // separate GL view. A view that differs in them cannot share the texture's name.
  const bool sameStorage = viewStorage.internalFormat == texture->storage->internalFormat &&
                           format->alphaOnly == texture->format->alphaOnly &&
                           format->noAlpha == texture->format->noAlpha;
  // Without texture-view support, only a view that is the texture itself can be made.
  if ((!whole || !sameStorage) && !caps_.textureView) return E_INVALIDARG;
  // A null out pointer asks only for validation. S_FALSE reports success without creating
  // anything.
  if (view == nullptr) return S_FALSE;
  auto* made = new ShaderResourceView(this, resource, texture, desc);
  if (whole && sameStorage) {
    // The view samples the texture's own GL name. ownsName stays false, so the destructor leaves
    // the name alone.
    made->glName = texture->glName;
    made->glTarget = texture->glTarget;
  } else {
    glGenTextures(1, &made->glName);
    // On depth and depth-stencil storage, the GL view keeps the texture's own internal format even
    // when the view format is a color interpretation such as R24_UNORM_X8_TYPELESS.
    const GLenum internal =
        (texture->storage->kind == FormatKind::kDepth || texture->storage->kind == FormatKind::kDepthStencil)
            ? texture->storage->internalFormat
            : viewStorage.internalFormat;
    // Arguments are the new name, its target, the source texture, the internal format, then first
    // mip, mip count, first layer and layer count, all resolved above.
    glTextureView(made->glName, target, texture->glName, internal, firstMip, mips, firstLayer, layers);
    made->glTarget = target;
    made->ownsName = true;
    // Swizzle is set through a binding. Unit 40 is used for that, and its binding for this target
    // is left at 0 afterwards rather than restored.
    glActiveTexture(GL_TEXTURE0 + 40);
    glBindTexture(target, made->glName);
    if (format->alphaOnly) {
      // An alpha-only format stores its value in red. This swizzle reads it as alpha, with 0 in
      // the color channels.
      const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
      glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (format->noAlpha) {
      // A format without alpha reads alpha as 1.
      glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    glBindTexture(target, 0);
  }
  *view = made;
  return S_OK;
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* given,
                                       ID3D11RenderTargetView** view) {
  if (view != nullptr) *view = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  TextureCore* texture = TextureOf(resource);
  // Render targets need the render-target bind flag. Staging is not tested here.
  if (texture == nullptr || (texture->bindFlags & D3D11_BIND_RENDER_TARGET) == 0) return E_INVALIDARG;
  const bool is3D = texture->kind == ResourceKind::kTexture3D;
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  if (given == nullptr) {
    if (texture->format->typeless) return E_INVALIDARG;
    desc.Format = texture->format->format;
    if (is3D) {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
      // A triple of 0, 0 and depth means mip 0, first W slice 0, and every depth slice.
      desc.Texture3D = {0, 0, texture->depth};
    } else if (texture->samples > 1) {
      // A multisampled texture defaults to a single-layer multisample view, whatever its array
      // size.
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    } else if (IsArrayTarget(*texture)) {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, 0, texture->arraySize};
    } else {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    }
  } else {
    desc = *given;
  }
  const FormatInfo* format = FindFormat(desc.Format);
  // Only renderable color formats may be render targets. Depth formats go through
  // CreateDepthStencilView.
  if (format == nullptr || !CompatibleViewFormat(*texture->format, *format) || !format->renderable ||
      format->kind == FormatKind::kDepth || format->kind == FormatKind::kDepthStencil) {
    return E_INVALIDARG;
  }
  // Render targets attach the texture's own GL name, never a texture view, so the view format must
  // resolve to the texture's own storage. A view format that would need a different internal
  // format is refused.
  if (StorageFormat(*format, false).internalFormat != texture->storage->internalFormat) return E_INVALIDARG;
  // The attachment names the texture by id and GL name, plus a mip. Its layer is set only where a
  // single layer is chosen, otherwise it keeps its default.
  Attachment attachment;
  attachment.resourceId = texture->id;
  attachment.glName = texture->glName;
  switch (desc.ViewDimension) {
    case D3D11_RTV_DIMENSION_TEXTURE2D:
      if (is3D || texture->samples > 1 || desc.Texture2D.MipSlice >= texture->mipLevels) return E_INVALIDARG;
      attachment.mip = desc.Texture2D.MipSlice;
      // A 2-D view of an array texture attaches layer 0.
      if (texture->arraySize > 1) attachment.layer = 0;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
      if (is3D || texture->samples > 1 || desc.Texture2DArray.MipSlice >= texture->mipLevels) return E_INVALIDARG;
      if (desc.Texture2DArray.ArraySize == 0 || desc.Texture2DArray.FirstArraySlice >= texture->arraySize ||
          desc.Texture2DArray.ArraySize > texture->arraySize - desc.Texture2DArray.FirstArraySlice) {
        return E_INVALIDARG;
      }
      attachment.mip = desc.Texture2DArray.MipSlice;
      // One layer attaches that layer; the whole array attaches layered.
      if (desc.Texture2DArray.ArraySize == 1) {
        attachment.layer = static_cast<int>(desc.Texture2DArray.FirstArraySlice);
      } else if (desc.Texture2DArray.ArraySize != texture->arraySize) {
        return E_INVALIDARG;
      }
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2DMS:
      if (texture->samples == 1) return E_INVALIDARG;
      // A multisample view of a multisample array attaches layer 0.
      if (texture->arraySize > 1) attachment.layer = 0;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE3D: {
      if (!is3D || desc.Texture3D.MipSlice >= texture->mipLevels) return E_INVALIDARG;
      // The depth at the chosen mip bounds the W slices, not the depth of mip 0.
      const unsigned depth = texture->MipDepth(desc.Texture3D.MipSlice);
      // A WSize of -1 means every slice from FirstWSlice on. With depth 8 and FirstWSlice 3, that
      // gives 5. This then fails the test below, because 5 slices is neither one slice nor the
      // whole depth. A wrapped value from a FirstWSlice past the depth is caught by FirstWSlice >=
      // depth.
      UINT size = desc.Texture3D.WSize == UINT(-1) ? depth - desc.Texture3D.FirstWSlice : desc.Texture3D.WSize;
      if (size == 0 || desc.Texture3D.FirstWSlice >= depth || size > depth - desc.Texture3D.FirstWSlice) {
        return E_INVALIDARG;
      }
      attachment.mip = desc.Texture3D.MipSlice;
      // One W slice attaches as a single layer. The full depth attaches layered.
      if (size == 1) {
        attachment.layer = static_cast<int>(desc.Texture3D.FirstWSlice);
      } else if (size != depth) {
        return E_INVALIDARG;
      }
      break;
    }
    default:
      return E_INVALIDARG;
  }
  // As for shader-resource views, a null out pointer only validates and returns S_FALSE.
  if (view == nullptr) return S_FALSE;
  *view = new RenderTargetView(this, resource, texture, desc, attachment);
  return S_OK;
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* given,
                                       ID3D11DepthStencilView** view) {
  if (view != nullptr) *view = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  TextureCore* texture = TextureOf(resource);
  // Depth-stencil views are made only of 2-D textures carrying the depth-stencil bind flag.
  if (texture == nullptr || texture->kind != ResourceKind::kTexture2D ||
      (texture->bindFlags & D3D11_BIND_DEPTH_STENCIL) == 0) {
    return E_INVALIDARG;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
  if (given == nullptr) {
    // A typeless depth texture needs an explicit depth format, such as D24_UNORM_S8_UINT on
    // R24G8_TYPELESS.
    if (texture->format->typeless) return E_INVALIDARG;
    desc.Format = texture->format->format;
    if (texture->samples > 1) {
      desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    } else if (IsArrayTarget(*texture)) {
      desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, 0, texture->arraySize};
    } else {
      desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    }
  } else {
    desc = *given;
  }
  const FormatInfo* format = FindFormat(desc.Format);
  // The view format must be a depth or depth-stencil kind. Unlike render targets, no storage
  // comparison follows.
  if (format == nullptr || !CompatibleViewFormat(*texture->format, *format) ||
      (format->kind != FormatKind::kDepth && format->kind != FormatKind::kDepthStencil)) {
    return E_INVALIDARG;
  }
  Attachment attachment;
  attachment.resourceId = texture->id;
  attachment.glName = texture->glName;
  switch (desc.ViewDimension) {
    case D3D11_DSV_DIMENSION_TEXTURE2D:
      if (texture->samples > 1 || desc.Texture2D.MipSlice >= texture->mipLevels) return E_INVALIDARG;
      attachment.mip = desc.Texture2D.MipSlice;
      // A 2-D view of an array texture attaches layer 0.
      if (texture->arraySize > 1) attachment.layer = 0;
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
      if (texture->samples > 1 || desc.Texture2DArray.MipSlice >= texture->mipLevels) return E_INVALIDARG;
      if (desc.Texture2DArray.ArraySize == 0 || desc.Texture2DArray.FirstArraySlice >= texture->arraySize ||
          desc.Texture2DArray.ArraySize > texture->arraySize - desc.Texture2DArray.FirstArraySlice) {
        return E_INVALIDARG;
      }
      attachment.mip = desc.Texture2DArray.MipSlice;
      if (desc.Texture2DArray.ArraySize == 1) {
        attachment.layer = static_cast<int>(desc.Texture2DArray.FirstArraySlice);
      } else if (desc.Texture2DArray.ArraySize != texture->arraySize) {
        return E_INVALIDARG;
      }
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2DMS:
      // No layer is set for a multisample depth view, even when the texture has several layers.
      if (texture->samples == 1) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  // A null out pointer only validates: S_FALSE, and no view is made.
  if (view == nullptr) return S_FALSE;
  *view = new DepthStencilView(this, resource, texture, desc, attachment);
  // The new view holds the completed description and attachment, and the caller owns its first
  // reference.
  return S_OK;
}

}  // namespace Platform::D3D11
