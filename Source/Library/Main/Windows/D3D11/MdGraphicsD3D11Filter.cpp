// The Direct3D 11 back end's graph filters and blends (see the header).
#include "D3D11/MdGraphicsD3D11Filter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdGraphFilterPass.h"
#include "MdGraphics.h"
#include "MdGraphicsHwFilter.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMath.h"

namespace MdLib {

// Cache of work render-target handles, indexed as [float flag 0 or 1][log2 width][log2
// height][slot 0 or 1] by PrepareFilterWorkTextureD3D11; each cell holds one handle, reused by
// later calls with the same key.
FilterWorkTextureCacheD3D11Info FilterWorkTextureCacheD3D11{};
// When its ShaderArchive is set, LoadFilterShaderD3D11 reads filter shaders from it instead of the
// built-in filter archive.
D3D11FilterSeams D3D11FilterSeam{};

namespace {

// ---- the shader names ----------------------------------------------------------

// The filter programs, each filter's variants in the order of its group in
// FilterShaderHandleTable.
constexpr int FILTER_SHADER_NAME_NUM = 47;
// GroupShader indexes this by group.name + variant, so a group's names must stay contiguous and in
// variant order, and FILTER_SHADER_NAME_NUM must match the count. For example, the eight
// BrightClip names run from index 7 to 14 in the order fill*2 + premultiplied + greater*4, which
// is the variant ApplyFilterBrightClipD3D11 computes. The SSAO names sit at 43 to 45 and
// FloatColorScale at 46, matching the two groups below.
const char* const kFilterShaderNames[FILTER_SHADER_NAME_NUM] = {
    "Mono.pso",
    "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
    "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso",
    "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "", "",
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
    "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso",
    "FloatColorScale.pso",
};

// The two groups past Lanczos-3, Direct3D 11's alone.
constexpr FilterGroup kSsaoGroup{FILTER_SHADER_SSAO, 43};
// SSAO's three names (43, 44, 45) are picked by passIndex 0 to 2. The FloatColorScale group's
// single name is the table's last entry.
constexpr FilterGroup kFloatColorScaleGroup{FILTER_SHADER_FLOAT_COLOR_SCALE, 46};

// ---- shader loading ----------------------------------------------------------------

// The handle of table entry `entry`, made from the archive member `name`
// when the entry holds none. -1 (logged) when it cannot be made.
int NamedShader(int entry, const char* name, FilterShaderLog kind) {
  // The loader passed here is this back end's, so archive lookups follow LoadFilterShaderD3D11's
  // choice between the seam archive and the built-in one.
  return FilterShaderFromArchive(entry, name, kind, LoadFilterShaderD3D11);
}

int GroupShader(const FilterGroup& group, int variant) {
  // Both the handle-table entry and the name index advance by the same variant. For example,
  // kSsaoGroup with variant 2 uses entry FILTER_SHADER_SSAO + 2 and name 45, "SSAO_MIX.pso".
  return NamedShader(group.entry + variant, kFilterShaderNames[group.name + variant], FilterShaderLog::Named);
}

int PrecompiledRgbaMixShader(int variant) {
  // The variant must be within ShaderCodeD3D11.RgbaMix; ChooseRgbaMixShader supplies it. The same
  // number also serves as the handle-table entry passed below.
  const ShaderCodeEntryD3D11& code = ShaderCodeD3D11.RgbaMix[variant];
  return FilterShaderFromCode(variant, code.Code, code.Size);
}

// ---- surfaces ----------------------------------------------------------------------

bool HasDevice() { return D3D11Interfaces.Device != nullptr && D3D11Interfaces.Context != nullptr; }

const GraphTextureD3D11* FirstTexture(const GraphRecord* graph) {
  // Only the first tile is returned. A graph split over several tiles must be assembled with
  // GatherPieces before a pass can read it as one texture.
  if (graph == nullptr || graph->source == nullptr || !graph->source->format.isTexture ||
      graph->source->tileCount < 1 || graph->source->tiles == nullptr) {
    return nullptr;
  }
  return GraphTextureOfTileD3D11(&graph->source->tiles[0]);
}


template <typename T>
T* ShadowObject(ShadowMapRecord* shadowMap, ShadowMapObjectsD3D11 slot) {
  // The slot pointer is untyped; the caller must pick the D3D11 type that matches the slot it
  // reads.
  return static_cast<T*>(shadowMap->device.slots[slot]);
}

// A texture a pass reads: a graph's first tile (its multisampled picture
// resolved first), its own depth buffer when `depth`, or a shadow map.
struct ReadTexture {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  // This is set only for graph sources and stays null for shadow maps. RenderFilterQuadD3D11 reads
  // it for the second input, which it resolves with shadow maps refused.
  GraphRecord* graph = nullptr;
};

// Graph handles are tried first, then shadow maps when allowed. The result is false unless both a
// texture and a view exist; for example, a depth read of a graph without a depth buffer fails.
bool ResolveReadTexture(int handle, bool depth, bool shadowMapAllowed, ReadTexture* out) {
  *out = ReadTexture{};
  if (GraphRecord* graph = LookupGraphRecord(handle, 0); graph != nullptr) {
    const GraphTextureD3D11* tile = FirstTexture(graph);
    if (tile == nullptr) return false;
    out->graph = graph;
    if (depth) {
      out->texture = tile->DepthTexture;
      out->view = tile->DepthShaderView;
    } else {
      // The multisampled picture is resolved into the plain texture on every read, using that
      // texture's format, so that the shader samples what was last drawn rather than a stale copy.
      if (tile->MsaaTexture != nullptr && tile->Texture != nullptr) {
        D3D11_TEXTURE2D_DESC desc{};
        D3D11Texture2DGetDesc(tile->Texture, &desc);
        ResolveGraphTextureD3D11(tile->MsaaTexture, tile->Texture, 0, desc.Format);
      }
      out->texture = tile->Texture;
      out->view = tile->ShaderView;
    }
    return out->texture != nullptr && out->view != nullptr;
  }
  // Shadow maps are accepted only when the caller allows them.
  if (!shadowMapAllowed) return false;
  ShadowMapRecord* shadowMap = LookupShadowMapRecord(handle, 0);
  if (shadowMap == nullptr) return false;
  out->texture = ShadowObject<ID3D11Texture2D>(shadowMap, SHADOWMAP_OBJECT_TEXTURE);
  out->view = ShadowObject<ID3D11ShaderResourceView>(shadowMap, SHADOWMAP_OBJECT_SHADER_VIEW);
  return out->texture != nullptr && out->view != nullptr;
}

// A texture a pass writes: a drawable graph's first tile, a shadow map or
// the screen (the sub back buffer when there is one, else the back buffer).
struct WriteTexture {
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
};

// The screen constant is checked first, then graphs, then shadow maps. A handle that matches none,
// or a screen with no sub back buffer while the main window is not in use, yields false.
bool ResolveWriteTexture(int handle, WriteTexture* out) {
  *out = WriteTexture{};
  if (handle == GRAPH_FILTER_SCREEN) {
    const SubBackBufferD3D11State& sub = SubBackBufferD3D11;
    if (sub.Texture != nullptr) {
      out->texture = sub.Texture;
      out->view = sub.RTV;
    } else {
      const OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];
      if (main.InUse) {
        out->texture = main.BufferTexture;
        out->view = main.BufferRTV;
      }
    }
  } else if (GraphRecord* graph = LookupGraphRecord(handle, 0); graph != nullptr) {
    const GraphTextureD3D11* tile = FirstTexture(graph);
    // Only graphs whose tile has render-target views, that is drawable graphs, can be written;
    // others fail.
    if (tile != nullptr && tile->TargetViews != nullptr) {
      out->texture = tile->Texture;
      out->view = tile->TargetViews[0];
    }
  } else if (ShadowMapRecord* shadowMap = LookupShadowMapRecord(handle, 0); shadowMap != nullptr) {
    out->texture = ShadowObject<ID3D11Texture2D>(shadowMap, SHADOWMAP_OBJECT_TEXTURE);
    out->view = ShadowObject<ID3D11RenderTargetView>(shadowMap, SHADOWMAP_OBJECT_TARGET_VIEW);
  }
  return out->texture != nullptr && out->view != nullptr;
}


// Draws every piece of the graph at its place in the work target.
int GatherPieces(GraphRecord* graph, int work) {
  // The pieces are copied with no shader and no blending. The loop stops at the first failing
  // piece, so the work target may be left partly filled when -1 is returned.
  WriteTexture target;
  if (!ResolveWriteTexture(work, &target)) return -1;
  const GraphTileDrawInfo* pieces = GraphTilePieces(graph);
  for (int i = 0; i < graph->tileInfoCount; ++i) {
    const GraphTileDrawInfo& piece = pieces[i];
    const GraphTextureD3D11* tile = GraphTextureOfTileD3D11(piece.tile);
    if (tile == nullptr || tile->Texture == nullptr || tile->ShaderView == nullptr) return -1;
    // Source and destination have equal sizes, so each copy is 1:1. For example, a piece with srcX
    // 0, dstX 1024 and width 512 goes from columns [0, 512) of its tile to [1024, 1536) of the
    // work target.
    const RECT from{piece.srcX, piece.srcY, piece.srcX + piece.width, piece.srcY + piece.height};
    const RECT to{piece.dstX, piece.dstY, piece.dstX + piece.width, piece.dstY + piece.height};
    if (StretchRectD3D11(tile->Texture, tile->ShaderView, &from, target.texture, target.view, &to, 0, 0, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) < 0) {
      return -1;
    }
  }
  return 0;
}

// ---- constants ----------------------------------------------------------------------

// The CPU copy of the filter constants, 80 registers of four floats.
float* FilterRegisters() {
  ConstantBufferD3D11* buffer = PixelFilterConstantsD3D11;
  // At least 80 * 16 = 1280 bytes are required. Otherwise null is returned, so bodies fail before
  // writing; SSAO, the largest user, writes up to register 73.
  return buffer != nullptr && buffer->Data != nullptr && buffer->Size >= 80 * 16 ? static_cast<float*>(buffer->Data)
                                                                                  : nullptr;
}

void Put(float* c, int reg, float x, float y, float z, float w) {
  // Register reg occupies floats reg*4 to reg*4+3; for example, register 2 is c[8] to c[11].
  float* r = c + reg * 4;
  r[0] = x, r[1] = y, r[2] = z, r[3] = w;
}

void PutColor(float* c, int reg, const ColorF& color) { Put(c, reg, color.red, color.green, color.blue, color.alpha); }

void UploadFilterConstants() {
  // Dirty is set before the commit so that it treats the CPU copy as changed. Register writes made
  // after this call reach the GPU only with the next upload.
  PixelFilterConstantsD3D11->Dirty = 1;
  CommitConstantBufferD3D11(PixelFilterConstantsD3D11);
}

// What every body does first: the device and the constants must exist,
// then its shader. The shader handle, or -1.
int BeginBody(GraphFilterContext* info, const FilterGroup& group, int variant, float** registers) {
  // The device is checked first, then the registers, then the shader. *registers may already be
  // set when the shader then fails; callers check only the returned handle.
  if (!HasDevice() || info == nullptr) return -1;
  *registers = FilterRegisters();
  if (*registers == nullptr) return -1;
  return GroupShader(group, variant);
}

// These luma weights are shared by Mono, BrightClip, TwoColor and GradientMap, always in x, y and
// z of a register.
constexpr float kLumaR = FILTER_LUMA_R, kLumaG = FILTER_LUMA_G, kLumaB = FILTER_LUMA_B;

}  // namespace

