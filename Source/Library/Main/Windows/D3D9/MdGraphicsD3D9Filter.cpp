// The Direct3D 9 back end's graph filters and blends (see the header).
#include "D3D9/MdGraphicsD3D9Filter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsHwFilter.h"
#include "MdGraphicsHwPrepareFlags.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"

namespace MdLib {

// Handles of the work render targets, indexed by float flag, 32-bit-float flag, log2 width, log2
// height and slot (0 or 1) as PrepareFilterWorkTextureD3D9 picks them, so each size and format
// reuses its own two targets.
FilterWorkTextureCacheD3D9Info FilterWorkTextureCacheD3D9{};
// Filled by SetupFilterPassesD3D9 at the start of a filter call and read back by
// EndFilterPassesD3D9 at its end; only one filter call can be open at a time.
SavedFilterDrawParamsD3D9 SavedFilterDrawParams{};
// When its shader archive is set, LoadFilterShaderD3D9 reads programs from it instead of the back
// end's own filter archive.
D3D9FilterSeams D3D9FilterSeam{};

namespace {

// ---- the program names -------------------------------------------------------------

// The filter programs, each filter's variants in the order of its group in
// FilterShaderHandleTable. The hue, saturation and brightness filter runs in
// two passes here (to the HSB values and back), or one in its hue-lock form.
constexpr int FILTER_SHADER_NAME_NUM = 43;
// GroupShader indexes this table by a group's name index plus the variant, so the entries must
// stay in the same order as the groups' variants.
const char* const kFilterShaderNames[FILTER_SHADER_NAME_NUM] = {
    "Mono.pso",
    "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
    "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso",
    "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso",
    "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
    "Invert.pso", "Invert_PMA.pso",
    "Level.pso", "Level_PMA.pso",
    "TwoColor.pso", "TwoColor_PMA.pso",
    "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso",
    "Replacement.pso", "Replacement_PMA.pso",
    "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
    "Bicubic.pso",
    "Lanczos3.pso",
};


// Loads or reuses the program for handle-table entry group.entry + variant under the name at
// group.name + variant. No range check is made here: callers pass only variants their group has.
// Callers treat a negative result as failure.
int GroupShader(const FilterGroup& group, int variant) {
  return FilterShaderFromArchive(group.entry + variant, kFilterShaderNames[group.name + variant],
                                 FilterShaderLog::Named, LoadFilterShaderD3D9);
}

// The pass draw's blend mode when the front end names none: the source's
// colour and alpha replace the target's.
constexpr int kPlainCopyBlendMode = 14;
// The alpha-test mode that passes every pixel.
constexpr int kAlphaTestAlways = 8;
// The pixel-shader float registers in the constant store, and the use area
// the bodies write.
constexpr int kPixelFloat = 3;
constexpr int kBodyArea = 1;

bool HasDevice() { return IsDirect3DDevice9Created() != 0; }
bool ShadersReady() { return GraphicsSystem.shadersReady != 0; }

// ---- surfaces ------------------------------------------------------------------------



// The surface a pass draws into: for the screen the sub back buffer when
// there is one, else the back buffer; for a drawable graph its multisample
// surface, else level 0 of its texture; for a shadow map its surface.
IDirect3DSurface9* TargetSurface(int handle, GraphRecord** graphOut) {
  *graphOut = nullptr;
  // The screen is not a graph record, so it is tested before any lookup.
  if (handle == GRAPH_FILTER_SCREEN) {
    return ScreenSurfaceD3D9();
  }
  // A graph that exists but is not drawable gives null at once, without also being looked up as a
  // shadow map.
  if (GraphRecord* graph = LookupGraphRecord(handle, 0); graph != nullptr) {
    GraphTextureRecordD3D9* record = IsDrawableGraphD3D9(graph) ? GraphTileRecordD3D9(graph, 0) : nullptr;
    if (record == nullptr) return nullptr;
    *graphOut = graph;
    // Drawing into the multisample surface leaves level 0 stale until ResolveMultiSampled copies
    // the samples across, so graphOut is set for the caller to resolve.
    return record->MultiSampleSurface != nullptr ? record->MultiSampleSurface : record->Surfaces[0];
  }
  // Shadow maps leave graphOut null, so nothing resolves them after a pass.
  if (ShadowMapRecord* shadowMap = LookupShadowMapRecord(handle, 0); shadowMap != nullptr) {
    return static_cast<IDirect3DSurface9*>(shadowMap->device.slots[SHADOWMAP_OBJECT_SURFACE_D3D9]);
  }
  return nullptr;
}

// A multisampled graph's samples copied into the texture its reads see.
void ResolveMultiSampled(const GraphRecord* graph) {
  GraphTextureRecordD3D9* record = GraphTileRecordD3D9(graph, 0);
  // Without a multisample surface there is nothing to resolve, and without level 0 there is
  // nowhere to copy to.
  if (record == nullptr || record->MultiSampleSurface == nullptr || record->Surfaces[0] == nullptr) return;
  // D3DTEXF_NONE: source and destination have the same size, so the samples are copied without
  // filtering.
  Direct3DDevice9StretchRect(record->MultiSampleSurface, nullptr, record->Surfaces[0], nullptr, D3DTEXF_NONE);
}

// Draws every piece of the graph at its place in the work target, through
// the vertex array drawing of the back end.
int GatherPieces(GraphRecord* graph, int work) {
  GraphRecord* workGraph = nullptr;
  IDirect3DSurface9* target = TargetSurface(work, &workGraph);
  // The work target goes to slot 0 before any piece is drawn; SaveFilterDrawParamsD3D9 has already
  // unbound slots 1 and up.
  if (target == nullptr || SetCachedRenderTargetD3D9(target, 0) < 0) return -1;
  const GraphTileDrawInfo* pieces = GraphTilePieces(graph);
  // Pieces are drawn one by one; a piece with no tile or an empty texture stops the gather with
  // -1, leaving the earlier pieces already drawn in the work target.
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo& piece = pieces[i];
    if (piece.tile == nullptr || piece.tile->textureWidth <= 0 || piece.tile->textureHeight <= 0) return -1;
    // A graph of this one piece, so that the draw samples its texture.
    GraphSourceBlock block = *graph->source;
    block.tiles = const_cast<GraphTextureTile*>(piece.tile);
    block.tileCount = 1;
    GraphRecord one{};
    one.source = &block;
    const float tw = static_cast<float>(piece.tile->textureWidth);
    const float th = static_cast<float>(piece.tile->textureHeight);
    // The -0.5 puts texel centres on pixel centres under Direct3D 9's rasterisation rules. For
    // example, dstX 10 and width 32 give left 9.5 and right 41.5.
    const float left = static_cast<float>(piece.dstX) - 0.5f, top = static_cast<float>(piece.dstY) - 0.5f;
    const float right = left + static_cast<float>(piece.width), bottom = top + static_cast<float>(piece.height);
    // Texture coordinates are the source rectangle divided by the tile texture's size. For
    // example, srcX 64, width 32 and texture width 256 give u 0.25 to 0.375.
    const float u0 = static_cast<float>(piece.srcX) / tw, v0 = static_cast<float>(piece.srcY) / th;
    const float u1 = static_cast<float>(piece.srcX + piece.width) / tw;
    const float v1 = static_cast<float>(piece.srcY + piece.height) / th;
    ScreenVertex v[4] = {{left, top, 0.0f, 1.0f, 255, 255, 255, 255, u0, v0},
                         {right, top, 0.0f, 1.0f, 255, 255, 255, 255, u1, v0},
                         {left, bottom, 0.0f, 1.0f, 255, 255, 255, 255, u0, v1},
                         {right, bottom, 0.0f, 1.0f, 255, 255, 255, 255, u1, v1}};
    // Drawn with its alpha, which the pass's plain-copy blend writes as it is.
    if (DrawUserPrimitiveD3D9(v, 4, D3DPT_TRIANGLESTRIP, &one, DRAW_PREPARE_TRANSPARENT, 0, 0, 0, 0, 0, 0) < 0) {
      return -1;
    }
  }
  // Only a graph target can be multisampled: the scene is closed so the drawn pieces reach the
  // surface before the resolve copies them.
  if (workGraph != nullptr) {
    EndSceneD3D9();
    ResolveMultiSampled(workGraph);
  }
  return 0;
}

}  // namespace

