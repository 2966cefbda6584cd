// What both hardware back ends' graph filters share (see the header).
#include "MdGraphFilterPass.h"

#include <cstdio>
#include <initializer_list>

#include "MdChar.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdHandle.h"
#include "MdLog.h"

namespace MdLib {

// ---- which texture a pass writes ------------------------------------------------

FilterPassPlan PlanFilterPass(const GraphFilterContext& info, const GraphRecord* sourceGraph, bool destScreen,
                              const GraphRecord* destGraph) {
  FilterPassPlan plan{};
  // A destination counts as drawable only through its graph's source block; the screen and a
  // shadow map pass null and so are never drawable here.
  const bool destDrawable = destGraph != nullptr && destGraph->source != nullptr && destGraph->source->format.drawable != 0;
  const bool sourceShadowMap = sourceGraph == nullptr;
  // A work target is needed only when the source is a graph, the destination is not the screen,
  // and the destination either is not drawable or is the source itself.
  const bool workNeed =
      !(sourceShadowMap || destScreen || (destDrawable && info.targetHandle != info.sourceHandle));
  // Example with workTargetFlag 1 and passCount 3: pass 1 shares the count's parity and is
  // intermediate, passes 0 and 2 are not, so the last pass (index passCount - 1) never is.
  const bool intermediate = info.workTargetFlag == 1 && info.passIndex % 2 == info.passCount % 2;
  // Gathering is decided only for pass 0 and only for a texture graph that lists tile pieces.
  if (info.passIndex == 0 && sourceGraph != nullptr && sourceGraph->source != nullptr &&
      sourceGraph->source->format.isTexture != 0 && sourceGraph->tileInfoCount > 0) {
    const GraphTileDrawInfo* first = GraphTilePieces(sourceGraph);
    // One piece at (0, 0) is sampled as it is; two or more pieces, or one offset from the
    // texture's corner, are drawn together first.
    plan.gather = sourceGraph->tileInfoCount > 1 || first->srcX != 0 || first->srcY != 0;
  }
  plan.work = workNeed || intermediate;
  // An intermediate pass writes slot 0 and gathers into slot 1, any other pass the reverse, so
  // within a pass the two slots never coincide.
  plan.workSlot = intermediate ? 0 : 1;
  plan.gatherSlot = intermediate ? 1 : 0;
  return plan;
}

// ---- work render targets ---------------------------------------------------------

bool ResolveFilterSurface(int handle, bool screenAllowed, FilterSurface* out) {
  *out = FilterSurface{};
  // Where the screen is not allowed, its handle falls through to the graph and shadow-map lookups
  // like any other.
  if (screenAllowed && handle == GRAPH_FILTER_SCREEN) {
    out->screen = true;
    return true;
  }
  // Graphs are tried before shadow maps, so a handle both lookups would accept resolves as a
  // graph.
  if (GraphRecord* graph = LookupGraphRecord(handle, 0); graph != nullptr && graph->source != nullptr) {
    const GraphFormatDesc& format = graph->source->format;
    out->graph = graph;
    out->floatFlag = format.floatFormat != 0 ? 1 : 0;
    // Example: a float graph declaring 24 channel bits gets 16, one declaring 32 or more gets 32,
    // and any non-float graph gets 8.
    out->channelBits = out->floatFlag != 0 ? (format.channelBits >= 32 ? 32 : 16) : 8;
    return true;
  }
  // A shadow map is always taken as a 16-bit float surface, whatever its own format.
  if (ShadowMapRecord* shadowMap = LookupShadowMapRecord(handle, 0); shadowMap != nullptr) {
    out->shadowMap = shadowMap;
    out->floatFlag = 1;
    out->channelBits = 16;
    return true;
  }
  return false;
}

bool FilterSurfaceTextureSize(const FilterSurface& surface, int* width, int* height) {
  if (surface.graph != nullptr) {
    const GraphSourceBlock* block = surface.graph->source;
    // Only the first tile's texture is measured; a block without tiles or with a null tile array
    // yields false and leaves width and height untouched.
    if (block == nullptr || block->tileCount < 1 || block->tiles == nullptr) return false;
    *width = block->tiles[0].textureWidth;
    *height = block->tiles[0].textureHeight;
    return true;
  }
  if (surface.shadowMap != nullptr) {
    *width = surface.shadowMap->width;
    *height = surface.shadowMap->height;
    return true;
  }
  return false;
}

void FilterSourceTextureSize(const GraphFilterContext* info, float* width, float* height) {
  FilterSurface source;
  // Starting at 1 x 1 and resetting on any failure or non-positive size keeps both outputs at
  // least 1; the screen is refused as a source.
  int w = 1, h = 1;
  if (!ResolveFilterSurface(info->sourceHandle, false, &source) || !FilterSurfaceTextureSize(source, &w, &h) ||
      w <= 0 || h <= 0) {
    w = h = 1;
  }
  *width = static_cast<float>(w);
  *height = static_cast<float>(h);
}

int FilterWorkSizeLog2(int size) {
  if (size < 1) return -1;
  int log = 0;
  while ((1 << log) < size && log <= FILTER_WORK_SIZE_LOG2_MAX) ++log;
  return log > FILTER_WORK_SIZE_LOG2_MAX ? -1 : log;
}

int PrepareFilterWorkGraph(std::int32_t* entry, int floatFlag, int channelBits, int widthLog, int heightLog) {
  if (entry == nullptr) return -1;
  // 0 and -1 both mean an empty entry; a stored handle whose graph has gone is replaced by a new
  // one.
  if (*entry != 0 && *entry != -1 && LookupGraphRecord(*entry, 0) != nullptr) return *entry;
  GraphSetupParam setup;
  InitScreenSetupParam(&setup, 32, 1);
  setup.screenFloat = floatFlag != 0 ? 1 : 0;
  // With channelBits 0 a float request keeps the default channel layout set just above.
  if (floatFlag != 0 && channelBits > 0) {
    setup.screenChannelCount = 4;
    setup.channelBits = channelBits;
  }
  *entry = CreateEmptyGraphHandle(&setup, 1 << widthLog, 1 << heightLog, 1, 0, 0, 0, nullptr);
  if (*entry < 0) {
    AddLogFormatUTF16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << widthLog, 1 << heightLog);
    return -1;
  }
  // The entry is registered with the handle's delete watch, so a deleted graph does not stay
  // cached as live.
  SetHandleDeleteWatch(*entry, entry);
  return *entry;
}