// ---- work render targets ---------------------------------------------------

int PrepareFilterWorkTextureD3D11(int floatFlag, int width, int height, int slot) {
  // A negative log2 means FilterWorkSizeLog2 rejected the size. Only slots 0 and 1 exist, so that
  // one pass can hold a gathered source and a work target of the same float flag and size in
  // different cells.
  const int widthLog = FilterWorkSizeLog2(width);
  const int heightLog = FilterWorkSizeLog2(height);
  if (widthLog < 0 || heightLog < 0 || slot < 0 || slot > 1) return -1;
  return PrepareFilterWorkGraph(&FilterWorkTextureCacheD3D11.Handles[floatFlag != 0 ? 1 : 0][widthLog][heightLog][slot],
                                floatFlag, 0, widthLog, heightLog);
}

// ---- the frame of a filter call ----------------------------------------------

int SetupFilterPassesD3D11(GraphFilterContext* info, const GraphFilterParams*) {
  if (info == nullptr) return -1;
  info->passCount = -1;
  if (info->blendFlag != 0) {
    info->passCount = 1;
    info->workTargetFlag = 0;
  } else if (info->type == GRAPH_FILTER_GAUSS) {
    info->passCount = 2;
    info->workTargetFlag = 1;
  } else if (info->type == GRAPH_FILTER_SSAO) {
    info->passCount = 3;
    info->workTargetFlag = 1;
  } else {
    info->passCount = 1;
    info->workTargetFlag = 0;
  }
  // Whenever the source rectangle's origin differs from the output position, a work target is
  // used, whatever the filter.
  if (info->left != info->destX || info->top != info->destY) info->workTargetFlag = 1;
  return 0;
}

