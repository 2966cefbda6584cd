// What both hardware back ends' graph filters share: the rule that picks
// the texture each pass writes, the work render targets behind it, the copy
// of the result into the destination, the shader handles made on first use
// and their failure lines, the blend programs' names and the RGBA-mix
// choice, and the sample offsets of the blur, the down-scale and the two
// scaling filters.
//
// The back ends differ only in how a handle becomes a device texture and how
// a quad is drawn; every decision above is made here once, so that the two
// APIs read and write the same textures for the same call.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "MdArchive_.h"
#include "MdGraphFilter.h"

namespace MdLib {

struct GraphRecord;
struct ShadowMapRecord;

// ---- which texture a pass writes ------------------------------------------------

// What a pass writes and whether its source is gathered first.
struct FilterPassPlan {
  bool work;       // the pass writes work slot `workSlot`, else the destination
  int workSlot;
  bool gather;     // pass 0's source, held in several texture pieces (or not at
                   // its texture's corner), is first drawn into one work target
  int gatherSlot;  // ... of this slot (the other one)
};
// The plan of pass info.passIndex. sourceGraph: the source's graph record,
// null for a shadow map; destGraph: the destination's, null for the screen
// (destScreen) or a shadow map.
//
// The rule: a pass needs a work target when it would otherwise write what it
// reads (the destination is the source, or is not drawable); with work
// targets in use, the passes whose index has the parity of the pass count
// write slot 0, so that counting down from the last pass (which lands on the
// destination) the passes alternate. A work target is slot 0 for such a
// pass, else slot 1; a gathered source takes the other.
FilterPassPlan PlanFilterPass(const GraphFilterContext& info, const GraphRecord* sourceGraph, bool destScreen,
                              const GraphRecord* destGraph);

// ---- sources and destinations ------------------------------------------------------

// A pass's source or destination: a graph, a shadow map or, where allowed,
// the screen, with the format its work targets follow.
struct FilterSurface {
  GraphRecord* graph = nullptr;
  ShadowMapRecord* shadowMap = nullptr;
  bool screen = false;
  int floatFlag = 0;
  // A float graph's channels are 16 bits unless it says 32; a shadow map's
  // are 16. Only Direct3D 9 keys its work targets by them.
  int channelBits = 8;
};
// Resolves a handle (GRAPH_FILTER_SCREEN only when screenAllowed); false
// for anything else.
bool ResolveFilterSurface(int handle, bool screenAllowed, FilterSurface* out);
// The size of the texture behind a graph (its first tile) or a shadow map;
// false for the screen or a graph without tiles.
bool FilterSurfaceTextureSize(const FilterSurface& surface, int* width, int* height);
// The texture size of the pass's source as floats, 1 x 1 when it has none.
void FilterSourceTextureSize(const GraphFilterContext* info, float* width, float* height);

// ---- work render targets ---------------------------------------------------------

constexpr int FILTER_WORK_SIZE_LOG2_MAX = 17;
// log2 of size raised to a power of two (1 stays 1); -1 outside 1 .. 2^17.
int FilterWorkSizeLog2(int size);
// The graph of a work cache entry: the one it holds while that is a live
// graph, else a new drawable 32-bit graph with alpha of 2^widthLog x
// 2^heightLog (float with four channels of channelBits bits when floatFlag;
// channelBits 0 leaves the channels to the back end), stored in the entry and
// watched so that deleting the graph clears it. -1 when it cannot be made
// (logged with the size).
int PrepareFilterWorkGraph(std::int32_t* entry, int floatFlag, int channelBits, int widthLog, int heightLog);

// ---- the copy into the destination -----------------------------------------------

// Copies the output rectangle of lastOutput into the same place of
// info->targetHandle, unless the last body failed (lastResult < 0) or the
// output already is the destination: with workTargetFlag 0 when lastOutput is
// the destination, with 1 when the destination is not the source and
// lastOutput is the destination. 0.
int CopyFilterResultToDestination(const GraphFilterContext* info, int lastOutput, int lastResult);

// ---- shader handles --------------------------------------------------------------

enum class FilterShaderLog { Named, BuiltRgbaMix, PrecompiledRgbaMix };
// "フィルター用シェーダーの作成に失敗しました %s" with the name (wide, at most 128
// characters), the built RGBA-mix form with "RGBAMixS " in front, or that
// form without a name for a precompiled variant.
void LogFilterShaderFailure(FilterShaderLog kind, const char* name);
// A shader handle (pixel when pixelShader is 1, else vertex) made from the
// program stored as member `fileName` of an opened archive image. -1 for a
// null archive or name, a name it lacks, or code the back end refuses.
int CreateFilterShaderFromArchive(MdaArchive* archive, const char* fileName, int pixelShader);
// Reads an archive member's program into a shader handle, or -1.
using FilterShaderLoader = int (*)(const char* fileName, int pixelShader);
// FilterShaderHandleTable[entry]: its handle, or one made by `load` from the
// member `name` and watched. -1 (logged) when it cannot be made.
int FilterShaderFromArchive(int entry, const char* name, FilterShaderLog kind, FilterShaderLoader load);
// The precompiled RGBA-mix variant's handle, made from its code (null or size
// 0: none) and watched. -1 (logged) when it cannot be made.
int FilterShaderFromCode(int variant, const void* code, std::uint32_t size);

// Each filter's group in both back ends' name tables: its first entry in
// FilterShaderHandleTable and its first name; a variant adds the same offset
// to both. The tables agree on every name but the hue group's, which each
// API fills with its own programs, and Direct3D 11 alone goes on past
// Lanczos-3.
struct FilterGroup {
  int entry;
  int name;
};
constexpr FilterGroup kMonoGroup{FILTER_SHADER_MONO, 0};
constexpr FilterGroup kGaussGroup{FILTER_SHADER_GAUSS, 1};
constexpr FilterGroup kDownScaleGroup{FILTER_SHADER_DOWN_SCALE, 4};
constexpr FilterGroup kBrightClipGroup{FILTER_SHADER_BRIGHT_CLIP, 7};
constexpr FilterGroup kBrightScaleGroup{FILTER_SHADER_BRIGHT_SCALE, 15};
constexpr FilterGroup kHsbGroup{FILTER_SHADER_HSB, 17};
constexpr FilterGroup kInvertGroup{FILTER_SHADER_INVERT, 23};
constexpr FilterGroup kLevelGroup{FILTER_SHADER_LEVEL, 25};
constexpr FilterGroup kTwoColorGroup{FILTER_SHADER_TWO_COLOR, 27};
constexpr FilterGroup kGradientMapGroup{FILTER_SHADER_GRADIENT_MAP, 29};
constexpr FilterGroup kReplacementGroup{FILTER_SHADER_REPLACEMENT, 33};
constexpr FilterGroup kPremulAlphaGroup{FILTER_SHADER_PREMUL_ALPHA, 35};
constexpr FilterGroup kInterpAlphaGroup{FILTER_SHADER_INTERP_ALPHA, 36};
constexpr FilterGroup kYuvGroup{FILTER_SHADER_YUV_TO_RGB, 37};
constexpr FilterGroup kBicubicGroup{FILTER_SHADER_BICUBIC, 41};
constexpr FilterGroup kLanczos3Group{FILTER_SHADER_LANCZOS3, 42};

// ---- blends ------------------------------------------------------------------------

// The blend programs by blend type (the RGBA mixes 1 and 18 have none), the
// generic RGBA mix plain and premultiplied, and the channel letters R, G, B,
// A of the built RGBA-mix names.
constexpr int BLEND_SHADER_NAME_NUM = 40;
constexpr int BLEND_NAME_RGBA_MIX_BASE = 34;
constexpr int BLEND_NAME_CHANNEL_LETTERS = 36;
extern const char* const BlendShaderNames[BLEND_SHADER_NAME_NUM];

// How an RGBA mix with the channel selectors (red, green, blue, alpha; 0..3
// the source's R, G, B, A, 4..7 the blend graph's) is drawn.
struct RgbaMixChoice {
  int Entry;         // its entry in FilterShaderHandleTable
  int Precompiled;   // the precompiled variant, or -1 for a program of the archive
  char Name[40];     // the archive member, empty for a precompiled variant
  int BuiltName;     // 1 when the name is made from the channel letters
  int Swap;          // 1: the source and the blend graph trade places for the draw
  int Select[4];     // the selectors the program is given
};
// Fills `choice`. Selectors outside 0..7 take the generic program. 0.
int ChooseRgbaMixShader(int red, int green, int blue, int alpha, int premultiplied, RgbaMixChoice* choice);

// ---- sample offsets ---------------------------------------------------------------

// The luminance weights the colour programs are given.
constexpr float FILTER_LUMA_R = 0.299f, FILTER_LUMA_G = 0.587f, FILTER_LUMA_B = 0.114f;
// The blur's tap i in texels from the centre: tap i reads between texels
// 2i - 1 and 2i, so that linear sampling sums both; tap 0 is the centre.
float GaussTapTexels(int tap);
// The down-scale's sample offsets in texels from the block's centre (linear
// sampling averages the 2 x 2 texels around each): 1 for a factor of 2, 4
// for 4, 16 for 8 (any other factor counts as 2). Their count.
int DownScaleTexelOffsets(int factor, float (&offsets)[16][2]);
// The bicubic (filter type 17) or Lanczos-3 (18) filter's eight texture
// coordinate offsets in texels: the bicubic reads two columns (-1.5 and -0.5
// texels) of four rows each, linear sampling between them giving the cubic
// weights of the columns around each; the Lanczos-3 reads six rows of the
// left column, its last two pairs repeating the corner.
void ScaleFilterTexelOffsets(int type, float (&dx)[8], float (&dy)[8]);

}  // namespace MdLib
