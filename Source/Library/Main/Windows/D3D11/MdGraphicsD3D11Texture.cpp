/*
 * Creates and releases the Direct3D 11 objects behind each texture tile of a graph (the texture,
 * an optional multisample texture, render-target and shader views, and an own depth buffer), and
 * also the screen's depth buffer. It uploads images into tiles with or without mip levels and maps
 * one texture subresource for CPU reads. Uploads convert pixels into staging memory: on the main
 * thread this is the shared upload buffer, which only grows; for a loading worker it is private
 * memory. The staging memory then goes to the texture through UpdateSubresource. Every shader view
 * is freed through ReleaseShaderViewD3D11, so the state cache and the recorded draw textures
 * forget it first. InstallDirect3D11Textures puts the create, release, mismatch and upload entries
 * into the back end's hook table.
 */
#include "D3D11/MdGraphicsD3D11Texture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdBaseImageDraw.h"
#include "MdGraphRestore.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsHwTexture.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

// The screen's one depth buffer. CreateDepthBufferD3D11 fills it and ReleaseDepthBufferD3D11
// empties it; its size follows the screen and its samples follow the main swap chain.
ScreenDepthBufferD3D11 ScreenDepthBuffer{};
// The main thread's staging memory for uploads. Graphics_D3D11_Texture_SetupCommonBuffer only ever
// grows it, and ReleaseTextureUploadBufferD3D11 frees it.
TextureUploadBufferD3D11 TextureUploadBuffer{};