// ---- work render targets ---------------------------------------------------

int PrepareFilterWorkTextureD3D9(int floatFlag, int channelBits, int width, int height, int slot) {
  const int widthLog = FilterWorkSizeLog2(width);
  const int heightLog = FilterWorkSizeLog2(height);
  // Sizes that FilterWorkSizeLog2 refuses and slots other than 0 and 1 get -1 before the cache is
  // touched.
  if (widthLog < 0 || heightLog < 0 || slot < 0 || slot > 1) return -1;
  const int isFloat = floatFlag != 0 ? 1 : 0;
  // Only a float target asked for with 32 bits per channel takes the 32-bit row. Float at 16 bits
  // gives [1][0] and bit depth 16; a non-float target gives bit depth 0.
  const int wide = isFloat != 0 && channelBits == 32 ? 1 : 0;
  return PrepareFilterWorkGraph(&FilterWorkTextureCacheD3D9.Handles[isFloat][wide][widthLog][heightLog][slot], isFloat,
                                isFloat != 0 ? (wide != 0 ? 32 : 16) : 0, widthLog, heightLog);
}

// ---- the draw state around the passes -------------------------------------------

int SaveFilterDrawParamsD3D9(SavedFilterDrawParamsD3D9* save, int blendMode) {
  if (save == nullptr) return -1;
  // The count is clamped, so a device reporting 0 still saves slot 0 and one reporting more than 8
  // stays inside the eight-entry array.
  const int slots = std::clamp(GraphicsDeviceCaps.renderTargetNum, 1, 8);
  for (int i = 0; i < 8; ++i) save->RenderTargets[i] = i < slots ? D3D9State.renderTargetSurface[i] : nullptr;
  // Slot 0 stays bound and the extra targets are unbound, so a pass writes to one target only.
  // RestoreFilterDrawParamsD3D9 binds them again from the saved list.
  for (int i = 1; i < slots; ++i) {
    if (save->RenderTargets[i] != nullptr) SetCachedRenderTargetD3D9(nullptr, i);
  }
  const DrawSettingsInfo& s = DrawSettings;
  save->DepthTest2D = s.zTest2D;
  save->BlendMode = s.blendMode;
  save->BlendParam = s.blendParam;
  save->DrawMode = s.drawMode;
  save->AlphaTestMode = s.alphaTestMode;
  save->AlphaTestRef = s.alphaTestRef;
  save->FogEnable = s.fogEnable;
  // Saved as an enable flag, the inverse of lightingOff, because SetLightingEnable takes it in
  // that sense on restore.
  save->LightingEnable = DrawTransforms.lightingOff == 0 ? 1 : 0;

  // The pass state: no 2-D depth test, the requested blend (or the plain copy for 0) at full
  // parameter, draw mode 1, an alpha test that passes every pixel, and no fog or lighting.
  SetDepthTestFor2D(0);
  ChangeBlendMode(blendMode != 0 ? blendMode : kPlainCopyBlendMode, 255);
  ChangeDrawMode(1);
  ChangeAlphaTest(kAlphaTestAlways, 0);
  ChangeFogEnable(0);
  SetLightingEnable(0);

  save->DepthStencil = nullptr;
  if (HasDevice()) {
    IDirect3DSurface9* depth = nullptr;
    // Getting the depth-stencil surface adds a COM reference, which RestoreFilterDrawParamsD3D9
    // releases. Unbinding it keeps a work target of another size from being depth-tested against
    // it.
    if (Direct3DDevice9GetDepthStencilSurface(&depth) == D3D_OK) save->DepthStencil = depth;
    Direct3DDevice9SetDepthStencilSurface(nullptr);
  }
  return 0;
}

int RestoreFilterDrawParamsD3D9(SavedFilterDrawParamsD3D9* save) {
  if (save == nullptr) return -1;
  if (HasDevice()) {
    // Pending batch vertices are drawn under the pass state, before the caller's depth surface and
    // settings come back.
    FlushDrawBatch();
    Direct3DDevice9SetDepthStencilSurface(save->DepthStencil);
  }
  // The reference taken when saving is released even when the device is gone, so it is never held
  // past the call.
  if (save->DepthStencil != nullptr) {
    save->DepthStencil->Release();
    save->DepthStencil = nullptr;
  }
  for (int i = 0; i < 8; ++i) {
    // Slot 0 is bound again too, since the passes moved it to their work targets.
    if (save->RenderTargets[i] != nullptr) SetCachedRenderTargetD3D9(save->RenderTargets[i], i);
  }
  // The targets' binding reset the device's viewport to their size.
  const DrawArea& area = DrawSettings.drawArea;
  // The cached viewport may still equal the draw area while the device's does not, so forceApply
  // makes the set reach the device.
  D3D9State.forceApply = 1;
  SetViewportRectD3D9(area.left, area.top, area.right, area.bottom);
  D3D9State.forceApply = 0;

  // Settings come back in the reverse order of the save, with the blend mode's saved parameter.
  SetLightingEnable(save->LightingEnable);
  ChangeFogEnable(save->FogEnable);
  ChangeAlphaTest(save->AlphaTestMode, save->AlphaTestRef);
  ChangeDrawMode(save->DrawMode);
  ChangeBlendMode(save->BlendMode, save->BlendParam);
  SetDepthTestFor2D(save->DepthTest2D);
  return 0;
}

