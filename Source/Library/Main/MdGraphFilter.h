// Graph filters: an image filter run over a rectangle of a graph into the
// same graph, another graph or the screen, and the blend mode that combines
// the rectangle with a second graph.
//
// Every public entry ends in RunGraphFilter, which checks the handles, clips
// the rectangles, turns the filter's variable arguments into one parameter
// record and runs the filter operation once per pass the back end asks for.
// Each operation either hands its work to the running hardware back end when
// that back end's shaders are ready (GraphicsSystem.shadersReady), or works on
// the CPU over ARGB8 copies of exactly the clipped rectangle: the source read
// into a work image, a destination work image computed and written back. The
// CPU operations compute in integer fixed point; luminance is
// 2404 G + 1224 R + 466 B in units of 1/4096 (the weights add up to 4094).
//
// Main thread only; the weight, curve and shader-handle tables are
// process-wide and unguarded.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "MdBaseImage.h"

namespace MdLib {

struct GraphRecord;

// Filter types (blend flag 0).
enum : int {
  GRAPH_FILTER_MONO = 0,
  GRAPH_FILTER_GAUSS = 1,
  GRAPH_FILTER_DOWN_SCALE = 2,
  GRAPH_FILTER_BRIGHT_CLIP = 3,
  GRAPH_FILTER_BRIGHT_SCALE = 4,
  GRAPH_FILTER_HSB = 5,
  GRAPH_FILTER_INVERT = 6,
  GRAPH_FILTER_LEVEL = 7,
  GRAPH_FILTER_TWO_COLOR = 8,
  GRAPH_FILTER_GRADIENT_MAP = 9,
  GRAPH_FILTER_REPLACEMENT = 10,
  GRAPH_FILTER_PREMUL_ALPHA = 11,
  GRAPH_FILTER_INTERP_ALPHA = 12,
  GRAPH_FILTER_YUV_TO_RGB = 13,
  GRAPH_FILTER_YUV_TO_RGB_UV = 14,
  GRAPH_FILTER_YUV_TO_RGB_ALPHA = 15,
  GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV = 16,
  GRAPH_FILTER_BICUBIC = 17,
  GRAPH_FILTER_LANCZOS3 = 18,
  GRAPH_FILTER_SSAO = 19,
  GRAPH_FILTER_FLOAT_COLOR_SCALE = 20,
  // 21 to 28: types 3 to 10 for premultiplied images.
  GRAPH_FILTER_PMA_FIRST = 21,
  GRAPH_FILTER_TYPE_MAX = 28,
};

// Blend types (blend flag set); 17 to 33 are 0 to 16 for premultiplied images.
enum : int {
  GRAPH_BLEND_NORMAL = 0,
  GRAPH_BLEND_RGBA_MIX = 1,
  GRAPH_BLEND_MULTIPLE = 2,
  GRAPH_BLEND_DIFFERENCE = 3,
  GRAPH_BLEND_ADD = 4,
  GRAPH_BLEND_SCREEN = 5,
  GRAPH_BLEND_OVERLAY = 6,
  GRAPH_BLEND_DODGE = 7,
  GRAPH_BLEND_BURN = 8,
  GRAPH_BLEND_DARKEN = 9,
  GRAPH_BLEND_LIGHTEN = 10,
  GRAPH_BLEND_SOFT_LIGHT = 11,
  GRAPH_BLEND_HARD_LIGHT = 12,
  GRAPH_BLEND_EXCLUSION = 13,
  GRAPH_BLEND_NORMAL_ALPHA_CH = 14,
  GRAPH_BLEND_ADD_ALPHA_CH = 15,
  GRAPH_BLEND_MULTIPLE_A_ONLY = 16,
  GRAPH_BLEND_PMA_FIRST = 17,
  GRAPH_BLEND_TYPE_MAX = 33,
};

// The screen as a filter destination.
constexpr int GRAPH_FILTER_SCREEN = -2;

// One RunGraphFilter call: what the operations and the back ends read.
struct GraphFilterContext {
  std::int32_t sampleLinear;          // 1: blend passes sample linearly; always 1
  std::int32_t passBlendMode;         // 1: the pass draw blends by alpha; always 0
  std::int32_t blendFlag;
  std::int32_t type;
  std::int32_t sourceHandle;          // of the current pass
  std::int32_t blendGraph;
  std::int32_t targetHandle;          // of the current pass; -2 the screen
  std::int32_t downScaleFlag;         // 1 for filter type 2
  float blendRatio;                   // 0.0 .. 1.0
  std::int32_t passIndex;
  std::int32_t left, top, right, bottom;  // the source rectangle, clipped
  std::int32_t downScaleDivisor;      // 1, or 2, 4, 8 for type 2
  std::int32_t blendX, blendY;
  std::int32_t useBlendPos;           // blendX, blendY place the blend rectangle
  std::int32_t blendX2, blendY2;      // its right and bottom ...
  std::int32_t useBlendEnd;           // ... when this is set (else the source size)
  std::int32_t destX, destY;          // clipped
  std::int32_t passCount;             // set by the back end's set-up
  std::int32_t workTargetFlag;        // set by the back end's set-up
  std::int32_t workWidth, workHeight; // set by BeginFilterWork
  BASEIMAGE sourceImage;              // work images: pixels null while empty
  BASEIMAGE blendImage;
  BASEIMAGE destImage;
  GraphRecord* sourceGraph;           // null for the screen
  GraphRecord* destGraph;
  GraphRecord* blendGraphRecord;
  GraphRecord* multiSampledTarget;    // the draw target when it is multi-sampled
  // The caller's source and destination, which the end steps and the
  // in-place down-scale compare with.
  std::int32_t callerSource, callerTarget;
  std::int32_t yuvRange;              // YUV_RANGE_*, the YUV filters' reading of their bytes
};

// The converted variable arguments; zero-filled before they are read.
struct GraphFilterParams {
  std::int32_t gaussPixelWidth;
  float gaussStrength;
  std::int32_t brightClipCompare;
  float brightClipThreshold;
  std::int32_t brightClipFillFlag;
  ColorF brightClipFillColor;
  std::int32_t brightScaleMin, brightScaleMax;
  std::int32_t hsbHueType;
  float hsbHue, hsbSaturation, hsbBrightness;
  float monoCb, monoCr;
  float levelMin, levelMax, levelGamma, levelOutMin, levelOutMax;
  float twoColorThreshold;
  ColorF twoColorLow, twoColorHigh;
  std::int32_t gradientGraph, gradientReverse;
  std::int32_t uvGraph;
  std::int32_t scaleParam1, scaleParam2;
  std::uint32_t replaceFind, replacePut;  // bytes B, G, R, A from the low byte up
  std::int32_t ssaoInt1;
  float ssaoReal[4];
  std::int32_t ssaoInt2;
  float ssaoReal5;
  std::int32_t ssaoInt3;
  ColorF floatScale[2];
  // Blend types 1 and 18: the channel selectors of output R, G, B and A.
  std::int32_t rgbaSelect[4];
};

// ---- public entries ----

// The whole graph filtered in place.
int ApplyGraphFilter(int graph, int type, ...);
// The whole of src filtered into dst at (0, 0).
int ApplyGraphFilterBlt(int src, int dst, int type, ...);
// (x1, y1)-(x2, y2) of src filtered into dst at (dx, dy).
int ApplyGraphFilterRectBlt(int src, int dst, int x1, int y1, int x2, int y2, int dx, int dy, int type, ...);

// The dispatcher. blendRatio 0..255 (clamped). 0 when every pass ran or the
// rectangle clipped to nothing; -1 for a bad handle, rectangle or type, a
// pass that could not run or a failed filter operation.
int RunGraphFilter(int blendFlag, int src, int blendGraph, int dst, int blendRatio, int type, int x1, int y1,
                   int x2, int y2, int blendX, int blendY, int pass0, int pass1, int pass2, int pass3, int destX,
                   int destY, va_list args);
// The same with the arguments as a list of ints (and, for types 19 and 20,
// doubles), for callers that hold them.
int RunGraphFilterV(int blendFlag, int src, int blendGraph, int dst, int blendRatio, int type, int x1, int y1,
                    int x2, int y2, int blendX, int blendY, int destX, int destY, ...);

// ---- work images ----

// A new ARGB8 image of the rectangle (null: the whole graph) of the graph or
// the screen (-2). 0 or -1 (no image left behind).
int ReadGraphRectToBaseImage(int graph, BASEIMAGE* image, const BaseImageRect* rect);
// Reads the pass source (and blend graph) into the context's work images and
// makes the destination image: new and transparent black (newDest 1) or read
// from the pass target at the destination position. width and height, when
// both are 0 or more, set the destination work size. 0 or -1 (nothing kept).
int BeginFilterWork(GraphFilterContext* context, int newDest, int width, int height, const BaseImageRect* rect);
// Writes the destination work image (when there is one) to the pass target
// and releases the work images. 0.
int EndFilterWork(GraphFilterContext* context);
// Releases the work images without writing anything. 0.
int DiscardFilterWork(GraphFilterContext* context);

// ---- filter shader handles ----

constexpr int FILTER_SHADER_HANDLE_NUM = 638;
// The table in groups, one entry per shader variant; each name is the
// group's first entry, the comment its size and how a variant is numbered
// inside it. Two entries are no shaders: the level filter keeps its
// 256 x 1 curve graph and that graph's gamma (a float's bits) in them.
enum : int {
  FILTER_SHADER_GAUSS = 0,                   // 3: 8, 16, 32 pixels
  FILTER_SHADER_BRIGHT_CLIP = 3,             // 8: greater x 4 + fill x 2 + premultiplied
  FILTER_SHADER_BRIGHT_SCALE = 11,           // 2: premultiplied
  FILTER_SHADER_DOWN_SCALE = 13,             // 3: x2, x4, x8
  FILTER_SHADER_HSB = 16,                    // 6: hue lock x 2 + premultiplied (4, 5 unused)
  FILTER_SHADER_MONO = 22,                   // 1
  FILTER_SHADER_INVERT = 23,                 // 2: premultiplied
  FILTER_SHADER_LEVEL = 25,                  // 2: premultiplied
  FILTER_SHADER_LEVEL_GRAPH = 27,            // the curve graph's handle
  FILTER_SHADER_LEVEL_GAMMA = 28,            // the gamma it holds
  FILTER_SHADER_TWO_COLOR = 29,              // 2: premultiplied
  FILTER_SHADER_GRADIENT_MAP = 31,           // 4: reverse x 2 + premultiplied
  FILTER_SHADER_REPLACEMENT = 35,            // 2: premultiplied
  FILTER_SHADER_PREMUL_ALPHA = 37,           // 1
  FILTER_SHADER_INTERP_ALPHA = 38,           // 1
  FILTER_SHADER_YUV_TO_RGB = 39,             // 4: alpha half x 2 + chroma graph
  FILTER_SHADER_BICUBIC = 43,                // 1
  FILTER_SHADER_LANCZOS3 = 44,               // 1
  FILTER_SHADER_SSAO = 45,                   // 3: by pass
  FILTER_SHADER_SPARE = 48,                  // 1
  FILTER_SHADER_FLOAT_COLOR_SCALE = 49,      // 1
  FILTER_SHADER_BLEND_BASIC = 50,            // 34: by blend type (1 and 18 unused)
  FILTER_SHADER_RGBA_MIX_BASE = 84,          // 2: premultiplied
  FILTER_SHADER_RGBA_MIX_SOURCE_RGB = 86,    // 8: (alpha selector - 4) x 2 + premultiplied
  FILTER_SHADER_RGBA_MIX_REPEATED = 94,      // 24: colour x 8 + (alpha selector - 4) x 2 + premultiplied
  FILTER_SHADER_SPARE_MIX = 118,             // 8
  FILTER_SHADER_RGBA_MIX_PRECOMPILED = 126,  // 512: R x 128 + G x 32 + B x 8 + A x 2 + premultiplied
};
static_assert(FILTER_SHADER_RGBA_MIX_PRECOMPILED + 512 == FILTER_SHADER_HANDLE_NUM,
              "the groups fill the table");
extern std::int32_t FilterShaderHandleTable[FILTER_SHADER_HANDLE_NUM];
// Every entry to -1. 0.
int ResetFilterShaderHandles();

// ---- back-end dispatch ----
// The running back end's entry, or the software back end's answer when no
// hardware back end runs or its entry is null.

// Pass count and work-target flag into the context.
int DispatchFilterRectBltSetup(GraphFilterContext* context, const GraphFilterParams* params);
int DispatchFilterDrawPass(GraphFilterContext* context, int* sourceHandle, int* targetHandle);
int DispatchFilterRestoreDrawParams();
int DispatchFilterCopyBack(GraphFilterContext* context, int lastTarget, int lastResult);
int DispatchFilterMono(GraphFilterContext* context, float cb, float cr);
int DispatchFilterGauss(GraphFilterContext* context, int kernel, float strength, const float* weights);
int DispatchFilterDownScale(GraphFilterContext* context, int divisor);
int DispatchFilterBrightClip(GraphFilterContext* context, int compare, float threshold, int fillFlag,
                             const ColorF* fillColor, int premultiplied);
int DispatchFilterBrightScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied);
int DispatchFilterHsb(GraphFilterContext* context, int hueType, float hue, float saturation, float brightness,
                      int premultiplied);