// The pass writes either straight to the destination or to a work target that the plan chooses.
// When the source graph is tiled, its pieces are first gathered into another work target, which
// then replaces the source. *sourceHandle is written only in that gather case.
int PrepareFilterPassD3D11(GraphFilterContext* info, int* sourceHandle, int* targetHandle) {
  if (info == nullptr || sourceHandle == nullptr || targetHandle == nullptr) return -1;
  const int S = info->sourceHandle;
  const int D = info->targetHandle;
  FilterSurface source, dest;
  if (!ResolveFilterSurface(S, false, &source) || !ResolveFilterSurface(D, true, &dest)) return -1;

  const FilterPassPlan plan = PlanFilterPass(*info, source.graph, dest.screen, dest.graph);
  const bool gather = plan.gather;

  if (!plan.work) {
    *targetHandle = D;
  } else {
    int width = 0, height = 0;
    if (gather) {
      // Gathered pieces are placed at graph coordinates, so the work target must cover the whole
      // graph rather than the first tile's texture.
      width = source.graph->width;
      height = source.graph->height;
    } else if (!FilterSurfaceTextureSize(source, &width, &height)) {
      return -1;
    }
    // The work target takes the destination's float flag, so intermediate results keep the
    // destination's precision.
    const int work = PrepareFilterWorkTextureD3D11(dest.floatFlag, width, height, plan.workSlot);
    if (work < 0) return -1;
    *targetHandle = work;
  }

  if (gather) {
    const int gathered =
        PrepareFilterWorkTextureD3D11(source.floatFlag, source.graph->width, source.graph->height, plan.gatherSlot);
    if (gathered < 0 || GatherPieces(source.graph, gathered) < 0) return -1;
    *sourceHandle = gathered;
  }
  return 0;
}

int CopyFilterResultD3D11(GraphFilterContext* info, int lastOutput, int lastResult) {
  // Copying back is shared with the other back ends; nothing here is specific to Direct3D 11.
  return CopyFilterResultToDestination(info, lastOutput, lastResult);
}

// ---- shaders -------------------------------------------------------------------

int LoadFilterShaderD3D11(const char* fileName, int pixelShader) {
  // The seam's archive, when set, takes precedence. Otherwise the built-in filter archive is used
  // only once it has been opened, else -1 is returned.
  MdaArchive* archive = D3D11FilterSeam.ShaderArchive;
  if (archive == nullptr) {
    if (!ShaderCodeD3D11.FilterArchiveOpen) return -1;
    archive = &ShaderCodeD3D11.FilterArchive;
  }
  return CreateFilterShaderFromArchive(archive, fileName, pixelShader);
}

const float (&SsaoKernelD3D11())[64][3] {
  // This is built once, on the first call (function-local static). The Table struct lets the
  // lambda return the array by value.
  static const auto kernel = [] {
    struct Table {
      float v[64][3];
    } table{};
    constexpr double kGoldenAngle = 2.39996322972865332;
    for (int i = 0; i < 64; ++i) {
      // Directions in an order unrelated to the lengths (37 is prime to
      // 64), so that short and long vectors cover the whole hemisphere.
      const int d = (i * 37) % 64;
      // z runs over (0, 1), so every vector lies in the upper hemisphere, and r = sqrt(1 - z*z)
      // keeps each direction on the unit sphere before scaling.
      const double z = 1.0 - (d + 0.5) / 64.0;
      const double r = std::sqrt(1.0 - z * z);
      const double phi = d * kGoldenAngle;
      const double t = i / 64.0;
      // Lengths grow with the square of t, from 0.1 up to just under 1.0, so more samples lie near
      // the centre. For example, i = 0 gives d = 0, z = 0.9921875 and length 0.1. i = 63 gives d =
      // 2331 % 64 = 27, z = 0.5703125 and length 0.1 + 0.9 * 0.984375² ≈ 0.9721.
      const double length = 0.1 + 0.9 * t * t;
      table.v[i][0] = static_cast<float>(length * r * std::cos(phi));
      table.v[i][1] = static_cast<float>(length * r * std::sin(phi));
      table.v[i][2] = static_cast<float>(length * z);
    }
    return table;
  }();
  return kernel.v;
}

