// The mask screen on the Direct3D 11 back end (see the header). The one
// rule every routine here keeps: the state cache never names a released
// buffer. Whatever releases the buffer first moves the render-target slots
// that hold it (slot 0 to the real draw target), because the cache hands its
// views to the device on every later binding.
#include "D3D11/MdGraphicsD3D11Mask.h"

#include <algorithm>
#include <cstdint>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMask.h"

namespace MdLib {

// Zero-initialised, so every object pointer starts null, no target is saved and the size is 0 x 0
// until stage 1 runs.
MaskTexturesD3D11Info MaskTexturesD3D11{};

namespace {

// Both the device and its immediate context must exist. Without them, ForgetBufferBindings only
// clears cache entries and the public routines that draw return -1.
bool HasDevice() { return D3D11Interfaces.Device != nullptr && D3D11Interfaces.Context != nullptr; }

bool MaskInUse() { return MaskScreenData.active != 0; }

// All three objects count, so a buffer missing its view or its render-target view counts as no
// buffer. CreateBuffer releases whatever it made before a failure, so a partial set does not stay.
bool BufferExists() {
  const MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  return m.BufferTexture != nullptr && m.BufferView != nullptr && m.BufferTarget != nullptr;
}

// A null texture gives an all-zero description. Its width and height of 0 then make any rectangle
// clipped against it empty.
D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  if (texture != nullptr) D3D11Texture2DGetDesc(texture, &desc);
  return desc;
}

// The rectangle inside both textures; empty when nothing is left.
RECT ClipToTextures(const BaseImageRect& rect, ID3D11Texture2D* a, ID3D11Texture2D* b) {
  // Clipped to the smaller of the two sizes and to the origin. For example, {-5, 10, 300, 200}
  // against textures of 256x128 and 512x512 gives {0, 10, 256, 128}.
  const D3D11_TEXTURE2D_DESC da = DescOf(a);
  const D3D11_TEXTURE2D_DESC db = DescOf(b);
  const int width = static_cast<int>(std::min(da.Width, db.Width));
  const int height = static_cast<int>(std::min(da.Height, db.Height));
  return RECT{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width), std::min(rect.bottom, height)};
}

bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// The real draw target: what render target 0 is while the mask is not in
// use. `drawTexture` is the texture renderView draws into (the multisampled
// one when the target has one); readTexture and readView are the
// single-sample texture that shaders read, which msaaTexture's picture is
// resolved into first (subresource `subresource`) when there is one.
struct DrawTargetD3D11 {
  ID3D11Texture2D* drawTexture;
  ID3D11RenderTargetView* renderView;
  ID3D11Texture2D* readTexture;
  ID3D11ShaderResourceView* readView;
  ID3D11Texture2D* msaaTexture;
  UINT subresource;
};