// ---- the frame of a filter call ----------------------------------------------

int SetupFilterPassesD3D9(GraphFilterContext* info, const GraphFilterParams* params) {
  if (info == nullptr) return -1;
  // -1 until a case below picks a count, so a pass count is set on every path that gets past the
  // null check.
  info->passCount = -1;
  if (info->blendFlag != 0) {
    info->passCount = 1;
  } else {
    const int type = info->type;
    // Either of the two type values counts as the HSB filter.
    const bool hsb = type == GRAPH_FILTER_HSB || type == GRAPH_FILTER_HSB + 18;
    // Hue type 1 is the hue-lock form, which ApplyFilterHsbD3D9 does in one program. The relative
    // form needs two passes, as does Gauss (horizontal then vertical).
    if (hsb && params != nullptr && params->hsbHueType == 1) {
      info->passCount = 1;
    } else {
      info->passCount = type == GRAPH_FILTER_GAUSS || hsb ? 2 : 1;
    }
    // The gradient read from the multisampled draw target sees its latest
    // drawing only once its samples are resolved.
    if (type == GRAPH_FILTER_GRADIENT_MAP && info->multiSampledTarget != nullptr && params != nullptr &&
        LookupGraphRecord(params->gradientGraph, 0) == info->multiSampledTarget) {
      // Pending vertices are part of that drawing.
      FlushDrawBatch();
      // Closing the scene lets the drawing reach the multisample surface before it is resolved
      // into the texture the gradient is read from.
      EndSceneD3D9();
      ResolveMultiSampled(info->multiSampledTarget);
    }
  }
  // The passes always go through work targets here.
  info->workTargetFlag = 1;
  // Without shaders no pass program can run: one pass, which PrepareFilterPassD3D9 sends straight
  // to the destination.
  if (!ShadersReady()) info->passCount = 1;
  BeginSceneD3D9();
  // A zero passBlendMode makes the saved state use the plain copy, so a pass writes the source as
  // it is.
  SaveFilterDrawParamsD3D9(&SavedFilterDrawParams, info->passBlendMode);
  return 0;
}

int PrepareFilterPassD3D9(GraphFilterContext* info, int* sourceHandle, int* targetHandle) {
  if (info == nullptr || sourceHandle == nullptr || targetHandle == nullptr) return -1;
  // The destination handle of the whole call; a pass that needs no work target writes straight to
  // it.
  const int D = info->targetHandle;
  // The source handle is left as the caller gave it.
  if (!ShadersReady()) {
    *targetHandle = D;
    return 0;
  }
  FilterSurface source, dest;
  if (!ResolveFilterSurface(info->sourceHandle, false, &source) || !ResolveFilterSurface(D, true, &dest)) return -1;
  // The plan decides whether this pass writes a work target (and which slot) and whether a tiled
  // source must first be gathered into one texture.
  const FilterPassPlan plan = PlanFilterPass(*info, source.graph, dest.screen, dest.graph);
  if (!plan.work) {
    *targetHandle = D;
  } else {
    int width = 0, height = 0;
    // A gathered source is laid out at the graph's own size, so the work target matches that size
    // rather than one piece's texture size.
    if (plan.gather) {
      width = source.graph->width;
      height = source.graph->height;
    } else if (!FilterSurfaceTextureSize(source, &width, &height)) {
      return -1;
    }
    const int work = PrepareFilterWorkTextureD3D9(dest.floatFlag, dest.channelBits, width, height, plan.workSlot);
    if (work < 0) return -1;
    *targetHandle = work;
  }
  if (plan.gather) {
    // Gathering uses the source's own format and its own slot, so it does not overwrite the pass's
    // output target.
    const int gathered = PrepareFilterWorkTextureD3D9(source.floatFlag, source.channelBits, source.graph->width,
                                                      source.graph->height, plan.gatherSlot);
    // From here on the pass reads the gathered texture instead of the tiled graph.
    if (gathered < 0 || GatherPieces(source.graph, gathered) < 0) return -1;
    *sourceHandle = gathered;
  }
  return 0;
}

int EndFilterPassesD3D9() { return RestoreFilterDrawParamsD3D9(&SavedFilterDrawParams); }

int CopyFilterResultD3D9(GraphFilterContext* info, int lastOutput, int lastResult) {
  // Without shaders the single pass already drew to the destination, so there is nothing to copy
  // back.
  if (!ShadersReady() || info == nullptr) return 0;
  // SSAO and the float colour scale have no body here: their work target
  // holds nothing of the call, and the filter has no effect.
  if (info->blendFlag == 0 && (info->type == GRAPH_FILTER_SSAO || info->type == GRAPH_FILTER_FLOAT_COLOR_SCALE)) {
    return 0;
  }
  return CopyFilterResultToDestination(info, lastOutput, lastResult);
}

// ---- programs --------------------------------------------------------------------

int LoadFilterShaderD3D9(const char* fileName, int pixelShader) {
  MdaArchive* archive = D3D9FilterSeam.ShaderArchive;
  // The seam's archive, when set, takes the place of the back end's filter archive; -1 when
  // neither is available.
  if (archive == nullptr) {
    if (!ShaderCodeD3D9.FilterArchiveOpen) return -1;
    archive = &ShaderCodeD3D9.FilterArchive;
  }
  return CreateFilterShaderFromArchive(archive, fileName, pixelShader);
}

int HasPrecompiledRgbaMixD3D9() {
  // Any entry with code counts; ApplyBlendRgbaMixD3D9 falls back to the archive's generic program
  // when none has any.
  for (const ShaderCodeEntryD3D11& entry : ShaderCodeD3D9.Filter) {
    if (entry.Code != nullptr && entry.Size > 0) return 1;
  }
  return 0;
}

// ---- passes ----------------------------------------------------------------------