// ---- the copy into the destination -----------------------------------------------

int CopyFilterResultToDestination(const GraphFilterContext* info, int lastOutput, int lastResult) {
  // Nothing is copied after a failed body; every path returns 0.
  if (info == nullptr || lastResult < 0) return 0;
  const int S = info->sourceHandle;
  const int D = info->targetHandle;
  // With work targets off, only an output that is the destination skips the copy; with them on, a
  // destination equal to the source is always copied into.
  const bool done = info->workTargetFlag == 0 ? lastOutput == D : D != S && lastOutput == D;
  if (done) return 0;
  const int scale = info->downScaleDivisor > 1 ? info->downScaleDivisor : 1;
  // The rectangle shrinks by the down-scale divisor; example: left 0, right 100, divisor 4 and
  // destX 10 give right 35.
  const int right = info->destX + (info->right - info->left) / scale;
  const int bottom = info->destY + (info->bottom - info->top) / scale;
  if (right <= info->destX || bottom <= info->destY) return 0;
  // The rectangle is read from lastOutput at the destination's position and written at the same
  // position of D.
  CopyGraphRectToGraph(lastOutput, 0, 0, info->destX, info->destY, right, bottom, info->destX, info->destY, D);
  return 0;
}

// ---- shader handles --------------------------------------------------------------

int CreateFilterShaderFromArchive(MdaArchive* archive, const char* fileName, int pixelShader) {
  if (archive == nullptr || fileName == nullptr) return -1;
  std::uint64_t position = 0, size = 0;
  // The member must be non-empty and fit an int length, since the shader is created with an int
  // size.
  if (LocateArchiveMember(archive, MD_CHARCODE_UTF8, fileName, &position, &size) < 0 || size == 0 ||
      size > 0x7FFFFFFF) {
    return -1;
  }
  const auto* image = static_cast<const std::uint8_t*>(GetArchiveImagePointer(archive));
  if (image == nullptr) return -1;
  return CreateShaderHandleFromMem(pixelShader != 0 ? SHADER_KIND_PIXEL : SHADER_KIND_VERTEX, image + position,
                                   static_cast<int>(size), 0, 0, nullptr);
}

void LogFilterShaderFailure(FilterShaderLog kind, const char* name) {
  // The precompiled RGBA-mix line carries no name, so name is ignored for that kind.
  if (kind == FilterShaderLog::PrecompiledRgbaMix) {
    AddLogFormatUTF16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
    return;
  }
  char16_t wide[128] = {};
  // The buffer size is given in bytes (256), matching the 128 UTF-16 units.
  TranscodeString(name != nullptr ? name : "", -1, MD_CHARCODE_UTF8, wide, static_cast<int>(sizeof(wide)),
                  MD_CHARCODE_UTF16LE);
  // The last unit is forced to zero so that a name filling the buffer still ends.
  wide[127] = 0;
  AddLogFormatUTF16(kind == FilterShaderLog::Named ? u"フィルター用シェーダーの作成に失敗しました %s"
                                                   : u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s",
                    wide);
}