// In the order of preference of the draw-target binding: a shadow map, the
// draw-target graph's face and mip level, the sub back buffer, the back
// buffer.
DrawTargetD3D11 RealDrawTarget() {
  const RenderTargetSlot& slot = DrawSettings.targetSlots[0];
  // A shadow map bound as target 0 comes first. It has no multisampled texture, so its own texture
  // is both drawn into and read.
  if (ShadowMapRecord* shadowMap = slot.handle > 0 ? LookupShadowMapRecord(slot.handle, 1) : nullptr) {
    auto* texture = static_cast<ID3D11Texture2D*>(shadowMap->device.slots[SHADOWMAP_OBJECT_TEXTURE]);
    return DrawTargetD3D11{texture,
                           static_cast<ID3D11RenderTargetView*>(shadowMap->device.slots[SHADOWMAP_OBJECT_TARGET_VIEW]),
                           texture,
                           static_cast<ID3D11ShaderResourceView*>(shadowMap->device.slots[SHADOWMAP_OBJECT_SHADER_VIEW]),
                           nullptr, 0};
  }
  GraphRecord* graph = slot.handle > 0 ? LookupGraphRecord(slot.handle, 1) : nullptr;
  // Only the graph's first tile is used as the target.
  if (graph != nullptr && graph->source != nullptr && graph->source->tileCount >= 1 && graph->source->tiles != nullptr) {
    GraphTextureD3D11* tile = GraphTextureOfTileD3D11(&graph->source->tiles[0]);
    const int mipCount = std::max(graph->source->mipCount, 1);
    const int faceCount = graph->source->format.cubeMap ? 6 : 1;
    const int face = slot.surface;
    const int mip = slot.mipLevel;
    if (tile != nullptr && tile->TargetViews != nullptr && tile->Texture != nullptr && face >= 0 && face < faceCount &&
        mip >= 0 && mip < mipCount) {
      // Views are laid out face by face, each face holding all its mip levels. For a cube map with
      // 4 levels, face 2 at level 1 is view 9. That same number is the subresource the redirect
      // resolves.
      ID3D11RenderTargetView* view = tile->TargetViews[face * mipCount + mip];
      if (view != nullptr) {
        // With a multisampled texture the draws go there while shaders read the single-sample
        // Texture. The msaaTexture field tells the redirect to resolve first.
        return DrawTargetD3D11{tile->MsaaTexture != nullptr ? tile->MsaaTexture : tile->Texture, view, tile->Texture,
                               tile->ShaderView, tile->MsaaTexture, static_cast<UINT>(face * mipCount + mip)};
      }
    }
  }
  const SubBackBufferD3D11State& sub = SubBackBufferD3D11;
  // The sub back buffer is taken only when it has a render-target view; otherwise the main
  // window's back buffer is used, with nothing to resolve.
  if (sub.RTV != nullptr) {
    return DrawTargetD3D11{sub.MSTexture != nullptr ? sub.MSTexture : sub.Texture, sub.RTV, sub.Texture, sub.SRV,
                           sub.MSTexture, 0};
  }
  const OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];
  return DrawTargetD3D11{main.BufferTexture, main.BufferRTV, main.BufferTexture, main.BufferSRV, nullptr, 0};
}

// The draw target's depth buffer behind render target 0; none when it is
// not of the bound texture's size, which would keep the whole binding off
// the device.
void BindDepthForTarget0() {
  // The draw target's depth-stencil binding is applied first; the size test below can only remove
  // it afterwards.
  ApplyDepthStencilForDrawTargetD3D11(nullptr);
  const D3D11StateCache& s = D3D11State;
  if (s.depthTexture == nullptr || s.renderTargetTexture[0] == nullptr) return;
  const D3D11_TEXTURE2D_DESC& target = s.renderTargetDesc[0];
  // For example, a 1024x768 depth buffer behind a 512x512 mask buffer is unbound, and target 0 is
  // drawn without depth.
  if (s.depthDesc.Width != target.Width || s.depthDesc.Height != target.Height) {
    SetCachedDepthStencilD3D11(nullptr, nullptr);
  }
}

// Moves every render-target slot off `texture`: slot 0 to the real draw
// target, the others to nothing.
void ForgetBufferBindings(ID3D11Texture2D* texture) {
  if (texture == nullptr) return;
  D3D11StateCache& s = D3D11State;
  // Every slot that holds the texture is moved, not just the first one found.
  for (int slot = D3D11_RENDER_TARGET_NUM - 1; slot >= 0; --slot) {
    if (s.renderTargetTexture[slot] != texture) continue;
    // With no device, the cache entries are only cleared. Nothing reaches the device, and the
    // cache no longer names the texture.
    if (!HasDevice()) {
      s.renderTargetTexture[slot] = nullptr;
      s.renderTargetView[slot] = nullptr;
      continue;
    }
    if (slot == 0) {
      const DrawTargetD3D11 target = RealDrawTarget();
      // Target 0 goes back to the real draw target. Its depth buffer is then chosen again, because
      // its size may differ from the released buffer's.
      SetCachedRenderTargetD3D11(target.drawTexture, target.renderView, 0);
      BindDepthForTarget0();
    } else {
      SetCachedRenderTargetD3D11(nullptr, nullptr, slot);
    }
  }
}

// Each release helper nulls the reference, so a second call finds null and does nothing.
void ReleaseTexture(ID3D11Texture2D*& texture) {
  if (texture != nullptr) D3D11Texture2DRelease(texture);
  texture = nullptr;
}

void ReleaseShaderView(ID3D11ShaderResourceView*& view) {
  if (view != nullptr) ReleaseShaderViewD3D11(view);
  view = nullptr;
}

void ReleaseTargetView(ID3D11RenderTargetView*& view) {
  if (view != nullptr) D3D11RenderTargetViewRelease(view);
  view = nullptr;
}