int RestoreFilterRenderStateD3D9(const UserShaderStateSave* save) {
  if (save == nullptr) return -1;
  // At most 8 slots are restored, whatever SlotCount says. A saved 0 is bound as -1, which empties
  // the slot.
  for (int i = 0; i < save->SlotCount && i < 8; ++i) {
    BindShaderTextureSlot(i, save->TextureSlots[i] == 0 ? -1 : save->TextureSlots[i]);
  }
  // The programs are selected again after the textures, in the order DrawBody saved them.
  SelectUserVertexShader(save->VertexShader);
  SelectUserPixelShader(save->PixelShader);
  return 0;
}

namespace {

// The pre-transformed vertex of the standard quad: position, two colours
// that carry no meaning, and two texture coordinate pairs (40 bytes).
struct QuadVertex {
  float x, y, z, rhw;
  std::uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(QuadVertex) == 40, "the filter quad's vertices are 40 bytes");
// Position with rhw, two colours and two coordinate pairs, matching QuadVertex's 40 bytes. The
// scale format has eight texture coordinate sets for the taps of FilterScaleVertexD3D9.
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
constexpr DWORD kScaleFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (8u << D3DFVF_TEXCOUNT_SHIFT);
static_assert(kQuadFvf == 0x2C4 && kScaleFvf == 0x844, "the quads' vertex formats");

// The texture rectangle of a graph's own corners, as its first piece keeps
// them, divided by that piece's texture size.
bool OwnTextureRect(const GraphRecord* graph, float* u0, float* v0, float* u1, float* v1) {
  // Only the first piece is used, with the graph's own width and height. For example, srcX 16,
  // width 100 and texture width 128 give u 0.125 to 0.90625.
  if (graph->tileInfoCount < 1) return false;
  const GraphTileDrawInfo& piece = GraphTilePieces(graph)[0];
  if (piece.tile == nullptr || piece.tile->textureWidth <= 0 || piece.tile->textureHeight <= 0) return false;
  const float tw = static_cast<float>(piece.tile->textureWidth);
  const float th = static_cast<float>(piece.tile->textureHeight);
  *u0 = static_cast<float>(piece.srcX) / tw;
  *v0 = static_cast<float>(piece.srcY) / th;
  *u1 = static_cast<float>(piece.srcX + graph->width) / tw;
  *v1 = static_cast<float>(piece.srcY + graph->height) / th;
  return true;
}

}  // namespace

int RenderFilterQuadD3D9(GraphFilterContext* info, int scale, const FilterScaleVertexD3D9* vertices) {
  if (info == nullptr || !HasDevice()) return -1;
  FilterSurface source;
  if (!ResolveFilterSurface(info->sourceHandle, false, &source)) return -1;
  GraphRecord* destGraph = nullptr;
  IDirect3DSurface9* target = TargetSurface(info->targetHandle, &destGraph);
  if (target == nullptr || SetCachedRenderTargetD3D9(target, 0) < 0) return -1;

  // The size of the source rectangle; a downscale divides it for the output quad while the texture
  // coordinates still span the whole rectangle.
  const int w = info->right - info->left;
  const int h = info->bottom - info->top;
  // A scale of 1 or below draws at full size. For example, w 640 at scale 4 gives a quad 160
  // pixels wide.
  const int divisor = scale > 1 ? scale : 1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  QuadVertex quad[4] = {};
  // Built only for the standard quad; with caller vertices the quad stays zeroed and unused.
  if (vertices == nullptr) {
    const float left = static_cast<float>(info->destX) - 0.5f, top = static_cast<float>(info->destY) - 0.5f;
    const float right = left + static_cast<float>(w / divisor), bottom = top + static_cast<float>(h / divisor);
    const float u0 = static_cast<float>(info->left) / tw, v0 = static_cast<float>(info->top) / th;
    const float u1 = static_cast<float>(info->right) / tw, v1 = static_cast<float>(info->bottom) / th;
    // Corners in triangle-strip order: top left, top right, bottom left, bottom right.
    const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; ++k) {
      // The second coordinate pair stays at zero unless a blend graph fills it below.
      quad[k] = QuadVertex{xs[k], ys[k], 0.0f, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, us[k], vs[k], 0.0f, 0.0f};
    }
  }

  if (info->blendFlag != 0) {
    const GraphRecord* blend = LookupGraphRecord(info->blendGraph, 0);
    // A blend call without a usable blend graph fails before anything is bound.
    if (blend == nullptr || blend->tileInfoCount < 1) return -1;
    if (vertices == nullptr) {
      float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
      if (info->useBlendPos != 0) {
        const GraphTileDrawInfo& piece = GraphTilePieces(blend)[0];
        if (piece.tile == nullptr || piece.tile->textureWidth <= 0 || piece.tile->textureHeight <= 0) return -1;
        // The blend graph's position inside its texture.
        const int ox = piece.srcX - piece.dstX, oy = piece.srcY - piece.dstY;
        // With an end point the blend rectangle has its own size, and the blend graph is stretched
        // over the output; otherwise it is read 1:1 at the output's size.
        const int right = info->useBlendEnd != 0 ? info->blendX2 : info->blendX + w;
        const int bottom = info->useBlendEnd != 0 ? info->blendY2 : info->blendY + h;
        const float btw = static_cast<float>(piece.tile->textureWidth);
        const float bth = static_cast<float>(piece.tile->textureHeight);
        u0 = static_cast<float>(info->blendX + ox) / btw;
        v0 = static_cast<float>(info->blendY + oy) / bth;
        u1 = static_cast<float>(right + ox) / btw;
        v1 = static_cast<float>(bottom + oy) / bth;
      } else if (!OwnTextureRect(blend, &u0, &v0, &u1, &v1)) {
        return -1;
      }
      const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
      for (int k = 0; k < 4; ++k) {
        quad[k].u1 = us[k];
        quad[k].v1 = vs[k];
      }
    }
    // The blend graph is sampled from slot 1 through the second coordinate pair and the source
    // from slot 0 through the first.
    BindShaderTextureSlot(1, info->blendGraph);
  }
  BindShaderTextureSlot(0, info->sourceHandle);

  // Pending batch vertices are drawn before the target, the programs and the vertex format change
  // under them.
  FlushDrawBatch();
  BeginSceneD3D9();
  if (PrepareShaderDrawStateD3D9(0, -1, 0, 1) < 0) return -1;
  // The quad is pre-transformed: no vertex shader runs.
  ResetCachedVertexShaderD3D9(0);
  if (SetCachedFvfD3D9(vertices != nullptr ? kScaleFvf : kQuadFvf) < 0) return -1;
  // Each vertex layout is drawn with its own stride: two triangles from four strip vertices.
  const HRESULT drawn = vertices != nullptr
                            ? Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(FilterScaleVertexD3D9))
                            : Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  // Counted whether or not the draw succeeded.
  ++GraphicsSystem.drawCallCount;
  // A multisampled target is resolved right after the pass, so the next pass or the copy back
  // reads what was drawn.
  if (destGraph != nullptr && IsGraphMultiSampled(info->targetHandle) != 0) {
    EndSceneD3D9();
    ResolveMultiSampled(destGraph);
  }
  return drawn == D3D_OK ? 0 : -1;
}