// ---- passes ----------------------------------------------------------------------

int RenderFilterQuadD3D11(int shader, GraphFilterContext* info, int linear, int scale, int second, int alternate,
                          const float* vertices, int third, int thirdWrap) {
  if (!HasDevice() || info == nullptr) return -1;
  const ShaderRecord* record = LookupShaderRecord(shader, 0);
  // The shader must be a pixel shader whose device object exists; a vertex shader handle or a
  // released shader yields -1.
  if (record == nullptr || record->kind != SHADER_KIND_PIXEL || record->device.slots[0] == nullptr) return -1;
  auto* pixelShader = static_cast<ID3D11PixelShader*>(record->device.slots[0]);

  ReadTexture source;
  WriteTexture dest;
  if (!ResolveReadTexture(info->sourceHandle, false, true, &source) || !ResolveWriteTexture(info->targetHandle, &dest)) {
    return -1;
  }
  // The output size is divided by scale for downscaling. For example, a 640 x 480 source with
  // scale 4 writes a 160 x 120 rectangle at (destX, destY); a scale of 0 or 1 keeps the size.
  const int w = info->right - info->left;
  const int h = info->bottom - info->top;
  const int divisor = scale > 1 ? scale : 1;
  const RECT sourceRect{info->left, info->top, info->right, info->bottom};
  const RECT destRect{info->destX, info->destY, info->destX + w / divisor, info->destY + h / divisor};

  ReadTexture secondTexture;
  RECT secondRect{};
  // A blend always takes blendGraph as its second input and ignores `second`. A depth read
  // (alternate 1) applies only outside blends.
  const int secondHandle = info->blendFlag != 0 ? info->blendGraph : second;
  if (secondHandle != -1) {
    // Shadow maps are refused here, which guarantees that secondTexture.graph is set for the
    // offset code below.
    if (!ResolveReadTexture(secondHandle, info->blendFlag == 0 && alternate == 1, false, &secondTexture)) return -1;
    // In the graph's own pixels, moved by where the graph starts in its texture.
    const GraphRecord* graph = secondTexture.graph;
    const GraphTileDrawInfo* piece = graph->tileInfoCount > 0 ? &GraphTilePieces(graph)[0] : nullptr;
    // The first piece's srcX - dstX maps graph coordinates into texture coordinates. For example,
    // srcX 2 with dstX 0 shifts the rectangle 2 texels right.
    const int ox = piece != nullptr ? piece->srcX - piece->dstX : 0;
    const int oy = piece != nullptr ? piece->srcY - piece->dstY : 0;
    if (info->useBlendPos != 0) {
      // With useBlendEnd, the rectangle ends at blendX2/blendY2. Otherwise it has the output's own
      // width and height, starting at blendX/blendY.
      const int right = info->useBlendEnd != 0 ? info->blendX2 : info->blendX + w;
      const int bottom = info->useBlendEnd != 0 ? info->blendY2 : info->blendY + h;
      secondRect = RECT{info->blendX + ox, info->blendY + oy, right + ox, bottom + oy};
    } else {
      // Without a blend position, the whole graph is sampled and stretched over the output
      // rectangle.
      secondRect = RECT{ox, oy, ox + graph->width, oy + graph->height};
    }
  }

  ReadTexture thirdTexture;
  // The third input, such as SSAO's noise graph, is never a shadow map. thirdWrap is passed
  // through to the draw.
  if (third != -1 && !ResolveReadTexture(third, false, false, &thirdTexture)) return -1;

  ConstantBufferD3D11* constants[1] = {PixelFilterConstantsD3D11};
  // The filter constants are bound to pixel-shader constant slot 3 before every draw, so each
  // body's registers are those the shader sees.
  SetPixelConstantBufferRecordsD3D11(3, 1, constants);
  // StretchRectD3D11 counts the draw call.
  return StretchRectD3D11(source.texture, source.view, &sourceRect, dest.texture, dest.view, &destRect,
                          linear == 1 ? 1 : 0, info->passBlendMode == 1 ? 1 : 0, nullptr, pixelShader,
                          secondTexture.texture, secondTexture.view, secondHandle != -1 ? &secondRect : nullptr,
                          vertices, thirdTexture.texture, thirdTexture.view, thirdWrap) < 0
             ? -1
             : 0;
}

// ---- blends ------------------------------------------------------------------------

int ApplyBlendBasicD3D11(GraphFilterContext* info, int) {
  if (!HasDevice() || info == nullptr) return -1;
  float* c = FilterRegisters();
  // The type is range-checked before it indexes BlendShaderNames and the handle table. The second
  // parameter is unused.
  if (c == nullptr || info->type < 0 || info->type > GRAPH_BLEND_TYPE_MAX) return -1;
  const int shader = NamedShader(FILTER_SHADER_BLEND_BASIC + info->type, BlendShaderNames[info->type], FilterShaderLog::Named);
  if (shader < 0) return -1;
  const float ratio = info->blendRatio;
  // The blend ratio is broadcast to all four components of register 0.
  Put(c, 0, ratio, ratio, ratio, ratio);
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, info->sampleLinear, 1, -1, 0, nullptr, -1, 0);
}