int DispatchFilterInvert(GraphFilterContext* context, int premultiplied);
int DispatchFilterLevel(GraphFilterContext* context, float minimum, float maximum, float gamma, float outMin,
                        float outMax, int premultiplied);
int DispatchFilterTwoColor(GraphFilterContext* context, float threshold, const ColorF* low, const ColorF* high,
                           int premultiplied);
int DispatchFilterGradientMap(GraphFilterContext* context, int gradientGraph, int reverse, int premultiplied);
int DispatchFilterReplacement(GraphFilterContext* context, std::uint32_t find, std::uint32_t put, int premultiplied);
int DispatchFilterPremulAlpha(GraphFilterContext* context);
int DispatchFilterInterpAlpha(GraphFilterContext* context);
int DispatchFilterYuvToRgb(GraphFilterContext* context, int uvGraph);
int DispatchFilterBicubic(GraphFilterContext* context, int param1, int param2);
int DispatchFilterLanczos3(GraphFilterContext* context, int param1, int param2);
int DispatchFilterSsao(GraphFilterContext* context, int int1, const float* reals4, int int2, float real5, int int3);
int DispatchFilterFloatColorScale(GraphFilterContext* context, const ColorF* scales2);
int DispatchBlendBasic(GraphFilterContext* context, int premultiplied);
int DispatchBlendRgbaMix(GraphFilterContext* context, int selectR, int selectG, int selectB, int selectA,
                         int premultiplied);