namespace {

// ---- the bodies' common shape ---------------------------------------------------------

// Up to 21 registers of four floats; the run from the lowest written to
// the highest goes to the store.
struct Registers {
  // Put writes registers 0 to 20 without a range check. Registers between the lowest and highest
  // written go to the store too, as zeros. For example, Put(0) and Put(2) give first 0, end 3 and
  // Count 3.
  float values[21][4] = {};
  int first = 21;
  int end = 0;
  void Put(int reg, float x, float y, float z, float w) {
    float* r = values[reg];
    r[0] = x, r[1] = y, r[2] = z, r[3] = w;
    first = std::min(first, reg);
    end = std::max(end, reg + 1);
  }
  // An untouched set has first 21 and end 0, so Count is 0 and DrawBody uploads nothing.
  int Count() const { return end > first ? end - first : 0; }
  void PutColor(int reg, const ColorF& c) { Put(reg, c.red, c.green, c.blue, c.alpha); }
};

// What every body does first: the device must exist; a body that samples
// nearest texels says so before its program is made. False without a
// device.
bool BeginBody(const GraphFilterContext* info, bool nearest) {
  if (info == nullptr || !HasDevice()) return false;
  // Draw mode 0 takes the place of the pass state's mode 1 and lasts until EndFilterPassesD3D9
  // restores the caller's mode.
  if (nearest) ChangeDrawMode(0);
  return true;
}

// A value no handle takes, so DrawBody can tell "leave slot 1 alone" apart from -1, which empties
// it.
constexpr int kNoExtraTexture = -3;

// Draws the pass with `shader`: the user-shader state of `slots` texture
// slots is kept, the registers go to use area 1, the shader becomes
// the user pixel shader and `extraTexture` (kNoExtraTexture: none; -1
// empties it) goes to slot 1; afterwards the state is back and the
// registers are withdrawn. 0, or -1 when the quad could not be drawn.
int DrawBody(GraphFilterContext* info, int shader, int slots, const Registers& registers, int extraTexture,
             int scale, const FilterScaleVertexD3D9* vertices) {
  // The current user shaders and `slots` texture slots are saved, so that the body's program and
  // textures do not remain after the pass.
  UserShaderStateSave save{};
  save.VertexShader = UserShaders.vertexShader;
  save.PixelShader = UserShaders.pixelShader;
  save.SlotCount = slots;
  for (int i = 0; i < slots; ++i) save.TextureSlots[i] = UserShaders.textureSlots[i];
  SetShaderConstantAreaMaskD3D9(&ShaderConstantsD3D9, 3);
  const int count = registers.Count();
  if (count > 0) {
    // Only the run from the lowest written register goes to the store, starting at that register's
    // number.
    SetShaderConstantsD3D9(&ShaderConstantsD3D9, kPixelFloat, kBodyArea, registers.first,
                           registers.values[registers.first], count, 1);
  }
  SelectUserPixelShader(shader);
  // Bound after the source's program is selected; RenderFilterQuadD3D9 then binds the source to
  // slot 0 and, for a blend, the blend graph to slot 1.
  if (extraTexture != kNoExtraTexture) BindShaderTextureSlot(1, extraTexture);
  const int drawn = RenderFilterQuadD3D9(info, scale, vertices);
  // The state and the registers are put back whether or not the draw succeeded.
  RestoreFilterRenderStateD3D9(&save);
  if (count > 0) ResetShaderConstantsD3D9(&ShaderConstantsD3D9, kPixelFloat, kBodyArea, registers.first, count);
  return drawn < 0 ? -1 : 0;
}

constexpr float kLumaR = FILTER_LUMA_R, kLumaG = FILTER_LUMA_G, kLumaB = FILTER_LUMA_B;

}  // namespace

// ---- blends ------------------------------------------------------------------------

int ApplyBlendBasicD3D9(GraphFilterContext* info, int) {
  if (!BeginBody(info, false)) return -1;
  // The type indexes the blend program table and BlendShaderNames, so it is checked against both
  // ends.
  if (info->type < 0 || info->type > GRAPH_BLEND_TYPE_MAX) return -1;
  const int shader = FilterShaderFromArchive(FILTER_SHADER_BLEND_BASIC + info->type, BlendShaderNames[info->type],
                                             FilterShaderLog::Named, LoadFilterShaderD3D9);
  if (shader < 0) return -1;
  Registers c;
  const float ratio = info->blendRatio;
  // c0 carries the blend ratio in every component and c1 carries ones.
  c.Put(0, ratio, ratio, ratio, ratio);
  c.Put(1, 1.0f, 1.0f, 1.0f, 1.0f);
  // Two slots are saved because RenderFilterQuadD3D9 binds the blend graph to slot 1.
  return DrawBody(info, shader, 2, c, kNoExtraTexture, 1, nullptr);
}