int ApplyBlendRgbaMixD3D11(GraphFilterContext* info, int red, int green, int blue, int alpha, int premultiplied) {
  if (!HasDevice() || info == nullptr) return -1;
  float* c = FilterRegisters();
  if (c == nullptr) return -1;
  RgbaMixChoice choice;
  ChooseRgbaMixShader(red, green, blue, alpha, premultiplied, &choice);
  // A precompiled shader from the embedded code takes precedence. Otherwise a named one is loaded,
  // and its log kind says whether the name was built for this combination.
  const int shader = choice.Precompiled >= 0
                         ? PrecompiledRgbaMixShader(choice.Precompiled)
                         : NamedShader(choice.Entry, choice.Name,
                                       choice.BuiltName ? FilterShaderLog::BuiltRgbaMix : FilterShaderLog::Named);
  if (shader < 0) return -1;
  const int* s = choice.Select;
  // Each channel selector is stored as its integer plus 0.5; for example, selector 2 becomes 2.5.
  Put(c, 0, s[0] + 0.5f, s[1] + 0.5f, s[2] + 0.5f, s[3] + 0.5f);
  UploadFilterConstants();
  // The source and blend graph are exchanged only for this draw and swapped back whatever the
  // result, so the caller's info is unchanged afterwards.
  if (choice.Swap) std::swap(info->sourceHandle, info->blendGraph);
  const int result = RenderFilterQuadD3D11(shader, info, info->sampleLinear, 1, -1, 0, nullptr, -1, 0);
  if (choice.Swap) std::swap(info->sourceHandle, info->blendGraph);
  return result;
}

// ---- filters -------------------------------------------------------------------------