// One buffer's target, view and texture, in that order, after its bindings.
void ReleaseBufferSet(ID3D11RenderTargetView*& target, ID3D11ShaderResourceView*& view,
                      ID3D11Texture2D*& texture) {
  // The bindings go first so that the cache never names the texture after its release.
  ForgetBufferBindings(texture);
  ReleaseTargetView(target);
  ReleaseShaderView(view);
  ReleaseTexture(texture);
}

void ReleaseOldBuffer() {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  ReleaseBufferSet(m.OldBufferTarget, m.OldBufferView, m.OldBufferTexture);
}

// These three fields only borrow the real target, so they are cleared without any release.
void ForgetSavedTarget() {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  m.TargetTexture = nullptr;
  m.TargetView = nullptr;
  m.TargetRenderView = nullptr;
}

// A failed stage 1: logged, and a buffer set aside for a growth goes too.
int FailStage1(const char16_t* message) {
  // A null message logs nothing; the format and size checks in stage 1 pass null.
  if (message != nullptr) AddLogTextUTF16(message);
  // A buffer set aside for a growth would otherwise stay bound while no stage 2 copies it, so it
  // is released here.
  ReleaseOldBuffer();
  return -1;
}

// A one-level, single-sample texture of the mask screen's size.
D3D11_TEXTURE2D_DESC MaskTextureDesc(int width, int height, DXGI_FORMAT format, UINT bindFlags) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = 0;
  return desc;
}