int ApplyBlendRgbaMixD3D9(GraphFilterContext* info, int red, int green, int blue, int alpha, int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  RgbaMixChoice choice;
  ChooseRgbaMixShader(red, green, blue, alpha, premultiplied, &choice);
  // A precompiled choice cannot be served when the table is empty, so the choice is rewritten to
  // the archive's generic program for the given alpha form.
  if (choice.Precompiled >= 0 && !HasPrecompiledRgbaMixD3D9()) {
    // Without the precompiled table the generic program mixes any selectors.
    const int pma = premultiplied != 0 ? 1 : 0;
    choice.Precompiled = -1;
    choice.Entry = FILTER_SHADER_RGBA_MIX_BASE + pma;
    std::snprintf(choice.Name, sizeof choice.Name, "%s", BlendShaderNames[BLEND_NAME_RGBA_MIX_BASE + pma]);
  }
  const int shader =
      choice.Precompiled >= 0
          ? FilterShaderFromCode(choice.Precompiled, ShaderCodeD3D9.Filter[choice.Precompiled].Code,
                                 ShaderCodeD3D9.Filter[choice.Precompiled].Size)
          : FilterShaderFromArchive(choice.Entry, choice.Name,
                                    choice.BuiltName ? FilterShaderLog::BuiltRgbaMix : FilterShaderLog::Named,
                                    LoadFilterShaderD3D9);
  if (shader < 0) return -1;
  Registers c;
  const float ratio = info->blendRatio;
  const int* s = choice.Select;
  c.Put(0, ratio, ratio, ratio, ratio);
  // Each selector goes to the program moved up by a half. For example, selectors 0, 1, 2, 3 become
  // 0.5, 1.5, 2.5, 3.5.
  c.Put(1, s[0] + 0.5f, s[1] + 0.5f, s[2] + 0.5f, s[3] + 0.5f);
  // The chosen program reads the two graphs the other way round, so source and blend are swapped
  // for the draw and swapped back, leaving info as it was even on failure.
  if (choice.Swap) std::swap(info->sourceHandle, info->blendGraph);
  const int result = DrawBody(info, shader, 2, c, kNoExtraTexture, 1, nullptr);
  if (choice.Swap) std::swap(info->sourceHandle, info->blendGraph);
  return result;
}

// ---- filters -------------------------------------------------------------------------