namespace {

int Keep(std::int32_t& slot, int handle) {
  slot = handle;
  SetHandleDeleteWatch(handle, &slot);
  return handle;
}

}  // namespace

int FilterShaderFromArchive(int entry, const char* name, FilterShaderLog kind, FilterShaderLoader load) {
  if (entry < 0 || entry >= FILTER_SHADER_HANDLE_NUM) return -1;
  std::int32_t& slot = FilterShaderHandleTable[entry];
  // A non-negative slot is a cached handle; a failed creation leaves the slot as it was, so later
  // calls retry and log again.
  if (slot >= 0) return slot;
  // Archive programs are always loaded as pixel shaders; a null or empty name or a null loader
  // counts as a failure.
  const int handle = name != nullptr && name[0] != 0 && load != nullptr ? load(name, 1) : -1;
  if (handle < 0) {
    LogFilterShaderFailure(kind, name);
    return -1;
  }
  return Keep(slot, handle);
}

int FilterShaderFromCode(int variant, const void* code, std::uint32_t size) {
  if (variant < 0 || variant >= FILTER_SHADER_HANDLE_NUM - FILTER_SHADER_RGBA_MIX_PRECOMPILED) return -1;
  std::int32_t& slot = FilterShaderHandleTable[FILTER_SHADER_RGBA_MIX_PRECOMPILED + variant];
  if (slot >= 0) return slot;
  const int handle =
      code != nullptr && size > 0 && size <= 0x7FFFFFFF ? CreatePixelShaderFromMem(code, static_cast<int>(size)) : -1;
  if (handle < 0) {
    LogFilterShaderFailure(FilterShaderLog::PrecompiledRgbaMix, nullptr);
    return -1;
  }
  return Keep(slot, handle);
}

// ---- blends ------------------------------------------------------------------------

const char* const BlendShaderNames[BLEND_SHADER_NAME_NUM] = {
    "BasBF_Normal.pso", "", "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso", "BasBF_Screen.pso",
    "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso", "BasBF_Lighten.pso",
    "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso", "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso",
    "BasBF_Normal_PMA.pso", "", "BasBF_Multiple_PMA.pso", "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso",
    "BasBF_Screen_PMA.pso", "BasBF_Overlay_PMA.pso", "BasBF_Dodge_PMA.pso", "BasBF_Burn_PMA.pso",
    "BasBF_Darken_PMA.pso", "BasBF_Lighten_PMA.pso", "BasBF_SoftLight_PMA.pso", "BasBF_HardLight_PMA.pso",
    "BasBF_Exclusion_PMA.pso", "BasBF_Normal_AlphaCh_PMA.pso", "BasBF_Add_AlphaCh_PMA.pso",
    "BasBF_Multiple_AOnly_PMA.pso",
    "RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso",
    "R", "G", "B", "A",
};