// ---- filter operations (the context first, the converted values after) ----

int ApplyMonoFilter(GraphFilterContext* context, float cb, float cr);
int ApplyBrightClipFilter(GraphFilterContext* context, int compare, float threshold, int fillFlag,
                          const ColorF* fillColor, int premultiplied);
int ApplyInvertFilter(GraphFilterContext* context, int premultiplied);
int ApplyLevelFilter(GraphFilterContext* context, float minimum, float maximum, float gamma, float outMin,
                     float outMax, int premultiplied);
int ApplyTwoColorFilter(GraphFilterContext* context, float threshold, const ColorF* low, const ColorF* high,
                        int premultiplied);
int ApplyGradientMapFilter(GraphFilterContext* context, int gradientGraph, int reverse, int premultiplied);
int ApplyReplacementFilter(GraphFilterContext* context, std::uint32_t find, std::uint32_t put, int premultiplied);
int ApplyPremulAlphaFilter(GraphFilterContext* context);
int ApplyInterpAlphaFilter(GraphFilterContext* context);
int ApplyBicubicFilter(GraphFilterContext* context, int param1, int param2);
int ApplyLanczos3Filter(GraphFilterContext* context, int param1, int param2);
int ApplySsaoFilter(GraphFilterContext* context, int int1, const float* reals4, int int2, float real5, int int3);
int ApplyFloatColorScaleFilter(GraphFilterContext* context, const ColorF* scales2);
int ApplyHsbFilter(GraphFilterContext* context, int hueType, float hue, float saturation, float brightness,
                   int premultiplied);