int ApplyFilterMonoD3D9(GraphFilterContext* info, float cb, float cr) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(kMonoGroup, 0);
  if (shader < 0) return -1;
  Registers c;
  // c0 holds the luma weights and c1 the per-channel offsets made from cb and cr.
  c.Put(0, kLumaR, kLumaG, kLumaB, 0.0f);
  // For example, cb 0 and cr 0.1 give offsets of 0.1402 red, -0.071414 green and 0 blue.
  c.Put(1, cr * 1.402f, cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f);
  return DrawBody(info, shader, 1, c, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterGaussD3D9(GraphFilterContext* info, int kernel, float, const float* weights) {
  if (!BeginBody(info, false)) return -1;
  // Kernel 16 takes the 16-pixel program and 32 the 32-pixel one; any other value takes the
  // 8-pixel program.
  const int shader = GroupShader(kGaussGroup, kernel == 16 ? 1 : kernel == 32 ? 2 : 0);
  if (shader < 0) return -1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  Registers c;
  // c0 carries the source texture size.
  c.Put(0, tw, th, 0.0f, 0.0f);
  // c1 to c4 carry the 16 weights, four per register; without a weight array they are all zero.
  for (int i = 0; i < 4; ++i) {
    const auto weight = [&](int k) { return weights != nullptr ? weights[k] : 0.0f; };
    c.Put(1 + i, weight(i * 4), weight(i * 4 + 1), weight(i * 4 + 2), weight(i * 4 + 3));
  }
  // Pass 0 blurs along x and pass 1 along y, as SetupFilterPassesD3D9 set two passes for Gauss.
  const bool horizontal = info->passIndex == 0;
  for (int i = 0; i < 16; ++i) {
    const float texels = GaussTapTexels(i);
    // c5 to c20 carry each tap's offset in texture coordinates along the pass's axis only. For
    // example, 2 texels over a 256-texel width give 0.0078125.
    c.Put(5 + i, horizontal ? texels / tw : 0.0f, horizontal ? 0.0f : texels / th, 0.0f, 0.0f);
  }
  const int result = DrawBody(info, shader, 1, c, kNoExtraTexture, 1, nullptr);
  // The edge repeat below is done only after a successful horizontal pass.
  if (result < 0 || !horizontal) return result;

  // The vertical pass reads below the output's last row: the rows down to
  // the bottom of the target repeat it.
  GraphRecord* target = LookupGraphRecord(info->targetHandle, 0);
  // The repeat is drawn on the target's first tile; without one, or with an empty texture, the
  // pass result is returned as it is.
  const GraphTextureTile* tile = target != nullptr && target->source != nullptr && target->source->tiles != nullptr
                                     ? &target->source->tiles[0]
                                     : nullptr;
  if (tile == nullptr || tile->textureWidth <= 0 || tile->textureHeight <= 0) return result;
  const int w = info->right - info->left;
  const int h = info->bottom - info->top;
  const float dw = static_cast<float>(tile->textureWidth), dh = static_cast<float>(tile->textureHeight);
  // When the output already reaches the texture's bottom there are no rows to fill.
  if (info->destY + h >= tile->textureHeight) return result;
  const float left = static_cast<float>(info->destX) - 0.5f, right = static_cast<float>(info->destX + w) - 0.5f;
  // A strip from the row below the output down to the texture's bottom edge, as wide as the
  // output.
  const float top = static_cast<float>(info->destY + h) - 0.5f, bottom = dh - 0.5f;
  const float u0 = static_cast<float>(info->destX) / dw, u1 = static_cast<float>(info->destX + w) / dw;
  // The last row's texel centre: sampled bilinearly, its edge would mix in
  // the row above.
  const float v = (static_cast<float>(info->destY + h) - 0.5f) / dh;
  ScreenVertex strip[4] = {{left, top, 0.0f, 1.0f, 255, 255, 255, 255, u0, v},
                           {right, top, 0.0f, 1.0f, 255, 255, 255, 255, u1, v},
                           {left, bottom, 0.0f, 1.0f, 255, 255, 255, 255, u0, v},
                           {right, bottom, 0.0f, 1.0f, 255, 255, 255, 255, u1, v}};
  // With its alpha, so that the rows repeat the last one whole.
  DrawUserPrimitiveD3D9(strip, 4, D3DPT_TRIANGLESTRIP, target, DRAW_PREPARE_TRANSPARENT, 0, 0, 0, 0, 0, 0);
  // The strip goes out at once, while the target is still the one it belongs to.
  FlushDrawBatch();
  return result;
}

int ApplyFilterDownScaleD3D9(GraphFilterContext* info, int factor) {
  // Another factor halves, as 2 does.
  if (factor != 4 && factor != 8) factor = 2;
  if (!BeginBody(info, false)) return -1;
  // Factors 2, 4 and 8 map to the group's variants 0, 1 and 2.
  const int shader = GroupShader(kDownScaleGroup, factor == 2 ? 0 : factor == 4 ? 1 : 2);
  if (shader < 0) return -1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  float offsets[16][2] = {};
  // One register per sample offset, starting at c0, each divided by the texture size.
  const int count = DownScaleTexelOffsets(factor, offsets);
  Registers c;
  for (int i = 0; i < count; ++i) c.Put(i, offsets[i][0] / tw, offsets[i][1] / th, 0.0f, 0.0f);
  // The factor is passed as the quad's divisor, so the output is 1/factor of the source rectangle.
  return DrawBody(info, shader, 1, c, kNoExtraTexture, factor, nullptr);
}

int ApplyFilterBrightClipD3D9(GraphFilterContext* info, int compare, float threshold, int fillFlag,
                              const ColorF* fillColor, int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  // Fill adds 2, premultiplied alpha adds 1 and compare 5 adds 4. Any other compare takes one of
  // the first four variants. For example, compare 5 with fill and premultiplied alpha gives
  // variant 7.
  const int variant = (fillFlag != 0 ? 2 : 0) + (premultiplied != 0 ? 1 : 0) + (compare == 5 ? 4 : 0);
  const int shader = GroupShader(kBrightClipGroup, variant);
  if (shader < 0) return -1;
  Registers c;
  c.Put(0, threshold, threshold, threshold, threshold);
  c.Put(1, kLumaR, kLumaG, kLumaB, 0.0f);
  // Without a fill colour c2 is not written, and the upload stops at c1.
  if (fillColor != nullptr) c.PutColor(2, *fillColor);
  return DrawBody(info, shader, 1, c, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterBrightScaleD3D9(GraphFilterContext* info, int minimum, int maximum, int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(kBrightScaleGroup, premultiplied != 0 ? 1 : 0);
  if (shader < 0) return -1;
  // The front end keeps maximum above minimum; an empty range is a step.
  const int range = maximum - minimum;
  Registers c;
  // For example, minimum 64 and maximum 192 give 64/255 ≈ 0.251 and 255/128 ≈ 1.992. An empty
  // range uses 65536 as its scale.
  c.Put(0, minimum / 255.0f, range > 0 ? 255.0f / static_cast<float>(range) : 65536.0f, 0.0f, 0.0f);
  return DrawBody(info, shader, 1, c, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterHsbD3D9(GraphFilterContext* info, int form, float hue, float saturation, float brightness,
                       int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  // The relative form converts to HSB values in pass 0 and back in pass 1;
  // the hue-lock form does it all in its one pass.
  const int step = form == 1 ? 4 : info->passIndex == 0 ? 0 : 2;
  const int shader = GroupShader(kHsbGroup, step + (premultiplied != 0 ? 1 : 0));
  if (shader < 0) return -1;
  Registers c;
  // Only a positive saturation is scaled, by 5 (0.2 becomes 1.0); zero and negative values are
  // passed as they are.
  c.Put(0, hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f);
  c.Put(1, 0.5f, 0.5f, 0.5f, 0.5f);
  c.Put(2, 1.0f, 1.0f, 1.0f, 1.0f);
  return DrawBody(info, shader, 1, c, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterInvertD3D9(GraphFilterContext* info, int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(kInvertGroup, premultiplied != 0 ? 1 : 0);
  if (shader < 0) return -1;
  // An empty register set uploads and withdraws nothing.
  return DrawBody(info, shader, 1, Registers{}, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterLevelD3D9(GraphFilterContext* info, float minimum, float maximum, float, float outMin, float outMax,
                         int premultiplied) {
  if (!BeginBody(info, false)) return -1;
  const int shader = GroupShader(kLevelGroup, premultiplied != 0 ? 1 : 0);
  if (shader < 0) return -1;
  // An empty input range is a step at its start.
  const float range = maximum - minimum;
  Registers c;
  // For example, minimum 0.2 and maximum 0.7 give a scale of 2.0. An empty or reversed range uses
  // 65536. The fourth argument is not used here.
  c.Put(0, minimum, range > 0.0f ? 1.0f / range : 65536.0f, outMin, outMax);
  // The handle-table entry FILTER_SHADER_LEVEL_GRAPH is bound to slot 1, so two slots are saved
  // and restored.
  return DrawBody(info, shader, 2, c, FilterShaderHandleTable[FILTER_SHADER_LEVEL_GRAPH], 1, nullptr);
}

int ApplyFilterTwoColorD3D9(GraphFilterContext* info, float threshold, const ColorF* dark, const ColorF* bright,
                            int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(kTwoColorGroup, premultiplied != 0 ? 1 : 0);
  if (shader < 0) return -1;
  Registers c;
  // The threshold, given on a 0..255 scale, rides in c0's fourth component beside the luma
  // weights.
  c.Put(0, kLumaR, kLumaG, kLumaB, threshold / 255.0f);
  // A missing colour is sent as a default ColorF.
  c.PutColor(1, dark != nullptr ? *dark : ColorF{});
  c.PutColor(2, bright != nullptr ? *bright : ColorF{});
  return DrawBody(info, shader, 1, c, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterGradientMapD3D9(GraphFilterContext* info, int gradientGraph, int reverse, int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  // Reverse adds 2 and premultiplied alpha adds 1, following the gradient-map names' order.
  const int shader = GroupShader(kGradientMapGroup, (reverse != 0 ? 2 : 0) + (premultiplied != 0 ? 1 : 0));
  if (shader < 0) return -1;
  Registers c;
  c.Put(0, kLumaR, kLumaG, kLumaB, 0.0f);
  // The gradient graph is bound to slot 1, so two slots are saved and restored around the draw.
  return DrawBody(info, shader, 2, c, gradientGraph, 1, nullptr);
}

int ApplyFilterReplacementD3D9(GraphFilterContext* info, std::uint32_t find, std::uint32_t put, int premultiplied) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(kReplacementGroup, premultiplied != 0 ? 1 : 0);
  if (shader < 0) return -1;
  // Shifts 16, 8, 0 and 24 take red, green, blue and alpha. For example, 0x80FF0000 becomes (1, 0,
  // 0, 128/255).
  const auto byte = [](std::uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xFF) / 255.0f; };
  Registers c;
  c.Put(0, byte(find, 16), byte(find, 8), byte(find, 0), byte(find, 24));
  c.Put(1, byte(put, 16), byte(put, 8), byte(put, 0), byte(put, 24));
  return DrawBody(info, shader, 1, c, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterPremulAlphaD3D9(GraphFilterContext* info) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(kPremulAlphaGroup, 0);
  if (shader < 0) return -1;
  return DrawBody(info, shader, 1, Registers{}, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterInterpAlphaD3D9(GraphFilterContext* info) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(kInterpAlphaGroup, 0);
  if (shader < 0) return -1;
  return DrawBody(info, shader, 1, Registers{}, kNoExtraTexture, 1, nullptr);
}

int ApplyFilterYuvToRgbD3D9(GraphFilterContext* info, int uvGraph) {
  if (!BeginBody(info, true)) return -1;
  // Either type value selects the programs whose names end in _RRA.
  const bool alphaHalf = info->type == GRAPH_FILTER_YUV_TO_RGB_ALPHA || info->type == GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV;
  // A uvGraph of -1 means no separate chroma graph.
  const bool chroma = uvGraph != -1;
  // The alpha-half form adds 2 and a chroma graph adds 1, matching the order of the four YUV
  // names.
  const int shader = GroupShader(kYuvGroup, (alphaHalf ? 2 : 0) + (chroma ? 1 : 0));
  if (shader < 0) return -1;
  Registers c;
  // c0 only where the program reads it: the chroma graph's place or the
  // alpha half. The range's coefficients (c1, c2) every program reads.
  const YuvCoefficients& m = YuvCoefficientsOf(info->yuvRange);
  const auto f = [](std::int32_t value) { return static_cast<float>(value); };
  // The range's integer coefficients are converted to floats unchanged for c1 and c2.
  c.Put(1, f(m.lumaScale), f(m.lumaOffset), f(m.shift), 0.0f);
  c.Put(2, f(m.blueU), f(m.greenU), f(m.greenV), f(m.redV));
  if (chroma || alphaHalf) {
    float place[4];
    YuvToRgbPlaceConstantsHw(info->sourceHandle, uvGraph, place);
    c.Put(0, place[0], place[1], place[2], place[3]);
  }
  // Without a chroma graph slot 1 is emptied, so no earlier texture remains bound there.
  return DrawBody(info, shader, 2, c, chroma ? uvGraph : -1, 1, nullptr);
}

namespace {

// The four corners of a width x height output at (0, 0), moved by -0.5 as
// every pre-transformed quad here, each with its corner's texture
// coordinate moved by the filter's texel offsets.
void FillScaleVertices(FilterScaleVertexD3D9 (&v)[4], int type, int width, int height, float tw, float th) {
  // One x/y texel offset per tap, eight per corner, matching the scale vertex's eight coordinate
  // sets.
  float dx[8], dy[8];
  ScaleFilterTexelOffsets(type, dx, dy);
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the corner picks the right edge and bit 1 the lower edge, giving strip order. For
    // example, corner 3 of a 320 x 240 output lands at (319.5, 239.5) with base coordinate (1, 1).
    const int right = corner & 1;
    const int lower = corner >> 1;
    FilterScaleVertexD3D9& out = v[corner];
    out.x = (right ? static_cast<float>(width) : 0.0f) - 0.5f;
    out.y = (lower ? static_cast<float>(height) : 0.0f) - 0.5f;
    out.z = 0.0f;
    out.rhw = 1.0f;
    out.diffuse = 0xFFFFFFFFu;
    for (int k = 0; k < 8; ++k) {
      // Coordinates start from 0 or 1 at each edge, so the taps cover the whole source texture,
      // moved by each offset in texels.
      out.uv[k][0] = static_cast<float>(right) + dx[k] / tw;
      out.uv[k][1] = static_cast<float>(lower) + dy[k] / th;
    }
  }
}

int ScaleFilter(GraphFilterContext* info, const FilterGroup& group, int type, float step, int width, int height) {
  if (!BeginBody(info, true)) return -1;
  const int shader = GroupShader(group, 0);
  if (shader < 0) return -1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  Registers c;
  // c0 carries the texture size and c1 the step in texture coordinates.
  c.Put(0, tw, th, 0.0f, 0.0f);
  c.Put(1, step / tw, 0.0f, 0.0f, 0.0f);
  FilterScaleVertexD3D9 vertices[4];
  FillScaleVertices(vertices, type, width, height, tw, th);
  // With caller vertices, RenderFilterQuadD3D9 draws the eight-tap quad under the scale format
  // instead of building its own quad.
  return DrawBody(info, shader, 1, c, kNoExtraTexture, 1, vertices);
}

}  // namespace

int ApplyFilterBicubicD3D9(GraphFilterContext* info, int width, int height) {
  // Bicubic passes a step of 2 texels and Lanczos-3 a step of 1.
  return ScaleFilter(info, kBicubicGroup, GRAPH_FILTER_BICUBIC, 2.0f, width, height);
}

int ApplyFilterLanczos3D3D9(GraphFilterContext* info, int width, int height) {
  return ScaleFilter(info, kLanczos3Group, GRAPH_FILTER_LANCZOS3, 1.0f, width, height);
}

// ---- installation ----------------------------------------------------------------------

int InstallDirect3D9Filter() {
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.filterRectBltSetup = SetupFilterPassesD3D9;
  b.filterDrawPass = PrepareFilterPassD3D9;
  b.filterRestoreDrawParams = EndFilterPassesD3D9;
  b.filterCopyBack = CopyFilterResultD3D9;
  b.filterMono = ApplyFilterMonoD3D9;
  b.filterGauss = ApplyFilterGaussD3D9;
  b.filterDownScale = ApplyFilterDownScaleD3D9;
  b.filterBrightClip = ApplyFilterBrightClipD3D9;
  b.filterBrightScale = ApplyFilterBrightScaleD3D9;
  b.filterHsb = ApplyFilterHsbD3D9;
  b.filterInvert = ApplyFilterInvertD3D9;
  b.filterLevel = ApplyFilterLevelD3D9;
  b.filterTwoColor = ApplyFilterTwoColorD3D9;
  b.filterGradientMap = ApplyFilterGradientMapD3D9;
  b.filterReplacement = ApplyFilterReplacementD3D9;
  b.filterPremulAlpha = ApplyFilterPremulAlphaD3D9;
  b.filterInterpAlpha = ApplyFilterInterpAlphaD3D9;
  b.filterYuvToRgb = ApplyFilterYuvToRgbD3D9;
  b.filterBicubic = ApplyFilterBicubicD3D9;
  b.filterLanczos3 = ApplyFilterLanczos3D3D9;
  // No Direct3D 9 body exists for these two; CopyFilterResultD3D9 returns 0 for them without
  // copying anything.
  b.filterSsao = nullptr;
  b.filterFloatColorScale = nullptr;
  // The blend entries are served by the same quad drawing, with the blend graph bound to slot 1.
  b.blendBasic = ApplyBlendBasicD3D9;
  b.blendRgbaMix = ApplyBlendRgbaMixD3D9;
  return 0;
}

}  // namespace MdLib