namespace {

// The log line written when an image cannot go into a block texture as it is. The whole-texture
// block path writes it once per face.
constexpr char16_t kBlockRefusal[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// Both the device and its context must exist. Callers use this to return early, or in
// ReleaseShaderViewD3D11 to touch only the cache record.
bool HasDeviceD3D11() { return D3D11Interfaces.Device != nullptr && D3D11Interfaces.Context != nullptr; }

// Kinds whose blocks go to the texture as they are.
bool IsSendableBlockKind(int kind) { return kind == 1 || kind == 3 || kind == 5 || kind == 6 || kind == 7; }
// Kinds 2 and 4 count as block kinds but are not sendable, so the upload paths refuse them and
// CheckCompressedFormatMismatchD3D11 reports them as a mismatch.
bool IsBlockKind(int kind) { return kind >= 1 && kind <= 7; }

// A class outside the table gives DXGI_FORMAT_UNKNOWN. CreateGraphTexturesD3D11 logs that case and
// fails, and the mismatch check treats it as matching no block format.
DXGI_FORMAT FormatOfClass(int formatClass) {
  if (formatClass < 0 || formatClass >= TEXTURE_FORMAT_CLASS_NUM) return DXGI_FORMAT_UNKNOWN;
  return TextureFormatTableD3D11.Formats[formatClass];
}

// Selects the row of the depth-format table. Any value outside 0..2 (for example -1 or 3) falls
// back to row 0.
int DepthIndexOf(int depthBits) { return depthBits < 0 || depthBits > 2 ? 0 : depthBits; }

// The main window's back buffer samples; 1 without a swap chain.
DXGI_SAMPLE_DESC ScreenSamplesD3D11() {
  // Slot 0 of the output windows is read as the main window. Its sample count is what a shared
  // screen depth buffer must match.
  const OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];
  if (main.InUse && main.SwapChain != nullptr && main.SwapChainDesc.SampleDesc.Count >= 1) {
    return main.SwapChainDesc.SampleDesc;
  }
  return DXGI_SAMPLE_DESC{1, 0};
}

// Takes the pointer by reference and nulls it, so a second release of the same holder does
// nothing.
void ReleaseTexture(ID3D11Texture2D*& texture) {
  if (texture != nullptr) D3D11Texture2DRelease(texture);
  texture = nullptr;
}

// The count must equal the number of views the array was allocated with (levels x faces); the
// array block is freed as well.
void ReleaseTargetViews(GraphTextureD3D11& t, int count) {
  if (t.TargetViews == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (t.TargetViews[i] != nullptr) D3D11RenderTargetViewRelease(t.TargetViews[i]);
    t.TargetViews[i] = nullptr;
  }
  FreeMemoryBlock(t.TargetViews);
  t.TargetViews = nullptr;
}

// Depth views are one per mip level, never one per face. The count is therefore the level count
// alone.
void ReleaseDepthViews(GraphTextureD3D11& t, int count) {
  if (t.DepthViews == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (t.DepthViews[i] != nullptr) D3D11DepthStencilViewRelease(t.DepthViews[i]);
    t.DepthViews[i] = nullptr;
  }
  FreeMemoryBlock(t.DepthViews);
  t.DepthViews = nullptr;
}

// A mip count below 1 is taken as 1 level. The face, view and subresource arithmetic all rely on
// this.
int MipLevelsOf(const GraphSourceBlock* block) { return block->mipCount < 1 ? 1 : block->mipCount; }
int FacesOf(const GraphSourceBlock* block) { return block->format.cubeMap ? 6 : 1; }

// The own depth buffer of a drawable tile: made when the graph asks for one
// or when its samples differ in kind from the screen's, which a shared
// depth buffer could not serve.
int CreateTileDepth(GraphSourceBlock* block, GraphTextureD3D11& t, const D3D11_TEXTURE2D_DESC& tileDesc,
                    int async) {
  // Example: a 4-sample screen with a 1-sample tile needs an own depth buffer, and so does a
  // 1-sample screen with a 4-sample tile. A 4-sample screen with a 2-sample tile does not, because
  // both are multisampled.
  const int levels = MipLevelsOf(block);
  const UINT screenSamples = ScreenSamplesD3D11().Count;
  const UINT samples = tileDesc.SampleDesc.Count;
  const bool needed = block->depthBuffer != 0 || (screenSamples == 1 && samples > 1) ||
                      (screenSamples > 1 && samples == 1);
  // The old depth objects always go first, so each call rebuilds them from nothing. The shader
  // view goes through ReleaseShaderViewD3D11 so that any pixel-shader slot still bound to it is
  // emptied.
  if (t.DepthShaderView != nullptr) {
    ReleaseShaderViewD3D11(t.DepthShaderView);
    t.DepthShaderView = nullptr;
  }
  ReleaseDepthViews(t, levels);
  ReleaseTexture(t.DepthTexture);
  if (!needed) return 0;

  const int index = DepthIndexOf(block->depthBits);
  const DXGI_FORMAT* formats = TextureFormatTableD3D11.DepthFormats[index];
  D3D11_TEXTURE2D_DESC desc = tileDesc;
  // tileDesc may describe a cube (six slices, cube flag). The depth texture is always a single
  // plain slice.
  desc.ArraySize = 1;
  desc.MiscFlags = 0;
  desc.Format = formats[0];
  // formats[0] is the texture format, formats[1] the shader-view format and formats[2] the
  // depth-view format. A D16 texture is made as a depth buffer only, so it never gets a shader
  // view.
  desc.BindFlags = formats[0] == DXGI_FORMAT_D16_UNORM ? D3D11_BIND_DEPTH_STENCIL
                                                        : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
  // If the device refuses a depth texture that shaders may also sample, a write-only one is tried
  // next. Its later shader view will fail, which CreateTileObjects tolerates.
  if (D3D11DeviceCreateTexture2DASync(&desc, nullptr, &t.DepthTexture, async) != S_OK) {
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11DeviceCreateTexture2DASync(&desc, nullptr, &t.DepthTexture, async) != S_OK) {
      t.DepthTexture = nullptr;
      AddLogTextUTF16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  t.DepthViews = static_cast<ID3D11DepthStencilView**>(
      AllocMemoryBlockZeroed(sizeof(ID3D11DepthStencilView*) * static_cast<std::size_t>(levels), __FILE__, __LINE__));
  if (t.DepthViews == nullptr) {
    AddLogTextUTF16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  for (int level = 0; level < levels; ++level) {
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = formats[2];
    // A multisampled depth view has no mip slice. Single-sample views each pick their own level.
    if (samples > 1) {
      view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    } else {
      view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
      view.Texture2D.MipSlice = static_cast<UINT>(level);
    }
    // On failure the views made so far stay in the array, and the next call or
    // ReleaseGraphTexturesD3D11 releases them.
    if (D3D11DeviceCreateDepthStencilViewASync(t.DepthTexture, &view, &t.DepthViews[level], async) != S_OK) {
      t.DepthViews[level] = nullptr;
      AddLogTextUTF16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

int CreateTileObjects(GraphSourceBlock* block, GraphTextureTile& tile, DXGI_FORMAT format, UINT samples,
                      UINT quality, int async) {
  // Each object is made only while its holder is null. A repeated call after a partial failure
  // therefore fills in only what is missing.
  GraphTextureD3D11& t = *GraphTextureOfTileD3D11(&tile);
  const bool cube = block->format.cubeMap != 0;
  const bool drawable = block->format.drawable != 0;
  const int levels = MipLevelsOf(block);
  const int faces = FacesOf(block);

  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(tile.textureWidth);
  desc.Height = static_cast<UINT>(tile.textureHeight);
  desc.MipLevels = static_cast<UINT>(levels);
  desc.ArraySize = cube ? 6 : 1;
  desc.Format = format;
  // The main texture is always single-sample and is the one sampled. Multisampling lives in a
  // separate MsaaTexture.
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (drawable ? D3D11_BIND_RENDER_TARGET : 0);
  desc.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;

  // Only made when samples > 1. CreateGraphTexturesD3D11 keeps samples at 1 for cube maps, so a
  // cube never takes the multisample view branches.
  if (t.MsaaTexture == nullptr && samples > 1) {
    D3D11_TEXTURE2D_DESC ms = desc;
    ms.SampleDesc = DXGI_SAMPLE_DESC{samples, quality};
    if (D3D11DeviceCreateTexture2DASync(&ms, nullptr, &t.MsaaTexture, async) != S_OK) {
      t.MsaaTexture = nullptr;
      AddLogTextUTF16(u"マルチサンプルテクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  if (t.Texture == nullptr) {
    if (D3D11DeviceCreateTexture2DASync(&desc, nullptr, &t.Texture, async) != S_OK) {
      t.Texture = nullptr;
      AddLogTextUTF16(u"テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  // Views are indexed face * levels + level. For example, a cube with 3 levels has 18 views, and
  // face 2, level 1 sits at index 7.
  const int viewCount = levels * faces;
  if (drawable) {
    if (t.TargetViews == nullptr) {
      t.TargetViews = static_cast<ID3D11RenderTargetView**>(AllocMemoryBlockZeroed(
          sizeof(ID3D11RenderTargetView*) * static_cast<std::size_t>(viewCount), __FILE__, __LINE__));
      if (t.TargetViews == nullptr) {
        AddLogTextUTF16(
            u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
        return -1;
      }
    }
    // Drawing goes into the multisample texture when there is one. The shader view below still
    // reads the single-sample Texture.
    ID3D11Texture2D* target = t.MsaaTexture != nullptr ? t.MsaaTexture : t.Texture;
    for (int face = 0; face < faces; ++face) {
      for (int level = 0; level < levels; ++level) {
        ID3D11RenderTargetView*& view = t.TargetViews[face * levels + level];
        if (view != nullptr) continue;
        D3D11_RENDER_TARGET_VIEW_DESC v{};
        v.Format = format;
        if (cube) {
          v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
          v.Texture2DArray.MipSlice = static_cast<UINT>(level);
          v.Texture2DArray.FirstArraySlice = static_cast<UINT>(face);
          v.Texture2DArray.ArraySize = 1;
        } else if (samples > 1) {
          v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
        } else {
          v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
          v.Texture2D.MipSlice = static_cast<UINT>(level);
        }
        if (D3D11DeviceCreateRenderTargetViewASync(target, &v, &view, async) != S_OK) {
          view = nullptr;
          LogFormatted(
              u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
              static_cast<int>(format), tile.textureWidth, tile.textureHeight);
          return -1;
        }
      }
    }
    // The depth description carries the tile's real samples, so CreateTileDepth can compare them
    // with the screen's.
    D3D11_TEXTURE2D_DESC depthDesc = desc;
    depthDesc.SampleDesc = DXGI_SAMPLE_DESC{samples, quality};
    if (CreateTileDepth(block, t, depthDesc, async) != 0) return -1;
  }
  if (t.ShaderView == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = format;
    if (cube) {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      v.TextureCube.MostDetailedMip = 0;
      v.TextureCube.MipLevels = static_cast<UINT>(levels);
    } else {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      v.Texture2D.MostDetailedMip = 0;
      v.Texture2D.MipLevels = static_cast<UINT>(levels);
    }
    if (D3D11DeviceCreateShaderResourceViewASync(t.Texture, &v, &t.ShaderView, async) != S_OK) {
      t.ShaderView = nullptr;
      LogFormatted(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        static_cast<int>(format), tile.textureWidth, tile.textureHeight);
      return -1;
    }
  }
  // Only a depth texture whose format is not D16 gets a shader view; the format table decides
  // which is which.
  if (t.DepthTexture != nullptr && t.DepthShaderView == nullptr) {
    const DXGI_FORMAT* formats = TextureFormatTableD3D11.DepthFormats[DepthIndexOf(block->depthBits)];
    if (formats[0] != DXGI_FORMAT_D16_UNORM) {
      D3D11_SHADER_RESOURCE_VIEW_DESC v{};
      v.Format = formats[1];
      // A multisampled depth texture is viewed as one: a plain 2-D view of
      // it would always be refused and leave the depth unreadable.
      D3D11_TEXTURE2D_DESC depthDesc{};
      D3D11Texture2DGetDesc(t.DepthTexture, &depthDesc);
      if (depthDesc.SampleDesc.Count > 1) {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
      } else {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        v.Texture2D.MostDetailedMip = 0;
        v.Texture2D.MipLevels = static_cast<UINT>(levels);
      }
      // A depth texture nobody samples still serves as a depth buffer.
      if (D3D11DeviceCreateShaderResourceViewASync(t.DepthTexture, &v, &t.DepthShaderView, async) != S_OK) {
        t.DepthShaderView = nullptr;
      }
    }
  }
  // Runs on every call for a drawable tile, including one that only filled in missing objects.
  // Calling again therefore erases the tile to transparent black and its depth to 1.0.
  if (drawable) {
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < viewCount; ++i) {
      if (t.TargetViews[i] != nullptr) D3D11DeviceContextClearRenderTargetViewASync(t.TargetViews[i], clear, async);
    }
    if (t.DepthViews != nullptr) {
      for (int level = 0; level < levels; ++level) {
        if (t.DepthViews[level] != nullptr) {
          D3D11DeviceContextClearDepthStencilViewASync(t.DepthViews[level], D3D11_CLEAR_DEPTH, 1.0f, 0, async);
        }
      }
    }
  }
  return 0;
}

}  // namespace

// ---- graph textures ---------------------------------------------------------

int CreateGraphTexturesD3D11(GraphSourceBlock* block, int async) {
  // No device gives -1. A null block or one without a texture gives 0 and creates nothing.
  if (!HasDeviceD3D11()) return -1;
  if (block == nullptr || block->format.isTexture == 0) return 0;
  const DXGI_FORMAT format = FormatOfClass(block->formatCode);
  if (format == DXGI_FORMAT_UNKNOWN) {
    AddLogTextUTF16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  int samples = 1, quality = 0;
  // Multisampling needs feature level 10_0 or above and a non-cube graph. Otherwise samples stay
  // at 1.
  if (block->format.msCount != 0 && block->format.cubeMap == 0 &&
      D3D11Start.FeatureLevel >= D3D_FEATURE_LEVEL_10_0) {
    samples = block->format.msCount;
    quality = block->format.msQuality;
    // When the requested samples cannot be fitted to the format, the graph falls back to
    // single-sample instead of failing.
    if (FitMultiSampleSettingsD3D11ASync(format, &samples, &quality, 0, async) != 0) {
      samples = 1;
      quality = 0;
    }
  }
  // Stops at the first tile that fails. Earlier tiles keep their objects until
  // ReleaseGraphTexturesD3D11.
  for (int i = 0; i < block->tileCount; ++i) {
    if (CreateTileObjects(block, block->tiles[i], format, static_cast<UINT>(samples), static_cast<UINT>(quality),
                          async) != 0) {
      return -1;
    }
  }
  return 0;
}

int ReleaseGraphTexturesD3D11(GraphSourceBlock* block) {
  // The counts are recomputed from the block. They match the created arrays only while the block's
  // mip count and cube flag are unchanged since creation.
  if (block == nullptr || block->format.isTexture == 0 || block->tiles == nullptr) return 0;
  const int levels = MipLevelsOf(block);
  const int viewCount = levels * FacesOf(block);
  for (int i = 0; i < block->tileCount; ++i) {
    GraphTextureD3D11* t = GraphTextureOfTileD3D11(&block->tiles[i]);
    if (t == nullptr) continue;
    // Views go before the textures they view. Shader views go through ReleaseShaderViewD3D11 so
    // the cache drops them.
    ReleaseTargetViews(*t, viewCount);
    if (t->ShaderView != nullptr) ReleaseShaderViewD3D11(t->ShaderView);
    t->ShaderView = nullptr;
    ReleaseTexture(t->MsaaTexture);
    ReleaseTexture(t->Texture);
    ReleaseDepthViews(*t, levels);
    if (t->DepthShaderView != nullptr) ReleaseShaderViewD3D11(t->DepthShaderView);
    t->DepthShaderView = nullptr;
    ReleaseTexture(t->DepthTexture);
  }
  return 0;
}

int ReleaseShaderViewD3D11(ID3D11ShaderResourceView* view) {
  if (view == nullptr) return 0;
  bool flushed = false;
  bool wasBound = false;
  // Every pixel-shader slot that holds the view is emptied. Queued draws are flushed once, before
  // the first unbinding, because they still sample this view.
  for (int slot = 0; slot < D3D11_PS_RESOURCE_SLOT_NUM; ++slot) {
    if (D3D11State.psShaderResources[slot] != view) continue;
    wasBound = true;
    if (!flushed) {
      FlushPendingDraws();
      flushed = true;
    }
    ID3D11ShaderResourceView* none = nullptr;
    // Without a device only the cache's record is cleared; no device call is made.
    if (HasDeviceD3D11()) {
      SetCachedPSShaderResourcesD3D11(slot, 1, &none);
    } else {
      D3D11State.psShaderResources[slot] = nullptr;
    }
  }
  // The recorded draw and blend textures must not outlive the view: a graph
  // made later at the same addresses would compare equal to them, never be
  // bound, and draw from the slot emptied above.
  D3D11DrawSettingsInfo& d = D3D11DrawSettings;
  // A view found bound in a slot counts as the current draw texture, even when the recorded draw
  // view is another one.
  const bool drawTextureGoes = wasBound || d.drawTextureView == view;
  const bool blendTextureGoes = d.blendTextureView == view;
  if (HasDeviceD3D11() && (drawTextureGoes || blendTextureGoes)) {
    // Flushes again only when a draw or blend texture is recorded, so queued draws that use them
    // go out before they are forgotten.
    if (d.drawTexture != nullptr || d.blendTexture != nullptr) FlushPendingDraws();
    if (drawTextureGoes) {
      d.drawTexture = nullptr;
      d.drawTextureView = nullptr;
    }
    if (blendTextureGoes) {
      // Without its blend texture the draw takes another shader set.
      d.blendTexture = nullptr;
      d.blendTextureView = nullptr;
      d.drawBlendSettingsChanged = 1;
    }
    d.drawTextureChanged = 1;
    D3D11State.stateDirty = 1;
  }
  // The view's reference is released in every case, after all the cached pointers to it are
  // cleared.
  D3D11ShaderResourceViewRelease(view);
  return 0;
}

// ---- the screen's depth buffer ------------------------------------------------

int ReleaseDepthBufferD3D11() {
  ScreenDepthBufferD3D11& d = ScreenDepthBuffer;
  // Only when the cache records this buffer as bound is that record cleared. Another depth buffer
  // in the cache is left alone.
  if (D3D11State.depthView == d.View && d.View != nullptr) {
    D3D11State.depthView = nullptr;
    D3D11State.depthTexture = nullptr;
    D3D11State.depthDesc = D3D11_TEXTURE2D_DESC{};
  }
  if (d.View != nullptr) D3D11DepthStencilViewRelease(d.View);
  d.View = nullptr;
  ReleaseTexture(d.Texture);
  return 0;
}

int CreateDepthBufferD3D11() {
  if (!HasDeviceD3D11()) return -1;
  // Any previous buffer is released first, so a call after a size change replaces it.
  ReleaseDepthBufferD3D11();
  AddLogTextUTF16(u"深度バッファを作成します.... ");
  ScreenDepthBufferD3D11& d = ScreenDepthBuffer;
  d.Width = GraphicsSystem.screenWidth;
  d.Height = GraphicsSystem.screenHeight;
  // Nothing in the program asks for more than 16 bits of screen depth.
  const int index = 0;
  d.Bits = 16;
  // The samples follow the main swap chain so that this buffer can be paired with the back buffer.
  const DXGI_SAMPLE_DESC samples = ScreenSamplesD3D11();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(d.Width);
  desc.Height = static_cast<UINT>(d.Height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = TextureFormatTableD3D11.DepthFormats[index][0];
  desc.SampleDesc = samples;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  // Uses the direct device calls, not the async ones: the screen's depth buffer is made on the
  // main thread only.
  if (D3D11DeviceCreateTexture2D(&desc, nullptr, &d.Texture) != S_OK) {
    d.Texture = nullptr;
    AddLogTextUTF16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = TextureFormatTableD3D11.DepthFormats[index][2];
  view.ViewDimension = samples.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  if (D3D11DeviceCreateDepthStencilView(d.Texture, &view, &d.View) != S_OK) {
    d.View = nullptr;
    AddLogTextUTF16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    return -1;
  }
  // Bound through the state cache so the cache's record and the device agree. The buffer is then
  // cleared to the far depth 1.0.
  SetCachedDepthStencilD3D11(d.Texture, d.View);
  D3D11DeviceContextClearDepthStencilView(d.View, D3D11_CLEAR_DEPTH, 1.0f, 0);
  AddLogTextUTF16(u"成功\n");
  return 0;
}

// ---- the shared work buffer -------------------------------------------------

int Graphics_D3D11_Texture_SetupCommonBuffer(int bytes) {
  TextureUploadBufferD3D11& b = TextureUploadBuffer;
  // Grows only. For example, a buffer of 4096 bytes asked for 1000 stays as it is, and asked for
  // 8192 it is replaced. The old contents are never kept.
  if (bytes <= b.Bytes && b.Memory != nullptr) return 0;
  FreeMemoryBlock(b.Memory);
  // A request of zero or fewer bytes leaves no memory. It is logged and returns -1.
  b.Memory = bytes > 0 ? AllocMemoryBlock(static_cast<std::size_t>(bytes), __FILE__, __LINE__) : nullptr;
  if (b.Memory == nullptr) {
    b.Bytes = 0;
    AddLogTextUTF16(
        u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    return -1;
  }
  b.Bytes = bytes;
  return 0;
}

int ReleaseTextureUploadBufferD3D11() {
  FreeMemoryBlock(TextureUploadBuffer.Memory);
  // Resetting the whole record also sets the size to zero, so the next setup allocates again.
  TextureUploadBuffer = TextureUploadBufferD3D11{};
  return 0;
}


// ---- uploads ----------------------------------------------------------------

namespace {

// Staging memory of one upload: the shared buffer on the main thread, private
// memory for a loading worker (freed with this object).
class UploadMemory {
 public:
  UploadMemory() = default;
  UploadMemory(const UploadMemory&) = delete;
  UploadMemory& operator=(const UploadMemory&) = delete;
  ~UploadMemory() {
    if (owned_) FreeMemoryBlock(memory_);
  }
  // 0, or -1 after the failure was logged.
  int Get(std::size_t bytes, int async, const char16_t* asyncFailure) {
    // The shared buffer's size is an int, so anything above INT_MAX is refused on both paths.
    if (bytes > 0x7FFFFFFF) {
      AddLogTextUTF16(async ? asyncFailure
                            : u"テクスチャに画像を転送するためのメモリの確保に失敗しました"
                              u"[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
      return -1;
    }
    // A loading worker allocates its own block and never touches the shared buffer, which belongs
    // to the main thread.
    if (async) {
      // A zero-byte request still allocates 1 byte, so a null result means a real allocation
      // failure.
      memory_ = AllocMemoryBlock(bytes == 0 ? 1 : bytes, __FILE__, __LINE__);
      if (memory_ == nullptr) {
        AddLogTextUTF16(asyncFailure);
        return -1;
      }
      owned_ = true;
      return 0;
    }
    // On the main thread the memory is the shared buffer. It is not owned here, so the destructor
    // leaves it alone.
    if (Graphics_D3D11_Texture_SetupCommonBuffer(static_cast<int>(bytes)) != 0) return -1;
    memory_ = TextureUploadBuffer.Memory;
    return 0;
  }
  std::uint8_t* Bytes() const { return static_cast<std::uint8_t*>(memory_); }

 private:
  void* memory_ = nullptr;
  bool owned_ = false;
};

// Bytes of one face of a plain image, or of a block image's top level.
std::size_t FaceBytes(const BASEIMAGE* image) {
  if (image == nullptr) return 0;
  // Faces lie back to back in the image. For block kinds a face is width x height x colorBits / 8;
  // for example, 256 x 256 at 4 bits gives 32768 bytes.
  if (IsBlockKind(image->format.kind)) {
    return static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) *
           image->format.colorBits / 8;
  }
  return static_cast<std::size_t>(image->pitch) * static_cast<std::size_t>(image->height);
}

const void* FacePixels(const BASEIMAGE* image, int face, std::size_t faceBytes) {
  // A null image or null pixels gives null. ConvertFace reads that as having no alpha image.
  if (image == nullptr || image->pixels == nullptr) return nullptr;
  return static_cast<const std::uint8_t*>(image->pixels) + faceBytes * static_cast<std::size_t>(face);
}

// Converts sourceRect of one face of the image (and alpha image) to the top
// left of dest.
int ConvertFace(std::uint8_t* dest, int destPitch, const ColorFormat* destFormat, const GraphSourceBlock* block,
                const BASEIMAGE* image, const BASEIMAGE* alphaImage, int face, const BaseImageRect* sourceRect,
                int conversionOption, int alphaOption) {
  const void* alphaPixels = FacePixels(alphaImage, face, FaceBytes(alphaImage));
  // Without an alpha image of its own, a key-coloured pixel becomes the
  // transparent one where the texture has alpha to hold it.
  const int useKey = alphaOption != 0 && destFormat->alphaWidth != 0 && alphaPixels == nullptr ? 1 : 0;
  return ConvertPixelFormatBlt(dest, destPitch, destFormat, FacePixels(image, face, FaceBytes(image)), image->pitch,
                               &image->format, alphaPixels, alphaPixels != nullptr ? alphaImage->pitch : 0,
                               alphaPixels != nullptr ? &alphaImage->format : nullptr, 0, 0, sourceRect, useKey,
                               block->transColor & 0xFFFFFF, 0, conversionOption != 0 ? 1 : 0, 0) < 0
             ? -1
             : 0;
}

// The rectangle must be non-empty and half-open inside width x height. A zero-width rectangle is
// rejected.
bool RectInside(const BaseImageRect* r, int width, int height) {
  return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom && r->right <= width &&
         r->bottom <= height;
}

bool SourceInside(const BaseImageRect* r, const BASEIMAGE* image) {
  return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom && r->right <= image->width &&
         r->bottom <= image->height;
}

// Gives the smallest power of two not below value. For example, 300 gives 512, and any value of 1
// or less gives 1.
int NextPowerOfTwo(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

}  // namespace

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(GraphSourceBlock* block, const BaseImageRect* sourceRect,
                                                         const BaseImageRect* destRect, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int usedWidth,
                                                         int usedHeight, const BASEIMAGE* image,
                                                         const BASEIMAGE* alphaImage, const ColorFormat* destFormat,
                                                         int conversionOption, int alphaOption, int async) {
  // Used by TransferImageToTextureD3D11 when the block has fewer than 2 mip levels. The face
  // number is then the subresource index.
  if (block == nullptr || sourceRect == nullptr || destRect == nullptr || texture == nullptr || image == nullptr ||
      image->pixels == nullptr) {
    return -1;
  }
  const int faces = FacesOf(block);
  const int kind = image->format.kind;
  if (IsBlockKind(kind)) {
    // A block image can only replace the whole texture. A partial rectangle is logged and returns
    // 0, while a whole one that cannot be sent returns -1.
    const bool whole = destRect->left == 0 && destRect->top == 0 && destRect->right == textureWidth &&
                       destRect->bottom == textureHeight;
    // Blocks are sent as they are: only a whole texture of the image's kind,
    // from an image that holds every block of it.
    if (!whole || !IsSendableBlockKind(kind) || image->width < textureWidth || image->height < textureHeight) {
      for (int face = 0; face < faces; ++face) AddLogTextUTF16(kBlockRefusal);
      return whole ? -1 : 0;
    }
    const std::size_t faceBytes = static_cast<std::size_t>(textureWidth) * static_cast<std::size_t>(textureHeight) *
                                  image->format.colorBits / 8;
    // The pitch is one row of 4x4 blocks. For example, colorBits 4 and width 256 give 4 * 4 / 8 *
    // 256 = 512 bytes, which is 64 blocks of 8 bytes.
    const UINT pitch = static_cast<UINT>(image->format.colorBits) * 4 / 8 * static_cast<UINT>(textureWidth);
    const D3D11_BOX box{0, 0, 0, static_cast<UINT>(textureWidth), static_cast<UINT>(textureHeight), 1};
    for (int face = 0; face < faces; ++face) {
      D3D11DeviceContextUpdateSubresourceASync(texture, static_cast<UINT>(face), &box,
                                               static_cast<const std::uint8_t*>(image->pixels) + faceBytes * face,
                                               pitch, 0, async);
    }
    return 0;
  }
  // A null destination format means the texture's format has no pixel description, as happens for
  // a block texture.
  if (destFormat == nullptr) {
    // The texture holds blocks: a plain image cannot be written into part of it.
    AddLogTextUTF16(kBlockRefusal);
    return -1;
  }
  const int bpp = destFormat->bytesPerPixel;
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;
  // The source and destination rectangles must be the same size and fully inside their images. The
  // used area may not exceed the texture.
  if (bpp <= 0 || !SourceInside(sourceRect, image) || !RectInside(destRect, textureWidth, textureHeight) ||
      destRect->right - destRect->left != width || destRect->bottom - destRect->top != height ||
      usedWidth > textureWidth || usedHeight > textureHeight) {
    return -1;
  }
  // The texel past the used edge repeats the edge, so that filtering at the
  // graph's border does not blend in the texture's unused padding.
  const int extraRight = usedWidth < textureWidth && usedWidth == destRect->right ? 1 : 0;
  const int extraBottom = usedHeight < textureHeight && usedHeight == destRect->bottom ? 1 : 0;
  // The staging row is at least the used width wide, so its pitch can exceed the converted width.
  // Only the box's columns are sent.
  const int columns = std::max(usedWidth, width) + extraRight;
  const int rows = std::max(usedHeight, height) + extraBottom;
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(bpp);
  UploadMemory memory;
  if (memory.Get(rowBytes * static_cast<std::size_t>(rows), async,
                 u"テクスチャに画像を転送するためのメモリの確保に失敗しました"
                 u"[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n") != 0) {
    return -1;
  }
  std::uint8_t* staging = memory.Bytes();
  // The staging origin is the destination rectangle's top left. The lambda below addresses staging
  // by rectangle-relative x and y.
  const int pitch = static_cast<int>(rowBytes);
  for (int face = 0; face < faces; ++face) {
    if (ConvertFace(staging, pitch, destFormat, block, image, alphaImage, face, sourceRect, conversionOption,
                    alphaOption) != 0) {
      return -1;
    }
    auto at = [&](int x, int y) {
      return staging + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bpp;
    };
    // The bottom row is copied first, then the right column, then the corner from the last
    // converted pixel. This way every extra texel repeats its nearest edge.
    if (extraBottom) std::memcpy(at(0, height), at(0, height - 1), static_cast<std::size_t>(width) * bpp);
    if (extraRight) {
      for (int y = 0; y < height; ++y) std::memcpy(at(width, y), at(width - 1, y), static_cast<std::size_t>(bpp));
    }
    if (extraRight && extraBottom) std::memcpy(at(width, height), at(width - 1, height - 1), static_cast<std::size_t>(bpp));
    const D3D11_BOX box{static_cast<UINT>(destRect->left),
                        static_cast<UINT>(destRect->top),
                        0,
                        static_cast<UINT>(destRect->right + extraRight),
                        static_cast<UINT>(destRect->bottom + extraBottom),
                        1};
    D3D11DeviceContextUpdateSubresourceASync(texture, static_cast<UINT>(face), &box, staging, static_cast<UINT>(pitch),
                                             0, async);
  }
  return 0;
}

int BltImageToTextureWithMipsD3D11(GraphSourceBlock* block, const BaseImageRect* sourceRect,
                                   const BaseImageRect* destRect, ID3D11Texture2D* texture, int textureWidth,
                                   int textureHeight, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                                   const ColorFormat* destFormat, int conversionOption, int alphaOption,
                                   int async) {
  if (block == nullptr || sourceRect == nullptr || destRect == nullptr || texture == nullptr || image == nullptr ||
      image->pixels == nullptr) {
    return -1;
  }
  // Subresources are indexed face * levels + level, which matches the texture's own mip-chain
  // layout per array slice.
  const int faces = FacesOf(block);
  const int levels = MipLevelsOf(block);
  const int kind = image->format.kind;
  const bool whole = destRect->left == 0 && destRect->top == 0 && destRect->right == textureWidth &&
                     destRect->bottom == textureHeight;
  // The image already holds every level, each face followed by its levels,
  // packed at the texture's size: they are sent as they are stored.
  if (whole && image->mipCount >= levels && image->width == textureWidth && image->height == textureHeight &&
      (IsSendableBlockKind(kind) ||
       (!IsBlockKind(kind) && destFormat != nullptr && image->format.bytesPerPixel == destFormat->bytesPerPixel &&
        image->pitch == textureWidth * destFormat->bytesPerPixel))) {
    // Direct path: the image carries every level at the texture's size, either as sendable blocks
    // or as plain pixels with the texture's byte size and a tight pitch.
    const bool blocks = IsBlockKind(kind);
    const std::size_t bits = image->format.colorBits;
    const std::size_t bpp = image->format.bytesPerPixel;
    auto levelBytes = [&](std::size_t w, std::size_t h) {
      // A block is colorBits x 16 / 8 bytes. For example, colorBits 8 at 16 x 16 gives 8 * 4 * 4 *
      // 2 = 256 bytes, which is 16 blocks of 16 bytes.
      return blocks ? bits * ((w + 3) / 4) * ((h + 3) / 4) * 2 : bpp * w * h;
    };
    std::size_t faceStride = 0;
    // The face stride adds up the image's full chain, which may hold more levels than the texture
    // sends. Faces therefore stay correctly spaced.
    for (int level = 0, w = textureWidth, h = textureHeight; level < image->mipCount; ++level) {
      faceStride += levelBytes(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(image->pixels);
    for (int face = 0; face < faces; ++face) {
      const std::uint8_t* at = bytes + faceStride * static_cast<std::size_t>(face);
      int w = textureWidth, h = textureHeight;
      for (int level = 0; level < levels; ++level) {
        // Block boxes are rounded up to whole blocks. For example, a 2 x 2 level is sent as a 4 x
        // 4 box with a pitch of one block (16 bytes at colorBits 8).
        const UINT boxW = blocks ? static_cast<UINT>((w + 3) / 4 * 4) : static_cast<UINT>(w);
        const UINT boxH = blocks ? static_cast<UINT>((h + 3) / 4 * 4) : static_cast<UINT>(h);
        const UINT pitch = blocks ? static_cast<UINT>((w + 3) / 4) * static_cast<UINT>(bits) * 4 / 8 * 4
                                  : static_cast<UINT>(w) * static_cast<UINT>(bpp);
        const D3D11_BOX box{0, 0, 0, boxW, boxH, 1};
        D3D11DeviceContextUpdateSubresourceASync(texture, static_cast<UINT>(face * levels + level), &box, at, pitch,
                                                 0, async);
        at += levelBytes(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
      }
    }
    return 0;
  }
  // A block image that cannot be sent as it is gets logged and returns 0. A plain image into a
  // block texture returns -1.
  if (IsBlockKind(kind) || destFormat == nullptr) {
    AddLogTextUTF16(kBlockRefusal);
    return IsBlockKind(kind) ? 0 : -1;
  }
  const int bpp = destFormat->bytesPerPixel;
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;
  if (bpp <= 0 || !SourceInside(sourceRect, image) || !RectInside(destRect, textureWidth, textureHeight) ||
      destRect->right - destRect->left != width || destRect->bottom - destRect->top != height) {
    return -1;
  }
  // Two power-of-two halves take turns. Level n is downsampled from half (n-1)&1 into half n&1.
  // For example, a 300 x 200 source gives 512 x 256 halves.
  const int pw = NextPowerOfTwo(width);
  const int ph = NextPowerOfTwo(height);
  const std::size_t half = static_cast<std::size_t>(pw) * static_cast<std::size_t>(bpp) * static_cast<std::size_t>(ph);
  UploadMemory memory;
  if (memory.Get(half * 2, async, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n") != 0) {
    return -1;
  }
  std::uint8_t* halves[2] = {memory.Bytes(), memory.Bytes() + half};
  const int pitch = pw * bpp;
  for (int face = 0; face < faces; ++face) {
    if (ConvertFace(halves[0], pitch, destFormat, block, image, alphaImage, face, sourceRect, conversionOption,
                    alphaOption) != 0) {
      return -1;
    }
    int w = width, h = height;
    for (int level = 0; level < levels; ++level) {
      if (level > 0) {
        DownsampleLevelHw(destFormat, halves[(level - 1) & 1], halves[level & 1], pitch, w, h, pw, ph);
        // The size halves with rounding up, as in 300, 150, 75, 38. DownsampleLevelHw is given the
        // size of the previous level.
        w = std::max(1, (w + 1) / 2);
        h = std::max(1, (h + 1) / 2);
      }
      int mipW = 0, mipH = 0;
      ComputeMipLevelSize(textureWidth, textureHeight, level, &mipW, &mipH);
      const BaseImageRect r = MipLevelRectHw(*destRect, level, mipW, mipH);
      D3D11_BOX box{static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
                    static_cast<UINT>(r.bottom), 1};
      D3D11DeviceContextUpdateSubresourceASync(texture, static_cast<UINT>(face * levels + level), &box,
                                               halves[level & 1], static_cast<UINT>(pitch), 0, async);
    }
  }
  return 0;
}

// ---- reading a texture back ---------------------------------------------------

int MapTexture2DD3D11(ID3D11Texture2D* texture, int arraySlice, int mipLevel, const BaseImageRect* rect,
                      BASEIMAGE* image, ID3D11Texture2D** staging) {
  // The output is nulled first, so a failure never leaves a stale staging pointer.
  if (staging != nullptr) *staging = nullptr;
  if (texture == nullptr || image == nullptr || staging == nullptr || !HasDeviceD3D11()) return -1;
  // Queued draws are flushed so that the copy sees everything drawn into the texture so far.
  FlushPendingDraws();
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(texture, &desc);
  const ColorFormat* format = GetColorFormatForDxgiFormat(desc.Format);
  // The texture's format must have a pixel description, and the slice and level must exist in it.
  if (format == nullptr || arraySlice < 0 || mipLevel < 0 || static_cast<UINT>(arraySlice) >= desc.ArraySize ||
      static_cast<UINT>(mipLevel) >= std::max(1u, desc.MipLevels)) {
    return -1;
  }
  int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);
  if (mipLevel > 0) ComputeMipLevelSize(width, height, mipLevel, &width, &height);
  BaseImageRect r{0, 0, width, height};
  if (rect != nullptr) r = *rect;
  if (!RectInside(&r, width, height)) return -1;

  const UINT levels = std::max(1u, desc.MipLevels);
  // For example, a texture with 9 levels read at slice 2, level 3 uses subresource 9 * 2 + 3 = 21,
  // of size 32 x 32 for a 256 x 256 top level.
  const UINT subresource = levels * static_cast<UINT>(arraySlice) + static_cast<UINT>(mipLevel);
  // A multisampled, mipmapped or array texture is first reduced to one single-sample texture of
  // the level's size, because the staging copy copies whole resources of the same shape.
  const bool several = desc.SampleDesc.Count > 1 || levels > 1 || desc.ArraySize > 1;
  D3D11_TEXTURE2D_DESC level{};
  level.Width = static_cast<UINT>(width);
  level.Height = static_cast<UINT>(height);
  level.MipLevels = 1;
  level.ArraySize = 1;
  level.Format = desc.Format;
  level.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  level.Usage = D3D11_USAGE_DEFAULT;

  ID3D11Texture2D* single = nullptr;
  if (several) {
    if (D3D11DeviceCreateTexture2D(&level, nullptr, &single) != S_OK) {
      AddLogTextUTF16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
      return -1;
    }
    if (desc.SampleDesc.Count > 1) {
      D3D11DeviceContextResolveSubresource(single, 0, texture, subresource, desc.Format);
    } else {
      // A single-sample source has nothing to resolve: its one subresource is copied.
      D3D11DeviceContextCopySubresourceRegion(single, 0, 0, 0, 0, texture, subresource, nullptr);
    }
  }
  D3D11_TEXTURE2D_DESC read = level;
  read.Usage = D3D11_USAGE_STAGING;
  read.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* copy = nullptr;
  if (D3D11DeviceCreateTexture2D(&read, nullptr, &copy) != S_OK) {
    ReleaseTexture(single);
    AddLogTextUTF16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
    return -1;
  }
  // Copies the whole level, even when rect covers only part of it; rect only decides where image
  // starts.
  D3D11DeviceContextCopyResource(copy, single != nullptr ? single : texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11DeviceContextMap(copy, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
    ReleaseTexture(copy);
    ReleaseTexture(single);
    AddLogTextUTF16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
    return -1;
  }
  // The intermediate texture is no longer needed once the staging copy holds the data. The staging
  // texture stays mapped and goes to the caller, who must unmap and release it.
  ReleaseTexture(single);
  *image = BASEIMAGE{};
  image->format = *format;
  image->width = r.right - r.left;
  image->height = r.bottom - r.top;
  image->pitch = static_cast<std::int32_t>(mapped.RowPitch);
  // image points into the mapped memory at the rectangle's top left and uses the mapped row pitch,
  // so it is valid only while the mapping lasts.
  image->pixels = static_cast<std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(mapped.RowPitch) * r.top +
                  static_cast<std::size_t>(format->bytesPerPixel) * r.left;
  *staging = copy;
  return 0;
}

// ---- the front end's questions and transfers ----------------------------------------

int CheckCompressedFormatMismatchD3D11(GraphSourceBlock* block, int kind, int* mismatch, int alphaKind,
                                       int* alphaMismatch) {
  auto decide = [&](int k) -> int {
    // Kinds outside 1..7 are not block images, so there is no mismatch (0). For a block image, a
    // graph without a texture always counts as a mismatch.
    if (k < 1 || k > 7) return 0;
    if (block == nullptr || block->format.isTexture == 0) return 1;
    DXGI_FORMAT wanted = DXGI_FORMAT_UNKNOWN;
    switch (k) {
      case 1: wanted = DXGI_FORMAT_BC1_UNORM; break;
      case 3: wanted = DXGI_FORMAT_BC2_UNORM; break;
      case 5: wanted = DXGI_FORMAT_BC3_UNORM; break;
      case 6: wanted = DXGI_FORMAT_BC7_UNORM; break;
      case 7: wanted = DXGI_FORMAT_BC7_UNORM_SRGB; break;
      default: return 1;  // premultiplied kinds are always decoded
    }
    // A block image matches only when the graph's format is exactly its BC format. Any other
    // format makes the caller decode the image.
    return FormatOfClass(block->formatCode) == wanted ? 0 : 1;
  };
  if (mismatch != nullptr) *mismatch = decide(kind);
  // A negative alpha kind means there is no alpha image, which is never a mismatch.
  if (alphaMismatch != nullptr) *alphaMismatch = alphaKind < 0 ? 0 : decide(alphaKind);
  return 0;
}

int TransferImageToTextureD3D11(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                                const BASEIMAGE* image, const BASEIMAGE* alphaImage, int conversionOption,
                                int alphaOption, int sourceTiles, int async) {
  if (!HasDeviceD3D11()) return -1;
  // Batched vertices are flushed first, including on a worker through the async path. This sends
  // out earlier draws that use the graph's old contents before it changes.
  FlushVertexBatchD3D11(0, async);
  if (!async) FlushPendingDraws();
  if (sourceRect == nullptr || image == nullptr) return -1;
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;
  // An empty source rectangle returns 0, but only after the flushes above.
  if (width <= 0 || height <= 0) return 0;
  GraphRecord* graph = LookupGraphRecord(graphHandle, async ? 1 : 0);
  if (graph == nullptr || graph->source == nullptr || graph->source->format.isTexture == 0) return -1;
  GraphSourceBlock* block = graph->source;
  // Null for a block texture format; the blit functions read a null format as a texture that holds
  // blocks.
  const ColorFormat* destFormat = GetColorFormatForDxgiFormat(FormatOfClass(block->formatCode));
  const int blockFlag = IsBlockKind(image->format.kind) ? 1 : 0;

  auto upload = [&](const GraphTextureTile* tile, const BaseImageRect& tileRect, const BaseImageRect& imageRect) {
    const GraphTextureD3D11* t = GraphTextureOfTileD3D11(tile);
    if (t == nullptr || t->Texture == nullptr) return -1;
    // A graph with fewer than 2 mip levels takes the single-level path, which also repeats the
    // used edge into padding.
    if (block->mipCount < 2) {
      return Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
          block, &imageRect, &tileRect, t->Texture, tile->textureWidth, tile->textureHeight, tile->width,
          tile->height, image, alphaImage, destFormat, conversionOption, alphaOption, async);
    }
    return BltImageToTextureWithMipsD3D11(block, &imageRect, &tileRect, t->Texture, tile->textureWidth,
                                          tile->textureHeight, image, alphaImage, destFormat, conversionOption,
                                          alphaOption, async);
  };
  BaseImageRect tileRect{}, imageRect{};
  // Unless sourceTiles is 1, the graph's own tile pieces are clipped. With 1, every tile of the
  // source block is clipped directly.
  if (sourceTiles != 1) {
    const GraphTileDrawInfo* pieces = GraphTilePieces(graph);
    for (int i = 0; i < graph->tileInfoCount; ++i) {
      // A piece that the clipped rectangle does not reach gives a negative result and is skipped.
      if (ClipBlitRectToTexture(&pieces[i], sourceRect->left, sourceRect->top, width, height, destX, destY,
                                &tileRect, &imageRect, blockFlag) < 0) {
        continue;
      }
      // The first failing tile stops the transfer; tiles already written keep their new pixels.
      if (upload(pieces[i].tile, tileRect, imageRect) < 0) return -1;
    }
  } else {
    for (int i = 0; i < block->tileCount; ++i) {
      if (ClipBlitRectToTextureTile(&block->tiles[i], sourceRect->left, sourceRect->top, width, height, destX, destY,
                                    &tileRect, &imageRect, blockFlag) < 0) {
        continue;
      }
      if (upload(&block->tiles[i], tileRect, imageRect) < 0) return -1;
    }
  }
  return 0;
}

// ---- installation -------------------------------------------------------------

namespace {

// Passes the loading-thread flag on as the async flag.
int UploadImageToTextureHook(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                             const BASEIMAGE* image, const BASEIMAGE* alphaImage, int conversionOption,
                             int alphaOption, int sourceTiles, int loadingThread) {
  return TransferImageToTextureD3D11(sourceRect, destX, destY, graphHandle, image, alphaImage, conversionOption,
                                     alphaOption, sourceTiles, loadingThread);
}

}  // namespace

int InstallDirect3D11Textures() {
  // Fills only the four texture entries of the back end's hook table.
  GraphicsBackEndHooks& b = Direct3D11BackEnd;
  b.checkCompressedFormatMismatch = CheckCompressedFormatMismatchD3D11;
  b.uploadImageToTexture = UploadImageToTextureHook;
  b.createGraphTextures = CreateGraphTexturesD3D11;
  b.releaseGraphTextures = ReleaseGraphTexturesD3D11;
  return 0;
}

}  // namespace MdLib