int CreateImage(int width, int height, DXGI_FORMAT format) {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  const D3D11_TEXTURE2D_DESC desc = MaskTextureDesc(width, height, format, D3D11_BIND_SHADER_RESOURCE);
  // The out pointer is nulled on failure so that the next stage 1 sees no image and tries again.
  if (D3D11DeviceCreateTexture2DASync(&desc, nullptr, &m.ImageTexture, 0) != S_OK || m.ImageTexture == nullptr) {
    m.ImageTexture = nullptr;
    return FailStage1(u"マスクイメージ用テクスチャの作成に失敗しました");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = format;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MostDetailedMip = 0;
  view.Texture2D.MipLevels = 1;
  if (D3D11DeviceCreateShaderResourceViewASync(m.ImageTexture, &view, &m.ImageView, 0) != S_OK ||
      m.ImageView == nullptr) {
    m.ImageView = nullptr;
    // No image without its view: the next stage 1 makes both again.
    ReleaseTexture(m.ImageTexture);
    return FailStage1(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
  }
  // A new image starts with the whole mask map, so an image that exists is never left unfilled.
  UploadWholeMaskImageD3D11();
  return 0;
}

int CreateBuffer(int width, int height) {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  const D3D11_TEXTURE2D_DESC desc =
      MaskTextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  if (D3D11DeviceCreateTexture2DASync(&desc, nullptr, &m.BufferTexture, 0) != S_OK || m.BufferTexture == nullptr) {
    m.BufferTexture = nullptr;
    return FailStage1(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = desc.Format;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MostDetailedMip = 0;
  view.Texture2D.MipLevels = 1;
  if (D3D11DeviceCreateShaderResourceViewASync(m.BufferTexture, &view, &m.BufferView, 0) != S_OK ||
      m.BufferView == nullptr) {
    m.BufferView = nullptr;
    // Whatever was made before the failure is released in reverse order, leaving no partial buffer
    // for BufferExists to see.
    ReleaseTexture(m.BufferTexture);
    return FailStage1(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
  }
  D3D11_RENDER_TARGET_VIEW_DESC target{};
  target.Format = desc.Format;
  target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  target.Texture2D.MipSlice = 0;
  if (D3D11DeviceCreateRenderTargetViewASync(m.BufferTexture, &target, &m.BufferTarget, 0) != S_OK ||
      m.BufferTarget == nullptr) {
    m.BufferTarget = nullptr;
    ReleaseShaderView(m.BufferView);
    ReleaseTexture(m.BufferTexture);
    return FailStage1(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
  }
  return 0;
}

// What the copy back reads the mask from.
struct MaskSourceD3D11 {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11PixelShader* shader;
  // 1 when the mask comes from a mask graph; the graph's texture is then laid over the target by
  // weight rather than by the mask image.
  int alphaBlend;
};

MaskSourceD3D11 ChooseMaskSource() {
  MaskScreen& screen = MaskScreenData;
  const MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  const ShaderObjectsD3D11Info& shaders = ShaderObjectsD3D11;
  const bool reverse = screen.reverseFlag != 0;
  // A maskGraph of 0 means there is no graph and the mask image is used.
  if (screen.maskGraph != 0) {
    GraphRecord* graph = LookupGraphRecord(screen.maskGraph, 0);
    if (graph == nullptr) {
      // The graph went away under the mask: forget it for good.
      screen.maskGraph = 0;
    } else if (graph->source != nullptr && graph->source->tileCount >= 1 && graph->source->tiles != nullptr) {
      const GraphTextureD3D11* tile = GraphTextureOfTileD3D11(&graph->source->tiles[0]);
      const int channel = screen.maskGraphChannel;
      // The channel picks one of the shader variants. A channel outside the variants, or a graph
      // without a usable first tile, falls back to the mask image without clearing the handle.
      if (tile != nullptr && tile->Texture != nullptr && tile->ShaderView != nullptr && channel >= 0 &&
          channel < MASK_PIXEL_SHADER_VARIANT_NUM) {
        ID3D11PixelShader* shader =
            reverse ? shaders.ReverseMaskPixelShaderVariants[channel] : shaders.MaskPixelShaderVariants[channel];
        return MaskSourceD3D11{tile->Texture, tile->ShaderView, shader, 1};
      }
    }
  }
  // If the mask image has not been made, its texture and view are null, and ApplyMaskScreenD3D11
  // returns -1.
  return MaskSourceD3D11{m.ImageTexture, m.ImageView,
                         reverse ? shaders.ReverseMaskPixelShader : shaders.MaskPixelShader, 0};
}

}  // namespace

// ---- creation and release ------------------------------------------------------

int CreateMaskScreenStage1D3D11(int width, int height) {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  const DXGI_FORMAT* formats = TextureFormatTableD3D11.Formats;
  // Both the colour and the alpha format classes need a format on this device before anything is
  // made.
  if (CheckMaskFormatsHw(formats[MASK_COLOR_FORMAT_CLASS] != DXGI_FORMAT_UNKNOWN,
                         formats[MASK_ALPHA_FORMAT_CLASS] != DXGI_FORMAT_UNKNOWN) < 0) {
    return FailStage1(nullptr);
  }
  if (width <= 0 || height <= 0) return FailStage1(nullptr);
  m.Width = width;
  m.Height = height;
  // Only missing objects are made. After SetAside both the image and the buffer are null, so both
  // are rebuilt at the new size; after an earlier success nothing is made.
  if (m.ImageTexture == nullptr && CreateImage(width, height, formats[MASK_ALPHA_FORMAT_CLASS]) < 0) return -1;
  if (m.BufferTexture == nullptr && CreateBuffer(width, height) < 0) return -1;
  return 0;
}

int CreateMaskScreenStage2D3D11(int oldWidth, int oldHeight) {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  // The image made in stage 1 was already filled; this upload repeats it with the grown map.
  UploadWholeMaskImageD3D11();
  // Without a new buffer the old one is released anyway, so no draw can stay in a buffer that
  // nothing copies back.
  if (!BufferExists()) {
    ReleaseOldBuffer();
    return -1;
  }
  if (m.OldBufferTexture != nullptr && m.OldBufferView != nullptr) {
    // The old corner is clipped to both buffers. For an old 640x480 buffer and a new 800x600 one
    // the corner is {0, 0, 640, 480}, copied to the same place.
    const RECT corner = ClipToTextures(BaseImageRect{0, 0, oldWidth, oldHeight}, m.OldBufferTexture, m.BufferTexture);
    if (!IsEmpty(corner)) {
      StretchRectD3D11(m.OldBufferTexture, m.OldBufferView, &corner, m.BufferTexture, m.BufferTarget, &corner, 0, 0,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    if (HasDevice()) {
      // Slots that held the old buffer now hold the new one, so draws that were going into the old
      // buffer keep landing in the mask buffer.
      for (int slot = 0; slot < D3D11_RENDER_TARGET_NUM; ++slot) {
        if (D3D11State.renderTargetTexture[slot] != m.OldBufferTexture) continue;
        SetCachedRenderTargetD3D11(m.BufferTexture, m.BufferTarget, slot);
        if (slot == 0) BindDepthForTarget0();
      }
    }
  }
  // After the rebinding no slot names the old buffer, so its release unbinds nothing. Without a
  // device its cache entries are cleared instead.
  ReleaseOldBuffer();
  return 0;
}

int SetAsideMaskScreenSurfacesD3D11() {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  // Anything still held from an earlier growth is released first, so two set-asides in a row drop
  // the older buffer.
  ReleaseOldBuffer();
  m.OldBufferTexture = m.BufferTexture;
  m.OldBufferView = m.BufferView;
  m.OldBufferTarget = m.BufferTarget;
  m.BufferTexture = nullptr;
  m.BufferView = nullptr;
  m.BufferTarget = nullptr;
  // The image is not kept, because stage 1 makes it again and uploads the grown map into it.
  ReleaseShaderView(m.ImageView);
  ReleaseTexture(m.ImageTexture);
  return 0;
}

int ReleaseMaskScreenD3D11() {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  // The saved target is only borrowed; it is forgotten so that no application copies into it
  // afterwards.
  ForgetSavedTarget();
  ReleaseBufferSet(m.BufferTarget, m.BufferView, m.BufferTexture);
  ReleaseShaderView(m.ImageView);
  ReleaseTexture(m.ImageTexture);
  ReleaseOldBuffer();
  // A size of 0 x 0 marks that no mask screen exists on the device.
  m.Width = 0;
  m.Height = 0;
  return 0;
}

// ---- the masked draw -------------------------------------------------------------

int RedirectDrawToMaskBufferD3D11(const BaseImageRect* rect) {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  // The saved target is cleared first, so a redirect that returns early leaves the next
  // application with nothing to do.
  ForgetSavedTarget();
  if (!MaskInUse() || !BufferExists() || rect == nullptr) return 0;
  if (!HasDevice()) return -1;
  const DrawTargetD3D11 target = RealDrawTarget();
  // A target that cannot be read cannot be masked: its draws stay where
  // they are bound.
  if (target.readTexture == nullptr || target.readView == nullptr || target.renderView == nullptr) return 0;
  if (target.msaaTexture != nullptr) {
    // Draws still pending are flushed before the resolve, so the single-sample copy holds the
    // latest picture.
    FlushPendingDrawsD3D11();
    D3D11DeviceContextResolveSubresource(target.readTexture, target.subresource, target.msaaTexture,
                                         target.subresource, DescOf(target.readTexture).Format);
  }
  // The target is saved even when the clipped area turns out empty; the application then clips it
  // again and draws nothing.
  m.TargetTexture = target.readTexture;
  m.TargetView = target.readView;
  m.TargetRenderView = target.renderView;
  const RECT area = ClipToTextures(*rect, target.readTexture, m.BufferTexture);
  if (IsEmpty(area)) return 0;
  return StretchRectD3D11(target.readTexture, target.readView, &area, m.BufferTexture, m.BufferTarget, &area, 0, 0,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) < 0
             ? -1
             : 0;
}

int ApplyMaskScreenD3D11(const BaseImageRect* rect) {
  MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  // The saved target is read before it is cleared, so each redirect serves exactly one
  // application.
  ID3D11Texture2D* targetTexture = m.TargetTexture;
  ID3D11RenderTargetView* targetView = m.TargetRenderView;
  ForgetSavedTarget();
  if (!MaskInUse() || !BufferExists() || rect == nullptr || targetTexture == nullptr || targetView == nullptr) {
    return 0;
  }
  if (!HasDevice()) return -1;
  const MaskSourceD3D11 source = ChooseMaskSource();
  // Unlike the early exits above, a missing mask source is a failure, because the masked pixels
  // would otherwise never reach the target.
  if (source.texture == nullptr || source.view == nullptr || source.shader == nullptr) return -1;
  const RECT area = ClipToTextures(*rect, m.BufferTexture, targetTexture);
  if (IsEmpty(area)) return 0;
  // The buffer's area is drawn onto the same area of the saved target through the chosen mask
  // shader. The mask source's texture, view and the same area are also passed to the draw, with
  // alpha blending only for a mask graph.
  return StretchRectD3D11(m.BufferTexture, m.BufferView, &area, targetTexture, targetView, &area, 0,
                          source.alphaBlend, nullptr, source.shader, source.texture, source.view, &area, nullptr,
                          nullptr, nullptr, 0) < 0
             ? -1
             : 0;
}

// ---- uploads and binding -----------------------------------------------------------

int UploadWholeMaskImageD3D11() {
  const MaskScreen& screen = MaskScreenData;
  // The whole map is mapWidth x mapHeight; UploadMaskImageRectD3D11 clips it to the image.
  const BaseImageRect whole{0, 0, screen.mapWidth, screen.mapHeight};
  return UploadMaskImageRectD3D11(&whole);
}

int UploadMaskImageRectD3D11(const BaseImageRect* rect) {
  const MaskScreen& screen = MaskScreenData;
  ID3D11Texture2D* image = MaskTexturesD3D11.ImageTexture;
  if (image == nullptr || screen.maskMap == nullptr || rect == nullptr) return -1;
  const D3D11_TEXTURE2D_DESC desc = DescOf(image);
  // The rectangle is clipped to the image's own size, so a map larger than the image uploads only
  // the part that fits.
  const BaseImageRect area = ClipToMaskMapHw(*rect, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  const int left = area.left;
  const int top = area.top;
  const int right = area.right;
  const int bottom = area.bottom;
  if (right <= left || bottom <= top) return 0;
  const D3D11_BOX box{static_cast<UINT>(left), static_cast<UINT>(top), 0, static_cast<UINT>(right),
                      static_cast<UINT>(bottom), 1};
  // The map has one byte per texel, rows pitch bytes apart. With top 10, pitch 1024 and left 5,
  // the first byte is at offset 10245.
  const std::uint8_t* first = screen.maskMap + static_cast<std::ptrdiff_t>(top) * screen.pitch + left;
  // The map's pitch is the source row pitch, so each row of the box is read from the next map row.
  D3D11DeviceContextUpdateSubresourceASync(image, 0, &box, first, static_cast<UINT>(screen.pitch), 0, 0);
  return 0;
}

int BindDrawTargetForMaskD3D11() {
  if (!HasDevice()) return -1;
  // Pending draws are flushed before target 0 changes, so they land on the target they were queued
  // for.
  FlushPendingDrawsD3D11();
  const MaskTexturesD3D11Info& m = MaskTexturesD3D11;
  if (MaskInUse() && BufferExists()) {
    SetCachedRenderTargetD3D11(m.BufferTexture, m.BufferTarget, 0);
  } else {
    const DrawTargetD3D11 target = RealDrawTarget();
    SetCachedRenderTargetD3D11(target.drawTexture, target.renderView, 0);
  }
  BindDepthForTarget0();
  const DrawArea& area = DrawSettings.drawArea;
  // An empty draw area leaves the viewport as it is.
  if (area.right > area.left && area.bottom > area.top) {
    // Forced for this one call: the newly bound target gets the draw area
    // on the device whatever the cache has recorded.
    D3D11StateCache& s = D3D11State;
    // The previous forceApply value is restored afterwards, so only this viewport call skips the
    // cache comparison.
    const int forced = s.forceApply;
    s.forceApply = 1;
    SetViewportRectD3D11(static_cast<float>(area.left), static_cast<float>(area.top), static_cast<float>(area.right),
                         static_cast<float>(area.bottom));
    s.forceApply = forced;
  }
  return 0;
}

int InstallDirect3D11Mask() {
  MaskBackEndHooks& h = Direct3D11MaskBackEnd;
  h.createMaskScreenStage1 = CreateMaskScreenStage1D3D11;
  h.createMaskScreenStage2 = CreateMaskScreenStage2D3D11;
  h.setAsideMaskScreenSurfaces = SetAsideMaskScreenSurfacesD3D11;
  h.releaseMaskScreen = ReleaseMaskScreenD3D11;
  // The front end has filled its map already: the whole of it goes up.
  h.fillMaskScreen = [](int) { return UploadWholeMaskImageD3D11(); };
  h.uploadMaskImageRect = UploadMaskImageRectD3D11;
  h.bindDrawTargetForMask = BindDrawTargetForMaskD3D11;
  h.redirectDrawToMaskBuffer = RedirectDrawToMaskBufferD3D11;
  h.applyMaskScreen = ApplyMaskScreenD3D11;
  return 0;
}

}  // namespace MdLib
