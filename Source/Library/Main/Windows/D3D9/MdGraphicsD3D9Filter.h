// The Direct3D 9 back end's graph filters and blends: the entries that frame
// a filter call (how many passes, which texture each pass reads and writes,
// the draw state kept around the passes, the copy of the result into the
// destination), the cache of work render targets, the loading of the filter
// programs from the built-in filter archive and the precompiled RGBA-mix
// table, and one body per filter and blend.
//
// The passes draw through the front end's user-shader mechanism: a body
// selects its program as the user pixel shader, writes its pixel-shader
// constants into use area 1 of the constant store (which wins over the base
// values of area 0 until the body withdraws them), draws one pre-transformed
// quad and puts the user's shader selection and texture slots back. Unlike
// Direct3D 11, where each pass draws through a copy routine that restores
// the device itself, the passes here change the public draw state (blend,
// draw mode, alpha test, fog, lighting, 2-D depth test, render targets and
// the depth surface): the set-up saves it and the end restores it, also when
// a pass failed. Which texture a pass writes follows the rule both back ends
// share (MdGraphFilterPass.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "MdArchive_.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterPass.h"
#include "Win32D3D9.h"

namespace MdLib {

// ---- work render targets ---------------------------------------------------

// The work targets by (float flag, 32-bit float channels, log2 width, log2
// height, slot): sides are powers of two, slots 0 and 1 the two sides of a
// ping-pong. An entry holds a graph handle, or 0 / -1 for none; every handle
// stored is watched, so deleting the graph clears its entry.
struct FilterWorkTextureCacheD3D9Info {
  std::int32_t Handles[2][2][FILTER_WORK_SIZE_LOG2_MAX + 1][FILTER_WORK_SIZE_LOG2_MAX + 1][2];
};
extern FilterWorkTextureCacheD3D9Info FilterWorkTextureCacheD3D9;

// The drawable 32-bit graph with alpha of the cache entry for the size
// raised to powers of two (1 stays 1); a float request has four channels of
// channelBits bits (32, else 16). The handle, or -1 for a size outside
// 1 .. 2^17 or a bad slot, or when the graph cannot be made (logged with the
// raised size).
int PrepareFilterWorkTextureD3D9(int floatFlag, int channelBits, int width, int height, int slot);

// ---- the draw state around the passes -------------------------------------------

// What SaveFilterDrawParamsD3D9 keeps, in the order it is taken.
struct SavedFilterDrawParamsD3D9 {
  IDirect3DSurface9* RenderTargets[8];
  IDirect3DSurface9* DepthStencil;  // one reference held until the restore
  int BlendMode, BlendParam;
  int AlphaTestMode, AlphaTestRef;
  int DepthTest2D;
  int DrawMode;
  int FogEnable;
  int LightingEnable;
};
extern SavedFilterDrawParamsD3D9 SavedFilterDrawParams;

// Keeps the render targets (and unbinds every slot from 1 up that holds
// one), the 2-D depth test, blend mode and parameter, draw mode, alpha test,
// fog and lighting, then sets what the passes draw with through the public
// setters: no 2-D depth test, blend mode `blendMode` (14, the plain copy,
// when 0) at 255, bilinear drawing, an alpha test that passes everything,
// no fog, no lighting; with a device it also takes the depth surface and
// sets none. 0.
int SaveFilterDrawParamsD3D9(SavedFilterDrawParamsD3D9* save, int blendMode);
// Puts back what the save kept: the depth surface (its reference let go),
// the render targets, the viewport of the draw area (forced onto the
// device), then lighting, fog, alpha test, draw mode, blend mode and the 2-D
// depth test through the public setters. 0.
int RestoreFilterDrawParamsD3D9(SavedFilterDrawParamsD3D9* save);

// ---- the frame of a filter call ----------------------------------------------

// Writes passCount and workTargetFlag: a blend 1 pass; the Gaussian blur and
// the relative hue, saturation and brightness filter 2 passes (its hue-lock
// form 1); any other filter 1. Work targets are always in use here; without
// programmable shaders there is 1 pass. A gradient map read from the
// multisampled draw target first ends the scene and resolves that target.
// Then a scene is opened and the draw state saved into
// SavedFilterDrawParams. 0, -1 for a null info.
int SetupFilterPassesD3D9(GraphFilterContext* info, const GraphFilterParams* params);
// Chooses what the pass info->passIndex reads and writes, as
// PrepareFilterPassD3D11 does; without programmable shaders the pass writes
// the destination. 0 or -1.
int PrepareFilterPassD3D9(GraphFilterContext* info, int* sourceHandle, int* targetHandle);
// Restores SavedFilterDrawParams. 0.
int EndFilterPassesD3D9();
// The shared copy into the destination; nothing without programmable
// shaders (every pass wrote the destination). 0.
int CopyFilterResultD3D9(GraphFilterContext* info, int lastOutput, int lastResult);

// ---- programs --------------------------------------------------------------------

// A shader handle made from the filter archive's member `fileName` (a pixel
// shader when pixelShader is 1, else a vertex shader). -1 while the archive
// is not open, for a name it lacks, or when the device refuses the code.
int LoadFilterShaderD3D9(const char* fileName, int pixelShader);
// 1 when the precompiled RGBA-mix table holds code (a size above 0).
int HasPrecompiledRgbaMixD3D9();

// ---- passes and bodies ----------------------------------------------------------

// The user-shader state a body changes and puts back.
struct UserShaderStateSave {
  std::int32_t VertexShader;
  std::int32_t PixelShader;
  std::int32_t TextureSlots[8];
  std::int32_t SlotCount;
};
// Binds each saved texture slot again (a saved 0 empties it), then selects
// the saved user vertex and pixel shaders. 0.
int RestoreFilterRenderStateD3D9(const UserShaderStateSave* save);

// One pre-transformed vertex of the bicubic and Lanczos-3 quads: position,
// diffuse colour and eight texture coordinate pairs (84 bytes).
struct FilterScaleVertexD3D9 {
  float x, y, z, rhw;
  std::uint32_t diffuse;
  float uv[8][2];
};
static_assert(sizeof(FilterScaleVertexD3D9) == 84, "the scaling filters' vertices are 84 bytes");

// Draws one pass with the selected user pixel shader: info's source
// rectangle of info->sourceHandle (user texture slot 0) onto (destX, destY)
// .. + size / scale of info->targetHandle, bound as render target 0; for a
// blend the blend graph in slot 1 with its own coordinates. `vertices`: the
// four corners of a scaling filter in place of the rectangles, or null. A
// multisampled destination graph is resolved after the draw. 0, or -1
// without a device, for a source, destination or blend graph that cannot be
// resolved, or when the quad cannot be drawn.
int RenderFilterQuadD3D9(GraphFilterContext* info, int scale, const FilterScaleVertexD3D9* vertices);

// The bodies: 0, or -1 without a device, when the program cannot be made
// (logged; nothing drawn, the user-shader state untouched) or when the pass
// cannot be drawn (after the user-shader state and constants are back).
int ApplyBlendBasicD3D9(GraphFilterContext* info, int ignored);
int ApplyBlendRgbaMixD3D9(GraphFilterContext* info, int red, int green, int blue, int alpha, int premultiplied);
int ApplyFilterMonoD3D9(GraphFilterContext* info, float cb, float cr);
int ApplyFilterGaussD3D9(GraphFilterContext* info, int kernel, float ignored, const float* weights);
int ApplyFilterDownScaleD3D9(GraphFilterContext* info, int factor);
int ApplyFilterBrightClipD3D9(GraphFilterContext* info, int compare, float threshold, int fillFlag,
                              const ColorF* fillColor, int premultiplied);
int ApplyFilterBrightScaleD3D9(GraphFilterContext* info, int minimum, int maximum, int premultiplied);
int ApplyFilterHsbD3D9(GraphFilterContext* info, int form, float hue, float saturation, float brightness,
                       int premultiplied);
int ApplyFilterInvertD3D9(GraphFilterContext* info, int premultiplied);
int ApplyFilterLevelD3D9(GraphFilterContext* info, float minimum, float maximum, float gamma, float outMin,
                         float outMax, int premultiplied);
int ApplyFilterTwoColorD3D9(GraphFilterContext* info, float threshold, const ColorF* dark, const ColorF* bright,
                            int premultiplied);
int ApplyFilterGradientMapD3D9(GraphFilterContext* info, int gradientGraph, int reverse, int premultiplied);
int ApplyFilterReplacementD3D9(GraphFilterContext* info, std::uint32_t find, std::uint32_t put, int premultiplied);
int ApplyFilterPremulAlphaD3D9(GraphFilterContext* info);
int ApplyFilterInterpAlphaD3D9(GraphFilterContext* info);
int ApplyFilterYuvToRgbD3D9(GraphFilterContext* info, int uvGraph);
int ApplyFilterBicubicD3D9(GraphFilterContext* info, int width, int height);
int ApplyFilterLanczos3D3D9(GraphFilterContext* info, int width, int height);

// ---- seam and installation ---------------------------------------------------------

// Test seam: an archive the filter programs are looked up in instead of the
// built-in one. Null in the program.
struct D3D9FilterSeams {
  MdaArchive* ShaderArchive;
};
extern D3D9FilterSeams D3D9FilterSeam;

// Fills the front end's filter and blend entries of this back end; SSAO and
// the float colour scale have no Direct3D 9 body and stay empty (the
// dispatch then does nothing and answers 0). Called by InstallDirect3D9. 0.
int InstallDirect3D9Filter();

}  // namespace MdLib
