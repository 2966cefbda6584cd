// The mask screen on the Direct3D 9 back end (see the header). As on
// Direct3D 11, one rule holds throughout: the state cache never names a
// released buffer. Whatever releases the buffer first moves the
// render-target slots that hold it (slot 0 to the real draw target), since
// the cache would hand the surface to the device again on a forced push.
//
// Surface copies run outside a scene, as everything that touches a surface
// does in this back end: the pending vertices are drawn and the open scene
// ended first; the next draw opens a new one.
#include "D3D9/MdGraphicsD3D9Mask.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMask.h"

namespace MdLib {

MaskTexturesD3D9Info MaskTexturesD3D9{};

namespace {

// XYZRHW | DIFFUSE | SPECULAR | TEX2: the copy back's pre-transformed quad.
constexpr DWORD kQuadFvf = 0x2C4;

struct QuadVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0;  // the buffer
  float u1, v1;  // the mask source
};

bool HasDevice() { return IsDirect3DDevice9Created() != 0; }

bool MaskInUse() { return MaskScreenData.active != 0; }

bool BufferExists() { return MaskTexturesD3D9.BufferSurface != nullptr; }

bool IsEmpty(const BaseImageRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// A surface's size; 0 x 0 for none.
void SurfaceSize(IDirect3DSurface9* surface, int* width, int* height) {
  D3DSURFACE_DESC desc{};
  *width = 0;
  *height = 0;
  if (surface != nullptr && Direct3DSurface9GetDesc(surface, &desc) == D3D_OK) {
    *width = static_cast<int>(desc.Width);
    *height = static_cast<int>(desc.Height);
  }
}

// `rect` inside both surfaces.
BaseImageRect ClipToSurfaces(const BaseImageRect& rect, IDirect3DSurface9* a, IDirect3DSurface9* b) {
  int aw = 0, ah = 0, bw = 0, bh = 0;
  SurfaceSize(a, &aw, &ah);
  SurfaceSize(b, &bw, &bh);
  return BaseImageRect{std::max(rect.left, 0), std::max(rect.top, 0), std::min({rect.right, aw, bw}),
                       std::min({rect.bottom, ah, bh})};
}

RECT RectOf(const BaseImageRect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

IDirect3DSurface9* RealDrawSurfaceD3D9() {
  const RenderTargetSlot& slot = DrawSettings.targetSlots[0];
  if (slot.handle > 0) {
    if (ShadowMapRecord* shadowMap = LookupShadowMapRecord(slot.handle, 1)) {
      return static_cast<IDirect3DSurface9*>(shadowMap->device.slots[SHADOWMAP_OBJECT_SURFACE_D3D9]);
    }
    const GraphRecord* graph = LookupGraphRecord(slot.handle, 1);
    GraphTextureRecordD3D9* tile = IsDrawableGraphD3D9(graph) ? GraphTileRecordD3D9(graph, 0) : nullptr;
    if (tile != nullptr) {
      if (tile->MultiSampleSurface != nullptr) return tile->MultiSampleSurface;
      const bool cube = graph->source->format.cubeMap != 0;
      const int face = cube && slot.surface >= 0 && slot.surface < 6 ? slot.surface : 0;
      if (tile->Surfaces[face] != nullptr) return tile->Surfaces[face];
    }
  }
  return ScreenSurfaceD3D9();
}

namespace {

// The viewport on the draw area, written to the device whatever the cache
// has recorded: a newly bound target has the device's own.
void ForceDrawAreaViewport() {
  const DrawArea& area = DrawSettings.drawArea;
  if (area.right <= area.left || area.bottom <= area.top) return;
  D3D9StateCache& s = D3D9State;
  const int forced = s.forceApply;
  s.forceApply = 1;
  SetViewportRectD3D9(area.left, area.top, area.right, area.bottom);
  s.forceApply = forced;
}

// Moves every render-target slot off `surface`: slot 0 to the real draw
// target with its depth buffer, the others to nothing.
void ForgetBufferBindings(IDirect3DSurface9* surface) {
  if (surface == nullptr) return;
  D3D9StateCache& s = D3D9State;
  for (int slot = D3D9_RENDER_TARGET_NUM - 1; slot >= 0; --slot) {
    if (s.renderTargetSurface[slot] != surface) continue;
    if (!HasDevice()) {
      s.renderTargetSurface[slot] = nullptr;
      continue;
    }
    FlushDrawBatch();
    if (slot == 0) {
      SetCachedRenderTargetD3D9(RealDrawSurfaceD3D9(), 0);
      SelectDepthSurfaceD3D9();
      ForceDrawAreaViewport();
    } else {
      SetCachedRenderTargetD3D9(nullptr, slot);
    }
  }
}

void ReleaseSet(IDirect3DTexture9*& image, IDirect3DSurface9*& surface, IDirect3DTexture9*& texture) {
  ForgetBufferBindings(surface);
  ReleaseAndClear(image);
  ReleaseAndClear(surface);
  ReleaseAndClear(texture);
}

void ReleaseOldSet() {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  ReleaseSet(m.OldImageTexture, m.OldBufferSurface, m.OldBufferTexture);
}

void ForgetRecordedSurfaces() {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  m.SavedBufferSurface = nullptr;
  m.TargetSurface = nullptr;
}

// A failed stage 1: logged, and a set put aside for a growth goes too.
int FailStage1(const char16_t* message) {
  if (message != nullptr) AddLogTextUTF16(message);
  ReleaseOldSet();
  return -1;
}

// The image's texel layout: 4 bytes with the mask byte in byte 3, 2 bytes
// with it in byte 1; 0 bytes for a format that carries no mask here.
struct ImageLayout {
  int texelBytes;
  int maskByte;
};

ImageLayout LayoutOf(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return ImageLayout{4, 3};
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return ImageLayout{2, 1};
    default: return ImageLayout{0, 0};
  }
}

D3DFORMAT ImageFormat() { return TextureFormatTableD3D9.Formats[MASK_ALPHA_FORMAT_CLASS]; }

// The mask map's bytes of `rect` (inside the map and the image) into the
// image. -1 when the image cannot be locked.
int CopyMapIntoImage(const BaseImageRect& rect) {
  IDirect3DTexture9* image = MaskTexturesD3D9.ImageTexture;
  const ImageLayout layout = LayoutOf(ImageFormat());
  const RECT area = RectOf(rect);
  D3DLOCKED_RECT locked{};
  if (Direct3DTexture9LockRectASync(image, 0, &locked, &area, 0, 0) != D3D_OK || locked.pBits == nullptr) return -1;
  if (layout.texelBytes != 0) {
    CopyMaskBytesToTexelsHw(rect, static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, layout.texelBytes,
                            layout.maskByte);
  }
  Direct3DTexture9UnlockRectASync(image, 0, 0);
  return 0;
}

// The whole mask map into the image, whatever the draw area.
void CopyWholeMapIntoImage() {
  const MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  if (m.ImageTexture == nullptr) return;
  const BaseImageRect whole = ClipToMaskMapHw(BaseImageRect{0, 0, m.Width, m.Height}, m.Width, m.Height);
  if (!IsEmpty(whole)) CopyMapIntoImage(whole);
}

int CreateImage(D3DFORMAT format) {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  if (Direct3DDevice9CreateTexture(static_cast<UINT>(m.Width), static_cast<UINT>(m.Height), 1, D3DUSAGE_DYNAMIC,
                                   format, D3DPOOL_DEFAULT, &m.ImageTexture, nullptr) != D3D_OK ||
      m.ImageTexture == nullptr) {
    m.ImageTexture = nullptr;
    return FailStage1(u"マスク用イメージテクスチャの作成に失敗しました");
  }
  // Every byte 0, the parts the map does not cover too; a lock that fails
  // leaves the texture as it came.
  const ColorFormat* layout = GetD3DFormatColorFormatD3D9(format);
  D3DLOCKED_RECT locked{};
  if (layout != nullptr && Direct3DTexture9LockRectASync(m.ImageTexture, 0, &locked, nullptr, 0, 0) == D3D_OK) {
    FillMaskRowsHw(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, m.Width * layout->bytesPerPixel, m.Height,
                   0);
    Direct3DTexture9UnlockRectASync(m.ImageTexture, 0, 0);
  }
  // A map that already holds bytes (an image made again after a failure)
  // decides at once.
  CopyWholeMapIntoImage();
  return 0;
}

int CreateBuffer() {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  if (m.BufferTexture == nullptr) {
    // The buffer takes what the screen holds, so that the copies in and
    // out are plain.
    D3DFORMAT format = D3D9Start.BackBufferFormat;
    if (format == D3DFMT_UNKNOWN) format = TextureFormatTableD3D9.Formats[MASK_COLOR_FORMAT_CLASS];
    if (Direct3DDevice9CreateTexture(static_cast<UINT>(m.Width), static_cast<UINT>(m.Height), 1,
                                     D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m.BufferTexture,
                                     nullptr) != D3D_OK ||
        m.BufferTexture == nullptr) {
      m.BufferTexture = nullptr;
      return FailStage1(u"マスク用スクリーンテクスチャの作成に失敗しました");
    }
  }
  if (m.BufferSurface == nullptr) {
    if (Direct3DTexture9GetSurfaceLevel(m.BufferTexture, 0, &m.BufferSurface) != D3D_OK ||
        m.BufferSurface == nullptr) {
      // No buffer without its surface: the next stage 1 makes both again.
      m.BufferSurface = nullptr;
      ReleaseAndClear(m.BufferTexture);
      return FailStage1(u"マスク用スクリーンテクスチャの作成に失敗しました");
    }
  }
  return 0;
}

// What the copy back reads the mask from: the image, or a mask graph's
// texture with its size and the pixel shader of its channel (null: the
// stages alone).
struct MaskSourceD3D9 {
  IDirect3DBaseTexture9* texture;
  int width, height;
  bool graph;
  IDirect3DPixelShader9* shader;
};

MaskSourceD3D9 ChooseMaskSource() {
  MaskScreen& screen = MaskScreenData;
  const MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  if (screen.maskGraph != 0) {
    const GraphRecord* graph = LookupGraphRecord(screen.maskGraph, 0);
    const int channel = screen.maskGraphChannel;
    if (graph == nullptr) {
      // The graph went away under the mask: forget it for good.
      screen.maskGraph = 0;
    } else if (channel >= 0 && channel < MaskChannelCountD3D9 && graph->source != nullptr &&
               graph->source->format.cubeMap == 0) {
      GraphTextureRecordD3D9* tile = GraphTileRecordD3D9(graph, 0);
      int width = 0, height = 0;
      if (tile != nullptr) SurfaceSize(tile->Surfaces[0], &width, &height);
      if (tile != nullptr && tile->Texture != nullptr && width > 0 && height > 0) {
        // The front end counts red, green, blue, alpha; the shaders are kept
        // alpha first. The alpha channel needs no shader.
        const int index = (channel + 1) % MaskChannelCountD3D9;
        IDirect3DPixelShader9* shader = nullptr;
        if (index != 0 && GraphicsSystem.shadersReady != 0) {
          shader = screen.reverseFlag != 0 ? BaseShadersD3D9.MaskWithGraphReverse[index]
                                           : BaseShadersD3D9.MaskWithGraph[index];
        }
        return MaskSourceD3D9{tile->Texture, width, height, true, shader};
      }
    }
  }
  return MaskSourceD3D9{m.ImageTexture, m.Width, m.Height, false, nullptr};
}

// The stage states and render states of the copy back.
D3D9BlendDescription CopyBackDescription(const MaskSourceD3D9& source, bool reverse) {
  D3D9BlendDescription d;
  std::memset(&d, 0xFF, sizeof d);  // every field -1: left as it is
  const auto op = [](DWORD value) { return static_cast<std::int16_t>(value); };
  d.stageCount = 3;
  d.stages[0] = D3D9StageRecord{MaskTexturesD3D9.BufferTexture, 0, 0,
                                op(D3DTA_CURRENT), -1, op(D3DTOP_SELECTARG1),
                                op(D3DTA_TEXTURE), -1, op(D3DTOP_SELECTARG1)};
  d.stages[1] = D3D9StageRecord{source.texture, 1, 0, -1, -1, -1, op(D3DTA_CURRENT), -1, op(D3DTOP_SELECTARG1)};
  d.stages[2] = D3D9StageRecord{nullptr, -1, 0, -1, -1, op(D3DTOP_DISABLE), -1, -1, op(D3DTOP_DISABLE)};
  d.alphaFunc = reverse ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL;
  if (!source.graph) {
    // The buffer's pixel where the mask byte is 0 (reversed: not 0), the
    // target's elsewhere.
    d.stages[1].alphaArg1 = op(D3DTA_TEXTURE);
    d.stages[1].alphaOp = op(D3DTOP_SELECTARG1);
    d.alphaTestEnable = 1;
    d.alphaRef = 0;
    d.alphaBlendEnable = 0;
    return d;
  }
  // The buffer over the target, weighted by one minus the channel (the
  // factor is white) or, reversed, by the channel.
  if (reverse) {
    d.stages[1].alphaArg1 = op(D3DTA_TEXTURE);
    d.stages[1].alphaOp = op(D3DTOP_SELECTARG1);
  } else {
    d.stages[1].alphaArg1 = op(D3DTA_TFACTOR);
    d.stages[1].alphaArg2 = op(D3DTA_TEXTURE);
    d.stages[1].alphaOp = op(D3DTOP_SUBTRACT);
  }
  d.alphaTestEnable = 0;
  d.alphaBlendEnable = 1;
  d.srcBlend = D3DBLEND_SRCALPHA;
  d.destBlend = D3DBLEND_INVSRCALPHA;
  d.blendOp = D3DBLENDOP_ADD;
  return d;
}

}  // namespace

// ---- creation and release ------------------------------------------------------

int CreateMaskScreenStage1D3D9(int width, int height) {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  const D3DFORMAT* formats = TextureFormatTableD3D9.Formats;
  if (CheckMaskFormatsHw(formats[MASK_COLOR_FORMAT_CLASS] != D3DFMT_UNKNOWN,
                         formats[MASK_ALPHA_FORMAT_CLASS] != D3DFMT_UNKNOWN) < 0) {
    return FailStage1(nullptr);
  }
  if (width <= 0 || height <= 0 || !HasDevice()) return FailStage1(nullptr);
  const int newWidth = NextPowerOfTwoD3D9(width);
  const int newHeight = NextPowerOfTwoD3D9(height);
  // Textures of another size that survived a failed growth go: both must
  // be of the stored size.
  if ((m.ImageTexture != nullptr || m.BufferTexture != nullptr) && (newWidth != m.Width || newHeight != m.Height)) {
    ReleaseSet(m.ImageTexture, m.BufferSurface, m.BufferTexture);
  }
  m.Width = newWidth;
  m.Height = newHeight;
  if (m.ImageTexture == nullptr && CreateImage(formats[MASK_ALPHA_FORMAT_CLASS]) < 0) return -1;
  return CreateBuffer();
}

int CreateMaskScreenStage2D3D9(int oldWidth, int oldHeight) {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  CopyWholeMapIntoImage();
  ReleaseAndClear(m.OldImageTexture);
  if (!BufferExists()) {
    ReleaseOldSet();
    return -1;
  }
  if (m.OldBufferSurface != nullptr && HasDevice()) {
    const BaseImageRect corner =
        ClipToSurfaces(BaseImageRect{0, 0, oldWidth, oldHeight}, m.OldBufferSurface, m.BufferSurface);
    if (!IsEmpty(corner)) {
      FlushDrawBatch();
      EndSceneD3D9();
      const RECT area = RectOf(corner);
      Direct3DDevice9StretchRect(m.OldBufferSurface, &area, m.BufferSurface, &area, D3DTEXF_NONE);
    }
    for (int slot = 0; slot < D3D9_RENDER_TARGET_NUM; ++slot) {
      if (D3D9State.renderTargetSurface[slot] != m.OldBufferSurface) continue;
      SetCachedRenderTargetD3D9(m.BufferSurface, slot);
      if (slot == 0) ForceDrawAreaViewport();
    }
  }
  ReleaseOldSet();
  return 0;
}

int SetAsideMaskScreenSurfacesD3D9() {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  ReleaseOldSet();
  m.OldImageTexture = m.ImageTexture;
  m.OldBufferTexture = m.BufferTexture;
  m.OldBufferSurface = m.BufferSurface;
  m.ImageTexture = nullptr;
  m.BufferTexture = nullptr;
  m.BufferSurface = nullptr;
  return 0;
}

int ReleaseMaskScreenD3D9() {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  ForgetRecordedSurfaces();
  ReleaseSet(m.ImageTexture, m.BufferSurface, m.BufferTexture);
  ReleaseOldSet();
  m.Width = 0;
  m.Height = 0;
  return 0;
}

// ---- the masked draw -------------------------------------------------------------

int RedirectDrawToMaskBufferD3D9(const BaseImageRect* rect) {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  ForgetRecordedSurfaces();
  if (!MaskInUse() || !BufferExists() || rect == nullptr) return 0;
  if (!HasDevice()) return -1;
  IDirect3DSurface9* target = RealDrawSurfaceD3D9();
  if (target == nullptr || target == m.BufferSurface) return 0;
  m.SavedBufferSurface = m.BufferSurface;
  m.TargetSurface = target;
  const BaseImageRect area = ClipToSurfaces(*rect, target, m.BufferSurface);
  if (IsEmpty(area)) return 0;
  FlushDrawBatch();
  EndSceneD3D9();
  const RECT copy = RectOf(area);
  return Direct3DDevice9StretchRect(target, &copy, m.BufferSurface, &copy, D3DTEXF_NONE) == D3D_OK ? 0 : -1;
}

int ApplyMaskScreenD3D9(const BaseImageRect* rect) {
  MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  IDirect3DSurface9* target = m.TargetSurface;
  ForgetRecordedSurfaces();
  if (!MaskInUse() || !BufferExists() || rect == nullptr || target == nullptr) return 0;
  if (!HasDevice()) return -1;
  const bool reverse = MaskScreenData.reverseFlag != 0;
  const MaskSourceD3D9 source = ChooseMaskSource();
  if (source.texture == nullptr) return -1;
  const BaseImageRect area = ClipToSurfaces(*rect, m.BufferSurface, target);
  if (IsEmpty(area)) return 0;

  FlushDrawBatch();
  D3D9StateCache& s = D3D9State;
  SetCachedRenderTargetD3D9(target, 0);
  const int savedZEnable = s.zEnable;
  SetCachedZEnableD3D9(0);
  ResetCachedVertexShaderD3D9(0);
  ResetCachedPixelShaderD3D9(0);
  SetCachedVertexBufferD3D9(nullptr, 0);
  SetCachedIndexBufferD3D9(nullptr);
  ForceDrawAreaViewport();
  // The subtraction reads the factor's alpha: white makes it one minus the
  // channel, whatever the last draw left there.
  if (source.graph) SetCachedTextureFactorD3D9(0xFFFFFFFFu);
  const D3D9BlendDescription description = CopyBackDescription(source, reverse);
  SetCustomBlendStagesD3D9(&description, 0, 0, 0);
  if (source.shader != nullptr) SetCachedPixelShaderD3D9(source.shader, 1);
  SetCachedFvfD3D9(kQuadFvf);

  const float left = static_cast<float>(area.left);
  const float top = static_cast<float>(area.top);
  const float right = static_cast<float>(area.right);
  const float bottom = static_cast<float>(area.bottom);
  const float bw = static_cast<float>(m.Width);
  const float bh = static_cast<float>(m.Height);
  const float mw = static_cast<float>(source.width);
  const float mh = static_cast<float>(source.height);
  const D3DCOLOR white = D3DCOLOR_ARGB(255, 255, 255, 255);
  // Corners half a pixel up and left, so that each pixel's centre reads its
  // own texel's centre.
  const auto corner = [&](float x, float y) {
    return QuadVertex{x - 0.5f, y - 0.5f, 0.0f, 1.0f, white, 0, x / bw, y / bh, x / mw, y / mh};
  };
  const QuadVertex quad[4] = {corner(left, top), corner(right, top), corner(left, bottom), corner(right, bottom)};
  // Opened last: a change of viewport or scissor ends the open scene.
  BeginSceneD3D9();
  const HRESULT drawn = Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  ++GraphicsSystem.drawCallCount;

  EndSceneD3D9();
  SetCachedZEnableD3D9(savedZEnable);
  SetCachedRenderTargetD3D9(m.BufferSurface, 0);
  ForceDrawAreaViewport();
  return drawn == D3D_OK ? 0 : -1;
}

// ---- uploads and binding -----------------------------------------------------------

int UploadWholeMaskImageD3D9(int fill) {
  const MaskScreen& screen = MaskScreenData;
  const MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  if (m.ImageTexture == nullptr || screen.maskMap == nullptr) return -1;
  const ImageLayout layout = LayoutOf(ImageFormat());
  if (layout.texelBytes == 0) return 0;
  D3DLOCKED_RECT locked{};
  if (Direct3DTexture9LockRectASync(m.ImageTexture, 0, &locked, nullptr, 0, 0) != D3D_OK) return 0;
  const int rows = std::min(screen.mapHeight, m.Height);
  const int texels = std::min(screen.mapWidth, m.Width);
  FillMaskRowsHw(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, texels * layout.texelBytes, rows,
                 fill != 0 ? 0xFF : 0x00);
  Direct3DTexture9UnlockRectASync(m.ImageTexture, 0, 0);
  return 0;
}

int UploadMaskImageRectD3D9(const BaseImageRect* rect) {
  const MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  if (m.ImageTexture == nullptr || MaskScreenData.maskMap == nullptr || rect == nullptr) return -1;
  BaseImageRect area = *rect;
  const DrawArea& drawArea = DrawSettings.drawArea;
  ClipRectToArea(&area, BaseImageRect{drawArea.left, drawArea.top, drawArea.right, drawArea.bottom});
  area = ClipToMaskMapHw(area, m.Width, m.Height);
  if (IsEmpty(area)) return 0;
  return CopyMapIntoImage(area);
}

int BindDrawTargetForMaskD3D9() {
  if (!HasDevice()) return -1;
  FlushDrawBatch();
  const MaskTexturesD3D9Info& m = MaskTexturesD3D9;
  SetCachedRenderTargetD3D9(MaskInUse() && BufferExists() ? m.BufferSurface : RealDrawSurfaceD3D9(), 0);
  SelectDepthSurfaceD3D9();
  ForceDrawAreaViewport();
  return 0;
}

int InstallDirect3D9Mask() {
  MaskBackEndHooks& h = Direct3D9MaskBackEnd;
  h.createMaskScreenStage1 = CreateMaskScreenStage1D3D9;
  h.createMaskScreenStage2 = CreateMaskScreenStage2D3D9;
  h.setAsideMaskScreenSurfaces = SetAsideMaskScreenSurfacesD3D9;
  h.releaseMaskScreen = ReleaseMaskScreenD3D9;
  h.fillMaskScreen = UploadWholeMaskImageD3D9;
  h.uploadMaskImageRect = UploadMaskImageRectD3D9;
  h.bindDrawTargetForMask = BindDrawTargetForMaskD3D9;
  h.redirectDrawToMaskBuffer = RedirectDrawToMaskBufferD3D9;
  h.applyMaskScreen = ApplyMaskScreenD3D9;
  return 0;
}

}  // namespace MdLib
