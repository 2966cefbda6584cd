// The Direct3D 11 back end's graph filters and blends: the entries that frame
// a filter call (how many passes, which texture each pass reads and writes,
// the copy of the result into the destination), the cache of work render
// targets, the loading of the filter shaders from the built-in filter
// archive and the precompiled RGBA-mix table, and one body per filter and
// blend that writes the shader constants and draws the pass.
//
// Every pass is one quad drawn by StretchRectD3D11, which sets and restores
// the device state it touches itself, so nothing is saved around a filter
// call. A pass never reads the texture it writes: when the destination is
// the source, or not drawable, the pass writes a work render target instead
// and the result is copied into the destination at the end; passes that
// feed a later pass alternate between two work targets.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "MdArchive_.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterPass.h"

namespace MdLib {

// ---- work render targets ---------------------------------------------------

// The work targets by (float flag, log2 width, log2 height, slot): sides are
// powers of two, slots 0 and 1 are the two sides of a ping-pong. An entry
// holds a graph handle, or 0 / -1 (its graph was deleted) for none; every
// handle stored is watched, so deleting the graph clears its entry.
struct FilterWorkTextureCacheD3D11Info {
  std::int32_t Handles[2][FILTER_WORK_SIZE_LOG2_MAX + 1][FILTER_WORK_SIZE_LOG2_MAX + 1][2];
};
extern FilterWorkTextureCacheD3D11Info FilterWorkTextureCacheD3D11;

// The drawable 32-bit graph with alpha of the cache entry for the size
// raised to powers of two (1 stays 1), made when the entry has none. The
// handle, or -1 for a size outside 1 .. 2^17 or a bad slot, or when the
// graph cannot be made (logged with the raised size).
int PrepareFilterWorkTextureD3D11(int floatFlag, int width, int height, int slot);

// ---- the frame of a filter call ----------------------------------------------

// Writes passCount and workTargetFlag: a blend 1 pass, the Gaussian blur 2
// and SSAO 3 passes through work targets, any other filter 1 pass; work
// targets also whenever the output does not start where the source
// rectangle starts. 0.
int SetupFilterPassesD3D11(GraphFilterContext* info, const GraphFilterParams* params);
// Chooses what the pass info->passIndex reads and writes. *sourceHandle
// holds what it reads (the call's source for pass 0, else the last pass's
// output) and is replaced only by a gathered copy of a source held in
// several texture pieces (or not at its texture's corner); *targetHandle
// receives the destination or a work target. 0, or -1 for a source or
// destination that is neither a graph nor a shadow map (nor the screen, -2,
// for the destination) or a work target that cannot be made.
int PrepareFilterPassD3D11(GraphFilterContext* info, int* sourceHandle, int* targetHandle);
// Copies the output rectangle of the last pass's output into the same place
// of the destination, unless the last body failed or the output already is
// the destination. 0.
int CopyFilterResultD3D11(GraphFilterContext* info, int lastOutput, int lastResult);

// ---- shaders -------------------------------------------------------------------

// A shader handle made from the filter archive's member `fileName` (a pixel
// shader when pixelShader is 1, else a vertex shader). -1 while the archive
// is not open, for a name it lacks, or when the device refuses the code.
int LoadFilterShaderD3D11(const char* fileName, int pixelShader);

// The SSAO sample kernel: 64 vectors (x, y, z) over the hemisphere z >= 0,
// vector i of length 0.1 + 0.9 (i / 64)^2, spread by a golden-angle spiral.
const float (&SsaoKernelD3D11())[64][3];

// ---- passes and bodies -----------------------------------------------------------

// Draws one pass with the pixel shader handle `shader`: info's source
// rectangle of sourceHandle onto (destX, destY) .. + size / scale of
// targetHandle (sampled linearly when linear is 1), with the filter
// constants bound as pixel-shader constant buffer 3. Texture slot 1: the
// blend graph for a blend, else the graph `second` (-1 none), its own
// depth buffer when alternate is 1; slot 2: the graph `third` (-1 none),
// sampled point-and-wrap when thirdWrap is 1. `vertices`: four records of
// 21 floats (x, y, three unread, eight coordinate pairs) in place of the
// rectangles, or null. 0, or -1 without a device, for a handle that is not
// a shader or a handle that cannot be resolved, or when the quad cannot be
// drawn.
int RenderFilterQuadD3D11(int shader, GraphFilterContext* info, int linear, int scale, int second, int alternate,
                          const float* vertices, int third, int thirdWrap);

// The bodies: 0, or -1 without a device, when the shader cannot be made or
// when the pass cannot be drawn (so the result is never copied back).
int ApplyBlendBasicD3D11(GraphFilterContext* info, int ignored);
int ApplyBlendRgbaMixD3D11(GraphFilterContext* info, int red, int green, int blue, int alpha, int premultiplied);
int ApplyFilterMonoD3D11(GraphFilterContext* info, float cb, float cr);
int ApplyFilterGaussD3D11(GraphFilterContext* info, int kernel, float ignored, const float* weights);
int ApplyFilterDownScaleD3D11(GraphFilterContext* info, int factor);
int ApplyFilterBrightClipD3D11(GraphFilterContext* info, int compare, float threshold, int fillFlag,
                               const ColorF* fillColor, int premultiplied);
int ApplyFilterBrightScaleD3D11(GraphFilterContext* info, int minimum, int maximum, int premultiplied);
int ApplyFilterHsbD3D11(GraphFilterContext* info, int form, float hue, float saturation, float brightness,
                        int premultiplied);
int ApplyFilterInvertD3D11(GraphFilterContext* info, int premultiplied);
int ApplyFilterLevelD3D11(GraphFilterContext* info, float minimum, float maximum, float gamma, float outMin,
                          float outMax, int premultiplied);
int ApplyFilterTwoColorD3D11(GraphFilterContext* info, float threshold, const ColorF* dark, const ColorF* bright,
                             int premultiplied);
int ApplyFilterGradientMapD3D11(GraphFilterContext* info, int gradientGraph, int reverse, int premultiplied);
int ApplyFilterReplacementD3D11(GraphFilterContext* info, std::uint32_t find, std::uint32_t put, int premultiplied);
int ApplyFilterPremulAlphaD3D11(GraphFilterContext* info);
int ApplyFilterInterpAlphaD3D11(GraphFilterContext* info);
int ApplyFilterYuvToRgbD3D11(GraphFilterContext* info, int uvGraph);
int ApplyFilterBicubicD3D11(GraphFilterContext* info, int width, int height);
int ApplyFilterLanczos3D3D11(GraphFilterContext* info, int width, int height);
// SSAO's three passes by info->passIndex; another pass index draws nothing (0).
int ApplyFilterSsaoD3D11(GraphFilterContext* info, int depthGraph, const float* params4, int occlusionColor,
                         float mixParam, int mixGraph);
int ApplyFilterFloatColorScaleD3D11(GraphFilterContext* info, const ColorF* scales2);

// ---- seam and installation ---------------------------------------------------------

// Test seam: an archive the filter shaders are looked up in instead of the
// built-in one. Null in the program.
struct D3D11FilterSeams {
  MdaArchive* ShaderArchive;
};
extern D3D11FilterSeams D3D11FilterSeam;

// Fills the front end's filter and blend entries of this back end. Called by
// InstallDirect3D11. 0.
int InstallDirect3D11Filter();

}  // namespace MdLib