int ApplyFilterMonoD3D11(GraphFilterContext* info, float cb, float cr) {
  float* c = nullptr;
  const int shader = BeginBody(info, kMonoGroup, 0, &c);
  if (shader < 0) return -1;
  Put(c, 0, kLumaR, kLumaG, kLumaB, 0.0f);
  // Register 1 holds a per-channel offset derived from cb and cr; for example, cb 0 and cr 100
  // give (140.2, -71.414, 0).
  Put(c, 1, cr * 1.402f, cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f);
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterGaussD3D11(GraphFilterContext* info, int kernel, float, const float* weights) {
  // A kernel of 16 picks the 16-pixel shader and 32 the 32-pixel one; any other value falls back
  // to the 8-pixel variant. The float parameter is unused.
  const int variant = kernel == 16 ? 1 : kernel == 32 ? 2 : 0;
  float* c = nullptr;
  const int shader = BeginBody(info, kGaussGroup, variant, &c);
  if (shader < 0) return -1;
  // The weights fill registers 0 to 3 (16 floats). A null weights pointer leaves them all zero.
  for (int i = 0; i < 16; ++i) c[i] = weights != nullptr ? weights[i] : 0.0f;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  const bool horizontal = info->passIndex == 0;
  for (int i = 0; i < 16; ++i) {
    const float texels = GaussTapTexels(i);
    // Tap offsets fill registers 4 to 11, two floats per tap, in UV units. The horizontal pass
    // sets u and the vertical pass sets v; for example, a 3-texel tap in a 512-wide texture gives
    // u = 3/512 ≈ 0.00586.
    c[16 + i * 2] = horizontal ? texels / tw : 0.0f;
    c[16 + i * 2 + 1] = horizontal ? 0.0f : texels / th;
  }
  UploadFilterConstants();
  const int result = RenderFilterQuadD3D11(shader, info, 1, 1, -1, 0, nullptr, -1, 0);
  // The extension runs only after a successful horizontal pass.
  if (result < 0 || !horizontal) return result;

  // The vertical pass reads below the output's last row: that row is
  // repeated down to the bottom of the target.
  ReadTexture source;
  WriteTexture target;
  if (!ResolveReadTexture(info->sourceHandle, false, true, &source) || !ResolveWriteTexture(info->targetHandle, &target)) {
    return result;
  }
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(target.texture, &desc);
  const int w = info->right - info->left;
  const int bottom = info->destY + (info->bottom - info->top);
  // The extension is needed only when the target is taller than the written area. For example,
  // destY 0, a height of 100 and a target of 128 rows fill rows 100 to 127 from the last source
  // row. That copy's own result is ignored.
  if (bottom < static_cast<int>(desc.Height)) {
    const RECT row{info->left, info->bottom - 1, info->right, info->bottom};
    const RECT below{info->destX, bottom, info->destX + w, static_cast<LONG>(desc.Height)};
    StretchRectD3D11(source.texture, source.view, &row, target.texture, target.view, &below, 0, 0, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }
  return result;
}

int ApplyFilterDownScaleD3D11(GraphFilterContext* info, int factor) {
  // Another factor halves, as 2 does.
  if (factor != 4 && factor != 8) factor = 2;
  float* c = nullptr;
  // The factor maps to variants 0, 1 and 2. It is also passed as scale, which shrinks the output
  // rectangle by that factor.
  const int shader = BeginBody(info, kDownScaleGroup, factor == 2 ? 0 : factor == 4 ? 1 : 2, &c);
  if (shader < 0) return -1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  float offsets[16][2] = {};
  // DownScaleTexelOffsets fills at most 16 offset pairs. Each is normalised by the source texture
  // size into registers 0 to 7 (two floats per pair).
  const int count = DownScaleTexelOffsets(factor, offsets);
  for (int i = 0; i < count; ++i) {
    c[i * 2] = offsets[i][0] / tw;
    c[i * 2 + 1] = offsets[i][1] / th;
  }
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 1, factor, -1, 0, nullptr, -1, 0);
}

int ApplyFilterBrightClipD3D11(GraphFilterContext* info, int compare, float threshold, int fillFlag,
                               const ColorF* fillColor, int premultiplied) {
  // Fill adds 2, premultiplied adds 1 and compare 5 adds 4, so variant 4 to 7 are the "Greater"
  // shaders and 0 to 3 the "Less" ones.
  const int variant = (fillFlag != 0 ? 2 : 0) + (premultiplied != 0 ? 1 : 0) + (compare == 5 ? 4 : 0);
  float* c = nullptr;
  const int shader = BeginBody(info, kBrightClipGroup, variant, &c);
  if (shader < 0) return -1;
  Put(c, 0, threshold, threshold, threshold, threshold);
  Put(c, 1, kLumaR, kLumaG, kLumaB, 0.0f);
  // Register 2 is written only when a fill colour is given; otherwise it keeps whatever an earlier
  // filter left there.
  if (fillColor != nullptr) PutColor(c, 2, *fillColor);
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterBrightScaleD3D11(GraphFilterContext* info, int minimum, int maximum, int premultiplied) {
  float* c = nullptr;
  const int shader = BeginBody(info, kBrightScaleGroup, premultiplied != 0 ? 1 : 0, &c);
  if (shader < 0) return -1;
  // The front end keeps maximum above minimum; an empty range is a step.
  const int range = maximum - minimum;
  // Register 0 holds x = minimum/255 and y = 255/range. For example, minimum 64 and maximum 192
  // give 0.25098 and 1.9921875.
  Put(c, 0, minimum / 255.0f, range > 0 ? 255.0f / static_cast<float>(range) : 65536.0f, 0.0f, 0.0f);
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterHsbD3D11(GraphFilterContext* info, int form, float hue, float saturation, float brightness,
                        int premultiplied) {
  float* c = nullptr;
  // Form 1 adds 2 for the HLOCK shaders and premultiplied adds 1. Names 21 and 22, reached by
  // variants above 3, are empty.
  const int shader = BeginBody(info, kHsbGroup, (form == 1 ? 2 : 0) + (premultiplied != 0 ? 1 : 0), &c);
  if (shader < 0) return -1;
  // Only positive saturation is scaled by 5; for example, 0.2 becomes 1.0, while -0.2 stays -0.2.
  Put(c, 0, hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f);
  Put(c, 1, 0.5f, 0.5f, 0.5f, 0.5f);
  Put(c, 2, 1.0f, 1.0f, 1.0f, 1.0f);
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterInvertD3D11(GraphFilterContext* info, int premultiplied) {
  float* c = nullptr;
  const int shader = BeginBody(info, kInvertGroup, premultiplied != 0 ? 1 : 0, &c);
  // No constants are uploaded; the draw uses whatever the buffer last held.
  if (shader < 0) return -1;
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterLevelD3D11(GraphFilterContext* info, float minimum, float maximum, float, float outMin,
                          float outMax, int premultiplied) {
  float* c = nullptr;
  const int shader = BeginBody(info, kLevelGroup, premultiplied != 0 ? 1 : 0, &c);
  if (shader < 0) return -1;
  // An empty input range is a step at its start.
  const float range = maximum - minimum;
  // Register 0 holds (minimum, 1/range, outMin, outMax); for example, minimum 0.2 and maximum 0.6
  // give a slope of 2.5. The third float parameter is unused.
  Put(c, 0, minimum, range > 0.0f ? 1.0f / range : 65536.0f, outMin, outMax);
  UploadFilterConstants();
  // The second input is the graph whose handle is kept at FILTER_SHADER_LEVEL_GRAPH in the handle
  // table, sampled with linear filtering.
  return RenderFilterQuadD3D11(shader, info, 1, 1, FilterShaderHandleTable[FILTER_SHADER_LEVEL_GRAPH], 0, nullptr,
                               -1, 0);
}

int ApplyFilterTwoColorD3D11(GraphFilterContext* info, float threshold, const ColorF* dark, const ColorF* bright,
                             int premultiplied) {
  float* c = nullptr;
  const int shader = BeginBody(info, kTwoColorGroup, premultiplied != 0 ? 1 : 0, &c);
  if (shader < 0) return -1;
  // The threshold, scaled from 0 to 255 into 0 to 1, rides in w of the luma register. Missing
  // colours become ColorF{}.
  Put(c, 0, kLumaR, kLumaG, kLumaB, threshold / 255.0f);
  PutColor(c, 1, dark != nullptr ? *dark : ColorF{});
  PutColor(c, 2, bright != nullptr ? *bright : ColorF{});
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterGradientMapD3D11(GraphFilterContext* info, int gradientGraph, int reverse, int premultiplied) {
  float* c = nullptr;
  const int shader =
      BeginBody(info, kGradientMapGroup, (reverse != 0 ? 2 : 0) + (premultiplied != 0 ? 1 : 0), &c);
  if (shader < 0) return -1;
  Put(c, 0, kLumaR, kLumaG, kLumaB, 0.0f);
  UploadFilterConstants();
  // The gradient graph is bound as the second input and is sampled over its whole area, since
  // there is no blend position.
  return RenderFilterQuadD3D11(shader, info, 0, 1, gradientGraph, 0, nullptr, -1, 0);
}

int ApplyFilterReplacementD3D11(GraphFilterContext* info, std::uint32_t find, std::uint32_t put, int premultiplied) {
  float* c = nullptr;
  const int shader = BeginBody(info, kReplacementGroup, premultiplied != 0 ? 1 : 0, &c);
  if (shader < 0) return -1;
  // Colours are packed with alpha in bits 24 to 31, red in 16 to 23, green in 8 to 15 and blue in
  // 0 to 7. For example, 0x80FF0000 gives (1, 0, 0, 0.50196).
  const auto byte = [](std::uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xFF) / 255.0f; };
  Put(c, 0, byte(find, 16), byte(find, 8), byte(find, 0), byte(find, 24));
  Put(c, 1, byte(put, 16), byte(put, 8), byte(put, 0), byte(put, 24));
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterPremulAlphaD3D11(GraphFilterContext* info) {
  float* c = nullptr;
  const int shader = BeginBody(info, kPremulAlphaGroup, 0, &c);
  if (shader < 0) return -1;
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterInterpAlphaD3D11(GraphFilterContext* info) {
  float* c = nullptr;
  const int shader = BeginBody(info, kInterpAlphaGroup, 0, &c);
  if (shader < 0) return -1;
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int ApplyFilterYuvToRgbD3D11(GraphFilterContext* info, int uvGraph) {
  if (info == nullptr) return -1;
  // Both alpha types take the RRA shaders (+2); a UV graph takes the two-plane shader (+1).
  const bool alphaHalf = info->type == GRAPH_FILTER_YUV_TO_RGB_ALPHA || info->type == GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV;
  const bool chroma = uvGraph != -1;
  float* c = nullptr;
  const int shader = BeginBody(info, kYuvGroup, (alphaHalf ? 2 : 0) + (chroma ? 1 : 0), &c);
  if (shader < 0) return -1;
  if (chroma || alphaHalf) {
    float place[4];
    // Placement constants are written only for the variants that sample a second plane or take
    // alpha from half the image; otherwise register 0 is left as it was.
    YuvToRgbPlaceConstantsHw(info->sourceHandle, uvGraph, place);
    Put(c, 0, place[0], place[1], place[2], place[3]);
  }
  const YuvCoefficients& m = YuvCoefficientsOf(info->yuvRange);
  const auto f = [](std::int32_t value) { return static_cast<float>(value); };
  // The coefficients for the chosen range are integers and are converted to floats unchanged; any
  // scaling is left to the shader.
  Put(c, 1, f(m.lumaScale), f(m.lumaOffset), f(m.shift), 0.0f);
  Put(c, 2, f(m.blueU), f(m.greenU), f(m.greenV), f(m.redV));
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, chroma ? uvGraph : -1, 0, nullptr, -1, 0);
}

namespace {

// The four corners (top-left, top-right, bottom-left, bottom-right) of a
// width x height output at (0, 0), each with its corner's texture
// coordinate moved by dx texels and by dy[k] texels for pair k.
void FillScaleVertices(float (&v)[4][21], int width, int height, float tw, float th, const float (&dx)[8],
                       const float (&dy)[8]) {
  // Each vertex has 21 floats: x and y, three zeros, then eight (u, v) pairs. In the corner index,
  // bit 0 selects the right side and bit 1 the lower side; for example, corner 3 is (width,
  // height) with u = 1 + dx[k]/tw.
  for (int corner = 0; corner < 4; ++corner) {
    const int right = corner & 1;
    const int lower = corner >> 1;
    float* out = v[corner];
    out[0] = right ? static_cast<float>(width) : 0.0f;
    out[1] = lower ? static_cast<float>(height) : 0.0f;
    out[2] = out[3] = out[4] = 0.0f;
    for (int k = 0; k < 8; ++k) {
      out[5 + k * 2] = static_cast<float>(right) + dx[k] / tw;
      out[5 + k * 2 + 1] = static_cast<float>(lower) + dy[k] / th;
    }
  }
}

}  // namespace

int ApplyFilterBicubicD3D11(GraphFilterContext* info, int width, int height) {
  float* c = nullptr;
  const int shader = BeginBody(info, kBicubicGroup, 0, &c);
  if (shader < 0) return -1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  // Register 0 holds the texture size and 2/tw; Lanczos-3 below uses 1/tw in the same place. width
  // and height give the output size through the vertex positions.
  Put(c, 0, tw, th, 2.0f / tw, 0.0f);
  UploadFilterConstants();
  float dx[8], dy[8];
  ScaleFilterTexelOffsets(GRAPH_FILTER_BICUBIC, dx, dy);
  float vertices[4][21];
  FillScaleVertices(vertices, width, height, tw, th, dx, dy);
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, &vertices[0][0], -1, 0);
}

int ApplyFilterLanczos3D3D11(GraphFilterContext* info, int width, int height) {
  float* c = nullptr;
  const int shader = BeginBody(info, kLanczos3Group, 0, &c);
  if (shader < 0) return -1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  Put(c, 0, tw, th, 1.0f / tw, 0.0f);
  UploadFilterConstants();
  float dx[8], dy[8];
  ScaleFilterTexelOffsets(GRAPH_FILTER_LANCZOS3, dx, dy);
  float vertices[4][21];
  FillScaleVertices(vertices, width, height, tw, th, dx, dy);
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, &vertices[0][0], -1, 0);
}

int ApplyFilterSsaoD3D11(GraphFilterContext* info, int depthGraph, const float* params4, int occlusionColor,
                         float mixParam, int mixGraph) {
  if (!HasDevice() || info == nullptr) return -1;
  // A pass index outside 0 to 2 draws nothing and reports success.
  if (info->passIndex < 0 || info->passIndex > 2) return 0;
  float* c = nullptr;
  const int shader = BeginBody(info, kSsaoGroup, info->passIndex, &c);
  if (shader < 0) return -1;
  float tw = 1.0f, th = 1.0f;
  FilterSourceTextureSize(info, &tw, &th);
  switch (info->passIndex) {
    case 0: {
      if (params4 != nullptr) {
        Put(c, 0, params4[0], params4[1], params4[2], params4[3]);
      } else {
        Put(c, 0, 0.0f, 0.0f, 0.0f, 0.0f);
      }
      const DrawTransformsInfo& t = DrawTransforms;
      // Register 1 holds near, far and the source texture size.
      Put(c, 1, static_cast<float>(t.projectionNear), static_cast<float>(t.projectionFar), tw, th);
      const Mat4F& projection = t.projectionF;
      Mat4F inverse;
      // A projection that cannot be inverted gets the identity as its inverse, so the pass still
      // draws.
      if (InvertMat4F(&inverse, &projection) < 0) SetIdentityMat4F(&inverse);
      // Transposed: register 2 + k holds column k.
      for (int k = 0; k < 4; ++k) {
        Put(c, 2 + k, projection.m[0][k], projection.m[1][k], projection.m[2][k], projection.m[3][k]);
        Put(c, 6 + k, inverse.m[0][k], inverse.m[1][k], inverse.m[2][k], inverse.m[3][k]);
      }
      const float(&kernel)[64][3] = SsaoKernelD3D11();
      // The 64 kernel vectors go to registers 10 to 73, each with w = 1, within the 80 registers
      // FilterRegisters guarantees.
      for (int i = 0; i < 64; ++i) Put(c, 10 + i, kernel[i][0], kernel[i][1], kernel[i][2], 1.0f);
      UploadFilterConstants();
      // The occlusion pass reads depthGraph's depth buffer (alternate 1) and the noise graph, with
      // wrapping on the noise.
      return RenderFilterQuadD3D11(shader, info, 0, 1, depthGraph, 1, nullptr, GetSsaoNoiseGraph(), 1);
    }
    case 1:
      // The blur pass reads the depth buffer again. Register 0 x is fixed at 0.1.
      Put(c, 0, 0.1f, 0.0f, 0.0f, 0.0f);
      Put(c, 1, tw, th, 0.0f, 0.0f);
      UploadFilterConstants();
      return RenderFilterQuadD3D11(shader, info, 0, 1, depthGraph, 1, nullptr, -1, 0);
    default: {
      int red = 0, green = 0, blue = 0;
      SplitScreenColorCode(static_cast<std::uint32_t>(occlusionColor), &red, &green, &blue);
      Put(c, 0, red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f);
      // c[4] is x of register 1, so mixParam sits right after the occlusion colour; the mix graph
      // is the second input.
      c[4] = mixParam;
      UploadFilterConstants();
      return RenderFilterQuadD3D11(shader, info, 0, 1, mixGraph, 0, nullptr, -1, 0);
    }
  }
}

int ApplyFilterFloatColorScaleD3D11(GraphFilterContext* info, const ColorF* scales2) {
  float* c = nullptr;
  const int shader = BeginBody(info, kFloatColorScaleGroup, 0, &c);
  if (shader < 0) return -1;
  // Two colours go into registers 0 and 1. A null pointer writes zeros to both.
  PutColor(c, 0, scales2 != nullptr ? scales2[0] : ColorF{});
  PutColor(c, 1, scales2 != nullptr ? scales2[1] : ColorF{});
  UploadFilterConstants();
  return RenderFilterQuadD3D11(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

// ---- installation ----------------------------------------------------------------------

namespace {

// The passes draw through StretchRectD3D11, which puts back every device
// state it changes: there is no draw state to restore after them.
int EndFilterPassesD3D11() { return 0; }

}  // namespace

int InstallDirect3D11Filter() {
  // Only the filter and blend hooks of Direct3D11BackEnd are set, each to the matching function of
  // this back end; the function always returns 0.
  GraphicsBackEndHooks& b = Direct3D11BackEnd;
  b.filterRectBltSetup = SetupFilterPassesD3D11;
  b.filterDrawPass = PrepareFilterPassD3D11;
  b.filterRestoreDrawParams = EndFilterPassesD3D11;
  b.filterCopyBack = CopyFilterResultD3D11;
  b.filterMono = ApplyFilterMonoD3D11;
  b.filterGauss = ApplyFilterGaussD3D11;
  b.filterDownScale = ApplyFilterDownScaleD3D11;
  b.filterBrightClip = ApplyFilterBrightClipD3D11;
  b.filterBrightScale = ApplyFilterBrightScaleD3D11;
  b.filterHsb = ApplyFilterHsbD3D11;
  b.filterInvert = ApplyFilterInvertD3D11;
  b.filterLevel = ApplyFilterLevelD3D11;
  b.filterTwoColor = ApplyFilterTwoColorD3D11;
  b.filterGradientMap = ApplyFilterGradientMapD3D11;
  b.filterReplacement = ApplyFilterReplacementD3D11;
  b.filterPremulAlpha = ApplyFilterPremulAlphaD3D11;
  b.filterInterpAlpha = ApplyFilterInterpAlphaD3D11;
  b.filterYuvToRgb = ApplyFilterYuvToRgbD3D11;
  b.filterBicubic = ApplyFilterBicubicD3D11;
  b.filterLanczos3 = ApplyFilterLanczos3D3D11;
  b.filterSsao = ApplyFilterSsaoD3D11;
  b.filterFloatColorScale = ApplyFilterFloatColorScaleD3D11;
  b.blendBasic = ApplyBlendBasicD3D11;
  b.blendRgbaMix = ApplyBlendRgbaMixD3D11;
  return 0;
}

}  // namespace MdLib