int ApplyBrightScaleFilter(GraphFilterContext* context, int minimum, int maximum, int premultiplied);
int ApplyGaussFilter(GraphFilterContext* context, int pixelWidth, float strength);
int ApplyDownScaleFilter(GraphFilterContext* context, int divisor);
int ApplyYuvToRgbFilter(GraphFilterContext* context, int uvGraph);

// How the YUV filters read their bytes: as BT.601 over the whole byte range
// (the filters' own rule), or as BT.601 video range (luminance 16 .. 235,
// chroma 16 .. 240), which is what movie decoders hand over and what their
// frames on the processor are converted from.
enum YuvRange { YUV_RANGE_FULL = 0, YUV_RANGE_VIDEO = 1 };
// The conversion of one range in fixed point: a channel is
// (lumaScale (Y - lumaOffset) + its chroma terms) >> shift, clamped to a
// byte, with the chroma centred (U - 128, V - 128).
struct YuvCoefficients {
  std::int32_t lumaScale, lumaOffset, shift;
  std::int32_t blueU, greenU, greenV, redV;
};
const YuvCoefficients& YuvCoefficientsOf(int range);
// The range the YUV filters use from now on; answers the one before.
int SetYuvFilterRange(int range);
int ApplyBasicBlend(GraphFilterContext* context, int premultiplied);
int ApplyRgbaMixBlend(GraphFilterContext* context, int selectR, int selectG, int selectB, int selectA,
                      int premultiplied);

// ---- process-wide tables of the operations ----

// The level filter's curve: pow(i / 255, 1 / gamma) x 255 truncated, for
// the gamma it was built for (-10000000 until the first use).
struct LevelGammaCurve {
  std::int32_t entries[256];
  float gamma;
};
extern LevelGammaCurve LevelGammaTable;

// The Gaussian weights w[0 .. kernel / 2 - 1], normalised so that
// w[0] + 2 (w[1] + ...) = 1, for the strength and kernel width they were
// built for (-10000000 and 0 until the first use).
struct GaussWeights {
  float weights[16];
  float strength;
  std::int32_t kernel;
};
extern GaussWeights GaussWeightTable;
// Rebuilds the table when the strength moved by more than 0.0002 or the
// kernel width changed. The kernel width: 8, 16 or 32.
int GaussKernelWidth(int pixelWidth);
void UpdateGaussWeights(int kernel, float strength);

// True when the in-place down-scale of pass 0 must clear its source
// rectangle before the result is written.
bool IsInPlaceDownScalePass(const GraphFilterContext* context);
// Overwrites the context's source rectangle of the source graph with
// transparent black. 0 or -1.
int ClearFilterSourceRect(const GraphFilterContext* context);

}  // namespace MdLib