int ChooseRgbaMixShader(int red, int green, int blue, int alpha, int premultiplied, RgbaMixChoice* choice) {
  RgbaMixChoice& c = *choice;
  // Reset so that Swap and BuiltName are 0 and Name is empty unless a branch below sets them.
  c = RgbaMixChoice{};
  const int pma = premultiplied != 0 ? 1 : 0;
  int* s = c.Select;
  s[0] = red, s[1] = green, s[2] = blue, s[3] = alpha;
  const auto all = [&](int low, int high) {
    for (int i = 0; i < 4; ++i) {
      if (s[i] < low || s[i] > high) return false;
    }
    return true;
  };
  const auto generic = [&]() {
    c.Entry = FILTER_SHADER_RGBA_MIX_BASE + pma;
    c.Precompiled = -1;
    std::snprintf(c.Name, sizeof c.Name, "%s", BlendShaderNames[BLEND_NAME_RGBA_MIX_BASE + pma]);
    return 0;
  };
  const auto precompiled = [&]() {
    // Each selector takes two bits and pma one, giving 0..255; example: red 0, green 1, blue 2,
    // alpha 3, plain: 0 + 32 + 16 + 6 = 54.
    c.Precompiled = s[0] * 128 + s[1] * 32 + s[2] * 8 + s[3] * 2 + pma;
    c.Entry = FILTER_SHADER_RGBA_MIX_PRECOMPILED + c.Precompiled;
    return 0;
  };
  // The source and the blend graph trade places: the colour selectors move
  // to the other graph's channels, and so does the alpha selector.
  const auto swapColours = [&]() {
    c.Swap = 1;
    // Reached only with colours from the blend graph and alpha from the source, so colours end in
    // 0..2 and alpha in 4..7.
    s[0] -= 4, s[1] -= 4, s[2] -= 4, s[3] += 4;
  };
  // Only the low two bits count, so 1 and 5 both give "G".
  const auto letter = [](int selector) { return BlendShaderNames[BLEND_NAME_CHANNEL_LETTERS + (selector & 3)]; };
  const char* pmaSuffix = pma ? "_PMA" : "";

  // Any selector beyond the eight channels (8..15 mean "none") only the
  // generic program takes.
  if (!all(0, 7)) return generic();
  if (all(0, 3)) return precompiled();
  // All four from the blend graph: the graphs trade places and every selector drops by 4, reaching
  // the same precompiled table.
  if (all(4, 7)) {
    c.Swap = 1;
    for (int i = 0; i < 4; ++i) s[i] -= 4;
    return precompiled();
  }
  // From here the alpha selector names the other graph than the colours.
  if (s[0] == s[1] && s[1] == s[2]) {
    // A colour repeated from an alpha channel (3 or 7) has no built program.
    if (s[0] == 3 || s[0] == 7) return generic();
    if (s[0] >= 4) swapColours();
    c.Precompiled = -1;
    c.BuiltName = 1;
    // The offset spans 0..23; example: colours all 1, alpha 6, premultiplied: 8 + 4 + 1 = 13,
    // named "RGBAMix_SGSGSGBB_PMA.pso".
    c.Entry = FILTER_SHADER_RGBA_MIX_REPEATED + s[0] * 8 + (s[3] - 4) * 2 + pma;
    std::snprintf(c.Name, sizeof c.Name, "RGBAMix_S%sS%sS%sB%s%s.pso", letter(s[0]), letter(s[1]), letter(s[2]),
                  letter(s[3]), pmaSuffix);
    return 0;
  }
  // Only the straight order R, G, B of one graph qualifies; permutations fall through to the
  // generic program.
  const bool sourceOrder = s[0] == 0 && s[1] == 1 && s[2] == 2;
  const bool blendOrder = s[0] == 4 && s[1] == 5 && s[2] == 6;
  if (sourceOrder || blendOrder) {
    if (blendOrder) swapColours();
    c.Precompiled = -1;
    c.BuiltName = 1;
    // Example: colours 4, 5, 6 with alpha 3 swap to 0, 1, 2 with alpha 7, giving offset 6 + pma
    // and the name "RGBAMix_SRSGSBBA.pso".
    c.Entry = FILTER_SHADER_RGBA_MIX_SOURCE_RGB + (s[3] - 4) * 2 + pma;
    std::snprintf(c.Name, sizeof c.Name, "RGBAMix_S%sS%sS%sB%s%s.pso", letter(0), letter(1), letter(2), letter(s[3]),
                  pmaSuffix);
    return 0;
  }
  return generic();
}

// ---- sample offsets ---------------------------------------------------------------

float GaussTapTexels(int tap) { return tap <= 0 ? 0.0f : 2.0f * static_cast<float>(tap) - 0.5f; }

int DownScaleTexelOffsets(int factor, float (&offsets)[16][2]) {
  int count = 0;
  if (factor == 4) {
    // Row-major with y outer: (-1, -1), (1, -1), (-1, 1), (1, 1).
    for (const float y : {-1.0f, 1.0f}) {
      for (const float x : {-1.0f, 1.0f}) {
        offsets[count][0] = x;
        offsets[count][1] = y;
        ++count;
      }
    }
  } else if (factor == 8) {
    // A 4 x 4 grid at -3, -1, 1, 3 on each axis, in the same row-major order.
    for (const float y : {-3.0f, -1.0f, 1.0f, 3.0f}) {
      for (const float x : {-3.0f, -1.0f, 1.0f, 3.0f}) {
        offsets[count][0] = x;
        offsets[count][1] = y;
        ++count;
      }
    }
  } else {
    // Any factor but 4 or 8 gets the single centre sample.
    offsets[0][0] = offsets[0][1] = 0.0f;
    count = 1;
  }
  return count;
}

void ScaleFilterTexelOffsets(int type, float (&dx)[8], float (&dy)[8]) {
  if (type == GRAPH_FILTER_LANCZOS3) {
    // Six taps down one column at x -0.5, rows -2.5 to 2.5 in steps of 1; entries 6 and 7 are (0,
    // 0).
    const float x[8] = {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.0f, 0.0f};
    const float y[8] = {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 0.0f, 0.0f};
    for (int k = 0; k < 8; ++k) dx[k] = x[k], dy[k] = y[k];
    return;
  }
  // Entries 0..3 take column -1.5 and 4..7 column -0.5, each with rows -1.5, -0.5, 0.5, 1.5.
  const float x[8] = {-1.5f, -1.5f, -1.5f, -1.5f, -0.5f, -0.5f, -0.5f, -0.5f};
  const float y[8] = {-1.5f, -0.5f, 0.5f, 1.5f, -1.5f, -0.5f, 0.5f, 1.5f};
  for (int k = 0; k < 8; ++k) dx[k] = x[k], dy[k] = y[k];
}

}  // namespace MdLib
